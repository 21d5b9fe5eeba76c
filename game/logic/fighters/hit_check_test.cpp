// The hit check over synthetic fighters: box overlap and the widest-overlap rule, guard high, low
// and in the air, parries, counter hits and the damage they write, trades between the players,
// a blow on a projectile, throws and throw clashes, chip damage and the gauge, and one hit run
// through the battle frame.
#include "game/logic/fighters/hit_check.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/thrown_objects.h"
#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::LinkedFighterRig;

// One object's boxes in the hit check's layout.
struct TestBoxes {
    int16_t attack[4][4];
    int16_t hurt[4][4];
    int16_t ext[4][4];
    int16_t push[4];
    int16_t throw_box[4];
    int16_t throwable[4];
};

void setBox(int16_t (&b)[4], int16_t x, int16_t w, int16_t y, int16_t h) {
    b[0] = x;
    b[1] = w;
    b[2] = y;
    b[3] = h;
}

// Points the object's current boxes at `b`, made known as box data (the fixture forgets it at
// the end).
void useBoxes(ObjWork& o, TestBoxes& b) {
    if (!anim_region_end(&b, sizeof b)) anim_region_add(&b, sizeof b);
    o.box_ptrs[box_ptr_current(kBoxAttack)] = reinterpret_cast<const uint8_t*>(b.attack);
    o.box_ptrs[box_ptr_current(kBoxHurt)] = reinterpret_cast<const uint8_t*>(b.hurt);
    o.box_ptrs[box_ptr_current(kBoxExtHurt)] = reinterpret_cast<const uint8_t*>(b.ext);
    o.box_ptrs[box_ptr_current(kBoxPush)] = reinterpret_cast<const uint8_t*>(b.push);
    o.box_ptrs[box_ptr_current(kBoxThrow)] = reinterpret_cast<const uint8_t*>(b.throw_box);
    o.box_ptrs[box_ptr_current(kBoxThrowable)] = reinterpret_cast<const uint8_t*>(b.throwable);
    o.frame.frame_box = 1;
}

struct AttackSpec {
    uint8_t reaction = 32;
    uint8_t flags = 0;
    uint8_t guard = 0;
    uint8_t damage = 4;
    uint8_t stun = 3;
    int8_t self_stop = 8;
    int8_t stop = 10;
    uint8_t throw_reaction = 3;
};

void setAttack(ObjWork& o, const AttackSpec& a) {
    std::memset(o.attack.attack_data, 0, sizeof o.attack.attack_data);
    uint8_t* d = o.attack.attack_data;
    d[0] = a.reaction;
    d[4] = a.flags;
    d[5] = a.guard;
    d[8] = a.damage;
    d[10] = a.stun;
    d[11] = a.throw_reaction;
    d[12] = uint8_t(a.self_stop);
    d[13] = uint8_t(a.stop);
    o.attack.atk_level = 1;
    o.box[kBoxRowWord[kBoxAttack]] = 1;  // attack boxes live
}

class HitCheck : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        ASSERT_TRUE(runToFight());
        hit_check_link();
        damage_react_link();
        mHooks = gs().hit_check_hooks;
        reset();
    }
    void TearDown() override {
        // The hooks the game installs at start, which reset() took away.
        gs().hit_check_hooks = mHooks;
        anim_regions_clear();
        LinkedFighterRig::TearDown();
    }
    // Both fighters back to a plain stance 40 pixels apart, facing each other.
    void reset() {
        hit_list_clear();
        gs().hit_check_hooks = HitCheckHooks{};
        std::memset(gs().cmd_work, 0, sizeof gs().cmd_work);
        std::memset(gs().side_rec, 0, sizeof gs().side_rec);
        std::memset(gs().bonus_rec, 0, sizeof gs().bonus_rec);
        std::memset(gs().sa_gauge_work, 0, sizeof gs().sa_gauge_work);
        std::memset(gs().guard_counts, 0, sizeof gs().guard_counts);
        gs().damage_level = 3;
        gs().versus_flag = 0;
        gs().throws_on = 1;
        gs().side_stun_rate[0] = gs().side_stun_rate[1] = 2;
        std::memset(mBoxes, 0, sizeof mBoxes);
        for (uint32_t s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.x = int32_t(s ? 140 : 100) << 16;
            p.y = 0;
            p.facing = uint8_t(s ? 0 : 1);
            p.R_No[1] = p.R_No[2] = p.R_No[3] = 0;
            p.rules_a = 0xc0;  // guard and parry need input
            p.rules_b = 0;
            p.act_state = 0;
            p.react_class = 0;
            p.vitality = p.vital_max = 160;
            p.atk_factor = p.def_factor = 8;
            p.damage_unit = p.defence_div = 32;
            p.damage_cut = 0;
            p.damage = p.stun_add = 0;
            p.hitstop = p.hitstop_next = p.shake_count = p.shake_next = 0;
            p.anim_hdr_a = p.anim_hdr_b = 0;
            p.lever_side = 0;
            p.lever_now = 0;
            p.atk_armed = 0;
            for (int16_t& w : p.box) w = 0;
            p.hit = HitWords{};
            p.hit_result = HitResult{};
            p.attack.attack_new = 0;
            p.air_wait = 0;
            p.special_lock_on = p.throw_escaped = 0;
            p.pushing = p.push_pass = 0;
            p.hits_taken = 0;
            p.hit_from = -1;
            p.combo_flag = 0;
            p.dmg_mode = 0;
            p.ko = p.no_ko = p.ko_mark = 0;
            p.bonus_mode = 0;
            p.frame.frame_flags_lo = 0;
            p.frame.cancel_bits = 0;
            p.anim_book.anim_slot[10].pos = {};
            p.anim_book.anim_slot[11].pos = {};
            std::memset(p.attack.attack_data, 0, sizeof p.attack.attack_data);
            p.stun = &gs().stun_work[s];
            p.side_rec = &gs().side_rec[s];
            p.bonus = &gs().bonus_rec[s];
            p.sa_gauge = &gs().sa_gauge_work[s];
            gs().stun_work[s] = StunWork{};
            gs().stun_work[s].limit = 64;
            useBoxes(p, mBoxes[s]);
            setBox(mBoxes[s].hurt[0], -16, 32, 0, 90);  // body, 16 either side, 90 high
            gs().sa_gauge_work[s].length = 100;
            gs().sa_gauge_work[s].stock_max = 1;
        }
    }

    PlayerWork& p1() { return gs().player_work[0]; }
    PlayerWork& p2() { return gs().player_work[1]; }

    // 1P's blow on 2P: an attack box reaching 30 pixels ahead at height y..y+h.
    void arm1P(const AttackSpec& a, int16_t y = 60, int16_t h = 20) {
        setAttack(p1(), a);
        p1().atk_armed = 1;
        p1().hit.atk_targets = kKindPlayer;
        setBox(mBoxes[0].attack[0], 10, 30, y, h);
    }

    void runCheck() {
        for (PlayerWork& p : gs().player_work) hit_list_add(&p);
        hit_check_run();
    }

    // 1P's blow against a thrown object of 2P's side at x 120 (its body 110..130, its own attack
    // box there too when `armed`), 2P out of reach; the check run.
    void strikeShot(ObjWork& shot, TestBoxes& boxes, uint8_t facing, bool armed) {
        shot = ObjWork{};
        std::memset(&boxes, 0, sizeof boxes);
        shot.kind = 4;
        shot.number = kThrownNumber;
        shot.side = 1;
        shot.facing = facing;
        shot.x = 120 << 16;
        useBoxes(shot, boxes);
        setBox(boxes.hurt[0], -10, 20, 60, 20);
        if (armed) {
            setBox(boxes.attack[0], -10, 20, 60, 20);
            setAttack(shot, AttackSpec{});
            shot.hit.atk_armed = 1;
            shot.hit.atk_targets = kKindPlayer;
        }
        arm1P(AttackSpec{});
        p1().hit.atk_targets = kKindPlayer | 4;
        setBox(mBoxes[1].hurt[0], -16, 32, 0, 50);
        hit_list_add(&p1());
        hit_list_add(&p2());
        hit_list_add(&shot);
        hit_check_run();
    }

    TestBoxes mBoxes[2];
    HitCheckHooks mHooks;
};

