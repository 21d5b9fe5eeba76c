// Built-in programs of the software graphics device for the building blocks of the ambient
// occlusion: the intensity table, the linear depths, the normal map, the occlusion and bounce
// terms and the intensity-weighted blurs. Every program reads its textures through the sampler
// at TEXCOORD0 (u, v), kills no pixel and writes one colour. saturate(x) is x clamped to 0..1.
// The occlusion maps keep the visibility of the ambient light in red (1 open, 0 fully occluded),
// as the composites read them.
//
// Intensity table (the copy technique's first pass, a 256 x 1 target; c0.x = deviation s):
//   OcclusionTablePS   texel i = floor(256 u): w = exp(-(i / 255)^2 / (2 s^2)), written (w, w,
//                      w, 1); s at or below 0 (or not a number): 1 at texel 0, 0 elsewhere.
//                      Table: "OcclusionTable" float4 c0.
//
// Linear depths (s0 the source depth; c0-c3 the camera's projection P, row vectors, so that a
// view depth d gives the device depth z = (d P22 + P32) / (d P23 + P33)):
//   linear(z) = (P32 - z P33) / (z P23 - P22), negated when P23 < 0 (a right-handed camera
//   looking along -z), so that it is the distance in front of the camera; z itself when that is
//   not a finite number.
//   The device depth z is s0's red, or, where s0 holds 8-bit ARGB texels (the device's readable
//   scene depth), the packed 24-bit depth they hold (unpackDepth: red the high byte), so that
//   the depth keeps its 24 bits (red alone steps the floor into flat terraces).
//   LinearDepthPS         linear(z at uv) in all four channels.
//   ReducedDepthPS        the nearest (smallest) linear(z) of the four texels of s0 around uv
//                         (uv +- half a texel of s0): a half-size depth that keeps thin
//                         occluders.
//   ReducedLinearDepthPS  the same minimum over a source that already holds linear depths.
//   Tables: "DepthMap" sampler2D s0, "CameraProj" float4 c0-c3.
//
// Occlusion technique. s0 the linear depth d(u, v) (at the samples blended bilinearly from the
// four nearest texels that hold a depth, so that a sloped plane's samples meet the plane between
// texels and undrawn texels count for nothing), s1 the back-face linear depth, s2 the normal
// map, s3 the scene colour, s4 the bounce map. The block in c0-c40 (the filter's occlusion
// constants): c0-c31 the kernel (directions on the hemisphere around +y), c33 = (kx, ky, pixel
// size p = |2 kx / map width|, -), c39 = (radius R in pixels, decay e, 1 / fall-off f, 1 / count
// k), c40.x = kx m with m the largest radius as a share of the screen's half width (the filter's
// maximum radius); c41 (uL, vT, uR, vB) the sampling
// rectangle. The view position of a pixel: P(u, v) = ((2u - 1) kx d, (1 - 2v) ky d, d), the
// camera looking along +z.
//   OcclusionNormalPS  N = normalize(dPy x dPx), with dPx (dPy) the difference to the neighbour
//                      one texel across (down) whose depth differs least (so that an edge takes
//                      the side it belongs to), turned towards the camera (N . P <= 0); written
//                      0.5 + 0.5 N, alpha 1. Pixels without depth (d not above 0) get (0.5,
//                      0.5, 0, 1) (facing the camera).
//   OcclusionBounceMapPS  the mean of the four texels of s2 around uv, renormalized: the
//                      half-size normals the bounce term reads.
//   OcclusionPS        for the n = round(1 / c39.w) kernel directions k_i (n at most 32, 0 when
//                      c39.w is 0): the frame T, N, B around the pixel's normal maps k_i to
//                      D_i = T k.x + N k.y + B k.z; the sample S_i = P + r_i D_i with r_i =
//                      min(R p d, c40.x d) ((i + 1) / n)^e (the second term left out when c40.x
//                      is 0: both scale with the depth, so that a crease looks alike near and far) (e not above 0: exponent 1) lands at
//                      (u_i, v_i) = (0.5 + S.x / (2 kx S.z), 0.5 - S.y / (2 ky S.z)) (outside the
//                      rectangle it occludes nothing: nothing is known there); with the scene depth there s = d(u_i, v_i) the sample is
//                      occluded when s < S.z - 0.001 S.z by o_i = 1 where S.z - s <= r_i, else
//                      saturate(1 - (S.z - s - r_i) / (f r_i)) (c39.z 0: 1); visibility = 1 -
//                      (sum o_i) / n, written (v, v, v, 1). With back faces (technique 0) an
//                      occluder whose back face lies nearer than S.z (s1 there) is passed
//                      behind: o_i = 0. Samples behind the camera (S.z <= 0) occlude nothing.
//                      A plane facing the camera keeps every sample in front of it: v = 1.
//   OcclusionBouncePS  the same samples; the light the occluders reflect back: rgb = sum over i
//                      of o_i max(0, -N_i . D_i) s3 at (u_i, v_i) / n, N_i the occluder's
//                      normal (s4 at the sample), alpha 1.
//   Tables: "DepthMap" s0, "BackFaceDepth" s1, "NormalMap" s2, "Source" s3, "BounceMap" s4,
//   "OcclusionBlock" float4 c0-c40, "BlurTaps" float4 c41.
//
// Intensity-weighted blur (c0 = the readable rectangle, c1.x-c11.x the offsets in texture units,
// c12.x-c22.x their weights; s0 the map, s1 the intensity table):
//   OcclusionBlurHPS, OcclusionBlurVPS  along u (v): the taps t_j = s0 at the offset (clamped to
//                      the rectangle), weighted w_j x table(|t_j.r - centre.r|) (the table read
//                      at the texel of 255 |difference|); rgb and alpha = sum / sum of weights
//                      (the centre when every weight is 0): edges of the occlusion stay sharp.
//   Tables: "Source" s0, "IntensityTable" s1, "BlurTaps" float4 c0-c22.
//
// Stateless; any thread.
#pragma once

