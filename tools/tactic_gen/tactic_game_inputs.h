// The game's own data for the tactic checks: the characters' command lists as the command
// primitives read them and the choice tables the controller reads, taken from the game logic
// (the command lists are built in the current game context).
#pragma once

#include "tools/tactic_gen/tactic_scan.h"

namespace tactic_scan {

void game_command_lists(CommandLists& out);
void game_choice_tables(ChoiceTables& out);

}  // namespace tactic_scan
