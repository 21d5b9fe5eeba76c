// The character copy (0xcf) frame by frame: the opponent's character at mark 20, its colours at
// mark 30, the wait for the super art and for a free fighter, the return move and the own
// character back; the refusals, supersession, and `copy_char_restore`.
#include <cstring>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

// Side 1 is the copier with character 18 and side 0 the opponent with character 4, so char_id
// alone tells whose character is loaded.
class CopyFx : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        gs().stop_frames_wait = 0;
        gs().round_decided = 0;
        gs().pl_phase = 1;
        std::memset(gs().sa_gauge_work, 0, sizeof gs().sa_gauge_work);
        gs().side_char[0] = 4;
        gs().side_char[1] = 18;
        for (int s = 0; s < 2; ++s) player_work_init(&gs().player_work[s], s);
        // The copier starts busy, so copy_ready() refuses until a test frees it. The disp_mode of
        // 0 lets a later 1 prove that copyUndo ran.
        copier().act_state = 3;
        copier().R_No[1] = 4;
        copier().disp_mode = 0;
    }
    void TearDown() override {
        gs().pl_phase = 0;
        gs().side_char[0] = gs().side_char[1] = 0;
        FighterFxTest::TearDown();
    }
    PlayerWork& copier() { return gs().player_work[1]; }
    ObjWork* fx() {
        // Null when layer 6 holds no copy record, otherwise the last one listed.
        const auto r = records(6, 0xcf);
        return r.empty() ? nullptr : r.back();
    }
    void mark(uint8_t m) {
        // The mark is visible for exactly one frame and then cleared, so one call cannot trigger
        // two phases that wait for the same mark.
        copier().frame.anim_event = m;
        step(6);
        copier().frame.anim_event = 0;
    }
};

TEST_F(CopyFx, TakesTheOpponentAndComesBack) {
    ASSERT_EQ(effect_cf_spawn(&copier()), 0);
    EXPECT_EQ(copier().copy_fx_no, fx()->own_no);
    EXPECT_EQ(fx()->base_attr, 0x2010);
    // The first frame only moves R_No[0] from 0 to 1; marks are looked at from the second frame
    // on.
    step(6);
    run(6, 3);
    EXPECT_EQ(copier().char_id, 18);  // waits for mark 20
    mark(20);
    EXPECT_EQ(copier().char_id, 4);
    EXPECT_EQ(copier().data_no, char_data_no[4]);
    EXPECT_EQ(copier().atk_factor, 10);
    EXPECT_EQ(copier().def_factor, 6);
    // This has to be set before mark 30, because phase 1 falls through into the super art test.
    // With the 0 from SetUp the input would be switched off in that same frame.
    gs().sa_gauge_work[1].ready_flag = 0xff;  // its super art runs
    mark(30);
    EXPECT_EQ(copier().char_copied, 1);
    run(6, 5);
    EXPECT_EQ(copier().input_off, 0);
    gs().sa_gauge_work[1].ready_flag = 0;
    step(6);
    EXPECT_EQ(copier().input_off, 1);
    run(6, 4);
    EXPECT_EQ(copier().R_No[2], 0);  // busy: no return move yet
    // With R_No[1] and act_state at 0 and no hitstop, copy_ready() accepts on the next step.
    copier().R_No[1] = 0;
    copier().act_state = 0;
    step(6);
    EXPECT_EQ(copier().R_No[1], 4);
    EXPECT_EQ(copier().R_No[2], 33);
    EXPECT_EQ(copier().R_No[3], 0);
    mark(30);
    EXPECT_EQ(copier().char_id, 18);
    EXPECT_EQ(copier().data_no, char_data_no[18]);
    // Phase 5 only sets R_No[0] to 2 in this frame, so the record is still there; the step after
    // it undoes the state and frees it.
    step(6);
    ASSERT_NE(fx(), nullptr);
    step(6);
    EXPECT_EQ(fx(), nullptr);
    EXPECT_EQ(copier().char_copied, 0);
    EXPECT_EQ(copier().input_off, 0);
    EXPECT_EQ(copier().atk_factor, 8);
    EXPECT_EQ(copier().def_factor, 8);
    EXPECT_EQ(copier().base_attr, 0x2010);
    EXPECT_EQ(copier().attr_flags, 0x4200);
    EXPECT_EQ(copier().disp_mode, 1);
}

TEST_F(CopyFx, CopiesItsOwnCharacterFromTheSameCharacter) {
    gs().side_char[0] = 18;
    // The side is initialised again so that it takes up the changed side_char.
    player_work_init(&gs().player_work[0], 0);
    ASSERT_EQ(effect_cf_spawn(&copier()), 0);
    step(6);
    mark(20);
    EXPECT_EQ(copier().char_id, 18);
    // char_id is 18 before and after, so the raised factor is what shows that the copy took place.
    EXPECT_EQ(copier().atk_factor, 10);
}

