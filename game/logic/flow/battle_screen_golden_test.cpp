// The round announcement over the stage with both fighters, drawn by the game screen unit from
// the booted game flow's first round of a versus game, compared with a golden image.
#include <gtest/gtest.h>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

class BattleScreen : public runtime_test::ScreenTest {};

// The master's step (0 while no announcement runs).
int16_t announceStep() {
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == 0x70) return e.R_No[0];
    return 0;
}

TEST_F(BattleScreen, RoundAnnouncementOverTheStage) {
    boot(system_task);
    for (int i = 0; i < 6; ++i) frame();
    ASSERT_EQ(gs().task_slot[5].routine, &game_task);
    battle_test::versusStart(1);
    for (int n = 0; n < 1000 && announceStep() != 3; ++n) frame();
    ASSERT_EQ(announceStep(), 3) << "the word and the round number show in step 3";
    for (int i = 0; i < 30; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    const std::vector<gpu::Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("round_announcement.png", picture, 384, 224, 2);
}

}  // namespace
