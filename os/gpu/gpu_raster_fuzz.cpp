// libFuzzer target: the rasteriser's exact shortcuts against its general loops.
//
// The input decodes into one small scene: a colour target (format and size), an optional depth
// buffer, what both hold at the start, a texture (format, size, levels and texel bytes), sampler
// state, blend, alpha test, depth and stencil, cull and write state, a pixel program of the
// kinds the raster tests draw with (built-in programs as they are, behind a wrapper that takes
// them through the general paths, and the test programs with their simple form declared or not),
// and a handful of primitives: screen-aligned rectangles as particles draw them (two triangles
// whose shared corners are the same vertices or copies, either diagonal, either winding, as
// strips), plain triangles and lines, their corners mostly near the target but also on sub-pixel
// edges, far out, huge or not numbers, with colours, texture coordinates, depths and w. After
// them, where the input goes on: the gamma rows' path forced to one the processor runs, a
// program that shades whole rectangles (colours from the pixels' positions, or one of the
// screen filters' with its registers and its texture on each of its samplers), point sprites, a
// mesh of many triangles over many rows, and the draws drawn again.
//
// The scene is drawn twice on fresh devices, once with the exact shortcuts on and once with them
// off. Those shortcuts promise the general loops' bytes, so the colour target's bytes, the depth
// buffer's depths and stencils and the occlusion count (when the scene opens a query) must be
// the same; any difference aborts, after naming the first differing pixel. (Most screen
// filters' rectangles promise their spans' colours within float rounding only: their scenes
// compare all but the colours; see decodeLater.)
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_filter2_programs.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_shader.h"

namespace {

using gpu::Blend;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::SamplerStateType;
using gpu::test::Vertex;

// The input, a byte at a time; zeros once it runs out.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t(u8()) << (8 * k);
        return v;
    }
    // One of n choices.
    uint32_t pick(uint32_t n) { return u8() % n; }
    bool flag() { return u8() & 1; }
    size_t left() const { return size_ - std::min(at_, size_); }
    size_t used() const { return std::min(at_, size_); }
    const uint8_t* rest() const { return data_ + std::min(at_, size_); }
    void skip(size_t n) { at_ += n; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A position in pixels: mostly half pixels around the target with a fraction on or just off a
// sample or an edge; sometimes far out, huge, infinite or not a number.
float position(Reader& r) {
    const uint8_t a = r.u8(), b = r.u8();
    if ((b >> 4) == 15) {
        static constexpr float kFar[] = {kNan,   kInf,     -kInf,     1e14f,
                                         -1e14f, 65536.5f, -70000.0f, 3e9f};
        return kFar[a % 8];
    }
    static constexpr float kFraction[] = {
        0.0f,        0.0f,       0.25f,       0.5f - 1.0f / 512, 1.0f / 256,
        -1.0f / 256, 1.0f / 512, -1.0f / 512, 1.0f / 3,          0.75f,
        0.999f,      1e-6f,      -1e-6f,      0.0001f,           0.5f + 1.0f / 512,
        0.125f};
    // (Whole pixels over a wider range now and then, for the large targets.)
    return (float(a) - 24.0f) * ((b >> 4) == 14 ? 1.0f : 0.5f) + kFraction[b & 15];
}

// A texture coordinate: texel centres and edges of a texture `size` texels wide mostly, a little
// off them, or far out, infinite or not a number.
float texCoord(Reader& r, uint32_t size) {
    const uint8_t a = r.u8(), b = r.u8();
    if ((b >> 5) == 7) {
        static constexpr float kOdd[] = {kNan, kInf, -kInf, 1e12f, -7e13f, 3e5f, -0.0f, 2e3f};
        return kOdd[a % 8];
    }
    const float texel = 1.0f / float(size);
    static constexpr float kOff[] = {0.0f,   0.5f,    0.25f, 1.0f / 3,
                                     0.001f, -0.001f, 0.75f, 0.5f + 1.0f / 4096};
    return (float(a) - 64.0f) * 0.5f * texel * float(1 + (b >> 3 & 3)) + kOff[b & 7] * texel;
}

float depth(Reader& r) {
    const uint8_t a = r.u8();
    if (a >= 250) {
        static constexpr float kOdd[] = {-0.5f, 1.5f, kNan, 1.0f, 0.0f, 1e-7f};
        return kOdd[a - 250];
    }
    return float(a) / 240.0f;
}

// w of a corner: mostly 1 (affine), else a perspective corner, one near the eye or behind it.
float cornerW(Reader& r) {
    const uint8_t a = r.u8();
    if (a < 192) return 1.0f;
    static constexpr float kW[] = {2.0f, 3.0f, 0.5f, 1.25f, 1e-3f, -1.0f, 0.0f, 4.0f};
    return kW[a % 8];
}

uint32_t colour(Reader& r) {
    switch (r.pick(8)) {
        case 0:
        case 1:
            return 0xFFFFFFFF;
        case 2:
            return 0x00FFFFFF;
        case 3:
            return 0x80FFFFFF;
        default:
            return r.u32();
    }
}

// One corner as drawn: a pixel position and what it carries.
struct Corner {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};

struct Draw {
    PrimitiveType type;
    std::vector<Corner> corners;
    std::vector<uint16_t> indices;  // empty: not indexed
    uint32_t primitives;
};

struct TextureDesc {
    Format format = Format::A8R8G8B8;
    uint32_t width = 1, height = 1, levels = 1;
    // How the texels are made: 0 the pattern repeated, 1 noise, 2 one word, 3 one word but one
    // texel, 4 noise with alpha in clear, opaque and translucent runs, 5 the same with a clear
    // band on the left.
    uint32_t fill = 0;
    uint32_t seed = 0, word = 0, other = 0, oddTexel = 0;
    std::vector<uint8_t> pattern;
};

constexpr uint32_t kFilterRegisters = 32;

struct Scene {
    Format target = Format::A8R8G8B8;
    uint32_t width = 1, height = 1;
    Format depthFormat = Format::Unknown;  // Unknown: none
    bool noiseTarget = false;
    uint32_t targetSeed = 0, clearColour = 0;
    float clearZ = 1.0f;
    uint32_t clearStencil = 0;
    bool noiseDepth = false;
    uint32_t depthSeed = 0;

    bool textured = false;
    TextureDesc texture;
    uint32_t sampler[6] = {};  // address u, v, mag, min, mip filters, border
    uint32_t maxMipLevel = 0;
    float lodBias = 0.0f;
    bool srgbTexture = false;

    uint32_t program = 0;
    bool declare = true;
    float constant[4] = {};

    std::vector<std::pair<RenderState, uint32_t>> states;
    bool scissor = false;
    gpu::Rect scissorRect{};
    bool query = false;

    std::vector<Draw> draws;

    // The choices read after the primitives (an input that ends before them has none of these).
    // The gamma rows' path: 0 the processor's own, else General, Sse2, Avx2 or Avx512 forced.
    uint32_t rowPath = 0;
    // A program that shades whole rectangles in place of the scene's: 0 none, 1 the position
    // colours, 2 and on the filter programs that do (filterRectPrograms), with their registers.
    uint32_t rectProgram = 0;
    uint32_t positionSeed = 0;
    // Whether the pictures' colours are compared (not for most filters' scenes).
    bool colours = true;
    float registers[kFilterRegisters][4] = {};
    // Times the draws are drawn over again (the same lines drawn twice stand for themselves).
    uint32_t repeats = 0;
};

// Colours from each pixel's position alone, the same whole or span by span: channels across
// 0..1 and a little beyond, alphas from clear to opaque, now and then a NaN. Shaded whole
// rectangles at a time where the device lets it, the rectangles' stores must give the spans'
// bytes exactly.
class PositionColourPS final : public gpu::PixelProgram {
public:
    explicit PositionColourPS(uint32_t seed) : seed_(seed) {}
    uint32_t inputMask() const override { return gpu::varyingBit(gpu::VaryingTexCoord0); }
    uint32_t samplersRead() const override { return 0; }
    bool mayDiscard() const override { return false; }
    bool shadesRects() const override { return true; }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        for (uint32_t i = 0; i < span.count; ++i) colour(span.x + int32_t(i), span.y, colours[i]);
    }
    bool shadeRect(const gpu::ProgramContext&, const gpu::PixelRect& r,
                   float (*out)[4]) const override {
        // Now and then declined part way: the device shades the rest as spans.
        if ((seed_ & 0x300) == 0x300 && r.y0 > 0 && uint32_t(r.y0) % 16 == (seed_ >> 12) % 16)
            return false;
        const size_t width = size_t(r.x1 - r.x0);
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x)
                colour(x, y, out[size_t(y - r.y0) * width + size_t(x - r.x0)]);
        return true;
    }

