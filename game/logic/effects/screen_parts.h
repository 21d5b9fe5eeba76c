// Screen parts: pieces of the menus and select screens that a screen task drives only through
// the state, delay and variant bytes of their part number. Built here: the select-timer digits
// (0x2a), the delayed sprite (0x2b), the chosen-character picture (0x34), the menu panel (0x39),
// the menu item (0x42), the select heading (0x45), the generic screen part (0x4b) and the
// between-match plate (0x62, bringing its picture 0x50), with the menu-instance test and the slot
// placement. Layer 4; game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Part 5-10 (other parts: -1); nothing (0) while the settings set in use is 4 or 5.
int32_t effect_2a_spawn_digit(int16_t part);
int32_t effect_2b_spawn_delayed_sprite(int16_t delay, int16_t slot);
int32_t effect_4b_spawn_screen_part(int16_t part, int16_t frame, int16_t slot);
// Select heading of type 0-4 (also its part number; other types: -1); types 3 and 4 make
// nothing (0) while the settings set in use is 4 or 5.
int32_t effect_45_spawn(int16_t type);
// Chosen-character picture of a side: part 37 is the entry slide, other parts show the side's
// select choice.
int32_t effect_34_spawn(int16_t side, int16_t part);
// Menu item of menu instance `instance`; an item code with bit 15 is a plain box of row
// code & 0x3fff, with bit 14 also a box drawn only while the item frames are on.
int32_t effect_42_spawn_menu_item(int16_t part, int16_t sub_kind, int16_t instance, int16_t slot,
                                  int16_t anim_col, int16_t frame, int16_t item_code);
// Between-match plate of a side for menu instance 0-2 (others: -1).
int32_t effect_62_spawn(int16_t side, int16_t part, int16_t instance, int16_t slot);
// Menu panel: type 1 also fades the screen in, type 2 carries a translucent band.
int32_t effect_39_spawn_menu_panel(int16_t part, int16_t frame, int16_t slot, int16_t anim_col,
                                   int16_t type);

// The `menu_close` byte of the record's menu instance (`owner_char`); instances outside the
// table count as closed.
uint8_t menu_closed(const ObjWork* obj);
// Moves BG layer n and scrolls render plane n + 1 to slot n's placed position.
void screen_slot_bg_place(int16_t n);

// One frame of the part's delay byte: true on the frame it reaches 0 (0 wraps: 256 frames).
bool screen_part_delay_tick(int16_t part);
// The two-stage leave of a piece of `part`: hidden when the delay ends, freed on the next frame
// (stage in work[2]). True once the record is freed.
bool screen_part_vanish(ObjWork* e, int16_t part);
// The one-stage leave: freed when the delay ends. True once freed.
bool screen_part_leave(ObjWork* e, int16_t part);
// Back to rest: state byte and step 0.
void screen_part_rest(ObjWork* e, int16_t part);

namespace screen_fx {
void registerScreenParts();
}
