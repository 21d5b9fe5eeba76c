#include "os/gpu/gpu_filter6_programs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

constexpr float kFilter6NoConstants[kPixelConstantRegisters][4] = {};

const float (*filter6Registers(const ProgramContext& ctx))[4] {
    return ctx.floatConstants ? ctx.floatConstants : kFilter6NoConstants;
}

const Sampler* filter6Sampler(const ProgramContext& ctx, uint32_t s) {
    return ctx.samplers ? ctx.samplers[s] : nullptr;
}

// One read; (0, 0, 0, 1) without a texture or at a coordinate that is no number.
void filter6Read(const Sampler* s, float u, float v, float out[4]) {
    if (!s || !std::isfinite(u) || !std::isfinite(v)) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    s->sample2D(u, v, 0.0f, out);
}

float filter6Red(const Sampler* s, float u, float v) {
    float c[4];
    filter6Read(s, u, v, c);
    return c[0];
}

// Level-0 texel size of a sampler's texture (1 x 1 without one).
void filter6Texel(const Sampler* s, float* du, float* dv) {
    const float* size = s ? s->levelSize() : nullptr;
    *du = size && size[0] > 0.0f ? 1.0f / size[0] : 1.0f;
    *dv = size && size[1] > 0.0f ? 1.0f / size[1] : 1.0f;
}

// The depth at (u, v) blended from the four nearest texels (point reads at their centres) that
// hold a depth (above 0 and finite): texels never drawn or cleared to no depth do not pull the
// blend towards the camera. 0 when none of them holds one.
float filter6DepthAt(const Sampler* s, float u, float v) {
    const float* size = s ? s->levelSize() : nullptr;
    if (!size || !(size[0] > 0.0f) || !(size[1] > 0.0f)) return filter6Red(s, u, v);
    const float x = u * size[0] - 0.5f, y = v * size[1] - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
    float sum = 0.0f, weight = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float tx = x0 + float(j & 1), ty = y0 + float(j >> 1);
        const float w = ((j & 1) ? fx : 1.0f - fx) * ((j >> 1) ? fy : 1.0f - fy);
        const float d = filter6Red(s, (tx + 0.5f) / size[0], (ty + 0.5f) / size[1]);
        if (!(d > 0.0f) || !std::isfinite(d) || !(w > 0.0f)) continue;
        sum += w * d;
        weight += w;
    }
    return weight > 0.0f ? sum / weight : 0.0f;
}

float filter6Saturate(float x) {
    return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : (x > 0.0f ? 1.0f : 0.0f);
}

class Filter6Program : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    bool readsPosition() const override { return false; }
    uint32_t samplersRead() const override { return 31u; }
    uint32_t floatConstantsRead() const override { return kOcclusionRectRegister + 1; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        for (uint32_t p = 0; p < span.count; ++p) shadePixel(ctx, uv[p][0], uv[p][1], colours[p]);
    }
    virtual void shadePixel(const ProgramContext& ctx, float u, float v, float out[4]) const = 0;
};

void filter6Splat(float out[4], float x, float a) {
    out[0] = out[1] = out[2] = x;
    out[3] = a;
}

class OcclusionTableProgram final : public Filter6Program {
public:
    void shadePixel(const ProgramContext& ctx, float u, float, float out[4]) const override {
        const float s = filter6Registers(ctx)[0][0];
        const float t = std::isfinite(u) ? std::clamp(std::floor(u * 256.0f), 0.0f, 255.0f) : 0.0f;
        filter6Splat(out, occlusionTableValue(uint32_t(t), s), 1.0f);
    }
};

enum class DepthKind { Linear, ReducedDevice, ReducedLinear };

template <DepthKind Kind>
class LinearDepthProgram final : public Filter6Program {
public:
    void shadePixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const float(*proj)[4] = filter6Registers(ctx);
        const Sampler* s0 = filter6Sampler(ctx, 0);
        if (Kind == DepthKind::Linear) {
            filter6Splat(out, occlusionLinearDepth(proj, filter6Red(s0, u, v)), 1.0f);
            return;
        }
        float du = 0.0f, dv = 0.0f;
        filter6Texel(s0, &du, &dv);
        float nearest = INFINITY;
        for (int j = 0; j < 4; ++j) {
            const float z = filter6Red(s0, u + ((j & 1) ? 0.5f : -0.5f) * du, v + ((j & 2) ? 0.5f : -0.5f) * dv);
            const float d = Kind == DepthKind::ReducedDevice ? occlusionLinearDepth(proj, z) : z;
            if (d < nearest) nearest = d;
        }
        filter6Splat(out, std::isfinite(nearest) ? nearest : 0.0f, 1.0f);
    }
};

