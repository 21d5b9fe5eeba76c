/*
 * Runs three kinds of helper record: a one-action timer (0x3A), an outline (0x3B) and a band
 * (0x3E). The spawners take a pool record and fill its work words, and the handlers registered at
 * the end of the file then advance it one frame per call. R_No[0] holds the state of the timer and
 * the outline, while the band has no states and redraws from its owner on each call. Outline and
 * band copy their place from the owner record and free themselves once it is gone or inactive. The
 * timer's actions work on shared game state (screen slots, flow flags, wipe, sound), so their
 * results outlive the record.
 */
#include "game/logic/effects/menu_frames.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

using screen_fx::setFrame;

constexpr uint32_t kFadeDepth = 3;
// The x and y offset from the owner by outline type, copied to work2[5] and work2[6] at spawn.
// Type 1 sits 4 pixels to the side and type 4 sits at y - 128; the others lie on the owner.
constexpr int16_t kOutlineOffsets[kOutlineTypes][2] = {{0, 0}, {4, 0},    {0, 0},
                                                       {0, 0}, {0, -128}, {0, 0}};
// Boxes of type 5 by the owner's frame: left, width, top, height.
constexpr int16_t kFrameBoxes[][4] = {
    {-48, 96, -40, 16}, {-56, 112, -40, 16}, {-48, 104, -40, 16}, {-64, 128, -40, 16},
    {-40, 80, -40, 16}, {-72, 144, -40, 16}, {-56, 120, -40, 16}, {-48, 96, -40, 24},
};
// The row count follows the table: its 8 rows give 8, so a new row widens the clamp in frameBox
// without another edit.
constexpr int16_t kFrameBoxRows = int16_t(sizeof kFrameBoxes / sizeof kFrameBoxes[0]);

ObjWork* takeRecord(int16_t number) {
    return screen_fx::take(number, kKindEffect);
}

void setBox(ObjWork* e, int16_t left, int16_t width, int16_t top, int16_t height) {
    e->box_x = left;
    e->box_w = width;
    e->box_y = top;
    e->box_h = height;
}

// The box row of a type-5 outline: frame bases past the table take its last row.
void frameBox(ObjWork* e) {
    // The owner's frame base is not limited to the table, so it is clamped at both ends: -3 takes
    // row 0 and 500 takes row 7, whose height is 24 instead of 16.
    const int16_t row = e->work2[2] < 0                ? 0
                        : e->work2[2] >= kFrameBoxRows ? kFrameBoxRows - 1
                                                       : e->work2[2];
    setBox(e, kFrameBoxes[row][0], kFrameBoxes[row][1], kFrameBoxes[row][2], kFrameBoxes[row][3]);
}

bool gameOn() {
    return gs().game_on != 0;
}

// ---- Delayed action (0x3a) ----------------------------------------------------------------------

// One frame of a slot slide by `step` (16.16); true when the slot has arrived at its goal.
bool slotSlide(int16_t n, int32_t step, int32_t speed) {
    ScreenSlot& s = gs().screen_slot[n];
    s.pos_x += step;
    // The goal is in whole pixels and made of two parts: a goal of 90 with an offset of 5 stops
    // the slot at 95.
    const int32_t goal = int32_t(gs().screen_slot_goal_x[n]) + gs().screen_slot_goal_dx[n];
    const int32_t x = s.pos_x >> 16;
    // Only the sign of `speed` matters here; it tells from which side the goal is approached. A
    // speed of 0 takes the same test as a negative one.
    if (speed > 0 ? x < goal : x > goal) return false;
    // The last step may overshoot, so the slot is put exactly on the goal: at 10 pixels a frame it
    // would reach 100, and 95 is stored. The fraction is dropped too.
    s.pos_x = goal << 16;
    // Bit 0 reports the arrival; the other flag bits are kept, unlike in action 7, which
    // overwrites the whole word.
    gs().screen_flow_flags |= 1;
    return true;
}

// Slot numbers come from the callers' parameter: numbers outside the slot table end the action.
bool slotValid(int16_t n) {
    return n >= 0 && n < int16_t(kScreenSlots);
}

