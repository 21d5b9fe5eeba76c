// The packed depth of a run that takes each pixel's alpha from another buffer in the same pass
// (packClipDepthsTakingAlpha) against copying the alphas in first and packing with the alpha kept.
#include "os/gpu/gpu_packed_depth.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Every run length from 0 to 40 (each lane and tail position), clip positions at the edges (w at
// and below the smallest that counts, NaN, infinities, depths out of 0..1, halves between steps)
// and random ones, alphas of every kind (NaN and infinities pass through as they are): the
// colours' bits equal the two-pass form's, and the alpha buffer is left as it was.
TEST(PackedDepthTakingAlpha, EqualsCopyingTheAlphasThenPackingBitForBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = 1.1920929e-7f;
    std::vector<std::array<float, 2>> zw = {
        {0.0f, 1.0f},  {1.0f, 1.0f}, {-0.5f, 1.0f}, {2.0f, 1.0f},  {nan, 1.0f},
        {0.5f, nan},   {inf, 1.0f},  {1.0f, tiny},  {1.0f, std::nextafter(tiny, 0.0f)},
        {1.0f, -tiny}, {0.3f, 0.0f}, {inf, inf},    {(1000.5f) / 16777215.0f, 1.0f},
    };
    const float alphas[] = {0.0f, 1.0f, 0.5f, -0.25f, 3.0f, nan, inf, -inf, -0.0f, 1e-40f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    for (int i = 0; i < 200; ++i) zw.push_back({any(rng), any(rng)});
    auto bitsOf = [](const std::array<float, 4>& c) {
        std::array<uint32_t, 4> b;
        std::memcpy(b.data(), c.data(), 16);
        return b;
    };
    for (uint32_t n = 0; n <= 40; ++n)
        for (size_t start = 0; start < zw.size(); start += 17) {
            std::vector<std::array<float, 4>> clip(n), source(n), got(n), want(n);
            for (uint32_t i = 0; i < n; ++i) {
                const auto& c = zw[(start + i) % zw.size()];
                clip[i] = {0.25f, -0.75f, c[0], c[1]};
                source[i] = {any(rng), any(rng), any(rng), alphas[(start + i) % std::size(alphas)]};
                got[i] = want[i] = {9.0f, 9.0f, 9.0f, 0.125f};
                want[i][3] = source[i][3];
            }
            const std::vector<std::array<float, 4>> sourceBefore = source;
            gpu::packClipDepths(reinterpret_cast<const float(*)[4]>(clip.data()), n,
                                reinterpret_cast<float(*)[4]>(want.data()), true);
            gpu::packClipDepthsTakingAlpha(reinterpret_cast<const float(*)[4]>(clip.data()), n,
                                           reinterpret_cast<float(*)[4]>(got.data()),
                                           reinterpret_cast<const float(*)[4]>(source.data()));
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(bitsOf(got[i]), bitsOf(want[i])) << "n " << n << " pixel " << i;
                ASSERT_EQ(bitsOf(source[i]), bitsOf(sourceBefore[i])) << "n " << n << " pixel " << i;
            }
        }
}

}  // namespace
