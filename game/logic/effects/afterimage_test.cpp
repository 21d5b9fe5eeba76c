// Afterimage controller: pattern switches from animation callbacks, pattern loading, end
// conditions and the copies it spawns, frame by frame through layer 3.
#include "game/logic/effects/afterimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

// Fixture with two fighters that target each other and one controller attached to p1. ctrl only
// borrows a pool record, so a test that calls effect_free_all must spawn effect 0x91 again and
// fetch ctrl anew before it runs another frame.
class Afterimage : public ::testing::Test {
  protected:
    void SetUp() override {
        effect_pool_init();
        effect_kinds_install();
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        gs().round_decided = 0;
        for (int i = 0; i < 2; ++i) {
            PlayerWork& p = gs().player_work[i];
            // This clears only the ObjWork part of the record. PlayerWork fields outside it keep
            // what the last test left, which is why the image, guard and hold fields are reset by
            // name below.
            std::memset(static_cast<ObjWork*>(&p), 0, sizeof(ObjWork));
            p.kind = kKindPlayer;
            p.number = int16_t(i);
            p.image_req = 0;
            p.image_pattern = 0;
            p.image_ctrl = nullptr;
            p.defence_kind = 0;
            p.hold = 0;
            p.char_copied = 0;
            p.attack_prev = 0;
            p.dust_kind = 0;
            // R_No[1] is the category of the fighter's state and R_No[2] the action in it. Tests
            // end a pattern or release a copy by moving away from 4 and 7, so both need a known
            // start.
            p.R_No[1] = 4;
            p.R_No[2] = 7;
        }
        std::memset(gs().player_history, 0, sizeof gs().player_history);
        gs().pl_phase = 1;
        hit_list_clear();
        p1 = &gs().player_work[0];
        p2 = &gs().player_work[1];
        // The switch callbacks and the opponent end conditions reach the other fighter through
        // target, so the link has to stand before a test switches anything on.
        p1->target = p2;
        p2->target = p1;
        // The spawn returns 0 on success and leaves the new controller in image_ctrl. It comes
        // last, when the player it attaches to is fully set up.
        ASSERT_EQ(effect_91_spawn(p1), 0);
        ASSERT_NE(p1->image_ctrl, nullptr);
        ctrl = p1->image_ctrl;
    }
    void TearDown() override {
        // The pool, the hit list and the observer are global and would carry over into the next
        // test.
        effect_free_all();
        hit_list_clear();
        gs().disp_observer = nullptr;
    }

    // Copies of a number created in layer 3 this frame (their own routines come later).
    int copies(int16_t number) const {
        // Counts the records alive at the moment of the call, whichever frame they were created
        // in. It is no running total: a copy whose record is freed drops out again.
        int n = 0;
        for (const EffectWork& e : gs().effect_pool)
            if (e.active && e.number == number && e.owner == p1) ++n;
        return n;
    }
    // The controller and its copies all run in layer 3, so one call steps them together. The
    // position history does not move here; tests that need it call historyPush first.
    void frame() { effect_layer_run(3); }

    PlayerWork* p1 = nullptr;
    PlayerWork* p2 = nullptr;
    ObjWork* ctrl = nullptr;
};

// Argument 2 requests pattern 4 on the fighter alone, argument 1 requests pattern 0 on both. A
// fresh request is image_req 2; the controller turns it into 1 when it loads the pattern.
TEST_F(Afterimage, SwitchCallbacksSetRequestsOnSelfTargetOrBoth) {
    image_switch_on(p1, 2);
    EXPECT_EQ(p1->image_req, 2);
    EXPECT_EQ(p1->image_pattern, 4);
    EXPECT_EQ(p2->image_req, 0);
    image_switch_on(p1, 1);
    EXPECT_EQ(p2->image_req, 2);
    EXPECT_EQ(p2->image_pattern, 0);
    // Switching off reads its argument differently from switching on: 1 reached both fighters
    // above, but here it clears only the opponent and p1 keeps its request.
    image_switch_off(p1, 1);
    EXPECT_EQ(p2->image_req, 0);
    EXPECT_EQ(p1->image_req, 2);
    image_switch_off(p1, 2);
    EXPECT_EQ(p1->image_req, 0);
}

// The valid arguments for switching on are 0 to 12, so 13 is the first one past the end, and 255
// is the largest a uint8_t can carry.
TEST_F(Afterimage, SwitchArgumentsOutsideTheTablesAreIgnored) {
    image_switch_on(p1, 13);
    image_switch_on(p1, 255);
    image_switch_off(p1, 3);
    EXPECT_EQ(p1->image_req, 0);
    // A request is set first so that the call has something it could clear; starting from 0, a
    // cleared request would look the same as an ignored argument.
    p1->image_req = 2;
    image_switch_off(p1, 200);
    EXPECT_EQ(p1->image_req, 2);
}

