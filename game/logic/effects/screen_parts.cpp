/*
 * Drives the pieces of the menu and select screens: timer digits, panels, headings, character
 * pictures, items and plates. Most pieces belong to a part number that indexes shared state, delay
 * and variant arrays. A state written there is picked up by the piece's routine, carried out once
 * the delay has run down, and usually answered by writing 0 back. R_No[0] holds the piece's own
 * copy of the state and work[2] the stage within it. Positions mostly come from a screen slot, and
 * bg_layer holds the slot number plus one.
 */
#include "game/logic/effects/screen_parts.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/select_effects.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

using screen_fx::drawAtPosition;
using screen_fx::setFrame;

// Places of the select-timer digits and headings by part number 0-10.
constexpr int16_t kPartPlaces[11][2] = {{84, 20}, {92, 44},  {92, 44},  {152, 22},
                                        {8, 20},  {160, 22}, {176, 22}, {16, 20},
                                        {32, 20}, {150, 32}, {166, 32}};

// Takes a record and stores the part number in work2[1], where partIndex reads it back each frame.
// Gives null when there is no record, and the spawners turn that into -1.
ObjWork* takePiece(int16_t number, int16_t part) {
    ObjWork* e = screen_fx::takeDrawn(number, kKindEffect);
    if (!e) return nullptr;
    e->work2[1] = part;
    e->tables[0] = menu_anim_table();
    return e;
}

uint8_t partIndex(const ObjWork* e) {
    return uint8_t(e->work2[1]);  // work2[1] is set from a bounded part number
}

void drawPiece(ObjWork* e) {
    drawAtPosition(e);
}

// Follows the part's state: a new state restarts the step's stage (work[2]).
void resync(ObjWork* e) {
    const uint8_t state = gs().screen_part_state[partIndex(e)];
    // Spawners that set R_No[0] to -1 make this differ on the first frame whatever byte is stored,
    // so the stage is sure to start at 0.
    if (state != e->R_No[0]) {
        e->R_No[0] = state;
        e->work[2] = 0;
    }
}

// The sync step of members without resync: takes the state byte; a new step starts at stage 0.
void syncPiece(ObjWork* e, uint8_t p) {
    // Used only while the piece is at rest, so a state written during a running step waits until
    // that step has finished, unless the step looks for it.
    e->R_No[0] = gs().screen_part_state[p];
    if (e->R_No[0]) e->work[2] = 0;
}

// Visible with its frame: the moving stage of a slide begins.
void showPiece(ObjWork* e) {
    e->disp_mode = 1;
    setFrame(e);
    e->work[2] = 1;
}

// Appear: visible at (x, y) pixels with its frame, and back to rest at once.
void appearAt(ObjWork* e, uint8_t p, int32_t x, int32_t y) {
    e->x = x << 16;
    e->y = y << 16;
    e->disp_mode = 1;
    setFrame(e);
    screen_part_rest(e, p);
}

// One moving frame of a slide that hands its state back unconditionally on arrival.
void slideToRest(ObjWork* e, uint8_t p) {
    // Clears the shared state even if another was written during the slide; effect_39, effect_45
    // and effect_42 check for that case instead.
    if (!screen_fx::slideTo(e, 1)) return;
    gs().screen_part_state[p] = 0;
    e->R_No[0] = 0;
    e->work[2] = 0;
}

// The slide out: a hidden piece frees itself at once; after the delay it takes speed (vx, ax)
// and moves until it is more than 192 + margin from its slot, hides, and frees itself on the next
// frame. True once freed.
bool slideOut(ObjWork* e, uint8_t p, int16_t margin, int32_t vx, int32_t ax) {
    if (e->work[2] == 0) {
        if (!e->disp_mode) {
            effect_free(e);
            return true;
        }
        // When the delay runs out there is no return, so the first movement falls on the same
        // frame.
        if (!screen_part_delay_tick(p)) return false;
        e->vx = vx;
        e->ax = ax;
        e->work[2] = 1;
    }
    if (e->work[2] == 2) {
        effect_free(e);
        return true;
    }
    // The position moves before the speed grows, so the first move is exactly the vx passed in.
    e->x += e->vx;
    e->vx += e->ax;
    // bg_layer is one above the layer index, hence the minus one.
    if (bg_obj_far_from_layer(e, uint32_t(e->bg_layer - 1), margin)) {
        e->disp_mode = 0;
        e->work[2] = 2;
    }
    return false;
}

// ---- Select-timer digit (0x2a) ------------------------------------------------------------------

bool tensPart(int16_t part) {
    // Tells which digit of the timer a part shows: 5, 7 and 9 take the high nibble and the other
    // parts the low one.
    return part == 5 || part == 7 || part == 9;
}
// Frames 0-9 and 10-19 are two sets of digits; parts 7 and up use the second.
int16_t digitSet(int16_t part) {
    return part >= 7 ? 10 : 0;
}
// The timer is BCD, one decimal digit per nibble. With 0x47, part 5 gives frame 4 and part 8 gives
// 7 + 10 = 17.
int16_t digitFrame(int16_t part, uint8_t value) {
    const int16_t d = tensPart(part) ? int16_t(value >> 4) : int16_t(value & 0x0F);
    // Digits past 9 in a malformed BCD byte show 9.
    return int16_t((d > 9 ? 9 : d) + digitSet(part));
}

