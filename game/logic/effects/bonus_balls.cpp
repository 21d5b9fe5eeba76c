/*
 * Runs the balls of a bonus stage, which a thrower catches and throws and the player strikes, and
 * draws the panels that count them. A spawn function takes a record from the effect pool and fills
 * in its data, and the matching routine then advances that record through the stages kept in
 * R_No[0]. The balls hand small hooks to the shared ball and body steps, which decide when each
 * one runs. Balls and panels meet in the game state: a throw lowers bonus_left, which the counter
 * follows, and a strike back raises bonus_hit_count, which the bar follows.
 */
#include "game/logic/effects/bonus_balls.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hittable_bodies.h"
#include "game/logic/effects/move_fx_steps.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Rows of 10, 6, 3 and 1 cells, 18 pixels apart across and 16 between rows. The order is also the
// filling order: cell k belongs to the hit count k + 1, so moving an entry changes when it lights.
const ObjPart bar_cells[kBarCells] = {
    {-172, -12, 0, kBarCellSprite}, {-154, -12, 0, kBarCellSprite}, {-136, -12, 0, kBarCellSprite},
    {-118, -12, 0, kBarCellSprite}, {-100, -12, 0, kBarCellSprite}, {-82, -12, 0, kBarCellSprite},
    {-64, -12, 0, kBarCellSprite},  {-46, -12, 0, kBarCellSprite},  {-28, -12, 0, kBarCellSprite},
    {-10, -12, 0, kBarCellSprite},  {-172, 4, 0, kBarCellSprite},   {-154, 4, 0, kBarCellSprite},
    {-136, 4, 0, kBarCellSprite},   {-118, 4, 0, kBarCellSprite},   {-100, 4, 0, kBarCellSprite},
    {-82, 4, 0, kBarCellSprite},    {-172, 20, 0, kBarCellSprite},  {-154, 20, 0, kBarCellSprite},
    {-136, 20, 0, kBarCellSprite},  {-172, 36, 0, kBarCellSprite},
};
// Frames to wait after each of a cell's sprite changes, by phase. The fourth value is loaded but
// not waited out, because barStep stops at phase 4.
const uint8_t bar_fill_frames[4] = {2, 2, 2, 2};
const uint8_t bar_empty_frames[4] = {2, 2, 2, 2};
// Aim heights in pixels, indexed by the target's char_id; bcAimTarget uses the first entry for an
// id outside 0-19.
const int16_t ball_target_heights[20] = {84, 76, 68, 58, 76, 64, 92, 60, 56, 52,
                                         58, 68, 68, 84, 68, 64, 58, 88, 58, 76};
// One bit for each 4 by 2 pixel patch: the first row is the lowest (y -18), the first word starts
// at x 400, and a word's top bit is its leftmost patch. The surface narrows as y rises.
const uint16_t stage_surface_bits[8][5] = {
    {0x3FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF00}, {0x1FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF00},
    {0x0FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFE00}, {0x01FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFC00},
    {0x0003, 0xFFFF, 0xFFFF, 0xFFFF, 0xF800}, {0x0001, 0xFFFF, 0xFFFF, 0xFFFF, 0xF000},
    {0x0000, 0x000F, 0xFFFF, 0xFFFF, 0x8000}, {0x0000, 0x0000, 0x0FFF, 0xFFFE, 0x0000},
};