// ---- Boxes
// ---------------------------------------------------------------------------------------

TEST_F(HitCheck, BoxOverlapMirrorsByFacingAndMeasuresTheWidth) {
    struct Case {
        int16_t ax;
        uint8_t af;
        int16_t bx;
        uint8_t bf;
        int16_t box_a[4];
        int16_t box_b[4];
        int16_t width;
        int32_t x_only;
    };
    const Case cases[] = {
        {100, 1, 140, 0, {10, 30, 0, 20}, {-16, 32, 0, 20}, 16, 1},   // 110..140 against 124..156
        {100, 1, 140, 1, {10, 30, 0, 20}, {-16, 32, 0, 20}, 16, 1},   // a centred box mirrors onto
                                                                      // itself
        {100, 0, 140, 0, {10, 30, 0, 20}, {-16, 32, 0, 20}, 0, 0},    // facing away: 60..90
        {140, 0, 100, 1, {10, 30, 0, 20}, {-16, 32, 0, 20}, 16, 1},   // mirrored: 100..130
                                                                      // against 84..116
        {100, 1, 140, 0, {10, 30, 0, 20}, {4, 12, 0, 20}, 12, 1},     // mirrored defender box:
                                                                      // 124..136
        {100, 1, 156, 0, {10, 30, 0, 20}, {-16, 32, 0, 20}, 0, 0},    // edges touch at 140
        {100, 1, 140, 0, {10, 30, 50, 20}, {-16, 32, 0, 50}, 0, 1},   // tops touch at 50
        {100, 1, 140, 0, {10, 30, 49, 20}, {-16, 32, 0, 50}, 16, 1},  // one pixel of height
        {100, 1, 110, 0, {0, 100, 0, 20}, {-5, 10, 0, 20}, 10, 1},    // one box inside the other
    };
    for (const Case& c : cases) {
        ObjWork a{}, b{};
        a.x = int32_t(c.ax) << 16;
        a.facing = c.af;
        b.x = int32_t(c.bx) << 16;
        b.facing = c.bf;
        const uint8_t* ba = reinterpret_cast<const uint8_t*>(c.box_a);
        const uint8_t* bb = reinterpret_cast<const uint8_t*>(c.box_b);
        EXPECT_EQ(box_overlap(&a, &b, ba, bb), c.width) << c.ax << " " << c.bx << " " << c.box_a[2];
        EXPECT_EQ(box_overlap_x(&a, &b, ba, bb), c.x_only) << c.ax << " " << c.bx;
    }
}

TEST_F(HitCheck, WidestOverlapWinsAndTiesKeepTheFirstPair) {
    arm1P(AttackSpec{});
    // 2P faces -x: a box (x, w) covers 140 - x - w .. 140 - x.
    setBox(mBoxes[1].hurt[0], 12, 4, 0, 90);      // 124..128: 4 of the blow's 110..140
    setBox(mBoxes[1].hurt[1], 4, 12, 0, 90);      // 124..136: 12
    setBox(mBoxes[1].hurt[2], 4, 12, 0, 90);      // the same width later in the scan
    setBox(mBoxes[0].attack[1], 20, 30, 60, 20);  // 120..150: 12 against slot 1 too
    for (PlayerWork& p : gs().player_work) hit_list_add(&p);
    // Look at the records before they are resolved and cleared.
    gs().hit_check_hooks.count_contact = [](ObjWork*, ObjWork*, int16_t) {
        EXPECT_EQ(gs().hit_record[1].hurt_box, 1);
        EXPECT_EQ(gs().hit_record[0].atk_box, 0);
        EXPECT_EQ(gs().hit_best_overlap[1], 12);
    };
    hit_check_run();
    EXPECT_EQ(p2().hurt_slot, 1);
    EXPECT_EQ(p2().R_No[1], 1);
    EXPECT_EQ(gs().hit_list_len, 0);
}

// Two attackers reach one defender in the same frame: the defender keeps the one with the wider
// overlap (the first one scanned at equal width). An attacker replaced that way still has its hit
// in its record, but its blow is not resolved: it leaves no result and no reaction.
TEST_F(HitCheck, DefenderStruckByTwoAttackersKeepsTheWiderOverlap) {
    struct Case {
        const char* name;
        int16_t shot_width;  // the projectile's blow covers 120 .. 120 + width; 1P's 110..140
        bool shot_wins;
    };
    // 2P's body covers 124..156: 1P's blow overlaps it by 16.
    const Case cases[] = {
        {"projectile wider", 30, true},
        {"projectile narrower", 14, false},
        {"equal width: the first scanned", 20, false},
    };
    static int contacts;
    static uint16_t flags_1p, flags_shot;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        static ObjWork shot;
        static TestBoxes shot_boxes;
        shot = ObjWork{};
        std::memset(&shot_boxes, 0, sizeof shot_boxes);
        shot.kind = 4;
        shot.number = kThrownNumber;
        shot.side = 0;
        shot.facing = 1;
        shot.x = 130 << 16;
        useBoxes(shot, shot_boxes);
        setBox(shot_boxes.attack[0], -10, c.shot_width, 60, 20);
        setAttack(shot, AttackSpec{});
        shot.hit.atk_armed = 1;
        shot.hit.atk_targets = kKindPlayer;
        arm1P(AttackSpec{});
        contacts = 0;
        flags_1p = flags_shot = 0;
        gs().hit_check_hooks.count_contact = [](ObjWork*, ObjWork*, int16_t) {
            ++contacts;
            flags_1p = gs().hit_record[0].flags;
            flags_shot = gs().hit_record[2].flags;
        };
        hit_list_add(&p1());
        hit_list_add(&p2());
        hit_list_add(&shot);
        hit_check_run();
        EXPECT_EQ(contacts, 1) << "one blow resolved";
        EXPECT_EQ(flags_1p & 0x0010, 0x0010) << "1P, scanned first, keeps its mark";
        EXPECT_EQ(flags_shot & 0x0010, c.shot_wins ? 0x0010 : 0);
        ObjWork* const winner = c.shot_wins ? &shot : static_cast<ObjWork*>(&p1());
        ObjWork* const loser = c.shot_wins ? static_cast<ObjWork*>(&p1()) : &shot;
        EXPECT_EQ(p2().R_No[1], 1);
        EXPECT_EQ(p2().target3, winner);
        EXPECT_EQ(winner->hit_result.hit_result_code, 1);
        EXPECT_EQ(loser->hit_result.hit_result_code, 0);
        EXPECT_EQ(p2().hits_taken, 1);
    }
}