// State 0 places the digit, 1 slides it in, 2 slides it out, 3 counts and 4 makes it vanish. Both
// ways in write state 3 to the shared array, and the next resync takes it over.
void effect_2a(ObjWork* e) {
    const int16_t part = e->work2[1];
    const uint8_t p = partIndex(e);
    resync(e);
    const int16_t tx = kPartPlaces[part][0], ty = kPartPlaces[part][1];
    switch (e->R_No[0]) {
        case 0:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(part)) break;
                // Parts 9 and 10 are placed relative to slot 3 and its goal, then wait in stage 1
                // until they are near that layer. The other parts have fixed places and appear at
                // once.
                if (part >= 9) {
                    e->x = int32_t(tx + gs().screen_slot_goal_x[3] + gs().screen_slot_goal_dx[3])
                           << 16;
                    e->y = int32_t(ty + (gs().screen_slot[3].pos_y >> 16)) << 16;
                    e->work[2] = 1;
                } else {
                    e->x = int32_t(tx + 512) << 16;
                    e->y = int32_t(ty) << 16;
                    e->work[2] = 2;
                }
            }
            if (e->work[2] == 1 && bg_obj_far_from_layer(e, 3, 32)) break;
            e->disp_mode = 1;
            setFrame(e);
            gs().screen_part_state[p] = 3;
            break;
        case 1:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(part)) break;
                e->work2[4] = int16_t(tx + 512);
                e->y = int32_t(ty) << 16;
                // Variant 4 comes in leftwards from 800 at a constant 16 pixels a frame. Otherwise
                // the digit starts at 224 and moves right, gaining half a pixel a frame.
                if (gs().screen_part_variant[p] == 4) {
                    e->x = 800 << 16;
                    e->vx = -16 << 16;
                    e->ax = 0;
                } else {
                    e->x = 224 << 16;
                    e->vx = 16 << 16;
                    e->ax = 0x8000;
                }
                e->disp_mode = 1;
                setFrame(e);
                e->work[2] = 1;
                break;
            }
            if (screen_fx::slideTo(e, 1)) gs().screen_part_state[p] = 3;
            break;
        case 2:
            if (e->work[2] == 0) {
                // A digit that was never shown has nothing to slide out, so it goes straight to
                // stage 99 and is freed on the next frame.
                if (!e->disp_mode) {
                    e->work[2] = 99;
                    break;
                }
                if (!screen_part_delay_tick(part)) break;
                const bool left = gs().screen_part_variant[p] == 4;
                e->vx = (left ? -16 : 16) << 16;
                e->ax = left ? -0x8000 : 0x8000;
                e->work[2] = 1;
                break;
            }
            if (e->work[2] == 99) {
                effect_free(e);
                return;
            }
            e->x += e->vx;
            e->vx += e->ax;
            if (bg_obj_far_from_layer(e, 2, 16)) {
                e->disp_mode = 0;
                e->work[2] = 99;
            }
            break;
        case 3:
            // The spawner's count of 10 holds the digit first; when it reaches 0,
            // select_timer_state is cleared.
            if (e->work2[3] > 0) {
                if (--e->work2[3] == 0) gs().select_timer_state = 0;
                break;
            }
            // facing_wanted serves here as the last timer value shown, so the frame is rebuilt
            // only when the timer has changed.
            if (gs().select_timer != uint8_t(e->facing_wanted)) {
                e->facing_wanted = gs().select_timer;
                e->work2[2] = digitFrame(part, gs().select_timer);
                setFrame(e);
            }
            break;
        case 4:
            if (screen_part_vanish(e, part)) return;
            break;
        default:
            break;
    }
    drawPiece(e);
}

// ---- Delayed sprite (0x2b) ----------------------------------------------------------------------

void effect_2b(ObjWork* e) {
    // Works without the shared part arrays, counting its own delay in work2[3]. While waiting it
    // returns before drawing; a delay of 3 shows the sprite on the third frame, and 1 or less on
    // the first.
    if (e->R_No[0] == 0) {
        if (--e->work2[3] > 0) return;
        e->disp_mode = 1;
        if (e->tables[0]) anim_set(e, 0, e->act_col);
        e->R_No[0] = 1;
    } else if (e->tables[0]) {
        anim_step(e);
    }
    drawPiece(e);
}

// ---- Menu panel (0x39) -------------------------------------------------------------------------

const ScreenSlot& slotOfPiece(const ObjWork* e) {
    return gs().screen_slot[e->bg_layer - 1];  // bg_layer is set from a bounded slot
}

// Positions are worked out from the slot when a state begins, so a panel already at rest does not
// follow a slot that moves later.
void effect_39(ObjWork* e) {
    const uint8_t p = partIndex(e);
    resync(e);
    const ScreenSlot& s = slotOfPiece(e);
    const int32_t sx = s.pos_x >> 16, sy = s.pos_y >> 16;
    switch (e->R_No[0]) {
        case 1:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(p)) break;
                // Starts 384 pixels left of the slot and slides right to the slot's own x, held in
                // work2[4].
                e->x = (sx - 384) << 16;
                e->y = (sy + 236) << 16;
                e->prio = 70;
                e->work2[4] = int16_t(sx);
                e->vx = 16 << 16;
                e->ax = 0x8000;
                e->disp_mode = 1;
                setFrame(e);
                e->work[2] = 1;
                break;
            }
            if (screen_fx::slideTo(e, 1)) {
                // Clears the request only if it is still the slide's own. A state written during
                // the slide survives and is taken over at once, with the stage back at 0.
                if (gs().screen_part_state[p] == 1) gs().screen_part_state[p] = 0;
                e->R_No[0] = gs().screen_part_state[p];
                e->work[2] = 0;
            }
            break;
        case 2:
            if (!screen_part_delay_tick(p)) break;
            // For this state the variant byte carries the new frame number, not a direction.
            e->work2[2] = gs().screen_part_variant[p];
            setFrame(e);
            screen_part_rest(e, p);
            break;
        case 3:
            if (!screen_part_delay_tick(p)) break;
            // A panel spawned with type 999 gets priority 30 in place of 70.
            e->prio = e->work[6] == 999 ? 30 : 70;
            appearAt(e, p, sx, sy + 236);
            break;
        case 4:
            if (screen_part_leave(e, p)) return;
            break;
        case 5:
            // This state takes two frames: the first places and shows the panel without waiting
            // for a delay, and the second puts the part back to rest.
            if (e->work[2] == 1) {
                screen_part_rest(e, p);
                e->work[2] = 0;
                break;
            }
            e->x = sx << 16;
            e->y = (sy + 16) << 16;
            e->prio = 78;
            e->work2[2] = gs().screen_part_variant[p];
            e->disp_mode = 1;
            setFrame(e);
            e->work[2] = 1;
            break;
        default:
            break;
    }
    // The band sprite has its own drawing call and does not go through drawPiece, so the active,
    // visible and suppressed checks have to be made here.
    if (e->frame.sprite == kPanelBandSprite) {
        e->disp_x = int16_t(e->x >> 16);
        e->disp_y = int16_t(e->y >> 16);
        if (e->active && e->disp_mode && !disp_suppressed()) panel_band_draw(e);
        return;
    }
    drawPiece(e);
}

