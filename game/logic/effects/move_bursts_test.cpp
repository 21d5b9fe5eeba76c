// Move-bound sprites and bursts: the overlay (0x96), the hand flash (0x9e), the marker (0xa3), the
// one-shot sprites (0xa4), fragments (0xa5), debris (0xb4), the sprite beside its owner (0xbb) and
// the bobbing mark (0xac), spawned through the animation callbacks or their spawners and run frame
// by frame; every argument that indexes a table is refused outside it.
#include "game/logic/effects/move_bursts.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/effects/move_fx_data.h"
#include "game/logic/effects/trails.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

class MoveBursts : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        effect_kinds_install();
        gs().round_fx_end = gs().battle_fx_end = gs().battle_fx_hold = 0;
        gs().stop_frames_wait = 0;
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.char_id = int16_t(s);
            p.x = (200 + 80 * s) << 16;
            p.disp_x = int16_t(200 + 80 * s);
            p.disp_y = 0;
            p.prio = 40;
            p.facing = uint8_t(s ^ 1);
            p.disp_mode = 1;
            p.bg_layer = 2;
        }
    }
    void TearDown() override {
        gs().round_fx_end = gs().battle_fx_end = gs().battle_fx_hold = 0;
        gs().stop_frames_wait = 0;
        FighterFxTest::TearDown();
    }
    static ObjWork* first(int16_t layer, int16_t number) {
        const auto r = records(layer, number);
        return r.empty() ? nullptr : r[0];
    }
    static int16_t usedRecords() { return int16_t(kEffectRecords - gs().effect_free_count); }
    // Runs `layer` until no record of `number` is left; the frames it took (limit + 1 when some stay).
    int framesToEnd(int16_t layer, int16_t number, int limit) {
        for (int n = 1; n <= limit; ++n) {
            step(layer);
            if (records(layer, number).empty()) return n;
        }
        return limit + 1;
    }
    // Takes records until only `left` are free.
    static void leaveFree(int16_t left) {
        while (gs().effect_free_count > left) effect_alloc(0);
    }
};

// ---- Callbacks and bounds -----------------------------------------------------------------------

struct CallbackCase {
    uint32_t index;
    uint8_t argument;
    int16_t number, layer;
    size_t made;
};

TEST_F(MoveBursts, AnimationCallbacksSpawnTheirEffectsAtTheCallingObject) {
    const CallbackCase cases[] = {
        {25, 0, 0x9e, 2, 1}, {28, 4, 0xa4, 3, 1}, {29, 2, 0xa5, 3, 5}, {29, 3, 0xa5, 3, 6},
        {41, 0, 0xb4, 3, 6}, {41, 7, 0xb4, 3, 16}, {49, 3, 0xbb, 3, 1}, {58, 0, 0x96, 4, 1},
        {30, 1, 0xa6, 3, 1},
    };
    for (const CallbackCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "callback " << c.index << " argument " << int(c.argument));
        effect_free_all();
        anim_callback_call(c.index, &gs().player_work[0], c.argument);
        const auto made = records(c.layer, c.number);
        ASSERT_EQ(made.size(), c.made);
        EXPECT_EQ(usedRecords(), int16_t(c.made));
        for (ObjWork* e : made) {
            EXPECT_EQ(e->active, 1);
            EXPECT_EQ(e->bg_layer, c.number == 0xa6 ? 2 : gs().player_work[0].bg_layer);
        }
    }
}

TEST_F(MoveBursts, EmptyCallbacksMakeNothing) {
    for (uint32_t index : {20u, 36u, 50u}) {
        anim_callback_call(index, &gs().player_work[0], 7);
        EXPECT_EQ(anim_callback_table[index].routine, AnimRoutine::Nothing) << index;
    }
    EXPECT_EQ(usedRecords(), 0);
}

struct BoundCase {
    const char* name;
    std::function<int32_t()> spawn;
};

