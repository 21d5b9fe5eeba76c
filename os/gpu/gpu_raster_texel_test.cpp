// Rectangles whose pixels sample single texels of sampler 0, or the two or four around a point
// half way between them, drawn with programs whose channels follow the sample's: the device
// shades the values of a channel once and gives each pixel its colour from them. The pictures
// equal those of the general path pixel for pixel.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace texel_table_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kWidth = 64, kHeight = 32;

// Each channel of the sample squared, times COLOR0; counts the pixels it shades.
class SquaredSamplePS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override {
        return gpu::varyingBit(gpu::VaryingColor0) | gpu::varyingBit(gpu::VaryingTexCoord0);
    }
    void shade(const gpu::ProgramContext& ctx, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        shaded += span.count;
        for (uint32_t i = 0; i < span.count; ++i) {
            float t[4] = {0, 0, 0, 1};
            ctx.samplers[0]->sample2D(span.values[gpu::VaryingTexCoord0][i][0],
                                      span.values[gpu::VaryingTexCoord0][i][1], 0.0f, t);
            for (int c = 0; c < 4; ++c) colours[i][c] = t[c] * t[c] * span.values[gpu::VaryingColor0][i][c];
        }
    }
    bool readsPosition() const override { return false; }
    bool channelsFollowSampler0(const gpu::ProgramContext&) const override { return true; }
    mutable std::atomic<uint64_t> shaded{0};
};

// The D24S8 words of a depth surface of the target's size.
std::vector<uint32_t> depthWords(gpu::Surface& depth) {
    std::vector<uint32_t> words;
    gpu::LockedRect locked{};
    EXPECT_TRUE(depth.lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t word;
            std::memcpy(&word, static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, 4);
            words.push_back(word);
        }
    EXPECT_TRUE(depth.unlockRect());
    return words;
}

// Noise; with `flat`, runs of 5 to 40 texels of one word between stretches of noise.
std::shared_ptr<gpu::Texture2D> noiseTexture(gpu::Device& d, Format format, uint32_t seed, bool flat = false) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(kWidth, kHeight, 1, 0, format, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t i = 0; i < kWidth * 4; ++i) {
            seed = seed * 1664525u + 1013904223u;
            static_cast<uint8_t*>(locked.bits)[y * uint32_t(locked.pitch) + i] = uint8_t(seed >> 24);
        }
    for (uint32_t y = 0; y < kHeight && flat; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch);
        for (uint32_t x = (y * 7) % 13; x < kWidth;) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t run = 5 + (seed >> 24) % 36;
            for (uint32_t k = 1; k < run && x + k < kWidth; ++k) std::memcpy(row + (x + k) * 4, row + x * 4, 4);
            x += run + (seed >> 16) % 20;
        }
    }
    texture->unlockRect(0);
    return texture;
}

// A quad over the whole target whose samples fall `offset` texels (0 or a half, on each axis)
// from the texel centres; texture and target have the same size.
void drawQuad(Drawer& draw, float offsetX, float offsetY, uint32_t tint, float z) {
    const float x0 = -0.5f + offsetX, y0 = -0.5f + offsetY;
    const float x1 = x0 + float(kWidth), y1 = y0 + float(kHeight);
    const Vertex tl = draw.at(x0, y0, tint, 0, 0, z), tr = draw.at(x1, y0, tint, 1, 0, z);
    const Vertex bl = draw.at(x0, y1, tint, 0, 1, z), br = draw.at(x1, y1, tint, 1, 1, z);
    draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
}

struct TexelCase {
    const char* name;
    std::string_view program;  // a built-in one; empty for SquaredSamplePS
    Format texture;
    float offsetX, offsetY;
    bool alphaTest, depthTest;
    gpu::TextureAddress address;
    // false: the second quad tests depth without writing it, and the first covers only the top
    // left quarter, so that some rows pass the test whole and others in part.
    bool secondWrites = true;
    // Non-zero: both quads are cut to the columns from this one to the last but one, so that
    // rows are of lengths that are no multiple of a vector's pixels.
    int32_t left = 0;
    bool flat = false;  // the texture has runs of one texel (flat areas)
    bool oneGamma = false;  // colour correction: one gamma for every channel (one curve)
};

struct TexelPicture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
    uint64_t shaded = 0;  // by SquaredSamplePS
};

constexpr uint32_t kStencil = 0xA5;

TexelPicture drawCase(const TexelCase& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    auto squared = std::make_shared<SquaredSamplePS>();
    std::shared_ptr<const gpu::PixelProgram> program = squared;
    if (!c.program.empty())
        program = std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), gpu::findPixelProgram(c.program));
    Drawer draw(*d, program);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    // A stencil of high and low bits set, which the draws (stencil off) keep through their depth writes.
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | gpu::ClearStencil, 0xFF204060, 0.75f, kStencil);
    d->setTexture(0, noiseTexture(*d, c.texture, 91, c.flat));
    const gpu::TextureFilter filter = c.offsetX != 0 || c.offsetY != 0 || c.program == gpu::kColourCorrectPS
                                          ? gpu::TextureFilter::Linear
                                          : gpu::TextureFilter::Point;
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(filter));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(c.address));
    // Colour correction: identity matrix, gammas of 2, 1.5 and 1 (inverse powers), or 1.5 for
    // each, full strength; the copy with gamma: 2.2.
    float constants[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0.5f, 0.75f, 1, 0}, {0, 0, 0, 1}};
    if (c.oneGamma) constants[4][0] = constants[4][2] = 0.75f;
    const float gamma[4] = {2.2f, 0, 0, 0};
    if (c.program == gpu::kColourCorrectPS) d->setPixelShaderConstantF(0, &constants[0][0], 6);
    if (c.program == gpu::kCopyGammaPS) d->setPixelShaderConstantF(0, gamma, 1);
    d->setRenderState(RenderState::AlphaTestEnable, c.alphaTest ? 1 : 0);
    d->setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
    d->setRenderState(RenderState::AlphaRef, 0x60);
    d->setRenderState(RenderState::ZEnable, c.depthTest ? 1 : 0);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
    // The left half nearer than the cleared depth; then the whole, behind the left half only.
    d->setRenderState(RenderState::ScissorTestEnable, 1);
    d->setScissorRect(gpu::Rect{c.left, 0, int32_t(kWidth / 2), int32_t(c.secondWrites ? kHeight : kHeight / 2)});
    drawQuad(draw, c.offsetX, c.offsetY, 0xFFE0C0A0, 0.5f);
    d->setRenderState(RenderState::ScissorTestEnable, c.left != 0 ? 1 : 0);
    d->setScissorRect(gpu::Rect{c.left, 0, int32_t(kWidth) - 1, int32_t(kHeight)});
    d->setRenderState(RenderState::ZWriteEnable, c.secondWrites ? 1 : 0);
    drawQuad(draw, c.offsetX, c.offsetY, 0x80FFFFFF, 0.6f);
    gpu::raster::setExactShortcuts(before);
    TexelPicture picture;
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    picture.shaded = squared->shaded;
    // The depth words, whose writes follow the test.
    picture.depths = depthWords(*depth);
    return picture;
}

}  // namespace texel_table_test

using texel_table_test::drawCase;
using texel_table_test::TexelCase;
using texel_table_test::TexelPicture;
using texel_table_test::kWidth;
using texel_table_test::kHeight;
using gpu::Format;

