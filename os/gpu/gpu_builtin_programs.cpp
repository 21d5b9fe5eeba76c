#include "os/gpu/gpu_builtin_programs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/gpu/gpu_filter_programs.h"
#include "os/gpu/gpu_filter2_programs.h"
#include "os/gpu/gpu_filter3_programs.h"
#include "os/gpu/gpu_filter5_programs.h"
#include "os/gpu/gpu_filter6_programs.h"
#include "os/gpu/gpu_filter4_programs.h"
#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_shadow_programs.h"
#include "os/gpu/gpu_material_programs.h"
#include "os/gpu/gpu_model_programs.h"
#include "os/gpu/gpu_normal_map_programs.h"
#include "os/gpu/gpu_packed_depth.h"
#include "os/gpu/gpu_particle_programs.h"
#include "os/gpu/gpu_line_programs.h"
#include "os/gpu/gpu_trail_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

const float* constantRegister(const ProgramContext& ctx, uint32_t reg) {
    return ctx.floatConstants ? ctx.floatConstants[reg] : kZero;
}

const Sampler* samplerAt(const ProgramContext& ctx, uint32_t index) {
    return ctx.samplers ? ctx.samplers[index] : nullptr;
}

void copy4(float* dst, const float* src) {
    std::memcpy(dst, src, 4 * sizeof(float));
}

// ---------------------------------------------------------------------------------------------
// Vertex programs.

constexpr VertexInputBinding kPositionColourTexCoord[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Color, 0}, {DeclUsage::TexCoord, 0}};
constexpr VertexInputBinding kPositionTColourTexCoord[] = {
    {DeclUsage::PositionT, 0}, {DeclUsage::Color, 0}, {DeclUsage::TexCoord, 0}};
constexpr uint32_t kColourTexCoordOut = varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0);

void passColourTexCoord(const float (*in)[4], VertexOutput& out) {
    copy4(out.varying[VaryingColor0], in[1]);
    copy4(out.varying[VaryingTexCoord0], in[2]);
}

class PassThroughProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPositionColourTexCoord; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext&, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            copy4(out[i].position, inputs[i][0]);
            passColourTexCoord(inputs[i], out[i]);
        }
    }
};

class ScreenProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPositionTColourTexCoord; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* c0 = constantRegister(ctx, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            float w = p[3] == 0.0f ? 1.0f : 1.0f / p[3];
            out[i].position[0] = (p[0] * c0[0] + c0[2]) * w;
            out[i].position[1] = (p[1] * c0[1] + c0[3]) * w;
            out[i].position[2] = p[2] * w;
            out[i].position[3] = w;
            passColourTexCoord(inputs[i], out[i]);
        }
    }
};

class TransformProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPositionColourTexCoord; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* m[4] = {constantRegister(ctx, 0), constantRegister(ctx, 1),
                             constantRegister(ctx, 2), constantRegister(ctx, 3)};
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            for (int k = 0; k < 4; ++k)
                out[i].position[k] =
                    p[0] * m[k][0] + p[1] * m[k][1] + p[2] * m[k][2] + p[3] * m[k][3];
            passColourTexCoord(inputs[i], out[i]);
        }
    }
};

// Full-screen quads of the renderer: v0 = POSITION0 holding (x, y, u, v) in clip space.
constexpr VertexInputBinding kPositionOnly[] = {{DeclUsage::Position, 0}};

class ScreenQuadProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPositionOnly; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext&, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            const float position[4] = {p[0], p[1], 0.0f, 1.0f};
            const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const float texCoord[4] = {p[2], p[3], 0.0f, 1.0f};
            copy4(out[i].position, position);
            copy4(out[i].varying[VaryingColor0], white);
            copy4(out[i].varying[VaryingTexCoord0], texCoord);
        }
    }
};

// Clear quads: seven floats (x, y, z, r, g, b, a) that the declaration splits into
// POSITION0 (x, y, z, r) and NORMAL0 (g, b, a).
constexpr VertexInputBinding kPositionNormal[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0}};

class ClearQuadProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPositionNormal; }
    uint32_t outputMask() const override { return varyingBit(VaryingColor0); }
    void run(const ProgramContext&, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            const float* n = inputs[i][1];
            const float position[4] = {p[0], p[1], p[2], 1.0f};
            const float colour[4] = {p[3], n[0], n[1], n[2]};
            copy4(out[i].position, position);
            copy4(out[i].varying[VaryingColor0], colour);
        }
    }
};

// Primitive vertices: POSITION0 (x, y, z), NORMAL0 the colour (UBYTE4N r, g, b, a) and TANGENT0
// (SHORT4: u, v, unused, alpha x 256 - 32768), u and v times texCoordScale.xy.
inline void primitiveVaryings(const float (*in)[4], const float* texCoordScale, VertexOutput& out) {
    const float* c = in[1];
    const float* t = in[2];
    const float alpha = maxWithZero((t[3] + 32768.0f) * (1.0f / 256.0f));
    const float colour[4] = {c[0], c[1], c[2], minWithOne(c[3] * alpha)};
    const float texCoord[4] = {t[0] * texCoordScale[0], t[1] * texCoordScale[1], 0.0f, 1.0f};
    copy4(out.varying[VaryingColor0], colour);
    copy4(out.varying[VaryingTexCoord0], texCoord);
}

// Adds corner offsets (x, y) in world units, turned by whole turns, to clip positions in view
// space: along the view's x and y axes, whose scales in clip space are the lengths of the first
// two columns of the view-projection matrix (rows m). The scales are found once, and the turn's
// cosine and sine once for the corners of one turn in a row (a billboard's four).
class ViewOffsets {
public:
    explicit ViewOffsets(const float* const m[4])
        : sx_(std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0])),
          sy_(std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1] + m[2][1] * m[2][1])) {}
    void add(float clip[4], float x, float y, float turns) {
        if (!haveTurn_ || std::bit_cast<uint32_t>(turns) != std::bit_cast<uint32_t>(turns_)) {
            const float angle = turns * 6.2831853f;
            c_ = std::cos(angle), s_ = std::sin(angle);
            turns_ = turns;
            haveTurn_ = true;
        }
        const float rx = x * c_ - y * s_, ry = x * s_ + y * c_;
        clip[0] += rx * sx_;
        clip[1] += ry * sy_;
    }

private:
    float sx_, sy_;
    bool haveTurn_ = false;
    float turns_ = 0.0f, c_ = 1.0f, s_ = 0.0f;
};

// The primitive programs' constants: c0-c3 the rows of the view-projection matrix, c4.xy the
// texture's inverse size.
struct PrimitiveConstants {
    explicit PrimitiveConstants(const ProgramContext& ctx)
        : m{constantRegister(ctx, 0), constantRegister(ctx, 1), constantRegister(ctx, 2), constantRegister(ctx, 3)},
          texelScale(constantRegister(ctx, 4)) {}
    const float* m[4];
    const float* texelScale;
};

// out[k] = p[0] m[0][k] + p[1] m[1][k] + p[2] m[2][k] + m[3][k], summed in that order (the four
// at once where the processor has SSE2; out lies apart from p and m).
inline void transformRows(float out[4], const float* p, const float* const m[4]) {
#if defined(__SSE2__)
    const __m128 first = _mm_mul_ps(_mm_set1_ps(p[0]), _mm_loadu_ps(m[0]));
    const __m128 second = _mm_mul_ps(_mm_set1_ps(p[1]), _mm_loadu_ps(m[1]));
    const __m128 third = _mm_mul_ps(_mm_set1_ps(p[2]), _mm_loadu_ps(m[2]));
    _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(_mm_add_ps(first, second), third), _mm_loadu_ps(m[3])));
#else
    for (int k = 0; k < 4; ++k) out[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
#endif
}

// Inputs of the primitive programs: the primitive vertex's three, then the shape's two.
constexpr VertexInputBinding kFiveInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0},
                                              {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0},
                                              {DeclUsage::TexCoord, 0}};

