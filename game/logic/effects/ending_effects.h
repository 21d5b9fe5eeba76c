// The endings' scene effects of layer 4: the ending pictures (0x92, one per picture number 0-179,
// each placed by its row and run by one of the small step routines, ending itself once its last
// scene has passed), the sparkles (0x6e), the letterbox bars (0x95), the hanging pieces that drop
// and come back (0x98), the pieces shown while the scene scrolls (0xab) and the picture started
// from an animation callback (0xa7); and the loading of the ending's graphics. Spawners return -1
// when the pool is full, else 0. Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;

inline constexpr uint32_t kEndingPictures = 180;
inline constexpr uint32_t kEndingPicSteps = 34;
inline constexpr uint32_t kEndingAnimTable = 3;  // of the menu script file
// Columns of the ending animation table with scripts of their own, shared with the generator: the
// picture that animation callback 4 starts (0xa7), a figure whose script runs that callback as it
// reaches its third frame, and a figure whose one mark before its end (its third frame) is the
// cue a scene waits for.
inline constexpr uint32_t kEndingCallbackPicColumn = 51;
inline constexpr uint32_t kEndingCallbackColumn = 68;
inline constexpr uint32_t kEndingCueColumn = 71;
inline constexpr uint8_t kEndingPictureCallback = 4;
// Columns 58-67 hold the figures of columns 18-27 (a character each by column mod 20) standing
// on their feet 20 pixels above their place, for the pictures that come to stand at y 48, the
// foot of the view above the letterbox bar.
inline constexpr uint32_t kEndingStandingColumns[2] = {58, 67};

// bg_layer, scene delay, column, x, y, priority, frame, step.
struct EndingPictureRow {
    int16_t bg_layer, delay, column, x, y, prio, frame, step;
};
struct EndingPictureTable {
    EndingPictureRow row[kEndingPictures];
};
extern const EndingPictureTable ending_pictures;
extern const int16_t sparkle_delays[8];
extern const int16_t sparkle_places[8][2];
extern const uint16_t ending_banks[20];
// The hanging pieces (layer, x, y, priority), their drop speeds (x speed, x acceleration) and
// waits; the scrolling pieces (x, y, priority, column, first delay) and their pauses.
extern const int16_t ending_hang_rows[10][4];
extern const int32_t ending_hang_drops[10][2];
extern const int16_t ending_hang_waits[16];
extern const int16_t ending_scroll_rows[8][5];
extern const int16_t ending_scroll_pauses[8];

// The animation table of the ending pictures (null when the data lacks it).
const uint8_t* ending_anim_table();

void ending_gfx_load();
int32_t effect_92_spawn_ending_picture(int16_t picture);
int32_t effect_6e_spawn();
int32_t effect_95_spawn();
int32_t effect_98_spawn();
int32_t effect_ab_spawn();
int32_t effect_a7_spawn(ObjWork* obj, int16_t argument);

namespace ending_effects {
void registerKinds();
}
