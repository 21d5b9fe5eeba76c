// Built-in programs of the software graphics device for the third family of screen filters.
//
// TV noise (TEXCOORD0 = (u, v, s, t), at the pixels' top-left corners: u, v 0..1 over the
// viewport, s, t the mask tiling, one mask texel per pixel; c0 = (uL, vT, uR, vB) the viewport in texture coordinates of s0, half a
// texel inside; c1 = (noise power P, chroma power Q, luminance scale, chroma scale); c2 =
// (noise offset x, y, scanline size, scanline alpha); c3 = (shock horizontal offset H, vertical
// offset V, detail d, shock random r); c4 = (horizontal blank period, vertical blank period,
// -, -), each 1 + the blank's width; c5 the vertical blank's colour):
//   TVNoisePS
//     x = u + H sin(2 pi (4 v + r)), y = v + V (the horizontal shock bends the rows, the
//     vertical one rolls the picture); each wrapped into 0..period (a period of at most 1 does
//     not wrap); x beyond 1: black (the horizontal sync blank), y beyond 1: c5.rgb (the vertical
//     one); alpha 1 in both.
//     p = s0 at (uL + x (uR - uL + 1 / W0), vT + y (vB - vT + 1 / H0)) (W0 x H0 the size of s0:
//     each pixel on its texel's centre); with d > 0 blocks of round(1 + d) target columns take
//     the colour of their block's first column (detail lost during a shock).
//     Y = 0.299 r + 0.587 g + 0.114 b, Cb = 0.564 (b - Y), Cr = 0.713 (r - Y);
//     n = s1's level-0 texel at the target pixel (i, j) moved by (W1 x offset x, H1 x offset y)
//     texels, wrapped round s1 (W1 x H1 its size), each channel less 0.5 (0 without s1);
//     Y' = Y c1.z + 2 P n.r, Cb' = Cb c1.w + 2 Q n.g, Cr' = Cr c1.w + 2 Q n.b;
//     rgb = (Y' + 1.402 Cr', Y' - 0.344 Cb' - 0.714 Cr', Y' + 1.772 Cb'), times the scanline
//     factor 1 - a + a m, m the rgb of s2's level-0 texel (floor((s W2 + 0.5) / z),
//     floor((t H2 + 0.5) / z))
//     wrapped round s2 (z = max(1, scanline size), a = c2.w; factor 1 without s2); each channel
//     clamped to 0..1; alpha p's.
//   Table: "Source" sampler2D s0, "Noise" sampler2D s1, "Mask" sampler2D s2, "BlurTaps" float4
//   c0, "TVNoise" float4 c1-c5.
//   The colour round trip is folded into two 3 x 3 matrices (rgb = A p + B (n - 0.5)). Whole
//   rectangles (PixelProgram::shadeRect) read the picture through filter_rows::sampleRect when
//   no shock runs, else a row at a time (Sampler::sampleRow2D, one read a block with the detail
//   snap); the noise and mask texels come straight from A8R8G8B8 / X8R8G8B8 level 0.
//
// Stateless; any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kTVNoisePS = "TVNoisePS";

std::span<const BuiltinProgram> filter3Programs();
// Adds the constant table of one of these programs to w; false for other names.
bool addFilter3ProgramConstants(std::string_view name, ShaderBlobWriter& w);

// The TV-noise picture coordinate of (u, v) with the shock block c3 and the blank periods c4:
// false for a blank (*vertical true for the vertical blank), else the wrapped x, y in 0..1.
inline bool tvNoiseCoordinate(float u, float v, const float c3[4], const float c4[4], float* x, float* y,
                              bool* vertical) {
    constexpr float kTwoPi = 6.28318530718f;
    float px = u + c3[0] * std::sin(kTwoPi * (4.0f * v + c3[3]));
    float py = v + c3[1];
    auto wrap = [](float a, float period) {
        if (!(period > 1.0f) || !std::isfinite(a)) return std::clamp(std::isfinite(a) ? a : 0.0f, 0.0f, 1.0f);
        return a - period * std::floor(a / period);
    };
    px = wrap(px, c4[0]);
    py = wrap(py, c4[1]);
    *vertical = py > 1.0f;
    *x = px;
    *y = py;
    return px <= 1.0f && py <= 1.0f;
}

// The TV-noise colour of one pixel from its picture colour p, its noise texel n and mask texel
// m (rgb 0..1; mask null: no scanlines) and the block c1, c2.
inline void tvNoiseColour(const float p[4], const float* n, const float* m, const float c1[4], const float c2[4],
                          float out[4]) {
    const float y = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    float cb = 0.564f * (p[2] - y), cr = 0.713f * (p[0] - y);
    float yy = y * c1[2], ncb = cb * c1[3], ncr = cr * c1[3];
    if (n) {
        yy += 2.0f * c1[0] * (n[0] - 0.5f);
        ncb += 2.0f * c1[1] * (n[1] - 0.5f);
        ncr += 2.0f * c1[1] * (n[2] - 0.5f);
    }
    float rgb[3] = {yy + 1.402f * ncr, yy - 0.344f * ncb - 0.714f * ncr, yy + 1.772f * ncb};
    for (int k = 0; k < 3; ++k) {
        const float f = m ? 1.0f - c2[3] + c2[3] * m[k] : 1.0f;
        const float v = rgb[k] * f;
        out[k] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    }
    out[3] = p[3];
}

}  // namespace gpu
