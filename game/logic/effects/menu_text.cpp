/*
 * Text becomes glyph parts in an effect record here, and four menu effects print such parts or an
 * animated cursor. Each spawner takes a record from the pool, stores its arguments in the record's
 * general-purpose fields and leaves the rest to a per-frame routine. Those routines read the
 * shared game state each frame, so a changed setting, highlighted row or cursor cell shows without
 * a new spawn. The music and option lines end when their menu slot closes; the quote and the
 * cursor count through the steps of R_No[0] and free themselves at the last one. The kinds are
 * registered at the end, which ties each effect number to its routine.
 */
#include "game/logic/effects/menu_text.h"

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/ending_text.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

// Both codes take two bytes and a 16 pixel advance but print nothing, so glyph_decode returns
// before it searches the lists.
constexpr uint16_t kFullWidthSpace = 0x8140;
constexpr uint16_t kFullWidthUnderscore = 0x8151;

// A layer number outside the table reads layer 0, so callers get a valid reference.
const BgLayer& layer(uint32_t n) {
    return gs().bg_layer_set[n < kBgLayers ? n : 0];
}

// The middle of layer n's view (its display x is the view's left edge).
int16_t layerMiddleX(uint32_t n) {
    return int16_t(layer(n).disp_x + gs().bg_half_width);
}

// A flow byte naming a menu slot: one outside the table reads as closed.
bool closing(int16_t slot) {
    return slot < 0 || uint32_t(slot) >= kMenuSlots || gs().menu_close[slot] != 0;
}

// An empty list entry matches nothing, not even a zero c0. With `pair` both bytes must agree;
// without it the entry must end after its first byte, so the one-byte "^" cannot match a two-byte
// "^A".
bool matches(const char* s, uint8_t c0, uint8_t c1, bool pair) {
    if (!s[0]) return false;
    if (uint8_t(s[0]) != c0) return false;
    return pair ? uint8_t(s[1]) == c1 && s[1] != 0 : s[1] == 0;
}

// Place (128 list + entry) in the first `count` lists of the one holding the character; -1 when
// none does.
int32_t search(const char (*lists)[kGlyphListSize][3], uint32_t count, uint8_t c0, uint8_t c1,
               bool pair) {
    // The lists are read in order and the first match wins. Entry 33 of list 2 gives 2 * 128 + 33
    // = 289, which the caller adds to its first glyph number.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = 0; j < kGlyphListSize; ++j)
            if (matches(lists[i][j], c0, c1, pair)) return int32_t(kGlyphListSize * i + j);
    return -1;
}

}  // namespace

// With group 0 the graphics group and renderer kind are not set here; the win quote takes its
// record this way and sets both in its own first step.
ObjWork* menu_effect_take(int16_t layer, int16_t number, int16_t group) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return nullptr;
    ObjWork* e = &gs().effect_pool[index];
    e->active = 1;
    e->kind = kKindEffect;
    e->number = number;
    if (group) {
        e->gfx_group = group;
        e->render_kind = int16_t(gfx_group_kind(uint32_t(group)));
    }
    return e;
}

// These are the Shift JIS lead byte ranges: 0x82 gives 2, while 0xb1 lies between the two ranges
// and gives 1.
int32_t glyph_width_class(uint8_t c) {
    return (c >= 0x80 && c <= 0x9f) || c >= 0xe0 ? 2 : 1;
}

