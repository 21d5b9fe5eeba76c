#include "game/logic/effects/move_props.h"

#include <algorithm>
#include <cstdlib>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/intro_effects.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

const PropRow prop_row[kPropRows] = {
    {1, 0, 0, 4, 1, 25, 1, 0},       {2, 0, -34, 153, -10, 26, 1, 0},
    {3, 6, 48, 240, -1, 99, 1, 0},   {4, 0, 48, -4, -10, 28, 1, 0},
    {5, 0, 10, 96, -20, 46, 1, 0},   {6, 0, 0, 0, -20, 47, 1, 0},
    {7, 0, 0, 80, -10, 43, 1, 0},    {0, 0, -38, 84, -2, 41, 1, 0},
    {8, 0, 0, 0, -2, 55, 1, 0},      {8, 0, 0, 0, -2, 56, 1, 0},
    {9, 0, 0, 0, -12, 71, 1, 0},     {9, 0, 0, 0, -12, 72, 1, 0},
    {10, 0, 0, 0, -12, 73, 1, 0},    {11, 0, 48, -10, -10, 28, 1, 0},
    {12, 0, 0, 74, 2, 75, 1, 0},     {13, 0, -4, 154, -2, 80, 1, 0},
    {13, 0, -32, 112, -2, 81, 1, 0}, {13, 0, 16, 122, -2, 82, 1, 0},
    {14, 26, 45, 0, -16, 84, 1, 0},  {14, 26, 12, 0, -16, 84, 1, 0},
    {15, 0, -18, 62, -2, 85, 1, 0},  {17, 0, -32, 72, -2, 85, 1, 0},
    {16, 0, 0, 0, -12, 87, 1, 0},    {18, 0, 0, 0, 1, 96, 1, 0},
    {20, 0, 160, 45, 10, 20, 1, 0},  {20, 0, 192, 45, 10, 21, 1, 0},
    {20, 0, 208, 45, 10, 22, 1, 0},  {20, 0, 176, 45, 10, 23, 1, 0},
    {5, 0, 30, 3, 2, 48, 1, 0},      {21, 0, -24, 136, -2, 51, 1, 0},
    {21, 0, -24, 136, -2, 51, 1, 0}, {0, 26, 34, 42, -2, 60, 1, 0},
    {22, 0, 0, 0, -2, 61, 1, 0},     {23, 0, 72, -5, 2, 63, 1, 0},
    {24, 0, -96, 8, 4, 97, 1, 0},    {24, 0, 80, 4, 3, 98, 1, 0},
    {25, 0, 68, 40, 1, 26, 1, 0},    {25, 0, 42, 51, 1, 26, 1, 0},
    {24, 0, -432, 4, 3, 98, 1, 0},   {24, 0, -192, 8, 4, 88, 1, 0},
    {24, 0, -304, 8, 4, 97, 1, 0},   {26, 6, 0, 0, 1, 101, 1, 0},
    {27, 0, 0, 16, -10, 107, 1, 0},
};

const StagePropRow stage_prop_row[kStagePropRows] = {
    {0, 2, 8492, 832, 192, 10, 0, 1, 0},
    {19, 2, 8492, 528, 108, 78, 1, 0, 0},
};

