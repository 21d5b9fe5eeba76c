/*
 * Runs eight numbered effects that hang on a fighter: each spawner fills a pool record, and the
 * registered routine then advances that record one step per call. R_No[0] is the step: 0 sets up
 * the picture on the first call, the middle values play, and the last ones hide the record before
 * it is freed, so an ending spreads over several calls. Values a spawner works out, such as goals
 * and columns, wait in work[] until step 0 reads them. Owners speak to their effects through
 * shared fields such as end_req, frame.anim_event and the round flags in the game state.
 */
#include "game/logic/effects/fighter_companions.h"

#include "game/logic/effects/companion_data.h"
#include "game/logic/effects/companion_fx.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/fighter_attached.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/intro_effects.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace cd = companion_data;

namespace {

// Offsets come from the row number by remainder: dx lies in -16..31, dy in 0..95. Row 12 gives 84
// % 48 - 16 = 20 and 156 % 96 = 60. The remainder is made signed before 16 is taken off, so small
// ones become negative. The column remainder keeps plain rows below the first gauge column.
constexpr PieceRow fcPlainRow(uint32_t n) {
    // Rows without a telling shape: small offsets around the owner, one plain column each.
    return {int16_t(int32_t(n * 7 % 48) - 16),
            int16_t(n * 13 % 96),
            -1,
            0,
            1,
            0,
            0,
            1,
            0,
            0,
            int16_t(cd::kFirstPieceOnlyColumn +
                    n % (cd::kGaugeColumnFirst - cd::kFirstPieceOnlyColumn))};
}

struct PieceTable {
    PieceRow rows[kPieceRows];
};
// Fills all rows with the plain pattern first and then overwrites the ones with their own shape,
// so the order matters: a special row set before the loop would be lost. The result is a
// compile-time constant.
constexpr PieceTable fcBuildPieceRows() {
    PieceTable t{};
    for (uint32_t n = 0; n < kPieceRows; ++n) t.rows[n] = fcPlainRow(n);
    t.rows[0] = {0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
    t.rows[1] = {13, 0, -2, 0, 0, 0, 0, 1, 0, 0, 1};
    constexpr int16_t kMirrored[4] = {14, 20, 26, 32};
    // Makes rows 2-9 as four mirrored pairs, even rows with the offset as listed and odd rows with
    // it negated: k = 1 gives row 4 with dx 20 and row 5 with dx -20. Both use absolute priority
    // 67 and differ otherwise only in their column.
    for (uint32_t k = 0; k < 4; ++k) {
        t.rows[2 + 2 * k] = {kMirrored[k], 0, 67, 1, 1, 32, 1, 1, 0, 0, 28};
        t.rows[3 + 2 * k] = {int16_t(-kMirrored[k]), 0, 67, 1, 1, 32, 1, 1, 0, 0, 29};
    }
    // Row 10 sets the follow flag, so its 2, 44 and -2 are added to the owner's place and priority
    // on each placed step instead of once at the start.
    t.rows[10] = {2, 44, -2, 0, 1, 32, 1, 1, 1, 0, 23};
    t.rows[146] = {31, 60, 24, 1, 1, 4, 0, 1, 0, 0, 171};
    return t;
}
constexpr PieceTable kFcPieces = fcBuildPieceRows();

struct GaugeTable {
    GaugePieceRow rows[kGaugePieceRows];
};
// Unlisted rows get dx in -40..39 and dy in 40..99, with kind 1 and position 1. Rows 0-8 then take
// listed offsets, and the later single rows also change column, kind and position. Kind picks what
// firing raises, and position 1 lets the animation's cues move the piece off its owner.
constexpr GaugeTable fcBuildGaugeRows() {
    GaugeTable t{};
    for (uint32_t n = 0; n < kGaugePieceRows; ++n)
        t.rows[n] = {int16_t(int32_t(n * 11 % 80) - 40), int16_t(40 + n * 7 % 60), 156, 1, 1};
    constexpr int16_t kFirst[9][2] = {{28, 70},  {-41, 37}, {12, 56},  {-14, 80}, {-14, 48},
                                      {-28, 56}, {-12, 56}, {-20, 84}, {-38, 44}};
    for (uint32_t n = 0; n < 9; ++n) t.rows[n] = {kFirst[n][0], kFirst[n][1], 156, 1, 1};
    t.rows[30] = {20, 130, 159, 2, 0};
    t.rows[33] = {-48, 144, 158, 2, 0};
    t.rows[37] = {-9, 100, 158, 2, 0};
    // Kind 0 makes this row purely visual: it neither raises a flash byte nor counts in the
    // statistic, and its start sets no gauge event.
    t.rows[38] = {-57, 48, 157, 0, 0};
    t.rows[51] = {-12, 104, 160, 2, 0};
    t.rows[52] = {14, 56, 158, 2, 0};
    t.rows[60] = {-4, 120, 158, 1, 0};
    t.rows[64] = {-5, 52, 158, 1, 0};
    t.rows[68] = {14, 56, 158, 1, 0};
    return t;
}
constexpr GaugeTable kFcGauge = fcBuildGaugeRows();

constexpr int16_t kFcGroup = 14;
constexpr int16_t kFcGaugeGroup = 15;
constexpr uint8_t kFcWideSubKind = 146;

// Gives the record back when its animation table is missing (a data file without it).
bool fcTable(ObjWork* e, const uint8_t* table) {
    e->tables[0] = e->tables[1] = table;
    if (table) return true;
    effect_free(e);
    return false;
}

// The closing steps of the pieces: 2 -> 3 -> free; true when the step was one of them.
bool fcClosing(ObjWork* e) {
    if (e->R_No[0] == 2) {
        e->R_No[0] = 3;
        return true;
    }
    // Steps below 2 are still playing and go on in the caller's routine; from 3 on the record is
    // freed. The caller must return at once on true, because the record may already be back in the
    // pool.
    if (e->R_No[0] < 3) return false;
    effect_free(e);
    return true;
}

void fcDraw(ObjWork* e) {
    obj_set_disp_pos(e);
    disp_obj(e);
}

// A companion of `player` in layer 4: its side, colours one row on, layer and facing.
ObjWork* fcCompanion(int16_t number, PlayerWork* p) {
    ObjWork* e = companion_fx::alloc(number, 4);
    if (!e) return nullptr;
    e->side = int16_t(p->number & 1);
    e->draw_flag = 1;
    e->attr_flags = p->attr_flags;
    e->base_attr = uint16_t(p->base_attr + 1);
    e->bg_layer = p->bg_layer;
    e->owner = p;
    e->owner_kind = int16_t(p->kind);
    e->owner_char = p->char_id;
    e->facing = p->facing;
    companion_fx::group(e, kFcGroup);
    // On a missing table the record has already been freed, so the callers get null and must not
    // touch it again.
    return fcTable(e, intro_anim_table(cd::kCompanionTable)) ? e : nullptr;
}

// ---- 0x03 attached piece ------------------------------------------------------------------------

const PieceRow& fcPieceRow(const ObjWork* e) {
    return piece_row(e->sub_kind);
}

// A following piece reads its owner's place anew each time, so it moves with it; the others stay
// at the fixed position worked out in fcPieceStart. A follow row without an owner falls back to
// the fixed position too.
void fcPiecePlace(ObjWork* e) {
    const PieceRow& row = fcPieceRow(e);
    if (row.follow && e->owner) {
        e->disp_x = int16_t(e->owner->disp_x + e->ofs_x);
        e->disp_y = int16_t(e->owner->disp_y + e->ofs_y);
        e->prio = int16_t(e->owner->prio + e->base_prio_e);
    } else {
        e->disp_x = companion_fx::pixel(e->x);
        e->disp_y = companion_fx::pixel(e->y);
        e->prio = e->base_prio;
    }
}

void fcPieceStart(ObjWork* e) {
    const PieceRow& row = fcPieceRow(e);
    e->R_No[0] = 1;
    e->disp_mode = row.visible;
    e->blink_phase = uint8_t(e->side);
    // Facing has to be settled before dx is worked out below, since the offset is mirrored by the
    // piece's own facing. With facing 1, row 2 lands 14 pixels to the right; with facing 0, 14 to
    // the left.
    if (row.own_facing) e->facing = e->facing_wanted;
    const int16_t dx = e->facing ? row.dx : int16_t(-row.dx);
    // A relative priority adds to the one the owner had at spawn: 40 with row value -1 gives 39,
    // while an absolute 67 stays 67. Following rows do not use this result, as their row value is
    // added to the owner's current priority.
    const int16_t prio = row.prio_abs ? row.prio : int16_t(e->base_prio + row.prio);
    // An absolute attribute replaces the owner's and gains bit 0x2000, so 32 becomes 0x2020; a
    // relative one is added, so 0x10 with 4 becomes 0x14.
    e->base_attr = row.attr_abs ? uint16_t(row.attr | 0x2000) : uint16_t(e->base_attr + row.attr);
    companion_fx::group(e, kFcGroup);
    anim_set(e, 0, row.column);
    if (row.follow) {
        e->ofs_x = dx;
        e->ofs_y = row.dy;
        e->base_prio_e = row.prio;
    } else {
        e->x += companion_fx::fixed(dx);
        e->y += companion_fx::fixed(row.dy);
        e->base_prio = prio;
    }
    if (e->sub_kind == kFcWideSubKind) {
        e->zoom_on = 1;
        e->zoom_x = 127;
        e->zoom_y = 63;
    }
    fcPiecePlace(e);
    disp_obj(e);
}

void routine03(ObjWork* e) {
    if (fcClosing(e)) return;
    if (e->R_No[0] == 0) {
        fcPieceStart(e);
        return;
    }
    // The end tests stand before the hold test, so a piece can be ended even while battle effects
    // are held.
    if (e->end_req == 1 || gs().round_fx_end) {
        e->disp_mode = 0;
        e->R_No[0] = 2;
        return;
    }
    if (gs().battle_fx_hold) return;
    if (!companion_fx::frozen()) {
        anim_step(e);
        if (e->frame.anim_event == 255) {
            e->disp_mode = 0;
            e->R_No[0] = 2;
            return;
        }
        // A cue other than the end code switches to display mode 2. Nothing here sets it back to
        // 1, so the piece stays in that mode until it is hidden.
        if (e->frame.anim_event) e->disp_mode = 2;
    }
    fcPiecePlace(e);
    disp_obj(e);
}

// ---- 0x1e, 0x1f, 0x20 win-pose companions -------------------------------------------------------

struct WalkerKind {
    int16_t number, frames, ground, pose, shadow_step;
};
constexpr WalkerKind kFcWalkers[3] = {
    {0x1e, 80, -10, cd::kPoseColumns[0], -4},
    {0x1f, 120, -10, cd::kPoseColumns[1], 4},
    {0x20, 120, -4, cd::kPoseColumns[2], -8},
};

const WalkerKind& fcWalker(const ObjWork* e) {
    return kFcWalkers[e->number == 0x1e ? 0 : e->number == 0x1f ? 1 : 2];
}

// Step 1 walks for a fixed number of frames, step 2 plays the arrival until its end code, and step
// 3 holds the pose. Step 3 has no way out of its own: outside code must set R_No[0] to 4 to send
// the companion off. Frozen frames skip movement and animation but still draw.
void routineWalker(ObjWork* e) {
    const WalkerKind& k = fcWalker(e);
    const bool frozen = companion_fx::frozen();
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            companion_fx::start(e, k.ground, cd::kWalkColumn);
            e->work[4] = k.frames;
            // The goal height equals the current height, so the walk is purely horizontal. The
            // frame count given here must match the countdown in work[4], or the companion would
            // stop short of or beyond its goal.
            obj_aim_to(e, k.frames, e->work[5], companion_fx::pixel(e->y));
            break;
        case 1:
            if (frozen) break;
            anim_step(e);
            obj_move_x(e);
            obj_move_y(e);
            if (--e->work[4] <= 0) {
                e->R_No[0] = 2;
                e->vx = e->vy = e->ax = e->ay = 0;
                anim_set(e, 0, cd::kArriveColumn);
            }
            break;
        case 2:
            if (frozen) break;
            anim_step(e);
            if (e->frame.anim_event == 255) {
                e->R_No[0] = 3;
                anim_set(e, 0, k.pose);
            }
            break;
        case 3:
            if (frozen) break;
            anim_step(e);
            if (e->frame.anim_event == 10) {
                // The step is added to the present offset, so the cue is cleared right after; a
                // cue shown for several ticks would otherwise shift the shadow on each of them.
                e->shadow_dx = int16_t(e->shadow_dx + k.shadow_step);
                e->frame.anim_event = 0;
            }
            break;
        case 4:
            e->R_No[0] = 5;
            e->disp_mode = 0;
            e->shadow_on = 0;
            break;
        case 5:
            e->R_No[0] = 6;
            break;
        default:
            effect_free(e);
            return;
    }
    fcDraw(e);
}

int32_t fcWalkerSpawn(int16_t number, ObjWork* obj) {
    PlayerWork* p = player_of(obj);
    if (!p) return -1;
    ObjWork* e = fcCompanion(number, p);
    if (!e) return -1;
    const int16_t px = companion_fx::pixel(p->x), start = companion_start_x(p);
    // Takes the player's target as the opponent if that is one of the players, and otherwise the
    // other side's player, so there is always a position to aim at.
    const PlayerWork* o =
        player_of(p->target) ? player_of(p->target) : &gs().player_work[(p->number & 1) ^ 1];
    // Goals lie relative to the way the player faces, with facing set meaning +x: 0x1e stops 32
    // pixels behind the player, 0x1f 80 pixels in front, and 0x20 144 pixels short of the
    // opponent. A player at 432 facing an opponent at 592 gives 400, 512 and 448.
    int16_t goal;
    if (number == 0x1e)
        goal = int16_t(p->facing ? px - 32 : px + 32);
    else if (number == 0x1f)
        goal = int16_t(p->facing ? px + 80 : px - 80);
    else
        goal =
            int16_t(p->facing ? companion_fx::pixel(o->x) - 144 : companion_fx::pixel(o->x) + 144);
    if (number != 0x1e) e->target = p->target;
    e->x = companion_fx::fixed(start);
    e->work[5] = goal;
    const bool far = number == 0x20;
    e->y = companion_fx::fixed(companion_fx::pixel(p->y) - (far ? 4 : 12));
    e->prio = far ? 36 : 28;
    e->def_prio = 36;
    return 0;
}

// ---- 0x21 standing companion and 0x22 its run-out -----------------------------------------------

void routine21(ObjWork* e) {
    const bool frozen = companion_fx::frozen();
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            companion_fx::start(e, -10, e->work[6]);
            break;
        case 1:
            // All three round conditions must hold on the same unfrozen frame before the pose is
            // chosen. The standing picture is not animated while it waits, and an end request is
            // looked at only in step 3.
            if (!frozen && gs().pl_step == 1 && gs().round_flow_state == -1 &&
                gs().round_end_reached)
                e->R_No[0] = 2;
            break;
        case 2: {
            if (frozen) break;
            // Two bits form the index, side above winner: side 1 with winner 0 gives 2, whose
            // table value is 0. The table holds 1 where side and winner agree.
            const uint32_t k = 2 * (uint32_t(e->side) & 1) + (uint32_t(gs().round_winner) & 1);
            e->work[6] = int16_t(cd::kRoundEndColumn + companion_pose_table[k]);
            anim_set(e, 0, e->work[6]);
            e->R_No[0] = 3;
            break;
        }
        case 3:
            if (frozen) break;
            if (e->end_req == 1 || gs().round_fx_end) {
                e->disp_mode = 0;
                e->R_No[0] = 4;
                break;
            }
            anim_step(e);
            break;
        default:
            effect_free(e);
            return;
    }
    fcDraw(e);
}

