// Alpha blends into normalised targets other than 8-bit colour (two-channel moments maps, 10-bit,
// 16-bit and packed colour, alpha only), a pixel's four channels blended at once, against the
// writer's general per-channel loop: every byte of the target alike for source over and for
// colour over with alpha by one, over random quads of clear, opaque and part transparent
// colours drawn over one another (opaque rows written without reading the target). And the
// writer's way for each blend and mask into 8-bit colour against the same loops, and for each
// target of a draw with two outputs.
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace blend_rows_test {

constexpr uint32_t kWidth = 96, kHeight = 64;

// A kWidth x kHeight target of the format, bound to the device and cleared; null where the
// device refuses the format.
std::shared_ptr<gpu::Surface> clearedTarget(gpu::Device& d, gpu::Format format) {
    std::shared_ptr<gpu::Surface> target;
    EXPECT_EQ(d.createRenderTarget(kWidth, kHeight, format, 0, 0, true, &target), gpu::kOk);
    if (!target) return nullptr;
    EXPECT_EQ(d.setRenderTarget(0, target), gpu::kOk);
    EXPECT_EQ(d.clear(0, nullptr, gpu::ClearTarget, 0x80406020, 1.0f, 0), gpu::kOk);
    return target;
}

// The target's rows one after another, rowBytes of each (0: the whole pitch).
std::vector<uint8_t> rowsOf(gpu::Surface& target, size_t rowBytes) {
    gpu::LockedRect locked{};
    EXPECT_TRUE(target.lockRect(&locked, nullptr));
    if (!rowBytes) rowBytes = size_t(locked.pitch);
    std::vector<uint8_t> bytes;
    for (uint32_t r = 0; r < kHeight; ++r) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(r) * locked.pitch;
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    EXPECT_TRUE(target.unlockRect());
    return bytes;
}

// `count` random triangles over the target and a little past its edges, of random colours
// (every fourth opaque, the others of any alpha).
void drawRandomTriangles(gpu::test::Drawer& draw, uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> word;
    std::uniform_real_distribution<float> x(-10.0f, float(kWidth) + 10.0f), y(-10.0f, float(kHeight) + 10.0f);
    for (int k = 0; k < count; ++k) {
        auto colour = [&] { return (k % 4 == 1 ? 0xFF000000u : word(rng) & 0xFF000000u) | (word(rng) & 0xFFFFFF); };
        EXPECT_EQ(draw.draw(gpu::PrimitiveType::TriangleList,
                            {draw.at(x(rng), y(rng), colour()), draw.at(x(rng), y(rng), colour()),
                             draw.at(x(rng), y(rng), colour())},
                            1),
                  gpu::kOk);
    }
}

enum class Over { Source, AlphaOne };

// The target's bytes after random quads drawn with the blend, the writer's shortcuts on or off.
std::vector<uint8_t> drawBlended(gpu::Format format, Over over, bool shortcuts, uint32_t seed) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    const std::shared_ptr<gpu::Surface> target = clearedTarget(*d, format);
    if (!target) {
        gpu::raster::setExactShortcuts(before);
        return {};
    }
    gpu::test::Drawer draw(*d);
    d->setRenderState(gpu::RenderState::AlphaBlendEnable, 1);
    d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
    d->setRenderState(gpu::RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
    d->setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, over == Over::AlphaOne ? 1 : 0);
    d->setRenderState(gpu::RenderState::SrcBlendAlpha, uint32_t(gpu::Blend::One));
    d->setRenderState(gpu::RenderState::DestBlendAlpha, uint32_t(gpu::Blend::InvSrcAlpha));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> word;
    std::uniform_real_distribution<float> x(-10.0f, float(kWidth) + 10.0f),
        y(-10.0f, float(kHeight) + 10.0f);
    static constexpr uint32_t kAlphas[] = {0x00, 0xFF, 0x01, 0xFE, 0x80};
    for (int k = 0; k < 40; ++k) {
        // Corners of their own colours: the interpolated alpha runs through every value between.
        // Every fourth quad opaque: rows whose live pixels all cover the target.
        auto colour = [&] {
            const uint32_t a = k % 4 == 1   ? 0xFF
                               : k % 3 == 0 ? kAlphas[word(rng) % 5]
                                            : word(rng) >> 24;
            return a << 24 | (word(rng) & 0xFFFFFF);
        };
        const float x0 = x(rng), y0 = y(rng), x1 = x(rng), y1 = y(rng);
        EXPECT_EQ(draw.draw(gpu::PrimitiveType::TriangleStrip,
                            {draw.at(x0, y0, colour()), draw.at(x1, y0, colour()),
                             draw.at(x0, y1, colour()), draw.at(x1, y1, colour())},
                            2),
                  gpu::kOk);
    }
    gpu::raster::setExactShortcuts(before);
    return rowsOf(*target, 0);
}

}  // namespace blend_rows_test