// ---- Select heading (0x45) ---------------------------------------------------------------------

void effect_45(ObjWork* e) {
    const uint8_t p = partIndex(e);
    const int16_t type = e->work2[1];
    resync(e);
    switch (e->R_No[0]) {
        case 1:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(p)) break;
                // Headings 0 to 2 bring a 0x3b companion with them. It is spawned in stage 0, so
                // it is made once per slide.
                if (type <= 2) effect_3b_spawn(e, e->bg_layer, type, 1);
                e->x = 800 << 16;
                if (gs().screen_part_variant[p] == 4) {
                    e->vx = -16 << 16;
                    e->ax = 0;
                } else {
                    e->vx = 16 << 16;
                    e->ax = 0x8000;
                }
                e->disp_mode = 1;
                setFrame(e);
                // No break follows, so the heading also makes its first move on the frame it
                // appears.
                e->work[2] = 1;
            }
            if (screen_fx::slideTo(e, 1)) {
                // A state written meanwhile by the task wins.
                if (gs().screen_part_state[p] == 1) gs().screen_part_state[p] = 0;
                e->R_No[0] = gs().screen_part_state[p];
                e->work[2] = 0;
            }
            break;
        case 2:
            // The heading leaves with the speed and acceleration its record holds at that moment,
            // not with fixed values.
            if (slideOut(e, p, 128, e->vx, e->ax)) return;
            break;
        case 3:
            if (!screen_part_delay_tick(p)) break;
            // work2[4] is the table place plus 512 from the spawner, the same x at which the slide
            // in stops.
            appearAt(e, p, e->work2[4], kPartPlaces[type][1]);
            break;
        case 4:
            if (screen_part_leave(e, p)) return;
            break;
        default:
            break;
    }
    drawPiece(e);
}

// ---- Generic screen part (0x4b) -----------------------------------------------------------------

void effect_4b(ObjWork* e) {
    const uint8_t p = partIndex(e);
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = gs().screen_part_state[p];
            e->R_No[1] = 0;
            break;
        case 2:
            if (!screen_part_delay_tick(p)) break;
            e->work2[2] = gs().screen_part_variant[p];
            setFrame(e);
            screen_part_rest(e, p);
            break;
        case 3: {
            if (!screen_part_delay_tick(p)) break;
            const ScreenSlot& s = gs().screen_slot[e->bg_layer - 1];
            // Placed one pixel right of and one below the slot's corner, keeping the slot's
            // fraction.
            e->x = s.pos_x + (1 << 16);
            e->y = s.pos_y + (1 << 16);
            e->prio = 76;
            e->work2[2] = gs().screen_part_variant[p];
            e->disp_mode = 1;
            setFrame(e);
            screen_part_rest(e, p);
            break;
        }
        case 4:
            if (screen_part_leave(e, p)) return;
            break;
        case 1:
            break;
        default:  // states that are not the part's: back to rest
            // Writing 0 back also removes the unknown value from the shared array, so it is not
            // read again on the next frame.
            screen_part_rest(e, p);
            break;
    }
    drawPiece(e);
}

// ---- Chosen-character picture (0x34) ------------------------------------------------------------

constexpr int16_t kChoiceChars = 21;  // 20 characters and the region variant of character 14
// The entry part has its own setup in effect_34_spawn and skips the per-character tables.
constexpr int16_t kChoiceEntryPart = 37;

// Per character: frames to play, and the second word of the row.
constexpr int16_t kChoicePlay[kChoiceChars][2] = {
    {24, 0}, {26, 1}, {28, 2}, {24, 3}, {30, 4}, {26, 5}, {24, 6}, {28, 7}, {26, 8}, {24, 9},
    {30, 10}, {26, 11}, {24, 12}, {28, 13}, {26, 14}, {24, 15}, {30, 16}, {26, 17}, {24, 18},
    {28, 19}, {26, 14}};
// Per side and character: the picture's place (x from 512).
constexpr int16_t kChoicePlace[2][kChoiceChars][2] = {
    {{96, 112}, {100, 112}, {92, 114}, {96, 110}, {98, 112}, {94, 112}, {96, 116}, {100, 110},
     {92, 112}, {96, 112}, {98, 114}, {94, 110}, {96, 112}, {100, 112}, {92, 112}, {96, 114},
     {98, 110}, {94, 112}, {96, 112}, {100, 114}, {92, 112}},
    {{288, 112}, {284, 112}, {292, 114}, {288, 110}, {286, 112}, {290, 112}, {288, 116},
     {284, 110}, {292, 112}, {288, 112}, {286, 114}, {290, 110}, {288, 112}, {284, 112},
     {292, 112}, {288, 114}, {286, 110}, {290, 112}, {288, 112}, {284, 114}, {292, 112}}};