private:
    void colour(int32_t x, int32_t y, float out[4]) const {
        const uint32_t h = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) + seed_;
        const uint32_t kind = seed_ & 3;
        for (int c = 0; c < 4; ++c) out[c] = float((h >> (c * 8)) & 0xFF) / 200.0f - 0.1f;
        // Kinds: any alphas, opaque, clear or opaque in runs, or one alpha throughout.
        if (kind == 1) out[3] = 1.0f;
        if (kind == 2) out[3] = (uint32_t(x) / 5 + uint32_t(y) / 3) % 2 ? 1.0f : 0.0f;
        if (kind == 3) out[3] = float((seed_ >> 4) & 0xF) / 15.0f;
        if (h % 97 == 0 && (seed_ & 4)) out[h % 3] = std::numeric_limits<float>::quiet_NaN();
    }
    uint32_t seed_;
};

// The pixel programs registered under a name that shade whole rectangles (the screen filters'),
// in the order of their names.
const std::vector<std::string>& filterRectPrograms() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const std::string& name : gpu::registeredProgramNames(gpu::ShaderStage::Pixel))
            if (const gpu::PixelProgram* p = gpu::findPixelProgram(name); p && p->shadesRects())
                out.push_back(name);
        return out;
    }();
    return names;
}

// The program of the scene; the test programs are made anew for each device.
std::shared_ptr<const gpu::PixelProgram> builtin(std::string_view name) {
    return std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                    gpu::findPixelProgram(name));
}
constexpr uint32_t kPrograms = 16;
std::shared_ptr<const gpu::PixelProgram> makeProgram(const Scene& s) {
    using F = gpu::PixelProgram::Form;
    auto formOf = [&](std::shared_ptr<const gpu::PixelProgram> inner, F form) {
        auto p = std::make_shared<gpu::test::FormOf>(std::move(inner), s.declare);
        p->form_ = form;
        return p;
    };
    if (s.rectProgram == 1) return std::make_shared<PositionColourPS>(s.positionSeed);
    if (s.rectProgram >= 2) return builtin(filterRectPrograms()[s.rectProgram - 2]);
    switch (s.program % kPrograms) {
        case 0:
            return builtin(gpu::kTexturedPS);
        case 1:
            return builtin(gpu::kVertexColourPS);
        case 2:
            return builtin(gpu::kTexturedLinearPS);
        case 3:
            return builtin(gpu::kVertexColourLinearPS);
        case 4:
            return builtin(gpu::kConstantColourPS);
        case 5:
            return builtin(gpu::kCopyGammaPS);
        case 6:
            return builtin(gpu::kCopyGammaSrgbPS);
        case 7:
            return std::make_shared<gpu::test::CountedPS>(gpu::kTexturedPS);
        case 8:
            return std::make_shared<gpu::test::CountedPS>(gpu::kCopyGammaPS);
        case 9:
            return formOf(std::make_shared<gpu::test::TexturedPS>(), F::TextureTimesColour);
        case 10:
            return formOf(std::make_shared<gpu::test::TexturePS>(), F::Texture);
        case 11:
            return formOf(std::make_shared<gpu::test::GammaPS>(), F::TextureGamma);
        case 12:
            return formOf(std::make_shared<gpu::test::ColourPS>(), F::Colour);
        case 13:
            return std::make_shared<gpu::test::TexCoordPS>();
        case 14:
            return formOf(builtin(gpu::kTexturedLinearPS), F::TextureTimesColourLinear);
        default:
            return builtin(gpu::kTexturedPS);
    }
}

