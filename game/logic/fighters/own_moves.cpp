#include "game/logic/fighters/own_moves.h"

#include "game/logic/effects/services.h"
#include "game/logic/fighters/attacks.h"
#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// ---- Per-character data ------------------------------------------------------------------------

const int16_t own_leap_aim[kOwnLeaps][20][2] = {
    // First leap: between the players, high.
    {{64, 72}, {60, 68}, {60, 68}, {56, 64}, {64, 72}, {60, 68}, {68, 76},
     {56, 64}, {64, 68}, {60, 68}, {56, 64}, {60, 68}, {60, 68}, {64, 72},
     {60, 68}, {60, 68}, {60, 68}, {56, 64}, {64, 72}, {60, 68}},
    // Second leap: just beside the opponent, at head height.
    {{24, 56}, {24, 44}, {24, 40}, {20, 32}, {24, 48}, {24, 40}, {28, 60},
     {16, 44}, {32, 32}, {28, 24}, {20, 32}, {24, 40}, {24, 40}, {24, 56},
     {24, 40}, {24, 40}, {24, 40}, {20, 36}, {24, 44}, {24, 40}},
};
const int16_t own_hop_aim[20][2] = {
    {36, 40}, {32, 36}, {32, 36}, {28, 32}, {36, 40}, {32, 36}, {40, 44},
    {28, 32}, {36, 36}, {32, 36}, {28, 32}, {32, 36}, {32, 36}, {36, 40},
    {32, 36}, {32, 36}, {32, 36}, {28, 32}, {36, 40}, {32, 36},
};
const int16_t own_lunge_offset[20] = {40, 36, 36, 32, 40, 36, 44, 32, 40, 36,
                                      32, 36, 36, 40, 36, 36, 36, 32, 40, 36};
const int16_t own_dive_aim[20][2] = {
    {28, 56}, {24, 44}, {24, 40}, {20, 32}, {24, 48}, {24, 40}, {28, 60},
    {16, 44}, {32, 32}, {28, 24}, {20, 32}, {24, 40}, {24, 40}, {28, 56},
    {24, 40}, {24, 40}, {24, 40}, {24, 40}, {24, 40}, {24, 40},
};
const int16_t own_drop_aim[20][2] = {
    {46, 11}, {32, 12}, {28, 13}, {16, 14}, {36, 15}, {16, 16}, {60, 17},
    {20, 18}, {24, 19}, {12, 20}, {16, 14}, {28, 13}, {28, 13}, {46, 11},
    {28, 13}, {24, 21}, {18, 22}, {52, 23}, {18, 16}, {38, 24},
};
const int16_t own_grab_box_row[20] = {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2};
const uint8_t own_step_repeat[7] = {0, 1, 2, 3, 3, 4, 4};

