/*
 * Runs the figures, vehicles and props of the fight intros as records of the effect pool. A spawn
 * function takes a record and fills in its place, facing and counters; the registered routine then
 * advances it once a frame, with R_No[0] as its life phase and, for some kinds, R_No[1] as the
 * step within it. Records work together through the owner pointer and through intro_arrived and
 * intro_cue in the game state: a follower reads its vehicle's phase and position, and the
 * companion and its player exchange a cue. While play is stopped, movement and countdowns mostly
 * wait but drawing goes on. At the end a record is first taken off display and freed on a later
 * call, so a routine must not be entered halfway through its phases.
 */
#include "game/logic/effects/intro_effects.h"

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Each entry pairs a script column with a speed in 16.16 pixels a frame, so 0x30000 is 3.0 and
// -0x38000 is -3.5. The sign applies to a figure with facing 0; ixRun reverses it for the other
// facing.
const IntroRunAnim intro_run_25{25, 0x30000};
const IntroRunAnim intro_stop_18{18, 0};
const IntroRunAnim intro_run_26{26, -0x38000};
const IntroRunAnim intro_run_26_fast{26, -0x2c000};
const IntroRunAnim intro_run_27{27, -0x18000};
const IntroRunAnim intro_run_52{52, -0x48000};
// Frames a bystander runs before it stops, picked by the low four bits of a random number, so the
// table must keep 16 entries.
const int16_t intro_pause_table[16] = {40,  50, 160, 70, 80, 100, 30, 200,
                                       340, 10, 110, 18, 40, 60,  30, 150};
// One row for each figure that effect_e3_spawn creates, with sub_kind as the index. The x distance
// and the facing are relative to the opponent and are mirrored with it in ixRushRoutine.
const IntroRushRow intro_rush_row[6] = {
    {48, -8, -1, 0, 18, 30, 90}, {64, 2, 1, 0, 17, 16, 98},     {-32, -8, -1, 1, 18, 4, 92},
    {-64, 2, 1, 1, 17, 24, 96},  {-112, -8, -1, 1, 18, 8, 102}, {-224, 2, 1, 1, 17, 10, 106},
};

