/*
 * Runs the extra characters that appear around a fighter: rush figures, walk-in and taunting
 * companions, the fan and the runners. Each spawn function checks its conditions, takes an object
 * and fills in owner, side and priority; it returns 0 on success or when there is nothing to do,
 * and -1 on failure. The routine registered for that kind then advances the object by one step per
 * call, with R_No[0] as the life stage, R_No[1] to R_No[3] as inner steps and work[] for timers
 * and goals, so a work slot's meaning depends on the kind. While companion_fx::frozen() holds,
 * live objects skip their steps but are still drawn. An object usually marks itself finished in
 * R_No[0] and is freed on a later call.
 */
#include "game/logic/effects/char_companions.h"

#include <cstdlib>

#include "game/logic/effects/companion_data.h"
#include "game/logic/effects/companion_fx.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/fighter_companions.h"
#include "game/logic/effects/intro_effects.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace cd = companion_data;

// The row index becomes the figure's sub_kind, and rushLeave takes the exit from its low bit, so
// reordering rows changes which figures bow out and which leap away.
const RushRow rush_rows[kRushFigures] = {
    {-272, -8, -1, 1, 18, -32, -8, 0}, {272, -8, -1, 0, 18, 48, -8, 0},
    {272, 2, 1, 0, 17, 96, 2, 0},      {-272, -8, -1, 1, 18, -128, -8, 0},
    {112, 128, 1, 0, 17, 0, 2, 1},     {-272, 2, 1, 1, 17, -80, 2, 0},
};
// Picked with random_64() & 7, so the table must keep eight entries. An entry of 0 leaves on the
// first countdown pass; 50 waits fifty passes first.
const int16_t rush_leave_delay[8] = {3, 0, 30, 50, 40, 8, 20, 1};
// The repeats are the weighting: column 57 fills six of the sixteen entries, 55 and 56 five each.
const int16_t taunt_columns[16] = {55, 56, 57, 55, 56, 57, 55, 57, 55, 56, 57, 55, 56, 57, 56, 57};
// Indexed by the draw routineDE stores in work[4]. The order matters, because fanLeaves turns the
// figure around for index 2 (column 29).
const int16_t fan_entry_columns[4] = {50, 50, 29, 46};
// Eight of the sixteen entries are 1, so half the draws let a group run.
const uint8_t runner_group_chance[16] = {0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1};
// Each follower counts its own wait from the spawn, so these are start times and not gaps: the
// second follower sets off 56 - 24 = 32 passes after the first.
const int16_t runner_follower_delay[4] = {24, 56, 72, 112};

