#include <gtest/gtest.h>

#include "game/logic/state/game_state.h"

namespace {

// The tests of the game logic run in one context made at start-up; a test that boots a game of
// its own (RuntimeGameLogic) runs in that game's context until the game ends.
const GameContextScope* const kTestContext = new GameContextScope;

}  // namespace
