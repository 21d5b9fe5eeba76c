/*
 * Software pixel programs for haze, volume noise and outlines, with a small vertex program for
 * coloured bars. Haze and volume noise reduce their work to horizontal rows: each reads depth or
 * strength along the row, reads a NoiseVolume through a Row whose y and z blends are made once,
 * and then forms the colours. The outline programs detect edges in id and depth images, widen or
 * average them, copy them, and blend detector colours over the picture. Many loops run eight
 * pixels wide, then four, then singly, each continuing at the pixel count the one before returned.
 * Scratch rows are thread-local and are refilled before use.
 */
#include "os/gpu/gpu_filter4_programs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "os/gpu/gpu_light_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"

namespace gpu {
namespace {

// Every register a program of the family may read (the outline programs read up to c16).
constexpr float kFilter4NoConstants[kPixelConstantRegisters][4] = {};
// Length of the pieces a haze row is cut into. It sizes the coordinate buffer on the stack and is
// the unit in which pieces without haze are skipped. As a multiple of 8 it lets a full piece go
// entirely through the eight-lane code.
constexpr uint32_t kFilter4Run = 64;

// The fallback is a full table of zero registers, so callers can index any register of the family
// without testing for a missing constant block.
const float (*filter4Registers(const ProgramContext& ctx))[4] {
    return ctx.floatConstants ? ctx.floatConstants : kFilter4NoConstants;
}

const Sampler* filter4Sampler(const ProgramContext& ctx, uint32_t i) {
    return ctx.samplers ? ctx.samplers[i] : nullptr;
}

// Off: the eight-lane forms of the noise rows, the depth rows, the volume-noise colours and the
// haze's read coordinates are left out (for the tests that pin them to the four-lane loops).
std::atomic<bool> filter4LanesOff{false};

#if defined(__SSE2__)
// Four pixels of noiseAlongAvx2 (positions t, their whole parts): the blends, into out[0 .. 3].
__attribute__((target("avx2"))) inline void noiseFourAvx2(const float* columns, int32_t w, __m128i mask, __m256d t,
                                                          __m256d whole, float (*out)[2]) {
    // The fraction is formed in double and narrowed afterwards. Narrowing the position first would
    // lose fraction bits at large texel positions.
    const __m128 f = _mm256_cvtpd_ps(_mm256_sub_pd(t, whole));
    // With w a power of two the mask wraps negative columns as well: for w = 8, column -1 & 7 is
    // 7. Any other width would give wrong columns, which is why along() tests the width.
    const __m128i i0 = _mm_and_si128(_mm256_cvttpd_epi32(whole), mask);
    __m128 a0, a1, b0, b1;
    // Mostly the four pixels lie between the same two columns: those broadcast, else each
    // pixel's own.
    const __m128i first = _mm_shuffle_epi32(i0, 0);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(i0, first)) == 0xFFFF) {
        // The right neighbour wraps too, so for w = 8 column 7 blends toward column 0.
        const int32_t k = _mm_cvtsi128_si32(i0), k1 = (k + 1) & (w - 1);
        a0 = _mm_set1_ps(columns[size_t(k) * 4]), a1 = _mm_set1_ps(columns[size_t(k) * 4 + 1]);
        b0 = _mm_set1_ps(columns[size_t(k1) * 4]), b1 = _mm_set1_ps(columns[size_t(k1) * 4 + 1]);
    } else {
        alignas(16) int32_t k[4];
        // The columns are spread out one by one into four arrays, since each pixel may need a
        // different pair. A column is four floats apart from the next, and only its channels 0 and
        // 1 are fetched.
        _mm_store_si128(reinterpret_cast<__m128i*>(k), i0);
        alignas(16) float lane[4][4];
        for (int e = 0; e < 4; ++e) {
            const int32_t k1 = (k[e] + 1) & (w - 1);
            lane[0][e] = columns[size_t(k[e]) * 4], lane[1][e] = columns[size_t(k[e]) * 4 + 1];
            lane[2][e] = columns[size_t(k1) * 4], lane[3][e] = columns[size_t(k1) * 4 + 1];
        }
        a0 = _mm_load_ps(lane[0]), a1 = _mm_load_ps(lane[1]), b0 = _mm_load_ps(lane[2]), b1 = _mm_load_ps(lane[3]);
    }
    // Kept as a separate subtraction, multiplication and addition in the order along2() uses, so
    // both give the same rounding.
    const __m128 r0 = _mm_add_ps(a0, _mm_mul_ps(f, _mm_sub_ps(b0, a0)));
    const __m128 r1 = _mm_add_ps(a1, _mm_mul_ps(f, _mm_sub_ps(b1, a1)));
    // Interleaves the two channels into pairs: the first store fills pixels 0 and 1, the second
    // pixels 2 and 3.
    _mm_storeu_ps(out[0], _mm_unpacklo_ps(r0, r1));
    _mm_storeu_ps(out[2], _mm_unpackhi_ps(r0, r1));
}

// Channels 0 and 1 of the noise row's columns (four floats each, w of them, w a power of two)
// at texel positions q0 + dq i from pixel `first` on, four pixels at a time: the position in
// double, its whole part (wrapped) picking the two columns, the fraction toward the second; the
// same operations as NoiseVolume::Row::along's loop. Answers the first pixel it left.
__attribute__((target("avx2"))) uint32_t noiseAlongAvx2(const float* columns, int32_t w, double q0, double dq,
                                                        uint32_t first, uint32_t n, float (*out)[2]) {
    // Positions are computed from the pixel index as q0 + dq i, not by adding dq repeatedly.
    // Errors don't build up along the row, and a row cut into parts gives the same values as a
    // whole one.
    const __m256d q = _mm256_set1_pd(q0), d = _mm256_set1_pd(dq), steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const __m256d steps4 = _mm256_setr_pd(4.0, 5.0, 6.0, 7.0);
    const __m128i mask = _mm_set1_epi32(w - 1);
    uint32_t i = first;
    if (!filter4LanesOff.load(std::memory_order_relaxed)) {
        // Eight pixels at a time: where all eight lie between the same two columns their blends
        // go over eight lanes (the same operations as four's), else four at a time.
        for (; i + 8 <= n; i += 8) {
            const __m256d at = _mm256_set1_pd(double(i));
            const __m256d t0 = _mm256_add_pd(q, _mm256_mul_pd(d, _mm256_add_pd(at, steps)));
            const __m256d t1 = _mm256_add_pd(q, _mm256_mul_pd(d, _mm256_add_pd(at, steps4)));
            const __m256d w0 = _mm256_round_pd(t0, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __m256d w1 = _mm256_round_pd(t1, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            const __m256d lead = _mm256_permute4x64_pd(w0, 0);
            // Both groups of four are compared with the whole part of the very first pixel, so the
            // mask is 0xF exactly when all eight pixels share one pair of columns. This is the
            // usual case when the noise is stretched over many pixels.
            const __m256d same = _mm256_and_pd(_mm256_cmp_pd(w0, lead, _CMP_EQ_OQ), _mm256_cmp_pd(w1, lead, _CMP_EQ_OQ));
            if (_mm256_movemask_pd(same) != 0xF) {
                noiseFourAvx2(columns, w, mask, t0, w0, out + i);
                noiseFourAvx2(columns, w, mask, t1, w1, out + i + 4);
                continue;
            }
            const int32_t k = _mm_cvtsi128_si32(_mm_and_si128(_mm256_cvttpd_epi32(w0), mask)), k1 = (k + 1) & (w - 1);
            // Joins the two groups of four fractions into eight lanes, pixels 0 to 3 in the lower
            // half.
            const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_sub_pd(t0, w0))),
                                                  _mm256_cvtpd_ps(_mm256_sub_pd(t1, w1)), 1);
            const __m256 a0 = _mm256_set1_ps(columns[size_t(k) * 4]), a1 = _mm256_set1_ps(columns[size_t(k) * 4 + 1]);
            const __m256 b0 = _mm256_set1_ps(columns[size_t(k1) * 4]), b1 = _mm256_set1_ps(columns[size_t(k1) * 4 + 1]);
            const __m256 r0 = _mm256_add_ps(a0, _mm256_mul_ps(f, _mm256_sub_ps(b0, a0)));
            const __m256 r1 = _mm256_add_ps(a1, _mm256_mul_ps(f, _mm256_sub_ps(b1, a1)));
            // The 256-bit unpack works within each half, so lo holds pixels 0, 1, 4, 5 and hi
            // holds 2, 3, 6, 7. The permutes then take both lower halves (0x20) for pixels 0 to 3
            // and both upper halves (0x31) for pixels 4 to 7.
            const __m256 lo = _mm256_unpacklo_ps(r0, r1), hi = _mm256_unpackhi_ps(r0, r1);
            _mm256_storeu_ps(out[i], _mm256_permute2f128_ps(lo, hi, 0x20));
            _mm256_storeu_ps(out[i + 4], _mm256_permute2f128_ps(lo, hi, 0x31));
        }
    }
    // Picks up where the eight-pixel loop stopped, or does the whole row when that loop is off. At
    // most three pixels remain for the caller.
    for (; i + 4 <= n; i += 4) {
        const __m256d t = _mm256_add_pd(q, _mm256_mul_pd(d, _mm256_add_pd(_mm256_set1_pd(double(i)), steps)));
        noiseFourAvx2(columns, w, mask, t, _mm256_round_pd(t, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), out + i);
    }
    return i;
}
#endif

#if defined(__SSE2__)
// Two noise columns read at their centres, with AVX2: corner[i][k] the texel of column k's
// corner 2i (its y and z corners), weight[i] its weight; each column the sum over the corners in
// turn of weight x texel (channels r, g, b, a of the bytes, times 1/255; alpha 1 without alpha),
// as the column loop of NoiseVolume::Row::plainColumns adds them, one column a 128-bit half.
__attribute__((target("avx2"))) void noiseColumnPairAvx2(const uint8_t* const corner[4][2], const float weight[4],
                                                         bool xrgb, float* out) {
    // Swaps bytes 0 and 2 of each texel, from B, G, R, A to R, G, B, A. The -1 entries clear the
    // upper eight bytes, which the widening to 32 bits doesn't read.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256 unit = _mm256_set1_ps(1.0f / 255.0f), one = _mm256_set1_ps(1.0f);
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        int32_t a, b;
        // Copying four bytes avoids reading the byte data through an int32_t pointer, which would
        // depend on alignment and break the aliasing rules.
        std::memcpy(&a, corner[i][0], 4);
        std::memcpy(&b, corner[i][1], 4);
        const __m128i bytes = _mm_shuffle_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), order);
        __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), unit);
        // Mask 0x88 selects lanes 3 and 7, the alpha of each of the two columns, and replaces it
        // with 1 because the stored fourth byte isn't an alpha there.
        if (xrgb) t = _mm256_blend_ps(t, one, 0x88);
        // The corners are summed in the same order as in the one-column loop. Floating-point sums
        // depend on order, so rearranging them could make neighbouring columns differ in the last
        // bits.
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(weight[i]), t));
    }
    _mm256_storeu_ps(out, sum);
}
#endif