namespace {

constexpr int16_t kCcGroup = 14;
constexpr int32_t kCcRushSpeed = 0x28000;
constexpr int32_t kCcFlySpeed = 0x80000;
constexpr int32_t kCcRunnerSpeed = 0x48000;
constexpr int32_t kCcWalkOffSpeed = 0x20000;

// The scroll position is treated as the middle of the view. With scroll 512 and half width 192 the
// edges are 320 and 704.
int16_t ccLeftEdge() {
    return int16_t(bg_scroll_x() - gs().bg_half_width);
}

int16_t ccRightEdge() {
    return int16_t(bg_scroll_x() + gs().bg_half_width);
}

int32_t ccToward(const ObjWork* e, int32_t speed) {
    return e->facing ? speed : -speed;
}

// The side of a spawning object: a player's number, else the side the object carries.
int16_t ccSide(ObjWork* obj) {
    // Masking with 1 keeps the result usable as an index into the per-side arrays such as
    // companion_live.
    const PlayerWork* p = player_of(obj);
    return int16_t((p ? p->number : obj->side) & 1);
}

// Starts column `column` of row `row` when the record's set has it; a set without it (the
// owner's own set for the rush figures) keeps the current picture instead of stopping the game.
void ccAnimSet(ObjWork* e, int16_t row, int16_t column) {
    if (row >= 0 && uint32_t(row) < kObjTables && e->tables[row] &&
        anim_table_row(e->tables[row], 4 * uint32_t(column), 4))
        anim_set(e, row, column);
}

// Steps the rush figure's animation once one has started.
void ccRushStep(ObjWork* e) {
    if (e->tables[kTabScript]) anim_step(e);
}

bool ccEnded(const ObjWork* e) {
    return e->frame.anim_event == 255;
}

// Returns null when no object can be had. The owner pointer is kept and the fan reads it while it
// runs, so the owner must stay valid that long. An owner that is not a player passes on its own
// owner_char, so the character carries down a chain of objects.
ObjWork* ccAlloc(int16_t number, int16_t layer, ObjWork* owner, int16_t side) {
    ObjWork* e = companion_fx::alloc(number, layer);
    if (!e) return nullptr;
    e->draw_flag = 1;
    e->owner = owner;
    e->owner_kind = int16_t(owner->kind);
    e->side = side;
    const PlayerWork* p = player_of(owner);
    e->owner_char = p ? p->char_id : owner->owner_char;
    return e;
}

// On false the object has already been freed, so the caller must drop its pointer and not free it
// again.
bool ccSet(ObjWork* e, uint32_t table) {
    companion_fx::group(e, kCcGroup);
    e->tables[0] = e->tables[1] = intro_anim_table(table);
    if (e->tables[0]) return true;
    effect_free(e);
    return false;
}

// The sign rule is the reverse of ccToward: a set facing negates the table speed. Speeds for the
// two helpers are therefore not interchangeable.
void ccRun(ObjWork* e, const IntroRunAnim& a) {
    anim_set(e, 0, a.column);
    e->vx = e->facing ? -a.speed : a.speed;
    e->ax = 0;
}

// ---- 0xd5 rush figures --------------------------------------------------------------------------

enum : uint32_t { kRushTarget = 4, kRushLanding = 5, kRushCount = 6, kRushOdd = 7, kRushDelay = 8 };

// Last step of both arrivals. The banner is tested only here, so a figure still running or jumping
// finishes its arrival before it leaves.
void rushIdle(ObjWork* e) {
    ccRushStep(e);
    if (gs().round_banner_on) {
        e->R_No[1] = 2;
        // rushLeave counts its own steps in R_No[3] and must begin at 0 to draw a delay and stop
        // the figure.
        e->R_No[3] = 0;
    }
}

void rushRun(ObjWork* e) {
    switch (e->R_No[2]) {
        case 0:
            e->R_No[2] = 1;
            e->disp_mode = 1;
            ccAnimSet(e, 0, 2);
            e->vx = ccToward(e, kCcRushSpeed);
            break;
        case 1: {
            ccRushStep(e);
            obj_move_x(e);
            const int16_t x = companion_fx::pixel(e->x), goal = e->work[kRushTarget];
            // The test is "reached or passed" in the running direction, because a step can jump
            // over the exact goal pixel. The figure stops where it is and is not snapped to the
            // goal.
            if (e->facing ? x >= goal : x <= goal) {
                e->R_No[2] = 2;
                e->vx = 0;
                ccAnimSet(e, 0, 11);
            }
            break;
        }
        case 2:
            ccRushStep(e);
            if (ccEnded(e)) {
                e->R_No[2] = 3;
                ccAnimSet(e, 0, 0);
            }
            break;
        default:
            rushIdle(e);
            break;
    }
}

// Moves to the target over 60 passes, ending 32 above the starting height, then drops to landing_y
// and idles.
void rushJump(ObjWork* e) {
    switch (e->R_No[2]) {
        case 0:
            e->R_No[2] = 1;
            e->disp_mode = 1;
            ccAnimSet(e, 1, 49);
            e->work[kRushCount] = 60;
            obj_move_to(e, 60, e->work[kRushTarget], int16_t(companion_fx::pixel(e->y) - 32), 2, 2);
            break;
        case 1:
            ccRushStep(e);
            // Counting down before the test gives exactly 60 moves (59 down to 0), matching the 60
            // given to obj_move_to; the 61st pass starts the drop instead.
            if (--e->work[kRushCount] >= 0) {
                obj_move_x(e);
                obj_move_y(e);
                break;
            }
            e->R_No[2] = 2;
            ccAnimSet(e, 1, 50);
            e->vx = e->ax = 0;
            e->vy = 0;
            e->ay = -0x6000;
            break;
        case 2:
            ccRushStep(e);
            obj_move_y(e);
            if (companion_fx::pixel(e->y) < e->work[kRushLanding]) {
                e->R_No[2] = 3;
                // The drop can overshoot, so the height is set back to the landing line exactly.
                e->y = companion_fx::fixed(e->work[kRushLanding]);
                e->vy = e->ay = 0;
                ccAnimSet(e, 0, 0);
            }
            break;
        default:
            rushIdle(e);
            break;
    }
}

// Behaviour 2: after a drawn delay even figures bow out, odd ones leap away; true once it ended.
bool rushLeave(ObjWork* e) {
    switch (e->R_No[3]) {
        case 0:
            e->R_No[3] = 1;
            e->disp_mode = 1;
            e->work[kRushDelay] = rush_leave_delay[random_64() & 7];
            e->work[kRushOdd] = int16_t(e->sub_kind & 1);
            e->vx = e->vy = e->ax = e->ay = 0;
            return false;
        case 1:
            // The draw counts passes: a delay of 3 returns here three times and the fourth pass
            // starts the exit animation.
            if (--e->work[kRushDelay] >= 0) return false;
            e->R_No[3] = 2;
            if (e->work[kRushOdd])
                ccAnimSet(e, 9, 39);
            else
                ccAnimSet(e, 1, 94);
            return false;
        case 2:
            ccRushStep(e);
            // Even figures are finished when the bow ends; odd ones are driven by the events of
            // their animation, 1 for the rise and 2 for the flight.
            if (!e->work[kRushOdd]) return ccEnded(e);
            if (e->frame.anim_event == 1) {
                e->vx = e->ax = 0;
                // Written again on each pass that still shows event 1, so the rise begins afresh
                // until the event changes.
                e->vy = 0x78000;
                e->ay = -0x6000;
            } else if (e->frame.anim_event == 2) {
                e->vx = ccToward(e, kCcFlySpeed);
                e->vy = -0x8000;
                e->ay = 0x4000;
                e->R_No[3] = 3;
            }
            obj_move_x(e);
            obj_move_y(e);
            return false;
        default:
            ccRushStep(e);
            obj_move_x(e);
            obj_move_y(e);
            // The flight ends once the figure is outside the view by the wide margin of 208.
            return !obj_in_view_margin(e, 208);
    }
}

void routineD5(ObjWork* e) {
    if (e->R_No[0] == 0) e->R_No[0] = 1;
    if (e->R_No[0] != 1) {
        effect_free(e);
        return;
    }
    if (!companion_fx::frozen()) {
        switch (e->R_No[1]) {
            case 0:
                rushRun(e);
                break;
            case 1:
                rushJump(e);
                break;
            default:
                if (rushLeave(e)) {
                    e->disp_mode = 0;
                    // Hidden now and freed on the next call, so the draw call below still works on
                    // a live object.
                    e->R_No[0] = 2;
                }
                break;
        }
    }
    obj_disp_stage(e);
}

// ---- 0xd8 walk-in companion and 0xd9 taunting companion -----------------------------------------

// The fields both companions share, from the owner.
ObjWork* ccCompanion(int16_t number, ObjWork* owner, int16_t side) {
    ObjWork* e = ccAlloc(number, 4, owner, side);
    if (!e) return nullptr;
    e->attr_flags = owner->attr_flags;
    e->base_attr = uint16_t(owner->base_attr + 1);
    e->bg_layer = owner->bg_layer;
    // Goes through whole pixels, so any fraction in the owner's height is dropped before the 12 is
    // taken off.
    e->y = companion_fx::fixed(companion_fx::pixel(owner->y) - 12);
    e->prio = e->def_prio = 28;
    e->anim_col = 0;
    e->on_layer = 0;
    // ccSet has already freed the object when it fails, so null is all that is left to return.
    return ccSet(e, cd::kCompanionTable) ? e : nullptr;
}

// Start 32 beyond the edge behind the owner (or 256 behind it) and the goal 32 before it.
void ccWalkInFromBehind(ObjWork* e, const ObjWork* owner) {
    e->facing = owner->facing;
    e->x = companion_fx::fixed(companion_start_x(owner));
    const int16_t ox = companion_fx::pixel(owner->x);
    // Only the goal is stored here; the caller aims at it. An owner at 500 with facing set gives
    // 468, otherwise 532.
    e->work[5] = int16_t(owner->facing ? ox - 32 : ox + 32);
}

// Walks on for work[4] frames; true on the frame it arrives (the arrival column started).
bool ccWalkerArrived(ObjWork* e) {
    anim_step(e);
    obj_move_x(e);
    obj_move_y(e);
    // The move comes before the countdown, so a count of 80 gives 80 moves and arrives on the 80th
    // pass. The count must equal the frame number given to obj_aim_to, or the walker stops short
    // or runs past its goal.
    if (--e->work[4] > 0) return false;
    e->vx = e->vy = e->ax = e->ay = 0;
    anim_set(e, 0, cd::kArriveColumn);
    return true;
}

// Walks in, plays the arrival column to its end, then keeps stepping the stay column chosen by
// sub_kind. The aim and the count in work[4] were set by effect_d8_spawn.
void routineD8(ObjWork* e) {
    if (e->R_No[0]) {
        effect_free(e);
        return;
    }
    if (!companion_fx::frozen()) {
        switch (e->R_No[1]) {
            case 0:
                companion_fx::start(e, -10, cd::kWalkColumn);
                e->R_No[1] = 1;
                break;
            case 1:
                if (ccWalkerArrived(e)) e->R_No[1] = 2;
                break;
            case 2:
                anim_step(e);
                if (ccEnded(e)) {
                    e->R_No[1] = 3;
                    anim_set(e, 1, cd::kStayColumns[e->sub_kind ? 1 : 0]);
                }
                break;
            default:
                anim_step(e);
                break;
        }
    }
    obj_set_disp_pos(e);
    disp_obj(e);
}

// Clearing the flag and freeing belong together: while companion_live stays set, effect_d9_spawn
// refuses another companion for this side.
void d9End(ObjWork* e) {
    gs().companion_live[e->side & 1] = 0;
    effect_free(e);
}

void routineD9(ObjWork* e) {
    // Tested ahead of the freeze check, so an end request works at any step, even while the action
    // is frozen.
    if (e->R_No[0] || e->end_req == 1 || gs().round_fx_end) {
        d9End(e);
        return;
    }
    if (!companion_fx::frozen()) {
        switch (e->R_No[1]) {
            case 0:
                companion_fx::start(e, -10, cd::kWalkColumn);
                e->work[4] = 80;
                // The aim is taken on the first unfrozen pass, using the goal ccWalkInFromBehind
                // left in work[5].
                obj_aim_to(e, 80, e->work[5], companion_fx::pixel(e->y));
                e->R_No[1] = 1;
                break;
            case 1:
                if (ccWalkerArrived(e)) e->R_No[1] = 2;
                break;
            case 2:
                anim_step(e);
                if (ccEnded(e)) {
                    e->R_No[1] = 3;
                    anim_set(e, 1, e->work[6]);
                }
                break;
            case 3:
                anim_step(e);
                // Event 9 in the taunt marks the turn. Facing flips here, so ccToward later sends
                // the companion off in the new direction.
                if (e->frame.anim_event == 9) {
                    e->facing ^= 1;
                    e->R_No[1] = 4;
                }
                break;
            case 4:
                anim_step(e);
                if (ccEnded(e)) {
                    anim_set_frame(e, 0, cd::kWalkColumn, 3, 0);
                    e->vx = ccToward(e, kCcWalkOffSpeed);
                    e->ax = 0;
                    e->R_No[1] = 5;
                }
                break;
            case 5:
                anim_step(e);
                obj_move_x(e);
                if (!obj_in_view_margin(e, 64)) {
                    e->disp_mode = 0;
                    e->shadow_on = 0;
                    e->R_No[1] = 6;
                }
                break;
            default:
                d9End(e);
                // The object is gone after d9End, so this must return before the draw call.
                return;
        }
    }
    obj_disp_stage(e);
}

// ---- 0xde fan -----------------------------------------------------------------------------------

void fanEnd(ObjWork* e) {
    // routineDE turns 99 into 100 on the next call, without drawing, and frees the object on the
    // one after.
    e->R_No[0] = 99;
}

// Appears 60 to one side of the owner, plays the drawn entry column, then runs until it is out of
// view.
void fanLeaves(ObjWork* e) {
    const ObjWork* o = e->owner;
    switch (e->R_No[1]) {
        case 0: {
            e->R_No[1] = 1;
            e->disp_mode = 1;
            companion_fx::shadow(e, 0, 7, 3);
            const int16_t ox = companion_fx::pixel(o->x);
            e->x = companion_fx::fixed((ccSide(e->owner) == 0) ? ox - 60 : ox + 60);
            e->y = companion_fx::fixed(7);
            e->prio = e->def_prio = 67;
            anim_set(e, 0, fan_entry_columns[e->work[4] & 3]);
            break;
        }
        case 1:
            anim_step(e);
            if (!ccEnded(e)) break;
            // Must come before ccRun, which takes the running direction from facing.
            if (e->work[4] == 2) e->facing ^= 1;
            ccRun(e, intro_run_26_fast);
            e->R_No[1] = 2;
            break;
        default:
            anim_step(e);
            obj_move_x(e);
            if (!obj_in_view_margin(e, 64)) fanEnd(e);
            break;
    }
}

// Runs in from beyond the edge, stops near the owner and stays there. The owner's position is read
// afresh on each pass, so the run ends correctly even if the owner moves.
void fanStays(ObjWork* e) {
    const ObjWork* o = e->owner;
    const int16_t ox = companion_fx::pixel(o->x);
    switch (e->R_No[1]) {
        case 0: {
            e->R_No[1] = 1;
            e->disp_mode = 1;
            companion_fx::shadow(e, 0, 7, 3);
            e->x = companion_fx::fixed(o->facing ? ccLeftEdge() - 48 : ccRightEdge() + 48);
            // Far means the owner is past the middle of the view, seen from the entry edge. With
            // scroll 512, facing set and the owner at 600, the fan uses the fast run.
            const bool far = o->facing ? ox > bg_scroll_x() : ox < bg_scroll_x();
            ccRun(e, far ? intro_run_26_fast : intro_run_27);
            e->y = companion_fx::fixed(7);
            e->prio = e->def_prio = 70;
            break;
        }
        case 1:
            anim_step(e);
            obj_move_x(e);
            if (std::abs(companion_fx::pixel(e->x) - ox) < 48) {
                e->vx = 0;
                anim_set(e, 0, 51);
                e->R_No[1] = 2;
            }
            break;
        case 2:
            anim_step(e);
            if (ccEnded(e)) {
                anim_set(e, 0, cd::kBystanderStayColumn);
                e->R_No[1] = 3;
            }
            break;
        default:
            anim_step(e);
            break;
    }
}

void routineDE(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            // Drawn once and kept, since fanLeaves needs the same value on a later pass. The fall
            // through lets the first step run in this same call.
            e->work[4] = int16_t(random_64() & 3);
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1:
            if (!companion_fx::frozen()) {
                if (e->sub_kind)
                    fanStays(e);
                else
                    fanLeaves(e);
            }
            obj_disp_stage(e);
            return;
        case 99:
            e->R_No[0] = 100;
            return;
        default:
            effect_free(e);
            return;
    }
}

