#include "os/gpu/gpu_filter_programs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "os/gpu/gpu_filter_rows.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace gpu {
namespace {

constexpr float kNoRegister[4] = {0.0f, 0.0f, 0.0f, 0.0f};

const float* filterRegister(const ProgramContext& ctx, uint32_t reg) {
    return ctx.floatConstants ? ctx.floatConstants[reg] : kNoRegister;
}

const Sampler* filterSampler(const ProgramContext& ctx, uint32_t index) {
    return ctx.samplers ? ctx.samplers[index] : nullptr;
}

// Pixels of a span are shaded in runs of this many.
constexpr uint32_t kRun = 64;

// Samples of s at the run's texture coordinates plus (ou, ov), through the row reader (the
// coordinates of a span step evenly): sample2D's values at lod 0. (0, 0, 0, 1) without s.
void sampleRunShifted(const Sampler* s, const PixelSpan& span, uint32_t first, uint32_t n, float ou,
                      float ov, float (*out)[4]) {
    if (!s) {
        for (uint32_t i = 0; i < n; ++i) out[i][0] = out[i][1] = out[i][2] = 0.0f, out[i][3] = 1.0f;
        return;
    }
    const float(*uv)[4] = span.values[VaryingTexCoord0];
    const uint32_t last = span.count - 1;
    const float du = last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f;
    const float dv = last ? (uv[last][1] - uv[0][1]) / float(last) : 0.0f;
    s->sampleRow2D(uv[0][0] + du * float(first) + ou, uv[0][1] + dv * float(first) + ov, du, dv, n,
                   out);
}

float luminanceOf(const float* c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

// Texel (x, y) of level 0, clamped to the level; (0, 0, 0, 1) without a sampler.
void texelAt(const Sampler* s, int32_t x, int32_t y, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!s) return;
    const float* size = s->levelSize();
    const int32_t w = std::max(1, int32_t(size[0])), h = std::max(1, int32_t(size[1]));
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    s->sample2D((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), 0.0f, out);
}

// Mean red of every texel of level 0.
float meanOfLevel(const Sampler* s) {
    if (!s) return 0.0f;
    const float* size = s->levelSize();
    const int32_t w = std::max(1, int32_t(size[0])), h = std::max(1, int32_t(size[1]));
    double sum = 0.0;
    float t[4];
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            texelAt(s, x, y, t);
            sum += t[0];
        }
    return float(sum / double(w * h));
}

// Four channels side by side.
typedef float Lanes __attribute__((vector_size(16)));
inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Per-thread scratch of the whole-rectangle forms: rectangles of float4 colours.
std::vector<float>& rectScratch(uint32_t which, size_t pixels) {
    thread_local std::vector<float> buffers[2];
    buffers[which].resize(pixels * 4);
    return buffers[which];
}

constexpr filter_rows::Tap kPlainTap{0.0f, 0.0f, 1.0f};

size_t rectPixels(const PixelRect& rect) { return size_t(rect.x1 - rect.x0) * size_t(rect.y1 - rect.y0); }

class FilterPixelProgram : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
};

class ToneLogLumProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 0; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        for (uint32_t base = 0; base < span.count; base += kRun)
            sampleRunShifted(source, span, base, std::min(kRun, span.count - base), 0.0f, 0.0f,
                             colours + base);
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* c = colours[i];
            const float l = std::log(std::max(luminanceOf(c), 0.0f) + kToneLogDelta);
            colours[i][0] = colours[i][1] = colours[i][2] = l;
            colours[i][3] = 1.0f;
        }
    }
};

class ToneReduceProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 0; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        const float* size = source ? source->levelSize() : nullptr;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* uv = span.values[VaryingTexCoord0][i];
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (size) {
                const int32_t x0 = int32_t(std::floor(uv[0] * size[0])) - 2;
                const int32_t y0 = int32_t(std::floor(uv[1] * size[1])) - 2;
                float t[4];
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 4; ++x) {
                        texelAt(source, x0 + x, y0 + y, t);
                        for (int k = 0; k < 4; ++k) sum[k] += t[k];
                    }
            }
            for (int k = 0; k < 4; ++k) colours[i][k] = sum[k] / 16.0f;
        }
    }
};

class ToneAdaptProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 2; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const float* c0 = filterRegister(ctx, 0);
        // The exposure the scene's programs gave the picture (c1.z = 1 / f) taken back out.
        const float* tone = filterRegister(ctx, 1);
        const float unexposed = tone[3] != 0.0f ? tone[2] : 1.0f;  // a block of zeros: none bound
        const float a = meanOfLevel(filterSampler(ctx, 0));
        const float b = meanOfLevel(filterSampler(ctx, 1));
        const float l = std::exp(a + (b - a) * c0[0]) * unexposed / kToneLuminanceUnit * c0[1];
        for (uint32_t i = 0; i < span.count; ++i) {
            colours[i][0] = colours[i][1] = colours[i][2] = l;
            colours[i][3] = 1.0f;
        }
    }
};

class ToneQueryProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 0; }
    bool mayDiscard() const override { return true; }
    bool readsPosition() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        const Sampler* source = filterSampler(ctx, 0);
        float q = 0.0f;
        if (source && span.count) {
            const float w = std::max(1.0f, source->levelSize()[0]);
            float t[4];
            texelAt(source, int32_t(std::floor(span.values[VaryingTexCoord0][0][0] * w + 0.25f)), 0,
                    t);
            q = t[0];
        }
        const double limit = double(q) * 65536.0;
        for (uint32_t i = 0; i < span.count; ++i) {
            const double rank = 256.0 * double(span.y) + double(span.x + int32_t(i));
            killed[i] = rank < limit ? 0 : 1;
            colours[i][0] = colours[i][1] = colours[i][2] = 0.0f;
            colours[i][3] = 1.0f;
        }
    }
};

// Five taps along one axis, each read clamped into the readable rectangle.
template <bool Horizontal>
class BlurTapsProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 17; }
    bool shadesRects() const override { return true; }
    // The five reads as one separable pass over the rectangle's rows.
    bool shadeRect(const ProgramContext& ctx, const PixelRect& r, float (*colours)[4]) const override {
        const Sampler* source = filterSampler(ctx, 0);
        if (!source) return false;
        const float* rect = filterRegister(ctx, 0);
        const float l0 = Horizontal ? rect[0] : rect[1], h0 = Horizontal ? rect[2] : rect[3];
        const filter_rows::Range clamp{true, std::min(l0, h0), std::max(l0, h0)};
        filter_rows::Tap taps[5];
        for (uint32_t k = 0; k < 5; ++k) {
            const float o = filterRegister(ctx, 1 + k)[0];
            taps[k] = {Horizontal ? o : 0.0f, Horizontal ? 0.0f : o, filterRegister(ctx, 12 + k)[0]};
        }
        return filter_rows::sampleRect(source, r, VaryingTexCoord0, taps, Horizontal ? clamp : filter_rows::Range{},
                                       Horizontal ? filter_rows::Range{} : clamp, colours);
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        const float* rect = filterRegister(ctx, 0);
        float offsets[5], weights[5];
        for (uint32_t k = 0; k < 5; ++k) {
            offsets[k] = filterRegister(ctx, 1 + k)[0];
            weights[k] = filterRegister(ctx, 12 + k)[0];
        }
        const float l0 = Horizontal ? rect[0] : rect[1], h0 = Horizontal ? rect[2] : rect[3];
        const float lo = std::min(l0, h0), hi = std::max(l0, h0);
        const int axis = Horizontal ? 0 : 1;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        float t[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            float(*out)[4] = colours + base;
            for (uint32_t i = 0; i < n; ++i) out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0.0f;
            const float a = std::min(uv[base][axis], uv[base + n - 1][axis]);
            const float b = std::max(uv[base][axis], uv[base + n - 1][axis]);
            for (uint32_t k = 0; k < 5; ++k) {
                if (a + offsets[k] >= lo && b + offsets[k] <= hi) {
                    // No read of the run leaves the rectangle: one row.
                    sampleRunShifted(source, span, base, n, Horizontal ? offsets[k] : 0.0f,
                                     Horizontal ? 0.0f : offsets[k], t);
                } else {
                    for (uint32_t i = 0; i < n; ++i) {
                        float u = uv[base + i][0], v = uv[base + i][1];
                        (Horizontal ? u : v) =
                            std::clamp((Horizontal ? u : v) + offsets[k], lo, hi);
                        t[i][0] = t[i][1] = t[i][2] = 0.0f, t[i][3] = 1.0f;
                        if (source) source->sample2D(u, v, 0.0f, t[i]);
                    }
                }
                for (uint32_t i = 0; i < n; ++i)
                    for (int c = 0; c < 4; ++c) out[i][c] += weights[k] * t[i][c];
            }
        }
    }
};

class BlurCompositeProgram final : public FilterPixelProgram {
public:
    uint32_t inputMask() const override {
        return varyingBit(VaryingTexCoord0) | varyingBit(VaryingColor0);
    }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 0; }
    bool shadesRects() const override { return true; }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& r, float (*colours)[4]) const override {
        const Sampler* source = filterSampler(ctx, 0);
        const Sampler* mask = filterSampler(ctx, 1);
        if (!filter_rows::constantOver(r, VaryingColor0)) return false;
        if (!filter_rows::sampleRect(source, r, VaryingTexCoord0, colours)) return false;
        const size_t n = rectPixels(r);
        const float* colour = r.at[VaryingColor0];
        if (!(colour[0] == 1.0f && colour[1] == 1.0f && colour[2] == 1.0f && colour[3] == 1.0f)) {
            const Lanes tint = loadLanes(colour);
            for (size_t i = 0; i < n; ++i) storeLanes(colours[i], loadLanes(colours[i]) * tint);
        }
        if (!mask) return true;
        auto& m = rectScratch(0, n);
        auto* mc = reinterpret_cast<float (*)[4]>(m.data());
        // A mask that cannot be read so leaves the colours to the span path.
        if (!filter_rows::sampleRect(mask, r, VaryingTexCoord0, mc)) return false;
        for (size_t i = 0; i < n; ++i) colours[i][3] *= mc[i][3];
        return true;
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        const Sampler* mask = filterSampler(ctx, 1);
        float m[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            float(*out)[4] = colours + base;
            sampleRunShifted(source, span, base, n, 0.0f, 0.0f, out);
            for (uint32_t i = 0; i < n; ++i) {
                const float* colour = span.values[VaryingColor0][base + i];
                for (int c = 0; c < 4; ++c) out[i][c] *= colour[c];
            }
            if (mask) {
                sampleRunShifted(mask, span, base, n, 0.0f, 0.0f, m);
                for (uint32_t i = 0; i < n; ++i) out[i][3] *= m[i][3];
            }
        }
    }
};

