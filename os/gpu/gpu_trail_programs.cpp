/*
 * Places the vertices of camera-facing ribbons on the CPU, and describes the constants they read.
 * One template does the work for both programs; they differ only in how the stored u and v become
 * texture coordinates, chosen at compile time. Each vertex is worked out alone from its inputs and
 * the constants, with no state kept between vertices or calls. The registers read while running
 * and those declared in the constant table come from the same names, so a change to one must reach
 * the other.
 */
#include "os/gpu/gpu_trail_programs.h"

#include <cmath>
#include <cstring>

namespace gpu {
namespace {

constexpr float kNoRibbonConstant[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Without constants each register reads as zeros, so the matrix is zero and every position comes
// out as (0, 0, 0, 0).
const float* ribbonRegister(const ProgramContext& ctx, uint32_t r) {
    return ctx.floatConstants ? ctx.floatConstants[r] : kNoRibbonConstant;
}

// The order matters: run reads these by index, in[0] the position to in[4] the direction.
constexpr VertexInputBinding kRibbonInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0},
                                                {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0},
                                                {DeclUsage::TexCoord, 0}};

// How the ribbon's u and v are stored: 8.8 biased, or texel coordinates of the texture.
enum class RibbonUv { Biased, Texels };

template <RibbonUv kUv>
class RibbonProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kRibbonInputs; }
    uint32_t outputMask() const override { return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0); }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        const float* m[4] = {ribbonRegister(ctx, kRibbonViewProjRegister), ribbonRegister(ctx, kRibbonViewProjRegister + 1),
                             ribbonRegister(ctx, kRibbonViewProjRegister + 2),
                             ribbonRegister(ctx, kRibbonViewProjRegister + 3)};
        const float* eye = ribbonRegister(ctx, kRibbonEyeRegister);
        for (uint32_t i = 0; i < count; ++i) {
            const float (*in)[4] = inputs[i];
            const float* p = in[0];
            // Bytes 0 and 255 give -1 and 1, but no byte gives exactly 0 (127 gives about -0.004).
            // The small error in length drops out when side is divided by its own length.
            const float d[3] = {in[4][0] / 127.5f - 1.0f, in[4][1] / 127.5f - 1.0f, in[4][2] / 127.5f - 1.0f};
            const float e[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
            float side[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]};
            const float length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
            // A stored 40 is 2.5 units to one side, -40 the same to the other.
            const float half = in[3][0] * (1.0f / 16.0f);
            // Seen end on, or with the eye at the point, side has no length: k = 0 avoids the
            // division and leaves the vertex on the point.
            const float k = length > 1.0e-12f ? half / length : 0.0f;
            const float at[3] = {p[0] + side[0] * k, p[1] + side[1] * k, p[2] + side[2] * k};
            for (int c = 0; c < 4; ++c)
                out[i].position[c] = at[0] * m[0][c] + at[1] * m[1][c] + at[2] * m[2][c] + m[3][c];
            const float* colour = in[1];
            const float* t = in[2];
            // -32768 gives 0, -32512 gives 1.
            const float intensity = std::fmax(0.0f, (t[3] + 32768.0f) * (1.0f / 256.0f));
            const float c4[4] = {colour[0], colour[1], colour[2], std::fmin(1.0f, colour[3] * intensity)};
            // The bias is one less than the intensity's: here -32511 gives 1.
            float uv[4] = {(t[0] + 32767.0f) * (1.0f / 256.0f), (t[1] + 32767.0f) * (1.0f / 256.0f), 0.0f, 1.0f};
            if constexpr (kUv == RibbonUv::Texels) {
                const float* texel = ribbonRegister(ctx, kRibbonTexelSizeRegister);
                uv[0] = t[0] * texel[0];
                uv[1] = t[1] * texel[1];
            }
            std::memcpy(out[i].varying[VaryingColor0], c4, sizeof c4);
            std::memcpy(out[i].varying[VaryingTexCoord0], uv, sizeof uv);
        }
    }
};

const BuiltinProgram kRibbonPrograms[] = {
    {kRibbonVS, ShaderStage::Vertex, &vertexSingleton<RibbonProgram<RibbonUv::Biased>>, nullptr},
    {kRibbonTexelVS, ShaderStage::Vertex, &vertexSingleton<RibbonProgram<RibbonUv::Texels>>, nullptr},
};

}  // namespace

std::span<const BuiltinProgram> trailPrograms() { return kRibbonPrograms; }

bool addTrailProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name != kRibbonVS && name != kRibbonTexelVS) return false;
    w.addConstant(floatConstant("ViewProj", kRibbonViewProjRegister, 4, 4));
    w.addConstant(floatConstant("Eye", kRibbonEyeRegister, 1, 4));
    // Only the texel variant reads this register.
    if (name == kRibbonTexelVS) w.addConstant(floatConstant("TexelSize", kRibbonTexelSizeRegister, 1, 4));
    return true;
}

}  // namespace gpu
