// The opening's picture grids: three 1024 x 1024 pictures (A, B, C) of 4 x 4 cells of 256 x 256,
// each tied to background layer 0, 1 or 2, whose record holds the window into the grid (the
// centre x in `scroll_x`, the height y in `pos_y`, both 16.16). Per shot of the opening one
// animator per grid places pictures into cells, moves the window, zooms, tints or covers the
// screen; the draw step turns every visible cell into one textured quad. Cells hold texture ids
// of the opening's texture group (601 + picture number 1-91). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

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
