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

// The extended hurt boxes count only against a blow from the front: an attacker facing the
// defender's way skips them while the defender is behind it (at the same x it still hits).
TEST_F(HitCheck, ExtendedHurtBoxesOnlyAgainstBlowsFromTheFront) {
    struct Case {
        const char* name;
        int16_t x;       // 2P's place; 1P stands at 100 facing +x
        uint8_t facing;  // 2P's facing
        bool hit;
    };
    const Case cases[] = {
        {"facing each other", 140, 0, true},
        {"same way, in front", 140, 1, true},
        {"same way, same x", 100, 1, true},
        {"same way, behind", 90, 1, false},
        {"facing 1P, behind it", 90, 0, true},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{});
        setBox(mBoxes[1].hurt[0], 0, 0, 0, 0);
        setBox(mBoxes[1].ext[0], -50, 100, 0, 90);  // x - 50 .. x + 50 either way
        p2().x = int32_t(c.x) << 16;
        p2().facing = c.facing;
        runCheck();
        EXPECT_EQ(p2().R_No[1] == 1, c.hit) << c.name;
        if (c.hit) {
            EXPECT_EQ(p2().hurt_slot, 4) << c.name;
        }
    }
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
    struct Case {
        const char* name;
        uint8_t guard;
        uint16_t lever;  // 2 down
        int16_t r2;
    };
    // Under the automatic guard a low-only blow is guarded crouching and a high-only one
    // standing, whatever the lever says.
    const Case cases[] = {
        {"high, no lever", 0x10, 0, 5},
        {"high, down held", 0x10, 2, 5},
        {"low, no lever", 0x08, 0, 6},
        {"either, no lever", 0x18, 0, 5},
        {"either, down held", 0x18, 2, 6},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.guard = c.guard});
        p2().rules_a = 0x80;  // guard automatic, parry by input
        p2().lever_now = c.lever;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
        EXPECT_EQ(p1().hit_result.hit_result_code & 0xff, 16) << c.name;
    }
}

// A defender already in a guard reaction (reaction class 1-4) parries only with a tap count at
// the side's threshold: column 1 against a normal move type, column 0 against the others; high
// parries count forward taps, low ones down taps, air ones up taps. Outside a guard reaction any
// tap will do; rule 0x1000 refuses the continued parry.
TEST_F(HitCheck, ParryFromAGuardReactionNeedsTheThresholdTaps) {
    struct Case {
        const char* name;
        uint8_t guard;
        uint8_t react_class;
        uint8_t type;   // the blow's move type
        int32_t slot;   // tap slot
        int16_t taps;
        int16_t y;
        uint32_t rules;
        int16_t r1, r2;
    };
    // Thresholds: high 3 and 5, low 4 and 6, air 2 and 7 (columns 0 and 1).
    const Case cases[] = {
        {"high at the threshold", 0x02, 1, 0, 3, 5, 0, 0xc0, 0, 32},
        {"high below it", 0x02, 1, 0, 3, 4, 0, 0xc0, 1, 32},
        {"high against a special, column 0", 0x02, 2, 8, 3, 3, 0, 0xc0, 0, 32},
        {"high against a special below it", 0x02, 2, 8, 3, 2, 0, 0xc0, 1, 32},
        {"reaction class 4 still continues", 0x02, 4, 0, 3, 4, 0, 0xc0, 1, 32},
        {"reaction class 5 is no guard reaction", 0x02, 5, 0, 3, 4, 0, 0xc0, 0, 32},
        {"no guard reaction, one tap", 0x02, 0, 0, 3, 1, 0, 0xc0, 0, 32},
        {"continued parry refused by rule", 0x02, 1, 0, 3, 9, 0, 0xc0 | 0x1000, 1, 32},
        {"low at the threshold", 0x01, 3, 0, 4, 6, 0, 0xc0, 0, 33},
        {"low below it", 0x01, 3, 0, 4, 5, 0, 0xc0, 1, 32},
        {"air at the threshold", 0x04, 1, 0, 5, 7, 40, 0xc0, 0, 34},
        {"air below it", 0x04, 1, 0, 5, 6, 40, 0xc0, 1, 88},
        {"air against a special", 0x04, 1, 8, 5, 2, 40, 0xc0, 0, 34},
    };
    const int16_t thresholds[6] = {3, 5, 4, 6, 2, 7};
    for (const Case& c : cases) {
        reset();
        std::memcpy(gs().parry_threshold[1], thresholds, sizeof thresholds);
        arm1P(AttackSpec{.guard = c.guard});
        p1().anim_hdr_b = c.type;
        p2().rules_a = c.rules;
        p2().react_class = c.react_class;
        p2().y = int32_t(c.y) << 16;
        gs().cmd_work[1].ready[c.slot] = c.taps;
        runCheck();
        EXPECT_EQ(p2().R_No[1], c.r1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
    }
    std::memset(gs().parry_threshold, 0, sizeof gs().parry_threshold);
}

// A defender already in a guard reaction guards on without the lever, unless rule 0x2000 asks
// for the lever every time.
TEST_F(HitCheck, GuardContinuesFromAGuardReactionWithoutTheLever) {
    struct Case {
        const char* name;
        uint8_t react_class;
        uint32_t rules;
        int16_t y;
        uint8_t guard;
        int16_t r2, result;
    };
    const Case cases[] = {
        {"guard reaction 1", 1, 0xc0, 0, 0x10, 5, 16},
        {"guard reaction 4", 4, 0xc0, 0, 0x10, 5, 16},
        {"no guard reaction", 0, 0xc0, 0, 0x10, 32, 1},
        {"reaction class 5", 5, 0xc0, 0, 0x10, 32, 1},
        {"lever asked for", 1, 0xc0 | 0x2000, 0, 0x10, 32, 1},
        {"in the air", 2, 0xc0, 40, 0x20, 7, 32},
        {"in the air, lever asked for", 2, 0xc0 | 0x2000, 40, 0x20, 88, 2},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.guard = c.guard});
        p2().rules_a = c.rules;
        p2().react_class = c.react_class;
        p2().lever_side = 0;  // no lever
        p2().y = int32_t(c.y) << 16;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
        EXPECT_EQ(p1().hit_result.hit_result_code & 0xff, c.result) << c.name;
    }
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

