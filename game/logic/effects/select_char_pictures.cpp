/*
 * Shows the character pictures of the two select sides, each an 0xCE effect record tied to one
 * screen part and placed by an offset from its screen slot. The flow steers a picture through the
 * state and delay bytes of its part: at rest the routine copies a nonzero state into R_No[0], and
 * the chosen step then uses R_No[1] as its own phase. Steps report back through the same bytes,
 * with 0 for rest or 4 for following the cursor. Arriving pictures also count down their side's
 * picture_hold, and a figure clears picture_slide.
 */
#include "game/logic/effects/select_char_pictures.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/flow/services.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

constexpr int16_t kCeNumber = 0xCE;
constexpr int16_t kCeEntries = 24;

// x offsets by entry, per side and mode; y per side and mode.
constexpr int16_t kCeX[2][2][kCeEntries] = {
    {{-24, -8, -16, -16, 24, 24, -8, -8, 14, -24, 0, -16, -8, 16, 16, 24, 40, -51, 24, 8, 0, -8, 0, 24},
     {-116, -93, -100, -100, -52, -60, -84, -84, -70, -108, -84, -100, -84, -68, -68, -52, -52, -128,
      -52, -76, -100, 44, -100, -60}},
    {{-24, -8, -16, -16, 24, 24, -8, -8, 14, -24, 0, -16, -8, 16, 16, 24, 40, -51, 24, 8, -16, -8, -16,
      24},
     {104, 88, 100, 100, 48, 56, 80, 80, 64, 104, 80, 96, 80, 64, 64, 48, 44, 124, 48, 72, 96, -48, 96,
      56}},
};
constexpr int16_t kCeY[2][2] = {{208, 24}, {208, 216}};
constexpr int16_t kCeVersusY[2] = {112, 122};

// The record's work2 words hold the type at 0, the part number at 1, the character or frame base
// at 2 and the x where a slide ends at 4.
int16_t ceType(const ObjWork* e) {
    return e->work2[0];
}
uint8_t cePart(const ObjWork* e) {
    return uint8_t(e->work2[1]);
}
int16_t ceSide(const ObjWork* e) {
    return int16_t(e->side & 1);
}

// bg_layer is the slot number plus one, so layer 3 reads slot 2. Layer 0 or a number past the
// slots falls back to slot 0.
const ScreenSlot& ceSlot(const ObjWork* e) {
    const int16_t n = int16_t(e->bg_layer - 1);
    return gs().screen_slot[n >= 0 && n < int16_t(kScreenSlots) ? n : 0];
}

// The offset of `character` in mode `mode`. Characters come from the grid, the side's choice or
// the frame base: an entry past the table places as entry 0.
void cePos(const ObjWork* e, int16_t character, int16_t mode, int16_t* x, int16_t* y) {
    const int16_t side = ceSide(e), m = mode ? 1 : 0;
    const int16_t type = ceType(e);
    // These two types have fixed offsets that do not depend on the character, so the tables are
    // skipped.
    if (type == 31 || type == 35) {
        *x = m ? (side ? 160 : -160) : -152;
        *y = m ? (side ? 189 : 44) : 208;
        return;
    }
    // Character 14 in regions 2-4 moves on to entry 14 + 9 = 23, the last one in the table. On
    // side 0 in mode 0 that gives x 24 in place of 16.
    int32_t entry = character + region_char_offset(character, 9);
    if (entry < 0 || entry >= kCeEntries) entry = 0;
    *x = kCeX[side][m][entry];
    *y = kCeY[side][m];
    // The two sides' figures facing each other stand whole between the name plates and player
    // plates at the screen's edges: side 0's a little lower than side 1's.
    if (type == 29 && m) *y = side ? kCeVersusY[1] : kCeVersusY[0];
}

// The grid character under the side's cursor.
int16_t ceCursorChar(const ObjWork* e) {
    return int16_t(select_choice(ceSide(e)));
}

// Parts 25-28 show the character under the cursor and parts 29 and 30 the side's chosen one. Other
// parts keep the frame base set at spawn.
int16_t ceCharForPiece(const ObjWork* e) {
    const uint8_t part = cePart(e);
    if (part >= 25 && part <= 28) return ceCursorChar(e);
    if (part == 29 || part == 30) return int16_t(gs().side_char[ceSide(e)]);
    return e->work2[2];
}

void cePlace(ObjWork* e, int16_t character, int16_t mode) {
    const ScreenSlot& s = ceSlot(e);
    int16_t dx, dy;
    cePos(e, character, mode, &dx, &dy);
    e->x = int32_t((s.placed_x >> 16) + dx) << 16;
    e->y = int32_t((s.placed_y >> 16) + dy) << 16;
}

