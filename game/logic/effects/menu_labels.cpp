/*
 * Drives the words, values, numbers and marks of the menu screens as pooled effect objects, and
 * lays their text out as rows of glyph parts. A spawner takes an object from the pool, stores what
 * the object is to show in its work words and returns 0, or -1 when none is available. The step
 * function registered under the same number then runs the object, and most steps free it once the
 * menu has closed. Sliding labels follow the shared state of their screen part: they idle until it
 * names a step, run that step in stages and return to idle. Highlight, values and list position
 * are read from the game state on each run, so other menu code steers these objects through that
 * state.
 */
#include "game/logic/effects/menu_labels.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace menu_words {
namespace {

constexpr int16_t kLayer = 4;
constexpr int16_t kGroup = 13;
constexpr int16_t kTextGroup = 12;
constexpr uint16_t kAttr = 0x1ac;

// work2 words: the screen part, the frame base (or position row), the glyph base.
constexpr int16_t kPart = 1;
constexpr int16_t kFrameBase = 2;
constexpr int16_t kTarget = 4;
constexpr int16_t kGlyphBase = 5;
// work words: the stage of a step, the caller's item code and further spawn values.
constexpr int16_t kStage = 2;
constexpr int16_t kItemCode = 6;
// The meaning depends on the kind: half of an option block for 0x40, text slot number for 0x2d,
// and the fixed value of a 0x67 line.
constexpr int16_t kValue = 7;
constexpr int16_t kPosition = 8;
constexpr int16_t kDigits = 9;

// The number must be one that registerKinds binds to a step. Null comes back when the pool gives
// no object, and each spawner turns that into -1 before touching a field.
ObjWork* take(int16_t number, int16_t group, int16_t instance) {
    ObjWork* e = menu_effect_take(kLayer, number, group);
    if (!e) return nullptr;
    e->owner_char = instance;
    e->base_attr = kAttr;
    return e;
}

// An out-of-range slot falls back to slot 0, so the result can always index screen_slot.
int16_t slotNumber(int16_t slot) {
    return slot >= 0 && slot < int16_t(kMenuSlots) ? slot : 0;
}

// bg_layer holds the slot number plus one, so the slot is found by taking one off: bg_layer 3
// reads slot 2. Spawners must keep that offset, or the object follows the wrong slot.
const ScreenSlot& slotOf(const ObjWork* e) {
    return gs().screen_slot[slotNumber(int16_t(e->bg_layer - 1))];
}
// Slot positions are 16.16 fixed point; the shift leaves whole pixels.
int32_t slotX(const ObjWork* e) {
    return slotOf(e).pos_x >> 16;
}
int32_t slotY(const ObjWork* e) {
    return slotOf(e).pos_y >> 16;
}

uint8_t partOf(const ObjWork* e) {
    return uint8_t(e->work2[kPart]);
}
uint16_t glyphBase(const ObjWork* e) {
    return uint16_t(e->work2[kGlyphBase]);
}

void placeAt(ObjWork* e, int32_t x, int32_t y) {
    e->x = x << 16;
    e->y = y << 16;
}

// Converts the fixed-point position to the whole-pixel one used for drawing. The conversion
// happens even while the object is hidden, so disp_x and disp_y keep up with x and y.
void drawParts(ObjWork* e) {
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    if (e->disp_mode && !disp_suppressed()) disp_obj_parts(e);
}

// The sync of the idle step: the part's state names the next step, which starts at stage 0.
void sync(ObjWork* e) {
    e->R_No[0] = gs().screen_part_state[partOf(e)];
    if (e->R_No[0]) e->work[kStage] = 0;
}

// The slide in from 384 pixels right of (x, y) with speed -64 and acceleration +5. True on the
// frame it arrives: the state goes back to 0 only while it still holds 1.
bool slideIn(ObjWork* e, int32_t x, int32_t y, int16_t prio) {
    const uint8_t p = partOf(e);
    if (e->work[kStage] == 0) {
        // Nothing is set up until the part's delay has run out; the object stays in stage 0 and
        // tries again on the next run.
        if (!screen_part_delay_tick(p)) return false;
        // The target is stored once here. The x and y passed on later frames are ignored, so a
        // slot that moves during the slide does not shift where the label stops.
        e->work2[kTarget] = int16_t(x);
        placeAt(e, x + 384, y);
        e->prio = prio;
        e->vx = -64 << 16;
        e->ax = 5 << 16;
        e->disp_mode = 1;
        e->work[kStage] = 1;
        return false;
    }
    // Position moves before speed changes. From 384 pixels out the steps are 64, 59, 54 and so on,
    // leaving 320, 261, 207, 158, 114, 75, 41 and 12, and the ninth move ends 12 pixels past the
    // target.
    e->x += e->vx;
    e->vx += e->ax;
    // The side of the target to test depends on the direction of travel, since the acceleration
    // works against the starting speed. On the ninth move the speed is -19, so the "at or left of
    // target" test applies.
    const bool arrived =
        e->vx > 0 ? (e->x >> 16) >= e->work2[kTarget] : (e->x >> 16) <= e->work2[kTarget];
    if (!arrived) return false;
    // Removes the overshoot, so the label rests exactly on its target whatever the last step's
    // size.
    e->x = int32_t(e->work2[kTarget]) << 16;
    if (gs().screen_part_state[p] == 1) gs().screen_part_state[p] = 0;
    e->R_No[0] = 0;
    e->work[kStage] = 0;
    return true;
}

// Alpha 0 on the highlighted row of side 0, else 0x80.
int16_t rowAlpha(int32_t row) {
    return gs().menu_row[0] == row ? 0 : 0x80;
}

// ---- Menu label (0x3d) ------------------------------------------------------------------------

void labelPlace(const ObjWork* e, int32_t* x, int32_t* y) {
    const int32_t label = e->anim_col >= 0 && e->anim_col < int32_t(kMenuLabels) ? e->anim_col : 0;
    *x = slotX(e) + menu_label_pos[label][0];
    *y = slotY(e) + menu_label_pos[label][1];
}

// Chooses the shading by label number, with "lit" meaning that the side's cursor is on this row.
// The row is compared as a signed byte, so a stored 0xFF matches a cursor of -1.
void labelShade(ObjWork* e) {
    const int32_t side = e->side & 1;
    const bool lit = gs().menu_row[side] == int8_t(e->sub_kind);
    const int16_t label = e->anim_col;
    if (label >= 37 && label <= 42) {
        // While lit, these labels use 0x33 until the side has decided, then 0.
        e->alpha = lit ? (gs().menu_decided[side] == 0 ? 0x33 : 0) : 0xB3;
    } else if (label >= 56 && label <= 58) {
        e->blend = lit ? 0 : 1;
        // The lit case leaves blend_sub as it was; only the unlit case forces it to 8.
        e->blend_sub = lit ? e->blend_sub : 8;
        e->alpha = lit ? 0 : 0x33;
    } else {
        // Label 1 is shaded 0xB3 instead of 0x80 when versus play is not allowed, but only while
        // unlit.
        e->alpha = lit ? 0 : (label == 1 && gs().versus_allowed == 0 ? 0xB3 : 0x80);
    }
}

// Runs one step per call, chosen by R_No[0]: 0 idles, 1 slides in, 3 appears in place and 4
// leaves. Shading and drawing follow each step except after a free or a completed leave, where the
// function returns at once.
void effect_3d(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    const uint8_t p = partOf(e);
    int32_t x, y;
    switch (e->R_No[0]) {
        case 0:
            sync(e);
            break;
        case 1:
            labelPlace(e, &x, &y);
            // slideIn returns true only on the arrival frame, so each slide takes one off the
            // count. The zero test keeps the counter from going below zero.
            if (slideIn(e, x, y, 68) && gs().menu_slides_left) --gs().menu_slides_left;
            break;
        case 3:
            // State 3 takes two visits after its delay: the first places and shows the label and
            // sets stage 1, the next hands it to screen_part_rest and clears the stage.
            if (e->work[kStage] == 1) {
                screen_part_rest(e, p);
                e->work[kStage] = 0;
                break;
            }
            if (!screen_part_delay_tick(p)) break;
            labelPlace(e, &x, &y);
            placeAt(e, x, y);
            e->prio = e->anim_col >= 56 && e->anim_col <= 58 ? 20 : 68;
            e->disp_mode = 1;
            e->work[kStage] = 1;
            break;
        case 4:
            if (screen_part_leave(e, p)) return;
            break;
        default:
            break;
    }
    labelShade(e);
    drawParts(e);
}

// ---- Screen-adjust value (0x3f) ---------------------------------------------------------------

int32_t adjustIndex(int32_t source) {
    const ScreenAdjust& a = gs().screen_adjust;
    switch (source) {
        case 0:
            return a.x_pos + 10;
        case 1:
            return a.y_pos + 10;
        case 2:
            return (a.x_range - 94) / 2;
        case 3:
            return (a.y_range - 94) / 2;
        default:
            return a.filter;
    }
}

void adjustLayout(ObjWork* e) {
    glyph_row_layout(e, adjust_value_text(e->anim_col, adjustIndex(e->sub_kind)), kWideFontBase,
                     adjust_rule(), 0);
}

// The value labels' steps: laid out as they sync, slid in to their slot's place plus `pos`,
// gone with their part.
void valueLabelRun(ObjWork* e, void (*layout)(ObjWork*), const int16_t* pos, int16_t prio) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    switch (e->R_No[0]) {
        case 0:
            sync(e);
            layout(e);
            break;
        case 1:
            slideIn(e, slotX(e) + pos[0], slotY(e) + pos[1], prio);
            break;
        case 4:
            if (screen_part_leave(e, partOf(e))) return;
            break;
        default:
            break;
    }
    e->alpha = rowAlpha(e->sub_kind);
    drawParts(e);
}

