// Special-move command recognition. Each frame a fighter's input word runs through an input
// stage (lever made relative to the opponent, two-button bits decided, edges, releases and hold
// counters) and then through 56 command slots, each a small step machine over one command
// definition of the character's command list. A slot whose last step is satisfied becomes ready
// for its valid time; the action code starts moves from ready slots, the recogniser never does.
// Game thread only; all state is static (two players).
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

void cmd_slots_init(PlayerWork& pw);
void cmd_headers_load(PlayerWork& pw);
void cmd_header_load(PlayerWork& pw, int slot);
void cmd_recognize(PlayerWork& pw);
void cmd_input_update(PlayerWork& pw);
void cmd_input_history(PlayerWork& pw);
uint16_t cmd_input_normalise(PlayerWork& pw);
void cmd_slots_run(PlayerWork& pw);
void cmd_slot_load(int player, int n, const uint16_t* const* list);
void cmd_slots_reset_01(int player);
void cmd_slot_reset_2(int player);
void cmd_slot_reload(int player, int n);
void cmd_slots_restart(PlayerWork& pw);
uint16_t cpu_sw_mask(uint16_t word);

// The command list the player uses now: its character's (by `cmd_alt_list`), or the list set with
// `cmd_list_set`.
const uint16_t* const* cmd_list_of(int player);
// Puts a 56-entry list in place of the player's character lists (null: back to them); for tools
// and tests that run their own definitions.
void cmd_list_set(int player, const uint16_t* const* list);
// Word `pos` of `cmd_work` counted from the raw word (0-5), 0 for any other position.
uint16_t cmd_work_word(const CmdWork& w, int pos);
// Button code test: (mask[code] AND word) == mask[code AND 0xf]; the code is taken modulo 32.
bool cmd_button_match(uint16_t code, uint16_t word);
