// The region variant of character pictures and the round winner's picture attributes; screen
// pictures 43-85 set up and placed by picture number, following their part bytes (appear
// in view, slide, drift, leave when scrolled out or on their flow mark), and the caption sequence
// of pictures 67 and 68 stepping through its character's table; every screen effect spawned by
// number with the flow's arguments and run frame by frame.
#include "game/logic/effects/screen_pictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FrameCapture;

uint16_t pad_word, pad_prev;

class ScreenPictures : public effect_test::ScreenEffectTest {
protected:
    // Puts the four layers and their slots at x 704 and gives the slots different heights (0, 10,
    // 20, 30), so a placement that reads the wrong slot comes out with a wrong y. Tests that need
    // other positions overwrite them before they spawn.
    void SetUp() override {
        ScreenEffectTest::SetUp();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
        for (uint32_t n = 0; n < 4; ++n) {
            // Scroll positions are 16.16 fixed point, so whole pixels are shifted up by 16 here
            // and back down in the checks.
            gs().bg_layer_set[n].scroll_x = 704 << 16;
            screen_slot_set_pos(int16_t(n), 704, int16_t(10 * n));
        }
        pad_word = pad_prev = 0;
        // The lambda captures nothing and reads the two file-level words when it is called, so a
        // test can change the pad between two steps without installing the hook again.
        effect_test::before_layers = [] {
            gs().p1sw = pad_word;
            gs().p1sw_prev = pad_prev;
        };
        // With side 0 as the winner, the winner's character is 2 and the other side's is 5. The
        // set-up cases below count on both: picture 53 shows frame 2, picture 65 frame 5.
        gs().side_char[0] = 2;
        gs().side_char[1] = 5;
        gs().round_winner = 0;
    }
    // Puts back the state these tests change outside the effect records, before the base class
    // does its own part. The rank counts are cleared for both sides of every kind, because the
    // tests pick the kind through versus_flag.
    void TearDown() override {
        gs().player_work[0].human = 0;
        gs().side_char[0] = gs().side_char[1] = 0;
        gs().region_code = 0;
        for (auto& kind : gs().grade_stats)
            for (GradeStats& side : kind) side.count[kGradeRankIndex] = 0;
        ScreenEffectTest::TearDown();
    }
    // Spawns a screen picture and returns the last 0x4C record, taken to be the new one when older
    // pictures are still alive. The lookup goes by number, so the 0x6A caption that pictures 67
    // and 68 bring along is not mistaken for the picture. Returns null when no 0x4C record exists.
    ObjWork* spawn(int16_t picture) {
        EXPECT_EQ(effect_4c_spawn_screen_piece(picture), 0);
        const auto all = records(0x4C);
        return all.empty() ? nullptr : all.back();
    }
};

// ---- Helpers: region variant and the winner's attributes ----------------------------------------

class PictureHelpers : public ::testing::Test {
protected:
    void TearDown() override {
        gs().region_code = 0;
        gs().round_winner = 0;
        gs().side_char[0] = gs().side_char[1] = 0;
    }
};

// Goes through regions 0-6 and characters 0-23 with two offset values, so the result is shown to
// be the caller's own value (6 or 9) and not a constant.
TEST_F(PictureHelpers, RegionOffsetOnlyForCharacter14InRegions2To4) {
    for (uint8_t region = 0; region < 7; ++region) {
        gs().region_code = region;
        for (int16_t c = 0; c < 24; ++c) {
            const bool variant = c == 14 && region >= 2 && region <= 4;
            EXPECT_EQ(region_char_offset(c, 6), variant ? 6 : 0) << int(region) << " " << c;
            EXPECT_EQ(region_char_offset(c, 9), variant ? 9 : 0);
        }
    }
}

// Reads the attributes for both winners, then the bounds. The dark version is the normal one minus
// 0x2000, and since the high byte is 0x20, that leaves only the low byte.
TEST_F(PictureHelpers, AttributesFollowTheWinnersCharacterAndAreBounded) {
    gs().side_char[0] = 3;
    gs().side_char[1] = 7;
    gs().round_winner = 1;
    const uint16_t a7 = piece_attr_by_char();
    gs().round_winner = 0;
    const uint16_t a3 = piece_attr_by_char();
    EXPECT_NE(a7, a3);
    EXPECT_EQ(a3 & 0xFF00, 0x2000);
    EXPECT_EQ(piece_attr_by_char_dark(), uint16_t(a3 - 0x2000));
    // A character byte past the table, and a winner word outside 0-1, read entry 0 or a side.
    gs().side_char[0] = 200;
    // Character 200 lies past the table and is read as character 0.
    EXPECT_EQ(round_winner_char(), 0);
    // Winner word 5 still has to give one of the two sides. It gives side 1, whose character is 7.
    gs().round_winner = 5;
    EXPECT_EQ(round_winner_char(), 7);
}