// Starts from a blank narrow character, so a return without a glyph still tells the caller how far
// to move. `wide` asks for 16 pixels instead of 8 and is separate from the bytes consumed. A zero
// byte is also consumed as a blank, so the caller has to stop at the end of the text itself.
int32_t glyph_decode(const uint8_t* text, uint8_t* blank, uint8_t* wide, uint16_t* glyph,
                     int32_t mode) {
    *blank = 1;
    *wide = 0;
    *glyph = 0;
    const uint8_t c0 = text[0];
    if (c0 == ' ') return 1;
    // In mode 1 the letters "bh" together are one narrow blank: two bytes consumed, 8 pixels
    // moved.
    if (mode != 0 && c0 == 'b' && text[1] == 'h') return 2;
    if (mode == 0) {
        // A "^" and the byte after it make one glyph: "^A" is entry 33 of narrow list 2, so 32560
        // + 289 = 32849. A pair without a glyph still takes both bytes, and a "^" that ends the
        // text falls through to the one-byte search.
        if (c0 == '^' && text[1] != 0) {
            const int32_t at = search(narrow_glyphs.s, kNarrowLists, c0, text[1], true);
            if (at >= 0) *blank = 0, *glyph = uint16_t(kNarrowGlyphFirst + at);
            return 2;
        }
        const int32_t at = search(narrow_glyphs.s, 2, c0, 0, false);
        if (at >= 0) *blank = 0, *glyph = uint16_t(kNarrowGlyphFirst + at);
        return 1;
    }
    // In mode 1 'A' (0x41) becomes 0x8260, found at entry 33 of narrow list 1: glyph 32560 + 128 +
    // 33 = 32721. Mode 0 finds the same letter in list 0 as 32593. A byte whose form is 0 finds
    // nothing and stays a blank.
    if (glyph_width_class(c0) == 1) {
        // A single-width byte stands for its two-byte form and takes one byte of the text.
        const uint16_t form = glyph_wide_form.v[c0];
        const int32_t at =
            search(narrow_glyphs.s, kNarrowLists, uint8_t(form >> 8), uint8_t(form), true);
        if (at >= 0) {
            *blank = 0;
            *glyph = uint16_t(kNarrowGlyphFirst + at);
        }
        return 1;
    }
    const uint8_t c1 = text[1];
    if (c1 == 0) return 1;  // a lead byte at the end of the line
    *wide = 1;
    const uint16_t code = uint16_t(c0 << 8 | c1);
    if (code == kFullWidthSpace || code == kFullWidthUnderscore) return 2;
    // Two-byte text uses the wide lists, whose numbers start where the three narrow lists end
    // (32560 + 3 * 128 = 32944). The bytes 0x82 0x60 are entry 10 of list 0, glyph 32954.
    const int32_t at = search(wide_glyphs.s, kWideLists, c0, c1, true);
    if (at >= 0) {
        *blank = 0;
        *glyph = uint16_t(kWideGlyphFirst + at);
    }
    return 2;
}

namespace {

// Set 2 holds the endings' messages (text = the ending, entry = the message number).
const TextEntry* textEntryOf(uint32_t set, uint32_t text, uint32_t entry) {
    if (entry >= 255 || set >= kTextSets) return nullptr;
    // The endings' set is answered before text_sets is read, because its row there has no texts.
    if (set == kEndingTextSet) return ending_message(text, entry);
    const TextSet& s = text_sets[set];
    if (text >= s.text_count) return nullptr;
    // Set, text and entry are each relative to the level above: set 0, text 3, entry 20 is
    // text_defs[3], whose first entry is 84, so text_entries entry 104.
    const TextDef& d = text_defs[s.first_text + text];
    if (entry >= d.entry_count) return nullptr;
    return &text_entries.entry[d.first_entry + entry];
}

}  // namespace

void text_parts_layout(ObjWork* obj, uint32_t set, uint32_t text, uint32_t entry) {
    if (const TextEntry* found = textEntryOf(set, text, entry)) text_entry_layout(obj, *found);
}

void text_entry_layout(ObjWork* obj, const TextEntry& e) {
    // `count` runs on over both lines, so kObjParts limits the whole entry and not a single line.
    // The second line stands 18 pixels below the first.
    int32_t count = 0;
    const int32_t lines = e.count < 0 ? 0 : e.count > 2 ? 2 : e.count;
    for (int32_t l = 0; l < lines; ++l) {
        // The line in a zero-padded copy: a line that fills its array still ends, and a two-byte
        // character at its end reads no further.
        uint8_t line[kTextLineSize + 2] = {};
        std::memcpy(line, e.lines[l], kTextLineSize);
        line[kTextLineSize - 1] = 0;
        const uint8_t* p = line;
        int32_t advance = 0;
        while (p < line + kTextLineSize && *p && count < int32_t(kObjParts)) {
            uint8_t blank, wide;
            uint16_t glyph;
            p += glyph_decode(p, &blank, &wide, &glyph, 1);
            if (!blank) obj->parts[count++] = ObjPart{int16_t(advance), int16_t(-18 * l), 0, glyph};
            // Blanks move the pen without using a part: "A B" makes two parts, at 0 and 16.
            advance += wide ? 16 : 8;
        }
    }
    obj->parts_count = int16_t(count);
}

