/*
 * Checks the numbers and staff-roll lines frame by frame, without a screen, through the fields of
 * their records and the draws each step reports. A case spawns a record, steps layer 4 and
 * compares positions, parts and lifetimes with values worked out by hand. Cases that loop over a
 * table empty the pool before each entry, because the lookup accepts exactly one record of a
 * number.
 */
#include "game/logic/effects/round_end_numbers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"

using effect_test::EffectTest;

namespace {

constexpr int16_t kRenTestLayer = 4;

// Slot 1 is placed at x 16 and drawn at y 8, so the expected positions below are those offsets
// plus the row's own. Slot and layout are saved and put back because other tests share gs(); part
// 5 is the one the cases use.
class RoundEndNumbers : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        mSlot = gs().screen_slot[1];
        mLayout = gs().round_layout_flag;
        gs().screen_fx_end = gs().staff_roll_end = 0;
        gs().round_layout_flag = 0;
        gs().screen_slot[1].placed_x = 16 << 16;
        gs().screen_slot[1].pos_y = 8 << 16;
        gs().screen_part_state[5] = gs().screen_part_variant[5] = 0;
    }
    void TearDown() override {
        gs().screen_slot[1] = mSlot;
        gs().round_layout_flag = mLayout;
        gs().screen_fx_end = gs().staff_roll_end = 0;
        gs().screen_part_state[5] = gs().screen_part_variant[5] = 0;
        EffectTest::TearDown();
    }
    // Null for two records as well as for none, so a stray duplicate fails the case instead of
    // passing unseen.
    static ObjWork* only(int16_t number) {
        const auto list = records(kRenTestLayer, number);
        return list.size() == 1 ? list[0] : nullptr;
    }
    // The digits a number record shows, highest first.
    static std::string shown(const ObjWork* e) {
        std::string s;
        // Part 0 is the ones, so walking down from the last drawn part gives the digits in reading
        // order.
        for (int i = e->parts_count - 1; i >= 0; --i) s += char('0' + e->parts[i].sprite - kTallyDigitSprite);
        return s;
    }
    ScreenSlot mSlot{};
    uint8_t mLayout = 0;
};

TEST_F(RoundEndNumbers, DigitsAreRightAlignedOnTheOnesWithoutLeadingZeros) {
    struct Case {
        uint32_t value;
        const char* digits;
    };
    // 50100 shows that inner zeros are kept, 0 that one digit always remains, and 1234567 that
    // larger values stop at 999999.
    const Case cases[] = {{0, "0"}, {7, "7"}, {1000, "1000"}, {30000, "30000"}, {50100, "50100"},
                          {999999, "999999"}, {1234567, "999999"}};
    for (const Case& c : cases) {
        effect_pool_init();
        ASSERT_EQ(effect_a0_spawn(5, 1, c.value, 0), 0);
        const ObjWork* e = only(0xa0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(shown(e), c.digits) << c.value;
        // All six parts are checked, including those beyond parts_count, since the layout doesn't
        // depend on the value.
        for (uint32_t i = 0; i < kTallyDigits; ++i) {
            EXPECT_EQ(e->parts[i].dx, int16_t(40 - 8 * i));
            EXPECT_EQ(e->parts[i].dy, 0);
        }
    }
}

TEST_F(RoundEndNumbers, ANumberWaitsItsDelayThenSlidesInAndRestsAtItsRow) {
    ASSERT_EQ(effect_a0_spawn(5, 3, 12300, 1), 0);
    // Any nonzero value would do: the arrival has to clear it, which is checked at the end.
    gs().screen_part_variant[5] = 9;
    const auto frames = run(kRenTestLayer, 40);
    EXPECT_TRUE(drawsOf(frames[0], 0xa0).empty());
    EXPECT_TRUE(drawsOf(frames[1], 0xa0).empty());
    // Shown on the third frame at the slot's x + 136 + 416 and the slot's y + 120.
    auto d = drawsOf(frames[2], 0xa0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, 16 + 136 + 416);
    EXPECT_EQ(d[0].y, 8 + 120);
    EXPECT_EQ(d[0].prio, 5);
    ASSERT_EQ(d[0].parts.size(), 5u);
    // x + vx, then vx - 2.5 from -1.5: 566.5, 562.5, 556, 547, 535.5.
    const int expected[5] = {566, 562, 556, 547, 535};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(drawsOf(frames[size_t(3 + i)], 0xa0)[0].x, expected[i]);
    // 416 pixels take 19 slide frames (409.5 after 18); the last stops on the target.
    EXPECT_GT(drawsOf(frames[3 + 17], 0xa0)[0].x, 152);
    // Without the stop the nineteenth step would carry the number 456 pixels, 40 past its place.
    EXPECT_EQ(drawsOf(frames[3 + 18], 0xa0)[0].x, 152);
    EXPECT_EQ(gs().screen_part_variant[5], 0);
    EXPECT_EQ(drawsOf(frames.back(), 0xa0)[0].x, 152);
}

TEST_F(RoundEndNumbers, RowsFollowTheLayoutSetAndUnknownRowsReadAsRowZero) {
    struct Case {
        uint8_t layout;
        int16_t row;
        int16_t y;
    };
    // Row 3 is the only one where the layouts differ, 104 against 88; rows 9 and -4 lie outside
    // the table on either side.
    const Case cases[] = {{0, 0, 136}, {0, 2, 104}, {0, 3, 104}, {1, 3, 88}, {1, 1, 120}, {0, 9, 136}, {1, -4, 136}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().round_layout_flag = c.layout;
        effect_a0_spawn(5, 1, 1, c.row);
        const auto d = drawsOf(step(kRenTestLayer), 0xa0);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].y, 8 + c.y) << int(c.layout) << " " << c.row;
    }
}

