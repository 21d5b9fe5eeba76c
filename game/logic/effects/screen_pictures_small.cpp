/*
 * Spawns and runs four kinds of small effect, each a pool record whose routine steps a state
 * number in R_No[0] from set-up through showing to release. A spawner checks its arguments, takes
 * a record on layer 4 and fills in position, priority and column; the routine registered under the
 * same number then does the rest, one step per call. The between-match panels also talk to each
 * other and to the game flow through per-side bytes in gs(), picked by caption_side. registerKinds
 * ties numbers to routines, so a new kind needs an entry there as well as a spawner.
 */
#include "game/logic/effects/screen_pictures_small.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Positions are offsets from the origin of screen slot 3, not final coordinates: row 13 has x 200,
// so with the slot at 600 and a shift of 10 the picture stands at 810.
const int16_t screen_pic_rows[kScreenPicRows][4] = {
    {456, 112, 25, 208}, {456, 112, 25, 208}, {456, 112, 25, 208}, {456, 112, 25, 208},
    {384, 144, 14, 96},  {384, 48, 14, 96},   {544, 160, 12, 64},  {544, 64, 12, 64},
    {504, 150, 15, 64},  {504, 68, 15, 64},   {602, 32, 15, 64},   {256, 112, 25, 80},
    {256, 112, 25, 96},  {200, 132, 12, 48},  {264, 154, 12, 64},  {206, 108, 12, 96},
    {220, 109, 15, 48},  {174, 108, 15, 48},  {464, 112, 25, 208}, {456, 112, 25, 288},
    {544, 64, 12, 64},   {493, 61, 15, 64},   {456, 56, 16, 64},   {308, 112, 25, 64},
    {404, 112, 25, 64},  {500, 112, 25, 64},  {596, 112, 25, 64},
};

// Indexed by a random value 0-15 and added to column 34, giving columns 34-38. Nine of the sixteen
// entries are 0, so the plain column is the most frequent.
const int16_t flash_col_add[16] = {0, 1, 0, 1, 0, 3, 0, 0, 0, 2, 4, 0, 0, 1, 0, 2};

namespace {

constexpr int16_t kStartFrame = 2;  // work2 words: start frame - 1, countdown, margin, item, mode
constexpr int16_t kCount = 3;
constexpr int16_t kMargin = 5;
constexpr int16_t kItem = 0;
constexpr int16_t kMode = 7;
constexpr int16_t kEnd = 99;

// Passes a null on when no record is to be had, so callers must test the result before filling it
// in.
ObjWork* take(int16_t number, int16_t group) {
    ObjWork* e = menu_effect_take(4, number, group);
    if (e) e->tables[0] = menu_anim_table();
    return e;
}

// Positions are 16.16 fixed point; the shift keeps the whole pixels. The extra picture shift
// applies to x only.
int32_t originX() {
    return (gs().screen_slot[3].pos_x >> 16) + gs().picture_shift_x;
}
int32_t originY() {
    return gs().screen_slot[3].pos_y >> 16;
}

void setPixel(ObjWork* e, int32_t x, int32_t y) {
    e->x = x << 16;
    e->y = y << 16;
}

// bg_layer counts from 1 and the layer set from 0, so a record on layer 4 is tested against entry
// 3.
bool near(const ObjWork* e, int16_t margin) {
    return !bg_obj_far_from_layer(e, uint32_t(e->bg_layer - 1), margin);
}

// Copies the whole-pixel position straight to the display position, with no scroll taken off here.
void drawScreen(ObjWork* e) {
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    disp_obj_screen(e);
}

// ---- Screen pictures (0x6d) ---------------------------------------------------------------------

bool closingScreen() {
    return gs().flow_marks[3] != 0;
}

// States: 0 set up, 1 hidden until near, 2 shown, 3 the continue picture's countdown, 4 shown to
// the end. kEnd has no case of its own, so the record is hidden on one call and freed on the next.
void effect_6d_routine(ObjWork* e) {
    const bool is_near = near(e, e->work2[kMargin]);
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            // The stored start frame counts from 0 and the animation's frames from 1, hence the +
            // 1.
            anim_set_frame(e, 0, e->anim_col, int16_t(e->work2[kStartFrame] + 1), 0);
            break;
        case 1:
            // The closing mark is not looked at here, so a picture spawned on a closing screen
            // still shows for one frame before state 2 removes it.
            if (is_near) {
                e->R_No[0] = 2;
                e->disp_mode = 1;
            }
            break;
        case 2:
            if (!is_near || closingScreen()) {
                e->R_No[0] = kEnd;
                e->disp_mode = 0;
            } else if (e->anim_col == 55) {
                // Column 55 stands still until its side has entered; the sound is requested once
                // because the state changes in the same step.
                if (gs().side_entered[gs().continue_side & 1]) {
                    e->R_No[0] = 3;
                    e->work2[kCount] = 20;
                    sound_request(98);
                }
            } else if (e->anim_col == 57) {
                anim_step(e);
            }
            break;
        case 3:
            anim_step(e);
            if (--e->work2[kCount] <= 0) {
                // Event 1 puts the count back to 1, so the next call reaches 0 and asks again: the
                // state lasts until the event is gone, however long past 20 frames. Distance and
                // closing are only tested again in state 4.
                if (e->frame.anim_event == 1)
                    e->work2[kCount] = 1;
                else
                    e->R_No[0] = 4;
            }
            break;
        case 4:
            if (!is_near || closingScreen()) {
                e->R_No[0] = kEnd;
                e->disp_mode = 0;
            }
            break;
        default:
            effect_free(e);
            return;
    }
    // The spawner fills in only base_prio_e, so prio has to be set before the draw.
    e->prio = e->base_prio_e;
    drawScreen(e);
}

