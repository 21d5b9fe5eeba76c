/*
 * Spawns, moves, strikes and ends three kinds of pool effects. A spawn function takes a slot on
 * one layer and fills it, and the routine registered for that number then drives it through
 * R_No[0]: 0 sets it up, 1 runs it, later values end and free it. Within the run, R_No[1] is 0 for
 * normal motion, and for 0x87 and 0x89 it is 1 to answer a hit and 2 to count down to the end.
 * Those two share body_frame, which calls the effect's own step and then lists and shows it. The
 * hit code is read at the start of a step and must be cleared once answered, or the next step
 * answers it again.
 */
#include "game/logic/effects/hittable_bodies.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Flight time by distance, one entry per 32 units, used by effect_87_aim with the same index as
// body_arc_vy. A distance of 104 gives entry 3: 38 frames and a launch speed of 3.
const int16_t body_arc_frames[16] = {32, 34, 36, 38, 40, 42, 44, 46,
                                     48, 50, 52, 54, 56, 58, 60, 62};
const int16_t body_arc_vy[16] = {2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5};
// The scale is in sixteenths: 14 throws the pieces at 14/16 of their table speed, 20 at 20/16.
const uint8_t break_rows[4][2] = {{0, 14}, {1, 16}, {2, 18}, {3, 20}};
// No count may exceed 6, the width of the piece rows that effect_88_burst walks with it.
const uint8_t piece_counts[4] = {3, 4, 5, 6};
// Offsets from the burst's direction, in steps of 1/64 of a turn.
const int8_t piece_dirs[4][6] = {
    {-3, 2, -1, 1, -2, 0}, {-3, 1, -2, 3, 0, 2}, {-1, 2, -3, 4, -2, 0}, {-1, 3, -3, 1, 0, 2}};
const int16_t piece_speeds[4][6] = {{960, 1216, 1408, 1472, 1728, 1792},
                                    {1024, 1152, 1536, 1600, 1824, 1920},
                                    {960, 1216, 1344, 1408, 1664, 1856},
                                    {1024, 1088, 1600, 1728, 1920, 1792}};
// These must stay negative: a piece leaves its moving step only when its speed falls below zero.
const int16_t piece_decels[4][6] = {{-64, -72, -80, -72, -88, -80},
                                    {-64, -72, -80, -72, -88, -80},
                                    {-64, -72, -80, -72, -88, -80},
                                    {-64, -72, -80, -72, -88, -80}};
const int16_t ball_catch_box[4] = {-9, 17, -6, 12};
const int16_t ball_hand_box[4] = {-4, 10, 114, 9};