namespace {

constexpr int16_t kBallLayer = 3;
constexpr int16_t kBallGroup = 14;
constexpr uint16_t kBarSound = 167;
constexpr int16_t kPanelUnplacedY = 164;

// Work words of a ball (as the bouncing ball's); work2: 1 starting y speed, 2 flight frames,
// 3 the wait, 7 the kept attribute; the x offset of its aim in disp_dx.
enum BcWord { bc_unused = 0, bc_floor, bc_step, bc_shadow_skip, bc_no_break_sound };

// Positions are 16.16 fixed point; the shift drops the fraction, rounding down for negative values
// too.
int32_t bcPixel(int32_t v) {
    return v >> 16;
}

PlayerWork* bcOwner(const EffectWork* e) {
    return player_of(e->owner);
}

void bcMove(EffectWork* e) {
    obj_move_facing(e);
    obj_vel_accel(e);
}

// Aims from the ball's present position, so x and y must be set first. The offset's side follows
// the target's facing: a target at 400 with offset 8 is aimed at 392 when facing 1 and at 408
// otherwise. Without a target the ball comes down at its own x, at the first height of the table.
void bcAimTarget(EffectWork* e) {
    const ObjWork* t = e->target;
    int16_t x = int16_t(bcPixel(e->x)), height = ball_target_heights[0];
    if (t) {
        x = int16_t(t->facing == 1 ? t->disp_x - e->disp_dx : t->disp_x + e->disp_dx);
        const int16_t c = t->char_id;
        height = ball_target_heights[c >= 0 && c < 20 ? c : 0];
    }
    body_aim(e, e->work2[2], x, height, e->work2[1]);
}

// Each bounce sets the floor for the next one. From floor 8 with step 24 the new floor lies
// between 8 - 24 - 3 = -19 and 8 - 24 + 4 = -12, so the ball sinks further with every landing.
void bcBounce(EffectWork* e) {
    ball_bounce_place(e, int16_t(e->work[bc_floor] - e->work[bc_step] + (random_64() & 7) - 3), 138);
    ball_land(e, stage_surface_at(e->disp_x, e->disp_y), 3, 5);
}

// Gates a catch on the owner's action and animation frame. The struck_once test keeps a ball that
// was hit back from being caught and thrown again, which would lower bonus_left twice for one
// ball.
void bcCatchTest(EffectWork* e) {
    PlayerWork* o = bcOwner(e);
    if (!e->shadow_on || !o || e->struck_once) return;
    if (o->R_No[1] != 4 || o->R_No[2] != kBonusThrowAction ||
        o->frame.anim_event != kBonusCatchEvent)
        return;
    // The reach is judged in ball_catch, not by the gates above: the test's ball 40 pixels to the
    // side passes them all and is still not caught.
    ball_catch(e, o);
}

// Handles a ball in the thrower's hands. It first assumes the ball leaves them, shown and with
// sub_kind 1, and takes that back while the owner is still in category 4 without a throw request.
// So there are two ways out: a throw, or a drop when the owner leaves that category. Without an
// owner the ball just stays hidden.
void bcHeld(EffectWork* e) {
    e->disp_mode = 0;
    PlayerWork* o = bcOwner(e);
    if (!o) return;
    e->R_No[2] = 0;
    e->disp_mode = 1;
    e->sub_kind = 1;
    if (o->R_No[1] == 4) {
        if (!o->ball_throw) {
            e->R_No[2] = 1;
            e->disp_mode = 0;
            e->sub_kind = 0;
            return;
        }
        // The request is used up here. Left set, it would release the next held ball at once.
        o->ball_throw = 0;
        // Place first, then aim, then move: the aim starts from this position. An owner at x 600
        // with facing 0 releases at 590.
        e->x = o->x + (o->facing ? 10 : -10) * 65536;
        e->y = o->y + 136 * 65536;
        if (gs().bonus_left > 0) --gs().bonus_left;
        anim_set(e, 0, 137);
        bcAimTarget(e);
        // The flight's first move is made in the frame of release, so with 12 flight frames 11
        // more moves reach the aim.
        bcMove(e);
        return;
    }
    // The owner was interrupted, so the ball drops out of its hands with fixed speeds instead of
    // an aim. The upward 2.0 is used up after about five frames of -0.40625, and then it falls.
    // bonus_left is lowered by a throw, not here.
    e->x = o->x;
    e->y = o->y + 136 * 65536;
    e->ax = 0;
    e->vx = 3 << 15;  // 1.5
    e->vy = 2 << 16;  // 2.0
    e->ay = -26624;   // -0.40625
}

// The last frames of a stopped ball.
int16_t& bcCountdown(EffectWork* e) {
    return e->work2[4];
}

// Turns the result of a strike into counts and score. A stopped ball (broken) raises
// bonus_stop_count, so it does not fill the bar, which reads bonus_hit_count. The counts rise even
// without a target; only the score needs one.
void bcHit(EffectWork* e) {
    const BallHit hit = ball_struck(e, bcCountdown(e));
    switch (hit) {
        case BallHit::broken:
            if (e->target) score_add(e->target, 6);
            ++gs().bonus_stop_count;
            break;
        case BallHit::struck:
        case BallHit::struck_hard:
            ++gs().bonus_hit_count;
            if (e->target) score_add(e->target, hit == BallHit::struck_hard ? 8 : 6);
            anim_set(e, 0, 139);
            break;
        default:
            break;
    }
    // Runs for every result, after the switch has used it. The strike's code is zero afterwards,
    // so one strike is not scored again on the next frame.
    ball_hit_done(e);
}

void bcStep(EffectWork* e) {
    ball_step(e, {bcHeld, bcBounce, bcCatchTest, bcHit, bcCountdown});
}

// Returns null when the layer has no free record. No spawn here sets R_No, yet the routines begin
// at R_No[0] == 0, so they rely on effect_alloc handing out a record that is zero there.
EffectWork* bonusTake(int16_t layer, int16_t number, uint16_t kind, int16_t group) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return nullptr;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = kind;
    e.number = number;
    e.gfx_group = group;
    return &e;
}

