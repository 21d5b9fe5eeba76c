/*
 * Exercises the heap's splitting, joining, alignment and pool bookkeeping through exact sizes,
 * addresses and counters. Both fixtures set up a fresh heap over 64 KiB for each test and run
 * verify() in TearDown, so damage to the chains shows even where a test looks only at its results.
 * Most tests free their blocks in a chosen order, then check that the used count is back at its
 * starting value or that one block can again fill the region. The last test mixes random calls
 * over several pools and compares them with a shadow model.
 */
#include "engine/core/ex_heap_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/jx_test_shadow_blocks.h"

namespace {

constexpr uint32_t kRegion = 64 * 1024;
// 65536 - 48 = 65488. A single area covers the fresh region and its header takes 48 bytes, so this
// is the largest block the heap can yield.
constexpr uint32_t kArea = kRegion - 48;  // free bytes of the first area

class ExHeapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(heap.initWithRegion("ex", 0, kRegion, 0, nullptr)); }
    void TearDown() override { EXPECT_TRUE(heap.verify()); }

    JxExHeapAllocator heap;
};

TEST_F(ExHeapTest, AreaWith96BytesLeftIsSplitWithLessItIsNot) {
    // 96 bytes left: a new free area with a header and 48 free bytes follows the block.
    char* a = static_cast<char*>(heap.allocate(kArea - 96, 4));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.getSize(a), kArea - 96);
    EXPECT_EQ(heap.getUsedSize(), kArea - 96);
    char* tail = static_cast<char*>(heap.allocate(48, 4));
    ASSERT_NE(tail, nullptr);
    // The tail's data lies past a's bytes and one 48-byte header. Header and 48 data bytes use up
    // the 96 that were left, so the next request finds nothing.
    EXPECT_EQ(tail, a + kArea - 96 + 48);
    EXPECT_EQ(heap.allocate(4, 4), nullptr);
    ASSERT_TRUE(heap.verify());
    heap.free(a);
    heap.free(tail);
    // 95 asked rounds to 92 left (sizes are multiples of 4): the block takes the whole area.
    char* b = static_cast<char*>(heap.allocate(kArea - 95, 4));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap.getSize(b), kArea);
    EXPECT_EQ(heap.allocate(4, 4), nullptr);
    heap.free(b);
    EXPECT_EQ(heap.getUsedSize(), 0u);
}

TEST_F(ExHeapTest, TopAllocationSplitsOnlyWithRoomForAnArea) {
    // 96 bytes below the block's header: the area keeps its header and 48 free bytes.
    char* a = static_cast<char*>(heap.allocateTop(kArea - 96, 4));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.getSize(a), kArea - 96);
    char* low = static_cast<char*>(heap.allocate(48, 4));
    ASSERT_NE(low, nullptr);
    EXPECT_LT(low, a);
    heap.free(low);
    heap.free(a);
    // 92 bytes below: no area fits there; they become the block's gap.
    char* b = static_cast<char*>(heap.allocateTop(kArea - 92, 4));
    ASSERT_NE(b, nullptr);
    // The size stays at 65396 here, whereas allocate hands out the whole area when too little is
    // left to split. The 92 spare bytes are recorded only as the gap, so the full-area request
    // below succeeds only if free gives them back.
    EXPECT_EQ(heap.getSize(b), kArea - 92);
    EXPECT_EQ(heap.allocate(4, 4), nullptr);
    ASSERT_TRUE(heap.verify());
    heap.free(b);
    void* all = heap.allocate(kArea, 4);  // everything joined again
    EXPECT_NE(all, nullptr);
    heap.free(all);
}