// ---- 0xe4 runners -------------------------------------------------------------------------------

void runnerAlone(ObjWork* e) {
    // Holds its first picture for 60 passes, plays the rest of that column, then runs with the
    // speed set at spawn.
    switch (e->R_No[1]) {
        case 0:
            e->disp_mode = 1;
            anim_set(e, 0, 54);
            e->work[4] = 60;
            e->R_No[1] = 1;
            break;
        case 1:
            if (--e->work[4] <= 0) e->R_No[1] = 2;
            break;
        case 2:
            anim_step(e);
            if (ccEnded(e)) {
                anim_set(e, 0, cd::kRunnerColumns[0]);
                e->R_No[1] = 3;
            }
            break;
        default:
            anim_step(e);
            obj_move_x(e);
            if (!obj_in_view_margin(e, 56)) e->R_No[0] = 1;
            break;
    }
}

void runnerInGroup(ObjWork* e) {
    if (e->R_No[1] == 0) {
        // A leader with 0 starts on its first pass and a follower with 24 on its 24th. Passes
        // spent frozen do not count, so the spacing of the group is kept.
        if (--e->work[4] > 0) return;
        e->disp_mode = 1;
        anim_set(e, 0, e->anim_col);
        e->R_No[1] = 1;
        return;
    }
    anim_step(e);
    obj_move_x(e);
    // The margin is wider than the 48 by which a group runner starts beyond the edge; a narrower
    // one could end it as it sets off.
    if (!obj_in_view_margin(e, 56)) e->R_No[0] = 1;
}

