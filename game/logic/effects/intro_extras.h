// Small companions of the intros and some character actions: a creature at the screen edge that
// runs off when its fighter comes near (0x2e), an animal beside a fighter that flies off when the
// fighter starts to act (0x61), a one-shot scripted piece between the fighters (0x56), two
// runners that come to a fighter in a win pose and hand control back through its script
// variable 1 (0x52, 0x53), and a one-shot animation at another object's place (0x60). Their
// animations are the intro table (intro_effects.h). Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

struct ObjWork;

inline constexpr uint32_t kIntroPieceRows = 4;
// A scripted piece's row: behaviour, slot, base attribute, x, y, priority, animation column.
struct IntroPieceRow {
    int16_t behaviour, slot, attr, x, y, prio, column;
};
extern const IntroPieceRow intro_piece_row[kIntroPieceRows];

int32_t effect_2e_spawn(ObjWork* owner);
// -1 for piece numbers outside the table.
int32_t effect_56_spawn(int16_t piece);
int32_t effect_61_spawn(ObjWork* owner);
int32_t effect_52_spawn(ObjWork* owner);
int32_t effect_53_spawn(ObjWork* owner);
int32_t effect_60_spawn(ObjWork* parent, uint8_t column, uint8_t disp_mode);

namespace intro_extras {
void registerKinds();
}
