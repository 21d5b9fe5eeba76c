// Graphics groups and sprite banks. Banks are data files holding sprite definitions (cell lists)
// and the compressed cells; a bank loads whole into a memory block. Groups are the 24 texture
// budgets of the screen: each owns 256 x 256 pages into which its sprites' cells are decoded,
// on demand through a cell cache (or, for cached groups, per-sprite records) or in advance.
//
// Bank contents are checked where they are read (`bank_sprite_cells`, `bank_cell`): an offset,
// count or cell outside the bank's block stops the game logic. A failed memory-block allocation
// never becomes a handle: a group or bank then stays unloaded and the game logic stops
// (exhausted game memory). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/runtime/ppg.h"
#include "game/logic/state/runtime_records.h"

extern const GfxGroupDescriptor gfx_group_descriptor[kGfxGroups];

void gfx_groups_init();
int32_t gfx_group_load(uint32_t n);
void gfx_group_unload(uint32_t n);
int32_t gfx_group_kind(uint32_t n);
void gfx_group_build_lists(uint32_t n);
void gfx_groups_rebuild_lists();
void gfx_groups_age();
void gfx_groups_purge();
void gfx_groups_load_char(uint32_t set);
void gfx_groups_unload_char(uint32_t set);
void gfx_groups_release_char(uint32_t set);
// Loads character `ch`'s bank at once (when it is not loaded yet) and installs its data record
// into the record its file group fills; false when the bank cannot be had.
bool char_bank_load(uint32_t ch, uint8_t key);
void gfx_group_release_cells(GfxGroup& group);

int32_t data_bank_load(uint32_t bank, uint8_t key);
int32_t data_bank_load_for(uint16_t sprite, uint8_t key);
void data_bank_release(uint32_t bank);
void data_bank_release_for(uint16_t sprite);
void data_bank_load_step(FileRequest* request);
void data_banks_reset();
void lang_bank_alloc();
void data_bank_lang_switch();
void side_blocks_release(uint32_t channel);
void sides_blocks_release();
int32_t sprite_height(uint16_t sprite);

// A sprite's cell entries (four 16-bit words each) and their count; null when its bank is not
// loaded. A sprite whose list lies outside the bank stops the game logic.
const int16_t* bank_sprite_cells(uint16_t sprite, uint32_t* count, uint32_t* bank = nullptr);
// Cell `cell` of a loaded bank and the bytes that follow it in the bank; null (stopped) when
// it lies outside.
const uint8_t* bank_cell(uint32_t bank, uint32_t cell, uint32_t* available);
