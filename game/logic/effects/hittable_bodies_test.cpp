// Hittable bodies over the fighter rig: one thrown object per side, its arc, breaking into pieces
// by the strength of the blow, being struck through the hit check, and the ball's bounces and
// its turn when another ball strikes it.
#include "game/logic/effects/hittable_bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
        // Every column carries the same frame, so whichever of the 126 a body selects, it shows
        // the same box set and a test does not depend on the choice.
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

// The copy goes through memcpy because p need not be aligned for a 32-bit read; the bytes are
// taken in the host's own order.
uint32_t rd32le(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Fixture that points two slots of character record 11 at tables built here, slot 0 at the scripts
// and slot 19 at the hurt boxes, so that bodies run on known data. The record is global state:
// whatever a test replaces in it must be put back by TearDown.
class Bodies : public LinkedFighterRig {
protected:
    void SetUp() override {
        LinkedFighterRig::SetUp();
        ASSERT_TRUE(runToFight());
        effect_kinds_install();
        // The copy has to come before slots 0 and 19 are overwritten below, otherwise TearDown
        // would restore the test's own pointers.
        std::memcpy(mSaved, gs().char_data_records[11], sizeof mSaved);
        mAnim = bodyAnims();
        anim_region_add(mAnim.data(), mAnim.size());
        // The word at byte 4 of the built file is used as an offset from the file's start, and the
        // slot takes the address it leads to. The record then points into mAnim's storage.
        gs().char_data_records[11][0] = mAnim.data() + rd32le(mAnim.data() + 4);
        std::memset(mHurt, 0, sizeof mHurt);
        mHurt[0][0] = -8;
        mHurt[0][1] = 16;
        mHurt[0][2] = -8;
        mHurt[0][3] = 16;
        anim_region_add(mHurt, sizeof mHurt);  // box tables are read only inside known data
        gs().char_data_records[11][19] = reinterpret_cast<const uint8_t*>(mHurt);
        // The spawn refuses a player whose character differs from the one noted for its side, so
        // both sides are brought into line with the rig's players first.
        gs().side_char[0] = uint8_t(gs().player_work[0].char_id);
        gs().side_char[1] = uint8_t(gs().player_work[1].char_id);
        // Entries left by the run up to the fight would otherwise be counted along with the bodies
        // that add themselves later.
        hit_list_clear();
    }
    // The pointers go back while mAnim and mHurt still exist, since members are destroyed only
    // after TearDown, so the record never points at freed storage.
    void TearDown() override {
        std::memcpy(gs().char_data_records[11], mSaved, sizeof mSaved);
        LinkedFighterRig::TearDown();
    }

    // Walks the chain of layer 3 through next_no until a negative index. The number has to be
    // compared because objects, balls and pieces share that layer.
    static int32_t count(int16_t number) {
        int32_t n = 0;
        for (int16_t at = gs().effect_layer_head[3]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number) ++n;
        return n;
    }
    // The pieces in the bodies' layer, oldest first.
    static std::vector<EffectWork*> pieceRecords() {
        // The order matters to the caller: the breaking test compares piece i of this list with
        // entry i of the direction and speed rows.
        std::vector<EffectWork*> out;
        for (int16_t at = gs().effect_layer_head[3]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == 0x88) out.push_back(&gs().effect_pool[at]);
        return out;
    }
    // The second argument of effect_find picks the end of the layer: 1 gives the latest record of
    // that number, 0 the earliest. A negative index becomes null here.
    static EffectWork* newest(int16_t number) {
        const int16_t at = effect_find(3, 1, number);
        return at >= 0 ? &gs().effect_pool[at] : nullptr;
    }
    // Runs the bodies' layer frame by frame and empties the hit list after each, since a flying
    // body enters itself in the list on every run. A test that needs the entry calls
    // effect_layer_run directly instead.
    void layer(uint32_t frames = 1) {
        for (uint32_t i = 0; i < frames; ++i) {
            effect_layer_run(3);
            hit_list_clear();
        }
    }

    // The length of this array also sets how many pointers SetUp saves and TearDown restores, so
    // it must cover each slot the tests replace; the highest is 19.
    const uint8_t* mSaved[25];
    // Must not be resized or reassigned after SetUp: the character record holds a pointer into its
    // storage.
    std::vector<uint8_t> mAnim;
    int16_t mHurt[4][4];
};

// A spawn returns 0 when it takes a record and -1 when it refuses. The second request of 1P fails
// while its first object lives, and 2P's succeeds because the limit is kept for each side
// separately.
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
    // The earlier objects were freed first, so the refusal checked here cannot come from one still
    // in flight.
    gs().side_char[0] = uint8_t(p1.char_id + 1);
    EXPECT_EQ(effect_87_spawn(&p1), -1);
}