// The end of the text, or a full part list, sets the part count; a null text gives 0 and so clears
// the line. With base kPlainGlyphBase 'A' becomes sprite 65 + 28839 = 28904.
void text_plain_layout(ObjWork* e, const char* text, uint16_t base, int16_t step, bool slash,
                       int16_t attr) {
    int32_t count = 0;
    int16_t x = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
         p && *p && count < int32_t(kObjParts); ++p) {
        if (*p == ' ') {
            x = int16_t(x + step);
            continue;
        }
        if (slash && *p == '/') {
            x = int16_t(x + 4);
            continue;
        }
        e->parts[count++] = ObjPart{x, 0, attr, uint16_t(*p + base)};
        x = int16_t(x + step);
    }
    e->parts_count = int16_t(count);
}

// ---- Music-list lines (0x6c) --------------------------------------------------------------------

namespace {

// Line `n` of the music list in the loaded language; empty beyond the list.
const char* musicLine(int32_t n) {
    // Language 1 has its own lines; any other value falls back to the first table.
    const uint32_t language = gs().lang_loaded == 1 ? 1 : 0;
    return n >= 0 && n < int32_t(kMusicLineCount) ? music_lines[language][n] : "";
}

// The setting is read afresh from the game state at each call. The unsigned cast before the modulo
// keeps a negative index inside the table.
uint8_t musicSetting(const ObjWork* e) {
    return gs().screen_part_variant[uint16_t(e->work2[1]) % kScreenParts];
}

void musicLayout(ObjWork* e) {
    const uint16_t base = uint16_t(e->anim_count);
    const int16_t step = base == kPlainGlyphBase ? 8 : 14;
    const int32_t n = e->side == 0 ? musicSetting(e) : musicSetting(e) + 2;
    text_plain_layout(e, musicLine(n), base, step, false, 0);
}

// bg_layer holds the slot plus one, so the slot is found by taking one off; outside the table slot
// 0 is used.
const ScreenSlot& slotOf(const ObjWork* e) {
    const int32_t slot = e->bg_layer - 1;
    return gs().screen_slot[slot >= 0 && slot < int32_t(kMenuSlots) ? slot : 0];
}

// The unsigned cast wraps a negative row into the table: -1 is 65535, and 65535 % 8 = 7.
const int16_t* musicPos(const ObjWork* e) {
    return music_line_pos[uint16_t(e->work2[2]) % kMusicPosRows];
}

// The close check comes first, so a record whose slot closed is freed without drawing another
// frame.
void effect_6c_routine(ObjWork* e) {
    if (closing(e->owner_char)) {
        effect_free(e);
        return;
    }
    e->disp_mode = gs().menu_row[0] == e->sub_kind ? 1 : 0;
    switch (e->side) {
        case 0:
            musicLayout(e);
            disp_obj_parts(e);
            // The button beside the highlighted line, placed from the line just drawn.
            if (e->disp_mode == 1) {
                if (musicSetting(e))
                    print_ui_icon(-87, 25, 68, 22, 17, 0, 5);
                else
                    print_ui_icon(-23, 0, 68, 22, 17, 0, 4);
            }
            break;
        case 2: {
            e->alpha = gs().menu_pulse_alpha;
            musicLayout(e);
            // The line is laid out before this, since centring needs the new parts. Half the last
            // part's offset is taken off: "FINAL GATE" at step 8 ends with its E at 72, so the
            // line starts 36 pixels left of its place.
            const int16_t last = e->parts_count > 0 ? e->parts[e->parts_count - 1].dx : 0;
            e->disp_x = int16_t(slotOf(e).layer_x + musicPos(e)[0] - last / 2);
            disp_obj_parts(e);
            break;
        }
        case 3:
            disp_obj_box(e);
            break;
        default:
            break;
    }
}

}  // namespace

int32_t effect_6c_spawn(int16_t type, int16_t setting, int16_t slot, int16_t close, int16_t row,
                        int16_t glyph_base, int16_t pos_row) {
    ObjWork* e = menu_effect_take(4, 0x6c, 14);
    if (!e) return -1;
    e->base_attr = 428;
    e->side = type;
    e->work2[1] = setting;
    e->owner_char = close;
    e->sub_kind = uint8_t(row);
    e->anim_count = glyph_base;
    e->work2[2] = pos_row;
    // slotOf, musicPos and musicLayout read the record and not the arguments, so the fields above
    // and this one must be set before they are called.
    e->bg_layer = int16_t(slot + 1);
    const ScreenSlot& s = slotOf(e);
    e->disp_x = int16_t(s.layer_x + musicPos(e)[0]);
    e->disp_y = int16_t(s.layer_y + musicPos(e)[1]);
    e->prio = 68;
    // Type 3 is a 16 by 14 box without text, so it gets box fields instead of a layout.
    if (type == 3) {
        e->base_attr = 0;
        e->data_no = 0;
        e->box_w = 16;
        e->box_h = 14;
        e->alpha = 128;
        e->prio = 69;
    } else {
        musicLayout(e);
    }
    return 0;
}

