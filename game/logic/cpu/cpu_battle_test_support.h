// Test support of whole computer fights: the flow bytes kept and given back around each test, and
// a battle between two computer sides started over the generated data under the game's rules.
#pragma once

#include <cstdint>
#include <cstring>

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"

namespace cpu_test {

class CpuBattleTest : public runtime_test::RuntimeTest {
protected:
    static constexpr uint32_t kStartLimit = 600;  // frames until the round's fight begins

    void SetUp() override {
        mKeeper.keep(gs().fighter_hooks), mKeeper.keep(gs().frame_counter), mKeeper.keep(gs().side_char);
        mKeeper.keep(gs().side_human), mKeeper.keep(gs().throws_on), mKeeper.keep(gs().char_data_records),
            mKeeper.keep(gs().cpu_work), mKeeper.keep(gs().cpu_rank);
        runtime_test::RuntimeTest::SetUp();
    }
    void TearDown() override {
        runtime_test::RuntimeTest::TearDown();
        random_fight::fightersReset();
        mKeeper.restore();
    }

    // Characters c0 and c1, both sides computer, until the fight begins; `input`, when given,
    // takes the place of the controller as the sides' input. False when the fight never begins.
    bool startBattle(uint8_t c0, uint8_t c1, uint16_t (*input)(PlayerWork*) = nullptr) {
        std::memset(gs().char_data_records, 0, sizeof gs().char_data_records);
        gs().fighter_hooks = FighterHooks{};
        fighter_routines_link();
        cpu_hooks();
        if (input) gs().fighter_hooks.cpu_input = input;
        random_fight::setUp(c0, c1);
        gs().side_human[0] = gs().side_human[1] = 0;
        // The game's rules: parries and guards only by the lever (no automatic defence).
        gs().side_rules_a[0] = gs().side_rules_a[1] = 0xc0;
        cpu_round_reset();
        gs().cpu_rank = 481;
        gs().frame_counter = 0;
        boot(random_fight::battleFrame);
        random_fight::afterBoot();
        for (PlayerWork& p : gs().player_work) p.human = 0;
        for (uint32_t i = 0; i < kStartLimit && gs().pl_phase != 1 && !game_stopped(); ++i) frame();
        for (PlayerWork& p : gs().player_work) p.human = 0;
        return gs().pl_phase == 1;
    }

    flow_test::FlowBytesKeeper mKeeper;
};

}  // namespace cpu_test
