// Sprites of 16-bit texels through the sampled-rows path into 8-bit targets: random textures
// (clear, opaque and half-clear texels, runs of texels whose channels are all 0 or 1, refilled
// between draws), random colours, positions between pixels, flips, scales and quads beyond the
// target's edges give the general path's pictures and passed-pixel counts byte for byte, for
// each way of writing the game uses.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_sprite_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace sprite_rows_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kWidth = 200, kHeight = 120;
constexpr uint32_t kTexSize = 64;

using Random = gpu::test::SpriteRandom;

// Texels in runs: clear (alpha 0 with random colour), saturated (each channel 0 or 1, opaque or
// not) and noise, so that samples take all-clear, all-equal and mixed quads of texels.
uint16_t texelOf(Format format, Random& r) {
    static constexpr uint16_t kSaturated[] = {0xFFFF, 0x8000, 0xFC00, 0x83E0, 0x801F, 0x7FFF, 0x0000, 0xFFE0};
    static constexpr uint16_t kSaturated565[] = {0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F, 0xFFE0};
    switch (r.below(4)) {
        case 0: return uint16_t(r.next() & 0x7FFF);  // clear
        case 1:
            return format == Format::R5G6B5 ? kSaturated565[r.below(std::size(kSaturated565))]
                                            : kSaturated[r.below(std::size(kSaturated))];
        default: return uint16_t(r.next());
    }
}

// Fills the texture's level 0 anew.
void fillTexture(gpu::Texture2D& texture, Format format, Random& r) {
    gpu::LockedRect locked{};
    texture.lockRect(0, &locked, nullptr);
    for (uint32_t y = 0; y < kTexSize; ++y) {
        uint16_t texel = texelOf(format, r);
        for (uint32_t x = 0; x < kTexSize; ++x) {
            if (r.below(5) == 0) texel = texelOf(format, r);
            // Rows that repeat the one above, so that whole quads of texels agree.
            const uint8_t* above = static_cast<uint8_t*>(locked.bits) + (y ? y - 1 : 0) * uint32_t(locked.pitch) + x * 2;
            uint16_t value = texel;
            if (y && r.below(3) == 0) std::memcpy(&value, above, 2);
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 2, &value, 2);
        }
    }
    texture.unlockRect(0);
}

using Write = gpu::test::SpriteWrite;

struct Case {
    const char* name;
    Format texture;
    Format target;
    Write write;
    bool alphaTest;
    gpu::Compare alphaFunc = gpu::Compare::Greater;
    uint32_t alphaRef = 0;
    gpu::TextureAddress address = gpu::TextureAddress::Clamp;
};

struct Picture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> passed;  // per draw, through an occlusion query
};

Picture drawCase(const Case& c, uint32_t seed, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight, c.target);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    Random r{seed};
    d->clear(0, nullptr, gpu::ClearTarget, 0x80204060, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kTexSize, kTexSize, 1, 0, c.texture, gpu::Pool::Managed, &texture), gpu::kOk);
    fillTexture(*texture, c.texture, r);
    d->setTexture(0, texture);
    gpu::test::setSpriteStates(*d, c.address, c.alphaTest, c.alphaFunc, c.alphaRef, c.write);

    Picture picture;
    std::shared_ptr<gpu::Query> query;
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
    static constexpr uint32_t kColours[] = {0xFFFFFFFF, 0xFF000000, 0x80FFFFFF, 0xFFC08040, 0x00FFFFFF, 0x40FF2080};
    for (uint32_t k = 0; k < 40; ++k) {
        // New texels in the same memory now and then: nothing of an earlier draw's reads stays.
        if (k % 10 == 9) fillTexture(*texture, c.texture, r);
        // Whole pixels or positions between them, one texel a pixel or scaled, flipped or not;
        // some beyond the target's edges.
        const float x0 = float(int32_t(r.below(kWidth + 40)) - 20) + (r.below(2) ? 0.5f * float(r.below(2)) : r.unit());
        const float y0 = float(int32_t(r.below(kHeight + 40)) - 20) + (r.below(2) ? 0.0f : r.unit());
        const float scale = r.below(2) ? 1.0f : 0.5f + 2.0f * r.unit();
        const float w = float(8 + r.below(48)), h = float(4 + r.below(40));
        float u0 = float(r.below(kTexSize / 2)), v0 = float(r.below(kTexSize / 2));
        float u1 = u0 + w / scale, v1 = v0 + h / scale;
        if (r.below(3) == 0) std::swap(u0, u1);
        if (r.below(4) == 0) std::swap(v0, v1);
        const uint32_t colour = kColours[r.below(std::size(kColours))];
        const float t = 1.0f / float(kTexSize);
        const Vertex tl = draw.at(x0, y0, colour, u0 * t, v0 * t), tr = draw.at(x0 + w, y0, colour, u1 * t, v0 * t);
        const Vertex bl = draw.at(x0, y0 + h, colour, u0 * t, v1 * t), br = draw.at(x0 + w, y0 + h, colour, u1 * t, v1 * t);
        EXPECT_EQ(query->issue(gpu::IssueBegin), gpu::kOk);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleStrip, {tl, bl, tr, br}, 2), gpu::kOk);
        EXPECT_EQ(query->issue(gpu::IssueEnd), gpu::kOk);
        uint32_t count = 0;
        EXPECT_EQ(query->getData(&count, sizeof count, gpu::kGetDataFlush), gpu::kOk);
        picture.passed.push_back(count);
        if (k % 8 == 3) {
            // The same quad half beyond the texture's left edge under the other addressing:
            // equal spans whose pixels there read other texel columns.
            const gpu::TextureAddress other = c.address == gpu::TextureAddress::Wrap ? gpu::TextureAddress::Clamp
                                                                                    : gpu::TextureAddress::Wrap;
            // Two rows high, so that the first draw's last texel rows are the second's first.
            const float ul = -0.5f * w * t, ur = 0.5f * w * t, top = std::max(y0, 0.0f);
            const Vertex el = draw.at(x0, top, colour, ul, v0 * t), er = draw.at(x0 + w, top, colour, ur, v0 * t);
            const Vertex fl = draw.at(x0, top + 2, colour, ul, (v0 + 2) * t), fr = draw.at(x0 + w, top + 2, colour, ur, (v0 + 2) * t);
            for (gpu::TextureAddress mode : {c.address, other}) {
                d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(mode));
                EXPECT_EQ(draw.draw(PrimitiveType::TriangleStrip, {el, fl, er, fr}, 2), gpu::kOk);
            }
            d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(c.address));
        }
    }
    gpu::raster::setExactShortcuts(before);
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    return picture;
}

}  // namespace sprite_rows_test

