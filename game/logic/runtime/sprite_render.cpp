/*
 * Sprites become textured rectangles here in two stages. A renderer walks a sprite's cells, finds
 * or fills a texture slot for each, and queues an item through render_item_add; render_items_flush
 * later commits the textures and turns the queue into draw commands. Slots come from a timed
 * cache, from per-sprite records with shared cells, or from cell lists that data_bank_place_cells
 * rewrote beforehand. The item queue, tint, matrix and group_ready flags live in gs(), so an item
 * array must be attached before drawing, and beginFrame must set tint and transform before items
 * are added.
 */
#include "game/logic/runtime/sprite_render.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

// Indexed by two flip bits: bit 0 gives 0x8000 (mirror in x), bit 1 gives 0x4000 (mirror in y).
// They are the same bits that cell attributes and item flags use, so flips combine by XOR.
constexpr uint16_t kFlipTable[4] = {0, 0x8000, 0x4000, 0xC000};
constexpr float kItemDepthStep = 1.52587890625e-05f;

enum class Kind { k17, k18, k20, k33, k36 };

// One entry of a sprite's cell list, four 16-bit words. dx and dy are steps from the previous
// cell, not positions, so a cell can't be placed without walking those before it.
struct Cell {
    int16_t dx, dy;
    uint16_t attr;
    uint16_t number;
};

Cell cellAt(const int16_t* cells, uint32_t i) {
    return {cells[4 * i], cells[4 * i + 1], uint16_t(cells[4 * i + 2]), uint16_t(cells[4 * i + 3])};
}

uint32_t pageHandle(GfxGroup& g, uint32_t texture) {
    return ppg_texture_handle(&g.textures, int32_t(texture));
}

// Decodes a cell and writes it into its page; false (stopped) when the cell is damaged.
bool uploadCell(GfxGroup& g, const uint8_t* data, uint32_t available, uint32_t sizeClass, uint32_t slot,
                Kind kind, uint32_t paletteRow) {
    // Classes 0, 1 and 3 give edges of 8, 16 and 32 pixels. The byte at data[0] is the cell's
    // header, so the packed pixels start at data + 1 and one byte less is available.
    const uint32_t edge = 8 * (sizeClass + 1);
    const uint32_t pixels = edge * edge;
    uint8_t* buffer = g.decode_buffer;
    bool ok;
    if (kind == Kind::k20) {
        // For k20 the palette colours are written into the pixels themselves, two bytes each; the
        // other kinds store one-byte indexes and pick a palette at draw time.
        ok = cell_decode16(reinterpret_cast<uint16_t*>(buffer), data + 1, available - 1,
                           gs().pal_ram_b[paletteRow % kPalRowsB], pixels);
    } else {
        ok = cell_decode8(pixels, buffer, data + 1, available - 1);
    }
    if (!ok) {
        game_stop("damaged sprite cell");
        return false;
    }
    const uint32_t bytes = pixels * (kind == Kind::k20 ? 2 : 1);
    // A page holds 64 large or 256 small cells. render_item_add splits the slot number the same
    // way, so the two must change together.
    if (sizeClass == 3) ppg_cell_write(&g.textures, int32_t(g.first_large_page + slot / 64), buffer, slot & 63, bytes);
    else ppg_cell_write(&g.textures, int32_t(g.first_page + slot / 256), buffer, slot & 255, bytes);
    return true;
}

// What beginFrame works out for one sprite draw; b holds the sprite's flips in kFlipTable form.
struct Frame {
    GfxGroup& g;
    ObjWork* obj;
    const int16_t* cells;
    uint32_t count;
    uint32_t bank;
    uint16_t b;
};

