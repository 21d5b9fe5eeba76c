// Fades and wipes frame by frame: alphas, results, counters, the band patterns, the presets,
// and a caller's hold of four frames after a wipe has finished.
#include "game/logic/runtime/fade.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/host/game_logic.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

using runtime_test::RuntimeTest;

// One z is enough because a flat quad of the fades and wipes has the same depth at all four
// corners.
struct Flat {
    float x[4], y[4], z;
    uint32_t colour;
};

class FadeTest : public RuntimeTest {
protected:
    void TearDown() override {
        // The display-off test sets this flag in the shared game state, so it is cleared here even
        // if an assertion ended that test early.
        gs().disp_off = 0;
        RuntimeTest::TearDown();
    }
    // The quads queued this frame, in list order, as flat draw commands.
    std::vector<Flat> flush() {
        // Emptying the draw list first means that only quads queued since the last flush are
        // returned; otherwise commands from earlier frames would be counted again.
        io().draw.draw_cmd_count = 0;
        quad_list_flush();
        std::vector<Flat> out;
        for (uint32_t i = 0; i < io().draw.draw_cmd_count; ++i) {
            const DrawCmd& c = io().draw.draw_cmd[i];
            EXPECT_EQ(c.kind, uint32_t(kDrawCmdFlat));
            Flat f{};
            for (uint32_t k = 0; k < 4; ++k) f.x[k] = c.vertex[k].x, f.y[k] = c.vertex[k].y;
            f.z = c.vertex[0].z;
            f.colour = c.colour;
            out.push_back(f);
        }
        return out;
    }
    // Corners 0 and 3 are opposite ends of the strip, so checking these two fixes the whole
    // rectangle.
    static bool fullScreen(const Flat& f) {
        return f.x[0] == 0 && f.y[0] == 0 && f.x[3] == 640 && f.y[3] == 448;
    }
};

TEST_F(FadeTest, FadeOutAtSixteenTakesSixteenFrames) {
    fade_start();
    for (uint32_t frame = 1; frame <= 16; ++frame) {
        const int32_t done = fade_out(1, 16, 22);
        const std::vector<Flat> q = flush();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_TRUE(fullScreen(q[0]));
        EXPECT_FLOAT_EQ(q[0].z, gs().depth_table[22]);
        // Alpha runs 16, 32 and so on up to 240 on frame 15. On frame 16 the product is 256, so it
        // is clamped to 255 and the call reports 1.
        if (frame < 16) {
            EXPECT_EQ(done, 0) << frame;
            EXPECT_EQ(q[0].colour, (16 * frame) << 24) << frame;
            EXPECT_EQ(gs().fade_step, frame + 1);
        } else {
            EXPECT_EQ(done, 1);
            EXPECT_EQ(q[0].colour, 0xFF000000u);
        }
    }
    // Finished: the counter stays and every further call reports 1 with an opaque quad.
    EXPECT_EQ(fade_out(1, 16, 22), 1);
    EXPECT_EQ(gs().fade_step, 16);
}

// White falls from alpha 239 on frame 1 to 15 on frame 15, then to 0. The last frame still queues
// its quad even though it is fully transparent, hence the size check on every frame.
TEST_F(FadeTest, FadeInFallsToATransparentQuad) {
    fade_start();
    for (uint32_t frame = 1; frame <= 16; ++frame) {
        const int32_t done = fade_in(0, 16, 3);
        const std::vector<Flat> q = flush();
        ASSERT_EQ(q.size(), 1u);
        const uint32_t alpha = frame < 16 ? 255 - 16 * frame : 0;
        EXPECT_EQ(q[0].colour, alpha << 24 | 0xFFFFFF) << frame;
        EXPECT_EQ(done, frame == 16 ? 1 : 0) << frame;
    }
}

TEST_F(FadeTest, FrameCountsFollowTheSpeed) {
    struct Case {
        uint32_t speed, frames;
    };
    // A fade ends on the first frame where speed times frame reaches 255. Speed 2 gives 254 on
    // frame 127 and ends on 128; speed 100 gives 100, 200, 300 and ends on frame 3.
    for (const Case c :
         {Case{255, 1}, Case{16, 16}, Case{8, 32}, Case{4, 64}, Case{2, 128}, Case{100, 3}}) {
        fade_start();
        uint32_t frames = 0;
        // The count rises before each call, so it ends as the number of the frame that reported 1.
        // The bound of 1000 stops the loop if a fade never finishes.
        while (++frames < 1000 && !fade_out(1, c.speed, 22)) {
        }
        // The loop never flushes, so its quads are still queued, 128 of them at speed 2, and are
        // dropped before the next case.
        quad_list_reset();
        EXPECT_EQ(frames, c.frames) << c.speed;
    }
    fade_start();
    EXPECT_EQ(fade_out(1, 255, 22), 1);
    EXPECT_EQ(flush()[0].colour, 0xFF000000u);
}

