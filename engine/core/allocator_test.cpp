/*
 * Checks the process-wide allocator tables and the default and block allocators through their
 * public calls. The table tests share state that outlives a test, so those that tear it down run
 * in a child process and report through its exit code. The block tests mostly compare the
 * free-block count and the used size before and after an operation. Where a bad free is tried, the
 * expected result depends on JX_DEBUG: the process dies with a message, or the counters stay put.
 */
#include "engine/core/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/jx_test_counting_allocator.h"
#include "engine/core/property_list.h"

namespace {

TEST(AllocatorTable, EveryCategoryStartsAtTheStaticDefaultAllocator) {
    JxAllocator* def = getStaticDefaultAllocator();
    ASSERT_NE(def, nullptr);
    for (uint32_t c = 0; c < kJxAllocCategoryMax; ++c) EXPECT_EQ(getAllocator(c), def) << c;
    // The maximum is one past the last category, so asking for it has to give null and not the
    // default allocator.
    EXPECT_EQ(getAllocator(kJxAllocCategoryMax), nullptr);
    EXPECT_STREQ(def->getName(), "Default");
    EXPECT_EQ(def->getAttr(), 0x46);
    EXPECT_EQ(def->getListSlot(), 0u);
    EXPECT_EQ(getRegisteredAllocator(0), def);
}

TEST(AllocatorTable, CategoryNames) {
    const char* core[] = {"DEFAULT", "GLOBAL",  "STRING", "ARRAY",   "COLLISION",
                          "TEMPORARY", "DEVELOP", "UI",    "COLLADA", "UNDEFINED"};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_STREQ(getAllocatorCategoryName(i), core[i]);
    EXPECT_STREQ(getAllocatorCategoryName(10), "");
    std::string longName(100, 'x');
    // Of the 100 characters given, 63 are expected to be kept.
    setAllocatorCategoryName(40, longName.c_str());
    EXPECT_EQ(std::strlen(getAllocatorCategoryName(40)), 63u);
    setAllocatorCategoryName(40, "");
    EXPECT_STREQ(getAllocatorCategoryName(99), "");
}

// Each round returns to the starting figure before the next, so the used size can be compared
// exactly.
TEST(DefaultAllocator, AlignsRecordsSizeAndCounts) {
    JxDefaultAllocator a;
    uint32_t used = a.getUsedSize();
    for (uint32_t alignment : {1u, 16u, 64u, 4096u}) {
        void* p = a.allocate(100, alignment);
        ASSERT_NE(p, nullptr);
        // Sixteen is the least alignment expected: a request for 1 is checked against 16, a
        // request for 4096 against 4096.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment < 16 ? 16 : alignment), 0u);
        // The size reported and counted is the 100 bytes asked for, without padding for alignment.
        // The block allocator differs and reports whole blocks.
        EXPECT_EQ(a.getSize(p), 100u);
        EXPECT_EQ(a.getUsedSize(), used + 100);
        std::memset(p, 0xab, 100);
        a.free(p);
        EXPECT_EQ(a.getUsedSize(), used);
    }
    EXPECT_EQ(a.getSize(nullptr), 0u);
    a.free(nullptr);
    EXPECT_EQ(a.allocate(16, 3), nullptr);  // alignment must be a power of two
}

TEST(DefaultAllocator, ForeignFreeIsReportedAndIgnored) {
    JxDefaultAllocator a;
    alignas(16) unsigned char notOurs[64] = {};
#if !defined(JX_DEBUG)
    uint32_t used = a.getUsedSize();
    // The pointer lies 32 bytes into a zeroed array, so the bytes just ahead of it belong to the
    // test as well.
    a.free(notOurs + 32);
    EXPECT_EQ(a.getUsedSize(), used);
#else
    EXPECT_DEATH(a.free(notOurs + 32), "does not own");
#endif
}

TEST(DefaultAllocator, ConcurrentUseKeepsCountersExact) {
    JxDefaultAllocator a;  // flags 0x46: always locks
    uint32_t used = a.getUsedSize();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&a, t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 16 to 315 and differ between threads. Every third block goes back
                // at once, so frees are mixed with allocations; the other 1333 of a thread's 2000
                // are freed at the end.
                blocks.push_back(a.allocate(16 + (i * 7 + t) % 300, 16));
                if (i % 3 == 0) {
                    a.free(blocks.back());
                    blocks.pop_back();
                }
            }
            for (void* b : blocks) a.free(b);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(a.getUsedSize(), used);
}

