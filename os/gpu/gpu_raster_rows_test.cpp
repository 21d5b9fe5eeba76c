// Spans of a program whose colour is sampler 0's sample times COLOR0, with COLOR0 and v the same
// along them, from a texture of one level read with linear filtering: the rasteriser samples,
// multiplies, tests alpha and writes them itself. Rectangles, clipped triangles and horizontal
// lines give the pictures (and depths) of the general path pixel for pixel.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sampled_rows_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kWidth = 320, kHeight = 96;
constexpr uint32_t kTexWidth = 64, kTexHeight = 32;

// The built-in TexturedPS, counting the pixels it shades; its form is left generic so that no
// other shortcut takes its draws.
class CountedTexturedPS final : public gpu::PixelProgram {
public:
    CountedTexturedPS() : textured_(gpu::findPixelProgram(gpu::kTexturedPS)) {}
    uint32_t inputMask() const override { return textured_->inputMask(); }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        shaded += span.count;
        textured_->shade(ctx, span, colours, killed);
    }
    bool readsPosition() const override { return false; }
    bool shadesSampleTimesColour() const override { return true; }
    mutable std::atomic<uint64_t> shaded{0};

private:
    const gpu::PixelProgram* textured_;
};

// Noise; 16-bit texels have alpha 0 over blocks of 4 x 4 texels in a checker of 8 x 8, so that
// whole samples are clear as well as edges.
std::shared_ptr<gpu::Texture2D> noiseTexture(gpu::Device& d, Format format) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(kTexWidth, kTexHeight, 1, 0, format, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    const uint32_t bytes = format == Format::A8R8G8B8 || format == Format::X8R8G8B8 ? 4 : 2;
    uint32_t seed = 77;
    for (uint32_t y = 0; y < kTexHeight; ++y)
        for (uint32_t x = 0; x < kTexWidth; ++x) {
            uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * bytes;
            for (uint32_t i = 0; i < bytes; ++i) {
                seed = seed * 1664525u + 1013904223u;
                p[i] = uint8_t(seed >> 24);
            }
            const bool clear = ((x / 4) + (y / 4)) % 2 == 0 && (x / 8 + y / 8) % 3 != 1;
            if (bytes == 4) p[3] = clear ? 0 : p[3] | 0x40;
            if (bytes == 2) p[1] = uint8_t(clear ? p[1] & 0x7F : p[1] | 0x80);
        }
    texture->unlockRect(0);
    return texture;
}

enum class Blending { None, Over, OverAlphaOne, Add };

struct RowsCase {
    const char* name;
    Format texture;
    Format target = Format::A8R8G8B8;
    Blending blending = Blending::Over;
    bool alphaTest = true;
    gpu::Compare alphaFunc = gpu::Compare::Greater;
    uint32_t alphaRef = 0;
    bool depth = false;
    gpu::TextureAddress address = gpu::TextureAddress::Clamp;
    gpu::TextureFilter filter = gpu::TextureFilter::Linear;
    bool builtin = false;  // the registry's TexturedPS itself
    bool taken = true;     // spans take the path
    bool uniform = false;  // every texel white, over a target of noise
};

struct RowsPicture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
    uint64_t shaded = 0;
};

// A quad from (x0, y0) to (x1, y1) on screen with texture coordinates (u0, v0) to (u1, v1), of
// one colour or (colourBottom) another along its bottom edge.
void quad(Drawer& draw, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
          uint32_t colour, float z, uint32_t colourBottom = 0) {
    const uint32_t bottom = colourBottom ? colourBottom : colour;
    const Vertex tl = draw.at(x0, y0, colour, u0, v0, z), tr = draw.at(x1, y0, colour, u1, v0, z);
    const Vertex bl = draw.at(x0, y1, bottom, u0, v1, z), br = draw.at(x1, y1, bottom, u1, v1, z);
    EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2), gpu::kOk);
}

// The texel at the left of texel column x (of kTexWidth), as a coordinate whose samples fall on
// texel centres (centre) or half way between texels.
float texU(float texels) { return texels / float(kTexWidth); }
float texV(float texels) { return texels / float(kTexHeight); }

