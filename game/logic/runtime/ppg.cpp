/*
 * Finds tagged chunks in packs, unpacks their textures and palettes into numbered slots, and turns
 * draw calls into commands that carry a texture and a palette slot number. A texture list is
 * opened over a pack, its entries are assigned chunks, and a load then unpacks into a heap buffer,
 * fixes the byte order and converts the colours into the slot's store. Slots, stores, heaps and
 * the current group and palette are shared through gs(), while content stamps in game_context tell
 * readers when a store has changed. ppg_init and zlib_heap_init must run before loads, and
 * ppg_swizzle_init before cell writes. A null list or group argument falls back to the current
 * group.
 */
#include "game/logic/runtime/ppg.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint32_t kTagTex = 0x70544558;  // "pTEX"
constexpr uint32_t kTagPal = 0x7050414C;  // "pPAL"
constexpr uint32_t kTagCmp = 0x70434D50;  // "pCMP"
constexpr uint32_t kTagEnd = 0x70454E44;  // "pEND"
// Both results are negative, so a caller can tell them from an offset, which is 0 or more.
constexpr int64_t kMissing = -1;
constexpr int64_t kDamaged = -2;

// Slots count from 1 but areas from 0, hence n - 1. Taking the pointer marks the area for clearing
// at the next ppg_init and gives it a new stamp, so texels written by another route would be
// missed by both.
uint8_t* writableArea(uint32_t n) {
    gs().ppg_area_written[n - 1] = true;
    game_context->texel_stamp[n - 1] = ++game_context->content_count;
    return gs().texture_store[n - 1];
}

template <class List>
bool registerOnce(List** lists, uint32_t* count, List* list) {
    // A null list and one already registered both count as success; false means only that a new
    // list met a full registry.
    if (!list || std::find(lists, lists + *count, list) != lists + *count) return true;
    if (*count == kRegisteredLists) return false;
    lists[(*count)++] = list;
    return true;
}

// Pack fields are big-endian. Reading them byte by byte gives the same value on any host and needs
// no alignment.
uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Offset of chunk number `index` with `tag` (all tags counted when tag is 0), kMissing when
// "pEND" comes first, kDamaged (the game stopped) when a chunk does not lie inside the pack.
int64_t findChunk(const uint8_t* pack, uint32_t size, uint32_t tag, uint32_t index, uint32_t* count = nullptr) {
    uint64_t offset = 0;
    uint32_t seen = 0;
    while (true) {
        // The offset is 64 bits wide, so adding to it cannot wrap past the check. The end chunk
        // needs its 16 bytes as well.
        if (offset + 16 > size) {
            game_stop("damaged pack: a chunk header lies past the end");
            return kDamaged;
        }
        const uint32_t chunkTag = be32(pack + offset);
        const uint32_t chunkSize = be32(pack + offset + 4);
        if (chunkTag == kTagEnd) {
            if (count) *count = seen;
            return kMissing;
        }
        // A chunk's size includes its 16-byte header. Without the lower bound a size of 0 would
        // leave the offset where it is and the loop would never end.
        if (chunkSize < 16 || offset + chunkSize > size) {
            game_stop("damaged pack: a chunk's size does not fit the pack");
            return kDamaged;
        }
        if (chunkTag == tag) {
            // With `count` given no match ends the walk: it goes on to the end chunk, and the
            // total comes back together with kMissing. Such a call therefore also checks each
            // chunk header of the pack.
            if (!count && seen == index) return int64_t(offset);
            ++seen;
        }
        // Chunks start on 4-byte boundaries: one of 21 bytes is followed by the next 24 bytes on.
        offset += (uint64_t(chunkSize) + 3) & ~3ull;
    }
}

// The code is the number of bytes in a texel, except that 0 stands for 4-bit texels, two to a
// byte.
uint32_t texelSizeCode(uint8_t format) {
    static constexpr uint32_t kCode[4] = {0, 1, 2, 4};
    return kCode[format & 3];
}

// A row of 64 texels takes 32 bytes with code 0, 64 with code 1 and 256 with code 4.
uint32_t rowBytes(uint32_t sizeCode, uint32_t width) {
    return sizeCode == 0 ? width / 2 : width * sizeCode;
}

// Slot formats run against the size codes: 5 is 4-bit, 4 is 8-bit, 2 is 16-bit, 1 is 24-bit and 0
// is 32-bit. The code must not exceed 4, the table's last index.
uint32_t formatCode(uint32_t sizeCode) {
    static constexpr uint32_t kFormat[5] = {5, 4, 2, 1, 0};
    return kFormat[sizeCode];
}

// Reverses whole words of four bytes for 0x8888 (12 34 56 78 becomes 78 56 34 12) and pairs for
// any other colour word. Bytes left over at the end stay as they are. A second call undoes the
// first, so callers must track whether data was already swapped.
void fixByteOrder(uint8_t* data, uint32_t length, uint16_t colourWord) {
    if (colourWord == 0x8888) {
        for (uint32_t i = 0; i + 4 <= length; i += 4) {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
    } else {
        for (uint32_t i = 0; i + 2 <= length; i += 2) std::swap(data[i], data[i + 1]);
    }
}

// The stores keep the first channel in the lowest bits, whereas 0x1555 and 0x8888 sources keep it
// above the second and third, so even a conversion of equal width moves channels.
constexpr ColourDescriptor kStore16 = {{5, 5, 5, 1}, {0, 5, 10, 15}, {31, 31, 31, 1}};
constexpr ColourDescriptor kStore32 = {{8, 8, 8, 8}, {0, 8, 16, 24}, {255, 255, 255, 255}};

// Each channel is moved to the top of 8 bits and then cut to its new width. From 0x1555 to
// kStore16, 0x7C00 has first channel 31, which becomes 248, then 31 again, and lands at bit 0 as
// 0x001F. Widening does not fill the low bits: 31 of 5 bits becomes 248 of 8, not 255.
uint32_t convertColour(uint32_t value, const ColourDescriptor& from, const ColourDescriptor& to) {
    uint32_t out = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        // A channel that either side lacks is left 0, so a 0x0565 source leaves the top bit of a
        // 16-bit store clear.
        if (from.bits[c] == 0 || to.bits[c] == 0) continue;
        const uint32_t v = ((value >> from.shift[c]) & from.mask[c]) << (8 - from.bits[c]);
        out |= ((v >> (8 - to.bits[c])) & to.mask[c]) << to.shift[c];
    }
    return out;
}

