/*
 * Runs four kinds of timed pictures as step-by-step state machines over pooled ObjWork records. A
 * spawner checks its arguments, takes a record and fills in position, script column and timers,
 * from a table row for overlays and opening pieces; the kind's registered routine then advances
 * the record on each call, with R_No as its state, and hands it to the display calls. The work
 * words are indexed by constants that each kind defines for itself, so one word means different
 * things in different kinds. Freezes, the sequence hold, bonus counts and scene numbers arrive
 * through gs(), and overlays answer through screen_flow_flags. registerKinds ties the kind numbers
 * to these routines.
 */
#include "game/logic/effects/sequence_effects.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Rows 2 and 3 are the sliding overlays, whose duration is overwritten by the pauses in kPauses.
// In rows with variant 5 or 6, x and y are offsets added to the scroll at each step. The code
// refers to several rows by number (2 in slide, 8 to 11 in the spawner), so their order must be
// kept.
const OverlayRow overlay_row[kOverlayRows] = {
    {608, 0, 28, 1, 1, 0, 60},  {432, 0, 28, 1, 2, 0, 60},  {848, 20, 81, 1, 3, 3, 60},
    {512, 8, 82, 1, 4, 3, 60},  {512, 0, 75, 7, 1, 4, 60},  {0, 118, 20, 12, 1, 5, 60},
    {0, 118, 20, 12, 2, 5, 60}, {0, 112, 20, 12, 3, 6, 60}, {0, 112, 20, 12, 4, 6, 60},
    {0, 118, 20, 12, 5, 5, 60}, {0, 118, 20, 12, 6, 6, 60}, {0, 118, 20, 12, 7, 6, 60},
};

// The scene range is half open: row 0 with 41 and 42 shows in scene 41 alone. openingFirst tests
// row numbers to decide which pieces copy palette rows, so inserting or moving a row changes those
// choices.
const OpeningRow opening_row[kOpeningRows] = {
    {0, 1, 512, 128, 73, 5, 1, 41, 42},   {0, 1, 512, 96, 73, 5, 2, 42, 44},
    {25, 0, 496, 192, 80, 3, 12, 42, 45}, {0, 2, 448, 112, 72, 4, 1, 44, 46},
    {0, 2, 576, 112, 72, 4, 2, 44, 46},   {3, 1, 512, 160, 71, 5, 3, 46, 48},
    {3, 1, 512, 64, 71, 5, 4, 46, 48},    {0, 2, 400, 128, 70, 3, 1, 48, 50},
    {0, 2, 624, 128, 70, 3, 2, 48, 50},   {6, 1, 512, 128, 69, 5, 5, 50, 51},
    {0, 5, 480, 96, 68, 6, 1, 50, 52},    {0, 5, 544, 96, 68, 7, 1, 50, 52},
    {9, 1, 512, 176, 67, 5, 6, 51, 53},   {0, 2, 512, 48, 67, 4, 3, 52, 53},
    {12, 1, 512, 128, 66, 5, 7, 52, 53},  {0, 2, 512, 16, 70, 4, 1, 53, 54},
    {0, 3, 600, 128, 65, 10, 1, 89, 91},  {0, 4, 512, 128, 65, 3, 22, 91, 92},
    {0, 2, 320, 96, 64, 8, 1, 25, 27},    {0, 2, 320, 160, 64, 9, 1, 25, 27},
    {0, 2, 320, 64, 63, 8, 2, 25, 27},    {0, 2, 320, 128, 63, 9, 2, 25, 27},
    {0, 5, 448, 120, 62, 6, 1, 8, 20},    {0, 5, 576, 120, 62, 7, 1, 8, 20},
    {0, 5, 448, 120, 62, 6, 2, 20, 40},   {0, 5, 576, 120, 62, 7, 2, 20, 40},
    {0, 5, 448, 120, 62, 6, 3, 60, 82},   {0, 5, 576, 120, 62, 7, 3, 60, 82},
    {0, 6, 488, 120, 66, 11, 1, 91, 92},
};

