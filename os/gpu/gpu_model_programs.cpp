#include "os/gpu/gpu_model_programs.h"

#include <algorithm>
#include <cstring>

#include "os/gpu/gpu_material_programs.h"
#include "os/gpu/gpu_program.h"

namespace gpu {
namespace {

constexpr float kHaze[3] = {0.85f, 0.88f, 0.92f};

class SkyProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingColor0); }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float* base = ctx.floatConstants ? ctx.floatConstants[kMaterialColourRegister] : kNone;
        const float* fog = ctx.floatConstants ? ctx.floatConstants[kSkyFogRegister] : kNone;
        const float mul = fog[0], add = fog[1] - 1.0f;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* vertex = span.values[VaryingColor0][i];
            for (int k = 0; k < 3; ++k)
                colours[i][k] = std::clamp(vertex[k] * base[k] * mul + kHaze[k] * add, 0.0f, 1.0f);
            colours[i][3] = vertex[3] * base[3];
        }
    }
};

constexpr uint32_t kTexCoord1 = VaryingTexCoord0 + 1;
constexpr uint32_t kTexCoord2 = VaryingTexCoord0 + 2;
constexpr VertexInputBinding kRigidInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0}};
// Skinned model vertices as the device sees the figure's layout: the eight leading floats come
// in two float4 elements, so Position0 = (x, y, z, nx) and Normal0 = (ny, nz, u, v); the
// joint bytes follow as Tangent0 (UByte4, 0..255) and the weight bytes as Binormal0 (0..1).
constexpr VertexInputBinding kSkinnedInputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}, {DeclUsage::Binormal, 0}};

// One model vertex through the world rows `rows`: the point decoded from the model's volume,
// its normal (x in the position element's w), the clip position and the lit-mesh varyings.
void modelVertexOut(const float (*rows)[4], const float* v, const float* n4, const float* volume,
                    const float (*viewProj)[4], VertexOutput& o) {
    const float p[3] = {volume[0] + v[0] * volume[3], volume[1] + v[1] * volume[3], volume[2] + v[2] * volume[3]};
    const float n[3] = {v[3], n4[0], n4[1]};
    float w[4];
    for (int k = 0; k < 3; ++k) w[k] = rows[k][0] * p[0] + rows[k][1] * p[1] + rows[k][2] * p[2] + rows[k][3];
    w[3] = 1.0f;
    for (int k = 0; k < 4; ++k)
        o.position[k] = w[0] * viewProj[0][k] + w[1] * viewProj[1][k] + w[2] * viewProj[2][k] + viewProj[3][k];
    float* normal = o.varying[kTexCoord1];
    for (int k = 0; k < 3; ++k) normal[k] = rows[k][0] * n[0] + rows[k][1] * n[1] + rows[k][2] * n[2];
    normal[3] = 0.0f;
    std::memcpy(o.varying[VaryingTexCoord0], w, sizeof(w));
    std::memcpy(o.varying[kTexCoord2], o.position, sizeof(o.position));
    float* colour = o.varying[VaryingColor0];
    colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
}

class ModelVertexProgram : public VertexProgram {
public:
    uint32_t outputMask() const override {
        return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0) | varyingBit(kTexCoord1) |
               varyingBit(kTexCoord2);
    }
};

class RigidProgram final : public ModelVertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kRigidInputs; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        static const float kNone[8][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        for (uint32_t i = 0; i < count; ++i)
            modelVertexOut(c + 4, inputs[i][0], inputs[i][1], c[kModelVolumeRegister], c, out[i]);
    }
};

// Blends the first `Weights` joints' skinning matrices (three rows each, from register
// kSkinMatrixRegister) by the vertex's weights; one weight takes its joint whole.
template <uint32_t Weights>
class SkinnedProgram final : public ModelVertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kSkinnedInputs; }
    void run(const ProgramContext& ctx, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        static const float kNone[kVertexConstantRegisters][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        for (uint32_t i = 0; i < count; ++i) {
            const float* joints = inputs[i][2];
            const float* weights = inputs[i][3];
            float rows[3][4] = {};
            for (uint32_t k = 0; k < Weights; ++k) {
                const float weight = Weights == 1 ? 1.0f : weights[k];
                if (weight == 0.0f) continue;
                const uint32_t joint = std::min(uint32_t(joints[k]), kSkinMatrixJoints - 1);
                const float(*m)[4] = c + kSkinMatrixRegister + 3 * joint;
                for (int r = 0; r < 3; ++r)
                    for (int q = 0; q < 4; ++q) rows[r][q] += weight * m[r][q];
            }
            modelVertexOut(rows, inputs[i][0], inputs[i][1], c[kModelVolumeRegister], c, out[i]);
        }
    }
};

constexpr BuiltinProgram kPrograms[] = {
    {kModelRigidVS, ShaderStage::Vertex, &vertexSingleton<RigidProgram>, nullptr},
    {kModelSkin1VS, ShaderStage::Vertex, &vertexSingleton<SkinnedProgram<1>>, nullptr},
    {kModelSkin2VS, ShaderStage::Vertex, &vertexSingleton<SkinnedProgram<2>>, nullptr},
    {kModelSkin4VS, ShaderStage::Vertex, &vertexSingleton<SkinnedProgram<4>>, nullptr},
    {kModelSkyPS, ShaderStage::Pixel, nullptr, &pixelSingleton<SkyProgram>},
};

}  // namespace

std::span<const BuiltinProgram> modelPrograms() {
    return kPrograms;
}

bool addModelProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kModelRigidVS) {
        w.addConstant(floatConstant("CameraViewProj", 0, 4, 4));
        w.addConstant(floatConstant("WorldRows", 4, 3, 4));
        w.addConstant(floatConstant("ModelVolume", kModelVolumeRegister, 1, 4));
        return true;
    }
    if (name == kModelSkin1VS || name == kModelSkin2VS || name == kModelSkin4VS) {
        w.addConstant(floatConstant("CameraViewProj", 0, 4, 4));
        w.addConstant(floatConstant("ModelVolume", kModelVolumeRegister, 1, 4));
        w.addConstant(floatConstant("SkinMatrices", kSkinMatrixRegister, 1, 4, 3 * kSkinMatrixJoints));
        return true;
    }
    if (name != kModelSkyPS) return false;
    w.addConstant(floatConstant("MaterialColour", kMaterialColourRegister, 1, 4));
    w.addConstant(floatConstant("SkyFog", kSkyFogRegister, 1, 4));
    return true;
}

}  // namespace gpu
