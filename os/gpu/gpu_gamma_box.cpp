// Box rows of the gamma pass: the channels' sums of each pixel's four texels, in groups of four
// (SSE2) or eight (AVX2) pixels where both columns lie inside the row; a group of one word (flat
// areas) looks its word up once, the others each pixel's (gathered with AVX2). One-to-one rows
// likewise, eight texels at a time with AVX2.
#include "os/gpu/gpu_gamma_box.h"

#include <algorithm>
#include <cstring>

#include "os/gpu/gpu_raster_store.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gpu::raster {

// Turns rows of 32-bit texels into gamma-mapped pixels by table lookup, with the tables filled
// beforehand by the build functions and only read here. A box row adds up four texels per pixel
// and looks up the sums; a one-to-one row looks up the texel's own bytes. Both row functions split
// the row in three: pixels whose columns leave the texels go one by one through columnOf, and the
// middle goes to the widest kernel the current path allows. Each kernel reports how far it got, so
// the next narrower loop carries on from that pixel. An identity curve can skip the lookups
// through identityGammaRow.
void buildBoxGammaWords(const uint32_t* table, std::vector<uint32_t>& words) {
    words.resize(size_t(kBoxSums) * 3);
    // Shifting by two bits less than a whole byte divides the sum by four without losing its
    // fraction: four texels of 100 give s = 400, and 400 << 13 equals 100 << 15, the value of a
    // plain byte 100.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t s = 0; s < kBoxSums; ++s)
            words[c * kBoxSums + s] =
                table[c * kGammaTableSize + gammaIndex(s << (kGammaFractionBits - 2))];
}

namespace {

// Width must be at least 1, as wrapping divides by it.
inline int32_t columnOf(int64_t i, int32_t width, bool clamp) {
    // As an unsigned number a negative column is huge, so this one comparison rejects both ends.
    if (uint64_t(i) < uint64_t(width)) return int32_t(i);
    if (clamp) return i < 0 ? 0 : width - 1;
    const int64_t m = i % width;
    // The remainder takes the sign of i, so negative ones are moved up: with width 64, column -1
    // leaves -1 and becomes 63, and -64 leaves 0.
    return int32_t(m < 0 ? m + width : m);
}

using store::loadWord;

// A pixel's sums as two words: blue and red (the texels' bytes 0 and 2) in the low and high half
// of `br`, green and alpha in those of `ga` (four bytes sum to at most 1020: the halves stay
// apart).
constexpr uint32_t kEvenBytes = 0x00FF00FFu;

// Borrowed views into one table of box words, one per channel. The looked-up words are or'ed
// together, so each may hold bits of its own channel only.
struct Words {
    const uint32_t *blue, *green, *red;
    bool xrgb;
    uint32_t opaque;  // with xrgb, alpha 255 too

