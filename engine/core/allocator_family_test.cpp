// Behaviour shared by the heap, virtual and extended-heap allocators: locking under
// concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/ex_heap_allocator.h"
#include "engine/core/heap_allocator.h"
#include "engine/core/virtual_allocator.h"

namespace {

// Each row pairs a factory with the check for the same class. The check is reached through a
// downcast, so make and verify in one row have to name the same allocator type.
struct Family {
    const char* name;
    std::function<std::unique_ptr<JxAllocator>()> make;
    std::function<bool(JxAllocator&)> verify;
};

// The position in this table is the test parameter, so familyName and the instantiated range have
// to follow its order and length.
const Family kFamilies[] = {
    {"heap",
     [] {
         auto a = std::make_unique<JxHeapAllocator>();
         a->init("heap", 0, 1 << 20, kJxAllocLockAlways);
         return std::unique_ptr<JxAllocator>(std::move(a));
     },
     [](JxAllocator& a) { return static_cast<JxHeapAllocator&>(a).verify(); }},
    {"virtual",
     [] {
         auto a = std::make_unique<JxVirtualAllocator>();
         a->init("virtual", 0, 1 << 20, kJxAllocLockAlways);
         return std::unique_ptr<JxAllocator>(std::move(a));
     },
     [](JxAllocator& a) { return static_cast<JxVirtualAllocator&>(a).verify(); }},
    {"ex-heap",
     [] {
         auto a = std::make_unique<JxExHeapAllocator>();
         a->initWithRegion("ex-heap", 0, 1 << 20, kJxAllocLockAlways, nullptr);
         return std::unique_ptr<JxAllocator>(std::move(a));
     },
     [](JxAllocator& a) { return static_cast<JxExHeapAllocator&>(a).verify(); }},
};

class AllocatorFamilyTest : public ::testing::TestWithParam<size_t> {};

// Four threads share one allocator and each fills its blocks with its own number, 1 to 4. If two
// threads were handed overlapping memory, one would find the other's byte and count it as damage.
TEST_P(AllocatorFamilyTest, ConcurrentUseWithTheLockFlagStaysConsistent) {
    const Family& family = kFamilies[GetParam()];
    std::unique_ptr<JxAllocator> a = family.make();
    // A baseline, so the last check asks that every block came back, not that the figure is zero.
    const uint32_t start = a->getUsedSize();
    std::vector<std::thread> threads;
    std::atomic<int> damaged{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&a, &damaged, t] {
            // Fixed seeds repeat each thread's own sequence of requests, while the interleaving of
            // the threads still varies.
            std::mt19937 rng(t + 1);
            std::vector<std::pair<uint8_t*, size_t>> mine;
            for (int i = 0; i < 3000; ++i) {
                if (mine.empty() || rng() % 2) {
                    const size_t size = 1 + rng() % 400;
                    auto* p = static_cast<uint8_t*>(a->allocate(size, 16));
                    // A refused request is passed over, so running out of room does not fail the
                    // test.
                    if (!p) continue;
                    std::memset(p, t + 1, size);
                    mine.emplace_back(p, size);
                } else {
                    auto [p, size] = mine.back();
                    mine.pop_back();
                    for (size_t k = 0; k < size; ++k)
                        if (p[k] != t + 1) ++damaged;
                    a->free(p);
                }
            }
            for (auto [p, size] : mine) a->free(p);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(a->getUsedSize(), start);
    EXPECT_TRUE(family.verify(*a));
}

// gtest accepts only letters, digits and underscores in these names, so "ex-heap" from the table
// cannot be used.
std::string familyName(const ::testing::TestParamInfo<size_t>& info) {
    const char* const names[] = {"Heap", "Virtual", "ExHeap"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Allocators, AllocatorFamilyTest, ::testing::Range<size_t>(0, 3),
                         familyName);

}  // namespace
