/*
 * Exercises the allocator through its public calls: set-up, manager choice, carving, exhaustion,
 * rejected pointers, a randomised shadow model, threads and thread caches. A typical test builds a
 * fresh heap with makeHeap, allocates, compares addresses, sizes, manager numbers and counters
 * with values worked out by hand or by a small formula, then frees what it holds. It usually ends
 * in expectSingleFreeChunk, which passes once nothing is live and the region has merged back into
 * one chunk. Reading the chunk list, manager bytes or verify empties the thread caches, so tests
 * that count parked blocks do so before those calls. Threaded tests share plain vectors and rely
 * on joins, a mutex or a barrier to separate the phases that touch them.
 */
#include "engine/core/scalable_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using Heap = std::unique_ptr<JxScalableAllocator>;

// The default flags of 6 give the 4-byte back-link; passing 0x406 gives the 8-byte one. Set-up
// failure is not signalled here: a heap with an unusable size is still returned, and the caller
// finds out through hasRegion.
Heap makeHeap(uint32_t size, uint32_t granularityIndex, uint32_t managers, uint32_t flags = 6) {
    Heap heap(static_cast<JxScalableAllocator*>(JxScalableAllocator::DTI.newInstance()));
    if (heap) heap->initManagers("TestHeap", 0, size, flags, granularityIndex, managers);
    return heap;
}

// Granules of the block carved for `size` bytes at alignment 16.
uint32_t blockGranules(uint32_t size, uint32_t backLink = 4) {
    // 31 is 15 for rounding up plus one spare granule for placing the aligned address; the final 3
    // is the block header. For 100 bytes: 100 + 4 + 31 = 135, rounded down to 128, which is 8
    // granules, plus 3 gives 11.
    return ((size + backLink + 31) & ~15u) / 16 + 3;
}

// Same sum as blockGranules with the alignment in place of 16, for the 4-byte back-link only. For
// 1000 bytes at 64: 1000 + 4 + 127 = 1131, rounded down to 1088, which is 68 granules, plus 3
// gives 71. The alignment must be a power of two for the mask to work.
uint32_t alignedBlockGranules(uint32_t size, uint32_t alignment) {
    return ((size + 4 + 2 * alignment - 1) & ~(alignment - 1)) / 16 + 3;
}

// Call it only when every block of the heap has been freed. One list entry as large as the region
// proves that neighbours merged and that each manager gave its chunks back; a block still live
// would show up in the used size as well. It also sends parked blocks back, so parked counts must
// be read before it.
void expectSingleFreeChunk(JxScalableAllocator& heap) {
    auto info = heap.getChunkListInfo();
    EXPECT_EQ(info.count, 1u);
    EXPECT_EQ(info.granules, heap.getRegionGranules());
    EXPECT_EQ(info.largest, heap.getRegionGranules());
    EXPECT_EQ(heap.getUsedSize(), 0u);
    EXPECT_EQ(heap.verify(), nullptr);
}

// Both factors are odd, so at a given offset two seeds give the same byte only if they are equal
// modulo 256, and neighbouring offsets differ. Seed 1 starts 131, 138, 145. A block overwritten by
// another one's pattern, or shifted by a few bytes, is therefore noticed.
uint8_t patternByte(uint32_t seed, size_t i) {
    return static_cast<uint8_t>(seed * 131u + i * 7u);
}

void fill(void* p, size_t size, uint32_t seed) {
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < size; ++i) b[i] = patternByte(seed, i);
}

