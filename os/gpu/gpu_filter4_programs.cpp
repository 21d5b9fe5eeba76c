#include "os/gpu/gpu_filter4_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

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
    // The noise along a line of fixed (v, w): the trilinear read is separable, so the y and z
    // blends are made once for every texel column, and each read then blends two columns.
    class Row {
    public:
        Row(const NoiseVolume& n, float v, float w) : w_(n.w_) {
            columns_.resize(size_t(w_) * 4);
            for (int32_t x = 0; x < w_; ++x) {
                // A read at this column's centre along u blends nothing in x.
                n.at((float(x) + 0.5f) / float(w_), v, w, &columns_[size_t(x) * 4]);
            }
        }
        void at(float u, float out[4]) const {
            float p = u * float(w_) - 0.5f;
            p = std::isfinite(p) ? std::clamp(p, -1.0e6f, 1.0e6f) : 0.0f;
            const float fl = std::floor(p), f = p - fl;
            int32_t i = int32_t(fl);
            if ((w_ & (w_ - 1)) == 0) {
                i &= w_ - 1;
            } else {
                i %= w_;
                if (i < 0) i += w_;
            }
            const int32_t j = i + 1 == w_ ? 0 : i + 1;
            const float* a = &columns_[size_t(i) * 4];
            const float* b = &columns_[size_t(j) * 4];
            for (int k = 0; k < 4; ++k) out[k] = a[k] + f * (b[k] - a[k]);
        }

        // Channels 0 and 1 at u_i = (u0 + du i) s + o for i < n, stepping the texel position
        // along the row (each read blends the two columns around it, as at() does).
        void along(float u0, float du, float s, float o, uint32_t n, float (*out)[2]) const {
            const double q0 = (double(u0) * s + o) * w_ - 0.5, dq = double(du) * s * w_;
            if (!std::isfinite(q0) || !std::isfinite(dq) || std::fabs(q0) > 1.0e6 || std::fabs(dq) > 4.0) {
                for (uint32_t i = 0; i < n; ++i) {
                    float t[4];
                    at((u0 + du * float(i)) * s + o, t);
                    out[i][0] = t[0];
                    out[i][1] = t[1];
                }
                return;
            }
            double base = std::floor(q0);
            int32_t i0 = int32_t(base) % w_;
            if (i0 < 0) i0 += w_;
            auto next = [&](int32_t i) { return i + 1 == w_ ? 0 : i + 1; };
            const float* a = &columns_[size_t(i0) * 4];
            const float* b = &columns_[size_t(next(i0)) * 4];
            for (uint32_t i = 0; i < n; ++i) {
                double f = q0 + dq * double(i) - base;
                while (f >= 1.0) {
                    f -= 1.0, base += 1.0;
                    i0 = next(i0);
                    a = &columns_[size_t(i0) * 4];
                    b = &columns_[size_t(next(i0)) * 4];
                }
                while (f < 0.0) {
                    f += 1.0, base -= 1.0;
                    i0 = i0 == 0 ? w_ - 1 : i0 - 1;
                    a = &columns_[size_t(i0) * 4];
                    b = &columns_[size_t(next(i0)) * 4];
                }
                const float ff = float(f);
                out[i][0] = a[0] + ff * (b[0] - a[0]);
                out[i][1] = a[1] + ff * (b[1] - a[1]);
            }
        }

    private:
        int32_t w_;
        std::vector<float> columns_;
    };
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

// The scene depth along a row of n pixels from (u, v) stepping du, as the point sampler reads
// it: a packed 24-bit depth (red the high byte) straight from 8-bit texels, else sampleRow2D's
// red channel.
void sceneDepthRow(const Sampler* s, bool packed, float u, float v, float du, uint32_t n, float* out) {
    size_t pitch = 0;
    bool xrgb = false;
    const uint8_t* bits = packed ? s->plainArgbLevel0(&pitch, &xrgb) : nullptr;
    if (bits && s->state().magFilter == TextureFilter::Point) {
        const float* size = s->levelSize();
        const int32_t w = std::max(1, int32_t(size[0])), h = std::max(1, int32_t(size[1]));
        const float fy = std::isfinite(v) ? std::clamp(v * float(h), 0.0f, float(h - 1)) : 0.0f;
        const uint8_t* row = bits + size_t(fy) * pitch;
        for (uint32_t i = 0; i < n; ++i) {
            const float x = (u + du * float(i)) * float(w);
            const int32_t xi = std::isfinite(x) ? int32_t(std::clamp(x, 0.0f, float(w - 1))) : 0;
            const uint8_t* t = row + size_t(xi) * 4;
            out[i] = float(uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0]) * (1.0f / 16777215.0f);
        }
        return;
    }
    thread_local std::vector<float> texels;
    texels.resize(size_t(n) * 4);
    float(*t)[4] = reinterpret_cast<float(*)[4]>(texels.data());
    s->sampleRow2D(u, v, du, 0.0f, n, t);
    for (uint32_t i = 0; i < n; ++i) out[i] = packed ? unpackDepth(t[i]) : t[i][0];
}

