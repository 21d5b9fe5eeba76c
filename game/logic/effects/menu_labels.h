// The menus' words and numbers: effect records of layer 4 that lay a string out as a row of glyph
// parts (sprite = byte + the font's glyph base) and draw them with `disp_obj_parts`. Each belongs
// to a screen part and a menu instance: it slides in or appears when its part's state says so,
// dims itself off the highlighted row, re-reads the value it shows while idle, and frees itself
// when its instance closes. Here: menu labels (0x3d), screen-adjust values (0x3f), option values
// (0x40), mode-list labels (0x33), text lines bound to a text slot (0x2d), gauge bars and names
// (0x63), numbers (0x64), training-menu texts (0x67), list-row markers (0x5b), and the ON/OFF mark
// (0x41), scrolling list row (0x5a) and list arrow (0x65) that nothing spawns. Spawners return -1
// when the pool is full, else 0. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/flow_records.h"
#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Glyph bases: the wide font (14-pixel advance), the narrow font (8) and the digits (8).
inline constexpr uint16_t kWideFontBase = 0x7047;
inline constexpr uint16_t kNarrowFontBase = 0x70A7;
inline constexpr uint16_t kDigitFontBase = 0x70D7;
// A part at this dy is off screen: a blanked digit.
inline constexpr int16_t kBlankDy = -256;
// The number placeholder of text kinds 22-25 and the digit sprite that replaces it.
inline constexpr uint16_t kNumberPlaceholder = 0x852B;
inline constexpr uint16_t kTextDigitBase = 0x80C3;

inline constexpr uint32_t kMenuLabels = 66;
inline constexpr uint32_t kMenuLabelSize = 32;
inline constexpr uint32_t kAdjustRows = 3;
inline constexpr uint32_t kAdjustValues = 21;
inline constexpr uint32_t kAdjustSources = 5;
inline constexpr uint32_t kOptionValueRows = 11;
inline constexpr uint32_t kOptionValues = 16;
inline constexpr uint32_t kOptionPosRows = 12;
inline constexpr uint32_t kValueTextSize = 20;
inline constexpr uint32_t kModeListRows = 6;
inline constexpr uint32_t kModeListEntries = 4;
inline constexpr uint32_t kModeListSize = 12;
inline constexpr uint32_t kBarRows = 4;
inline constexpr uint32_t kBarEntries = 21;
inline constexpr uint32_t kBarTextSize = 16;
inline constexpr uint32_t kPlacedRows = 12;  // position rows of the bars and numbers
inline constexpr uint32_t kTrainingTextRows = 28;
inline constexpr uint32_t kTrainingTextSize = 36;
inline constexpr uint32_t kTrainingFlagRows = 22;

struct MenuLabelTable {
    char s[kMenuLabels][kMenuLabelSize];
};
struct AdjustValueTable {
    char s[kAdjustRows][kAdjustValues][kValueTextSize];
};
struct OptionValueTable {
    char s[kOptionValueRows][kOptionValues][kValueTextSize];
};
struct ModeListTable {
    char s[kModeLists * kModeListRows * kModeListEntries][kModeListSize];
};
struct BarTable {
    char s[kBarRows][kBarEntries][kBarTextSize];
};
struct TrainingTextTable {
    char s[kTrainingTextRows * 8][kTrainingTextSize];
};

extern const MenuLabelTable menu_labels;
extern const int16_t menu_label_pos[kMenuLabels][2];
extern const AdjustValueTable adjust_values;
extern const int16_t adjust_value_pos[kAdjustSources][2];
extern const OptionValueTable option_value_texts;
extern const int16_t option_value_pos[kOptionPosRows][2];
extern const ModeListTable mode_list_texts;
extern const uint8_t mode_list_defaults[kModeLists][7];
extern const BarTable bar_texts;
extern const int16_t bar_pos[kPlacedRows][3];     // x, y from the slot, priority
extern const int16_t number_pos[kPlacedRows][3];  // x, y from the slot, priority
extern const TrainingTextTable training_texts;
extern const uint8_t training_value_rows[kTrainingFlagRows];  // 1: the value is an option byte
extern const int16_t list_marker_pos[2][3][2];

// How a row of glyphs is laid out: the advance of a glyph and of a space, and what "#" and "/"
// do.
enum class Slash : uint8_t { Glyph, Half, Quarter, Shaded };
struct GlyphRule {
    int16_t advance;
    int16_t space;
    bool hash_half;  // "#" advances half a glyph and makes no part
    Slash slash;
};
// Lays `text` out as the record's parts from the pen at 0 (sprite = byte + base, attribute
// offset `attr`); a string longer than the part list is cut at it. Returns the spaces passed.
int32_t glyph_row_layout(ObjWork* obj, const char* text, uint16_t base, const GlyphRule& rule,
                         int16_t attr);
// The members' rules.
GlyphRule label_rule(uint16_t base);
GlyphRule adjust_rule();
GlyphRule option_rule(uint16_t base);
GlyphRule mode_list_rule();
GlyphRule bar_rule(uint16_t base);

// The strings the members show; "" outside their tables.
const char* menu_label_text(int32_t label);
const char* adjust_value_text(int32_t row, int32_t value);
const char* option_value_text_of(int32_t row, int32_t value);
const char* mode_list_text(int32_t mode, int32_t row, int32_t value);
const char* bar_text(int32_t row, int32_t value);
const char* training_text(int32_t row, int32_t value);

// The digits of `value` (0-999) as 2 or 3 parts 8 pixels apart; without `keep_zeros` leading
// zeros are blanked.
void number_parts_layout(ObjWork* obj, int32_t value, int32_t digits, bool keep_zeros);
// Replaces the number placeholders of a laid-out text of kind 22-25 by the digits of `number`.
void text_number_fill(ObjWork* obj, int32_t kind, int32_t number);

int32_t effect_3d_spawn_menu_label(int16_t side, uint8_t part, int16_t slot, int16_t instance,
                                   int16_t label, uint8_t row, uint16_t glyph_base);
int32_t effect_3f_spawn(uint8_t part, int16_t slot, int16_t instance, int16_t selector,
                        uint8_t source);
int32_t effect_40_spawn_option_value(uint8_t part, int16_t slot, int16_t instance, int16_t row,
                                     uint8_t setting, uint16_t glyph_base, int16_t pos_row,
                                     int16_t block, uint8_t half);
int32_t effect_33_spawn(int16_t row, uint8_t list_row, int16_t instance);
int32_t effect_2d_spawn(uint8_t text_slot, int16_t slot, int16_t instance);
int32_t effect_63_spawn(int16_t side, uint8_t type, uint16_t glyph_base, int16_t bar_row,
                        int16_t pos_row, int16_t instance);
int32_t effect_64_spawn(uint8_t sub_kind, int16_t value, int16_t pos_row, int16_t digits,
                        int16_t keep_zeros, int16_t slot, int16_t instance);
int32_t effect_67_spawn_training_menu(int16_t side, uint8_t row, uint8_t item, uint8_t value,
                                      uint8_t instance, int16_t x, int16_t y, int16_t position);
int32_t effect_5b_spawn(int16_t side, uint8_t row, int16_t slot, int16_t anim_col,
                        int16_t frame_base, int16_t instance);

// The string a training-menu text shows this frame, and whether it prints highlighted.
const char* training_menu_string(const ObjWork* e);
bool training_menu_highlight(const ObjWork* e);

namespace menu_words {
void registerKinds();
}
