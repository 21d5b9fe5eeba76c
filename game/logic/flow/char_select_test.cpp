#include "game/logic/flow/char_select.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/flow/between_match.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task_test_support.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/sound.h"

namespace {
int MODE = 5;

class CharSelectDebug : public game_task_test::BootedFlow {};

TEST_F(CharSelectDebug, Trace) {
    bootFlow();
    game_start();
    task_kill(1);
    side_human[0] = 1;
    player_work[0].human = 1;
    side_char[0] = 5;
    opponent_order_build_all(0);
    G_No[1] = MODE;
    for (int f = 0; f < 8000 && G_No[1] == MODE; ++f) {
        frame();
        if (f % 100 == 0)
            std::printf("f%d G %d %d %d op%d ap%d main%d s0 step%d sub%d dec%x sa%d ph%d timer%x st%d seq%d/%d w%d flags%x ready%d%d%d%d\n", f, G_No[1], G_No[2], G_No[3],
                        select_opening_step, select_appear_step, select_main_step, select_side[0].step, select_side[0].sub,
                        select_decided[0], select_side[0].sa_state, picture_hold[0], select_timer, select_timer_state, seq_step, seq_sub, select_wait, screen_flow_flags, int(file_channel_ready(0)), int(file_channel_ready(1)), int(file_group_ready(select_stage)), int(bgm_ready()));
    }
}

}  // namespace