// The counters' common set-up: slot 2's layer, the parts of the panel.
EffectWork* bonusPanelTake(int16_t number, int16_t bg_layer) {
    EffectWork* e = bonusTake(4, number, kKindEffect, 14);
    if (!e) return nullptr;
    e->draw_flag = 1;
    e->bg_layer = bg_layer;
    e->attr_flags = 0x4200;
    e->base_attr = 73;
    return e;
}

// The panels' place: screen slot 2's placed position, or while the flow has not placed it, the
// middle of the view (BG layer 2's scroll) near its top.
void bonusPanelPlace(EffectWork* e) {
    const ScreenSlot& s = gs().screen_slot[2];
    if (s.on) {
        e->disp_x = int16_t(s.placed_x >> 16);
        e->disp_y = int16_t(s.placed_y >> 16);
    } else {
        e->disp_x = int16_t(gs().bg_layer_set[2].scroll_x >> 16);
        e->disp_y = kPanelUnplacedY;
    }
}

// The place is read again on each drawn frame, so a panel follows screen slot 2 as it moves; part
// offsets are relative to it.
void bonusPanelDraw(EffectWork* e) {
    bonusPanelPlace(e);
    disp_obj_parts(e);
}

// ---- Counter bar (0x6f) ------------------------------------------------------------------------

constexpr uint32_t kBarCellRecords = kBarCells;  // cell records: parts 20-39 (state, phase, timer)
// The bar keeps its mode in shadow_prio. Mode 1 plays a sound per cell as the bar appears and sets
// a different priority and alpha.
int16_t& barMode(EffectWork* e) {
    return e->shadow_prio;
}
// A cell's record reuses the part fields: dx is the state (0 untouched, 1 filled, 2 emptying), dy
// the phase 0-4, attr_add the timer. Cell 3's record is parts[23]. parts_count stays at 20 or
// less, so the records are not drawn as parts.
ObjPart& barCell(EffectWork* e, uint32_t k) {
    return e->parts[kBarCellRecords + k];
}

