// The title, continue and records effects run frame by frame through the effect harness: title
// sets (rows, palette loads, end levels, the dropping piece that lands and starts an opening
// piece), the continue digits and the rolling digit against the continue count, coins, free play
// and the flow hold, and the records cells sliding in as sprites or emblems.
#include "game/logic/effects/title_effects.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_test_support.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/opening.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::EffectTest;
using effect_test::FrameShot;

class TitleEffectTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        reset();
        watch({{"opening_landed", &gs().opening_landed, 1},
               {"continue_roll", &gs().continue_roll, 2}});
    }
    void TearDown() override {
        reset();
        EffectTest::TearDown();
    }
    static void reset() {
        gs().opening_piece_end_level = 0;
        gs().opening_landed = 0;
        gs().opening_shot = 0;
        gs().continue_side = 0;
        gs().continue_count[0] = gs().continue_count[1] = 0;
        gs().continue_start[0] = gs().continue_start[1] = 0;
        for (CoinRec& rec : gs().coin_rec) rec.event = 0;
        game_host().settings.cfg_free_play = 0;
        game_host().settings.cfg_chute = 0;
        gs().continue_roll = gs().continue_roll_count = 0;
        gs().flow_hold = 0;
        gs().screen_slot[1] = ScreenSlot{};
        gs().bg_layer_set[1] = BgLayer{};
        gs().bg_layer_set[1].scroll_x = 512 << 16;
    }
    static uint32_t count(int16_t layer, int16_t number) {
        return uint32_t(records(layer, number).size());
    }
    static int16_t frameOf(const FrameShot& s, int16_t number) {
        const auto d = drawsOf(s, number);
        return d.empty() ? int16_t(-1) : int16_t(d.front().sprite);
    }
};

TEST_F(TitleEffectTest, EachPieceIsDrawnAsItsCallerSpawnsIt) {
    const effect_test::SpawnCase cases[] = {
        {"title set", 0x30, 4, [] { return effect_30_spawn_title_set(3); }},
        {"continue tens", 0x31, 4, [] { return effect_31_spawn(4); }},
        {"continue ones", 0x31, 4, [] { return effect_31_spawn(0); }},
        {"rolling digit", 0x5f, 4, [] { return effect_5f_spawn(1); }},
        {"records sprite", 0x43, 4,
         [] { return effect_43_spawn_records_cell(5, 300, 40, 2, 1, 20, 0, 0); }},
        {"records emblem", 0x43, 4,
         [] { return effect_43_spawn_records_cell(0, 300, 40, 2, 7, 20, 2, 1); }},
    };
    gs().continue_count[0] = 0x09;
    gs().screen_slot[1].layer_x = -100;  // the digits near the view's centre
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        effect_pool_init();
        ASSERT_EQ(c.spawn(), 0);
        uint32_t drawn = 0;
        for (const FrameShot& s : run(c.layer, 8)) drawn += drawsOf(s, c.number).size();
        EXPECT_GT(drawn, 0u);
        EXPECT_FALSE(game_stopped()) << game_stop_report();
    }
}

TEST_F(TitleEffectTest, ATitleSetSpawnsOnePieceARowAndLoadsEachRowsPalette) {
    for (uint32_t set = 0; set < kTitleSets; ++set) {
        SCOPED_TRACE(set);
        effect_pool_init();
        ASSERT_EQ(effect_30_spawn_title_set(int16_t(set)), 0);
        EXPECT_EQ(count(4, 0x30), title_set_count[set]);
        const TitleSetRow* rows = title_set_rows(set);
        ASSERT_NE(rows, nullptr);
        for (ObjWork* e : records(4, 0x30)) {
            EXPECT_EQ(e->sub_kind, set);
            EXPECT_EQ(e->base_attr, rows[e->work[8]].column == 2 ? 4 : 12);
        }
    }
    // The palette: 64 colours of row (300 + 56) to set-A colour 256 for column 2, else row 308 to
    // 768.
    for (uint32_t i = 0; i < 64; ++i)
        gs().pal_ram_b[356][i] = 0x0356, gs().pal_ram_b[308][i] = 0x0308;
    std::memset(gs().pal_ram_a, 0, sizeof gs().pal_ram_a);
    effect_pool_init();
    ASSERT_EQ(effect_30_spawn_title_set(0), 0);
    const TitleSetRow* rows = title_set_rows(0);
    bool col2 = false, other = false;
    for (uint32_t i = 0; i < title_set_count[0]; ++i) (rows[i].column == 2 ? col2 : other) = true;
    if (col2) {
        EXPECT_EQ(gs().pal_ram_a[4][10], 0x0356);
    }
    if (other) {
        EXPECT_EQ(gs().pal_ram_a[12][10], 0x0308);
    }
    EXPECT_TRUE(col2 || other);
    EXPECT_EQ(effect_30_spawn_title_set(-1), -1);
    EXPECT_EQ(effect_30_spawn_title_set(int16_t(kTitleSets)), -1);
}