// The noise volume of a slot: its level-0 texels straight from 8-bit ARGB bytes, else through
// the sampler at wrapped texel centres; nothing for a texture that is not a volume.
class NoiseVolume {
public:
    // An early return leaves volume_ false and no sampler stored, so present() must be asked
    // before a Row is built or at() is called. A volume whose texels aren't plain bytes still
    // counts as present; it just leaves bits_ null and is read through the sampler.
    explicit NoiseVolume(const Sampler* s) {
        if (!s || !s->isVolumeBound() || s->levelCount() == 0) return;
        const float* size = s->levelSize();
        bits_ = s->plainArgbVolumeLevel0(&pitch_, &slicePitch_, &xrgb_);
        sampler_ = s;
        w_ = std::max(1, int32_t(size[0]));
        h_ = std::max(1, int32_t(size[1]));
        d_ = std::max(1, int32_t(size[2]));
        volume_ = true;
    }
    bool present() const { return volume_; }
    // The noise along a line of fixed (v, w): the trilinear read is separable, so the y and z
    // blends are made once for every texel column, and each read then blends two columns.
    class Row {
    public:
        // Costs one blend of four texels per column, or a full read per column through the
        // sampler, and pays off when many pixels are read from it. The row copies the width and
        // owns its columns, so it doesn't refer to the volume afterwards.
        Row(const NoiseVolume& n, float v, float w) : w_(n.w_) {
            columns_.resize(size_t(w_) * 4);
            if (n.bits_) {
                plainColumns(n, v, w);
                return;
            }
            for (int32_t x = 0; x < w_; ++x) {
                // A read at this column's centre along u blends nothing in x.
                n.at((float(x) + 0.5f) / float(w_), v, w, &columns_[size_t(x) * 4]);
            }
        }
        // Reads one position. With w_ = 4 and u = 0 the texel position is -0.5, whose floor is -1
        // and fraction 0.5; the column wraps to 3 and its neighbour to 0, so the result lies
        // halfway between the last and first columns.
        void at(float u, float out[4]) const {
            float p = u * float(w_) - 0.5f;
            // The clamp keeps the later cast to int32_t in range, and a non-finite coordinate
            // reads at position 0.
            p = std::isfinite(p) ? std::clamp(p, -1.0e6f, 1.0e6f) : 0.0f;
            const float fl = std::floor(p), f = p - fl;
            int32_t i = int32_t(fl);
            // A mask replaces the division for power-of-two widths. Both branches map negative
            // indices the same way.
            if ((w_ & (w_ - 1)) == 0) {
                i &= w_ - 1;
            } else {
                i %= w_;
                if (i < 0) i += w_;
            }
            const int32_t j = i + 1 == w_ ? 0 : i + 1;
            const float* a = &columns_[size_t(i) * 4];
            const float* b = &columns_[size_t(j) * 4];
            for (int k = 0; k < 4; ++k) out[k] = a[k] + f * (b[k] - a[k]);
        }

        // Channels 0 and 1 at u_i = (u0 + du i) s + o for first <= i < n, stepping the texel
        // position along the row (each read blends the two columns around it, as at() does);
        // each pixel's values depend on i alone, not on where the part starts.
        void along(float u0, float du, float s, float o, uint32_t n, float (*out)[2], uint32_t first = 0) const {
            // Folds the scale, offset and width into a start and a step in texels. Double keeps
            // the fraction accurate over a long row.
            const double q0 = (double(u0) * s + o) * w_ - 0.5, dq = double(du) * s * w_;
            // Far positions and steps above 4 texels go through at(), which clamps. The step limit
            // also keeps the catch-up loops of along2() to a few turns per pixel, and the position
            // limit keeps its integer cast in range.
            if (!std::isfinite(q0) || !std::isfinite(dq) || std::fabs(q0) > 1.0e6 || std::fabs(dq) > 4.0) {
                for (uint32_t i = first; i < n; ++i) {
                    float t[4];
                    at((u0 + du * float(i)) * s + o, t);
                    out[i][0] = t[0];
                    out[i][1] = t[1];
                }
                return;
            }
            // Asked once and then remembered, as the processor doesn't change while the program
            // runs.
            static const bool avx2 = __builtin_cpu_supports("avx2");
            // The wide code wraps with a mask, hence the power-of-two test, and needs at least
            // four pixels to do anything.
            if (avx2 && (w_ & (w_ - 1)) == 0 && n >= first + 4) {
                const uint32_t done = noiseAlongAvx2(columns_.data(), w_, q0, dq, first, n, out);
                if (done == n) return;
                // The rest from the first pixel left, as the loop below steps to it.
                along2(q0, dq, done, n, out);
                return;
            }
            along2(q0, dq, first, n, out);
        }

    private:
        // Pixels first .. n - 1 of along(): the texel position q0 + dq i in double, its whole
        // part stepped from the first pixel's, the fraction what is left (exact: the difference
        // of a double and an integer near it).
        void along2(double q0, double dq, uint32_t first, uint32_t n, float (*out)[2]) const {
            // base is the unwrapped whole position, while i0 is the same column wrapped into the
            // row. They have to move together in the loops below, because the fraction is measured
            // from base and the texels are taken from i0.
            double base = std::floor(q0 + dq * double(first));
            int32_t i0 = int32_t(base) % w_;
            if (i0 < 0) i0 += w_;
            auto next = [&](int32_t i) { return i + 1 == w_ ? 0 : i + 1; };
            const float* a = &columns_[size_t(i0) * 4];
            const float* b = &columns_[size_t(next(i0)) * 4];
            for (uint32_t i = first; i < n; ++i) {
                double f = q0 + dq * double(i) - base;
                // Moves on one column at a time until the fraction is below 1. From base 2, a
                // pixel at 3.25 has f = 1.25, so one turn gives base 3 and f = 0.25.
                while (f >= 1.0) {
                    f -= 1.0, base += 1.0;
                    i0 = next(i0);
                    a = &columns_[size_t(i0) * 4];
                    b = &columns_[size_t(next(i0)) * 4];
                }
                // The counterpart for rows whose position runs to the left, where the column
                // before 0 is the last one.
                while (f < 0.0) {
                    f += 1.0, base -= 1.0;
                    i0 = i0 == 0 ? w_ - 1 : i0 - 1;
                    a = &columns_[size_t(i0) * 4];
                    b = &columns_[size_t(next(i0)) * 4];
                }
                const float ff = float(f);
                out[i][0] = a[0] + ff * (b[0] - a[0]);
                out[i][1] = a[1] + ff * (b[1] - a[1]);
            }
        }

        // The columns of 8-bit texels: wrappedTrilinear's operations, the y and z axes (the
        // same for every column) worked out once.
        void plainColumns(const NoiseVolume& n, float v, float w) {
            int32_t y0, y1, z0, z1, x0, x1;
            float fy, fz, fx;
            // Half a texel is taken off because texel centres lie at half positions: a coordinate
            // on the centre of row y gives exactly y and a fraction of 0. The same holds for the
            // depth axis below.
            wrappedAxis(v * float(n.h_) - 0.5f, n.h_, y0, y1, fy);
            wrappedAxis(w * float(n.d_) - 0.5f, n.d_, z0, z1, fz);
            // A corner's address is the sum of a slice start, a row offset and 4 bytes per column,
            // so the two slices and two row offsets are worked out here for the whole row.
            const uint8_t* slice[2] = {n.bits_ + size_t(z0) * n.slicePitch_, n.bits_ + size_t(z1) * n.slicePitch_};
            const size_t rowOf[2] = {size_t(y0) * n.pitch_, size_t(y1) * n.pitch_};
            int32_t x = 0;
#if defined(__SSE2__)
            // Two columns at a time with AVX2 where both are read at their centres (fx 0: the
            // left corners alone, their weights the same for every such column).
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2 && !filter4LanesOff.load(std::memory_order_relaxed)) {
                float weight[4];
                // Bit 1 of c picks the y side and bit 2 the z side; the step of 2 leaves out the
                // corners on the right. With fy = 0.25 and fz = 0.5 the four weights are 0.375,
                // 0.125, 0.375 and 0.125, which add up to 1.
                for (int c = 0; c < 8; c += 2)
                    weight[c / 2] = (1.0f - 0.0f) * (c & 2 ? fy : 1.0f - fy) * (c & 4 ? fz : 1.0f - fz);
                for (; x + 2 <= w_; x += 2) {
                    int32_t xa[2], xb[2];
                    float fa[2];
                    for (int k = 0; k < 2; ++k)
                        wrappedAxis(((float(x + k) + 0.5f) / float(w_)) * float(w_) - 0.5f, w_, xa[k], xb[k], fa[k]);
                    // The division and multiplication by the width can leave a tiny fraction for
                    // some widths. Such a column needs its right neighbour too, so the pair loop
                    // ends and the loop below takes over from this same x.
                    if (fa[0] != 0.0f || fa[1] != 0.0f) break;
                    // The corners are listed in the order of the weights above, so corner[i] and
                    // weight[i] belong together.
                    const uint8_t* corner[4][2];
                    for (int c = 0; c < 8; c += 2)
                        for (int k = 0; k < 2; ++k)
                            corner[c / 2][k] = slice[c >> 2] + rowOf[(c >> 1) & 1] + size_t(xa[k]) * 4;
                    noiseColumnPairAvx2(corner, weight, n.xrgb_, &columns_[size_t(x) * 4]);
                }
            }
#endif
            for (; x < w_; ++x) {
                // The coordinate is divided by the width and multiplied back on purpose: at() does
                // the same with the centre coordinate, and a shortcut to x could round
                // differently.
                wrappedAxis(((float(x) + 0.5f) / float(w_)) * float(w_) - 0.5f, w_, x0, x1, fx);
                float* out = &columns_[size_t(x) * 4];
#if defined(__SSE2__)
                // Every corner added, a zero weight too: its product is +0, which leaves the sum
                // (never -0, every term at least 0) as skipping it does.
                const __m128i zero = _mm_setzero_si128();
                const __m128 unit = _mm_set1_ps(1.0f / 255.0f);
                __m128 sum = _mm_setzero_ps();
                // A column read at its centre has fx 0: the right column's corners weigh +0 and
                // are left out (the same sum).
                for (int c = 0; c < 8; c += fx == 0.0f ? 2 : 1) {
                    const float weight = (c & 1 ? fx : 1.0f - fx) * (c & 2 ? fy : 1.0f - fy) * (c & 4 ? fz : 1.0f - fz);
                    const uint8_t* p = slice[c >> 2] + rowOf[(c >> 1) & 1] + size_t(c & 1 ? x1 : x0) * 4;
                    int32_t word;
                    std::memcpy(&word, p, 4);
                    // Widens the four bytes to 32-bit integers by interleaving with zeros. The
                    // shuffle in the next line then swaps blue and red to give r, g, b, a.
                    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
                    __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2))), unit);
                    // Clears the alpha lane with the mask and puts 1 there, which SSE2 can do
                    // without a blend instruction.
                    if (n.xrgb_)
                        t = _mm_or_ps(_mm_and_ps(t, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                                      _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
                    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weight), t));
                }
                _mm_storeu_ps(out, sum);
#else
                for (int k = 0; k < 4; ++k) out[k] = 0.0f;
                for (int c = 0; c < 8; ++c) {
                    const float weight = (c & 1 ? fx : 1.0f - fx) * (c & 2 ? fy : 1.0f - fy) * (c & 4 ? fz : 1.0f - fz);
                    if (weight == 0.0f) continue;
                    const uint8_t* p = slice[c >> 2] + rowOf[(c >> 1) & 1] + size_t(c & 1 ? x1 : x0) * 4;
                    const float t[4] = {p[2] * (1.0f / 255.0f), p[1] * (1.0f / 255.0f), p[0] * (1.0f / 255.0f),
                                        n.xrgb_ ? 1.0f : p[3] * (1.0f / 255.0f)};
                    for (int k = 0; k < 4; ++k) out[k] += weight * t[k];
                }
