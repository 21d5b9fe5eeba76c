/*
 * Turns 16.16 background positions into one transform per render layer and keeps the zoom they
 * share. Setters write positions, bg_positions_latch freezes them, bg_positions_zoom applies the
 * zoom offsets to the latched pixels, and the matrix builders read the result, so a frame needs
 * the calls in that order. The zoom steps derive factor and offsets from bg_zoom, and
 * bg_zoom_control drives them from the camera fields. Layer and plane builders write the same
 * bg_matrix slots, so the later writer wins.
 */
#include "game/logic/stage/bg_plane.h"

#include <cstring>

#include "game/logic/runtime/display.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

const uint8_t bg_stage_matrix_mask[22] = {0x00, 0xa0, 0x04, 0x00, 0x00, 0x20, 0xa0, 0x04, 0x26, 0x26, 0x00,
                                          0xa0, 0x26, 0x20, 0x00, 0x20, 0x20, 0x00, 0x20, 0xa0, 0x20, 0xa0};
const uint8_t bg_ending_matrix_mask[24] = {0x40, 0x00, 0x20, 0x40, 0x60, 0x80, 0x40, 0x80, 0x00, 0x00, 0xe4, 0x80,
                                           0x00, 0x40, 0xe0, 0x80, 0xe0, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x60, 0x00};

namespace {

int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}

// Offsets that keep the zoom centre in place: 16-bit products, logical shifts, modulo 512.
void zoomOffsets(int16_t cx, int16_t cy) {
    // The transform scales about the top left corner, and the offsets make up for that. At zoom 48
    // with cx 192, (16 * 192) >> 6 is 48, and column 192 stays put: (192 - 48) * 64 / 48 = 192. A
    // product wraps before its shift: 62 * 2000 becomes 58464, then 913, then 401.
    const uint16_t v = gs().bg_zoom;
    if (v >= 64) {
        const uint16_t px = uint16_t(uint16_t(v - 64) * uint16_t(cx));
        const uint16_t py = uint16_t(uint16_t(v - 64) * uint16_t(cy + 21));
        gs().bg_zoom_offset_x = int16_t(-int32_t((px >> 6) & 511));
        gs().bg_zoom_offset_y = int16_t(-int32_t((py >> 6) & 511));
        if (gs().bg_zoom_offset_y == -20) gs().bg_zoom_offset_y = -19;
    } else {
        const uint16_t px = uint16_t(uint16_t(64 - v) * uint16_t(cx));
        const uint16_t py = uint16_t(uint16_t(64 - v) * uint16_t(cy + 21));
        gs().bg_zoom_offset_x = int16_t((px >> 6) & 511);
        gs().bg_zoom_offset_y = int16_t((py >> 6) & 511);
    }
}

void zoomFactor() {
    gs().bg_zoom_factor = gs().bg_zoom == 64 ? 1.0f : 64.0f / float(gs().bg_zoom);
}

void zoomOutOne() {
    bg_zoom_out_step(gs().bg_zoom_centre_x, gs().bg_zoom_centre_y, 1);
    // The level is counted apart from bg_zoom, so the reset at 64 puts zoom, factor and offsets
    // exactly at rest. Clearing bg_zoom_active allows a new centre.
    if (++gs().bg_zoom_level >= 64) {
        gs().bg_zoom_level = 64;
        gs().bg_zoom_active = 0;
        bg_zoom_reset();
    }
}

// Screen scale, zoom and the flip to y upward from the bottom edge, then the display position.
void layerTransform(const BgDisp& disp, float* out) {
    // The last call acts first on a point. With display (320, 56), factor 2 and screen scale 1,
    // point (420, 106) becomes (100, 50), then (100, 174) after flip and lift, then (200, 348).
    mtx_identity(nullptr);
    mtx_scale(nullptr, gs().screen_scale_x, gs().screen_scale_y, 1.0f);
    mtx_scale(nullptr, gs().bg_zoom_factor, gs().bg_zoom_factor, 1.0f);
    mtx_translate(nullptr, 0.0f, float(kScreenHeight), 0.0f);
    mtx_scale(nullptr, 1.0f, -1.0f, 1.0f);
    mtx_translate(nullptr, -float(disp.x), -float(disp.y), 0.0f);
    mtx_store(out);
}

}  // namespace

