// The stage scenery effects over the generated scenery scripts: sets spawned with their counts and
// rows, pieces hopping, falling and reappearing on quakes, breakable objects breaking with their
// fragments, reacting pieces, birds, the onlooker, the flash and the announcement pictures, each
// followed frame by frame through the effect pool's layer runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_breakable.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/effects/scenery_data.h"
#include "game/logic/effects/scenery_react.h"
#include "game/logic/effects/scenery_sets.h"
#include "game/logic/effects/scenery_sprites.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

namespace {

using runtime_test::RuntimeTest;

class SceneryTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        effect_pool_init();
        resetBytes();
        // Layer 1 centred on x 512 of a stage whose centre may go from 192 to 832.
        for (BgLayer& l : gs().bg_layer_set) l = BgLayer{};
        gs().bg_layer_set[1].scroll_x = 512 << 16;
        gs().bg_layer_set[1].min_x = 192;
        gs().bg_layer_set[1].max_x = 832;
        gs().bg_half_width = 192;
        gs().bg_no = 1;
    }
    void TearDown() override {
        resetBytes();
        RuntimeTest::TearDown();
    }
    static void resetBytes() {
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().scenery_hold = 0;
        gs().scenery_end_on = 0;
        gs().battle_fx_end = 0;
        gs().flash_on = 0;
        gs().wipe_active = 0;
        gs().cpu_control_on = 0;
        gs().round_player_done = 0;
        gs().round_result_ready = 0;
        gs().round_winner = 0;
        gs().round_decided = 0;
        gs().round_sync = 0;
        for (uint8_t& b : gs().round_flow_no) b = 0;
        for (uint8_t& f : gs().bg_freeze) f = 0;
        gs().bg_quake_y = 0;
        effect_hit_counts_clear();
        for (PlayerContact& p : gs().player_contact) p = PlayerContact{};
        for (PlayerWork& p : gs().player_work) static_cast<ObjWork&>(p) = ObjWork{};
        gs().side_char[0] = gs().side_char[1] = 0;
        gs().random_index_64 = 1;  // the next value is entry 2: 6
    }
    // Records of effect `number` in `layer`, oldest first.
    static std::vector<ObjWork*> records(int16_t layer, int16_t number) {
        std::vector<ObjWork*> out;
        for (int16_t at = gs().effect_layer_head[layer]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number) out.push_back(&gs().effect_pool[at]);
        return out;
    }
    static void run(int16_t layer, uint32_t frames = 1) {
        for (uint32_t i = 0; i < frames; ++i) effect_layer_run(layer);
    }
    static void fillPool() {
        while (effect_alloc(0) >= 0) {
        }
    }
};

int16_t px(int32_t v) {
    return int16_t(v >> 16);
}

// ---- Sets ---------------------------------------------------------------------------------------

TEST_F(SceneryTest, StageSetsSpawnTheirCountsAndRowsForEveryBackground) {
    for (uint16_t set = 0; set < kBgSets; ++set) {
        effect_pool_init();
        gs().bg_no = set;
        EXPECT_EQ(effect_spawn(0x05, nullptr, 0), 0);
        EXPECT_EQ(effect_spawn(0x06, nullptr, 0), 0);
        const std::vector<ObjWork*> a = records(4, 0x05), b = records(4, 0x06);
        ASSERT_EQ(a.size(), kScenery05Count[set]) << set;
        ASSERT_EQ(b.size(), kScenery06Count[set]) << set;
        for (uint32_t i = 0; i < a.size(); ++i) {
            const SceneryRow row = scenery05Row(set, i);
            EXPECT_EQ(a[i]->sub_kind, i);
            EXPECT_EQ(px(a[i]->x), row.x);
            EXPECT_EQ(px(a[i]->y), row.y);
            EXPECT_EQ(a[i]->prio, row.prio);
            EXPECT_EQ(a[i]->def_prio, row.prio);
            EXPECT_EQ(a[i]->act_col, row.column);
            EXPECT_EQ(a[i]->end_req, row.end_mark);
            EXPECT_EQ(a[i]->kind, kKindEffect);
            EXPECT_EQ(a[i]->attr_flags, 0x4200);
            EXPECT_EQ(a[i]->gfx_group, 7);
            EXPECT_EQ(a[i]->draw_flag, 1);
            EXPECT_EQ(a[i]->tables[0], scenery::table(scenery_table::kStage + set));
        }
        for (uint32_t i = 0; i < b.size(); ++i)
            EXPECT_EQ(b[i]->act_col, scenery06Row(set, i).column);
    }
    ASSERT_NE(scenery::table(scenery_table::kStage), nullptr);
}

TEST_F(SceneryTest, CallerSetsTakeTheirArgumentAndUnknownSetsMakeNothing) {
    for (uint32_t set = 0; set < kScenery0cCount.size(); ++set) {
        effect_pool_init();
        EXPECT_EQ(effect_spawn(0x0c, nullptr, int16_t(set)), 0);
        const std::vector<ObjWork*> r = records(4, 0x0c);
        ASSERT_EQ(r.size(), kScenery0cCount[set]);
        for (uint32_t i = 0; i < r.size(); ++i) {
            const bool zoomed = set == 3 && i == 2;
            EXPECT_EQ(r[i]->zoom_on, zoomed ? 1 : 0);
            if (zoomed) {
                EXPECT_EQ(r[i]->zoom_x, 127);
            }
        }
    }
    for (uint32_t set = 0; set < kScenery2cCount.size(); ++set) {
        effect_pool_init();
        EXPECT_EQ(effect_spawn(0x2c, nullptr, int16_t(set)), 0);
        const std::vector<ObjWork*> r = records(4, 0x2c);
        ASSERT_EQ(r.size(), kScenery2cCount[set]);
        if (set == 6) {
            EXPECT_EQ(px(r[2]->x), scenery2cRow(6, 2).x - 4);
            EXPECT_EQ(px(r[2]->y), scenery2cRow(6, 2).y + 2);
            EXPECT_EQ(r[2]->zoom_x, 127);
        }
    }
    effect_pool_init();
    // Numbers past their tables: nothing, and no error.
    EXPECT_EQ(effect_0c_spawn_stage_set(7), 0);
    EXPECT_EQ(effect_2c_spawn_stage_set(12), 0);
    EXPECT_EQ(effect_3c_spawn(kScenery3cPieces), 0);
    EXPECT_EQ(effect_5e_spawn_stage_object(5), 0);
    EXPECT_EQ(effect_15_spawn(1), 0);
    EXPECT_EQ(effect_19_spawn(1), 0);
    EXPECT_EQ(effect_1b_spawn(&gs().effect_pool[0], 4), 0);
    EXPECT_EQ(effect_1a_spawn(&gs().effect_pool[0], 0), 0);
    EXPECT_EQ(effect_4d_spawn(nullptr, 3), 0);
    gs().bg_no = 200;  // an unknown background set reads set 0
    EXPECT_EQ(effect_05_spawn_stage_set(), 0);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
    EXPECT_EQ(scenery::table(scenery_table::kCount), nullptr);
    EXPECT_EQ(scenery::table(0xFFFFFFFFu), nullptr);
}

TEST_F(SceneryTest, SpawnersAnswerMinusOneWhenThePoolIsFull) {
    gs().bg_no = 8;
    fillPool();
    using Spawn = int32_t (*)();
    const Spawn spawns[] = {effect_05_spawn_stage_set,
                            effect_06_spawn_stage_set,
                            effect_07_spawn,
                            effect_0b_spawn,
                            effect_13_spawn,
                            effect_16_spawn,
                            effect_18_spawn,
                            effect_1d_spawn,
                            effect_35_spawn,
                            effect_37_spawn,
                            effect_44_spawn,
                            effect_47_spawn,
                            effect_4e_spawn,
                            effect_55_spawn,
                            effect_b8_spawn,
                            effect_c6_spawn,
                            effect_d6_spawn};
    for (Spawn s : spawns) EXPECT_EQ(s(), -1);
    EXPECT_EQ(effect_spawn(0x0c, nullptr, 1), -1);
    EXPECT_EQ(effect_19_spawn(0), -1);
    // A set with nothing in it needs no record.
    gs().bg_no = 0;
    EXPECT_EQ(effect_05_spawn_stage_set(), 0);
}

TEST_F(SceneryTest, SetPiecesShowAndEndOnlyWhenAskedAndMarked) {
    gs().bg_no = 1;
    effect_05_spawn_stage_set();  // row 0 has end mark 0, row 1 end mark 1
    std::vector<ObjWork*> r = records(4, 0x05);
    ASSERT_EQ(r.size(), 2u);
    run(4);
    for (ObjWork* e : r) {
        EXPECT_EQ(e->disp_mode, 1);
        EXPECT_EQ(e->R_No[0], 1);
        EXPECT_NE(e->frame.sprite, 0);
        EXPECT_EQ(e->anim_col, e->act_col);
    }
    const int16_t pos = r[0]->anim_pos;
    run(4, 10);
    EXPECT_EQ(r[0]->anim_pos, pos);  // 0x05 does not animate
    r[1]->end_req = 1;
    run(4);
    EXPECT_EQ(records(4, 0x05).size(), 2u);  // the scenery clear is off
    gs().scenery_end_on = 1;
    run(4, 2);
    r = records(4, 0x05);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->end_req, 0);
}