// ---- bloom -----------------------------------------------------------------------------------

// max(S - t, 0) per channel; the emulation form scales the colour by the luminance above the
// threshold instead.
template <bool Emulation>
class BloomBrightProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 1; }
    bool shadesRects() const override { return true; }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& r, float (*colours)[4]) const override {
        if (!filter_rows::sampleRect(filterSampler(ctx, 0), r, VaryingTexCoord0, colours)) return false;
        threshold(filterRegister(ctx, 0)[3], rectPixels(r), colours);
        return true;
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        for (uint32_t base = 0; base < span.count; base += kRun)
            sampleRunShifted(source, span, base, std::min(kRun, span.count - base), 0.0f, 0.0f,
                             colours + base);
        threshold(filterRegister(ctx, 0)[3], span.count, colours);
    }

private:
    static void threshold(float t, size_t count, float (*colours)[4]) {
        for (size_t i = 0; i < count; ++i) {
            float c[4];
            std::memcpy(c, colours[i], sizeof c);
            if (Emulation) {
                const float y = luminanceOf(c);
                const float k = y > t && y > 0.0f ? (y - t) / y : 0.0f;
                for (int ch = 0; ch < 3; ++ch) colours[i][ch] = c[ch] * k;
            } else {
                for (int ch = 0; ch < 3; ++ch) colours[i][ch] = std::max(c[ch] - t, 0.0f);
            }
            colours[i][3] = 1.0f;
        }
    }
};

// Fifteen taps: w0 at the pixel, w_j at plus and minus offset j (c0-c6 .xy, weights c7-c8).
// The cone form weights tap j by (8 - j) / 8 more and renormalises.
template <bool Cone>
class BloomBlurProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 9; }
    bool shadesRects() const override { return true; }
    // The fifteen reads as one separable pass (offsets along one axis).
    bool shadeRect(const ProgramContext& ctx, const PixelRect& r, float (*colours)[4]) const override {
        const Sampler* source = filterSampler(ctx, 0);
        if (!source) return false;
        float w[8];
        weights(ctx, w);
        filter_rows::Tap taps[15];
        uint32_t n = 0;
        taps[n++] = {0.0f, 0.0f, w[0]};
        for (int j = 1; j < 8; ++j) {
            if (w[j] == 0.0f) continue;
            const float* o = filterRegister(ctx, uint32_t(j - 1));
            taps[n++] = {o[0], o[1], w[j]};
            taps[n++] = {-o[0], -o[1], w[j]};
        }
        return filter_rows::sampleRect(source, r, VaryingTexCoord0, std::span<const filter_rows::Tap>(taps, n),
                                       filter_rows::Range{}, filter_rows::Range{}, colours);
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        float w[8];
        weights(ctx, w);
        float t[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            float(*out)[4] = colours + base;
            sampleRunShifted(source, span, base, n, 0.0f, 0.0f, t);
            for (uint32_t i = 0; i < n; ++i)
                for (int c = 0; c < 4; ++c) out[i][c] = w[0] * t[i][c];
            for (int j = 1; j < 8; ++j) {
                if (w[j] == 0.0f) continue;
                const float* o = filterRegister(ctx, uint32_t(j - 1));
                for (const float sign : {1.0f, -1.0f}) {
                    sampleRunShifted(source, span, base, n, sign * o[0], sign * o[1], t);
                    for (uint32_t i = 0; i < n; ++i)
                        for (int c = 0; c < 4; ++c) out[i][c] += w[j] * t[i][c];
                }
            }
        }
    }

private:
    static void weights(const ProgramContext& ctx, float w[8]) {
        for (int j = 0; j < 8; ++j) w[j] = filterRegister(ctx, 7 + j / 4)[j % 4];
        if (Cone) {
            float sum = 0.0f;
            for (int j = 0; j < 8; ++j) {
                w[j] *= float(8 - j) / 8.0f;
                sum += j ? 2.0f * w[j] : w[j];
            }
            if (sum > 0.0f)
                for (int j = 0; j < 8; ++j) w[j] /= sum;
        }
    }
};

// The four levels weighed (s0-s2 levels 1-3, s3 level 0 where bound; without level 0 the three
// by their own shares, summing to 1). Each finer level counts for more: the coarsest level's
// wide kernel is nearly flat, and an equal share of it drew a faint square plateau round every
// bright part, stepped at its one-in-255 rounding.
class BloomMergeProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 15u; }
    uint32_t floatConstantsRead() const override { return 0; }
    bool shadesRects() const override { return true; }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& r, float (*colours)[4]) const override {
        const Sampler* levels[4] = {filterSampler(ctx, 0), filterSampler(ctx, 1), filterSampler(ctx, 2),
                                    filterSampler(ctx, 3)};
        float share[4];
        shares(levels[3] != nullptr, share);
        const size_t count = rectPixels(r);
        auto& t = rectScratch(0, count);
        auto* tc = reinterpret_cast<float (*)[4]>(t.data());
        for (size_t i = 0; i < count; ++i) colours[i][0] = colours[i][1] = colours[i][2] = 0.0f, colours[i][3] = 1.0f;
        for (int k = 0; k < 4; ++k) {
            if (!levels[k]) continue;
            if (!filter_rows::sampleRect(levels[k], r, VaryingTexCoord0, tc)) return false;
            const Lanes rgb = {share[k], share[k], share[k], 0.0f};
            for (size_t i = 0; i < count; ++i) storeLanes(colours[i], loadLanes(colours[i]) + loadLanes(tc[i]) * rgb);
        }
        return true;
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* levels[4] = {filterSampler(ctx, 0), filterSampler(ctx, 1),
                                    filterSampler(ctx, 2), filterSampler(ctx, 3)};
        float share[4];
        shares(levels[3] != nullptr, share);
        float t[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t count = std::min(kRun, span.count - base);
            float(*out)[4] = colours + base;
            for (uint32_t i = 0; i < count; ++i)
                out[i][0] = out[i][1] = out[i][2] = 0.0f, out[i][3] = 1.0f;
            for (int k = 0; k < 4; ++k) {
                if (!levels[k]) continue;
                sampleRunShifted(levels[k], span, base, count, 0.0f, 0.0f, t);
                for (uint32_t i = 0; i < count; ++i)
                    for (int c = 0; c < 3; ++c) out[i][c] += share[k] * t[i][c];
            }
        }
    }

private:
    // Levels 1, 2, 3, 0 in sampler order.
    static void shares(bool withLevel0, float share[4]) {
        static constexpr float kShare[4] = {bloom_merge::kLevelShare[1], bloom_merge::kLevelShare[2],
                                            bloom_merge::kLevelShare[3], bloom_merge::kLevelShare[0]};
        const float rest = kShare[0] + kShare[1] + kShare[2];
        for (int k = 0; k < 3; ++k) share[k] = withLevel0 ? kShare[k] : kShare[k] / rest;
        share[3] = withLevel0 ? kShare[3] : 0.0f;
    }
};

// The picture copy s1 (black where unbound) plus the merged bloom s0 times the colour c0.rgb;
// alpha the copy's.
class BloomCompositeProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 1; }
    bool shadesRects() const override { return true; }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& r, float (*colours)[4]) const override {
        const Sampler* glow = filterSampler(ctx, 0);
        const Sampler* picture = filterSampler(ctx, 1);
        const float* colour = filterRegister(ctx, 0);
        const size_t count = rectPixels(r);
        auto& g = rectScratch(0, count);
        auto* gc = reinterpret_cast<float (*)[4]>(g.data());
        if (!filter_rows::sampleRect(glow, r, VaryingTexCoord0, gc)) return false;
        if (picture) {
            if (!filter_rows::sampleRect(picture, r, VaryingTexCoord0, colours)) return false;
        } else {
            for (size_t i = 0; i < count; ++i) colours[i][0] = colours[i][1] = colours[i][2] = 0.0f, colours[i][3] = 1.0f;
        }
        const Lanes tint = {colour[0], colour[1], colour[2], 0.0f};
        for (size_t i = 0; i < count; ++i) storeLanes(colours[i], loadLanes(colours[i]) + loadLanes(gc[i]) * tint);
        return true;
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* glow = filterSampler(ctx, 0);
        const Sampler* picture = filterSampler(ctx, 1);
        const float* colour = filterRegister(ctx, 0);
        float g[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            float(*out)[4] = colours + base;
            sampleRunShifted(glow, span, base, n, 0.0f, 0.0f, g);
            if (picture) {
                sampleRunShifted(picture, span, base, n, 0.0f, 0.0f, out);
            } else {
                for (uint32_t i = 0; i < n; ++i)
                    out[i][0] = out[i][1] = out[i][2] = 0.0f, out[i][3] = 1.0f;
            }
            for (uint32_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) out[i][c] += g[i][c] * colour[c];
        }
    }
};

// ---- depth of field ----------------------------------------------------------------------------

