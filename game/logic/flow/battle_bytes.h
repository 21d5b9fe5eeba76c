// Bytes of the game flow and the round words of the fighters that the battle effects read: the
// fight hold, the knock-out slow motion's skipped frames, the scenery hold and end, the end of
// battle effects, the screen flash's flag and cleared words, the wipe, the computer control and
// the round's result. The flow and the fighters write them; game thread only.
#pragma once

#include <cstdint>

#include "game/logic/fighters/player_frame.h"  // pl_phase, pl_step
