// The players' move list, docs/moves.md: each character's super arts, special moves and air
// special moves as the lever motions and buttons of the command lists the game reads
// (cmd_tables.h), and the throws every character has. Written from the tables, so that it
// cannot drift from them: the data generator writes it (datagen --move-list FILE) and a test
// compares the committed file with what it writes now. Names: the tables name no move, so each
// is named by what it does in the default data set: its routine (signature_moves.h) and the
// pose of its animation (game_fighter_set.h).
#pragma once

#include <cstdint>
#include <string>

namespace datagen {

// The whole document, Markdown. Makes a game context of its own while it reads the lists.
std::string moveListText();

// One command definition (cmd_tables.h layout) in words: its lever motion and button ("down,
// down-forward, forward + punch"), charge, rotations, mash or button sequence.
std::string moveCommandText(const uint16_t* def);

}  // namespace datagen
