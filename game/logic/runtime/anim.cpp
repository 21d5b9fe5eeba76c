/*
 * Interprets animation scripts for fighters and effects. A script is a run of equal-sized entries;
 * a first word below 256 is a command, 256 or more a frame to show. The starting calls choose a
 * script, set `anim_pos` one entry before the target and hand over to anim_exec, which advances,
 * obeys commands and ends at a frame. A command that jumps starts a nested run and returns 0, so
 * the outer run ends without moving the new position. Script data is read in place after a lookup
 * of the block that holds it, and a damaged script stops the game.
 */
#include "game/logic/runtime/anim.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/services.h"
#include "game/logic/fighters/services.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim_file.h"
#include "game/logic/runtime/attack_finish.h"
#include "game/logic/state/fighter_records.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

// Vertical offsets picked by the low four bits of a frame's part word; index 0 is no offset, 1-4
// are negative and 5-15 positive.
const int16_t frame_dy_table[16] = {0, -16, -12, -8, -4, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44};
// Indexed by the script's second header byte; setLevel clamps that byte to the last index, 39.
const int16_t anim_level_table[40] = {4,  4,  8,  8,  8,   8,   8,   8,   16,  16,  16,  16, 16, 16,
                                      16, 16, 32, 32, 32,  32,  32,  32,  32,  32,  64,  64, 64, 64,
                                      64, 64, 64, 64, 128, 128, 128, 128, 128, 128, 128, 128};