void routine22(ObjWork* e) {
    const bool frozen = companion_fx::frozen();
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            companion_fx::start(e, -10, e->work[6]);
            e->work[4] = 60;
            // The speed is worked out here but used only in step 3, after the cue and the turn.
            // The position does not change in between, so the aim still holds when the run begins.
            obj_aim_to(e, 60, e->work[5], companion_fx::pixel(e->y));
            break;
        case 1:
            if (bg_scroll_y() > 103) return;  // the camera is up: it waits out of sight
            if (frozen) break;
            anim_step(e);
            if (e->frame.anim_event == 1) {
                e->frame.anim_event = 0;
                // Signals the owner through its animation variable once the cue comes; the
                // companion goes on by itself afterwards and waits for no answer.
                if (e->owner) e->owner->anim_book.anim_var[0] = 9;
                e->R_No[0] = 2;
            }
            break;
        case 2:
            if (frozen) break;
            anim_step(e);
            if (e->frame.anim_event == 255) {
                e->R_No[0] = 3;
                e->facing ^= 1;
                anim_set(e, 0, cd::kWalkColumn);
            }
            break;
        case 3:
            if (frozen) break;
            // The countdown comes before the move, so the frame that reaches zero hides the
            // companion without moving it: 60 frames bring 59 moves.
            if (--e->work[4] <= 0) {
                e->disp_mode = 0;
                e->R_No[0] = 4;
                break;
            }
            anim_step(e);
            obj_move_x(e);
            break;
        case 4:
            e->R_No[0] = 5;
            break;
        default:
            effect_free(e);
            return;
    }
    fcDraw(e);
}