RowsPicture drawCase(const RowsCase& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight, c.target);
    auto counted = std::make_shared<CountedTexturedPS>();
    std::shared_ptr<const gpu::PixelProgram> program = counted;
    if (c.builtin)
        program = std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0x80204060, 0.5f, 0);
    std::shared_ptr<gpu::Texture2D> texture = noiseTexture(*d, c.texture);
    if (c.uniform) {
        // Blended bytes of every value: the target's pixels noise, the texels one word.
        gpu::LockedRect locked{};
        EXPECT_TRUE(d->getBackBuffer()->lockRect(&locked, nullptr));
        uint32_t seed = 91;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth * 4; ++x) {
                seed = seed * 1664525u + 1013904223u;
                static_cast<uint8_t*>(locked.bits)[y * uint32_t(locked.pitch) + x] = uint8_t(seed >> 24);
            }
        EXPECT_TRUE(d->getBackBuffer()->unlockRect());
        EXPECT_TRUE(texture->lockRect(0, &locked, nullptr));
        for (uint32_t y = 0; y < kTexHeight; ++y)
            for (uint32_t x = 0; x < kTexWidth; ++x) {
                const uint16_t white = 0xFFFF;
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 2, &white, 2);
            }
        texture->unlockRect(0);
    }
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(c.filter));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(c.address));
    d->setRenderState(RenderState::AlphaTestEnable, c.alphaTest ? 1 : 0);
    d->setRenderState(RenderState::AlphaFunc, uint32_t(c.alphaFunc));
    d->setRenderState(RenderState::AlphaRef, c.alphaRef);
    d->setRenderState(RenderState::ZEnable, c.depth ? 1 : 0);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
    d->setRenderState(RenderState::CullMode, uint32_t(gpu::Cull::None));
    d->setRenderState(RenderState::AlphaBlendEnable, c.blending != Blending::None ? 1 : 0);
    d->setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
    const bool add = c.blending == Blending::Add;
    d->setRenderState(RenderState::SrcBlend, uint32_t(add ? gpu::Blend::One : gpu::Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(add ? gpu::Blend::One : gpu::Blend::InvSrcAlpha));
    d->setRenderState(RenderState::SrcBlendAlpha,
                      uint32_t(c.blending == Blending::Over ? gpu::Blend::SrcAlpha : gpu::Blend::One));
    d->setRenderState(RenderState::DestBlendAlpha, uint32_t(add ? gpu::Blend::One : gpu::Blend::InvSrcAlpha));

    // Rectangles: one texel a pixel, samples half way between texels (both axes) and at texel
    // centres; 129 texels over 128 pixels; magnified over more than one span; minified;
    // mirrored; an odd width of 37, and widths of 1 and 2.
    quad(draw, 2, 2, 66, 34, 0, 0, 1, 1, 0xFFFFFFFF, 0.3f);
    quad(draw, 69.5f, 1.5f, 99.5f, 21.5f, 0, 0, texU(30), texV(20), 0xFFFFFFFF, 0.3f);
    quad(draw, 100, 2, 228, 18, 0, 0, texU(kTexWidth + 1) * 0.5f, texV(16.125f), 0xFFE0C0A0, 0.6f);
    quad(draw, 4, 36, 304, 44, texU(3), texV(5), texU(11), texV(5), 0xFFFFFFFF, 0.4f);
    quad(draw, 230, 2, 262, 34, 0, 0, 1, 1, 0x30FFFFFF, 0.4f);
    quad(draw, 264, 2, 296, 34, texU(32), 0, 0, texV(32), 0xFFFFFFFF, 0.2f);
    quad(draw, 300.25f, 2, 337.25f, 30, texU(7), texV(3), texU(44), texV(31), 0xFF80FF80, 0.3f);
    quad(draw, 300, 40, 301, 48, texU(5), 0, texU(6), 1, 0xFFFFFFFF, 0.3f);
    quad(draw, 305, 40, 307, 48, texU(5), 0, texU(7), 1, 0xFFFFFFFF, 0.3f);
    // A colour that changes down the rows only, and one that changes along them (the general
    // path); texture rows that change along a row (the general path).
    quad(draw, 10, 48, 74, 64, 0, 0, 1, texV(16), 0xFFFFFFFF, 0.3f, 0x40102030);
    quad(draw, 80, 48, 144, 64, 0, 0, 1, texV(16), 0xFFFFFFFF, 0.3f);
    {
        const Vertex tl = draw.at(150, 48, 0xFFFFFFFF, 0, 0, 0.3f), tr = draw.at(214, 48, 0xFF000000, 1, 0, 0.3f);
        const Vertex bl = draw.at(150, 64, 0xFFFFFFFF, 0, texV(16), 0.3f), br = draw.at(214, 64, 0xFF000000, 1, texV(16), 0.3f);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2), gpu::kOk);
        const Vertex rtl = draw.at(220, 48, 0xFFFFFFFF, 0, 0, 0.3f), rtr = draw.at(284, 48, 0xFFFFFFFF, 1, 0.5f, 0.3f);
        const Vertex rbl = draw.at(220, 64, 0xFFFFFFFF, 0, 0.5f, 0.3f), rbr = draw.at(284, 64, 0xFFFFFFFF, 1, 1, 0.3f);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, {rtl, rtr, rbl, rbl, rtr, rbr}, 2), gpu::kOk);
    }
    // A triangle, and a quad beyond the left and bottom edges of the target (clipped into
    // triangles).
    {
        const Vertex a = draw.at(20, 66, 0xFFFFFFFF, 0, 0, 0.3f), b = draw.at(120, 70, 0xFFFFFFFF, 1, 0, 0.3f);
        const Vertex e = draw.at(40, 94, 0xFFFFFFFF, 0.2f, 0.9f, 0.3f);
        EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, {a, b, e}, 1), gpu::kOk);
    }
    quad(draw, -20.5f, 70, 10.5f, 110, 0, 0, texU(31), texV(40), 0xFFFFFFFF, 0.3f);
    // Clipped by the scissor on every side.
    d->setRenderState(RenderState::ScissorTestEnable, 1);
    d->setScissorRect(gpu::Rect{131, 67, 187, 93});
    quad(draw, 124, 66, 188, 94, 0, 0, 1, texV(28), 0xC0FFFFFF, 0.3f);
    d->setRenderState(RenderState::ScissorTestEnable, 0);

    // Horizontal lines: a picture drawn line by line, each line twice (taken from the earlier
    // one), longer than a span, scaled 2.5 pixels a texel with v half way between rows.
    std::vector<Vertex> lines;
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t again = 0; again < 2; ++again) {
            const float y = 66.5f + float(row * 2 + again), v = texV(float(row) + 2.0f);
            lines.push_back(draw.at(190, y, 0xFFFFFFFF, texU(2), v, 0.3f));
            lines.push_back(draw.at(318, y, 0xFFFFFFFF, texU(53.2f), v, 0.3f));
        }
    // Beyond the right edge; a tint; a colour that changes along the line (the general path);
    // one pixel long; right to left; past the texture's edge.
    lines.push_back(draw.at(250, 79.5f, 0xFFFFFFFF, 0, texV(9), 0.3f));
    lines.push_back(draw.at(340, 79.5f, 0xFFFFFFFF, 1, texV(9), 0.3f));
    lines.push_back(draw.at(190, 80.5f, 0x90FFC080, texU(4), texV(10.5f), 0.3f));
    lines.push_back(draw.at(300, 80.5f, 0x90FFC080, texU(48), texV(10.5f), 0.3f));
    lines.push_back(draw.at(190, 81.5f, 0xFFFFFFFF, texU(4), texV(11), 0.3f));
    lines.push_back(draw.at(300, 81.5f, 0x40000000, texU(48), texV(11), 0.3f));
    lines.push_back(draw.at(200, 82.5f, 0xFFFFFFFF, texU(4), texV(11), 0.3f));
    lines.push_back(draw.at(201, 82.5f, 0xFFFFFFFF, texU(5), texV(11), 0.3f));
    // At a depth of its own, v infinite at both ends: spans the path's rows leave (v not a number
    // along the line), shaded as the general path shades them, their depths too.
    lines.push_back(draw.at(206, 82.5f, 0xFFFFFFFF, texU(4), INFINITY, 0.45f));
    lines.push_back(draw.at(246, 82.5f, 0xFFFFFFFF, texU(24), INFINITY, 0.45f));
    lines.push_back(draw.at(310, 83.5f, 0xFFFFFFFF, texU(60), texV(13), 0.3f));
    lines.push_back(draw.at(195, 83.5f, 0xFFFFFFFF, texU(1), texV(13), 0.3f));
    // Across the texture's right edge: the columns run on past it clamped, or start again at 0
    // wrapped (out of order along the line).
    lines.push_back(draw.at(190, 84.5f, 0xFFFFFFFF, texU(40), texV(14), 0.3f));
    lines.push_back(draw.at(318, 84.5f, 0xFFFFFFFF, texU(91.2f), texV(14), 0.3f));
    EXPECT_EQ(draw.draw(PrimitiveType::LineList, lines, uint32_t(lines.size() / 2)), gpu::kOk);
    // 300 pixels: two spans, through a line strip.
    const std::vector<Vertex> strip = {draw.at(6, 86.5f, 0xFFFFFFFF, texU(1), texV(20), 0.3f),
                                       draw.at(306, 86.5f, 0xFFFFFFFF, texU(61), texV(20), 0.3f),
                                       draw.at(306, 87.5f, 0xFFFFFFFF, texU(61), texV(20.5f), 0.3f)};
    EXPECT_EQ(draw.draw(PrimitiveType::LineStrip, strip, 2), gpu::kOk);

    gpu::raster::setExactShortcuts(before);
    RowsPicture picture;
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    picture.shaded = counted->shaded;
    gpu::LockedRect locked{};
    EXPECT_TRUE(depth->lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t word;
            std::memcpy(&word, static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, 4);
            picture.depths.push_back(word);
        }
    EXPECT_TRUE(depth->unlockRect());
    return picture;
}

}  // namespace sampled_rows_test

