/*
 * Runs the effects that hang on a fighter or take over the screen for one: pictures, props,
 * bystanders, flashes, pushes and body pieces. A spawner takes a record from the effect pool and
 * fills in its starting values. The routine of that kind then moves it on a step per call, with
 * R_No[0] as the main state. Records read their owner's live state, so many of them end when the
 * fighter leaves a move or is hit again. Shared state lies in gs(): the freeze flags, the round
 * flow, the background layers and the colour overrides. fighter_attached_register must run before
 * these kinds can be spawned by number.
 */
#include "game/logic/effects/fighter_attached.h"

#include <cstdlib>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/move_fx_steps.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

// One row per character index, looked up through charRow. dx is mirrored by the owner's facing, dy
// is added to its display height, and column is the animation column set once at the start.
const SpeedupRow speedup_rows[kAttachedChars] = {
    {2, 136, 4},  {40, 92, 3}, {-4, 104, 2}, {2, 92, 5},    {40, 88, 5},  {8, 94, 2},   {8, 106, 2},
    {20, 78, 2},  {30, 96, 2}, {10, 88, 3},  {2, 92, 5},    {-4, 104, 2}, {-4, 104, 5}, {2, 136, 4},
    {-4, 104, 2}, {6, 90, 2},  {-4, 104, 2}, {-41, 127, 5}, {-4, 104, 4}, {-4, 104, 4},
};
// Animation steps per frame, indexed by half the press weight with the index capped at 6. A weight
// of 5 gives index 2 and so 2 steps; a weight of 12 or more gives index 6 and 3 steps.
const uint8_t speedup_steps[7] = {1, 1, 2, 2, 3, 3, 3};

// Our stage bystanders: three of the eight by stage and round (one line per stage).
const uint8_t bystander_pick[kBystanderStages * 4][4] = {
    {0, 3, 6, 0}, {1, 4, 7, 0}, {2, 5, 0, 0}, {3, 6, 1, 0}, {1, 4, 7, 0}, {2, 5, 0, 0},
    {3, 6, 1, 0}, {4, 7, 2, 0}, {2, 5, 0, 0}, {3, 6, 1, 0}, {4, 7, 2, 0}, {5, 0, 3, 0},
    {3, 6, 1, 0}, {4, 7, 2, 0}, {5, 0, 3, 0}, {6, 1, 4, 0}, {4, 7, 2, 0}, {5, 0, 3, 0},
    {6, 1, 4, 0}, {7, 2, 5, 0}, {5, 0, 3, 0}, {6, 1, 4, 0}, {7, 2, 5, 0}, {0, 3, 6, 0},
    {6, 1, 4, 0}, {7, 2, 5, 0}, {0, 3, 6, 0}, {1, 4, 7, 0}, {7, 2, 5, 0}, {0, 3, 6, 0},
    {1, 4, 7, 0}, {2, 5, 0, 0}, {0, 3, 6, 0}, {1, 4, 7, 0}, {2, 5, 0, 0}, {3, 6, 1, 0},
    {1, 4, 7, 0}, {2, 5, 0, 0}, {3, 6, 1, 0}, {4, 7, 2, 0}, {2, 5, 0, 0}, {3, 6, 1, 0},
    {4, 7, 2, 0}, {5, 0, 3, 0}, {3, 6, 1, 0}, {4, 7, 2, 0}, {5, 0, 3, 0}, {6, 1, 4, 0},
    {4, 7, 2, 0}, {5, 0, 3, 0}, {6, 1, 4, 0}, {7, 2, 5, 0}, {5, 0, 3, 0}, {6, 1, 4, 0},
    {7, 2, 5, 0}, {0, 3, 6, 0}, {6, 1, 4, 0}, {7, 2, 5, 0}, {0, 3, 6, 0}, {1, 4, 7, 0},
    {7, 2, 5, 0}, {0, 3, 6, 0}, {1, 4, 7, 0}, {2, 5, 0, 0}, {0, 3, 6, 0}, {1, 4, 7, 0},
    {2, 5, 0, 0}, {3, 6, 1, 0}, {1, 4, 7, 0}, {2, 5, 0, 0}, {3, 6, 1, 0}, {4, 7, 2, 0},
    {2, 5, 0, 0}, {3, 6, 1, 0}, {4, 7, 2, 0}, {5, 0, 3, 0}, {3, 6, 1, 0}, {4, 7, 2, 0},
    {5, 0, 3, 0}, {6, 1, 4, 0}, {4, 7, 2, 0}, {5, 0, 3, 0}, {6, 1, 4, 0}, {7, 2, 5, 0},
    {5, 0, 3, 0}, {6, 1, 4, 0}, {7, 2, 5, 0}, {0, 3, 6, 0},
};
// Used when the two gauges end close together. bystander_react_pick takes row (frame counter bit
// 0) + 2 * (1 if round_winner is nonzero), and the first three bytes then belong to bystander
// slots 0 to 2.
const uint8_t bystander_react[4][4] = {
    {0, 0, 1, 255}, {1, 0, 0, 255}, {1, 1, 0, 255}, {0, 1, 1, 255}};

namespace {

constexpr int16_t kFxGroup = 14;

// Routines that ask this skip their movement, timers and animation while it is true but mostly go
// on drawing, so a frozen effect stays visible. The 0x85 flash and blackout and the colour script
// of 0x8b do not stop for it.
bool attachedFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

int16_t pixelOf(int32_t v) {
    return int16_t(v >> 16);
}

// The shift is done unsigned because shifting a negative signed value left was undefined before
// C++20. For example, -6 becomes 0xFFFA0000, which is -6.0 in 16.16.
int32_t fixedOf(int32_t pixel) {
    return int32_t(uint32_t(pixel) << 16);
}

// The record's animation table; without one (a data file that lacks it) the record is given
// back: it could not animate.
bool attachedTable(ObjWork* e, uint32_t table) {
    // A false result means the record has already gone back to the pool. Callers must return at
    // once and not touch `e` again, which is why the spawners call this as their last step.
    e->tables[0] = fight_fx_anim_table(table);
    if (e->tables[0]) return true;
    effect_free(e);
    return false;
}

bool attachedGroup(ObjWork* e, uint32_t table) {
    e->gfx_group = kFxGroup;
    e->render_kind = int16_t(gfx_group_kind(kFxGroup));
    return attachedTable(e, table);
}

// The closing steps every effect here shares: 2 -> 3 -> free.
bool attachedClosing(ObjWork* e) {
    return move_fx::closing(e);
}

// Only hides the record and sets state 2. The next call enters attachedClosing, which finishes it,
// so a routine that uses this has to begin with that check. The record itself stays valid until
// then.
void attachedHide(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 2;
}

// Negative and too large character numbers fall back to row 0, so the result can index any table
// of kAttachedChars rows.
uint32_t charRow(int16_t ch) {
    return ch >= 0 && ch < int16_t(kAttachedChars) ? uint32_t(ch) : 0;
}

// ---- 0x78 speed-up picture ----------------------------------------------------------------------

void routine78(ObjWork* e) {
    // The closing check comes first because states 2 and 3 belong to it; the code below only
    // handles states 0 and 1.
    if (attachedClosing(e)) return;
    PlayerWork* p = player_of(e->owner);
    const SpeedupRow& row = speedup_rows[charRow(e->owner_char)];
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = 1;
        e->attr_flags = 0x4200;
        e->base_attr = 0x2020;
        anim_set(e, 0, row.column);
    }
    // The picture lives only while its owner stays in state 1, step 25. The test also runs on the
    // first call, so a picture spawned outside that state is hidden again before it is ever drawn.
    if (e->end_req == 1 || gs().round_fx_end || !p || p->R_No[1] != 1 || p->R_No[2] != 25) {
        attachedHide(e);
        return;
    }
    if (!attachedFrozen() && !either_player_held()) {
        // Stronger pressing plays the animation faster by stepping it up to three times in one
        // frame. Masking the player number with 1 keeps the index within the two command records.
        const uint32_t half = gs().cmd_work[p->number & 1].press_weight / 2u;
        for (uint32_t n = speedup_steps[half < 6 ? half : 6]; n > 0; --n) anim_step(e);
    }
    // Placed afresh each frame from the owner's display position. With a dx of 40 the picture
    // stands 40 pixels to the right when facing is set and 40 to the left when it is not.
    e->disp_x = int16_t(p->facing ? p->disp_x + row.dx : p->disp_x - row.dx);
    e->disp_y = int16_t(p->disp_y + row.dy);
    e->prio = int16_t(p->prio - 4);
    disp_obj_auto(e);
}

