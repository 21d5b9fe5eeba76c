// Bytes of the game flow that the screen, menu and round-message effects read and write: the
// round-message request, the message done flags, the flow marks, the screen-part state and delay
// per part number, the screen slots, the win marks, the select countdown and the banner flags.
// The flow writes the requests; the effects report back through the same bytes, which live in the
// flow's state (state/flow_records.h, flow_state.h); the effects' calls are in services.h. Game
// thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

// The match's stage: `stage_no` and the background's stage (`bg_stage`, variant 0), which the
// stage's graphics load and the battle set-up read.
void match_stage_store(uint8_t stage);
// Clears every screen byte named above.
void screen_bytes_reset();