// State 1 slides the picture in, 2 slides it out, 3 plays its animation in place and 4 hides and
// frees it. Shared states are normally read at rest, but the slide in also watches for state 4.
void effect_34(ObjWork* e) {
    const int16_t part = e->work2[1];
    const uint8_t p = partIndex(e);
    const int16_t side = e->side & 1;
    switch (e->R_No[0]) {
        case 0:
            syncPiece(e, p);
            break;
        case 1:
            // Lets a vanish request cut the slide short; slideToRest would otherwise overwrite it
            // with 0 on arrival.
            if (gs().screen_part_state[p] == 4) {
                e->R_No[0] = 4;
                e->work[2] = 0;
                break;
            }
            if (e->work[2] == 0) {
                // Its own delay: both sides' pictures share the entry part.
                if (e->work2[3] > 0 && --e->work2[3] > 0) break;
                showPiece(e);
                break;
            }
            slideToRest(e, p);
            break;
        case 2:
            // Acceleration is 0, so the picture leaves at a steady 15 pixels a frame, to the left
            // for variant 4 and to the right otherwise.
            if (slideOut(e, p, 128, (gs().screen_part_variant[p] == 4 ? -15 : 15) << 16, 0)) return;
            break;
        case 3:
            if (e->work[2] == 0) {
                if (e->work2[3] > 0 && --e->work2[3] > 0) break;
                e->prio = 72;
                e->disp_mode = 1;
                setFrame(e);
                e->work[2] = 1;
                break;
            }
            if (e->work[2] == 1) {
                // Dividing the position by the entry size gives the number of entries passed. With
                // size 4 and 24 to play, position 95 gives 23 and goes on, while 96 gives 24 and
                // stops. The check for a size above 0 prevents a division by zero.
                if (e->tables[0] && e->anim_entry > 0 && e->anim_pos / e->anim_entry < e->work2[0]) {
                    anim_step(e);
                    break;
                }
                e->work[2] = 2;
            }
            // After the animation the picture waits for its side's hold to reach 0, then orders
            // its own vanishing. A delay of 1 makes it hide on the next frame and be freed on the
            // one after.
            if (gs().picture_hold[side] == 0) {
                gs().screen_part_state[p] = 4;
                gs().screen_part_delay[p] = 1;
                // Set here as well, because this routine does not read the shared state while in
                // state 3.
                e->R_No[0] = 4;
                e->work[2] = 0;
            }
            break;
        case 4:
            if (screen_part_vanish(e, part)) return;
            break;
        default:
            screen_part_rest(e, part);
            break;
    }
    drawPiece(e);
}

// ---- Menu item (0x42) ----------------------------------------------------------------------------

constexpr int16_t kItemSubKinds = 16;
constexpr int16_t kItemSlideFirst = 7;  // sub-kinds 7-15 slide in
constexpr int16_t kItemBoxRows = 15;
constexpr int16_t kItemCode = 6;  // work word: the caller's item code

// Appearing place (x, y from the slot, priority) by sub-kind.
constexpr int16_t kItemAppear[kItemSubKinds][3] = {
    {0, 176, 70},  {0, 148, 70},  {0, 120, 70},  {0, 92, 70},   {0, 64, 70},   {0, 36, 70},
    {-96, 120, 68}, {96, 120, 68}, {-120, 160, 66}, {-120, 132, 66}, {-120, 104, 66},
    {-120, 76, 66}, {-120, 48, 66}, {64, 132, 66}, {64, 104, 66}, {64, 76, 66}};
// Slide-in targets of sub-kinds 7-15 (x, y from the slot, priority).
constexpr int16_t kItemSlide[kItemSubKinds - kItemSlideFirst][3] = {
    {96, 120, 68}, {-120, 160, 66}, {-120, 132, 66}, {-120, 104, 66}, {-120, 76, 66},
    {-120, 48, 66}, {64, 132, 66}, {64, 104, 66}, {64, 76, 66}};
// Plain boxes: left offset, width, top offset, height, outline rings, alpha, appearing disp_mode.
constexpr int16_t kItemBoxes[kItemBoxRows][7] = {
    {-192, 384, 16, 48, 0, 128, 1},  {-160, 320, 0, 24, 1, 128, 1}, {-160, 320, 0, 96, 1, 128, 1},
    {-176, 352, 0, 128, 2, 128, 1},  {-96, 192, 0, 24, 1, 96, 1},   {-72, 144, 0, 20, 1, 96, 1},
    {-128, 256, 0, 160, 2, 144, 1},  {-192, 384, 0, 224, 0, 160, 1}, {-200, 400, 0, 256, 0, 179, 1},
    {-120, 240, 0, 32, 1, 112, 2},   {-120, 240, 0, 64, 1, 112, 2}, {-64, 128, 0, 16, 1, 128, 1},
    {-184, 368, 0, 200, 1, 128, 1},  {-88, 176, 0, 40, 1, 112, 2},  {-192, 384, 184, 40, 0, 160, 1}};
// The flash of state 6: one alpha a frame.
constexpr int16_t kItemFlash[14] = {0, 128, 255, 128, 0, 128, 255, 128, 0, 128, 255, 128, 0, 128};

