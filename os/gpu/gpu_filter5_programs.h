// Built-in programs of the software graphics device for the bokeh depth of field and the motion
// blur. Every program reads its textures through the sampler at TEXCOORD0 (u, v), kills no pixel
// and writes one colour. saturate(x) is x clamped to 0..1.
//
// Bokeh depth of field. The focus block in c0-c12: c8 = (1 / width, 1 / height of the half-size
// target, 1 / Sw, 1 / Sh), c9 = (tint rgb, focus depth Df), c10 = (near depth Dn, far depth Dr,
// near blur limit, far blur limit), c11 = (CoC scale, CoC bias, low CoC scale, 1 / (Df - Dn)),
// c12.x = 1 / (Dr - Df); the tap block in c13-c39: c13 = (mip bias b, mip scale m, alpha scale A,
// -), c14.y = the tap count n (1-25), c15 + i = tap i (x, y) in texture units, i < n. Of a
// device depth z:
//   far CoC  F(z) = saturate((z - Df) c12.x) c10.w   (0 in focus, the far limit at and past Dr)
//   near CoC N(z) = saturate((Df - z) c11.w) c10.z   (0 in focus, the near limit at and before Dn)
//   BokehPrefilterPS     rgb = s0 rgb x c9.rgb, alpha = F(s1.r): the tinted scene with its far
//                        CoC (s0 the scene colour, s1 the depth), into each level of the
//                        half-size target.
//   BokehFarGatherPS     c = s0 alpha at uv (level 0); tap i reads s_i = s0 at uv + c t_i with the
//                        level of detail b + 2 m c and weighs w_i = saturate(A s_i.a), so that
//                        sharp (CoC 0) texels do not bleed into the blurred field; rgb = sum w_i
//                        s_i / sum w_i (the centre's own colour when every weight is 0), alpha c.
//   BokehFarCompositePS  rgb = s0 rgb (the gathered far field), alpha = F(s1.r) of the full-size
//                        depth: drawn source-over, the sharp parts of the scene stay as they are.
//   BokehNearSpreadPS    rgb = alpha = max over the taps of N(s0.r at uv + t_i) (s0 the reduced
//                        depth): the near field's CoC spread over its neighbourhood, so that a
//                        blurred foreground reaches over what lies behind it.
//   BokehNearGatherPS    c = s1.r at uv (the spread near CoC); rgb = the mean over the taps of s0
//                        at uv + c t_i with the level of detail b + 2 m c, alpha = c.
//   BokehNearCompositePS s0 as it is (source-over: the blurred foreground by its coverage).
// With every CoC 0 each program gives back its source: a picture in focus is left as it is.
// The near-coverage pass (the colour-correction choice at its own entry) is the plain copy: the
// depth into the quarter-size target. The reduction-noise and sampling switches of the gathers
// choose the same arithmetic here.
// Tables: "Source" sampler2D s0, "Second" sampler2D s1, "DofBlock" float4 c0-c12,
// "BokehTaps" float4 c13-c39.
//
// Motion blur. The block in c0-c4: c0 = (1 / depth limit, depth bias / limit, velocity limit L,
// scale k); c1-c4 the rows of the reprojection R (device coordinates of this frame to those of
// the last, row vectors). s0 the picture, s1 the depth, s2 the velocity map. Velocities are kept
// in the velocity map's red and green as 0.5 + 4 v (v in texture units, each component within
// +-0.125):
//   MotionBlurSourcePS    (s0 rgb, 1): the frame with every pixel weighing 1.
//   MotionBlurVelocityPS  p = (2u - 1, 1 - 2v, s1.r, 1), q = p R; the pixel was at
//                         (0.5 + q.x / 2q.w, 0.5 - q.y / 2q.w) (no motion when q.w <= 1e-6):
//                         v = k (uv - that), shortened to the length min(L, 0.125); written
//                         (0.5 + 4 v.x, 0.5 + 4 v.y, 0, 1).
//   MotionBlur8PS, MotionBlur16PS            the mean of n = 8 or 16 reads of s0 at uv + 4 c0.w
//                                             v (j / (n - 1) - 0.5), j = 0 .. n - 1, with v
//                                             decoded from s2 at uv; alpha 1. Feedback passes
//                                             weigh c0.w = 0.25 / ((pass + 1) H), so their lengths
//                                             add up to the whole velocity.
//   MotionBlurMedian8PS, MotionBlurMedian16PS the same reads, each channel their median (the
//                                             mean of the middle two).
//   MotionBlurCompositePS (s0 rgb, 1).
// A still camera gives v = 0 and every blur gives back its source.
// Tables: "Source" sampler2D s0, "DepthMap" sampler2D s1, "Velocity" sampler2D s2,
// "MotionBlock" float4 c0-c4.
//
// Ambient-occlusion composites. The occlusion maps keep the ambient light's visibility in red
// (1 open, 0 fully occluded) and the bounce maps their light in rgb; s0 the local map, s1 the
// global map, s2 the depth; c0 = (intensity I, bounce intensity, -, -):
//   OcclusionCompositePS  a = saturate(1 - I (1 - L.r G.r)) (the two visibilities multiplied),
//                         1 where nothing was drawn (depth at or past 1); written (a, a, a, a)
//                         for the ambient mask's channel write state to keep one channel.
//   BounceCompositePS     rgb = b (L.rgb + G.rgb) / 2 with b = the bounce intensity c0.y (0 when
//                         not a number or below 0), alpha 1 (added over the frame).
// Tables: "LocalMap" sampler2D s0, "GlobalMap" sampler2D s1, "DepthMap" sampler2D s2,
// "OcclusionComposite" float4 c0.
//
// Stateless; any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kBokehPrefilterPS = "BokehPrefilterPS";
inline constexpr std::string_view kBokehFarGatherPS = "BokehFarGatherPS";
inline constexpr std::string_view kBokehFarCompositePS = "BokehFarCompositePS";
inline constexpr std::string_view kBokehNearSpreadPS = "BokehNearSpreadPS";
inline constexpr std::string_view kBokehNearGatherPS = "BokehNearGatherPS";
inline constexpr std::string_view kBokehNearCompositePS = "BokehNearCompositePS";
inline constexpr std::string_view kMotionBlurSourcePS = "MotionBlurSourcePS";
inline constexpr std::string_view kMotionBlurVelocityPS = "MotionBlurVelocityPS";
inline constexpr std::string_view kMotionBlur8PS = "MotionBlur8PS";
inline constexpr std::string_view kMotionBlurMedian8PS = "MotionBlurMedian8PS";
inline constexpr std::string_view kMotionBlur16PS = "MotionBlur16PS";
inline constexpr std::string_view kMotionBlurMedian16PS = "MotionBlurMedian16PS";
inline constexpr std::string_view kMotionBlurCompositePS = "MotionBlurCompositePS";
inline constexpr std::string_view kOcclusionCompositePS = "OcclusionCompositePS";
inline constexpr std::string_view kBounceCompositePS = "BounceCompositePS";