// Takes the same seed and at most the length given to fill; a longer length would compare bytes
// that were never written.
bool intact(const void* p, size_t size, uint32_t seed) {
    auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < size; ++i)
        if (b[i] != patternByte(seed, i)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Set-up

TEST(ScalableAllocatorSetup, ManagersRegionAndRecord) {
    Heap heap = makeHeap(1000, 6, 8);
    ASSERT_TRUE(heap);
    EXPECT_EQ(heap->getDTI(), &JxScalableAllocator::DTI);
    EXPECT_STREQ(heap->getName(), "TestHeap");
    EXPECT_EQ(heap->getAttr(), 6);
    EXPECT_EQ(heap->getRegionSize(), 1008u);  // rounded up to 16
    // 1008 / 16 = 63. A region this small is far below one 4096-granule chunk request, yet set-up
    // still succeeds and lists it as a single chunk.
    EXPECT_EQ(heap->getRegionGranules(), 63u);
    EXPECT_EQ(heap->getTotalSize(), 1008u);
    EXPECT_EQ(heap->getGranularity(), 4096u);
    EXPECT_EQ(heap->getBackLinkSize(), 4u);
    // The slot kept by the heap must lead back to the same object, which shows that set-up
    // registered it.
    EXPECT_EQ(getRegisteredAllocator(heap->getListSlot()), heap.get());
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_STREQ(heap->getManagerName(k), ("Manager-" + std::to_string(k + 1)).c_str());
    expectSingleFreeChunk(*heap);

    // Indexed by granularity index. The 4096-byte regions below hold just 256 granules, so this
    // checks the recorded setting and not that a chunk of that size can be taken.
    const uint32_t granularities[9] = {1, 256, 512, 1024, 2048, 3072, 4096, 6144, 8192};
    for (uint32_t index = 0; index < 9; ++index) {
        Heap h = makeHeap(4096, index, 3, 0x406);
        EXPECT_EQ(h->getGranularity(), granularities[index]);
        EXPECT_EQ(h->getManagerCount(), 3u);
        EXPECT_EQ(h->getBackLinkSize(), 8u);
    }
}

TEST(ScalableAllocatorSetup, PlainInitTakesEightManagersAndIndexSix) {
    Heap heap(new JxScalableAllocator());
    heap->init("Plain", 0, 1 << 20, 6);
    // A new object starts with a manager count of 1, so reading 8 shows that init set it; the
    // index is 6 even before init.
    EXPECT_EQ(heap->getManagerCount(), 8u);
    EXPECT_EQ(heap->getGranularityIndex(), 6u);
    EXPECT_NE(heap->allocate(100, 16), nullptr);
}

TEST(ScalableAllocatorSetup, UnusableRegionsAnswerNull) {
    struct Case {
        uint32_t size;
        const char* what;
    };
    // The limit is (2^27 - 1) * 16 = 0x7FFFFFF0 bytes, so the last case asks for 0x80000000, the
    // first multiple of 16 whose granule count no longer fits in 27 bits.
    const Case cases[] = {{0, "zero-sized region"},
                          {0xFFFFFFFFu, "region beyond the size word"},
                          {JxScalableAllocator::kMaxRegionSize + 16, "just beyond the limit"}};
    for (const Case& c : cases) {
        Heap heap = makeHeap(c.size, 6, 8);
        EXPECT_FALSE(heap->hasRegion()) << c.what;
        // Size 0 matters here because a working heap does hand out a block for it; without a
        // region it has to fail like the others.
        for (size_t size : {size_t(0), size_t(1), size_t(64), size_t(100000)})
            EXPECT_EQ(heap->allocate(size, 16), nullptr) << c.what;
        EXPECT_EQ(heap->allocateInManager(16, 0, 16, 0, 0), nullptr) << c.what;
        // Null frees, size queries, counters and verify must all work on a heap that has no
        // region, since callers may reach them after a failed set-up.
        heap->free(nullptr);
        EXPECT_EQ(heap->getSize(nullptr), 0u);
        EXPECT_EQ(heap->getUsedSize(), 0u);
        EXPECT_EQ(heap->verify(), nullptr);
    }
}

TEST(ScalableAllocatorSetup, CallersRegionIsUsedAndNotReleased) {
    // The 64 spare bytes cover the worst shift of the start: up to 15 to reach a 16-byte boundary,
    // plus a skew of 8.
    std::vector<uint8_t> buffer(256 * 1024 + 64);
    // The skew of 8 hands over a start that is not on a 16-byte boundary, so the heap has to move
    // its base up and give up some bytes to stay inside the caller's range.
    for (size_t skew : {size_t(0), size_t(8)}) {
        uint8_t* start = reinterpret_cast<uint8_t*>(
                             (reinterpret_cast<uintptr_t>(buffer.data()) + 15) & ~uintptr_t(15)) +
                         skew;
        uint32_t size = 256 * 1024;
        {
            // The heap lives in an inner scope so that it is destroyed before the buffer is
            // written again below; the buffer has to outlive it.
            Heap heap(new JxScalableAllocator());
            heap->initWithRegion("Borrowed", start, size, 6, 6, 2);
            ASSERT_TRUE(heap->hasRegion());
            EXPECT_EQ(heap->getType(), 0);
            // Start and end are compared as a range because alignment may shrink the region at
            // either end.
            EXPECT_GE(static_cast<const uint8_t*>(heap->getRegion()), start);
            EXPECT_LE(static_cast<const uint8_t*>(heap->getRegion()) + heap->getRegionSize(),
                      start + size);
            std::vector<void*> blocks;
            while (void* p = heap->allocate(1000, 16)) {
                auto* b = static_cast<uint8_t*>(p);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
                EXPECT_TRUE(b >= start && b + 1000 <= start + size);
                blocks.push_back(p);
            }
            // A 1000-byte request takes 67 granules and the region has at most 16384, so about 244
            // blocks fit. The bound of 200 leaves room for chunk headers, chunk tails and the
            // bytes lost to the skew.
            EXPECT_GT(blocks.size(), 200u);
            for (void* p : blocks) heap->free(p);
            expectSingleFreeChunk(*heap);
        }
        buffer.assign(buffer.size(), 0x5a);  // still ours after the heap is gone
    }
}

// ---------------------------------------------------------------------------------------------
// Manager choice

TEST(ScalableAllocatorManagers, SmallRequestsGoToTheLastManagerLargerOnesAreSpread) {
    Heap heap = makeHeap(8 << 20, 6, 8);
    std::vector<void*> blocks;
    // These 64 small requests must leave the selection counter alone: the model below starts from
    // 0 afterwards, and 64 extra steps would shift each expected manager by one (64 mod 7 = 1).
    for (uint32_t size = 0; size < 64; ++size) {
        void* p = heap->allocate(size, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(heap->getBlockManager(p), 8u) << size;
        blocks.push_back(p);
    }
    // Requests of 64 bytes and more: counter c (incremented first), size hash h, manager
    // 1 + (c + h) mod 7.
    uint32_t counter = 0;
    bool used[9] = {};
    const uint32_t sizes[] = {64, 64, 64, 65, 100, 1000, 4000, 12345, 64, 200, 300, 70000};
    // Repeating the sizes moves each one to other counter values. The 8 MiB region has ample
    // chunks, so the selected manager can serve its request itself and the expected number is not
    // blurred by a fallback.
    for (int round = 0; round < 3; ++round) {
        for (uint32_t size : sizes) {
            ++counter;
            // The multiplication wraps at 32 bits and the top two bits are kept, so h is 0 to 3.
            // For 64 the product is 0x8DDE8000 and h is 2; with counter 1 the manager is 1 + 3 mod
            // 7 = 4. For 65 the product is 0x2C15FA00 and h is 0; with counter 4 the manager is 5.
            uint32_t h = (size * 0x9E377A00u) >> 30;
            uint32_t expected = 1 + (counter + h) % 7;
            void* p = heap->allocate(size, 16);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(heap->getBlockManager(p), expected) << "size " << size;
            used[expected] = true;
            blocks.push_back(p);
        }
    }
    EXPECT_FALSE(used[8]);
    // The range covers entries 1 to 7; entry 0 stands for no manager, and entry 8, the small-block
    // manager, is checked separately above.
    EXPECT_EQ(std::count(used + 1, used + 8, true), 7);
    EXPECT_EQ(heap->verify(), nullptr);
    for (void* p : blocks) heap->free(p);
    expectSingleFreeChunk(*heap);
}

// With a single manager there is no separate one for small blocks, so sizes on both sides of the
// 64-byte limit must end up in manager 1.
TEST(ScalableAllocatorManagers, OneManagerTakesEverything) {
    Heap heap = makeHeap(1 << 20, 6, 1);
    for (uint32_t size : {1u, 63u, 64u, 5000u}) {
        void* p = heap->allocate(size, 16);
        EXPECT_EQ(heap->getBlockManager(p), 1u);
        heap->free(p);
    }
    expectSingleFreeChunk(*heap);
}

TEST(ScalableAllocatorManagers, AllocateInManagerStartsWithTheGivenOne) {
    Heap heap = makeHeap(1 << 20, 6, 8);
    for (uint32_t index = 0; index < 8; ++index) {
        void* p = heap->allocateInManager(100, index, 16, 0, 0);
        // The argument counts from 0 while the reported number counts from 1, since 0 is kept for
        // pointers that are not the heap's. Index 7 shows that a 100-byte block may sit in the
        // last manager when asked for directly.
        EXPECT_EQ(heap->getBlockManager(p), index + 1);
        heap->free(p);
    }
    expectSingleFreeChunk(*heap);
}

TEST(ScalableAllocatorManagers, AnotherManagerServesWhenTheSelectedOneHasNoRoom) {
    // Two chunks of 4096 granules: one goes to manager 8 (a small block), the other to
    // manager 1 (a large block); the region is then empty.
    Heap heap = makeHeap(8192 * 16, 6, 8);
    // The order of these two requests does not matter, but both must stay live: freeing either one
    // would return its chunk to the region and manager 2 could then take it.
    void* small = heap->allocate(16, 16);
    void* large = heap->allocateInManager(40000, 0, 16, 0, 0);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap->getBlockManager(small), 8u);
    EXPECT_EQ(heap->getBlockManager(large), 1u);
    EXPECT_EQ(heap->getChunkListInfo().count, 0u);

    // Manager 2 has nothing and the region is empty; manager 1 still has room.
    void* p = heap->allocateInManager(1000, 1, 16, 0, 0);
    // The large block uses 2505 of its chunk's 4096 granules, so the 67 granules for 1000 bytes
    // fit behind it.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap->getBlockManager(p), 1u);
    // A selected manager from 1-7 with no chunk falls back the same way.
    std::vector<void*> more;
    // Seven requests of one size share the same hash while the counter moves on by one each time,
    // so each of managers 1 to 7 is selected once. Both held chunks have room, so which of the two
    // serves depends on where the search starts.
    for (int i = 0; i < 7; ++i) {
        void* q = heap->allocate(500, 16);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(heap->getBlockManager(q) == 1u || heap->getBlockManager(q) == 8u);
        more.push_back(q);
    }
    EXPECT_EQ(heap->verify(), nullptr);
    for (void* q : more) heap->free(q);
    for (void* q : {small, large, p}) heap->free(q);
    expectSingleFreeChunk(*heap);
}

// ---------------------------------------------------------------------------------------------
// Carving

TEST(ScalableAllocatorCarving, AlignmentAndRequestedSize) {
    Heap heap = makeHeap(4 << 20, 6, 8);
    std::vector<std::pair<void*, uint32_t>> blocks;
    // Alignments below 16, including 0, are treated as 16. 4096 forces large gaps in front of the
    // returned address, which the back-link has to span.
    for (uint32_t alignment : {0u, 1u, 8u, 16u, 32u, 64u, 128u, 4096u}) {
        for (uint32_t size : {1u, 48u, 64u, 1000u, 70000u}) {
            void* p = heap->allocate(size, alignment);
            ASSERT_NE(p, nullptr);
            uint32_t effective = alignment < 16 ? 16 : alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % effective, 0u) << alignment << " " << size;
            EXPECT_EQ(heap->getSize(p), size);
            // Patterns are written now and compared only once all blocks exist, so a later block
            // carved over an earlier one is caught.
            fill(p, size, size + alignment);
            blocks.push_back({p, size + alignment});
        }
    }
    EXPECT_EQ(heap->verify(), nullptr);
    for (auto [p, seed] : blocks) {
        uint32_t size = static_cast<uint32_t>(heap->getSize(p));
        EXPECT_TRUE(intact(p, size, seed)) << "block of " << size << " bytes overwritten";
        heap->free(p);
    }
    expectSingleFreeChunk(*heap);
    EXPECT_EQ(heap->allocate(64, 48), nullptr);  // not a power of two
    // This one is a power of two, but no region is large enough to hold a block padded for it.
    EXPECT_EQ(heap->allocate(64, 0x80000000u), nullptr);
}

