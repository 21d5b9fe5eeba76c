// The particle random tables: 4096 fixed 32-bit words and 4096 fixed floats in [0, 1).
//
// Each user keeps its own cursor, increments it before each draw and reads entry
// (cursor & kParticleRandomMask), so data replays identically from the same start cursor.
// The values never change between builds or runs.
#pragma once

#include <cstdint>

inline constexpr uint32_t kParticleRandomCount = 4096;
inline constexpr uint32_t kParticleRandomMask = kParticleRandomCount - 1;

// The word and float tables, kParticleRandomCount entries each.
const uint32_t* getParticleRandomWords();
const float* getParticleRandomFloats();

// Entry (cursor & kParticleRandomMask) of each table.
inline uint32_t particleRandomWord(uint32_t cursor) {
    return getParticleRandomWords()[cursor & kParticleRandomMask];
}
inline float particleRandomFloat(uint32_t cursor) {
    return getParticleRandomFloats()[cursor & kParticleRandomMask];
}
