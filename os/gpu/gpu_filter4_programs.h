// Built-in programs of the software graphics device for the drifting-noise screen filters: heat
// haze and the volume noise's own pass. Both read the noise volume (a volume texture of 8-bit
// ARGB texels) trilinearly with wrapped coordinates, so that it tiles in every direction: the
// texel grid is read at x W - 1/2 (texel centres on half-integers), each of the eight corner
// texels' indices wrapped round the volume. A 2D texture (or none) in the noise slot counts as
// no noise.
//
// Haze (TEXCOORD0 = (u, v) the picture's coordinates; c0 = (depth start D0, 1 / (depth end -
// D0), height start H0, 1 / (height end - H0)), c1 = (noise offset x, y, z, noise scale s),
// c2.x = haze scale k; s0 the picture, s1 the noise volume, s2 the haze source):
//   n = noise at (u s + c1.x, v s + c1.y, c1.z), the picture read at (u, v) + k h (2 n.r - 1,
//   2 n.g - 1) (the sampler's clamp at the picture's edge), alpha the picture's; h the haze
//   strength by variant:
//   HazeSourcePS          h = s2.r at (u, v) (an unbound source reads 0: no haze).
//   HazeSourceInvertedPS  h = 1 - s2.r (an unbound source: haze everywhere).
//   HazeDepthPS           s2 the scene depth (a packed 24-bit depth in 8-bit texels, else the
//                         red channel): the world point P = (2u - 1, 1 - 2v, depth, 1) x c3-c6
//                         (the camera's inverse view-projection), divided by w; with c7 the eye,
//                         h = clamp((|P - eye| - D0) c0.y, 0, 1) x clamp((P.y - H0) c0.w, 0, 1):
//                         haze grows with distance over the depth range and fades out upward
//                         over the height range (the defaults: from 100 units above the ground
//                         down to it). A reciprocal of 0 (equal bounds) gives no haze.
//   Tables: "Source" sampler2D s0, "Noise" sampler3D s1, "HazeSource" sampler2D s2, "HazeBlock"
//   float4 c0-c2; HazeDepthPS also "CameraInvViewProj" c3-c6, "CameraEye" c7.
//
// Volume noise (TEXCOORD0 = (u, v); c0 = colour, c1 = (offset x, y, z, scale s), c2 = (bias b,
// depth centre m, -, -), c3 = (ease a, ease b, -, -); s1 the scene depth, s2 the noise volume):
//   VolumeNoisePS  n = noise.r at (u s + c1.x, v s + c1.y, c1.z); t = clamp(depth / m, 0, 1)
//                  (1 for m <= 0), f = E(t) with the ease cubic E(t) = (3a - 3b + 1) t^3 +
//                  (3b - 6a) t^2 + 3a t (clamped to 0..1); the colour is c0 x clamp(n + b, 0, 1)
//                  x f in every channel: the noise fades in from the eye to the depth centre.
//   Tables: "Depth" sampler2D s1, "Noise" sampler3D s2, "VolumeNoise" float4 c0-c3.
//
// Outlines (the outline block in c0-c10: c0-c3 detector i's band (first id / 255, last id / 255,
// depth start, 1 / (depth end - depth start)), c4 the detectors' depth biases, c5-c8 their
// colours, c9 = (fade start, 1 / (fade end - fade start), fade floor, -); the flag block in
// c11-c12: detector i enabled (c11[i]), of geometry kind (c12[i]); c13-c16 the camera's
// projection P; ids are the red channel x 255 of the id texture, rounded; distances |z| of the
// view-space point of a depth d: z = P32 / (d P23 - P22); N the four texel neighbours left,
// right, above and below, clamped to the texture):
//   A pixel p is in detector i's band when c11[i] is 1, c12[i] is 0, its id lies in the id band
//   and t = (dist(p) - start) x reciprocal satisfies dist(p) >= start and t <= 1 (a reciprocal
//   of 0, equal bounds, leaves the band open from its start).
//   Detector i finds an edge at p in its band when some q of N has another id (an id edge), or,
//   with a bias b > 0, when dist(q) - dist(p) > b dist(p) (p the nearer side of a depth step).
//   Detector kinds 2 and 3 (depth bias) differ from kind 1 only by their bias.
//   OutlineDetectPS       ids and depths: r, g, b = 1 at the edges of detectors 0, 1, 2, alpha =
//                         1 at an edge of any detector; else 0.
//   OutlineDetectIdsPS    the same with depth edges left out (screen variant 4).
//   OutlineDetectDepthPS  the same with id edges left out and the ids taken as 0 (variant 5).
//   OutlineStencilPS      every id edge: colour c5.rgb, alpha c5.a (else alpha 0).
//   OutlineCopyPS         the edge image as it is (the first filter pass).
//   OutlineGrow<k>PS      the maximum of each channel over a window: 3 x 3 ("Grow3"), or along
//                         rows (H) or columns (V) over radius 1 or 2 ("GrowH1", "GrowV1",
//                         "GrowH2", "GrowV2"): thickens the edges (filter family A).
//   OutlineSoft<k>PS      the same windows averaged: softens the edges (filter family B).
//   OutlineCompositePS    e = the edge image read bilinearly at uv: detector i's mark e_i =
//                         e.r, e.g, e.b for detectors 0-2, e.a - max(e.r, e.g, e.b) for detector
//                         3 (its own mark where the others have none); alpha a = max_i e_i c_i.a
//                         (c_i = c5..c8), colour the e-weighted mean of the c_i.rgb; an edge
//                         alpha of 0 gives alpha 0 (the picture kept); drawn with the
//                         composite's blend over the picture.
//   OutlineCompositeFadePS the same with a times max(1 - clamp((dist - fade start) x c9.y, 0, 1),
//                         c9.z), the distance of the depth at uv (s1).
//   Tables: "Ids" sampler2D s0 and "Depth" sampler2D s1 (detect), "Edges" sampler2D s0 (filters
//   and composites, s1 the depth), "OutlineBlock" float4 c0-c10, "OutlineFlags" float4 c11-c12,
//   "CameraProj" float4 c13-c16.
//
// Screen bars (the TV noise's rolling bar): ColourBarVS takes clip-space x, y from the first
// vertex element and the colour from the second (an 8-bit colour, which the layout's device
// elements hand over under the second element's usage, Normal), z 0, w 1; the colour passes on
// unchanged, so the bar's alpha reaches the blend.
//
// Stateless; any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kHazeSourcePS = "HazeSourcePS";
inline constexpr std::string_view kHazeSourceInvertedPS = "HazeSourceInvertedPS";
inline constexpr std::string_view kHazeDepthPS = "HazeDepthPS";
inline constexpr std::string_view kVolumeNoisePS = "VolumeNoisePS";
inline constexpr std::string_view kColourBarVS = "ColourBarVS";
inline constexpr std::string_view kOutlineDetectPS = "OutlineDetectPS";
inline constexpr std::string_view kOutlineDetectIdsPS = "OutlineDetectIdsPS";
inline constexpr std::string_view kOutlineDetectDepthPS = "OutlineDetectDepthPS";
inline constexpr std::string_view kOutlineStencilPS = "OutlineStencilPS";
inline constexpr std::string_view kOutlineCopyPS = "OutlineCopyPS";
inline constexpr std::string_view kOutlineCompositePS = "OutlineCompositePS";
inline constexpr std::string_view kOutlineCompositeFadePS = "OutlineCompositeFadePS";
// The filter kernels: family A (grow) and B (soft), windows 3 x 3, H1, V1, H2, V2.
inline constexpr std::string_view kOutlineKernelPS[2][5] = {
    {"OutlineGrow3PS", "OutlineGrowH1PS", "OutlineGrowV1PS", "OutlineGrowH2PS", "OutlineGrowV2PS"},
    {"OutlineSoft3PS", "OutlineSoftH1PS", "OutlineSoftV1PS", "OutlineSoftH2PS", "OutlineSoftV2PS"}};
