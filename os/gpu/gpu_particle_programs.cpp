#include "os/gpu/gpu_particle_programs.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gpu {
namespace {

constexpr float kNoConstant[4] = {0.0f, 0.0f, 0.0f, 0.0f};

const float* reg(const ProgramContext& ctx, uint32_t r) { return ctx.floatConstants ? ctx.floatConstants[r] : kNoConstant; }

constexpr uint32_t kColourTexCoord = varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0);

constexpr VertexInputBinding kParticleInputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0}};
constexpr VertexInputBinding kNodeInputs[] = {{DeclUsage::Position, 0},
                                              {DeclUsage::Normal, 0},
                                              {DeclUsage::Tangent, 0},
                                              {DeclUsage::Binormal, 0},
                                              {DeclUsage::TexCoord, 0}};

// Row vector times the rows m[0..3] (the point's w is 1).
void transformPoint(float out[4], const float p[3], const float* const m[4]) {
    for (int k = 0; k < 4; ++k) out[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
}
#if !defined(__SSE2__)
// A full four-component row vector times the rows.
void transform4(float out[4], const float p[4], const float* const m[4]) {
    for (int k = 0; k < 4; ++k) out[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + p[3] * m[3][k];
}
#endif

struct Camera {
    explicit Camera(const ProgramContext& ctx)
        : view{reg(ctx, kGpuParticleViewRegister), reg(ctx, kGpuParticleViewRegister + 1),
               reg(ctx, kGpuParticleViewRegister + 2), reg(ctx, kGpuParticleViewRegister + 3)},
          proj{reg(ctx, kGpuParticleProjRegister), reg(ctx, kGpuParticleProjRegister + 1),
               reg(ctx, kGpuParticleProjRegister + 2), reg(ctx, kGpuParticleProjRegister + 3)} {}
    // A world point moved by (dx, dy) along the view's axes, into clip space.
    void project(float clip[4], const float world[3], float dx, float dy) const {
#if defined(__SSE2__)
        // transformPoint, the move and transform4, each lane's sums in their order, four lanes
        // at a time (adding -0 to z and w leaves them as they are).
        auto row = [](const float* r) { return _mm_loadu_ps(r); };
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(world[0]), row(view[0])),
                                                                     _mm_mul_ps(_mm_set1_ps(world[1]), row(view[1]))),
                                                          _mm_mul_ps(_mm_set1_ps(world[2]), row(view[2]))),
                                               row(view[3])),
                                    _mm_setr_ps(dx, dy, -0.0f, -0.0f));
        auto lane = [&](auto index) { return _mm_shuffle_ps(v, v, decltype(index)::value * 0x55); };
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(lane(std::integral_constant<int, 0>{}), row(proj[0])),
                                             _mm_mul_ps(lane(std::integral_constant<int, 1>{}), row(proj[1]))),
                                  _mm_mul_ps(lane(std::integral_constant<int, 2>{}), row(proj[2]))),
                       _mm_mul_ps(lane(std::integral_constant<int, 3>{}), row(proj[3])));
        _mm_storeu_ps(clip, sum);
#else
        float v[4];
        transformPoint(v, world, view);
        v[0] += dx;
        v[1] += dy;
        transform4(clip, v, proj);
#endif
    }
    const float* view[4];
    const float* proj[4];
};

// The corner (cx, cy in -1..1) in cell `cell` of a columns x rows grid over the rectangle.
void cellCoordinate(float out[4], float cx, float cy, uint32_t cell, uint32_t columns, uint32_t rows,
                    const float rect[4]) {
    if (columns == 0 || rows == 0) columns = rows = 1;
    cell %= columns * rows;
    const float u = (float(cell % columns) + (cx + 1.0f) * 0.5f) / float(columns);
    const float v = (float(cell / columns) + (1.0f - cy) * 0.5f) / float(rows);
    out[0] = rect[0] + (rect[2] - rect[0]) * u;
    out[1] = rect[1] + (rect[3] - rect[1]) * v;
    out[2] = 0.0f;
    out[3] = 1.0f;
}

uint32_t countOf(float f) { return f > 0.0f && f < 65536.0f ? uint32_t(f) : 0; }

