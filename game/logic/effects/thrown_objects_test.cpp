// Thrown objects over the fighter rig with record 11 from the generated data file (flying
// columns hold a clashing attack box, the others play a spark and end): spawning, flight, the
// floor, the view's edge, the hit check against the other fighter and another object,
// reflection, the frozen frames and the bounds of every index taken from the data.
#include "game/logic/effects/thrown_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/box_test_support.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/fighter_records.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"
#include "tools/datagen/game_logic_data.h"

namespace {

using fighter_test::LinkedFighterRig;

class Thrown : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        ASSERT_TRUE(runToFight());
        hit_check_link();
        damage_react_link();
        effect_kinds_install();
        std::memcpy(mSaved, gs().char_data_records[11], sizeof mSaved);
        ASSERT_TRUE(thrown_data_install(file().data(), uint32_t(file().size())));
        // The view at 0 .. 512 whatever the tests before left.
        mView[0] = gs().bg_layer_set[1].scroll_x;
        mView[1] = gs().bg_layer_set[1].scroll_y;
        mSpecial = gs().special_stage;
        gs().special_stage = 0;
        gs().bg_layer_set[1].scroll_x = 256 << 16;
        gs().bg_layer_set[1].scroll_y = 0;
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().battle_fx_end = 0;
        hit_list_clear();
    }
    void TearDown() override {
        gs().bg_layer_set[1].scroll_x = mView[0];
        gs().bg_layer_set[1].scroll_y = mView[1];
        gs().special_stage = mSpecial;
        std::memcpy(gs().char_data_records[11], mSaved, sizeof mSaved);
        LinkedFighterRig::TearDown();
    }

    static EffectWork* newest() {
        const int16_t at = effect_find(kThrownLayer, 1, kThrownNumber);
        return at >= 0 ? &gs().effect_pool[at] : nullptr;
    }
    static bool linked(const PlayerWork& p, const EffectWork* e) {
        for (int16_t l : p.links)
            if (l == e->own_no) return true;
        return false;
    }
    // One frame of the objects' layer; with `check`, the hit check too.
    static void layer(uint32_t frames = 1, bool check = false) {
        for (uint32_t i = 0; i < frames; ++i) {
            effect_layer_run(kThrownLayer);
            if (check) hit_check_run();
            hit_list_clear();
        }
    }
    // Both fighters on the floor at x1 and x2 facing each other.
    static void place(int16_t x1, int16_t x2) {
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.x = int32_t(s ? x2 : x1) << 16;
            p.y = 0;
            p.facing = s ? 0 : 1;
        }
    }

    // The generated data file, made known to the interpreter once.
    static const std::vector<uint8_t>& file() {
        static const std::vector<uint8_t> f = [] {
            std::vector<uint8_t> v = datagen::thrownObjectData();
            return v;
        }();
        // Known to the animation scripts of each game the tests boot.
        if (!anim_region_end(f.data(), f.size())) anim_region_add(f.data(), f.size());
        return f;
    }

    // The 20 generated characters' record pointers, in one block made known to the interpreter
    // once (the interpreter knows a few dozen blocks).
    struct AllFighters {
        std::vector<uint8_t> bytes;
        uint32_t record[20][25];
    };
    static const AllFighters& fighterTables() {
        static const AllFighters all = [] {
            AllFighters a;
            for (uint32_t ch = 0; ch < 20; ++ch) {
                const datagen::FighterTables t = datagen::fighterTables(ch, 1);
                while (a.bytes.size() % 4) a.bytes.push_back(0);
                const uint32_t base = uint32_t(a.bytes.size());
                a.bytes.insert(a.bytes.end(), t.bytes.begin(), t.bytes.end());
                for (uint32_t k = 0; k < 25; ++k) a.record[ch][k] = base + t.record[k];
            }
            return a;
        }();
        if (!anim_region_end(all.bytes.data(), all.bytes.size()))
            anim_region_add(all.bytes.data(), all.bytes.size());
        return all;
    }

    const uint8_t* mSaved[25];
    decltype(gs().bg_layer_set[1].scroll_x) mView[2];
    decltype(gs().special_stage) mSpecial;
};

TEST_F(Thrown, SpawnTakesTheThrowersPlaceAndLinksIt) {
    struct Case {
        int side;
        int16_t char_id;
        uint8_t facing;
        int16_t sub_kind;
        int16_t row;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 1},    // character 0 facing right uses the next row
        {0, 0, 0, 0, 0},    // facing left, the row itself
        {1, 3, 1, 14, 14},  // another character, the row itself
        {0, 0, 1, 242, 0},  // the next row would be past the table
        {1, 3, 0, 243, 0},  // a sub-kind past the table
        {1, 3, 0, -5, 0},
    };
    for (const Case& c : cases) {
        effect_free_all();
        PlayerWork& p = gs().player_work[c.side];
        effect_link_clear(&p);
        p.char_id = c.char_id;
        p.facing = c.facing;
        p.x = 200 << 16;
        p.y = 0;
        ASSERT_EQ(effect_0d_spawn(&p, c.sub_kind), 0);
        EffectWork* e = newest();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(&thrown_row_of(e), &thrown_rows[c.row]) << c.sub_kind;
        EXPECT_EQ(e->owner, &p);
        EXPECT_EQ(e->side, c.side);
        EXPECT_EQ(e->facing, c.facing);
        EXPECT_TRUE(linked(p, e));
        layer();
        const ThrownRow& r = thrown_rows[c.row];
        EXPECT_EQ(e->kind, r.kind);
        EXPECT_EQ(e->vitality, r.durability);
        // The start offset is taken against the facing; then one frame of flight.
        const int32_t x0 = 200 + (c.facing ? -r.dx : r.dx);
        EXPECT_EQ(e->x >> 16, x0) << c.sub_kind;
        EXPECT_EQ(e->y >> 16, r.dy) << c.sub_kind;
    }
    // A full pool: -1 and nothing linked.
    effect_free_all();
    effect_link_clear(&gs().player_work[0]);
    while (effect_alloc(kThrownLayer) >= 0) {
    }
    EXPECT_EQ(effect_0d_spawn(&gs().player_work[0], 4), -1);
    EXPECT_EQ(gs().player_work[0].links[0], -1);
}