// The blur amount of depth z from the block: towards the eye from the focus over the near
// range, away from it over the far range, each times its limit.
float dofAmount(const ProgramContext& ctx, float z) {
    const float focus = filterRegister(ctx, 9)[3];
    const float* r10 = filterRegister(ctx, 10);
    const float toNear = filterRegister(ctx, 11)[3], toFar = filterRegister(ctx, 12)[0];
    if (z < focus) return std::clamp((focus - z) * toNear, 0.0f, 1.0f) * r10[2];
    return std::clamp((z - focus) * toFar, 0.0f, 1.0f) * r10[3];
}

class DofDownsampleProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 13; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* depth = filterSampler(ctx, 1);
        float z[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            sampleRunShifted(filterSampler(ctx, 0), span, base, n, 0.0f, 0.0f, colours + base);
            sampleRunShifted(depth, span, base, n, 0.0f, 0.0f, z);
            for (uint32_t i = 0; i < n; ++i)
                colours[base + i][3] = depth ? dofAmount(ctx, z[i][0]) : 0.0f;
        }
    }
};

// Type 1: the blurred picture tinted by the gradate colour, alpha the pixel's own blur amount;
// type 2: alpha the blurred blur amount (soft edges round sharp objects); type 0: the thin-lens
// circle of confusion |z scale + bias| times the low scale, the eight Poisson taps spread by it.
template <int Type>
class DofCompositeProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 7u; }
    uint32_t floatConstantsRead() const override { return 13; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* depth = filterSampler(ctx, 1);
        const Sampler* blurred = filterSampler(ctx, 2);
        const float* tint = filterRegister(ctx, 9);
        const float* lens = filterRegister(ctx, 11);
        float z[kRun][4], t[4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            float(*out)[4] = colours + base;
            sampleRunShifted(depth, span, base, n, 0.0f, 0.0f, z);
            if (Type != 0) sampleRunShifted(blurred, span, base, n, 0.0f, 0.0f, out);
            for (uint32_t i = 0; i < n; ++i) {
                float a;
                if (Type == 0) {
                    const float coc =
                        std::clamp(std::fabs(z[i][0] * lens[0] + lens[1]), 0.0f, 1.0f) * lens[2];
                    const float* uv = span.values[VaryingTexCoord0][base + i];
                    float sum[3] = {0.0f, 0.0f, 0.0f};
                    for (uint32_t k = 0; k < 8; ++k) {
                        const float* tap = filterRegister(ctx, k);
                        t[0] = t[1] = t[2] = 0.0f;
                        if (blurred)
                            blurred->sample2D(uv[0] + tap[0] * coc * 4.0f,
                                              uv[1] + tap[1] * coc * 4.0f, 0.0f, t);
                        for (int c = 0; c < 3; ++c) sum[c] += t[c] / 8.0f;
                    }
                    for (int c = 0; c < 3; ++c) out[i][c] = sum[c];
                    a = coc;
                } else {
                    a = Type == 2 ? out[i][3] : (depth ? dofAmount(ctx, z[i][0]) : 0.0f);
                }
                for (int c = 0; c < 3; ++c) out[i][c] *= tint[c];
                out[i][3] = std::clamp(a, 0.0f, 1.0f);
            }
        }
    }
};

// ---- fish-eye
// -------------------------------------------------------------------------------------

// p = 2 uv - 1 about the picture's centre; the read at p (1 - k (1 - |p|^2 / 2)), k = c0.x:
// the centre magnified by 1 / (1 - k), the corners (|p|^2 = 2) kept; an odd function of p, so
// mirror images stay mirror images.
class FishEyeProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 1; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        const float k = filterRegister(ctx, 0)[0];
        float tc[kRun][4];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t n = std::min(kRun, span.count - base);
            for (uint32_t i = 0; i < n; ++i) {
                const float* uv = span.values[VaryingTexCoord0][base + i];
                const float px = 2.0f * uv[0] - 1.0f, py = 2.0f * uv[1] - 1.0f;
                const float scale = 1.0f - k * (1.0f - 0.5f * (px * px + py * py));
                tc[i][0] = 0.5f + 0.5f * px * scale;
                tc[i][1] = 0.5f + 0.5f * py * scale;
                tc[i][2] = tc[i][3] = 0.0f;
                colours[base + i][0] = colours[base + i][1] = colours[base + i][2] = 0.0f;
                colours[base + i][3] = 1.0f;
            }
            if (source) source->sampleSpan2D(tc, n, 0.0f, colours + base);
        }
    }
};


// ---- radial blur
// ----------------------------------------------------------------------------------

// c0 = (centre u, centre v, start, width), c1 = colour, c2 = (threshold, occlusion scale,
// occlusion offset, samples), c3 = the readable rectangle of s0. The n reads at
// centre + (uv - centre) (start + width i / n), i = 0 .. n - 1, each clamped to the rectangle
// and less the threshold, averaged (summed when c2.w is negative), times the colour; alpha the
// colour's. With a mask (s1 at TEXCOORD0.zw) the mask's alpha blends from the unblurred picture
// to the blurred one.
// The radial blur's rectangle in 16-bit fixed point, for 8-bit (A8R8G8B8, X8R8G8B8) and 10-bit
// (A2B10G10R10) texels read linearly at level 0. The rectangle's coordinates follow the columns
// and the rows alone, so each read is separable: the texel rows are decoded once a rectangle
// into 16-bit values, per read and pixel row its two texel rows are blended (weight in 1/65536)
// into one row (units of 1/(255 x 128) or 1/(1023 x 32)), and each pixel blends two texels of
// that row (weight in 1/32768). The threshold is taken with saturating arithmetic and the reads
// summed in 16 bits (rounded to a few fractional bits so that n reads cannot overflow). Within
// one step of 8-bit output of the float reads. False, writing nothing, for other textures,
// border addressing or thresholds outside -1 .. 2.
#if defined(__SSE2__)
// The radial blur's per-pixel step of one read, four pixels at a time with AVX2 (the same
// integer operations as the two-pixel form): each pixel's two texels of the blended row m (at
// ca), blended by its weights wx, less the threshold, rounded, shifted and added to sums. The
// pixels from the returned count on are left to the caller.
__attribute__((target("avx2"))) uint32_t radialPixelsAvx2(const uint16_t* m, const int32_t* ca, const uint16_t* wx,
                                                           uint16_t* sums, uint32_t width, __m128i thrSub128,
                                                           __m128i thrAdd128, __m128i half128, __m128i shiftBy) {
    const __m256i thrSub = _mm256_broadcastsi128_si256(thrSub128), thrAdd = _mm256_broadcastsi128_si256(thrAdd128);
    const __m256i half = _mm256_broadcastsi128_si256(half128), zero = _mm256_setzero_si256();
    auto texel = [m](int32_t i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + size_t(i) * 4)); };
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const int32_t* c = ca + size_t(x) * 2;
        const __m128i aLo = _mm_unpacklo_epi64(texel(c[0]), texel(c[2]));
        const __m128i aHi = _mm_unpacklo_epi64(texel(c[4]), texel(c[6]));
        const __m128i bLo = _mm_unpacklo_epi64(texel(c[1]), texel(c[3]));
        const __m128i bHi = _mm_unpacklo_epi64(texel(c[5]), texel(c[7]));
        const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(aLo), aHi, 1);
        const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(bLo), bHi, 1);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wx + size_t(x) * 4));
        __m256i v = _mm256_add_epi16(a, _mm256_slli_epi16(_mm256_mulhi_epi16(_mm256_sub_epi16(b, a), w), 1));
        v = _mm256_max_epi16(v, zero);
        v = _mm256_adds_epu16(_mm256_subs_epu16(v, thrSub), thrAdd);
        v = _mm256_srl_epi16(_mm256_adds_epu16(v, half), shiftBy);
        __m256i* dst = reinterpret_cast<__m256i*>(sums + size_t(x) * 4);
        _mm256_storeu_si256(dst, _mm256_adds_epu16(_mm256_loadu_si256(dst), v));
    }
    return x;
}
#endif

#if defined(__SSE2__)
// The radial blur's two texel rows blended into one over texels lo .. lo + count - 1, four texels
// at a time with AVX2 (the same operations as the two-texel form). Reads and writes up to three
// texels past the last.
__attribute__((target("avx2"))) void radialBlendRowsAvx2(const uint16_t* r0, const uint16_t* r1, int32_t lo,
                                                         int32_t count, int32_t fy, uint16_t* m) {
    const __m256i w0 = _mm256_set1_epi16(int16_t(std::min(65536 - fy, 65535)));
    const __m256i w1 = _mm256_set1_epi16(int16_t(fy));
    for (int32_t i = 0; i < count; i += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + size_t(lo + i) * 4));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + size_t(lo + i) * 4));
        const __m256i v = _mm256_add_epi16(_mm256_mulhi_epu16(a, w0), _mm256_mulhi_epu16(b, w1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + size_t(i) * 4), _mm256_srli_epi16(v, 1));
    }
}
#endif

#if defined(__SSE2__)
// The radial blur's rectangle in planes: the same integer steps as radialRectFixed's rows and
// pixels (so the same sums), each channel a plane of 16-bit values, sixteen pixels a step. Per
// read and group of sixteen pixels, each half of the group takes its texels from a window of
// eight consecutive texels of the blended row (a byte shuffle picks each pixel's two); the sums
// of every read stay in registers and go to colours at once. Groups and their windows follow
// the columns alone. Answers false, doing nothing, when some half's texels span more than a
// window (reads that spread the picture out).
std::atomic<bool> radialPlanesOn{true};
// Two sets of column tables kept per thread (or one).
std::atomic<bool> radialTableSetsOn{true};

struct RadialGroup {
    // Each pixel's texels in the first window of eight and, for a read whose halves span more
    // than eight texels, in the next eight (a byte of 0x80 picks 0).
    alignas(32) uint8_t pickA[32], pickB[32];
    uint16_t w[16];           // each pixel's weight toward its right texel (x 32768)
    int32_t a[2], b[2];       // each half's first texel of its window, for the left and right texels
    // The read's form for the group: both texels' two windows sixteen values in a row (one load
    // each), windows apart, or a read whose halves span more than eight texels (second windows);
    // kFlat: every weight 0 and the left texels' windows in a row (each read is its left texel).
    enum Kind : uint8_t { kJoined, kApart, kWide, kFlat };
    Kind kind;
};
// Two cache lines a group's read (the tables stream through every pixel row).
static_assert(sizeof(RadialGroup) == 128);
// The second windows' picks of a group (read only for reads spreading a half over more than eight).
struct RadialGroupWide {
    alignas(32) uint8_t pickA2[32], pickB2[32];
};