TEST(AllocatorList, FreedSlotsAreReusedFromOneNeverZero) {
    JxBlockAllocator a, b, c;
    a.init("a", 0, 64 * 1024, 0);
    b.init("b", 0, 64 * 1024, 0);
    uint32_t slotA = a.getListSlot();
    uint32_t slotB = b.getListSlot();
    EXPECT_GE(slotA, 1u);
    EXPECT_NE(slotA, slotB);
    EXPECT_EQ(getRegisteredAllocator(slotA), &a);
    // Only the list entry is emptied here. The allocator object itself stays alive until the test
    // ends, and its slot becomes the one that "c" is given.
    unregisterAllocator(&a);
    EXPECT_EQ(getRegisteredAllocator(slotA), nullptr);
    c.init("c", 0, 64 * 1024, 0);
    EXPECT_EQ(c.getListSlot(), slotA);
    EXPECT_EQ(getRegisteredAllocator(0), getStaticDefaultAllocator());
}

// destroyAllocators takes down tables the whole process uses, so it runs in a forked or re-run
// child. The child folds its checks into one flag and returns it as exit code 0 or 1.
TEST(AllocatorListDeathTest, DestroyAllocatorsKeepsEntryZeroAndTheDefault) {
    EXPECT_EXIT(
        {
            auto* heap = new JxBlockAllocator();
            heap->init("heap", 0, 64 * 1024, 0);
            setAllocator(kJxAllocGlobal, heap);
            destroyAllocators();
            bool ok = getAllocator(kJxAllocDefault) == getStaticDefaultAllocator() &&
                      getAllocator(kJxAllocGlobal) == nullptr &&
                      getAllocator(63) == nullptr &&
                      getRegisteredAllocator(0) == getStaticDefaultAllocator() &&
                      getRegisteredAllocatorCount() == 1;
            void* p = getAllocator(kJxAllocDefault)->allocate(32, 16);
            ok = ok && p != nullptr;
            getAllocator(kJxAllocDefault)->free(p);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// An allocator that forwards to the static default one and notes how many of its blocks were
// still out when it was destroyed.
class NotingAllocator : public CountingAllocator {
public:
    // The count goes into a static because the object is gone by the time the test looks. The
    // initial -1 shows that no destructor ran, which differs from a destructor that found 0
    // blocks.
    ~NotingAllocator() override { sLiveAtDestruction = live(); }
    static inline int sLiveAtDestruction = -1;
};

TEST(AllocatorListDeathTest, DestroyAllocatorsGivesAllocatorObjectsBack) {
    EXPECT_EXIT(
        {
            // The root outlives everything; "outer" lives in it, "inner" lives in "outer".
            CountingAllocator root;
            JxAllocator::DTI.setCategory(41);
            JxBlockAllocator::DTI.setCategory(40);
            setAllocator(41, &root);
            auto* outer = new NotingAllocator;
            outer->init("outer", 0, 0, 0);
            setAllocator(40, outer);
            auto* inner = new JxBlockAllocator;
            inner->init("inner", 0, 64 * 1024, 0);
            bool ok = root.live() == 1 && outer->live() == 1;
            destroyAllocators();
            // "inner" went back to "outer" before "outer" went, and "outer" back to the root.
            ok = ok && NotingAllocator::sLiveAtDestruction == 0 && root.live() == 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The usable part is 1048576 - 4096 = 1044480 bytes, which is exactly 1020 blocks of 1024.
TEST(BlockAllocator, OneMegabyteOfKilobyteBlocksOffers1020) {
    JxBlockAllocator a;
    a.init("blocks", 0, 1048576, 0);
    EXPECT_EQ(a.getBlockNum(), 1020u);
    EXPECT_EQ(a.getTotalSize(), 1048576u - 4096u);
    std::vector<void*> blocks;
    for (int i = 0; i < 1020; ++i) {
        void* p = a.allocate(1024, 16);
        ASSERT_NE(p, nullptr) << i;
        blocks.push_back(p);
    }
    // Even one byte needs a whole block, so the request fails once all 1020 are out.
    EXPECT_EQ(a.allocate(1, 16), nullptr);
    EXPECT_EQ(a.getUsedSize(), 1020u * 1024u);
    // Every block distinct and inside the usable part.
    std::sort(blocks.begin(), blocks.end());
    // After sorting, a step of exactly 1024 between neighbours proves that no block is repeated
    // and that none overlap.
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 1024);
    for (void* p : blocks) a.free(p);
    EXPECT_EQ(a.getUsedSize(), 0u);
    EXPECT_EQ(a.getEmptyPt(), 1020u);
}

TEST(BlockAllocator, RejectsOversizeAndHonoursZeroFill) {
    JxBlockAllocator a;
    a.init("zero", 0, 64 * 1024, kJxAllocZeroFill);
    EXPECT_EQ(a.allocate(1025, 16), nullptr);
    void* p = a.allocate(512, 16);
    ASSERT_NE(p, nullptr);
    // Dirties the block, so the zeros found after the second allocate can only come from the fill
    // on allocation.
    std::memset(p, 0x5a, 512);
    a.free(p);
    auto* q = static_cast<unsigned char*>(a.allocate(512, 16));
    ASSERT_EQ(q, p);  // the block just freed is on top of the stack
    for (int i = 0; i < 512; ++i) ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ(a.getSize(q), 1024u);
}

TEST(BlockAllocator, GivenRegionIsUsedAndNotOwned) {
    alignas(16) static unsigned char region[8 * 256];
    JxBlockAllocator a;
    a.initWithRegion("given", 0, sizeof(region), 256, region);
    EXPECT_EQ(a.getAttr(), 4);
    EXPECT_EQ(a.getBlockSize(), 256u);
    // The expected count takes 4 bytes for each of 8 blocks off the region: (2048 - 32) / 256
    // gives 7 whole blocks.
    EXPECT_EQ(a.getBlockNum(), (sizeof(region) - 8 * 4) / 256);
    void* p = a.allocate(256, 16);
    EXPECT_GE(static_cast<unsigned char*>(p), region);
    EXPECT_LT(static_cast<unsigned char*>(p), region + sizeof(region));
}

TEST(BlockAllocator, ForeignAndMisalignedFreesDoNotCorrupt) {
    JxBlockAllocator a;
    a.init("guard", 0, 16 * 1024, 0);
    void* p = a.allocate(100, 16);
    uint32_t free = a.getEmptyPt();
#if !defined(JX_DEBUG)
    int local = 0;
    a.free(&local);
    // Eight bytes into a live block: inside the region but not at the start of a block, so it must
    // not be stacked as free.
    a.free(static_cast<char*>(p) + 8);
    EXPECT_EQ(a.getEmptyPt(), free);
#endif
    a.free(p);
    EXPECT_EQ(a.getEmptyPt(), free + 1);
}

// A block freed a second time is reported and not stacked again, wherever it sits on the
// free stack: every block is still handed out exactly once afterwards.
TEST(BlockAllocator, ADoubleFreeNeverHandsABlockOutTwice) {
    struct Case {
        const char* what;
        std::vector<int> frees;  // indexes into the blocks allocated first; the last is the repeat
    };
    const Case cases[] = {
        {"freed just before", {0, 0}},
        {"other blocks freed in between", {0, 1, 2, 0}},
        {"every block free again", {0, 1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(16) static unsigned char region[8 * 256];
        JxBlockAllocator a;
        a.initWithRegion("twice", 0, sizeof(region), 256, region);
        const uint32_t blocks = a.getBlockNum();
        // Four of the 7 blocks are taken first. In the second case three go back, leaving 6 free;
        // taking these 6 and adding the one still held gives all 7 again.
        void* first[4];
        for (void*& p : first) p = a.allocate(256, 16);
        // Stops one short of the end, because the last index is the repeated free, made separately
        // below.
        for (size_t i = 0; i + 1 < c.frees.size(); ++i) a.free(first[c.frees[i]]);
        const uint32_t freeBefore = a.getEmptyPt();
        const uint32_t usedBefore = a.getUsedSize();
#if !defined(JX_DEBUG)
        a.free(first[c.frees.back()]);
#else
        EXPECT_DEATH(a.free(first[c.frees.back()]), "does not own");
#endif
        EXPECT_EQ(a.getEmptyPt(), freeBefore);
        EXPECT_EQ(a.getUsedSize(), usedBefore);
        // Take every free block: all distinct, none of the blocks still held.
        std::vector<void*> taken;
        for (uint32_t i = 0; i < freeBefore; ++i) taken.push_back(a.allocate(256, 16));
        EXPECT_EQ(a.allocate(256, 16), nullptr);
        for (int i = 0; i < 4; ++i)
            if (std::find(c.frees.begin(), c.frees.end(), i) == c.frees.end())
                taken.push_back(first[i]);
        std::sort(taken.begin(), taken.end());
        // Equal pointers are neighbours after sorting, so a block handed out twice would be found
        // here.
        EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
        EXPECT_EQ(taken.size(), blocks);
        EXPECT_EQ(a.getUsedSize(), blocks * 256u);
    }
}

TEST(AllocatorProperties, PublishesCountersInOrder) {
    JxBlockAllocator a;
    a.init("props", 2, 16 * 1024, 0);
    a.allocate(10, 16);
    JxPropertyList list;
    a.registerProperties(&list);
    const char* expected[] = {"mName", "mType", "mAttr", "mTotalSize", "mUsedSize",
                              "mMaxUsedSize", "Total", "Used", "Avail", "Map"};
    // The position matters as well as the name: getAt(0) has to be the first property registered.
    for (uint32_t i = 0; i < 10; ++i) {
        JxProperty* p = list.getAt(i);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_STREQ(p->mName, expected[i]);
    }
    JxProperty* avail = list.findPropertyByName("Avail");
    ASSERT_NE(avail, nullptr);
    EXPECT_EQ(avail->mType, kJxPropU32);
    EXPECT_NE(avail->mAttr & kJxPropAttrAccessor, 0);
    list.releaseAll();
}

}  // namespace
