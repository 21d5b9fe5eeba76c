// The game's own data for the tactic checks: the characters' command lists as the command
// primitives read them, the choice tables the controller reads, and what the reaction checks and
// the opponents' effects can put into the reaction pick and the family-C choice, taken from the
// game logic and the generated game data (the command lists are built in the current game
// context; the reaction probe makes its own).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/tactic_gen/tactic_scan.h"

namespace tactic_scan {

void game_command_lists(CommandLists& out);
void game_choice_tables(ChoiceTables& out);
void game_raisable(Raisable& out);

// The move headers of a character's animations in the generated data: every move class
// (`anim_hdr_a`, from the script headers and the frames that set it), move type (`anim_hdr_b`)
// and move number (top byte of `anim_hdr2`); the sub-kinds of the thrown objects and gauge
// pieces its frames spawn.
struct MoveHeaders {
    std::vector<uint8_t> move_class, move_type, move_number;
    std::vector<uint8_t> thrown_sub_kinds, gauge_sub_kinds;
};
MoveHeaders generated_move_headers(int character);

}  // namespace tactic_scan