// The corner (cx, cy in -1..1, +1 up) of frame `frame` of a billboard grid: square cells of the
// frame width from the grid origin, `columns` a row, `frames` in all (0: one), in texels over
// the texture's size (c8); v downwards.
void billboardCell(float out[4], float cx, float cy, float frame, const float* texture, const float* grid,
                   uint32_t frames) {
    const uint32_t width = countOf(grid[2]);
    const uint32_t columns = countOf(grid[3]) ? countOf(grid[3]) : 1;
    uint32_t f = frame > 0.0f ? uint32_t(frame) : 0;
    f %= frames ? frames : 1;
    const float u = grid[0] + (float(f % columns) + (cx + 1.0f) * 0.5f) * float(width);
    const float v = grid[1] + (float(f / columns) + (1.0f - cy) * 0.5f) * float(width);
    out[0] = u * texture[2];
    out[1] = v * texture[3];
    out[2] = 0.0f;
    out[3] = 1.0f;
}

// Billboards as the billboard generator hands them over: the quad is the frame cell, half its
// width in steps of 8 texels (4 texels a step, as the primitive billboards' corner codes give
// it) times the scale, a world unit a texel; the size scales the alpha as a primitive vertex's
// alpha word does. The colour word's bytes are red, green, blue, alpha in memory order, as the
// primitive vertices carry them.
class BillboardProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kParticleInputs; }
    uint32_t outputMask() const override { return kColourTexCoord; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const Camera camera(ctx);
        const float* texture = reg(ctx, kGpuParticleTextureRegister);
        const float* grid = reg(ctx, kGpuParticleTextureRegister + 1);  // origin x, y, frame width, columns
        const float* frames = reg(ctx, kGpuParticleTextureRegister + 2);
        const uint32_t width = countOf(grid[2]);
        const float steps = float((width >> 3) & 0x1FFF) * 4.0f;
        bool turned = false;
        float lastAngle = 0.0f, c = 1.0f, s = 0.0f;
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            const float cx = in[3][0] < 0.0f ? -1.0f : 1.0f, cy = in[3][1] < 0.0f ? -1.0f : 1.0f;
            const float half = steps * unbias16(in[2][0]) * (1.0f / 256.0f);
            const float angle = unbias16(in[2][3]) * (6.28318530718f / 4096.0f);
            // (The cosine and sine once for the corners of one angle in a row, a billboard's four.)
            if (!turned || std::bit_cast<uint32_t>(angle) != std::bit_cast<uint32_t>(lastAngle)) {
                c = std::cos(angle), s = std::sin(angle);
                lastAngle = angle;
                turned = true;
            }
            const float x = cx * half, y = cy * half;
            camera.project(out[i].position, in[0], x * c - y * s, x * s + y * c);
            const float alpha = maxWithZero(unbias16(in[2][2]) * (1.0f / 256.0f));
            const float colour[4] = {in[1][0], in[1][1], in[1][2], minWithOne(in[1][3] * alpha)};
            std::memcpy(out[i].varying[VaryingColor0], colour, sizeof colour);
            billboardCell(out[i].varying[VaryingTexCoord0], cx, cy, unbias16(in[2][1]), texture, grid,
                          countOf(frames[0]));
        }
    }
};

class PointProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return {kParticleInputs, 3}; }
    uint32_t outputMask() const override { return kColourTexCoord; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const Camera camera(ctx);
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            camera.project(out[i].position, in[0], 0.0f, 0.0f);
            // The point generator's colour word, red first in memory as the billboards'.
            std::memcpy(out[i].varying[VaryingColor0], in[1], sizeof(float[4]));
            const float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            std::memcpy(out[i].varying[VaryingTexCoord0], t, sizeof t);
            const float size = unbias16(in[2][2]) * (1.0f / 256.0f);
            out[i].pointSize = size > 0.0f ? size : 0.0f;
        }
    }
};

class LineProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return {kParticleInputs, 3}; }
    uint32_t outputMask() const override { return kColourTexCoord; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const Camera camera(ctx);
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            camera.project(out[i].position, in[0], 0.0f, 0.0f);
            // The chain's records carry the colour word red first, as the ribbons' and points'.
            std::memcpy(out[i].varying[VaryingColor0], in[1], sizeof(float[4]));
            const float t[4] = {unbias16(in[2][0]) / 4096.0f, unbias16(in[2][1]) / 4096.0f, 0.0f, 1.0f};
            std::memcpy(out[i].varying[VaryingTexCoord0], t, sizeof t);
        }
    }
};