    uint32_t of(uint32_t br, uint32_t ga) const {
        // Adding 2 before the shift rounds to nearest: a sum of 1018 gives 255, 1017 gives 254.
        // The largest sum, 1020, gives 1022 >> 2 = 255, so alpha never outgrows its byte. XRGB
        // skips this, since its fourth byte is no alpha and `opaque` already sets all eight bits.
        const uint32_t alpha = xrgb ? 0 : ((ga >> 16) + 2) >> 2 << 24;
        return blue[br & 0xFFFF] | red[br >> 16] | green[ga & 0xFFFF] | alpha | opaque;
    }
    // The pixel of texel columns xa, xb (byte offsets) of both rows.
    uint32_t pixel(const uint8_t* top, const uint8_t* bottom, size_t xa, size_t xb) const {
        // For one row alone top and bottom are the same pointer, so both its texels count twice
        // and the sum still has the scale of four.
        const uint32_t t[4] = {loadWord(top + xa), loadWord(top + xb), loadWord(bottom + xa),
                               loadWord(bottom + xb)};
        uint32_t br = 0, ga = 0;
        for (uint32_t w : t) {
            br += w & kEvenBytes;
            ga += (w >> 8) & kEvenBytes;
        }
        return of(br, ga);
    }
};

#if defined(__SSE2__)

// Pixels [k, end) of the row's inside (columns first + k and first + k + 1 inside the texels),
// four at a time; a group of four equal pixels is looked up once. Answers where it stopped.
int64_t innerSse2(const uint8_t* top, const uint8_t* bottom, int64_t first, int64_t k, int64_t end,
                  const Words& w, uint8_t* out) {
    const __m128i even = _mm_set1_epi32(int32_t(kEvenBytes));
    // The last group reads up to column first + k + 4, which is still in the row because `end`
    // stops one pixel short of the last column.
    for (; k + 4 <= end; k += 4) {
        const size_t at = size_t(first + k) * 4;
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at));
        // Loaded one texel further on, so lane j of t0 and t1 holds the left and right column of
        // pixel k + j.
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at + 4));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at + 4));
        auto sum = [&](int shift) {
            auto part = [&](__m128i t) { return _mm_and_si128(_mm_srli_epi32(t, shift), even); };
            return _mm_add_epi32(_mm_add_epi32(part(t0), part(t1)),
                                 _mm_add_epi32(part(b0), part(b1)));
        };
        // Shift 0 leaves blue and red in the even bytes, shift 8 brings green and alpha there.
        const __m128i br = sum(0), ga = sum(8);
        uint8_t* o = out + size_t(k) * 4;
        // Each lane is compared with lane 0. Comparing sums rather than texels is enough, because
        // the word depends on nothing else; different texels with equal sums take the short way
        // too.
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(br, _mm_shuffle_epi32(br, 0)),
                                           _mm_cmpeq_epi32(ga, _mm_shuffle_epi32(ga, 0)));
        if (_mm_movemask_epi8(same) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_set1_epi32(int32_t(w.of(uint32_t(_mm_cvtsi128_si32(br)),
                                                         uint32_t(_mm_cvtsi128_si32(ga))))));
            continue;
        }
        alignas(16) uint32_t brs[4], gas[4], words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(brs), br);
        _mm_store_si128(reinterpret_cast<__m128i*>(gas), ga);
        for (int j = 0; j < 4; ++j) words[j] = w.of(brs[j], gas[j]);
        std::memcpy(o, words, sizeof words);
    }
    return k;
}

// The same eight at a time, the rough groups' words gathered.
__attribute__((target("avx2"))) int64_t innerAvx2(const uint8_t* top, const uint8_t* bottom,
                                                  int64_t first, int64_t k, int64_t end,
                                                  const Words& w, uint8_t* out) {
    // `low` cuts out the lower sum of each lane as a gather index; the upper one needs only a
    // shift.
    const __m256i even = _mm256_set1_epi32(int32_t(kEvenBytes)), low = _mm256_set1_epi32(0xFFFF);
    const __m256i two = _mm256_set1_epi32(2), opaque = _mm256_set1_epi32(int32_t(w.opaque));
    // All zeros for XRGB, so the fourth bytes' sum is dropped and alpha comes from `opaque` alone,
    // as in Words::of.
    const __m256i alphaMask = _mm256_set1_epi32(w.xrgb ? 0 : -1);
    for (; k + 8 <= end; k += 8) {
        const size_t at = size_t(first + k) * 4;
        const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + at));
        const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + at + 4));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + at));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + at + 4));
        const __m256i br = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_and_si256(t0, even), _mm256_and_si256(t1, even)),
            _mm256_add_epi32(_mm256_and_si256(b0, even), _mm256_and_si256(b1, even)));
        const __m256i ga =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(t0, 8), even),
                                              _mm256_and_si256(_mm256_srli_epi32(t1, 8), even)),
                             _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(b0, 8), even),
                                              _mm256_and_si256(_mm256_srli_epi32(b1, 8), even)));
        __m256i* o = reinterpret_cast<__m256i*>(out + size_t(k) * 4);
        const __m256i same = _mm256_and_si256(
            _mm256_cmpeq_epi32(br, _mm256_broadcastd_epi32(_mm256_castsi256_si128(br))),
            _mm256_cmpeq_epi32(ga, _mm256_broadcastd_epi32(_mm256_castsi256_si128(ga))));
        // All 32 mask bits set read as -1 in a signed int.
        if (_mm256_movemask_epi8(same) == -1) {
            _mm256_storeu_si256(
                o, _mm256_set1_epi32(int32_t(w.of(uint32_t(_mm256_cvtsi256_si32(br)),
                                                  uint32_t(_mm256_cvtsi256_si32(ga))))));
            continue;
        }
        // The scale of 4 turns the sums into byte offsets of 32-bit words. The three gathers and
        // the alpha below must give the same bits as Words::of, as one row can be finished by
        // either.
        __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(w.blue),
                                              _mm256_and_si256(br, low), 4);
        word = _mm256_or_si256(word, _mm256_i32gather_epi32(reinterpret_cast<const int*>(w.red),
                                                            _mm256_srli_epi32(br, 16), 4));
        word = _mm256_or_si256(word, _mm256_i32gather_epi32(reinterpret_cast<const int*>(w.green),
                                                            _mm256_and_si256(ga, low), 4));
        const __m256i alpha = _mm256_slli_epi32(
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(ga, 16), two), 2), 24);
        _mm256_storeu_si256(
            o, _mm256_or_si256(_mm256_or_si256(word, _mm256_and_si256(alpha, alphaMask)), opaque));
    }
    // Up to seven pixels before `end` are left to the caller.
    return k;
}