// ---- 0x79 partner -------------------------------------------------------------------------------

constexpr int16_t kPartnerTurnCol = 67;  // the owner's column in which the partner stops at it

// The partner flies in (state 1), covers the rest of the way with its animation running (state 2),
// then stays and plays a final column (state 3). A freeze holds the countdown and the movement
// together, so the planned flight still ends at the planned place.
void routine79(ObjWork* e) {
    const ObjWork* o = e->owner;
    const bool frozen = attachedFrozen();
    switch (e->R_No[0]) {
        case 0: {
            e->R_No[0] = 1;
            e->disp_mode = 1;
            effect_shadow_small(e);
            anim_set(e, 0, kPartnerColumn);
            // Must equal the frame count given to obj_move_to_from_vel below. States 1 and 2 share
            // this countdown, so state 2 flies only what state 1 left over.
            e->work[4] = 64;
            // The goal is 74 pixels to one side of the owner, chosen by its facing: an owner at
            // 300 gives 374 with facing set and 226 without. In column kPartnerTurnCol the goal is
            // the owner's own x. Without an owner the record's own position stands in.
            const int16_t ox = o ? pixelOf(o->x) : pixelOf(e->x);
            const int16_t tx = o && o->anim_col == kPartnerTurnCol ? ox
                               : o && o->facing                    ? int16_t(ox + 74)
                                                                   : int16_t(ox - 74);
            obj_move_to_from_vel(e, 64, tx, pixelOf(e->y), 2, 2);
            break;
        }
        case 1:
            if (frozen) break;
            --e->work[4];
            obj_move_x(e);
            obj_move_y(e);
            // Beside the owner, or (an owner that ran off) at the end of the planned flight.
            if ((o && std::abs(pixelOf(e->x) - pixelOf(o->x)) <= 144) || e->work[4] <= 0) {
                e->R_No[0] = 2;
                // Side 0 plays sound 350 and side 1 plays 768 + 350 = 1118.
                sound_play(uint16_t(768 * (e->side & 1) + 350));
                anim_loop_back_now(e);
            }
            break;
        case 2:
            if (frozen) break;
            anim_step(e);
            obj_move_x(e);
            obj_move_y(e);
            // If state 1 already ran the countdown down to 0, this goes to -1 on the first call,
            // so state 2 then lasts a single frame.
            if (--e->work[4] <= 0) {
                e->R_No[0] = 3;
                anim_set(e, 0,
                         int16_t(o && o->anim_col == kPartnerTurnCol ? kPartnerColumn + 1
                                                                     : kPartnerColumn + 2));
            }
            break;
        default:
            if (!frozen) anim_step(e);
            break;
    }
    obj_set_disp_pos(e);
    disp_obj(e);
}

// ---- 0x81 stage bystanders ----------------------------------------------------------------------

struct BystanderPos {
    // dx counts from the scroll position at the first step, y is the standing height, and prio is
    // an offset to which routine81 adds 32, so the middle slot ends up at 28 and the outer two at
    // 30.
    int16_t dx, y, prio;
};
constexpr BystanderPos kBystanderPos[3] = {{-64, -6, -2}, {0, -8, -4}, {64, -6, -2}};
constexpr int16_t kBystanderShadowSize[kBystanders] = {12, 14, 8, 8, 8, 10, 12, 16};
constexpr uint32_t kFlyingBystander = 7;
constexpr int16_t kBystanderEntryDx = 176;  // the flight below covers about this much
constexpr int16_t kBystanderDelay = 40;
constexpr int16_t kBystanderLandSound = 309;

// Word of `work` that holds the entry of the flying bystander: 0 while it waits, 1 in flight, 2
// once landed. The others never leave 0.
enum BystanderWord : uint32_t { kBystanderFlying = 0 };

// Snaps y to the standing height, since the last step of the fall may have gone below it. The
// accelerations are cleared with the speeds, and the 2 makes bystanderArrived answer true from the
// next call on.
void bystanderLand(ObjWork* e) {
    e->y = fixedOf(e->disp_dy);
    e->vx = e->vy = e->ax = e->ay = 0;
    e->work[kBystanderFlying] = 2;
    effect_spawn(0x03, e, 0x6e);
    sound_obj_play(e, kBystanderLandSound);
}

// Reaction step 0 of bystander 7: the delay, then the flight in; true once it stands.
bool bystanderArrived(ObjWork* e) {
    if (e->data_no != kFlyingBystander || e->work[kBystanderFlying] == 2) return true;
    if (e->work[kBystanderFlying] == 0) {
        // disp_dx serves as the delay counter here and disp_dy as the landing height; routine81
        // fills both at setup. The count of 40 only runs on frames that are not frozen.
        if (e->disp_dx > 0) {
            --e->disp_dx;
            return false;
        }
        e->work[kBystanderFlying] = 1;
        // The flight starts at 13 pixels a frame to the left, losing 0.5 a frame, and at 3.5
        // pixels a frame upwards, losing 0.375 a frame. The upward speed therefore turns negative
        // on the tenth frame.
        e->vx = -13 << 16;
        e->ax = 1 << 15;
        e->vy = 7 << 15;
        e->ay = -(3 << 13);
    }
    obj_move_x(e);
    if (e->vx >= 0) e->vx = e->ax = 0;  // x stops once its speed reaches 0
    obj_move_y(e);
    // Landing is only tested on the way down. The landing frame still returns false, so a reaction
    // can begin on the next frame at the earliest.
    if (e->vy < 0 && pixelOf(e->y) <= e->disp_dy) bystanderLand(e);
    return false;
}

