// One seed replays one effect: two runs of the same list, a run after a restart and runs whose
// effects move on four threads give the same particle state every frame and the same draw
// commands and vertex bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_test_support.h"

namespace {

using particletest::QuadTestOwner;
using particletest::RecordingBatch;

using particletest::fnv;

template <class T>
uint64_t fnvValue(uint64_t h, const T& v) {
    return fnv(h, &v, sizeof(v));
}

// Generators: accelerated with an envelope fade, damped with a keyed fade, following with a
// cyclic fade, an orbit about a damped anchor, and with `linePath` a line path released into
// free flight; each emits every frame, a random count, from its own seed.
std::vector<uint8_t> fountainList(uint32_t seedBase, bool linePath) {
    struct Spec {
        uint32_t moveType, blendKind;
        uint16_t budget, emitBase, emitRange;
        float speed, gravity, accel;
    };
    const Spec specs[] = {{1, 1, 48, 2, 2, 0.5f, 0.02f, 0.98f}, {2, 3, 32, 1, 1, 0.8f, 0.01f, 0.9f},
                          {0, 7, 24, 1, 0, 0.0f, 0.0f, 0.0f},      {8, 3, 32, 1, 1, 0.1f, 0.0f, 0.95f},
                          {6, 1, 40, 1, 1, 0.5f, 0.02f, 0.0f}};
    const uint16_t kGenerators = linePath ? 5 : 4;
    EffectListBuilder b(kGenerators, 1);
    b.setJoint(0);
    for (uint16_t i = 0; i < kGenerators; ++i) {
        const Spec& s = specs[i];
        const uint32_t main = b.addMainBlock();
        const uint32_t particle = b.addBlock(0x170);
        const uint32_t color = b.addBlock(0x40);
        const uint32_t motion = b.addBlock(0xD0);
        b.setU32(main + 0x08, 4);  // no thinning by particle volume
        b.setU16(main + 0x0C, s.budget);
        b.at(main + 0x0F)[0] = 1;
        b.setU32(main + 0x10, seedBase + 97 * i);
        b.setF32(main + 0x40, 1.0f);
        b.setF32(main + 0x44, 0.5f);
        b.setU16(main + 0x48, s.emitBase);
        b.setU16(main + 0x4A, s.emitRange);
        b.setU16(main + 0x50, 1);  // duration 1, no interval, endless cycles
        b.at(particle)[0] = 1;     // view 0
        b.setF32(particle + 0x20, 8.0f);
        b.setF32(particle + 0x24, 4.0f);
        // Direction angles, speed, gravity and acceleration, each with a random range.
        for (uint32_t a = 0; a < 3; ++a) {
            b.setF32(motion + 0x10 + 8 * a, 0.1f * a);
            b.setF32(motion + 0x14 + 8 * a, 1.5f);
        }
        b.setF32(motion + 0x28, s.speed);
        b.setF32(motion + 0x2C, 0.25f);
        b.setF32(motion + 0x30, s.gravity);
        b.setF32(motion + 0x34, 0.01f);
        b.setF32(motion + 0x40, s.accel);
        b.setF32(motion + 0x44, 0.02f);
        if (s.moveType == 6) {
            // Released with its last step's speed after 4-10 frames along a line of length 40.
            b.at(motion + 0x40)[0] = 1;
            b.at(motion + 0x41)[0] = 0;
            b.setU16(motion + 0x42, 0);
            b.setU16(motion + 0x44, 4);
            b.setU16(motion + 0x46, 6);
            b.setF32(motion + 0x48, 0.01f);
            b.setF32(motion + 0x4C, 0.02f);
            b.setF32(motion + 0x68, 1.0f);
            b.setF32(motion + 0x74, 2.0f);
            b.setF32(motion + 0x78, 40.0f);
        } else if (s.moveType == 8) {
            // Radius, growth, spin and phase speed with random ranges and signs, and their decay.
            b.setF32(motion + 0x90, 1.5f);
            b.setF32(motion + 0x94, 1.0f);
            b.setF32(motion + 0x98, 0.01f);
            b.setF32(motion + 0x9C, 0.02f);
            for (uint32_t a = 0; a < 3; ++a) {
                b.setF32(motion + 0x50 + 8 * a, 0.3f * a);
                b.setF32(motion + 0x6C + 8 * a, 0.05f);
                b.setF32(motion + 0x80 + 4 * a, 0.99f);
            }
            b.setF32(motion + 0xA0, 1.0f);
            b.at(motion + 0xA4)[0] = 0x07;
            b.setF32(motion + 0xB0, 0.2f);
            b.setF32(motion + 0xB4, 0.1f);
            b.setF32(motion + 0xB8, 0.995f);
        }
        // Fades: envelope in, hold and out counts; keyed fade-out counts; cycle period and fade-out.
        b.setU16(color + 0x00, 3);
        b.setU16(color + 0x02, 2);
        if (s.blendKind == 1) {
            b.setU16(color + 0x04, 6);
            b.setU16(color + 0x06, 4);
            b.setU16(color + 0x08, 5);
            b.setU16(color + 0x0A, 3);
        }
        b.setU16(color + 0x20, 12);
        b.setU16(color + 0x22, 6);
        b.setU16(color + 0x24, 4);
        b.setU16(color + 0x26, 2);
        b.setU32(i * 16u, main << 8);
        b.setU32(i * 16u + 4, particle << 8 | 22);
        b.setU32(i * 16u + 8, color << 8 | s.blendKind << 4);
        b.setU32(i * 16u + 12, motion << 8 | s.moveType);
    }
    return b.build();
}

// The live state of every generator: counters, emission state and each live particle's record
// with its motion and fade records, in emission order.
uint64_t stateHash(const QuadTestOwner& owner) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const cParticleGenerator* g : owner.generators) {
        h = fnvValue(h, g->mRandomA);
        h = fnvValue(h, g->mRandomB);
        h = fnvValue(h, g->mEmitted);
        h = fnvValue(h, g->mEmitFrames);
        h = fnvValue(h, g->mEmitState);
        h = fnvValue(h, g->mEmitTimer);
        h = fnvValue(h, g->mGenFlags);
        h = fnvValue(h, g->mMatrix);
        // Records are taken in the order they were freed, so which record (and record number) a
        // particle gets is not part of its state; everything from its emission stamp on is.
        for (const Particle* p = g->getActiveHead(); p; p = p->next()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(p);
            const size_t from = offsetof(Particle, emitIndex);
            h = fnv(h, bytes + from, g->mStride - from);
            h = fnv(h, g->getMotionWork(p), g->mMotionSize);
            h = fnv(h, g->getFadeRecord(p), g->mFadeSize);
        }
    }
    return h;
}