namespace {

// Either flag holds the intro. Routines test this around their movement and countdowns, so a held
// figure resumes where it stood with its counters unchanged.
bool introFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

// The shift rounds towards minus infinity, so -0.5 gives pixel -1 and not 0.
int16_t ixPixel(int32_t v) {
    return int16_t(v >> 16);
}
// The shift is done on the unsigned value because shifting a negative int to the left was
// undefined before C++20; -2 still comes out as -2.0.
int32_t ixFixed(int32_t px) {
    return int32_t(uint32_t(px) << 16);
}

// Measured from the current scroll position, so the result holds only for the moment of the call
// and a stored value does not follow the camera.
int16_t ixEdgeLeft() {
    return int16_t(bg_scroll_x() - gs().bg_half_width);
}
int16_t ixEdgeRight() {
    return int16_t(bg_scroll_x() + gs().bg_half_width);
}

// A record of layer `layer` with the common fields of the intro pieces.
ObjWork* ixTake(int16_t layer, int16_t number) {
    ObjWork* e = scenery::take(layer, number, 14, intro_anim_table(0));
    // No record could be taken. The spawn functions pass this on to their callers as -1.
    if (!e) return nullptr;
    e->bg_layer = 2;
    // Both slots hold the same scripts, so a routine may name either one; the rush figure uses
    // both.
    e->tables[1] = e->tables[0];
    return e;
}

// Stores the pointer itself, not a copy of the owner, so the owner's record has to stay valid for
// as long as the piece reads it. The side is the lowest bit of the owner's number.
void ixOwn(ObjWork* e, ObjWork* owner) {
    e->owner = owner;
    e->owner_kind = int16_t(owner->kind);
    e->side = int16_t(owner->number & 1);
    e->owner_char = owner->char_id;
}

void ixDrawAtLayer(ObjWork* e) {
    // The display position has to be refreshed from x and y before the draw, otherwise the piece
    // would appear where it was last shown.
    obj_set_disp_pos(e);
    disp_obj(e);
}

// Facing reverses the table's sign: intro_run_26 at -3.5 moves a figure with facing 1 by +3.5 a
// frame, to the right. The acceleration is cleared so that none is carried over from an earlier
// move.
void ixRun(ObjWork* e, const IntroRunAnim& a) {
    anim_set(e, 0, a.column);
    e->vx = e->facing ? -a.speed : a.speed;
    e->ax = 0;
}

// ---- 0xdc bystander ----------------------------------------------------------------------------

void ixBystanderEnd(ObjWork* e) {
    // Only marks the end. The next call of the routine takes the figure off display and the one
    // after that frees the record.
    e->R_No[0] = 99;
}

// Counts work[4] down; at 0 the behaviour goes to phase `next`.
void ixCountDown(ObjWork* e, int16_t next) {
    // The count drops before the test, so a value of 60 changes the phase on the 60th call, and
    // the new phase does its first work one frame later.
    if (--e->work[4] <= 0) e->R_No[1] = next;
}

// Runs on until out of view by `margin`, then ends the bystander.
void ixRunOut(ObjWork* e, int16_t margin) {
    obj_move_x(e);
    anim_step(e);
    // Tested after the move, so the figure ends in the same frame in which it passes the margin.
    if (!obj_in_view_margin(e, margin)) ixBystanderEnd(e);
}

// Waits for the end of the animation, then runs with `a` in phase `next`.
void ixAfterAnim(ObjWork* e, const IntroRunAnim& a, int16_t next) {
    anim_step(e);
    // 255 is the event the script shows at its end; until then the figure keeps its place.
    if (e->frame.anim_event != 255) return;
    ixRun(e, a);
    e->R_No[1] = next;
}

// The figure starts at the edge of the view where ixBystanderSetUp put it, waits, and then crosses
// to the other side. Variant 6 waits 10 frames and runs at 4.5, variant 0 waits 60 and runs at
// 3.5.
void ixWalkThrough(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            e->disp_mode = 1;
            if (e->sub_kind == 6) {
                e->work[4] = 10;
                ixRun(e, intro_run_52);
                e->y = ixFixed(24);
            } else {
                e->work[4] = 60;
                ixRun(e, intro_run_26);
                e->y = ixFixed(32);
            }
            e->prio = e->def_prio = 27;
            e->R_No[1] = 1;
            return;
        case 1:
            ixCountDown(e, 2);
            return;
        case 2:
            obj_move_x(e);
            anim_step(e);
            // Goes through one more phase instead of ending here, so the end comes a frame after
            // the figure has left the view.
            if (!obj_in_view_margin(e, 48)) e->R_No[1] = 3;
            return;
        default:
            ixBystanderEnd(e);
            return;
    }
}

void ixDash(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            e->disp_mode = 1;
            e->work[4] = 30;
            ixRun(e, intro_run_25);
            e->y = ixFixed(32);
            e->prio = 27;
            e->R_No[1] = 1;
            return;
        case 1:
            ixCountDown(e, 2);
            return;
        default:
            ixRunOut(e, 32);
            return;
    }
}

// Plays its column once in the middle of the view, then turns and runs until it is out of sight.
void ixLookAndGo(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            e->disp_mode = 1;
            anim_set(e, 0, 47);
            e->x = ixFixed(bg_scroll_x());
            e->y = ixFixed(32);
            e->prio = 27;
            e->R_No[1] = 1;
            return;
        case 1:
            anim_step(e);
            if (e->frame.anim_event != 255) return;
            // ixBystanderSetUp has already turned this variant once, so the second turn brings
            // back the facing given at the spawn, and ixRun must come after it to get the right
            // sign.
            e->facing ^= 1;
            ixRun(e, intro_run_26_fast);
            e->R_No[1] = 2;
            return;
        default:
            ixRunOut(e, 32);
            return;
    }
}

void ixStopAndGo(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            e->work[4] = 30;
            e->disp_mode = 1;
            // With a speed of 0 this only selects the column. The countdown in the next phase does
            // not step the animation, so its first frame is held for 30 frames before it plays.
            ixRun(e, intro_stop_18);
            e->x = ixFixed(bg_scroll_x() + (e->facing ? 48 : -48));
            e->y = ixFixed(32);
            e->prio = 27;
            e->R_No[1] = 1;
            return;
        case 1:
            ixCountDown(e, 2);
            return;
        case 2:
            ixAfterAnim(e, intro_run_25, 3);
            return;
        default:
            ixRunOut(e, 32);
            return;
    }
}