void effect_3f(ObjWork* e) {
    // A source past the end takes the last position, in line with adjustIndex, whose default case
    // covers the remaining source.
    const int32_t s = e->sub_kind < kAdjustSources ? e->sub_kind : kAdjustSources - 1;
    valueLabelRun(e, adjustLayout, adjust_value_pos[s], 68);
}

// ---- Option value (0x40) ----------------------------------------------------------------------

uint8_t optionValue(const ObjWork* e) {
    const uint32_t block = uint32_t(e->work[kItemCode] * 2 + e->work[kValue]) % kOptionBlocks;
    return gs().option_values[block * 12 + e->sub_kind % 12];
}

void optionLayout(ObjWork* e) {
    glyph_row_layout(e, option_value_text_of(e->anim_col, optionValue(e)), glyphBase(e),
                     option_rule(glyphBase(e)), 0);
}

void effect_40(ObjWork* e) {
    const uint32_t row = uint16_t(e->work2[kFrameBase]) % kOptionPosRows;
    valueLabelRun(e, optionLayout, option_value_pos[row], 70);
}

// ---- Mode-list label (0x33) -------------------------------------------------------------------

void modeListLayout(ObjWork* e) {
    const uint32_t mode = gs().mode_list_mode % kModeLists;
    const uint32_t row = e->sub_kind % 7;
    const uint8_t value = gs().mode_list_values[mode * 7 + row];
    const int16_t attr = value == mode_list_defaults[mode][row] ? 0 : 24;
    glyph_row_layout(e, mode_list_text(int32_t(mode), e->anim_col, value), kNarrowFontBase,
                     mode_list_rule(), attr);
}