// The standing companion of `p` (0x21, or with `run` its run-out 0x22).
ObjWork* fcStander(int16_t number, PlayerWork* p) {
    ObjWork* e = fcCompanion(number, p);
    if (!e) return nullptr;
    const int16_t px = companion_fx::pixel(p->x);
    e->x = companion_fx::fixed(p->facing ? px - 48 : px + 48);
    e->y = companion_fx::fixed(companion_fx::pixel(p->y) - 12);
    e->def_prio = int16_t(p->prio - 12);
    e->prio = int16_t(p->def_prio - 24);
    // This is the column step 0 shows for 0x21; the 0x22 spawner overwrites it before the routine
    // first runs.
    e->work[6] = cd::kStandColumn;
    return e;
}

// ---- 0x25 character picture ---------------------------------------------------------------------

void routine25(ObjWork* e) {
    // Step 0 does not return, so the picture is already placed by its owner's cue on its first
    // call. There is no frozen check here: the picture keeps following its owner's display
    // position on frozen frames.
    if (fcClosing(e)) return;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->attr_flags = 0x4200;
        e->disp_mode = 0;
        const uint32_t index = e->sub_kind & 1;
        e->base_attr = uint16_t(0x28 + index);
        const int16_t ch = gs().player_work[index].char_id;
        // Picture frames are numbered from 1, so character 2 shows frame 3. A character number
        // outside the pictures falls back to frame 1.
        const int16_t frame = ch >= 0 && ch < int16_t(cd::kPictureFrames) ? int16_t(ch + 1) : 1;
        anim_set_frame(e, 0, 0, frame, 0);
        // When both players have the same character, a marking effect is added with this picture
        // as owner. Its variant packs the data number in the low byte and the player index in the
        // high byte: data 3 for player 1 gives 0x0103.
        if (gs().player_work[0].char_id == gs().player_work[1].char_id)
            effect_spawn(0xac, e, int16_t(e->data_no | index << 8));
    }
    if (e->end_req == 1) {
        e->disp_mode = 0;
        e->R_No[0] = 2;
        return;
    }
    const ObjWork* o = e->owner;
    // A missing owner reads as code 0, which selects no pair; the owner is therefore dereferenced
    // below only when it exists.
    const uint8_t code = o ? o->frame.anim_event : 0;
    // Codes 1-4 pick their pair, the end code the fourth; any other code has no pair and hides it.
    const int32_t pair = code >= 1 && code <= 4 ? code - 1 : code == 255 ? 3 : -1;
    if (pair < 0) {
        e->disp_mode = 0;
    } else {
        const int16_t* d = picture_offsets[e->data_no % kPictureOffsetRows][pair];
        e->disp_mode = 1;
        // Mirroring uses the facing copied at spawn, so an owner that turns later does not flip
        // the picture to its other side, although its position is followed.
        e->disp_x = int16_t(e->facing_wanted ? o->disp_x - d[0] : o->disp_x + d[0]);
        e->disp_y = int16_t(o->disp_y + d[1]);
    }
    disp_obj(e);
}