void decodeTexture(Reader& r, TextureDesc& t) {
    static constexpr Format kFormats[] = {
        Format::A8R8G8B8,      Format::A8R8G8B8, Format::A8R8G8B8, Format::X8R8G8B8,
        Format::X8R8G8B8,      Format::A1R5G5B5, Format::A4R4G4B4, Format::R5G6B5,
        Format::X1R5G5B5,      Format::L8,       Format::A8L8,     Format::A8,
        Format::A8B8G8R8,      Format::L16,      Format::G16R16,   Format::R32F,
        Format::A16B16G16R16F, Format::DXT1,     Format::DXT5,     Format::A8R8G8B8};
    t.format = kFormats[r.pick(std::size(kFormats))];
    // Powers of two mostly, up to 64 x 32; any size now and then.
    const uint8_t w = r.u8(), h = r.u8();
    t.width = w & 0x80 ? 1u + w % 40 : 1u << (w % 7);
    t.height = h & 0x80 ? 1u + h % 24 : 1u << (h % 6);
    // At most the levels of a full chain.
    const uint32_t chain = uint32_t(std::bit_width(std::max(t.width, t.height)));
    t.levels = std::min(1 + r.pick(4), chain);
    t.fill = r.pick(6);
    t.seed = r.u32();
    t.word = r.u32();
    t.other = r.u32();
    t.oddTexel = r.u8();
    const size_t n = std::min<size_t>(1 + r.pick(48), r.left());
    t.pattern.assign(r.rest(), r.rest() + n);
    r.skip(n);
    if (t.pattern.empty()) t.pattern.push_back(0x5A);
}

// A screen-aligned rectangle of two triangles in one of the ways the game and its particles
// give them, or one of them not quite a rectangle.
void decodeQuad(Reader& r, Scene& s, uint32_t texW, uint32_t texH) {
    const float x0 = position(r), y0 = position(r), x1 = position(r), y1 = position(r);
    const float u0 = texCoord(r, texW), v0 = texCoord(r, texH), u1 = texCoord(r, texW),
                v1 = texCoord(r, texH);
    const uint8_t how = r.u8();
    const bool turned = how & 0x40;  // u down the rectangle, v along its rows
    const uint32_t tint = colour(r);
    const bool graded = r.u8() < 48;
    const bool flatZ = r.u8() < 200;
    const float z0 = depth(r), w0 = cornerW(r);
    Corner c[4];
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; ++k) {
        const bool right = k & 1, bottom = k & 2;
        c[k].x = xs[k], c[k].y = ys[k];
        c[k].u = turned ? (bottom ? u1 : u0) : (right ? u1 : u0);
        c[k].v = turned ? (right ? v1 : v0) : (bottom ? v1 : v0);
        c[k].colour = graded ? colour(r) : tint;
        c[k].z = flatZ ? z0 : depth(r);
        c[k].w = w0;
    }
    // Now and then a corner a hair off, or w of one corner different.
    if ((how & 0x30) == 0x30) {
        const int k = r.pick(4);
        static constexpr float kNudge[] = {1e-4f, -1.0f / 256, 1.0f / 512, 0.5f};
        (r.flag() ? c[k].x : c[k].y) += kNudge[r.pick(4)];
    }
    if ((how & 0x38) == 0x08) c[r.pick(4)].w = cornerW(r);
    // The two triangles: tl tr bl + bl tr br, or tl tr br + tl br bl; either winding; the second's
    // corners turned round.
    static constexpr uint16_t kSplits[2][6] = {{0, 1, 2, 2, 1, 3}, {0, 1, 3, 0, 3, 2}};
    uint16_t order[6];
    std::memcpy(order, kSplits[how & 1], sizeof order);
    if (how & 2) std::swap(order[1], order[2]), std::swap(order[4], order[5]);
    for (uint32_t t = 0; t < ((how >> 2) & 3) % 3; ++t)
        std::rotate(order + 3, order + 4, order + 6);
    const uint8_t form = r.u8() % 8;
    Draw d;
    if (form < 4) {
        // A list of six corners, copies of one another.
        d.type = PrimitiveType::TriangleList;
        for (uint16_t k : order) d.corners.push_back(c[k]);
        d.primitives = 2;
    } else if (form < 7) {
        // Four corners and six indices: the shared corners are the same vertices.
        d.type = PrimitiveType::TriangleList;
        d.corners.assign(c, c + 4);
        d.indices.assign(order, order + 6);
        d.primitives = 2;
    } else {
        d.type = PrimitiveType::TriangleStrip;
        d.corners = {c[0], c[1], c[2], c[3]};
        d.primitives = 2;
    }
    // Particles come many to a draw: a list joins the draw before when it is a list of the
    // same kind.
    if (d.type == PrimitiveType::TriangleList && !s.draws.empty() && r.u8() < 160) {
        Draw& before = s.draws.back();
        if (before.type == PrimitiveType::TriangleList &&
            before.indices.empty() == d.indices.empty() &&
            before.corners.size() + d.corners.size() < 60000) {
            const uint16_t base = uint16_t(before.corners.size());
            for (uint16_t k : d.indices) before.indices.push_back(uint16_t(base + k));
            before.corners.insert(before.corners.end(), d.corners.begin(), d.corners.end());
            before.primitives += d.primitives;
            return;
        }
    }
    s.draws.push_back(std::move(d));
}