// R_No[1] selects the action and R_No[2] its phase. effect_3a calls this while R_No[0] is 1;
// raising it to 2 makes the next call free the record, and an action that leaves it alone runs
// again next frame.
void action(ObjWork* e) {
    const int16_t param = e->work2[0];
    auto done = [e] { ++e->R_No[0]; };
    switch (e->R_No[1]) {
        case 0:
            // The range test must stay first: the short circuit keeps a bad slot number from
            // indexing the slot table.
            if (!slotValid(param) ||
                slotSlide(param, gs().screen_slot[param].speed_x, gs().screen_slot[param].speed_x))
                done();
            break;
        case 1:
            if (e->R_No[2] == 0) {
                wipe_close_step(1);
                // The closing phase lasts as many frames as wipe_hold contains on entry, and at
                // least one. The count belongs to the game state and is not set here, so it has to
                // be in place before the action starts.
                if (--gs().wipe_hold <= 0) {
                    wipe_reset();
                    e->R_No[2] = 1;
                }
            } else if (wipe_open_step(1) == 1) {
                e->R_No[0] = 2;
            }
            break;
        case 4:
            // Level 255 for 10 frames, then 16 less every 4 frames; ends below 0.
            if (e->R_No[2] == 0) {
                // The spawner left the delay in work2[1], so the level has to be set before it is
                // first read. Set-up and the first fill happen in the same frame.
                e->work2[1] = 255;
                e->work[0] = 10;
                e->R_No[2] = 1;
            }
            // Tested before drawing, so a negative level never reaches the unsigned conversion.
            // The level goes 255, 239 ... 15, then -1: 10 + 15 * 4 = 70 drawn frames, and the next
            // one ends the action.
            if (e->work2[1] < 0) {
                e->R_No[0] = 2;
                break;
            }
            fade_fill(uint32_t(e->work2[1]), uint32_t(param) & 0xFF);
            if (--e->work[0] <= 0) {
                e->work2[1] = int16_t(e->work2[1] - 16);
                e->work[0] = 4;
            }
            break;
        case 6:
            // With the game off the request is dropped, not postponed, since the action finishes
            // either way. Unlike actions 8 and 9, this one does not look at sound_mute.
            if (gameOn()) sound_request(uint16_t(param));
            done();
            break;
        case 7:
            gs().screen_flow_flags = 1;
            done();
            break;
        case 8:
            if (gameOn() && !gs().sound_mute) sound_play(uint16_t(param));
            done();
            break;
        case 9:
            // The integer division gives 60.
            if (gameOn() && !gs().sound_mute) bgm_fade_to(uint16_t(param), 32768 / 546);
            done();
            break;
        case 10:
            if (e->R_No[2] == 0) {
                // The parameter is the starting level. logo_go is cleared in the same step, so a
                // go given before the first action frame is lost.
                e->work2[1] = param;
                gs().logo_go = 0;
                e->R_No[2] = 1;
            }
            if (++e->work[0] >= 2) {
                e->work[0] = 0;
                // One level every second frame: from 0 the logo reaches 8 after 16 frames, waits
                // there for logo_go, then climbs to 16. No branch ends the action, so it goes on
                // drawing at the final level.
                if (e->work2[1] < 8 || (gs().logo_go && e->work2[1] < 16)) ++e->work2[1];
            }
            logo_draw(e->work2[1]);
            break;
        case 12:
        case 13:
        case 14: {
            if (!slotValid(param)) {
                done();
                break;
            }
            int32_t factor = e->R_No[1] == 12 ? 3 : e->R_No[1] == 13 ? 5 : 1;
            // Action 14 keeps factor 1. For 12 and 13, a skippable slide lets button_speedup
            // decide what becomes of the 3 or 5.
            if (e->R_No[1] != 14 && gs().slide_skippable) factor = button_speedup(factor);
            // The step uses the speed from before this frame's acceleration: 2 pixels with factor
            // 3 moves 6. The factor is not stored back, so it does not build up from frame to
            // frame.
            const int32_t step = factor * gs().slot_slide_speed;
            gs().slot_slide_speed += gs().slot_slide_accel;
            if (slotSlide(param, step, gs().slot_slide_speed)) done();
            break;
        }
        case 15:
            // An index outside the marks writes nothing, yet the action still finishes.
            if (param >= 0 && param < int16_t(kFlowMarks)) gs().flow_marks[param] = 1;
            done();
            break;
        case 16:
            if (slotValid(param))
                screen_slot_set_pos(param, gs().screen_slot[param].pos_x >> 16,
                                    (gs().screen_slot[param].pos_y >> 16) + 256);
            done();
            break;
        case 17:
            if (slotValid(param))
                screen_slot_set_pos(param, (gs().screen_slot[param].pos_x >> 16) + 512,
                                    gs().screen_slot[param].pos_y >> 16);
            done();
            break;
        case 18:
            // The slot and its place are fixed here; the parameter is ignored.
            screen_slot_set_pos(2, 1152, 0);
            done();
            break;
        default:  // 2, 3, 5, 11 and numbers past the table: the record stays until its layer is
                  // freed
            break;
    }
}

