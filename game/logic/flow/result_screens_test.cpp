// The result, continue, game-over and records screens: their step machines, the result's wait
// cut by a button, the continue screen's outcomes by the sides' entry states, the game-over
// wait and the event mode's early end.
#include "game/logic/flow/result_screens.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/services.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/records.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

class ResultScreens : public flow_test::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        mKeeper.keep(gs().continue_count), mKeeper.keep(gs().entry_state),
            mKeeper.keep(gs().entry_frames);
        mKeeper.keep(gs().round_human), mKeeper.keep(gs().screen_flow_flags),
            mKeeper.keep(gs().win_streak);
        mKeeper.keep(gs().wins_shown), mKeeper.keep(gs().score_shown),
            mKeeper.keep(gs().win_screen_seen);
        effect_pool_init();
        result_screens_reset();
        gs().game_on = 1;
        gs().round_human[0] = gs().round_human[1] = 0;
        gs().player_work[0].human = gs().player_work[1].human = 0;
        std::memset(gs().entry_state, 0, sizeof gs().entry_state);
    }
    void TearDown() override {
        gs().player_work[0].human = gs().player_work[1].human = 0;
        io().play = HostPlayBlock{};
        result_screens_reset();
        FlowTest::TearDown();
    }
    // Frames of `task` until it reports done (-1: not within `limit`); `each` runs before every frame.
    template <typename Each>
    static int runUntilDone(int32_t (*task)(), int limit, Each each) {
        for (int n = 1; n <= limit; ++n) {
            each(n);
            if (task()) return n;
        }
        return -1;
    }
    static int runUntilDone(int32_t (*task)(), int limit) {
        return runUntilDone(task, limit, [](int) {});
    }
    // Runs until the screen's step byte reaches `step`; the frames taken.
    static int untilStep(int32_t (*task)(), const uint8_t& byte, uint8_t step, int limit) {
        for (int n = 1; n <= limit; ++n) {
            task();
            if (byte == step) return n;
        }
        return -1;
    }
};

TEST_F(ResultScreens, WinScreenShowsTheWinnersResultAndWaits170Frames) {
    gs().deciding_side = 1;
    gs().versus_flag = 0;
    gs().score_work[1][0] = 4000;
    gs().continue_used[1] = 2;
    gs().win_streak[1] = 3;
    gs().player_side = 0;
    gs().side_end[0] = gs().side_end[1] = 1;
    ASSERT_GT(untilStep(win_screen_task, gs().result_step, 3, 200), 0);
    EXPECT_EQ(gs().side_end[0], 0) << "the player side's end byte is cleared as the wipe opens";
    EXPECT_EQ(gs().side_end[1], 1);
    // The results' delayed action 14 after 20 frames with 2.
    int actions = 0;
    for (const EffectWork& e : gs().effect_pool)
        actions += e.active && e.number == 0x3a && e.R_No[1] == 14 && e.work2[3] == 20 && e.work2[0] == 2;
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(gs().score_shown, 4002u);
    EXPECT_EQ(gs().wins_shown, 3);
    EXPECT_EQ(gs().win_screen_seen[1], 1);
    int glyphs = 0;
    for (const EffectWork& e : gs().effect_pool) glyphs += e.active && e.number == 0xd3;
    EXPECT_EQ(glyphs, 7) << "sub-kinds 0-6 with a win count";
    EXPECT_EQ(gs().pause_byte, 0xFF);
    EXPECT_EQ(untilStep(win_screen_task, gs().result_step, 4, 200), 90);
    gs().music_state = 0;
    gs().music_request = MusicRequest{};
    EXPECT_EQ(runUntilDone(win_screen_task, 400), 170);
    // Below 10 frames left the music fades out at 4096 (a fade step of 32768 / 4096).
    EXPECT_EQ(gs().music_request.sub_code, 5);
    EXPECT_EQ(gs().music_request.param, 8);
    EXPECT_EQ(gs().result_step, 0) << "ready for the next match";
}

struct CutCase {
    const char* name;
    bool win;
    int press_at;  // frame of step 4 with the button down (0: never)
    bool human_in_game;
    int frames;    // step 4's frames until done
};