void effect_33(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    e->alpha = gs().menu_row[0] == int8_t(e->sub_kind) ? 0 : 128;
    // The row is laid out on each run, so both the text and the changed-from-default attribute
    // follow the current values.
    modeListLayout(e);
    if (!disp_suppressed()) disp_obj_parts(e);
}

// ---- Gauge bar or name (0x63) -----------------------------------------------------------------

const int16_t* barPlace(const ObjWork* e) {
    return bar_pos[uint16_t(e->work2[kFrameBase]) % kPlacedRows];
}

void effect_63(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    const BarValues& v = gs().bar_values;
    // Type 0 shows the value of its own side in the current settings set; other types show the one
    // global value.
    const uint8_t value =
        e->sub_kind == 0 ? v.side[e->side & 1][gs().settings_set % kBarSettingsSets] : v.global;
    const uint16_t base = glyphBase(e);
    const int32_t spaces =
        glyph_row_layout(e, bar_text(e->anim_col, value), base, bar_rule(base), 0);
    // Type 1 is centred again after each layout, because its text length can change. Spaces
    // produce no part and must be added back: 5 narrow glyphs and 1 space count as 6, so the row
    // starts 6 * 8 / 2 = 24 pixels left of its place.
    if (e->sub_kind == 1) {
        const int32_t w = base == kWideFontBase ? 16 : 8;
        e->disp_x = int16_t(slotX(e) + barPlace(e)[0] - (e->parts_count + spaces) * w / 2);
    }
    if (!disp_suppressed()) disp_obj_parts(e);
}

// ---- Number (0x64) ----------------------------------------------------------------------------

void effect_64(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    if (!disp_suppressed()) disp_obj_parts(e);
}

}  // namespace
}  // namespace menu_words

// ---- Layout -------------------------------------------------------------------------------------

