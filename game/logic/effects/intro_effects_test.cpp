// The round-start intros' effects run frame by frame: the car and the motorbike drive in from
// their side, raise the arrival and the cue bytes, stop on frozen frames and leave the way they
// came; their followers; the prop that follows its fighter's intro and flies off; bystanders,
// the companion's cue word, the rush figures; the edge creature, the side animal, the runners,
// the one-shot pieces; and the move props, whose sub-kinds and routine numbers are bounded.
#include "game/logic/effects/intro_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/effects/intro_extras.h"
#include "game/logic/effects/move_props.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/intro_seq.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using namespace effect_test;

constexpr int16_t kCentre = 512;

class IntroFx : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p = PlayerWork{};
            p.number = int16_t(s);
            p.kind = kKindPlayer;
            p.base_attr = uint16_t(0x2000 + 0x10 * s);
            p.def_prio = 40;
            p.bg_layer = 2;
            p.facing = s ? 0 : 1;
            p.x = (kCentre + (s ? 88 : -88)) << 16;
        }
        mHalf = gs().bg_half_width;
        mRandom[0] = gs().random_index_64;
        mRandom[1] = gs().random_index_128;
        mRandom[2] = gs().random_index_64b;
        gs().bg_half_width = 192;
        std::memcpy(&mLayer, &gs().bg_layer_set[1], sizeof mLayer);
        gs().bg_layer_set[1].scroll_x = gs().bg_layer_set[1].cam_x = gs().bg_layer_set[1].pos_x =
            kCentre << 16;
        gs().bg_layer_set[1].start_x = kCentre;
        intro_reset();
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().game_on = 0;
    }
    void TearDown() override {
        effect_free_all();
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        gs().bg_half_width = mHalf;
        gs().random_index_64 = mRandom[0];
        gs().random_index_128 = mRandom[1];
        gs().random_index_64b = mRandom[2];
        std::memcpy(&gs().bg_layer_set[1], &mLayer, sizeof mLayer);
        intro_reset();
        EffectTest::TearDown();
    }
    static std::vector<uint16_t> soundOf(uint16_t code) {
        drainSounds();
        sound_play(code);
        return drainSounds();
    }
    int16_t mHalf = 0;
    uint16_t mRandom[3] = {};
    BgLayer mLayer{};
};

// ---- Vehicles ----------------------------------------------------------------------------------

