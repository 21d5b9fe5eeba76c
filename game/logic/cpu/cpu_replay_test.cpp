// A computer round recorded with `play_mode` 1 and played again as human input: both sides'
// recorded words fed as the pads of a fresh game give the same fight, frame by frame, once the
// recogniser slots the computer's steps restart are restarted in the same frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "game/logic/cpu/cpu_round_test_support.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/flow/replay_input.h"
#include "game/logic/runtime/runtime_test_support.h"

namespace {

constexpr uint32_t kRpFrames = 3600;  // a minute of fight at most
constexpr int kRpSlots = 3;           // the dash slots and the high-jump slot
// Frames between copies of the whole state the replay rewinds to.
constexpr uint32_t kRpCheckpointFrames = 32;

// The recogniser's slots 0-2 of both sides.
struct RpSlots {
    CmdSlot slot[2][kRpSlots];
    int16_t ready[2][kRpSlots];
};

RpSlots rpSlots() {
    RpSlots r;
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < kRpSlots; ++n) {
            r.slot[side][n] = gs().cmd_slot[side][n];
            r.ready[side][n] = gs().cmd_work[side].ready[n];
        }
    return r;
}

// The slots of a side that differ from the recorded ones, as bits.
uint32_t rpDiffer(const RpSlots& r, int side) {
    uint32_t bits = 0;
    for (int n = 0; n < kRpSlots; ++n)
        if (std::memcmp(&gs().cmd_slot[side][n], &r.slot[side][n], sizeof(CmdSlot)) != 0 ||
            gs().cmd_work[side].ready[n] != r.ready[side][n])
            bits |= 1u << n;
    return bits;
}

// The slots of each side restarted before a frame, as bits.
struct RpRestart {
    uint32_t side[2];
};

void rpReload(const RpRestart& r) {
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < kRpSlots; ++n)
            if (r.side[side] & (1u << n)) cmd_slot_reload(side, n);
}

class CpuReplay : public cpu_round::RoundTest {
protected:

    // The round set up with both sides computer or both human. The fighters' rules that tell a
    // computer side from a human one (the defence column, the gauge's offset) coincide at
    // difficulty 2, which the rounds use, so that the sides differ only in where their words
    // come from.
    bool begin(cpu_round::RoundSetup s, bool computer, std::function<void(uint32_t)> before) {
        s.computer[0] = s.computer[1] = computer ? 1 : 0;
        cpu_round::prepare(s);
        boot(random_fight::battleFrame);
        gs().cpu_level_extra = 0;
        gs().play_mode = computer ? 1 : 0;
        replay_clear();
        mFrame = 0;
        mBefore = std::move(before);
        mHashes.clear();
        return cpu_round::start(s, [this] { step(); });
    }
    // One battle frame as the battle mode runs it: the pads, the frame, the recording.
    void step() {
        if (mBefore) mBefore(mFrame);
        if (mFrame < mSlots.size())
            replayFrame();
        else
            frame();
        replay_record_frame();
        if (mRecordSlots) mSlots.push_back(rpSlots());
        mHashes.push_back(random_fight::stateHash());
        ++mFrame;
    }
    // A frame whose slots 0-2 end unlike the recorded round's is run again with those slots
    // restarted first, as the computer's step restarted them before they read the frame's word.
    // The state before the frame comes from the last checkpoint (the whole state, every
    // kRpCheckpointFrames frames) with the frames since run again as they ran.
    void replayFrame() {
        if (!mCheckpoint || mFrame - mCheckpointFrame >= kRpCheckpointFrames) {
            if (!mCheckpoint) mCheckpoint = game_state_save();
            std::memcpy(static_cast<void*>(mCheckpoint.get()), &gs(), sizeof(GameState));
            mCheckpointIo = io();
            mCheckpointFrame = mFrame;
            mRestarts.clear();
        }
        frame();
        const RpRestart restart = {rpDiffer(mSlots[mFrame], 0), rpDiffer(mSlots[mFrame], 1)};
        if (restart.side[0] | restart.side[1]) {
            rewind();
            rpReload(restart);
            frame();
            ++mRestarted;
        }
        mRestarts.push_back(restart);
    }
    // Back to the state before this frame: the checkpoint, then the frames after it again, with
    // their restarts, recordings and pads.
    void rewind() {
        game_state_restore(*mCheckpoint);
        io() = mCheckpointIo;
        for (uint32_t f = mCheckpointFrame; f < mFrame; ++f) {
            rpReload(mRestarts[f - mCheckpointFrame]);
            frame();
            replay_record_frame();
            if (mBefore) mBefore(f + 1);
        }
    }

    std::vector<uint64_t> mHashes;
    std::vector<RpSlots> mSlots;  // recorded: slots 0-2 after every frame
    bool mRecordSlots = false;
    uint32_t mRestarted = 0;
    std::unique_ptr<GameState> mCheckpoint;
    GameHostIo mCheckpointIo;
    uint32_t mCheckpointFrame = 0;
    std::vector<RpRestart> mRestarts;  // the restarts of each frame since the checkpoint
    uint32_t mFrame = 0;
    std::function<void(uint32_t)> mBefore;
};

TEST_F(CpuReplay, ARecordedComputerRoundReplaysAsHumanInputFrameByFrame) {
    cpu_round::RoundSetup s;
    s.chars[0] = 2;
    s.chars[1] = 14;
    s.difficulty = 2;
    s.level_clock = 721;
    // Besides producing words, the computer's jump and command steps restart the recogniser's
    // dash and high-jump slots (0-2) as they begin, so that a plain jump after a crouch stays a
    // plain jump; a human side fed the same words keeps them running. The replay restarts those
    // slots where the recorded round had them restarted, and compares everything else.
    mRecordSlots = true;
    ASSERT_TRUE(begin(s, true, nullptr)) << game_stop_report();
    for (uint32_t f = 0; f < kRpFrames && gs().pl_phase == 1 && !game_stopped(); ++f) step();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<uint64_t> recorded = mHashes;
    ASSERT_GT(recorded.size(), 600u);
    for (uint32_t side = 0; side < 2; ++side) {
        ASSERT_EQ(replay_frames(side), recorded.size()) << "side " << side << ": one word a frame";
        EXPECT_EQ(gs().replay_rec_full[side], 0);
        // The computer's words, not a constant: the recording holds runs of many words.
        EXPECT_GT(gs().replay_rec_len[side], recorded.size() / 16) << "side " << side;
    }
    // Kept aside: the fresh game's set-up empties the recording it reads from.
    std::vector<uint16_t> words[2];
    for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t f = 0; f < recorded.size(); ++f) words[side].push_back(replay_word(side, f));

    // The recorded words as the sides' pads and switch words.
    auto feed = [&words](uint32_t frame) {
        for (uint32_t side = 0; side < 2; ++side) {
            const uint16_t w = frame < words[side].size() ? words[side][frame] : 0;
            gs().side_pad[side] = w;
            (side ? gs().p2sw : gs().p1sw) = w;
        }
    };
    mRecordSlots = false;
    ASSERT_TRUE(begin(s, false, feed)) << game_stop_report();
    EXPECT_EQ(gs().player_work[0].human + gs().player_work[1].human, 2);
    while (mHashes.size() < recorded.size() && !game_stopped()) step();
    ASSERT_EQ(mHashes.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(mHashes[i], recorded[i]) << "frame " << i;
    // Restarts are the exception: most frames replay from the words alone.
    EXPECT_GT(mRestarted, 0u);
    EXPECT_LT(mRestarted, recorded.size() / 8);
}

}  // namespace
