// Stage scenery sprites, reacting objects and flashes: the table-driven set pieces 0x2c and single
// pieces 0x3c, the quake objects 0x5e, the blinking signs 0x35/0x36, the bobbing object 0x37,
// the flyers 0x44, the flickers 0x47/0x48, the onlookers 0x4e, the animal 0x55, and the pieces
// that animation callbacks start: debris 0x2f, thrown pieces 0x49 and the screen flash 0x4d.
// Layer 4; everything holds while the running test fails.
#include "game/logic/effects/scenery_sprites.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/effects/scenery_data.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

using namespace scenery;

namespace {

// Animates stage sprites as pool objects: spawners fill slots from small tables, and the routine
// registered for each number steps R_No and draws. Several kinds share the test quakeAbove3, so
// one strong quake makes the quake objects, the onlookers and the animal react together. Some
// objects depend on others: the signs 0x36 copy the visibility of their unseen controller 0x35,
// 0x47 keeps creating short-lived 0x48 pairs, and debris and thrown pieces take their place from a
// parent. The flash 0x4d draws no sprite; it hides fighters and background layers through global
// state and has to put both back.
constexpr int16_t kLayer = 4;
constexpr uint16_t kAttr = 0x212C;
constexpr int16_t kSlot1 = 2;  // BG layer word of screen slot 1
// -0.375 pixels per frame per frame in 16.16; y grows upwards.
constexpr int32_t kFall = -0x6000;

// The running test: nothing skips the frame, holds the fight or holds the scenery.
bool runs() {
    return !held();
}

bool quakeAbove3() {
    // A counter of 4 is the first that counts. The quake objects, the onlookers and the animal
    // share this limit.
    return gs().bg_quake_y >= 4;
}

// ---- 0x2c set pieces and 0x3c single pieces -----------------------------------------------------

// Work words of a single piece: blink period and its count.
enum : uint32_t { kPeriod = 4, kPeriodCount = 5 };

// Set pieces and single pieces 0 to 2 just animate. Single pieces from 3 on blink: they switch
// between shown and hidden every kPeriod frames.
void pieceStep(ObjWork* e) {
    if (!runs()) return;
    if (e->number != 0x3c || e->sub_kind < 3) {
        anim_step(e);
    } else if (--e->work[kPeriodCount] <= 0) {
        e->work[kPeriodCount] = e->work[kPeriod];
        show(e, e->disp_mode == 0);
        // hitstop carries the row's blink_animate flag here; with it set, the animation advances
        // one step per switch and not per frame.
        if (e->hitstop) anim_step(e);
    }
}

void pieceRoutine(ObjWork* e) {
    if (!disp_suppressed()) pieceSteps(e, pieceStep, obj_disp_layer_in_view);
}

// ---- 0x5e quake objects -------------------------------------------------------------------------

struct QuakeRow {
    // idle and reaction are animation columns, behaviour becomes R_No[1] and selects the branch in
    // quakeObject, and drawn tells whether the object is drawn at first.
    int16_t bg_layer;
    uint16_t attr;
    int16_t x, y, prio, idle, reaction, hitstop, behaviour, drawn;
};
constexpr QuakeRow k5eRows[5] = {{kSlot1, kAttr, 392, 64, 12, 22, 52, 0, 0, 1},
                                 {kSlot1, kAttr, 408, 75, 11, 23, 53, 0, 1, 1},
                                 {kSlot1, kAttr, 640, 16, 10, 9, 10, 0, 4, 1},
                                 {kSlot1, kAttr, 352, 272, 10, 2, 2, 0, 2, 1},
                                 {kSlot1, kAttr, 352, 272, 10, 2, 2, 0, 3, 0}};
// Start x by the low three bits of the random number.
constexpr int16_t k5eRiseX[8] = {288, 336, 320, 288, 328, 296, 344, 304};
// Draws marked 1, 7 of the 16, let the object wait before it tries again.
constexpr uint8_t k5eSkip[16] = {0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1};
// Start x, start y and facing.
constexpr int16_t k5eStart[4][3] = {{328, 304, 0}, {288, 240, 1}, {280, 320, 0}, {352, 264, 1}};

// These words begin at 4 and are filled by the spawner, apart from kBigQuake and kWait, which
// quakeObject sets itself.
enum : uint32_t { kIdle = 4, kDrawn = 5, kReaction = 6, kBigQuake = 7, kWait = 8 };

// Speed and acceleration are both negative, so the object comes down: from y 272 it reaches the
// stop at 16 in about 24 frames. Phase 3 carries out the movement.
void rise(ObjWork* e) {
    e->vx = 0;
    e->vy = -0x68000;  // -6.5
    e->ay = kFall;
    e->R_No[2] = 3;
}

// Behaviours 0, 1 and 4 stand idle and play a reaction when the quake is strong. Behaviours 2 and
// 3 drop in from above, 2 again and again during quakes and 3 once, after which its slot is freed.
// R_No[2] is the phase, and its numbers mean different things in the two groups.
void quakeObject(ObjWork* e) {
    int16_t& phase = e->R_No[2];
    switch (e->R_No[1]) {
        case 0:
        case 1:
        case 4:
            if (phase == 0) {
                if (!quakeAbove3()) {
                    anim_step(e);
                    return;
                }
                anim_set(e, 0, e->work[kReaction]);
                phase = 1;
            } else if (phase == 1) {
                anim_step(e);
                if (code(e) != 255) return;
                // Behaviour 4 repeats its reaction for as long as the quake stays strong, where
                // the others go on after one run.
                if (e->R_No[1] == 4 && quakeAbove3()) {
                    anim_loop_back_now(e);
                    return;
                }
                // From x 452 on, behaviour 1 does not go back to idle but moves right at half a
                // pixel per frame and falls.
                if (e->R_No[1] == 1 && pixel(e->x) >= 452) {
                    anim_set(e, 0, 47);
                    e->vx = 0x8000;
                    e->vy = 0;
                    e->ay = kFall;
                    phase = 2;
                    return;
                }
                anim_set(e, 0, e->work[kIdle]);
                phase = 0;
            } else if (phase == 2) {
                obj_move_x(e);
                obj_move_y(e);
                anim_step(e);
                // Falls until it is below y 11.
                if (pixel(e->y) >= 11) return;
                anim_set(e, 0, 48);
                setPixelX(e, pixel(e->x) + 2);
                // Ends the drawing, while column 48 still has to play out before R_No[0] frees the
                // slot.
                e->work[kDrawn] = 0;
                phase = 3;
            } else {
                anim_step(e);
                if (code(e) == 255) e->R_No[0] = 2;
            }
            return;
        case 2:
        case 3:
            switch (phase) {
                case 0:
                    // Does not wait for a quake, because the object that spawned it has already
                    // seen one.
                    if (e->R_No[1] == 3) {
                        const int16_t* s = k5eStart[random_64() & 3];
                        setPixelX(e, s[0]);
                        setPixelY(e, s[1]);
                        e->facing = uint8_t(s[2]);
                        show(e, true);
                        anim_set(e, 0, e->work[kIdle]);
                        rise(e);
                        return;
                    }
                    show(e, false);
                    if (!quakeAbove3()) return;
                    e->work[kBigQuake] = gs().bg_quake_y > 23;
                    {
                        const uint32_t r = random_64() & 15;
                        show(e, true);
                        anim_set(e, 0, e->work[kIdle]);
                        // One draw in 16 during a quake above 23 adds three objects of row 4. The
                        // draw 7 is not marked in k5eSkip, so this object drops as well, at x 304.
                        if (r == 7 && e->work[kBigQuake])
                            for (int i = 0; i < 3; ++i) effect_5e_spawn_stage_object(4);
                        if (k5eSkip[r]) {
                            e->work[kWait] = 8;
                            phase = 1;
                            return;
                        }
                        setPixelX(e, k5eRiseX[r & 7]);
                        setPixelY(e, 272);
                        rise(e);
                    }
                    return;
                case 1:
                    if (--e->work[kWait] <= 0) phase = 0;
                    return;
                case 3:
                    obj_move_x(e);
                    obj_move_y(e);
                    anim_step(e);
                    if (pixel(e->y) >= 17) return;
                    // Snaps to 16, as the last step can go below it.
                    setPixelY(e, 16);
                    e->vx = e->vy = e->ay = 0;
                    anim_set(e, 0, 3);
                    phase = 4;
                    return;
                case 4:
                    anim_step(e);
                    // Keeps animating on the ground until it leaves the view, so it is not seen to
                    // vanish. Then behaviour 3 ends and behaviour 2 waits 4 passes before watching
                    // for a quake again.
                    if (obj_in_view(e)) return;
                    if (e->R_No[1] == 3) {
                        e->R_No[0] = 2;
                        return;
                    }
                    e->work[kWait] = 4;
                    phase = 1;
                    return;
                default:
                    phase = 0;
                    return;
            }
        default:
            return;
    }
}

void routine5e(ObjWork* e) {
    if (disp_suppressed()) return;
    switch (e->R_No[0]) {
        case 0:
            // Behaviours 2 and 3 start hidden, as they have no place on the stage until they drop
            // in.
            show(e, e->R_No[1] != 2 && e->R_No[1] != 3);
            anim_set(e, 0, e->work[kIdle]);
            e->R_No[0] = 1;
            break;
        case 1:
            if (runs()) quakeObject(e);
            // Drawing goes on during a hold; the movement above does not.
            if (e->work[kDrawn]) obj_disp_screen_in_view(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- 0x35 and 0x36 blinking signs ---------------------------------------------------------------

constexpr int16_t k35Wait[8] = {480, 600, 900, 1440, 480, 1080, 1500, 600};
// x, y, priority and column of the two signs.
constexpr int16_t k36Rows[2][4] = {{687, 128, 82, 7}, {415, 152, 79, 8}};

void routine35(ObjWork* e) {
    // Blinks only while scenery_hold is set, the opposite of the kinds that stop for it. The
    // controller draws nothing itself; its disp_mode is what the signs copy.
    if (disp_suppressed() || frozen() || !gs().scenery_hold) return;
    if (e->R_No[0] == 0) {
        // The spawner leaves this word at 0, so the first blinking starts on the first pass that
        // gets here.
        if (--e->work[6] > 0) return;
        show(e, true);
        e->work[0] = 30;
        e->work[1] = 0;
        e->R_No[0] = 1;
        return;
    }
    if (--e->work[0] > 0) return;
    e->work[0] = 30;
    show(e, e->disp_mode == 0);
    // Counts the moments of going dark. With 30 frames lit and 30 dark, the sixth comes 330 frames
    // after the first light, and a new pause of 480 to 1500 frames follows.
    if (e->disp_mode == 0 && ++e->work[1] >= 6) {
        e->work[6] = k35Wait[random_64() & 7];
        e->R_No[0] = 0;
    }
}

void routine36(ObjWork* e) {
    if (e->R_No[0] == 0) {
        anim_set(e, 0, e->act_col);
        e->R_No[0] = 1;
    }
    // Taken over on every pass, so both signs switch together. The controller must keep its slot
    // while they live, as they read it through this pointer.
    if (e->owner) e->disp_mode = e->owner->disp_mode;
    obj_disp_screen_in_view(e);
}

// ---- 0x37 bobbing object ------------------------------------------------------------------------

void routine37(ObjWork* e) {
    // Moves slowly between y 96 and 128 and rests at both ends: R_No[0] runs 1 up, 2 rest, 3 down,
    // 4 rest and back to 1.
    if (disp_suppressed()) return;
    if (e->R_No[0] == 0) {
        show(e, true);
        anim_set(e, 0, 0);
        e->R_No[0] = 1;
    } else if (!frozen()) {
        switch (e->R_No[0]) {
            case 1:
                // 0x3000 is 0.1875 pixels, so the way from 96 to 128 takes about 171 frames,
                // followed by a rest of 300.
                e->y += 0x3000;
                if (pixel(e->y) > 127) e->work[0] = 300, e->R_No[0] = 2;
                break;
            case 2:
                if (--e->work[0] <= 0) e->R_No[0] = 3;
                break;
            case 3:
                // 0x4000 is a quarter pixel, so the way down takes about 125 frames; the rest at
                // the bottom is 480.
                e->y -= 0x4000;
                if (pixel(e->y) < 97) e->work[0] = 480, e->R_No[0] = 4;
                break;
            default:
                if (--e->work[0] <= 0) e->R_No[0] = 1;
                break;
        }
        anim_step(e);
    }
    obj_disp_screen(e);
}

// ---- 0x44 flyers --------------------------------------------------------------------------------

struct FlyerRow {
    // The flyer goes from home to a, b and c and back home. start is the wait in frames before its
    // first flight.
    int16_t bg_layer;
    int16_t home[2], a[2], b[2], c[2];
    int16_t home_column, fly_column, prio, start;
};
// The three loops have the same shape, shifted by (160, 16) and (304, -32) from the first. The
// different start waits keep the flyers out of step.
constexpr FlyerRow k44Rows[3] = {
    {kSlot1, {432, 192}, {504, 180}, {576, 172}, {522, 160}, 8, 9, 73, 0},
    {kSlot1, {592, 208}, {664, 196}, {736, 188}, {682, 176}, 8, 9, 73, 20},
    {3, {736, 160}, {808, 148}, {880, 140}, {826, 128}, 10, 11, 83, 50},
};

void routine44(ObjWork* e) {
    if (disp_suppressed()) return;
    const FlyerRow& r = k44Rows[e->sub_kind < 3 ? e->sub_kind : 0];
    if (e->R_No[0] == 0) {
        show(e, true);
        anim_set(e, 0, r.home_column);
        // One word serves as the first wait and later as the time left in a leg.
        e->work[0] = r.start;
        e->R_No[0] = 1;
        e->R_No[1] = 0;
    } else if (!frozen()) {
        if (e->work[0] > 0) {
            --e->work[0];
            obj_move_x(e);
            obj_move_y(e);
        }
        anim_step(e);
        // Tested after the countdown, so the next leg is set up in the same frame in which the
        // last one ends and the flyer does not pause.
        if (e->work[0] <= 0) {
            switch (e->R_No[1]) {
                case 0:
                    anim_set(e, 0, r.fly_column);
                    obj_move_to(e, 50, r.a[0], r.a[1], 1, 1);
                    e->work[0] = 50;
                    break;
                case 1:
                    obj_move_to_from_vel(e, 50, r.b[0], r.b[1], 2, 2);
                    e->work[0] = 50;
                    break;
                case 2:
                    obj_move_to_from_vel(e, 40, r.c[0], r.c[1], 1, 1);
                    e->work[0] = 40;
                    break;
                default:
                    // Switches to the home column at the start of the last leg, not on arrival.
                    anim_set(e, 0, r.home_column);
                    obj_move_to_from_vel(e, 60, r.home[0], r.home[1], 2, 2);
                    e->work[0] = 60;
                    break;
            }
            // Wraps from 3 to 0. The legs of 50, 50, 40 and 60 frames make a loop of 200.
            e->R_No[1] = int16_t((e->R_No[1] + 1) & 3);
        }
    }
    obj_disp_screen_in_view(e);
}

// ---- 0x47 and 0x48 flickers ---------------------------------------------------------------------

constexpr int16_t k47Wait[8] = {2, 8, 12, 9, 4, 6, 50, 3};

// Draws nothing; it counts down and then creates a pair of flickers that live on their own.
void routine47(ObjWork* e) {
    if (disp_suppressed()) return;
    if (runs() && e->work[0] > 0) --e->work[0];
    if (e->work[0] > 0) return;
    // With scenery_hold set, no pair is made, but a new wait is still drawn below.
    if (!gs().scenery_hold) {
        const int16_t prio[2] = {72, 10}, column[2] = {9, 8};
        for (uint32_t i = 0; i < 2; ++i) {
            ObjWork* f = take(kLayer, 0x48, 7, table(scenery_table::kFlicker));
            // Leaves the loop but not the routine, so a full pool still gets a new wait and is not
            // asked again on every frame.
            if (!f) break;
            f->sub_kind = uint8_t(i);
            // Both flickers sit on the same spot and differ in priority and column.
            place(f, kSlot1, kAttr, 511, 0, prio[i]);
            f->act_col = column[i];
        }
    }
    e->work[0] = k47Wait[random_64() & 7];
}

void routine48(ObjWork* e) {
    if (e->R_No[0] == 0) {
        show(e, true);
        anim_set(e, 0, e->act_col);
        e->R_No[0] = 1;
    } else if (runs()) {
        anim_step(e);
    }
    // Tested after the animation step and before the draw, so a flicker that has played through is
    // not drawn once more.
    if (e->loop_mark) {
        effect_free(e);
        return;
    }
    obj_disp_screen_in_view(e);
}

// ---- 0x4e onlookers -----------------------------------------------------------------------------

constexpr int16_t k4eJump[3][3] = {{8, 0, 64}, {18, -16, 64}, {13, 16, 64}};

// kJumpColumn is the first of five columns in a row, one for each part of the jump. kTimer4e holds
// the row of k4eJump until the jump starts and the frames left after that.
enum : uint32_t { kHomeX, kHomeY, kJumpColumn, kTimer4e };

// Waits for a strong quake, then crouches, jumps, hangs, comes down and recovers. Once begun, the
// jump runs to its end whatever the quake does.
void onlooker(ObjWork* e) {
    int16_t& phase = e->R_No[1];
    // Read at entry, so in phase 0 it is still the column of the last jump; that phase takes the
    // new one from the table.
    const int16_t c = e->work[kJumpColumn];
    switch (phase) {
        case 0: {
            anim_step(e);
            if (!quakeAbove3()) return;
            const int32_t mean =
                ((gs().player_work[0].x >> 16) + (gs().player_work[1].x >> 16)) / 2;
            const int32_t x = pixel(e->x);
            // Jumps away from the fighters. With them at 400 and 600 the middle is 500: an
            // onlooker at 416 is left of 436 and jumps 16 pixels left, one at 912 is right of 564
            // and jumps right. Within 64 pixels of the middle it goes straight up.
            const uint32_t row = x > mean + 64 ? 2 : x < mean - 64 ? 1 : 0;
            e->work[kJumpColumn] = k4eJump[row][0];
            e->work[kTimer4e] = int16_t(row);
            anim_set(e, 0, k4eJump[row][0]);
            phase = 1;
            return;
        }
        case 1: {
            anim_step(e);
            if (code(e) != 255) return;
            const int16_t* row = k4eJump[e->work[kTimer4e] % 3];
            anim_set(e, 0, int16_t(c + 1));
            obj_move_to(e, 28, e->work[kHomeX] + row[1], e->work[kHomeY] + row[2], 2, 2);
            // The row is no longer needed from here, so its word becomes the timer of the 28-frame
            // move.
            e->work[kTimer4e] = 28;
            phase = 2;
            return;
        }
        case 2:
            obj_move_x(e);
            obj_move_y(e);
            anim_step(e);
            if (--e->work[kTimer4e] > 0) return;
            anim_set(e, 0, int16_t(c + 2));
            // Hangs for 4 frames, then phase 4 waits for the animation to end.
            e->work[kTimer4e] = 4;
            phase = 3;
            return;
        case 3:
            anim_step(e);
            if (--e->work[kTimer4e] <= 0) phase = 4;
            return;
        case 4:
            anim_step(e);
            if (code(e) != 255) return;
            anim_set(e, 0, int16_t(c + 3));
            // Aims 4 pixels above home; the snap at the end of phase 5 covers the rest.
            obj_move_to(e, 48, e->work[kHomeX], e->work[kHomeY] + 4, 0, 0);
            e->work[kTimer4e] = 48;
            phase = 5;
            return;
        case 5:
            obj_move_x(e);
            obj_move_y(e);
            // Once loop_mark is 2 the picture stands still while the way down goes on.
            if (e->loop_mark != 2) anim_step(e);
            if (--e->work[kTimer4e] > 0) return;
            setPixelX(e, e->work[kHomeX]);
            setPixelY(e, e->work[kHomeY]);
            e->vx = e->vy = e->ax = e->ay = 0;
            anim_set(e, 0, int16_t(c + 4));
            phase = 6;
            return;
        default:
            anim_step(e);
            if (code(e) != 255) return;
            anim_set(e, 0, 4);
            phase = 0;
            return;
    }
}

void routine4e(ObjWork* e) {
    if (disp_suppressed()) return;
    if (e->R_No[0] == 0) {
        show(e, true);
        anim_set(e, 0, 4);
        e->R_No[0] = 1;
    } else if (runs()) {
        onlooker(e);
    }
    obj_disp_screen(e);
}

// ---- 0x55 animal --------------------------------------------------------------------------------

enum : int16_t {
    // The first eight values index kColumn and follow one another by adding 1, so their order must
    // not change. kFlee and kAway lie outside that range.
    kShow = 0,
    kCol30,
    kWalk,
    kCol32,
    kCol29,
    kCol33,
    kReturn,
    kCol35,
    kFlee = 20,
    kAway = 21
};

// R_No[2] tells whether the current phase has started its column: -1 means not yet. Whatever
// changes to an animated phase has to set it to -1, or the old column would go on playing.
void animal(ObjWork* e) {
    int16_t& phase = e->R_No[1];
    // A strong quake startles it in these two phases only; in the others it carries on.
    if ((phase == kShow || phase == kCol29) && quakeAbove3()) {
        // Runs in the direction it faces, at 5 pixels per frame sideways and 0.75 upwards.
        const bool flipped = e->frame_flip & 1;
        e->vx = flipped ? 0x50000 : -0x50000;
        e->vy = 0xC000;
        e->ax = e->ay = 0;
        anim_set(e, 0, flipped ? 46 : 45);
        phase = kFlee;
        return;
    }
    switch (phase) {
        case kFlee:
            obj_move_x(e);
            obj_move_y(e);
            anim_step(e);
            if (!obj_in_view(e)) {
                show(e, false);
                phase = kAway;
            }
            return;
        case kAway:
            // Stays away until the scroll has passed 720, then begins again with kShow.
            if (bg_scroll_x() <= 720) return;
            e->R_No[2] = -1;
            phase = kShow;
            return;
        case kWalk:
        case kReturn:
            obj_move_x(e);
            obj_move_y(e);
            anim_step(e);
            if (--e->work[0] > 0) return;
            e->vx = e->vy = e->ax = e->ay = 0;
            ++phase;
            e->R_No[2] = -1;
            return;
        default:
            break;
    }
    // The animated behaviours: start their column once, then play it to its end.
    if (e->R_No[2] < 0) {
        static constexpr int16_t kColumn[8] = {28, 30, 31, 32, 29, 33, 34, 35};
        int16_t column = kColumn[phase & 7];
        // Puts the animal back at its place, which it may have fled, and shows it again.
        if (phase == kShow) {
            setPixelX(e, 491);
            setPixelY(e, 44);
            show(e, true);
            e->work[1] ^= 1;
            // work[1] flips on each show, so columns 28 and 44 take turns.
            column = e->work[1] ? 28 : 44;
        }
        anim_set(e, 0, column);
        e->R_No[2] = 0;
        if (phase == kWalk) {
            obj_move_to(e, 34, 400, 81, 0, 0);
            e->work[0] = 34;
        } else if (phase == kReturn) {
            obj_move_to(e, 110, 491, 44, 2, 0);
            e->work[0] = 110;
        }
        // Leaves the first step of the new column to the next pass.
        return;
    }
    anim_step(e);
    if (code(e) != 255) return;
    phase = phase == kCol35 ? int16_t(kShow) : int16_t(phase + 1);
    e->R_No[2] = -1;
}

void routine55(ObjWork* e) {
    if (disp_suppressed()) return;
    if (e->R_No[0] == 0) {
        e->R_No[1] = kShow;
        // Makes the first call of animal start the show and set place and column.
        e->R_No[2] = -1;
        e->R_No[0] = 1;
    }
    if (runs()) animal(e);
    obj_disp_screen_in_view(e);
}

// ---- 0x2f debris --------------------------------------------------------------------------------

constexpr int16_t k2fOffset[4][2] = {{16, 144}, {-68, 122}, {24, 48}, {-37, 70}};
// Frames until a piece is hidden.
constexpr int16_t k2fLife[4] = {50, 50, 30, 30};
// In the order vx, ax, vy, ay. Where ax is not 0 it works against vx: the first piece starts at 4
// pixels per frame and loses a sixteenth per frame, so after its 50 frames it still moves
// outwards.
constexpr int32_t k2fSpeed[4][4] = {{0x40000, -0x1000, 0x30000, -0x4000},
                                    {-0x20000, 0x800, 0x30000, -0x4000},
                                    {0x10000, 0, 0x20000, -0x4000},
                                    {-0x50000, 0x1000, 0x40000, -0x4000}};

// Flies for the frames in work[0], hides, and is freed on the next pass. A freeze stops flight and
// countdown, but the piece is still drawn.
void routine2f(ObjWork* e) {
    if (e->R_No[0] == 0) {
        show(e, true);
        e->shadow_on = 0;
        anim_set(e, 0, e->act_col);
        e->R_No[0] = 1;
    } else if (e->R_No[0] == 1 && !frozen()) {
        anim_step(e);
        obj_move_x(e);
        obj_move_y(e);
        if (--e->work[0] <= 0) {
            show(e, false);
            e->R_No[0] = 2;
        }
    } else if (e->R_No[0] >= 2) {
        effect_free(e);
        return;
    }
    e->disp_x = pixel(e->x);
    e->disp_y = pixel(e->y);
    disp_obj(e);
}

// ---- 0x49 thrown pieces -------------------------------------------------------------------------

constexpr int32_t k49Speed[4][2] = {
    {0x18000, 0x40000}, {-0x10000, 0x48000}, {0x8000, 0x50000}, {-0x20000, 0x38000}};
// Each of the four pieces appears twice, so all have the same chance of being the marked one.
constexpr uint8_t k49Marked[8] = {0, 1, 2, 3, 3, 2, 1, 0};
// Frames of flight, drawn for each piece separately.
constexpr int16_t k49Life[8] = {60, 24, 38, 14, 22, 28, 18, 40};

enum : uint32_t { kLife, kMarked };

// Unmarked pieces disappear when their time is up. The marked one flies on until it falls below y
// 64, bounces once and is freed at y 55 or below.
void routine49(ObjWork* e) {
    if (e->R_No[0] == 0) {
        show(e, true);
        anim_set(e, 0, 2);
        e->R_No[0] = 1;
    } else if (runs()) {
        obj_move_x(e);
        obj_move_y(e);
        anim_step(e);
        if (e->R_No[1] == 0 && --e->work[kLife] <= 0) {
            if (!e->work[kMarked]) {
                effect_free(e);
                return;
            }
            e->R_No[1] = 1;
        } else if (e->R_No[1] == 1 && pixel(e->y) < 64) {
            e->vx = k49Speed[e->sub_kind & 3][0];
            e->ax = 0;
            // Sends the piece up again at 3 pixels per frame, with a fall of a quarter pixel per
            // frame per frame.
            e->vy = 0x30000;
            e->ay = -0x4000;
            e->R_No[1] = 2;
        } else if (e->R_No[1] == 2 && pixel(e->y) <= 55) {
            effect_free(e);
            return;
        }
    }
    obj_disp_screen_in_view(e);
}

// ---- 0x4d screen flash --------------------------------------------------------------------------

constexpr uint8_t kFlashMask[22] = {3, 2, 7, 3, 2, 3, 2, 7, 3, 3, 3,
                                    2, 3, 3, 3, 3, 3, 0, 3, 2, 0, 1};
// Frames that step 3 holds the colour, by kind.
constexpr int16_t kFlashFrames[3] = {64, 2, 1};
// Kinds 0 and 1 flash white, kind 2 black.
constexpr uint32_t kFlashColour[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
uint8_t& flashFreeze() {
    // Set while the flash lasts. Every way out of routine4d has to clear it.
    return gs().bg_freeze[2];
}
uint8_t& burstFreeze() {
    return gs().bg_freeze[1];
}

uint16_t flashLayers() {
    // One bit per background layer. A stage number outside the table uses the mask of stage 0,
    // which is 3.
    return kFlashMask[gs().bg_stage < 22 ? gs().bg_stage : 0] & 15;
}

void fighters(uint8_t mode) {
    // Writes the same mode to both fighters: 0 at the start of the flash, 1 at its end.
    for (PlayerWork& p : gs().player_work) p.disp_mode = mode;
}

void routine4d(ObjWork* e) {
    gs().flash_cleared_words[0] = gs().flash_cleared_words[1] = 0;
    const uint32_t kind = e->sub_kind < 3 ? e->sub_kind : 2;
    // The flash gives way to a burst freeze. It clears its own flag before the slot goes, as no
    // object would be left to do it.
    if (burstFreeze()) {
        flashFreeze() = 0;
        effect_free(e);
        return;
    }
    for (uint32_t n = 0; n < 3; ++n) bg_layer_matrix(n);
    // The matrices above are set even in a stopped frame, while the steps of the flash wait until
    // play goes on.
    if (gs().play_stop || gs().ko_slow_skip) return;
    const uint32_t colour = kFlashColour[kind];
    switch (e->R_No[0]) {
        case 0:
            fighters(0);
            if (kind == 0) gs().flash_on = 1;
            e->R_No[0] = 1;
            break;
        case 1:
            bg_enable_clear(flashLayers());
            flashFreeze() = 1;
            e->work[0] = kFlashFrames[kind];
            scrn_fill_color(colour, 70);
            e->R_No[0] = 2;
            break;
        case 2:
            bg_enable_clear(flashLayers());
            flashFreeze() = 1;
            e->R_No[0] = 3;
            break;
        case 3:
            // Cuts the flash short: the countdown below then goes to -1 and the flash ends in this
            // pass.
            if (gs().battle_fx_end) e->work[0] = 0;
            scrn_fill_color(colour, 70);
            if (--e->work[0] > 0) break;
            flashFreeze() = 0;
            fighters(1);
            scrn_fill_color(colour, 70);
            // Brings back the layers by computing the mask again, so bg_stage must not change
            // during a flash, or other layers would be enabled than were cleared.
            bg_enable_set(flashLayers());
            e->R_No[0] = 4;
            break;
        default:
            // Kind 0 alone sets flash_on, so it alone clears it.
            if (kind == 0) gs().flash_on = 0;
            flashFreeze() = 0;
            effect_free(e);
            break;
    }
}

}  // namespace

int32_t effect_2c_spawn_stage_set(uint32_t set) {
    if (set >= kScenery2cCount.size()) return 0;
    for (uint32_t i = 0; i < kScenery2cCount[set]; ++i) {
        ObjWork* e = take(kLayer, 0x2c, 7, stageTable());
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        const SceneryRow row = scenery2cRow(set, i);
        placeRow(e, row);
        // Piece 2 of set 6 is zoomed and moved 4 pixels left and 2 up from its table position.
        if (set == 6 && i == 2) {
            setPixelX(e, row.x - 4);
            setPixelY(e, row.y + 2);
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 127;
        }
    }
    return 0;
}

int32_t effect_3c_spawn(uint32_t piece) {
    if (piece >= kScenery3cPieces) return 0;
    const SceneryPiece p = scenery3cPiece(piece);
    ObjWork* e = take(kLayer, 0x3c, 7, stageTable());
    if (!e) return -1;
    e->sub_kind = uint8_t(piece);
    placeRow(e, p.row);
    // pieceStep reads this as a flag for blinking pieces.
    e->hitstop = p.blink_animate;
    // Both words start with the full period, so the first switch comes after one whole period.
    e->work[kPeriod] = e->work[kPeriodCount] = p.blink_period;
    return 0;
}

int32_t effect_5e_spawn_stage_object(uint32_t row) {
    if (row >= 5) return 0;
    const QuakeRow& r = k5eRows[row];
    ObjWork* e = take(kLayer, 0x5e, 7, stageTable());
    if (!e) return -1;
    e->sub_kind = uint8_t(row);
    place(e, r.bg_layer, r.attr, r.x, r.y, r.prio);
    e->work[kIdle] = r.idle;
    e->work[kReaction] = r.reaction;
    e->hitstop = r.hitstop;
    // Fixes the behaviour for the object's life; routine5e already needs it on its first pass to
    // decide whether to show the object.
    e->R_No[1] = r.behaviour;
    e->work[kDrawn] = r.drawn;
    return 0;
}

int32_t effect_35_spawn() {
    ObjWork* c = take(kLayer, 0x35, 7, table(scenery_table::kSign));
    if (!c) return -1;
    place(c, kSlot1, kAttr, 0, 0, 82);
    // With no wait set, the first blinking begins as soon as scenery_hold allows it.
    c->work[6] = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        ObjWork* s = take(kLayer, 0x36, 7, table(scenery_table::kSign));
        if (!s) return -1;
        s->sub_kind = uint8_t(i);
        // The link through which routine36 finds the visibility to copy. If the pool is full here,
        // the controller stays alive without this sign.
        s->owner = c;
        place(s, kSlot1, kAttr, k36Rows[i][0], k36Rows[i][1], k36Rows[i][2]);
        s->act_col = k36Rows[i][3];
    }
    return 0;
}

int32_t effect_37_spawn() {
    ObjWork* e = take(kLayer, 0x37, 7, table(scenery_table::kBob));
    if (!e) return -1;
    // Starts at the lower end of the movement, and the first direction is up.
    place(e, kSlot1, kAttr, 511, 96, 86);
    return 0;
}

int32_t effect_44_spawn() {
    for (uint32_t i = 0; i < 3; ++i) {
        const FlyerRow& r = k44Rows[i];
        ObjWork* e = take(kLayer, 0x44, 7, table(scenery_table::kFlyer));
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        // home is also the point to which the fourth leg returns.
        place(e, r.bg_layer, kAttr, r.home[0], r.home[1], r.prio);
    }
    return 0;
}

int32_t effect_47_spawn() {
    // Creates no flicker source during a hold and reports success, so the caller does not take it
    // for a full pool.
    if (gs().scenery_hold) return 0;
    ObjWork* e = take(kLayer, 0x47, 7, table(scenery_table::kFlicker));
    if (!e) return -1;
    place(e, kSlot1, kAttr, 511, 0, 72);
    // 0 lets the first pass create a pair without waiting.
    e->work[0] = 0;
    return 0;
}

int32_t effect_4e_spawn() {
    const int16_t home[2][2] = {{416, 71}, {912, 64}};
    for (uint32_t i = 0; i < 2; ++i) {
        ObjWork* e = take(kLayer, 0x4e, 7, table(scenery_table::kCrowd));
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, kSlot1, kAttr, home[i][0], home[i][1], 83);
        e->act_col = 4;
        // Jumps are measured from these words, so the onlooker always comes back to the place it
        // started from.
        e->work[kHomeX] = home[i][0];
        e->work[kHomeY] = home[i][1];
    }
    return 0;
}

int32_t effect_55_spawn() {
    if (gs().scenery_hold) return 0;
    ObjWork* e = take(kLayer, 0x55, 7, table(scenery_table::kAnimal));
    if (!e) return -1;
    place(e, kSlot1, kAttr, 491, 44, 10);
    return 0;
}

int32_t effect_2f_spawn(ObjWork* parent) {
    // Without a parent there is no place to start from; this counts as nothing to do and not as a
    // failure.
    if (!parent) return 0;
    for (uint32_t i = 0; i < 4; ++i) {
        ObjWork* e = take(kLayer, 0x2f, 7, table(scenery_table::kDebris));
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, parent->bg_layer, parent->base_attr, pixel(parent->x) + k2fOffset[i][0],
              pixel(parent->y) + k2fOffset[i][1], int16_t(parent->def_prio - 2));
        e->attr_flags = parent->attr_flags;
        // Has to come after place, which is given a priority 2 lower than the parent's.
        e->def_prio = parent->def_prio;
        // The four pieces use columns 67 to 70.
        e->act_col = int16_t(67 + i);
        e->work[0] = k2fLife[i];
        e->vx = k2fSpeed[i][0];
        e->ax = k2fSpeed[i][1];
        e->vy = k2fSpeed[i][2];
        e->ay = k2fSpeed[i][3];
    }
    return 0;
}

int32_t effect_49_spawn(ObjWork* parent) {
    if (!parent || gs().scenery_hold) return 0;
    // Drawn once before the loop, so exactly one of the four pieces is marked.
    const uint32_t marked = k49Marked[random_64() & 7];
    for (uint32_t i = 0; i < 4; ++i) {
        ObjWork* e = take(kLayer, 0x49, 7, table(scenery_table::kThrown));
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, parent->bg_layer, kAttr, pixel(parent->x), pixel(parent->y) + 64, 80);
        e->vx = k49Speed[i][0];
        e->vy = k49Speed[i][1];
        e->ay = -0x4000;
        e->work[kMarked] = i == marked;
        e->work[kLife] = k49Life[random_64() & 7];
    }
    return 0;
}