// Every argument that indexes a table, one past its end (and below 0): refused, nothing made.
TEST_F(MoveBursts, ArgumentsOutsideTheirTablesAreRefused) {
    PlayerWork& p = gs().player_work[0];
    const BoundCase cases[] = {
        {"hand offset 3", [&] { return effect_9e_spawn(&p, 3); }},
        {"hand offset -1", [&] { return effect_9e_spawn(&p, -1); }},
        {"hand offset of character 20", [&] { p.char_id = 20; return effect_9e_spawn(&p, 0); }},
        {"spark row 54", [&] { p.facing = 0; return effect_a4_spawn(&p, 54); }},
        {"spark row 53 facing 1", [&] { p.facing = 1; return effect_a4_spawn(&p, 53); }},
        {"spark row 255", [&] { return effect_a4_spawn(&p, 255); }},
        {"fragment kind 4", [&] { return effect_a5_spawn(&p, 4); }},
        {"fragment kind 255", [&] { return effect_a5_spawn(&p, 255); }},
        {"debris size 8", [&] { return effect_b4_spawn(&p, 8); }},
        {"debris size 255", [&] { return effect_b4_spawn(&p, 255); }},
        {"beside row 16", [&] { return effect_bb_spawn(&p, 16); }},
        {"mark of player 2", [&] { return effect_ac_spawn(&p, 0, 2); }},
        {"marker value 2", [&] { return effect_a3_spawn(&p, 2); }},
        {"trail row 230", [&] { return effect_a6_spawn(&p, 230); }},
        {"trail row 255 by number", [&] { return effect_spawn(0xa6, &p, 255); }},
        {"afterimages past the history", [&] { return effect_bd_spawn(&p, 3, 6, 10); }},
        {"afterimage delay 17", [&] { return effect_be_spawn(&p, &p, 17); }},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        EXPECT_EQ(c.spawn(), -1);
        EXPECT_EQ(usedRecords(), 0);
    }
}

TEST_F(MoveBursts, LastRowsOfEachTableAreAccepted) {
    PlayerWork& p = gs().player_work[0];
    p.facing = 1;
    EXPECT_EQ(effect_a4_spawn(&p, 52), 0);
    ASSERT_NE(first(3, 0xa4), nullptr);
    EXPECT_EQ(first(3, 0xa4)->sub_kind, 53);
    EXPECT_EQ(effect_9e_spawn(&p, 2), 0);
    EXPECT_EQ(effect_bb_spawn(&p, 15), 0);
    EXPECT_EQ(effect_ac_spawn(&p, 0, 1), 0);
    EXPECT_EQ(effect_a6_spawn(&p, 229), 0);
    // Only the low byte of a debris size counts.
    effect_free_all();
    EXPECT_EQ(effect_b4_spawn(&p, 0x107), 0);
    EXPECT_EQ(records(3, 0xb4).size(), 16u);
}

// ---- 0x96 ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, OverlayDoublesOnlyTheOwnersOwnFramesAndGoesWithItsRow) {
    PlayerWork& p = gs().player_work[0];
    p.anim_row = 3;
    p.prio = 30;
    const struct {
        uint16_t sprite;
        bool shown;
    } frames[] = {{7000, false}, {7001, true}, {7003, true}, {7005, true}, {7006, false}};
    p.frame.sprite = 7000;
    ASSERT_EQ(effect_96_spawn(&p), 0);
    ObjWork* e = first(4, 0x96);
    ASSERT_NE(e, nullptr);
    for (const auto& f : frames) {
        SCOPED_TRACE(f.sprite);
        p.frame.sprite = f.sprite;
        p.disp_x = int16_t(100 + f.sprite % 10);
        const auto draws = drawsOf(step(4), 0x96);
        ASSERT_EQ(first(4, 0x96), e);  // alive while the row stays
        EXPECT_EQ(e->disp_mode, f.shown ? 1 : 0);
        EXPECT_EQ(e->frame.sprite, f.sprite);
        EXPECT_EQ(e->disp_x, p.disp_x);
        EXPECT_EQ(e->prio, 29);
        EXPECT_EQ(e->gfx_group, 14);
        if (f.shown) {
            EXPECT_EQ(draws.size(), 1u);
        }
    }
    p.anim_row = 4;
    step(4);
    EXPECT_EQ(first(4, 0x96), nullptr);  // freed on the first frame of another row
}

// ---- 0x9e ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, HandFlashSitsAtTheCharactersHandOffsetOnEitherFacing) {
    const struct {
        int16_t ch, offset_no;
        uint8_t facing;
        int16_t x, y;
    } cases[] = {{0, 0, 1, 228, 100}, {0, 0, 0, 172, 100}, {1, 1, 1, 226, 52},
                 {3, 2, 0, 172, 76},  {2, 2, 1, 228, 76}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "character " << c.ch << " offset " << c.offset_no);
        effect_free_all();
        PlayerWork& p = gs().player_work[0];
        p.char_id = c.ch;
        p.facing = c.facing;
        p.disp_x = 200;
        ASSERT_EQ(effect_9e_spawn(&p, c.offset_no), 0);
        const auto draws = drawsOf(step(2), 0x9e);
        ObjWork* e = first(2, 0x9e);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, kKindHitMark);
        EXPECT_EQ(e->disp_x, c.x);
        EXPECT_EQ(e->disp_y, c.y);
        EXPECT_EQ(e->prio, 26);
        EXPECT_EQ(draws.size(), 1u);
    }
}

