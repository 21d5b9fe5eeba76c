// A computer round recorded with `play_mode` 1 and played again as human input: both sides'
// recorded words fed as the pads of a fresh game give the same fight, frame by frame.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/logic/cpu/cpu_round_test_support.h"
#include "game/logic/flow/replay_input.h"
#include "game/logic/runtime/runtime_test_support.h"

namespace {

constexpr uint32_t kRpFrames = 3600;  // a minute of fight at most

class CpuReplay : public cpu_round::RoundTest {
protected:

    // The round set up with both sides computer or both human. The fighters' rules that tell a
    // computer side from a human one (the defence column, the gauge's offset) coincide at the
    // fighters' difficulty 2, so that the sides differ only in where their words come from.
    bool begin(cpu_round::RoundSetup s, bool computer, std::function<void(uint32_t)> before) {
        s.computer[0] = s.computer[1] = computer ? 1 : 0;
        cpu_round::prepare(s);
        boot(random_fight::battleFrame);
        gs().cpu_difficulty = 2;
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
        frame();
        replay_record_frame();
        mHashes.push_back(random_fight::stateHash());
        ++mFrame;
    }

    std::vector<uint64_t> mHashes;
    uint32_t mFrame = 0;
    std::function<void(uint32_t)> mBefore;
};

TEST_F(CpuReplay, ARecordedComputerRoundReplaysAsHumanInputFrameByFrame) {
    cpu_round::RoundSetup s;
    s.chars[0] = 2;
    s.chars[1] = 14;
    s.difficulty = 5;
    s.level_clock = 721;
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
    ASSERT_TRUE(begin(s, false, feed)) << game_stop_report();
    EXPECT_EQ(gs().player_work[0].human + gs().player_work[1].human, 2);
    while (mHashes.size() < recorded.size() && !game_stopped()) step();
    ASSERT_EQ(mHashes.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(mHashes[i], recorded[i]) << "frame " << i;
}

}  // namespace
