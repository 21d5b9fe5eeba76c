/*
 * Turns the opening's current shot number into pictures, window positions, zoom and tints for
 * three grids, then into textured quads. On a shot's first frame `opening_animate` runs the set-up
 * for a grid, on later frames the frame step, and ends by turning the 16.16 window position into
 * the whole-pixel display position that `opening_grids_draw` reads. The caller has to zero the
 * grid steps at a shot change, or the new shot would run its frame step on the old shot's
 * placement. Cells, layer records, the colour index and the background zoom all live in `gs()`,
 * and the one zoom applies to all three grids.
 */
#include "game/logic/flow/opening_grids.h"

#include <algorithm>

#include "game/logic/flow/opening.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

// `opening_texture_kept` walks this list up to the first negative entry, so the -1 must stay last.
const int16_t opening_kept_textures[] = {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                                         49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
                                         64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78,
                                         79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, -1};

namespace {

constexpr uint32_t kGridDepth[kOpeningGrids] = {75, 80, 85};
// Relative steps, not positions. They add up to 0, so the window is back at its start height after
// 16 frames.
constexpr int8_t kGridJitter[16] = {4, -8, 2, 1, -6, -3, 9, -3, 8, -2, 6, 3, -4, -9, 3, -1};
// The entries cancel in pairs (8 then -8, 7 then -7), so the shake ends exactly where it began,
// whatever that position was.
constexpr int8_t kGridShake[16] = {8, -8, 7, -7, 5, -5, 4, -4, 2, -2, 1, -1, 0, 0, 0, 0};
// Taken one per frame through `opening_colour_index`, by both the flash and the colour steps. Both
// fall back to plain black once the index reaches 5.
constexpr uint32_t kGridColours[5] = {0xFF005888u, 0xFF00A0B0u, 0xFF005888u, 0xFF000058u,
                                      0xFF000000u};
constexpr int32_t kGridPixel = 1 << 16;
constexpr int16_t kSweepStop = 480;  // the panel sweep's stop, whole pixels

// Selects a case in both `gridASetUp` and `gridAFrame`. A kind without a case in `gridAFrame`
// (hidden, swap, show as is) holds still after its set-up.
enum OpeningGridKind : uint8_t {
    kGridHidden,
    kGridJitterKind,
    kGridBlack,
    kGridSwap,
    kGridColourSteps,
    kGridZoomShake,
    kGridPanThree,
    kGridDriftIn,
    kGridZoomInLate,
    kGridZoomOutRise,
    kGridPanDown,
    kGridPanUp,
    kGridFlash,
    kGridShowAsIs,
};

// Grid A's animator by shot 0-91.
constexpr uint8_t kGridAKind[kOpeningShots] = {
    kGridHidden,      kGridJitterKind,  kGridHidden,      kGridJitterKind,
    kGridJitterKind,  kGridJitterKind,  kGridHidden,      kGridJitterKind,  // 0-7
    kGridFlash,       kGridJitterKind,  kGridHidden,      kGridJitterKind,
    kGridJitterKind,  kGridHidden,      kGridFlash,       kGridJitterKind,  // 8-15
    kGridHidden,      kGridHidden,      kGridJitterKind,  kGridJitterKind,
    kGridHidden,      kGridJitterKind,  kGridJitterKind,  kGridHidden,  // 16-23
    kGridHidden,      kGridHidden,      kGridHidden,      kGridHidden,
    kGridHidden,      kGridHidden,      kGridJitterKind,  kGridJitterKind,  // 24-31
    kGridJitterKind,  kGridJitterKind,  kGridHidden,      kGridJitterKind,
    kGridJitterKind,  kGridHidden,      kGridJitterKind,  kGridJitterKind,  // 32-39
    kGridHidden,      kGridBlack,       kGridSwap,        kGridBlack,
    kGridSwap,        kGridBlack,       kGridSwap,        kGridBlack,  // 40-47
    kGridSwap,        kGridBlack,       kGridSwap,        kGridBlack,
    kGridSwap,        kGridHidden,      kGridColourSteps, kGridJitterKind,  // 48-55
    kGridJitterKind,  kGridColourSteps, kGridZoomShake,   kGridBlack,
    kGridJitterKind,  kGridBlack,       kGridJitterKind,  kGridBlack,  // 56-63
    kGridPanThree,    kGridJitterKind,  kGridJitterKind,  kGridJitterKind,
    kGridDriftIn,     kGridDriftIn,     kGridHidden,      kGridHidden,  // 64-71
    kGridJitterKind,  kGridJitterKind,  kGridHidden,      kGridJitterKind,
    kGridJitterKind,  kGridHidden,      kGridHidden,      kGridColourSteps,  // 72-79
    kGridJitterKind,  kGridColourSteps, kGridJitterKind,  kGridBlack,
    kGridShowAsIs,    kGridBlack,       kGridZoomInLate,  kGridBlack,   // 80-87
    kGridZoomOutRise, kGridPanDown,     kGridPanUp,       kGridHidden,  // 88-91
};

// The pictures of one jitter shot: `first` goes to cell (1,0), `second` to cell (2,0). `mode` 0-3
// picks the draw variant for both cells and `keep` is stored in them.
struct OpeningJitterPair {
    uint8_t shot;
    int8_t first, second;  // 0: an empty cell
    uint8_t mode;
    uint8_t keep;
};

// Searched from the top for the shot, so the order of rows is free. Jitter shots 5 and 67 have no
// row and jitter whatever pictures the cells already hold.
constexpr OpeningJitterPair kJitterPairs[] = {
    {1, 48, 49, 0, 0},  {3, 69, 70, 2, 0},  {4, 53, 52, 1, 0},  {22, 53, 52, 1, 0},
    {33, 53, 52, 1, 0}, {7, 63, 64, 0, 0},  {9, 54, 55, 0, 0},  {72, 54, 55, 0, 0},
    {11, 51, 50, 1, 0}, {30, 51, 50, 1, 0}, {12, 67, 68, 0, 0}, {15, 61, 60, 1, 0},
    {18, 50, 51, 2, 0}, {19, 71, 72, 0, 0}, {21, 56, 0, 0, 1},  {31, 73, 74, 0, 0},
    {32, 75, 76, 0, 0}, {35, 89, 90, 0, 0}, {36, 34, 35, 0, 0}, {38, 61, 62, 0, 0},
    {39, 61, 62, 0, 0}, {55, 77, 78, 0, 0}, {56, 77, 78, 0, 0}, {60, 87, 88, 0, 0},
    {62, 87, 88, 0, 0}, {80, 87, 88, 0, 0}, {82, 87, 88, 0, 0}, {65, 79, 80, 0, 0},
    {66, 81, 82, 0, 0}, {73, 83, 84, 0, 0}, {75, 84, 83, 3, 1}, {76, 85, 86, 0, 0},
};

BgLayer& gridLayer(uint32_t g) {
    return gs().bg_layer_set[g];
}

void gridShow(uint32_t g) {
    bg_enable_set(uint16_t(1u << g));
}

void gridHide(uint32_t g) {
    bg_enable_clear(uint16_t(1u << g));
}

// Takes whole pixels. The new place reaches the screen only after `gridEndFrame` has copied it to
// the display position.
void gridPlace(uint32_t g, int32_t x, int32_t y) {
    gridLayer(g).scroll_x = x * kGridPixel;
    gridLayer(g).pos_y = y * kGridPixel;
}

// All four public cell setters end here and differ only in `mode`. A number of 0 or less gives id
// 0, which empties the cell.
void gridSetMode(uint32_t g, int16_t number, uint32_t column, uint32_t row, uint32_t keep,
                 uint16_t mode) {
    if (g >= kOpeningGrids || column >= kOpeningGridEdge || row >= kOpeningGridEdge) return;
    OpeningGrid& grid = gs().opening_grid[g];
    OpeningCell& cell = grid.cell[column][row];
    const uint32_t id = number > 0 ? uint32_t(kOpeningTextureBase + number) : 0;
    // A kept picture skips this whole block, so it rewrites mode, keep and tint even when it is
    // already in the cell. For other pictures an equal id returns early and leaves those three as
    // they were.
    if (!opening_texture_kept(number)) {
        if (cell.texture == id) return;
        const int32_t old = int32_t(cell.texture) - kOpeningTextureBase;
        // Id 0 means the cell was empty, and `old` is then negative and no real picture number.
        // The id test keeps it from reaching the release call.
        if (cell.texture && !opening_texture_kept(int16_t(old)))
            ppg_texture_release(&gs().opening_texture_list, int32_t(cell.texture));
        cell.changed = 1;
    }
    cell.texture = id;
    cell.keep = keep;
    cell.mode = mode;
    // Undoes a tint left by a flash. A set-up that wants another tint must therefore apply it
    // after placing the picture.
    cell.tint = kOpeningTintNormal;
    grid.last_texture = uint16_t(number > 0 ? number : 0);
}

// Cells (1,0) and (2,0) are the two that the resting window shows: centre 512 gives a left edge of
// 320 and a right edge of 703, which spans columns 1 (256-511) and 2 (512-767).
void gridPair(uint32_t g, int16_t a, int16_t b, uint32_t keep) {
    opening_cell_set(g, a, 1, 0, keep);
    opening_cell_set(g, b, 2, 0, keep);
}

void gridFlatQuad(uint32_t colour) {
    scrn_fill_color(colour, 75);  // draws nothing under disp_off
}

// Reaches only the two cells that `gridPair` fills; the rest of the grid keeps its tint.
void gridTint(uint32_t g, uint32_t tint) {
    gs().opening_grid[g].cell[1][0].tint = tint;
    gs().opening_grid[g].cell[2][0].tint = tint;
}

// The shift rounds down, also below zero: -15.75 pixels gives -16, not -15.
int32_t gridPx(int32_t v) {
    return v >> 16;
}

// ---- Grid A
// ---------------------------------------------------------------------------------------

// Shows grid A at (x, y) with the zoom reset to 1.0.
void gridShowUnzoomed(int32_t x, int32_t y) {
    gridShow(0);
    bg_zoom_reset();
    bg_zoom_set(64);
    gridPlace(0, x, y);
}

// Pictures first .. first + 3 into cells (1,1), (2,1), (1,0), (2,0) of grid A: two over two.
void gridFour(int16_t first) {
    // Row 1 is the upper row on screen, because `gridDraw` subtracts 256 * row from the top edge.
    opening_cell_set(0, first, 1, 1, 0);
    opening_cell_set(0, int16_t(first + 1), 2, 1, 0);
    opening_cell_set(0, int16_t(first + 2), 1, 0, 0);
    opening_cell_set(0, int16_t(first + 3), 2, 0, 0);
}

void gridAJitterSetUp(uint16_t shot) {
    gridShow(0);
    gridPlace(0, 512, 0);
    // The frame step counts up before it reads the table, so the first move uses entry 1 and entry
    // 0 comes sixteenth.
    gridLayer(0).timer = 0;
    for (const OpeningJitterPair& p : kJitterPairs) {
        if (p.shot != shot) continue;
        const uint16_t mode = p.mode;
        // Modes 1, 2 and 3 go to the matching setter and any other value to the plain one. A
        // picture number of 0 empties the column, as shot 21 does with column 2.
        const auto set = [&](int16_t n, uint32_t column) {
            switch (mode) {
                case 1:
                    opening_cell_set_h(0, n, column, 0, p.keep);
                    break;
                case 2:
                    opening_cell_set_v(0, n, column, 0, p.keep);
                    break;
                case 3:
                    opening_cell_set_hv(0, n, column, 0, p.keep);
                    break;
                default:
                    opening_cell_set(0, n, column, 0, p.keep);
                    break;
            }
        };
        set(p.first, 1);
        set(p.second, 2);
        return;
    }
}

// Runs on the first frame of a shot in place of `gridAFrame`, so the start position is shown for
// one frame before anything moves. Kinds that count frames must zero `timer` here, since the layer
// record still holds the last shot's count.
void gridASetUp(uint8_t kind, uint16_t shot) {
    BgLayer& l = gridLayer(0);
    switch (kind) {
        case kGridJitterKind:
            gridAJitterSetUp(shot);
            break;
        // Only hides the grid; the black quad itself comes from `gridAFrame`, from the shot's
        // second frame on.
        case kGridBlack:
            gridHide(0);
            gridPlace(0, 512, 0);
            // Shot 86 leaves the background zoomed in at 52. Without this reset the zoom would
            // carry over into the shots after 87.
            if (shot == 87) bg_zoom_reset();
            break;
        case kGridSwap: {
            gridShow(0);
            gridPlace(0, 512, 0);
            // For example shot 44 gives 36 + 2 = 38, so pictures 38 and 39; shot 52 gives 46 and
            // 47.
            const int16_t first = int16_t(36 + (shot - 42));  // shots 42-52 step 2: pairs from 36
            gridPair(0, first, int16_t(first + 1), 1);
            break;
        }
        case kGridColourSteps:
            gridHide(0);
            gridPlace(0, 512, 0);
            gs().opening_colour_index = 0;
            // Covers the screen on the set-up frame too; the later frames add their own quad in
            // `gridAFrame`.
            gridFlatQuad(kOpeningTintBlack);
            break;
        case kGridZoomShake:
            gridShow(0);
            gridPlace(0, 512, 0);
            gridPair(0, 5, 6, 0);
            // The zoom is first set to a known 64, so the step of 12 lands on 52 whatever the last
            // shot left. The frame step then needs six frames of 2 to get back to 64.
            bg_zoom_set(64);
            bg_zoom_in_step(192, 224, 12);
            l.timer = 0;
            break;
        case kGridPanThree:
            gridShow(0);
            // Centre 192 is a left window edge of 0, the start of column 0, from where the window
            // pans right across the three pictures.
            gridPlace(0, 192, 0);
            opening_cell_set(0, 13, 0, 0, 0);
            opening_cell_set(0, 14, 1, 0, 0);
            opening_cell_set(0, 15, 2, 0, 0);
            break;
        // Both shots start 48 pixels to one side of 512 and at height -16. At 0.75 and 0.25 pixels
        // a frame both axes take 64 frames and arrive together.
        case kGridDriftIn:
            gridShow(0);
            if (shot == 68) {
                gridPlace(0, 464, -16);
                gridPair(0, 22, 23, 0);
            } else {
                gridPlace(0, 560, -16);
                gridPair(0, 24, 25, 0);
            }
            break;
        case kGridZoomInLate:
        case kGridZoomOutRise:
            gridShowUnzoomed(512, 0);
            if (kind == kGridZoomInLate)
                gridPair(0, 18, 19, 0);
            else
                gridPair(0, 20, 21, 0);
            l.timer = 0;
            break;
        case kGridPanDown:
            gridShowUnzoomed(512, 256);
            gridFour(30);
            break;
        // Sets neither the enable bit nor the zoom, so the grid is seen only if the shot before
        // left it shown, as shot 89 does.
        case kGridPanUp:
            gridPlace(0, 512, 96);
            gridFour(26);
            break;
        case kGridFlash:
            gridShow(0);
            gridPlace(0, 512, 0);
            if (shot == 8)
                gridPair(0, 65, 66, 0);
            else
                gridPair(0, 69, 70, 1);
            // Must follow the two `gridPair` calls, because setting a kept picture puts the tint
            // back to normal.
            gridTint(0, kOpeningTintBlack);
            gs().opening_colour_index = 0;
            break;
        // Shows the grid again with the cells and window position that earlier shots left.
        case kGridShowAsIs:
            gridShow(0);
            break;
        // Also reached by shots past the table, which `opening_animate` turns into the hidden
        // kind.
        default:  // hidden
            gridHide(0);
            gridPlace(0, 512, 0);
            break;
    }
}

void gridAFrame(uint8_t kind) {
    BgLayer& l = gridLayer(0);
    switch (kind) {
        case kGridJitterKind:
            // The mask wraps 15 to 0. Three moves add entries 1-3, which is -8 + 2 + 1 = -5
            // pixels.
            l.timer = int16_t((l.timer + 1) & 15);
            l.pos_y += kGridJitter[l.timer] * kGridPixel;
            break;
        case kGridBlack:
            // A fill covers one frame only, so it is added again on every frame of the shot.
            gridFlatQuad(kOpeningTintBlack);
            break;
        case kGridColourSteps: {
            uint32_t colour = kOpeningTintBlack;
            // The screen stays black until `opening_landed` is set, then shows five colours in
            // five frames and goes black again. The index stops at 5, which keeps the read inside
            // the table.
            if (gs().opening_landed && gs().opening_colour_index < 5)
                colour = kGridColours[gs().opening_colour_index++];
            gridFlatQuad(colour);
            break;
        }
        case kGridZoomShake:
            // First phase: zoom back out to 64. The `min` cuts the last step, so 63 would move by
            // 1 and not overshoot. The shake starts on the frame after 64 is reached.
            if (gs().bg_zoom < 64) {
                bg_zoom_out_step(192, 224,
                                 uint16_t(std::min<uint16_t>(2, uint16_t(64 - gs().bg_zoom))));
                // Reaching 64 by steps is followed by a full reset, so the shake runs with factor
                // 1.0 and zero offsets.
                if (gs().bg_zoom >= 64) bg_zoom_reset();
            } else if (l.timer < 16) {
                l.scroll_x += kGridShake[l.timer] * kGridPixel;
                l.pos_y += kGridShake[l.timer] * kGridPixel;
                ++l.timer;
            }
            break;
        case kGridPanThree:
            // The test comes before the step, so the window at 704 still moves once more and comes
            // to rest at 708.
            if (gridPx(l.scroll_x) <= 704) l.scroll_x += 4 * kGridPixel;
            break;
        case kGridDriftIn: {
            constexpr int32_t kStep = 0xC000;  // 0.75 pixels
            const int32_t goal = 512 * kGridPixel;
            // `min` and `max` stop the window exactly on 512 from either side.
            if (l.scroll_x < goal)
                l.scroll_x = std::min(goal, l.scroll_x + kStep);
            else if (l.scroll_x > goal)
                l.scroll_x = std::max(goal, l.scroll_x - kStep);
            l.pos_y = l.pos_y < 0 ? std::min(0, l.pos_y + 0x4000) : 0;
            break;
        }
        case kGridZoomInLate:
            // The timer reads 2 on the shot's third frame, after the set-up and one still frame.
            // The zoom is stepped just that once.
            if (++l.timer == 2) bg_zoom_in_step(192, 224, 12);
            break;
        case kGridZoomOutRise:
            // The second frame jumps to zoom 8 (64 - 56) and height -32. From the third on the
            // height rises 2 a frame, done after 16 frames, while the zoom needs 56 frames of 1.
            if (l.timer == 0) {
                l.timer = 1;
                bg_zoom_in_step(192, 64, 56);
                l.pos_y = -32 * kGridPixel;
            } else {
                if (l.pos_y < 0) l.pos_y = std::min(0, l.pos_y + 2 * kGridPixel);
                if (gs().bg_zoom < 64) {
                    bg_zoom_out_step(192, 64, 1);
                    if (gs().bg_zoom >= 64) bg_zoom_reset();
                }
            }
            break;
        case kGridPanDown:
            // 160 pixels at 2 a frame end exactly on 96 after 80 moves.
            if (gridPx(l.pos_y) > 96) l.pos_y -= 2 * kGridPixel;
            break;
        case kGridPanUp:
            // The test lets 256 take one more step, so the rest position is 258.
            if (gridPx(l.pos_y) <= 256) l.pos_y += 2 * kGridPixel;
            break;
        case kGridFlash:
            gridTint(0, gs().opening_colour_index < 5 ? kGridColours[gs().opening_colour_index++]
                                                      : kOpeningTintBlack);
            break;
        default:
            break;
    }
}

// ---- Grids B and C
// --------------------------------------------------------------------------------

void gridBSetUp(uint16_t shot) {
    // As for grid A, this is the shot's first frame and nothing moves yet. Shots without a case
    // hide the grid and centre its window.
    BgLayer& l = gridLayer(1);
    switch (shot) {
        case 55:
        case 56:
            gridShow(1);
            gridPlace(1, 512, 0);
            if (shot == 55)
                gridPair(1, 1, 2, 0);
            else
                gridPair(1, 3, 4, 0);
            break;
        case 60:
            gridShow(1);
            gridPlace(1, 256, 0);
            opening_cell_set(1, 7, 0, 0, 0);
            opening_cell_set(1, 8, 1, 0, 0);
            opening_cell_set(1, 9, 2, 0, 0);
            // A speed of 12 pixels with an acceleration of 0, so `gridBFrame` moves the panel
            // evenly.
            gs().opening_slide[1] = {12 * kGridPixel, 0};
            l.max_x = kSweepStop;
            break;
        case 62:
            gridShow(1);
            gridPlace(1, 480, 0);
            opening_cell_set(1, 10, 0, 0, 0);
            opening_cell_set(1, 11, 1, 0, 0);
            opening_cell_set(1, 12, 2, 0, 0);
            gs().opening_slide[1] = {-8 * kGridPixel, 0};
            break;
        default:
            gridHide(1);
            gridPlace(1, 512, 0);
            break;
    }
}

// Shots 55 and 56 have no branch here, so their picture pair stands still.
void gridBFrame(uint16_t shot) {
    BgLayer& l = gridLayer(1);
    OpeningSlide& s = gs().opening_slide[1];
    if (shot == 60) {
        // The panel moves on by whole steps while it is short of its stop: the last step may
        // carry it past (from 256 at 12 a frame it comes to rest at 484).
        s.speed += s.accel;
        if (gridPx(l.scroll_x) < kSweepStop) l.scroll_x += s.speed;
    } else if (shot == 62) {
        // The stop word of the layer record is never set by the opening: 320 lets the panel
        // travel for the whole shot (20 frames of 8 pixels from 480).
        s.speed += s.accel;
        if (gridPx(l.scroll_x) > kOpeningSweepBackStop)
            l.scroll_x = std::max(kOpeningSweepBackStop * kGridPixel, l.scroll_x + s.speed);
    }
}

// Moves the window one pixel a frame with no stop, for as long as the shot lasts. Grid C's cells
// and enable bit are left alone here and in its set-up.
void gridCFrame(uint16_t shot) {
    BgLayer& l = gridLayer(2);
    switch (shot) {
        case 0:
        case 24:
            l.scroll_x -= kGridPixel;
            break;
        case 2:
            l.pos_y += kGridPixel;
            break;
        case 28:
            l.scroll_x += kGridPixel;
            break;
        default:
            break;
    }
}

// Has to run after the animator on every frame, because drawing reads only `disp_x` and `disp_y`.
// Subtracting 192, half the 384-pixel window, turns the centre into the left edge: 512 becomes
// 320.
void gridEndFrame(uint32_t g) {
    BgLayer& l = gridLayer(g);
    l.disp_x = int16_t(gridPx(l.scroll_x) - 192);
    l.disp_y = int16_t(gridPx(l.pos_y));
}

// ---- Drawing
// --------------------------------------------------------------------------------------

void gridDraw(uint32_t g) {
    const BgLayer& l = gridLayer(g);
    const int32_t x = std::clamp<int32_t>(l.disp_x, 0, 1023);
    const int32_t y = std::clamp<int32_t>(l.disp_y, 0, 1023);
    // First and last column and row touched by the 384 x 224 window. At x 320 these are columns 1
    // and 2 (703 / 256 = 2).
    const int32_t c0 = x / 256, c1 = ((x + 383) / 256) % 4;
    const int32_t r0 = y / 256, r1 = ((y + 223) / 256) % 4;
    // A window over the grid's far edge wraps its last column or row to 0 and the grid is skipped
    // whole. At x 640 the last column is 1023 / 256 = 3; at 641 it is 1024 / 256 = 4, which wraps
    // to 0.
    if (c1 < c0 || r1 < r0) return;
    const OpeningGrid& grid = gs().opening_grid[g];
    const float zx = gs().bg_zoom_factor * gs().screen_scale_x,
                zy = gs().bg_zoom_factor * gs().screen_scale_y;
    const float z = gs().depth_table[grid.depth & 127];
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) {
            const OpeningCell& cell = grid.cell[c][r];
            if (!cell.texture) continue;
            const float left = (float(256 * c - x) - gs().bg_zoom_offset_x) * zx;
            // A larger y moves the pictures down the screen. The 32 is the cell height less the
            // window height (256 - 224), so at y 0 row 0 runs from -32 to 224.
            const float top = (float(y - 256 * r - 32) - gs().bg_zoom_offset_y) * zy;
            const float right = left + 256.0f * zx, bottom = top + 256.0f * zy;
            // A zoom or its offsets can push a cell in range off the screen, so the scaled edges
            // are tested again.
            if (left >= kScreenWidth * gs().screen_scale_x || right <= 0 ||
                top >= kScreenHeight * gs().screen_scale_y || bottom <= 0)
                continue;
            // Four vertices of x, y, z, u, v in the order left top, right top, left bottom, right
            // bottom.
            float block[20] = {left, top,    z, 0, 0, right, top,    z, 1, 0,
                               left, bottom, z, 0, 1, right, bottom, z, 1, 1};
            ppg_draw_cellmap(block, cell.tint, &gs().opening_texture_group, int32_t(cell.texture),
                             0, cell.mode, 300);
        }
}

}  // namespace

