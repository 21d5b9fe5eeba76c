// The select screens' character pictures (0xce): type set-up, the region lookup of character 20,
// sliding in from the side's edge and out by the part's variant, appearing in place, following
// the cursor of a human side until it decides (a computer side is placed once), a select side's
// figure counting the entry wait down as it arrives, and characters and states from flow bytes
// bounded.
#include "game/logic/effects/select_char_pictures.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

class SelectCharPictures : public effect_test::ScreenEffectTest {
protected:
    void SetUp() override {
        ScreenEffectTest::SetUp();
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_half_width = 192;
        for (uint32_t n = 0; n < 4; ++n) gs().bg_layer_set[n].scroll_x = 512 << 16;
        screen_slot_set_pos(2, 512, 0);
        for (uint32_t i = 0; i < kSelectRows * kSelectCols; ++i)
            gs().select_grid[i] = uint8_t(i % 20);
        gs().select_col[0] = gs().select_col[1] = 0;
        gs().select_row[0] = gs().select_row[1] = 0;
        gs().versus_flag = 0;
    }
    void TearDown() override {
        gs().player_work[0].human = gs().player_work[1].human = 0;
        gs().select_decided[0] = gs().select_decided[1] = 0;
        gs().picture_hold[0] = gs().picture_hold[1] = 0;
        gs().picture_slide[0] = gs().picture_slide[1] = 0;
        gs().side_char[0] = gs().side_char[1] = 0;
        gs().versus_flag = 0;
        gs().region_code = 0;
        ScreenEffectTest::TearDown();
    }
    static ObjWork* picture() {
        const auto r = records(0xCE);
        return r.empty() ? nullptr : r[0];
    }
    // The sprite of frame `frame` of column `col` of the select picture table.
    static uint16_t spriteOf(int16_t col, int16_t frame) {
        static ObjWork ref;
        ref = ObjWork{};
        ref.tables[0] = menu_anim_table();
        anim_set_frame(&ref, 0, col, frame, 0);
        return ref.frame.sprite;
    }
    template <typename F>
    int32_t framesUntil(F done, int32_t limit) {
        for (int32_t i = 1; i <= limit; ++i) {
            step();
            if (done()) return i;
        }
        return -1;
    }
};