// The parry rate by the consecutive-parry count (held at 39): single play 10 up to 20 at the
// eleventh parry, then 2 more each up to 40, then 4 more each up to 100; versus play 20.
TEST_F(HitCheck, ParryRateFollowsTheConsecutiveCount) {
    struct Case {
        uint8_t versus;
        uint8_t before, after, rate;
    };
    const Case cases[] = {{0, 0, 1, 10},   {0, 9, 10, 19},   {0, 10, 11, 20}, {0, 11, 12, 22},
                          {0, 20, 21, 40}, {0, 21, 22, 44},  {0, 34, 35, 96}, {0, 35, 36, 100},
                          {0, 38, 39, 100}, {0, 39, 39, 100}, {1, 0, 1, 20},   {1, 30, 31, 20}};
    for (const Case& c : cases) {
        reset();
        gs().versus_flag = c.versus;
        arm1P(AttackSpec{.guard = 0x02});
        gs().cmd_work[1].ready[3] = 6;
        gs().parry_counts[1][c.versus] = c.before;
        runCheck();
        EXPECT_EQ(p2().R_No[2], 32) << int(c.before);
        EXPECT_EQ(gs().parry_counts[1][c.versus], c.after) << int(c.before);
        EXPECT_EQ(gs().parry_rate[1][c.versus], c.rate) << int(c.before);
    }
    gs().versus_flag = 0;
    std::memset(gs().parry_counts, 0, sizeof gs().parry_counts);
}

// The judgment offset t by level: -1, 0, 1, 2 for levels 0-3 and -2, -1, 0, 1 for 4-7; the two
// thresholds of each kind are v - t - 2 and v - t - 3.
TEST_F(HitCheck, GuardThresholdsFollowTheJudgmentLevel) {
    const int16_t offset[8] = {-1, 0, 1, 2, -2, -1, 0, 1};
    for (uint8_t level = 0; level < 8; ++level) {
        gs().parry_judgment[0] = level;
        for (int32_t kind = 3; kind <= 5; ++kind) {
            guard_threshold_set(0, kind, int16_t(11 + kind));
            const int32_t col = (kind - 3) * 2;
            EXPECT_EQ(gs().parry_threshold[0][col], 11 + kind - offset[level] - 2) << int(level);
            EXPECT_EQ(gs().parry_threshold[0][col + 1], 11 + kind - offset[level] - 3)
                << int(level);
        }
    }
    gs().parry_judgment[0] = 0;  // t = -1
    guard_threshold_set(0, 3, 11);
    EXPECT_EQ(gs().parry_threshold[0][0], 10);
    guard_threshold_set(0, 9, 8);  // no such kind
    guard_threshold_set(2, 3, 8);  // no such side
    EXPECT_EQ(gs().parry_threshold[0][0], 10);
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
        // Exactly 6/10 of the maximum is not low yet (42 of 70 would be step 2).
        {"six tenths of a 70 gauge", 0, 3, 0, 8, 42, 0, 20, 8, 70},
        {"just below six tenths", 0, 3, 0, 8, 41, 0, 18, 8, 70},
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

// The stun rate is the attacking side's: 0, 24, 32 or 44 in 32nds of the stun table's 8.
TEST_F(HitCheck, StunRateIsTheAttackingSides) {
    const int16_t cases[][3] = {{3, 1, 11}, {1, 3, 6}, {2, 0, 8}, {0, 2, 0}};
    for (const auto& c : cases) {
        reset();
        gs().side_stun_rate[0] = uint8_t(c[0]);
        gs().side_stun_rate[1] = uint8_t(c[1]);
        arm1P(AttackSpec{});
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1);
        EXPECT_EQ(p2().stun_add, c[2]) << "1P's rate " << c[0] << ", 2P's " << c[1];
        EXPECT_EQ(p2().damage, 20);
    }
}