TEST(RasterBlendRows, FourChannelBlendsGiveTheGeneralLoopsBytesForEveryNormalisedTarget) {
    using blend_rows_test::Over;
    const gpu::Format formats[] = {gpu::Format::G16R16,       gpu::Format::A2B10G10R10,
                                   gpu::Format::A16B16G16R16, gpu::Format::R5G6B5,
                                   gpu::Format::A1R5G5B5,     gpu::Format::A4R4G4B4,
                                   gpu::Format::A8B8G8R8,     gpu::Format::A8};
    uint32_t seed = 5;
    for (const gpu::Format format : formats)
        for (const Over over : {Over::Source, Over::AlphaOne}) {
            SCOPED_TRACE("format " + std::to_string(int(format)) +
                         (over == Over::Source ? " source over" : " alpha one"));
            ++seed;
            const std::vector<uint8_t> lanes =
                blend_rows_test::drawBlended(format, over, true, seed);
            const std::vector<uint8_t> general =
                blend_rows_test::drawBlended(format, over, false, seed);
            ASSERT_FALSE(lanes.empty());
            EXPECT_EQ(lanes, general);
            // The quads changed the target: not all of it is the cleared value.
            size_t changed = 0;
            for (size_t i = 0; i + 1 < general.size(); ++i) changed += general[i] != general[i + 1];
            EXPECT_GT(changed, general.size() / 20);
        }
}

namespace blend_rows_test {

// A write of colour into a target: the blend (or none), the channels written and sRGB.
struct WriteCase {
    const char* name;
    bool blend;
    gpu::Blend src, dst;
    gpu::BlendOp op;
    bool separateAlpha;
    gpu::Blend srcAlpha, dstAlpha;
    uint32_t writeMask;
    bool srgb;
};

// The target's bytes after random triangles of random colours written as the case writes them,
// the writer's shortcuts on or off.
std::vector<uint8_t> drawWritten(gpu::Format format, const WriteCase& c, bool shortcuts, uint32_t seed) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    const std::shared_ptr<gpu::Surface> target = clearedTarget(*d, format);
    if (!target) {
        gpu::raster::setExactShortcuts(before);
        return {};
    }
    gpu::test::Drawer draw(*d);
    d->setRenderState(gpu::RenderState::AlphaBlendEnable, c.blend ? 1 : 0);
    d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(c.src));
    d->setRenderState(gpu::RenderState::DestBlend, uint32_t(c.dst));
    d->setRenderState(gpu::RenderState::BlendOp, uint32_t(c.op));
    d->setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, c.separateAlpha ? 1 : 0);
    d->setRenderState(gpu::RenderState::SrcBlendAlpha, uint32_t(c.srcAlpha));
    d->setRenderState(gpu::RenderState::DestBlendAlpha, uint32_t(c.dstAlpha));
    d->setRenderState(gpu::RenderState::BlendOpAlpha, uint32_t(gpu::BlendOp::Add));
    d->setRenderState(gpu::RenderState::BlendFactor, 0x80C04020u);
    d->setRenderState(gpu::RenderState::ColorWriteEnable, c.writeMask);
    d->setRenderState(gpu::RenderState::SrgbWriteEnable, c.srgb ? 1 : 0);
    d->setRenderState(gpu::RenderState::CullMode, uint32_t(gpu::Cull::None));
    drawRandomTriangles(draw, seed, 60);
    gpu::raster::setExactShortcuts(before);
    return rowsOf(*target, size_t(kWidth) * 4);
}

}  // namespace blend_rows_test

