// The breakable bonus object: the damage levels of its slots, the body and its pieces set up, a
// piece's blow passing its damage on to its slot and the body, and the dropped damage once the
// bonus time is up; the debris and sparks over data record 17 from the generated data file.
#include "game/logic/effects/bonus_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "game/logic/effects/bonus_data.h"
#include "game/logic/effects/effect_test_support.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_logic_data.h"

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

// The data file's piece columns are laid out at the column bases the records take.
TEST(BonusObjectLevels, TheDataFilesColumnBasesAreTheRecordsOnes) {
    for (uint32_t k = 0; k < kBonusPieces; ++k) EXPECT_EQ(bonus_object_data::kColumnBase[k], bonus_obj_rows[k].column_base) << k;
}

class BonusObject : public effect_test::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        effect_kinds_install();
        std::memcpy(mSavedRecord, gs().char_data_records[kBonusObjDataNo], sizeof mSavedRecord);
        ASSERT_TRUE(bonus_object_data_install(dataFile().data(), uint32_t(dataFile().size())));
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
        std::memcpy(gs().char_data_records[kBonusObjDataNo], mSavedRecord, sizeof mSavedRecord);
        EffectTest::TearDown();
    }
    static const std::vector<uint8_t>& dataFile() {
        static const std::vector<uint8_t> f = datagen::bonusObjectData();
        if (!anim_region_end(f.data(), f.size())) anim_region_add(f.data(), f.size());
        return f;
    }
    const uint8_t* mSavedRecord[kCharDataPointers] = {};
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

// ---- The body's columns and the pieces' looks ------------------------------------------------

struct ReactionCase {
    int16_t level, dir;
    bool carrying;  // the player stands on the body
    int16_t column;
};

// A blow through a piece plays the body's reaction column by the striker's level, the side it
// came from and whether the body carries the player; the pieces sway with its frames (toward +x
// for a blow from the front, -x from behind) until the column's end.
TEST_F(BonusObject, TheBodyReactsByHitLevelSideAndLoad) {
    PlayerWork& striker = gs().player_work[0];
    for (const ReactionCase c : {ReactionCase{0, 0, false, 81}, ReactionCase{0, 1, false, 80}, ReactionCase{1, 0, false, 83},
                                 ReactionCase{2, 1, false, 84}, ReactionCase{3, 0, false, 85}, ReactionCase{3, 0, true, 91},
                                 ReactionCase{0, 1, true, 86}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " dir " << c.dir << " carrying " << c.carrying);
        striker.raised = c.carrying ? 1 : 0;
        run(1, 40);  // any stepping on or off is over
        striker.attack.atk_level = c.level;
        ObjWork* door = piece(4);
        door->target3 = &striker;
        door->hit.hit_dir = c.dir;
        blow(door, 2);
        EXPECT_EQ(body->R_No[1], 1);
        EXPECT_EQ(body->anim_col, c.column);
        int32_t sway = 0, frames = 0;
        while (body->R_No[1] == 1 && frames < 200) {
            run(1, 1);
            ++frames;
            if (door->disp_dx) sway = door->disp_dx;
        }
        EXPECT_EQ(body->R_No[1], 0) << "the reaction never ended";
        EXPECT_EQ(sway > 0, c.dir == 0) << sway;
        EXPECT_NE(sway, 0);
        EXPECT_EQ(body->frame.sprite, bonus_data::kBodyFrame + (c.carrying ? 18 : 9));
    }
    striker.raised = 0;
}

// The player landing on the body: it plays its stepping-on column, bobbing the player with it,
// and rests at frame 18 with the pieces in their carrying looks; stepping off plays the other
// column back to frame 9.
TEST_F(BonusObject, ThePlayerSteppingOnAndOffPlaysTheBodysColumns) {
    PlayerWork& player = gs().player_work[0];
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        player.raised = on ? 1 : 0;
        run(1, 2);
        EXPECT_EQ(body->anim_col, on ? 77 : 76);
        int32_t lowest = 0;
        for (int f = 0; f < 60; ++f) {
            run(1, 1);
            lowest = std::min<int32_t>(lowest, player.disp_dy);
        }
        EXPECT_EQ(lowest < 0, on) << "the player bobs with the body it lands on";
        EXPECT_EQ(body->frame.sprite, bonus_data::kBodyFrame + (on ? 18 : 9));
        const uint16_t looks = on ? bonus_data::kPieceLoaded : bonus_data::kPieceLook;
        for (int16_t k = 1; k < 8; ++k) EXPECT_EQ(piece(k)->frame.sprite, looks + 8 * (k - 1)) << k;
    }
}

// Wherever the player is (in front of the object, on it, behind it), the body takes the
// priority its pieces take by the same flag, so that every piece is drawn over the body.
TEST_F(BonusObject, ThePiecesAreDrawnOverTheBodyWhereverThePlayerIs) {
    PlayerWork& player = gs().player_work[0];
    const int32_t x = player.x;
    struct Place {
        const char* name;
        uint8_t raised;
        int32_t x;
        int16_t body_prio;
    };
    for (const Place c : {Place{"in front", 0, x, 30}, Place{"on it", 1, x, 66}, Place{"behind it", 0, body->x + (40 << 16), 66},
                          Place{"level with it", 0, body->x, 30}}) {
        SCOPED_TRACE(c.name);
        player.raised = c.raised;
        player.x = c.x;
        run(1, 40);
        EXPECT_EQ(body->prio, c.body_prio);
        for (int16_t k = 1; k < 8; ++k) EXPECT_LT(piece(k)->prio, body->prio) << k;
    }
    player.raised = 0;
    player.x = x;
}