TEST_F(MoveBursts, HandFlashEndsWithItsAnimationOrTheRoundsEnd) {
    ASSERT_EQ(effect_9e_spawn(&gs().player_work[0], 0), 0);
    const int frames = framesToEnd(2, 0x9e, 60);
    EXPECT_GT(frames, 3);
    EXPECT_LE(frames, 12);
    ASSERT_EQ(effect_9e_spawn(&gs().player_work[0], 0), 0);
    step(2);
    gs().round_fx_end = 1;
    EXPECT_LE(framesToEnd(2, 0x9e, 5), 3);
}

TEST_F(MoveBursts, FrozenFramesHoldTheAnimationButStillDraw) {
    ASSERT_EQ(effect_9e_spawn(&gs().player_work[0], 0), 0);
    step(2);
    ObjWork* e = first(2, 0x9e);
    ASSERT_NE(e, nullptr);
    gs().play_stop = 1;
    const int16_t pos = e->anim_pos;
    const uint8_t wait = e->frame.anim_wait_b;
    for (int f = 0; f < 10; ++f) EXPECT_EQ(drawsOf(step(2), 0x9e).size(), 1u);
    EXPECT_EQ(e->anim_pos, pos);
    EXPECT_EQ(e->frame.anim_wait_b, wait);
    gs().play_stop = 0;
}

// ---- 0xa3 ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, MarkerStandsBesideTheTargetUntilItsSpawnerCountsOut) {
    // The spawner is an effect of player 0 with a countdown, as the push and pull effect has.
    ObjWork& spawner = gs().effect_pool[effect_alloc(3)];
    spawner.owner = &gs().player_work[0];
    spawner.work2[3] = 5;
    ASSERT_EQ(effect_a3_spawn(&spawner, 0), 0);
    ASSERT_EQ(effect_a3_spawn(&spawner, 1), 0);
    const auto markers = records(3, 0xa3);
    ASSERT_EQ(markers.size(), 2u);
    step(3);
    EXPECT_EQ(markers[0]->disp_x, 280);  // facing 0: +80
    EXPECT_EQ(markers[1]->disp_x, 120);  // facing 1: -80
    EXPECT_EQ(markers[0]->disp_y, -8);
    EXPECT_EQ(markers[0]->prio, 36);
    gs().player_work[0].disp_x = 210;
    for (int f = 0; f < 20; ++f) step(3);
    EXPECT_EQ(markers[0]->R_No[1], 0);
    EXPECT_EQ(markers[0]->disp_x, 290);  // it follows the target
    spawner.work2[3] = 0;
    step(3);
    EXPECT_EQ(markers[0]->R_No[1], 1);
    gs().player_work[0].disp_x = 240;
    step(3);
    EXPECT_EQ(markers[0]->disp_x, 290);  // leaving, it stays where it was
    EXPECT_LE(framesToEnd(3, 0xa3, 30), 14);
}

TEST_F(MoveBursts, MarkerEndsWhenItsSpawnerIsAskedToEnd) {
    ObjWork& spawner = gs().effect_pool[effect_alloc(3)];
    spawner.owner = &gs().player_work[0];
    spawner.work2[3] = 50;
    ASSERT_EQ(effect_a3_spawn(&spawner, 0), 0);
    step(3);
    spawner.end_req = 1;
    EXPECT_EQ(framesToEnd(3, 0xa3, 5), 3);
}

// ---- 0xa4 ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, OneShotSpritePlacesItselfByItsRow) {
    struct Case {
        int16_t row;
        uint8_t facing;
        uint16_t base_attr;
    };
    for (const Case& c : {Case{0, 0, 0x2020}, Case{10, 1, 0x2020}, Case{20, 0, 0x2021},
                          Case{36, 1, 0x2020}, Case{40, 0, 0x2020}}) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " facing " << int(c.facing));
        effect_free_all();
        PlayerWork& p = gs().player_work[0];
        p.facing = c.facing;
        p.base_attr = c.base_attr;
        p.prio = 40;
        ASSERT_EQ(effect_a4_spawn(&p, c.row), 0);
        step(3);
        ObjWork* e = first(3, 0xa4);
        ASSERT_NE(e, nullptr);
        const uint32_t at = uint32_t(c.row + c.facing);
        const OneShotRow& row = one_shot_rows[at];
        EXPECT_EQ(e->disp_x, c.facing ? 200 + row.dx : 200 - row.dx);
        EXPECT_EQ(e->disp_y, row.dy);
        EXPECT_EQ(e->prio, 40 + row.prio_step);
        EXPECT_EQ(e->anim_col, row.column);
        EXPECT_EQ(e->base_attr, at > 37 ? (c.base_attr & ~0x2000) : c.base_attr);
        EXPECT_LE(framesToEnd(3, 0xa4, 30), 14);
    }
}