TEST_F(Thrown, TheTableHoldsTheTellingRows) {
    EXPECT_EQ(thrown_rows[0].kind, 4);
    EXPECT_EQ(thrown_rows[0].obj_no, 29);
    EXPECT_EQ(thrown_rows[0].durability, 384);
    EXPECT_EQ(thrown_rows[0].lifetime, 999);
    EXPECT_EQ(thrown_rows[3].col_fly, 74);
    EXPECT_EQ(thrown_rows[3].col_land, 78);
    EXPECT_EQ(thrown_rows[15].behaviour, 6);
    EXPECT_EQ(thrown_rows[15].param, 64);
    EXPECT_EQ(thrown_rows[20].behaviour, 1);
    EXPECT_EQ(thrown_rows[24].kind, 2);
    EXPECT_EQ(thrown_rows[44].visible, 2);
    EXPECT_EQ(thrown_rows[233].dy, 255);
    EXPECT_EQ(thrown_rows[239].dy, -255);
    for (uint32_t i = 0; i < kThrownRows; ++i) {
        const ThrownRow& r = thrown_rows[i];
        EXPECT_LT(r.behaviour, kThrownBehaviours) << i;
        EXPECT_LT(r.shadow, kThrownShadows) << i;
        EXPECT_LT(r.col_land, kThrownColumns) << i;
    }
    EXPECT_EQ(thrown_attr_select[11], 8196);
    EXPECT_EQ(thrown_attr_select[12], 8212);
    EXPECT_EQ(thrown_attr_select[30], 8198);
}

TEST_F(Thrown, FliesForwardAndEndsOutOfViewUnlinked) {
    place(100, 300);
    PlayerWork& p = gs().player_work[0];
    effect_link_clear(&p);
    ASSERT_EQ(effect_0d_spawn(&p, 4), 0);
    EffectWork* e = newest();
    layer();
    const int32_t x1 = e->x >> 16;
    layer(5);
    EXPECT_EQ((e->x >> 16) - x1, 20);  // 4 pixels a frame toward its facing
    EXPECT_EQ(e->y >> 16, 66);
    const int16_t index = e->own_no;
    // The view's right edge: 256 to the right of the scroll position.
    const int32_t right = bg_scroll_x() + 256;
    for (int i = 0; i < 400 && e->R_No[1] == 0; ++i) layer();
    EXPECT_EQ(e->R_No[1], 2);
    EXPECT_EQ(e->R_No[2], 0) << "it keeps moving while it ends";
    EXPECT_GT(e->x >> 16, right);
    EXPECT_LE(e->x >> 16, right + 4);
    EXPECT_EQ(e->anim_col, thrown_rows[4].col_end);
    layer(16);
    EXPECT_EQ(gs().effect_pool[index].active, 0);
    EXPECT_FALSE(linked(p, &gs().effect_pool[index]));
}

TEST_F(Thrown, LandsExactlyOnTheFloorLine) {
    place(100, 300);
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 4), 0);
    EffectWork* e = newest();
    layer();
    e->vy = -(7 << 16);  // falls 7 pixels a frame from 66
    for (int i = 0; i < 20 && e->R_No[1] == 0; ++i) layer();
    EXPECT_EQ(e->R_No[1], 2);
    EXPECT_EQ(e->R_No[2], 1);
    EXPECT_EQ(e->y, int32_t(-e->frame_dy) << 16);
    EXPECT_EQ(e->vx, 0);
    EXPECT_EQ(e->anim_col, thrown_rows[4].col_land);
}

TEST_F(Thrown, FrozenFramesDrawAndListButHold) {
    struct Case {
        uint8_t stop;
        uint8_t slow;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}}) {
        effect_free_all();
        place(100, 300);
        ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 4), 0);
        EffectWork* e = newest();
        layer();
        gs().play_stop = c.stop;
        gs().ko_slow_skip = c.slow;
        const int32_t x = e->x;
        const int16_t life = thrown_life(e);
        effect_layer_run(kThrownLayer);
        EXPECT_EQ(e->x, x);
        EXPECT_EQ(thrown_life(e), life);
        EXPECT_EQ(gs().hit_list_len, 1);
        EXPECT_EQ(gs().hit_list[0], e);
        EXPECT_EQ(e->disp_x, x >> 16);
        hit_list_clear();
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        layer();
        EXPECT_NE(e->x, x);
    }
}

TEST_F(Thrown, HitsTheOtherFighterThroughTheHitCheck) {
    place(100, 180);
    PlayerWork& p2 = gs().player_work[1];
    static const int16_t kBody[4] = {-16, 32, 0, 100};  // 2P's hurt box: its whole height
    use_test_boxes(p2, kBoxExtHurt, kBody);
    p2.frame.frame_box = 1;
    p2.rules_a |= 0xc0;  // no automatic parry or guard
    const int16_t vit = p2.vitality;
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 4), 0);
    EffectWork* e = newest();
    e->work[0] = 4;
    int i = 0;
    for (; i < 60 && e->R_No[1] == 0; ++i) {  // struck: the next frame it breaks
        effect_layer_run(kThrownLayer);
        hit_list_add(&p2);
        hit_check_run();
        hit_list_clear();
    }
    ASSERT_LT(i, 60) << "the object never struck";
    EXPECT_EQ(p2.target3, e) << "the fighter was struck by the object";
    EXPECT_GT(p2.damage, 0);
    EXPECT_LE(p2.vitality, vit);
    EXPECT_EQ(e->R_No[1], 2) << "a hit worth 256 breaks a durability of 384";
    EXPECT_EQ(e->anim_col, thrown_rows[4].col_weak);
    // The fighter takes a reaction of the reaction tables (0 is none).
    EXPECT_EQ(p2.R_No[1], 1);
    EXPECT_GE(p2.R_No[2], 32);
}

