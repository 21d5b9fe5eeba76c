// A span's live and killed flags sixteen bytes at a time (store::sumFlags, zeroFlags,
// keepUnkilledFlags) against the byte loops they stand for: every length up to a few groups past
// the sixteen-byte steps and a long span, flags of 0 and 1 and bytes other than those (a program
// or test may kill with any nonzero byte), in place and apart, and the bytes past the span left
// as they were.
#include "os/gpu/gpu_raster_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace span_flags_test {

namespace store = gpu::raster::store;

constexpr uint32_t kGuard = 24;  // bytes past the span, which no helper may touch
constexpr uint8_t kGuardByte = 0xA5;

// The lengths: each up to four sixteen-byte groups and their tails, then long spans.
std::vector<uint32_t> lengths() {
    std::vector<uint32_t> n;
    for (uint32_t k = 0; k <= 70; ++k) n.push_back(k);
    for (const uint32_t k : {127u, 128u, 129u, 1023u, 1280u, 2047u}) n.push_back(k);
    return n;
}

enum class Bytes { ZeroOne, Any, AllZero, AllOne };

std::vector<uint8_t> flags(uint32_t n, Bytes kind, std::mt19937& rng) {
    std::vector<uint8_t> v(n + kGuard, kGuardByte);
    for (uint32_t i = 0; i < n; ++i) {
        switch (kind) {
            case Bytes::ZeroOne: v[i] = uint8_t(rng() & 1u); break;
            // A third zeros, the rest any byte (1, 2, 0x80, 0xFF among them).
            case Bytes::Any: v[i] = rng() % 3 == 0 ? 0 : uint8_t(1 + rng() % 255); break;
            case Bytes::AllZero: v[i] = 0; break;
            case Bytes::AllOne: v[i] = 1; break;
        }
    }
    return v;
}

constexpr Bytes kKinds[] = {Bytes::ZeroOne, Bytes::Any, Bytes::AllZero, Bytes::AllOne};

void expectGuard(const std::vector<uint8_t>& v, uint32_t n) {
    for (uint32_t i = n; i < n + kGuard; ++i) ASSERT_EQ(v[i], kGuardByte) << "byte " << i << " past a span of " << n;
}

TEST(SpanFlags, SumIsTheByteLoopsSum) {
    std::mt19937 rng(11);
    for (const Bytes kind : kKinds)
        for (const uint32_t n : lengths()) {
            const std::vector<uint8_t> live = flags(n, kind, rng);
            uint32_t expected = 0;
            for (uint32_t i = 0; i < n; ++i) expected += live[i];
            EXPECT_EQ(store::sumFlags(live.data(), n), expected) << "n " << n << " kind " << int(kind);
        }
}

TEST(SpanFlags, ZeroFlagsAreTheByteLoopsApartAndInPlace) {
    std::mt19937 rng(12);
    for (const Bytes kind : kKinds)
        for (const uint32_t n : lengths()) {
            const std::vector<uint8_t> in = flags(n, kind, rng);
            std::vector<uint8_t> expected(n + kGuard, kGuardByte);
            uint32_t ones = 0;
            for (uint32_t i = 0; i < n; ++i) {
                expected[i] = in[i] ? 0 : 1;
                ones += expected[i];
            }
            std::vector<uint8_t> out(n + kGuard, kGuardByte);
            EXPECT_EQ(store::zeroFlags(out.data(), in.data(), n), ones) << "n " << n << " kind " << int(kind);
            EXPECT_EQ(out, expected) << "n " << n << " kind " << int(kind);
            std::vector<uint8_t> same = in;
            EXPECT_EQ(store::zeroFlags(same.data(), same.data(), n), ones) << "in place, n " << n;
            EXPECT_EQ(same, expected) << "in place, n " << n << " kind " << int(kind);
            expectGuard(out, n);
        }
}

TEST(SpanFlags, KeepUnkilledIsTheByteLoopOfBothFlags) {
    std::mt19937 rng(13);
    for (const Bytes liveKind : kKinds)
        for (const Bytes killedKind : kKinds)
            for (const uint32_t n : lengths()) {
                std::vector<uint8_t> live = flags(n, liveKind, rng);
                const std::vector<uint8_t> killed = flags(n, killedKind, rng);
                std::vector<uint8_t> expected = live;
                uint32_t ones = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    expected[i] = live[i] && !killed[i] ? 1 : 0;
                    ones += expected[i];
                }
                EXPECT_EQ(store::keepUnkilledFlags(live.data(), killed.data(), n), ones)
                    << "n " << n << " kinds " << int(liveKind) << " " << int(killedKind);
                EXPECT_EQ(live, expected) << "n " << n << " kinds " << int(liveKind) << " " << int(killedKind);
                expectGuard(live, n);
            }
}

}  // namespace span_flags_test