TEST_F(IntroFx, TheCarDrivesInFromItsSideStopsAndLeavesTheWayItCame) {
    struct Case {
        const char* name;
        int16_t fighter, left_side;
        int16_t start, goal;
        uint8_t facing;
    };
    const Case cases[] = {
        {"fighter 1 with left side 1", 1, 1, kCentre - 320, kCentre - 192, 1},
        {"fighter 0 with left side 1", 0, 1, kCentre + 320, kCentre + 192, 0},
        {"fighter 0 with left side 0", 0, 0, kCentre - 320, kCentre - 192, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> engine = soundOf(uint16_t(308 + 768 * c.fighter));
        ASSERT_EQ(effect_7d_spawn(&gs().player_work[c.fighter], c.left_side), 0);
        auto cars = records(3, 0x7d);
        ASSERT_EQ(cars.size(), 1u);
        ASSERT_EQ(records(3, 0x7e).size(), 1u);
        ObjWork* car = cars[0];
        EXPECT_EQ(car->x >> 16, c.start);
        EXPECT_EQ(car->facing, c.facing);
        EXPECT_EQ(car->prio, 57);
        EXPECT_EQ(car->base_attr, gs().player_work[c.fighter].base_attr + 6);
        FrameShot first = step(3);
        EXPECT_TRUE(drawsOf(first, 0x7d).empty());  // not drawn on its first frame
        EXPECT_EQ(first.sounds, engine);
        uint32_t n = 0;
        for (; n < 60 && !gs().intro_arrived[c.fighter]; ++n) step(3);
        EXPECT_EQ(n, 40u);
        EXPECT_EQ(car->x >> 16, c.goal);
        EXPECT_EQ(gs().intro_cue[c.fighter], 0);
        for (n = 0; n < 80 && !gs().intro_cue[c.fighter]; ++n) step(3);
        EXPECT_EQ(gs().intro_cue[c.fighter], 1);
        const int32_t stopped = car->x;
        int32_t last = stopped;
        for (n = 0; n < 200 && !records(3, 0x7d).empty(); ++n) {
            last = car->x;
            step(3);
        }
        EXPECT_TRUE(records(3, 0x7d).empty());
        EXPECT_TRUE(records(3, 0x7e).empty());
        EXPECT_EQ(gs().intro_cue[c.fighter], 0);
        EXPECT_NE(last, stopped);
        EXPECT_EQ(last < stopped, c.facing == 1);  // back the way it came
        intro_reset();
    }
}

TEST_F(IntroFx, AFrozenFrameStopsTheCarButStillDrawsIt) {
    ASSERT_EQ(effect_7d_spawn(&gs().player_work[0], 0), 0);
    gs().play_stop = 1;
    FrameShot f = step(3);
    EXPECT_TRUE(f.sounds.empty());  // no start on a frozen frame
    EXPECT_EQ(records(3, 0x7d)[0]->R_No[0], 0);
    gs().play_stop = 0;
    step(3);
    step(3);
    ObjWork* car = records(3, 0x7d)[0];
    const int32_t x = car->x;
    const int16_t count = car->work[4];
    gs().play_stop = 1;
    f = step(3);
    EXPECT_EQ(car->x, x);
    EXPECT_EQ(car->work[4], count);
    EXPECT_EQ(drawsOf(f, 0x7d).size(), 1u);
    gs().play_stop = 0;
}

TEST_F(IntroFx, TheFollowersLeavingColumnDependsOnTheOpponent) {
    for (int16_t opp : {int16_t(16), int16_t(3)}) {
        SCOPED_TRACE(opp);
        gs().player_work[1].char_id = opp;
        ASSERT_EQ(effect_7d_spawn(&gs().player_work[0], 0), 0);
        ObjWork* follower = records(3, 0x7e)[0];
        ObjWork* car = records(3, 0x7d)[0];
        for (uint32_t n = 0; n < 60 && follower->R_No[0] < 2; ++n) {
            step(3);
            EXPECT_EQ(follower->x, car->x);
        }
        EXPECT_EQ(follower->anim_col, opp == 16 ? 19 : 11);
        effect_free_all();
        intro_reset();
    }
}

TEST_F(IntroFx, TheMotorbikeAndItsPartComeFromTheFightersSide) {
    ASSERT_EQ(effect_e1_spawn(&gs().player_work[1]), 0);
    ObjWork* bike = records(3, 0xe1)[0];
    ObjWork* part = records(3, 0xe2)[0];
    EXPECT_EQ(bike->x >> 16, kCentre + 320);
    EXPECT_EQ(bike->facing, 0);
    EXPECT_EQ(bike->base_attr, gs().player_work[1].base_attr + 4);
    EXPECT_EQ(part->prio, bike->def_prio - 1);
    for (uint32_t n = 0; n < 45 && !gs().intro_arrived[1]; ++n) step(3);
    EXPECT_EQ(gs().intro_arrived[1], 1);
    EXPECT_EQ(bike->x >> 16, kCentre + 168);
    for (uint32_t n = 0; n < 300 && !records(3, 0xe1).empty(); ++n) step(3);
    EXPECT_TRUE(records(3, 0xe1).empty());
    EXPECT_TRUE(records(3, 0xe2).empty());
}

// ---- The prop ----------------------------------------------------------------------------------

TEST_F(IntroFx, ThePropFollowsItsFightersStepsAndFliesOffAtTheThird) {
    PlayerWork& f = gs().player_work[0];
    f.anim_entry = 6;
    f.anim_pos = 12;
    f.R_No[3] = 0;
    ASSERT_EQ(effect_80_spawn(&f), 0);
    ObjWork* prop = records(2, 0x80)[0];
    EXPECT_EQ(prop->x >> 16, kCentre - 88);
    step(2);  // shown, not drawn
    step(2);
    const int16_t shown = prop->anim_pos;
    f.R_No[3] = 1;  // waiting: the frame stays
    f.anim_pos = 30;
    step(2);
    EXPECT_EQ(prop->anim_pos, shown);
    f.R_No[3] = 2;
    step(2);
    EXPECT_NE(prop->anim_pos, shown);
    f.R_No[3] = 3;
    step(2);
    step(2);
    EXPECT_EQ(prop->y >> 16, 137);
    EXPECT_EQ(prop->x >> 16, kCentre - 88 - 61);
    EXPECT_LT(prop->vx, 0);
    uint32_t n = 0;
    for (; n < 200 && !records(2, 0x80).empty(); ++n) step(2);
    EXPECT_TRUE(records(2, 0x80).empty());
    EXPECT_GT(n, 10u);
}

// ---- Bystanders, the companion and the rush figures ---------------------------------------------

TEST_F(IntroFx, BystandersCrossAndLeaveTheView) {
    for (int16_t v = 0; v <= 6; ++v) {
        SCOPED_TRACE(v);
        ASSERT_EQ(effect_dc_spawn(1, v), 0);
        ObjWork* b = records(4, 0xdc)[0];
        bool drawn_at_zero = false, drawn = false;
        uint32_t n = 0;
        for (; n < 900 && !records(4, 0xdc).empty(); ++n) {
            const FrameShot f = step(4);
            if (!drawsOf(f, 0xdc).empty()) {
                drawn = true;
                drawn_at_zero |= (b->x >> 16) == 0;
            }
        }
        EXPECT_TRUE(records(4, 0xdc).empty()) << "variant " << v;
        EXPECT_TRUE(drawn);
        EXPECT_FALSE(drawn_at_zero);
    }
}

TEST_F(IntroFx, TheCompanionWaitsForItsOwnersCueWordThenTurnsAndLeaves) {
    PlayerWork& owner = gs().player_work[1];
    owner.anim_book.anim_var[0] = 0;
    ASSERT_EQ(effect_dd_spawn(&owner), 0);
    ObjWork* c = records(4, 0xdd)[0];
    EXPECT_EQ(c->x >> 16, kCentre + 88 + 64);
    EXPECT_EQ(c->work[5], kCentre + 192 + 32);  // beyond the edge it faces away from
    for (int i = 0; i < 120; ++i) step(4);
    EXPECT_EQ(records(4, 0xdd).size(), 1u);  // no cue, it stays
    EXPECT_EQ(c->x >> 16, kCentre + 88 + 64);
    owner.anim_book.anim_var[0] = 1;
    uint32_t n = 0;
    for (; n < 200 && owner.anim_book.anim_var[0] != 2; ++n) step(4);
    EXPECT_EQ(owner.anim_book.anim_var[0], 2);
    for (n = 0; n < 200 && !records(4, 0xdd).empty(); ++n) step(4);
    EXPECT_TRUE(records(4, 0xdd).empty());
}

TEST_F(IntroFx, RushFiguresStandAroundTheOpponentThenJumpAway) {
    ASSERT_EQ(effect_e3_spawn(&gs().player_work[0]), 0);
    const auto figures = records(3, 0xe3);
    ASSERT_EQ(figures.size(), 6u);
    step(3);
    const PlayerWork& opp = gs().player_work[1];
    for (const ObjWork* f : figures) {
        const IntroRushRow& row = intro_rush_row[f->sub_kind];
        EXPECT_EQ(f->x, opp.x + (row.x << 16));  // the opponent faces 0
        EXPECT_EQ(f->prio, opp.def_prio + row.prio);
    }
    for (uint32_t n = 0; n < 400 && !records(3, 0xe3).empty(); ++n) step(3);
    EXPECT_TRUE(records(3, 0xe3).empty());
}

TEST_F(IntroFx, RushFiguresStopWhenThePoolRunsOut) {
    while (effect_alloc(3) >= 0) {
    }
    EXPECT_EQ(effect_e3_spawn(&gs().player_work[0]), -1);
    EXPECT_EQ(effect_7d_spawn(&gs().player_work[0], 0), -1);
    EXPECT_EQ(effect_dc_spawn(0, 1), -1);
    EXPECT_EQ(effect_09_spawn(&gs().player_work[0], 5), -1);
}

// ---- Companion pieces --------------------------------------------------------------------------

TEST_F(IntroFx, TheEdgeCreatureStaysUntilItsOwnerComesNear) {
    PlayerWork& owner = gs().player_work[0];
    ASSERT_EQ(effect_2e_spawn(&owner), 0);
    ObjWork* c = records(4, 0x2e)[0];
    EXPECT_EQ(c->x >> 16, kCentre - 112);
    owner.x = (kCentre + 100) << 16;  // far from the edge
    for (int i = 0; i < 200; ++i) step(4);
    EXPECT_EQ(c->R_No[1], 0);
    EXPECT_EQ(c->x >> 16, kCentre - 112);
    owner.x = c->x + (20 << 16);
    uint32_t n = 0;
    for (; n < 400 && !records(4, 0x2e).empty(); ++n) step(4);
    EXPECT_TRUE(records(4, 0x2e).empty());
}

TEST_F(IntroFx, TheSideAnimalLeavesOnTheFirstRunningFrameOfItsFightersAction) {
    PlayerWork& owner = gs().player_work[1];
    owner.R_No[2] = 0;
    ASSERT_EQ(effect_61_spawn(&owner), 0);
    ObjWork* a = records(3, 0x61)[0];
    EXPECT_EQ(a->x >> 16, kCentre + 88 - 108);
    for (int i = 0; i < 30; ++i) step(3);
    EXPECT_EQ(a->R_No[0], 1);
    owner.R_No[2] = 1;
    owner.R_No[3] = 0;
    step(3);
    EXPECT_EQ(a->R_No[0], 2);
    step(3);
    EXPECT_EQ(a->R_No[0], 3);
    EXPECT_LT(a->vx, 0);  // the second player's animal flies left
    for (uint32_t n = 0; n < 40 && !records(3, 0x61).empty(); ++n) step(3);
    EXPECT_TRUE(records(3, 0x61).empty());
}

TEST_F(IntroFx, ARunnerThatArrivesEarlyStillWaitsTheFullMove) {
    PlayerWork& owner = gs().player_work[0];
    owner.facing = 0;
    ASSERT_EQ(effect_52_spawn(&owner), 0);
    ObjWork* r = records(4, 0x52)[0];
    owner.anim_book.anim_var[1] = 0;
    uint32_t n = 0;
    for (; n < 100 && owner.anim_book.anim_var[1] != 9; ++n) step(4);
    EXPECT_EQ(owner.anim_book.anim_var[1], 9);
    EXPECT_GE(n, 50u);
    EXPECT_EQ(r->anim_col, 42);
}

TEST_F(IntroFx, ScriptedPiecesTakeOnlyTheirRows) {
    EXPECT_EQ(effect_56_spawn(int16_t(kIntroPieceRows)), -1);
    EXPECT_EQ(effect_56_spawn(-1), -1);
    EXPECT_TRUE(records(4, 0x56).empty());
    ASSERT_EQ(effect_56_spawn(0), 0);
    gs().player_work[0].disp_x = 400;
    gs().player_work[1].disp_x = 600;
    gs().player_work[1].disp_y = 8;
    step(4);
    ObjWork* p = records(4, 0x56)[0];
    EXPECT_EQ(p->x >> 16, 500);
    EXPECT_EQ(p->y >> 16, 100);
    for (uint32_t n = 0; n < 200 && !records(4, 0x56).empty(); ++n) step(4);
    EXPECT_TRUE(records(4, 0x56).empty());
}

TEST_F(IntroFx, AOneShotAnimationEndsOnItsEndOrOnTheBattleEnd) {
    for (bool battle_end : {false, true}) {
        ASSERT_EQ(effect_60_spawn(&gs().player_work[0], 20, 1), 0);
        ObjWork* o = records(3, 0x60)[0];
        EXPECT_EQ(o->side, 0);
        step(3);
        gs().battle_fx_end = battle_end;
        uint32_t n = 0;
        for (; n < 200 && !records(3, 0x60).empty(); ++n) step(3);
        gs().battle_fx_end = 0;
        EXPECT_TRUE(records(3, 0x60).empty());
        EXPECT_EQ(n <= 3, battle_end);
    }
}

// ---- Move props --------------------------------------------------------------------------------

TEST_F(IntroFx, PropsAreMadeOnlyFromTheirRowsAndWhenWanted) {
    PlayerWork& owner = gs().player_work[0];
    EXPECT_EQ(effect_09_spawn(&owner, int16_t(kPropRows)), -1);
    EXPECT_EQ(effect_09_spawn(&owner, -2), -1);
    EXPECT_EQ(stage_prop_spawn(&owner, int16_t(kStagePropRows)), -1);
    const uint8_t stage = gs().stage_no;
    gs().stage_no = 10;
    EXPECT_EQ(effect_09_spawn(&owner, 31), 0);
    gs().stage_no = stage;
    gs().stop_frames_wait = 1;
    EXPECT_EQ(effect_09_spawn(&owner, 35), 0);
    gs().stop_frames_wait = 0;
    EXPECT_TRUE(records(4, 0x09).empty());
    ASSERT_EQ(effect_09_spawn(&owner, 7), 0);
    ObjWork* p = records(4, 0x09)[0];
    EXPECT_EQ(p->R_No[0], 0);                  // row 7: routine 0
    EXPECT_EQ(p->x >> 16, kCentre - 88 + 38);  // the owner's facing byte is set: minus dx
    EXPECT_EQ(p->y >> 16, 84);
    EXPECT_EQ(p->prio, owner.def_prio - 2);
    ASSERT_EQ(stage_prop_spawn(&owner, 1), 0);
    EXPECT_EQ(records(4, 0x09)[1]->x >> 16, 528);
}

// Props that start lowered by the stage's vertical display offset take the offset the stage
// set-up wrote (40 on most stages, 48 on stage 4), on their first step and only then.
TEST_F(IntroFx, LoweredPropsTakeTheStagesDisplayOffset) {
    struct Case {
        int16_t row;     // prop row
        int16_t offset;  // the stage's vertical display offset
        int16_t y;       // y after the first step: the row's dy + the offset
        int16_t dx;      // x moved by the first step
    };
    const Case cases[] = {
        {20, 40, 62 + 40, 0},  // held until the owner's cue
        {20, 48, 62 + 48, 0},
        {22, 40, 0 + 40, 2},   // screen piece: also 2 pixels on
        {10, 40, 0 + 40, 6},   // still piece: back 6 for a set facing byte
    };
    const int16_t saved = gs().stage_disp_offset_y;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.row);
        gs().stage_disp_offset_y = t.offset;
        PlayerWork& owner = gs().player_work[0];
        ASSERT_EQ(effect_09_spawn(&owner, t.row), 0);
        ObjWork* p = records(4, 0x09).back();
        const int32_t x0 = p->x >> 16;
        EXPECT_EQ(p->y >> 16, t.row == 20 ? 62 : 0);
        step(4);
        EXPECT_EQ(p->y >> 16, t.y);
        EXPECT_EQ(std::abs(int32_t(p->x >> 16) - x0), t.dx);
        step(4);
        EXPECT_EQ(p->y >> 16, t.y);  // once only
        effect_free_all();
    }
    gs().stage_disp_offset_y = saved;
}

