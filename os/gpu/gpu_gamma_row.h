// Last pass of a row scaled with linear filtering and gamma: each pixel's two texel columns
// (already filtered vertically, b g r a 16-bit lanes) weighted horizontally to 8.8 values, rgb
// then through the gamma table (255 * 256 + 1 entries), alpha rounded to 8 bits.
// Kernels for SSE2 and AVX2 give the same words as the general one; the fastest the processor
// runs is chosen once.
#pragma once

#include <cstdint>

namespace gpu::raster {

enum class GammaRowPath : uint8_t { General, Sse2, Avx2 };

// Writes n ARGB words to out; pixel k reads lanes filtered[offset[k]] to filtered[offset[k] + 7]
// and weights[8k] to weights[8k + 7] (256 - fx four times, then fx four times). Alpha is or'ed
// with `opaque`.
void gammaPixels(const uint16_t* filtered, const int32_t* offset, const uint16_t* weights, uint32_t n,
                 const uint8_t* table, uint32_t opaque, uint8_t* out);

// The kernel gammaPixels runs.
GammaRowPath gammaRowPath();
// For tests and benchmarks: runs `path` from now on. False, changing nothing, when this
// processor cannot run it.
bool forceGammaRowPath(GammaRowPath path);
// Back to the fastest path this processor runs.
void resetGammaRowPath();

}  // namespace gpu::raster
