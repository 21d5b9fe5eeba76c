/*
 * Manages texture groups and sprite banks, both of which live in blocks of the ramcnt pool. A
 * group takes one block for its cell table and one for its pages, while a bank is a whole file in
 * one block; each has a state record whose `loaded` flag the other procedures go by. A bank and
 * its block point at each other, so releasing either ends both, except for the language bank,
 * whose block is kept and refilled. gfx_groups_init and data_banks_reset must run before the first
 * load. In cached groups the slot lists match the cell table only after gfx_group_build_lists.
 */
#include "game/logic/runtime/gfx_group.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

// In the flags, the low three bits choose the palette list, and the value 4 among them also
// doubles the bytes per page. 0x20 exempts a group's cells from being cleared at load and purge,
// and 0x2000 makes the group cached. Entry 0 only fills the index, since group 0 is never loaded.
const GfxGroupDescriptor gfx_group_descriptor[kGfxGroups] = {
    {0, 0, 0, 0, 0, 0, 0},
    {1, 1, 20, 0, 0, 8, 0x1012},      {2, 4, 30, 8, 8, 8, 0x1011},      {3, 6, 40, 20, 20, 9, 0x2011},
    {3, 6, 50, 20, 20, 9, 0x2011},    {1, 4, 60, 2, 2, 9, 0x2012},      {1, 5, 70, 0, 0, 8, 0x1011},
    {1, 1, 80, 12, 12, 9, 0x2012},    {2, 8, 1200, 16, 16, 9, 0x1012},  {4, 34, 500, 20, 20, 9, 0x1021},
    {4, 8, 80, 4, 4, 9, 0x1011},      {1, 2, 1000, 0, 0, 8, 0x1011},    {1, 0, 1020, 10, 10, 9, 0x1012},
    {1, 6, 1030, 2, 2, 8, 0x2012},    {2, 6, 1100, 4, 4, 8, 0x2012},    {1, 2, 1120, 2, 2, 8, 0x1011},
    {1, 2, 960, 2, 2, 8, 0x1011},     {1, 1, 1140, 2, 2, 8, 0x1012},    {1, 1, 1100, 0, 0, 8, 0x1014},
    {1, 1, 1100, 0, 0, 8, 0x1014},    {1, 1, 1100, 0, 0, 8, 0x1014},    {1, 1, 1100, 0, 0, 8, 0x1014},
    {1, 1, 1100, 0, 0, 8, 0x1014},    {1, 1, 1100, 0, 0, 8, 0x1014},
};