// ---- 0xa5 ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, FragmentBurstsByKind) {
    EXPECT_EQ(effect_a5_spawn(&gs().player_work[0], 0), 0);
    EXPECT_EQ(usedRecords(), 0);
    for (int16_t kind = 1; kind < 4; ++kind) {
        effect_free_all();
        PlayerWork& p = gs().player_work[0];
        p.work2[0] = 15;  // 4 x 15 + offsets wraps past 63
        ASSERT_EQ(effect_a5_spawn(&p, kind), 0);
        const auto parts = records(3, 0xa5);
        ASSERT_EQ(parts.size(), fragment_counts[kind]);
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_GE(parts[i]->work2[0], 0);
            EXPECT_LE(parts[i]->work2[0], 63);
            EXPECT_EQ(parts[i]->work2[1], fragment_speeds[i]);
            EXPECT_EQ(parts[i]->work2[2], fragment_speed_changes[i]);
            EXPECT_EQ(parts[i]->prio, 41);
        }
    }
}

TEST_F(MoveBursts, FragmentSpeedStopsAtZeroAndTheFragmentWaitsForItsAnimation) {
    ASSERT_EQ(effect_a5_spawn(&gs().player_work[0], 3), 0);
    const auto parts = records(3, 0xa5);
    step(3);
    for (ObjWork* e : parts) e->work2[1] = 40;  // one step of the speed change takes it below 0
    step(3);
    for (ObjWork* e : parts) {
        EXPECT_EQ(e->work2[1], 0);
        const int32_t x = e->x, y = e->y;
        step(3);
        if (!e->active) continue;
        EXPECT_EQ(e->work2[1], 0);
        EXPECT_EQ(e->x, x);
        EXPECT_EQ(e->y, y);
    }
    EXPECT_LE(framesToEnd(3, 0xa5, 30), 16);
}

TEST_F(MoveBursts, FragmentsHideWhileBattleEffectsAreHeld) {
    ASSERT_EQ(effect_a5_spawn(&gs().player_work[0], 1), 0);
    step(3);
    gs().battle_fx_hold = 1;
    EXPECT_TRUE(drawsOf(step(3), 0xa5).empty());
    gs().battle_fx_hold = 0;
    EXPECT_EQ(drawsOf(step(3), 0xa5).size(), 3u);
}

// ---- 0xb4 ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, DebrisBurstSizesAndAFullPool) {
    for (int16_t size = 0; size < 8; ++size) {
        effect_free_all();
        ASSERT_EQ(effect_b4_spawn(&gs().player_work[0], size), 0);
        EXPECT_EQ(records(3, 0xb4).size(), debris_counts[size]) << size;
    }
    effect_free_all();
    leaveFree(5);
    EXPECT_EQ(effect_b4_spawn(&gs().player_work[0], 7), -1);
    EXPECT_EQ(records(3, 0xb4).size(), 5u);
    EXPECT_EQ(gs().effect_free_count, 0);
}

TEST_F(MoveBursts, DebrisFliesUpFallsToItsGroundAndEnds) {
    PlayerWork& p = gs().player_work[0];
    p.disp_y = 0;
    ASSERT_EQ(effect_b4_spawn(&p, 3), 0);
    const auto pieces = records(3, 0xb4);
    for (ObjWork* e : pieces) {
        EXPECT_LE(e->disp_dy, 0);
        EXPECT_GE(e->disp_dy, -6);
        EXPECT_GT(e->vy, 0);
        EXPECT_EQ(e->ay, -0x8000);
    }
    std::vector<int16_t> start, peak;
    for (ObjWork* e : pieces) start.push_back(int16_t(e->y >> 16));
    peak = start;
    for (int f = 0; f < 200 && !records(3, 0xb4).empty(); ++f) {
        step(3);
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i]->number == 0xb4 && pieces[i]->R_No[0] == 1) {
                peak[i] = std::max<int16_t>(peak[i], int16_t(pieces[i]->y >> 16));
                EXPECT_GE(pieces[i]->y >> 16, pieces[i]->disp_dy - 48);
            }
    }
    EXPECT_TRUE(records(3, 0xb4).empty());
    for (size_t i = 0; i < peak.size(); ++i) EXPECT_GT(peak[i], start[i]);  // each rose before it fell
}