void routineE4(ObjWork* e) {
    if (e->R_No[0]) {
        effect_free(e);
        return;
    }
    if (!companion_fx::frozen()) {
        if (e->sub_kind)
            runnerInGroup(e);
        else
            runnerAlone(e);
    }
    obj_disp_stage(e);
}

ObjWork* ccRunner(ObjWork* owner, int16_t side) {
    ObjWork* e = ccAlloc(0xe4, 3, owner, side);
    if (!e) return nullptr;
    e->bg_layer = 2;
    e->attr_flags = 0x4200;
    e->base_attr = owner->base_attr;
    e->ax = 0;
    e->y = owner->y;
    companion_fx::shadow(e, -2, 0, 8);
    return ccSet(e, cd::kBystanderTable) ? e : nullptr;
}

}  // namespace

// Places all figures around the opponent, not the player who calls them. If an object cannot be
// had part way, it returns -1 and the figures already made stay.
int32_t effect_d5_spawn(ObjWork* player) {
    PlayerWork* p = player_of(player);
    if (!p) return -1;
    if (!gs().round_layout_flag) return 0;
    // Without a player as target, the other player is taken: number 0 gives index 1 and number 1
    // gives index 0.
    const PlayerWork* o =
        player_of(p->target) ? player_of(p->target) : &gs().player_work[(p->number & 1) ^ 1];
    const int16_t side = int16_t(p->number & 1);
    for (uint32_t n = 0; n < kRushFigures; ++n) {
        const RushRow& row = rush_rows[n];
        ObjWork* e = ccAlloc(0xd5, 3, p, side);
        if (!e) return -1;
        e->sub_kind = uint8_t(n);
        e->bg_layer = 2;
        e->attr_flags = 0x4200;
        e->base_attr = side ? 8 : 0;
        // Start is relative to the middle of the view, the goal to the opponent. With scroll 512
        // and the opponent at 600, an x of -272 starts at 240 and a target_dx of -32 stops at 568.
        e->x = companion_fx::fixed(bg_scroll_x() + row.x);
        e->y = companion_fx::fixed(companion_fx::pixel(o->y) + row.dy);
        e->prio = e->def_prio = int16_t(o->prio + row.prio);
        e->facing = uint8_t(row.facing);
        companion_fx::shadow(e, 6, 0, row.shadow);
        e->shadow_prio = int16_t(e->prio + 5);
        e->work[kRushTarget] = int16_t(companion_fx::pixel(o->x) + row.target_dx);
        e->work[kRushLanding] = row.landing_y;
        e->R_No[1] = row.behaviour;
        // The figures use the player's own animation tables and graphics group instead of going
        // through ccSet, which is why their columns are set with the checked ccAnimSet.
        for (uint32_t t = 0; t < kObjTables; ++t) e->tables[t] = p->tables[t];
        e->gfx_group = p->gfx_group;
        e->render_kind = p->render_kind;
    }
    return 0;
}