// Moves a cell one sprite per phase, up or down by dir. Phase 0 acts at once and the others wait
// for the timer: with waits of 2 the sprite changes on calls 1, 3, 5 and 7, four in all. Phase 4
// is the end, where further calls do nothing, so callers may step finished cells freely.
void barStep(EffectWork* e, uint32_t k, const uint8_t* frames, int16_t dir) {
    ObjPart& c = barCell(e, k);
    const int16_t p = c.dy;
    if (p == 0 || (p != 4 && --c.attr_add < 1)) {
        e->parts[k].sprite = uint16_t(e->parts[k].sprite + dir);
        c.attr_add = frames[p < 4 ? p : 3];
        c.dy = int16_t(p + 1);
    }
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------

int16_t stage_surface_at(int16_t x, int16_t y) {
    // Stage 10 is tested first, so its answer holds whatever the battle kind and position.
    if (gs().stage_no == 10) return 2;
    if (gs().battle_kind != 21 || x < 400 || x > 688 || y < -18 || y > -2) return 0;
    // y -2 gives row 8, one past the table, hence the clamp to 7.
    int32_t row = (y + 18) / 2;
    if (row > 7) row = 7;
    int32_t word = (x - 400) / 64;
    if (word > 4) word = 4;
    // For (408, -18) this gives row 0, word 0, bit 2, which is set in 0x3FFF; at x 404 it is bit
    // 1, which is clear.
    const int32_t bit = ((x - 400) % 64) / 4;
    return (stage_surface_bits[row][word] >> (15 - bit)) & 1;
}

// Part 0 is the units digit and part 1 the tens, so 19 gives 9 and 1, and 7 shows a leading zero.
// Values outside 0-99 are clamped to keep the sprite within the ten digits.
void bonus_digits_set(ObjWork* record, int16_t value) {
    const int16_t v = value < 0 ? 0 : value > 99 ? 99 : value;
    record->parts[0].sprite = uint16_t(kCounterDigitSprite + v % 10);
    record->parts[1].sprite = uint16_t(kCounterDigitSprite + v / 10);
}

int32_t effect_bc_spawn(ObjWork* thrower, const int16_t* entry) {
    if (!thrower || !entry) return -1;
    const int16_t count = bonus_entry_count(entry);
    int32_t result = 0;
    int16_t wait = 0;
    for (int16_t k = 0; k < count; ++k) {
        const int16_t* w = entry + 3 + 4 * k;
        // Waits add up before the record is taken, so extra delays of 30, 20 and 20 give waits of
        // 30, 50 and 70, and a ball that finds no free record does not shift the later ones.
        wait = int16_t(wait + w[0]);
        EffectWork* e = bonusTake(kBallLayer, 0xbc, kKindBody, kBallGroup);
        if (!e) {
            // The remaining balls are still tried, so -1 means at least one is missing, not that
            // none was made.
            result = -1;
            continue;
        }
        e->facing = thrower->facing;
        e->work2[7] = int16_t(thrower->base_attr);
        e->work2[3] = wait;
        e->work2[2] = w[1];
        e->work2[1] = w[2];
        e->disp_dx = w[3];
        e->owner = thrower;
        e->target = thrower->target;
        e->owner_kind = int16_t(thrower->kind);
        e->owner_char = thrower->char_id;
        e->side = thrower->number;
        e->hit.atk_targets = kKindPlayer;
        e->base_prio_e = e->prio = 28;
    }
    return result;
}

// Sets the ball up and aims it at the thrower's hands, then steps it each frame until the shared
// body code moves it on to its last steps.
void effect_bc_routine(EffectWork* e) {
    switch (e->R_No[0]) {
        case 0: {
            body_set_up(e);
            const ObjWork* owner = e->owner ? e->owner : e;
            body_start_pos(e, owner);
            e->work[bc_step] = 24;
            e->work[bc_floor] = 8;
            e->work[bc_shadow_skip] = 0;
            // The wait doubles as the length of the flight in, so it must be at least one frame.
            const int16_t wait = e->work2[3] > 0 ? e->work2[3] : 1;
            // Height is aimed at where the owner will be after the wait, plus 128; x is where the
            // owner stands now.
            body_aim(e, wait, int16_t(bcPixel(owner->x)),
                     int16_t(obj_predict_y(owner, wait) + 128), 5);
            anim_set(e, 0, 117);
            e->R_No[0] = 1;
            break;
        }
        case 1:
            body_frame(e, bcStep, false);
            break;
        default:
            body_last_steps(e);
            break;
    }
}

int32_t effect_b3_spawn(ObjWork* player) {
    if (!player) return -1;
    EffectWork* e = bonusPanelTake(0xb3, 3);
    if (!e) return -1;
    e->sub_kind = player->facing;
    static const ObjPart kParts[2][3] = {
        {{153, 0, 0, kCounterDigitSprite}, {142, 0, 0, kCounterDigitSprite}, {172, 8, 0, bonus_data::kCounterMark}},
        {{-141, 0, 0, kCounterDigitSprite}, {-152, 0, 0, kCounterDigitSprite}, {-174, 8, 0, bonus_data::kCounterMark}},
    };
    for (uint32_t k = 0; k < 3; ++k) e->parts[k] = kParts[player->facing ? 1 : 0][k];
    e->parts_count = 3;
    return 0;
}

// Counts up from 0 to bonus_left, one every three frames, then shows bonus_left itself. The
// count-up pauses while bodies are stopped. An end request is not looked at until the count-up is
// over.
void effect_b3_routine(EffectWork* e) {
    if (move_fx::closing(e)) return;
    int16_t& count = e->work2[0];
    int16_t& timer = e->work2[3];
    if (e->R_No[0] == 0) {
        if (e->R_No[1] == 0) {
            e->prio = e->def_prio = 9;
            e->anim_count = 0;
            count = 0;
            e->disp_mode = 1;
            timer = 0;
            bonus_digits_set(e, 0);
            e->R_No[1] = 1;
        } else if (!body_stopped() && --timer <= 0) {
            ++count;
            timer = 3;
            bonus_digits_set(e, count);
            // Tested after the increment, so with bonus_left 0 the counter shows 1 for that frame
            // and 0 on the next.
            if (count >= gs().bonus_left) e->R_No[0] = 1;
        }
    } else {
        if (e->end_req) {
            e->disp_mode = 0;
            e->sub_kind = 0;
            e->R_No[0] = 2;
            return;
        }
        bonus_digits_set(e, gs().bonus_left);
    }
    bonusPanelDraw(e);
}

int32_t effect_aa_spawn(ObjWork* player) {
    if (!player) return -1;
    EffectWork* e = bonusPanelTake(0xaa, 3);
    if (!e) return -1;
    e->sub_kind = player->facing;
    static const ObjPart kParts[2][2] = {
        {{176, -16, 0, kSetDigitSprite}, {132, -16, 0, bonus_data::kSetLabel}},
        {{-104, -16, 0, kSetDigitSprite}, {-148, -16, 0, bonus_data::kSetLabel}},
    };
    for (uint32_t k = 0; k < 2; ++k) e->parts[k] = kParts[player->facing ? 1 : 0][k];
    e->parts_count = 2;
    return 0;
}

void effect_aa_routine(EffectWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        if (e->R_No[1] == 0) {
            // The setup falls through to the countdown in the same call, so the digit appears on
            // the 60th frame.
            e->work2[3] = 60;
            e->prio = e->def_prio = 9;
            e->disp_mode = 0;
            // Taken once at setup: the last digit of the set's low byte, so set 12 shows 2.
            e->parts[0].sprite = uint16_t(kSetDigitSprite + (gs().bonus_set & 0xff) % 10);
            e->R_No[1] = 1;
        }
        if (--e->work2[3] <= 0) {
            e->disp_mode = 1;
            e->R_No[0] = 1;
        }
    } else if (e->end_req) {
        e->disp_mode = 0;
        e->sub_kind = 0;
        e->R_No[0] = 2;
        return;
    }
    bonusPanelDraw(e);
}