// Little-endian; any size other than 2 or 3 reads four bytes.
uint32_t readValue(const uint8_t* p, uint32_t bytes) {
    if (bytes == 2) return uint32_t(p[0] | p[1] << 8);
    if (bytes == 3) return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

void writeValue(uint8_t* p, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(value >> (8 * i));
}

// convertColour by bytes: it only shifts and masks, so the colour of a value is the OR of the
// colours of its bytes, each found in a table of 256.
class PpgColourTable {
public:
    // Entry [k][b] is the colour of a value whose byte k is b and whose other bytes are 0. From
    // 0x1555 to kStore16, 0x7C01 gives 0x0400 for its low byte 01 and 0x001F for its high byte 7C,
    // together 0x041F. Tables past `bytes` stay unfilled.
    PpgColourTable(const ColourDescriptor& from, const ColourDescriptor& to, uint32_t bytes) : mBytes(bytes) {
        for (uint32_t k = 0; k < bytes; ++k)
            for (uint32_t b = 0; b < 256; ++b) mTable[k][b] = convertColour(b << (8 * k), from, to);
    }
    uint32_t operator()(const uint8_t* p) const {
        // The first two tables are read without a check, so colours must have at least 2 bytes;
        // ppg_convert_colours keeps narrower ones away from this class.
        uint32_t out = mTable[0][p[0]] | mTable[1][p[1]];
        if (mBytes > 2) out |= mTable[2][p[2]];
        if (mBytes > 3) out |= mTable[3][p[3]];
        return out;
    }

private:
    uint32_t mBytes;
    uint32_t mTable[4][256];
};

static_assert(std::endian::native == std::endian::little, "the tables' words are stored as writeValue stores them");

// Fewer colours than this are converted one by one (a table costs 256 conversions a byte).
constexpr uint32_t kPpgColourTableLeast = 1024;

void ppg_convert_colours(const uint8_t* in, uint32_t inBytes, const ColourDescriptor& from, uint8_t* out,
                         uint32_t outBytes, const ColourDescriptor& to, uint32_t count) {
    // Both routes give the same colours and differ only in cost. The table has room for four bytes
    // and reads at least two, which sets the size limits here.
    if (count < kPpgColourTableLeast || inBytes < 2 || inBytes > 4) {
        for (uint32_t i = 0; i < count; ++i)
            writeValue(out + i * outBytes, convertColour(readValue(in + i * inBytes, inBytes), from, to), outBytes);
        return;
    }
    const PpgColourTable table(from, to, inBytes);
    if (outBytes == 4) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t v = table(in + i * inBytes);
            std::memcpy(out + i * 4, &v, 4);
        }
    } else if (outBytes == 2) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t v = uint16_t(table(in + i * inBytes));
            std::memcpy(out + i * 2, &v, 2);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) writeValue(out + i * outBytes, table(in + i * inBytes), outBytes);
    }
}

// Slot numbers start at 1, which leaves 0 to mean that none is free. Nothing is reserved: until
// the slot is filled, another call returns the same number.
uint16_t lowestFreeTexture() {
    for (uint16_t n = 1; n <= kTextureSlots; ++n)
        if (!gs().ppg.texture_slot[n].in_use) return n;
    return 0;
}

uint16_t lowestFreePalette() {
    for (uint16_t n = 1; n <= kPaletteSlots; ++n)
        if (!gs().ppg.palette_slot[n].in_use) return n;
    return 0;
}

// Slot 0, a number out of range and a free slot are ignored, so a handle can be passed without a
// test. Only the record is reset; the texels stay in the store until they are overwritten or
// ppg_init clears them.
void ppg_texture_slot_clear(uint32_t n) {
    if (n >= 1 && n <= kTextureSlots && gs().ppg.texture_slot[n].in_use)
        gs().ppg.texture_slot[n] = TextureSlot{};
}

void ppg_palette_slot_clear(uint32_t n) {
    if (n >= 1 && n <= kPaletteSlots && gs().ppg.palette_slot[n].in_use)
        gs().ppg.palette_slot[n] = PaletteSlot{};
}

// Fills texture slot n; false (the game stopped) when its texels do not fit the slot's area.
bool ppg_texture_slot_fill(uint16_t n, uint32_t width, uint32_t height, uint32_t sizeCode, uint32_t formatWord,
                           uint32_t owner) {
    const uint32_t format = formatCode(sizeCode);
    const uint32_t bytes = ppg_slot_bytes(format, width, height, 1);
    if (bytes > kTextureAreaBytes) {
        game_stop("texture larger than its slot");
        return false;
    }
    TextureSlot& slot = gs().ppg.texture_slot[n];
    // Replaces whatever the slot held and marks it in use. The texels are still those of the
    // former owner until ppg_slot_upload or a clear writes the area.
    slot = TextureSlot{1, uint16_t(width), uint16_t(height), format, sizeCode, formatWord, bytes, 1, owner, n};
    return true;
}

// The slot must be filled first, since its format, size and number steer the copy. Formats 4 and 5
// hold palette indices and are copied unchanged, so `pixels` must hold slot.bytes bytes; the other
// formats are converted from `sourceBytes` bytes a texel to the store's layout.
void ppg_slot_upload(const TextureSlot& slot, const uint8_t* pixels, const ColourDescriptor& from,
                     uint32_t sourceBytes) {
    uint8_t* area = writableArea(slot.number);
    const uint32_t texels = uint32_t(slot.width) * slot.height;
    switch (slot.format) {
    case 4:
    case 5: std::memcpy(area, pixels, slot.bytes); break;
    case 2: ppg_convert_colours(pixels, sourceBytes, from, area, 2, kStore16, texels); break;
    case 0: ppg_convert_colours(pixels, sourceBytes, from, area, 4, kStore32, texels); break;
    case 1: ppg_convert_colours(pixels, sourceBytes, from, area, 3, kStore32, texels); break;
    default: break;
    }
}

// Uploads `colours` colours (b bytes each, `available` of them present in the source) into
// palette slot n; cut at the end of its store.
void ppg_palette_upload(uint16_t n, const uint8_t* source, uint32_t colours, uint32_t available, uint32_t b,
                        const ColourDescriptor& from, bool wide) {
    uint8_t* out;
    uint32_t capacity;
    // Three slot numbers have a second, wider store of their own, used only when the caller asks
    // for it; the same numbers otherwise use the ordinary rows.
    if (wide && n >= kWidePaletteFirst && n < kWidePaletteFirst + 3) {
        out = reinterpret_cast<uint8_t*>(gs().ppg.wide_palette_store[n - kWidePaletteFirst]);
        capacity = sizeof gs().ppg.wide_palette_store[0];
    } else {
        out = gs().ppg.palette_store[n];
        // A palette longer than one row runs on into the rows of the slots after it, so the room
        // is counted from row n to the last row.
        capacity = (kPaletteSlots + 1 - n) * sizeof gs().ppg.palette_store[0];
    }
    const uint32_t count = std::min(colours, capacity / b);
    const ColourDescriptor& to = b == 4 ? kStore32 : kStore16;
    // Colours the source lacks are set to 0 below instead of being read past its end. With a null
    // source this is 0 and nothing is read.
    const uint32_t present = std::min(count, source ? available : 0);
    // The game writes its palettes again every frame: rows are stamped only where colours change
    // (every row of an upload too large to compare).
    const size_t bytes = size_t(count) * b;
    constexpr size_t kRowBytes = sizeof gs().ppg.palette_store[0];
    uint8_t before[4 * kRowBytes];
    const bool compared = bytes <= sizeof before;
    // The old colours must be saved before the conversion overwrites them, or there would be
    // nothing left to compare with.
    if (compared) std::memcpy(before, out, bytes);
    ppg_convert_colours(source, b, from, out, b, to, present);
    if (count > present) std::memset(out + present * b, 0, (count - present) * b);
    GameContext& c = *game_context;
    auto changed = [&](size_t at, size_t length) {
        return !compared || std::memcmp(before + at, out + at, length) != 0;
    };
    // A wide palette has one stamp for its whole length, kept behind the stamps of the ordinary
    // rows.
    if (out != gs().ppg.palette_store[n]) {
        if (changed(0, bytes)) c.palette_stamp[kPaletteSlots + 1 + (n - kWidePaletteFirst)] = ++c.content_count;
        return;
    }
    // Each row is compared and stamped by itself, so a change in one part of a long palette leaves
    // the stamps of its other rows alone. The last piece may be shorter than a row.
    for (size_t at = 0, row = n; at < bytes && row <= kPaletteSlots; at += kRowBytes, ++row)
        if (changed(at, std::min(kRowBytes, bytes - at))) c.palette_stamp[row] = ++c.content_count;
}

// Code 3 means a single colour per palette, which uploadPalettes stores as a palette of 16.
uint32_t coloursOf(uint8_t code) {
    static constexpr uint32_t kColours[4] = {16, 64, 256, 1};
    return kColours[code & 3];
}