namespace {

constexpr uint8_t kOwEvMove = 1;
constexpr uint8_t kOwEvStep = 10;
constexpr uint8_t kOwEvRow = 20;
constexpr uint8_t kOwEvStop = 21;
constexpr uint8_t kOwEvAdd = 25;
constexpr uint8_t kOwEvStep16 = 26;
constexpr uint8_t kOwEvSecond = 30;
constexpr uint8_t kOwEvRowAir = 35;
constexpr uint8_t kOwEvGauge = 40;
constexpr uint8_t kOwEvBack = 50;
constexpr uint8_t kOwEvPhase = 60;
constexpr uint8_t kOwEvOver = 64;
constexpr uint8_t kOwEvPhaseRow = 70;
constexpr uint8_t kOwEvPhaseEnd = 71;
constexpr uint8_t kOwEvHalt = 88;
constexpr uint8_t kOwEvEnd = 255;
constexpr int16_t kOwRow = 5;
constexpr int32_t kOwPixel = 65536;

OwnSideWork& owSide(const PlayerWork* pw) {
    return gs().own_side_work[pw->number & 1];
}

int16_t owWord(const PlayerWork* pw, int32_t n) {
    return attack_row_word(pw, n);
}

uint8_t owEvent(const PlayerWork* pw) {
    return pw->frame.anim_event;
}

bool owTake(PlayerWork* pw, uint8_t e) {
    return attack_event_take(pw, e);
}

const PlayerWork& owOpponent(const PlayerWork* pw) {
    return gs().player_work[(pw->number & 1) ^ 1];
}

int32_t owOppChar(const PlayerWork* pw) {
    const int32_t c = owOpponent(pw).char_id;
    return c >= 0 && c < 20 ? c : 0;
}

// The common start: step 1, turn, height, animation (5, word 1).
void owStart(PlayerWork* pw) {
    pw->R_No[3] = 1;
    pw->facing = pw->facing_wanted;
    raised_height_set(pw);
    anim_set(pw, kOwRow, owWord(pw, 1));
}

// The start of the running routines: speeds cleared, rows from word `w`.
void owRunStart(PlayerWork* pw, int32_t w = 0) {
    owStart(pw);
    obj_vel_clear(pw);
    pw->move_row = owWord(pw, w);
}

void owMoves(PlayerWork* pw) {
    obj_move_facing(pw);
    obj_vel_accel(pw);
}

void owFlipX(PlayerWork* pw) {
    if (!pw->facing) {
        pw->vx = -pw->vx;
        pw->ax = -pw->ax;
    }
}

// Sends the player in `n` frames to the point `dist` pixels on its own side of the opponent at
// height `h` (x braking, y from the current y speed); the n moves start on the aiming frame.
void owAimBeside(PlayerWork* pw, int32_t n, int16_t dist, int16_t h) {
    const int16_t ox = owOpponent(pw).disp_x;
    pw->vx = 0;
    obj_move_to_from_vel(pw, n, int16_t(pw->facing ? ox - dist : ox + dist), h, 2, 2);
    owFlipX(pw);
}

// Steps 1-3 of the jumps on the next row: the animation until event 20 loads the row and the
// fall begins (step 2, landing in 3) with `air` run on each airborne frame; then the animation.
void owRowThenFall(PlayerWork* pw, void (*air)(PlayerWork*)) {
    switch (pw->R_No[3]) {
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] == 2 && air) air(pw);
            return;
        default:
            anim_step(pw);
            return;
    }
}

bool owBonusStage() {
    return gs().battle_kind == 20 || gs().battle_kind == 21;
}

// ---- Characters 0 and 1 ------------------------------------------------------------------------

// Character 0, move 17: a dive at a point beside the opponent.
void owC0Dive(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0: {
            pw->R_No[3] = 1;
            pw->facing = pw->facing_wanted;
            anim_set(pw, kOwRow, owWord(pw, 1));
            obj_vel_load(pw, owWord(pw, 2));
            const int16_t* a = own_dive_aim[owOppChar(pw)];
            owAimBeside(pw, owWord(pw, 0), a[0], a[1]);
            return;
        }
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                obj_move_facing(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 0, move 22: a flight to the screen centre and a drop from there.
void owC0Flight(PlayerWork* pw) {
    pw->push_immune = 1;
    switch (pw->R_No[3]) {
        case 0: {
            owStart(pw);
            const bool raised = gs().battle_kind == 20;
            obj_move_to(pw, 20, bg_scroll_x(), raised ? 80 : 40, 1, raised ? 2 : 1);
            owFlipX(pw);
            effect_b7_spawn(pw, 3);
            if (raised) {
                pw->cam_height = 88;
                bg_set_camera_y_override(1, pw->cam_height);
                pw->R_No[3] = 10;
            }
            return;
        }
        case 1:
        case 10:
            if (ko_fall_trigger(pw)) return;  // knocked out before it leaves
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) ++pw->R_No[3];
            return;
        case 2:
            if (pw->revived) {
                anim_set_frame(pw, kOwRow, 60, 8, 0);
                obj_vel_clear(pw);
                pw->R_No[3] = 3;
                return;
            }
            [[fallthrough]];
        case 11:
            if (pw->R_No[3] == 11) {
                pw->cam_height = int16_t(pw->cam_height + 2);
                bg_set_camera_y_override(1, pw->cam_height);
            }
            anim_step(pw);
            owMoves(pw);
            if (owTake(pw, kOwEvSecond)) {
                obj_vel_clear(pw);
                ++pw->R_No[3];
            }
            return;
        case 3:
        case 12:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                pw->ay = -0x6000;
                obj_move_facing(pw);
                pw->R_No[3] = 4;
            }
            return;
        case 4:
            obj_fall_and_land(pw, 5);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 1, move 24: a drop aimed at the opponent's height whose throw box fits the opponent.
void owC1Drop(PlayerWork* pw) {
    const int16_t* a = own_drop_aim[owOppChar(pw)];
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw, 2);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
                obj_aim_to_y(pw, owWord(pw, 0), a[0]);
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] == 2 && pw->box[kBoxRowWord[kBoxThrow]] != 0) {
                pw->box[kBoxRowWord[kBoxThrow]] = a[1];
                obj_update_data_ptrs(pw);
            }
            return;
        default:
            anim_step(pw);
            return;
    }
}