// Side codes: 2 from the front, 1 from behind, 3 undecided. A player's blow by the places and
// the defender's facing; an effect's by the two facings, and under rule 0x4000000 a player
// still turning (facing other than wanted) takes it undecided.
TEST_F(HitCheck, HitSideByPlacesAndFacings) {
    struct Case {
        const char* name;
        bool player_attacker;
        int16_t ax, dx;
        uint8_t af, df, wanted;
        uint32_t rules;
        int16_t side;
    };
    const Case cases[] = {
        {"player, defender faces it", true, 100, 140, 1, 0, 0, 0, 2},
        {"player, defender turned away", true, 100, 140, 1, 1, 1, 0, 1},
        {"player on the right, defender faces it", true, 180, 140, 0, 1, 1, 0, 2},
        {"player on the right, turned away", true, 180, 140, 0, 0, 0, 0, 1},
        {"player at the same x", true, 140, 140, 0, 1, 1, 0, 3},
        {"effect, facings differ", false, 100, 140, 1, 0, 0, 0, 2},
        {"effect, same facing", false, 100, 140, 1, 1, 1, 0, 3},
        {"effect under the rule, same facing", false, 100, 140, 1, 1, 1, 0x4000000, 3},
        {"effect under the rule, settled", false, 100, 140, 1, 0, 0, 0x4000000, 2},
        {"effect under the rule, turning", false, 100, 140, 1, 0, 1, 0x4000000, 3},
    };
    for (const Case& c : cases) {
        reset();
        static ObjWork shot;
        shot = ObjWork{};
        shot.kind = 4;
        ObjWork* a = c.player_attacker ? static_cast<ObjWork*>(&p1()) : &shot;
        a->x = int32_t(c.ax) << 16;
        a->facing = c.af;
        p2().x = int32_t(c.dx) << 16;
        p2().facing = c.df;
        p2().facing_wanted = c.wanted;
        p2().rules_a = c.rules;
        EXPECT_EQ(hit_side(a, &p2()), c.side) << c.name;
    }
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

    // A chip of exactly the vitality left does not knock out: the guard holds (at vitality 4
    // the blow is 20 x 26 / 32 = 16, its chip 4).
    reset();
    arm1P(AttackSpec{.guard = 0x10});
    p1().rules_a |= 0x8000;
    p1().hit.atk_chip_div = 4;
    p2().lever_side = 2;
    p2().vitality = 4;
    runCheck();
    EXPECT_EQ(p2().hit_from, -1);
    EXPECT_EQ(p2().R_No[2], 5);
    EXPECT_EQ(p2().damage, 4);
    EXPECT_EQ(p1().hit_result.hit_result_code, 16);
}

// ---- After contact
// -----------------------------------------------------------------------------------

