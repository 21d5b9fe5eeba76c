#include "os/memory/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "os/memory/heap_count.h"

namespace {

bool allZero(const void* p, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(PagesTest, PageSizeIsAPowerOfTwo) {
    size_t p = os::pageSize();
    EXPECT_GE(p, 4096u);
    EXPECT_EQ(p & (p - 1), 0u);
}

TEST(PagesTest, CommittedPagesAreZeroedWritableAndZeroAgainAfterDecommit) {
    const size_t page = os::pageSize();
    const size_t span = 8 * page;
    auto* base = static_cast<unsigned char*>(os::reservePages(span));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % page, 0u);

    // Commit pages 2..4 only.
    unsigned char* part = base + 2 * page;
    ASSERT_TRUE(os::commitPages(part, 3 * page));
    EXPECT_TRUE(allZero(part, 3 * page));
    std::memset(part, 0xAB, 3 * page);
    EXPECT_EQ(part[3 * page - 1], 0xAB);

    // Committing again keeps the contents.
    ASSERT_TRUE(os::commitPages(part, page));
    EXPECT_EQ(part[0], 0xAB);

    ASSERT_TRUE(os::decommitPages(part, page));
    ASSERT_TRUE(os::commitPages(part, page));
    EXPECT_TRUE(allZero(part, page));  // the decommitted page lost its data
    EXPECT_EQ(part[page], 0xAB);       // its neighbours did not
    EXPECT_EQ(part[3 * page - 1], 0xAB);
    os::releasePages(base, span);
}

TEST(PagesTest, SizesRoundUpToWholePages) {
    const size_t page = os::pageSize();
    auto* base = static_cast<unsigned char*>(os::reservePages(page + 1));  // two pages
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(os::commitPages(base, page + 1));
    base[2 * page - 1] = 1;  // last byte of the second page is usable
    EXPECT_EQ(base[2 * page - 1], 1);
    os::releasePages(base, page + 1);

    auto* block = static_cast<unsigned char*>(os::allocPages(1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % page, 0u);
    EXPECT_TRUE(allZero(block, page));
    block[page - 1] = 7;
    EXPECT_EQ(block[page - 1], 7);
    os::releasePages(block, 1);
}

TEST(PagesTest, AllocPagesGivesZeroedWritableMemory) {
    const size_t size = 5 * os::pageSize() + 123;
    auto* block = static_cast<unsigned char*>(os::allocPages(size));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(allZero(block, size));
    std::memset(block, 0x5A, size);
    EXPECT_EQ(block[size - 1], 0x5A);
    os::releasePages(block, size);
}

// Large pages are a hint: memory advised (taken or not) still reads zero and keeps what is written.
TEST(PagesTest, LargePageAdviceKeepsMemoryZeroedAndWritable) {
    const size_t size = size_t(6) << 20;
    auto* block = static_cast<unsigned char*>(os::allocPages(size));
    ASSERT_NE(block, nullptr);
    os::adviseLargePages(block, size);
    EXPECT_TRUE(allZero(block, size));
    std::memset(block + (size_t(3) << 20), 0x5A, 4096);
    EXPECT_EQ(block[(size_t(3) << 20) + 4095], 0x5A);
    EXPECT_EQ(block[(size_t(3) << 20) + 4096], 0);
    os::releasePages(block, size);
    EXPECT_FALSE(os::adviseLargePages(nullptr, size));
    EXPECT_FALSE(os::adviseLargePages(block, 0));
}

// A heap block of any alignment takes the advice for the whole pages inside it, and its bytes
// stay as written; a span holding no whole page is refused.
TEST(PagesTest, LargePageAdviceOfAnUnalignedSpanTakesItsWholePages) {
    const size_t size = size_t(6) << 20;
    auto* block = static_cast<unsigned char*>(os::allocPages(size));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x33, size);
    EXPECT_TRUE(os::adviseLargePages(block + 16, size - 16));
    EXPECT_EQ(block[15], 0x33);
    EXPECT_EQ(block[size - 1], 0x33);
    EXPECT_FALSE(os::adviseLargePages(block + 16, os::pageSize() - 32));
    EXPECT_FALSE(os::adviseLargePages(block + 16, os::pageSize()));
    os::releasePages(block, size);
}

// Blocks of a large page or more start on a large page's boundary, so that all of them can be
// given large pages; smaller ones are plain heap blocks. Either kind keeps its bytes through a
// vector's growth and exchanges with another vector's; each is a counted heap allocation.
TEST(PagesTest, LargePageBytesAlignLargeBlocksToALargePage) {
    const size_t sizes[] = {1, 4096, os::kLargePageBytes - 1, os::kLargePageBytes, size_t(1280) * 768 * 4,
                            size_t(5) << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const uint64_t before = os::threadHeapAllocations();
        os::LargePageBytes bytes(size, uint8_t(0x5A));
        if (os::heapAllocationsCounted()) {
            EXPECT_EQ(os::threadHeapAllocations() - before, 1u);
        }
        if (size >= os::kLargePageBytes) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % os::kLargePageBytes, 0u);
        } else {
            EXPECT_LT(bytes.capacity(), os::kLargePageBytes);
        }
        bytes.back() = 0x11;
        bytes.resize(size + os::kLargePageBytes / 2, 0x22);  // may cross into a large block
        if (size > 1) {
            EXPECT_EQ(bytes.front(), 0x5A);
        }
        EXPECT_EQ(bytes[size - 1], 0x11);
        EXPECT_EQ(bytes.back(), 0x22);
        if (bytes.capacity() >= os::kLargePageBytes) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % os::kLargePageBytes, 0u);
        }
        os::LargePageBytes other(3, uint8_t(7));
        other.swap(bytes);
        EXPECT_EQ(bytes.size(), 3u);
        EXPECT_EQ(other[size - 1], 0x11);
    }
}

