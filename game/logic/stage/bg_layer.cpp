/*
 * Moves the background layers: it follows the players, carries out camera requests, derives the
 * far layers' parallax and hands the results to the render layers and planes. bg_main sets a stage
 * up over its first calls and then runs the stage's routine on each later one. The layer steps
 * work on the record bg_current_layer points to; the main layer has to step first, because it
 * leaves bg_offset_x and bg_offset_y, from which the far layers are computed.
 * bg_camera_track_players turns the players' camera words into the targets bg_camera_step moves
 * to. Positions are 16.16 fixed point, and turn into display positions, with the quake added,
 * before the hand-over.
 */
#include "game/logic/stage/bg_layer.h"

#include <algorithm>
#include <array>

#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/bg_routine.h"
#include "game/logic/state/game_state.h"

namespace {

// 16.16 fixed point: 0.875 becomes 0xE000. The rates below are multiples of 1/32, so they convert
// without loss.
constexpr int32_t fix(double v) {
    return int32_t(v * 65536.0);
}

// The arithmetic shift rounds down, not toward zero: half a pixel below 0 gives -1.
constexpr int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}

// Shifted as unsigned so that a negative pixel number has a defined result.
constexpr int32_t whole(int32_t px) {
    return int32_t(uint32_t(px) << 16);
}

// The pixel part replaced, the fraction kept.
void setPixel(int32_t& v, int32_t px) {
    // Only the low 16 bits of px survive the shift. With px 7, 0x00058000 becomes 0x00078000.
    v = int32_t((uint32_t(px) << 16) | (uint32_t(v) & 0xFFFF));
}

// Three variants per stage, at index 3 * stage + variant. Stage 17 takes background 4 and with it
// that background's rows and counts; the other stages map to their own number in each variant.
constexpr std::array<uint8_t, kBgStages * 3> stageToBg() {
    std::array<uint8_t, kBgStages * 3> t{};
    for (uint32_t s = 0; s < kBgStages; ++s)
        for (uint32_t v = 0; v < 3; ++v) t[3 * s + v] = uint8_t(s == 17 ? 4 : s);
    return t;
}

// One background's scroll rates for layers 0 and 2 (rx0, ry0, rx2, ry2) relative to layer 1, whose
// rate is 1.0, then layer 1's x range and the highest y, which the three layers share.
struct RateRange {
    double rx0, ry0, rx2, ry2;
    int16_t min1, max1, maxY;
};
constexpr RateRange kRates[kBgStages] = {
    {0.875, 0.625, 0, 0, 272, 752, 240},         {0.75, 0.9375, 0.625, 1.0, 272, 764, 240},
    {0.8125, 0.8125, 0.5, 0.8125, 272, 748, 240}, {0.75, 0.75, 0.625, 1.0, 272, 760, 240},
    {0.625, 0.75, 0.625, 1.0, 272, 752, 240},    {0.5, 0.9375, 0.5, 0.6875, 272, 752, 240},
    {0.9375, 0.875, 0, 0, 268, 754, 240},        {0.5625, 0.875, 0.5625, 0.875, 271, 752, 192},
    {0.0625, 0.90625, 0.1875, 0.875, 268, 744, 240}, {0.5, 1.0, 0, 0, 268, 754, 240},
    {1.0, 1.0, 0, 0, 272, 760, 240},             {0.75, 0.9375, 0, 0, 272, 764, 240},
    {0.5, 0.875, 0, 0, 268, 754, 240},           {0.75, 0.875, 0, 0, 268, 760, 227},
    {0.75, 0.9375, 0, 0, 272, 752, 240},         {0.5, 0.9375, 0.5, 0.6875, 262, 760, 240},
    {0.75, 0.875, 0, 0, 276, 754, 232},          {0.75, 0.875, 0, 0, 272, 752, 240},
    {0.75, 0.9375, 0.5, 0.6875, 272, 752, 240},  {0.9375, 0.875, 0, 0, 274, 752, 240},
    {0.5, 0.875, 0, 0, 452, 572, 184},           {0.5, 0.875, 0, 0, 452, 572, 184},
};

// The x ranges of layers 0 and 2 where they differ from layer 1's.
struct FarRange {
    int16_t min0, max0, min2, max2;
};
// Backgrounds without a case use layer 1's range for both far layers.
constexpr FarRange farRange(uint32_t bg) {
    switch (bg) {
    case 1: case 2: case 3: case 4: case 10: case 11: case 14: case 16: return {333, 695, 393, 634};
    case 7: return {335, 704, 399, 640};
    case 13: return {360, 687, 419, 628};
    case 0: return {272, 692, 209, 756};
    case 15: return {270, 760, 270, 760};
    case 19: return {268, 754, 268, 754};
    case 20: case 21: return {452, 572, 452, 572};
    default: return {kRates[bg].min1, kRates[bg].max1, kRates[bg].min1, kRates[bg].max1};
    }
}

// Flattens the tables to three rows per background, so layer i of background bg is row 3 * bg + i,
// the index bg_stage_setup reads.
constexpr std::array<BgLayerRow, kBgStages * 3> layerRows() {
    std::array<BgLayerRow, kBgStages * 3> t{};
    for (uint32_t bg = 0; bg < kBgStages; ++bg) {
        const RateRange& r = kRates[bg];
        const FarRange f = farRange(bg);
        t[3 * bg] = {fix(r.rx0), fix(r.ry0), f.min0, f.max0, r.maxY};
        t[3 * bg + 1] = {0x10000, 0x10000, r.min1, r.max1, r.maxY};
        t[3 * bg + 2] = {fix(r.rx2), fix(r.ry2), f.min2, f.max2, r.maxY};
    }
    return t;
}