void decodeTriangle(Reader& r, Scene& s, uint32_t texW, uint32_t texH, bool line) {
    Draw d;
    d.type = line ? PrimitiveType::LineList : PrimitiveType::TriangleList;
    d.primitives = 1;
    for (int k = 0; k < (line ? 2 : 3); ++k) {
        Corner c;
        c.x = position(r), c.y = position(r);
        c.u = texCoord(r, texW), c.v = texCoord(r, texH);
        c.colour = colour(r);
        c.z = depth(r);
        c.w = cornerW(r);
        d.corners.push_back(c);
    }
    // A horizontal line of the sampled rows, or a triangle with a flat top or bottom.
    if (r.u8() < 96) d.corners[1].y = d.corners[0].y;
    s.draws.push_back(std::move(d));
}

// A point list drawn as sprites: squares of the point size about each point, their texture
// coordinates 0 to 1 across with point sprites on, the points' own otherwise.
void decodePoints(Reader& r, Scene& s, uint32_t texW, uint32_t texH) {
    auto state = [&](RenderState st, uint32_t v) { s.states.emplace_back(st, v); };
    static constexpr float kSizes[] = {1.0f, 2.0f, 3.5f, 8.0f, 16.0f,  0.5f,  31.75f, 64.0f,
                                       5.0f, 4.0f, 0.0f, kNan, 300.0f, 1.25f, 12.5f,  7.0f};
    state(RenderState::PointSize, gpu::floatBits(kSizes[r.pick(16)]));
    const uint8_t limits = r.u8();
    if (limits & 1) state(RenderState::PointSizeMin, gpu::floatBits(kSizes[r.pick(16)]));
    if (limits & 2) state(RenderState::PointSizeMax, gpu::floatBits(kSizes[r.pick(16)]));
    state(RenderState::PointSpriteEnable, limits & 4 ? 0 : 1);
    Draw d;
    d.type = PrimitiveType::PointList;
    d.primitives = 1 + r.pick(24);
    // Points on a row or a column now and then (sprites that meet or overlap).
    const uint8_t layout = r.u8();
    Corner c{};
    for (uint32_t k = 0; k < d.primitives; ++k) {
        if (k == 0 || layout < 128) {
            c.x = position(r), c.y = position(r);
            c.u = texCoord(r, texW), c.v = texCoord(r, texH);
            c.colour = colour(r);
            c.z = depth(r);
            c.w = cornerW(r);
        } else {
            (layout & 1 ? c.x : c.y) += float(1 + (layout >> 1) % 16) * 0.5f;
        }
        d.corners.push_back(c);
    }
    s.draws.push_back(std::move(d));
}

// A grid of cells of two triangles each, as a model's flat mesh or a screen of tiles: many
// primitives over many rows, for the draws whose rows two threads share in two bands.
void decodeMesh(Reader& r, Scene& s, uint32_t texW, uint32_t texH) {
    const uint32_t cols = 1 + r.pick(16), rows = 1 + r.pick(12);
    const float x0 = position(r), y0 = position(r), x1 = position(r), y1 = position(r);
    const float u0 = texCoord(r, texW), v0 = texCoord(r, texH), u1 = texCoord(r, texW),
                v1 = texCoord(r, texH);
    const uint32_t tint = colour(r), other = colour(r);
    const float z0 = depth(r), z1 = depth(r);
    const uint8_t how = r.u8();
    // Corners of inner vertices moved by up to a few pixels (bit 0), colours graded (bit 1),
    // each cell's diagonal either way (bit 2), indexed (bit 3).
    const uint32_t jitter = r.u8();
    Draw d;
    d.type = PrimitiveType::TriangleList;
    std::vector<Corner> grid;
    for (uint32_t j = 0; j <= rows; ++j)
        for (uint32_t i = 0; i <= cols; ++i) {
            const float fx = float(i) / float(cols), fy = float(j) / float(rows);
            Corner c;
            c.x = x0 + (x1 - x0) * fx;
            c.y = y0 + (y1 - y0) * fy;
            if ((how & 1) && i > 0 && i < cols && j > 0 && j < rows) {
                const uint32_t h = (i * 73856093u ^ j * 19349663u) + jitter;
                c.x += float(int32_t(h % 17) - 8) * 0.25f;
                c.y += float(int32_t(h / 17 % 17) - 8) * 0.25f;
            }
            c.u = u0 + (u1 - u0) * fx;
            c.v = v0 + (v1 - v0) * fy;
            c.colour = how & 2 && (i + j) % 2 ? other : tint;
            c.z = z0 + (z1 - z0) * fx;
            c.w = 1.0f;
            grid.push_back(c);
        }
    std::vector<uint16_t> order;
    for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i < cols; ++i) {
            const uint16_t tl = uint16_t(j * (cols + 1) + i), tr = uint16_t(tl + 1),
                           bl = uint16_t(tl + cols + 1), br = uint16_t(bl + 1);
            // Both triangles of a cell wound as the cell (clockwise on screen).
            const bool turned = (how & 4) && (i + j) % 2;
            const uint16_t cell[6] = {
                tl, tr, turned ? br : bl, turned ? tl : bl, turned ? br : tr, turned ? bl : br};
            order.insert(order.end(), cell, cell + 6);
        }
    d.primitives = rows * cols * 2;
    if (how & 8) {
        d.corners = std::move(grid);
        d.indices = std::move(order);
    } else {
        for (uint16_t k : order) d.corners.push_back(grid[k]);
    }
    s.draws.push_back(std::move(d));
}