int32_t glyph_row_layout(ObjWork* e, const char* text, uint16_t base, const GlyphRule& rule,
                         int16_t attr) {
    int32_t count = 0, spaces = 0, x = 0;
    // Reading the text as unsigned bytes keeps codes of 0x80 and above positive when the glyph
    // base is added.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
         p && *p && count < int32_t(kObjParts); ++p) {
        if (*p == ' ') {
            x += rule.space;
            ++spaces;
            continue;
        }
        if (*p == '#' && rule.hash_half) {
            x += rule.advance / 2;
            continue;
        }
        int16_t add = attr;
        if (*p == '/') {
            // Half and Quarter only move the pen and draw nothing. Shaded draws the slash with the
            // attribute raised by one, and the remaining setting draws it like an ordinary glyph.
            if (rule.slash == Slash::Half) {
                x += rule.advance / 2;
                continue;
            }
            if (rule.slash == Slash::Quarter) {
                x += 4;
                continue;
            }
            if (rule.slash == Slash::Shaded) add = int16_t(attr + 1);
        }
        e->parts[count++] = ObjPart{int16_t(x), 0, add, uint16_t(*p + base)};
        x += rule.advance;
    }
    e->parts_count = int16_t(count);
    return spaces;
}

GlyphRule label_rule(uint16_t base) {
    const bool narrow = base == kNarrowFontBase;
    return GlyphRule{int16_t(narrow ? 8 : 14), int16_t(narrow ? 8 : 14), true,
                     base == kWideFontBase ? Slash::Shaded : Slash::Glyph};
}
GlyphRule adjust_rule() {
    return GlyphRule{16, 12, false, Slash::Glyph};
}
GlyphRule option_rule(uint16_t base) {
    const int16_t advance = base == kNarrowFontBase ? 8 : 14;
    return GlyphRule{advance, advance, false, Slash::Half};
}
GlyphRule mode_list_rule() {
    return GlyphRule{8, 8, false, Slash::Quarter};
}
GlyphRule bar_rule(uint16_t base) {
    const int16_t advance = base == kNarrowFontBase ? 8 : 14;
    return GlyphRule{advance, advance, false, Slash::Glyph};
}

namespace {
// Negative values are rejected before any table is indexed. The text lookups built on this return
// an empty string instead, which glyph_row_layout turns into zero parts.
bool inside(int32_t v, uint32_t n) {
    return v >= 0 && v < int32_t(n);
}
}  // namespace

const char* menu_label_text(int32_t label) {
    return inside(label, kMenuLabels) ? menu_labels.s[label] : "";
}
const char* adjust_value_text(int32_t row, int32_t value) {
    // Rows 0 and 1 share the first set of texts, rows 2 and 3 the second, and the rest the third.
    // The spawner stores 0, 2 or 4, one from each group.
    const int32_t r = row <= 1 ? 0 : row <= 3 ? 1 : 2;
    return inside(value, kAdjustValues) ? adjust_values.s[r][value] : "";
}
const char* option_value_text_of(int32_t row, int32_t value) {
    return inside(row, kOptionValueRows) && inside(value, kOptionValues)
               ? option_value_texts.s[row][value]
               : "";
}
const char* mode_list_text(int32_t mode, int32_t row, int32_t value) {
    if (!inside(mode, kModeLists) || !inside(row, kModeListRows) ||
        !inside(value, kModeListEntries))
        return "";
    // The table is flat: lists hold kModeListRows rows, and rows hold kModeListEntries texts. All
    // three indexes are checked first, because an oversized row would otherwise land in the next
    // list.
    return mode_list_texts
        .s[(mode * int32_t(kModeListRows) + row) * int32_t(kModeListEntries) + value];
}
const char* bar_text(int32_t row, int32_t value) {
    return inside(row, kBarRows) && inside(value, kBarEntries) ? bar_texts.s[row][value] : "";
}
const char* training_text(int32_t row, int32_t value) {
    return inside(row, kTrainingTextRows) && inside(value, 8) ? training_texts.s[row * 8 + value]
                                                              : "";
}

// Lays out the last two or all three digits of a value held to 0..999. In three digits, 7 shows as
// two blanks and a 7, while 105 keeps its middle zero because the hundreds digit is set. In two
// digits, 123 shows 23. The units digit is never blanked, so zero still shows as 0.
void number_parts_layout(ObjWork* e, int32_t value, int32_t digits, bool keep_zeros) {
    value = value < 0 ? 0 : value > 999 ? 999 : value;
    const int32_t d[3] = {value / 100, value / 10 % 10, value % 10};
    const int32_t first = digits == 3 ? 0 : 1;
    int32_t count = 0;
    for (int32_t i = first; i < 3; ++i) {
        bool blank = false;
        if (!keep_zeros) {
            if (digits == 3 && i == 0) blank = d[0] == 0;
            if (i == 1) blank = digits == 3 ? d[0] == 0 && d[1] == 0 : d[1] == 0;
        }
        // A blanked zero keeps its part and its column and is only shifted by kBlankDy, so the
        // part count and the place of the other digits do not depend on the value.
        e->parts[count] = ObjPart{int16_t(8 * count), blank ? kBlankDy : int16_t(0), 0,
                                  uint16_t(kDigitFontBase + d[i])};
        ++count;
    }
    e->parts_count = int16_t(count);
}

