// The fixture of the whole-round computer tests: the runtime test's boot and frame, with the game
// state saved before and put back after each test. Test framework; game thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "game/logic/cpu/cpu_round_support.h"
#include "game/logic/runtime/runtime_test_support.h"

namespace cpu_round {

class RoundTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        mSaved = game_state_save();
        runtime_test::RuntimeTest::SetUp();
    }
    void TearDown() override {
        runtime_test::RuntimeTest::TearDown();
        random_fight::fightersReset();
        game_state_restore(*mSaved);
    }

private:
    std::unique_ptr<GameState> mSaved;
};

}  // namespace cpu_round