TEST_F(Bodies, ThrownObjectArcsToItsAimPoint) {
    struct Case {
        int16_t thrower_x;
        int16_t target_x;
        int16_t aim_x;
        int frames;  // 32 + 2 d for d = the distance to the aim in 32s
    };
    // 2P faces -x and throws from 28 in front of itself.
    const Case cases[] = {
        {300, 100, 116, 40},  // 16 short of the target, 156 away: d 4
        {300, 250, 266, 32},
        {300, 290, 256, 32},  // already past the target: 16 in front of itself
        {300, 180, 196, 36},  // 76 away: d 2
    };
    for (const Case& c : cases) {
        // Without this the object of the previous case would still occupy 2P's side and the next
        // spawn would be refused.
        effect_free_all();
        PlayerWork& p2 = gs().player_work[1];
        PlayerWork& p1 = gs().player_work[0];
        p2.disp_x = c.thrower_x;
        // With the thrower at height 0 each object starts 124 above the floor, so the flight times
        // differ by distance alone.
        p2.disp_y = 0;
        p2.facing = 0;
        p1.disp_x = c.target_x;
        ASSERT_EQ(effect_87_spawn(&p2), 0);
        EffectWork* e = newest(0x87);
        ASSERT_NE(e, nullptr);
        // The target has to be in place before the first run, because that run computes the arc.
        e->target = &p1;
        layer();  // aimed, and one step on
        const int32_t x1 = e->x >> 16;
        // The arc reaches the floor on its last frame and lies on it from the next one, when
        // the fall takes it below.
        int flown = 0;
        // Both conditions are needed: y can be exactly 0 on the last frame of the arc while the
        // object still moves, and vx becomes 0 only at the landing. The limit of 90 keeps a body
        // that never lands from hanging the test.
        for (; flown < 90 && !(e->y == 0 && e->vx == 0); ++flown) layer();
        EXPECT_EQ(e->y, 0) << c.target_x;
        // The extra frame is the one in which the fall goes below the floor and is caught, so a
        // 32-frame arc is counted as 33.
        EXPECT_EQ(flown, c.frames + 1) << c.target_x;
        // The flight covers the distance from the spawn point to the aim point.
        EXPECT_NEAR((e->x >> 16) - x1, c.aim_x - (c.thrower_x - 28), 2) << c.target_x;
    }
}

