#include "os/gpu/gpu_filter5_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

constexpr float kFilter5NoConstants[kPixelConstantRegisters][4] = {};

const float (*filter5Registers(const ProgramContext& ctx))[4] {
    return ctx.floatConstants ? ctx.floatConstants : kFilter5NoConstants;
}

const Sampler* filter5Sampler(const ProgramContext& ctx, uint32_t s) {
    return ctx.samplers ? ctx.samplers[s] : nullptr;
}

// A read at (u, v) with a level of detail; (0, 0, 0, 1) without a texture.
void filter5Read(const Sampler* s, float u, float v, float lod, float out[4]) {
    if (!s) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    s->sample2D(u, v, std::isfinite(lod) ? lod : 0.0f, out);
}

// Base of the programs: TEXCOORD0 in, one colour out, nothing killed, the position unread.
class Filter5Program : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    uint32_t samplersRead() const override { return 7u; }
    uint32_t floatConstantsRead() const override { return kBokehTapRegister + 2 + kBokehMaxTaps; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        for (uint32_t i = 0; i < span.count; ++i) pixel(ctx, uv[i][0], uv[i][1], colours[i]);
    }
    virtual void pixel(const ProgramContext& ctx, float u, float v, float out[4]) const = 0;
};

enum class BokehKind { Prefilter, FarGather, FarComposite, NearSpread, NearGather, NearComposite };

template <BokehKind Kind>
class BokehProgram final : public Filter5Program {
public:
    void pixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const float(*c)[4] = filter5Registers(ctx);
        const Sampler* s0 = filter5Sampler(ctx, 0);
        const Sampler* s1 = filter5Sampler(ctx, 1);
        const float(*taps)[4] = c + kBokehTapRegister + 2;
        const uint32_t n = bokehTapCount(c);
        const float bias = c[kBokehTapRegister][0], mip = c[kBokehTapRegister][1];
        const float alphaScale = c[kBokehTapRegister][2];
        float t[4];
        switch (Kind) {
            case BokehKind::Prefilter:
                filter5Read(s0, u, v, 0.0f, out);
                for (int k = 0; k < 3; ++k) out[k] *= c[9][k];
                filter5Read(s1, u, v, 0.0f, t);
                out[3] = bokehFarCoc(c, t[0]);
                return;
            case BokehKind::FarGather: {
                float centre[4];
                filter5Read(s0, u, v, 0.0f, centre);
                const float coc = bokehSaturate(centre[3]);
                const float lod = bias + 2.0f * mip * coc;
                float sum[3] = {0.0f, 0.0f, 0.0f}, weight = 0.0f;
                for (uint32_t i = 0; i < n; ++i) {
                    filter5Read(s0, u + coc * taps[i][0], v + coc * taps[i][1], lod, t);
                    const float w = bokehSaturate(alphaScale * t[3]);
                    for (int k = 0; k < 3; ++k) sum[k] += w * t[k];
                    weight += w;
                }
                for (int k = 0; k < 3; ++k) out[k] = weight > 0.0f ? sum[k] / weight : centre[k];
                out[3] = coc;
                return;
            }
            case BokehKind::FarComposite:
                filter5Read(s0, u, v, 0.0f, out);
                filter5Read(s1, u, v, 0.0f, t);
                out[3] = bokehFarCoc(c, t[0]);
                return;
            case BokehKind::NearSpread: {
                float coc = 0.0f;
                for (uint32_t i = 0; i < n; ++i) {
                    filter5Read(s0, u + taps[i][0], v + taps[i][1], 0.0f, t);
                    coc = std::max(coc, bokehNearCoc(c, t[0]));
                }
                out[0] = out[1] = out[2] = out[3] = coc;
                return;
            }
            case BokehKind::NearGather: {
                filter5Read(s1, u, v, 0.0f, t);
                const float coc = bokehSaturate(t[0]);
                const float lod = bias + 2.0f * mip * coc;
                float sum[3] = {0.0f, 0.0f, 0.0f};
                for (uint32_t i = 0; i < n; ++i) {
                    filter5Read(s0, u + coc * taps[i][0], v + coc * taps[i][1], lod, t);
                    for (int k = 0; k < 3; ++k) sum[k] += t[k];
                }
                for (int k = 0; k < 3; ++k) out[k] = sum[k] / float(n);
                out[3] = coc;
                return;
            }
            case BokehKind::NearComposite: filter5Read(s0, u, v, 0.0f, out); return;
        }
    }
};

enum class MotionKind { Source, Velocity, Blur, Composite };

