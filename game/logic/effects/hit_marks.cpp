/*
 * Builds the hit marks' type table at compile time and runs each mark from spawn to release. A
 * spawn, reached through the hit-check hook or the registered effect kind, takes a pool record and
 * copies the attacker's place, side, colours and attack bytes into it. The routine's first run
 * settles row, sound, facing, position and column in that order, since later steps read what
 * earlier ones wrote. Later runs step the animation, count down the delayed quake and end the
 * mark. The `work2` words carry the spawn's arguments and the countdown between runs, while bytes
 * of the game state can hold, freeze or end a mark.
 */
#include "game/logic/effects/hit_marks.h"

#include <array>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_mark_data.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/state/game_state.h"

const int16_t hit_mark_quake_table[kHitMarkQuakes][2] = {
    {0, 0}, {6, 6}, {6, 8}, {6, 10}, {6, 12}, {6, 18}, {6, 6}, {6, 0},  {6, 0},
    {6, 4}, {6, 6}, {6, 4}, {6, 8},  {6, 6},  {6, 8},  {6, 10}, {6, 12}, {6, 16},
};

namespace {

// The type table's rows: the light marks 1-12, the column-offset sparks 13-44, the marks placed
// by offset record, the big splash 143, the sound-only rows and the plain sparks of the rest.
// Every mark with a picture but the big splash draws in the fight effects' colour row (attribute
// select 1), so that a spark is as bright against every fighter and stage.
constexpr HitMarkRow markRow(uint32_t r) {
    // Row 0 stays all zero, so types outside the table and guard hits on rows without a guard row
    // become a silent mark that ends at once.
    HitMarkRow m{};
    if (r == 0) return m;
    if (r <= 12) {
        m.sound = r <= 6 ? 266 : 267;
        // Row 6, for example, gets sound 266, column 3, guard rows 2 and 6, and quake entry 1.
        m.column = uint8_t(1 + (r - 1) % 3);
        m.guard_row = uint8_t(1 + (r - 1) % 4);
        m.guard_alt = uint8_t(5 + (r - 1) % 4);
        m.flags = 0x02;
        m.quake = (r - 1) % 3 == 2 ? 1 : 0;
        m.attr_select = 1;
        return m;
    }
    if (r <= 44) {
        m.sound = uint16_t(256 + (r - 13) % 8);
        // Each block of eight rows owns nine columns (38-46, 47-55, 56-64, 65-73), because the
        // direction adds 0 to 8 to the block's first. A smaller step than 9 would make the blocks
        // overlap.
        m.column = uint8_t(38 + 9 * ((r - 13) / 8));
        m.col_offset = 1;
        m.guard_row = uint8_t(1 + (r - 13) % 4);
        m.guard_alt = uint8_t(5 + (r - 13) % 4);
        m.quake = uint8_t(9 + (r - 13) % 9);
        m.attr_select = 1;
        return m;
    }
    if (r == 62 || r == 63 || r == 85 || r == 132) {
        m.sound = 270;
        // Needs only to be nonzero here, to count as pictured; the column shown comes from the
        // offset record.
        m.column = 10;
        m.flags = 0x10;
        m.offset_rec = r == 62 ? 0 : r == 63 ? 1 : r == 85 ? 2 : 3;
        m.quake = 2;
        m.attr_select = 1;
        return m;
    }
    if (r == 143) {
        m.sound = 383;
        m.column = 74;
        m.flags = 0x76;
        m.char_set = 1;
        m.attr_select = 5;
        return m;
    }
    if ((r >= 88 && r <= 95) || (r >= 112 && r <= 114)) {
        m.sound = uint16_t(256 + r % 12);
        m.quake = (r & 1) ? 3 : 0;
        return m;
    }
    if (r == 100) {
        m.sound = 275;
        m.column = 75;
        m.quake = 5;
        m.attr_select = 1;
        return m;
    }
    // Row 70, for example, gets sound 265, column 14, flags 0x48 and quake entry 16. The guard
    // rows stay 0 in this group.
    m.sound = uint16_t(264 + r % 3);
    m.column = uint8_t(4 + r % 30);
    m.flags = uint8_t((r % 5 == 0 ? 0x08 : 0) | (r % 7 == 0 ? 0x40 : 0) | (r % 11 == 0 ? 0x04 : 0));
    m.quake = uint8_t(r % kHitMarkQuakes);
    m.attr_select = 1;
    return m;
}

constexpr std::array<HitMarkRow, kHitMarkTypes> buildMarkRows() {
    std::array<HitMarkRow, kHitMarkTypes> rows{};
    for (uint32_t r = 0; r < kHitMarkTypes; ++r) rows[r] = markRow(r);
    return rows;
}
constexpr std::array<HitMarkRow, kHitMarkTypes> kMarkRows = buildMarkRows();

// Indexed by direction, with the sign carrying the mirroring: direction 3 gives -3, shown as three
// columns on with facing 1, while direction 13 gives 3 with the facing left alone.
constexpr int16_t kColumnOffsets[16] = {0, -1, -2, -3, -4, -5, -6, -7, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr uint16_t kMarkAttrs[6] = {8192, 8224, 8224, 8224, 4, 484};

struct MarkOffset {
    int16_t column, dx, dy;
};
constexpr MarkOffset kFixedOffsets[4] = {{10, -92, 0}, {10, 96, 0}, {13, -44, 60}, {18, -18, 0}};

// Per-character offset records by character + 20 x set.
MarkOffset charOffset(int32_t ch, uint32_t set) {
    if (set & 1) return {74, 0, 29};
    return ch >= 0 && ch <= 12 ? MarkOffset{10, -84, 0} : MarkOffset{8, 0, 0};
}

constexpr int16_t kMarkEffect = 0x02;
constexpr int16_t kMarkPoolLayer = 2;
constexpr int16_t kMarkPrio = 26;
constexpr int16_t kZoomColumn = 75;
constexpr uint8_t kMarkBankKey = 15;  // the shared bank's heap key, as the other fight effects load it

// Record words in work2.
enum : uint32_t {
    kArgA = 0,
    kType = 1,
    kGuard = 2,
    kFacingArg = 3,
    kDirection = 4,
    kGuardVariant = 5,
    kCharWord = 6,
    kByPlayer = 7,
    kQuakeCount = 8,
    kQuakeValue = 9,
    kSelfMark = 10,  // a mark a fighter raises on itself: plain sound, no guard row
};

// The row's sound through the per-code handlers (a mark on the fighter itself), or with the hit
// sound's special case; `last_hit_sound` := the code, 0 for a silent row.
void markSound(ObjWork* e, uint16_t code) {
    if (!code) {
        gs().last_hit_sound = 0;
    } else if (e->work2[kSelfMark]) {
        sound_obj_play(e, code);
        gs().last_hit_sound = code;
    } else {
        hit_sound_play(e, e->target, code);
    }
}

bool markFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

int16_t characterOf(const ObjWork* o) {
    if (!o) return 0;
    const PlayerWork* p = player_of(const_cast<ObjWork*>(o));
    return p ? p->char_id : o->owner_char;
}

void markDraw(ObjWork* e) {
    if (!gs().battle_fx_hold) disp_obj_auto(e);
}

void markStart(ObjWork* e) {
    e->R_No[0] = 1;
    e->tables[0] = hit_mark_anim_table();
    const HitMarkRow* row = &hit_mark_row(uint16_t(hit_type(e)));
    // A guarded hit swaps the type itself, and the row is read again so that everything below uses
    // the guard row. Type 13 becomes row 1, or row 5 with the variant word set.
    if (e->work2[kGuard] == 2 && !e->work2[kSelfMark]) {
        hit_type(e) = e->work2[kGuardVariant] ? row->guard_alt : row->guard_row;
        row = &hit_mark_row(uint16_t(hit_type(e)));
    }
    const uint8_t q = row->quake < kHitMarkQuakes ? row->quake : 0;
    // Without an animation there are no ticks to count a delay on, so the quake value is set now
    // and the record is released.
    if (row->column == 0) {
        markSound(e, row->sound);
        if (q) gs().bg_quake_y = uint16_t(hit_mark_quake_table[q][1]);
        effect_free(e);
        return;
    }
    e->disp_mode = (row->flags & 0x08) ? 2 : 1;
    if (row->flags & 0x40) {
        e->owner_char = characterOf(e->target);
        e->work2[kCharWord] = e->owner_char;
    }
    // The attribute select wins over flag 0x80: the target's attribute is used only when the
    // select is outside 1-5.
    if (row->attr_select > 0 && row->attr_select < 6) {
        e->base_attr = kMarkAttrs[row->attr_select];
    } else if ((row->flags & 0x80) && e->target) {
        e->base_attr = e->target->base_attr;
    }
    markSound(e, row->sound);
    if (row->flags & 0x04) e->facing = uint8_t(e->work2[kFacingArg]);
    int32_t x = e->x >> 16, y = e->y >> 16;
    int16_t column = int16_t(row->column);
    // Offset records count from the attacker's position and ignore the hit point. The facing must
    // be final by now because it mirrors dx: type 62 at x 200 lands at 108 with facing 0 and at
    // 292 with facing 1.
    if (row->flags & 0x10) {
        const MarkOffset o = (row->flags & 0x20) ? charOffset(e->work2[kCharWord], row->char_set)
                                                 : kFixedOffsets[row->offset_rec & 3];
        x += e->facing ? -o.dx : o.dx;
        y += o.dy;
        column = o.column;
    } else {
        x += e->ofs_x;
        y += e->ofs_y;
        if (row->col_offset) {
            // The mask keeps any direction word inside the sixteen entries, so 19 reads as 3.
            int16_t off = kColumnOffsets[e->work2[kDirection] & 15];
            if (off < 0) {
                e->facing = 1;
                off = int16_t(-off);
            }
            column = int16_t(column + off);
        }
    }
    if (e->work2[kByPlayer]) {
        if (const PlayerWork* p = player_of(e->owner)) x += p->push_done;
    }
    if (row->flags & 0x02) {
        // The first number goes to x and the second to y, which moves by -3 to 4.
        const int32_t r1 = random_64(), r2 = random_64();
        x += r1 - 7;
        y += (r2 & 7) - 3;
    }
    e->work2[kQuakeCount] = hit_mark_quake_table[q][0];
    e->work2[kQuakeValue] = hit_mark_quake_table[q][1];
    if (!q) e->work2[kQuakeCount] = 0;
    // Shifting as unsigned keeps a position left of or below zero well defined; the fraction bits
    // become zero.
    e->x = int32_t(uint32_t(x) << 16);
    e->y = int32_t(uint32_t(y) << 16);
    e->disp_x = int16_t(x);
    e->disp_y = int16_t(y);
    e->prio = kMarkPrio;
    anim_set(e, 0, column);
    // Tests the final column, and follows the attribute choice because it adds a bit to it: row
    // 100 on side 1 ends with 0x2030 instead of 0x2020.
    if (column == kZoomColumn) {
        e->zoom_on = 1;
        e->zoom_x = 127;
        e->zoom_y = 63;
        if (e->side == 1) e->base_attr |= 0x10;
    }
    markDraw(e);
}

}  // namespace

const HitMarkRow& hit_mark_row(uint32_t n) { return kMarkRows[n < kHitMarkTypes ? n : 0]; }

const uint8_t* fight_fx_anim_table(uint32_t n) {
    const uint8_t* file = file_image_of(game_file::kFightFxScripts);
    const uint32_t size = file_size_of(game_file::kFightFxScripts);
    if (!file || size < 8) return nullptr;
    uint32_t count, offset;
    std::memcpy(&count, file, 4);
    // Entry n occupies the four bytes from 4 + 4n, so the file must hold at least 8 + 4n bytes
    // before it is read.
    if (n >= count || size < 8 + 4 * n) return nullptr;
    std::memcpy(&offset, file + 4 + 4 * n, 4);
    // An offset below 4 + 4 x count would point back into the count and offset list. With three
    // tables the lowest accepted offset is 16.
    return offset >= 4 + 4 * count && offset < size ? file + offset : nullptr;
}

const uint8_t* hit_mark_anim_table() { return fight_fx_anim_table(0); }

int16_t& hit_type(ObjWork* mark) { return mark->work2[kType]; }

// Sets only these two words; the position, owner and target must come from the caller. The second
// word makes markStart skip the guard swap and markSound skip the character swap.
void hit_mark_self_prepare(ObjWork* mark, int16_t type) {
    hit_type(mark) = type;
    mark->work2[kSelfMark] = 1;
}

void hit_sound_play(ObjWork* mark, const ObjWork* target, uint16_t code) {
    if (characterOf(target) == 13 && target && (code == 266 || code == 267)) {
        sound_obj_play(mark, 280);
        gs().last_hit_sound = 280;
        return;
    }
    sound_obj_play(mark, code);
    gs().last_hit_sound = code;
}

// R_No[0] is the stage: 0 starts, 1 plays, 2 and 3 are closing ticks without a picture. A mark
// that ends on tick 12 is therefore freed on tick 14.
void effect_02_routine(ObjWork* e) {
    switch (e->R_No[0]) {
    case 0: markStart(e); return;
    case 1: break;
    case 2: e->R_No[0] = 3; return;
    default: effect_free(e); return;
    }
    // Tested before hold and freeze, so a held or frozen mark can still be ended.
    if (e->end_req == 1 || gs().battle_fx_end) {
        e->disp_mode = 0;
        e->R_No[0] = 2;
        return;
    }
    if (gs().battle_fx_hold) return;
    if (markFrozen()) {
        markDraw(e);
        return;
    }
    anim_step(e);
    if (e->frame.anim_event == 255) {
        e->disp_mode = 0;
        e->R_No[0] = 2;
        return;
    }
    // Counts only ticks on which the animation advanced, so hold and freeze delay the quake too. A
    // mark that ends before the count runs out leaves the quake value alone.
    if (e->work2[kQuakeCount] && --e->work2[kQuakeCount] == 0)
        gs().bg_quake_y = uint16_t(e->work2[kQuakeValue]);
    markDraw(e);
}

int32_t effect_02_spawn_hit_mark(ObjWork* attacker, int8_t a, int8_t guard, uint8_t facing) {
    // Being switched off returns 0, not -1, so a caller does not take it for a failed spawn.
    if (gs().hit_mark_off & 0x80) return 0;
    if (!attacker) return -1;
    const int16_t index = effect_alloc(kMarkPoolLayer);
    if (index < 0) return -1;
    ObjWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = kKindHitMark;
    e.number = kMarkEffect;
    const uint8_t* atk = attacker->attack.attack_data;
    e.work2[kArgA] = a;
    e.work2[kType] = atk[kAtkMarkByte];
    e.work2[kGuard] = guard;
    e.work2[kFacingArg] = facing;
    e.work2[kDirection] = atk[kAtkDirByte];
    e.work2[kGuardVariant] = atk[kAtkGuardVarByte];
    e.attr_flags = 0x4200;
    e.draw_flag = 1;
    e.bg_layer = 2;
    e.zoom_on = 0;
    const int16_t ax = int16_t(attacker->x >> 16), ay = int16_t(attacker->y >> 16);
    e.x = int32_t(uint32_t(uint16_t(ax)) << 16);
    e.y = int32_t(uint32_t(uint16_t(ay)) << 16);
    e.disp_x = ax;
    e.disp_y = ay;
    e.base_prio_e = kMarkPrio;
    // Kept relative to the attacker, so that markStart can add it for ordinary rows and leave it
    // out for rows placed by offset record.
    e.ofs_x = int16_t(attacker->hit_result.hit_x - ax);
    e.ofs_y = int16_t(attacker->hit_result.hit_y - ay);
    int16_t ch;
    if (PlayerWork* p = player_of(attacker)) {
        e.owner = attacker;
        e.side = p->number;
        e.owner_kind = int16_t(p->kind);
        e.target = p->target;
        e.base_attr = p->base_attr;
        ch = p->char_id;
        e.work2[kByPlayer] = 1;
    } else {
        // Anything that is no player, such as a projectile, passes on its owner's target and
        // attribute. Without an owner the target is null and the attribute its own.
        e.owner = attacker->owner;
        e.side = attacker->side;
        e.owner_kind = attacker->owner_kind;
        e.target = attacker->owner ? attacker->owner->target : nullptr;
        e.base_attr = attacker->owner ? attacker->owner->base_attr : attacker->base_attr;
        ch = attacker->owner_char;
    }
    e.owner_char = ch;
    e.work2[kCharWord] = ch;
    e.blink_phase = uint8_t(e.side);
    data_bank_load_for(hit_mark_data::kFirstSprite, kMarkBankKey);  // the marks' pictures, when not in yet
    return 0;
}

void hit_marks_link() {
    // The hook's result is dropped, so a full pool costs only the mark.
    gs().hit_check_hooks.hit_mark = [](ObjWork* attacker, int16_t slot, int16_t kind, int16_t dir) {
        effect_02_spawn_hit_mark(attacker, int8_t(slot), int8_t(kind), uint8_t(dir));
    };
}

void hit_marks_register() {
    // Guard is fixed at 1 here, so marks made through the effect kind keep their own row.
    effect_kind_register(kMarkEffect, effect_02_routine, [](ObjWork* o, int16_t v) {
        return effect_02_spawn_hit_mark(o, int8_t(v), 1, o ? o->facing : 0);
    });
}