// Eight values of a plane from lo in the low half, eight from hi in the high half.
__attribute__((target("avx2"))) inline __m256i radialWindow(const uint16_t* plane, int32_t lo, int32_t hi) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(plane + hi), reinterpret_cast<const __m128i*>(plane + lo));
}

// One read of one channel plane for a group: the sixteen pixels' values, as radialPixelsAvx2
// steps each (blend of the two texels, the threshold, the rounded shift).
struct RadialStep {
    __m256i pickA, pickB, pickA2, pickB2, w;
    const RadialGroup* t;
    bool joinedA, joinedB, two;
};

template <bool kThreshold>
__attribute__((target("avx2"), always_inline)) inline __m256i radialRead(const uint16_t* plane, const RadialStep& s,
                                                                         __m256i thrSub, __m256i thrAdd, __m256i half,
                                                                         __m128i shiftBy) {
    const RadialGroup& t = *s.t;
    __m256i a = _mm256_shuffle_epi8(
        s.joinedA ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + t.a[0])) : radialWindow(plane, t.a[0], t.a[1]),
        s.pickA);
    __m256i b = _mm256_shuffle_epi8(
        s.joinedB ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + t.b[0])) : radialWindow(plane, t.b[0], t.b[1]),
        s.pickB);
    if (s.two) {
        a = _mm256_or_si256(a, _mm256_shuffle_epi8(radialWindow(plane, t.a[0] + 8, t.a[1] + 8), s.pickA2));
        b = _mm256_or_si256(b, _mm256_shuffle_epi8(radialWindow(plane, t.b[0] + 8, t.b[1] + 8), s.pickB2));
    }
    __m256i v = _mm256_add_epi16(a, _mm256_slli_epi16(_mm256_mulhi_epi16(_mm256_sub_epi16(b, a), s.w), 1));
    v = _mm256_max_epi16(v, _mm256_setzero_si256());
    if (kThreshold) v = _mm256_adds_epu16(_mm256_subs_epu16(v, thrSub), thrAdd);
    return _mm256_srl_epi16(_mm256_adds_epu16(v, half), shiftBy);
}

// Eight pixels' sums (a half of a group) to colours times the colour's channels k, alpha the
// colour's; count of them written (the last half of a row may be partial).
__attribute__((target("avx2"), always_inline)) inline void radialHalfOut(__m128i s0, __m128i s1, __m128i s2,
                                                                        __m256 k0, __m256 k1, __m256 k2, __m256 alpha,
                                                                        float (*to)[4], uint32_t count) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 c0 = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(s0)), k0), zero);
    const __m256 c1 = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(s1)), k1), zero);
    const __m256 c2 = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(s2)), k2), zero);
    const __m256 t0 = _mm256_unpacklo_ps(c0, c1), t1 = _mm256_unpackhi_ps(c0, c1);
    const __m256 t2 = _mm256_unpacklo_ps(c2, alpha), t3 = _mm256_unpackhi_ps(c2, alpha);
    const __m256 p0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 p2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 p3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 q0 = _mm256_permute2f128_ps(p0, p1, 0x20), q1 = _mm256_permute2f128_ps(p2, p3, 0x20);
    const __m256 q2 = _mm256_permute2f128_ps(p0, p1, 0x31), q3 = _mm256_permute2f128_ps(p2, p3, 0x31);
    if (count >= 8) {
        _mm256_storeu_ps(to[0], q0);
        _mm256_storeu_ps(to[2], q1);
        _mm256_storeu_ps(to[4], q2);
        _mm256_storeu_ps(to[6], q3);
    } else {
        alignas(32) float px[8][4];
        _mm256_store_ps(px[0], q0);
        _mm256_store_ps(px[2], q1);
        _mm256_store_ps(px[4], q2);
        _mm256_store_ps(px[6], q3);
        std::memcpy(to, px, sizeof(float) * 4 * count);
    }
}

// The sixteen pixels' sums of one group to colours times the colour's channels k, alpha the
// colour's (count of them: a last group may be partial).
__attribute__((target("avx2"), always_inline)) inline void radialGroupOut(__m256i s0, __m256i s1, __m256i s2,
                                                                         __m256 k0, __m256 k1, __m256 k2, __m256 alpha,
                                                                         float (*out)[4], uint32_t count) {
    radialHalfOut(_mm256_castsi256_si128(s0), _mm256_castsi256_si128(s1), _mm256_castsi256_si128(s2), k0, k1, k2,
                  alpha, out, std::min(count, 8u));
    if (count > 8)
        radialHalfOut(_mm256_extracti128_si256(s0, 1), _mm256_extracti128_si256(s1, 1), _mm256_extracti128_si256(s2, 1),
                      k0, k1, k2, alpha, out + 8, count - 8);
}

// The read of one channel plane for a group whose halves span at most eight texels each (not
// wide): radialRead's operations, each half's window loaded where it starts (kJoined: the two
// halves' windows sixteen values in a row, one load). kBiased: the rounding of a shift of one or
// more without a threshold, where the clamp at 0 changes nothing (a read is at least -1, the half
// it is rounded with at least 1, and -1 + half shifted is 0 as 0 + half is), taken as an
// arithmetic shift of the unclamped read (no sum reaches 32768: no saturation either).
template <bool kThreshold, bool kBiased, bool kJoined>
__attribute__((target("avx2"), always_inline)) inline __m256i radialReadNarrow(const uint16_t* plane, const int32_t* a,
                                                                               const int32_t* b, __m256i pickA,
                                                                               __m256i pickB, __m256i w, __m256i thrSub,
                                                                               __m256i thrAdd, __m256i half,
                                                                               __m128i shiftBy) {
    const __m256i wa = kJoined ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + a[0])) : radialWindow(plane, a[0], a[1]);
    const __m256i wb = kJoined ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + b[0])) : radialWindow(plane, b[0], b[1]);
    const __m256i va = _mm256_shuffle_epi8(wa, pickA);
    const __m256i vb = _mm256_shuffle_epi8(wb, pickB);
    __m256i v = _mm256_add_epi16(va, _mm256_slli_epi16(_mm256_mulhi_epi16(_mm256_sub_epi16(vb, va), w), 1));
    if (kBiased) return _mm256_sra_epi16(_mm256_add_epi16(v, half), shiftBy);
    v = _mm256_max_epi16(v, _mm256_setzero_si256());
    if (kThreshold) v = _mm256_adds_epu16(_mm256_subs_epu16(v, thrSub), thrAdd);
    return _mm256_srl_epi16(_mm256_adds_epu16(v, half), shiftBy);
}

// radialReadNarrow for a group whose weights are all 0 (the read of each pixel is its left
// texel's value: a + 2 mulhi(b - a, 0) = a, never below 0), the left windows in a row.
template <bool kThreshold, bool kBiased>
__attribute__((target("avx2"), always_inline)) inline __m256i radialReadFlat(const uint16_t* plane, int32_t a0,
                                                                             __m256i pickA, __m256i thrSub,
                                                                             __m256i thrAdd, __m256i half,
                                                                             __m128i shiftBy) {
    __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + a0)), pickA);
    if (kBiased) return _mm256_sra_epi16(_mm256_add_epi16(v, half), shiftBy);
    if (kThreshold) v = _mm256_adds_epu16(_mm256_subs_epu16(v, thrSub), thrAdd);
    return _mm256_srl_epi16(_mm256_adds_epu16(v, half), shiftBy);
}

