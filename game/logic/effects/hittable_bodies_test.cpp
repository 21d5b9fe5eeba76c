// Hittable bodies over the fighter rig: one thrown object per side, its arc, breaking into pieces
// by the strength of the blow, being struck through the hit check, and the ball's bounces and
// its turn when another ball strikes it.
#include "game/logic/effects/hittable_bodies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/box_test_support.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::LinkedFighterRig;

// One row of 126 columns, each a single held frame of box index 1.
std::vector<uint8_t> bodyAnims() {
    std::vector<std::vector<datagen::AnimScript>> rows(1);
    for (int c = 0; c < 126; ++c) {
        datagen::AnimScript s;
        datagen::AnimFrameSpec f;
        f.sprite = 1;
        f.wait = 255;
        f.box_set = 1;
        s.entries.push_back(datagen::animFrame(f));
        rows[0].push_back(s);
    }
    return datagen::animDataFile(rows);
}

uint32_t rd32le(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

class Bodies : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        ASSERT_TRUE(runToFight());
        effect_kinds_install();
        std::memcpy(mSaved, gs().char_data_records[11], sizeof mSaved);
        mAnim = bodyAnims();
        anim_region_add(mAnim.data(), mAnim.size());
        gs().char_data_records[11][0] = mAnim.data() + rd32le(mAnim.data() + 4);
        std::memset(mHurt, 0, sizeof mHurt);
        mHurt[0][0] = -8;
        mHurt[0][1] = 16;
        mHurt[0][2] = -8;
        mHurt[0][3] = 16;
        anim_region_add(mHurt, sizeof mHurt);  // box tables are read only inside known data
        gs().char_data_records[11][19] = reinterpret_cast<const uint8_t*>(mHurt);
        gs().side_char[0] = uint8_t(gs().player_work[0].char_id);
        gs().side_char[1] = uint8_t(gs().player_work[1].char_id);
        hit_list_clear();
    }
    void TearDown() override {
        std::memcpy(gs().char_data_records[11], mSaved, sizeof mSaved);
        LinkedFighterRig::TearDown();
    }

    static int32_t count(int16_t number) {
        int32_t n = 0;
        for (int16_t at = gs().effect_layer_head[3]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number) ++n;
        return n;
    }
    static EffectWork* newest(int16_t number) {
        const int16_t at = effect_find(3, 1, number);
        return at >= 0 ? &gs().effect_pool[at] : nullptr;
    }
    void layer(uint32_t frames = 1) {
        for (uint32_t i = 0; i < frames; ++i) {
            effect_layer_run(3);
            hit_list_clear();
        }
    }

    const uint8_t* mSaved[25];
    std::vector<uint8_t> mAnim;
    int16_t mHurt[4][4];
};

TEST_F(Bodies, OneThrownObjectPerSide) {
    PlayerWork& p1 = gs().player_work[0];
    PlayerWork& p2 = gs().player_work[1];
    EXPECT_EQ(effect_87_spawn(&p1), 0);
    EXPECT_EQ(effect_87_spawn(&p1), -1);
    EXPECT_EQ(effect_87_spawn(&p2), 0);
    EXPECT_EQ(count(0x87), 2);
    EXPECT_EQ(p1.anim_book.anim_var[0], 1);
    const EffectWork* e = newest(0x87);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kKindBody);
    EXPECT_EQ(e->side, 1);
    EXPECT_EQ(e->x >> 16, p2.disp_x - 28);  // 2P faces -x
    EXPECT_EQ(e->y >> 16, p2.disp_y + 124);
    EXPECT_EQ(e->prio, 28);
    // A player showing another character than its side's is refused.
    effect_layer_free(3, 0x87);
    gs().side_char[0] = uint8_t(p1.char_id + 1);
    EXPECT_EQ(effect_87_spawn(&p1), -1);
}

