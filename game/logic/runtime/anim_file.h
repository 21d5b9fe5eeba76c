// Animation data files, shared by the game logic and the data generator: a directory of row
// tables, then the row tables (32-bit offsets of the columns' scripts from the row table) and
// the scripts (two header words, then the entries). Little-endian:
//   u32 row count (at most 12), u32 offset of each row table from the file start, ...
// The test objects' file holds the scripts the runtime's tests and test screens run.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

namespace anim_file {
inline constexpr uint16_t kTestObject = 1420;
inline constexpr uint32_t kMaxRows = 12;

// Rows and columns of the test objects' file.
inline constexpr int16_t kRowShow = 0;  // column 0: the test sprites in turn, looping
inline constexpr int16_t kColCycle = 0;
inline constexpr int16_t kColFlipped = 1;  // the arrow with each of its flip bits
inline constexpr int16_t kColOnce = 2;     // three frames, then the end frame (event 255)
}  // namespace anim_file

// Points the object's row tables (`tables`[0-11]) at the file's; the others are cleared.
// False when the directory does not fit the file.
bool anim_file_install(ObjWork* obj, const uint8_t* file, uint32_t size);