// ---- 0x29 gauge piece ---------------------------------------------------------------------------

const GaugePieceRow& fcGaugeRow(const ObjWork* e) {
    return gauge_piece_row(e->sub_kind);
}

// The piece fires: the owner's art flash byte of its kind and the side's art statistic.
void fcGaugeFire(ObjWork* e) {
    const GaugePieceRow& row = fcGaugeRow(e);
    PlayerWork* p = player_of(e->owner);
    // An owner that is not a player, or a row of kind 0, fires nothing. A player without a gauge
    // record still gets the statistic, to which the kind is passed as the amount argument.
    if (!p || (row.kind != 1 && row.kind != 2)) return;
    if (p->sa_gauge) (row.kind == 1 ? p->sa_gauge->full_flag : p->sa_gauge->ready_flag) = 255;
    grade_add_2e(uint32_t(p->number & 1), row.kind);
}

void fcGaugePlace(ObjWork* e) {
    const GaugePieceRow& row = fcGaugeRow(e);
    const ObjWork* o = e->owner;
    // The cue is copied before it is cleared, because the position choice below still needs to see
    // code 1 after the firing has consumed it.
    const uint8_t code = e->frame.anim_event;
    if (code == 1) {
        fcGaugeFire(e);
        e->frame.anim_event = 0;  // a cue shown for several ticks fires once
    }
    if (row.position == 1) {
        if (code == 1) e->R_No[1] = 1;
        if (code == 2) e->R_No[1] = 2;
    }
    // R_No[1] remembers the last position cue, so the place holds between cues. Rows with position
    // 0 stay on their owner whatever cues come.
    const int16_t mode = row.position == 1 ? e->R_No[1] : 0;
    if (mode == 1) {
        e->disp_x = o ? o->disp_x : e->disp_x;
        e->disp_y = 0;
    } else if (mode == 2) {
        e->disp_x = int16_t(gs().bg_layer_set[1].disp_x +
                            gs().bg_half_width);  // the view's centre, shaking
    } else if (o) {
        // Here a set facing subtracts dx, the reverse of the attached piece's rule: row 0 on an
        // owner at 432 facing +x lands at 432 - 28 = 404.
        e->disp_x = int16_t(o->facing ? o->disp_x - row.dx : o->disp_x + row.dx);
        e->disp_y = int16_t(o->disp_y + row.dy);
    }
}