namespace {

// An R_No[1] value above the running states 0 to 3. effect_23_routine spends one step on 99 and
// frees the record on 100.
constexpr int16_t kEnded = 99;

// Holds back motion and script steps only where a routine asks. The overlays' delay and duration
// countdowns run on through a freeze, and the opening pieces do not ask at all.
bool frozen() {
    return gs().ko_slow_skip || gs().play_stop;
}

// Common start of the four spawners; null means that no record could be taken, which they report
// as -1.
ObjWork* take(int16_t layer, int16_t number, uint16_t kind, int16_t group) {
    ObjWork* e = menu_effect_take(layer, number, group);
    if (!e) return nullptr;
    e->kind = kind;
    e->draw_flag = 1;
    e->attr_flags = 0x4200;
    return e;
}

// Positions are 16.16 fixed point, so the fraction is cleared too: x 512 is stored as 0x2000000.
void setPixel(ObjWork* e, int32_t x, int32_t y) {
    e->x = x << 16;
    e->y = y << 16;
}

// ---- Intro pieces (0x0f) ------------------------------------------------------------------------

constexpr int16_t kFloor = 0;  // work word: the y below which the piece lands

// State 0 sets up, 1 falls, 2 plays the landing script until it raises an event, 3 waits one step
// and 4 frees. Sub-kind 0 leaves before touching anything, so its record stays idle and is not
// freed here.
void effect_0f_routine(ObjWork* e) {
    if (e->sub_kind == 0) return;
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            anim_set(e, 0, e->anim_col);
            if (e->sub_kind == 1) {
                e->x = 640 << 16;
                // Speeds are 16.16 per step: half a pixel sideways and 2.5 pixels down, since y
                // decreases toward the floor.
                e->vx = 0x8000;
                e->vy = -0x28000;
                e->ay = -0x6000;
                e->work[kFloor] = 64;
            } else {
                e->x = 576 << 16;
                e->vx = -0x8000;
                e->vy = 0;
                e->ay = -0x4000;
                e->work[kFloor] = 72;
            }
            e->R_No[0] = 1;
            break;
        case 1:
            if (!frozen()) {
                anim_step(e);
                obj_move_x(e);
                obj_move_y(e);
            }
            // Compares whole pixels, so a floor of 64 counts as passed once y reads 63 or less.
            if ((e->y >> 16) < e->work[kFloor]) {
                e->anim_col = 41;
                anim_set(e, 0, 41);
                e->R_No[0] = 2;
            }
            break;
        case 2:
            if (!frozen()) anim_step(e);
            // The piece is hidden from here on; state 3 passes on the next step and the record is
            // freed on the one after.
            if (e->frame.anim_event != 0) {
                e->disp_mode = 0;
                e->R_No[0] = 3;
            }
            break;
        case 3:
            e->R_No[0] = 4;
            break;
        default:
            // Returns without the display calls below, because the record no longer belongs to
            // this piece.
            effect_free(e);
            return;
    }
    obj_set_disp_pos(e);
    disp_obj(e);
}

// ---- Bonus count-up (0x10) ----------------------------------------------------------------------

constexpr uint16_t kDigitGlyph = 0x7eda;
// A value of 100000000 or more loses its upper digits.
constexpr uint32_t kDigits = 8;
constexpr int16_t kTarget = 0;  // work words: digits to show, digits shown, countdown
constexpr int16_t kShown = 1;
constexpr int16_t kCountdown = 2;

// The side's value as 8 digit parts, units first; returns the digits up to the highest nonzero.
int16_t countLayout(ObjWork* e) {
    const uint32_t side = e->sub_kind & 1;
    uint32_t value = gs().score_work[side][0] + gs().entry_count[side];
    int16_t used = 0;
    for (uint32_t k = 0; k < kDigits; ++k) {
        const uint32_t digit = value % 10;
        value /= 10;
        // Digits run leftward from the units, 16 pixels apart: side 0 has them at -64, -80, -96
        // and side 1 at 176, 160, 144.
        const int16_t x = int16_t((side == 0 ? -64 : 176) - 16 * int32_t(k));
        e->parts[k] = ObjPart{x, 164, 0, uint16_t(kDigitGlyph + digit)};
        // Zeros below a nonzero digit are counted: 1200 sets used at k = 2 and k = 3 and gives 4,
        // while 0 gives 0.
        if (digit) used = int16_t(k + 1);
    }
    return used;
}