TEST_F(ResultScreens, AButtonCutsTheWaitToNineFrames) {
    const CutCase cases[] = {
        {"win, pressed", true, 20, true, 20 + 9 - 1},
        {"win, no press", true, 0, true, 170},
        {"win, press without a game", true, 20, false, 170},
        {"lose, round-human press", false, 50, true, 50 + 9 - 1},
        {"lose, no press", false, 0, true, 170},
    };
    for (const CutCase& c : cases) {
        result_screens_reset();
        effect_pool_init();
        int32_t (*task)() = c.win ? win_screen_task : lose_screen_task;
        gs().game_on = c.human_in_game ? 1 : 0;
        gs().player_work[0].human = 1;
        gs().round_human[0] = c.human_in_game ? 1 : 0;
        release();
        ASSERT_GT(untilStep(task, gs().result_step, 4, 400), 0) << c.name;
        const int n = runUntilDone(task, 400, [&](int frame) {
            if (frame == c.press_at) {
                press(0x10, 0);
            } else {
                release();
            }
        });
        EXPECT_EQ(n, c.frames) << c.name;
    }
}

TEST_F(ResultScreens, ResultReportsNothingWhileTheRoundFlowIsSuspended) {
    ASSERT_GT(untilStep(lose_screen_task, gs().result_step, 4, 800), 0);
    while (gs().result_timer > 1) ASSERT_EQ(lose_screen_task(), 0);
    gs().round_suspend = 1;
    EXPECT_EQ(lose_screen_task(), 0);
    gs().round_suspend = 0;
    EXPECT_EQ(lose_screen_task(), 1);
}

TEST_F(ResultScreens, AClosingResultScreenSendsItsQuoteAwayUntilTheNextOne) {
    for (int32_t (*task)() : {lose_screen_task, win_screen_task}) {
        gs().screen_fx_end = 0;
        ASSERT_GT(runUntilDone(task, 800), 0);
        EXPECT_EQ(gs().screen_fx_end, 1) << "set as the screen reports done";
        task();  // the next screen's set-up
        EXPECT_EQ(gs().screen_fx_end, 0);
    }
}

// The won match's pictures leave as its screen closes, the score's backing with the score, and
// the between-match screen's own pictures that follow stay. (The translucent backdrop, picture
// 56, answers to no closing mark and stays under the next screen.)
TEST_F(ResultScreens, AWonMatchsPicturesLeaveWithItsScreen) {
    mKeeper.keep(gs().flow_marks);
    gs().deciding_side = 0;
    gs().versus_flag = 0;
    gs().score_work[0][0] = 4000;
    auto pictures = [] {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool)
            n += e.active && e.number == 0x4c && e.work2[1] != 56;
        return n;
    };
    int shown = 0;
    const int frames = runUntilDone(win_screen_task, 800, [&](int) {
        effect_layer_run(4);
        if (pictures() > shown) shown = pictures();
    });
    ASSERT_GT(frames, 0);
    EXPECT_GE(shown, 7) << "the win screen's pictures";
    for (int n = 0; n < 3; ++n) effect_layer_run(4);  // the next screen's first frames
    EXPECT_EQ(pictures(), 0) << "every picture of the won match has left";
    // The sequence after a won match starts with the marks clear: its pictures stay.
    gs().G_No[2] = 0;
    mode_between();
    effect_4c_spawn_screen_piece(43);
    for (int n = 0; n < 3; ++n) effect_layer_run(4);
    EXPECT_EQ(pictures(), 1) << "the between-match screen's picture stays";
}

struct ContinueCase {
    const char* name;
    uint8_t mine, theirs;
    int wait;  // frames after the countdown ended; -1 stays
};