void fcGaugeDraw(ObjWork* e) {
    fcGaugePlace(e);
    // Zero means no override is pending. Only the low nine bits name the row, so 0x32c reads row
    // 300, and row 10 is the one the piece's own attribute uses. Clearing the word makes the copy
    // happen once.
    if (e->attr_over1) {
        pal_copy_row(e->attr_over1 & 0x1ffu, 10);  // the work copy's row into palette RAM row 10
        e->attr_over1 = 0;
    }
    disp_obj(e);
}

void routine29(ObjWork* e) {
    // Runs in step 2 alone, before fcClosing raises it to 3, so the owner's link is dropped
    // exactly once and before the record is freed and its number can be used again.
    if (e->R_No[0] == 2 && e->owner) effect_link_remove(e->owner, e->own_no);
    if (fcClosing(e)) return;
    if (e->R_No[0] == 0) {
        const GaugePieceRow& row = fcGaugeRow(e);
        e->R_No[1] = 0;
        e->R_No[0] = 1;
        e->disp_mode = 1;
        e->attr_flags = 0x4200;
        e->base_attr = 10;
        e->prio = 24;
        // An art's effect began: the gauge display's event bit.
        if (row.kind == 1 || row.kind == 2) gs().sa_event[e->side & 1] |= 0x04;
        anim_set(e, 0, row.column);
        fcGaugeDraw(e);
        return;
    }
    // The piece lives only while its owner's R_No[1] is 4. This test is skipped on the starting
    // call, so the owner has until the second call to reach that state.
    if (e->end_req == 1 || !e->owner || e->owner->R_No[1] != 4) {
        e->disp_mode = 0;
        e->R_No[0] = 2;
        return;
    }
    if (!companion_fx::frozen()) {
        // The piece's own hit stop holds its animation while it counts down; the piece is still
        // placed and drawn.
        if (e->hitstop > 0)
            --e->hitstop;
        else
            anim_step(e);
        if (e->frame.anim_event == 4) {
            e->frame.anim_event = 0;
            effect_8b_spawn(e->owner, 7);
        }
        if (e->frame.anim_event == 255) {
            e->disp_mode = 0;
            e->R_No[0] = 2;
            return;
        }
    }
    fcGaugeDraw(e);
}

}  // namespace

