// The recording of a `play_mode` 1 game: runs of at most 16 frames of one word, one frame per
// record, nothing outside a credited game, the bounded store, and the computer's side of it (its
// word written into the side's input word and recorded once, or only returned for a side that
// is played back).
#include <gtest/gtest.h>

#include <memory>

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/flow/replay_input.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

namespace {

class ReplayInput : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = game_state_save();
        gs().game_on = 1;
        gs().play_mode = 1;
        replay_clear();
    }
    void TearDown() override { game_state_restore(*mSaved); }

    // One frame in which the battle frame records side 0's word `w`.
    void record(uint16_t w) {
        gs().p1sw = w;
        replay_record_frame();
    }

    std::unique_ptr<GameState> mSaved;
};

TEST_F(ReplayInput, RunsOfOneWordHoldSixteenFramesAtMost) {
    struct Case {
        uint16_t word;
        uint32_t frames;
        uint32_t runs;  // runs the case adds
    };
    const Case cases[] = {{0x0000, 1, 1}, {0x0012, 16, 1}, {0x0012, 1, 1}, {0x0408, 40, 3},
                          {0x077f, 17, 2}, {0x0002, 3, 1}};
    uint32_t runs = 0, frames = 0;
    for (const Case& c : cases) {
        for (uint32_t f = 0; f < c.frames; ++f) record(c.word);
        runs += c.runs;
        EXPECT_EQ(gs().replay_rec_len[0], runs) << std::hex << c.word;
        for (uint32_t f = 0; f < c.frames; ++f) EXPECT_EQ(replay_word(0, frames + f), c.word);
        frames += c.frames;
        EXPECT_EQ(replay_frames(0), frames);
    }
    EXPECT_EQ(replay_word(0, frames), 0);  // beyond the end
    EXPECT_EQ(replay_frames(1), frames);   // side 1 recorded its (zero) word each frame
    EXPECT_EQ(gs().replay_rec_len[1], (frames + 15) / 16);
}

TEST_F(ReplayInput, NothingOutsideAGameOrPlayModeOneAndAFullStoreEnds) {
    gs().game_on = 0;
    record(0x10);
    gs().game_on = 1;
    gs().play_mode = 3;
    record(0x10);
    EXPECT_EQ(replay_frames(0), 0u);
    gs().play_mode = 1;
    for (uint32_t i = 0; i < kReplayRecEntries; ++i) record(uint16_t(i & 1 ? 0x10 : 0x20));
    EXPECT_EQ(gs().replay_rec_full[0], 0);
    record(0x20);  // the last run is 0x10: no room for a new one
    EXPECT_EQ(gs().replay_rec_full[0], 1);
    record(0x10);  // nor for anything after it
    EXPECT_EQ(replay_frames(0), kReplayRecEntries);
    replay_input_hook(0, 2);
    EXPECT_EQ(gs().p1sw, 0);
}

TEST_F(ReplayInput, TheComputerWordIsTheSideWordRecordedOnceUnlessPlayedBack) {
    gs().player_work[0].number = 0;
    gs().player_work[1].number = 1;
    gs().cpu_control_on = 0;  // control off: the controller's word is 0
    gs().p1sw = 0x0123;
    EXPECT_EQ(cpu_main(&gs().player_work[0]), 0);
    EXPECT_EQ(gs().p1sw, 0);
    EXPECT_EQ(gs().cpu_fed[0], 1);
    replay_record_frame();  // not recorded a second time
    EXPECT_EQ(replay_frames(0), 1u);
    EXPECT_EQ(gs().cpu_fed[0], 0);
    gs().replay_op[1] = 99;
    gs().p2sw = 0x0123;
    EXPECT_EQ(cpu_main(&gs().player_work[1]), 0);
    EXPECT_EQ(gs().p2sw, 0x0123);
    EXPECT_EQ(gs().cpu_fed[1], 0);
    EXPECT_EQ(replay_frames(1), 1u);  // only the battle frame's record of the first frame
}

}  // namespace