// Breaks a fresh object with each move byte and checks that a stronger blow gives more and faster
// pieces, from 3 pieces at 14/16 of the drawn speed up to 6 at 20/16.
TEST_F(Bodies, BrokenObjectSpawnsPiecesByTheBlowsStrength) {
    struct Case {
        uint8_t move_byte;
        int32_t pieces;
        int32_t scale;  // the strength row's speed scale, in 16ths
    };
    const Case cases[] = {{0, 3, 14}, {1, 3, 14}, {2, 4, 16}, {4, 5, 18},
                          {6, 6, 20}, {8, 6, 20}, {0x40, 6, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "move byte " << int(c.move_byte));
        effect_free_all();
        ASSERT_EQ(effect_87_spawn(&gs().player_work[0]), 0);
        EffectWork* e = newest(0x87);
        layer();
        // Kept before the blow, because breaking turns the object round and the check below needs
        // the old value.
        const uint8_t facing = e->facing;
        e->R_No[1] = 1;  // as the hit check leaves it
        e->hit.hit_move_byte = c.move_byte;
        // One of 16 directions; the pieces use 64, so 5 becomes 20 before the offset is added. The
        // mask wraps the sum: an offset of -24 would give -4, which is stored as 60.
        e->hit.hit_dir16 = 5;
        layer();
        EXPECT_EQ(count(0x88), c.pieces);
        EXPECT_EQ(e->disp_mode, 2);
        EXPECT_EQ(e->sub_kind, 0);
        EXPECT_EQ(e->R_No[1], 2);
        EXPECT_EQ(e->facing, facing ^ 1);
        EXPECT_EQ(e->hitstop, 2);
        EXPECT_EQ(e->shadow_on, 0);
        // Piece i flies along the blow's direction (x 4) turned by its offset of one drawn row,
        // at its speed and slowing of another drawn row, both scaled by the strength.
        const std::vector<EffectWork*> pieces = pieceRecords();
        ASSERT_EQ(int32_t(pieces.size()), c.pieces);
        // The rows are drawn at random, so the test accepts any of the four, provided one row fits
        // every piece. Directions and speeds come from separate draws and are matched separately.
        bool dirs_match = false, speeds_match = false;
        for (int r = 0; r < 4; ++r) {
            bool dirs = true, speeds = true;
            for (int32_t i = 0; i < c.pieces; ++i) {
                dirs &= pieces[i]->work2[0] == ((5 * 4 + piece_dirs[r][i]) & 63);
                // The product is formed before the division, so the truncation happens once at the
                // end: a table speed of 256 at scale 14 gives 3584 / 16 = 224.
                speeds &= pieces[i]->work2[1] == piece_speeds[r][i] * c.scale / 16 &&
                          pieces[i]->work2[2] == piece_decels[r][i] * c.scale / 16;
            }
            dirs_match |= dirs;
            speeds_match |= speeds;
        }
        EXPECT_TRUE(dirs_match);
        EXPECT_TRUE(speeds_match);
    }
    // This is the object broken in the last case. After 15 more frames it must still be alive in
    // phase 1, and its number is compared as well because a freed pool record could have been
    // taken by another effect. Four frames later it has to be gone.
    EffectWork* e = newest(0x87);
    layer(15);
    EXPECT_EQ(e->number, 0x87);
    EXPECT_EQ(e->R_No[0], 1);
    layer(4);
    EXPECT_EQ(count(0x87), 0);
}

// The move takes y from 0.25 to -0.25, which is below the floor, so in that same frame y is set to
// 0 and both speeds and accelerations are cleared.
TEST_F(Bodies, ThrownObjectLandsTheFrameItDropsBelowTheFloor) {
    ASSERT_EQ(effect_87_spawn(&gs().player_work[0]), 0);
    EffectWork* e = newest(0x87);
    layer();  // set up and aimed
    // A body in hitstop is not stepped, so a leftover count would keep this frame from moving it.
    e->hitstop = 0;
    e->y = 1 << 14;       // a quarter pixel above the floor
    e->vy = -(1 << 15);   // falling half a pixel a frame
    e->ay = 0;
    e->vx = 2 << 16;
    // Given a value so that the zero expected after the landing proves it was cleared.
    e->ax = 1 << 12;
    layer();
    EXPECT_EQ(e->y, 0);
    EXPECT_EQ(e->vx, 0);
    EXPECT_EQ(e->vy, 0);
    EXPECT_EQ(e->ax, 0);
    EXPECT_EQ(e->ay, 0);
    const int32_t x = e->x;
    layer(3);
    EXPECT_EQ(e->x, x) << "it lies where it landed";
    EXPECT_EQ(e->y, 0);
}

