// Eight integers over 2^24 - 1 (the packed depth's 24 bits) and eight bytes over 255 (a texel's
// channel as the sampler reads it) without a division, each lane the correctly rounded
// quotient the division gives, bit for bit.
//
// Why it holds: a / (2^24 - 1) for 0 < a < 2^24 is a x 2^-24 x (1 + 2^-24 + 2^-48 + ...), whose
// binary digits are a's 24 bits (leading zeros too) over and over. The 24 significant bits of
// the quotient start at a's leading one: a's own remaining bits, then the leading zeros of its
// next copy; so they are a's bits as they are (the float a x 2^-24, exact). The next digit is
// a's leading one again and more ones follow in the copies after, so the quotient rounds up:
// the float one unit in the last place above a x 2^-24, its bits plus one (a x 2^-24 is at
// least 2^-24, a normal float; 2^24 - 1 gives 1.0, the float above the largest below 1). And
// b / 255 is (b x 65793) / (2^24 - 1) as numbers, b x 65793 (b's byte three times over) below
// 2^24. A test checks every one of the 2^24 values and the 256 bytes against the division.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace gpu {

// a / 16777215.0f of each lane, a in 0 .. 2^24 - 1 (the lanes' top bytes zero).
__attribute__((target("avx2"), always_inline)) inline __m256 overMax24Avx2(__m256i a) {
    const __m256 scaled = _mm256_mul_ps(_mm256_cvtepi32_ps(a), _mm256_set1_ps(0x1p-24f));
    // The bits plus one where a > 0 (cmpgt gives -1 there); 0 stays +0.
    return _mm256_castsi256_ps(
        _mm256_sub_epi32(_mm256_castps_si256(scaled), _mm256_cmpgt_epi32(a, _mm256_setzero_si256())));
}

// The byte of each A8R8G8B8 word at `Shift` (16 red, 8 green, 0 blue, 24 alpha) over 255.0f.
template <int Shift>
__attribute__((target("avx2"), always_inline)) inline __m256 byteOverMaxAvx2(__m256i words) {
    static_assert(Shift == 0 || Shift == 8 || Shift == 16 || Shift == 24);
    // Each word's byte Shift / 8 copied into its three low bytes, its top byte zero.
    constexpr char k = char(Shift / 8), z = char(0x80), s = char(Shift / 8 + 4), t = char(Shift / 8 + 8),
                   u = char(Shift / 8 + 12);
    const __m256i spread = _mm256_setr_epi8(k, k, k, z, s, s, s, z, t, t, t, z, u, u, u, z,  //
                                            k, k, k, z, s, s, s, z, t, t, t, z, u, u, u, z);
    return overMax24Avx2(_mm256_shuffle_epi8(words, spread));
}

}  // namespace gpu
