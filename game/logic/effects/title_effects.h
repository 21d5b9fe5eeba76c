// Effects of the title, opening, continue and records screens, all in effect layer 4: the title
// sets of the opening (0x30: sprites placed from a row table, static or dropping into place,
// each loading its palette), the continue countdown's two digits (0x31) and its rolling digit
// (0x5f), and the records display's cells (0x43: a sprite or a grade emblem of two or three
// stacked sprites sliding in). Spawners return -1 when the pool is full or an argument lies
// outside its table, else 0. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kTitleSets = 22;
inline constexpr uint32_t kRecordEmblems = 32;

// Kind (0, 2 static; 1 dropping), value (kind 2: added to the attribute; kind 1: the target y),
// x, y, priority, animation column, frame, end value.
struct TitleSetRow {
    int16_t kind, value, x, y, prio, column, frame, end;
};

extern const uint8_t title_set_count[kTitleSets];
// The rows of set `set`, or null outside 0-21.
const TitleSetRow* title_set_rows(uint32_t set);
// The sprites of grade emblem `type` (0-31), the third 0 when the emblem has two.
extern const uint16_t record_emblem[kRecordEmblems][3];

int32_t effect_30_spawn_title_set(int16_t set);
int32_t effect_31_spawn(int16_t digit_kind);
int32_t effect_5f_spawn(int16_t display_kind);
int32_t effect_43_spawn_records_cell(int16_t column, int16_t x, int16_t y, int16_t delay,
                                     int16_t frame_or_type, int16_t prio, int16_t mode,
                                     int16_t attr_choice);

namespace title_effects {
void registerKinds();
}