// Entry 0 is rest, then 64 pairs of -m, +m follow. Pairs past the 38 given ones use 15, and
// entries 130 to 135 stay 0. The counter runs down through the table, so the sign flips each frame
// and the shake fades: in the x table, counter 8 gives 2, -2, 1, -1, 1, -1, 1, -1, 0. A list
// shorter than 38 would be padded with zeros without an error.
constexpr std::array<int8_t, 136> quakeTable(const std::array<uint8_t, 38>& first) {
    std::array<int8_t, 136> t{};
    for (uint32_t pair = 0; pair < 64; ++pair) {
        const int8_t m = int8_t(pair < first.size() ? first[pair] : 15);
        t[1 + 2 * pair] = int8_t(-m);
        t[2 + 2 * pair] = m;
    }
    t[129] = -15;
    return t;
}
int8_t quakeX(uint16_t counter) {
    // Counters above 135, and negative ones, which turn into large unsigned values, read the last
    // entry, which is 0.
    return bg_quake_x_table[std::min<uint16_t>(counter, 135)];
}

int8_t quakeY(uint16_t counter) {
    return bg_quake_y_table[std::min<uint16_t>(counter, 135)];
}

bool xMotion() {
    // The low half of bg_cam_flags belongs to the x axis: 1 while moving to a target, 2 while
    // returning. While either is set, cam_x is shown in place of scroll_x.
    return (gs().bg_cam_flags & 0x0F) != 0;
}

bool yMotion() {
    // The high half holds the same two states for y: 0x10 to a target, 0x20 returning.
    return (gs().bg_cam_flags & 0xF0) != 0;
}

constexpr int32_t kMenuLayerX = 0x200;

// Has to run before a set-up writes rates and positions, since it zeroes them in every record.
// cam_x and cam_y are left alone, and sub_step is cleared just on request: the screen and menu
// set-ups ask for it, the stage set-up does not.
void layerRecordsClear(bool steps) {
    for (uint32_t i = 0; i < kBgLayers; ++i) {
        BgLayer& l = gs().bg_layer_set[i];
        l.start_x = l.start_y = 0;
        l.pos_x = l.pos_y = l.scroll_x = l.scroll_y = 0;
        l.rate_x = l.rate_y = 0;
        l.shift = 0;
        l.disp_x = l.disp_y = 0;
        if (steps) l.sub_step = 0;
        l.layer_no = uint16_t(i);
    }
}

// Render layer n and render plane n + 1 from a display position (`low` 8 lines lower).
void handOver(uint32_t n, int16_t x, int16_t y, bool low) {
    // The plane scrolls the opposite way, so both coordinates are negated there, y from a base of
    // 768. At y 16 the layer gets 16 and the plane 752; with `low` they get 24 and 744, still in
    // step.
    bg_set_layer_pos(n, x, low ? y + 8 : y);
    bg_set_plane_scroll(n + 1, -x, (low ? 760 : 768) - y);
}

void displayFrom(BgLayer& l, int32_t x, int32_t y, int32_t qx, int32_t qy) {
    // x is the layer's centre and becomes the left edge of the screen: 512 - 192 = 320. y has no
    // such offset. The copies include the quake too, and bg_camera_aim starts its motions from
    // them.
    l.disp_x = l.disp_x_copy = int16_t(x - gs().bg_half_width + qx);
    l.disp_y = l.disp_y_copy = int16_t(y + qy);
}

// Target codes of the camera tables: 0 none, 1 the first player, 2 the second, 3 their middle,
// 4 zero.
constexpr uint8_t kTargetX[4][5] = {{0, 2, 1, 3, 0}, {1, 3, 1, 1, 1}, {2, 2, 3, 2, 1}, {3, 2, 1, 3, 3}};
// Rows are the first player's request and columns the second's, as classed by column(). Here row 4
// and column 4 give zero; the x table has no row 4, so its caller has to check the row.
constexpr uint8_t kTargetY[5][5] = {
    {0, 2, 1, 3, 4}, {1, 3, 1, 1, 4}, {2, 2, 3, 2, 4}, {3, 2, 1, 3, 4}, {4, 4, 4, 4, 4}};

// Classes the masked bits of a camera word: none, the player's own bit, the opponent's bit, both,
// or 0x4000 alone. Any other mix gives -1, which the caller must reject before indexing.
int32_t column(uint16_t v, uint16_t a, uint16_t b) {
    if (v == 0) return 0;
    if (v == a) return 1;
    if (v == b) return 2;
    if (v == (a | b)) return 3;
    if (v == 0x4000) return 4;
    return -1;
}

// On code 0 the function leaves *out as it was, so the last target stays in place. The middle is
// summed in 32 bits and rounded down: 300 and 401 give 350.
bool targetOf(uint8_t code, int16_t p1, int16_t p2, int16_t* out) {
    switch (code) {
    case 1: *out = p1; return true;
    case 2: *out = p2; return true;
    case 3: *out = int16_t((int32_t(p1) + int32_t(p2)) >> 1); return true;
    case 4: *out = 0; return true;
    default: return false;
    }
}

