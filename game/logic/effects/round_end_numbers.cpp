/*
 * Runs two kinds of part-drawn records in layer 4: numbers that slide in and can shake, and
 * staff-roll lines or pictures that move by type. A spawner takes a record, fills in its position,
 * timers and parts, and leaves the rest to the routine registered for its number, which runs once
 * a frame with R_No[0] as its step and frees the record itself. The routines talk to the rest of
 * the game through gs(): screen part states and variants for the numbers, a common speed and tick
 * for the lines, and an end flag for each kind. Registration has to come before the layer is run.
 */
#include "game/logic/effects/round_end_numbers.h"

#include <array>
#include <iterator>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

constexpr int16_t kRenLayer = 4;
constexpr int16_t kRenNumberGroup = 14;
constexpr int16_t kRenStaffGroup = 8;
constexpr uint16_t kRenNumberAttr = 82;
constexpr uint16_t kRenStaffAttr = 0x202b;
constexpr uint16_t kRenStaffFlags = 0x4200;
// Pixels to the right of its resting place where a number starts its slide.
constexpr int32_t kRenSlideIn = 416;
constexpr int16_t kRenShakes = 4;
constexpr int16_t kRenShakeDx = 10;
// Frames for each half of a shake, so one push and return takes 6 frames and the whole shake 4
// times that.
constexpr int16_t kRenShakeFrames = 3;
constexpr uint8_t kRenStaffKey = 15;

// Round-end number rows (x, y): [second set][row].
constexpr int16_t kRenRows[2][4][2] = {{{136, 136}, {136, 120}, {136, 104}, {136, 104}},
                                       {{136, 136}, {136, 120}, {136, 104}, {136, 88}}};

// Round-end number words: the number shown (two words), kept by the record itself.
enum RenWord { kRenValueLow = 10, kRenValueHigh = 11 };

// Builds the table at compile time as signed offsets from a font's first sprite: capitals from 0,
// small letters from 26, digits from 52. Negative offsets are real glyphs lying before that
// sprite, except -1, which is kept for "no glyph" and so can't be used as an offset.
constexpr std::array<int8_t, 128> renCharTable() {
    std::array<int8_t, 128> t{};
    for (auto& v : t) v = -1;
    for (int c = 0; c < 26; ++c) {
        t['A' + c] = int8_t(c);
        t['a' + c] = int8_t(26 + c);
    }
    for (int c = 0; c < 10; ++c) t['0' + c] = int8_t(52 + c);
    const struct {
        char c;
        int8_t v;
    } others[] = {{'!', 62},   {'?', 63},   {';', 116},  {':', 117},  {'\'', 118}, {'`', 118},
                  {',', 119},  {'.', 120},  {'"', 124},  {'_', 126},  {'+', -128}, {'-', -127},
                  {'=', -126}, {'/', -125}, {'(', -124}, {')', -123}, {'<', -122}, {'>', -121},
                  {'&', -120}, {'@', -119}, {'%', -118}, {'$', -117}, {'#', -116}, {']', -114},
                  {'*', -112}, {'[', -111}, {'{', -109}, {'^', -107}, {'|', -106}, {'}', -106},
                  {'~', -106}};
    // The cast keeps the index non-negative where char is signed.
    for (const auto& o : others) t[uint8_t(o.c)] = o.v;
    return t;
}

// A character whose sprite is given outright instead of by its offset. It still needs an entry
// other than -1 in the character table, because staff_char_sprite turns unknown characters away
// before it looks here.
struct RenFixed {
    char c;
    uint16_t sprite;
};
constexpr RenFixed kRenFixedA[] = {
    {'{', 31057}, {'[', 31041}, {']', 31038}, {'^', 31045}, {'}', 31046}, {'=', 31026},
    {'&', 31032}, {'-', 31025}, {'"', 31019}, {'%', 31034}, {'|', 31047}, {'(', 31028},
    {')', 31029}, {'*', 31040}, {'/', 31027}, {'@', 31033}, {'<', 31030}, {'>', 31031},
    {'$', 31039}, {'+', 31017}};