// The writer's way for each draw into an 8-bit ARGB or XRGB target (the format's store, source
// over, additive, the sum, some channels, the product, the larger of, or the per-channel loops)
// is chosen once for the draw: every byte as the general loops write it, for each blend, mask and
// sRGB write, and for their near misses that the general loops must take.
TEST(RasterBlendRows, EveryWriteIntoEightBitColourGivesTheGeneralLoopsBytes) {
    using gpu::Blend;
    using gpu::BlendOp;
    using blend_rows_test::WriteCase;
    const WriteCase cases[] = {
        {"no blend", false, Blend::One, Blend::Zero, BlendOp::Add, false, Blend::One, Blend::Zero, 0xF, false},
        {"no blend, red and alpha", false, Blend::One, Blend::Zero, BlendOp::Add, false, Blend::One, Blend::Zero, 0x9,
         false},
        {"no blend, no channel", false, Blend::One, Blend::Zero, BlendOp::Add, false, Blend::One, Blend::Zero, 0x0,
         false},
        {"no blend, sRGB", false, Blend::One, Blend::Zero, BlendOp::Add, false, Blend::One, Blend::Zero, 0xF, true},
        {"source over", true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, false, Blend::One, Blend::Zero, 0xF,
         false},
        {"source over, alpha by one", true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, true, Blend::One,
         Blend::InvSrcAlpha, 0xF, false},
        {"source over, green kept", true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, false, Blend::One,
         Blend::Zero, 0xD, false},
        {"source over, sRGB", true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, false, Blend::One, Blend::Zero,
         0xF, true},
        {"additive", true, Blend::SrcAlpha, Blend::One, BlendOp::Add, true, Blend::Zero, Blend::One, 0xF, false},
        {"additive, alpha added", true, Blend::SrcAlpha, Blend::One, BlendOp::Add, false, Blend::One, Blend::Zero, 0xF,
         false},
        {"sum", true, Blend::One, Blend::One, BlendOp::Add, true, Blend::Zero, Blend::One, 0xF, false},
        {"sum, blue kept", true, Blend::One, Blend::One, BlendOp::Add, true, Blend::Zero, Blend::One, 0xB, false},
        {"product", true, Blend::DestColor, Blend::Zero, BlendOp::Add, true, Blend::Zero, Blend::One, 0xF, false},
        {"product, alpha multiplied", true, Blend::DestColor, Blend::Zero, BlendOp::Add, false, Blend::One,
         Blend::Zero, 0xF, false},
        {"subtracted", true, Blend::One, Blend::One, BlendOp::Subtract, true, Blend::Zero, Blend::One, 0xF, false},
        {"blend factor", true, Blend::BlendFactor, Blend::InvBlendFactor, BlendOp::Add, false, Blend::One,
         Blend::Zero, 0xF, false},
        {"larger of", true, Blend::One, Blend::One, BlendOp::Max, false, Blend::One, Blend::Zero, 0xF, false},
        {"larger of, red and blue", true, Blend::One, Blend::One, BlendOp::Max, false, Blend::One, Blend::Zero, 0x5,
         false},
        {"larger of, green and alpha, factors ignored", true, Blend::SrcAlpha, Blend::Zero, BlendOp::Max, false,
         Blend::One, Blend::Zero, 0xA, false},
        {"larger of, sRGB", true, Blend::One, Blend::One, BlendOp::Max, false, Blend::One, Blend::Zero, 0xF, true},
    };
    uint32_t seed = 40;
    for (const gpu::Format format : {gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8})
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format == gpu::Format::A8R8G8B8 ? " ARGB" : " XRGB"));
            ++seed;
            const std::vector<uint8_t> shortcuts = blend_rows_test::drawWritten(format, c, true, seed);
            const std::vector<uint8_t> general = blend_rows_test::drawWritten(format, c, false, seed);
            ASSERT_FALSE(general.empty());
            EXPECT_EQ(shortcuts, general);
            // The triangles changed the target, but for the write of no channel.
            size_t changed = 0;
            for (size_t i = 0; i + 4 < general.size(); i += 4)
                changed += std::memcmp(&general[i], &general[i + 4], 4) != 0;
            if (c.writeMask)
                EXPECT_GT(changed, general.size() / 4 / 20);
            else
                EXPECT_EQ(changed, 0u);
        }
}

namespace blend_rows_test {

// Writes COLOR0 to oC0 and its channels turned (b, r, g, 1 - a) to oC1.
class TwoOutputsPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    uint32_t colourOutputCount() const override { return 2; }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        std::memcpy(colours, span.values[gpu::VaryingColor0], 16 * span.count);
    }
    void shadeTargets(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*const* colours)[4],
                      uint8_t* killed) const override {
        shade(ctx, span, colours[0], killed);
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* c = span.values[gpu::VaryingColor0][i];
            colours[1][i][0] = c[2], colours[1][i][1] = c[0], colours[1][i][2] = c[1], colours[1][i][3] = 1.0f - c[3];
        }
    }
};

