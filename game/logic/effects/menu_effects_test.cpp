// The menu elements run frame by frame through the effect harness: the row cursor, the pause-menu
// item texts, the pulsing row picture, the help lines, the button-configuration labels and the
// option value pictures, with the menu bytes they read set by the tests.
#include "game/logic/effects/menu_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::EffectTest;
using effect_test::FrameShot;

// The game state is global and outlives a test, so the menu bytes are cleared both before and
// after each one.
class MenuEffectsTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        reset();
        // Watched fields are compared frame by frame, which lets a test ask a FrameShot whether
        // one of them changed.
        watch({{"screen_part_state", gs().screen_part_state, sizeof gs().screen_part_state},
               {"menu_slides_left", &gs().menu_slides_left, sizeof gs().menu_slides_left}});
    }
    void TearDown() override {
        reset();
        EffectTest::TearDown();
    }
    // Clears the state that the menu routines read or write, so that a test sets only the bytes it
    // is about.
    static void reset() {
        std::memset(gs().menu_close, 0, sizeof gs().menu_close);
        std::memset(gs().menu_row, 0, sizeof gs().menu_row);
        std::memset(gs().screen_slot, 0, sizeof gs().screen_slot);
        std::memset(gs().screen_part_state, 0, sizeof gs().screen_part_state);
        std::memset(gs().screen_part_delay, 0, sizeof gs().screen_part_delay);
        std::memset(gs().option_values, 0, sizeof gs().option_values);
        std::memset(gs().mode_list_values, 0, sizeof gs().mode_list_values);
        std::memset(gs().mode_list_values2, 0, sizeof gs().mode_list_values2);
        gs().mode_list_mode = gs().mode_list_row = 0;
        gs().item_frame_on = 0;
        gs().pad_type[0] = gs().pad_type[1] = 0;
        gs().menu_slides_left = 0;
        gs().play_stop = 0;
    }
};

TEST_F(MenuEffectsTest, EachElementIsDrawnAndFreedWhenItsSlotCloses) {
    gs().screen_slot[1].layer_x = 40;
    gs().screen_slot[1].layer_y = 10;
    // All four are owned by slot 1, so a single closing byte ends whichever one is under test.
    const effect_test::SpawnCase cases[] = {
        {"cursor", 0x04, 4, [] { return effect_04_spawn_menu_cursor(1, 5, 1, 72); }},
        {"row picture", 0x11, 4, [] { return effect_11_spawn(1, 0, 100, 80, 12); }},
        {"help line", 0x12, 4, [] { return effect_12_spawn(2, 0, 1, 1); }},
        {"value picture", 0x28, 4, [] { return effect_28_spawn(0, 1, 72, 1, 1, 1); }},
    };
    for (const auto& c : cases) {
        // The previous case left slot 1 closing; without a fresh pool and a cleared byte the next
        // record would be freed on its first run.
        effect_pool_init();
        gs().menu_close[1] = 0;
        ASSERT_EQ(c.spawn(), 0) << c.name;
        uint32_t drawn = 0;
        // 24 frames outlast the cursor's delay of 20, so even the slowest of the four is drawn.
        for (const FrameShot& s : run(c.layer, 24)) drawn += drawsOf(s, c.number).size();
        EXPECT_GT(drawn, 0u) << c.name;
        gs().menu_close[1] = 1;
        // The record must go in the very step that sees the closing byte, without a last draw.
        EXPECT_TRUE(drawsOf(step(c.layer), c.number).empty()) << c.name;
        EXPECT_TRUE(records(c.layer, c.number).empty()) << c.name;
        EXPECT_FALSE(game_stopped()) << c.name << ": " << game_stop_report();
    }
}

TEST_F(MenuEffectsTest, CursorAppearsAfterTwentyFramesAndSnapsToTheRow) {
    gs().screen_slot[0].layer_x = 30;
    ASSERT_EQ(effect_04_spawn_menu_cursor(1, 5, 0, 72), 0);
    const std::vector<FrameShot> first = run(4, 20);
    // The countdown returns on frames 0 to 18, and frame 19 both ends it and draws.
    for (uint32_t i = 0; i < 19; ++i) EXPECT_TRUE(drawsOf(first[i], 0x04).empty()) << i;
    ASSERT_EQ(drawsOf(first[19], 0x04).size(), 1u);
    EXPECT_EQ(drawsOf(first[19], 0x04)[0].x, 24 + 30);
    EXPECT_EQ(drawsOf(first[19], 0x04)[0].y, 132);
    // The cursor has no slide: row 2 of menu 5 is at 112, 52 on the very next frame.
    gs().menu_row[0] = 2;
    auto d = drawsOf(step(4), 0x04);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, 112 + 30);
    EXPECT_EQ(d[0].y, 52);
    EXPECT_EQ(d[0].prio, 72);
    // Rows outside the table (a flow byte): the slot's origin.
    for (int8_t row : {int8_t(-1), int8_t(7), int8_t(100)}) {
        // Both table offsets become 0 here, which leaves only the slot's x of 30.
        gs().menu_row[0] = row;
        d = drawsOf(step(4), 0x04);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].x, 30) << int(row);
        EXPECT_EQ(d[0].y, 0) << int(row);
    }
}