// ---- Set-up and placement -----------------------------------------------------------------------

TEST_F(ScreenPictures, SetUpByPictureNumber) {
    // These five writes feed the frames expected below: picture 72 shows the rank count 5 of side
    // 1, picture 65 shows side 1's character 5, and picture 85 shows character 9, reached through
    // variant 3 as the index into ranking_table.
    gs().grade_stats[gs().versus_flag & 1][1].count[kGradeRankIndex] = 5;
    gs().picture_side_b = 1;
    gs().picture_side_c = 1;
    gs().ranking_table[3].character = 9;
    gs().screen_part_variant[85] = 3;
    // One expected set-up row: col is compared with act_col, frame with work2[2], attr with
    // base_attr, layer with bg_layer and mark with work2[0], the flow mark the picture leaves on.
    struct Case {
        int16_t picture, col, frame;
        uint16_t attr;
        int16_t layer, mark;
    };
    // Pictures 69-71 and 80-84 have no set-up row of their own: the spawner's defaults.
    const Case cases[] = {
        {43, 4, 0, 0x2090 + 0x12, 3, 2}, {45, 4, 2, 0x1FF, 1, 2},   {47, 4, 4, 0x2090 + 0x12, 1, 2},
        {49, 4, 6, 0x1FB, 1, 2},         {51, 86, 1, 0x2090, 1, 7}, {52, 9, 23, 0x1FF, 3, 2},
        {53, 9, 2, 0x2090 + 0x12, 3, 2}, {55, 2, 2, 0x90, 1, 3},    {57, 4, 7, 0x2090 + 0x12, 3, 2},
        {58, 4, 8, 0x1FF, 3, 2},         {61, 83, 2, 0x2090, 2, 3}, {64, 9, 2, 0x2090 + 0x12, 1, 2},
        {65, 2, 5, 0x90, 1, 0},          {68, 4, 2, 0x1FF, 1, 3},   {70, 0, 0, 0x2090, 3, 2},
        {72, 80, 5, 0x2090, 3, 2},       {73, 16, 8, 0x2090, 3, 2}, {76, 61, 2, 0x2052, 2, 2},
        {83, 0, 0, 0x2090, 3, 2},        {85, 2, 9, 0x90, 1, 7},    {69, 0, 0, 0x2090, 3, 2},
        {71, 0, 0, 0x2090, 3, 2},        {80, 0, 0, 0x2090, 3, 2},  {81, 0, 0, 0x2090, 3, 2},
        {82, 0, 0, 0x2090, 3, 2},        {84, 0, 0, 0x2090, 3, 2},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty pool, so the record looked up is the one just spawned
        // and 26 cases cannot use the pool up.
        effect_pool_init();
        const ObjWork* e = spawn(c.picture);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->act_col, c.col) << c.picture;
        EXPECT_EQ(e->work2[2], c.frame) << c.picture;
        // 0x2090 + 0x12 is the attribute that follows the winner's character, here character 2.
        // Rows with a plain 0x2090 or 0x1FF do not depend on who won.
        EXPECT_EQ(e->base_attr, c.attr) << c.picture;
        EXPECT_EQ(e->bg_layer, c.layer) << c.picture;
        EXPECT_EQ(e->work2[0], c.mark) << c.picture;
        EXPECT_EQ(e->work2[1], c.picture);
    }
    effect_pool_init();
    const ObjWork* zoomed = spawn(61);
    EXPECT_EQ(zoomed->zoom_on, 1);
    EXPECT_EQ(zoomed->zoom_x, 95);
    EXPECT_EQ(zoomed->zoom_y, 63);
    const ObjWork* flat = spawn(45);
    EXPECT_EQ(flat->alpha, 0x80);
    EXPECT_EQ(flat->attr_flags, 0x4400);
    // The box spans x from -200 to 202 (-200 + 402) and y from -16 to 256 (-16 + 272).
    const ObjWork* box = spawn(66);
    EXPECT_EQ(box->box_x, -200);
    EXPECT_EQ(box->box_w, 402);
    EXPECT_EQ(box->box_y, -16);
    EXPECT_EQ(box->box_h, 272);
    EXPECT_EQ(spawn(77)->gfx_group, 14);
    // 42 and 86 are the numbers just outside 43-85. Both are refused with -1, which is why the
    // spawn helper with its expected 0 is not used here.
    EXPECT_EQ(effect_4c_spawn_screen_piece(42), -1);
    EXPECT_EQ(effect_4c_spawn_screen_piece(86), -1);
}