template <MotionKind Kind, uint32_t Reads = 0, bool Median = false>
class MotionBlurProgram final : public Filter5Program {
public:
    uint32_t floatConstantsRead() const override { return 5; }
    void pixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const float(*c)[4] = filter5Registers(ctx);
        switch (Kind) {
            case MotionKind::Source:
            case MotionKind::Composite:
                filter5Read(filter5Sampler(ctx, 0), u, v, 0.0f, out);
                out[3] = 1.0f;
                return;
            case MotionKind::Velocity: {
                float z[4], vel[2];
                filter5Read(filter5Sampler(ctx, 1), u, v, 0.0f, z);
                motionBlurVelocity(c, u, v, z[0], vel);
                out[0] = 0.5f + kVelocityEncoding * vel[0];
                out[1] = 0.5f + kVelocityEncoding * vel[1];
                out[2] = 0.0f;
                out[3] = 1.0f;
                return;
            }
            case MotionKind::Blur: {
                const Sampler* s0 = filter5Sampler(ctx, 0);
                const Sampler* s2 = filter5Sampler(ctx, 2);
                float e[4] = {0.5f, 0.5f, 0.0f, 1.0f};
                if (s2) s2->sample2D(u, v, 0.0f, e);
                const float length = 4.0f * (std::isfinite(c[0][3]) ? c[0][3] : 0.0f);
                const float vx = (e[0] - 0.5f) / kVelocityEncoding * length;
                const float vy = (e[1] - 0.5f) / kVelocityEncoding * length;
                float reads[Reads][4];
                for (uint32_t j = 0; j < Reads; ++j) {
                    const float f = float(j) / float(Reads - 1) - 0.5f;
                    filter5Read(s0, u + vx * f, v + vy * f, 0.0f, reads[j]);
                }
                for (int k = 0; k < 3; ++k) {
                    if (Median) {
                        float ch[Reads];
                        for (uint32_t j = 0; j < Reads; ++j) ch[j] = reads[j][k];
                        std::nth_element(ch, ch + Reads / 2, ch + Reads);
                        const float hi = ch[Reads / 2];
                        const float lo = *std::max_element(ch, ch + Reads / 2);
                        out[k] = 0.5f * (lo + hi);
                    } else {
                        float sum = 0.0f;
                        for (uint32_t j = 0; j < Reads; ++j) sum += reads[j][k];
                        out[k] = sum / float(Reads);
                    }
                }
                out[3] = 1.0f;
                return;
            }
        }
    }
};

template <bool Bounce>
class OcclusionCompositeProgram final : public Filter5Program {
public:
    uint32_t floatConstantsRead() const override { return 1; }
    void pixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const float(*c)[4] = filter5Registers(ctx);
        float local[4], global[4];
        filter5Read(filter5Sampler(ctx, 0), u, v, 0.0f, local);
        filter5Read(filter5Sampler(ctx, 1), u, v, 0.0f, global);
        if (Bounce) {
            for (int k = 0; k < 3; ++k) out[k] = 0.5f * (local[k] + global[k]);
            out[3] = 1.0f;
            return;
        }
        float z[4];
        filter5Read(filter5Sampler(ctx, 2), u, v, 0.0f, z);
        const float a = occlusionCompositeValue(local[0], global[0], z[0], c[0][0]);
        out[0] = out[1] = out[2] = out[3] = a;
    }
};

constexpr BuiltinProgram kFilter5ProgramTable[] = {
    {kOcclusionCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionCompositeProgram<false>>},
    {kBounceCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionCompositeProgram<true>>},
    {kBokehPrefilterPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::Prefilter>>},
    {kBokehFarGatherPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::FarGather>>},
    {kBokehFarCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::FarComposite>>},
    {kBokehNearSpreadPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::NearSpread>>},
    {kBokehNearGatherPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::NearGather>>},
    {kBokehNearCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<BokehProgram<BokehKind::NearComposite>>},
    {kMotionBlurSourcePS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Source>>},
    {kMotionBlurVelocityPS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Velocity>>},
    {kMotionBlur8PS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 8, false>>},
    {kMotionBlurMedian8PS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 8, true>>},
    {kMotionBlur16PS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 16, false>>},
    {kMotionBlurMedian16PS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<MotionBlurProgram<MotionKind::Blur, 16, true>>},
    {kMotionBlurCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<MotionBlurProgram<MotionKind::Composite>>},
};

}  // namespace

std::span<const BuiltinProgram> filter5Programs() {
    return kFilter5ProgramTable;
}

bool addFilter5ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kFilter5ProgramTable) {
        if (p.name != name) continue;
        if (name == kOcclusionCompositePS || name == kBounceCompositePS) {
            w.addConstant(samplerConstant("LocalMap", 0));
            w.addConstant(samplerConstant("GlobalMap", 1));
            w.addConstant(samplerConstant("DepthMap", 2));
            w.addConstant(floatConstant("OcclusionComposite", 0, 1, 4));
            return true;
        }
        w.addConstant(samplerConstant("Source", 0));
        if (name.starts_with("Bokeh")) {
            w.addConstant(samplerConstant("Second", 1));
            w.addConstant(floatConstant("DofBlock", 0, 1, 4, 13));
            w.addConstant(floatConstant("BokehTaps", kBokehTapRegister, 1, 4, 2 + kBokehMaxTaps));
        } else {
            w.addConstant(samplerConstant("DepthMap", 1));
            w.addConstant(samplerConstant("Velocity", 2));
            w.addConstant(floatConstant("MotionBlock", 0, 1, 4, 5));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
