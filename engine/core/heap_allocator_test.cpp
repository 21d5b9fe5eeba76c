/*
 * Checks JxHeapAllocator's block placement, size accounting, merging and failure answers against
 * exact byte counts. The fixture builds a fresh 256 KiB heap for each of its tests and has
 * verify() walk the whole structure once the body is done, while the plain tests set up heaps with
 * flags, regions or sizes of their own. Expected extents follow one formula, (size + alignment +
 * 47) / 16 granules, where 47 is the 32-byte header plus 15 for rounding. The last test drives a
 * long random mix of calls and compares the heap with a shadow model.
 */
#include "engine/core/heap_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/jx_test_shadow_blocks.h"
#include "engine/core/property_list.h"

namespace {

constexpr uint32_t kRegion = 256 * 1024;
// (262144 - 32) / 16 = 16382 granules, the region less the header that owns no data. Seeing this
// number again after the frees shows that merging left one run behind the region header.
constexpr uint32_t kAllFree = (kRegion - 32) / 16;

class HeapAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        heap.init("heap", 0, kRegion, 0);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a heap that
        // has no region.
        ASSERT_EQ(heap.getRegionFreeGranules(), kAllFree);
    }
    // Runs while the heap member still exists, and also after a failed ASSERT in the body.
    void TearDown() override { EXPECT_TRUE(heap.verify()); }

    JxHeapAllocator heap;
};

TEST_F(HeapAllocatorTest, SetUpLeavesOneFreeHeaderOverTheRegion) {
    EXPECT_EQ(heap.getTotalSize(), kRegion);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(heap.getCalledNo(), 0u);
    EXPECT_TRUE(heap.verify());
}

TEST_F(HeapAllocatorTest, OneByteAlignedTo16OccupiesFourGranules) {
    void* p = heap.allocate(1, 16);
    ASSERT_NE(p, nullptr);
    // (1 + 16 + 47) / 16 = 4 granules. The region's own header is not counted, which is why a new
    // heap reports 0 used bytes.
    EXPECT_EQ(heap.getUsedSize(), 64u);
    EXPECT_EQ(heap.getRegionFreeGranules(), 0u);  // the whole free space moved to the block
    EXPECT_EQ(heap.getSize(p), 1u);
    // The block sits right after the region header.
    void* q = heap.allocate(1, 16);
    // The second block's header starts where the first extent ends, so the data pointers lie one
    // extent of 4 granules apart.
    EXPECT_EQ(static_cast<uint8_t*>(q) - static_cast<uint8_t*>(p), 64);
    EXPECT_EQ(heap.getUsedSize(), 128u);
    heap.free(q);
    heap.free(p);
}

TEST_F(HeapAllocatorTest, FreeingTheFirstBlockGivesTheWholeRegionBack) {
    void* p = heap.allocate(1000, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.getRegionFreeGranules(), 0u);
    heap.free(p);
    EXPECT_EQ(heap.getRegionFreeGranules(), kAllFree);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    // The peak outlives the free: 1063 / 16 = 66 granules, or 1056 bytes.
    EXPECT_EQ(heap.getMaxUsedSize(), (1000u + 16 + 47) / 16 * 16);
}

TEST_F(HeapAllocatorTest, SizesAndAlignments) {
    struct Case {
        size_t size;
        uint32_t alignment;
    };
    // The edge cases are size 0, which still takes 63 / 16 = 3 granules, alignment 0, which counts
    // as 16, and 32768, the largest alignment accepted.
    const Case cases[] = {{1, 1},     {15, 8},      {16, 16}, {17, 16}, {100, 32},   {100, 64},
                          {333, 128}, {4000, 4096}, {0, 16},  {50, 0},  {70000, 16}, {5, 32768}};
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        const uint32_t used = heap.getUsedSize();
        void* p = heap.allocate(c.size, c.alignment);
        ASSERT_NE(p, nullptr) << c.size << " / " << c.alignment;
        const uint32_t align = c.alignment ? c.alignment : 16;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << c.size << " / " << align;
        EXPECT_EQ(heap.getSize(p), c.size);
        // The charge depends on size and alignment alone, not on the gap the block happened to
        // need. For 100 bytes at 64 it is 211 / 16 = 13 granules, or 208 bytes.
        EXPECT_EQ(heap.getUsedSize() - used, (c.size + align + 47) / 16 * 16);
        std::memset(p, 0x5a, c.size);
        blocks.push_back(p);
        ASSERT_TRUE(heap.verify());
    }
    for (void* p : blocks) heap.free(p);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(heap.getRegionFreeGranules(), kAllFree);
}