TEST_F(RoundEndNumbers, AShakeRequestWaitsForTheArrivalThenShakesFourTimes) {
    effect_a0_spawn(5, 1, 40, 0);
    gs().screen_part_state[5] = 1;  // asked while the number is still sliding
    std::vector<int> ones;
    for (int f = 0; f < 60; ++f) {
        const auto d = drawsOf(step(kRenTestLayer), 0xa0);
        ASSERT_EQ(d.size(), 1u);
        ones.push_back(d[0].parts[0].dx);
    }
    // Shown on frame 0, 19 slide frames; then phase 0 (frame 20), one frame to the first push.
    for (int f = 0; f <= 20; ++f) EXPECT_EQ(ones[size_t(f)], 40) << f;
    // Four pushes of 3 frames with three returns of 3 between them, and the frame of the last
    // return: 22 values, the first on frame 21.
    const std::vector<int> shake = {50, 50, 50, 40, 40, 40, 50, 50, 50, 40, 40, 40,
                                    50, 50, 50, 40, 40, 40, 50, 50, 50, 40};
    for (size_t i = 0; i < shake.size(); ++i) EXPECT_EQ(ones[21 + i], shake[i]) << i;
    EXPECT_EQ(gs().screen_part_state[5], 0);
    // This also covers the frame after the shake, when the number passes through the slide branch
    // again without moving.
    for (size_t f = 21 + shake.size(); f < ones.size(); ++f) EXPECT_EQ(ones[f], 40);
}

TEST_F(RoundEndNumbers, TheScreenCloseHidesTheNumberAndFreesItTwoFramesLater) {
    effect_a0_spawn(5, 1, 5, 0);
    run(kRenTestLayer, 3);
    gs().screen_fx_end = 1;
    // Either result will do: the routine still makes its draw call on this frame, but with
    // disp_mode 0. The step runs before the record is looked up.
    EXPECT_TRUE(drawsOf(step(kRenTestLayer), 0xa0).empty() || !only(0xa0)->disp_mode);
    EXPECT_NE(only(0xa0), nullptr);
    step(kRenTestLayer);
    EXPECT_NE(only(0xa0), nullptr);
    step(kRenTestLayer);
    EXPECT_EQ(only(0xa0), nullptr);
}

TEST_F(RoundEndNumbers, SpawnersReportAFullLayer) {
    // The bound ends the loop if the spawner never reports a full layer, and the check below then
    // fails.
    int spawned = 0;
    while (effect_a0_spawn(5, 1, 1, 0) == 0 && spawned < 1000) ++spawned;
    EXPECT_LT(spawned, 1000);
    // Both kinds take their records from the same layer, so numbers alone can leave no room for a
    // line.
    EXPECT_EQ(effect_a0_spawn(5, 1, 1, 0), -1);
    EXPECT_EQ(effect_b0_spawn(10, "A", 0, 0, 0), -1);
}

