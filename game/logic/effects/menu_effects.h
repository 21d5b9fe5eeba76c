// The elements of the game flow's menus: the row cursor (0x04), the pause-menu item texts (0x0a),
// a pulsing row picture (0x11), the option help lines (0x12), the button-configuration labels
// (0x17) and the option value pictures (0x28). Each lives in pool layer 4 and frees itself once
// its owning slot's closing byte is set. Spawners return -1 when the pool is full, else 0.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kCursorMenus = 7;
inline constexpr uint32_t kItemMenus = 8;

extern const int16_t cursor_row_pos[kCursorMenus][7][2];
inline constexpr uint32_t kItemTextSize = 17;
inline constexpr uint32_t kButtonNameSize = 16;

// The item texts and the button-configuration labels by menu and entry; an empty text is none.
extern const char item_texts[kItemMenus][12][kItemTextSize];
extern const char button_names[4][12][kButtonNameSize];
extern const int16_t label_slide_target[21][2];

int32_t effect_04_spawn_menu_cursor(int16_t owning, int16_t menu, int16_t anchor, int16_t prio);
int32_t effect_0a_spawn_pause_menu(int16_t side, int16_t menu, int16_t item, int16_t text,
                                   int16_t owning, int16_t column, int16_t row);
int32_t effect_11_spawn(int16_t owning, int16_t row, int16_t x, int16_t y, int16_t column);
int32_t effect_12_spawn(int16_t text, int16_t row, int16_t anchor, int16_t owning);
int32_t effect_17_spawn(int16_t side, int16_t piece, int16_t anchor, int16_t owning, int16_t column,
                        int16_t row, int16_t glyph_base, int16_t text, int16_t mode);
int32_t effect_28_spawn(int16_t side, int16_t sub_kind, int16_t column, int16_t anchor,
                        int16_t owning, int16_t value);

// The text an item record prints this frame (null: none, or a picture).
const char* pause_item_text(const ObjWork* item);

namespace menu_effects {
void registerKinds();
}