constexpr RenFixed kRenFixedB[] = {{'(', 31054}, {')', 31055}, {'\'', 31056}};

// Whole pixels of a 16.16 position, rounded down: 566.5 gives 566.
int32_t renPixel(int32_t v) {
    return v >> 16;
}

// Screen slot 1 (the record keeps slot + 1 in bg_layer).
const ScreenSlot& renSlot() {
    return gs().screen_slot[1];
}

// The part is made unsigned before the remainder is taken, so a negative part can't give a
// negative index into the screen part arrays.
uint8_t renPart(const ObjWork* e) {
    return uint8_t(uint16_t(e->work2[1]) % kScreenParts);
}

// The frame counter of a part-drawn record, in its sprite word.
void renCount(ObjWork* e) {
    e->frame.sprite = uint16_t(e->frame.sprite >= 32767 ? 1 : e->frame.sprite + 1);
}

// ---- Round-end number (0xa0) --------------------------------------------------------------------

void tallyNumberDraw(ObjWork* e) {
    e->disp_x = int16_t(renPixel(e->x));
    // The slot's y is read again on each draw, so a number follows the slot up and down; its x was
    // fixed from the slot at spawn and doesn't follow.
    e->disp_y = int16_t(renPixel(renSlot().pos_y) + renPixel(e->y));
    renCount(e);
    disp_obj_parts(e);
}

// Moves all six parts, drawn or not, so that a push and a return of the same size cancel exactly.
void tallyPartsShift(ObjWork* e, int16_t dx) {
    for (uint32_t i = 0; i < kTallyDigits; ++i) e->parts[i].dx = int16_t(e->parts[i].dx + dx);
}

// Phase 0 arms the shake, phase 1 pushes the digits aside and phase 2 brings them back. The timer
// is armed with 1, so the first push falls on the frame after arming; after that each half lasts
// kRenShakeFrames.
void tallyNumberShake(ObjWork* e, uint8_t part) {
    switch (e->R_No[2]) {
        case 0:
            e->work2[5] = kRenShakes;
            e->work2[3] = 1;
            e->R_No[2] = 1;
            break;
        case 1:
            if (--e->work2[3] > 0) break;
            tallyPartsShift(e, kRenShakeDx);
            e->work2[3] = kRenShakeFrames;
            e->R_No[2] = 2;
            break;
        default:
            if (--e->work2[3] > 0) break;
            tallyPartsShift(e, -kRenShakeDx);
            if (--e->work2[5] <= 0) {
                // Clearing the state only here means a request stays up for the whole shake, and a
                // new one can be seen only after it.
                gs().screen_part_state[part] = 0;
                // R_No[1] = 0 sends the number through the slide branch once more. Its vx is still
                // negative, so x passes the target and is set back before the draw: nothing moves
                // on the screen, but the part's variant is cleared again.
                e->R_No[1] = e->R_No[2] = 0;
            } else {
                e->work2[3] = kRenShakeFrames;
                e->R_No[2] = 1;
            }
            break;
    }
}

// Step 0 waits out the delay, step 1 slides, rests and shakes, and the last two steps let a hidden
// number live two more frames before it is freed.
void effect_a0_routine(EffectWork* e) {
    const uint8_t part = renPart(e);
    switch (e->R_No[0]) {
        case 0:
            // The count drops before the test, so a delay of 3 shows the number on the third
            // frame, and 0 or 1 both show it on the first.
            if (--e->work2[3] > 0) return;
            e->R_No[0] = 1;
            e->R_No[1] = 0;
            e->disp_mode = 1;
            e->anim_count = 0;
            tallyNumberDraw(e);
            return;
        case 1:
            // The close doesn't return early: the frame's motion and draw call still run, with
            // disp_mode already 0.
            if (gs().screen_fx_end) {
                e->disp_mode = 0;
                e->sub_kind = 0;
                e->R_No[0] = 2;
            }
            if (e->R_No[1] == 0) {
                // x takes the old speed before the speed grows, so the first step is 1.5 pixels
                // and the second 4.
                e->x += e->vx;
                e->vx += e->ax;
                // shake_count holds the resting x in pixels. The last step usually overshoots, so
                // x is put exactly on the target.
                if (e->shake_count >= renPixel(e->x)) {
                    e->x = int32_t(e->shake_count) << 16;
                    e->R_No[1] = 1;
                    // Clearing the variant marks the arrival for whoever set it.
                    gs().screen_part_variant[part] = 0;
                }
            } else if (gs().screen_part_state[part] == 1) {
                tallyNumberShake(e, part);
            }
            tallyNumberDraw(e);
            return;
        case 2:
            e->R_No[0] = 3;
            return;
        default:
            effect_free(e);
            return;
    }
}