TEST_F(Afterimage, PatternLoadSetsTheControllerAndTheTintRow) {
    // A marker in the first colour of source row 0x1f8. Loading pattern 0 has to bring it to row 4
    // of pal_ram_a, which shows that the load itself fetches the tint row.
    gs().pal_ram_b[0x1f8][0] = 0x1234;
    p1->image_req = 2;
    p1->image_pattern = 0;
    frame();
    EXPECT_EQ(p1->image_req, 1);
    EXPECT_EQ(ctrl->disp_mode, 1) << "pattern 0 is solid";
    EXPECT_EQ(ctrl->blend, 4);
    EXPECT_EQ(ctrl->R_No[0], 1);
    EXPECT_EQ(ctrl->R_No[1], 1) << "fixed set";
    EXPECT_EQ(gs().pal_ram_a[4][0], 0x1234) << "tint row of side 0, tint base 14";
    p1->image_pattern = 4;
    p1->image_req = 2;
    // The controller is put back to idle by hand. While pattern 0 runs, a request for pattern 4
    // would be turned down, since its delay 2 is below 8 - 1.
    ctrl->R_No[0] = 0;
    frame();
    EXPECT_EQ(ctrl->disp_mode, 2) << "pattern 4 blinks";
    EXPECT_EQ(ctrl->R_No[1], 0) << "trail";
}

TEST_F(Afterimage, GuardingTurnsPattern11Into33) {
    p1->defence_kind = 2;
    p1->image_req = 2;
    p1->image_pattern = 11;
    frame();
    // work2[10] holds the number of the pattern really loaded, after the swap for guarding, and
    // not the number requested in image_pattern.
    EXPECT_EQ(ctrl->work2[10], 33);
}

TEST_F(Afterimage, TrailSpawnsOneCopyPerIntervalUntilTheDurationEnds) {
    // Pattern 4: interval 2, count 2, duration 8, ends on the timer or a change of action.
    p1->image_req = 2;
    p1->image_pattern = 4;
    frame();  // load
    int spawned = 0;
    int frames = 0;
    // The load frame is not counted in the duration. The limit of 50 ends the loop if the request
    // never clears.
    while (p1->image_req && frames < 50) {
        const int before = copies(0x93);
        frame();
        // A rise in the number of live copies marks a spawn. With interval 2 and duration 8 that
        // gives 8 / 2 = 4 spawns, the first on the first frame after the load.
        spawned += copies(0x93) - before > 0 ? 1 : 0;
        ++frames;
    }
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(spawned, 4) << "frames 1, 3, 5 and 7";
    EXPECT_EQ(ctrl->R_No[0], 0) << "idle again";
}

TEST_F(Afterimage, PatternEndsWhenTheFightersActionChanges) {
    p1->image_req = 2;
    p1->image_pattern = 4;
    frame();
    frame();
    // The controller compares the action with the one it found at load, 7. The change to 8 ends
    // the pattern on its second counted frame, long before the duration of 8 is up.
    p1->R_No[2] = 8;
    frame();
    EXPECT_EQ(p1->image_req, 0);
}