TEST(RasterTexelTable, PicturesEqualTheGeneralPaths) {
    using A = gpu::TextureAddress;
    const TexelCase cases[] = {
        {"squared sample at centres", "", Format::A8R8G8B8, 0, 0, false, false, A::Wrap},
        {"squared sample, alpha test and depth", "", Format::A8R8G8B8, 0, 0, true, true, A::Wrap},
        {"linear texture by halves along x", gpu::kTexturedLinearPS, Format::A8R8G8B8, 0.5f, 0, false, false, A::Clamp},
        {"linear texture by halves along y", gpu::kTexturedLinearPS, Format::X8R8G8B8, 0, 0.5f, true, false, A::Wrap},
        {"linear texture by quarters, depth", gpu::kTexturedLinearPS, Format::A8R8G8B8, 0.5f, 0.5f, true, true, A::Clamp},
        {"linear texture by quarters, wrapped", gpu::kTexturedLinearPS, Format::A8R8G8B8, 0.5f, 0.5f, false, false, A::Wrap},
        {"linear texture by quarters, mirrored", gpu::kTexturedLinearPS, Format::A8R8G8B8, 0.5f, 0.5f, false, true, A::Mirror},
        {"colour correction at centres", gpu::kColourCorrectPS, Format::A8R8G8B8, 0, 0, false, false, A::Clamp},
        {"colour correction by quarters", gpu::kColourCorrectPS, Format::X8R8G8B8, 0.5f, 0.5f, true, false, A::Clamp},
        {"copy with gamma behind depth", gpu::kCopyGammaPS, Format::A8R8G8B8, 0.5f, 0.5f, false, true, A::Clamp},
        {"texture times colour by halves, depth", gpu::kTexturedPS, Format::A8R8G8B8, 0.5f, 0, true, true, A::Wrap},
        {"linear texture at centres, alpha test, depth tested only", gpu::kTexturedLinearPS, Format::A8R8G8B8, 0, 0,
         true, true, A::Clamp, false},
        {"squared sample at centres, alpha test", "", Format::A8R8G8B8, 0, 0, true, false, A::Wrap},
        {"linear texture by quarters, depth tested only", gpu::kTexturedLinearPS, Format::A8R8G8B8, 0.5f, 0.5f, false,
         true, A::Clamp, false},
        {"squared sample, depth tested only", "", Format::X8R8G8B8, 0, 0, false, true, A::Wrap, false},
    };
    for (const TexelCase& c : cases) {
        const TexelPicture fast = drawCase(c, true);
        const TexelPicture general = drawCase(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fast.colours, general.colours);
        EXPECT_EQ(worst, 0) << c.name << " at pixel " << at % kWidth << "," << at / kWidth;
        EXPECT_EQ(fast.depths, general.depths) << c.name;
        size_t stencilKept = 0;
        for (uint32_t word : fast.depths) stencilKept += (word & 0xff) == texel_table_test::kStencil;
        EXPECT_EQ(stencilKept, fast.depths.size()) << c.name;
        // Much of the picture is the texture's, not the clear colour.
        size_t cleared = 0;
        for (const gpu::Rgba8& p : general.colours) cleared += p.r == 0x20 && p.g == 0x40 && p.b == 0x60;
        EXPECT_LT(cleared, general.colours.size() * 3 / 4) << c.name;
    }
}

// Rows of every length, through each row kernel the processor runs (the tables looked up a texel
// at a time, or a vector of texels at a time), equal the general path's.
TEST(RasterTexelTable, RowsOfAnyLengthEqualTheGeneralPathsOnEveryRowKernel) {
    using A = gpu::TextureAddress;
    using P = gpu::raster::GammaRowPath;
    const TexelCase cases[] = {
        {"colour correction at centres", gpu::kColourCorrectPS, Format::A8R8G8B8, 0, 0, false, false, A::Clamp, true, 3},
        {"colour correction at centres, opaque", gpu::kColourCorrectPS, Format::X8R8G8B8, 0, 0, false, false, A::Clamp, true, 5},
        {"colour correction at centres, depth", gpu::kColourCorrectPS, Format::A8R8G8B8, 0, 0, false, true, A::Clamp, false, 1},
        {"copy with gamma at centres", gpu::kCopyGammaPS, Format::A8R8G8B8, 0, 0, false, false, A::Clamp, true, 7},
        {"colour correction at centres, flat areas", gpu::kColourCorrectPS, Format::A8R8G8B8, 0, 0, false, false,
         A::Clamp, true, 3, true},
        {"colour correction at centres, opaque, flat areas", gpu::kColourCorrectPS, Format::X8R8G8B8, 0, 0, false,
         false, A::Clamp, true, 1, true},
        {"colour correction at centres, one curve", gpu::kColourCorrectPS, Format::A8R8G8B8, 0, 0, false, false,
         A::Clamp, true, 3, false, true},
        {"colour correction at centres, opaque, one curve", gpu::kColourCorrectPS, Format::X8R8G8B8, 0, 0, false,
         false, A::Clamp, true, 5, false, true},
    };
    int kernels = 0;
    for (const P path : {P::General, P::Sse2, P::Avx2, P::Avx512}) {
        if (!gpu::raster::forceGammaRowPath(path)) continue;
        ++kernels;
        for (const TexelCase& c : cases) {
            const TexelPicture fast = drawCase(c, true);
            const TexelPicture general = drawCase(c, false);
            const auto [worst, at] = gpu::test::largestDifference(fast.colours, general.colours);
            EXPECT_EQ(worst, 0) << c.name << " (kernel " << int(path) << ") at pixel " << at % kWidth << ","
                                << at / kWidth;
            EXPECT_EQ(fast.depths, general.depths) << c.name;
            // The cut columns keep the clear colour.
            EXPECT_EQ(general.colours[0].r, 0x20) << c.name;
            EXPECT_NE(general.colours[size_t(c.left) + 1].r, 0x20) << c.name;
        }
    }
    gpu::raster::resetGammaRowPath();
    EXPECT_GE(kernels, 1);
}

TEST(RasterTexelTable, ChannelsAreShadedOnceForTheRectangleNotPerPixel) {
    const TexelCase single{"squared sample at centres", "", Format::A8R8G8B8, 0, 0, false, false, gpu::TextureAddress::Wrap};
    const TexelPicture fast = drawCase(single, true);
    const TexelPicture general = drawCase(single, false);
    // The general path shades every pixel drawn: the left half, then the whole.
    EXPECT_EQ(general.shaded, uint64_t(kWidth * kHeight / 2 + kWidth * kHeight));
    // The table shades the 256 single-texel values of each draw.
    EXPECT_EQ(fast.shaded, 2u * 256u);
    EXPECT_EQ(fast.colours, general.colours);
    // Samples a quarter of a texel off take the general path.
    const TexelCase off{"a quarter off", "", Format::A8R8G8B8, 0.25f, 0, false, false, gpu::TextureAddress::Wrap};
    const TexelPicture offFast = drawCase(off, true);
    EXPECT_EQ(offFast.shaded, uint64_t(kWidth * kHeight / 2 + kWidth * kHeight));
    EXPECT_EQ(offFast.colours, drawCase(off, false).colours);
    // So do samples a sixteenth of a texel off: near a centre, but well outside its tolerance.
    const TexelCase near{"a sixteenth off", "", Format::A8R8G8B8, 0.0625f, 0, false, false, gpu::TextureAddress::Wrap};
    const TexelPicture nearFast = drawCase(near, true);
    EXPECT_EQ(nearFast.shaded, uint64_t(kWidth * kHeight / 2 + kWidth * kHeight));
    EXPECT_EQ(nearFast.colours, drawCase(near, false).colours);
}

namespace texel_table_test {

// Where a texture of one value has a texel of another.
enum class Odd { None, Middle, Last, FirstRow };

// A texture of one texel value throughout (X8R8G8B8: its alpha bytes differ, which the texture
// does not hold), but for one texel where `odd` says.
std::shared_ptr<gpu::Texture2D> uniformTexture(gpu::Device& d, Format format, uint32_t width, uint32_t height,
                                               Odd odd = Odd::None) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(width, height, 1, 0, format, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool other = (odd == Odd::Middle && x == width / 2 && y == height / 2) ||
                               (odd == Odd::Last && x == width - 1 && y == height - 1) ||
                               (odd == Odd::FirstRow && x == width / 3 && y == 0);
            const uint32_t word = (other ? 0x80C06021u : 0x80C06020u) ^ (format == Format::X8R8G8B8 ? (x * 7 + y) << 24 : 0u);
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, &word, 4);
        }
    texture->unlockRect(0);
    return texture;
}

struct UniformCase {
    const char* name;
    std::string_view program;
    Format texture;  // Unknown: nothing bound
    uint32_t width, height;
    bool depthAlways;  // else a LessEqual test
    bool flatDepth = false;  // one depth over the quad
    Odd odd = Odd::None;
    bool depthOff = false;  // no depth test at all
};

// A quad over most of the target, scaled from the texture, its depth one plane (changing along
// and across it, or flat), over a cleared target and depth.
TexelPicture drawUniformCase(const UniformCase& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(c.program));
    Drawer draw(*d, program);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF204060, 0.5f, 0);
    if (c.texture != Format::Unknown) d->setTexture(0, uniformTexture(*d, c.texture, c.width, c.height, c.odd));
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    const float gamma[4] = {2.2f, 0, 0, 0};
    d->setPixelShaderConstantF(0, gamma, 1);
    d->setRenderState(RenderState::ZEnable, c.depthOff ? 0 : 1);
    d->setRenderState(RenderState::ZWriteEnable, c.depthOff ? 0 : 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(c.depthAlways ? gpu::Compare::Always : gpu::Compare::LessEqual));
    const float z[4] = {c.flatDepth ? 0.4f : 0.2f, c.flatDepth ? 0.4f : 0.9f, c.flatDepth ? 0.4f : 0.3f,
                        c.flatDepth ? 0.4f : 1.0f};
    const Vertex tl = draw.at(1, 2, 0xFFE0C0A0, 0, 0, z[0]), tr = draw.at(60, 2, 0xFFE0C0A0, 1, 0, z[1]);
    const Vertex bl = draw.at(1, 30, 0xFFE0C0A0, 0, 1, z[2]), br = draw.at(60, 30, 0xFFE0C0A0, 1, 1, z[3]);
    draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    gpu::raster::setExactShortcuts(before);
    TexelPicture picture;
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    picture.depths = depthWords(*depth);
    return picture;
}

}  // namespace texel_table_test