TEST(ScalableAllocatorCarving, BlockSizeFollowsTheBackLinkWidth) {
    struct Case {
        uint32_t flags;
        uint32_t size;
        uint32_t granules;
    };
    // need = (size + back-link + 31) rounded down to 16; block = need / 16 + 3.
    const Case cases[] = {{6, 24, 6},   {0x406, 24, 6},   {6, 28, 6}, {0x406, 28, 7},
                          {6, 100, 11}, {0x406, 100, 11}, {6, 0, 5},  {6, 12, 5}};
    for (const Case& c : cases) {
        Heap heap = makeHeap(1 << 20, 6, 1, c.flags);
        void* first = heap->allocate(16, 16);  // the chunk's first block
        void* p = heap->allocate(c.size, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(heap->getBlockGranules(p), c.granules) << c.flags << " " << c.size;
        // Used bytes count whole blocks with their headers. The 16-byte block takes 6 granules, so
        // with a 24-byte one beside it the counter reads (6 + 6) * 16 = 192.
        EXPECT_EQ(heap->getUsedSize(), (heap->getBlockGranules(first) + c.granules) * 16);
        heap->free(p);
        heap->free(first);
        expectSingleFreeChunk(*heap);
    }
}

TEST(ScalableAllocatorCarving, RemainderOfThreeGranulesStaysWithTheBlock) {
    struct Case {
        uint32_t size;
        // A remainder of 3 granules would hold a header and nothing else, so it is left attached
        // to the block.
        uint32_t granules;  // of the block carved from a free block of 15 granules
    };
    // A 160-byte request carves 15 granules. 112 bytes need 12 (remainder 3: no split),
    // 96 bytes need 11 (remainder 4: split).
    const Case cases[] = {{112, 15}, {96, 11}};
    // These guard the premise: if the size formula changed, the cases below would no longer land
    // on either side of the split limit.
    ASSERT_EQ(blockGranules(160), 15u);
    ASSERT_EQ(blockGranules(112), 12u);
    ASSERT_EQ(blockGranules(96), 11u);
    for (const Case& c : cases) {
        Heap heap = makeHeap(1 << 20, 6, 1);
        void* x = heap->allocate(160, 16);
        void* y = heap->allocate(16, 16);  // keeps the chunk alive and ends x's span
        heap->free(x);
        // Only y is in use here, 6 granules or 96 bytes. After the 112-byte request the counter
        // must read 96 + 15 * 16 = 336, because the unsplit remainder is counted too; after the
        // 96-byte one it reads 96 + 11 * 16 = 272.
        uint32_t used = heap->getUsedSize();
        void* z = heap->allocate(c.size, 16);
        EXPECT_EQ(z, x) << c.size;  // first fit from the tail end finds x's old block
        EXPECT_EQ(heap->getBlockGranules(z), c.granules) << c.size;
        EXPECT_EQ(heap->getUsedSize(), used + c.granules * 16) << c.size;
        EXPECT_EQ(heap->verify(), nullptr);
        heap->free(z);
        heap->free(y);
        expectSingleFreeChunk(*heap);
    }
}

TEST(ScalableAllocatorCarving, FreeingEverythingLeavesOneChunk) {
    struct Config {
        uint32_t granularityIndex;
        uint32_t managers;
    };
    // Index 0 asks the region for as little as each block needs, which gives many small chunks,
    // while index 8 with one manager gives few large ones. Both extremes have to merge back
    // completely.
    for (Config config : {Config{6, 8}, Config{0, 8}, Config{5, 3}, Config{8, 1}}) {
        Heap heap = makeHeap(4 << 20, config.granularityIndex, config.managers);
        std::mt19937 rng(7);
        std::vector<void*> blocks;
        for (int i = 0; i < 600; ++i) {
            // Sizes run from 16 bytes to 32 KiB plus up to 15 more, so they fall on both sides of
            // the small-request limit and off granule edges.
            size_t size = size_t(16) << (rng() % 12);
            void* p = heap->allocate(size + rng() % 16, 16);
            ASSERT_NE(p, nullptr);
            blocks.push_back(p);
        }
        EXPECT_EQ(heap->verify(), nullptr);
        EXPECT_GT(heap->getMaxUsedSize(), 0u);
        // A random order of frees makes blocks merge with free neighbours on either side, on both
        // sides or on neither.
        std::shuffle(blocks.begin(), blocks.end(), rng);
        for (void* p : blocks) heap->free(p);
        expectSingleFreeChunk(*heap);
        // The index runs to 7 even where fewer managers are set up; an unused manager must read as
        // 0.
        for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(heap->getManagerBytesInUse(k), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Running out, bad requests and foreign pointers

TEST(ScalableAllocatorLimits, ExhaustionAnswersNullAndTheHeapRecovers) {
    Heap heap = makeHeap(1 << 20, 6, 8);
    size_t counts[2] = {};
    // The second pass repeats the first on the same heap. Equal counts show that no space was lost
    // or left split, even though the selection counter starts the second pass at another value.
    for (size_t& count : counts) {
        std::vector<void*> blocks;
        while (void* p = heap->allocate(1000, 16)) {
            blocks.push_back(p);
            // Ends the loop if the heap never answers null. The region has 65536 granules and a
            // block takes 67, so fewer than 979 blocks can exist.
            ASSERT_LT(blocks.size(), 2000u);
        }
        count = blocks.size();
        EXPECT_EQ(heap->allocate(1000, 16), nullptr);
        EXPECT_EQ(heap->verify(), nullptr);
        for (void* p : blocks) heap->free(p);
        expectSingleFreeChunk(*heap);
    }
    EXPECT_GT(counts[0], 900u);
    EXPECT_EQ(counts[0], counts[1]);
}

TEST(ScalableAllocatorLimits, OversizedRequestsAnswerNullWithoutEffect) {
    Heap heap = makeHeap(1 << 20, 6, 8);
    // A live block makes the used size non-zero, so a failed request that added or took away bytes
    // would show.
    void* keep = heap->allocate(100, 16);
    uint32_t used = heap->getUsedSize();
    // The last sizes need more than 32 bits. If 1 << 33 were cut to 32 bits it would become 0, a
    // request that succeeds, so the range must be checked on the full width.
    const size_t sizes[] = {size_t(1) << 20,  // the whole region: headers do not fit
                            0xFFFFFFF0u, 0xFFFFFFFFu, size_t(1) << 33, ~size_t(0)};
    for (size_t size : sizes) {
        EXPECT_EQ(heap->allocate(size, 16), nullptr) << size;
        EXPECT_EQ(heap->allocate(size, 4096), nullptr) << size;
    }
    EXPECT_EQ(heap->allocate(16, 1u << 31), nullptr);
    EXPECT_EQ(heap->getUsedSize(), used);
    EXPECT_EQ(heap->verify(), nullptr);
    // The largest block that fits: region minus chunk and block headers and the back-link.
    void* big = heap->allocateInManager((1 << 20) - 65536 - 96 - 16 - 20, 1, 16, 0, 0);
    // The request is 982908 bytes: 61433 granules after rounding, plus 3 for the block header and
    // 3 for the chunk header, 61439 in all. Beside the 4096-granule chunk that holds keep, 61440
    // are left.
    EXPECT_NE(big, nullptr);
    heap->free(big);
    heap->free(keep);
    expectSingleFreeChunk(*heap);
}

TEST(ScalableAllocatorLimits, ForeignAndRepeatedFreesAreReportedAndIgnored) {
    Heap heap = makeHeap(1 << 20, 6, 8);
    Heap other = makeHeap(1 << 20, 6, 8);
    void* a = heap->allocate(200, 16);
    void* b = heap->allocate(200, 16);
    void* foreign = other->allocate(200, 16);
    // The pattern also fills the word that a free of a + 16 will read as a back-link, so that call
    // meets an arbitrary distance and not a zero.
    fill(a, 200, 1);
    alignas(16) static uint8_t outside[64];
    // The offset of 16 keeps the word below the address inside the array, so looking for a
    // back-link there would read valid memory.
    EXPECT_EQ(heap->getSize(outside + 16), 0u);
    EXPECT_EQ(heap->getSize(foreign), 0u);
    EXPECT_EQ(heap->getSize(static_cast<uint8_t*>(a) + 16), 0u);
    EXPECT_EQ(heap->getBlockManager(foreign), 0u);
#if defined(JX_DEBUG)
    // In debug builds the report ends the process. The death test runs the call in a child
    // process, so this process's heaps stay as they were and b is still live for the clean-up
    // below.
    EXPECT_DEATH(heap->free(outside + 16), "does not own");
    EXPECT_DEATH(heap->free(foreign), "does not own");
#else
    uint32_t used = heap->getUsedSize();
    heap->free(outside + 16);                   // outside the region
    heap->free(foreign);                        // another heap's block
    heap->free(static_cast<uint8_t*>(a) + 16);  // inside a block
    heap->free(static_cast<uint8_t*>(a) + 4);   // not a block address
    heap->free(b);
    heap->free(b);  // twice
    // Exactly one block's worth comes off for the five rejected frees and one good one: 200 bytes
    // take 17 granules, so the counter drops from 544 to 272.
    used -= blockGranules(200) * 16;
    EXPECT_EQ(heap->getUsedSize(), used);
    EXPECT_EQ(heap->verify(), nullptr);
    EXPECT_TRUE(intact(a, 200, 1));
    // b was freed above, so it is cleared to keep the shared clean-up from freeing it again.
    b = nullptr;
#endif
    heap->free(a);
    if (b) heap->free(b);
    other->free(foreign);
    expectSingleFreeChunk(*heap);
    expectSingleFreeChunk(*other);
}

// ---------------------------------------------------------------------------------------------
// Randomised against a shadow model

struct ModelConfig {
    uint32_t granularityIndex;
    uint32_t managers;
    uint32_t flags;
};

class ScalableAllocatorModel : public ::testing::TestWithParam<ModelConfig> {};

TEST_P(ScalableAllocatorModel, MatchesTheShadowModel) {
    const ModelConfig config = GetParam();
    const uint32_t regionSize = 4 << 20;
    Heap heap = makeHeap(regionSize, config.granularityIndex, config.managers, config.flags);
    auto* regionStart = static_cast<const uint8_t*>(heap->getRegion());

    struct Live {
        size_t size;
        uint32_t seed;
    };
    // Ordering by address lets each new block be checked for overlap against just its two
    // neighbours.
    std::map<uintptr_t, Live> live;  // by address
    std::mt19937 rng(12345 + config.granularityIndex);
    uint64_t expectedUsed = 0;
    uint32_t seed = 0;
    const uint32_t alignments[] = {16, 16, 16, 32, 64, 256};

    // The size, pattern and granules must be read before the free, because afterwards the header
    // and contents no longer belong to the block.
    auto release = [&](std::map<uintptr_t, Live>::iterator it) {
        void* p = reinterpret_cast<void*>(it->first);
        ASSERT_EQ(heap->getSize(p), it->second.size);
        ASSERT_TRUE(intact(p, it->second.size, it->second.seed));
        expectedUsed -= heap->getBlockGranules(p) * 16ull;
        heap->free(p);
        live.erase(it);
    };

    for (int op = 0; op < 12000; ++op) {
        // Allocations are slightly favoured, so the number of live blocks drifts upwards until the
        // cap of 600 forces frees.
        bool allocate = live.empty() || (live.size() < 600 && rng() % 100 < 55);
        if (allocate) {
            // The size is at least 1, so an address handed out twice also fails the neighbour
            // check: a + size would lie beyond the existing entry at a.
            size_t size = (size_t(1) << (rng() % 15)) + rng() % 64;  // 1 B .. 16 KiB
            uint32_t alignment = alignments[rng() % 6];
            void* p = heap->allocate(size, alignment);
            if (!p) {
                // Out of space: free a few and go on; the heap must stay sound.
                ASSERT_EQ(heap->verify(), nullptr);
                // Takes blocks from the lowest addresses up, which tends to free neighbours and so
                // to make larger gaps.
                for (int i = 0; i < 8 && !live.empty(); ++i) release(live.begin());
                continue;
            }
            auto a = reinterpret_cast<uintptr_t>(p);
            ASSERT_EQ(a % alignment, 0u);
            ASSERT_GE(static_cast<const uint8_t*>(p), regionStart);
            ASSERT_LE(static_cast<const uint8_t*>(p) + size, regionStart + regionSize);
            auto next = live.lower_bound(a);
            if (next != live.end()) {
                ASSERT_LE(a + size, next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.size, a);
            }
            ASSERT_EQ(heap->getSize(p), size);
            ++seed;
            fill(p, size, seed);
            live[a] = {size, seed};
            expectedUsed += heap->getBlockGranules(p) * 16ull;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            release(it);
        }
        // Checked after each completed operation, so a wrong count is reported at the step that
        // caused it. The model adds the granules the heap reports for the block, since a block may
        // keep a small remainder beyond what its request needs.
        ASSERT_EQ(heap->getUsedSize(), expectedUsed);
        ASSERT_LE(heap->getUsedSize(), heap->getMaxUsedSize());
        // verify walks the whole region, so it runs 8 times in the 12000 operations instead of
        // after each one.
        if (op % 1500 == 0) {
            ASSERT_EQ(heap->verify(), nullptr) << "after op " << op;
        }
    }
    ASSERT_EQ(heap->verify(), nullptr);
    while (!live.empty()) release(live.begin());
    expectSingleFreeChunk(*heap);
}

// The configurations vary chunk size, manager count and back-link width. Index 0 appears with
// eight managers and with one, and the first setting is repeated with the 8-byte back-link.
INSTANTIATE_TEST_SUITE_P(Configs, ScalableAllocatorModel,
                         ::testing::Values(ModelConfig{6, 8, 6}, ModelConfig{0, 8, 6},
                                           ModelConfig{0, 1, 6}, ModelConfig{6, 8, 0x406},
                                           ModelConfig{5, 3, 6}, ModelConfig{1, 2, 6}));

// ---------------------------------------------------------------------------------------------
// Threads

TEST(ScalableAllocatorThreads, FreeOnAnotherThread) {
    Heap heap = makeHeap(4 << 20, 6, 8);
    std::vector<void*> blocks;
    std::thread producer([&] {
        for (uint32_t i = 0; i < 500; ++i) {
            // The size is never below 16, so the 16-byte pattern written next stays inside the
            // block.
            void* p = heap->allocate(16 + i * 13 % 3000, 16);
            ASSERT_NE(p, nullptr);
            fill(p, 16, i);
            blocks.push_back(p);
        }
    });
    // The join comes before the consumer starts; it is what makes the unlocked vector and the
    // blocks' contents visible to the second thread.
    producer.join();
    std::thread consumer([&] {
        for (uint32_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(intact(blocks[i], 16, i));
            heap->free(blocks[i]);
        }
    });
    consumer.join();
    expectSingleFreeChunk(*heap);
}

TEST(ScalableAllocatorThreads, EightThreadsAllocateAndPassBlocks) {
    Heap heap = makeHeap(64 << 20, 6, 8);
    constexpr int kThreads = 8;
    constexpr int kOps = 4000;

    struct Block {
        void* p;
        size_t size;
        uint32_t seed;
    };
    std::mutex exchangeLock;
    std::vector<Block> exchange;
    // Workers count failures in an atomic and the main thread checks the total after the joins,
    // which keeps the worker loop running whatever goes wrong.
    std::atomic<int> failures{0};

    auto worker = [&](int id) {
        std::mt19937 rng(1000 + id);
        std::vector<Block> mine;
        for (int op = 0; op < kOps; ++op) {
            uint32_t choice = rng() % 100;
            // A thread holding nothing allocates whatever the draw. One already holding 100 blocks
            // falls through on draws below 50 and hands a block over instead.
            if ((choice < 50 && mine.size() < 100) || mine.empty()) {
                size_t size = (size_t(16) << (rng() % 13)) - rng() % 16;  // 1 B .. 64 KiB
                void* p = heap->allocate(size, rng() % 4 == 0 ? 64 : 16);
                if (!p) {
                    failures.fetch_add(1);
                    continue;
                }
                // Unique across threads: thread 3 at operation 5 gets 12005. At most 256 bytes are
                // written, and the check below uses the same length.
                uint32_t seed = static_cast<uint32_t>(id * kOps + op);
                fill(p, std::min<size_t>(size, 256), seed);
                mine.push_back({p, size, seed});
            } else if (choice < 65) {
                // Hand a block to whoever frees from the exchange next.
                std::lock_guard<std::mutex> lock(exchangeLock);
                // The mutex orders the writes to the block before another thread takes it out, so
                // its pattern can be read there without further locking.
                exchange.push_back(mine.back());
                mine.pop_back();
            } else {
                Block b = mine.back();
                mine.pop_back();
                if (choice < 80) {
                    std::lock_guard<std::mutex> lock(exchangeLock);
                    if (!exchange.empty()) {
                        // The thread keeps its own block and frees one from the exchange in its
                        // place, so many frees hit blocks that another thread allocated. With an
                        // empty exchange it frees its own.
                        mine.push_back(b);
                        b = exchange.back();
                        exchange.pop_back();
                    }
                }
                if (heap->getSize(b.p) != b.size ||
                    !intact(b.p, std::min<size_t>(b.size, 256), b.seed))
                    failures.fetch_add(1);
                heap->free(b.p);
            }
        }
        for (const Block& b : mine) heap->free(b.p);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (auto& t : threads) t.join();
    // Blocks left in the exchange belong to no worker, so they are freed here once the threads
    // have stopped.
    for (const Block& b : exchange) heap->free(b.p);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(heap->getMaxUsedSize(), 0u);
    expectSingleFreeChunk(*heap);
}

// The used and peak counters stay exact with eight threads allocating and freeing at once: while
// only allocations run, the peak is the final use; after frees the use is what the live blocks
// hold, and the peak stays. With the threads' caches started or left to start by themselves.
class ScalableAllocatorCounters : public ::testing::TestWithParam<bool> {};

TEST_P(ScalableAllocatorCounters, StayExactUnderEightThreads) {
    Heap heap = makeHeap(64 << 20, 6, 8);
    constexpr int kThreads = 8, kBlocks = 300;
    std::vector<std::vector<void*>> blocks(kThreads);
    const bool startCaches = GetParam();
    // Joins before returning, so the main thread can read the vectors and the counters between
    // steps without locks. A thread's cache is also emptied as that thread ends.
    auto inParallel = [&](auto&& step) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                if (startCaches) heap->startThreadCache();
                step(t);
            });
        for (auto& th : threads) th.join();
    };
    // Call it only while the listed blocks are live and no step is running: it reads their
    // headers, and a freed block would count as 0.
    auto liveBytes = [&] {
        uint64_t bytes = 0;
        for (const auto& mine : blocks)
            for (void* p : mine) bytes += uint64_t(heap->getBlockGranules(p)) * JxScalableAllocator::kGranule;
        return bytes;
    };
    inParallel([&](int t) {
        std::mt19937 rng(77 + t);
        for (int i = 0; i < kBlocks; ++i) {
            void* p = heap->allocate((size_t(16) << (rng() % 10)) + rng() % 100, 16);
            if (p) blocks[t].push_back(p);
        }
    });
    // A failed allocation is not stored by its thread, so this is where it shows up. Later steps
    // depend on all 2400 blocks existing.
    for (const auto& mine : blocks) ASSERT_EQ(mine.size(), size_t(kBlocks));
    const uint64_t allocated = liveBytes();
    EXPECT_EQ(heap->getUsedSize(), allocated);
    EXPECT_EQ(heap->getMaxUsedSize(), allocated);
    EXPECT_EQ(heap->verify(), nullptr);

    inParallel([&](int t) {  // every other block, and each thread's blocks freed by its neighbour
        // Thread t only reads the vector of thread t + 1 and no two threads share one. The lists
        // are trimmed to the odd entries afterwards, on the main thread.
        std::vector<void*>& theirs = blocks[(t + 1) % kThreads];
        for (size_t i = 0; i < theirs.size(); i += 2) heap->free(theirs[i]);
    });
    for (auto& mine : blocks) {
        std::vector<void*> kept;
        for (size_t i = 1; i < mine.size(); i += 2) kept.push_back(mine[i]);
        mine = kept;
    }
    EXPECT_EQ(heap->getUsedSize(), liveBytes());
    // Frees must not lower the peak, so it stays at the total reached when the first step ended.
    EXPECT_EQ(heap->getMaxUsedSize(), allocated);
    EXPECT_EQ(heap->verify(), nullptr);

    inParallel([&](int t) {
        for (void* p : blocks[t]) heap->free(p);
    });
    EXPECT_EQ(heap->getUsedSize(), 0u);
    EXPECT_EQ(heap->getMaxUsedSize(), allocated);
    expectSingleFreeChunk(*heap);
}

INSTANTIATE_TEST_SUITE_P(Caches, ScalableAllocatorCounters, ::testing::Bool());

// ---------------------------------------------------------------------------------------------
// Thread caches

// Runs `body` on a thread of its own and waits for it (its cache is drained when it ends).
template <class F>
void onThread(F&& body) {
    std::thread t(std::forward<F>(body));
    t.join();
}

TEST(ScalableAllocatorThreadCache, ParkedBlocksCountAsFreedAndAreTakenAgain) {
    Heap heap = makeHeap(4 << 20, 6, 8);
    onThread([&] {
        heap->startThreadCache();
        // These two stay live through the cases, so baseUsed is a fixed amount to compare against.
        void* keep = heap->allocate(5000, 16);  // keeps the chunks held
        void* keepSmall = heap->allocate(20, 16);
        const uint32_t baseUsed = heap->getUsedSize();
        struct Case {
            uint32_t size;
            uint32_t alignment;
            uint32_t again;  // a later request the parked block serves
        };
        // The first sizes need 6, 11, 71, 192 and 2531 granules. Each case leaves its block
        // parked, and because the sizes grow, an earlier block is too small to serve a later case.
        // The repeat for 2900 bytes needs 186 granules, so the parked 192 lie within a quarter of
        // it.
        const Case cases[] = {
            {20, 16, 18}, {100, 16, 100}, {1000, 64, 960}, {3000, 16, 2900}, {40000, 256, 40000}};
        for (const Case& c : cases) {
            const uint32_t parked = heap->getParkedBlocks();
            void* p = heap->allocate(c.size, c.alignment);
            ASSERT_NE(p, nullptr);
            const uint32_t manager = heap->getBlockManager(p);
            const uint32_t granules = heap->getBlockGranules(p);
            EXPECT_EQ(granules, alignedBlockGranules(c.size, c.alignment)) << c.size;
            heap->free(p);
            EXPECT_EQ(heap->getParkedBlocks(), parked + 1) << c.size;
            // Parking takes the block off the used size at once, although its manager still lists
            // it as in use.
            EXPECT_EQ(heap->getUsedSize(), baseUsed) << c.size;

            void* q = heap->allocate(c.again, c.alignment);
            EXPECT_EQ(q, p) << c.size;  // aligned the same way, so the same address
            EXPECT_EQ(heap->getParkedBlocks(), parked);
            // The header must record the new request, 2900 and not 3000, while the block keeps its
            // old manager and all its granules.
            EXPECT_EQ(heap->getSize(q), c.again);
            EXPECT_EQ(heap->getBlockManager(q), manager);
            EXPECT_EQ(heap->getBlockGranules(q), granules);
            // Taking a parked block counts the whole block: for 2900 bytes this adds 192 * 16 =
            // 3072, not the 2976 that a block of 186 granules would add.
            EXPECT_EQ(heap->getUsedSize(), baseUsed + granules * 16) << c.size;
            EXPECT_GE(heap->getMaxUsedSize(), baseUsed + granules * 16);
            fill(q, c.again, c.size);
            EXPECT_TRUE(intact(q, c.again, c.size));
            heap->free(q);
        }
        // A request larger than a parked block, or more than a quarter smaller, goes past it.
        void* p = heap->allocate(1500, 16);
        heap->free(p);
        const uint32_t parked = heap->getParkedBlocks();
        // The parked 1500-byte block has 98 granules. 1600 bytes need 105, so it is too small; 500
        // bytes need 36 and accept at most 45, so it is too large. The blocks parked by the cases
        // above lie outside both ranges as well.
        void* larger = heap->allocate(1600, 16);
        void* smaller = heap->allocate(500, 16);
        EXPECT_NE(larger, p);
        EXPECT_NE(smaller, p);
        EXPECT_EQ(heap->getBlockGranules(larger), blockGranules(1600));
        EXPECT_EQ(heap->getBlockGranules(smaller), blockGranules(500));
        EXPECT_EQ(heap->getParkedBlocks(), parked);
        // Bad requests are turned away before the cache is looked into.
        EXPECT_EQ(heap->allocate(64, 48), nullptr);
        EXPECT_EQ(heap->allocate(64, 0x80000000u), nullptr);
        EXPECT_EQ(heap->allocate(0xFFFFFFF0u, 16), nullptr);
        EXPECT_EQ(heap->getParkedBlocks(), parked);
        for (void* q : {larger, smaller, keep, keepSmall}) heap->free(q);
        // Used bytes reach 0 while blocks are still parked, since a parked block counts as freed.
        EXPECT_EQ(heap->getUsedSize(), 0u);
    });
    EXPECT_EQ(heap->getParkedBlocks(), 0u);  // drained when the thread ended
    expectSingleFreeChunk(*heap);
}

// Parked blocks still count in their manager's lists: every reader of manager or region state
// sends them back first, so it reads as if they had been freed.
TEST(ScalableAllocatorThreadCache, ReadersSeeParkedBlocksAsFreed) {
    Heap heap = makeHeap(4 << 20, 6, 8);
    heap->startThreadCache();
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < 40; ++i) blocks.push_back(heap->allocate(64 + i * 97, 16));
    uint32_t managerBytes[8] = {};
    // This reading empties the caches, so it is taken before the first free, when nothing is
    // parked yet.
    for (uint32_t k = 0; k < 8; ++k) managerBytes[k] = heap->getManagerBytesInUse(k);
    for (size_t i = 0; i < blocks.size(); i += 2) {
        // Manager and granules are read before the free; after it the block is no longer one the
        // heap answers for.
        uint32_t k = heap->getBlockManager(blocks[i]) - 1;
        managerBytes[k] -= heap->getBlockGranules(blocks[i]) * 16;
        heap->free(blocks[i]);
    }
    // Neither the block queries above nor getParkedBlocks itself sends anything back, so all 20
    // are still parked here.
    EXPECT_EQ(heap->getParkedBlocks(), 20u);
    // The first call already empties every cache; the later ones read the managers as that call
    // left them.
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(heap->getManagerBytesInUse(k), managerBytes[k]) << k;
    EXPECT_EQ(heap->getParkedBlocks(), 0u);

    for (size_t i = 1; i < blocks.size(); i += 2) heap->free(blocks[i]);
    EXPECT_EQ(heap->getParkedBlocks(), 20u);
    expectSingleFreeChunk(*heap);  // the chunk list and verify send them back
    EXPECT_EQ(heap->getParkedBlocks(), 0u);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(heap->getManagerBytesInUse(k), 0u);
}

TEST(ScalableAllocatorThreadCache, BlocksFreedOnAnotherThreadGoBackToTheirManagers) {
    Heap heap = makeHeap(8 << 20, 6, 8);
    std::vector<void*> blocks;
    std::vector<uint32_t> managers;
    onThread([&] {
        for (uint32_t i = 0; i < 300; ++i) {
            // The producer starts no cache. It notes each block's manager so that the consumer's
            // reuse can be checked against it.
            void* p = heap->allocate(16 + i * 37 % 5000, 16);
            ASSERT_NE(p, nullptr);
            fill(p, 16, i);
            blocks.push_back(p);
            managers.push_back(heap->getBlockManager(p));
        }
    });
    std::vector<void*> again;
    onThread([&] {
        heap->startThreadCache();
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(intact(blocks[i], 16, static_cast<uint32_t>(i)));
            heap->free(blocks[i]);
        }
        EXPECT_GT(heap->getParkedBlocks(), 0u);
        // The consumer's own allocations take what it parked, whatever manager holds it.
        for (uint32_t i = 0; i < 100; ++i) {
            // The sizes repeat those of the first 100 blocks, so a parked block of fitting size is
            // likely to exist for them.
            void* p = heap->allocate(16 + i * 37 % 5000, 16);
            auto it = std::find(blocks.begin(), blocks.end(), p);
            if (it != blocks.end()) {
                EXPECT_EQ(heap->getBlockManager(p), managers[it - blocks.begin()]);
            }
            again.push_back(p);
        }
        EXPECT_EQ(heap->verify(), nullptr);
    });
    EXPECT_EQ(heap->getParkedBlocks(), 0u);
    uint64_t live = 0;
    for (void* p : again) live += heap->getBlockGranules(p) * 16ull;
    // Three sums have to agree once the consumer is gone: the granules of the live blocks, the
    // used counter and the bytes of all managers.
    EXPECT_EQ(heap->getUsedSize(), live);
    uint64_t managerTotal = 0;
    for (uint32_t k = 0; k < 8; ++k) managerTotal += heap->getManagerBytesInUse(k);
    // A block sent back to a manager other than its own would upset that manager's bytes even if
    // the used counter were right.
    EXPECT_EQ(managerTotal, live);
    for (void* p : again) heap->free(p);
    expectSingleFreeChunk(*heap);
}

