// The menu task (task slot 3), created by the title's last step with menu 0. The game opens no
// menu: on its first frame the task prepares a black screen and the game state for a one-player
// game, on its second it records that start, moves game mode 12 on and turns into menu 5, which
// keeps the screen faded out until the game flow kills the task. Game thread only.
//
// The slot's step byte is the menu number and its sub-step the page; the low byte of the slot's
// work word is the page's sub-step, the next byte a further byte; the timer is the counter.
#pragma once

#include <cstdint>

#include "game/logic/flow/game_task.h"  // handicap

struct TaskSlot;

inline constexpr uint32_t kMenuTaskSlot = 3;
inline constexpr uint8_t kMenuHold = 5;

void menu_task(TaskSlot* task);