// R_No[0] handles setup and closing while R_No[1] steps the reaction: wait, column 1, column 2,
// done. Setup runs on into the rest of the routine, so the bystander is animated and drawn on its
// first call too.
void routine81(ObjWork* e) {
    if (attachedClosing(e)) return;
    // The modulo on both numbers keeps the table lookups in range whatever the record holds.
    const uint32_t n = e->data_no % kBystanders;
    const uint32_t s = e->sub_kind % 3;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = 1;
        const BystanderPos& pos = kBystanderPos[s];
        // The scroll position is read once, so from here on the bystander belongs to the stage and
        // does not follow the view.
        e->x = fixedOf(pos.dx + bg_scroll_x());
        e->y = fixedOf(pos.y);
        e->prio = int16_t(pos.prio + 32);
        e->shadow_on = 1;
        e->shadow_dx = 0;
        e->shadow_y = int16_t(s == 1 ? -8 : -6);
        e->shadow_prio = 32;
        e->shadow_size = kBystanderShadowSize[n];
        anim_set(e, 0, 0);
        if (n == kFlyingBystander) {
            e->x += fixedOf(kBystanderEntryDx);
            e->disp_dx = kBystanderDelay;
            e->disp_dy = pos.y;
        }
    }
    if (e->end_req == 1 || gs().round_fx_end) {
        attachedHide(e);
        return;
    }
    if (!attachedFrozen()) {
        anim_step(e);
        switch (e->R_No[1]) {
            case 0:
                // The order matters: bystanderArrived also moves the flying bystander, so it has
                // to run on every live frame. With the operands swapped, that bystander would not
                // start its entry until the round flow called for reactions.
                if (bystanderArrived(e) && gs().round_flow_state) {
                    e->R_No[1] = 1;
                    anim_set(e, 0, 1);
                }
                break;
            case 1:
                if (e->frame.anim_event == 255) {
                    e->R_No[1] = 2;
                    anim_set(e, 0, 2);
                    // Two values share one argument: the bystander number in the low byte and its
                    // slot's reaction in the high byte. Number 5 with reaction 1 gives 0x0105.
                    // bystander_react_pick must have filled the bytes before this point.
                    effect_spawn(0x25, e,
                                 int16_t(n | uint32_t(gs().bystander_react_bytes[s]) << 8));
                }
                break;
            case 2:
                if (e->frame.anim_event == 255) {
                    e->R_No[1] = 3;
                    // Each bystander that finishes its reaction lowers the shared counter by one,
                    // so whoever waits for 0 waits for them. The guard keeps it from going below 0
                    // when the counter was set lower than the number of bystanders.
                    if (gs().round_flow_state > 0) --gs().round_flow_state;
                }
                break;
            default:
                break;
        }
    }
    obj_set_disp_pos(e);
    disp_obj(e);
}

// ---- 0x82 and 0x83 props ------------------------------------------------------------------------

struct FlightRow {
    // One leg of the prop's drift. The x values are for facing 0 and are mirrored by propNextRow;
    // a negative vy moves the prop down.
    int16_t frames;
    int32_t vx, ax, vy, ay;  // 16.16
};
// Evaluated at compile time for the table below. Its values are all multiples of 1/256, so they
// convert without rounding: 0.25 becomes 16384 and -0.015625 becomes -1024.
constexpr int32_t fx16(double v) {
    return int32_t(v * 65536.0);
}
// Each leg sets its speeds anew, so nothing carries over from the leg before. In the first, the x
// speed starts at 0.25, reaches 0 after 8 frames and ends at -0.75 after 32, which makes the prop
// swing back as it sinks.
constexpr FlightRow kPropFlight[kPropFlightRows] = {
    {32, fx16(0.25), fx16(-0.03125), fx16(-0.375), fx16(-0.015625)},
    {40, fx16(-0.25), fx16(0.0234375), fx16(-0.25), fx16(-0.0234375)},
    {30, fx16(0.25), fx16(-0.046875), fx16(-0.1875), fx16(-0.015625)},
    {48, fx16(0.03125), fx16(-0.01171875), fx16(-0.375), fx16(-0.0234375)},
    {64, 0, fx16(-0.00390625), fx16(-0.3125), fx16(-0.01953125)},
    {16, fx16(0.375), fx16(-0.0390625), fx16(-0.1875), fx16(-0.0234375)},
    {32, fx16(0.375), fx16(0.0390625), fx16(-0.125), fx16(-0.01953125)},
    {36, fx16(-0.375), fx16(0.0390625), fx16(-0.0625), fx16(-0.01953125)},
    {72, fx16(-0.25), fx16(0.0234375), fx16(-0.25), fx16(-0.0234375)},
};

// Latch that remembers that a wipe was seen during the prop's life. Without it, the frame after
// the wipe could not be told from one before it.
uint8_t& propStop(ObjWork* e) {
    return e->own_space[0];
}

// A wipe that starts while the prop lives ends it once the wipe is over; true when it ended.
bool propWipeEnd(ObjWork* e) {
    // State 99 is the hidden last frame: the first call after the wipe hides the prop and the next
    // one frees it. Callers must return at once on true, because the record may already be gone.
    if (e->R_No[0] == 99) {
        effect_free(e);
        return true;
    }
    // While the wipe is still running the function returns false, so the prop goes on moving and
    // drawing beneath it.
    if (gs().wipe_active) propStop(e) = 1;
    if (propStop(e) && !gs().wipe_active) {
        e->R_No[0] = 99;
        e->disp_mode = 0;
        return true;
    }
    return false;
}

// The next motion row (the last one again once all were flown).
void propNextRow(ObjWork* e) {
    // work[5] counts the legs already taken and stops at kPropFlightRows, so it cannot overflow in
    // a long flight; from then on the index stays on the last row.
    const int16_t k =
        e->work[5] < int16_t(kPropFlightRows) ? e->work[5] : int16_t(kPropFlightRows - 1);
    if (e->work[5] < int16_t(kPropFlightRows)) ++e->work[5];
    const FlightRow& r = kPropFlight[k];
    e->work[4] = r.frames;
    e->vx = e->facing ? -r.vx : r.vx;
    e->ax = e->facing ? -r.ax : r.ax;
    e->vy = r.vy;
    e->ay = r.ay;
}

// The prop plays its release (1), drifts leg by leg (2), plays its landing once it is below ground
// height (3) and then lies still (4). Only propWipeEnd ends it, so a prop at rest stays on the
// stage until a wipe has passed.
void routine82(ObjWork* e) {
    if (propWipeEnd(e)) return;
    const bool frozen = attachedFrozen();
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->disp_mode = 1;
            e->work[5] = 0;
            anim_set(e, 0, kPropFlyColumn);
            break;
        case 1:
            if (frozen) break;
            anim_step(e);
            if (e->frame.anim_event) {
                e->R_No[0] = 2;
                anim_set(e, 0, kPropFlyColumn + 1);
                propNextRow(e);
                // On release the prop moves 96 pixels up and 22 pixels sideways, to the right with
                // facing set and to the left without.
                e->y += fixedOf(96);
                e->x += fixedOf(e->facing ? 22 : -22);
            }
            break;
        case 2:
            if (frozen) break;
            // The test is for -1 and not 0, so a leg of 32 frames moves 32 times, at counts 31
            // down to 0. The call that loads the next leg neither moves nor animates the prop.
            if (--e->work[4] == -1) {
                propNextRow(e);
                break;
            }
            anim_step(e);
            obj_move_x(e);
            obj_move_y(e);
            if (e->y < 0) {
                e->R_No[0] = 3;
                anim_set(e, 0, kPropFlyColumn + 2);
            }
            break;
        case 3:
            if (frozen) break;
            anim_step(e);
            if (e->frame.anim_event) e->R_No[0] = 4;
            break;
        default:
            break;
    }
    obj_disp_stage(e);
}