#endif
            }
        }
        // Kept as a copy so that reads need no volume. columns_ always holds four floats for each
        // of these w_ columns.
        int32_t w_;
        std::vector<float> columns_;
    };
    // A full trilinear read with wrapping on all three axes. The helper does the blending and asks
    // the given function for single texels, so the byte path and the sampler path differ just in
    // how a texel is fetched.
    void at(float u, float v, float w, float out[4]) const {
        if (bits_) {
            wrappedTrilinear(
                [&](int32_t x, int32_t y, int32_t z, float t[4]) {
                    const uint8_t* p = bits_ + size_t(z) * slicePitch_ + size_t(y) * pitch_ + size_t(x) * 4;
                    t[0] = p[2] * (1.0f / 255.0f);
                    t[1] = p[1] * (1.0f / 255.0f);
                    t[2] = p[0] * (1.0f / 255.0f);
                    t[3] = xrgb_ ? 1.0f : p[3] * (1.0f / 255.0f);
                },
                w_, h_, d_, u, v, w, out);
            return;
        }
        wrappedTrilinear(
            [&](int32_t x, int32_t y, int32_t z, float t[4]) {
                // Reads at the texel's centre at level 0, so that the blending is left to
                // wrappedTrilinear.
                sampler_->sampleVolume((float(x) + 0.5f) / float(w_), (float(y) + 0.5f) / float(h_),
                                       (float(z) + 0.5f) / float(d_), 0.0f, t);
            },
            w_, h_, d_, u, v, w, out);
    }

private:
    // Borrowed, not owned: the sampler and the bytes it exposes must stay valid while this object
    // is in use.
    const Sampler* sampler_ = nullptr;
    const uint8_t* bits_ = nullptr;
    size_t pitch_ = 0, slicePitch_ = 0;
    bool xrgb_ = false, volume_ = false;
    int32_t w_ = 1, h_ = 1, d_ = 1;
};

#if defined(__SSE2__)
// sceneDepthRow's four-pixel steps eight pixels at a time with AVX2 (lane by lane the same
// operations) over one texel row of w texels; answers how many pixels it did.
__attribute__((target("avx2"))) uint32_t sceneDepths8Avx2(const uint8_t* row, int32_t w, float u, float du, uint32_t n,
                                                          float* out) {
    // The pixel index is added in float lanes and multiplied by the step, as the single-pixel loop
    // does, so each lane lands on the same column.
    const __m256 steps = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f), start = _mm256_set1_ps(u);
    const __m256 step = _mm256_set1_ps(du), texelsW = _mm256_set1_ps(float(w)), top = _mm256_set1_ps(float(w - 1));
    const __m256 zero = _mm256_setzero_ps(), scale = _mm256_set1_ps(1.0f / 16777215.0f);
    const __m256i low24 = _mm256_set1_epi32(0xFFFFFF), inRow = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x =
            _mm256_mul_ps(_mm256_add_ps(start, _mm256_mul_ps(step, _mm256_add_ps(_mm256_set1_ps(float(i)), steps))), texelsW);
        // x - x is 0 for a finite number and NaN for an infinity or NaN. The mask therefore turns
        // a non-finite position into column 0, as the single-pixel loop does.
        const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(x, x), zero, _CMP_EQ_OQ);
        const __m256 clamped = _mm256_and_ps(finite, _mm256_min_ps(_mm256_max_ps(x, zero), top));
        const __m256i columns = _mm256_cvttps_epi32(clamped);
        const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(columns));
        // Tests whether the eight columns follow one another. As each column is already limited to
        // w - 1, a consecutive run lies wholly inside the row and a 32-byte load can't pass its
        // end. Near the right edge the clamp repeats the last column, as in 6, 7, 7, 7, which
        // fails the test and goes texel by texel.
        const __m256i expected = _mm256_add_epi32(_mm256_set1_epi32(first), inRow);
        __m256i words;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(columns, expected)) == -1) {
            // Eight texels in a row (a pixel a texel): one load.
            words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + size_t(first) * 4));
        } else {
            alignas(32) int32_t column[8], word[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(column), columns);
            for (int k = 0; k < 8; ++k) std::memcpy(&word[k], row + size_t(column[k]) * 4, 4);
            words = _mm256_load_si256(reinterpret_cast<const __m256i*>(word));
        }
        // In memory the bytes are B, G, R, A, so the low 24 bits of the little-endian word are red
        // x 65536 + green x 256 + blue. The mask drops the fourth byte and the scale maps the
        // largest value to 1.
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(words, low24)), scale));
    }
    return i;
}
#endif

// The scene depth along a row of n pixels from (u, v) stepping du, as the point sampler reads
// it: a packed 24-bit depth (red the high byte) straight from 8-bit texels, else sampleRow2D's
// red channel.
void sceneDepthRow(const Sampler* s, bool packed, float u, float v, float du, uint32_t n, float* out) {
    size_t pitch = 0;
    bool xrgb = false;
    // Stays null when the caller didn't ask for packed depth, which sends the row to the sampler
    // path at the end.
    const uint8_t* bits = packed ? s->plainArgbLevel0(&pitch, &xrgb) : nullptr;
    // The byte path picks single texels, so it stands in for the sampler just when the
    // magnification filter is point. Any other filter goes through sampleRow2D and is unpacked
    // from what that returns.
    if (bits && s->state().magFilter == TextureFilter::Point) {
        const float* size = s->levelSize();
        const int32_t w = std::max(1, int32_t(size[0])), h = std::max(1, int32_t(size[1]));
        // v doesn't change along the row, so one texel row serves every pixel. It is clamped to
        // the edge rows, and a non-finite v reads row 0.
        const float fy = std::isfinite(v) ? std::clamp(v * float(h), 0.0f, float(h - 1)) : 0.0f;
        const uint8_t* row = bits + size_t(fy) * pitch;
        uint32_t i = 0;
#if defined(__SSE2__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && !filter4LanesOff.load(std::memory_order_relaxed)) i = sceneDepths8Avx2(row, w, u, du, n, out);
        // Four pixels at a time: the same column of each and the same depth (a 24-bit integer
        // converts to float exactly).
        {
            const __m128 steps = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), start = _mm_set1_ps(u), step = _mm_set1_ps(du);
            const __m128 texelsW = _mm_set1_ps(float(w)), top = _mm_set1_ps(float(w - 1)), zero = _mm_setzero_ps();
            const __m128 scale = _mm_set1_ps(1.0f / 16777215.0f);
            const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
            for (; i + 4 <= n; i += 4) {
                const __m128 x = _mm_mul_ps(_mm_add_ps(start, _mm_mul_ps(step, _mm_add_ps(_mm_set1_ps(float(i)), steps))), texelsW);
                const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(x, x), zero);
                const __m128 clamped = _mm_and_ps(finite, _mm_min_ps(_mm_max_ps(x, zero), top));
                const __m128i columns = _mm_cvttps_epi32(clamped);
                alignas(16) int32_t column[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(column), columns);
                __m128i words;
                // The columns never decrease by wrapping, they are clamped, so these three
                // differences prove that the 16 bytes lie within the row.
                if (column[3] - column[0] == 3 && column[1] - column[0] == 1 && column[2] - column[0] == 2) {
                    // Four texels in a row (a pixel a texel): one load.
                    words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(column[0]) * 4));
                } else {
                    int32_t word[4];
                    for (int k = 0; k < 4; ++k) std::memcpy(&word[k], row + size_t(column[k]) * 4, 4);
                    words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word));
                }
                const __m128i packed = _mm_and_si128(words, low24);
                _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(packed), scale));
            }
        }
#endif
        // Handles the pixels left over from the wide loops, or the whole row without SSE2, and
        // states the rule the wide forms follow: clamp the column, then join red, green and blue
        // as high, middle and low byte.
        for (; i < n; ++i) {
            const float x = (u + du * float(i)) * float(w);
            const int32_t xi = std::isfinite(x) ? int32_t(std::clamp(x, 0.0f, float(w - 1))) : 0;
            const uint8_t* t = row + size_t(xi) * 4;
            out[i] = float(uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0]) * (1.0f / 16777215.0f);
        }
        return;
    }
    thread_local std::vector<float> texels;
    texels.resize(size_t(n) * 4);
    float(*t)[4] = reinterpret_cast<float(*)[4]>(texels.data());
    s->sampleRow2D(u, v, du, 0.0f, n, t);
    // A packed texel has its depth spread over the colour channels and must be joined after
    // sampling; otherwise the red channel is the depth itself.
    for (uint32_t i = 0; i < n; ++i) out[i] = packed ? unpackDepth(t[i]) : t[i][0];
}

// Treats a depth image as packed exactly when its level 0 can be read as plain 8-bit texels. A
// missing sampler answers false, so callers needn't test for it.
bool packedDepth(const Sampler* s) {
    size_t pitch = 0;
    bool xrgb = false;
    return s && s->plainArgbLevel0(&pitch, &xrgb) != nullptr;
}

// The haze strengths of the depth haze four pixels at a time: the same operations in the same
// order as hazeDepthStrength on the world point of each pixel (so the same bits), a pixel's
// strength 0 where its w is near 0 or its strength is no finite number. z holds the depths and
// gets the strengths; the pixels from the returned count on are left to the caller.
#if defined(__SSE2__)
// hazeDepthStrengths4's steps eight pixels at a time with AVX2 (lane by lane the same
// operations); answers how many pixels it did.
__attribute__((target("avx2"))) uint32_t hazeDepthStrengths8(float u0, float du, uint32_t n, const float (*inv)[4],
                                                             const float base[4], const float* eye, const float* c0,
                                                             float* z) {
    const __m256 two = _mm256_set1_ps(2.0f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 tiny = _mm256_set1_ps(1.0e-20f), sign = _mm256_set1_ps(-0.0f);
    const __m256 steps = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    // Only rows 0 and 2 of the inverse matrix are needed per pixel. The y row and the constant row
    // don't change along a screen row, and the caller has already summed them into base.
    __m256 r0[4], r2[4], rb[4];
    for (int r = 0; r < 4; ++r)
        r0[r] = _mm256_set1_ps(inv[0][r]), r2[r] = _mm256_set1_ps(inv[2][r]), rb[r] = _mm256_set1_ps(base[r]);
    const __m256 ex = _mm256_set1_ps(eye[0]), ey = _mm256_set1_ps(eye[1]), ez = _mm256_set1_ps(eye[2]);
    const __m256 d0 = _mm256_set1_ps(c0[0]), d1 = _mm256_set1_ps(c0[1]), h0 = _mm256_set1_ps(c0[2]), h1 = _mm256_set1_ps(c0[3]);
    const __m256 u = _mm256_set1_ps(u0), step = _mm256_set1_ps(du);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 index = _mm256_add_ps(_mm256_set1_ps(float(i)), steps);
        // Maps u from 0..1 to -1..1 across the screen: 0.75 becomes 0.5.
        const __m256 ndcX = _mm256_sub_ps(_mm256_mul_ps(two, _mm256_add_ps(u, _mm256_mul_ps(step, index))), one);
        // The buffer is used in place. These eight depths are loaded before their strengths are
        // stored over them, so each group must be finished before the next begins.
        const __m256 depth = _mm256_loadu_ps(z + i);
        __m256 w[4];
        for (int r = 0; r < 4; ++r)
            w[r] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ndcX, r0[r]), _mm256_mul_ps(depth, r2[r])), rb[r]);
        // Clearing the sign bit gives |w|. The ordered comparison is false for a NaN as well, so
        // such pixels end with strength 0.
        const __m256 usable = _mm256_cmp_ps(_mm256_andnot_ps(sign, w[3]), tiny, _CMP_GT_OQ);
        // Every lane is divided, even where w is 0. The infinities or NaNs this yields are removed
        // by the masks at the end, so no branch is needed.
        const __m256 px = _mm256_div_ps(w[0], w[3]), py = _mm256_div_ps(w[1], w[3]), pz = _mm256_div_ps(w[2], w[3]);
        const __m256 dx = _mm256_sub_ps(px, ex), dy = _mm256_sub_ps(py, ey), dz = _mm256_sub_ps(pz, ez);
        const __m256 dist = _mm256_sqrt_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz)));
        // std::clamp(v, 0, 1) as in the four-pixel form.
        __m256 v = _mm256_mul_ps(_mm256_sub_ps(dist, d0), d1);
        // The distance ramp: with c0 = (100, 0.01, ...) a point 150 away gives (150 - 100) x 0.01
        // = 0.5. The clamp is made from comparisons because min and max would turn a NaN into a
        // number and hide it from the finite test.
        __m256 below = _mm256_cmp_ps(v, zero, _CMP_LT_OQ), above = _mm256_cmp_ps(one, v, _CMP_LT_OQ);
        const __m256 fd = _mm256_andnot_ps(below, _mm256_or_ps(_mm256_and_ps(above, one), _mm256_andnot_ps(above, v)));
        // The second ramp runs on the world point's y, so the strength also changes with height.
        // It is clamped the same way and multiplied by the first.
        v = _mm256_mul_ps(_mm256_sub_ps(py, h0), h1);
        below = _mm256_cmp_ps(v, zero, _CMP_LT_OQ), above = _mm256_cmp_ps(one, v, _CMP_LT_OQ);
        const __m256 fh = _mm256_andnot_ps(below, _mm256_or_ps(_mm256_and_ps(above, one), _mm256_andnot_ps(above, v)));
        const __m256 h = _mm256_mul_ps(fd, fh);
        const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(h, h), zero, _CMP_EQ_OQ);
        // The masks are all ones or all zeros, so the bitwise and either keeps the strength or
        // makes it exactly 0. The caller relies on exact zeros to find pieces without haze.
        _mm256_storeu_ps(z + i, _mm256_and_ps(_mm256_and_ps(usable, finite), h));
    }
    return i;
}
#endif