TEST_F(ExHeapTest, BlocksRecordTagGroupAndSerial) {
    char* a = static_cast<char*>(heap.allocate(10, 4, 0x1234, 0x5678));
    heap.setGroupNo(7);
    char* b = static_cast<char*>(heap.allocateTop(20, 4, 0xabcd));
    char* c = static_cast<char*>(heap.allocate(30, 16));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(heap.getSize(a), 12u);  // rounded up to 4
    EXPECT_EQ(heap.getBlockTag(a), 0x1234u);
    EXPECT_EQ(heap.getBlockExtra(a), 0x5678u);
    EXPECT_EQ(heap.getBlockTag(b), 0xabcdu);
    EXPECT_EQ(heap.getBlockExtra(b), 0u);
    EXPECT_EQ(heap.getBlockGroup(a), 0u);
    EXPECT_EQ(heap.getBlockGroup(b), 7u);
    EXPECT_EQ(heap.getBlockGroup(c), 7u);
    EXPECT_EQ(heap.getBlockSerial(a), 0u);
    EXPECT_EQ(heap.getBlockSerial(b), 1u);
    EXPECT_EQ(heap.getBlockSerial(c), 2u);
    EXPECT_EQ(heap.getSerial(), 3u);
    // Low blocks climb from the region start, top blocks sit at its end.
    EXPECT_LT(a, c);
    EXPECT_LT(c, b);
    // The first block's header is at the region base, so a - 48 is the base. The top block must
    // end exactly where the region does.
    EXPECT_EQ(b + heap.getSize(b), a - 48 + kRegion);
    heap.free(a);
    heap.free(b);
    heap.free(c);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    // All three blocks were live at once. The peak adds their rounded sizes, 10 to 12 and 30 to
    // 32, and counts neither headers nor alignment gaps.
    EXPECT_EQ(heap.getMaxUsedSize(), 12u + 20u + 32u);
}

TEST_F(ExHeapTest, FreeJoinsNeighbouringAreas) {
    char* a = static_cast<char*>(heap.allocate(100, 4));
    char* b = static_cast<char*>(heap.allocate(100, 4));
    char* c = static_cast<char*>(heap.allocate(100, 4));
    char* d = static_cast<char*>(heap.allocate(100, 4));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(b - a, 148);
    heap.free(b);  // an area of its own between two blocks
    ASSERT_TRUE(heap.verify());
    EXPECT_EQ(heap.allocate(100, 4), b);  // first free area in address order
    heap.free(b);
    heap.free(a);  // joins the following area, starting at its own extent
    ASSERT_TRUE(heap.verify());
    // 100 + 48 + 100 = 248: joining turns b's header into usable space. An exact fit at a's old
    // address proves the two areas became one.
    EXPECT_EQ(heap.allocate(248, 4), a);  // a, b's header and b make one area
    heap.free(a);
    heap.free(c);  // the area before takes it
    ASSERT_TRUE(heap.verify());
    heap.free(d);  // the area before takes it and the one after
    EXPECT_EQ(heap.getUsedSize(), 0u);
    // Succeeds only if no header is left between the areas. The block stays live, so TearDown
    // verifies a completely full heap.
    EXPECT_EQ(heap.allocate(kArea, 4), a);
}