// The prop slides for 44 frames towards the opponent's place and then stays there. Like 0x82 it
// ends only through propWipeEnd.
void routine83(ObjWork* e) {
    if (propWipeEnd(e)) return;
    const bool frozen = attachedFrozen();
    switch (e->R_No[0]) {
        case 0: {
            e->R_No[0] = 1;
            e->disp_mode = 1;
            anim_set(e, 0, kPropSlideColumn);
            e->work[4] = 44;
            const uint32_t side = uint32_t(e->side) & 1;
            // Signed distance from the opponent to this side's player, positive when the opponent
            // is on the left. The side word picks the player here, so propSpawn has to set it
            // correctly.
            const int32_t d =
                pixelOf(gs().player_work[side].x) - pixelOf(gs().player_work[side ^ 1].x);
            const int32_t ox = e->owner ? pixelOf(e->owner->x) : pixelOf(e->x);
            int32_t tx;
            // The prop starts 32 pixels behind its place and ends level with the opponent, but at
            // least 32 pixels ahead of the owner. With facing 0 and d = 100 the goal is ox - 100;
            // with d = 10 it is ox - 32. With facing set and d = -80 it is ox + 80.
            if (e->facing == 0) {
                e->x -= fixedOf(32);
                tx = ox - (d > 32 ? d : 32);
            } else {
                e->x += fixedOf(32);
                tx = d < -31 ? ox - d : ox + 32;
            }
            obj_move_to(e, 44, int16_t(tx), int16_t(pixelOf(e->y) - 8), 2, 1);
            break;
        }
        case 1:
        case 2:
            if (frozen) break;
            // The animation stops at the first frame that carries an event, while the slide goes
            // on; state 3 sets it going again.
            if (e->frame.anim_event == 0) anim_step(e);
            --e->work[4];
            // The count goes from 44 to 35 on the ninth moving frame, and the prop then changes to
            // priority 20 for the rest of its life.
            if (e->R_No[0] == 1 && e->work[4] < 36) {
                e->R_No[0] = 2;
                e->prio = e->def_prio = 20;
            } else if (e->R_No[0] == 2 && e->work[4] <= 0) {
                e->R_No[0] = 3;
            }
            obj_move_x(e);
            obj_move_y(e);
            break;
        default:
            if (!frozen) anim_step(e);
            break;
    }
    obj_disp_stage(e);
}

// ---- 0x85 screen flash and blackout -------------------------------------------------------------

constexpr int16_t kFlashTiming[13] = {4, 4, 4, 4, 4, 10, 10, 10, 10, 10, 10, 10, 20};
constexpr uint8_t kFlashAlpha[13] = {255, 16, 255, 16, 255, 16, 40, 64, 96, 136, 176, 216, 255};
constexpr uint32_t kFlashPrio = 69;
constexpr uint32_t kBlackoutPrio = 70;
constexpr uint32_t kBlackoutColour = 0xFF000000u;
constexpr int16_t kBlackoutWaitMax = 240;  // frames the blackout waits for its pieces at most

// White with the step's alpha in the top byte: counter 1 gives 0x10FFFFFF and counter 6 gives
// 0x28FFFFFF. A counter outside 0 to 12 gives full white.
uint32_t flashColour(int16_t counter) {
    const uint32_t k = counter >= 0 && counter < 13 ? uint32_t(counter) : 12;
    return uint32_t(kFlashAlpha[k]) << 24 | 0xFFFFFFu;
}

// Both forms of 0x85 raise this and have to lower it again before they end, since nothing else in
// the effect would release it.
uint8_t& blastFreeze() {
    return gs().bg_freeze[1];
}

// The stage's own layers among 0 to 2. Layer 3 is masked out because the flash switches it
// separately as its backdrop, and an unknown stage number uses entry 0.
uint16_t stageLayers() {
    return uint16_t(bg_stage_matrix_mask[gs().bg_stage < 22 ? gs().bg_stage : 0] & 7);
}

void backdropAt(int32_t x, int32_t y) {
    bg_set_layer_pos(3, x - gs().bg_offset_x, y);
}

void playersShown(uint8_t mode) {
    for (PlayerWork& p : gs().player_work) p.disp_mode = mode;
}

// Records still alive that the blackout spawned (they report through its `work` word 4).
bool blackoutChildren(const ObjWork* e) {
    // Walks the linked list of every pool layer until a negative index. Matching the owner as well
    // as the kind keeps pieces that belong to something else from holding up the blackout.
    for (int16_t layer = 0; layer < kEffectLayers; ++layer)
        for (int16_t at = gs().effect_layer_head[layer]; at >= 0;
             at = gs().effect_pool[at].next_no) {
            const ObjWork& c = gs().effect_pool[at];
            if (c.owner == e && (c.number == 0x14 || c.number == 0xdb)) return true;
        }
    return false;
}

// `counter` is the step into the alpha and timing tables and `countdown` the wait within it. A
// wait of 4 lasts five calls, because the step changes only when the count goes below 0.
void routine85Flash(ObjWork* e) {
    for (uint32_t n = 0; n < 3; ++n) bg_layer_matrix(n);
    int16_t& counter = e->work[5];
    int16_t& countdown = e->work2[3];
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            counter = 0;
            countdown = 4;
            e->disp_mode = 0;
            bg_enable_clear(stageLayers());
            bg_enable_set(8);
            blastFreeze() = 1;
            sound_play(117);
            backdropAt(192, 16);
            scrn_fill_color(flashColour(0), kFlashPrio);
            return;
        case 1:
            if (--countdown < 0) {
                blastFreeze() = 1;
                // The fourth bright flash is cut short: the wait is not restarted as the
                // sparks come, so the next frame already fades on.
                if (++counter > 3) {
                    e->R_No[0] = 2;
                    effect_spawn(0xa8, e, 0);  // the ring: all sixteen sparks at once
                } else {
                    countdown = kFlashTiming[counter];
                }
            }
            scrn_fill_color(flashColour(counter), kFlashPrio);
            bg_layers_apply_quake();
            return;
        case 2:
            if (--countdown < 0) {
                // Has to be read before the counter moves on. Step 11 is the last to fade; after
                // it the counter stays at 12, full white, and state 3 takes over with a countdown
                // of 20.
                const bool last = counter >= 11;
                counter = int16_t(counter < 12 ? counter + 1 : 12);
                countdown = kFlashTiming[counter];
                if (last) {
                    e->R_No[0] = 3;
                    bg_enable_clear(8);
                }
            }
            scrn_fill_color(flashColour(counter), kFlashPrio);
            bg_layers_apply_quake();
            return;
        case 3:
            // The stage layers come back while the screen is still full white, so their return is
            // not seen. The fill stops one call later.
            if (--countdown == 0) bg_enable_set(stageLayers());
            if (countdown >= 0) {
                scrn_fill_color(0xFFFFFFFFu, kFlashPrio);
                return;
            }
            e->R_No[0] = 4;
            blastFreeze() = 0;
            return;
        default:
            effect_free(e);
            return;
    }
}