// Without SSE2 this returns 0 and the caller's single-pixel loop does the whole row. In either
// build the caller must go on from the returned index, because z before it already holds strengths
// and z after it still holds depths.
uint32_t hazeDepthStrengths4(float u0, float du, uint32_t n, const float (*inv)[4], const float base[4],
                             const float* eye, const float* c0, float* z) {
#if defined(__SSE2__)
    const __m128 two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 tiny = _mm_set1_ps(1.0e-20f), sign = _mm_set1_ps(-0.0f);
    const __m128 steps = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    __m128 r0[4], r2[4], rb[4];
    for (int r = 0; r < 4; ++r) r0[r] = _mm_set1_ps(inv[0][r]), r2[r] = _mm_set1_ps(inv[2][r]), rb[r] = _mm_set1_ps(base[r]);
    const __m128 ex = _mm_set1_ps(eye[0]), ey = _mm_set1_ps(eye[1]), ez = _mm_set1_ps(eye[2]);
    const __m128 d0 = _mm_set1_ps(c0[0]), d1 = _mm_set1_ps(c0[1]), h0 = _mm_set1_ps(c0[2]), h1 = _mm_set1_ps(c0[3]);
    const __m128 u = _mm_set1_ps(u0), step = _mm_set1_ps(du);
    // std::clamp(v, 0, 1): 0 below, 1 above, v itself otherwise (a NaN stays NaN).
    auto clamp01 = [&](__m128 v) {
        const __m128 below = _mm_cmplt_ps(v, zero), above = _mm_cmplt_ps(one, v);
        return _mm_andnot_ps(below, _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, v)));
    };
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // The eight-pixel form goes first and returns a multiple of 8; the loop below then takes at
    // most one more group of four.
    uint32_t i = avx2 ? hazeDepthStrengths8(u0, du, n, inv, base, eye, c0, z) : 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 index = _mm_add_ps(_mm_set1_ps(float(i)), steps);
        const __m128 ndcX = _mm_sub_ps(_mm_mul_ps(two, _mm_add_ps(u, _mm_mul_ps(step, index))), one);
        const __m128 depth = _mm_loadu_ps(z + i);
        __m128 w[4];
        for (int r = 0; r < 4; ++r)
            w[r] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ndcX, r0[r]), _mm_mul_ps(depth, r2[r])), rb[r]);
        const __m128 usable = _mm_cmpgt_ps(_mm_andnot_ps(sign, w[3]), tiny);
        const __m128 px = _mm_div_ps(w[0], w[3]), py = _mm_div_ps(w[1], w[3]), pz = _mm_div_ps(w[2], w[3]);
        const __m128 dx = _mm_sub_ps(px, ex), dy = _mm_sub_ps(py, ey), dz = _mm_sub_ps(pz, ez);
        const __m128 dist =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
        const __m128 fd = clamp01(_mm_mul_ps(_mm_sub_ps(dist, d0), d1));
        const __m128 fh = clamp01(_mm_mul_ps(_mm_sub_ps(py, h0), h1));
        const __m128 h = _mm_mul_ps(fd, fh);
        // Finite: h - h is 0 (a NaN for infinities and NaNs).
        const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(h, h), zero);
        _mm_storeu_ps(z + i, _mm_and_ps(_mm_and_ps(usable, finite), h));
    }
    return i;
#else
    (void)u0, (void)du, (void)n, (void)inv, (void)base, (void)eye, (void)c0, (void)z;
    return 0;
#endif
}

// The volume noise's fades four pixels at a time, as volumeNoiseEase(a, b, clamp(depth / m, 0,
// 1)) gives them (the same operations in the same order); the pixels from the returned count
// on are left to the caller.
#if defined(__SSE2__)
// volumeNoiseFades4's steps eight pixels at a time with AVX2 (lane by lane the same operations);
// answers how many pixels it did.
__attribute__((target("avx2"))) uint32_t volumeNoiseFades8Avx2(float a, float b, float m, uint32_t n, float* fade) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), centre = _mm256_set1_ps(m);
    // Coefficients of a cubic Bezier curve from 0 to 1 with control values a and b: (3a - 3b + 1)
    // t^3 + (3b - 6a) t^2 + 3a t. For a = 0 and b = 1 it becomes 3t^2 - 2t^3, which gives 0.5 at t
    // = 0.5 and 1 at t = 1.
    const __m256 ka = _mm256_set1_ps(3.0f * a - 3.0f * b + 1.0f), kb = _mm256_set1_ps(3.0f * b - 6.0f * a);
    const __m256 kc = _mm256_set1_ps(3.0f * a);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // clamp to 0 .. 1 as the four-pixel form's clamp01: 0 below, 1 above, else the value.
        __m256 v = _mm256_div_ps(_mm256_loadu_ps(fade + i), centre);
        __m256 below = _mm256_cmp_ps(v, zero, _CMP_LT_OQ), above = _mm256_cmp_ps(one, v, _CMP_LT_OQ);
        const __m256 t = _mm256_andnot_ps(below, _mm256_or_ps(_mm256_and_ps(above, one), _mm256_andnot_ps(above, v)));
        const __m256 e = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(ka, t), kb), t), t),
                                       _mm256_mul_ps(kc, t));
        // Taken before the clamp, which would turn an infinite result into 0 or 1. Non-finite
        // results come out as 0.
        const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(e, e), zero, _CMP_EQ_OQ);
        below = _mm256_cmp_ps(e, zero, _CMP_LT_OQ), above = _mm256_cmp_ps(one, e, _CMP_LT_OQ);
        const __m256 f = _mm256_andnot_ps(below, _mm256_or_ps(_mm256_and_ps(above, one), _mm256_andnot_ps(above, e)));
        _mm256_storeu_ps(fade + i, _mm256_and_ps(finite, f));
    }
    return i;
}
#endif

// m is a divisor, and the caller calls this just when it is above 0. As with the haze strengths,
// the entries before the returned count are finished and those after it are still depths.
uint32_t volumeNoiseFades4(float a, float b, float m, uint32_t n, float* fade) {
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), centre = _mm_set1_ps(m);
    const __m128 ka = _mm_set1_ps(3.0f * a - 3.0f * b + 1.0f), kb = _mm_set1_ps(3.0f * b - 6.0f * a);
    const __m128 kc = _mm_set1_ps(3.0f * a);
    auto clamp01 = [&](__m128 v) {
        const __m128 below = _mm_cmplt_ps(v, zero), above = _mm_cmplt_ps(one, v);
        return _mm_andnot_ps(below, _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, v)));
    };
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Either form leaves its count in i, so the four-pixel loop needs no knowledge of which one
    // ran.
    uint32_t i = avx2 && !filter4LanesOff.load(std::memory_order_relaxed) ? volumeNoiseFades8Avx2(a, b, m, n, fade) : 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 t = clamp01(_mm_div_ps(_mm_loadu_ps(fade + i), centre));
        const __m128 e = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(ka, t), kb), t), t), _mm_mul_ps(kc, t));
        const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(e, e), zero);
        _mm_storeu_ps(fade + i, _mm_and_ps(finite, clamp01(e)));
    }
    return i;
#else
    (void)a, (void)b, (void)m, (void)n, (void)fade;
    return 0;
#endif
}

#if defined(__SSE2__)
// The volume noise's colours eight pixels at a time with AVX2 (the four-pixel loop's operations
// lane by lane): c0 x min(max(n + b, 0), 1) x fade; answers how many pixels it did.
__attribute__((target("avx2"))) uint32_t volumeNoiseColours8Avx2(const float* c0, float b, const float (*nz)[2],
                                                                 const float* fade, uint32_t n, float (*colours)[4]) {
    // Repeats the four colour channels in both halves, so one multiplication makes two whole
    // pixels.
    const __m256 colour = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(c0)), bias = _mm256_set1_ps(b);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 n03 = _mm256_loadu_ps(nz[i]), n47 = _mm256_loadu_ps(nz[i + 4]);
        // Channel 0 of pixels (0, 1, 4, 5 | 2, 3, 6, 7), put in order.
        const __m256 mixed = _mm256_shuffle_ps(n03, n47, _MM_SHUFFLE(2, 0, 2, 0));
        // The shuffle works within halves and leaves the pixels in the order 0, 1, 4, 5, 2, 3...
        // by pairs; swapping the two middle pairs of the register restores 0 to 7.
        const __m256 red = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(mixed), _MM_SHUFFLE(3, 1, 2, 0)));
        // The zero is the second operand of max, and that is the one the instruction returns for a
        // NaN, so an unusable noise value gives 0.
        const __m256 v = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(_mm256_add_ps(red, bias), zero), one),
                                       _mm256_loadu_ps(fade + i));
        for (int k = 0; k < 8; k += 2) {
            // Spreads the values of pixels k and k + 1 over four lanes each, to match the two
            // colours side by side.
            const __m256 pair = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1));
            _mm256_storeu_ps(colours[i + k], _mm256_mul_ps(colour, pair));
        }
    }
    return i;
}