#include <cmath>
#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kOcclusionTablePS = "OcclusionTablePS";
inline constexpr std::string_view kLinearDepthPS = "LinearDepthPS";
inline constexpr std::string_view kReducedDepthPS = "ReducedDepthPS";
inline constexpr std::string_view kReducedLinearDepthPS = "ReducedLinearDepthPS";
inline constexpr std::string_view kOcclusionNormalPS = "OcclusionNormalPS";
inline constexpr std::string_view kOcclusionBounceMapPS = "OcclusionBounceMapPS";
inline constexpr std::string_view kOcclusionPS = "OcclusionPS";
inline constexpr std::string_view kOcclusionBackFacePS = "OcclusionBackFacePS";
inline constexpr std::string_view kOcclusionBouncePS = "OcclusionBouncePS";
inline constexpr std::string_view kOcclusionBlurHPS = "OcclusionBlurHPS";
inline constexpr std::string_view kOcclusionBlurVPS = "OcclusionBlurVPS";

inline constexpr uint32_t kOcclusionBlockRegisters = 41;
inline constexpr uint32_t kOcclusionRectRegister = 41;
inline constexpr uint32_t kOcclusionBlurRegisters = 23;

std::span<const BuiltinProgram> filter6Programs();
// Adds the constant table of one of these programs to w; false for other names.
bool addFilter6ProgramConstants(std::string_view name, ShaderBlobWriter& w);

// The linear depth of device depth z under the projection rows p (p[r] row r).
inline float occlusionLinearDepth(const float (*p)[4], float z) {
    const float d = (p[3][2] - z * p[3][3]) / (z * p[2][3] - p[2][2]);
    if (!std::isfinite(d)) return z;
    // A right-handed projection (P23 < 0) looks along -z: the distance is -d.
    return p[2][3] < 0.0f ? -d : d;
}

// The intensity table's value at texel i (0-255) for deviation s.
inline float occlusionTableValue(uint32_t i, float s) {
    if (!(s > 0.0f) || !std::isfinite(s)) return i == 0 ? 1.0f : 0.0f;
    const float x = float(i) / 255.0f;
    return std::exp(-x * x / (2.0f * s * s));
}

}  // namespace gpu