// Holds the screen black while the spawned pieces play, then restores it, posts the round result a
// call later and frees itself.
void routine85Blackout(ObjWork* e) {
    int16_t& countdown = e->work2[3];
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            blastFreeze() = 1;
            gs().flash_on = 1;
            sound_play(126);
            bg_enable_clear(stageLayers());
            playersShown(0);
            gs().battle_fx_hold = 1;
            scrn_fill_color(kBlackoutColour, kBlackoutPrio);
            backdropAt(256, 0);
            countdown = 2;
            return;
        case 1:
            if (--countdown <= 0) {
                e->R_No[0] = 2;
                // Cleared before the spawns, so that a report written by a piece cannot be lost.
                e->work[4] = 0;
                countdown = kBlackoutWaitMax;
                effect_spawn(0x14, e, 0);
                effect_spawn(0xdb, e, 0);
                effect_spawn(0xdb, e, 1);
            }
            break;
        case 2:
            // Done when a spawned piece reports, when none is left to report (a full pool made none
            // of them) or when the wait runs out (a piece that holds while the display is frozen
            // never reports): the screen never stays black for good.
            if (e->work[4] || !blackoutChildren(e) || --countdown < 0) {
                e->R_No[0] = 3;
                // Gives back what state 0 took: the background freeze, the effect hold, the
                // players and the stage layers. Anything added to state 0 that has to end with the
                // blackout belongs here too.
                blastFreeze() = 0;
                gs().battle_fx_hold = 0;
                playersShown(1);
                bg_enable_set(stageLayers());
                return;
            }
            break;
        case 3:
            e->R_No[0] = 4;
            gs().round_result_ready = 1;
            gs().round_result = 0;
            round_message_request(0);
            backdropAt(256, 0);
            return;
        default:
            blastFreeze() = 0;
            effect_free(e);
            return;
    }
    scrn_fill_color(kBlackoutColour, kBlackoutPrio);
    backdropAt(768, 0);
}

void routine85(ObjWork* e) {
    if (e->sub_kind == 0)
        routine85Flash(e);
    else
        routine85Blackout(e);
}

// ---- 0x86 push and pull -------------------------------------------------------------------------

struct PushRow {
    // facing_add turns the record relative to the player. A nonzero side_cond limits the push to a
    // target on the side the record faces, which neither row asks for. A negative direction turns
    // the push into a pull.
    uint8_t facing_add, side_cond;
    int8_t direction;
    int16_t duration;
};
constexpr PushRow kPushRows[2] = {{0, 0, 1, 90}, {0, 0, -1, 60}};
// Cells are 16 pixels square, so the tables cover 512 pixels of distance and 192 of height.
// routine86 clamps to 511 and 191 to match.
constexpr uint32_t kPushRowsY = 12, kPushCols = 32;

struct PushTables {
    uint8_t x[kPushRowsY][kPushCols];
    uint8_t y[kPushRowsY][kPushCols];
};
// Built at compile time in layers, so the order of the loops matters: each later block overwrites
// the near columns of the rows it covers. Row 7, column 4 first gets 6 and then 12. Cells not
// written stay 0, so a target there is not moved.
constexpr PushTables buildPushTables() {
    PushTables t{};
    constexpr uint8_t kPushRow0[13] = {0, 13, 7, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1};
    constexpr uint8_t kPushMid[kPushCols] = {0, 13, 13, 7, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4,
                                             3, 3,  3,  3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0};
    constexpr uint8_t kPushHigh[8] = {0, 14, 14, 13, 12, 6, 6, 6};
    constexpr uint8_t kPushTop[4] = {0, 7, 7, 7};
    for (uint32_t c = 0; c < 13; ++c) t.x[0][c] = kPushRow0[c];
    for (uint32_t r = 1; r < kPushRowsY; ++r)
        for (uint32_t c = 0; c < kPushCols; ++c) t.x[r][c] = kPushMid[c];
    for (uint32_t r = 6; r <= 8; ++r)
        for (uint32_t c = 0; c < 8; ++c) t.x[r][c] = kPushHigh[c];
    for (uint32_t r = 9; r < kPushRowsY; ++r)
        for (uint32_t c = 0; c < 4; ++c) t.x[r][c] = kPushTop[c];
    for (uint32_t r = 1; r <= 9; ++r)
        for (uint32_t c = 2; c <= 7; ++c) t.y[r][c] = r <= 2 ? 2 : 7;
    return t;
}
constexpr PushTables kPush = buildPushTables();

// A table value of 13 means 6.5 pixels a frame.
int32_t pushSpeed(uint8_t k) {
    return int32_t(k & 15) << 15;  // k x 0.5 pixel a frame
}

// Shifts the effect records linked to the target by the same x, so they stay with it while it is
// pulled. Negative links are empty; height is not passed on.
void pushLinks(ObjWork* target, int32_t dx) {
    for (int16_t at : target->links) {
        if (at < 0 || at >= kEffectRecords) continue;
        ObjWork& l = gs().effect_pool[at];
        if (l.active) l.x += dx;
    }
}

void routine86(ObjWork* e) {
    PlayerWork* o = player_of(e->owner);
    // A finished push or one whose owner is not a player is freed here, one call after the state
    // was set to 2.
    if (e->R_No[0] >= 2 || !o) {
        effect_free(e);
        return;
    }
    e->x = o->x;
    e->y = o->y;
    e->disp_x = o->disp_x;
    e->disp_y = o->disp_y;
    e->prio = o->prio;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        return;
    }
    // The push lasts only while the owner stays in state 4.
    if (e->end_req == 1 || o->R_No[1] != 4) {
        e->R_No[0] = 2;
        return;
    }
    if (attachedFrozen()) return;
    // Counted before the tests below, so frames on which nothing is pushed use up the duration
    // too. A duration of 90 gives 89 frames that can push, as the ninetieth call ends it.
    if (--e->work2[3] <= 0) {
        e->R_No[0] = 2;
        return;
    }
    PlayerWork* t = player_of(e->target);
    if (!t) return;
    const uint8_t s = pixelOf(e->x) < pixelOf(t->x) ? 1 : 0;
    if (e->work2[9] && s != e->facing) return;
    if (o->hold != 0) return;
    int32_t dx = std::abs(pixelOf(e->x) - pixelOf(t->x));
    // Height of the target above the owner. A target that is lower counts as level.
    int32_t dy = pixelOf(t->y) - pixelOf(e->y);
    dx = dx > 511 ? 511 : dx;
    dy = dy < 0 ? 0 : dy > 191 ? 191 : dy;
    // A target 100 pixels away and 40 above falls in row 2, column 6: x value 6 and y value 2, so
    // 3 pixels a frame sideways and 1 down. Column 0 holds no x speed and the fastest value is 7
    // pixels, so a pull stops near the owner and does not drag the target past it.
    int32_t vx = pushSpeed(kPush.x[dy / 16][dx / 16]);
    int32_t vy = pushSpeed(kPush.y[dy / 16][dx / 16]);
    const bool reversed = e->work2[8] < 0;
    if (reversed) {
        vx = -vx;
        vy = -vy;
    }
    if (t->push_immune) return;
    const int32_t away = t->x >= e->x ? vx : -vx;
    t->x += away;
    t->y -= vy;
    if (reversed) pushLinks(t, away);
}

// ---- 0x8b colour flash --------------------------------------------------------------------------

