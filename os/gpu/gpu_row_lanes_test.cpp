// The sum blend's eight-pixel rows where they add bytes without converting the target, at the
// line between the groups they add and the groups they convert (a channel's rounded byte
// t = c x 255 + 0.5 a twelfth bit's step from a whole number), and the check that a row's live
// pixels all cover their target, each against the single-pixel writes and loops they stand for:
// every target byte, NaN, infinite, negative and saturating sources, partial and dead groups,
// live bytes other than 1 and guard bytes past the row.
#if defined(__SSE2__)
#include "os/gpu/gpu_raster_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace row_lanes_test {

namespace store = gpu::raster::store;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Channel values c in 0..1 whose t = c x 255 + 0.5 has a fraction near 2^-12 or 1 - 2^-12 (the
// twelve-bit line the row draws) or near 0 (a byte's rounding edge), a few floats either side of
// each, for every whole part of t.
std::vector<float> lineChannels() {
    std::vector<float> values;
    for (int whole = 0; whole <= 255; ++whole)
        for (const double fraction : {1.0 / 4096.0, 1.0 - 1.0 / 4096.0, 0.0, 2.0 / 4096.0, 1.0 - 2.0 / 4096.0}) {
            const double t = whole + fraction;
            if (t < 0.5 || t > 255.5) continue;
            float up = float((t - 0.5) / 255.0), down = up;
            values.push_back(up);
            for (int step = 0; step < 4; ++step) {
                up = std::nextafter(up, 2.0f);
                down = std::nextafter(down, -1.0f);
                values.push_back(up);
                values.push_back(down);
            }
        }
    return values;
}

// Sources the clamp takes to 0 or 1, and ones past 1 that saturate any target byte.
constexpr float kOutside[] = {kNan, -kNan, kInf, -kInf, -0.0f, -1e-30f, -0.5f, 1.0000001f, 3.0f, 1e30f, 1e-45f};

struct SumCase {
    const char* name;
    uint32_t n;
    int outsideEvery;  // one channel in this many from kOutside (0: none)
    int deadEvery;     // one group of eight in this many with no live pixel (0: none)
};

// The sum row's bytes against store::sumArgb's, pixel by pixel, for random sources from
// `channels` over target bytes that step through every value along the row: pixels not live and
// the bytes past the row as they were.
void checkSumRows(const SumCase& c, const std::vector<float>& channels, uint32_t seed) {
    std::mt19937 random(seed);
    for (const bool opaque : {false, true})
        for (int round = 0; round < 48; ++round) {
            const uint32_t n = c.n;
            std::vector<float> colours(size_t(n) * 4 + 32);
            for (float& v : colours)
                v = c.outsideEvery && random() % uint32_t(c.outsideEvery) == 0
                        ? kOutside[random() % std::size(kOutside)]
                        : channels[random() % channels.size()];
            // Round 0 every pixel live; later rounds bytes 0, 1 and 2 (any byte not 0 is live).
            std::vector<uint8_t> live(n + 8);
            for (size_t k = 0; k < live.size(); ++k) {
                const uint32_t every = uint32_t(c.deadEvery);
                const bool dead = every && (k / 8) % every == uint32_t(round) % every;
                live[k] = dead ? 0 : round == 0 ? 1 : uint8_t(random() % 4 == 0 ? 0 : 1 + random() % 2);
            }
            std::vector<uint8_t> row(size_t(n) * 4 + 32);
            for (size_t b = 0; b < row.size(); ++b) row[b] = uint8_t(b * 67 + size_t(round) * 29);
            std::vector<uint8_t> expected = row;
            const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
            for (uint32_t i = 0; i < n; ++i)
                if (live[i]) store::sumArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque);
            ASSERT_EQ(store::sumArgbRowAvx2(in, live.data(), n, row.data(), opaque), n);
            for (size_t b = 0; b < row.size(); ++b) {
                const float* source = colours.data() + (b / 4) * 4;
                ASSERT_EQ(int(row[b]), int(expected[b]))
                    << "byte " << b << " (pixel " << b / 4 << ", source " << source[0] << ' ' << source[1] << ' '
                    << source[2] << "), round " << round << (opaque ? ", opaque" : "");
            }
        }
}

// The sum row at the line between adding bytes and converting the target: sources a few floats
// either side of t's fraction 2^-12 and 1 - 2^-12 and of its whole numbers, with and without
// sources outside 0..1, in whole, partial and dead groups.
TEST(StoreRowsByLanes, SumRowAtTheTwelveBitLineGivesTheSinglePixelBytes) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    const SumCase cases[] = {
        {"eight", 8, 0, 0},
        {"one", 1, 0, 0},
        {"seven", 7, 0, 0},
        {"long", 259, 0, 0},
        {"long, dead groups", 259, 0, 3},
        {"partial, outside", 13, 5, 0},
        {"long, outside, dead groups", 67, 7, 2},
    };
    const std::vector<float> line = lineChannels();
    uint32_t seed = 61;
    for (const SumCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkSumRows(c, line, ++seed);
    }
}