namespace {

// ---- Data blocks -------------------------------------------------------------------------------

bool inside(const AnimRegion& r, const uint8_t* p, size_t size) {
    // Comparing the space left with `size` avoids forming p + size, which could run past the
    // block. A pointer equal to `end` passes only for size 0, which is how a bare position is
    // looked up.
    return p >= r.begin && p <= r.end && size_t(r.end - p) >= size;
}

// ---- Run bookkeeping ---------------------------------------------------------------------------

void damaged(const char* what) {
    game_stop(what);
}

// Copied bytewise because script data carries no alignment promise; the value comes out in the
// host's byte order.
int16_t rd16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Offsets in the data are written for a nonzero `facing`; with `facing` 0 they are mirrored, so 5
// becomes -5.
int16_t facingSigned(const ObjWork* obj, int32_t v) {
    return int16_t(obj->facing ? v : -v);
}

// Replaces the whole pixels of a 16.16 position and keeps the fraction: 18.5 set to 20 becomes
// 20.5. The unsigned casts keep a negative pixel from spreading its sign into the other half.
void setPixelX(ObjWork* o, int16_t v) {
    o->x = int32_t(uint32_t(uint16_t(v)) << 16 | (uint32_t(o->x) & 0xFFFF));
}

void setPixelY(ObjWork* o, int16_t v) {
    o->y = int32_t(uint32_t(uint16_t(v)) << 16 | (uint32_t(o->y) & 0xFFFF));
}

// The shift rounds toward minus infinity, so a position of -0.5 is pixel -1.
int16_t pixelX(const ObjWork* o) {
    return int16_t(o->x >> 16);
}

int16_t pixelY(const ObjWork* o) {
    return int16_t(o->y >> 16);
}

// Entry n of an offset table (32-bit offsets from the table, low two bits ignored).
const uint8_t* offsetEntry(const uint8_t* table, uint32_t n, uint32_t size) {
    // Two checked lookups: first the 4-byte slot, then the `size` bytes it points at. Null comes
    // back when either lies outside the table's block.
    const uint8_t* slot = anim_table_row(table, 4 * n, 4);
    if (!slot) return nullptr;
    return anim_table_row(table, rd32(slot) & ~3u, size);
}

bool isPlayer(const ObjWork* obj) {
    return obj->kind == kKindPlayer;
}

// A player's side is in its number, an effect's in its `side`; the mask keeps the result at 0 or
// 1, so it can index the per-side arrays.
int32_t sideOf(const ObjWork* obj) {
    return isPlayer(obj) ? obj->number & 1 : obj->side & 1;
}

const CmdInput& inputOf(const ObjWork* obj) {
    return gs().cmd_input[sideOf(obj)];
}

// An operand with bit 0x4000 set names a script variable instead of a literal: 0x4003 reads
// variable 3. A literal therefore can't use that bit.
int16_t varOr(const ObjWork* obj, int16_t a) {
    return (a & 0x4000) ? obj->anim_book.anim_var[a & 15] : a;
}

// ---- Script switching --------------------------------------------------------------------------

// Points the object at script (row, column) with its header; false (after the stop) when damaged.
bool selectScript(ObjWork* obj, int16_t row, int16_t column) {
    // The unsigned compare refuses negative rows along with too large ones.
    if (uint16_t(row) >= kAnimRows) {
        damaged("animation script: row outside the row tables");
        return false;
    }
    const uint8_t* rows = obj->tables[row];
    const uint8_t* slot = anim_table_row(rows, 4 * uint32_t(uint16_t(column)), 4);
    if (!slot) {
        damaged("animation script: row table or column outside its data");
        return false;
    }
    const uint32_t offset = rd32(slot) & ~3u;
    // The eight header bytes lie in front of the script, so an offset below 8 would put them
    // before the table. Size 0 asks only that the start lies in the table's block.
    const uint8_t* header = anim_table_row(rows, offset, 0);
    if (!header || offset < 8) {
        damaged("animation script: header outside its data");
        return false;
    }
    const uint8_t* script = header;
    const uint16_t words = uint16_t(rd16(script - 8));
    if (words < 2 || words > 6) {
        damaged("animation script: entry size outside 2-6 words");
        return false;
    }
    // Nothing in the object changes until the checks above have passed, so a refused script leaves
    // the former one selected.
    obj->anim_row = row;
    obj->anim_col = column;
    obj->tables[kTabScript] = script;
    // Kept so that entryAt can check bounds with a subtraction instead of a block lookup for each
    // entry.
    obj->anim_book.script_end = anim_region_end(script, 0);
    obj->anim_entry = int16_t(words);
    obj->anim_hdr_a = script[-6];
    obj->anim_hdr_b = script[-5];
    obj->anim_hdr2 = rd32(script - 4);
    return true;
}

// Objects whose kind has a zero low nibble keep their level. A header byte of 50, for example,
// reads index 39, which is 128.
void setLevel(ObjWork* obj) {
    if (obj->kind & 0xF) obj->anim_book.anim_level = anim_level_table[obj->anim_hdr_b < 40 ? obj->anim_hdr_b : 39];
}

// The entry at anim_pos, or null (after the stop) when it lies outside the script's data.
const uint8_t* entryAt(ObjWork* obj) {
    // `anim_pos` and `anim_entry` count 32-bit words, not entries or bytes: position 10 with
    // 4-word entries needs 40 + 16 = 56 bytes of script.
    const uint8_t* script = obj->tables[kTabScript];
    const int32_t bytes = 4 * obj->anim_entry;
    if (!script || obj->anim_pos < 0 || obj->anim_entry < 2 || obj->anim_entry > 6 ||
        obj->anim_book.script_end - script < int32_t(4 * obj->anim_pos) + bytes) {
        damaged("animation script: position outside the script data");
        return nullptr;
    }
    return script + 4 * obj->anim_pos;
}

// anim_pos := value when it fits the script's data (checked again when the entry is taken).
bool setPos(ObjWork* obj, int32_t pos) {
    // One entry before the start is allowed because the run loop advances before it reads. The
    // upper limit leaves room for the largest entry, 6 words, so the next advance still fits in 16
    // bits.
    if (pos < -int32_t(obj->anim_entry) || pos > 0x7FFF - 6) {
        damaged("animation script: branch outside the script");
        return false;
    }
    obj->anim_pos = int16_t(pos);
    return true;
}

// Turns the word position into a 1-based entry number: position 8 with 4-word entries is entry 3.
// The fallback divisor covers an object with no script selected yet.
int16_t entryNow(const ObjWork* obj) {
    return int16_t(obj->anim_pos / (obj->anim_entry ? obj->anim_entry : 1) + 1);
}

// Stores the entry after the current one, so coming back through `anim_back` doesn't repeat the
// command that left. There is one such place, and a later save overwrites it.
void save(ObjWork* obj) {
    obj->anim_book.anim_back = {obj->anim_row, obj->anim_col, int16_t(entryNow(obj) + 1)};
    obj->anim_changed = 1;
}

void jump(ObjWork* obj, const AnimPos& p, int16_t keep) {
    anim_set_frame(obj, p.row, p.col, p.frame, keep);
}

// Bit 0x800 turns the code into a list number and draws one code from that 32-byte list. The drawn
// code isn't looked up again: one with 0x800 set is above 1023 and stays silent.
void playCode(ObjWork* obj, uint16_t code) {
    if (code & 0x800) {
        const uint8_t* list = offsetEntry(obj->tables[kTabSoundLists], code & 0x7FF, 32);
        if (!list) return;
        code = uint16_t(rd16(list + 2 * random_64()));
    }
    if (code == 0 || code >= 1024) return;
    uint16_t played = code;
    // From 352 on, the alternate voice setting of the player, or of the player on an effect's
    // side, shifts the code that is played. The handler is still chosen by the unshifted code: 400
    // calls handler 400 with 1936.
    if (code >= 352) {
        const ObjWork* p = isPlayer(obj) ? obj : nullptr;
        if (!p && obj->owner_kind == 1 && (obj->side == 0 || obj->side == 1))
            p = &gs().player_work[obj->side];  // the player of the owner's side
        if (p && p->voice_alt) played = uint16_t(code + 1536);
    }
    if (gs().sound_obj_handlers[code]) gs().sound_obj_handlers[code](obj, played);
}

void velRowLoad(ObjWork* obj, int16_t row) {
    obj->move_row = row;
    const uint8_t* r = anim_table_row(obj->tables[kTabVelRows], 12 * uint32_t(uint16_t(row)), 12);
    if (!r) return;
    obj->vx = rd16(r) * 256;
    obj->ax = rd16(r + 2) * 256;
    obj->stop_x = rd16(r + 4);
    obj->vy = rd16(r + 6) * 256;
    obj->ay = rd16(r + 8) * 256;
    obj->stop_y = rd16(r + 10);
}

// A step is a pair of offsets in 1/256 pixel, of which only x follows the facing: 512 moves 2
// pixels, or -2 with `facing` 0.
void moveSteps(ObjWork* obj, uint16_t index) {
    const uint8_t* r = anim_table_row(obj->tables[kTabMoveSteps], 4 * uint32_t(index), 4);
    if (!r) return;
    obj->x = add32(obj->x, facingSigned(obj, rd16(r)) * 256);
    obj->y = add32(obj->y, rd16(r + 2) * 256);
}

// The pointers are refreshed even when no row is found; they are then worked out from the box
// indices already in the object.
void loadBoxSet(ObjWork* obj) {
    const uint8_t* row = anim_table_row(obj->box_table, 16 * uint32_t(obj->frame.frame_box), 16);
    if (row) std::memcpy(obj->box, row, sizeof obj->box);
    obj_update_data_ptrs(obj);
}

bool fallingLow(const ObjWork* obj) {
    return obj->vy < 0 && pixelY(obj) < 16;
}

// Adjusts the frame's cancel bits and box flags by the player's permission flags and the move's
// header byte `h`. It works on a copy of the bits and stores it at the end; the later steps see
// what the earlier ones changed.
void playerFrameRules(ObjWork* obj) {
    const uint32_t f = obj->pl_flags_b;
    const uint8_t h = obj->move_byte;
    uint8_t g = obj->frame.cancel_bits;
    // With flag 1 set, a move byte of 2-7 loses bit 8 and its box flags. Bytes 0 and 1 keep both
    // if the box flags hold 0x100 or 0x10, but then bits 0x660 are cleared.
    if ((f & 1) && (g & 8) && h < 8) {
        if (h & 6) {
            g &= uint8_t(~8);
            obj->box_flags = 0;
        } else if (obj->box_flags & 0x110) {
            obj->box_flags &= 0xF99F;
        } else {
            g &= uint8_t(~8);
            obj->box_flags = 0;
        }
    }
    // Flag 8 takes bit 0x40 away from moves with 0x60 in their byte. Without that flag, the same
    // bit raises `anim_flag`, which opcode 47 tests.
    if (f & 8) {
        if (h & 0x60) g &= uint8_t(~0x40);
    } else if ((h & 0x60) && (g & 0x40)) {
        obj->anim_book.anim_flag = 1;
    }
    if (!(f & 2) && !(h & 0x60) && h >= 8 && (g & 0x40)) g |= 0x60;
    // Here the routine numbers choose a class from kT, whose unnamed entries are 0 and add
    // nothing. Class 9 counts as class 1 only while R_No[3] is 1; class 2 is held back while
    // falling below pixel 16. The box flags of the frame are replaced, not merged, with separate
    // tables for characters 4 and 7. In this block the flags in `f` forbid an addition when set.
    // Example: R_No[2] = 3 is class 2, and move byte 1 gives 1632, or 544 for character 7.
    if (h < 8 && obj->R_No[1] == 4 && uint16_t(obj->R_No[2]) < 16) {
        static const uint8_t kT[16] = {1, 9, 1, 2, 1};
        static const uint16_t kA[8] = {1888, 1632, 1600, 1088, 1024, 0, 0, 0};
        static const uint16_t kA4[8] = {1904, 1904, 1856, 1136, 1536, 96, 0, 0};
        static const uint16_t kB[8] = {1632, 1632, 1088, 1088, 0, 0, 0, 0};
        static const uint16_t kB7[8] = {800, 544, 1600, 1088, 1296, 272, 0, 0};
        const uint8_t t = kT[obj->R_No[2]];
        if (t == 1 || (t == 9 && obj->R_No[3] == 1)) {
            if (!(f & 0x1000000)) g |= 1;
            if (!(f & 0x2000000)) g |= 2;
            if (!(f & 0x100000)) {
                g |= 8;
                obj->box_flags = (obj->char_id == 4 ? kA4 : kA)[h & 7];
            }
        } else if (t == 2 && !(f & 0x200000) && !fallingLow(obj)) {
            g |= 8;
            obj->box_flags = (obj->char_id == 7 ? kB7 : kB)[h & 7];
        }
    }
    obj->frame.cancel_bits = g;
}

// Copies the raw entry into the frame area (applyBoxAndPair then splits its packed words).
void loadFrame(ObjWork* obj, const uint8_t* entry) {
    // Only the entry's own words are written, so after a longer entry the words behind a shorter
    // one keep old values. Callers that switch scripts clear that tail themselves.
    std::memcpy(&obj->frame, entry, 4 * size_t(obj->anim_entry));
}

// `spawn` lets the frame start its sound and callback; it is off when a frame is merely swapped
// for another. `everyClass` gives pair rows and boxes also to objects that otherwise skip them.
// The raw entry must already be in `frame`, since the packed words are split in place, and a
// second pass over the same copy would shift them again.
void applyBoxAndPair(ObjWork* obj, const uint8_t* entry, bool spawn, bool everyClass) {
    AnimFrame& fr = obj->frame;
    const int32_t words = obj->anim_entry;
    if (words == 6) {
        if (fr.frame_move_ofs) moveSteps(obj, fr.frame_move_ofs);
        if (fr.frame_hdr_set & 0x80) obj->anim_hdr_a = fr.frame_hdr_set & 0x7F;
    }
    if (words == 4 || words == 6) {
        // One word packs 13 bits of box flags, a 9-bit box row and a signed 10-bit attack number:
        // 0xFFC02005 is flags 5, row 1, attack -1. The signed shift keeps the minus sign, which
        // attack_load reads as a new blow.
        const uint32_t box = rd32(entry + 8);
        obj->box_flags = uint16_t(box & 0x1FFF);
        fr.frame_box = uint16_t((box >> 13) & 0x1FF);
        fr.frame_attack = int16_t(int32_t(box) >> 22);
        obj->attack.attack_no = fr.frame_attack;
        if (fr.frame_attack) attack_load(obj);
        if (spawn && fr.frame_cb) anim_callback_call(fr.frame_cb, obj, fr.frame_cb_arg);
    }
    // The low four bits choose the vertical offset and the rest is the pair row: 0x0125 gives
    // offset 4 (index 5) and row 18.
    const uint16_t pair = fr.frame_part;
    obj->frame_dy = frame_dy_table[pair & 15];
    fr.frame_part = uint16_t(pair >> 4);
    // Two flip fields of two bits each sit below the sound code: 0x0646 gives flip 2, second flip
    // 1 and code 100.
    const uint16_t sound = fr.frame_sound;
    obj->frame_flip = uint8_t(sound & 3);
    obj->frame_flip2 = uint8_t((sound >> 2) & 3);
    fr.frame_sound = uint16_t(sound >> 4);
    if (spawn && fr.frame_sound) playCode(obj, fr.frame_sound);
    if (isPlayer(obj) || everyClass) {
        if (isPlayer(obj)) {
            // The row counts from the object's own base less 20, so a value of 20 picks row
            // `hitfx_index` itself; 0 means no row.
            const uint16_t hitfx = fr.frame_move_data;
            obj->tables[kTabMoveDataRow] =
                hitfx ? anim_table_row(obj->tables[kTabMoveData], 8 * uint32_t(uint16_t(obj->hitfx_index + hitfx - 20)),
                                       8)
                      : nullptr;
        }
        // The pair row's two halves (two int16 each), read in place.
        const uint8_t* p = anim_table_row(obj->tables[kTabPairs], 8 * uint32_t(fr.frame_part), 8);
        obj->tables[kTabPairA] = p;
        obj->tables[kTabPairB] = p ? p + 4 : nullptr;
    }
    if (obj->kind < 16 || everyClass) loadBoxSet(obj);
    // Bit 0x80 makes the event byte a loop mark: 0x83 marks entry 3. The event is then cleared so
    // it isn't taken as one; 255 is exempt and stays.
    if (fr.anim_event != 255 && (fr.anim_event & 0x80)) {
        obj->loop_mark = fr.anim_event & 0x7F;
        fr.anim_event = 0;
    }
    // Last, because it rewrites the cancel bits and box flags loaded above.
    if (isPlayer(obj)) playerFrameRules(obj);
}

// ---- Branch targets ----------------------------------------------------------------------------

int32_t subCommand(ObjWork* obj, uint32_t n);

// The top three bits choose the form: 0x20nn a sub-command, 0x40nn forward by nn entries, 0x80nn
// back by nn, anything else a 1-based entry number. Positions are set one entry short because the
// run loop adds one afterwards. From position 20 with 4-word entries, 0x4003 sets 28 and lands on
// 32, and 0x8002 sets 8 and lands on 12. The result is 1 to go on running here, 0 when the run is
// over.
int32_t branch(ObjWork* obj, int16_t target) {
    const uint16_t t = uint16_t(target);
    const int32_t fw = obj->anim_entry;
    switch (t >> 13) {
    case 1: return subCommand(obj, t & 0xFF);
    case 2: return setPos(obj, obj->anim_pos + ((t & 0xFF) - 1) * fw) ? 1 : 0;
    case 4: return setPos(obj, obj->anim_pos - ((t & 0xFF) + 1) * fw) ? 1 : 0;
    default: return setPos(obj, (int32_t(target) - 2) * fw) ? 1 : 0;
    }
}

// A false condition returns 1, which simply moves on to the next entry.
int32_t branchIf(ObjWork* obj, bool cond, int16_t target) {
    return cond ? branch(obj, target) : 1;
}

// Worked out in 32 bits and then cut to 16, so 30000 + 10000 is stored as -25536. The
// multiplication is unsigned because two operands' signed product is meant to wrap, not overflow.
int32_t varOp(int16_t& v, int16_t op, int32_t operand) {
    int32_t r = v;
    switch (op) {
    case 1: r &= operand; break;
    case 2: r |= operand; break;
    case 3: r += operand; break;
    case 4: r -= operand; break;
    case 5: r = int32_t(uint32_t(r) * uint32_t(operand)); break;
    case 6:
        if (operand != 0) r /= operand;  // division by zero leaves the value
        break;
    default: r = operand; break;
    }
    v = int16_t(r);
    return 1;
}

// Unsigned arithmetic makes overflow wrap. Division skips a zero divisor and INT32_MIN / -1, whose
// result doesn't fit, and leaves the value as it was.
void motionOp(int32_t& value, int16_t op, int32_t v) {
    switch (op) {
    case 1: value &= v; break;
    case 2: value |= v; break;
    case 3: value = int32_t(uint32_t(value) + uint32_t(v)); break;
    case 4: value = int32_t(uint32_t(value) - uint32_t(v)); break;
    case 5: value = int32_t(uint32_t(value) * uint32_t(v)); break;
    case 6:
        if (v != 0 && !(value == INT32_MIN && v == -1)) value /= v;
        break;
    default: value = v; break;
    }
}

// 0 is the object itself, 1 its target, 2 both, the object first; a missing target is passed over
// and other numbers do nothing.
template <typename F>
void forWho(ObjWork* obj, int16_t who, F f) {
    if (who == 0 || who == 2) f(obj);
    if ((who == 1 || who == 2) && obj->target) f(obj->target);
}

// A home frame of 0 means none was recorded; the first entry of the current script then becomes
// the home.
int32_t goHome(ObjWork* obj) {
    AnimPos& home = obj->anim_book.anim_home;
    if (home.frame == 0) home = {obj->anim_row, obj->anim_col, 1};
    jump(obj, home, 0);
    return 0;
}

int32_t jumpSlot(ObjWork* obj, uint32_t n) {
    save(obj);
    jump(obj, obj->anim_book.anim_slot[n].pos, 0);
    return 0;
}

// The count is lowered before the jump because the jump runs at once and may reach this same loop
// end. A count of 3 gives three passes: 2 and 1 jump back, 0 goes on. A count of 0 doesn't jump.
// The jump keeps the header bytes, so a loop doesn't reset what opcode 7 changed.
int32_t loopEnd(ObjWork* obj, AnimLoop& loop) {
    if (loop.count == 0) return 1;
    if (--loop.count == 0) return 1;
    jump(obj, loop.start, 1);
    return 0;
}

// Restores the raw word position saved by anim_sub_start and starts no run. The cleared
// `anim_sub_on` is how that function tells this ending from a command that jumped.
int32_t endSub(ObjWork* obj) {
    AnimBook& b = obj->anim_book;
    if (selectScript(obj, b.anim_sub.row, b.anim_sub.col)) obj->anim_pos = b.anim_sub.frame;
    b.anim_sub_on = 0;
    return 0;
}

// Reached through branch targets of the form 0x20nn and through opcodes 126-141, which map to
// 0-15. A result of 0 means the jump has already run its script, so the caller must not advance.
int32_t subCommand(ObjWork* obj, uint32_t n) {
    switch (n) {
    case 0: return 1;
    case 1: jump(obj, obj->anim_book.anim_ret, 0); return 0;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: return jumpSlot(obj, n - 2);
    case 10: jump(obj, obj->anim_book.anim_back, 0); return 0;
    case 11: return loopEnd(obj, obj->anim_book.loop_a);
    case 12: return loopEnd(obj, obj->anim_book.loop_b);
    case 13:
        // Two entries short of the mark's number, since marks count from 1 and the run loop adds
        // an entry. A mark of 0, none set in this script, falls below setPos's limit and stops the
        // game.
        if (!setPos(obj, (obj->loop_mark - 2) * obj->anim_entry)) return 0;
        obj->frame.frame_jump = 0;
        obj->frame.anim_wait_b = 1;
        obj->anim_changed = 1;
        return 1;
    case 14: return endSub(obj);
    case 15: jump(obj, obj->anim_book.anim_mark, 0); return 0;
    default: return 1;  // beyond the sub-command table: nothing
    }
}

// An effect measures from its owner. Without a target the distance is 0x7FFF, so opcode 44 takes
// its far branch for limits below that.
int32_t targetDistance(const ObjWork* obj) {
    const ObjWork* p = (!isPlayer(obj) && obj->owner) ? obj->owner : obj;
    if (!p->target) return 0x7FFF;
    const int32_t d = pixelX(p->target) - pixelX(p);
    return d < 0 ? -d : d;
}

// One object placed on the other's whole 16.16 position plus offsets in move units (1/256
// pixel), x toward the facing of the object that runs the script.
void placeRelative(ObjWork* obj, int16_t who, int16_t dx, int16_t dy, bool doX, bool doY) {
    ObjWork* t = obj->target;
    if (!t) return;
    const int32_t ox = facingSigned(obj, dx) * 256, oy = dy * 256;
    // With `who` 2 the steps build on each other: the object goes to the target plus the offset,
    // then the target goes to that new place plus the offset again.
    if (who == 0 || who == 2) {
        if (doX) obj->x = int32_t(uint32_t(t->x) + uint32_t(ox));
        if (doY) obj->y = int32_t(uint32_t(t->y) + uint32_t(oy));
    }
    if (who == 1 || who == 2) {
        if (doX) t->x = int32_t(uint32_t(obj->x) + uint32_t(ox));
        if (doY) t->y = int32_t(uint32_t(obj->y) + uint32_t(oy));
    }
}

// Opcode 71: while the side's super art `art` has its full-gauge flag at 255 (the art was
// started), branch to `target`; an effect branches its owner's script. A player of character 18
// never branches.
int32_t artBranch(ObjWork* obj, int16_t art, int16_t target) {
    PlayerWork* p = player_of(obj);
    ObjWork* moved = obj;
    if (p) {
        if (p->char_id == 18) return 1;
    } else {
        p = player_of(obj->owner);
        if (!p) return 1;
        moved = p;
    }
    const SaGauge& g = gs().sa_gauge_work[p->number & 1];
    if (g.art_no != art || g.full_flag != 0xFF) return 1;
    const int32_t result = branch(moved, target);
    // If the owner's script was moved, the effect's own run still goes on, hence 1.
    return moved == obj ? result : 1;
}

// Mode 1 is greater, 2 is less, and other modes test equality.
bool compare(int32_t v, int16_t mode, int32_t ref) {
    return mode == 1 ? v > ref : mode == 2 ? v < ref : v == ref;
}

// Carries out one command entry: an opcode and three signed 16-bit operands, which fit in even the
// smallest entry of two words. 1 tells the caller to advance one entry from `anim_pos`; 0 tells it
// to stop, because a nested run has taken over, a sub-script ended or the data failed. A command
// that moves within the script therefore aims one entry short.
int32_t command(ObjWork* obj, const uint8_t* e) {
    const uint16_t op = uint16_t(rd16(e));
    const int16_t a1 = rd16(e + 2), a2 = rd16(e + 4), a3 = rd16(e + 6);
    AnimBook& b = obj->anim_book;
    int16_t* var = b.anim_var;
    const CmdInput& in = inputOf(obj);
    switch (op) {
    case 0:
    case 98:
    case 99: return 1;
    case 1: return goHome(obj);
    case 2: return setPos(obj, (a3 - 2) * obj->anim_entry) ? 1 : 0;
    case 3:
        save(obj);
        anim_set_frame(obj, a1, a2, a3, 0);
        return 0;
    case 4:
        save(obj);
        anim_set_frame(obj, a1, a2, a3, 1);
        return 0;
    case 5:
        // Kept apart from `anim_back`, so other jumps in the called script don't lose the return
        // point. There is one level: a second opcode 5 before opcode 6 replaces it.
        b.anim_ret = {obj->anim_row, obj->anim_col, int16_t(entryNow(obj) + 1)};
        anim_set_frame(obj, a1, a2, a3, 0);
        return 0;
    case 6: jump(obj, b.anim_ret, 0); return 0;
    case 7: obj->anim_hdr_a = uint8_t(a1); return 1;
    case 8: obj->R_No[a1 & 3] = a2; return 1;
    case 9: obj->R_No[a1 & 3] = int16_t(obj->R_No[a1 & 3] + a2); return 1;
    case 10: {
        // A mask of 0 asks for a lever at rest, bit 0x8000 for an exact match of the low four
        // bits, and otherwise one shared direction is enough: 0x8005 needs 5, while 5 accepts 1 or
        // 4.
        const int16_t m = varOr(obj, a1);
        const uint16_t lever = in.held & 15;
        bool cond;
        if ((m & 0x7FFF) == 0)
            cond = lever == 0;
        else if (m & 0x8000)
            cond = lever == (m & 15);
        else
            cond = (lever & m) != 0;
        return branch(obj, cond ? a2 : a3);
    }
    case 11: {
        if (isPlayer(obj) && obj->pending_ptr && *obj->pending_ptr) return branch(obj, a1);
        const uint8_t s = in.lever_sense;
        return branch(obj, s == 0 ? a1 : s == 1 ? a2 : a3);
    }
    case 12:
    case 14: {
        AnimLoop& loop = op == 12 ? b.loop_a : b.loop_b;
        loop.count = varOr(obj, a1);
        // The loop starts after this command, so jumping back doesn't set the count again.
        loop.start = {obj->anim_row, obj->anim_col, int16_t(entryNow(obj) + 1)};
        return 1;
    }
    case 13: return loopEnd(obj, b.loop_a);
    case 15: return loopEnd(obj, b.loop_b);
    case 16:
    case 18:
    case 20:
    case 22:
    case 24:
    case 26:
    case 28:
    // Even opcodes store a slot and the odd one after each jumps to it: 20 fills slot 2 and 21
    // goes there.
    case 30: b.anim_slot[(op - 16) / 2].pos = {a1, a2, a3}; return 1;
    case 32: b.anim_slot[8].pos = {a1, a2, a3}; return 1;
    case 33: b.anim_slot[9].pos = {a1, a2, a3}; return 1;
    case 35: b.anim_slot[10].pos = {a1, a2, a3}; return 1;
    case 36: b.anim_slot[11].pos = {a1, a2, a3}; return 1;
    case 17:
    case 19:
    case 21:
    case 23:
    case 25:
    case 27:
    case 29:
    case 31: return jumpSlot(obj, (op - 17) / 2);
    case 34:
        // The operand replaces bytes 14 and 15 of the attack data, and the player's hit-stop is
        // then read from the new byte 14, so this copy must come first.
        std::memcpy(&obj->attack.attack_data[14], &a1, 2);
        b.script_w[0] = a2;
        b.script_w[1] = a3;
        if (PlayerWork* p = player_of(obj)) {  // a thrower's words for the thrown player
            p->atk_hitstop = obj->attack.attack_data[14];
            p->throw_next[0] = a1;
            p->throw_next[1] = a2;
            p->throw_next[2] = a3;
        }
        return 1;
    case 37:
        forWho(obj, a1, [&](ObjWork* o) {
            setPixelX(o, a2);
            setPixelY(o, a3);
        });
        return 1;
    case 38: forWho(obj, a1, [&](ObjWork* o) { setPixelX(o, a2); }); return 1;
    case 39:
        forWho(obj, a1, [&](ObjWork* o) { setPixelY(o, a3); });
        // On stage 20, a player moved by its own script while `floor_flag` is set is lifted back
        // to the stage floor if it ended below it.
        if (a1 == 0 && isPlayer(obj) && gs().bg_stage == 20 && obj->floor_flag &&
            pixelY(obj) < gs().stage_floor_y)
            setPixelY(obj, gs().stage_floor_y);
        return 1;
    case 40:
        forWho(obj, a1, [&](ObjWork* o) {
            o->x = add32(o->x, facingSigned(o, a2) * 256);
            o->y = add32(o->y, a3 * 256);
        });
        return 1;
    case 41: forWho(obj, a1, [&](ObjWork* o) { o->x = add32(o->x, facingSigned(o, a2) * 256); }); return 1;
    case 42: forWho(obj, a1, [&](ObjWork* o) { o->y = add32(o->y, a3 * 256); }); return 1;
    case 43: anim_callback_call(uint16_t(a1), obj, uint8_t(a2)); return 1;
    case 44: return branch(obj, targetDistance(obj) <= a1 ? a2 : a3);
    case 45:
        if (a1) {
            velRowLoad(obj, a1);
        } else {
            obj->vx = obj->vy = obj->ax = obj->ay = 0;
            obj->stop_x = obj->stop_y = 0;
        }
        return 1;
    case 46: return branch(obj, random_128() < a1 ? a2 : a3);
    case 47:
        if (!b.anim_flag) return 1;
        // The masks are tested in this order, so the first group that matches wins when several
        // bits are set.
        if (b.anim_mask & 0x0303) return branch(obj, a1);
        if (b.anim_mask & 0x3030) return branch(obj, a2);
        if (b.anim_mask & 0xC0C0) return branch(obj, a3);
        return 1;
    case 48: b.anim_mask = 0; return 1;
    // Opcodes 49 and 50 move like the relative branch targets but take a full 16-bit distance
    // instead of eight bits.
    case 49: return setPos(obj, obj->anim_pos + (a3 - 1) * obj->anim_entry) ? 1 : 0;
    case 50: return setPos(obj, obj->anim_pos - (a3 + 1) * obj->anim_entry) ? 1 : 0;
    case 51:
        gs().bg_quake_x = uint16_t(a1);
        return 1;
    case 52:
        gs().bg_quake_y = uint16_t(a1);
        return 1;
    case 53: {
        if (obj->char_id == 16 && isPlayer(obj) && (obj->pl_flags_a & 2) && a1 == 1088 &&
            gs().play_lock)
            return branch(obj, a3);
        return branch(obj, (in.held & 0x770) == varOr(obj, a1) ? a2 : a3);
    }
    case 54:
    case 55:
    case 85:
    case 86: {
        // The four opcodes test command flags 1, 3, 0 and 2 in that order, and jump with the
        // header bytes kept.
        const int32_t flag = op == 54 ? 1 : op == 55 ? 3 : op == 85 ? 0 : 2;
        if (!in.cmd_flag[flag]) return 1;
        save(obj);
        anim_set_frame(obj, a1, a2, a3, 1);
        return 0;
    }
    case 56:
        // Selects the same script again, which reloads its header fields and end while the
        // position stays.
        if (selectScript(obj, obj->anim_row, obj->anim_col)) return 1;
        return 0;
    case 57:
        obj->R_No[1] = a1;
        obj->R_No[2] = a2;
        obj->R_No[3] = a3;
        return 1;
    case 58:
        obj->work[0] = a1;
        obj->work[1] = a2;
        obj->work[2] = a3;
        // A player's copy is kept in step with `work`; opcodes 59 and 60 do the same after adding.
        if (PlayerWork* p = player_of(obj)) std::memcpy(p->R_No_save, obj->work, sizeof p->R_No_save);
        return 1;
    case 59:
    case 60:
        obj->work[0] = int16_t(obj->work[0] + a1);
        obj->work[1] = int16_t(obj->work[1] + a2);
        obj->work[2] = int16_t(obj->work[2] + a3);
        if (PlayerWork* p = player_of(obj)) std::memcpy(p->R_No_save, obj->work, sizeof p->R_No_save);
        return 1;
    case 61: {
        b.bind_flag = 0;
        obj->hitstop = a1;
        b.hold_state = 0;
        effect_links_set_hitstop(obj, a2, a3);
        if (ObjWork* t = obj->target) {
            t->hitstop = a2;
            // The target's bind lasts four less than its hit-stop, with 1 in place of a negative
            // result: 12 gives 8, 3 gives 1.
            t->anim_book.bind_timer = int16_t(a2 - 4 < 0 ? 1 : a2 - 4);
            effect_links_set_hitstop(t, a2, 0);
            t->anim_book.hold_state = 2;
            t->anim_book.bind_frame = uint16_t(gs().frame_counter);
        }
        return 1;
    }
    case 62: b.anim_flag = uint8_t(a1); return 1;
    case 63:
    case 64:
        if (ObjWork* t = obj->target) {
            t->R_No[1] = 3;
            t->R_No[2] = op == 63 ? 1 : 2;
            t->R_No[3] = 1;
        }
        if (PlayerWork* p = player_of(obj); p && gs().stop_frames_wait)
            p->throw_next[2] = op == 63 ? 1 : 2;
        return 1;
    case 65: return branch(obj, (in.held & 0x77F) == varOr(obj, a1) ? a2 : a3);
    case 66: moveSteps(obj, uint16_t(a1)); return 1;
    case 67:
    case 68: {
        int32_t& v = op == 67 ? obj->vx : obj->vy;
        int32_t& a = op == 67 ? obj->ax : obj->ay;
        // Here the operand is whole pixels, moved to the upper half of the 16.16 value; opcodes
        // 103 and 104 take 1/256 pixel instead.
        const int32_t value = int32_t(uint32_t(uint16_t(op == 67 ? a2 : a3)) << 16);
        if (a1 == 0 || a1 == 2) v = value;
        if (a1 == 1 || a1 == 2) a = value;
        return 1;
    }
    case 69: jump(obj, b.anim_back, 0); return 0;
    case 70: obj->move_row = a1; return 1;
    case 71: return artBranch(obj, a1, a2);
    case 72: obj->attr_over1 = a1 ? uint16_t((obj->attr_over1 + a2) & 0x2FFF) : uint16_t(a2); return 1;
    case 73: return varOp(var[a1 & 15], a2, a3);
    case 74: return varOp(var[a1 & 15], a2, var[a3 & 15]);
    // Adding and then masking makes a wrapping counter in one command: with a mask of 7, 7 + 1
    // becomes 0.
    case 75: var[a1 & 15] = int16_t((var[a1 & 15] + a2) & a3); return 1;
    case 76: return branchIf(obj, var[a1 & 15] == a2, a3);
    case 77: return branchIf(obj, var[a1 & 15] != a2, a3);
    case 78: return branchIf(obj, var[a1 & 15] > a2, a3);
    case 79: return branchIf(obj, var[a1 & 15] < a2, a3);
    case 80: var[a1 & 15] = int16_t((var[a1 & 15] + var[a2 & 15]) & a3); return 1;
    case 81: return branchIf(obj, var[a1 & 15] == var[a2 & 15], a3);
    case 82: return branchIf(obj, var[a1 & 15] != var[a2 & 15], a3);
    case 83: return branchIf(obj, var[a1 & 15] > var[a2 & 15], a3);
    case 84: return branchIf(obj, var[a1 & 15] < var[a2 & 15], a3);
    case 87: {
        const ObjWork* o = a1 == 0 ? obj : obj->target;
        if (!o) return 1;
        return branchIf(obj, o->anim_book.anim_var[11] >= a2, a3);
    }
    case 88:
    case 89: {
        const ObjWork* o = op == 88 ? obj : obj->target;
        if (!o) return 1;
        return branchIf(obj, compare(pixelY(o), a2, a1), a3);
    }
    case 90:
        forWho(obj, a1, [&](ObjWork* o) {
            o->anim_book.sub_mode = 2;
            o->anim_book.sub_value = a2;
        });
        return 1;
    case 91: forWho(obj, a1, [&](ObjWork* o) { o->anim_book.sub_mode = 0; }); return 1;
    case 92: placeRelative(obj, a1, a2, a3, true, true); return 1;
    case 93: placeRelative(obj, a1, a2, 0, true, false); return 1;
    case 94: placeRelative(obj, a1, 0, a3, false, true); return 1;
    case 95: obj->step_flag = 0; return 1;
    case 96:
    case 97: {
        const ObjWork* o = op == 96 ? obj : obj->target;
        if (!o) return 1;
        // The limit is a percentage of full vitality, rounded toward zero: with `vital_max` 200,
        // an operand of 25 compares against 50.
        return branchIf(obj, compare(o->vitality, a1, int32_t(gs().vital_max) * a2 / 100), a3);
    }
    case 100:
        b.pose_a = uint8_t(a1);
        b.pose_b = uint8_t(a2);
        return 1;
    case 101: {
        const int32_t side = sideOf(obj);
        const int16_t r = gs().cmd_input[side].cmd_result[a1 & 15];
        if (r == 0 || r == -1) return branch(obj, a3);
        // The slot is reloaded before branching because the branch may start a nested script
        // straight away, which would otherwise run before the reload.
        cmd_slot_reload(side, a1 & 15);
        return branch(obj, a2);
    }
    case 102: return endSub(obj);
    case 103:
    case 104: {
        int32_t& v = op == 103 ? obj->vx : obj->vy;
        int32_t& acc = op == 103 ? obj->ax : obj->ay;
        // The operand is scaled before the operation, and so multiplies or divides as a plain
        // integer: an operand of 2 multiplies by 512, not 2. Operands outside 0-2 for `a1` set the
        // stop value, unscaled.
        const int32_t value = a3 * 256;
        if (a1 == 0 || a1 == 2) motionOp(v, a2, value);
        if (a1 == 1 || a1 == 2) motionOp(acc, a2, value);
        if (a1 < 0 || a1 > 2) (op == 103 ? obj->stop_x : obj->stop_y) = a3;
        return 1;
    }
    case 105: b.anim_slot[9].pos = {a1, a2, a3}; return 1;
    case 106: obj->facing = uint8_t(1 - obj->facing); return 1;
    case 107:
        obj->shadow_dx = a1;
        obj->shadow_y = a2;
        obj->shadow_size = a3;
        return 1;
    case 108: obj->disp_mode = uint8_t(a1); return 1;
    case 109: {
        const bool same = obj->facing == obj->facing_wanted;
        return branch(obj, (a1 == 0 ? same : !same) ? a2 : a3);
    }
    case 110:
        // Nonzero turns the object to its wanted facing; zero turns it away from it, changing
        // nothing if it already faces away.
        if (a1)
            obj->facing = obj->facing_wanted;
        else if (obj->facing == obj->facing_wanted)
            obj->facing = uint8_t(1 - obj->facing);
        return 1;
    case 111: {
        const int16_t c = bg_scroll_x();
        const bool beyond = obj->facing ? obj->disp_x > c : obj->disp_x < c;
        return branch(obj, beyond ? a3 : a2);
    }
    case 112: b.act_word = a1; return 1;
    case 113: return branch(obj, obj->facing ? a3 : a2);
    case 114: return branch(obj, (in.held & 0x770 & varOr(obj, a1)) ? a2 : a3);
    case 115: jump(obj, b.anim_mark, 0); return 0;
    case 116: {
        const uint16_t code = uint16_t(a1) & 0xFFF;
        if (code) playCode(obj, code);
        return 1;
    }
    case 117:
    case 118: {
        uint16_t pressed = in.pressed & 0x770;
        // Cancel bit 0x80 of the shown frame lets presses from the second word count as well.
        if (obj->frame.cancel_bits & 0x80) pressed |= in.press2 & 0x770;
        const uint16_t m = uint16_t(varOr(obj, a1));
        return branch(obj, (op == 117 ? pressed == m : (pressed & m) != 0) ? a2 : a3);
    }
    case 119:
        b.anim_defer = {a1, a2, a3};
        b.defer_on = 1;
        return 1;
    case 120:
        save(obj);
        // Cleared before the jump, because the jump runs commands at once and one of them may set
        // a new deferred script.
        b.defer_on = 0;
        jump(obj, b.anim_defer, 0);
        return 0;
    case 121: return branch(obj, obj->human ? a3 : a2);
    case 122: {
        // The shift rounds down, so the limits aren't symmetric: 2.9 pixels counts as 2 and takes
        // the middle branch, while -2.1 counts as -3 and takes the last.
        const int16_t v = int16_t(obj->vx >> 16);
        return branch(obj, v >= 3 ? a1 : v <= -3 ? a3 : a2);
    }
    case 123: {
        const int16_t v = int16_t(obj->vy >> 16);
        return branch(obj, v > 0 ? a1 : v < 0 ? a3 : a2);
    }
    case 124: return branch(obj, (in.pressed & 0x770 & varOr(obj, a1)) ? a2 : a3);
    default:
        if (op >= 126 && op <= 141) return subCommand(obj, op - 126);
        return 0;  // opcodes without a routine stop the run
    }
}

// Clearing the frame also clears `frame_jump`; otherwise anim_exec would follow the old script's
// jump instead of the position just set.
void startCommon(ObjWork* obj) {
    std::memset(&obj->frame, 0, sizeof obj->frame);
    obj->loop_mark = 0;
    obj->anim_count = 0;
}

// Counts nested runs for the length of a scope. The command budget is reset only at depth 0, so
// scripts that keep jumping into one another share it. The depth goes up even when the limit is
// hit, because the destructor takes it down regardless.
struct Nest {
    bool ok;
    explicit Nest() : ok(gs().anim_depth < kAnimNestMax) {
        if (gs().anim_depth == 0) gs().anim_commands = 0;
        ++gs().anim_depth;
        if (!ok) damaged("animation script: jumps nested too deep");
    }
    ~Nest() { --gs().anim_depth; }
};

}  // namespace