// Returns false when the sprite has no cell list; callers then draw nothing and skip endFrame.
// Apart from the current group, no shared state is set in that case.
bool beginFrame(GfxGroup& g, ObjWork* obj, int32_t y_offset, Frame* frame) {
    ppg_set_current_group(&g.group);
    uint32_t count = 0, bank = 0;
    const int16_t* cells = bank_sprite_cells(obj->frame.sprite, &count, &bank);
    if (!cells) return false;
    frame->cells = cells;
    frame->count = count;
    frame->bank = bank;
    // Frame flip and facing cancel out: with bit 0 set in both, the XOR gives 0 and the sprite is
    // drawn unmirrored.
    frame->b = kFlipTable[(obj->frame_flip ^ uint8_t(obj->facing)) & 3];
    const uint32_t row = uint32_t(obj->blend), col = uint32_t(obj->blend_sub);
    // Tint rows 1 to 4 come from the table, anything else is plain white. The unsigned row makes a
    // negative blend land above 4, so it can't index the table.
    gs().tint_word = row == 0 || row > 4 ? 0x00FFFFFF : tint_table[row][col & 15];
    obj_set_transform(obj, y_offset);
    return true;
}

// Marks the group for render_items_flush, which skips items of unmarked groups. The depth is read
// after the walk, so it includes the steps render_item_add made for this sprite's items.
void endFrame(GfxGroup& g, ObjWork* obj) {
    gs().group_ready[g.number] = 1;
    gs().depth_table[obj->prio & 127] = gs().cur_matrix[14];
}

// One cell of a sprite with the values both cell-cached renderers work out for it.
struct CellStep {
    const uint8_t* data;
    uint32_t available;
    uint32_t sizeClass;
    uint32_t w, h;
    uint32_t row;  // palette row
    int32_t key;
    uint16_t value;
};

// Walks the sprite's cells (laid out by the flips, class-2 cells skipped) and adds each one's
// item at the slot `slotOf` gives; false when a cell is damaged (the game stopped).
template <typename SlotOf>
bool walkCells(const Frame& f, GfxGroup& g, ObjWork* obj, Kind kind, SlotOf slotOf) {
    int32_t ax = 0, ay = 0;
    for (uint32_t i = 0; i < f.count; ++i) {
        const Cell c = cellAt(f.cells, i);
        // Steps are added up before any cell is skipped, so a class-2 cell draws nothing but still
        // moves the cells after it.
        ax += (f.b & 0x8000) ? c.dx : -c.dx;
        ay += (f.b & 0x4000) ? -c.dy : c.dy;
        CellStep s{};
        s.data = bank_cell(f.bank, c.number, &s.available);
        if (!s.data) return false;
        // The header byte packs size class (bits 0-1), height (2-4) and width (5-7), both in units
        // of 8 pixels. 0x93 is class 3, 32 wide and 32 high.
        s.sizeClass = s.data[0] & 3;
        if (s.sizeClass == 2) continue;
        s.w = ((s.data[0] >> 5) & 7) * 8;
        s.h = ((s.data[0] >> 2) & 7) * 8;
        s.row = uint32_t(obj->render_attr) + (kind == Kind::k17 ? 0 : (c.attr & 0x1FF));
        // Bank in the high half, cell number in the low: bank 2, cell 0x15 gives 0x20015.
        s.key = int32_t(f.bank << 16 | c.number);
        // k20 pixels already contain their colours, so the same cell under another palette row
        // needs its own slot. The other kinds share one slot across rows, with value 0.
        s.value = kind == Kind::k20 ? uint16_t(s.row) : 0;
        const bool large = s.sizeClass == 3;
        bool ok = true;
        const uint32_t slot = slotOf(s, ok);
        if (!ok) return false;
        // A cell flipped inside a flipped sprite ends up unflipped, hence the XOR. The low nine
        // bits carry the palette row, left at 0 for k20.
        uint32_t flags = ((c.attr ^ f.b) & 0xC000) | (kind == Kind::k20 ? 0 : (s.row & 0x1FF));
        if (large) flags |= 0x2000;
        // A mirrored cell is shifted by its own size so that it covers the mirrored area. With dx
        // -16 and w 16 it spans 16 to 32 unflipped; flipped, ax is -16 and x is -32, spanning -32
        // to -16.
        const float x = float(ax - int32_t((f.b & 0x8000) ? s.w : 0));
        const float y = float(ay + int32_t((f.b & 0x4000) ? s.h : 0));
        // A refused item ends the walk but still counts as success, so endFrame runs and the items
        // already queued are drawn.
        if (!render_item_add(x, y, float(s.w), float(s.h), large ? g.first_large_page : g.first_page, slot, flags,
                             obj->alpha, g.number))
            break;
    }
    return true;
}