// ---- Spawners -----------------------------------------------------------------------------------

int32_t effect_3d_spawn_menu_label(int16_t side, uint8_t part, int16_t slot, int16_t instance,
                                   int16_t label, uint8_t row, uint16_t glyph_base) {
    ObjWork* e = menu_words::take(0x3d, menu_words::kGroup, instance);
    if (!e) return -1;
    e->side = side;
    e->work2[menu_words::kPart] = part;
    e->bg_layer = int16_t(menu_words::slotNumber(slot) + 1);
    e->anim_col = label;
    e->sub_kind = row;
    e->work2[menu_words::kGlyphBase] = int16_t(glyph_base);
    // Label text is laid out only here; the step changes shading and position but not the parts.
    glyph_row_layout(e, menu_label_text(label), glyph_base, label_rule(glyph_base), 0);
    return 0;
}

int32_t effect_3f_spawn(uint8_t part, int16_t slot, int16_t instance, int16_t selector,
                        uint8_t source) {
    ObjWork* e = menu_words::take(0x3f, menu_words::kGroup, instance);
    if (!e) return -1;
    e->work2[menu_words::kPart] = part;
    e->bg_layer = int16_t(menu_words::slotNumber(slot) + 1);
    e->anim_col = int16_t(selector <= 1 ? 0 : selector <= 3 ? 2 : 4);
    e->sub_kind = source;
    // The layout reads anim_col and sub_kind, so it has to come after both are set.
    menu_words::adjustLayout(e);
    return 0;
}

int32_t effect_40_spawn_option_value(uint8_t part, int16_t slot, int16_t instance, int16_t row,
                                     uint8_t setting, uint16_t glyph_base, int16_t pos_row,
                                     int16_t block, uint8_t half) {
    ObjWork* e = menu_words::take(0x40, menu_words::kGroup, instance);
    if (!e) return -1;
    e->work2[menu_words::kPart] = part;
    e->bg_layer = int16_t(menu_words::slotNumber(slot) + 1);
    e->anim_col = row;
    e->sub_kind = setting;
    e->work2[menu_words::kGlyphBase] = int16_t(glyph_base);
    e->work2[menu_words::kFrameBase] = pos_row;
    e->work[menu_words::kItemCode] = block;
    e->work[menu_words::kValue] = half;
    // Comes last because the layout reads the row, setting, block, half and glyph base stored
    // above; called earlier it would use whatever those fields held before.
    menu_words::optionLayout(e);
    return 0;
}

int32_t effect_33_spawn(int16_t row, uint8_t list_row, int16_t instance) {
    ObjWork* e = menu_words::take(0x33, menu_words::kGroup, instance);
    if (!e) return -1;
    e->bg_layer = 1;
    e->disp_mode = 1;
    e->anim_col = row;
    e->sub_kind = list_row;
    const ScreenSlot& s = gs().screen_slot[0];
    e->disp_x = int16_t((s.pos_x >> 16) + 112);
    // Rows are 18 pixels apart with y falling as the row number rises: row 0 sits at 187 and row 2
    // at 151, both relative to the slot.
    e->disp_y = int16_t((s.pos_y >> 16) + 187 - 18 * list_row);
    e->prio = 68;
    menu_words::modeListLayout(e);
    return 0;
}

int32_t effect_63_spawn(int16_t side, uint8_t type, uint16_t glyph_base, int16_t bar_row,
                        int16_t pos_row, int16_t instance) {
    ObjWork* e = menu_words::take(0x63, menu_words::kGroup, instance);
    if (!e) return -1;
    e->side = side;
    e->sub_kind = type;
    e->bg_layer = 3;
    e->disp_mode = 1;
    e->anim_col = bar_row;
    e->work2[menu_words::kGlyphBase] = int16_t(glyph_base);
    e->work2[menu_words::kFrameBase] = pos_row;
    // barPlace reads the position row back from the object, so it must be stored first. No text is
    // laid out here; the step does that on its first run, and for type 1 it also replaces disp_x.
    const int16_t* place = menu_words::barPlace(e);
    e->disp_x = int16_t(menu_words::slotX(e) + place[0]);
    e->disp_y = int16_t(menu_words::slotY(e) + place[1]);
    e->prio = place[2];
    return 0;
}