TEST(RasterSampledRowsSprites, SpritesEqualTheGeneralPath) {
    using sprite_rows_test::Case;
    using sprite_rows_test::Write;
    using gpu::Compare;
    using gpu::Format;
    const Case cases[] = {
        {"alpha one over, no alpha test (the game's sprites)", Format::A1R5G5B5, Format::A8R8G8B8, Write::OverAlphaOne, false},
        {"source over, alpha test rejecting 0", Format::A1R5G5B5, Format::A8R8G8B8, Write::Over, true},
        {"alpha one over into an opaque target", Format::A1R5G5B5, Format::X8R8G8B8, Write::OverAlphaOne, false},
        {"source over into an opaque target, alpha test", Format::A1R5G5B5, Format::X8R8G8B8, Write::Over, true},
        {"stored, no alpha test (clear texels written)", Format::A1R5G5B5, Format::A8R8G8B8, Write::Store, false},
        {"stored, alpha test above 0x70", Format::A1R5G5B5, Format::A8R8G8B8, Write::Store, true, Compare::Greater, 0x70},
        {"stored, alpha test passing only 0", Format::A1R5G5B5, Format::X8R8G8B8, Write::Store, true, Compare::Equal, 0},
        {"over, wrapped", Format::A1R5G5B5, Format::A8R8G8B8, Write::OverAlphaOne, false, Compare::Always, 0,
         gpu::TextureAddress::Wrap},
        {"15-bit opaque texels, over", Format::X1R5G5B5, Format::A8R8G8B8, Write::Over, false},
        {"16-bit opaque texels, stored", Format::R5G6B5, Format::X8R8G8B8, Write::Store, false},
    };
    for (const Case& c : cases)
        for (uint32_t seed : {1u, 2u, 3u}) {
            const auto fast = sprite_rows_test::drawCase(c, seed, true);
            const auto general = sprite_rows_test::drawCase(c, seed, false);
            const auto [worst, at] = gpu::test::largestDifference(fast.colours, general.colours);
            EXPECT_EQ(worst, 0) << c.name << " seed " << seed << " at pixel " << at % sprite_rows_test::kWidth << ","
                                << at / sprite_rows_test::kWidth;
            EXPECT_EQ(fast.colours, general.colours) << c.name << " seed " << seed;
            EXPECT_EQ(fast.passed, general.passed) << c.name << " seed " << seed;
            // The draws cover much of the target and pass pixels.
            size_t drawn = 0;
            for (const gpu::Rgba8& p : general.colours) drawn += !(p.r == 0x20 && p.g == 0x40 && p.b == 0x60);
            EXPECT_GT(drawn, general.colours.size() / 10) << c.name;
            uint64_t passed = 0;
            for (uint32_t n : general.passed) passed += n;
            EXPECT_GT(passed, 2000u) << c.name;
        }
}
