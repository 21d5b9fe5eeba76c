#include "os/gpu/gpu_filter2_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

constexpr float kNoConstants[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Texel (x, y) of level 0 of s, clamped; (0, 0, 0, 1) without a sampler.
void texelOf(const Sampler* s, int32_t x, int32_t y, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!s) return;
    const float* size = s->levelSize();
    const int32_t w = std::max(1, int32_t(size[0])), h = std::max(1, int32_t(size[1]));
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    s->sample2D((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), 0.0f, out);
}

template <int Kind>
class EdgeAntiAliasProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 1; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* colour = ctx.samplers ? ctx.samplers[0] : nullptr;
        const Sampler* depth = ctx.samplers ? ctx.samplers[1] : nullptr;
        const float* c0 = ctx.floatConstants ? ctx.floatConstants[0] : kNoConstants;
        const float* size = colour ? colour->levelSize() : nullptr;
        const float* dsize = depth ? depth->levelSize() : nullptr;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            const int32_t x = size ? int32_t(std::floor(uv[0] * size[0])) : 0;
            const int32_t y = size ? int32_t(std::floor(uv[1] * size[1])) : 0;
            const int32_t zx = dsize ? int32_t(std::floor(uv[0] * dsize[0])) : 0;
            const int32_t zy = dsize ? int32_t(std::floor(uv[1] * dsize[1])) : 0;
            edgeAntiAliasTexel([&](int dx, int dy, float* out) { texelOf(colour, x + dx, y + dy, out); },
                               [&](int dx, int dy) {
                                   float t[4];
                                   texelOf(depth, zx + dx, zy + dy, t);
                                   return depth ? t[0] : 0.0f;
                               },
                               c0, Kind, colours[i]);
        }
    }
};

constexpr BuiltinProgram kFilter2ProgramTable[] = {
    {kEdgeAntiAliasCrossPS, ShaderStage::Pixel, nullptr, &pixelSingleton<EdgeAntiAliasProgram<0>>},
    {kEdgeAntiAliasBoxPS, ShaderStage::Pixel, nullptr, &pixelSingleton<EdgeAntiAliasProgram<1>>},
    {kEdgeWeightPS, ShaderStage::Pixel, nullptr, &pixelSingleton<EdgeAntiAliasProgram<2>>},
};

}  // namespace

std::span<const BuiltinProgram> filter2Programs() {
    return kFilter2ProgramTable;
}

bool addFilter2ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kFilter2ProgramTable) {
        if (p.name != name) continue;
        w.addConstant(samplerConstant("Source", 0));
        w.addConstant(samplerConstant("DepthMap", 1));
        w.addConstant(floatConstant("EdgeAntiAlias", 0, 1, 4));
        return true;
    }
    return false;
}

}  // namespace gpu
