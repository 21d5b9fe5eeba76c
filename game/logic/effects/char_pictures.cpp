/*
 * Runs two screen effects of the character screens: the large character picture (0x26) and its
 * name plate (0x27). Each record belongs to a numbered piece whose shared state byte other code
 * may change; every frame the record first follows that byte, then slides in, waits, follows the
 * grid choice or leaves, and is drawn last. A state that ends itself writes the new state both to
 * the shared byte and to the record, so that the two stay equal. Positions are 16.16 and are
 * mostly taken relative to a screen slot. On arrival both kinds count down their side's hold byte.
 */
#include "game/logic/effects/char_pictures.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/select_char_pictures.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

// Characters 22 and 23 keep the base place, since picturePlace returns before it searches the
// corrections.
constexpr int16_t kCorrectedChars = 22;

// The large previews' column of the picture table (the result screens' win poses hold column 2).
constexpr int16_t kPreviewColumn = 10;

// Picture places: the offset by side and layout, and the corrections of characters 0-21.
constexpr int16_t kPictureBase[2][2][2] = {{{-64, 16}, {-128, 32}}, {{64, 16}, {128, -32}}};
struct Correction {
    int16_t side, layout, character, dx, dy;
};
constexpr Correction kCorrections[] = {
    {0, 0, 5, -64, 0},   {0, 0, 15, -32, 0}, {0, 1, 5, -64, 0}, {0, 1, 20, 32, 32},
    {0, 1, 21, 32, 0},   {1, 0, 5, 72, 0},   {1, 0, 20, 0, 64}, {1, 1, 5, 72, 0},
    {1, 1, 20, -32, 56}, {1, 1, 21, -32, 0},
};

// Name plate places by side and versus flag: x per character 0-23, one y.
constexpr int16_t kPlateX[2][2][kPictureChars] = {
    {{-72, -64, -72, -72, -48, -48, -64, -64, -48, -72, -56, -64,
      -64, -48, -48, -48, -40, -88, -48, -56, -64, -72, -64, -48},
     {-164, -148, -156, -156, -124, -132, -140, -140, -132, -156, -140, -148,
      -140, -132, -132, -124, -132, -164, -124, -140, -148, -76,  -148, -132}},
    {{-72, -64, -72, -72, -48, -48, -64, -64, -48, -72, -56, -64,
      -64, -48, -48, -48, -40, -88, -48, -56, -64, -72, -64, -48},
     {144, 136, 140, 140, 120, 120, 136, 136, 128, 144, 136, 144,
      136, 128, 128, 120, 116, 160, 120, 128, 144, 72,  144, 128}},
};
constexpr int16_t kPlateY[2][2] = {{208, 24}, {208, 216}};

// Characters come from the caller or the select grid: outside 0-23 they show character 0.
int16_t boundChar(int32_t c) {
    // The range is tested on the 32 bit value before it is narrowed, so a large number cannot wrap
    // round into 0-23. The result is a valid index into the plate table.
    return c >= 0 && c < kPictureChars ? int16_t(c) : 0;
}

// Gives an offset from the slot, not a position. Side 1, layout 1, character 20: 128 - 32 = 96
// across and -32 + 56 = 24 in y. Any layout other than 0 counts as 1.
void picturePlace(int16_t side, int16_t layout, int16_t character, int16_t* dx, int16_t* dy) {
    const int16_t s = side & 1, l = layout ? 1 : 0;
    *dx = kPictureBase[s][l][0];
    *dy = kPictureBase[s][l][1];
    if (character >= kCorrectedChars) return;
    // The search does not stop at a match, so two rows with the same side, layout and character
    // would add up. Keep the rows unique.
    for (const Correction& c : kCorrections)
        if (c.side == s && c.layout == l && c.character == character) {
            *dx = int16_t(*dx + c.dx);
            *dy = int16_t(*dy + c.dy);
        }
}

// bg_layer holds the slot number plus one, so layer 1 is slot 0. A number outside the slots falls
// back to slot 0 instead of reading past the array.
const ScreenSlot& anchor(const ObjWork* e) {
    const int16_t n = int16_t(e->bg_layer - 1);
    return gs().screen_slot[n >= 0 && n < int16_t(kScreenSlots) ? n : 0];
}
int16_t slotX(const ObjWork* e) {
    return int16_t(anchor(e).pos_x >> 16);
}
int16_t slotY(const ObjWork* e) {
    return int16_t(anchor(e).pos_y >> 16);
}

uint8_t piece(const ObjWork* e) {
    return uint8_t(e->work2[1]);
}

// The picture is chosen from work[5], so callers set the character there before they call this.
void showFrame(ObjWork* e) {
    e->disp_mode = 1;
    e->work2[2] = e->work[5];  // frame character + 1
    screen_fx::setFrame(e);
}