// ---- Choice items (0x8c) ------------------------------------------------------------------------

// A candidate panel shows its candidate's picture (work2 word 2 the candidate), lit while the
// cursor is on it; an entry that holds no character shows character 0's.
void candidateLook(ObjWork* e, bool lit) {
    const int16_t i = e->work2[kItem];
    // Item 2 reads candidate entry 1, and item 1 reads entry 0.
    const int8_t c = gs().opponent_candidates[gs().caption_side & 1][i == 2 ? 1 : 0];
    e->anim_col = lit ? kCandidateLitColumn : kCandidateColumn;
    // Values outside 0-19 fall back to 0, which keeps the frame number computed below in range.
    e->work2[kStartFrame] = int16_t(c >= 0 && c < 20 ? c : 0);
    anim_set_frame(e, 0, e->anim_col, int16_t(e->work2[kStartFrame] * kCandidateFrameStep + 1), 0);
}

bool candidatePicked(const ObjWork* e) {
    return e->work2[kItem] == gs().item_pick[gs().caption_side & 1];
}

// States: 0 wait for the view, 1 follow the cursor, 2 a one-call pause, 3 play the decision, 4
// stand still until far away, 5 free. Mode 1 items go from 0 straight to 4 and so neither animate
// nor touch the shared bytes.
void effect_8c_routine(ObjWork* e) {
    const int32_t s = gs().caption_side & 1;
    switch (e->R_No[0]) {
        case 0:
            if (!near(e, 64)) return;
            e->disp_mode = 1;
            e->R_No[0] = e->work2[kMode] == 1 ? 4 : 1;
            break;
        case 1:
            if (gs().item_decided[s] == 0) {
                if (gs().side_choice[s] && e->work2[kMode] == 0) {
                    // Both panels count down the same byte, so a value of 2 lets each refresh its
                    // look once before side_choice is cleared. With 1, the first panel to run
                    // would clear the request and the second would keep its old look. The test for
                    // > 0 stops a spent byte from wrapping.
                    if (gs().choice_settle[s] > 0) --gs().choice_settle[s];
                    if (gs().choice_settle[s] == 0) gs().side_choice[s] = 0;
                    candidateLook(e, candidatePicked(e));
                }
            } else {
                e->work2[kCount] = 1;
                // From progress 8 on the decision is not played, and bit 7 of item_decided is not
                // set here either.
                e->R_No[0] = gs().side_progress[s] < 8 ? 2 : 4;
            }
            break;
        case 2:
            if (--e->work2[kCount] <= 0) {
                e->R_No[0] = 3;
                e->work2[kCount] = 20;
                candidateLook(e, candidatePicked(e));
            }
            break;
        case 3:
            // The step after the switch runs too, so the picture animates at double rate during
            // these 20 frames.
            if (!gs().wipe_active) anim_step(e);
            if (--e->work2[kCount] <= 0) {
                e->R_No[0] = 4;
                // Bit 7 reports that the decision has been played, and the lower bits stay: 1
                // becomes 0x81. Both panels may set it without harm.
                gs().item_decided[s] |= 0x80;
                candidateLook(e, candidatePicked(e));
            }
            break;
        case 4:
            if (!near(e, 64)) {
                e->R_No[0] = 5;
                e->disp_mode = 0;
                return;
            }
            drawScreen(e);
            return;
        default:
            effect_free(e);
            return;
    }
    if (e->work2[kMode] == 0 && !gs().wipe_active) anim_step(e);
    drawScreen(e);
}

// ---- Ball flash (0x72) --------------------------------------------------------------------------

constexpr int16_t kRandom = 4;  // work word

void effect_72_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->disp_mode = 1;
            e->work[kRandom] = int16_t(random_64() & 15);
            // Added once, on the set-up call, to the base column from the spawner: value 10 gives
            // 34 + 4 = 38.
            e->anim_col = int16_t(e->anim_col + flash_col_add[e->work[kRandom]]);
            anim_set(e, 0, e->anim_col);
            return;
        case 1:
            // A stop freezes the animation but not the drawing, so the flash stays visible. Once
            // an event ends it, the record is hidden on the next call and freed two calls after
            // that.
            if (!gs().ko_slow_skip && !gs().play_stop) {
                anim_step(e);
                if (e->frame.anim_event != 0) e->R_No[0] = 2;
            }
            obj_set_disp_pos(e);
            disp_obj(e);
            return;
        case 2:
            e->R_No[0] = 3;
            e->disp_mode = 0;
            return;
        case 3:
            e->R_No[0] = 4;
            return;
        default:
            effect_free(e);
            return;
    }
}