// Starts the picture 256 pixels outside its target, side 0 from the left and side 1 from the
// right, at 15 pixels a frame. With the slot at 704, character 0 on side 0 in mode 0 ends at 704 -
// 24 = 680 and starts at 424.
void ceSlideSetup(ObjWork* e, int16_t character, int16_t mode) {
    const ScreenSlot& s = ceSlot(e);
    const int16_t side = ceSide(e);
    int16_t dx, dy;
    cePos(e, character, mode, &dx, &dy);
    e->vx = (side ? -15 : 15) << 16;
    e->ax = 0;
    e->work2[4] = int16_t((s.placed_x >> 16) + dx);
    e->x = int32_t(e->work2[4] + (side ? 256 : -256)) << 16;
    e->y = int32_t((s.placed_y >> 16) + dy) << 16;
    screen_fx::setFrame(e);
}

bool ceDecided(const ObjWork* e) {
    const int16_t side = ceSide(e);
    return gs().select_decided[side] != 0;
}

// A select side's picture has come in: its figure (parts 27 and 28) or its player plate (parts 33
// and 34). One picture less for the side's entry wait (not below 0); with the figure the side's
// slide is over.
void ceArrived(const ObjWork* e) {
    const uint8_t p = cePart(e);
    const bool figure = p == 27 || p == 28;
    if (!figure && p != 33 && p != 34) return;
    uint8_t& hold = gs().picture_hold[ceSide(e)];
    // The byte is unsigned, so counting down from 0 would wrap to 255 and leave the side waiting.
    if (hold) --hold;
    if (figure) gs().picture_slide[ceSide(e)] = 0;
}

void ceSlideIn(ObjWork* e) {
    const uint8_t p = cePart(e);
    // State 5 cuts a slide short, even while its delay is still running.
    if (gs().screen_part_state[p] == 5) {
        e->R_No[0] = 5;
        e->R_No[1] = 0;
        return;
    }
    if (e->R_No[1] == 0) {
        if (!screen_part_delay_tick(p)) return;
        e->disp_mode = 1;
        // A figure takes the character under the cursor when its delay ends, not the one that was
        // there when it was spawned.
        const int16_t c = p == 27 || p == 28 ? ceCursorChar(e) : e->work2[2];
        if (p == 27 || p == 28) e->work2[2] = c;
        ceSlideSetup(e, c, gs().versus_flag);
        e->R_No[1] = 1;
        return;
    }
    if (!screen_fx::slideTo(e, 1)) return;
    // Clears the byte only if it still holds the slide's own 1. For parts above 30 a state written
    // meanwhile survives and is taken next frame; the others get 4 below in any case.
    if (gs().screen_part_state[p] == 1) gs().screen_part_state[p] = 0;
    ceArrived(e);
    e->R_No[1] = 0;
    if (p > 30) {
        e->R_No[0] = 0;
    } else {
        gs().screen_part_state[p] = 4;
        e->R_No[0] = 4;
    }
}

// True once the record is freed.
bool ceSlideOut(ObjWork* e) {
    const uint8_t p = cePart(e);
    switch (e->R_No[1]) {
        case 0:
            // A hidden picture has nothing to slide out. Phase 99 lands in the default case, so
            // the record is freed on the next frame.
            if (!e->disp_mode) {
                e->R_No[1] = 99;
                return false;
            }
            if (!screen_part_delay_tick(p)) return false;
            // The direction comes from the part's variant and not from the side: 4 leaves to the
            // left, any other value to the right.
            e->vx = (gs().screen_part_variant[p] == 4 ? -15 : 15) << 16;
            e->ax = 0;
            e->R_No[1] = 1;
            return false;
        case 1:
            e->x += e->vx;
            e->vx += e->ax;
            if (bg_obj_far_from_layer(e, uint32_t(e->bg_layer - 1), 64)) {
                e->disp_mode = 0;
                e->R_No[1] = 2;
            }
            return false;
        default:
            effect_free(e);
            return true;
    }
}

void ceAppear(ObjWork* e) {
    const uint8_t p = cePart(e);
    if (e->R_No[1] == 0) {
        if (!screen_part_delay_tick(p)) return;
        const int16_t c = ceCharForPiece(e);
        if (p >= 25 && p <= 30) e->work2[2] = c;
        // Mode 1 is fixed here, while the slide and the cursor follow place by versus_flag.
        cePlace(e, c, 1);
        e->disp_mode = 1;
        screen_fx::setFrame(e);
        e->R_No[1] = 1;
        return;
    }
    // The arrival is reported one frame after the picture is first shown. Figures then follow the
    // cursor and other parts rest.
    e->R_No[1] = 0;
    ceArrived(e);
    if (p == 27 || p == 28) {
        gs().screen_part_state[p] = 4;
        e->R_No[0] = 4;
    } else {
        gs().screen_part_state[p] = 0;
        e->R_No[0] = 0;
    }
}