// Without the variant, picture 52 shows 21 plus the character and picture 53 the character itself:
// 13 gives 34 and 13, 14 gives 35 and 14. The variant adds 6 to both, so character 14 in region 2
// gives 41 and 20. Regions 1 and 5 check the values next to the range, and character 13 in region
// 3 checks that the region alone is not enough.
TEST_F(ScreenPictures, RegionVariantFramesOnlyForCharacter14InRegions2To4) {
    struct Case {
        uint8_t character, region;
        int16_t frame52, frame53;
    };
    const Case cases[] = {
        {14, 2, 41, 20}, {14, 4, 41, 20}, {14, 1, 35, 14}, {14, 5, 35, 14}, {13, 3, 34, 13}};
    for (const Case& c : cases) {
        gs().side_char[0] = c.character;
        gs().region_code = c.region;
        effect_pool_init();
        EXPECT_EQ(spawn(52)->work2[2], c.frame52) << int(c.character) << " " << int(c.region);
        EXPECT_EQ(spawn(53)->work2[2], c.frame53) << int(c.character) << " " << int(c.region);
    }
}

// Every index here comes from game state and is larger than its table. Characters and table rows
// fall back to entry 0, while the rank count stops at the last frame.
TEST_F(ScreenPictures, FlowBytesBeyondTheirTablesAreBounded) {
    gs().side_char[0] = 200;             // round winner's character
    gs().side_char[1] = 77;              // picture_side_b's
    gs().grade_stats[gs().versus_flag & 1][0].count[kGradeRankIndex] = 999;  // picture 72's frame
    gs().screen_part_variant[85] = 200;  // ranking entry
    gs().ranking_table[0].character = 4;
    gs().screen_part_variant[74] = 9;  // round-end row
    gs().picture_side_b = 1;
    gs().picture_side_c = 0;
    EXPECT_EQ(spawn(55)->work2[2], 0);
    EXPECT_EQ(spawn(65)->work2[2], 0);
    // The count of 999 is held at frame 15, not sent back to 0 as an unknown character is.
    EXPECT_EQ(spawn(72)->work2[2], 15);
    // Variant 200 is past the ranking table, so entry 0 is read, and its character 4 becomes the
    // frame.
    EXPECT_EQ(spawn(85)->work2[2], 4);
    const ObjWork* end = spawn(74);
    EXPECT_EQ(end->work2[4], 704 + round_end_tally::kLabelRows[0][0]);  // row 0
    // Now the entry is valid but the character in it is not: 250 gives frame 0.
    gs().ranking_table[0].character = 250;
    EXPECT_EQ(spawn(85)->work2[2], 0);
}

TEST_F(ScreenPictures, PlacementBySlotRowsAndMovement) {
    // Slots 0 and 1 get different x and y, so each sum below shows which slot the picture was
    // placed by. A picture on layer n uses slot n - 1.
    screen_slot_set_pos(0, 600, 20);
    screen_slot_set_pos(1, 650, 30);
    const ObjWork* p45 = spawn(45);
    EXPECT_EQ(p45->x >> 16, 600 + 360);
    EXPECT_EQ(p45->y >> 16, 20 + 20);
    EXPECT_EQ(p45->prio, 70);
    // work2[4] holds the x where the slide ends, 600 - 32 = 568, apart from the current x of 960.
    EXPECT_EQ(p45->work2[4], 600 - 32);
    EXPECT_EQ(p45->vx, 16 << 16);
    // Variant 4 mirrors the slide: the target offset changes sign, 600 + 32 = 632 in place of 568,
    // and so does the speed.
    gs().screen_part_variant[45] = 4;
    const ObjWork* p45b = spawn(45);
    EXPECT_EQ(p45b->work2[4], 600 + 32);
    EXPECT_EQ(p45b->vx, -16 << 16);
    const ObjWork* p59 = spawn(59);
    EXPECT_EQ(p59->x >> 16, -48 + 650 + 458);
    EXPECT_EQ(p59->y >> 16, 152 + 30);
    gs().stage_disp_offset_y = 40;
    // round_layout_flag picks the second set of label rows, which starts at row 6, so variant 2
    // reads row 8.
    gs().round_layout_flag = 1;
    gs().screen_part_variant[75] = 2;
    const ObjWork* p75 = spawn(75);
    const int16_t* row8 = round_end_tally::kLabelRows[2 + 6];  // variant 2 of the second set
    // Picture 75 starts 416 to the right of its target and moves left. Its y adds up the row, slot
    // 1's 30 and the stage display offset of 40.
    EXPECT_EQ(p75->work2[4], 650 + row8[0]);
    EXPECT_EQ(p75->x >> 16, 650 + row8[0] + 416);
    EXPECT_EQ(p75->y >> 16, row8[1] + 30 + 40);
    // In 16.16 fixed point this is -1.5 pixels a frame, and the acceleration below is -2.5.
    EXPECT_EQ(p75->vx, -0x18000);
    EXPECT_EQ(p75->ax, -0x28000);
    EXPECT_EQ(p75->prio, 47);
    // Cleared so that picture 85's y holds only its own row, slot 0's height and its fixed -32: 42
    // + 20 - 32 = 30.
    gs().stage_disp_offset_y = 0;
    gs().screen_part_state[85] = 1;
    gs().ranking_table[0].character = 1;
    const ObjWork* p85 = spawn(85);
    EXPECT_EQ(p85->x >> 16, -56 + 600 + 384);
    EXPECT_EQ(p85->y >> 16, 42 + 20 - 32);
    EXPECT_EQ(p85->prio, 79);
}