// Read as unsigned because codes with the top bit set, such as 0xC005, would be negative in the
// signed work word and would not match the constants.
uint16_t itemCode(const ObjWork* e) {
    return uint16_t(e->work[kItemCode]);
}
// For these three codes itemDraw must not overwrite the display position that itemAppear has set.
bool itemKeepsDisplay(uint16_t code) {
    return code == 0xC004 || code == 0xC005 || code == 0xC00A;
}

// The item at its appearing place; the bit-14 boxes take their fixed display positions.
void itemAppear(ObjWork* e) {
    const ScreenSlot& s = slotOfPiece(e);
    // A sub-kind past the table takes row 0 instead of reading beyond it.
    const int16_t* row = kItemAppear[e->sub_kind < kItemSubKinds ? e->sub_kind : 0];
    e->x = ((s.pos_x >> 16) + row[0]) << 16;
    e->y = ((s.pos_y >> 16) + row[1]) << 16;
    e->prio = row[2];
    const uint16_t code = itemCode(e);
    // Items with bit 14 set ignore the slot and go to fixed screen places; only the priority from
    // the row is kept, and 0xC00A replaces that too.
    if (code & 0x4000) {
        e->x = 0;
        e->y = 40 << 16;
        if (code == 0xC005) e->x = (e->sub_kind == 10 ? -96 : 80) << 16;
        if (code == 0xC00A) {
            e->x = 192 << 16;
            e->y = 76 << 16;
            e->prio = 3;
        }
        e->disp_x = int16_t(e->x >> 16);
        e->disp_y = int16_t(e->y >> 16);
    }
    // facing_wanted carries the display mode to appear with: 1 for plain items, or the last column
    // of the box table.
    e->disp_mode = e->facing_wanted;
    setFrame(e);
}

void itemDraw(ObjWork* e) {
    const uint16_t code = itemCode(e);
    if (!itemKeepsDisplay(code)) {
        e->disp_x = int16_t(e->x >> 16);
        e->disp_y = int16_t(e->y >> 16);
    }
    if (!e->disp_mode || disp_suppressed()) return;
    // Bit 14 must be tested first: 0xC004 has both top bits set and would otherwise be drawn as an
    // ordinary box. 0x8003 has only the top bit and takes the second branch, and a code with
    // neither is drawn as a sprite.
    if (code & 0x4000) {
        if (gs().item_frame_on) disp_obj_box_screen(e);
    } else if (code & 0x8000) {
        disp_obj_box(e);
    } else {
        disp_obj_screen(e);
    }
}

void effect_42(ObjWork* e) {
    // Checked ahead of the states, so closing the menu frees the item even in the middle of a
    // slide or a delay.
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    const uint8_t p = partIndex(e);
    resync(e);
    switch (e->R_No[0]) {
        case 0:
            break;
        case 1:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(p)) break;
                const ScreenSlot& s = slotOfPiece(e);
                // The slide table begins at sub-kind 7, so sub-kind 9 reads row 2, giving -120,
                // 132. Sub-kinds below 7 have no row of their own and take row 0.
                const int16_t k = int16_t(e->sub_kind) - kItemSlideFirst;
                const int16_t* row = kItemSlide[k >= 0 && k < kItemSubKinds - kItemSlideFirst ? k : 0];
                e->work2[4] = int16_t((s.pos_x >> 16) + row[0]);
                e->x = (e->work2[4] + 384) << 16;
                e->y = ((s.pos_y >> 16) + row[1]) << 16;
                e->prio = row[2];
                // The item starts 384 pixels to the right at -64 a frame and slows by 5 a frame:
                // 64, 59, 54 and so on, adding up to 396 on the ninth move, past the target. The
                // speed would turn round after 442 pixels, so a longer start distance would never
                // arrive.
                e->vx = -64 << 16;
                e->ax = 5 << 16;
                e->disp_mode = e->facing_wanted;
                setFrame(e);
                e->work[2] = 1;
                break;
            }
            e->x += e->vx;
            e->vx += e->ax;
            if ((e->x >> 16) <= e->work2[4]) {
                // Snaps to the exact target, since the last move usually overshoots; in the trace
                // above, by 12 pixels.
                e->x = int32_t(e->work2[4]) << 16;
                if (gs().screen_part_state[p] == 1) gs().screen_part_state[p] = 0;
                e->R_No[0] = gs().screen_part_state[p];
                e->work[2] = 0;
            }
            break;
        case 2:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(p)) break;
                itemAppear(e);
                // The pulse runs between 127 and 0 in steps of 8, sixteen frames each way. It does
                // not rest by itself and lasts until another state is written.
                e->alpha = 127;
                e->work[2] = 1;  // 1 pulses down, 2 up
                break;
            }
            if (e->work[2] == 1) {
                e->alpha = int16_t(e->alpha - 8);
                if (e->alpha <= 0) e->alpha = 0, e->work[2] = 2;
            } else {
                e->alpha = int16_t(e->alpha + 8);
                if (e->alpha >= 127) e->alpha = 127, e->work[2] = 1;
            }
            break;
        case 3:
            if (!screen_part_delay_tick(p)) break;
            itemAppear(e);
            screen_part_rest(e, p);
            break;
        case 4:
            if (screen_part_leave(e, p)) return;
            break;
        case 5:
            // Hides the item but keeps its record, so that a later state can show it again.
            e->disp_mode = 0;
            screen_part_rest(e, p);
            break;
        case 6:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(p)) break;
                itemAppear(e);
                e->work[2] = 1;
            }
            // Stage 1 to 14 picks flash entry 0 to 13. On the 15th frame the part goes back to
            // rest before the table is read, leaving the alpha at the last entry, 128.
            if (e->work[2] > 14) {
                screen_part_rest(e, p);
                e->work[2] = 0;
                break;
            }
            e->alpha = kItemFlash[e->work[2] - 1];
            ++e->work[2];
            break;
        default:  // states that are not the item's: back to rest
            screen_part_rest(e, p);
            break;
    }
    itemDraw(e);
}