// The occlusion constants of the block.
struct OcclusionView {
    float kx, ky, pixel, radius, decay, invFallOff, maxRadius;
    uint32_t count;
    float rect[4];
    const float (*kernel)[4];
    explicit OcclusionView(const float (*c)[4]) {
        kx = c[33][0];
        ky = c[33][1];
        pixel = std::fabs(c[33][2]);  // kx is negative for a camera looking along -z
        radius = c[39][0];
        decay = c[39][1] > 0.0f && std::isfinite(c[39][1]) ? c[39][1] : 1.0f;
        invFallOff = std::isfinite(c[39][2]) ? std::max(c[39][2], 0.0f) : 0.0f;
        const float inv = c[39][3];
        count = inv > 0.0f && std::isfinite(inv) ? uint32_t(std::min(32.0f, std::round(1.0f / inv))) : 0u;
        maxRadius = std::fabs(c[40][1]) * pixel;
        for (int k = 0; k < 4; ++k) rect[k] = c[kOcclusionRectRegister][k];
        kernel = c;
    }
    void position(float u, float v, float d, float p[3]) const {
        p[0] = (2.0f * u - 1.0f) * kx * d;
        p[1] = (1.0f - 2.0f * v) * ky * d;
        p[2] = d;
    }
    bool project(const float s[3], float* u, float* v) const {
        if (!(s[2] > 0.0f) || kx == 0.0f || ky == 0.0f) return false;
        *u = 0.5f + s[0] / (2.0f * kx * s[2]);
        *v = 0.5f - s[1] / (2.0f * ky * s[2]);
        if (!std::isfinite(*u) || !std::isfinite(*v)) return false;
        // Off the map nothing is known: such a sample occludes nothing.
        if (rect[2] > rect[0] && (*u < rect[0] || *u > rect[2])) return false;
        if (rect[3] > rect[1] && (*v < rect[1] || *v > rect[3])) return false;
        return true;
    }
};

void decodeNormal(const float c[4], float n[3]) {
    for (int k = 0; k < 3; ++k) n[k] = 2.0f * c[k] - 1.0f;
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 1e-6f) {
        for (int k = 0; k < 3; ++k) n[k] /= l;
    } else {
        n[0] = n[1] = 0.0f;
        n[2] = -1.0f;
    }
}

void normalize3(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 1e-20f)
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

void cross3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

class OcclusionNormalProgram final : public Filter6Program {
public:
    void shadePixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const OcclusionView view(filter6Registers(ctx));
        const Sampler* s0 = filter6Sampler(ctx, 0);
        const float d = filter6Red(s0, u, v);
        if (!(d > 0.0f) || !std::isfinite(d)) {
            out[0] = out[1] = 0.5f;
            out[2] = 0.0f;
            out[3] = 1.0f;
            return;
        }
        float du = 0.0f, dv = 0.0f;
        filter6Texel(s0, &du, &dv);
        float p[3], dx[3], dy[3];
        view.position(u, v, d, p);
        // The neighbour on each axis whose depth differs least.
        auto side = [&](float su, float sv, float delta[3]) {
            const float a = filter6Red(s0, u + su, v + sv), b = filter6Red(s0, u - su, v - sv);
            const bool forward = std::fabs(a - d) <= std::fabs(b - d) || !(b > 0.0f);
            float q[3];
            view.position(forward ? u + su : u - su, forward ? v + sv : v - sv, forward ? a : b, q);
            const float sign = forward ? 1.0f : -1.0f;
            for (int k = 0; k < 3; ++k) delta[k] = sign * (q[k] - p[k]);
        };
        side(du, 0.0f, dx);
        side(0.0f, dv, dy);
        float n[3];
        cross3(dy, dx, n);
        normalize3(n);
        // Towards the camera at the origin: N . P <= 0.
        if (n[0] * p[0] + n[1] * p[1] + n[2] * p[2] > 0.0f)
            for (float& x : n) x = -x;
        if (!std::isfinite(n[0] + n[1] + n[2]) || (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)) {
            n[0] = n[1] = 0.0f;
            n[2] = -1.0f;
        }
        for (int k = 0; k < 3; ++k) out[k] = 0.5f + 0.5f * n[k];
        out[3] = 1.0f;
    }
};