template <bool kThreshold, bool kBiased>
__attribute__((target("avx2"))) void radialPlanesRows(const RadialGroup* groups, const RadialGroupWide* wideGroups,
                                                      const uint8_t* wide, uint32_t groupCount, uint32_t n,
                                                      const uint16_t* blended, size_t planeValues, uint32_t width,
                                                      __m128i thrSub128, __m128i thrAdd128, __m128i half128,
                                                      __m128i shiftBy, const float* kf, float alphaValue,
                                                      float (*out)[4]) {
    const __m256 k[3] = {_mm256_set1_ps(kf[0]), _mm256_set1_ps(kf[1]), _mm256_set1_ps(kf[2])};
    const __m256 alpha = _mm256_set1_ps(alphaValue);
    const __m256i thrSub = _mm256_broadcastsi128_si256(thrSub128), thrAdd = _mm256_broadcastsi128_si256(thrAdd128);
    const __m256i half = _mm256_broadcastsi128_si256(half128), zero = _mm256_setzero_si256();
    const size_t pv = planeValues;
    for (uint32_t g = 0; g < groupCount; ++g) {
        __m256i sum0 = zero, sum1 = zero, sum2 = zero;
        const RadialGroup* tg = groups + size_t(g) * n;
        for (uint32_t j = 0; j < n; ++j) {
            // Groups are stored group by group, each group's reads in a row.
            const RadialGroup& t = tg[j];
            const uint16_t* plane = blended + size_t(j) * 3 * pv;
            const __m256i pickA = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pickA));
            const __m256i pickB = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pickB));
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.w));
            if (t.kind == RadialGroup::kFlat) {
                // Each pixel's left texel: its read plus twice a product by a weight of 0.
                sum0 = _mm256_adds_epu16(sum0, radialReadFlat<kThreshold, kBiased>(plane, t.a[0], pickA, thrSub, thrAdd, half, shiftBy));
                sum1 = _mm256_adds_epu16(sum1, radialReadFlat<kThreshold, kBiased>(plane + pv, t.a[0], pickA, thrSub, thrAdd, half, shiftBy));
                sum2 = _mm256_adds_epu16(sum2, radialReadFlat<kThreshold, kBiased>(plane + 2 * pv, t.a[0], pickA, thrSub, thrAdd, half, shiftBy));
                continue;
            }
            if (t.kind != RadialGroup::kWide) {
                if (t.kind == RadialGroup::kJoined) {
                    sum0 = _mm256_adds_epu16(sum0, radialReadNarrow<kThreshold, kBiased, true>(
                                                       plane, t.a, t.b, pickA, pickB, w, thrSub, thrAdd, half, shiftBy));
                    sum1 = _mm256_adds_epu16(sum1, radialReadNarrow<kThreshold, kBiased, true>(
                                                       plane + pv, t.a, t.b, pickA, pickB, w, thrSub, thrAdd, half, shiftBy));
                    sum2 = _mm256_adds_epu16(sum2, radialReadNarrow<kThreshold, kBiased, true>(
                                                       plane + 2 * pv, t.a, t.b, pickA, pickB, w, thrSub, thrAdd, half, shiftBy));
                } else {
                    sum0 = _mm256_adds_epu16(sum0, radialReadNarrow<kThreshold, kBiased, false>(
                                                       plane, t.a, t.b, pickA, pickB, w, thrSub, thrAdd, half, shiftBy));
                    sum1 = _mm256_adds_epu16(sum1, radialReadNarrow<kThreshold, kBiased, false>(
                                                       plane + pv, t.a, t.b, pickA, pickB, w, thrSub, thrAdd, half, shiftBy));
                    sum2 = _mm256_adds_epu16(sum2, radialReadNarrow<kThreshold, kBiased, false>(
                                                       plane + 2 * pv, t.a, t.b, pickA, pickB, w, thrSub, thrAdd, half, shiftBy));
                }
                continue;
            }
            RadialStep step;
            step.t = &t;
            step.pickA = pickA;
            step.pickB = pickB;
            step.w = w;
            step.two = wide[j];
            if (step.two) {
                const RadialGroupWide& t2 = wideGroups[size_t(g) * n + j];
                step.pickA2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t2.pickA2));
                step.pickB2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t2.pickB2));
            } else {
                step.pickA2 = step.pickB2 = zero;
            }
            step.joinedA = t.a[1] == t.a[0] + 8;
            step.joinedB = t.b[1] == t.b[0] + 8;
            sum0 = _mm256_adds_epu16(sum0, radialRead<kThreshold>(plane, step, thrSub, thrAdd, half, shiftBy));
            sum1 = _mm256_adds_epu16(sum1, radialRead<kThreshold>(plane + pv, step, thrSub, thrAdd, half, shiftBy));
            sum2 = _mm256_adds_epu16(sum2, radialRead<kThreshold>(plane + 2 * pv, step, thrSub, thrAdd, half, shiftBy));
        }
        radialGroupOut(sum0, sum1, sum2, k[0], k[1], k[2], alpha, out + size_t(g) * 16, std::min(16u, width - g * 16));
    }
}

// Eight texel words' channels 0-2 in 32-bit lanes, as radialRectFixed decodes them.
__attribute__((target("avx2"))) inline void radialChannels(__m256i w, bool tenBit, __m256i out[3]) {
    if (tenBit) {
        const __m256i m10 = _mm256_set1_epi32(0xFFC0);
        out[0] = _mm256_and_si256(_mm256_slli_epi32(w, 6), m10);
        out[1] = _mm256_and_si256(_mm256_srli_epi32(w, 4), m10);
        out[2] = _mm256_and_si256(_mm256_srli_epi32(w, 14), m10);
    } else {
        const __m256i m8 = _mm256_set1_epi32(0xFF00);
        out[0] = _mm256_and_si256(_mm256_srli_epi32(w, 8), m8);
        out[1] = _mm256_and_si256(w, m8);
        out[2] = _mm256_and_si256(_mm256_slli_epi32(w, 8), m8);
    }
}

// Sixteen texel words of p to the three planes at i, as radialChannels decodes them (the form
// chosen once a row).
template <bool kTenBit>
__attribute__((target("avx2"), always_inline)) inline void radialDecodeSixteen(const uint8_t* p, uint16_t* planes,
                                                                               size_t planeValues) {
    __m256i lo[3], hi[3];
    radialChannels(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), kTenBit, lo);
    radialChannels(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), kTenBit, hi);
    const __m256i v0 = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo[0], hi[0]), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i v1 = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo[1], hi[1]), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i v2 = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo[2], hi[2]), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes), v0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes + planeValues), v1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes + 2 * planeValues), v2);
}

// Texel rows to planes (channel c of texel i at plane c, value i): the values radialRectFixed's
// decoding gives, x 256 (8-bit) or x 64 (10-bit).
__attribute__((target("avx2"))) void radialDecodePlanes(const uint8_t* p, int32_t tw, bool tenBit, uint16_t* planes,
                                                        size_t planeValues) {
    int32_t i = 0;
    if (tenBit)
        for (; i + 16 <= tw; i += 16) radialDecodeSixteen<true>(p + size_t(i) * 4, planes + i, planeValues);
    else
        for (; i + 16 <= tw; i += 16) radialDecodeSixteen<false>(p + size_t(i) * 4, planes + i, planeValues);
    for (; i < tw; ++i) {
        uint32_t w;
        std::memcpy(&w, p + size_t(i) * 4, 4);
        if (tenBit) {
            planes[i] = uint16_t((w << 6) & 0xFFC0);
            planes[planeValues + i] = uint16_t((w >> 4) & 0xFFC0);
            planes[2 * planeValues + i] = uint16_t((w >> 14) & 0xFFC0);
        } else {
            planes[i] = uint16_t((w >> 8) & 0xFF00);
            planes[planeValues + i] = uint16_t(w & 0xFF00);
            planes[2 * planeValues + i] = uint16_t((w << 8) & 0xFF00);
        }
    }
}

// Two texel rows' three planes (planeValues apart) blended into one row's over values
// 0 .. count - 1 (rounded up to 16), as radialBlendRowsAvx2 blends them.
__attribute__((target("avx2"))) void radialBlendPlanes(const uint16_t* r0, const uint16_t* r1, int32_t count, int32_t fy,
                                                       size_t planeValues, uint16_t* m) {
    const __m256i w0 = _mm256_set1_epi16(int16_t(std::min(65536 - fy, 65535)));
    const __m256i w1 = _mm256_set1_epi16(int16_t(fy));
    const size_t pv = planeValues;
    auto blend = [w0, w1](const uint16_t* a, const uint16_t* b) __attribute__((target("avx2"))) {
        const __m256i v = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), w0),
                                           _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), w1));
        return _mm256_srli_epi16(v, 1);
    };
    if (fy == 0) {
        // The second row's weight 0: its products are 0.
        auto first = [w0](const uint16_t* a) __attribute__((target("avx2"))) {
            return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), w0), 1);
        };
        for (int32_t i = 0; i < count; i += 16) {
            const __m256i v0 = first(r0 + i), v1 = first(r0 + pv + i), v2 = first(r0 + 2 * pv + i);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + i), v0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + pv + i), v1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + 2 * pv + i), v2);
        }
        return;
    }
    for (int32_t i = 0; i < count; i += 16) {
        const __m256i v0 = blend(r0 + i, r1 + i);
        const __m256i v1 = blend(r0 + pv + i, r1 + pv + i);
        const __m256i v2 = blend(r0 + 2 * pv + i, r1 + 2 * pv + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + i), v0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + pv + i), v1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + 2 * pv + i), v2);
    }
}

// The groups of n reads over width pixels from the column tables (colAt relative to each read's
// first texel); false when a half's texels span more than eight.
bool radialGroups(const int32_t* colAt, const uint16_t* colW, size_t cw, uint32_t n, uint32_t width,
                  std::vector<RadialGroup>& groups, std::vector<RadialGroupWide>& wideGroups, std::vector<uint8_t>& wide) {
    const uint32_t count = (width + 15) / 16;
    groups.resize(size_t(n) * count);
    wideGroups.resize(size_t(n) * count);
    wide.assign(n, 0);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t g = 0; g < count; ++g) {
            RadialGroup& t = groups[size_t(g) * n + j];
            RadialGroupWide& t2 = wideGroups[size_t(g) * n + j];
            // Each half's lowest and highest texels; the windows at the lowest, or, where both
            // halves fit, sixteen in a row (the high half's eight after the low half's: one load).
            int32_t lo[2][2], hi[2][2];
            for (uint32_t h = 0; h < 2; ++h) {
                lo[h][0] = lo[h][1] = INT32_MAX;
                hi[h][0] = hi[h][1] = INT32_MIN;
                for (uint32_t k = 0; k < 8 && g * 16 + h * 8 + k < width; ++k) {
                    const int32_t* c = colAt + (size_t(j) * width + g * 16 + h * 8 + k) * 2;
                    for (int e = 0; e < 2; ++e) lo[h][e] = std::min(lo[h][e], c[e]), hi[h][e] = std::max(hi[h][e], c[e]);
                }
                if (lo[h][0] == INT32_MAX) {
                    // No pixel (past the width): the other half's texels, or 0.
                    for (int e = 0; e < 2; ++e)
                        lo[h][e] = h && lo[0][e] != INT32_MAX ? lo[0][e] : 0, hi[h][e] = lo[h][e];
                }
            }
            int32_t base[2][2];
            for (int e = 0; e < 2; ++e) {
                const int32_t start = std::max(hi[0][e] - 7, hi[1][e] - 15);
                const bool joined = start >= 0 && start <= lo[0][e] && start + 8 <= lo[1][e];
                base[0][e] = joined ? start : lo[0][e];
                base[1][e] = joined ? start + 8 : lo[1][e];
            }
            for (uint32_t h = 0; h < 2; ++h) {
                const uint32_t x0 = g * 16 + h * 8;
                const int32_t loA = base[h][0], loB = base[h][1];
                t.a[h] = loA;
                t.b[h] = loB;
                for (uint32_t k = 0; k < 8; ++k) {
                    int32_t da = 0, db = 0;
                    uint16_t w = 0;
                    if (x0 + k < width) {
                        const int32_t* c = colAt + (size_t(j) * width + x0 + k) * 2;
                        da = c[0] - loA;
                        db = c[1] - loB;
                        w = colW[(size_t(j) * cw + x0 + k) * 4];
                    }
                    if (da > 15 || db > 15) return false;
                    if (da > 7 || db > 7) wide[j] = 1;
                    auto pick = [](uint8_t* first, uint8_t* second, int32_t d) {
                        first[0] = d < 8 ? uint8_t(d * 2) : 0x80;
                        first[1] = d < 8 ? uint8_t(d * 2 + 1) : 0x80;
                        second[0] = d >= 8 ? uint8_t((d - 8) * 2) : 0x80;
                        second[1] = d >= 8 ? uint8_t((d - 8) * 2 + 1) : 0x80;
                    };
                    pick(&t.pickA[h * 16 + k * 2], &t2.pickA2[h * 16 + k * 2], da);
                    pick(&t.pickB[h * 16 + k * 2], &t2.pickB2[h * 16 + k * 2], db);
                    t.w[h * 8 + k] = w;
                }
            }
            t.kind = t.a[1] == t.a[0] + 8 && t.b[1] == t.b[0] + 8 ? RadialGroup::kJoined : RadialGroup::kApart;
            if (t.a[1] == t.a[0] + 8 && std::all_of(t.w, t.w + 16, [](uint16_t v) { return v == 0; }))
                t.kind = RadialGroup::kFlat;
        }
    for (uint32_t j = 0; j < n; ++j)
        if (wide[j])
            for (uint32_t g = 0; g < count; ++g) groups[size_t(g) * n + j].kind = RadialGroup::kWide;
    return true;
}
#endif