TEST_F(SceneryTest, HeldSceneryDoesNotAnimateOrHop) {
    gs().bg_no = 1;
    effect_07_spawn();
    effect_0b_spawn();
    run(4);
    ObjWork* piece = records(4, 0x07)[0];
    ObjWork* hopper = records(4, 0x0b)[0];
    const int16_t pos = piece->anim_pos;
    const uint8_t wait = piece->frame.anim_wait_b;
    struct Hold {
        uint8_t* byte;
        uint16_t* word;
    };
    for (int hold = 0; hold < 3; ++hold) {
        gs().play_stop = hold == 0;
        gs().ko_slow_skip = hold == 1;
        gs().scenery_hold = hold == 2;
        gs().bg_quake_y = 12;
        run(4, 3);
        EXPECT_EQ(piece->anim_pos, pos) << hold;
        EXPECT_EQ(piece->frame.anim_wait_b, wait) << hold;
        EXPECT_EQ(hopper->R_No[1], 0) << hold;
    }
    gs().play_stop = 0;
    gs().ko_slow_skip = 0;
    gs().scenery_hold = 0;
    gs().bg_quake_y = 0;
    run(4, 4);
    EXPECT_NE(piece->anim_pos, pos);
}

// ---- Hopping and falling pieces -----------------------------------------------------------------

TEST_F(SceneryTest, QuakeOfTwoGivesASmallHopWithTwoBounces) {
    effect_0b_spawn();
    run(4);
    ObjWork* e = records(4, 0x0b)[0];  // kind 0 at (816, 51)
    gs().bg_quake_y = 2;
    run(4);
    EXPECT_EQ(e->R_No[1], 1);  // small hop
    EXPECT_EQ(e->vy, 98304);   // kind 0, strength 0
    EXPECT_EQ(e->ay, -0x6000);
    EXPECT_EQ(e->vx, 0);
    EXPECT_EQ(e->anim_col, 7);
    gs().bg_quake_y = 0;
    // Frame by frame: up by the speed, the speed falling by 0.375 a frame, landing under y 51.
    std::vector<int32_t> heights;
    uint32_t landings = 0, frames = 0;
    int32_t last = e->y;
    while (e->R_No[1] != 0 && frames < 200) {
        run(4);
        ++frames;
        heights.push_back(px(e->y));
        if (e->y == 51 << 16 && last != e->y) ++landings;
        last = e->y;
    }
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(landings, 3u);
    EXPECT_EQ(px(e->y), 51);
    EXPECT_EQ(px(e->x), 816);
    EXPECT_EQ(e->anim_col, 6);
    ASSERT_GE(heights.size(), 3u);
    EXPECT_EQ(heights[0], 52);  // 51 + 1.5
    // The bounces use entry 1 of kind 0 (2.0 pixels a frame): the second hop's first step.
    EXPECT_GT(frames, 12u);
}

