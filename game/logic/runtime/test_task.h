// The runtime's test task: until the game flow's system task joins, slot 0 runs this task. It
// loads the two sides' character files and the shared files through the file-load queue over
// frames, loads three graphics groups, and then puts sprites of several banks, palettes,
// mirrors, scales, priorities and translucency on screen every frame, with shadows and boxes.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct TaskSlot;

// Sprites of the generated test banks.
namespace test_sprite {
inline constexpr uint16_t kArrow = 1;      // bank 1: a three-cell arrow pointing right
inline constexpr uint16_t kRing = 2;       // bank 1: a ring of the 63 colours of a row
inline constexpr uint16_t kChecker = 3;    // bank 1: a never-drawn 24 x 24 cell, then a checker
inline constexpr uint16_t kDiamond = 1568;  // bank 2: a diamond with a hole in its upper right
inline constexpr uint16_t kPanel = 29800;  // bank 25: a framed panel
inline constexpr uint16_t kShadow = 29448;  // bank 24: shadows 29448-29476
}  // namespace test_sprite

// The scene's step once the files are in: the frame count since then.
void runtime_test_task(TaskSlot* task);
// Steps 0 and 1 of the test task: the files and groups requested, then loaded; true from step 2 on
// (the timer counts from 0 there). The caller runs file_queue_step each frame.
bool runtime_test_files_ready(TaskSlot* task);
// Test hook: the objects drawn this frame.
uint32_t runtime_test_objects();