// The hit point: the middle of the two boxes' overlap, or with a hit-point row n the attacker's
// position plus row n's offsets, the x offset taken backwards when the attacker faces -x; the
// hit mark's priority is the attacker's less 8.
TEST_F(HitCheck, HitPointFromTheOverlapOrTheAttackersRow) {
    struct Case {
        const char* name;
        int16_t x, y;    // 1P's place
        uint8_t facing;  // 1P's facing
        uint8_t row;     // hit-point row, 0 the overlap
        int16_t hit_x, hit_y;
    };
    // 2P stands at 140 with its body 124..156, 0..90; 1P's box reaches 10..40 ahead at 60..80
    // above its feet.
    const Case cases[] = {
        {"overlap facing +x", 100, 0, 1, 0, 132, 70},   // 124..140, 60..80
        {"overlap facing -x", 180, 10, 0, 0, 148, 80},  // 140..156, 70..90
        {"row facing +x", 100, 0, 1, 3, 125, 45},       // 100 + 25, 0 + 45
        {"row facing -x", 180, 10, 0, 3, 155, 55},      // 180 - 25, 10 + 45
    };
    gs().hit_point_table[3][0] = 25;
    gs().hit_point_table[3][1] = 45;
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{});
        p1().attack.attack_data[2] = c.row;
        p1().x = int32_t(c.x) << 16;
        p1().y = int32_t(c.y) << 16;
        p1().facing = c.facing;
        p1().prio = 40;
        runCheck();
        ASSERT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p1().hit_result.hit_x, c.hit_x) << c.name;
        EXPECT_EQ(p1().hit_result.hit_y, c.hit_y) << c.name;
        EXPECT_EQ(p1().hit_result.hit_prio, 32) << c.name;
    }
    gs().hit_point_table[3][0] = gs().hit_point_table[3][1] = 0;
}

// The contact byte of the attacker's frame (mode in the top two bits, count n in the low six):
// mode 0 with n jumps to entry n - 2, keeping the position left in the second save slot and
// clearing the frame's jump; mode 1 also ends the frame at the next tick; both clear the byte;
// mode 3 leaves everything.
TEST_F(HitCheck, ContactByteJumpsAndEndsTheAttackersFrame) {
    struct Case {
        const char* name;
        uint8_t byte;
        int16_t pos;      // script position after, in words
        bool saved;       // the position left is saved
        uint8_t wait;     // frame countdown after
        uint8_t jump;     // the frame's jump byte after
        uint8_t byte_after;
    };
    // Entries of 6 words, the script at entry 5 (word 30) with 7 frames to go and a jump of 3.
    const Case cases[] = {
        {"mode 0, n 5", 0x05, 18, true, 7, 0, 0},
        {"mode 0 without n", 0x00, 30, false, 7, 3, 0},
        {"mode 1 without n", 0x40, 30, false, 1, 3, 0},
        {"mode 1, n 4", 0x44, 12, true, 1, 0, 0},
        {"mode 3", 0xc5, 30, false, 7, 3, 0xc5},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{});
        p1().anim_entry = 6;
        p1().anim_pos = 30;
        p1().anim_row = 4;
        p1().anim_col = 9;
        p1().anim_book.anim_slot[1].pos = {};
        p1().frame.anim_wait_b = 7;
        p1().frame.frame_jump = 3;
        p1().frame.frame_flags_lo = c.byte;
        runCheck();
        ASSERT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p1().anim_pos, c.pos) << c.name;
        const AnimPos saved = p1().anim_book.anim_slot[1].pos;
        EXPECT_EQ(saved.row, c.saved ? 4 : 0) << c.name;
        EXPECT_EQ(saved.col, c.saved ? 9 : 0) << c.name;
        EXPECT_EQ(saved.frame, c.saved ? 5 : 0) << c.name;
        EXPECT_EQ(p1().frame.anim_wait_b, c.wait) << c.name;
        EXPECT_EQ(p1().frame.frame_jump, c.jump) << c.name;
        EXPECT_EQ(p1().frame.frame_flags_lo, c.byte_after) << c.name;
    }
}

