// Trails and afterimages: the position history, the trail generator (0xa6) with its end flags,
// timer and cadence, its copies (0xa9), and the afterimage leader (0xbd) with its afterimages
// (0xbe), run frame by frame with the game's frame counter advancing as the game task counts it.
#include "game/logic/effects/trails.h"

#include <vector>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

// Puts the first player into a known state at pixel 200, shown and facing 1. The frame counter and
// the effect hold are shared game state that tests change, so both are put back afterwards.
class Trails : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        effect_kinds_install();
        gs().battle_fx_hold = 0;
        mFrames = gs().frame_counter;
        gs().frame_counter = 3;  // the next frame is a copy frame for every mask
        PlayerWork& p = gs().player_work[0];
        p.x = 200 << 16;
        p.disp_x = 200;
        p.prio = 40;
        p.facing = 1;
        p.disp_mode = 1;
        p.R_No[0] = 1;
        p.gfx_group = 14;
        p.frame.sprite = 0x7001;
    }
    void TearDown() override {
        gs().frame_counter = mFrames;
        gs().battle_fx_hold = 0;
        FighterFxTest::TearDown();
    }
    // One game frame of layer 3: the frame counter advances first.
    effect_test::FrameShot frame() {
        // After SetUp the first frame runs at counter 4, which masks 1 and 3 both let through at a
        // blink phase of 0.
        ++gs().frame_counter;
        return step(3);
    }
    static size_t count(int16_t number) { return records(3, number).size(); }
    // Both positions move together because the generator reads x while the afterimage history
    // takes disp_x.
    static void moveOwner(int16_t dx) {
        PlayerWork& p = gs().player_work[0];
        p.x += dx << 16;
        p.disp_x = int16_t(p.disp_x + dx);
    }

    uint32_t mFrames = 0;
};

// ---- Position history -----------------------------------------------------------------------------

TEST_F(Trails, HistoryFillSetsEveryEntryAndPushDropsTheOldest) {
    ObjWork& block = gs().effect_pool[effect_alloc(7)];
    pos_history_fill(&block, 5, 6);
    for (uint32_t n = 0; n < kPosHistory; ++n) {
        int16_t x = 0, y = 0;
        pos_history_get(&block, n, &x, &y);
        EXPECT_EQ(x, 5) << n;
        EXPECT_EQ(y, 6) << n;
    }
    // Twenty pushes overrun the 17 entries: entry 0 ends up with 20 and entry 16 with 4, while 1
    // to 3 and the filled values have dropped out.
    for (int16_t i = 1; i <= 20; ++i) pos_history_push(&block, i, int16_t(-i));
    for (uint32_t n = 0; n < kPosHistory; ++n) {
        int16_t x = 0, y = 0;
        pos_history_get(&block, n, &x, &y);
        EXPECT_EQ(x, 20 - int16_t(n)) << n;
        EXPECT_EQ(y, -(20 - int16_t(n))) << n;
    }
    int16_t x = 0, y = 0;
    pos_history_get(&block, 40, &x, &y);  // past the oldest: the oldest
    EXPECT_EQ(x, 4);
    // The history stays inside its record: the next record is untouched.
    EXPECT_EQ(gs().effect_pool[block.own_no + 1].active, 0);
    pos_history_fill(&block, 1, 1);
    pos_history_push(&block, 2, 2);
    pos_history_get(&block, 1, &x, &y);
    EXPECT_EQ(x, 1);
}

// ---- 0xa6 trail generator ---------------------------------------------------------------------

TEST_F(Trails, StillOwnerGetsOneCopyAndThenEndsTheDustTrail) {
    // Row 0 has mask 3. The copy comes at counter 4; at 8 the owner still stands where that copy
    // was left, so the generator ends instead of making another.
    ASSERT_EQ(effect_a6_spawn(&gs().player_work[0], 0), 0);
    size_t made = 0;
    for (int f = 0; f < 12; ++f) {
        frame();
        made = std::max(made, count(0xa9));
    }
    EXPECT_EQ(made, 1u);
    EXPECT_EQ(count(0xa6), 0u);
}

TEST_F(Trails, OwnerInHitstopKeepsAStillTrailAlive) {
    // Counters 4, 8 and 12 are copy frames with a still owner, yet hitstop prevents the end. Once
    // it is 0, the next copy frame, 16, ends the trail.
    gs().player_work[0].hitstop = 20;
    ASSERT_EQ(effect_a6_spawn(&gs().player_work[0], 0), 0);
    for (int f = 0; f < 12; ++f) frame();
    EXPECT_EQ(count(0xa6), 1u);
    gs().player_work[0].hitstop = 0;
    for (int f = 0; f < 8; ++f) frame();
    EXPECT_EQ(count(0xa6), 0u);
}

// The change is applied after the spawn has taken its snapshots and before the generator's first
// run.
struct EndCase {
    const char* name;
    int16_t row;
    void (*change)(PlayerWork&);
};

