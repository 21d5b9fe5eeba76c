// Built-in programs of the software graphics device for the second family of screen filters.
//
// Edge anti-aliasing (s0 the frame copy, s1 the depth, c0 = (depth factor, depth minimum,
// sampling factor, -); N the four texel neighbours left, right, above and below, read at the
// texel centres of s0's level 0 with the coordinates clamped to the texture):
//   edge e = min(1, max(max over N of |Y(n) - Y(p)|, max over N of max(0, |z(n) - z(p)| x c0.x
//            - c0.y))) with the luminance Y = 0.2126 r + 0.7152 g + 0.0722 b;
//   weight w = min(1, 2 c0.z e);
//   EdgeAntiAliasCrossPS  rgb = p + w (m - p), m the mean of p and its four neighbours; alpha p's.
//   EdgeAntiAliasBoxPS    the same with m the mean of the 3 x 3 texels around p.
//   EdgeWeightPS          (e, e, e, 1).
// A picture without colour or depth steps has e = 0 everywhere and comes through unchanged. A
// depth factor of 0 leaves the depth term 0 (the depths are then not read).
// Tables: "Source" sampler2D s0, "DepthMap" sampler2D s1, "EdgeAntiAlias" float4 c0.
//
// God rays (the ray block in c0-c4: c0 = (u, v, z, mask weight) the light on the screen,
// c1 = (light point, mask radius), c2 = (decay, threshold, sample count, gamma), c3 = (colour x
// strength, shadow factor x strength), c4 = (shadow threshold, occlusion width scale and
// offset, -); the sample block in c5-c12: eight (offset, weight) pairs, two per register):
//   GodRaysBrightPS      rgb = max(s0 - c2.y, 0), alpha 1: the bright part of the source (no
//                        mask; the mask variants below multiply it by their weight, reading the
//                        scene depth s1 with point reads at the same uv).
//   GodRaysSmearPS       sum over the eight pairs k of weight k x s0 at uv + (c0.xy - uv) x
//                        min(1, offset k / 16): samples marching toward the light.
//   GodRaysCompositePS   s0 x c3.rgb + c3.w (1 - min(1, Y / c4.x)), alpha 1, with Y the
//                        luminance of s0 (a threshold c4.x at or below 1.1920929e-7 takes the
//                        ratio as 1 where Y > 0, else 0); GodRaysCompositeGammaPS the same with
//                        s0 raised to c2.w first. The second term is the shadow variant's: drawn
//                        with the multiplying blend state, the frame keeps the shadow factor
//                        c3.w where no rays reach and takes the rays' colour where they reach
//                        the shadow threshold; with the additive state (shadow factor 0 by
//                        default) it adds c3.w where the rays are weak, so a block that adds its
//                        rays keeps its shadow factor at 0.
//   The first smearing method works in a polar layout about the light (angle across, distance
//   from the light down, kGodRaysReach uv units over the layout's height):
//   GodRaysLayoutPS      the texel (s, t) of the layout reads s0 at c0.xy + kGodRaysReach t
//                        (cos 2 pi s, sin 2 pi s) and keeps a quarter of max(s0 - c2.y, 0)
//                        (the five levels added back up stay within the 8-bit targets); 0
//                        where that point lies off [0, 1] x [0, 1]; alpha 1.
//   GodRaysReducePS      c2.x s0 at uv, alpha 1: drawn into a target half as high, the mean of
//                        two rows of distance, weakened by the decay each halving.
//   GodRaysLayoutInversePS  s0 at the layout texel of uv: s = atan2(v - c0.y, u - c0.x) / (2 pi)
//                        (plus 1 when negative), t = |uv - c0.xy| / kGodRaysReach; 0 for t > 1;
//                        alpha 1.
//   GodRaysAccumulatePS  the smear's sum over sixteen pairs (c5-c12) with the step min(1,
//                        offset k / c2.z): the second method's samples, spread over the whole
//                        way to the light across its iterations.
//   The occlusion factor (a 1 x 1 target; s0 the scene's depth, point reads):
//   GodRaysOcclusionPS   the light L = "OcclusionLight" c0.xyz with the sphere radius c0.w,
//                        projected by "CameraViewProj" c1-c4 (rows; w below 1.1920929e-7: the
//                        factor is 1) to (u, v, z); the sphere's half-size on the screen rx =
//                        c0.w P00 / 2w, ry = c0.w P11 / 2w ("CameraProj" c5-c8); the factor is
//                        the share of the sixteen points (u + ((i + 1/2) / 2 - 1) rx, v + ((j
//                        + 1/2) / 2 - 1) ry) (i, j = 0-3) off the screen or whose depth is at
//                        or behind z, in every channel, alpha 1. The viewport mapping block is not
//                        read: the depth texture covers the viewport.
//   GodRaysBrightGreyPS, GodRaysLayoutGreyPS  the grey variants of the bright pass and of the
//                        layout: every channel max(Y - c2.y, 0) of the luminance Y of the read.
//   Their occlusion variants read the factor f (red of s2 "OcclusionFactor" at its centre):
//   GodRaysCompositeOccludedPS, GodRaysCompositeGammaOccludedPS  the composites with c3 x f;
//   GodRaysSmearWidePS, GodRaysAccumulateWidePS  the smear and the accumulation with every
//                        offset times the width c4.z + c4.y f.
// Tables: "Source" sampler2D s0, "DepthMap" sampler2D s1, "GodRays" float4 c0-c4,
// "GodRaysSamples" float4 c5-c12 (the occlusion factor: "DepthMap" s0, c0-c8 as above).
//
// Chromatic aberration (c0 = (sx, sy, cx, cy): the scale of the field and the viewport's centre
// times it, c1.rgb the channels' separations d_k, c2.rgb their softnesses w_k; s0 the frame copy,
// s1 the one-dimensional tone map):
//   p = (u sx - cx, v sy - cy) the pixel about the centre in field units, r2 = p . p;
//   channel k (red, green, blue) is read from s0 at uv_k = uv + p kCaShift d_k r2 / sx (no shift
//   when sx is 0): a negative separation draws the channel in toward the centre, so its picture
//   grows outward and the three channels part into fringes that widen with the square of the
//   distance from the centre;
//   with w_k > 0 the channel is moved toward the mean of four reads at uv_k +- one texel
//   diagonally, by min(1, w_k r2);
//   alpha s0's at uv.
//   CaFinalPS      that colour.
//   CaFinalTonePS  each channel k then replaced by channel k of s1 read at (that value, 0.5).
//   CaBlurPS       the mean of four reads of s0 at uv + (+-1/2 / width, +-1/2 / height) of s0's
//                  level 0: the half-size (and quarter-size) blurred copies of the mip chain.
// The distortion map is not read. Tables: "Source" sampler2D s0, "ToneMap" sampler2D s1,
// "ChromaticBlock" float4 c0-c2.
//
// Stateless; any thread.
#pragma once