TEST_F(ResultScreens, ContinueScreenOutcomesByTheEntryStates) {
    const ContinueCase cases[] = {
        {"the other side is idle", 8, 0, 60},
        {"both game over", 3, 3, 1},
        {"player idle, other over", 0, 3, 1},
        {"player enters a name", 2, 0, -1},
        {"the other enters a name", 8, 2, -1},
        {"the other plays on", 8, 1, -1},
    };
    for (const ContinueCase& c : cases) {
        result_screens_reset();
        effect_pool_init();
        gs().player_side = 0;
        gs().continue_count[0] = 9;
        gs().entry_state[0] = gs().entry_state[1] = EntryState{};
        // The pictures arrive (or the wait limit passes), then 20 frames.
        const int shown = untilStep(continue_screen_run, gs().continue_step, 1, 400);
        ASSERT_GT(shown, 20) << c.name;
        EXPECT_LE(shown, int(kResultFxWaitLimit) + 22) << c.name;
        for (int n = 0; n < 30; ++n) EXPECT_EQ(continue_screen_run(), 0) << "counting " << c.name;
        gs().continue_count[0] = 0;  // the count's last figure still shows
        for (int n = 0; n < 5; ++n) continue_screen_run();
        EXPECT_EQ(gs().continue_step, 1) << c.name;
        gs().continue_count[0] = -1;
        gs().entry_state[0].state = c.mine;
        gs().entry_state[1].state = c.theirs;
        const int n = runUntilDone(continue_screen_run, 300);
        if (c.wait < 0) {
            EXPECT_EQ(n, -1) << c.name;
            // Once nobody enters a name and the other side is idle, it ends.
            gs().entry_state[0].state = 8;
            gs().entry_state[1].state = 0;
            EXPECT_EQ(runUntilDone(continue_screen_run, 300), 1 + 60) << c.name;
        } else {
            EXPECT_EQ(n, 2 + c.wait) << c.name;  // the step that sees the count, then the decision
        }
    }
}

