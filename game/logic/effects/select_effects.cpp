/*
 * Runs five record-based effects of the select screen: the character faces, the choice buttons,
 * each side's three choice markers with their pictures, and the camera moves of screen slot 1.
 * Most are state machines stepped once per call through R_No[0], with R_No[1] as a sub-step, and
 * they meet through per-side fields of the game state. The markers' spawn writes the anchor that
 * the buttons use, a marker that is ready spawns its picture and lowers choice_busy, and the
 * buttons show once that count is 0. A choice in side_choice turns the markers round, and a
 * decision in side_decided gathers them and sends the buttons away.
 */
#include "game/logic/effects/select_effects.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

// settingsIndex bounds by kSettingsBlocks, and its result indexes face_enable, so the two sizes
// must stay equal.
static_assert(sizeof gs().face_enable / sizeof gs().face_enable[0] == kSettingsBlocks);

// Indexed by row mode (0 normal, 1 versus), side, place and then x or y, in pixels from the
// position of the marker's screen slot. Place 0 is the front one.
const int16_t marker_rows[2][2][3][2] = {
    {{{88, 136}, {100, 125}, {112, 114}}, {{-104, 152}, {-92, 141}, {-80, 130}}},
    {{{-130, 80}, {-127, 78}, {-124, 76}}, {{124, 152}, {127, 150}, {130, 148}}},
};

