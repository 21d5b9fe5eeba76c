// Screen parts driven through their part bytes: the select-timer digits entering, following the
// countdown and leaving, the delayed sprite, the generic part, the menu-instance test and the
// slot placement; spawned by number with the flow's arguments and run through layer 4.
#include "game/logic/effects/screen_parts.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_select_data.h"

namespace {

using effect_test::FrameCapture;

// Fixture for the record-driven tests. The widths and distances expected further down rest on the
// stage values set here, so changing one shifts the frame counts and hide points of several tests.
class ScreenParts : public effect_test::ScreenEffectTest {
protected:
    // The base set-up is called by hand because gtest runs just the most derived SetUp. The layers
    // are then cleared before layers 1 to 3 are put at x 704, held as 16.16; 704 less the half
    // width of 192 is 512, the offset the placed digits carry.
    void SetUp() override {
        ScreenEffectTest::SetUp();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
        for (uint32_t n = 1; n < 4; ++n) gs().bg_layer_set[n].scroll_x = 704 << 16;
    }
};

// A refused part answers -1, while a settings set that shows no digits answers 0 like a successful
// spawn. A caller therefore cannot take 0 as proof that a record exists, which is why the record
// list is checked as well.
TEST_F(ScreenParts, DigitSpawnerTakesOnlyItsPartsAndNothingInSets4And5) {
    EXPECT_EQ(effect_2a_spawn_digit(4), -1);
    EXPECT_EQ(effect_2a_spawn_digit(11), -1);
    EXPECT_EQ(effect_2a_spawn_digit(-200), -1);
    gs().settings_set = 5;
    EXPECT_EQ(effect_2a_spawn_digit(5), 0);
    EXPECT_TRUE(records(0x2A).empty());
    gs().settings_set = 0;
    // The timer is binary-coded decimal, one digit to each nibble: 0x47 reads as 47 seconds on
    // screen, tens 4 and ones 7.
    gs().select_timer = 0x47;
    struct Case {
        int16_t part;
        int16_t frame_base;
        int16_t bg_layer;
    };
    // Columns are part, first frame and BG layer. With the timer at 0x47 the tens parts 5, 7 and 9
    // start on 4, 14 and 14, the last two being 10 + 4. The ones parts 6, 8 and 10 start on the
    // zero of their set, 0 or 10, and not on 7.
    const Case cases[] = {{5, 4, 3}, {6, 0, 3}, {7, 14, 3}, {8, 10, 3}, {9, 14, 4}, {10, 10, 4}};
    for (const Case& c : cases) {
        // Emptying the pool for each case makes index 0 of the record list the digit just spawned.
        effect_pool_init();
        ASSERT_EQ(effect_spawn(0x2A, nullptr, c.part), 0);
        ObjWork* e = records(0x2A)[0];
        EXPECT_EQ(e->work2[2], c.frame_base) << c.part;
        EXPECT_EQ(e->bg_layer, c.bg_layer);
        // The record keeps the timer value it was spawned with, so a later change can be told from
        // the starting value.
        EXPECT_EQ(uint8_t(e->facing_wanted), 0x47);
    }
}

// Follows one tens and one ones digit from slide to countdown. The timer state starts at 2, which
// holds the count; the digits release it by setting 0 once they have stood long enough.
TEST_F(ScreenParts, DigitsSlideInStartTheCountdownAndFollowIt) {
    gs().select_timer = 0x30;
    gs().select_timer_tick = 50;
    gs().select_timer_state = 2;
    ASSERT_EQ(effect_69_spawn(), 0);
    for (const int16_t part : {5, 6}) {
        gs().screen_part_state[part] = 1;
        gs().screen_part_delay[part] = 1;
        ASSERT_EQ(effect_2a_spawn_digit(part), 0);
    }
    ObjWork* tens = records(0x2A)[0];
    ObjWork* ones = records(0x2A)[1];
    int32_t frames = 0;
    // The frame cap keeps a part that never reaches its state from hanging the run; the checks
    // after the loop then report it.
    while (gs().screen_part_state[6] != 3 && frames < 100) {
        step();
        ++frames;
    }
    EXPECT_EQ(tens->x >> 16, 160 + 512);
    EXPECT_EQ(ones->x >> 16, 176 + 512);
    EXPECT_EQ(gs().screen_part_state[5], 3);
    EXPECT_EQ(gs().select_timer_state, 2);  // held until the digits have stood 10 frames
    run(11);
    EXPECT_EQ(gs().select_timer_state, 0);
    EXPECT_EQ(ones->work2[2], 0);  // the zero glyph until the timer first changes
    // 52 frames cover the 50 loaded into the tick plus a small margin for the digits to pick up
    // the new value. The count borrows in decimal, so 0x30 becomes 0x29 and the glyphs turn to 2
    // and 9; 50 frames later the ones digit is 8.
    run(52);
    EXPECT_EQ(gs().select_timer, 0x29);
    EXPECT_EQ(tens->work2[2], 2);
    EXPECT_EQ(ones->work2[2], 9);
    run(50);
    EXPECT_EQ(ones->work2[2], 8);
}

TEST_F(ScreenParts, SecondSetDigitsShowFramesTenOn) {
    gs().select_timer = 0x10;
    // Spawning with the part already in state 3 skips the entrance and puts the digit straight
    // into standing.
    gs().screen_part_state[8] = 3;
    ASSERT_EQ(effect_2a_spawn_digit(8), 0);
    ObjWork* e = records(0x2A)[0];
    run(12);
    gs().select_timer = 0x9A;  // a malformed ones digit shows 9
    step();
    // Frame 19 is the set's base of 10 plus the capped digit 9. The raw nibble 0xA would give 10 +
    // 10 = 20, one past the ten glyphs of the set.
    EXPECT_EQ(e->work2[2], 19);
}

// With a delay of 3 the digit is still shown for two frames, hidden on the third and freed on the
// fourth. Code that holds the record must expect that one frame in which it is hidden but still
// listed.
TEST_F(ScreenParts, DigitLeavesAfterItsDelayInTwoStages) {
    gs().screen_part_state[5] = 3;
    ASSERT_EQ(effect_2a_spawn_digit(5), 0);
    ObjWork* e = records(0x2A)[0];
    // The digit began in standing, so no entrance has switched it on; it is made visible by hand
    // to give the hide something to change.
    e->disp_mode = 1;
    step();
    gs().screen_part_state[5] = 4;
    gs().screen_part_delay[5] = 3;
    run(2);
    EXPECT_EQ(e->disp_mode, 1);
    step();
    EXPECT_EQ(e->disp_mode, 0);
    EXPECT_EQ(records(0x2A).size(), 1u);
    step();
    EXPECT_TRUE(records(0x2A).empty());
}

// The delay byte is counted down before it is tested, so 0 wraps to 255 and needs 256 steps to
// come back to 0. State 0 then gives way to 3 on exactly that frame.
TEST_F(ScreenParts, DelayOfZeroWaits256Frames) {
    gs().screen_part_state[6] = 0;
    gs().screen_part_delay[6] = 0;
    ASSERT_EQ(effect_2a_spawn_digit(6), 0);
    run(255);
    EXPECT_EQ(gs().screen_part_state[6], 0);
    step();
    EXPECT_EQ(gs().screen_part_state[6], 3);
}

TEST_F(ScreenParts, DelayedSpriteShowsAfterItsDelayAndStays) {
    screen_slot_set_pos(2, 700, 10);
    ASSERT_EQ(effect_2b_spawn_delayed_sprite(5, 2), 0);
    ObjWork* e = records(0x2B)[0];
    EXPECT_EQ(e->x >> 16, 700);
    // The sprite stands 128 below its slot: 10 + 128 = 138.
    EXPECT_EQ(e->y >> 16, 138);
    run(4);
    EXPECT_EQ(e->disp_mode, 0);
    step();
    EXPECT_EQ(e->disp_mode, 1);
    // 300 frames is longer than a full wrap of a delay byte, so a sprite that went on counting
    // after it appeared would be caught here.
    run(300);
    EXPECT_EQ(records(0x2B).size(), 1u);
    // A slot number from the caller outside the table takes slot 2.
    ASSERT_EQ(effect_2b_spawn_delayed_sprite(1, 99), 0);
    // BG layer 3 is slot 2 plus one, which shows that the fallback slot was used and not the 99
    // passed in.
    EXPECT_EQ(records(0x2B)[1]->bg_layer, 3);
}

// The part does nothing in state 0 and waits for its bytes. State 3 shows it with the variant byte
// as its frame, replacing the 2 given at spawn, one pixel right of and below its slot; it then
// returns the state to 0 so the task can give the next order.
TEST_F(ScreenParts, GenericPartAppearsWithTheVariantFrameAndLeaves) {
    screen_slot_set_pos(1, 300, 50);
    ASSERT_EQ(effect_4b_spawn_screen_part(40, 2, 1), 0);
    EXPECT_EQ(effect_4b_spawn_screen_part(300, 2, 1), -1);
    ObjWork* e = records(0x4B)[0];
    run(2);
    EXPECT_EQ(e->disp_mode, 0);
    gs().screen_part_state[40] = 3;
    gs().screen_part_variant[40] = 6;
    gs().screen_part_delay[40] = 2;
    run(2);  // sync, then the delay's first frame
    EXPECT_EQ(e->disp_mode, 0);
    step();
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(e->x >> 16, 301);
    EXPECT_EQ(e->y >> 16, 51);
    EXPECT_EQ(e->prio, 76);
    EXPECT_EQ(e->work2[2], 6);
    EXPECT_EQ(gs().screen_part_state[40], 0);
    gs().screen_part_state[40] = 4;
    gs().screen_part_delay[40] = 1;
    // One frame to take up state 4 and one for the delay of 1. This piece has no separate hidden
    // frame, unlike the digits, so the record is gone after two frames.
    run(2);
    EXPECT_TRUE(records(0x4B).empty());
}

// Checks the heading's place, its priority, which falls by one for each type, and whether it
// brings a 0x3B outline: types 0 and 2 do, type 3 does not.
TEST_F(ScreenParts, HeadingSlidesInWithItsOutlineOrStandsAtOnce) {
    struct Case {
        int16_t type;
        uint8_t variant;
        int32_t frames;  // moving frames to the target
        size_t outlines;
    };
    // Variant 4: from x 800 left at 16 a frame; the others arrive on their first moving frame.
    const Case cases[] = {{0, 4, 1, 1}, {0, 4, 0, 1}, {2, 0, 1, 1}, {3, 0, 1, 0}};
    const int16_t place_x[4] = {84, 92, 92, 152};
    for (const Case& c : cases) {
        effect_pool_init();
        effect_test::resetFlowBytes();
        gs().screen_part_state[c.type] = 1;
        gs().screen_part_delay[c.type] = 1;
        // The first two rows are both type 0. A frames value of 0 beside variant 4 marks the
        // second, which is run with variant 0 so that the same heading is also tested without the
        // long slide from the right.
        gs().screen_part_variant[c.type] = c.variant == 4 && c.frames == 0 ? 0 : c.variant;
        ASSERT_EQ(effect_spawn(0x45, nullptr, c.type), 0);
        ObjWork* e = records(0x45)[0];
        EXPECT_EQ(e->prio, 73 - c.type);
        int32_t frames = 0;
        while (gs().screen_part_state[c.type] != 0 && frames < 100) {
            step();
            ++frames;
        }
        const bool left = gs().screen_part_variant[c.type] == 4;
        // The distance is 800 - 596 = 204, and 204 / 16 = 12.75, so the thirteenth move passes the
        // target and the heading is set on it. The frame that ends the delay already moves, so no
        // extra frame is added.
        EXPECT_EQ(frames, left ? 13 : 1) << c.type;  // 800 to 84 + 512 at 16 a frame
        EXPECT_EQ(e->x >> 16, place_x[c.type] + 512);
        EXPECT_EQ(records(0x3B).size(), c.outlines);
    }
}

// A slide moves by its speed, then takes on its acceleration, and tests arrival in the direction
// of the speed it has now: a slide braked past zero arrives once it is on the near side of its
// stop.
TEST(ScreenSlide, ArrivalIsTestedInTheDirectionOfTheNewSpeed) {
    // Traces: stop 110 is passed at 104, 108, 112. Stop 91 is met at 97, 94, 91. For stop 104 the
    // first move gives 101 and the speed turns to -1, so being left of the stop counts as arrival
    // at once. For stop 96 the positions are 101, 100, 97, 92. For stop 103 they are 99, 100, 103.
    struct Case {
        const char* name;
        int16_t start, stop;
        int32_t vx, ax;  // 16.16 per frame
        int frames;      // the moving frame on which the slide arrives
    } cases[] = {
        {"steady slide right", 100, 110, 4 << 16, 0, 3},
        {"steady slide left", 100, 91, -3 << 16, 0, 3},
        {"turned back while short of its stop", 100, 104, 1 << 16, -2 << 16, 1},
        {"turned back while past its stop", 100, 96, 1 << 16, -2 << 16, 4},
        {"turned right while past its stop", 100, 103, -1 << 16, 2 << 16, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjWork e{};
        e.x = int32_t(c.start) << 16;
        e.vx = c.vx;
        e.ax = c.ax;
        // The stop is in whole pixels while position, speed and acceleration are 16.16, so the
        // final comparison shifts it up by 16.
        e.work2[4] = c.stop;
        int frames = 0;
        bool arrived = false;
        while (!arrived && frames < 20) {
            arrived = screen_fx::slideTo(&e, 1);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        // The exact stop is expected even where the last move overshot, as in 112 for a stop of
        // 110; without that placement the resting position would depend on the speed.
        EXPECT_EQ(e.x, int32_t(c.stop) << 16) << "placed on its stop";
    }
}

// The slide would take 13 frames, so the state is written well before arrival. The heading must
// drop the slide and follow the new order rather than put the state back to 0, which would lose
// it. The delay of 2 then frees it on the third frame.
TEST_F(ScreenParts, HeadingKeepsAStateWrittenDuringItsSlide) {
    gs().screen_part_state[1] = 1;
    gs().screen_part_delay[1] = 1;
    gs().screen_part_variant[1] = 4;
    ASSERT_EQ(effect_45_spawn(1), 0);
    run(3);
    gs().screen_part_state[1] = 4;
    gs().screen_part_delay[1] = 2;
    run(2);
    EXPECT_EQ(gs().screen_part_state[1], 4);
    step();
    EXPECT_TRUE(records(0x45).empty());
}

TEST_F(ScreenParts, HeadingTypesAreBounded) {
    EXPECT_EQ(effect_45_spawn(5), -1);
    EXPECT_EQ(effect_45_spawn(-1), -1);
    gs().settings_set = 4;
    EXPECT_EQ(effect_45_spawn(3), 0);
    EXPECT_TRUE(records(0x45).empty());
    // Types 3 and 2 both answer 0 in settings set 4, but just type 2 leaves a record behind.
    EXPECT_EQ(effect_45_spawn(2), 0);
    EXPECT_EQ(records(0x45).size(), 1u);
}

// The delay of 2 keeps the panel hidden for one frame; on the second it appears 384 left of its
// slot, 400 - 384 = 16, and slides until it stands on the slot's x. It then sets the state to 0,
// which is the task's sign that it has arrived.
TEST_F(ScreenParts, MenuPanelSlidesInFromTheLeftAndAppears) {
    screen_slot_set_pos(1, 400, 0);
    gs().screen_part_state[60] = 1;
    gs().screen_part_delay[60] = 2;
    ASSERT_EQ(effect_39_spawn_menu_panel(60, 3, 1, 5, 0), 0);
    ObjWork* e = records(0x39)[0];
    step();
    EXPECT_EQ(e->disp_mode, 0);
    step();
    EXPECT_EQ(e->x >> 16, 16);
    EXPECT_EQ(e->y >> 16, 236);
    int32_t frames = 0;
    while (gs().screen_part_state[60] != 0 && frames < 100) {
        step();
        ++frames;
    }
    EXPECT_EQ(e->x >> 16, 400);
    EXPECT_GT(frames, 10);
    // State 5: the variant frame at slot + (0, 16), priority 78; back to rest the next frame.
    gs().screen_part_state[60] = 5;
    gs().screen_part_variant[60] = 7;
    step();
    EXPECT_EQ(e->prio, 78);
    EXPECT_EQ(e->work2[2], 7);
    // State 5 is left in place for one frame after the new picture is set, so a task that polls
    // for 0 sees the panel ready one frame later than it is drawn.
    EXPECT_EQ(gs().screen_part_state[60], 5);
    step();
    EXPECT_EQ(gs().screen_part_state[60], 0);
}

TEST_F(ScreenParts, MenuPanelTypesBringTheirFadeOrBand) {
    ASSERT_EQ(effect_39_spawn_menu_panel(61, 0, 1, 5, 1), 0);
    EXPECT_EQ(records(0x3A).size(), 1u);
    EXPECT_EQ(records(0x3A)[0]->R_No[1], 4);
    ASSERT_EQ(effect_39_spawn_menu_panel(62, 0, 1, 5, 2), 0);
    EXPECT_EQ(records(0x3E).size(), 1u);
    // Part numbers index byte tables of 256 entries, so 256 is the first number refused.
    EXPECT_EQ(effect_39_spawn_menu_panel(256, 0, 1, 5, 0), -1);
    // Item code 999 appears behind the others.
    gs().screen_part_state[63] = 3;
    gs().screen_part_delay[63] = 1;
    ASSERT_EQ(effect_39_spawn_menu_panel(63, 0, 1, 5, 999), 0);
    step();
    // The panels for parts 61 and 62 are still in the pool, so the one under test is the last in
    // the list, not the first.
    EXPECT_EQ(records(0x39).back()->prio, 30);
}

// An instance outside the table, above or below, reads as closed. A record with a bad instance
// number is thus told to go away instead of reading past the table.
TEST_F(ScreenParts, MenuClosedReadsTheInstanceByteAndBoundsIt) {
    ObjWork o{};
    o.owner_char = 3;
    EXPECT_EQ(menu_closed(&o), 0);
    gs().menu_close[3] = 1;
    EXPECT_EQ(menu_closed(&o), 1);
    o.owner_char = 50;
    EXPECT_EQ(menu_closed(&o), 1);
    o.owner_char = -1;
    EXPECT_EQ(menu_closed(&o), 1);
}

// The slot's position is set first because the placement copies it on to the layer and the plane.
// The plane index is one above the slot, so slot 2 drives plane 3.
TEST_F(ScreenParts, SlotPlacementMovesItsLayerAndPlane) {
    screen_slot_set_pos(2, 512, 40);
    screen_slot_bg_place(2);
    EXPECT_EQ(gs().screen_slot[2].layer_x, 512);
    EXPECT_EQ(gs().screen_slot[2].layer_y, 40);
    EXPECT_EQ(gs().bg_layer_pos[2].x >> 16, 512);
    // Plane 3 scrolls the opposite way in x and from 768 down in y.
    EXPECT_EQ(gs().bg_plane_scroll[3].x >> 16, -512);
    EXPECT_EQ(gs().bg_plane_scroll[3].y >> 16, 768 - 40);
    screen_slot_bg_place(99);  // ignored
}

// These four numbers must still count as built and give a record that lasts, even though nothing
// more is expected of them. The sum of 4 after three frames shows that none has freed itself.
TEST_F(ScreenParts, EmptyNumbersStayListed) {
    for (const int16_t n : {0x57, 0x58, 0x59, 0x68}) {
        EXPECT_TRUE(effect_kind_built(n)) << n;
        EXPECT_GE(effect_spawn_plain(n, 4, nullptr, 0), 0);
    }
    run(3);
    EXPECT_EQ(
        records(0x57).size() + records(0x58).size() + records(0x59).size() + records(0x68).size(),
        4u);
}

TEST_F(ScreenParts, SpawnersAnswerMinusOneWhenThePoolIsFull) {
    fillPool();
    EXPECT_EQ(effect_2a_spawn_digit(5), -1);
    EXPECT_EQ(effect_2b_spawn_delayed_sprite(1, 2), -1);
    EXPECT_EQ(effect_4b_spawn_screen_part(40, 0, 2), -1);
    EXPECT_EQ(effect_45_spawn(0), -1);
    EXPECT_EQ(effect_39_spawn_menu_panel(60, 0, 1, 5, 0), -1);
}

// ---- Pictures of the digits -----------------------------------------------------------------------

TEST_F(ScreenParts, DigitsDrawTheirDigitPictures) {
    gs().select_timer = 0x47;
    for (const int16_t part : {5, 6, 7, 8}) {
        gs().screen_part_state[part] = 0;
        gs().screen_part_delay[part] = 1;
        ASSERT_EQ(effect_2a_spawn_digit(part), 0);
    }
    // Keeps the sprites of the digits and drops what other records drew. The order is kept too, so
    // the expected lists also fix that parts 5 to 8 are drawn in the order they were spawned.
    const auto sprites = [](const FrameCapture& c) {
        std::vector<uint16_t> out;
        for (const effect_test::DrawShot& d : c.draws)
            if (d.number == 0x2A) out.push_back(d.sprite);
        return out;
    };
    // Both layouts' digits show the select pictures' timer numerals.
    const uint16_t d = datagen::kSelDigit;
    // Tens digits show the value; ones digits the zero of their set until the value changes.
    EXPECT_EQ(sprites(step()), (std::vector<uint16_t>{d + 4, d, d + 4, d}));
    gs().select_timer = 0x46;
    run(11);  // past the start wait
    EXPECT_EQ(sprites(step()), (std::vector<uint16_t>{d + 4, d + 6, d + 4, d + 6}));
}

// ---- Chosen-character picture (0x34) ------------------------------------------------------------

TEST_F(ScreenParts, ChosenPictureEntrySlidesToItsStopAndTakesTheStateBack) {
    gs().screen_part_state[37] = 1;
    gs().screen_part_delay[37] = 1;
    ASSERT_EQ(effect_34_spawn(0, 37), 0);
    ASSERT_EQ(effect_34_spawn(1, 37), 0);
    ObjWork* left = records(0x34)[0];
    ObjWork* right = records(0x34)[1];
    EXPECT_EQ(left->x >> 16, 304);
    EXPECT_EQ(right->x >> 16, 720);
    EXPECT_EQ(left->y >> 16, 208);
    EXPECT_EQ(left->vx, (18 << 16) - 3);
    EXPECT_EQ(right->ax, -0x10000);
    run(3);
    gs().screen_part_state[37] = 3;  // a state written during the slide is overwritten on arrival
    int32_t frames = 0;
    while (left->R_No[0] != 0 && frames < 60) {
        step();
        ++frames;
    }
    EXPECT_EQ(left->x >> 16, 520);
    EXPECT_EQ(right->x >> 16, 502);
    EXPECT_EQ(gs().screen_part_state[37], 0);
}

// State 4 is the exception to that overwriting: it breaks into the slide. One frame turns the
// picture to leaving, the delay of 2 shows it for one more, then it is hidden, and the frame after
// that it is freed.
TEST_F(ScreenParts, ChosenPictureSlideTurnsToLeaveOnState4) {
    gs().screen_part_state[37] = 1;
    gs().screen_part_delay[37] = 1;
    ASSERT_EQ(effect_34_spawn(0, 37), 0);
    run(3);
    gs().screen_part_state[37] = 4;
    gs().screen_part_delay[37] = 2;
    step();  // turns to the leave step
    step();
    EXPECT_EQ(records(0x34)[0]->disp_mode, 1);
    step();
    EXPECT_EQ(records(0x34)[0]->disp_mode, 0);
    step();
    EXPECT_TRUE(records(0x34).empty());
}

// The picture is chosen from the side's select cell and plays until the side's hold byte is
// cleared. It then orders its own leave by writing state 4 and delay 1 to its part, so it goes two
// frames after the release without help from the task.
TEST_F(ScreenParts, ChosenPicturePlaysItsCharacterThenLeavesWhenReleased) {
    gs().select_grid[0] = 3;
    gs().picture_hold[0] = 1;
    gs().screen_part_state[38] = 3;
    gs().screen_part_delay[38] = 2;
    ASSERT_EQ(effect_34_spawn(0, 38), 0);
    ObjWork* e = records(0x34)[0];
    EXPECT_EQ(e->work2[2], 3);
    EXPECT_EQ(e->act_col, 18);
    EXPECT_EQ(e->x >> 16, 96 + 512);
    step();  // takes its state
    step();
    EXPECT_EQ(e->disp_mode, 0);
    const FrameCapture shown = step();
    EXPECT_EQ(e->prio, 72);
    ASSERT_EQ(shown.draws.size(), 1u);
    const uint16_t first = shown.draws[0].sprite;
    run(200);
    EXPECT_NE(e->frame.sprite, first);  // played on
    // The position divided by the entry size gives the index of the entry now playing, which must
    // have reached the one kept in work2[0].
    EXPECT_GE(e->anim_pos / e->anim_entry, e->work2[0]);
    EXPECT_EQ(records(0x34).size(), 1u);  // held by the flow
    gs().picture_hold[0] = 0;
    const FrameCapture released = step();
    EXPECT_EQ(released.screen_part_state[38], 4);
    EXPECT_EQ(released.screen_part_delay[38], 1);
    run(2);
    EXPECT_TRUE(records(0x34).empty());
}

TEST_F(ScreenParts, ChosenPictureRowsAreBoundedAndTakeTheRegionVariant) {
    struct Case {
        uint8_t cell;
        uint8_t region;
        int16_t frame_base, play, second;
    };
    // Columns are cell, region, first frame, then the values kept in work2[0] and work2[7]. Cells
    // 200 and 20 lie outside what a cell may choose and both give frame 0 with 24, so a cell
    // cannot reach the region's row directly.
    const Case cases[] = {{14, 0, 14, 26, 14}, {14, 2, 14, 26, 14}, {5, 3, 5, 26, 5},
                          {200, 0, 0, 24, 0}, {20, 0, 0, 24, 0}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().select_grid[0] = c.cell;
        gs().region_code = c.region;
        ASSERT_EQ(effect_34_spawn(0, 40), 0);
        const ObjWork* e = records(0x34)[0];
        EXPECT_EQ(e->work2[2], c.frame_base) << int(c.cell);
        EXPECT_EQ(e->work2[0], c.play) << int(c.cell);
        EXPECT_EQ(e->work2[7], c.second) << int(c.cell);
    }
    gs().region_code = 2;
    gs().select_grid[0] = 14;
    effect_pool_init();
    ASSERT_EQ(effect_34_spawn(1, 40), 0);
    EXPECT_EQ(records(0x34)[0]->y >> 16, 112);  // the region row (20) of side 1
    EXPECT_EQ(records(0x34)[0]->x >> 16, 292 + 512);
    gs().region_code = 0;
    EXPECT_EQ(effect_34_spawn(0, 300), -1);
}

// ---- Menu item (0x42) ---------------------------------------------------------------------------

TEST_F(ScreenParts, MenuItemSlidesInFromTheRightAndKeepsANewState) {
    screen_slot_set_pos(1, 500, 10);
    gs().screen_part_state[70] = 1;
    gs().screen_part_delay[70] = 1;
    ASSERT_EQ(effect_42_spawn_menu_item(70, 8, 0, 1, 20, 2, 0), 0);
    ObjWork* e = records(0x42)[0];
    step();
    EXPECT_EQ(e->x >> 16, 500 - 120 + 384);
    EXPECT_EQ(e->y >> 16, 10 + 160);
    EXPECT_EQ(e->prio, 66);
    EXPECT_EQ(e->disp_mode, 1);
    int32_t frames = 0;
    while (e->R_No[0] == 1 && frames < 30) {
        step();
        ++frames;
    }
    EXPECT_EQ(e->x >> 16, 380);
    EXPECT_GT(frames, 5);
    EXPECT_EQ(gs().screen_part_state[70], 0);
    // A state the task writes during a slide takes over on the next frame and is kept.
    gs().screen_part_state[70] = 1;
    gs().screen_part_delay[70] = 1;
    run(3);
    gs().screen_part_state[70] = 3;
    // A delay of 5 outlasts the single step that follows, so state 3 is seen taken up but not yet
    // finished and put back to 0.
    gs().screen_part_delay[70] = 5;
    step();
    EXPECT_EQ(e->R_No[0], 3);
    EXPECT_EQ(gs().screen_part_state[70], 3);
}

TEST_F(ScreenParts, MenuItemPulsesFlashesAndHides) {
    screen_slot_set_pos(1, 500, 10);
    gs().screen_part_state[71] = 2;
    gs().screen_part_delay[71] = 1;
    ASSERT_EQ(effect_42_spawn_menu_item(71, 2, 0, 1, 20, 0, 0), 0);
    ObjWork* e = records(0x42)[0];
    step();
    EXPECT_EQ(e->x >> 16, 500);
    EXPECT_EQ(e->y >> 16, 10 + 120);
    EXPECT_EQ(e->alpha, 127);
    std::vector<int16_t> alphas;
    for (int32_t i = 0; i < 34; ++i) {
        step();
        alphas.push_back(e->alpha);
    }
    // Alpha moves 8 a frame from 127 and is held within 0 to 127. Sixteen steps down give 127 -
    // 128 = -1, held at 0; the next step gives 8, and sixteen steps up give 128, held at 127.
    EXPECT_EQ(alphas[0], 119);
    EXPECT_EQ(alphas[15], 0);
    EXPECT_EQ(alphas[16], 8);
    EXPECT_EQ(alphas[31], 127);
    EXPECT_EQ(gs().screen_part_state[71], 2);  // pulses until the task changes the state
    gs().screen_part_state[71] = 6;
    gs().screen_part_delay[71] = 1;
    std::vector<int16_t> flash;
    for (int32_t i = 0; i < 15; ++i) {
        const FrameCapture c = step();
        // The loop runs 15 frames but the state leaves 6 on the last one, so 14 values are kept:
        // 0, 128, 255, 128 three times over and then two more.
        if (c.screen_part_state[71] == 6) flash.push_back(e->alpha);
    }
    EXPECT_EQ(flash, (std::vector<int16_t>{0, 128, 255, 128, 0, 128, 255, 128, 0, 128, 255, 128,
                                           0, 128}));
    EXPECT_EQ(gs().screen_part_state[71], 0);
    gs().screen_part_state[71] = 5;
    const FrameCapture hidden = step();
    EXPECT_EQ(e->disp_mode, 0);
    // Hiding takes effect at once: the same frame that turns the item off also returns the state
    // to 0, with no delay counted.
    EXPECT_EQ(hidden.screen_part_state[71], 0);
    EXPECT_TRUE(hidden.draws.empty());
}

TEST_F(ScreenParts, MenuItemBoxesTakeTheirRowAndTheCodeIsBounded) {
    struct Case {
        uint16_t code;
        int16_t box_x, box_w, box_y, box_h, alpha;
        uint16_t attr;
    };
    // Bit 15 marks a box and the low 14 bits pick the row. 0x8008 is row 8 and 0x800A row 10.
    // 0xBFFF asks for row 0x3FFF and 0x800F for row 15; both get the values of row 0, so an
    // unknown row still gives a valid box.
    const Case cases[] = {{0x8000, -192, 384, 16, 48, 128, 1},  {0x8008, -200, 400, 0, 256, 179, 1},
                          {0x800A, -120, 240, 0, 64, 112, 3},   {0xBFFF, -192, 384, 16, 48, 128, 1},
                          {0x800F, -192, 384, 16, 48, 128, 1}};
    for (const Case& c : cases) {
        effect_pool_init();
        ASSERT_EQ(effect_42_spawn_menu_item(72, 0, 0, 1, 20, 0, int16_t(c.code)), 0);
        const ObjWork* e = records(0x42)[0];
        EXPECT_EQ(e->box_x, c.box_x) << c.code;
        EXPECT_EQ(e->box_w, c.box_w) << c.code;
        EXPECT_EQ(e->box_y, c.box_y) << c.code;
        EXPECT_EQ(e->box_h, c.box_h) << c.code;
        EXPECT_EQ(e->alpha, c.alpha) << c.code;
        EXPECT_EQ(e->base_attr, c.attr) << c.code;
    }
    effect_pool_init();
    // Item code 1 has bit 15 clear, so it is an ordinary item and not box row 1.
    ASSERT_EQ(effect_42_spawn_menu_item(73, 0, 0, 1, 20, 0, 1), 0);
    EXPECT_EQ(records(0x42)[0]->alpha, 0x80);
    EXPECT_EQ(effect_42_spawn_menu_item(-1, 0, 0, 1, 20, 0, 0), -1);
}

TEST_F(ScreenParts, MenuItemFrameBoxesKeepTheirPlaceAndShowOnlyWithTheItemFrames) {
    screen_slot_set_pos(1, 500, 10);
    for (const int16_t part : {74, 75}) {
        gs().screen_part_state[part] = 3;
        gs().screen_part_delay[part] = 1;
    }
    ASSERT_EQ(effect_42_spawn_menu_item(74, 10, 0, 1, 20, 0, int16_t(0xC005)), 0);
    ASSERT_EQ(effect_42_spawn_menu_item(75, 4, 0, 1, 20, 0, int16_t(0xC00A)), 0);
    // The delay of 1 has run out by this frame, so the empty draw list comes from the item-frame
    // switch and not from waiting.
    EXPECT_TRUE(step().draws.empty());  // item frames off
    gs().item_frame_on = 1;
    const FrameCapture c = step();
    ASSERT_EQ(c.draws.size(), 2u);
    EXPECT_EQ(c.draws[0].x, -96);
    EXPECT_EQ(c.draws[0].y, 40);
    EXPECT_EQ(c.draws[1].x, 192);
    EXPECT_EQ(c.draws[1].y, 76);
    EXPECT_EQ(c.draws[1].prio, 3);
    gs().item_frame_on = 0;
}

// Runs through the waiting, sliding, pulsing, shown and flashing states, with a delay of 5 still
// running when the instance closes. The item must neither wait for it nor draw a last frame, since
// its menu is already gone.
TEST_F(ScreenParts, MenuItemGoesOnTheFrameItsInstanceCloses) {
    for (const int16_t state : {0, 1, 2, 3, 6}) {
        effect_pool_init();
        gs().screen_part_state[76] = uint8_t(state);
        gs().screen_part_delay[76] = 5;
        // Opened again before each spawn; a byte left at 1 by the round before would remove the
        // new item on its first frame.
        gs().menu_close[2] = 0;
        ASSERT_EQ(effect_42_spawn_menu_item(76, 3, 2, 1, 20, 0, 0), 0);
        run(2);
        gs().menu_close[2] = 1;
        EXPECT_TRUE(step().draws.empty());
        EXPECT_TRUE(records(0x42).empty()) << state;
    }
    gs().menu_close[2] = 0;
}

// ---- Between-match plate (0x62) -----------------------------------------------------------------

TEST_F(ScreenParts, PlateSlidesInFromItsSideAndMarksItsBytes) {
    screen_slot_set_pos(0, 512, 0);
    gs().screen_part_state[80] = 1;
    gs().screen_part_state[81] = 1;
    gs().screen_part_delay[80] = gs().screen_part_delay[81] = 1;
    ASSERT_EQ(effect_62_spawn(0, 80, 1, 0), 0);
    ASSERT_EQ(effect_62_spawn(1, 81, 2, 0), 0);
    ObjWork* left = records(0x62)[0];
    ObjWork* right = records(0x62)[1];
    step();  // takes the state
    const FrameCapture first = step();
    EXPECT_EQ(left->x >> 16, 240);
    EXPECT_EQ(right->x >> 16, 784);
    EXPECT_EQ(first.plate_shown[0], 1);
    EXPECT_EQ(first.plate_shown[1], 1);
    EXPECT_EQ(gs().picture_shown[0][1], 1);
    EXPECT_EQ(gs().picture_shown[1][2], 1);
    EXPECT_EQ(left->prio, 35);
    gs().screen_part_state[80] = 3;  // overwritten when the slide arrives
    for (int32_t i = 0; i < 60 && (left->R_No[0] || right->R_No[0]); ++i) step();
    EXPECT_EQ(left->x >> 16, 512 - 96);
    EXPECT_EQ(right->x >> 16, 512 + 96);
    EXPECT_EQ(left->y >> 16, 148);
    EXPECT_EQ(gs().screen_part_state[80], 0);
    EXPECT_EQ(gs().screen_part_state[81], 0);
    // Drawn every frame, each with the picture it brought.
    uint32_t plates = 0, pictures = 0;
    for (const effect_test::DrawShot& d : step().draws) {
        plates += d.number == 0x62;
        pictures += d.number == 0x50;
    }
    EXPECT_EQ(plates, 2u);
    EXPECT_EQ(pictures, 2u);
    gs().menu_close[1] = 1;
    step();
    // Closing instance 1 removes the left plate; the right one belongs to instance 2 and stays.
    EXPECT_EQ(records(0x62).size(), 1u);
    gs().menu_close[1] = 0;
}

// The instance is used as an index into the side's picture bytes, so 3 and -1 are turned away
// before a record is made.
TEST_F(ScreenParts, PlateInstanceOutsideItsBytesIsRefused) {
    EXPECT_EQ(effect_62_spawn(0, 80, 3, 0), -1);
    EXPECT_EQ(effect_62_spawn(0, 80, -1, 0), -1);
    EXPECT_TRUE(records(0x62).empty());
}

TEST_F(ScreenParts, NewPiecesAnswerMinusOneWhenThePoolIsFull) {
    fillPool();
    EXPECT_EQ(effect_34_spawn(0, 37), -1);
    EXPECT_EQ(effect_42_spawn_menu_item(70, 0, 0, 1, 20, 0, 0), -1);
    EXPECT_EQ(effect_62_spawn(0, 80, 0, 0), -1);
    EXPECT_EQ(effect_4c_spawn_screen_piece(43), -1);
}

TEST_F(ScreenParts, VariantFramesBeyondTheTableShowTheFirstFrame) {
    screen_slot_set_pos(2, 704, 0);
    // Spawns a fresh part with the given variant and returns the sprite it shows after two frames,
    // one to take the state and one for the delay. It uses EXPECT checks because the ASSERT forms
    // return without a value and do not compile in a function that returns one.
    const auto shown = [this](uint8_t variant) {
        effect_pool_init();
        gs().screen_part_state[40] = 3;
        gs().screen_part_delay[40] = 1;
        gs().screen_part_variant[40] = variant;
        EXPECT_EQ(effect_4b_spawn_screen_part(40, 0, 2), 0);
        run(2);
        EXPECT_FALSE(game_stopped()) << game_stop_report();
        return records(0x4B)[0]->frame.sprite;
    };
    const uint16_t first = shown(0);
    // A sprite of 0 here would mean that nothing was shown, and the comparisons after it would
    // prove nothing.
    ASSERT_NE(first, 0);
    EXPECT_NE(shown(2), first);
    EXPECT_NE(shown(63), first);  // frame 64, the last of the table
    for (const uint8_t beyond : {64, 200, 255}) EXPECT_EQ(shown(beyond), first) << int(beyond);
}

// The slot-3 digits enter in place at their table x plus slot 3's goal (x + dx) and show only
// once they are no more than 192 + 32 pixels from layer 3 (at x 704 here); the others show at
// once at their table x + 512.
TEST_F(ScreenParts, SlotThreeDigitsWaitUntilNearTheirLayer) {
    struct Case {
        int16_t part, goal_x, goal_dx;
        int16_t x;
        bool shown;
    };
    // For part 9 the limit is met exactly: 704 - 474 = 230 keeps it hidden, while 704 - 480 = 224
    // shows it. Part 10 at 526 is 178 away. Part 8 takes no notice of slot 3's goal and stands at
    // 32 + 512 = 544.
    const Case cases[] = {
        {9, 300, 24, 150 + 324, false},  // 230 from the layer
        {9, 300, 30, 150 + 330, true},   // 224 from it
        {10, 300, 60, 166 + 360, true},
        {8, 300, 24, 32 + 512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part << " " << c.goal_x);
        effect_pool_init();
        gs().screen_slot_goal_x[3] = c.goal_x;
        gs().screen_slot_goal_dx[3] = c.goal_dx;
        gs().screen_slot[3].pos_y = 40 << 16;
        gs().screen_part_state[c.part] = 0;
        gs().screen_part_delay[c.part] = 1;
        ASSERT_EQ(effect_2a_spawn_digit(c.part), 0);
        ObjWork* e = records(0x2A)[0];
        step();
        EXPECT_EQ(e->x >> 16, c.x);
        EXPECT_EQ(e->disp_mode, c.shown ? 1 : 0);
        // A digit that is too far away is placed but leaves its state at 0, so it can test the
        // distance again on later frames; state 3 is written just when it shows.
        EXPECT_EQ(gs().screen_part_state[c.part], c.shown ? 3 : 0);
    }
    gs().screen_slot_goal_x[3] = gs().screen_slot_goal_dx[3] = 0;
    gs().screen_slot[3].pos_y = 0;
}

// A digit sliding in from the left starts at 224 at 16 pixels a frame gaining 0.5 each frame and
// reaches its place (part 5: 672) on its 22nd moving frame; from the right (variant 4) it starts
// at 800 at a steady -16 and arrives on its 8th.
TEST_F(ScreenParts, DigitSlidesArriveOnTheirFrame) {
    struct Case {
        uint8_t variant;
        uint32_t frames;
    };
    // After n moves the digit has gone 16n + n(n - 1)/4 pixels. It needs 672 - 224 = 448: 21 moves
    // give 441 and 22 give 467.5. From the right, 800 - 672 = 128 is 8 moves of 16. The added 1 is
    // the frame that ends the delay.
    for (const Case& c : {Case{0, 1 + 22}, Case{4, 1 + 8}}) {
        SCOPED_TRACE(int(c.variant));
        effect_pool_init();
        gs().screen_part_state[5] = 1;
        gs().screen_part_delay[5] = 1;
        gs().screen_part_variant[5] = c.variant;
        ASSERT_EQ(effect_2a_spawn_digit(5), 0);
        ObjWork* e = records(0x2A)[0];
        uint32_t n = 0;
        while (gs().screen_part_state[5] != 3 && n < 100) {
            step();
            ++n;
        }
        EXPECT_EQ(n, c.frames);
        EXPECT_EQ(e->x >> 16, 672);
    }
    gs().screen_part_variant[5] = 0;
}

// A digit sliding out starts at 16 pixels a frame gaining 0.5 a frame in its direction and hides
// once more than 208 pixels from layer 2 (at 704): from 672 on its 13th moving frame to the right,
// its 10th to the left (variant 4).
TEST_F(ScreenParts, DigitSlidesOutPast208Pixels) {
    struct Case {
        uint8_t variant;
        uint32_t frames;
    };
    // To the right it must pass 912, 240 away: 12 moves give 225 and 13 give 247. To the left it
    // must pass 496, 176 away: 9 moves give 162 and 10 give 182.5. The starting point lies left of
    // the layer, so the left way out is shorter.
    for (const Case& c : {Case{0, 1 + 13}, Case{4, 1 + 10}}) {
        SCOPED_TRACE(int(c.variant));
        effect_pool_init();
        gs().screen_part_state[5] = 0;
        gs().screen_part_delay[5] = 1;
        ASSERT_EQ(effect_2a_spawn_digit(5), 0);
        ObjWork* e = records(0x2A)[0];
        step();
        ASSERT_EQ(e->x >> 16, 672);
        ASSERT_EQ(e->disp_mode, 1);
        gs().screen_part_state[5] = 2;
        gs().screen_part_delay[5] = 1;
        gs().screen_part_variant[5] = c.variant;
        uint32_t n = 0;
        while (e->disp_mode && n < 100) {
            step();
            ++n;
        }
        EXPECT_EQ(n, c.frames);
        step();
        EXPECT_TRUE(records(0x2A).empty());
    }
    gs().screen_part_variant[5] = 0;
    gs().screen_part_state[5] = 0;
}

// A chosen-character picture takes its state on its first frame and then counts its own copy
// of the part's delay before it shows; it slides out at 15 pixels a frame, leftward for variant 4.
TEST_F(ScreenParts, ChosenPictureCountsItsDelayAndSlidesOutByVariant) {
    gs().screen_part_state[37] = 1;
    gs().screen_part_delay[37] = 3;
    ASSERT_EQ(effect_34_spawn(0, 37), 0);
    ObjWork* e = records(0x34)[0];
    run(3);  // the sync frame, then two frames of the delay
    EXPECT_EQ(e->disp_mode, 0);
    step();
    EXPECT_EQ(e->disp_mode, 1);
    for (const uint8_t variant : {4, 0}) {
        SCOPED_TRACE(int(variant));
        // The record is put into the first step of its slide-out by hand, with the part's state
        // set to match, so both directions can be tried on one record without waiting for an
        // entrance each time.
        e->R_No[0] = 2;
        e->work[2] = 0;
        e->disp_mode = 1;
        gs().screen_part_state[37] = 2;
        gs().screen_part_delay[37] = 1;
        gs().screen_part_variant[37] = variant;
        step();
        EXPECT_EQ(e->vx, (variant == 4 ? -15 : 15) << 16);
    }
    gs().screen_part_variant[37] = 0;
}

}  // namespace
