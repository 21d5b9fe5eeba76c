/*
 * Runs two effects that act on the fighter they are bound to: 0xb7 keeps bg_shared_camera set
 * until a timer or an animation change ends it, and 0xd2 hides the fighter and blends it back in.
 * Each spawn function stores its starting values in the record's work2, and the routine works from
 * them on later frames with R_No[0] as its step. Both take their record from take(), which
 * player_fx_take() also offers to other effects. Registration ties the two effect numbers to their
 * routines and spawn functions.
 */
#include "game/logic/effects/player_state_fx.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/state/game_state.h"

namespace {

// The countdowns stop on these frames, while both routines still test their end conditions first.
bool frozen() {
    return gs().ko_slow_skip || gs().play_stop;
}

// Camera-link rows: flags (0x01 a timer ends it, 0x02 an animation change ends it), timer source
// (1 |hitstop| at spawn, 2 the frame mark at spawn, else the fixed value), fixed value.
struct LinkRow {
    uint8_t flags, source;
    int16_t fixed;
};
// Row 0 ends on its timer or on an animation change, row 1 on its timer alone, and rows 2 to 5 on
// an animation change alone.
constexpr LinkRow kLinkRows[6] = {{0x03, 2, 0}, {0x01, 1, 0}, {0x02, 0, 0},
                                  {0x02, 0, 0}, {0x02, 0, 0}, {0x02, 0, 0}};

// 0xb7 saved words in work2: 4 frame mark, 5 hitstop, 6 anim row, 7 anim column; 3 the timer.
void routineB7(EffectWork* e) {
    // A sub-kind outside the table falls back to row 2, which has no timer.
    const LinkRow& row = kLinkRows[e->sub_kind < 6 ? e->sub_kind : 2];
    switch (e->R_No[0]) {
        case 0:
            gs().bg_shared_camera = 1;
            e->work2[3] = row.source == 1 ? int16_t(e->work2[5] < 0 ? -e->work2[5] : e->work2[5])
                          : row.source == 2 ? e->work2[4]
                                            : row.fixed;
            e->R_No[0] = 1;
            return;
        case 1: {
            bool end = e->end_req == 1 || gs().round_fx_end;
            if (!end && !frozen()) {
                // The timer ends below 0, not at 0: a value of 5 lasts five counted frames and
                // ends on the sixth.
                if ((row.flags & 0x01) && --e->work2[3] < 0) end = true;
                const ObjWork* o = e->owner;
                if ((row.flags & 0x02) && o && (o->anim_row != e->work2[6] || o->anim_col != e->work2[7]))
                    end = true;
            }
            if (!end) return;
            e->R_No[0] = 2;
            // The camera is released in the same frame in which the end is found.
            [[fallthrough]];
        }
        default:
            gs().bg_shared_camera = 0;
            effect_free(e);
            return;
    }
}

bool vanishBreak(const PlayerWork& p) {
    // Main states 1 to 3 break the vanish at once; otherwise only animation row 5 can, through bit
    // 0x20 or columns 64 and 1.
    if (p.R_No[1] >= 1 && p.R_No[1] <= 3) return true;
    return p.anim_row == 5 && ((p.anim_hdr_b & 0x20) || p.anim_col == 64 || p.anim_col == 1);
}

// 0xd2: work2[3] the frames left hidden or fading in.
void routineD2(EffectWork* e) {
    PlayerWork* owner = e->owner && e->owner->kind == kKindPlayer ? player_of(e->owner) : nullptr;
    if (!owner) {
        effect_free(e);
        return;
    }
    PlayerWork& p = *owner;
    if (e->R_No[0] == 0) {
        p.disp_mode = 0;
        e->R_No[0] = 1;
        return;
    }
    // This exit leaves the display fields alone, so a fighter that is hidden at that moment stays
    // hidden.
    if (e->end_req || gs().round_fx_end) {
        effect_free(e);
        return;
    }
    if (frozen()) return;
    // A hold of 1 stops the countdown only; vanishBreak() is still tested below.
    if (p.hold != 1) --e->work2[3];
    const int16_t left = e->work2[3];
    if (left > 0 && !vanishBreak(p)) {
        // With 30 or more frames left the fighter stays hidden. Spawned with 40, it is hidden for
        // frames 1 to 10 (39 to 30 left), in mode 2 for frames 11 to 30 (29 to 10 left), fades for
        // 31 to 39 and is normal on frame 40.
        if (left < 30) {
            p.blend = 1;
            if (left >= 10) {
                p.disp_mode = 2;
                p.blend_sub = 13;
                p.attr_flags = 0x4400;
            } else {
                p.disp_mode = 1;
                // The frames left serve directly as the blend level, running from 9 down to 1.
                p.blend_sub = left;
            }
        }
        return;
    }
    // Reached both when the count runs out and on a break, so the fighter is fully visible either
    // way.
    p.blend = p.blend_sub = p.alpha = 0;
    p.disp_mode = 1;
    p.attr_flags = 0x4200;
    effect_free(e);
}

EffectWork* take(int16_t number, int16_t layer, ObjWork* owner) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return nullptr;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = kKindEffect;
    e.number = number;
    e.owner = owner;
    if (owner) {
        const PlayerWork* p = player_of(owner);
        e.owner_kind = int16_t(owner->kind);
        // An effect as owner passes on its own side and character words, so a chain of effects
        // stays with the same fighter.
        e.side = p ? p->number : owner->side;
        e.owner_char = p ? p->char_id : owner->owner_char;
    }
    return &e;
}

}  // namespace

int32_t effect_b7_spawn(ObjWork* owner, int16_t row) {
    if (!owner || row < 0 || row > 5) return -1;
    EffectWork* e = take(0xb7, 3, owner);
    if (!e) return -1;
    e->sub_kind = uint8_t(row);
    // Taken at spawn because step 0 runs later, and because the animation test needs the row and
    // column to compare against.
    e->work2[4] = owner->frame.anim_event;
    e->work2[5] = owner->hitstop;
    e->work2[6] = owner->anim_row;
    e->work2[7] = owner->anim_col;
    return 0;
}

int32_t effect_d2_spawn(ObjWork* player, int16_t frames) {
    if (!player) return -1;
    EffectWork* e = take(0xd2, 3, player);
    if (!e) return -1;
    e->work2[3] = frames;
    e->attr_flags = player->attr_flags;
    e->base_attr = player->base_attr;
    e->anim_row = player->anim_row;
    e->anim_col = player->anim_col;
    // Step 0 runs right here, so the fighter is hidden in the spawning frame and the first layer
    // run already counts down.
    routineD2(e);
    return 0;
}

EffectWork* player_fx_take(int16_t number, int16_t layer, ObjWork* owner) {
    return take(number, layer, owner);
}

PlayerWork* player_fx_owner(EffectWork* e) {
    PlayerWork* p = player_of(e->owner);
    // The record is gone after a null result, so the caller must return without touching it.
    if (!p) effect_free(e);
    return p;
}

void player_state_fx_register() {
    effect_kind_register(0xb7, routineB7, [](ObjWork* o, int16_t v) { return effect_b7_spawn(o, v); });
    effect_kind_register(0xd2, routineD2, [](ObjWork* o, int16_t v) { return effect_d2_spawn(o, v); });
}