inline constexpr uint32_t kOutlineFlagsFirst = 11;
inline constexpr uint32_t kOutlineProjFirst = 13;

// The view distance of a depth d under the projection rows P (row-vector form).
inline float outlineDistance(const float (*proj)[4], float d) {
    const float den = d * proj[2][3] - proj[2][2];
    const float z = den != 0.0f ? proj[3][2] / den : 0.0f;
    return std::isfinite(z) ? std::fabs(z) : 0.0f;
}
inline constexpr uint32_t kHazeCameraFirst = 3;  // CameraInvViewProj c3-c6, CameraEye c7

std::span<const BuiltinProgram> filter4Programs();
// Adds the constant table of one of these programs to w; false for other names.
bool addFilter4ProgramConstants(std::string_view name, ShaderBlobWriter& w);

// One axis of the wrapped trilinear read: texel position p (coordinate x size - 1/2) over n
// texels to the wrapped indices i0, i1 = i0 + 1 (wrapped) and the fraction f toward i1.
inline void wrappedAxis(float p, int32_t n, int32_t& i0, int32_t& i1, float& f) {
    const float c = std::isfinite(p) ? std::clamp(p, -1.0e6f, 1.0e6f) : 0.0f;
    const float fl = std::floor(c);
    f = c - fl;
    int32_t i = int32_t(fl) % n;
    if (i < 0) i += n;
    i0 = i;
    i1 = i + 1 == n ? 0 : i + 1;
}

