/*
 * Runs a part record as a small state machine on R_No[0]: set-up, then following and drawing, then
 * the free one run later. While following, the request word chooses a row, partLoad keeps that
 * row's sprite, countdown and colour choices in the record, and the place is worked out afresh
 * from the owner before disp_obj. The record holds a row number, not a pointer, so each read of a
 * row goes through the bounds check in partRow.
 */
#include "game/logic/effects/part_layers.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/state/game_state.h"

// A row's palette byte from 2 up indexes this directly, its attribute byte at plus 2: attribute 3
// reads entry 5 (8192), attribute 4 entry 6 (4).
const int16_t part_colour_table[kPartColours] = {16384, 0, 8192, 0, 6,    8192, 4,    8224, 4,
                                                 4,     0, 6,    5, 4, 8252, 8234, 0,    0};

namespace {

constexpr uint32_t kPartRowBytes = 16;
constexpr int16_t kPartEffect = 0x01;
constexpr int16_t kPartPoolLayer = 1;
// Durations are one byte, at most 255, so no countdown taken from a row can equal this mark.
constexpr int16_t kNoRow = 0x7fff;  // countdown of a row outside the owner's table

// Record words: work2[0] the row number asked for, [1] the frame countdown, [2] the last request seen,
// [3] the row's attribute select.
enum : uint32_t { kRow = 0, kCountdown = 1, kLastRequest = 2, kAttrSelect = 3 };

int16_t rd16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// partRow fills this by position, so the members must stay in the row's byte order: two words, six
// bytes, three words.
struct PartRow {
    int16_t dx, dy;
    uint8_t palette, attr;
    int8_t side;
    uint8_t flip, duration, visibility;
    int16_t group, next, sprite;
};

// Row n of the owner's table; false when it lies outside the table.
bool partRow(const ObjWork* owner, int32_t n, PartRow* out) {
    if (n < 0) return false;
    const uint8_t* p = anim_table_row(owner->tables[kTabPartFrames], kPartRowBytes * uint32_t(n), kPartRowBytes);
    if (!p) return false;
    *out = {rd16(p), rd16(p + 2), p[4], p[5], int8_t(p[6]), p[7], p[8], p[9], rd16(p + 10), rd16(p + 12),
            rd16(p + 14)};
    return true;
}

int16_t colourEntry(uint32_t n) { return n < kPartColours ? part_colour_table[n] : int16_t(0); }

bool partsFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

uint8_t ownerHold(const ObjWork* owner) {
    const PlayerWork* p = player_of(const_cast<ObjWork*>(owner));
    return p ? p->hold : uint8_t(0);
}

// The row used for row number n: character 0's layer-0 rows come in pairs, the second for the
// other facing.
int32_t usedRow(const ObjWork* e, const ObjWork* owner, int32_t n) {
    // The record keeps n itself and the step to n + 1 is taken at each read, so when the owner
    // turns, offsets and flips change at once but the sprite waits for the next load.
    return (e->sub_kind & 3) == 0 && owner->char_id == 0 && owner->facing ? n + 1 : n;
}

bool currentRow(const ObjWork* e, const ObjWork* owner, PartRow* out) {
    return partRow(owner, usedRow(e, owner, e->work2[kRow]), out);
}

void partLoad(ObjWork* e, const ObjWork* owner, int32_t n) {
    e->work2[kRow] = int16_t(n);
    PartRow row;
    if (!currentRow(e, owner, &row)) {
        e->frame.sprite = 0;
        // The mark stops the countdown, so a bad row stays blank until the request changes instead
        // of stepping on to n + 1.
        e->work2[kCountdown] = kNoRow;
        return;
    }
    // The loading frame counts: 2 shows the row for two frames, and 0 lasts one frame just as 1
    // does.
    e->work2[kCountdown] = row.duration;
    if (row.palette == 0) {
        e->base_attr = owner->base_attr;
    } else if (row.palette == 1) {
        e->base_attr = owner->target ? owner->target->base_attr : owner->base_attr;
    } else {
        e->base_attr = uint16_t(colourEntry(row.palette));
    }
    e->work2[kAttrSelect] = row.attr;
    if (row.attr != 0) {
        const uint16_t v = uint16_t(colourEntry(uint32_t(row.attr) + 2));
        // An entry with bit 0x2000 replaces the owner's flags; another is added to them, as 0x4200
        // + 4 = 0x4204. The sum is taken at load and not followed afterwards.
        e->attr_flags = (v & 0x2000) ? v : uint16_t(owner->attr_flags + v);
        e->attr_over1 = e->attr_over2 = 0;
    }
    e->frame.sprite = uint16_t(row.sprite);
}

uint8_t partVisible(uint8_t type, uint8_t owner_visible) {
    switch (type) {
    case 1: return owner_visible ? 1 : 0;
    case 2: return owner_visible ? 2 : 0;
    case 11: return 1;
    case 12: return 2;
    default: return owner_visible;
    }
}

}  // namespace