TEST_F(TitleEffectTest, TitlePiecesEndAtTheEndLevel) {
    ASSERT_EQ(effect_30_spawn_title_set(2), 0);  // static rows, end value 1
    const uint32_t n = title_set_count[2];
    EXPECT_TRUE(drawsOf(step(4), 0x30).empty());  // shown, first drawn next frame
    EXPECT_EQ(drawsOf(step(4), 0x30).size(), n);
    gs().opening_piece_end_level = 1;
    step(4);
    EXPECT_EQ(count(4, 0x30), 0u);
    // A row whose end value is at or below the level is freed on its first frame.
    ASSERT_EQ(effect_30_spawn_title_set(2), 0);
    EXPECT_TRUE(drawsOf(step(4), 0x30).empty());
    EXPECT_EQ(count(4, 0x30), 0u);
}

TEST_F(TitleEffectTest, ADroppingPieceLandsInTenFramesAndStartsItsOpeningPiece) {
    const TitleSetRow& first = title_set_rows(16)[0];
    ASSERT_EQ(first.kind, 1);
    gs().opening_landed = 1;
    gs().opening_shot = 80;  // piece 24 of 0x24 waits for its own scenes
    ASSERT_EQ(effect_30_spawn_title_set(16), 0);
    ObjWork* drop = nullptr;
    for (ObjWork* e : records(4, 0x30))
        if (e->work[8] == 0) drop = e;
    ASSERT_NE(drop, nullptr);
    const FrameShot s0 = step(4);
    ASSERT_NE(s0.change("opening_landed"), nullptr);
    EXPECT_EQ(gs().opening_landed, 0);
    int32_t lastY = drop->y;
    for (uint32_t i = 0; i < 9; ++i) {
        step(4);
        EXPECT_EQ(gs().opening_landed, 0) << i;
        EXPECT_LT(drop->y, lastY) << i;  // falling toward the target
        lastY = drop->y;
    }
    EXPECT_EQ(count(3, 0x24), 0u);
    step(4);
    EXPECT_EQ(gs().opening_landed, 1);
    EXPECT_EQ(drop->y, int32_t(first.value) * 65536);
    ASSERT_EQ(count(3, 0x24), 1u);
    EXPECT_EQ(records(3, 0x24).front()->sub_kind, 24);
    step(4);
    EXPECT_EQ(drop->y, int32_t(first.value) * 65536);  // at rest
    EXPECT_EQ(count(3, 0x24), 1u);
}

TEST_F(TitleEffectTest, ContinueDigitsFollowTheCountWithASoundAndSlideAwayWhenItIsOver) {
    gs().continue_count[0] = 0x09;
    ASSERT_EQ(effect_31_spawn(4), 0);
    ASSERT_EQ(effect_31_spawn(0), 0);
    run(4, 2);
    const auto digits = records(4, 0x31);
    ASSERT_EQ(digits.size(), 2u);
    EXPECT_EQ(digits[0]->x >> 16, 450);
    EXPECT_EQ(digits[1]->x >> 16, 594);
    gs().continue_count[0] = 0x08;
    sound_request(167);
    const std::vector<uint16_t> sound = drainSounds();
    ASSERT_EQ(sound.size(), 1u);
    FrameShot s = step(4);
    EXPECT_EQ(s.sounds, (std::vector<uint16_t>{sound[0], sound[0]}));
    EXPECT_TRUE(step(4).sounds.empty());  // no change, no sound
    gs().continue_count[0] = -1;
    s = step(4);
    EXPECT_TRUE(s.sounds.empty());
    EXPECT_EQ(count(4, 0x31), 2u);
    // They leave once more than 192 + 64 pixels from slot 1's layer.
    gs().bg_layer_set[1].scroll_x = (450 + 192 + 64) << 16;
    step(4);
    EXPECT_EQ(count(4, 0x31), 2u);  // the ones digit is 144 away, the tens digit 256: not yet
    gs().bg_layer_set[1].scroll_x = 2000 << 16;
    step(4);
    step(4);
    EXPECT_EQ(count(4, 0x31), 0u);
}

struct RollCase {
    const char* name;
    int16_t kind;
    int16_t x;
};