// The cancel bits and the chain word a contact gives the attacker, by its move type, attack
// number (the normal-attack table: 0, 2, 4 give 1, 3 gives 2, 1 gives 1 only at step 1), its
// category and its rule bits.
TEST_F(HitCheck, ContactGivesTheCancelBitsAndTheChainWord) {
    struct Case {
        const char* name;
        uint8_t type;
        int16_t category, attack, step;
        int16_t chr;
        uint32_t rules_b;
        uint8_t bits_before;
        uint16_t chain_before;
        uint8_t bits;
        uint16_t chain;
        bool falling_low = false;
    };
    constexpr uint16_t kOld = 0x1234;  // a chain word the contact must keep
    const Case cases[] = {
        // Table value 1 in an attack: cancel bits 0x60, 1 and 2, the chain by type & 7 and 8.
        {"type 0", 0, 4, 0, 0, 0, 0, 0, kOld, 0x6b, 1888},
        {"type 3", 3, 4, 2, 0, 0, 0, 0, kOld, 0x6b, 1088},
        {"type 4", 4, 4, 4, 0, 0, 0, 0, kOld, 0x6b, 1024},
        {"character 4 type 2", 2, 4, 0, 0, 4, 0, 0, kOld, 0x6b, 1856},
        {"character 4 type 5", 5, 4, 0, 0, 4, 0, 0, kOld, 0x6b, 96},
        {"attack 1 at step 1", 0, 4, 1, 1, 0, 0, 0, kOld, 0x6b, 1888},
        {"attack 1 at step 0", 0, 4, 1, 0, 0, 0, 0, kOld, 0x00, kOld},
        {"no cancel bit 1", 0, 4, 0, 0, 0, 0x1000000, 0, kOld, 0x6a, 1888},
        {"no cancel bit 2", 0, 4, 0, 0, 0, 0x2000000, 0, kOld, 0x69, 1888},
        {"no chain", 0, 4, 0, 0, 0, 0x100000, 0, kOld, 0x63, kOld},
        {"no 0x60 for normals", 0, 4, 0, 0, 0, 0x4, 0, kOld, 0x0b, 1888},
        // Table value 2: the second chain table (character 7 its own) and cancel bit 8.
        {"attack 3 type 2", 2, 4, 3, 0, 0, 0, 0, kOld, 0x68, 1088},
        {"attack 3 type 1", 1, 4, 3, 0, 0, 0, 0, kOld, 0x68, 1632},
        {"character 7 attack 3 type 4", 4, 4, 3, 0, 7, 0, 0, kOld, 0x68, 1296},
        {"attack 3 without the chain rule", 2, 4, 3, 0, 0, 0x200000, 0, kOld, 0x60, kOld},
        {"attack 3 falling low", 2, 4, 3, 0, 0, 0, 0, kOld, 0x60, kOld, true},
        // Outside the attack category only the 0x60 of step 2.
        {"not attacking", 0, 0, 0, 0, 0, 0, 0, kOld, 0x60, kOld},
        // Specials and supers.
        {"special", 8, 4, 0, 0, 0, 0, 0, kOld, 0x60, kOld},
        {"special without 0x60", 8, 4, 0, 0, 0, 0x2, 0, kOld, 0x00, kOld},
        {"priority type", 0x20, 4, 0, 0, 0, 0, 0, kOld, 0x40, kOld},
        {"priority type without 0x40", 0x20, 4, 0, 0, 0, 0x8, 0, kOld, 0x00, kOld},
        // Rule flag 1 with a chain permission: a light button keeps the chain masked with 0xf99f,
        // types with bits 6 or no light button lose it.
        {"chain kept masked", 0, 0, 5, 0, 0, 0x1, 0x08, 0x0770, 0x08, 0x0110},
        {"type 2 loses the chain", 2, 0, 5, 0, 0, 0x1, 0x08, 0x0770, 0x00, 0},
        {"no light button loses it", 0, 0, 5, 0, 0, 0x1, 0x08, 0x0660, 0x00, 0},
        {"no permission, nothing lost", 0, 0, 5, 0, 0, 0x1, 0x00, 0x0660, 0x00, 0x0660},
        {"without the flag nothing lost", 0, 0, 5, 0, 0, 0x0, 0x08, 0x0770, 0x08, 0x0770},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{});
        p1().anim_hdr_b = c.type;
        p1().R_No[1] = c.category;
        p1().R_No[2] = c.attack;
        p1().R_No[3] = c.step;
        p1().char_id = c.chr;
        p1().rules_b = c.rules_b;
        p1().frame.cancel_bits = c.bits_before;
        p1().box_flags = c.chain_before;
        if (c.falling_low) {
            p1().y = 8 << 16;
            p1().vy = -(1 << 16);
        }
        runCheck();
        ASSERT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p1().frame.cancel_bits, c.bits) << c.name;
        EXPECT_EQ(p1().box_flags, c.chain) << c.name;
    }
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