void holdDown(int16_t side) {
    // The count stops at 0. A further arrival would otherwise wrap the byte to 255.
    uint8_t& h = gs().picture_hold[side & 1];
    if (h) --h;
}

// The side's picture has come in: one piece less for its entry wait, and its slide is over.
void pictureArrived(int16_t side) {
    holdDown(side);
    gs().picture_slide[side & 1] = 0;
}

// Every step leaves for the piece's state when the state byte changed.
void resync(ObjWork* e) {
    // Must run before the switch on R_No[0]. Clearing work[2], the step inside a state, makes the
    // new state begin with its own delay and setup rather than in the middle of the old one's
    // steps.
    const uint8_t state = gs().screen_part_state[piece(e)];
    if (state != e->R_No[0]) {
        e->R_No[0] = state;
        e->R_No[1] = 0;
        e->work[2] = 0;
    }
}

// The side's grid choice as a picture character (side 0: choice 0 is character 23).
int16_t sideChoice(int16_t side) {
    // The binding comes first, so on side 0 a choice outside the grid also ends up as 23, while on
    // side 1 it stays 0.
    const int16_t c = boundChar(select_choice(side));
    return side == 0 && c == 0 ? 23 : c;
}

// A side that has decided, or that no human plays, keeps the character it shows.
bool following(const ObjWork* e) {
    const int16_t s = e->side & 1;
    return gs().select_decided[s] == 0 && gs().player_work[s].human;
}

void draw(ObjWork* e) {
    screen_fx::drawAtPosition(e);
}

bool slideArrived(ObjWork* e, int32_t speedup) {
    return screen_fx::slideTo(e, speedup);
}

// Leaves at 15 pixels a frame (+ `accel`) until `margin` past the view of the anchor; true when
// freed.
bool leave(ObjWork* e, bool right, int32_t accel, int16_t margin) {
    // The velocity is set once, when the piece's delay has run out, and the first move follows in
    // the same frame.
    if (e->work[2] == 0) {
        if (!screen_part_delay_tick(piece(e))) return false;
        e->vx = (right ? 15 : -15) << 16;
        e->ax = right ? accel : -accel;
        e->work[2] = 1;
    }
    // The move uses the speed from before the acceleration. With 0x8000 (half a pixel) the steps
    // are 15, 15.5, 16 and so on.
    e->x += e->vx;
    e->vx += e->ax;
    if (bg_obj_far_from_layer(e, uint32_t(e->bg_layer - 1), margin)) {
        e->disp_mode = 0;
        effect_free(e);
        return true;
    }
    return false;
}

bool vanish(ObjWork* e) {
    return screen_part_vanish(e, piece(e));
}

// ---- Picture (0x26) -----------------------------------------------------------------------------

void pictureFollow(ObjWork* e, int16_t character) {
    int16_t dx, dy;
    picturePlace(e->side, gs().versus_flag, character, &dx, &dy);
    e->x = int32_t(slotX(e) + dx) << 16;
    e->y = int32_t(slotY(e) + dy) << 16;
    // Storing the character also ends the caller's comparison, so the picture is placed again only
    // when the choice changes.
    e->work[5] = character;
    showFrame(e);
}