TEST_F(HitCheck, BoxesPastTheirListsDataAreNotRead) {
    // 2P's hurt list: box 0 out of reach, then a body box the blow would strike. With the list's
    // data block holding box 0 alone, the body box is never read.
    struct Case {
        uint32_t known_boxes;
        bool struck;
    };
    static int16_t lists[2][2][4];
    const Case cases[] = {{1, false}, {2, true}};
    for (uint32_t n = 0; n < 2; ++n) {
        const Case& c = cases[n];
        reset();
        arm1P(AttackSpec{});
        setBox(lists[n][0], 200, 10, 0, 90);
        setBox(lists[n][1], -16, 32, 0, 90);
        anim_region_add(lists[n], c.known_boxes * kBoxBytes);
        p2().box_ptrs[box_ptr_current(kBoxHurt)] = reinterpret_cast<const uint8_t*>(lists[n]);
        EXPECT_EQ(obj_box(&p2(), kBoxHurt, 1) != nullptr, c.struck) << c.known_boxes;
        EXPECT_EQ(obj_box(&p2(), kBoxHurt, 2), nullptr) << c.known_boxes;
        runCheck();
        EXPECT_EQ(p2().R_No[1], c.struck ? 1 : 0) << c.known_boxes;
        EXPECT_EQ(p2().damage > 0, c.struck) << c.known_boxes;
    }
}

TEST_F(HitCheck, BoxListsOutsideKnownDataGiveNoBoxes) {
    static const int16_t kLoose[4][4] = {{-16, 32, 0, 90}};
    p2().box_ptrs[box_ptr_current(kBoxHurt)] = reinterpret_cast<const uint8_t*>(kLoose);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(obj_box(&p2(), kBoxHurt, i), nullptr) << i;
    arm1P(AttackSpec{});
    runCheck();
    EXPECT_EQ(p2().R_No[1], 0);
}

TEST_F(HitCheck, ListRefusesTheThirtySecondObjectAndFramesWithoutBoxes) {
    static ObjWork extra[40];
    hit_list_clear();
    for (ObjWork& o : extra) o.frame.frame_box = 1;
    for (uint32_t i = 0; i < 40; ++i) hit_list_add(&extra[i]);
    EXPECT_EQ(gs().hit_list_len, kHitListMax);
    hit_list_clear();
    ObjWork none{};
    EXPECT_EQ(hit_list_add(&none), 0);
}

// ---- Guard
// -----------------------------------------------------------------------------------------

TEST_F(HitCheck, GuardByHeightLeverAndAir) {
    struct Case {
        const char* name;
        uint8_t guard;       // attack's defence flags
        uint16_t lever;      // defender's lever: 1 up, 2 down
        uint8_t lever_side;  // 2 back
        int16_t y;           // defender height
        int16_t box_y;       // attack box bottom
        int16_t r1, r2;      // defender's category and action
        int16_t result;      // attacker's result code
    };
    const Case cases[] = {
        {"high guard", 0x10, 0, 2, 0, 60, 1, 5, 16},
        {"high guard of a low box", 0x10, 0, 2, 0, 0, 1, 4, 16},
        {"high attack crouched", 0x10, 2, 2, 0, 60, 1, 32, 1},
        {"low guard", 0x08, 2, 2, 0, 0, 1, 6, 16},
        {"low attack standing", 0x08, 0, 2, 0, 0, 1, 32, 1},
        {"either, crouched", 0x18, 2, 2, 0, 60, 1, 6, 16},
        {"either, standing", 0x18, 0, 2, 0, 60, 1, 5, 16},
        {"no lever", 0x18, 0, 0, 0, 60, 1, 32, 1},
        {"lever back with up", 0x18, 1, 2, 0, 60, 1, 32, 1},
        {"air guard", 0x20, 0, 2, 40, 60, 1, 7, 32},
        {"air guard with down", 0x20, 2, 2, 40, 60, 1, 88, 2},
        {"ground flags in the air", 0x18, 0, 2, 40, 60, 1, 88, 2},
        {"no defence flags", 0x00, 0, 2, 0, 60, 1, 32, 1},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.guard = c.guard}, c.box_y);
        p2().lever_now = c.lever;
        p2().lever_side = c.lever_side;
        p2().y = int32_t(c.y) << 16;
        runCheck();
        EXPECT_EQ(p2().R_No[1], c.r1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
        EXPECT_EQ(p1().hit_result.hit_result_code & 0xff, c.result) << c.name;
        if (c.result == 16 || c.result == 32) {
            EXPECT_EQ(p2().damage, 0) << c.name << ": no chip without the rule";
            EXPECT_EQ(p2().hits_taken, 0) << c.name;
            EXPECT_EQ(gs().guard_counts[1], 1) << c.name;
        } else {
            EXPECT_EQ(p2().damage, 20) << c.name;
        }
    }
}

TEST_F(HitCheck, DefenderInAHitReactionCannotGuard) {
    arm1P(AttackSpec{.guard = 0x18});
    p2().lever_side = 2;
    p2().act_state = 3;
    runCheck();
    EXPECT_EQ(p2().R_No[2], 32);
    EXPECT_EQ(p1().hit_result.hit_result_code, 1);
}

TEST_F(HitCheck, AutomaticGuardNeedsNoLever) {
    arm1P(AttackSpec{.guard = 0x10});
    p2().rules_a = 0x80;  // guard automatic, parry by input
    runCheck();
    EXPECT_EQ(p2().R_No[1], 1);
    EXPECT_EQ(p2().R_No[2], 5);
}

// ---- Parry
// -----------------------------------------------------------------------------------------

TEST_F(HitCheck, ParryByTapBeforeGuard) {
    struct Case {
        const char* name;
        uint8_t guard;
        int32_t slot;  // tap slot made ready
        int16_t y;
        uint16_t rules;
        int16_t r1, r2, result;
        int16_t stop;       // the attacker's hit-stop after a parry
        uint8_t type = 0;   // the parried move type
    };
    // A grounded normal attack freezes its attacker 16 frames and 4, 3, 2, 1 more by the pair
    // of its move type 0-7; a special (type 8 on) and the air parry 16.
    const Case cases[] = {
        {"high parry", 0x02, 3, 0, 0xc0, 0, 32, 64, 20},
        {"high parry before the guard", 0x12, 3, 0, 0xc0, 0, 32, 64, 20},
        {"low parry", 0x09, 4, 0, 0xc0, 0, 33, 64, 20},
        {"forward tap against a low-only parry", 0x01, 3, 0, 0xc0, 1, 32, 1, 0},
        {"air parry", 0x04, 5, 40, 0xc0, 0, 34, 128, 16},
        {"high parry refused by rule", 0x02, 3, 0, 0xc0 | 0x100, 1, 32, 1, 0},
        {"automatic parry", 0x02, -1, 0, 0x40, 0, 32, 64, 20},
        {"high parry of move type 3", 0x02, 3, 0, 0xc0, 0, 32, 64, 19, 3},
        {"high parry of move type 7", 0x02, 3, 0, 0xc0, 0, 32, 64, 17, 7},
        {"high parry of a special", 0x02, 3, 0, 0xc0, 0, 32, 64, 16, 8},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.guard = c.guard});
        p1().anim_hdr_b = c.type;
        p2().rules_a = c.rules;
        p2().lever_side = 2;
        p2().y = int32_t(c.y) << 16;
        if (c.slot >= 0) gs().cmd_work[1].ready[c.slot] = 6;
        runCheck();
        EXPECT_EQ(p2().R_No[1], c.r1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
        EXPECT_EQ(p1().hit_result.hit_result_code & 0xff, c.result) << c.name;
        if (c.result == 64 || c.result == 128) {
            EXPECT_EQ(p2().damage, 0) << c.name;
            EXPECT_EQ(p2().hitstop_next, -15) << c.name;
            EXPECT_EQ(p1().hitstop, c.stop) << c.name;
            EXPECT_EQ(p1().shake_count, c.stop) << c.name;
        }
    }
}