// Every pixel of a draw whose samples all read one texel value (a texture of one value, or
// nothing bound) takes the first pixel's colour, whatever the scale; the depths stay the draw's.
// A texture of one value but for a texel is drawn as any other.
TEST(RasterUniformSamples, PicturesAndDepthsEqualThoseDrawnPixelByPixel) {
    using texel_table_test::UniformCase;
    const UniformCase cases[] = {
        {"copy with gamma, magnified", gpu::kCopyGammaPS, Format::A8R8G8B8, 16, 8, true},
        {"copy with gamma, minified", gpu::kCopyGammaPS, Format::A8R8G8B8, 256, 128, true},
        {"copy with gamma, opaque texels", gpu::kCopyGammaPS, Format::X8R8G8B8, 16, 8, true},
        {"texture times colour", gpu::kTexturedPS, Format::A8R8G8B8, 32, 32, true},
        {"copy with gamma, nothing bound, depth tested", gpu::kCopyGammaPS, Format::Unknown, 0, 0, false},
        {"linear texture, nothing bound, depth tested", gpu::kTexturedLinearPS, Format::Unknown, 0, 0, false},
        {"copy with gamma, nothing bound, one depth", gpu::kCopyGammaPS, Format::Unknown, 0, 0, true, true},
        {"copy with gamma, nothing bound, one depth tested", gpu::kCopyGammaPS, Format::Unknown, 0, 0, false, true},
        {"copy with gamma, no depth test", gpu::kCopyGammaPS, Format::A8R8G8B8, 16, 8, true, false,
         texel_table_test::Odd::None, true},
    };
    // Textures of one value but for a texel, drawn with and without a depth test.
    std::vector<UniformCase> odd;
    for (const auto where : {texel_table_test::Odd::Middle, texel_table_test::Odd::Last, texel_table_test::Odd::FirstRow})
        for (const bool depthOff : {false, true})
            for (const Format format : {Format::A8R8G8B8, Format::X8R8G8B8})
                odd.push_back({"copy with gamma, one texel other", gpu::kCopyGammaPS, format, 16, 8, true, false, where,
                               depthOff});
    for (const UniformCase& c : odd) {
        const TexelPicture fast = texel_table_test::drawUniformCase(c, true);
        EXPECT_EQ(fast.colours, texel_table_test::drawUniformCase(c, false).colours)
            << c.name << " at " << int(c.odd) << (c.depthOff ? ", no depth test" : "") << ", format "
            << uint32_t(c.texture);
    }
    for (const UniformCase& c : cases) {
        const TexelPicture fast = texel_table_test::drawUniformCase(c, true);
        const TexelPicture general = texel_table_test::drawUniformCase(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fast.colours, general.colours);
        EXPECT_EQ(worst, 0) << c.name << " at pixel " << at % kWidth << "," << at / kWidth;
        EXPECT_EQ(fast.depths, general.depths) << c.name;
        // The quad was drawn where it is nearest: its colour, not the clear colour.
        const gpu::Rgba8 near = general.colours[5 * kWidth + 5];
        EXPECT_FALSE(near.r == 0x20 && near.g == 0x40 && near.b == 0x60) << c.name;
    }
}

namespace texel_table_test {

// Two halves copied with gamma behind a depth test, the second with another gamma.
std::vector<gpu::Rgba8> drawTwoGammas(bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kCopyGammaPS));
    Drawer draw(*d, program);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF204060, 1.0f, 0);
    d->setTexture(0, noiseTexture(*d, Format::A8R8G8B8, 17));
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
    d->setRenderState(RenderState::ScissorTestEnable, 1);
    for (const float g : {2.2f, 0.6f}) {
        const float gamma[4] = {g, 0, 0, 0};
        d->setPixelShaderConstantF(0, gamma, 1);
        const int32_t left = g > 1.0f ? 0 : int32_t(kWidth / 2);
        d->setScissorRect(gpu::Rect{left, 0, left + int32_t(kWidth / 2), int32_t(kHeight)});
        drawQuad(draw, 0.5f, 0.5f, 0xFFFFFFFF, 0.5f);
    }
    gpu::raster::setExactShortcuts(before);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

}  // namespace texel_table_test

// The words shaded for one draw serve the next only while its constants are the same.
TEST(RasterTexelTable, EachDrawTakesTheWordsOfItsOwnConstants) {
    const std::vector<gpu::Rgba8> fast = texel_table_test::drawTwoGammas(true);
    const std::vector<gpu::Rgba8> general = texel_table_test::drawTwoGammas(false);
    const auto [worst, at] = gpu::test::largestDifference(fast, general);
    EXPECT_EQ(worst, 0) << "at pixel " << at % kWidth << "," << at / kWidth;
    // The two gammas give the two halves different pictures of the same texels.
    EXPECT_NE(general[4 * kWidth + 3], general[4 * kWidth + 3 + kWidth / 2]);
}

namespace texel_table_test {

// A texture whose rows repeat in threes (as a picture scaled up by lines does); some texels'
// alpha falls below the alpha test's reference.
std::shared_ptr<gpu::Texture2D> repeatedRowsTexture(gpu::Device& d, Format format, uint32_t seed) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(kWidth, kHeight, 1, 0, format, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    auto* bits = static_cast<uint8_t*>(locked.bits);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t i = 0; i < kWidth * 4; ++i) {
            if (y % 3 != 0) {
                bits[y * uint32_t(locked.pitch) + i] = bits[(y - 1) * uint32_t(locked.pitch) + i];
                continue;
            }
            seed = seed * 1664525u + 1013904223u;
            bits[y * uint32_t(locked.pitch) + i] = uint8_t(seed >> 24);
        }
    // Every third row repeats the row before but for one texel, at a column that moves from row
    // to row: such rows repeat in part.
    for (uint32_t y = 2; y < kHeight; y += 3) bits[y * uint32_t(locked.pitch) + (y * 11) % kWidth * 4 + 1] ^= 0x5A;
    texture->unlockRect(0);
    return texture;
}

// Texels (x, y) of a texture made new: the texture's content changes.
void scribble(gpu::Texture2D& texture, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t word) {
    gpu::LockedRect locked{};
    ASSERT_TRUE(texture.lockRect(0, &locked, nullptr));
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4, &word, 4);
    texture.unlockRect(0);
}

struct Step {
    const char* what;
    std::string_view program;
    float offset;  // of the samples from the texel centres, along both axes
    float z;
    gpu::Compare depthFunc;
    bool alphaTest;
    uint32_t clear;  // the target's colour before the draw (0: as the step before left it)
    bool changeTexture = false;  // new texels in the texture before the draw
    bool noiseUnder = false;     // a picture of noise drawn under it, rows unlike each other
    bool withoutDepth = false;   // drawn with the depth test off
};