bool radialRectFixed(const Sampler* s, const PixelRect& r, const float* k0, const float* k2, uint32_t n,
                     const filter_rows::Range& cu, const filter_rows::Range& cv, float (*colours)[4],
                     const float* colour, float norm) {
#if defined(__SSE2__)
    size_t pitch = 0;
    bool xrgb = false;
    const uint8_t* bits = s->plainArgbLevel0(&pitch, &xrgb);
    const bool tenBit = !bits;
    if (tenBit) bits = s->plainA2B10G10R10Level0(&pitch);
    if (!bits) return false;
    const Sampler::Levels levels = s->levelsAt(0.0f);
    if (levels.level != 0 || levels.nextWeight != 0.0f || !levels.linear) return false;
    const TextureAddress au = s->state().addressU, av = s->state().addressV;
    if (au == TextureAddress::Border || av == TextureAddress::Border) return false;
    if (!(k2[0] >= -1.0f && k2[0] <= 2.0f)) return false;
    const float* size = s->levelSize();
    const int32_t tw = int32_t(size[0]), th = int32_t(size[1]);
    if (tw <= 0 || th <= 0) return false;
    const uint32_t width = uint32_t(r.x1 - r.x0), height = uint32_t(r.y1 - r.y0);
    const uint32_t t = VaryingTexCoord0;
    if (r.ddy[t][0] != 0.0f || r.ddx[t][1] != 0.0f) return false;
    // Per read: each column's two texels (from the read's first texel column) and its weight
    // (the fraction x 32768, four times), each row's two texel rows and weight (x 65536).
    thread_local std::vector<int32_t> rowAt;    // n x height x 2
    thread_local std::vector<int32_t> rowW;     // n x height
    thread_local std::vector<uint16_t> mixed;   // one blended texel row, 4 values a texel
    thread_local std::vector<uint16_t> sums;    // width x 4
    const size_t cw = size_t(width) + 1;
    // The column tables depend on the rectangle's columns alone: kept for the thread's next
    // rectangles of the same columns (the bands of one draw), two sets of them (two draws a
    // frame, as the multi-pass blur's entries draw, alternate between theirs).
    struct ColumnsKey {
        float at, step, k0[4], lo, hi;
        int32_t width, texels, count;
        bool clamp;
        TextureAddress mode;
        bool planes;
        bool operator==(const ColumnsKey&) const = default;
    };
    struct ColumnTables {
        ColumnsKey kept{};
        bool keptValid = false;
        std::vector<int32_t> colAt;   // n x width x 2
        std::vector<uint16_t> colW;   // n x (width + 1) x 4
        std::vector<int32_t> colLo, colHi;
        std::vector<RadialGroup> groups;
        std::vector<RadialGroupWide> wideGroups;
        std::vector<uint8_t> wide;
        bool groupsFit = false;
    };
    thread_local ColumnTables tableSets[2];
    thread_local uint32_t lastSet = 0;
    const ColumnsKey key{r.at[t][0], r.ddx[t][0], {k0[0], k0[1], k0[2], k0[3]}, cu.lo, cu.hi, int32_t(width), tw,
                         int32_t(n), cu.on, au, radialPlanesOn.load(std::memory_order_relaxed)};
    const bool keptAsSet = radialTableSetsOn.load(std::memory_order_relaxed);
    uint32_t set = lastSet;
    if (!(tableSets[set].keptValid && tableSets[set].kept == key)) {
        // The other set, whether it holds these columns or is the one used less lately and
        // takes them (the same set when only one is kept).
        if (keptAsSet) set ^= 1u;
    }
    lastSet = set;
    ColumnTables& tables = tableSets[set];
    bool& keptValid = tables.keptValid;
    ColumnsKey& kept = tables.kept;
    std::vector<int32_t>& colAt = tables.colAt;
    std::vector<uint16_t>& colW = tables.colW;
    std::vector<int32_t>& colLo = tables.colLo;
    std::vector<int32_t>& colHi = tables.colHi;
    const bool columnsKept = keptValid && kept == key;
    keptValid = false;
    if (!columnsKept) {
        colAt.resize(size_t(n) * width * 2);
        colW.assign(size_t(n) * cw * 4, 0);
        colLo.resize(n);
        colHi.resize(n);
    }
    rowAt.resize(size_t(n) * height * 2);
    rowW.resize(size_t(n) * height);
    sums.resize(size_t(width) * 4 + 4);
    auto axis = [](float c, int32_t size, TextureAddress mode, int32_t& a, int32_t& b, int32_t& w) {
        float x = c * float(size) - 0.5f;
        if (!(x > -1.0e6f)) x = -1.0e6f;
        if (!(x < 1.0e6f)) x = 1.0e6f;
        const float fl = std::floor(x);
        int32_t f = int32_t((x - fl) * 65536.0f + 0.5f);
        int32_t i = int32_t(fl);
        if (f >= 65536) f = 0, ++i;
        a = sampler_detail::addressIndex(i, size, mode);
        b = sampler_detail::addressIndex(i + 1, size, mode);
        w = f;
    };
    for (uint32_t j = 0; j < n; ++j) {
        const float scale = k0[2] + k0[3] * float(j) / float(n);
        const float u0 = k0[0] + (r.at[t][0] - k0[0]) * scale, du = r.ddx[t][0] * scale;
        const float v0 = k0[1] + (r.at[t][1] - k0[1]) * scale, dv = r.ddy[t][1] * scale;
        int32_t lo = tw, hi = 0;
        for (uint32_t x = 0; x < width && !columnsKept; ++x) {
            float u = u0 + du * float(x);
            if (cu.on) u = std::clamp(u, cu.lo, cu.hi);
            int32_t a, b, f;
            axis(u, tw, au, a, b, f);
            colAt[(size_t(j) * width + x) * 2] = a;
            colAt[(size_t(j) * width + x) * 2 + 1] = b;
            lo = std::min(lo, std::min(a, b));
            hi = std::max(hi, std::max(a, b));
            for (int c = 0; c < 4; ++c) colW[(size_t(j) * cw + x) * 4 + c] = uint16_t(f >> 1);
        }
        if (!columnsKept) {
            colLo[j] = lo;
            colHi[j] = hi;
            for (uint32_t x = 0; x < width; ++x)
                for (int e = 0; e < 2; ++e) colAt[(size_t(j) * width + x) * 2 + e] -= lo;
        }
        for (uint32_t y = 0; y < height; ++y) {
            float v = v0 + dv * float(y);
            if (cv.on) v = std::clamp(v, cv.lo, cv.hi);
            int32_t a, b, f;
            axis(v, th, av, a, b, f);
            rowAt[(size_t(j) * height + y) * 2] = a;
            rowAt[(size_t(j) * height + y) * 2 + 1] = b;
            rowW[size_t(j) * height + y] = f;
        }
    }
    mixed.resize(size_t(tw) * 4 + 16);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // The threshold in the reads' units; the shift that keeps n rounded reads within 16 bits.
    const int32_t full = tenBit ? 1023 * 32 : 255 * 128;
    const int32_t thr = int32_t(std::lround(double(k2[0]) * double(full)));
    const __m128i thrSub = _mm_set1_epi16(int16_t(std::min(std::max(thr, 0), 65535)));
    const __m128i thrAdd = _mm_set1_epi16(int16_t(std::max(-thr, 0)));
    const int32_t most = full + std::max(-thr, 0);
    int32_t shift = 0;
    while (int64_t(n) * ((most + (shift ? 1 << (shift - 1) : 0)) >> shift) > 65535) ++shift;
    const __m128i half = _mm_set1_epi16(int16_t(shift ? 1 << (shift - 1) : 0));
    const __m128i shiftBy = _mm_cvtsi32_si128(shift);
    const __m128i zero = _mm_setzero_si128();
    const float unit = norm * float(1 << shift) / float(full);
    const __m128 k = _mm_setr_ps(unit * colour[0], unit * colour[1], unit * colour[2], 0.0f);
    const __m128 alpha = _mm_setr_ps(0.0f, 0.0f, 0.0f, colour[3]);
    // Planes, when every group's texels fit its windows.
    std::vector<RadialGroup>& groups = tables.groups;
    std::vector<RadialGroupWide>& wideGroups = tables.wideGroups;
    std::vector<uint8_t>& wide = tables.wide;
    bool& groupsFit = tables.groupsFit;
    if (!columnsKept) groupsFit = avx2 && key.planes && radialGroups(colAt.data(), colW.data(), cw, n, width, groups, wideGroups, wide);
    if (avx2 && groupsFit) {
        thread_local std::vector<int32_t> planeSlot;
        thread_local std::vector<int32_t> planesUsed;
        thread_local std::vector<uint16_t> planeData, blended;
        if (planeSlot.size() != size_t(th)) planeSlot.assign(size_t(th), -1);
        planesUsed.clear();
        const size_t planeValues = size_t(tw) + 48;
        for (const int32_t row : rowAt) {
            if (planeSlot[size_t(row)] >= 0) continue;
            planeSlot[size_t(row)] = int32_t(planesUsed.size());
            planesUsed.push_back(row);
        }
        if (planeData.size() < planesUsed.size() * 3 * planeValues) planeData.assign(planesUsed.size() * 3 * planeValues, 0);
        for (size_t i = 0; i < planesUsed.size(); ++i)
            radialDecodePlanes(bits + size_t(planesUsed[i]) * pitch, tw, tenBit, planeData.data() + i * 3 * planeValues,
                               planeValues);
        if (blended.size() < size_t(n) * 3 * planeValues) blended.assign(size_t(n) * 3 * planeValues, 0);
        const float kk[3] = {unit * colour[0], unit * colour[1], unit * colour[2]};
        const float alphaAll = 0.0f * 0.0f + colour[3];
        const uint32_t groupCount = (width + 15) / 16;
        const bool threshold = thr != 0;
        auto rows = threshold ? &radialPlanesRows<true, false>
                    : shift >= 1 ? &radialPlanesRows<false, true> : &radialPlanesRows<false, false>;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t j = 0; j < n; ++j) {
                const uint16_t* r0 = planeData.data() + size_t(planeSlot[size_t(rowAt[(size_t(j) * height + y) * 2])]) * 3 * planeValues;
                const uint16_t* r1 = planeData.data() + size_t(planeSlot[size_t(rowAt[(size_t(j) * height + y) * 2 + 1])]) * 3 * planeValues;
                const int32_t fy = rowW[size_t(j) * height + y];
                const int32_t lo = colLo[j], count = colHi[j] - lo + 1;
                uint16_t* mj = blended.data() + size_t(j) * 3 * planeValues;
                radialBlendPlanes(r0 + lo, r1 + lo, count, fy, planeValues, mj);
            }
            rows(groups.data(), wideGroups.data(), wide.data(), groupCount, n, blended.data(), planeValues, width,
                 thrSub, thrAdd, half, shiftBy, kk, alphaAll, colours + size_t(y) * width);
        }
        for (const int32_t row : planesUsed) planeSlot[size_t(row)] = -1;
        kept = key;
        keptValid = true;
        return true;
    }
    uint16_t* m = mixed.data();
    auto loadTexel = [](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    };
    // Texel rows decoded once a call into 16-bit (r, g, b, 0) x 256 (8-bit) or x 64 (10-bit),
    // three texels of padding after each.
    thread_local std::vector<int32_t> rowSlot;
    thread_local std::vector<int32_t> rowsUsed;
    thread_local std::vector<uint16_t> rowData;
    if (rowSlot.size() != size_t(th)) rowSlot.assign(size_t(th), -1);
    rowsUsed.clear();
    rowData.clear();
    const size_t rowValues = (size_t(tw) + 4) * 4;
    const __m128i mask0 = _mm_setr_epi32(0xFFC0, 0, 0xFFC0, 0);
    const __m128i mask1 = _mm_setr_epi32(int32_t(0xFFC00000u), 0, int32_t(0xFFC00000u), 0);
    const __m128i mask2 = _mm_setr_epi32(0, 0xFFC0, 0, 0xFFC0);
    auto decodePair = [&](__m128i words) {
        if (tenBit) {
            const __m128i w = _mm_shuffle_epi32(words, _MM_SHUFFLE(1, 1, 0, 0));
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(w, 6), mask0),
                                             _mm_and_si128(_mm_slli_epi32(w, 12), mask1)),
                                _mm_and_si128(_mm_srli_epi32(w, 14), mask2));
        }
        const __m128i u = _mm_unpacklo_epi8(zero, words);
        const __m128i rgba = _mm_shufflehi_epi16(_mm_shufflelo_epi16(u, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_and_si128(rgba, _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0));
    };
    for (const int32_t row : rowAt) {
        if (rowSlot[size_t(row)] >= 0) continue;
        rowSlot[size_t(row)] = int32_t(rowsUsed.size());
        rowsUsed.push_back(row);
        rowData.resize(rowsUsed.size() * rowValues);
        uint16_t* d = rowData.data() + (rowsUsed.size() - 1) * rowValues;
        const uint8_t* p = bits + size_t(row) * pitch;
        int32_t i = 0;
        for (; i + 2 <= tw; i += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t(i) * 4),
                             decodePair(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + size_t(i) * 4))));
        if (i < tw) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t(i) * 4), decodePair(loadTexel(p + size_t(i) * 4)));
    }
    auto decoded = [&](int32_t row) { return rowData.data() + size_t(rowSlot[size_t(row)]) * rowValues; };
    uint16_t* const sumsAt = sums.data();
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), uint16_t(0));
        for (uint32_t j = 0; j < n; ++j) {
            // The two texel rows blended over the columns this read takes.
            const uint16_t* r0 = decoded(rowAt[(size_t(j) * height + y) * 2]);
            const uint16_t* r1 = decoded(rowAt[(size_t(j) * height + y) * 2 + 1]);
            const int32_t fy = rowW[size_t(j) * height + y];
            const __m128i w0 = _mm_set1_epi16(int16_t(std::min(65536 - fy, 65535)));
            const __m128i w1 = _mm_set1_epi16(int16_t(fy));
            const int32_t lo = colLo[j], count = colHi[j] - lo + 1;
            if (avx2) radialBlendRowsAvx2(r0, r1, lo, count, fy, m);
            for (int32_t i = 0; i < count && !avx2; i += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + size_t(lo + i) * 4));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + size_t(lo + i) * 4));
                const __m128i v = _mm_add_epi16(_mm_mulhi_epu16(a, w0), _mm_mulhi_epu16(b, w1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m + size_t(i) * 4), _mm_srli_epi16(v, 1));
            }
            // Each pixel: its two texels of the row blended, less the threshold, summed; two
            // pixels at a time (an odd last one with a zero weight partner).
            const int32_t* ca = colAt.data() + size_t(j) * width * 2;
            const uint16_t* wx = colW.data() + size_t(j) * cw * 4;
            const uint32_t wide = avx2 ? radialPixelsAvx2(m, ca, wx, sumsAt, width, thrSub, thrAdd, half, shiftBy) : 0;
            for (uint32_t x = wide; x < width; x += 2) {
                const bool pair = x + 1 < width;
                const __m128i a0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + size_t(ca[x * 2]) * 4));
                const __m128i b0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + size_t(ca[x * 2 + 1]) * 4));
                const int32_t a1i = pair ? ca[x * 2 + 2] : ca[x * 2], b1i = pair ? ca[x * 2 + 3] : ca[x * 2 + 1];
                const __m128i a1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + size_t(a1i) * 4));
                const __m128i b1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + size_t(b1i) * 4));
                const __m128i a = _mm_unpacklo_epi64(a0, a1), b = _mm_unpacklo_epi64(b0, b1);
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wx + size_t(x) * 4));
                __m128i v = _mm_add_epi16(a, _mm_slli_epi16(_mm_mulhi_epi16(_mm_sub_epi16(b, a), w), 1));
                v = _mm_max_epi16(v, zero);  // the floor of the product may take 0 to -2
                v = _mm_adds_epu16(_mm_subs_epu16(v, thrSub), thrAdd);
                v = _mm_srl_epi16(_mm_adds_epu16(v, half), shiftBy);
                __m128i* dst = reinterpret_cast<__m128i*>(sumsAt + size_t(x) * 4);
                _mm_storeu_si128(dst, _mm_adds_epu16(_mm_loadu_si128(dst), v));
            }
        }
        // Sums to colours times the colour, alpha the colour's.
        float (*out)[4] = colours + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            const __m128i sum = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums.data() + size_t(x) * 4)), zero);
            const __m128 c = _mm_cvtepi32_ps(sum);
            _mm_storeu_ps(out[x], _mm_add_ps(_mm_mul_ps(c, k), alpha));
        }
    }
    for (const int32_t row : rowsUsed) rowSlot[size_t(row)] = -1;
    kept = key;
    keptValid = true;
    (void)xrgb;
    return true;