int16_t halfWidthOf(const PlayerWork& p) {
    // The unsigned cast keeps the index within the 20 entries even for a negative id.
    return bg_half_widths[uint16_t(p.char_id) % 20];
}

// Zone of a player's outer edge on the screen: 1 the left 64 pixels, 2 the right 64, else 0.
int32_t zoneOf(const PlayerWork& p, int32_t c) {
    // The edge facing away from the screen centre counts. With c 512, focus 380 and half width 32
    // the edge is 348, screen x 28, zone 1. The clamp puts a player beyond the screen into the
    // zone of that side.
    const int32_t edge = p.focus_x < c ? p.focus_x - halfWidthOf(p) : p.focus_x + halfWidthOf(p);
    const int32_t sx = std::clamp(edge - (c - 192), 0, 383);
    return sx <= 63 ? 1 : sx >= 320 ? 2 : 0;
}

// The push in pixels of the zones (z0, z1); false when nothing is pushed.
bool pushOf(int32_t z0, int32_t z1, int32_t c, int32_t* push) {
    // With one player in a zone the push is how far that edge reaches into it, negative to the
    // left. An edge at 348 with c 512 gives 348 - 320 - 64 = -36.
    const PlayerWork& a = gs().player_work[0];
    const PlayerWork& b = gs().player_work[1];
    const int32_t left = c - 192;
    if (z0 == 0 && z1 == 0) return false;
    if (z0 == 0 || z1 == 0) {
        const PlayerWork& p = z0 ? a : b;
        const int32_t zone = z0 ? z0 : z1;
        *push = zone == 1 ? (p.focus_x - halfWidthOf(p)) - left - 64 : (p.focus_x + halfWidthOf(p)) - left - 321;
        return true;
    }
    if (z0 == z1) {
        // Both players share a side, so the outermost one decides: the smaller x on the left, the
        // larger on the right.
        const PlayerWork& p = (z0 == 1) == (a.focus_x <= b.focus_x) ? a : b;
        *push = z0 == 1 ? (p.focus_x - halfWidthOf(p)) - left - 64 : (p.focus_x + halfWidthOf(p)) - left - 321;
        return true;
    }
    // The players hold opposite sides, so the camera goes to the middle between their outer edges:
    // the middle of the focus points, shifted by half the difference of the half widths.
    const PlayerWork& right = z0 == 2 ? a : b;
    const PlayerWork& lft = z0 == 2 ? b : a;
    const int16_t m = int16_t((int16_t(halfWidthOf(right) - halfWidthOf(lft)) >> 1) +
                              (int16_t(a.focus_x + b.focus_x) >> 1));
    *push = m - c;
    // Scrolling left carries the right player further toward the right edge, and scrolling right
    // does the same to the left player. Their edge_lock values 1 and 2 forbid just that direction.
    if (*push < 0 && right.edge_lock == 1) return false;
    if (*push >= 0 && lft.edge_lock == 2) return false;
    return true;
}

}  // namespace

const std::array<uint8_t, kBgStages * 3> bg_stage_to_bg = stageToBg();
const std::array<uint8_t, kBgStages> bg_layer_counts = {2, 2, 3, 2, 2, 2, 2, 3, 2, 2, 2,
                                                        2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2};
// Counted apart from the moving layers: background 1 moves two layers but has a graphics count of
// 1.
const std::array<uint8_t, kBgStages> bg_gfx_layer_counts = {2, 1, 3, 2, 1, 2, 1, 2, 2, 2, 2,
                                                            1, 2, 2, 3, 2, 2, 2, 2, 1, 2, 1};
// Pixels from a character's centre to its edge. The length must match the modulus in halfWidthOf.
const std::array<int16_t, 20> bg_half_widths = {32, 32, 28, 24, 32, 36, 40, 24, 28, 28,
                                                24, 28, 28, 32, 30, 28, 28, 24, 36, 24};
const std::array<int8_t, 136> bg_quake_x_table = quakeTable({1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7,
                                                             7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 12, 12, 13,
                                                             13, 14, 14});
// Unlike the x list, this one dips from 13 back to 11 on its way, so the vertical shake does not
// fade evenly.
const std::array<int8_t, 136> bg_quake_y_table = quakeTable({1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10,
                                                             10, 11, 11, 12, 12, 13, 11, 11, 12, 12, 13, 11, 11, 12,
                                                             12, 13, 13, 14, 14});
const std::array<BgLayerRow, kBgStages * 3> bg_layer_rows = layerRows();

// ---- Per frame and set-up ----------------------------------------------------------------------

void bg_main() {
    // Bit 0x80 stops the whole step, so positions are not latched again and the quake counters do
    // not run down.
    if (gs().scene_freeze & 0x80) return;
    switch (gs().bg_state) {
        // A set-up state moves the state on and does its part once. The quake counters first run
        // down in the state after the last of these, following the routine, so the frame shows the
        // value from before the decrement.
        case 0:
            gs().bg_state = 1;
            bg_stage_setup();
            break;
        case 1:
            gs().bg_state = 2;
            bg_layer3_setup();
            bg_routine_run();
            break;
        case 2:
            gs().bg_state = 3;
            bg_routine_run();
            break;
        default:
            bg_routine_run();
            if (gs().bg_quake_x > 0) --gs().bg_quake_x;
            if (gs().bg_quake_y > 0) --gs().bg_quake_y;
            break;
    }
    // Done in every state, so that the set-up calls leave latched positions for the draw step as
    // well.
    bg_enable_copy();
    bg_positions_latch();
    bg_positions_zoom();
}