// directGammaRow's pixels eight at a time: eight texels all of one word take its word once,
// the others each texel's, its channels' words gathered. Answers the pixels done (a multiple of
// eight).
__attribute__((target("avx2"))) uint32_t directAvx2(const uint8_t* in, uint32_t n, const uint32_t* words,
                                                    uint32_t alphaKeep, uint32_t opaque, uint8_t* out) {
    const int* blue = reinterpret_cast<const int*>(words);
    const int* green = blue + 256;
    const int* red = blue + 512;
    const __m256i byte = _mm256_set1_epi32(0xFF), keep = _mm256_set1_epi32(int32_t(alphaKeep)),
                  opaqueBits = _mm256_set1_epi32(int32_t(opaque));
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + size_t(k) * 4));
        __m256i* o = reinterpret_cast<__m256i*>(out + size_t(k) * 4);
        const uint32_t t0 = uint32_t(_mm256_cvtsi256_si32(t));
        // The whole word is compared, the unused byte of XRGB texels included. A group that
        // differs only there is gathered instead, with the same result.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(t, _mm256_set1_epi32(int32_t(t0)))) == -1) {
            const uint32_t word = uint32_t(blue[t0 & 0xFF] | green[(t0 >> 8) & 0xFF] | red[(t0 >> 16) & 0xFF]) |
                                  (t0 & alphaKeep) | opaque;
            _mm256_storeu_si256(o, _mm256_set1_epi32(int32_t(word)));
            continue;
        }
        __m256i word = _mm256_i32gather_epi32(blue, _mm256_and_si256(t, byte), 4);
        word = _mm256_or_si256(word, _mm256_i32gather_epi32(green, _mm256_and_si256(_mm256_srli_epi32(t, 8), byte), 4));
        word = _mm256_or_si256(word, _mm256_i32gather_epi32(red, _mm256_and_si256(_mm256_srli_epi32(t, 16), byte), 4));
        // Alpha does not pass through the curve: it stays in its place in the texel, or is masked
        // away for XRGB.
        _mm256_storeu_si256(o, _mm256_or_si256(_mm256_or_si256(word, _mm256_and_si256(t, keep)), opaqueBits));
    }
    return k;
}

#endif

}  // namespace