// The result can still be null, when there is no current group or the group has no such list, so
// callers must test it.
TextureList* textureListOf(TextureList* list) {
    return list ? list : gs().current_group ? gs().current_group->textures : nullptr;
}

PaletteList* paletteListOf(PaletteList* list) {
    return list ? list : gs().current_group ? gs().current_group->palettes : nullptr;
}

// Texture numbers start at the list's `first`: with first 100 and count 8, numbers 100 to 107 map
// to entries 0 to 7. The 64-bit subtraction cannot overflow. Null covers a closed list and a
// number outside it.
TextureEntry* entryOf(TextureList* list, int32_t texture) {
    if (!list || !list->open || !list->entries) return nullptr;
    const int64_t index = int64_t(texture) - list->first;
    return index >= 0 && index < list->count ? &list->entries[index] : nullptr;
}

// zlib takes its working memory from this heap, so zlib_heap_init must have run before
// ppg_inflate.
void* zlib_alloc(void*, unsigned items, unsigned size) {
    return mem_heap_alloc(gs().zlib_heap, uint32_t(uint64_t(items) * size), 0);
}

void zlib_free(void*, void* address) {
    mem_heap_free(gs().zlib_heap, address);
}

// Textures that hold colours themselves get palette 0. A negative number picks the current
// palette; any other counts from the start of the list, not from its `first` as in
// ppg_palette_handle.
uint32_t groupPalette(TextureGroup* group, const TextureEntry& entry, int32_t palette) {
    if (!(entry.flags & 0x4000)) return 0;
    if (palette < 0) return gs().current_palette;
    PaletteList* list = group->palettes;
    if (!list || !list->entries || palette >= list->count) return 0;
    return list->entries[palette];
}

}  // namespace

// Each group of four gives bits, shift and mask for the channels in order. In 0x0565 the first
// channel fills bits 11 to 15, and the fourth has no bits, so convertColour skips it.
ColourDescriptor ppg_colour_descriptor(uint16_t word) {
    switch (word) {
    case 0x0565: return {{5, 6, 5, 0}, {11, 5, 0, 0}, {31, 63, 31, 0}};
    case 0x1555: return {{5, 5, 5, 1}, {10, 5, 0, 15}, {31, 31, 31, 1}};
    case 0x4444: return {{4, 4, 4, 4}, {8, 4, 0, 12}, {15, 15, 15, 15}};
    case 0x8888: return {{8, 8, 8, 8}, {16, 8, 0, 24}, {255, 255, 255, 255}};
    default: return ColourDescriptor{};
    }
}

// Adds up levels that halve in width and height: format 2 at 64 by 64 with two levels is 8192 +
// 2048 = 10240 bytes. The sum is kept in 64 bits and capped, so a huge size still fails a caller's
// limit check instead of wrapping to a small one.
uint32_t ppg_slot_bytes(uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint64_t texels = uint64_t(width) * height;
        switch (format) {
        case 0:
        case 1: total += texels * 4; break;
        case 2:
        case 3: total += texels * 2; break;
        case 4: total += texels; break;
        case 5: total += texels / 2; break;
        default: break;
        }
        width /= 2;
        height /= 2;
    }
    return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

void ppg_init(void* area, uint32_t size) {
    if (!area) {
        game_stop("no area for the PPG heap");
        return;
    }
    mem_heap_init(gs().ppg_heap, area, size, 16, "- for PPG -");
    // Empties the slot records and palette stores in one go. Lists opened before keep their open
    // flag, which ppg_lists_reset clears.
    std::memset(&gs().ppg, 0, sizeof gs().ppg);
    for (uint32_t n = 0; n < kTextureSlots; ++n)
        if (gs().ppg_area_written[n] || !gs().ppg_store_cleared)
            std::memset(gs().texture_store[n], 0, kTextureAreaBytes);
    std::fill(std::begin(gs().ppg_area_written), std::end(gs().ppg_area_written), false);
    gs().ppg_store_cleared = true;
    // The stores were just cleared without going through the upload functions, so their stamps
    // must be renewed here or a reader would keep the old contents.
    ppg_stamp_all();
    GameHostIo& io = game_host();
    // Commands still queued name slots that are now empty.
    std::fill(std::begin(io.draw.draw_cmd), std::end(io.draw.draw_cmd), DrawCmd{});
    io.draw.draw_cmd_count = 0;
    gs().current_group = nullptr;
    gs().current_palette = 0;
}

void zlib_heap_init(void* area, uint32_t size) {
    if (!area) {
        game_stop("no area for the zlib heap");
        return;
    }
    mem_heap_init(gs().zlib_heap, area, size, 16, "- for zlib -");
}

void ppg_lists_register(TextureList* textures, PaletteList* palettes) {
    // Once each (the set-ups register their lists at every start); a full registry stops.
    if (!registerOnce(gs().ppg_texture_lists, &gs().ppg_texture_list_count, textures) ||
        !registerOnce(gs().ppg_palette_lists, &gs().ppg_palette_list_count, palettes))
        game_stop("too many texture or palette lists to register");
}

void ppg_lists_reset() {
    // Only the open flags fall; entries and slots are not given back. After ppg_init has emptied
    // the heap and the slots, a list still marked open would be refused by the functions that open
    // lists.
    for (uint32_t i = 0; i < gs().ppg_texture_list_count; ++i) gs().ppg_texture_lists[i]->open = 0;
    for (uint32_t i = 0; i < gs().ppg_palette_list_count; ++i) gs().ppg_palette_lists[i]->open = 0;
}

void ppg_set_current_group(TextureGroup* group) {
    gs().current_group = group;
}

// A number outside the list leaves the current palette as it was. It counts from the start of the
// list, not from its `first`.
void ppg_palette_select(PaletteList* list, int32_t n) {
    list = paletteListOf(list);
    if (list && list->entries && n >= 0 && n < list->count) gs().current_palette = list->entries[n];
}

// Returns 1 when the list is open and 0 after stopping the game. The list keeps a pointer to the
// pack, not a copy, so the pack must stay in place while textures are still to be loaded from it
// or drawn as cell maps.
int32_t ppg_texlist_open(TextureList* list, uint8_t* pack, uint32_t size_word, int32_t first, uint16_t count) {
    list = textureListOf(list);
    if (!list || list->open) {
        game_stop("texture list opened while open");
        return 0;
    }
    *list = TextureList{0, 0, count, nullptr, first, 0, 0, nullptr, pack, size_word};
    list->entries = static_cast<TextureEntry*>(mem_heap_alloc(gs().ppg_heap, count * 4u, 0));
    if (!list->entries && count) {
        game_stop("PPG heap full (texture entries)");
        return 0;
    }
    // No slot yet, and a mark that ppg_texlist_assign overwrites with the chunk number.
    for (uint16_t i = 0; i < count; ++i) list->entries[i] = {0, 0x8000};
    uint32_t chunks = 0;
    // An entry keeps its chunk number in the low 12 bits of its flags, hence the limit of 0xFFF.
    // This counting pass also walks the whole pack, so the lookups for the offset table below
    // cannot fail.
    if (!pack || findChunk(pack, size_word, kTagTex, 0, &chunks) == kDamaged || chunks == 0 || chunks > 0xFFF) {
        mem_heap_free(gs().ppg_heap, list->entries);
        list->entries = nullptr;
        game_stop("texture pack without textures");
        return 0;
    }
    list->chunk_offsets = static_cast<uint32_t*>(mem_heap_alloc(gs().ppg_heap, chunks * 4, 0));
    if (!list->chunk_offsets) {
        mem_heap_free(gs().ppg_heap, list->entries);
        list->entries = nullptr;
        game_stop("PPG heap full (chunk table)");
        return 0;
    }
    for (uint32_t i = 0; i < chunks; ++i) list->chunk_offsets[i] = uint32_t(findChunk(pack, size_word, kTagTex, i));
    list->chunk_count = uint16_t(chunks);
    list->next_chunk = 0;
    // Set last, because entryOf accepts only open lists and must not see one whose tables are half
    // built.
    list->open = 1;
    return 1;
}