TEST(ScalableAllocatorThreadCache, RepeatedFreeOfAParkedBlockIsReportedAndIgnored) {
    Heap heap = makeHeap(1 << 20, 6, 8);
    heap->startThreadCache();
    void* keep = heap->allocate(300, 16);
    void* p = heap->allocate(300, 16);
    heap->free(p);
    ASSERT_EQ(heap->getParkedBlocks(), 1u);
#if defined(JX_DEBUG)
    EXPECT_DEATH(heap->free(p), "does not own");
#else
    const uint32_t used = heap->getUsedSize();
    // A parked block is still in use in its manager's lists, so the in-use state alone cannot
    // reveal the repeat; each of the three ways into free must recognise a parked block.
    heap->free(p);                     // parked here
    onThread([&] { heap->free(p); });  // parked, seen from a thread without a cache
    onThread([&] {
        heap->startThreadCache();
        heap->free(p);  // parked in another thread's cache
    });
    EXPECT_EQ(heap->getParkedBlocks(), 1u);
    // A repeat that got through would take the block's bytes off a second time or park it twice;
    // both counts are compared for that reason, before verify empties the caches.
    EXPECT_EQ(heap->getUsedSize(), used);
    EXPECT_EQ(heap->verify(), nullptr);
    EXPECT_EQ(heap->getParkedBlocks(), 0u);
    heap->free(p);  // freed to its manager by verify: reported again
    EXPECT_EQ(heap->getUsedSize(), used);
    EXPECT_EQ(heap->verify(), nullptr);
#endif
    heap->free(keep);
    expectSingleFreeChunk(*heap);
}