TEST_F(IntroFx, ARoutineZeroPropEndsOnTheFirstFrameCodeItMeets) {
    ASSERT_EQ(effect_09_spawn(&gs().player_work[0], 7), 0);
    ObjWork* p = records(4, 0x09)[0];
    uint32_t n = 0;
    for (; n < 100 && !records(4, 0x09).empty(); ++n) step(4);
    EXPECT_TRUE(records(4, 0x09).empty());
    EXPECT_LT(n, 20u);  // the first cue (frame two) ends it
    (void)p;
}

TEST_F(IntroFx, AComputerSidesBallIsNotSteered) {
    for (bool human : {false, true}) {
        SCOPED_TRACE(human);
        gs().player_work[0].human = human;
        gs().player_input_word[0] = 0x4000 | 1;  // path 0, lever up held
        ASSERT_EQ(effect_09_spawn(&gs().player_work[0], 1), 0);
        ObjWork* b = records(4, 0x09)[0];
        step(4);
        const int32_t ay = b->ay;
        for (int i = 0; i < 3; ++i) step(4);
        EXPECT_EQ(b->ay != ay, human);
        gs().player_input_word[0] = 0;
        effect_free_all();
    }
}

// The ball (x offset -16, width 32, y offset -11, height 22) meets the opponent only through the
// opponent's current hurt boxes: standing on the ball's spot with no box is no touch.
TEST_F(IntroFx, TheBallTouchesTheOpponentsHurtBoxes) {
    for (bool boxed : {false, true}) {
        SCOPED_TRACE(boxed);
        gs().player_contact[1] = PlayerContact{};
        if (boxed) {
            const int16_t box[4] = {-30, 60, -40, 80};
            std::memcpy(gs().player_contact[1].hurt_box[1], box, sizeof box);
        }
        gs().player_input_word[0] = 0x4000;  // path 0
        ASSERT_EQ(effect_09_spawn(&gs().player_work[0], 1), 0);
        ObjWork* b = records(4, 0x09)[0];
        step(4);
        for (int i = 0; i < 3 && b->R_No[1] != 2; ++i) {
            gs().player_work[1].x = b->x;
            gs().player_work[1].y = b->y;
            step(4);
        }
        EXPECT_EQ(gs().prop_ball_result[0], boxed ? 2 : 0);
        if (boxed) {
            EXPECT_EQ(b->vx, 4 << 16);  // 4 pixels away from the opponent
            EXPECT_EQ(b->vy, 6 << 16);
            EXPECT_EQ(b->ay, -0x8000);
        }
        gs().player_input_word[0] = 0;
        gs().player_contact[1] = PlayerContact{};
        effect_free_all();
    }
}