// Both targets' bytes after random triangles drawn into two targets of the format (the second
// A8R8G8B8) with one blend, the writer's shortcuts on or off.
std::vector<uint8_t> drawTwoTargets(gpu::Format format, const WriteCase& c, bool shortcuts, uint32_t seed) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    const std::shared_ptr<gpu::Surface> target = clearedTarget(*d, format);
    std::shared_ptr<gpu::Surface> second;
    EXPECT_EQ(d->createRenderTarget(kWidth, kHeight, gpu::Format::A8R8G8B8, 0, 0, true, &second), gpu::kOk);
    if (!target || !second) {
        gpu::raster::setExactShortcuts(before);
        return {};
    }
    EXPECT_EQ(d->setRenderTarget(1, second), gpu::kOk);
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget, 0x80406020, 1.0f, 0), gpu::kOk);
    gpu::test::Drawer draw(*d, std::make_shared<TwoOutputsPS>());
    d->setRenderState(gpu::RenderState::AlphaBlendEnable, c.blend ? 1 : 0);
    d->setRenderState(gpu::RenderState::SrcBlend, uint32_t(c.src));
    d->setRenderState(gpu::RenderState::DestBlend, uint32_t(c.dst));
    d->setRenderState(gpu::RenderState::BlendOp, uint32_t(c.op));
    d->setRenderState(gpu::RenderState::SeparateAlphaBlendEnable, c.separateAlpha ? 1 : 0);
    d->setRenderState(gpu::RenderState::SrcBlendAlpha, uint32_t(c.srcAlpha));
    d->setRenderState(gpu::RenderState::DestBlendAlpha, uint32_t(c.dstAlpha));
    d->setRenderState(gpu::RenderState::CullMode, uint32_t(gpu::Cull::None));
    drawRandomTriangles(draw, seed, 40);
    gpu::raster::setExactShortcuts(before);
    std::vector<uint8_t> bytes = rowsOf(*target, size_t(kWidth) * 4);
    const std::vector<uint8_t> more = rowsOf(*second, size_t(kWidth) * 4);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

}  // namespace blend_rows_test

// A program with two outputs: each target written by the writer's way for its blend and format
// (the format's store, source over, the sum, the general loops), the second from the program's
// second colours, every byte of both as the general loops write them.
TEST(RasterBlendRows, EveryTargetOfATwoOutputDrawGivesTheGeneralLoopsBytes) {
    using gpu::Blend;
    using gpu::BlendOp;
    using blend_rows_test::WriteCase;
    const WriteCase cases[] = {
        {"no blend", false, Blend::One, Blend::Zero, BlendOp::Add, false, Blend::One, Blend::Zero, 0xF, false},
        {"source over", true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, false, Blend::One, Blend::Zero, 0xF,
         false},
        {"source over, alpha by one", true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, true, Blend::One,
         Blend::InvSrcAlpha, 0xF, false},
        {"sum", true, Blend::One, Blend::One, BlendOp::Add, true, Blend::Zero, Blend::One, 0xF, false},
        {"blend factor", true, Blend::BlendFactor, Blend::InvBlendFactor, BlendOp::Add, false, Blend::One,
         Blend::Zero, 0xF, false},
    };
    uint32_t seed = 90;
    for (const gpu::Format format : {gpu::Format::A8R8G8B8, gpu::Format::X8R8G8B8, gpu::Format::G16R16})
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(int(format)));
            ++seed;
            const std::vector<uint8_t> shortcuts = blend_rows_test::drawTwoTargets(format, c, true, seed);
            const std::vector<uint8_t> general = blend_rows_test::drawTwoTargets(format, c, false, seed);
            ASSERT_FALSE(general.empty());
            EXPECT_EQ(shortcuts, general);
            // The triangles changed the second target.
            const size_t half = general.size() / 2;
            size_t changed = 0;
            for (size_t i = half; i + 4 < general.size(); i += 4)
                changed += std::memcmp(&general[i], &general[i + 4], 4) != 0;
            EXPECT_GT(changed, half / 4 / 20);
        }
}
