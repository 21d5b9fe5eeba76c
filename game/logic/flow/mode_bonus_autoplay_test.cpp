// The host's autoplay seam on the bonus stage of the breakable object: the human side handed to
// the computer opponent's controller walks up to the object and strikes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

struct ModeBonusAutoplayRun {
    int attacks = 0;        // attacks the player started
    int16_t lowestHp = 0;   // the body's lowest hit points (slot 0)
    bool broken = false;    // the body collapsed into the wreck
    int edgeLoop = 0;       // longest run of frames in the fall off the raised floor's edge
};

class ModeBonusAutoplay : public runtime_test::ScreenTest {
protected:
    // A one-player game (1P human with character `ch`, fed by the controller) entering the
    // object's stage.
    void objectStageStart(uint8_t ch) {
        boot(system_task);
        for (int i = 0; i < 6; ++i) frame();
        io().autoplay_player = 1;
        battle_test::versusStart(1, false, ch, battle_test::kShownChar);
        gs().human_side = 0;
        gs().bonus_stage_kind = 20;
        match_stage_store(20);
        gs().grade_level[0] = 0;
        gs().side_stage[1] = 3;
        file_queue_request_set(3);
        routine_set(gs().G_No, 1, game_mode::kBonus);
    }
    // The object's stage played by the controller for `frames` frames.
    ModeBonusAutoplayRun modeBonusPlay(int frames) {
        ModeBonusAutoplayRun run;
        ObjWork* body = nullptr;
        int16_t lastCategory = 0;
        int inFall = 0;
        for (int n = 0; n < frames && !game_stopped() && gs().bonus_state != 2; ++n) {
            frame();
            if (!body && gs().bonus_state == 1) {
                body = gs().player_work[1].bonus_obj;
                if (body) run.lowestHp = body->work[0];
            }
            if (!body) continue;
            const PlayerWork& p = gs().player_work[0];
            if (p.R_No[1] == 4 && lastCategory != 4) ++run.attacks;
            lastCategory = p.R_No[1];
            inFall = p.R_No[1] == 0 && (p.R_No[2] == 54 || p.R_No[2] == 18) && p.raised ? inFall + 1 : 0;
            run.edgeLoop = std::max(run.edgeLoop, inFall);
            if (!body->work2[3]) run.lowestHp = std::min(run.lowestHp, body->work[0]);
            run.broken = run.broken || body->work2[3] != 0;
        }
        return run;
    }
};

class ModeBonusAutoplayByChar : public ModeBonusAutoplay, public ::testing::WithParamInterface<uint8_t> {};

// The controller closes in on the object, not on the figure behind it, and lands on its top as on
// the floor: it strikes the object's pieces and the body loses hit points. It never stays in the
// fall off the raised floor's edge (which stood it up on the edge and fell again, for good).
TEST_P(ModeBonusAutoplayByChar, TheControllerStrikesTheObject) {
    objectStageStart(GetParam());
    const ModeBonusAutoplayRun run = modeBonusPlay(3000);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(run.attacks, 3) << "the controller hardly attacked";
    EXPECT_LT(run.lowestHp, 400) << "the body lost no hit points";
    EXPECT_LT(run.edgeLoop, 60) << "held in the fall off the raised floor's edge";
}

INSTANTIATE_TEST_SUITE_P(Characters, ModeBonusAutoplayByChar, ::testing::Values(uint8_t(0), uint8_t(5), uint8_t(19)));

// The controller breaks the body into the wreck within the stage's clock, for some of the
// characters: which ones depends on their tactics, so the test tries them in turn.
TEST_F(ModeBonusAutoplay, TheControllerBreaksTheBody) {
    std::string tried;
    bool broken = false;
    for (uint8_t ch = 1; ch < 20 && !broken; ++ch) {
        objectStageStart(ch);
        const ModeBonusAutoplayRun run = modeBonusPlay(3000);
        broken = run.broken && !gs().bonus_time_up;
        tried += " " + std::to_string(ch) + ": lowest hp " + std::to_string(run.lowestHp) + ";";
    }
    EXPECT_TRUE(broken) << "no character broke the body:" << tried;
}

}  // namespace