TEST_F(ExHeapTest, AlignmentsFromBothEnds) {
    std::vector<void*> blocks;
    // 0 and 1 are raised to 4, and 16384 is kMaxAlignment, the largest value that must still work.
    for (uint32_t alignment : {0u, 1u, 4u, 8u, 16u, 64u, 256u, 4096u, 16384u}) {
        for (bool top : {false, true}) {
            void* p = top ? heap.allocateTop(37, alignment) : heap.allocate(37, alignment);
            ASSERT_NE(p, nullptr) << alignment << (top ? " top" : " low");
            const uint32_t align = alignment < 4 ? 4 : alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
            // 37 rounds up to 40. The size may be larger, because a low block also takes a
            // remainder too small to split.
            EXPECT_GE(heap.getSize(p), 40u);
            // Fills the requested bytes, so a block overlapping a header would make the verify()
            // below fail.
            std::memset(p, 0x42, 37);
            blocks.push_back(p);
            ASSERT_TRUE(heap.verify());
        }
    }
    // 3 and 12 are not powers of two; the other two are, but exceed kMaxAlignment.
    for (uint32_t alignment : {3u, 12u, 32768u, 0x80000000u}) {
        EXPECT_EQ(heap.allocate(8, alignment), nullptr) << alignment;
        EXPECT_EQ(heap.allocateTop(8, alignment), nullptr) << alignment;
    }
    // kRegion is 48 bytes more than can ever be free. Rounding 0xffffffff up to 4 gives 0 in 32
    // bits, and ~size_t{0} wraps even at full width, so either could pass for a tiny request.
    for (size_t size : {size_t{kRegion}, size_t{0xffffffffu}, ~size_t{0}}) {
        EXPECT_EQ(heap.allocate(size, 4), nullptr);
        EXPECT_EQ(heap.allocateTop(size, 4), nullptr);
    }
    for (void* p : blocks) heap.free(p);
    EXPECT_EQ(heap.getUsedSize(), 0u);
}

TEST_F(ExHeapTest, ExhaustionAnswersNullAndRecovers) {
    std::vector<void*> blocks;
    for (int i = 0;; ++i) {
        void* p = i % 2 ? heap.allocateTop(500, 16) : heap.allocate(500, 16);
        if (!p) break;
        blocks.push_back(p);
    }
    // 500 bytes, a 48-byte header and 12 bytes of padding take 560 per block. Dividing by 600 asks
    // for at least 109 blocks and leaves some slack.
    EXPECT_GE(blocks.size(), kRegion / 600);
    EXPECT_EQ(heap.allocate(500, 16), nullptr);
    ASSERT_TRUE(heap.verify());
    // Even indexes hold the low blocks and odd ones the top blocks. This loop therefore empties
    // the lower part of the region, and the second one frees the upper part from the region's end
    // downwards.
    for (size_t i = 0; i < blocks.size(); i += 2) heap.free(blocks[i]);
    ASSERT_TRUE(heap.verify());
    for (size_t i = 1; i < blocks.size(); i += 2) heap.free(blocks[i]);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    void* all = heap.allocate(kArea, 4);
    EXPECT_NE(all, nullptr);
    heap.free(all);
}

TEST_F(ExHeapTest, ForeignAndDoubleFreesDoNotCorrupt) {
    char* p = static_cast<char*>(heap.allocate(64, 4));
    char* q = static_cast<char*>(heap.allocate(64, 4));
    ASSERT_TRUE(p && q);
    // The pointer used is 64 bytes in, so the 48 bytes where a header would be are still inside
    // this array.
    alignas(16) static unsigned char outside[128];
#if !defined(JX_DEBUG)
    heap.free(outside + 64);
    heap.free(p + 4);
    heap.free(p + 1);
    EXPECT_EQ(heap.getUsedSize(), 128u);
    EXPECT_EQ(heap.getSize(outside + 64), 0u);
    ASSERT_TRUE(heap.verify());
    heap.free(p);
    heap.free(p);  // joined into a free area already: refused
    ASSERT_TRUE(heap.verify());
    EXPECT_EQ(heap.getUsedSize(), 64u);
#else
    // The death test runs its statement in a child process. The parent's heap is unchanged, so the
    // real frees of p and q still work.
    EXPECT_DEATH(heap.free(outside + 64), "does not own");
    heap.free(p);
    EXPECT_DEATH(heap.free(p), "does not own");
#endif
    heap.free(q);
}