// Gives the texture the next chunk of the pack and returns the number of the chunk after it. A
// texture outside the list uses up no chunk and returns the current number.
int32_t ppg_texlist_assign(TextureList* list, int32_t texture) {
    list = textureListOf(list);
    if (!list || list->next_chunk >= list->chunk_count) {
        game_stop("texture list has no chunk left to assign");
        return 0;
    }
    if (!list->pack) {
        game_stop("texture list without a pack");
        return 0;
    }
    TextureEntry* entry = entryOf(list, texture);
    if (!entry) return list->next_chunk;
    entry->flags = list->next_chunk;
    const uint8_t* chunk = list->pack + list->chunk_offsets[list->next_chunk];
    // 0x4000 marks texels of 4 or 8 bits, which are indices and need a palette. Chunk 3 with 8-bit
    // texels leaves flags 0x4003, and the call returns 4.
    if (!(chunk[11] & 2)) entry->flags |= 0x4000;
    return ++list->next_chunk;
}

int32_t ppg_texlist_set_next(TextureList* list, uint16_t value) {
    list = textureListOf(list);
    // Lets the next assignments start at another chunk. The value is not checked here but by
    // ppg_texlist_assign when it is used.
    if (list) list->next_chunk = value;
    return 0;
}

// Unpacks the entry's chunk to a heap buffer, converts it into a free slot and stores the slot
// number as the handle. An entry that already has a handle returns 1 at once, so repeated loads
// cost no second slot.
int32_t ppg_texture_load(TextureList* list, int32_t texture, uint32_t owner) {
    list = textureListOf(list);
    TextureEntry* entry = entryOf(list, texture);
    if (!entry) return 0;
    if (entry->handle) return 1;
    // Lists of mode 0x80 keep plain pages where others keep a pack of chunks, so there is no
    // header to read from.
    if (!list->pack || (list->mode & 0x80)) {
        game_stop("texture load without a pack");
        return 0;
    }
    const uint32_t chunkNo = entry->flags & 0xFFF;
    if (chunkNo >= list->chunk_count) {
        game_stop("texture entry names no chunk");
        return 0;
    }
    const uint8_t* chunk = list->pack + list->chunk_offsets[chunkNo];
    const uint32_t chunkSize = be32(chunk + 4);
    // Sizes are stored in units of 16 texels: 16 means 256.
    const uint32_t width = chunk[8] * 16u;
    const uint32_t height = chunk[9] * 16u;
    const uint32_t sizeCode = texelSizeCode(chunk[11]);
    const uint32_t formatWord = (chunk[11] & 3) == 0 ? ((chunk[11] & 0x20) ? 36 : 20) : (chunk[11] & 3) == 1 ? 4 : 0;
    const uint16_t colourWord = be16(chunk + 12);
    const uint64_t length = uint64_t(rowBytes(sizeCode, width)) * height;
    // Between the header and the texels lie 3-byte cell records, which ppg_draw_cellmap reads.
    // With 5 of them the texels begin at byte 16 + 15 = 31.
    const uint64_t payload = 16 + 3ull * be16(chunk + 14);
    if (length == 0 || length > kTextureAreaBytes || payload > chunkSize) {
        game_stop(length > kTextureAreaBytes ? "texture larger than its slot" : "damaged texture chunk");
        return 0;
    }
    uint8_t* buffer = static_cast<uint8_t*>(mem_heap_alloc(gs().ppg_heap, uint32_t(length), 1));
    if (!buffer) {
        game_stop("PPG heap full (texels)");
        return 0;
    }
    const uint32_t got = ppg_unpack(chunk[10] & 3, chunk + payload, uint32_t(chunkSize - payload), buffer,
                                    uint32_t(length));
    // An uncompressed chunk reports its own length here, so its payload must be exactly as long as
    // the texels, with no padding counted in the chunk's size.
    if (got != length) {
        mem_heap_free(gs().ppg_heap, buffer);
        if (!game_stopped()) game_stop("damaged texture: unpacked size differs");
        return 0;
    }
    // Indices have no byte order to fix, and bit 4 says that the data is already in the order
    // wanted. The swap works on the buffer, so the pack stays unchanged and the flag in it must
    // too.
    if (sizeCode >= 2 && !(chunk[11] & 4)) fixByteOrder(buffer, uint32_t(length), colourWord);
    const uint16_t n = lowestFreeTexture();
    // When no slot is free the entry keeps handle 0 and the call still returns 1;
    // ppg_texture_loaded tells the two outcomes apart.
    if (n && ppg_texture_slot_fill(n, width, height, sizeCode, formatWord, owner)) {
        ppg_slot_upload(gs().ppg.texture_slot[n], buffer, ppg_colour_descriptor(colourWord),
                        sizeCode);
        entry->handle = n;
    }
    mem_heap_free(gs().ppg_heap, buffer);
    return game_stopped() ? 0 : 1;
}

// A negative number releases the whole list. The list closes once its last handle is gone, and the
// result is its open state afterwards.
int32_t ppg_texture_release(TextureList* list, int32_t texture) {
    list = textureListOf(list);
    if (!list || !list->open) return 0;
    const bool blank = list->mode & 0x80;
    auto release = [&](TextureEntry& entry) {
        if (entry.handle) ppg_texture_slot_clear(entry.handle);
        entry.handle = 0;
        // An entry of a pack keeps its flags, and with them its chunk number, so the texture can
        // be loaded again while the list stays open.
        if (blank) entry.flags = 0;
    };
    if (texture >= 0) {
        if (TextureEntry* entry = entryOf(list, texture)) release(*entry);
    } else {
        for (uint16_t i = 0; i < list->count; ++i) release(list->entries[i]);
    }
    return ppg_texlist_close_if_empty(list);
}

uint16_t ppg_texture_handle(TextureList* list, int32_t texture) {
    const TextureEntry* entry = entryOf(textureListOf(list), texture);
    return entry ? entry->handle : 0;
}

bool ppg_texture_loaded(TextureList* list, int32_t texture) {
    return ppg_texture_handle(list, texture) != 0;
}

// Returns the open state: nonzero while any entry still holds a slot, and 0 once the list is
// closed. The entry and chunk tables go back to the heap, but the pack is left to its owner.
int32_t ppg_texlist_close_if_empty(TextureList* list) {
    list = textureListOf(list);
    if (!list || !list->open) return 0;
    for (uint16_t i = 0; i < list->count; ++i)
        if (list->entries[i].handle) return list->open;
    mem_heap_free(gs().ppg_heap, list->entries);
    mem_heap_free(gs().ppg_heap, list->chunk_offsets);
    list->entries = nullptr;
    list->chunk_offsets = nullptr;
    list->open = 0;
    return 0;
}

