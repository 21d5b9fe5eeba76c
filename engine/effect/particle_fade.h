// Colour fades: the fade phases and colour block fields of the blend kinds' fade records
// (FadeEnvelope, FadeKeyed, FadeCycle, declared with the particle record), and the frames-left
// query of the Filter generator.
//
// A particle's fade value (first field of every fade record) multiplies its colour: its alpha for
// the odd blend kinds, red, green and blue for the even ones. Kinds 1, 2 run an envelope, 5, 6 a
// delayed envelope, 3, 4 a keyed curve, 7, 8 a cyclic four-point curve; a fade that runs out ends
// its particle.
//
// Threads: the generator's move only (the owner effect's thread).
#pragma once

#include <cstdint>

#include "engine/effect/particle_generator.h"

// Fade phases (mPhase).
enum : uint8_t {
    FADE_DELAY = 0,
    FADE_IN = 1,
    FADE_HOLD = 2,
    FADE_OUT = 3,
    FADE_DONE = 4,
};

// FadeEnvelope::mHoldFlags bit 0: the hold waits for a release.
inline constexpr uint8_t FADE_HOLD_UNTIL_RELEASE = 0x1;
// Particle flags the fades read and write.
inline constexpr uint32_t FADE_RELEASE = 0x0002;
inline constexpr uint32_t FADE_CHANGED = 0x0040;
// Particle::spawnFlags bit 28: the keyed curve drives the fade value every frame.
inline constexpr uint32_t kSpawnKeyedFade = 1u << 28;

// Colour block offsets.
enum : uint32_t {
    COLOR_FADE_IN = 0x00,
    COLOR_HOLD = 0x04,
    COLOR_FADE_OUT = 0x08,
    COLOR_HOLD_WORD = 0x0C,  // bit 0 hold until released; bits 1-15 hold curve; 16-31 hold limit
    COLOR_DELAY = 0x10,
    COLOR_ENVELOPE_SIZE = 0x10,
    COLOR_DELAYED_SIZE = 0x14,
    COLOR_KEYED_FADE_OUT = 0x00,
    COLOR_KEYED_CURVE = 0x04,
    COLOR_KEYED_SIZE = 0x08,
    COLOR_CYCLE_PERIOD = 0x20,
    COLOR_CYCLE_FADE_OUT = 0x24,
    COLOR_CYCLE_SIZE = 0x28,
};

// A fade frame count shifted right by `shift`; a non-zero count stays at least 1.
uint16_t shortenFadeFrames(uint16_t count, uint32_t shift);

// Frames left of a particle of generator `g` whose fade record is `record`, or -1 when its fade
// has no fixed end (an indefinite hold, or a blend kind other than 1, 2, 5 and 6). The filter
// generator puts it into its passes.
int32_t getFadeEntryCount(const cParticleManager& g, const void* record);