// ---- Between-match plate (0x62) -----------------------------------------------------------------

// Per side: the plate's place from the slot.
constexpr int16_t kPlateRows[2][2] = {{-96, 148}, {96, 148}};

// Side 0 lies 96 pixels left of the slot and side 1 as far to the right, so a slot at x 384 gives
// 288 and 480. Both are 148 below it.
void platePlace(ObjWork* e, int32_t* x, int32_t* y) {
    const ScreenSlot& s = slotOfPiece(e);
    *x = (s.pos_x >> 16) + kPlateRows[e->side & 1][0];
    *y = (s.pos_y >> 16) + kPlateRows[e->side & 1][1];
}

// A plate either slides in from its own side (state 1) or appears in place (state 3). As with menu
// items, closing the owning menu frees it whatever its state.
void effect_62(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    const int16_t part = e->work2[1];
    const uint8_t p = partIndex(e);
    const int16_t side = e->side & 1;
    int32_t px, py;
    switch (e->R_No[0]) {
        case 0:
            syncPiece(e, p);
            break;
        case 1:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(part)) break;
                platePlace(e, &px, &py);
                e->work2[4] = int16_t(px);
                e->y = py << 16;
                // The two sides mirror each other in direction: side 0 goes right from 240, side 1
                // left from 784, both gaining half a pixel a frame.
                e->x = (side ? 784 : 240) << 16;
                e->vx = (side ? -15 : 15) << 16;
                e->ax = side ? -0x8000 : 0x8000;
                gs().plate_shown[side] = 1;
                // owner_char is a bounded menu instance (the spawner checks it).
                gs().picture_shown[side][e->owner_char % 3] = 1;
                // Stage 0 is left on this same frame through showPiece, so the companion is
                // spawned once per slide. The minus one turns bg_layer back into a slot number.
                effect_50_spawn(e, side, int16_t(e->owner_char % 3), int16_t(e->bg_layer - 1));
                showPiece(e);
                break;
            }
            slideToRest(e, p);
            break;
        case 3:
            if (!screen_part_delay_tick(part)) break;
            platePlace(e, &px, &py);
            appearAt(e, p, px, py);
            break;
        case 4:
            if (screen_part_vanish(e, part)) return;
            break;
        case 2:
            break;
        default:
            screen_part_rest(e, part);
            break;
    }
    drawPiece(e);
}

int32_t spawn2a(ObjWork*, int16_t variant) {
    return effect_2a_spawn_digit(variant);
}
// This and the other wrappers fit a spawner to the registered signature, drawing further arguments
// from the calling object. Without one they use defaults, here slot 2.
int32_t spawn2b(ObjWork* obj, int16_t variant) {
    return effect_2b_spawn_delayed_sprite(variant, obj ? int16_t(obj->bg_layer - 1) : 2);
}
// The slot and type are fixed at 0, so a panel made this way brings no companion effects.
int32_t spawn39(ObjWork* obj, int16_t variant) {
    return effect_39_spawn_menu_panel(variant, obj ? obj->work2[2] : 0, 0, obj ? obj->act_col : 0,
                                      0);
}
int32_t spawn45(ObjWork*, int16_t variant) {
    return effect_45_spawn(variant);
}
int32_t spawn4b(ObjWork* obj, int16_t variant) {
    return effect_4b_spawn_screen_part(variant, obj ? obj->work2[2] : 0,
                                       obj ? int16_t(obj->bg_layer - 1) : 2);
}

int32_t spawn34(ObjWork* obj, int16_t variant) {
    return effect_34_spawn(obj ? obj->side : 0, variant);
}
// The item code is passed as 0, so an item made this way is a plain sprite, not a box.
int32_t spawn42(ObjWork* obj, int16_t variant) {
    return effect_42_spawn_menu_item(variant, obj ? int16_t(obj->sub_kind) : 0,
                                     obj ? obj->owner_char : 0, obj ? int16_t(obj->bg_layer - 1) : 2,
                                     obj ? obj->act_col : 0, obj ? obj->work2[2] : 0, 0);
}
int32_t spawn62(ObjWork* obj, int16_t variant) {
    return effect_62_spawn(obj ? obj->side : 0, variant, obj ? obj->owner_char : 0,
                           obj ? int16_t(obj->bg_layer - 1) : 0);
}

// A slot number outside the range becomes slot 2, so the bg_layer made from it stays a valid index
// after the minus one in slotOfPiece.
int16_t slotOf(int16_t slot) {
    return slot >= 0 && slot < int16_t(kScreenSlots) ? slot : 2;
}

}  // namespace

// Lowers the part's shared delay and tells whether it has just reached 0: a delay of 1 acts on
// this call and 3 on the third. The byte wraps, so a delay of 0 becomes 255 and takes 256 calls.
// Two pieces ticking the same part would use it up twice as fast.
bool screen_part_delay_tick(int16_t part) {
    uint8_t& d = gs().screen_part_delay[uint8_t(part)];
    --d;
    return d == 0;
}

// Hides the piece when the delay ends and frees it on the next call. True means the record is
// gone, so the caller must return without drawing it. The stage has to be 0 on entry, as 1 is read
// as already hidden.
bool screen_part_vanish(ObjWork* e, int16_t part) {
    if (e->work[2] == 1) {
        effect_free(e);
        return true;
    }
    if (screen_part_delay_tick(part)) {
        e->disp_mode = 0;
        e->work[2] = 1;
    }
    return false;
}