void ixRunPauseRun(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            e->work[4] = 30;
            e->disp_mode = 1;
            ixRun(e, intro_run_25);
            e->y = ixFixed(32);
            e->prio = 27;
            // Kept apart from work[4], which first counts the 30 frames of waiting. An entry of 40
            // means 40 frames of running before the stop.
            e->work[7] = intro_pause_table[random_64() & 15];
            e->R_No[1] = 1;
            return;
        case 1:
            ixCountDown(e, 2);
            return;
        case 2:
            anim_step(e);
            // The view is not tested here; only the last phase checks whether the figure has left
            // it.
            obj_move_x(e);
            if (--e->work[7] > 0) return;
            ixRun(e, intro_stop_18);
            e->R_No[1] = 3;
            return;
        case 3:
            ixAfterAnim(e, intro_run_25, 4);
            return;
        default:
            ixRunOut(e, 32);
            return;
    }
}

void ixBystanderSetUp(ObjWork* e) {
    e->shadow_on = 1;
    e->shadow_prio = 71;
    switch (e->sub_kind) {
        case 0:
        case 6:
            if (e->sub_kind == 0) {
                e->shadow_dx = -4;
                e->shadow_y = 33;
                e->shadow_size = 3;
            } else {
                e->shadow_dx = -2;
                e->shadow_y = 24;
                e->shadow_size = 8;
                // Variant 6 takes its colours from a player in place of the fixed 58 of the spawn:
                // from the first if that one is character 7, otherwise from the second, whoever
                // that is.
                const int32_t from = gs().player_work[0].char_id == 7 ? 0 : 1;
                e->base_attr = gs().player_work[from].base_attr;
            }
            // Facing 1 starts at the left edge and facing 0 at the right, so the run of
            // ixWalkThrough leads into the view.
            e->x = ixFixed(e->facing ? ixEdgeLeft() : ixEdgeRight());
            return;
        case 2:
            e->shadow_dx = -4;
            e->shadow_y = 33;
            e->shadow_size = 3;
            // This variant gets no x here because ixLookAndGo places it in the middle of the view
            // itself.
            e->facing ^= 1;
            return;
        default:
            e->shadow_dx = 0;
            e->shadow_y = 33;
            e->shadow_size = 0;
            e->x = ixFixed(e->facing ? ixEdgeRight() : ixEdgeLeft());
            e->facing ^= 1;
            return;
    }
}

void ixBystanderRoutine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            ixBystanderSetUp(e);
            e->R_No[0] = 1;
            // The set-up runs straight on into the behaviour, so the figure takes its first step
            // in the same frame unless the intro is held.
            [[fallthrough]];
        case 1:
            if (!introFrozen()) {
                switch (e->sub_kind) {
                    case 0:
                    case 6:
                        ixWalkThrough(e);
                        break;
                    case 1:
                    case 3:
                        ixDash(e);
                        break;
                    case 2:
                        ixLookAndGo(e);
                        break;
                    case 4:
                        ixStopAndGo(e);
                        break;
                    default:
                        ixRunPauseRun(e);
                        break;
                }
            }
            // The behaviour may have ended the figure just now; the phase is tested again so that
            // an ended one is not drawn.
            if (e->R_No[0] == 1) obj_disp_screen(e);
            return;
        case 99:
            e->disp_mode = 0;
            e->R_No[0] = 100;
            return;
        default:
            effect_free(e);
            return;
    }
}

// ---- 0xdd companion ----------------------------------------------------------------------------