namespace {

// Uploads `count` palettes of `colours` colours (b bytes each) from `source` (of `length`
// bytes, null for none) into new palette slots; `stopWhenFull` stops the game when no slot is
// free, else the entry stays 0.
bool uploadPalettes(PaletteList* list, const uint8_t* source, uint32_t length, uint32_t colours, uint32_t stride,
                    uint32_t b, uint16_t colourWord, bool wide, bool stopWhenFull) {
    const ColourDescriptor from = ppg_colour_descriptor(colourWord);
    // A palette of one colour still fills 16 places, so that an index of 4 bits finds a defined
    // colour.
    const uint32_t written = colours == 1 ? 16 : colours;
    for (uint16_t i = 0; i < list->count; ++i) {
        const uint16_t n = lowestFreePalette();
        if (!n) {
            if (stopWhenFull) {
                game_stop("no free palette slot");
                return false;
            }
            list->entries[i] = 0;
            continue;
        }
        PaletteSlot& slot = gs().ppg.palette_slot[n];
        // A slot counts 16 colours for palettes of 16 or one, 256 for every larger one.
        slot = PaletteSlot{1, b == 4 ? 0u : 2u, colours >= 64 ? 256u : 16u, written * b, 1, n};
        const uint64_t at = uint64_t(i) * stride;
        // Counts the colours from this palette to the end of the data, not to the end of the
        // palette. With three one-colour palettes of 2 bytes, palette 0 has 3 available: it takes
        // all three colours and 13 zeros, and its own colour comes first.
        const uint32_t available = source && at < length ? uint32_t((length - at) / b) : 0;
        // Without a source the slot is taken but its colours are left as they are. An offset past
        // the data falls back to the start, where nothing is read because no colours are
        // available.
        if (source) ppg_palette_upload(n, source + (at < length ? at : 0), written, available, b, from, wide);
        list->entries[i] = n;
    }
    return true;
}

}  // namespace

// Returns 1 when open, -1 when there is no pack or no palette chunk number n, and 0 after stopping
// the game. With -1 the list is left closed and empty.
int32_t ppg_pallist_open(PaletteList* list, uint8_t* pack, uint32_t size_word, int32_t first, int32_t n,
                         int32_t option) {
    list = paletteListOf(list);
    if (!list || list->open) {
        game_stop("palette list opened while open");
        return 0;
    }
    *list = PaletteList{0, 0, 0, nullptr, first, pack, 0, size_word};
    if (!pack || n < 0) return -1;
    const int64_t at = findChunk(pack, size_word, kTagPal, uint32_t(n));
    if (at == kMissing) return -1;
    if (at == kDamaged) return 0;
    uint8_t* chunk = pack + at;
    const uint32_t chunkSize = be32(chunk + 4);
    list->colour_code = chunk[11] & 3;
    list->count = be16(chunk + 14);
    const uint32_t c = coloursOf(list->colour_code);
    const uint16_t colourWord = be16(chunk + 12);
    // 0x8888 colours have 4 bytes, those of any other colour word 2.
    const uint32_t b = colourWord == 0x8888 ? 4 : 2;
    list->bytes_per_palette = c * b;
    list->entries = static_cast<uint16_t*>(mem_heap_alloc(gs().ppg_heap, list->count * 2u, 0));
    if (!list->entries && list->count) {
        game_stop("PPG heap full (palette entries)");
        return 0;
    }
    std::fill_n(list->entries, list->count, uint16_t(0));
    const uint64_t length = uint64_t(list->count) * c * b;
    const uint32_t comp = chunk[10] & 3;
    uint8_t* colours = chunk + 16;
    uint8_t* unpacked = nullptr;
    // Both types are stored uncompressed, so the colours are used where they lie in the pack. The
    // size subtraction cannot wrap, since findChunk accepts no chunk below 16 bytes.
    if (comp == 0 || comp == 3) {
        if (length > chunkSize - 16) {
            game_stop("damaged palette chunk: colours past its end");
            return 0;
        }
    } else {
        unpacked = length
                       ? static_cast<uint8_t*>(mem_heap_alloc(gs().ppg_heap, uint32_t(length), 1))
                       : nullptr;
        if (!unpacked || length > 0xFFFFFFFFu ||
            ppg_unpack(comp, chunk + 16, chunkSize - 16, unpacked, uint32_t(length)) != length) {
            mem_heap_free(gs().ppg_heap, unpacked);
            if (!game_stopped()) game_stop("damaged palette chunk: unpacked size differs");
            return 0;
        }
        colours = unpacked;
    }
    if (!(chunk[11] & 4)) {
        fixByteOrder(colours, uint32_t(length), colourWord);
        // Colours swapped in place change the pack itself, so the flag is set to keep the next
        // opening from swapping them back. Unpacked colours are a temporary copy: their source is
        // still unswapped, and the flag must stay clear.
        if (!unpacked) chunk[11] |= 4;
    }
    // Option 8 sends palettes with the special slot numbers to the wide store. A lack of free
    // slots stops the game here.
    const bool ok = uploadPalettes(list, colours, uint32_t(length), c, c * b, b, colourWord, option == 8, true);
    // The upload has copied the colours into the store, so the buffer can go, and it must go when
    // the upload failed too.
    mem_heap_free(gs().ppg_heap, unpacked);
    if (!ok) return 0;
    list->open = 1;
    return 1;
}

int32_t ppg_pallist_create(PaletteList* list, uint8_t* header, uint8_t* colours, int32_t first) {
    list = paletteListOf(list);
    if (!list || list->open) {
        game_stop("palette list opened while open");
        return 0;
    }
    *list = PaletteList{0, uint8_t(header[11] & 3), be16(header + 14), nullptr, first, nullptr, 0, 0};
    const uint16_t colourWord = be16(header + 12);
    const uint32_t b = colourWord == 0x8888 ? 4 : 2;
    // Here code 3 takes 16 colours and code 1 takes 256, whereas coloursOf gives 1 and 64 for a
    // pack.
    const uint32_t perPalette = (list->colour_code == 0 || list->colour_code == 3 ? 16 : 256);
    list->bytes_per_palette = perPalette * b;
    list->entries = static_cast<uint16_t*>(mem_heap_alloc(gs().ppg_heap, list->count * 2u, 0));
    if (!list->entries && list->count) {
        game_stop("PPG heap full (palette entries)");
        return 0;
    }
    const uint32_t length = list->count * list->bytes_per_palette;
    if (colours && !(header[11] & 4)) fixByteOrder(colours, length, colourWord);
    // The caller's data and header are changed in place; the flag keeps a later call with the same
    // pair from swapping the colours again.
    header[11] |= 4;
    // Null colours still reserve a slot for each palette, which ppg_palette_write can fill later.
    // When slots run out the remaining entries stay 0 and the list opens all the same.
    uploadPalettes(list, colours, length, perPalette, list->bytes_per_palette, b, colourWord, false, false);
    list->open = 1;
    return 1;
}

// A negative number releases the whole list, which closes when its last entry is 0. The colours
// stay in the store; only the slots become free.
int32_t ppg_palette_release(PaletteList* list, int32_t palette) {
    list = paletteListOf(list);
    if (!list || !list->open) return 0;
    if (palette >= 0) {
        const int64_t index = int64_t(palette) - list->first;
        if (index >= 0 && index < list->count) {
            ppg_palette_slot_clear(list->entries[index]);
            list->entries[index] = 0;
        }
    } else {
        for (uint16_t i = 0; i < list->count; ++i) {
            ppg_palette_slot_clear(list->entries[i]);
            list->entries[i] = 0;
        }
    }
    return ppg_pallist_close_if_empty(list);
}

uint16_t ppg_palette_handle(PaletteList* list, int32_t palette) {
    list = paletteListOf(list);
    if (!list || !list->open) return 0;
    const int64_t index = int64_t(palette) - list->first;
    return index >= 0 && index < list->count ? list->entries[index] : 0;
}

// Same rule as for texture lists: nonzero while an entry holds a slot, 0 once the list is closed
// and its entries are freed.
int32_t ppg_pallist_close_if_empty(PaletteList* list) {
    list = paletteListOf(list);
    if (!list || !list->open) return 0;
    for (uint16_t i = 0; i < list->count; ++i)
        if (list->entries[i]) return list->open;
    mem_heap_free(gs().ppg_heap, list->entries);
    list->entries = nullptr;
    list->open = 0;
    return 0;
}

