// The fused path's linear-light writer against the general writer, and its mip levels against
// the general path's.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using gpu::Blend;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

// A built-in program drawn through the general path (a form of Generic), or as it is.
class LightGeneralOnly final : public gpu::PixelProgram {
public:
    explicit LightGeneralOnly(const gpu::PixelProgram* inner) : inner_(inner) {}
    uint32_t inputMask() const override { return inner_->inputMask(); }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        inner_->shade(ctx, span, colours, killed);
    }

private:
    const gpu::PixelProgram* inner_;
};

std::shared_ptr<const gpu::PixelProgram> lightProgram(std::string_view name, bool general) {
    const gpu::PixelProgram* builtIn = gpu::findPixelProgram(name);
    EXPECT_NE(builtIn, nullptr) << name;
    if (general) return std::make_shared<LightGeneralOnly>(builtIn);
    return std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), builtIn);
}

// A 16 x 8 texture whose texels vary in every channel, with columns 4-7 of alpha 0 (whole groups
// of four pixels see only clear texels) and an opaque column.
std::shared_ptr<gpu::Texture2D> lightTexture(gpu::Device& d) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(16, 8, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
            p[0] = uint8_t(x * 13 + y * 29);
            p[1] = uint8_t(250 - x * 15);
            p[2] = uint8_t(y * 31 + 3);
            p[3] = x >= 4 && x < 8 ? 0 : x == 12 ? 255 : uint8_t((x * 41 + y * 67) % 256);
        }
    texture->unlockRect(0);
    return texture;
}

enum class LightBlendCase { None, Over, OverAlphaOne, Additive };

struct LightWriterCase {
    const char* name;
    LightBlendCase blend;
    Format target;
    bool graded;     // a colour per vertex, else one colour
    bool depthTest;  // a less-equal test against a sloping depth the first quad wrote
    // The alpha test, when not Always: the texel's alpha times the colour's against alphaRef.
    gpu::Compare alphaFunc = gpu::Compare::Always;
    uint32_t alphaRef = 0;
    // With the depth test: its comparison, and whether the first quad leaves the right part of
    // the depth as cleared (the farthest depth).
    gpu::Compare depthFunc = gpu::Compare::LessEqual;
    bool farRight = false;
    float z = 0.5f;  // the quads' depth
};

struct LightPictures {
    std::vector<gpu::Rgba8> start, end;
};

// Over a filled target (and depth), two overlapping quads of the linear-light program, 61
// pixels wide (spans end in a part group), magnified and sheared so texel weights vary.
LightPictures drawLightWriterCase(const LightWriterCase& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(80, 24, c.target);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(80, 24, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0x9C3A6A20, 1.0f, 0), gpu::kOk);
    {
        Drawer under(*d, std::make_shared<gpu::test::ColourPS>());
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::Always));
        const uint32_t a = 0xC0806040, b = 0x40A0E0FF;
        // Left of the cleared part the depth comes nearer toward it, so that the quads are
        // hidden just beside it.
        const float right = c.farRight ? 37.0f : 80.0f, near = c.farRight ? 0.7f : 0.3f, far = 1.0f - near;
        under.draw(PrimitiveType::TriangleList,
                   {under.at(0, 0, a, 0, 0, near), under.at(right, 0, b, 0, 0, far), under.at(0, 24, b, 0, 0, near),
                    under.at(0, 24, b, 0, 0, near), under.at(right, 0, b, 0, 0, far), under.at(right, 24, a, 0, 0, far)},
                   2);
    }
    LightPictures pictures;
    pictures.start = gpu::test::pixelsOf(*d->getBackBuffer());
    Drawer draw(*d, lightProgram(gpu::kTexturedLinearPS, false));
    d->setTexture(0, lightTexture(*d));
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    d->setRenderState(RenderState::ZEnable, c.depthTest ? 1 : 0);
    d->setRenderState(RenderState::ZWriteEnable, 0);
    d->setRenderState(RenderState::ZFunc, uint32_t(c.depthFunc));
    d->setRenderState(RenderState::AlphaTestEnable, c.alphaFunc == gpu::Compare::Always ? 0 : 1);
    d->setRenderState(RenderState::AlphaFunc, uint32_t(c.alphaFunc));
    d->setRenderState(RenderState::AlphaRef, c.alphaRef);
    d->setRenderState(RenderState::AlphaBlendEnable, c.blend == LightBlendCase::None ? 0 : 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend,
                      uint32_t(c.blend == LightBlendCase::Additive ? Blend::One : Blend::InvSrcAlpha));
    if (c.blend == LightBlendCase::Additive) {
        d->setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(Blend::Zero));
        d->setRenderState(RenderState::DestBlendAlpha, uint32_t(Blend::One));
    } else if (c.blend == LightBlendCase::OverAlphaOne) {
        d->setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(Blend::One));
        d->setRenderState(RenderState::DestBlendAlpha, uint32_t(Blend::InvSrcAlpha));
    }
    for (const float shift : {0.0f, 9.0f}) {
        const uint32_t a = c.graded ? 0xE0FFA040u : 0xD0F0C090u, b = c.graded ? 0x7020C0F0u : a;
        const float x0 = 3.5f + shift, x1 = 64.5f + shift, y0 = 1.0f + shift * 0.5f, y1 = 19.0f + shift * 0.5f;
        draw.draw(PrimitiveType::TriangleList,
                  {draw.at(x0, y0, a, 0.02f, 0.05f, c.z), draw.at(x1, y0, b, 1.13f, 0.21f, c.z),
                   draw.at(x0, y1, b, 0.11f, 1.31f, c.z), draw.at(x0, y1, b, 0.11f, 1.31f, c.z),
                   draw.at(x1, y0, b, 1.13f, 0.21f, c.z), draw.at(x1, y1, a, 1.23f, 1.41f, c.z)},
                  2);
    }
    pictures.end = gpu::test::pixelsOf(*d->getBackBuffer());
    gpu::raster::setExactShortcuts(before);
    return pictures;
}