// A corner offset in view space: world units x, y turned by whole turns.
struct ViewCorner {
    float x, y, turns;
};

// Size billboards and plain vertices: BINORMAL0 (SHORT4: rotation in 1/4096 turns, corner x,
// corner y, unused); a layout without it gives the corner 0.
struct QuadCorner {
    static constexpr size_t kInputs = 4;
    static ViewCorner of(const float (*in)[4]) { return {in[3][1], in[3][2], in[3][0] * (1.0f / 4096.0f)}; }
};

// Billboards: BINORMAL0 (SHORT2: scale x 256 - 32768, rotation in 1/4096 turns - 32768) and
// TEXCOORD0 (UBYTE4: corner x + 128, corner y + 128 in units of 4 texels), one world unit a
// texel at scale 1.
struct BillboardCorner {
    static constexpr size_t kInputs = 5;
    static ViewCorner of(const float (*in)[4]) {
        const float scale = (in[3][0] + 32768.0f) * (1.0f / 256.0f) * 4.0f;
        return {(in[4][0] - 128.0f) * scale, (in[4][1] - 128.0f) * scale, (in[3][1] + 32768.0f) * (1.0f / 4096.0f)};
    }
};

// World positions: c0-c3 the rows of the view-projection matrix (row vectors), c4.xy the
// texture's inverse size; each vertex moved by its corner in view space.
template <class Corner>
class CornerProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override {
        return std::span<const VertexInputBinding>(kFiveInputs, Corner::kInputs);
    }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const PrimitiveConstants k(ctx);
        ViewOffsets offsets(k.m);
        for (uint32_t i = 0; i < count; ++i) {
            transformRows(out[i].position, inputs[i][0], k.m);
            const ViewCorner c = Corner::of(inputs[i]);
            if (c.x != 0.0f || c.y != 0.0f) offsets.add(out[i].position, c.x, c.y, c.turns);
            primitiveVaryings(inputs[i], k.texelScale, out[i]);
        }
    }
};
using PrimitiveProgram = CornerProgram<QuadCorner>;
using SpriteBillboardProgram = CornerProgram<BillboardCorner>;

// Adhesion faces (layout code 3): world positions through the rows of c0-c3; the colour's bytes
// in memory order red, green, blue, alpha (the particle colour word, as the primitives carry it);
// texture coordinates in 1/4096 units; normal and tangent bytes decoded to -1..1.

class AdhesionProgram final : public VertexProgram {
public:
    // `lifted`: the faces' depth pulled toward the eye by kAdhesionDepthBias (the marks lie on
    // the surfaces they were clipped from).
    explicit AdhesionProgram(bool lifted = true) : mLifted(lifted) {}
    std::span<const VertexInputBinding> inputs() const override { return kFiveInputs; }
    uint32_t outputMask() const override {
        return kColourTexCoordOut | varyingBit(VaryingTexCoord0 + 1) | varyingBit(VaryingTexCoord0 + 2);
    }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* m[4] = {constantRegister(ctx, 0), constantRegister(ctx, 1),
                             constantRegister(ctx, 2), constantRegister(ctx, 3)};
        const auto unit = [](float b) { return (b - 128.0f) * (1.0f / 127.5f); };
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            for (int k = 0; k < 4; ++k)
                out[i].position[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
            if (mLifted) out[i].position[2] -= kAdhesionDepthBias * out[i].position[3];
            const float* c = inputs[i][1];
            const float* t = inputs[i][2];
            const float alpha = std::fmax(0.0f, (t[3] + 32768.0f) * (1.0f / 256.0f));
            const float colour[4] = {c[0], c[1], c[2], std::fmin(1.0f, c[3] * alpha)};
            const float texCoord[4] = {t[0] * (1.0f / 4096.0f), t[1] * (1.0f / 4096.0f), 0.0f, 1.0f};
            const float* n = inputs[i][3];
            const float* g = inputs[i][4];
            const float normal[4] = {unit(n[0]), unit(n[1]), unit(n[2]), n[3] > 128.5f ? -1.0f : 1.0f};
            const float tangent[4] = {unit(g[0]), unit(g[1]), unit(g[2]), g[3]};
            copy4(out[i].varying[VaryingColor0], colour);
            copy4(out[i].varying[VaryingTexCoord0], texCoord);
            copy4(out[i].varying[VaryingTexCoord0 + 1], normal);
            copy4(out[i].varying[VaryingTexCoord0 + 2], tangent);
        }
    }

private:
    bool mLifted;
};

// Lit faces (layout code 3 drawn by a lit shader kind): the adhesion program, with the colour
// shaded by a fixed key light over an ambient floor, both sides of a face alike.
class LitFaceProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kFiveInputs; }
    uint32_t outputMask() const override { return mFaces.outputMask(); }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        mFaces.run(ctx, inputs, count, out);
        for (uint32_t i = 0; i < count; ++i) {
            const float* n = out[i].varying[VaryingTexCoord0 + 1];
            const float d = std::fabs(n[0] * kLitFaceLight[0] + n[1] * kLitFaceLight[1] + n[2] * kLitFaceLight[2]);
            const float shade = kLitFaceAmbient + (1.0f - kLitFaceAmbient) * std::fmin(1.0f, d);
            for (int k = 0; k < 3; ++k) out[i].varying[VaryingColor0][k] *= shade;
        }
    }

private:
    AdhesionProgram mFaces{false};
};

// Screen primitives: positions in pixels from the viewport's top-left corner (c0.x = 1 / width,
// c0.y = -1 / height), depth 0. The shape moves each vertex by a pixel offset and gives the
// scale of its texture coordinates.
struct ScreenPlain {
    static constexpr size_t kInputs = 3;
    static void offset(const float (*)[4], float d[2]) { d[0] = d[1] = 0.0f; }
    // c4.xy: the texture's inverse size (coordinates in texels).
    static const float* texCoordScale(const ProgramContext& ctx) { return constantRegister(ctx, 4); }
};

// Ribbons: BINORMAL0 (SHORT2: signed width x 16, unused) and TEXCOORD0 (UBYTE4: the strip's
// direction x, y as (d + 1) x 127.5). The vertex moves half its width across the direction,
// (-dy, dx) turned, so that a pair of opposite widths spans a band of that width.
struct ScreenRibbon {
    static constexpr size_t kInputs = 5;
    static void offset(const float (*in)[4], float d[2]) {
        float dx = in[4][0] * (1.0f / 127.5f) - 1.0f, dy = in[4][1] * (1.0f / 127.5f) - 1.0f;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Bytes store unit directions to within one step; a direction of nearly 0 stays so.
        if (length > 0.5f) {
            dx /= length;
            dy /= length;
        }
        const float half = in[3][0] * (1.0f / 32.0f);
        d[0] = -dy * half;
        d[1] = dx * half;
    }
    static const float* texCoordScale(const ProgramContext& ctx) { return constantRegister(ctx, 4); }
};

// Lines: texture coordinates in 1/4096 of the texture.
struct ScreenLine {
    static constexpr size_t kInputs = 3;
    static void offset(const float (*)[4], float d[2]) { d[0] = d[1] = 0.0f; }
    static const float* texCoordScale(const ProgramContext&) {
        static constexpr float kScale[4] = {1.0f / 4096.0f, 1.0f / 4096.0f, 0.0f, 0.0f};
        return kScale;
    }
};

template <class Shape>
class ScreenShapeProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override {
        return std::span<const VertexInputBinding>(kFiveInputs, Shape::kInputs);
    }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* c0 = constantRegister(ctx, 0);
        const float* texCoordScale = Shape::texCoordScale(ctx);
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            float d[2];
            Shape::offset(inputs[i], d);
            const float position[4] = {2.0f * (p[0] + d[0]) * c0[0] - 1.0f,
                                       2.0f * (p[1] + d[1]) * c0[1] + 1.0f, 0.0f, 1.0f};
            copy4(out[i].position, position);
            primitiveVaryings(inputs[i], texCoordScale, out[i]);
        }
    }
};
using PrimitiveScreenProgram = ScreenShapeProgram<ScreenPlain>;