TEST(RasterSampledRows, PicturesEqualTheGeneralPaths) {
    using sampled_rows_test::Blending;
    using sampled_rows_test::RowsCase;
    using A = gpu::TextureAddress;
    using gpu::Compare;
    using gpu::Format;
    const RowsCase cases[] = {
        {"16-bit sprites with alpha, alpha one over, alpha test", Format::A1R5G5B5, Format::A8R8G8B8, Blending::OverAlphaOne},
        {"16-bit sprites, source over, opaque target", Format::A1R5G5B5, Format::X8R8G8B8, Blending::Over},
        {"16-bit sprites, stored, wrapped", Format::A1R5G5B5, Format::A8R8G8B8, Blending::None, true, Compare::Greater, 0,
         false, A::Wrap},
        {"16-bit sprites, stored, alpha test passing 0", Format::A1R5G5B5, Format::A8R8G8B8, Blending::None, true,
         Compare::Less, 0x80},
        {"16-bit sprites, no alpha test, mirrored", Format::A1R5G5B5, Format::A8R8G8B8, Blending::Over, false,
         Compare::Always, 0, false, A::Mirror},
        {"16-bit sprites behind depth", Format::A1R5G5B5, Format::A8R8G8B8, Blending::OverAlphaOne, true,
         Compare::Greater, 0, true},
        {"16-bit sprites, added", Format::A1R5G5B5, Format::A8R8G8B8, Blending::Add},
        {"16-bit sprites into a 16-bit target", Format::A1R5G5B5, Format::R5G6B5, Blending::OverAlphaOne},
        {"opaque 16-bit texels", Format::R5G6B5, Format::A8R8G8B8, Blending::None},
        {"opaque 15-bit texels, blended", Format::X1R5G5B5, Format::A8R8G8B8, Blending::Over},
        {"8-bit texels, alpha test above 0x60", Format::A8R8G8B8, Format::A8R8G8B8, Blending::None, true,
         Compare::Greater, 0x60},
        {"8-bit texels, alpha one over", Format::A8R8G8B8, Format::A8R8G8B8, Blending::OverAlphaOne},
        {"8-bit opaque texels into an opaque target", Format::X8R8G8B8, Format::X8R8G8B8, Blending::None, false},
        {"8-bit texels behind depth, wrapped", Format::A8R8G8B8, Format::A8R8G8B8, Blending::None, true,
         Compare::Greater, 0, true, A::Wrap},
        {"built-in program, 16-bit sprites", Format::A1R5G5B5, Format::A8R8G8B8, Blending::OverAlphaOne, true,
         Compare::Greater, 0, false, A::Clamp, gpu::TextureFilter::Linear, true},
        {"built-in program, 8-bit texels (lines)", Format::A8R8G8B8, Format::A8R8G8B8, Blending::None, true,
         Compare::Greater, 0, false, A::Clamp, gpu::TextureFilter::Linear, true},
        {"point filtering: the general path", Format::A1R5G5B5, Format::A8R8G8B8, Blending::OverAlphaOne, true,
         Compare::Greater, 0, false, A::Clamp, gpu::TextureFilter::Point, false, false},
        {"border addressing: the general path", Format::A1R5G5B5, Format::A8R8G8B8, Blending::OverAlphaOne, true,
         Compare::Greater, 0, false, A::Border, gpu::TextureFilter::Linear, false, false},
        {"a level of one texel, translucent tints over noise", Format::A1R5G5B5, Format::A8R8G8B8, Blending::Over,
         true, Compare::Greater, 0, false, A::Clamp, gpu::TextureFilter::Linear, false, true, true},
        {"a level of one texel, alpha one over noise, opaque target", Format::A1R5G5B5, Format::X8R8G8B8,
         Blending::OverAlphaOne, true, Compare::Greater, 0, false, A::Clamp, gpu::TextureFilter::Linear, false, true,
         true},
    };
    for (const RowsCase& c : cases) {
        const auto fast = sampled_rows_test::drawCase(c, true);
        const auto general = sampled_rows_test::drawCase(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fast.colours, general.colours);
        EXPECT_EQ(worst, 0) << c.name << " at pixel " << at % sampled_rows_test::kWidth << ","
                            << at / sampled_rows_test::kWidth;
        EXPECT_EQ(fast.colours, general.colours) << c.name;
        EXPECT_EQ(fast.depths, general.depths) << c.name;
        // Much of the picture is the draws', not the clear colour.
        size_t drawn = 0;
        for (const gpu::Rgba8& p : general.colours) drawn += !(p.r == 0x20 && p.g == 0x40 && p.b == 0x60);
        EXPECT_GT(drawn, general.colours.size() / 8) << c.name;
        if (c.builtin) continue;
        // The general path shades every pixel; the path only those of spans it leaves (single
        // pixels, colours or texture rows that change along a span), a small part.
        EXPECT_GT(general.shaded, 10000u) << c.name;
        if (c.taken)
            EXPECT_LT(fast.shaded * 4, general.shaded) << c.name;
        else
            EXPECT_EQ(fast.shaded, general.shaded) << c.name;
    }
}

