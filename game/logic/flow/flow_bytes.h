// The routine-number helper of the flow's tasks and screens, and the stage-0 pan decision the
// stage background asks for (services.h). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

// Writes `value` into byte `level` of a routine-number array and clears the bytes after it.
void routine_set(uint8_t (&no)[4], uint32_t level, uint8_t value);