namespace {

// A record carries its kind's number, which otherButton and ownerLives compare to notice that a
// pooled record now belongs to another effect.
constexpr int16_t kFaceNumber = 0x46;
constexpr int16_t kButtonNumber = 0x32;
constexpr int16_t kMarkerNumber = 0x4F;
constexpr int16_t kMarkPicNumber = 0x50;
constexpr int16_t kCameraNumber = 0x5D;

// Indexed by place. A marker's picture takes its marker's priority plus 1, so the steps of 5 keep
// 36, 41 and 46 clear of the other markers.
constexpr int16_t kMarkerPrio[3] = {35, 40, 45};
constexpr int16_t kMarkPicFrames = 120;  // (character + 20 x side) x 3 + marker

// Every index taken from a flow byte is bounded before use.
int16_t sideOf(int32_t side) {
    return int16_t(side & 1);
}
// A slot outside the range, negative ones included, falls back to slot 2.
int16_t slotIndex(int16_t slot) {
    return slot >= 0 && slot < int16_t(kScreenSlots) ? slot : 2;
}
// bg_layer holds the slot number plus 1, as takeScreenRecord stored it, so slot 2 is kept as layer
// 3.
const ScreenSlot& slotOf(const ObjWork* e) {
    return gs().screen_slot[slotIndex(int16_t(e->bg_layer - 1))];
}
// A set number past the last block reads block 0.
uint32_t settingsIndex() {
    return gs().settings_set < kSettingsBlocks ? gs().settings_set : 0;
}

// Passes on null when no record could be taken, and the spawners turn that into -1. Slot and layer
// must be set here because slotOf works its slot out from bg_layer.
ObjWork* takeScreenRecord(int16_t number, int16_t slot) {
    ObjWork* e = screen_fx::takeDrawn(number, kKindEffect);
    if (!e) return nullptr;
    e->tables[0] = menu_anim_table();
    e->bg_layer = int16_t(slotIndex(slot) + 1);
    return e;
}

// Callers write disp_x and disp_y first; a freed or hidden record draws nothing.
void drawAtDisplay(ObjWork* e) {
    if (e->active && e->disp_mode && !disp_suppressed()) disp_obj_screen(e);
}

// Steps 0 and 1 of the faces and the markers: shown with the frame once the delay (work2[3]) ran
// out, then the appearing animation; true once it reached loop mark `mark` (any mark for 0).
bool appearStep(ObjWork* e, int16_t mark) {
    if (e->R_No[0] == 0) {
        // Counts before testing: a delay of 10 shows the record on the tenth call, and a delay of
        // 1 or less on the first.
        if (--e->work2[3] > 0) return false;
        e->disp_mode = 1;
        screen_fx::setFrame(e);
        e->R_No[0] = 1;
        return false;
    }
    // Without an animation table no loop mark could ever come, so the animation counts as finished
    // and the caller moves on.
    if (!e->tables[0]) return true;
    anim_step(e);
    return mark ? e->loop_mark == mark : e->loop_mark != 0;
}

// ---- Face (0x46) --------------------------------------------------------------------------------

void effect_46(ObjWork* e) {
    // Tested before the state, so a flow mark of 1 frees the face from any step, including state
    // 5, where it waits hidden.
    if (gs().flow_marks[0] == 1) {
        e->disp_mode = 0;
        effect_free(e);
        return;
    }
    switch (e->R_No[0]) {
        case 0:
        case 1:
            if (appearStep(e, 0)) {
                // Counts down the faces still arriving; the test keeps the count from wrapping
                // below 0.
                if (gs().select_faces_left) --gs().select_faces_left;
                // Column 13 held the appearing animation. The frame has to be set again for the
                // new column to show.
                e->act_col = 0;
                screen_fx::setFrame(e);
                e->R_No[0] = 2;
            }
            break;
        case 2:
            // Only a versus game in which both sides have bit 0x8000 set makes the faces shrink
            // away; otherwise they stay until the flow mark.
            if (gs().versus_flag && (gs().select_decided[0] & 0x8000) &&
                (gs().select_decided[1] & 0x8000)) {
                e->work2[3] = 30;
                e->R_No[0] = 3;
            }
            break;
        case 3:
            if (--e->work2[3] > 0) break;
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 63;
            e->R_No[0] = 4;
            break;
        case 4:
            // Clamped so that the zoom ends exactly at 0: 63 falls to 7 in seven steps and to 0 in
            // the eighth, which also hides the face.
            e->zoom_x = int16_t(e->zoom_x > 8 ? e->zoom_x - 8 : 0);
            e->zoom_y = int16_t(e->zoom_y > 8 ? e->zoom_y - 8 : 0);
            if (e->zoom_x == 0 && e->zoom_y == 0) {
                e->disp_mode = 0;
                e->zoom_on = 0;
                e->R_No[0] = 5;
            }
            break;
        default:
            break;
    }
    screen_fx::drawAtPosition(e);
}

// ---- Choice button (0x32) -----------------------------------------------------------------------

// Offsets from the side's anchor by mode (0, 1, others) and item.
constexpr int16_t kButtonOffsets[3][2][2] = {
    {{-30, 2}, {30, 2}},
    {{-30, -22}, {30, -22}},
    {{-30, 2}, {30, 2}},
};

int16_t buttonItem(const ObjWork* e) {
    return e->work2[1];  // 1 or 2, checked by the spawner
}

// The side's other registered button, when it still lives.
ObjWork* otherButton(const ObjWork* e) {
    // Items are 1 and 2 but the array starts at 0, so 2 - item gives the other one: item 1 reads
    // index 1, item 2 reads index 0. The pointer may be stale, hence the tests of active, number
    // and side.
    ObjWork* o = gs().choice_buttons[e->side & 1][2 - buttonItem(e)];
    if (!o || o == e || !o->active || o->number != kButtonNumber || o->side != e->side) return nullptr;
    return o;
}

// Clears the registration only while it still points at this record: a newer button may have taken
// the place, and buttons of modes other than 0 never register.
void buttonFree(ObjWork* e) {
    ObjWork*& slot = gs().choice_buttons[e->side & 1][buttonItem(e) - 1];
    if (slot == e) slot = nullptr;
    effect_free(e);
}

// Step 1 presses and -1 releases: one column, three pixels in x and one in y. The changes add up,
// so a release has to follow exactly one press.
void buttonPress(ObjWork* e, int16_t step) {
    e->act_col = int16_t(e->act_col + step);
    e->ofs_x = int16_t(e->ofs_x + 3 * step);
    e->ofs_y = int16_t(e->ofs_y - step);
}

// State 0 waits hidden for the markers, 1 waits for a choice or decision, 2 is pressed, and 3
// counts down, hides and frees.
void effect_32(ObjWork* e) {
    const int16_t side = sideOf(e->side);
    const uint16_t input = side ? gs().p2sw : gs().p1sw;
    // The front marker sets bit 0x8000, which makes the signed value negative and sends the button
    // off from any state. The state 3 test lets a five-frame countdown already running finish.
    if (gs().side_decided[side] < 0 && e->R_No[0] != 3) {
        e->R_No[0] = 3;
        e->work2[3] = 1;
    }
    switch (e->R_No[0]) {
        case 0:
            // choice_busy falls by one for each marker that becomes ready, so the buttons stay
            // hidden until it reaches 0.
            if (gs().choice_busy[side] == 0) {
                e->disp_mode = 1;
                e->R_No[0] = 1;
            }
            break;
        case 1:
            if (gs().side_decided[side] != 0) {
                e->R_No[0] = 3;
                e->work2[3] = 5;
            } else if (gs().side_choice[side] == buttonItem(e) && e->work2[0] == 0) {
                buttonPress(e, 1);
                if (e->tables[0]) anim_set(e, 0, e->act_col);
                e->R_No[0] = 2;
            }
            break;
        case 2:
            if (e->tables[0]) anim_step(e);
            // The press lasts at least until the animation reaches a loop mark, and then as long
            // as the low two input bits equal the item. Item 1 is thus released by 0, 2 or 3.
            if (e->loop_mark && (input & 3) != buttonItem(e)) {
                buttonPress(e, -1);
                if (e->tables[0]) anim_set(e, 0, e->act_col);
                // Takes over the other button's animation position, wait and loop mark so that
                // both stand at the same point; without a living partner it keeps what anim_set
                // gave it.
                if (const ObjWork* o = otherButton(e)) {
                    e->anim_pos = o->anim_pos;
                    e->frame.anim_wait_b = o->frame.anim_wait_b;
                    e->loop_mark = o->loop_mark;
                }
                e->R_No[0] = 1;
            }
            break;
        case 3:
            // Leaves in two frames: with a delay of 5 the fifth call hides the button and the
            // sixth, with the count below 0, frees it. A button that was never shown is freed as
            // soon as the count runs out.
            if (--e->work2[3] > 0) break;
            if (!e->disp_mode) {
                buttonFree(e);
                return;
            }
            e->disp_mode = 0;
            break;
        default:
            break;
    }
    // Worked out anew each frame, so the button follows its side's anchor and a press shows
    // through the changed offsets.
    e->disp_x = int16_t(gs().choice_anchor[side].x + e->ofs_x);
    e->disp_y = int16_t(gs().choice_anchor[side].y + e->ofs_y);
    drawAtDisplay(e);
}

// ---- Choice marker (0x4f) ----------------------------------------------------------------------

// Marker work: work2[0] marker number, work2[1] row mode, work2[2] frame base, work2[3] delay,
// work2[4] place, work2[5] slot; the move: work[0], work[1] target, work[3] start y, work[4]
// bounce height, work[5] move flags, work[7] the choice already taken.
constexpr int16_t kMoveXDone = 1;
constexpr int16_t kMoveYDone = 2;
// Set once the y motion has covered its bounce and heads for the target; kMoveYDone can only
// follow it.
constexpr int16_t kMoveTurned = 4;

int16_t markerSide(const ObjWork* e) {
    return sideOf(e->side);
}
int16_t markerNo(const ObjWork* e) {
    return e->work2[0];  // 0-2, checked by the spawner
}
// Folds the stored value to 0 or 1, as it indexes marker_rows.
int16_t markerMode(const ObjWork* e) {
    return e->work2[1] ? 1 : 0;
}
int16_t markerPlace(const ObjWork* e) {
    return e->work2[4];  // always 0-2
}

// Slot positions are 16.16, so the shift gives whole pixels. With the slot at x 512, mode 0, side
// 1 and place 2 give 512 - 80 = 432.
void markerRowPoint(const ObjWork* e, int16_t mode, int16_t place, int16_t* x, int16_t* y) {
    const ScreenSlot& s = slotOf(e);
    *x = int16_t((s.pos_x >> 16) + marker_rows[mode][markerSide(e)][place][0]);
    *y = int16_t((s.pos_y >> 16) + marker_rows[mode][markerSide(e)][place][1]);
}

// Only the side's marker in front shows itself and its picture.
void markersShownUpdate(int16_t side) {
    // Reads marker_pos, which each marker rewrites at the end of its frame. When a rotating marker
    // turns, its new place is therefore already there.
    for (int16_t m = 0; m < 3; ++m) {
        const uint8_t front = gs().marker_pos[side][m] == 0 ? 1 : 0;
        gs().marker_shown[side][m] = front;
        gs().picture_shown[side][m] = front;
    }
}

// Starts a move to (tx, ty): speeds toward the target in x, a rise of `bounce` pixels in y before
// the turn toward the target; speeds in 16.16, divided by 3 in versus rows.
void moveStart(ObjWork* e, int16_t tx, int16_t ty, int32_t vx, int32_t ax, int32_t vy, int32_t ay,
               int16_t bounce) {
    // In versus rows a speed of 6 pixels per frame becomes 2. The bounce height is not divided.
    const int32_t div = markerMode(e) ? 3 : 1;
    const bool right = tx >= (e->x >> 16);
    e->vx = (right ? vx : -vx) / div;
    e->ax = (right ? ax : -ax) / div;
    e->vy = vy / div;
    e->ay = ay / div;
    e->work[0] = tx;
    e->work[1] = ty;
    // The rise is measured from this y, so it must be taken before the first step.
    e->work[3] = int16_t(e->y >> 16);
    e->work[4] = bounce;
    e->work[5] = 0;
}

// Keeps the size of speed and acceleration but points both at the target. Marker priority and the
// shown picture change here, at the top of the arc, not when the move starts.
void moveTurn(ObjWork* e) {
    e->work[5] |= kMoveTurned;
    const bool up = e->work[1] < (e->y >> 16);
    const int32_t speed = e->vy < 0 ? -e->vy : e->vy, accel = e->ay < 0 ? -e->ay : e->ay;
    e->vy = up ? -speed : speed;
    e->ay = up ? -accel : accel;
    // moveStep takes a zero speed as arrival and would snap the marker to its target, so a
    // motionless one gets one pixel per frame.
    if (e->vy == 0 && e->ay == 0) e->vy = up ? -(1 << 16) : 1 << 16;
    e->base_prio = kMarkerPrio[markerPlace(e)];
    markersShownUpdate(markerSide(e));
}

// One frame of the move; true once both axes arrived.
bool moveStep(ObjWork* e) {
    // The axes finish independently, and each snaps to its target once reached or passed. From x
    // 100 to 112 at 6 pixels per frame takes two frames. A speed of 0 also counts as arrival, so a
    // move cannot hang.
    if (!(e->work[5] & kMoveXDone)) {
        e->x += e->vx;
        e->vx += e->ax;
        const int32_t x = e->x >> 16;
        if (e->vx == 0 || (e->vx > 0 ? x >= e->work[0] : x <= e->work[0])) {
            e->x = int32_t(e->work[0]) << 16;
            e->vx = e->ax = 0;
            e->work[5] |= kMoveXDone;
        }
    }
    if (!(e->work[5] & kMoveYDone)) {
        if (!(e->work[5] & kMoveTurned)) {
            e->y += e->vy;
            e->vy += e->ay;
            const int32_t risen = (e->y >> 16) - e->work[3];
            // A bounce of 0 turns on the very first step, so such a move heads straight for its
            // target.
            if ((risen < 0 ? -risen : risen) >= e->work[4]) moveTurn(e);
        } else {
            e->y += e->vy;
            e->vy += e->ay;
            const int32_t y = e->y >> 16;
            // moveTurn gave speed and acceleration the same sign, so the speed just raised still
            // tells the direction.
            if (e->vy == 0 || (e->vy > 0 ? y >= e->work[1] : y <= e->work[1])) {
                e->y = int32_t(e->work[1]) << 16;
                e->vy = e->ay = 0;
                e->work[5] |= kMoveYDone;
            }
        }
    }
    return (e->work[5] & (kMoveXDone | kMoveYDone)) == (kMoveXDone | kMoveYDone);
}

// A settling move arrived: the last one ends the choice.
void settleDown(int16_t side) {
    // The count starts at 3, one per marker. Clearing side_choice at the last arrival is what lets
    // markerChoose take the next choice.
    if (gs().choice_settle[side] && --gs().choice_settle[side] == 0) gs().side_choice[side] = 0;
}

// Reached once per marker, from state 2 or 4. The picture is spawned only now, so it does not
// appear during the entry.
void markerReady(ObjWork* e) {
    const int16_t side = markerSide(e);
    if (gs().choice_busy[side]) --gs().choice_busy[side];
    effect_50_spawn(e, side, markerNo(e), e->work2[5]);
    e->R_No[0] = 5;
}

// The rotation of the places: choice 1 and choice 2, by current place.
constexpr int16_t kRotate[2][3] = {{1, 2, 0}, {2, 0, 1}};
// The starting speed pair (vx, vy) in pixels per frame by choice and current place.
constexpr int16_t kRotateSpeed[2][3][2] = {{{2, -8}, {6, -2}, {6, -2}}, {{6, -2}, {6, -2}, {2, -8}}};

// The idle step of a marker: a decision comes first, then the jump to the versus rows, then a
// rotation by choice 1 or 2.
void markerChoose(ObjWork* e) {
    const int16_t side = markerSide(e);
    if (gs().side_decided[side] != 0) {
        // The front marker goes on to finish the decision in state 7, while the other two fly to
        // the anchor in state 6. choice_gather counts those under way, and the front one waits for
        // it.
        if (markerPlace(e) == 0) {
            e->work2[3] = 1;
            e->R_No[0] = 7;
        } else {
            ++gs().choice_gather[side];
            e->work2[3] = 4;
            e->R_No[0] = 6;
        }
        return;
    }
    const uint8_t choice = gs().side_choice[side];
    // work[7] marks the current choice as taken. side_choice stays set while the markers move, so
    // without it a marker that arrived early would rotate again.
    if (choice == 0) e->work[7] = 0;
    if (e->work[7]) return;
    if (markerMode(e) == 0 && gs().versus_flag == 1) {
        // The select became a versus game: the markers jump to the versus rows.
        e->work2[1] = 1;
        // The first marker to act opens the count; the next two find it set and leave it.
        if (gs().choice_settle[side] == 0) gs().choice_settle[side] = 3;
        // 4 and 8 are neither button item nor rotation, so nothing else answers to them, yet they
        // keep the choice nonzero until all three have settled.
        gs().side_choice[side] = uint8_t(side ? 8 : 4);
        e->work[7] = 1;
        int16_t tx, ty;
        markerRowPoint(e, 1, markerPlace(e), &tx, &ty);
        // Speeds of the jump are the versus ones already.
        const bool right = tx >= (e->x >> 16);
        e->vx = right ? 1 << 16 : -(1 << 16);
        e->ax = right ? 3 << 16 : -(3 << 16);
        e->vy = -(1 << 15);
        e->ay = -(7 << 13);
        e->work[0] = tx;
        e->work[1] = ty;
        e->work[3] = int16_t(e->y >> 16);
        e->work[4] = 40;
        e->work[5] = 0;
        e->R_No[1] = 1;
        return;
    }
    if (choice != 1 && choice != 2) return;
    if (gs().choice_settle[side] == 0) gs().choice_settle[side] = 3;
    e->work[7] = 1;
    const int16_t c = int16_t(choice - 1), from = markerPlace(e);
    // Choice 1 moves places 0, 1, 2 to 1, 2, 0, and choice 2 the other way round, so the three
    // places stay distinct.
    const int16_t to = kRotate[c][from];
    e->work2[4] = to;
    int16_t tx, ty;
    markerRowPoint(e, markerMode(e), to, &tx, &ty);
    // The speeds are whole pixels shifted to 16.16, and the rise gains 1/8 pixel per frame. Moves
    // to or from the front place rise 48 pixels, the one between the back places 40.
    moveStart(e, tx, ty, kRotateSpeed[c][from][0] << 16, 0, kRotateSpeed[c][from][1] << 16,
              -(1 << 13), int16_t(from == 0 || to == 0 ? 48 : 40));
    e->R_No[1] = 1;
}

// The final places of a dropping marker: by side and by the side's progress (9 or more: far).
constexpr int16_t kFinalPlaces[2][2][2] = {{{384, 76}, {-128, 76}}, {{646, 152}, {1158, 152}}};

// A marker spawned in front runs states 0 to 2; the others fly out through 3 and 4. All meet in 5,
// the idle and rotating state. After the decision 6 gathers, 7 finishes, 8 and 9 hold, 10 hides
// and the default frees.
void effect_4f(ObjWork* e) {
    const int16_t side = markerSide(e);
    switch (e->R_No[0]) {
        case 0:
        case 1:
            if (appearStep(e, 1)) {
                // Releases the side's other markers, which wait hidden in state 3 until the front
                // one has appeared.
                gs().marker_appeared[side] = 1;
                e->work2[3] = 8;
                e->R_No[0] = 2;
            }
            break;
        case 2:
            if (--e->work2[3] > 0) break;
            markerReady(e);
            break;
        case 3:
            if (e->R_No[1] == 0) {
                if (!gs().marker_appeared[side]) break;
                e->disp_mode = 1;
                e->R_No[1] = 1;
            }
            if (moveStep(e)) {
                e->R_No[1] = 0;
                e->R_No[0] = 4;
            }
            break;
        case 4:
            markerReady(e);
            break;
        case 5:
            if (e->R_No[1] == 0) {
                markerChoose(e);
                break;
            }
            if (moveStep(e)) {
                e->R_No[1] = 0;
                settleDown(side);
            }
            break;
        case 6:
            if (e->R_No[1] == 0) {
                if (--e->work2[3] > 0) break;
                // The zero bounce turns the marker to the anchor at once: 1.5 pixels per frame in
                // x and 2 in y, both growing.
                moveStart(e, gs().choice_anchor[side].x, gs().choice_anchor[side].y, 3 << 15,
                          3 << 13, 2 << 16, 1 << 13, 0);
                e->R_No[1] = 1;
            }
            if (moveStep(e)) {
                if (gs().choice_gather[side]) --gs().choice_gather[side];
                e->R_No[0] = 10;
            }
            break;
        case 7:
            if (e->R_No[1] == 0) {
                if (--e->work2[3] > 0) break;
                e->R_No[1] = 1;
            }
            // Separate tests rather than a switch let one sub-step run into the next in the same
            // frame.
            if (e->R_No[1] == 1) {
                if (e->tables[0]) anim_step(e);
                if (e->loop_mark != 2 && e->tables[0]) break;
                // Makes side_decided negative, which effect_32 reads as the order to leave. It
                // waits for loop mark 2 so that the animation is seen first.
                gs().side_decided[side] = int16_t(uint16_t(gs().side_decided[side]) | 0x8000);
                int16_t rx, ry;
                markerRowPoint(e, markerMode(e), 0, &rx, &ry);
                // A marker still on the front place of its row stays there; only one standing
                // elsewhere travels to a final place.
                if ((e->x >> 16) == rx && (e->y >> 16) == ry) {
                    e->R_No[0] = 8;
                    break;
                }
                e->R_No[1] = 2;
            }
            if (e->R_No[1] == 2) {
                if (gs().choice_gather[side]) break;
                // Progress 9 or more picks the place 512 pixels further out: for side 0 x is -128
                // instead of 384, for side 1 1158 instead of 646.
                const int16_t* p = kFinalPlaces[side][gs().side_progress[side] >= 9 ? 1 : 0];
                moveStart(e, p[0], p[1], 3 << 15, 3 << 13, 2 << 16, 1 << 13, 0);
                e->R_No[1] = 3;
            }
            if (e->R_No[1] == 3 && moveStep(e)) e->R_No[0] = 8;
            break;
        case 8:
        case 9:
            // Any nonzero mark ends the hold, whereas the faces leave only at 1.
            if (gs().flow_marks[0]) e->R_No[0] = 10;
            break;
        case 10:
            e->disp_mode = 0;
            e->R_No[0] = 11;
            break;
        default:
            effect_free(e);
            return;
    }
    // Published after the step because the marker's picture copies disp_x, disp_y and prio from
    // its owner.
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    e->prio = e->base_prio;
    gs().marker_pos[side][markerNo(e)] = uint8_t(markerPlace(e));
    drawAtDisplay(e);
}

// ---- Marker picture (0x50) ----------------------------------------------------------------------

// work[8]: the owner's effect number at the spawn; a record freed and taken by another effect is
// no longer the owner.
bool ownerLives(const ObjWork* e) {
    const ObjWork* o = e->owner;
    return o && o->active && o->number == e->work[8];
}

// Keeps no position of its own: each frame it copies the marker's and frees itself once the marker
// is gone.
void effect_50(ObjWork* e) {
    if (!ownerLives(e)) {
        e->disp_mode = 0;
        effect_free(e);
        return;
    }
    const ObjWork* o = e->owner;
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1:
        case 2: {
            e->x = int32_t(o->disp_x) << 16;
            e->y = int32_t(o->disp_y) << 16;
            // Hidden more than 192 + 96 pixels from its screen slot (the markers' slot 2).
            const int32_t d = (e->x >> 16) - (slotOf(e).pos_x >> 16);
            // Worked out every frame, so the picture comes back when its marker returns within 288
            // pixels. Exactly 288 still shows.
            const bool far = (d < 0 ? -d : d) - 96 > 192;
            e->R_No[0] = far ? 2 : 1;
            e->disp_mode = !far && gs().picture_shown[e->side & 1][e->work2[0]] ? 1 : 0;
            e->disp_x = o->disp_x;
            e->disp_y = o->disp_y;
            e->prio = int16_t(o->prio + 1);
            break;
        }
        default:
            break;
    }
    drawAtDisplay(e);
}