// ---- Win quote (0x76) ---------------------------------------------------------------------------

int16_t quote_pick() {
    // Two history checks are needed, as stepping off the older pick can land on the newer one.
    // With previous 4, older 3 and a random 3, the pick goes to 4 and then to 5. The mask wraps 7
    // to 0. The old newest pick then moves to place 1 and the new one takes place 0.
    const int16_t previous = gs().quote_history[0];
    int16_t pick = int16_t(random_64() & 7);
    if (pick == previous) pick = int16_t((pick + 1) & 7);
    if (pick == gs().quote_history[1]) {
        pick = int16_t((pick + 1) & 7);
        if (pick == previous) pick = int16_t((pick + 1) & 7);
    }
    gs().quote_history[1] = previous;
    gs().quote_history[0] = pick;
    return pick;
}

namespace {

constexpr int16_t kQuoteDelay = 0;   // work word: the quote delay
constexpr int16_t kQuoteTarget = 1;  // work word: the x where the slide stops

// Step 3 moves on to 4, and 4 frees the record, so it stays in the pool for two more frames
// without drawing.
void closeQuote(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 3;
}

void effect_76_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->gfx_group = 12;
            e->render_kind = int16_t(gfx_group_kind(12));
            // The delay falls by 2 a frame: a delay of 5 goes 3, 1, -1 and the third frame goes
            // on. A delay of 0 goes on at once.
            e->work[kQuoteDelay] = int16_t(e->work[kQuoteDelay] - 2);
            if (e->work[kQuoteDelay] >= 1) return;
            e->R_No[0] = 1;
            // The quote number is read when the delay ends and not kept at the spawn, so the text
            // shown is the one msg_current names at that moment.
            text_parts_layout(e, 0, uint16_t(e->owner_char), uint16_t(gs().msg_current));
            e->work2[4] = 240;
            e->disp_mode = 1;
            e->work[kQuoteDelay] = 55;
            // Positions and speeds are 16.16 fixed point: this is 16 pixels a frame to the left.
            // From 168 right of the middle to 152 left of it is 320 pixels, so 20 frames while
            // layer 0 stands still.
            e->vx = -16 << 16;
            e->ax = 0;
            e->work[kQuoteTarget] = int16_t(layerMiddleX(0) - 152);
            return;
        case 1:
            if (gs().screen_fx_end == 1) return closeQuote(e);
            e->x += e->vx;
            e->vx += e->ax;
            // Clamping to the target makes the resting place exact even if a step would pass it.
            if ((e->x >> 16) <= e->work[kQuoteTarget]) {
                e->x = e->work[kQuoteTarget] << 16;
                e->R_No[0] = 2;
            }
            e->disp_x = int16_t(e->x >> 16);
            e->frame.sprite = uint16_t((e->frame.sprite + 1) & 0x7fff);
            disp_obj_parts(e);
            return;
        case 2:
            if (gs().screen_fx_end == 1) return closeQuote(e);
            disp_obj_parts(e);
            return;
        case 3:
            e->R_No[0] = 4;
            return;
        default:
            effect_free(e);
            return;
    }
}

}  // namespace