namespace companion_fx {

bool frozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

ObjWork* alloc(int16_t number, int16_t layer) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return nullptr;
    ObjWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->kind = kKindEffect;
    e->number = number;
    return e;
}

// Sets the render kind from the group in the same step, so the two cannot disagree; change the
// group through here rather than by writing the field.
void group(ObjWork* e, int16_t group) {
    e->gfx_group = group;
    e->render_kind = int16_t(gfx_group_kind(uint32_t(group)));
}

void shadow(ObjWork* e, int16_t dx, int16_t y, int16_t size) {
    e->shadow_on = 1;
    e->shadow_dx = dx;
    e->shadow_y = y;
    e->shadow_prio = 71;
    e->shadow_size = size;
}

void start(ObjWork* e, int16_t ground, int16_t column) {
    e->disp_mode = 1;
    shadow(e, 0, ground, 16);
    anim_set(e, 0, column);
}

}  // namespace companion_fx

const PieceRow& piece_row(uint32_t n) {
    return kFcPieces.rows[n < kPieceRows ? n : 0];
}

const GaugePieceRow& gauge_piece_row(uint32_t n) {
    return kFcGauge.rows[n < kGaugePieceRows ? n : 0];
}

// The third pair is zero in each row, which puts the picture right on its owner for code 3. The
// fourth repeats the second where that is filled in, and otherwise the first.
const int16_t picture_offsets[kPictureOffsetRows][4][2] = {
    {{25, 99}, {25, 100}, {0, 0}, {25, 100}}, {{43, 103}, {42, 106}, {0, 0}, {42, 106}},
    {{18, 115}, {0, 0}, {0, 0}, {18, 115}},   {{18, 115}, {0, 0}, {0, 0}, {18, 115}},
    {{18, 115}, {0, 0}, {0, 0}, {18, 115}},   {{30, 90}, {30, 89}, {0, 0}, {30, 89}},
    {{-23, 112}, {0, 0}, {0, 0}, {-23, 112}}, {{-86, 60}, {0, 0}, {0, 0}, {-86, 60}},
};
const uint8_t companion_pose_table[4] = {1, 0, 0, 1};

