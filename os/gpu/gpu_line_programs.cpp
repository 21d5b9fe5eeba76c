/*
 * Runs three vertex programs on the CPU, for lines, segments and screen sprites, and describes
 * them to the rest of the program. Each run() reads fixed register numbers through lineRegister
 * and writes a position, a colour and a texture coordinate per vertex. The table at the end
 * exposes the programs under their names, and addLineProgramConstants publishes the constants for
 * the same names. The register numbers there and in run() must therefore change together.
 */
#include "os/gpu/gpu_line_programs.h"

#include <cmath>
#include <cstring>

namespace gpu {
namespace {

constexpr float kNoLineConstant[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// With no constants bound, each register reads as four zeros, so the programs need no null checks
// of their own.
const float* lineRegister(const ProgramContext& ctx, uint32_t r) {
    return ctx.floatConstants ? ctx.floatConstants[r] : kNoLineConstant;
}

constexpr uint32_t kColourTexCoordOut = varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0);

// Alpha times an 8.8 value stored - 32768, at most 1.
float alphaTimes(float alpha, float stored) {
    // The offset is undone before scaling: stored -32640 gives 128 / 256 = 0.5, so alpha 0.8
    // becomes 0.4. Negative factors become 0, and the product is capped at 1.
    return std::fmin(1.0f, alpha * std::fmax(0.0f, (stored + 32768.0f) * (1.0f / 256.0f)));
}

// Treats p as a row vector and the four registers as matrix rows, so m[3] holds the translation,
// applied in full when w is 1.
void rowTimes(float out[4], const float* p, const float* const m[4], float w) {
    for (int k = 0; k < 4; ++k) out[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + w * m[3][k];
}

constexpr VertexInputBinding kLineInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}};

class WorldLineProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kLineInputs; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* m[4] = {lineRegister(ctx, 0), lineRegister(ctx, 1), lineRegister(ctx, 2), lineRegister(ctx, 3)};
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            rowTimes(out[i].position, in[0], m, 1.0f);
            // The alpha factor travels in the fourth component of the Tangent input, next to the
            // texture coordinates.
            const float colour[4] = {in[1][0], in[1][1], in[1][2], alphaTimes(in[1][3], in[2][3])};
            // Texture coordinates are fixed point with 4096 as one whole unit: 2048 becomes 0.5.
            const float uv[4] = {in[2][0] * (1.0f / 4096.0f), in[2][1] * (1.0f / 4096.0f), 0.0f, 1.0f};
            std::memcpy(out[i].varying[VaryingColor0], colour, sizeof colour);
            std::memcpy(out[i].varying[VaryingTexCoord0], uv, sizeof uv);
        }
    }
};

// The order matters, because run() picks its inputs by index: in[3] is Binormal and in[4] is
// TexCoord.
constexpr VertexInputBinding kSegmentInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0},
                                                 {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0},
                                                 {DeclUsage::TexCoord, 0}};

class GpuSegmentProgram final : public VertexProgram {
public:
    // Takes just the first four entries; the fifth, TexCoord, is needed by the sprite program
    // alone.
    std::span<const VertexInputBinding> inputs() const override { return {kSegmentInputs, 4}; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* view[4] = {lineRegister(ctx, 0), lineRegister(ctx, 1), lineRegister(ctx, 2), lineRegister(ctx, 3)};
        const float* proj[4] = {lineRegister(ctx, 4), lineRegister(ctx, 5), lineRegister(ctx, 6), lineRegister(ctx, 7)};
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            float v[4];
            rowTimes(v, in[0], view, 1.0f);
            // Written out instead of calling rowTimes with 1, so that the w produced by the view
            // matrix carries into the projection.
            for (int k = 0; k < 4; ++k)
                out[i].position[k] = v[0] * proj[0][k] + v[1] * proj[1][k] + v[2] * proj[2][k] + v[3] * proj[3][k];
            const float colour[4] = {in[1][0], in[1][1], in[1][2], alphaTimes(in[1][3], in[3][3])};
            // The output mask declares a texture coordinate, so a constant one is written for each
            // vertex.
            const float uv[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            std::memcpy(out[i].varying[VaryingColor0], colour, sizeof colour);
            std::memcpy(out[i].varying[VaryingTexCoord0], uv, sizeof uv);
        }
    }
};

class SpriteScreenProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kSegmentInputs; }
    uint32_t outputMask() const override { return kColourTexCoordOut; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* c0 = lineRegister(ctx, 0);
        const float* texel = lineRegister(ctx, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            float x = in[0][0], y = in[0][1];
            // Corner offsets are stored around 128: 128 means no offset, 127 means -1.
            const float cx = in[4][0] - 128.0f, cy = in[4][1] - 128.0f;
            // A vertex with no corner offset keeps its position as given, and the size and angle
            // inputs are not read.
            if (cx != 0.0f || cy != 0.0f) {
                // Amounts to (stored + 32768) / 64, so stored -32704 gives a scale of 1.
                const float scale = (in[3][0] + 32768.0f) * (1.0f / 256.0f) * 4.0f;
                // A full turn is 4096 steps: stored -31744 gives 1024 steps, a quarter turn, which
                // moves corner offset (1, 0) to (0, 1).
                const float angle = (in[3][1] + 32768.0f) * (6.2831853f / 4096.0f);
                const float c = std::cos(angle), s = std::sin(angle);
                x += (cx * c - cy * s) * scale;
                y += (cx * s + cy * c) * scale;
            }
            // Maps screen coordinates to clip space with w = 1. With c0[0] = 1/640, x = 320 lands
            // at 0. y = 0 lands at +1, the top edge, so c0[1] has to be negative for y to grow
            // downwards.
            const float position[4] = {2.0f * x * c0[0] - 1.0f, 2.0f * y * c0[1] + 1.0f, 0.0f, 1.0f};
            std::memcpy(out[i].position, position, sizeof position);
            const float colour[4] = {in[1][0], in[1][1], in[1][2], alphaTimes(in[1][3], in[2][3])};
            const float uv[4] = {in[2][0] * texel[0], in[2][1] * texel[1], 0.0f, 1.0f};
            std::memcpy(out[i].varying[VaryingColor0], colour, sizeof colour);
            std::memcpy(out[i].varying[VaryingTexCoord0], uv, sizeof uv);
        }
    }
};

const BuiltinProgram kLinePrograms[] = {
    {kWorldLineVS, ShaderStage::Vertex, &vertexSingleton<WorldLineProgram>, nullptr},
    {kGpuSegmentVS, ShaderStage::Vertex, &vertexSingleton<GpuSegmentProgram>, nullptr},
    {kSpriteScreenVS, ShaderStage::Vertex, &vertexSingleton<SpriteScreenProgram>, nullptr},
};

}  // namespace

// The span refers to a static table, so callers may keep it.
std::span<const BuiltinProgram> linePrograms() { return kLinePrograms; }

// Returns true once the constants for a known name are added; for other names it returns false and
// leaves the writer untouched.
bool addLineProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kWorldLineVS) {
        w.addConstant(floatConstant("ViewProj", 0, 4, 4));
        return true;
    }
    if (name == kGpuSegmentVS) {
        w.addConstant(floatConstant("View", 0, 4, 4));
        // Starts at register 4, straight after the four rows of View.
        w.addConstant(floatConstant("Proj", 4, 4, 4));
        return true;
    }
    if (name == kSpriteScreenVS) {
        w.addConstant(floatConstant("Viewport", 0, 1, 4));
        w.addConstant(floatConstant("TexelSize", 4, 1, 4));
        return true;
    }
    return false;
}

}  // namespace gpu
