// The ranking name entry: while a side's entry machine is in its name-entry state it runs
// `name_entry` once a frame. The side steps through letters with the lever, confirms each with an
// attack button (or goes back, or ends), and the three letters become the side's ranking name in
// text glyph codes (`name_entry_name`), which the entry machine writes into the records tables.
// Each side has its own record; the flash after a finish is shared. Game thread only.
//
// Letter codes 0-47: 0-25 A-Z, 26-43 further characters (33-42 the digits 0-9), 44 blank, 45 back,
// 46 end, 47 the placeholder of a place still to come.
#pragma once

#include <cstdint>

#include "game/logic/state/flow_records.h"

extern const uint8_t name_rejected_table[kNameRejected][3];

// One frame of the side's entry; 1 on the frame the entry is complete.
int32_t name_entry(uint32_t side);
// The entry machine's clearing of the side's entry: the next call starts afresh.
void name_entry_reset(uint32_t side);
// The text glyph code of a letter code (a code past 46 gives the blank).
uint8_t name_letter_glyph(uint16_t code);

void name_entry_clear(uint32_t side);
void name_entry_place(uint32_t side);
void name_entry_setup(NameEntryWork& w);
void name_entry_input(NameEntryWork& w);
void name_entry_wait(NameEntryWork& w);
void name_entry_finish(NameEntryWork& w);
void name_entry_end_wait(NameEntryWork& w);
// 1 confirm, 2 back, 3 end, 0 nothing (the lever may have moved the letter).
int32_t name_entry_buttons(NameEntryWork& w, uint16_t held, uint16_t pressed);
// Whether the lever held in direction `dir` (0 left, 1 right) moves the letter this frame.
bool name_entry_lever(NameEntryWork& w, uint32_t dir, bool held);
void name_blink_refresh(const NameEntryWork& w);
void name_entry_draw(const NameEntryWork& w);