int32_t effect_76_spawn(int16_t player, int16_t delay) {
    const int16_t p = int16_t(player & 1);
    ObjWork* e = menu_effect_take(4, 0x76, 0);
    if (!e) return -1;
    e->facing = 0;
    e->draw_flag = 1;
    e->attr_flags = 0x4200;
    e->base_attr = 0x37;
    e->def_prio = 35;
    e->bg_layer = 1;
    e->disp_x = int16_t(layerMiddleX(0) + 168);
    e->disp_y = int16_t(layer(0).disp_y + 15);
    e->x = e->disp_x << 16;
    e->prio = 35;
    e->owner = &gs().player_work[p];
    e->owner_kind = int16_t(e->owner->kind);
    e->side = p;
    e->owner_char = gs().side_char[p];
    e->work[kQuoteDelay] = delay;
    const int16_t rival = gs().side_char[p ^ 1];
    int16_t quote;
    // Numbers 0-19 are a line to that rival, 20-27 one of the character's own eight. The rival
    // line needs region 1, a random bit and a number other than the last quote. The order of the
    // tests matters: outside region 1 no random number is drawn for the bit, so moving the draw
    // forward would shift the random stream. Only an own quote changes the pick history.
    if (gs().region_code == 1 && (random_64() & 1) && rival != gs().quote_last)
        quote = rival;
    else
        quote = int16_t(quote_pick() + 20);
    gs().quote_last = quote;
    gs().msg_current = quote;
    return 0;
}

// ---- Extra training option lines (0x7c) ---------------------------------------------------------

namespace {

// The line's option: page x 7 + column; -1 outside the two pages.
int32_t optionOf(const ObjWork* e) {
    // Seven lines a page: column 2 on page 1 is option 9. The bounds keep the result inside the 14
    // option rows.
    if (gs().extra_option_page > 1 || e->anim_col < 0 || e->anim_col >= 7) return -1;
    return gs().extra_option_page * 7 + e->anim_col;
}

void optionLineLayout(ObjWork* e) {
    const int32_t option = optionOf(e);
    if (option < 0) {
        e->parts_count = 0;
        return;
    }
    if (e->side == 0) {
        text_plain_layout(e, option_labels[option], kPlainGlyphBase, 8, true, 0);
        return;
    }
    const uint8_t value = gs().extra_options[option];
    const char* text = option_value_text(uint32_t(option), value);
    // A value that differs from its default gets a different attribute, which marks it as changed.
    // An option without a text for its value is laid out as an empty line.
    const int16_t attr = value == gs().extra_option_defaults[option] ? 0 : 0x18;
    text_plain_layout(e, text ? text : "", kPlainGlyphBase, 8, true, attr);
}

void effect_7c_routine(ObjWork* e) {
    if (closing(e->owner_char)) {
        effect_free(e);
        return;
    }
    e->alpha = gs().menu_row[0] == e->sub_kind ? 0 : 128;
    // Values are laid out anew each frame and follow the current page and setting. A label keeps
    // the text from its spawn, so a page change needs new label records.
    if (e->side == 1) optionLineLayout(e);
    disp_obj_parts(e);
}

}  // namespace

int32_t effect_7c_spawn(int16_t type, int16_t column, int16_t row, int16_t close) {
    ObjWork* e = menu_effect_take(4, 0x7c, 13);
    if (!e) return -1;
    e->base_attr = 428;
    e->bg_layer = 1;
    e->disp_mode = 1;
    e->anim_col = column;
    e->side = type;
    e->sub_kind = uint8_t(row);
    e->owner_char = close;
    // The layout reads the column and type from the record, so both are stored first. Labels start
    // 160 pixels left of the middle and values 72 right of it; row 2 stands 26 pixels below row 0.
    optionLineLayout(e);
    e->disp_x = int16_t(layerMiddleX(0) + (type == 0 ? -160 : 72));
    e->disp_y = int16_t(layer(0).disp_y + 172 - 13 * row);
    e->prio = 68;
    return 0;
}

// ---- Character-select cursor (0x8a) -------------------------------------------------------------