TEST_F(SceneryTest, QuakeOfTwelveGivesTheBigHopThatReturnsToBase) {
    effect_0b_spawn();
    run(4);
    ObjWork* e = records(4, 0x0b)[2];  // kind 1 at (720, 55)
    gs().bg_quake_y = 12;
    run(4);
    EXPECT_EQ(e->R_No[1], 2);
    EXPECT_EQ(e->vy, 360448);  // kind 1, strength 5
    EXPECT_EQ(e->vx == 40960 || e->vx == -40960, true);
    gs().bg_quake_y = 0;
    uint32_t frames = 0;
    bool returned = false;
    while (e->R_No[1] != 0 && frames < 400) {
        run(4);
        ++frames;
        if (e->R_No[1] == 3) {
            returned = true;
            EXPECT_EQ(e->anim_col, 15);  // column + 3
        }
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(e->x, 720 << 16);
    EXPECT_EQ(e->y, 55 << 16);
}

// The next random_64 value will be v (0-15).
void nextRandom64(uint8_t v) {
    for (uint16_t i = 0; i < 64; ++i)
        if (random_table_64[i] == v) {
            gs().random_index_64 = uint16_t((i + 63) & 63);
            return;
        }
    FAIL() << "no entry " << int(v);
}

// The animation state a fresh record shows at (column, frame) of the record's table.
ObjWork frameOf(const ObjWork* e, int16_t column, int16_t frame) {
    ObjWork ref = *e;
    anim_set_frame(&ref, 0, column, frame, 0);
    return ref;
}

bool sameAnim(const ObjWork& a, const ObjWork& b) {
    return a.anim_col == b.anim_col && a.anim_pos == b.anim_pos &&
           a.frame.anim_wait_b == b.frame.anim_wait_b && a.frame.sprite == b.frame.sprite;
}

// Spawns the pieces of `number`, runs their first frame and keeps only piece n.
ObjWork* lonePiece(int16_t number, uint32_t n) {
    effect_pool_init();
    effect_spawn(number, nullptr, 0);
    effect_layer_run(4);
    ObjWork* kept = nullptr;
    uint32_t i = 0;
    for (int16_t at = gs().effect_layer_head[4]; at >= 0;) {
        ObjWork* e = &gs().effect_pool[at];
        at = e->next_no;
        if (e->number != number) continue;
        if (i++ == n)
            kept = e;
        else
            effect_free(e);
    }
    return kept;
}

TEST_F(SceneryTest, HopStrengthComesFromTheQuakeTable) {
    struct Case {
        uint8_t quake;
        uint32_t piece;  // 0: kind 0, 2: kind 1
        int16_t phase;   // 1 small hop, 2 big hop
        int32_t vy, side;
    };
    const Case cases[] = {
        {2, 0, 1, 98304, 0},       {3, 0, 1, 147456, 0},      {5, 2, 1, 131072, 0},
        {10, 0, 1, 327680, 0},     {11, 2, 1, 262144, 0},     {12, 0, 2, 491520, 24576},
        {15, 2, 2, 393216, 40960}, {17, 0, 2, 622592, 49152}, {40, 2, 2, 491520, 32768},
    };
    for (const Case& c : cases) {
        int32_t vx[2] = {};
        for (uint8_t bit = 0; bit < 2; ++bit) {
            SCOPED_TRACE(testing::Message() << int(c.quake) << " bit " << int(bit));
            ObjWork* e = lonePiece(0x0b, c.piece);
            gs().bg_quake_y = c.quake;
            nextRandom64(bit);
            run(4);
            EXPECT_EQ(e->R_No[1], c.phase);
            EXPECT_EQ(e->vy, c.vy);
            EXPECT_EQ(std::abs(e->vx), c.side);
            vx[bit] = e->vx;
        }
        // A big hop goes sideways, the random bit choosing the way.
        EXPECT_EQ(vx[0], -vx[1]) << int(c.quake);
    }
    gs().bg_quake_y = 0;
}

// Kind 0 at y 51, strength 0: 1.5 pixels a frame up, 0.375 less each frame. The speed reaches 0
// on frame 4 (the top), y is back on 51.0 on frame 9 (not below) and below it on frame 10. Each
// bounce starts at 2.0 (bounce entry 1), tops on its 6th frame and lands on its 12th; the third
// landing (frame 34) ends the hop.
TEST_F(SceneryTest, SmallHopTopsAndLandsOnItsFrames) {
    ObjWork* e = lonePiece(0x0b, 0);
    gs().bg_quake_y = 2;
    run(4);
    gs().bg_quake_y = 0;
    std::vector<uint32_t> tops, landings;
    std::vector<int32_t> bounce_speeds;
    for (uint32_t f = 1; f <= 40 && e->R_No[1] == 1; ++f) {
        const int32_t vy = e->vy;
        run(4);
        if (vy > 0 && e->vy <= 0) {
            tops.push_back(f);
            EXPECT_TRUE(sameAnim(*e, frameOf(e, 7, 13))) << f;
            // Straight after a top the frame plays on rather than starting over.
            ObjWork next = *e;
            anim_step(&next);
            run(4);
            ++f;
            EXPECT_TRUE(sameAnim(*e, next)) << f;
        } else if (vy < 0 && e->vy >= 0) {
            EXPECT_EQ(e->y, 51 << 16);
            landings.push_back(f);
            bounce_speeds.push_back(e->vy);
        }
    }
    EXPECT_EQ(tops, (std::vector<uint32_t>{4, 16, 28}));
    EXPECT_EQ(landings, (std::vector<uint32_t>{10, 22, 34}));
    EXPECT_EQ(bounce_speeds, (std::vector<int32_t>{131072, 131072, 0}));
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(e->anim_col, 6);
}

// The big hop of a kind 0 piece (strength 5) lands below its base, aims back within 28 frames
// falling at 0.5 (kind 1: 0.375) and then bounces in place at bounce speeds 0, 1 and 2, ending on
// the fourth landing; the tops of the return and the bounces show frame 7 of column + 3.
TEST_F(SceneryTest, BigHopReturnsInTwentyEightFramesAndBouncesThrice) {
    struct Case {
        uint32_t piece;
        int16_t base_x, base_y, column;
        int32_t fall;
        int32_t bounces[3];
    };
    const Case cases[] = {{0, 816, 51, 6, -0x8000, {196608, 131072, 98304}},
                          {2, 720, 55, 12, -0x6000, {163840, 98304, 49152}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        ObjWork* e = lonePiece(0x0b, c.piece);
        gs().bg_quake_y = 12;
        run(4);
        gs().bg_quake_y = 0;
        uint32_t f = 0;
        while (e->R_No[1] == 2 && f < 200) {
            run(4);
            ++f;
        }
        ASSERT_EQ(e->R_No[1], 3);
        EXPECT_EQ(e->y, c.base_y << 16);
        EXPECT_EQ(e->ay, c.fall);
        EXPECT_EQ(e->ax, 0);
        EXPECT_EQ(e->anim_col, c.column + 3);
        // The return animates: the next frame is one step of column + 3.
        ObjWork next = *e;
        anim_step(&next);
        uint32_t back = 0, tops = 0;
        while (e->R_No[1] == 3 && back < 100) {
            const int32_t vy = e->vy;
            run(4);
            ++back;
            if (back == 1) {
                EXPECT_TRUE(sameAnim(*e, next));
            }
            if (e->R_No[1] == 3 && vy > 0 && e->vy <= 0) {
                ++tops;
                EXPECT_TRUE(sameAnim(*e, frameOf(e, int16_t(c.column + 3), 7))) << back;
            }
            if (back == 27) {
                EXPECT_GT(px(e->y), c.base_y);  // one frame before its arrival
            }
        }
        EXPECT_EQ(back, 28u);
        EXPECT_EQ(tops, 1u);
        EXPECT_EQ(e->x, c.base_x << 16);
        EXPECT_EQ(e->y, c.base_y << 16);
        std::vector<int32_t> speeds{e->vy};
        uint32_t bounce_tops = 0;
        for (uint32_t n = 0; n < 200 && e->R_No[1] == 4; ++n) {
            const int32_t vy = e->vy;
            run(4);
            if (e->R_No[1] == 4 && vy < 0 && e->vy > 0) {
                EXPECT_EQ(e->y, c.base_y << 16);
                speeds.push_back(e->vy);
            }
            if (e->R_No[1] == 4 && vy > 0 && e->vy <= 0) {
                ++bounce_tops;
                EXPECT_TRUE(sameAnim(*e, frameOf(e, int16_t(c.column + 3), 7))) << n;
            }
            EXPECT_EQ(e->x, c.base_x << 16);
        }
        EXPECT_EQ(speeds, std::vector<int32_t>(c.bounces, c.bounces + 3));
        EXPECT_EQ(bounce_tops, 3u);
        EXPECT_EQ(e->R_No[1], 0);
        EXPECT_EQ(e->anim_col, c.column);
        EXPECT_EQ(e->y, c.base_y << 16);
    }
}

TEST_F(SceneryTest, FallenPieceReturnsOnlyOutOfView) {
    effect_13_spawn();
    run(4);
    std::vector<ObjWork*> r = records(4, 0x13);
    ASSERT_EQ(r.size(), 7u);
    // Random index 14 makes the next value table entry 15 (0): chance 1 above 14, delay 6.
    gs().random_index_64 = 14;
    gs().bg_quake_y = 20;
    run(4);
    ObjWork* e = r[0];
    EXPECT_EQ(e->R_No[1], 1);
    EXPECT_EQ(e->work[0], 6);
    gs().bg_quake_y = 0;
    uint32_t frames = 0;
    while (e->disp_mode && frames < 300) {
        run(4);
        ++frames;
    }
    ASSERT_EQ(e->disp_mode, 0);
    EXPECT_LT(px(e->y), 66);
    // Still in view: it stays away.
    run(4, 20);
    EXPECT_EQ(e->disp_mode, 0);
    gs().bg_layer_set[1].scroll_x = 900 << 16;  // the view moves away from x 384
    run(4);
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(e->x, 384 << 16);
    EXPECT_EQ(e->y, 192 << 16);
    EXPECT_EQ(e->R_No[1], 0);
}

// A quake above 2 arms a falling piece: the random value and the quake's range (below 8, 8-14,
// above 14) decide between the fall delay of the value and a 60-frame wait before re-arming.
TEST_F(SceneryTest, FallChanceAndDelayByQuakeRange) {
    struct Case {
        uint8_t quake, r;
        int16_t phase;  // 0 still resting, 1 waiting to fall, 3 waiting to re-arm
        int16_t wait;
    };
    const Case cases[] = {{2, 0, 0, 0},  {3, 0, 3, 60},  {7, 13, 3, 60}, {7, 4, 1, 20},
                          {8, 0, 1, 6},  {14, 1, 3, 60}, {14, 15, 1, 4}, {15, 1, 1, 30},
                          {15, 3, 3, 60}, {23, 8, 3, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.quake) << " r " << int(c.r));
        ObjWork* e = lonePiece(0x13, 2);
        gs().bg_quake_y = c.quake;
        nextRandom64(c.r);
        run(4);
        gs().bg_quake_y = 0;
        ASSERT_EQ(e->R_No[1], c.phase);
        if (c.phase == 0) continue;
        EXPECT_EQ(e->work[0], c.wait);
        // Still waiting through the last counted frame.
        const uint32_t frames = c.phase == 3 ? uint32_t(c.wait) - 1 : uint32_t(c.wait);
        for (uint32_t i = 0; i < frames; ++i) {
            run(4);
            ASSERT_EQ(e->R_No[1], c.phase) << i;
        }
        run(4);
        EXPECT_EQ(e->R_No[1], c.phase == 3 ? 0 : 2);
    }
}

// Piece 2 falls from y 240 at 0.375 pixels a frame more each frame: y 70.0 after 30 frames, 65.625
// (below 66) after 31, where it stops falling and plays its animation away.
TEST_F(SceneryTest, FallingPieceStopsOnTheFirstFrameBelow66) {
    ObjWork* e = lonePiece(0x13, 2);
    gs().bg_quake_y = 20;
    nextRandom64(0);  // chance 1 above 14, delay 6
    run(4);
    gs().bg_quake_y = 0;
    ASSERT_EQ(e->R_No[1], 1);
    while (e->R_No[1] == 1) run(4);
    ASSERT_EQ(e->R_No[1], 2);
    EXPECT_EQ(e->y, 240 << 16);
    uint32_t frames = 0;
    while (e->R_No[1] == 2 && frames < 100) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(frames, 31u);
    EXPECT_EQ(e->y, (65 << 16) + 0xA000);
}

TEST_F(SceneryTest, SecondKindHopsBackHomeAndTheFirstWalksOnAStrongQuake) {
    effect_18_spawn();
    run(4);
    ObjWork* e = records(4, 0x18)[0];  // sub-kind 0, kind 2 at (480, 6)
    gs().random_index_64 = 1;          // next value 6: even, a positive x speed
    gs().bg_quake_y = 9;               // strength 3
    run(4);
    EXPECT_EQ(e->R_No[1], 1);
    EXPECT_EQ(e->vx, 2048);
    EXPECT_EQ(e->vy, 98304);
    gs().bg_quake_y = 0;
    uint32_t frames = 0;
    while (e->R_No[1] != 3 && frames < 200) {
        run(4);
        ++frames;
    }
    ASSERT_EQ(e->R_No[1], 3);  // walking after the hop back
    EXPECT_EQ(px(e->y), 6);
    EXPECT_EQ(px(e->x), 480);
    EXPECT_TRUE(e->anim_col == 13 || e->anim_col == 14);
    while (e->R_No[1] != 0 && frames < 400) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(e->work[0], px(e->x));  // the new home
}

TEST_F(SceneryTest, ReturningAnimationWaitsItsPause) {
    effect_1d_spawn();
    ObjWork* e = records(4, 0x1d)[0];
    EXPECT_EQ(e->disp_mode, 0);
    for (int i = 0; i < 119; ++i) run(4);
    EXPECT_EQ(e->disp_mode, 0);
    run(4);
    EXPECT_EQ(e->disp_mode, 1);
    uint32_t frames = 0;
    while (e->disp_mode && frames < 100) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(e->disp_mode, 0);
    EXPECT_EQ(frames, 8u);       // frames 1 and 2 of four ticks, then cue 1
    EXPECT_EQ(e->work[0], 500);  // random value 6: entry 6
}

TEST_F(SceneryTest, ParticlesRestartAtTheirStartPoints) {
    effect_16_spawn();
    run(4);
    std::vector<ObjWork*> r = records(4, 0x16);
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[4]->x, 368 << 16);
    EXPECT_EQ(r[4]->vx, 4608);
    EXPECT_EQ(r[4]->vy, -8192);
    EXPECT_EQ(r[4]->work[0], 1);
    uint32_t frames = 0;
    while (r[6]->work[0] == 1 && frames < 5000) {
        run(4);
        ++frames;
    }
    // Piece 6 starts at y 240 falling 8448/65536 of a pixel a frame: below y 24 on frame 1676.
    EXPECT_EQ(frames, 1676u);
    EXPECT_EQ(r[6]->y, 240 << 16);
    EXPECT_EQ(r[6]->work[0], 2);
}

TEST_F(SceneryTest, ParallaxFollowsTheCameraByItsFactor) {
    effect_15_spawn(0);
    run(4);
    ObjWork* e = records(4, 0x15)[0];
    gs().bg_layer_set[1].start_x = 512;
    gs().bg_layer_set[1].scroll_x = (512 + 64) << 16;  // the camera 64 right of home
    run(4);
    EXPECT_EQ(e->x, (640 << 16) - 64 * 8192);
    gs().bg_layer_set[1].start_y = 100;
    gs().bg_layer_set[1].pos_y = (100 + 32) << 16;  // the camera 32 above its start
    run(4);
    EXPECT_EQ(e->y, 32 * 8192);
}