// ---- Steps --------------------------------------------------------------------------------------

TEST_F(ScreenPictures, AppearsInViewAndLeavesWhenScrolledOut) {
    // State 3 is the appear step. The first step only copies the state into the record; the second
    // uses up the delay of 1 and shows the picture, then writes 0 back to report that it is done.
    gs().screen_part_state[43] = 3;
    gs().screen_part_delay[43] = 1;
    ObjWork* e = spawn(43);
    step();  // takes the state
    const FrameCapture shown = step();
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(shown.screen_part_state[43], 0);
    ASSERT_EQ(shown.draws.size(), 1u);
    EXPECT_EQ(shown.draws[0].x, 704 - 96);
    EXPECT_NE(shown.draws[0].sprite, 0);
    // Picture 43 sits on layer 3, which is bg_layer_set[2]. Moving that layer to 2000 puts the
    // picture far out of view, and the picture itself asks to leave by writing state 4 and delay
    // 1. The record is freed one step later.
    gs().bg_layer_set[2].scroll_x = 2000 << 16;
    const FrameCapture out = step();
    EXPECT_EQ(out.screen_part_state[43], 4);
    EXPECT_EQ(out.screen_part_delay[43], 1);
    step();
    EXPECT_TRUE(records(0x4C).empty());
}

TEST_F(ScreenPictures, AppearWaitsHiddenUntilInView) {
    gs().bg_layer_set[2].scroll_x = 2000 << 16;
    gs().screen_part_state[44] = 3;
    gs().screen_part_delay[44] = 1;
    ObjWork* e = spawn(44);
    for (const FrameCapture& c : run(10)) EXPECT_TRUE(c.draws.empty());
    // The state byte stays at 3 while the picture waits, so the flow can tell that it has not
    // appeared yet.
    EXPECT_EQ(gs().screen_part_state[44], 3);
    // The layer moves to 704 - 456 = 248, where the picture stands. It is drawn in that same step
    // and goes to rest.
    gs().bg_layer_set[2].scroll_x = (704 - 456) << 16;  // its row: 456 left of the slot
    EXPECT_EQ(step().draws.size(), 1u);
    EXPECT_EQ(e->R_No[0], 0);
}

TEST_F(ScreenPictures, FlowMarkHidesAndFreesOnlyItsPictures) {
    ObjWork* plain = spawn(43);
    spawn(55);  // mark 3
    // Made visible by hand, since picture 43 was given no state and would otherwise be hidden
    // already, leaving the check on disp_mode without meaning.
    plain->disp_mode = 1;
    step();
    // Raises mark 2, which picture 43 waits for and picture 55, on mark 3, does not. Leaving takes
    // two steps: the first hides the picture and writes state 4, the second frees it.
    gs().flow_marks[2] = 1;
    const FrameCapture c = step();
    EXPECT_EQ(plain->disp_mode, 0);
    EXPECT_EQ(c.screen_part_state[43], 4);
    step();
    EXPECT_EQ(records(0x4C).size(), 1u);
    EXPECT_EQ(records(0x4C)[0]->work2[1], 55);
    gs().flow_marks[2] = 0;
}

TEST_F(ScreenPictures, SlidesToItsTargetAndRests) {
    gs().screen_part_state[67] = 1;
    gs().screen_part_delay[67] = 1;
    ObjWork* e = spawn(67);
    int32_t frames = 0;
    // R_No[0] is 0 both before the state is taken and after the slide has ended, so the first two
    // steps run whatever it holds. The limit of 60 keeps a slide that does not end from hanging
    // the test.
    while (frames < 60 && (frames < 2 || e->R_No[0] != 0)) {
        step();
        ++frames;
    }
    EXPECT_EQ(e->x >> 16, 704 - 64);
    EXPECT_EQ(gs().screen_part_state[67], 0);
    EXPECT_EQ(e->disp_mode, 1);
}

