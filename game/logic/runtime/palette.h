// Palettes: sprites are drawn with 64-colour rows. Set B holds the 512 rows a sprite's 9-bit
// palette number addresses, set A 16 often-changing rows with a dirty mask; both map rows to
// palette slots through palette lists A and B. Palette files are converted colour by colour from
// the data format (red in bits 0-4) to the display format (blue in bits 0-4) and placed by type.
// A palette file too short for what its type reads stops the game logic. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

uint16_t pal_convert(uint16_t colour);
void pal_write_a(uint32_t index, uint32_t count, const uint16_t* colours);
void pal_write_a_flush(uint32_t index, uint32_t count, const uint16_t* colours);
void pal_flush_a();
void pal_upload_b(uint32_t first, uint32_t count);
void pal_copy_row(uint32_t row_b, uint32_t row_a);
void pal_init();
void pal_defaults();
void pal_load_file(uint32_t side, int16_t block, uint32_t type, uint32_t index);
void pal_file_load_step(FileRequest* request);
int32_t pal_load_entry(uint32_t row, uint8_t key);
PaletteList* pal_list_a();
PaletteList* pal_list_b();
void pal_restore_rows(uint32_t side);
void pal_swap_sides(uint32_t side);
void pal_save_player(uint32_t side);
void pal_set_player(uint32_t side);
