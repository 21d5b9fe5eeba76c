// Row writes of A8R8G8B8 and X8R8G8B8 targets in lanes against the single-pixel writes they
// stand for: the plain store eight pixels at a time, and the groups the blends leave without
// converting the target (additive sources all zero, source-over groups all kept and pairs all
// covered), with the rounding edges, out-of-range, NaN and infinite colours, every live pattern,
// partial groups and guard bytes past the row.
#if defined(__SSE2__)
#include "os/gpu/gpu_raster_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace store_rows_test {

namespace store = gpu::raster::store;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Channel values of every kind the writes must round alike.
constexpr float kSpecial[] = {kNan,   -kNan,       kInf,          -kInf,          -0.0f,          0.0f,
                              -1e-30f, 1.0f,       1.0000001f,    0.99999994f,    0.5f / 255.0f,  127.5f / 255.0f,
                              254.5f / 255.0f, 3.0f, -2.0f,       1e-45f};

float anyChannel(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    const uint32_t pick = random() % 4;
    return pick == 0 ? kSpecial[random() % std::size(kSpecial)] : pick == 1 ? float(random() % 256) / 255.0f : unit(random);
}

// Live bytes: round 0 every pixel, round 1 none, later ones at random (any non-zero byte is live).
std::vector<uint8_t> liveBytes(std::mt19937& random, uint32_t n, int round) {
    std::vector<uint8_t> live(n + 8);
    for (uint8_t& l : live) l = round == 0 ? 1 : round == 1 ? 0 : uint8_t(random() % 3 == 0 ? 0 : 1 + random() % 2);
    return live;
}

// The eight-pixel store writes each live pixel as storeArgb writes its clamped colour, leaves
// pixels not live and the bytes past the row as they were.
TEST(StoreRows, EightPixelStoreWritesTheWordsOfTheSinglePixelStore) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 random(23);
    for (const bool opaque : {false, true})
        for (uint32_t n = 0; n <= 27; ++n)
            for (int round = 0; round < 30; ++round) {
                std::vector<float> colours(size_t(n) * 4 + 32);
                for (float& c : colours) c = anyChannel(random);
                const std::vector<uint8_t> live = liveBytes(random, n, round);
                std::vector<uint8_t> row(size_t(n) * 4 + 32);
                for (uint8_t& b : row) b = uint8_t(random());
                std::vector<uint8_t> expected = row;
                const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                const __m128i alpha = _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
                for (uint32_t i = 0; i < n; ++i)
                    if (live[i])
                        store::storeArgb(store::clampUnit(_mm_loadu_ps(in[i])), alpha, expected.data() + size_t(i) * 4);
                ASSERT_EQ(store::storeArgbRowAvx2(in, live.data(), n, row.data(), opaque), n);
                ASSERT_EQ(row, expected) << "n " << n << ", round " << round << (opaque ? ", opaque" : "");
            }
}

// Every byte value in every channel through the eight-pixel store: colours on both sides of each
// byte's rounding edge.
TEST(StoreRows, EightPixelStoreRoundsEveryByteEdgeAsTheSinglePixelStore) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    constexpr uint32_t n = 256;
    for (const float edge : {-1e-6f, -1e-7f, 0.0f, 1e-7f, 1e-6f})
        for (const bool opaque : {false, true}) {
            std::vector<float> colours(size_t(n) * 4);
            for (uint32_t k = 0; k < n; ++k)
                for (uint32_t c = 0; c < 4; ++c)
                    colours[size_t(k) * 4 + c] = (float((k + 64 * c) % 256) + 0.5f) / 255.0f + edge;
            std::vector<uint8_t> live(n, 1), row(size_t(n) * 4, 0x5A), expected = row;
            const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
            const __m128i alpha = _mm_set1_epi32(opaque ? int32_t(0xFF000000u) : 0);
            for (uint32_t i = 0; i < n; ++i)
                store::storeArgb(store::clampUnit(_mm_loadu_ps(in[i])), alpha, expected.data() + size_t(i) * 4);
            ASSERT_EQ(store::storeArgbRowAvx2(in, live.data(), n, row.data(), opaque), n);
            ASSERT_EQ(row, expected) << "edge " << edge << (opaque ? ", opaque" : "");
        }
}

