// The random streams: the tables' first rows and value counts, the entry after the stored index,
// and the second tables and indexes of the computer's streams while a recorded game plays.
#include "game/logic/runtime/random_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/logic/state/game_state.h"

namespace {

class RandomStreams : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        gs().play_mode = 0;
        gs().random_index_128 = gs().random_index_64 = gs().random_index_64b = 0;
        gs().cpu_random_index_128 = gs().cpu_random_index_64 = 0;
        for (int i = 0; i < 2; ++i) gs().cpu_random_index_32[i] = gs().cpu_random_index_16[i] = 0;
    }
};

constexpr int kFirst128[16] = {27, 4, 17, 6, 31, 10, 29, 2, 25, 19, 11, 22, 5, 15, 6, 20};
constexpr int kFirst64[16] = {3, 8, 6, 9, 14, 13, 9, 5, 10, 14, 1, 7, 4, 15, 2, 0};

TEST_F(RandomStreams, TablesBeginWithTheirGivenRows) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(random_table_128[i], kFirst128[i]) << i;
        EXPECT_EQ(random_table_64[i], kFirst64[i]) << i;
    }
}

TEST_F(RandomStreams, EachValueAppearsFourTimes) {
    struct Table {
        const uint8_t* values;
        int entries, range;
    };
    for (const Table& t : {Table{random_table_128, 128, 32}, Table{random_table_64, 64, 16}}) {
        std::vector<int> seen(size_t(t.range), 0);
        for (int i = 0; i < t.entries; ++i) {
            ASSERT_LT(t.values[i], t.range);
            ++seen[t.values[i]];
        }
        for (int v = 0; v < t.range; ++v) EXPECT_EQ(seen[size_t(v)], 4) << t.entries << ": " << v;
    }
}

TEST_F(RandomStreams, FirstCallsReturnTheEntriesAfterTheStoredIndex) {
    // The index moves first: the first call gives the second entry.
    EXPECT_EQ(random_128(), 4);
    EXPECT_EQ(random_128(), 17);
    EXPECT_EQ(random_128(), 6);
    EXPECT_EQ(random_64(), 8);
    EXPECT_EQ(random_64(), 6);
    // The index wraps by masking: after entry 127 comes entry 0.
    gs().random_index_128 = 126;
    random_128();
    EXPECT_EQ(random_128(), 27);
    EXPECT_EQ(gs().random_index_128, 0);
}

TEST_F(RandomStreams, ComputerStreamsShareTheIndexOutsideRecordedPlay) {
    EXPECT_EQ(cpu_random_128(), 4);
    EXPECT_EQ(random_128(), 17);  // the same index went on
    EXPECT_EQ(cpu_random_64(), 8);
    EXPECT_EQ(gs().random_index_64, 1);
}

TEST_F(RandomStreams, RecordedPlayReadsTheRowsInReverseOrder) {
    gs().play_mode = 1;
    // Entry 1 of the second 128 table is entry 1 of the first table's last row of 16.
    EXPECT_EQ(cpu_random_128(), random_table_128[7 * 16 + 1]);
    EXPECT_EQ(cpu_random_64(), random_table_64[3 * 16 + 1]);
    EXPECT_EQ(gs().random_index_128, 0);  // the player streams are not disturbed
    EXPECT_EQ(gs().random_index_64, 0);
    // ...and the player streams do not move the computer's second index.
    random_128();
    EXPECT_EQ(cpu_random_128(), random_table_128[7 * 16 + 2]);
    // Entry 17 of the second table lies in the first table's seventh row.
    gs().cpu_random_index_128 = 16;
    EXPECT_EQ(cpu_random_128(), random_table_128[6 * 16 + 1]);
}

TEST_F(RandomStreams, The64bStreamReadsTheRowsInReverseOrder) {
    EXPECT_EQ(random_64b(), random_table_64[48 + 1]);
    gs().random_index_64b = 63;
    EXPECT_EQ(random_64b(), random_table_64[48]);  // wrapped to entry 0: the last row's first
    EXPECT_EQ(gs().random_index_64, 0);
}

}  // namespace
