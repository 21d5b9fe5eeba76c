// Built-in programs of the software graphics device for the screen filters: the tone-map
// control's luminance passes and the blur filter's passes.
//
// Tone-map luminance (the luminance Y = 0.2126 r + 0.7152 g + 0.0722 b):
//   ToneLogLumPS     s0 sampled at TEXCOORD0.xy; every channel ln(Y + kToneLogDelta), alpha 1.
//                    Table: "Source" sampler2D s0.
//   ToneReducePS     The mean of the 4 x 4 texels of s0's level 0 under the pixel (the target a
//                    quarter of s0 on each axis; the block whose corner is the texel at
//                    TEXCOORD0 x size - 2), every channel. Table: "Source" sampler2D s0.
//   ToneAdaptPS      a = the mean of every texel of s0 (red), b = the same of s1; every channel
//                    exp(a + (b - a) c0.x) x c1.z / kToneLuminanceUnit x c0.y: the log-mean
//                    luminance of the whole picture moved to that of its centre by the weight
//                    c0.x, with the exposure the scene's lit programs applied taken back out (c1
//                    the tone-map block, c1.z = 1 / f), in the tone-map control's units, divided
//                    by the key (c0.y holds the key's reciprocal). Table: "Source" sampler2D s0,
//                    "TargetCopy" sampler2D s1, "MipBlendColour" float4 c0, "ToneMap" float4 c1.
//   ToneQueryPS      Lets pass, of a 256 x 256 target, the pixels (x, y) with 256 y + x below
//                    q x 65536, q the red of the texel of s0's level 0 whose left edge lies at
//                    TEXCOORD0.x (read at that texel's centre), and discards the others: an
//                    occlusion query over the draw counts q x 65536 pixels. Writes black.
//                    Table: "Source" sampler2D s0.
//
// Blur (the taps in float constants c0-c16: c0 = (uL, vT, uR, vB) the readable rectangle of
// s0, c1.x-c5.x five offsets, c12.x-c16.x their weights):
//   BlurHorizontalPS  sum over k of weight k x s0 at (clamp(u + offset k, uL, uR), v), all four
//                     channels; BlurVerticalPS the same along v between vT and vB. Table:
//                     "Source" sampler2D s0, "BlurTaps" float4 c0-c16.
//   BlurCompositePS   s0 at TEXCOORD0 times COLOR0; with a target copy bound (s1 not null) the
//                     alpha times the alpha of s1 at TEXCOORD0: the mask of what the pass drew.
//                     Table: "Source" sampler2D s0, "TargetCopy" sampler2D s1.
//
// Bloom (c0 = (colour r, g, b, threshold)):
//   BloomBrightPS           s0 at TEXCOORD0, each channel max(c - c0.w, 0); alpha 1.
//   BloomBrightEmulationPS  s0's colour times (Y - c0.w) / Y where the luminance Y is above the
//                           threshold, else black.
//   BloomBlurPS             w0 s0(uv) + sum over j = 1..7 of w_j (s0(uv + o_j) + s0(uv - o_j)),
//                           o_j = c(j - 1).xy, w0..w7 = c7.xyzw, c8.xyzw; all four channels.
//   BloomConeBlurPS         As BloomBlurPS with w_j times (8 - j) / 8, renormalised so that
//                           w0 + 2 (w1 + ... + w7) stays 1: a narrower peak.
//   BloomMergePS            The mean of s0, s1, s2 (levels 1-3) and s3 (level 0) at TEXCOORD0;
//                           without s3 the mean of the three. Alpha 1.
//   BloomCompositePS        s1 (the picture's copy; black without one) + s0 x c0.rgb; alpha s1's.
// Tables: "Source" s0, "BloomColour" c0 / "BloomTaps" c0-c8, "Picture" s1, "Level2" s1,
// "Level3" s2, "Level0" s3.
//
// Depth of field (c0-c12 the block: c0-c7.xy the Poisson taps in work-texture texels, c9.xyz the
// tint, c9.w the focus depth F, c10 = (near depth, far depth, near limit, far limit), c11 =
// (circle scale, circle bias, low scale, 1 / (F - N)), c12.x = 1 / (R - F)); the blur amount of
// depth z is clamp((F - z) / (F - N), 0, 1) x near limit in front of the focus, clamp((z - F) /
// (R - F), 0, 1) x far limit behind it:
//   DofDownsamplePS     s0 at TEXCOORD0 with alpha the blur amount of the depth s1 there.
//   DofCompositePS      the blurred picture s2 times the tint, alpha the blur amount of s1.
//   DofCompositeSoftPS  the same with alpha the blurred blur amount (s2's alpha).
//   DofThinLensPS       alpha c = clamp(|z c11.x + c11.y|, 0, 1) x c11.z; rgb the mean of s2
//                       at the eight taps times 4 c around the pixel, times the tint.
// Tables: "Source" s0, "DepthMap" s1, "Blurred" s2, "DofBlock" c0-c12.
//
// FishEyePS: s0 read at c + (p - c) (1 - k (1 - |p - c|^2 / 2)) in coordinates 2 uv - 1 about the
// picture's centre c, k = c0.x (the centre magnified, the corners kept). Table: "Source" s0,
// "FishEyeCurvature" c0.
//
// RadialBlurPS: n reads of s0 along the line from the centre c0.xy through the pixel, at
// c0.xy + (uv - c0.xy) (c0.z + c0.w i / n), each clamped to the rectangle c3 and less the
// threshold c2.x, averaged (summed when c2.w < 0; n = |c2.w|, 1-32), times the colour c1.rgb;
// alpha c1.a. A mask s1 (read at TEXCOORD0.zw) blends by its alpha from the plain picture to the
// blurred one. Table: "Source" s0, "Mask" s1, "RadialBlock" c0-c2, "BlurTaps" c3.
//
// FilterExVS: the extended filter vertices (x, y, u, v, s, t, colour): clip (x, y, 0, 1),
// TEXCOORD0 (u, v, s, t), COLOR0 the colour.
//
// Whole rectangles: the blur taps, the blur composite, the bloom programs and the radial blur
// (without a mask) also shade a screen-aligned rectangle at once (PixelProgram::shadeRect)
// through the separable row sampler of gpu_filter_rows.h: the same reads and sums, each texel
// row read once into floats. Each radial read i is separable on its own (its coordinates are the
// rectangle's scaled about the centre), so the n reads are n rectangle reads over the same rows.
//
// Stateless; any thread.
#pragma once

