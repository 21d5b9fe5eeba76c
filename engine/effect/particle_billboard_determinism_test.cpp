// Billboard effects replay: the same list and seed give the same render commands and vertex
// bytes in two runs, and effects moved on four threads draw what they draw on one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace {

using B = cParticleGeneratorBillboard;

constexpr const char* kTexture = "effect\\texture\\bb";
constexpr const char* kAnim = "effect\\anim\\bb";

using particletest::fnv;

// Two billboard entries thrown up from joint 0 with random spread, speed, scale, rotation and
// pattern frame: one plain, one with a per-particle distance fade and occlusion-free record.
std::vector<uint8_t> billboardList(uint32_t seed, bool gpu = false) {
    EffectListBuilder b(2, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    for (uint16_t i = 0; i < 2; ++i) {
        const uint32_t main = b.addMainBlock();
        b.setU32(main + 0x08, 4);
        b.setU16(main + 0x0C, 40);
        b.at(main + 0x0F)[0] = 1;
        b.setU32(main + 0x10, seed + 31 * i);
        b.setF32(main + 0x40, 1.0f);
        b.setU16(main + 0x48, 1);
        b.setU16(main + 0x4A, 2);
        b.setU16(main + 0x50, 1);
        b.at(main + 0x30)[0] = 0x60;
        const uint32_t particle = b.addBlock(B::kParamBytes + 0x40);
        b.setTexturedPaths(particle, kTexture, "", "", kAnim);
        b.at(particle)[0] = 1;
        b.setF32(particle + 0x20, 1.0f);
        b.setF32(particle + 0x24, 0.5f);
        b.setF32(particle + 0x28, 0.2f);
        b.setF32(particle + 0x2C, 0.1f);
        b.at(particle)[B::kParamColourMode] = 1;
        if (gpu) b.setU32(particle + B::kParamModeWord, 0x10);
        b.setU32(particle + B::kParamColours, 0xFF2040C0);
        b.setU32(particle + B::kParamColours + 4, 0x80C04020);
        b.setU16(particle + 0x50, 0x3);  // running, looping
        b.at(particle)[0x53] = 0;
        b.setU16(particle + 0x56, 3);     // random start frame
        b.setF32(particle + 0x58, 0.25f);
        b.setF32(particle + B::kParamRotation + 4, 6.0f);
        b.setF32(particle + B::kParamRotationRate, -0.1f);
        b.setF32(particle + B::kParamRotationRate + 4, 0.2f);
        b.setF32(particle + B::kParamDamping, 0.98f);
        b.setF32(particle + B::kParamFactor + 4, 4.0f);
        b.setF32(particle + B::kParamFactorRate, 0.05f);
        if (i == 1) {
            particletest::setParticleDistanceFade(b, particle, B::kParamFlags, B::kParamBytes,
                                                  {50.0f, 90.0f, 110.0f, 150.0f});
        }
        const uint32_t colour = b.addBlock(0x40);
        b.setU16(colour + 0x00, 3);
        b.setU16(colour + 0x04, 20);
        b.setU16(colour + 0x06, 10);
        b.setU16(colour + 0x08, 8);
        const uint32_t motion = particletest::addSpreadMotion(b, 0xD0, 0.6f, 1.5f, 0.5f, 0.04f);
        b.setU32(i * 16u, main << 8);
        b.setU32(i * 16u + 4, particle << 8 | 0);
        b.setU32(i * 16u + 8, colour << 8 | 1u << 4);
        b.setU32(i * 16u + 12, motion << 8 | 1);
    }
    return b.build();
}

class BillboardDeterminism : public ::testing::Test {
protected:
    BillboardDeterminism() {
        mResources.provide(&rTexture::DTI, kTexture);
        auto* anim = static_cast<rEffectAnim*>(mResources.provide(&rEffectAnim::DTI, kAnim));
        std::vector<simpletest::Frame> frames;
        for (uint16_t f = 0; f < 4; ++f) frames.push_back({uint16_t(64 * f), 0, 64, 32});
        EXPECT_TRUE(simpletest::fillAnim(*anim, {frames}));
    }
    ~BillboardDeterminism() override {
        for (rEffectList* l : mLists) l->release();
    }
    rEffectList* list(uint32_t seed, bool gpu = false) {
        rEffectList* l = effecttest::loadList(billboardList(seed, gpu));
        EXPECT_NE(l, nullptr);
        if (l) mLists.push_back(l);
        return l;
    }
    static std::unique_ptr<uEffect> start(rEffectList* l) {
        auto owner = std::make_unique<uEffect>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_TRUE(owner->isReady());
        return owner;
    }
    // Commands (without where the batch put the vertices) and vertex bytes of one draw, the
    // number of commands in `count`.
    static uint64_t drawHash(uEffect& owner, uint32_t* count) {
        particletest::RecordingBatch rec;
        JxMatrix44 view, proj;
        simpletest::cameraMatrices({0.0f, 40.0f, -100.0f, 0.0f}, {0.0f, 30.0f, 0.0f, 0.0f}, view, proj);
        rec.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
        rec.beginFrame();
        owner.draw(&rec.context.draw);
        uint64_t h = 0xCBF29CE484222325ull;
        *count = 0;
        for (const PrimTag& tag : rec.tags()) {
            PrimTag copy = tag;
            copy.vertices = 0;
            copy.spare = 0;
            h = fnv(h, &copy, sizeof(copy));
            const uint8_t* v = rec.prim.system.getVertexManager()->getStart() + tag.vertices;
            h = fnv(h, v, 128);
            ++*count;
        }
        return h;
    }
    // The draw after each of 60 frames.
    static std::vector<uint64_t> play(uEffect& owner, uint32_t* peak) {
        std::vector<uint64_t> draws;
        for (int f = 0; f < 60; ++f) {
            effecttest::runFrame(&owner);
            uint32_t n = 0;
            draws.push_back(drawHash(owner, &n));
            if (n > *peak) *peak = n;
        }
        return draws;
    }

    effecttest::StubResources mResources;
    sEffect mEffects;
    std::vector<rEffectList*> mLists;
};

TEST_F(BillboardDeterminism, TwoRunsDrawTheSameBytesAndAnotherSeedDoesNot) {
    rEffectList* l = list(500);
    uint32_t peak = 0;
    auto a = start(l);
    const std::vector<uint64_t> first = play(*a, &peak);
    EXPECT_GT(peak, 20u);  // both generators emit and draw
    auto b = start(l);
    uint32_t peakAgain = 0;
    EXPECT_EQ(play(*b, &peakAgain), first);
    auto c = start(list(900));
    uint32_t other = 0;
    EXPECT_NE(play(*c, &other), first);
}

TEST_F(BillboardDeterminism, EffectsMovedOnFourThreadsDrawAsOnOne) {
    rEffectList* lists[4] = {list(11), list(22), list(33), list(44)};
    auto run = [&](uint32_t threads) {
        std::vector<std::unique_ptr<uEffect>> owners;
        for (rEffectList* l : lists) owners.push_back(start(l));
        std::vector<std::vector<uint64_t>> draws(4);
        std::vector<uint32_t> peaks(4, 0);
        // Frames move on the worker threads; each effect is drawn after its frames.
        effecttest::onThreads(4, threads, [&](size_t i) {
            for (int f = 0; f < 60; ++f) effecttest::runFrame(owners[i].get());
        });
        for (uint32_t i = 0; i < 4; ++i) draws[i].push_back(drawHash(*owners[i], &peaks[i]));
        for (uint32_t i = 0; i < 4; ++i) EXPECT_GT(peaks[i], 20u) << i;
        return draws;
    };
    EXPECT_EQ(run(4), run(1));
}

// The GPU formats: the records and draws each generator hands its context, the same over two
// runs and whether the effects moved on one thread or four.
uint64_t gpuDrawHash(uEffect& owner, uint32_t* count) {
    particletest::RecordingBatch rec;
    JxMatrix44 view, proj;
    simpletest::cameraMatrices({0.0f, 40.0f, -100.0f, 0.0f}, {0.0f, 30.0f, 0.0f, 0.0f}, view, proj);
    rec.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
    uint64_t h = 0xCBF29CE484222325ull;
    *count = 0;
    for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext) {
        billboardtest::RecordingContext recorder;
        void* own = g->mpGpuContext;
        g->mpGpuContext = &recorder;
        g->draw(&rec.context.draw, 256, nullptr);
        g->mpGpuContext = own;
        for (const GpuParticleVertex& r : recorder.records) h = fnv(h, &r, sizeof(r));
        for (const auto& d : recorder.draws) {
            h = fnv(h, &d.count, sizeof(d.count));
            h = fnv(h, &d.key, sizeof(d.key));
            h = fnv(h, &d.priority, sizeof(d.priority));
        }
        *count += uint32_t(recorder.records.size());
    }
    return h;
}

