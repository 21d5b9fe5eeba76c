// Packed-depth forms of surface programs: what a surface writes into a readable depth texture
// (an 8-bit colour target that stores depth in its red, green and blue bytes, gpu_light_programs.h
// packDepth). PackedDepthOf<S> shades as S does, then replaces the colour's red, green and blue
// with the packed depth z / w of the pixel's clip position (VaryingClipPosition, which the device
// fills whatever the vertex program); alpha and the pixels S discards stay S's, so the device's
// alpha test keeps or drops the same pixels in the depth texture as in the surface's colour pass.
#pragma once

#include <cmath>
#include <cstdint>
#include <immintrin.h>

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"

namespace gpu {

// The depth of a clip position, z / w clamped to 0..1; 1 (the far plane) for w near 0.
inline float clipDepth(const float clip[4]) {
    if (!(std::fabs(clip[3]) >= 1.1920929e-7f)) return 1.0f;
    const float d = clip[2] / clip[3];
    return d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f;
}

namespace packed_depth_detail {

// The channel value of each byte of packed depth: float(b) / 255, as packDepth writes it.
inline const float* byteValues() {
    static const struct Table {
        float v[256];
        Table() {
            for (uint32_t b = 0; b < 256; ++b) v[b] = float(b) / 255.0f;
        }
    } table;
    return table.v;
}

// The 24-bit packed depth of clip positions: lround(clipDepth(clip) * 16777215), eight lanes
// at a time. Every step is one correctly rounded IEEE operation (division, multiplication,
// truncation, an exact subtraction), so each lane equals the scalar form bit for bit; lround of
// a value x >= 0 is trunc(x) plus one when x - trunc(x) >= 0.5 (halves away from zero).
__attribute__((target("avx2"))) inline void packedWordsAvx2(const float (*clip)[4], uint32_t n, uint32_t* out) {
    const __m256 sign = _mm256_set1_ps(-0.0f), tiny = _mm256_set1_ps(1.1920929e-7f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), steps = _mm256_set1_ps(16777215.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    // Offsets of z and w of eight clip positions (four floats each).
    const __m256i zAt = _mm256_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30);
    const __m256i wAt = _mm256_add_epi32(zAt, _mm256_set1_epi32(1));
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const float* base = clip[i];
        const __m256 z = _mm256_i32gather_ps(base, zAt, 4);
        const __m256 w = _mm256_i32gather_ps(base, wAt, 4);
        const __m256 wOk = _mm256_cmp_ps(_mm256_andnot_ps(sign, w), tiny, _CMP_GE_OQ);
        const __m256 d = _mm256_div_ps(z, w);
        const __m256 below1 = _mm256_blendv_ps(one, d, _mm256_cmp_ps(d, one, _CMP_LT_OQ));
        const __m256 clamped = _mm256_and_ps(below1, _mm256_cmp_ps(d, zero, _CMP_GT_OQ));
        const __m256 depth = _mm256_blendv_ps(one, clamped, wOk);
        const __m256 x = _mm256_mul_ps(depth, steps);
        const __m256 t = _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(x, t), half, _CMP_GE_OQ));
        // up is all ones (-1) where the value rounds up.
        const __m256i e = _mm256_sub_epi32(_mm256_cvttps_epi32(t), up);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), e);
    }
    for (; i < n; ++i) {
        const float x = clipDepth(clip[i]) * 16777215.0f;
        out[i] = uint32_t(std::lround(x));
    }
}

inline bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace packed_depth_detail

// Writes packDepth(clipDepth(clip[i])) into colours[i] for each of n pixels: red, green and
// blue always, alpha 1 unless keepAlpha leaves it as it was. Equal bit for bit to the
// per-pixel form, eight pixels at a time where the processor has AVX2.
inline void packClipDepths(const float (*clip)[4], uint32_t n, float (*colours)[4], bool keepAlpha) {
    if (!packed_depth_detail::haveAvx2()) {
        for (uint32_t i = 0; i < n; ++i) {
            const float alpha = colours[i][3];
            packDepth(clipDepth(clip[i]), colours[i]);
            if (keepAlpha) colours[i][3] = alpha;
        }
        return;
    }
    const float* bytes = packed_depth_detail::byteValues();
    uint32_t words[64];
    for (uint32_t at = 0; at < n; at += 64) {
        const uint32_t m = n - at < 64 ? n - at : 64;
        packed_depth_detail::packedWordsAvx2(clip + at, m, words);
        for (uint32_t k = 0; k < m; ++k) {
            float* c = colours[at + k];
            const uint32_t e = words[k];
            c[0] = bytes[e >> 16];
            c[1] = bytes[(e >> 8) & 0xff];
            c[2] = bytes[e & 0xff];
            if (!keepAlpha) c[3] = 1.0f;
        }
    }
}

template <typename Surface>
class PackedDepthOf final : public PixelProgram {
public:
    uint32_t inputMask() const override {
        return surface_.inputMask() | varyingBit(VaryingClipPosition);
    }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        if constexpr (requires { Surface::kColourIsColor0; }) {
            // The surface's colour is COLOR0 as it comes and it discards nothing: of it only
            // the alpha stays.
            static_assert(Surface::kColourIsColor0);
            const float(*colour0)[4] = span.values[VaryingColor0];
            for (uint32_t i = 0; i < span.count; ++i) colours[i][3] = colour0[i][3];
        } else {
            surface_.shade(ctx, span, colours, killed);
        }
        packClipDepths(span.values[VaryingClipPosition], span.count, colours, true);
    }
    bool mayDiscard() const override { return surface_.mayDiscard(); }
    uint32_t samplersRead() const override { return surface_.samplersRead(); }
    uint32_t floatConstantsRead() const override { return surface_.floatConstantsRead(); }
    bool readsPosition() const override { return surface_.readsPosition(); }

private:
    Surface surface_;
};

}  // namespace gpu