int32_t effect_64_spawn(uint8_t sub_kind, int16_t value, int16_t pos_row, int16_t digits,
                        int16_t keep_zeros, int16_t slot, int16_t instance) {
    ObjWork* e = menu_words::take(0x64, menu_words::kGroup, instance);
    if (!e) return -1;
    e->sub_kind = sub_kind;
    e->disp_mode = 1;
    e->bg_layer = int16_t(menu_words::slotNumber(slot) + 1);
    // The cast to unsigned comes before the remainder, so a negative row still gives an index
    // inside the table.
    const int16_t* place = number_pos[uint16_t(pos_row) % kPlacedRows];
    e->disp_x = int16_t(menu_words::slotX(e) + place[0]);
    e->disp_y = int16_t(menu_words::slotY(e) + place[1]);
    e->prio = place[2];
    // Any digit count other than 3 is treated as 2.
    e->work[menu_words::kDigits] = int16_t(digits == 3 ? 3 : 2);
    number_parts_layout(e, value, digits == 3 ? 3 : 2, keep_zeros != 0);
    return 0;
}

namespace menu_words {
namespace {

// ---- Text line (0x2d) -------------------------------------------------------------------------

TextSlot& textSlotOf(const ObjWork* e) {
    return gs().text_slot[uint16_t(e->work[kValue]) % kTextSlots];
}

// Lays the slot's text out and centres its widest line on the slot's x offset.
void textLinePlace(ObjWork* e) {
    TextSlot& t = textSlotOf(e);
    t.kind_copy = t.kind;
    t.group_copy = t.group;
    e->parts_count = 0;
    text_parts_layout(e, t.group, 0, t.kind);
    // Must follow the layout, because it replaces the placeholder glyphs that the layout has put
    // into the parts.
    text_number_fill(e, t.kind, gs().text_number);
    int32_t widest = 0;
    // Each glyph counts as 16 pixels wide. If the rightmost glyph starts at 80, the widest line is
    // 96 and drawing starts 48 pixels left of the slot's x offset.
    for (int32_t i = 0; i < e->parts_count; ++i)
        if (e->parts[i].dx + 16 > widest) widest = e->parts[i].dx + 16;
    e->disp_x = int16_t(slotX(e) + t.x - widest / 2);
    e->disp_y = int16_t(slotY(e) + t.y);
    e->prio = t.prio;
}

// Obeys the text slot's state: 0 shows the line, 1 hides it for a delay and then lays it out anew,
// 2 hides it and clears its kind, and 3 frees the object. To change the text, the slot's kind and
// group must be in place before the delay runs out.
void effect_2d(ObjWork* e) {
    TextSlot& t = textSlotOf(e);
    if (menu_closed(e) || t.state == 3) {
        effect_free(e);
        return;
    }
    e->R_No[0] = t.state;
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            break;
        case 1:
            e->disp_mode = 0;
            // A delay of 3 hides the line for two runs; on the third it is laid out, shown and put
            // back to state 0.
            if (--t.delay != 0) break;
            textLinePlace(e);
            e->disp_mode = 1;
            t.state = 0;
            break;
        case 2:
            e->disp_mode = 0;
            t.kind = t.kind_copy = 0xFF;
            break;
        default:
            break;
    }
    if (e->disp_mode && !disp_suppressed()) disp_obj_parts(e);
}

// ---- Training-menu text (0x67) ----------------------------------------------------------------

void effect_67(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    const int32_t item = e->work[kItemCode];
    const int32_t row = e->anim_col;
    // Item 99 has its own colour and larger scale whatever the cursor does; other items change
    // colour when the cursor is on them.
    const uint32_t colour = item == 99 ? 10 : gs().menu_row[0] == item ? 5 : 9;
    const float scale = item == 99 ? 1.4f : 1.2f;
    // The print's colour set carries the highlight, its depth index the glyph size.
    print_text_scaled(e->disp_x, e->disp_y, colour, training_menu_string(e), scale,
                      training_menu_highlight(e) ? 2 : 0, row < 22 ? 1 : 2);
}

// ---- List-row marker (0x5b), ON/OFF mark (0x41), list row (0x5a), list arrow (0x65) -----------

void effect_5b(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    const int32_t side = e->side & 1;
    const bool here = gs().menu_row[side] == int8_t(e->sub_kind);
    // This test comes first, so entry 1 stays at 0xCD even under the cursor unless both replay
    // flags are set. After that, a decided row is steady at 0 and a merely highlighted one pulses.
    if (e->sub_kind == 1 && (gs().replay_data_flags[0] == 0 || gs().replay_data_flags[1] == 0))
        e->alpha = 0xCD;
    else if (here && gs().menu_decided[side])
        e->alpha = 0;
    else if (here)
        e->alpha = gs().menu_pulse_alpha;
    else
        e->alpha = 0x80;
    screen_fx::drawAtPosition(e);
}

constexpr int16_t kMarkColumn = 70;

void effect_41(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    // The table is fetched on first use if the object has none, and the frame changes below are
    // skipped while it is still null.
    if (!e->tables[0]) e->tables[0] = menu_anim_table();
    e->alpha = 0x80;
    e->disp_mode = 1;
    const uint8_t item = e->sub_kind;
    // Once the item has been picked, stage 1 keeps its animation running and the flag tests below
    // are no longer reached. An item that is off cannot get there, because its flag is tested
    // before the pick.
    if (e->work[kStage] == 1) {
        e->alpha = 0;
        anim_step(e);
    } else if (gs().item_on_flags[item % kMenuItemFlags] == 0) {
        if (e->tables[0]) anim_set_frame(e, 0, kMarkColumn, 1, 0);
    } else if (item == gs().menu_decided[0]) {
        if (e->tables[0]) anim_set_frame(e, 0, kMarkColumn, 3, 0);
        e->alpha = 0;
        e->work[kStage] = 1;
    } else if (e->tables[0]) {
        anim_set_frame(e, 0, kMarkColumn, 2, 0);
    }
    if (!disp_suppressed()) disp_obj_screen(e);
}

void effect_5a(ObjWork* e) {
    if (menu_closed(e)) {
        effect_free(e);
        return;
    }
    const int32_t item = e->work[kItemCode];
    e->alpha = item == 0xFF || item == gs().list_pick ? 0 : 0x80;
    const int16_t base = e->work2[kFrameBase];
    const int32_t top = gs().list_top;
    // Rows with frame base 2 or 6 do not scroll: they are always shown and keep the y they already
    // have.
    if (base == 2 || base == 6) {
        e->disp_mode = 1;
    } else if (item >= top && item <= top + 3) {
        e->disp_mode = 1;
        // Four rows are visible, 20 pixels apart, with the top one at 158 from the slot. With top
        // at 3, item 5 lands at (3 - 5) * 20 + 158 = 118.
        e->disp_y = int16_t((top - item) * 20 + slotY(e) + 158);
    } else {
        e->disp_mode = 0;
    }
    if (!disp_suppressed()) disp_obj_parts(e);
}

void effect_65(ObjWork* e) {
    e->disp_mode = 0;
    const int32_t top = gs().list_top;
    // Kind 0 shows when rows lie before the window, kind 1 when rows lie after its four. With 10
    // entries, top 5 leaves 5 and shows the mark; top 6 leaves 4 and hides it.
    if ((e->sub_kind == 0 && top > 0) || (e->sub_kind == 1 && gs().list_count - top > 4)) {
        e->disp_mode = 1;
        e->alpha = gs().menu_pulse_alpha;
    }
    if (e->disp_mode && !disp_suppressed()) disp_obj_screen(e);
}

}  // namespace
}  // namespace menu_words

