// Round-start intros: before a round each fighter plays a scripted sequence (0-41) chosen by the
// stage, its character and the opponent's (a second table for mirror matches). A record of the
// intro table places the fighter and names the sequence; the sequence runs once a frame while the
// fighter is in its intro action, moves it with the motion helpers, plays its intro row (row 9)
// and ends in the standing action, counting `intro_progress`. The round flow goes on when both
// have counted and the stage holds no more. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/fighter_records.h"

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
struct IntroTable {
    using Rows = uint8_t[kIntroChars][kIntroStages];  // by [opponent character][stage]
    uint8_t record[kIntroChars][kIntroChars][kIntroStages];
    constexpr const Rows& operator[](uint32_t own) const { return record[own]; }
};
extern const IntroTable intro_table_normal;
extern const IntroTable intro_table_mirror;

// Clears the round's intro bytes and the background's intro hold (round set-up and round start).
void intro_reset();
// Applies record `record` (0 for numbers outside the table) to the player.
void intro_place(PlayerWork* pw, uint32_t record);
// One frame of the player's sequence (`intro_no`; numbers outside 0-41 end the intro at once).
void intro_seq_run(PlayerWork* pw);