// With the view's centre at 512 and half width 192, an owner facing +x at 432 starts its companion
// at 176, one at 560 at 288. The comparisons are strict, so an owner exactly at the centre gets
// the edge start.
int16_t companion_start_x(const ObjWork* owner) {
    const int16_t px = companion_fx::pixel(owner->x), scroll = bg_scroll_x();
    if (owner->facing)
        return px < scroll ? int16_t(px - 256) : int16_t(scroll - gs().bg_half_width - 32);
    return px > scroll ? int16_t(px + 256) : int16_t(scroll + gs().bg_half_width + 32);
}

int32_t effect_03_spawn(ObjWork* owner, int16_t sub_kind) {
    // Arguments are checked before a record is taken, so a refused call leaves the pool untouched.
    if (!owner || sub_kind < 0 || sub_kind >= int16_t(kPieceRows)) return -1;
    ObjWork* e = companion_fx::alloc(0x03, 3);
    if (!e) return -1;
    e->sub_kind = uint8_t(sub_kind);
    e->facing_wanted = owner->facing;
    e->bg_layer = owner->bg_layer;
    e->draw_flag = owner->draw_flag;
    e->attr_flags = owner->attr_flags;
    e->base_attr = owner->base_attr;
    e->owner = owner;
    if (const PlayerWork* p = player_of(owner)) {
        e->owner_kind = kKindPlayer;
        e->side = int16_t(p->number & 1);
        e->owner_char = p->char_id;
    } else {
        // An owner that is itself an effect hands on the kind, side and character it carries, so a
        // chain of effects keeps them.
        e->owner_kind = owner->owner_kind;
        e->side = owner->side;
        e->owner_char = owner->owner_char;
    }
    // The start position is the owner's display position at this moment; step 0 adds the row's
    // offset to it.
    e->x = companion_fx::fixed(owner->disp_x);
    e->y = companion_fx::fixed(owner->disp_y);
    e->base_prio = owner->prio;
    return fcTable(e, fight_fx_anim_table(cd::kPieceTable)) ? 0 : -1;
}

int32_t effect_1e_spawn(ObjWork* player) {
    return fcWalkerSpawn(0x1e, player);
}

int32_t effect_1f_spawn(ObjWork* player) {
    return fcWalkerSpawn(0x1f, player);
}