// The image plane: the quad's texture coordinate through the matrix of c1-c4, colour c0.
class ImagePlaneProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPositionOnly; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* colour = constantRegister(ctx, 0);
        const float* m[4] = {constantRegister(ctx, 1), constantRegister(ctx, 2),
                             constantRegister(ctx, 3), constantRegister(ctx, 4)};
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            const float position[4] = {p[0], p[1], 0.0f, 1.0f};
            const float texCoord[4] = {p[2] * m[0][0] + p[3] * m[1][0] + m[3][0],
                                       p[2] * m[0][1] + p[3] * m[1][1] + m[3][1], 0.0f, 1.0f};
            copy4(out[i].position, position);
            copy4(out[i].varying[VaryingColor0], colour);
            copy4(out[i].varying[VaryingTexCoord0], texCoord);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Pixel programs.

TextureFilter effectiveFilter(TextureFilter f) {
    return f == TextureFilter::None     ? TextureFilter::Point
           : f >= TextureFilter::Linear ? TextureFilter::Linear
                                        : f;
}

// Whether sampleRow2D (which reads as lod 0) reads the same level and filter as sample2D at lod.
// A texture of one level reads that level whatever the mip settings.
bool rowReadsAsLod(const Sampler& sampler, float lod) {
    const SamplerState& s = sampler.state();
    if (sampler.levelCount() > 1 && (s.mipFilter != TextureFilter::None || s.maxMipLevel != 0))
        return false;
    if (effectiveFilter(s.minFilter) == effectiveFilter(s.magFilter)) return true;
    float bias = s.mipLodBias;
    return (lod + bias < 0.0f && bias < 0.0f) || (lod + bias > 0.0f && bias > 0.0f);
}

// Samples the span's TEXCOORD0 from a 2D sampler into out, one float4 per pixel.
// Whether the span's TEXCOORD0 steps evenly (an affine span) and its samples read as the row
// path reads them: then the start and the steps of the row.
bool evenSampleRow(const Sampler& sampler, const PixelSpan& span, float lod, float& u0, float& v0,
                   float& du, float& dv) {
    const uint32_t n = span.count;
    if (n <= 1 || !rowReadsAsLod(sampler, lod)) return false;
    const float(*tc)[4] = span.values[VaryingTexCoord0];
    u0 = tc[0][0], v0 = tc[0][1];
    du = (tc[n - 1][0] - u0) / float(n - 1), dv = (tc[n - 1][1] - v0) / float(n - 1);
    const float tolU = 1e-5f + 1e-6f * std::fabs(u0), tolV = 1e-5f + 1e-6f * std::fabs(v0);
    if (!(tolU >= 0.0f && tolV >= 0.0f)) return false;  // NaN coordinates go sample by sample
#if defined(__SSE2__)
    // u and v of two pixels side by side, each lane computing as the scalar steps do (the
    // pixel numbers counted up exactly as floats).
    const __m128 start = _mm_setr_ps(u0, v0, u0, v0), step = _mm_setr_ps(du, dv, du, dv);
    const __m128 tol = _mm_setr_ps(tolU, tolV, tolU, tolV);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    auto within = [&](__m128 uv, __m128 at) {  // false for NaN, as the scalar test
        const __m128 off = _mm_and_ps(_mm_sub_ps(uv, _mm_add_ps(start, _mm_mul_ps(step, at))), magnitude);
        return _mm_movemask_ps(_mm_cmple_ps(off, tol));
    };
    __m128 at = _mm_setr_ps(1.0f, 1.0f, 2.0f, 2.0f);
    int all = 0xF;
    uint32_t i = 1;
    for (; i + 2 < n; i += 2, at = _mm_add_ps(at, _mm_set1_ps(2.0f)))
        all &= within(_mm_movelh_ps(_mm_loadu_ps(tc[i]), _mm_loadu_ps(tc[i + 1])), at);
    if (i + 1 < n) {  // the last inner pixel on its own, in both halves
        const __m128 uv = _mm_loadu_ps(tc[i]);
        all &= within(_mm_movelh_ps(uv, uv), _mm_movelh_ps(at, at));
    }
    return all == 0xF;
#else
    bool uneven = false;
    for (uint32_t i = 1; i + 1 < n; ++i)
        uneven |= !(std::fabs(tc[i][0] - (u0 + du * float(i))) <= tolU) |
                  !(std::fabs(tc[i][1] - (v0 + dv * float(i))) <= tolV);
    return !uneven;
#endif
}

void sampleSpan(const Sampler* sampler, const PixelSpan& span, float (*out)[4]) {
    const uint32_t n = span.count;
    if (!sampler) {
        for (uint32_t i = 0; i < n; ++i) {
            out[i][0] = out[i][1] = out[i][2] = 0.0f;
            out[i][3] = 1.0f;
        }
        return;
    }
    const float(*tc)[4] = span.values[VaryingTexCoord0];
    float lod = sampler->lodFromDerivatives(span.ddx[VaryingTexCoord0], span.ddy[VaryingTexCoord0]);
    // Evenly stepping coordinates (affine spans) go through the row path.
    float u0, v0, du, dv;
    if (evenSampleRow(*sampler, span, lod, u0, v0, du, dv)) {
        sampler->sampleRow2D(u0, v0, du, dv, n, out);
        return;
    }
    sampler->sampleSpan2D(tc, n, lod, out);
}

// Spans up to this length take their samples as sums (the rasteriser's spans are this long).
constexpr uint32_t kSpanSums = 256;

// sampleSpan's samples as Sampler::sampleRow2DSums gives them, when the span reads that way.
bool sampleSpanSums(const Sampler* sampler, const PixelSpan& span, uint16_t (*sums)[4], float (*others)[4]) {
    if (!sampler) return false;
    const float lod = sampler->lodFromDerivatives(span.ddx[VaryingTexCoord0], span.ddy[VaryingTexCoord0]);
    float u0, v0, du, dv;
    return evenSampleRow(*sampler, span, lod, u0, v0, du, dv) &&
           sampler->sampleRow2DSums(u0, v0, du, dv, span.count, sums, others);
}

void modulateByColour(const PixelSpan& span, float (*colours)[4]) {
    const float(*c)[4] = span.values[VaryingColor0];
    for (uint32_t i = 0; i < span.count; ++i)
        for (int k = 0; k < 4; ++k) colours[i][k] *= c[i][k];
}

constexpr uint32_t kColourTexCoordIn = varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0);

// The span's COLOR0 when every pixel has the same bits, else null.
const float* uniformColour(const PixelSpan& span) {
    const float(*c)[4] = span.values[VaryingColor0];
    if (!span.count) return nullptr;
    for (uint32_t i = 1; i < span.count; ++i)
        if (std::memcmp(c[i], c[0], sizeof c[0]) != 0) return nullptr;
    return c[0];
}

class TexturedProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return kColourTexCoordIn; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        sampleSpan(samplerAt(ctx, 0), span, colours);
        modulateByColour(span, colours);
    }
    Form form() const override { return Form::TextureTimesColour; }
    bool readsPosition() const override { return false; }
    bool rowsFollowSampler0() const override { return true; }
    bool channelsFollowSampler0(const ProgramContext&) const override { return true; }
    bool shadesSampleTimesColour() const override { return true; }
    bool shadesClearSamplesClear() const override { return true; }
};

class VertexColourProgram final : public PixelProgram {
public:
    // Its colour is COLOR0 as it comes (PackedDepthOf takes only the alpha).
    static constexpr bool kColourIsColor0 = true;
    uint32_t inputMask() const override { return varyingBit(VaryingColor0); }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        std::memcpy(colours, span.values[VaryingColor0], span.count * sizeof(float[4]));
    }
    Form form() const override { return Form::Colour; }
};