struct FlashStep {
    // A step holds its colour for `frames` calls. An empty step has 0 frames and sends the script
    // back to its start.
    int16_t frames;
    uint16_t colour;
};
// Flag 0x01 picks the colour word, and the others are end conditions tested in flashOver.
// `duration` counts only with flag 0x02; a row without it, such as {0x11, 24}, ignores the number.
struct FlashRow {
    uint8_t flags;
    int16_t duration;
    FlashStep script[2][5];  // by side, ended by a 0 frame count
};
constexpr FlashRow kColourFlashRows[kFlashRows] = {
    {0x08,
     0,
     {{{1, 0x2000}, {2, 0x2001}, {1, 0x2003}, {2, 0x2001}, {}},
      {{1, 0x2010}, {2, 0x2011}, {1, 0x2013}, {2, 0x2011}, {}}}},
    {0x07, 24, {{{2, 0x2000}, {2, 0x2001}, {}}, {{2, 0x2010}, {2, 0x2011}, {}}}},
    {0x07, 30, {{{2, 0x2000}, {2, 0x2002}, {}}, {{2, 0x2010}, {2, 0x2012}, {}}}},
    {0x05, 0, {{{999, 0x2003}, {}}, {{999, 0x2013}, {}}}},
    {0x07, 18, {{{2, 0x2000}, {2, 0x2004}, {}}, {{2, 0x2010}, {2, 0x2014}, {}}}},
    {0x12, 24, {{{1, 0x21f6}, {2, 0x2000}, {}}, {{1, 0x21fa}, {2, 0x2010}, {}}}},
    {0x11, 24, {{{99, 0x2006}, {99, 0x2006}, {}}, {{99, 0x2016}, {99, 0x2016}, {}}}},
    {0x02,
     10,
     {{{1, 0x2003}, {2, 0x2000}, {1, 0x2003}, {2, 0x2000}, {}},
      {{1, 0x2013}, {2, 0x2010}, {1, 0x2013}, {2, 0x2010}, {}}}},
    {0x08,
     0,
     {{{2, 0x2000}, {2, 0x2001}, {2, 0x2001}, {}}, {{2, 0x2010}, {2, 0x2011}, {2, 0x2011}, {}}}},
    {0x13, 52, {{{52, 0x2005}, {}}, {{52, 0x2015}, {}}}},
    {0x11, 24, {{{999, 0x2005}, {}}, {{999, 0x2015}, {}}}},
};

// Words of work2 of 0x8b.
enum : uint32_t {
    kFlVariant = 0,
    kFlHits = 1,
    kFlStep = 2,
    kFlDuration = 3,
    kFlCountdown = 4,
    kFlColour = 5,
    kFlFlags = 6,
    kFlParts = 7,
};

// Flag 0x01 picks which of the player's two override words is written, so two flashes can run at
// once if they use different words. The flags have to be loaded before the first call, which
// routine8b does in its setup.
uint16_t& flashTarget(ObjWork* e, PlayerWork* p) {
    return (e->work2[kFlFlags] & 0x01) ? p->attr_over1 : p->attr_over2;
}

// Also counts the duration down, so it must be called just once per frame. The tests are separate
// and the first one that holds ends the flash.
bool flashOver(ObjWork* e, PlayerWork* p) {
    const uint16_t f = uint16_t(e->work2[kFlFlags]);
    if (e->end_req == 1) return true;
    // The order of the tests keeps the duration still during a freeze or the player's hitstop. A
    // duration of 24 lets 24 counted calls pass and ends the flash on the next.
    if ((f & 0x02) && !attachedFrozen() && p->hitstop < 1 && --e->work2[kFlDuration] < 0)
        return true;
    if (f & 0x04) {
        // A hit count that differs from the one noted at spawn means a newer hit. Otherwise,
        // header 0 or 0x20 ends the flash at the next animation event, and any other header ends
        // it once the player is back at ground height.
        if (p->hits_taken != e->work2[kFlHits]) return true;
        const uint8_t hdr = e->sub_kind;
        if ((hdr == 0 || hdr == 0x20) ? p->frame.anim_event != 0 : pixelOf(p->y) < 1) return true;
    }
    if ((f & 0x08) && !(p->sa_gauge && p->sa_gauge->full_flag == 255)) return true;
    if ((f & 0x10) && p->anim_hdr_b != e->anim_hdr_b) return true;
    return false;
}

void routine8b(ObjWork* e) {
    PlayerWork* p = player_of(e->owner);
    if (!p) {
        effect_free(e);
        return;
    }
    const FlashRow& row = kColourFlashRows[uint32_t(e->work2[kFlVariant]) % kFlashRows];
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->work2[kFlDuration] = row.duration;
        e->work2[kFlFlags] = row.flags;
        e->work2[kFlStep] = 0;
        e->work2[kFlCountdown] = 0;
    }
    // The override word must go back to 0 before the record is freed, or the player would keep the
    // flash colour with nothing left to clear it.
    if (e->R_No[0] >= 2 || flashOver(e, p)) {
        flashTarget(e, p) = 0;
        effect_free(e);
        return;
    }
    const FlashStep* script = row.script[e->side & 1];
    if (e->work2[kFlCountdown] > 1) {
        --e->work2[kFlCountdown];
    } else {
        // The countdown is 0 only right after setup, which starts at step 0; later it is 1 when a
        // step runs out. The test for 5 comes before the script is read, so a full script cannot
        // be read past its end.
        int16_t k = e->work2[kFlCountdown] == 0 ? 0 : int16_t(e->work2[kFlStep] + 1);
        if (k >= 5 || script[k].frames == 0) k = 0;
        e->work2[kFlStep] = k;
        e->work2[kFlCountdown] = script[k].frames;
        e->work2[kFlColour] = int16_t(script[k].colour);
    }
    // Written on every call, also during a freeze, so the colour stays in place even if something
    // else resets the word in between.
    flashTarget(e, p) = uint16_t(e->work2[kFlColour]);
}

// ---- 0x8e body pieces ---------------------------------------------------------------------------

// Words of work2 of 0x8e.
enum : uint32_t { kPcHits = 1, kPcParts = 7, kPcColumn = 9, kPcBlink = 10 };
constexpr uint32_t kPieceVariants = 3;

// Our pieces: per character, variant (argument 0, 0x20, other) and set (request kinds 1 and 3)
// four rows of (box number, dx, dy, column); one row per character for request kind 2.
void pieceRow(uint32_t ch, uint32_t variant, uint32_t set, uint32_t i, int16_t out[4]) {
    // For character 5, variant 1, set 1 and i = 3, the row is box 3, dx 6 + 2 = 8, dy 8 + 1 = 9
    // and column kAttachedPieceColumn + 7.
    out[0] = int16_t(i);
    out[1] = int16_t((i & 1 ? 6 : -6) + 2 * int32_t(variant));
    out[2] = int16_t((set ? 8 : -8) + int32_t(ch % 4));
    out[3] = int16_t(kAttachedPieceColumn + (i + 4 * set) % 8);
}
constexpr int16_t kPieceSingle[4] = {0, 0, 0, kAttachedPieceColumn + 4};

// Tells whether the player is still in the reaction that made the piece. Headers 0 and 0x20 last
// until an animation event, the others for as long as the player is in the air.
bool pieceFollows(const ObjWork* e, const PlayerWork& p) {
    return (e->sub_kind == 0 || e->sub_kind == 0x20) ? p.frame.anim_event == 0 : pixelOf(p.y) > 0;
}