TEST_F(Thrown, ClashingObjectsWearEachOtherDown) {
    place(100, 300);
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 4), 0);
    EffectWork* a = newest();
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[1], 3), 0);  // durability 640
    EffectWork* b = newest();
    int i = 0;
    for (; i < 60 && a->R_No[1] == 0 && b->R_No[1] == 0; ++i) layer(1, true);
    ASSERT_LT(i, 60) << "the objects never met";
    layer();
    // 384 against 640: each takes the smaller durability; the first breaks, the second flies on.
    EXPECT_EQ(a->R_No[1], 2);
    EXPECT_EQ(a->anim_col, thrown_rows[4].col_land);
    EXPECT_EQ(b->R_No[1], 0);
    EXPECT_EQ(b->vitality, 640 - 384);
    // Two equal objects both break.
    effect_free_all();
    place(100, 300);
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 4), 0);
    a = newest();
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[1], 4), 0);
    b = newest();
    for (i = 0; i < 60 && a->R_No[1] == 0 && b->R_No[1] == 0; ++i) layer(1, true);
    layer();
    EXPECT_EQ(a->R_No[1], 2);
    EXPECT_EQ(b->R_No[1], 2);
}

TEST_F(Thrown, ReflectedObjectChangesSideAndTurns) {
    place(100, 300);
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 3), 0);
    EffectWork* e = newest();
    layer(2);
    const int32_t x = e->x;
    e->R_No[1] = 1;  // struck for 128 and knocked back
    e->hit.damage = 128;
    thrown_reflect(e) = 1;
    layer();
    EXPECT_EQ(e->side, 1);
    EXPECT_EQ(e->facing, 0);
    EXPECT_EQ(thrown_reflect(e), 0);
    EXPECT_EQ(e->vitality, 512);
    layer(3);
    EXPECT_LT(e->x, x) << "it flies back toward its thrower";
}

// The circle of super-art objects (behaviour 15) flies on like the plain shot when struck with
// durability left, without debris; a strike that knocks it back turns it over to the other side
// as it does the shot and the shots that change their rows in flight.
TEST_F(Thrown, KnockedBackObjectsOfEveryReflectingBehaviourTurn) {
    struct Case {
        int16_t row;
        bool debris;
    };
    const Case cases[] = {{230, false}, {235, false}, {52, true}, {3, true}};
    for (const Case& c : cases) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.target = &gs().player_work[1];
        effect_link_clear(&p);
        ASSERT_EQ(effect_0d_spawn(&p, c.row), 0);
        EffectWork* e = newest();
        ASSERT_EQ(&thrown_row_of(e), &thrown_rows[c.row]);
        layer(2);
        ASSERT_EQ(e->R_No[0], 1) << c.row;
        const uint8_t facing = e->facing;
        const int16_t durability = e->vitality;
        e->R_No[1] = 1;  // struck for 128 and knocked back
        e->hit.damage = 128;
        thrown_reflect(e) = 1;
        layer();
        EXPECT_EQ(e->R_No[1], 0) << c.row << ": it flies on";
        EXPECT_EQ(e->vitality, durability - 128) << c.row;
        EXPECT_EQ(e->side, 1) << c.row;
        EXPECT_EQ(e->facing, facing ^ 1) << c.row;
        EXPECT_EQ(thrown_reflect(e), 0) << c.row;
        int debris = 0;
        for (const EffectWork& r : gs().effect_pool) debris += r.active && r.number == 0x60;
        EXPECT_EQ(debris, c.debris ? 1 : 0) << c.row;
    }
}

TEST_F(Thrown, DamagedDataFilesAreRefused) {
    std::vector<uint8_t> f = file();
    const uint8_t* before = gs().char_data_records[11][0];
    struct Case {
        const char* name;
        uint32_t at;
        uint32_t value;
        uint32_t size;
    };
    const uint32_t n = uint32_t(f.size());
    const Case cases[] = {
        {"too short", 0, 6, 20},
        {"too few sections", 0, 3, n},
        {"section past the end", 8, n, n},
        {"animation row past the end", 0xffffffffu, n, n},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> d = f;
        uint32_t at = c.at;
        if (at == 0xffffffffu) std::memcpy(&at, d.data() + 4, 4), at += 4;  // row 0's offset
        std::memcpy(d.data() + at, &c.value, 4);
        EXPECT_FALSE(thrown_data_install(d.data(), c.size)) << c.name;
        EXPECT_EQ(gs().char_data_records[11][0], before) << c.name;
    }
    EXPECT_FALSE(thrown_data_install(nullptr, 0));
}

// Every generated character's projectile special throws its object while the move plays; the
// other specials throw nothing.
TEST_F(Thrown, GeneratedProjectileSpecialsThrowTheirObject) {
    constexpr uint8_t kSpareRecord = 17;  // the other built-in record, unused by these objects
    const uint8_t* saved[25];
    std::memcpy(saved, gs().char_data_records[kSpareRecord], sizeof saved);
    uint32_t shots = 0;
    for (uint32_t ch = 0; ch < 20; ++ch) {
        const uint32_t n = datagen::fighterSpecialCount(ch);
        for (uint32_t i = 0; i < n && i < uint32_t(datagen::kSuperColumn); ++i) {
            effect_free_all();
            PlayerWork& p = gs().player_work[0];
            p.char_id = int16_t(ch);
            p.facing = 0;
            effect_link_clear(&p);
            const AllFighters& all = fighterTables();
            for (uint32_t k = 0; k < 25; ++k)
                gs().char_data_records[kSpareRecord][k] = all.bytes.data() + all.record[ch][k];
            p.data_no = kSpareRecord;
            obj_load_char_data(&p);
            anim_set(&p, 5, int16_t(i));
            for (int f = 0; f < 40; ++f) anim_step(&p);
            const int16_t at = effect_find(kThrownLayer, 1, kThrownNumber);
            const bool shot = datagen::fighterSpecialPose(ch, i) == datagen::kPoseFireball;
            EXPECT_EQ(at >= 0, shot) << "character " << ch << " special " << i;
            if (at < 0 || !shot) continue;
            ++shots;
            EXPECT_EQ(gs().effect_pool[at].owner, &p);
            EXPECT_EQ(&thrown_row_of(&gs().effect_pool[at]),
                      &thrown_rows[datagen::fighterThrownSubKind(ch)]);
            EXPECT_EQ(p.links[0], at);
        }
    }
    std::memcpy(gs().char_data_records[kSpareRecord], saved, sizeof saved);
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(shots, 0u);
}