// Texel and vertex colour rgb taken as sRGB values and decoded to linear colour.
// decodeSrgb of the 256 values v / 255 that 8-bit texels read as; other values are decoded as
// they come.
class SrgbDecodeMemo {
public:
    SrgbDecodeMemo() {
        for (uint32_t i = 0; i < 256; ++i) {
            const float v = float(i) / 255.0f;
            keys_[i] = std::bit_cast<uint32_t>(v);
            values_[i] = decodeSrgb(v);
        }
    }
    float decode(float v) const {
        if (v >= 0.0f && v <= 1.0f) {
            const uint32_t i = uint32_t(v * 255.0f + 0.5f);
            if (std::bit_cast<uint32_t>(v) == keys_[i]) return values_[i];
        }
        return decodeSrgb(v);
    }

private:
    uint32_t keys_[256];
    float values_[256];
};

// SrgbDecodeMemo over the filtered values (s / 4) / 255 of Sampler::sampleRow2DSums.
class SumDecodeMemo {
public:
    explicit SumDecodeMemo(const SrgbDecodeMemo& memo) {
        for (uint32_t s = 0; s < kSums; ++s) {
            linear_[s] = float(s) * 0.25f / 255.0f;
            decoded_[s] = memo.decode(linear_[s]);
        }
    }
    float decoded(uint16_t s) const { return decoded_[s]; }
    float linear(uint16_t s) const { return linear_[s]; }

private:
    static constexpr uint32_t kSums = 1021;
    float linear_[kSums];
    float decoded_[kSums];
};

// colours = the decoded samples (from their sums where given) times colourOf(i), whose rgb is
// decoded already.
template <typename ColourOf>
void decodeTimes(const SrgbDecodeMemo& memo, const SumDecodeMemo& sumMemo, const uint16_t (*sums)[4],
                 ColourOf colourOf, uint32_t n, float (*colours)[4]) {
    for (uint32_t i = 0; i < n; ++i) {
        const float* d = colourOf(i);
        if (!sums || sums[i][0] == Sampler::kNoSum) {
            for (int k = 0; k < 3; ++k) colours[i][k] = memo.decode(colours[i][k]) * d[k];
            colours[i][3] *= d[3];
            continue;
        }
        for (int k = 0; k < 3; ++k) colours[i][k] = sumMemo.decoded(sums[i][k]) * d[k];
        colours[i][3] = sumMemo.linear(sums[i][3]) * d[3];
    }
}

class TexturedLinearProgram final : public PixelProgram {
public:
    Form form() const override { return Form::TextureTimesColourLinear; }
    uint32_t inputMask() const override { return kColourTexCoordIn; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        static const SrgbDecodeMemo memo;
        const float(*c)[4] = span.values[VaryingColor0];
        // Samples read by halves between texel centres: the decoded values of their sums,
        // (s / 4) / 255, from a table made by the same steps.
        static const SumDecodeMemo sumMemo(memo);
        uint16_t sums[kSpanSums][4];
        const bool summed = span.count <= kSpanSums && sampleSpanSums(samplerAt(ctx, 0), span, sums, colours);
        if (!summed) sampleSpan(samplerAt(ctx, 0), span, colours);
        // One colour over the whole span (a quad of one vertex colour) is decoded once.
        if (const float* one = uniformColour(span)) {
            const float d[4] = {memo.decode(one[0]), memo.decode(one[1]), memo.decode(one[2]), one[3]};
            decodeTimes(memo, sumMemo, summed ? sums : nullptr, [&](uint32_t) { return d; }, span.count, colours);
            return;
        }
        float d[4];
        decodeTimes(memo, sumMemo, summed ? sums : nullptr, [&](uint32_t i) {
            for (int k = 0; k < 3; ++k) d[k] = memo.decode(c[i][k]);
            d[3] = c[i][3];
            return static_cast<const float*>(d);
        }, span.count, colours);
    }
    bool readsPosition() const override { return false; }
    bool rowsFollowSampler0() const override { return true; }
    bool channelsFollowSampler0(const ProgramContext&) const override { return true; }
    // Alpha is the sample's times COLOR0's, the sums' (0 for a clear sample) as the samples'.
    bool shadesClearSamplesClear() const override { return true; }
};

class VertexColourLinearProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingColor0); }
    void shade(const ProgramContext&, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const float(*c)[4] = span.values[VaryingColor0];
        for (uint32_t i = 0; i < span.count; ++i) {
            for (int k = 0; k < 3; ++k) colours[i][k] = decodeSrgb(c[i][k]);
            colours[i][3] = c[i][3];
        }
    }
    bool readsPosition() const override { return false; }
    // Its colour is the vertex colour's alone: with one colour at every corner, every pixel's.
    bool channelsFollowSampler0(const ProgramContext&) const override { return true; }
};

class ConstantColourProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return 0; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const float* c0 = constantRegister(ctx, 0);
        for (uint32_t i = 0; i < span.count; ++i) copy4(colours[i], c0);
    }
};

class CopyGammaProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        sampleSpan(samplerAt(ctx, 0), span, colours);
        const float gamma = constantRegister(ctx, 0)[0];
        if (gamma == 1.0f) return;
        // One table per thread, rebuilt when the gamma changes.
        static thread_local GammaTable table(1.0f);
        if (std::bit_cast<uint32_t>(table.gamma()) != std::bit_cast<uint32_t>(gamma))
            table = GammaTable(gamma);
        for (uint32_t i = 0; i < span.count; ++i)
            for (int k = 0; k < 3; ++k) colours[i][k] = table.apply(colours[i][k]);
    }
    Form form() const override { return Form::TextureGamma; }
    bool channelsFollowSampler0(const ProgramContext&) const override { return true; }
};

// CopyGammaPS with its result encoded from linear to sRGB.
class CopyGammaSrgbProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        copy_.shade(ctx, span, colours, killed);
        for (uint32_t i = 0; i < span.count; ++i)
            for (int k = 0; k < 3; ++k) colours[i][k] = encodeSrgb(colours[i][k]);
    }
    Form form() const override { return Form::TextureGammaSrgb; }
    bool channelsFollowSampler0(const ProgramContext&) const override { return true; }

private:
    CopyGammaProgram copy_;
};

class PaletteLookupProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return kColourTexCoordIn; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        sampleSpan(samplerAt(ctx, 0), span, colours);
        const float* c0 = constantRegister(ctx, 0);
        const float scale = c0[0], base = c0[1];
        // Sizes from 1 to 65536 entries a side.
        const float w = c0[2] >= 1.0f ? std::floor(std::fmin(c0[2], 65536.0f)) : 1.0f;
        const float h = c0[3] >= 1.0f ? std::floor(std::fmin(c0[3], 65536.0f)) : 1.0f;
        const int64_t width = int64_t(w), last = int64_t(w) * int64_t(h) - 1;
        const Sampler* palette = samplerAt(ctx, 1);
        for (uint32_t i = 0; i < span.count; ++i) {
            float f = std::floor(colours[i][0] * scale + 0.5f) + base;
            int64_t e = !(f > 0.0f) ? 0 : f >= float(last) ? last : int64_t(f);
            float u = (float(e % width) + 0.5f) / w, v = (float(e / width) + 0.5f) / h;
            if (palette) {
                palette->sample2D(u, v, 0.0f, colours[i]);
            } else {
                colours[i][0] = colours[i][1] = colours[i][2] = 0.0f;
                colours[i][3] = 1.0f;
            }
        }
        modulateByColour(span, colours);
    }
};

float clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Whether the rows m[0..3] leave a colour as it is (their fourth column is not used).
bool isIdentityColourMatrix(const float* const* m) {
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k)
            if (m[r][k] != (r == k ? 1.0f : 0.0f)) return false;
    return true;
}