// A heap that runs out sends the parked blocks back and tries again.
TEST(ScalableAllocatorThreadCache, RunningOutSendsParkedBlocksBack) {
    // Two chunks of 4096 granules; the cache may hold 4 KiB.
    Heap heap = makeHeap(8192 * 16, 6, 1);
    onThread([&] {
        heap->startThreadCache();
        // 2000 bytes take 130 granules, 2080 bytes, which fits in the cache's 4 KiB, so the free
        // parks the block.
        void* small = heap->allocate(2000, 16);
        heap->free(small);
        ASSERT_EQ(heap->getParkedBlocks(), 1u);  // its chunk stays held
        // 100000 bytes need 6255 granules and one chunk has 4096, so the region must be whole
        // again. That happens only after the parked block returns to its manager and the manager
        // gives its chunk back.
        void* big = heap->allocate(100000, 16);  // needs both chunks
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(heap->getParkedBlocks(), 0u);
        heap->free(big);
    });
    expectSingleFreeChunk(*heap);
}

TEST(ScalableAllocatorThreadCache, FullCachesFreeToTheManager) {
    Heap heap = makeHeap(16 << 20, 6, 8);  // the cache holds up to 512 KiB
    heap->startThreadCache();
    std::vector<void*> same, large;
    // Blocks are allocated up front and freed later, because a free between two allocations would
    // let the cache serve the next one and the bins would never fill.
    for (int i = 0; i < 40; ++i) same.push_back(heap->allocate(500, 16));
    for (int i = 0; i < 20; ++i) large.push_back(heap->allocate(60000, 16));
    for (void* p : same) heap->free(p);
    EXPECT_EQ(heap->getParkedBlocks(), 32u);  // one bin's worth; the rest went to the managers
    for (void* p : large) heap->free(p);
    // A 60000-byte block takes 3755 granules, 60080 bytes. With the 32 small ones at 576 bytes
    // each, 8 of them make 499072 bytes; a ninth would reach 559152 and pass 524288.
    EXPECT_EQ(heap->getParkedBlocks(), 32u + 8u);  // 8 x 60 KiB fit in the byte limit
    // Parked or sent to a manager, a freed block counts the same, so the two limits leave no trace
    // in the used size.
    EXPECT_EQ(heap->getUsedSize(), 0u);
    expectSingleFreeChunk(*heap);
}