int32_t effect_4d_spawn(ObjWork* parent, uint32_t kind) {
    (void)parent;
    if (kind > 2) return 0;
    // Takes a bare slot and fills in the few fields itself, because the flash has no sprite table,
    // position or animation.
    const int16_t index = effect_alloc(kLayer);
    if (index < 0) return -1;
    ObjWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->number = 0x4d;
    e->kind = 0;
    e->sub_kind = uint8_t(kind);
    gs().flash_cleared_words[0] = gs().flash_cleared_words[1] = 0;
    // Set at once, so the freeze holds before the object's routine has first run.
    flashFreeze() = 1;
    return 0;
}

namespace scenery {

void registerSprites() {
    effect_kind_register(0x2c, pieceRoutine, [](ObjWork*, int16_t v) {
        return effect_2c_spawn_stage_set(uint32_t(uint16_t(v)));
    });
    effect_kind_register(0x3c, pieceRoutine, [](ObjWork*, int16_t v) {
        return effect_3c_spawn(uint32_t(uint16_t(v)));
    });
    effect_kind_register(0x5e, routine5e, [](ObjWork*, int16_t v) {
        return effect_5e_spawn_stage_object(uint32_t(uint16_t(v)));
    });
    effect_kind_register(0x35, routine35, [](ObjWork*, int16_t) { return effect_35_spawn(); });
    // No spawn function: a sign makes sense only with a controller, so effect_35_spawn creates it.
    effect_kind_register(0x36, routine36, nullptr);
    effect_kind_register(0x37, routine37, [](ObjWork*, int16_t) { return effect_37_spawn(); });
    effect_kind_register(0x44, routine44, [](ObjWork*, int16_t) { return effect_44_spawn(); });
    effect_kind_register(0x47, routine47, [](ObjWork*, int16_t) { return effect_47_spawn(); });
    // Flickers come from routine47 alone and cannot be started by number.
    effect_kind_register(0x48, routine48, nullptr);
    effect_kind_register(0x4e, routine4e, [](ObjWork*, int16_t) { return effect_4e_spawn(); });
    effect_kind_register(0x55, routine55, [](ObjWork*, int16_t) { return effect_55_spawn(); });
    effect_kind_register(0x2f, routine2f, [](ObjWork* o, int16_t) { return effect_2f_spawn(o); });
    effect_kind_register(0x49, routine49, [](ObjWork* o, int16_t) { return effect_49_spawn(o); });
    // A negative value becomes a large one through uint16_t, and the spawner then creates nothing.
    effect_kind_register(0x4d, routine4d, [](ObjWork* o, int16_t v) {
        return effect_4d_spawn(o, uint32_t(uint16_t(v)));
    });
}

}  // namespace scenery
