// The opening sequence and the title screen. The opening is a music video: a table of beat
// times raises a cue on every sixteenth note of the opening music, and seventeen scene routines
// (one per bar) change the current shot on those cues; each shot places and animates the three
// picture grids (opening_grids.h) and spawns its effect pieces. The opening ends in a flash to
// white out of which the title (title.h) pops in and is held. Everything counts frames; nothing
// reads a clock. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint16_t kOpeningBeats = 256;
inline constexpr uint16_t kOpeningScenes = 17;
inline constexpr uint16_t kOpeningShotDone = 32767;
inline constexpr uint8_t kOpeningPackKey = 29;      // memory key of the opening's pack
inline constexpr uint16_t kOpeningDataKey = 35904;  // the data bank of the opening's sprites
inline constexpr uint8_t kOpeningBankKey = 30;      // memory key of that bank's block
inline constexpr uint32_t kOpeningGfxGroup = 9;

// Beat table: frames and cues, 256 entries and the sentinel (-1, -1).
extern const int16_t opening_beat_frame[kOpeningBeats + 1];
extern const int16_t opening_beat_cue[kOpeningBeats + 1];
extern const uint8_t opening_scene_cue[kOpeningScenes];

// One frame of the opening and title (step `D_No[3]`: 0 load, 1 opening, 2 title pop, 3 title
// hold, other: done); 1 once the title hold is over.
uint16_t opening_title_run();
// Frees the opening's pack, textures, data bank and graphics group.
void opening_release();