void bg_stage_setup() {
    bg_plane_scroll_clear_all();
    bg_layer_pos_clear_all();
    bg_zoom_reset();
    gs().bg_enable = gs().bg_enable_shown = 0;
    gs().bg_tiles_off = 0;
    gs().bg_y_override = 0;
    gs().bg_y_override_height = 0;
    // Both moduli keep the index inside the table: stage 25 reads as 3, and variant 3 as 0. This
    // comes early because the counts and rows below are looked up by bg_no.
    gs().bg_no = bg_stage_to_bg[(gs().bg_stage % kBgStages) * 3 + gs().bg_stage_variant % 3];
    gs().bg_gfx_layer_count = bg_gfx_layer_counts[gs().bg_no];
    gs().bg_layer_count = bg_layer_counts[gs().bg_no];
    // In game state 2, 2, 2 the graphics load is left out while the rest of the set-up still runs.
    if (!(gs().G_No[0] == 2 && gs().G_No[1] == 2 && gs().G_No[2] == 2)) bg_gfx_load_stage();
    tile_anim_setup_stage();
    gs().bg_half_width = 192;
    layerRecordsClear(false);
    gs().bg_scroll_limit = 8;
    gs().bg_zoom_limit = gs().bg_zoom_level = 64;
    gs().bg_offset_x = 0;
    gs().bg_cam_flags = 0;
    gs().bg_zoom_active = 0;
    gs().bg_quake_x = gs().bg_quake_y = 0;
    // The limit of 3 is the number of rows a background has in bg_layer_rows.
    for (uint32_t i = 0; i < gs().bg_layer_count && i < 3; ++i) {
        BgLayer& l = gs().bg_layer_set[i];
        const BgLayerRow& row = bg_layer_rows[gs().bg_no * 3 + i];
        l.rate_x = row.rate_x;
        l.rate_y = row.rate_y;
        setPixel(l.scroll_y, 0);
        setPixel(l.pos_y, 0);
        l.min_x = row.min_x;
        l.max_x = row.max_x;
        l.max_y = row.max_y;
        l.timer = 0;
    }
    gs().stage_disp_offset_y = gs().bg_stage == 4 ? 48 : 40;
    // Backgrounds 20 and 21 count two layers, so the loops below do not reach record 2. It is
    // placed and handed over here, without quake.
    if (gs().bg_stage == 20 || gs().bg_stage == 21) {
        BgLayer& l = gs().bg_layer_set[2];
        displayFrom(l, pixel(l.scroll_x), pixel(l.pos_y), 0, 0);
        handOver(2, l.disp_x, l.disp_y, false);
    }
    // The order matters: the first call computes the display positions and the second hands them
    // over.
    bg_layers_apply_quake();
    bg_planes_update();
}

// Sets up a single still background for a screen. The record is cleared after the load and then
// filled, with its centre at 256, so displayFrom puts the left edge at 256 - 192 = 64.
void bg_setup(uint32_t screen) {
    bg_plane_scroll_clear_all();
    bg_layer_pos_clear_all();
    bg_zoom_reset();
    gs().bg_enable = gs().bg_enable_shown = 0;
    gs().bg_tiles_off = 0;
    gs().bg_layer_count = gs().bg_gfx_layer_count = 1;
    gs().bg_half_width = 192;
    bg_gfx_load_screen(screen);
    layerRecordsClear(true);
    gs().bg_cam_flags = 0;
    gs().bg_offset_x = 0;
    gs().bg_quake_x = gs().bg_quake_y = 0;
    gs().bg_zoom_limit = gs().bg_zoom_level = 64;
    gs().bg_scroll_limit = 8;
    BgLayer& l = gs().bg_layer_set[0];
    l.pos_x = l.scroll_x = whole(256);
    l.pos_y = l.scroll_y = 0;
    l.start_x = 256;
    l.start_y = 0;
    l.rate_x = l.rate_y = 0x10000;
    gs().stage_disp_offset_y = 40;
}

// Switches the layers off and centres layer 0 at 512 without loading graphics. The layer counts
// and the half width stay as they were.
void bg_menu_reset() {
    bg_plane_scroll_clear_all();
    bg_layer_pos_clear_all();
    bg_zoom_reset();
    gs().bg_zoom_factor = 1.0f;
    gs().bg_enable = gs().bg_enable_shown = 0;
    layerRecordsClear(true);
    gs().bg_cam_flags = 0;
    gs().bg_offset_x = 0;
    gs().bg_quake_x = gs().bg_quake_y = 0;
    gs().bg_zoom_limit = gs().bg_zoom_level = 64;
    BgLayer& l = gs().bg_layer_set[0];
    l.start_x = kMenuLayerX;
    l.pos_x = l.scroll_x = whole(kMenuLayerX);
}

void bg_layer3_setup() {
    BgLayer& l = gs().bg_layer_set[3];
    l.pos_x = l.scroll_x = whole(16);
    l.pos_y = l.scroll_y = 0;
    l.disp_y = 0;
    // 0 at the normal half width of 192. The layer goes to the renderer at fixed positions and
    // starts disabled: its bit is cleared below.
    l.disp_x = int16_t(192 - gs().bg_half_width);
    bg_set_layer_pos(3, 0, 0);
    bg_set_plane_scroll(4, 0, 768);
    l.sub_step = 0;
    l.layer_no = 3;
    bg_enable_clear(1u << 3);
}