// Puts a number into the placeholder glyphs of text kinds 22 to 25 and leaves other kinds alone.
// Kind 22 takes one digit, 23 and 25 two, and 24 three, with leading zeros blanked: 42 in kind 24
// becomes a blank, 4 and 2. Negative numbers count as 0 and larger ones wrap at 1000.
void text_number_fill(ObjWork* e, int32_t kind, int32_t number) {
    if (kind < 22 || kind > 25) return;
    number = number < 0 ? 0 : number % 1000;
    int32_t digit[3] = {number % 10, 0, 0};
    int32_t places = 1;
    bool blank[3] = {false, false, false};
    if (kind == 23 || kind == 25) {
        digit[0] = number / 10 % 10;
        digit[1] = number % 10;
        blank[0] = digit[0] == 0;
        places = 2;
    } else if (kind == 24) {
        digit[0] = number / 100;
        digit[1] = number / 10 % 10;
        digit[2] = number % 10;
        blank[0] = digit[0] == 0;
        blank[1] = digit[0] == 0 && digit[1] == 0;
        places = 3;
    }
    int32_t at = 0;
    // Placeholders are filled in part order, leading digit first, and the loop stops when either
    // parts or digits run out. A filled placeholder is overwritten, so showing another number
    // needs a fresh layout.
    for (int32_t i = 0; i < e->parts_count && at < places; ++i) {
        ObjPart& p = e->parts[i];
        if (p.sprite != kNumberPlaceholder) continue;
        p.sprite = uint16_t(kTextDigitBase + digit[at]);
        if (kind == 22) p.attr_add = 23;
        if (blank[at]) p.dy = kBlankDy;
        ++at;
    }
}