// Each case sets exactly one condition on a body in flight and runs one frame. A body that ends is
// in phase 2 and no longer displayed at once, and its record is gone within two more frames; one
// that carries on stays in phase 1.
TEST_F(Bodies, EndRequestsHoldsAndTheEndFrameOfTheBodies) {
    enum What { kEndRequest, kFightFxEnd, kPlayerHeld, kEndFrame };
    struct Case {
        const char* name;
        int16_t number;
        What what;
        bool ends;
    };
    const Case cases[] = {
        {"thrown object, end request", 0x87, kEndRequest, true},
        {"ball, end request", 0x89, kEndRequest, true},
        {"thrown object, fight effects end", 0x87, kFightFxEnd, true},
        {"ball, fight effects end", 0x89, kFightFxEnd, true},
        {"thrown object, a player held", 0x87, kPlayerHeld, false},
        {"ball, a player held", 0x89, kPlayerHeld, false},
        {"thrown object, end frame", 0x87, kEndFrame, true},
        {"ball, end frame", 0x89, kEndFrame, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        PlayerWork& p1 = gs().player_work[0];
        ASSERT_EQ(c.number == 0x87 ? effect_87_spawn(&p1) : effect_89_spawn(&p1), 0);
        EffectWork* e = newest(c.number);
        layer();
        // A speed of one pixel a frame makes the held case meaningful: a body that was stepped by
        // mistake would show a changed position.
        e->vx = 1 << 16;
        e->vy = 1 << 16;
        e->ax = e->ay = 0;
        e->hitstop = 0;
        const int32_t x = e->x, y = e->y;
        switch (c.what) {
            case kEndRequest: e->end_req = 1; break;
            case kFightFxEnd: gs().round_fx_end = 1; break;
            case kPlayerHeld: gs().player_work[1].hold = 1; break;
            case kEndFrame:
                e->hitstop = 3;  // not stepped: the frame's end byte stays as it is
                e->frame.anim_event = 255;
                break;
        }
        layer();
        // These two are game-wide, so they are cleared before the next case; a fight effects end
        // left set would end that body too.
        gs().round_fx_end = 0;
        gs().player_work[1].hold = 0;
        EXPECT_EQ(e->R_No[0], c.ends ? 2 : 1);
        EXPECT_EQ(e->disp_mode, c.ends ? 0 : 1);
        if (c.what == kPlayerHeld) {
            EXPECT_EQ(e->x, x) << "held: only drawn";
            EXPECT_EQ(e->y, y);
        }
        if (c.ends) {
            layer(2);
            EXPECT_EQ(count(c.number), 0);
        }
    }
}

// Follows one piece from launch to removal, each phase change checked on the frame before it and
// on the frame itself, so that an error of one frame in either count shows.
TEST_F(Bodies, PieceFliesTwiceItsSpeedFirstThenSlowsStopsBlinksAndEnds) {
    ASSERT_EQ(effect_87_spawn(&gs().player_work[0]), 0);
    layer();
    EffectWork* body = newest(0x87);
    ASSERT_EQ(effect_88_spawn(body, 8, 256, -64, 16), 0);  // 1.0 a frame, slowing by 0.25
    EffectWork* e = newest(0x88);
    ASSERT_NE(e, nullptr);
    // The length of the step is measured because the direction splits the speed between x and y;
    // comparing two steps as a ratio then needs no knowledge of the unit.
    const auto moved = [e](int32_t x, int32_t y) { return std::hypot(double(e->x - x), double(e->y - y)); };
    int32_t x = e->x, y = e->y;
    layer();  // the first frame: twice the speed
    const double first = moved(x, y);
    x = e->x;
    y = e->y;
    layer();  // then 0.75
    const double second = moved(x, y);
    // The next line divides by this distance.
    ASSERT_GT(second, 0.0);
    EXPECT_NEAR(first / second, 2.0 / 0.75, 0.05);
    layer(2);  // 0.5, 0.25
    layer();   // speed 0: not below it yet
    EXPECT_EQ(e->R_No[1], 0);
    layer();  // below 0: stopped for 24 frames
    EXPECT_EQ(e->R_No[1], 1);
    EXPECT_EQ(e->work2[1], 0);
    // 23 frames leave the piece stopped and the 24th starts the blinking; in the same way 11
    // frames of blinking leave it alive and the 12th ends it.
    layer(23);
    EXPECT_EQ(e->R_No[1], 1);
    EXPECT_EQ(e->disp_mode, 1);
    layer();  // then blinking for 12
    EXPECT_EQ(e->R_No[1], 2);
    EXPECT_EQ(e->disp_mode, 2);
    layer(11);
    EXPECT_EQ(e->R_No[0], 1);
    layer();
    EXPECT_EQ(e->R_No[0], 2);
    EXPECT_EQ(e->disp_mode, 0);
    layer(2);
    EXPECT_EQ(count(0x88), 0);
}

// Two answers that leave the object whole, as R_No[1] stays 0 after the first. The result code is
// cleared once answered, otherwise the same answer would repeat on the next frame.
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
    // An upward speed beforehand means that the -1.0 found afterwards can only come from the
    // bounce.
    e->vy = 3 << 16;
    e->hit_result.hit_result_code = 64;  // parried: bounced off
    layer();
    EXPECT_EQ(e->facing, facing ^ 1);
    EXPECT_EQ(e->vx, 6 << 16);
    EXPECT_EQ(e->vy, -(1 << 16));
    EXPECT_EQ(e->hitstop, 4);
    EXPECT_EQ(e->struck_once, 1);
    // The three pieces of the first answer are still flying, so the parry has added four.
    EXPECT_EQ(count(0x88), 7);
}