int32_t effect_c0_spawn(int16_t delay) {
    EffectWork* e = bonusPanelTake(0xc0, 2);
    if (!e) return -1;
    e->work2[3] = delay;
    e->parts[0] = {92, 78, 0, kTitleDigitSprite};
    e->parts[1] = {-20, 78, 0, bonus_data::kTitleLabel};
    e->parts_count = 2;
    return 0;
}

void effect_c0_routine(EffectWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        e->disp_mode = 0;
        e->anim_count = 0;
        // A delay of 5 shows the title on the fifth call; 0 or 1 shows it on the first.
        if (--e->work2[3] > 0) return;
        e->work2[4] = 60;
        e->prio = e->def_prio = 27;
        e->R_No[0] = 1;
        e->disp_mode = 1;
        // Adds to the sprite from the spawn, so it must run once per title; R_No[0] = 1 above sees
        // to that.
        e->parts[0].sprite = uint16_t(e->parts[0].sprite + (gs().bonus_set & 0xff) % 10);
    }
    if (e->end_req || gs().flow_hold || --e->work2[4] <= 0) {
        e->disp_mode = 0;
        e->R_No[0] = 2;
        return;
    }
    e->disp_x = bg_scroll_x();
    e->disp_y = int16_t(gs().bg_layer_set[2].disp_y);
    disp_obj_parts(e);
}