// Pieces 4 and 5 share a priority: the layer's list puts piece 5 first while the player is in
// front of the object and piece 4 first while it stands on it or behind it.
TEST_F(BonusObject, PiecesFourAndFiveChangePlacesInTheLayerByWhereThePlayerIs) {
    PlayerWork& player = gs().player_work[0];
    const int32_t x = player.x;
    const auto fourFirst = [this] {
        for (ObjWork* e : records(1, 0x7b))
            if (e->sub_kind == 4 || e->sub_kind == 5) return e->sub_kind == 4;
        ADD_FAILURE() << "no piece 4 or 5";
        return false;
    };
    struct Place {
        const char* name;
        uint8_t raised;
        int32_t x;
        bool four_first;
    };
    for (const Place c : {Place{"in front", 0, x, false}, Place{"on it", 1, x, true}, Place{"in front again", 0, x, false},
                          Place{"behind it", 0, body->x + (40 << 16), true}}) {
        SCOPED_TRACE(c.name);
        player.raised = c.raised;
        player.x = c.x;
        run(1, 2);
        EXPECT_EQ(fourFirst(), c.four_first);
        EXPECT_EQ(piece(4)->prio, piece(5)->prio);
    }
    // The list stays whole: every record once, linked both ways.
    int16_t prev = -1, n = 0;
    for (int16_t at = gs().effect_layer_head[1]; at >= 0; at = gs().effect_pool[at].next_no, ++n) {
        EXPECT_EQ(gs().effect_pool[at].prev_no, prev);
        prev = at;
    }
    EXPECT_EQ(gs().effect_layer_tail[1], prev);
    EXPECT_EQ(size_t(n), 1 + records(1, 0x7b).size());
    player.raised = 0;
    player.x = x;
}

// The wreck, too, takes its priority by where the player is: in front of it, or on or behind it.
TEST_F(BonusObject, TheWreckTakesItsPriorityByWhereThePlayerIs) {
    PlayerWork& player = gs().player_work[0];
    const int32_t x = player.x;
    blow(piece(4), 2000);
    for (int f = 0; f < 400 && !(body->work2[3] && body->anim_col == 70 && body->R_No[2] == 0); ++f) run(1, 1);
    ASSERT_EQ(body->anim_col, 70);
    for (const auto& [px, prio] : {std::pair{x, 30}, std::pair{body->x + (40 << 16), 66}, std::pair{x, 30}}) {
        player.x = px;
        run(1, 1);
        EXPECT_EQ(body->work2[5], prio == 66 ? 1 : 0);
        EXPECT_EQ(body->prio, prio);
        EXPECT_EQ(body->def_prio, prio);
    }
    player.x = x;
}