// The choices read after the primitives; an input that ends before them keeps the defaults.
void decodeLater(Reader& r, Scene& s) {
    if (r.left() == 0) return;
    const uint32_t texW = s.texture.width, texH = s.texture.height;
    s.rowPath = r.pick(5);
    // A program that shades rectangles whole: the position colours, or a screen filter's.
    const uint8_t rect = r.u8();
    if (rect >= 128) {
        const uint32_t filters = uint32_t(filterRectPrograms().size());
        s.rectProgram = rect & 1 ? 1 : 2 + r.pick(std::max(1u, filters));
        if (s.rectProgram >= 2 + filters) s.rectProgram = 1;
        s.positionSeed = r.u32();
        // The registers: small signed values mostly (offsets, weights), whole counts and
        // powers of two now and then.
        static constexpr float kOdd[] = {0.0f,  1.0f,  0.5f,  2.0f,       4.0f,  8.0f,
                                         16.0f, 32.0f, -0.5f, 1.0f / 255, 1e-3f, 64.0f,
                                         0.25f, 3.0f,  7.0f,  -1.0f};
        for (auto& reg : s.registers)
            for (float& v : reg) {
                const uint8_t b = r.u8();
                v = b < 192 ? (float(b) - 64.0f) / 64.0f : kOdd[b % 16];
            }
        if (s.rectProgram >= 2) {
            // The filters' rectangles give their spans' colours within float rounding, not bit
            // for bit: most read texel rows whole and sum their taps in their own order, their
            // linear weights within 1/10000 of the sampler's (gpu_filter_rows.h), and those that
            // read pixel by pixel take their coordinates as the rectangle steps them, which the
            // spans' own interpolation meets within rounding. Coordinates on texel edges (as
            // these scenes give them) then read other texels, and texels not finite sum to
            // other infinities, and the colours may differ by any amount: such a scene compares
            // the depths, stencils and count alone (no alpha test, whose passes would follow
            // the colours), besides what the sanitizers watch. The edge smoothing reads whole
            // texels and leaves to the spans any coordinate near a texel's edge: its scenes
            // compare the colours too, exactly.
            const std::string& name = filterRectPrograms()[s.rectProgram - 2];
            s.colours = name == gpu::kEdgeAntiAliasBoxPS || name == gpu::kEdgeAntiAliasCrossPS ||
                        name == gpu::kEdgeWeightPS;
            if (!s.colours) s.states.emplace_back(RenderState::AlphaTestEnable, 0);
        }
    }
    if (r.u8() >= 128) decodePoints(r, s, texW, texH);
    if (r.u8() >= 128) decodeMesh(r, s, texW, texH);
    s.repeats = r.pick(3);
}