// The wrapped trilinear read of a W x H x D volume at (u, v, w): texel(x, y, z, out) gives the
// texel of wrapped indices (0 <= x < W, ...) as four floats.
template <typename Texel>
void wrappedTrilinear(const Texel& texel, int32_t W, int32_t H, int32_t D, float u, float v, float w, float out[4]) {
    const float p[3] = {u * float(W) - 0.5f, v * float(H) - 0.5f, w * float(D) - 0.5f};
    const int32_t n[3] = {W, H, D};
    int32_t i0[3], i1[3];
    float f[3];
    for (int k = 0; k < 3; ++k) wrappedAxis(p[k], n[k], i0[k], i1[k], f[k]);
    for (int k = 0; k < 4; ++k) out[k] = 0.0f;
    for (int c = 0; c < 8; ++c) {
        const float weight = (c & 1 ? f[0] : 1.0f - f[0]) * (c & 2 ? f[1] : 1.0f - f[1]) * (c & 4 ? f[2] : 1.0f - f[2]);
        if (weight == 0.0f) continue;
        float t[4];
        texel(c & 1 ? i1[0] : i0[0], c & 2 ? i1[1] : i0[1], c & 4 ? i1[2] : i0[2], t);
        for (int k = 0; k < 4; ++k) out[k] += weight * t[k];
    }
}

// The volume noise's ease cubic, clamped to 0..1.
inline float volumeNoiseEase(float a, float b, float t) {
    const float e = ((3.0f * a - 3.0f * b + 1.0f) * t + (3.0f * b - 6.0f * a)) * t * t + 3.0f * a * t;
    return std::isfinite(e) ? std::clamp(e, 0.0f, 1.0f) : 0.0f;
}

// The haze strength from the world point p of a pixel, the eye and block c0.
inline float hazeDepthStrength(const float p[3], const float eye[3], const float c0[4]) {
    const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float fd = std::clamp((dist - c0[0]) * c0[1], 0.0f, 1.0f);
    const float fh = std::clamp((p[1] - c0[2]) * c0[3], 0.0f, 1.0f);
    const float h = fd * fh;
    return std::isfinite(h) ? h : 0.0f;
}

// Test switch: the eight-lane forms of the haze and volume-noise rows (noise along a row, scene
// depths, colours, read coordinates) on (the default) or off, for tests that compare them with
// the four-lane loops bit for bit. Answers the previous setting.
bool setNoiseRowLanes(bool on);

}  // namespace gpu