// The cell-cached renderers (kinds 17, 18 and 20, not cached).
void renderCachedCells(GfxGroup& g, ObjWork* obj, int32_t y_offset, Kind kind) {
    Frame f{g, obj, nullptr, 0, 0, 0};
    if (!beginFrame(g, obj, y_offset, &f)) return;
    const bool done = walkCells(f, g, obj, kind, [&](const CellStep& s, bool& ok) {
        const bool large = s.sizeClass == 3;
        const CellSlot c = large ? cell_cache_find_large(g, s.key, s.value) : cell_cache_find_small(g, s.key, s.value);
        // Decoding happens only on a cache miss; a hit reuses the pixels already in the page.
        if (c.upload) ok = uploadCell(g, s.data, s.available, s.sizeClass, c.slot, kind, s.row);
        return c.slot;
    });
    if (done) endFrame(g, obj);
}

// The sprite-record renderers (kinds 17, 18 and 20 of cached groups).
void renderRecords(GfxGroup& g, ObjWork* obj, int32_t y_offset, Kind kind) {
    Frame f{g, obj, nullptr, 0, 0, 0};
    if (!beginFrame(g, obj, y_offset, &f)) return;
    // For k20 the object's palette is part of the identity: render_attr 3 with sprite 5 gives
    // 0x30005. For the others, one record serves every palette.
    const int32_t k = kind == Kind::k20 ? int32_t(uint32_t(obj->render_attr) << 16 | obj->frame.sprite) : obj->frame.sprite;
    int32_t found = -1;
    for (uint32_t i = 0; i < g.record_count; ++i)
        if (g.records[g.listed[i]].key == k && g.records[g.listed[i]].hold) found = g.listed[i];
    const bool known = found >= 0;
    if (!known) {
        found = sprite_rec_free_index(g);
        SpriteRecord& record = g.records[found];
        record.key = k;
        record.spare = 0;
        // The bitmap says which cell slots this record uses, so a reused record must start empty;
        // old bits would keep claim from counting its cells.
        std::memset(record.bitmap, 0, sizeof record.bitmap);
        bool listed = false;
        // A reused record may still be in the list, and a second entry for the same index is
        // avoided.
        for (uint32_t i = 0; i < g.record_count; ++i) listed |= g.listed[i] == found;
        if (!listed && g.record_count < kSpriteRecords) g.listed[g.record_count++] = uint16_t(found);
    }
    SpriteRecord& record = g.records[found];
    record.in_use = 1;
    // Each draw renews the hold, taken from small_hold even when the sprite has large cells.
    record.hold = g.small_hold;
    if (known) sprite_rec_collect_cells(g, record);
    const bool done = walkCells(f, g, obj, kind, [&](const CellStep& s, bool& ok) {
        const bool large = s.sizeClass == 3;
        // A known sprite uploads nothing. Its slots are looked up among the active cells, which is
        // why sprite_rec_collect_cells runs before the walk.
        if (known) return large ? cell_active_find_large(g, s.key, s.value) : cell_active_find_small(g, s.key, s.value);
        const CellSlot c = large ? sprite_cell_claim_large(g, s.key, s.value, record)
                                 : sprite_cell_claim_small(g, s.key, s.value, record);
        if (c.upload) ok = uploadCell(g, s.data, s.available, s.sizeClass, c.slot, kind, s.row);
        return c.slot;
    });
    if (done) endFrame(g, obj);
}