// State 0 reveals the digits from the units up. State 1 holds the full number and lays it out
// again at each step, so a changed score shows. end_req is read in state 1 only, so a request made
// during the reveal takes effect after it.
void effect_10_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            if (e->R_No[1] == 0) {
                e->disp_mode = 1;
                e->anim_count = 0;
                e->work[kTarget] = countLayout(e);
                e->work[kShown] = 0;
                e->work[kCountdown] = 0;
                if (e->work2[0]) {
                    e->prio = 29;
                    e->alpha = 128;
                } else {
                    e->prio = 67;
                }
                e->R_No[1] = 1;
            }
            // The countdown starts at 0, so the first step already shows a digit and each further
            // one follows 3 steps later: four digits appear on steps 0, 3, 6 and 9. A target of 0
            // goes straight to state 1.
            if (e->work[kShown] >= e->work[kTarget]) {
                e->R_No[0] = 1;
            } else if (--e->work[kCountdown] <= 0) {
                e->work[kCountdown] = 3;
                ++e->work[kShown];
            }
            e->parts_count = e->work[kShown];
            break;
        case 1:
            if (e->end_req) {
                e->disp_mode = 0;
                e->sub_kind = 0;
                e->R_No[0] = 2;
                break;
            }
            e->parts_count = countLayout(e);
            break;
        case 2:
            e->R_No[0] = 3;
            break;
        default:
            effect_free(e);
            return;
    }
    // The offsets from countLayout are relative to layer 1's display position, which is read
    // afresh at each step.
    e->disp_x = gs().bg_layer_set[1].disp_x;
    e->disp_y = gs().bg_layer_set[1].disp_y;
    disp_obj_parts(e);
}

// ---- Overlays (0x23) ----------------------------------------------------------------------------

constexpr int16_t kDelay = 0;  // work words: the delay, the duration, the pass of a slide, scale
constexpr int16_t kDuration = 1;
constexpr int16_t kPass = 2;
constexpr int16_t kFrame = 0;  // work2 words: the frame, the row's x and y
constexpr int16_t kRowX = 1;
constexpr int16_t kRowY = 2;

// Steps a sliding overlay waits before each pass, in a cycle of four; the first row belongs to the
// leftward slide of sub-kind 2.
constexpr int16_t kPauses[2][4] = {{180, 120, 240, 60}, {190, 130, 220, 60}};

void showFrame(ObjWork* e) {
    e->disp_mode = 1;
    anim_set_frame(e, 0, e->anim_col, e->work2[kFrame], 0);
}

// Ends the overlay: hidden, done signalled by variants 1 and 6.
void finish(ObjWork* e) {
    e->disp_mode = 0;
    // R_No[0] holds the variant here, not a state as in the other kinds.
    if (e->R_No[0] == 1 || e->R_No[0] == 6) gs().screen_flow_flags = 1;
    e->R_No[1] = kEnded;
}

// True once the delay has run out (counted only while the sequence does not hold).
bool delayOver(ObjWork* e, bool always) {
    if (gs().flow_hold && !always) return false;
    // The decrement comes first, so delays 0 and 1 both end on the first step and a delay of 3
    // ends on the third.
    return --e->work[kDelay] <= 0;
}

// Waits, shows, crosses and hides, again and again until flow_hold makes overlayStep finish it.
// Leftward, x starts at 848, moves 7.5 a step and falls below 416 after 58 moves; rightward, it
// starts at 512, moves 5.75 and exceeds 768 after 45. The delay given at spawn plays no part.
void slide(ObjWork* e) {
    const bool left = e->sub_kind == 2;
    switch (e->R_No[1]) {
        case 0:
            e->work[kDuration] = kPauses[left ? 0 : 1][e->work[kPass] & 3];
            e->R_No[1] = 1;
            // The step that loads the pause also counts, so a pause of 180 shows the picture on
            // the 180th step.
            [[fallthrough]];
        case 1:
            if (--e->work[kDuration] > 0) return;
            showFrame(e);
            setPixel(e, left ? 848 : 512, left ? 20 : 8);
            e->vx = left ? -0x78000 : 0x5c000;
            e->R_No[1] = 2;
            return;
        default:
            if (!frozen()) e->x += e->vx;
            if ((left && (e->x >> 16) < 416) || (!left && (e->x >> 16) > 768)) {
                e->disp_mode = 0;
                ++e->work[kPass];
                e->R_No[1] = 0;
            }
            return;
    }
}

