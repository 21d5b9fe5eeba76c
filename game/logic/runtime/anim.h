// The animation-script interpreter. A script is an array of entries of `anim_entry` 32-bit words
// (2-6): a command when its first 16-bit word is below 256 (opcode, then the signed operands a1,
// a2, a3), else a frame entry (24-byte layout of AnimFrame, little-endian). The interpreter runs
// an object's script from its position until it reaches a frame, applies the frame and stops;
// `anim_step` counts the frame down and runs the script on when it expires.
//
// Scripts are reached through the object's row tables: `tables`[row] (rows 0-11) is an array of
// 32-bit offsets, one per column; offset AND NOT 3 from the row table gives the script's first
// entry, preceded by two header words. Every script, row table and data table must lie inside a
// data block the interpreter knows (a game data file image, or a block added with
// anim_region_add): a position, row, column or header outside its block, a bad entry size, a
// runaway command chain and jumps nested too deep are damaged data and stop the game logic
// (`game_stop`); rows of the other tables that fall outside their block are not applied.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct PlayerWork;

extern const int16_t frame_dy_table[16];
extern const int16_t anim_level_table[40];

void anim_region_add(const void* begin, size_t size);
void anim_regions_clear();
// End of the known data block that holds [p, p + size), or null.
const uint8_t* anim_region_end(const void* p, size_t size);
// The row of `size` bytes at `offset` of a data table, or null when it lies outside the table's
// data block.
const uint8_t* anim_table_row(const uint8_t* table, uint32_t offset, uint32_t size);

int32_t anim_exec(ObjWork* obj);
void anim_step(ObjWork* obj);
void anim_set(ObjWork* obj, int16_t row, int16_t column);
void anim_set_frame(ObjWork* obj, int16_t row, int16_t column, int16_t frame, int16_t keep);
void anim_next(ObjWork* obj);
void anim_loop_back_now(ObjWork* obj);
void anim_jump_to_frame(ObjWork* obj, int16_t n);
void anim_switch_saved(ObjWork* obj);
void anim_goto_slot3(ObjWork* obj);
void anim_goto_slot7(ObjWork* obj);
// Resume the position saved in slot 0 (a), 1 (b) or 2 (c) and leave the current row and column
// there in its place (the saved frame number stays); nothing is resumed while the slot holds no
// frame. The third resumes only while the player's `freeze_end_call` byte is set (hit-stop's end).
void anim_resume_saved_a(ObjWork* obj);
void anim_resume_saved_b(ObjWork* obj);
void anim_resume_saved_c(PlayerWork* pw);
int32_t anim_take_defer(ObjWork* obj);
void anim_switch_keep_frame(ObjWork* obj, int16_t row, int16_t column);
void anim_save_pos(ObjWork* obj);
void anim_mark_pos(ObjWork* obj);
int32_t anim_sub_start(ObjWork* obj);
void anim_slot7_prepare(ObjWork* obj);
int32_t anim_apply_frame(ObjWork* obj);
void attack_load(ObjWork* obj);
void obj_update_data_ptrs(ObjWork* obj);
void anim_reload_box(ObjWork* obj);