// Every target byte under every source byte's value and its neighbours in the line's region:
// each of the 256 x 256 sums of a channel (saturating past 255 among them) in each channel.
TEST(StoreRowsByLanes, SumRowAddsEveryTargetByteToEveryLineSourceAsTheSinglePixelWrite) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    const std::vector<float> line = lineChannels();
    for (const bool opaque : {false, true})
        for (uint32_t channel = 0; channel < 3; ++channel)
            for (size_t first = 0; first < line.size(); first += 64) {
                // 64 sources in one channel of 64 pixels, over 256 rows of one target byte each.
                const uint32_t n = 64;
                std::vector<float> colours(size_t(n) * 4, 0.25f);
                for (uint32_t k = 0; k < n; ++k) colours[size_t(k) * 4 + channel] = line[(first + k) % line.size()];
                const std::vector<uint8_t> live(n, 1);
                const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                for (uint32_t byte = 0; byte < 256; ++byte) {
                    std::vector<uint8_t> row(size_t(n) * 4, uint8_t(byte));
                    std::vector<uint8_t> expected = row;
                    for (uint32_t i = 0; i < n; ++i)
                        store::sumArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque);
                    ASSERT_EQ(store::sumArgbRowAvx2(in, live.data(), n, row.data(), opaque), n);
                    ASSERT_EQ(row, expected) << "channel " << channel << ", target byte " << byte << ", sources from "
                                             << first << (opaque ? ", opaque" : "");
                }
            }
}

// The first float c from `first` to `last` (bits counted up) that sumByteSteps8 passes (k % 4096
// neither 0 nor 1) though t = c x 255 + 0.5, rounded once, lies within 2^-12 of a whole number
// or has a whole part other than k / 4096; 0 when none does. `passed`: the floats it passes.
__attribute__((target("avx2,fma"))) uint32_t firstSumStepMismatch(uint32_t first, uint32_t last, uint64_t& passed) {
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 sign = _mm256_set1_ps(-0.0f), margin = _mm256_set1_ps(store::kSumByteMargin);
    passed = 0;
    for (uint64_t bits = first; bits <= last; bits += 8) {
        // (Past `last` the lanes repeat it.)
        const __m256i lanes = _mm256_min_epu32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(bits)), steps),
                                               _mm256_set1_epi32(int32_t(last)));
        const __m256 c = _mm256_castsi256_ps(lanes);
        const __m256i k = store::sumByteSteps8(c);
        const __m256i pass = _mm256_xor_si256(_mm256_cmpeq_epi32(store::sumByteEdges8(k), _mm256_setzero_si256()),
                                              _mm256_set1_epi32(-1));
        const __m256 t = _mm256_fmadd_ps(c, _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f));
        const __m256 distance =
            _mm256_andnot_ps(sign, _mm256_sub_ps(t, _mm256_round_ps(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
        const __m256i wrong = _mm256_or_si256(
            _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(k, 12), _mm256_cvttps_epi32(t)), _mm256_set1_epi32(-1)),
            _mm256_castps_si256(_mm256_cmp_ps(distance, margin, _CMP_LT_OQ)));
        passed += uint32_t(__builtin_popcount(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(pass)))));
        const uint32_t bad = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(pass, wrong))));
        if (bad) return uint32_t(bits) + uint32_t(__builtin_ctz(bad));
    }
    return 0;
}

// The sum row's check of a channel's byte passes only floats whose byte t lies at least 2^-12
// from a whole number, and gives their whole part, for every float from 0 to 1 (the values it
// is given: the row clamps first); it passes nearly all of them.
TEST(StoreRowsByLanes, SumByteCheckPassesOnlyBytesClearOfTheMarginForEveryFloatFromZeroToOne) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    uint64_t passed = 0;
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    EXPECT_EQ(firstSumStepMismatch(0, one, passed), 0u);
    EXPECT_GT(passed, uint64_t(one) / 100 * 99);
}

