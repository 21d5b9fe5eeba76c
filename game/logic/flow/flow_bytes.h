// Bytes of the game flow and the round-start intros that the stage background reads: the special
// stage, the scene freeze, the knock-out slow motion, the side choice of the last stages, the
// intro signals, and the stage-0 decision whether the round opens without the stage's pan.
// Game thread only.
#pragma once

#include <cstdint>

extern uint8_t G_No[4];            // the game task's routine numbers
extern uint16_t special_stage;    // non-zero during a special stage (21: the last one)
extern uint8_t scene_freeze;      // bit 7 stops the background step
extern uint16_t ko_slow_count;    // knock-out slow motion frames left
extern uint8_t flow_side_byte;    // the side the game flow names (0 or 1)
extern uint8_t versus_flag;       // 1 in a versus game
extern uint8_t side_entry_status[2];
extern uint16_t intro_progress;   // ready signals of the intros; the round starts at 2
extern uint8_t intro_signal[2];   // a sequence's signal to the opponent's sequence
extern uint8_t intro_mirror[2];   // the mirror table chose the side's intro

// True when the round opens without stage 0's pan: a stage variant on a stage other than 0,
// neither fighter character 0, a versus game, or the named side's entry bit 7.
bool flow_hold_active();