// ---- Data blocks -------------------------------------------------------------------------------

void anim_region_add(const void* begin, size_t size) {
    // A null start or a full list is ignored without a stop. Only the bounds are stored, so the
    // data must stay in place until the list is cleared.
    if (gs().anim_region_count >= kAnimRegions || !begin) return;
    const auto* b = static_cast<const uint8_t*>(begin);
    gs().anim_regions[gs().anim_region_count++] = {b, b + size};
}

void anim_regions_clear() {
    gs().anim_region_count = 0;
}

namespace {

// End of the block that holds [p, p + size). With `any`, any block that holds it will do: the
// host's file images that the latest such lookups found are tried first (the context's
// `image_hint`, most recent first), before the walk through every image in table order.
const uint8_t* animRegionEndOf(const uint8_t* p, size_t size, bool any) {
    if (!p) return nullptr;
    // Registered regions come first, so they win over a file image or heap block holding the same
    // bytes.
    for (uint32_t i = 0; i < gs().anim_region_count; ++i)
        if (inside(gs().anim_regions[i], p, size)) return gs().anim_regions[i].end;
    // Loaded files: the character banks' tables live in their memory blocks, which all lie in
    // the block heap's area, and no file image of the host does: a pointer there is looked for
    // among the blocks alone, any other among the images alone.
    const MemHeap& heap = gs().ramcnt_heap;
    if (!heap.area || p < heap.area || p > heap.area + heap.top) {
        const GameHostIo& io = game_host();
        // A quick way out for pointers outside the whole span of images; without a known span the
        // walk below decides.
        if (io.file_images_begin && (p < io.file_images_begin || p > io.file_images_end)) return nullptr;
        auto holds = [&io, p, size](uint32_t i) {
            const uint8_t* image = io.file_image_table[i];
            return image && inside(AnimRegion{image, image + io.file_size[i]}, p, size);
        };
        uint16_t* hint = game_context->image_hint;
        if (any)
            for (uint32_t h = 0; h < kImageHints; ++h)
                if (holds(hint[h])) return io.file_image_table[hint[h]] + io.file_size[hint[h]];
        for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
            if (!holds(i)) continue;
            // The newest find goes to the front and the oldest hint drops out.
            std::memmove(hint + 1, hint, (kImageHints - 1) * sizeof *hint);
            hint[0] = uint16_t(i);
            return io.file_image_table[i] + io.file_size[i];
        }
        return nullptr;
    }
    // A heap block counts only while its record is in use, so a pointer into a released block
    // finds nothing.
    for (const RamcntRecord& r : gs().ramcnt_record)
        if (r.in_use && r.address && inside(AnimRegion{r.address, r.address + r.size}, p, size))
            return r.address + r.size;
    return nullptr;
}

}  // namespace

