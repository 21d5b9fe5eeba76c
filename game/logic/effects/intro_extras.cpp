/*
 * Drives the small intro extras: a creature and an animal tied to a player's side, two runners,
 * table-placed pieces and one-shot animations. A spawn function takes a pool object through
 * ipTake, fills it and returns 0, or -1 when none is given. The matching routine then advances
 * that object as a small state machine, with R_No[0] as its main step. Routines that end
 * themselves call ipEnd, and ipClosing frees the object on later calls. Pause flags, scroll
 * position and player state come from the shared gs().
 */
#include "game/logic/effects/intro_extras.h"

#include <cstdlib>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/intro_effects.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Indexed by the piece number given to effect_56_spawn, which rejects numbers outside the table.
// Entries are read by field name, so the column order must follow IntroPieceRow.
const IntroPieceRow intro_piece_row[kIntroPieceRows] = {
    {0, 2, 40, 0, 92, 30, 56},
    {0, 2, 44, 0, 80, 30, 57},
    {0, 2, 48, 0, 100, 30, 58},
    {0, 2, 52, 0, 70, 30, 59},
};

namespace {

// Movement and animation wait on this, while drawing mostly goes on, so a stopped object stays
// visible. Only callers passing true also obey scenery_hold.
bool ipRunning(bool scenery = false) {
    return !gs().ko_slow_skip && !gs().play_stop && !(scenery && gs().scenery_hold);
}

// Pixels to 16.16 fixed point. The shift is done unsigned so that negative pixels are well
// defined: -12 becomes 0xFFF40000.
int32_t ipFixed(int32_t px) {
    return int32_t(uint32_t(px) << 16);
}
// Drops the fraction by rounding down, not towards zero: -0x8000, which is -0.5, gives -1.
int16_t ipPixel(int32_t v) {
    return int16_t(v >> 16);
}

ObjWork* ipTake(int16_t layer, int16_t number) {
    return scenery::take(layer, number, 14, intro_anim_table(0));
}

// The owner's look: attribute flags, base attribute + `attr_add`, slot and facing.
void ipLook(ObjWork* e, ObjWork* owner, int16_t attr_add) {
    // Routines read this pointer again on later frames, so the owner has to stay valid as long as
    // they do.
    e->owner = owner;
    e->owner_kind = int16_t(owner->kind);
    // Reduces the owner's number to its parity, so side is 0 or 1 here.
    e->side = int16_t(owner->number & 1);
    e->owner_char = owner->char_id;
    e->attr_flags = owner->attr_flags;
    e->base_attr = uint16_t(owner->base_attr + attr_add);
    // A slot of 0 on the owner falls back to 2. Spawners that need another slot must set it after
    // this call.
    e->bg_layer = owner->bg_layer ? owner->bg_layer : 2;
    e->facing = owner->facing;
}

void ipDraw(ObjWork* e) {
    obj_set_disp_pos(e);
    disp_obj(e);
}

// Only marks the object. With step 90 set here, the next routine call moves to 91 and the one
// after that frees it.
void ipEnd(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 90;
}

// Steps 90 and beyond: one hidden frame, then freed.
bool ipClosing(ObjWork* e) {
    // Callers test this first and return on true, since the object may just have been freed. It
    // also runs ahead of their pause checks, so an ending completes while play is stopped.
    if (e->R_No[0] < 90) return false;
    if (e->R_No[0] == 90)
        e->R_No[0] = 91;
    else
        effect_free(e);
    return true;
}

// ---- 0x2e edge creature ------------------------------------------------------------------------

void ip2eRoutine(ObjWork* e) {
    if (ipClosing(e)) return;
    if (e->R_No[0] == 0) {
        e->disp_mode = 1;
        effect_shadow_small(e);
        anim_set(e, 0, 43);
        e->R_No[0] = 1;
        return;
    }
    if (ipRunning(true)) {
        const ObjWork* o = e->owner;
        switch (e->R_No[1]) {
            case 0:
                anim_step(e);
                // Waits until the owner is within 48 pixels across and 80 down. The random number
                // is drawn just once, on the frame this first holds, and its low bit picks
                // animation 44 or 45.
                if (std::abs(ipPixel(o->x) - ipPixel(e->x)) <= 48 &&
                    std::abs(ipPixel(o->y) - ipPixel(e->y)) <= 80) {
                    anim_set(e, 0, int16_t(random_64() & 1 ? 45 : 44));
                    e->R_No[1] = 1;
                }
                break;
            case 1:
                anim_step(e);
                if (e->loop_mark) e->R_No[1] = 2;
                break;
            default: {
                anim_step(e);
                obj_move_x(e);
                // work[4] holds the starting height in whole pixels, so the test passes at first.
                // Once y drops below that line, vertical movement stops and only the horizontal
                // run goes on.
                if (e->y >= ipFixed(e->work[4])) obj_move_y(e);
                // Slots count from 1 and the array from 0: slot 2 reads index 1. Slots out of
                // range also read index 1, which keeps the access in bounds.
                const BgLayer& l =
                    gs().bg_layer_set[(e->bg_layer >= 1 && e->bg_layer <= int16_t(kBgLayers))
                                          ? e->bg_layer - 1
                                          : 1];
                // Ends the run once the creature is more than 256 pixels from its layer's scroll
                // position, on either side.
                if (std::abs(ipPixel(e->x) - ipPixel(l.scroll_x)) > 192 + 64) {
                    ipEnd(e);
                    return;
                }
                break;
            }
        }
    }
    ipDraw(e);
}

// ---- 0x61 side animal --------------------------------------------------------------------------

void ip61Routine(ObjWork* e) {
    if (ipClosing(e)) return;
    const PlayerWork& f = gs().player_work[e->side & 1];
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            anim_set(e, 0, 44);
            e->R_No[0] = 1;
            return;
        case 1:
            if (ipRunning()) {
                anim_step(e);
                // The cue comes from the player on the same side: the animal idles until that
                // player's own step counters reach 1 and 0.
                if (f.R_No[2] == 1 && f.R_No[3] == 0) {
                    e->R_No[0] = 2;
                    e->work2[3] = 16;
                }
            }
            break;
        case 2:
            if (ipRunning()) {
                // Turns round before leaping. The speeds are 16.16 too: vx is 10.5 pixels a frame,
                // mirrored for the second side, and vy starts at 14.5.
                e->facing ^= 1;
                anim_set(e, 0, 45);
                e->work2[3] = 16;
                e->vy = 0xE8000;
                e->ay = -0x6000;
                const bool second = (e->side & 1) != 0;
                e->vx = second ? -0xA8000 : 0xA8000;
                e->ax = second ? -0x1000 : 0x1000;
                e->R_No[0] = 3;
            }
            break;
        default:
            if (ipRunning()) {
                anim_step(e);
                obj_move_x(e);
                obj_move_y(e);
                // Counts running frames only. Starting from 16, the sixteenth one moves the animal
                // a last time and ends it without drawing.
                if (--e->work2[3] <= 0) {
                    ipEnd(e);
                    return;
                }
            }
            break;
    }
    obj_set_disp_pos(e);
    disp_obj_screen(e);
}