// R_No[0] is the variant and R_No[1] the progress: 0 waiting, 1 and 2 shown with changes still to
// come, 3 steady, 99 ended. Variants 0 and 4 neither end on flow_hold nor reach the duration
// countdown, so nothing here retires them.
void overlayStep(ObjWork* e) {
    const int16_t variant = e->R_No[0];
    if (e->R_No[1] >= kEnded) return;
    if (gs().flow_hold && variant != 0 && variant != 4) return finish(e);
    if (variant == 3) return slide(e);
    if (e->R_No[1] == 0) {
        if (!delayOver(e, variant == 0 || variant == 4)) return;
        // The step that shows the picture goes on into the second switch, so variant 1 is first
        // drawn with zoom_x at 127 - 12 = 115 and a duration already counts this step.
        showFrame(e);
        e->R_No[1] = 1;
        switch (variant) {
            case 1:
                e->zoom_on = 1;
                e->zoom_x = 127;
                e->zoom_y = 63;
                break;
            case 2:
                effect_3a_spawn_delayed_action(6, 4, 168);
                e->R_No[1] = 3;
                break;
            case 5:
            case 6:
                e->base_attr = 73;
                e->R_No[1] = 3;
                break;
            default:
                break;
        }
    }
    switch (variant) {
        case 1:
            // zoom_x shrinks to 0 on the 11th step and then grows back, clamped to 63 on the 6th.
            // The returns keep the duration from counting until the zoom is done.
            if (e->R_No[1] == 1) {
                e->zoom_x = int16_t(e->zoom_x - 12);
                if (e->zoom_x <= 0) e->zoom_x = 0, e->R_No[1] = 2;
                return;
            }
            if (e->R_No[1] == 2) {
                e->zoom_x = int16_t(e->zoom_x + 12);
                if (e->zoom_x >= 63) e->zoom_x = 63, e->R_No[1] = 3;
                return;
            }
            break;
        case 4:
            // Once either count reaches 10 in this phase, the script steps even through a freeze
            // until it raises event 9. It then changes to column 8, and R_No[1] at 2 keeps that
            // column from being restarted.
            if (gs().pl_phase == 2 && gs().pl_step >= 3 &&
                (gs().bonus_hit_count >= 10 || gs().bonus_stop_count >= 10)) {
                if (e->R_No[1] == 1) {
                    anim_step(e);
                    if (e->frame.anim_event == 9) {
                        e->anim_col = 8;
                        anim_set(e, 0, 8);
                        e->R_No[1] = 2;
                    }
                } else if (!frozen()) {
                    anim_step(e);
                }
            } else if (!frozen()) {
                anim_step(e);
            }
            return;
        case 5:
        case 6:
            // Recomputed at each step so the picture keeps its place in the view: row 7 with a
            // scroll of 512 and 8 stands at x 512, y 120.
            setPixel(e, e->work2[kRowX] + bg_scroll_x(), e->work2[kRowY] + bg_scroll_y());
            break;
        default:
            break;
    }
    if (variant == 0) return;
    // A duration of 60 that starts on step n ends on step n + 59, and the picture is already
    // hidden on that one.
    if (--e->work[kDuration] <= 0) finish(e);
}

// Ended records are dealt with before overlayStep, so one that the spawner creates already at
// kEnded is not displayed and still leaves through the same free.
void effect_23_routine(ObjWork* e) {
    if (e->R_No[1] == kEnded) {
        e->R_No[1] = kEnded + 1;
        return;
    }
    if (e->R_No[1] > kEnded) {
        effect_free(e);
        return;
    }
    overlayStep(e);
    obj_disp_screen_in_view(e);
}

// ---- Opening pieces (0x24) ----------------------------------------------------------------------

constexpr int16_t kFirstScene = 3;  // work words: scenes, the first-frame flag, the hold counter
constexpr int16_t kEndScene = 4;
constexpr int16_t kStarted = 5;
constexpr int16_t kHold = 6;

// The mask keeps the source row within 0 to 511; with base_attr 300, an add of 8 reads row 308.
void copyRow(ObjWork* e, int32_t add, uint32_t ram_row) {
    pal_copy_row(uint32_t((e->base_attr + add) & 0x1ff), ram_row);
}

