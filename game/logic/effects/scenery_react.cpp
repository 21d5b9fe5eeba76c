// Reacting scenery, stage birds, the onlooker and the announcement pictures: the toppling piece
// 0xb8 with its breakable piece 0xc4, the two birds 0xc6, the onlooker 0xd4 of a fighter of
// character 3, the six scenery sprites 0xd6, and the two pictures 0xba and 0xd7 that follow the
// round announcement's steps.
#include "game/logic/effects/scenery_react.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_breakable.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/effects/scenery_data.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

using namespace scenery;

namespace {

constexpr uint16_t kAttr = 0x212C;

// The scene runs: nothing skips the frame or holds the fight (and, for the stage pieces and the
// birds, the scenery is not held).
bool sceneRuns(bool scenery) {
    // With `scenery` false a scenery hold is ignored; the onlooker and the 0xd6 sprites use that
    // form.
    return !gs().ko_slow_skip && !gs().play_stop && !(scenery && gs().scenery_hold);
}

// True once per new frame entry of the animation (the entry changed since the last call).
bool newFrame(ObjWork* e) {
    // work2[5] holds the entry last seen. The call consumes the change, so a second call in the
    // same frame returns false.
    if (e->work2[5] == e->anim_pos) return false;
    e->work2[5] = e->anim_pos;
    return true;
}

void rest(ObjWork* e) {
    // Step 2 of routineB8 only draws, and routineC4 waits for its owner to pass step 1, so this
    // also makes the breakable piece hittable.
    e->R_No[0] = 2;
    e->R_No[1] = 99;
}

// ---- 0xb8 toppling piece ------------------------------------------------------------------------

void b8SecondTouch(ObjWork* e) {
    // Phase 0 gives the players a chance to touch the piece again at each marked frame, one with a
    // non-zero event code. A touch leads to phase 1, which waits for the next marked frame and
    // starts column 26; phase 2 plays that to code 255 and rests. If column 24 reaches 255
    // untouched, the piece returns to waiting and can be touched afresh.
    int16_t& phase = e->R_No[3];
    anim_step(e);
    // newFrame must come first: it records the entry even when the code is 0, so a marked entry
    // counts once however many frames it lasts.
    const bool marked = newFrame(e) && code(e) != 0;
    if (phase == 0) {
        if (!marked) return;
        e->sub_kind = 2;
        if (effect_hit_by_players_box(e, 0, 2)) {
            phase = 1;
        } else if (code(e) == 255) {
            // routineB8's step 0 reads this same count and starts the piece at rest when it is
            // non-zero, so it is cleared when the piece recovers.
            gs().effect_touch_count[1] = 0;
            e->R_No[1] = 0;
            e->sub_kind = 1;
        }
    } else if (phase == 1) {
        if (!marked) return;
        phase = 2;
        anim_set(e, 0, 26);
    } else if (code(e) == 255) {
        rest(e);
    }
}

void b8React(ObjWork* e) {
    if (e->R_No[1] == 0) {
        // The box test with last argument 2 takes precedence over the one with 0. It plays column
        // 25 straight through to rest, while the other starts column 24, which can still recover.
        if (effect_hit_by_players_box(e, 0, 2)) {
            anim_set(e, 0, 25);
            e->R_No[1] = 1;
            e->R_No[2] = 1;
            e->R_No[3] = 0;
        } else if (effect_hit_by_players_box(e, 0, 0)) {
            anim_set(e, 0, 24);
            // Marks the starting entry of column 24 as seen, so b8SecondTouch does not take it for
            // a new frame.
            e->work2[5] = e->anim_pos;
            e->R_No[1] = 1;
            e->R_No[2] = 0;
            e->R_No[3] = 0;
        }
        return;
    }
    if (e->R_No[2] == 1) {
        anim_step(e);
        if (code(e) == 255) rest(e);
        return;
    }
    b8SecondTouch(e);
}

void routineB8(ObjWork* e) {
    // Leaves before the step switch, so the piece's state stands still too while display is
    // suppressed.
    if (disp_suppressed()) return;
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            show(e, true);
            anim_set(e, 0, 5);
            if (gs().effect_touch_count[1]) e->R_No[0] = 2;
            break;
        case 1:
            // A held scene stops the reaction but not the drawing.
            if (sceneRuns(true)) b8React(e);
            obj_disp_screen_in_view(e);
            break;
        case 2:
            obj_disp_screen_in_view(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- 0xc4 breakable piece -----------------------------------------------------------------------

void routineC4(ObjWork* e) {
    if (disp_suppressed()) return;
    switch (e->R_No[0]) {
        case 0: {
            e->R_No[0] = 1;
            show(e, true);
            int16_t column = 4;
            // A non-zero count starts the piece in step 4 with column 3, the same end state that
            // step 3 gives a piece broken in play.
            if (gs().effect_touch_count[3]) {
                e->R_No[0] = 4;
                column = 3;
            }
            anim_set(e, 0, column);
            break;
        }
        case 1:
            // Not hittable until the toppling piece has come to rest. Without an owner the piece
            // stays in this step.
            if (e->owner && e->owner->R_No[0] > 1) e->R_No[0] = 2;
            obj_disp_screen_in_view(e);
            break;
        case 2:
            if (sceneRuns(true) && effect_hit_by_players(e, 0)) {
                e->R_No[0] = 3;
                // The result is dropped: with a full pool the piece still breaks, only without all
                // its fragments. Column 3 replaces the whole piece on the next call.
                effect_1b_spawn(e, 1);
            }
            obj_disp_screen_in_view(e);
            break;
        case 3:
            e->R_No[0] = 4;
            anim_set(e, 0, 3);
            obj_disp_screen_in_view(e);
            break;
        case 4:
            obj_disp_screen_in_view(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- 0xc6 stage birds ---------------------------------------------------------------------------

constexpr int32_t kFlight[8][4] = {{0x60000, -0x4000, 0x4000, 0}, {0x60000, -0x4800, -0x4000, 0},
                                   {0x60000, -0x1000, 0x4000, 0}, {0x60000, -0x2000, -0x4000, 0},
                                   {0x80000, -0xA000, 0x4000, 0}, {0x80000, -0x2000, -0x4000, 0},
                                   {0x80000, -0x6000, 0x4000, 0}, {0x80000, -0x4000, -0x4000, 0}};
// Waits in frames, from 30 to 220, picked by the low three bits of a random number.
constexpr int16_t kBirdWait[8] = {60, 120, 180, 90, 150, 30, 220, 160};
constexpr int16_t kEntryHeight[8] = {128, 80, 96, 160, 176, 112, 144, 168};
constexpr int16_t kClosing = 5;
// Added to a flight phase to end it: 2 becomes 101 and 3 becomes 102, both above kClosing, so
// flight then just counts down the wait.
constexpr int16_t kLeave = 99;

// Slots of work2 that hold the birds' countdowns.
enum : uint32_t { kWait = 3, kGlideFrames = 4 };

int32_t scrollMin() {
    // Layer index 1 is the one the birds are bound to, as effect_c6_spawn places them with layer
    // word 2.
    return gs().bg_layer_set[1].min_x;
}
int32_t scrollMax() {
    return gs().bg_layer_set[1].max_x;
}

// Covers the behaviours that go through flight: 1, 3 and 6 head left, 2, 5 and 7 head right.
// Behaviours 0 and 4 take their direction from glideIn's argument.
bool leftward(const ObjWork* e) {
    switch (e->R_No[1]) {
        case 1:
        case 3:
        case 6:
            return true;
        default:
            return false;
    }
}

void newWait(ObjWork* e) {
    e->work2[kWait] = kBirdWait[random_64() & 7];
}

void enter(ObjWork* e, bool fromRight, int32_t height) {
    // Starts the bird 32 pixels beyond the outermost view edge on the side it comes from, with
    // facing 1 when it heads left.
    e->facing = fromRight ? 1 : 0;
    setPixelX(e, fromRight ? scrollMax() + gs().bg_half_width + 32
                           : scrollMin() - gs().bg_half_width - 32);
    setPixelY(e, height);
}

void flightSetup(ObjWork* e) {
    anim_step(e);
    // Rows are written for rightward flight in 16.16 pixels; only the x parts are mirrored. Row 0
    // starts at 6 pixels a frame and slows by a quarter pixel (0x4000), so after 12 such
    // reductions it is at 3, where flight begins to glide, and after 24 at 0.
    const int32_t* row = kFlight[random_64() & 7];
    const int32_t sign = leftward(e) ? -1 : 1;
    e->vx = sign * row[0];
    e->ax = sign * row[1];
    e->vy = row[2];
    e->ay = row[3];
    // Drops the fraction of x left by the previous flight, so this one starts on a whole pixel.
    e->x &= int32_t(0xFFFF0000u);
}

void nextBehaviour(ObjWork* e) {
    // Behaviour 7 wraps to 0. The phase must return to 0, since the next behaviour does its own
    // set-up there.
    e->R_No[1] = int16_t((e->R_No[1] + 1) & 7);
    e->R_No[2] = e->R_No[3] = 0;
    anim_set(e, 0, 4);
}

bool outOfStage(const ObjWork* e) {
    // Tests only the edge ahead of the bird. One just placed beyond the opposite edge by enter is
    // therefore not taken as gone.
    const int32_t x = pixel(e->x);
    return leftward(e) ? x <= scrollMin() - gs().bg_half_width - 24
                       : x > scrollMax() + gs().bg_half_width + 24;
}

// Phases 2 (flapping), 3 (gliding), 4 (perched) and the closing wait, shared by the crossing and
// taking-off behaviours.
void flight(ObjWork* e) {
    // Callers set phase 1 before the first call; phase 0 would do nothing here. A perched bird
    // goes back to phase 1 and takes off with a new row, so the behaviour ends only when the bird
    // leaves the stage or the view.
    int16_t& phase = e->R_No[2];
    const bool left = leftward(e);
    switch (phase) {
        case 1:
            flightSetup(e);
            phase = 2;
            return;
        case 2:
            anim_step(e);
            obj_move_x(e);
            obj_move_y(e);
            if (outOfStage(e)) {
                newWait(e);
                phase = int16_t(phase + kLeave);
            } else if (left ? e->vx >= -0x30000 : e->vx <= 0x30000) {
                // Gliding starts once the speed is down to 3 pixels a frame (0x30000). The
                // animation is not stepped while gliding.
                phase = 3;
            }
            return;
        case 3: {
            obj_move_x(e);
            obj_move_y(e);
            // The acceleration opposes the motion, so reaching or passing zero speed means the
            // bird has stopped. The view test below comes first: a bird that stops out of view
            // moves on to the next behaviour instead of perching.
            const bool stopped = left ? e->vx >= 0 : e->vx <= 0;
            if (!obj_in_view(e)) {
                newWait(e);
                anim_set(e, 0, 6);
                phase = int16_t(phase + kLeave);
            } else if (stopped) {
                e->vx = e->vy = e->ax = e->ay = 0;
                newWait(e);
                anim_set(e, 0, 6);
                phase = 4;
            }
            return;
        }
        case 4:
            // Stepped twice a call, so the perched animation runs at double rate.
            anim_step(e);
            anim_step(e);
            if (--e->work2[kWait] > 0) return;
            anim_set(e, 0, 4);
            phase = 1;
            return;
        default:
            if (phase < kClosing) return;
            if (--e->work2[kWait] > 0) return;
            nextBehaviour(e);
            return;
    }
}

void glideIn(ObjWork* e, bool fromRight) {
    // Brings a bird in to a fixed perch, from which the next behaviour, 1 or 5, takes off. From
    // the right it is first placed off stage at height 107; from the left it starts wherever the
    // spawner or the last behaviour left it.
    int16_t& phase = e->R_No[2];
    anim_step(e);
    switch (phase) {
        case 0:
            if (fromRight)
                enter(e, true, 107);
            else
                e->facing = 0;
            newWait(e);
            phase = 1;
            return;
        case 1:
            if (--e->work2[kWait] > 0) return;
            // Speeds fit the frame counts below. From the right, 150 frames cover about 476 pixels
            // left and 16 up, from height 107 to 91. From the left, 180 frames cover about 611
            // right and 28 up, from the spawn point (16, 120) to (627, 92).
            e->vx = fromRight ? -207967 : 222458;
            e->vy = fromRight ? -6990 : -10194;
            e->ax = e->ay = 0;
            e->work2[kGlideFrames] = fromRight ? 150 : 180;
            phase = 2;
            return;
        default:
            obj_move_x(e);
            obj_move_y(e);
            if (--e->work2[kGlideFrames] > 0) return;
            e->vx = e->vy = 0;
            // Snaps to the exact perch, which removes the rounding of the speeds and any
            // difference in the starting point.
            setPixelX(e, fromRight ? 512 : 627);
            setPixelY(e, fromRight ? 91 : 92);
            nextBehaviour(e);
            return;
    }
}

// Steps through a cycle of eight: 0 and 4 glide in to a perch, 1 and 5 wait there and take off,
// and 2, 3, 6 and 7 cross the stage from beyond its edge. Each behaviour ends in nextBehaviour, so
// the order is fixed and only waits, heights and flight rows are random.
void birdBehaviour(ObjWork* e) {
    int16_t& phase = e->R_No[2];
    switch (e->R_No[1] & 7) {
        case 0:
            glideIn(e, true);
            return;
        case 4:
            glideIn(e, false);
            return;
        case 1:
        case 5:
            if (phase == 0) {
                anim_step(e);
                e->facing = e->R_No[1] == 1 ? 1 : 0;
                newWait(e);
                // Phase 10 is the wait before take-off. It is handled here and must not reach
                // flight, which would treat it as a closing wait and skip the take-off.
                phase = 10;
            } else if (phase == 10) {
                if (--e->work2[kWait] <= 0) phase = 1;
            } else {
                flight(e);
            }
            return;
        default:
            if (phase == 0) {
                // leftward serves as fromRight: a bird that heads left enters from the right.
                enter(e, leftward(e), kEntryHeight[random_64() & 7]);
                phase = 1;
            }
            flight(e);
            return;
    }
}

void routineC6(ObjWork* e) {
    if (disp_suppressed()) return;
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            show(e, true);
            anim_set(e, 0, 4);
            break;
        case 1:
            // Tested before the scene check, so a held scene does not delay the end. The record is
            // hidden now and freed on the next call that is not suppressed.
            if (effect_end_requested(e)) {
                e->R_No[0] = 2;
                show(e, false);
                return;
            }
            if (sceneRuns(true)) birdBehaviour(e);
            obj_disp_screen(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- 0xd4 onlooker ------------------------------------------------------------------------------

constexpr uint8_t kPose[2][16] = {{0, 0, 0, 1, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4},
                                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3}};

// Picks a pose from the x of the fighter on the onlooker's side, in 64-pixel bands. At x 300 the
// band is 4, which gives pose 2 for side 0 and pose 0 for side 1; the mask keeps the index within
// 16 entries.
void d4Pose(ObjWork* e) {
    const uint32_t side = uint32_t(e->side) & 1;
    const int16_t pose = kPose[side][(gs().player_work[side].x >> 16) / 64 & 15];
    // The frame is set only when the pose changes. The spawner's -1 matches no pose, so the first
    // call goes through.
    if (pose == e->work2[0]) return;
    e->work2[0] = pose;
    anim_set_frame(e, 0, 0, int16_t(pose + 1), 0);
}

void drawOnlooker(ObjWork* e) {
    e->disp_x = pixel(e->x);
    e->disp_y = pixel(e->y);
    disp_obj(e);
}

// Follows the fighter during the round, switches to a result column when the round is decided, and
// starts over after the next screen wipe.
void routineD4(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            show(e, true);
            d4Pose(e);
            anim_set_frame(e, 0, 0, 1, 0);
            break;
        case 1:
            if (!gs().cpu_control_on && gs().round_result_ready == 1 &&
                gs().round_flow_no[0] >= 2) {
                // Until this is set the current pose is kept: the else branch belongs to the outer
                // test, so d4Pose does not run in between.
                if (gs().round_player_done) {
                    e->R_No[0] = 2;
                    e->work[4] = 0;
                    // Column 1 when the onlooker's side won; any other value of round_winner gives
                    // column 2.
                    anim_set(e, 0, gs().round_winner == e->side ? 1 : 2);
                }
            } else if (sceneRuns(false)) {
                d4Pose(e);
            }
            drawOnlooker(e);
            break;
        case 2:
            // work[4] remembers that a wipe was seen. Going back to step 0 needs the wipe to begin
            // and then end, so the frames before it starts do not count.
            if (gs().wipe_active) e->work[4] = 1;
            if (e->work[4] == 1 && !gs().wipe_active) e->R_No[0] = 0;
            drawOnlooker(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- 0xd6 scenery sprites -----------------------------------------------------------------------

constexpr int16_t kD6Rows[6][4] = {{143, 96, 73, 9},   {223, 120, 73, 10}, {303, 104, 73, 11},
                                   {367, 112, 73, 12}, {399, 144, 73, 13}, {487, 120, 73, 14}};

void drawD6(ObjWork* e) {
    if (disp_suppressed() || !obj_in_view_margin(e, 208)) return;
    e->disp_x = int16_t(pixel(e->x) + 1);
    e->disp_y = pixel(e->y);
    disp_obj_screen(e);
}

void routineD6(ObjWork* e) {
    // The lambda captures nothing, so it converts to the plain function pointer pieceSteps takes.
    // A stopped scene halts the animation while drawD6 still runs.
    pieceSteps(
        e,
        [](ObjWork* p) {
            if (sceneRuns(false)) anim_step(p);
        },
        drawD6);
}

// ---- 0xba and 0xd7 announcement pictures --------------------------------------------------------

void routineBa(ObjWork* e) {
    // Driven by the announcement's step, not by its own. The owner is read on every call, so its
    // record must outlast the picture, which frees itself when it sees step 5 or 99.
    if (!e->owner) {
        effect_free(e);
        return;
    }
    switch (e->owner->R_No[0]) {
        case 2:
            // R_No[1] makes this set-up run once, though the owner may stay in step 2 for several
            // frames. The zero zoom is replaced in the same call by the fall-through, which copies
            // the owner's.
            if (e->R_No[1] == 0) {
                e->R_No[1] = 1;
                show(e, true);
                e->zoom_on = 1;
                e->zoom_x = e->zoom_y = 0;
                anim_set_frame(e, 0, 2, 3, 0);
            }
            [[fallthrough]];
        case 3:
            e->zoom_x = e->owner->zoom_x;
            e->zoom_y = e->owner->zoom_y;
            obj_disp_screen(e);
            break;
        case 4:
            show(e, false);
            obj_disp_screen(e);
            break;
        case 5:
        case 99:
            effect_free(e);
            break;
        default:
            break;
    }
}

// Shrinks the picture into place in timed stages, then signals through round_sync. It reads the
// owner without a test, so the caller must have checked it.
void d7ZoomStep(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            show(e, true);
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 127;
            anim_set_frame(e, 0, 2, 6, 0);
            e->hitstop = 2;
            e->R_No[1] = 1;
            break;
        case 1:
            // Counts from 2 to below zero, so the sound plays on the third call of this stage.
            if (--e->hitstop < 0) {
                sound_play(uint16_t(e->owner->work2[1] + 1));
                e->R_No[1] = 2;
            }
            break;
        case 2:
            e->zoom_x = int16_t(e->zoom_x - 6);
            e->zoom_y = int16_t(e->zoom_y - 6);
            // From 127 in steps of 6 the zoom is 67 after ten calls and 61 after eleven, where it
            // is set to 63 and the picture changes to its final frame.
            if (e->zoom_x < 64) {
                e->zoom_x = e->zoom_y = 63;
                e->hitstop = 4;
                anim_set_frame(e, 0, 2, 7, 0);
                e->R_No[1] = 3;
            }
            break;
        case 3:
            if (--e->hitstop <= 0) {
                e->R_No[1] = 4;
                // Set on the fourth call of this stage, as the count runs from 4 to 0.
                gs().round_sync = 1;
            }
            break;
        default:
            break;
    }
}

void routineD7(ObjWork* e) {
    if (!e->owner) {
        effect_free(e);
        return;
    }
    // Only owner steps 5 to 8 reach the draw call at the end. Earlier steps return without
    // drawing, and 9 and 99 return because the record has just been freed.
    switch (e->owner->R_No[0]) {
        case 5:
        case 6:
            d7ZoomStep(e);
            break;
        case 7:
            e->attr_over1 = e->owner->attr_over1;
            break;
        case 8:
            show(e, false);
            break;
        case 9:
        case 99:
            effect_free(e);
            return;
        default:
            return;
    }
    obj_disp_screen(e);
}

// Common set-up of both announcement pictures. It clears the attribute flags that take sets, and
// works out x once from the scroll position of layer 4 at spawn time.
ObjWork* picture(int16_t layer, int16_t number, int16_t prio, ObjWork* announcement) {
    ObjWork* e = take(layer, number, 14, table(scenery_table::kAnnounce));
    if (!e) return nullptr;
    e->attr_flags = 0;
    const int16_t screen_x = int16_t(pixel(gs().bg_layer_set[3].pos_x) + gs().bg_half_width);
    place(e, 4, 82, screen_x, 144, prio);
    e->owner = announcement;
    e->act_col = 2;
    return e;
}

}  // namespace

int32_t effect_b8_spawn() {
    ObjWork* e = take(4, 0xb8, 7, table(scenery_table::kA));
    if (!e) return -1;
    e->sub_kind = 1;
    place(e, 2, kAttr, 832, 192, 72);
    e->act_col = 5;
    // The second piece's result is returned, so -1 can also mean that the toppling piece exists
    // without its breakable partner.
    return effect_c4_spawn(e);
}

int32_t effect_c4_spawn(ObjWork* owner) {
    ObjWork* e = take(4, 0xc4, 7, table(scenery_table::kA));
    if (!e) return -1;
    e->sub_kind = 3;
    place(e, 2, kAttr, 904, 16, 10);
    e->act_col = 4;
    // routineC4 watches this owner's step to know when the piece may be broken.
    e->owner = owner;
    return 0;
}

int32_t effect_c6_spawn() {
    // Bird 0 starts with behaviour 4, whose glide is measured from (16, 120). Bird 1 starts with
    // behaviour 0, which replaces its position on the first step.
    const int16_t start[2][2] = {{16, 120}, {-1, 104}};
    for (uint32_t i = 0; i < 2; ++i) {
        ObjWork* e =
            take(4, 0xc6, 7, table(scenery_table::kBird + (gs().bg_no < kBgSets ? gs().bg_no : 0)));
        // A bird already created stays when the second finds no record.
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, 2, kAttr, start[i][0], start[i][1], 83);
        e->end_req = 1;
        e->on_layer = 0;
        e->act_col = 4;
        e->R_No[1] = i == 0 ? 4 : 0;
    }
    return 0;
}

int32_t effect_d4_spawn() {
    if (gs().side_char[0] == 10 || gs().side_char[1] == 10) return -1;
    // Equal results mean both fighters or neither are character 3, so the onlooker appears only
    // when exactly one is. Here -1 therefore does not always mean a full pool.
    if ((gs().side_char[0] == 3) == (gs().side_char[1] == 3)) return -1;
    const uint32_t side = gs().side_char[0] == 3 ? 0 : 1;
    ObjWork* e = take(3, 0xd4, 7, table(scenery_table::kOnlooker));
    if (!e) return -1;
    place(e, 2, side ? 0x2016 : 0x2006, side ? 528 : 240, 10, 71);
    e->side = int16_t(side);
    e->owner = &gs().player_work[side];
    show(e, true);
    e->shadow_on = 1;
    e->shadow_dx = 0;
    e->shadow_y = 11;
    e->shadow_size = 10;
    e->shadow_prio = 72;
    e->work2[0] = -1;
    return 0;
}

int32_t effect_d6_spawn() {
    // Each row holds x, y, priority and animation column. Sprites created before the pool runs out
    // are kept.
    for (const auto& r : kD6Rows) {
        ObjWork* e = take(3, 0xd6, 7, table(scenery_table::kB));
        if (!e) return -1;
        place(e, 2, 300, r[0], r[1], r[2]);
        e->act_col = r[3];
    }
    return 0;
}

int32_t effect_ba_spawn(ObjWork* announcement) {
    return picture(4, 0xba, 10, announcement) ? 0 : -1;
}

int32_t effect_d7_spawn(ObjWork* announcement) {
    ObjWork* e = picture(3, 0xd7, 9, announcement);
    if (!e) return -1;
    // Overrides the draw flag of 1 that take sets.
    e->draw_flag = 0;
    return 0;
}

namespace scenery {

void registerReacting() {
    // The lambdas fit the spawners to the registry's common signature. Only 0xc4, 0xba and 0xd7
    // use the owner; the number argument is ignored throughout.
    effect_kind_register(0xb8, routineB8, [](ObjWork*, int16_t) { return effect_b8_spawn(); });
    effect_kind_register(0xc4, routineC4, [](ObjWork* o, int16_t) { return effect_c4_spawn(o); });
    effect_kind_register(0xc6, routineC6, [](ObjWork*, int16_t) { return effect_c6_spawn(); });
    effect_kind_register(0xd4, routineD4, [](ObjWork*, int16_t) { return effect_d4_spawn(); });
    effect_kind_register(0xd6, routineD6, [](ObjWork*, int16_t) { return effect_d6_spawn(); });
    effect_kind_register(0xba, routineBa, [](ObjWork* o, int16_t) { return effect_ba_spawn(o); });
    effect_kind_register(0xd7, routineD7, [](ObjWork* o, int16_t) { return effect_d7_spawn(o); });
}

}  // namespace scenery