Scene decode(Reader& r) {
    Scene s;
    static constexpr Format kTargets[] = {
        Format::A8R8G8B8,      Format::A8R8G8B8, Format::A8R8G8B8,     Format::A8R8G8B8,
        Format::X8R8G8B8,      Format::X8R8G8B8, Format::X8R8G8B8,     Format::A8B8G8R8,
        Format::R5G6B5,        Format::A1R5G5B5, Format::A4R4G4B4,     Format::X1R5G5B5,
        Format::A2B10G10R10,   Format::G16R16,   Format::A16B16G16R16, Format::R32F,
        Format::A16B16G16R16F, Format::A8,       Format::L8,           Format::G16R16F};
    s.target = kTargets[r.pick(std::size(kTargets))];
    // Small mostly; now and then large enough for a draw split between two threads and for the
    // large boxes' row kernels.
    const uint8_t w = r.u8(), h = r.u8();
    const bool large = (w & 0xC0) == 0x80 && (h & 0xC0) == 0x80;
    s.width = (large ? 96u : 1u) + w % 64;
    s.height = (large ? 72u : 1u) + h % 48;
    static constexpr Format kDepths[] = {Format::Unknown, Format::Unknown, Format::D24S8,
                                         Format::D16};
    s.depthFormat = kDepths[r.pick(4)];
    s.noiseTarget = r.flag();
    s.targetSeed = r.u32();
    s.clearColour = r.u32();
    s.clearZ = float(r.u8()) / 255.0f;
    s.clearStencil = r.u8();
    s.noiseDepth = r.u8() < 64;
    s.depthSeed = r.u32();

    s.textured = r.u8() < 230;
    decodeTexture(r, s.texture);
    for (uint32_t& v : s.sampler) v = r.u8();
    s.maxMipLevel = r.pick(4);
    s.lodBias = r.u8() < 200 ? 0.0f : (float(r.u8()) - 128.0f) / 32.0f;
    s.srgbTexture = r.u8() < 16;

    s.program = r.pick(kPrograms);
    s.declare = r.u8() < 200;
    // c0: the gamma programs' power (1 copies), the constant program's colour.
    static constexpr float kGamma[] = {1.0f / 2.2f, 1.0f, 2.2f, 0.5f,
                                       1.0f / 1.2f, 0.0f, 3.0f, 1.0f / 2.2f};
    s.constant[0] = kGamma[r.pick(8)];
    for (int k = 1; k < 4; ++k) s.constant[k] = float(r.u8()) / 255.0f;
    if (s.program == 4) s.constant[0] = float(r.u8()) / 255.0f;

    auto state = [&](RenderState st, uint32_t v) { s.states.emplace_back(st, v); };
    // Blending: off, source over (the game's sprites, with alpha's factor one), additive, or any.
    const uint8_t blend = r.u8();
    switch (blend % 8) {
        case 0:
        case 1:
            state(RenderState::AlphaBlendEnable, 0);
            break;
        case 2:
        case 3:
            state(RenderState::AlphaBlendEnable, 1);
            state(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
            state(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
            if (blend & 8) {
                state(RenderState::SeparateAlphaBlendEnable, 1);
                state(RenderState::SrcBlendAlpha, uint32_t(blend & 16 ? Blend::One : Blend::Zero));
                state(RenderState::DestBlendAlpha,
                      uint32_t(blend & 32 ? Blend::InvSrcAlpha : Blend::One));
            }
            break;
        case 4:
            state(RenderState::AlphaBlendEnable, 1);
            state(RenderState::SrcBlend, uint32_t(blend & 8 ? Blend::SrcAlpha : Blend::One));
            state(RenderState::DestBlend, uint32_t(Blend::One));
            if (blend & 16) {
                state(RenderState::SeparateAlphaBlendEnable, 1);
                state(RenderState::SrcBlendAlpha, uint32_t(Blend::Zero));
                state(RenderState::DestBlendAlpha, uint32_t(Blend::One));
            }
            break;
        default:
            state(RenderState::AlphaBlendEnable, 1);
            state(RenderState::SrcBlend, 1 + r.pick(17));
            state(RenderState::DestBlend, 1 + r.pick(17));
            state(RenderState::BlendOp, 1 + r.pick(5));
            if (blend & 8) {
                state(RenderState::SeparateAlphaBlendEnable, 1);
                state(RenderState::SrcBlendAlpha, 1 + r.pick(17));
                state(RenderState::DestBlendAlpha, 1 + r.pick(17));
                state(RenderState::BlendOpAlpha, 1 + r.pick(5));
            }
            state(RenderState::BlendFactor, r.u32());
            break;
    }
    if (r.u8() < 96) {
        state(RenderState::AlphaTestEnable, 1);
        state(RenderState::AlphaFunc, 1 + r.pick(8));
        state(RenderState::AlphaRef, r.u8() < 128 ? 0 : r.u8());
    }
    if (s.depthFormat != Format::Unknown) {
        state(RenderState::ZEnable, r.u8() < 220 ? 1 : 0);
        state(RenderState::ZWriteEnable, r.flag());
        static constexpr uint32_t kFuncs[] = {4, 4, 2, 8, 5, 7, 3, 6, 1, 4};
        state(RenderState::ZFunc, kFuncs[r.pick(std::size(kFuncs))]);
        if (r.u8() < 24) {
            state(RenderState::DepthBias, gpu::floatBits((float(r.u8()) - 128.0f) / 4096.0f));
            state(RenderState::SlopeScaleDepthBias,
                  gpu::floatBits((float(r.u8()) - 128.0f) / 64.0f));
        }
        if (s.depthFormat == Format::D24S8 && r.u8() < 32) {
            state(RenderState::StencilEnable, 1);
            state(RenderState::StencilFunc, 1 + r.pick(8));
            state(RenderState::StencilPass, 1 + r.pick(8));
            state(RenderState::StencilFail, 1 + r.pick(8));
            state(RenderState::StencilZFail, 1 + r.pick(8));
            state(RenderState::StencilRef, r.u8());
            state(RenderState::StencilMask, r.u8() < 128 ? 0xFF : r.u8());
            state(RenderState::StencilWriteMask, r.u8() < 128 ? 0xFF : r.u8());
        }
    }
    static constexpr uint32_t kCulls[] = {1, 1, 1, 2, 3};
    state(RenderState::CullMode, kCulls[r.pick(std::size(kCulls))]);
    if (r.u8() < 16) state(RenderState::FillMode, 1 + r.pick(3));
    if (r.u8() < 40) state(RenderState::ColorWriteEnable, r.u8() & 15);
    if (r.u8() < 12) state(RenderState::SrgbWriteEnable, 1);
    if (r.u8() < 24) {
        s.scissor = true;
        s.scissorRect.left = r.pick(64);
        s.scissorRect.top = r.pick(48);
        s.scissorRect.right = s.scissorRect.left + 1 + r.pick(64);
        s.scissorRect.bottom = s.scissorRect.top + 1 + r.pick(48);
    }
    s.query = r.u8() < 48;

    const uint32_t texW = s.texture.width, texH = s.texture.height;
    const uint32_t primitives = 1 + r.pick(8);
    for (uint32_t k = 0; k < primitives && r.left() > 0; ++k) {
        const uint8_t kind = r.u8() % 8;
        if (kind < 5)
            decodeQuad(r, s, texW, texH);
        else
            decodeTriangle(r, s, texW, texH, kind == 7);
    }
    decodeLater(r, s);
    return s;
}

// A level's bytes as the texture descriptor makes them.
void fillLevel(const TextureDesc& t, uint32_t level, const gpu::LockedRect& locked, uint32_t w,
               uint32_t h) {
    const gpu::FormatInfo& info = *gpu::formatInfo(t.format);
    const bool blocks = info.blockBytes != 0;
    const uint32_t rows = blocks ? (h + 3) / 4 : h;
    const uint32_t rowBytes = blocks ? (w + 3) / 4 * info.blockBytes : w * info.bytesPerPixel;
    const uint32_t texel = blocks ? info.blockBytes : info.bytesPerPixel;
    uint32_t seed = t.seed + level * 977u;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
        for (uint32_t i = 0; i < rowBytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t x = i / texel, byte = i % texel;
            uint8_t v;
            switch (t.fill) {
                case 0:
                    v = t.pattern[(size_t(y) * rowBytes + i) % t.pattern.size()];
                    break;
                case 2:
                    v = uint8_t(t.word >> (8 * (byte % 4)));
                    break;
                case 3: {
                    const bool odd = (y * w + x) % (w * rows) == t.oddTexel % (w * rows);
                    v = uint8_t((odd ? t.other : t.word) >> (8 * (byte % 4)));
                    break;
                }
                default: {
                    v = uint8_t(seed >> 24);
                    // Alpha in runs along x: clear, opaque, translucent (a clear band first).
                    const bool clear = t.fill == 5 && (x << level) < w / 2;
                    const uint32_t run = (x / 3) % 3;
                    if (info.bytesPerPixel == 4 && byte == 3)
                        v = clear || run == 0 ? 0 : run == 1 ? 255 : v;
                    else if (info.bytesPerPixel == 2 && byte == 1 && t.format == Format::A1R5G5B5)
                        v = uint8_t((v & 0x7F) | (clear || run == 0 ? 0 : 0x80));
                    break;
                }
            }
            row[i] = v;
        }
    }
}

std::shared_ptr<gpu::Texture2D> makeTexture(gpu::Device& d, const TextureDesc& t) {
    std::shared_ptr<gpu::Texture2D> texture;
    if (d.createTexture(t.width, t.height, t.levels, 0, t.format, gpu::Pool::Managed, &texture) !=
        gpu::kOk)
        return nullptr;
    for (uint32_t l = 0; l < texture->levelCount(); ++l) {
        gpu::LockedRect locked{};
        if (!texture->lockRect(l, &locked, nullptr)) continue;
        fillLevel(t, l, locked, std::max(1u, t.width >> l), std::max(1u, t.height >> l));
        texture->unlockRect(l);
    }
    return texture;
}

// What a draw left: the colour target's bytes, depth and stencil of every pixel, the count.
struct Picture {
    uint32_t bytesPerPixel = 0;
    std::vector<uint8_t> colour;
    std::vector<uint32_t> depths;
    uint32_t passed = 0;
};

Picture render(const Scene& s, bool shortcuts) {
    Picture out;
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    static constexpr gpu::raster::GammaRowPath kPaths[] = {
        gpu::raster::GammaRowPath::General, gpu::raster::GammaRowPath::Sse2,
        gpu::raster::GammaRowPath::Avx2, gpu::raster::GammaRowPath::Avx512};
    // (A path the processor cannot run leaves its own.)
    if (s.rowPath) gpu::raster::forceGammaRowPath(kPaths[(s.rowPath - 1) % 4]);
    auto device = gpu::test::makeDevice(s.width, s.height);
    if (!device) std::abort();
    gpu::Device& d = *device;
    std::shared_ptr<gpu::Surface> target = d.getBackBuffer();
    if (s.target != Format::A8R8G8B8) {
        std::shared_ptr<gpu::Surface> rt;
        if (d.createRenderTarget(s.width, s.height, s.target, 0, 0, true, &rt) == gpu::kOk &&
            d.setRenderTarget(0, rt) == gpu::kOk)
            target = rt;
    }
    std::shared_ptr<gpu::Surface> depthSurface;
    if (s.depthFormat != Format::Unknown &&
        d.createDepthStencilSurface(s.width, s.height, s.depthFormat, 0, 0, false, &depthSurface) ==
            gpu::kOk)
        d.setDepthStencilSurface(depthSurface);
    gpu::test::Drawer draw(d, makeProgram(s));
    if (s.noiseTarget)
        gpu::test::fillWithNoise(*target, s.targetSeed);
    else
        d.clear(0, nullptr, gpu::ClearTarget, s.clearColour, 1.0f, 0);
    if (depthSurface) {
        d.clear(0, nullptr,
                gpu::ClearZBuffer | (s.depthFormat == Format::D24S8 ? gpu::ClearStencil : 0u), 0,
                s.clearZ, s.clearStencil);
        if (s.noiseDepth) gpu::test::fillWithNoise(*depthSurface, s.depthSeed);
    }
    // (The test programs that sample without a texture bound would read nothing: they get one.)
    const bool needsTexture =
        s.rectProgram >= 2 || (s.rectProgram == 0 && (s.program == 10 || s.program == 11));
    std::shared_ptr<gpu::Texture2D> texture =
        s.textured || needsTexture ? makeTexture(d, s.texture) : nullptr;
    if (!texture && needsTexture) {
        TextureDesc plain = s.texture;
        plain.format = Format::A8R8G8B8;
        texture = makeTexture(d, plain);
        if (!texture) std::abort();
    }
    // (The filter programs read the picture, a copy, a mask and more from their samplers: the
    // one texture serves as each.)
    const uint32_t samplers = s.rectProgram >= 2 ? 4 : 1;
    for (uint32_t k = 0; k < samplers; ++k) {
        if (texture) d.setTexture(k, texture);
        using SS = SamplerStateType;
        d.setSamplerState(k, SS::AddressU, 1 + s.sampler[0] % 5);
        d.setSamplerState(k, SS::AddressV, 1 + s.sampler[1] % 5);
        static constexpr uint32_t kFilters[] = {1, 2, 2, 3, 1, 2};
        d.setSamplerState(k, SS::MagFilter, kFilters[s.sampler[2] % 6]);
        d.setSamplerState(k, SS::MinFilter, kFilters[s.sampler[3] % 6]);
        d.setSamplerState(k, SS::MipFilter, s.sampler[4] % 3);
        d.setSamplerState(k, SS::BorderColor, s.sampler[5] * 0x01030507u);
        d.setSamplerState(k, SS::MaxMipLevel, s.maxMipLevel);
        d.setSamplerState(k, SS::MipMapLodBias, gpu::floatBits(s.lodBias));
        d.setSamplerState(k, SS::SrgbTexture, s.srgbTexture);
    }
    if (s.rectProgram >= 2)
        d.setPixelShaderConstantF(0, &s.registers[0][0], kFilterRegisters);
    else
        d.setPixelShaderConstantF(0, s.constant, 1);
    for (auto [state, value] : s.states) d.setRenderState(state, value);
    if (s.scissor) {
        d.setScissorRect(s.scissorRect);
        d.setRenderState(RenderState::ScissorTestEnable, 1);
    }
    std::shared_ptr<gpu::Query> query;
    if (s.query && d.createQuery(gpu::QueryType::Occlusion, &query) == gpu::kOk)
        query->issue(gpu::IssueBegin);
    for (uint32_t pass = 0; pass <= s.repeats; ++pass) {
        for (const Draw& dr : s.draws) {
            std::vector<Vertex> vertices;
            for (const Corner& c : dr.corners) {
                Vertex v = draw.at(c.x, c.y, c.colour, c.u, c.v, c.z);
                v.x *= c.w, v.y *= c.w, v.z *= c.w, v.w = c.w;
                vertices.push_back(v);
            }
            if (dr.indices.empty())
                draw.draw(dr.type, vertices, dr.primitives);
            else
                draw.drawIndexed(dr.type, vertices, dr.indices, dr.primitives);
        }
    }
    if (query) {
        query->issue(gpu::IssueEnd);
        query->getData(&out.passed, 4, gpu::kGetDataFlush);
    }
    // (Read back under the same setting: reading finishes work the draws left pending.)
    out.bytesPerPixel = gpu::formatInfo(target->format())->bytesPerPixel;
    gpu::LockedRect locked{};
    if (target->lockRect(&locked, nullptr)) {
        for (uint32_t y = 0; y < target->height(); ++y) {
            const uint8_t* row =
                static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
            out.colour.insert(out.colour.end(), row,
                              row + size_t(target->width()) * out.bytesPerPixel);
        }
        target->unlockRect();
    }
    if (depthSurface)
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x)
                out.depths.push_back(depthSurface->depthAt(x, y) | depthSurface->stencilAt(x, y)
                                                                       << 24);
    gpu::raster::setExactShortcuts(before);
    gpu::raster::resetGammaRowPath();
    return out;
}