// Once its pictures are in, the continue screen counts 20 frames before the count runs; a
// round-human side's button cuts what is left to its last frame.
TEST_F(ResultScreens, TheContinueScreenWaitsTwentyFramesUnlessAButtonIsPressed) {
    struct Case {
        int press_at;  // frame of the wait with the button down (-1 never)
        int frames;    // frames of the wait until the count runs
    };
    for (const Case c : {Case{-1, 20}, Case{0, 1}, Case{10, 11}, Case{18, 19}}) {
        SCOPED_TRACE(c.press_at);
        result_screens_reset();
        effect_pool_init();
        gs().player_side = 0;
        gs().continue_count[0] = 9;
        gs().round_human[0] = 1;
        release();
        gs().screen_flow_flags = 0;  // no slide runs here: the pictures' wait runs to its limit
        int n = 0, waited = 0;
        while (gs().continue_sub != 2 && n < 400) {
            waited += gs().continue_sub == 1;
            continue_screen_run(), ++n;
        }
        ASSERT_EQ(gs().continue_sub, 2);
        EXPECT_EQ(waited, int(kResultFxWaitLimit));
        int frames = 0;
        while (gs().continue_step == 0 && frames < 100) {
            if (frames == c.press_at) {
                press(0x10, 0);
            } else {
                release();
            }
            continue_screen_run();
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        release();
    }
}

TEST_F(ResultScreens, GameOverWaits420FramesUnlessAButtonIsPressed) {
    for (const bool press_it : {false, true}) {
        result_screens_reset();
        effect_pool_init();
        gs().round_human[1] = 1;
        gs().screen_flow_flags = 0;
        int n = 0;
        while (gs().play_end_sub != 2 && n < 400) play_end_sequence(), ++n;
        ASSERT_EQ(gs().play_end_sub, 2);
        gs().screen_flow_flags = 1;
        int frames = 0;
        while (gs().play_end_step == 0 && frames < 600) {
            if (press_it && frames == 100) {
                press(0, 0x20);
            } else {
                release();
            }
            play_end_sequence();
            ++frames;
        }
        EXPECT_EQ(frames, press_it ? 101 : 420);
        release();
    }
}

TEST_F(ResultScreens, PlayEndSequenceRunsThroughTheFadesToDone) {
    gs().deciding_side = 0;
    gs().beaten_stage[0][0] = 1;  // the end pieces and the winner's background
    gs().entry_frames[0] = 30;
    const int n = runUntilDone(play_end_sequence, 3000);
    ASSERT_GT(n, 420 + 60 + 30);
    EXPECT_EQ(gs().play_end_step, 0);
    int glyphs = 0;
    for (const EffectWork& e : gs().effect_pool) glyphs += e.active && e.number == 0xd3;
    EXPECT_EQ(glyphs, 8) << "sub-kinds 7-14";
}

// After the game-over display: the fade to black and back in at speed 8 (32 frames each), 5 frames
// black between, a wait while a side enters its name, 60 frames, then the deciding side's
// continue timer word (at least one frame).
TEST_F(ResultScreens, ThePlayEndFadesTakeTheirFramesAndWaitForANameEntry) {
    struct Case {
        uint16_t entry_frames;
        int last_frames;
    };
    for (const Case c : {Case{30, 30}, Case{0, 1}}) {
        SCOPED_TRACE(c.entry_frames);
        result_screens_reset();
        effect_pool_init();
        gs().deciding_side = 0;
        gs().entry_frames[0] = c.entry_frames;
        gs().round_human[0] = 1;
        gs().entry_state[0] = gs().entry_state[1] = EntryState{};
        int per_sub[8] = {};
        int n = 0;
        bool entering = false;
        gs().music_state = 0;
        gs().music_request = MusicRequest{};
        while (n < 3000) {
            const uint8_t step = gs().play_end_step, sub = gs().play_end_sub;
            press(step == 0 && n % 2 ? 0x10 : 0, 0);  // the game-over display's wait cut short
            if (step == 1 && sub == 4) {
                gs().entry_state[1].state = 2;  // a name entry starts
                entering = true;
            }
            if (step == 1 && sub == 5 && per_sub[5] == 10) gs().entry_state[1].state = 0;
            const int32_t done = play_end_sequence();
            if (step == 1) ++per_sub[sub & 7];
            ++n;
            if (done) break;
        }
        release();
        ASSERT_TRUE(entering);
        EXPECT_EQ(per_sub[2], 32) << "the fade to black";
        EXPECT_EQ(per_sub[3], 5) << "black";
        EXPECT_EQ(per_sub[4], 32) << "the fade in";
        EXPECT_EQ(per_sub[5], 11) << "the wait while a name is entered";
        EXPECT_EQ(per_sub[6], 60);
        EXPECT_EQ(per_sub[7], c.last_frames);
        // The music fades out at 546 as it ends (a fade step of 32768 / 546).
        EXPECT_EQ(gs().music_request.sub_code, 5);
        EXPECT_EQ(gs().music_request.param, 60);
    }
    gs().entry_state[1] = EntryState{};
}

TEST_F(ResultScreens, EventModeEndsWhenTheHostNoLongerReportsThePlayEnd) {
    settings().cfg_event_mode = 1;
    int n = 0;
    while (gs().play_end_step == 0 && n < 1000) play_end_sequence(), ++n;
    ASSERT_EQ(gs().play_end_step, 1);
    io().play.hostReportingPlayEnd = 1;  // the host still reports the play end: it waits
    for (int k = 0; k < 5; ++k) EXPECT_EQ(play_end_sequence(), 0);
    EXPECT_EQ(gs().play_end_step, 1);
    io().play.hostReportingPlayEnd = 0;
    EXPECT_EQ(play_end_sequence(), 1) << "no fade: done at once";
}

TEST_F(ResultScreens, RecordsScreenShowsThePlayEndView) {
    gs().G_No[0] = 2;
    gs().G_No[1] = 6;
    gs().G_No[2] = 2;
    gs().G_No[3] = 0;
    gs().records_index = 0;
    gs().records_highlight[0] = 1;
    gs().records_highlight[1] = 99;
    std::memcpy(gs().working_records, records_default_table.data(), kRecordsBytes);
    gs().music_request = MusicRequest{};
    int closed = 0;  // frames behind the closing wipe with the display set up
    const int n = runUntilDone(records_screen_run, 2000, [&](int) { closed += gs().G_No[3] == 2; });
    ASSERT_GT(n, 332);
    EXPECT_EQ(closed, 24);
    EXPECT_EQ(gs().D_No[0], 1);
    EXPECT_EQ(gs().pause_byte, 0);
    EXPECT_EQ(gs().music_request.sub_code, 1) << "the music stops as it ends";
}

}  // namespace

namespace {

// Run by their modes, with the effect layers, the continue screen's and the game-over display's
// pictures arrive by their slots' slides, never by the screens' bounded wait.
TEST_F(ResultScreens, ContinueAndGameOverPicturesArriveByTheirSlide) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint8_t step;  // the mode's step that runs the screen
        const uint8_t& sub;
    };
    const Case cases[] = {{"continue", game_mode::kContinue, 0, gs().continue_sub},
                          {"game over", game_mode::kPlayEnd, 1, gs().play_end_sub}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        result_screens_reset();
        effect_pool_init();
        gs().G_No[2] = c.step;
        gs().G_No[3] = 0;
        gs().player_side = 0;
        gs().continue_count[0] = 9;
        int frames = 0;
        while (c.sub < 2 && frames < int(kResultFxWaitLimit) + 10) {
            game_mode_dispatch(c.mode);
            ++frames;
        }
        EXPECT_EQ(c.sub, 2);
        EXPECT_NE(gs().screen_flow_flags & 1, 0) << "the slide arrived";
        EXPECT_LT(gs().result_fx_wait, kResultFxWaitLimit);
        EXPECT_LE(frames, 20) << "a slide of 458 pixels at 42 a frame";
    }
}

}  // namespace