// Draws cell lists whose number field is already a texture slot, so there is no lookup, decoding
// or header to read; size and page type come from the attribute word.
void renderPlaced(GfxGroup& g, ObjWork* obj, int32_t y_offset, bool withPalette) {
    Frame f{g, obj, nullptr, 0, 0, 0};
    if (!beginFrame(g, obj, y_offset, &f)) return;
    int32_t ax = 0, ay = 0;
    for (uint32_t i = 0; i < f.count; ++i) {
        const Cell c = cellAt(f.cells, i);
        ax += (f.b & 0x8000) ? c.dx : -c.dx;
        ay += (f.b & 0x4000) ? -c.dy : c.dy;
        // Bits 10-11 and 8-9 hold width and height in 8-pixel units, less one. Attribute 0x1500
        // gives 16 by 16.
        const uint32_t w = ((c.attr / 1024) & 3) * 8 + 8, h = ((c.attr / 256) & 3) * 8 + 8;
        // The object's low four palette bits are added to the cell's: 5 and 3 select palette 8.
        // Without a palette only the flips and the large-page bit pass through.
        const uint32_t flags = withPalette ? (uint32_t(obj->render_attr) & 15) + ((c.attr ^ f.b) & 0xE00F)
                                           : (c.attr ^ f.b) & 0xE000;
        const uint32_t base = (c.attr & 0x2000) ? g.first_large_page : g.first_page;
        const float x = float(ax - int32_t((f.b & 0x8000) ? w : 0));
        const float y = float(ay + int32_t((f.b & 0x4000) ? h : 0));
        if (!render_item_add(x, y, float(w), float(h), base, c.number, flags, obj->alpha, g.number)) break;
    }
    endFrame(g, obj);
}

// A hit sets the timer back to the full hold. A miss takes the first entry with key -1 and asks
// for an upload. When neither exists the result is slot 0 with no upload.
CellSlot findInTable(CellEntry* table, uint32_t cells, uint16_t hold, int32_t key, uint16_t value) {
    for (uint32_t i = 0; i < cells; ++i)
        if (table[i].key == key && table[i].value == value) {
            table[i].timer = hold;
            return {i, false};
        }
    for (uint32_t i = 0; i < cells; ++i)
        if (table[i].key == -1) {
            table[i] = {hold, value, key};
            return {i, true};
        }
    return {0, false};
}

// Searches only the listed slots, not the whole table. Slot 0 is also the answer when nothing
// matches, so callers can't tell the two apart.
uint32_t findActive(const CellEntry* table, const uint16_t* slots, uint32_t count, int32_t key, uint16_t value) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[slots[i]].key == key && table[slots[i]].value == value) return slots[i];
    return 0;
}

// Shares cells between sprite records. Here timer counts the records that use a cell, unlike in
// findInTable, where it is loaded with the hold.
CellSlot claim(CellEntry* table, uint16_t* activeSlots, uint16_t& activeCount, uint32_t activeMax,
               uint16_t* freeSlots, uint16_t& freeCount, int32_t key, uint16_t value, uint8_t* bitmap,
               uint32_t bitsPerPage, uint32_t pageBytes) {
    auto mark = [&](uint32_t slot) {
        // Small slot 300 is page 1, bit 44: byte 32 + 5 = 37, bit 4.
        uint8_t& byte = bitmap[(slot / bitsPerPage) * pageBytes + (slot % bitsPerPage) / 8];
        const uint8_t bit = uint8_t(1u << (slot & 7));
        const bool fresh = !(byte & bit);
        byte |= bit;
        return fresh;
    };
    for (uint32_t i = 0; i < activeCount; ++i) {
        const uint32_t slot = activeSlots[i];
        if (table[slot].key == key && table[slot].value == value) {
            // The count rises only the first time this record meets the cell, so a sprite that
            // repeats a cell still counts once.
            if (mark(slot)) ++table[slot].timer;
            return {slot, false};
        }
    }
    // With no free slot or a full active list, nothing is claimed or marked and slot 0 is returned
    // without an upload.
    if (freeCount == 0 || activeCount >= activeMax) return {0, false};
    // The free list is used as a stack, and its last slot goes out first. The new entry starts at
    // 1 for the claiming record.
    const uint32_t slot = freeSlots[--freeCount];
    activeSlots[activeCount++] = uint16_t(slot);
    table[slot] = {1, value, key};
    mark(slot);
    return {slot, true};
}