namespace {

// Record words of a prop.
constexpr uint32_t kMpAnimate = 0;   // work: the animate flag
constexpr uint32_t kMpLayerRel = 1;  // the BG-layer-relative flag
constexpr uint32_t kMpCount = 2;     // a countdown
constexpr uint32_t kMpCount2 = 3;
constexpr uint32_t kMpPath = 4;
constexpr uint32_t kMpAux = 5;  // the taken column, the speed row or the owner's last position
constexpr int16_t kMpClosing = 99;

bool mpFrozen() {
    return gs().ko_slow_skip || gs().play_stop;
}
int32_t mpFixed(int32_t px) {
    return int32_t(uint32_t(px) << 16);
}
int16_t mpPixel(int32_t v) {
    return int16_t(v >> 16);
}
int16_t mpBg1BaseX() {
    return mpPixel(gs().bg_layer_set[1].pos_x);
}
int16_t mpStageYOffset() {
    return gs().stage_disp_offset_y;
}
uint8_t mpOwnerCode(const ObjWork* e) {
    return e->owner ? e->owner->frame.anim_event : 0;
}
uint8_t mpCode(const ObjWork* e) {
    return e->frame.anim_event;
}
int16_t mpSide(const ObjWork* e) {
    return int16_t(e->side & 1);
}
// +1 for facing 1, -1 for facing 0.
int32_t mpDir(const ObjWork* e) {
    return e->facing ? 1 : -1;
}

void mpEnd(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[1] = kMpClosing;
}

void mpShadow(ObjWork* e, int16_t dx, int16_t y, int16_t size) {
    e->shadow_on = 1;
    e->shadow_dx = dx;
    e->shadow_y = y;
    e->shadow_prio = 71;
    e->shadow_size = size;
}

void mpDraw(ObjWork* e) {
    obj_set_disp_pos(e);
    disp_obj(e);
}

void mpDrawLayerInView(ObjWork* e) {
    obj_disp_layer_in_view(e);
}

// Step 0 of most routines: shown, its column started, marked for the scenery clear.
void mpStart(ObjWork* e, bool mark = true) {
    e->disp_mode = 1;
    anim_set(e, 0, e->act_col);
    if (mark) e->end_req = 1;
    e->R_No[1] = 1;
}

// Animates while the animate flag is set and the frame is not frozen.
void mpAnimate(ObjWork* e) {
    if (e->work[kMpAnimate] && !mpFrozen()) anim_step(e);
}

void mpAim(ObjWork* e, int32_t n, int16_t x, int16_t y, int16_t mode_x, int16_t mode_y) {
    obj_move_to(e, n, x, y, mode_x, mode_y);
    e->work[kMpCount] = int16_t(n);
}

// One frame of an aimed move; true on the frame it arrives.
bool mpMove(ObjWork* e) {
    obj_move_x(e);
    obj_move_y(e);
    return --e->work[kMpCount] <= 0;
}

bool mpOutOfView(const ObjWork* e, int16_t margin) {
    return !obj_in_view_margin(e, margin);
}

// Animates and moves in x until out of view by `margin`, then ends; true when it ended.
bool mpRunOut(ObjWork* e, int16_t margin) {
    if (mpFrozen()) return false;
    anim_step(e);
    obj_move_x(e);
    if (!mpOutOfView(e, margin)) return false;
    mpEnd(e);
    return true;
}

// ---- The prop routines -------------------------------------------------------------------------

void mpOnce(ObjWork* e) {  // 0
    if (e->R_No[1] == 0) return mpStart(e);
    mpAnimate(e);
    if (mpCode(e) != 0) return mpEnd(e);
    mpDrawLayerInView(e);
}

void mpFloorPiece(ObjWork* e) {  // 1
    if (e->R_No[1] == 0) {
        e->x = mpFixed(e->work[kMpAux]);
        e->y = mpFixed(4);
        e->prio = 67;
        const bool picks25 = gs().scenery_hold || (random_64() & 1);
        e->act_col = picks25 ? 25 : 65;
        e->sub_kind = mpSide(e) ? 10 : 9;
        return mpStart(e);
    }
    if (!mpFrozen()) {
        if (e->R_No[1] == 2) {
            if (e->act_col == 25 && !gs().scenery_hold && effect_hit_by_players(e, 0)) {
                e->act_col = 65;
                anim_set(e, 0, 65);
                e->R_No[1] = 3;
            }
        } else {
            anim_step(e);
            if (mpCode(e) != 0) {
                if (e->R_No[1] == 3) return mpEnd(e);
                e->R_No[1] = 2;
            }
        }
    }
    mpDraw(e);
}

constexpr int32_t kMpBallStart[2][4] = {{-65536, 327680, -4096, -24576},
                                        {-327680, 393216, -3072, -24576}};

constexpr int16_t kMpBallBox[4] = {-16, 32, -11, 22};  // x offset, width, y offset, height

// The ball's box against any of the player's current hurt boxes.
bool mpBallTouches(const ObjWork* e, uint32_t player) {
    for (const int16_t* box : gs().player_contact[player & 1].hurt_box)
        if (effect_box_contact(kMpBallBox, e, player, box)) return true;
    return false;
}

void mpBallBounce(ObjWork* e, int32_t away) {
    e->vx = away * 0x40000;
    e->vy = 0x60000;
    e->ax = away * 0x1000;
    e->ay = -0x8000;
    e->work[kMpCount] = 12;
    e->R_No[1] = 2;
}

void mpBall(ObjWork* e) {  // 2
    const int16_t side = mpSide(e);
    if (e->R_No[1] == 0) {
        gs().prop_ball_result[side] = 0;
        const uint32_t path = (gs().player_input_word[side] & 0x4000) ? 0 : (random_64() & 1);
        const int32_t m = e->facing ? -1 : 1;
        e->vx = kMpBallStart[path][0] * m;
        e->vy = kMpBallStart[path][1];
        e->ax = kMpBallStart[path][2] * m;
        e->ay = kMpBallStart[path][3];
        e->work[kMpPath] = int16_t(path);
        for (int i = 0; i < 4; ++i) e->work2[i] = 0;
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        obj_move_x(e);
        obj_move_y(e);
        const int16_t x = mpPixel(e->x);
        if (e->R_No[1] == 2) {
            if (x < 240 || x > 784 || mpPixel(e->y) < -56) return mpEnd(e);
        } else {
            if (x < 240 || x > 784) {
                gs().prop_ball_result[side] = 1;
                return mpEnd(e);
            }
            const PlayerWork& me = gs().player_work[side];
            const uint32_t path = uint32_t(e->work[kMpPath]) & 1;
            if (me.human) {
                const uint16_t w = gs().player_input_word[side];
                const bool set = e->facing != 0;
                static const int32_t kUp[2] = {2048, 2048}, kDown[2] = {-2048, -4096};
                static const int32_t kLeftSet[2] = {-2048, -4608}, kRightSet[2] = {2048, 4096};
                static const int32_t kLeft[2] = {-2048, -4096}, kRight[2] = {2048, 4608};
                if ((w & 1) && e->work2[0] < 7) ++e->work2[0], e->ay += kUp[path];
                if ((w & 2) && e->work2[1] < 7) ++e->work2[1], e->ay += kDown[path];
                if ((w & 4) && e->work2[2] < (set ? 3 : 7))
                    ++e->work2[2], e->ax += set ? kLeftSet[path] : kLeft[path];
                if ((w & 8) && e->work2[3] < (set ? 7 : 3))
                    ++e->work2[3], e->ax += set ? kRightSet[path] : kRight[path];
            }
            PlayerWork& opp = gs().player_work[side ^ 1];
            if (mpBallTouches(e, uint32_t(side ^ 1))) {
                mpBallBounce(e, e->x < opp.x ? -1 : 1);
                anim_set_frame(&opp, 9, 63, 1, 0);
                gs().prop_ball_result[side] = 2;
                sa_gauge_add(&gs().sa_gauge_work[side], side, 8, 0);
            } else if (e->y < 0) {
                sound_play(uint16_t(343 + 768 * side));
                mpBallBounce(e, e->vx < 0 ? -1 : 1);
                e->y = 0;
                gs().prop_ball_result[side] = 1;
            }
        }
    }
    mpDraw(e);
}

void mpRise(ObjWork* e) {  // 3
    const int32_t winner = gs().round_winner & 1;
    switch (e->R_No[1]) {
        case 0:
            if (gs().wipe_active) return mpEnd(e);
            sound_play(uint16_t(310 + 768 * winner));
            mpAim(e, 96, mpPixel(e->x), 40, 1, 2);
            e->disp_mode = 1;
            anim_set(e, 0, e->act_col);
            e->R_No[1] = 1;
            return;
        case 1:
            if (!mpFrozen() && mpMove(e)) e->R_No[1] = 2;
            break;
        default:
            mpAnimate(e);
            if (gs().wipe_active) sound_request(uint16_t(304 + 768 * winner));
            break;
    }
    mpDraw(e);
}

void mpWalkIn(ObjWork* e, bool past) {  // 4 and 11
    const ObjWork* o = e->owner;
    const bool set = o->facing != 0;
    switch (e->R_No[1]) {
        case 0:
            mpShadow(e, 2, int16_t(past ? -10 : -3), 0);
            e->base_attr = 0x2000;
            e->prio = 20;
            e->facing = past ? uint8_t(!set) : o->facing;
            e->x = mpFixed(mpBg1BaseX() + ((set != past) ? -272 : 272));
            mpAim(e, past ? 220 : 202,
                  int16_t(mpPixel(o->x) + (past ? (set ? 56 : -56) : (set ? -88 : 88))), 0, 0, 2);
            mpStart(e);
            break;
        case 1:
            if (!mpFrozen()) {
                anim_step(e);
                if (mpMove(e)) {
                    if (past) {
                        e->owner->anim_book.anim_var[0] = 9;
                        e->R_No[1] = 2;
                    } else {
                        anim_set(e, 0, 29);
                        e->vx = e->vy = e->ax = e->ay = 0;
                        e->R_No[1] = 3;
                    }
                }
            }
            break;
        case 2:
            if (!mpFrozen()) {
                anim_step(e);
                obj_move_x(e);
                if ((e->vx > 0 && e->x > o->x) || (e->vx < 0 && e->x < o->x) || e->vx == 0) {
                    e->vx = e->ax = 0;
                    e->R_No[1] = 3;
                }
            }
            break;
        default:
            mpAnimate(e);
            break;
    }
    mpDraw(e);
}

void mpLoop(ObjWork* e) {  // 5
    if (e->R_No[1] == 0) return mpStart(e);
    mpAnimate(e);
    mpDraw(e);
}

void mpBlinkEnd(ObjWork* e) {  // 6
    if (e->R_No[1] == 0) return mpStart(e);
    mpAnimate(e);
    if (mpCode(e) == 9) {
        e->disp_mode = 2;
        e->blink_phase = 1;
    }
    if (mpCode(e) == 255) return mpEnd(e);
    mpDraw(e);
}

void mpFallAway(ObjWork* e) {  // 7
    if (e->R_No[1] == 0) {
        const int32_t away = mpSide(e) ? 1 : -1;
        e->work[kMpCount] = 32;
        e->vx = away * 0x30000;
        e->ax = away * 0x1000;
        e->vy = 0x90000;
        e->ay = -0x6000;
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        if (mpMove(e)) return mpEnd(e);
    }
    mpDraw(e);
}

void mpOnceLayer(ObjWork* e) {  // 8
    if (e->R_No[1] == 0) return mpStart(e);
    if (e->work[kMpAnimate]) anim_step(e);
    if (mpCode(e) == 255) return mpEnd(e);
    obj_disp_layer(e);
}

void mpStill(ObjWork* e, bool ends) {  // 9 and 10
    if (e->R_No[1] == 0) {
        e->x -= mpFixed(e->facing ? 6 : 2);
        e->facing = 0;
        e->y += mpFixed(mpStageYOffset());
        return mpStart(e);
    }
    mpAnimate(e);
    if (ends && mpCode(e) != 0) return mpEnd(e);
    mpDrawLayerInView(e);
}

void mpDrift(ObjWork* e) {  // 12
    if (e->R_No[1] == 0) {
        e->vy = -0x10000;
        e->vx = e->facing ? -0x20000 : 0x20000;
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        obj_move_x(e);
        obj_move_y(e);
        if (e->R_No[1] == 1 && e->y < mpFixed(56)) {
            e->disp_mode = 2;
            e->work[kMpCount] = 20;
            e->R_No[1] = 2;
        } else if (e->R_No[1] == 2 && --e->work[kMpCount] <= 0) {
            return mpEnd(e);
        }
    }
    mpDraw(e);
}

void mpFlyOnCue(ObjWork* e) {  // 13
    if (e->R_No[1] == 0) return mpStart(e);
    if (!mpFrozen()) {
        if (e->R_No[1] == 1) {
            anim_step(e);
            if (mpOwnerCode(e) == 99) {
                anim_set(e, 0, 83);
                e->vx = e->vy = e->ax = e->ay = 0;
                if (e->sub_kind == 15) e->vy = 0x30000, e->ax = 0x1000;
                if (e->sub_kind == 16) e->vx = 0x48000, e->vy = 0x28000, e->ax = 0x1000;
                if (e->sub_kind == 17) e->vx = -0x48000, e->vy = 0x28000, e->ax = -0x1000;
                e->R_No[1] = 2;
            }
        } else {
            anim_step(e);
            obj_move_x(e);
            obj_move_y(e);
            if (std::abs(mpPixel(e->x) - gs().intro_centre_x) > 240 || mpPixel(e->y) > 512)
                return mpEnd(e);
        }
    }
    mpDraw(e);
}

void mpStick(ObjWork* e) {  // 14
    const ObjWork* o = e->owner;
    const PropRow& row = prop_row[e->sub_kind < kPropRows ? e->sub_kind : 0];
    e->x = o->x + mpFixed(o->facing ? -row.dx : row.dx);
    e->y = o->y + mpFixed(row.dy + mpStageYOffset());
    mpOnce(e);
}

void mpUntilOwnerCue(ObjWork* e) {  // 15
    if (e->R_No[1] == 0) {
        e->facing = 0;
        e->y += mpFixed(mpStageYOffset());
        return mpStart(e);
    }
    mpAnimate(e);
    if (mpOwnerCode(e) == 9) return mpEnd(e);
    obj_disp_stage(e);
}

void mpScreenOnce(ObjWork* e) {  // 16
    if (e->R_No[1] == 0) {
        e->x += mpFixed(2);
        e->y += mpFixed(mpStageYOffset());
        e->facing = 0;
        return mpStart(e);
    }
    mpAnimate(e);
    if (mpCode(e) != 0) return mpEnd(e);
    obj_disp_screen(e);
}

void mpHeldPiece(ObjWork* e) {  // 17
    const ObjWork* o = e->owner;
    if (e->R_No[1] == 0) {
        e->facing = 0;
        e->y += mpFixed(mpStageYOffset());
        return mpStart(e);
    }
    if (mpOwnerCode(e) == 9 || o->R_No[1] != 4 || o->R_No[2] != 30) return mpEnd(e);
    e->x = o->x + mpFixed(o->facing ? 32 : -32);
    mpAnimate(e);
    obj_disp_stage(e);
}

void mpComeIn(ObjWork* e) {  // 18
    const ObjWork* o = e->owner;
    if (e->R_No[1] == 0) {
        const int16_t ox = mpPixel(o->x);
        const bool right = !o->facing;  // the far side is behind the owner
        const int16_t edge =
            int16_t(bg_scroll_x() + (right ? gs().bg_half_width + 32 : -gs().bg_half_width - 32));
        const int16_t far = int16_t(ox + (right ? 256 : -256));
        e->x = mpFixed(right ? std::min(far, edge) : std::max(far, edge));
        e->y = mpFixed(mpStageYOffset() + 160);
        mpAim(e, 35, ox, int16_t(mpPixel(o->y) + mpStageYOffset() + 106), 0, 0);
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        if (e->R_No[1] == 1 && mpMove(e)) {
            e->vx = e->vy = e->ax = e->ay = 0;
            e->R_No[1] = 2;
        }
    }
    obj_disp_stage(e);
}

void mpBounceRows(ObjWork* e) {  // 19
    static const int32_t kRows[3][2] = {{0x30000, 0x10000}, {0x20000, 0x48000}, {0x18000, 0x30000}};
    auto load = [e](int16_t n) {
        e->vx = kRows[n][0];
        e->vy = kRows[n][1];
        e->ay = -0x6000;
        e->work[kMpAux] = n;
    };
    if (e->R_No[1] == 0) {
        load(0);
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        obj_move_x(e);
        obj_move_y(e);
        if (e->vy < 0 && e->y <= mpFixed(63)) {
            e->y = mpFixed(63);
            if (e->work[kMpAux] >= 2) return mpEnd(e);
            load(int16_t(e->work[kMpAux] + 1));
        }
    }
    obj_disp_screen(e);
}

void mpRunOff(ObjWork* e) {  // 20
    const int16_t side = mpSide(e);
    if (e->R_No[1] == 0) {
        mpShadow(e, 5, int16_t(mpStageYOffset() + 2), 11);
        e->vx = side ? 0x30000 : -0x30000;
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        obj_move_x(e);
        const int16_t x = mpPixel(e->x);
        const bool gone = side ? x > bg_scroll_x() + gs().bg_half_width + 64
                               : x < bg_scroll_x() - gs().bg_half_width - 64;
        if (gone) {
            gs().prop_run_off[side] = 1;
            return mpEnd(e);
        }
    }
    mpDraw(e);
}

void mpToWinner(ObjWork* e) {  // 21
    if (gs().round_fx_end) return mpEnd(e);
    const PlayerWork& w = gs().player_work[gs().round_winner & 1];
    switch (e->R_No[1]) {
        case 0:
            e->ay = -0x8000;
            if (e->sub_kind == 29) {
                const int16_t ahead = int16_t(mpPixel(e->x) + (e->facing ? 42 : -42));
                obj_aim_to(e, 70, ahead, int16_t(mpPixel(e->y) - 6));
                e->work[kMpCount] = 70;
            } else {
                obj_aim_to(e, 64, int16_t(mpPixel(w.x) + (w.facing ? 28 : -28)),
                           int16_t(mpPixel(w.y) + 162));
                e->work[kMpCount] = 64;
            }
            return mpStart(e);
        case 1:
            if (!mpFrozen()) {
                anim_step(e);
                if (mpMove(e)) {
                    e->vx = e->vy = e->ax = e->ay = 0;
                    anim_set(e, 0, 58);
                    e->R_No[1] = 2;
                }
            }
            break;
        default:
            if (!mpFrozen()) {
                anim_step(e);
                if (mpCode(e) != 0) {
                    gs().prop_catch[gs().round_winner & 1] = 1;
                    return mpEnd(e);
                }
            }
            break;
    }
    mpDraw(e);
}

void mpMirrorOwner(ObjWork* e) {  // 22
    const ObjWork* o = e->owner;
    if (e->R_No[1] == 0) {
        e->work[kMpAux] = -1;
        return mpStart(e);
    }
    if (e->R_No[1] == 1) {
        if (mpOwnerCode(e) == 99) {
            anim_set(e, 0, 62);
            e->R_No[1] = 2;
        } else if (o->anim_pos != e->work[kMpAux] && o->anim_entry > 0) {
            anim_set_frame(e, 0, 61, int16_t(o->anim_pos / o->anim_entry + 1), 0);
            e->work[kMpAux] = o->anim_pos;
        }
    } else {
        mpAnimate(e);
        if (mpCode(e) == 255) return mpEnd(e);
    }
    mpDraw(e);
}

void mpAfterCue(ObjWork* e) {  // 23
    switch (e->R_No[1]) {
        case 0:
            return mpStart(e);
        case 1:
            if (mpOwnerCode(e) == 1) e->R_No[1] = 2;
            break;
        case 2:
            mpAnimate(e);
            if (mpCode(e) == 255) {
                anim_set(e, 0, 64);
                e->vx = e->facing ? -0x20000 : 0x20000;
                e->R_No[1] = 3;
            }
            break;
        default:
            if (mpRunOut(e, 64)) return;
            break;
    }
    mpDraw(e);
}

void mpWalkAway(ObjWork* e) {  // 24
    switch (e->R_No[1]) {
        case 0:
            return mpStart(e);
        case 1:
            if (mpOwnerCode(e) != 1) break;
            if (e->sub_kind == 38) {
                e->facing ^= 1;
                return mpEnd(e);
            }
            e->R_No[1] = 2;
            break;
        case 2:
            mpAnimate(e);
            if (mpCode(e) == 9) {
                anim_next(e);
                const int32_t forward = e->sub_kind == 35 ? 1 : -1;
                e->vx = forward * mpDir(e) * 0x18000;
                e->R_No[1] = 3;
            }
            break;
        default:
            if (mpRunOut(e, e->sub_kind == 34 ? 176 : 88)) return;
            break;
    }
    mpDraw(e);
}

void mpThrown(ObjWork* e) {  // 25
    if (e->R_No[1] == 0) {
        const bool far = e->sub_kind == 36;
        e->vx = mpDir(e) * (far ? 0x48000 : 0x28000);
        e->vy = far ? 0x10000 : 0x30000;
        e->ay = -0x6000;
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        obj_move_x(e);
        obj_move_y(e);
        if (e->y < 0) {
            e->y = 0;
            e->vy = 0x40000;
            sound_play(uint16_t(343 + 768 * mpSide(e)));
        }
        if (mpOutOfView(e, 16)) return mpEnd(e);
    }
    mpDraw(e);
}

void mpRider(ObjWork* e) {  // 26
    ObjWork* o = e->owner;
    int16_t& cue = o->anim_book.anim_var[0];
    switch (e->R_No[1]) {
        case 0:
            return mpStart(e);
        case 1:
            mpAnimate(e);
            if (mpCode(e) == 9) {
                cue = 1;
                anim_set(e, 0, 102);
                e->R_No[1] = 2;
            }
            break;
        case 2:
            mpAnimate(e);
            if (cue == 2) e->R_No[1] = 3;
            break;
        default:
            mpAnimate(e);
            e->y = mpFixed(o->disp_y + mpStageYOffset() - 42);
            e->x = o->x;
            e->prio = int16_t(o->prio + ((e->work[kMpCount2] ^= 1) ? 2 : -2));
            break;
    }
    obj_disp_screen(e);
}

void mpHop(ObjWork* e) {  // 27
    if (e->R_No[1] == 0) {
        mpShadow(e, -8, -11, 8);
        e->vx = -mpDir(e) * 0x80000;
        e->ay = -0x6000;
        return mpStart(e);
    }
    if (!mpFrozen()) {
        anim_step(e);
        obj_move_x(e);
        obj_move_y(e);
        if (e->y < mpFixed(-8)) {
            e->y = mpFixed(-8);
            e->vy = e->ay = 0;
            e->vx = -mpDir(e) * 0x38000;
            anim_set_frame(e, 0, 107, 2, 0);
        }
        if (mpOutOfView(e, 36)) return mpEnd(e);
    }
    mpDraw(e);
}

void mpWalkInNear(ObjWork* e) {
    mpWalkIn(e, false);
}
void mpWalkPast(ObjWork* e) {
    mpWalkIn(e, true);
}
void mpStillLoop(ObjWork* e) {
    mpStill(e, false);
}
void mpStillOnce(ObjWork* e) {
    mpStill(e, true);
}

// Runs routine `r` (0-27) of the prop.
static_assert(kPropRoutines == 28, "one case a routine");
void mpRun(int16_t r, ObjWork* e) {
    switch (r) {
        case 0:
            return mpOnce(e);
        case 1:
            return mpFloorPiece(e);
        case 2:
            return mpBall(e);
        case 3:
            return mpRise(e);
        case 4:
            return mpWalkInNear(e);
        case 5:
            return mpLoop(e);
        case 6:
            return mpBlinkEnd(e);
        case 7:
            return mpFallAway(e);
        case 8:
            return mpOnceLayer(e);
        case 9:
            return mpStillLoop(e);
        case 10:
            return mpStillOnce(e);
        case 11:
            return mpWalkPast(e);
        case 12:
            return mpDrift(e);
        case 13:
            return mpFlyOnCue(e);
        case 14:
            return mpStick(e);
        case 15:
            return mpUntilOwnerCue(e);
        case 16:
            return mpScreenOnce(e);
        case 17:
            return mpHeldPiece(e);
        case 18:
            return mpComeIn(e);
        case 19:
            return mpBounceRows(e);
        case 20:
            return mpRunOff(e);
        case 21:
            return mpToWinner(e);
        case 22:
            return mpMirrorOwner(e);
        case 23:
            return mpAfterCue(e);
        case 24:
            return mpWalkAway(e);
        case 25:
            return mpThrown(e);
        case 26:
            return mpRider(e);
        case 27:
            return mpHop(e);
        default:
            return;
    }
}

ObjWork* mpTake(ObjWork* owner, int16_t sub_kind) {
    ObjWork* e = scenery::take(4, 0x09, 14, intro_anim_table(1));
    if (!e) return nullptr;
    e->sub_kind = uint8_t(sub_kind);
    e->owner = owner;
    e->owner_kind = int16_t(owner->kind);
    e->target = owner->target;
    e->side = int16_t(owner->number & 1);
    e->owner_char = owner->char_id;
    return e;
}

int32_t mpSpawnEntry(ObjWork* obj, int16_t variant) {
    return obj ? effect_09_spawn(obj, variant) : -1;
}

}  // namespace

