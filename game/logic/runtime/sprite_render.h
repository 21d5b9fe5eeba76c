// Sprite renderers and render items. A sprite is a list of cells (8 x 8 to 32 x 32 pieces of
// compressed 6-bit pixels); a renderer makes sure each cell sits in a slot of its graphics
// group's pages (decoding and uploading it when not) and adds a textured rectangle for it. The
// render-item list (1024 items) collects them; its flush commits the groups' changed pages and
// turns every item into a draw command. An add to a full list is refused and reported.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

void render_kind17(GfxGroup& group, ObjWork* obj, int32_t y_offset);
void render_kind18(GfxGroup& group, ObjWork* obj, int32_t y_offset);
void render_kind20(GfxGroup& group, ObjWork* obj, int32_t y_offset);
void render_kind17_cached(GfxGroup& group, ObjWork* obj, int32_t y_offset);
void render_kind18_cached(GfxGroup& group, ObjWork* obj, int32_t y_offset);
void render_kind20_cached(GfxGroup& group, ObjWork* obj, int32_t y_offset);
void render_kind33(GfxGroup& group, ObjWork* obj, int32_t y_offset);
void render_kind36(GfxGroup& group, ObjWork* obj, int32_t y_offset);

// 1 to go on, 0 when the list is full (the item is not added).
int32_t render_item_add(float x, float y, float w, float h, uint32_t page_base, uint32_t slot, uint32_t flags,
                        int32_t alpha, uint32_t group);
void render_items_attach(RenderItem* items);
void render_items_reset();
void render_items_flush();

CellSlot cell_cache_find_small(GfxGroup& group, int32_t key, uint16_t value);
CellSlot cell_cache_find_large(GfxGroup& group, int32_t key, uint16_t value);
uint32_t cell_active_find_small(GfxGroup& group, int32_t key, uint16_t value);
uint32_t cell_active_find_large(GfxGroup& group, int32_t key, uint16_t value);
CellSlot sprite_cell_claim_small(GfxGroup& group, int32_t key, uint16_t value, SpriteRecord& record);
CellSlot sprite_cell_claim_large(GfxGroup& group, int32_t key, uint16_t value, SpriteRecord& record);
void sprite_rec_collect_cells(const GfxGroup& group, const SpriteRecord& record);
int32_t sprite_rec_free_index(GfxGroup& group);

// Cell decoders: false when the code runs past its input or copies from before its output.
bool cell_decode8(uint32_t length, uint8_t* out, const uint8_t* in, uint32_t available);
bool cell_decode16(uint16_t* out, const uint8_t* in, uint32_t available, const uint16_t* colour_row,
                   uint32_t pixel_count);
void data_bank_place_cells(GfxGroup& group, uint16_t sprite);
void sprite_refs_rewrite(int16_t* cells, uint32_t count, uint32_t from, uint16_t cell, uint16_t attr,
                         uint16_t slot_attr, uint16_t slot);
