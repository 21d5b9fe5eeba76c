// Textured rectangles blended source over into 8-bit colour, as billboards are drawn (the texel
// times a flat colour, the texture minified along x so that each pixel reads its own texel
// pairs): with the exact shortcuts on, byte for byte the general path's target. The texture has
// clear runs (alpha 0 under any colour) beside opaque and part transparent texels, the target
// starts as noise (its alpha bytes too, which an X8R8G8B8 target reads as 255 and keeps where a
// group of clear pixels leaves it), and the rectangles take every width from 1 to 24 pixels (each
// way a row's last group of eight ends), lie against and across the target's edges (rows with no
// room for a whole last group) and read texels past the texture's edges.
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace rect_blend_test {

using gpu::Format;
using gpu::RenderState;

constexpr uint32_t kWidth = 83, kHeight = 61, kTexels = 64;

// The texel times COLOR0, declared as such so that the fused path draws it.
class TextureTimesColourPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override {
        return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0);
    }
    Form form() const override { return Form::TextureTimesColour; }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        gpu::test::TexturedPS().shade(ctx, span, colours, nullptr);
    }
};

// Runs of clear texels (alpha 0, any colour), opaque ones and noise.
void fillTexture(gpu::Texture2D& texture, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> word;
    gpu::LockedRect locked{};
    ASSERT_TRUE(texture.lockRect(0, &locked, nullptr));
    uint32_t kind = 0, left = 0;
    for (uint32_t y = 0; y < kTexels; ++y)
        for (uint32_t x = 0; x < kTexels; ++x) {
            if (left-- == 0) kind = word(rng) % 3, left = 1 + word(rng) % 23;
            uint32_t texel = word(rng);
            if (kind == 0) texel &= 0x00FFFFFFu;
            if (kind == 1) texel |= 0xFF000000u;
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch) + x * 4, &texel, 4);
        }
    texture.unlockRect(0);
}

struct Case {
    const char* name;
    Format format;
    bool alphaOne;  // the alpha channel's source factor one (source over in colour only)
};

// The target's bytes after rounds of random rectangles, the shortcuts on or off.
std::vector<uint8_t> drawRectangles(const Case& c, bool shortcuts, uint32_t seed) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    std::shared_ptr<gpu::Surface> target;
    EXPECT_EQ(d->createRenderTarget(kWidth, kHeight, c.format, 0, 0, true, &target), gpu::kOk);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kTexels, kTexels, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    if (!target || !texture) {
        gpu::raster::setExactShortcuts(before);
        return {};
    }
    fillTexture(*texture, seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> word;
    {
        gpu::LockedRect locked{};
        EXPECT_TRUE(target->lockRect(&locked, nullptr));
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t noise = word(rng);
                std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch) + x * 4, &noise, 4);
            }
        EXPECT_TRUE(target->unlockRect());
    }
    EXPECT_EQ(d->setRenderTarget(0, target), gpu::kOk);
    gpu::test::Drawer draw(*d, std::make_shared<TextureTimesColourPS>());
    d->setTexture(0, texture);
    for (const auto filter : {gpu::SamplerStateType::MinFilter, gpu::SamplerStateType::MagFilter})
        d->setSamplerState(0, filter, uint32_t(gpu::TextureFilter::Linear));
    for (const auto address : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, address, uint32_t(gpu::TextureAddress::Clamp));
    d->setRenderState(RenderState::ZEnable, 0);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
    d->setRenderState(RenderState::SeparateAlphaBlendEnable, c.alphaOne ? 1 : 0);
    d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(gpu::Blend::One));
    d->setRenderState(RenderState::DestBlendAlpha, uint32_t(gpu::Blend::InvSrcAlpha));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t round = 0; round < 4; ++round) {
        // Each rectangle two triangles of one list: the device draws each pair as a rectangle.
        std::vector<gpu::test::Vertex> vertices;
        for (uint32_t width = 1; width <= 24; ++width) {
            const float height = 1.0f + float(word(rng) % 20);
            // Inside, against the right edge (no room for a whole last group), or across an edge.
            const uint32_t where = word(rng) % 4;
            float x0 = where == 1 ? float(kWidth) - float(width) : unit(rng) * float(kWidth - width);
            if (where == 2) x0 = -float(width) * 0.5f;
            if (where == 3) x0 = float(kWidth) - float(width) * 0.5f;
            x0 += float(word(rng) % 3) * 0.25f - 0.5f;
            const float y0 = unit(rng) * (float(kHeight) + 8.0f) - 4.0f - height * 0.5f;
            const float x1 = x0 + float(width), y1 = y0 + height;
            // Most of the texture's width over the rectangle's (its own texel pairs for each
            // pixel), now and then from past the texture's edges.
            const bool past = word(rng) % 4 == 0;
            const float u0 = past ? -0.3f : 0.05f * unit(rng), u1 = past ? 1.25f : 0.95f + 0.05f * unit(rng);
            const float v0 = unit(rng) * 0.5f, v1 = v0 + 0.1f + unit(rng) * 0.4f;
            const uint32_t colour = word(rng) % 3 == 0 ? 0xFFFFFFFFu : word(rng) | 0x40000000u;
            const gpu::test::Vertex a = draw.at(x0, y0, colour, u0, v0), b = draw.at(x1, y0, colour, u1, v0),
                                    cc = draw.at(x0, y1, colour, u0, v1), e = draw.at(x1, y1, colour, u1, v1);
            for (const gpu::test::Vertex& v : {a, b, cc, b, e, cc}) vertices.push_back(v);
        }
        EXPECT_EQ(draw.draw(gpu::PrimitiveType::TriangleList, vertices, uint32_t(vertices.size() / 3)), gpu::kOk);
    }
    gpu::LockedRect locked{};
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(target->lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
        bytes.insert(bytes.end(), row, row + size_t(kWidth) * 4);
    }
    EXPECT_TRUE(target->unlockRect());
    gpu::raster::setExactShortcuts(before);
    return bytes;
}

}  // namespace rect_blend_test

TEST(RasterRectangleBlend, MinifiedTexturedRectanglesGiveTheGeneralPathsBytes) {
    using namespace rect_blend_test;
    const Case cases[] = {
        {"source over, A8R8G8B8", Format::A8R8G8B8, false},
        {"alpha by one, A8R8G8B8", Format::A8R8G8B8, true},
        {"source over, X8R8G8B8", Format::X8R8G8B8, false},
        {"alpha by one, X8R8G8B8", Format::X8R8G8B8, true},
    };
    for (const Case& c : cases)
        for (uint32_t seed : {3u, 17u}) {
            const std::vector<uint8_t> fast = drawRectangles(c, true, seed), plain = drawRectangles(c, false, seed);
            ASSERT_FALSE(plain.empty()) << c.name;
            ASSERT_EQ(fast.size(), plain.size()) << c.name;
            size_t differ = 0, first = fast.size();
            for (size_t i = 0; i < fast.size(); ++i)
                if (fast[i] != plain[i]) {
                    ++differ;
                    first = std::min(first, i);
                }
            EXPECT_EQ(differ, 0u) << c.name << ", seed " << seed << ": first at pixel "
                                  << first / 4 % rect_blend_test::kWidth << "," << first / 4 / rect_blend_test::kWidth
                                  << " byte " << first % 4;
        }
}