class OcclusionBounceMapProgram final : public Filter6Program {
public:
    void shadePixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const Sampler* s2 = filter6Sampler(ctx, 2);
        float du = 0.0f, dv = 0.0f;
        filter6Texel(s2, &du, &dv);
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 4; ++j) {
            float c[4], n[3];
            filter6Read(s2, u + ((j & 1) ? 0.5f : -0.5f) * du, v + ((j & 2) ? 0.5f : -0.5f) * dv, c);
            decodeNormal(c, n);
            for (int k = 0; k < 3; ++k) sum[k] += n[k];
        }
        normalize3(sum);
        for (int k = 0; k < 3; ++k) out[k] = 0.5f + 0.5f * sum[k];
        out[3] = 1.0f;
    }
};

enum class OcclusionKind { Plain, BackFace, Bounce };

template <OcclusionKind Kind>
class OcclusionProgram final : public Filter6Program {
public:
    void shadePixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const OcclusionView view(filter6Registers(ctx));
        const Sampler* depth = filter6Sampler(ctx, 0);
        const float d = filter6Red(depth, u, v);
        const bool bounce = Kind == OcclusionKind::Bounce;
        if (!(d > 0.0f) || !std::isfinite(d) || view.count == 0) {
            if (bounce)
                out[0] = out[1] = out[2] = 0.0f, out[3] = 1.0f;
            else
                filter6Splat(out, 1.0f, 1.0f);
            return;
        }
        float p[3], nc[4], n[3];
        view.position(u, v, d, p);
        filter6Read(filter6Sampler(ctx, 2), u, v, nc);
        decodeNormal(nc, n);
        // A frame around the normal: T and B across it.
        float t[3], b[3];
        const float up[3] = {std::fabs(n[1]) < 0.9f ? 0.0f : 1.0f, std::fabs(n[1]) < 0.9f ? 1.0f : 0.0f, 0.0f};
        cross3(up, n, t);
        normalize3(t);
        cross3(n, t, b);
        const float reach = std::min(view.radius * view.pixel * d, view.maxRadius > 0.0f ? view.maxRadius : INFINITY);
        float occluded = 0.0f, light[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t i = 0; i < view.count; ++i) {
            const float* k = view.kernel[i];
            float dir[3], s[3];
            for (int j = 0; j < 3; ++j) dir[j] = t[j] * k[0] + n[j] * k[1] + b[j] * k[2];
            const float r = reach * std::pow(float(i + 1) / float(view.count), view.decay);
            if (!(r > 0.0f) || !std::isfinite(r)) continue;
            for (int j = 0; j < 3; ++j) s[j] = p[j] + r * dir[j];
            float su = 0.0f, sv = 0.0f;
            if (!view.project(s, &su, &sv)) continue;
            const float scene = filter6DepthAt(depth, su, sv);
            if (!(scene > 0.0f) || !(scene < s[2] - 0.001f * s[2])) continue;
            if (Kind == OcclusionKind::BackFace) {
                const float back = filter6Red(filter6Sampler(ctx, 1), su, sv);
                if (back > 0.0f && back < s[2]) continue;
            }
            const float gap = s[2] - scene;
            const float o = gap <= r ? 1.0f : (view.invFallOff > 0.0f ? filter6Saturate(1.0f - (gap - r) * view.invFallOff / r) : 1.0f);
            occluded += o;
            if (bounce) {
                float oc[4], on[3], colour[4];
                filter6Read(filter6Sampler(ctx, 4), su, sv, oc);
                decodeNormal(oc, on);
                const float facing = std::max(0.0f, -(on[0] * dir[0] + on[1] * dir[1] + on[2] * dir[2]));
                filter6Read(filter6Sampler(ctx, 3), su, sv, colour);
                for (int j = 0; j < 3; ++j) light[j] += o * facing * colour[j];
            }
        }
        const float inv = 1.0f / float(view.count);
        if (bounce) {
            for (int j = 0; j < 3; ++j) out[j] = filter6Saturate(light[j] * inv);
            out[3] = 1.0f;
            return;
        }
        filter6Splat(out, filter6Saturate(1.0f - occluded * inv), 1.0f);
    }
};