int32_t effect_6f_spawn(ObjWork* figure, int16_t mode) {
    if (!figure) return -1;
    EffectWork* e = bonusTake(4, 0x6f, kKindEffect, 14);
    if (!e) return -1;
    e->bg_layer = 3;
    barMode(e) = mode;
    e->draw_flag = 1;
    e->attr_flags = 0x4200;
    e->base_attr = 0x49;
    for (uint32_t k = 0; k < kBarCells; ++k) {
        e->parts[k] = bar_cells[k];
        // The cell table is laid out for facing 0; facing 1 mirrors it, turning -172 into 172.
        if (figure->facing == 1) e->parts[k].dx = int16_t(-e->parts[k].dx);
        barCell(e, k) = ObjPart{0, 0, 2, 0};
    }
    e->parts_count = kBarCells;
    return 0;
}

// The bar first appears cell by cell, then follows the hit count, filling as it rises. The first
// fall of the count switches it to emptying for the rest of its life.
void effect_6f_routine(EffectWork* e) {
    if (move_fx::closing(e)) return;
    int16_t& seen = e->work2[2];
    int16_t& timer = e->work2[3];
    const int16_t n = int16_t(gs().bonus_hit_count);
    if (e->R_No[0] == 0) {
        if (e->R_No[1] == 0) {
            e->def_prio = 67;
            e->disp_mode = 1;
            e->work2[0] = int16_t(kBarCells);
            // The spawn's full count is put back to zero so the cells can appear one every three
            // frames.
            e->parts_count = 0;
            seen = n;
            e->prio = 67;
            if (barMode(e) == 1) {
                e->prio = 8;
                e->alpha = 128;
            }
            e->R_No[1] = 1;
        } else if (!body_stopped() && --timer <= 0) {
            if (barMode(e) == 1) sound_request_pan(kBarSound, sound_obj_pan(e));  // by its display x
            ++e->parts_count;
            timer = 3;
            if (e->parts_count >= int16_t(kBarCells)) {
                e->R_No[0] = 1;
                e->R_No[1] = 0;
            }
        }
    } else if (e->end_req == 1 || gs().round_fx_end) {
        e->disp_mode = 0;
        e->sub_kind = 0;
        e->R_No[0] = 2;
        return;
    } else {
        int16_t& emptying = e->work2[4];
        // Never cleared again: after a fall from 5 to 3, a later rise to 8 lights nothing.
        if (n < seen) emptying = 1;
        const int16_t top = n < int16_t(kBarCells) ? n : int16_t(kBarCells);
        if (!emptying) {
            for (int16_t k = 0; k < top; ++k)
                if (barCell(e, k).dx == 0) barCell(e, k).dx = 1;
            // All cells below the count are stepped, since earlier ones may still be changing;
            // finished ones stay as they are. A count above 20 is capped to the table.
            for (int16_t k = 0; k < top; ++k) barStep(e, uint32_t(k), bar_fill_frames, 1);
        } else {
            const int16_t upto = seen < int16_t(kBarCells) ? seen : int16_t(kBarCells);
            for (int16_t k = n < 0 ? 0 : n; k < upto; ++k) {
                // A cell already emptying keeps its phase; restarting it would take its sprite
                // below the empty one.
                if (barCell(e, k).dx == 2) continue;
                barCell(e, k).dx = 2;
                barCell(e, k).dy = 0;
            }
            // Goes over every cell, not just those marked now: emptying takes several frames,
            // while seen catches up with the count in this one.
            for (uint32_t k = 0; k < kBarCells; ++k)
                if (barCell(e, k).dx == 2) barStep(e, k, bar_empty_frames, -1);
        }
        seen = n;
    }
    bonusPanelDraw(e);
}

void bonus_balls_register() {
    // No spawn hook for the balls: they need a pattern entry, which the hook's object and number
    // cannot carry.
    effect_kind_register(0xbc, effect_bc_routine, nullptr);
    effect_kind_register(0xb3, effect_b3_routine, [](ObjWork* o, int16_t) { return effect_b3_spawn(o); });
    effect_kind_register(0xaa, effect_aa_routine, [](ObjWork* o, int16_t) { return effect_aa_spawn(o); });
    effect_kind_register(0xc0, effect_c0_routine, [](ObjWork*, int16_t v) { return effect_c0_spawn(v); });
    effect_kind_register(0x6f, effect_6f_routine, [](ObjWork* o, int16_t v) { return effect_6f_spawn(o, v); });
    gs().body_surface_at = [](const ObjWork* body) { return stage_surface_at(body->disp_x, body->disp_y); };
}