inline constexpr uint32_t kBokehTapRegister = 13;  // the tap block's first register
inline constexpr uint32_t kBokehMaxTaps = 25;
inline constexpr float kVelocityEncoding = 4.0f;  // stored = 0.5 + 4 v
inline constexpr float kVelocityMax = 0.125f;

std::span<const BuiltinProgram> filter5Programs();
// Adds the constant table of one of these programs to w; false for other names.
bool addFilter5ProgramConstants(std::string_view name, ShaderBlobWriter& w);

inline float bokehSaturate(float x) {
    return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : (x > 0.0f ? 1.0f : 0.0f);
}
// The far and near CoC of a device depth z under the focus block c (c[r] register r).
inline float bokehFarCoc(const float (*c)[4], float z) {
    return bokehSaturate((z - c[9][3]) * c[12][0]) * c[10][3];
}
inline float bokehNearCoc(const float (*c)[4], float z) {
    return bokehSaturate((c[9][3] - z) * c[11][3]) * c[10][2];
}
// The tap count of the tap block (1-25).
inline uint32_t bokehTapCount(const float (*c)[4]) {
    const float n = c[kBokehTapRegister + 1][1];
    if (!(n >= 1.0f)) return 1;
    return uint32_t(std::min(float(kBokehMaxTaps), std::round(n)));
}

// The ambient mask's value of a pixel from its local and global visibilities and depth z under
// the intensity.
inline float occlusionCompositeValue(float local, float global, float z, float intensity) {
    if (!(z < 1.0f)) return 1.0f;
    return bokehSaturate(1.0f - intensity * (1.0f - local * global));
}

// The camera velocity (texture units) of the pixel at (u, v) with device depth z under the
// motion block c (c[r] register r), before encoding.
inline void motionBlurVelocity(const float (*c)[4], float u, float v, float z, float out[2]) {
    const float p[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, z, 1.0f};
    float q[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) q[j] += p[k] * c[1 + k][j];
    out[0] = out[1] = 0.0f;
    if (!(q[3] > 1.0e-6f)) return;
    const float pu = 0.5f + 0.5f * q[0] / q[3], pv = 0.5f - 0.5f * q[1] / q[3];
    float vx = (u - pu) * c[0][3], vy = (v - pv) * c[0][3];
    if (!std::isfinite(vx) || !std::isfinite(vy)) return;
    const float limit = std::min(std::isfinite(c[0][2]) ? std::max(c[0][2], 0.0f) : 0.0f, kVelocityMax);
    const float len = std::sqrt(vx * vx + vy * vy);
    if (len > limit) {
        const float s = len > 0.0f ? limit / len : 0.0f;
        vx *= s;
        vy *= s;
    }
    out[0] = vx;
    out[1] = vy;
}

}  // namespace gpu
