// Test support of the computer opponent: the game state kept and given back around each test,
// two standing fighters placed at chosen x, and one controller frame or one primitive frame run
// as the controller runs it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "game/logic/cpu/cpu_controller.h"
#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_view.h"
#include "game/logic/state/game_state.h"

namespace cpu_test {

class CpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = game_state_save();
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p = PlayerWork{};
            p.number = int16_t(s);
            p.char_id = 0;
            p.vitality = 160;
            gs().cpu_work[s] = CpuWork{};
            const int16_t near[3] = {51, 123, 187};  // character 0's
            for (int i = 0; i < 3; ++i) gs().cpu_work[s].near_thr[i] = near[i];
            gs().cpu_work[s].cpu_state[0] = 2;  // running a tactic
        }
        setDifficulty(2);
        gs().region_code = 1;
        gs().cpu_control_on = 1;
        gs().round_over = 0;
        gs().cpu_rank = 481;
        gs().game_on = 1;
        gs().stage_mode = 0;
        gs().cpu_final_matches = 0;
        gs().edge_left = -320;
        gs().edge_right = 320;
        place(-50, 50);
    }
    void TearDown() override { game_state_restore(*mSaved); }

    // Fighter 0 at x0 facing fighter 1 at x1.
    void place(int x0, int x1) {
        gs().player_work[0].x = x0 * 65536;
        gs().player_work[1].x = x1 * 65536;
        gs().player_work[0].facing = x0 < x1 ? 1 : 0;
        gs().player_work[1].facing = x1 < x0 ? 1 : 0;
        refresh();
    }
    // The distance and class as the controller's refresh leaves them.
    void refresh() {
        CpuWork& c = cpu();
        const int d = (gs().player_work[1].x >> 16) - (gs().player_work[0].x >> 16);
        c.distance = int16_t(d < 0 ? -d : d);
        c.dist_class = 3;
        for (int i = 2; i >= 0; --i)
            if (c.distance <= c.near_thr[i]) c.dist_class = int16_t(i);
    }
    void setDifficulty(uint8_t d) {
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty] = d;
    }
    PlayerWork* me() { return &gs().player_work[0]; }
    PlayerWork* opp() { return &gs().player_work[1]; }
    CpuWork& cpu() { return gs().cpu_work[0]; }

    // One frame of a primitive as a tactic step calls it: the word cleared first.
    template <typename F>
    uint16_t step(F&& primitive) {
        cpu().cpu_sw = 0;
        cpu().rerun = 0;
        primitive();
        return cpu().cpu_sw;
    }

    std::unique_ptr<GameState> mSaved;
};

}  // namespace cpu_test