// The haze's read coordinates eight pixels at a time with AVX2 (the per-pixel loop's operations
// lane by lane): pixel i of the run from `base` reads at (u + du, v + dv), u = u0 + step (base +
// i), (du, dv) = k h (2 n - 1) where its strength h is not 0 and both are finite, else 0. tc gets
// (u + du, v + dv, 0, 0); answers how many pixels it did.
__attribute__((target("avx2"))) uint32_t hazeCoords8Avx2(float u0, float step, uint32_t base, float v, float k,
                                                         const float* strength, const float (*nz)[2], uint32_t n,
                                                         float (*tc)[4]) {
    const __m256 steps = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const __m256 start = _mm256_set1_ps(u0), stepBy = _mm256_set1_ps(step), vv = _mm256_set1_ps(v);
    const __m256 kk = _mm256_set1_ps(k), two = _mm256_set1_ps(2.0f), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // base + i is the pixel's number in the whole row, so a piece further along gets the same
        // coordinates as if the row had been done in one go.
        const __m256 u = _mm256_add_ps(start, _mm256_mul_ps(stepBy, _mm256_add_ps(_mm256_set1_ps(float(base + i)), steps)));
        const __m256 h = _mm256_loadu_ps(strength + base + i);
        const __m256 n03 = _mm256_loadu_ps(nz[base + i]), n47 = _mm256_loadu_ps(nz[base + i + 4]);
        // Channels 0 and 1 of pixels (0, 1, 4, 5 | 2, 3, 6, 7), put in order.
        const __m256 r = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(n03, n47, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 g = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(n03, n47, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0)));
        // k x h is formed first because the single-pixel loop multiplies from left to right.
        // Another order could change the last bit.
        const __m256 kh = _mm256_mul_ps(kk, h);
        // Noise from 0 to 1 becomes a shift from -1 to 1, so the middle value 0.5 moves nothing
        // and the picture is pushed both ways.
        const __m256 du = _mm256_mul_ps(kh, _mm256_sub_ps(_mm256_mul_ps(two, r), one));
        const __m256 dv = _mm256_mul_ps(kh, _mm256_sub_ps(_mm256_mul_ps(two, g), one));
        // Kept where h is not 0 and both are finite (x - x is 0).
        const __m256 keep = _mm256_and_ps(_mm256_cmp_ps(h, zero, _CMP_NEQ_UQ),
                                          _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(du, du), zero, _CMP_EQ_OQ),
                                                        _mm256_cmp_ps(_mm256_sub_ps(dv, dv), zero, _CMP_EQ_OQ)));
        // Where the mask is clear the shift becomes 0 and the pixel reads at its own place. Both
        // components share one mask, so a bad value in one drops the other as well.
        const __m256 x = _mm256_add_ps(u, _mm256_and_ps(keep, du)), y = _mm256_add_ps(vv, _mm256_and_ps(keep, dv));
        // (x, y, 0, 0) per pixel: pairs (x, y) of pixels (0 1 | 4 5) and (2 3 | 6 7), each
        // paired with a zero pair, the rows put in order.
        const __m256d lo = _mm256_castps_pd(_mm256_unpacklo_ps(x, y)), hi = _mm256_castps_pd(_mm256_unpackhi_ps(x, y));
        const __m256d none = _mm256_setzero_pd();
        const __m256d p04 = _mm256_unpacklo_pd(lo, none), p15 = _mm256_unpackhi_pd(lo, none);
        const __m256d p26 = _mm256_unpacklo_pd(hi, none), p37 = _mm256_unpackhi_pd(hi, none);
        // Each of the four registers holds two pixels that lie four apart, such as 0 and 4.
        // Joining the lower halves gives pixels 0 to 3, and joining the upper halves gives 4 to 7.
        _mm256_storeu_pd(reinterpret_cast<double*>(tc[i]), _mm256_permute2f128_pd(p04, p15, 0x20));
        _mm256_storeu_pd(reinterpret_cast<double*>(tc[i + 2]), _mm256_permute2f128_pd(p26, p37, 0x20));
        _mm256_storeu_pd(reinterpret_cast<double*>(tc[i + 4]), _mm256_permute2f128_pd(p04, p15, 0x31));
        _mm256_storeu_pd(reinterpret_cast<double*>(tc[i + 6]), _mm256_permute2f128_pd(p26, p37, 0x31));
    }
    return i;
}
#endif

// Where the haze strength comes from: the red channel of a texture, 1 minus that channel, or a
// value worked out from scene depth and the camera.
enum class HazeSource { Texture, Inverted, Depth };

// One row of n pixels from (u0, v) stepping du along u: the programs below shade rows, for a span
// and for each row of a rectangle.
struct FilterRow {
    // The coordinate of pixel i is u0 + du i, with one v for all n pixels.
    float u0, du, v;
    uint32_t n;
};

// Moves each picture read by a noise vector scaled with the haze strength. shadeRow first fills a
// strength for every pixel, then goes through the row in pieces: a piece whose strengths are all 0
// is read straight from the picture, any other gets noise and shifted coordinates.
template <HazeSource kSource>
class HazeProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 7u; }
    // The depth kind also reads the four rows of the inverse matrix and the eye position after
    // them, which makes five registers from kHazeCameraFirst on. The others stop at c2.
    uint32_t floatConstantsRead() const override { return kSource == HazeSource::Depth ? kHazeCameraFirst + 5 : 3; }
    bool shadesRects() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count == 0) return;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        const uint32_t last = span.count - 1;
        const float du = last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f;
        const Setup setup(ctx);
        // A span with the same v at both ends is one row. Otherwise each pixel is shaded as a row
        // of its own with step 0, which gives a correct v but sets up the noise again for each
        // hazy pixel.
        if (uv[0][1] == uv[last][1]) return shadeRow(setup, FilterRow{uv[0][0], du, uv[0][1], span.count}, colours);
        for (uint32_t i = 0; i < span.count; ++i) shadeRow(setup, FilterRow{uv[i][0], 0.0f, uv[i][1], 1}, colours + i);
    }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = VaryingTexCoord0;
        // A FilterRow has a single v and the rows share one u start, so a rectangle whose v
        // changes along x or whose u changes along y is refused before anything is written.
        if (rect.ddx[t][1] != 0.0f || rect.ddy[t][0] != 0.0f) return false;
        const Setup setup(ctx);
        const uint32_t w = uint32_t(rect.x1 - rect.x0), h = uint32_t(rect.y1 - rect.y0);
        for (uint32_t r = 0; r < h; ++r)
            shadeRow(setup, FilterRow{rect.at[t][0], rect.ddx[t][0], rect.at[t][1] + rect.ddy[t][1] * float(r), w},
                     out + size_t(r) * w);
        return true;
    }

private:
    // Gathers the registers and textures once per call, so that the rows of a rectangle share
    // them. An unbound source is made null here, which lets shadeRow test the pointer alone.
    struct Setup {
        const float (*c)[4];
        const Sampler* picture;
        NoiseVolume noise;
        const Sampler* source;
        bool packed;
        explicit Setup(const ProgramContext& ctx)
            : c(filter4Registers(ctx)), picture(filter4Sampler(ctx, 0)), noise(filter4Sampler(ctx, 1)),
              source(filter4Sampler(ctx, 2)) {
            if (source && !source->isBound()) source = nullptr;
            packed = kSource == HazeSource::Depth && packedDepth(source);
        }
    };
    static void shadeRow(const Setup& t, const FilterRow& row, float (*colours)[4]) {
        const float(*c)[4] = t.c;
        // The matrix and eye pointers are formed for every kind but read in the depth branch
        // alone.
        const float(*inv)[4] = c + kHazeCameraFirst;
        const float* eye = c[kHazeCameraFirst + 4];
        // k scales the shift of the picture reads and s the noise coordinates.
        const float k = c[2][0], s = c[1][3];
        // The noise row is made, and the noise read along it, only for the runs with haze.
        std::optional<NoiseVolume::Row> noise;
        // With no volume or a zero shift factor the result can't differ from the plain picture, so
        // nz stays null below and every piece is read unshifted.
        const bool noisy = t.noise.present() && k != 0.0f;
        thread_local std::vector<float> strength;
        // The vector keeps values from earlier rows, so each branch below has to write all row.n
        // entries.
        strength.resize(row.n);
        if (kSource == HazeSource::Depth) {
            if (t.source) {
                // Depths go into the strength buffer first and are replaced there by strengths,
                // which saves a second buffer.
                sceneDepthRow(t.source, t.packed, row.u0, row.v, row.du, row.n, strength.data());
                // The world point is an affine function of (u, z) along the row: w = z r2 + (u r0
                // + base) with the rows r of the inverse.
                const float ndcY = 1.0f - 2.0f * row.v;
                float base[4];
                for (int r = 0; r < 4; ++r) base[r] = ndcY * inv[1][r] + inv[3][r];
                const uint32_t done = hazeDepthStrengths4(row.u0, row.du, row.n, inv, base, eye, c[0], strength.data());
                // Finishes the pixels the wide code left, using the same sums in the same order.
                for (uint32_t i = done; i < row.n; ++i) {
                    const float ndcX = 2.0f * (row.u0 + row.du * float(i)) - 1.0f, z = strength[i];
                    float w[4];
                    for (int r = 0; r < 4; ++r) w[r] = ndcX * inv[0][r] + z * inv[2][r] + base[r];
                    float h = 0.0f;
                    // The division by w is skipped when w is nearly 0, where the point would be
                    // meaningless, and the strength stays 0.
                    if (std::fabs(w[3]) > 1.0e-20f) {
                        const float p[3] = {w[0] / w[3], w[1] / w[3], w[2] / w[3]};
                        h = hazeDepthStrength(p, eye, c[0]);
                    }
                    strength[i] = h;
                }
            } else {
                // Without a depth image there is no point to measure, so the row counts as free of
                // haze.
                std::fill(strength.begin(), strength.end(), 0.0f);
            }
        } else {
            thread_local std::vector<float> texels;
            texels.resize(size_t(row.n) * 4);
            float(*texel)[4] = reinterpret_cast<float(*)[4]>(texels.data());
            if (t.source) {
                t.source->sampleRow2D(row.u0, row.v, row.du, 0.0f, row.n, texel);
            } else {
                // Only red is set because only red is read. A missing texture thus means strength
                // 0 for the direct kind but 1 - 0 = 1, full haze, for the inverted kind.
                for (uint32_t i = 0; i < row.n; ++i) texel[i][0] = 0.0f;
            }
            for (uint32_t i = 0; i < row.n; ++i)
                strength[i] = kSource == HazeSource::Inverted ? 1.0f - texel[i][0] : texel[i][0];
        }
        thread_local std::vector<float> noiseValues;
        float(*nz)[2] = nullptr;
        if (noisy) {
            noiseValues.resize(size_t(row.n) * 2);
            nz = reinterpret_cast<float(*)[2]>(noiseValues.data());
        }
        float tc[kFilter4Run][4];
        for (uint32_t base = 0; base < row.n; base += kFilter4Run) {
            const uint32_t n = std::min(kFilter4Run, row.n - base);
            // A run without haze reads the picture along the row as it is.
            bool still = true;
            // Stops at the first strength that isn't 0, so a hazy piece usually costs few
            // comparisons here.
            for (uint32_t i = 0; i < n && still; ++i) still = strength[base + i] == 0.0f;
            if (still || !nz) {
                if (t.picture) {
                    // Starts at the u of the piece's first pixel and keeps the row's step, which
                    // continues the row without a seam.
                    t.picture->sampleRow2D(row.u0 + row.du * float(base), row.v, row.du, 0.0f, n, colours + base);
                } else {
                    for (uint32_t i = 0; i < n; ++i)
                        colours[base + i][0] = colours[base + i][1] = colours[base + i][2] = 0.0f, colours[base + i][3] = 1.0f;
                }
                continue;
            }
            // Made at most once per row, when the first hazy piece is met, and then kept for later
            // pieces. The volume is read at v x s plus an offset, in the slice given by c[1][2].
            if (!noise) noise.emplace(t.noise, row.v * s + c[1][1], c[1][2]);
            // Both the range and the output are numbered from the start of the row, so this fills
            // nz from base to base + n - 1 and leaves the other entries alone.
            noise->along(row.u0, row.du, s, c[1][0], base + n, nz, base);
            uint32_t first = 0;
#if defined(__SSE2__)
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2 && !filter4LanesOff.load(std::memory_order_relaxed)) {
                first = hazeCoords8Avx2(row.u0, row.du, base, row.v, k, strength.data(), nz, n, tc);
                // The sampler writes every colour it reads; without a picture they stay (0, 0, 0, 1).
                if (!t.picture)
                    for (uint32_t i = 0; i < first; ++i)
                        colours[base + i][0] = colours[base + i][1] = colours[base + i][2] = 0.0f, colours[base + i][3] = 1.0f;
            }
#endif
            // Takes the pixels from first on, which is none after a full piece in the wide code
            // and the entire piece without it.
            for (uint32_t i = first; i < n; ++i) {
                const float u = row.u0 + row.du * float(base + i);
                const float h = strength[base + i];
                float du = 0.0f, dv = 0.0f;
                if (nz && h != 0.0f) {
                    du = k * h * (2.0f * nz[base + i][0] - 1.0f);
                    dv = k * h * (2.0f * nz[base + i][1] - 1.0f);
                    // If either part is not finite both are dropped, so the pixel falls back to
                    // its unshifted place and doesn't move along one axis only.
                    if (!std::isfinite(du) || !std::isfinite(dv)) du = dv = 0.0f;
                }
                tc[i][0] = u + du;
                tc[i][1] = row.v + dv;
                tc[i][2] = tc[i][3] = 0.0f;
                // Opaque black is what remains when there is no picture to read.
                colours[base + i][0] = colours[base + i][1] = colours[base + i][2] = 0.0f;
                colours[base + i][3] = 1.0f;
            }
            // The coordinates no longer advance evenly, so each pixel's own pair is passed instead
            // of a start and a step.
            if (t.picture) t.picture->sampleSpan2D(tc, n, 0.0f, colours + base);
        }
    }
};