// ---- Characters 2-10 ---------------------------------------------------------------------------

// Character 2, move 21: in its repeating frames (row 8, column 13) the animation runs faster the
// harder the buttons are pressed.
void owC2Repeat(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        owStart(pw);
        return;
    }
    anim_step(pw);
    if (pw->anim_row != 8 || pw->anim_col != 13) return;
    const int32_t w = pw->press_weight < 0 ? 0 : pw->press_weight;
    const int32_t extra = w >= 14 ? 5 : own_step_repeat[w / 2];
    for (int32_t i = 0; i < extra; ++i) anim_step(pw);
}

// Character 6, moves 24 and 25: the rush and its second phase.
void owC6Rush(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
            } else if (owTake(pw, kOwEvSecond)) {
                pw->move_row = owWord(pw, 2);
                attack_next_row(pw);
                pw->R_No[3] = 2;
            } else if (owTake(pw, kOwEvGauge)) {
                obj_vel_clear(pw);
            } else if (owTake(pw, kOwEvPhase)) {
                pw->R_No[3] = 4;
            } else if (owTake(pw, kOwEvPhaseRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 4;
            }
            owMoves(pw);
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] == 2 && owTake(pw, kOwEvSecond)) attack_next_row(pw);
            return;
        case 3:
            anim_step(pw);
            return;
        default:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
            } else if (owTake(pw, kOwEvSecond)) {
                pw->move_row = owWord(pw, 2);
                attack_next_row(pw);
                pw->R_No[3] = 2;
            } else if (owTake(pw, kOwEvGauge)) {
                obj_vel_clear(pw);
            } else if (owTake(pw, kOwEvBack)) {
                pw->R_No[3] = 1;
            } else if (owTake(pw, kOwEvPhaseEnd)) {
                obj_vel_clear(pw);
                pw->R_No[3] = 1;
            }
            owMoves(pw);
            if (pw->R_No[3] == 4 && (pw->edge_touch || pw->edge_pushed)) {
                anim_switch_saved(pw);
                pw->R_No[3] = 1;
            }
            return;
    }
}

// Character 7, move 17: rows on 20, stop on 21; on 30 it leaves the ground and a row loads on
// each event 1 in the air.
void owC7Rows(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvStop)) obj_vel_clear(pw);
            if (owTake(pw, kOwEvSecond)) pw->R_No[3] = 2;
            owMoves(pw);
            return;
        case 2:
        case 3:
            if (owTake(pw, kOwEvMove)) attack_next_row(pw);
            obj_fall_and_land(pw, 4);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 7, move 21: a jump with the plain start (its own animation, speeds cleared, rows
// from word 0); rows on 20 and 30 (30 from word 2), stop on 88.
void owC7Jump(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        owRunStart(pw);
        return;
    }
    if (pw->R_No[3] >= 3) {
        anim_step(pw);
        return;
    }
    if (pw->R_No[3] == 2)
        obj_fall_and_land(pw, 3);
    else
        anim_step(pw);
    if (pw->R_No[3] == 3) return;
    if (owTake(pw, kOwEvRow)) {
        attack_next_row(pw);
        pw->R_No[3] = 2;
    } else if (owTake(pw, kOwEvSecond)) {
        pw->move_row = owWord(pw, 2);
        attack_next_row(pw);
        pw->R_No[3] = 2;
    } else if (owTake(pw, kOwEvHalt)) {
        obj_vel_clear(pw);
    }
}

// Character 7, move 22: a row on 20 and the fall; the next row on 30 in the air.
void owC7Hop(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        owRunStart(pw);
        return;
    }
    owRowThenFall(pw, [](PlayerWork* p) {
        if (owTake(p, kOwEvSecond)) attack_next_row(p);
    });
}

// Character 7, move 23: the animation until event 20, then the fall on word 0's row.
void owC7Drop(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        owRunStart(pw);
        return;
    }
    owRowThenFall(pw, nullptr);
}