TEST_F(BillboardDeterminism, GpuRecordsAreTheSameOverTwoRunsAndOnFourThreads) {
    sGpuParticle system;
    // The draws find their states through the one published primitive system, the first one
    // made: made here, it outlives the threads, and the recording batches they make and end
    // around each draw are never the published one.
    prim_test::PrimSystem published;
    rEffectList* lists[4] = {list(11, true), list(22, true), list(33, true), list(44, true)};
    auto run = [&](uint32_t threads) {
        std::vector<std::unique_ptr<uEffect>> owners;
        for (rEffectList* l : lists) owners.push_back(start(l));
        std::vector<std::vector<uint64_t>> draws(4);
        std::vector<uint32_t> peaks(4, 0);
        effecttest::onThreads(4, threads, [&](size_t i) {
            for (int f = 0; f < 60; ++f) {
                effecttest::runFrame(owners[i].get());
                uint32_t n = 0;
                draws[i].push_back(gpuDrawHash(*owners[i], &n));
                if (n > peaks[i]) peaks[i] = n;
            }
        });
        for (uint32_t i = 0; i < 4; ++i) EXPECT_GT(peaks[i], 20u) << i;
        return draws;
    };
    const auto once = run(1);
    EXPECT_EQ(run(1), once);
    EXPECT_EQ(run(4), once);
    EXPECT_NE(once[0], once[1]);  // other seeds draw otherwise
}

}  // namespace
