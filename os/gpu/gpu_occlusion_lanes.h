// Eight-pixel forms of the ambient-occlusion programs (gpu_filter6_programs.h, the composite of
// gpu_filter5_programs.h): a row of a rectangle shaded eight pixels at a time with AVX2, each lane
// doing the one-pixel form's operations in its order (no fused multiply-add, the same clamps,
// divisions, square roots and comparisons), so that every colour has the one-pixel form's bits.
//
// The lanes read level-0 texels straight, as the rectangle forms do: point reads with clamped
// addressing of R32F or 8-bit ARGB planes (Plane; the composite's maps bilinear reads too), from
// one or two loads of a texel row where the lanes' texels lie within sixteen columns of it
// (neighbouring pixels read neighbouring texels), gathered otherwise. A row function shades pixels first ..
// first + 8k - 1 of its row (whole groups of eight, as many as it can up to `count`) and answers
// how many it shaded; a group it cannot take (a coordinate past the texel range the one-pixel
// form takes another way) stops it, and the caller shades that group the one-pixel way. Pixel i
// of the row reads at u = u0 + du x float(i), v = v0 + dv x float(i), as the rectangle forms
// step a row.
//
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu::occlusion_lanes {

// Level-0 texels read straight: R32F (argb false) or 8-bit ARGB (b, g, r, a in memory, xrgb
// when alpha reads as 1), point reads, clamped on both axes.
struct Plane {
    const uint8_t* bits = nullptr;
    int32_t pitch = 0;  // bytes a row
    int32_t w = 0, h = 0;
    float size[2] = {0.0f, 0.0f};  // the level's size as the sampler gives it
    bool argb = false, xrgb = false;
};

// Whether the lane forms run: the processor has AVX2 and they are on (see setOcclusionLanes).
bool available();

// One row's coordinates and its colours (count pixels, written from out[first]).
struct Row {
    float u0, v0, du, dv;
    uint32_t first, count;
    float (*out)[4];
};

// The linear depths. kind 0: linear(z at uv); 1: the nearest linear(z) of the four texels around
// uv (uv +- half a texel, texel = 1 / size); 2: the nearest of the four values themselves.
// packed: the source holds device depths packed in ARGB texels (red the high byte).
// proj: the projection rows (c0-c3). texel: (1 / width, 1 / height) of the source.
struct DepthArgs {
    Plane source;
    int kind;
    bool packed;
    const float (*proj)[4];
    float texel[2];
};
uint32_t depthRow(const DepthArgs& a, const Row& r);

// The view constants of the occlusion block as the programs read them.
struct View {
    float kx, ky, pixel, radius, invFallOff, maxRadius;
    uint32_t count;
    float rect[4];
    const float (*kernel)[4];
    const float* factor;  // count values
};

// The normal map from a linear depth (R32F).
struct NormalArgs {
    Plane depth;
    View view;
    float texel[2];
};
uint32_t normalRow(const NormalArgs& a, const Row& r);

// The occlusion (visibility) from the linear depth (R32F), the normal map (ARGB) and, with
// backFace, the back-face depth (R32F).
struct OcclusionArgs {
    Plane depth, normal, back;
    bool backFace;
    View view;
};
uint32_t occlusionRow(const OcclusionArgs& a, const Row& r);

// The intensity-weighted blur of an ARGB map: taps along u (vertical false) or v, their offsets
// clamped to the rectangle (lo, hi) when it is not empty, weighted by the table (null: 1).
struct BlurArgs {
    Plane source;
    bool vertical;
    uint32_t taps;
    const float* offset;
    const float* weight;
    const float* table;  // 256 values or null
    float rect[4];       // c0
};
uint32_t blurRow(const BlurArgs& a, const Row& r);

// The ambient-mask composite of a row (gpu_filter5_programs.h): a = saturate(1 - I (1 - L.r G.r)),
// 1 where the depth z (red of a point read) is not below 1; written (a, a, a, a). L and G are
// the red channels of the local and global maps' reads (linear or point, as the sampler reads
// level 0 of an ARGB texture: (a (1 - fx) + b fx)(1 - fy) + (c (1 - fx) + d fx) fy over 255).
// The row's v must be one value (dv 0; otherwise nothing is shaded).
struct MapPlane {
    Plane plane;  // ARGB texels, clamped (point reads or, with linear, bilinear ones)
    bool linear;
};
struct CompositeArgs {
    MapPlane local, global;
    Plane depth;  // ARGB, point reads
    float intensity;
};
uint32_t compositeRow(const CompositeArgs& a, const Row& r);

}  // namespace gpu::occlusion_lanes
