/*
 * Keeps two sets of palette rows in display format and sends changed rows to the palette slots.
 * Set A collects writes in pal_dirty until a flush, while set B rows are sent by explicit
 * pal_upload_b calls after they are filled. Loaded files are range-checked, converted into set B
 * and released, except that type 3 keeps unconverted source rows for pal_restore_rows. Run
 * pal_init before the rest, since it sets the conversion channels and creates both palette lists.
 * Each side owns 16 rows from side * 16, with the mirrored rows 8 above the normal ones.
 */
#include "game/logic/runtime/palette.h"

#include <cstring>

#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kDisplayWord = 0x1555;  // display colours: red at 10, blue at 0

// Multi-byte fields are stored high byte first, so a count of 512 becomes 2, 0.
void header(uint8_t* h, uint16_t count) {
    std::memset(h, 0, 16);
    h[11] = 2;  // 256 colours a palette
    h[12] = kDisplayWord >> 8;
    h[13] = kDisplayWord & 0xFF;
    h[14] = uint8_t(count >> 8);
    h[15] = uint8_t(count);
}

// Colours of a palette file block, bounds-checked; null (the game stopped) when short.
const uint16_t* fileColours(int16_t block, uint32_t byteOffset, uint32_t colours) {
    // The offset is in bytes but the length in colours of two bytes each. The sum is made in 64
    // bits so that a large offset cannot wrap past the check.
    const uint8_t* base = ramcnt_get_ptr(block);
    if (!base || uint64_t(byteOffset) + colours * 2ull > ramcnt_get_size(block)) {
        game_stop("damaged palette file: too short");
        return nullptr;
    }
    return reinterpret_cast<const uint16_t*>(base + byteOffset);
}

void convertInto(uint16_t* out, const uint16_t* in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = pal_convert(in[i]);
}

uint16_t* sideRow(uint32_t side, uint32_t k) {
    return gs().pal_ram_b[(side * 16 + k) % kPalRowsB];
}

void uploadSide(uint32_t side, uint32_t k, uint32_t count) {
    pal_upload_b(side * 16 + k, count);
}

}  // namespace

// Moves each channel's bits from one position to another: 0x801F becomes 0xFC00, as red goes from
// bit 0 to bit 10 and the top bit stays. Red and blue trade places, so converting twice gives the
// first colour back.
uint16_t pal_convert(uint16_t colour) {
    uint16_t out = 0;
    for (const PaletteChannel& c : gs().palette_channels)
        out |= uint16_t(((colour >> c.from) & c.mask) << c.to);
    return out;
}

// Takes colours already in display format, with index counted in colours, not rows. A write at
// 1020 of 64 colours is cut to the 4 that remain. Nothing reaches a palette slot until
// pal_flush_a.
void pal_write_a(uint32_t index, uint32_t count, const uint16_t* colours) {
    uint16_t* flat = &gs().pal_ram_a[0][0];
    const uint32_t total = kPalRowsA * 64;
    if (index >= total) return;
    if (count > total - index) count = total - index;
    std::memcpy(flat + index, colours, count * 2);
    gs().pal_dirty |= 1u << (index / 64);
}

void pal_write_a_flush(uint32_t index, uint32_t count, const uint16_t* colours) {
    pal_write_a(index, count, colours);
    pal_flush_a();
}

void pal_flush_a() {
    for (uint32_t row = 0; row < kPalRowsA; ++row)
        if (gs().pal_dirty & (1u << row))
            ppg_palette_write(ppg_palette_handle(&gs().palette_list_a, int32_t(row)),
                              gs().pal_ram_a[row], 64, kDisplayWord);
    gs().pal_dirty = 0;
}

void pal_upload_b(uint32_t first, uint32_t count) {
    for (uint32_t row = first; row < first + count && row < kPalRowsB; ++row)
        ppg_palette_write(ppg_palette_handle(&gs().palette_list_b, int32_t(row)),
                          gs().pal_ram_b[row], 64, kDisplayWord);
}

// The flush also sends any other set A rows still marked dirty.
void pal_copy_row(uint32_t row_b, uint32_t row_a) {
    if (row_b >= kPalRowsB || row_a >= kPalRowsA) return;
    std::memcpy(gs().pal_ram_a[row_a], gs().pal_ram_b[row_b], sizeof gs().pal_ram_a[0]);
    gs().pal_dirty |= 1u << row_a;
    pal_flush_a();
}

void pal_init() {
    gs().palette_channels[0] = {0, 31, 10};
    gs().palette_channels[1] = {5, 31, 5};
    gs().palette_channels[2] = {10, 31, 0};
    gs().palette_channels[3] = {15, 1, 15};
    std::memset(gs().pal_ram_a, 0, sizeof gs().pal_ram_a);
    std::memset(gs().pal_ram_b, 0, sizeof gs().pal_ram_b);
    gs().pal_dirty = 0;
    gs().palette_list_a.open = gs().palette_list_b.open = 0;
    header(gs().palette_header_a, kPalRowsA);
    header(gs().palette_header_b, kPalRowsB);
    ppg_pallist_create(&gs().palette_list_a, gs().palette_header_a, nullptr, 0);
    ppg_pallist_create(&gs().palette_list_b, gs().palette_header_b, nullptr, 0);
}