void effect_3a(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            // The frame that ends the delay does not act yet: with a delay of 3 the action first
            // runs on frame 4. A delay of 0 or less behaves like 1.
            if (--e->work2[3] <= 0) e->R_No[0] = 1;
            break;
        case 1:
            action(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- Outline (0x3b) and band (0x3e) -------------------------------------------------------------

void outlineDraw(ObjWork* e) {
    if (e->work2[7] == 4 || e->work2[7] == 5)
        disp_obj_box_screen(e);
    else
        disp_obj_screen(e);
}

// Copies the owner's current place plus the offsets, then rebuilds x and y from the whole pixels
// so that both pairs agree. It must run before the view test, which would otherwise judge last
// frame's place.
void follow(ObjWork* e) {
    const ObjWork* o = e->owner;
    e->disp_x = int16_t(o->disp_x + e->work2[5]);
    e->disp_y = int16_t(o->disp_y + e->work2[6]);
    e->x = int32_t(e->disp_x) << 16;
    e->y = int32_t(e->disp_y) << 16;
    e->prio = e->base_prio = int16_t(o->prio + e->work2[0]);
}

// The outline's view test: its bg_layer word is its slot + 1, and slot n is seen through layer n.
bool outlineFar(const ObjWork* e) {
    return bg_obj_far_from_layer(e, uint32_t(e->bg_layer - 1), 224);
}

// States: 0 sets up, 1 waits to come into view, 2 shows and follows, 3 and 99 lead to release, 4
// is pinned to slot 0.
void effect_3b(ObjWork* e) {
    if (!e->owner || !e->owner->active) {
        e->disp_mode = 0;
        effect_free(e);
        return;
    }
    const int16_t type = e->work2[7];
    // While the flow holds, a type-4 box leaves whatever state it is in. The test against 4 makes
    // the set-up run once, and since state 4 has no way back, clearing flow_hold does not return
    // the box to its owner.
    if (type == 4 && gs().flow_hold && e->R_No[0] != 4) {
        e->R_No[0] = 4;
        e->bg_layer = 1;
        e->disp_mode = 1;
        e->prio = 8;
        setFrame(e);
    }
    switch (e->R_No[0]) {
        case 0:
            setFrame(e);
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1:
            follow(e);
            if (!outlineFar(e)) {
                e->disp_mode = 1;
                e->R_No[0] = 2;
            }
            break;
        case 2:
            // work2[2] remembers the frame base the box was made for, so the box is picked again
            // only when the owner's changes.
            if (type == 5 && e->owner->work2[2] != e->work2[2]) {
                e->work2[2] = e->owner->work2[2];
                frameBox(e);
            }
            follow(e);
            if (outlineFar(e)) {
                e->disp_mode = 0;
                e->R_No[0] = 3;
            }
            break;
        case 3:
            // Leaving the view is final: the outline is hidden in one frame, passes through 99 in
            // the next and is freed in the one after, even if the owner has come back by then.
            e->R_No[0] = 99;
            return;
        case 4:
            e->disp_x = int16_t(gs().screen_slot[0].pos_x >> 16);
            e->disp_y = int16_t((gs().screen_slot[0].pos_y >> 16) - 16);
            break;
        default:
            effect_free(e);
            return;
    }
    // disp_off suppresses drawing only; states and places keep advancing.
    if (e->disp_mode && !gs().disp_off) outlineDraw(e);
}

void effect_3e(ObjWork* e) {
    if (!e->owner || !e->owner->active) {
        effect_free(e);
        return;
    }
    e->disp_x = int16_t(e->owner->disp_x + e->work2[5]);
    e->disp_y = int16_t(e->owner->disp_y + e->work2[6]);
    e->prio = int16_t(e->owner->prio + 1);
    if (!gs().disp_off) disp_obj_box_screen(e);
}

// Without a spawning record the delay is 1 and the parameter 0.
int32_t spawn3a(ObjWork* obj, int16_t variant) {
    // By number: the variant is the action; the spawning record's work2[3] and work2[0] carry
    // the delay and the parameter.
    return effect_3a_spawn_delayed_action(variant, obj ? obj->work2[3] : 1,
                                          obj ? obj->work2[0] : 0);
}
int32_t spawn3b(ObjWork* obj, int16_t variant) {
    return obj ? effect_3b_spawn(obj, obj->bg_layer, variant, 1) : -1;
}
int32_t spawn3e(ObjWork* obj, int16_t variant) {
    return obj ? effect_3e_spawn(obj, variant) : -1;
}

}  // namespace

int32_t effect_3a_spawn_delayed_action(int16_t action, int16_t delay, int16_t parameter) {
    ObjWork* e = takeRecord(0x3A);
    if (!e) return -1;
    e->R_No[1] = action;
    e->work2[3] = delay;
    e->work2[1] = delay;
    e->work2[0] = parameter;
    return 0;
}

int32_t effect_3b_spawn(ObjWork* owner, int16_t bg_layer, int16_t type, int16_t prio_step) {
    // Checked before a record is taken, so a refused spawn does not use up a pool entry.
    if (!owner) return -1;
    ObjWork* e = takeRecord(0x3B);
    if (!e) return -1;
    // The type comes from the caller's part number: types past the table take type 0's look.
    const int16_t t = type >= 0 && type < kOutlineTypes ? type : 0;
    e->owner = owner;
    e->bg_layer = bg_layer;
    e->act_col = 19;
    // work2[7] keeps the type for good, while work2[2] is the frame base, which type 5 replaces
    // with its owner's below.
    e->work2[2] = e->work2[7] = t;
    e->work2[5] = kOutlineOffsets[t][0];
    e->work2[6] = kOutlineOffsets[t][1];
    e->work2[0] = prio_step;
    e->x = owner->x + (int32_t(e->work2[5]) << 16);
    e->y = owner->y + (int32_t(e->work2[6]) << 16);
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    e->prio = e->base_prio = int16_t(owner->base_prio + prio_step);
    e->base_attr = 0x1FF;
    e->alpha = 0x80;
    e->gfx_group = screen_fx::kScreenGroup;
    e->render_kind = int16_t(gfx_group_kind(uint32_t(e->gfx_group)));
    if (t == 4) {
        e->base_attr = 1;
        setBox(e, -200, 400, -16, 272);
    } else if (t == 5) {
        e->act_col = 82;
        e->work2[2] = owner->work2[2];
        e->base_attr = 1;
        // Needs work2[2] from the owner, so it comes after that assignment.
        frameBox(e);
    }
    return 0;
}

int32_t effect_3e_spawn(ObjWork* owner, int16_t type) {
    if (!owner) return -1;
    ObjWork* e = takeRecord(0x3E);
    if (!e) return -1;
    (void)type;  // type 0 is the only band: offsets (0, 0)
    e->owner = owner;
    // Set once here, because the band's handler never changes it.
    e->disp_mode = 1;
    e->bg_layer = owner->bg_layer;
    e->base_attr = 1;
    e->alpha = 0xB3;
    e->gfx_group = screen_fx::kScreenGroup;
    e->render_kind = int16_t(gfx_group_kind(uint32_t(e->gfx_group)));
    setBox(e, -190, 380, -46, 30);
    return 0;
}

void logo_draw(int16_t level) {
    static constexpr char kLogo[] = "ARENA";
    const int16_t l = level < 0 ? 0 : level > 16 ? 16 : level;
    // Levels 1-8 spell the letters in, 9-16 brighten them through colour rows 20-27.
    char line[sizeof kLogo] = {};
    // Rounds l * 5 / 8 up: level 1 shows 1 letter, 2 and 3 show 2, 4 shows 3, and 7 already shows
    // 5. Level 0 gives no letters and nothing is printed.
    const int32_t letters = l >= 8 ? 5 : (l * 5 + 7) / 8;
    // The buffer starts zeroed and is one byte longer than the word, so a partial copy is still
    // terminated.
    std::memcpy(line, kLogo, size_t(letters));
    if (letters > 0)
        print_text_scaled(112.0f, 48.0f, uint32_t(20 + (l > 8 ? l - 9 : 0)), line, 4.0f, 0, 2);
}

namespace screen_fx {

void registerMenuFrames() {
    // The number in each call must match the one its spawner passes to takeRecord, or records
    // would run under another kind's handler.
    effect_kind_register(0x3A, effect_3a, spawn3a);
    effect_kind_register(0x3B, effect_3b, spawn3b);
    effect_kind_register(0x3E, effect_3e, spawn3e);
}

}  // namespace screen_fx