TEST_F(ScreenPictures, PictureWaitsForTheFlowThenMovesToItsSlot) {
    // A height of 5 for slot 0 makes the later move visible: the final y must be 5 + 86 = 91.
    screen_slot_set_pos(0, 704, 5);
    gs().screen_part_state[61] = 3;
    gs().screen_part_delay[61] = 1;
    ObjWork* e = spawn(61);
    run(3);
    EXPECT_EQ(e->disp_mode, 0);  // out of its view margin
    // Picture 61 starts on layer 2, so it is bg_layer_set[1] that has to scroll, here to 1122,
    // before it comes into view.
    gs().bg_layer_set[1].scroll_x = (704 + 458 - 40) << 16;
    run(2);
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(gs().screen_part_state[61], 3);  // waits for the flow
    // The flow's signal moves the picture from layer 2 to layer 1 and places it by slot 0. Only
    // then does its state byte go back to 0.
    gs().screen_flow_flags = 1;
    step();
    EXPECT_EQ(e->bg_layer, 1);
    EXPECT_EQ(e->x >> 16, 704);
    EXPECT_EQ(e->y >> 16, 5 + 86);
    EXPECT_EQ(gs().screen_part_state[61], 0);
}

// Runs the same drift twice, 6 pixels a frame without a button and 18 with one.
TEST_F(ScreenPictures, DriftSpeedsUpWhileAHumanHoldsAnAttack) {
    gs().game_on = 1;  // attack buttons speed the screens up only in a game
    for (const bool held : {false, true}) {
        effect_pool_init();
        gs().player_work[0].human = held;
        pad_word = held ? 0x10 : 0;
        gs().screen_part_state[70] = 5;
        gs().screen_part_delay[70] = 1;
        ObjWork* e = spawn(70);
        // Starts the drift 160 pixels before 440, the x it ends at. That takes about 27 frames at
        // 6 pixels and 9 at 18, well inside the limit of 100.
        e->x = 600 << 16;
        run(2);  // takes the state, then the drift starts
        const int32_t before = e->x;
        step();
        EXPECT_EQ(before - e->x, held ? 18 << 16 : 6 << 16);
        int32_t frames = 0;
        while (e->R_No[0] == 5 && frames < 100) {
            step();
            ++frames;
        }
        // An upper bound and not an exact x, since steps of 6 or 18 pixels may carry the picture
        // past 440.
        EXPECT_LE(e->x >> 16, 440);
        EXPECT_EQ(gs().screen_part_state[70], 0);
    }
    pad_word = 0;
    gs().game_on = 0;
}

// With a delay of 2, the first step takes the state, the second counts the delay down to 1 and the
// third shows the picture at priority 8.
TEST_F(ScreenPictures, AppearOnTopTakesPriority8) {
    gs().screen_part_state[71] = 7;
    gs().screen_part_delay[71] = 2;
    ObjWork* e = spawn(71);
    run(2);
    EXPECT_EQ(e->disp_mode, 0);
    step();
    EXPECT_EQ(e->prio, 8);
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(gs().screen_part_state[71], 0);
}