TEST_F(SelectCharPictures, TypeSetUpPicksColumnFrameAndPriority) {
    struct Case {
        int16_t type, side;
        uint8_t versus;
        int16_t col, base, prio;
    };
    const Case cases[] = {
        {25, 0, 0, 16, 0, 71}, {29, 1, 1, 16, 0, 71}, {31, 0, 0, 15, 0, 71}, {31, 1, 1, 15, 3, 71},
        {31, 0, 3, 15, 2, 71}, {35, 0, 0, 15, 2, 71}, {35, 1, 1, 15, 3, 71}, {7, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        effect_pool_init();
        gs().versus_flag = c.versus;
        ASSERT_EQ(effect_ce_spawn_char_anim(c.side, 40, c.type, 2), 0);
        const ObjWork* e = picture();
        EXPECT_EQ(e->act_col, c.col) << c.type << " " << c.side;
        EXPECT_EQ(e->work2[2], c.base) << c.type << " " << c.side;
        EXPECT_EQ(e->prio, c.prio);
        EXPECT_EQ(e->bg_layer, 3);
        EXPECT_EQ(e->base_attr, 0x2090);
    }
}

TEST_F(SelectCharPictures, SpawnFailsOnlyWhenTheLayerIsFull) {
    fillPool();
    EXPECT_EQ(effect_ce_spawn_char_anim(0, 27, 25, 2), -1);
}

TEST_F(SelectCharPictures, CharacterTwentyOffsetOnlyInTheVariantRegions) {
    struct Case {
        int16_t character;
        uint8_t region;
        int16_t value, expect;
    };
    const Case cases[] = {{20, 2, 2, 2}, {20, 3, 5, 5}, {20, 4, 2, 2}, {20, 0, 2, 0},
                          {20, 1, 2, 0}, {20, 5, 2, 0}, {14, 2, 2, 0}, {19, 3, 2, 0}};
    for (const Case& c : cases) {
        gs().region_code = c.region;
        EXPECT_EQ(region_char20_offset(c.character, c.value), c.expect)
            << c.character << " " << int(c.region);
    }
}

TEST_F(SelectCharPictures, PartThirtySixAppearsWithFrameFourAtItsFixedPlace) {
    screen_slot_set_pos(2, 300, 10);
    gs().screen_part_state[36] = 3;
    gs().screen_part_delay[36] = 1;
    ASSERT_EQ(effect_ce_spawn_char_anim(1, 36, 35, 2), 0);
    ObjWork* e = picture();
    step();  // sync
    step();  // the appear step acts after its delay
    EXPECT_EQ(e->x >> 16, 300 + 160);
    EXPECT_EQ(e->y >> 16, 10 + 189);
    EXPECT_EQ(e->work2[2], 3);
    EXPECT_NE(spriteOf(15, 4), 0);
    EXPECT_EQ(e->frame.sprite, spriteOf(15, 4));
    EXPECT_EQ(e->disp_mode, 1);
    step();
    // Parts above 30 rest in state 0.
    EXPECT_EQ(gs().screen_part_state[36], 0);
    EXPECT_EQ(e->R_No[0], 0);
}

TEST_F(SelectCharPictures, SlideInFromTheSidesEdgeThenFollowOrRest) {
    struct Case {
        int16_t side, part, type;
        uint8_t state_after;  // 4: follows the cursor, 0: rests
    };
    const Case cases[] = {{0, 27, 25, 4}, {1, 28, 25, 4}, {0, 29, 29, 4}, {1, 34, 31, 0}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().select_col[c.side] = 3;  // character 3
        gs().side_char[c.side] = 6;
        gs().screen_part_state[c.part] = 1;
        gs().screen_part_delay[c.part] = 1;
        ASSERT_EQ(effect_ce_spawn_char_anim(c.side, c.part, c.type, 2), 0);
        ObjWork* e = picture();
        step();
        step();  // after the delay: placed off its edge
        const int32_t target = e->work2[4];
        EXPECT_EQ(e->x >> 16, target + (c.side ? 256 : -256)) << c.part;
        EXPECT_EQ(e->vx, (c.side ? -15 : 15) << 16);
        // 256 pixels at 15 a frame.
        EXPECT_EQ(framesUntil([&] { return (e->x >> 16) == target; }, 40), 18) << c.part;
        EXPECT_EQ(gs().screen_part_state[c.part], c.state_after);
        // Parts 27 and 28 show the cursor's character 3 (entry 3: x -16), type 31 its fixed place,
        // part 29 its frame base 0 (entry 0: x -24).
        const int16_t dx = c.type == 31 ? -152 : c.part == 29 ? -24 : -16;
        EXPECT_EQ(target, 512 + dx) << c.part;
        EXPECT_EQ(e->work2[2], c.part == 29 ? 0 : c.type == 31 ? 1 : 3);
        EXPECT_EQ(e->y >> 16, 208);
    }
}

// A select side's figure that comes in (sliding or appearing) counts the side's entry wait down
// by one and ends its slide; its player plate counts the wait only; the other parts' pictures
// leave both bytes alone.
TEST_F(SelectCharPictures, ASideFigureArrivingCountsTheEntryWaitAndEndsTheSlide) {
    struct Case {
        int16_t side, part, type;
        uint8_t state;  // 1 slide in, 3 appear
        bool select_figure;
    };
    const Case cases[] = {{0, 27, 25, 1, true},  {1, 28, 25, 1, true}, {1, 28, 25, 3, true},
                          {0, 33, 31, 1, false}, {1, 34, 31, 1, false},
                          {0, 29, 29, 1, false}, {1, 36, 35, 3, false}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().picture_hold[c.side ^ 1] = gs().picture_slide[c.side ^ 1] = 0;
        gs().picture_hold[c.side] = 2;
        gs().picture_slide[c.side] = -1;
        gs().screen_part_state[c.part] = c.state;
        gs().screen_part_delay[c.part] = 1;
        ASSERT_EQ(effect_ce_spawn_char_anim(c.side, c.part, c.type, 2), 0);
        for (int i = 0; i < 10; ++i) step();
        // On the way in nothing changes.
        if (c.state == 1) {
            EXPECT_EQ(gs().picture_hold[c.side], 2) << c.part;
            EXPECT_EQ(gs().picture_slide[c.side], -1) << c.part;
        }
        for (int i = 0; i < 30; ++i) step();
        const bool counts = c.select_figure || c.part == 33 || c.part == 34;
        EXPECT_EQ(gs().picture_hold[c.side], counts ? 1 : 2) << c.part;
        EXPECT_EQ(gs().picture_slide[c.side], c.select_figure ? 0 : -1) << c.part;
        EXPECT_EQ(gs().picture_hold[c.side ^ 1], 0) << c.part;
    }
    // The wait does not go below 0.
    effect_pool_init();
    gs().picture_hold[0] = 0;
    gs().screen_part_state[27] = 3;
    gs().screen_part_delay[27] = 1;
    ASSERT_EQ(effect_ce_spawn_char_anim(0, 27, 25, 2), 0);
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(gs().picture_hold[0], 0);
    EXPECT_EQ(gs().picture_slide[0], 0);
}

TEST_F(SelectCharPictures, HumanSideIsFollowedUntilItDecidesAComputerSideIsPlacedOnce) {
    for (const uint8_t human : {uint8_t(1), uint8_t(0)}) {
        effect_pool_init();
        gs().select_decided[0] = 0;
        gs().player_work[0].human = human;
        gs().select_col[0] = 1;
        gs().select_row[0] = 0;
        gs().screen_part_state[27] = 3;
        gs().screen_part_delay[27] = 1;
        ASSERT_EQ(effect_ce_spawn_char_anim(0, 27, 25, 2), 0);
        ObjWork* e = picture();
        run(4);
        ASSERT_EQ(e->R_No[0], 4);
        ASSERT_EQ(gs().screen_part_state[27], 4);
        EXPECT_EQ(e->work2[2], 1);
        // The cursor moves to character 17 (entry 17: x -51 in mode 0).
        gs().select_col[0] = 1;
        gs().select_row[0] = 2;
        run(2);
        if (human) {
            EXPECT_EQ(e->work2[2], 17);
            EXPECT_EQ(e->x >> 16, 512 - 51);
            EXPECT_EQ(e->frame.sprite, spriteOf(16, 18));
        } else {
            EXPECT_EQ(e->work2[2], 1);
        }
        // Once decided the picture stays where it is.
        gs().select_decided[0] = 0x8000;
        step();
        gs().select_col[0] = 5;
        run(2);
        EXPECT_EQ(e->work2[2], human ? 17 : 1);
    }
}

TEST_F(SelectCharPictures, RegionVariantOfCharacterFourteenUsesEntryTwentyThree) {
    struct Case {
        uint8_t region;
        int16_t x;
    };
    // Side 0, appear (mode 1): entry 14 at -68, entry 23 at -60.
    const Case cases[] = {{0, -68}, {2, -60}, {4, -60}, {5, -68}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().region_code = c.region;
        gs().select_col[0] = 6;
        gs().select_row[0] = 2;
        gs().select_grid[22] = 14;  // cell 22
        gs().screen_part_state[25] = 3;
        gs().screen_part_delay[25] = 1;
        ASSERT_EQ(effect_ce_spawn_char_anim(0, 25, 25, 2), 0);
        run(2);
        EXPECT_EQ(picture()->x >> 16, 512 + c.x) << int(c.region);
        EXPECT_EQ(picture()->y >> 16, 24);
    }
}

TEST_F(SelectCharPictures, CharactersAndStatesFromFlowBytesAreBounded) {
    // An empty grid place (-1) places as entry 0 and shows frame 1 of its column.
    gs().select_grid[0] = 0xFF;
    gs().screen_part_state[25] = 3;
    gs().screen_part_delay[25] = 1;
    ASSERT_EQ(effect_ce_spawn_char_anim(0, 25, 25, 2), 0);
    ObjWork* e = picture();
    run(2);
    EXPECT_EQ(e->x >> 16, 512 - 116);
    EXPECT_EQ(e->frame.sprite, spriteOf(16, 1));
    run(2);
    // A state the picture has no step for sends it back to rest.
    gs().screen_part_state[25] = 9;
    run(2);
    EXPECT_EQ(gs().screen_part_state[25], 0);
    EXPECT_EQ(e->R_No[0], 0);
    EXPECT_EQ(e->disp_mode, 1);
}

TEST_F(SelectCharPictures, SlideOutLeavesByTheVariantAndFreesItself) {
    for (const uint8_t variant : {uint8_t(4), uint8_t(0)}) {
        effect_pool_init();
        gs().screen_part_state[30] = 3;
        gs().screen_part_delay[30] = 1;
        ASSERT_EQ(effect_ce_spawn_char_anim(1, 30, 29, 2), 0);
        ObjWork* e = picture();
        run(3);
        const int32_t x0 = e->x >> 16;
        gs().screen_part_state[30] = 2;
        gs().screen_part_delay[30] = 2;
        gs().screen_part_variant[30] = variant;
        run(4);
        EXPECT_EQ(e->vx, (variant == 4 ? -15 : 15) << 16);
        EXPECT_EQ((e->x >> 16) < x0, variant == 4);
        EXPECT_GT(framesUntil([] { return records(0xCE).empty(); }, 60), 0) << int(variant);
    }
}

TEST_F(SelectCharPictures, LeaveStepHidesThenFrees) {
    gs().screen_part_state[28] = 3;
    gs().screen_part_delay[28] = 1;
    ASSERT_EQ(effect_ce_spawn_char_anim(1, 28, 25, 2), 0);
    run(3);
    gs().screen_part_state[28] = 5;
    gs().screen_part_delay[28] = 3;
    EXPECT_EQ(framesUntil([] { return picture()->disp_mode == 0; }, 10), 4);
    step();
    EXPECT_TRUE(records(0xCE).empty());
}

}  // namespace
