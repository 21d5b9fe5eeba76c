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

inline constexpr uint32_t kNamePlaces = 4;  // three letters and the end place
inline constexpr uint16_t kNameBlank = 44;
inline constexpr uint16_t kNameBack = 45;
inline constexpr uint16_t kNameEnd = 46;
inline constexpr uint16_t kNameToCome = 47;
inline constexpr uint32_t kNameRejected = 17;

struct NameEntryWork {
    uint8_t fixed[kNamePlaces];  // 1 once the letter of the place is confirmed
    uint16_t side;
    uint16_t step;  // 0 set-up, 1/3/5 input, 2/4 wait, 6 finish, 7 end wait
    uint8_t place;  // the ranking place shown (0-4)
    uint16_t cursor;  // the place being entered; above 0 once letters were entered
    int16_t timer;    // frames left for the current letter
    uint16_t letters[kNamePlaces];
    uint16_t prev_letters[kNamePlaces];
    uint16_t hold[2];    // lever held left, right: frames
    uint8_t repeat[2];   // and the repeat count after the first wait
    int16_t wait;        // the wait step after a confirmed letter
};

struct NameBlink {
    uint8_t place;
    uint8_t phase;    // 0-2; hidden in phase 2
    uint8_t counter;  // 0-16
    uint8_t hidden;
    uint16_t state[2];
};

struct NameFlash {
    uint8_t on;
    uint8_t attr;
    uint8_t frames;  // frames left of the attribute
    uint8_t pos;     // the next pair of the flash script
};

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