#include <cmath>
#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kEdgeAntiAliasCrossPS = "EdgeAntiAliasCrossPS";
inline constexpr std::string_view kEdgeAntiAliasBoxPS = "EdgeAntiAliasBoxPS";
inline constexpr std::string_view kEdgeWeightPS = "EdgeWeightPS";
inline constexpr std::string_view kGodRaysBrightPS = "GodRaysBrightPS";
inline constexpr std::string_view kGodRaysSmearPS = "GodRaysSmearPS";
inline constexpr std::string_view kGodRaysCompositePS = "GodRaysCompositePS";
inline constexpr std::string_view kGodRaysCompositeGammaPS = "GodRaysCompositeGammaPS";
inline constexpr std::string_view kGodRaysLayoutPS = "GodRaysLayoutPS";
inline constexpr std::string_view kGodRaysReducePS = "GodRaysReducePS";
inline constexpr std::string_view kGodRaysLayoutInversePS = "GodRaysLayoutInversePS";
inline constexpr std::string_view kGodRaysAccumulatePS = "GodRaysAccumulatePS";
inline constexpr std::string_view kGodRaysBrightGreyPS = "GodRaysBrightGreyPS";
inline constexpr std::string_view kGodRaysLayoutGreyPS = "GodRaysLayoutGreyPS";
inline constexpr std::string_view kGodRaysSmearWidePS = "GodRaysSmearWidePS";
inline constexpr std::string_view kGodRaysAccumulateWidePS = "GodRaysAccumulateWidePS";
inline constexpr std::string_view kGodRaysCompositeOccludedPS = "GodRaysCompositeOccludedPS";
inline constexpr std::string_view kGodRaysCompositeGammaOccludedPS = "GodRaysCompositeGammaOccludedPS";
inline constexpr std::string_view kGodRaysOcclusionPS = "GodRaysOcclusionPS";
// The bright passes (the bright pass, the first method's layout; colour and grey) under the mask
// variants, indexed by mask - 1: the depth cut-off, the point cut-off (also within the mask radius
// of the light on the screen) and the weighted point cut-off (also faded by the distance).
// Mask weight of a texel at (u, v), with the light at (lu, lv) and depth lz, d the scene depth
// there and r its distance from the light in pixels of the depth texture:
//   cut-off:          1 when d >= min(lz, 1), else 0 (only what lies at or beyond the light
//                     shines: geometry in front of it masks it);
//   point cut-off:    the cut-off, and 0 unless r <= mask radius;
//   weighted:         the point cut-off times (1 - r / mask radius) ^ mask weight.
// The bright part max(c - threshold, 0) (or its grey form) is multiplied by the weight.
inline constexpr std::string_view kGodRaysMaskedPS[2][2][3] = {
    {{"GodRaysBrightCutPS", "GodRaysBrightPointPS", "GodRaysBrightWeightedPS"},
     {"GodRaysBrightGreyCutPS", "GodRaysBrightGreyPointPS", "GodRaysBrightGreyWeightedPS"}},
    {{"GodRaysLayoutCutPS", "GodRaysLayoutPointPS", "GodRaysLayoutWeightedPS"},
     {"GodRaysLayoutGreyCutPS", "GodRaysLayoutGreyPointPS", "GodRaysLayoutGreyWeightedPS"}}};