void ixCompanionRoutine(ObjWork* e) {
    // The companion waits in its first column until the owner raises the cue, answers with a
    // second column, and then leaves the view in 60 frames.
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            e->shadow_on = 1;
            e->shadow_dx = e->shadow_y = 0;
            e->shadow_prio = 71;
            e->shadow_size = 16;
            anim_set(e, 0, 12);
            e->R_No[0] = 1;
            return;
        case 1:
            break;
        case 99:
            e->R_No[0] = 100;
            return;
        case 100:
            effect_free(e);
            return;
        default:
            effect_free(e);
            return;
    }
    // A reference into the owner's own variables, used in both directions: the owner makes it
    // nonzero to start the companion, and the companion writes 2 when its answer has played to the
    // end.
    int16_t& cue = e->owner->anim_book.anim_var[0];
    if (!introFrozen()) {
        switch (e->R_No[1]) {
            case 0:
                anim_step(e);
                if (cue) {
                    anim_set(e, 0, 13);
                    e->R_No[1] = 1;
                }
                break;
            case 1:
                anim_step(e);
                if (e->frame.anim_event != 255) break;
                cue = 2;
                anim_set_frame(e, 0, 0, 3, 0);
                e->facing ^= 1;
                e->work[4] = 60;
                // The goal in work[5] was fixed at the spawn, 32 pixels beyond the edge of the
                // view, and the height stays as it is. The 60 frames given here must match work[4]
                // above.
                obj_aim_to(e, 60, e->work[5], ixPixel(e->y));
                e->R_No[1] = 2;
                break;
            default:
                // With 60 loaded, this holds for 60 frames, one for each planned move, and the
                // next frame ends the figure.
                if (--e->work[4] >= 0) {
                    anim_step(e);
                    obj_move_x(e);
                    // Draws here and returns, so that the common draw at the end is not made as
                    // well.
                    ixDrawAtLayer(e);
                    return;
                }
                e->disp_mode = 0;
                e->R_No[0] = 99;
                return;
        }
    }
    obj_disp_stage(e);
}

// ---- Vehicles ----------------------------------------------------------------------------------

// The vehicle's steps (0xe1 and the car 0x7d); `drive_col` its first column.
void ixVehicleSteps(ObjWork* e, int16_t drive_col, int16_t arrive_col) {
    const int32_t side = e->side & 1;
    const bool frozen = introFrozen();
    switch (e->R_No[0]) {
        case 0:
            // A vehicle that has not yet appeared waits out the hold without being drawn; from
            // phase 1 on it is drawn even while held.
            if (frozen) return;
            e->R_No[0] = 1;
            e->disp_mode = 1;
            anim_set(e, 0, drive_col);
            // The sound number depends on the side: 308 for side 0 and 308 + 768 = 1076 for side
            // 1.
            sound_play(uint16_t(308 + 768 * side));
            return;
        case 1:
            if (!frozen) {
                anim_step(e);
                // The last of the planned moves lands on the goal on the frame it arrives.
                obj_move_x(e);
                // Loaded with 40 by ixSpawnVehicle, the same number as in its move plan, so the
                // arrival falls on the 40th move.
                if (--e->work[4] <= 0) {
                    e->R_No[0] = 2;
                    gs().intro_arrived[side] = 1;
                    anim_set(e, 0, arrive_col);
                    sound_request_pan(gs().game_on ? 309 : 304, 64);
                }
            }
            break;
        case 2:
            if (!frozen) {
                anim_step(e);
                // The script directs this phase: event 2 gives the side its cue and event 1 begins
                // the departure. The cue stays set until the vehicle has gone.
                if (e->frame.anim_event == 1) {
                    e->R_No[0] = 3;
                    e->work[4] = 20;
                } else if (e->frame.anim_event == 2) {
                    gs().intro_cue[side] = 1;
                }
            }
            break;
        case 3:
            // Loaded with 20, the count falls below 0 on the 21st frame.
            if (!frozen && --e->work[4] < 0) {
                e->R_No[0] = 4;
                e->work[4] = 48;
                // Reverses the way it came: a vehicle with facing 1 entered from the left and goes
                // back to the left, starting at 2.0 and gaining 1/16 pixel a frame.
                e->vx = e->facing ? -0x20000 : 0x20000;
                e->ax = e->facing ? -0x1000 : 0x1000;
            }
            break;
        case 4:
            if (!frozen) {
                if (--e->work[4] < 0)
                    e->R_No[0] = 5;
                else
                    obj_move_x(e);
            }
            break;
        case 5:
            e->R_No[0] = 6;
            gs().intro_cue[side] = 0;
            e->disp_mode = 0;
            return;
        case 6:
            // The record stays in the pool for a little longer after it is hidden, as the follower
            // reads its phase and position through the owner pointer.
            e->R_No[0] = 7;
            return;
        default:
            effect_free(e);
            return;
    }
    ixDrawAtLayer(e);
}