TEST_F(RoundEndNumbers, StaffRollCharactersTakeTheirFontsSprites) {
    struct Case {
        char c;
        uint32_t font;
        uint16_t sprite;
    };
    // '+' shows the order of the lookup: the first font has a fixed sprite for it, 31017, while
    // the second has none and falls back to 30960 - 128 = 30832. The last entries have no glyph or
    // lie past code 127.
    const Case cases[] = {{'A', 0, 30896}, {'a', 0, 30922}, {'0', 0, 30948}, {'?', 0, 30959},
                          {';', 0, 31012}, {'.', 0, 31016}, {'_', 0, 31022}, {'+', 0, 31017},
                          {'~', 0, 30790}, {'#', 0, 30780}, {'(', 0, 31028}, {'A', 1, 30960},
                          {'(', 1, 31054}, {'\'', 1, 31056}, {'+', 1, 30832}, {' ', 0, 0},
                          {'\\', 0, 0}, {'\n', 0, 0}, {char(127), 0, 0}, {char(200), 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(staff_char_sprite(uint8_t(c.c), c.font), c.sprite) << int(uint8_t(c.c)) << " " << c.font;
}

TEST_F(RoundEndNumbers, AStaffLineLaysItsTextOutNinePixelsACharacter) {
    ASSERT_EQ(effect_b0_spawn(100, "A B", 40, 50, 3), 0);
    ObjWork* e = only(0xb0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->parts_count, 2);
    EXPECT_EQ(e->parts[0].dx, 0);
    EXPECT_EQ(e->parts[1].dx, 18);
    EXPECT_EQ(e->parts[1].sprite, 30897);
    EXPECT_EQ(e->parts[0].attr_add, 8235);
    effect_pool_init();
    // The backslash has no glyph but still takes its 9 pixels, so the y stands at 18 as the second
    // part.
    effect_b0_spawn(100, "x\\y(", 0, 0, 8);  // second font: its own parenthesis
    e = only(0xb0);
    ASSERT_EQ(e->parts_count, 3);
    EXPECT_EQ(e->parts[1].dx, 18);
    EXPECT_EQ(e->parts[2].sprite, 31054);
    // A text longer than the record's parts keeps the first ones.
    effect_pool_init();
    // 200 characters are meant to be more than a record has parts for.
    const std::string longText(200, 'W');
    effect_b0_spawn(100, longText.c_str(), 0, 0, 3);
    EXPECT_EQ(only(0xb0)->parts_count, int16_t(kObjParts));
}

TEST_F(RoundEndNumbers, AStaffLineOfTypeZeroHoldsOnlyWhileItsHoldLasts) {
    struct Case {
        int16_t hold;
        int held;  // frames in place after the arrival frame
    };
    // Four frames to come from 384 to 380; the hold loses 1 a frame and 48 on arrival.
    const Case cases[] = {{40, 1}, {100, 48}};
    for (const Case& c : cases) {
        effect_pool_init();
        effect_b0_spawn(c.hold, "AB", 380, 60, 0);
        const auto frames = run(kRenTestLayer, 80);
        EXPECT_TRUE(drawsOf(frames[0], 0xb0).empty());
        EXPECT_EQ(drawsOf(frames[1], 0xb0)[0].x, 383);
        EXPECT_EQ(drawsOf(frames[1], 0xb0)[0].y, 60);
        EXPECT_EQ(drawsOf(frames[4], 0xb0)[0].x, 380);
        int at = 0;
        // Counting starts after the arrival frame and stops at the first frame the line has moved
        // off.
        for (size_t f = 5; f < frames.size() && drawsOf(frames[f], 0xb0)[0].x == 380; ++f) ++at;
        EXPECT_EQ(at, c.held) << c.hold;
    }
}

TEST_F(RoundEndNumbers, StaffLineMotionsByType) {
    struct Case {
        int16_t type;
        int16_t x, y;
        int startX, startY;  // the display position on the first drawn frame
    };
    // The first frame only prepares the line and the second moves it before drawing, so the
    // expected place is one pixel along: 0 becomes 1 for type 1, and 256 becomes 255 for type 7.
    // Type 12 is unknown and arrives at once at 0, 0.
    const Case cases[] = {{1, 30, 5, 30, 1},    {2, 10, 40, -63, 40}, {3, 30, 40, 30, 40},
                          {5, 30, 40, 30, 40},  {6, 30, 40, 30, -31}, {7, 30, 40, 30, 255},
                          {8, 30, 40, 30, -31}, {12, 30, 40, 0, 0}};
    for (const Case& c : cases) {
        effect_pool_init();
        effect_b0_spawn(1000, "AB", c.x, c.y, c.type);
        run(kRenTestLayer, 1);
        const auto d = drawsOf(step(kRenTestLayer), 0xb0);
        ASSERT_EQ(d.size(), 1u) << c.type;
        EXPECT_EQ(d[0].x, c.startX) << c.type;
        EXPECT_EQ(d[0].y, c.startY) << c.type;
    }
    // Type 1 stops at its target y and loses 30 of its hold there.
    effect_pool_init();
    effect_b0_spawn(1000, "AB", 30, 5, 1);
    run(kRenTestLayer, 10);
    EXPECT_EQ(only(0xb0)->disp_y, 5);
    // Ten frames give 9 ticks, as the first one doesn't count the hold down; 4 of them fall after
    // the arrival.
    EXPECT_EQ(only(0xb0)->work2[3], 1000 - 9 - 30);
}

TEST_F(RoundEndNumbers, TheStaffRollEndOnALinesFirstFrameStillShowsItOnce) {
    effect_b0_spawn(100, "AB", 100, 60, 0);
    // Set before the first frame, which doesn't read the flag; the second frame does, after moving
    // the line and before drawing it.
    gs().staff_roll_end = 1;
    const auto frames = run(kRenTestLayer, 4);
    EXPECT_TRUE(drawsOf(frames[0], 0xb0).empty());
    ASSERT_EQ(drawsOf(frames[1], 0xb0).size(), 1u);
    EXPECT_EQ(drawsOf(frames[1], 0xb0)[0].x, 383);
    EXPECT_TRUE(drawsOf(frames[2], 0xb0).empty());
    EXPECT_TRUE(drawsOf(frames[3], 0xb0).empty());
    EXPECT_NE(only(0xb0), nullptr);
    step(kRenTestLayer);  // freed two frames after the hidden one
    EXPECT_EQ(only(0xb0), nullptr);
}

TEST_F(RoundEndNumbers, StaffPicturesStartByTypeAndMovingOnesFallOffTheScreen) {
    struct Case {
        int16_t type;
        uint16_t sprite;
        int y;
        int16_t mode;
    };
    // Type 5 stands for all types from 3 up, which share one picture and the higher start at -176.
    // The asked y of 70 is used only by the still picture.
    const Case cases[] = {{0, 31053, 70, 1}, {1, 31050, -32, 2}, {2, 31051, -32, 2}, {5, 31049, -176, 2}};
    for (const Case& c : cases) {
        effect_pool_init();
        effect_b0_spawn(10, "#logo", 120, 70, c.type);
        ObjWork* e = only(0xb0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->frame.sprite, c.sprite);
        EXPECT_EQ(e->work2[2], c.mode);
        EXPECT_EQ(e->parts_count, 0);
        EXPECT_EQ(e->base_attr, 0x202b);
        EXPECT_EQ(e->y >> 16, c.y);
    }
    // A moving picture from -32 falls 1 pixel a frame and leaves at 256.
    effect_pool_init();
    effect_b0_spawn(10, "#logo", 120, 70, 1);
    int frames = 0;
    while (only(0xb0) && frames < 1000) step(kRenTestLayer), ++frames;
    // One frame of setup, 288 from -32 to 256, and three to hide, wait and free. The hold of 10 is
    // long over by then, since pictures ignore it.
    EXPECT_EQ(frames, 1 + 288 + 3);
}

TEST_F(RoundEndNumbers, TheDigitsAndTheStaffRollGlyphsAreInTheGeneratedBanks) {
    // A line loads the staff roll's bank; the language bank with the digits comes in at start-up.
    lang_bank_alloc();
    data_bank_lang_switch();
    ASSERT_TRUE(gs().bank_record[game_bank::kLanguage].loaded);
    // The line is spawned for its side effect: effect_b0_spawn loads the staff roll's bank, which
    // the next check relies on.
    effect_b0_spawn(10, "A", 0, 0, 3);
    ASSERT_TRUE(gs().bank_record[game_bank::kStaffRoll].loaded);
    // A set, because some characters may lead to the same sprite and each needs checking only
    // once.
    std::set<uint16_t> sprites = {kStaffPictureStill, kStaffPictureA, kStaffPictureB, kStaffPictureC};
    for (const char c : std::string("Hello, World! (2026) #&+~[]"))
        for (uint32_t font = 0; font < 2; ++font)
            if (const uint16_t sprite = staff_char_sprite(uint8_t(c), font)) sprites.insert(sprite);
    for (uint16_t sprite = kTallyDigitSprite; sprite < kTallyDigitSprite + 10; ++sprite) sprites.insert(sprite);
    for (const uint16_t sprite : sprites) {
        uint32_t count = 0, bank = 0;
        EXPECT_NE(bank_sprite_cells(sprite, &count, &bank), nullptr) << sprite;
        EXPECT_EQ(count, 1u) << sprite;
        // The digits end at 27168, well below the staff roll's first sprite 30768, so one
        // comparison tells which bank a sprite must come from.
        EXPECT_EQ(bank, sprite < kStaffFirstSprite ? game_bank::kLanguage : game_bank::kStaffRoll) << sprite;
    }
}

}  // namespace