// Character 7, move 24: falls from the start; 20 loads word 2's row, 30 word 0's.
void owC7Fall(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:  // an air move: it keeps its height
            pw->R_No[3] = 1;
            pw->facing = pw->facing_wanted;
            anim_set(pw, kOwRow, owWord(pw, 1));
            return;
        case 1:
            if (owTake(pw, kOwEvRow)) obj_vel_load(pw, owWord(pw, 2));
            if (owTake(pw, kOwEvSecond)) obj_vel_load(pw, owWord(pw, 0));
            obj_fall_and_land(pw, 2);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 8, move 21: the recovery. Vitality rises on events 20, 22 and 24 up to the maximum;
// while the repeat word is set two punches or two kicks together end the repetition once.
void owC8Recovery(PlayerWork* pw) {
    const int32_t side = pw->number & 1;
    pw->collide = 0;
    if (pw->R_No[3] == 0) {
        owStart(pw);
        gs().own_recovery_healed[side] = 0;
        gs().own_recovery_repeat[side] = 1;
        return;
    }
    anim_step(pw);
    const uint8_t e = owEvent(pw);
    if (e == 20 || e == 22 || e == 24) {
        pw->frame.anim_event = 0;
        if (!owBonusStage() && pw->vitality < pw->vital_max) {
            pw->vitality = int16_t(pw->vitality + (e - 18) / 2);
            if (pw->vitality >= pw->vital_max) {
                pw->vitality = pw->vital_max;
                gs().own_recovery_healed[side] = 1;
            }
        }
    }
    if (gs().own_recovery_repeat[side] && pw->cmd_work) {
        const uint16_t held = pw->cmd_work->sw;
        const int32_t punches = !!(held & 0x10) + !!(held & 0x20) + !!(held & 0x40);
        const int32_t kicks = !!(held & 0x100) + !!(held & 0x200) + !!(held & 0x400);
        if ((pw->cmd_work->pressed & 0x770) && (punches >= 2 || kicks >= 2)) {
            gs().own_recovery_repeat[side] = 0;
            anim_switch_saved(pw);
        }
    }
}

// Character 9, move 25: two leaps, each aimed at its point against the opponent's character;
// event 1 ends the air phase (and the ground phase).
void owC9Homing(PlayerWork* pw) {
    OwnSideWork& w = owSide(pw);
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw, 2);
            w.leaps = 0;
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow) || owTake(pw, kOwEvSecond)) {
                attack_next_row(pw);
                const int16_t* a = own_leap_aim[w.leaps][owOppChar(pw)];
                owAimBeside(pw, owWord(pw, 0) > 0 ? owWord(pw, 0) : 16, a[0], a[1]);
                ++w.leaps;
                owMoves(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2: {
            const int16_t next = w.leaps < kOwnLeaps ? 1 : 3;
            if (w.leaps < kOwnLeaps && owTake(pw, kOwEvMove)) {
                pw->R_No[3] = 1;
                return;
            }
            obj_fall_and_land(pw, next);
            return;
        }
        default:
            anim_step(pw);
            return;
    }
}

// Character 9, move 26: rows on 20 on the ground and in the air; event 1 switches between them.
void owC9Toggle(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvMove)) pw->R_No[3] = 2;
            return;
        case 2:
            if (owTake(pw, kOwEvMove)) {
                pw->R_No[3] = 1;
                return;
            }
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] == 2 && owTake(pw, kOwEvRow)) attack_next_row(pw);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 9, move 27: the gauge shows display 2 while the animation plays.
void owC9Show(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        owStart(pw);
        gs().own_gauge_display[pw->number & 1] = 2;
        return;
    }
    anim_step(pw);
}

// Character 9, move 28: the gauge shows display 16; a row on 20, then the fall.
void owC9Rise(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        gs().own_gauge_display[pw->number & 1] = 16;
        owRunStart(pw);
        return;
    }
    owC7Drop(pw);
}

// Character 10, move 23: a dash that keeps its starting direction; 30 flattens it.
void owC10Dash(PlayerWork* pw) {
    OwnSideWork& w = owSide(pw);
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            w.facing = pw->facing;
            return;
        case 1:
            pw->facing = w.facing;
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvStop)) obj_vel_clear(pw);
            if (owTake(pw, kOwEvSecond)) {
                attack_next_row(pw);
                pw->vy = pw->ay = 0;
                pw->R_No[3] = 3;
            }
            owMoves(pw);
            return;
        default:
            pw->facing = w.facing;
            anim_step(pw);
            if (pw->edge_touch) anim_step(pw);
            if (owTake(pw, kOwEvStop)) {
                obj_vel_clear(pw);
                pw->R_No[3] = 1;
            }
            if (owTake(pw, kOwEvSecond)) attack_next_row(pw);
            owMoves(pw);
            return;
    }
}