TEST(ExHeapAllocator, WithoutRegionEverythingAnswersNull) {
    JxExHeapAllocator heap;
    EXPECT_FALSE(heap.initWithRegion("none", 9, 4096, 0, nullptr));
    EXPECT_EQ(heap.allocate(4, 4), nullptr);
    EXPECT_EQ(heap.allocateTop(4, 4), nullptr);
    EXPECT_FALSE(heap.isPoolEmpty(0));
    EXPECT_EQ(heap.createPool(1, 64), -1);
    alignas(16) static unsigned char tiny[64];
    JxExHeapAllocator small;
    // 64 bytes would leave 16 after one header, which has to be refused as too small.
    EXPECT_FALSE(small.initWithRegion("tiny", 0, sizeof(tiny), 0, tiny));
    EXPECT_EQ(small.allocate(4, 4), nullptr);
    JxDTI* record = findDTIByName("JxExHeapAllocator", getRootDTI());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getParent(), &JxAllocator::DTI);
}

class ExHeapPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(heap.initWithRegion("pools", 0, kRegion, 0, region, 3));
        // The slot table is itself a main-pool block: 3 slots of 8 bytes give 24. Later checks
        // compare with this baseline instead of 0.
        start = heap.getUsedSize();
        EXPECT_EQ(start, 3 * sizeof(JxExHeapAllocator::PoolSlot));
    }
    void TearDown() override { EXPECT_TRUE(heap.verify()); }

    // Static storage reused by each test of this fixture. The heap does not own it, and the
    // 16-byte alignment means no bytes are lost when the base is rounded up.
    alignas(16) static inline unsigned char region[kRegion];
    JxExHeapAllocator heap;
    uint32_t start = 0;
};

TEST_F(ExHeapPoolTest, PoolLifecycle) {
    EXPECT_FALSE(heap.isPoolEmpty(0));  // absent
    EXPECT_FALSE(heap.isPoolEmpty(3));  // beyond the table
    EXPECT_TRUE(heap.releasePool(0));   // already absent
    EXPECT_FALSE(heap.releasePool(3));

    const int pool = heap.createPool(2, 1024);
    ASSERT_EQ(pool, 0);
    EXPECT_GT(heap.getUsedSize(), start + 2 * 1024);  // the pool's memory is a main block
    const uint32_t mainUsed = heap.getUsedSize();
    EXPECT_TRUE(heap.isPoolEmpty(0));
    EXPECT_FALSE(heap.selectPool(0, 2));
    EXPECT_FALSE(heap.selectPool(1, 0));
    ASSERT_TRUE(heap.selectPool(0, 1));

    void* p = heap.allocate(100, 4, 9);
    void* q = heap.allocateTop(200, 4);
    ASSERT_TRUE(p && q);
    EXPECT_EQ(heap.getUsedSize(), mainUsed);  // pool blocks leave the main count alone
    EXPECT_EQ(heap.getPoolUsed(0, 1), 300u);
    EXPECT_EQ(heap.getPoolUsed(0, 0), 0u);
    EXPECT_FALSE(heap.isPoolEmpty(0));
    EXPECT_FALSE(heap.releasePool(0));           // a pool is current
    EXPECT_EQ(heap.allocate(1024, 4), nullptr);  // the entry's area is smaller
    ASSERT_TRUE(heap.verify());

    ASSERT_TRUE(heap.selectPool(JxExHeapAllocator::kMainPool));
    EXPECT_FALSE(heap.releasePool(0));  // not empty
    // Blocks go back to their own pool whatever is current.
    heap.free(p);
    heap.free(q);
    EXPECT_EQ(heap.getPoolUsed(0, 1), 0u);
    EXPECT_EQ(heap.getPoolPeak(0, 1), 300u);
    EXPECT_EQ(heap.getUsedSize(), mainUsed);
    EXPECT_TRUE(heap.isPoolEmpty(0));
    ASSERT_TRUE(heap.verify());

    EXPECT_TRUE(heap.releasePool(0));
    EXPECT_EQ(heap.getUsedSize(), start);
    // False also stands for an absent pool. After the true result above, it shows that the slot
    // was cleared, not that a block is in use.
    EXPECT_FALSE(heap.isPoolEmpty(0));
    EXPECT_FALSE(heap.selectPool(0, 0));
}