// ---- 0x56 scripted piece -----------------------------------------------------------------------

void ip56Routine(ObjWork* e) {
    if (ipClosing(e)) return;
    if (!ipRunning()) return;
    if (e->R_No[0] == 0) {
        // Replaces the table position set at spawn with the midpoint between both players, and a
        // height 92 above player 1's disp_y value. It is taken once, so the piece does not follow
        // them.
        e->x = ipFixed((gs().player_work[0].disp_x + gs().player_work[1].disp_x) / 2);
        e->y = ipFixed(gs().player_work[1].disp_y + 92);
        anim_set(e, 0, e->act_col);
        e->R_No[0] = 1;
        return;
    }
    anim_step(e);
    // Event 255 in the animation data acts as the end mark, so an animation used here must contain
    // it.
    if (e->frame.anim_event == 255) ipEnd(e);
}

// ---- 0x52 and 0x53 runners ---------------------------------------------------------------------

void ipRunnerRoutine(ObjWork* e) {
    ObjWork* o = e->owner;
    const bool first = e->number == 0x52;
    switch (e->R_No[0]) {
        case 0: {
            e->disp_mode = 1;
            effect_shadow_small(e);
            anim_set(e, 0, e->act_col);
            // 0x52 heads for a spot 56 pixels short of the owner, saved at spawn, while 0x53 heads
            // for the owner's x at this moment.
            const int16_t target = first ? e->work[5] : ipPixel(o->x);
            obj_move_to(e, 50, target, ipPixel(e->y), 2, 2);
            // Must equal the frame count given to obj_move_to, because steps 1 and 2 share it to
            // decide when the run is over.
            e->work2[3] = 50;
            e->R_No[0] = 1;
            break;
        }
        case 1:
            if (ipRunning()) {
                anim_step(e);
                obj_move_x(e);
                --e->work2[3];
                // Coming within 112 pixels changes the animation but not the motion. The sound
                // number is 350 for side 0 and 1118 for side 1.
                if (std::abs(ipPixel(e->x) - ipPixel(o->x)) < 112) {
                    sound_play(uint16_t(350 + 768 * (e->side & 1)));
                    anim_next(e);
                    e->R_No[0] = 2;
                }
            }
            break;
        case 2:
            if (ipRunning()) {
                anim_step(e);
                // Uses up what step 1 left of the 50 frames. If 30 were run there, 20 more moves
                // follow here, and the next running frame signals the owner through anim_var[1]
                // and switches to the final animation.
                if (e->work2[3]-- > 0) {
                    obj_move_x(e);
                } else {
                    o->anim_book.anim_var[1] = 9;
                    anim_set(e, 0, first ? 42 : 35);
                    e->R_No[0] = 3;
                }
            }
            break;
        default:
            if (ipRunning()) anim_step(e);
            break;
    }
    ipDraw(e);
}