const uint8_t* anim_region_end(const void* pointer, size_t size) {
    // Takes the first image in table order and not a hinted one: where one image ends and another
    // starts, a size 0 lookup fits both, and the hints would make the answer depend on earlier
    // calls.
    return animRegionEndOf(static_cast<const uint8_t*>(pointer), size, false);
}

const uint8_t* anim_table_row(const uint8_t* table, uint32_t offset, uint32_t size) {
    // The block that holds the table's start and the whole row: a table that starts where
    // another block ends lies in the block that follows.
    return animRegionEndOf(table, size_t(offset) + size, true) ? table + offset : nullptr;
}

// ---- Running -----------------------------------------------------------------------------------

int32_t anim_exec(ObjWork* obj) {
    // The nesting check comes first, so even a run that is refused has its depth counted and given
    // back. The result is 1 only when this run itself applied a frame; a jump that showed one in a
    // nested run still gives 0.
    Nest nest;
    if (!nest.ok || game_stopped()) return 0;
    const int32_t fw = obj->anim_entry;
    // A nonzero `frame_jump` in the shown frame names the next entry, counted from 1. It is read
    // directly here, without the extra step back: 3 with 4-word entries is position 8.
    if (obj->frame.frame_jump) {
        if (!setPos(obj, (obj->frame.frame_jump - 1) * fw)) return 0;
    } else if (!setPos(obj, obj->anim_pos + fw)) {
        return 0;
    }
    for (;;) {
        const uint8_t* e = entryAt(obj);
        if (!e) return 0;
        if (uint16_t(rd16(e)) >= 256) return anim_apply_frame(obj);
        // Stops scripts that loop through commands without reaching a frame, which would otherwise
        // hang the game.
        if (++gs().anim_commands > kAnimCommandsPerRun) {
            damaged("animation script: commands without a frame");
            return 0;
        }
        if (command(obj, e) == 0 || game_stopped()) return 0;
        if (!setPos(obj, obj->anim_pos + obj->anim_entry)) return 0;
    }
}