// One device drawing the steps in turn, one texture for all: the target after each.
std::vector<std::vector<gpu::Rgba8>> drawSteps(const Step* steps, size_t count, bool repeatedRows, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF204060, 0.75f, 0);
    auto texture = repeatedRows ? repeatedRowsTexture(*d, Format::A8R8G8B8, 5) : noiseTexture(*d, Format::A8R8G8B8, 23);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Clamp));
    const float constants[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
    d->setPixelShaderConstantF(0, &constants[0][0], 6);
    d->setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
    d->setRenderState(RenderState::AlphaRef, 0x60);
    d->setRenderState(RenderState::ZEnable, 1);
    {
        // Stored depths of two values: 0.5 on the left half, 0.75 on the right.
        std::shared_ptr<const gpu::PixelProgram> plain(std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kTexturedPS));
        Drawer draw(*d, plain);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ScissorTestEnable, 1);
        d->setScissorRect(gpu::Rect{0, 0, int32_t(kWidth / 2), int32_t(kHeight)});
        drawQuad(draw, 0, 0, 0xFF808080, 0.5f);
        d->setRenderState(RenderState::ScissorTestEnable, 0);
    }
    d->setRenderState(RenderState::ZWriteEnable, 0);
    std::vector<std::vector<gpu::Rgba8>> pictures;
    for (size_t i = 0; i < count; ++i) {
        const Step& s = steps[i];
        std::shared_ptr<const gpu::PixelProgram> program(std::shared_ptr<void>(), gpu::findPixelProgram(s.program));
        Drawer draw(*d, program);
        if (s.clear) d->clear(0, nullptr, gpu::ClearTarget, s.clear, 1.0f, 0);
        if (s.changeTexture) scribble(*texture, 3, 2, 20, 9, 0xF0112233u);
        if (s.noiseUnder) {
            d->setTexture(0, noiseTexture(*d, Format::A8R8G8B8, 77));
            d->setRenderState(RenderState::AlphaTestEnable, 0);
            d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::Always));
            drawQuad(draw, 0, 0, 0xFFFFFFFF, 0.0f);
            d->setTexture(0, texture);
        }
        const auto filter = s.offset != 0 ? gpu::TextureFilter::Linear : gpu::TextureFilter::Point;
        for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
            d->setSamplerState(0, type, uint32_t(filter));
        d->setRenderState(RenderState::AlphaTestEnable, s.alphaTest ? 1 : 0);
        d->setRenderState(RenderState::ZFunc, uint32_t(s.depthFunc));
        d->setRenderState(RenderState::ZEnable, s.withoutDepth ? 0 : 1);
        drawQuad(draw, s.offset, s.offset, 0xFFFFFFFF, s.z);
        d->setRenderState(RenderState::ZEnable, 1);
        pictures.push_back(gpu::test::pixelsOf(*d->getBackBuffer()));
    }
    gpu::raster::setExactShortcuts(before);
    return pictures;
}

void expectStepsEqualTheGeneralPaths(const Step* steps, size_t count, bool repeatedRows) {
    const auto fast = drawSteps(steps, count, repeatedRows, true);
    const auto general = drawSteps(steps, count, repeatedRows, false);
    ASSERT_EQ(fast.size(), count);
    ASSERT_EQ(general.size(), count);
    for (size_t i = 0; i < count; ++i) {
        const auto [worst, at] = gpu::test::largestDifference(fast[i], general[i]);
        EXPECT_EQ(worst, 0) << steps[i].what << " at pixel " << at % kWidth << "," << at / kWidth;
    }
}

}  // namespace texel_table_test

// A rectangle read by halves between texels keeps its words for its next draw: drawn again over
// another picture, after its texture changes, with other words, and behind depth tests that
// every stored depth passes or that some fail, each picture is the general path's.
TEST(RasterTexelTable, RectanglesDrawnAgainEqualTheGeneralPaths) {
    using texel_table_test::Step;
    using C = gpu::Compare;
    const Step steps[] = {
        {"first draw, depth nearest", gpu::kTexturedLinearPS, 0.5f, 0.0f, C::LessEqual, true, 0},
        {"again over another picture", gpu::kTexturedLinearPS, 0.5f, 0.0f, C::LessEqual, true, 0xFF605040},
        {"again, the texture changed", gpu::kTexturedLinearPS, 0.5f, 0.0f, C::LessEqual, true, 0xFF605040, true},
        {"other words, same texels", gpu::kCopyGammaPS, 0.5f, 0.0f, C::LessEqual, true, 0xFF605040},
        {"the first words again", gpu::kTexturedLinearPS, 0.5f, 0.0f, C::LessEqual, true, 0xFF605040},
        {"behind the left half", gpu::kTexturedLinearPS, 0.5f, 0.6f, C::LessEqual, true, 0xFF102030},
        {"depth farthest, greater or equal", gpu::kTexturedLinearPS, 0.5f, 1.0f, C::GreaterEqual, false, 0xFF102030},
        {"depth always", gpu::kTexturedLinearPS, 0.5f, 0.6f, C::Always, false, 0xFF102030},
        {"depth never", gpu::kTexturedLinearPS, 0.5f, 0.0f, C::Never, false, 0xFF302010},
        {"without the alpha test", gpu::kTexturedLinearPS, 0.5f, 0.0f, C::LessEqual, false, 0xFF302010},
    };
    texel_table_test::expectStepsEqualTheGeneralPaths(steps, std::size(steps), false);
    // The changed texels show in the picture drawn after the change, the others stay.
    const auto fast = texel_table_test::drawSteps(steps, 3, false, true);
    EXPECT_NE(fast[1][5 * kWidth + 10], fast[2][5 * kWidth + 10]);
    EXPECT_EQ(fast[1][20 * kWidth + 40], fast[2][20 * kWidth + 40]);
}

// Rows read at texel centres whose texels repeat the row before, whole or in part, and copies
// whose words are the texels themselves, equal the general path's rows: with the alpha test rejecting some pixels,
// behind depth, and after the texture changes.
TEST(RasterTexelTable, RepeatedRowsAndPlainCopiesEqualTheGeneralPaths) {
    using texel_table_test::Step;
    using C = gpu::Compare;
    const Step steps[] = {
        {"colour correction", gpu::kColourCorrectPS, 0, 0.0f, C::LessEqual, false, 0},
        {"colour correction, alpha test", gpu::kColourCorrectPS, 0, 0.0f, C::LessEqual, true, 0xFF605040},
        {"colour correction, alpha test over noise", gpu::kColourCorrectPS, 0, 0.0f, C::LessEqual, true, 0, false, true},
        {"colour correction behind the left half", gpu::kColourCorrectPS, 0, 0.6f, C::LessEqual, false, 0xFF605040},
        {"plain copy", gpu::kTexturedPS, 0, 0.0f, C::Always, false, 0xFF102030},
        {"plain copy, alpha test", gpu::kTexturedPS, 0, 0.0f, C::Always, true, 0xFF102030},
        {"plain copy, the texture changed", gpu::kTexturedPS, 0, 0.0f, C::Always, false, 0xFF102030, true},
        {"colour correction, the texture changed", gpu::kColourCorrectPS, 0, 0.0f, C::Always, false, 0xFF302010},
        {"colour correction without depth", gpu::kColourCorrectPS, 0, 0.0f, C::Always, false, 0xFF405060, false, false, true},
        {"colour correction without depth, the texture changed", gpu::kColourCorrectPS, 0, 0.0f, C::Always, false,
         0xFF405060, true, false, true},
    };
    texel_table_test::expectStepsEqualTheGeneralPaths(steps, std::size(steps), true);
}

namespace texel_table_test {

// Quads at texel centres drawn in turn through the programs of `order` (0: the squared sample,
// 1 and 2: the colour correction with two sets of constants), each over the picture before: the
// target after each, and how many values the squared program shaded.
std::vector<std::vector<gpu::Rgba8>> drawInTurn(const std::vector<int>& order, bool shortcuts, uint64_t* squaredShaded) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    auto squared = std::make_shared<SquaredSamplePS>();
    const std::shared_ptr<const gpu::PixelProgram> correction(std::shared_ptr<void>(),
                                                              gpu::findPixelProgram(gpu::kColourCorrectPS));
    // The squared sample's draws with constants of their own (every constant is part of what
    // the words are kept by); the correction's: identity matrices, full strength, gammas of 2,
    // 1.5 and 1, then of 1, 0.5 and 0.8.
    const float constants[3][6][4] = {
        {},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0.5f, 0.75f, 1, 0}, {0, 0, 0, 1}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {1, 2, 1.25f, 0}, {0, 0, 0, 1}}};
    d->setTexture(0, noiseTexture(*d, Format::A8R8G8B8, 41));
    d->clear(0, nullptr, gpu::ClearTarget, 0xFF204060, 1.0f, 0);
    std::vector<std::vector<gpu::Rgba8>> pictures;
    for (const int k : order) {
        Drawer draw(*d, k == 0 ? std::shared_ptr<const gpu::PixelProgram>(squared) : correction);
        d->setPixelShaderConstantF(0, &constants[k][0][0], 6);
        drawQuad(draw, 0, 0, 0xFFC0A080, 0.5f);
        pictures.push_back(gpu::test::pixelsOf(*d->getBackBuffer()));
    }
    gpu::raster::setExactShortcuts(before);
    *squaredShaded = squared->shaded;
    return pictures;
}

}  // namespace texel_table_test

