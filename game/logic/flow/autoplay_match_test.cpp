// The host's autoplay seam: a human player fed, while a fight runs, by the computer opponent's
// controller instead of its pad. Left alone the human side loses the one-player match; handed to
// the controller it fights back: it deals damage, and the match is decided.
#include <gtest/gtest.h>

#include "game/logic/flow/battle_test_support.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

class AutoplayMatch : public runtime_test::ScreenTest {
protected:
    // The winner of a one-player match of two won rounds (1P human with character 5 against 12), -1
    // when it is not decided within the frames.
    int matchWinner(uint8_t autoplay) {
        boot(system_task);
        for (int i = 0; i < 6; ++i) frame();
        io().autoplay_player = autoplay;
        battle_test::versusStart(1, false, battle_test::kShownChar, 12);
        int16_t dealt = 0;
        for (int n = 0; n < 24000 && !game_stopped(); ++n) {
            frame();
            if (gs().player_work[1].vitality < gs().player_work[1].vital_max)
                dealt = int16_t(gs().player_work[1].vital_max - gs().player_work[1].vitality);
            for (int s = 0; s < 2; ++s)
                if (gs().round_wins[s] >= rounds_needed()) {
                    mDealt = dealt;
                    return s;
                }
        }
        return -1;
    }
    int16_t mDealt = 0;
};

TEST_F(AutoplayMatch, AnIdleHumanLosesTheMatch) {
    EXPECT_EQ(matchWinner(0), 1) << game_stop_report();
}

// Which side wins depends on both controllers' play; the match is decided, and the human side
// has dealt damage.
TEST_F(AutoplayMatch, TheControllerPlaysTheHumanSideAndFightsBack) {
    EXPECT_GE(matchWinner(1), 0) << game_stop_report();
    EXPECT_GT(mDealt, 0);
    EXPECT_TRUE(gs().player_work[0].human);  // still the human's side, fed by the controller
    EXPECT_EQ(gs().autoplay_top, 0) << "the top level holds only while the controller plays it";
}

}  // namespace
