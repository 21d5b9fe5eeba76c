/*
 * Checks the game data file format from both ends: buildGameDataFile packs a list of images into
 * one byte block, and parseGameDataFile turns that block back into a table of offsets and sizes,
 * returning an empty string on success or a reason on refusal. The damage cases patch words of a
 * well-formed file by position: the entry count at byte 4, then from byte 8 one offset word and
 * one size word per entry. Each test builds its own input, so they can run in any order.
 */
#include "game/host/game_data_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // Nothing checks the range here: at + 4 must not exceed bytes.size().
    std::memcpy(bytes.data() + at, &value, 4);
}

TEST(GameDataFile, BuiltFileReadsBackWithAbsentFilesEmpty) {
    std::vector<std::vector<uint8_t>> images(kGameDataFileCount);
    images[0] = {1, 2, 3};
    images[7] = std::vector<uint8_t>(100, 0xAB);
    images[kGameDataFileCount - 1] = {9};
    const std::vector<uint8_t> file = buildGameDataFile(images);
    std::vector<GameDataEntry> entries;
    ASSERT_EQ(parseGameDataFile(file.data(), file.size(), &entries), "");
    ASSERT_EQ(entries.size(), kGameDataFileCount);
    for (uint32_t i : {0u, 7u, kGameDataFileCount - 1}) {
        SCOPED_TRACE(i);
        // Must stop the test on a mismatch, since the memcmp below reads images[i].size() bytes
        // from the packed file.
        ASSERT_EQ(entries[i].size, images[i].size());
        EXPECT_EQ(entries[i].offset % 16, 0u);
        EXPECT_EQ(std::memcmp(file.data() + entries[i].offset, images[i].data(), images[i].size()), 0);
    }
    EXPECT_EQ(entries[1].size, 0u);
    EXPECT_EQ(entries[500].size, 0u);
}

// Damaged files are refused with the reason, never read outside the file.
TEST(GameDataFile, DamagedFilesAreRefused) {
    std::vector<std::vector<uint8_t>> images(4, std::vector<uint8_t>(32, 1));
    const std::vector<uint8_t> good = buildGameDataFile(images);
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;
    };
    const Case cases[] = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(6); }, "shorter than its header"},
        {"count above the table", [](std::vector<uint8_t>& b) { putWord(b, 4, 1536); },
         "entry count 1536 above 1535"},
        {"huge count", [](std::vector<uint8_t>& b) { putWord(b, 4, 0xFFFFFFFF); }, "entry count"},
        {"table past the end", [](std::vector<uint8_t>& b) { b.resize(20); },
         "table past the end of the file"},
        {"offset past the end", [](std::vector<uint8_t>& b) { putWord(b, 8 + 8 * 2, 0xFFFFFFF0); },
         "file 2 lies past the end of the file"},
        {"size past the end", [](std::vector<uint8_t>& b) { putWord(b, 12 + 8 * 3, 0x7FFFFFFF); },
         "file 3 lies past the end of the file"},
        {"offset and size wrap", [](std::vector<uint8_t>& b) {
             // Added in 32 bits, 0xFFFFFFFF + 2 wraps to 1, which would pass a plain end check
             // against the file size.
             putWord(b, 8, 0xFFFFFFFF);
             putWord(b, 12, 2);
         },
         "file 0 lies past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        std::vector<GameDataEntry> entries;
        const std::string reason = parseGameDataFile(bytes.data(), bytes.size(), &entries);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Nothing of a refused file is left in the table.
        ASSERT_EQ(entries.size(), kGameDataFileCount);
        // Entry 0 is intact in the cases that damage file 2 or 3, so a parser that kept entries
        // accepted before the bad one would fail here.
        EXPECT_EQ(entries[0].size, 0u);
    }
}

TEST(GameDataFile, SizeAboveTheBoundIsRefusedBeforeReading) {
    std::vector<GameDataEntry> entries;
    const uint8_t header[8] = {};
    // Only 8 bytes exist behind the claimed size, so the size has to be refused before the data is
    // touched.
    EXPECT_NE(parseGameDataFile(header, kGameDataMaxBytes + 1, &entries).find("larger than 100 MB"),
              std::string::npos);
}

}  // namespace