#else
    (void)s, (void)r, (void)k0, (void)k2, (void)n, (void)cu, (void)cv, (void)colours, (void)colour, (void)norm;
    return false;
#endif
}

class RadialBlurProgram final : public FilterPixelProgram {
public:
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return 4; }
    bool shadesRects() const override { return true; }
    // Each read i is a separable read of the whole rectangle (its coordinates the rectangle's
    // scaled about the centre), so the reads go a rectangle at a time, the texel rows read once
    // for all of them. A mask leaves the rectangle to the spans.
    bool shadeRect(const ProgramContext& ctx, const PixelRect& r, float (*colours)[4]) const override {
        const Sampler* source = filterSampler(ctx, 0);
        if (!source || filterSampler(ctx, 1)) return false;
        const float* k0 = filterRegister(ctx, 0);
        const float* colour = filterRegister(ctx, 1);
        const float* k2 = filterRegister(ctx, 2);
        const float* rect = filterRegister(ctx, 3);
        const float count = std::fabs(k2[3]);
        const uint32_t n = count >= 1.0f ? (count < 32.0f ? uint32_t(count) : 32u) : 1u;
        const float norm = k2[3] < 0.0f ? 1.0f : 1.0f / float(n);
        const filter_rows::Range cu{true, std::min(rect[0], rect[2]), std::max(rect[0], rect[2])};
        const filter_rows::Range cv{true, std::min(rect[1], rect[3]), std::max(rect[1], rect[3])};
        if (radialRectFixed(source, r, k0, k2, n, cu, cv, colours, colour, norm)) return true;
        const size_t pixels = rectPixels(r);
        thread_local filter_rows::RowStore store;
        store.reset();
        for (size_t i = 0; i < pixels; ++i) colours[i][0] = colours[i][1] = colours[i][2] = colours[i][3] = 0.0f;
        for (uint32_t j = 0; j < n; ++j) {
            const float scale = k0[2] + k0[3] * float(j) / float(n);
            PixelRect rj = r;
            for (int c = 0; c < 2; ++c) {
                rj.at[VaryingTexCoord0][c] = k0[c] + (r.at[VaryingTexCoord0][c] - k0[c]) * scale;
                rj.ddx[VaryingTexCoord0][c] = r.ddx[VaryingTexCoord0][c] * scale;
                rj.ddy[VaryingTexCoord0][c] = r.ddy[VaryingTexCoord0][c] * scale;
            }
            if (!filter_rows::sampleRect(source, rj, VaryingTexCoord0, std::span<const filter_rows::Tap>(&kPlainTap, 1),
                                         cu, cv, colours, &store, &k2[0]))
                return false;
        }
        const Lanes k = {norm * colour[0], norm * colour[1], norm * colour[2], 0.0f};
        const Lanes alpha = {0.0f, 0.0f, 0.0f, colour[3]};
        for (size_t i = 0; i < pixels; ++i) storeLanes(colours[i], loadLanes(colours[i]) * k + alpha);
        return true;
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t*) const override {
        const Sampler* source = filterSampler(ctx, 0);
        const Sampler* mask = filterSampler(ctx, 1);
        const float* k0 = filterRegister(ctx, 0);
        const float* colour = filterRegister(ctx, 1);
        const float* k2 = filterRegister(ctx, 2);
        const float* rect = filterRegister(ctx, 3);
        const float count = std::fabs(k2[3]);
        // At least 1 and at most 32 reads, also for a count that is not a number.
        const uint32_t n = count >= 1.0f ? (count < 32.0f ? uint32_t(count) : 32u) : 1u;
        const float norm = k2[3] < 0.0f ? 1.0f : 1.0f / float(n);
        const float uL = std::min(rect[0], rect[2]), uR = std::max(rect[0], rect[2]);
        const float vT = std::min(rect[1], rect[3]), vB = std::max(rect[1], rect[3]);
        // The reads go a run of pixels at a time, one sample index after the other (the same
        // values as one read each).
        float tc[kRun][4], t[kRun][4], sum[kRun][3];
        for (uint32_t base = 0; base < span.count; base += kRun) {
            const uint32_t m = std::min(kRun, span.count - base);
            const float(*uv)[4] = span.values[VaryingTexCoord0] + base;
            for (uint32_t i = 0; i < m; ++i) sum[i][0] = sum[i][1] = sum[i][2] = 0.0f;
            for (uint32_t j = 0; j < n; ++j) {
                const float scale = k0[2] + k0[3] * float(j) / float(n);
                for (uint32_t i = 0; i < m; ++i) {
                    tc[i][0] = std::clamp(k0[0] + (uv[i][0] - k0[0]) * scale, uL, uR);
                    tc[i][1] = std::clamp(k0[1] + (uv[i][1] - k0[1]) * scale, vT, vB);
                    tc[i][2] = tc[i][3] = 0.0f;
                    t[i][0] = t[i][1] = t[i][2] = 0.0f;
                    t[i][3] = 1.0f;
                }
                if (source) source->sampleSpan2D(tc, m, 0.0f, t);
                for (uint32_t i = 0; i < m; ++i)
                    for (int c = 0; c < 3; ++c) sum[i][c] += std::max(t[i][c] - k2[0], 0.0f);
            }
            for (uint32_t i = 0; i < m; ++i) {
                float mk = 1.0f, plain[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                if (mask) {
                    float a[4];
                    mask->sample2D(uv[i][2], uv[i][3], 0.0f, a);
                    mk = std::clamp(a[3], 0.0f, 1.0f);
                    if (source)
                        source->sample2D(std::clamp(uv[i][0], uL, uR), std::clamp(uv[i][1], vT, vB), 0.0f,
                                         plain);
                }
                float* out = colours[base + i];
                for (int c = 0; c < 3; ++c) {
                    const float blurred = sum[i][c] * norm * colour[c];
                    out[c] = plain[c] + (blurred - plain[c]) * mk;
                }
                out[3] = colour[3];
            }
        }
    }
};