// Unlike the tests that write R_No[1] themselves, this one lets the hit check find the blow, and
// then runs the body to see it act on what the check left behind.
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
    // Cleared on each run because the array is static and keeps its contents if the test is
    // repeated in one process.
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
    // The attack must name bodies among its targets for the check to pair it with the object.
    p1.hit.atk_targets = kKindBody;
    hit_list_add(&p1);
    hit_check_run();
    EXPECT_EQ(e->R_No[1], 1);
    EXPECT_EQ(e->target3, &p1);
    // The attacker's result depends on whether the body is in the air or on the floor, so its
    // height is read here before another frame can move it.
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
    // The middle of the view, so that the ball is not ended for having left it.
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
    // work[1] holds the height of the next floor: 16 below the last one and up to 3 more, here
    // between -11 and -8.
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

TEST_F(Bodies, EachBounceLowersTheFloorBySixteenAndUpToThreeMore) {
    // Standing on its floor is not below it yet.
    {
        ASSERT_EQ(effect_89_spawn(&gs().player_work[0]), 0);
        EffectWork* e = newest(0x89);
        layer();
        e->x = int32_t(bg_scroll_x()) << 16;
        // One step of -1.0 puts the ball at exactly 8. That is not below its floor, so neither the
        // speed nor the floor may change.
        e->y = 9 << 16;
        e->vx = e->ax = e->ay = 0;
        e->vy = -(1 << 16);
        e->hitstop = 0;
        layer();
        EXPECT_EQ(e->y, 8 << 16);
        EXPECT_EQ(e->work[1], 8);
        EXPECT_EQ(e->vy, -(1 << 16));
        EXPECT_EQ(e->hitstop, 0);
    }
    // The loop rewrites the shared random position, so it is kept here and put back at the end.
    const uint16_t random_index = gs().random_index_64;
    std::vector<int16_t> floors;
    // Trying each of the 64 positions of the random stream makes the result independent of luck:
    // each extra drop from 0 to 3 has to appear at some start.
    for (uint16_t start = 0; start < 64; ++start) {
        SCOPED_TRACE(start);
        effect_free_all();
        ASSERT_EQ(effect_89_spawn(&gs().player_work[0]), 0);
        EffectWork* e = newest(0x89);
        layer();
        e->x = int32_t(bg_scroll_x()) << 16;
        e->y = 10 << 16;
        e->vx = 0;
        e->vy = -(3 << 16);
        e->ax = e->ay = 0;
        e->hitstop = 0;
        // Set only after the ball's set-up run, so that a draw made there cannot shift the
        // position the bounce reads.
        gs().random_index_64 = start;
        layer();
        ASSERT_EQ(e->y >> 16, 8);
        EXPECT_GE(e->work[1], 8 - 16 - 3);
        EXPECT_LE(e->work[1], 8 - 16);
        if (std::find(floors.begin(), floors.end(), e->work[1]) == floors.end())
            floors.push_back(e->work[1]);
    }
    EXPECT_EQ(floors.size(), 4u) << "every one of the four extra drops comes up";
    gs().random_index_64 = random_index;
}