TEST_F(SceneryTest, FigureTellsItsOwnerWhenItsAnimationEnds) {
    ObjWork owner{};
    owner.number = 1;
    owner.work[0] = 7;
    effect_spawn(0x14, &owner, 0);
    ObjWork* e = records(4, 0x14)[0];
    EXPECT_EQ(e->side, 1);
    EXPECT_EQ(e->gfx_group, 14);
    run(4);
    EXPECT_EQ(owner.work[0], 0);
    EXPECT_EQ(e->zoom_on, 1);
    EXPECT_EQ(e->zoom_x, 63);  // normal size
    EXPECT_EQ(e->zoom_y, 63);
    uint32_t frames = 0;
    while (owner.work[0] == 0 && frames < 200) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(owner.work[0], 1);
    EXPECT_EQ(frames, 60u);  // fifteen frames of four ticks, then the end frame
    EXPECT_EQ(e->disp_mode, 0);
    run(4, 2);
    EXPECT_TRUE(records(4, 0x14).empty());
}

// ---- Breakable objects --------------------------------------------------------------------------

// Puts player 0 lying knocked down over the object at x.
void knockDownAt(int32_t x, int32_t y) {
    gs().player_work[0].char_id = 0;
    gs().player_work[0].x = x << 16;
    gs().player_work[0].y = y << 16;
    gs().player_work[0].R_No[1] = 1;
    gs().player_work[0].R_No[2] = 15;
    gs().player_work[0].facing = 1;
}

TEST_F(SceneryTest, KnockedDownFighterBreaksTheObjectAndItsFragmentsFly) {
    effect_19_spawn(0);
    ObjWork* e = records(4, 0x19)[0];
    run(4);
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(e->R_No[1], 1);
    gs().player_work[0].x = 600 << 16;  // far away
    gs().player_work[0].R_No[1] = 1;
    gs().player_work[0].R_No[2] = 15;
    run(4, 3);
    EXPECT_EQ(gs().effect_touch_count[0], 0);
    // A fighter standing on it does not count (the object faces -x: its box spans 168-227).
    knockDownAt(190, 0);
    gs().player_work[0].R_No[2] = 3;
    run(4);
    EXPECT_EQ(gs().effect_touch_count[0], 0);
    knockDownAt(190, 0);
    run(4);
    EXPECT_EQ(gs().effect_touch_count[0], 1);
    const std::vector<ObjWork*> f = records(4, 0x1b);
    ASSERT_EQ(f.size(), 3u);  // type 9 is odd: fragment set 0
    EXPECT_EQ(px(f[0]->x), 160 - 36);
    EXPECT_EQ(px(f[0]->y), 32 + 15);
    EXPECT_EQ(f[2]->vx, -0x18000);
    EXPECT_EQ(f[2]->owner, e);
    // Type 9 disappears: hidden next frame, freed four frames later.
    run(4);
    EXPECT_EQ(e->R_No[0], 1);
    run(4);
    EXPECT_EQ(e->disp_mode, 0);
    run(4, 4);
    EXPECT_TRUE(records(4, 0x19).empty());
}

TEST_F(SceneryTest, ObjectBrokenEarlierIsNotShownAgain) {
    gs().effect_touch_count[0] = 1;
    effect_19_spawn(0);
    ObjWork* e = records(4, 0x19)[0];
    run(4);
    EXPECT_EQ(e->R_No[0], 4);
    EXPECT_EQ(e->disp_mode, 0);
    run(4, 2);
    EXPECT_TRUE(records(4, 0x19).empty());
}

TEST_F(SceneryTest, FragmentRoutinesLandStayAndEnd) {
    ObjWork owner{};
    owner.x = 300 << 16;
    owner.y = 40 << 16;
    effect_1b_spawn(&owner, 0);
    std::vector<ObjWork*> f = records(4, 0x1b);
    ASSERT_EQ(f.size(), 3u);
    // Fragment 2: routine 2 for 120 frames.
    uint32_t frames = 0;
    while (!records(4, 0x1b).empty() && records(4, 0x1b).back() == f[2] && f[2]->R_No[0] < 2 &&
           frames < 300) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(frames, 120u);
    // Fragments 0 and 1: routine 6 stays at frame code 1.
    EXPECT_EQ(f[0]->R_No[0], 1);
    EXPECT_EQ(f[0]->R_No[1], 1);
    EXPECT_EQ(f[0]->frame.anim_event, 1);
    const int16_t pos = f[0]->anim_pos;
    run(4, 10);
    EXPECT_EQ(f[0]->anim_pos, pos);
    // A routine-0 fragment stays on the floor until its owner changes step, then vanishes.
    effect_pool_init();
    effect_1b_spawn(&owner, 0);
    ObjWork* g = records(4, 0x1b)[0];
    g->work[1] = 0;
    g->work[2] = 10;  // ground y
    frames = 0;
    while (g->R_No[1] == 0 && frames < 200) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(g->y, 10 << 16);
    run(4, 5);
    EXPECT_EQ(g->R_No[0], 1);
    owner.R_No[1] = 3;
    run(4);
    EXPECT_EQ(g->R_No[0], 2);
    run(4, 3);
    EXPECT_EQ(records(4, 0x1b).size(), 2u);
}

TEST_F(SceneryTest, FragmentsHoldWhileFrozen) {
    ObjWork owner{};
    effect_1b_spawn(&owner, 1);
    run(4);
    ObjWork* f = records(4, 0x1b)[0];
    const int32_t x = f->x, y = f->y;
    gs().ko_slow_skip = 1;
    run(4, 5);
    EXPECT_EQ(f->x, x);
    EXPECT_EQ(f->y, y);
    gs().ko_slow_skip = 0;
    run(4);
    EXPECT_NE(f->x, x);
}

// ---- Sprites, reacting objects and flashes ------------------------------------------------------

TEST_F(SceneryTest, SinglePiecesBlinkByTheirPeriod) {
    effect_3c_spawn(4);  // period 20, animates as it blinks
    effect_3c_spawn(1);
    effect_3c_spawn(2);
    run(4);
    ObjWork* blink = records(4, 0x3c)[0];
    ObjWork* steady = records(4, 0x3c)[1];
    ObjWork* steady2 = records(4, 0x3c)[2];
    std::vector<uint8_t> shown;
    const int16_t pos = blink->anim_pos;
    for (int i = 0; i < 60; ++i) {
        run(4);
        shown.push_back(blink->disp_mode);
        EXPECT_EQ(steady->disp_mode, 1);
        EXPECT_EQ(steady2->disp_mode, 1);
    }
    EXPECT_EQ(shown[18], 1);
    EXPECT_EQ(shown[19], 0);
    EXPECT_EQ(shown[38], 0);
    EXPECT_EQ(shown[39], 1);
    EXPECT_EQ(blink->frame.anim_wait_b + 0,
              4 - 3);  // three blinks stepped its animation three times
    EXPECT_EQ(blink->anim_pos, pos);
}

TEST_F(SceneryTest, QuakeObjectReactsOnceAndReturnsToIdle) {
    effect_5e_spawn_stage_object(0);
    run(4);
    ObjWork* e = records(4, 0x5e)[0];
    EXPECT_EQ(e->anim_col, 22);
    gs().bg_quake_y = 3;
    run(4, 2);
    EXPECT_EQ(e->anim_col, 22);
    gs().bg_quake_y = 4;
    run(4);
    EXPECT_EQ(e->anim_col, 52);
    gs().bg_quake_y = 0;
    uint32_t frames = 0;
    while (e->anim_col == 52 && frames < 200) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(e->anim_col, 22);
    EXPECT_EQ(frames, 60u);
}

TEST_F(SceneryTest, BlinkingSignBlinksOnlyWhileTheSceneryIsHeld) {
    effect_35_spawn();
    ObjWork* c = records(4, 0x35)[0];
    ObjWork* s = records(4, 0x36)[0];
    run(4, 5);
    EXPECT_EQ(c->disp_mode, 0);
    EXPECT_EQ(c->R_No[0], 0);
    gs().scenery_hold = 1;
    run(4);
    EXPECT_EQ(c->disp_mode, 1);
    EXPECT_EQ(s->disp_mode, 1);
    std::vector<uint8_t> modes;
    while (c->R_No[0] == 1 && modes.size() < 1000) {
        run(4);
        modes.push_back(c->disp_mode);
        EXPECT_EQ(s->disp_mode, c->disp_mode);
    }
    EXPECT_EQ(modes[28], 1);
    EXPECT_EQ(modes[29], 0);
    EXPECT_EQ(modes[59], 1);
    // The sixth blink ends 330 frames on; the controller waits again, by random value 6.
    EXPECT_EQ(modes.size(), 330u);
    EXPECT_EQ(c->work[6], 1500);
    gs().scenery_hold = 0;
    run(4, 10);
    EXPECT_EQ(c->work[6], 1500);
}

TEST_F(SceneryTest, BobbingObjectMovesBetweenItsLimits) {
    effect_37_spawn();
    ObjWork* e = records(4, 0x37)[0];
    run(4);
    uint32_t frames = 0;
    while (e->R_No[0] == 1 && frames < 500) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(frames, 171u);  // 96 to above 127 at 3/16 a frame
    EXPECT_EQ(e->work[0], 300);
    gs().play_stop = 1;
    run(4, 10);
    EXPECT_EQ(e->work[0], 300);
}

TEST_F(SceneryTest, FlyersReachTheirPointsInTheirFrames) {
    effect_44_spawn();
    ObjWork* e = records(4, 0x44)[0];
    run(4);
    run(4);
    EXPECT_EQ(e->anim_col, 9);
    const ObjWork* late = records(4, 0x44)[2];
    EXPECT_EQ(late->R_No[1], 0);  // waits its 50 frames first
    EXPECT_EQ(late->work[0], 49);
    EXPECT_EQ(e->vx, e->ax);  // from rest
    // Each leg ends on its point; the next leg's remainder is folded in on the same frame.
    const int16_t points[4][2] = {{504, 180}, {576, 172}, {522, 160}, {432, 192}};
    const int legs[4] = {50, 50, 40, 60};
    for (int leg = 0; leg < 4; ++leg) {
        for (int i = 0; i < legs[leg]; ++i) run(4);
        EXPECT_NEAR(px(e->x), points[leg][0], 1) << leg;
        EXPECT_NEAR(px(e->y), points[leg][1], 1) << leg;
    }
    EXPECT_EQ(e->anim_col, 9);  // on its way to A again
}

