// Text, numbers and screen cells: small routines that cut 8 x 8 cells out of the system
// graphics group and submit them as screen-aligned textured rectangles (text cell (cx, cy)
// covers pixels 8 cx .. 8 cx + 7, 8 cy .. 8 cy + 7 of the 384 x 224 screen), and the retained
// HUD cell map of 3 rows x 48 columns on text rows 25-27 that `scrn_draw` shows.
//
// A page argument selects palette `page & 0x3F` of the system group; a draw mode is the
// texture number of the group that the cell is cut from. The font lies on every texture at
// texel (128 + 8 (c mod 16), 8 (c div 16)). Texture numbers outside the group draw nothing;
// cell map operations outside the map, unknown cell-list entries and unknown colour sets are
// ignored. Nothing draws while `disp_off` is set. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

// The button pictures: sprite n and icon n show button picture n (icons are cut one texel
// tighter); both lie on cell rows 28-30 of every page.
extern const UiRect ui_sprite_table[kUiSprites];
extern const UiRect ui_icon_table[kUiIcons];

extern const uint8_t glyph_trim[128];
extern const uint32_t text_colour_sets[kTextColourSets][4];
extern const CellList cell_list_table[kCellListEntries];

// Game start: registers the system lists with the list reset and empties the cell map.
void text_state_init();

void print_text(int32_t cx, int32_t cy, uint32_t page, const char* string);
void print_text_plain(int32_t cx, int32_t cy, uint32_t page, const char* string);
int32_t print_text_prop(int32_t centre, int32_t x, int32_t y, uint32_t page, uint32_t colour,
                        const char* string);
int32_t text_width(const char* string);
void print_text_scaled(float x, float y, uint32_t page, const char* string, float scale,
                       uint32_t colour_set, uint32_t depth);
void print_dec3(int32_t cx, int32_t cy, uint32_t page, uint32_t value, uint32_t mode);

// The UI sprite and icon printers select what entry `entry` of the UI sprite table (icon `icon`
// of the icon table) would be cut from, system texture `texture` and palette page `page` (the
// icon: texture 0, page 0), and submit nothing: the button pictures are not drawn on the game
// screen. Entries outside the tables select nothing.
void print_ui_sprite(int32_t x, int32_t y, uint32_t texture, int32_t width, int32_t height,
                     uint32_t page, uint32_t entry);
void print_ui_icon(int32_t x, int32_t y, uint32_t depth, int32_t width, int32_t height,
                   int32_t alpha, uint32_t icon);

void print_cell(int32_t cx, int32_t cy, uint32_t flags, uint32_t mode, uint32_t u, uint32_t v,
                uint32_t depth);
void print_cell_block(int32_t cx, int32_t cy, uint32_t flags, uint32_t mode, uint32_t u, uint32_t v,
                      uint32_t w, uint32_t h, uint32_t depth);
void print_cell_list(uint32_t list, int32_t cx, int32_t cy, uint32_t flags);
// Texels (u0, v0)-(u1, v1) of system texture `mode` stretched over game pixels (x0, y0)-(x1, y1)
// in palette page `page`, at depth index `depth`; nothing for an empty rectangle.
void print_texel_rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                      float v1, uint32_t page, uint32_t mode, uint32_t depth);
// A flat quad of the depth-sorted quad list over game pixels (x0, y0)-(x1, y1), colour 0xAARRGGBB.
void print_flat_rect(float x0, float y0, float x1, float y1, uint32_t colour, uint32_t depth);

// Fixed pieces of one effect's screen, all from cells of system page kFixedPiecePage (texture 1)
// at depth index 3, nothing while the display is off:
// - the folding panel: three strips (text rows 11-13, y 88-112) of 8-pixel columns opening out
//   from x 192, `step` (0-16) columns to each side;
// - the centre band: two halves growing from x 184, 8 pixels per step (to 23), from y 88 to 112;
// - the tile rows: two rows of 26 tiles of 16 x 16 from `fixed_tile_table`, from x -16, on
//   y 88-104 and 104-120;
// - the slanted strip: two rows (y 76-100 and 100-124) of 23 tiles of 16 x 24 from x 8, each
//   slanted by 8 pixels, and two end pieces of 16 x 48 that slide in one pixel per step from
//   the screen's edges; 1 from the eighth step on (the strip is in), else 0.
inline constexpr uint32_t kFixedPiecePage = 29;
inline constexpr uint32_t kFixedTiles = 26;
extern const uint8_t fixed_tile_table[kFixedTiles][2];  // texture cell (u, v) of a tile's corner
void draw_folding_panel(int32_t step);
void draw_centre_band(int32_t step);
void draw_tile_rows();
int32_t draw_slanted_strip(int32_t step);

void scrn_clear();
void scrn_clear_side(uint32_t side);
void scrn_put_cell(int32_t col, int32_t row, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
void scrn_put_block(int32_t col, int32_t row, uint8_t b0, uint32_t flip, uint8_t b1, uint32_t u,
                    uint32_t v, uint32_t w, uint32_t h);
void scrn_clear_rect(int32_t col0, int32_t row0, int32_t col1, int32_t row1);
void scrn_set_flags(int32_t col, int32_t row, uint32_t w, uint32_t h, uint8_t b0);
void scrn_put_list(uint32_t list);
void scrn_draw();

void sys_graphics_load();