// Groups of four pixels of one kind, so that the row writes meet whole groups their shortcuts
// take as well as the groups they blend.
enum class Group {
    Any,         // channels of every kind
    ZeroColour,  // colour channels all zero once clamped (0, -0, below zero, NaN), any alpha
    Kept,        // source alphas all zero once clamped, any colour
    Covered,     // source alphas all one once clamped (1 and above, infinite), any colour
    MixedCover,  // the first pair covered, the second pair any
};

constexpr float kZeroOnceClamped[] = {0.0f, -0.0f, -1e-30f, -1.0f, -kInf, kNan, -kNan};
constexpr float kOneOnceClamped[] = {1.0f, 1.0000001f, 2.0f, kInf};

std::vector<float> groupedColours(std::mt19937& random, uint32_t n, const std::vector<Group>& kinds) {
    std::vector<float> colours(size_t(n) * 4 + 32);
    for (uint32_t k = 0; k < n + 8; ++k) {
        const Group g = kinds[(k / 4) % kinds.size()];
        float* c = colours.data() + size_t(k) * 4;
        for (uint32_t j = 0; j < 4; ++j) c[j] = anyChannel(random);
        const auto zero = [&] { return kZeroOnceClamped[random() % std::size(kZeroOnceClamped)]; };
        const auto one = [&] { return kOneOnceClamped[random() % std::size(kOneOnceClamped)]; };
        if (g == Group::ZeroColour)
            for (uint32_t j = 0; j < 3; ++j) c[j] = zero();
        if (g == Group::Kept) c[3] = zero();
        if (g == Group::Covered || (g == Group::MixedCover && k % 4 < 2)) c[3] = one();
    }
    return colours;
}

const std::vector<std::vector<Group>> kGroupings = {
    {Group::ZeroColour},
    {Group::Kept},
    {Group::Covered},
    {Group::MixedCover},
    {Group::ZeroColour, Group::Any, Group::Kept, Group::Covered},
    {Group::Covered, Group::Kept, Group::MixedCover, Group::ZeroColour, Group::Any},
};

// The sum blend (one plus one, the target's alpha kept) over groups whose colours are all zero:
// every target byte comes back as it was (opaque: alpha 255), as the single-pixel write leaves it.
TEST(StoreRows, SumRowLeavesTargetsOfZeroColoursAsTheSinglePixelWrite) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 random(29);
    for (const bool opaque : {false, true})
        for (size_t grouping = 0; grouping < kGroupings.size(); ++grouping)
            for (uint32_t n : {1u, 3u, 4u, 5u, 8u, 13u, 64u, 67u})
                for (int round = 0; round < 12; ++round) {
                    const std::vector<float> colours = groupedColours(random, n, kGroupings[grouping]);
                    const std::vector<uint8_t> live = liveBytes(random, n, round);
                    // Rounds 0 and 1 walk every byte through every channel; later ones at random.
                    std::vector<uint8_t> row(size_t(n) * 4 + 32);
                    for (size_t b = 0; b < row.size(); ++b)
                        row[b] = round < 2 ? uint8_t(b * 67 + round * 131) : uint8_t(random());
                    std::vector<uint8_t> expected = row;
                    const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                    for (uint32_t i = 0; i < n; ++i)
                        if (live[i]) store::sumArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque);
                    ASSERT_EQ(store::sumArgbRowAvx2(in, live.data(), n, row.data(), opaque), n);
                    ASSERT_EQ(row, expected) << "grouping " << grouping << ", n " << n << ", round " << round
                                             << (opaque ? ", opaque" : "");
                }
}