void anim_step(ObjWork* obj) {
    if (game_stopped()) return;
    // The old count is kept because the run replaces it with the next frame's wait. A wait of n
    // lasts n steps; 0 wraps to 255 and so lasts 256.
    const uint8_t was = obj->frame.anim_wait_b;
    obj->frame.anim_wait_b = uint8_t(was - 1);
    obj->anim_stepped = 1;
    if (was == 1) anim_exec(obj);
}

void anim_set(ObjWork* obj, int16_t row, int16_t column) {
    if (game_stopped() || !selectScript(obj, row, column)) return;
    startCommon(obj);
    AnimBook& b = obj->anim_book;
    // Variables 8 and 15 start at 0 with a new script; the others carry over, so scripts can pass
    // values on.
    b.anim_var[8] = 0;
    b.anim_var[15] = 0;
    // One entry before the start, since anim_exec advances before reading.
    obj->anim_pos = int16_t(-obj->anim_entry);
    b.anim_home = {row, column, 1};
    obj->move_byte = obj->anim_hdr_b;
    setLevel(obj);
    if (isPlayer(obj)) {
        obj->anim_reset_a = 0;
        obj->anim_reset_b = 0;
        if (row == 4 || row == 5) grade_count_move_use(player_of(obj), row, column);
    }
    obj->anim_changed = 1;
    obj->anim_stepped = 1;
    anim_exec(obj);
}