TEST_F(SceneryTest, FlickerSpritesComeAndGo) {
    effect_47_spawn();
    run(4);
    EXPECT_EQ(records(4, 0x48).size(), 2u);
    const ObjWork* first = records(4, 0x48)[0];
    EXPECT_EQ(first->prio, 72);
    run(4, 6);
    EXPECT_TRUE(records(4, 0x48).empty());  // ended at the loop mark of frame 2
    gs().scenery_hold = 1;
    EXPECT_EQ(effect_47_spawn(), 0);
    EXPECT_EQ(records(4, 0x47).size(), 1u);
}

TEST_F(SceneryTest, OnlookersJumpOnAQuakeByTheirPlace) {
    gs().player_work[0].x = 600 << 16;
    gs().player_work[1].x = 700 << 16;
    effect_4e_spawn();
    run(4);
    std::vector<ObjWork*> r = records(4, 0x4e);
    gs().bg_quake_y = 4;
    run(4);
    EXPECT_EQ(r[0]->anim_col, 18);  // x 416: more than 64 left of the mean 650, row 1
    EXPECT_EQ(r[1]->anim_col, 13);  // x 912: more than 64 right of it, row 2
    gs().bg_quake_y = 0;
    uint32_t frames = 0;
    while (r[1]->R_No[1] != 0 && frames < 500) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(r[1]->R_No[1], 0);
    EXPECT_EQ(r[1]->anim_col, 4);
    EXPECT_EQ(r[1]->x, 912 << 16);
    EXPECT_EQ(r[1]->y, 64 << 16);
}

TEST_F(SceneryTest, DebrisAndThrownPiecesFromTheirParent) {
    ObjWork parent{};
    parent.x = 400 << 16;
    parent.y = 20 << 16;
    parent.def_prio = 50;
    parent.base_attr = 33;
    parent.bg_layer = 2;
    anim_callback_call(40, &parent, 0);
    std::vector<ObjWork*> d = records(4, 0x2f);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(px(d[1]->x), 400 - 68);
    EXPECT_EQ(px(d[1]->y), 20 + 122);
    EXPECT_EQ(d[1]->prio, 48);
    EXPECT_EQ(d[1]->base_attr, 33);
    EXPECT_EQ(d[3]->act_col, 70);
    run(4, 31);
    EXPECT_EQ(records(4, 0x2f).size(), 4u);
    run(4);
    EXPECT_EQ(records(4, 0x2f).size(), 2u);  // lives of 30 frames over, freed the frame after
    run(4, 20);
    EXPECT_TRUE(records(4, 0x2f).empty());
    gs().scenery_hold = 1;
    anim_callback_call(52, &parent, 0);
    EXPECT_TRUE(records(4, 0x49).empty());
    gs().scenery_hold = 0;
    anim_callback_call(52, &parent, 0);
    std::vector<ObjWork*> t = records(4, 0x49);
    ASSERT_EQ(t.size(), 4u);
    uint32_t marked = 0;
    for (ObjWork* e : t) marked += e->work[1];
    EXPECT_EQ(marked, 1u);
    EXPECT_EQ(px(t[0]->y), 84);
}

TEST_F(SceneryTest, FlashHidesFightersAndTheStageFlashLayers) {
    struct Case {
        uint8_t stage;
        uint8_t kind;
        uint32_t fill_frames;
        uint16_t mask;
    };
    const Case cases[] = {{0, 1, 2, 3}, {2, 2, 1, 7}, {20, 0, 64, 0}, {21, 1, 2, 1}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().bg_stage = c.stage;
        gs().bg_enable = 0xFF;
        gs().flash_cleared_words[0] = 5;
        anim_callback_call(42, nullptr, c.kind);
        ASSERT_EQ(records(4, 0x4d).size(), 1u);
        EXPECT_EQ(gs().flash_cleared_words[0], 0);
        EXPECT_TRUE(disp_suppressed());
        gs().player_work[0].disp_mode = gs().player_work[1].disp_mode = 1;
        run(4);
        EXPECT_EQ(gs().player_work[0].disp_mode, 0);
        EXPECT_EQ(gs().flash_on, c.kind == 0 ? 1 : 0);
        run(4);
        EXPECT_EQ(gs().bg_enable, 0xFF & ~c.mask) << int(c.stage);
        uint32_t frames = 0;
        while (!records(4, 0x4d).empty() && frames < 200) {
            quad_list_reset();
            run(4);
            ++frames;
        }
        EXPECT_EQ(frames, c.fill_frames + 2) << int(c.stage);
        EXPECT_EQ(gs().bg_enable, 0xFF);
        EXPECT_EQ(gs().player_work[1].disp_mode, 1);
        EXPECT_EQ(gs().flash_on, 0);
        EXPECT_FALSE(disp_suppressed());
    }
    gs().bg_stage = 0;
}

TEST_F(SceneryTest, AnimalFleesAQuakeAndComesBackLater) {
    effect_55_spawn();
    run(4);
    ObjWork* e = records(4, 0x55)[0];
    EXPECT_EQ(e->anim_col, 28);
    gs().bg_quake_y = 6;
    run(4);
    EXPECT_EQ(e->R_No[1], 20);
    EXPECT_EQ(e->vx, -0x50000);
    EXPECT_EQ(e->anim_col, 45);
    gs().bg_quake_y = 0;
    uint32_t frames = 0;
    while (e->R_No[1] == 20 && frames < 300) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(e->R_No[1], 21);
    run(4, 10);
    EXPECT_EQ(e->R_No[1], 21);
    gs().bg_layer_set[1].scroll_x = 721 << 16;
    run(4, 2);
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(e->x, 491 << 16);
}

// ---- Reacting scenery, birds, onlooker, announcement --------------------------------------------

// Puts player 0's hurt box n over the toppling piece at (832, 192).
void touchPiece(uint32_t n) {
    gs().player_work[0].x = 760 << 16;
    gs().player_work[0].y = 180 << 16;
    gs().player_work[0].facing = 1;
    for (auto& b : gs().player_contact[0].hurt_box) b[0] = b[1] = b[2] = b[3] = 0;
    gs().player_contact[0].hurt_box[n][0] = -10;
    gs().player_contact[0].hurt_box[n][1] = 20;
    gs().player_contact[0].hurt_box[n][2] = 10;
    gs().player_contact[0].hurt_box[n][3] = 40;
}

void leavePiece() {
    gs().player_work[0].x = 100 << 16;
}

TEST_F(SceneryTest, TopplingPieceFallsOnHurtBoxTwoAndRests) {
    effect_b8_spawn();
    ObjWork* b8 = records(4, 0xb8)[0];
    ObjWork* c4 = records(4, 0xc4)[0];
    EXPECT_EQ(c4->owner, b8);
    run(4);
    EXPECT_EQ(b8->anim_col, 5);
    touchPiece(2);
    run(4);
    EXPECT_EQ(b8->anim_col, 25);
    EXPECT_EQ(b8->R_No[2], 1);
    leavePiece();
    uint32_t frames = 0;
    while (b8->R_No[0] == 1 && frames < 200) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(b8->R_No[0], 2);
    EXPECT_EQ(b8->R_No[1], 99);
    run(4);
    EXPECT_EQ(c4->R_No[0], 2);  // the breakable piece may break now
}

TEST_F(SceneryTest, TopplingPieceWithoutASecondTouchGoesBackToWaiting) {
    effect_b8_spawn();
    ObjWork* b8 = records(4, 0xb8)[0];
    run(4);
    touchPiece(0);
    run(4);
    EXPECT_EQ(b8->anim_col, 24);
    EXPECT_EQ(gs().effect_touch_count[1], 1);
    leavePiece();
    uint32_t frames = 0;
    while (b8->R_No[1] == 1 && frames < 200) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(b8->R_No[1], 0);
    EXPECT_EQ(b8->sub_kind, 1);
    EXPECT_EQ(gs().effect_touch_count[1], 0);
    EXPECT_EQ(b8->R_No[0], 1);
}

TEST_F(SceneryTest, TopplingPieceWithASecondTouchFallsInColumn26) {
    effect_b8_spawn();
    ObjWork* b8 = records(4, 0xb8)[0];
    run(4);
    touchPiece(0);
    run(4);
    EXPECT_EQ(b8->anim_col, 24);
    touchPiece(2);  // also inside the box of sub-kind 2 (705-828)
    uint32_t frames = 0;
    while (b8->anim_col != 26 && frames < 100) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(b8->anim_col, 26);
    leavePiece();
    while (b8->R_No[0] == 1 && frames < 300) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(b8->R_No[0], 2);
}

TEST_F(SceneryTest, BreakablePieceBreaksOnlyAfterThePieceAboveRests) {
    effect_b8_spawn();
    ObjWork* b8 = records(4, 0xb8)[0];
    ObjWork* c4 = records(4, 0xc4)[0];
    run(4);
    knockDownAt(880, 16);  // the piece faces -x: its box spans 869-884
    run(4, 5);
    EXPECT_EQ(c4->R_No[0], 1);
    EXPECT_TRUE(records(4, 0x1b).empty());
    b8->R_No[0] = 2;  // resting
    run(4, 3);
    EXPECT_EQ(c4->R_No[0], 4);
    EXPECT_EQ(c4->anim_col, 3);
    EXPECT_EQ(records(4, 0x1b).size(), 3u);  // fragment set 1
}