// Reads one byte and moves on; at the end of the data it clears ok and returns 0, so ok must be
// tested before the value is used.
uint32_t cellCode(const uint8_t*& in, const uint8_t* end, bool& ok) {
    if (in >= end) {
        ok = false;
        return 0;
    }
    return *in++;
}

// The shared decoding loop: `put` writes one pixel value at an output index.
template <typename Put, typename Get>
bool decodeCell(uint32_t length, const uint8_t* in, uint32_t available, Put put, Get get) {
    const uint8_t* end = in + available;
    uint32_t out = 0;
    bool ok = true;
    while (out < length) {
        const uint32_t c = cellCode(in, end, ok);
        if (!ok) return false;
        switch (c & 0xC0) {
        case 0x00: put(out++, c); break;
        case 0x40:
        case 0x80: {
            uint32_t count, distance;
            // Short copy in one byte, 2 to 5 pixels from 1 to 16 back: 0x49 copies 3 pixels from 3
            // back.
            if ((c & 0xC0) == 0x40) {
                count = (c & 3) + 2;
                distance = ((c / 4) & 15) + 1;
            } else {
                // Long copy in two bytes, 2 to 65 pixels from 1 to 256 back: 0x81 0x45 gives v =
                // 325, so 7 pixels from 6 back.
                const uint32_t v = (c & 0x3F) * 256 + cellCode(in, end, ok);
                if (!ok) return false;
                count = (v & 0x3F) + 2;
                distance = (v / 64) + 1;
            }
            // A copy may not reach before the first pixel.
            if (distance > out) return false;
            // Pixels are copied one at a time, so a distance shorter than the count repeats pixels
            // just written; distance 1 fills a run with one value.
            for (uint32_t i = 0; i < count && out < length; ++i, ++out) put(out, get(out - distance));
            break;
        }
        default: {
            // Packed run of 2 to 17 bytes, two pixels each, with bits 4-5 of the index shared from
            // the code. After 0xD0, byte 0x2A gives 0x12 and 0x1A. All bytes are consumed even
            // when the output is already full.
            const uint32_t bytes = (c & 15) + 2;
            for (uint32_t i = 0; i < bytes; ++i) {
                const uint32_t b = cellCode(in, end, ok);
                if (!ok) return false;
                if (out < length) put(out++, (b / 16) | (c & 0x30));
                if (out < length) put(out++, (b & 15) | (c & 0x30));
            }
            break;
        }
        }
    }
    return true;
}

}  // namespace

// Here the palette row comes from the object alone; kind 18 adds the cell's own row, and kind 20
// also adds it but writes the colours into the pixels.
void render_kind17(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    if (group.cached) render_kind17_cached(group, obj, y_offset);
    else renderCachedCells(group, obj, y_offset, Kind::k17);
}

void render_kind18(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    if (group.cached) render_kind18_cached(group, obj, y_offset);
    else renderCachedCells(group, obj, y_offset, Kind::k18);
}

void render_kind20(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    if (group.cached) render_kind20_cached(group, obj, y_offset);
    else renderCachedCells(group, obj, y_offset, Kind::k20);
}

void render_kind17_cached(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    renderRecords(group, obj, y_offset, Kind::k17);
}

void render_kind18_cached(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    renderRecords(group, obj, y_offset, Kind::k18);
}