#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr float kToneLogDelta = 1e-4f;
// The unit of the luminance the tone-map control adapts to: mid grey squared (0.18^2). A
// picture whose log-mean luminance is mid grey reads 1 / 0.18, the control's neutral luminance,
// at which its factor 1 / (0.18 L) is 1; in general the factor brings the log-mean to mid grey.
inline constexpr float kToneLuminanceUnit = 0.0324f;

inline constexpr std::string_view kToneLogLumPS = "ToneLogLumPS";
inline constexpr std::string_view kToneReducePS = "ToneReducePS";
inline constexpr std::string_view kToneAdaptPS = "ToneAdaptPS";
inline constexpr std::string_view kToneQueryPS = "ToneQueryPS";
inline constexpr std::string_view kBlurHorizontalPS = "BlurHorizontalPS";
inline constexpr std::string_view kBlurVerticalPS = "BlurVerticalPS";
inline constexpr std::string_view kBlurCompositePS = "BlurCompositePS";
inline constexpr std::string_view kFilterExVS = "FilterExVS";
inline constexpr std::string_view kDofDownsamplePS = "DofDownsamplePS";
inline constexpr std::string_view kDofThinLensPS = "DofThinLensPS";
inline constexpr std::string_view kDofCompositePS = "DofCompositePS";
inline constexpr std::string_view kDofCompositeSoftPS = "DofCompositeSoftPS";
inline constexpr std::string_view kFishEyePS = "FishEyePS";
inline constexpr std::string_view kBloomBrightPS = "BloomBrightPS";
inline constexpr std::string_view kBloomBrightEmulationPS = "BloomBrightEmulationPS";
inline constexpr std::string_view kBloomBlurPS = "BloomBlurPS";
inline constexpr std::string_view kBloomConeBlurPS = "BloomConeBlurPS";
inline constexpr std::string_view kBloomMergePS = "BloomMergePS";
inline constexpr std::string_view kBloomCompositePS = "BloomCompositePS";
inline constexpr std::string_view kRadialBlurPS = "RadialBlurPS";

namespace bloom_merge {
// The share of each bloom level (0 the finest) in the merge; they sum to 1.
inline constexpr float kLevelShare[4] = {0.4f, 0.3f, 0.2f, 0.1f};
}  // namespace bloom_merge

std::span<const BuiltinProgram> filterPrograms();
// The radial blur's rectangles by channel planes (on, the default) or by interleaved texels, the
// same sums either way; answers the setting before. For tests pinning one form to the other.
bool setRadialPlanes(bool on);
// Two sets of the radial blur's column tables kept per thread (on, the default: two draws that
// alternate keep theirs) or one; answers the setting before. For tests.
bool setRadialTableSets(bool on);
// Adds the constant table of a filter program to w; false for other names.
bool addFilterProgramConstants(std::string_view name, ShaderBlobWriter& w);

}  // namespace gpu