void bg_state_clear() {
    gs().bg_shared_camera = 0;
    gs().bg_hold = 0;
    gs().bg_intro_active = 0;
    gs().bg_freeze[0] = gs().bg_freeze[1] = gs().bg_freeze[2] = 0;
    // Makes the next bg_main call run the whole stage set-up again.
    gs().bg_state = 0;
    gs().bg9_rise_state = 0;
    gs().camera_hold = gs().bg_lift = 0;
    for (BgLayer& l : gs().bg_layer_set) l.step = l.sub_step = 0;
}

void bg_layers_reset() {
    bg_zoom_reset();
    gs().bg_offset_x = 0;
    gs().bg_zoom_active = 0;
    gs().bg_zoom_limit = gs().bg_zoom_level = 64;
    for (BgLayer& l : gs().bg_layer_set) {
        // x is replaced together with its fraction, while y keeps its fraction and changes just
        // the pixel part.
        l.pos_x = l.scroll_x = whole(l.start_x);
        setPixel(l.pos_y, l.start_y);
        setPixel(l.scroll_y, l.start_y);
    }
}

// ---- Layer steps -------------------------------------------------------------------------------

void bg_main_layer_step() {
    // The two follow steps write the offsets from the players, and the camera step then overwrites
    // them on an axis in motion. In another order the far layers would follow the wrong source.
    bg_follow_players();
    bg_vertical_follow();
    bg_camera_step();
}

void bg_far_layer_step() {
    bg_parallax_x();
    bg_parallax_y();
}

// Scrolls the main layer toward the pushed position at a limited speed. When one of the three
// holds is set the layer stays put, but the offset is still refreshed for the far layers.
void bg_follow_players() {
    BgLayer& l = *gs().bg_current_layer;
    gs().bg_offset_x = 0;
    if (!gs().bg_shared_camera && !gs().bg_intro_active && !gs().camera_hold) {
        gs().bg_scroll_acc = l.scroll_x;
        const int32_t c = pixel(l.scroll_x);
        int32_t push = 0;
        if (pushOf(zoneOf(gs().player_work[0], c), zoneOf(gs().player_work[1], c), c, &push))
            gs().bg_scroll_acc += push * l.rate_x;
        const int32_t d = pixel(gs().bg_scroll_acc) - c;
        int32_t step = 0;
        // With the limit at 8, a push of 29 moves 8 * 80 / 100 = 6 pixels. Integer division drops
        // the rest, so a distance of 1 gives 0 and the camera rests within a pixel of its goal.
        if (d > 0)
            step = std::min<int32_t>(d, gs().bg_scroll_limit) * 80 / 100;
        else if (d < 0)
            step = std::max<int32_t>(d, -gs().bg_scroll_limit) * 80 / 100;
        l.pos_x += whole(step);
        l.scroll_x += whole(step);
        const int32_t x = pixel(l.scroll_x);
        // Clamped to the stage's range, which also drops the fraction.
        if (x > l.max_x || x < l.min_x) l.pos_x = l.scroll_x = whole(x > l.max_x ? l.max_x : l.min_x);
    }
    gs().bg_offset_x = int16_t(pixel(l.scroll_x) - l.start_x);
    // Outside a camera motion cam_x keeps pace with the scroll, so it is never stale for a reader.
    if (!xMotion()) setPixel(l.cam_x, pixel(l.scroll_x));
}

void bg_vertical_follow() {
    BgLayer& l = *gs().bg_current_layer;
    int32_t h = 0;
    bool follow = true;
    if (gs().bg_lift >= 2) {
        follow = false;
        if (gs().bg_lift == 2) {
            // Rises 10 pixels a call. From 0 the eighteenth call reaches 180, the first value
            // above 176, and state 3 then holds the height.
            l.pos_y = l.scroll_y = l.pos_y + whole(10);
            if (pixel(l.pos_y) > 176) gs().bg_lift = 3;
        }
    } else if (gs().bg_y_override == 1) {
        h = gs().bg_y_override_height;
    } else if (!gs().bg_shared_camera && !gs().bg_intro_active && !gs().camera_hold) {
        // The higher of the two focus points leads the camera.
        h = std::max(gs().player_work[0].focus_y, gs().player_work[1].focus_y);
    } else {
        follow = false;
    }
    if (follow) {
        // The first 88 pixels of height do not move the camera. Above that it climbs 1.75 pixels
        // per pixel (0x1C000): a height of 120 gives 32 * 1.75 = 56, and a max_y of 240 is passed
        // from 138 pixels above the threshold on.
        h -= 88;
        if (h <= 0) {
            l.pos_y = l.scroll_y = 0;
        } else {
            l.pos_y = l.scroll_y = h * 0x1C000;
            if (pixel(l.pos_y) > l.max_y) l.pos_y = l.scroll_y = whole(l.max_y);
        }
    }
    gs().bg_offset_y = int16_t(pixel(l.pos_y) - l.start_y);
}

namespace {

void camAim(int32_t& cam, int16_t target, int32_t frames, BgCamMotion& motion) {
    const int32_t q = slide_aim(cam, target, frames);
    motion = {int16_t(frames), q, q};
}

}  // namespace

