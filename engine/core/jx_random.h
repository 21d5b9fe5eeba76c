// JxRandom: a four-word xorshift generator with a seed-mixing routine.
//
// No lock: an instance is used by one thread at a time. One global instance, seeded with 4357
// (constant-initialised, so usable from any static initialiser), is drawn from on the game
// thread.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class JxRandom {
public:
    static constexpr uint32_t kDefaultSeed = 4357;

    constexpr JxRandom() { setSeed(kDefaultSeed); }
    constexpr explicit JxRandom(uint32_t seed) { setSeed(seed); }

    // Mixes the seed through 100 steps; the state is the last four words produced.
    constexpr void setSeed(uint32_t seed) {
        uint32_t s = seed ^ 0x00AC9365u;
        uint32_t v = 88675123u;
        uint32_t last[4] = {};
        for (int i = 0; i < 100; ++i) {
            s ^= 0x65AC9365u >> (s & 3);
            s ^= (((s << 1) ^ s) << 3) ^ (((s >> 1) ^ s) >> 3);
            uint32_t t = s ^ (s << 15);
            v = v ^ t ^ ((t ^ (v >> 17)) >> 4);
            last[i & 3] = v;  // steps 97..100 land in 0..3
        }
        mX = last[0];
        mY = last[1];
        mZ = last[2];
        mW = last[3];
    }

    constexpr uint32_t next() {
        uint32_t t = mX ^ (mX << 15);
        mX = mY;
        mY = mZ;
        mZ = mW;
        mW = mW ^ t ^ ((t ^ (mW >> 17)) >> 4);
        return mW;
    }

    // A unit vector from two draws: y from the first, the angle around the y axis from the
    // second. Single precision; w is 0.
    JxVector3 getUnitVector();

    constexpr uint32_t getX() const { return mX; }
    constexpr uint32_t getY() const { return mY; }
    constexpr uint32_t getZ() const { return mZ; }
    constexpr uint32_t getW() const { return mW; }

private:
    uint32_t mX = 0;
    uint32_t mY = 0;
    uint32_t mZ = 0;
    uint32_t mW = 0;
};
static_assert(sizeof(JxRandom) == 16);

// The engine's shared generator.
extern constinit JxRandom gJxRandom;
inline JxRandom& getGlobalRandom() {
    return gJxRandom;
}
