// Whole-rectangle sampling for the software device's full-screen filter programs
// (PixelProgram::shadeRect): the samples a program would take pixel by pixel, computed a row at a
// time.
//
// sampleRect gives, for every pixel of a rectangle whose TEXCOORD0.x follows the columns alone
// and TEXCOORD0.y the rows alone, the weighted sum of the samples of one 2D texture at that
// coordinate plus a list of offsets that all lie along one axis, each offset coordinate clamped
// to a range first when asked: sum over k of weight k x sample(clamp(uv + offset k)). It is
// separable: each texel row needed is read once into floats (A8R8G8B8 and X8R8G8B8 level-0
// texels straight, other formats through Sampler::sampleRow2D at the texel centres), the rows
// are weighted into one, and the columns of each pixel weighted from it. The weights are those
// of the sampler's point or linear read of level 0 (Sampler::levelsAt(0)) with its addressing;
// a linear weight within 1/10000 of 0 or 1 is taken as that (below 1/40 of a step of 8-bit
// output). A run of pixels whose weights agree within 1/10000 (the float rounding of their
// coordinates) takes the weights of its middle pixel and is summed a tap at a time along the
// row. Results match the pixel-by-pixel reads within float rounding.
//
// It answers false, writing nothing, when the reads are not of that kind: a sampler that blends
// two levels or reads another level at lod 0, a border read, a coordinate that changes along
// both axes, offsets along both axes, or more than kMaxReach texels under one pixel. A missing
// sampler reads (0, 0, 0, 1) everywhere. Texels of A8R8G8B8, X8R8G8B8 and A2B10G10R10 are read
// straight (without sRGB decoding), others through the sampler.
//
// Shared by the filter programs of both families (gpu_filter_programs.cpp,
// gpu_filter2_programs.cpp). Scratch is per thread; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu::filter_rows {

// One read: an offset of the normalised coordinates and its weight.
struct Tap {
    float du, dv, weight;
};

// A clamp range of one coordinate (lo <= hi); `on` false: not clamped.
struct Range {
    bool on = false;
    float lo = 0.0f, hi = 0.0f;
};

inline constexpr uint32_t kMaxReach = 48;

// Whole texel rows of one texture read into floats, kept by a caller over several sampleRect
// calls on that texture (reset between draws: the texels may change).
struct RowStore {
    const Sampler* sampler = nullptr;
    std::vector<int32_t> slot;  // per texel row: its place in data, -1 not read
    std::vector<float> data;
    void reset() {
        sampler = nullptr;
        slot.clear();
        data.clear();
    }
};

// out: (rect.y1 - rect.y0) rows of (rect.x1 - rect.x0) colours (r, g, b, a), as sample2D gives
// them at lod 0, summed over the taps. `varying` names the coordinates' varying. With a store,
// texel rows are read whole into it once and taken from it afterwards. With thresholdAdd each
// pixel's sum less *thresholdAdd, at least 0 in each channel, is added to out instead.
bool sampleRect(const Sampler* s, const PixelRect& rect, uint32_t varying, std::span<const Tap> taps, Range clampU,
                Range clampV, float (*out)[4], RowStore* store = nullptr, const float* thresholdAdd = nullptr);

// One plain read (offset 0, weight 1) without clamps.
inline bool sampleRect(const Sampler* s, const PixelRect& rect, uint32_t varying, float (*out)[4]) {
    const Tap one{0.0f, 0.0f, 1.0f};
    return sampleRect(s, rect, varying, std::span<const Tap>(&one, 1), Range{}, Range{}, out);
}

// Whether a varying is the same at every pixel of the rectangle.
inline bool constantOver(const PixelRect& rect, uint32_t varying) {
    for (int c = 0; c < 4; ++c)
        if (rect.ddx[varying][c] != 0.0f || rect.ddy[varying][c] != 0.0f) return false;
    return true;
}

}  // namespace gpu::filter_rows