// The homing object (row 15) turns by 4 a frame toward the point above the opponent; a thrower
// whose character lies outside the per-character offsets aims with character 0's.
TEST_F(Thrown, HomingTurnsTowardTheOpponent) {
    for (const int16_t ch : {int16_t(3), int16_t(40), int16_t(-2)}) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = ch;
        p.target = &gs().player_work[1];
        ASSERT_EQ(effect_0d_spawn(&p, 15), 0);
        EffectWork* e = newest();
        layer();
        layer(8);  // the start countdown of 6
        ASSERT_EQ(e->R_No[3], 2) << ch;
        int16_t before = e->work[5];
        for (int f = 0; f < 6 && e->R_No[3] == 2; ++f) {
            layer();
            const int32_t d = (e->work[5] - before) & 255;
            EXPECT_TRUE(d == 4 || d == 252) << ch;
            before = e->work[5];
        }
        EXPECT_GE(e->work[5], 0);
        EXPECT_LT(e->work[5], 256);
    }
}

// The view's window by its scroll position: a still object placed at (x, y) either flies on or
// starts its ending that frame. The plain shot (row 4) has the normal window: 256 either side of
// the scroll x (a left edge below 0 moves the window with it) and up to 288 above the scroll y.
// The super-art circle (row 230) has the wide one: 512 either side, y from 288 below to 512
// above the scroll y.
TEST_F(Thrown, TheViewsWindowEndsAnObjectJustPastItsEdges) {
    struct Case {
        int16_t row;
        int16_t scroll_x, scroll_y;
        int16_t x, y;
        bool out;
    };
    const Case cases[] = {
        {4, 256, 0, 0, 100, false},     {4, 256, 0, -1, 100, true},
        {4, 256, 0, 512, 100, false},   {4, 256, 0, 513, 100, true},
        {4, 300, 0, 44, 100, false},    {4, 300, 0, 43, 100, true},
        {4, 100, 0, -156, 100, false},  {4, 100, 0, -157, 100, true},
        {4, 100, 0, 356, 100, false},   {4, 100, 0, 357, 100, true},
        {4, 256, 0, 200, 288, false},   {4, 256, 0, 200, 289, true},
        {4, 256, 40, 200, 328, false},  {4, 256, 40, 200, 329, true},
        {230, 600, 0, 88, 100, false},  {230, 600, 0, 87, 100, true},
        {230, 600, 0, 1112, 100, false}, {230, 600, 0, 1113, 100, true},
        {230, 256, 0, -256, 100, false}, {230, 256, 0, -257, 100, true},
        {230, 256, 0, 200, 512, false}, {230, 256, 0, 200, 513, true},
        {230, 256, 400, 200, 112, false}, {230, 256, 400, 200, 111, true},
    };
    const auto pos_y = gs().bg_layer_set[1].pos_y;
    for (const Case& c : cases) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.target = &gs().player_work[1];
        effect_link_clear(&p);
        ASSERT_EQ(effect_0d_spawn(&p, c.row), 0);
        EffectWork* e = newest();
        layer();
        ASSERT_EQ(e->R_No[1], 0) << c.row;
        gs().bg_layer_set[1].scroll_x = int32_t(c.scroll_x) << 16;
        gs().bg_layer_set[1].pos_y = int32_t(c.scroll_y) << 16;
        e->vx = e->vy = e->ax = e->ay = 0;
        e->x = int32_t(c.x) << 16;
        e->y = int32_t(c.y) << 16;
        layer();
        EXPECT_EQ(e->R_No[1], c.out ? 2 : 0)
            << c.row << " view " << c.scroll_x << "," << c.scroll_y << " at " << c.x << "," << c.y;
    }
    gs().bg_layer_set[1].pos_y = pos_y;
}

// The homing object (row 15, start angle 64) of a thrower of character 3 (aim offset (2, 52))
// whose opponent stands at x 300. Directions are taken on the stage: 0 straight up, 64 toward
// +x, 128 down, 192 toward -x. Its first flying frame points it ahead: 64 for a thrower facing
// right, 192 facing left. Each steering frame turns it by 4 the shorter way (-4 when it is on
// the direction or exactly opposite it) and sets its speeds from the direction table: along
// the facing 480/256 of the sine at full scale, upward twice 7/9 of the cosine; a speed that
// points back behind the facing ends the steering.
TEST_F(Thrown, HomingTurnsTheShorterWayAndFliesByTheDirectionTable) {
    struct Case {
        uint8_t facing;
        int16_t opp_y;
        int16_t x, y;  // the object's place when the steering frame starts
        int16_t before, after;
        int16_t step;  // R_No[3] afterwards
    };
    const Case cases[] = {
        {1, 0, 202, 52, 64, 60, 2},     // aim ahead in +x (64), on it: -4
        {1, 100, 302, 52, 100, 96, 2},  // aim straight up (0)
        {1, 0, 402, 52, 64, 60, 2},     // aim toward -x (192), exactly opposite: -4
        {1, 0, 302, 152, 64, 68, 2},    // aim down (128): +4
        {1, 0, 202, 52, 254, 2, 2},     // across 0 the shorter way, kept within 0-255
        {1, 0, 402, 52, 196, 192, 3},   // now toward -x: back behind the facing
        {0, 0, 300, 52, 180, 184, 2},   // facing left, the aim offset mirrored: aim at 298
        {0, 0, 200, 52, 64, 60, 3},     // facing left but heading in +x: behind the facing
    };
    for (const Case& c : cases) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        PlayerWork& o = gs().player_work[1];
        p.char_id = 3;
        p.facing = c.facing;
        p.target = &o;
        o.y = int32_t(c.opp_y) << 16;
        ASSERT_EQ(effect_0d_spawn(&p, 15), 0);
        EffectWork* e = newest();
        layer(2);
        EXPECT_EQ(e->work[5], c.facing ? 64 : 192) << "the start angle";
        layer(7);
        ASSERT_EQ(e->R_No[3], 2);
        e->x = int32_t(c.x) << 16;
        e->y = int32_t(c.y) << 16;
        e->ax = e->ay = 0;
        e->work[5] = c.before;
        layer();
        const std::string at = std::to_string(c.facing) + " from " + std::to_string(c.before);
        EXPECT_EQ(e->work[5], c.after) << at;
        EXPECT_EQ(e->R_No[3], c.step) << at;
        const double rad = c.after * 2.0 * 3.14159265358979 / 256.0;
        const double along = (c.facing ? 1.0 : -1.0) * std::sin(rad) * 65536.0 * 480.0 / 256.0;
        EXPECT_NEAR(e->vx, along, 10.0) << at;
        EXPECT_NEAR(e->vy, std::cos(rad) * 65536.0 * 7.0 / 9.0 * 2.0, 10.0) << at;
        o.y = 0;
    }
}