// ---- Characters 13-19 --------------------------------------------------------------------------

// Character 13, move 17 and character 18, move 21: a leap at a point beside the opponent; on
// landing a frozen x axis becomes one that stops at a sign change.
void owLeapAt(PlayerWork* pw, int16_t dist, int16_t h) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw, 2);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
                owAimBeside(pw, owWord(pw, 0) > 0 ? owWord(pw, 0) : 16, dist, h);
                owMoves(pw);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] == 2) {
                if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            } else {
                if (pw->stop_x == 2) pw->stop_x = 1;
                pw->vy = pw->ay = 0;
            }
            return;
        default:
            anim_step(pw);
            return;
    }
}

void owC13Leap(PlayerWork* pw) {
    owLeapAt(pw, own_lunge_offset[owOppChar(pw)], 0);
}

void owC18Leap(PlayerWork* pw) {
    const int16_t* a = own_hop_aim[owOppChar(pw)];
    owLeapAt(pw, a[0], a[1]);
}

// Character 14, move 23: a slide that keeps its direction until it stops moving.
void owC14Slide(PlayerWork* pw) {
    OwnSideWork& w = owSide(pw);
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            w.facing = pw->facing;
            pw->special_flag = 0;
            return;
        case 1:
            pw->facing = w.facing;
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvStop)) obj_vel_clear(pw);
            if (owTake(pw, kOwEvStep)) pw->R_No[3] = 2;
            w.last_x = int16_t(pw->x >> 16);
            owMoves(pw);
            return;
        case 2:
            pw->facing = w.facing;
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvStop)) obj_vel_clear(pw);
            owMoves(pw);
            if (int16_t(pw->x >> 16) == w.last_x) pw->R_No[3] = 3;
            w.last_x = int16_t(pw->x >> 16);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 14, move 25: rows on 20, added rows on 30; 10 leaves the ground, 40 starts over.
void owC14Bounce(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvSecond)) attack_next_row(pw, true);
            if (owTake(pw, kOwEvStep)) pw->R_No[3] = 2;
            owMoves(pw);
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] != 2) return;
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvSecond)) attack_next_row(pw, true);
            if (owTake(pw, kOwEvGauge)) pw->R_No[3] = 1;
            return;
        default:
            anim_step(pw);
            if (owTake(pw, kOwEvGauge)) pw->R_No[3] = 1;
            return;
    }
}

// Character 14, move 27: a leap on 20 or 30 whose throw box, while it falls, is the row kept
// for the opponent's character.
void owC14Grab(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            } else if (owTake(pw, kOwEvSecond)) {
                obj_vel_load(pw, owWord(pw, 2));
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] != 2) return;
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvSecond)) obj_vel_load(pw, owWord(pw, 2));
            pw->box[kBoxRowWord[kBoxThrow]] = own_grab_box_row[owOppChar(pw)];
            obj_update_data_ptrs(pw);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 16, move 17: a flight toward a point beyond the screen centre; past the turning point
// high up the player is held at its x and comes down from there.
constexpr int16_t kOwFlightReach = 192;
constexpr int16_t kOwFlightTurn = 142;
constexpr int16_t kOwFlightHigh = 84;

void owC16Flight(PlayerWork* pw) {
    OwnSideWork& w = owSide(pw);
    pw->collide = 0;
    const int16_t cx = bg_scroll_x();
    const int16_t sign = pw->facing ? 1 : -1;
    switch (pw->R_No[3]) {
        case 0:
            owStart(pw);
            obj_vel_load(pw, owWord(pw, 0));
            pw->move_row = int16_t(owWord(pw, 0) + 1);
            w.held = 0;
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvStep)) {
                obj_move_to(pw, 28, int16_t(cx + sign * kOwFlightReach),
                            int16_t((pw->y >> 16) + 120), 0, 1);
                owFlipX(pw);
                pw->stop_x = 1;
                effect_b7_spawn(pw, 2);
                pw->R_No[3] = 2;
            }
            return;
        case 2:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvStop)) obj_vel_clear(pw);
            if (owTake(pw, kOwEvAdd) || owTake(pw, kOwEvStep16)) {
                pw->R_No[3] = 4;
                return;
            }
            owMoves(pw);
            if (!w.held && (pw->y >> 16) > kOwFlightHigh &&
                sign * ((pw->x >> 16) - cx) > kOwFlightTurn) {
                w.held = 1;
                pw->x = (cx + sign * kOwFlightTurn) * kOwPixel;
                pw->vx = pw->ax = pw->vy = 0;
                pw->ay = -0x8000;
                anim_switch_saved(pw);
                pw->R_No[3] = 4;
            }
            return;
        case 4:
            obj_fall_and_land(pw, 5);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 16, move 19: the animation, starting the colour swap on event 10.