int32_t effect_20_spawn(ObjWork* player) {
    return fcWalkerSpawn(0x20, player);
}

int32_t effect_21_spawn(ObjWork* player) {
    PlayerWork* p = player_of(player);
    return p && fcStander(0x21, p) ? 0 : -1;
}

int32_t effect_22_spawn(ObjWork* owner) {
    PlayerWork* p = player_of(owner);
    ObjWork* e = p ? fcStander(0x22, p) : nullptr;
    if (!e) return -1;
    e->work[6] = cd::kRunOutColumns[gs().stage_no == 6 ? 0 : 1];
    const int16_t reach = int16_t(gs().bg_half_width + 32);
    // The run ends 32 pixels beyond the view's edge behind the player: centre 512 and half width
    // 192 give 288 for a player facing +x.
    e->work[5] = int16_t(p->facing ? bg_scroll_x() - reach : bg_scroll_x() + reach);
    return 0;
}

int32_t effect_25_spawn(ObjWork* owner, int16_t data_no, int16_t player_index) {
    if (!owner || data_no < 0 || data_no >= int16_t(kPictureOffsetRows) || player_index < 0 ||
        player_index > 1)
        return -1;
    ObjWork* e = companion_fx::alloc(0x25, 4);
    if (!e) return -1;
    e->data_no = uint8_t(data_no);
    e->sub_kind = uint8_t(player_index);
    e->owner = owner;
    e->facing_wanted = owner->facing;
    e->bg_layer = 2;
    e->draw_flag = 1;
    companion_fx::group(e, kFcGroup);
    e->prio = int16_t(owner->prio - 1);
    return fcTable(e, fight_fx_anim_table(cd::kPictureTable)) ? 0 : -1;
}

int32_t effect_29_spawn(ObjWork* owner, int16_t sub_kind) {
    // This test precedes the argument checks, so while the wait is set even a null owner or a bad
    // row returns 0.
    if (gs().stop_frames_wait) return 0;
    if (!owner || sub_kind < 0 || sub_kind >= int16_t(kGaugePieceRows)) return -1;
    ObjWork* e = companion_fx::alloc(0x29, 3);
    if (!e) return -1;
    e->sub_kind = uint8_t(sub_kind);
    companion_fx::group(e, kFcGaugeGroup);
    e->owner = owner;
    e->bg_layer = owner->bg_layer;
    e->owner_kind = int16_t(owner->kind);
    // A player's side is its number; any other owner passes on its own side.
    const PlayerWork* p = player_of(owner);
    e->side = p ? int16_t(p->number & 1) : owner->side;
    if (!fcTable(e, fight_fx_anim_table(cd::kPieceTable))) return -1;
    // The link is pushed last, after the table check, so a record given back there never leaves
    // its number on the owner's list.
    effect_link_push(owner, e->own_no);
    return 0;
}

void fighter_companions_register() {
    effect_kind_register(0x03, routine03,
                         [](ObjWork* o, int16_t v) { return effect_03_spawn(o, v); });
    // The three walkers share one routine, which tells them apart by the record's number; their
    // variant argument is ignored.
    effect_kind_register(0x1e, routineWalker,
                         [](ObjWork* o, int16_t) { return effect_1e_spawn(o); });
    effect_kind_register(0x1f, routineWalker,
                         [](ObjWork* o, int16_t) { return effect_1f_spawn(o); });
    effect_kind_register(0x20, routineWalker,
                         [](ObjWork* o, int16_t) { return effect_20_spawn(o); });
    effect_kind_register(0x21, routine21, [](ObjWork* o, int16_t) { return effect_21_spawn(o); });
    effect_kind_register(0x22, routine22, [](ObjWork* o, int16_t) { return effect_22_spawn(o); });
    // By number the variant carries the data number (low byte) and the player index (high byte).
    effect_kind_register(0x25, routine25, [](ObjWork* o, int16_t v) {
        // Shifting the unsigned value keeps the high byte in 0-255: variant 0x0103 gives data
        // number 3 and player 1.
        return effect_25_spawn(o, int16_t(v & 0xff), int16_t(uint16_t(v) >> 8));
    });
    effect_kind_register(0x29, routine29,
                         [](ObjWork* o, int16_t v) { return effect_29_spawn(o, v); });
}