TEST_F(Bodies, ThrownObjectArcsToItsAimPoint) {
    struct Case {
        int16_t thrower_x;
        int16_t target_x;
        int16_t aim_x;
    };
    // 2P faces -x and throws from 28 in front of itself.
    const Case cases[] = {
        {300, 100, 116},  // 16 short of the target
        {300, 250, 266},
        {300, 290, 256},  // already past the target: 16 in front of itself
    };
    for (const Case& c : cases) {
        effect_free_all();
        PlayerWork& p2 = gs().player_work[1];
        PlayerWork& p1 = gs().player_work[0];
        p2.disp_x = c.thrower_x;
        p2.disp_y = 0;
        p2.facing = 0;
        p1.disp_x = c.target_x;
        ASSERT_EQ(effect_87_spawn(&p2), 0);
        EffectWork* e = newest(0x87);
        ASSERT_NE(e, nullptr);
        e->target = &p1;
        layer();  // aimed, and one step on
        const int32_t x1 = e->x >> 16;
        for (int i = 0; i < 90 && !(e->y == 0 && e->vx == 0); ++i) layer();
        EXPECT_EQ(e->y, 0) << c.target_x;
        // The flight covers the distance from the spawn point to the aim point.
        EXPECT_NEAR((e->x >> 16) - x1, c.aim_x - (c.thrower_x - 28), 2) << c.target_x;
    }
}

TEST_F(Bodies, BrokenObjectSpawnsPiecesByTheBlowsStrength) {
    struct Case {
        uint8_t move_byte;
        int32_t pieces;
    };
    const Case cases[] = {{0, 3}, {1, 3}, {2, 4}, {4, 5}, {6, 6}, {8, 6}, {0x40, 6}};
    for (const Case& c : cases) {
        effect_free_all();
        ASSERT_EQ(effect_87_spawn(&gs().player_work[0]), 0);
        EffectWork* e = newest(0x87);
        layer();
        e->R_No[1] = 1;  // as the hit check leaves it
        e->hit.hit_move_byte = c.move_byte;
        layer();
        EXPECT_EQ(count(0x88), c.pieces) << int(c.move_byte);
        EXPECT_EQ(e->disp_mode, 2);
        EXPECT_EQ(e->sub_kind, 0);
        EXPECT_EQ(e->R_No[1], 2);
    }
    EffectWork* e = newest(0x87);
    layer(15);
    EXPECT_EQ(e->number, 0x87);
    EXPECT_EQ(e->R_No[0], 1);
    layer(4);
    EXPECT_EQ(count(0x87), 0);
}

TEST_F(Bodies, StoppedAndBouncedResults) {
    ASSERT_EQ(effect_87_spawn(&gs().player_work[0]), 0);
    EffectWork* e = newest(0x87);
    layer();
    e->hit_result.hit_result_code = 1;  // its own blow landed: stopped
    layer();
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(e->vx, 0);
    EXPECT_EQ(e->hit_result.hit_result_code, 0);
    EXPECT_EQ(count(0x88), 3);

    const uint8_t facing = e->facing;
    e->vy = 3 << 16;
    e->hit_result.hit_result_code = 64;  // parried: bounced off
    layer();
    EXPECT_EQ(e->facing, facing ^ 1);
    EXPECT_EQ(e->vx, 6 << 16);
    EXPECT_EQ(e->vy, -(1 << 16));
    EXPECT_EQ(e->hitstop, 4);
    EXPECT_EQ(e->struck_once, 1);
    EXPECT_EQ(count(0x88), 7);
}

TEST_F(Bodies, PlayerBlowBreaksTheObjectThroughTheHitCheck) {
    PlayerWork& p1 = gs().player_work[0];
    PlayerWork& p2 = gs().player_work[1];
    ASSERT_EQ(effect_87_spawn(&p2), 0);
    EffectWork* e = newest(0x87);
    layer();              // set up
    effect_layer_run(3);  // flying, in the list
    ASSERT_EQ(gs().hit_list_len, 1);
    // 1P's blow reaches the body wherever it is.
    static int16_t blow[4][4];
    std::memset(blow, 0, sizeof blow);
    blow[0][0] = -1000;
    blow[0][1] = 2000;
    blow[0][2] = -1000;
    blow[0][3] = 2000;
    use_test_boxes(p1, kBoxAttack, blow);
    p1.box[kBoxRowWord[kBoxAttack]] = 1;
    p1.frame.frame_box = 1;
    p1.atk_armed = 1;
    p1.anim_hdr_b = 0;
    p1.hit.atk_targets = kKindBody;
    hit_list_add(&p1);
    hit_check_run();
    EXPECT_EQ(e->R_No[1], 1);
    EXPECT_EQ(e->target3, &p1);
    EXPECT_EQ(p1.hit_result.hit_result_code & 0xff, (e->y >> 16) > 0 ? 16 : 32);
    layer();
    EXPECT_EQ(e->R_No[1], 2);
    EXPECT_EQ(count(0x88), 3);
}