// ---- Staff-roll line (0xb0) ---------------------------------------------------------------------

// Motion phases 0 (coming in) and 1 (holding); 2 leaves.
void staffArrive(ObjWork* e, int32_t* axis, int16_t target, int16_t cut) {
    *axis = int32_t(target) << 16;
    // The cut shortens the hold on arrival. A hold of 100 that spent 4 frames coming in has 96
    // left, and a cut of 48 leaves 48 frames in place.
    e->work2[3] = int16_t(e->work2[3] - cut);
    e->R_No[2] = 1;
}

// One frame of a text line's motion; true when the line has left.
bool staffMove(ObjWork* e) {
    const int32_t speed = int32_t(gs().staff_roll_speed) << 16;
    const int16_t phase = e->R_No[2];
    // The hold already runs down while the line is coming in, so a long way in leaves less time at
    // rest.
    if (phase == 0 || phase == 1) e->work2[3] = int16_t(e->work2[3] - gs().staff_roll_tick);
    if (phase == 1) {
        // The frame that uses up the hold still returns false, so even a hold below zero on
        // arrival keeps the line in place for one frame.
        if (e->work2[3] <= 0) e->R_No[2] = 2;
        return false;
    }
    switch (e->R_No[1]) {
        case 0:
            if (phase == 0) {
                e->x -= speed;
                if (renPixel(e->x) <= e->work[1]) staffArrive(e, &e->x, e->work[1], 48);
                return false;
            }
            // Type 0 comes in leftwards and goes back out to the right; type 2 is its mirror
            // image.
            e->x += speed;
            return renPixel(e->x) >= 512;
        case 1:
        case 4:
            if (phase == 0) {
                e->y += speed;
                if (renPixel(e->y) >= e->work[2])
                    staffArrive(e, &e->y, e->work[2], e->R_No[1] == 4 ? 60 : 30);
                return false;
            }
            e->y += speed;
            return renPixel(e->y) >= 256;
        case 2:
            if (phase == 0) {
                e->x += speed;
                if (renPixel(e->x) >= e->work[1]) staffArrive(e, &e->x, e->work[1], 48);
                return false;
            }
            e->x -= speed;
            return renPixel(e->x) <= -128;
        case 3:
            // Type 3 doesn't move: it ends when its hold, counted down above, reaches zero.
            return e->work2[3] <= 0;
        case 6:
            e->y += speed;
            return renPixel(e->y) >= 256;
        case 7:
            e->y -= speed;
            return renPixel(e->y) <= 0;
        default:
            // Type 5 ends up here, so it stays in place until staff_roll_end is set.
            return false;
    }
}

void effect_b0_routine(EffectWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->disp_mode = 1;
            // Speed and tick are shared by all lines, so the first frame of any new line puts both
            // back to 1 for the lines already moving.
            gs().staff_roll_speed = 1;
            gs().staff_roll_tick = 1;
            // Text uses the sprite word as its frame counter, starting at 1; a picture keeps its
            // real sprite there and must not have it overwritten.
            if (e->work2[2] == 0) {
                e->anim_count = 0;
                e->frame.sprite = 1;
            }
            e->disp_x = int16_t(renPixel(e->x));
            e->disp_y = int16_t(renPixel(e->y));
            return;
        case 1:
            // Nonzero keeps the record out of staffMove and of its hold: 1 stays where it was
            // placed, 2 moves by the shared speed until y reaches 256.
            if (e->work2[2] != 0) {
                if (e->work2[2] == 2) {
                    e->y += int32_t(gs().staff_roll_speed) << 16;
                    if (renPixel(e->y) >= 256) e->R_No[0] = 2;
                }
                if (gs().staff_roll_end) e->R_No[0] = 2;
                e->disp_x = int16_t(renPixel(e->x));
                e->disp_y = int16_t(renPixel(e->y));
                disp_obj_screen(e);
                return;
            }
            if (staffMove(e)) e->R_No[0] = 2;
            e->disp_x = int16_t(renPixel(e->x));
            e->disp_y = int16_t(renPixel(e->y));
            // Tested after the motion and before the draw, so the line is shown once more on the
            // frame it is told to end.
            if (gs().staff_roll_end) e->R_No[0] = 2;
            renCount(e);
            disp_obj_parts(e);
            return;
        case 2:
            e->disp_mode = 0;
            e->R_No[0] = 3;
            return;
        case 3:
            e->R_No[0] = 4;
            return;
        default:
            effect_free(e);
            return;
    }
}