TEST_F(MenuEffectsTest, ItemTextsFollowTheAssignmentsAndTheHiddenPause) {
    // Side 1 uses block 2 + 1 = 3 of 12 bytes each, and value 9 picks the tenth name.
    gs().option_values[3 * 12 + 4] = 9;  // side 1's button 4: "PUNCH*3"
    ASSERT_EQ(effect_0a_spawn_pause_menu(1, 2, 4, 0, 2, 10, 6), 0);
    // Item and text number differ on purpose: in menu 0 the text number 2 picks "EXIT", while item
    // 10 only serves the comparison with the selected row.
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 0, 10, 2, 2, 10, 8), 0);  // "EXIT"
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 5, 2, 2, 2, 10, 8), 0);   // a button picture
    const auto items = records(4, 0x0a);
    EXPECT_STREQ(pause_item_text(items[0]), "PUNCH*3");
    EXPECT_STREQ(pause_item_text(items[1]), "EXIT");
    EXPECT_EQ(pause_item_text(items[2]), nullptr);
    // Read without a step in between, since the text is looked up anew on each call.
    gs().option_values[3 * 12 + 4] = 200;  // an assignment beyond the names
    EXPECT_EQ(pause_item_text(items[0]), nullptr);
    // During the pause with the menu hidden the items stay, even with their slot closing.
    gs().play_stop = 0x81;
    gs().menu_close[2] = 1;
    run(4, 3);
    EXPECT_EQ(records(4, 0x0a).size(), 3u);
    // Showing the menu again lifts the hold, and the closing byte set earlier now frees all three
    // in one step.
    gs().item_frame_on = 1;
    step(4);
    EXPECT_TRUE(records(4, 0x0a).empty());
}

TEST_F(MenuEffectsTest, ItemTextOfAMenuOrEntryOutsideTheTableIsNone) {
    // Three ways out of range: menu 9 is stored as kItemMenus, text 12 is one past the last entry,
    // and item 13 makes sideOption return 0xff.
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 9, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 1, 0, 12, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 3, 13, 0, 0, 0, 0), 0);
    for (ObjWork* e : records(4, 0x0a)) EXPECT_EQ(pause_item_text(e), nullptr);
    run(4, 2);
    EXPECT_FALSE(game_stopped());
}

// These entries lie within the 12 of the array but past a menu's own texts. Menu 0 has texts 0 to
// 6, so 7 is empty and must come back as null.
TEST_F(MenuEffectsTest, ItemTextsPastAMenusLastEntryAreNone) {
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 0, 0, 5, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 0, 0, 7, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 1, 0, 1, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 1, 0, 2, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 4, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 4, 0, 11, 0, 0, 0), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 7, 0, 1, 0, 0, 0), 0);
    const auto items = records(4, 0x0a);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_STREQ(pause_item_text(items[0]), "CHARACTER CHANGE");
    EXPECT_EQ(pause_item_text(items[1]), nullptr);
    EXPECT_STREQ(pause_item_text(items[2]), "NO");
    EXPECT_EQ(pause_item_text(items[3]), nullptr);
    EXPECT_STREQ(pause_item_text(items[4]), "DEFAULT SETTING");
    EXPECT_EQ(pause_item_text(items[5]), nullptr);
    EXPECT_STREQ(pause_item_text(items[6]), "PLAYER 2");
}

TEST_F(MenuEffectsTest, RowPicturePulsesOnlyOnItsRow) {
    ASSERT_EQ(effect_11_spawn(0, 1, 100, 80, 12), 0);
    ObjWork* e = records(4, 0x11)[0];
    // Row 0 is selected while the picture belongs to row 1, so it has to rest at 128.
    step(4);
    EXPECT_EQ(e->alpha, 128);
    gs().menu_row[0] = 1;
    std::vector<int16_t> alphas;
    // One full pulse takes 27 frames down and 27 up, so 60 frames reach both limits.
    for (const FrameShot& s : run(4, 60)) alphas.push_back(drawsOf(s, 0x11)[0].alpha);
    EXPECT_EQ(alphas[0], 124);
    int16_t low = 999, high = 0;
    for (int16_t a : alphas) low = std::min(low, a), high = std::max(high, a);
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 127);
    // Deselecting must restore 128 in one step, wherever the pulse stands.
    gs().menu_row[0] = 0;
    step(4);
    EXPECT_EQ(e->alpha, 128);
}