// ---- Camera move (0x5d) -------------------------------------------------------------------------

void cameraDone(ObjWork* e) {
    gs().select_scroll_done = 1;
    gs().select_scroll_busy = 0;
    effect_free(e);
}

// Moves slot 1 one frame by the shared slide words; true when x passed `target` in its direction.
bool cameraStepX(ScreenSlot& s, int32_t target) {
    // The position moves by the old speed before the acceleration is added. Callers give both the
    // same sign, so the new speed still tells the direction for the test below.
    s.pos_x += gs().slot_slide_speed;
    gs().slot_slide_speed += gs().slot_slide_accel;
    const int32_t x = s.pos_x >> 16;
    if (gs().slot_slide_speed > 0 ? x < target : x > target) return false;
    s.pos_x = target << 16;
    return true;
}

// R_No[0] holds the profile and does not change; R_No[1] marks the one-time set-up. Set-up and
// first step share a frame, after the delay has run out.
void effect_5d(ObjWork* e) {
    if (e->work2[3] > 0) {
        --e->work2[3];
        return;
    }
    ScreenSlot& s = gs().screen_slot[1];
    const int16_t profile = e->R_No[0];
    if (e->R_No[1] == 0) {
        e->R_No[1] = 1;
        // Whole pixels of the starting y; profile 0 ends 16 below it and profile 1 ends 8 above.
        e->work[0] = int16_t(s.pos_y >> 16);
        switch (profile) {
            case 0:
                // The speeds' profile reaches the target in 10 frames from the start speeds.
                e->x = s.pos_x;
                e->y = s.pos_y;
                e->vx = 9 << 16;
                e->vy = 0;
                // The record's own position and speed serve only as working space for the
                // calculation; the results move to the shared slide words that drive the slot.
                obj_move_to_from_vel(e, 10, 604, int16_t(e->work[0] + 16), 1, 1);
                gs().slot_slide_speed = e->vx;
                gs().slot_slide_accel = e->ax;
                gs().slot_slide_speed_y = e->vy;
                gs().slot_slide_accel_y = e->ay;
                e->work[1] = 10;
                break;
            case 1:
                gs().slot_slide_speed = -(9 << 16);
                gs().slot_slide_accel = -(1 << 15);
                gs().slot_slide_speed_y = -(1 << 16);
                gs().slot_slide_accel_y = 0;
                break;
            case 2:
                // Relative to the start, unlike the other profiles: from 304 it ends at 512. In
                // profile 0 the same work[1] counts frames instead.
                e->work[1] = int16_t((s.pos_x >> 16) + 208);
                gs().slot_slide_speed = 8 << 16;
                gs().slot_slide_accel = 5 << 15;
                break;
            default:
                gs().slot_slide_speed = -(8 << 16);
                gs().slot_slide_accel = -(5 << 15);
                break;
        }
    }
    switch (profile) {
        case 0:
            s.pos_x += gs().slot_slide_speed;
            gs().slot_slide_speed += gs().slot_slide_accel;
            s.pos_y += gs().slot_slide_speed_y;
            gs().slot_slide_speed_y += gs().slot_slide_accel_y;
            // Ends by frame count, not by position, so the exact target is written afterwards to
            // drop any rounding left over.
            if (--e->work[1] > 0) return;
            s.pos_x = s.placed_x = 604 << 16;
            s.pos_y = s.placed_y = int32_t(e->work[0] + 16) << 16;
            cameraDone(e);
            return;
        case 1: {
            // Bit 1 of work[2] marks x as done and bit 2 marks y; the move ends only with both. At
            // one pixel per frame y needs 8 frames.
            bool xDone = e->work[2] & 1;
            if (!xDone && cameraStepX(s, 604)) {
                s.placed_x = s.pos_x;
                e->work[2] |= 1;
                xDone = true;
            }
            if (!(e->work[2] & 2)) {
                s.pos_y += gs().slot_slide_speed_y;
                gs().slot_slide_speed_y += gs().slot_slide_accel_y;
                const int32_t target = e->work[0] - 8;
                if ((s.pos_y >> 16) <= target) {
                    s.pos_y = target << 16;
                    e->work[2] |= 2;
                }
                s.placed_y = s.pos_y;
            }
            if (xDone && (e->work[2] & 2)) cameraDone(e);
            return;
        }
        case 2:
            if (cameraStepX(s, e->work[1])) {
                s.placed_x = s.pos_x;
                cameraDone(e);
            }
            return;
        default:
            if (cameraStepX(s, 304)) {
                s.placed_x = s.pos_x;
                cameraDone(e);
            }
            return;
    }
}