// Routine 19 loads its rows at each landing on y 63: x speeds 3, 2 and 1.5 pixels, y
// acceleration -0.375; the third landing ends it.
TEST_F(IntroFx, TheBouncingBallTakesItsThreeRowsAtItsLandings) {
    ASSERT_EQ(stage_prop_spawn(&gs().player_work[0], 1), 0);
    ObjWork* b = records(4, 0x09)[0];
    EXPECT_EQ(b->y >> 16, 108);
    step(4);
    std::vector<int32_t> speeds{b->vx};
    EXPECT_EQ(b->ay, -0x6000);
    int32_t lowest = b->y, landings = 0;
    for (int n = 0; n < 400 && !records(4, 0x09).empty(); ++n) {
        const int32_t vx = b->vx;
        step(4);
        if (records(4, 0x09).empty()) break;
        lowest = std::min(lowest, b->y);
        if (b->vx != vx) {
            speeds.push_back(b->vx);
            ++landings;
            EXPECT_EQ(b->y, 63 << 16);
        }
    }
    EXPECT_TRUE(records(4, 0x09).empty());
    EXPECT_EQ(speeds, (std::vector<int32_t>{0x30000, 0x20000, 0x18000}));
    EXPECT_EQ(landings, 2);
    EXPECT_GE(lowest, 63 << 16);
}