// A parried blow deals no damage, except the thrown object of a player's partner that carries a
// chip divisor: its damage is divided through the parry.
TEST_F(HitCheck, ParryStopsTheDamageExceptThePartnersThrownObject) {
    struct Case {
        const char* name;
        int16_t owner_kind;
        int16_t chip_div;
        int16_t damage;
        uint8_t combo_flag;
    };
    // The blow's 20 damage (level 4, no scaling) divided by 4 through the parry.
    const Case cases[] = {
        {"partner's object with a divisor", 1, 4, 5, 1},
        {"divisor one", 1, 1, 20, 1},
        {"no divisor", 1, 0, 0, 0},
        {"not a partner's object", 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        static ObjWork shot;
        static TestBoxes shot_boxes;
        shot = ObjWork{};
        std::memset(&shot_boxes, 0, sizeof shot_boxes);
        shot.kind = 4;
        shot.number = kThrownNumber;
        shot.owner_kind = c.owner_kind;
        shot.side = 0;
        shot.facing = 1;
        shot.x = 130 << 16;
        useBoxes(shot, shot_boxes);
        setBox(shot_boxes.attack[0], -10, 20, 60, 20);
        setAttack(shot, AttackSpec{.guard = 0x02});
        shot.hit.atk_armed = 1;
        shot.hit.atk_targets = kKindPlayer;
        shot.hit.atk_chip_div = c.chip_div;
        p2().rules_a = 0x40;  // the parry needs no tap
        hit_list_add(&p1());
        hit_list_add(&p2());
        hit_list_add(&shot);
        hit_check_run();
        EXPECT_EQ(shot.hit_result.hit_result_code & 0xff, 64);
        EXPECT_EQ(p2().R_No[1], 0) << "parrying";
        EXPECT_EQ(p2().damage, c.damage);
        EXPECT_EQ(p2().combo_flag, c.combo_flag);
    }
}

TEST_F(HitCheck, ParryCountsAndRateByInput) {
    arm1P(AttackSpec{.guard = 0x02});
    gs().cmd_work[1].ready[3] = 6;
    gs().parry_counts[1][0] = 0;
    runCheck();
    EXPECT_EQ(gs().parry_counts[1][0], 1);
    EXPECT_EQ(gs().parry_rate[1][0], 10);
    EXPECT_EQ(gs().parry_seen[1], 1);
    gs().parry_counts[1][0] = 38;
    reset();
    arm1P(AttackSpec{.guard = 0x02});
    gs().cmd_work[1].ready[3] = 6;
    runCheck();
    EXPECT_EQ(gs().parry_counts[1][0], 39);
    EXPECT_EQ(gs().parry_rate[1][0], 100);
    gs().parry_counts[1][0] = 0;
}

TEST_F(HitCheck, GuardThresholdsFollowTheJudgmentLevel) {
    gs().parry_judgment[0] = 0;  // t = -1
    guard_threshold_set(0, 3, 11);
    EXPECT_EQ(gs().parry_threshold[0][0], 10);
    EXPECT_EQ(gs().parry_threshold[0][1], 9);
    gs().parry_judgment[0] = 4;  // t = -2
    guard_threshold_set(0, 5, 8);
    EXPECT_EQ(gs().parry_threshold[0][4], 8);
    EXPECT_EQ(gs().parry_threshold[0][5], 7);
    guard_threshold_set(0, 9, 8);  // no such kind
    guard_threshold_set(2, 3, 8);  // no such side
    EXPECT_EQ(gs().parry_threshold[0][0], 10);
    gs().parry_judgment[0] = 0;
}

// ---- Damage
// ------------------------------------------------------------------------------------------

// A blow that lands leaves a hit mark (effect 0x02) at the hit point; one that meets nothing
// leaves none.
TEST_F(HitCheck, LandedBlowLeavesAHitMark) {
    constexpr int16_t kMarkNumber = 0x02;
    hit_marks_link();
    for (const bool reaches : {true, false}) {
        effect_free_all();
        arm1P(AttackSpec{});
        if (!reaches) setBox(mBoxes[0].attack[0], -200, 10, 60, 20);  // behind 1P
        runCheck();
        int marks = 0;
        for (const ObjWork& e : gs().effect_pool) marks += e.active && e.number == kMarkNumber;
        EXPECT_EQ(marks, reaches ? 1 : 0) << (reaches ? "landed" : "missed");
    }
    effect_free_all();
}

// A guarded blow leaves the guard mark (with its sound) only under rules_a bit 0x1000000, which
// the default guard type (0x10000C0) carries; guard type 2 (0xC0) leaves the guard silent.
TEST_F(HitCheck, GuardLeavesTheGuardMarkUnderTheDefaultGuardType) {
    constexpr int16_t kMarkNumber = 0x02;
    for (const uint32_t guard_type : {0x10000C0u, 0xC0u}) {
        reset();
        hit_marks_link();
        effect_free_all();
        arm1P(AttackSpec{.guard = 0x10});
        p2().rules_a = guard_type;
        p2().lever_side = 2;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1);
        EXPECT_EQ(p2().R_No[2], 5) << "guarded standing";
        int marks = 0;
        for (const ObjWork& e : gs().effect_pool) marks += e.active && e.number == kMarkNumber;
        EXPECT_EQ(marks, guard_type & 0x1000000 ? 1 : 0) << std::hex << guard_type;
    }
    effect_free_all();
}

TEST_F(HitCheck, DamageAndStunAgainstHandComputedValues) {
    struct Case {
        const char* name;
        uint8_t move_class;  // defender's move class (counter hits)
        uint8_t level;       // damage setting
        uint8_t versus;
        int16_t def_factor;
        int16_t vitality;
        int16_t cut;
        int16_t damage;
        int16_t stun;
        int16_t vital_max = 160;
    };
    const Case cases[] = {
        {"plain", 0, 3, 0, 8, 160, 0, 20, 8},
        {"counter 125", 3, 3, 0, 8, 160, 0, 25, 8},
        {"counter 150", 7, 3, 0, 8, 160, 0, 30, 8},
        {"counter double", 1, 3, 0, 8, 160, 0, 40, 8},
        {"counter 125 crouching", 32, 3, 0, 8, 160, 0, 25, 8},
        {"damage setting 90", 0, 0, 0, 8, 160, 0, 18, 8},
        {"versus ignores the setting", 0, 7, 1, 8, 160, 0, 20, 8},
        {"defence factor", 0, 3, 0, 12, 160, 0, 30, 8},
        {"low vitality step 2", 0, 3, 0, 8, 40, 0, 18, 8},  // 20 x 30 / 32
        {"low vitality step 5", 0, 3, 0, 8, 95, 0, 20, 8},  // below 96, f = 5: 32
        // The step is the vitality / 16, of a 192 gauge the vitality x 5 / 96.
        {"low vitality 32 of 160, step 2", 0, 3, 0, 8, 32, 0, 18, 8},      // 20 x 30 / 32
        {"low vitality 38 of 192, step 1", 0, 3, 0, 8, 38, 0, 17, 8, 192},  // 20 x 28 / 32
        {"damage cut", 0, 3, 0, 8, 160, 8, 15, 8},          // (24 x 20 / 32)
    };
    for (const Case& c : cases) {
        reset();
        gs().damage_level = c.level;
        gs().versus_flag = c.versus;
        arm1P(AttackSpec{});
        p2().anim_hdr_a = c.move_class;
        p2().def_factor = c.def_factor;
        p2().vitality = c.vitality;
        p2().vital_max = c.vital_max;
        p2().damage_cut = c.cut;
        runCheck();
        EXPECT_EQ(p2().damage, c.damage) << c.name;
        EXPECT_EQ(p2().stun_add, c.stun) << c.name;
        EXPECT_EQ(p2().score_no, 1) << c.name;
        EXPECT_EQ(p1().hit.atk_damage_class, 1) << c.name;
    }
    gs().versus_flag = 0;
    gs().damage_level = 3;
}