// One power table per channel and thread, rebuilt when that channel's gamma changes.
const GammaTable& colourGammaTable(int channel, float gamma) {
    static thread_local std::unique_ptr<GammaTable> tables[3];
    std::unique_ptr<GammaTable>& table = tables[channel];
    if (!table || std::bit_cast<uint32_t>(table->gamma()) != std::bit_cast<uint32_t>(gamma))
        table = std::make_unique<GammaTable>(gamma);
    return *table;
}

// The strength and the gamma of one channel: from source value c and corrected value t.
inline float finishChannel(float c, float t, float strength, const GammaTable* table) {
    const float blended = clamp01(c + (t - c) * strength);
    return table ? table->apply(blended) : blended;
}

// A colour correction without matrix or lookup, channel by channel, for the 256 source values
// v / 255: other values are worked out as they come.
class ChannelMemo {
public:
    float apply(int k, float c) const {
        if (c >= 0.0f && c <= 1.0f) {
            const uint32_t i = uint32_t(c * 255.0f + 0.5f);
            if (std::bit_cast<uint32_t>(c) == keys_[i]) return values_[k][i];
        }
        return finishChannel(c, clamp01(c), strength_, tables_[k]);
    }
    bool matches(const float* gamma, float strength, const GammaTable* const* tables) const {
        for (int k = 0; k < 3; ++k)
            if (std::bit_cast<uint32_t>(gamma[k]) != gammaBits_[k] || tables[k] != tables_[k]) return false;
        return std::bit_cast<uint32_t>(strength) == strengthBits_ && built_;
    }
    void build(const float* gamma, float strength, const GammaTable* const* tables) {
        strength_ = strength;
        strengthBits_ = std::bit_cast<uint32_t>(strength);
        for (int k = 0; k < 3; ++k) {
            gammaBits_[k] = std::bit_cast<uint32_t>(gamma[k]);
            tables_[k] = tables[k];
        }
        for (uint32_t i = 0; i < 256; ++i) {
            const float c = float(i) / 255.0f;
            keys_[i] = std::bit_cast<uint32_t>(c);
            for (int k = 0; k < 3; ++k) values_[k][i] = finishChannel(c, clamp01(c), strength, tables[k]);
        }
        built_ = true;
        ++version_;
    }
    // Counts the builds.
    uint32_t version() const { return version_; }

private:
    bool built_ = false;
    uint32_t version_ = 0;
    float strength_ = 0.0f;
    uint32_t strengthBits_ = 0, gammaBits_[3] = {};
    const GammaTable* tables_[3] = {};
    uint32_t keys_[256] = {};
    float values_[3][256] = {};
};

const ChannelMemo& channelMemo(const float* gamma, float strength, const GammaTable* const* tables) {
    static thread_local ChannelMemo memo;
    if (!memo.matches(gamma, strength, tables)) memo.build(gamma, strength, tables);
    return memo;
}

// The memo's colours for the filtered values (s / 4) / 255 of the sums s of
// Sampler::sampleRow2DSums, alpha as sampled.
class SumMemo {
public:
    static constexpr uint32_t kSums = 1021;
    const float* values(int k) const { return values_[k]; }
    bool matches(const ChannelMemo* memo, uint32_t version) const { return memo == memo_ && version == version_; }
    void build(const ChannelMemo& memo, uint32_t version) {
        memo_ = &memo;
        version_ = version;
        for (uint32_t s = 0; s < kSums; ++s) {
            const float c = float(s) * 0.25f / 255.0f;
            for (int k = 0; k < 3; ++k) values_[k][s] = memo.apply(k, c);
            values_[3][s] = c;
        }
    }

private:
    const ChannelMemo* memo_ = nullptr;
    uint32_t version_ = 0;
    float values_[4][kSums] = {};
};

const SumMemo& sumMemo(const ChannelMemo& memo) {
    static thread_local SumMemo sums;
    if (!sums.matches(&memo, memo.version())) sums.build(memo, memo.version());
    return sums;
}

// Colour correction of the span's source colours: matrix, then the lookup, then the strength,
// then the gamma (through GammaTable, as CopyGammaPS).
enum class Lookup : uint8_t { None, ToneCurve, Volume };

#if defined(__SSE2__)
// clamp01 of each lane (NaN to 0).
inline __m128 clamp01x4(__m128 v) {
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// GammaTable::apply of lanes 0-2 by tables[0-2] (a null table leaves its lane as it is) into
// out[0-2]: the segments and the interpolation four lanes at a time when every lane is in the
// tables' range.
inline void applyTables(const GammaTable* const* tables, __m128 x, float* out) {
    const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(x, _mm_set1_ps(0x1p-32f)), _mm_cmplt_ps(x, _mm_set1_ps(0x1p8f)));
    if ((_mm_movemask_ps(inRange) & 7) != 7 || !tables[0] || !tables[1] || !tables[2]) {
        float v[4];
        _mm_storeu_ps(v, x);
        for (int k = 0; k < 3; ++k) out[k] = tables[k] ? tables[k]->apply(v[k]) : v[k];
        return;
    }
    constexpr int kFraction = 23 - GammaTable::kSegmentBits;
    const __m128i bits = _mm_castps_si128(x);
    const __m128i segment = _mm_or_si128(
        _mm_slli_epi32(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127 + GammaTable::kMinExponent)),
                       GammaTable::kSegmentBits),
        _mm_and_si128(_mm_srli_epi32(bits, kFraction), _mm_set1_epi32((1 << GammaTable::kSegmentBits) - 1)));
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(bits, _mm_set1_epi32((1 << kFraction) - 1))),
                                _mm_set1_ps(1.0f / float(1u << kFraction)));
    alignas(16) uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), segment);
    const float* e[3] = {tables[0]->entries(), tables[1]->entries(), tables[2]->entries()};
    const __m128 lo = _mm_setr_ps(e[0][index[0]], e[1][index[1]], e[2][index[2]], 0.0f);
    const __m128 hi = _mm_setr_ps(e[0][index[0] + 1], e[1][index[1] + 1], e[2][index[2] + 1], 0.0f);
    float v[4];
    _mm_storeu_ps(v, _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), t)));
    for (int k = 0; k < 3; ++k) out[k] = v[k];
}

// The correction without a lookup, the channels of a pixel side by side: each lane computes as
// the scalar steps do (the matrix's sums of products in the same order, the clamps, the
// strength), then the channel's power table. Alpha stays.
void correctSpanFour(const float* const* m, bool identity, float strength, const GammaTable* const* tables,
                     uint32_t n, float (*colours)[4]) {
    const __m128 row0 = _mm_loadu_ps(m[0]), row1 = _mm_loadu_ps(m[1]), row2 = _mm_loadu_ps(m[2]),
                 row3 = _mm_loadu_ps(m[3]), s = _mm_set1_ps(strength);
    for (uint32_t i = 0; i < n; ++i) {
        float* c = colours[i];
        const __m128 source = _mm_loadu_ps(c);
        __m128 t = clamp01x4(source);
        if (!identity) {
            t = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c[0]), row0), _mm_mul_ps(_mm_set1_ps(c[1]), row1));
            t = clamp01x4(_mm_add_ps(_mm_add_ps(t, _mm_mul_ps(_mm_set1_ps(c[2]), row2)), row3));
        }
        applyTables(tables, clamp01x4(_mm_add_ps(source, _mm_mul_ps(_mm_sub_ps(t, source), s))), c);
    }
}
#endif