void render_kind20_cached(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    renderRecords(group, obj, y_offset, Kind::k20);
}

void render_kind33(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    renderPlaced(group, obj, y_offset, true);
}

void render_kind36(GfxGroup& group, ObjWork* obj, int32_t y_offset) {
    renderPlaced(group, obj, y_offset, false);
}

// Returns 0 only when no array is attached or it is full, which tells the caller to stop. An
// off-screen cell returns 1 without using an item, so the walk goes on.
int32_t render_item_add(float x, float y, float w, float h, uint32_t page_base, uint32_t slot, uint32_t flags,
                        int32_t alpha, uint32_t group) {
    if (!gs().render_items || gs().render_item_count >= kRenderItemMax) return 0;
    // Two opposite corners are enough for a rectangle; y grows upward before the transform, so the
    // second corner is y - h.
    const float in[6] = {x, y, 0, x + w, y - h, 0};
    float out[6];
    mtx_transform_points(nullptr, in, out, 2);
    if (out[0] >= kScreenWidth || out[3] < 0 || out[1] >= kScreenHeight || out[4] < 0) return 1;
    RenderItem& item = gs().render_items[gs().render_item_count];
    uint32_t u, v, texture;
    if (flags & 0x2000) {
        // Large cells sit 8 by 8 on a 256-pixel page: slot 74 is page 1, u 64, v 32. Small ones
        // sit 16 by 16: slot 300 is page 1, u 192, v 32.
        u = (slot & 7) * 32;
        v = (slot & 0x38) * 4;
        texture = page_base + slot / 64;
    } else {
        u = (slot & 15) * 16;
        v = slot & 0xF0;
        texture = page_base + slot / 256;
    }
    GfxGroup& g = gs().gfx_group[group % kGfxGroups];
    // The step follows the transform, so this item keeps its depth and the next one gets a
    // slightly different one.
    mtx_translate(nullptr, 0, 0, kItemDepthStep);
    item.x0 = out[0], item.y0 = out[1], item.z0 = out[2];
    item.x1 = out[3], item.y1 = out[4], item.z1 = out[5];
    // Texture coordinates shift by half a texel unless the item is enlarged on that axis. Mirrored
    // axes below use the plain edges, swapped.
    const float mx = w > 0 && (out[3] - out[0]) / w > 1 ? 0.0f : 0.5f;
    const float my = h > 0 && (out[4] - out[1]) / h > 1 ? 0.0f : 0.5f;
    if (flags & 0x8000) item.tu0 = (u + w) / 256.0f, item.tu1 = u / 256.0f;
    else item.tu0 = (u + mx) / 256.0f, item.tu1 = (u + w + mx) / 256.0f;
    if (flags & 0x4000) item.tv0 = (v + h) / 256.0f, item.tv1 = v / 256.0f;
    else item.tv0 = (v + my) / 256.0f, item.tv1 = (v + h + my) / 256.0f;
    const uint32_t palette = g.group.palettes ? ppg_palette_handle(g.group.palettes, int32_t(flags & 0x1FF)) : 0;
    // The palette handle goes in the upper 16 bits and the texture handle in the lower; a group
    // without palettes leaves the upper half 0.
    item.texture = palette << 16 | pageHandle(g, texture);
    // The object's alpha is inverted: 0 gives a top byte of 255, 0x40 gives 191. The tint fills
    // the lower 24 bits.
    item.colour = uint32_t(255 - (alpha & 0xFF)) << 24 | (gs().tint_word & 0x00FFFFFF);
    item.group = group;
    ++gs().render_item_count;
    return 1;
}

// The array is kept by pointer, so it must outlive its use and have room for kRenderItemMax items,
// the only limit checked when adding.
void render_items_attach(RenderItem* items) {
    gs().render_items = items;
    gs().render_item_count = 0;
}

void render_items_reset() {
    gs().render_item_count = 0;
    std::memset(gs().group_ready, 0, sizeof gs().group_ready);
}