TEST(RasterFusedLinearLight, WritesTheGeneralWritersBytes) {
    using B = LightBlendCase;
    const Format argb = Format::A8R8G8B8, xrgb = Format::X8R8G8B8;
    const LightWriterCase cases[] = {
        {"no blend", B::None, argb, true, false},
        {"no blend, X8R8G8B8, depth test", B::None, xrgb, false, true},
        {"source over", B::Over, argb, false, false},
        {"source over, graded, depth test", B::Over, argb, true, true},
        {"source over, X8R8G8B8, graded", B::Over, xrgb, true, false},
        {"source over, alpha one", B::OverAlphaOne, argb, true, false},
        {"source over, alpha one, X8R8G8B8, depth test", B::OverAlphaOne, xrgb, false, true},
        {"additive", B::Additive, argb, false, false},
        {"additive, graded, depth test", B::Additive, argb, true, true},
        {"additive, X8R8G8B8", B::Additive, xrgb, true, false},
        // The alpha test by every comparison, pixel groups of mixed results and a part group
        // at each span's end.
        {"alpha greater, no blend", B::None, argb, true, false, gpu::Compare::Greater, 70},
        {"alpha less-equal, source over, depth test", B::Over, argb, true, true, gpu::Compare::LessEqual, 150},
        {"alpha greater-equal, one colour", B::Over, xrgb, false, false, gpu::Compare::GreaterEqual, 40},
        {"alpha less, additive", B::Additive, argb, true, false, gpu::Compare::Less, 120},
        {"alpha not equal, no blend, depth test", B::None, argb, false, true, gpu::Compare::NotEqual, 0},
        {"alpha equal, no blend", B::None, argb, true, false, gpu::Compare::Equal, 0},
        // Depth tests over depths partly cleared to the farthest, by less-equal and less.
        {"far right, less-equal", B::Over, argb, true, true, gpu::Compare::Always, 0, gpu::Compare::LessEqual, true},
        {"far right, less", B::Additive, xrgb, false, true, gpu::Compare::Always, 0, gpu::Compare::Less, true},
        {"less, alpha greater", B::None, argb, true, true, gpu::Compare::Greater, 30, gpu::Compare::Less},
        {"at the farthest, less-equal", B::Over, argb, true, true, gpu::Compare::Always, 0, gpu::Compare::LessEqual, true,
         1.0f},
    };
    for (const LightWriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LightPictures fused = drawLightWriterCase(c, true), general = drawLightWriterCase(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fused.end, general.end);
        EXPECT_EQ(worst, 0) << "at pixel " << at % 80 << "," << at / 80;
        // Many pixels were drawn over, and some kept (the depth test, the alpha test, or clear
        // texels under a blend).
        size_t changed = 0;
        for (size_t i = 0; i < fused.end.size(); ++i)
            changed += gpu::test::channelDifference(fused.start[i], fused.end[i]) != 0;
        EXPECT_GT(changed, fused.end.size() / (c.alphaFunc == gpu::Compare::Always ? 3 : 6));
        EXPECT_LT(changed, fused.end.size());
    }
}

// A 64 x 64 texture of three levels, each of its own hue with a pattern along x: red on level 0,
// green on level 1, blue on level 2 (alpha varying), so the level a pixel read shows.
std::shared_ptr<gpu::Texture2D> levelTexture(gpu::Device& d) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(64, 64, 3, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    EXPECT_EQ(texture->levelCount(), 3u);
    for (uint32_t l = 0; l < 3; ++l) {
        gpu::LockedRect locked{};
        texture->lockRect(l, &locked, nullptr);
        const uint32_t size = 64u >> l;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
                const uint8_t strong = uint8_t(200 + (x * 7 + y * 3) % 56), weak = uint8_t((x * 5 + y * 11) % 40);
                p[0] = l == 2 ? strong : weak;  // blue
                p[1] = l == 1 ? strong : weak;  // green
                p[2] = l == 0 ? strong : weak;  // red
                p[3] = uint8_t(160 + (x * 3 + y) % 96);
            }
        texture->unlockRect(l);
    }
    return texture;
}