void owC16Swap(PlayerWork* pw) {
    pw->collide = 0;
    if (pw->R_No[3] == 0) {
        owStart(pw);
        return;
    }
    anim_step(pw);
    if (owTake(pw, kOwEvStep)) effect_da_spawn(pw);
}

// Character 17, move 23: on event 50 the player takes its own attack as a hit and goes into
// reaction 91 facing the opponent.
constexpr int16_t kOwSelfReaction = 91;

void owC17Self(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        owStart(pw);
        return;
    }
    anim_step(pw);
    if (!owTake(pw, kOwEvBack)) return;
    pw->damage = 0;
    attack_data_copy(pw, pw);
    pw->hitstop = 0;
    pw->hitstop_next = 1;
    pw->shake_next = 1;
    pw->R_No[1] = 1;
    pw->R_No[2] = kOwSelfReaction;
    pw->R_No[3] = 0;
    if (gs().battle_kind == 20)
        pw->facing = pw->facing_wanted = uint8_t(!pw->facing);
    else
        pw->facing = pw->facing_wanted = uint8_t(owOpponent(pw).x > pw->x);
}

// Character 18, move 17: a jump that, reaching the edge it faces high up with the lever toward
// it, turns round off the wall.
constexpr int16_t kOwWallHigh = 32;
constexpr int16_t kOwWallBack = 192;
constexpr int16_t kOwWallColumn = 65;

void owC18Wall(PlayerWork* pw) {
    const int16_t step = pw->R_No[3];
    switch (step) {
        case 0:
            owRunStart(pw);
            return;
        case 1:
            if (pw->y > 0 || pw->vy > 0)
                obj_fall_and_land(pw, 4);
            else
                anim_step(pw);
            if (pw->R_No[3] != 1) return;
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvAdd)) attack_next_row(pw, true);
            if (owTake(pw, kOwEvSecond)) {
                obj_vel_load(pw, owWord(pw, 2));
                pw->R_No[3] = 3;
            }
            break;
        case 3:
            obj_fall_and_land(pw, 4);
            break;
        case 5:
            anim_step(pw);
            if (owEvent(pw) == kOwEvEnd) pw->R_No[3] = 6;
            return;
        case 6:
            pw->R_No[3] = 1;
            return;
        default:
            anim_step(pw);
            return;
    }
    if (pw->R_No[3] == 4) return;
    const uint8_t faced_edge = pw->facing ? 1 : 2;
    if (pw->guard_lever == 1 && (pw->y >> 16) > kOwWallHigh && pw->edge_touch == faced_edge) {
        const int16_t edge = pw->facing ? gs().edge_right : gs().edge_left;
        pw->facing = pw->facing_wanted = uint8_t(!pw->facing);
        pw->x = (pw->facing ? edge + kOwWallBack : edge - kOwWallBack) * kOwPixel;
        anim_set(pw, kOwRow, kOwWallColumn);
        effect_b7_spawn(pw, 4);
        pw->R_No[3] = 5;
    }
}

// Character 18, move 18: rows on 20, a stop on 21 (next step); 64 or the end stops all motion.
void owC18Halt(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            return;
        case 1:
        case 2:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvStop)) {
                obj_vel_clear(pw);
                pw->R_No[3] = 2;
            }
            if (owEvent(pw) == kOwEvOver || owEvent(pw) == kOwEvEnd) {
                obj_vel_clear(pw);
                pw->R_No[3] = 3;
                return;
            }
            owMoves(pw);
            return;
        default:
            anim_step(pw);
            return;
    }
}

// Character 18, move 22: the character copy; without one (or on the raised floor) the move plays
// its other animation from step 9.
constexpr int16_t kOwCopyStep = 9;