// Both rows must hold `width` texels. Any `first` will do, negative or past the end, because only
// the middle pixels are read without columnOf.
void boxGammaRow(const uint8_t* top, const uint8_t* bottom, int64_t first, uint32_t n,
                 int32_t width, bool clamp, RowTexels kind, const uint32_t* words, uint32_t opaque,
                 uint8_t* out) {
    const Words w{words, words + kBoxSums, words + 2 * kBoxSums, kind == RowTexels::Xrgb,
                  opaque | (kind == RowTexels::Xrgb ? 0xFF000000u : 0)};
    // Pixels [inner0, inner1) read columns i and i + 1 themselves.
    const int64_t inner0 = std::clamp<int64_t>(-first, 0, n);
    // One less than the width, since a pixel also reads the column to its right: with width 64,
    // first 60 and n 9 this is 3, and pixel 3, reading columns 63 and 64, is already an edge. The
    // lower bound keeps the range empty, not reversed, when the row starts past the texels: first
    // 70 would give -7.
    const int64_t inner1 = std::clamp<int64_t>(int64_t(width) - 1 - first, inner0, n);
    auto put = [&](int64_t k, uint32_t word) { std::memcpy(out + size_t(k) * 4, &word, 4); };
    // The two columns are addressed separately, so a wrapped pixel can pair the last column with
    // column 0.
    auto edge = [&](int64_t k) {
        const int64_t i = first + k;
        put(k, w.pixel(top, bottom, size_t(columnOf(i, width, clamp)) * 4,
                       size_t(columnOf(i + 1, width, clamp)) * 4));
    };
    for (int64_t k = 0; k < inner0; ++k) edge(k);
    int64_t k = inner0;
#if defined(__SSE2__)
    const GammaRowPath path = gammaRowPath();
    // The Avx512 path uses the AVX2 kernel for box rows too. The check must come first, as that
    // kernel's instructions fault on a processor lacking them.
    if (path == GammaRowPath::Avx2 || path == GammaRowPath::Avx512)
        k = innerAvx2(top, bottom, first, k, inner1, w, out);
    // Takes over where the AVX2 kernel stopped, or does the whole middle on other paths. Of 1279
    // middle pixels AVX2 does 1272, this four more, and the loop below the last three.
    k = innerSse2(top, bottom, first, k, inner1, w, out);
#endif
    for (; k < inner1; ++k) {
        const size_t at = size_t(first + k) * 4;
        put(k, w.pixel(top, bottom, at, at + 4));
    }
    // With an empty middle inner0 equals inner1, so the two edge loops still meet without a gap or
    // an overlap.
    for (k = inner1; k < int64_t(n); ++k) edge(k);
}

void buildDirectGammaWords(const uint32_t* table, std::vector<uint32_t>& words) {
    words.resize(kDirectWords);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t b = 0; b < 256; ++b)
            words[c * 256 + b] = table[c * kGammaTableSize + gammaIndex(b << kGammaFractionBits)];
    // The byte curve lives in the last 64 words of the same vector, so one pointer serves both the
    // word lookups and the byte permutes.
    auto* bytes = reinterpret_cast<uint8_t*>(words.data() + kDirectCurveWords);
    // Blue's words carry the curve's byte in their lowest eight bits, so cutting them to a byte is
    // enough; the one curve holds for the other channels too.
    for (uint32_t b = 0; b < 256; ++b) bytes[b] = uint8_t(words[b]);
}

// Looks at the three word tables only, not the byte curve after them. Byte 5 of red, for instance,
// must give exactly 5 << 16; the first mismatch ends the search.
bool directGammaIdentity(const uint32_t* words) {
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t b = 0; b < 256; ++b)
            if (words[c * 256 + b] != b << (8 * c)) return false;
    return true;
}

// Does no column addressing, so `in` must have n readable texels; with n = 0 nothing is read or
// written.
void identityGammaRow(const uint8_t* in, uint32_t n, RowTexels kind, uint32_t opaque, uint8_t* out) {
    const uint32_t keep = kind == RowTexels::Xrgb ? 0x00FFFFFFu : ~0u;
    opaque |= kind == RowTexels::Xrgb ? 0xFF000000u : 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i keep4 = _mm_set1_epi32(int32_t(keep)), opaque4 = _mm_set1_epi32(int32_t(opaque));
    for (; k + 4 <= n; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(k) * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(k) * 4),
                         _mm_or_si128(_mm_and_si128(t, keep4), opaque4));
    }
