// The breakable bonus object: the damage levels of its slots, the body and its pieces set up, a
// piece's blow passing its damage on to its slot and the body, and the dropped damage once the
// bonus time is up.
#include "game/logic/effects/bonus_object.h"

#include <gtest/gtest.h>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

TEST(BonusObjectLevels, ASlotsLevelCountsThePercentagesItHasFallenTo) {
    const struct {
        uint32_t slot;
        int32_t hp, full;
        int16_t level;
    } cases[] = {
        {4, 500, 500, 0}, {4, 401, 500, 0}, {4, 400, 500, 1}, {4, 351, 500, 1}, {4, 350, 500, 2},
        {4, 250, 500, 3}, {4, 150, 500, 4}, {4, 100, 500, 5}, {4, 50, 500, 6},  {4, 1, 500, 6},
        {4, 0, 500, 7},   {4, -30, 500, 7}, {0, 360, 400, 1}, {0, 361, 400, 0}, {0, 280, 400, 2},
        {3, 240, 300, 2}, {3, 270, 300, 1}, {3, 150, 300, 4}, {3, 30, 300, 6},  {0, 1600, 1600, 0},
        {0, 1440, 1600, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bonus_slot_level(c.slot, c.hp, c.full), c.level) << c.slot << ": " << c.hp << " of " << c.full;
}

TEST(BonusObjectLevels, PiecesSharingASlotShowOneLevel) {
    // Pieces 1, 4 and 6 show slot 4; 2, 5 and 7 slot 5.
    EXPECT_EQ(bonus_hp_slot[1], bonus_hp_slot[4]);
    EXPECT_EQ(bonus_hp_slot[4], bonus_hp_slot[6]);
    EXPECT_EQ(bonus_hp_slot[4], 4);
    EXPECT_EQ(bonus_hp_slot[2], 5);
    EXPECT_EQ(bonus_hp_slot[7], 5);
}

class BonusObject : public effect_test::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        effect_kinds_install();
        gs().battle_kind = 20;
        gs().bonus_time_up = 0;
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        PlayerWork& figure = gs().player_work[1];
        figure.number = 1;
        figure.target = &gs().player_work[0];
        ASSERT_EQ(effect_7a_spawn(&figure, 0), 0);
        body = figure.bonus_obj;
        ASSERT_TRUE(body);
    }
    void TearDown() override {
        gs().battle_kind = 0;
        EffectTest::TearDown();
    }
    ObjWork* piece(int16_t k) {
        for (ObjWork* e : records(1, 0x7b))
            if (e->sub_kind == k) return e;
        return nullptr;
    }
    void blow(ObjWork* p, int16_t damage) {
        p->hit.damage = damage;
        p->R_No[1] = 1;
        p->R_No[2] = 0;
        run(1, 2);
    }
    ObjWork* body = nullptr;
};

TEST_F(BonusObject, TheBodySetsUpItsSlotsAndSpawnsItsPieces) {
    EXPECT_EQ(body->number, 0x7a);
    EXPECT_EQ(body->x >> 16, 448);
    EXPECT_EQ(records(1, 0x7b).size(), 7u);
    EXPECT_EQ(records(3, 0xc7).size(), 1u);
    EXPECT_EQ(body->work[0], 400);  // the body's own hit points
    EXPECT_EQ(body->work[3], 300);
    EXPECT_EQ(body->work[4], 500);
    EXPECT_EQ(body->work[5], 500);
    EXPECT_EQ(gs().bonus_hit_count, 0);
    for (int16_t k = 1; k < 8; ++k) {
        ObjWork* p = piece(k);
        ASSERT_TRUE(p) << k;
        EXPECT_EQ(p->target2, body);
        EXPECT_EQ(p->prio, bonus_obj_rows[k].prio[0]) << k;
    }
}

TEST_F(BonusObject, APiecesBlowTakesHalfFromItsSlotAndReachesTheBodyFromItsLevel) {
    ObjWork* side = piece(4);
    ASSERT_TRUE(side);
    blow(side, 200);  // slot 4: 500 - 100; level 1 < 4, the body keeps its points
    EXPECT_EQ(body->work[4], 400);
    run(1, 30);
    EXPECT_EQ(body->work[0], 400);
    blow(side, 400);  // 400 - 200 = 200: level 3
    EXPECT_EQ(body->work[4], 200);
    run(1, 30);
    blow(side, 100);  // 200 - 50 = 150, the slot still at level 3 when struck
    EXPECT_EQ(body->work[4], 150);
    run(1, 30);
    EXPECT_EQ(body->work[0], 400);
    blow(side, 100);  // 150 - 50 = 100 at level 4: half of the blow reaches the body
    EXPECT_EQ(body->work[4], 100);
    run(1, 30);
    EXPECT_EQ(body->work[0], 350);
    blow(side, 400);  // the slot is gone: the whole blow reaches the body
    EXPECT_EQ(body->work[4], 0);
    run(1, 30);
    EXPECT_EQ(body->work[0], -50);
    EXPECT_EQ(body->work2[3], 1);  // broken
}

TEST_F(BonusObject, DamageIsDroppedOnceTheBonusTimeIsUp) {
    gs().bonus_time_up = 1;
    blow(piece(3), 300);
    run(1, 30);
    EXPECT_EQ(body->work[3], 300);
    EXPECT_EQ(body->work[0], 400);
}

}  // namespace