// A frame's draws alternate between programs: the words shaded for the program before the last
// serve its next draw too, and every picture is the general path's, whichever program comes
// back.
TEST(RasterTexelTable, DrawsAlternatingBetweenProgramsKeepTheWordsOfBoth) {
    const std::vector<int> order = {0, 1, 0, 1, 0, 2, 1, 0, 2, 0, 1, 2, 2, 0};
    uint64_t fastShaded = 0, generalShaded = 0;
    const auto fast = texel_table_test::drawInTurn(order, true, &fastShaded);
    const auto general = texel_table_test::drawInTurn(order, false, &generalShaded);
    ASSERT_EQ(fast.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const auto [worst, at] = gpu::test::largestDifference(fast[i], general[i]);
        EXPECT_EQ(worst, 0) << "draw " << i << " at pixel " << at % kWidth << "," << at / kWidth;
    }
    // The general path shades every pixel of its six squared draws; the table shades the 256
    // single-texel values when the squared program's words are not among the two kept: at its
    // first draw and after two other programs in a row (draws 7 and 13).
    EXPECT_EQ(generalShaded, uint64_t(6) * kWidth * kHeight);
    EXPECT_EQ(fastShaded, 3u * 256u);
}

// A translucent box of one colour over a picture (an overlay darkening the game behind it): the
// vertex colour is the same at every corner, so the program shades its first pixel only, a
// texture left bound from the draw before or not; each target word met is blended once and its
// result taken again for the same word. The picture is the general path's, depth tested or not,
// with the target's sRGB writes on or off.
namespace flat_box_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;
using texel_table_test::depthWords;
using texel_table_test::drawQuad;
using texel_table_test::noiseTexture;

// The vertex colour, counting the pixels it shades.
class CountedColourPS final : public gpu::PixelProgram {
public:
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingColor0); }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        shaded += span.count;
        std::memcpy(colours, span.values[gpu::VaryingColor0], span.count * sizeof(float[4]));
    }
    bool readsPosition() const override { return false; }
    bool channelsFollowSampler0(const gpu::ProgramContext&) const override { return true; }
    mutable std::atomic<uint64_t> shaded{0};
};

// A one-colour box's states from a case's depth test, depth writes, comparison, blend and sRGB
// writes, with no texture bound.
template <class Case>
void setBoxStates(gpu::Device& d, const Case& c) {
    d.setTexture(0, nullptr);
    d.setRenderState(RenderState::ZEnable, c.depthTest ? 1 : 0);
    d.setRenderState(RenderState::ZWriteEnable, c.depthWrite ? 1 : 0);
    d.setRenderState(RenderState::ZFunc, uint32_t(c.func));
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, uint32_t(c.src));
    d.setRenderState(RenderState::DestBlend, uint32_t(c.dst));
    d.setRenderState(RenderState::SrgbWriteEnable, c.srgb ? 1 : 0);
}

struct Picture {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
    uint64_t shaded = 0;
};

Picture drawBox(bool shortcuts, bool textureBound, bool depthTest, bool srgb) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF204060, 0.75f, 0);
    // The picture: flat runs between noise, its left half nearer than the box.
    {
        Drawer picture(*d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                                    gpu::findPixelProgram(gpu::kTexturedPS)));
        d->setTexture(0, noiseTexture(*d, Format::A8R8G8B8, 17, true));
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
        d->setRenderState(RenderState::ScissorTestEnable, 1);
        d->setScissorRect(gpu::Rect{0, 0, int32_t(kWidth / 2), int32_t(kHeight)});
        drawQuad(picture, 0, 0, 0xFFFFFFFF, 0.4f);
        d->setScissorRect(gpu::Rect{int32_t(kWidth / 2), 0, int32_t(kWidth), int32_t(kHeight)});
        drawQuad(picture, 0, 0, 0xFFFFFFFF, 0.75f);
        d->setRenderState(RenderState::ScissorTestEnable, 0);
    }
    auto counted = std::make_shared<CountedColourPS>();
    Drawer box(*d, counted);
    if (!textureBound) d->setTexture(0, nullptr);
    d->setRenderState(RenderState::ZEnable, depthTest ? 1 : 0);
    d->setRenderState(RenderState::ZWriteEnable, 0);
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(gpu::Blend::InvSrcAlpha));
    d->setRenderState(RenderState::SrgbWriteEnable, srgb ? 1 : 0);
    // The box stands out of the target on every side, as the overlay's centre box does.
    const Vertex tl = box.at(-8, -4, 0xA0000000, 0, 0, 0.5f), tr = box.at(kWidth + 8, -4, 0xA0000000, 0, 0, 0.5f);
    const Vertex bl = box.at(-8, kHeight + 4, 0xA0000000, 0, 0, 0.5f);
    const Vertex br = box.at(kWidth + 8, kHeight + 4, 0xA0000000, 0, 0, 0.5f);
    box.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    gpu::raster::setExactShortcuts(before);
    return Picture{gpu::test::pixelsOf(*d->getBackBuffer()), depthWords(*depth), counted->shaded};
}

}  // namespace flat_box_test

TEST(RasterFlatBox, ATranslucentBoxShadesOnePixelAndBlendsAsThePixelPathDoes) {
    for (const bool textureBound : {true, false})
        for (const bool depthTest : {true, false})
            for (const bool srgb : {false, true}) {
                SCOPED_TRACE(std::string(textureBound ? "texture bound" : "no texture") +
                             (depthTest ? ", depth tested" : "") + (srgb ? ", sRGB writes" : ""));
                const flat_box_test::Picture general = flat_box_test::drawBox(false, textureBound, depthTest, srgb);
                const flat_box_test::Picture fast = flat_box_test::drawBox(true, textureBound, depthTest, srgb);
                EXPECT_EQ(general.shaded, uint64_t(kWidth) * kHeight);
                // Its first pixel, shaded again for the rest.
                EXPECT_LE(fast.shaded, 2u);
                EXPECT_TRUE(fast.colours == general.colours);
                EXPECT_TRUE(fast.depths == general.depths);
            }
}

// A box of one colour drawn with no channel of the target written (the depth pass of a
// picture drawn twice) leaves every byte of the target as it was, X8R8G8B8's unused byte too,
// whatever its blend, and writes the depths the general path writes.
namespace no_channel_box_test {

using gpu::Blend;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

struct Case {
    const char* name;
    Format target;
    Blend src, dst;
    bool depthTest, srgb;
};

struct Picture {
    std::vector<uint8_t> before, after;  // the target's bytes
    std::vector<uint32_t> depths;
};

std::vector<uint8_t> targetBytes(gpu::Surface& s) {
    std::vector<uint8_t> bytes;
    gpu::LockedRect locked{};
    EXPECT_TRUE(s.lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < s.height(); ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
        bytes.insert(bytes.end(), row, row + size_t(s.width()) * 4);
    }
    EXPECT_TRUE(s.unlockRect());
    return bytes;
}

Picture drawBox(const Case& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kWidth, kHeight, c.target);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearZBuffer, 0, 0.75f, 0);
    gpu::test::fillWithNoise(*d->getBackBuffer(), 61);
    Picture picture;
    picture.before = targetBytes(*d->getBackBuffer());
    Drawer box(*d, std::make_shared<flat_box_test::CountedColourPS>());
    d->setTexture(0, nullptr);
    d->setRenderState(RenderState::ZEnable, c.depthTest ? 1 : 0);
    d->setRenderState(RenderState::ZWriteEnable, 1);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::LessEqual));
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(c.src));
    d->setRenderState(RenderState::DestBlend, uint32_t(c.dst));
    d->setRenderState(RenderState::SrgbWriteEnable, c.srgb ? 1 : 0);
    d->setRenderState(RenderState::ColorWriteEnable, 0);
    const Vertex tl = box.at(3, 2, 0xA0402010, 0, 0, 0.5f), tr = box.at(kWidth - 5, 2, 0xA0402010, 0, 0, 0.5f);
    const Vertex bl = box.at(3, kHeight - 1, 0xA0402010, 0, 0, 0.5f);
    const Vertex br = box.at(kWidth - 5, kHeight - 1, 0xA0402010, 0, 0, 0.5f);
    box.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    gpu::raster::setExactShortcuts(before);
    picture.after = targetBytes(*d->getBackBuffer());
    picture.depths = texel_table_test::depthWords(*depth);
    return picture;
}

}  // namespace no_channel_box_test

