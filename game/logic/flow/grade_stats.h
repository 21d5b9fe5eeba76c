// Battle statistics: one record per match kind (`versus_flag`) and side, counters the fighters
// raise while statistics are on and the results screens read. Each counter is held at its limit.
// Game thread only.
#pragma once

#include <cstdint>

struct PlayerWork;

inline constexpr uint32_t kGradeCounters = 24;
inline constexpr uint32_t kGradeChain = 0x20 / 2;     // chained attacks
inline constexpr uint32_t kGradeClash = 0x24 / 2;     // throw clashes
inline constexpr uint32_t kGradeRecovery = 0x2c / 2;  // moves started from a recovery

struct GradeStats {
    int16_t count[kGradeCounters];  // by byte offset / 2
};

extern GradeStats grade_stats[2][2];  // [match kind][side]
extern uint8_t grade_on;              // statistics are counted

// Clears the record of a side for a match kind (0 one-player, 1 versus).
void grade_stats_reset(uint32_t side, uint32_t kind);
void grade_count_20(const PlayerWork* pw);
void grade_count_24(const PlayerWork* pw);
void grade_count_recovery(const PlayerWork* pw);