namespace sampled_rows_test {

// A line of two spans drawn on two rows, the second taken from the first: the pixels of its
// first span all pass the alpha test, its last pixel (the second span) samples the one clear
// texel column and does not.
std::vector<gpu::Rgba8> drawLinesAgain(bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, 16);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, program);
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF204060, 1.0f, 0);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(kTexWidth, kTexHeight, 1, 0, Format::A1R5G5B5, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (uint32_t y = 0; y < kTexHeight; ++y)
        for (uint32_t x = 0; x < kTexWidth; ++x) {
            const uint16_t texel = uint16_t(x == 0 ? 0x1234 : 0x8000 | (x * 977 + y * 131));
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 2, &texel, 2);
        }
    texture->unlockRect(0);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Clamp));
    d->setRenderState(RenderState::AlphaTestEnable, 1);
    d->setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
    d->setRenderState(RenderState::AlphaRef, 0);
    d->setRenderState(RenderState::LastPixel, 1);
    std::vector<Vertex> lines;
    for (const float y : {5.5f, 9.5f}) {
        lines.push_back(draw.at(10, y, 0xFFFFFFFF, texU(63.5f), texV(2.5f), 0.5f));
        lines.push_back(draw.at(266, y, 0xFFFFFFFF, texU(0.5f), texV(2.5f), 0.5f));
    }
    EXPECT_EQ(draw.draw(PrimitiveType::LineList, lines, 2), gpu::kOk);
    gpu::raster::setExactShortcuts(before);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

}  // namespace sampled_rows_test

TEST(RasterSampledRows, LinesTakenFromEarlierOnesEqualTheGeneralPath) {
    const std::vector<gpu::Rgba8> fast = sampled_rows_test::drawLinesAgain(true);
    const std::vector<gpu::Rgba8> general = sampled_rows_test::drawLinesAgain(false);
    EXPECT_EQ(fast, general);
    const uint32_t w = sampled_rows_test::kWidth;
    // Both rows are drawn, and the same; the last pixel is left clear.
    EXPECT_NE(general[6 * w + 100], general[1 * w + 100]);
    EXPECT_EQ(general[6 * w + 100], general[10 * w + 100]);
    EXPECT_EQ(general[6 * w + 266], general[1 * w + 266]);
}