constexpr VertexInputBinding kPolylineInputs[] = {{DeclUsage::Position, 0},
                                                  {DeclUsage::Normal, 0},
                                                  {DeclUsage::Tangent, 0},
                                                  {DeclUsage::Binormal, 0},
                                                  {DeclUsage::TexCoord, 0}};

class PolylineProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kPolylineInputs; }
    uint32_t outputMask() const override { return kColourTexCoord; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const Camera camera(ctx);
        // The eye: the view's translation taken back through its rotation rows.
        const float* t = camera.view[3];
        float eye[3];
        for (int j = 0; j < 3; ++j)
            eye[j] = -(t[0] * camera.view[j][0] + t[1] * camera.view[j][1] + t[2] * camera.view[j][2]);
        const float* texture = reg(ctx, kGpuParticleTextureRegister);
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            const float* p = in[0];
            const float d[3] = {in[3][0] / 127.5f - 1.0f, in[3][1] / 127.5f - 1.0f, in[3][2] / 127.5f - 1.0f};
            const float e[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
            const float side[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]};
            const float length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
            const float width = in[2][1] + 32768.0f;
            const float k = length > 1.0e-12f ? width * in[4][0] * (1.0f / 16.0f) / length : 0.0f;
            const float at[3] = {p[0] + side[0] * k, p[1] + side[1] * k, p[2] + side[2] * k};
            camera.project(out[i].position, at, 0.0f, 0.0f);
            const float size = unbias16(in[2][0]) * (1.0f / 256.0f);
            const float colour[4] = {in[1][0], in[1][1], in[1][2], std::fmin(1.0f, in[1][3] * std::fmax(0.0f, size))};
            std::memcpy(out[i].varying[VaryingColor0], colour, sizeof colour);
            const float uv[4] = {in[2][2] * texture[2], in[2][3] * texture[3], 0.0f, 1.0f};
            std::memcpy(out[i].varying[VaryingTexCoord0], uv, sizeof uv);
        }
    }
};

// The weights of four curve keys at life fraction f: the cubic Bezier (Bernstein) basis, or
// the Lagrange cubic through the keys at 0, 1/3, 2/3 and 1.
void nodeCurveWeights(float w[4], float f, bool bezier) {
    if (bezier) {
        const float g = 1.0f - f;
        w[0] = g * g * g;
        w[1] = 3.0f * f * g * g;
        w[2] = 3.0f * f * f * g;
        w[3] = f * f * f;
        return;
    }
    const float t = 3.0f * f;
    w[0] = (1.0f - t) * (2.0f - t) * (3.0f - t) / 6.0f;
    w[1] = t * (2.0f - t) * (3.0f - t) / 2.0f;
    w[2] = -t * (1.0f - t) * (3.0f - t) / 2.0f;
    w[3] = t * (t - 1.0f) * (t - 2.0f) / 6.0f;
}

// The curve of four key registers at the weights, all four channels.
void nodeCurve(float out[4], const ProgramContext& ctx, uint32_t firstKey, const float w[4]) {
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    for (uint32_t k = 0; k < 4; ++k) {
        const float* key = reg(ctx, firstKey + k);
        for (int c = 0; c < 4; ++c) out[c] += w[k] * key[c];
    }
}