namespace {

constexpr int16_t kBodyLayer = 3;
constexpr int16_t kBodyGroup = 14;
constexpr uint8_t kBodyDataNo = 11;
constexpr int16_t kSoundBreak = 267;
constexpr int16_t kSoundBounce = 343;

// Words of the ball in its work words.
enum BallWord { ball_no = 0, bounce_floor, bounce_step, shadow_skip, no_break_sound };

// The same word serves 0x87, 0x88 and 0x89. In 0x88 it lies just after the direction, speed and
// speed change in work2[0] to work2[2].
int16_t& bodyCountdown(EffectWork* e) {
    return e->work2[3];
}
int16_t& bodyKeptAttr(EffectWork* e) {
    return e->work2[7];
}
// The shift rounds down, not toward zero, so a position of -0.5 gives -1 and already counts as
// below 0.
int32_t bodyIpart(int32_t v) {
    return v >> 16;
}
// A player's side is its number, while other objects carry a side of their own. That lets pieces
// burst from a body inherit the body's side.
int16_t bodySide(const ObjWork* o) {
    return o->kind == kKindPlayer ? o->number : o->side;
}

PlayerWork* bodyOwner(const EffectWork* e) {
    return player_of(e->owner);
}

// The oldest or the newest effect `number` of the bodies' layer belongs to `side`.
bool bodySideHas(int16_t number, int16_t side) {
    // The spawns for 0x87 and 0x89 refuse a second one on the same side, so looking at both ends
    // of the list covers one for each side.
    for (int16_t flag = 0; flag < 2; ++flag) {
        const int16_t at = effect_find(kBodyLayer, flag, number);
        if (at >= 0 && gs().effect_pool[at].side == side) return true;
    }
    return false;
}

// Returns null when the layer has no free slot, which the spawns pass on as -1. The facing and
// side come from the object it springs from.
EffectWork* bodyTake(int16_t number, int16_t kind, const ObjWork* from) {
    const int16_t index = effect_alloc(kBodyLayer);
    if (index < 0) return nullptr;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = uint16_t(kind);
    e.number = number;
    e.gfx_group = kBodyGroup;
    e.facing = from->facing;
    e.side = bodySide(from);
    return &e;
}

void bodyFromPlayer(EffectWork* e, PlayerWork* player) {
    e->owner = player;
    e->owner_kind = int16_t(player->kind);
    e->owner_char = player->char_id;
    e->target = player->target;
    e->hit.owner_category = player->R_No[1];
    e->hit.atk_targets = kKindPlayer;  // the bodies strike players
    e->base_prio_e = e->prio = 28;
}

// Runs after the step, so the hit list and the display get this frame's position. A step takes its
// body out of the hit check by setting sub_kind to 0, while the body goes on being shown.
void bodyShowAndList(EffectWork* e) {
    e->disp_x = int16_t(bodyIpart(e->x));
    e->disp_y = int16_t(bodyIpart(e->y));
    if (e->sub_kind == 1) hit_list_add(e);
    disp_obj(e);
}

// ---- Effect 0x87 --------------------------------------------------------------------------------

void body87Step(EffectWork* e) {
    // A new result overrides whatever step the body is in, and the switch below answers it in this
    // same frame.
    if (e->hit_result.hit_result_code != 0) e->R_No[1] = 1;
    switch (e->R_No[1]) {
        case 0:
            if (!body_fly(e)) break;
            // With y set to exactly 0 and all motion cleared, this test does not pass again, so
            // the landing runs once. The body then lies there until its animation gives event 255
            // or a hit moves it on.
            if (e->y < 0) {
                e->y = 0;
                anim_switch_saved(e);
                e->vx = e->vy = e->ax = e->ay = 0;
            }
            break;
        case 1: {
            const uint8_t h = uint8_t(e->hit_result.hit_result_code & 0xff);
            // The code is nonzero but its low byte is empty: only the high byte was set, and the
            // body breaks.
            if (h == 0) {
                sound_obj_play(e, kSoundBreak);
                e->R_No[1] = 2;
                e->disp_mode = 2;
                e->hitstop = 2;
                bodyCountdown(e) = 16;
                e->facing ^= 1;
                e->sub_kind = 0;
                e->shadow_on = 0;
                // The burst reads its direction from work2[0], so it has to be stored before
                // effect_88_burst is called.
                e->work2[0] = e->hit.hit_dir16;
                const uint8_t m = e->hit.hit_move_byte;
                // A move byte of 8 or more takes the last row; below that, bits 1 and 2 choose. A
                // byte of 5 gives row 2: piece set 2 at scale 18.
                const int32_t row = (m & 0xf8) ? 3 : (m >> 1) & 3;
                effect_88_burst(e, break_rows[row][0], break_rows[row][1]);
            } else if (h & 0x33) {
                // The body stops dead but returns to step 0, where the acceleration is gone too.
                // It sheds three pieces at half speed.
                e->R_No[1] = 0;
                e->vx = e->vy = e->ax = e->ay = 0;
                e->work2[0] = e->facing ? dir16_mirror(2) : 2;
                effect_88_burst(e, 0, 8);
            } else if (h & 0xc0) {
                e->R_No[1] = 0;
                e->facing ^= 1;
                // Sends the body back the other way: a fall at -3.0 becomes a climb at 1.0. Since
                // vx is measured along the facing, the flip above lets one positive value serve
                // both directions.
                e->vy = -e->vy / 3;
                e->struck_once = 1;
                e->vx = 6 << 16;
                e->ax = -12288;  // -0.1875
                e->hitstop = 4;
                e->work2[0] = e->facing ? dir16_mirror(13) : 13;
                effect_88_burst(e, 1, 24);
            }
            e->hit_result.hit_result_code = 0;
            break;
        }
        default:
            if (--bodyCountdown(e) <= 0) body_end(e);
            break;
    }
}

// ---- Effect 0x89 --------------------------------------------------------------------------------

void ballBounce(EffectWork* e) {
    // Each floor lies 16 to 19 below the last, so the bounces work down the screen: 8, then -8 to
    // -11, then -24 to -30. The fourth is at -40 to -49, and below -40 ball_land ends the ball.
    const int16_t next = int16_t(e->work[bounce_floor] - (e->work[bounce_step] + (random_64() & 3)));
    ball_bounce_place(e, next, 119);
    // Without a surface callback the surface is 0, which gives the plain bounce sound. The climb
    // is half the fall's speed.
    ball_land(e, gs().body_surface_at ? gs().body_surface_at(e) : 0, 1, 2);
}

// The owner must be at one exact animation event of one state and hold the same ball number that
// the ball was given at its spawn. A ball whose shadow is off is not tested.
void ballCatchTest(EffectWork* e) {
    PlayerWork* o = bodyOwner(e);
    if (!e->shadow_on || !o) return;
    if (o->R_No[1] != 4 || o->R_No[2] != 30 || o->frame.anim_event != 40 ||
        o->ball_no != e->work[ball_no])
        return;
    ball_catch(e, o);
}

void ballInHands(EffectWork* e) {
    // Hidden by default. The ball stays so until the owner throws it or leaves state 4, which
    // drops it with a small hop from the code at the end.
    e->disp_mode = 0;
    PlayerWork* o = bodyOwner(e);
    if (!o) return;
    if (o->R_No[1] == 4) {
        if (!o->ball_throw) return;
        e->R_No[2] = 0;
        e->x = o->x + (o->facing ? 10 : -10) * 65536;
        e->y = o->y + 136 * 65536;
        e->disp_mode = 1;
        e->sub_kind = 1;
        anim_set(e, 0, 118);
        int16_t tx = e->target ? e->target->disp_x : int16_t(bodyIpart(e->x));
        const int32_t bx = bodyIpart(e->x);
        // Aims 32 units short of the target, on the ball's side. From 200 toward a target at 100
        // the goal is 132; within 32 units the target's own x is used.
        if (bx - tx > 32)
            tx = int16_t(tx + 32);
        else if (tx - bx > 32)
            tx = int16_t(tx - 32);
        body_aim(e, 40, tx, 48, 4);
        // The held step does not pass through body_fly, so the first move of the throw is made
        // here.
        obj_move_facing(e);
        return;
    }
    e->R_No[2] = 0;
    e->x = o->x;
    e->y = o->y + 136 * 65536;
    e->disp_mode = 1;
    e->sub_kind = 1;
    e->ax = 0;
    e->vx = 3 << 15;  // 1.5
    e->vy = 2 << 16;  // 2.0
    e->ay = -26624;   // -0.40625
}

void ballHit(EffectWork* e) {
    // ball_hit_done clears the code that ball_struck reads, so the order matters.
    ball_struck(e, bodyCountdown(e));
    ball_hit_done(e);
}

void body89Step(EffectWork* e) {
    ball_step(e, {ballInHands, ballBounce, ballCatchTest, ballHit, bodyCountdown});
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------

void ball_bounce_place(EffectWork* e, int16_t next_floor, int16_t column) {
    // Uses the current floor before the next line replaces it. With floor 8 and next floor -9, the
    // ball stands at 8 and bounces again once under -9.
    e->y = int32_t(e->work[bounce_floor]) << 16;
    e->work[bounce_floor] = next_floor;
    // Set only on a change, so a ball already showing this column does not start its animation
    // over.
    if (e->anim_col != column) anim_set(e, 0, column);
    e->disp_x = int16_t(bodyIpart(e->x));
    e->disp_y = int16_t(bodyIpart(e->y));
}

void ball_catch(EffectWork* e, PlayerWork* o) {
    if (!box_overlap(e, o, reinterpret_cast<const uint8_t*>(ball_catch_box),
                     reinterpret_cast<const uint8_t*>(ball_hand_box)))
        return;
    // From here R_No[2] sends ball_step to the held step, and with sub_kind at 0 the ball is left
    // out of the hit list.
    o->ball_caught = 1;
    e->R_No[2] = 1;
    e->sub_kind = 0;
}

void ball_step(EffectWork* e, const BallSteps& steps) {
    if (e->hit_result.hit_result_code != 0) e->R_No[1] = 1;
    // ball_land sets this word during a bounce, so the shadow goes off at the start of the
    // following step.
    if (e->work[shadow_skip]) {
        e->work[shadow_skip] = 0;
        e->shadow_on = 0;
    }
    switch (e->R_No[1]) {
        case 0:
            // Tested ahead of body_fly: a held ball neither moves nor uses up hit-stop.
            if (e->R_No[2] == 1) {
                steps.held(e);
                break;
            }
            if (!body_fly(e)) break;
            if (bodyIpart(e->y) < e->work[bounce_floor]) steps.bounce(e);
            // The bounce just above may have ended the ball by setting R_No[0] to 2; such a ball
            // must not be caught.
            if (e->R_No[0] == 1) steps.catch_test(e);
            break;
        case 1:
            steps.hit(e);
            break;
        default:
            if (--steps.countdown(e) <= 0) body_end(e);
            break;
    }
}

bool body_stopped() {
    return gs().play_stop || gs().ko_slow_skip;
}

// One frame of flight: false (and one frame less of hit-stop) while the body is stopped.
bool body_fly(EffectWork* e) {
    // A hit-stop of 2 makes two calls return false, and the third flies. It must not be negative
    // here, as it would count away from zero; body_frame turns the sign first.
    if (e->hitstop != 0) {
        --e->hitstop;
        return false;
    }
    anim_step(e);
    obj_move_facing(e);
    obj_vel_accel(e);
    return true;
}

// The kept attribute goes in after the character data is loaded, so the load cannot overwrite it.
// The spawn must have stored it by then.
void body_set_up(EffectWork* e) {
    e->data_no = kBodyDataNo;
    obj_load_char_data(e);
    e->base_attr = uint16_t(bodyKeptAttr(e));
    e->sub_kind = 1;
    e->disp_mode = 1;
    e->blink_phase = uint8_t(e->side);
    e->shadow_on = 1;
    e->shadow_size = 0;
    e->shadow_prio = 71;
}

// Only hides the body and requests the end. The slot is freed later by body_last_steps, so the
// caller may still use the record in this frame.
void body_end(EffectWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 2;
}

// The step routine's frame of effects 0x87 and 0x89: end requests, holds, the body's own step.
void body_frame(EffectWork* e, void (*body_step)(EffectWork*), bool end_on_255) {
    if (e->end_req == 1 || gs().round_fx_end) {
        body_end(e);
        return;
    }
    // While a player is held the body is drawn but neither stepped nor listed for hits. When
    // body_stopped holds it back instead, it is still listed.
    if (either_player_held()) {
        disp_obj(e);
        return;
    }
    // A negative hit-stop counts as the same number of frames: -4 holds the body for four.
    if (e->hitstop < 0) e->hitstop = int16_t(-e->hitstop);
    if (!body_stopped()) {
        body_step(e);
        if (end_on_255 && e->frame.anim_event == 255) body_end(e);
    }
    bodyShowAndList(e);
}

// The first call moves 2 to 3 and the next one frees the slot, so an ended body keeps its slot for
// one more frame.
void body_last_steps(EffectWork* e) {
    if (e->R_No[0] == 2)
        e->R_No[0] = 3;
    else
        effect_free(e);
}

// The landing of a ball on the floor: the surface's splash or the bounce sound, the run slowed
// to 80 % and the climb to vy_keep / vy_of of the fall's speed, no shadow for a frame; out of
// view it ends.
void ball_land(EffectWork* e, int16_t surface, int32_t vy_keep, int32_t vy_of) {
    if (surface == 1)
        effect_spawn(0x03, e, 0x84);
    else if (surface == 2)
        effect_spawn(0x03, e, 0x85);
    else
        sound_obj_play(e, kSoundBounce);
    // The 64-bit product avoids overflow: times 80, a 32-bit one would fail from a speed of about
    // 410. A run of 1.5 becomes 1.2.
    e->vx = int32_t(int64_t(e->vx) * 80 / 100);
    // vy_of must not be zero. With 1 and 2, a fall at -6.0 becomes a climb at 3.0.
    e->vy = int32_t(int64_t(e->vy) * -vy_keep / vy_of);
    e->work[shadow_skip] = 1;
    e->hitstop = 1;
    if (body_out_of_view(e)) {
        e->disp_mode = 0;
        // body_frame still calls bodyShowAndList after this step; the 0 keeps the ended ball off
        // the hit list.
        e->sub_kind = 0;
        e->R_No[0] = 2;
    }
}

BallHit ball_struck(EffectWork* e, int16_t& countdown) {
    const uint16_t word = uint16_t(e->hit_result.hit_result_code);
    const uint8_t h = uint8_t(word & 0xff);
    const uint8_t b = uint8_t(word >> 8);
    BallHit result = BallHit::none;
    // Two 0x89 balls that meet turn round at three quarters of their speed and fly on, with vy
    // unchanged. Meeting anything else with an empty low byte breaks the ball.
    if (h == 0 && b && e->target2 && e->target2->kind == kKindBody && e->target2->number == 0x89) {
        sound_obj_play(e, kSoundBounce);
        e->facing ^= 1;
        e->vx = int32_t(int64_t(e->vx) * 3 / 4);
        e->R_No[1] = 0;
        e->hitstop = 2;
        result = BallHit::off_ball;
    } else if (h == 0) {
        if (e->work[no_break_sound] != 1) sound_obj_play(e, kSoundBreak);
        e->R_No[1] = 2;
        e->facing ^= 1;
        e->disp_mode = 2;
        e->sub_kind = 0;
        e->shadow_on = 0;
        countdown = 8;
        e->hitstop = 2;
        result = BallHit::broken;
    } else if (h & 0x33) {
        e->R_No[1] = 0;
        e->ay = -24576;  // -0.375
        // Both ways send the ball back. With only the low bits it turns round at half speed and
        // drops; with 0x30 it keeps its facing and gets a negative vx, so 3.0 becomes -1.0, with a
        // small climb.
        if (!(h & 0x30)) {
            e->facing ^= 1;
            e->vx /= 2;
            e->vy = 0;
        } else {
            e->vx = -e->vx / 3;
            e->vy = 1 << 16;
        }
        result = BallHit::guarded;
    } else if (h & 0xc0) {
        e->R_No[1] = 0;
        e->facing ^= 1;
        e->vx = 3 << 16;
        e->vy = 17 << 14;  // 4.25
        e->ay = -20480;    // -0.3125
        e->hitstop = 4;
        // The motion is the same for both bits; only the returned value tells them apart.
        result = (h & 0x80) ? BallHit::struck_hard : BallHit::struck;
    }
    return result;
}

void ball_hit_done(EffectWork* e) {
    e->work[no_break_sound] = 0;
    e->hit_result.hit_result_code = 0;
    e->struck_once = 1;
}

// Swaps left and right on a circle of 16 directions: 2 becomes 14, 13 becomes 3, and 0 and 8 stay.
// The mask turns 16 back into 0.
int16_t dir16_mirror(int16_t dir) {
    return int16_t((16 - dir) & 15);
}

bool effect_87_blocked(const PlayerWork* player) {
    const int32_t side = player->number & 1;
    if (player->char_id != gs().side_char[side]) return true;
    return bodySideHas(0x87, int16_t(side));
}

// Returns -1 for a null or blocked player or a full layer, and the player's animation variable is
// set only on success. The display position must be filled here because effect_87_aim starts from
// it.
int32_t effect_87_spawn(PlayerWork* player) {
    if (!player || effect_87_blocked(player)) return -1;
    EffectWork* e = bodyTake(0x87, kKindBody, player);
    if (!e) return -1;
    bodyFromPlayer(e, player);
    bodyKeptAttr(e) = int16_t(player->base_attr + 6);
    const int16_t dx = player->facing ? 28 : -28;
    e->disp_x = int16_t(player->disp_x + dx);
    e->disp_y = int16_t(player->disp_y + 124);
    e->x = int32_t(e->disp_x) << 16;
    e->y = int32_t(e->disp_y) << 16;
    player->anim_book.anim_var[0] = 1;
    return 0;
}

// Aims 16 units short of the target. Facing 0 at x 300 with a target at 180, the goal is 196 and
// the distance 104, index 3. A target that is behind or too close gives index 0 and a goal 16
// units ahead.
void effect_87_aim(EffectWork* e) {
    const int16_t own = e->disp_x;
    const int16_t target_x = e->target ? e->target->disp_x : own;
    int32_t d = 0;
    int16_t aim;
    if (!e->facing) {
        const int16_t t = int16_t(target_x + 16);
        if (t < own) {
            d = (own - t) / 32;
            aim = t;
        } else {
            aim = int16_t(own - 16);
        }
    } else {
        const int16_t t = int16_t(target_x - 16);
        if (t > own) {
            d = (t - own) / 32;
            aim = t;
        } else {
            aim = int16_t(own + 16);
        }
    }
    // Distances of 480 or more share the last entry, which keeps the index inside both tables.
    if (d > 15) d = 15;
    e->vx = 0;
    e->vy = int32_t(body_arc_vy[d]) << 16;
    obj_move_to_from_vel(e, body_arc_frames[d], aim, 0, 2, 1);
    e->stop_x = 1;
    // Speeds are kept relative to the facing, so for facing 0 the sideways pair changes sign.
    if (!e->facing) {
        e->vx = -e->vx;
        e->ax = -e->ax;
    }
}

int32_t effect_88_spawn(const ObjWork* obj, int16_t direction, int16_t speed, int16_t change,
                        int16_t scale) {
    EffectWork* e = bodyTake(0x88, kKindEffect, obj);
    if (!e) return -1;
    e->bg_layer = obj->bg_layer;
    e->attr_flags = obj->attr_flags;
    e->base_attr = obj->base_attr;
    e->direction = int16_t(direction & 63);
    e->work2[0] = e->direction;
    // Scaling by sixteenths in 32 bits before narrowing: speed 1216 at scale 14 gives 1064, and a
    // change of -72 gives -63.
    e->work2[1] = int16_t(int32_t(speed) * scale / 16);
    e->work2[2] = int16_t(int32_t(change) * scale / 16);
    e->draw_flag = 1;
    e->blink_phase = uint8_t(bodySide(obj));
    e->x = int32_t(obj->disp_x) << 16;
    e->y = int32_t(obj->disp_y) << 16;
    e->prio = int16_t(obj->prio + 1);
    // The piece borrows the table of the object it came from; its routine loads no character data.
    e->tables[0] = obj->tables[0];
    return 0;
}

// An unknown set throws nothing, and a full layer cuts the burst short. Directions and speeds draw
// their rows separately, which gives 16 mixes for each set.
void effect_88_burst(const ObjWork* body, int32_t set, int16_t scale) {
    if (set < 0 || set > 3) return;
    const int32_t r1 = random_64() & 3;
    const int32_t r2 = random_64() & 3;
    for (int32_t i = 0; i < piece_counts[set]; ++i) {
        // Turns sixteenths of a circle into sixty-fourths, wrapping round: direction 0 with offset
        // -3 gives 61.
        const int16_t dir = int16_t((body->work2[0] * 4 + piece_dirs[r1][i]) & 63);
        if (effect_88_spawn(body, dir, piece_speeds[r2][i], piece_decels[r2][i], scale) < 0) return;
    }
}

// Sets no position: the routine's first frame places the ball at the screen edge.
int32_t effect_89_spawn(PlayerWork* player) {
    if (!player || bodySideHas(0x89, int16_t(player->number & 1))) return -1;
    EffectWork* e = bodyTake(0x89, kKindBody, player);
    if (!e) return -1;
    bodyFromPlayer(e, player);
    bodyKeptAttr(e) = int16_t(player->base_attr);
    e->work[ball_no] = player->ball_no;
    return 0;
}

void body_aim(ObjWork* body, int16_t frames, int16_t x, int16_t y, int16_t vy) {
    body->vx = body->vy = body->ax = body->ay = 0;
    body->vy = int32_t(vy) << 16;
    obj_move_to_from_vel(body, frames, x, y, 0, 1);
    if (!body->facing) {
        body->vx = -body->vx;
        body->ax = -body->ax;
    }
}

void body_start_pos(ObjWork* body, const ObjWork* owner) {
    const int16_t centre = bg_scroll_x();
    body->y = 128 << 16;
    // The ball enters from the owner's half of the screen, and at the exact centre the facing
    // decides. With the centre at 512 and the owner at 600, it starts at 800.
    const bool right = owner->disp_x > centre || (owner->disp_x == centre && owner->facing == 1);
    body->x = int32_t(centre + (right ? 288 : -288)) << 16;
}

bool body_out_of_view(const ObjWork* body) {
    const int32_t x = bodyIpart(body->x), centre = bg_scroll_x();
    // Exactly 288 from the centre still counts as in view, which is where body_start_pos puts a
    // ball. There is no upper limit on height.
    return x < centre - 288 || x > centre + 288 || bodyIpart(body->y) < -40;
}

void effect_87_routine(EffectWork* e) {
    switch (e->R_No[0]) {
        case 0:
            body_set_up(e);
            effect_87_aim(e);
            obj_move_facing(e);
            anim_set(e, 0, 124);
            disp_obj(e);
            e->R_No[0] = 1;
            break;
        case 1:
            body_frame(e, body87Step, true);
            break;
        default:
            body_last_steps(e);
            break;
    }
}

// Pieces skip body_frame and are never put on the hit list here. While play is stopped or a player
// is held they freeze but are still drawn.
void effect_88_routine(EffectWork* e) {
    int16_t& speed = e->work2[1];
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            obj_move_by_angle(e, int16_t(2 * speed));
            anim_set(e, 0, 125);
            e->R_No[0] = 1;
            break;
        case 1:
            if (e->end_req == 1 || gs().round_fx_end) {
                body_end(e);
                break;
            }
            if (!either_player_held() && !body_stopped()) {
                switch (e->R_No[1]) {
                    case 0:
                        // At speed 960 and change -64, the fifteenth step reaches 0 and the
                        // sixteenth goes below it. The piece then rests for 24 frames, spends 12
                        // in display mode 2 and ends.
                        speed = int16_t(speed + e->work2[2]);
                        if (speed < 0) {
                            e->R_No[1] = 1;
                            speed = 0;
                            bodyCountdown(e) = 24;
                        }
                        obj_move_by_angle(e, speed);
                        anim_step(e);
                        break;
                    case 1:
                        anim_step(e);
                        if (--bodyCountdown(e) < 1) {
                            e->R_No[1] = 2;
                            e->disp_mode = 2;
                            bodyCountdown(e) = 12;
                        }
                        break;
                    default:
                        anim_step(e);
                        if (--bodyCountdown(e) < 1) body_end(e);
                        break;
                }
            }
            e->disp_x = int16_t(bodyIpart(e->x));
            e->disp_y = int16_t(bodyIpart(e->y));
            disp_obj(e);
            break;
        default:
            body_last_steps(e);
            break;
    }
}

void effect_89_routine(EffectWork* e) {
    switch (e->R_No[0]) {
        case 0: {
            body_set_up(e);
            // Falls back to the ball itself, so the positions read below exist even without an
            // owner.
            const ObjWork* owner = e->owner ? e->owner : e;
            body_start_pos(e, owner);
            e->work[bounce_step] = 16;
            e->work[bounce_floor] = 8;
            e->work[shadow_skip] = 0;
            // Comes after body_start_pos, as the flight leads from the screen edge to a point 157
            // above the owner in 20 frames.
            body_aim(e, 20, int16_t(bodyIpart(owner->x)), int16_t(bodyIpart(owner->y) + 157), 6);
            anim_set(e, 0, 117);
            e->R_No[0] = 1;
            break;
        }
        case 1:
            body_frame(e, body89Step, false);
            break;
        default:
            body_last_steps(e);
            break;
    }
}

void hittable_bodies_register() {
    effect_kind_register(0x87, effect_87_routine, [](ObjWork* o, int16_t) {
        PlayerWork* p = player_of(o);
        return p ? effect_87_spawn(p) : -1;
    });
    // Spawned by number, a piece takes the passed value as its direction and the first table speed
    // unscaled, since 16 sixteenths is 1.
    effect_kind_register(0x88, effect_88_routine, [](ObjWork* o, int16_t v) {
        return o ? effect_88_spawn(o, v, piece_speeds[0][0], piece_decels[0][0], 16) : -1;
    });
    effect_kind_register(0x89, effect_89_routine, [](ObjWork* o, int16_t) {
        PlayerWork* p = player_of(o);
        return p ? effect_89_spawn(p) : -1;
    });
}