// The decoded scene on stderr (GPU_RASTER_FUZZ_SHOW=1), for reading a seed or a reduced input.
void show(const Scene& s) {
    std::fprintf(stderr,
                 "target %s %ux%u, depth %s, program %u%s, texture %s%s %ux%u levels %u fill %u\n",
                 gpu::formatInfo(s.target)->name, s.width, s.height,
                 s.depthFormat == Format::Unknown ? "none" : gpu::formatInfo(s.depthFormat)->name,
                 s.program, s.declare ? "" : " (form not declared)", s.textured ? "" : "(unbound) ",
                 gpu::formatInfo(s.texture.format)->name, s.texture.width, s.texture.height,
                 s.texture.levels, s.texture.fill);
    std::fprintf(stderr, "start: %s 0x%08x, depth %g stencil 0x%02x%s\n",
                 s.noiseTarget ? "noise" : "clear", s.noiseTarget ? s.targetSeed : s.clearColour,
                 s.clearZ, s.clearStencil, s.noiseDepth ? ", then noise" : "");
    std::fprintf(stderr, "sampler u %u v %u mag %u min %u mip %u\n", s.sampler[0], s.sampler[1],
                 s.sampler[2], s.sampler[3], s.sampler[4]);
    for (auto [state, value] : s.states)
        std::fprintf(stderr, "state %u = 0x%x\n", uint32_t(state), value);
    std::fprintf(stderr, "gamma row path %u, rectangle program %s%s, drawn %u times\n", s.rowPath,
                 s.rectProgram == 0   ? "none"
                 : s.rectProgram == 1 ? "position colours"
                                      : filterRectPrograms()[s.rectProgram - 2].c_str(),
                 s.colours ? "" : " (colours not compared)", 1 + s.repeats);
    for (const Draw& d : s.draws) {
        std::fprintf(stderr, "draw type %u, %u primitives%s\n", uint32_t(d.type), d.primitives,
                     d.indices.empty() ? "" : ", indexed");
        for (const Corner& c : d.corners)
            std::fprintf(stderr, "  %.9g %.9g z %.9g w %g colour %08x uv %.9g %.9g\n", c.x, c.y,
                         c.z, c.w, c.colour, c.u, c.v);
        for (uint16_t i : d.indices) std::fprintf(stderr, " %u", i);
        if (!d.indices.empty()) std::fprintf(stderr, "\n");
    }
}