TEST_F(FadeTest, DisplayOffFreezesFadesButWipesCount) {
    fade_start();
    gs().disp_off = 1;
    // Speed 255 would finish on its first frame with the display on, so a result of 0 shows that
    // the display flag is tested first.
    EXPECT_EQ(fade_out(1, 255, 22), 0);
    EXPECT_EQ(fade_in(1, 16, 22), 0);
    EXPECT_EQ(gs().fade_step, 1);
    fade_fill(128, 0);
    scrn_fill_color(0xFF0000FF, 0);
    wipe_reset();
    // Nine calls move the wipe counter from 0 to 9 without drawing, and the tenth reports the end,
    // the same count as with the display on.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(wipe_close_step(0), 0);
    EXPECT_EQ(wipe_close_step(0), 1);
    wipe_reset();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(wipe_open_step(1), 0);
    EXPECT_EQ(wipe_open_step(1), 1);
    EXPECT_EQ(quad_list_count(), 0u);
    gs().disp_off = 0;
    // The fade resumes at step 1 with alpha 16, so the calls made while the display was off used
    // up none of it.
    EXPECT_EQ(fade_out(1, 16, 22), 0);
    EXPECT_EQ(flush()[0].colour, 16u << 24);
}

TEST_F(FadeTest, FillsCoverTheScreen) {
    fade_fill(0x180, 9);
    scrn_fill_color(0x80FF0000, 70);
    const std::vector<Flat> q = flush();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].colour, 0x80FF0000u);  // deeper first
    EXPECT_FLOAT_EQ(q[0].z, gs().depth_table[70]);
    EXPECT_EQ(q[1].colour, 0x80000000u);  // black at alpha 0x180 & 0xFF
    EXPECT_FLOAT_EQ(q[1].z, gs().depth_table[9]);
    EXPECT_TRUE(fullScreen(q[0]) && fullScreen(q[1]));
}

TEST_F(FadeTest, CloseWipeGrowsRowBandsThenGoesBlack) {
    wipe_reset();
    // Ten calls cover steps 0 to 9: eight of growing bands, one of full black, and one that
    // reports the end.
    for (uint32_t call = 1; call <= 10; ++call) {
        const int32_t done = wipe_close_step(0);
        const std::vector<Flat> q = flush();
        const uint32_t step = call - 1;
        EXPECT_EQ(done, call == 10 ? 1 : 0) << call;
        if (step <= 7) {
            ASSERT_EQ(q.size(), 28u) << call;
            const float w = float(step);
            for (uint32_t k = 0; k < 28; ++k) {
                // Band k keeps its lower edge at 8(k + 1) and only its upper edge moves. At step 2
                // the first band runs from y 5 to 8; at step 7 it runs from 0 to 8 and the bands
                // meet.
                const float y = 8.0f * (k + 1);
                EXPECT_FLOAT_EQ(q[k].y[0], y - w - 1) << call;
                EXPECT_FLOAT_EQ(q[k].y[3], y);
                EXPECT_FLOAT_EQ(q[k].x[0], 0);
                EXPECT_FLOAT_EQ(q[k].x[3], 384);
                EXPECT_EQ(q[k].colour, 0xFF000000u);
                EXPECT_FLOAT_EQ(q[k].z, gs().depth_table[0]);
            }
        } else if (step == 8) {
            // The row form draws its 28 bands at step 8 as well, now at full height, after the
            // black quad. The slant form leaves them out.
            ASSERT_EQ(q.size(), 29u);  // black screen and the full bands
            EXPECT_TRUE(fullScreen(q[0]));
        } else {
            ASSERT_EQ(q.size(), 1u);
            EXPECT_TRUE(fullScreen(q[0]));
            EXPECT_EQ(q[0].colour, 0xFF000000u);
        }
    }
    EXPECT_EQ(gs().wipe_step, 9);
}

TEST_F(FadeTest, OpenWipeShrinksSlantBandsThenClears) {
    wipe_reset();
    for (uint32_t call = 1; call <= 10; ++call) {
        const int32_t done = wipe_open_step(1);
        const std::vector<Flat> q = flush();
        const uint32_t step = call - 1;
        EXPECT_EQ(done, call == 10 ? 1 : 0);
        if (step <= 7) {
            // The count stays at 76 even at step 7, where the width is 0 and each slant has
            // collapsed to a line.
            ASSERT_EQ(q.size(), 76u) << call;
            const float w = float(7 - step);
            // The first slant starts at -224 on the top edge and meets the bottom edge at x 0, a
            // shift equal to the 224 rows of the screen.
            EXPECT_FLOAT_EQ(q[0].x[0], -224);
            EXPECT_FLOAT_EQ(q[0].x[1], -224 + w);
            EXPECT_FLOAT_EQ(q[0].y[0], 0);
            EXPECT_FLOAT_EQ(q[0].x[2], 0);
            EXPECT_FLOAT_EQ(q[0].x[3], w);
            EXPECT_FLOAT_EQ(q[0].y[3], 224);
            EXPECT_FLOAT_EQ(q[75].x[0], 376);
        } else {
            EXPECT_EQ(q.size(), 0u) << call;
        }
    }
}