// The first ball found from the start of the layer is 1P's and the last is 2P's. A result code
// together with a ball in target2 turns the first one and leaves it whole, whereas R_No[1] = 1
// breaks the second.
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

// A ball of 1P in flight, set up and then placed at the owner's hands without speed.
EffectWork* ballAtTheHands(PlayerWork& owner) {
    // The ASSERT macros need a function returning void, so a refused spawn is reported as null and
    // each caller asserts on it.
    if (effect_89_spawn(&owner) != 0) return nullptr;
    EffectWork* e = &gs().effect_pool[effect_find(3, 1, 0x89)];
    effect_layer_run(3);  // set up
    hit_list_clear();
    // The position is written after the set-up run, which would otherwise place and aim the ball
    // itself.
    e->x = owner.x;
    e->y = owner.y + (118 << 16);
    e->vx = e->vy = e->ax = e->ay = 0;
    e->hitstop = 0;
    return e;
}

TEST_F(Bodies, BallIsCaughtOnlyByItsOwnersHandsInTheCatchingFrame) {
    using Change = void (*)(PlayerWork& owner, EffectWork& ball);
    // The first case meets every condition for a catch and each later one spoils a single
    // condition, so a refusal can be put down to that one alone.
    const struct {
        const char* name;
        Change change;
        bool caught;
    } cases[] = {
        {"catching frame", [](PlayerWork&, EffectWork&) {}, true},
        {"another special move", [](PlayerWork& o, EffectWork&) { o.R_No[2] = 31; }, false},
        {"another category", [](PlayerWork& o, EffectWork&) { o.R_No[1] = 2; }, false},
        {"another frame", [](PlayerWork& o, EffectWork&) { o.frame.anim_event = 41; }, false},
        {"another ball's number", [](PlayerWork& o, EffectWork&) { o.ball_no = 2; }, false},
        {"no shadow this frame", [](PlayerWork&, EffectWork& b) { b.shadow_on = 0; }, false},
        {"out of reach", [](PlayerWork&, EffectWork& b) { b.x += 40 << 16; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        PlayerWork& p1 = gs().player_work[0];
        p1.ball_no = 1;
        p1.ball_caught = 0;
        EffectWork* e = ballAtTheHands(p1);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->work[0], 1);
        p1.R_No[1] = 4;
        p1.R_No[2] = 30;
        p1.frame.anim_event = 40;
        // Applied last, after the owner has been put into the catching frame, so that the case's
        // change is not overwritten.
        c.change(p1, *e);
        layer();
        EXPECT_EQ(p1.ball_caught, c.caught ? 1 : 0);
        EXPECT_EQ(e->R_No[2], c.caught ? 1 : 0);
        EXPECT_EQ(e->sub_kind, c.caught ? 0 : 1);
    }
}

TEST_F(Bodies, CaughtBallIsHiddenUntilTheThrowLetsItGoTowardTheTarget) {
    struct Case {
        uint8_t facing;
        int16_t target_dx;  // the target's display x from the ball's release point
        int16_t aim_dx;     // where the throw aims from there
    };
    // The aim moves 32 toward the ball when the target is more than 32 away.
    const Case cases[] = {{1, 100, 68}, {1, -100, -68}, {1, 32, 32},   {1, -32, -32},
                          {1, 10, 10},  {0, -100, -68}, {0, 33, 1},    {0, -33, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "facing " << int(c.facing) << " target " << c.target_dx);
        effect_free_all();
        PlayerWork& p1 = gs().player_work[0];
        PlayerWork& p2 = gs().player_work[1];
        p1.facing = c.facing;
        p1.x = 200 << 16;
        p1.y = 0;
        p1.ball_throw = 0;
        EffectWork* e = ballAtTheHands(p1);
        ASSERT_NE(e, nullptr);
        e->target = &p2;
        e->R_No[2] = 1;  // caught
        e->sub_kind = 0;
        // The owner has to stay in this category while it holds the ball, as leaving it makes the
        // ball drop.
        p1.R_No[1] = 4;
        layer(3);
        EXPECT_EQ(e->disp_mode, 0) << "in the hands";
        EXPECT_EQ(e->R_No[2], 1);
        const int16_t release_x = int16_t(200 + (c.facing ? 10 : -10));
        p2.disp_x = int16_t(release_x + c.target_dx);
        p1.ball_throw = 1;
        layer();
        EXPECT_EQ(e->R_No[2], 0);
        EXPECT_EQ(e->disp_mode, 1);
        EXPECT_EQ(e->sub_kind, 1);
        // Released at the hands, then one move.
        const int32_t step_x = c.facing ? e->vx : -e->vx;
        // The release frame already includes one move, so taking that step back gives the point of
        // release, 10 pixels ahead of the owner at height 136.
        EXPECT_NEAR((e->x - step_x) >> 16, release_x, 1);
        EXPECT_NEAR((e->y - e->vy) >> 16, 136, 1);
        EXPECT_GT(e->vy, 0) << "thrown upward";
        // Forty frames of flight from the release end at the aim.
        layer(39);
        // The release frame and these 39 make up the forty frames of the flight.
        EXPECT_NEAR(e->x >> 16, release_x + c.aim_dx, 2);
        p1.ball_throw = 0;
    }
}

// The dropped ball starts exactly at the owner's x and 136 above its y, 4 + 136 = 140, without the
// extra move that a throw makes in its release frame. It leaves at 1.5 across and 2.0 up, with
// -26624 / 65536 = -0.40625 added to the rise each frame.
TEST_F(Bodies, BallDroppedWhenItsOwnerLeavesTheMove) {
    PlayerWork& p1 = gs().player_work[0];
    p1.x = 150 << 16;
    p1.y = 4 << 16;
    EffectWork* e = ballAtTheHands(p1);
    ASSERT_NE(e, nullptr);
    e->R_No[2] = 1;
    e->sub_kind = 0;
    p1.R_No[1] = 1;  // struck out of the move
    layer();
    EXPECT_EQ(e->R_No[2], 0);
    EXPECT_EQ(e->disp_mode, 1);
    EXPECT_EQ(e->sub_kind, 1);
    EXPECT_EQ(e->ax, 0);
    EXPECT_EQ(e->vx, 3 << 15);
    EXPECT_EQ(e->vy, 2 << 16);
    EXPECT_EQ(e->ay, -26624);
    EXPECT_EQ(e->x, 150 << 16);
    EXPECT_EQ(e->y, (4 + 136) << 16);
}

TEST_F(Bodies, BallAnswersAGuardAndAParryAndBreaksSilentlyWhenTold) {
    struct Case {
        const char* name;
        uint16_t result;
        bool turns;
        int32_t vx, vy, ay;  // after the answer, from vx 3.0 and vy -2.0
        int16_t hitstop;
    };
    // In 16.16 units the first guard halves vx from 3.0 to 1.5 and stops the fall, the second
    // sends the ball back at 1.0 without turning it, and both parries give 17 / 4 = 4.25 upward.
    const Case cases[] = {
        {"guarded low", 0x01, true, 3 << 15, 0, -24576, 0},
        {"guarded by a stopping blow", 0x10, false, -(1 << 16), 1 << 16, -24576, 0},
        {"parried", 0x40, true, 3 << 16, 17 << 14, -20480, 4},
        {"parried hard", 0x80, true, 3 << 16, 17 << 14, -20480, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        EffectWork* e = ballAtTheHands(gs().player_work[0]);
        ASSERT_NE(e, nullptr);
        const uint8_t facing = e->facing;
        e->vx = 3 << 16;
        e->vy = -(2 << 16);
        e->ay = 0;
        e->hit_result.hit_result_code = int16_t(c.result);
        layer();
        EXPECT_EQ(e->R_No[1], 0);
        EXPECT_EQ(e->facing, c.turns ? facing ^ 1 : facing);
        EXPECT_EQ(e->vx, c.vx);
        EXPECT_EQ(e->vy, c.vy);
        EXPECT_EQ(e->ay, c.ay);
        EXPECT_EQ(e->hitstop, c.hitstop);
        EXPECT_EQ(e->hit_result.hit_result_code, 0);
        EXPECT_EQ(e->struck_once, 1);
    }
    // Broken with its break sound silenced once: no sound, and the silencing is used up.
    for (int16_t silenced = 0; silenced < 2; ++silenced) {
        SCOPED_TRACE(silenced);
        effect_free_all();
        EffectWork* e = ballAtTheHands(gs().player_work[0]);
        ASSERT_NE(e, nullptr);
        // A one-time flag: the break that finds it set skips sound 267 and clears it.
        e->work[4] = silenced;
        e->R_No[1] = 1;
        // The handler table is shared, so the entry is replaced for a single frame and put back at
        // once.
        const auto handler = gs().sound_obj_handlers[267];
        gs().sound_obj_handlers[267] = fighter_test::captureSound;
        fighter_test::soundLog().clear();
        layer();
        gs().sound_obj_handlers[267] = handler;
        EXPECT_EQ(e->R_No[1], 2);
        bool broke_loud = false;
        for (const auto& s : fighter_test::soundLog()) broke_loud |= s.code == 267;
        EXPECT_EQ(broke_loud, !silenced);
        EXPECT_EQ(e->work[4], 0);
    }
}

TEST_F(Bodies, HelpersOfTheBall) {
    ObjWork o{};
    o.facing = 1;
    o.disp_x = int16_t(bg_scroll_x() - 10);
    ObjWork b{};
    body_start_pos(&b, &o);
    EXPECT_EQ(b.x >> 16, bg_scroll_x() - 288);
    EXPECT_EQ(b.y >> 16, 128);
    // At the centre the owner's facing decides; either side of it, the side.
    const struct {
        int16_t dx;
        uint8_t facing;
        int16_t start_dx;
    } starts[] = {{0, 0, -288}, {1, 0, 288}, {-1, 1, -288}, {0, 1, 288}};
    for (const auto& s : starts) {
        o.disp_x = int16_t(bg_scroll_x() + s.dx);
        o.facing = s.facing;
        body_start_pos(&b, &o);
        EXPECT_EQ(b.x >> 16, bg_scroll_x() + s.start_dx) << s.dx << " " << int(s.facing);
    }
    // The last start left b exactly 288 right of the centre, which still counts as in view; one
    // pixel more is out.
    EXPECT_FALSE(body_out_of_view(&b));
    b.x += 1 << 16;
    EXPECT_TRUE(body_out_of_view(&b));
    b.x = int32_t(bg_scroll_x()) << 16;
    b.y = -41 << 16;
    EXPECT_TRUE(body_out_of_view(&b));
    // Mirroring subtracts from 16, so 2 becomes 14, while 0 stays 0 and does not become 16.
    EXPECT_EQ(dir16_mirror(2), 14);
    EXPECT_EQ(dir16_mirror(0), 0);
}

}  // namespace