bool packedDepth(const Sampler* s) {
    size_t pitch = 0;
    bool xrgb = false;
    return s && s->plainArgbLevel0(&pitch, &xrgb) != nullptr;
}

enum class HazeSource { Texture, Inverted, Depth };

// One row of n pixels from (u0, v) stepping du along u: the programs below shade rows, for a span
// and for each row of a rectangle.
struct FilterRow {
    float u0, du, v;
    uint32_t n;
};

template <HazeSource kSource>
class HazeProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 7u; }
    uint32_t floatConstantsRead() const override { return kSource == HazeSource::Depth ? kHazeCameraFirst + 5 : 3; }
    bool shadesRects() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count == 0) return;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        const uint32_t last = span.count - 1;
        const float du = last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f;
        const Setup setup(ctx);
        if (uv[0][1] == uv[last][1]) return shadeRow(setup, FilterRow{uv[0][0], du, uv[0][1], span.count}, colours);
        for (uint32_t i = 0; i < span.count; ++i) shadeRow(setup, FilterRow{uv[i][0], 0.0f, uv[i][1], 1}, colours + i);
    }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = VaryingTexCoord0;
        if (rect.ddx[t][1] != 0.0f || rect.ddy[t][0] != 0.0f) return false;
        const Setup setup(ctx);
        const uint32_t w = uint32_t(rect.x1 - rect.x0), h = uint32_t(rect.y1 - rect.y0);
        for (uint32_t r = 0; r < h; ++r)
            shadeRow(setup, FilterRow{rect.at[t][0], rect.ddx[t][0], rect.at[t][1] + rect.ddy[t][1] * float(r), w},
                     out + size_t(r) * w);
        return true;
    }

private:
    struct Setup {
        const float (*c)[4];
        const Sampler* picture;
        NoiseVolume noise;
        const Sampler* source;
        bool packed;
        explicit Setup(const ProgramContext& ctx)
            : c(filter4Registers(ctx)), picture(filter4Sampler(ctx, 0)), noise(filter4Sampler(ctx, 1)),
              source(filter4Sampler(ctx, 2)) {
            if (source && !source->isBound()) source = nullptr;
            packed = kSource == HazeSource::Depth && packedDepth(source);
        }
    };
    static void shadeRow(const Setup& t, const FilterRow& row, float (*colours)[4]) {
        const float(*c)[4] = t.c;
        const float(*inv)[4] = c + kHazeCameraFirst;
        const float* eye = c[kHazeCameraFirst + 4];
        const float k = c[2][0], s = c[1][3];
        std::optional<NoiseVolume::Row> noise;
        if (t.noise.present() && k != 0.0f) noise.emplace(t.noise, row.v * s + c[1][1], c[1][2]);
        thread_local std::vector<float> strength;
        strength.resize(row.n);
        if (kSource == HazeSource::Depth) {
            if (t.source) {
                sceneDepthRow(t.source, t.packed, row.u0, row.v, row.du, row.n, strength.data());
                // The world point is an affine function of (u, z) along the row: w = z r2 + (u r0
                // + base) with the rows r of the inverse.
                const float ndcY = 1.0f - 2.0f * row.v;
                float base[4];
                for (int r = 0; r < 4; ++r) base[r] = ndcY * inv[1][r] + inv[3][r];
                for (uint32_t i = 0; i < row.n; ++i) {
                    const float ndcX = 2.0f * (row.u0 + row.du * float(i)) - 1.0f, z = strength[i];
                    float w[4];
                    for (int r = 0; r < 4; ++r) w[r] = ndcX * inv[0][r] + z * inv[2][r] + base[r];
                    float h = 0.0f;
                    if (std::fabs(w[3]) > 1.0e-20f) {
                        const float p[3] = {w[0] / w[3], w[1] / w[3], w[2] / w[3]};
                        h = hazeDepthStrength(p, eye, c[0]);
                    }
                    strength[i] = h;
                }
            } else {
                std::fill(strength.begin(), strength.end(), 0.0f);
            }
        } else {
            thread_local std::vector<float> texels;
            texels.resize(size_t(row.n) * 4);
            float(*texel)[4] = reinterpret_cast<float(*)[4]>(texels.data());
            if (t.source) {
                t.source->sampleRow2D(row.u0, row.v, row.du, 0.0f, row.n, texel);
            } else {
                for (uint32_t i = 0; i < row.n; ++i) texel[i][0] = 0.0f;
            }
            for (uint32_t i = 0; i < row.n; ++i)
                strength[i] = kSource == HazeSource::Inverted ? 1.0f - texel[i][0] : texel[i][0];
        }
        thread_local std::vector<float> noiseValues;
        float(*nz)[2] = nullptr;
        if (noise) {
            noiseValues.resize(size_t(row.n) * 2);
            nz = reinterpret_cast<float(*)[2]>(noiseValues.data());
            noise->along(row.u0, row.du, s, c[1][0], row.n, nz);
        }
        float tc[kFilter4Run][4];
        for (uint32_t base = 0; base < row.n; base += kFilter4Run) {
            const uint32_t n = std::min(kFilter4Run, row.n - base);
            // A run without haze reads the picture along the row as it is.
            bool still = true;
            for (uint32_t i = 0; i < n && still; ++i) still = strength[base + i] == 0.0f;
            if (still || !nz) {
                if (t.picture) {
                    t.picture->sampleRow2D(row.u0 + row.du * float(base), row.v, row.du, 0.0f, n, colours + base);
                } else {
                    for (uint32_t i = 0; i < n; ++i)
                        colours[base + i][0] = colours[base + i][1] = colours[base + i][2] = 0.0f, colours[base + i][3] = 1.0f;
                }
                continue;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const float u = row.u0 + row.du * float(base + i);
                const float h = strength[base + i];
                float du = 0.0f, dv = 0.0f;
                if (nz && h != 0.0f) {
                    du = k * h * (2.0f * nz[base + i][0] - 1.0f);
                    dv = k * h * (2.0f * nz[base + i][1] - 1.0f);
                    if (!std::isfinite(du) || !std::isfinite(dv)) du = dv = 0.0f;
                }
                tc[i][0] = u + du;
                tc[i][1] = row.v + dv;
                tc[i][2] = tc[i][3] = 0.0f;
                colours[base + i][0] = colours[base + i][1] = colours[base + i][2] = 0.0f;
                colours[base + i][3] = 1.0f;
            }
            if (t.picture) t.picture->sampleSpan2D(tc, n, 0.0f, colours + base);
        }
    }
};

class VolumeNoiseProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 6u; }
    uint32_t floatConstantsRead() const override { return 4; }
    bool shadesRects() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count == 0) return;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        const uint32_t last = span.count - 1;
        const float du = last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f;
        const Setup setup(ctx);
        if (uv[0][1] == uv[last][1]) return shadeRow(setup, FilterRow{uv[0][0], du, uv[0][1], span.count}, colours);
        for (uint32_t i = 0; i < span.count; ++i) shadeRow(setup, FilterRow{uv[i][0], 0.0f, uv[i][1], 1}, colours + i);
    }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = VaryingTexCoord0;
        if (rect.ddx[t][1] != 0.0f || rect.ddy[t][0] != 0.0f) return false;
        const Setup setup(ctx);
        const uint32_t w = uint32_t(rect.x1 - rect.x0), h = uint32_t(rect.y1 - rect.y0);
        for (uint32_t r = 0; r < h; ++r)
            shadeRow(setup, FilterRow{rect.at[t][0], rect.ddx[t][0], rect.at[t][1] + rect.ddy[t][1] * float(r), w},
                     out + size_t(r) * w);
        return true;
    }

private:
    struct Setup {
        const float (*c)[4];
        const Sampler* depth;
        NoiseVolume noise;
        bool packed;
        explicit Setup(const ProgramContext& ctx)
            : c(filter4Registers(ctx)), depth(filter4Sampler(ctx, 1)), noise(filter4Sampler(ctx, 2)) {
            if (depth && !depth->isBound()) depth = nullptr;
            packed = packedDepth(depth);
        }
    };
    static void shadeRow(const Setup& t, const FilterRow& row, float (*colours)[4]) {
        const float(*c)[4] = t.c;
        const float s = c[1][3], bias = c[2][0], centre = c[2][1];
        if (!t.noise.present()) {
            for (uint32_t i = 0; i < row.n; ++i) colours[i][0] = colours[i][1] = colours[i][2] = colours[i][3] = 0.0f;
            return;
        }
        const NoiseVolume::Row noise(t.noise, row.v * s + c[1][1], c[1][2]);
        thread_local std::vector<float> fade;
        fade.assign(row.n, 1.0f);
        if (centre > 0.0f) {
            if (t.depth) sceneDepthRow(t.depth, t.packed, row.u0, row.v, row.du, row.n, fade.data());
            for (uint32_t i = 0; i < row.n; ++i)
                fade[i] = volumeNoiseEase(c[3][0], c[3][1], std::clamp(fade[i] / centre, 0.0f, 1.0f));
        }
        thread_local std::vector<float> noiseValues;
        noiseValues.resize(size_t(row.n) * 2);
        float(*nz)[2] = reinterpret_cast<float(*)[2]>(noiseValues.data());
        noise.along(row.u0, row.du, s, c[1][0], row.n, nz);
        const float c0[4] = {std::isfinite(c[0][0]) ? c[0][0] : 0.0f, std::isfinite(c[0][1]) ? c[0][1] : 0.0f,
                             std::isfinite(c[0][2]) ? c[0][2] : 0.0f, std::isfinite(c[0][3]) ? c[0][3] : 0.0f};
        const float b = std::isfinite(bias) ? bias : 0.0f;
        for (uint32_t i = 0; i < row.n; ++i) {
            // max before min: a NaN comes out 0.
            const float value = std::min(1.0f, std::max(0.0f, nz[i][0] + b)) * fade[i];
            for (int k = 0; k < 4; ++k) colours[i][k] = c0[k] * value;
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