// A task that writes a new state while a picture is in a step: the slide in keeps the task's
// state when it arrives, every other step hands 0 back when it is done, whatever was written.
TEST_F(ScreenPictures, OnlyTheSlideInKeepsAStateWrittenMeanwhile) {
    struct Case {
        const char* name;
        int16_t picture;
        uint8_t state, delay;
        uint8_t after;  // the state byte once the step is done
    };
    const Case cases[] = {
        {"slide in", 67, 1, 1, 4},
        {"appear in view", 57, 3, 2, 0},
        {"drift", 70, 5, 1, 0},
        {"appear on top", 71, 7, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect_pool_init();
        gs().screen_part_state[c.picture] = c.state;
        gs().screen_part_delay[c.picture] = c.delay;
        ObjWork* e = spawn(c.picture);
        step();  // takes the state
        // The state must be in the record before the byte is overwritten. Otherwise the picture
        // would take the 4 and the test would follow the wrong step.
        ASSERT_EQ(e->R_No[0], c.state);
        gs().screen_part_state[c.picture] = 4;  // the task asks it to leave meanwhile
        int32_t frames = 0;
        while (e->R_No[0] == c.state && frames < 100) {
            step();
            ++frames;
        }
        EXPECT_LT(frames, 100);
        // The record itself is at rest in all four cases. They differ in the byte: the 4 kept by
        // the slide in is still there to be taken, the others have lost it.
        EXPECT_EQ(e->R_No[0], 0);
        EXPECT_EQ(gs().screen_part_state[c.picture], c.after);
        // The state byte belongs to the game state and not to the record, so it is cleared by
        // hand.
        gs().screen_part_state[c.picture] = 0;
    }
}

// ---- Caption sequence (0x6a) --------------------------------------------------------------------

class Captions : public ScreenPictures {
protected:
    // The first caption record, or null once it is freed. A test with two captions has to index
    // records(0x6A) itself.
    ObjWork* caption() {
        const auto all = records(0x6A);
        return all.empty() ? nullptr : all[0];
    }
    // Spells the caption's parts back as text. The glyph base is lowered by 0x20, the character
    // code of the space, so that code 0x20 plus the base gives kNarrowGlyphFirst + kGlyphListSize.
    static std::string text(const ObjWork* e) {
        return spelled(std::vector<ObjPart>(e->parts, e->parts + e->parts_count),
                       uint16_t(kNarrowGlyphFirst + kGlyphListSize - 0x20));
    }
    // Frames until caption_text takes `kind`; -1 within `limit` frames none.
    int32_t framesUntilText(uint16_t kind, int32_t limit) {
        // Counts from 1, so 60 means the sixtieth step from the call. Each call steps the game,
        // and the next call counts on from there.
        for (int32_t i = 1; i <= limit; ++i)
            if (step().caption_text == kind) return i;
        return -1;
    }
};

TEST_F(Captions, StepsThroughItsCharactersTable) {
    gs().caption_side = 0;
    gs().side_char[0] = 0;
    spawn(67);
    ObjWork* e = caption();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->owner_char, 0);
    EXPECT_EQ(e->prio, 35);
    // The opening wait is 60 frames and each caption then stays 210. Text 0 is a pause: the
    // caption is hidden for 630 frames, three times 210, before text 7 follows.
    EXPECT_EQ(framesUntilText(1, 100), 60);
    EXPECT_EQ(text(e), "THEROADWESTWASLONGANDQUIET.");  // spaces advance without a part
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(framesUntilText(2, 300), 210);
    EXPECT_EQ(framesUntilText(3, 300), 210);
    EXPECT_EQ(framesUntilText(0, 300), 210);
    EXPECT_EQ(e->disp_mode, 0);
    EXPECT_EQ(framesUntilText(7, 700), 630);
    EXPECT_EQ(framesUntilText(8, 300), 210);
    EXPECT_EQ(gs().screen_flow_flags & 0x80, 0);
    // Text 8 lasts 210 frames too. After 209 of them the flag is still to come, and the step below
    // is the last one.
    run(209);
    EXPECT_EQ(step().screen_flow_flags & 0x80, 0x80);  // the table's end closes the screen
}

TEST_F(Captions, SideOneAndOddCharactersReadTheirOwnPairs) {
    gs().caption_side = 1;
    gs().side_char[1] = 3;
    spawn(68);
    ObjWork* e = caption();
    EXPECT_EQ(e->owner_char, 3);
    EXPECT_EQ(framesUntilText(4, 100), 60);
    // Character 3 on side 1 starts with text 4 after the same 60-frame wait, but holds it for 420
    // frames, so the hold time comes from the table and is not fixed at 210.
    EXPECT_EQ(framesUntilText(5, 500), 420);
    gs().side_char[1] = 99;  // beyond the tables: character 0
    spawn(67);
    // The caption spawned first is still alive, so the new one is the second record.
    EXPECT_EQ(records(0x6A)[1]->owner_char, 0);
}

TEST_F(Captions, AttackPressesSkipToTheNext210FrameBoundary) {
    gs().caption_side = 0;
    gs().side_char[0] = 0;
    gs().player_work[0].human = 1;
    spawn(67);
    ObjWork* e = caption();
    // 480 is the opening 60 plus two captions of 210.
    ASSERT_EQ(framesUntilText(3, 1000), 480);
    ASSERT_EQ(framesUntilText(0, 300), 210);  // the 630-frame pause starts
    run(100);
    // work[2] holds the frames left: 630 less the 100 just run.
    EXPECT_EQ(e->work[2], 530);
    pad_word = 0x10;  // a new press
    step();
    // The press cuts 530 down to the 210-frame boundary below it, 420, and the same step counts
    // one frame, which leaves 419.
    EXPECT_EQ(e->work[2], 419);
    pad_prev = 0x10;  // held: no new press
    step();
    EXPECT_EQ(e->work[2], 418);
    // The button is still down in pad_word, but with the previous word clear it counts as a new
    // press again: 418 is cut to 210 and counted to 209.
    pad_prev = 0;
    step();
    EXPECT_EQ(e->work[2], 209);
    step();  // cut to 1: the next caption at once, with its own wait
    EXPECT_EQ(gs().caption_text, 7);
    EXPECT_EQ(e->work[2], 210);
    pad_word = 0;
}