int32_t effect_09_spawn(ObjWork* owner, int16_t sub_kind) {
    if (!owner || sub_kind < 0 || sub_kind >= int16_t(kPropRows)) return -1;
    if (sub_kind == 31 && gs().stage_no == 10) return 0;
    if (sub_kind >= 32 && sub_kind <= 40 && gs().stop_frames_wait) return 0;
    ObjWork* e = mpTake(owner, sub_kind);
    if (!e) return -1;
    const PropRow& row = prop_row[sub_kind];
    e->attr_flags = owner->attr_flags;
    e->R_No[0] = row.routine;
    int16_t group = 14;
    uint16_t attr = uint16_t(owner->base_attr + row.attr);
    switch (sub_kind) {
        case 18:
        case 19:
        case 31:
            attr = 8224;
            break;
        case 24:
        case 25:
        case 26:
        case 27:
            attr = 62;
            break;
        case 32:
            attr = 79;
            break;
        case 33:
            attr = 80;
            group = 7;
            break;
        case 34:
            pal_copy_row(81, 10);
            attr = 10;
            group = 16;
            break;
        case 35:
        case 38:
        case 39:
        case 40:
            attr = 10;
            group = 16;
            break;
        case 41:
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 127;
            break;
        default:
            break;
    }
    e->base_attr = attr;
    e->gfx_group = group;
    e->render_kind = int16_t(gfx_group_kind(uint32_t(group)));
    e->bg_layer = owner->bg_layer ? owner->bg_layer : 2;
    e->facing = sub_kind == 4 ? 0 : owner->facing;
    e->x = owner->x + mpFixed(owner->facing ? -row.dx : row.dx);
    e->y = owner->y + mpFixed(row.dy);
    e->prio = e->def_prio = int16_t(owner->def_prio + row.prio);
    e->act_col = row.column;
    e->work[kMpAnimate] = row.animate;
    e->work[kMpLayerRel] = row.layer_rel;
    e->work[kMpAux] = mpPixel(e->x);
    return 0;
}

