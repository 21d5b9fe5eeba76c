// Character pictures and name plates of the select screens: entering from their side (faster
// while a human holds an attack button), following the cursor only for a human side that has not
// decided, the arrive move, leaving and vanishing, and characters from the grid bounded.
#include "game/logic/effects/char_pictures.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// Button word that a test wants held. The hook set in SetUp copies it into p1sw, so changing it
// after SetUp still takes effect on the next step.
uint16_t pad_word;

// Fixture that gives every test the same anchor and grid, so expected positions can be read as
// offsets from (192, 100). Tests play the screen's part by writing a piece's state and delay
// bytes, then step the effects and read the record back.
class CharPictures : public effect_test::ScreenEffectTest {
protected:
    void SetUp() override {
        ScreenEffectTest::SetUp();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
        for (uint32_t n = 0; n < 4; ++n) gs().bg_layer_set[n].scroll_x = 192 << 16;
        // Slot 2 is the anchor that the position checks use: an x of 192 - 128 means 128 px left
        // of it, a y of 116 means 16 px below it.
        screen_slot_set_pos(2, 192, 100);
        // Cell i holds i % 20, so in the first row the cursor column equals the character number:
        // column 5 gives character 5.
        for (uint32_t i = 0; i < kSelectRows * 8; ++i) gs().select_grid[i] = uint8_t(i % 20);
        gs().versus_flag = 0;
        pad_word = 0;
        effect_test::before_layers = [] { gs().p1sw = pad_word; };
    }
    // The game state outlives the fixture, so the human flags, characters, versus flag and region
    // set by one test are cleared before the next.
    void TearDown() override {
        gs().player_work[0].human = gs().player_work[1].human = 0;
        gs().side_char[0] = gs().side_char[1] = 0;
        gs().versus_flag = 0;
        gs().region_code = 0;
        ScreenEffectTest::TearDown();
    }
    // Steps first and tests afterwards, so the result is the 1-based number of the frame on which
    // the state appeared. A state already present still costs one step; -1 means it did not appear
    // within limit frames.
    int32_t framesUntilState(uint8_t part, uint8_t state, int32_t limit) {
        for (int32_t i = 1; i <= limit; ++i) {
            step();
            if (gs().screen_part_state[part] == state) return i;
        }
        return -1;
    }
};

// Moves of 15, 15.5 and so on total 134 px after eight frames and 153 after nine, so 144 px takes
// nine. Tripled, three frames give 139.5 px and the fourth passes the mark. The last two cases
// each drop one condition, the button or the running game, and fall back to nine.
TEST_F(CharPictures, PictureEntersFromItsSideAndCountsDownTheHold) {
    struct Case {
        int16_t side;
        uint8_t human;
        uint16_t pad;
        uint8_t on;
        int32_t frames;
    };
    // Side 0 from x - 272 to x - 128 (144 px, vx 15 + 0.5 a frame); side 1 mirrored. A human
    // holding an attack button during a game triples each frame's move.
    const Case cases[] = {
        {0, 0, 0, 1, 9}, {1, 0, 0, 1, 9}, {0, 1, 0x10, 1, 4}, {0, 1, 0, 1, 9}, {0, 1, 0x10, 0, 9}};
    for (const Case& c : cases) {
        // Empties the pool so that index 0 is this case's picture and not the one before.
        effect_pool_init();
        gs().game_on = c.on;
        gs().screen_part_state[20] = 1;
        gs().screen_part_delay[20] = 1;
        // Starts at 2 so that the check for 1 shows that an arrival takes off exactly one.
        gs().picture_hold[c.side] = 2;
        gs().player_work[0].human = c.human;
        pad_word = c.pad;
        ASSERT_EQ(effect_26_spawn_char_picture(c.side, 20, 3, 0, 2), 0);
        ObjWork* e = records(0x26)[0];
        EXPECT_EQ(e->facing, 1 - c.side);
        EXPECT_EQ(framesUntilState(20, 0, 60), c.frames) << c.side << " " << c.pad;
        // The summed moves pass 144 px, yet the picture must rest exactly 128 px from the anchor,
        // so the overshoot may not remain.
        EXPECT_EQ(e->x >> 16, 192 + (c.side ? 128 : -128));
        EXPECT_EQ(gs().picture_hold[c.side], 1);
        EXPECT_EQ(e->disp_mode, 1);
    }
    // TearDown leaves game_on alone, so the value from the last case is cleared here.
    gs().game_on = 0;
}