// Places and draws the piece at the player's position, with the x offset mirrored by facing. The
// result is copied back to x and y, so a piece that is let go has its last place there.
void piecePlace(ObjWork* e, const PlayerWork& p) {
    e->disp_x = int16_t(p.facing ? pixelOf(p.x) + e->ofs_x : pixelOf(p.x) - e->ofs_x);
    e->disp_y = int16_t(pixelOf(p.y) + e->ofs_y);
    e->prio = int16_t(p.prio - 1);
    e->x = fixedOf(e->disp_x);
    e->y = fixedOf(e->disp_y);
    disp_obj_auto(e);
}

// A piece with its loop mark set goes on alone from where it is; one without it is hidden. Setup
// clears the mark before the animation starts.
void pieceLetGo(ObjWork* e) {
    if (e->loop_mark) {
        anim_loop_back_now(e);
        e->R_No[1] = 1;
    } else {
        attachedHide(e);
    }
}

// R_No[1] is 0 while the piece follows the player and 1 once it is free. A free piece ignores the
// player's hits and plays until event 255.
void routine8e(ObjWork* e) {
    if (attachedClosing(e)) return;
    PlayerWork* p = player_of(e->owner);
    if (!p) {
        effect_free(e);
        return;
    }
    e->hitstop = p->hitstop;
    const bool frozen = attachedFrozen();
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = (e->work2[kPcBlink] & 0xff) ? 2 : 1;
        e->loop_mark = 0;
        anim_set(e, 0, e->work2[kPcColumn]);
        piecePlace(e, *p);
        return;
    }
    if (e->end_req == 1 || gs().round_fx_end) {
        attachedHide(e);
        return;
    }
    if (e->R_No[1] == 0) {
        if (!frozen) {
            anim_step(e);
            if (e->frame.anim_event == 255) {
                attachedHide(e);
                return;
            }
            if (e->frame.anim_event == 1) e->R_No[1] = 1;
        }
        if (e->R_No[1] == 0) {
            // With no new hit the piece follows until the reaction ends. A new hit with the same
            // part number hides it at once; one with another part number lets it go.
            if (p->hits_taken == e->work2[kPcHits]) {
                if (pieceFollows(e, *p)) {
                    piecePlace(e, *p);
                    return;
                }
                pieceLetGo(e);
            } else if (p->hit_parts == e->work2[kPcParts]) {
                attachedHide(e);
                return;
            } else {
                pieceLetGo(e);
            }
            // pieceLetGo may just have hidden the piece, and then it must not be drawn again
            // below.
            if (e->R_No[0] != 1) return;
        }
    } else if (!frozen) {
        anim_step(e);
        if (e->frame.anim_event == 255) {
            attachedHide(e);
            return;
        }
    }
    disp_obj_auto(e);
}

}  // namespace

// ---- Spawners -----------------------------------------------------------------------------------

int32_t effect_78_spawn(ObjWork* obj) {
    if (!obj) return -1;
    ObjWork* e = player_fx_take(0x78, 3, obj);
    if (!e) return -1;
    e->bg_layer = obj->bg_layer;
    e->disp_x = obj->disp_x;
    e->disp_y = obj->disp_y;
    e->prio = int16_t(obj->prio - 4);
    return attachedTable(e, kAttachedAnimTable) ? 0 : -1;
}

int32_t effect_79_spawn(ObjWork* player) {
    if (!player) return -1;
    ObjWork* e = player_fx_take(0x79, 4, player);
    if (!e) return -1;
    e->attr_flags = player->attr_flags;
    e->bg_layer = player->bg_layer;
    e->facing = player->facing;
    e->base_attr = uint16_t(player->base_attr + 6);
    // The partner starts 16 pixels beyond the edge of the view, on the right with facing set and
    // on the left without. With a half width of 192 that is 208 pixels from the scroll position.
    const int16_t reach = int16_t(gs().bg_half_width + 16);
    e->x = fixedOf(player->facing ? bg_scroll_x() + reach : bg_scroll_x() - reach);
    e->y = fixedOf(pixelOf(player->y) - 16);
    e->def_prio = int16_t(player->def_prio - 12);
    e->prio = int16_t(player->def_prio - 24);
    return attachedGroup(e, kAttachedAnimTable) ? 0 : -1;
}

// Has to run before the bystanders react, as they read only the copied bytes. A gap of more than 5
// gives them all the same reaction: values 30 and 20 with a nonzero round_winner give 1, 1, 1.
// With 22 and 20, the same winner and an odd frame counter, row 3 gives 0, 1, 1.
void bystander_react_pick() {
    const int32_t gap = gs().hud_gauge2_value[0] - gs().hud_gauge2_value[1];
    const uint8_t* row;
    static const uint8_t kQuiet[4] = {0, 0, 0, 255}, kCheer[4] = {1, 1, 1, 255};
    if (gap > 5 || gap < -5)
        row = gs().round_winner ? kCheer : kQuiet;
    else
        row = bystander_react[(gs().frame_counter & 1) + 2 * (gs().round_winner ? 1 : 0)];
    for (uint32_t k = 0; k < 4; ++k) gs().bystander_react_bytes[k] = row[k];
}

int32_t effect_81_spawn(ObjWork* player, int16_t sub_kind) {
    if (sub_kind < 0 || sub_kind > 2) return -1;
    ObjWork* e = player_fx_take(0x81, 4, player);
    if (!e) return -1;
    const uint32_t stage = gs().stage_no < kBystanderStages ? gs().stage_no : 0;
    // Stage 2 in round count 1 reads row 9, {3, 6, 1, 0}, so sub_kind 1 gives bystander 6. The
    // number also picks the bystander's colours and its animation table.
    const uint32_t n = bystander_pick[stage * 4 + gs().round_count % 4][sub_kind] % kBystanders;
    e->data_no = uint8_t(n);
    e->sub_kind = uint8_t(sub_kind);
    e->bg_layer = 2;
    e->attr_flags = 0x4200;
    e->base_attr = uint16_t(8257 + n);
    return attachedGroup(e, kBystanderAnimTable + n) ? 0 : -1;
}

namespace {

// A prop of `obj` (effects 0x82 and 0x83): at the object's place, facing and side (`side` given:
// the side word the prop keeps), in the side's colours, at priority `prio`.
int32_t propSpawn(int16_t number, ObjWork* obj, int16_t side, int16_t prio, int32_t dy) {
    if (!obj) return -1;
    ObjWork* e = player_fx_take(number, 3, obj);
    if (!e) return -1;
    // Has to come before the colours are chosen below, as those read the record's side. A negative
    // `side` keeps the one already there.
    if (side >= 0) e->side = side;
    e->bg_layer = 2;
    e->prio = e->def_prio = prio;
    e->x = obj->x;
    e->y = obj->y + dy;
    e->facing = obj->facing;
    e->base_attr = (e->side & 1) ? 0x16 : 6;
    return attachedGroup(e, kAttachedAnimTable) ? 0 : -1;
}

}  // namespace

int32_t effect_82_spawn(ObjWork* obj) {
    // The null test is needed here although propSpawn has its own, because the priority is read
    // from `obj` before that call. The same goes for 0x83.
    return obj ? propSpawn(0x82, obj, -1, int16_t(obj->def_prio + 1), 0) : -1;
}

int32_t effect_83_spawn(ObjWork* obj) {
    return obj ? propSpawn(0x83, obj, obj->side, obj->prio, fixedOf(138)) : -1;
}