TEST_F(ExHeapPoolTest, ReleaseAllPoolsNeedsEveryPoolEmpty) {
    ASSERT_EQ(heap.createPool(1, 512), 0);
    ASSERT_EQ(heap.createPool(3, 256), 1);
    ASSERT_EQ(heap.createPool(1, 128), 2);
    EXPECT_EQ(heap.createPool(1, 128), -1);  // table full
    ASSERT_TRUE(heap.selectPool(1, 2));
    void* p = heap.allocate(16, 4);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(heap.selectPool(JxExHeapAllocator::kMainPool));
    // A refusal must not stop the loop over the pools. Afterwards isPoolEmpty is false for pool 0
    // because it is gone, but for pool 1 because p is live.
    EXPECT_FALSE(heap.releaseAllPools());  // pool 1 is in use; 0 and 2 are released
    EXPECT_FALSE(heap.isPoolEmpty(0));
    EXPECT_FALSE(heap.isPoolEmpty(1));
    heap.free(p);
    EXPECT_TRUE(heap.releaseAllPools());
    EXPECT_EQ(heap.getUsedSize(), start);
    EXPECT_EQ(heap.createPool(1, 100000), -1);  // no room in the main pool
    EXPECT_EQ(heap.createPool(0, 64), -1);
}

TEST_F(ExHeapPoolTest, RandomUseOfPoolsMatchesAShadowModel) {
    ASSERT_EQ(heap.createPool(2, 8192), 0);
    ASSERT_EQ(heap.createPool(1, 4096), 1);
    struct Target {
        uint16_t pool;
        uint16_t entry;
    };
    const Target targets[] = {{JxExHeapAllocator::kMainPool, 0}, {0, 0}, {0, 1}, {1, 0}};
    const uint32_t alignments[] = {0, 4, 8, 16, 64, 512};
    // The fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(4242);
    ShadowBlocks shadow;
    std::vector<void*> live;
    for (int step = 0; step < 6000; ++step) {
        if (live.empty() || rng() % 100 < 55) {
            const Target& t = targets[rng() % std::size(targets)];
            ASSERT_TRUE(heap.selectPool(t.pool, t.entry));
            const size_t size = rng() % 8 == 0 ? rng() % 3000 : rng() % 200;
            const uint32_t alignment = alignments[rng() % std::size(alignments)];
            void* p = rng() % 2 ? heap.allocateTop(size, alignment, step)
                                : heap.allocate(size, alignment, step);
            // A full pool is an expected outcome here, as allocations slightly outnumber frees.
            // The step ends without touching the shadow or the live list.
            if (!p) continue;
            ASSERT_GE(heap.getSize(p), size);
            ASSERT_EQ(heap.getBlockTag(p), static_cast<uint32_t>(step));
            // The shadow gets the requested size, not the rounded one, and the alignment the heap
            // really applies.
            ASSERT_TRUE(shadow.add(p, size, alignment < 4 ? 4 : alignment));
            live.push_back(p);
        } else {
            const size_t i = rng() % live.size();
            ASSERT_TRUE(shadow.remove(live[i]));
            // The pool selected last is often not the block's own, so this also tests that free
            // goes by the block's header.
            heap.free(live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 250 == 0) {
            ASSERT_TRUE(heap.verify()) << step;
        }
    }
    ASSERT_TRUE(shadow.checkAll());
    for (void* p : live) {
        ASSERT_TRUE(shadow.remove(p));
        heap.free(p);
    }
    // The loop may have left a pool entry current, and pools are released only while the main pool
    // is.
    ASSERT_TRUE(heap.selectPool(JxExHeapAllocator::kMainPool));
    EXPECT_TRUE(heap.releaseAllPools());
    EXPECT_EQ(heap.getUsedSize(), start);
}

}  // namespace
