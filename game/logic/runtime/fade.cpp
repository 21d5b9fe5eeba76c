/*
 * Draws fades and wipes one frame per call as flat quads queued for the end of the frame. Fades
 * derive opacity from speed times a step counter, wipes derive band width from a separate counter,
 * and both counters live in the game state. A counter must be set before its effect begins, and it
 * stops once the effect has finished, so further calls keep reporting 1. The preset routines copy
 * a table row into the state, then run the matching fade each frame and clear the running byte
 * when it ends.
 */
#include "game/logic/runtime/fade.h"

#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/state/game_state.h"

// Each row is kind, speed and depth index. Kinds 0 and 1 fade in and out with black, 2 and 3 do
// the same with white.
const FadePreset fade_presets[kFadePresets] = {
    {0, 16, 22},  {1, 16, 22}, {2, 8, 22},  {3, 8, 22}, {0, 4, 22},
    {1, 255, 22}, {0, 2, 22},  {1, 16, 18}, {0, 2, 22}, {1, 8, 18},
};

namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint8_t kNoFade = 0xFF;

// A flat quad of the quad list: corners in strip order (top left, top right, bottom left,
// bottom right).
void flat(float x0, float x1, float y0, float x2, float x3, float y1, uint32_t colour,
          uint32_t depth) {
    // The index wraps at 128, so depth 130 reads entry 2. The same z goes into all four corners
    // and serves as the sort depth.
    const float z = gs().depth_table[depth & 127];
    const float quad[12] = {x0, y0, z, x1, y0, z, x2, y1, z, x3, y1, z};
    quad_add_flagged(quad, 4, z, 0x20, colour);
}

void fullScreen(uint32_t colour, uint32_t depth) {
    flat(0, 640, 0, 0, 640, 448, colour, depth);
}

// One frame of a fade; alpha rises (out) or falls (in) by speed a frame.
int32_t fadeFrame(int32_t black, uint32_t speed, uint32_t depth, bool out) {
    // Returning 0 before the counter moves freezes the fade, so a caller waiting for 1 waits until
    // the display is back on.
    if (gs().disp_off) return 0;
    const uint32_t a = speed * gs().fade_step;
    int32_t done = 0;
    uint32_t alpha;
    // At speed 16, step 15 gives 240 and step 16 gives 256, which ends the fade with alpha clamped
    // to its final value. The counter is left alone there, so the end state repeats. A speed of 0
    // would never get here.
    if (a < 255) {
        alpha = out ? a : 255 - a;
        ++gs().fade_step;
    } else {
        alpha = out ? 255 : 0;
        done = 1;
    }
    fullScreen(alpha << 24 | (black ? 0x000000 : 0xFFFFFF), depth);
    return done;
}

// Black bands of period 8: rows from y0 + k 8 with the given height, or slants whose top
// edge runs from x0 to x0 + width at y 0 and whose bottom edge is 224 further right.
void rowBands(float top, float height) {
    for (int32_t k = 0; k < 28; ++k) {
        const float y = (top + 8.0f * k) * gs().screen_scale_y, h = height * gs().screen_scale_y;
        flat(0, kScreenWidth * gs().screen_scale_x, y, 0, kScreenWidth * gs().screen_scale_x, y + h,
             kBlack, 0);
    }
}

void slantBands(float width) {
    const float sx = gs().screen_scale_x, bottom = kScreenHeight * gs().screen_scale_y;
    // This makes 76 slants. Starting 224 left of the screen is needed because each bottom edge
    // lies 224 further right: the slant from -224 reaches the bottom at x 0 and covers the lower
    // left corner.
    for (int32_t x0 = -224; x0 <= 376; x0 += 8)
        flat(x0 * sx, (x0 + width) * sx, 0, (x0 + 224) * sx, (x0 + 224 + width) * sx, bottom,
             kBlack, 0);
}

}  // namespace

void fade_state_init() {
    gs().fade_step = 0;
    gs().wipe_step = 0;
    gs().fade_preset = FadePreset{kNoFade, 0, 0};
}

// Starting at 1 rather than 0 lets the first frame already show one step of the fade.
void fade_start() {
    gs().fade_step = 1;
}

int32_t fade_out(int32_t black, uint32_t speed, uint32_t depth) {
    return fadeFrame(black, speed, depth, true);
}

int32_t fade_in(int32_t black, uint32_t speed, uint32_t depth) {
    return fadeFrame(black, speed, depth, false);
}

void fade_fill(uint32_t alpha, uint32_t depth) {
    if (gs().disp_off) return;
    fullScreen((alpha & 0xFF) << 24, depth);
}

void scrn_fill_color(uint32_t colour, uint32_t depth) {
    if (gs().disp_off) return;
    fullScreen(colour, depth);
}

void wipe_reset() {
    gs().wipe_step = 0;
}

int32_t wipe_open_step(int32_t diagonal) {
    if (gs().wipe_step >= 9) return 1;
    if (gs().wipe_step != 8 && !gs().disp_off) {
        // Steps 0 to 7 give widths 7 down to 0, so step 7 still queues bands of zero width. Step 8
        // draws nothing but counts, and step 9 reports the end.
        const float width = float(7 - gs().wipe_step);
        if (diagonal)
            slantBands(width);
        else
            rowBands(0, width);
    }
    ++gs().wipe_step;
    return 0;
}

int32_t wipe_close_step(int32_t diagonal) {
    // Tested before the finished return, so calls made after the end keep the screen black.
    if (gs().wipe_step > 7 && !gs().disp_off) fullScreen(kBlack, 0);
    if (gs().wipe_step >= 9) return 1;
    if (!gs().disp_off) {
        // Rows grow upward from the bottom of each 8-row period: at step 2 the first band covers
        // rows 5 to 8. The cap at 7 keeps the height at 8 or less on step 8.
        const float w = float(gs().wipe_step < 7 ? gs().wipe_step : 7);
        if (!diagonal)
            rowBands(8 - w - 1, w + 1);
        else if (gs().wipe_step != 8)
            slantBands(w + 1);
    }
    ++gs().wipe_step;
    return 0;
}

void fade_preset_set() {
    gs().fade_preset = gs().fade_preset_no < kFadePresets ? fade_presets[gs().fade_preset_no]
                                                          : FadePreset{kNoFade, 0, 0};
    gs().fade_step = 1;
}

void fade_preset_step() {
    int32_t done;
    switch (gs().fade_preset.kind) {
        case 0:
            done = fade_in(1, gs().fade_preset.speed, gs().fade_preset.depth);
            break;
        case 1:
            done = fade_out(1, gs().fade_preset.speed, gs().fade_preset.depth);
            break;
        case 2:
            done = fade_in(0, gs().fade_preset.speed, gs().fade_preset.depth);
            break;
        case 3:
            done = fade_out(0, gs().fade_preset.speed, gs().fade_preset.depth);
            break;
        default:
            // The no-fade kind counts as finished at once and draws nothing; any other unknown
            // kind would leave the running byte set.
            done = gs().fade_preset.kind == kNoFade;
            break;
    }
    if (done) gs().fade_running = 0;
}