inline constexpr float kGodRaysReach = 1.5f;
inline constexpr std::string_view kCaFinalPS = "CaFinalPS";
inline constexpr std::string_view kCaFinalTonePS = "CaFinalTonePS";
inline constexpr std::string_view kCaBlurPS = "CaBlurPS";
inline constexpr float kCaShift = 0.05f;

std::span<const BuiltinProgram> filter2Programs();
// Test switch: the AVX2 lanes of the edge-smoothing programs (eight pixels at a time) on (the
// default) or off, for tests that compare them with the plain loop bit for bit. Answers the
// previous setting.
bool setEdgeSmoothingLanes(bool on);
// Adds the constant table of one of these programs to w; false for other names.
bool addFilter2ProgramConstants(std::string_view name, ShaderBlobWriter& w);

// The polar layout's point of the screen for the layout texel (s, t) about the light (lu, lv),
// and the layout texel of the screen point (u, v): the coordinate maps of the god-ray layout
// programs.
inline void godRaysPolarTexel(float lu, float lv, float s, float t, float* u, float* v) {
    const float angle = 6.28318531f * s, r = kGodRaysReach * t;
    *u = lu + r * std::cos(angle);
    *v = lv + r * std::sin(angle);
}
inline void godRaysCartesianTexel(float lu, float lv, float u, float v, float* s, float* t) {
    const float du = u - lu, dv = v - lv;
    float a = std::atan2(dv, du) * 0.159154943f;
    if (a < 0.0f) a += 1.0f;
    *s = a;
    *t = std::sqrt(du * du + dv * dv) / kGodRaysReach;
}

