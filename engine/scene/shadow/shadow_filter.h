// Which units a draw pass takes: a context whose tag flags are a view's (1) or none draws every
// drawable unit; the shadow passes' tags (casters 0x8 / 0x200, receivers 0x4 / 0x100) draw the
// units whose draw attributes share a bit with them, narrowed by the caster filter (a unit is
// drawn when its attributes under the mask equal the value), which the spot and point kinds set
// for their map-cache passes. The filter lives in a slot of the context's state, so the tag or
// state push around a pass restores it.
//
// Any thread: reads and writes only the given context.
#pragma once

#include <cstdint>

#include "engine/framework/unit_system.h"

class cDraw;

namespace shadow_filter {

// The object slot that carries the caster filter (object word = mask, value word = value).
inline constexpr uint32_t kSlotCasterFilter = 1830;

void setCasterFilter(cDraw* context, uint32_t mask, uint32_t value);
// The unit system's draw filter for a context.
sUnit::DrawFilter drawFilterOf(cDraw* context);

}  // namespace shadow_filter