// Channel values whose byte c x 255 + 0.5 lies on or next to a whole number (the sum blend
// converts the target for them), and ones well inside a byte (it adds bytes for them).
std::vector<float> roundingEdgeChannels() {
    std::vector<float> edges = {0.5f, 1.0f};
    for (int k = 0; k < 255; ++k) {
        float up = (float(k) + 0.5f) / 255.0f, down = up;
        edges.push_back(up);
        for (int step = 0; step < 3; ++step) {
            up = std::nextafter(up, 2.0f);
            down = std::nextafter(down, -1.0f);
            edges.push_back(up);
            edges.push_back(down);
        }
    }
    return edges;
}
std::vector<float> insideByteChannels() {
    std::vector<float> inside = {0.0f, -1.0f, kNan, 3.0f, kInf, 1e-30f};
    for (int k = 0; k <= 255; ++k) inside.push_back(float(k) / 255.0f);
    for (int k = 0; k < 255; ++k) inside.push_back((float(k) + 0.25f) / 255.0f);
    return inside;
}

// The sum blend over colours on and off the bytes' rounding edges, every target byte in every
// channel (sums past 255 among them), groups with an edge value and groups without: the bytes
// of the single-pixel write.
TEST(StoreRows, SumRowAddsTargetBytesAsTheSinglePixelWriteOnAndOffRoundingEdges) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 random(37);
    const std::vector<float> edges = roundingEdgeChannels(), inside = insideByteChannels();
    constexpr uint32_t n = 67;
    for (const bool opaque : {false, true})
        for (int round = 0; round < 256; ++round) {
            std::vector<float> colours(size_t(n) * 4 + 32);
            for (float& c : colours) c = inside[random() % inside.size()];
            // One group in three holds one edge value, in a channel and pixel at random.
            for (uint32_t group = 0; group * 8 < n; ++group)
                if ((group + uint32_t(round)) % 3 == 0) {
                    const uint32_t pixel = std::min(n - 1, group * 8 + uint32_t(random() % 8));
                    colours[size_t(pixel) * 4 + random() % 3] = edges[random() % edges.size()];
                }
            const std::vector<uint8_t> live = liveBytes(random, n, round == 1 ? 2 : round);
            std::vector<uint8_t> row(size_t(n) * 4 + 32);
            for (size_t b = 0; b < row.size(); ++b) row[b] = uint8_t(size_t(round) + b * 67);
            std::vector<uint8_t> expected = row;
            const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
            for (uint32_t i = 0; i < n; ++i)
                if (live[i]) store::sumArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque);
            ASSERT_EQ(store::sumArgbRowAvx2(in, live.data(), n, row.data(), opaque), n);
            ASSERT_EQ(row, expected) << "round " << round << (opaque ? ", opaque" : "");
        }
}

// The source-over blends (alpha by the source alpha, or by one) over groups all kept, all
// covered and half covered: the bytes of the single-pixel write.
TEST(StoreRows, OverRowWritesKeptAndCoveredGroupsAsTheSinglePixelWrite) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 random(31);
    for (const bool opaque : {false, true})
        for (const bool alphaOne : {false, true})
            for (size_t grouping = 0; grouping < kGroupings.size(); ++grouping)
                for (uint32_t n : {1u, 2u, 3u, 4u, 6u, 9u, 64u, 66u})
                    for (int round = 0; round < 12; ++round) {
                        const std::vector<float> colours = groupedColours(random, n, kGroupings[grouping]);
                        const std::vector<uint8_t> live = liveBytes(random, n, round);
                        std::vector<uint8_t> row(size_t(n) * 4 + 32);
                        for (size_t b = 0; b < row.size(); ++b)
                            row[b] = round < 2 ? uint8_t(b * 67 + round * 131) : uint8_t(random());
                        std::vector<uint8_t> expected = row;
                        const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                        for (uint32_t i = 0; i < n; ++i)
                            if (live[i])
                                store::overArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque, alphaOne);
                        ASSERT_EQ(store::overArgbRowAvx2(in, live.data(), n, row.data(), opaque, alphaOne), n);
                        ASSERT_EQ(row, expected) << "grouping " << grouping << ", n " << n << ", round " << round
                                                 << (opaque ? ", opaque" : "") << (alphaOne ? ", alpha one" : "");
                    }
}