TEST_F(HeapAllocatorTest, RejectsBadAlignmentsAndOversizeRequests) {
    // The first three are not powers of two; the last two are, but exceed kMaxAlignment.
    for (uint32_t alignment : {3u, 24u, 100u, 0x10000u, 0x80000000u})
        EXPECT_EQ(heap.allocate(16, alignment), nullptr) << alignment;
    // kRegion - 40 needs (262104 + 63) / 16 = 16385 granules against 16382 free. The larger sizes
    // guard the arithmetic: 0xffffffff plus the overhead wraps in 32 bits, 0x100000010 cut to 32
    // bits would look like 16, and ~0 wraps even in 64 bits.
    for (size_t size : {size_t{kRegion}, size_t{kRegion} - 40, size_t{0xffffffffu},
                        size_t{0x100000010ull}, ~size_t{0}})
        EXPECT_EQ(heap.allocate(size, 16), nullptr) << size;
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(heap.getRegionFreeGranules(), kAllFree);
}

TEST_F(HeapAllocatorTest, FreeMergesIntoThePreviousNeighbourAndSpaceIsReused) {
    char* a = static_cast<char*>(heap.allocate(100, 16));
    char* b = static_cast<char*>(heap.allocate(200, 16));
    char* c = static_cast<char*>(heap.allocate(300, 16));
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    std::memset(c, 0x33, 300);

    // c took over the space behind b when it was placed, so a gains exactly b's extent, (200 + 63)
    // / 16 = 16 granules, just enough for the same request again.
    heap.free(b);  // b's extent becomes free space after a
    ASSERT_TRUE(heap.verify());
    char* b2 = static_cast<char*>(heap.allocate(200, 16));
    EXPECT_EQ(b2, b);  // placed right after a's extent again

    heap.free(b2);
    heap.free(a);  // a's extent and b's space go to the region header
    ASSERT_TRUE(heap.verify());
    // The region header now has a's 10 granules plus b's 16 free. The request needs 313 / 16 = 19,
    // more than either hole alone, so it fits only because the two were merged.
    char* big = static_cast<char*>(heap.allocate(250, 16));
    EXPECT_EQ(big, a);  // first free space in the list: after the region header
    // c stayed live through the merging and placing in front of it, so its bytes must be
    // untouched.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(c[i], 0x33);

    heap.free(c);
    heap.free(big);
    EXPECT_EQ(heap.getRegionFreeGranules(), kAllFree);
}

TEST_F(HeapAllocatorTest, ExhaustionAnswersNullAndRecovers) {
    std::vector<void*> blocks;
    for (;;) {
        void* p = heap.allocate(1000, 16);
        if (!p) break;
        blocks.push_back(p);
    }
    // Each block takes 66 granules; all but the last few granules are used.
    EXPECT_EQ(blocks.size(), kAllFree / 66);
    // 248 blocks use 16368 of the 16382 granules; the 14 left over cannot hold another 66.
    EXPECT_EQ(heap.allocate(1000, 16), nullptr);
    ASSERT_TRUE(heap.verify());
    // Free every other block, then the rest: merging must give back everything.
    for (size_t i = 0; i < blocks.size(); i += 2) heap.free(blocks[i]);
    ASSERT_TRUE(heap.verify());
    // Going upwards, each of these blocks passes its own 66 granules and the hole behind it to the
    // region header, which by then is its previous neighbour.
    for (size_t i = 1; i < blocks.size(); i += 2) heap.free(blocks[i]);
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(heap.getRegionFreeGranules(), kAllFree);
    // The largest request that can fit: header, data and the alignment allowance.
    const size_t largest = kAllFree * 16 - 16 - 47;
    // 262049 + 63 = 262112 bytes, exactly 16382 granules, so a single lost granule would make this
    // fail.
    void* p = heap.allocate(largest, 16);
    ASSERT_NE(p, nullptr);
    heap.free(p);
}

TEST_F(HeapAllocatorTest, ForeignAndDoubleFreesDoNotCorrupt) {
    void* p = heap.allocate(64, 16);
    void* q = heap.allocate(64, 16);
    ASSERT_TRUE(p && q);
    // Aligned to a granule, so that outside + 64 has to be turned down for its position, not for
    // its alignment.
    alignas(16) static unsigned char outside[256];
    const uint32_t used = heap.getUsedSize();
#if !defined(JX_DEBUG)
    heap.free(outside + 64);
    heap.free(static_cast<char*>(p) + 16);  // inside a block, not a block
    heap.free(static_cast<char*>(p) + 3);
    EXPECT_EQ(heap.getUsedSize(), used);
    EXPECT_EQ(heap.getSize(outside + 64), 0u);
    ASSERT_TRUE(heap.verify());
    heap.free(p);
    heap.free(p);  // second free is ignored
    ASSERT_TRUE(heap.verify());
    // `used` was taken with both blocks live; the difference is p's extent alone, 127 / 16 = 7
    // granules or 112 bytes, taken off once.
    EXPECT_EQ(heap.getUsedSize(), used - (64 + 16 + 47) / 16 * 16);
#else
    (void)used;
    // EXPECT_DEATH runs its statement in a child process, so this heap stays usable for the calls
    // that follow.
    EXPECT_DEATH(heap.free(outside + 64), "does not own");
    heap.free(p);
    EXPECT_DEATH(heap.free(p), "does not own");
#endif
    heap.free(q);
}

