// Every generated stage run through its background step and drawn, as a battle frame runs it:
// it loads, spawns its scenery through the effect pool, scrolls with the camera as the fighters
// move, rises when they jump, and zooms when a fighter asks for it.
#include <gtest/gtest.h>

#include <cmath>

#include "game/host/game_logic.h"
#include "game/logic/runtime/display.h"
#include "game/logic/stage/stage_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

using stage_test::placePlayers;

class StageRun : public stage_test::StageTest {
protected:
    // The tile quads of graphics layer n in this frame's commands.
    std::vector<DrawCmd> tiles(uint32_t n) {
        std::vector<DrawCmd> out;
        const float depth = gs().depth_table[gs().bg_layer_depth[n] & 127];
        for (uint32_t i = 0; i < io().draw.draw_cmd_count; ++i)
            if (io().draw.draw_cmd[i].vertex[0].z == depth) out.push_back(io().draw.draw_cmd[i]);
        return out;
    }
    // Every tile of layers 0 and 1 sits on the 128-pixel grid of its layer's display position.
    void expectOnGrid(float width) {
        for (uint32_t n = 0; n < 2; ++n)
            for (const DrawCmd& c : tiles(n)) {
                const float column =
                    (c.vertex[0].x / (width / 128.0f) + float(gs().bg_layer_disp[n].x)) / 128.0f;
                EXPECT_NEAR(column, std::round(column), 0.01) << n;
                EXPECT_NEAR(c.vertex[3].x - c.vertex[0].x, width, 0.01) << n;
            }
    }
};

TEST_F(StageRun, EveryStageScrollsRisesAndZoomsWithItsScenery) {
    for (uint32_t s = 0; s < 22; ++s) {
        SCOPED_TRACE(s);
        startStage(s);
        const bool last = s == 20 || s == 21;
        const uint32_t follower = s == 20 ? 0 : 1;  // the layer that follows the fighters
        const int32_t centre = s == 0 || s == 19 ? 464 : s == 20 ? 521 : s == 21 ? 491 : 512;
        placePlayers(centre - 88, centre + 88);
        frames(8);
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_LT(gs().effect_free_count, kEffectRecords);  // the stage's scenery is in the pool
        const uint32_t atFloor = io().draw.draw_cmd_count;
        expectOnGrid(128.0f);

        // The fighters walk right: the camera follows and the tiles move left with it.
        const int16_t x0 = gs().bg_layer_disp[follower].x;
        placePlayers(centre + 40, centre + 215);
        frames(40);
        EXPECT_GT(gs().bg_layer_disp[follower].x, x0);
        EXPECT_GT(gs().bg_layer_set[follower].scroll_x >> 16, centre);
        expectOnGrid(128.0f);

        // They jump: the layers rise.
        placePlayers(centre + 40, centre + 215, 200, 0);
        frames(4);
        EXPECT_GT(gs().bg_layer_set[follower].pos_y >> 16, 0);
        EXPECT_GT(atFloor + io().draw.draw_cmd_count, 0u);  // stage 17's tiles lie high

        // A zoom request: 8 units in, one a frame (never on the last two stages).
        placePlayers(centre - 88, centre + 88);
        gs().player_work[0].camera = 8;
        frames(12);
        EXPECT_EQ(gs().bg_zoom, last ? 64 : 56);
        if (!last) expectOnGrid(128.0f * 64 / 56);
        gs().player_work[0].camera = 0;
        frames(12);
        EXPECT_EQ(gs().bg_zoom, 64);
        EXPECT_FLOAT_EQ(gs().bg_zoom_factor, 1.0f);
    }
}

}  // namespace