// Detaches the lists from their packs. A list with handles stays open and its textures can still
// be drawn, but a new load from it stops the game, and cell writes and commits do nothing. The
// result is the state of the palette list alone.
int32_t ppg_group_close(TextureGroup* group) {
    group = group ? group : gs().current_group;
    if (!group) return 0;
    if (group->textures) {
        group->textures->pack = nullptr;
        group->textures->page_size = 0;
        ppg_texlist_close_if_empty(group->textures);
    }
    if (!group->palettes) return 0;
    group->palettes->pack = nullptr;
    group->palettes->bytes_per_palette = 0;
    return ppg_pallist_close_if_empty(group->palettes);
}

uint32_t ppg_slot_format(uint32_t n) {
    return n >= 1 && n <= kTextureSlots ? gs().ppg.texture_slot[n].format : 0;
}

uint32_t ppg_slot_width(uint32_t n) {
    return n >= 1 && n <= kTextureSlots ? gs().ppg.texture_slot[n].width : 0;
}

uint32_t ppg_slot_height(uint32_t n) {
    return n >= 1 && n <= kTextureSlots ? gs().ppg.texture_slot[n].height : 0;
}

void ppg_stamp_all() {
    GameContext& c = *game_context;
    // The counter only grows, so each new stamp differs from those given out before and anything
    // kept under an old one counts as stale.
    for (uint64_t& stamp : c.texel_stamp) stamp = ++c.content_count;
    for (uint64_t& stamp : c.palette_stamp) stamp = ++c.content_count;
}

uint64_t ppg_texel_stamp(uint32_t n) {
    // A free slot reports 0, even though its area may still hold texels and a stamp.
    return n >= 1 && n <= kTextureSlots && gs().ppg.texture_slot[n].in_use ? game_context->texel_stamp[n - 1] : 0;
}

uint64_t ppg_palette_stamp(uint32_t n) {
    const GameContext& c = *game_context;
    // The condition must match the one in ppg_palette_colours, so that the stamp belongs to the
    // store the colours are read from.
    if (n >= kWidePaletteFirst && n < kWidePaletteFirst + 3 && gs().bg_stage_is_7 == 1)
        return c.palette_stamp[kPaletteSlots + 1 + (n - kWidePaletteFirst)];
    if (n > kPaletteSlots) return 0;
    // 256 colours, the most an index reaches, span four rows; past the last row, the wide ones.
    uint64_t stamp = 0;
    const uint32_t last = n + 256 * 2 / sizeof gs().ppg.palette_store[0] - 1;
    // Because stamps only grow, a change in any of the rows raises the maximum. With four rows,
    // palette 10 takes the largest of stamps 10 to 13.
    for (uint32_t row = n; row <= std::min(last, kPaletteSlots + 3); ++row) stamp = std::max(stamp, c.palette_stamp[row]);
    return stamp;
}

uint8_t* ppg_slot_texels(uint32_t n) {
    // A write through this pointer gets no new stamp, unlike one through writableArea.
    return n >= 1 && n <= kTextureSlots ? gs().texture_store[n - 1] : nullptr;
}

const uint16_t* ppg_palette_colours(uint32_t n) {
    if (n >= kWidePaletteFirst && n < kWidePaletteFirst + 3 && gs().bg_stage_is_7 == 1)
        return gs().ppg.wide_palette_store[n - kWidePaletteFirst];
    // Row 0 can be read, although lowestFreePalette never hands it out; it is what a palette
    // number of 0 shows.
    return n <= kPaletteSlots ? reinterpret_cast<const uint16_t*>(gs().ppg.palette_store[n])
                              : nullptr;
}

// Returns 1 on success, -1 when there is no pack or no such chunk, and 0 after stopping the game.
// The buffer belongs to the caller and must hold `capacity` bytes.
int32_t ppg_unpack_cmp(const uint8_t* pack, uint32_t pack_size, int32_t n, uint8_t* buffer, uint32_t capacity) {
    if (!pack || n < 0) return -1;
    const int64_t at = findChunk(pack, pack_size, kTagCmp, uint32_t(n));
    if (at == kMissing) return -1;
    if (at == kDamaged) return 0;
    const uint8_t* chunk = pack + at;
    // In these chunks the last header word is the unpacked length, which must fit the buffer and
    // be met exactly.
    const uint32_t length = be32(chunk + 12);
    if (length > capacity || ppg_unpack(chunk[10] & 3, chunk + 16, be32(chunk + 4) - 16, buffer, length) != length) {
        if (!game_stopped()) game_stop("damaged data block");
        return 0;
    }
    return 1;
}

// Returns the number of bytes produced, which callers compare with the length they expect. Type 1
// gives either the full length or 0.
uint32_t ppg_unpack(uint32_t type, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                    uint32_t length) {
    switch (type & 3) {
    case 1: return ppg_decode(source, source_length, destination, length) ? length : 0;
    case 2: return ppg_inflate(source, source_length, destination, length);
    default:
        // A source of another length than asked for is reported by its length, copied not.
        if (source_length == length && source != destination) std::memcpy(destination, source, length);
        return source_length;
    }
}

// Each step starts with a byte that picks its kind: below 0x80 a short copy of earlier output,
// from 0xC0 a long copy with an optional addend, and between them a run chosen by the low six
// bits. Decoding ends when the output is full, and input left over is ignored. On false the
// destination may be partly written.
bool ppg_decode(const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t length) {
    const uint8_t* in = source;
    const uint8_t* const inEnd = source + source_length;
    uint8_t* out = destination;
    uint8_t* const outEnd = destination + length;
    auto has = [&](uint32_t n) { return uint32_t(inEnd - in) >= n; };
    while (out < outEnd) {
        if (!has(1)) return false;
        const uint8_t a = *in++;
        uint32_t count = 0;
        if (a < 0x80) {
            if (!has(1)) return false;
            const uint32_t w = uint32_t(a) << 8 | *in++;
            // Four bits of count and eleven of distance, where 0 stands for the largest value, 16
            // or 2048. Bytes 01 23 copy 3 bytes from 18 back.
            count = w & 15 ? w & 15 : 16;
            const uint32_t distance = (w >> 4) & 0x7FF ? (w >> 4) & 0x7FF : 2048;
            // The copy may neither reach back before the start of the output nor run past its end.
            if (distance > uint32_t(out - destination) || count > uint32_t(outEnd - out)) return false;
            // Must go byte by byte and forwards: with a distance below the count it reads bytes it
            // has just written, so distance 1 repeats the last byte. A block copy would break
            // that.
            for (uint32_t i = 0; i < count; ++i, ++out) *out = *(out - distance);
        } else if (a >= 0xC0) {
            if (!has(2)) return false;
            // Fourteen bits of distance, then seven of count, with a top bit that announces an
            // addend. Bytes C0 05 84 10 copy 4 bytes from 5 back and add 16 to each, wrapping at
            // 256.
            const uint32_t w = (uint32_t(a) << 8 | in[0]) & 0x3FFF;
            const uint8_t c = in[1];
            in += 2;
            const uint32_t distance = w ? w : 16384;
            count = c & 0x7F ? c & 0x7F : 128;
            uint8_t addend = 0;
            if (c & 0x80) {
                if (!has(1)) return false;
                addend = *in++;
            }
            if (distance > uint32_t(out - destination) || count > uint32_t(outEnd - out)) return false;
            for (uint32_t i = 0; i < count; ++i, ++out) *out = uint8_t(*(out - distance) + addend);
        } else {
            // Codes 1 and 2 copy bytes from the input, 3 and 4 repeat one value, 5 and 6 write a
            // rising series. The second of each pair has a 16-bit count instead of 8 bits, and a
            // count of 0 means 256 or 65536.
            switch (a & 0x3F) {
            case 1:
            case 2: {
                const uint32_t n = (a & 0x3F) == 1 ? 1 : 2;
                if (!has(n)) return false;
                count = n == 1 ? (in[0] ? in[0] : 256) : ((in[0] << 8 | in[1]) ? (in[0] << 8 | in[1]) : 65536);
                in += n;
                // A plain copy uses up input as well as output, so both must have room.
                if (!has(count) || count > uint32_t(outEnd - out)) return false;
                std::memcpy(out, in, count);
                in += count;
                out += count;
                break;
            }
            case 3:
            case 4: {
                const uint32_t n = (a & 0x3F) == 3 ? 2 : 3;
                if (!has(n)) return false;
                // Bytes 83 07 05 write the value 7 five times.
                const uint8_t value = in[0];
                count = n == 2 ? (in[1] ? in[1] : 256) : ((in[1] << 8 | in[2]) ? (in[1] << 8 | in[2]) : 65536);
                in += n;
                if (count > uint32_t(outEnd - out)) return false;
                std::memset(out, value, count);
                out += count;
                break;
            }
            case 5:
            case 6: {
                const uint32_t n = (a & 0x3F) == 5 ? 3 : 4;
                if (!has(n)) return false;
                // Bytes 85 10 02 04 write 10 12 14 16 in hexadecimal; the value wraps at 256.
                uint8_t value = in[0];
                const uint8_t step = in[1];
                count = n == 3 ? (in[2] ? in[2] : 256) : ((in[2] << 8 | in[3]) ? (in[2] << 8 | in[3]) : 65536);
                in += n;
                if (count > uint32_t(outEnd - out)) return false;
                for (uint32_t i = 0; i < count; ++i, value = uint8_t(value + step)) *out++ = value;
                break;
            }
            // Other codes write nothing and take only their own byte. The loop still ends, because
            // the input runs out.
            default: break;
            }
        }
    }
    return out == outEnd;
}

