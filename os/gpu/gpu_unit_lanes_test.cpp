// The quotients over 2^24 - 1 and over 255 without a division (gpu_unit_lanes.h) against the
// division, bit for bit: every 24-bit integer, and every byte in each channel of a word whose
// other bytes hold anything.
#include "os/gpu/gpu_unit_lanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace gpu {
namespace {

__attribute__((target("avx2"))) void overMax24Of(const int32_t* a, float* out) {
    _mm256_storeu_ps(out, overMax24Avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))));
}

template <int Shift>
__attribute__((target("avx2"))) void byteOverMaxOf(const uint32_t* words, float* out) {
    _mm256_storeu_ps(out, byteOverMaxAvx2<Shift>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words))));
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(UnitLanes, EveryDepthOverItsLargestIsTheQuotient) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    // The divisor read at run time: the division is the processor's, not the compiler's.
    volatile float largest = 16777215.0f;
    const float divisor = largest;
    uint32_t wrong = 0;
    alignas(32) int32_t a[8];
    alignas(32) float got[8];
    for (uint32_t first = 0; first < (1u << 24); first += 8) {
        for (uint32_t k = 0; k < 8; ++k) a[k] = int32_t(first + k);
        overMax24Of(a, got);
        for (uint32_t k = 0; k < 8; ++k) {
            const float want = float(first + k) / divisor;
            if (bitsOf(got[k]) != bitsOf(want) && wrong++ < 8)
                ADD_FAILURE() << first + k << " / 16777215: " << got[k] << ", not " << want;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

template <int Shift>
void checkBytes(std::mt19937& random) {
    SCOPED_TRACE(testing::Message() << "byte at bit " << Shift);
    volatile float largest = 255.0f;
    const float divisor = largest;
    alignas(32) uint32_t words[8];
    alignas(32) float got[8];
    for (uint32_t round = 0; round < 4; ++round)
        for (uint32_t first = 0; first < 256; first += 8) {
            for (uint32_t k = 0; k < 8; ++k) {
                // The other bytes: none, all ones, or anything.
                const uint32_t others = round == 0 ? 0u : round == 1 ? 0xffffffffu : uint32_t(random());
                words[k] = (others & ~(0xffu << Shift)) | (first + k) << Shift;
            }
            byteOverMaxOf<Shift>(words, got);
            for (uint32_t k = 0; k < 8; ++k) {
                const float want = float(first + k) / divisor;
                EXPECT_EQ(bitsOf(got[k]), bitsOf(want)) << first + k << " / 255 in word " << std::hex << words[k];
            }
        }
}

TEST(UnitLanes, EveryByteOfEachChannelOverItsLargestIsTheQuotient) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(41);
    checkBytes<0>(random);
    checkBytes<8>(random);
    checkBytes<16>(random);
    checkBytes<24>(random);
}

}  // namespace
}  // namespace gpu