namespace {

// The records of effect `number` in the pool.
int liveCount(uint8_t number) {
    int n = 0;
    for (const EffectWork& e : gs().effect_pool) n += e.active && e.number == number;
    return n;
}

TEST_F(ResultScreens, TheSetUpSetsTheBackgroundWord) {
    gs().result_bg_word = 0;
    gs().screen_wait = 0;
    win_screen_task();
    EXPECT_EQ(gs().result_step, 1);
    EXPECT_EQ(gs().result_bg_word, 40);
    EXPECT_EQ(gs().screen_wait, 23);
}

// Only a one-player game marks the winner's win screen as seen.
TEST_F(ResultScreens, TheWinScreenIsMarkedSeenOnlyInAOnePlayerGame) {
    for (const uint8_t versus : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(versus));
        result_screens_reset();
        gs().deciding_side = 1;
        gs().versus_flag = versus;
        gs().win_screen_seen[0] = gs().win_screen_seen[1] = 0;
        win_screen_task();
        EXPECT_EQ(gs().win_screen_seen[1], versus ? 0 : 1);
        EXPECT_EQ(gs().win_screen_seen[0], 0);
    }
    gs().versus_flag = 0;
}

// The continue and game-over pictures: slots 1 and 3 placed 458 (continue) or 466 (game over)
// left of the view and 458 below it, sliding to the view's x; the screens' display bytes.
TEST_F(ResultScreens, EndPicturesStandLeftOfAndBelowTheView) {
    struct Case {
        const char* name;
        bool game_over;
        int32_t dx;
    };
    for (const Case& c : {Case{"continue", false, 458}, Case{"game over", true, 466}}) {
        SCOPED_TRACE(c.name);
        result_screens_reset();
        effect_pool_init();
        for (uint8_t& b : gs().bg_layer_active) b = 0;
        gs().continue_count[0] = 9;
        gs().game_over_fx_display = 0;
        const int32_t x = bg_scroll_x(), y = bg_scroll_y();
        if (c.game_over)
            play_end_sequence();
        else
            continue_screen_run();
        for (const uint32_t n : {1u, 3u}) {
            EXPECT_EQ(gs().screen_slot[n].pos_x >> 16, x - c.dx) << "slot " << n;
            EXPECT_EQ(gs().screen_slot[n].pos_y >> 16, y - 458) << "slot " << n;
            EXPECT_EQ(gs().screen_slot_goal_x[n] + gs().screen_slot_goal_dx[n], x) << "slot " << n;
        }
        EXPECT_EQ(c.game_over ? gs().game_over_fx_display : gs().continue_shown, 1);
    }
}

// The continue screen shows the player side's count; its rolling digits wait until the pictures
// have come in and the screen's 20 frames have passed; the lose screen's winner leaves.
TEST_F(ResultScreens, RollingDigitsWaitForTheContinueScreen) {
    gs().player_side = 1;
    gs().continue_side = 0;
    gs().continue_count[1] = 9;
    continue_screen_run();
    EXPECT_EQ(gs().continue_side, 1);
    EXPECT_EQ(gs().continue_start[1], 1);
    EXPECT_EQ(liveCount(0x5f), 4);
    for (const int16_t p : {0x37, 0x40, 0x36, 0x2D}) EXPECT_EQ(gs().screen_part_state[p], 4) << p;
    auto rolling = [] {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool) n += e.active && e.number == 0x5f && e.R_No[0] == 1;
        return n;
    };
    int frames = 0;
    while (gs().continue_step == 0 && frames < 400) {
        effect_layer_run(4);
        EXPECT_EQ(rolling(), 0) << "frame " << frames;
        continue_screen_run();
        ++frames;
    }
    EXPECT_EQ(gs().continue_start[1], 0);
    effect_layer_run(4);
    EXPECT_EQ(rolling(), 4);
    gs().continue_count[1] = -1;
    gs().entry_state[1].state = 8;
    while (!continue_screen_run() && frames < 800) ++frames;
    EXPECT_EQ(gs().continue_shown, 0) << "the screen has ended";
}