// Unlike screen_part_vanish, frees the piece on the very frame its delay ends; here too the caller
// must not use it after true.
bool screen_part_leave(ObjWork* e, int16_t part) {
    if (!screen_part_delay_tick(part)) return false;
    effect_free(e);
    return true;
}

// Clears the shared state and the piece's copy together. If only the copy were cleared, the old
// request would be seen as a new one on the next frame.
void screen_part_rest(ObjWork* e, int16_t part) {
    gs().screen_part_state[uint8_t(part)] = 0;
    e->R_No[0] = 0;
}

int32_t effect_2a_spawn_digit(int16_t part) {
    // Reports success without making a digit, so callers do not take the missing piece for a full
    // pool.
    if (gs().settings_set == 4 || gs().settings_set == 5) return 0;
    if (part < 5 || part > 10) return -1;
    ObjWork* e = takePiece(0x2A, part);
    if (!e) return -1;
    e->bg_layer = part >= 9 ? 4 : 3;  // slot 3 or 2, + 1
    e->act_col = 3;
    e->prio = e->def_prio = 14;
    e->base_attr = 0x2090;
    // Tens parts start on the timer's current tens digit and units parts on the 0 of their set.
    // State 3 rebuilds the frame once the timer differs from the value stored below.
    e->work2[2] = tensPart(part) ? digitFrame(part, gs().select_timer) : digitSet(part);
    e->work2[3] = 10;
    e->facing_wanted = gs().select_timer;
    e->R_No[0] = -1;  // takes the part's state on the first frame
    return 0;
}

int32_t effect_2b_spawn_delayed_sprite(int16_t delay, int16_t slot) {
    ObjWork* e = takePiece(0x2B, 0);
    if (!e) return -1;
    const int16_t s = slotOf(slot);
    e->bg_layer = int16_t(s + 1);
    e->work2[3] = delay;
    // The place is fixed here, 128 pixels below the slot's position, and is not worked out again
    // when the delay ends.
    e->x = gs().screen_slot[s].pos_x;
    e->y = gs().screen_slot[s].pos_y + (128 << 16);
    e->act_col = 77;
    e->prio = e->def_prio = 15;
    e->base_attr = 0x2090;
    return 0;
}

int32_t effect_39_spawn_menu_panel(int16_t part, int16_t frame, int16_t slot, int16_t anim_col,
                                   int16_t type) {
    // Checked before a record is taken, because the part number later indexes the shared arrays
    // without another test.
    if (part < 0 || part >= int16_t(kScreenParts)) return -1;
    ObjWork* e = takePiece(0x39, part);
    if (!e) return -1;
    e->work2[2] = frame;
    e->sub_kind = uint8_t(frame);
    e->bg_layer = int16_t(slotOf(slot) + 1);
    e->act_col = anim_col;
    e->work[6] = type;  // the item code
    e->base_attr = 0x1AC;
    e->R_No[0] = -1;
    // Types 1 and 2 start a companion effect whose result is not looked at; the panel counts as
    // spawned either way.
    if (type == 1) effect_3a_spawn_delayed_action(4, 1, 78);
    if (type == 2) effect_3e_spawn(e, 0);
    return 0;
}

int32_t effect_45_spawn(int16_t type) {
    if (type < 0 || type > 4) return -1;
    // Headings 3 and 4 are left out for these two settings sets, with 0 returned as if they had
    // been made.
    if (type >= 3 && (gs().settings_set == 4 || gs().settings_set == 5)) return 0;
    ObjWork* e = takePiece(0x45, type);
    if (!e) return -1;
    e->bg_layer = 3;
    e->base_attr = 0x2090;
    e->act_col = 16;
    e->work2[2] = int16_t(type + 2);
    e->x = 800 << 16;
    e->work2[4] = int16_t(kPartPlaces[type][0] + 512);
    e->y = int32_t(kPartPlaces[type][1]) << 16;
    e->vx = -15 << 16;
    // Lower types get the higher number: 73 for type 0 down to 69 for type 4.
    e->prio = e->def_prio = int16_t(73 - type);
    e->R_No[0] = -1;  // takes the part's state on the first frame
    return 0;
}

int32_t effect_4b_spawn_screen_part(int16_t part, int16_t frame, int16_t slot) {
    if (part < 0 || part >= int16_t(kScreenParts)) return -1;
    ObjWork* e = takePiece(0x4B, part);
    if (!e) return -1;
    e->bg_layer = int16_t(slotOf(slot) + 1);
    e->work2[2] = frame;
    e->act_col = 19;
    e->base_attr = 0x90;
    return 0;
}