void owC18Copy(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        pw->char_copied = 0;
        pw->input_off = 0;
        owStart(pw);
        if (gs().battle_kind == 20 || effect_cf_spawn(pw) < 0) {
            anim_set(pw, kOwRow, int16_t(owWord(pw, 1) + 2));
            pw->R_No[3] = kOwCopyStep;
        }
        return;
    }
    anim_step(pw);
}

// Character 18, move 23: a y acceleration from movement row 16 unless already falling; a row on
// 20 starts the fall, later 20s add rows, 30 loads word 2's row.
constexpr int16_t kOwGravityRow = 16;

void owC18Float(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0: {
            owStart(pw);
            pw->move_row = owWord(pw, 0);
            if (pw->vy >= 0) {
                // Word 4 of the 12-byte movement row: its y acceleration.
                const uint8_t* r = anim_table_row(pw->tables[kTabVelRows], kOwGravityRow * 12u, 12);
                if (r) pw->ay = int32_t(int16_t(r[8] | r[9] << 8)) * 256;
            }
            return;
        }
        default:
            owRowThenFall(pw, [](PlayerWork* p) {
                if (owTake(p, kOwEvRow)) attack_next_row(p, true);
                if (owTake(p, kOwEvSecond)) obj_vel_load(p, owWord(p, 2));
            });
            return;
    }
}

// Character 18, move 27: the animation with rows on 20 and a stop on 21.
void owC18Rows(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        owRunStart(pw);
        return;
    }
    anim_step(pw);
    if (owTake(pw, kOwEvRow)) attack_next_row(pw);
    if (owTake(pw, kOwEvStop)) obj_vel_clear(pw);
    owMoves(pw);
}

// Character 19, moves 17 and 21: rows on 20, added rows on 25, the air on 30 (word 2's row) or
// 35 (the next row); after landing a 20 starts again.
constexpr int16_t kOwLowHit = 32;
constexpr int16_t kOwLowHitColumn = 55;

void owC19Air(PlayerWork* pw, bool follow_up) {
    switch (pw->R_No[3]) {
        case 0:
            if (follow_up) {
                // The follow-up goes on with the special move's animation it comes from; started
                // from any other animation (a command from neutral) it plays its own, whose
                // events end it, instead of waiting on the stance for ever.
                pw->R_No[3] = 1;
                if (owOpponent(pw).hit_result.hit_y < kOwLowHit)
                    anim_set(pw, kOwRow, kOwLowHitColumn);
                else if (pw->anim_book.anim_home.row != kOwRow)
                    owStart(pw);
            } else {
                owStart(pw);
            }
            obj_vel_clear(pw);
            pw->move_row = owWord(pw, 0);
            return;
        case 1:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) attack_next_row(pw);
            if (owTake(pw, kOwEvAdd)) attack_next_row(pw, true);
            if (owTake(pw, kOwEvSecond)) {
                obj_vel_load(pw, owWord(pw, 2));
                pw->R_No[3] = 2;
            } else if (owTake(pw, kOwEvRowAir)) {
                attack_next_row(pw);
                pw->R_No[3] = 2;
            }
            owMoves(pw);
            return;
        case 2:
            obj_fall_and_land(pw, 3);
            return;
        default:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
                pw->R_No[3] = 1;
            }
            return;
    }
}

void owC19Leap(PlayerWork* pw) {
    owC19Air(pw, false);
}

void owC19FollowUp(PlayerWork* pw) {
    owC19Air(pw, true);
}

// Character 19, move 18: two leaps on the next rows, each falling to the ground.
void owC19Hops(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            owRunStart(pw);
            attack_next_row(pw);
            return;
        case 1:
        case 3:
            obj_fall_and_land(pw, int16_t(pw->R_No[3] + 1));
            if (pw->R_No[3] == 2 || pw->R_No[3] == 4) {
                if (pw->stop_x == 2) pw->stop_x = 1;
                return;
            }
            if (owTake(pw, kOwEvSecond)) attack_next_row(pw);
            return;
        case 2:
            anim_step(pw);
            if (owTake(pw, kOwEvRow)) {
                attack_next_row(pw);
                obj_move_facing(pw);
                pw->R_No[3] = 3;
            }
            return;
        default:
            anim_step(pw);
            return;
    }
}

