#include "os/gpu/gpu_model_programs.h"

#include <algorithm>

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

constexpr BuiltinProgram kPrograms[] = {
    {kModelSkyPS, ShaderStage::Pixel, nullptr, &pixelSingleton<SkyProgram>},
};

}  // namespace

std::span<const BuiltinProgram> modelPrograms() {
    return kPrograms;
}

bool addModelProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name != kModelSkyPS) return false;
    w.addConstant(floatConstant("MaterialColour", kMaterialColourRegister, 1, 4));
    w.addConstant(floatConstant("SkyFog", kSkyFogRegister, 1, 4));
    return true;
}

}  // namespace gpu