// When the body breaks, each piece throws the debris of the levels it has not reached: every
// level above its last one whose entry is not skipped, each of their rows without the thrown mark.
TEST_F(BonusObject, ABreakingPieceThrowsTheDebrisOfTheLevelsItHasNotReached) {
    gs().bg_layer_set[1].scroll_x = 448 << 16;
    // Expected per sub-kind from its last level 0: entries (count, skipped) of levels 1-7.
    struct Entry {
        uint8_t count;
        bool skip;
    };
    const Entry sub3[7] = {{0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {2, true}, {2, false}};
    const Entry sub4[7] = {{2, true}, {3, false}, {3, false}, {3, false}, {2, true}, {3, false}, {3, false}};
    const Entry sub5[7] = {{3, false}, {3, false}, {4, false}, {0, false}, {8, true}, {3, false}, {2, true}};
    const auto expected = [](int16_t sub, const Entry (&entries)[7]) {
        size_t n = 0;
        for (int16_t level = 1; level <= 7; ++level) {
            const Entry& e = entries[level - 1];
            if (e.skip) continue;
            for (uint32_t i = 0; i < e.count; ++i)
                if (!bonus_debris_rows[(uint32_t(sub) * 3 + uint32_t(level) * 5 + i) % kDebrisRows].thrown) ++n;
        }
        return n;
    };
    body->work[0] = 0;  // the next blow on the body breaks it
    body->hit.damage = 10;
    body->R_No[1] = 1;
    body->R_No[2] = 0;
    run(1, 2);
    ASSERT_EQ(body->work2[3], 1);
    const auto thrownBy = [this](int16_t k) {
        size_t n = 0;
        for (ObjWork* d : records(1, 0xca))
            if (d->owner == piece(k)) ++n;
        return n;
    };
    EXPECT_EQ(thrownBy(3), expected(3, sub3));
    EXPECT_EQ(thrownBy(4), expected(4, sub4));
    EXPECT_EQ(thrownBy(5), expected(5, sub5));
    EXPECT_GT(thrownBy(4), 0u);
    for (const int16_t k : {1, 2, 6, 7}) EXPECT_EQ(thrownBy(k), 0u) << k;
}

// Sparks burst only from piece 3, and only when its last level is 3 or 4; the burst's size is
// 2, 4, 6 or 6 by the hit level the piece keeps.
TEST_F(BonusObject, OnlyPieceThreeThrowsSparksAndOnlyAtItsMiddleLevels) {
    const size_t bySize[4] = {2, 4, 6, 6};
    for (const int16_t k : {3, 4, 5, 0}) {
        ObjWork* p = k == 0 ? body : piece(k);
        ASSERT_NE(p, nullptr) << k;
        for (int16_t level = 0; level <= 7; ++level) {
            for (int16_t hit = 0; hit < 4; ++hit) {
                SCOPED_TRACE(testing::Message()
                             << "piece " << k << " level " << level << " hit " << hit);
                gs().round_fx_end = 1;  // clear the sparks of the case before
                run(1, 3);
                gs().round_fx_end = 0;
                ASSERT_TRUE(records(1, 0xcb).empty());
                p->work2[6] = level;
                p->work[8] = hit;
                const bool bursts = k == 3 && (level == 3 || level == 4);
                EXPECT_EQ(effect_cb_spawn_burst(p), bursts ? 1 : 0);
                const std::vector<ObjWork*> sparks = records(1, 0xcb);
                EXPECT_EQ(sparks.size(), bursts ? bySize[hit] : 0u);
                for (const ObjWork* s : sparks) {
                    EXPECT_EQ(s->owner, p);
                    EXPECT_EQ(s->work[8], hit);
                }
            }
        }
    }
}

// The object's shadow (0xc7): set up unseen with the shadow colours, then lying under the body in
// column 68 and swaying with the lean of the body's frame; when the body collapses it becomes the
// wreck's (column 69) and follows the body's x. Its box row is the body's, by the broken flag.
TEST_F(BonusObject, TheShadowSwaysWithTheBodyAndFollowsTheWreck) {
    const std::vector<ObjWork*> parts = records(3, 0xc7);
    ASSERT_EQ(parts.size(), 1u);
    ObjWork* shadow = parts[0];
    EXPECT_EQ(shadow->owner, body);
    run(3, 1);
    EXPECT_EQ(shadow->R_No[0], 1);
    EXPECT_EQ(shadow->attr_flags, 0x4400);
    EXPECT_EQ(shadow->base_attr, 0x21FF);
    EXPECT_EQ(shadow->prio, 68);
    EXPECT_EQ(shadow->def_prio, 68);
    run(3, 1);
    EXPECT_EQ(shadow->anim_col, int16_t(bonus_object_data::kShadowColumn));
    EXPECT_EQ(shadow->frame.sprite, bonus_data::kSwayPart);
    EXPECT_EQ(shadow->disp_mode, 1);
    for (const auto& [frame, sway] : {std::pair{1, 1}, std::pair{3, 3}, std::pair{5, -2}, std::pair{9, 0},
                                      std::pair{12, 3}, std::pair{13, -1}}) {
        body->frame.sprite = uint16_t(bonus_data::kBodyFrame + frame);
        run(3, 1);
        EXPECT_EQ(shadow->disp_dx, sway) << frame;
        EXPECT_EQ(shadow->disp_x, (shadow->x >> 16) + sway) << frame;
        EXPECT_EQ(shadow->disp_y, shadow->y >> 16);
    }
    body->frame.sprite = bonus_data::kWreckStage;
    run(3, 1);
    EXPECT_EQ(shadow->disp_dx, 0);
    const uint8_t* standingBox = shadow->box_ptrs[box_ptr_current(kBoxHurt)];
    body->anim_col = int16_t(bonus_object_data::kCollapseColumn);
    run(3, 1);
    EXPECT_EQ(shadow->R_No[1], 2);
    EXPECT_EQ(shadow->anim_col, int16_t(bonus_object_data::kWreckShadowColumn));
    EXPECT_EQ(shadow->frame.sprite, bonus_data::kWreckShadow);
    body->x += 30 << 16;
    body->work2[3] = 1;
    run(3, 1);
    EXPECT_EQ(shadow->x, body->x);
    EXPECT_NE(shadow->box_ptrs[box_ptr_current(kBoxHurt)], standingBox);
    // An end request hides it; it is freed two frames later.
    shadow->end_req = 1;
    run(3, 1);
    EXPECT_EQ(shadow->disp_mode, 0);
    run(3, 2);
    EXPECT_TRUE(records(3, 0xc7).empty());
}

// The twin spark has a routine of its own: placed about its point by its side of it, thrown with
// its own speed pairs and a column of its own for its hit level, it lives 24 to 31 frames.
TEST_F(BonusObject, TheTwinSparkFliesByItsOwnTables) {
    std::set<int16_t> columns;
    std::set<uint8_t> sides;
    for (int n = 0; n < 24; ++n) {
        const int16_t at = effect_alloc(1);
        ASSERT_GE(at, 0);
        EffectWork& e = gs().effect_pool[at];
        e.active = 1;
        e.number = 0xcc;
        e.gfx_group = 5;
        e.tables[0] = body->tables[0];
        e.x = 500 << 16;
        e.y = 100 << 16;
        e.work[8] = int16_t(n % 4);
        gs().play_stop = 1;  // placed and launched, not yet moved
        run(1, 1);
        gs().play_stop = 0;
        ASSERT_EQ(e.R_No[0], 1);
        const int32_t dx = (e.x >> 16) - 500;
        EXPECT_GE(dx, -30) << n;
        EXPECT_LE(dx, 32) << n;
        EXPECT_EQ(e.sub_kind, dx < 0 ? 2 : 0) << n;
        sides.insert(e.sub_kind);
        EXPECT_GE(e.work[3], 24) << n;
        EXPECT_LE(e.work[3], 31) << n;
        // Its own pairs by its side (facing -x, a positive speed takes it toward -x), whatever the addition.
        EXPECT_EQ(e.vx < 0, dx >= 0) << n;
        columns.insert(e.anim_col);
        EXPECT_GE(e.anim_col, 132) << n;
        EXPECT_LE(e.anim_col, 143) << n;
        int frames = 0;
        while (e.active && e.number == 0xcc && frames < 60) {
            run(1, 1);
            ++frames;
        }
        EXPECT_LT(frames, 40) << n;
    }
    EXPECT_EQ(sides.size(), 2u);
    EXPECT_GT(columns.size(), 3u);
}

// A piece looks its slot's level; pieces 3-5 can be struck until broken through, the others
// never.
TEST_F(BonusObject, APieceShowsItsLevelAndIsStruckUntilBrokenThrough) {
    for (int16_t k = 1; k < 8; ++k) EXPECT_EQ(piece(k)->frame.frame_box != 0, k >= 3 && k <= 5) << k;
    ObjWork* stone = piece(3);
    body->work[0] = 2000;  // the body stands whatever reaches it
    blow(stone, 200);  // slot 3: 300 - 100 = 200, level 3
    run(1, 2);
    EXPECT_EQ(stone->frame.sprite, bonus_data::kPieceLook + 16 + 3);
    EXPECT_NE(stone->frame.frame_box, 0);
    run(1, 30);
    blow(stone, 600);  // gone: level 7
    run(1, 2);
    EXPECT_EQ(stone->frame.sprite, bonus_data::kPieceLook + 16 + 7);
    EXPECT_EQ(stone->frame.frame_box, 0);
}

// Looks read from a damaged record: a hurt box that names no piece that can be struck is none.
TEST_F(BonusObject, LooksWithForeignHurtBoxesGiveNone) {
    std::vector<uint8_t> f = dataFile();
    uint32_t looksAt = 0;
    std::memcpy(&looksAt, f.data() + 4 + 4 * bonus_object_data::kSecLooks, 4);
    for (uint32_t i = 0; i < bonus_object_data::kLooks; ++i) {
        const int16_t box = int16_t(i % 2 ? 9 : -3);
        std::memcpy(f.data() + looksAt + 4 * i + 2, &box, 2);
    }
    anim_region_add(f.data(), f.size());
    ASSERT_TRUE(bonus_object_data_install(f.data(), uint32_t(f.size())));
    run(1, 2);
    for (int16_t k = 1; k < 8; ++k) EXPECT_EQ(piece(k)->frame.frame_box, 0) << k;
    anim_regions_clear();
}

// The body broken: its pieces show themselves broken loose over its frame until it falls in,
// the roof stone's remnant rides on the collapse; the collapse lands, throws its debris at its
// frames' events and rebuilds the wreck at 1600 points on its first stage; every level the
// wreck falls to shows its next stage; thrown off, it tumbles by its hit level.
TEST_F(BonusObject, TheCollapseTheWrecksStagesAndTheThrow) {
    blow(piece(4), 2000);
    run(1, 1);
    ASSERT_EQ(body->work2[3], 1);  // broken
    for (int16_t k = 1; k < 8; ++k) {
        ObjWork* p = piece(k);
        EXPECT_EQ(p->R_No[0], 2) << k;
        EXPECT_EQ(p->anim_col, bonus_object_data::kColumnBase[k] + 7) << k;
        EXPECT_EQ(p->frame.sprite, bonus_data::kPieceLook + 8 * (k - 1) + 7) << k;
        EXPECT_EQ(p->frame.frame_box, 0) << k;
    }
    bool fell = false;
    for (int f = 0; f < 100 && !fell; ++f) {
        run(1, 1);
        fell = body->R_No[2] == 10;
    }
    ASSERT_TRUE(fell);
    run(1, 2);
    EXPECT_EQ(body->anim_col, 71);
    ASSERT_EQ(records(1, 0x7b).size(), 1u);  // the others are gone
    ASSERT_TRUE(piece(3));
    EXPECT_EQ(piece(3)->frame.sprite, bonus_data::kDebrisLook);
    EXPECT_EQ(piece(3)->disp_mode, 1);
    // The landing's debris: pieces of the body's that were not there the frame before.
    std::vector<ObjWork*> seen = records(1, 0xca);
    size_t thrown = 0;
    for (int f = 0; f < 300 && body->anim_col != 70; ++f) {
        run(1, 1);
        const std::vector<ObjWork*> now = records(1, 0xca);
        for (ObjWork* d : now)
            if (d->owner == body && std::find(seen.begin(), seen.end(), d) == seen.end()) ++thrown;
        seen = now;
    }
    ASSERT_EQ(body->anim_col, 70);
    EXPECT_GT(thrown, 0u) << "the landing throws debris";
    EXPECT_EQ(body->work[0], 1600);
    EXPECT_EQ(body->frame.sprite, bonus_data::kWreckStage);
    EXPECT_EQ(piece(3)->disp_mode, 0);
    // 1600 points: 90, 70, 50 ... %: each blow here passes one level.
    uint16_t stage = bonus_data::kWreckStage;
    for (const int16_t damage : {int16_t(200), int16_t(300), int16_t(300)}) {
        body->hit.damage = damage;
        body->R_No[1] = 1;
        body->R_No[2] = 0;
        run(1, 1);
        EXPECT_EQ(body->frame.sprite, ++stage) << damage;
        run(1, 20);
    }
    gs().player_work[0].x = 200 << 16;  // left of the wreck: thrown toward +x
    body->hit.damage = 2000;
    body->R_No[1] = 1;
    body->R_No[2] = 0;
    run(1, 1);
    ASSERT_EQ(body->R_No[0], 2);
    for (int f = 0; f < 40 && body->R_No[1] != 9; ++f) run(1, 1);
    ASSERT_EQ(body->R_No[1], 9);
    EXPECT_EQ(body->anim_col, 96);  // hit level 0, toward +x
    EXPECT_EQ(gs().bonus_hit_count & 2, 2) << "thrown off";
    const int32_t x0 = body->x;
    std::set<uint16_t> looks;
    for (int f = 0; f < 20; ++f) {
        run(1, 1);
        looks.insert(body->frame.sprite);
    }
    EXPECT_GT(looks.size(), 1u) << "the wreck tumbles";
    EXPECT_GT(body->x, x0) << "away from the player on its left";
    for (uint16_t s : looks) {
        EXPECT_GE(s, bonus_data::kTumble);
        EXPECT_LT(s, bonus_data::kTumble + 4);
    }
}

// ---- Scores, shake, floor and the body's hit ------------------------------------------------

// A piece's blow scores, for the human it stands against, the entries of each level its slot
// has passed; the standing body scores nothing for its own levels.
TEST_F(BonusObject, APieceScoresEveryLevelItPassesTheStandingBodyNone) {
    PlayerWork& player = gs().player_work[0];
    player.number = 0;
    player.kind = kKindPlayer;
    gs().score_total[0] = 0;
    blow(piece(4), 400);  // slot 4: 500 - 200 = 300, past 80 % and 70 %: levels 0 and 1
    run(1, 30);
    EXPECT_EQ(gs().score_total[0], 2 * score_table[6]);
    blow(piece(4), 200);  // 300 - 100 = 200, past 50 %: level 2
    run(1, 30);
    EXPECT_EQ(gs().score_total[0], 2 * score_table[6] + score_table[7]);
    const int32_t before = gs().score_total[0];
    for (const int16_t damage : {int16_t(100), int16_t(100)}) {  // the body down to 200: level 3
        body->hit.damage = damage;
        body->R_No[1] = 1;
        body->R_No[2] = 0;
        run(1, 30);
    }
    EXPECT_EQ(body->work[0], 200);
    EXPECT_EQ(gs().score_total[0], before);
}

// The body shakes while its hit-stop runs: a pixel back on odd counts, two above 6, the other
// way for a blow from behind.
TEST_F(BonusObject, TheBodyShakesByItsHitStop) {
    struct Case {
        int16_t stop;
        uint8_t dir;
        int16_t dx;
    };
    const Case cases[] = {{0, 0, 0},  {1, 0, -1}, {2, 0, 0}, {3, 0, -1}, {6, 0, 0},
                          {7, 0, -2}, {8, 0, 0},  {1, 1, 1}, {7, 1, 2},  {9, 1, 2}};
    for (const Case& c : cases) {
        body->hitstop = c.stop;
        body->hit.hit_dir = c.dir;
        run(1, 1);
        EXPECT_EQ(body->disp_x - (body->x >> 16), c.dx) << c.stop << " dir " << int(c.dir);
    }
    body->hitstop = 0;
    body->hit.hit_dir = 0;
}

// The raised floor is the standing body's box: 56 either side of its x and 96 high; the wreck's
// is 60 either side and 48 high.
TEST_F(BonusObject, TheRaisedFloorIsTheBodysBox) {
    run(1, 1);
    const PlatformFloor& f = gs().platform_floor;
    EXPECT_EQ(f.left, 448 - 56);
    EXPECT_EQ(f.right, 448 + 56);
    EXPECT_EQ(f.top, 96);
    EXPECT_EQ(f.face_left, f.left);
    EXPECT_EQ(f.face_right, f.right);
    blow(piece(4), 2000);
    ASSERT_EQ(body->work2[3], 1);
    run(1, 1);
    EXPECT_EQ(f.left, 448 - 60);
    EXPECT_EQ(f.right, 448 + 60);
    EXPECT_EQ(f.top, 48);
}

// The body's hit-stop is half of the blow's stop, whichever its sign, and none while it carries
// the player; a blow that leaves its points at exactly 0 does not break it.
TEST_F(BonusObject, TheBodysHitTakesHalfTheStopAndBreaksOnlyBelowZero) {
    PlayerWork& player = gs().player_work[0];
    struct Case {
        int16_t stop;
        uint8_t raised;
        int16_t hitstop;
    };
    for (const Case c : {Case{10, 0, 5}, Case{-10, 0, 5}, Case{7, 0, 3}, Case{10, 1, 0}}) {
        player.raised = c.raised;
        run(1, 40);
        ObjWork* door = piece(4);
        door->hit.hitstop_next = c.stop;
        blow(door, 2);
        EXPECT_EQ(body->R_No[1], 1) << c.stop;
        EXPECT_EQ(body->hitstop, c.hitstop) << c.stop << " raised " << int(c.raised);
        run(1, 60);
    }
    player.raised = 0;
    body->work[0] = 10;
    body->hit.damage = 10;
    body->R_No[1] = 1;
    body->R_No[2] = 0;
    run(1, 1);
    EXPECT_EQ(body->work[0], 0);
    EXPECT_EQ(body->work2[3], 0) << "0 points left: still standing";
    run(1, 60);
    body->hit.damage = 1;
    body->R_No[1] = 1;
    body->R_No[2] = 0;
    run(1, 1);
    EXPECT_EQ(body->work2[3], 1);
}

// Stepping on or off during a hit reaction changes the body's pose once the reaction's first
// frame is past.
TEST_F(BonusObject, ThePoseFollowsTheFloorAlsoDuringAHitReaction) {
    PlayerWork& player = gs().player_work[0];
    run(1, 40);
    ObjWork* door = piece(4);
    door->hit.hitstop_next = 40;
    blow(door, 2);
    ASSERT_EQ(body->R_No[1], 1);
    ASSERT_EQ(body->R_No[2], 1);
    EXPECT_EQ(body->work2[4], 0);
    player.raised = 1;
    run(1, 1);
    EXPECT_EQ(body->R_No[1], 1) << "still reacting";
    EXPECT_EQ(body->work2[4], 1) << "carrying the player";
    player.raised = 0;
    run(1, 1);
    EXPECT_EQ(body->work2[4], 0);
}

// When the body breaks, every piece level adding up to 49 (all seven broken through) marks the
// bonus as won; one piece short of it does not.
TEST_F(BonusObject, AllPiecesBrokenThroughWhenTheBodyBreaksWinTheBonus) {
    for (const int16_t stone : {int16_t(0), int16_t(1)}) {
        effect_free_all();
        PlayerWork& figure = gs().player_work[1];
        ASSERT_EQ(effect_7a_spawn(&figure, 0), 0);
        body = figure.bonus_obj;
        body->work[3] = stone;  // slot 3 at 1 of 300: level 6
        body->work[4] = body->work[5] = 0;
        run(1, 1);
        blow(piece(4), 2000);
        ASSERT_EQ(body->work2[3], 1);
        for (int f = 0; f < 100 && body->R_No[2] != 10; ++f) run(1, 1);
        ASSERT_EQ(body->R_No[2], 10);
        EXPECT_EQ(gs().bonus_hit_count, stone ? 0 : 1) << stone;
    }
}

// The collapse drops the player standing 4 or more above the floor into free action 56 and
// halves its hit-stop, at least to 1.
TEST_F(BonusObject, TheCollapseDropsThePlayerFromTheFloor) {
    PlayerWork& player = gs().player_work[0];
    struct Case {
        int16_t y;
        int16_t stop, stop_after;
        int16_t action;
    };
    for (const Case c : {Case{4, 1, 1, 56}, Case{40, 9, 4, 56}, Case{3, 0, 0, 7}}) {
        effect_free_all();
        PlayerWork& figure = gs().player_work[1];
        ASSERT_EQ(effect_7a_spawn(&figure, 0), 0);
        body = figure.bonus_obj;
        blow(piece(4), 2000);
        ASSERT_EQ(body->work2[3], 1);
        player.y = int32_t(c.y) << 16;
        player.R_No[1] = 0;
        player.R_No[2] = 7;
        for (int f = 0; f < 100 && body->R_No[2] != 10; ++f) {
            player.hitstop = c.stop;
            run(1, 1);
        }
        ASSERT_EQ(body->R_No[2], 10);
        EXPECT_EQ(player.R_No[2], c.action) << c.y;
        EXPECT_EQ(player.hitstop, c.stop_after) << c.y;
    }
    player.y = 0;
    player.hitstop = 0;
    player.R_No[2] = 0;
}

// ---- Debris ---------------------------------------------------------------------------------

class BonusDebris : public BonusObject {
protected:
    void SetUp() override {
        BonusObject::SetUp();
        gs().bg_layer_set[1].scroll_x = 448 << 16;  // the object in the middle of the view
    }
    // The first default row of behaviour `behaviour` (and bounces when given).
    static uint32_t rowOf(int16_t behaviour, int32_t bounces = -1) {
        for (uint32_t r = 0; r < kDebrisRows; ++r)
            if (bonus_debris_rows[r].behaviour == behaviour && (bounces < 0 || bonus_debris_rows[r].bounces == bounces))
                return r;
        ADD_FAILURE() << "no row of behaviour " << behaviour;
        return 0;
    }
    // A piece of `row` thrown by `owner` (the body when none).
    ObjWork* throwRow(uint32_t row, ObjWork* owner = nullptr) {
        const auto before = records(1, 0xca);
        EXPECT_EQ(bonus_debris_spawn(owner ? owner : body, row), 0);
        for (ObjWork* d : records(1, 0xca))
            if (std::find(before.begin(), before.end(), d) == before.end()) return d;
        ADD_FAILURE() << "no piece thrown";
        return nullptr;
    }
};

struct BounceCase {
    int16_t behaviour;
    uint8_t bounces;
    bool sound;  // behaviour 8 plays its landing sound
};

// A piece bounces its row's count of times, each with half the x speed and a third of the y
// speed reversed, and settles at the landing after; behaviour 8 sounds at every landing.
TEST_F(BonusDebris, APieceBouncesItsRowsCountThenSettles) {
    for (const BounceCase c : {BounceCase{1, 2, false}, BounceCase{1, 1, false}, BounceCase{8, 0, true},
                               BounceCase{8, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.behaviour << "/" << int(c.bounces));
        ObjWork* d = throwRow(rowOf(c.behaviour, c.bounces));
        ASSERT_TRUE(d);
        int32_t bounces = 0, sounds = 0;
        for (int32_t f = 0; f < 400 && d->R_No[1] == c.behaviour && d->R_No[2] < 10; ++f) {
            const int32_t vx = d->vx, vy = d->vy;
            const int16_t phase = d->R_No[2];
            for (const effect_test::FrameShot& shot : run(1, 1))
                sounds += int32_t(shot.sounds.size());  // the landings' sound is the only one
            if (phase == 1) {  // the bounce frame
                EXPECT_EQ(d->vx, vx / 2);
                EXPECT_EQ(d->vy, vy / -3);
                EXPECT_GT(d->vy, 0);
                ++bounces;
            }
        }
        EXPECT_EQ(bounces, c.bounces);
        EXPECT_GE(d->R_No[2], 10);  // settling by its end mode
        EXPECT_EQ(sounds, c.sound ? c.bounces + 1 : 0);
        EXPECT_EQ(d->y >> 16, d->work[2]);  // on its ground line
    }
}

// A held piece (4) waits until its owner lets go, then 60 frames more and flies as behaviour 0;
// 5 vanishes and 7 settles when let go.
TEST_F(BonusDebris, HeldPiecesWaitForTheOwnerToLetGo) {
    ObjWork* hold = throwRow(rowOf(4));
    ObjWork* vanish = throwRow(rowOf(5));
    ObjWork* settle = throwRow(rowOf(7));
    ASSERT_TRUE(hold && vanish && settle);
    const int32_t y = hold->y;
    run(1, 30);
    EXPECT_EQ(hold->R_No[1], 4);
    EXPECT_EQ(hold->y, y);
    EXPECT_EQ(vanish->R_No[1], 5);
    EXPECT_EQ(settle->R_No[1], 7);
    body->work2[1] = 1;  // the body lets its pieces go (it flies)
    run(1, 1);
    EXPECT_EQ(hold->work2[1], 1);
    EXPECT_EQ(vanish->disp_mode, 0);
    EXPECT_EQ(vanish->R_No[1], 1);
    EXPECT_EQ(settle->R_No[1], 1);
    EXPECT_GE(settle->R_No[2], 10);
    run(1, 59);
    EXPECT_EQ(hold->R_No[1], 4);
    run(1, 1);
    EXPECT_EQ(hold->R_No[1], 0);  // flying now
    run(1, 1);
    EXPECT_NE(hold->y, y);
}

// A held piece is also let go when its owner's record is taken by another object.
TEST_F(BonusDebris, AReusedOwnerRecordLetsThePieceGo) {
    ObjWork owner = *body;  // a record outside the layers, so that it can be reused here
    ObjWork* hold = throwRow(rowOf(4), &owner);
    ASSERT_TRUE(hold);
    run(1, 2);
    EXPECT_EQ(hold->work2[1], 0);
    owner.number = 0x12;
    run(1, 1);
    EXPECT_EQ(hold->work2[1], 1);
    EXPECT_EQ(hold->R_No[2], 1);  // counting its 60 frames
}

// A falling piece (2) lands on its ground line and flies on as behaviour 0; a landing one (3)
// bounces from its landing as behaviour 1.
TEST_F(BonusDebris, FallAndLandPiecesChangeBehaviourOnTheGround) {
    for (const int16_t behaviour : {int16_t(2), int16_t(3)}) {
        SCOPED_TRACE(behaviour);
        ObjWork* d = throwRow(rowOf(behaviour));
        ASSERT_TRUE(d);
        for (int32_t f = 0; f < 300 && d->R_No[1] == behaviour; ++f) run(1, 1);
        EXPECT_EQ(d->y >> 16, d->work[2]);
        EXPECT_EQ(d->vx, 0);
        EXPECT_EQ(d->vy, 0);
        EXPECT_EQ(d->R_No[1], behaviour == 2 ? 0 : 1);
    }
}

// Only a landing piece (3) waits while it rises: a falling one (2) stands on its ground line as
// soon as it is on or under it, and leaves when out of view, rising or not.
TEST_F(BonusDebris, AFallingPieceLandsOrLeavesWhileStillRising) {
    using bonus_object_data::kRecordSlot;
    const struct {
        int16_t behaviour, dx, dy, ground;
        int16_t then_behaviour, then_phase, then_y;
    } cases[] = {
        {2, 0, 0, 20, 0, 0, 20},         // under its ground line: lands at once
        {2, 400, 100, -30, 1, 20, 102},  // out of view while rising: gone
        {3, 0, 0, 20, 3, 0, 2},          // a landing piece rises on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        static DebrisRow rows[kDebrisRows];
        static int16_t speeds[bonus_object_data::kVelocityRows][4];
        for (DebrisRow& r : rows)
            r = DebrisRow{c.behaviour, 100, c.dx, c.dy, 0, 0, 0x11, 0, 0, 0, 0, 1, 1, 0, c.ground};
        speeds[0][0] = speeds[0][1] = speeds[0][3] = 0;
        speeds[0][2] = 512;  // 2 pixels a frame upward
        gs().char_data_records[kBonusObjDataNo][kRecordSlot[bonus_object_data::kSecDebris]] =
            reinterpret_cast<const uint8_t*>(rows);
        gs().char_data_records[kBonusObjDataNo][kRecordSlot[bonus_object_data::kSecVelocity]] =
            reinterpret_cast<const uint8_t*>(speeds);
        ObjWork* d = throwRow(0);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->y >> 16, c.dy);
        run(1, 1);
        EXPECT_EQ(d->R_No[1], c.then_behaviour);
        EXPECT_EQ(d->R_No[2], c.then_phase);
        EXPECT_EQ(d->y >> 16, c.then_y);
        if (c.then_behaviour == 0) {
            EXPECT_EQ(d->vy, 0);
        }
        effect_free(d);
    }
}

// A blinking flier (6) takes its life of 28 to 35 frames on its first frame and starts to fly on
// the next; it blinks once half its life has gone and hides when the life has run out.
TEST_F(BonusDebris, ABlinkingFlierTakesItsLifeThenFlies) {
    using bonus_object_data::kRecordSlot;
    static DebrisRow rows[kDebrisRows];
    static int16_t speeds[bonus_object_data::kVelocityRows][4];
    for (DebrisRow& r : rows) r = DebrisRow{6, 100, 0, 50, 0, 0, 0x11, 0, 0, 0, 0, 0, 1, 0, 0};
    speeds[0][0] = 256;  // 1 pixel a frame
    speeds[0][2] = 512;  // 2 pixels a frame upward
    gs().char_data_records[kBonusObjDataNo][kRecordSlot[bonus_object_data::kSecDebris]] =
        reinterpret_cast<const uint8_t*>(rows);
    gs().char_data_records[kBonusObjDataNo][kRecordSlot[bonus_object_data::kSecVelocity]] =
        reinterpret_cast<const uint8_t*>(speeds);
    ObjWork* d = throwRow(0);
    ASSERT_TRUE(d);
    const int32_t x = d->x, y = d->y;
    run(1, 1);
    EXPECT_EQ(d->x, x);
    EXPECT_EQ(d->y, y);
    EXPECT_EQ(d->R_No[2], 1);
    const int16_t life = d->work[3];
    EXPECT_GE(life, 28);
    EXPECT_LE(life, 35);
    EXPECT_EQ(d->work[1], life / 2);
    run(1, 1);
    EXPECT_NE(d->x, x);
    EXPECT_EQ(d->y >> 16, 52);
    EXPECT_EQ(d->work[3], life - 1);
    // Frame 1 + life / 2 is the first blinking one; frame life + 2 the hidden one.
    run(1, uint32_t(life / 2 - 2));
    EXPECT_EQ(d->disp_mode, 1);
    run(1, 1);
    EXPECT_EQ(d->disp_mode, 2);
    run(1, uint32_t(life + 2 - (life / 2 + 1) - 1));
    EXPECT_EQ(d->R_No[0], 1);
    run(1, 1);
    EXPECT_EQ(d->R_No[0], 2);
    EXPECT_EQ(d->disp_mode, 0);
}

// A ground of 0 is random: 4 to 11 below, or with the direction flag -4 to -11, plus y when the
// piece starts below 0.
TEST_F(BonusDebris, ARandomGroundLineFollowsTheDirectionFlag) {
    for (uint32_t r = 0; r < kDebrisRows; ++r) {
        const DebrisRow& row = bonus_debris_rows[r];
        if (row.ground != 0) continue;
        ObjWork* d = throwRow(r);
        ASSERT_TRUE(d);
        const int32_t ground = d->work[2] - ((d->y >> 16) < 0 ? (d->y >> 16) : 0);
        if (row.dir_flag) {
            EXPECT_LE(ground, -4) << r;
            EXPECT_GE(ground, -11) << r;
        } else {
            EXPECT_GE(ground, 4) << r;
            EXPECT_LE(ground, 11) << r;
        }
    }
}

// A piece of the fall column (120) drops a player standing on the raised floor into free action
// 58; a player on the ground keeps its action. Either way its hit-stop is halved, at least to 1.
// A piece of any other column leaves the player alone.
TEST_F(BonusDebris, TheFallColumnsPieceDropsARaisedPlayer) {
    PlayerWork& player = gs().player_work[0];
    uint32_t fall = kDebrisRows, other = kDebrisRows;
    for (uint32_t r = 0; r < kDebrisRows; ++r) {
        if (bonus_debris_rows[r].column == 120 && fall == kDebrisRows) fall = r;
        if (bonus_debris_rows[r].column != 120 && other == kDebrisRows) other = r;
    }
    ASSERT_LT(fall, kDebrisRows);
    ASSERT_LT(other, kDebrisRows);
    struct Case {
        bool fall_column;
        uint8_t raised;
        int16_t stop, stop_after;
        int16_t action;
    };
    for (const Case c : {Case{true, 1, 9, 4, 58}, Case{true, 1, 1, 1, 58}, Case{true, 1, 0, 0, 58},
                         Case{true, 0, 6, 3, 7}, Case{false, 1, 6, 6, 7}}) {
        SCOPED_TRACE(testing::Message() << c.fall_column << " raised " << int(c.raised) << " stop " << c.stop);
        player.raised = c.raised;
        player.R_No[1] = 2;
        player.R_No[2] = 7;
        player.R_No[3] = 3;
        player.hitstop = c.stop;
        ASSERT_TRUE(throwRow(c.fall_column ? fall : other));
        EXPECT_EQ(player.R_No[2], c.action);
        EXPECT_EQ(player.R_No[1], c.action == 58 ? 0 : 2);
        EXPECT_EQ(player.R_No[3], c.action == 58 ? 0 : 3);
        EXPECT_EQ(player.hitstop, c.stop_after);
    }
    player.raised = 0;
    player.hitstop = 0;
    player.R_No[1] = player.R_No[2] = player.R_No[3] = 0;
}

// The end of the round ends every piece within three frames.
TEST_F(BonusDebris, TheRoundsEndClearsTheDebris) {
    for (uint32_t r = 0; r < kDebrisRows; ++r) bonus_debris_spawn(body, r);
    run(1, 5);
    gs().round_fx_end = 1;
    run(1, 3);
    EXPECT_TRUE(records(1, 0xca).empty());
    gs().round_fx_end = 0;
}

// ---- Data record 17 -----------------------------------------------------------------------------

TEST_F(BonusObject, DamagedDataFilesAreRefused) {
    const std::vector<uint8_t>& f = dataFile();
    const uint8_t* before[bonus_object_data::kSections] = {};
    for (uint32_t k = 0; k < bonus_object_data::kSections; ++k) before[k] = gs().char_data_records[kBonusObjDataNo][k];
    uint32_t debrisAt = 0, velocityAt = 0, looksAt = 0;
    std::memcpy(&debrisAt, f.data() + 8, 4);
    std::memcpy(&velocityAt, f.data() + 12, 4);
    std::memcpy(&looksAt, f.data() + 16, 4);
    struct Case {
        const char* name;
        uint32_t at;     // the word written
        uint32_t value;
        uint32_t size;   // the size handed over
    };
    const uint32_t n = uint32_t(f.size());
    const Case cases[] = {
        {"too short", 0, 3, 12},
        {"too few sections", 0, 3, n},
        {"section past the end", 12, n, n},
        {"sections out of order", 8, velocityAt + 8, n},
        {"debris rows cut short", 12, debrisAt + 24, n},
        {"velocity rows cut short", 16, velocityAt + 80, n},
        {"looks cut short", 0, 4, looksAt + 400},
        {"animation row past the end", 0xffffffffu, debrisAt, n},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d = f;
        uint32_t at = c.at;
        if (at == 0xffffffffu) std::memcpy(&at, d.data() + 4, 4), at += 4;  // row 0's offset
        std::memcpy(d.data() + at, &c.value, 4);
        EXPECT_FALSE(bonus_object_data_install(d.data(), c.size)) << c.name;
        for (uint32_t k = 0; k < bonus_object_data::kSections; ++k)
            EXPECT_EQ(gs().char_data_records[kBonusObjDataNo][k], before[k]) << c.name;
    }
    EXPECT_FALSE(bonus_object_data_install(nullptr, 0));
}

// The installed record holds the debris rows and the velocity rows as laid out: every row read
// back equals the generator's, and the velocity rows a piece starts with are those of its row.
TEST_F(BonusObject, TheRecordHoldsTheDebrisAndVelocityRows) {
    const uint8_t* rows = gs().char_data_records[kBonusObjDataNo][bonus_object_data::kRecordSlot[bonus_object_data::kSecDebris]];
    const uint8_t* vel = gs().char_data_records[kBonusObjDataNo][bonus_object_data::kRecordSlot[bonus_object_data::kSecVelocity]];
    ASSERT_TRUE(rows && vel);
    EXPECT_EQ(std::memcmp(rows, bonus_debris_rows, sizeof bonus_debris_rows), 0);
    for (uint32_t r = 0; r < bonus_object_data::kVelocityRows; ++r) {
        int16_t want[4] = {}, got[4] = {};
        bonus_object_data::velocityRow(r, want);
        std::memcpy(got, vel + 8 * r, 8);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << "row " << r << " word " << k;
    }
    for (uint32_t r = 0; r < kDebrisRows; ++r) {
        bonus_debris_spawn(body, r);
        const std::vector<ObjWork*> pieces = records(1, 0xca);
        ASSERT_FALSE(pieces.empty());
        const ObjWork* d = pieces.back();
        int16_t want[4] = {};
        bonus_object_data::velocityRow(uint32_t(bonus_debris_rows[r].vel), want);
        if (d->R_No[1] != 6) {  // 6 draws its own life first
            EXPECT_EQ(d->vx >> 8, want[0]) << "row " << r;
        }
        gs().round_fx_end = 1;
        run(1, 3);
        gs().round_fx_end = 0;
    }
}

// A debris piece plays its row's column of the debris table: its own chunk pictures, tumbling
// from frame to frame; a spark plays a spark column.
TEST_F(BonusObject, DebrisAndSparksShowTheirOwnPictures) {
    gs().bg_layer_set[1].scroll_x = 448 << 16;
    for (uint32_t r = 0; r < kDebrisRows; ++r) {
        ASSERT_EQ(bonus_debris_spawn(body, r), 0);
        ObjWork* d = records(1, 0xca).back();
        EXPECT_EQ(d->anim_col, bonus_debris_rows[r].column) << "row " << r;
        std::set<uint16_t> seen;
        for (int f = 0; f < 12 && d->active; ++f) {
            seen.insert(d->frame.sprite);
            run(1, 1);
        }
        for (uint16_t s : seen) {
            EXPECT_GE(s, bonus_data::kDebris) << "row " << r;
            EXPECT_LT(s, bonus_data::kDebris + 4) << "row " << r;
        }
        EXPECT_GT(seen.size(), 1u) << "row " << r << " does not tumble";
        gs().round_fx_end = 1;
        run(1, 3);
        gs().round_fx_end = 0;
    }
    ASSERT_EQ(effect_cb_spawn(body), 0);
    run(1, 1);
    const std::vector<ObjWork*> sparks = records(1, 0xcb);
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_GE(sparks[0]->anim_col, int16_t(bonus_object_data::kSparkColumn));
    EXPECT_LE(sparks[0]->anim_col, int16_t(bonus_object_data::kSparkColumn + 1));
    EXPECT_GE(sparks[0]->frame.sprite, bonus_data::kSpark);
    EXPECT_LT(sparks[0]->frame.sprite, bonus_data::kSpark + 2);
}

}  // namespace
