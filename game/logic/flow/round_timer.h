// The round timer that counts 99 down at the operator's speed and blinks its digits near the
// end, the bonus stage's 50-count timer, the knock-out slow motion that lets only some frames run
// after a decisive blow, and the round lamps: the marks of the rounds each side has won. Game
// thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/round_clock.h"
#include "game/logic/flow/services.h"
#include "game/logic/state/flow_records.h"

static_assert(kTimerSpeeds == kRoundClockSpeeds);

// The speed of the block in use, bounded to the table.
uint8_t timer_speed();

void round_timer_reset(uint8_t no_draw);
void round_timer_step();
void round_timer_draw(uint8_t attr);

void bonus_timer_start();
void bonus_timer_step();
// Takes one count (or all, when instant); the count left.
int16_t bonus_timer_take(uint8_t instant);
void bonus_timer_draw();

void ko_slow_reset();
void ko_slow_step();

// The lamps of the rounds won, while the HUD shows.
void round_lamps_draw();
// The glyph column of a lamp showing `mark`; a mark past the glyph row shows the plain win.
uint32_t round_lamp_glyph(uint8_t mark);