// Each end flag ends the generator on the frame its test fails, before any copy.
TEST_F(Trails, EndFlagsEndTheGeneratorBeforeAnyCopy) {
    const EndCase cases[] = {
        {"action", 6, [](PlayerWork& p) { p.R_No[1] = 1; }},
        {"hidden", 6, [](PlayerWork& p) { p.disp_mode = 0; }},
        {"struck", 6, [](PlayerWork& p) { ++p.hits_taken; }},
        {"left the floor", 6, [](PlayerWork& p) { p.y = 20 << 16; }},
        {"action, timed row", 151, [](PlayerWork& p) { p.R_No[2] = 7; }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        PlayerWork& p = gs().player_work[0];
        p.R_No[0] = 1;
        p.R_No[1] = 4;
        p.R_No[2] = 0;
        p.disp_mode = 1;
        // Row 6 needs the owner's y at 0, so a height left over from another case would end the
        // trail for the wrong reason.
        p.y = 0;
        ASSERT_EQ(effect_a6_spawn(&p, c.row), 0);
        c.change(p);
        moveOwner(3);
        // The end tests come before the frame mask, so the generator closes on this frame whatever
        // the counter says.
        frame();
        EXPECT_EQ(count(0xa9), 0u);
        ObjWork* g = records(3, 0xa6).empty() ? nullptr : records(3, 0xa6)[0];
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->R_No[0], 2);  // closing
        frame();
        frame();
        EXPECT_EQ(count(0xa6), 0u);
    }
}

struct CadenceCase {
    int16_t row;
    int frames;
    size_t copies;
};

// A moving owner: a copy on every frame the row's mask lets through, until the timer runs out
// (the timer is read before it is counted down).
TEST_F(Trails, CopiesFollowTheFrameMaskAndTheTimer) {
    // The counter runs from 4. Row 151 has mask 0 and timer 8, so 8 copies; row 6 with mask 1
    // copies at 4, 6, 8 and 10; row 0 with mask 3 at 4, 8, 12 and 16. Row 13 has mask 3 and timer
    // 26, which covers counters 4 to 29 and so the 7 multiples of four up to 28.
    const CadenceCase cases[] = {{151, 20, 8}, {6, 8, 4}, {0, 16, 4}, {13, 40, 7}};
    for (const CadenceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row);
        effect_free_all();
        gs().frame_counter = 3;
        ASSERT_EQ(effect_a6_spawn(&gs().player_work[0], c.row), 0);
        size_t made = 0;
        for (int f = 0; f < c.frames; ++f) {
            moveOwner(2);
            const size_t before = count(0xa9);
            frame();
            if (count(0xa9) > before) ++made;
        }
        EXPECT_EQ(made, c.copies);
    }
}

TEST_F(Trails, ShortTimerGivesCopiesOnAtMostTwoFrames) {
    // These rows have mask 1 and timers of 2 to 4. Each starts on an even counter, 20 frames after
    // the last, so timer 2 allows one copy and timers 3 and 4 allow two.
    for (int16_t row = 169; row <= 176; ++row) {
        SCOPED_TRACE(row);
        effect_free_all();
        ASSERT_EQ(trail_row[row].flags, 0x3f);
        ASSERT_EQ(effect_a6_spawn(&gs().player_work[0], row), 0);
        size_t made = 0;
        for (int f = 0; f < 20; ++f) {
            moveOwner(2);
            const size_t before = count(0xa9);
            frame();
            if (count(0xa9) > before) ++made;
        }
        EXPECT_GE(made, 1u);
        EXPECT_LE(made, size_t(trail_row[row].timer));
        EXPECT_LE(made, 4u);
    }
}

// ---- 0xa9 trail copy ----------------------------------------------------------------------------

TEST_F(Trails, CopiesStartAtTheOwnerJitteredDriftAndEnd) {
    for (uint8_t facing : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(facing));
        effect_free_all();
        PlayerWork& p = gs().player_work[0];
        p.facing = facing;
        ASSERT_EQ(effect_a6_spawn(&p, 151), 0);  // offset (-8, 0), speeds (384, 256)
        moveOwner(2);
        frame();
        ASSERT_EQ(count(0xa9), 1u);
        ObjWork* c = records(3, 0xa9)[0];
        const int16_t gx = int16_t(p.disp_x + (facing ? 8 : -8));
        EXPECT_EQ(c->x >> 16, gx);
        EXPECT_EQ(c->disp_mode, 0);  // set up on its first run
        // The owner stands still from here on and row 151 then only waits, so no second copy joins
        // the one under test.
        frame();
        const int32_t x0 = c->x, y0 = c->y;
        const int32_t jx = (x0 >> 16) - gx, jy = y0 >> 16;
        EXPECT_GE(jx, -3);
        EXPECT_LE(jx, 4);
        EXPECT_EQ(c->prio, jy > 1 ? 67 : 33);
        EXPECT_EQ(c->disp_mode, 2);
        frame();
        // The copy may already have ended and given up its record, so the drift is checked only
        // while this is still a running copy.
        if (c->number == 0xa9 && c->R_No[0] == 1) {
            EXPECT_EQ(c->x - x0, facing ? 384 * 256 : -384 * 256);
            EXPECT_EQ(c->y - y0, 256 * 256);
        }
    }
    // Row 151 ends on an action change, which stops the generators; copies do not look at the
    // owner.
    gs().player_work[0].R_No[1] = 9;  // the generators end; the copies play out
    for (int f = 0; f < 40; ++f) frame();
    EXPECT_EQ(count(0xa9), 0u);
    EXPECT_EQ(count(0xa6), 0u);
}