// One flying frame of a still object given a speed of 2 pixels a frame along its facing: the
// frame its hit-stop runs out, the shots that move at half speed (behaviours 0, 12, 16) make
// half the step and the others wait; the rows of behaviour 16 always move 3.5 pixels a frame
// further toward their facing. A negative hit-stop count is made positive before it counts.
TEST_F(Thrown, HitStopsLastFrameAndTheFastRowsExtraStep) {
    struct Case {
        int16_t row;
        uint8_t facing;
        int16_t hitstop;
        int32_t dx;  // in 1/65536 pixel, on the stage
    };
    const Case cases[] = {
        {4, 1, 1, 1 << 16},          // behaviour 0: half of 2
        {52, 1, 1, 1 << 16},         // behaviour 12
        {4, 0, 1, -(1 << 16)},
        {36, 1, 1, 0},               // behaviour 8 waits
        {4, 1, 2, 0},                // still stopped
        {4, 1, 0, 2 << 16},
        {240, 1, 0, 0x58000},        // 2 + 3.5
        {240, 0, 0, -0x58000},
        {240, 1, 1, (1 << 16)},      // the half step alone
        {4, 1, -2, 0},               // a negative stop is made positive first
    };
    for (const Case& c : cases) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.facing = c.facing;
        p.target = &gs().player_work[1];
        ASSERT_EQ(effect_0d_spawn(&p, c.row), 0);
        EffectWork* e = newest();
        layer();
        e->x = 250 << 16;
        e->y = 100 << 16;
        e->vx = 2 << 16;
        e->vy = e->ax = e->ay = 0;
        e->hitstop = c.hitstop;
        layer();
        EXPECT_EQ(e->x - (250 << 16), c.dx) << c.row << " facing " << int(c.facing) << " stop "
                                            << c.hitstop;
        EXPECT_EQ(e->hitstop, c.hitstop ? std::abs(c.hitstop) - 1 : 0) << c.row;
    }
}

// The end of the flight by lifetime or by the view's edge: the shots go on at a quarter of
// their speeds into their ending column; the super-art circle (row 230) stops dead when its
// lifetime is over but also slows to a quarter when it leaves its window.
TEST_F(Thrown, LifetimeAndViewsEdgeSlowTheShotToAQuarter) {
    struct Case {
        int16_t row;
        bool life_over;  // else it is out of the view
        int32_t vx, vy;  // afterwards
    };
    const Case cases[] = {
        {4, true, 1 << 16, 2 << 16},
        {4, false, 1 << 16, 2 << 16},
        {230, true, 0, 0},
        {230, false, 1 << 16, 2 << 16},
    };
    for (const Case& c : cases) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.target = &gs().player_work[1];
        ASSERT_EQ(effect_0d_spawn(&p, c.row), 0);
        EffectWork* e = newest();
        layer();
        e->ax = e->ay = 0;
        e->vx = 4 << 16;
        e->vy = 8 << 16;
        e->y = 100 << 16;
        e->x = int32_t(c.life_over ? 250 : 1400) << 16;
        thrown_life(e) = c.life_over ? 0 : 50;
        layer();
        EXPECT_EQ(e->R_No[1], 2) << c.row << " " << c.life_over;
        EXPECT_EQ(e->R_No[2], 0) << c.row;
        EXPECT_EQ(e->anim_col, thrown_rows[c.row].col_end) << c.row;
        EXPECT_EQ(e->vx, c.vx) << c.row << " " << c.life_over;
        EXPECT_EQ(e->vy, c.vy) << c.row << " " << c.life_over;
    }
}

// A seeker (row 60, durability 384) struck by a player loses 96, 240 or 384 by the striker's
// strength byte (0-1, 2-3, 4 and more); struck by anything else, 384. It flies on while 256 or
// more is left, else it breaks where it is.
TEST_F(Thrown, ASeekersStrikeIsWeighedByTheStrikersStrength) {
    struct Case {
        int striker;  // 1: the other player, 0: an object
        uint8_t strength;
        int16_t left;
    };
    const Case cases[] = {{1, 0, 288}, {1, 1, 288}, {1, 2, 144}, {1, 3, 144},
                          {1, 4, 0},   {1, 6, 0},   {1, 9, 0},   {0, 0, 0}};
    for (const Case& c : cases) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.target = &gs().player_work[1];
        ASSERT_EQ(effect_0d_spawn(&p, 60), 0);
        EffectWork* e = newest();
        layer();
        ASSERT_EQ(e->vitality, 384);
        EffectWork other{};
        gs().player_work[1].anim_hdr_b = c.strength;
        e->target3 = c.striker ? static_cast<ObjWork*>(&gs().player_work[1]) : &other;
        e->hit.damage = 5;
        e->hit_result.hit_result_code = 3;
        layer();
        EXPECT_EQ(e->vitality, c.left) << c.striker << " strength " << int(c.strength);
        EXPECT_EQ(e->R_No[1], c.left >= 256 ? 0 : 2) << int(c.strength);
        e->target3 = nullptr;
    }
}