// ---- Title halves (0x8d) ------------------------------------------------------------------------

void effect_8d_routine(ObjWork* e) {
    // No state frees the record: the halves stay until something else clears their layer.
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = 1;
        anim_set(e, 0, e->anim_col);
    } else {
        e->zoom_x = e->zoom_y = 63;
    }
    drawScreen(e);
}

// The columns whose frame argument counts; for others the start frame stays 0 and the first frame
// is shown.
bool boxedColumn(int16_t column) {
    static constexpr int16_t kColumns[] = {6, 12, 16, 32, 33, 34, 58, 59, 60, 79, 80, 81};
    for (int16_t c : kColumns)
        if (c == column) return true;
    return false;
}

}  // namespace

int32_t effect_6d_spawn_screen_sprite(int16_t column, int16_t frame, int16_t row, int16_t box) {
    if (row < 0 || row >= int16_t(kScreenPicRows)) return -1;
    ObjWork* e = take(0x6d, 13);
    if (!e) return -1;
    const int16_t* r = screen_pic_rows[row];
    e->base_attr = 0x90;
    e->bg_layer = 4;
    e->anim_col = column;
    setPixel(e, r[0] + originX(), r[1] + originY());
    e->base_prio_e = r[2];
    e->work2[kMargin] = r[3];
    if (boxedColumn(column)) e->work2[kStartFrame] = frame;
    if (column == 32 && box) effect_3b_spawn(e, e->bg_layer, 4, 1);
    return 0;
}

// Applies the look at once from the current cursor, without waiting for the routine's refresh in
// state 1.
void effect_8c_column(ObjWork* e) {
    candidateLook(e, candidatePicked(e));
}

int32_t effect_8c_spawn(int16_t item, int16_t mode, int16_t) {
    if (item != 1 && item != 2) return -1;
    ObjWork* e = take(0x8c, 13);
    if (!e) return -1;
    e->base_attr = 0x2090;
    e->bg_layer = 4;
    e->work2[kItem] = item;
    e->work2[kMode] = mode;
    // Item 1 stands at y 148 from the origin, item 2 at 148 - 104 = 44.
    int32_t x = 504 + originX(), y = 148 + originY();
    e->prio = 17;
    if (item == 2) {
        y -= 104;
        e->prio = 18;
    }
    if (mode == 1) {
        y -= 1;
        x += 3;
        e->anim_col = 17;
        // Item 1 shows frame 1 of column 17 and item 2 frame 2.
        e->work2[kStartFrame] = int16_t(item - 1);
        setPixel(e, x, y);
        anim_set_frame(e, 0, e->anim_col, int16_t(e->work2[kStartFrame] + 1), 0);
    } else {
        setPixel(e, x, y);
        // Reads the item number from work2, so that word must be filled in first.
        candidateLook(e, candidatePicked(e));
    }
    return 0;
}

int32_t effect_72_spawn(ObjWork* owner) {
    if (!owner) return -1;
    ObjWork* e = take(0x72, 14);
    if (!e) return -1;
    e->side = 0;
    e->draw_flag = 1;
    e->owner = owner;
    e->attr_flags = 0;
    e->base_attr = 0x20;
    e->bg_layer = 2;
    e->layer_pos = &gs().bg_layer_set[1].disp_x;
    // Position and priority are taken from the owner once; the routine does not read the owner
    // again, so the flash stays where it was born.
    e->prio = int16_t(owner->prio - 1);
    e->anim_col = 34;
    e->on_layer = 0;
    e->facing = 0;
    setPixel(e, owner->x >> 16, owner->y >> 16);
    return 0;
}

int32_t effect_8d_spawn(int16_t half) {
    if (half != 0 && half != 1) return -1;
    // Shown from the prop group (the halves' columns are pictures of its table).
    ObjWork* e = take(0x8d, 14);
    if (!e) return -1;
    e->attr_flags = 0x4200;
    e->draw_flag = 1;
    e->bg_layer = 1;
    e->zoom_x = e->zoom_y = 63;
    e->anim_col = half == 0 ? 89 : 90;
    setPixel(e, 512, 144);
    e->prio = e->def_prio = half == 0 ? 69 : 68;
    return 0;
}

namespace screen_pictures_small {

// The numbers must match those the spawners pass to take().
void registerKinds() {
    effect_kind_register(0x6d, effect_6d_routine, nullptr);
    effect_kind_register(0x72, effect_72_routine, nullptr);
    effect_kind_register(0x8c, effect_8c_routine, nullptr);
    effect_kind_register(0x8d, effect_8d_routine, nullptr);
}

}  // namespace screen_pictures_small