// Places the picture again only when the cursor's character has changed.
void ceFollowPlace(ObjWork* e) {
    const int16_t c = ceCursorChar(e);
    if (c != e->work2[2]) {
        e->work2[2] = c;
        cePlace(e, c, gs().versus_flag);
        screen_fx::setFrame(e);
    }
}

void ceFollow(ObjWork* e) {
    const uint8_t p = cePart(e);
    // Any state other than 4 ends the follow and is taken over directly, without a frame at rest.
    if (gs().screen_part_state[p] != 4) {
        e->R_No[0] = gs().screen_part_state[p];
        e->R_No[1] = 0;
        return;
    }
    const int16_t side = ceSide(e);
    if (e->R_No[1] == 0) {
        // A side that has decided or has no human player is placed once and then left alone in
        // phase 2. Otherwise phase 1 follows the cursor each frame.
        e->R_No[1] = ceDecided(e) || !gs().player_work[side].human ? 2 : 1;
        ceFollowPlace(e);
        return;
    }
    if (e->R_No[1] == 1) {
        // Runs before the decision is checked, so a cursor move in the deciding frame is still
        // shown.
        ceFollowPlace(e);
        if (ceDecided(e)) ++e->R_No[1];
    }
}

void effect_ce_routine(ObjWork* e) {
    const uint8_t p = cePart(e);
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = gs().screen_part_state[p];
            if (e->R_No[0]) e->R_No[1] = 0;
            break;
        case 1:
            ceSlideIn(e);
            break;
        case 2:
            // The record has been freed, so it must not reach the draw call at the end.
            if (ceSlideOut(e)) return;
            break;
        case 3:
            ceAppear(e);
            break;
        case 4:
            ceFollow(e);
            break;
        case 5:
            // Removal takes two frames: the picture is hidden when the delay ends and freed on the
            // next.
            if (e->R_No[1] == 1) {
                effect_free(e);
                return;
            }
            if (screen_part_delay_tick(p)) {
                e->disp_mode = 0;
                e->R_No[1] = 1;
            }
            break;
        default:  // a state the picture does not know: back to rest
            screen_part_rest(e, p);
            break;
    }
    screen_fx::drawAtPosition(e);
}

}  // namespace

void ce_type_setup(ObjWork* e) {
    const int16_t side = ceSide(e);
    switch (ceType(e)) {
        case 25:
        case 29:
            e->act_col = 16;
            e->work2[2] = 0;
            break;
        case 31:
            e->act_col = 15;
            // Gives frames 0-3: the side, plus 2 in versus. Type 35 uses the versus pair 2 and 3
            // whatever the flag says.
            e->work2[2] = int16_t((gs().versus_flag & 1) * 2 + side);
            break;
        case 35:
            e->act_col = 15;
            e->work2[2] = int16_t(side + 2);
            break;
        default:
            // Other types leave here and keep the column, frame base and priority they already
            // have.
            return;
    }
    e->prio = e->def_prio = 71;
}

// Returns 0, or -1 when no record could be taken. A slot out of range is placed as slot 0.
int32_t effect_ce_spawn_char_anim(int16_t side, int16_t part, int16_t type, int16_t slot) {
    ObjWork* e = screen_fx::takeDrawn(kCeNumber, kKindEffect);
    if (!e) return -1;
    e->bg_layer = int16_t((slot >= 0 && slot < int16_t(kScreenSlots) ? slot : 0) + 1);
    e->base_attr = 0x2090;
    e->tables[0] = menu_anim_table();
    e->side = int16_t(side & 1);
    e->work2[0] = type;
    e->work2[1] = int16_t(uint8_t(part));
    // Needs the side and type written above, and has to come before setFrame because it sets the
    // column and frame base.
    ce_type_setup(e);
    screen_fx::setFrame(e);
    return 0;
}

int16_t region_char20_offset(int16_t character, int16_t value) {
    return character == 20 && gs().region_code >= 2 && gs().region_code <= 4 ? value : 0;
}

namespace screen_fx {

void registerSelectCharPictures() {
    effect_kind_register(kCeNumber, effect_ce_routine, nullptr);
}

}  // namespace screen_fx