// Produces c0 x clamp(noise + bias, 0, 1) x fade for each pixel, the fade coming from the scene
// depth. All four channels, alpha included, take the same factor. Spans and rectangles are cut
// into rows under the same conditions as in HazeProgram.
class VolumeNoiseProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    // Bits 1 and 2, for the depth image and the noise volume; sampler 0 isn't used.
    uint32_t samplersRead() const override { return 6u; }
    uint32_t floatConstantsRead() const override { return 4; }
    bool shadesRects() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count == 0) return;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        const uint32_t last = span.count - 1;
        const float du = last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f;
        const Setup setup(ctx);
        if (uv[0][1] == uv[last][1]) return shadeRow(setup, FilterRow{uv[0][0], du, uv[0][1], span.count}, colours);
        for (uint32_t i = 0; i < span.count; ++i) shadeRow(setup, FilterRow{uv[i][0], 0.0f, uv[i][1], 1}, colours + i);
    }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = VaryingTexCoord0;
        if (rect.ddx[t][1] != 0.0f || rect.ddy[t][0] != 0.0f) return false;
        const Setup setup(ctx);
        const uint32_t w = uint32_t(rect.x1 - rect.x0), h = uint32_t(rect.y1 - rect.y0);
        for (uint32_t r = 0; r < h; ++r)
            shadeRow(setup, FilterRow{rect.at[t][0], rect.ddx[t][0], rect.at[t][1] + rect.ddy[t][1] * float(r), w},
                     out + size_t(r) * w);
        return true;
    }

private:
    struct Setup {
        const float (*c)[4];
        const Sampler* depth;
        NoiseVolume noise;
        bool packed;
        explicit Setup(const ProgramContext& ctx)
            : c(filter4Registers(ctx)), depth(filter4Sampler(ctx, 1)), noise(filter4Sampler(ctx, 2)) {
            // An unbound depth image is treated like a missing one, so the row code tests just the
            // pointer.
            if (depth && !depth->isBound()) depth = nullptr;
            packed = packedDepth(depth);
        }
    };
    static void shadeRow(const Setup& t, const FilterRow& row, float (*colours)[4]) {
        const float(*c)[4] = t.c;
        const float s = c[1][3], bias = c[2][0], centre = c[2][1];
        // Answers transparent black and leaves before the Row is built, since building one from an
        // absent volume would call through a null sampler.
        if (!t.noise.present()) {
            for (uint32_t i = 0; i < row.n; ++i) colours[i][0] = colours[i][1] = colours[i][2] = colours[i][3] = 0.0f;
            return;
        }
        // Built straight away, unlike in the haze, because every pixel of the row uses the noise.
        const NoiseVolume::Row noise(t.noise, row.v * s + c[1][1], c[1][2]);
        thread_local std::vector<float> fade;
        fade.resize(row.n);
        // The depths where they fade, else 1.
        if (centre > 0.0f && t.depth)
            sceneDepthRow(t.depth, t.packed, row.u0, row.v, row.du, row.n, fade.data());
        else
            std::fill(fade.begin(), fade.end(), 1.0f);
        // A centre of 0 or below turns fading off and leaves each fade at 1. With a positive
        // centre but no depth image, the 1 filled in above is treated as the depth and goes
        // through the curve.
        if (centre > 0.0f) {
            const uint32_t done = volumeNoiseFades4(c[3][0], c[3][1], centre, row.n, fade.data());
            for (uint32_t i = done; i < row.n; ++i)
                fade[i] = volumeNoiseEase(c[3][0], c[3][1], std::clamp(fade[i] / centre, 0.0f, 1.0f));
        }
        thread_local std::vector<float> noiseValues;
        noiseValues.resize(size_t(row.n) * 2);
        float(*nz)[2] = reinterpret_cast<float(*)[2]>(noiseValues.data());
        noise.along(row.u0, row.du, s, c[1][0], row.n, nz);
        // Non-finite colour channels and bias become 0 here, once per row, so the pixel loops
        // needn't test the products.
        const float c0[4] = {std::isfinite(c[0][0]) ? c[0][0] : 0.0f, std::isfinite(c[0][1]) ? c[0][1] : 0.0f,
                             std::isfinite(c[0][2]) ? c[0][2] : 0.0f, std::isfinite(c[0][3]) ? c[0][3] : 0.0f};
        const float b = std::isfinite(bias) ? bias : 0.0f;
        uint32_t i = 0;
#if defined(__SSE2__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && !filter4LanesOff.load(std::memory_order_relaxed))
            i = volumeNoiseColours8Avx2(c0, b, nz, fade.data(), row.n, colours);
        // Four pixels at a time, each channel c0 x value as below.
        {
            const __m128 colour = _mm_loadu_ps(c0), bias4 = _mm_set1_ps(b), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            // Continues at i, the number of pixels the eight-lane form has done, or at 0 when that
            // form didn't run.
            for (; i + 4 <= row.n; i += 4) {
                const __m128 n01 = _mm_loadu_ps(nz[i]), n23 = _mm_loadu_ps(nz[i + 2]);
                // Picks channel 0 of four pixels out of the stored pairs; the second noise channel
                // isn't used by this program.
                const __m128 red = _mm_shuffle_ps(n01, n23, _MM_SHUFFLE(2, 0, 2, 0));
                // max(n + b, 0) then min(1, .): a NaN comes out 0, as std::max(0, x) and std::min(1, y) give.
                const __m128 v = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_add_ps(red, bias4), zero), one),
                                            _mm_loadu_ps(fade.data() + i));
                alignas(16) float value[4];
                _mm_store_ps(value, v);
                for (int k = 0; k < 4; ++k) _mm_storeu_ps(colours[i + k], _mm_mul_ps(colour, _mm_set1_ps(value[k])));
            }
        }
#endif
        for (; i < row.n; ++i) {
            // max before min: a NaN comes out 0.
            const float value = std::min(1.0f, std::max(0.0f, nz[i][0] + b)) * fade[i];
            for (int k = 0; k < 4; ++k) colours[i][k] = c0[k] * value;
        }
    }
};


// ---- outlines --------------------------------------------------------------------------------

// Level-0 texel rows of a texture, whole, rows y0 .. y1 (clamped to the texture), read at the
// texel centres.
class TexelRows {
public:
    // Reads the rows in full at construction, so that a window moving over them costs just memory
    // reads. Clamping y1 against y0_ keeps at least one row even when the request lies wholly
    // outside the texture: for 8 rows, a request for -1 to 1 holds rows 0 and 1.
    TexelRows(const Sampler* s, int32_t y0, int32_t y1) : s_(s) {
        if (!s || !s->isBound()) return;
        const float* size = s->levelSize();
        w_ = std::max(1, int32_t(size[0]));
        h_ = std::max(1, int32_t(size[1]));
        y0_ = std::clamp(y0, 0, h_ - 1);
        y1_ = std::clamp(y1, y0_, h_ - 1);
        texels_.resize(size_t(y1_ - y0_ + 1) * w_ * 4);
        for (int32_t y = y0_; y <= y1_; ++y)
            s->sampleRow2D(0.5f / float(w_), (float(y) + 0.5f) / float(h_), 1.0f / float(w_), 0.0f, uint32_t(w_),
                           reinterpret_cast<float(*)[4]>(&texels_[size_t(y - y0_) * w_ * 4]));
    }
    // An unbound sampler returns before the storage is sized, so an empty vector is the sign of
    // it.
    bool bound() const { return !texels_.empty(); }
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    // Texel (x, y), clamped to the texture and to the rows read.
    const float* at(int32_t x, int32_t y) const {
        // Coordinates beyond the edge repeat the edge texel. A row inside the texture but outside
        // those read is also pulled to the nearest held one, so the constructor must be given
        // every row the caller means to use.
        x = std::clamp(x, 0, w_ - 1);
        y = std::clamp(y, y0_, y1_);
        return &texels_[(size_t(y - y0_) * w_ + size_t(x)) * 4];
    }

private:
    const Sampler* s_ = nullptr;
    int32_t w_ = 1, h_ = 1, y0_ = 0, y1_ = 0;
    // Row after row with four floats a texel, beginning at row y0_. Pointers from at() are valid
    // as long as this object lives.
    std::vector<float> texels_;
};

// Which images can make an edge. Both uses ids and depth; Ids uses id changes but still reads
// depth for the distance range; Depth ignores ids; Stencil uses id changes alone and writes a
// fixed colour.
enum class OutlineKind { Both, Ids, Depth, Stencil };

// Texel index of coordinate c over n texels.
int32_t outlineTexel(float c, int32_t n) {
    // Limiting to -1..n keeps the cast in range and still lets callers see that a coordinate is
    // outside; they clamp to the edge later. With n = 8, c = 0.5 gives 4 and c = 1 gives 8.
    // Non-finite input gives 0.
    const float t = c * float(n);
    return std::isfinite(t) ? int32_t(std::floor(std::clamp(t, -1.0f, float(n)))) : 0;
}