// ---- 0xbb ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, BesideSpriteIsRefusedOnlyWhileStopFramesWait) {
    gs().stop_frames_wait = 1;
    EXPECT_EQ(effect_bb_spawn(&gs().player_work[0], 0), 0);
    EXPECT_EQ(usedRecords(), 0);
    gs().stop_frames_wait = 0;
    PlayerWork& p = gs().player_work[0];
    p.R_No[1] = 4;
    ASSERT_EQ(effect_bb_spawn(&p, 0), 0);
    step(3);
    gs().stop_frames_wait = 1;  // once made it runs on
    step(3);
    ASSERT_NE(first(3, 0xbb), nullptr);
    EXPECT_EQ(first(3, 0xbb)->R_No[0], 1);
}

TEST_F(MoveBursts, BesideSpriteFollowsByItsRowAndEndsWithTheSpecialMove) {
    PlayerWork& p = gs().player_work[0];
    p.R_No[1] = 4;
    p.facing = 1;
    p.disp_x = 200;
    p.disp_y = 10;
    ASSERT_EQ(effect_bb_spawn(&p, 0), 0);  // (28, 70), follows
    ASSERT_EQ(effect_bb_spawn(&p, 1), 0);  // (-44, 60), stays
    step(3);
    const auto sprites = records(3, 0xbb);
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0]->disp_x, 172);
    EXPECT_EQ(sprites[0]->disp_y, 80);
    EXPECT_EQ(sprites[1]->disp_x, 244);
    EXPECT_EQ(sprites[0]->prio, 36);
    p.disp_x = 220;
    step(3);
    EXPECT_EQ(sprites[0]->disp_x, 192);
    EXPECT_EQ(sprites[1]->disp_x, 244);
    p.R_No[1] = 1;
    EXPECT_EQ(framesToEnd(3, 0xbb, 5), 3);
}

TEST_F(MoveBursts, BesideSpriteHoldsItsAnimationThroughHitstop) {
    PlayerWork& p = gs().player_work[0];
    p.R_No[1] = 4;
    ASSERT_EQ(effect_bb_spawn(&p, 0), 0);
    step(3);
    ObjWork* e = first(3, 0xbb);
    ASSERT_NE(e, nullptr);
    e->hitstop = 4;
    const int16_t pos = e->anim_pos;
    const uint8_t wait = e->frame.anim_wait_b;
    for (int f = 0; f < 3; ++f) step(3);
    EXPECT_EQ(e->hitstop, 1);
    EXPECT_EQ(e->anim_pos, pos);
    EXPECT_EQ(e->frame.anim_wait_b, wait);
    step(3);
    EXPECT_EQ(e->hitstop, 0);
    EXPECT_TRUE(e->anim_pos != pos || e->frame.anim_wait_b != wait);
}

// ---- 0xac ----------------------------------------------------------------------------------------

TEST_F(MoveBursts, MarkBobsOverItsPictureOnceItShows) {
    ObjWork& picture = gs().effect_pool[effect_alloc(4)];
    picture.disp_x = 100;
    picture.disp_y = 50;
    picture.prio = 20;
    picture.disp_mode = 0;
    ASSERT_EQ(effect_ac_spawn(&picture, 3, 1), 0);
    ObjWork* e = first(4, 0xac);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->prio, 19);
    EXPECT_EQ(e->data_no, 3);
    step(4);
    EXPECT_EQ(e->frame.sprite, move_fx_data::sprite(move_fx_data::kMark2P));
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(drawsOf(step(4), 0xac).empty());
    picture.disp_mode = 1;
    e->work2[2] = 0;
    e->work2[3] = 0;
    std::vector<int16_t> ys;
    for (int f = 0; f < 64; ++f) {
        const auto draws = drawsOf(step(4), 0xac);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].x, 100);
        ys.push_back(draws[0].y);
    }
    for (int f = 0; f < 64; ++f) {
        const uint32_t index = uint32_t((f + 1) / 8) % 8;
        EXPECT_EQ(ys[size_t(f)], 50 + 17 + bob_offsets[index].dy) << "frame " << f;
    }
    picture.disp_mode = 0;  // once shown it stays shown
    EXPECT_EQ(drawsOf(step(4), 0xac).size(), 1u);
    e->end_req = 1;
    EXPECT_EQ(framesToEnd(4, 0xac, 5), 3);
}

}  // namespace