TEST_F(CharPictures, FollowingPictureGoesOnToFollowTheHumanCursor) {
    gs().player_work[0].human = 1;
    gs().select_col[0] = 3;
    gs().screen_part_state[21] = 1;
    gs().screen_part_delay[21] = 1;
    ASSERT_EQ(effect_26_spawn_char_picture(0, 21, kFollowChoice, 0, 2), 0);
    ObjWork* e = records(0x26)[0];
    EXPECT_EQ(e->work[5], 3);
    // With kFollowChoice the entry ends in state 5, the following state, where a fixed character
    // ends in 0.
    EXPECT_GT(framesUntilState(21, 5, 60), 0);
    gs().select_col[0] = 5;  // character 5: layout-0 place (-64, 16) + (-64, 0)
    step();
    EXPECT_EQ(e->work[5], 5);
    EXPECT_EQ(e->x >> 16, 192 - 128);
    EXPECT_EQ(e->y >> 16, 116);
    gs().select_col[0] = 0;  // side 0's choice 0 shows character 23
    step();
    EXPECT_EQ(e->work[5], 23);
    // A nonzero decision stops the following: the cursor moves to column 2 but character 23 stays.
    gs().select_decided[0] = 0x8000;
    gs().select_col[0] = 2;
    step();
    EXPECT_EQ(e->work[5], 23);
    // A cursor outside the grid reads cell 0.
    gs().select_decided[0] = 0;
    gs().select_col[0] = 99;
    step();
    EXPECT_EQ(e->work[5], 23);
}

TEST_F(CharPictures, ComputerSidesPictureDoesNotFollow) {
    // Spawned directly in the following state, so no entry slide has to run first.
    gs().screen_part_state[22] = 5;
    gs().select_col[1] = 4;
    ASSERT_EQ(effect_26_spawn_char_picture(1, 22, kFollowChoice, 0, 2), 0);
    ObjWork* e = records(0x26)[0];
    const int16_t shown = e->work[5];
    gs().select_col[1] = 6;
    run(3);
    EXPECT_EQ(e->work[5], shown);
    // The human flag is looked at while the picture lives, not just when it is made: setting it
    // lets the very next frame pick up column 6.
    gs().player_work[1].human = 1;
    step();
    EXPECT_EQ(e->work[5], 6);
}

TEST_F(CharPictures, ArriveMovesToTheLayoutOnePlaceInTenFrames) {
    gs().screen_part_state[23] = 3;
    gs().screen_part_delay[23] = 1;
    gs().picture_hold[0] = 1;
    ASSERT_EQ(effect_26_spawn_char_picture(0, 23, 2, 0, 2), 0);
    ObjWork* e = records(0x26)[0];
    // One frame in state 3 comes before the move. The delay byte is then written again together
    // with state 4, as each new state here gets its own delay.
    step();
    gs().screen_part_state[23] = 4;
    gs().screen_part_delay[23] = 1;
    EXPECT_EQ(framesUntilState(23, 5, 30), 10);
    EXPECT_EQ(e->x >> 16, 192 - 128);
    // The end place is 32 px below the anchor: 100 + 32 = 132.
    EXPECT_EQ(e->y >> 16, 132);
    EXPECT_EQ(gs().picture_hold[0], 0);
}

TEST_F(CharPictures, PictureLeavesAndVanishes) {
    gs().screen_part_state[24] = 3;
    gs().screen_part_delay[24] = 1;
    ASSERT_EQ(effect_26_spawn_char_picture(0, 24, 2, 0, 2), 0);
    step();
    gs().screen_part_state[24] = 2;
    gs().screen_part_delay[24] = 1;
    gs().screen_part_variant[24] = 8;
    int32_t frames = 0;
    // The limit of 100 ends the loop if the picture fails to leave. More than five frames are
    // required below, which tells a gradual exit from an immediate removal.
    while (!records(0x26).empty() && frames < 100) {
        step();
        ++frames;
    }
    EXPECT_TRUE(records(0x26).empty());
    EXPECT_GT(frames, 5);
    gs().screen_part_state[25] = 6;
    // A delay of 2 keeps the record through two steps; the third removes it.
    gs().screen_part_delay[25] = 2;
    ASSERT_EQ(effect_26_spawn_char_picture(1, 25, 2, 0, 2), 0);
    run(2);
    EXPECT_EQ(records(0x26).size(), 1u);
    step();
    EXPECT_TRUE(records(0x26).empty());
}