// The follower's steps (0xe2 and 0x7e): it animates while its vehicle drives in, plays its
// leaving column once the vehicle has arrived and hides at that column's frame mark 1.
void ixFollowerSteps(ObjWork* e, int16_t first_col, int16_t leave_col) {
    ObjWork* v = e->owner;
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->disp_mode = 1;
            anim_set(e, 0, first_col);
            return;
        case 1:
            if (!introFrozen()) {
                // Phases 0 and 1 are the drive in. Anything higher means that the vehicle has
                // arrived, and the follower changes its column once.
                if (v->R_No[0] <= 1) {
                    anim_step(e);
                } else {
                    e->R_No[0] = 2;
                    anim_set(e, 0, leave_col);
                }
            }
            break;
        case 2:
            if (!introFrozen()) {
                anim_step(e);
                if (e->frame.anim_event == 1) {
                    e->disp_mode = 0;
                    e->R_No[0] = 3;
                }
            }
            break;
        case 3:
            e->R_No[0] = 4;
            return;
        default:
            effect_free(e);
            return;
    }
    // A follower that reached its mark in this call is already in phase 3 and is not drawn again.
    if (e->R_No[0] <= 2) {
        // Only x is copied, since the vehicle moves along x alone and y was taken over at the
        // spawn.
        e->x = v->x;
        ixDrawAtLayer(e);
    }
}

void ixE1Routine(ObjWork* e) {
    ixVehicleSteps(e, 103, 104);
}
void ixE2Routine(ObjWork* e) {
    ixFollowerSteps(e, 105, 106);
}

// ---- 0xe3 rush figure --------------------------------------------------------------------------

void ixRushRoutine(ObjWork* e) {
    // The steps are counted in R_No[1], and R_No[0] leaves 0 only when the figure has flown out of
    // view, so any other value means that the record can be freed.
    if (e->R_No[0] != 0) {
        effect_free(e);
        return;
    }
    const ObjWork& opp = gs().player_work[(e->side & 1) ^ 1];
    // An index outside the table falls back to the first row.
    const IntroRushRow& row = intro_rush_row[e->sub_kind < 6 ? e->sub_kind : 0];
    if (!introFrozen()) {
        switch (e->R_No[1]) {
            case 0:
                e->disp_mode = 1;
                e->facing = uint8_t((row.facing ^ opp.facing) & 1);
                // Mirrored with the opponent: a row distance of 48 puts the figure at +48 when the
                // opponent has facing 0 and at -48 otherwise. It is worked out on the first step,
                // from where the opponent stands by then, and replaces the x of the spawn.
                e->x = opp.x + ixFixed(opp.facing ? -row.x : row.x);
                anim_set(e, 0, 0);
                e->R_No[1] = 1;
                break;
            case 1:
                // Both waits run together, so the second is a total measured from the start. With
                // 30 and 90, this phase lasts 31 frames and the next one the remaining 60.
                --e->work[5];
                if (--e->work[4] < 0) e->R_No[1] = 2;
                break;
            case 2:
                anim_step(e);
                if (--e->work[5] < 0) {
                    e->R_No[1] = 3;
                    anim_set(e, 1, 108);
                }
                break;
            case 3:
                anim_step(e);
                if (e->frame.anim_event == 1) {
                    e->vx = e->ax = 0;
                    // A leap at 7.5 a frame that loses 0.375 each time, so it would reach its top
                    // after 20 frames. The script's event 2 decides when it turns into the dash.
                    e->vy = 0x78000;
                    e->ay = -0x6000;
                    e->R_No[1] = 4;
                }
                break;
            case 4:
                obj_move_y(e);
                anim_step(e);
                if (e->frame.anim_event == 2) {
                    // The dash goes 8.0 a frame in the direction of the facing, sinking at 0.5 at
                    // first; the upward 0.25 a frame soon turns that into a climb.
                    e->vx = e->facing ? 0x80000 : -0x80000;
                    e->vy = -0x8000;
                    e->ay = 0x4000;
                    e->R_No[1] = 5;
                }
                break;
            default:
                obj_move_x(e);
                obj_move_y(e);
                if (!obj_in_view_margin(e, 208)) {
                    e->disp_mode = 0;
                    e->R_No[0] = 99;
                    return;
                }
                break;
        }
    }
    obj_disp_stage(e);
}