#endif
    for (; k < n; ++k) store::storeWord(out + size_t(k) * 4, (loadWord(in + size_t(k) * 4) & keep) | opaque);
}

void directGammaRow(const uint8_t* row, int64_t first, uint32_t n, int32_t width, bool clamp,
                    RowTexels kind, const uint32_t* words, uint32_t opaque, uint8_t* out, bool stream) {
    const bool xrgb = kind == RowTexels::Xrgb;
    // XRGB drops the texel's top byte here and gets a full alpha through `opaque`; ARGB keeps the
    // byte as it is.
    const uint32_t alphaKeep = xrgb ? 0 : 0xFF000000u;
    opaque |= xrgb ? 0xFF000000u : 0;
    const uint32_t *blue = words, *green = words + 256, *red = words + 512;
    auto wordOf = [&](uint32_t t) {
        return blue[t & 0xFF] | green[(t >> 8) & 0xFF] | red[(t >> 16) & 0xFF] | (t & alphaKeep) | opaque;
    };
    // Pixels [inner0, inner1) read columns inside the row.
    int64_t inner0 = std::clamp<int64_t>(-first, 0, n);
    // Unlike a box row, the last column belongs to the middle, as nothing is read to its right:
    // width 9, first -20 and n 41 give pixels 20 to 28.
    const int64_t inner1 = std::clamp<int64_t>(int64_t(width) - first, inner0, n);
    auto put = [&](int64_t k, uint32_t word) { std::memcpy(out + size_t(k) * 4, &word, 4); };
    auto edge = [&](int64_t k) {
        put(k, wordOf(loadWord(row + size_t(columnOf(first + k, width, clamp)) * 4)));
    };
    for (int64_t k = 0; k < inner0; ++k) edge(k);
    const uint8_t* in = row + size_t(first + inner0) * 4;
    uint8_t* o = out + size_t(inner0) * 4;
#if defined(__SSE2__)
    const GammaRowPath path = gammaRowPath();
    if (path == GammaRowPath::Avx512) {
        // This kernel takes the whole middle and is the only one given `stream`; on the other
        // paths the flag has no effect.
        mapTexelBytes(in, uint32_t(inner1 - inner0), reinterpret_cast<const uint8_t*>(words + kDirectCurveWords), kind,
                      opaque, reinterpret_cast<uint32_t*>(o), stream);
        in += size_t(inner1 - inner0) * 4;
        o += size_t(inner1 - inner0) * 4;
        // Empties the range, so the texel loop below writes nothing again.
        inner0 = inner1;
    } else if (path == GammaRowPath::Avx2) {
        const uint32_t done = directAvx2(in, uint32_t(inner1 - inner0), words, alphaKeep, opaque, o);
        in += size_t(done) * 4;
        o += size_t(done) * 4;
        // Leaves at most seven pixels for the loop below, with `in` and `o` moved on to match.
        inner0 += done;
    }
#endif
    uint32_t last = ~0u, lastWord = 0;
    // The guard keeps an empty middle from reading a texel that may lie outside the row. Starting
    // from the first real texel also matters: a texel of all ones would otherwise match the
    // initial `last` and be written as 0.
    if (inner1 > inner0) {
        last = loadWord(in);
        lastWord = wordOf(last);
    }
    for (int64_t k = inner0; k < inner1; ++k, in += 4, o += 4) {
        const uint32_t t = loadWord(in);
        if (t != last) {
            last = t;
            lastWord = wordOf(t);
        }
        std::memcpy(o, &lastWord, 4);
    }
    for (int64_t k = inner1; k < int64_t(n); ++k) edge(k);
}

}  // namespace gpu::raster