TEST_F(MenuEffectsTest, HelpLineIsPlacedFromItsAnchorAndLitOnItsRow) {
    gs().screen_slot[2].layer_x = 200;
    gs().screen_slot[2].layer_y = 10;
    ASSERT_EQ(effect_12_spawn(1, 3, 2, 0), 0);
    gs().menu_row[0] = 3;
    const auto d = drawsOf(step(4), 0x12);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, 200 - 143);
    // Row 3 is 3 * 18 = 54 below the sum of the slot's y and 199.
    EXPECT_EQ(d[0].y, 10 - 54 + 199);
    EXPECT_EQ(d[0].alpha, 0);
    // Spaces make no parts, so the expected length is that of the text without them.
    EXPECT_EQ(d[0].parts.size(), std::string("SETTHEVITALITYOFEACHPLAYER.").size());
    // A bad text number still takes a record and returns 0; only its layout is empty.
    ASSERT_EQ(effect_12_spawn(200, 0, 2, 0), 0);  // a text number beyond the help lines
    EXPECT_EQ(records(4, 0x12)[1]->parts_count, 0);
}

TEST_F(MenuEffectsTest, LabelSlidesInAfterItsDelayAndSignalsArrival) {
    gs().screen_slot[0].layer_x = 192;
    gs().screen_slot[0].layer_y = 0;
    // Side 0 starts at byte 24, so button 1 is byte 25, and value 3 names "L.KICK".
    gs().option_values[2 * 12 + 1] = 3;  // side 0's button 1: "L.KICK"
    ASSERT_EQ(effect_17_spawn(0, 20, 0, 1, 0, 1, kPlainGlyphBase, 1, 0), 0);
    ObjWork* e = records(4, 0x17)[0];
    EXPECT_EQ(spelled(std::vector<ObjPart>(e->parts, e->parts + e->parts_count), kPlainGlyphBase),
              "L.KICK");
    gs().screen_part_state[20] = 1;
    // Frame 0 only picks up state 1, frames 1 and 2 count the delay from 3 to 1, and frame 3
    // places the label. Nine moves follow, so it arrives on frame 12, well within the 20 run here.
    gs().screen_part_delay[20] = 3;
    gs().menu_slides_left = 2;
    std::vector<FrameShot> shots = run(4, 20);
    uint32_t arrived = 0;
    for (uint32_t i = 0; i < shots.size(); ++i)
        if (shots[i].change("menu_slides_left")) arrived = i;
    ASSERT_GT(arrived, 3u);
    // One label arrived, so the counter drops by exactly one, from 2 to 1.
    EXPECT_EQ(gs().menu_slides_left, 1);
    EXPECT_EQ(gs().screen_part_state[20], 0);
    const int32_t target = 192 - 100;
    EXPECT_EQ(e->x >> 16, target);
    EXPECT_EQ(e->y >> 16, 151);
    EXPECT_TRUE(drawsOf(shots[0], 0x17).empty());  // hidden until it starts
    // The slide begins at target + 384, and the first move comes a frame later.
    EXPECT_GT(drawsOf(shots[3], 0x17)[0].x, target + 300);
    // Resting: a changed assignment shows in the same frame.
    gs().option_values[2 * 12 + 1] = 11;
    const auto d = drawsOf(step(4), 0x17);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(spelled(d[0].parts, kPlainGlyphBase), "NONE");
    // The old text must vanish as well: an entry past the names lays out no parts, so there is
    // nothing to draw.
    gs().option_values[2 * 12 + 1] = 77;  // beyond the names: nothing to show
    EXPECT_TRUE(drawsOf(step(4), 0x17).empty());
}

TEST_F(MenuEffectsTest, FixedLabelsTakeTheirSidesColumn) {
    ASSERT_EQ(effect_17_spawn(1, 30, 0, 1, 3, 11, 30000, 1, 1), 0);
    ObjWork* e = records(4, 0x17)[0];
    // Mode 1 on side 1 reads the fourth list, where row 11 is "PLAYER 2". The space makes no part,
    // leaving seven.
    EXPECT_EQ(spelled(std::vector<ObjPart>(e->parts, e->parts + e->parts_count), 30000), "PLAYER2");
    // Part 6 is the digit, the eighth character: the space has no part but still takes up 14
    // pixels.
    EXPECT_EQ(e->parts[6].dx, 7 * 14);                               // other glyph bases advance 14
    ASSERT_EQ(effect_17_spawn(1, 30, 0, 1, 3, 40, 30000, 1, 1), 0);  // a row beyond the names
    EXPECT_EQ(records(4, 0x17)[1]->parts_count, 0);
}

