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

const float* registerOf(const ProgramContext& ctx, uint32_t r) {
    return ctx.floatConstants ? ctx.floatConstants[r] : kNoConstants;
}

void sampleAt(const Sampler* s, float u, float v, float out[4]) {
    if (!s) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    s->sample2D(u, v, 0.0f, out);
}

// 0 bright pass, 1 smear, 2 composite, 3 gamma composite.
template <int Kind>
class GodRaysProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 13; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = ctx.samplers ? ctx.samplers[0] : nullptr;
        const Sampler* depth = ctx.samplers ? ctx.samplers[1] : nullptr;
        const float* c0 = registerOf(ctx, 0);
        const float* c2 = registerOf(ctx, 2);
        const float* c3 = registerOf(ctx, 3);
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            float* out = colours[i];
            if (Kind == 0) {
                float c[4], z[4];
                sampleAt(source, uv[0], uv[1], c);
                sampleAt(depth, uv[0], uv[1], z);
                const bool behind = !depth || z[0] >= c0[2];
                for (int k = 0; k < 3; ++k) out[k] = behind ? std::max(c[k] - c2[1], 0.0f) : 0.0f;
                out[3] = 1.0f;
            } else if (Kind == 1) {
                out[0] = out[1] = out[2] = 0.0f;
                out[3] = 1.0f;
                for (uint32_t k = 0; k < 8; ++k) {
                    const float* pair = registerOf(ctx, 5 + k / 2) + 2 * (k % 2);
                    const float t = std::min(1.0f, pair[0] / 16.0f);
                    float c[4];
                    sampleAt(source, uv[0] + (c0[0] - uv[0]) * t, uv[1] + (c0[1] - uv[1]) * t, c);
                    for (int j = 0; j < 3; ++j) out[j] += pair[1] * c[j];
                }
            } else {
                float c[4];
                sampleAt(source, uv[0], uv[1], c);
                for (int k = 0; k < 3; ++k) {
                    const float v = Kind == 3 ? std::pow(std::max(c[k], 0.0f), c2[3]) : c[k];
                    out[k] = v * c3[k];
                }
                out[3] = 1.0f;
            }
        }
    }
};

constexpr BuiltinProgram kFilter2ProgramTable[] = {
    {kGodRaysBrightPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<0>>},
    {kGodRaysSmearPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<1>>},
    {kGodRaysCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<2>>},
    {kGodRaysCompositeGammaPS, ShaderStage::Pixel, nullptr, &pixelSingleton<GodRaysProgram<3>>},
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
        if (name.starts_with("GodRays")) {
            w.addConstant(floatConstant("GodRays", 0, 1, 4, 5));
            w.addConstant(floatConstant("GodRaysSamples", 5, 1, 4, 8));
        } else {
            w.addConstant(floatConstant("EdgeAntiAlias", 0, 1, 4));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