// The play end's stage picture sets its two display bytes to 0 and 1 once faded to black.
TEST_F(ResultScreens, PlayEndStagePictureSetsItsDisplayBytes) {
    gs().play_end_display[0] = gs().play_end_display[1] = 0xFF;
    int n = 0;
    while (!(gs().play_end_step == 1 && gs().play_end_sub == 3) && n < 3000) {
        press(n % 2 ? 0x10 : 0, 0);  // the game-over display's wait cut short
        gs().round_human[0] = 1;
        play_end_sequence();
        ++n;
    }
    release();
    ASSERT_EQ(gs().play_end_sub, 3);
    EXPECT_EQ(gs().play_end_display[0], 0);
    EXPECT_EQ(gs().play_end_display[1], 1);
}

// Once faded in again after the game over, each screen shows its own pictures: after a finished
// game the winner's background with its words and figure, and no game-over banner or backdrop
// over them; after a lost game without continues the game over stays, with the figure.
TEST_F(ResultScreens, AfterTheFadeTheGameOverLeavesOnlyForTheWinnersScreen) {
    struct Case {
        const char* name;
        bool cleared;
        bool game_over_seen;
    };
    for (const Case& c : {Case{"finished game", true, false}, Case{"lost game", false, true}}) {
        SCOPED_TRACE(c.name);
        result_screens_reset();
        effect_pool_init();
        gs().G_No[2] = 1;
        gs().G_No[3] = 0;
        gs().deciding_side = 0;
        gs().beaten_stage[0][0] = c.cleared ? 1 : 0;
        settings().cfg_no_continue = 1;  // the backdrop in both cases
        gs().round_human[0] = 1;
        int n = 0;
        while (!(gs().play_end_step == 1 && gs().play_end_sub >= 5) && n < 3000) {
            press(n % 2 ? 0x10 : 0, 0);  // the game-over display's wait cut short
            game_mode_dispatch(game_mode::kPlayEnd);
            ++n;
        }
        release();
        ASSERT_EQ(gs().play_end_step, 1);
        for (int k = 0; k < 3; ++k) game_mode_dispatch(game_mode::kPlayEnd);
        auto shown = [](uint8_t number, int16_t picture) {
            for (const EffectWork& e : gs().effect_pool) {
                if (!e.active || !e.disp_mode || e.number != number) continue;
                if (number == 0x6d ? e.anim_col == picture : e.work2[1] == picture) return true;
            }
            return false;
        };
        EXPECT_EQ(shown(0x6d, 32), c.game_over_seen) << "the GAME OVER banner";
        EXPECT_EQ(shown(0x4c, 56), c.game_over_seen) << "its translucent backdrop";
        EXPECT_TRUE(shown(0x4c, 65)) << "the figure";
        EXPECT_EQ(shown(0x4c, 50), c.cleared) << "CONGRATULATIONS";
        EXPECT_EQ(shown(0x4c, 51), c.cleared);
        settings().cfg_no_continue = 0;
    }
}

// After the game over's 30, 60 and 30 frames the side is reset and its play has ended: the
// join offers wait until a screen clears its end byte.
TEST_F(ResultScreens, GameOverEndsTheSidesPlay) {
    for (const uint32_t side : {0u, 1u}) {
        SCOPED_TRACE(side);
        gs().side_end[0] = gs().side_end[1] = 0;
        gs().entry_state[side] = EntryState{8, 0, 0, 0};
        gs().continue_used[side] = 3;
        int frames = 0;
        while (gs().entry_state[side].state == 8 && frames < 400) {
            EXPECT_EQ(gs().side_end[side], 0);
            game_over_step(side);
            ++frames;
        }
        EXPECT_EQ(frames, 1 + 30 + 60 + 30);
        EXPECT_EQ(gs().side_end[side], 1);
        EXPECT_EQ(gs().side_end[side ^ 1], 0);
        EXPECT_EQ(gs().continue_used[side], 0) << "the side is reset";
    }
}

}  // namespace