// 0 is not in the list, so emptying a cell goes through the release branch of `gridSetMode`.
bool opening_texture_kept(int16_t number) {
    for (const int16_t* k = opening_kept_textures; *k >= 0; ++k)
        if (*k == number) return true;
    return false;
}

void opening_cell_set(uint32_t grid, int16_t number, uint32_t column, uint32_t row, uint32_t keep) {
    gridSetMode(grid, number, column, row, keep, 0);
}

void opening_cell_set_h(uint32_t grid, int16_t number, uint32_t column, uint32_t row,
                        uint32_t keep) {
    gridSetMode(grid, number, column, row, keep, 1);
}

void opening_cell_set_v(uint32_t grid, int16_t number, uint32_t column, uint32_t row,
                        uint32_t keep) {
    gridSetMode(grid, number, column, row, keep, 2);
}

void opening_cell_set_hv(uint32_t grid, int16_t number, uint32_t column, uint32_t row,
                         uint32_t keep) {
    gridSetMode(grid, number, column, row, keep, 3);
}

// Clears the texture ids without releasing any texture.
void opening_grids_reset() {
    for (uint32_t g = 0; g < kOpeningGrids; ++g) {
        gs().opening_grid[g] = OpeningGrid{};
        gs().opening_grid[g].depth = kGridDepth[g];
        gs().opening_slide[g] = OpeningSlide{};
    }
    gs().opening_colour_index = 0;
}