TEST_F(Bodies, BallBouncesLowerAndSlower) {
    ASSERT_EQ(effect_89_spawn(&gs().player_work[0]), 0);
    EXPECT_EQ(effect_89_spawn(&gs().player_work[0]), -1);
    EffectWork* e = newest(0x89);
    layer();
    EXPECT_NEAR(e->y >> 16, 128, 1);  // the aim folds its remainder into the position
    e->x = int32_t(bg_scroll_x()) << 16;
    e->y = 10 << 16;
    e->vx = 2 << 16;
    e->vy = -(3 << 16);
    e->ax = e->ay = 0;
    e->stop_x = e->stop_y = 0;
    layer();
    EXPECT_EQ(e->y >> 16, 8);  // the first floor
    EXPECT_EQ(e->vy, 3 << 15);
    EXPECT_EQ(e->vx, int32_t(int64_t(2 << 16) * 80 / 100));
    EXPECT_EQ(e->hitstop, 1);
    EXPECT_GE(e->work[1], 8 - 16 - 3);
    EXPECT_LE(e->work[1], 8 - 16);
    // Out of the view window it ends.
    e->x = int32_t(bg_scroll_x() + 400) << 16;
    e->y = 5 << 16;
    e->vy = -(1 << 16);
    e->hitstop = 0;
    e->work[1] = 8;
    layer();
    EXPECT_EQ(e->disp_mode, 0);
    EXPECT_EQ(e->R_No[0], 2);
}

TEST_F(Bodies, BallStruckByABallTurnsInsteadOfBreaking) {
    ASSERT_EQ(effect_89_spawn(&gs().player_work[0]), 0);
    ASSERT_EQ(effect_89_spawn(&gs().player_work[1]), 0);
    EffectWork* a = &gs().effect_pool[effect_find(3, 0, 0x89)];
    EffectWork* b = &gs().effect_pool[effect_find(3, 1, 0x89)];
    ASSERT_NE(a, b);
    layer();
    const uint8_t facing = a->facing;
    a->vx = 4 << 16;
    a->hit_result.hit_result_code = 0x0100;  // it struck the other ball
    a->target2 = b;
    layer();
    EXPECT_EQ(a->facing, facing ^ 1);
    EXPECT_EQ(a->vx, 3 << 16);
    EXPECT_EQ(a->R_No[1], 0);
    EXPECT_EQ(a->hitstop, 2);
    EXPECT_EQ(a->struck_once, 1);
    EXPECT_EQ(a->disp_mode, 1);
    // Struck by a player's blow it breaks.
    b->R_No[1] = 1;
    layer();
    EXPECT_EQ(b->R_No[1], 2);
    EXPECT_EQ(b->disp_mode, 2);
    EXPECT_EQ(b->sub_kind, 0);
}

TEST_F(Bodies, HelpersOfTheBall) {
    ObjWork o{};
    o.facing = 1;
    o.disp_x = int16_t(bg_scroll_x() - 10);
    ObjWork b{};
    body_start_pos(&b, &o);
    EXPECT_EQ(b.x >> 16, bg_scroll_x() - 288);
    EXPECT_EQ(b.y >> 16, 128);
    o.disp_x = bg_scroll_x();
    body_start_pos(&b, &o);
    EXPECT_EQ(b.x >> 16, bg_scroll_x() + 288);
    EXPECT_FALSE(body_out_of_view(&b));
    b.x += 1 << 16;
    EXPECT_TRUE(body_out_of_view(&b));
    b.x = int32_t(bg_scroll_x()) << 16;
    b.y = -41 << 16;
    EXPECT_TRUE(body_out_of_view(&b));
    EXPECT_EQ(dir16_mirror(2), 14);
    EXPECT_EQ(dir16_mirror(0), 0);
}

}  // namespace
