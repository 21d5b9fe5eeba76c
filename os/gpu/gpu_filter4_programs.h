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
inline constexpr uint32_t kHazeCameraFirst = 3;  // CameraInvViewProj c3-c6, CameraEye c7

std::span<const BuiltinProgram> filter4Programs();
// Adds the constant table of one of these programs to w; false for other names.
bool addFilter4ProgramConstants(std::string_view name, ShaderBlobWriter& w);

// The wrapped trilinear read of a W x H x D volume at (u, v, w): texel(x, y, z, out) gives the
// texel of wrapped indices (0 <= x < W, ...) as four floats.
template <typename Texel>
void wrappedTrilinear(const Texel& texel, int32_t W, int32_t H, int32_t D, float u, float v, float w, float out[4]) {
    const float p[3] = {u * float(W) - 0.5f, v * float(H) - 0.5f, w * float(D) - 0.5f};
    const int32_t n[3] = {W, H, D};
    int32_t i0[3], i1[3];
    float f[3];
    for (int k = 0; k < 3; ++k) {
        const float c = std::isfinite(p[k]) ? std::clamp(p[k], -1.0e6f, 1.0e6f) : 0.0f;
        const float fl = std::floor(c);
        f[k] = c - fl;
        int32_t i = int32_t(fl) % n[k];
        if (i < 0) i += n[k];
        i0[k] = i;
        i1[k] = i + 1 == n[k] ? 0 : i + 1;
    }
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

}  // namespace gpu
