/*
 * Runs six kinds of menu record. A spawner takes a record, remembers the screen slot that owns it
 * and fills its work words; the routine registered under the same number then moves and draws it
 * on each run. Routines free their record once the owning slot closes, with the pause items
 * holding back while the paused menu is hidden. The records share no pointers: they meet through
 * the global state, which holds the selected rows, slot positions, option bytes and the per-piece
 * state and delay bytes that start a label's slide. Most out-of-range numbers from that state fall
 * back to a default or to no text.
 */
#include "game/logic/effects/menu_effects.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

// Indexed by menu, then row; x is an offset from the anchor slot and y is a plain screen position.
// Rows a menu does not list are zero-filled, so row 5 of menu 2 puts the cursor at the slot's x
// and y 0.
const int16_t cursor_row_pos[kCursorMenus][7][2] = {
    {{16, 156}, {32, 134}, {48, 112}, {64, 90}, {80, 68}, {96, 46}, {112, 24}},
    {{16, 164}, {32, 142}, {48, 120}, {64, 98}, {80, 76}, {96, 54}, {112, 32}},
    {{32, 140}, {48, 108}, {64, 76}, {112, 44}},
    {{48, 156}, {64, 124}, {80, 92}, {96, 60}, {112, 28}},
    {{32, 156}, {48, 132}, {64, 108}, {80, 84}, {96, 60}, {112, 36}},
    {{24, 132}, {48, 92}, {112, 52}},
    {{-16, 163}, {0, 145}, {16, 127}, {32, 109}, {48, 91}, {68, 68}, {120, 28}},
};

// Entries a menu does not list are zero-filled and so read as empty, which pause_item_text turns
// into null. The longest text, "CHARACTER CHANGE", has 16 characters and with its terminator fills
// the 17 bytes exactly. Menu 5 is drawn as pictures, so its digits are not printed.
const char item_texts[kItemMenus][12][kItemTextSize] = {
    {"CONTINUE", "BUTTON CONFIG.", "EXIT", "QUIT GAME ?", "RESTART", "CHARACTER CHANGE",
     "QUIT TRAINING?"},
    {"YES", "NO"},
    {"L.PUNCH", "M.PUNCH", "H.PUNCH", "L.KICK", "M.KICK", "H.KICK", "L.P+L.K", "M.P+M.K", "H.P+H.K",
     "PUNCH*3", "KICK*3", "NONE"},
    {"VIBRATION OFF", "VIBRATION ON"},
    {"DEFAULT SETTING"},
    {"0", "1", "2", "3", "4", "5", "6", "7"},
    {"CONTINUE", "TRAINING MENU", "EXIT", "QUIT GAME ?"},
    {"PLAYER 1", "PLAYER 2"},
};

// The first two lists are indexed by an option byte's value, the last two by label row, one list
// for each side. "DEFAULT SETTING" with its terminator fills all 16 bytes.
const char button_names[4][12][kButtonNameSize] = {
    {"L.PUNCH", "M.PUNCH", "H.PUNCH", "L.KICK", "M.KICK", "H.KICK", "L.P+L.K", "M.P+M.K", "H.P+H.K",
     "PUNCH*3", "KICK*3", "NONE"},
    {"  OFF", "  ON"},
    {"  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "VIBRATION",
     "DEFAULT SETTING", "EXIT", "PLAYER 1"},
    {"  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "  ^^^ ", "VIBRATION",
     "DEFAULT SETTING", "EXIT", "PLAYER 2"},
};

// Resting places relative to the anchor slot, indexed by a label's text number; labelEnter adds
// 192 to x for side 1.
const int16_t label_slide_target[21][2] = {
    {-100, 164}, {-100, 151}, {-100, 138}, {-100, 125}, {-100, 112}, {-100, 99},  {-100, 86},
    {-100, 73},  {-88, 60},   {-148, 164}, {-148, 151}, {-148, 138}, {-148, 125}, {-148, 112},
    {-148, 99},  {-148, 86},  {-148, 73},  {-152, 60},  {-152, 47},  {-152, 34},  {-96, 34},
};