TEST_F(Afterimage, HitStopHoldsTheDurationCount) {
    // Pattern 4 lasts 8 counted frames; the count waits while the fight is stopped or the
    // fighter is in hit-stop (1 or more).
    const struct {
        const char* name;
        int16_t hitstop;
        uint8_t play_stop, ko_slow_skip;
        bool ends;
    } cases[] = {
        {"counting", 0, 0, 0, true},
        {"hit-stop over", -1, 0, 0, true},
        {"last frame of hit-stop", 1, 0, 0, false},
        {"hit-stop", 5, 0, 0, false},
        {"play stopped", 0, 1, 0, false},
        {"knock-out slow frame skipped", 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        // effect_free_all has taken the old controller's record, so the case needs a new
        // controller and a new ctrl pointer.
        ASSERT_EQ(effect_91_spawn(p1), 0);
        ctrl = p1->image_ctrl;
        p1->image_req = 2;
        p1->image_pattern = 4;
        // The pattern is loaded before the stop begins, so the case tests the holding of the count
        // and not of the load.
        frame();
        p1->hitstop = c.hitstop;
        gs().play_stop = c.play_stop;
        gs().ko_slow_skip = c.ko_slow_skip;
        // Twenty frames are well over the duration of 8: a count that runs must have ended the
        // pattern, and one that is held must have left image_req at 1.
        for (int i = 0; i < 20; ++i) frame();
        gs().play_stop = gs().ko_slow_skip = 0;
        p1->hitstop = 0;
        EXPECT_EQ(p1->image_req, c.ends ? 0 : 1);
    }
}

TEST_F(Afterimage, Pattern11OutlastsAChangeOfActionOnlyWithTheFourthWordZero) {
    const struct {
        int16_t pattern, fourth;
        bool lasts;
    } cases[] = {{11, 0, true}, {11, 1, false}, {4, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " fourth word " << c.fourth);
        effect_free_all();
        ASSERT_EQ(effect_91_spawn(p1), 0);
        ctrl = p1->image_ctrl;
        p1->R_No[2] = 7;
        // The fourth word is set before the load and stays put while the pattern runs; only the
        // action word changes later. Value 0 lets pattern 11 survive that change, 1 does not, and
        // pattern 4 ends even with 0.
        p1->R_No[3] = c.fourth;
        p1->image_req = 2;
        p1->image_pattern = c.pattern;
        frame();
        frame();
        ASSERT_EQ(p1->image_req, 1);
        p1->R_No[2] = 9;  // another special move of the same category
        frame();
        EXPECT_EQ(p1->image_req != 0, c.lasts);
        // The fourth word also decides how long ended copies keep their record, so it goes back to
        // the 0 that SetUp gives.
        p1->R_No[3] = 0;
    }
}

TEST_F(Afterimage, SwitchWhileRunningReplacesByTheDelayValues) {
    const int16_t rows[] = {0, 4, 5, 11, 15, 20};
    for (int16_t running : rows)
        for (int16_t next : rows) {
            SCOPED_TRACE(testing::Message() << "pattern " << running << " then " << next);
            effect_free_all();
            ASSERT_EQ(effect_91_spawn(p1), 0);
            ctrl = p1->image_ctrl;
            p1->image_req = 2;
            p1->image_pattern = running;
            frame();
            frame();
            ASSERT_EQ(ctrl->R_No[0], 1);
            // Pattern 11 is stored as 11 here because defence_kind is 0; a guarding fighter would
            // have loaded 33.
            ASSERT_EQ(ctrl->work2[10], running);
            p1->image_req = 2;
            p1->image_pattern = next;
            frame();
            // A new pattern may fall short of the running one's delay by 1 and still replace it.
            // Against pattern 0 with delay 8 the limit is 7, so pattern 20 with delay 6 is turned
            // down, while pattern 0 itself starts over.
            const bool replaces = image_patterns[next].delay >= image_patterns[running].delay - 1;
            // Replacing takes two frames: the first only sends the controller back to idle, and
            // the second loads the pending request. That is why the pattern number is checked one
            // frame later than the state.
            EXPECT_EQ(ctrl->R_No[0], replaces ? 0 : 1);
            frame();
            EXPECT_EQ(ctrl->work2[10], replaces ? next : running);
        }
}

TEST_F(Afterimage, GaugeEndConditionLastsOnlyWhileTheSuperArtGaugeIsFull) {
    SaGauge gauge{};
    // The condition holds for 255 as well as for 1; only 0 ends the pattern.
    gauge.full_flag = 255;
    p1->sa_gauge = &gauge;
    p1->image_req = 2;
    p1->image_pattern = 0;
    frame();
    ASSERT_EQ(ctrl->R_No[0], 1);
    // The load fills work2[1] from the pattern's end conditions, so the overwrite has to follow
    // it. With a single bit left, neither the timer nor a change of action can end the pattern
    // during the 30 frames.
    ctrl->work2[1] = 0x04;  // the gauge condition alone
    for (int f = 0; f < 30; ++f) frame();
    EXPECT_EQ(p1->image_req, 1) << "the art that spends the gauge runs";
    EXPECT_EQ(ctrl->R_No[0], 1);
    gauge.full_flag = 1;
    for (int f = 0; f < 30; ++f) frame();
    EXPECT_EQ(p1->image_req, 1) << "the gauge is full";
    EXPECT_EQ(ctrl->R_No[0], 1);
    gauge.full_flag = 0;
    frame();
    EXPECT_EQ(p1->image_req, 0) << "the gauge is no longer full";
    EXPECT_EQ(ctrl->R_No[0], 0);
    // The gauge is a local of this test, so the player must not keep a pointer to it.
    p1->sa_gauge = nullptr;
}

TEST_F(Afterimage, EachEndConditionLastsOnlyWhileItsStateHolds) {
    // Loaded with the fighter's animation byte 3 and the opponent's 5, both in category 4.
    using Change = void (*)(PlayerWork& fighter, PlayerWork& opponent);
    // Each row leaves one condition bit active and changes one piece of state after the load. For
    // 0x08 the opponent may be in category 2 or 4, while category 1 ends the pattern.
    const struct {
        const char* name;
        int16_t condition;
        Change change;
        bool lasts;
    } cases[] = {
        {"opponent in category 4", 0x08, [](PlayerWork&, PlayerWork&) {}, true},
        {"opponent in category 2", 0x08, [](PlayerWork&, PlayerWork& o) { o.R_No[1] = 2; }, true},
        {"opponent recovered", 0x08, [](PlayerWork&, PlayerWork& o) { o.R_No[1] = 1; }, false},
        {"fighter in category 2", 0x10, [](PlayerWork& f, PlayerWork&) { f.R_No[1] = 2; }, true},
        {"fighter back to free", 0x10, [](PlayerWork& f, PlayerWork&) { f.R_No[1] = 0; }, false},
        {"opponent's animation kept", 0x20, [](PlayerWork&, PlayerWork&) {}, true},
        {"opponent's animation changed", 0x20, [](PlayerWork&, PlayerWork& o) { o.anim_hdr_b = 6; },
         false},
        {"fighter's animation kept", 0x40, [](PlayerWork&, PlayerWork&) {}, true},
        {"fighter's animation changed", 0x40, [](PlayerWork& f, PlayerWork&) { f.anim_hdr_b = 5; },
         false},
        {"round open", 0x80, [](PlayerWork&, PlayerWork&) {}, true},
        {"round decided", 0x80, [](PlayerWork&, PlayerWork&) { gs().round_decided = 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        ASSERT_EQ(effect_91_spawn(p1), 0);
        ctrl = p1->image_ctrl;
        // The animation bytes must be in place before the load frame, because conditions 0x20 and
        // 0x40 compare against the values found at that moment.
        p1->anim_hdr_b = 3;
        p2->anim_hdr_b = 5;
        p1->R_No[1] = p2->R_No[1] = 4;
        p1->image_req = 2;
        p1->image_pattern = 0;
        frame();
        ASSERT_EQ(ctrl->R_No[0], 1);
        ctrl->work2[1] = c.condition;
        c.change(*p1, *p2);
        frame();
        EXPECT_EQ(p1->image_req != 0, c.lasts);
        EXPECT_EQ(ctrl->R_No[0], c.lasts ? 1 : 0);
        // The changes touch global state and both players, so they are undone here before the next
        // row loads its pattern.
        gs().round_decided = 0;
        p1->R_No[1] = p2->R_No[1] = 4;
    }
}

TEST_F(Afterimage, FixedSetSpawnsCountCopiesAtFixedDelays) {
    // Pattern 0: fixed set of 3 copies every 5 frames, hitting? no; ends while the round is open.
    p1->image_req = 2;
    p1->image_pattern = 0;
    // The controller's routine is called straight from the table instead of through frame(), so
    // the copies' own routines do not run and their fields stay as the spawn set them. The first
    // call loads the pattern, the second spawns the set.
    gs().effect_routine_table[0x91](ctrl);
    gs().effect_routine_table[0x91](ctrl);
    int delays[3] = {0, 0, 0};
    int n = 0;
    for (const EffectWork& e : gs().effect_pool)
        if (e.active && e.number == 0x94 && n < 3) {
            delays[n] = e.data_no;
            // facing_wanted carries the copy number, the delay divided by the interval: delay 10
            // with interval 5 is copy 2.
            EXPECT_EQ(e.facing_wanted, e.data_no / 5);
            ++n;
        }
    EXPECT_EQ(n, 3);
    // The sum is compared because the copies may lie in the pool in any order.
    EXPECT_EQ(delays[0] + delays[1] + delays[2], 5 + 10 + 15);
    gs().effect_routine_table[0x91](ctrl);
    EXPECT_EQ(copies(0x94), 3) << "spawned once";
}

TEST_F(Afterimage, NewRequestReplacesOnlyWithALongEnoughDelay) {
    p1->image_req = 2;
    p1->image_pattern = 0;  // delay 8
    frame();
    frame();
    image_switch_on(p1, 2);  // pattern 4, delay 2 < 8 - 1: ignored
    frame();
    EXPECT_EQ(ctrl->work2[10], 0);
    EXPECT_EQ(ctrl->R_No[0], 1);
    // Only the pattern number changes here. A request that was turned down stays pending at 2 and
    // is weighed again on the next frame, so image_req need not be set a second time.
    p1->image_pattern = 20;  // delay 6 < 7: still ignored
    frame();
    EXPECT_EQ(ctrl->work2[10], 0);
    p1->image_pattern = 0;  // delay 8 >= 7: restarts
    frame();
    EXPECT_EQ(ctrl->R_No[0], 0);
    frame();
    EXPECT_EQ(ctrl->R_No[0], 1);
}

TEST_F(Afterimage, EndRequestStopsTheController) {
    p1->image_req = 2;
    frame();
    // Ending takes two steps: one frame clears the player's request, and the next frees the
    // controller's record.
    ctrl->end_req = 1;
    frame();
    EXPECT_EQ(p1->image_req, 0);
    frame();
    EXPECT_FALSE(ctrl->active);
}

}  // namespace

// A script can set the player kind on any object: only the two player records take requests,
// and nothing past an effect record is written.
TEST_F(Afterimage, AnEffectRecordCalledAPlayerTakesNoRequest) {
    const int16_t index = effect_alloc(3);
    ASSERT_GE(index, 0);
    EffectWork* e = &gs().effect_pool[index];
    e->kind = kKindPlayer;
    e->target = p2;
    // A byte snapshot of the whole pool, taken after kind and target are set so that these writes
    // do not count as changes. Comparing every record also catches a write that lands in a
    // neighbour.
    std::vector<uint8_t> pool(
        reinterpret_cast<const uint8_t*>(&gs().effect_pool[0]),
        reinterpret_cast<const uint8_t*>(&gs().effect_pool[0]) + sizeof gs().effect_pool);
    // The real player behind target takes the request while the effect record is passed over.
    // player_of goes by the record itself and not by kind, and returns null for the effect.
    image_switch_on(e, 1);  // both the object and its target
    EXPECT_EQ(p2->image_req, 2);
    EXPECT_TRUE(std::equal(pool.begin(), pool.end(),
                           reinterpret_cast<const uint8_t*>(&gs().effect_pool[0])));
    EXPECT_EQ(player_of(e), nullptr);
    EXPECT_EQ(player_of(p1), p1);
}

namespace {

// noteDrawn receives nothing but the object, so the list lives outside the fixture. It grows until
// a test clears it.
std::vector<const ObjWork*> gDrawn;

void noteDrawn(const ObjWork* obj) {
    gDrawn.push_back(obj);
}

// The players' frame's part in a test frame: the history moves on by one entry.
void historyPush(int side, const PlayerHistoryEntry& entry) {
    PlayerHistoryEntry* h = gs().player_history[side];
    // The ranges overlap, hence memmove. The oldest entry falls off the end, and index t then
    // means t pushes ago. Call this before frame() so that the copies see the new entry.
    std::memmove(&h[1], &h[0], (kHistEntries - 1) * sizeof h[0]);
    h[0] = entry;
}

class AfterimageCopies : public Afterimage {
  protected:
    void SetUp() override {
        // The base SetUp has to run first, because it zeroes the object fields that are filled in
        // below.
        Afterimage::SetUp();
        p1->disp_mode = 1;
        p1->prio = 40;
        p1->draw_attr = 0x0123;
        p1->disp_x = 300;
        p1->disp_y = 20;
        p1->frame.sprite = 77;
        p1->gfx_group = 14;
        gDrawn.clear();
        gs().disp_observer = noteDrawn;
    }

    // The controller loaded with pattern n and then idle, its fields kept for the copies.
    void loadPattern(int16_t n) {
        p1->image_req = 2;
        p1->image_pattern = n;
        frame();
        ASSERT_EQ(ctrl->R_No[0], 1);
        // Withdrawing the request stops the controller from spawning more copies, while its work
        // fields survive. A test can then spawn a copy by hand and knows the exact frame it began
        // on. The controller must be idle on entry, or the delay rule may turn the pattern down.
        p1->image_req = 0;
        frame();
        ASSERT_EQ(ctrl->R_No[0], 0);
    }

    // The newest copy of a number (the record most recently handed out).
    EffectWork* lastCopy(int16_t number) {
        // Walks the layer's list from its head and keeps the last match, which relies on new
        // records being linked at the tail. A negative index ends the list, and the result is null
        // when nothing matches.
        EffectWork* found = nullptr;
        for (int16_t at = gs().effect_layer_head[3]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number) found = &gs().effect_pool[at];
        return found;
    }

    bool drawn(const ObjWork* e) const { return std::count(gDrawn.begin(), gDrawn.end(), e) > 0; }

    // Each side has two tint rows, and a copy may use either one.
    static bool tintOfSide(uint16_t row, int side) {
        return side == 0 ? (row == 0x1f8 || row == 0x1f9) : (row == 0x1fc || row == 0x1fd);
    }
};

TEST_F(AfterimageCopies, EverySwitchArgumentSetsItsRow) {
    // (mode, pattern) by argument 0-12; mode 0 the fighter, 1 the opponent, 2 both.
    const int rows[13][2] = {{0, 0}, {2, 0}, {0, 4},  {0, 5},  {0, 2},  {1, 3}, {0, 11},
                             {0, 12}, {0, 13}, {0, 0}, {0, 15}, {0, 17}, {0, 18}};
    for (uint8_t arg = 0; arg < 13; ++arg) {
        p1->image_req = p2->image_req = 0;
        // No row of the table uses -1, so even a row with pattern 0 shows that the call wrote the
        // pattern.
        p1->image_pattern = p2->image_pattern = -1;
        image_switch_on(p1, arg);
        const int mode = rows[arg][0], pattern = rows[arg][1];
        EXPECT_EQ(p1->image_req, mode != 1 ? 2 : 0) << "argument " << int(arg);
        EXPECT_EQ(p2->image_req, mode != 0 ? 2 : 0) << "argument " << int(arg);
        EXPECT_EQ(mode != 1 ? p1->image_pattern : p2->image_pattern, pattern) << "argument " << int(arg);
    }
}

TEST_F(AfterimageCopies, TrailCopyShowsTheEntryItWasMadeFromWithItsDistance) {
    loadPattern(4);  // trail, interval 2, count 2, tint base 0, behind the fighter
    historyPush(0, {100, 10, 40, 5, 0, 0, 1, 0, 0});
    ASSERT_EQ(effect_93_spawn(ctrl, p1), 0);
    EffectWork* c = lastCopy(0x93);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->work2[0], 4) << "duration interval x count";
    frame();  // placed from entry 0
    // Distance n = count - (duration - 1 + interval) / interval with the duration counted down.
    const int16_t n[3] = {0, 1, 1};
    for (int t = 1; t <= 3; ++t) {
        // Each push moves the copy's entry one place back, and the copy reads one place further,
        // so it stays at x 100. The fighter moves to 501 and beyond to show that this trail does
        // not follow it.
        historyPush(0, {int16_t(100 + t), 10, 40, 5, 0, 0, 1, 0, 0});
        p1->disp_x = int16_t(500 + t);
        frame();
        EXPECT_EQ(c->disp_x, gs().player_history[0][t].x) << "the entry " << t << " frames back";
        EXPECT_EQ(c->disp_x, 100);
        EXPECT_EQ(c->prio, 40 + n[t - 1]) << "frame " << t;
        EXPECT_EQ(c->blend_sub, 3 * n[t - 1] + 1) << "frame " << t;
        EXPECT_EQ(c->attr_over1, 0x0123) << "tint base 0 keeps the fighter's colours";
        EXPECT_EQ(c->frame.sprite, 77) << "the fighter's sprite";
        EXPECT_EQ(c->R_No[0], 1);
    }
    frame();
    EXPECT_EQ(c->R_No[0], 2);
    EXPECT_EQ(c->disp_mode, 0);
    frame();
    frame();
    EXPECT_FALSE(c->active && c->number == 0x93);
}

TEST_F(AfterimageCopies, FollowingCopyInFrontTakesTheTintRowOfItsSide) {
    struct Case {
        int16_t pattern;
        uint8_t defence;
        uint8_t copied;
        int tint_side;
    } cases[] = {
        {11, 0, 0, 0},
        {11, 0, 1, 1},  // side flag: the other side's row while the colours are swapped
        {11, 2, 1, 0},  // guarding gives pattern 33, without the side flag
    };
    for (const Case& k : cases) {
        // The guard state is set before the load because the swap of pattern 11 for 33 happens
        // there.
        p1->defence_kind = k.defence;
        p1->char_copied = k.copied;
        loadPattern(k.pattern);
        ASSERT_EQ(effect_93_spawn(ctrl, p1), 0);
        EffectWork* c = lastCopy(0x93);
        ASSERT_NE(c, nullptr);
        frame();
        p1->disp_x = 321;
        frame();
        // Interval 1, count 2: duration 2, down to 1 -> distance 1, in front of the fighter.
        EXPECT_EQ(c->disp_x, 321) << "follows the fighter";
        EXPECT_EQ(c->prio, 40 - 1);
        EXPECT_EQ(c->blend_sub, 4);
        EXPECT_TRUE(tintOfSide(c->attr_over1, k.tint_side)) << std::hex << c->attr_over1;
        frame();
        EXPECT_EQ(c->R_No[0], 2);
        effect_free_all();
        ASSERT_EQ(effect_91_spawn(p1), 0);
        ctrl = p1->image_ctrl;
    }
}

TEST_F(AfterimageCopies, TrailKeepsAtMostCountCopiesEachLivingIntervalTimesCount) {
    loadPattern(20);
    // A trail of interval 5 and count 3 until its request ends.
    p1->image_req = 2;
    p1->image_pattern = 20;
    frame();
    // These overrides must come after the load frame, which fills the same fields from pattern 20.
    // work2[8] is the interval, work2[9] the count and work2[1] the end conditions.
    ctrl->work2[8] = 5;
    ctrl->work2[9] = 3;
    ctrl->work2[1] = 0x02;
    // Records are handed out again once freed: a copy is a record's unbroken run of live frames.
    std::vector<const EffectWork*> live_now;
    std::vector<const EffectWork*> seen;
    std::vector<int> life;
    int most = 0;
    for (int f = 0; f < 40; ++f) {
        frame();
        std::vector<const EffectWork*> live;
        for (const EffectWork& e : gs().effect_pool)
            if (e.active && e.number == 0x93 && e.R_No[0] == 1) live.push_back(&e);
        for (const EffectWork* e : live) {
            // live_now still holds the previous frame's copies. A record missing from it has just
            // begun a new run, even if the same record served an earlier copy.
            if (std::find(live_now.begin(), live_now.end(), e) == live_now.end()) {
                seen.push_back(e);
                life.push_back(0);
            }
            // The search goes from the back because a reused record appears in seen more than
            // once, and its current run is the latest entry.
            for (size_t i = seen.size(); i-- > 0;)
                if (seen[i] == e) {
                    ++life[i];
                    break;
                }
        }
        live_now = live;
        most = std::max(most, int(live.size()));
    }
    EXPECT_EQ(most, 3);
    EXPECT_EQ(seen.size(), 8u) << "one every 5 frames";
    ASSERT_GE(life.size(), 5u);
    // A copy lives 5 x 3 = 15 frames. The last three are left out because the loop may stop before
    // their time is up.
    for (size_t i = 0; i + 3 < life.size(); ++i) EXPECT_EQ(life[i], 15) << "copy " << i;
}

TEST_F(AfterimageCopies, FixedSetShowsTheEntriesAtItsDelays) {
    // Position and sprite both carry the entry's index, so the values on a copy tell which entry
    // it read. Nothing is pushed during the test, so the indices stay put.
    for (int k = 0; k < int(kHistEntries); ++k)
        gs().player_history[0][k] = {int16_t(1000 + k), 30, 40, int16_t(200 + k), 0, 0, 0, 1, 0};
    p1->image_req = 2;
    p1->image_pattern = 0;  // fixed set of 3, interval 5, tint base 14, history sprites
    // Three frames are needed: one to load the pattern, one to spawn the set and one for the
    // copies to place themselves.
    frame();
    frame();
    frame();
    int copies = 0;
    for (const EffectWork& e : gs().effect_pool) {
        if (!e.active || e.number != 0x94) continue;
        ++copies;
        const int c = e.facing_wanted;
        ASSERT_GE(c, 1);
        ASSERT_LE(c, 3);
        // Copy 2, for example, has delay 10 and so shows x 1010 and sprite 210, at priority 42
        // with blend_sub 4 and tint row 14 + 2 = 16.
        EXPECT_EQ(e.data_no, 5 * c);
        EXPECT_EQ(e.disp_x, 1000 + 5 * c) << "entry d frames back";
        EXPECT_EQ(e.frame.sprite, 200 + 5 * c) << "the history's sprite";
        EXPECT_EQ(e.frame_flip, 1);
        EXPECT_EQ(e.prio, 40 + c) << "behind by its copy number";
        EXPECT_EQ(e.blend_sub, 3 * (c - 1) + 1);
        EXPECT_EQ(e.blend, 4);
        EXPECT_TRUE(tintOfSide(e.attr_over1, 0)) << std::hex << e.attr_over1;
        EXPECT_EQ(e.attr_over1, uint16_t(image_tints[14 + c][0])) << "tint row base + distance";
        EXPECT_TRUE(drawn(&e));
    }
    EXPECT_EQ(copies, 3);
}

TEST_F(AfterimageCopies, FollowingFixedSetStartsAtTheFighterItself) {
    for (int k = 0; k < int(kHistEntries); ++k)
        gs().player_history[0][k] = {int16_t(1000 + k), 30, 40, int16_t(200 + k), 0, 0, 0, 1, 0};
    p2->R_No[1] = 1;  // the opponent reacts: the copies stay
    p1->image_req = 2;
    p1->image_pattern = 0;  // fixed set of 3, interval 5, history sprites
    frame();
    // The flag goes in between the load, which sets the pattern's flags, and the frame that spawns
    // the set, since it changes the delays the copies are given.
    ctrl->work[4] |= 0x20;  // and following the fighter
    frame();
    frame();
    int copies = 0;
    for (const EffectWork& e : gs().effect_pool) {
        if (!e.active || e.number != 0x94) continue;
        ++copies;
        const int c = e.facing_wanted;
        SCOPED_TRACE(c);
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 2);
        EXPECT_EQ(e.data_no, 5 * c) << "delays 0, interval, 2 x interval";
        // Delay d shows the entry d - 1 frames back; delay 0 the fighter as it is.
        EXPECT_EQ(e.disp_x, c == 0 ? 300 : 1000 + 5 * c - 1);
        EXPECT_EQ(e.frame.sprite, c == 0 ? 77 : 200 + 5 * c - 1);
        EXPECT_EQ(e.prio, 40 + c);
    }
    EXPECT_EQ(copies, 3);
}

TEST_F(AfterimageCopies, FixedCopyEndsByItsNumberAfterTheOpponentRecovers) {
    loadPattern(0);
    ctrl->work2[8] = 4;
    // Copies judge the opponent differently from the controller: category 1 keeps a copy alive,
    // whereas the controller's condition 0x08 ends on it.
    p2->R_No[1] = 1;  // in a reaction
    ASSERT_EQ(effect_94_spawn(ctrl, p1, 8), 0);
    EffectWork* c = lastCopy(0x94);
    ASSERT_NE(c, nullptr);
    // Delay 8 with the interval now 4 makes this copy number 2, and that number is also what its
    // delay loses per frame once the opponent recovers: 8, 6, 4, 2, 0.
    EXPECT_EQ(c->facing_wanted, 2);
    for (int f = 0; f < 10; ++f) frame();
    EXPECT_EQ(c->R_No[0], 1) << "kept while the opponent reacts";
    p2->R_No[1] = 0;
    for (int f = 0; f < 3; ++f) {
        frame();
        EXPECT_EQ(c->R_No[0], 1) << "frame " << f + 1;
    }
    frame();
    EXPECT_EQ(c->R_No[0], 2) << "delay 8 less 2 a frame: gone on the fourth frame";
    EXPECT_EQ(c->disp_mode, 0);
    for (int f = 0; f < 5; ++f) frame();
    EXPECT_EQ(c->R_No[0], 2) << "its record waits while the owner is in the move";
    // Leaving category 4 takes the owner out of the move, which lets the ended copy give its
    // record back.
    p1->R_No[1] = 0;
    frame();
    frame();
    EXPECT_FALSE(c->active && c->number == 0x94);
}

TEST_F(AfterimageCopies, FixedCopyRecordGoesAtTheRoundEnd) {
    loadPattern(0);
    ASSERT_EQ(effect_94_spawn(ctrl, p1, 5), 0);
    EffectWork* c = lastCopy(0x94);
    c->end_req = 1;
    frame();
    frame();
    EXPECT_EQ(c->R_No[0], 2);
    // The owner is still in category 4, so the change of phase alone is what releases the record.
    gs().pl_phase = 2;
    frame();
    frame();
    EXPECT_FALSE(c->active && c->number == 0x94);
}

TEST_F(AfterimageCopies, EndedFixedCopyWaitsWhileTheOwnerIsInTheMove) {
    // An ended copy keeps its record only while three things hold together: category 4, a fourth
    // word of 0 or 1, and phase 1. The last three rows break one of them each.
    const struct {
        int16_t category, fourth;
        uint8_t phase;
        bool waits;
    } cases[] = {{4, 0, 1, true}, {4, 1, 1, true}, {4, 2, 1, false}, {1, 0, 1, false},
                 {4, 0, 2, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "category " << k.category << " fourth word " << k.fourth
                                        << " phase " << int(k.phase));
        loadPattern(0);
        ASSERT_EQ(effect_94_spawn(ctrl, p1, 5), 0);
        EffectWork* c = lastCopy(0x94);
        c->end_req = 1;
        frame();
        frame();
        ASSERT_EQ(c->R_No[0], 2);
        // The owner's state changes only after the copy has ended, so it affects the release of
        // the record and not the ending.
        p1->R_No[1] = k.category;
        p1->R_No[3] = k.fourth;
        gs().pl_phase = k.phase;
        frame();
        frame();
        EXPECT_EQ(c->active && c->number == 0x94, k.waits);
        p1->R_No[1] = 4;
        p1->R_No[3] = 0;
        gs().pl_phase = 1;
        effect_free_all();
        ASSERT_EQ(effect_91_spawn(p1), 0);
        ctrl = p1->image_ctrl;
    }
}

TEST_F(AfterimageCopies, CopiesAreNotDrawnWhileTheFighterIsHiddenOrHeld) {
    loadPattern(20);  // solid trail copies with the fighter's sprite, duration 9
    ASSERT_EQ(effect_93_spawn(ctrl, p1), 0);
    EffectWork* c = lastCopy(0x93);
    frame();
    // The first row comes back at the end to show that hiding or holding the fighter only suspends
    // drawing and does not end the copy.
    struct Case {
        uint8_t disp_mode, hold;
        bool shown;
    } cases[] = {{1, 0, true}, {0, 0, false}, {1, 2, false}, {1, 0, true}};
    for (const Case& k : cases) {
        p1->disp_mode = k.disp_mode;
        p1->hold = k.hold;
        gDrawn.clear();
        frame();
        EXPECT_EQ(drawn(c), k.shown) << int(k.disp_mode) << " " << int(k.hold);
    }
    // The remaining duration is noted before the stop; after two stopped frames a running count
    // would differ.
    const int16_t left = c->work2[0];
    gs().play_stop = 0x81;
    gDrawn.clear();
    frame();
    frame();
    EXPECT_EQ(c->work2[0], left) << "the pause menu holds the duration";
    EXPECT_TRUE(drawn(c)) << "and still draws the copy";
    gs().play_stop = 0;
}

TEST_F(AfterimageCopies, HittingCopyCarriesAWeakenedAttackIntoTheHitList) {
    uint8_t attacks[16 * 3] = {};
    // Attack rows are 16 bytes long, and this fills row 2. Its values differ from what the copy
    // should carry, so a plain copy of the row would show.
    attacks[16 * 2 + 0] = 9;     // reaction
    attacks[16 * 2 + 1] = 0x30;  // strength 3
    attacks[16 * 2 + 8] = 12;    // damage
    attacks[16 * 2 + 11] = 0x40; // chip divisor 4
    attacks[16 * 2 + 12] = 5;
    attacks[16 * 2 + 13] = 7;
    uint8_t boxes[16 * 4] = {};
    boxes[16 * 3 + 12] = 1;
    anim_region_add(attacks, sizeof attacks);
    anim_region_add(boxes, sizeof boxes);
    p1->attack_table = attacks;
    p1->box_table = boxes;
    p1->dust_kind = 3;
    loadPattern(20);
    // This flag makes the copies able to hit. It is added after the load, which writes the flags,
    // and before the spawn, which already gives the copy kind 8 and the fighter's dust kind.
    ctrl->work[4] |= 0x02;
    // The entry names attack 2 and box 3, which pick row 2 of attacks and row 3 of boxes.
    historyPush(0, {150, 0, 40, 5, 2, 3, 1, 0, 0x21});
    ASSERT_EQ(effect_93_spawn(ctrl, p1), 0);
    EffectWork* c = lastCopy(0x93);
    EXPECT_EQ(c->kind, 8);
    EXPECT_EQ(c->dust_kind, 3);
    frame();
    // The first frame only places the copy. Clearing the list here means that what it holds later
    // comes from the following frame alone.
    hit_list_clear();
    frame();
    EXPECT_EQ(c->frame.frame_box, 3);
    EXPECT_EQ(c->attack.attack_no, 2);
    EXPECT_EQ(c->attack.attack_data[0], 9) << "the reaction stays";
    // The strength is the upper half of the byte 0x30, so 3; 3 / 4 gives 0 in whole numbers and is
    // raised to 1. Damage 12 and chip divisor 4 both become 0.
    EXPECT_EQ(c->attack.atk_level, 1) << "strength 3 / 4, at least 1";
    EXPECT_EQ(c->attack.attack_data[12], 0x3f);
    EXPECT_EQ(c->attack.attack_data[13], 0x01);
    EXPECT_EQ(c->attack.attack_data[8], 0);
    EXPECT_EQ(c->hit.atk_chip_div, 0);
    EXPECT_EQ(c->anim_hdr_b, 0x21);
    EXPECT_EQ(c->x >> 16, 150);
    bool listed = false;
    for (int i = 0; i < gs().hit_list_len; ++i) listed |= gs().hit_list[i] == c;
    EXPECT_TRUE(listed);
    EXPECT_EQ(c->hit.atk_armed, 1) << "each frame's attack is a new one, free to hit";
    c->hit.atk_armed = 0;  // as a landed hit leaves it
    hit_list_clear();
    frame();
    EXPECT_EQ(c->hit.atk_armed, 1) << "armed again on the next frame";
    // char_id is set only now, after the copy's frames, so the 5 in hit_char must be read from the
    // fighter during the call itself.
    p1->char_id = 5;
    p2->hit_dust_kind = 0;
    attack_data_copy(c, p2);
    EXPECT_EQ(p2->hit_dust_kind, 3) << "a struck player takes the copy's dust kind";
    EXPECT_EQ(p2->hit_char, 5);

    // A copy made from a frame without a box stays out of the list.
    effect_free(c);
    // The attack number is still 2 and only the box is 0, so it is the missing box that keeps this
    // copy out of the list.
    historyPush(0, {150, 0, 40, 5, 2, 0, 1, 0, 0x21});
    ASSERT_EQ(effect_93_spawn(ctrl, p1), 0);
    c = lastCopy(0x93);
    frame();
    hit_list_clear();
    frame();
    EXPECT_EQ(gs().hit_list_len, 0);
}

}  // namespace