int32_t effect_85_spawn(int16_t sub_kind) {
    if (sub_kind < 0 || sub_kind > 1) return -1;
    // Spawned without an owner. No animation table is loaded either, as this kind only fills the
    // screen and switches layers.
    ObjWork* e = player_fx_take(0x85, 3, nullptr);
    if (!e) return -1;
    e->sub_kind = uint8_t(sub_kind);
    e->draw_flag = 1;
    e->work[5] = 0;
    return 0;
}

int32_t effect_86_spawn(ObjWork* player, uint8_t variant) {
    // With a nonzero battle_kind nothing is spawned, yet the result is 0, so callers do not take
    // it for a failure.
    if (gs().battle_kind) return 0;
    if (!player || variant >= 2) return -1;
    ObjWork* e = player_fx_take(0x86, 3, player);
    if (!e) return -1;
    const PushRow& row = kPushRows[variant];
    e->bg_layer = player->bg_layer;
    e->draw_flag = player->draw_flag;
    e->attr_flags = player->attr_flags;
    e->base_attr = player->base_attr;
    // The target is noted once; a later change of the player's target does not redirect a running
    // push.
    e->target = player->target;
    e->x = fixedOf(player->disp_x);
    e->y = fixedOf(player->disp_y);
    e->base_prio = player->prio;
    e->disp_x = player->disp_x;
    e->disp_y = player->disp_y;
    e->facing = uint8_t((row.facing_add + player->facing) & 1);
    e->work2[9] = row.side_cond;
    e->work2[8] = row.direction;
    e->work2[3] = row.duration;
    // The results are not checked: if the pool has no room for these two, the push still works
    // without them.
    effect_spawn(0xa3, e, 0);
    effect_spawn(0xa3, e, 1);
    return 0;
}

int32_t effect_8b_spawn(ObjWork* player, uint8_t variant) {
    PlayerWork* p = player_of(player);
    if (!p || variant >= kFlashRows) return -1;
    ObjWork* e = player_fx_take(0x8b, 6, player);
    if (!e) return -1;
    e->work2[kFlVariant] = variant;
    // Notes the hit count and the animation headers of this moment. flashOver compares them with
    // the live ones, so the flash ends when the fighter moves on to something else.
    e->work2[kFlHits] = p->hits_taken;
    e->work2[kFlParts] = p->hit_parts;
    e->sub_kind = p->anim_hdr_a;
    e->anim_hdr_b = p->anim_hdr_b;
    return 0;
}

int32_t effect_8e_spawn_piece(ObjWork* player, const int16_t row[4], uint16_t attribute,
                              uint8_t blink) {
    PlayerWork* p = player_of(player);
    // A column of 0 means the row has no piece. The box number is checked before it is used as an
    // offset into the box list.
    if (!p || !row || row[3] == 0 || row[0] < 0 || row[0] >= int16_t(kInterpBoxes)) return -1;
    const uint8_t* list = fighter_boxes_at(p, FighterBoxes::Hurt);
    const uint8_t* at = list ? list + 8 * row[0] : nullptr;
    if (!at || !anim_region_end(at, 8)) return -1;
    int16_t box[4];
    // Each box takes 8 bytes, four 16-bit numbers. They are copied because a byte pointer into the
    // data need not be aligned for int16_t.
    std::memcpy(box, at, sizeof box);
    if (box[1] == 0) return -1;
    ObjWork* e = player_fx_take(0x8e, 3, player);
    if (!e) return -1;
    e->facing = uint8_t(!p->facing);
    e->work2[kPcHits] = p->hits_taken;
    e->work2[kPcParts] = p->hit_parts;
    e->sub_kind = p->anim_hdr_a;
    e->blink_phase = uint8_t(e->side);
    e->work2[kPcColumn] = row[3];
    e->target = p;
    e->base_attr = uint16_t(attribute | 0x2000);
    e->attr_flags = 0x4200;
    e->bg_layer = 2;
    // The piece sits at the middle of the hurt box plus the row's offset. Box {-20, 40, 60, 30}
    // with dx 6 and dy -8 gives x = -20 + 20 + 6 = 6 and y = 60 + 15 - 8 = 67.
    e->ofs_x = int16_t(box[0] + box[1] / 2 + row[1]);
    e->ofs_y = int16_t(box[2] + box[3] / 2 + row[2]);
    e->work2[kPcBlink] = blink;
    if (blink) e->data_no = uint8_t(4 + (1 - (row[3] & 1)));
    return attachedTable(e, kAttachedAnimTable) ? 0 : -1;
}

int32_t effect_8e_spawn_player_parts(ObjWork* player, uint8_t variant) {
    PlayerWork* p = player_of(player);
    if (!p) return -1;
    const uint32_t ch = charRow(p->char_id);
    const uint32_t v = variant == 0 ? 0 : variant == 0x20 ? 1 : 2;
    static_assert(kPieceVariants == 3);
    int16_t row[4];
    // Part numbers 1 and 3 give four pieces each, 2 gives one and any other none. A piece whose
    // box is missing or empty is left out without stopping the rest, and the result is still 0.
    switch (p->hit_parts) {
        case 1:
        case 3:
            for (uint32_t i = 0; i < 4; ++i) {
                pieceRow(ch, v, p->hit_parts == 3 ? 1 : 0, i, row);
                effect_8e_spawn_piece(p, row, 0x20, p->hit_parts == 1 ? 1 : 0);
            }
            return 0;
        case 2:
            effect_8e_spawn_piece(p, kPieceSingle, 0x20, 0);
            return 0;
        default:
            return 0;
    }
}

namespace {

// A struck fighter's part request: the body pieces by the move class and, unless only pieces
// are asked for, the colour flash of the request.
void attachedPartsHook(PlayerWork* pw, int16_t parts, int16_t variant) {
    effect_8e_spawn_player_parts(pw, uint8_t(variant));
    // The range is checked on the full 16-bit value, before it is narrowed; otherwise 257 would
    // turn into row 1.
    if (parts != 2 && parts >= 0 && parts < int16_t(kFlashRows))
        effect_8b_spawn(pw, uint8_t(parts));
}

}  // namespace

// Ties each kind number to its routine and its spawner, so that effect_spawn can reach them by
// number. Kinds without variants drop the second argument in their wrapper.
void fighter_attached_register() {
    gs().damage_hooks.parts = attachedPartsHook;
    effect_kind_register(0x78, routine78, [](ObjWork* o, int16_t) { return effect_78_spawn(o); });
    effect_kind_register(0x79, routine79, [](ObjWork* o, int16_t) { return effect_79_spawn(o); });
    effect_kind_register(0x81, routine81,
                         [](ObjWork* o, int16_t v) { return effect_81_spawn(o, v); });
    effect_kind_register(0x82, routine82, [](ObjWork* o, int16_t) { return effect_82_spawn(o); });
    effect_kind_register(0x83, routine83, [](ObjWork* o, int16_t) { return effect_83_spawn(o); });
    effect_kind_register(0x85, routine85, [](ObjWork*, int16_t v) { return effect_85_spawn(v); });
    effect_kind_register(0x86, routine86,
                         [](ObjWork* o, int16_t v) { return effect_86_spawn(o, uint8_t(v)); });
    effect_kind_register(0x8b, routine8b,
                         [](ObjWork* o, int16_t v) { return effect_8b_spawn(o, uint8_t(v)); });
    effect_kind_register(0x8e, routine8e, [](ObjWork* o, int16_t v) {
        return effect_8e_spawn_player_parts(o, uint8_t(v));
    });
}
