// Test support: the runtime booted with the game flow's system task, run until the game task is
// in the attract loop.
#pragma once

#include <gtest/gtest.h>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"

namespace game_task_test {

class BootedFlow : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {}
    // Boots with the system task and runs the start-up frames (the game task then runs).
    void bootFlow() {
        boot(system_task);
        for (int i = 0; i < 6; ++i) frame();
        ASSERT_EQ(gs().task_slot[5].routine, &game_task);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
};

}  // namespace game_task_test
