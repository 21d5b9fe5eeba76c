/*
 * Runs a span allocator through small scenarios and compares used bytes, committed pages and the
 * result of verify() with values worked out by hand. The usual end state is 32 used bytes and one
 * committed page: everything has merged into a single free block whose header sits in page 0. The
 * expected numbers follow from 16-byte granules and 32-byte headers, so a change to either means
 * working them out again. The last test swaps hand-made cases for a seeded random sequence
 * mirrored in a shadow model.
 */
#include "engine/core/virtual_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/jx_test_shadow_blocks.h"
#include "os/memory/pages.h"

namespace {

constexpr uint32_t kPage = JxVirtualAllocator::kPageSize;

TEST(VirtualAllocator, DefaultSetUpReservesTheFullSpan) {
    JxVirtualAllocator a;
    a.init("virtual", 0, 3 * kPage + 1, 0);
    EXPECT_EQ(a.getSpanSize(), JxVirtualAllocator::kDefaultSpan);
    EXPECT_EQ(a.getCommitSize(), 4 * kPage);  // rounded up to 64 KB
    EXPECT_EQ(a.getMaxCommittedPages(), 4u);
    // A page is committed before the first allocation because the initial free block keeps its
    // header at the start of the span; that header also accounts for the 32 used bytes.
    EXPECT_EQ(a.getCommittedPages(), 1u);
    EXPECT_TRUE(a.isPageCommitted(0));
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_EQ(a.getMaxUsedSize(), 32u);
    EXPECT_EQ(a.getTotalSize(), 4 * kPage);
    EXPECT_TRUE(a.verify());
    JxDTI* record = findDTIByName("JxVirtualAllocator", getRootDTI());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getParent(), &JxAllocator::DTI);
}

TEST(VirtualAllocator, SixtyFourKilobytesNeverCommitASecondPage) {
    JxVirtualAllocator a;
    a.initWithSpan("one page", 0, kPage, 16 * kPage);
    EXPECT_EQ(a.getAttr(), kJxAllocLockMultithread);
    void* small = a.allocate(1000, 16);
    ASSERT_NE(small, nullptr);
    const uint32_t used = a.getUsedSize();
    // The 1000-byte block takes 1040 bytes: 63 data granules and 2 for the header. Another 65536
    // cannot end inside page 0, so the call has to fail before it touches lists, counters or
    // bitmap.
    EXPECT_EQ(a.allocate(kPage, 16), nullptr);  // needs the next page
    EXPECT_EQ(a.getCommittedPages(), 1u);
    EXPECT_EQ(a.getUsedSize(), used);  // nothing changed
    EXPECT_TRUE(a.verify());
    // What still fits in the first page is served.
    void* more = a.allocate(30000, 16);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(a.getCommittedPages(), 1u);
    a.free(more);
    a.free(small);
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_TRUE(a.verify());
}

TEST(VirtualAllocator, AllocationFollowsTheGranuleRules) {
    JxVirtualAllocator a;
    a.initWithSpan("rules", 0, 4 * kPage, 16 * kPage);
    // Size 0 counts as 1: header and one granule.
    void* z = a.allocate(0, 16);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(a.getSize(z), 16u);
    EXPECT_EQ(a.getUsedSize(), 32u + 48u);  // the new free block after it, and the block
    // Consecutive blocks follow each other with header + data.
    char* p = static_cast<char*>(a.allocate(100, 16));
    char* q = static_cast<char*>(a.allocate(100, 16));
    ASSERT_TRUE(p && q);
    EXPECT_EQ(q - p, 32 + 112);
    EXPECT_EQ(a.getSize(p), 112u);
    EXPECT_TRUE(a.verify());
    a.free(p);
    a.free(z);
    a.free(q);
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_TRUE(a.verify());
}

TEST(VirtualAllocator, FewerThanThreeLeftOverGranulesStayWithTheBlock) {
    const uint32_t granules = kPage / 16;
    struct Case {
        uint32_t dataGranules;
        uint32_t usedAfter;  // bytes
    };
    // Header (2) + data leaves 2 granules: they become spare, no free block remains.
    // Leaving 3 granules makes a free block (32 bytes in "used").
    const Case cases[] = {{granules - 4, kPage}, {granules - 5, (granules - 3) * 16 + 32}};
    // A page has 4096 granules. Data of 4092 plus the header leaves 2, so all 65536 bytes count as
    // used. Data of 4091 leaves 3, so 4093 granules are in use and the new free block adds 32
    // bytes, 65520 in all.
    for (const Case& c : cases) {
        JxVirtualAllocator a;
        a.initWithSpan("spare", 0, kPage, kPage);
        void* p = a.allocate(c.dataGranules * 16, 16);
        ASSERT_NE(p, nullptr) << c.dataGranules;
        EXPECT_EQ(a.getUsedSize(), c.usedAfter) << c.dataGranules;
        EXPECT_EQ(a.getSize(p), c.dataGranules * 16u);
        EXPECT_TRUE(a.verify());
        a.free(p);
        EXPECT_EQ(a.getUsedSize(), 32u);
        EXPECT_TRUE(a.verify());
    }
}