template <Lookup L>
class ColourCorrectProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    // The lookups read sampler 1 at the corrected colour, not at a coordinate.
    bool readsPosition() const override { return false; }
    bool rowsFollowSampler0() const override { return true; }
    // Every pixel is written: a draw over the whole target replaces what it held.
    bool mayDiscard() const override { return false; }
    // Without a matrix or a lookup each channel is a function of its own source value.
    bool channelsFollowSampler0(const ProgramContext& ctx) const override {
        const float* m[4] = {constantRegister(ctx, 0), constantRegister(ctx, 1),
                             constantRegister(ctx, 2), constantRegister(ctx, 3)};
        return L == Lookup::None && isIdentityColourMatrix(m);
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const float* m[4] = {constantRegister(ctx, 0), constantRegister(ctx, 1),
                             constantRegister(ctx, 2), constantRegister(ctx, 3)};
        const float* gamma = constantRegister(ctx, 4);
        const float strength = constantRegister(ctx, 5)[3];
        const Sampler* lookup = samplerAt(ctx, 1);
        const float* size = lookup ? lookup->levelSize() : nullptr;
        const bool identity = isIdentityColourMatrix(m);
        const GammaTable* tables[3];
        for (int k = 0; k < 3; ++k)
            tables[k] = gamma[k] == 1.0f ? nullptr : &colourGammaTable(k, gamma[k]);
        // Without a matrix or a lookup each channel is a function of its own source value:
        // colours read from 8-bit texels (v / 255) take it from a table made by the same steps,
        // and so do the averages of two or four texels that rows read between texel centres
        // give (s / 4 / 255).
        if (L == Lookup::None && identity) {
            const ChannelMemo& memo = channelMemo(gamma, strength, tables);
            uint16_t sums[kSpanSums][4];
            if (span.count <= kSpanSums && sampleSpanSums(samplerAt(ctx, 0), span, sums, colours)) {
                const SumMemo& table = sumMemo(memo);
                for (uint32_t i = 0; i < span.count; ++i) {
                    if (sums[i][0] == Sampler::kNoSum) {
                        for (int k = 0; k < 3; ++k) colours[i][k] = memo.apply(k, colours[i][k]);
                        continue;
                    }
                    for (int k = 0; k < 4; ++k) colours[i][k] = table.values(k)[sums[i][k]];
                }
                return;
            }
            sampleSpan(samplerAt(ctx, 0), span, colours);
#if defined(__SSE2__)
            // Filtered values seldom fall on the table's: the steps themselves, four lanes at once.
            correctSpanFour(m, true, strength, tables, span.count, colours);
#else
            for (uint32_t i = 0; i < span.count; ++i)
                for (int k = 0; k < 3; ++k) colours[i][k] = memo.apply(k, colours[i][k]);
#endif
            return;
        }
        sampleSpan(samplerAt(ctx, 0), span, colours);
#if defined(__SSE2__)
        if (L == Lookup::None) {  // with a matrix: the case without one went above
            correctSpanFour(m, false, strength, tables, span.count, colours);
            return;
        }
#endif
        for (uint32_t i = 0; i < span.count; ++i) {
            float* c = colours[i];
            float t[4];
            if (identity) {
                for (int k = 0; k < 3; ++k) t[k] = clamp01(c[k]);
            } else {
                for (int k = 0; k < 3; ++k)
                    t[k] = clamp01(c[0] * m[0][k] + c[1] * m[1][k] + c[2] * m[2][k] + m[3][k]);
            }
            if (L == Lookup::ToneCurve && lookup) {
                float texel[4];
                for (int k = 0; k < 3; ++k) {
                    lookup->sample2D(t[k], 0.5f, 0.0f, texel);
                    t[k] = texel[k];
                }
            } else if (L == Lookup::Volume && lookup) {
                // The colour cube's corners lie at the outer texel centres.
                float at[3], texel[4];
                for (int k = 0; k < 3; ++k) {
                    const float n = size[k] >= 1.0f ? size[k] : 1.0f;
                    at[k] = (t[k] * (n - 1.0f) + 0.5f) / n;
                }
                lookup->sampleVolume(at[0], at[1], at[2], 0.0f, texel);
                for (int k = 0; k < 3; ++k) t[k] = texel[k];
            }
            for (int k = 0; k < 3; ++k) c[k] = finishChannel(c[k], t[k], strength, tables[k]);
        }
    }
};

// The image plane's cube backdrop and its combinations with the copy of the target.
enum class PlaneMode : uint8_t {
    None,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    Difference,
    Add,
    Subtract,
    HardLight,
    Exclusion
};

float combine(PlaneMode mode, float p, float d) {
    switch (mode) {
        case PlaneMode::Multiply:
            return p * d;
        case PlaneMode::Screen:
            return 1.0f - (1.0f - p) * (1.0f - d);
        case PlaneMode::Overlay:
            return d < 0.5f ? 2.0f * p * d : 1.0f - 2.0f * (1.0f - p) * (1.0f - d);
        case PlaneMode::Darken:
            return std::fmin(p, d);
        case PlaneMode::Lighten:
            return std::fmax(p, d);
        case PlaneMode::Difference:
            return std::fabs(p - d);
        case PlaneMode::Add:
            return std::fmin(p + d, 1.0f);
        case PlaneMode::Subtract:
            return std::fmax(d - p, 0.0f);
        case PlaneMode::HardLight:
            return p < 0.5f ? 2.0f * p * d : 1.0f - 2.0f * (1.0f - p) * (1.0f - d);
        case PlaneMode::Exclusion:
            return p + d - 2.0f * p * d;
        default:
            return p;
    }
}

template <bool Cube, PlaneMode M>
class ImagePlanePixelProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return kColourTexCoordIn; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* picture = samplerAt(ctx, 0);
        if (!Cube) {
            sampleSpan(picture, span, colours);
        } else {
            const float* r[3] = {constantRegister(ctx, 0), constantRegister(ctx, 1),
                                 constantRegister(ctx, 2)};
            const float(*tc)[4] = span.values[VaryingTexCoord0];
            for (uint32_t i = 0; i < span.count; ++i) {
                const float a = 2.0f * tc[i][0] - 1.0f, b = 1.0f - 2.0f * tc[i][1];
                float d[3];
                for (int k = 0; k < 3; ++k) d[k] = a * r[0][k] + b * r[1][k] + r[2][k];
                if (picture) {
                    picture->sampleCube(d[0], d[1], d[2], 0.0f, colours[i]);
                } else {
                    colours[i][0] = colours[i][1] = colours[i][2] = 0.0f;
                    colours[i][3] = 1.0f;
                }
            }
        }
        modulateByColour(span, colours);
        if (M == PlaneMode::None) return;
        const Sampler* target = samplerAt(ctx, 1);
        const float* size = target ? target->levelSize() : nullptr;
        const float w = size && size[0] >= 1.0f ? size[0] : 1.0f,
                    h = size && size[1] >= 1.0f ? size[1] : 1.0f;
        for (uint32_t i = 0; i < span.count; ++i) {
            float d[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (target)
                target->sample2D((float(span.x + int32_t(i)) + 0.5f) / w,
                                 (float(span.y) + 0.5f) / h, 0.0f, d);
            float* c = colours[i];
            const float alpha = c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = d[k] + (combine(M, clamp01(c[k]), d[k]) - d[k]) * alpha;
            c[3] = d[3];
        }
    }
};

// Three 8-bit planes (luma, then the two chroma planes) to colour, BT.601 limited range.
class MovieProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* samplers[3] = {samplerAt(ctx, 0), samplerAt(ctx, 1), samplerAt(ctx, 2)};
        const float(*tc)[4] = span.values[VaryingTexCoord0];
        // Each plane's samples, a run of pixels at a time: through the row path where the span
        // steps evenly (as the textured programs read theirs), else one by one.
        float planes[3][kMovieRun][4];
        const bool whole = span.count <= kMovieRun;
        for (uint32_t first = 0; first < span.count; first += kMovieRun) {
            const uint32_t n = std::min(span.count - first, kMovieRun);
            for (uint32_t p = 0; p < 3; ++p) {
                const Sampler* s = samplers[p];
                float u0, v0, du, dv;
                if (!s)
                    std::memset(planes[p], 0, sizeof(float[4]) * n);
                else if (whole && evenSampleRow(*s, span, 0.0f, u0, v0, du, dv))
                    s->sampleRow2D(u0, v0, du, dv, n, planes[p]);
                else
                    for (uint32_t i = 0; i < n; ++i) s->sample2D(tc[first + i][0], tc[first + i][1], 0.0f, planes[p][i]);
            }
            // A single-channel plane answers its value in alpha (A8) or red (L8).
            auto value = [&](uint32_t p, uint32_t i) { return std::max(planes[p][i][0], planes[p][i][3]) * 255.0f; };
            for (uint32_t i = 0; i < n; ++i) {
                const float y = 1.164383f * (value(0, i) - 16.0f);
                const float cb = value(1, i) - 128.0f, cr = value(2, i) - 128.0f;
                float* c = colours[first + i];
                c[0] = clamp01((y + 1.596027f * cr) / 255.0f);
                c[1] = clamp01((y - 0.391762f * cb - 0.812968f * cr) / 255.0f);
                c[2] = clamp01((y + 2.017232f * cb) / 255.0f);
                c[3] = 1.0f;
            }
        }
    }
    bool readsPosition() const override { return false; }

