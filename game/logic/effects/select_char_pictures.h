// The select and between-match screens' character pictures (0xce): a screen part placed by
// character and side from its slot, sliding in and out through its part's state, delay and
// variant bytes, and on the select screen following the character under the side's cursor until
// the side decided. Layer 4; game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

// Picture of `side` for screen part `part` of type 25, 29, 31 or 35 on `slot`; -1 when the pool is
// full, else 0.
int32_t effect_ce_spawn_char_anim(int16_t side, int16_t part, int16_t type, int16_t slot);
// The type's animation column, frame base and priority (other types: unchanged).
void ce_type_setup(ObjWork* e);
// `value` for character 20 while the region shows the variant pictures (region 2-4), else 0.
int16_t region_char20_offset(int16_t character, int16_t value);

namespace screen_fx {
void registerSelectCharPictures();
}