void bg_set_layer_pos(uint32_t n, int32_t x, int32_t y) {
    if (n >= kBgRenderLayers) return;
    gs().bg_layer_pos[n].x = int32_t(uint32_t(x) << 16);
    // Adds 16 to y, so 40 is stored as 56. The new position has no effect until the next latch.
    gs().bg_layer_pos[n].y = int32_t(uint32_t(y + 16) << 16);
}

void bg_set_plane_scroll(uint32_t n, int32_t x, int32_t y) {
    if (n >= kBgRenderLayers) return;
    BgPos& p = gs().bg_plane_scroll[n];
    // Unlike a layer position, a scroll is latched at once.
    p.x = p.latched_x = int32_t(uint32_t(x) << 16);
    p.y = p.latched_y = int32_t(uint32_t(y) << 16);
}

void bg_layer_pos_clear_all() {
    std::memset(gs().bg_layer_pos, 0, sizeof gs().bg_layer_pos);
    std::memset(gs().bg_layer_disp, 0, sizeof gs().bg_layer_disp);
    std::memset(gs().bg_plane_disp, 0, sizeof gs().bg_plane_disp);
}

void bg_plane_scroll_clear_all() {
    std::memset(gs().bg_plane_scroll, 0, sizeof gs().bg_plane_scroll);
}

void bg_enable_set(uint16_t bits) {
    gs().bg_enable |= bits;
    gs().bg_enable_shown = gs().bg_enable;
}

void bg_enable_clear(uint16_t bits) {
    gs().bg_enable &= uint16_t(~bits);
    gs().bg_enable_shown = gs().bg_enable;
}

void bg_enable_copy() {
    gs().bg_enable_shown = gs().bg_enable;
}

void bg_positions_latch() {
    for (uint32_t n = 0; n < kBgRenderLayers; ++n) {
        gs().bg_layer_pos[n].latched_x = gs().bg_layer_pos[n].x;
        gs().bg_layer_pos[n].latched_y = gs().bg_layer_pos[n].y;
        gs().bg_plane_scroll[n].latched_x = gs().bg_plane_scroll[n].x;
        gs().bg_plane_scroll[n].latched_y = gs().bg_plane_scroll[n].y;
    }
}

void bg_positions_zoom() {
    for (uint32_t n = 0; n < kBgRenderLayers; ++n) {
        // Layer y grows upward while the zoom centre is measured from the top, so the y offset is
        // subtracted: (320, 56) with offsets (10, 4) gives (330, 52).
        gs().bg_layer_disp[n] = {
            int16_t(pixel(gs().bg_layer_pos[n].latched_x) + gs().bg_zoom_offset_x),
            int16_t(pixel(gs().bg_layer_pos[n].latched_y) - gs().bg_zoom_offset_y)};
        gs().bg_plane_disp[n] = {
            int16_t(pixel(gs().bg_plane_scroll[n].latched_x) + gs().bg_zoom_offset_x),
            int16_t(pixel(gs().bg_plane_scroll[n].latched_y) - gs().bg_zoom_offset_y)};
    }
}

void bg_zoom_reset() {
    gs().bg_zoom = 64;
    gs().bg_zoom_factor = 1.0f;
    gs().bg_zoom_offset_x = 0;
    gs().bg_zoom_offset_y = 0;
}

void bg_zoom_set(uint16_t value) {
    // Leaves bg_zoom alone, so the next effective zoom step replaces this factor. A value of 0
    // gives 64.0 instead of a division by zero.
    gs().bg_zoom_factor = value == 64 ? 1.0f : value ? 64.0f / float(value) : 64.0f;
}

void bg_zoom_in_step(int16_t cx, int16_t cy, uint16_t step) {
    if (gs().bg_zoom <= 1) {
        gs().bg_zoom_factor = 64.0f;
        return;
    }
    gs().bg_zoom = step >= gs().bg_zoom
                       ? uint16_t(1)
                       : uint16_t(gs().bg_zoom - step);  // never 0: the factor divides by it
    zoomFactor();
    zoomOffsets(cx, cy);
}

void bg_zoom_out_step(int16_t cx, int16_t cy, uint16_t step) {
    // 65472 is 64 * 1023, hence the factor. Below it a step of up to 64 cannot wrap: 65471 + 64 =
    // 65535.
    if (gs().bg_zoom >= 65472) {
        gs().bg_zoom_factor = 1.0f / 1023.0f;
        return;
    }
    gs().bg_zoom = uint16_t(gs().bg_zoom + step);
    zoomFactor();
    zoomOffsets(cx, cy);
}