TEST(VirtualAllocator, AlignedRequestsAnswerAlignedData) {
    JxVirtualAllocator a;
    a.initWithSpan("align", 0, 8 * kPage, 16 * kPage);
    std::vector<void*> blocks;
    // Blocks stay live through the whole sweep, so later requests start at uneven offsets and need
    // leads of different lengths. At 65536 the data begins on a page boundary and its header fills
    // the last 32 bytes of the page before.
    for (uint32_t alignment : {0u, 1u, 16u, 32u, 64u, 256u, 4096u, 65536u}) {
        for (size_t size : {size_t{1}, size_t{48}, size_t{1000}}) {
            void* p = a.allocate(size, alignment);
            ASSERT_NE(p, nullptr) << size << " / " << alignment;
            const uint32_t align = alignment < 16 ? 16 : alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << size << " / " << align;
            EXPECT_GE(a.getSize(p), size);
            std::memset(p, 0x77, size);
            blocks.push_back(p);
            ASSERT_TRUE(a.verify());
        }
    }
    for (uint32_t alignment : {3u, 48u, 1000u}) EXPECT_EQ(a.allocate(16, alignment), nullptr);
    for (void* p : blocks) a.free(p);
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_TRUE(a.verify());
}

TEST(VirtualAllocator, FreeMergesNeighboursAndDecommitsWholePages) {
    JxVirtualAllocator a;
    a.initWithSpan("pages", 0, 16 * kPage, 32 * kPage);
    void* x = a.allocate(100, 16);
    void* big = a.allocate(5 * kPage, 16);
    void* y = a.allocate(100, 16);
    ASSERT_TRUE(x && big && y);
    // x ends at offset 144, big's data runs from 176 to 327856, and y's header follows there, 176
    // bytes into page 5.
    EXPECT_EQ(a.getCommittedPages(), 6u);  // pages 0-5
    std::memset(big, 0x11, 5 * kPage);
    // The hole runs from 144 to 327856. Only pages 1 to 4 lie whole inside its data area; page 0
    // keeps x and the hole's header.
    a.free(big);
    // The whole pages strictly inside the free block's data area are given back.
    EXPECT_EQ(a.getCommittedPages(), 2u);
    EXPECT_TRUE(a.isPageCommitted(0));
    EXPECT_FALSE(a.isPageCommitted(2));
    EXPECT_TRUE(a.isPageCommitted(5));  // holds y's header
    EXPECT_TRUE(a.verify());
    // The space is served again, committing what it needs.
    void* again = a.allocate(5 * kPage, 16);
    // With 20480 usable granules the hole falls in class 15, as does the larger tail of the span.
    // It was filed later and stands in front, hence the same address.
    EXPECT_EQ(again, big);
    EXPECT_EQ(a.getCommittedPages(), 6u);
    a.free(again);
    a.free(x);
    a.free(y);
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_EQ(a.getCommittedPages(), 1u);
    EXPECT_TRUE(a.verify());
}

TEST(VirtualAllocator, ExhaustionAnswersNullAndRecovers) {
    struct Case {
        const char* what;
        uint32_t commit;
        uint32_t span;
    };
    const Case cases[] = {{"commit limit", 4 * kPage, 64 * kPage}, {"span", 8 * kPage, 8 * kPage}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JxVirtualAllocator a;
        a.initWithSpan(c.what, 0, c.commit, c.span);
        std::vector<void*> blocks;
        for (;;) {
            void* p = a.allocate(3000, 16);
            if (!p) break;
            blocks.push_back(p);
        }
        // A 3000-byte request takes 3040 bytes with its header. Dividing by 3100 leaves some
        // slack: for 4 pages the bound is 84, while 86 blocks fit.
        EXPECT_GT(blocks.size(), c.commit / 3100);
        EXPECT_LE(a.getCommittedPages(), c.commit / kPage);
        ASSERT_TRUE(a.verify());
        // The first pass leaves holes separated by live blocks; the second has to join blocks with
        // free space on both sides.
        for (size_t i = 0; i < blocks.size(); i += 2) a.free(blocks[i]);
        ASSERT_TRUE(a.verify());
        for (size_t i = 1; i < blocks.size(); i += 2) a.free(blocks[i]);
        EXPECT_EQ(a.getUsedSize(), 32u);
        EXPECT_EQ(a.getCommittedPages(), 1u);
        void* p = a.allocate(c.commit - kPage / 2, 16);
        EXPECT_NE(p, nullptr);
        a.free(p);
        EXPECT_TRUE(a.verify());
    }
}

TEST(VirtualAllocator, RejectsOversizeRequests) {
    JxVirtualAllocator a;
    a.initWithSpan("oversize", 0, 4 * kPage, 4 * kPage);
    // The first size equals the span and leaves no room for a header. The others would go wrong in
    // 32-bit arithmetic: 0x100000000 cut to 32 bits is 0, and 0xffffffff rounded up to a granule
    // wraps to 0.
    for (size_t size : {size_t{4 * kPage}, size_t{0xffffffffu}, size_t{0x100000000ull}, ~size_t{0}})
        EXPECT_EQ(a.allocate(size, 16), nullptr) << size;
    EXPECT_EQ(a.allocate(16, 0x80000000u), nullptr);
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_TRUE(a.verify());
}

