// Texture packs, texture and palette slots, cell pages and texture drawing.
//
// Packs are memory images of big-endian chunks ("pTEX" a texture, "pPAL" a palette set, "pCMP"
// a compressed block, "pEND" the end). Texture lists and palette lists open over a pack; a
// texture is unpacked (stored, the layer's own codec or zlib), put into machine order and the
// slot's colour format and uploaded into one of 256 texture slots (a 256 KB texel area each);
// palettes go into 1088 palette slots over one colour store. Blank lists hold 256 x 256 pages
// that the sprite renderers fill cell by cell; changed pages are committed once a frame. The
// drawing helpers turn a group's textures into draw commands. The game screen unit reads the
// slots and stores after the frame.
//
// Every walk and unpack is bounded by the pack's size (the size word its opener passes) and the
// buffers' lengths: a damaged pack stops the game logic (`game_stop`) and nothing is read or
// written outside them. Uploads stay inside their slots: a texture larger than its area stops
// the game, a palette is cut at the end of the store, a wide upload for a slot without a wide
// area goes to the common store. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/logic/state/runtime_records.h"

ColourDescriptor ppg_colour_descriptor(uint16_t word);
uint32_t ppg_slot_bytes(uint32_t format, uint32_t width, uint32_t height, uint32_t levels);

void ppg_init(void* area, uint32_t size);
void zlib_heap_init(void* area, uint32_t size);
// Lists the game logic keeps in its own state, closed by ppg_lists_reset.
void ppg_lists_register(TextureList* textures, PaletteList* palettes);
void ppg_lists_reset();
void ppg_set_current_group(TextureGroup* group);
void ppg_palette_select(PaletteList* list, int32_t n);

int32_t ppg_texlist_open(TextureList* list, uint8_t* pack, uint32_t size_word, int32_t first, uint16_t count);
int32_t ppg_texlist_assign(TextureList* list, int32_t texture);
int32_t ppg_texlist_set_next(TextureList* list, uint16_t value);
int32_t ppg_texture_load(TextureList* list, int32_t texture, uint32_t owner);
int32_t ppg_texture_release(TextureList* list, int32_t texture);
uint16_t ppg_texture_handle(TextureList* list, int32_t texture);
bool ppg_texture_loaded(TextureList* list, int32_t texture);
int32_t ppg_texlist_close_if_empty(TextureList* list);

int32_t ppg_pallist_open(PaletteList* list, uint8_t* pack, uint32_t size_word, int32_t first, int32_t n,
                         int32_t option);
int32_t ppg_pallist_create(PaletteList* list, uint8_t* header, uint8_t* colours, int32_t first);
int32_t ppg_palette_release(PaletteList* list, int32_t palette);
uint16_t ppg_palette_handle(PaletteList* list, int32_t palette);
int32_t ppg_pallist_close_if_empty(PaletteList* list);
int32_t ppg_group_close(TextureGroup* group);

uint32_t ppg_slot_format(uint32_t n);
uint32_t ppg_slot_width(uint32_t n);
uint32_t ppg_slot_height(uint32_t n);
uint8_t* ppg_slot_texels(uint32_t n);
const uint16_t* ppg_palette_colours(uint32_t n);
// The numbers of what texture slot n's texels (0 for an empty slot) and the colours palette slot
// n reads hold (GameContext::content_count; a palette's the latest of its rows'); ppg_stamp_all
// gives every area and row new ones.
uint64_t ppg_texel_stamp(uint32_t n);
uint64_t ppg_palette_stamp(uint32_t n);
void ppg_stamp_all();

// The n-th "pCMP" chunk of a pack of `pack_size` bytes into a buffer of `capacity` bytes.
int32_t ppg_unpack_cmp(const uint8_t* pack, uint32_t pack_size, int32_t n, uint8_t* buffer, uint32_t capacity);
uint32_t ppg_unpack(uint32_t type, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                    uint32_t length);
bool ppg_decode(const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t length);
uint32_t ppg_inflate(const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t length);
void data_key_release(uint16_t sprite);

void ppg_swizzle_init();
int32_t ppg_texlist_create_blank(TextureList* list, const uint8_t* header, uint8_t* pages, int32_t first,
                                 uint16_t count, uint32_t owner);
void ppg_cell_write(TextureList* list, int32_t texture, const uint8_t* data, uint32_t cell, uint32_t bytes);
int32_t ppg_texlist_commit(TextureList* list);
int32_t ppg_draw_quad(const float block[20], uint32_t colour, TextureGroup* group, int32_t texture,
                      int32_t palette);
int32_t ppg_draw_sprite(const float block[20], uint32_t colour, TextureGroup* group, int32_t texture,
                        int32_t palette);
int32_t ppg_draw_cellmap(float block[20], uint32_t colour, TextureGroup* group, int32_t texture, int32_t palette,
                         uint32_t flip, int32_t base);
int32_t ppg_draw_current(const float block[20], uint32_t colour);

// Writes `count` colours of format `colour_word` (machine order) into palette slot n's store.
void ppg_palette_write(uint16_t n, const uint16_t* colours, uint32_t count, uint16_t colour_word);