// The attacker's bonus counters raise the blow by (bonus + 32) / 32, the first in the attack
// category (4), the second in the throw category (2), the third the stun in either, and each
// used counter wears off by 2 down to 0; the defender records them after the wear. A damage-add
// mode carries the attacker's last damage into the blow, whole (1) or halved each time (2).
TEST_F(HitCheck, AttackBonusAndCarriedDamageRaiseTheBlow) {
    struct Case {
        const char* name;
        int16_t category;
        int16_t bonus[3];
        uint8_t add_mode;
        int16_t last;
        int16_t damage, stun;
        int16_t bonus_after[3];
        int16_t last_after;
    };
    const Case cases[] = {
        {"attack bonus", 4, {8, 6, 4}, 0, 0, 25, 9, {6, 6, 2}, 0},     // 20 x 40, 8 x 36 / 32
        {"throw bonus", 2, {8, 6, 1}, 0, 0, 23, 8, {8, 4, 0}, 0},      // 20 x 38, 8 x 33 / 32
        {"two wears to nothing", 4, {2, 0, 2}, 0, 0, 21, 8, {0, 0, 0}, 0},  // 20 x 34, 8 x 34
        {"no damage bonus in other categories", 0, {8, 6, 0}, 0, 0, 20, 8, {8, 6, 0}, 0},
        {"last damage added whole", 0, {}, 1, 10, 30, 8, {}, 0},
        {"last damage halved and added", 0, {}, 2, 10, 25, 8, {}, 5},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{});
        p1().R_No[1] = c.category;
        for (int i = 0; i < 3; ++i) p1().atk_bonus[i] = c.bonus[i];
        p1().dmg_add_mode = c.add_mode;
        p1().dmg_last = c.last;
        runCheck();
        EXPECT_EQ(p2().damage, c.damage) << c.name;
        EXPECT_EQ(p2().stun_add, c.stun) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p1().atk_bonus[i], c.bonus_after[i]) << c.name << ", counter " << i;
            EXPECT_EQ(p2().bonus_taken[i], c.bonus_after[i]) << c.name << ", recorded " << i;
        }
        EXPECT_EQ(p1().dmg_last, c.last_after) << c.name;
    }
    p1().R_No[1] = 0;
    p1().dmg_add_mode = 0;
}

// A finishing blow (flag 0x01) holds the defender for the attacker's own stop, keeping the sign
// of its own, when the defender is airborne or the blow knocks out by 3 or more.
TEST_F(HitCheck, FinishingBlowHoldsTheDefenderForTheAttackersStop) {
    struct Case {
        const char* name;
        uint8_t flags;
        int8_t stop;
        int16_t vitality;
        int16_t y;
        int16_t hitstop;
    };
    // 20 damage bytes: a blow of 100.
    const Case cases[] = {
        {"knocks out by 3", 0x01, 10, 97, 0, 8},
        {"knocks out by 2", 0x01, 10, 98, 0, 10},
        {"does not knock out", 0x01, 10, 160, 0, 10},
        {"airborne defender", 0x01, 10, 160, 40, 8},
        {"negative stop keeps its sign", 0x01, -10, 50, 0, -8},
        {"not a finishing blow", 0x00, 10, 50, 0, 10},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.flags = c.flags, .damage = 20, .self_stop = 8, .stop = c.stop});
        p2().vitality = c.vitality;
        p2().y = int32_t(c.y) << 16;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p2().damage, 100) << c.name;
        EXPECT_EQ(p2().hitstop_next, c.hitstop) << c.name;
    }
}

// Class 1 below 61, 2 below 121, one class per 60, 16 below 961, else 17.
TEST_F(HitCheck, DamageClassSteps) {
    const int32_t cases[][2] = {{0, 1},    {1, 1},    {60, 1},   {61, 2},   {120, 2},    {121, 3},
                                {900, 15}, {901, 16}, {960, 16}, {961, 17}, {30000, 17}, {-5, 1}};
    for (const auto& c : cases) EXPECT_EQ(damage_class_of(c[0]), c[1]) << c[0];
}

TEST_F(HitCheck, ZeroDamageUnitOrDefenceDivisorDoesNotDivideByZero) {
    arm1P(AttackSpec{});
    p2().damage_unit = 0;
    p2().defence_div = 0;
    runCheck();
    EXPECT_EQ(p2().damage, 20);
}

// The stun of 8 times 2 x (16 - the combo's earlier hits) / 32, at least 1.
TEST_F(HitCheck, ComboHitsLowerTheStun) {
    const int16_t cases[][2] = {{0, 8}, {1, 7}, {10, 3}, {11, 2}, {15, 1}, {20, 1}};
    for (const auto& c : cases) {
        reset();
        arm1P(AttackSpec{});
        gs().side_rec[1].hits = c[0];
        runCheck();
        EXPECT_EQ(p2().stun_add, c[1]) << c[0] << " hits";
        EXPECT_EQ(gs().side_rec[1].hits, c[0] + 1);
        EXPECT_EQ(p2().last_hit_move, 0);
    }
}

// The combo scaling: the earlier hits of the defender's bonus record, counted by move type and
// weighted in pairs by the striking move type (a hit of the same class weighs one row, 1/256 x
// 256; an earlier special before a normal 320), give the row r (the sum / 256 rounded up, at
// most 31) of the scale table: move types 0-31 32, 31, ..., 17, 16, 15, 14, 14, 13, ...; types
// 32 and up 32, 30, 28, 26, 24, 22, 20, 19, ...; characters 3 and 10 running art 2 32, 31, 30,
// 28, 26, 24, 21, 18, ...
TEST_F(HitCheck, ComboScalesTheDamageByTheWeightedHitsOfTheCombo) {
    struct Case {
        const char* name;
        uint8_t type;        // the striking move type
        uint8_t prior_type;  // the earlier hits' move type
        int16_t prior;       // how many
        int16_t chr;
        uint8_t art_running;
        int16_t damage;  // of 20
    };
    const Case cases[] = {
        {"first hit", 0, 0, 0, 0, 0, 20},
        {"five normals: row 5, 27", 0, 1, 5, 0, 0, 16},
        {"three specials before a normal: 960 / 256 up to row 4, 28", 0, 8, 3, 0, 0, 17},
        {"last light type 31: row 3, 29", 31, 31, 3, 0, 0, 18},
        {"heavy table from type 32: row 3, 26", 32, 33, 3, 0, 0, 16},
        {"heavy table row 3, 26", 34, 35, 3, 0, 0, 16},
        {"heavy table row 6, 20", 40, 41, 6, 0, 0, 12},
        {"row held at 31: 8", 0, 0, 40, 0, 0, 5},
        {"character 3 art 2 row 6, 21", 8, 8, 6, 3, 1, 13},
        {"character 10 art 2 row 9, 13", 9, 9, 9, 10, 1, 8},
        {"art not running: row 6, 26", 8, 8, 6, 3, 0, 16},
        {"character 4 art 2: row 6, 26", 8, 8, 6, 4, 1, 16},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{});
        p1().anim_hdr_b = c.type;
        p1().char_id = c.chr;
        gs().sa_gauge_work[0].art_no = 2;
        gs().sa_gauge_work[0].ready_flag = c.art_running ? 255 : 1;
        gs().bonus_rec[1].type_hits[c.prior_type] = c.prior;
        gs().bonus_rec[1].total = c.prior;
        runCheck();
        EXPECT_EQ(p2().damage, c.damage) << c.name;
    }
    gs().sa_gauge_work[0] = SaGauge{};
}