void render_items_flush() {
    if (gs().render_item_count == 0) return;
    // Textures are committed before any rectangle refers to them. A group whose commit fails loses
    // its ready mark, and its items are left out below.
    for (uint32_t n = 0; n < kGfxGroups; ++n)
        if (gs().group_ready[n] && !ppg_texlist_commit(&gs().gfx_group[n].textures))
            gs().group_ready[n] = 0;
    DrawCmdList& draw = game_host().draw;
    for (uint32_t i = 0; i < gs().render_item_count; ++i) {
        const RenderItem& item = gs().render_items[i];
        if (item.group >= kGfxGroups || !gs().group_ready[item.group]) continue;
        draw_cmd_add_rect(draw, item.x0, item.y0, item.z0, item.x1, item.y1, item.z1, item.tu0, item.tv0, item.tu1,
                          item.tv1, item.colour, item.texture);
    }
    gs().render_item_count =
        0;  // flushed once: a later flush in the frame adds only what came since
}

CellSlot cell_cache_find_small(GfxGroup& g, int32_t key, uint16_t value) {
    return findInTable(g.small_table, g.small_cells, g.small_hold, key, value);
}

CellSlot cell_cache_find_large(GfxGroup& g, int32_t key, uint16_t value) {
    return findInTable(g.large_table, g.large_cells, g.large_hold, key, value);
}

// Works on gs().gfx_active_list, which must already hold the cells of the record being drawn.
uint32_t cell_active_find_small(GfxGroup& g, int32_t key, uint16_t value) {
    return findActive(g.small_table, gs().gfx_active_list.small, gs().gfx_active_list.small_count,
                      key, value);
}

uint32_t cell_active_find_large(GfxGroup& g, int32_t key, uint16_t value) {
    return findActive(g.large_table, gs().gfx_active_list.large, gs().gfx_active_list.large_count,
                      key, value);
}

CellSlot sprite_cell_claim_small(GfxGroup& g, int32_t key, uint16_t value, SpriteRecord& record) {
    // 1024 small slots at 256 a page take four pages of 32 bytes, filling the first 128 bytes of
    // the bitmap; the large cells' bits start right after.
    return claim(g.small_table, g.active_list->small, g.active_list->small_count, 1024, g.free_list->small,
                 g.free_list->small_count, key, value, record.bitmap, 256, 32);
}

CellSlot sprite_cell_claim_large(GfxGroup& g, int32_t key, uint16_t value, SpriteRecord& record) {
    return claim(g.large_table, g.active_list->large, g.active_list->large_count, 640, g.free_list->large,
                 g.free_list->large_count, key, value, record.bitmap + 128, 64, 8);
}

// Picks the first record whose hold is 0, or record 0 when all are held; renderRecords then gives
// it a new key and clears its bitmap.
int32_t sprite_rec_free_index(GfxGroup& g) {
    for (uint32_t r = 0; r < kSpriteRecords; ++r)
        if (g.records[r].hold == 0) return int32_t(r);
    return 0;
}

// The output is also the source of back-copies, so it must be readable and hold length bytes.
bool cell_decode8(uint32_t length, uint8_t* out, const uint8_t* in, uint32_t available) {
    return decodeCell(
        length, in, available, [&](uint32_t i, uint32_t v) { out[i] = uint8_t(v); },
        [&](uint32_t i) { return uint32_t(out[i]); });
}

// colour_row needs 64 entries, since indexes are six bits wide. The limit of 1024 pixels is
// exactly one 32 by 32 cell.
bool cell_decode16(uint16_t* out, const uint8_t* in, uint32_t available, const uint16_t* colour_row,
                   uint32_t pixel_count) {
    uint8_t* index = gs().cell_decode_index;
    // Back-copies repeat pixel indexes, so the indexes are kept beside the colours.
    if (pixel_count > 1024) return false;
    return decodeCell(
        pixel_count, in, available,
        [&](uint32_t i, uint32_t v) {
            index[i] = uint8_t(v & 63);
            out[i] = colour_row[v & 63];
        },
        [&](uint32_t i) { return uint32_t(index[i]); });
}