// A strike by its hit byte (weak 1-15, strong 16 and more, 0 when only knocked back) on the
// bouncing shot (row 48, behaviour 3) and on the debris-throwing shot (row 36, behaviour 8),
// both of durability 384, flying at 6 pixels a frame and rising 1.
TEST_F(Thrown, AStrikesColumnSpeedsAndDebrisFollowItsHitByte) {
    struct Case {
        int16_t row;
        uint8_t hit;
        int16_t damage;
        int16_t phase, stays;  // R_No[1], R_No[2] afterwards
        int column;            // 0 fly, 1 weak, 2 strong, 3 landing
        int32_t vx;
        uint8_t disp_mode;
        int debris;  // column of the debris piece, -1 none
    };
    enum { kFly, kWeak, kStrong, kLand };
    const Case cases[] = {
        // Broken: a weak hit stops it dead; a strong hit or none throws it back at a third,
        // blinking.
        {48, 3, 200, 2, 1, kWeak, 0, 1, -1},
        {48, 0x13, 200, 2, 0, kStrong, -(2 << 16), 2, -1},
        {48, 0, 200, 2, 0, kLand, -(2 << 16), 2, -1},
        // Durability left: it flies on, without debris.
        {48, 3, 100, 0, 0, kFly, 6 << 16, 1, -1},
        // Behaviour 8 with durability left throws the column of the strike.
        {36, 3, 100, 0, 0, kFly, 6 << 16, 1, kWeak},
        {36, 0x20, 100, 0, 0, kFly, 6 << 16, 1, kStrong},
    };
    for (const Case& c : cases) {
        effect_free_all();
        place(100, 300);
        ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], c.row), 0);
        EffectWork* e = newest();
        layer();
        const int16_t fly_col = e->anim_col;
        e->x = 250 << 16;
        e->y = 100 << 16;
        e->vx = 6 << 16;
        e->vy = 1 << 16;
        e->ax = e->ay = 0;
        e->R_No[1] = 1;
        e->hit_result.hit_result_code = c.hit;
        e->hit.damage = c.damage;
        layer();
        const ThrownRow& r = thrown_rows[c.row];
        const int16_t cols[4] = {fly_col, r.col_weak, r.col_strong, r.col_land};
        const std::string at = std::to_string(c.row) + " hit " + std::to_string(c.hit);
        EXPECT_EQ(e->vitality, 384 - c.damage) << at;
        EXPECT_EQ(e->R_No[1], c.phase) << at;
        EXPECT_EQ(e->R_No[2], c.stays) << at;
        EXPECT_EQ(e->anim_col, cols[c.column]) << at;
        if (c.phase == 2) {
            EXPECT_EQ(e->vx, c.vx) << at;
            EXPECT_EQ(e->vy, 0) << at;
        }
        EXPECT_EQ(e->disp_mode, c.disp_mode) << at;
        EXPECT_EQ(e->hit_result.hit_result_code & 0xff, 0) << at;
        const EffectWork* piece = nullptr;
        for (const EffectWork& d : gs().effect_pool)
            if (d.active && d.number == 0x60) piece = &d;
        if (c.debris < 0) {
            EXPECT_EQ(piece, nullptr) << at;
        } else {
            ASSERT_NE(piece, nullptr) << at;
            EXPECT_EQ(piece->act_col, cols[c.debris]) << at;
        }
    }
}

// The super-art circle (rows 230-239) starts on its circle around the thrower's opponent, 16
// lower than the row's offset, facing right when it is at or left of the opponent.
TEST_F(Thrown, TheCircleStartsAroundTheOpponent) {
    for (int16_t row = 230; row < 240; ++row) {
        effect_free_all();
        place(100, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.target = &gs().player_work[1];
        gs().player_work[1].y = 20 << 16;
        ASSERT_EQ(effect_0d_spawn(&p, row), 0);
        EffectWork* e = newest();
        layer();
        const ThrownRow& r = thrown_rows[row];
        EXPECT_EQ(e->x >> 16, 300 + r.dx) << row;
        EXPECT_EQ(e->y >> 16, 20 + r.dy - 16) << row;
        EXPECT_EQ(e->facing, r.dx <= 0 ? 1 : 0) << row;
        gs().player_work[1].y = 0;
    }
}

// The debris a struck object throws is shown the way the object is: the blinking rows (44-47,
// visible 2, behaviour 9) throw blinking debris when only knocked back, a steady shot (row 4)
// steady debris.
TEST_F(Thrown, DebrisIsShownTheWayItsObjectIs) {
    struct Case {
        int16_t row;
        uint8_t hit;
        uint8_t disp_mode;
    };
    for (const Case c : {Case{44, 0, 2}, Case{4, 3, 1}}) {
        effect_free_all();
        place(100, 300);
        ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], c.row), 0);
        EffectWork* e = newest();
        layer();
        ASSERT_EQ(e->disp_mode, c.disp_mode) << c.row;
        e->R_No[1] = 1;
        e->hit_result.hit_result_code = c.hit;
        e->hit.damage = 16;
        layer();
        ASSERT_EQ(e->R_No[1], 0) << c.row;
        const EffectWork* piece = nullptr;
        for (const EffectWork& d : gs().effect_pool)
            if (d.active && d.number == 0x60) piece = &d;
        ASSERT_NE(piece, nullptr) << c.row;
        EXPECT_EQ(piece->disp_mode, c.disp_mode) << c.row;
        EXPECT_EQ(piece->act_col, thrown_rows[c.row].col_land - (c.hit ? 2 : 0)) << c.row;
    }
}

// A shot whose fall ends exactly on the floor line lands on that frame, not a frame later.
TEST_F(Thrown, AFallEndingExactlyOnTheFloorLandsThatFrame) {
    place(100, 300);
    ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 4), 0);
    EffectWork* e = newest();
    layer();
    ASSERT_EQ(e->frame_dy, 0);
    e->y = 14 << 16;
    e->vy = -(7 << 16);
    e->ay = 0;
    layer();
    EXPECT_EQ(e->R_No[1], 0) << "7 above the floor";
    layer();
    EXPECT_EQ(e->R_No[1], 2) << "on the floor line";
    EXPECT_EQ(e->R_No[2], 1);
    EXPECT_EQ(e->y, 0);
}

// The seeker's turn on its frame code points its acceleration toward the opponent too.
TEST_F(Thrown, ASeekersTurnAlsoPointsItsAccelerationAtTheOpponent) {
    for (const int16_t opponent_x : {int16_t(400), int16_t(20)}) {
        effect_free_all();
        place(200, opponent_x);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.facing = 1;
        p.target = &gs().player_work[1];
        ASSERT_EQ(effect_0d_spawn(&p, 60), 0);
        EffectWork* e = newest();
        layer();
        const int32_t toward = opponent_x > 200 ? 1 : -1;
        e->x = 200 << 16;
        e->vx = 0;
        e->ax = -toward * 0x4000;  // pointing away
        e->frame.anim_event = 20;
        e->frame.anim_wait_b = 50;
        layer();
        ASSERT_NE(e->ax, 0) << opponent_x;
        EXPECT_EQ(e->ax > 0 ? 1 : -1, toward) << opponent_x;
    }
}