// Compares each pixel's texel with its four neighbours and marks up to four detectors, one per
// output channel. run() first turns the needed texel rows into tables of ids and view distances,
// then walks the pixels over those tables, so no texture is read inside the pixel loop.
template <OutlineKind kKind>
class OutlineDetectProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return kOutlineProjFirst + 4; }
    bool shadesRects() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count == 0) return;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        // Every pixel is run as a 1 x 1 rectangle and builds its tables for full texture rows
        // anew. This is far more work than shadeRect, which shares the tables among all its
        // pixels.
        for (uint32_t i = 0; i < span.count; ++i) run(ctx, uv[i][0], 0.0f, uv[i][1], 0.0f, 1, 1, colours + i);
    }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = VaryingTexCoord0;
        if (rect.ddx[t][1] != 0.0f || rect.ddy[t][0] != 0.0f) return false;
        run(ctx, rect.at[t][0], rect.ddx[t][0], rect.at[t][1], rect.ddy[t][1], uint32_t(rect.x1 - rect.x0),
            uint32_t(rect.y1 - rect.y0), out);
        return true;
    }

private:
    // w x h pixels from (u0, v0) stepping du along rows and dv down columns.
    static void run(const ProgramContext& ctx, float u0, float du, float v0, float dv, uint32_t w, uint32_t h,
                    float (*out)[4]) {
        const float(*c)[4] = filter4Registers(ctx);
        const Sampler* idsSampler = kKind == OutlineKind::Depth ? nullptr : filter4Sampler(ctx, 0);
        const Sampler* depthSampler = kKind == OutlineKind::Stencil ? nullptr : filter4Sampler(ctx, 1);
        // The grid comes from the id image where there is one, else from the depth image. Both are
        // then read at the centres of this same W x H grid, so a depth image of another size is
        // sampled onto it.
        const Sampler* sized = idsSampler && idsSampler->isBound() ? idsSampler : depthSampler;
        int32_t W = 1, H = 1;
        if (sized && sized->isBound()) {
            W = std::max(1, int32_t(sized->levelSize()[0]));
            H = std::max(1, int32_t(sized->levelSize()[1]));
        }
        // The texel rows of the first and last pixel row. The test on h avoids h - 1 wrapping
        // round to a huge unsigned number.
        const int32_t ty0 = outlineTexel(v0, H), ty1 = outlineTexel(v0 + dv * float(h > 0 ? h - 1 : 0), H);
        // The ids and view distances of every texel of the rows the pixels and their neighbours
        // take, each made once.
        const int32_t ry0 = std::clamp(std::min(ty0, ty1) - 1, 0, H - 1), ry1 = std::clamp(std::max(ty0, ty1) + 1, 0, H - 1);
        const size_t rowsHeld = size_t(ry1 - ry0 + 1);
        thread_local std::vector<int32_t> idTable;
        thread_local std::vector<float> distTable, texelRow;
        const bool haveIds = idsSampler && idsSampler->isBound();
        const bool haveDepth = depthSampler && depthSampler->isBound();
        // The tables are cleared each time as they outlive the call. A missing image leaves its
        // table at 0 throughout, so no neighbour differs and it gives no edges.
        idTable.assign(rowsHeld * size_t(W), 0);
        distTable.assign(rowsHeld * size_t(W), 0.0f);
        texelRow.resize(size_t(W) * 4);
        float(*texels)[4] = reinterpret_cast<float(*)[4]>(texelRow.data());
        const bool packed = packedDepth(depthSampler);
        for (int32_t y = ry0; y <= ry1; ++y) {
            const float tv = (float(y) + 0.5f) / float(H);
            if (haveIds) {
                idsSampler->sampleRow2D(0.5f / float(W), tv, 1.0f / float(W), 0.0f, uint32_t(W), texels);
                // Turns the normalised red value back into its byte, rounding to the nearest: 37 /
                // 255 may read back as slightly less than 37, and a plain cast would then give 36.
                for (int32_t x = 0; x < W; ++x)
                    idTable[size_t(y - ry0) * W + x] = int32_t(std::lround(std::clamp(texels[x][0], 0.0f, 1.0f) * 255.0f));
            }
            if (haveDepth) {
                float* d = &distTable[size_t(y - ry0) * W];
                sceneDepthRow(depthSampler, packed, 0.5f / float(W), tv, 1.0f / float(W), uint32_t(W), d);
                // Depth values are replaced in place by view distances, using the projection
                // registers. The thresholds below then work in distance, where equal steps mean
                // the same near and far.
                for (int32_t x = 0; x < W; ++x) d[x] = outlineDistance(c + kOutlineProjFirst, d[x]);
            }
        }
        // Clamping makes a neighbour outside the image the border texel itself, so the image's
        // border never counts as an edge.
        auto idAt = [&](int32_t x, int32_t y) -> int32_t {
            return idTable[size_t(std::clamp(y, ry0, ry1) - ry0) * W + size_t(std::clamp(x, 0, W - 1))];
        };
        auto distAt = [&](int32_t x, int32_t y) -> float {
            return distTable[size_t(std::clamp(y, ry0, ry1) - ry0) * W + size_t(std::clamp(x, 0, W - 1))];
        };
        bool active[4];
        // A detector runs when its first flag is not 0 and its second flag is 0.
        for (int i = 0; i < 4; ++i) active[i] = c[kOutlineFlagsFirst][i] != 0.0f && c[kOutlineFlagsFirst + 1][i] == 0.0f;
        static constexpr int32_t kN[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (uint32_t r = 0; r < h; ++r) {
            const int32_t y = outlineTexel(v0 + dv * float(r), H);
            for (uint32_t k = 0; k < w; ++k) {
                const int32_t x = outlineTexel(u0 + du * float(k), W);
                float* o = out[size_t(r) * w + k];
                const int32_t id = idAt(x, y);
                const float dist = kKind == OutlineKind::Stencil ? 0.0f : distAt(x, y);
                bool idEdge = false;
                // Starting at -1 means that a pixel whose neighbours are all nearer stays
                // negative. Edges are therefore drawn on the near side of a depth step, not on
                // both sides.
                float farthest = -1.0f;  // the largest step to a farther neighbour
                for (const auto& n : kN) {
                    if (kKind != OutlineKind::Depth && idAt(x + n[0], y + n[1]) != id) idEdge = true;
                    if (kKind == OutlineKind::Both || kKind == OutlineKind::Depth)
                        farthest = std::max(farthest, distAt(x + n[0], y + n[1]) - dist);
                }
                if (kKind == OutlineKind::Stencil) {
                    // The colour is written everywhere and alpha alone tells edge from no edge.
                    for (int q = 0; q < 4; ++q) o[q] = c[5][q];
                    if (!idEdge) o[3] = 0.0f;
                    continue;
                }
                for (int i = 0; i < 4; ++i) {
                    o[i] = 0.0f;
                    if (!active[i]) continue;
                    const float idf = float(id) / 255.0f;
                    // c[i][0] and c[i][1] bound the ids the detector accepts, as fractions of 255
                    // and with both ends included. The positive form of the test also refuses a
                    // NaN bound.
                    if (kKind != OutlineKind::Depth && !(idf >= c[i][0] && idf <= c[i][1])) continue;
                    // c[i][3] is the reciprocal of the range's length. Starting at 10 with 0.05, a
                    // distance of 25 gives 0.75 and passes, while 31 gives 1.05 and is refused.
                    const float t = (dist - c[i][2]) * c[i][3];
                    if (!(dist >= c[i][2] && t <= 1.0f)) continue;
                    const float bias = c[4][i];
                    // The step needed grows with distance, so surfaces far away don't turn into
                    // edges from their larger gaps between pixels. With a bias of 0.1, a pixel at
                    // 20 needs a neighbour more than 2 farther. A bias of 0 switches depth edges
                    // off.
                    const bool depthEdge = kKind != OutlineKind::Ids && bias > 0.0f && farthest > bias * dist;
                    if (idEdge || depthEdge) o[i] = 1.0f;
                }
                // Alpha: an edge of any detector (detector 3's own mark shows where 0-2 have none).
                o[3] = std::max(std::max(o[0], o[1]), std::max(o[2], o[3]));
            }
        }
    }
};

// The edge filters: kMax picks the maximum of each channel over the window, else the mean; the
// window is 3 x 3 (kAxis 0) or a row (1) or column (2) of 2 kRadius + 1 texels.
template <bool kMax, int kAxis, int kRadius>
class OutlineKernelProgram final : public PixelProgram {
public:
    // The filter variants share this code; the template arguments settle the window and the
    // operation at compile time, so no constants are read.
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 0; }
    bool shadesRects() const override { return true; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        // Also one texel window per pixel, with the rows read again for each. Rectangles avoid
        // this.
        for (uint32_t i = 0; i < span.count; ++i) run(ctx, uv[i][0], 0.0f, uv[i][1], 0.0f, 1, 1, colours + i);
    }
    bool shadeRect(const ProgramContext& ctx, const PixelRect& rect, float (*out)[4]) const override {
        const uint32_t t = VaryingTexCoord0;
        if (rect.ddx[t][1] != 0.0f || rect.ddy[t][0] != 0.0f) return false;
        run(ctx, rect.at[t][0], rect.ddx[t][0], rect.at[t][1], rect.ddy[t][1], uint32_t(rect.x1 - rect.x0),
            uint32_t(rect.y1 - rect.y0), out);
        return true;
    }

private:
    static void run(const ProgramContext& ctx, float u0, float du, float v0, float dv, uint32_t w, uint32_t h,
                    float (*out)[4]) {
        const Sampler* s = filter4Sampler(ctx, 0);
        // Without an edge image the result is empty, that is, zero in each channel including
        // alpha.
        if (!s || !s->isBound()) {
            for (size_t i = 0; i < size_t(w) * h; ++i) out[i][0] = out[i][1] = out[i][2] = out[i][3] = 0.0f;
            return;
        }
        const int32_t W = std::max(1, int32_t(s->levelSize()[0])), H = std::max(1, int32_t(s->levelSize()[1]));
        // The radius is dropped on the axis the window doesn't extend along: kAxis 1 keeps x alone
        // and kAxis 2 keeps y alone.
        const int32_t ry = kAxis == 1 ? 0 : kRadius, rx = kAxis == 2 ? 0 : kRadius;
        const int32_t ty0 = outlineTexel(v0, H), ty1 = outlineTexel(v0 + dv * float(h > 0 ? h - 1 : 0), H);
        // Reads every texel row the windows can touch. TexelRows clamps rows outside it, so a
        // range that is too small here would quietly repeat rows instead of failing.
        const TexelRows rows(s, std::min(ty0, ty1) - ry, std::max(ty0, ty1) + ry);
        // The number of texels in the window: 9 for the 3 x 3 window and 5 for a row of radius 2.
        // Clamped border texels count as often as they are met, so the mean stays right at the
        // edges.
        const float norm = 1.0f / float((2 * rx + 1) * (2 * ry + 1));
        for (uint32_t r = 0; r < h; ++r) {
            const int32_t y = outlineTexel(v0 + dv * float(r), H);
            for (uint32_t k = 0; k < w; ++k) {
                const int32_t x = outlineTexel(u0 + du * float(k), W);
                // Starting from 0 suits both operations for the edge marks, which are not
                // negative; in the maximum form a negative channel would come out as 0.
                float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                for (int32_t oy = -ry; oy <= ry; ++oy)
                    for (int32_t ox = -rx; ox <= rx; ++ox) {
                        const float* t = rows.at(x + ox, y + oy);
                        for (int q = 0; q < 4; ++q) acc[q] = kMax ? std::max(acc[q], t[q]) : acc[q] + t[q];
                    }
                float* o = out[size_t(r) * w + k];
                for (int q = 0; q < 4; ++q) o[q] = kMax ? acc[q] : acc[q] * norm;
            }
        }
    }
};