void effect_26(ObjWork* e) {
    resync(e);
    const int16_t side = e->side & 1;
    const uint8_t p = piece(e);
    switch (e->R_No[0]) {
        case 1:
            // The slide goes to the layout 1 base place, 128 pixels outward and 32 up or down,
            // without a character's corrections. It replaces the target worked out at the spawn.
            if (e->work[2] == 0) {
                e->work2[4] = int16_t(slotX(e) + (side ? 128 : -128));
                e->work2[5] = int16_t(slotY(e) + (side ? -32 : 32));
                gs().screen_part_state[p] = 1;
                e->work[2] = 1;
            }
            if (e->work[2] == 1) {
                if (!screen_part_delay_tick(p)) break;
                showFrame(e);
                e->work[2] = 2;
            }
            if (slideArrived(e, button_speedup(3))) {
                pictureArrived(side);
                // The state is read again after the arrival. If it is no longer 1, that value is
                // kept; otherwise a picture that follows the grid goes on to 5, and one with a
                // fixed character to 0, where it is only drawn.
                uint8_t next = gs().screen_part_state[p];
                if (next == 1) next = e->work[6] == kFollowChoice ? 5 : 0;
                gs().screen_part_state[p] = next;
                e->R_No[0] = next;
                e->work[2] = 0;
            }
            break;
        case 2:
            // Once leave returns true the record has been freed, so the function must return
            // without reaching draw at the end. The same holds for vanish below.
            if (leave(e, gs().screen_part_variant[p] == 8, 0x8000, 80)) return;
            break;
        case 3:
            if (!screen_part_delay_tick(p)) break;
            e->x = int32_t(e->work2[4]) << 16;
            showFrame(e);
            screen_part_rest(e, p);
            break;
        case 4: {
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(p)) break;
                int16_t dx, dy;
                picturePlace(side, 1, e->work[5], &dx, &dy);
                e->work2[4] = int16_t(slotX(e) + dx);
                e->work2[5] = int16_t(slotY(e) + dy);
                e->vx = (side ? 6 : -6) << 16;
                e->vy = (side ? -3 : 3) << 16;
                // The move is planned for 10 frames from the starting speed set above, and work[3]
                // counts those same frames.
                obj_move_to_from_vel(e, 10, e->work2[4], e->work2[5], 1, 1);
                e->work[3] = 10;
                e->work[2] = 1;
            }
            // Holding attack makes three moves in a frame, but work[3] still drops by one. The
            // picture gets to its place sooner, while the state lasts 10 frames either way.
            const int32_t times = gs().attack_held ? 3 : 1;
            for (int32_t i = 0; i < times; ++i) {
                const int32_t bx = e->x >> 16, by = e->y >> 16;
                e->x += e->vx;
                e->vx += e->ax;
                e->y += e->vy;
                e->vy += e->ay;
                // A target passed on an axis is clamped.
                const int32_t tx = e->work2[4], ty = e->work2[5];
                // The product is zero or negative when the move reached or crossed the target:
                // from 390 to 380 with the target at 384 it is 6 * -4 = -24. Once on the target
                // the first factor is 0, so the remaining moves are pulled back to it each time.
                if ((bx - tx) * ((e->x >> 16) - tx) <= 0) e->x = tx << 16;
                if ((by - ty) * ((e->y >> 16) - ty) <= 0) e->y = ty << 16;
            }
            if (--e->work[3] <= 0) {
                gs().screen_part_state[p] = 5;
                e->R_No[0] = 5;
                pictureArrived(side);
            }
            break;
        }
        case 5:
            if (following(e) && sideChoice(side) != e->work[5]) pictureFollow(e, sideChoice(side));
            break;
        case 6:
            if (vanish(e)) return;
            break;
        default:
            break;
    }
    draw(e);
}

// ---- Name plate (0x27) --------------------------------------------------------------------------

void platePlace(ObjWork* e, int16_t versus) {
    const int16_t side = e->side & 1, v = versus ? 1 : 0;
    // The layout used is remembered, which lets state 4 notice that the versus flag has changed
    // since.
    e->work[7] = v;
    e->x = int32_t(slotX(e) + kPlateX[side][v][e->work[5]]) << 16;
    e->y = int32_t(slotY(e) + kPlateY[side][v]) << 16;
}

int16_t plateChar(int16_t character) {
    // The second offset is looked up with the result of the first, so the order matters. The sum
    // is bound again because it becomes the index into kPlateX.
    int16_t c = int16_t(character + region_char_offset(character, 9));
    c = int16_t(c + region_char20_offset(c, 2));
    return boundChar(c);
}

void effect_27(ObjWork* e) {
    resync(e);
    const int16_t side = e->side & 1;
    const uint8_t p = piece(e);
    switch (e->R_No[0]) {
        case 1:
            if (e->work[2] == 0) {
                if (!screen_part_delay_tick(p)) break;
                const int16_t plate_x = kPlateX[side][gs().versus_flag ? 1 : 0][e->work[5]];
                if (side) {
                    e->work2[4] = int16_t(slotX(e) + plate_x);
                    e->x = int32_t(e->work2[4] + 256) << 16;
                    e->vx = -15 << 16;
                } else {
                    // Both sides start 256 pixels short of their target and move at 15 a frame.
                    // Character 0 on side 0 without the versus flag: target 512 - 72 = 440, start
                    // 184. This side counts from a fixed 512, the other from its slot.
                    e->work2[4] = int16_t(plate_x + 512);
                    e->x = int32_t(plate_x + 256) << 16;
                    e->vx = 15 << 16;
                }
                e->ax = 0;
                e->work[7] = gs().versus_flag ? 1 : 0;
                e->y = int32_t(slotY(e) + kPlateY[side][e->work[7]]) << 16;
                showFrame(e);
                e->work[2] = 1;
            }
            if (slideArrived(e, 1)) {
                gs().screen_part_state[p] = 4;
                e->R_No[0] = 4;
                e->work[2] = 0;
                // The plate only lowers the hold count; unlike the picture's arrival it leaves
                // picture_slide as it is.
                holdDown(side);
            }
            break;
        case 2:
            // A plate that is not displayed neither uses up its delay nor moves.
            if (!e->disp_mode) break;
            if (leave(e, gs().screen_part_variant[p] != 4, 0, 48)) return;
            break;
        case 3:
            if (!screen_part_delay_tick(p)) break;
            // This state takes the versus layout whatever the flag says.
            platePlace(e, 1);
            showFrame(e);
            screen_part_rest(e, p);
            break;
        case 4:
            if (following(e)) {
                const int16_t c = plateChar(boundChar(select_choice(side)));
                // The comparison is made on the mapped plate character, since that is what work[5]
                // holds; the raw choice could differ from it on every frame.
                if (c != e->work[5]) {
                    e->work[5] = c;
                    platePlace(e, gs().versus_flag);
                    showFrame(e);
                }
            }
            // A second player joining turns the screen to the two-player layout: the plate takes
            // its place there even once its side has decided.
            if (e->work[7] != gs().versus_flag) platePlace(e, gs().versus_flag);
            break;
        case 5:
            if (vanish(e)) return;
            break;
        default:
            break;
    }
    draw(e);
}