struct MipCase {
    const char* name;
    std::string_view program;
    gpu::TextureFilter mipFilter;
    uint32_t maxMipLevel;
    float scale;     // texels of level 0 per pixel
    int dominant;    // the channel (0 r, 1 g, 2 b) that must lead at the middle, -1 for a blend
    bool turned;     // u and v cross (the per-pixel reads), else v constant along rows
};

std::vector<gpu::Rgba8> drawMipCase(const MipCase& c, bool general) {
    auto d = gpu::test::makeDevice(96, 48);
    Drawer draw(*d, lightProgram(c.program, general));
    d->setTexture(0, levelTexture(*d));
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    d->setSamplerState(0, gpu::SamplerStateType::MipFilter, uint32_t(c.mipFilter));
    d->setSamplerState(0, gpu::SamplerStateType::MaxMipLevel, c.maxMipLevel);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF202020, 1.0f, 0);
    // A quad 40 x 40 pixels reading 40 * scale texels of level 0 each way.
    const float span = 40.0f * c.scale / 64.0f, x0 = 20.5f, y0 = 3.5f, x1 = x0 + 40.0f, y1 = y0 + 40.0f;
    const float u0 = 0.03f, v0 = 0.07f;
    const Vertex tl = draw.at(x0, y0, 0xFFFFFFFF, u0, v0);
    const Vertex tr = c.turned ? draw.at(x1, y0, 0xFFFFFFFF, u0 + span * 0.8f, v0 + span * 0.6f)
                               : draw.at(x1, y0, 0xFFFFFFFF, u0 + span, v0);
    const Vertex bl = c.turned ? draw.at(x0, y1, 0xFFFFFFFF, u0 - span * 0.6f, v0 + span * 0.8f)
                               : draw.at(x0, y1, 0xFFFFFFFF, u0, v0 + span);
    const Vertex br = c.turned ? draw.at(x1, y1, 0xFFFFFFFF, u0 + span * 0.2f, v0 + span * 1.4f)
                               : draw.at(x1, y1, 0xFFFFFFFF, u0 + span, v0 + span);
    draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

TEST(RasterFusedMips, ReadTheLevelsTheGeneralPathReads) {
    using F = gpu::TextureFilter;
    const auto plain = gpu::kTexturedPS, light = gpu::kTexturedLinearPS;
    const MipCase cases[] = {
        {"magnified: level 0", plain, F::Linear, 0, 0.6f, 0, false},
        {"minified by 2: level 1", plain, F::Point, 0, 2.0f, 1, false},
        {"minified by 2, linear mips: level 1", light, F::Linear, 0, 2.0f, 1, false},
        {"minified by 2.8: levels 1 and 2 blended", plain, F::Linear, 0, 2.8f, -1, false},
        {"minified by 2.8, linear light, turned", light, F::Linear, 0, 2.8f, -1, true},
        {"minified by 2.8, nearest level (1.49 rounds to 1)", light, F::Point, 0, 2.8f, 1, false},
        {"minified by 3.5, nearest level (1.81 rounds to 2)", plain, F::Point, 0, 3.5f, 2, true},
        {"minified by 8: the last level", plain, F::Linear, 0, 8.0f, 2, true},
        {"no mip filter: the most detailed level allowed", plain, F::None, 1, 4.0f, 1, false},
        {"magnified below the max mip level", light, F::Linear, 2, 0.5f, 2, false},
    };
    for (const MipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fused = drawMipCase(c, false), general = drawMipCase(c, true);
        const auto [worst, at] = gpu::test::largestDifference(fused, general);
        // Each level filtered to bytes and the levels blended in bytes, against floats throughout
        // (linear light doubles a step on the steep end of the decode).
        EXPECT_LE(worst, c.program == light ? 4 : 2) << "at pixel " << at % 96 << "," << at / 96;
        const gpu::Rgba8 middle = fused[size_t(23) * 96 + 40];
        const int channels[3] = {middle.r, middle.g, middle.b};
        if (c.dominant >= 0) {
            for (int k = 0; k < 3; ++k) {
                if (k == c.dominant) continue;
                EXPECT_GT(channels[c.dominant], channels[k] + 60) << "channel " << k;
            }
        } else {
            // Green and blue both well above red: levels 1 and 2 blended.
            EXPECT_GT(middle.g, middle.r + 20);
            EXPECT_GT(middle.b, middle.r + 20);
        }
    }
}

}  // namespace
