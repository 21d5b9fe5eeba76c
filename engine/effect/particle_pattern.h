// Texture-pattern playback of particles: the set-up a new particle draws (calcPatternPlayback),
// the pattern states the particle kinds keep, and their initialisers. Each kind keeps its state
// at its own place in its particle record and hands it to the initialiser of its family.
#pragma once

#include <cstdint>

#include "engine/effect/frame_counter.h"

// What calcPatternPlayback chose for a new particle.
struct PatternSetup {
    uint32_t flags;
    uint32_t entry;
    float start;
    float speed;
    float random;  // random factor of the pattern curve
};
static_assert(sizeof(PatternSetup) == 20);

// Pattern flags beyond the frame counter's own bits 0-3.
enum : uint32_t {
    PATTERN_RANDOM_BACKWARDS = 0x0010,
    PATTERN_MIRROR_U = 0x0100,
    PATTERN_MIRROR_V = 0x0200,
    PATTERN_RANDOM_MIRROR_U = 0x0400,
    PATTERN_RANDOM_MIRROR_V = 0x0800,
    PATTERN_SWAP_UV = 0x1000,
    PATTERN_NO_LERP = 0x2000,
    PATTERN_ALWAYS_LERP = 0x8000,
};

// The pattern state of most kinds: frame counter, previous/current frame slots, curve factor.
struct PatternState {
    cFrameCounter mCounter;
    float mPatternFrame[2];
    float mPatternRandom;
    uint32_t mPad;
};
static_assert(sizeof(PatternState) == 32);

// The polygon kinds' state: mirror sign and bytes, and the position of their UV scroll record.
struct PolygonPatternState {
    PatternState mPattern;
    float mPatternSign;
    uint8_t mMirrorOdd;
    uint8_t mMirrorU;
    uint16_t mUvScrollPos;
};

// The billboard kinds keep their two frame slots 16 bytes apart.
struct BillboardPatternState {
    cFrameCounter mCounter;
    float mPatternFrame0;
    float mSlotData0[3];
    float mPatternFrame1;
    float mSlotData1[2];
    float mPatternRandom;
};

// The Model kind's UV state: pattern, the stages taking the pattern offset, its main UV scroll
// record and up to three extra ones (mUvStages bits 8-9 their count, bits 10-11 the stage
// that swaps with extra record stage - 1).
struct ModelPatternState {
    PatternState mPattern;
    uint8_t mPatternStages;
    uint8_t mPad;
    uint16_t mUvMainPos;
    uint16_t mUvExtraPos;
    uint16_t mPad2;
    uint32_t mUvStages;
};

// The Model kind's UV offsets: up to four stages.
struct ModelUvOffsets {
    float uv[4][2];
    uint32_t count;
};