// Fits the registered spawn signature; the record passed in is not used.
int32_t spawn46(ObjWork*, int16_t variant) {
    return effect_46_spawn(variant);
}
int32_t spawn5d(ObjWork*, int16_t variant) {
    return effect_5d_spawn(variant, 0);
}

}  // namespace

int32_t effect_46_spawn(int16_t face) {
    // Checked before a record is taken, since the face indexes select_cell_pos and face_enable.
    if (face < 0 || face >= int16_t(kSelectFaces)) return -1;
    ObjWork* e = takeScreenRecord(kFaceNumber, 1);
    if (!e) return -1;
    e->base_attr = 0x2090;
    e->act_col = 13;
    e->work2[2] = face;
    e->x = int32_t(select_cell_pos[face][0] + 512) << 16;
    e->y = int32_t(select_cell_pos[face][1]) << 16;
    e->work2[3] = 10;
    e->prio = e->def_prio = 62;
    // A face that is off in the current settings block still takes its place, but is drawn
    // blended.
    if (gs().face_enable[settingsIndex()][face] == 0) {
        e->blend = 1;
        e->blend_sub = 7;
        e->alpha = 0x50;
    }
    return 0;
}

int32_t effect_32_spawn(int16_t side, int16_t item, int16_t mode) {
    if (item != 1 && item != 2) return -1;
    ObjWork* e = takeScreenRecord(kButtonNumber, 2);
    if (!e) return -1;
    const int16_t s = sideOf(side);
    e->base_attr = 0x2090;
    e->side = s;
    e->work2[0] = mode;
    e->work2[1] = item;
    // Only mode 0 buttons can be pressed, and only these look for their partner here.
    if (mode == 0) gs().choice_buttons[s][item - 1] = e;
    if (mode == 1) {
        e->act_col = 31;
        e->work2[2] = int16_t(item - 1);
    } else {
        // Item 1 gets column 27 and item 2 column 29, which leaves 28 and 30 for the pressed look
        // that buttonPress reaches by adding 1.
        e->act_col = int16_t(2 * item + 25);
        e->work2[2] = 0;
    }
    const int16_t row = mode >= 0 && mode < 2 ? mode : 2;
    e->ofs_x = kButtonOffsets[row][item - 1][0];
    e->ofs_y = kButtonOffsets[row][item - 1][1];
    e->prio = e->def_prio = 30;
    screen_fx::setFrame(e);
    return 0;
}

