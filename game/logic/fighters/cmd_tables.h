// Command definitions and the per-character command lists (normal and alternate, 56 entries
// each). A definition is 16-bit words: a 12-word header (valid time, two cancel words, four action
// numbers, flags word, four button codes), steps of four words (type, p1, p2, p3) and the end word
// 28 followed by 0; an inert definition is the header followed by 21, 0.
// Fixed by the game: the common slots 0-15, the class ends, the motion step sequences, the dash
// copies of character 18 and the alternate-list changes. Ours (for the data generator to share):
// which motion each character slot of classes 1-6 uses, its valid time, the moves it names
// (`cmd_slot_move`) and buttons.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

extern const uint8_t cmd_class_start[kCmdClasses];
extern const uint8_t cmd_class_end[kCmdChars][kCmdClasses];

// The 56-entry list of a character (a number outside 0-19 is taken as 0); unused slots name the
// common inert definition.
const uint16_t* const* cmd_list(int chr, bool alt);
const uint16_t* cmd_dummy_def();
// The ground motion that special i (slot 28 + i) of a character uses, 0-15 in the order: quarter
// circle forward, dragon punch, quarter circle back, reverse dragon punch, half circle back, charge
// back-forward, half circle forward, charge down-up, back-down-forward, spin, forward-down-back,
// kick mash, back-back-down-forward, forward-down-back-neutral-forward, button sequence, two spins.
int cmd_ground_motion(int chr, int i);
// The move (16-29) that a character's super-art, ground-special or air-special slot names for
// strength 0-3 (light, medium, heavy, two buttons: the heavy move); 0 for other slots.
int16_t cmd_slot_move(int chr, int slot, int strength);
// Number of words of a definition, end word pair included.
int cmd_def_words(const uint16_t* def);