void sprite_refs_rewrite(int16_t* cells, uint32_t count, uint32_t from, uint16_t cell, uint16_t attr,
                         uint16_t slot_attr, uint16_t slot) {
    for (uint32_t j = from; j < count; ++j) {
        uint16_t& a = reinterpret_cast<uint16_t&>(cells[4 * j + 2]);
        uint16_t& number = reinterpret_cast<uint16_t&>(cells[4 * j + 3]);
        // Entries with 0x1000 already hold a slot, which could equal a cell number by chance, so
        // they must not match again.
        if ((a & 0x1000) || number != cell || (a & 3) != (attr & 3)) continue;
        // Flips and the low two bits survive, the rest is replaced: 0x8001 with slot attribute
        // 0x1500 becomes 0x9501.
        a = uint16_t((a & 0xC003) | slot_attr);
        number = slot;
    }
}

// Gives the cells of a whole bank fixed slots, rewriting the bank's own cell lists in place for
// renderPlaced. Entries already placed are skipped, so a second call on the same lists uploads
// nothing for them.
void data_bank_place_cells(GfxGroup& g, uint16_t sprite) {
    const uint32_t bank = gs().sprite_bank_of[sprite];
    if (!bank || !gs().bank_record[bank].loaded) return;
    const BankDescriptor& d = bank_descriptor[bank];
    uint32_t nextSmall = 0, nextLarge = 0;
    for (uint32_t s = 0; s < d.sprite_count && !game_stopped(); ++s) {
        uint32_t count = 0;
        int16_t* cells = const_cast<int16_t*>(bank_sprite_cells(uint16_t(d.first_sprite + s), &count));
        for (uint32_t i = 0; cells && i < count; ++i) {
            const uint16_t attr = uint16_t(cells[4 * i + 2]);
            if (attr & 0x1000) continue;
            const uint16_t number = uint16_t(cells[4 * i + 3]);
            uint32_t available = 0;
            const uint8_t* data = bank_cell(bank, number, &available);
            if (!data) return;
            const uint32_t sizeClass = data[0] & 3;
            if (sizeClass == 2) continue;
            const bool large = sizeClass == 3;
            uint32_t slot = large ? nextLarge : nextSmall;
            // When slots of this size run out the entry keeps its cell number, while cells of the
            // other size can still be placed.
            if (slot >= (large ? g.large_cells : g.small_cells)) continue;
            (large ? nextLarge : nextSmall) += 1;
            if (!uploadCell(g, data, available, sizeClass, slot, Kind::k33, 0)) return;
            const uint32_t w = ((data[0] >> 5) & 7), h = ((data[0] >> 2) & 7);
            // Size is stored less one, in the form renderPlaced reads: a small cell of 2 by 2
            // units gives 0x1500, a large one of 4 by 4 gives 0x3F00.
            const uint16_t slotAttr = uint16_t(((w ? w - 1 : 0) & 3) << 10 | ((h ? h - 1 : 0) & 3) << 8 | 0x1000 |
                                               (large ? 0x2000 : 0));
            // Starting at i marks this entry too, along with its repeats in the sprite. The loop
            // below does the same for later sprites, so a shared cell is uploaded once.
            sprite_refs_rewrite(cells, count, i, number, attr, slotAttr, uint16_t(slot));
            for (uint32_t t = s + 1; t < d.sprite_count; ++t) {
                uint32_t other = 0;
                int16_t* later = const_cast<int16_t*>(bank_sprite_cells(uint16_t(d.first_sprite + t), &other));
                if (later) sprite_refs_rewrite(later, other, 0, number, attr, slotAttr, uint16_t(slot));
            }
        }
    }
    ppg_texlist_commit(&g.textures);
}