int32_t effect_d8_spawn(ObjWork* player, int16_t variant) {
    PlayerWork* p = player_of(player);
    if (!p) return -1;
    ObjWork* e = ccCompanion(0xd8, p, int16_t(p->number & 1));
    if (!e) return -1;
    e->sub_kind = uint8_t(variant ? 1 : 0);
    const int16_t px = companion_fx::pixel(p->x);
    int16_t goal;
    if (variant) {
        // This variant comes from the front and faces the player. With facing set and the player
        // at 500, it enters 32 past the right edge and walks to 596 in 120 frames.
        e->facing = uint8_t(p->facing ^ 1);
        e->x = companion_fx::fixed(p->facing ? ccRightEdge() + 32 : ccLeftEdge() - 32);
        goal = int16_t(p->facing ? px + 96 : px - 96);
        e->work[4] = 120;
    } else {
        ccWalkInFromBehind(e, p);
        goal = e->work[5];
        e->work[4] = 80;
    }
    // Aims with the same count the routine will count down, so goal and arrival fall on the same
    // pass.
    obj_aim_to(e, e->work[4], goal, companion_fx::pixel(e->y));
    return 0;
}

int32_t effect_d9_spawn(ObjWork* obj) {
    if (!obj) return -1;
    const int16_t side = ccSide(obj);
    const PlayerWork* p = player_of(obj);
    if (p && p->char_id != gs().side_char[side])
        return 0;  // a copied character brings no companion
    if (gs().companion_live[side]) return 0;
    // Bit 0 of the side's own input word must be set, otherwise nothing appears and the call still
    // returns 0.
    if (!((side ? gs().p2sw : gs().p1sw) & 0x1)) return 0;
    ObjWork* e = ccCompanion(0xd9, obj, side);
    if (!e) return -1;
    ccWalkInFromBehind(e, obj);
    e->work[6] = taunt_columns[random_64() & 15];
    // Set only after the object exists. Setting it earlier would block this side if the allocation
    // failed, as no routine would run to clear it.
    gs().companion_live[side] = 1;
    return 0;
}