// The side's own side_char can change the character passed in: 4 becomes 5 with 21 on side 1, and
// 23 with 0 on side 0. Earlier pictures stay in the pool, hence the rising indices.
TEST_F(CharPictures, SpawnerCharacterRulesAndBounds) {
    gs().side_char[1] = 21;
    ASSERT_EQ(effect_26_spawn_char_picture(1, 30, 4, 0, 2), 0);
    EXPECT_EQ(records(0x26)[0]->work[5], 5);
    gs().side_char[0] = 0;
    ASSERT_EQ(effect_26_spawn_char_picture(0, 31, 4, 0, 2), 0);
    EXPECT_EQ(records(0x26)[1]->work[5], 23);
    gs().side_char[0] = 3;
    ASSERT_EQ(effect_26_spawn_char_picture(0, 32, 300, 0, 9), 0);  // character and slot past tables
    EXPECT_EQ(records(0x26)[2]->work[5], 0);
    EXPECT_EQ(records(0x26)[2]->bg_layer, 1);
}

TEST_F(CharPictures, PlateEntersToItsPlaceAndFollows) {
    gs().player_work[1].human = 1;
    gs().select_col[1] = 7;
    gs().screen_part_state[40] = 1;
    gs().screen_part_delay[40] = 1;
    ASSERT_EQ(effect_27_spawn_char_label(1, 40, kFollowChoice, 2, 0), 0);
    ObjWork* e = records(0x27)[0];
    EXPECT_GT(framesUntilState(40, 4, 40), 0);
    EXPECT_EQ(e->x >> 16, 192 - 64);  // versus 0: character 7 at x -64
    EXPECT_EQ(e->y >> 16, 100 + 208);
    gs().select_col[1] = 1;
    // The versus flag is read again while following, so the same plate changes to the other set of
    // places, here (136, 216) from the anchor.
    gs().versus_flag = 1;
    step();
    EXPECT_EQ(e->x >> 16, 192 + 136);
    EXPECT_EQ(e->y >> 16, 100 + 216);
}

TEST_F(CharPictures, PlateWhosePieceIsAlreadyVanishingSkipsTheSlide) {
    // The state byte reads 5 when the plate is made, or turns 5 before its delay has run out.
    for (const int32_t entering : {0, 1, 2}) {
        SCOPED_TRACE(entering);
        // Releases what the previous pass left, so index 0 is the new plate.
        effect_free_all();
        gs().player_work[1].human = 1;
        gs().select_col[1] = 7;
        gs().picture_hold[1] = 2;
        gs().screen_part_state[40] = entering ? 1 : 5;
        // A delay of 3 outlasts both late switches, after one and after two steps, so the slide
        // has not begun when the state turns 5.
        gs().screen_part_delay[40] = 3;
        ASSERT_EQ(effect_27_spawn_char_label(1, 40, kFollowChoice, 2, 0), 0);
        ObjWork* e = records(0x27)[0];
        int32_t frames = 0;
        for (; frames < 40 && !records(0x27).empty(); ++frames) {
            if (frames == entering) gs().screen_part_state[40] = 5;
            step();
            // Also checked after the step that removes the plate, so the released record must
            // still show no speed and no display.
            EXPECT_EQ(e->vx, 0) << "no slide speed at frame " << frames;
            EXPECT_EQ(e->disp_mode, 0) << "never shown, frame " << frames;
        }
        EXPECT_TRUE(records(0x27).empty());
        EXPECT_LT(frames, 8);
        EXPECT_EQ(gs().picture_hold[1], 2) << "no arrival counted";
    }
}

// Region 3 turns character 14 into 23, while region 0 leaves it at 14. An outline argument of 1
// adds one 0x3B record beside the plate.
TEST_F(CharPictures, PlateRegionVariantAndOutline) {
    gs().region_code = 3;
    ASSERT_EQ(effect_27_spawn_char_label(0, 41, 14, 2, 1), 0);
    EXPECT_EQ(records(0x27)[0]->work[5], 23);
    EXPECT_EQ(records(0x3B).size(), 1u);
    ASSERT_EQ(effect_27_spawn_char_label(0, 42, 20, 2, 0), 0);
    EXPECT_EQ(records(0x27)[1]->work[5], 22);
    gs().region_code = 0;
    ASSERT_EQ(effect_27_spawn_char_label(0, 43, 14, 2, 0), 0);
    EXPECT_EQ(records(0x27)[2]->work[5], 14);
}

// With no free record both spawners must report -1; the plate is asked for with its outline as
// well.
TEST_F(CharPictures, SpawnersAnswerMinusOneWhenThePoolIsFull) {
    fillPool();
    EXPECT_EQ(effect_26_spawn_char_picture(0, 20, 1, 0, 2), -1);
    EXPECT_EQ(effect_27_spawn_char_label(0, 20, 1, 2, 1), -1);
}

}  // namespace
