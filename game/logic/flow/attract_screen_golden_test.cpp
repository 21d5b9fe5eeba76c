// The attract loop's still maker logo with the coin message and the credits, drawn by the game
// screen unit on the headless device over the generated data; compared with a golden image.
#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/flow/attract.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace {

class AttractScreenGolden : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        flow_test::keepFlowBytes(mKeeper);
    }
    void TearDown() override {
        mKeeper.restore();
        ScreenTest::TearDown();
    }
    flow_test::FlowBytesKeeper mKeeper;
};

TEST_F(AttractScreenGolden, StillLogoWithTheCoinMessage) {
    sys_graphics_load();  // the game reset's display set-up
    io().settings = GameSettingsBytes{};
    io().settings.cfg_coin_mode = 1;  // two coins a credit
    coin_setup();
    coin_message_switch() = 1;
    gs().coin_attract_row = 22;
    io().play.side[0].credits = 1;
    io().play.side[0].coins = 3;
    std::memset(gs().G_No, 0, sizeof gs().G_No);
    std::memset(gs().D_No, 0, sizeof gs().D_No);
    std::memset(gs().E_No, 0, sizeof gs().E_No);
    gs().G_No[0] = 1;
    for (int i = 0; i < 400 && !(gs().G_No[1] == 1 && gs().D_No[1] == 6); ++i) {
        io().draw.draw_cmd_count = 0;  // each frame's drawing, its fade among it, ends with it
        attract_run();
        file_queue_step();
        quad_list_flush();
    }
    ASSERT_EQ(gs().D_No[1], 6) << (game_stopped() ? game_stop_report() : "");
    io().draw.draw_cmd_count = 0;
    attract_run();
    coin_read();
    gs().E_No[1] = 1;
    coin_task_attract();
    quad_list_flush();
    const std::vector<gpu::Rgba8> picture = gamePicture();
    ASSERT_FALSE(picture.empty());
    gpu::test::expectMatchesGolden("attract_logo.png", picture, 384, 224, 2);
}

// The logo fades in from black and out to black: while a fade runs the logo is drawn darker than
// the still logo, the fade's black over it (it does not cut from full light to black).
TEST_F(AttractScreenGolden, TheLogoFadesInAndOut) {
    sys_graphics_load();
    io().settings = GameSettingsBytes{};
    std::memset(gs().G_No, 0, sizeof gs().G_No);
    std::memset(gs().D_No, 0, sizeof gs().D_No);
    std::memset(gs().E_No, 0, sizeof gs().E_No);
    gs().G_No[0] = 1;
    auto light = [this] {
        io().draw.draw_cmd_count = 0;
        attract_run();
        file_queue_step();
        quad_list_flush();
        uint64_t sum = 0;
        for (const gpu::Rgba8& p : gamePicture()) sum += uint64_t(p.r) + p.g + p.b;
        return sum;
    };
    auto runTo = [this](uint8_t step) {
        for (int i = 0; i < 800 && !(gs().G_No[1] == 1 && gs().D_No[1] == step); ++i) {
            io().draw.draw_cmd_count = 0;
            attract_run();
            file_queue_step();
            quad_list_flush();
        }
        return gs().G_No[1] == 1 && gs().D_No[1] == step;
    };
    ASSERT_TRUE(runTo(5)) << (game_stopped() ? game_stop_report() : "");
    for (int i = 0; i < 3; ++i) light();
    const uint64_t fadingIn = light();  // the fourth frame of 32
    ASSERT_TRUE(runTo(6));
    const uint64_t still = light();
    ASSERT_GT(still, 0u);
    ASSERT_TRUE(runTo(7));
    for (int i = 0; i < 15; ++i) light();
    const uint64_t halfOut = light();  // half way to black
    EXPECT_LT(fadingIn, still / 2) << "fading in from black";
    EXPECT_LT(halfOut, still * 3 / 4) << "half way out to black";
    EXPECT_GT(halfOut, still / 4);
}

}  // namespace