TEST(HeapAllocator, ZeroFillFlagClearsNewBlocks) {
    JxHeapAllocator heap;
    heap.init("zero", 0, 64 * 1024, kJxAllocZeroFill);
    auto* p = static_cast<uint8_t*>(heap.allocate(500, 16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xee, 500);
    heap.free(p);
    auto* q = static_cast<uint8_t*>(heap.allocate(500, 16));
    // Without the same address the zero check below could pass on memory that never held the 0xee
    // pattern.
    ASSERT_EQ(q, p);  // the same space again
    for (int i = 0; i < 500; ++i) ASSERT_EQ(q[i], 0) << i;
    heap.free(q);
}

TEST(HeapAllocator, GivenRegionIsUsedAndNotOwned) {
    // Static storage, so a heap that tried to release it on leaving the inner scope would be
    // freeing memory no allocator handed out.
    alignas(16) static unsigned char region[8192];
    {
        JxHeapAllocator heap;
        heap.initWithRegion("given", 0, sizeof(region), region);
        EXPECT_EQ(heap.getAttr(), kJxAllocLockMultithread);
        EXPECT_EQ(heap.getRegionFreeGranules(), (sizeof(region) - 32) / 16);
        auto* p = static_cast<unsigned char*>(heap.allocate(100, 16));
        ASSERT_NE(p, nullptr);
        // 32 bytes of region header plus 32 of block header; the array is already aligned to 16,
        // so the base is not moved up.
        EXPECT_EQ(p, region + 64);
        heap.free(p);
    }
}

TEST(HeapAllocator, TooSmallOrMissingRegionAnswersNull) {
    JxHeapAllocator heap;
    alignas(16) static unsigned char tiny[48];
    // 48 - 32 leaves one granule, while a 1-byte request needs four.
    heap.initWithRegion("tiny", 0, sizeof(tiny), tiny);
    EXPECT_EQ(heap.allocate(1, 16), nullptr);
    JxHeapAllocator none;
    none.init("none", 9, 4096, 0);  // memory type outside 0-6: no region
    EXPECT_EQ(none.allocate(1, 16), nullptr);
}

TEST(HeapAllocator, RegisteredWithItsTypeRecordAndProperties) {
    JxDTI* record = findDTIByName("JxHeapAllocator", getRootDTI());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getParent(), &JxAllocator::DTI);
    JxHeapAllocator heap;
    heap.init("props", 0, 4096, 0);
    JxPropertyList list;
    heap.registerProperties(&list);
    const char* tail[] = {"mRealSize", "mBreakNo", "CalledNo"};
    for (uint32_t i = 0; i < 3; ++i) {
        // The base class's properties fill indexes 0 to 9, so adding one there shifts these three.
        JxProperty* p = list.getAt(10 + i);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_STREQ(p->mName, tail[i]);
        EXPECT_EQ(p->mType, kJxPropU32);
    }
    EXPECT_EQ(list.getAt(10)->mAttr, 1);
    EXPECT_EQ(list.getAt(11)->mAttr, 0);
    list.releaseAll();
}

TEST_F(HeapAllocatorTest, RandomAllocAndFreeMatchAShadowModel) {
    // The fixed seed makes a failing step come back on the next run.
    std::mt19937 rng(12345);
    ShadowBlocks shadow;
    std::vector<void*> live;
    const uint32_t alignments[] = {0, 1, 16, 32, 64, 256, 4096};
    for (int step = 0; step < 6000; ++step) {
        // An empty live list forces an allocation, which also keeps the modulo by live.size()
        // below from dividing by zero. At 55 percent the live set tends to grow until the heap
        // fills up.
        const bool doAlloc = live.empty() || rng() % 100 < 55;
        if (doAlloc) {
            size_t size = rng() % 8 == 0 ? rng() % 20000 : rng() % 600;
            uint32_t alignment = alignments[rng() % std::size(alignments)];
            void* p = heap.allocate(size, alignment);
            if (!p) continue;  // full at times
            ASSERT_EQ(heap.getSize(p), size);
            ASSERT_TRUE(shadow.add(p, size, alignment ? alignment : 16));
            live.push_back(p);
        } else {
            size_t i = rng() % live.size();
            ASSERT_TRUE(shadow.remove(live[i]));
            heap.free(live[i]);
            // The last entry takes the freed slot, since the order of live blocks does not matter;
            // when i is the last index this is a self-assignment before the pop.
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 500 == 0) {
            ASSERT_TRUE(heap.verify()) << step;
        }
    }
    ASSERT_TRUE(shadow.checkAll());
    for (void* p : live) {
        ASSERT_TRUE(shadow.remove(p));
        heap.free(p);
    }
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(heap.getRegionFreeGranules(), kAllFree);
}

}  // namespace