void anim_set_frame(ObjWork* obj, int16_t row, int16_t column, int16_t frame, int16_t keep) {
    if (game_stopped()) return;
    // A negative column means column 0.
    if (column & 0x8000) column = 0;
    // Read before selectScript, which overwrites both bytes.
    const uint8_t hdrA = obj->anim_hdr_a, hdrB = obj->anim_hdr_b;
    if (!selectScript(obj, row, column)) return;
    startCommon(obj);
    // Entry numbers count from 1, and 0 or less means the first: frame 3 sets one entry in and the
    // run's advance makes it two. Unlike anim_set, an existing home is left alone below.
    if (!setPos(obj, (frame <= 0 ? -1 : frame - 2) * obj->anim_entry)) return;
    AnimBook& b = obj->anim_book;
    if (b.anim_home.frame == 0) b.anim_home = {row, column, 1};
    if (keep) {
        obj->anim_hdr_a = hdrA;
        obj->anim_hdr_b = hdrB;
    } else {
        obj->move_byte = obj->anim_hdr_b;
    }
    setLevel(obj);
    obj->anim_changed = 1;
    obj->anim_stepped = 1;
    anim_exec(obj);
}

// Skips what is left of the wait and takes the next entry now, or the shown frame's jump if it has
// one.
void anim_next(ObjWork* obj) {
    obj->frame.anim_wait_b = 0;
    anim_exec(obj);
}