// The ramps of a span's depths and perspective weights finished in the lanes (the last
// pixels through a masked write, rampRowRestAvx2): every bit the one-pixel expressions give, for every length
// from none to seventeen and long ones, from any first pixel, for starts and steps large, tiny,
// infinite and NaN; nothing outside first .. last written.
TEST(StoreRows, RampRowFinishedInTheLanesStepsEachPixelAsTheOnePixelExpression) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(41);
    const float special[] = {kNan, kInf, -kInf, -0.0f, 0.0f, 1e-40f, 3.4e38f, 1.0f / 3.0f, -5e-8f, 0.5f};
    std::uniform_real_distribution<float> wide(-2.0f, 2.0f);
    const auto value = [&] { return random() % 4 == 0 ? special[random() % std::size(special)] : wide(random); };
    for (const bool reciprocal : {false, true})
        for (uint32_t length = 0; length <= 40; length += length < 17 ? 1 : 23)
            for (int round = 0; round < 30; ++round) {
                const float a = value(), d = round % 5 == 0 ? -a / float(random() % 40 + 1) : value() / 64.0f;
                const uint32_t first = random() % 20, last = first + length;
                std::vector<float> expected(last + 8, 7.0f), got(last + 8, 7.0f);
                for (uint32_t k = first; k < last; ++k)
                    expected[k] = reciprocal ? 1.0f / (a + d * float(k)) : a + d * float(k);
                store::rampRowRestAvx2(got.data(), store::rampRowAvx2(got.data(), first, last, a, d, reciprocal), last,
                                       a, d, reciprocal);
                // Bits compared, NaN against NaN (which of two NaN operands an operation passes on,
                // and so its sign, is the compiler's choice of operand order).
                for (size_t k = 0; k < got.size(); ++k) {
                    if (std::isnan(got[k]) && std::isnan(expected[k])) continue;
                    ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(expected[k]))
                        << "pixel " << k << ", first " << first << ", length " << length
                        << (reciprocal ? ", reciprocal" : "");
                }
            }
}

// The first float of each group of eight from `first` (a float's bits, counted up) whose fused
// rounding to a byte differs from uint32_t(c x 255 + 0.5f) rounded twice, or 0 when none does
// up to `last`.
__attribute__((target("avx2,fma"))) uint32_t firstUnormByteMismatch(uint32_t first, uint32_t last) {
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint64_t bits = first; bits <= last; bits += 8) {
        // (Past `last` the lanes repeat it.)
        const __m256i lanes = _mm256_min_epu32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(bits)), steps),
                                               _mm256_set1_epi32(int32_t(last)));
        const __m256 c = _mm256_castsi256_ps(lanes);
        alignas(32) float cs[8];
        alignas(32) uint32_t got[8];
        _mm256_store_ps(cs, c);
        _mm256_store_si256(reinterpret_cast<__m256i*>(got), store::unormByte8(c));
        for (int k = 0; k < 8; ++k)
            if (got[k] != uint32_t(cs[k] * 255.0f + 0.5f)) return std::bit_cast<uint32_t>(cs[k]);
    }
    return 0;
}

// The byte rounding of the row writes by one fused multiply-add gives the whole number the
// product-then-sum rounding gives, for every float from 0 to 1 (the only values it is given:
// the writes clamp first). The two roundings are not the same function everywhere: far past 1
// they part (16448.75 x 255 + 0.5 rounded once truncates one lower), which the check finds.
TEST(StoreRows, FusedByteRoundingGivesTheTwiceRoundedByteForEveryFloatFromZeroToOne) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    EXPECT_EQ(firstUnormByteMismatch(0, std::bit_cast<uint32_t>(1.0f)), 0u);
    EXPECT_EQ(firstUnormByteMismatch(std::bit_cast<uint32_t>(16448.0f), std::bit_cast<uint32_t>(16449.0f)),
              std::bit_cast<uint32_t>(16448.75f));
}

}  // namespace store_rows_test
#endif