TEST_F(SceneryTest, BrokenAndFallenPiecesStartInTheirState) {
    gs().effect_touch_count[1] = 1;
    gs().effect_touch_count[3] = 2;
    effect_b8_spawn();
    run(4);
    EXPECT_EQ(records(4, 0xb8)[0]->R_No[0], 2);
    EXPECT_EQ(records(4, 0xc4)[0]->R_No[0], 4);
    EXPECT_EQ(records(4, 0xc4)[0]->anim_col, 3);
}

TEST_F(SceneryTest, SuppressedFrameLeavesPiecesAndBirdsStill) {
    effect_b8_spawn();
    effect_c6_spawn();
    run(4, 3);
    std::vector<ObjWork*> all = records(4, 0xb8);
    for (ObjWork* e : records(4, 0xc4)) all.push_back(e);
    for (ObjWork* e : records(4, 0xc6)) all.push_back(e);
    std::vector<ObjWork> before;
    for (ObjWork* e : all) before.push_back(*e);
    gs().bg_freeze[3] = 1;
    touchPiece(2);
    io().draw.draw_cmd_count = 0;
    run(4, 10);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->x, before[i].x);
        EXPECT_EQ(all[i]->y, before[i].y);
        EXPECT_EQ(all[i]->R_No[0], before[i].R_No[0]);
        EXPECT_EQ(all[i]->R_No[1], before[i].R_No[1]);
        EXPECT_EQ(all[i]->anim_pos, before[i].anim_pos);
    }
    EXPECT_EQ(io().draw.draw_cmd_count, 0u);
}

TEST_F(SceneryTest, BirdGlideEndingInViewPerchesAndFliesOnTheSameWay) {
    effect_c6_spawn();
    ObjWork* bird = records(4, 0xc6)[1];
    run(4);
    bird->R_No[1] = 3;  // cross to the left
    bird->R_No[2] = 0;
    gs().bg_layer_set[1].scroll_x = 950 << 16;  // the entry point at 832 + 192 + 32 is in view
    run(4);
    EXPECT_EQ(px(bird->x), 1056);
    EXPECT_EQ(bird->facing, 1);
    EXPECT_LT(bird->vx, 0);
    uint32_t frames = 0;
    while (bird->R_No[2] != 4 && frames < 200) {
        run(4);
        ++frames;
    }
    ASSERT_EQ(bird->R_No[2], 4);
    EXPECT_EQ(bird->anim_col, 6);
    const int32_t x = bird->x;
    run(4, 5);
    EXPECT_EQ(bird->x, x);
    frames = 0;
    while (bird->R_No[2] == 4 && frames < 300) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(bird->R_No[2], 1);
    EXPECT_EQ(bird->anim_col, 4);
    run(4);
    EXPECT_EQ(bird->R_No[2], 2);
    EXPECT_LT(bird->vx, 0);
}

TEST_F(SceneryTest, BirdsGlideInAndEndOnRequest) {
    effect_c6_spawn();
    ObjWork* bird = records(4, 0xc6)[1];  // behaviour 0: glide in from the right
    run(4);
    run(4);
    EXPECT_EQ(px(bird->y), 107);
    EXPECT_EQ(bird->R_No[2], 1);
    uint32_t frames = 0;
    while (bird->R_No[1] == 0 && frames < 500) {
        run(4);
        ++frames;
    }
    EXPECT_EQ(bird->R_No[1], 1);
    EXPECT_EQ(bird->x, 512 << 16);
    EXPECT_EQ(bird->y, 91 << 16);
    gs().scenery_end_on = 1;
    run(4, 2);
    EXPECT_TRUE(records(4, 0xc6).empty());
}

TEST_F(SceneryTest, OnlookerNeedsExactlyOneSideOfCharacterThree) {
    struct Case {
        uint8_t a, b;
        int32_t result;
        int16_t x;
        uint32_t side;  // the side of character 3, the onlooker's owner
    };
    const Case cases[] = {{3, 3, -1, 0, 0},  {0, 0, -1, 0, 0},  {3, 10, -1, 0, 0},
                          {10, 3, -1, 0, 0}, {3, 5, 0, 240, 0}, {7, 3, 0, 528, 1}};
    for (const Case& c : cases) {
        effect_pool_init();
        gs().side_char[0] = c.a;
        gs().side_char[1] = c.b;
        EXPECT_EQ(effect_d4_spawn(), c.result) << int(c.a) << " " << int(c.b);
        const std::vector<ObjWork*> r = records(3, 0xd4);
        ASSERT_EQ(r.size(), c.result == 0 ? 1u : 0u);
        if (!r.empty()) {
            EXPECT_EQ(px(r[0]->x), c.x);
            EXPECT_EQ(r[0]->shadow_on, 1);
            EXPECT_EQ(r[0]->disp_mode, 1);
            EXPECT_EQ(r[0]->side, int16_t(c.side));
            EXPECT_EQ(r[0]->owner, &gs().player_work[c.side]);
        }
    }
}

TEST_F(SceneryTest, OnlookerTurnsTowardItsFighterAndReactsToTheRoundEnd) {
    gs().side_char[0] = 3;
    gs().player_work[0].x = 100 << 16;
    effect_d4_spawn();
    ObjWork* e = records(3, 0xd4)[0];
    run(3);
    EXPECT_EQ(e->anim_pos, 0);  // frame 1
    run(3);
    EXPECT_EQ(e->work2[0], 0);
    gs().player_work[0].x = 400 << 16;
    run(3);
    EXPECT_EQ(e->work2[0], 3);
    EXPECT_EQ(e->anim_pos, 3 * e->anim_entry);  // frame 4
    gs().round_result_ready = 1;
    gs().round_flow_no[0] = 2;
    gs().round_winner = 0;
    run(3);
    EXPECT_EQ(e->R_No[0], 1);  // waiting for the round-flow players
    gs().round_player_done = 1;
    run(3);
    EXPECT_EQ(e->R_No[0], 2);
    EXPECT_EQ(e->anim_col, 1);
    gs().wipe_active = 1;
    run(3);
    gs().wipe_active = 0;
    run(3);
    EXPECT_EQ(e->R_No[0], 0);
}

TEST_F(SceneryTest, SceneSpritesStepAndDrawNearTheView) {
    effect_d6_spawn();
    std::vector<ObjWork*> r = records(3, 0xd6);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(px(r[5]->x), 487);
    EXPECT_EQ(r[5]->act_col, 14);
    run(3);
    const int16_t wait = r[0]->frame.anim_wait_b;
    run(3);
    EXPECT_EQ(r[0]->frame.anim_wait_b, wait - 1);
    gs().play_stop = 1;
    run(3);
    EXPECT_EQ(r[0]->frame.anim_wait_b, wait - 1);
}

TEST_F(SceneryTest, AnnouncementPicturesFollowTheirOwnersSteps) {
    ObjWork announcement{};
    announcement.work2[1] = 40;
    EXPECT_EQ(effect_ba_spawn(&announcement), 0);
    EXPECT_EQ(effect_d7_spawn(&announcement), 0);
    ObjWork* ba = records(4, 0xba)[0];
    ObjWork* d7 = records(3, 0xd7)[0];
    EXPECT_EQ(ba->attr_flags, 0);
    EXPECT_EQ(d7->draw_flag, 0);
    EXPECT_EQ(ba->gfx_group, 14);
    run(4);
    run(3);
    EXPECT_EQ(ba->disp_mode, 0);  // owner step 0: nothing
    announcement.R_No[0] = 2;
    announcement.zoom_x = 20;
    run(4);
    EXPECT_EQ(ba->disp_mode, 1);
    EXPECT_EQ(ba->zoom_x, 20);
    EXPECT_EQ(ba->anim_pos, 2 * ba->anim_entry);  // frame 3
    announcement.R_No[0] = 5;
    std::vector<int16_t> zoom;
    uint32_t frames = 0;
    while (!gs().round_sync && frames < 100) {
        run(3);
        zoom.push_back(d7->zoom_x);
        ++frames;
    }
    EXPECT_EQ(gs().round_sync, 1);
    // 127 at once, three frames of timer, 6 less a frame until below 64, then four frames.
    ASSERT_GE(zoom.size(), 6u);
    EXPECT_EQ(zoom[0], 127);
    EXPECT_EQ(zoom[3], 127);
    EXPECT_EQ(zoom[4], 121);
    EXPECT_EQ(zoom[5], 115);
    EXPECT_EQ(zoom.back(), 63);
    EXPECT_EQ(frames, 1u + 3u + 11u + 4u);
    announcement.R_No[0] = 99;
    run(4);
    run(3);
    EXPECT_TRUE(records(4, 0xba).empty());
    EXPECT_TRUE(records(3, 0xd7).empty());
}

// ---- Contact and end tests ----------------------------------------------------------------------