uint32_t ppg_inflate(const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t length) {
    z_stream stream{};
    stream.zalloc = zlib_alloc;
    stream.zfree = zlib_free;
    stream.opaque = nullptr;
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = source_length;
    stream.next_out = destination;
    stream.avail_out = length;
    // zlib compares only the first character of this version text, and the size of the struct,
    // with its own, so a library whose version begins with 1 accepts the call.
    if (inflateInit_(&stream, "1.2.1", int(sizeof stream)) != Z_OK) return 0;
    int result;
    do {
        result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK && stream.avail_out > 0 && stream.avail_in > 0);
    const uint32_t total = uint32_t(stream.total_out);
    const bool ended = result == Z_STREAM_END;
    // inflateEnd stands first in the condition so that it runs in each case and returns zlib's
    // memory to the heap. A stream cut short gives 0, not a partial length.
    if (inflateEnd(&stream) != Z_OK || !ended) return 0;
    return total;
}

void data_key_release(uint16_t sprite) {
    data_bank_release_for(sprite);
}

// ---- Cell pages and drawing ----------------------------------------------------------------------

void ppg_swizzle_init() {
    auto spread = [](uint32_t v, uint32_t bits, uint32_t base) {
        uint32_t out = 0;
        for (uint32_t k = 0; k < bits; ++k)
            if (v & (1u << k)) out |= 1u << (base + 2 * k);
        return out;
    };
    for (uint32_t j = 0; j < 16; ++j)
        for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t value = spread(i, 5, 1) + spread(j, 4, 2);
            gs().swizzle_table[j][i] = uint16_t(value);
            gs().swizzle_table[j][32 + i] = uint16_t(value + 1);
        }
}

// Makes a list of cleared pages that ppg_cell_write draws into and ppg_texlist_commit copies to
// slots. `pages` is the caller's memory of count times the page size and must outlive its use; it
// takes the place of the pack. Only the size and format fields of the header are read.
int32_t ppg_texlist_create_blank(TextureList* list, const uint8_t* header, uint8_t* pages, int32_t first,
                                 uint16_t count, uint32_t owner) {
    list = textureListOf(list);
    if (!list || list->open) {
        game_stop("blank texture list opened while open");
        return 0;
    }
    *list = TextureList{0, 0x80, count, nullptr, first, count, count, nullptr, nullptr, 0};
    list->entries = static_cast<TextureEntry*>(mem_heap_alloc(gs().ppg_heap, count * 4u, 0));
    if (!list->entries && count) {
        game_stop("PPG heap full (blank list)");
        return 0;
    }
    for (uint16_t i = 0; i < count; ++i) list->entries[i] = {0, 0x8000};
    const uint32_t width = header[8] * 16u;
    const uint32_t height = header[9] * 16u;
    const uint32_t sizeCode = texelSizeCode(header[11]);
    const uint32_t pageSize = rowBytes(sizeCode, width) * height;
    list->page_size = pageSize;
    if (pages) std::memset(pages, 0, size_t(count) * pageSize);
    list->pack = pages;
    // The same rule as in ppg_texlist_assign: texels of 4 or 8 bits are indices and need a
    // palette.
    const uint16_t flags = sizeCode <= 1 ? 0x4000 : 0;
    for (uint16_t j = 0; j < count; ++j) {
        list->entries[j].flags = flags;
        const uint16_t n = lowestFreeTexture();
        if (!n || !ppg_texture_slot_fill(n, width, height, sizeCode, 0, owner)) {
            // A failure part way gives back the slots of the pages already made, since no open
            // list would be left to release them.
            for (uint16_t k = 0; k < j; ++k) ppg_texture_slot_clear(list->entries[k].handle);
            mem_heap_free(gs().ppg_heap, list->entries);
            list->entries = nullptr;
            if (!game_stopped()) game_stop("no free texture slot for a page");
            return 0;
        }
        // The area may still hold the texels of the slot's former owner.
        std::memset(writableArea(n), 0, gs().ppg.texture_slot[n].bytes);
        list->entries[j].handle = n;
    }
    list->open = 1;
    return 1;
}

// Writes one cell into the page in memory and leaves the slot alone. The 0x2000 flag tells
// ppg_texlist_commit which pages to copy, so many cells cost one upload per page.
void ppg_cell_write(TextureList* list, int32_t texture, const uint8_t* data, uint32_t cell, uint32_t bytes) {
    list = textureListOf(list);
    TextureEntry* entry = entryOf(list, texture);
    if (!entry || !entry->handle || !list->pack) return;
    entry->flags |= 0x2000;
    uint8_t* page = list->pack + size_t(texture - list->first) * list->page_size;
    uint32_t edge, texel, x0, y0;
    // The byte count alone gives the cell's edge and texel size: 512 is 16 by 16 texels of 2
    // bytes.
    switch (bytes) {
    case 64: edge = 8, texel = 1; break;
    case 128: edge = 8, texel = 2; break;
    case 256: edge = 16, texel = 1; break;
    case 512: edge = 16, texel = 2; break;
    case 1024: edge = 32, texel = 1; break;
    case 2048: edge = 32, texel = 2; break;
    default: return;
    }
    // Positions are worked out for a page 256 texels wide and high; a smaller page would be
    // written past its end.
    if (list->page_size < 256u * 256u * texel) return;
    // Cells of 32 texels lie in a grid of 8 by 8: cell 10 is at x 64, y 32. Smaller ones lie 16
    // apart, cells of 8 texels included: cell 0x23 is at x 48, y 32.
    if (edge == 32) x0 = 32 * (cell & 7), y0 = 32 * ((cell >> 3) & 7);
    else x0 = 16 * (cell & 15), y0 = 16 * ((cell >> 4) & 15);
    const uint32_t pitch = 256 * texel;
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x) {
            // Z order: bit 2k + 1 of the index is bit k of x, bit 2k is bit k of y.
            const uint32_t source = gs().swizzle_table[y >> 1][(y & 1) * 32 + x];
            std::memcpy(page + (y0 + y) * pitch + (x0 + x) * texel, data + source * texel, texel);
        }
}