namespace {

// By sub-kind: x and y offset from the anchor slot, then the drawing priority.
constexpr int16_t kValuePlace[4][3] = {{0, 77, 70}, {0, 77, 72}, {0, 77, 68}, {0, 77, 68}};

// The owning slot is stored here for every kind because closing() reads it from owner_char.
// Callers must test for null before they fill the record.
ObjWork* take(int16_t number, int16_t group, int16_t owning) {
    ObjWork* e = menu_effect_take(4, number, group);
    if (e) e->owner_char = owning;
    return e;
}

// A slot number from a flow byte; slot 0 outside the table.
const ScreenSlot& slot(int32_t n) {
    return gs().screen_slot[n >= 0 && n < int32_t(kMenuSlots) ? n : 0];
}

// The owning slot's closing byte; a slot outside the table reads as closing.
bool closing(const ObjWork* e) {
    // The range tests must come before the array read. They also mean that a record spawned with a
    // bad slot number is freed at its first closing check.
    return e->owner_char < 0 || uint32_t(e->owner_char) >= kMenuSlots ||
           gs().menu_close[e->owner_char] != 0;
}

// The side's option byte of `item` (block 2 + side); 0xff outside the block.
uint8_t sideOption(int32_t side, int32_t item) {
    // 0xff lies above the 12 names, so both callers end up with no text for a bad item.
    if (item < 0 || item >= 12) return 0xff;
    // Each block has 12 bytes and the sides start at block 2: side 1, item 4 reads byte 3 * 12 + 4
    // = 40.
    return gs().option_values[(2 + (side & 1)) * 12 + item];
}

// Sets the 16.16 fixed-point position and the whole-pixel display position together, so that the
// two agree without a later copy.
void placeScreen(ObjWork* e, int32_t x, int32_t y) {
    e->x = x << 16;
    e->y = y << 16;
    e->disp_x = int16_t(x);
    e->disp_y = int16_t(y);
}

// ---- Cursor (0x04) ------------------------------------------------------------------------------

constexpr int16_t kDelay = 0;  // work words
constexpr int16_t kSlotX = 1;

void effect_04_routine(ObjWork* e) {
    if (closing(e)) {
        effect_free(e);
        return;
    }
    if (e->R_No[0] == 0) {
        // A delay of 20 returns on 19 runs; the 20th brings it to 0 and goes on to place and draw
        // the cursor in that same run.
        if (--e->work[kDelay] > 0) return;
        e->R_No[0] = 1;
    }
    const int32_t row = gs().menu_row[0];
    const int32_t menu = e->sub_kind < kCursorMenus ? e->sub_kind : 0;
    const bool inside = row >= 0 && row < 7;
    const int16_t x = inside ? cursor_row_pos[menu][row][0] : 0;
    const int16_t y = inside ? cursor_row_pos[menu][row][1] : 0;
    // The slot's x was copied at spawn, so the cursor does not follow a slot that moves later.
    // With menu 5, row 2 and a slot x of 30 it stands at 112 + 30 = 142, y 52.
    placeScreen(e, x + e->work[kSlotX], y);
    anim_step(e);
    disp_obj_screen(e);
}

// ---- Pause-menu item texts (0x0a) ---------------------------------------------------------------

constexpr int16_t kItem = 0;  // work words: item, text number, text cell column and row
constexpr int16_t kText = 1;
constexpr int16_t kCol = 2;
constexpr int16_t kRow = 3;

// Menus 2 and 3 look their entry up in the side's option bytes each time, so a changed assignment
// shows at once. The other menus use the text number given at spawn.
int32_t itemEntry(const ObjWork* e) {
    const int32_t menu = e->sub_kind;
    if (menu == 2 || menu == 3) return sideOption(e->side, e->work[kItem]);
    int32_t entry = e->work[kText];
    // Pad type 1 swaps two pictures: item 2 with text 2 becomes entry 6, and item 5 with text 5
    // becomes entry 7.
    if (menu == 5 && gs().pad_type[e->side & 1] == 1)
        entry += e->work[kItem] == 2 ? 4 : e->work[kItem] == 5 ? 2 : 0;
    return entry;
}

void effect_0a_routine(ObjWork* e) {
    // This test must stay ahead of the closing test: while the paused menu is hidden, items are
    // neither drawn nor freed, even if their slot is closing.
    if (gs().play_stop == 0x81 && gs().item_frame_on == 0) return;
    if (closing(e)) {
        effect_free(e);
        return;
    }
    const uint32_t colour = e->work[kItem] == gs().menu_row[e->side & 1] ? 5 : 9;
    if (e->sub_kind == 5) {  // the button pictures
        // Text cells are 8 pixels wide and high, so column 10, row 8 gives x 74 and y 59.
        print_ui_sprite(8 * e->work[kCol] - 6, 8 * e->work[kRow] - 5, 1, 22, 17, colour,
                        uint32_t(itemEntry(e)));
        return;
    }
    const char* text = pause_item_text(e);
    if (text) print_text_plain(e->work[kCol], e->work[kRow], colour, text);
}

// ---- Row picture (0x11) -------------------------------------------------------------------------

constexpr int16_t kPulseUp = 0;  // work word: the pulse goes up

void effect_11_routine(ObjWork* e) {
    if (closing(e)) {
        effect_free(e);
        return;
    }
    if (gs().menu_row[0] == e->sub_kind) {
        // Alpha falls from 128 by 4 a run and reaches 20 after 27 runs, then climbs for 27 more,
        // where 124 + 4 is cut to 127. The clamp at each end also turns the direction.
        if (!e->work[kPulseUp]) {
            e->alpha = int16_t(e->alpha - 4);
            if (e->alpha < 20) e->alpha = 20, e->work[kPulseUp] = 1;
        } else {
            e->alpha = int16_t(e->alpha + 4);
            if (e->alpha > 127) e->alpha = 127, e->work[kPulseUp] = 0;
        }
    } else {
        // Leaving the row resets level and direction, so the next pulse again begins with a fall
        // to 124.
        e->alpha = 128;
        e->work[kPulseUp] = 0;
    }
    disp_obj_screen(e);
}

// ---- Help line (0x12) ---------------------------------------------------------------------------

void effect_12_routine(ObjWork* e) {
    if (closing(e)) {
        effect_free(e);
        return;
    }
    e->alpha = gs().menu_row[0] == e->sub_kind ? 0 : 128;
    disp_obj_parts(e);
}

// ---- Button-configuration labels (0x17) ---------------------------------------------------------

constexpr int16_t kPiece = 0;   // work words: piece id, anchor slot, column, text number, mode,
constexpr int16_t kAnchor = 1;  // slide target x
constexpr int16_t kLabelCol = 2;
constexpr int16_t kLabelText = 3;
constexpr int16_t kMode = 4;
constexpr int16_t kTargetX = 5;

// Returns a reference into the global state, so writing through it tells the menu flow about the
// piece. The unsigned cast before the remainder keeps a negative piece number from giving a
// negative index.
uint8_t& pieceState(const ObjWork* e) {
    return gs().screen_part_state[uint16_t(e->work[kPiece]) % kScreenParts];
}
uint8_t& pieceDelay(const ObjWork* e) {
    return gs().screen_part_delay[uint16_t(e->work[kPiece]) % kScreenParts];
}

// Mode 1 takes a fixed text by side and row; other modes name the button currently assigned to the
// row. An index past the 12 names leaves the text null, which lays out no parts.
void labelLayout(ObjWork* e) {
    const int32_t side = e->side & 1, row = e->sub_kind;
    const char* text = nullptr;
    if (e->work[kMode] == 1) {
        if (row < 12) text = button_names[side + 2][row];
    } else {
        const int32_t column = e->work[kLabelCol] == 1 ? 1 : 0;
        const uint8_t entry = sideOption(side, row);
        if (entry < 12) text = button_names[column][entry];
    }
    // anim_count carries the glyph base for this kind. The cast restores bases above 32767, which
    // turn negative in a signed 16-bit field.
    const uint16_t base = uint16_t(e->anim_count);
    text_plain_layout(e, text, base, base == kPlainGlyphBase ? 8 : 14, false, 0);
}

void labelEnter(ObjWork* e) {
    const uint8_t state = pieceState(e);
    // The shared byte may change in mid-slide; the record then takes over the new state and drops
    // the slide where it stands.
    if (state != 1) {
        e->R_No[0] = state;
        e->R_No[1] = 0;
        return;
    }
    if (e->R_No[1] == 0) {
        // The first test keeps a zero delay from being decremented. A delay of 3 waits two runs
        // and starts on the third; 0 and 1 start at once.
        if (pieceDelay(e) > 0 && --pieceDelay(e) > 0) return;
        e->R_No[1] = 1;
        e->disp_mode = 1;
        const ScreenSlot& s = slot(e->work[kAnchor]);
        const uint32_t t = uint16_t(e->work[kLabelText]) % 21;
        // With a slot x of 192, text 1 and side 0 the target is 192 - 100 = 92, and the label
        // starts 384 further right, at 476.
        e->work[kTargetX] = int16_t(s.layer_x + label_slide_target[t][0] + 192 * (e->side & 1));
        e->x = (e->work[kTargetX] + 384) << 16;
        e->y = (s.layer_y + label_slide_target[t][1]) << 16;
        e->prio = 68;
        // Steps shrink by 5 pixels each run: 64, 59, 54 and so on. The ninth brings the sum to 396
        // and passes the 384 to cover. The steps could add up to 442 before reversing, so a weaker
        // start or stronger braking may leave the label short of its target.
        e->vx = -64 << 16;
        e->ax = 5 << 16;
        return;
    }
    e->x += e->vx;
    e->vx += e->ax;
    // The last step overshoots, so x is set to the exact target. Clearing the shared byte keeps
    // state 0 from starting the slide again, and the test on the counter keeps it from wrapping
    // below zero.
    if ((e->x >> 16) <= e->work[kTargetX]) {
        e->x = e->work[kTargetX] << 16;
        e->R_No[0] = 0;
        if (pieceState(e) == 1) pieceState(e) = 0;
        if (gs().menu_slides_left) --gs().menu_slides_left;
    }
}

void effect_17_routine(ObjWork* e) {
    if (closing(e)) {
        effect_free(e);
        return;
    }
    switch (e->R_No[0]) {
        case 0:
            // A new state is only picked up here; its own case first runs on the next call, one
            // run later.
            e->R_No[0] = pieceState(e);
            if (e->R_No[0]) e->R_No[1] = 0;
            labelLayout(e);
            break;
        case 1:
            labelEnter(e);
            break;
        default:
            break;
    }
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    if (e->work[kPiece] == 91 || e->work[kPiece] == 103)
        e->alpha = 0;
    else
        e->alpha = gs().menu_row[e->side & 1] == e->sub_kind ? 0 : 128;
    // The result decides whether the icon call below is made at all, so a label that was not drawn
    // asks for no icon.
    const bool shown = disp_obj_parts(e) == kDispDrawn;
    // The button rows of the fixed labels carry their button's picture on the left.
    if (shown && (e->work[kLabelCol] == 2 || e->work[kLabelCol] == 3) && e->sub_kind < 8)
        print_ui_icon(-44, 12, uint32_t(e->prio), 23, 19, e->alpha, e->sub_kind);
}

// ---- Option value pictures (0x28) ---------------------------------------------------------------

constexpr int16_t kValueCol = 0;  // work words: column, value, started
constexpr int16_t kValue = 1;
constexpr int16_t kStarted = 2;

// The value the mode list shows for the record's side; -1 outside the lists.
int32_t currentValue(const ObjWork* e) {
    // Side 0 has 7 values per mode and side 1 has 8, in separate arrays. Mode 1, row 2 reads index
    // 9 for side 0 and index 10 for side 1.
    if (gs().mode_list_mode >= kModeLists) return -1;
    if ((e->side & 1) == 0)
        return gs().mode_list_row < 7
                   ? gs().mode_list_values[gs().mode_list_mode * 7 + gs().mode_list_row]
                   : -1;
    return gs().mode_list_row < 8
               ? gs().mode_list_values2[gs().mode_list_mode * 8 + gs().mode_list_row]
               : -1;
}

// Two values share a frame: 2 and 3 give frame 2, 4 and 5 give frame 3.
void valueIdle(ObjWork* e) {
    anim_set_frame(e, 0, 76, int16_t(e->work[kValue] / 2 + 1), 0);
}

void effect_28_routine(ObjWork* e) {
    if (closing(e)) {
        effect_free(e);
        return;
    }
    const bool on_row = gs().menu_row[0] == int8_t(gs().mode_list_row);
    const bool selected = on_row && currentValue(e) == e->work[kValue];
    // For this kind R_No[0] is a fixed style chosen at spawn, not a phase: 0 changes alpha, 1
    // switches between two frames, 2 and 3 animate while selected.
    switch (e->R_No[0]) {
        case 0:
            e->alpha = selected ? 0 : 128;
            break;
        case 1:
            anim_set_frame(e, 0, e->work[kValueCol], selected ? 2 : 1, 0);
            break;
        default:
            if (selected) {
                // The animation is set only on the first selected run; setting it each time would
                // keep restarting it.
                if (!e->work[kStarted]) anim_set(e, 0, e->work[kValueCol]);
                e->work[kStarted] = 1;
                anim_step(e);
            } else {
                valueIdle(e);
                e->work[kStarted] = 0;
            }
            break;
    }
    disp_obj_screen(e);
}

}  // namespace