// Each hit counts its move type in the defender's combo and bonus records, and its class
// (type / 8) in the side's class counters.
TEST_F(HitCheck, ComboCountsTheMoveTypeOfEachHit) {
    const uint16_t class_before = gs().move_class_counts[1][1];
    arm1P(AttackSpec{});
    p1().anim_hdr_b = 9;
    runCheck();
    EXPECT_EQ(gs().side_rec[1].hits, 1);
    EXPECT_EQ(gs().side_rec[1].last_move, 9);
    EXPECT_EQ(gs().side_rec[1].type_hits[9], 1);
    EXPECT_EQ(gs().bonus_rec[1].type_hits[9], 1);
    EXPECT_EQ(gs().bonus_rec[1].total, 1);
    EXPECT_EQ(p2().last_hit_move, 9);
    EXPECT_EQ(gs().move_class_counts[1][1], class_before + 1);
    hit_list_clear();
    p2().R_No[1] = 0;
    arm1P(AttackSpec{});
    p1().anim_hdr_b = 10;
    runCheck();
    EXPECT_EQ(gs().side_rec[1].hits, 2);
    EXPECT_EQ(gs().side_rec[1].last_move, 10);
    EXPECT_EQ(gs().side_rec[1].type_hits[9], 1);
    EXPECT_EQ(gs().side_rec[1].type_hits[10], 1);
    EXPECT_EQ(gs().bonus_rec[1].type_hits[10], 1);
    EXPECT_EQ(gs().bonus_rec[1].total, 2);
    EXPECT_EQ(gs().move_class_counts[1][1], class_before + 2);
}

// The hit check's words come with the attack row: the gauge row is the attack value, byte 1's
// top bit makes the reaction fixed, byte 6 gives the blow's kind (bits 4-6) and 16-way
// direction (low nibble), byte 10's high nibble the remap kind, byte 11's the chip divisor; the
// defender's hit-stop and shake are the signed byte 13.
TEST_F(HitCheck, AttackRowLoadsTheHitCheckWords) {
    static uint8_t table[2][16] = {};
    std::memset(table, 0, sizeof table);
    uint8_t* r = table[1];
    r[0] = 32;
    r[1] = 0x80 | (2 << 4);  // fixed reaction, level 2
    r[5] = 0x10;             // guardable standing
    r[6] = 0x35;             // kind 3, direction 5
    r[8] = 4;                // 20 damage
    r[10] = 0x23;            // remap kind 2, stun 3
    r[11] = 0x41;            // chip divisor 4, throw reaction 1
    r[12] = 8;
    r[13] = uint8_t(int8_t(-10));
    if (!anim_region_end(table, sizeof table)) anim_region_add(table, sizeof table);
    arm1P(AttackSpec{});
    p1().attack_table = &table[0][0];
    p1().attack.attack_no = -1;
    attack_load(&p1());
    EXPECT_NE(p1().hit.atk_fixed_reaction, 0);
    EXPECT_EQ(p1().hit.atk_hit_kind, 3);
    EXPECT_EQ(p1().hit.atk_dir16, 5);
    EXPECT_EQ(p1().hit.atk_parts, 2);
    EXPECT_EQ(p1().hit.atk_chip_div, 4);
    EXPECT_EQ(p1().hit.atk_gauge_no, p1().attack.atk_value);
    EXPECT_EQ(p1().attack.atk_level, 2);

    // A plain hit hands them to the defender.
    p1().atk_armed = 1;
    p1().hit.atk_parts = 0;  // no remap table in play
    runCheck();
    EXPECT_EQ(p2().R_No[1], 1);
    EXPECT_EQ(p2().hit_kind, 3);
    EXPECT_EQ(p2().hit_dir16, 5);
    EXPECT_EQ(p2().hit_level, 2);
    EXPECT_EQ(p2().hitstop_next, -10);
    EXPECT_EQ(p2().shake_next, 10);

    // Guarded with the chip rule: 20 / 4.
    reset();
    arm1P(AttackSpec{});
    p1().attack_table = &table[0][0];
    p1().attack.attack_no = 1;
    attack_load(&p1());
    p1().atk_armed = 1;
    p1().rules_a |= 0x8000;
    p2().lever_side = 2;
    runCheck();
    EXPECT_EQ(p2().R_No[2], 5);
    EXPECT_EQ(p2().damage, 5);
}

// The flags byte's spare bits 0x08 and 0x80 hold the blow's finish: the attack's knock-out flags
// (none, 0x80, 0x100, 0x800) leave the flags byte with its blow bits alone, and a hit hands them
// to the defender's `ko_flags`, which a plain blow clears again.
TEST_F(HitCheck, AttackRowFinishBitsBecomeTheDefendersKnockOutFlags) {
    struct Case {
        uint8_t flags_byte;
        uint16_t ko_flags;
        uint8_t blow_flags;
    };
    const Case cases[] = {{0x00, 0, 0}, {0x08, 0x80, 0}, {0x80, 0x100, 0},
                          {0x88, 0x800, 0}, {0x89, 0x800, 0x01}, {0x21, 0, 0x21}};
    static uint8_t table[3][16] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags byte " << int(c.flags_byte));
        reset();
        std::memset(table, 0, sizeof table);
        for (uint32_t n = 1; n < 3; ++n) {
            table[n][0] = 32;
            table[n][5] = 0x10;
            table[n][8] = 1;
        }
        table[1][4] = c.flags_byte;
        if (!anim_region_end(table, sizeof table)) anim_region_add(table, sizeof table);
        arm1P(AttackSpec{});
        p1().attack_table = &table[0][0];
        p1().attack.attack_no = -1;
        attack_load(&p1());
        EXPECT_EQ(p1().hit.atk_ko_flags, c.ko_flags);
        EXPECT_EQ(p1().attack.attack_data[4], c.blow_flags);
        p1().atk_armed = 1;
        runCheck();
        ASSERT_EQ(p2().R_No[1], 1) << "the blow hits";
        EXPECT_EQ(p2().ko_flags, int16_t(c.ko_flags));

        // The next blow, a plain one, leaves no finish behind.
        reset();
        arm1P(AttackSpec{});
        p2().ko_flags = int16_t(c.ko_flags);
        p1().attack_table = &table[0][0];
        p1().attack.attack_no = -2;
        attack_load(&p1());
        p1().atk_armed = 1;
        runCheck();
        ASSERT_EQ(p2().R_No[1], 1);
        EXPECT_EQ(p2().ko_flags, 0);
    }
}

TEST_F(HitCheck, ChipDamageThroughAGuard) {
    struct Case {
        const char* name;
        uint32_t owner_rules;
        int16_t chip_div;
        int16_t y;
        uint8_t guard;
        int16_t damage;
    };
    const Case cases[] = {
        {"no rule, no chip", 0, 4, 0, 0x10, 0},
        {"ground chip", 0x8000, 4, 0, 0x10, 5},
        {"air chip doubled", 0x8000, 4, 40, 0x20, 10},
        {"divisor one in the air", 0x8000, 1, 40, 0x20, 20},
        {"no divisor", 0x8000, 0, 0, 0x10, 0},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.guard = c.guard});
        p1().rules_a |= c.owner_rules;
        p1().hit.atk_chip_div = c.chip_div;
        p2().lever_side = 2;
        p2().y = int32_t(c.y) << 16;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.y ? 7 : 5) << c.name;
        EXPECT_EQ(p2().damage, c.damage) << c.name;
        EXPECT_EQ(p2().combo_flag, 0) << c.name;
    }
}