int16_t part_request(const ObjWork* owner, int32_t layer) {
    if (!owner || layer < 0 || layer > 3) return 0;
    const uint8_t* half = owner->tables[layer < 2 ? kTabPairA : kTabPairB];
    return half ? rd16(half + 2 * (layer & 1)) : int16_t(0);
}

void effect_01_routine(ObjWork* e) {
    ObjWork* owner = e->owner;
    const int32_t layer = e->sub_kind & 3;
    switch (e->R_No[0]) {
    case 0:
        e->R_No[0] = 1;
        if (owner) {
            e->draw_flag = owner->draw_flag;
            e->blink_phase = owner->blink_phase;
        }
        e->frame.sprite = 0;
        e->work2[kLastRequest] = 0;
        return;
    case 1: break;
    default: effect_free(e); return;
    }
    if (!owner || e->end_req == 1 || owner->part_no[layer] != e->own_no) {
        e->disp_mode = 0;
        e->R_No[0] = 2;
        return;
    }
    const int16_t r = part_request(owner, layer);
    if (r == 0) {
        // Forgetting the request makes the same row number count as new when it comes back.
        e->work2[kLastRequest] = 0;
        return;
    }
    PartRow row{};
    if (!partsFrozen()) {
        // A changed request is taken even during the owner's hold; the hold stops only the
        // countdown.
        if (r != e->work2[kLastRequest]) {
            e->work2[kLastRequest] = r;
            partLoad(e, owner, r);
        } else if (!ownerHold(owner) && e->work2[kCountdown] != kNoRow && --e->work2[kCountdown] <= 0) {
            PartRow cur;
            const int32_t n = e->work2[kRow];
            // A next of 0 means the following row, so no row can lead to row 0.
            partLoad(e, owner, currentRow(e, owner, &cur) && cur.next ? cur.next : n + 1);
        }
        if (e->frame.sprite && currentRow(e, owner, &row)) {
            e->disp_x = owner->disp_x;
            e->disp_y = owner->disp_y;
            e->prio = owner->prio;
            e->facing = owner->facing;
            uint8_t flip = row.flip & 3;
            if (row.flip & 4) {
                flip = uint8_t(flip ^ (owner->frame_flip & 3));
                if (owner->frame_flip & 1) e->facing ^= 1;
            }
            e->frame_flip = flip;
            e->disp_x = int16_t(e->facing ? e->disp_x - row.dx : e->disp_x + row.dx);
            e->disp_y = int16_t(e->disp_y + row.dy);
            // dy was added above, so taking it off twice mirrors it: 40 + 8 - 16 = 32.
            if ((row.flip & 4) && (owner->frame_flip & 2)) e->disp_y = int16_t(e->disp_y - 2 * row.dy);
            const int16_t step = int16_t(2 * layer + 2);
            e->prio = int16_t(row.side == 2 ? e->prio - step : e->prio + step);
        }
    }
    // Frozen frames skipped the block above and left `row` empty, so it is read again to draw the
    // part at its old place.
    if (!e->frame.sprite || !currentRow(e, owner, &row)) return;
    e->disp_mode = partVisible(row.visibility, owner->disp_mode);
    if (e->work2[kAttrSelect] == 0) {
        e->attr_flags = owner->attr_flags;
        e->attr_over1 = owner->attr_over1;
        e->attr_over2 = owner->attr_over2;
    }
    e->gfx_group = row.group ? int16_t(14) : owner->gfx_group;
    disp_obj(e);
}

int32_t effect_01_spawn(ObjWork* player, int16_t layer) {
    if (!player || layer < 0 || layer > 3) return -1;
    const int16_t index = effect_alloc(kPartPoolLayer);
    if (index < 0) return -1;
    ObjWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = kKindPart;
    e.number = kPartEffect;
    e.sub_kind = uint8_t(layer);
    e.owner = player;
    e.owner_kind = int16_t(player->kind);
    e.side = player->number;
    e.bg_layer = player->bg_layer;
    e.blink_phase = player->blink_phase;
    e.gfx_group = player->gfx_group;
    // Written only once a record is held, so a failed spawn leaves the old index. An older record
    // of this layer sees the new index on its next run and ends itself.
    player->part_no[layer] = index;
    return 0;
}

void part_layers_register() {
    effect_kind_register(kPartEffect, effect_01_routine,
                         [](ObjWork* o, int16_t v) { return effect_01_spawn(o, v); });
}