TEST_F(CopyFx, RefusedWhileStopFramesWait) {
    gs().stop_frames_wait = 1;
    EXPECT_EQ(effect_cf_spawn(&copier()), -1);
    EXPECT_EQ(fx(), nullptr);
    EXPECT_EQ(effect_cf_spawn(nullptr), -1);
}

TEST_F(CopyFx, KnockedOutOrOutsideTheFightItWaitsForItsEnd) {
    // Variant 0 reaches phase 9 from phase 2 through ko. Variant 1 passes phases 2 and 3 and is
    // turned away by pl_phase 2.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        // The record of the previous variant is parked in phase 9 and would not leave by itself.
        effect_free_all();
        effect_pool_init();
        copier().ko = variant == 0;
        gs().pl_phase = variant == 0 ? 1 : 2;
        // The fighter must count as free here, or variant 1 would stop in phase 3 and not reach
        // the pl_phase test.
        copier().R_No[1] = 0;
        copier().R_No[2] = 1;
        copier().act_state = 0;
        ASSERT_EQ(effect_cf_spawn(&copier()), 0);
        step(6);
        mark(20);
        mark(30);
        run(6, 10);
        EXPECT_EQ(fx()->R_No[1], 9);
        EXPECT_EQ(copier().R_No[2], 1);  // no return move
    }
}

TEST_F(CopyFx, ANewerCopyOrAnEndRequestRestoresAndEndsTheOlder) {
    ASSERT_EQ(effect_cf_spawn(&copier()), 0);
    step(6);
    mark(20);
    // The pointer can still be read after the next step, since a superseded record is undone in
    // one frame and freed in the following one.
    ObjWork* older = fx();
    ASSERT_EQ(effect_cf_spawn(&copier()), 0);
    step(6);
    EXPECT_EQ(older->R_No[0], 3);
    // The older record had raised the factor to 10 at mark 20; its undo brings back 8.
    EXPECT_EQ(copier().atk_factor, 8);
    step(6);
    EXPECT_EQ(records(6, 0xcf).size(), 1u);
    fx()->end_req = 1;
    step(6);
    // An end request takes two frames as well: the first restores the state, the second frees the
    // record.
    step(6);
    EXPECT_EQ(fx(), nullptr);
}

TEST_F(CopyFx, FrozenFramesHoldThePhases) {
    ASSERT_EQ(effect_cf_spawn(&copier()), 0);
    step(6);
    gs().play_stop = 1;
    mark(20);
    EXPECT_EQ(copier().char_id, 18);
    gs().play_stop = 0;
    // The mark shown during the freeze is not remembered, so it has to be raised again to be
    // taken.
    mark(20);
    EXPECT_EQ(copier().char_id, 4);
}

// r1 to r3 go into R_No[1] to R_No[3]; the other inputs carry the names of the fields they set.
struct ReadyCase {
    int16_t r1, r2, r3;
    uint8_t decided, act_state;
    int16_t hitstop;
    bool ready;
};

TEST_F(CopyFx, ReadyForTheReturnMove) {
    // The first five rows have an undecided round, where R_No[2] does not matter but act_state 3
    // or hitstop 4 refuses. In the sixth the round is decided and the same two values no longer
    // count. The last two fail on R_No[3] == 0 and on R_No[2] == 2.
    const ReadyCase cases[] = {
        {0, 1, 0, 0, 0, 0, true},  {0, 5, 0, 0, 0, 0, true},   {1, 1, 0, 0, 0, 0, false},
        {0, 1, 0, 0, 3, 0, false}, {0, 1, 0, 0, 0, 4, false},  {0, 1, 2, 1, 3, 4, true},
        {0, 1, 0, 1, 0, 0, false}, {0, 2, 2, 1, 0, 0, false},
    };
    for (const ReadyCase& c : cases) {
        PlayerWork& p = copier();
        p.R_No[1] = c.r1;
        p.R_No[2] = c.r2;
        p.R_No[3] = c.r3;
        gs().round_decided = c.decided;
        p.act_state = c.act_state;
        p.hitstop = c.hitstop;
        EXPECT_EQ(copy_ready(&p), c.ready) << c.r1 << c.r2 << c.r3 << int(c.decided) << int(c.act_state)
                                          << c.hitstop;
    }
    // gs() outlives the test, so the flag is put back.
    gs().round_decided = 0;
}

TEST_F(CopyFx, CharacterRestoreTakesTheSidesCharacterBack) {
    // The reload brings in character 4 without setting char_copied, so the first restore call must
    // return early and leave it.
    player_work_reload(&copier(), 0);
    copier().input_off = 1;
    copy_char_restore(&copier());
    EXPECT_EQ(copier().char_id, 4);  // nothing copied: nothing to do
    copier().char_copied = 1;
    copy_char_restore(&copier());
    EXPECT_EQ(copier().char_id, 18);
    EXPECT_EQ(copier().data_no, char_data_no[18]);
    EXPECT_EQ(copier().char_copied, 0);
    EXPECT_EQ(copier().input_off, 0);
}

}  // namespace
