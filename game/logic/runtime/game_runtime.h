// The game logic's top: the two entries the game host calls (`game_boot` once when the game area
// starts, `game_main` once a frame), the start-up of the static state and the 11 task slots with
// their runner. The game logic is a set of plain procedures over static state on the game
// thread; its input and output are the host records of GameHostIo (pad words in; draw commands,
// sound requests out).
//
// Fatal stop: damaged game data or exhausted game memory stop the game logic (`game_stop`): the
// report is kept, the operation that found it returns at once, and every later `game_main`
// does nothing.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

// The host records the game logic reads and writes (set before game_boot).
void game_set_host(GameHostIo* io);
GameHostIo& game_host();

// Stops the game logic with a report (the first one is kept).
void game_stop(const char* report);
bool game_stopped();
const char* game_stop_report();
void game_stop_clear();

// The routine that game_init puts into slot 0 (`system_task` unless set; null: none).
void game_set_system_task(TaskRoutine routine);

void game_boot();
void game_init();
void game_main();
TaskSlot* task_create(uint16_t slot, TaskRoutine routine);
void task_kill(uint16_t slot);
void task_runner();
void game_tasks_step();
void display_reset();
