/*
 * Checks that the counters rise by one per operator new and that a thread's count ignores the
 * others. Both tests compare readings taken before and after, so allocations made earlier by the
 * test framework don't matter.
 */
#include "os/memory/heap_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// Stricter than the default alignment of new on common platforms, so make_unique goes through the
// align_val_t form.
struct alignas(64) Wide {
    uint8_t bytes[64];
};

TEST(HeapCount, EveryFormOfNewIsCountedOnceAndAlignedAsAsked) {
    if (!os::heapAllocationsCounted()) GTEST_SKIP() << "this build keeps the sanitizer's allocator";
    uint64_t before = os::heapAllocations();
    auto one = std::make_unique<int>(5);
    EXPECT_EQ(os::heapAllocations(), before + 1);
    before = os::heapAllocations();
    auto many = std::make_unique<int[]>(100);
    EXPECT_EQ(os::heapAllocations(), before + 1);
    before = os::heapAllocations();
    auto wide = std::make_unique<Wide>();
    EXPECT_EQ(os::heapAllocations(), before + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
    before = os::heapAllocations();
    int* quiet = new (std::nothrow) int(7);
    ASSERT_NE(quiet, nullptr);
    delete quiet;
    // Read after the delete, so this also shows that freeing leaves the count alone.
    EXPECT_EQ(os::heapAllocations(), before + 1);
    // A vector that keeps its capacity allocates no more.
    std::vector<int> kept;
    kept.reserve(64);
    before = os::heapAllocations();
    for (int i = 0; i < 64; ++i) kept.push_back(i);
    kept.clear();
    for (int i = 0; i < 64; ++i) kept.push_back(i);
    EXPECT_EQ(os::heapAllocations(), before);
}

TEST(HeapCount, AThreadsOwnCountLeavesOutOtherThreads) {
    if (!os::heapAllocationsCounted()) GTEST_SKIP() << "this build keeps the sanitizer's allocator";
    // Holds the other thread back until the readings below are taken; otherwise its two
    // allocations could already be part of them.
    std::atomic<bool> go{false};
    uint64_t theirs = 0;
    std::thread other([&] {
        while (!go.load()) std::this_thread::yield();
        const uint64_t before = os::threadHeapAllocations();
        auto a = std::make_unique<int>(1);
        auto b = std::make_unique<int>(2);
        theirs = os::threadHeapAllocations() - before;
    });
    // Taken once the thread exists: its start allocated on this thread.
    const uint64_t mine = os::threadHeapAllocations(), all = os::heapAllocations();
    go = true;
    // After the join, theirs can be read without a race.
    other.join();
    EXPECT_EQ(theirs, 2u);
    EXPECT_EQ(os::threadHeapAllocations(), mine);
    // At least, not exactly: the process-wide count includes whatever else allocates meanwhile.
    EXPECT_GE(os::heapAllocations() - all, 2u);
    auto here = std::make_unique<int>(3);
    EXPECT_EQ(os::threadHeapAllocations(), mine + 1);
}

}  // namespace