void anim_loop_back_now(ObjWork* obj) {
    obj->frame.anim_wait_b = 0;
    if (!setPos(obj, (obj->loop_mark - 2) * obj->anim_entry)) return;
    // Has to be cleared, or anim_exec would take the shown frame's jump instead of the loop mark.
    obj->frame.frame_jump = 0;
    anim_exec(obj);
}

// `n` counts from 1; 0 or less lies below setPos's limit and stops the game.
void anim_jump_to_frame(ObjWork* obj, int16_t n) {
    obj->frame.anim_wait_b = 0;
    if (!setPos(obj, (n - 2) * obj->anim_entry)) return;
    obj->frame.frame_jump = 0;
    anim_exec(obj);
}

void anim_switch_saved(ObjWork* obj) {
    jumpSlot(obj, 0);
}

void anim_goto_slot3(ObjWork* obj) {
    jumpSlot(obj, 3);
}

void anim_goto_slot7(ObjWork* obj) {
    jumpSlot(obj, 7);
}

namespace {

// Swaps the current script with the slot's, so the next call switches back. The slot keeps its
// frame number, not the current one, and a frame of 0 or less records the script without jumping.
// The copy is needed because the slot is overwritten before it is used.
void resumeSlot(ObjWork* obj, uint32_t n) {
    AnimPos& slot = obj->anim_book.anim_slot[n].pos;
    const AnimPos saved = slot;
    slot = {obj->anim_row, obj->anim_col, saved.frame};
    if (saved.frame > 0) anim_set_frame(obj, saved.row, saved.col, saved.frame, 0);
}

}  // namespace

void anim_resume_saved_a(ObjWork* obj) {
    resumeSlot(obj, 0);
}

void anim_resume_saved_b(ObjWork* obj) {
    resumeSlot(obj, 1);
}

void anim_resume_saved_c(PlayerWork* pw) {
    if (pw->freeze_end_call) resumeSlot(pw, 2);
}

// The same steps as opcode 120, for callers outside a script; 1 means a deferred script was
// waiting and has been started.
int32_t anim_take_defer(ObjWork* obj) {
    AnimBook& b = obj->anim_book;
    if (!b.defer_on) return 0;
    save(obj);
    b.defer_on = 0;
    jump(obj, b.anim_defer, 0);
    return 1;
}

void anim_switch_keep_frame(ObjWork* obj, int16_t row, int16_t column) {
    // The position is in words, so the same frame is reached only when both scripts have entries
    // of the same size.
    const int16_t pos = obj->anim_pos;
    if (!selectScript(obj, row, column)) return;
    obj->anim_pos = pos;
    const uint8_t* e = entryAt(obj);
    if (!e) return;
    AnimBook& b = obj->anim_book;
    if (b.anim_home.frame == 0) b.anim_home = {row, column, 1};
    obj->anim_changed = 1;
    // The wait already running is put back after the copy, so changing scripts neither lengthens
    // nor shortens the frame. Sound and callback are left out below because the frame isn't new.
    const uint8_t wait = obj->frame.anim_wait_b;
    loadFrame(obj, e);
    obj->frame.anim_wait_b = wait;
    applyBoxAndPair(obj, e, false, true);
}

void anim_save_pos(ObjWork* obj) {
    save(obj);
}

void anim_mark_pos(ObjWork* obj) {
    // Unlike save, this leaves `anim_back` and `anim_changed` alone; sub-command 15 and opcode 115
    // come back here.
    obj->anim_book.anim_mark = {obj->anim_row, obj->anim_col, int16_t(entryNow(obj) + 1)};
}

// Runs the commands at the start of slot 7's script at once, but leaves its first frame for the
// next step. 1 means the object now stands before that frame; 0 means the sub-script ended and
// went back, or the run failed.
int32_t anim_sub_start(ObjWork* obj) {
    Nest nest;
    if (!nest.ok) return 0;
    AnimBook& b = obj->anim_book;
    const int16_t oldWords = obj->anim_entry;
    // Stores the raw position, as endSub puts it back without converting from an entry number.
    b.anim_sub = {obj->anim_row, obj->anim_col, obj->anim_pos};
    save(obj);
    b.anim_sub_on = 1;
    const AnimPos slot = b.anim_slot[7].pos;
    if (!selectScript(obj, slot.row, slot.col)) return 0;
    if (!setPos(obj, (slot.frame - 1) * obj->anim_entry)) return 0;
    obj->move_byte = obj->anim_hdr_b;
    for (;;) {
        const uint8_t* e = entryAt(obj);
        if (!e) return 0;
        if (uint16_t(rd16(e)) >= 256) break;
        if (++gs().anim_commands > kAnimCommandsPerRun) {
            damaged("animation script: commands without a frame");
            return 0;
        }
        if (command(obj, e) == 0) {
            if (game_stopped()) return 0;
            // If the flag is still set, the command jumped elsewhere and the object stays where it
            // went; if it was cleared, endSub has already restored the former script.
            if (b.anim_sub_on) break;
            return 0;
        }
        if (!setPos(obj, obj->anim_pos + obj->anim_entry)) return 0;
    }
    // Clears the words a shorter entry won't overwrite: going from 6 words to 4 clears 8 bytes
    // from byte 16 on.
    if (obj->anim_entry < oldWords)
        std::memset(reinterpret_cast<uint8_t*>(&obj->frame) + 4 * obj->anim_entry, 0,
                    4 * size_t(oldWords - obj->anim_entry));
    // One entry back and a wait of 1, so the next anim_step advances onto exactly this frame.
    if (!setPos(obj, obj->anim_pos - obj->anim_entry)) return 0;
    obj->frame.anim_wait_b = 1;
    obj->frame.frame_jump = 0;
    obj->anim_count = 0;
    obj->loop_mark = 0;
    b.anim_sub_on = 0;
    return 1;
}

