// The round-end tally of a real match end in the booted game flow, drawn by the game screen unit:
// a one-round versus game of two scripted players; 1P throws its projectile special until 2P is
// knocked out without having struck, the round is won and the match with it, and the tally brings
// in the winner's bonuses a line each, a label and a number beside it; then the win screen. The pads
// go in as raw pad words through the pad mapping and the button configuration. The tally at rest
// and the win screen are compared with golden images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/fight_script_test_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

using fight_script::kFightLeft;
using fight_script::kFightRight;
using fight_script::projectileCycle;
using fight_script::projectileMotion;
constexpr uint32_t kTallyBackOff = 120;  // frames both walk back at the round start

// The digits a round-end number shows, highest first.
std::string tallyDigits(const ObjWork& e) {
    std::string s;
    for (int i = e.parts_count - 1; i >= 0; --i) s += char('0' + e.parts[i].sprite - kTallyDigitSprite);
    return s;
}

const ObjWork* tallyRecord(uint8_t number, int16_t part) {
    for (const ObjWork& e : effect_pool)
        if (e.active && e.number == number && e.work2[1] == part) return &e;
    return nullptr;
}

class RoundEndTallyScreen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        runtime_test::ScreenTest::SetUp();
        flow_test::keepFlowBytes(mKeeper);
        mKeeper.keep(straight_wins);
        // As at power-on: no screen's closing marks stand.
        std::memset(flow_marks, 0, sizeof flow_marks);
    }
    void TearDown() override {
        io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
        for (PlayerWork& pw : player_work) pw.human = 0;
        mKeeper.restore();
        runtime_test::ScreenTest::TearDown();
    }
    void hold(uint32_t side, uint16_t word) { io().pad_raw[side].held = flow_test::rawWord(word); }
    // Boots the flow into a one-round versus game of a projectile thrower against itself and
    // fights until 2P is knocked out.
    void fightToKnockOut() {
        int thrower = 0;
        while (thrower < 20 && projectileMotion(thrower) < 0) ++thrower;
        ASSERT_LT(thrower, 20) << "a character has a projectile special";
        const std::vector<uint16_t> cycle = projectileCycle(projectileMotion(thrower));
        boot(system_task);
        for (int i = 0; i < 6; ++i) frame();
        battle_test::versusStart(0, true, uint8_t(thrower), uint8_t(thrower));
        for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
        ASSERT_TRUE(battle_test::fighting()) << "the round started";
        for (uint32_t f = 0; f < 6000 && !ko_happened; ++f) {
            hold(0, f < kTallyBackOff ? kFightLeft : cycle[(f - kTallyBackOff) % cycle.size()]);
            hold(1, f < kTallyBackOff ? kFightRight : 0);
            frame();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
        }
        ASSERT_TRUE(ko_happened);
        io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
    }
    // Frames until `done` has held for `frames` frames in a row; false after `limit`.
    template <typename Done>
    bool runHeld(Done done, uint32_t frames, uint32_t limit) {
        uint32_t held = 0;
        for (uint32_t n = 0; n < limit && held < frames; ++n) {
            frame();
            if (game_stopped()) return false;
            held = done() ? held + 1 : 0;
        }
        return held == frames;
    }

    flow_test::FlowBytesKeeper mKeeper;
};

TEST_F(RoundEndTallyScreen, TheMatchWinningKnockOutShowsTheTallyThenGoesToTheWinScreen) {
    fightToKnockOut();
    if (HasFatalFailure()) return;
    // The tally's lines have come in and shaken; it waits before the match's end.
    ASSERT_TRUE(runHeld([] { return round_flow_no[0] == round_phase::kTally && round_flow_no[1] == 2; }, 30,
                        3000))
        << game_stop_report() << " flow " << int(round_flow_no[0]) << " " << int(round_flow_no[1]) << " "
        << int(round_flow_no[2]) << " G " << int(G_No[1]);
    EXPECT_EQ(round_wins[0], 1);
    // 2P never struck: a perfect round, so four lines: the perfect, vitality, time and match win
    // bonuses, each a label picture at rest beside its number on the same row.
    ASSERT_EQ(perfect_bonus[0], 50000u);
    ASSERT_EQ(match_win_bonus, 30000u) << "a versus match won without a lost round";
    const uint32_t values[4] = {perfect_bonus[0], vitality_bonus[0], time_bonus[0], match_win_bonus};
    EXPECT_EQ(round_layout_flag, 1) << "four lines take the second row set";
    for (int16_t line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        const ObjWork* label = tallyRecord(0x4C, int16_t(round_end_tally::kFirstLabel + line));
        const ObjWork* number = tallyRecord(0xa0, int16_t(0x60 + line));
        ASSERT_NE(label, nullptr);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(label->disp_mode, 1);
        EXPECT_EQ(label->frame.sprite, round_end_tally::kLabelSprite + line);
        EXPECT_EQ(label->x >> 16, label->work2[4]) << "the label has arrived";
        EXPECT_EQ(number->R_No[2], 0) << "the number's shake is over";
        EXPECT_EQ(number->parts[0].dx, 40) << "its ones digit back in place";
        EXPECT_EQ(number->x >> 16, number->shake_count) << "the number has arrived";
        EXPECT_EQ(label->disp_y, number->disp_y + stage_disp_offset_y) << "the label and number share a row";
        EXPECT_EQ(tallyDigits(*number), std::to_string(values[line]));
    }
    gpu::test::expectMatchesGolden("round_end_tally.png", gamePicture(), 384, 224, 2);

    // The match ends in the win screen of 1P.
    ASSERT_TRUE(runHeld([] { return G_No[1] == game_mode::kWin && result_step == 4; }, 1, 3000))
        << "G_No " << int(G_No[1]) << " result step " << int(result_step);
    EXPECT_EQ(deciding_side, 0);
    EXPECT_EQ(tallyRecord(0xa0, 0x60), nullptr) << "the tally has gone with the match";
}

}  // namespace
