// Fixture of the generator tests that play one generator kind `G` from the lists they build (on
// owners of class `Owner`): an
// effect system, resources answered by a stub manager, a recording batch with a camera, the
// lists played and the owner playing the last one; birth, step and draw helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"

namespace particletest {

// A particle of `g` through its initialiser, put at *at (when given) before it and, with
// `again`, after it too; null when none can be had (which fails the test).
inline Particle* emitInto(cParticleGenerator* g, const JxVector3* at, bool again) {
    Particle* p = g->allocParticle(0);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    if (at) p->pos[0] = p->pos[1] = *at;
    EmitContext c;
    EXPECT_TRUE(g->initParticle(p, &c));
    if (at && again) p->pos[0] = p->pos[1] = *at;
    return p;
}

// The list of `image` (kept in `lists`; one that does not load fails the test) played by `made`,
// or by a new Owner when that is null, put in `owner` (startOwner); the owner's first generator,
// null when the list does not load or the owner is not ready.
template <class Owner>
cParticleManager* playList(std::vector<rEffectList*>& lists, std::unique_ptr<Owner>& owner,
                           const std::vector<uint8_t>& image,
                           std::unique_ptr<Owner> made = nullptr) {
    rEffectList* list = effecttest::loadList(image);
    EXPECT_NE(list, nullptr);
    if (!list) return nullptr;
    lists.push_back(list);
    owner = made ? std::move(made) : std::make_unique<Owner>();
    if (!startOwner(*owner, list)) return nullptr;
    return owner->getGenerators();
}

// The lists replayed on four threads (replayOnThreads) draw what they draw on one: every owner
// ready and every draw writing commands, both times.
inline void expectFourThreadsDrawAsOne(RecordingBatch& rec,
                                       const std::vector<rEffectList*>& lists) {
    const Replay one = replayOnThreads(rec, lists, 1);
    const Replay four = replayOnThreads(rec, lists, 4);
    for (const Replay* r : {&one, &four}) {
        EXPECT_TRUE(r->ready);
        for (const size_t commands : r->commands) EXPECT_GT(commands, 0u);
    }
    EXPECT_EQ(four.hashes, one.hashes);
}

template <class G, class Owner = uEffect>
struct GeneratorFixture : ::testing::Test {
    effecttest::StubResources resources;
    sEffect effects;
    RecordingBatch rec;
    std::vector<rEffectList*> lists;
    std::unique_ptr<Owner> owner;

    ~GeneratorFixture() override {
        owner.reset();
        for (rEffectList* l : lists) l->release();
    }

    // The camera at `eye` looking at the origin (RecordingBatch::lookFrom).
    void camera(const JxVector3& eye) { rec.lookFrom(eye); }
    // The list of `image` played by `effect` (a plain effect when null); its first generator as
    // a G, or null when the set-up failed.
    G* start(const std::vector<uint8_t>& image, std::unique_ptr<Owner> effect = nullptr) {
        return dynamic_cast<G*>(playList(lists, owner, image, std::move(effect)));
    }
    // A particle through the generator's initialiser, where the generator puts it.
    Particle* emit(G* g) { return emitInto(g, nullptr, false); }
    // A particle through the generator's initialiser, put at `at` before it and, with `again`,
    // after it too.
    Particle* emitAt(G* g, const JxVector3& at, bool again = true) {
        return emitInto(g, &at, again);
    }
    // One step of a particle through the generator's own step.
    static bool step(G* g, Particle* p) {
        p->beginMove(p->flags);
        return g->moveParticle(p);
    }
    // The commands of one draw on a new frame at the end of the step (`scratch` the draw's
    // buffer).
    std::vector<PrimTag> drawWith(G* g, void* scratch, uint32_t alpha = 256) {
        rec.beginFrame();
        g->mLerpT = 1.0f;
        g->mLerpT256 = 256;
        g->draw(&rec.context.draw, alpha, scratch);
        return rec.tags();
    }
    // The list `listOf(seed)` makes, played from seed 700 twice, draws the same 60 frames
    // (`scratch` the draw's buffer, hashed with `tagBytes` as replay does) and from seed 901 other
    // ones; the busiest frame of each play draws more than `minPeak` commands.
    template <class ListOf>
    void expectSeedReplays(ListOf&& listOf, void* scratch, size_t minPeak, uint32_t tagBytes = 0) {
        auto run = [&](uint32_t seed) {
            G* g = start(listOf(seed));
            EXPECT_NE(g, nullptr);
            size_t peak = 0;
            const std::vector<uint64_t> draws = replay(g, scratch, 60, &peak, tagBytes);
            EXPECT_GT(peak, minPeak);
            return draws;
        };
        const std::vector<uint64_t> first = run(700);
        EXPECT_EQ(run(700), first);
        EXPECT_NE(run(901), first);
    }
    // The lists `listOf(seed)` makes for four seeds draw on four threads what they draw on one
    // (expectFourThreadsDrawAsOne).
    template <class ListOf>
    void expectFourThreadsDrawAsOne(ListOf&& listOf) {
        std::vector<rEffectList*> played;
        for (const uint32_t seed : {11u, 22u, 33u, 44u}) {
            rEffectList* l = effecttest::loadList(listOf(seed));
            ASSERT_NE(l, nullptr);
            lists.push_back(l);
            played.push_back(l);
        }
        particletest::expectFourThreadsDrawAsOne(rec, played);
    }
    // `frames` frames of the owner, each drawn so (RecordingBatch::hashTags with `tagBytes`):
    // the hash of every draw, the most commands a draw wrote into *peak.
    std::vector<uint64_t> replay(G* g, void* scratch, int frames, size_t* peak,
                                 uint32_t tagBytes = 0) {
        std::vector<uint64_t> draws;
        *peak = 0;
        for (int f = 0; g && f < frames; ++f) {
            effecttest::runFrame(owner.get());
            const std::vector<PrimTag> tags = drawWith(g, scratch);
            if (tags.size() > *peak) *peak = tags.size();
            draws.push_back(rec.hashTags(kFnvBasis, 32, tagBytes));
        }
        return draws;
    }
};

}  // namespace particletest