// Step 0 makes the next `opening_animate` run the set-ups, so this belongs at the start of every
// shot.
void opening_grid_steps_reset() {
    for (OpeningGrid& g : gs().opening_grid) g.step = g.step2 = 0;
}

void opening_animate(uint16_t shot) {
    // A shot past the table (the finished sequence's 32767) runs the hidden and default kinds.
    const uint8_t kindA = shot < kOpeningShots ? kGridAKind[shot] : uint8_t(kGridHidden);
    OpeningGrid& a = gs().opening_grid[0];
    // Set-up and frame step exclude each other, so a shot run for n frames makes n - 1 moves: shot
    // 64 after 11 frames stands at 192 + 10 * 4 = 232.
    if (a.step == 0) {
        gridASetUp(kindA, shot);
        a.step = 1;
    } else {
        gridAFrame(kindA);
    }
    gridEndFrame(0);

    OpeningGrid& b = gs().opening_grid[1];
    if (b.step == 0) {
        gridBSetUp(shot);
        b.step = 1;
    } else {
        gridBFrame(shot);
    }
    gridEndFrame(1);

    OpeningGrid& c = gs().opening_grid[2];
    if (c.step == 0) {
        gridPlace(2, 512, 0);
        c.step = 1;
    } else {
        gridCFrame(shot);
    }
    gridEndFrame(2);
}

void opening_grids_draw() {
    if (gs().disp_off) return;
    for (uint32_t g = 0; g < kOpeningGrids; ++g)
        if (gs().bg_enable & (1u << g)) gridDraw(g);
}

// `a` is the target in set A, `r` the source in set B and `b` the length, all in groups of 16
// colours. With (16, 1424, 4), 64 colours go from row 356 of set B to colour 256 of set A.
void opening_palette_load(uint32_t a, uint32_t r, uint32_t b) {
    const uint32_t total_a = kPalRowsA * 64, total_b = kPalRowsB * 64;
    uint32_t from = r * 16, to = a * 16, count = b * 16;
    // Must come before the `min`: with a start past the end the unsigned differences would wrap to
    // huge counts.
    if (from >= total_b || to >= total_a) return;
    count = std::min({count, total_b - from, total_a - to});
    pal_write_a_flush(to, count, &gs().pal_ram_b[0][0] + from);
}