TEST_F(SceneryTest, ContactCountsBothFightersAndRespectsTheHolds) {
    ObjWork e{};
    e.sub_kind = 1;
    e.x = 500 << 16;
    e.y = 20 << 16;
    e.facing = 1;
    for (uint32_t p = 0; p < 2; ++p) {
        gs().player_work[p].x = 540 << 16;
        gs().player_work[p].y = 10 << 16;
        gs().player_work[p].facing = 1;
        gs().player_contact[p].hurt_box[1][0] = -10;
        gs().player_contact[p].hurt_box[1][1] = 20;
        gs().player_contact[p].hurt_box[1][2] = 0;
        gs().player_contact[p].hurt_box[1][3] = 30;
    }
    EXPECT_EQ(effect_hit_by_players_box(&e, 0, 1), 2);
    gs().scenery_hold = 1;
    EXPECT_EQ(effect_hit_by_players_box(&e, 0, 1), 2);
    gs().scenery_hold = 0;
    EXPECT_EQ(effect_hit_by_players_box(&e, 1, 1), 2);  // only once the round is decided
    gs().round_decided = 1;
    EXPECT_EQ(effect_hit_by_players_box(&e, 1, 1), 4);
    EXPECT_EQ(effect_hit_by_players_box(&e, 0, 9), 4);  // no hurt slot 9
    EXPECT_EQ(effect_hit_by_players_box(&e, 0, 2), 4);  // slot 2 is empty (width 0): no box
    e.sub_kind = 11;                                    // no counter
    EXPECT_EQ(effect_hit_by_players_box(&e, 0, 1), 0);
    EXPECT_EQ(effect_hit_by_players(&e, 0), 0);
    e.sub_kind = 7;  // a counter but no box
    EXPECT_EQ(effect_hit_by_players_box(&e, 0, 1), 0);
    gs().player_work[0].char_id = 25;  // no fallen box
    gs().player_work[0].R_No[1] = 1;
    gs().player_work[0].R_No[2] = 20;
    EXPECT_EQ(effect_hit_by_player(&e, 0), 0);
    e.end_req = 1;
    EXPECT_FALSE(effect_end_requested(&e));
    gs().scenery_end_on = 1;
    EXPECT_TRUE(effect_end_requested(&e));
}

// A piece of scenery counts a fighter's fallen body only while the fighter is in one of the
// knock-down and blow-away reactions; standing, walking or a plain flinch over the same spot
// does not count. Both fighters lying on it in one frame raise the count by two.
TEST_F(SceneryTest, FallenContactCountsOnlyKnockDownReactions) {
    ObjWork e{};
    e.sub_kind = 1;  // box 31, 95, 24, 15: x 531..626
    e.x = 500 << 16;
    e.y = 70 << 16;
    e.facing = 1;
    // Character 0's fallen box -11, 56, 33, 38 at x 540: 529..585, overlapping in x; in height
    // 10 - 70 - 24 + 33 + 38 + 40 = 27, inside 15 + 38.
    for (uint32_t p = 0; p < 2; ++p) {
        PlayerWork& pw = gs().player_work[p];
        pw.char_id = 0;
        pw.x = 540 << 16;
        pw.y = 10 << 16;
        pw.facing = 1;
        pw.R_No[1] = 0;
        pw.R_No[2] = 1;
    }
    struct Case {
        int16_t category, action;
        int32_t counts;
    };
    const Case cases[] = {{0, 1, 0},  {0, 3, 0},  {0, 9, 0},  {1, 13, 0}, {1, 14, 1},
                          {1, 18, 1}, {1, 23, 1}, {1, 24, 0}, {3, 14, 0}, {4, 20, 0}};
    for (const Case& c : cases) {
        gs().player_work[0].R_No[1] = c.category;
        gs().player_work[0].R_No[2] = c.action;
        EXPECT_EQ(effect_hit_by_player(&e, 0), c.counts) << c.category << " " << c.action;
        EXPECT_EQ(effect_hit_by_player(&e, 1), 0) << "2P stands";
    }
    effect_hit_counts_clear();
    gs().player_work[0].R_No[1] = 0;
    gs().player_work[0].R_No[2] = 3;
    EXPECT_EQ(effect_hit_by_players(&e, 0), 0) << "both fighters on their feet";
    for (PlayerWork& pw : gs().player_work) {
        pw.R_No[1] = 1;
        pw.R_No[2] = 20;
    }
    EXPECT_EQ(effect_hit_by_players(&e, 0), 2);
    EXPECT_EQ(effect_hit_by_players(&e, 0), 4);
    gs().player_work[1].x = 700 << 16;  // 2P's body 689..745: clear of the piece
    EXPECT_EQ(effect_hit_by_players(&e, 0), 5);
    for (PlayerWork& pw : gs().player_work) pw = PlayerWork{};
}

// Any quake above 0 starts a hop of the second kind at the hop speeds of its kind and strength;
// landing below its base it flies back home within 12 frames, falling at 0.125 (strength 0-1),
// 0.25 (2-3) or 0.3125 (4-7) pixels a frame per frame, and is put exactly home.
TEST_F(SceneryTest, SecondKindHopsByStrengthAndFliesHomeInTwelveFrames) {
    struct Case {
        uint8_t quake;
        int32_t vx, vy, back_fall;
    };
    // Piece 1: kind 1 at (224, 43).
    const Case cases[] = {{1, 6144, 57344, -0x2000},   {4, 6144, 65536, -0x2000},
                          {6, 5120, 114688, -0x4000},  {10, 5120, 147456, -0x4000},
                          {11, 4096, 196608, -0x5000}, {20, 5120, 524288, -0x5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.quake));
        ObjWork* e = lonePiece(0x18, 1);
        gs().bg_quake_y = c.quake;
        run(4);
        gs().bg_quake_y = 0;
        ASSERT_EQ(e->R_No[1], 1);
        EXPECT_EQ(std::abs(e->vx), c.vx);
        EXPECT_EQ(e->vy, c.vy);
        EXPECT_EQ(e->ay, -0x6000);
        uint32_t n = 0;
        while (e->R_No[1] == 1 && n < 300) {
            run(4);
            ++n;
        }
        ASSERT_EQ(e->R_No[1], 2);
        EXPECT_EQ(e->ay, c.back_fall);
        n = 0;
        while (e->R_No[1] == 2 && n < 100) {
            run(4);
            ++n;
            if (n == 11) {
                EXPECT_GT(e->y, 43 << 16);  // still coming down on the last frame but one
            }
        }
        EXPECT_EQ(n, 12u);
        EXPECT_EQ(e->R_No[1], 0);
        EXPECT_EQ(e->x, 224 << 16);
        EXPECT_EQ(e->y, 43 << 16);
    }
}

// Behaviour 2 rises, on a quake above 3, from y 272 at the x the random value picks, at 6.5 pixels
// a frame slowing by 0.375: y 27.625 after 23 frames, below 17 after 24, where it stops at 16.
TEST_F(SceneryTest, RisingQuakeObjectStartsAtItsXAndStopsAt16) {
    struct Case {
        uint8_t r;
        int16_t x;
    };
    const Case cases[] = {{0, 288}, {2, 320}, {6, 344}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.r));
        effect_pool_init();
        effect_5e_spawn_stage_object(3);
        run(4);
        ObjWork* e = records(4, 0x5e)[0];
        EXPECT_EQ(e->disp_mode, 0);
        gs().bg_quake_y = 4;
        nextRandom64(c.r);
        run(4);
        gs().bg_quake_y = 0;
        EXPECT_EQ(e->disp_mode, 1);
        EXPECT_EQ(e->x, c.x << 16);
        EXPECT_EQ(e->y, 272 << 16);
        uint32_t n = 0;
        while (e->R_No[2] == 3 && n < 100) {
            run(4);
            ++n;
        }
        EXPECT_EQ(n, 24u);
        EXPECT_EQ(e->y, 16 << 16);
        EXPECT_EQ(e->anim_col, 3);
    }
}

// Behaviour 1 moves off at the end of its reaction only from x 452 on.
TEST_F(SceneryTest, QuakeObjectMovesOffOnlyFromX452) {
    for (int16_t x : {451, 452}) {
        SCOPED_TRACE(x);
        effect_pool_init();
        effect_5e_spawn_stage_object(1);
        run(4);
        ObjWork* e = records(4, 0x5e)[0];
        e->x = x << 16;
        gs().bg_quake_y = 4;
        run(4);
        gs().bg_quake_y = 0;
        ASSERT_EQ(e->anim_col, 53);
        uint32_t n = 0;
        while (e->anim_col == 53 && n < 300) {
            run(4);
            ++n;
        }
        EXPECT_EQ(e->anim_col, x >= 452 ? 47 : 23);
        EXPECT_EQ(e->vx, x >= 452 ? 0x8000 : 0);
    }
}

// A quake above 23 is a big one: a random value of 7 then also brings three objects of row 4.
// A value the skip table marks (1) shows the object for an 8-frame wait instead of a rise.
TEST_F(SceneryTest, RisingQuakeObjectSkipsAndBringsMoreOnABigQuake) {
    struct Case {
        uint8_t quake, r;
        size_t objects;
        int16_t phase;
    };
    const Case cases[] = {{23, 7, 1, 3}, {24, 7, 4, 3}, {10, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.quake) << " r " << int(c.r));
        effect_pool_init();
        effect_5e_spawn_stage_object(3);
        run(4);
        ObjWork* e = records(4, 0x5e)[0];
        gs().bg_quake_y = c.quake;
        nextRandom64(c.r);
        run(4);
        gs().bg_quake_y = 0;
        EXPECT_EQ(records(4, 0x5e).size(), c.objects);
        EXPECT_EQ(e->R_No[2], c.phase);
        if (c.phase != 1) continue;
        EXPECT_EQ(e->disp_mode, 1);
        run(4, 7);
        EXPECT_EQ(e->R_No[2], 1);
        run(4);
        EXPECT_EQ(e->R_No[2], 0);
    }
}