int32_t effect_34_spawn(int16_t side, int16_t part) {
    if (part < 0 || part >= int16_t(kScreenParts)) return -1;
    ObjWork* e = takePiece(0x34, part);
    if (!e) return -1;
    const int16_t s = side & 1;
    e->side = s;
    e->facing = uint8_t(s);
    e->bg_layer = 3;
    e->prio = e->def_prio = 74;
    e->base_attr = 0x2090;
    e->work2[2] = 1;
    // Copied into the record because the entry pictures of both sides use one part; ticking the
    // shared byte from each would halve the wait.
    e->work2[3] = gs().screen_part_delay[part];
    if (part == kChoiceEntryPart) {
        constexpr int32_t kSpeed = (18 << 16) - 3;
        e->act_col = 16;
        e->y = 208 << 16;
        e->x = (s ? 720 : 304) << 16;
        // Side 0 runs right from 304 to 520 and side 1 left from 720 to 502, each gaining one
        // pixel a frame on top of a starting speed of just under 18.
        e->work2[4] = s ? 502 : 520;
        e->vx = s ? -kSpeed : kSpeed;
        e->ax = s ? -0x10000 : 0x10000;
        return 0;
    }
    // The select grid is written by the flow: a character beyond the rows reads as character 0.
    const uint8_t chosen = select_choice(s);
    const int16_t c = chosen < kChoiceChars - 1 ? int16_t(chosen) : 0;
    // The region offset moves only the table row: with an offset of 6, character 14 reads row 20,
    // the last one. The sprite frame below still uses the character number.
    const int16_t row = int16_t(c + region_char_offset(c, 6));
    e->act_col = 18;
    e->work2[2] = c;
    e->work2[0] = kChoicePlay[row][0];
    e->work2[7] = kChoicePlay[row][1];
    // Side 1 with character 3 gives 288 + 512 = 800. The start x is set to the same value, so the
    // picture can appear in place without a slide.
    e->work2[4] = int16_t(kChoicePlace[s][row][0] + 512);
    e->x = int32_t(e->work2[4]) << 16;
    e->y = int32_t(kChoicePlace[s][row][1]) << 16;
    return 0;
}

int32_t effect_42_spawn_menu_item(int16_t part, int16_t sub_kind, int16_t instance, int16_t slot,
                                  int16_t anim_col, int16_t frame, int16_t item_code) {
    if (part < 0 || part >= int16_t(kScreenParts)) return -1;
    ObjWork* e = takePiece(0x42, part);
    if (!e) return -1;
    e->sub_kind = uint8_t(sub_kind);
    e->owner_char = instance;
    e->bg_layer = int16_t(slotOf(slot) + 1);
    e->act_col = anim_col;
    e->work2[2] = frame;
    e->work[kItemCode] = item_code;
    e->base_attr = 0x1AC;
    e->facing_wanted = 1;
    const uint16_t code = uint16_t(item_code);
    if (code == 1) e->alpha = 0x80;
    if (code & 0x8000) {
        // The code comes from the menu's tables: rows beyond the box table read as row 0.
        const int16_t r = int16_t(code & 0x3FFF) < kItemBoxRows ? int16_t(code & 0x3FFF) : 0;
        const int16_t* box = kItemBoxes[r];
        e->box_x = box[0];
        e->box_w = box[1];
        e->box_y = box[2];
        e->box_h = box[3];
        e->data_no = uint8_t(box[4]);
        e->alpha = box[5];
        e->facing_wanted = uint8_t(box[6]);
        // Rows 9, 10 and 13 are the ones with display mode 2 in the table. A new row of that mode
        // has to be added here as well to get the same attribute.
        e->base_attr = r == 9 || r == 10 || r == 13 ? 3 : 1;
    }
    e->R_No[0] = -1;  // takes the part's state on the first frame
    return 0;
}

int32_t effect_62_spawn(int16_t side, int16_t part, int16_t instance, int16_t slot) {
    if (part < 0 || part >= int16_t(kScreenParts)) return -1;
    // Instances run from 0 to 2. menu_closed uses the same number to decide whether the plate may
    // live.
    if (instance < 0 || instance >= 3) return -1;
    ObjWork* e = takePiece(0x62, part);
    if (!e) return -1;
    e->side = side & 1;
    e->owner_char = instance;
    e->bg_layer = int16_t(slotOf(slot) + 1);
    e->work2[2] = 30;
    e->act_col = 14;
    e->prio = e->def_prio = 35;
    e->base_attr = 0x2090;
    return 0;
}

// An instance outside the range counts as closed, so an item or plate with a bad number frees
// itself on its first frame instead of staying for good.
uint8_t menu_closed(const ObjWork* obj) {
    const int16_t n = obj->owner_char;
    return n >= 0 && n < int16_t(kMenuInstances) ? gs().menu_close[n] : 1;
}

// Passes a slot's 16.16 position on to the background in whole pixels. Layer n goes with plane n +
// 1, whose scroll runs the other way: a slot at 512, 600 gives layer 512, 600 and scroll -512,
// 168. Numbers out of range are ignored.
void screen_slot_bg_place(int16_t n) {
    if (n < 0 || n >= int16_t(kScreenSlots)) return;
    ScreenSlot& s = gs().screen_slot[n];
    s.layer_x = int16_t(s.placed_x >> 16);
    s.layer_y = int16_t(s.placed_y >> 16);
    bg_set_layer_pos(uint32_t(n), s.layer_x, s.layer_y);
    bg_set_plane_scroll(uint32_t(n + 1), int16_t(-s.layer_x), int16_t(768 - s.layer_y));
}

namespace screen_fx {

// Ties each kind number to its per-frame routine and its spawn wrapper; a kind has to be
// registered before the pool can run its pieces.
void registerScreenParts() {
    effect_kind_register(0x2A, effect_2a, spawn2a);
    effect_kind_register(0x2B, effect_2b, spawn2b);
    effect_kind_register(0x34, effect_34, spawn34);
    effect_kind_register(0x39, effect_39, spawn39);
    effect_kind_register(0x42, effect_42, spawn42);
    effect_kind_register(0x45, effect_45, spawn45);
    effect_kind_register(0x4B, effect_4b, spawn4b);
    effect_kind_register(0x62, effect_62, spawn62);
    // These kinds get a routine that does nothing and no spawner.
    for (const int16_t empty : {0x57, 0x58, 0x59, 0x68})
        effect_kind_register(empty, effect_routine_empty, nullptr);
}

}  // namespace screen_fx