int32_t stage_prop_spawn(ObjWork* owner, int16_t sub_kind) {
    if (!owner || sub_kind < 0 || sub_kind >= int16_t(kStagePropRows)) return -1;
    ObjWork* e = mpTake(owner, sub_kind);
    if (!e) return -1;
    const StagePropRow& row = stage_prop_row[sub_kind];
    e->R_No[0] = row.routine;
    e->attr_flags = 0x4200;
    e->base_attr = uint16_t(row.attr);
    e->bg_layer = row.bg_layer;
    e->facing = 0;
    e->render_kind = int16_t(gfx_group_kind(14));
    e->x = mpFixed(row.x);
    e->y = mpFixed(row.y);
    e->prio = e->def_prio = row.prio;
    e->act_col = row.column;
    e->work[kMpAnimate] = row.animate;
    e->work[kMpLayerRel] = row.layer_rel;
    e->work[kMpAux] = row.x;
    return 0;
}

void effect_09_routine(ObjWork* e) {
    if (e->R_No[1] >= kMpClosing) {
        if (e->R_No[1] == kMpClosing)
            e->R_No[1] = kMpClosing + 1;
        else
            effect_free(e);
        return;
    }
    if (effect_end_requested(e)) {
        mpEnd(e);
        return;
    }
    // The routine number is the record's own word: one outside the table frees the prop.
    const int16_t r = e->R_No[0];
    if (r < 0 || r >= int16_t(kPropRoutines) || !e->owner) {
        effect_free(e);
        return;
    }
    mpRun(r, e);
}

namespace move_props {
void registerKinds() {
    effect_kind_register(0x09, effect_09_routine, mpSpawnEntry);
}
}  // namespace move_props
