// Test support of the point chains and trail points: a line-like generator kind whose particles
// have a kind area of the test's size, laid out in a buffer of the test's own, and optional point
// tables in its work buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/effect/particle.h"
#include "engine/effect/particle_generator.h"
#include "engine/effect/particle_point_chain.h"

namespace chaintest {

class ChainTestGenerator : public cParticleGenerator {
public:
    static constexpr uint32_t kWorkSize = sizeof(Particle);

    void draw(cDraw*, uint32_t, void*) override {}

    // `n` records with a kind area of `kindArea` bytes; `kindNo` and the base move type go into
    // the kind word.
    bool layout(uint32_t n, uint32_t kindArea, uint32_t kindNo = 14, uint32_t baseMoveType = MOVE_ACCEL) {
        mParticleMax = uint16_t(n);
        mKindWord = (kindNo & 0xFF) | (baseMoveType & 0xF) << 16 | (baseMoveType & 0xF) << 20;
        if (!layoutWorkBuffer(kWorkSize, kindArea)) return false;
        mOwnBuffer.assign(mBufferSize + 16, 0);
        uint8_t* aligned = mOwnBuffer.data() + ((16 - reinterpret_cast<uintptr_t>(mOwnBuffer.data()) % 16) % 16);
        return setParticleBuffer(aligned);
    }
    // Point tables for line mode `mode` and n points a chain, as a chain kind allocates them.
    bool addPointTables(uint32_t mode, uint32_t n) {
        const uint32_t bytes = getPointTableBytes(mode, n);
        if (!allocWorkBuffer(bytes)) return false;
        setupPointTables(mode, n, bytes != 0, mWorkSize - bytes);
        return true;
    }
    // A live particle at `pos` in both slots.
    Particle* add(const JxVector3& pos = {0, 0, 0, 0}) {
        Particle* p = allocParticle(0);
        if (p) p->pos[0] = p->pos[1] = pos;
        return p;
    }

private:
    std::vector<uint8_t> mOwnBuffer;
};

inline JxVector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

}  // namespace chaintest
