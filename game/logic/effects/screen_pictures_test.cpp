// The region variant of character pictures and the round winner's picture attributes.
#include "game/logic/effects/screen_pictures.h"

#include <gtest/gtest.h>

#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"

namespace {

class ScreenPictures : public ::testing::Test {
protected:
    void TearDown() override {
        region_code = 0;
        round_winner = 0;
        side_char[0] = side_char[1] = 0;
    }
};

TEST_F(ScreenPictures, RegionOffsetOnlyForCharacter14InRegions2To4) {
    for (uint8_t region = 0; region < 7; ++region) {
        region_code = region;
        for (int16_t c = 0; c < 24; ++c) {
            const bool variant = c == 14 && region >= 2 && region <= 4;
            EXPECT_EQ(region_char_offset(c, 6), variant ? 6 : 0) << int(region) << " " << c;
            EXPECT_EQ(region_char_offset(c, 9), variant ? 9 : 0);
        }
    }
}

TEST_F(ScreenPictures, AttributesFollowTheWinnersCharacterAndAreBounded) {
    side_char[0] = 3;
    side_char[1] = 7;
    round_winner = 1;
    const uint16_t a7 = piece_attr_by_char();
    round_winner = 0;
    const uint16_t a3 = piece_attr_by_char();
    EXPECT_NE(a7, a3);
    EXPECT_EQ(a3 & 0xFF00, 0x2000);
    EXPECT_EQ(piece_attr_by_char_dark(), uint16_t(a3 - 0x2000));
    // A character byte past the table, and a winner word outside 0-1, read entry 0 or a side.
    side_char[0] = 200;
    EXPECT_EQ(round_winner_char(), 0);
    round_winner = 5;
    EXPECT_EQ(round_winner_char(), 7);
}

}  // namespace
