// The round clock's table: every round's clock starts at 99 and counts down at the speed the
// operator sets, each count lasting the table's frames plus one. Constants only: the service
// mode names the speeds by the rounds they give from the same table.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRoundClockStart = 99;
inline constexpr uint32_t kGameFramesPerSecond = 60;
inline constexpr uint32_t kRoundClockSpeeds = 4;
inline constexpr uint8_t timer_speed_table[kRoundClockSpeeds] = {60, 53, 37, 29};  // frames per count minus one

// The fighting frames from the clock's start to its 0 at a speed (bounded to the table): 99
// counts of the table value plus one frame each.
constexpr uint32_t round_clock_frames(uint8_t speed) {
    return kRoundClockStart *
           (uint32_t(timer_speed_table[speed < kRoundClockSpeeds ? speed : 0]) + 1);
}