const char* training_menu_string(const ObjWork* e) {
    const int32_t row = e->anim_col;
    int32_t value = e->work[menu_words::kValue];
    // Rows flagged in training_value_rows show the live option for their item, position and side;
    // the others show the value given at spawn. The range test must come first because the row
    // indexes the flag table.
    if (row >= 0 && row < int32_t(kTrainingFlagRows) && training_value_rows[row])
        value = gs().training_options[uint16_t(e->work[menu_words::kItemCode]) % kTrainingItems]
                                     [uint16_t(e->work[menu_words::kPosition]) % kTrainingPositions]
                                     [e->side & 1];
    return training_text(row, value);
}

bool training_menu_highlight(const ObjWork* e) {
    const int32_t row = e->anim_col, item = e->work[menu_words::kItemCode];
    if (gs().training_recording == 0 && ((row == 0 && item == 2) || (row == 11 && item == 1)))
        return true;
    return row == 0 && item == 1 && gs().training_options[0][0][0] == 3;
}

int32_t effect_2d_spawn(uint8_t text_slot, int16_t slot, int16_t instance) {
    ObjWork* e = menu_words::take(0x2d, menu_words::kTextGroup, instance);
    if (!e) return -1;
    e->facing = 0;
    e->bg_layer = int16_t(menu_words::slotNumber(slot) + 1);
    e->work[menu_words::kValue] = int16_t(text_slot % kTextSlots);
    TextSlot& t = menu_words::textSlotOf(e);
    e->R_No[0] = t.state;
    menu_words::textLinePlace(e);
    // textLinePlace has just set kind_copy equal to kind; this overrides it, so the copy reads
    // 0xFF until the line is next laid out.
    t.kind_copy = 0xFF;
    return 0;
}

int32_t effect_67_spawn_training_menu(int16_t side, uint8_t row, uint8_t item, uint8_t value,
                                      uint8_t instance, int16_t x, int16_t y, int16_t position) {
    // Takes the object directly, in group 0 and without setting base_attr: this kind is printed as
    // scaled text and has no glyph parts.
    ObjWork* e = menu_effect_take(4, 0x67, 0);
    if (!e) return -1;
    e->owner_char = instance;
    e->side = side;
    e->anim_col = row;
    e->work[menu_words::kItemCode] = item;
    e->work[menu_words::kValue] = value;
    e->work[menu_words::kPosition] = position;
    e->disp_x = x;
    e->disp_y = y;
    return 0;
}

int32_t effect_5b_spawn(int16_t side, uint8_t row, int16_t slot, int16_t anim_col,
                        int16_t frame_base, int16_t instance) {
    ObjWork* e = menu_words::take(0x5b, menu_words::kGroup, instance);
    if (!e) return -1;
    // Reduced to 0 or 1 before it is stored, because it indexes the position table below.
    e->side = int16_t(side & 1);
    e->sub_kind = row;
    e->disp_mode = 1;
    e->bg_layer = int16_t(menu_words::slotNumber(slot) + 1);
    e->act_col = anim_col;
    e->work2[menu_words::kFrameBase] = frame_base;
    e->tables[0] = menu_anim_table();
    const int16_t* at = list_marker_pos[e->side][row % 3];
    menu_words::placeAt(e, menu_words::slotX(e) + at[0], menu_words::slotY(e) + at[1]);
    e->prio = 68;
    // Comes after the table, column and frame base are stored, so the first frame is chosen from
    // finished fields.
    screen_fx::setFrame(e);
    return 0;
}

namespace menu_words {

// Binds each effect number to its step function. The numbers must agree with those the spawners
// pass when taking an object, or the object would run another kind's step on its work words.
void registerKinds() {
    effect_kind_register(0x2d, effect_2d, nullptr);
    effect_kind_register(0x33, effect_33, nullptr);
    effect_kind_register(0x3d, effect_3d, nullptr);
    effect_kind_register(0x3f, effect_3f, nullptr);
    effect_kind_register(0x40, effect_40, nullptr);
    effect_kind_register(0x41, effect_41, nullptr);
    effect_kind_register(0x5a, effect_5a, nullptr);
    effect_kind_register(0x5b, effect_5b, nullptr);
    effect_kind_register(0x63, effect_63, nullptr);
    effect_kind_register(0x64, effect_64, nullptr);
    effect_kind_register(0x65, effect_65, nullptr);
    effect_kind_register(0x67, effect_67, nullptr);
}

}  // namespace menu_words