// Whether a row's live pixels all have source alpha 1 or above, eight at a time, against the
// one-pixel loop: alphas just either side of 1, NaN and infinite, every length to 40, each
// pixel that is not live ignored whatever its alpha, nothing past the row read as live.
TEST(StoreRowsByLanes, CoveredRowCheckAnswersAsTheOnePixelLoop) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(71);
    const float covering[] = {1.0f, 1.0000001f, 2.0f, kInf};
    const float below[] = {0.99999994f, 0.0f, -kInf, kNan, -kNan, 0.5f};
    uint32_t answeredYes = 0, answeredNo = 0;
    for (uint32_t n = 0; n <= 40; ++n)
        for (int round = 0; round < 60; ++round) {
            // Most pixels covering; in most rounds one live pixel at random falls short.
            std::vector<float> colours(size_t(n) * 4 + 32);
            for (float& v : colours) v = covering[random() % std::size(covering)];
            std::vector<uint8_t> live(n + 8, 0);
            for (uint32_t k = 0; k < n; ++k) live[k] = uint8_t(random() % 5 == 0 ? 0 : 1 + random() % 2);
            // Pixels not live, and those past the row, fall short: they must not count.
            for (uint32_t k = 0; k < n + 8; ++k)
                if (!live[k]) colours[size_t(k) * 4 + 3] = below[random() % std::size(below)];
            if (n && round % 3 != 0) {
                const uint32_t k = random() % n;
                colours[size_t(k) * 4 + 3] = below[random() % std::size(below)];
                if (round % 3 == 1) live[k] = 1;
            }
            bool expected = true;
            for (uint32_t i = 0; i < n && expected; ++i) expected = !live[i] || colours[size_t(i) * 4 + 3] >= 1.0f;
            const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
            ASSERT_EQ(store::allLiveCoveredAvx2(in, live.data(), n), expected) << "n " << n << ", round " << round;
            ++(expected ? answeredYes : answeredNo);
        }
    // Both answers were met.
    EXPECT_GT(answeredYes, 100u);
    EXPECT_GT(answeredNo, 100u);
}

// The rows of the masked write and of the larger-of blend against their single-pixel writes
// (store::maskedArgb, store::maxArgb): sources from the rounding edges of every byte and outside
// 0..1 (NaN, infinite, negative, past 1), every write mask, opaque and not, every length to 40
// and a long row, live bytes 0, 1 and 2 with whole groups dead, and each target byte stepping
// along the row: pixels not live and the bytes past the row as they were.
TEST(StoreRowsByLanes, MaskedAndLargerOfRowsGiveTheSinglePixelBytes) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    const std::vector<float> line = lineChannels();
    std::mt19937 random(83);
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.push_back(261);
    uint32_t changedBytes = 0;
    for (const bool larger : {false, true})
        for (uint32_t mask = 0; mask < 16; ++mask)
            for (const bool opaque : {false, true})
                for (const uint32_t n : lengths) {
                    const uint32_t kept = store::keptBytes(mask);
                    std::vector<float> colours(size_t(n) * 4 + 32);
                    for (float& v : colours)
                        v = random() % 6 == 0 ? kOutside[random() % std::size(kOutside)] : line[random() % line.size()];
                    std::vector<uint8_t> live(n + 8);
                    const uint32_t deadGroup = random() % 4;
                    for (size_t k = 0; k < live.size(); ++k)
                        live[k] = (k / 8) % 4 == deadGroup && n > 16 ? 0
                                                                      : uint8_t(random() % 4 == 0 ? 0 : 1 + random() % 2);
                    std::vector<uint8_t> row(size_t(n) * 4 + 32);
                    for (size_t b = 0; b < row.size(); ++b) row[b] = uint8_t(b * 67 + n * 29 + mask);
                    std::vector<uint8_t> expected = row;
                    const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                    for (uint32_t i = 0; i < n; ++i) {
                        if (!live[i]) continue;
                        if (larger)
                            store::maxArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque, kept);
                        else
                            store::maskedArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque, kept);
                    }
                    const uint32_t done = larger ? store::keptArgbRowOf<true>(in, live.data(), n, row.data(), opaque, kept)
                                                 : store::keptArgbRowOf<false>(in, live.data(), n, row.data(), opaque, kept);
                    ASSERT_EQ(done, n);
                    for (size_t b = 0; b < row.size(); ++b) {
                        const float* source = colours.data() + (b / 4) * 4;
                        ASSERT_EQ(int(row[b]), int(expected[b]))
                            << (larger ? "larger of" : "masked") << ", mask " << mask << ", n " << n << ", byte " << b
                            << " (live " << int(b / 4 < live.size() ? live[b / 4] : 0) << ", source " << source[0]
                            << ' ' << source[1] << ' ' << source[2] << ' ' << source[3] << ")"
                            << (opaque ? ", opaque" : "");
                        changedBytes += b < size_t(n) * 4 && expected[b] != uint8_t(b * 67 + n * 29 + mask);
                    }
                }
    // The writes changed the rows (not every source fell on the bytes already there).
    EXPECT_GT(changedBytes, 10000u);
}
}  // namespace row_lanes_test
#endif