int32_t effect_4f_spawn(int16_t side, int16_t marker, int16_t start, int16_t delay, int16_t slot) {
    if (marker < 0 || marker > 2 || start < 0 || start > 2) return -1;
    ObjWork* e = takeScreenRecord(kMarkerNumber, slot);
    if (!e) return -1;
    const int16_t s = sideOf(side);
    e->side = s;
    e->base_attr = 0x2090;
    e->act_col = 14;
    e->work2[0] = marker;
    e->work2[1] = gs().versus_flag ? 1 : 0;
    e->work2[2] = int16_t(start ? 30 : 0);
    // Only a marker with start 0 counts this delay down; the others wait for marker_appeared
    // instead.
    e->work2[3] = delay;
    e->work2[5] = slotIndex(slot);
    int16_t x, y;
    markerRowPoint(e, markerMode(e), 0, &x, &y);
    e->x = int32_t(x) << 16;
    e->y = int32_t(y) << 16;
    // The front place of the row becomes the side's anchor, which the buttons are placed from and
    // the gathering markers fly to.
    gs().choice_anchor[s] = {x, y};
    gs().picture_shown[s][marker] = start == 0 ? 1 : 0;
    if (start == 0) {
        e->work2[4] = 0;
        e->base_prio = kMarkerPrio[0];
    } else {
        e->work2[4] = start;
        // It sets out from place 0 with that place's priority and takes its own only when moveTurn
        // runs.
        e->base_prio = kMarkerPrio[0];
        int16_t tx, ty;
        markerRowPoint(e, markerMode(e), start, &tx, &ty);
        moveStart(e, tx, ty, 3 << 15, 3 << 13, -(2 << 16), -(1 << 13), 40);
        e->R_No[0] = 3;
        screen_fx::setFrame(e);
    }
    e->prio = e->base_prio;
    gs().marker_pos[s][marker] = uint8_t(e->work2[4]);
    return 0;
}