TEST_F(Thrown, EndRequestsEndIt) {
    for (int k = 0; k < 2; ++k) {
        effect_free_all();
        place(100, 300);
        ASSERT_EQ(effect_0d_spawn(&gs().player_work[0], 4), 0);
        EffectWork* e = newest();
        layer();
        if (k)
            gs().battle_fx_end = 1;
        else
            e->end_req = 1;
        layer(3);
        gs().battle_fx_end = 0;
        EXPECT_EQ(e->active, 0) << k;
    }
}

}  // namespace

namespace {

// The super-art orbiter (row 24) of a thrower whose art runs: the use flag at -1 and the
// activation count as at the throw.
class Orbiter : public Thrown {
protected:
    EffectWork* start() {
        effect_free_all();
        place(200, 400);
        PlayerWork& p = gs().player_work[0];
        effect_link_clear(&p);
        p.char_id = 3;
        p.anim_hdr_b = 0;
        p.ball_caught = 0;
        p.prio = 40;
        mGauge = SaGauge{};
        mGauge.ready_flag = 255;
        mGauge.ready_count = 5;
        mSavedGauge = p.sa_gauge;
        p.sa_gauge = &mGauge;
        EXPECT_EQ(effect_0d_spawn(&p, 24), 0);
        EffectWork* e = newest();
        layer();
        return e;
    }
    void TearDown() override {
        gs().player_work[0].sa_gauge = mSavedGauge;
        Thrown::TearDown();
    }
    // Frames until the sub-phase reads `sub` (at most `limit`); the frames taken.
    static int until(EffectWork* e, int16_t sub, int limit) {
        for (int f = 1; f <= limit; ++f) {
            layer();
            if (e->R_No[2] == sub) return f;
        }
        return -1;
    }
    SaGauge mGauge{};
    SaGauge* mSavedGauge = nullptr;
};

TEST_F(Orbiter, ComesFromOffTheViewAndKeepsToItsFarOrNearPlace) {
    EffectWork* e = start();
    const ThrownOrbitPlace& place = thrown_orbit_places[0];
    // Hidden, off the view behind the thrower facing right (view at 256), at its start height.
    EXPECT_EQ(e->x >> 16, 256 - 320);
    EXPECT_EQ(e->y >> 16, place.height);
    EXPECT_EQ(e->disp_mode, 0);
    EXPECT_EQ(e->work2[0], 5);
    // Shown; it reaches its first place beside the thrower when the countdown (byte 15) ends.
    layer();
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(e->R_No[2], 1);
    EXPECT_EQ(until(e, 2, 40), thrown_rows[24].move_row);
    EXPECT_EQ(e->x >> 16, 200 + place.first[0]);
    EXPECT_EQ(e->y >> 16, place.first[1]);
    // Move type below 32: it heads for the far place within 8 frames, then stays while close.
    layer();
    EXPECT_EQ(e->prio, 40 + place.depth);
    EXPECT_EQ(e->R_No[2], 1);
    EXPECT_EQ(e->work[3], 8);
    layer(12);
    EXPECT_EQ(e->R_No[2], 2);
    EXPECT_EQ(e->x >> 16, 200 + place.far[0]);
    EXPECT_EQ(e->y >> 16, place.far[1]);
    // A move type of 32 or more: the near place.
    gs().player_work[0].anim_hdr_b = 40;
    layer(14);
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(e->x >> 16, 200 + place.near[0]);
    EXPECT_EQ(e->y >> 16, place.near[1]);
    EXPECT_GE(std::abs((e->x >> 16) - (200 + place.far[0])), 30);
}

// At its place it stays while the aim point is less than 9 away by the distance table; at 9 it
// heads there again within 8 frames, both axes slowing to rest.
TEST_F(Orbiter, FollowsTheThrowerOnceItIsNineAway) {
    // The table's distance straight along x: the first offset that reads 9.
    int16_t edge = 1;
    while (get_distance(0, 0, edge, 0) < 9) ++edge;
    ASSERT_LE(edge, 10);
    EffectWork* e = start();
    ASSERT_GT(until(e, 2, 40), 0);
    layer(14);  // settled at the far place
    ASSERT_EQ(e->R_No[2], 2);
    PlayerWork& p = gs().player_work[0];
    const ThrownOrbitPlace& place = thrown_orbit_places[0];
    ASSERT_EQ(e->x >> 16, (p.x >> 16) + place.far[0]);
    ASSERT_EQ(e->y >> 16, place.far[1]);
    const int32_t x = e->x, y = e->y;
    p.x += int32_t(edge - 1) << 16;
    layer();
    EXPECT_EQ(e->R_No[2], 2) << "8 away";
    EXPECT_EQ(e->x, x);
    EXPECT_EQ(e->y, y);
    p.x += 1 << 16;
    layer();
    EXPECT_EQ(e->R_No[2], 1) << "9 away";
    EXPECT_EQ(e->work[3], 8);
    layer(8);
    EXPECT_EQ(e->R_No[2], 2);
    EXPECT_EQ(e->x >> 16, (x >> 16) + edge);
    EXPECT_EQ(e->y, y);
}

TEST_F(Orbiter, FliesOffWhenTheArtEndsOrANewStockComes) {
    for (int k = 0; k < 2; ++k) {
        EffectWork* e = start();
        ASSERT_GT(until(e, 2, 40), 0);
        if (k)
            mGauge.ready_count = 6;
        else
            mGauge.ready_flag = 0;
        layer();
        EXPECT_EQ(e->R_No[1], 2) << k;
        EXPECT_EQ(e->frame.frame_box, 0) << k;
        EXPECT_EQ(e->ay, -0x7000) << k;
        EXPECT_EQ(e->work[3], thrown_rows[24].param) << k;
        // Away past the side the thrower faces; gone after the countdown.
        const int32_t x0 = e->x;
        layer(thrown_rows[24].param);
        EXPECT_GT(e->x, x0) << k;
        EXPECT_EQ(e->R_No[0], 1) << k;
        layer(3);
        EXPECT_EQ(e->active, 0) << k;
        EXPECT_FALSE(linked(gs().player_work[0], e)) << k;
    }
}

TEST_F(Orbiter, TheThrowersCatchTakesItToTheFirstBoxArmed) {
    for (const int16_t sub : {int16_t(1), int16_t(2)}) {
        EffectWork* e = start();
        layer();
        if (sub == 2) {
            ASSERT_GT(until(e, 2, 40), 0);
        }
        PlayerWork& p = gs().player_work[0];
        p.ball_caught = 1;
        e->hit.atk_armed = 0;
        e->facing = 0;
        layer();
        EXPECT_EQ(e->R_No[1], 0) << sub;
        EXPECT_EQ(e->R_No[2], 3) << sub;
        EXPECT_EQ(e->hit.atk_armed, 1) << sub;
        EXPECT_EQ(e->facing, p.facing) << sub;
        EXPECT_EQ(e->work[3], thrown_rows[24].lifetime) << sub;
        // Sub-phase 3 runs its countdown (word 20) out, disarms and heads back in word 22 frames.
        p.ball_caught = 0;
        EXPECT_EQ(until(e, 4, 40), thrown_rows[24].lifetime) << sub;
        EXPECT_EQ(e->hit.atk_armed, 0) << sub;
        EXPECT_EQ(e->work[3], thrown_rows[24].dx) << sub;
    }
}

TEST_F(Orbiter, AStrikeStopsItForThePendingStopThenSendsItBack) {
    EffectWork* e = start();
    ASSERT_GT(until(e, 2, 40), 0);
    e->hit_result.hit_result_code = 5;
    e->hit.hitstop_next = 6;
    layer();
    EXPECT_EQ(e->R_No[1], 0);
    EXPECT_EQ(e->R_No[2], 5);
    EXPECT_EQ(e->hitstop, 6);
    EXPECT_EQ(e->hit.hitstop_next, 0);
    EXPECT_EQ(e->frame.frame_box, 0);
    EXPECT_EQ(e->hit_result.hit_result_code & 0xff, 0);
    // Six frames of stop, then sub-phase 5 aims back at the place in word 24 frames.
    layer(6);
    EXPECT_EQ(e->R_No[2], 5);
    layer();
    EXPECT_EQ(e->R_No[2], 4);
    EXPECT_EQ(e->work[3], thrown_rows[24].dy);
    EXPECT_EQ(e->ay, -0x4000);
    EXPECT_EQ(until(e, 2, 40), thrown_rows[24].dy);
}

}  // namespace