namespace {

constexpr int16_t kCursorCol = 0;  // work2 words: the cell the cursor shows
constexpr int16_t kCursorRow = 1;
// Word 2 holds the cursor's type, which is why the countdown skips to 3.
constexpr int16_t kCursorCountdown = 3;

// The select cell of a side's cursor column and row; cell 0 outside the grid.
uint32_t cellOf(int32_t col, int32_t row) {
    if (col < 0 || col >= int32_t(kSelectCols) || row < 0 || row >= int32_t(kSelectRows)) return 0;
    // The grid is stored row by row. An entry that is no valid cell also reads as cell 0, so the
    // position lookup stays in its table.
    const uint8_t cell = gs().select_grid[row * kSelectCols + col];
    return cell < kSelectCellCount ? cell : 0;
}

void placeOnCell(ObjWork* e) {
    const uint32_t cell = cellOf(e->work2[kCursorCol], e->work2[kCursorRow]);
    e->x = (select_cell_pos[cell][0] + 512) << 16;
    e->y = select_cell_pos[cell][1] << 16;
}

// The steps are: wait for the screen, count down, follow the player, hold the decided picture,
// hide, free. The waiting steps return early; the others fall out of the switch to the drawing
// below it.
void effect_8a_routine(ObjWork* e) {
    ++e->shake_count;
    const int32_t side = e->side & 1;
    switch (e->R_No[0]) {
        case 0:
            // In play types 3 and 4 the dummy side's cursor stays hidden until the select phase
            // reaches 2.
            if ((gs().play_type == 3 || gs().play_type == 4) && side == gs().dummy_side &&
                gs().select_phase < 2)
                return;
            if (gs().select_faces_left > 0) return;
            e->work2[kCursorCountdown] = 10;
            e->R_No[0] = 1;
            return;
        case 1:
            // Counting from 10, nine frames return here and the tenth shows the cursor.
            if (--e->work2[kCursorCountdown] > 0) return;
            e->disp_mode = 1;
            anim_set(e, 0, e->anim_col);
            e->R_No[0] = 2;
            break;
        case 2:
            // The cell is followed before the decision is checked, so a move and a decision in the
            // same frame leave the cursor on the chosen cell. The picture changes but keeps its
            // frame, so moving does not restart the animation.
            if (gs().select_col[side] != e->work2[kCursorCol] ||
                gs().select_row[side] != e->work2[kCursorRow]) {
                e->work2[kCursorCol] = gs().select_col[side];
                e->work2[kCursorRow] = gs().select_row[side];
                placeOnCell(e);
                anim_switch_keep_frame(e, 0, e->anim_col);
            }
            if (gs().select_decided[side] != 0) {
                ++e->anim_col;
                e->work2[kCursorCountdown] = 20;
                anim_set(e, 0, e->anim_col);
                e->R_No[0] = 3;
            } else {
                anim_step(e);
            }
            break;
        case 3:
            if (--e->work2[kCursorCountdown] > 0) break;
            // After 20 frames the decision is rewritten as 0x8000, so a reader can tell a finished
            // decision from a fresh one. The timer value is left alone while this side's picture
            // is held; the tick is set either way.
            gs().select_decided[side] = 0x8000;
            if (!gs().picture_hold[side]) gs().select_timer = 0x20;
            gs().select_timer_tick = 50;
            ++e->anim_col;
            anim_set(e, 0, e->anim_col);
            e->R_No[0] = 4;
            break;
        case 4:
            e->disp_mode = 0;
            e->R_No[0] = 5;
            break;
        default:
            effect_free(e);
            return;
    }
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    // Type 0 changes priority each frame, between 56 and 54, on either side of type 1's fixed 55.
    if (e->work2[2] == 0) e->prio = (e->shake_count & 1) ? 56 : 54;
    disp_obj_screen(e);
}

}  // namespace

int32_t effect_8a_spawn(int16_t side, int16_t type) {
    const int16_t t = type >= 0 && type <= 3 ? type : 0;
    ObjWork* e = menu_effect_take(4, 0x8a, 13);
    if (!e) return -1;
    static constexpr int16_t kPrio[4] = {55, 55, 52, 53};
    e->side = int16_t(side & 1);
    e->bg_layer = 2;
    // Each type owns three scripts in a row: follow, decided, finished. Type 2 uses 49, 50 and 51,
    // reached by the routine's two increments.
    e->anim_col = int16_t(43 + 3 * t);
    e->base_attr = 0x90;
    e->tables[0] = menu_anim_table();
    e->work2[2] = t;
    e->work2[kCursorCol] = gs().select_col[e->side];
    e->work2[kCursorRow] = gs().select_row[e->side];
    e->prio = kPrio[t];
    // placeOnCell reads the cell from the work words, so they are filled before it.
    placeOnCell(e);
    return 0;
}

namespace menu_text {

// Each number must equal the one its spawner passes to menu_effect_take, or the record would run
// another kind's routine.
void registerKinds() {
    effect_kind_register(0x6c, effect_6c_routine, nullptr);
    effect_kind_register(0x76, effect_76_routine, nullptr);
    effect_kind_register(0x7c, effect_7c_routine, nullptr);
    effect_kind_register(0x8a, effect_8a_routine, nullptr);
}

}  // namespace menu_text