int32_t effect_50_spawn(ObjWork* owner, int16_t side, int16_t marker, int16_t slot) {
    if (!owner || marker < 0 || marker > 2) return -1;
    ObjWork* e = takeScreenRecord(kMarkPicNumber, slot);
    if (!e) return -1;
    const int16_t s = sideOf(side);
    // side_char is written by the select: a character past the pictures shows character 0.
    const int16_t c = gs().side_char[s] < 20 ? int16_t(gs().side_char[s]) : 0;
    e->owner = owner;
    e->work[8] = owner->number;
    e->side = s;
    e->base_attr = 0x90;
    e->act_col = 7;
    e->work2[0] = marker;
    // Three pictures per character, with side 1 starting 20 characters on: character 5 of side 1
    // with marker 2 gives 25 x 3 + 2 = 77, shown as frame 78.
    e->work2[2] = int16_t((c + 20 * s) * 3 + marker);
    static_assert((19 + 20) * 3 + 2 < kMarkPicFrames);
    if (e->tables[0]) anim_set_frame(e, 0, e->act_col, int16_t(e->work2[2] + 1), 0);
    e->prio = int16_t(owner->prio + 1);
    return 0;
}

int32_t effect_5d_spawn(int16_t profile, int16_t delay) {
    // Only the low byte counts, so 256 is taken as profile 0.
    const int8_t p = int8_t(profile);
    if (p < 0 || p > 3) return -1;
    ObjWork* e = screen_fx::take(kCameraNumber, 0);
    if (!e) return -1;
    e->R_No[0] = p;
    e->work2[3] = delay;
    // Set at the spawn, not at the first move, so the scroll already counts as busy while the
    // delay runs.
    gs().select_scroll_done = 0;
    gs().select_scroll_busy = 1;
    return 0;
}

namespace screen_fx {

// Kinds with a null spawner need more than a variant, such as a side, an item or an owner, and are
// started through their own spawn functions.
void registerSelectEffects() {
    effect_kind_register(kButtonNumber, effect_32, nullptr);
    effect_kind_register(kFaceNumber, effect_46, spawn46);
    effect_kind_register(kMarkerNumber, effect_4f, nullptr);
    effect_kind_register(kMarkPicNumber, effect_50, nullptr);
    effect_kind_register(kCameraNumber, effect_5d, spawn5d);
}

}  // namespace screen_fx