void pal_defaults() {
    for (uint32_t i = 0; i < 64; ++i) {
        gs().pal_ram_b[7][i] = gs().pal_ram_b[15][i] = pal_convert(pal_default_table[0][i]);
        gs().pal_ram_b[23][i] = gs().pal_ram_b[31][i] = pal_convert(pal_default_table[1][i]);
    }
    // Colour indices 64 and 576 are the starts of set A rows 1 and 9. The colours come from set B
    // because those rows are converted by now.
    pal_write_a_flush(64, 64, gs().pal_ram_b[15]);
    pal_write_a_flush(576, 64, gs().pal_ram_b[31]);
    for (uint32_t row : {7u, 15u, 23u, 31u}) pal_upload_b(row, 1);
}

// Consumes the block: the placing cases release it once its colours are copied, so the caller must
// not use it after a successful load. Channel is a side, except that type 3 also takes 2 for both
// sides.
void pal_load_file(uint32_t channel, int16_t block, uint32_t type, uint32_t index) {
    const uint32_t side = channel & 1;
    const uint32_t c = gs().char_colour[side];
    const uint32_t size = ramcnt_get_size(block);
    switch (type) {
    case 1: {
        gs().pal_side_file[side] = ramcnt_get_ptr(block);
        const bool first = gs().side_char[side] == 0;
        const uint16_t* normal = fileColours(block, c * 128, 64);
        // For character 0 the mirrored rows come from a second group 3584 bytes further on, which
        // is also the distance from 2048 to 5632. Other characters share one group for both.
        const uint16_t* mirrored = fileColours(block, first ? c * 128 + 3584 : c * 128, 64);
        const uint16_t* rows = fileColours(block, 2048, 384);
        const uint16_t* rowsMirrored = fileColours(block, first ? 5632 : 2048, 384);
        const uint16_t* extra = fileColours(block, 2816, 256);
        // All five ranges are checked before the first row is written, so a short file leaves the
        // side's rows as they were.
        if (!normal || !mirrored || !rows || !rowsMirrored || !extra) return;
        convertInto(sideRow(side, 0), normal, 64);
        convertInto(sideRow(side, 8), mirrored, 64);
        for (uint32_t k = 0; k < 6; ++k) {
            convertInto(sideRow(side, 1 + k), rows + 64 * k, 64);
            convertInto(sideRow(side, 9 + k), rowsMirrored + 64 * k, 64);
        }
        convertInto(gs().pal_extra[side], extra, 256);
        ramcnt_release(block);
        // The pointer is cleared because the block it pointed into has been released.
        gs().pal_side_file[side] = nullptr;
        uploadSide(side, 0, 16);
        // The four extra rows are 502-505 or 506-509. The third of them, 504 or 508, is the one
        // the player save, set and swap functions handle.
        const uint32_t extraRow = side ? 506 : 502;
        for (uint32_t r = 0; r < 4; ++r)
            std::memcpy(gs().pal_ram_b[extraRow + r], gs().pal_extra[side] + 64 * r, 128);
        pal_upload_b(extraRow, 4);
        break;
    }
    case 2: {
        const uint32_t colours = size / 2;
        const uint16_t* in = fileColours(block, 0, colours);
        if (!in) return;
        // Room is what is left of set B from the starting row, so a long file is cut at row 511.
        // From row 510 at most 128 colours fit.
        const uint32_t room = (kPalRowsB - index % kPalRowsB) * 64;
        const uint32_t count = colours < room ? colours : room;
        convertInto(&gs().pal_ram_b[index % kPalRowsB][0], in, count);
        ramcnt_release(block);
        if (index == 32) {
            // The transparent row (shadows draw with it) reaches its slot with the file's rows.
            gs().pal_ram_b[511][0] = 0;
            for (uint32_t i = 1; i < 64; ++i) gs().pal_ram_b[511][i] = 0x8000;
            pal_upload_b(511, 1);
        }
        // Rounds up so that a partly filled last row is sent too: 65 colours upload 2 rows.
        pal_upload_b(index, (count + 63) / 64);
        break;
    }
    case 3: {
        // Channel 2 sets both sides' source rows from each side's colour choice.
        for (uint32_t s = 0; s < 2; ++s) {
            if (channel != 2 && s != side) continue;
            const uint32_t choice = gs().char_colour[s] * 128u;
            const uint16_t* normal = fileColours(block, choice, 64);
            const uint16_t* mirrored = channel != 2 && gs().side_char[s ^ 1] == 0
                                           ? fileColours(block, choice + 2048, 64)
                                           : normal;
            if (!normal || !mirrored) return;
            // These rows stay in file format; pal_restore_rows converts them when it puts them
            // back.
            std::memcpy(gs().pal_side_source[s][0], normal, 128);
            std::memcpy(gs().pal_side_source[s][1], mirrored, 128);
        }
        ramcnt_release(block);
        for (uint32_t s = 0; s < 2; ++s)
            if (channel == 2 || s == side) pal_save_player(s);
        break;
    }
    case 4:
    case 5:
    case 6: {
        const uint32_t rows = type == 4 ? 1 : type == 5 ? 3 : 2;
        // Each colour choice takes a run of consecutive rows: type 5 with choice 2 starts at byte
        // 768. The same run fills the normal and the mirrored rows.
        const uint16_t* in = fileColours(block, c * 128 * rows, 64 * rows);
        if (!in) return;
        for (uint32_t r = 0; r < rows; ++r) {
            convertInto(sideRow(side, index + r), in + 64 * r, 64);
            convertInto(sideRow(side, index + 8 + r), in + 64 * r, 64);
        }
        ramcnt_release(block);
        uploadSide(side, index, rows);
        uploadSide(side, index + 8, rows);
        break;
    }
    case 7:
        for (uint32_t s = 0; s < 2; ++s) {
            const uint16_t* in =
                fileColours(block, (gs().side_char[s] * 256u + gs().char_colour[s] * 16u) * 2, 16);
            if (!in) return;
            convertInto(gs().pal_ram_b[40 + s], in, 16);
        }
        ramcnt_release(block);
        pal_upload_b(40, 2);
        break;
    case 8:
    case 10: ramcnt_release(block); break;
    default: break;
    }
}