// Lays the text out as glyph parts, 9 pixels a character; the number of parts.
int16_t staffLayout(ObjWork* e, const char* text, uint32_t font) {
    int16_t count = 0, pen = 0;
    for (const char* c = text; *c; ++c) {
        const uint16_t sprite = staff_char_sprite(uint8_t(*c), font);
        // A character without a glyph, such as a space, uses no part but still moves the pen: "A
        // B" gives two parts, at 0 and 18. Once the parts are full, further glyphs are dropped.
        if (sprite && count < int16_t(kObjParts)) e->parts[count++] = ObjPart{pen, 0, 8235, sprite};
        pen = int16_t(pen + kStaffAdvance);
    }
    return count;
}

// A record of layer 4 for effect `number`, drawn with graphics group `group`; null when none is free.
ObjWork* renTake(int16_t number, int16_t group) {
    ObjWork* e = screen_fx::takeIn(kRenLayer, number, kKindEffect);
    if (!e) return nullptr;
    e->gfx_group = group;
    e->render_kind = int16_t(gfx_group_kind(uint32_t(group)));
    return e;
}

void staffPlace(ObjWork* e, int32_t x, int32_t y) {
    e->x = x << 16;
    e->y = y << 16;
}

}  // namespace

const std::array<int8_t, 128> staff_char_table = renCharTable();

uint16_t staff_char_sprite(uint8_t c, uint32_t font) {
    // The range test has to come first, since the table ends at code 127.
    if (c >= staff_char_table.size() || staff_char_table[c] == -1) return 0;
    const RenFixed* fixed = font ? kRenFixedB : kRenFixedA;
    const size_t count = font ? std::size(kRenFixedB) : std::size(kRenFixedA);
    for (size_t i = 0; i < count; ++i)
        if (fixed[i].c == char(c)) return fixed[i].sprite;
    // The offset is signed: '~' in the first font is 30896 - 106 = 30790.
    return uint16_t((font ? kStaffFontB : kStaffFontA) + staff_char_table[c]);
}

// Part 0 takes the ones and part 5 the highest digit. The count ends at the highest nonzero digit,
// so 50100 gives 5 with its inner zeros kept, and 0 still gives 1.
int32_t tally_digits_set(ObjWork* e, uint32_t number) {
    if (number > kTallyNumberMax) number = kTallyNumberMax;
    int32_t shown = 1;
    for (uint32_t i = 0; i < kTallyDigits; ++i) {
        const uint32_t digit = number % 10;
        number /= 10;
        e->parts[i].sprite = uint16_t(kTallyDigitSprite + digit);
        if (digit) shown = int32_t(i) + 1;
    }
    return shown;
}

