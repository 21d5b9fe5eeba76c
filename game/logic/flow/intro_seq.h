// Round-start intros: before a round each fighter plays a scripted sequence (0-41) chosen by the
// stage, its character and the opponent's (a second table for mirror matches). A record of the
// intro table places the fighter and names the sequence; the sequence runs once a frame while the
// fighter is in its intro action, moves it with the motion helpers, plays its intro row (row 9)
// and ends in the standing action, counting `intro_progress`. The round flow goes on when both
// have counted and the stage holds no more. Game thread only.
#pragma once

#include <cstdint>

struct PlayerWork;

inline constexpr uint32_t kIntroRecords = 55;
inline constexpr uint32_t kIntroSeqs = 42;
inline constexpr uint32_t kIntroChars = 20;
inline constexpr uint32_t kIntroStages = 22;
inline constexpr int16_t kIntroRow = 9;
inline constexpr int16_t kIntroSpot = 88;  // the standing spot's distance from the centre

struct IntroRecord {
    int16_t dx;  // start x from the main layer's start x (subtracted for the second player)
    int16_t y;
    uint8_t partner_flag;  // into the opponent's intro_flag
    uint8_t facing;        // the first player's; the second player's is the other
    uint16_t seq;
    uint16_t param;  // an animation column some sequences use
};

extern const IntroRecord intro_record[kIntroRecords];
// Record numbers by [own character][opponent character][stage].
using IntroTable = uint8_t[kIntroChars][kIntroChars][kIntroStages];
extern const IntroTable& intro_table_normal;
extern const IntroTable& intro_table_mirror;

// Per-side intro state (index 0 the first player). intro_progress, intro_signal and intro_mirror
// are flow bytes (flow_bytes.h).
extern uint8_t intro_flag[2];     // the opponent record's partner flag
extern uint8_t intro_appear[2];   // a hidden fighter may appear (set by its summoning effect)
extern uint8_t intro_wait[2];     // set by effects, cleared and awaited by sequence 28
extern int16_t intro_timer_a[2];  // frame counters of the sequences
extern int16_t intro_timer_b[2];
extern uint16_t intro_param[2];   // the record's animation column
extern uint8_t intro_cue[2];      // the vehicle's cue (its frame mark 2 until it leaves)
extern uint8_t intro_arrived[2];  // the vehicle has driven in
extern int16_t intro_centre_x;    // the x around which the vehicles are placed
extern uint8_t intro_react_step[2];
// While set the fighters' ready phase runs intro_react in place of their free actions.
extern uint8_t intro_hold;

// Clears the round's intro bytes and the background's intro hold (round set-up and round start).
void intro_reset();
// Chooses the player's record from the tables and applies it.
void intro_seq_select(PlayerWork* pw);
// Applies record `record` (0 for numbers outside the table) to the player.
void intro_place(PlayerWork* pw, uint32_t record);
// One frame of the player's sequence (`intro_no`; numbers outside 0-41 end the intro at once).
void intro_seq_run(PlayerWork* pw);
// The reaction of a player whose script variable 0 is in use during an intro.
void intro_react(PlayerWork* pw);