namespace {

// Large page budget of group 7 by stage, in place of the descriptor's number: stage 17 gets 4
// pages, stage 0 gets 1.
constexpr uint8_t kGroup7Large[22] = {1, 3, 2, 1, 2, 1, 2, 2, 2, 1, 1, 2, 1, 1, 1, 2, 2, 4, 2, 4, 1, 2};
// Bytes behind a cached group's cell tables: 14340 for the sprite records plus 3336 for each of
// the two slot lists. gfx_group_load carves the block with the same numbers, so they must change
// together.
constexpr uint32_t kCachedExtra = 21012;
constexpr uint32_t kLanguageBlock = 1128448;

struct GfxSet {
    uint32_t load;    // bit n: group n
    uint32_t unload;
    uint32_t keys;  // bit n: key n
};

// Both ends are included, so bits(2, 4) is 0x1C. `last` may not exceed 31, the highest bit of the
// mask.
constexpr uint32_t bits(uint32_t first, uint32_t last) {
    uint32_t out = 0;
    for (uint32_t i = first; i <= last; ++i) out |= 1u << i;
    return out;
}
constexpr uint32_t bit(uint32_t n) {
    return 1u << n;
}
constexpr uint32_t kCommonKeys = bits(22, 23) | bits(25, 29);

const GfxSet kSets[9] = {
    {0, bits(2, 17), bits(1, 31)},
    {0, bits(2, 17), bits(2, 7) | bits(10, 19) | kCommonKeys},
    {bits(12, 14), bits(2, 10) | bit(12) | bits(15, 17), bits(2, 7) | bits(10, 12) | bits(18, 19) | kCommonKeys},
    {bits(2, 4) | bit(7) | bits(14, 15) | bit(17), bits(7, 8) | bits(10, 13), bit(12) | kCommonKeys},
    {bit(2) | bit(7) | bits(12, 13), bits(3, 8) | bit(10) | bits(16, 17),
     bits(3, 7) | bits(10, 11) | bits(18, 19) | kCommonKeys},
    {0, bits(2, 17), bits(3, 7) | bits(10, 11) | bits(18, 19) | kCommonKeys},
    {0, bits(1, 17), bits(2, 7) | bits(10, 12) | bit(14) | bits(18, 19) | kCommonKeys},
    {bits(13, 15), bits(2, 17), bits(10, 12) | bit(14) | bits(18, 19) | kCommonKeys},
    {bit(7), bit(1) | bits(5, 7) | bit(10) | bit(12) | bit(16), bits(6, 7) | bits(10, 12) | bit(14) | bits(18, 19) | kCommonKeys},
};

uint32_t le32(const uint8_t* p) {
    // Reading by bytes lets the offset be unaligned. The cast on the top byte keeps a value of 128
    // or more from being shifted into the sign bit of an int.
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

void clearCells(GfxGroup& g) {
    for (uint32_t i = 0; i < g.small_cells; ++i) g.small_table[i] = {0, 0, -1};
    for (uint32_t i = 0; i < g.large_cells; ++i) g.large_table[i] = {0, 0, -1};
}

void clearCached(GfxGroup& g) {
    // Both lists end up empty, free cells included, so a cached group has no slots to hand out
    // until gfx_group_build_lists has run.
    if (!g.cached) return;
    std::memset(g.records, 0, sizeof(SpriteRecord) * kSpriteRecords);
    g.record_count = 0;
    std::memset(g.free_list, 0, sizeof(SlotList));
    std::memset(g.active_list, 0, sizeof(SlotList));
}

void groupSetupPages(GfxGroup& g, const GfxGroupDescriptor& d) {
    const uint32_t kind = d.flags & 0xFF;
    uint8_t header[16] = {};
    header[8] = 16;
    header[9] = 16;
    // Kind bit 4 must agree with gfx_group_load, which reserves two bytes per pixel instead of one
    // for these groups.
    header[11] = (kind & 4) ? 130 : 129;
    header[12] = 0x15;
    header[13] = 0x55;
    g.textures.open = 0;
    ppg_texlist_create_blank(&g.textures, header, g.pages, int32_t(g.first_page), uint16_t(g.total_pages), 1);
    const uint32_t paletteKind = kind & 7;
    g.group.textures = &g.textures;
    // Flags 0x2012 give palette kind 2 and so list b; kind 4 has no palettes, and the rest use
    // list a.
    g.group.palettes = paletteKind == 2 ? pal_list_b() : paletteKind == 4 ? nullptr : pal_list_a();
    if (!(d.flags & 0x20)) clearCells(g);
}

BankRecord* bankOf(uint32_t bank) {
    // Bank 0 means "no bank": sprite_bank_of holds it for sprites that no bank covers, so callers
    // can pass its value on unchecked.
    return bank > 0 && bank < kBankRecords ? &gs().bank_record[bank] : nullptr;
}

// Points a bank record at its loaded block; false (stopped) when the block is too small for
// the bank's tables.
bool bankAttach(uint32_t bank, int16_t block) {
    BankRecord& record = gs().bank_record[bank];
    const BankDescriptor& d = bank_descriptor[bank];
    uint8_t* base = ramcnt_get_ptr(block);
    const uint32_t size = ramcnt_get_size(block);
    // The 64-bit product keeps a large sprite count from wrapping past the test. This check is
    // what lets bank_sprite_cells read the offset table without testing the index again.
    if (!base || size < uint64_t(d.sprite_count) * 4 || d.cell_offset > size) {
        game_stop("damaged sprite bank: tables outside the file");
        return false;
    }
    record.block = block;
    record.sprite_table = base;
    record.cell_data = base + d.cell_offset;
    record.loaded = 1;
    // The back link makes ramcnt_release unload the bank when its block is released by handle or
    // by key; without it the record would keep pointers into freed memory.
    gs().ramcnt_record[block].bank_link = uint8_t(bank);
    return true;
}

// Checks each entry of the map at compile time, so installCharacterRecord can use an entry as an
// index without a test of its own.
constexpr bool charRecordsFit() {
    for (uint8_t r : game_file::kCharacterRecord)
        if (r >= sizeof gs().char_data_records / sizeof gs().char_data_records[0]) return false;
    return true;
}
static_assert(charRecordsFit(), "a character's data record lies past the records");

// The record of `char_data_records` that the file group of a character's bank fills.
void installCharacterRecord(uint32_t bank, uint32_t group) {
    // The bank must already be attached, because the size and the base pointer come from its
    // record.
    const BankDescriptor& d = bank_descriptor[bank];
    const BankRecord& record = gs().bank_record[bank];
    const uint32_t size = ramcnt_get_size(record.block);
    if (group >= 20) return;
    const uint32_t target = game_file::kCharacterRecord[group];
    if (uint64_t(d.char_offset) + 25 * 4 > size) {
        game_stop("damaged character bank: data record outside the file");
        return;
    }
    const uint8_t* rec = record.sprite_table + d.char_offset;
    for (uint32_t i = 0; i < 25; ++i) {
        // The 25 offsets count from the data record itself, not from the start of the bank: with
        // char_offset 0x200, an entry of 0x40 points at bank byte 0x240.
        const uint64_t at = uint64_t(d.char_offset) + le32(rec + 4 * i);
        if (at >= size) {
            game_stop("damaged character bank: data offset outside the file");
            return;
        }
        gs().char_data_records[target][i] = record.sprite_table + at;
    }
    // The last pointer is also kept per file group, while the record itself is chosen through
    // kCharacterRecord.
    gs().char_data_ext[group] = gs().char_data_records[target][24];
}

}  // namespace

// Forgets all block handles without releasing them, so it belongs before the first gfx_group_load.
// All groups share one decode buffer.
void gfx_groups_init() {
    for (uint32_t n = 0; n < kGfxGroups; ++n) {
        gs().gfx_group_state[n] = {0, 0, 0x7FFF, 0x7FFF, 0, 0};
        gs().gfx_group[n] = GfxGroup{};
        gs().gfx_group[n].kind = -1;
        gs().gfx_group[n].decode_buffer = gs().gfx_decode_buffer;
        ppg_lists_register(&gs().gfx_group[n].textures, nullptr);
    }
    gs().gfx_active_list = SlotList{};
}

// Returns 0x7FFF only when this call loaded the group. The group's own number comes back for group
// 0, a number out of range, a group that is already loaded and a failure.
int32_t gfx_group_load(uint32_t n) {
    if (n == 0 || n >= kGfxGroups || gs().gfx_group_state[n].loaded) return int32_t(n);
    const GfxGroupDescriptor& d = gfx_group_descriptor[n];
    GfxGroup& g = gs().gfx_group[n];
    uint32_t large = d.large_pages;
    if (n == 7) {
        large = kGroup7Large[gs().bg_stage % 22];
        gs().gfx_group7_stage = gs().bg_stage;
    }
    // With 3 small and 6 large pages from page 40 on, the group has 768 small and 384 large cells,
    // and its large pages start at page 43.
    g.small_cells = d.small_pages * 256;
    g.large_cells = large * 64;
    g.total_pages = d.small_pages + large;
    g.first_page = d.first_page;
    g.first_large_page = d.first_page + d.small_pages;
    g.small_hold = d.small_hold;
    g.large_hold = d.large_hold;
    g.cached = (d.flags & 0x2000) ? 1 : 0;
    // Each cell entry takes 8 bytes. For 768 small and 384 large cells that is 9216 bytes, or
    // 30228 in a cached group.
    const uint32_t tableBytes = (g.small_cells + g.large_cells) * 8 + (g.cached ? kCachedExtra : 0);
    const int16_t tables = ramcnt_alloc(tableBytes, d.key, 0, 0);
    const uint32_t pageBytes = g.total_pages * 65536 * ((d.flags & 4) ? 2 : 1);
    // The pages are tried only once the tables have a block. If the second allocation fails, the
    // first is given back, so a failed load holds no memory.
    const int16_t pages = tables >= 1 ? ramcnt_alloc(pageBytes, d.key, 0, 0) : int16_t(-2);
    if (tables < 1 || pages < 1) {
        if (tables >= 1) ramcnt_release(tables);
        game_stop("game memory exhausted (graphics group)");
        return int32_t(n);
    }
    uint8_t* base = ramcnt_get_ptr(tables);
    g.small_table = reinterpret_cast<CellEntry*>(base);
    g.large_table = g.small_table + g.small_cells;
    if (g.cached) {
        uint8_t* extra = base + (g.small_cells + g.large_cells) * 8;
        g.records = reinterpret_cast<SpriteRecord*>(extra);
        g.free_list = reinterpret_cast<SlotList*>(extra + 14340);
        g.active_list = reinterpret_cast<SlotList*>(extra + 14340 + 3336);
        clearCached(g);
    }
    g.decode_buffer = gs().gfx_decode_buffer;
    g.pages = ramcnt_get_ptr(pages);
    g.last_word = 1;
    groupSetupPages(g, d);
    // Leaving here keeps the state record's `loaded` at 0, so the rest of the code treats the
    // group as absent.
    if (game_stopped()) return int32_t(n);
    // Must follow groupSetupPages, which clears the cell table: the lists are sorted by the keys
    // found there.
    if (g.cached) gfx_group_build_lists(n);
    g.number = uint8_t(n);
    g.kind = int16_t(d.flags & 0xFF);
    gs().gfx_group_state[n] = {1, 0, 0x7FFF, 0x7FFF, tables, pages};
    return 0x7FFF;
}

void gfx_group_unload(uint32_t n) {
    if (n >= kGfxGroups || !gs().gfx_group_state[n].loaded) return;
    GfxGroupState& state = gs().gfx_group_state[n];
    // The GfxGroup keeps its old table and page pointers after this, so users must test `loaded`
    // in the state record before touching them.
    if (state.table_block >= 1 && state.page_block >= 1) {
        ramcnt_release(state.table_block);
        ramcnt_release(state.page_block);
    }
    ppg_texture_release(&gs().gfx_group[n].textures, -1);
    state.loaded = 0;
    state.table_block = state.page_block = 0;
}

int32_t gfx_group_kind(uint32_t n) {
    // The state is tested first because the group's `kind` keeps its last value after an unload.
    return n < kGfxGroups && gs().gfx_group_state[n].loaded ? gs().gfx_group[n].kind : -1;
}

void gfx_group_build_lists(uint32_t n) {
    if (n >= kGfxGroups) return;
    GfxGroup& g = gs().gfx_group[n];
    // `loaded` is not tested here, since gfx_group_load calls this before setting it. Other
    // callers must make sure that the group is loaded.
    if (!g.cached || !g.free_list) return;
    SlotList& freeList = *g.free_list;
    SlotList& active = *g.active_list;
    freeList.small_count = freeList.large_count = 0;
    active.small_count = active.large_count = 0;
    // Counting down puts the lowest index last: with 256 free small cells, small[0] is 255 and
    // small[255] is 0. The test before the decrement lets the unsigned counter stop at 0.
    for (uint32_t i = g.small_cells; i-- > 0;) {
        if (g.small_table[i].key == -1) freeList.small[freeList.small_count++] = uint16_t(i);
        else active.small[active.small_count++] = uint16_t(i);
    }
    for (uint32_t i = g.large_cells; i-- > 0;) {
        if (g.large_table[i].key == -1) freeList.large[freeList.large_count++] = uint16_t(i);
        else active.large[active.large_count++] = uint16_t(i);
    }
    // Only records with hold time left are listed, which spares gfx_groups_age a walk over all of
    // them.
    g.record_count = 0;
    for (uint16_t r = 0; r < kSpriteRecords; ++r)
        if (g.records[r].hold) g.listed[g.record_count++] = r;
}

void gfx_groups_rebuild_lists() {
    for (uint32_t n = 1; n < kGfxGroups; ++n)
        if (gs().gfx_group_state[n].loaded && gs().gfx_group[n].cached) gfx_group_build_lists(n);
}

void gfx_group_release_cells(GfxGroup& g) {
    // Works on the cells that sprite_rec_collect_cells has just put into the shared list, so the
    // two calls must stay together and use the same group. Each call takes one off a cell's timer:
    // a cell at 2 survives the first release and becomes free (key -1) at the second.
    for (uint32_t i = 0; i < gs().gfx_active_list.small_count; ++i) {
        CellEntry& cell = g.small_table[gs().gfx_active_list.small[i]];
        if (cell.timer > 0 && --cell.timer == 0) cell.key = -1;
    }
    for (uint32_t i = 0; i < gs().gfx_active_list.large_count; ++i) {
        CellEntry& cell = g.large_table[gs().gfx_active_list.large[i]];
        if (cell.timer > 0 && --cell.timer == 0) cell.key = -1;
    }
}

// The record's cells, from its bitmaps, into the shared active list (a word at a time).
void sprite_rec_collect_cells(const GfxGroup& g, const SpriteRecord& record) {
    gs().gfx_active_list.small_count = gs().gfx_active_list.large_count = 0;
    auto collect = [&](uint32_t first, uint32_t bytes, uint32_t slotBase, uint16_t* out, uint16_t& count) {
        for (uint32_t w = 0; w < bytes; w += 4) {
            uint32_t word;
            std::memcpy(&word, record.bitmap + first + w, 4);
            // Each round takes the lowest set bit and clears it, so empty words cost one test and
            // __builtin_ctz never sees 0, for which it is undefined. In small page 1, bit 3 of the
            // word at byte 4 is cell 256 + 32 + 3 = 291.
            while (word) {
                const uint32_t bit = uint32_t(__builtin_ctz(word));
                out[count++] = uint16_t(slotBase + w * 8 + bit);
                word &= word - 1;
            }
        }
    };
    // The bitmap has room for 4 small pages of 32 bytes and, from byte 128, 10 large pages of 8
    // bytes. The limits keep a larger group from reading past it.
    const uint32_t smallPages = std::min(g.small_cells / 256, 4u);
    const uint32_t largePages = std::min(g.large_cells / 64, 10u);
    for (uint32_t page = 0; page < smallPages; ++page)
        collect(page * 32, 32, page * 256, gs().gfx_active_list.small,
                gs().gfx_active_list.small_count);
    for (uint32_t page = 0; page < largePages; ++page)
        collect(128 + page * 8, 8, page * 64, gs().gfx_active_list.large,
                gs().gfx_active_list.large_count);
}

void gfx_groups_age() {
    for (uint32_t n = 1; n < kGfxGroups; ++n) {
        if (!gs().gfx_group_state[n].loaded) continue;
        GfxGroup& g = gs().gfx_group[n];
        if (g.cached) {
            for (uint32_t i = 0; i < g.record_count; ++i) {
                SpriteRecord& record = g.records[g.listed[i]];
                // An expired record stays in `listed` until the lists are built again, so a hold
                // of 0 must be skipped or it would wrap. A hold of 1 drops to 0 here and gives up
                // the record's cells.
                if (record.hold == 0 || --record.hold != 0) continue;
                sprite_rec_collect_cells(g, record);
                gfx_group_release_cells(g);
                record.in_use = 0;
                std::memset(record.bitmap, 0, sizeof record.bitmap);
            }
            continue;
        }
        // A hold of 0 in the descriptor turns aging off for that cell size, and its entries keep
        // their keys until a purge or unload.
        if (g.small_hold)
            for (uint32_t i = 0; i < g.small_cells; ++i) {
                CellEntry& cell = g.small_table[i];
                if (cell.timer > 0 && --cell.timer == 0) cell.key = -1;
            }
        if (g.large_hold)
            for (uint32_t i = 0; i < g.large_cells; ++i) {
                CellEntry& cell = g.large_table[i];
                if (cell.timer > 0 && --cell.timer == 0) cell.key = -1;
            }
    }
}

// Empties the caches but keeps the groups loaded with their memory, so that cells are decoded
// afresh. The cells must be cleared before the lists are built, or old entries would be listed as
// active.
void gfx_groups_purge() {
    for (uint32_t n = 1; n < kGfxGroups; ++n) {
        if (!gs().gfx_group_state[n].loaded || (gfx_group_descriptor[n].flags & 0x20)) continue;
        GfxGroup& g = gs().gfx_group[n];
        clearCells(g);
        if (g.cached) {
            clearCached(g);
            gfx_group_build_lists(n);
        }
        gs().gfx_group_state[n].counter = 0;
        gs().gfx_group_state[n].word_a = gs().gfx_group_state[n].word_b = 0x7FFF;
    }
}

void gfx_groups_load_char(uint32_t set) {
    if (set >= 9) return;
    // A load that stops the game logic ends the loop, and the remaining groups of the set stay
    // unloaded.
    for (uint32_t n = 1; n < kGfxGroups && !game_stopped(); ++n)
        if (kSets[set].load & (1u << n)) gfx_group_load(n);
}

void gfx_groups_unload_char(uint32_t set) {
    if (set >= 9) return;
    for (uint32_t n = 1; n < kGfxGroups; ++n)
        if (kSets[set].unload & (1u << n)) gfx_group_unload(n);
}

void gfx_groups_release_char(uint32_t set) {
    if (set >= 9) return;
    // Groups go first: their blocks have no bank link, so a release by key would not tell the
    // group, which would still count as loaded with handles to freed blocks.
    gfx_groups_unload_char(set);
    for (uint32_t key = 0; key < 32; ++key)
        if (kSets[set].keys & (1u << key)) ramcnt_release_key(uint8_t(key));
}

bool char_bank_load(uint32_t ch, uint8_t key) {
    if (ch >= 20) return false;
    // Character 0 uses bank 1, as bank 0 stands for none. `loaded` is tested before the load
    // because data_bank_load also answers 0 for a bank that is already there. The data record is
    // installed in either case, since it may still point into another bank.
    const uint32_t bank = 1 + ch;
    if (!gs().bank_record[bank].loaded && !data_bank_load(bank, key)) {
        // No bank: the record keeps no pointers into memory that another load may have reused.
        std::fill(std::begin(gs().char_data_records[game_file::kCharacterRecord[ch]]),
                  std::end(gs().char_data_records[game_file::kCharacterRecord[ch]]), nullptr);
        gs().char_data_ext[ch] = nullptr;
        return false;
    }
    installCharacterRecord(bank, ch);
    return !game_stopped();
}

// ---- Banks -------------------------------------------------------------------------------------

int32_t data_bank_load(uint32_t bank, uint8_t key) {
    BankRecord* record = bankOf(bank);
    // 0 covers a bank that is already loaded as well as a failure; 1 means that this call attached
    // it.
    if (!record || record->loaded) return 0;
    int16_t block = 0;
    if (!file_load_block(bank_descriptor[bank].file, key, 0, &block)) return 0;
    return bankAttach(bank, block) ? 1 : 0;
}

int32_t data_bank_load_for(uint16_t sprite, uint8_t key) {
    return data_bank_load(gs().sprite_bank_of[sprite], key);
}

void data_bank_release(uint32_t bank) {
    BankRecord* record = bankOf(bank);
    if (!record || !record->loaded) return;
    // Cleared before the block is released, because ramcnt_release calls back here through the
    // bank link. The nested call then finds the bank unloaded and returns.
    record->loaded = 0;
    const int16_t block = record->block;
    record->block = 0;
    record->sprite_table = record->cell_data = nullptr;
    ramcnt_release(block);
}

void data_bank_release_for(uint16_t sprite) {
    data_bank_release(gs().sprite_bank_of[sprite]);
}

void data_bank_load_step(FileRequest* request) {
    const uint32_t entryBank = request->entry % kBankRecords;
    const BankDescriptor& d = bank_descriptor[entryBank];
    // Goes through the sprite map, so an entry whose first sprite belongs to another bank in the
    // map works on that bank's record. A first sprite of 0 means bank 1.
    const uint32_t bank = d.first_sprite ? gs().sprite_bank_of[d.first_sprite] : 1;
    switch (request->step) {
    case 0: {
        if (d.file == 65535 || bank == 0) {
            file_request_done(request);
            return;
        }
        BankRecord& record = gs().bank_record[bank];
        if (record.loaded) {
            uint8_t& key = gs().ramcnt_record[record.block].key;
            if (d.type == kBankCharacter || d.type == kBankShared) {
                // Key 3 marks a block owned by channel 0, key 4 one owned by the other side, and
                // key 5 one that both use. When channel 1 asks for a bank held under key 3, the
                // block moves to key 5 and so outlives the release of either side alone.
                if ((key == 3 && request->channel >= 1) || (key == 4 && request->channel == 0)) key = 5;
            } else {
                key = request->key;
            }
            file_request_done(request);
            return;
        }
        request->step = 1;
        [[fallthrough]];
    }
    case 1:
    case 2:
    case 3: file_request_load_steps(request, d.file); return;
    default:
        request->bank = &gs().bank_record[bank];
        // A failed attach has stopped the game logic, and the request is left unfinished.
        if (!bankAttach(bank, request->block)) return;
        if (d.type == kBankCharacter)
            installCharacterRecord(bank, gs().load_channel_group[request->channel % 3]);
        if (!game_stopped()) file_request_done(request);
        return;
    }
}

void data_banks_reset() {
    // Also drops the language bank's block handle, so lang_bank_alloc takes a new block
    // afterwards. The blocks themselves are not released here.
    std::memset(gs().bank_record, 0, sizeof gs().bank_record);
    gs().lang_loaded = 255;
    std::memset(gs().sprite_bank_of, 0, sizeof gs().sprite_bank_of);
    for (uint32_t b = 1; b < kBankCount; ++b) {
        const BankDescriptor& d = bank_descriptor[b];
        // A bank with first sprite 100 and 3 sprites claims 100 to 102. Where ranges overlap, the
        // higher bank number wins, and unclaimed sprites stay at bank 0.
        for (uint32_t i = 0; i < d.sprite_count && d.first_sprite + i < 65536; ++i)
            gs().sprite_bank_of[d.first_sprite + i] = uint8_t(b);
    }
}

void lang_bank_alloc() {
    // The block is taken once and reused by data_bank_lang_switch. The bank does not count as
    // loaded until that call has filled it.
    if (gs().bank_record[game_bank::kLanguage].block >= 1) return;
    const int16_t block = ramcnt_alloc(kLanguageBlock, 13, 0, 0);
    if (block < 1) {
        game_stop("game memory exhausted (language bank)");
        return;
    }
    gs().bank_record[game_bank::kLanguage].block = block;
}

void data_bank_lang_switch() {
    // 0 means that the language bank is in place; data_banks_reset sets 255 to ask for a load.
    if (gs().lang_loaded == 0) return;
    BankRecord& record = gs().bank_record[game_bank::kLanguage];
    if (record.block < 1 || !file_copy_to_block(game_file::kLanguageBank, record.block)) {
        game_stop("language bank does not fit its block");
        return;
    }
    if (!bankAttach(game_bank::kLanguage, record.block)) return;
    // Undoes the link that bankAttach has just set, so ramcnt_release on this block does not call
    // data_bank_release.
    gs().ramcnt_record[record.block].bank_link = 0;
    gs().lang_loaded = 0;
    // Cells decoded from the block's previous contents would otherwise still be found in the
    // caches.
    gfx_groups_purge();
}

void side_blocks_release(uint32_t channel) {
    const uint8_t other = channel == 0 ? 4 : 3;
    const uint8_t own = channel == 0 ? 3 : 4;
    // Shared blocks pass to the other side before this side's own are freed. Releasing channel 0
    // turns key 5 into 4 and then frees key 3.
    for (RamcntRecord& record : gs().ramcnt_record)
        if (record.in_use && record.key == 5) record.key = other;
    ramcnt_release_key(own);
}

void sides_blocks_release() {
    // With no human on either side, the first call hands the shared blocks to key 4 and the second
    // frees them along with that key.
    if (gs().side_human[0] == 0) side_blocks_release(0);
    if (gs().side_human[1] == 0) side_blocks_release(1);
}

const int16_t* bank_sprite_cells(uint16_t sprite, uint32_t* count, uint32_t* bankOut) {
    *count = 0;
    const uint32_t bank = gs().sprite_bank_of[sprite];
    if (bankOut) *bankOut = bank;
    const BankRecord* record = bankOf(bank);
    if (!record || !record->loaded) return nullptr;
    const uint32_t size = ramcnt_get_size(record->block);
    const uint32_t index = sprite - bank_descriptor[bank].first_sprite;
    const uint64_t at = uint64_t(le32(record->sprite_table + 4 * index));
    // The offset counts from the start of the bank and must be even, because the list is returned
    // as 16-bit words.
    if (at + 2 > size || (at & 1)) {
        game_stop("damaged sprite bank: sprite outside the file");
        return nullptr;
    }
    const uint32_t n = le16(record->sprite_table + at);
    // A count word is followed by 8 bytes per cell: at offset 256 with 3 cells, the list runs from
    // 258 up to 282, which may not exceed the block size.
    if (at + 2 + 8ull * n > size) {
        game_stop("damaged sprite bank: cell list outside the file");
        return nullptr;
    }
    *count = n;
    return reinterpret_cast<const int16_t*>(record->sprite_table + at + 2);
}

const uint8_t* bank_cell(uint32_t bank, uint32_t cell, uint32_t* available) {
    *available = 0;
    const BankRecord* record = bankOf(bank);
    if (!record || !record->loaded) return nullptr;
    const uint32_t size = ramcnt_get_size(record->block);
    const uint64_t tableAt = uint64_t(record->cell_data - record->sprite_table);
    if (tableAt + 4ull * (cell + 1) > size) {
        game_stop("damaged sprite bank: cell number outside the table");
        return nullptr;
    }
    // Cell offsets count from the cell table, not from the start of the bank: with the table at
    // 0x1000, cell 2 has its entry at 0x1008, and a value of 0x300 there leads to byte 0x1300.
    const uint64_t at = tableAt + le32(record->cell_data + 4 * cell);
    if (at >= size) {
        game_stop("damaged sprite bank: cell outside the file");
        return nullptr;
    }
    *available = uint32_t(size - at);
    return record->sprite_table + at;
}

int32_t sprite_height(uint16_t sprite) {
    uint32_t count = 0;
    const int16_t* cells = bank_sprite_cells(sprite, &count);
    int32_t sum = 0, best = 0;
    for (uint32_t i = 0; cells && i < count; ++i) {
        // The second word of an entry is a step from the previous cell, so the height is the
        // largest running sum: steps 40, 30 and -50 give 40, 70 and 20, and so 70. The result is 0
        // for a sprite without a loaded bank and never negative.
        sum += cells[4 * i + 1];
        if (sum > best) best = sum;
    }
    return best;
}