// The edge weight and result of one texel, as the programs compute them, for references:
// `at(dx, dy, out)` reads the colour and `depthAt(dx, dy)` the depth of the texel (dx, dy) away.
template <class Colour, class Depth>
void edgeAntiAliasTexel(Colour&& at, Depth&& depthAt, const float c0[4], int kind, float out[4]);

// The chromatic-aberration colour of the pixel at (u, v) before the tone map, as the programs
// compute it: `read(u, v, out, k)` samples the source (channel k at least: 0-3, or all four for
// -1) and (tw, th) is its level-0 size.
template <class Read>
void chromaticTexel(Read&& read, float u, float v, float tw, float th, const float c0[4],
                    const float c1[4], const float c2[4], float out[4]);

}  // namespace gpu

#include <algorithm>
#include <cmath>

namespace gpu {

template <class Colour, class Depth>
void edgeAntiAliasTexel(Colour&& at, Depth&& depthAt, const float c0[4], int kind, float out[4]) {
    static constexpr int kCross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    auto lum = [](const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; };
    float p[4];
    at(0, 0, p);
    const float yp = lum(p), zp = depthAt(0, 0);
    float e = 0.0f;
    float sum[3] = {p[0], p[1], p[2]};
    for (const auto& o : kCross) {
        float n[4];
        at(o[0], o[1], n);
        e = std::max(e, std::fabs(lum(n) - yp));
        e = std::max(e, std::max(0.0f, std::fabs(depthAt(o[0], o[1]) - zp) * c0[0] - c0[1]));
        for (int k = 0; k < 3; ++k) sum[k] += n[k];
    }
    e = std::min(1.0f, e);
    if (kind == 2) {
        out[0] = out[1] = out[2] = e;
        out[3] = 1.0f;
        return;
    }
    float m[3] = {sum[0] / 5.0f, sum[1] / 5.0f, sum[2] / 5.0f};
    if (kind == 1) {
        float box[3] = {0.0f, 0.0f, 0.0f};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                float n[4];
                at(dx, dy, n);
                for (int k = 0; k < 3; ++k) box[k] += n[k];
            }
        for (int k = 0; k < 3; ++k) m[k] = box[k] / 9.0f;
    }
    const float w = std::min(1.0f, 2.0f * c0[2] * e);
    for (int k = 0; k < 3; ++k) out[k] = p[k] + w * (m[k] - p[k]);
    out[3] = p[3];
}

}  // namespace gpu

namespace gpu {

template <class Read>
void chromaticTexel(Read&& read, float u, float v, float tw, float th, const float c0[4],
                    const float c1[4], const float c2[4], float out[4]) {
    const float px = u * c0[0] - c0[2], py = v * c0[1] - c0[3];
    const float r2 = px * px + py * py;
    float c[4];
    read(u, v, c, 3);
    out[3] = c[3];
    const float dx = tw > 0.0f ? 1.0f / tw : 0.0f, dy = th > 0.0f ? 1.0f / th : 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float shift = c0[0] != 0.0f ? kCaShift * c1[k] * r2 / c0[0] : 0.0f;
        const float uk = u + px * shift, vk = v + py * shift;
        float t[4];
        read(uk, vk, t, k);
        float value = t[k];
        if (c2[k] > 0.0f) {
            const float w = std::min(1.0f, c2[k] * r2);
            float m = 0.0f;
            for (int j = 0; j < 4; ++j) {
                read(uk + ((j & 1) ? dx : -dx), vk + ((j & 2) ? dy : -dy), t, k);
                m += t[k];
            }
            value += w * (0.25f * m - value);
        }
        out[k] = value;
    }
}

}  // namespace gpu