// Returns the quotient of the distance by 1 + 2 + ... + frames, which camAim uses as both starting
// speed and acceleration. Over 6 frames the divisor is 21, so 63 pixels give 3 pixels. The
// remainder goes into pos at once, so that whole quotients are left to cover.
int32_t slide_aim(int32_t& pos, int32_t target, int32_t frames) {
    pos &= int32_t(0xFFFF0000u);
    const int64_t div = int64_t(frames) + int64_t(frames) * (frames - 1) / 2;
    // 0 frames would divide by zero. pos has lost its fraction by then, and the motion gets speed
    // 0.
    if (div == 0) return 0;
    // 64 bits, because a 16-bit pixel distance times 65536 can pass the 32-bit range.
    const int64_t delta = (int64_t(target) - (pos >> 16)) * 65536;
    pos = int32_t(pos + delta % div);
    return int32_t(delta / div);
}

void bg_cam_aim_x(BgLayer* layer, int32_t frames) {
    camAim(layer->cam_x, gs().bg_cam_target_x, frames, gs().bg_cam_motion_x);
}

void bg_cam_aim_y(BgLayer* layer, int32_t frames) {
    camAim(layer->cam_y, gs().bg_cam_target_y, frames, gs().bg_cam_motion_y);
}

// Starts or turns round motions from the change between this frame's and the last frame's
// camera_flags. A new x target starts at the centre now on display, so the picture does not jump;
// a request that has just ended starts a return to scroll_x. A request with an unchanged target
// leaves the running motion alone.
void bg_camera_aim() {
    BgLayer& l = *gs().bg_current_layer;
    if ((gs().camera_flags & 0x0F00) && gs().camera_target_x != gs().bg_cam_target_x) {
        gs().bg_cam_target_x = gs().camera_target_x;
        setPixel(l.cam_x, (l.shift ? l.disp_x_copy : l.disp_x) + gs().bg_half_width);
        bg_cam_aim_x(&l, 6);
        gs().bg_cam_flags = uint8_t((gs().bg_cam_flags & ~2) | 1);
    } else if (!(gs().camera_flags & 0x0F00) && (gs().camera_flags_prev & 0x0F00)) {
        gs().bg_cam_flags = uint8_t((gs().bg_cam_flags & ~1) | 2);
        gs().bg_cam_target_x = pixel(l.scroll_x);
        bg_cam_aim_x(&l, 6);
    }
    if (gs().camera_flags & 0xF000) {
        // For y the moving bit is set on each requested frame, but the motion is aimed again just
        // when the target changes.
        gs().bg_cam_flags = uint8_t((gs().bg_cam_flags & ~0x20) | 0x10);
        if (gs().camera_target_y != gs().bg_cam_target_y) {
            gs().bg_cam_target_y = gs().camera_target_y;
            setPixel(l.cam_y, std::max<int16_t>(l.disp_y_copy, 0));
            bg_cam_aim_y(&l, 6);
        }
    } else if (gs().camera_flags_prev & 0xF000) {
        gs().bg_cam_flags = uint8_t((gs().bg_cam_flags & ~0x10) | 0x20);
        gs().bg_cam_target_y = pixel(l.pos_y);
        bg_cam_aim_y(&l, 6);
    }
}