// Two players hitting each other both freeze for the longer of their pending stops, with the
// larger shake; with no pending stop on either side each keeps the stop of its own blow.
TEST_F(HitCheck, TradeHoldsBothForTheLongerStop) {
    struct Case {
        const char* name;
        int8_t stop1, stop2;  // the stop each blow gives the other
        int16_t hitstop, shake;
    };
    const Case cases[] = {
        {"2P's blow longer", 10, 14, 14, 14},
        {"1P's blow longer", 14, 10, 14, 14},
        {"a negative stop by its size", -12, 6, 12, 12},
        {"no stops: the own blows' 8", 0, 0, 8, 0},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.self_stop = 8, .stop = c.stop1});
        setAttack(p2(), AttackSpec{.self_stop = 8, .stop = c.stop2});
        p2().atk_armed = 1;
        p2().hit.atk_targets = kKindPlayer;
        setBox(mBoxes[1].attack[0], 10, 30, 60, 20);
        runCheck();
        ASSERT_EQ(gs().trade_hit, 1) << c.name;
        for (PlayerWork* p : {&p1(), &p2()}) {
            EXPECT_EQ(p->hitstop, c.hitstop) << c.name;
            EXPECT_EQ(p->shake_count, c.shake) << c.name;
            EXPECT_EQ(p->hitstop_next, 0) << c.name;
            EXPECT_EQ(p->shake_next, 0) << c.name;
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

// A player's blow on a hittable body: bodies 0x7a and 0x7b take the blow's damage and give the
// result 2 on the ground, 1 in the air; other bodies take 256, give 32 or 16, and halve the
// striker's stop, which they share, and re-arm it.
TEST_F(HitCheck, BlowOnAHittableBodyByItsNumberAndHeight) {
    struct Case {
        const char* name;
        int16_t number;
        int16_t y;
        int16_t result, damage;
        int16_t stop;      // the striker's
        uint8_t armed;     // the striker's
        int16_t body_stop;
    };
    const Case cases[] = {
        {"body 0x7a on the ground", 0x7a, 0, 2, 20, 8, 0, 10},
        {"body 0x7b in the air", 0x7b, 40, 1, 20, 8, 0, 10},
        {"other body on the ground", 0x50, 0, 32, 256, 4, 1, 4},
        {"other body in the air", 0x50, 40, 16, 256, 4, 1, 4},
    };
    for (const Case& c : cases) {
        reset();
        static ObjWork body;
        static TestBoxes body_boxes;
        body = ObjWork{};
        std::memset(&body_boxes, 0, sizeof body_boxes);
        body.kind = 2;
        body.number = c.number;
        body.side = 1;
        body.x = 120 << 16;
        body.y = int32_t(c.y) << 16;
        useBoxes(body, body_boxes);
        setBox(body_boxes.hurt[0], -10, 20, 0, 100);
        arm1P(AttackSpec{.self_stop = 8, .stop = 10});
        p1().hit.atk_targets = kKindPlayer | 2;
        p2().x = 240 << 16;  // out of reach
        hit_list_add(&p1());
        hit_list_add(&p2());
        hit_list_add(&body);
        hit_check_run();
        EXPECT_EQ(body.R_No[1], 1) << c.name;
        EXPECT_EQ(p1().hit_result.hit_result_code & 0xff, c.result) << c.name;
        EXPECT_EQ(body.hit.damage, c.damage) << c.name;
        EXPECT_EQ(p1().hitstop, c.stop) << c.name;
        EXPECT_EQ(p1().atk_armed, c.armed) << c.name;
        EXPECT_EQ(body.hit.hitstop_next, c.body_stop) << c.name;
        EXPECT_EQ(body.target3, &p1()) << c.name;
    }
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

// A victim in a hit reaction past its first frame can be thrown only in reaction 25 by a throw
// without priority bits; with them only in the throwable reactions or at an event 10. A
// parryable throw takes any victim.
TEST_F(HitCheck, ThrowsOnAVictimInAHitReaction) {
    struct Case {
        const char* name;
        uint8_t flags, guard;
        int16_t reaction, step;
        uint8_t event;
        bool thrown;
    };
    const Case cases[] = {
        {"reaction 25", 0, 0, 25, 1, 0, true},
        {"reaction 26 without priority", 0, 0, 26, 1, 0, false},
        {"reaction 26 on its first frame", 0, 0, 26, 0, 0, true},
        {"reaction 26 with priority", 0x20, 0, 26, 1, 0, true},
        {"reaction 31 with priority", 0x40, 0, 31, 1, 0, true},
        {"reaction 16 with priority", 0x20, 0, 16, 1, 0, true},
        {"reaction 24 with priority", 0x20, 0, 24, 1, 0, false},
        {"reaction 24 at event 10", 0x20, 0, 24, 1, 10, true},
        {"event 10 without priority", 0, 0, 24, 1, 10, false},
        {"parryable throw", 0, 0x18, 24, 1, 0, true},
    };
    for (const Case& c : cases) {
        reset();
        setAttack(p1(), AttackSpec{.flags = c.flags, .guard = c.guard});
        p1().box[kBoxRowWord[kBoxAttack]] = 0;
        p1().atk_armed = 1;
        setBox(mBoxes[0].throw_box, 0, 40, 0, 80);
        setBox(mBoxes[1].throwable, -10, 20, 0, 80);
        p2().R_No[1] = 1;
        p2().R_No[2] = c.reaction;
        p2().R_No[3] = c.step;
        p2().frame.anim_event = c.event;
        runCheck();
        EXPECT_EQ(p2().R_No[1] == 3, c.thrown) << c.name;
        EXPECT_EQ(p1().atk_armed, c.thrown ? 0 : 1) << c.name;
    }
    p2().frame.anim_event = 0;
}

// Both players throwing each other on one frame: a throw with more priority bits wins, equal
// priority is settled by the frame parity (odd: 1P, the first victim in the list, is thrown).
TEST_F(HitCheck, MutualThrowsByPriorityThenTheFrameParity) {
    struct Case {
        const char* name;
        uint8_t flags1, flags2;
        uint32_t parity;
        int32_t thrown;  // side thrown
        bool locked;     // both lock bytes set
    };
    const Case cases[] = {
        {"1P 0x40", 0x40, 0, 1, 1, false},
        {"2P 0x40", 0, 0x40, 0, 0, false},
        {"both 0x40, odd", 0x40, 0x40, 1, 0, false},
        {"both 0x40, even", 0x40, 0x40, 0, 1, false},
        {"2P 0x20", 0, 0x20, 0, 0, false},
        {"1P 0x20", 0x20, 0, 1, 1, false},
        {"0x40 over 0x20", 0x40, 0x20, 1, 1, false},
        {"both 0x20, odd", 0x20, 0x20, 1, 0, false},
        {"both 0x20, even", 0x20, 0x20, 0, 1, false},
        {"neither, odd", 0, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        reset();
        for (uint32_t s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            setAttack(p, AttackSpec{.flags = s ? c.flags2 : c.flags1});
            p.box[kBoxRowWord[kBoxAttack]] = 0;
            p.atk_armed = 1;
            setBox(mBoxes[s].throw_box, 0, 40, 0, 80);
            setBox(mBoxes[s].throwable, -10, 20, 0, 80);
            p.anim_book.anim_slot[10].pos = {2, 5, 7};
            p.anim_book.anim_slot[11].pos = {2, 6, 8};
        }
        gs().frame_counter = (gs().frame_counter & ~1u) | c.parity;
        runCheck();
        PlayerWork& thrown = gs().player_work[c.thrown];
        PlayerWork& thrower = gs().player_work[c.thrown ^ 1];
        EXPECT_EQ(thrown.R_No[1], 3) << c.name;
        EXPECT_EQ(thrower.R_No[1], 2) << c.name;
        EXPECT_EQ(p1().special_lock_on, c.locked ? 1 : 0) << c.name;
        EXPECT_EQ(p2().special_lock_on, c.locked ? 1 : 0) << c.name;
    }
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
        {0, 44, 105},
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
        {2, 98, 66},
        {2, 40, 66},
        {2, 99, 90},
        {2, 108, 65},
        {3, 33, 41},
        {3, 43, 43},
        {3, 68, 43},
        {3, 95, 100},
        {3, 96, 91},
        {3, 97, 39},
        {3, 98, 40},
        {3, 69, 44},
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
    // On the floor, move classes 14-30 count as airborne.
    const int16_t on_floor[][3] = {{13, 32, 1}, {14, 88, 2}, {30, 88, 2}, {31, 32, 1}};
    for (const auto& c : on_floor) {
        reset();
        arm1P(AttackSpec{});
        p2().anim_hdr_a = uint8_t(c[0]);
        runCheck();
        EXPECT_EQ(p2().R_No[2], c[1]) << "move class " << c[0];
        EXPECT_EQ(p1().hit_result.hit_result_code, c[2]) << "move class " << c[0];
    }
}

// The remap kind of the blow picks the character's reaction table: kind 1 table A, or table B
// for character 0 facing +x (which then turns the kind into 3); kind 3 the other way round;
// kind 2 table C; an empty entry or any other kind keeps the reaction.
TEST_F(HitCheck, RemapKindPicksTheCharactersReactionTable) {
    struct Case {
        const char* name;
        int16_t kind;
        int16_t chr;
        uint8_t facing;  // 1P's facing (1P at 180 when it faces -x)
        int16_t r2;
        int16_t kind_after;
    };
    const Case cases[] = {
        {"kind 1", 1, 1, 1, 45, 1},
        {"kind 1, character 0 facing -x", 1, 0, 0, 45, 1},
        {"kind 1, character 0 facing +x", 1, 0, 1, 46, 3},
        {"kind 3", 3, 1, 1, 46, 3},
        {"kind 3, character 0 facing +x", 3, 0, 1, 45, 1},
        {"kind 2", 2, 0, 1, 47, 2},
        {"no kind", 0, 0, 1, 50, 0},
        {"kind 4", 4, 1, 1, 50, 4},
    };
    uint8_t saved[3][84];
    std::memcpy(saved, gs().reaction_kind_table, sizeof saved);
    std::memset(gs().reaction_kind_table, 0, sizeof gs().reaction_kind_table);
    gs().reaction_kind_table[0][50] = 45;
    gs().reaction_kind_table[1][50] = 46;
    gs().reaction_kind_table[2][50] = 47;
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.reaction = 50});
        p1().hit.atk_parts = c.kind;
        p1().char_id = c.chr;
        p1().facing = c.facing;
        if (!c.facing) p1().x = 180 << 16;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
        EXPECT_EQ(p1().hit.atk_parts, c.kind_after) << c.name;
        EXPECT_EQ(p2().hit_parts, c.kind_after) << c.name;
    }
    // An empty entry keeps the reaction.
    reset();
    gs().reaction_kind_table[2][50] = 0;
    arm1P(AttackSpec{.reaction = 50});
    p1().hit.atk_parts = 2;
    runCheck();
    EXPECT_EQ(p2().R_No[2], 50);
    std::memcpy(gs().reaction_kind_table, saved, sizeof saved);
}