const char* pause_item_text(const ObjWork* item) {
    const int32_t menu = item->sub_kind;
    if (menu >= int32_t(kItemMenus) || menu == 5) return nullptr;
    // The range test on this result also catches the 0xff that sideOption gives for a bad item.
    const int32_t entry = itemEntry(item);
    if (entry < 0 || entry >= 12) return nullptr;
    const char* text = item_texts[menu][entry];
    return text[0] ? text : nullptr;
}

int32_t effect_04_spawn_menu_cursor(int16_t owning, int16_t menu, int16_t anchor, int16_t prio) {
    ObjWork* e = take(0x04, 13, owning);
    if (!e) return -1;
    e->disp_mode = 1;
    e->base_attr = 428;
    e->prio = e->base_prio = prio;
    e->sub_kind = uint8_t(menu >= 0 && menu < int16_t(kCursorMenus) ? menu : 0);
    e->work[kDelay] = 20;
    e->work[kSlotX] = slot(anchor).layer_x;
    e->bg_layer = int16_t(anchor + 1);
    e->tables[0] = menu_anim_table();
    anim_set(e, 0, 62);
    return 0;
}

int32_t effect_0a_spawn_pause_menu(int16_t side, int16_t menu, int16_t item, int16_t text,
                                   int16_t owning, int16_t column, int16_t row) {
    ObjWork* e = take(0x0a, 0, owning);
    if (!e) return -1;
    e->side = int16_t(side & 1);
    // A bad menu becomes kItemMenus, one past the last, and so shows no text, whereas the cursor's
    // spawner falls back to menu 0.
    e->sub_kind = uint8_t(menu >= 0 && menu < int16_t(kItemMenus) ? menu : kItemMenus);
    e->work[kItem] = item;
    e->work[kText] = text;
    e->work[kCol] = column;
    e->work[kRow] = row;
    return 0;
}