TEST_F(Trails, CopiesNeitherRunNorDrawWhileBattleEffectsAreHeld) {
    ASSERT_EQ(effect_a6_spawn(&gs().player_work[0], 151), 0);
    moveOwner(2);
    frame();
    // This second frame is the copy's first run, so it is set up before the hold begins.
    frame();
    ObjWork* c = records(3, 0xa9)[0];
    gs().battle_fx_hold = 1;
    const int32_t x = c->x;
    EXPECT_TRUE(drawsOf(frame(), 0xa9).empty());
    EXPECT_EQ(c->x, x);
}

// ---- 0xbd and 0xbe afterimages ------------------------------------------------------------------

TEST_F(Trails, AfterimagesShowOlderPositionsOfTheOwner) {
    PlayerWork& p = gs().player_work[0];
    ASSERT_EQ(effect_bd_spawn(&p, 2, 3, 119), 0);
    ASSERT_EQ(count(0xbd), 1u);
    ASSERT_EQ(records(7, 0).size(), 1u);  // the history block
    frame();
    const auto images = records(3, 0xbe);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->work2[2], 6);
    EXPECT_EQ(images[1]->work2[2], 3);
    EXPECT_EQ(images[0]->work2[3], 119);
    // Nine moves make 209 the newest entry, so entry 6 holds 203 and entry 3 holds 206. The sprite
    // changes on the way to show that images use the owner's current one, not that of the older
    // frame.
    for (int f = 0; f < 9; ++f) {
        moveOwner(1);
        p.frame.sprite = uint16_t(0x7001 + f % 3);
        frame();
    }
    // The owner stands 9 pixels on: the images 6 and 3 frames behind.
    EXPECT_EQ(images[0]->disp_x, 203);
    EXPECT_EQ(images[1]->disp_x, 206);
    EXPECT_EQ(images[0]->frame.sprite, p.frame.sprite);
    EXPECT_EQ(images[0]->prio, 41);
}

TEST_F(Trails, AfterimagesEndWithTheOwnersActionAndTheLeaderFreesItsHistory) {
    PlayerWork& p = gs().player_work[0];
    ASSERT_EQ(effect_bd_spawn(&p, 3, 4, 200), 0);
    for (int f = 0; f < 5; ++f) frame();
    ASSERT_EQ(count(0xbe), 3u);
    p.R_No[0] = 2;
    // The leader ends on one frame and frees itself and its block on the next; the images are
    // given one more frame to be gone.
    frame();
    frame();
    EXPECT_EQ(count(0xbd), 0u);
    EXPECT_TRUE(records(7, 0).empty());
    frame();
    EXPECT_EQ(count(0xbe), 0u);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
}

TEST_F(Trails, AfterimagesCountTheirDurationOnlyOutsideHitstop) {
    PlayerWork& p = gs().player_work[0];
    ASSERT_EQ(effect_bd_spawn(&p, 1, 2, 5), 0);
    frame();
    p.hitstop = 3;
    // Ten frames are twice the duration of 5, so the effect survives only because hitstop stops
    // the count. The 8 frames afterwards cover the five counted ones and the closing.
    for (int f = 0; f < 10; ++f) frame();
    EXPECT_EQ(count(0xbd), 1u);
    EXPECT_EQ(count(0xbe), 1u);
    p.hitstop = 0;
    for (int f = 0; f < 8; ++f) frame();
    EXPECT_EQ(count(0xbd), 0u);
    EXPECT_EQ(count(0xbe), 0u);
    EXPECT_EQ(gs().effect_free_count, kEffectRecords);
}

TEST_F(Trails, AfterimageLeaderNeedsTwoRecordsAndLeavesNothingWithout) {
    while (gs().effect_free_count > 1) effect_alloc(0);
    // The leader takes the last record, the history allocation fails and the leader is released
    // again, which brings the free count back to 1.
    EXPECT_EQ(effect_bd_spawn(&gs().player_work[0], 2, 3, 119), -1);
    EXPECT_EQ(gs().effect_free_count, 1);
    EXPECT_TRUE(records(3, 0xbd).empty());
}

TEST_F(Trails, AfterimageSpacingMayReachButNotPassTheHistory) {
    // Four images 4 frames apart reach entry 16, the oldest there is. The next two calls, needing
    // entry 18 and asking for no images, are turned down before a record is taken.
    EXPECT_EQ(effect_bd_spawn(&gs().player_work[0], 4, 4, 10), 0);
    EXPECT_EQ(effect_bd_spawn(&gs().player_work[0], 2, 9, 10), -1);
    EXPECT_EQ(effect_bd_spawn(&gs().player_work[0], 0, 3, 10), -1);
    EXPECT_EQ(count(0xbd), 1u);
}

}  // namespace
