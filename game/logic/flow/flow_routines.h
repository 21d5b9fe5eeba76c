// Routines of the coin task, the attract loop, the menu task and the title that the system task,
// the game task and the game modes call.
#pragma once

#include <cstdint>

struct TaskSlot;

// Coins and credits: once at game initialisation, and every frame before the tasks.
void coin_setup();
void coin_read();
// The coin task (slot 1): entries, joins and continues by `E_No`.
void coin_task(TaskSlot* task);
// The menu task (slot 3), created by the last step of mode 0.
void menu_task(TaskSlot* task);

// The attract loop: the game task's routine while `G_No[0]` is 1, and its restart at step 1.
void attract_run();
void attract_restart();
// Mode 0's first step: 1 once the title is shown.
int32_t title_wait();

// The title picture: loaded while `title_loaded` is 1; drawn with its pop (mode 0) or still
// (mode 1). Group 601 is the title's, 600 the maker logo's, 590 the start-up screens'.
extern uint16_t title_loaded;
void title_load();
void title_draw(int32_t mode);
void attract_group_release(int32_t group);
void opening_release();