int32_t effect_11_spawn(int16_t owning, int16_t row, int16_t x, int16_t y, int16_t column) {
    ObjWork* e = take(0x11, 13, owning);
    if (!e) return -1;
    e->disp_mode = 1;
    e->base_attr = 428;
    e->sub_kind = uint8_t(row);
    e->prio = 68;
    e->alpha = 128;
    placeScreen(e, x, y);
    e->tables[0] = menu_anim_table();
    anim_set(e, 0, column);
    return 0;
}

int32_t effect_12_spawn(int16_t text, int16_t row, int16_t anchor, int16_t owning) {
    ObjWork* e = take(0x12, 12, owning);
    if (!e) return -1;
    e->disp_mode = 1;
    e->base_attr = 428;
    e->facing = 0;
    e->sub_kind = uint8_t(row);
    text_parts_layout(e, 3, 0, uint16_t(text));
    const ScreenSlot& s = slot(anchor);
    // Rows lie 18 pixels apart. Row 3 on a slot at 200, 10 gives x 57 and y 10 - 54 + 199 = 155.
    placeScreen(e, s.layer_x - 143, s.layer_y - 18 * row + 199);
    e->prio = 68;
    // Replaces two sprite numbers in the finished layout, so it has to follow text_parts_layout.
    for (int32_t i = 0; i < e->parts_count; ++i) {
        if (e->parts[i].sprite == 34139)
            e->parts[i].sprite = 33002;
        else if (e->parts[i].sprite == 34348)
            e->parts[i].sprite = 33003;
    }
    return 0;
}