[[noreturn]] void differs(const char* what, size_t at, uint32_t width, uint64_t fast,
                          uint64_t general) {
    std::fprintf(
        stderr,
        "gpu_raster_fuzz: %s differs at pixel %zu,%zu: shortcuts 0x%llx, general loops 0x%llx\n",
        what, at % width, at / width, static_cast<unsigned long long>(fast),
        static_cast<unsigned long long>(general));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Reader reader(data, size);
    const Scene scene = decode(reader);
    static const bool showScenes = std::getenv("GPU_RASTER_FUZZ_SHOW") != nullptr;
    if (showScenes) {
        show(scene);
        std::fprintf(stderr, "(%zu of %zu bytes read)\n", reader.used(), size);
    }
    const Picture fast = render(scene, true), general = render(scene, false);
    if (fast.colour.size() != general.colour.size() || fast.depths.size() != general.depths.size())
        std::abort();
    const uint32_t bpp = std::max(1u, fast.bytesPerPixel);
    for (size_t i = 0; i < fast.colour.size() && scene.colours; i += bpp)
        if (std::memcmp(&fast.colour[i], &general.colour[i], bpp) != 0) {
            uint64_t a = 0, b = 0;
            std::memcpy(&a, &fast.colour[i], std::min<size_t>(bpp, 8));
            std::memcpy(&b, &general.colour[i], std::min<size_t>(bpp, 8));
            differs("colour", i / bpp, scene.width, a, b);
        }
    for (size_t i = 0; i < fast.depths.size(); ++i)
        if (fast.depths[i] != general.depths[i])
            differs("depth and stencil", i, scene.width, fast.depths[i], general.depths[i]);
    if (fast.passed != general.passed)
        differs("occlusion count", 0, 1, fast.passed, general.passed);
    return 0;
}