// Reactions 89 and 90 against a jumping defender (jump kind 1) become 99 when the blow comes
// from directions 10-14 and the defender's x motion has the sign the rule gives: positive when
// the attacker is in front of it by obj_in_front_of (attacker, defender), negative otherwise.
// Here 1P stands on 2P's left, so obj_in_front_of (1P, 2P) is 0 and a negative motion counts.
TEST_F(HitCheck, JumpingDefenderTakesTheFlyingReactionByItsMotion) {
    struct Case {
        const char* name;
        uint8_t reaction;
        uint8_t dir;
        int16_t jump_kind;
        int16_t x_moved;  // 2P's x motion
        int16_t r2;
    };
    const Case cases[] = {
        {"89 from direction 14", 89, 14, 1, -5, 99},
        {"90 from direction 10", 90, 10, 1, -5, 99},
        {"direction 15", 89, 15, 1, -5, 89},
        {"direction 9", 89, 9, 1, -5, 89},
        {"motion of the other sign", 89, 12, 1, 5, 89},
        {"no motion", 89, 12, 1, 0, 89},
        {"other jump kind", 89, 12, 2, -5, 89},
        {"other reaction", 92, 12, 1, -5, 92},
    };
    for (const Case& c : cases) {
        reset();
        arm1P(AttackSpec{.reaction = c.reaction});
        p1().attack.attack_data[6] = c.dir;
        p2().jump_kind = c.jump_kind;
        p2().x_moved = c.x_moved;
        runCheck();
        EXPECT_EQ(p2().R_No[1], 1) << c.name;
        EXPECT_EQ(p2().R_No[2], c.r2) << c.name;
    }
    // With 1P on 2P's right the positive motion counts.
    reset();
    arm1P(AttackSpec{.reaction = 89});
    p1().attack.attack_data[6] = 12;
    p1().x = 180 << 16;
    p1().facing = 0;
    p2().jump_kind = 1;
    p2().x_moved = 5;
    runCheck();
    EXPECT_EQ(p2().R_No[2], 99);
}

// A dizzy defender already in a hit reaction is hit directly, lever back or not.
TEST_F(HitCheck, DizzyDefenderInAHitReactionIsHitDirectly) {
    arm1P(AttackSpec{.guard = 0x18});
    p2().R_No[1] = 1;
    p2().R_No[2] = 25;
    p2().R_No[3] = 1;
    p2().lever_side = 2;
    gs().stun_work[1].dizzy = 1;
    runCheck();
    EXPECT_EQ(p2().R_No[1], 1);
    EXPECT_EQ(p2().R_No[2], 32);
    EXPECT_EQ(p2().R_No[3], 0);
    EXPECT_EQ(p1().hit_result.hit_result_code & 0xff, 1);
    EXPECT_EQ(p2().damage, 20);
}

}  // namespace