// ---- The car, its follower and the prop --------------------------------------------------------

int32_t ixSpawnVehicle(ObjWork* player, int16_t number, int16_t column, int16_t attr_add,
                       int16_t from_left, int16_t stop) {
    ObjWork* e = ixTake(3, number);
    if (!e) return -1;
    const int32_t side = player->number & 1;
    gs().intro_cue[side] = 0;
    // Cleared before the car sets out, because ixVehicleSteps reports the arrival by writing 1 and
    // an old 1 would read as already there.
    if (number == 0x7d) gs().intro_arrived[side] = 0;
    e->act_col = column;
    e->prio = e->def_prio = 57;
    e->disp_mode = 0;
    e->base_attr = uint16_t(player->base_attr + attr_add);
    e->on_layer = 0;
    e->side = int16_t(side);
    e->owner_char = player->char_id;
    e->work[4] = 40;
    e->y = 0;
    int16_t goal;
    if (from_left) {
        // Starts 320 from the centre and stops at the given distance from it: with a stop of 168,
        // the vehicle covers 152 pixels in its 40 frames.
        e->x = ixFixed(gs().intro_centre_x - 320);
        e->facing = 1;
        goal = int16_t(gs().intro_centre_x - stop);
    } else {
        e->x = ixFixed(gs().intro_centre_x + 320);
        e->facing = 0;
        goal = int16_t(gs().intro_centre_x + stop);
    }
    obj_move_to(e, 40, goal, 0, 1, 1);
    // The follower is created last because it copies the vehicle's position, facing, colours and
    // priority. The result is the follower's, so -1 can also mean that the vehicle itself was
    // created.
    return number == 0x7d ? effect_7e_spawn(e) : effect_e2_spawn(e);
}

// Copies what the follower shares with its vehicle and sets its priority one lower. The vehicle is
// kept as a pointer and read on later frames.
int32_t ixSpawnFollower(ObjWork* vehicle, int16_t number, int16_t column) {
    ObjWork* e = ixTake(3, number);
    if (!e) return -1;
    e->owner = vehicle;
    e->owner_kind = int16_t(vehicle->kind);
    e->side = vehicle->side;
    e->disp_mode = 0;
    e->act_col = column;
    e->prio = e->def_prio = int16_t(vehicle->def_prio - 1);
    e->x = vehicle->x;
    e->y = vehicle->y;
    e->facing = vehicle->facing;
    e->base_attr = vehicle->base_attr;
    return 0;
}

// The follower's leaving column: 19 when the car's opponent is character 16.
int16_t ix7eLeaveColumn(const ObjWork* car) {
    return gs().player_work[(car->side & 1) ^ 1].char_id == 16 ? 19 : 11;
}

// Adapters to the one signature that the kind table expects. A bystander belongs to nobody, so a
// null object is accepted here and gives facing 0, while the other adapters answer null with -1.
int32_t ixSpawnDc(ObjWork* obj, int16_t variant) {
    return effect_dc_spawn(obj ? obj->facing : 0, variant);
}
int32_t ixSpawnDd(ObjWork* obj, int16_t) {
    return obj ? effect_dd_spawn(obj) : -1;
}
int32_t ixSpawnE1(ObjWork* obj, int16_t) {
    return obj ? effect_e1_spawn(obj) : -1;
}
int32_t ixSpawnE3(ObjWork* obj, int16_t) {
    return obj ? effect_e3_spawn(obj) : -1;
}
int32_t ixSpawn7d(ObjWork* obj, int16_t variant) {
    return obj ? effect_7d_spawn(obj, variant) : -1;
}
int32_t ixSpawn80(ObjWork* obj, int16_t) {
    return obj ? effect_80_spawn(obj) : -1;
}

}  // namespace

