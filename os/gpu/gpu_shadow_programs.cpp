#include "os/gpu/gpu_shadow_programs.h"

#include <algorithm>
#include <cmath>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

constexpr float kTinyShadow = 1.1920929e-7f;
constexpr uint32_t kShadowTexCoord1 = VaryingTexCoord0 + 1;
constexpr uint32_t kShadowTexCoord2 = VaryingTexCoord0 + 2;
// Depth a receiver may lie behind its own caster's texel and still count as lit.
constexpr float kReceiverEpsilon = 1.0e-4f;
// Strength of a shadow's light added over the ambient pass.
constexpr float kReceiverLight = 0.5f;

float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
float dot3s(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void unit3(const float* v, float* out) {
    const float len = std::sqrt(dot3s(v, v));
    const float inv = len >= kTinyShadow ? 1.0f / len : 0.0f;
    for (int k = 0; k < 3; ++k) out[k] = v[k] * inv;
}

class ShadowCasterProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(kShadowTexCoord2); }
    // Reads no texture, but the device computes the span derivatives (which the slope bias
    // takes) only for programs that declare a sampler.
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 1; }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kNoBias[4] = {0, 0, 0, 0};
        const float* bias = ctx.floatConstants ? ctx.floatConstants[0] : kNoBias;
        const float* dx = span.ddx[kShadowTexCoord2];
        const float* dy = span.ddy[kShadowTexCoord2];
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* c = span.values[kShadowTexCoord2][i];
            const float w = std::fabs(c[3]) >= kTinyShadow ? c[3] : kTinyShadow;
            const float d = c[2] / w;
            // d(z / w) = (dz w - z dw) / w^2 along each screen axis.
            const float sx = std::fabs((dx[2] * w - c[2] * dx[3]) / (w * w));
            const float sy = std::fabs((dy[2] * w - c[2] * dy[3]) / (w * w));
            const float out = d + bias[0] + bias[1] * std::max(sx, sy);
            colours[i][0] = out;
            colours[i][1] = out * out;
            colours[i][2] = 0.0f;
            colours[i][3] = 1.0f;
        }
    }
};

// The map texel (x, y) of level 0 (clamped to the map), red and green.
void texel(const Sampler* s, const float* size, int32_t x, int32_t y, float out[4]) {
    x = std::clamp(x, 0, int32_t(size[0]) - 1);
    y = std::clamp(y, 0, int32_t(size[1]) - 1);
    s->sample2D((float(x) + 0.5f) / size[0], (float(y) + 0.5f) / size[1], 0.0f, out);
}

// Bilinear share of the four texels round (u, v) that do not lie nearer than depth z.
float bilinearCompare(const Sampler* s, const float* size, float u, float v, float z) {
    const float fx = u * size[0] - 0.5f, fy = v * size[1] - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float ax = fx - x0, ay = fy - y0;
    float lit[4];
    for (int k = 0; k < 4; ++k) {
        float t[4];
        texel(s, size, int32_t(x0) + (k & 1), int32_t(y0) + (k >> 1), t);
        lit[k] = z <= t[0] + kReceiverEpsilon ? 1.0f : 0.0f;
    }
    return (lit[0] * (1 - ax) + lit[1] * ax) * (1 - ay) + (lit[2] * (1 - ax) + lit[3] * ax) * ay;
}

}  // namespace

float shadowLitFactor(ShadowFilter filter, const float* b, const Sampler* s, const float p[3]) {
    if (!s || !s->levelSize()) return 1.0f;
    const float* size = s->levelSize();
    if (!(size[0] > 0.0f) || !(size[1] > 0.0f)) return 1.0f;
    float q[4];
    for (int c = 0; c < 4; ++c) q[c] = p[0] * b[12 + c] + p[1] * b[16 + c] + p[2] * b[20 + c] + b[24 + c];
    if (!(q[3] > kTinyShadow)) return 1.0f;
    const float u = q[0] / q[3], v = q[1] / q[3], z = q[2] / q[3];
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f && z <= 1.0f)) return 1.0f;
    switch (filter) {
        case ShadowFilter::Hard: {
            float t[4];
            texel(s, size, int32_t(std::floor(u * size[0])), int32_t(std::floor(v * size[1])), t);
            return z <= t[0] + kReceiverEpsilon ? 1.0f : 0.0f;
        }
        case ShadowFilter::Pcf1: return bilinearCompare(s, size, u, v, z);
        case ShadowFilter::Pcf2:
        case ShadowFilter::Wide: {
            const int32_t r = filter == ShadowFilter::Pcf2 ? 1 : 2;
            float sum = 0.0f;
            for (int32_t j = -r; j <= r; ++j)
                for (int32_t i = -r; i <= r; ++i)
                    sum += bilinearCompare(s, size, u + float(i) / size[0], v + float(j) / size[1], z);
            return sum / float((2 * r + 1) * (2 * r + 1));
        }
        case ShadowFilter::Vsm: {
            // The moments filtered bilinearly.
            const float fx = u * size[0] - 0.5f, fy = v * size[1] - 0.5f;
            const float x0 = std::floor(fx), y0 = std::floor(fy);
            const float ax = fx - x0, ay = fy - y0;
            float m[2] = {0.0f, 0.0f};
            for (int k = 0; k < 4; ++k) {
                float t[4];
                texel(s, size, int32_t(x0) + (k & 1), int32_t(y0) + (k >> 1), t);
                const float w = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
                m[0] += t[0] * w;
                m[1] += t[1] * w;
            }
            if (z <= m[0] + kReceiverEpsilon) return 1.0f;
            const float variance = std::max(m[1] - m[0] * m[0], std::max(b[87], 1.0e-7f));
            const float d = z - m[0];
            const float pmax = variance / (variance + d * d);
            const float power = b[88] > 0.0f ? b[88] : 1.0f;
            return clamp01(std::pow(clamp01(pmax), power));
        }
    }
    return 1.0f;
}