// Copies the image along the span in one read. It doesn't take whole rectangles, and unlike the
// other outline passes it steps u and v together, so a slanted span is read along its slope.
class OutlineCopyProgram final : public PixelProgram {
public:
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 1u; }
    uint32_t floatConstantsRead() const override { return 0; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        const Sampler* s = filter4Sampler(ctx, 0);
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        // The count is tested here because the code below reads the first and last coordinates of
        // the span.
        if (!s || !s->isBound() || span.count == 0) {
            for (uint32_t i = 0; i < span.count; ++i) colours[i][0] = colours[i][1] = colours[i][2] = colours[i][3] = 0.0f;
            return;
        }
        const uint32_t last = span.count - 1;
        s->sampleRow2D(uv[0][0], uv[0][1], last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f,
                       last ? (uv[last][1] - uv[0][1]) / float(last) : 0.0f, span.count, colours);
    }
};

// Mixes the colours of the detectors that marked a pixel and gives the result the strongest mark's
// alpha. With kFade that alpha also falls with view distance, down to a set minimum.
template <bool kFade>
class OutlineCompositeProgram final : public PixelProgram {
public:
    // No edge (the edge image's alpha 0): alpha 0, the picture kept.
    bool shadesClearSamplesClear() const override { return true; }
    uint32_t inputMask() const override { return varyingBit(VaryingTexCoord0); }
    bool mayDiscard() const override { return false; }
    uint32_t samplersRead() const override { return 3u; }
    uint32_t floatConstantsRead() const override { return kOutlineProjFirst + 4; }
    void shade(const ProgramContext& ctx, const PixelSpan& span, float (*colours)[4], uint8_t*) const override {
        if (span.count == 0) return;
        const float(*c)[4] = filter4Registers(ctx);
        const Sampler* edges = filter4Sampler(ctx, 0);
        const Sampler* depth = kFade ? filter4Sampler(ctx, 1) : nullptr;
        const float(*uv)[4] = span.values[VaryingTexCoord0];
        const uint32_t last = span.count - 1;
        const float du = last ? (uv[last][0] - uv[0][0]) / float(last) : 0.0f;
        const float dv = last ? (uv[last][1] - uv[0][1]) / float(last) : 0.0f;
        thread_local std::vector<float> scratch;
        // The buffer is used again for each span, so it is either sampled or filled with 0 below.
        // Zeros make every pixel take the no-edge path.
        scratch.resize(size_t(span.count) * 4);
        float(*e)[4] = reinterpret_cast<float(*)[4]>(scratch.data());
        if (edges && edges->isBound())
            edges->sampleRow2D(uv[0][0], uv[0][1], du, dv, span.count, e);
        else
            std::fill(scratch.begin(), scratch.end(), 0.0f);
        thread_local std::vector<float> dists;
        if (kFade && depth && depth->isBound()) {
            dists.resize(span.count);
            sceneDepthRow(depth, packedDepth(depth), uv[0][0], uv[0][1], du, span.count, dists.data());
        }
        for (uint32_t i = 0; i < span.count; ++i) {
            // Most pixels are off every edge: nothing to draw.
            if (!(e[i][3] > 0.0f)) {
                // The negated comparison that leads here is also true for a NaN alpha, so such a
                // pixel draws nothing.
                colours[i][0] = colours[i][1] = colours[i][2] = colours[i][3] = 0.0f;
                continue;
            }
            float weight = 0.0f, alpha = 0.0f, rgb[3] = {0.0f, 0.0f, 0.0f};
            // The fourth detector's mark is hidden in alpha, which the detect pass sets to the
            // maximum of all four. Taking off the largest of the other three uncovers it: (0, 0,
            // 0, 1) gives 1, while (1, 0, 0, 1) gives 0 and leaves the pixel to detector 0.
            const float own[4] = {e[i][0], e[i][1], e[i][2], e[i][3] - std::max(std::max(e[i][0], e[i][1]), e[i][2])};
            for (int k = 0; k < 4; ++k) {
                const float ek = std::clamp(own[k], 0.0f, 1.0f);
                weight += ek;
                // The colours are summed with their weights, but alpha takes the strongest single
                // mark, so overlapping detectors don't make a line more opaque than any of them
                // alone. The colours and opacities are in c5 to c8.
                alpha = std::max(alpha, ek * c[5 + k][3]);
                for (int q = 0; q < 3; ++q) rgb[q] += ek * c[5 + k][q];
            }
            if (kFade && depth && depth->isBound()) {
                const float dist = outlineDistance(c + kOutlineProjFirst, dists[i]);
                // c[9] holds the start of the fade, the reciprocal of its length and the least
                // factor. With (10, 0.1, 0.2), a distance of 15 halves alpha, and from 18 on it
                // stays at 0.2 of its value.
                const float f = std::clamp((dist - c[9][0]) * c[9][1], 0.0f, 1.0f);
                alpha *= std::max(1.0f - f, c[9][2]);
            }
            // Dividing by the weights gives an average colour: two detectors at 0.5 each
            // contribute half. The weight can be 0 when the marks cancel or clamp to nothing,
            // hence the test.
            for (int q = 0; q < 3; ++q) colours[i][q] = weight > 0.0f ? rgb[q] / weight : 0.0f;
            colours[i][3] = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
            for (int q = 0; q < 3; ++q)
                if (!std::isfinite(colours[i][q])) colours[i][q] = 0.0f;
        }
    }
};

// The bars' vertices carry their colour in the normal slot. The order here fixes the indices used
// in run(): 0 is the position and 1 the colour.
constexpr VertexInputBinding kBarInputs[] = {{DeclUsage::Position, 0}, {DeclUsage::Normal, 0}};

// Passes x and y through untransformed, with z set to 0 and w to 1, so the vertices must already
// be given in clip space. No constants are read.
class ColourBarProgram final : public VertexProgram {
public:
    std::span<const VertexInputBinding> inputs() const override { return kBarInputs; }
    uint32_t outputMask() const override { return varyingBit(VaryingColor0); }
    void run(const ProgramContext&, const float (*const* inputs)[4], uint32_t count, VertexOutput* out) const override {
        for (uint32_t i = 0; i < count; ++i) {
            const float* p = inputs[i][0];
            const float* c = inputs[i][1];
            out[i].position[0] = p[0];
            out[i].position[1] = p[1];
            out[i].position[2] = 0.0f;
            out[i].position[3] = 1.0f;
            for (int k = 0; k < 4; ++k) out[i].varying[VaryingColor0][k] = c[k];
        }
    }
};

// Each entry fills just the pointer for its own stage. In the kernel names the first index is 0
// for the maximum and 1 for the mean; the second runs through 3 x 3, row and column of radius 1,
// then row and column of radius 2. The template arguments have to keep matching these indices.
constexpr BuiltinProgram kFilter4ProgramTable[] = {
    {kColourBarVS, ShaderStage::Vertex, &vertexSingleton<ColourBarProgram>, nullptr},
    {kHazeSourcePS, ShaderStage::Pixel, nullptr, &pixelSingleton<HazeProgram<HazeSource::Texture>>},
    {kHazeSourceInvertedPS, ShaderStage::Pixel, nullptr, &pixelSingleton<HazeProgram<HazeSource::Inverted>>},
    {kHazeDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<HazeProgram<HazeSource::Depth>>},
    {kVolumeNoisePS, ShaderStage::Pixel, nullptr, &pixelSingleton<VolumeNoiseProgram>},
    {kOutlineDetectPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineDetectProgram<OutlineKind::Both>>},
    {kOutlineDetectIdsPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineDetectProgram<OutlineKind::Ids>>},
    {kOutlineDetectDepthPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineDetectProgram<OutlineKind::Depth>>},
    {kOutlineStencilPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineDetectProgram<OutlineKind::Stencil>>},
    {kOutlineCopyPS, ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineCopyProgram>},
    {kOutlineCompositePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineCompositeProgram<false>>},
    {kOutlineCompositeFadePS, ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineCompositeProgram<true>>},
    {kOutlineKernelPS[0][0], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<true, 0, 1>>},
    {kOutlineKernelPS[0][1], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<true, 1, 1>>},
    {kOutlineKernelPS[0][2], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<true, 2, 1>>},
    {kOutlineKernelPS[0][3], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<true, 1, 2>>},
    {kOutlineKernelPS[0][4], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<true, 2, 2>>},
    {kOutlineKernelPS[1][0], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<false, 0, 1>>},
    {kOutlineKernelPS[1][1], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<false, 1, 1>>},
    {kOutlineKernelPS[1][2], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<false, 2, 1>>},
    {kOutlineKernelPS[1][3], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<false, 1, 2>>},
    {kOutlineKernelPS[1][4], ShaderStage::Pixel, nullptr, &pixelSingleton<OutlineKernelProgram<false, 2, 2>>},
};

}  // namespace

// The table has static storage, so callers may keep the span.
std::span<const BuiltinProgram> filter4Programs() {
    return kFilter4ProgramTable;
}

// Declares the names and registers by which a program's inputs can be set. They have to agree with
// the slots the shading code indexes directly, for instance noise on sampler 1 for haze but on
// sampler 2 for the volume noise.
bool addFilter4ProgramConstants(std::string_view name, ShaderBlobWriter& w) {
    if (name == kHazeSourcePS || name == kHazeSourceInvertedPS || name == kHazeDepthPS) {
        w.addConstant(samplerConstant("Source", 0));
        w.addConstant(samplerConstant("Noise", 1));
        w.addConstant(samplerConstant("HazeSource", 2));
        w.addConstant(floatConstant("HazeBlock", 0, 1, 4, 3));
        // Four matrix registers and then the eye, the same layout shadeRow takes apart for the
        // depth kind.
        if (name == kHazeDepthPS) {
            w.addConstant(floatConstant("CameraInvViewProj", kHazeCameraFirst, 4, 4));
            w.addConstant(floatConstant("CameraEye", kHazeCameraFirst + 4, 1, 4));
        }
        return true;
    }
    // One description serves every name beginning with "Outline", including entries a given
    // program doesn't read. The sole difference is sampler 0, called "Ids" for the detecting
    // programs and the stencil one and "Edges" for those that work on their result.
    if (name.substr(0, 7) == "Outline") {
        w.addConstant(samplerConstant(name.substr(0, 13) == "OutlineDetect" || name == kOutlineStencilPS ? "Ids" : "Edges", 0));
        w.addConstant(samplerConstant("Depth", 1));
        // Eleven registers from c0: ranges for four detectors in c0 to c3, depth biases in c4,
        // colours in c5 to c8 and the fade in c9 are the ones read here.
        w.addConstant(floatConstant("OutlineBlock", 0, 1, 4, 11));
        w.addConstant(floatConstant("OutlineFlags", kOutlineFlagsFirst, 1, 4, 2));
        w.addConstant(floatConstant("CameraProj", kOutlineProjFirst, 4, 4));
        return true;
    }
    if (name == kVolumeNoisePS) {
        w.addConstant(samplerConstant("Depth", 1));
        w.addConstant(samplerConstant("Noise", 2));
        w.addConstant(floatConstant("VolumeNoise", 0, 1, 4, 4));
        return true;
    }
    return false;
}

// The flag is stored inverted, so both the argument and the answer are negated. The return value
// tells whether the lanes were on before, and passing it back in restores that state. The exchange
// does the read and the write in one step.
bool setNoiseRowLanes(bool on) { return !filter4LanesOff.exchange(!on); }

}  // namespace gpu