// Reads the loaded scripts file: a count, then one 32-bit offset for each table, measured from the
// start of the file. Returns null while the file is not loaded or when the index or offset lies
// outside it, so that a bad table number yields no scripts instead of a stray pointer.
const uint8_t* intro_anim_table(uint32_t table) {
    const uint8_t* file = file_image_of(game_file::kIntroScripts);
    const uint32_t size = file_size_of(game_file::kIntroScripts);
    if (!file || size < 4) return nullptr;
    uint32_t count, offset;
    std::memcpy(&count, file, 4);
    // Entry t ends at byte 8 + 4 * t, so table 0 needs a file of at least 8 bytes. The sum is made
    // in 64 bits so that a very large index cannot wrap round and pass.
    if (table >= count || 8 + 4 * uint64_t(table) > size) return nullptr;
    std::memcpy(&offset, file + 4 + 4 * table, 4);
    return offset >= 4 && offset < size ? file + offset : nullptr;
}

int32_t effect_dc_spawn(int16_t facing, int16_t variant) {
    ObjWork* e = ixTake(4, 0xdc);
    if (!e) return -1;
    // The variant selects the behaviour in ixBystanderRoutine; a value outside 0 to 6 becomes the
    // walk-through of variant 0.
    e->sub_kind = uint8_t(variant >= 0 && variant <= 6 ? variant : 0);
    e->facing = uint8_t(facing & 1);
    e->base_attr = 58;
    return 0;
}

int32_t effect_dd_spawn(ObjWork* player) {
    ObjWork* e = ixTake(4, 0xdd);
    if (!e) return -1;
    ixOwn(e, player);
    e->attr_flags = player->attr_flags;
    e->base_attr = uint16_t(player->base_attr + 1);
    // A player without a layer of its own would put the companion on layer 0, so 2 is used in that
    // case.
    e->bg_layer = player->bg_layer ? player->bg_layer : 2;
    e->facing = player->facing;
    // The side depends on the facing: a player at 100 with facing 1 gets its companion at 36, with
    // facing 0 at 164.
    e->x = player->x + ixFixed(player->facing ? -64 : 64);
    e->y = player->y - ixFixed(2);
    e->prio = e->def_prio = int16_t(player->def_prio - 12);
    e->on_layer = 0;
    // The place the companion runs to at the end, taken from the view as it is at the spawn, on
    // the same side of the player as the companion.
    e->work[5] = int16_t(player->facing ? ixEdgeLeft() - 32 : ixEdgeRight() + 32);
    return 0;
}

int32_t effect_e1_spawn(ObjWork* player) {
    return ixSpawnVehicle(player, 0xe1, 103, 4, (player->number & 1) == 0, 168);
}

int32_t effect_e2_spawn(ObjWork* vehicle) {
    return ixSpawnFollower(vehicle, 0xe2, 105);
}

// Creates the six figures of the rush against the other player. If the pool runs out on the way,
// it returns -1 and the figures already made stay in place.
int32_t effect_e3_spawn(ObjWork* player) {
    const int32_t side = player->number & 1;
    const ObjWork& opp = gs().player_work[side ^ 1];
    for (uint8_t n = 0; n < 6; ++n) {
        ObjWork* e = ixTake(3, 0xe3);
        if (!e) return -1;
        const IntroRushRow& row = intro_rush_row[n];
        e->sub_kind = n;
        ixOwn(e, player);
        e->base_attr = side ? 8 : 0;
        // Provisional: the first step of ixRushRoutine sets x and facing from the opponent. Height
        // and priority are final here.
        e->x = ixFixed(row.x);
        e->y = opp.y + ixFixed(row.dy);
        e->prio = e->def_prio = int16_t(opp.def_prio + row.prio);
        e->shadow_prio = int16_t(e->prio + 5);
        e->facing = uint8_t(row.facing);
        e->shadow_size = row.shadow;
        e->work[4] = row.wait1;
        e->work[5] = row.wait2;
        e->act_col = 0;
        e->shadow_on = 1;
        e->shadow_dx = 6;
        e->shadow_y = 0;
    }
    return 0;
}

int32_t effect_7d_spawn(ObjWork* fighter, int16_t left_side) {
    // The fighter whose side bit equals left_side drives in from the left, the other one from the
    // right.
    return ixSpawnVehicle(fighter, 0x7d, 8, 6, (fighter->number & 1) == (left_side & 1), 192);
}