TEST_F(IntroFx, TheSceneryClearEndsAMarkedProp) {
    ASSERT_EQ(effect_09_spawn(&gs().player_work[0], 4), 0);  // routine 5, a looping prop
    for (int i = 0; i < 5; ++i) step(4);
    ASSERT_EQ(records(4, 0x09).size(), 1u);
    gs().scenery_end_on = 1;
    for (int i = 0; i < 4; ++i) step(4);
    gs().scenery_end_on = 0;
    EXPECT_TRUE(records(4, 0x09).empty());
}

TEST_F(IntroFx, APropWhoseRoutineWordIsDamagedIsFreed) {
    ASSERT_EQ(effect_09_spawn(&gs().player_work[0], 4), 0);
    step(4);
    records(4, 0x09)[0]->R_No[0] = 200;
    step(4);
    EXPECT_TRUE(records(4, 0x09).empty());
}

// Makes the next random_64 draw give `value` (0-15).
void nextRandom64(uint8_t value) {
    for (uint16_t i = 0; i < 64; ++i)
        if (random_table_64[i] == value) {
            gs().random_index_64 = uint16_t((i + 63) & 63);
            return;
        }
    FAIL() << "no entry " << int(value);
}

// Props that start with fixed speeds: (vx, vy, ax, ay) after their first step, by the owner's
// side and facing (player 0 faces +x, player 1 faces -x).
TEST_F(IntroFx, PropsStartWithTheSpeedsOfTheirRoutine) {
    struct Case {
        int16_t row;
        int side;
        int32_t vx, vy, ax, ay;
    };
    const Case cases[] = {
        {6, 0, -0x30000, 0x90000, -0x1000, -0x6000},  // falls away from side 0 to the left
        {6, 1, 0x30000, 0x90000, 0x1000, -0x6000},
        {14, 0, -0x20000, -0x10000, 0, 0},  // drifts down, away from its facing
        {14, 1, 0x20000, -0x10000, 0, 0},
        {36, 0, 0x48000, 0x10000, 0, -0x6000},  // thrown far
        {36, 1, -0x48000, 0x10000, 0, -0x6000},
        {37, 0, 0x28000, 0x30000, 0, -0x6000},
        {42, 0, -0x80000, 0, 0, -0x6000},  // hops away from its facing
        {42, 1, 0x80000, 0, 0, -0x6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " side " << c.side);
        ASSERT_EQ(effect_09_spawn(&gs().player_work[c.side], c.row), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        EXPECT_EQ(p->vx, c.vx);
        EXPECT_EQ(p->vy, c.vy);
        EXPECT_EQ(p->ax, c.ax);
        EXPECT_EQ(p->ay, c.ay);
        effect_free_all();
    }
}

// The falling-away prop ends after its 32 frames; the drifting one goes down 1 pixel a frame from
// y 74, blinks from the first frame below 56 (the 19th) and ends 20 frames later.
TEST_F(IntroFx, TimedPropsEndAfterTheirFrames) {
    struct Case {
        int16_t row;
        uint32_t steps;  // the start step and the frames until the prop ends
    };
    const Case cases[] = {{6, 1 + 32}, {14, 1 + 19 + 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_EQ(effect_09_spawn(&gs().player_work[0], c.row), 0);
        ObjWork* p = records(4, 0x09)[0];
        uint32_t n = 0;
        while (p->R_No[1] < 99 && n < 200) {
            step(4);
            ++n;
            if (c.row == 14 && n == 1 + 18) {
                EXPECT_EQ(p->disp_mode, 1);
            }
            if (c.row == 14 && n == 1 + 19) {
                EXPECT_EQ(p->disp_mode, 2);
            }
        }
        EXPECT_EQ(n, c.steps);
        EXPECT_EQ(p->disp_mode, 0);
        // One idle frame, then it is freed.
        step(4);
        EXPECT_EQ(records(4, 0x09).size(), 1u);
        step(4);
        EXPECT_TRUE(records(4, 0x09).empty());
        effect_free_all();
    }
}

// On the owner's cue 99 the fly-off pieces take their speeds by sub-kind and fly until more than
// 240 pixels from the intro centre.
TEST_F(IntroFx, FlyOffPiecesTakeTheirSpeedsOnTheCue) {
    struct Case {
        int16_t row;
        int32_t vx, vy, ax;
    };
    const Case cases[] = {{15, 0, 0x30000, 0x1000}, {16, 0x48000, 0x28000, 0x1000},
                          {17, -0x48000, 0x28000, -0x1000}};
    gs().intro_centre_x = kCentre;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        PlayerWork& owner = gs().player_work[0];
        owner.frame.anim_event = 0;
        ASSERT_EQ(effect_09_spawn(&owner, c.row), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        step(4);
        EXPECT_EQ(p->vx, 0);
        owner.frame.anim_event = 99;
        step(4);
        EXPECT_EQ(p->vx, c.vx);
        EXPECT_EQ(p->vy, c.vy);
        EXPECT_EQ(p->ax, c.ax);
        owner.frame.anim_event = 0;
        // x runs out 240 pixels from the centre (the first row goes straight up, out at y 512).
        p->x = (kCentre + 240) << 16;
        p->vx = p->ax = 0;
        p->y = 100 << 16;
        p->vy = 0;
        step(4);
        EXPECT_EQ(p->R_No[1], 2);  // exactly 240 away: still flying
        p->x = (kCentre - 241) << 16;
        step(4);
        EXPECT_GE(p->R_No[1], 99);
        effect_free_all();
    }
}

// The ball starts from its path's row, mirrored by the facing byte; bit 0x4000 of the side's input
// word picks path 0, else a random bit picks the path.
TEST_F(IntroFx, TheBallStartsFromItsPathMirroredByFacing) {
    struct Case {
        int side;
        uint16_t input;
        uint8_t random;
        int32_t vx, vy, ax, ay;
    };
    const Case cases[] = {
        {0, 0x4000, 1, 65536, 327680, 4096, -24576},   // facing set: mirrored
        {1, 0x4000, 1, -65536, 327680, -4096, -24576},
        {0, 0, 1, 327680, 393216, 3072, -24576},       // a random 1: path 1
        {1, 0, 0, -65536, 327680, -4096, -24576},      // a random 0: path 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " input " << c.input);
        gs().player_input_word[c.side] = c.input;
        ASSERT_EQ(effect_09_spawn(&gs().player_work[c.side], 1), 0);
        ObjWork* b = records(4, 0x09)[0];
        nextRandom64(c.random);
        step(4);
        EXPECT_EQ(b->vx, c.vx);
        EXPECT_EQ(b->vy, c.vy);
        EXPECT_EQ(b->ax, c.ax);
        EXPECT_EQ(b->ay, c.ay);
        gs().player_input_word[c.side] = 0;
        effect_free_all();
    }
}

// A human side steers its ball: each lever bit held adds its increment once a frame, up to its
// count: up and down 7 times; left 3 and right 7 times with the facing byte set, left 7 and right
// 3 times with it clear.
TEST_F(IntroFx, TheSteeredBallCountsEachLeverBit) {
    struct Case {
        int side;
        uint16_t lever;
        uint8_t path;
        bool vertical;
        int32_t step;
        int times;
    };
    const Case cases[] = {
        {0, 1, 0, true, 2048, 7},   {0, 2, 1, true, -4096, 7},  {0, 4, 0, false, -2048, 3},
        {0, 8, 1, false, 4096, 7},  {1, 4, 1, false, -4096, 7}, {1, 8, 1, false, 4608, 3},
        {1, 8, 0, false, 2048, 3},  {0, 4, 1, false, -4608, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " lever " << c.lever << " path "
                                        << int(c.path));
        PlayerWork& me = gs().player_work[c.side];
        me.human = 1;
        gs().player_input_word[c.side] = c.path == 0 ? 0x4000 : 0;
        ASSERT_EQ(effect_09_spawn(&me, 1), 0);
        ObjWork* b = records(4, 0x09)[0];
        nextRandom64(1);
        step(4);
        const int32_t start = c.vertical ? b->ay : b->ax;
        gs().player_input_word[c.side] = uint16_t((c.path == 0 ? 0x4000 : 0) | c.lever);
        for (int i = 0; i < 10; ++i) step(4);
        ASSERT_LT(b->R_No[1], 99);  // still flying
        EXPECT_EQ((c.vertical ? b->ay : b->ax) - start, c.step * c.times);
        gs().player_input_word[c.side] = 0;
        me.human = 0;
        effect_free_all();
    }
}

// The floor piece sits at its base x and y 4, priority 67; a random bit picks column 65 (bit 0)
// or 25 (bit 1), always 25 while the scenery is held; its sub-kind is 9 on side 0, 10 on side 1.
TEST_F(IntroFx, TheFloorPieceTakesItsColumnByARandomBitAndItsSubKindBySide) {
    struct Case {
        int side;
        uint8_t random, hold;
        int16_t column;
        uint8_t sub_kind;
    };
    const Case cases[] = {{0, 0, 0, 65, 9}, {0, 1, 0, 25, 9}, {1, 2, 0, 65, 10},
                          {1, 3, 0, 25, 10}, {0, 0, 1, 25, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " random " << int(c.random));
        gs().scenery_hold = c.hold;
        ASSERT_EQ(effect_09_spawn(&gs().player_work[c.side], 0), 0);
        ObjWork* p = records(4, 0x09)[0];
        const int32_t x = p->x;
        nextRandom64(c.random);
        step(4);
        EXPECT_EQ(p->act_col, c.column);
        EXPECT_EQ(p->sub_kind, c.sub_kind);
        EXPECT_EQ(p->prio, 67);
        EXPECT_EQ(p->x, x);
        EXPECT_EQ(p->y, 4 << 16);
        gs().scenery_hold = 0;
        effect_free_all();
    }
}

// A flying ball ends, with the result byte 1, once its x leaves 240-784.
TEST_F(IntroFx, TheBallEndsWhenItLeavesTheStageRange) {
    struct Case {
        int32_t x;
        bool out;
    };
    const Case cases[] = {{240, false}, {239, true}, {784, false}, {785, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        gs().player_input_word[0] = 0x4000;
        ASSERT_EQ(effect_09_spawn(&gs().player_work[0], 1), 0);
        ObjWork* b = records(4, 0x09)[0];
        step(4);
        b->x = c.x << 16;
        b->y = 100 << 16;
        b->vx = b->vy = b->ax = b->ay = 0;
        step(4);
        EXPECT_EQ(b->R_No[1] >= 99, c.out);
        EXPECT_EQ(gs().prop_ball_result[0], c.out ? 1 : 0);
        gs().player_input_word[0] = 0;
        effect_free_all();
    }
}

// The walking props start 272 pixels from the layer's base x (toward the side the owner's facing
// byte gives), move in 202 frames (walk in: to 88 in front of the owner, then column 29) or 220
// frames (walk past: to 56 behind the owner, facing the other way; then the owner's cue word 9
// and on past the owner's x).
TEST_F(IntroFx, WalkingPropsComeFromTheirSideInTheirFrames) {
    struct Case {
        int16_t row;
        int side;
        int16_t start, target;
        uint32_t frames;
        uint8_t facing;
    };
    const Case cases[] = {
        {3, 0, kCentre - 272, kCentre - 88 - 88, 202, 1},
        {3, 1, kCentre + 272, kCentre + 88 + 88, 202, 0},
        {13, 0, kCentre + 272, kCentre - 88 + 56, 220, 0},
        {13, 1, kCentre - 272, kCentre + 88 - 56, 220, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " side " << c.side);
        PlayerWork& owner = gs().player_work[c.side];
        owner.anim_book.anim_var[0] = 0;
        ASSERT_EQ(effect_09_spawn(&owner, c.row), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        EXPECT_EQ(p->x >> 16, c.start);
        EXPECT_EQ(p->facing, c.facing);
        for (uint32_t i = 1; i < c.frames; ++i) step(4);
        EXPECT_EQ(p->R_No[1], 1);  // one frame short of its arrival
        EXPECT_EQ(owner.anim_book.anim_var[0], 0);
        step(4);
        EXPECT_EQ(p->x >> 16, c.target);
        if (c.row == 3) {
            EXPECT_EQ(p->R_No[1], 3);
            EXPECT_EQ(p->anim_col, 29);
        } else {
            EXPECT_EQ(p->R_No[1], 2);
            EXPECT_EQ(owner.anim_book.anim_var[0], 9);
            uint32_t n = 0;
            while (p->R_No[1] == 2 && n < 200) {
                step(4);
                ++n;
            }
            EXPECT_EQ(p->R_No[1], 3);
            EXPECT_EQ(c.side == 0 ? p->x < owner.x : p->x > owner.x, true);
        }
        owner.anim_book.anim_var[0] = 0;
        effect_free_all();
    }
}

// Flying to the winner: sub-kind 29 heads 42 pixels ahead and 6 down in 70 frames, the others to
// the winner's x + 28 (by its facing) and y + 162 in 64 frames; then column 58.
TEST_F(IntroFx, ThePieceFlyingToTheWinnerArrivesInItsFrames) {
    struct Case {
        int16_t row;
        uint8_t winner;
        int16_t x, y;
        uint32_t frames;
    };
    const Case cases[] = {
        {29, 0, kCentre - 88 + 24 + 42, 136 - 6, 70},
        {30, 0, kCentre - 88 + 28, 162, 64},
        {30, 1, kCentre + 88 - 28, 162, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " winner " << int(c.winner));
        gs().round_winner = c.winner;
        gs().round_fx_end = 0;
        ASSERT_EQ(effect_09_spawn(&gs().player_work[0], c.row), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        EXPECT_EQ(p->ay, -0x8000);
        for (uint32_t i = 1; i < c.frames; ++i) step(4);
        EXPECT_EQ(p->R_No[1], 1);
        step(4);
        EXPECT_EQ(p->R_No[1], 2);
        EXPECT_EQ(p->x >> 16, c.x);
        EXPECT_EQ(p->y >> 16, c.y);
        EXPECT_EQ(p->anim_col, 58);
        effect_free_all();
    }
    gs().round_winner = 0;
}

// Coming in from off-screen: from 256 pixels beyond the owner on its far side, or from 32 past
// the view's edge when that is nearer, at y offset + 160, in 35 frames to the owner's x at its
// y + offset + 106. The view spans 512 +- 192 here.
TEST_F(IntroFx, TheIncomingPieceStartsBeyondTheOwnerOrTheViewEdge) {
    struct Case {
        int side;
        int16_t owner_x, start;
    };
    const Case cases[] = {{1, 450, 450 + 256}, {1, 600, 512 + 192 + 32}, {0, 424, 512 - 192 - 32},
                          {0, 580, 580 - 256}};
    const int16_t saved = gs().stage_disp_offset_y;
    gs().stage_disp_offset_y = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " x " << c.owner_x);
        PlayerWork& owner = gs().player_work[c.side];
        owner.x = c.owner_x << 16;
        owner.y = 8 << 16;
        ASSERT_EQ(effect_09_spawn(&owner, 23), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        EXPECT_EQ(p->x >> 16, c.start);
        EXPECT_EQ(p->y >> 16, 40 + 160);
        for (int i = 1; i < 35; ++i) step(4);
        EXPECT_EQ(p->R_No[1], 1);
        step(4);
        EXPECT_EQ(p->R_No[1], 2);
        EXPECT_EQ(p->x >> 16, c.owner_x);
        EXPECT_EQ(p->y >> 16, 8 + 40 + 106);
        effect_free_all();
    }
    gs().stage_disp_offset_y = saved;
}

// The held piece rides 32 pixels beside its owner while the owner is in step (4, 30).
TEST_F(IntroFx, TheHeldPieceEndsWhenItsOwnerLeavesTheStep) {
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        PlayerWork& owner = gs().player_work[side];
        owner.R_No[1] = 4;
        owner.R_No[2] = 30;
        owner.frame.anim_event = 0;
        ASSERT_EQ(effect_09_spawn(&owner, 21), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        step(4);
        EXPECT_EQ(p->R_No[1], 1);
        EXPECT_EQ(p->x, owner.x + ((side == 0 ? 32 : -32) << 16));
        owner.R_No[2] = 31;
        step(4);
        EXPECT_GE(p->R_No[1], 99);
        owner.R_No[1] = owner.R_No[2] = 0;
        effect_free_all();
    }
}

// The runner ends, raising its side's run-off word, once it is more than 64 pixels beyond the
// view's edge on its side (the view spans 512 +- 192).
TEST_F(IntroFx, TheRunnerEndsSixtyFourPixelsBeyondTheViewEdge) {
    struct Case {
        int side;
        int16_t x;
        bool gone;
    };
    const Case cases[] = {{1, 768, false}, {1, 769, true}, {0, 256, false}, {0, 255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " x " << c.x);
        gs().prop_run_off[c.side] = 0;
        ASSERT_EQ(effect_09_spawn(&gs().player_work[c.side], 24), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        EXPECT_EQ(p->vx, c.side ? 0x30000 : -0x30000);
        p->vx = 0;
        p->x = c.x << 16;
        step(4);
        EXPECT_EQ(p->R_No[1] >= 99, c.gone);
        EXPECT_EQ(gs().prop_run_off[c.side], c.gone ? 1 : 0);
        gs().prop_run_off[c.side] = 0;
        effect_free_all();
    }
}

// The mirroring piece shows frame (owner position / entry size + 1) of column 61 whenever the
// owner's script position changes.
TEST_F(IntroFx, TheMirrorShowsTheOwnersScriptPosition) {
    PlayerWork& owner = gs().player_work[0];
    owner.frame.anim_event = 0;
    owner.anim_entry = 2;
    owner.anim_pos = 0;
    ASSERT_EQ(effect_09_spawn(&owner, 32), 0);
    ObjWork* p = records(4, 0x09)[0];
    step(4);
    for (int16_t pos : {4, 6, 2}) {
        SCOPED_TRACE(pos);
        owner.anim_pos = pos;
        step(4);
        ObjWork ref = *p;
        anim_set_frame(&ref, 0, 61, int16_t(pos / 2 + 1), 0);
        EXPECT_EQ(p->anim_col, 61);
        EXPECT_EQ(p->anim_pos, ref.anim_pos);
        EXPECT_EQ(p->frame.sprite, ref.frame.sprite);
    }
    owner.anim_pos = owner.anim_entry = 0;
}

// Falling below y 0: the thrown piece bounces from y 0 at 4 pixels a frame, the ball bounces and
// gives the result byte 1; both sound 343 + 768 x side.
TEST_F(IntroFx, FloorBouncesSoundBySide) {
    struct Case {
        int16_t row;
        int side;
    };
    const Case cases[] = {{37, 0}, {37, 1}, {1, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " side " << c.side);
        gs().player_input_word[c.side] = 0x4000;
        gs().prop_ball_result[c.side] = 0;
        ASSERT_EQ(effect_09_spawn(&gs().player_work[c.side], c.row), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        p->y = 1 << 15;
        p->vy = -(1 << 16);
        p->ay = 0;
        const std::vector<uint16_t> sounds = step(4).sounds;
        EXPECT_EQ(p->y, 0);
        EXPECT_EQ(sounds, soundOf(uint16_t(343 + 768 * c.side)));
        if (c.row == 37) {
            EXPECT_EQ(p->vy, 0x40000);
        } else {
            EXPECT_EQ(p->vy, 0x60000);
            EXPECT_EQ(p->R_No[1], 2);
            EXPECT_EQ(gs().prop_ball_result[c.side], 1);
        }
        gs().player_input_word[c.side] = 0;
        effect_free_all();
    }
}

// While the stop frames wait, sub-kinds 32-40 make nothing; the others are made as usual.
TEST_F(IntroFx, StopFramesHoldBackOnlySubKinds32To40) {
    gs().stop_frames_wait = 1;
    for (int16_t row : {31, 32, 36, 40, 41}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(effect_09_spawn(&gs().player_work[0], row), 0);
        EXPECT_EQ(records(4, 0x09).size(), row >= 32 && row <= 40 ? 0u : 1u);
        effect_free_all();
    }
    gs().stop_frames_wait = 0;
}

// The hopping prop lands at y -8 and goes on at 3.5 pixels a frame away from its facing.
TEST_F(IntroFx, TheHopperLandsAtMinusEightAndSlows) {
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        ASSERT_EQ(effect_09_spawn(&gs().player_work[side], 42), 0);
        ObjWork* p = records(4, 0x09)[0];
        step(4);
        p->y = -(8 << 16) + 0x8000;
        p->vy = -(1 << 16);
        step(4);
        EXPECT_EQ(p->y, -(8 << 16));
        EXPECT_EQ(p->vy, 0);
        EXPECT_EQ(p->ay, 0);
        EXPECT_EQ(p->vx, side == 0 ? -0x38000 : 0x38000);
        effect_free_all();
    }
}

// Sub-kind 4 faces 0 whatever its owner's facing; the others take the owner's.
TEST_F(IntroFx, SubKindFourAloneFacesZero) {
    for (int16_t row : {3, 4, 5}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(effect_09_spawn(&gs().player_work[0], row), 0);  // the owner faces 1
        EXPECT_EQ(records(4, 0x09)[0]->facing, row == 4 ? 0 : 1);
        effect_free_all();
    }
}

}  // namespace