// Sets neither a position nor disp_mode: labelEnter does both when the slide starts. The text is
// laid out at once, so the parts are filled before the first run.
int32_t effect_17_spawn(int16_t side, int16_t piece, int16_t anchor, int16_t owning, int16_t column,
                        int16_t row, int16_t glyph_base, int16_t text, int16_t mode) {
    ObjWork* e = take(0x17, 13, owning);
    if (!e) return -1;
    e->base_attr = 428;
    e->side = int16_t(side & 1);
    e->work[kPiece] = piece;
    e->work[kAnchor] = anchor;
    e->work[kLabelCol] = column;
    e->sub_kind = uint8_t(row);
    e->anim_count = glyph_base;
    e->work[kLabelText] = text;
    e->work[kMode] = mode;
    labelLayout(e);
    return 0;
}

int32_t effect_28_spawn(int16_t side, int16_t sub_kind, int16_t column, int16_t anchor,
                        int16_t owning, int16_t value) {
    ObjWork* e = take(0x28, 13, owning);
    if (!e) return -1;
    // Clamping here keeps the kValuePlace index within its four rows.
    const int16_t sub = sub_kind >= 0 && sub_kind <= 3 ? sub_kind : 0;
    e->disp_mode = 1;
    e->base_attr = 428;
    e->side = int16_t(side & 1);
    e->R_No[0] = sub;
    e->tables[0] = menu_anim_table();
    const ScreenSlot& s = slot(anchor);
    placeScreen(e, s.layer_x + kValuePlace[sub][0], s.layer_y + kValuePlace[sub][1]);
    e->prio = kValuePlace[sub][2];
    e->work[kValueCol] = column;
    e->work[kValue] = value;
    // Values 0 and 1 have a picture column of their own; larger ones start on the shared idle
    // frame.
    if (value > 1)
        valueIdle(e);
    else
        anim_set(e, 0, column);
    return 0;
}

namespace menu_effects {

// Each number must match the one the spawner passes to take, since it ties a record to its
// routine.
void registerKinds() {
    effect_kind_register(0x04, effect_04_routine, nullptr);
    effect_kind_register(0x0a, effect_0a_routine, nullptr);
    effect_kind_register(0x11, effect_11_routine, nullptr);
    effect_kind_register(0x12, effect_12_routine, nullptr);
    effect_kind_register(0x17, effect_17_routine, nullptr);
    effect_kind_register(0x28, effect_28_routine, nullptr);
}

}  // namespace menu_effects