void bg_zoom_control() {
    if (gs().bg_hold || gs().special_stage || (gs().bg_intro_active && gs().bg_zoom_level == 64))
        return;
    gs().bg_zoom_limit = uint16_t(64 - gs().camera_zoom_amount);
    const uint16_t now = gs().camera_flags & 0xFF;
    // A request starts when a low flag bit is set that was clear in camera_flags_prev. While
    // bg_zoom_active is set the centre stays fixed, so the offsets do not jump in mid-zoom.
    if ((now & ~(gs().camera_flags_prev & 0xFF)) && gs().bg_zoom_active == 0) {
        gs().bg_zoom_active = 1;
        // Target y counts up from the bottom, the centre down from the top: 100 gives 124, and 400
        // is held at 0.
        const int32_t cy = 224 - gs().camera_target_y;
        gs().bg_zoom_centre_y = int16_t(cy < 0 ? 0 : cy);
        const BgLayer& main = gs().bg_layer_set[1];
        if (gs().camera_target_x >= main.min_x && gs().camera_target_x <= main.max_x) {
            gs().bg_zoom_centre_x = 192;
            gs().bg_zoom_centre_y = 224;
        } else {
            gs().bg_zoom_centre_x = int16_t(gs().camera_target_x - pixel(main.scroll_x) + 192);
        }
    }
    if (now) {
        if (gs().bg_zoom_level > gs().bg_zoom_limit) {
            bg_zoom_in_step(gs().bg_zoom_centre_x, gs().bg_zoom_centre_y, 1);
            --gs().bg_zoom_level;
        } else if (gs().bg_zoom_level < gs().bg_zoom_limit) {
            zoomOutOne();
        }
    } else if (gs().bg_zoom_level < 64) {
        zoomOutOne();
    }
}

void bg_layer_matrix(uint32_t n) {
    if (n >= kBgRenderLayers) return;
    layerTransform(gs().bg_layer_disp[n], gs().bg_matrix[n]);
}

void bg_layer_view_place(uint32_t n, int32_t x, int32_t y) {
    if (n >= kBgRenderLayers) return;
    BgPos& p = gs().bg_layer_pos[n];
    // y goes in without the 16 that bg_set_layer_pos adds.
    p.x = p.latched_x = int32_t(uint32_t(x) << 16);
    p.y = p.latched_y = int32_t(uint32_t(y) << 16);
    gs().bg_layer_disp[n].x = int16_t(x + gs().bg_zoom_offset_x);
    gs().bg_layer_disp[n].y = int16_t(y - gs().bg_zoom_offset_y);
    bg_layer_matrix(n);
}

void bg_plane_matrix(uint32_t n) {
    // Plane n + 1 of the eight: the last layer has no plane after it.
    if (n + 1 >= kBgRenderLayers) return;
    layerTransform(gs().bg_plane_disp[n + 1], gs().bg_matrix[n]);
}

void bg_view_setup() {
    mtx_identity(nullptr);
    mtx_scale(nullptr, gs().screen_scale_x, gs().screen_scale_y, 1.0f);
    mtx_translate(nullptr, 0.0f, float(kScreenHeight), 0.0f);
    mtx_scale(nullptr, 1.0f, -1.0f, 1.0f);
    mtx_store(gs().bg_base_matrix);
}

void bg_stage_matrices() {
    // The top bit stands for layer 0, so mask 0x26 picks layers 2, 5 and 6.
    const uint8_t mask = bg_stage_matrix_mask[gs().bg_stage % 22];
    for (uint32_t n = 0; n < kBgRenderLayers; ++n)
        if (mask & (0x80 >> n)) bg_layer_matrix(n);
}

void bg_ending_matrices() {
    const uint8_t mask = bg_ending_matrix_mask[gs().bg_ending_picture % 24];
    for (uint32_t n = 0; n < kBgRenderLayers; ++n)
        if (mask & (0x80 >> n)) bg_plane_matrix(n);
    // No ending mask has bit 0x10, so the planes leave slot 3 free for this layer.
    bg_layer_matrix(3);
}

void bg_matrices_build() {
    // Here bit n is layer n, the reverse of the stage masks: 0x5 builds layers 0 and 2.
    for (uint32_t n = 0; n < 4; ++n)
        if (gs().bg_enable_shown & (1u << n)) bg_layer_matrix(n);
}

void bg_tiles_off_set(uint8_t value) {
    gs().bg_tiles_off = value;
}
