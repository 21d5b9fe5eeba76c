// Test support: the context the tests of a program run their game logic in, made when the
// program starts. A test that makes a game of its own (RuntimeGameLogic) runs in that game's
// context until the game ends, then in this one again.
#pragma once

#include <malloc.h>

#include "game/logic/state/game_state.h"

namespace game_context_test {

// Tests make many games, each with a fresh state of some 80 MB: taken from the heap and given
// back to it, the memory of one game serves the next instead of being mapped and faulted in anew.
inline const bool kHeapKept = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return true;
}();

inline const GameContextScope* const kTestContext = new GameContextScope;

}  // namespace game_context_test