// The blinking sign's controller shows itself when its wait has counted down to 0.
TEST_F(SceneryTest, BlinkingSignWaitsItsCountedFrames) {
    effect_35_spawn();
    ObjWork* c = records(4, 0x35)[0];
    c->work[6] = 5;
    gs().scenery_hold = 1;
    run(4, 4);
    EXPECT_EQ(c->disp_mode, 0);
    run(4);
    EXPECT_EQ(c->disp_mode, 1);
}

// The bobbing object holds 300 frames low, rises at 0.25 a frame to above y 97, and holds 480
// frames there before it sinks again.
TEST_F(SceneryTest, BobbingObjectHoldsItsTwoWaits) {
    effect_37_spawn();
    ObjWork* e = records(4, 0x37)[0];
    run(4);
    uint32_t n = 0;
    while (e->R_No[0] != 3 && n < 1000) {
        run(4);
        ++n;
    }
    ASSERT_EQ(e->R_No[0], 3);
    const int32_t low = e->y;
    n = 0;
    while (e->R_No[0] == 3 && n < 1000) {
        run(4);
        ++n;
    }
    ASSERT_EQ(e->R_No[0], 4);
    EXPECT_LT(px(e->y), 97);
    EXPECT_EQ(low - e->y, int32_t(n) * 0x4000);
    n = 0;
    while (e->R_No[0] == 4 && n < 1000) {
        run(4);
        ++n;
    }
    EXPECT_EQ(n, 480u);
    EXPECT_EQ(e->R_No[0], 1);
}

// The onlookers pick their jump row by their place against the fighters' mean x: more than 64
// right of it row 2 (column 13), more than 64 left row 1 (column 18), else row 0 (column 8). The
// jump moves them in 28 frames by the row's (dx, dy).
TEST_F(SceneryTest, OnlookerRowsSwitchPastSixtyFourPixels) {
    struct Case {
        int32_t mean;
        int16_t column, dx;
    };
    // Onlooker 0 stands at (416, 71).
    const Case cases[] = {{352, 8, 0}, {351, 13, 16}, {480, 8, 0}, {481, 18, -16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mean);
        gs().player_work[0].x = gs().player_work[1].x = c.mean << 16;
        ObjWork* e = lonePiece(0x4e, 0);
        gs().bg_quake_y = 4;
        run(4);
        gs().bg_quake_y = 0;
        EXPECT_EQ(e->anim_col, c.column);
        uint32_t n = 0;
        while (e->R_No[1] == 1 && n < 300) {
            run(4);
            ++n;
        }
        ASSERT_EQ(e->R_No[1], 2);
        n = 0;
        while (e->R_No[1] == 2 && n < 100) {
            run(4);
            ++n;
        }
        EXPECT_EQ(n, 28u);
        EXPECT_EQ(px(e->x), 416 + c.dx);
        EXPECT_EQ(px(e->y), 71 + 64);
    }
}

// The animal that fled waits until the view is more than 720 across.
TEST_F(SceneryTest, FledAnimalWaitsForTheViewPast720) {
    effect_55_spawn();
    run(4);
    ObjWork* e = records(4, 0x55)[0];
    gs().bg_quake_y = 6;
    run(4);
    gs().bg_quake_y = 0;
    uint32_t n = 0;
    while (e->R_No[1] == 20 && n < 300) {
        run(4);
        ++n;
    }
    ASSERT_EQ(e->R_No[1], 21);
    gs().bg_layer_set[1].scroll_x = 720 << 16;
    run(4, 3);
    EXPECT_EQ(e->R_No[1], 21);
    gs().bg_layer_set[1].scroll_x = 721 << 16;
    run(4);
    EXPECT_EQ(e->R_No[1], 0);
}


// The six sprites and the onlooker do not heed the scenery hold: they animate and turn through it.
TEST_F(SceneryTest, SpritesAndOnlookerRunThroughTheSceneryHold) {
    effect_d6_spawn();
    ObjWork* sprite = records(3, 0xd6)[0];
    gs().side_char[0] = 3;
    gs().player_work[0].x = 100 << 16;
    effect_d4_spawn();
    ObjWork* onlooker = records(3, 0xd4)[0];
    run(3, 2);
    gs().scenery_hold = 1;
    const int16_t wait = sprite->frame.anim_wait_b;
    run(3);
    EXPECT_EQ(sprite->frame.anim_wait_b, wait - 1);
    gs().player_work[0].x = 400 << 16;
    run(3);
    EXPECT_EQ(onlooker->work2[0], 3);
    gs().scenery_hold = 0;
}

// Each piece reads its own counter: the toppling piece sub-kind 1's, the breakable one sub-kind 3's.
TEST_F(SceneryTest, EachPieceStartsFromItsOwnTouchCounter) {
    struct Case {
        uint8_t count1, count3;
        int16_t b8_step, c4_step, c4_column;
    };
    const Case cases[] = {{1, 0, 2, 1, 4}, {0, 1, 1, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.count1) << " " << int(c.count3));
        effect_pool_init();
        gs().effect_touch_count[1] = c.count1;
        gs().effect_touch_count[3] = c.count3;
        effect_b8_spawn();
        run(4);
        EXPECT_EQ(records(4, 0xb8)[0]->R_No[0], c.b8_step);
        EXPECT_EQ(records(4, 0xc4)[0]->R_No[0], c.c4_step);
        EXPECT_EQ(records(4, 0xc4)[0]->anim_col, c.c4_column);
    }
    effect_hit_counts_clear();
}

// A flapping bird leaves the stage leftward at x <= 192 - 192 - 24 (rightward only past
// 832 + 192 + 24) and glides once its speed is down to 3 pixels a frame; a gliding bird perches
// once its speed reaches 0.
TEST_F(SceneryTest, BirdPhasesChangeAtTheirLimits) {
    struct Case {
        int16_t behaviour, phase;
        int16_t x;
        int32_t vx;
        int16_t next;
    };
    const Case cases[] = {
        {3, 2, -24, 0, 2 + 99},      {3, 2, -23, -0x40000, 2},  {2, 2, 1048, 0x40000, 2},
        {2, 2, 1049, 0x40000, 2 + 99}, {2, 2, 512, 0x30000, 3},   {2, 2, 512, 0x30001, 2},
        {3, 2, 512, -0x30000, 3},    {3, 3, 512, 0, 4},         {2, 3, 512, 0, 4},
        {3, 3, 512, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.behaviour << " " << c.phase << " x " << c.x);
        effect_pool_init();
        effect_c6_spawn();
        run(4);
        ObjWork* e = records(4, 0xc6)[1];
        effect_free(records(4, 0xc6)[0]);
        e->R_No[1] = c.behaviour;
        e->R_No[2] = c.phase;
        e->x = (c.x << 16) - c.vx;  // the move lands it on x
        e->y = 120 << 16;
        e->vx = c.vx;
        e->vy = e->ax = e->ay = 0;
        run(4);
        EXPECT_EQ(e->R_No[2], c.next);
        EXPECT_EQ(e->x, c.x << 16);
    }
}

// The glides in: from the right at (-207967, -6990)/65536 pixels a frame for 150 frames, toward
// the right at (222458, -10194)/65536 for 180 frames.
TEST_F(SceneryTest, BirdGlidesInAtTheirSpeedsForTheirFrames) {
    struct Case {
        uint32_t bird;
        int32_t vx, vy;
        uint32_t frames;
    };
    const Case cases[] = {{1, -207967, -6990, 150}, {0, 222458, -10194, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bird);
        effect_pool_init();
        effect_c6_spawn();
        run(4);
        ObjWork* e = records(4, 0xc6)[c.bird];
        effect_free(records(4, 0xc6)[1 - c.bird]);
        const int16_t behaviour = e->R_No[1];
        uint32_t n = 0;
        while (e->R_No[2] != 2 && n < 400) {
            run(4);
            ++n;
        }
        ASSERT_EQ(e->R_No[2], 2);
        EXPECT_EQ(e->vx, c.vx);
        EXPECT_EQ(e->vy, c.vy);
        n = 0;
        while (e->R_No[1] == behaviour && n < 400) {
            run(4);
            ++n;
        }
        EXPECT_EQ(n, c.frames);
    }
}

// Taking off to the left faces 1, to the right faces 0.
TEST_F(SceneryTest, BirdTakingOffFacesItsWay) {
    for (int16_t behaviour : {1, 5}) {
        SCOPED_TRACE(behaviour);
        effect_pool_init();
        effect_c6_spawn();
        run(4);
        ObjWork* e = records(4, 0xc6)[1];
        e->R_No[1] = behaviour;
        e->R_No[2] = 0;
        e->facing = behaviour == 1 ? 0 : 1;
        run(4);
        EXPECT_EQ(e->facing, behaviour == 1 ? 1 : 0);
        EXPECT_EQ(e->R_No[2], 10);
    }
}

// The side 1 onlooker's poses by its fighter's 64-pixel column: 0 up to column 11, then 1, 2, 3, 3.
TEST_F(SceneryTest, SideOneOnlookerPosesByColumn) {
    gs().side_char[1] = 3;
    effect_d4_spawn();
    ObjWork* e = records(3, 0xd4)[0];
    run(3);
    const int16_t poses[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3};
    for (int16_t column : {11, 12, 13, 14, 15, 0}) {
        SCOPED_TRACE(column);
        gs().player_work[1].x = (column * 64 + 10) << 16;
        run(3);
        EXPECT_EQ(e->work2[0], poses[column]);
    }
}

}  // namespace