private:
    static constexpr uint32_t kMovieRun = 256;  // the rasteriser's spans are at most this long
};

class ToneCurveBakeProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        float keys[8][4];
        for (uint32_t k = 0; k < 8; ++k) copy4(keys[k], constantRegister(ctx, k));
        const float(*tc)[4] = span.values[VaryingTexCoord0];
        for (uint32_t i = 0; i < span.count; ++i) {
            const float v = toneCurveValue(keys, tc[i][0]);
            colours[i][0] = colours[i][1] = colours[i][2] = v;
            colours[i][3] = 1.0f;
        }
    }
};

constexpr BuiltinProgram kBuiltins[] = {
    {kPassThroughVS, ShaderStage::Vertex, &vertexSingleton<PassThroughProgram>, nullptr},
    {kScreenVS, ShaderStage::Vertex, &vertexSingleton<ScreenProgram>, nullptr},
    {kTransformVS, ShaderStage::Vertex, &vertexSingleton<TransformProgram>, nullptr},
    {kScreenQuadVS, ShaderStage::Vertex, &vertexSingleton<ScreenQuadProgram>, nullptr},
    {kClearQuadVS, ShaderStage::Vertex, &vertexSingleton<ClearQuadProgram>, nullptr},
    {kPrimitiveVS, ShaderStage::Vertex, &vertexSingleton<PrimitiveProgram>, nullptr},
    {kPrimitiveScreenVS, ShaderStage::Vertex, &vertexSingleton<PrimitiveScreenProgram>, nullptr},
    {kAdhesionVS, ShaderStage::Vertex, &vertexSingleton<AdhesionProgram>, nullptr},
    {kLitFaceVS, ShaderStage::Vertex, &vertexSingleton<LitFaceProgram>, nullptr},
    {kSpriteBillboardVS, ShaderStage::Vertex, &vertexSingleton<SpriteBillboardProgram>, nullptr},
    {kImagePlaneVS, ShaderStage::Vertex, &vertexSingleton<ImagePlaneProgram>, nullptr},
    // Screen ribbons (primitive layout code 10) and lines (code 9) of the 2D effects.
    {kRibbonScreenVS, ShaderStage::Vertex, &vertexSingleton<ScreenShapeProgram<ScreenRibbon>>, nullptr},
    {kLineScreenVS, ShaderStage::Vertex, &vertexSingleton<ScreenShapeProgram<ScreenLine>>, nullptr},
    {kTexturedPS, ShaderStage::Pixel, nullptr, &pixelSingleton<TexturedProgram>},
    {kPackedDepthTexturedPS, ShaderStage::Pixel, nullptr, &pixelSingleton<PackedDepthOf<TexturedProgram>>},
    {kPackedDepthVertexColourPS, ShaderStage::Pixel, nullptr, &pixelSingleton<PackedDepthOf<VertexColourProgram>>},
    {kPackedDepthTexturedLinearPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<PackedDepthOf<TexturedLinearProgram>>},
    {kPackedDepthVertexColourLinearPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<PackedDepthOf<VertexColourLinearProgram>>},
    {kVertexColourPS, ShaderStage::Pixel, nullptr, &pixelSingleton<VertexColourProgram>},
    {kTexturedLinearPS, ShaderStage::Pixel, nullptr, &pixelSingleton<TexturedLinearProgram>},
    {kVertexColourLinearPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<VertexColourLinearProgram>},
    {kConstantColourPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ConstantColourProgram>},
    {kCopyGammaPS, ShaderStage::Pixel, nullptr, &pixelSingleton<CopyGammaProgram>},
    {kCopyGammaSrgbPS, ShaderStage::Pixel, nullptr, &pixelSingleton<CopyGammaSrgbProgram>},
    {kPaletteLookupPS, ShaderStage::Pixel, nullptr, &pixelSingleton<PaletteLookupProgram>},
    {kColourCorrectPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ColourCorrectProgram<Lookup::None>>},
    {kColourToneCurvePS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ColourCorrectProgram<Lookup::ToneCurve>>},
    {kColourVolumePS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ColourCorrectProgram<Lookup::Volume>>},
    {kToneCurveBakePS, ShaderStage::Pixel, nullptr, &pixelSingleton<ToneCurveBakeProgram>},
    {kMoviePS, ShaderStage::Pixel, nullptr, &pixelSingleton<MovieProgram>},
    {kImagePlaneCubePS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::None>>},
    {"ImagePlaneMultiplyPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Multiply>>},
    {"ImagePlaneScreenPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Screen>>},
    {"ImagePlaneOverlayPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Overlay>>},
    {"ImagePlaneDarkenPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Darken>>},
    {"ImagePlaneLightenPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Lighten>>},
    {"ImagePlaneDifferencePS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Difference>>},
    {"ImagePlaneAddPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Add>>},
    {"ImagePlaneSubtractPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Subtract>>},
    {"ImagePlaneHardLightPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::HardLight>>},
    {"ImagePlaneExclusionPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<false, PlaneMode::Exclusion>>},
    {"ImagePlaneCubeMultiplyPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Multiply>>},
    {"ImagePlaneCubeScreenPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Screen>>},
    {"ImagePlaneCubeOverlayPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Overlay>>},
    {"ImagePlaneCubeDarkenPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Darken>>},
    {"ImagePlaneCubeLightenPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Lighten>>},
    {"ImagePlaneCubeDifferencePS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Difference>>},
    {"ImagePlaneCubeAddPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Add>>},
    {"ImagePlaneCubeSubtractPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Subtract>>},
    {"ImagePlaneCubeHardLightPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::HardLight>>},
    {"ImagePlaneCubeExclusionPS", ShaderStage::Pixel, nullptr,
     &pixelSingleton<ImagePlanePixelProgram<true, PlaneMode::Exclusion>>},
};

}  // namespace

std::span<const BuiltinProgram> builtinPrograms() {
    static const std::vector<BuiltinProgram> all = [] {
        std::vector<BuiltinProgram> programs(std::begin(kBuiltins), std::end(kBuiltins));
        const std::span<const BuiltinProgram> lights = lightPrograms();
        programs.insert(programs.end(), lights.begin(), lights.end());
        const std::span<const BuiltinProgram> materials = materialPrograms();
        programs.insert(programs.end(), materials.begin(), materials.end());
        const std::span<const BuiltinProgram> models = modelPrograms();
        programs.insert(programs.end(), models.begin(), models.end());
        // The 2D effect's normal-map filters.
        const std::span<const BuiltinProgram> normalMaps = normalMapPrograms();
        programs.insert(programs.end(), normalMaps.begin(), normalMaps.end());
        const std::span<const BuiltinProgram> particles = gpuParticlePrograms();
        programs.insert(programs.end(), particles.begin(), particles.end());
        const std::span<const BuiltinProgram> ribbons = trailPrograms();
        programs.insert(programs.end(), ribbons.begin(), ribbons.end());
        const std::span<const BuiltinProgram> lines = linePrograms();
        programs.insert(programs.end(), lines.begin(), lines.end());
        const std::span<const BuiltinProgram> shadows = shadowPrograms();
        programs.insert(programs.end(), shadows.begin(), shadows.end());
        const std::span<const BuiltinProgram> filters = filterPrograms();
        programs.insert(programs.end(), filters.begin(), filters.end());
        const std::span<const BuiltinProgram> filters2 = filter2Programs();
        programs.insert(programs.end(), filters2.begin(), filters2.end());
        const std::span<const BuiltinProgram> filters3 = filter3Programs();
        programs.insert(programs.end(), filters3.begin(), filters3.end());
        const std::span<const BuiltinProgram> filters5 = filter5Programs();
        programs.insert(programs.end(), filters5.begin(), filters5.end());
        const std::span<const BuiltinProgram> filters4 = filter4Programs();
        programs.insert(programs.end(), filters4.begin(), filters4.end());
        const std::span<const BuiltinProgram> filters6 = filter6Programs();
        programs.insert(programs.end(), filters6.begin(), filters6.end());
        std::stable_partition(programs.begin(), programs.end(), [](const BuiltinProgram& p) {
            return p.stage == ShaderStage::Vertex;
        });
        return programs;
    }();
    return all;
}

std::optional<ShaderBlobWriter> builtinShaderWriter(std::string_view name) {
    for (const BuiltinProgram& p : builtinPrograms()) {
        if (p.name != name) continue;
        ShaderBlobWriter w(p.stage, std::string(name));
        if (addLightProgramConstants(name, w) || addMaterialProgramConstants(name, w) || addModelProgramConstants(name, w) ||
            addNormalMapProgramConstants(name, w) || addGpuParticleProgramConstants(name, w) ||
            addTrailProgramConstants(name, w) || addLineProgramConstants(name, w) ||
            addShadowProgramConstants(name, w) ||
            addFilterProgramConstants(name, w) || addFilter2ProgramConstants(name, w) ||
            addFilter3ProgramConstants(name, w) || addFilter4ProgramConstants(name, w) ||
            addFilter5ProgramConstants(name, w) || addFilter6ProgramConstants(name, w))
            return w;
        if (name == kScreenVS) w.addConstant(floatConstant("ScreenTransform", 0, 1, 4));
        if (name == kTransformVS) w.addConstant(floatConstant("WorldViewProj", 0, 4, 4));
        if (name == kPrimitiveVS || name == kAdhesionVS || name == kLitFaceVS || name == kSpriteBillboardVS) {
            w.addConstant(floatConstant("ViewProj", 0, 4, 4));
            w.addConstant(floatConstant("TexelSize", 4, 1, 4));
        }
        if (name == kPrimitiveScreenVS || name == kRibbonScreenVS || name == kLineScreenVS) {
            w.addConstant(floatConstant("Viewport", 0, 1, 4));
            if (name != kLineScreenVS) w.addConstant(floatConstant("TexelSize", 4, 1, 4));
        }
        if (name == kTexturedPS || name == kTexturedLinearPS || name == kPackedDepthTexturedPS ||
            name == kPackedDepthTexturedLinearPS)
            w.addConstant(samplerConstant("Texture", 0));
        if (name == kConstantColourPS) w.addConstant(floatConstant("Colour", 0, 1, 4));
        if (name == kCopyGammaPS || name == kCopyGammaSrgbPS) {
            w.addConstant(samplerConstant("Source", 0));
            w.addConstant(floatConstant("Gamma", 0, 1, 1));
        }
        if (name == kImagePlaneVS) {
            w.addConstant(floatConstant("PlaneColour", 0, 1, 4));
            w.addConstant(floatConstant("PlaneMatrix", 1, 4, 4));
        }
        if (name == kColourCorrectPS || name == kColourToneCurvePS || name == kColourVolumePS) {
            w.addConstant(samplerConstant("Source", 0));
            if (name == kColourToneCurvePS) w.addConstant(samplerConstant("ToneCurve", 1));
            if (name == kColourVolumePS)
                w.addConstant(samplerConstant("ColourVolume", 1, ParameterType::Sampler3D));
            w.addConstant(floatConstant("ColourMatrix", 0, 4, 4));
            w.addConstant(floatConstant("ColourGamma", 4, 1, 4));
            w.addConstant(floatConstant("ColourStrength", 5, 1, 4));
        }
        if (name == kToneCurveBakePS) w.addConstant(floatConstant("CurveKeys", 0, 1, 4, 8));
        if (name == kMoviePS) {
            w.addConstant(samplerConstant("Luma", 0));
            w.addConstant(samplerConstant("ChromaU", 1));
            w.addConstant(samplerConstant("ChromaV", 2));
        }
        if (p.stage == ShaderStage::Pixel && name.rfind("ImagePlane", 0) == 0) {
            const bool cube = name.rfind("ImagePlaneCube", 0) == 0;
            w.addConstant(samplerConstant(
                "Picture", 0, cube ? ParameterType::SamplerCube : ParameterType::Sampler2D));
            if (name != kImagePlaneCubePS) w.addConstant(samplerConstant("TargetCopy", 1));
            if (cube) w.addConstant(floatConstant("BackdropRows", 0, 3, 4));
        }
        if (name == kPaletteLookupPS) {
            w.addConstant(samplerConstant("IndexTexture", 0));
            w.addConstant(samplerConstant("PaletteTexture", 1));
            w.addConstant(floatConstant("PaletteParams", 0, 1, 4));
        }
        return w;
    }
    return std::nullopt;
}

std::string imagePlaneModeProgram(uint32_t mode, bool cube) {
    return std::string(cube ? "ImagePlaneCube" : "ImagePlane") +
           std::string(kImagePlaneModes[mode % 10]) + "PS";
}

float toneCurveValue(const float (*keys)[4], float x) {
    constexpr int kLast = 7;
    auto xs = [&](int k) { return keys[k][0]; };
    auto ys = [&](int k) { return keys[k][1]; };
    if (x <= xs(0)) return ys(0);
    if (x >= 1.0f) {
        for (int k = 0; k <= kLast; ++k)
            if (xs(k) == 1.0f) return ys(k);
    }
    int i = 0;
    for (int j = 1; j <= kLast; ++j) {
        if (xs(j) >= x) {
            i = j - 1;
            break;
        }
    }
    const float p0 = xs(i), p1 = xs(i + 1);
    const float ya = ys(i), yb = ys(i + 1);
    const float d = yb - ya;
    // Empty neighbouring intervals give the segment's own slope.
    float m0 = d;
    if (i > 0 && p0 - xs(i - 1) > 0.0f) {
        const float g = (1.0f - (p1 - p0) / (p0 - xs(i - 1))) * (ya - ys(i - 1)) + ys(i - 1);
        m0 = (yb - g) * 0.5f;
    }
    float m1 = d;
    if (p1 != 1.0f && i + 2 <= kLast && xs(i + 2) - p1 > 0.0f)
        m1 = ((p1 - p0) / (xs(i + 2) - p1) * (ys(i + 2) - yb) + yb - ya) * 0.5f;
    const float u = (x - p0) / (p1 - p0);
    const float value = (2.0f * ya - 2.0f * yb + m0 + m1) * u * u * u +
                        (3.0f * yb - 3.0f * ya - 2.0f * m0 - m1) * u * u + m0 * u + ya;
    if (!(value >= 0.0f)) return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

GammaTable::GammaTable(float gamma) : gamma_(gamma) {
    for (int k = 0; k < kEntries; ++k) {
        double x = std::ldexp(1.0 + double(k & ((1 << kSegmentBits) - 1)) / (1 << kSegmentBits),
                              kMinExponent + (k >> kSegmentBits));
        table_[k] = float(std::pow(x, double(gamma)));
    }
}

float encodeSrgb(float linear) {
    static const GammaTable table(1.0f / 2.4f);
    const float v = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
    return v <= 0.0031308f ? v * 12.92f : 1.055f * table.apply(v) - 0.055f;
}

float GammaTable::outside(float x) const {
    return std::pow(x, gamma_);
}

}  // namespace gpu
