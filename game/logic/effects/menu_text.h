// Text laid out as glyph parts of an effect record, and the effects that print menu and screen
// texts with it: the music-list lines (0x6c), the win quote (0x76), the extra training option lines
// (0x7c) and the character-select cursor (0x8a). Spawners return -1 when the pool is full, else 0.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Glyph numbers: narrow list i entry j, wide list i entry j.
inline constexpr uint16_t kNarrowGlyphFirst = 32560;
inline constexpr uint16_t kWideGlyphFirst = 32944;
inline constexpr uint32_t kNarrowLists = 3;
inline constexpr uint32_t kWideLists = 11;
inline constexpr uint32_t kGlyphListSize = 128;
// Sprite of an option or music-list byte: byte + this base.
inline constexpr uint16_t kPlainGlyphBase = 28839;
inline constexpr uint32_t kTextSets = 4;
inline constexpr uint32_t kEndingTextSet = 2;  // the endings' messages (ending_text.h)
inline constexpr uint32_t kSelectCellCount = 24;
inline constexpr uint32_t kMusicPosRows = 8;
inline constexpr uint32_t kMusicLineCount = 10;

inline constexpr uint32_t kTextLineSize = 39;  // the longest text line and its end
inline constexpr uint32_t kTextEntries = 20 * 28 + 6 + 11;  // quotes, help lines, captions
inline constexpr uint32_t kTextDefs = 41;

// A text entry: `count` zero-terminated lines.
struct TextEntry {
    char lines[2][kTextLineSize];
    int8_t count;
};
// A text: `entry_count` entries of text_entries from `first_entry`.
struct TextDef {
    uint16_t first_entry;
    uint16_t entry_count;
};
// A text set: `text_count` texts of text_defs from `first_text`.
struct TextSet {
    uint16_t first_text;
    uint16_t text_count;
};

struct TextEntryTable {
    TextEntry entry[kTextEntries];
};
extern const TextEntryTable text_entries;
extern const TextDef text_defs[kTextDefs];
extern const TextSet text_sets[kTextSets];
// Each glyph's character: one or two bytes, zero-terminated; an empty string is no glyph.
// Narrow lists use the first kNarrowLists lists of their store.
struct GlyphLists {
    char s[kWideLists][kGlyphListSize][3];
};
extern const GlyphLists narrow_glyphs;
extern const GlyphLists wide_glyphs;
// The two-byte form of each single-width byte (0 for none).
struct WideForms {
    uint16_t v[256];
};
extern const WideForms glyph_wide_form;
extern const int16_t select_cell_pos[kSelectCellCount][2];
// Music-list line places (x, y from the slot's layer position), and the lines by language.
extern const int16_t music_line_pos[kMusicPosRows][2];
inline constexpr uint32_t kMusicLineSize = 18;
extern const char music_lines[2][kMusicLineCount][kMusicLineSize];
// The extra training options by page x 7 + line: the labels, and the value texts by setting
// (null beyond a line's texts).
inline constexpr uint32_t kOptionLabelSize = 30;
extern const char option_labels[14][kOptionLabelSize];
const char* option_value_text(uint32_t option, uint32_t value);

// A record of effect `number` in pool `layer`: active, kind 0x10, graphics group `group` (0 none)
// with its renderer kind. Null when the pool is full.
ObjWork* menu_effect_take(int16_t layer, int16_t number, int16_t group);

// 2 for the first byte of a two-byte character, else 1.
int32_t glyph_width_class(uint8_t c);
// Decodes one character of `text` (mode 1 two-byte, 0 one-byte); returns the bytes consumed.
int32_t glyph_decode(const uint8_t* text, uint8_t* blank, uint8_t* wide, uint16_t* glyph,
                     int32_t mode);
// Lays entry `entry` of text `text` of set `set` out as the record's parts; entry 255 or more,
// and texts or entries outside their tables, leave the parts unchanged.
void text_parts_layout(ObjWork* obj, uint32_t set, uint32_t text, uint32_t entry);
// Lays the lines of `entry` out as the record's parts (at most kObjParts; a line stops at its
// zero byte or the end of its array).
void text_entry_layout(ObjWork* obj, const TextEntry& entry);

// Lays `text` out one part a byte (sprite = byte + `base`, attribute add `attr`), `step` apart;
// spaces, and with `slash` a "/" (4 pixels), advance without a part.
void text_plain_layout(ObjWork* obj, const char* text, uint16_t base, int16_t step, bool slash,
                       int16_t attr);

int32_t effect_6c_spawn(int16_t type, int16_t setting, int16_t slot, int16_t close, int16_t row,
                        int16_t glyph_base, int16_t pos_row);
int32_t effect_76_spawn(int16_t player, int16_t delay);
int32_t effect_7c_spawn(int16_t type, int16_t column, int16_t row, int16_t close);
int32_t effect_8a_spawn(int16_t side, int16_t type);
// Table `id` of the menu script file (0 the menu and select pictures, 1 the overlays, 2 the
// opening pieces); null when the file or the table is missing.
const uint8_t* menu_script_table(uint32_t id);
const uint8_t* menu_anim_table();

// A random generic pick 0-7 that differs from the last two; shifts the history.
int16_t quote_pick();

namespace menu_text {
void registerKinds();
}