TEST(RasterFlatBox, BoxesWritingNoChannelLeaveEveryByteOfTheTarget) {
    using gpu::Blend;
    using gpu::Format;
    const no_channel_box_test::Case cases[] = {
        {"source over into X8R8G8B8, no depth test", Format::X8R8G8B8, Blend::SrcAlpha, Blend::InvSrcAlpha, false, false},
        {"source over into X8R8G8B8, depth tested", Format::X8R8G8B8, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false},
        {"added into X8R8G8B8, sRGB writes", Format::X8R8G8B8, Blend::One, Blend::One, false, true},
        {"source over into A8R8G8B8, depth tested", Format::A8R8G8B8, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const no_channel_box_test::Picture general = no_channel_box_test::drawBox(c, false);
        const no_channel_box_test::Picture fast = no_channel_box_test::drawBox(c, true);
        EXPECT_TRUE(general.after == general.before);
        EXPECT_TRUE(fast.after == fast.before);
        EXPECT_TRUE(fast.depths == general.depths);
        // The depth test passed under the box and wrote its depth there.
        if (c.depthTest) {
            EXPECT_EQ(general.depths[10 * kWidth + 10] >> 8, gpu::raster::quantiseDepth(0.5f, true));
        }
    }
}

// Large translucent boxes (the network error's box over the whole game) take their bytes eight
// pixels a step where each channel's blend is a line in the target's byte: the same words as the
// pixel path for every blend of one colour, depth test and depth write, and a blend whose
// results are no line (sRGB writes) keeps the table.
namespace large_box_test {

using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;
using texel_table_test::depthWords;
using texel_table_test::drawQuad;
using texel_table_test::noiseTexture;

constexpr uint32_t kW = 256, kH = 96;

struct Case {
    const char* name;
    uint32_t colour;
    gpu::Blend src, dst;
    bool depthTest, depthWrite;
    gpu::Compare func;
    bool srgb;
    float z = 0.5f;
};

flat_box_test::Picture drawLargeBox(bool shortcuts, const Case& c) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF204060, 0.5f, 0);
    {
        // The picture: noise stretched over the target, its left third nearer than the box, its
        // middle third as near, the rest behind it.
        Drawer picture(*d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                                    gpu::findPixelProgram(gpu::kTexturedPS)));
        d->setTexture(0, texel_table_test::noiseTexture(*d, Format::A8R8G8B8, 29));
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::Always));
        d->setRenderState(RenderState::ScissorTestEnable, 1);
        const float zs[3] = {0.25f, 0.5f, 0.75f};
        for (int third = 0; third < 3; ++third) {
            d->setScissorRect(gpu::Rect{int32_t(kW / 3 * third), 0, third == 2 ? int32_t(kW) : int32_t(kW / 3 * (third + 1)),
                                        int32_t(kH)});
            const Vertex tl = picture.at(-0.5f, -0.5f, 0xFFFFFFFF, 0, 0, zs[third]);
            const Vertex tr = picture.at(kW - 0.5f, -0.5f, 0xFFFFFFFF, 1, 0, zs[third]);
            const Vertex bl = picture.at(-0.5f, kH - 0.5f, 0xFFFFFFFF, 0, 1, zs[third]);
            const Vertex br = picture.at(kW - 0.5f, kH - 0.5f, 0xFFFFFFFF, 1, 1, zs[third]);
            picture.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
        }
        d->setRenderState(RenderState::ScissorTestEnable, 0);
    }
    auto counted = std::make_shared<flat_box_test::CountedColourPS>();
    Drawer box(*d, counted);
    flat_box_test::setBoxStates(*d, c);
    // A box a few pixels inside the target, its first column off the eight-pixel steps; the
    // same box again (the blend's lines as found for the first), then one of another alpha.
    const float x0 = 3, y0 = 2, x1 = kW - 2, y1 = kH - 1;
    for (const uint32_t colour : {c.colour, c.colour, c.colour ^ 0x40000000u}) {
        const Vertex tl = box.at(x0, y0, colour, 0, 0, c.z), tr = box.at(x1, y0, colour, 0, 0, c.z);
        const Vertex bl = box.at(x0, y1, colour, 0, 0, c.z), br = box.at(x1, y1, colour, 0, 0, c.z);
        box.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    }
    gpu::raster::setExactShortcuts(before);
    return flat_box_test::Picture{gpu::test::pixelsOf(*d->getBackBuffer()), texel_table_test::depthWords(*depth),
                                  counted->shaded};
}

}  // namespace large_box_test