// Runs once, on the first check inside the scene range. base_attr arrives as the source palette
// row and is replaced at the end, so the copies have to come first.
void openingFirst(ObjWork* e) {
    e->disp_mode = 1;
    anim_set_frame(e, 0, e->anim_col, e->work2[kFrame], 0);
    switch (e->R_No[2]) {
        case 0:
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 63;
            pal_copy_row(e->base_attr & 0x1ff, 0);
            break;
        case 1:
            if (e->sub_kind == 0) copyRow(e, 3, 1);
            break;
        case 2:
            // Piece 15 is the only one of this variant to fill row 0; pieces 19 to 21 copy
            // nothing.
            if (e->sub_kind == 15)
                copyRow(e, 8, 0);
            else if (e->sub_kind <= 18)
                copyRow(e, 8, 1);
            break;
        case 3:
            copyRow(e, 8, 1);
            break;
        case 4:
            copyRow(e, 2, 1);
            e->work[kHold] = 4;
            break;
        case 5:
            if (e->sub_kind <= 24) copyRow(e, 8, 1);
            break;
        default:
            // Piece 28 reads rows 321 and 322 into 8 and 9. It returns early because the reset
            // below would undo its base_attr of 8.
            copyRow(e, 21, 8);
            copyRow(e, 22, 9);
            e->base_attr = 8;
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 66;
            return;
    }
    e->base_attr = 0;
}

// Runs on each further step inside the range; variant 1 has no case and stays as first shown.
// Setting R_No[0] here ends a piece before its end scene: it is displayed once more and freed on
// the next check.
void openingLater(ObjWork* e) {
    switch (e->R_No[2]) {
        case 0:
            // Grows from 63 and stops at 88, 25 steps later.
            if (e->zoom_x < 88) ++e->zoom_x, ++e->zoom_y;
            break;
        case 2:
            anim_step(e);
            break;
        case 3:
            anim_step(e);
            e->x -= 1 << 16;
            // From x 600 at one pixel a step this comes after 312 steps, unless the scene ends
            // earlier.
            if ((e->x >> 16) < 289) e->R_No[0] = 1;
            break;
        case 4: {
            // Cues 5, 9 and 13 bring frames 23, 24 and 25 and reload the hold for as long as the
            // cue lasts. After that, the fourth step takes the hold from 4 to 0 and hides the
            // picture.
            const uint16_t n = gs().opening_cue;
            const int16_t frame = n == 5 ? 23 : n == 9 ? 24 : n == 13 ? 25 : 0;
            if (frame) {
                anim_set_frame(e, 0, e->anim_col, frame, 0);
                e->disp_mode = 1;
                e->work[kHold] = 4;
            } else if (e->work[kHold] > 0 && --e->work[kHold] == 0) {
                e->disp_mode = 0;
            }
            break;
        }
        case 5:
            anim_step(e);
            if (e->frame.anim_event == 255) e->R_No[0] = 1;
            break;
        case 6:
            // Grows on even cue numbers only, from 66 by 1 a step, and stays at 127.
            if ((gs().opening_cue & 1) == 0 && e->zoom_x <= 126) ++e->zoom_x, ++e->zoom_y;
            if (e->zoom_x > 126) e->zoom_x = e->zoom_y = 127;
            break;
        default:
            break;
    }
}

// Returns false when the record was freed.
bool openingCheck(ObjWork* e) {
    if (e->R_No[0] != 0) {
        effect_free(e);
        return false;
    }
    // Tested before the start scene, so a piece spawned past its range is marked and then freed
    // without having been set up or shown.
    if (gs().opening_shot >= uint16_t(e->work[kEndScene])) {
        e->R_No[0] = 1;
        return true;
    }
    if (gs().opening_shot < uint16_t(e->work[kFirstScene])) return true;
    if (!e->work[kStarted]) {
        e->work[kStarted] = 1;
        openingFirst(e);
    } else {
        openingLater(e);
    }
    return true;
}

void effect_24_routine(ObjWork* e) {
    if (openingCheck(e)) obj_disp_screen(e);
}

}  // namespace

// The owner is required because side, bg_layer and layer_pos come from it. The x of 629 lasts only
// for sub-kind 0, since the routine's first step moves the others to 640 and 576; y 340 is where
// they start to fall.
int32_t effect_0f_spawn(ObjWork* owner, int16_t sub_kind) {
    if (!owner || sub_kind < 0 || sub_kind > 2) return -1;
    ObjWork* e = take(4, 15, 0, 14);
    if (!e) return -1;
    e->base_attr = 8224;
    e->side = owner->number;
    e->owner = owner;
    e->bg_layer = owner->bg_layer;
    e->layer_pos = owner->layer_pos;
    setPixel(e, 629, 340);
    e->facing = 0;
    e->prio = 76;
    e->sub_kind = uint8_t(sub_kind);
    e->anim_col = sub_kind == 0 ? 39 : 40;
    e->tables[0] = menu_script_table(0);
    return 0;
}