TEST_F(FadeTest, OpenRowsAndCloseSlantsMatchTheirSteps) {
    wipe_reset();
    wipe_open_step(0);
    std::vector<Flat> q = flush();
    ASSERT_EQ(q.size(), 28u);
    // The last of the 28 bands starts at 27 x 8 = 216 and is 7 high on the first step, which
    // leaves one row open beneath it.
    EXPECT_FLOAT_EQ(q[27].y[0], 216);
    EXPECT_FLOAT_EQ(q[27].y[3], 223);
    wipe_reset();
    for (uint32_t step = 0; step <= 8; ++step) {
        wipe_close_step(1);
        q = flush();
        if (step < 8) {
            ASSERT_EQ(q.size(), 76u);
            // Closing slants are one wider than their step, from 1 at step 0 to 8 at step 7, where
            // neighbours 8 apart touch.
            EXPECT_FLOAT_EQ(q[5].x[1] - q[5].x[0], float(step + 1));
        } else {
            ASSERT_EQ(q.size(), 1u);  // step 8: only the black screen
        }
    }
}

// A screen that closes with the wipe and then holds four completed frames, as the flow's wipe
// wrappers do: the screen stays black throughout the hold.
TEST_F(FadeTest, ClosedWipeHoldsBlackForFourFrames) {
    wipe_reset();
    uint32_t hold = 4, frames = 0;
    std::vector<uint32_t> quads;
    while (frames < 40) {
        ++frames;
        // The hold drops only on calls that report 1, because && skips the decrement otherwise.
        // Calls 1 to 9 return 0 and calls 10 to 13 take the hold from 4 to 0, which gives 13
        // frames.
        const bool finished = wipe_close_step(0) && --hold == 0;
        quads.push_back(uint32_t(flush().size()));
        if (finished) break;
    }
    EXPECT_EQ(frames, 13u);
    // Indices 9 to 12 are calls 10 to 13. The wipe has finished by then, yet each call queues the
    // black quad again.
    for (uint32_t f = 9; f < 13; ++f) EXPECT_EQ(quads[f], 1u) << f;  // the full black quad
}

TEST_F(FadeTest, PresetsRunTheirRowAndClearTheRunningByte) {
    struct Case {
        uint8_t preset;
        uint32_t frames;
        uint32_t last_colour;
        float depth;
    };
    // The frame counts follow from the table speeds: preset 9 has speed 8, and 8 x 32 = 256 is the
    // first product past 255. It is also the one case here that uses depth entry 18.
    const Case cases[] = {
        {0, 16, 0x00000000, gs().depth_table[22]}, {1, 16, 0xFF000000, gs().depth_table[22]},
        {2, 32, 0x00FFFFFF, gs().depth_table[22]}, {3, 32, 0xFFFFFFFF, gs().depth_table[22]},
        {5, 1, 0xFF000000, gs().depth_table[22]},  {9, 32, 0xFF000000, gs().depth_table[18]},
    };
    for (const Case& c : cases) {
        gs().fade_preset_no = c.preset;
        fade_preset_set();
        EXPECT_EQ(gs().fade_step, 1);
        gs().fade_running = 1;
        uint32_t frames = 0;
        std::vector<Flat> q;
        // The step routine clears the running byte itself, so the loop needs no result from it.
        // After the loop q holds the final frame, whose colour and depth are checked below.
        while (gs().fade_running && frames < 300) {
            ++frames;
            fade_preset_step();
            q = flush();
        }
        EXPECT_EQ(frames, c.frames) << int(c.preset);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].colour, c.last_colour) << int(c.preset);
        EXPECT_FLOAT_EQ(q[0].z, c.depth);
    }
    // A number past the table selects no fade: it ends at once and draws nothing.
    gs().fade_preset_no = 200;
    fade_preset_set();
    gs().fade_running = 1;
    fade_preset_step();
    EXPECT_EQ(gs().fade_running, 0);
    EXPECT_EQ(quad_list_count(), 0u);
}

TEST_F(FadeTest, FadeAndWipeCountersAreSeparate) {
    fade_start();
    wipe_reset();
    for (int i = 0; i < 3; ++i) {
        fade_out(1, 16, 22);
        wipe_close_step(0);
        quad_list_reset();
    }
    // Three frames take the fade from 1 to 4 and the wipe from 0 to 3; a shared counter would have
    // moved six times.
    EXPECT_EQ(gs().fade_step, 4);
    EXPECT_EQ(gs().wipe_step, 3);
}

}  // namespace