TEST(RasterFlatBox, ALargeBoxBlendsEveryByteAsThePixelPathDoes) {
    using gpu::Blend;
    using gpu::Compare;
    const large_box_test::Case cases[] = {
        {"dark box, source over", 0xA0000000, Blend::SrcAlpha, Blend::InvSrcAlpha, false, false, Compare::Always, false},
        {"tinted box, source over, depth less", 0x80FF8040, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false,
         Compare::Less, false},
        {"added colour, held at white", 0xFF405060, Blend::One, Blend::One, true, false, Compare::LessEqual, false},
        {"multiplied by its colour, depth written", 0xFF80C040, Blend::Zero, Blend::SrcColor, true, true,
         Compare::LessEqual, false},
        {"inverted target, greater", 0xFFFFFFFF, Blend::InvDestColor, Blend::Zero, true, true, Compare::Greater, false},
        {"equal depth only", 0x60FFFFFF, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false, Compare::Equal, false},
        {"never", 0x60FFFFFF, Blend::SrcAlpha, Blend::InvSrcAlpha, true, true, Compare::Never, false},
        {"nearest depth, less or equal", 0xA0000000, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false,
         Compare::LessEqual, false, 0.0f},
        {"farthest depth, greater or equal", 0xA0204080, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false,
         Compare::GreaterEqual, false, 1.0f},
        {"nearest depth, less", 0xA0000000, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false, Compare::Less, false,
         0.0f},
        {"sRGB writes", 0xA0102030, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false, Compare::Less, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const flat_box_test::Picture general = large_box_test::drawLargeBox(false, c);
        const flat_box_test::Picture fast = large_box_test::drawLargeBox(true, c);
        EXPECT_GT(general.shaded, 3u * 16384u);
        EXPECT_LE(fast.shaded, 6u);
        EXPECT_TRUE(fast.colours == general.colours);
        EXPECT_TRUE(fast.depths == general.depths);
    }
}

// The blends of one colour that boxes take are lines in the target's byte, which large boxes
// blend eight pixels a step: for source over at alphas from clear to opaque, dark and tinted,
// added colours held at white, a colour multiplied and the target turned over, every channel's
// 256 results of the pixel path lie on a line the box rows compute. sRGB writes are no line.
TEST(RasterFlatBox, OneColourBlendsAreLinesTheBoxRowsCompute) {
    using gpu::Blend;
    using gpu::PrimitiveType;
    using gpu::RenderState;
    using gpu::test::Drawer;
    struct Case {
        std::string name;
        uint32_t colour;
        Blend src, dst;
        bool srgb;
    };
    std::vector<Case> cases = {
        {"the card overlay's dark box", 0xA0000000, Blend::SrcAlpha, Blend::InvSrcAlpha, false},
        {"added colour", 0xFF405060, Blend::One, Blend::One, false},
        {"multiplied by its colour", 0xFF80C040, Blend::Zero, Blend::SrcColor, false},
        {"target turned over", 0xFFFFFFFF, Blend::InvDestColor, Blend::Zero, false},
        {"sRGB writes", 0xA0102030, Blend::SrcAlpha, Blend::InvSrcAlpha, true},
    };
    for (uint32_t alpha = 0; alpha < 256; alpha += 15) {
        cases.push_back({"dark, alpha " + std::to_string(alpha), alpha << 24, Blend::SrcAlpha, Blend::InvSrcAlpha, false});
        cases.push_back({"tinted, alpha " + std::to_string(alpha), alpha << 24 | 0xFF8040, Blend::SrcAlpha,
                         Blend::InvSrcAlpha, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixel path's result for every byte: pixel v of the target holds v in each channel.
        const bool before = gpu::raster::setExactShortcuts(false);
        auto d = gpu::test::makeDevice(256, 1);
        gpu::Surface& target = *d->getBackBuffer();
        gpu::LockedRect lr{};
        ASSERT_TRUE(target.lockRect(&lr, nullptr));
        for (uint32_t v = 0; v < 256; ++v) std::memset(static_cast<uint8_t*>(lr.bits) + 4 * v, int(v), 4);
        target.unlockRect();
        Drawer box(*d, std::make_shared<flat_box_test::CountedColourPS>());
        d->setRenderState(RenderState::AlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlend, uint32_t(c.src));
        d->setRenderState(RenderState::DestBlend, uint32_t(c.dst));
        d->setRenderState(RenderState::SrgbWriteEnable, c.srgb ? 1 : 0);
        box.draw(PrimitiveType::TriangleStrip,
                 {box.at(-1, -1, c.colour), box.at(257, -1, c.colour), box.at(-1, 2, c.colour), box.at(257, 2, c.colour)},
                 2);
        gpu::raster::setExactShortcuts(before);
        const std::vector<gpu::Rgba8> out = gpu::test::pixelsOf(target);
        ASSERT_EQ(out.size(), 256u);
        // Red, green, blue, then alpha (which sRGB writes leave linear).
        bool line[4] = {};
        for (int channel = 0; channel < 4; ++channel) {
            uint8_t bytes[256];
            for (uint32_t v = 0; v < 256; ++v) {
                const gpu::Rgba8 p = out[v];
                bytes[v] = channel == 0 ? p.r : channel == 1 ? p.g : channel == 2 ? p.b : p.a;
            }
            gpu::raster::ByteLine found;
            line[channel] = gpu::raster::fitByteLine(bytes, &found);
            if (!line[channel]) continue;
            for (uint32_t v = 0; v < 256; ++v)
                ASSERT_EQ(gpu::raster::onByteLine(found, v), bytes[v]) << "channel " << channel << ", byte " << v;
        }
        EXPECT_EQ(line[0] + line[1] + line[2], c.srgb ? 0 : 3);
        EXPECT_TRUE(line[3]);
    }
}

// Translucent boxes of one colour at odd places over a picture of noise at three depths: over
// the whole target and past its edges (a box the device splits between its two threads, each
// taking its own windows of rows), rows and columns not a multiple of eight or sixteen pixels,
// boxes one pixel wide or high, a box at the target's right and bottom edges, a single pixel.
// The words, the depths and the pixels an occlusion query counts are the general path's on one
// thread, through each row path the processor runs (byte permutes, 16-bit lines, the table), for
// a box no stored depth stops (the overlay's), one the depth test stops in part, one writing
// depth, one without a depth test, a tinted one (each channel its own blend) and one of sRGB
// writes (no line); and two boxes of two colours in one draw.
namespace odd_box_test {

using gpu::Blend;
using gpu::Compare;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kW = 645, kH = 419;

struct Box {
    float x0, y0, x1, y1;
};
constexpr Box kBoxes[] = {
    {-9, -5, kW + 7, kH + 3},       // the whole target and past it
    {3, 1, kW - 5, kH - 2},         // rows of 637 pixels from the fourth on
    {100, 0, 101, kH},              // one column
    {0, 200, kW, 201},              // one row
    {37, 60, 38, 61},               // one pixel
    {kW - 17, kH - 5, kW, kH},      // at the right and bottom edges
    {250, 90, 250 + 23, 90 + 129},  // 23 wide
};

struct Case {
    const char* name;
    uint32_t colour;
    Blend src, dst;
    bool depthTest, depthWrite;
    Compare func;
    float z;
    bool srgb = false;
};

struct Picture {
    std::vector<gpu::Rgba8> colours, under;  // after the boxes, before them
    std::vector<uint32_t> depths;
    uint32_t passed = 0;
    uint64_t splitDraws = 0;
};

std::vector<uint32_t> depthWords(gpu::Surface& depth) {
    std::vector<uint32_t> words(size_t(kW) * kH);
    gpu::LockedRect locked{};
    EXPECT_TRUE(depth.lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(words.data() + size_t(y) * kW,
                    static_cast<const uint8_t*>(locked.bits) + y * uint32_t(locked.pitch),
                    size_t(kW) * 4);
    EXPECT_TRUE(depth.unlockRect());
    return words;
}

// The general path on one thread (shortcuts false) or the device's own paths, both threads.
Picture drawBoxes(const Case& c, bool shortcuts) {
    const bool shortcutsBefore = gpu::raster::setExactShortcuts(shortcuts);
    const bool splitBefore = gpu::raster::setSplitRows(shortcuts);
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF204060, 1.0f, 0);
    {
        // Noise in every byte (none of the picture's own runs), its columns in three bands of
        // depth: nearer than the boxes, as near, behind them.
        gpu::Surface& target = *d->getBackBuffer();
        gpu::LockedRect lr{};
        EXPECT_TRUE(target.lockRect(&lr, nullptr));
        uint32_t seed = 99;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t i = 0; i < kW * 4; ++i) {
                seed = seed * 1664525u + 1013904223u;
                static_cast<uint8_t*>(lr.bits)[y * uint32_t(lr.pitch) + i] = uint8_t(seed >> 24);
            }
        EXPECT_TRUE(target.unlockRect());
        Drawer bands(*d);
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(Compare::Always));
        d->setRenderState(RenderState::ColorWriteEnable, 0);
        const float zs[3] = {0.25f, 0.5f, 0.75f};
        for (int band = 0; band < 3; ++band) {
            const float x0 = float(kW / 3 * uint32_t(band)) - 0.5f,
                        x1 = band == 2 ? kW - 0.5f : x0 + float(kW / 3);
            bands.draw(PrimitiveType::TriangleStrip,
                       {bands.at(x0, -0.5f, 0xFFFFFFFF, 0, 0, zs[band]),
                        bands.at(x1, -0.5f, 0xFFFFFFFF, 0, 0, zs[band]),
                        bands.at(x0, kH - 0.5f, 0xFFFFFFFF, 0, 0, zs[band]),
                        bands.at(x1, kH - 0.5f, 0xFFFFFFFF, 0, 0, zs[band])},
                       2);
        }
        d->setRenderState(RenderState::ColorWriteEnable, 0xF);
    }
    Picture picture;
    picture.under = gpu::test::pixelsOf(*d->getBackBuffer());
    Drawer box(*d, std::make_shared<flat_box_test::CountedColourPS>());
    flat_box_test::setBoxStates(*d, c);
    std::shared_ptr<gpu::Query> query;
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
    query->issue(gpu::IssueBegin);
    // Each box a draw of its own, its colour a little changed from the box before.
    uint32_t colour = c.colour;
    for (const Box& b : kBoxes) {
        box.draw(PrimitiveType::TriangleStrip,
                 {box.at(b.x0, b.y0, colour, 0, 0, c.z), box.at(b.x1, b.y0, colour, 0, 0, c.z),
                  box.at(b.x0, b.y1, colour, 0, 0, c.z), box.at(b.x1, b.y1, colour, 0, 0, c.z)},
                 2);
        colour += 0x03010101u;
    }
    // Two boxes of two colours in one draw, the first over the whole target.
    {
        std::vector<Vertex> two;
        for (const Box& b : {kBoxes[0], kBoxes[6]}) {
            const Vertex tl = box.at(b.x0, b.y0, colour, 0, 0, c.z),
                         tr = box.at(b.x1, b.y0, colour, 0, 0, c.z);
            const Vertex bl = box.at(b.x0, b.y1, colour, 0, 0, c.z),
                         br = box.at(b.x1, b.y1, colour, 0, 0, c.z);
            two.insert(two.end(), {tl, tr, bl, bl, tr, br});
            colour ^= 0x40302010u;
        }
        box.draw(PrimitiveType::TriangleList, two, 4);
    }
    query->issue(gpu::IssueEnd);
    EXPECT_EQ(query->getData(&picture.passed, sizeof picture.passed, gpu::kGetDataFlush), gpu::kOk);
    gpu::raster::setExactShortcuts(shortcutsBefore);
    gpu::raster::setSplitRows(splitBefore);
    picture.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    picture.depths = depthWords(*depth);
    picture.splitDraws = d->splitDraws();
    return picture;
}

}  // namespace odd_box_test

TEST(RasterFlatBox, BoxesAtOddPlacesBlendAsTheGeneralPathOnEveryRowPath) {
    using gpu::Blend;
    using gpu::Compare;
    using gpu::raster::GammaRowPath;
    const odd_box_test::Case cases[] = {
        {"the overlay's box: nearest depth, less or equal", 0xA0000000, Blend::SrcAlpha,
         Blend::InvSrcAlpha, true, false, Compare::LessEqual, 0.0f},
        {"tinted, depth less", 0x80FF8040, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false,
         Compare::Less, 0.5f},
        {"dark, depth less or equal, written", 0x90000000, Blend::SrcAlpha, Blend::InvSrcAlpha,
         true, true, Compare::LessEqual, 0.5f},
        {"added colour, no depth test", 0xFF203040, Blend::One, Blend::One, false, false,
         Compare::Always, 0.5f},
        {"sRGB writes, every depth", 0xA0102030, Blend::SrcAlpha, Blend::InvSrcAlpha, true, false,
         Compare::Always, 0.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const odd_box_test::Picture general = odd_box_test::drawBoxes(c, false);
        // The boxes change most of the picture, and the general path stays on one thread.
        size_t changed = 0;
        for (size_t i = 0; i < general.colours.size(); ++i)
            changed +=
                std::memcmp(&general.colours[i], &general.under[i], sizeof general.colours[i]) != 0;
        EXPECT_GT(changed, general.colours.size() / 4);
        EXPECT_GT(general.passed, 0u);
        EXPECT_EQ(general.splitDraws, 0u);
        for (const GammaRowPath path :
             {GammaRowPath::Avx512, GammaRowPath::Avx2, GammaRowPath::Sse2}) {
            if (!gpu::raster::forceGammaRowPath(path)) continue;
            SCOPED_TRACE("row path " + std::to_string(int(path)));
            const odd_box_test::Picture fast = odd_box_test::drawBoxes(c, true);
            gpu::raster::resetGammaRowPath();
            ASSERT_EQ(fast.colours.size(), general.colours.size());
            size_t differ = 0, first = fast.colours.size();
            for (size_t i = 0; i < fast.colours.size(); ++i)
                if (std::memcmp(&fast.colours[i], &general.colours[i], sizeof fast.colours[i]) !=
                    0) {
                    first = std::min(first, i);
                    ++differ;
                }
            EXPECT_EQ(differ, 0u) << "first at " << first % odd_box_test::kW << ","
                                  << first / odd_box_test::kW;
            EXPECT_TRUE(fast.depths == general.depths);
            EXPECT_EQ(fast.passed, general.passed);
            // The box over the whole target is split between the threads.
            EXPECT_GT(fast.splitDraws, 0u);
        }
    }
}

// Text drawn blended over a picture (the card overlay's lines): a glyph texture's rows of clear
// texels keep the picture's bytes and are not shaded; the other rows, the depths and the pixels
// an occlusion query counts are the general path's, whether the samples fall on texel centres or
// half way between them, for cells at the texture's edges (addressed as the sampler addresses
// them) and inside it, with the alpha test and depth tests passing or failing.
namespace clear_rows_test {

using gpu::Blend;
using gpu::Compare;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kW = 96, kH = 48, kTexture = 64;

using gpu::test::CountedPS;

// Glyph rows: texel rows 0-13 and 34-63 clear (their colour bytes not 0), 14-33 noise with
// clear runs, but for row 25, clear between inked ones.
std::shared_ptr<gpu::Texture2D> glyphs(gpu::Device& d) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(kTexture, kTexture, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < kTexture; ++y)
        for (uint32_t x = 0; x < kTexture; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* texel = static_cast<uint8_t*>(locked.bits) + y * uint32_t(locked.pitch) + x * 4;
            std::memcpy(texel, &seed, 3);
            const bool ink = y >= 14 && y < 34 && y != 25 && (x / 5 + y / 3) % 3 != 0;
            texel[3] = ink ? uint8_t(seed >> 24) : 0;
        }
    texture->unlockRect(0);
    return texture;
}

struct Case {
    const char* name;
    std::string_view program;
    float x, y;        // the cell's top left on the target, and
    float u, v, w, h;  // its texels
    gpu::TextureAddress address;
    Blend alphaSource;
    bool alphaTest;
    Compare func;
    float z;
};

struct Drawn {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
    uint32_t passed = 0;
    uint64_t shaded = 0;
};

Drawn draw(bool shortcuts, const Case& c) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF204060, 1.0f, 0);
    {
        // The picture: noise over the target, its left half at depth 0.25, the rest at 0.75.
        Drawer picture(*d, std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                                    gpu::findPixelProgram(gpu::kTexturedPS)));
        d->setTexture(0, texel_table_test::noiseTexture(*d, Format::A8R8G8B8, 31));
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(Compare::Always));
        for (const auto& [left, right, z] : {std::tuple{0.0f, kW / 2.0f, 0.25f}, std::tuple{kW / 2.0f, float(kW), 0.75f}}) {
            const Vertex tl = picture.at(left, 0, 0xFFFFFFFF, 0, 0, z), tr = picture.at(right, 0, 0xFFFFFFFF, 1, 0, z);
            const Vertex bl = picture.at(left, kH, 0xFFFFFFFF, 0, 1, z), br = picture.at(right, kH, 0xFFFFFFFF, 1, 1, z);
            picture.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
        }
    }
    auto counted = std::make_shared<CountedPS>(c.program);
    Drawer text(*d, counted);
    d->setTexture(0, glyphs(*d));
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
        d->setSamplerState(0, type, uint32_t(c.address));
    d->setRenderState(RenderState::ZWriteEnable, 0);
    d->setRenderState(RenderState::ZFunc, uint32_t(c.func));
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d->setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(c.alphaSource));
    d->setRenderState(RenderState::DestBlendAlpha, uint32_t(Blend::InvSrcAlpha));
    d->setRenderState(RenderState::AlphaTestEnable, c.alphaTest ? 1 : 0);
    d->setRenderState(RenderState::AlphaFunc, uint32_t(Compare::Greater));
    d->setRenderState(RenderState::AlphaRef, 0);
    std::shared_ptr<gpu::Query> query;
    EXPECT_EQ(d->createQuery(gpu::QueryType::Occlusion, &query), gpu::kOk);
    query->issue(gpu::IssueBegin);
    const float t = float(kTexture), x1 = c.x + c.w, y1 = c.y + c.h;
    const Vertex tl = text.at(c.x, c.y, 0xFFFFFFFF, c.u / t, c.v / t, c.z);
    const Vertex tr = text.at(x1, c.y, 0xFFFFFFFF, (c.u + c.w) / t, c.v / t, c.z);
    const Vertex bl = text.at(c.x, y1, 0xFFFFFFFF, c.u / t, (c.v + c.h) / t, c.z);
    const Vertex br = text.at(x1, y1, 0xFFFFFFFF, (c.u + c.w) / t, (c.v + c.h) / t, c.z);
    text.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    query->issue(gpu::IssueEnd);
    Drawn out;
    EXPECT_EQ(query->getData(&out.passed, 4, gpu::kGetDataFlush), gpu::kOk);
    gpu::raster::setExactShortcuts(before);
    out.colours = gpu::test::pixelsOf(*d->getBackBuffer());
    out.depths = texel_table_test::depthWords(*depth);
    out.shaded = counted->shaded;
    return out;
}

}  // namespace clear_rows_test