TEST_F(HitCheck, ChipThatWouldKnockOutTurnsIntoAHitUnlessForbidden) {
    arm1P(AttackSpec{.guard = 0x10});
    p1().rules_a |= 0x8000;
    p1().hit.atk_chip_div = 4;  // 5 damage
    p2().lever_side = 2;
    p2().vitality = 3;
    runCheck();
    EXPECT_EQ(p2().hit_from, 5);  // the guard reaction it came from
    EXPECT_EQ(p2().R_No[2], 32);
    EXPECT_EQ(p1().hit_result.hit_result_code, 1);

    reset();
    arm1P(AttackSpec{.guard = 0x10});
    p1().rules_a |= 0x8000;
    p1().hit.atk_chip_div = 4;
    p1().hit.atk_no_ko = 1;
    p2().lever_side = 2;
    p2().vitality = 3;
    runCheck();
    EXPECT_EQ(p2().hit_from, -1);
    EXPECT_EQ(p2().R_No[2], 5);
    EXPECT_EQ(p2().damage, 3);
}

// ---- Gauge
// -----------------------------------------------------------------------------------------

TEST_F(HitCheck, GuardedBlowFillsTheAttackersGauge) {
    arm1P(AttackSpec{.guard = 0x10});
    p1().hit.atk_gauge_no = 2;
    ASSERT_GT(sa_gain_amount(p1().char_id, 2, 2), 0);  // the table's guard column gives a gain
    p2().lever_side = 2;
    runCheck();
    EXPECT_EQ(p2().R_No[2], 5);
    EXPECT_GT(gs().sa_gauge_work[0].fill + gs().sa_gauge_work[0].stock,
              0);  // the guarded attacker gains
    EXPECT_EQ(p2().hit_gauge_no, 0);
}

TEST_F(HitCheck, TakenBlowFillsBothGaugesOnTheReactionsFirstFrame) {
    p2().target3 = &p1();
    p2().hit_gauge_no = 3;
    p2().damage = 20;
    damage_apply_react(&p2());
    EXPECT_GT(gs().sa_gauge_work[1].fill, 0);  // the defender gains on the reaction's first frame
    EXPECT_EQ(p2().vitality, 140);
    EXPECT_EQ(p2().hit_gauge_no, 0);
}

// ---- Trades
// ------------------------------------------------------------------------------------------

TEST_F(HitCheck, TradesAndPriority) {
    struct Case {
        const char* name;
        uint8_t flags1, flags2;
        uint8_t type1, type2;
        bool hit1, hit2;  // 1P hit, 2P hit
    };
    const Case cases[] = {
        {"equal trade", 0, 0, 0, 0, true, true},
        {"1P level 3", 0x40, 0, 0, 0, false, true},
        {"2P level 2", 0, 0x20, 0, 0, true, false},
        {"1P move type level 1 against 0", 0, 0, 0x02, 0, false, true},
        {"level 1 against level 1 trade", 0, 0, 0x02, 0x02, true, true},
        {"both level 3 trade", 0x40, 0x40, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.flags = c.flags1, .stop = 10});
        setAttack(p2(), AttackSpec{.flags = c.flags2, .stop = 14});
        p2().atk_armed = 1;
        p2().hit.atk_targets = kKindPlayer;
        setBox(mBoxes[1].attack[0], 10, 30, 60, 20);
        p1().anim_hdr_b = c.type1;
        p2().anim_hdr_b = c.type2;
        runCheck();
        EXPECT_EQ(p1().R_No[1] == 1, c.hit1) << c.name;
        EXPECT_EQ(p2().R_No[1] == 1, c.hit2) << c.name;
        EXPECT_EQ(gs().trade_hit, c.hit1 && c.hit2 ? 1 : 0) << c.name;
        if (c.hit1 && c.hit2) {
            EXPECT_EQ(p1().hitstop, 14) << c.name;
            EXPECT_EQ(p2().hitstop, 14) << c.name;
            EXPECT_EQ(p1().shake_count, 14) << c.name;
            EXPECT_EQ(p1().hitstop_next, 0) << c.name;
            EXPECT_EQ(p2().hitstop_next, 0) << c.name;
        }
    }
}

// ---- Effects
// ---------------------------------------------------------------------------------------

TEST_F(HitCheck, BlowOnAProjectileThatAlsoHitsThePlayer) {
    static ObjWork shot;
    static TestBoxes shot_boxes;
    strikeShot(shot, shot_boxes, 0, true);
    EXPECT_EQ(p1().R_No[1], 0);
    EXPECT_EQ(p1().damage, 0);
    EXPECT_EQ(shot.R_No[1], 1);
    EXPECT_EQ(shot.hit.damage, 256);
    EXPECT_EQ(shot.hit.atk_armed, 1);
    EXPECT_EQ(p1().hit_result.hit_result_code, 32);
    EXPECT_EQ(shot.target3, &p1());
}

// A player's blow on a thrown object flying against it sets the object's reflect byte; a blow
// from behind (the object flying the striker's way) does not.
TEST_F(HitCheck, BlowAgainstAThrownObjectsFlightReflectsIt) {
    struct Case {
        const char* name;
        uint8_t shotFacing;
        int16_t reflect;
    };
    const Case cases[] = {{"flying at 1P", 0, 1}, {"flying away from 1P", 1, 0}};
    for (const Case& c : cases) {
        static EffectWork shot;
        static TestBoxes shot_boxes;
        strikeShot(shot, shot_boxes, c.shotFacing, false);
        EXPECT_EQ(shot.R_No[1], 1) << c.name;
        EXPECT_EQ(thrown_reflect(&shot), c.reflect) << c.name;
    }
}

TEST_F(HitCheck, EffectsSkipTheirOwnSide) {
    static ObjWork shot;
    shot = ObjWork{};
    static TestBoxes shot_boxes;
    std::memset(&shot_boxes, 0, sizeof shot_boxes);
    shot.kind = 4;
    shot.side = 0;  // 1P's own projectile over 1P
    shot.x = 100 << 16;
    useBoxes(shot, shot_boxes);
    setBox(shot_boxes.attack[0], -10, 20, 60, 20);
    setAttack(shot, AttackSpec{});
    shot.hit.atk_armed = 1;
    shot.hit.atk_targets = kKindPlayer;
    hit_list_add(&p1());
    hit_list_add(&shot);
    hit_check_run();
    EXPECT_EQ(p1().R_No[1], 0);
    EXPECT_EQ(shot.hit.atk_armed, 1);
}

// ---- Throws
// ------------------------------------------------------------------------------------------

TEST_F(HitCheck, ThrowConnects) {
    setAttack(p1(), AttackSpec{.throw_reaction = 3});
    p1().box[kBoxRowWord[kBoxAttack]] = 0;
    p1().atk_armed = 1;
    setBox(mBoxes[0].throw_box, 0, 40, 0, 80);
    setBox(mBoxes[1].throwable, -10, 20, 0, 80);
    p1().anim_book.anim_slot[10].pos = {2, 5, 7};
    p1().anim_book.anim_slot[11].pos = {2, 6, 8};
    runCheck();
    EXPECT_EQ(p2().R_No[1], 3);
    EXPECT_EQ(p2().R_No[2], 3);
    EXPECT_EQ(p2().R_No[3], 0);
    EXPECT_EQ(p2().hurt_slot, 1);
    EXPECT_EQ(p2().damage, 0);
    EXPECT_EQ(p1().R_No[1], 2);
    EXPECT_EQ(p1().R_No[2], 5);  // facings differ: the first triple
    EXPECT_EQ(p1().anim_col, 7);
    EXPECT_EQ(p1().atk_armed, 0);
    EXPECT_EQ(p1().throw_target_char, p2().char_id);
    EXPECT_EQ(p1().pushing, 1);
    EXPECT_EQ(p2().push_pass, 1);
}