namespace {

// A seeker (row 60) thrown by player 0 at 200 facing right: a frame code of 20 adds the
// current movement row and turns its x speed and acceleration toward the opponent.
TEST_F(Thrown, SeekersTurnTowardTheOpponentOnTheirFrameCode) {
    struct Case {
        uint8_t facing;
        int16_t opponent_x;
        int32_t sign;  // of the speed along the facing afterwards
    };
    const Case cases[] = {{1, 400, 1}, {1, 20, -1}, {0, 20, 1}, {0, 400, -1}};
    for (const Case& c : cases) {
        effect_free_all();
        place(200, c.opponent_x);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.facing = c.facing;
        p.target = &gs().player_work[1];
        ASSERT_EQ(effect_0d_spawn(&p, 60), 0);
        EffectWork* e = newest();
        layer();
        ASSERT_EQ(thrown_row_of(e).behaviour, 7);
        // A speed that points the wrong way first, so the turn shows (no acceleration, so the
        // frame's own step leaves it as it is).
        e->vx = -c.sign * 0x30000;
        e->ax = 0;
        e->x = 200 << 16;
        const int16_t row0 = e->move_row;
        EffectWork added = *e;
        obj_vel_add(&added, row0);
        const int32_t vx = added.vx < 0 ? -added.vx : added.vx;
        const int32_t ax = added.ax < 0 ? -added.ax : added.ax;
        e->frame.anim_event = 20;
        e->frame.anim_wait_b = 50;
        layer();
        EXPECT_EQ(e->move_row, row0 + 1) << c.opponent_x;
        EXPECT_EQ(e->vx, c.sign * vx) << int(c.facing) << " " << c.opponent_x;
        EXPECT_EQ(e->ax, c.sign * ax) << int(c.facing) << " " << c.opponent_x;
        EXPECT_EQ(e->frame.anim_event, 0);
        // Without the code the speeds stay as they are; the lifetime's end plays the ending column.
        const int32_t held = e->ax;
        layer();
        EXPECT_EQ(e->ax, held);
        EXPECT_EQ(e->move_row, row0 + 1);
        thrown_life(e) = 0;
        layer();
        EXPECT_EQ(e->R_No[1], 2) << c.opponent_x;
        EXPECT_EQ(e->R_No[2], 0) << c.opponent_x;
    }
}

// Floor runners (rows 64-67) start on the floor 32 pixels before the opponent along the
// opponent's facing (row 67, without a movement row, where it was thrown), and live only while
// their thrower is in its move.
TEST_F(Thrown, FloorRunnersStartBeforeTheOpponentAndEndWithTheMove) {
    struct Case {
        int16_t row;
        uint8_t opponent_facing;
        int32_t x;
    };
    const Case cases[] = {{64, 0, 300 - 32}, {65, 1, 300 + 32}, {67, 0, 200 + 64}};
    for (const Case& c : cases) {
        effect_free_all();
        place(200, 300);
        PlayerWork& p = gs().player_work[0];
        p.char_id = 3;
        p.y = 40 << 16;
        p.target = &gs().player_work[1];
        gs().player_work[1].facing = c.opponent_facing;
        p.R_No[1] = 4;
        ASSERT_EQ(effect_0d_spawn(&p, c.row), 0);
        EffectWork* e = newest();
        layer();
        ASSERT_EQ(thrown_row_of(e).behaviour, 13);
        e->vx = e->vy = e->ax = e->ay = 0;
        layer();
        EXPECT_EQ(e->x >> 16, c.x) << c.row;
        EXPECT_EQ(e->y, 0) << c.row;
        EXPECT_EQ(e->R_No[0], 1) << c.row;
        // Broken: it stays where it is, disarmed.
        e->hit.atk_armed = 1;
        e->vitality = 300;
        e->hit.damage = 200;
        e->hit_result.hit_result_code = 3;
        layer();
        EXPECT_EQ(e->R_No[1], 2) << c.row;
        EXPECT_EQ(e->R_No[2], 1) << c.row;
        EXPECT_EQ(e->hit.atk_armed, 0) << c.row;
        // The thrower out of its move: the runner goes.
        p.R_No[1] = 1;
        layer(3);
        EXPECT_EQ(e->active, 0) << c.row;
    }
    gs().player_work[0].R_No[1] = 0;
}

}  // namespace