TEST_F(Captions, StartButtonEndsTheScreen) {
    gs().caption_side = 0;
    spawn(67);
    // Three frames is well before the first text at frame 60, so the start button is shown to work
    // during the opening wait as well.
    run(3);
    EXPECT_EQ(gs().screen_flow_flags & 0x80, 0);
    pad_word = 0x4000;
    EXPECT_EQ(step().screen_flow_flags & 0x80, 0x80);
    pad_word = 0;
}

TEST_F(Captions, FlowMarkThreeHidesThenFrees) {
    gs().caption_side = 0;
    spawn(67);
    ASSERT_EQ(framesUntilText(1, 100), 60);
    gs().flow_marks[3] = 1;
    // After this first step with the mark raised the record still exists. The next step must not
    // draw it, and the one after that frees it.
    step();
    ObjWork* e = caption();
    ASSERT_NE(e, nullptr);
    bool drawn = false;
    for (const effect_test::DrawShot& d : step().draws) drawn |= d.number == 0x6A;
    EXPECT_FALSE(drawn);
    EXPECT_EQ(e->disp_mode, 0);
    step();
    EXPECT_EQ(caption(), nullptr);
    gs().flow_marks[3] = 0;
}

TEST_F(Captions, SlidesInAndAnchorsToItsPicture) {
    screen_slot_set_pos(0, 704, 10);
    gs().caption_side = 0;
    ObjWork* pic = spawn(67);
    ObjWork* e = caption();
    ASSERT_EQ(framesUntilText(1, 100), 60);
    step();
    // The caption enters 384 left of its slot and moves 10 pixels a frame, so one step after its
    // text appears it is at 704 - 384 + 10 = 330.
    EXPECT_EQ(e->x >> 16, 704 - 384 + 10);
    EXPECT_EQ(e->y >> 16, 10 + 186);
    // The remaining way to 704 - 192 = 512 is 182 pixels, 19 steps at 10 a frame, so 30 steps are
    // enough for it to come to rest.
    run(30);
    EXPECT_EQ(e->x >> 16, 704 - 192);
    // The priority now follows the picture, one below it. The anchor checked next carries the
    // picture's position and priority for side 0.
    EXPECT_EQ(e->prio, pic->prio - 1);
    EXPECT_EQ(gs().caption_anchor[0].x, pic->disp_x);
    EXPECT_EQ(gs().caption_anchor[0].prio, pic->prio);
    const FrameCapture c = step();
    bool drawn = false;
    for (const effect_test::DrawShot& d : c.draws)
        if (d.number == 0x6A) drawn = !d.parts.empty();
    EXPECT_TRUE(drawn);
    // Its picture gone, the caption goes too.
    effect_free(pic);
    step();
    EXPECT_EQ(caption(), nullptr);
}

// ---- Every screen effect by number --------------------------------------------------------------

struct ScreenCase {
    const char* name;
    int16_t number;
    // Sets the part bytes the effect reads and returns the spawner's own result, so 0 means that a
    // record was taken.
    std::function<int32_t()> spawn;  // as the flow calls it
    uint32_t frames;
    bool draws;         // some frame draws the effect
    bool freed_at_end;  // no record is left after `frames`
    // Gets the captured frames after the run, but may also write game state. Three more frames
    // follow it, and freed_at_end is judged after those.
    std::function<void(const std::vector<FrameCapture>&)> check;
};

// Index of the first captured frame that satisfies p, counted from 0, or -1 when none does.
int32_t firstFrame(const std::vector<FrameCapture>& f,
                   const std::function<bool(const FrameCapture&)>& p) {
    for (size_t i = 0; i < f.size(); ++i)
        if (p(f[i])) return int32_t(i);
    return -1;
}

void partState(uint8_t part, uint8_t state, uint8_t delay) {
    gs().screen_part_state[part] = state;
    gs().screen_part_delay[part] = delay;
}