// Returns null when no record could be had, which both spawners turn into -1.
ObjWork* takePiece(int16_t number, int16_t side, int16_t part, int16_t slot) {
    ObjWork* e = screen_fx::takeDrawn(number, kKindEffect);
    if (!e) return nullptr;
    e->tables[0] = menu_anim_table();  // the picture animation table
    e->side = side & 1;
    e->work2[1] = int16_t(uint8_t(part));
    e->bg_layer = int16_t((slot >= 0 && slot < int16_t(kScreenSlots) ? slot : 0) + 1);
    // Starting from the piece's present state means that the first resync sees no change.
    e->R_No[0] = gs().screen_part_state[uint8_t(part)];
    return e;
}

int32_t spawn26(ObjWork* obj, int16_t variant) {
    return effect_26_spawn_char_picture(obj ? obj->side : 0, variant, kFollowChoice, 0, 2);
}
// The two calls order their last arguments differently: here 2 is the slot and 0 the outline,
// above 0 is the layout and 2 the slot.
int32_t spawn27(ObjWork* obj, int16_t variant) {
    return effect_27_spawn_char_label(obj ? obj->side : 0, variant, kFollowChoice, 2, 0);
}

}  // namespace

int32_t effect_26_spawn_char_picture(int16_t side, int16_t piece_id, int16_t character,
                                     int16_t layout, int16_t slot) {
    ObjWork* e = takePiece(0x26, side, piece_id, slot);
    if (!e) return -1;
    const int16_t s = e->side;
    e->base_attr = 144;
    e->act_col = kPreviewColumn;
    // The request is kept as it came, because state 1 later needs to know whether it was
    // kFollowChoice; the character actually shown goes to work[5].
    e->work[6] = character;
    int16_t c = character == kFollowChoice ? sideChoice(s) : boundChar(character);
    e->facing = uint8_t(1 - s);
    e->y = int32_t(slotY(e) + 16) << 16;
    if (s == 1) {
        // The next character is bound again, so 23 + 1 becomes 0 and stays inside the tables.
        if (gs().side_char[1] == 21) c = boundChar(c + 1);
        e->x = int32_t(slotX(e) + 272) << 16;
        e->prio = e->def_prio = 75;
        e->vx = -15 << 16;
        e->ax = -0x8000;
    } else {
        // A followed choice already had 0 turned into 23 by sideChoice, so only a fixed character
        // is changed here.
        if (character != kFollowChoice && gs().side_char[0] == 0) c = 23;
        e->x = int32_t(slotX(e) - 272) << 16;
        e->prio = e->def_prio = 77;
        e->vx = 15 << 16;
        e->ax = 0x8000;
    }
    e->work[5] = c;
    int16_t dx, dy;
    // The place is worked out only now, because the corrections depend on the final character and
    // not on the one requested.
    picturePlace(s, layout, c, &dx, &dy);
    e->work2[4] = int16_t(slotX(e) + dx);
    e->work2[5] = int16_t(slotY(e) + dy);
    return 0;
}

int32_t effect_27_spawn_char_label(int16_t side, int16_t piece_id, int16_t character, int16_t slot,
                                   int16_t outline) {
    ObjWork* e = takePiece(0x27, side, piece_id, slot);
    if (!e) return -1;
    e->base_attr = 8336;
    e->act_col = 1;
    e->prio = e->def_prio = 71;
    const int16_t c =
        character == kFollowChoice ? boundChar(select_choice(e->side)) : boundChar(character);
    e->work[5] = plateChar(c);
    if (outline == 1) effect_3b_spawn(e, e->bg_layer, 5, 1);
    return 0;
}

namespace screen_fx {

void registerCharPictures() {
    effect_kind_register(0x26, effect_26, spawn26);
    effect_kind_register(0x27, effect_27, spawn27);
}

}  // namespace screen_fx