void pal_file_load_step(FileRequest* request) {
    const uint32_t row = request->entry;
    const PaletteTableRow& entry = palette_table[row % kPaletteTableRows];
    switch (request->step) {
    case 0:
        // File 65535 means the entry has no file, so the request finishes without loading.
        if (entry.file == 65535) {
            file_request_done(request);
            return;
        }
        request->step = 1;
        [[fallthrough]];
    case 1:
    case 2:
    case 3: file_request_load_steps(request, entry.file); return;
    default:
        if (entry.type != 10) pal_load_file(request->channel, request->block, entry.type,
                                            entry.index);
        else ramcnt_release(request->block);
        // If placing the file stopped the game, the request stays unfinished.
        if (!game_stopped()) file_request_done(request);
        return;
    }
}

// Loads and places an entry within the call, for side 0. Zero means no block was obtained; 1 means
// one was loaded, and a file found too short shows through game_stopped().
int32_t pal_load_entry(uint32_t row, uint8_t key) {
    if (row >= kPaletteTableRows) return 0;
    const PaletteTableRow& entry = palette_table[row];
    if (entry.file >= kFileCount) return 0;
    const int16_t block = file_load_to_block(entry.file, key, 0);
    if (block < 1) return 0;
    pal_load_file(0, block, entry.type, entry.index);
    return 1;
}

PaletteList* pal_list_a() {
    return &gs().palette_list_a;
}

PaletteList* pal_list_b() {
    return &gs().palette_list_b;
}

// Keeps rows 0-3 and the row at 504 or 508 in display format, so pal_set_player can copy them back
// unconverted.
void pal_save_player(uint32_t side) {
    side &= 1;
    for (uint32_t k = 0; k < 4; ++k)
        std::memcpy(gs().palette_side_save[side][k], sideRow(side, k), 128);
    std::memcpy(gs().palette_side_save[side][4], gs().pal_ram_b[side ? 508 : 504], 128);
}

void pal_set_player(uint32_t side) {
    side &= 1;
    for (uint32_t k = 0; k < 4; ++k) {
        std::memcpy(sideRow(side, k), gs().palette_side_save[side][k], 128);
        // The mirrored rows get the saved normal rows, so any difference between them is lost.
        std::memcpy(sideRow(side, k + 8), gs().palette_side_save[side][k], 128);
    }
    const uint32_t named = side ? 508 : 504;
    std::memcpy(gs().pal_ram_b[named], gs().palette_side_save[side][4], 128);
    uploadSide(side, 0, 4);
    uploadSide(side, 8, 4);
    pal_upload_b(named, 1);
}

// Undoes changes to rows 0 and 8 only, from the source rows the last type 3 file left.
void pal_restore_rows(uint32_t side) {
    side &= 1;
    convertInto(sideRow(side, 0), gs().pal_side_source[side][0], 64);
    convertInto(sideRow(side, 8), gs().pal_side_source[side][1], 64);
    uploadSide(side, 0, 1);
    uploadSide(side, 8, 1);
}

// Copies one way: the given side takes the other's rows 1-6, 9-14 and its 504 or 508 row, while
// the other side keeps its own. Rows 0, 7, 8 and 15 stay.
void pal_swap_sides(uint32_t side) {
    side &= 1;
    const uint32_t other = side ^ 1;
    for (uint32_t k = 1; k <= 6; ++k) {
        std::memcpy(sideRow(side, k), sideRow(other, k), 128);
        std::memcpy(sideRow(side, k + 8), sideRow(other, k + 8), 128);
    }
    std::memcpy(gs().pal_ram_b[side ? 508 : 504], gs().pal_ram_b[side ? 504 : 508], 128);
    uploadSide(side, 1, 6);
    uploadSide(side, 9, 6);
    pal_upload_b(side ? 508 : 504, 1);
}