int32_t effect_10_spawn(int16_t player, int16_t translucent) {
    ObjWork* e = take(4, 0x10, kKindEffect, 14);
    if (!e) return -1;
    e->bg_layer = 3;
    // Player 1 gets side 0's count and player 0 gets side 1's.
    e->sub_kind = uint8_t(1 - (player & 1));
    e->work2[0] = translucent;
    e->base_attr = 73;
    // Needs sub_kind, which picks the side and with it the digit positions.
    countLayout(e);
    return 0;
}

int32_t effect_23_spawn_overlay(int16_t delay, int16_t sub_kind) {
    if (sub_kind < 0 || sub_kind >= int16_t(kOverlayRows)) return -1;
    int16_t sub = sub_kind;
    // With region code 2, a request for 5 becomes 9 and one for 7 becomes 8; other requests pass
    // unchanged.
    if (gs().region_code != 1 && gs().region_code != 8) {
        if (sub == 5)
            sub = 9;
        else if (sub == 7)
            sub = 8;
    }
    bool ended = false;
    // Two hits take row 11, three keep row 10, and other counts make an overlay that is over from
    // the start.
    if (sub == 10) {
        if (gs().bonus_hit_count == 2) sub = 11;
        ended = gs().bonus_hit_count != 2 && gs().bonus_hit_count != 3;
    }
    ObjWork* e = take(4, 0x23, kKindEffect, 7);
    if (!e) return -1;
    const OverlayRow& row = overlay_row[sub];
    e->sub_kind = uint8_t(sub);
    e->work[kDelay] = delay;
    e->tables[0] = menu_script_table(1);
    e->bg_layer = 2;  // the rows are stage positions
    e->base_attr = 0x12c;
    setPixel(e, row.x, row.y);
    e->work2[kRowX] = row.x;
    e->work2[kRowY] = row.y;
    e->prio = e->def_prio = row.prio;
    e->anim_col = row.column;
    e->work2[kFrame] = row.frame;
    e->R_No[0] = row.variant;
    e->work[kDuration] = row.duration;
    // The signal is given here because a record that starts at kEnded does not reach finish().
    if (ended) {
        e->R_No[1] = kEnded;
        gs().screen_flow_flags = 1;
    }
    return 0;
}

int32_t effect_24_spawn_opening_part(int16_t sub_kind) {
    if (sub_kind < 0 || sub_kind >= int16_t(kOpeningRows)) return -1;
    ObjWork* e = take(3, 0x24, kKindEffect, 9);
    if (!e) return -1;
    const OpeningRow& row = opening_row[sub_kind];
    e->sub_kind = uint8_t(sub_kind);
    e->tables[0] = menu_script_table(2);
    e->bg_layer = 2;
    // Table attributes are relative to 300, so row 2 with 25 has 325 as its source palette row.
    e->base_attr = uint16_t(row.attr + 0x12c);
    e->R_No[2] = row.variant;
    setPixel(e, row.x, row.y);
    e->prio = e->def_prio = row.prio;
    e->anim_col = row.column;
    e->work2[kFrame] = row.frame;
    e->work[kFirstScene] = row.first_scene;
    e->work[kEndScene] = row.end_scene;
    // Sets up a piece spawned inside its range at once; its routine then begins with openingLater.
    openingCheck(e);
    return 0;
}

namespace sequence_effects {

void registerKinds() {
    effect_kind_register(0x0f, effect_0f_routine, nullptr);
    effect_kind_register(0x10, effect_10_routine, nullptr);
    // The stages spawn overlays by number: the delay in the variant's high byte, the row in its low.
    effect_kind_register(0x23, effect_23_routine, [](ObjWork*, int16_t v) {
        // A variant of 0x0307 means overlay 7 with a delay of 3; one byte limits the delay to 255.
        return effect_23_spawn_overlay(int16_t((v >> 8) & 0xff), int16_t(v & 0xff));
    });
    effect_kind_register(0x24, effect_24_routine, nullptr);
}

}  // namespace sequence_effects