TEST_F(TitleEffectTest, TheRollingDigitCountsDownRollsAndStopsAsItsKindAndTheFlowSay) {
    const RollCase places[] = {{"kind 1", 1, 594},
                               {"kind 2", 2, 570},
                               {"kind 4", 4, 514},
                               {"kind 8", 8, 538},
                               {"other", 3, 0}};
    for (const RollCase& c : places) {
        SCOPED_TRACE(c.name);
        effect_pool_init();
        ASSERT_EQ(effect_5f_spawn(c.kind), 0);
        EXPECT_EQ(records(4, 0x5f).front()->x >> 16, c.x);
    }
    EXPECT_EQ(gs().continue_roll_count, 10);

    // Kind 1 counts its frame down every 6 frames once the count changes.
    effect_pool_init();
    gs().continue_count[0] = 9;
    gs().continue_start[0] = 1;
    ASSERT_EQ(effect_5f_spawn(1), 0);
    ObjWork* e = records(4, 0x5f).front();
    run(4, 3);
    EXPECT_EQ(e->R_No[0], 0);  // waits for the side's continue start
    gs().continue_start[0] = 0;
    step(4);
    ASSERT_EQ(e->R_No[0], 1);
    gs().continue_count[0] = 8;
    step(4);  // the change: frame 9, timers 6
    std::vector<int16_t> shown;
    for (uint32_t i = 0; i < 18; ++i) {
        step(4);
        shown.push_back(e->work2[8]);
    }
    EXPECT_EQ(shown[3], 9);  // the change frame counted the first of six
    EXPECT_EQ(shown[4], 8);
    EXPECT_EQ(shown[10], 7);
    EXPECT_EQ(shown[16], 6);
    // A coin being inserted holds it; the flow hold sends it away.
    gs().coin_rec[1].event = 1;
    const int16_t held = e->work2[8];
    run(4, 12);
    EXPECT_EQ(e->work2[8], held);
    gs().coin_rec[1].event = 0;
    gs().flow_hold = 1;
    step(4);
    EXPECT_EQ(e->R_No[0], 2);

    // Kind 8 rolls digits 3-10 (10 shown as 0) into the roll word.
    gs().flow_hold = 0;
    effect_pool_init();
    gs().continue_count[0] = 5;
    ASSERT_EQ(effect_5f_spawn(8), 0);
    run(4, 6);  // visible, then the first roll after 6 frames
    std::vector<uint16_t> rolled;
    for (uint32_t i = 0; i < 120; ++i) {
        step(4);
        EXPECT_GE(gs().continue_roll, 3);
        EXPECT_LE(gs().continue_roll, 10);
        if (rolled.empty() || rolled.back() != gs().continue_roll)
            rolled.push_back(gs().continue_roll);
    }
    EXPECT_GT(rolled.size(), 3u);
    // A count of 0 under free play (or a negative count) ends the roll on frame 0.
    game_host().settings.cfg_free_play = 1;
    gs().continue_count[0] = 0;
    step(4);
    EXPECT_EQ(records(4, 0x5f).front()->R_No[0], 3);
}

TEST_F(TitleEffectTest, RecordsCellsSlideThreeHundredNinetyPixelsAfterTheirDelay) {
    struct CellCase {
        int16_t column, mode, type;
        int32_t dx;
        int16_t final_mode;
        uint32_t parts;
    };
    const CellCase cases[] = {
        {5, 0, 1, -390, 3, 0},
        {5, 1, 1, 390, 3, 0},
        {0, 2, 1, -390, 4, 3},
        {0, 2, 0, -390, 4, 2},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.mode);
        effect_pool_init();
        ASSERT_EQ(effect_43_spawn_records_cell(c.column, 500, 60, 1, c.type, 20, c.mode, 0), 0);
        ObjWork* e = records(4, 0x43).front();
        step(4);
        EXPECT_EQ(e->x >> 16, 500);
        step(4);  // the delay of 1 runs out: moving on the second frame
        EXPECT_EQ(e->x >> 16, 500 + c.dx / 39);
        run(4, 45);
        EXPECT_EQ(e->x >> 16, 500 + c.dx);
        EXPECT_EQ(e->R_No[0], c.final_mode);
        if (c.parts) {
            EXPECT_EQ(uint32_t(e->parts_count), c.parts);
            const uint16_t before = e->frame.sprite;
            const FrameShot s = step(4);
            EXPECT_EQ(e->frame.sprite, before + 1);  // the emblem's word counts as it draws
            ASSERT_FALSE(drawsOf(s, 0x43).empty());
            EXPECT_EQ(drawsOf(s, 0x43).front().parts.size(), c.parts);
        }
    }
    EXPECT_EQ(effect_43_spawn_records_cell(0, 0, 0, 1, 32, 20, 2, 0), -1);
    EXPECT_EQ(effect_43_spawn_records_cell(0, 0, 0, 1, -1, 20, 2, 0), -1);
    EXPECT_EQ(effect_43_spawn_records_cell(5, 0, 0, 1, 1, 20, 7, 0), -1);
    // Modes 5 and 6 show once and are then static.
    effect_pool_init();
    ASSERT_EQ(effect_43_spawn_records_cell(0, 200, 60, 1, 31, 20, 6, 1), 0);
    step(4);
    EXPECT_EQ(records(4, 0x43).front()->R_No[0], 4);
    EXPECT_EQ(records(4, 0x43).front()->base_attr, 0x90);
}

}  // namespace