// Spans of every alignment: inside one page, across a boundary, over whole pages with partial
// ends; the bytes around the span keep their value.
TEST(PagesTest, ZeroBytesZeroesExactlyTheSpan) {
    const size_t page = os::pageSize();
    struct Case {
        size_t offset, size;
    } cases[] = {{100, 200}, {page - 10, 20}, {page, 3 * page}, {17, 5 * page - 40}, {0, 6 * page}};
    const size_t total = 8 * page;
    auto* block = static_cast<unsigned char*>(os::allocPages(total));
    ASSERT_NE(block, nullptr);
    for (const Case& c : cases) {
        std::memset(block, 0x5a, total);
        os::zeroBytes(block + c.offset, c.size);
        EXPECT_TRUE(allZero(block + c.offset, c.size)) << c.offset << " " << c.size;
        for (size_t i = 0; i < c.offset; ++i) ASSERT_EQ(block[i], 0x5a) << c.offset << " " << i;
        for (size_t i = c.offset + c.size; i < total; ++i) ASSERT_EQ(block[i], 0x5a) << c.offset << " " << i;
        // Still writable after the pages went back.
        block[c.offset + c.size / 2] = 7;
        EXPECT_EQ(block[c.offset + c.size / 2], 7);
    }
    os::releasePages(block, total);
}

TEST(PagesTest, ZeroSizesAreHarmless) {
    EXPECT_EQ(os::reservePages(0), nullptr);
    EXPECT_EQ(os::allocPages(0), nullptr);
    void* base = os::reservePages(os::pageSize());
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(os::commitPages(base, 0));
    EXPECT_TRUE(os::decommitPages(base, 0));
    os::releasePages(base, 0);                           // nothing released
    EXPECT_TRUE(os::commitPages(base, os::pageSize()));  // still reserved
    os::releasePages(base, os::pageSize());
    os::releasePages(nullptr, 4096);  // ignored
}

using PagesDeathTest = ::testing::Test;

TEST_F(PagesDeathTest, ReservedButUncommittedPagesFaultOnAccess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t page = os::pageSize();
    auto* base = static_cast<volatile unsigned char*>(os::reservePages(2 * page));
    ASSERT_NE(base, nullptr);
    EXPECT_DEATH({ base[0] = 1; }, "");
    ASSERT_TRUE(os::commitPages(const_cast<unsigned char*>(base), 2 * page));
    base[page] = 1;
    ASSERT_TRUE(os::decommitPages(const_cast<unsigned char*>(base) + page, page));
    EXPECT_DEATH({ base[page] = 2; }, "");
    base[0] = 3;  // the page still committed stays usable
    EXPECT_EQ(base[0], 3);
    os::releasePages(const_cast<unsigned char*>(base), 2 * page);
}

}  // namespace
