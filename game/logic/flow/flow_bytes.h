// Bytes of the game flow and the round-start intros that the stage background reads: the special
// stage, the scene freeze, the knock-out slow motion, the side choice of the last stages, the
// intro signals, and the stage-0 decision whether the round opens without the stage's pan.
// Game thread only.
#pragma once

#include <cstdint>

// True when the round opens without stage 0's pan: a stage variant on a stage other than 0,
// neither fighter character 0, a versus game, or the named side's entry bit 7.
bool flow_hold_active();

// Bytes of the menus and screens that the menu, text and select effects read and write.
inline constexpr uint32_t kMenuSlots = 8;       // screen slots (slot n is also BG layer n)
inline constexpr uint32_t kFlowMarks = 8;
inline constexpr uint32_t kScreenParts = 256;   // screen-part numbers
inline constexpr uint32_t kOptionBlocks = 8;    // option value blocks of 12 bytes
inline constexpr uint32_t kExtraOptionLines = 14;   // the extra training options, two pages of 7
inline constexpr uint32_t kSelectCols = 8;      // character-select cells per row
inline constexpr uint32_t kSelectRows = 3;

struct ScreenSlot {
    int16_t layer_x;
    int16_t layer_y;
    int32_t speed_x;
    int32_t placed_x;
    int32_t placed_y;
    int32_t pos_x;  // 16.16
    int32_t pos_y;
    uint8_t on;  // placed by the flow
};

// Bytes of the pause, button-configuration and option menus.
inline constexpr uint32_t kModeLists = 8;  // modes of the mode list

// Bytes of the select screen's faces, choice markers, choice buttons and camera moves.
struct ObjWork;
inline constexpr uint32_t kSelectFaces = 24;  // faces of the select grid, one enable byte each
struct ChoiceAnchor {
    int16_t x, y;
};

// Bytes of the fighters' raised floor, knock-back and guard settings.
struct PlatformFloor {
    int16_t left, right;            // the raised floor's x range
    int16_t top;                    // its top height
    int16_t face_left, face_right;  // the range where the lever sets the facing
};
inline constexpr uint32_t kRecordRows = 20;   // four tables of five rows
inline constexpr uint32_t kRecordRowBytes = 20;

// Writes `value` into byte `level` of a routine-number array and clears the bytes after it.
void routine_set(uint8_t (&no)[4], uint32_t level, uint8_t value);

// Bytes of the round-end and match-end tallies that the tally texts read.
inline constexpr uint32_t kTallyValues = 8;