TEST(VirtualAllocator, ZeroFillFlagClearsNewBlocks) {
    JxVirtualAllocator z;
    z.init("zero", 0, 2 * kPage, kJxAllocZeroFill);
    auto* p = static_cast<uint8_t*>(z.allocate(800, 16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xcd, 800);
    z.free(p);
    auto* q = static_cast<uint8_t*>(z.allocate(800, 16));
    // The same address matters: page 0 stays committed for the free block's header, so the 0xcd
    // bytes would still be there unless the allocation cleared them.
    ASSERT_EQ(q, p);
    for (int i = 0; i < 800; ++i) ASSERT_EQ(q[i], 0) << i;
    z.free(q);
}

TEST(VirtualAllocator, GivenRegionIsTheSpanAndNotOwned) {
    const size_t span = 8 * kPage;
    void* region = os::reservePages(span);
    ASSERT_NE(region, nullptr);
    {
        // The inner scope destroys the allocator first; the commit and write after it work only if
        // the destructor left the reservation alone.
        JxVirtualAllocator a;
        a.initWithRegion("given", 5, 2 * kPage, span, region);
        EXPECT_EQ(a.getType(), 0);
        EXPECT_EQ(a.getSpan(), region);
        void* p = a.allocate(100, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<char*>(p) - static_cast<char*>(region), 32);
        a.free(p);
    }
    // Still reserved and usable by its owner.
    ASSERT_TRUE(os::commitPages(region, kPage));
    static_cast<char*>(region)[0] = 1;
    os::releasePages(region, span);

    JxVirtualAllocator misaligned;
    alignas(16) static unsigned char buffer[64];
    misaligned.initWithRegion("misaligned", 0, kPage, kPage, buffer + 16);
    EXPECT_EQ(misaligned.allocate(16, 16), nullptr);
}

TEST(VirtualAllocator, ForeignAndDoubleFreesDoNotCorrupt) {
    JxVirtualAllocator a;
    a.initWithSpan("foreign", 0, 8 * kPage, 16 * kPage);
    char* p = static_cast<char*>(a.allocate(3 * kPage, 16));
    char* q = static_cast<char*>(a.allocate(100, 16));
    ASSERT_TRUE(p && q);
    const uint32_t used = a.getUsedSize();
    alignas(16) static unsigned char outside[64];
#if !defined(JX_DEBUG)
    a.free(outside + 32);
    a.free(p + 16);
    a.free(p + 1);
    EXPECT_EQ(a.getUsedSize(), used);
    EXPECT_EQ(a.getSize(outside + 32), 0u);
    ASSERT_TRUE(a.verify());
    a.free(q);
    a.free(p);
    a.free(p);  // its header page may be gone: never read, just refused
    // q's header lay at offset 196640, in page 3, which was decommitted when everything merged
    // into one block. Ownership must be settled without reading it.
    a.free(q);
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_TRUE(a.verify());
#else
    (void)used;
    EXPECT_DEATH(a.free(outside + 32), "does not own");
    a.free(p);
    EXPECT_DEATH(a.free(p), "does not own");
    a.free(q);
#endif
}

TEST(VirtualAllocator, RandomAllocAndFreeMatchAShadowModel) {
    JxVirtualAllocator a;
    a.initWithSpan("random", 0, 24 * kPage, 32 * kPage);
    std::mt19937 rng(777);
    ShadowBlocks shadow;
    std::vector<void*> live;
    const uint32_t alignments[] = {0, 1, 16, 64, 256, 4096};
    for (int step = 0; step < 6000; ++step) {
        if (live.empty() || rng() % 100 < 55) {
            const size_t size = rng() % 10 == 0 ? rng() % 100000 : rng() % 700;
            const uint32_t alignment = alignments[rng() % std::size(alignments)];
            void* p = a.allocate(size, alignment);
            // Null is a valid answer here: allocations outnumber frees, so the 24-page limit can
            // be reached.
            if (!p) continue;
            ASSERT_GE(a.getSize(p), size);
            ASSERT_TRUE(shadow.add(p, size, alignment < 16 ? 16 : alignment));
            live.push_back(p);
        } else {
            const size_t i = rng() % live.size();
            // The shadow drops the block while it is still live; after the free its pages may be
            // decommitted and unreadable.
            ASSERT_TRUE(shadow.remove(live[i]));
            a.free(live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 250 == 0) {
            ASSERT_TRUE(a.verify()) << step;
        }
    }
    ASSERT_TRUE(shadow.checkAll());
    for (void* p : live) {
        ASSERT_TRUE(shadow.remove(p));
        a.free(p);
    }
    EXPECT_EQ(a.getUsedSize(), 32u);
    EXPECT_EQ(a.getCommittedPages(), 1u);
    EXPECT_TRUE(a.verify());
}

}  // namespace