int32_t ppg_texlist_commit(TextureList* list) {
    list = textureListOf(list);
    if (!list || !list->open) return 0;
    for (uint16_t i = 0; i < list->count; ++i) {
        TextureEntry& entry = list->entries[i];
        if (!(entry.flags & 0x2000)) continue;
        // Cleared before the checks, so a page that cannot be copied is not tried again until
        // another cell is written. Pages without the flag keep their old stamps.
        entry.flags &= ~0x2000;
        if (list->page_size < 4 || !entry.handle || !list->pack) continue;
        // Copies whole groups of four bytes and never more than the slot's area holds.
        const uint32_t bytes = std::min(list->page_size / 4 * 4, kTextureAreaBytes);
        std::memcpy(writableArea(entry.handle), list->pack + size_t(i) * list->page_size, bytes);
    }
    return 1;
}

namespace {

// A draw command carries the palette slot in its upper 16 bits and the texture slot in its lower
// 16: palette 5 with texture 18 gives 0x00050012. Without a group it is drawn with the current
// palette and texture 0. Returns 0, with nothing queued, when the texture is not loaded.
int32_t drawWith(const float block[20], uint32_t colour, TextureGroup* group, int32_t texture, int32_t palette,
                 bool sprite) {
    DrawCmdList& draw = game_host().draw;
    group = group ? group : gs().current_group;
    if (!group) {
        (sprite ? draw_cmd_add_sprite : draw_cmd_add)(draw, block, colour,
                                                      uint32_t(gs().current_palette) << 16);
        return 1;
    }
    const TextureEntry* entry = entryOf(group->textures, texture);
    if (!entry || !entry->handle) return 0;
    const uint32_t pal = groupPalette(group, *entry, palette);
    (sprite ? draw_cmd_add_sprite : draw_cmd_add)(draw, block, colour, pal << 16 | entry->handle);
    return 1;
}

}  // namespace

int32_t ppg_draw_quad(const float block[20], uint32_t colour, TextureGroup* group, int32_t texture,
                      int32_t palette) {
    return drawWith(block, colour, group, texture, palette, false);
}

int32_t ppg_draw_sprite(const float block[20], uint32_t colour, TextureGroup* group, int32_t texture,
                        int32_t palette) {
    return drawWith(block, colour, group, texture, palette, true);
}

int32_t ppg_draw_current(const float block[20], uint32_t colour) {
    draw_cmd_add_sprite(game_host().draw, block, colour, uint32_t(gs().current_palette) << 16);
    return 1;
}

// Draws a texture as separate cells, each with its own palette, when its chunk has cell records,
// and otherwise as one sprite. Bit 0 of `flip` mirrors left to right, bit 1 top to bottom. Returns
// 0 when the rectangle is off the screen or something needed is missing.
int32_t ppg_draw_cellmap(float block[20], uint32_t colour, TextureGroup* group, int32_t texture, int32_t palette,
                         uint32_t flip, int32_t base) {
    // The block holds five floats a corner; only the first and the last corner are used here, so
    // the shape is taken as an upright rectangle.
    const float x0 = block[0], y0 = block[1], x3 = block[15], y3 = block[16];
    if (x0 >= kScreenWidth || x3 < 0 || y0 >= kScreenHeight || y3 < 0) return 0;
    group = group ? group : gs().current_group;
    if (!group) return ppg_draw_current(block, colour);
    TextureList* list = group->textures;
    const TextureEntry* entry = entryOf(list, texture);
    if (!entry || !entry->handle) return 0;
    const bool indexed = entry->flags & 0x4000;
    PaletteList* pals = group->palettes;
    if (indexed && (!pals || !pals->entries || pals->count == 0)) return 0;
    DrawCmdList& draw = game_host().draw;
    const uint32_t chunkNo = entry->flags & 0xFFF;
    // Only lists opened on a pack have chunk headers. For a blank list the same pointer leads to
    // texels, which must not be read as cell records.
    const uint8_t* chunk = list->pack && !(list->mode & 0x80) && chunkNo < list->chunk_count
                               ? list->pack + list->chunk_offsets[chunkNo]
                               : nullptr;
    const uint32_t cells = chunk ? be16(chunk + 14) : 0;
    if (chunk && cells > 0 && chunk[8] && chunk[9]) {
        const float cw = chunk[8], ch = chunk[9];
        const float W = x3 - x0, H = y3 - y0;
        for (uint32_t i = 0; i < cells; ++i) {
            const uint8_t* cell = chunk + 16 + 3 * i;
            uint32_t pal = 0;
            if (indexed) {
                // The record's first byte is an offset from `base`, so a caller can recolour the
                // whole map by changing `base`. An index outside the list draws with palette 0.
                const int64_t index = int64_t(base) + cell[0];
                pal = index >= 0 && index < pals->count ? pals->entries[index] : 0;
            }
            // The second byte numbers the place row by row, and the third holds width and height
            // less one, in units of 16 texels. In a texture 16 units wide, 0x23 and 0x10 mean
            // column 3, row 2, 2 wide and 1 high.
            const float col = float(cell[1] % chunk[8]), row = float(cell[1] / chunk[8]);
            const float w = float((cell[2] >> 4) + 1), h = float((cell[2] & 15) + 1);
            // Mirroring moves the cell to the opposite side of the rectangle. With x0 = 0, W = 256
            // and cw = 16, a cell at column 3 and 2 wide spans 48 to 80, or 176 to 208 when
            // flipped.
            const float left = (flip & 1) ? x0 + W * (cw - w - col) / cw : x0 + W * col / cw;
            const float right = (flip & 1) ? x0 + W * (cw - col) / cw : x0 + W * (col + w) / cw;
            const float top = (flip & 2) ? y0 + H * (ch - h - row) / ch : y0 + H * row / ch;
            const float bottom = (flip & 2) ? y0 + H * (ch - row) / ch : y0 + H * (row + h) / ch;
            if (left >= kScreenWidth || right < 0 || top >= kScreenHeight || bottom < 0) continue;
            float u0 = col / cw, u1 = (col + w) / cw, v0 = row / ch, v1 = (row + h) / ch;
            // Moving the cell does not turn its picture; swapping the texture coordinates does.
            if (flip & 1) std::swap(u0, u1);
            if (flip & 2) std::swap(v0, v1);
            draw_cmd_add_rect(draw, left, top, block[2], right, bottom, block[17], u0, v0, u1, v1, colour,
                              pal << 16 | entry->handle);
        }
        return 1;
    }
    const uint32_t pal = groupPalette(group, *entry, palette);
    static constexpr float kUv[4][4] = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}};
    const float* uv = kUv[flip & 3];
    // The corners of the picture are written into the caller's block, which is changed by the
    // call. The mirrored cases only exchange 0 and 1.
    block[3] = uv[0];
    block[4] = uv[1];
    block[18] = uv[2];
    block[19] = uv[3];
    draw_cmd_add_sprite(draw, block, colour, pal << 16 | entry->handle);
    return 1;
}

void ppg_palette_write(uint16_t n, const uint16_t* colours, uint32_t count, uint16_t colour_word) {
    if (n < 1 || n > kPaletteSlots || !gs().ppg.palette_slot[n].in_use) return;
    // Two-byte colours go to the ordinary rows, even for the numbers that also have a wide store.
    // Colours of the slot beyond `count` stay as they were, and rows whose contents do not change
    // keep their stamps.
    ppg_palette_upload(n, reinterpret_cast<const uint8_t*>(colours), count, count, 2,
                       ppg_colour_descriptor(colour_word), false);
}