namespace {

template <ShadowFilter F>
class ShadowReceiveProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override {
        return varyingBit(VaryingColor0) | varyingBit(VaryingTexCoord0) | varyingBit(kShadowTexCoord1);
    }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return kShadowReceiverFirst + kShadowReceiverRegisters; }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        static const float kNone[24][4] = {};
        const float(*r)[4] = ctx.floatConstants ? ctx.floatConstants : kNone;
        const float kind = r[0][0];
        const float* b = r[kShadowReceiverFirst];
        const Sampler* map = ctx.samplers ? ctx.samplers[0] : nullptr;
        const bool spot = kind > 2.5f;
        const float strength = spot ? clamp01(b[90]) : 1.0f;
        for (uint32_t i = 0; i < span.count; ++i) {
            const float* albedo = span.values[VaryingColor0][i];
            const float* p = span.values[VaryingTexCoord0][i];
            float n[3], towards[3];
            unit3(span.values[kShadowTexCoord1][i], n);
            float light = kReceiverLight;
            if (spot) {
                const float v[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
                unit3(v, towards);
                const float d = std::sqrt(dot3s(v, v));
                const float k = -dot3s(towards, b + 5);
                const float edge = b[62] - b[63];
                const float cone = edge > kTinyShadow ? clamp01((k - b[63]) / edge) : (k >= b[63] ? 1.0f : 0.0f);
                const float fadeLength = b[61] - b[60];
                const float fade = fadeLength > kTinyShadow ? clamp01((b[61] - d) / fadeLength) : 1.0f;
                light *= cone * fade;
            } else {
                const float against[3] = {-b[5], -b[6], -b[7]};
                unit3(against, towards);
            }
            light *= std::max(0.0f, dot3s(n, towards));
            if (light > 0.0f) light *= 1.0f - strength * (1.0f - shadowLitFactor(F, b, map, p));
            for (int c = 0; c < 3; ++c) colours[i][c] = albedo[c] * light;
            colours[i][3] = albedo[3];
        }
    }
};

template <ShadowFilter F>
constexpr BuiltinProgram receiver(std::string_view name) {
    return {name, ShaderStage::Pixel, nullptr, &pixelSingleton<ShadowReceiveProgram<F>>};
}

constexpr BuiltinProgram kShadowPrograms[] = {
    {kShadowCasterPS, ShaderStage::Pixel, nullptr, &pixelSingleton<ShadowCasterProgram>},
    receiver<ShadowFilter::Hard>(kShadowReceiveHardPS),
    receiver<ShadowFilter::Pcf1>(kShadowReceivePcf1PS),
    receiver<ShadowFilter::Pcf2>(kShadowReceivePcf2PS),
    receiver<ShadowFilter::Wide>(kShadowReceiveWidePS),
    receiver<ShadowFilter::Vsm>(kShadowReceiveVsmPS),
};

}  // namespace

std::span<const BuiltinProgram> shadowPrograms() { return kShadowPrograms; }

bool addShadowProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kShadowCasterPS) {
        w.addConstant(floatConstant("ShadowCasterBias", 0, 1, 4));
        return true;
    }
    for (const BuiltinProgram& p : kShadowPrograms)
        if (p.name == name) {
            w.addConstant(floatConstant("ShadowKind", 0, 1, 4));
            w.addConstant(floatConstant("ShadowReceiver", kShadowReceiverFirst, 1, 4, kShadowReceiverRegisters));
            w.addConstant(samplerConstant("ShadowMap", 0));
            return true;
        }
    return false;
}

}  // namespace gpu
