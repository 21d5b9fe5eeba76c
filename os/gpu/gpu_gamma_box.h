// Rows of the gamma pass whose pixels each weigh two neighbouring texel columns equally and two
// texel rows equally (a texture copied onto a target of its own size through a quad on the
// pixels' edges: every sample lies on a texel corner), or one row alone.
//
// The rows pass then filters each channel of a pixel's texels a, b (top) and c, d (bottom) to
// ((a + b) 64) 128 + ((c + d) 64) 128 = s 2^13 with s = a + b + c + d (0 .. 1020), and one row
// alone (vertical weight 0) to ((a + b) 64) 256, the same with c, d = a, b: its word is a function
// of the four sums s of its channels. A table of the gamma table's words for each s (blue, green,
// red) gives rgb with three lookups; alpha is (s + 2) >> 2, the 8.15 value rounded.
#pragma once

#include <cstdint>
#include <vector>

#include "os/gpu/gpu_gamma_row.h"

namespace gpu::raster {

constexpr uint32_t kBoxSums = 1021;

// The words of the sums: words[c kBoxSums + s] is `table`'s word (buildGammaTable) of channel c
// (blue, green, red) for the value s << 13.
void buildBoxGammaWords(const uint32_t* table, std::vector<uint32_t>& words);

// Writes n ARGB words of a row to out: pixel k sums texel columns x(i), x(i + 1), i = first + k,
// of rows `top` and `bottom` (the same row for one row alone), each column addressed into
// 0 .. width - 1 by clamping or wrapping. kind is Argb or Xrgb (alpha 255); alpha is or'ed with
// `opaque`. The words are those of the rows pass (gammaPixels over filterPairs) for such rows.
void boxGammaRow(const uint8_t* top, const uint8_t* bottom, int64_t first, uint32_t n,
                 int32_t width, bool clamp, RowTexels kind, const uint32_t* words, uint32_t opaque,
                 uint8_t* out);

// Rows of the gamma pass whose pixels each read one texel at its middle (a texture drawn onto a
// target of its own size through a quad on the pixels' centres): the rows pass then gives a
// texel's channels the value byte << 15, so its word is three lookups by byte (blue, green, red
// of one curve) and its alpha the texel's.
constexpr uint32_t kDirectCurveWords = 3 * 256;
constexpr uint32_t kDirectWords = kDirectCurveWords + 256 / 4;

// The words of the bytes: words[c 256 + b] is `table`'s word (buildGammaTable) of channel c
// (blue, green, red) for the value b << 15; the 256 bytes after them are the curve's byte for
// each b, for the byte permutes.
void buildDirectGammaWords(const uint32_t* table, std::vector<uint32_t>& words);

// Writes n ARGB words of a row to out: pixel k is texel column x(first + k) of `row`, addressed
// into 0 .. width - 1 by clamping or wrapping. kind is Argb or Xrgb (alpha 255); alpha is or'ed
// with `opaque`. Runs of equal texels are looked up once. With stream, rows looked up by byte
// permutes are written past the caches (mapTexelBytes).
void directGammaRow(const uint8_t* row, int64_t first, uint32_t n, int32_t width, bool clamp,
                    RowTexels kind, const uint32_t* words, uint32_t opaque, uint8_t* out, bool stream = false);

// Whether directGammaRow's `words` give every byte back in its own channel (a gamma of 1).
bool directGammaIdentity(const uint32_t* words);

// directGammaRow's n pixels of in-row columns for identity words: each pixel is its texel's
// colour, its alpha the texel's (Argb) or 255 (Xrgb), or'ed with `opaque`.
void identityGammaRow(const uint8_t* in, uint32_t n, RowTexels kind, uint32_t opaque, uint8_t* out);

}  // namespace gpu::raster
