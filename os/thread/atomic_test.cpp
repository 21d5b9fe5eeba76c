/*
 * Checks return values and wrap-around of the atomic operations on one thread, then their
 * behaviour between threads. The typed tests run the same bodies for signed and unsigned 32- and
 * 64-bit integers. Shared counters are plain variables, changed through the atomic calls while the
 * threads run and read directly only after join.
 */
#include "os/thread/atomic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

template <class T>
class AtomicIntegerTest : public ::testing::Test {};

using IntegerTypes = ::testing::Types<int32_t, uint32_t, int64_t, uint64_t>;
TYPED_TEST_SUITE(AtomicIntegerTest, IntegerTypes);

TYPED_TEST(AtomicIntegerTest, ReturnValuesFollowTheInterlockedConventions) {
    using T = TypeParam;
    // A 64-bit integer may have only 4-byte alignment on some 32-bit targets, less than atomic_ref
    // can require.
    alignas(8) T v = 10;
    EXPECT_EQ(os::atomicIncrement(&v), T(11));       // new value
    EXPECT_EQ(os::atomicDecrement(&v), T(10));       // new value
    EXPECT_EQ(os::atomicAdd(&v, 5), T(15));          // new value
    EXPECT_EQ(os::atomicExchangeAdd(&v, 5), T(15));  // previous value
    EXPECT_EQ(v, T(20));
    EXPECT_EQ(os::atomicExchange(&v, 3), T(20));  // previous value
    EXPECT_EQ(v, T(3));
    // (target, desired, expected): no match leaves it, a match swaps; both answer what was there.
    EXPECT_EQ(os::atomicCompareExchange(&v, 99, 4), T(3));
    EXPECT_EQ(v, T(3));
    EXPECT_EQ(os::atomicCompareExchange(&v, 99, 3), T(3));
    EXPECT_EQ(v, T(99));
    os::atomicStore(&v, 42);
    EXPECT_EQ(os::atomicLoad(&v), T(42));
}

TYPED_TEST(AtomicIntegerTest, IncrementAndDecrementWrap) {
    using T = TypeParam;
    alignas(8) T v = std::numeric_limits<T>::max();
    // For int32_t, 2147483647 + 1 gives -2147483648; for uint32_t, 4294967295 + 1 gives 0.
    EXPECT_EQ(os::atomicIncrement(&v), std::numeric_limits<T>::min());
    EXPECT_EQ(os::atomicDecrement(&v), std::numeric_limits<T>::max());
    EXPECT_EQ(os::atomicAdd(&v, 2), T(std::numeric_limits<T>::min() + 1));
}

TYPED_TEST(AtomicIntegerTest, ConcurrentIncrementsAllCount) {
    using T = TypeParam;
    constexpr int kThreads = 4;
    constexpr int kEach = 50000;
    alignas(8) T counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kEach; ++n) os::atomicIncrement(&counter);
        });
    }
    for (auto& t : threads) t.join();
    // 4 * 50000 = 200000 fits every tested type, so a smaller count means lost updates.
    EXPECT_EQ(counter, T(kThreads * kEach));
}

TEST(AtomicTest, IncrementResultsAreUniqueTickets) {
    // The frame-job dispatch takes job n - 1 for each n it gets: every job exactly once.
    constexpr int kThreads = 4;
    constexpr int32_t kJobs = 40000;
    int32_t takeIndex = 0;
    std::vector<std::vector<int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (;;) {
                int32_t n = os::atomicIncrement(&takeIndex);
                // The test uses the returned value, not a fresh read of takeIndex. Each thread
                // overshoots once before it stops, so the index ends at 40000 + 4 = 40004.
                if (n > kJobs) return;
                // No lock is needed: each thread appends only to its own list, and the outer
                // vector was sized before the threads started.
                taken[i].push_back(n - 1);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::vector<int> seen(kJobs, 0);
    for (auto& list : taken) {
        for (int32_t job : list) ++seen[job];
    }
    // A count of 0 would be a skipped job, 2 a job handed out twice.
    for (int32_t job = 0; job < kJobs; ++job) ASSERT_EQ(seen[job], 1) << job;
}

TEST(AtomicTest, PointerExchangeAndCompareExchange) {
    int a = 1, b = 2;
    int* p = &a;
    EXPECT_EQ(os::atomicExchange(&p, &b), &a);
    EXPECT_EQ(p, &b);
    // The target's type alone fixes T, so nullptr converts to int* here.
    EXPECT_EQ(os::atomicCompareExchange(&p, nullptr, &a), &b);  // no match
    EXPECT_EQ(p, &b);
    EXPECT_EQ(os::atomicCompareExchange(&p, nullptr, &b), &b);
    EXPECT_EQ(p, nullptr);
    os::atomicStore(&p, &a);
    EXPECT_EQ(os::atomicLoad(&p), &a);
}

TEST(AtomicTest, FlagsLoadAndStore) {
    bool stop = false;
    uint8_t state = 0;
    std::thread writer([&] {
        // The state goes first: a reader that sees stop set must then also see 2. With the two
        // stores swapped it could still read 0.
        os::atomicStore(&state, uint8_t(2));
        os::atomicStore(&stop, true);
    });
    while (!os::atomicLoad(&stop)) std::this_thread::yield();
    EXPECT_EQ(os::atomicLoad(&state), 2);  // ordered before the flag
    writer.join();
}

}  // namespace