int32_t effect_de_spawn(ObjWork* player, int16_t variant) {
    PlayerWork* p = player_of(player);
    if (!p) return -1;
    const int16_t side = int16_t(p->number & 1);
    // The streak needed is at least 3 for the fan that leaves and at least 4 for the one that
    // stays.
    if (gs().win_streak[side] <= (variant ? 3 : 2)) return 0;
    ObjWork* e = ccAlloc(0xde, 4, p, side);
    if (!e) return -1;
    e->facing = p->facing;
    e->sub_kind = uint8_t(variant ? 1 : 0);
    e->bg_layer = 2;
    e->attr_flags = 0x4200;
    e->base_attr = 59;
    return ccSet(e, cd::kBystanderTable) ? 0 : -1;
}

int32_t effect_e4_spawn(ObjWork* obj, int16_t variant) {
    if (!obj) return -1;
    const int16_t side = ccSide(obj);
    if (variant == 0) {
        ObjWork* e = ccRunner(obj, side);
        if (!e) return -1;
        e->x = companion_fx::fixed(side ? 648 : 376);
        // Start and direction follow the side and not facing: side 1 starts at 648 with a positive
        // speed, side 0 at 376 with a negative one.
        e->vx = side ? kCcRunnerSpeed : -kCcRunnerSpeed;
        e->facing = uint8_t(obj->facing ^ 1);
        e->prio = e->def_prio = int16_t(obj->def_prio + 1);
        e->anim_col = 54;
        e->shadow_y = 4;
        return 0;
    }
    if (!runner_group_chance[random_64() & 15]) return 0;
    for (uint32_t k = 0; k < 5; ++k) {
        ObjWork* e = ccRunner(obj, side);
        if (!e) return -1;
        e->sub_kind = 1;
        e->anim_col = k == 0 ? cd::kRunnerColumns[0] : cd::kRunnerColumns[1];
        // The leader k = 0 gets no wait and followers 1 to 4 read entries 0 to 3, so the loop
        // bound of 5 is tied to the four delays.
        e->work[4] = k == 0 ? int16_t(0) : runner_follower_delay[k - 1];
        e->facing = obj->facing;
        e->y = obj->y - companion_fx::fixed(5);
        e->prio = e->def_prio = int16_t(obj->def_prio - 2);
        // They start 48 beyond the edge behind the way they run.
        e->x = companion_fx::fixed(obj->facing ? ccLeftEdge() - 48 : ccRightEdge() + 48);
        e->vx = obj->facing ? kCcRunnerSpeed : -kCcRunnerSpeed;
    }
    return 0;
}

// Connects each kind number with its routine and spawner. The numbers must match those the
// spawners hand to ccAlloc; 0xd5 and 0xd9 ignore the variant argument.
void char_companions_register() {
    effect_kind_register(0xd5, routineD5, [](ObjWork* o, int16_t) { return effect_d5_spawn(o); });
    effect_kind_register(0xd8, routineD8,
                         [](ObjWork* o, int16_t v) { return effect_d8_spawn(o, v); });
    effect_kind_register(0xd9, routineD9, [](ObjWork* o, int16_t) { return effect_d9_spawn(o); });
    effect_kind_register(0xde, routineDE,
                         [](ObjWork* o, int16_t v) { return effect_de_spawn(o, v); });
    effect_kind_register(0xe4, routineE4,
                         [](ObjWork* o, int16_t v) { return effect_e4_spawn(o, v); });
}