TEST_F(HitCheck, AirborneOrRecoveringVictimIsNotThrown) {
    setAttack(p1(), AttackSpec{});
    p1().box[kBoxRowWord[kBoxAttack]] = 0;
    p1().atk_armed = 1;
    setBox(mBoxes[0].throw_box, 0, 40, 0, 80);
    setBox(mBoxes[1].throwable, -10, 20, 0, 80);
    p2().air_wait = 3;
    runCheck();
    EXPECT_EQ(p2().R_No[1], 0);
    EXPECT_EQ(p1().atk_armed, 1);
}

TEST_F(HitCheck, ThrowClashAlternatesWithTheFrameParity) {
    for (uint32_t parity = 0; parity < 2; ++parity) {
        reset();
        for (uint32_t s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            setAttack(p, AttackSpec{});
            p.box[kBoxRowWord[kBoxAttack]] = 0;
            p.atk_armed = 1;
            setBox(mBoxes[s].throw_box, 0, 40, 0, 80);
            setBox(mBoxes[s].throwable, -10, 20, 0, 80);
            p.anim_book.anim_slot[10].pos = {2, 5, 7};
            p.special_lock_on = 0;
        }
        gs().frame_counter = (gs().frame_counter & ~1u) | parity;
        runCheck();
        EXPECT_EQ(p1().special_lock_on, 1);
        EXPECT_EQ(p2().special_lock_on, 1);
        PlayerWork& thrown = gs().player_work[parity ? 0 : 1];
        PlayerWork& thrower = gs().player_work[parity ? 1 : 0];
        EXPECT_EQ(thrown.R_No[1], 3) << parity;
        EXPECT_EQ(thrower.R_No[1], 2) << parity;
    }
}

TEST_F(HitCheck, ThrowsOffSkipsTheThrowPass) {
    setAttack(p1(), AttackSpec{});
    p1().box[kBoxRowWord[kBoxAttack]] = 0;
    p1().atk_armed = 1;
    setBox(mBoxes[0].throw_box, 0, 40, 0, 80);
    setBox(mBoxes[1].throwable, -10, 20, 0, 80);
    gs().throws_on = 0;
    runCheck();
    EXPECT_EQ(p2().R_No[1], 0);
    gs().throws_on = 1;
}

// ---- Battle frame
// ----------------------------------------------------------------------------------

TEST_F(HitCheck, HitLandsAtTheFrameEndAndIsAppliedByTheNextControlFrame) {
    // No reaction animations here: the damage category is replaced by a recorder.
    static int16_t seen_damage;
    seen_damage = -1;
    gs().fighter_hooks.category[1] = [](PlayerWork* pw) {
        if (pw->R_No[3] == 0) {
            seen_damage = pw->damage;
            damage_apply_react(pw);
            pw->R_No[3] = 1;
        }
    };
    arm1P(AttackSpec{});
    p1().attack.attack_new = 1;  // a new attack instance arms itself on entry
    p1().atk_armed = 0;
    step();
    EXPECT_EQ(p2().R_No[1], 1);
    EXPECT_EQ(p2().R_No[2], 32);
    EXPECT_EQ(p2().damage, 20);
    EXPECT_EQ(p2().vitality, 160);
    EXPECT_EQ(p1().atk_armed, 0);
    EXPECT_EQ(p1().attack.atk_landed, 1);
    step();
    EXPECT_EQ(seen_damage, 20);
    EXPECT_EQ(p2().vitality, 140);
    EXPECT_EQ(p2().damage, 0);
    EXPECT_EQ(gs().stun_work[1].value >> 16, 8);
    // The spent attack does not hit again.
    step();
    EXPECT_EQ(p2().vitality, 140);
}

TEST_F(HitCheck, FrameDamageStepRunsOnlyAfterAReportedContact) {
    // An attacker's damage-add mode, set by its animation, lasts until the hit check runs.
    gs().hit_reported = 0;
    p1().dmg_add_mode = 1;
    p2().damage = 7;
    step();
    EXPECT_EQ(p1().dmg_add_mode, 1);
    EXPECT_EQ(p2().vitality, 160);
    // Chip damage of a guard taken in the free actions is applied by the frame's damage step.
    gs().hit_reported = 2;
    step();
    EXPECT_EQ(p2().vitality, 153);
    EXPECT_EQ(p2().damage, 0);
    EXPECT_EQ(p1().dmg_add_mode, 1);
    EXPECT_EQ(gs().hit_reported, 0);
}

TEST_F(HitCheck, ReactionTablesByPostureAndBox) {
    struct Case {
        int32_t table;  // 0 air, 1 air launch, 2 crouch, 3 extended box
        int16_t from, to;
    };
    const Case cases[] = {
        {0, 32, 88},
        {0, 39, 97},
        {0, 40, 98},
        {0, 42, 103},
        {0, 70, 98},
        {0, 108, 91},
        {0, 95, 95},
        {1, 33, 91},
        {1, 35, 95},
        {1, 38, 96},
        {1, 99, 90},
        {1, 112, 97},
        {1, 39, 97},
        {2, 33, 64},
        {2, 39, 65},
        {2, 44, 69},
        {2, 66, 66},
        {2, 97, 65},
        {2, 99, 90},
        {2, 108, 65},
        {3, 33, 41},
        {3, 43, 43},
        {3, 68, 43},
        {3, 95, 100},
        {3, 96, 91},
        {3, 97, 39},
        {3, 107, 96},
        {3, 109, 91},
        // Numbers outside the tables, or without an entry, stay.
        {0, 5, 5},
        {0, 50, 50},
        {2, 115, 115},
        {3, 116, 116},
        {1, -3, -3},
        {4, 32, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hit_reaction_remap(c.table, c.from), c.to) << c.table << " " << c.from;
}

// The defender is knocked the way the attacker faces; airborne, or by a blow of flags 0x20 or
// 0x40, away from the attacker's place (the facing when level), except for the knocked
// reactions (39 here), which always follow the facing.
TEST_F(HitCheck, KnockDirectionFollowsTheFacingOrThePlaces) {
    struct Case {
        const char* name;
        int16_t x;  // 2P's place; 1P stands at 100 facing right
        int16_t y;
        uint8_t flags;
        uint8_t reaction;
        uint8_t dir;
    };
    const Case cases[] = {
        {"standing in front", 140, 0, 0, 32, 1},
        {"standing behind the middle", 96, 0, 0, 32, 1},
        {"airborne behind the middle", 96, 40, 0, 32, 0},
        {"airborne in front", 140, 40, 0, 32, 1},
        {"airborne level", 100, 40, 0, 32, 1},
        {"flag 0x20 behind the middle", 96, 0, 0x20, 32, 0},
        {"flag 0x40 behind the middle", 96, 0, 0x40, 32, 0},
        {"knocked reaction airborne behind", 96, 40, 0, 39, 1},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.reaction = c.reaction, .flags = c.flags});
        p2().x = int32_t(c.x) << 16;
        p2().y = int32_t(c.y) << 16;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p2().hit_dir, c.dir) << c.name;
    }
}

TEST_F(HitCheck, CrouchingAndAirborneDefendersTakeTheirTablesReaction) {
    struct Case {
        const char* name;
        uint8_t move_class;
        int16_t y;
        uint8_t flags;
        int16_t reaction;
    };
    const Case cases[] = {
        {"crouching", 32, 0, 0, 64},
        {"airborne", 0, 40, 0, 88},
        {"airborne, launching blow", 0, 40, 0x10, 91},
        {"standing", 0, 0, 0, 32},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.flags = c.flags});
        p2().anim_hdr_a = c.move_class;
        p2().y = int32_t(c.y) << 16;
        runCheck();
        EXPECT_EQ(p2().R_No[2], c.reaction) << c.name;
        EXPECT_EQ(p1().hit_result.hit_result_code, c.y ? 2 : 1) << c.name;
    }
}

}  // namespace