// ---- 0x60 one-shot animation -------------------------------------------------------------------

void ip60Routine(ObjWork* e) {
    if (ipClosing(e)) return;
    if (e->R_No[0] == 0) {
        e->tables[0] = intro_anim_table(0);
        anim_set(e, 0, e->act_col);
        e->R_No[0] = 1;
        return;
    }
    // Checked before hitstop and the pause flags, so an end request works even while the animation
    // is frozen.
    if (e->end_req == 1 || gs().battle_fx_end) {
        ipEnd(e);
        return;
    }
    // Hitstop counts down even when play is stopped; the animation resumes only after it reaches
    // zero.
    if (e->hitstop) {
        --e->hitstop;
    } else if (ipRunning()) {
        anim_step(e);
        if (e->frame.anim_event == 255) {
            ipEnd(e);
            return;
        }
    }
    // Drawn without obj_set_disp_pos, so the disp_x and disp_y copied from the parent at spawn
    // remain in use.
    disp_obj(e);
}

int32_t ipSpawnRunner(ObjWork* owner, int16_t number) {
    ObjWork* e = ipTake(4, number);
    if (!e) return -1;
    ipLook(e, owner, 6);
    const int16_t ox = ipPixel(owner->x);
    const int16_t centre = bg_scroll_x();
    int16_t x;
    // Facing 0 enters from the left, other values from the right. With centre 512 and a half width
    // of 192, an owner at 400 gives 400 - 256 = 144, while one at 600 gives 512 - 192 - 32 = 288,
    // just past the edge.
    if (owner->facing == 0)
        x = ox < centre ? int16_t(ox - 256) : int16_t(centre - gs().bg_half_width - 32);
    else
        x = ox > centre ? int16_t(ox + 256) : int16_t(centre + gs().bg_half_width + 32);
    e->x = ipFixed(x);
    e->y = owner->y - ipFixed(12);
    // The stopping spot lies on the side the runner comes from. Only 0x52 reads it.
    e->work[5] = int16_t(ox + (owner->facing ? 56 : -56));
    e->act_col = number == 0x52 ? 33 : 34;
    e->prio = e->def_prio = int16_t(owner->def_prio - 2);
    return 0;
}

// The spawners taking an owner read it without a test, so these wrappers turn a null object into
// -1 first.
int32_t ipSpawn2e(ObjWork* obj, int16_t) {
    return obj ? effect_2e_spawn(obj) : -1;
}
int32_t ipSpawn56(ObjWork*, int16_t variant) {
    return effect_56_spawn(variant);
}
int32_t ipSpawn61(ObjWork* obj, int16_t) {
    return obj ? effect_61_spawn(obj) : -1;
}
int32_t ipSpawn52(ObjWork* obj, int16_t) {
    return obj ? effect_52_spawn(obj) : -1;
}
int32_t ipSpawn53(ObjWork* obj, int16_t) {
    return obj ? effect_53_spawn(obj) : -1;
}
// The variant becomes the animation column and is cut to 8 bits, so 256 would select column 0.
int32_t ipSpawn60(ObjWork* obj, int16_t variant) {
    return obj ? effect_60_spawn(obj, uint8_t(variant), 1) : -1;
}

}  // namespace