// Sets slot 7's script up to start on the next anim_step without running a command now. The
// position is two entries less than the frame number, so the advance lands on the frame.
void anim_slot7_prepare(ObjWork* obj) {
    AnimBook& b = obj->anim_book;
    const int16_t oldWords = obj->anim_entry;
    save(obj);
    const AnimPos slot = b.anim_slot[7].pos;
    if (!selectScript(obj, slot.row, slot.col)) return;
    if (obj->anim_entry < oldWords)
        std::memset(reinterpret_cast<uint8_t*>(&obj->frame) + 4 * obj->anim_entry, 0,
                    4 * size_t(oldWords - obj->anim_entry));
    if (!setPos(obj, (slot.frame - 2) * obj->anim_entry)) return;
    obj->anim_count = 0;
    obj->frame.frame_jump = 0;
    obj->loop_mark = 0;
    obj->frame.anim_wait_b = 1;
    obj->move_byte = obj->anim_hdr_b;
}

int32_t anim_apply_frame(ObjWork* obj) {
    const uint8_t* e = entryAt(obj);
    if (!e) return 0;
    loadFrame(obj, e);
    applyBoxAndPair(obj, e, true, false);
    return 1;
}

// Loads the attack row for the current attack number and unpacks it. A negative number starts a
// new blow: -5 loads row 5, takes a new id and is counted. A later frame with 5 reloads the row
// but keeps the id, so it remains the same blow.
void attack_load(ObjWork* obj) {
    AttackBlock& a = obj->attack;
    // Serials run from 1 to 0x7FFF and skip 0 on wrapping. They advance on reloads too, so ids of
    // successive blows needn't be consecutive.
    gs().attack_serial = uint16_t((gs().attack_serial + 1) & 0x7FFF);
    if (gs().attack_serial == 0) gs().attack_serial = 1;
    a.attack_no_raw = a.attack_no;
    const bool fresh = a.attack_no < 0;
    if (fresh) {
        a.attack_no = int16_t(-a.attack_no);
        a.attack_id = int16_t(gs().attack_serial);
        a.attack_new = 1;
        if (isPlayer(obj)) {
            obj->attack_count = int16_t(obj->attack_count + 1);
            obj->step_flag = 1;
        }
        grade_count_attack(obj);
    }
    // A row outside its data counts as sixteen zero bytes, so no values of an earlier attack
    // remain.
    const uint8_t* row = anim_table_row(obj->attack_table, 16 * uint32_t(a.attack_no), 16);
    if (row)
        std::memcpy(a.attack_data, row, 16);
    else
        std::memset(a.attack_data, 0, 16);
    uint8_t* d = a.attack_data;
    // Byte 1 holds several fields, and only its low three bits stay in place: 0xB5 gives flag
    // 0x80, level 3 and a remainder of 5.
    const uint8_t b1 = d[1];
    a.atk_flag80 = int16_t(b1 & 0x80);
    a.atk_flag40 = uint8_t(b1 & 0x40);
    a.atk_level = int16_t((b1 >> 4) & 3);
    a.atk_flag08 = uint8_t(b1 & 8);
    d[1] = uint8_t(b1 & 7);
    static const int16_t kStop[4] = {0, 4, 8, 16};
    // The top two bits choose the stop before they are masked off: 0xC5 gives 16 and leaves 5.
    a.atk_stop = kStop[d[5] >> 6];
    d[5] &= 0x3F;
    a.atk_kind = int16_t((d[6] >> 4) & 7);
    d[6] &= 0x0F;
    a.atk_sub_a = int16_t(d[10] >> 4);
    d[10] &= 0x0F;
    a.atk_sub_b = int16_t(d[11] >> 4);
    d[11] &= 0x0F;
    // Read before the next line removes those bits from the byte.
    const uint16_t ko_flags = attack_finish_flags(d[kAtkFinishByte]);
    d[kAtkFinishByte] &= uint8_t(~kAtkFinishBits);
    a.atk_value = attack_value(obj);
    // The hit check's words decoded from the same row: the gauge row is the attack value, the
    // blow's kind and 16-way direction come from byte 6, the remap kind and the chip divisor
    // from the high nibbles of bytes 10 and 11.
    HitWords& h = obj->hit;
    h.atk_fixed_reaction = a.atk_flag80;
    h.atk_hit_kind = a.atk_kind;
    h.atk_dir16 = int16_t(d[6]);
    h.atk_parts = a.atk_sub_a;
    h.atk_chip_div = a.atk_sub_b;
    h.atk_gauge_no = a.atk_value;
    h.atk_ko_flags = ko_flags;  // what a knock-out by this blow adds to the round's finish
    // A player keeps byte 14: the hit-stop its armed hit response gives the one who struck it.
    if (PlayerWork* p = player_of(obj)) p->atk_hitstop = d[14];
    // Limited to new blows, so the later frames and reloads of one attack don't add to the gauge
    // again.
    if (fresh) sa_gauge_add_by_attack(obj, a.atk_value);
    // A player's stop of 0 becomes 24 unless flag 0x4000 is set; effects keep 0.
    if (isPlayer(obj) && !(obj->pl_flags_a & 0x4000) && a.atk_stop == 0) a.atk_stop = 24;
}

void obj_update_data_ptrs(ObjWork* obj) {
    // Bases in box_ptrs[0-5], the current boxes in box_ptrs[6-11], by the kinds of box_kinds.h.
    // A box index from the data that is negative or leads past its table's data gives no box.
    for (uint32_t k = 0; k < kBoxKinds; ++k) {
        const uint8_t w = kBoxRowWord[k];
        // The extended hurt kind adds two index words, so its row is relative to another one.
        const int32_t index = k == kBoxExtHurt ? obj->box[w] + obj->box[w + 1] : obj->box[w];
        const uint8_t* base = obj->box_ptrs[k];
        obj->box_ptrs[kBoxCurrent + k] =
            base && index >= 0 ? anim_table_row(base, uint32_t(index) * kBoxStride[k], kBoxCount[k] * kBoxBytes)
                               : nullptr;
    }
}

// The attack number is positive after its first load, so this refreshes the data without starting
// a new blow.
void anim_reload_box(ObjWork* obj) {
    if (obj->attack.attack_no) attack_load(obj);
    loadBoxSet(obj);
}

// ---- Animation data files ----------------------------------------------------------------------

bool anim_file_install(ObjWork* obj, const uint8_t* file, uint32_t size) {
    // Cleared first, so rows the file doesn't have stay null and selectScript refuses them.
    for (uint32_t r = 0; r < kAnimRows; ++r) obj->tables[r] = nullptr;
    if (!file || size < 4) return false;
    // The file starts with a row count and that many 32-bit offsets from its start; 3 rows need at
    // least 16 bytes. Checking the count first keeps 4 * rows from overflowing.
    const uint32_t rows = rd32(file);
    if (rows > anim_file::kMaxRows || size < 4 + 4 * rows) return false;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t offset = rd32(file + 4 + 4 * r);
        if (offset >= size) return false;
        // Points into the file without copying, so the file must stay loaded while the object uses
        // it, and in a block the lookups above can find. A bad offset returns false with the
        // earlier rows already set.
        obj->tables[r] = file + offset;
    }
    return true;
}
