/*
 * Drives a two-frame sequence and then an idle state from the task slot's own fields. With step 0,
 * sub_step sends one call to menuSetup and the next to menuStart, which changes step to kMenuHold
 * so that later calls only renew the black fade. Both pages work almost wholly by writing shared
 * game state, so their order matters: the screen is cleared and its parts set first, then sides,
 * handicaps and options are filled in before the game mode's counter is advanced.
 */
#include "game/logic/flow/menu_task.h"

#include "game/host/game_logic.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kMenuPanelPart = 78;
constexpr uint16_t kMenuStartPart = 138;
constexpr uint32_t kMenuCoinSlot = 1;
constexpr uint32_t kMenuGameTaskMenuSlot = 6;
constexpr int32_t kMenuSlotX = 0x200;  // the screen layer and slots 1 and 2 rest off screen
constexpr uint16_t kMenuBankSprite = 0x7F30;
constexpr uint8_t kMenuBankKey = 12;

uint8_t menuPageStep(const TaskSlot* task) {
    return uint8_t(task->work & 0xFF);
}

void menuPageStepSet(TaskSlot* task, uint8_t step) {
    // Replaces the low byte only; the upper 24 bits of the work word survive.
    task->work = (task->work & ~0xFFu) | step;
}

// The screen stays black while the task runs.
void menuHoldBlack() {
    fade_out(1, 8, 255);
}

// Menu 0, page 0: the set-up.
void menuSetup(TaskSlot* task) {
    task->sub_step = 1;
    // Zeroing work makes menuPageStep return 0, which together with sub_step 1 is what lets the
    // next call reach menuStart.
    task->work = 0;
    presentation_clear();
    for (uint8_t& mark : gs().flow_marks) mark = 0;
    menuHoldBlack();
    bg_menu_reset();
    screen_slot_set_pos(1, kMenuSlotX, 0);
    screen_slot_set_pos(2, kMenuSlotX, 0);
    gs().screen_part_state[kMenuPanelPart] = 5;
    effect_39_spawn_menu_panel(int16_t(kMenuPanelPart), 0, 0, kMenuPanelColumn, 0);
    data_bank_load_for(kMenuBankSprite, kMenuBankKey);
}

// Menu 0, page 1: the start of a one-player game.
void menuStart(TaskSlot* task) {
    menuHoldBlack();
    menuPageStepSet(task, 1);
    task->timer = 5;
    gs().play_type = 0;
    gs().settings_set = 1;
    // The E_No values belong to a newly created coin task; one that is already running keeps its
    // place in its own sequence.
    if (gs().task_slot[kMenuCoinSlot].state != 1) {
        task_create(uint16_t(kMenuCoinSlot), &coin_task);
        gs().E_No[0] = 1;
        gs().E_No[1] = 2;
        gs().E_No[2] = 2;
        gs().E_No[3] = 0;
    }
    for (uint32_t side = 0; side < 2; ++side) {
        side_state_reset(side);
        gs().menu_key_repeat[side] = 15;
        gs().menu_key_stage[side] = 0;
    }
    for (uint32_t block = 0; block < 4; ++block)
        gs().handicap[block][0] = gs().handicap[block][1] = 7;
    gs().stage_choice = 20;
    gs().screen_part_state[kMenuStartPart] = 4;
    // The records lie 12 entries apart, so this writes entries 0, 12, 24 and 36.
    for (uint32_t record = 0; record < 4; ++record) gs().option_values[record * 12] = 3;

    // Only the exact value 1 picks side 1; 0 or 2 falls back to side 0. The other side is start ^
    // 1.
    const uint32_t start = gs().side_human[1] == 1 ? 1 : 0;
    // In event mode the human and entry flags of both sides stay as they were, so two entered
    // sides both remain in.
    if (!coin_event_mode()) {
        gs().side_human[start] = 1;
        gs().side_entry_status[start] = 1;
        gs().side_human[start ^ 1] = 0;
        gs().side_entry_status[start ^ 1] = 0;
        gs().player_work[start].human = 1;
        gs().player_work[start ^ 1].human = 0;
        if (gs().continue_used[start] == 0) grade_stats_reset(start, 0);
    }

    ++gs().G_No[2];  // game mode 12 leaves its waiting step
    gs().G_No[3] = 0;
    gs().play_type = 0;
    task->step = kMenuHold;
    task->sub_step = 0;
    task_kill(uint16_t(kMenuGameTaskMenuSlot));
}

}  // namespace

void menu_task(TaskSlot* task) {
    if (!task) return;
    switch (task->step) {
        case 0:
            if (task->sub_step == 0)
                menuSetup(task);
            else if (menuPageStep(task) == 0)
                menuStart(task);
            else
                menuHoldBlack();
            return;
        case kMenuHold:
            menuHoldBlack();
            return;
        default:  // no other menu is opened in this game
            return;
    }
}
