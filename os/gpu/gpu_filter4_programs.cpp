#include "os/gpu/gpu_filter4_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

constexpr float kFilter4NoConstants[8][4] = {};
constexpr uint32_t kFilter4Run = 64;

const float (*filter4Registers(const ProgramContext& ctx))[4] {
    return ctx.floatConstants ? ctx.floatConstants : kFilter4NoConstants;
}

const Sampler* filter4Sampler(const ProgramContext& ctx, uint32_t i) {
    return ctx.samplers ? ctx.samplers[i] : nullptr;
}

// The noise volume of a slot: its level-0 texels straight from 8-bit ARGB bytes, else through
// the sampler at wrapped texel centres; nothing for a texture that is not a volume.
class NoiseVolume {
public:
    explicit NoiseVolume(const Sampler* s) {
        if (!s || !s->isVolumeBound() || s->levelCount() == 0) return;
        const float* size = s->levelSize();
        bits_ = s->plainArgbVolumeLevel0(&pitch_, &slicePitch_, &xrgb_);
        sampler_ = s;
        w_ = std::max(1, int32_t(size[0]));
        h_ = std::max(1, int32_t(size[1]));
        d_ = std::max(1, int32_t(size[2]));
        volume_ = true;
    }
    bool present() const { return volume_; }
    void at(float u, float v, float w, float out[4]) const {
        if (bits_) {
            wrappedTrilinear(
                [&](int32_t x, int32_t y, int32_t z, float t[4]) {
                    const uint8_t* p = bits_ + size_t(z) * slicePitch_ + size_t(y) * pitch_ + size_t(x) * 4;
                    t[0] = p[2] * (1.0f / 255.0f);
                    t[1] = p[1] * (1.0f / 255.0f);
                    t[2] = p[0] * (1.0f / 255.0f);
                    t[3] = xrgb_ ? 1.0f : p[3] * (1.0f / 255.0f);
                },
                w_, h_, d_, u, v, w, out);
            return;
        }
        wrappedTrilinear(
            [&](int32_t x, int32_t y, int32_t z, float t[4]) {
                sampler_->sampleVolume((float(x) + 0.5f) / float(w_), (float(y) + 0.5f) / float(h_),
                                       (float(z) + 0.5f) / float(d_), 0.0f, t);
            },
            w_, h_, d_, u, v, w, out);
    }

private:
    const Sampler* sampler_ = nullptr;
    const uint8_t* bits_ = nullptr;
    size_t pitch_ = 0, slicePitch_ = 0;
    bool xrgb_ = false, volume_ = false;
    int32_t w_ = 1, h_ = 1, d_ = 1;
};

// The scene depth of a pixel: a packed 24-bit depth from 8-bit texels, else the red channel.
float sceneDepthAt(const Sampler* s, bool packed, float u, float v) {
    float t[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    s->sample2D(u, v, 0.0f, t);
    return packed ? unpackDepth(t) : t[0];
}

bool packedDepth(const Sampler* s) {
    size_t pitch = 0;
    bool xrgb = false;
    return s && s->plainArgbLevel0(&pitch, &xrgb) != nullptr;
}

enum class HazeSource { Texture, Inverted, Depth };

template <HazeSource kSource>
class HazeProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 7u; }
    uint32_t floatConstantsRead() const override { return kSource == HazeSource::Depth ? kHazeCameraFirst + 5 : 3; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const float(*c)[4] = filter4Registers(ctx);
        const Sampler* picture = filter4Sampler(ctx, 0);
        const NoiseVolume noise(filter4Sampler(ctx, 1));
        const Sampler* source = filter4Sampler(ctx, 2);
        if (source && !source->isBound()) source = nullptr;
        const bool packed = kSource == HazeSource::Depth && packedDepth(source);
        const float(*inv)[4] = c + kHazeCameraFirst;
        const float* eye = c[kHazeCameraFirst + 4];
        const float k = c[2][0], s = c[1][3];
        float tc[kFilter4Run][4];
        for (uint32_t base = 0; base < span.count; base += kFilter4Run) {
            const uint32_t n = std::min(kFilter4Run, span.count - base);
            for (uint32_t i = 0; i < n; ++i) {
                const float* uv = span.values[VaryingTexCoord0][base + i];
                float h = 0.0f;
                if (kSource == HazeSource::Depth) {
                    if (source) {
                        const float z = sceneDepthAt(source, packed, uv[0], uv[1]);
                        const float ndc[3] = {2.0f * uv[0] - 1.0f, 1.0f - 2.0f * uv[1], z};
                        float w[4];
                        for (int r = 0; r < 4; ++r)
                            w[r] = ndc[0] * inv[0][r] + ndc[1] * inv[1][r] + ndc[2] * inv[2][r] + inv[3][r];
                        if (std::fabs(w[3]) > 1.0e-20f) {
                            const float p[3] = {w[0] / w[3], w[1] / w[3], w[2] / w[3]};
                            h = hazeDepthStrength(p, eye, c[0]);
                        }
                    }
                } else {
                    float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                    if (source) source->sample2D(uv[0], uv[1], 0.0f, t);
                    h = kSource == HazeSource::Inverted ? 1.0f - t[0] : t[0];
                }
                float du = 0.0f, dv = 0.0f;
                if (noise.present() && h != 0.0f) {
                    float nz[4];
                    noise.at(uv[0] * s + c[1][0], uv[1] * s + c[1][1], c[1][2], nz);
                    du = k * h * (2.0f * nz[0] - 1.0f);
                    dv = k * h * (2.0f * nz[1] - 1.0f);
                    if (!std::isfinite(du) || !std::isfinite(dv)) du = dv = 0.0f;
                }
                tc[i][0] = uv[0] + du;
                tc[i][1] = uv[1] + dv;
                tc[i][2] = tc[i][3] = 0.0f;
                colours[base + i][0] = colours[base + i][1] = colours[base + i][2] = 0.0f;
                colours[base + i][3] = 1.0f;
            }
            if (picture) picture->sampleSpan2D(tc, n, 0.0f, colours + base);
        }
    }
};

class VolumeNoiseProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 6u; }
    uint32_t floatConstantsRead() const override { return 4; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const float(*c)[4] = filter4Registers(ctx);
        const Sampler* depth = filter4Sampler(ctx, 1);
        if (depth && !depth->isBound()) depth = nullptr;
        const bool packed = packedDepth(depth);
        const NoiseVolume noise(filter4Sampler(ctx, 2));
        const float s = c[1][3], bias = c[2][0], centre = c[2][1];
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            float value = 0.0f;
            if (noise.present()) {
                float nz[4];
                noise.at(uv[0] * s + c[1][0], uv[1] * s + c[1][1], c[1][2], nz);
                value = std::clamp(nz[0] + bias, 0.0f, 1.0f);
                float f = 1.0f;
                if (centre > 0.0f) {
                    const float z = depth ? sceneDepthAt(depth, packed, uv[0], uv[1]) : 1.0f;
                    f = volumeNoiseEase(c[3][0], c[3][1], std::clamp(z / centre, 0.0f, 1.0f));
                }
                value *= f;
                if (!std::isfinite(value)) value = 0.0f;
            }
            for (int k = 0; k < 4; ++k) {
                const float v = c[0][k] * value;
                colours[i][k] = std::isfinite(v) ? v : 0.0f;
            }
        }
    }
};

constexpr VertexInputBinding kBarInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0}};

class ColourBarProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kBarInputs; }
    uint32_t outputMask() const override { return varyingBit(VaryingColor0); }
    void run(const ProgramContext&, const float (*const* inputs)[4], uint32_t count, VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            const float* c = inputs[i][1];
            out[i].position[0] = p[0];
            out[i].position[1] = p[1];
            out[i].position[2] = 0.0f;
            out[i].position[3] = 1.0f;
            for (int k = 0; k < 4; ++k) out[i].varying[VaryingColor0][k] = c[k];
        }
    }
};

constexpr BuiltinProgram kFilter4ProgramTable[] = {
    {kColourBarVS, ShaderStage::Vertex, &vertexSingleton<ColourBarProgram>, nullptr},
    {kHazeSourcePS, ShaderStage::Pixel, nullptr, &pixelSingleton<HazeProgram<HazeSource::Texture>>},
    {kHazeSourceInvertedPS, ShaderStage::Pixel, nullptr, &pixelSingleton<HazeProgram<HazeSource::Inverted>>},
    {kHazeDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<HazeProgram<HazeSource::Depth>>},
    {kVolumeNoisePS, ShaderStage::Pixel, nullptr, &pixelSingleton<VolumeNoiseProgram>},
};

}  // namespace

std::span<const BuiltinProgram> filter4Programs() {
    return kFilter4ProgramTable;
}

bool addFilter4ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kHazeSourcePS || name == kHazeSourceInvertedPS || name == kHazeDepthPS) {
        w.addConstant(samplerConstant("Source", 0));
        w.addConstant(samplerConstant("Noise", 1));
        w.addConstant(samplerConstant("HazeSource", 2));
        w.addConstant(floatConstant("HazeBlock", 0, 1, 4, 3));
        if (name == kHazeDepthPS) {
            w.addConstant(floatConstant("CameraInvViewProj", kHazeCameraFirst, 4, 4));
            w.addConstant(floatConstant("CameraEye", kHazeCameraFirst + 4, 1, 4));
        }
        return true;
    }
    if (name == kVolumeNoisePS) {
        w.addConstant(samplerConstant("Depth", 1));
        w.addConstant(samplerConstant("Noise", 2));
        w.addConstant(floatConstant("VolumeNoise", 0, 1, 4, 4));
        return true;
    }
    return false;
}

}  // namespace gpu
