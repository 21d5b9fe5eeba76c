// The opening's picture grids: three 1024 x 1024 pictures (A, B, C) of 4 x 4 cells of 256 x 256,
// each tied to background layer 0, 1 or 2, whose record holds the window into the grid (the
// centre x in `scroll_x`, the height y in `pos_y`, both 16.16). Per shot of the opening one
// animator per grid places pictures into cells, moves the window, zooms, tints or covers the
// screen; the draw step turns every visible cell into one textured quad. Cells hold texture ids
// of the opening's texture group (601 + picture number 1-91). Game thread only.
#pragma once

#include <cstdint>

struct TextureGroup;
struct TextureList;

inline constexpr uint32_t kOpeningGrids = 3;
inline constexpr uint32_t kOpeningGridEdge = 4;      // cells per row and per column
inline constexpr uint16_t kOpeningShots = 92;        // shots 0-91
inline constexpr int32_t kOpeningTextureBase = 601;  // texture id of picture n: 601 + n
inline constexpr uint16_t kOpeningPictures = 91;
inline constexpr uint32_t kOpeningTintNormal = 0xFFFFFFFFu;
inline constexpr uint32_t kOpeningTintBlack = 0xFF000000u;
// Where grid B's panel sweep back stops: at or below 320 it travels for its whole shot.
inline constexpr int32_t kOpeningSweepBackStop = 320;

struct OpeningCell {
    uint32_t texture;  // 0 empty, else 601 + picture number
    uint32_t keep;     // 0 or 1 (not used for drawing)
    uint16_t mode;     // bit 0 mirrors horizontally, bit 1 vertically
    uint16_t changed;
    uint32_t tint;  // ARGB
};

struct OpeningGrid {
    uint8_t step;   // the animator's step; 0 sets up
    uint8_t step2;  // cleared with it
    uint16_t last_texture;
    uint32_t depth;
    OpeningCell cell[kOpeningGridEdge][kOpeningGridEdge];  // [column][row]
};

// Per background layer: 16.16 speed and acceleration of a sliding grid.
struct OpeningSlide {
    int32_t speed;
    int32_t accel;
};

// Pictures 34-91: never released by a cell change (ended by -1).
extern const int16_t opening_kept_textures[];

// Runs the grid-A, grid-B and grid-C animators of `shot`.
void opening_animate(uint16_t shot);
// Sets the three animator steps (and the byte after each) to 0.
void opening_grid_steps_reset();
// Draws the grids whose background layer is enabled (nothing under `disp_off`).
void opening_grids_draw();
// Empties every cell and sets the depths 75, 80, 85 and the last textures to 0.
void opening_grids_reset();

// Sets cell (column, row) of `grid` to picture `number` with draw mode 0-3 (the four variants).
// A picture of the kept list releases nothing; the same picture again does nothing; otherwise the
// old picture (when not kept) is released and the cell marked changed. Cells outside the grid and
// grids outside 0-2 are ignored.
void opening_cell_set(uint32_t grid, int16_t number, uint32_t column, uint32_t row, uint32_t keep);
void opening_cell_set_h(uint32_t grid, int16_t number, uint32_t column, uint32_t row,
                        uint32_t keep);
void opening_cell_set_v(uint32_t grid, int16_t number, uint32_t column, uint32_t row,
                        uint32_t keep);
void opening_cell_set_hv(uint32_t grid, int16_t number, uint32_t column, uint32_t row,
                         uint32_t keep);
bool opening_texture_kept(int16_t number);

// Copies b x 16 colours of palette set B from colour r x 16 into set A from colour a x 16 and
// flushes set A; the copy stays inside both sets.
void opening_palette_load(uint32_t a, uint32_t r, uint32_t b);