constexpr VertexInputBinding kFilterExInputs[] = {
    {DeclUsage::Position, 0}, {DeclUsage::Normal, 0}, {DeclUsage::Tangent, 0}};

class FilterExProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kFilterExInputs; }
    uint32_t outputMask() const override {
        return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0);
    }
    void run(const ProgramContext&, const float (*const* inputs)[4], uint32_t count,
             VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            const float* st = inputs[i][1];
            const float* colour = inputs[i][2];
            const float position[4] = {p[0], p[1], 0.0f, 1.0f};
            const float texCoord[4] = {p[2], p[3], st[0], st[1]};
            std::memcpy(out[i].position, position, sizeof position);
            std::memcpy(out[i].varying[VaryingTexCoord0], texCoord, sizeof texCoord);
            std::memcpy(out[i].varying[VaryingColor0], colour, 4 * sizeof(float));
        }
    }
};

constexpr BuiltinProgram kFilterProgramTable[] = {
    {kFilterExVS, ShaderStage::Vertex, &vertexSingleton<FilterExProgram>, nullptr},
    {kToneLogLumPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ToneLogLumProgram>},
    {kToneReducePS, ShaderStage::Pixel, nullptr, &pixelSingleton<ToneReduceProgram>},
    {kToneAdaptPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ToneAdaptProgram>},
    {kToneQueryPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ToneQueryProgram>},
    {kBlurHorizontalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BlurTapsProgram<true>>},
    {kBlurVerticalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BlurTapsProgram<false>>},
    {kBlurCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<BlurCompositeProgram>},
    {kDofDownsamplePS, ShaderStage::Pixel, nullptr, &pixelSingleton<DofDownsampleProgram>},
    {kDofThinLensPS, ShaderStage::Pixel, nullptr, &pixelSingleton<DofCompositeProgram<0>>},
    {kDofCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<DofCompositeProgram<1>>},
    {kDofCompositeSoftPS, ShaderStage::Pixel, nullptr, &pixelSingleton<DofCompositeProgram<2>>},
    {kFishEyePS, ShaderStage::Pixel, nullptr, &pixelSingleton<FishEyeProgram>},
    {kBloomBrightPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BloomBrightProgram<false>>},
    {kBloomBrightEmulationPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<BloomBrightProgram<true>>},
    {kBloomBlurPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BloomBlurProgram<false>>},
    {kBloomConeBlurPS, ShaderStage::Pixel, nullptr, &pixelSingleton<BloomBlurProgram<true>>},
    {kBloomMergePS, ShaderStage::Pixel, nullptr, &pixelSingleton<BloomMergeProgram>},
    {kBloomCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<BloomCompositeProgram>},
    {kRadialBlurPS, ShaderStage::Pixel, nullptr, &pixelSingleton<RadialBlurProgram>},
};

}  // namespace

bool setRadialPlanes(bool on) { return radialPlanesOn.exchange(on); }
bool setRadialTableSets(bool on) { return radialTableSetsOn.exchange(on); }

std::span<const BuiltinProgram> filterPrograms() {
    return kFilterProgramTable;
}

bool addFilterProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kFilterProgramTable) {
        if (p.name != name) continue;
        if (p.stage == ShaderStage::Vertex) return true;
        w.addConstant(samplerConstant("Source", 0));
        if (name == kToneAdaptPS) {
            w.addConstant(samplerConstant("TargetCopy", 1));
            w.addConstant(floatConstant("MipBlendColour", 0, 1, 4));
            w.addConstant(floatConstant("ToneMap", 1, 1, 4));
        }
        if (name == kBlurHorizontalPS || name == kBlurVerticalPS)
            w.addConstant(floatConstant("BlurTaps", 0, 1, 4, 17));
        if (name == kBlurCompositePS) w.addConstant(samplerConstant("TargetCopy", 1));
        if (name == kBloomBrightPS || name == kBloomBrightEmulationPS || name == kBloomCompositePS)
            w.addConstant(floatConstant("BloomColour", 0, 1, 4));
        if (name == kBloomCompositePS) w.addConstant(samplerConstant("Picture", 1));
        if (name == kBloomBlurPS || name == kBloomConeBlurPS)
            w.addConstant(floatConstant("BloomTaps", 0, 1, 4, 9));
        if (name == kDofDownsamplePS || name == kDofThinLensPS || name == kDofCompositePS ||
            name == kDofCompositeSoftPS) {
            w.addConstant(samplerConstant("DepthMap", 1));
            if (name != kDofDownsamplePS) w.addConstant(samplerConstant("Blurred", 2));
            w.addConstant(floatConstant("DofBlock", 0, 1, 4, 13));
        }
        if (name == kFishEyePS) w.addConstant(floatConstant("FishEyeCurvature", 0, 1, 4));
        if (name == kRadialBlurPS) {
            w.addConstant(samplerConstant("Mask", 1));
            w.addConstant(floatConstant("RadialBlock", 0, 1, 4, 3));
            w.addConstant(floatConstant("BlurTaps", 3, 1, 4, 1));
        }
        if (name == kBloomMergePS) {
            w.addConstant(samplerConstant("Level2", 1));
            w.addConstant(samplerConstant("Level3", 2));
            w.addConstant(samplerConstant("Level0", 3));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