TEST_F(MenuEffectsTest, ValuePictureLightsWhenTheRowShowsItsValue) {
    gs().mode_list_mode = 1;
    gs().mode_list_row = 2;
    // Mode 1, row 2 is index 9 of the side 0 values; its value 1 matches the first record below
    // and not the second.
    gs().mode_list_values[1 * 7 + 2] = 1;
    ASSERT_EQ(effect_28_spawn(0, 0, 72, 0, 1, 1), 0);
    ASSERT_EQ(effect_28_spawn(0, 0, 73, 0, 1, 0), 0);
    gs().menu_row[0] = 2;
    auto d = drawsOf(step(4), 0x28);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].alpha, 0);
    EXPECT_EQ(d[1].alpha, 128);
    EXPECT_EQ(d[0].y, 77);
    EXPECT_EQ(d[0].prio, 70);
    // A mode or row beyond the lists matches nothing.
    for (uint8_t mode : {uint8_t(kModeLists), uint8_t(250)}) {
        gs().mode_list_mode = mode;
        d = drawsOf(step(4), 0x28);
        EXPECT_EQ(d[0].alpha, 128);
    }
    gs().mode_list_mode = 1;
    // The cursor is moved to 9 as well, so the row test passes and only the -1 from currentValue
    // keeps the picture unlit.
    gs().mode_list_row = 9;
    gs().menu_row[0] = 9;
    EXPECT_EQ(drawsOf(step(4), 0x28)[0].alpha, 128);
}

TEST_F(MenuEffectsTest, ElementsReportAFullPool) {
    // Takes records until layer 4 has none left, the layer that all six spawners draw from.
    while (effect_alloc(4) >= 0) {
    }
    EXPECT_EQ(effect_04_spawn_menu_cursor(0, 0, 0, 72), -1);
    EXPECT_EQ(effect_0a_spawn_pause_menu(0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(effect_11_spawn(0, 0, 0, 0, 0), -1);
    EXPECT_EQ(effect_12_spawn(0, 0, 0, 0), -1);
    EXPECT_EQ(effect_17_spawn(0, 0, 0, 0, 0, 0, kPlainGlyphBase, 0, 0), -1);
    EXPECT_EQ(effect_28_spawn(0, 0, 0, 0, 0, 0), -1);
}

// ---- Button pictures ----------------------------------------------------------------------------

// The button pictures of the pause menu and of the button-row labels are not drawn: their
// printers select the system texture's palette and submit nothing.
TEST_F(MenuEffectsTest, ButtonPictureItemsDrawNothing) {
    // The palette handles compared below come from the system graphics, so these must be loaded
    // first.
    sys_graphics_load();
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 5, 2, 2, 2, 10, 8), 0);
    ASSERT_EQ(effect_0a_spawn_pause_menu(0, 5, 5, 5, 2, 10, 12), 0);
    // Pad type 1 sends both items through the changed entries of itemEntry, and type 0 through the
    // plain ones.
    for (uint8_t pad : {0, 1}) {
        gs().pad_type[0] = pad;
        gs().menu_row[0] = 5;  // the second item chosen: page 5, the first one page 9
        // Cleared before each step so that the palette found afterwards must have been selected by
        // this step.
        gs().current_palette = 0;
        io().draw.draw_cmd_count = 0;
        step(4);
        EXPECT_EQ(io().draw.draw_cmd_count, 0u) << int(pad);
        // The item drawn last is the selected one, so its page 5 remains in place after the
        // other's page 9.
        EXPECT_EQ(gs().current_palette, ppg_palette_handle(&gs().sys_pallist, 5)) << int(pad);
    }
}

TEST_F(MenuEffectsTest, ButtonRowLabelsCarryNoIcon) {
    sys_graphics_load();
    gs().screen_slot[0].layer_x = 192;
    // Only this label meets both icon conditions; the next fails on its row, and the third on its
    // column.
    ASSERT_EQ(effect_17_spawn(0, 20, 0, 1, 2, 3, kPlainGlyphBase, 3, 1), 0);  // a button row
    ASSERT_EQ(effect_17_spawn(0, 21, 0, 1, 2, 9, kPlainGlyphBase, 9, 1), 0);  // a row past 8
    ASSERT_EQ(effect_17_spawn(0, 22, 0, 1, 0, 4, kPlainGlyphBase, 4, 1), 0);  // column 0
    // No slide is started here, so the test itself does what labelEnter would do: it shows the
    // labels and gives them a position.
    for (ObjWork* e : records(4, 0x17)) {
        e->disp_mode = 1;
        e->x = 120 << 16;
        e->y = 80 << 16;
    }
    gs().menu_row[0] = 3;
    io().draw.draw_cmd_count = 0;
    step(4);
    EXPECT_EQ(io().draw.draw_cmd_count, 0u);
    // Confirms that all three labels were still live, so the empty draw list does not come from
    // freed records.
    EXPECT_EQ(records(4, 0x17).size(), 3u);
}

}  // namespace