int32_t effect_2e_spawn(ObjWork* owner) {
    ObjWork* e = ipTake(4, 0x2e);
    if (!e) return -1;
    ipLook(e, owner, 6);
    const bool second = (owner->number & 1) != 0;
    e->x = ipFixed(bg_scroll_x() + (second ? 112 : -112));
    e->vx = second ? 0x50000 : -0x50000;
    e->ax = second ? 0x8000 : -0x8000;
    e->vy = 0x30000;
    e->ay = -0x6000;
    e->y = owner->y - ipFixed(12);
    e->work[4] = ipPixel(e->y);
    e->def_prio = int16_t(owner->def_prio - 12);
    e->prio = int16_t(owner->def_prio - 24);
    e->act_col = 43;
    return 0;
}

int32_t effect_56_spawn(int16_t piece) {
    // Tested before ipTake, so a bad index takes no object from the pool.
    if (piece < 0 || piece >= int16_t(kIntroPieceRows)) return -1;
    const IntroPieceRow& row = intro_piece_row[piece];
    ObjWork* e = ipTake(4, 0x56);
    if (!e) return -1;
    e->work[0] = row.behaviour;
    e->bg_layer = row.slot;
    e->base_attr = uint16_t(row.attr);
    e->attr_flags = 0x4200;
    e->x = ipFixed(row.x);
    e->y = ipFixed(row.y);
    e->prio = e->def_prio = row.prio;
    e->act_col = row.column;
    return 0;
}

int32_t effect_61_spawn(ObjWork* owner) {
    ObjWork* e = ipTake(3, 0x61);
    if (!e) return -1;
    ipLook(e, owner, 0);
    // These two lines override what ipLook copied from the owner and so must come after it.
    e->attr_flags = 0x4200;
    e->bg_layer = 1;
    e->prio = e->def_prio = owner->def_prio;
    e->y = ipFixed(40);
    e->shadow_on = 1;
    e->shadow_dx = 0;
    e->shadow_y = 40;
    e->shadow_prio = 71;
    e->shadow_size = 20;
    const bool second = (owner->number & 1) != 0;
    e->facing = second ? 0 : 1;
    // Starts 108 pixels from the owner, right for the first side and left for the second. The
    // later leap goes the same way, away from the owner.
    e->x = owner->x + ipFixed(second ? -108 : 108);
    return 0;
}

int32_t effect_52_spawn(ObjWork* owner) {
    return ipSpawnRunner(owner, 0x52);
}
int32_t effect_53_spawn(ObjWork* owner) {
    return ipSpawnRunner(owner, 0x53);
}

int32_t effect_60_spawn(ObjWork* parent, uint8_t column, uint8_t disp_mode) {
    ObjWork* e = ipTake(3, 0x60);
    if (!e) return -1;
    e->blink_phase = parent->blink_phase;
    e->facing = parent->facing;
    e->bg_layer = parent->bg_layer;
    e->draw_flag = parent->draw_flag;
    e->attr_flags = parent->attr_flags;
    e->base_attr = parent->base_attr;
    e->disp_x = parent->disp_x;
    e->disp_y = parent->disp_y;
    e->x = parent->x;
    e->y = parent->y;
    e->prio = 26;
    e->hitstop = 0;
    e->act_col = column;
    e->disp_mode = disp_mode;
    // A player supplies its own character and number. Any other parent passes on the owner_char
    // and side it carries, so chained effects keep the original player's identity.
    if (player_of(parent)) {
        e->owner_char = parent->char_id;
        e->side = int16_t(parent->number & 1);
    } else {
        e->owner_char = parent->owner_char;
        e->side = parent->side;
    }
    return 0;
}

namespace intro_extras {
// Both runner kinds share one routine, which tells them apart by e->number, so ipSpawnRunner must
// pass ipTake the right number.
void registerKinds() {
    effect_kind_register(0x2e, ip2eRoutine, ipSpawn2e);
    effect_kind_register(0x52, ipRunnerRoutine, ipSpawn52);
    effect_kind_register(0x53, ipRunnerRoutine, ipSpawn53);
    effect_kind_register(0x56, ip56Routine, ipSpawn56);
    effect_kind_register(0x60, ip60Routine, ipSpawn60);
    effect_kind_register(0x61, ip61Routine, ipSpawn61);
}
}  // namespace intro_extras