template <bool Vertical>
class OcclusionBlurProgram final : public Filter6Program {
public:
    uint32_t floatConstantsRead() const override { return kOcclusionBlurRegisters; }
    void shadePixel(const ProgramContext& ctx, float u, float v, float out[4]) const override {
        const float(*c)[4] = filter6Registers(ctx);
        const Sampler* s0 = filter6Sampler(ctx, 0);
        const Sampler* table = filter6Sampler(ctx, 1);
        float centre[4];
        filter6Read(s0, u, v, centre);
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f}, total = 0.0f;
        for (uint32_t j = 0; j < 11; ++j) {
            const float w = c[12 + j][0];
            if (!(w > 0.0f) || !std::isfinite(w)) continue;
            const float off = std::isfinite(c[1 + j][0]) ? c[1 + j][0] : 0.0f;
            float tu = u, tv = v;
            if (Vertical)
                tv = c[0][3] > c[0][1] ? std::clamp(v + off, c[0][1], c[0][3]) : v + off;
            else
                tu = c[0][2] > c[0][0] ? std::clamp(u + off, c[0][0], c[0][2]) : u + off;
            float tap[4];
            filter6Read(s0, tu, tv, tap);
            const float diff = std::min(255.0f, std::floor(std::fabs(tap[0] - centre[0]) * 255.0f + 0.5f));
            const float range = table ? filter6Red(table, (diff + 0.5f) / 256.0f, 0.5f) : 1.0f;
            const float weight = w * range;
            for (int k = 0; k < 4; ++k) sum[k] += weight * tap[k];
            total += weight;
        }
        if (!(total > 0.0f)) {
            for (int k = 0; k < 4; ++k) out[k] = centre[k];
            return;
        }
        for (int k = 0; k < 4; ++k) out[k] = sum[k] / total;
    }
};

constexpr BuiltinProgram kFilter6ProgramTable[] = {
    {kOcclusionTablePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionTableProgram>},
    {kLinearDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<LinearDepthProgram<DepthKind::Linear>>},
    {kReducedDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<LinearDepthProgram<DepthKind::ReducedDevice>>},
    {kReducedLinearDepthPS, ShaderStage::Pixel, nullptr,
     &pixelSingleton<LinearDepthProgram<DepthKind::ReducedLinear>>},
    {kOcclusionNormalPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionNormalProgram>},
    {kOcclusionBounceMapPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionBounceMapProgram>},
    {kOcclusionPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionProgram<OcclusionKind::Plain>>},
    {kOcclusionBackFacePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionProgram<OcclusionKind::BackFace>>},
    {kOcclusionBouncePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionProgram<OcclusionKind::Bounce>>},
    {kOcclusionBlurHPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionBlurProgram<false>>},
    {kOcclusionBlurVPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OcclusionBlurProgram<true>>},
};

}  // namespace

std::span<const BuiltinProgram> filter6Programs() {
    return kFilter6ProgramTable;
}

bool addFilter6ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    for (const BuiltinProgram& p : kFilter6ProgramTable) {
        if (p.name != name) continue;
        if (name == kOcclusionTablePS) {
            w.addConstant(floatConstant("OcclusionTable", 0, 1, 4));
        } else if (name == kLinearDepthPS || name == kReducedDepthPS || name == kReducedLinearDepthPS) {
            w.addConstant(samplerConstant("DepthMap", 0));
            w.addConstant(floatConstant("CameraProj", 0, 4, 4));
        } else if (name == kOcclusionBlurHPS || name == kOcclusionBlurVPS) {
            w.addConstant(samplerConstant("Source", 0));
            w.addConstant(samplerConstant("IntensityTable", 1));
            w.addConstant(floatConstant("BlurTaps", 0, 1, 4, kOcclusionBlurRegisters));
        } else {
            w.addConstant(samplerConstant("DepthMap", 0));
            w.addConstant(samplerConstant("BackFaceDepth", 1));
            w.addConstant(samplerConstant("NormalMap", 2));
            w.addConstant(samplerConstant("Source", 3));
            w.addConstant(samplerConstant("BounceMap", 4));
            w.addConstant(floatConstant("OcclusionBlock", 0, 1, 4, kOcclusionBlockRegisters));
            w.addConstant(floatConstant("BlurTaps", kOcclusionRectRegister, 1, 4));
        }
        return true;
    }
    return false;
}

}  // namespace gpu