TEST(RasterClearRows, ClearGlyphRowsKeepThePictureAndTheRestIsTheGeneralPaths) {
    using gpu::Blend;
    using gpu::Compare;
    using gpu::TextureAddress;
    using clear_rows_test::Case;
    const Case cases[] = {
        {"sRGB text on texel centres, the overlay's blend", gpu::kTexturedLinearPS, 10.5f, 4.5f, 8, 0, 48, 40,
         TextureAddress::Clamp, Blend::One, false, Compare::LessEqual, 0.0f},
        {"half way between texels", gpu::kTexturedLinearPS, 10, 4, 8, 0, 48, 40, TextureAddress::Clamp, Blend::One,
         false, Compare::LessEqual, 0.0f},
        {"plain text, source over, alpha tested", gpu::kTexturedPS, 3, 2, 8, 2, 56, 44, TextureAddress::Wrap,
         Blend::SrcAlpha, true, Compare::LessEqual, 0.0f},
        {"a cell at the texture's corner, wrapped", gpu::kTexturedPS, 20.5f, 0.5f, 0, 0, 64, 46, TextureAddress::Wrap,
         Blend::One, false, Compare::LessEqual, 0.0f},
        {"a cell at the texture's corner, border", gpu::kTexturedLinearPS, 20, 1, 0, 0, 64, 46,
         TextureAddress::Border, Blend::One, false, Compare::LessEqual, 0.0f},
        {"behind the left half of the picture", gpu::kTexturedPS, 16.5f, 3.5f, 4, 0, 60, 44, TextureAddress::Clamp,
         Blend::One, false, Compare::Less, 0.5f},
        {"alpha tested behind the left half", gpu::kTexturedLinearPS, 16, 3, 4, 0, 60, 44, TextureAddress::Mirror,
         Blend::One, true, Compare::Less, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const clear_rows_test::Drawn general = clear_rows_test::draw(false, c);
        const clear_rows_test::Drawn fast = clear_rows_test::draw(true, c);
        EXPECT_EQ(general.shaded, uint64_t(c.w) * uint64_t(c.h));
        // Of the cell's rows only those whose texels (and the rows beside them) hold ink shade.
        EXPECT_LT(fast.shaded, general.shaded * 3 / 4);
        EXPECT_TRUE(fast.colours == general.colours);
        EXPECT_TRUE(fast.depths == general.depths);
        EXPECT_EQ(fast.passed, general.passed);
        EXPECT_GT(general.passed, 0u);
    }
}