// Endless node particles. Each vertex carries its particle's direction in the node's space
// (-1..1), its corner offset, its life length (word 1, in clock units) and start offset (word
// 2), its pattern cell and rotation. The block holds the node matrix, the centre keys, the
// clock's period and time with the corner scale and the basis switch (1: Bezier), the spread
// keys and the colour keys (0-255, alpha already faded). A particle's life fraction is
// f = frac((clock + offset) / length); at f it sits at centre(f) + direction x spread(f) in
// the node's space, coloured colour(f) over the vertex colour's red, green and blue.
class NodeProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kNodeInputs; }
    uint32_t outputMask() const override { return kColourTexCoord; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const Camera camera(ctx);
        const float* node[4] = {reg(ctx, kGpuNodeBlockRegister), reg(ctx, kGpuNodeBlockRegister + 1),
                                reg(ctx, kGpuNodeBlockRegister + 2), reg(ctx, kGpuNodeBlockRegister + 3)};
        const float* values = reg(ctx, kGpuNodeBlockRegister + 8);
        const float* rect = reg(ctx, kGpuNodePatternRegister + 1);
        uint32_t grid[4];
        std::memcpy(grid, reg(ctx, kGpuNodePatternRegister + 2), sizeof grid);
        const float clock = values[1], scale = values[2];
        const bool bezier = values[3] != 0.0f;
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            // Word 1 is unsigned; word 2 arrives biased by 32768.
            const float length = std::fmax(1.0f, in[2][3] < 0.0f ? in[2][3] + 65536.0f : in[2][3]);
            const float phase = (clock + in[4][0] + 32768.0f) / length;
            float f = phase - std::floor(phase);
            if (!(f >= 0.0f && f < 1.0f)) f = 0.0f;
            float w[4];
            nodeCurveWeights(w, f, bezier);
            float centre[4], spread[4], keyed[4];
            nodeCurve(centre, ctx, kGpuNodeBlockRegister + 4, w);
            nodeCurve(spread, ctx, kGpuNodeBlockRegister + 9, w);
            nodeCurve(keyed, ctx, kGpuNodeBlockRegister + 13, w);
            float local[3];
            for (int k = 0; k < 3; ++k) local[k] = centre[k] + in[0][k] / 32767.0f * spread[k];
            float world[4];
            transformPoint(world, local, node);
            const float angle = (in[3][1] / 127.5f - 1.0f) * 6.28318530718f;
            const float c = std::cos(angle), s = std::sin(angle);
            const float x = in[2][0] * scale, y = in[2][1] * scale;
            camera.project(out[i].position, world, x * c - y * s, x * s + y * c);
            // The particle's colour word, red first in memory as the other particle records'.
            const float* colour = in[1];
            float tinted[4];
            for (int k = 0; k < 4; ++k) tinted[k] = std::fmin(255.0f, std::fmax(0.0f, keyed[k])) / 255.0f;
            for (int k = 0; k < 3; ++k) tinted[k] *= colour[k];
            std::memcpy(out[i].varying[VaryingColor0], tinted, sizeof tinted);
            const float cx = in[2][0] < 0.0f ? -1.0f : 1.0f, cy = in[2][1] < 0.0f ? -1.0f : 1.0f;
            cellCoordinate(out[i].varying[VaryingTexCoord0], cx, cy, uint32_t(in[3][0]), grid[0], grid[1], rect);
        }
    }
};

const BuiltinProgram kPrograms[] = {
    {kGpuBillboardVS, ShaderStage::Vertex, &vertexSingleton<BillboardProgram>, nullptr},
    {kGpuPointVS, ShaderStage::Vertex, &vertexSingleton<PointProgram>, nullptr},
    {kGpuLineVS, ShaderStage::Vertex, &vertexSingleton<LineProgram>, nullptr},
    {kGpuNodeVS, ShaderStage::Vertex, &vertexSingleton<NodeProgram>, nullptr},
    {kGpuPolylineVS, ShaderStage::Vertex, &vertexSingleton<PolylineProgram>, nullptr},
};

}  // namespace

std::span<const BuiltinProgram> gpuParticlePrograms() { return kPrograms; }

bool addGpuParticleProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    const bool particle =
        name == kGpuBillboardVS || name == kGpuPointVS || name == kGpuLineVS || name == kGpuPolylineVS;
    if (!particle && name != kGpuNodeVS) return false;
    w.addConstant(floatConstant("View", kGpuParticleViewRegister, 4, 4));
    w.addConstant(floatConstant("Proj", kGpuParticleProjRegister, 4, 4));
    if (particle) {
        w.addConstant(floatConstant("ParticleTexture", kGpuParticleTextureRegister, 1, 4, 3));
    } else {
        w.addConstant(floatConstant("NodeBlock", kGpuNodeBlockRegister, 1, 4, 17));
        w.addConstant(floatConstant("NodePattern", kGpuNodePatternRegister, 1, 4, 3));
    }
    return true;
}

}  // namespace gpu