// The own routines by number, for the table below.
enum class Own : uint8_t {
    kC0Dive,
    kC0Flight,
    kC1Drop,
    kC2Repeat,
    kC6Rush,
    kC7Rows,
    kC7Jump,
    kC7Hop,
    kC7Drop,
    kC7Fall,
    kC8Recovery,
    kC9Homing,
    kC9Toggle,
    kC9Show,
    kC9Rise,
    kC10Dash,
    kC13Leap,
    kC14Slide,
    kC14Bounce,
    kC14Grab,
    kC16Flight,
    kC16Swap,
    kC17Self,
    kC18Wall,
    kC18Halt,
    kC18Leap,
    kC18Copy,
    kC18Float,
    kC18Rows,
    kC19Leap,
    kC19Hops,
    kC19FollowUp,
};

OwnMoveRoutine ownRoutine(Own r) {
    switch (r) {
        case Own::kC0Dive:
            return owC0Dive;
        case Own::kC0Flight:
            return owC0Flight;
        case Own::kC1Drop:
            return owC1Drop;
        case Own::kC2Repeat:
            return owC2Repeat;
        case Own::kC6Rush:
            return owC6Rush;
        case Own::kC7Rows:
            return owC7Rows;
        case Own::kC7Jump:
            return owC7Jump;
        case Own::kC7Hop:
            return owC7Hop;
        case Own::kC7Drop:
            return owC7Drop;
        case Own::kC7Fall:
            return owC7Fall;
        case Own::kC8Recovery:
            return owC8Recovery;
        case Own::kC9Homing:
            return owC9Homing;
        case Own::kC9Toggle:
            return owC9Toggle;
        case Own::kC9Show:
            return owC9Show;
        case Own::kC9Rise:
            return owC9Rise;
        case Own::kC10Dash:
            return owC10Dash;
        case Own::kC13Leap:
            return owC13Leap;
        case Own::kC14Slide:
            return owC14Slide;
        case Own::kC14Bounce:
            return owC14Bounce;
        case Own::kC14Grab:
            return owC14Grab;
        case Own::kC16Flight:
            return owC16Flight;
        case Own::kC16Swap:
            return owC16Swap;
        case Own::kC17Self:
            return owC17Self;
        case Own::kC18Wall:
            return owC18Wall;
        case Own::kC18Halt:
            return owC18Halt;
        case Own::kC18Leap:
            return owC18Leap;
        case Own::kC18Copy:
            return owC18Copy;
        case Own::kC18Float:
            return owC18Float;
        case Own::kC18Rows:
            return owC18Rows;
        case Own::kC19Leap:
            return owC19Leap;
        case Own::kC19Hops:
            return owC19Hops;
        case Own::kC19FollowUp:
            return owC19FollowUp;
    }
    return nullptr;
}

struct OwnEntry {
    int8_t chr, move;
    Own routine;
};

// Character, move and the routine it runs.
constexpr OwnEntry kOwnTable[] = {
    {0, 17, Own::kC0Dive},     {0, 22, Own::kC0Flight},   {1, 24, Own::kC1Drop},
    {2, 21, Own::kC2Repeat},   {6, 24, Own::kC6Rush},     {6, 25, Own::kC6Rush},
    {7, 17, Own::kC7Rows},     {7, 21, Own::kC7Jump},     {7, 22, Own::kC7Hop},
    {7, 23, Own::kC7Drop},     {7, 24, Own::kC7Fall},     {8, 21, Own::kC8Recovery},
    {9, 25, Own::kC9Homing},   {9, 26, Own::kC9Toggle},   {9, 27, Own::kC9Show},
    {9, 28, Own::kC9Rise},     {10, 23, Own::kC10Dash},   {13, 17, Own::kC13Leap},
    {14, 23, Own::kC14Slide},  {14, 25, Own::kC14Bounce}, {14, 27, Own::kC14Grab},
    {16, 17, Own::kC16Flight}, {16, 19, Own::kC16Swap},   {17, 23, Own::kC17Self},
    {18, 17, Own::kC18Wall},   {18, 18, Own::kC18Halt},   {18, 21, Own::kC18Leap},
    {18, 22, Own::kC18Copy},   {18, 23, Own::kC18Float},  {18, 27, Own::kC18Rows},
    {19, 17, Own::kC19Leap},   {19, 18, Own::kC19Hops},   {19, 21, Own::kC19FollowUp},
};

}  // namespace

OwnMoveRoutine own_move_routine(int32_t chr, int32_t move) {
    for (const OwnEntry& e : kOwnTable)
        if (e.chr == chr && e.move == move) return ownRoutine(e.routine);
    return nullptr;
}