// Tags and vertex bytes of every generator drawn into a fresh batch; without `recordNumbers`
// the vertices' particle record numbers are left out.
uint64_t drawHash(QuadTestOwner& owner, bool recordNumbers = true) {
    RecordingBatch rec;
    uint64_t h = 0xCBF29CE484222325ull;
    for (cParticleGenerator* g : owner.generators) {
        rec.beginFrame();
        g->draw(&rec.context.draw, 256, nullptr);
        for (const PrimTag& tag : rec.tags()) {
            PrimTag copy = tag;
            copy.vertices = 0;  // where the batch put them
            copy.spare = 0;
            h = fnvValue(h, copy);
            std::vector<particletest::QuadVertex> v = rec.vertices(tag);
            if (!recordNumbers)
                for (particletest::QuadVertex& q : v) q.index = 0;
            h = fnv(h, v.data(), v.size() * sizeof(v[0]));
        }
    }
    return h;
}

struct Trace {
    std::vector<uint64_t> states;
    uint64_t draw = 0;
    uint32_t peakParticles = 0;
    bool operator==(const Trace& o) const { return states == o.states && draw == o.draw; }
};

constexpr int kFrames = 90;

class ParticleDeterminismTest : public ::testing::Test {
protected:
    ~ParticleDeterminismTest() override {
        for (rEffectList* l : mLists) l->release();
    }
    rEffectList* list(uint32_t seedBase, bool linePath = false) {
        rEffectList* l = effecttest::loadList(fountainList(seedBase, linePath));
        EXPECT_NE(l, nullptr);
        if (l) mLists.push_back(l);
        return l;
    }
    static std::unique_ptr<QuadTestOwner> startOwner(rEffectList* l) {
        auto owner = std::make_unique<QuadTestOwner>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {1, 2, 3, 0}, 0);
        EXPECT_TRUE(owner->isReady());
        return owner;
    }
    static void runFrames(QuadTestOwner& owner, Trace& trace) {
        for (int f = 0; f < kFrames; ++f) {
            effecttest::runFrame(&owner);
            trace.states.push_back(stateHash(owner));
            uint32_t live = 0;
            for (const cParticleGenerator* g : owner.generators)
                for (const Particle* p = g->getActiveHead(); p; p = p->next()) ++live;
            if (live > trace.peakParticles) trace.peakParticles = live;
        }
    }
    static std::unique_ptr<QuadTestOwner> startOwnerAndRun(rEffectList* l) {
        std::unique_ptr<QuadTestOwner> owner = startOwner(l);
        Trace t;
        runFrames(*owner, t);
        return owner;
    }
    static Trace run(rEffectList* l) {
        std::unique_ptr<QuadTestOwner> owner = startOwner(l);
        Trace t;
        runFrames(*owner, t);
        t.draw = drawHash(*owner);
        return t;
    }

    effecttest::StubResources mResources;
    sEffect mEffects;
    std::vector<rEffectList*> mLists;
};