namespace {

// One frame of an axis's motion; true when a return has ended.
bool motionStep(uint8_t flags, uint8_t toBit, uint8_t backBit, BgCamMotion& m, int32_t& value) {
    // The count drops before the test, so a count of 6 moves on five calls. The sixth adds
    // nothing, and on a return it reports the end. The aim step clears one bit when it sets the
    // other; with both set the count would drop twice a frame.
    if (flags & toBit) {
        if (--m.count > 0) {
            m.speed += m.accel;
            value += m.speed;
        }
    }
    if (flags & backBit) {
        if (--m.count > 0) {
            m.speed += m.accel;
            value += m.speed;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace

void bg_camera_move() {
    BgLayer& l = *gs().bg_current_layer;
    if (gs().bg_cam_flags & 0x0F) {
        gs().bg_offset_x = 0;
        if (motionStep(gs().bg_cam_flags, 1, 2, gs().bg_cam_motion_x, l.cam_x)) {
            // The ended return clears its half of the flags and writes the target itself, so no
            // rounding is left over.
            gs().bg_cam_flags &= 0xF0;
            l.cam_x = whole(gs().bg_cam_target_x);
        }
        if (pixel(l.cam_x) > l.max_x) l.cam_x = whole(l.max_x);
        else if (pixel(l.cam_x) < l.min_x) l.cam_x = whole(l.min_x);
        // Replaces the offset bg_follow_players left, so the far layers move with the camera and
        // not with the players.
        gs().bg_offset_x = int16_t(pixel(l.cam_x) - l.start_x);
    }
    if (gs().bg_cam_flags & 0xF0) {
        if (motionStep(gs().bg_cam_flags, 0x10, 0x20, gs().bg_cam_motion_y, l.cam_y)) {
            gs().bg_cam_flags &= 0x0F;
            l.cam_y = whole(gs().bg_cam_target_y);
        }
        if (pixel(l.cam_y) > l.max_y) l.cam_y = whole(l.max_y);
        gs().bg_offset_y = int16_t(pixel(l.cam_y) - l.start_y);
    }
}

void bg_camera_step() {
    if (gs().special_stage) return;
    // Aiming first lets a new request move the camera in the same frame.
    bg_camera_aim();
    if (gs().bg_cam_flags) bg_camera_move();
}

void bg_parallax_x() {
    BgLayer& l = *gs().bg_current_layer;
    // At a rate of 0.75 an offset of 40 from the main layer moves this one 30 pixels from its
    // start: 512 becomes 542.
    const int32_t v = gs().bg_offset_x * l.rate_x + whole(l.start_x);
    if (xMotion()) {
        // During a camera motion just cam_x is written, so scroll_x keeps its value from before
        // the motion.
        l.cam_x = v;
    } else {
        l.pos_x = l.scroll_x = v;
        setPixel(l.cam_x, pixel(l.scroll_x));
    }
}

void bg_parallax_y() {
    BgLayer& l = *gs().bg_current_layer;
    int32_t v = gs().bg_offset_y * l.rate_y;
    // The limit applies to the scaled offset alone; start_y is added after it.
    if (pixel(v) > l.max_y) v = whole(l.max_y);
    v += whole(l.start_y);
    if (yMotion()) {
        l.cam_y = v;
    } else {
        l.pos_y = l.scroll_y = v;
    }
}

// ---- Display positions and hand-over -----------------------------------------------------------

void bg_layers_apply_quake() {
    // Chooses the camera or scroll position per axis and adds the quake, but hands nothing over:
    // bg_planes_update has to follow.
    for (uint32_t i = 0; i < gs().bg_layer_count && i < kBgLayers; ++i) {
        BgLayer& l = gs().bg_layer_set[i];
        displayFrom(l, pixel(xMotion() ? l.cam_x : l.scroll_x),
                    pixel(yMotion() ? l.cam_y : l.pos_y), quakeX(gs().bg_quake_x),
                    quakeY(gs().bg_quake_y));
    }
}

void bg_layer_apply_quake(uint32_t n) {
    if (n >= kBgLayers) return;
    BgLayer& l = gs().bg_layer_set[n];
    // Unlike the loop above, this takes the scroll position even while a camera motion runs.
    displayFrom(l, pixel(l.scroll_x), pixel(l.pos_y), quakeX(gs().bg_quake_x),
                quakeY(gs().bg_quake_y));
}

void bg_layer_place(uint32_t n) {
    if (n >= kBgLayers) return;
    BgLayer& l = gs().bg_layer_set[n];
    displayFrom(l, pixel(l.scroll_x), pixel(l.pos_y), 0, 0);
}

void bg_layer_show(uint32_t n) {
    if (n >= kBgLayers) return;
    BgLayer& l = gs().bg_layer_set[n];
    displayFrom(l, pixel(xMotion() ? l.cam_x : l.scroll_x), pixel(yMotion() ? l.cam_y : l.pos_y),
                gs().bg_quake_x > 0 ? quakeX(gs().bg_quake_x) : 0, quakeY(gs().bg_quake_y));
    handOver(n, l.disp_x, l.disp_y, false);
}

void bg_planes_update() {
    for (uint32_t i = 0; i < gs().bg_layer_count && i < kBgLayers; ++i) bg_plane_update(i);
}

void bg_plane_update(uint32_t n) {
    if (n < kBgLayers) handOver(n, gs().bg_layer_set[n].disp_x, gs().bg_layer_set[n].disp_y, false);
}

void bg_planes_update_low() {
    for (uint32_t i = 0; i < gs().bg_layer_count && i < kBgLayers; ++i) bg_plane_update_low(i);
}

void bg_plane_update_low(uint32_t n) {
    if (n < kBgLayers) handOver(n, gs().bg_layer_set[n].disp_x, gs().bg_layer_set[n].disp_y, true);
}

void bg_layer3_show() {
    bg_set_layer_pos(3, gs().bg_layer_set[3].disp_x, gs().bg_layer_set[3].disp_y);
    // At a half width of 192 the plane scrolls to -320.
    bg_set_plane_scroll(4, gs().bg_half_width - 512, 768);
}

// ---- Camera requests ---------------------------------------------------------------------------

void bg_camera_track_players() {
    PlayerWork& p1 = gs().player_work[0];
    PlayerWork& p2 = gs().player_work[1];
    uint16_t a = p1.camera, b = p2.camera;
    // With a shared camera each word is rebuilt from both: its own request in bits 8 and 9, the
    // other player's in 12 and 13. If just the first player asks with 0x300, the words become
    // 0x300 and 0x3000, row 1 and column 2, which is code 1, the first player, on both axes. The
    // players' own words are not changed.
    if (gs().bg_shared_camera && !(a & 0x4000) && !(b & 0x4000)) {
        const uint16_t c = std::max<uint16_t>(a & 0xFF, b & 0xFF);
        const uint16_t ab = (a >> 8) & 3, bb = (b >> 8) & 3;
        a = uint16_t(bb << 12 | ab << 8 | c);
        b = uint16_t(ab << 12 | bb << 8 | c);
    }
    // Saved before the clear, because bg_camera_aim finds the end of a request by comparing the
    // two. A second call in the same frame would lose that edge.
    gs().camera_flags_prev = gs().camera_flags;
    gs().camera_flags = 0;
    for (uint32_t s = 0; s < 2; ++s) {
        PlayerWork& p = gs().player_work[s];
        const PlayerWork& o = gs().player_work[s ^ 1];
        // focus_self wins over focus_opp. With neither set the focus point stays where it was, and
        // the follow steps keep using it.
        if (p.focus_self) {
            p.focus_x = pixel(p.x);
            p.focus_y = pixel(p.y);
        } else if (p.focus_opp) {
            p.focus_x = pixel(o.x);
            p.focus_y = pixel(o.y);
        }
    }
    const int16_t x1 = pixel(p1.x), x2 = pixel(p2.x);
    const int16_t y1 = pixel(p1.y), y2 = pixel(p2.y);
    const int32_t row = column(a & 0xE200, 0x200, 0x2000), col = column(b & 0xE200, 0x200, 0x2000);
    if (row >= 0 && row < 4 && col >= 0 &&
        targetOf(kTargetX[row][col], x1, x2, &gs().camera_target_x))
        gs().camera_flags |= 0x100;
    const int32_t yr = column(a & 0xD100, 0x100, 0x1000), yc = column(b & 0xD100, 0x100, 0x1000);
    // The first player's 0x4000 forces target 0 whatever the second asks, even a mix that column()
    // rejects.
    if (yr == 4 ||
        (yr >= 0 && yc >= 0 && targetOf(kTargetY[yr][yc], y1, y2, &gs().camera_target_y))) {
        if (yr == 4) gs().camera_target_y = 0;
        gs().camera_flags |= 0x1000;
    }
    // The larger low byte of the two words wins; bit 0 of the flags tells that it is not zero.
    gs().camera_zoom_amount = std::max<uint16_t>(a & 0xFF, b & 0xFF);
    if (gs().camera_zoom_amount) gs().camera_flags |= 1;
}

void bg_set_camera_y_override(uint8_t on, int16_t height) {
    gs().bg_y_override = on;
    gs().bg_y_override_height = on == 1 ? height : 0;
}

// ---- Queries -----------------------------------------------------------------------------------

int16_t bg_stage_left() {
    // Layer 1 at its leftmost centre still shows half a screen beyond it: 272 - 192 = 80. The
    // right end is found the same way, 752 + 192 = 944.
    return int16_t(gs().bg_layer_set[1].min_x - gs().bg_half_width);
}

int16_t bg_stage_right() {
    return int16_t(gs().bg_layer_set[1].max_x + gs().bg_half_width);
}

int16_t bg_scroll_x() {
    // Special stage 21 reports the fixed centre 512 whatever the layer does.
    if (gs().special_stage == 21) return 512;
    return pixel(gs().bg_layer_set[1].scroll_x);
}

int16_t bg_scroll_y() {
    return pixel(gs().bg_layer_set[1].pos_y);
}

namespace {

// The layer an object's layer word names (the layer number plus one); 0 names no layer: the
// object lies in screen coordinates, centred on the screen.
const BgLayer* objLayer(const ObjWork* obj) {
    const int32_t word = obj->bg_layer;
    // A word outside 1 to kBgLayers counts as no layer, so the array is not indexed with it.
    return word >= 1 && word <= int32_t(kBgLayers) ? &gs().bg_layer_set[word - 1] : nullptr;
}

int32_t layerX(const ObjWork* obj) {
    const BgLayer* l = objLayer(obj);
    // An object on no layer is measured from the screen's centre, which is the half width.
    if (!l) return gs().bg_half_width;
    return pixel(xMotion() ? l->cam_x : l->scroll_x);
}

}  // namespace

void obj_set_disp_pos(ObjWork* obj) {
    int32_t x = pixel(obj->x);
    // The layer's distance from its centre 512 is taken off: with the layer at 530, an object at
    // 600 shows at 582.
    if (obj->on_layer && obj->layer_pos) x -= *obj->layer_pos - 512;
    obj->disp_x = int16_t(x);
    obj->disp_y = pixel(obj->y);
}

bool obj_in_view(const ObjWork* obj) {
    const int32_t lx = layerX(obj), x = pixel(obj->x);
    // One pixel more than half the screen on each side, and 32 more on the right for kind -77.
    // With the layer at 512 the range is 319 to 705, or up to 737.
    const int32_t right = lx + 193 + (int16_t(obj->kind) == -77 ? 32 : 0);
    return x >= lx - 193 && x <= right;
}

bool obj_in_view_margin(const ObjWork* obj, int16_t margin) {
    const int32_t lx = layerX(obj), x = pixel(obj->x);
    return x >= lx - margin - 192 && x <= lx + margin + 192;
}

bool obj_in_view_y(const ObjWork* obj) {
    const BgLayer* l = objLayer(obj);
    // Objects on no layer are measured from 0.
    const int32_t ly = l ? pixel(yMotion() ? l->cam_y : l->scroll_y) : 0;
    const int32_t y = pixel(obj->y);
    return y >= ly - 32 && y <= ly + 256;
}

bool bg_obj_far_from_layer(const ObjWork* obj, uint32_t n, int16_t margin) {
    // An invalid layer counts as far away.
    if (n >= kBgLayers) return true;
    // Measured from scroll_x, so a running camera motion has no effect here. With margin 0 a
    // distance of 192 is still near and 193 is far.
    const int32_t d = pixel(obj->x) - pixel(gs().bg_layer_set[n].scroll_x);
    return (d < 0 ? -d : d) - margin > 192;
}