const ScreenCase kScreenCases[] = {
    {"TimerDigitShowsAndStartsTheCount", 0x2A,
     [] {
         gs().select_timer = 0x30;
         gs().select_timer_state = 2;
         partState(5, 0, 1);
         return effect_2a_spawn_digit(5);
     },
     20, true, false,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[0].screen_part_state[5], 3);
         // Reads the live state and not a capture, so this is the value after all 20 frames.
         EXPECT_EQ(gs().select_timer_state, 0);
     }},
    {"DelayedSpriteShowsAfterItsDelay", 0x2B, [] { return effect_2b_spawn_delayed_sprite(4, 2); },
     10, true, false,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_TRUE(f[2].draws.empty());
         EXPECT_FALSE(f[3].draws.empty());
     }},
    {"ChosenPictureSlidesInAndRests", 0x34,
     [] {
         partState(37, 1, 1);
         return effect_34_spawn(0, 37);
     },
     40, true, false,
     [](const std::vector<FrameCapture>& f) { EXPECT_EQ(f.back().screen_part_state[37], 0); }},
    {"MenuPanelAppearsAndRests", 0x39,
     [] {
         partState(60, 3, 2);
         return effect_39_spawn_menu_panel(60, 1, 1, 5, 0);
     },
     5, true, false,
     [](const std::vector<FrameCapture>& f) {
         // The panel counts its delay in the same frame in which it takes the state, so a delay of
         // 2 is over by the second frame. Picture 57 below needs that many frames for a delay of
         // 1.
         EXPECT_EQ(f[0].screen_part_state[60], 3);
         EXPECT_EQ(f[1].screen_part_state[60], 0);
     }},
    {"MenuItemLeavesOnState4", 0x42,
     [] {
         partState(70, 3, 1);
         return effect_42_spawn_menu_item(70, 1, 0, 1, 20, 0, 0);
     },
     8, true, true,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[0].screen_part_state[70], 0);
         // Asks the item to leave only after the eight captured frames. The three frames run after
         // the check carry this out, which is why the case expects no record at the end.
         partState(70, 4, 1);
     }},
    {"HeadingSlidesIn", 0x45,
     [] {
         partState(1, 1, 1);
         return effect_45_spawn(1);
     },
     10, true, false,
     [](const std::vector<FrameCapture>& f) { EXPECT_EQ(f.back().screen_part_state[1], 0); }},
    {"GenericPartShowsItsVariantFrame", 0x4B,
     [] {
         partState(40, 3, 1);
         gs().screen_part_variant[40] = 2;
         return effect_4b_spawn_screen_part(40, 0, 2);
     },
     3, true, false,
     [](const std::vector<FrameCapture>& f) { EXPECT_EQ(f[1].screen_part_state[40], 0); }},
    {"ScreenPictureAppears", 0x4C,
     [] {
         partState(57, 3, 1);
         return effect_4c_spawn_screen_piece(57);
     },
     4, true, false,
     [](const std::vector<FrameCapture>& f) { EXPECT_EQ(f[1].screen_part_state[57], 0); }},
    {"PlateSlidesInAndMarksItsSide", 0x62,
     [] {
         // The first frame only takes the state. The side's plate_shown byte is set in the second,
         // when the slide starts, and not when the plate arrives.
         partState(80, 1, 1);
         return effect_62_spawn(1, 80, 0, 0);
     },
     50, true, false,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[0].plate_shown[1], 0);
         EXPECT_EQ(f[1].plate_shown[1], 1);
         EXPECT_EQ(f.back().screen_part_state[80], 0);
     }},
    {"CaptionShowsItsFirstText", 0x6A,
     [] {
         gs().caption_side = 0;
         return effect_4c_spawn_screen_piece(68);
     },
     70, true, false,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[58].caption_text, 0);
         // Index 59 is the sixtieth frame, the end of the caption's opening wait.
         EXPECT_EQ(f[59].caption_text, 1);
     }},
    {"DelayedActionSignalsTheFlow", 0x3A, [] { return effect_3a_spawn_delayed_action(7, 3, 0); }, 5,
     false, true,
     [](const std::vector<FrameCapture>& f) {
         EXPECT_EQ(f[2].screen_flow_flags, 0);
         // The flag comes with the fourth frame. This effect draws nothing and its record is gone
         // by the end of the run.
         EXPECT_EQ(f[3].screen_flow_flags, 1);
     }},
};

class ScreenByNumber : public ScreenPictures, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenByNumber, RunsFrameByFrame) {
    const ScreenCase& c = GetParam();
    ASSERT_EQ(c.spawn(), 0);
    ASSERT_FALSE(records(c.number).empty());
    std::vector<FrameCapture> frames = run(c.frames);
    // A draw counts when it carries the effect's number and has a sprite or at least one part, so
    // an empty draw call is not taken as showing something. Other effects may draw in the same
    // frames, as picture 68 does beside its caption.
    const bool drew = firstFrame(frames, [&](const FrameCapture& f) {
                          for (const effect_test::DrawShot& d : f.draws)
                              if (d.number == c.number && (d.sprite || !d.parts.empty()))
                                  return true;
                          return false;
                      }) >= 0;
    // Compared both ways: an effect listed as not drawing fails the test if it draws even once.
    EXPECT_EQ(drew, c.draws);
    c.check(frames);
    run(3);  // what the check asked of the flow
    EXPECT_EQ(records(c.number).empty(), c.freed_at_end);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ScreenByNumber, ::testing::ValuesIn(kScreenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& i) {
                             // GoogleTest builds the test name from this string, so the names in
                             // the table must be unique and hold only letters and digits.
                             return std::string(i.param.name);
                         });

}  // namespace