int32_t effect_7e_spawn(ObjWork* car) {
    return ixSpawnFollower(car, 0x7e, 10);
}

int32_t effect_80_spawn(ObjWork* fighter) {
    ObjWork* e = ixTake(2, 0x80);
    if (!e) return -1;
    ixOwn(e, fighter);
    e->facing = fighter->facing;
    e->prio = e->def_prio = 20;
    e->base_attr = fighter->base_attr;
    // Clears the fraction so that the prop starts on a whole pixel.
    e->x = fighter->x & ~0xFFFF;
    e->y = fighter->y & ~0xFFFF;
    e->disp_x = ixPixel(fighter->x);
    e->disp_y = ixPixel(fighter->y);
    // Chosen to differ from an ordinary script position, so that the first comparison in
    // effect_80_routine counts as a change and sets the frame.
    e->anim_pos = -1;
    return 0;
}

void effect_7d_routine(ObjWork* e) {
    ixVehicleSteps(e, 8, 9);
}

void effect_7e_routine(ObjWork* e) {
    ixFollowerSteps(e, 10, ix7eLeaveColumn(e->owner));
}

void effect_80_routine(ObjWork* e) {
    ObjWork* f = e->owner;
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->disp_mode = 1;
            anim_set(e, 0, 12);
            return;
        case 1: {
            // The fighter's intro step: 0 and 2 follow its animation, 3 throws the prop.
            const int16_t step = f->R_No[3];
            // The frame is set again only when the fighter's own position has changed. The
            // position divided by the entry size gives the entry's index, so position 24 with
            // entries of 8 selects frame 3 + 2 = 5. The test for a positive size also prevents a
            // division by zero.
            if ((step == 0 || step == 2) && f->anim_pos != e->anim_pos && f->anim_entry > 0) {
                anim_set_frame(e, 0, 12, int16_t(f->anim_pos / f->anim_entry + 2), 0);
                e->anim_pos = f->anim_pos;
            } else if (step >= 3) {
                e->R_No[0] = 2;
            }
            obj_disp_stage(e);
            return;
        }
        case 2:
            e->R_No[0] = 3;
            anim_set(e, 0, 13);
            e->vy = 0;
            e->ay = -0x1800;
            // The prop leaves on its owner's side: 61 pixels to the left and then 3.0 a frame
            // leftwards for side 0, mirrored for side 1.
            if ((e->side & 1) == 0) {
                e->x -= ixFixed(61);
                e->vx = -0x30000;
                e->ax = -0x200;
            } else {
                e->x += ixFixed(61);
                e->vx = 0x30000;
                e->ax = 0x200;
            }
            // An absolute height, whatever the fighter's own y is.
            e->y = ixFixed(137);
            obj_disp_stage(e);
            return;
        case 3:
            if (!introFrozen()) {
                obj_move_x(e);
                obj_move_y(e);
                anim_step(e);
                // Any event of the flying column ends the flight, not one particular value.
                if (e->frame.anim_event != 0) {
                    e->R_No[0] = 4;
                    e->disp_mode = 0;
                }
            }
            obj_disp_stage(e);
            return;
        case 4:
            e->R_No[0] = 5;
            return;
        default:
            effect_free(e);
            return;
    }
}

namespace intro_effects {
// Connects each kind number with its routine and its spawner. The two followers have no spawner
// because only their vehicles create them, passing themselves as the owner that ixFollowerSteps
// depends on.
void registerKinds() {
    effect_kind_register(0x7d, effect_7d_routine, ixSpawn7d);
    effect_kind_register(0x7e, effect_7e_routine, nullptr);
    effect_kind_register(0x80, effect_80_routine, ixSpawn80);
    effect_kind_register(0xdc, ixBystanderRoutine, ixSpawnDc);
    effect_kind_register(0xdd, ixCompanionRoutine, ixSpawnDd);
    effect_kind_register(0xe1, ixE1Routine, ixSpawnE1);
    effect_kind_register(0xe2, ixE2Routine, nullptr);
    effect_kind_register(0xe3, ixRushRoutine, ixSpawnE3);
}
}  // namespace intro_effects