TEST_F(ParticleDeterminismTest, TwoRunsAndARestartGiveTheSameStateAndDraws) {
    rEffectList* l = list(1000);
    const Trace first = run(l);
    EXPECT_GT(first.peakParticles, 20u);  // the effect really emits and keeps particles
    EXPECT_EQ(run(l), first);
    // A restart rewinds the random streams and emission: the same frames again. The records
    // come back in the order they were freed, so only their numbers may differ.
    std::unique_ptr<QuadTestOwner> owner = startOwner(l);
    Trace before;
    runFrames(*owner, before);
    owner->restart();
    Trace after;
    runFrames(*owner, after);
    EXPECT_EQ(after.states, first.states);
    std::unique_ptr<QuadTestOwner> fresh = startOwnerAndRun(l);
    EXPECT_EQ(drawHash(*owner, false), drawHash(*fresh, false));
    EXPECT_NE(drawHash(*owner, false), 0xCBF29CE484222325ull);
    // Another seed plays another effect.
    EXPECT_NE(run(list(2000)).states, first.states);
    // A line path generator's particles replay as well.
    rEffectList* paths = list(1000, true);
    const Trace withPaths = run(paths);
    EXPECT_NE(withPaths.states, first.states);
    EXPECT_EQ(run(paths), withPaths);
    // ... with some of them still on their path and some released.
    std::unique_ptr<QuadTestOwner> pathOwner = startOwnerAndRun(paths);
    ASSERT_EQ(pathOwner->generators.size(), 5u);
    const cParticleGenerator* line = pathOwner->generators[4];
    uint32_t onPath = 0, released = 0;
    for (const Particle* p = line->getActiveHead(); p; p = p->next())
        ++((line->getMotionWork(p)->mFlags & 0x0001) ? onPath : released);
    EXPECT_GT(onPath, 0u);
    EXPECT_GT(released, 0u);
}

TEST_F(ParticleDeterminismTest, EffectsMovedOnFourThreadsMatchOneThread) {
    rEffectList* lists[4] = {list(11, true), list(22, true), list(33, true), list(44, true)};
    auto play = [&](uint32_t threads) {
        std::vector<std::unique_ptr<QuadTestOwner>> owners;
        for (rEffectList* l : lists) owners.push_back(startOwner(l));
        std::vector<Trace> traces(4);
        effecttest::onThreads(4, threads, [&](size_t i) {
            runFrames(*owners[i], traces[i]);
        });
        for (uint32_t i = 0; i < 4; ++i) traces[i].draw = drawHash(*owners[i]);
        return traces;
    };
    const std::vector<Trace> one = play(1);
    const std::vector<Trace> four = play(4);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_GT(one[i].peakParticles, 20u) << i;
        EXPECT_EQ(four[i], one[i]) << i;
    }
}

}  // namespace
