// Stand-ins for the coin task, the attract loop, the menu task and the title until their screens
// join the game flow.
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/pad.h"

uint16_t title_loaded;  // replaced when the screen lands

// Replaced when the screen lands.
void coin_setup() {}

// Replaced when the screen lands.
void coin_read() {}

// Replaced when the screen lands.
void coin_task(TaskSlot*) {}

// Replaced when the screen lands: moves mode 12 on from its second frame.
void menu_task(TaskSlot* task) {
    if (task->timer++ == 1 && G_No[0] == 2 && G_No[1] == 12 && G_No[2] == 0) G_No[2] = 1;
}

// Replaced when the screen lands.
void attract_run() {}

// Replaced when the screen lands.
void attract_restart() {
    G_No[0] = G_No[1] = 1;
    G_No[2] = G_No[3] = 0;
    routine_set(D_No, 0, 0);
    routine_set(E_No, 0, 0);
    E_No[1] = 99;
    game_on = settings_set = demo_flag = 0;
}

// Replaced when the screen lands.
int32_t title_wait() {
    return 1;
}

// Replaced when the screen lands.
void title_load() {
    title_loaded = 1;
}

// Replaced when the screen lands.
void title_draw(int32_t) {}

// Replaced when the screen lands.
void attract_group_release(int32_t group) {
    if (group == 601) title_loaded = 0;
}

// Replaced when the screen lands.
void opening_release() {}
