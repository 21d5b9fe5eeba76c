#include "os/gpu/gpu_normal_map_programs.h"

#include <cmath>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

enum class NormalFilter { Height, Sobel, Engrave, SobelEngrave, Renormalise };

void encodeNormal(float x, float y, float z, float* out) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length >= 1.1920929e-7f)) {
        x = 0.0f, y = 0.0f, z = 1.0f;
    } else {
        x /= length, y /= length, z /= length;
    }
    out[0] = x * 0.5f + 0.5f;
    out[1] = y * 0.5f + 0.5f;
    out[2] = z * 0.5f + 0.5f;
}

// A program that reads s0 at TEXCOORD0 and the first `Constants` float constants.
template <uint32_t Constants>
class SourceProgram : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return Constants; }
    bool mayDiscard() const override { return false; }
};

template <NormalFilter F>
class NormalMapProgram final : public SourceProgram<1> {
public:
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float k = ctx.floatConstants ? ctx.floatConstants[0][0] : 0.0f;
        const float* size = source ? source->levelSize() : nullptr;
        const float du = size && size[0] > 0.0f ? 1.0f / size[0] : 0.0f;
        const float dv = size && size[1] > 0.0f ? 1.0f / size[1] : 0.0f;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float u = span.values[VaryingTexCoord0][i][0], v = span.values[VaryingTexCoord0][i][1];
            float centre[4] = {0.5f, 0.5f, 1.0f, 1.0f};
            if (source) source->sample2D(u, v, 0.0f, centre);
            colours[i][3] = centre[3];
            if constexpr (F == NormalFilter::Renormalise) {
                encodeNormal(centre[0] * 2.0f - 1.0f, centre[1] * 2.0f - 1.0f, centre[2] * 2.0f - 1.0f, colours[i]);
                continue;
            }
            // Heights of the 3 x 3 neighbourhood, h[row][column] with row 0 above.
            float h[3][3];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    float texel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                    if (source) source->sample2D(u + float(c - 1) * du, v + float(r - 1) * dv, 0.0f, texel);
                    h[r][c] = (texel[0] + texel[1] + texel[2]) / 3.0f;
                }
            }
            float dx, dy;
            if constexpr (F == NormalFilter::Sobel || F == NormalFilter::SobelEngrave) {
                dx = ((h[0][2] + 2.0f * h[1][2] + h[2][2]) - (h[0][0] + 2.0f * h[1][0] + h[2][0])) / 8.0f;
                dy = ((h[2][0] + 2.0f * h[2][1] + h[2][2]) - (h[0][0] + 2.0f * h[0][1] + h[0][2])) / 8.0f;
            } else {
                dx = (h[1][2] - h[1][0]) / 2.0f;
                dy = (h[2][1] - h[0][1]) / 2.0f;
            }
            const float sign = F == NormalFilter::Engrave || F == NormalFilter::SobelEngrave ? -1.0f : 1.0f;
            encodeNormal(-sign * k * dx, sign * k * dy, 1.0f, colours[i]);
        }
    }
};

class TargetMipProgram final : public SourceProgram<3> {
public:
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kNoConstants[3][4] = {};
        const float(*c)[4] = ctx.floatConstants ? ctx.floatConstants : kNoConstants;
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const float t = c[2][0];
        for (uint32_t i = 0; i < span.count; ++i) {
            float s[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (source) source->sample2D(span.values[VaryingTexCoord0][i][0], span.values[VaryingTexCoord0][i][1],
                                         c[0][0], s);
            if (!(t > 0.0f)) {
                for (int k = 0; k < 4; ++k) colours[i][k] = s[k];
                continue;
            }
            float v[3];
            for (int k = 0; k < 3; ++k) {
                const float n = s[k] * 2.0f - 1.0f;
                v[k] = n + (c[1][k] - n) * t;
            }
            encodeNormal(v[0], v[1], v[2], colours[i]);
            colours[i][3] = s[3] + (c[1][3] - s[3]) * t;
        }
    }
};

template <NormalFilter F>
constexpr BuiltinProgram program(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<NormalMapProgram<F>>};
}

constexpr BuiltinProgram kPrograms[] = {
    program<NormalFilter::Height>(kNormalMapHeightPS),
    program<NormalFilter::Sobel>(kNormalMapSobelPS),
    program<NormalFilter::Engrave>(kNormalMapEngravePS),
    program<NormalFilter::SobelEngrave>(kNormalMapSobelEngravePS),
    program<NormalFilter::Renormalise>(kNormalMapRenormalisePS),
    {kTargetMipPS, ShaderStage::Pixel, nullptr, &pixelSingleton<TargetMipProgram>},
};

}  // namespace

std::span<const BuiltinProgram> normalMapPrograms() { return kPrograms; }

bool addNormalMapProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kPrograms) {
        if (p.name != name) continue;
        w.addConstant(samplerConstant("Source", 0));
        if (name == kTargetMipPS) {
            w.addConstant(floatConstant("MipSourceLevel", 0, 1, 4));
            w.addConstant(floatConstant("MipBlendColour", 1, 1, 4));
            w.addConstant(floatConstant("MipBlendFactor", 2, 1, 4));
        } else {
            w.addConstant(floatConstant("NormalMapFilter", 0, 1, 4));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