int32_t effect_a0_spawn(int16_t part, int16_t delay, uint32_t number, int16_t row) {
    ObjWork* e = renTake(0xa0, kRenNumberGroup);
    if (!e) return -1;
    e->work2[1] = part;
    e->work2[3] = delay;
    if (number > kTallyNumberMax) number = kTallyNumberMax;
    // The low half can turn negative in a signed word: 50000 is kept as -15536, so it has to be
    // read as unsigned before the halves are joined.
    e->work2[kRenValueLow] = int16_t(number & 0xFFFF);
    e->work2[kRenValueHigh] = int16_t(number >> 16);
    e->bg_layer = 2;
    e->base_attr = kRenNumberAttr;
    // The ones stand at 40 and each higher digit 8 pixels further left, so numbers of different
    // lengths line up on the right.
    for (uint32_t i = 0; i < kTallyDigits; ++i)
        e->parts[i] = ObjPart{int16_t(8 * (kTallyDigits - 1 - i)), 0, 0, kTallyDigitSprite};
    // Rows past the table read as row 0.
    const auto& place = kRenRows[gs().round_layout_flag ? 1 : 0][row >= 0 && row < 4 ? row : 0];
    // With the slot placed at x 16 the number rests at 16 + 136 = 152 and starts 416 further
    // right, at 568.
    e->shake_count = int16_t(renPixel(renSlot().placed_x) + place[0]);
    e->y = int32_t(place[1]) << 16;
    e->prio = e->def_prio = 5;
    e->x = (int32_t(e->shake_count) + kRenSlideIn) << 16;
    // These are 16.16 values: -1.5 pixels a frame, growing by -2.5 each frame.
    e->vx = -0x18000;
    e->ax = -0x28000;
    e->parts_count = int16_t(tally_digits_set(e, number));
    return 0;
}

int32_t effect_b0_spawn(int16_t hold, const char* text, int16_t x, int16_t y, int16_t type) {
    ObjWork* e = renTake(0xb0, kRenStaffGroup);
    if (!e) return -1;
    e->sub_kind = 0;
    e->draw_flag = 1;
    e->prio = e->def_prio = 20;
    e->bg_layer = 6;
    e->attr_flags = kRenStaffFlags;
    e->work2[3] = hold;
    data_bank_load_for(kStaffFirstSprite, kRenStaffKey);  // the staff roll's glyphs, when not in yet
    // A null text becomes an empty line, which takes a record and runs its motion with no parts.
    if (!text) text = "";
    // Only the first character matters here: the rest of the text is not laid out, and x and the
    // type decide where the picture starts.
    if (text[0] == '#') {
        e->base_attr = kRenStaffAttr;
        if (type == 0) {
            e->work2[2] = 1;
            e->frame.sprite = kStaffPictureStill;
            staffPlace(e, x, y);
        } else {
            e->work2[2] = 2;
            e->frame.sprite = type == 1 ? kStaffPictureA : type == 2 ? kStaffPictureB : kStaffPictureC;
            staffPlace(e, x, type >= 3 ? -176 : -32);
        }
        return 0;
    }
    // Text carries its attribute in the parts instead: the 8235 that staffLayout writes is 0x202b,
    // the same value pictures get here.
    e->base_attr = 0;
    e->parts_count = staffLayout(e, text, type == 8 ? 1 : 0);
    switch (type) {
        case 0:
        case 2:
            e->R_No[1] = type;
            staffPlace(e, type == 0 ? 384 : -64, y);
            // Types 0 and 2 treat x as the place to stop at and start beyond it, at 384 or -64;
            // types 1 and 4 do the same with y, starting from 0.
            e->work[1] = x;
            break;
        case 1:
        case 4:
            e->R_No[1] = type;
            staffPlace(e, x, 0);
            e->work[2] = y;
            break;
        case 3:
        case 5:
            e->R_No[1] = type;
            staffPlace(e, x, y);
            break;
        case 6:
        case 8:
            // Type 8 is type 6 in the second font. Both start at -32 whatever y was asked for.
            e->R_No[1] = 6;
            staffPlace(e, x, -32);
            break;
        case 7:
            e->R_No[1] = 7;
            staffPlace(e, x, 256);
            break;
        case 9:
            e->work2[2] = 2;
            staffPlace(e, x, 0);
            break;
        default:
            break;  // motion 0 at a zero position and target
    }
    return 0;
}

// The numbers must match those the spawners pass to renTake, or the records would not reach these
// routines.
void round_end_numbers_register() {
    effect_kind_register(0xa0, effect_a0_routine, nullptr);
    effect_kind_register(0xb0, effect_b0_routine, nullptr);
}