TEST(ScalableAllocatorThreadCache, HeapSetUpAgainOrDestroyedLetsGoOfItsCaches) {
    // All rounds run on one thread, so whatever that thread remembers about its caches carries
    // over from one heap to the next.
    onThread([] {
        for (int round = 0; round < 3; ++round) {
            Heap heap = makeHeap(1 << 20, 6, 8);
            heap->startThreadCache();
            void* p = heap->allocate(100, 16);
            heap->free(p);
            EXPECT_EQ(heap->getParkedBlocks(), 1u);
            // Set up again: the old region's parked blocks are forgotten with it.
            heap->initManagers("TestHeap", 0, 1 << 20, 6, 6, 8);
            EXPECT_EQ(heap->getParkedBlocks(), 0u);
            // Setting up dropped the cache, so it has to be started again for the next free to
            // park its block.
            heap->startThreadCache();
            p = heap->allocate(100, 16);
            heap->free(p);
            EXPECT_EQ(heap->getParkedBlocks(), 1u);
            // Destroyed with a block parked; the next round's heap may sit at the same address.
        }
    });
}

// Many threads with caches allocate, free each other's blocks and stop at a barrier; the used
// counter read from outside then sums what every cache still owes.
TEST(ScalableAllocatorThreadCache, UsedIsExactWhileCachesHoldCounts) {
    Heap heap = makeHeap(64 << 20, 6, 8);
    constexpr int kThreads = 8, kRounds = 3;
    std::vector<std::vector<void*>> blocks(kThreads);
    // The extra place is for the main thread. Workers and main both wait six times a round, so a
    // wait added to or removed from one side must be matched on the other or the test hangs.
    std::barrier sync(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            heap->startThreadCache();
            std::mt19937 rng(500 + t);
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < 400; ++i) {
                    auto& mine = blocks[t];
                    // Until it holds 50 blocks a thread only allocates; after that it allocates or
                    // frees with even odds. During this phase it touches its own vector alone.
                    if (mine.size() < 50 || rng() % 2) {
                        mine.push_back(
                            heap->allocate((size_t(16) << (rng() % 11)) + rng() % 50, 16));
                    } else {
                        size_t k = rng() % mine.size();
                        heap->free(mine[k]);
                        // Fills the gap with the last entry, so removal takes constant time; the
                        // order of the list does not matter.
                        mine[k] = mine.back();
                        mine.pop_back();
                    }
                }
                sync.arrive_and_wait();  // main reads
                // Holds the workers still while main reads the counters and walks all the vectors;
                // without it they could change a list under main's loop.
                sync.arrive_and_wait();
                // Each thread frees half of its neighbour's blocks.
                auto& theirs = blocks[(t + 1) % kThreads];
                sync.arrive_and_wait();
                for (size_t i = 0; i < theirs.size(); i += 2) heap->free(theirs[i]);
                // All frees must be done before thread 0 rebuilds the lists, as the other threads
                // are still reading them until then.
                sync.arrive_and_wait();
                if (t == 0)
                    for (auto& v : blocks) {
                        std::vector<void*> kept;
                        for (size_t i = 1; i < v.size(); i += 2) kept.push_back(v[i]);
                        v = kept;
                    }
                // Releases main only after thread 0 has trimmed the lists; read earlier, they
                // would still name the freed blocks.
                sync.arrive_and_wait();
                sync.arrive_and_wait();  // main reads
            }
        });
    }
    auto liveBytes = [&] {
        uint64_t bytes = 0;
        for (const auto& v : blocks)
            for (void* p : v) bytes += uint64_t(heap->getBlockGranules(p)) * 16;
        return bytes;
    };
    for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();
        // The caches are live and may hold counts they have not settled, so the read itself has to
        // settle them to match the blocks.
        EXPECT_EQ(heap->getUsedSize(), liveBytes()) << round;
        // Just a lower bound: with several caches settling at different times the peak may differ
        // from the highest true use.
        EXPECT_GE(heap->getMaxUsedSize(), heap->getUsedSize());
        sync.arrive_and_wait();
        // This wait and the next two step through the workers' phases: start of the frees, end of
        // the frees, lists rebuilt.
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        EXPECT_EQ(heap->getUsedSize(), liveBytes()) << round;
        sync.arrive_and_wait();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(heap->getUsedSize(), liveBytes());
    EXPECT_EQ(heap->verify(), nullptr);
    for (auto& v : blocks)
        for (void* p : v) heap->free(p);
    expectSingleFreeChunk(*heap);
}

// A heap used from one thread never starts a cache: frees give memory straight back.
TEST(ScalableAllocatorThreadCache, OneThreadAloneParksNothing) {
    Heap heap = makeHeap(4 << 20, 6, 8);
    onThread([&] {
        std::mt19937 rng(3);
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i) {
            if (blocks.empty() || rng() % 2) {
                blocks.push_back(heap->allocate(16 + rng() % 9000, 16));
            } else {
                heap->free(blocks.back());
                blocks.pop_back();
            }
            // The heap starts a cache by itself only when a thread finds a manager's lock held by
            // another one. With a single thread that never happens, so the count must stay 0 after
            // each operation.
            ASSERT_EQ(heap->getParkedBlocks(), 0u);
        }
        for (void* p : blocks) heap->free(p);
    });
    expectSingleFreeChunk(*heap);
}

}  // namespace
