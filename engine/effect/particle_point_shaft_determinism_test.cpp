// Light-shaft and point effects replay: the same list and seed give the same slice commands and
// vertex bytes and the same point records in two runs, another seed does not, and effects moved
// on four threads draw what they draw when moved on one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_light_shaft.h"
#include "engine/effect/particle_point.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace {

using L = cParticleGeneratorLightShaft;
using Pt = cParticleGeneratorPoint;

constexpr const char* kShaftTexture = "effect\\texture\\shaft";
constexpr const char* kShaftAnim = "effect\\anim\\shaft";

// FNV-1a over raw bytes: xor in a byte, then multiply by the 64-bit prime. The running hash is
// passed in and returned, so calls chain and their order changes the result. With n of 0 it
// returns h unchanged.
uint64_t shaftFnv(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// A point context that hashes what it is handed.
class HashingPointContext : public sGpuParticle::Context {
public:
    HashingPointContext() : Context(kKindShared, 1024, 0) {}
    uint32_t begin(cDraw*) override { return kOk; }
    // Hashes the record's whole object representation, so a changed byte, or the same records
    // pushed in another order, gives another hash.
    uint32_t push(cDraw*, const GpuParticleVertex& record) override {
        hash = shaftFnv(hash, &record, sizeof record);
        ++count;
        return kOk;
    }
    // The key is hashed by its contents, not its address, which could differ between two equal
    // runs. The unnamed last argument is left out of the hash.
    uint32_t draw(cDraw*, uint32_t pass, int32_t n, const ParticleDrawKey* key, int32_t) override {
        hash = shaftFnv(hash, &pass, sizeof pass);
        hash = shaftFnv(hash, &n, sizeof n);
        hash = shaftFnv(hash, key, sizeof *key);
        return kOk;
    }
    uint64_t hash = 0xCBF29CE484222325ull;
    uint32_t count = 0;
};

// Entry 0: shafts born every other frame with random tilt, turn rate, scale and pattern frame,
// faded per particle by distance; entry 1: points thrown up with random spread and speed.
std::vector<uint8_t> shaftList(uint32_t seed) {
    EffectListBuilder b(2, 1);
    const uint32_t joint = b.setJoint(0);
    for (uint32_t a = 0; a < 3; ++a) b.setF32(joint + 0x08 + 8 * a, 1.0f);
    b.setF32(joint + 0x3c, 1.0f);
    for (uint16_t i = 0; i < 2; ++i) {
        const uint32_t main = b.addMainBlock();
        b.setU32(main + 0x08, 4);
        b.setU16(main + 0x0C, 40);
        // Each entry gets its own seed: list seed 500 gives 500 and 531. The lists seeded 11, 22,
        // 33 and 44 give eight distinct values, so their entries do not share one.
        b.setU32(main + 0x10, seed + 31 * i);
        b.setF32(main + 0x40, 1.0f);
        b.setU16(main + 0x48, 1);
        b.setU16(main + 0x4A, 2);
        b.setU16(main + 0x50, 1);
        b.at(main + 0x30)[0] = 0x60;
        // The extra 0x40 bytes begin at offset kParamBytes, the same offset handed to
        // setParticleDistanceFade below for the shaft entry.
        const uint32_t particle = b.addBlock(L::kParamBytes + 0x40);
        b.setTexturedPaths(particle, kShaftTexture, "", "", kShaftAnim);
        b.at(particle)[0] = 1;
        b.setF32(particle + 0x20, 1.0f);
        b.setF32(particle + 0x24, 0.5f);
        b.setF32(particle + 0x28, 0.5f);
        b.setF32(particle + 0x2C, 0.5f);
        b.at(particle)[L::kParamColourMode] = 1;
        b.setU32(particle + L::kParamColours, 0xFF2040C0);
        b.setU32(particle + L::kParamColours + 4, 0x80C04020);
        b.setU16(particle + 0x50, 0x3);  // running, looping
        b.setU16(particle + 0x56, 3);     // random start frame
        b.setF32(particle + 0x58, 0.25f);
        if (i == 0) {
            for (uint32_t a = 0; a < 3; ++a) {
                b.setF32(particle + L::kParamRotation + 8 * a, -0.4f);
                b.setF32(particle + L::kParamRotation + 8 * a + 4, 0.8f);
                b.setF32(particle + L::kParamRotationRate + 8 * a, -0.02f);
                b.setF32(particle + L::kParamRotationRate + 8 * a + 4, 0.04f);
            }
            b.setF32(particle + L::kParamDamping, 0.99f);
            // Shifts bind tighter than |, so this packs to 0x60623.
            b.setU32(particle + L::kParamDrawMode, 6u << 16 | 0x600 | 0x20 | 3);
            b.setF32(particle + L::kParamFarAlpha, 0.3f);
            b.setF32(particle + L::kParamNear, 2.0f);
            b.setF32(particle + L::kParamFar, 30.0f);
            b.setF32(particle + L::kParamNearSize, 4.0f);
            b.setF32(particle + L::kParamFarSize, 12.0f);
            b.setF32(particle + L::kParamEaseA, 0.2f);
            b.setF32(particle + L::kParamEaseB, 0.7f);
            // The camera in drawHash is set up from (0, 40, -100), about 108 from the origin,
            // which lies between the 90 and 110 given here.
            particletest::setParticleDistanceFade(b, particle, L::kParamFlags, L::kParamBytes,
                                                  {50.0f, 90.0f, 110.0f, 150.0f});
        }
        const uint32_t colour = b.addBlock(0x40);
        b.setU16(colour + 0x00, 3);
        b.setU16(colour + 0x04, 20);
        b.setU16(colour + 0x06, 10);
        b.setU16(colour + 0x08, 8);
        const uint32_t motion = particletest::addSpreadMotion(b, 0xD0, 0.6f, 1.5f, 0.5f, 0.04f);
        // Each entry is four 32-bit words, 16 bytes in all, so entry 1 fills bytes 16 to 31. A
        // word holds a block offset in its upper 24 bits and a small code in its low 8; the second
        // word's code, 21 or 22, is what makes the entry shafts or points.
        b.setU32(i * 16u, main << 8);
        b.setU32(i * 16u + 4, particle << 8 | (i == 0 ? 21u : 22u));
        b.setU32(i * 16u + 8, colour << 8 | 1u << 4);
        b.setU32(i * 16u + 12, motion << 8 | 1);
    }
    return b.build();
}

// One effect and the hashing context its point generator pushes into.
struct Played {
    std::unique_ptr<uEffect> owner;
    std::unique_ptr<HashingPointContext> points = std::make_unique<HashingPointContext>();
    // Null until start() finds the generator; it belongs to the effect in owner, not to this
    // struct.
    Pt* pointGenerator = nullptr;
    // The context the generator had before start() replaced it, kept so that the destructor can
    // put it back.
    void* own = nullptr;
    Played() = default;
    // Declaring these also suppresses the implicit moves. A move would copy the raw
    // pointGenerator, and then two destructors would write to the same generator.
    Played(const Played&) = delete;
    Played& operator=(const Played&) = delete;
    // The body runs before any member is destroyed, so the generator is still alive here. Members
    // then go in reverse order, points before owner; without this the effect would be torn down
    // with its generator pointing at a freed context.
    ~Played() {
        if (pointGenerator) pointGenerator->mpGpuContext = own;
    }
};

class ShaftDeterminism : public ::testing::Test {
protected:
    ShaftDeterminism() {
        mResources.provide(&rTexture::DTI, kShaftTexture);
        auto* anim = static_cast<rEffectAnim*>(mResources.provide(&rEffectAnim::DTI, kShaftAnim));
        std::vector<simpletest::Frame> frames;
        // Four frames whose first values are 0, 64, 128 and 192, so the random start frame has
        // something to choose between.
        for (uint16_t f = 0; f < 4; ++f) frames.push_back({uint16_t(64 * f), 0, 64, 32});
        EXPECT_TRUE(simpletest::fillAnim(*anim, {frames}));
    }
    // Effects go before the lists they were started from are released. Both happen in the body,
    // while the stub resources and the effect systems are still alive.
    ~ShaftDeterminism() override {
        mPlayed.clear();
        for (rEffectList* l : mLists) l->release();
    }
    // The fixture keeps each loaded list and releases it in its destructor, so callers must not
    // release it. A failed load is reported and null is returned.
    rEffectList* list(uint32_t seed) {
        rEffectList* l = effecttest::loadList(shaftList(seed));
        EXPECT_NE(l, nullptr);
        if (l) mLists.push_back(l);
        return l;
    }
    // The result is owned by mPlayed. Holding each Played through a unique_ptr keeps its address
    // fixed while the vector grows, so earlier results stay valid when more effects are started.
    Played* start(rEffectList* l) {
        mPlayed.push_back(std::make_unique<Played>());
        Played& p = *mPlayed.back();
        p.owner = std::make_unique<uEffect>();
        p.owner->setState(cUnit::kStateActive);
        p.owner->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        EXPECT_TRUE(p.owner->isReady());
        // One pointGenerator and one saved context are kept, which fits shaftList's single point
        // entry. The saved context must be read before it is overwritten.
        for (cParticleManager* g = p.owner->getGenerators(); g; g = g->mpNext)
            if (auto* points = dynamic_cast<Pt*>(g)) {
                p.pointGenerator = points;
                p.own = points->mpGpuContext;
                points->mpGpuContext = p.points.get();
            }
        EXPECT_NE(p.pointGenerator, nullptr);
        return &p;
    }
    // Slice commands (without where the batch put the vertices), their vertex bytes and the
    // point records of one draw; the slices and points drawn in `slices` and `points`.
    static uint64_t drawHash(Played& played, uint32_t* slices, uint32_t* points) {
        particletest::RecordingBatch rec;
        JxMatrix44 view, proj;
        simpletest::cameraMatrices({0.0f, 40.0f, -100.0f, 0.0f}, {0.0f, 30.0f, 0.0f, 0.0f}, view, proj);
        rec.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 100.0f);
        rec.batch().reset();
        rec.batch().pushFrame(0);
        // Restarting from the FNV offset basis makes the result cover this draw alone, not the
        // ones before it.
        played.points->hash = 0xCBF29CE484222325ull;
        played.points->count = 0;
        played.owner->draw(&rec.context.draw);
        uint64_t h = played.points->hash;
        *slices = 0;
        for (const PrimTag& tag : rec.tags()) {
            // Works on a copy because the recorded tag's own vertices offset is still needed below
            // to find the bytes to hash.
            PrimTag copy = tag;
            copy.vertices = 0;
            copy.spare = 0;
            h = shaftFnv(h, &copy, sizeof(copy));
            h = shaftFnv(h, rec.prim.system.getVertexManager()->getStart() + tag.vertices, 128);
            ++*slices;
        }
        *points = played.points->count;
        return h;
    }
    // The draw after each of 60 frames; the most slices and points one drew.
    static std::vector<uint64_t> play(Played& played, uint32_t* slices, uint32_t* points) {
        // The maxima are only ever raised, never reset, so the caller must pass in zeros. Element
        // f is the draw after f + 1 frames.
        std::vector<uint64_t> draws;
        for (int f = 0; f < 60; ++f) {
            effecttest::runFrame(played.owner.get());
            uint32_t s = 0, p = 0;
            draws.push_back(drawHash(played, &s, &p));
            if (s > *slices) *slices = s;
            if (p > *points) *points = p;
        }
        return draws;
    }

    // Members are destroyed in reverse order, so the resources and both systems outlive the
    // containers below them.
    effecttest::StubResources mResources;
    sEffect mEffects;
    sGpuParticle mGpu;
    std::vector<rEffectList*> mLists;
    std::vector<std::unique_ptr<Played>> mPlayed;
};

TEST_F(ShaftDeterminism, TwoRunsDrawTheSameBytesAndAnotherSeedDoesNot) {
    rEffectList* l = list(500);
    uint32_t slices = 0, points = 0;
    // Both runs start from the same list object, and the first effect stays alive in mPlayed
    // during the second.
    const std::vector<uint64_t> first = play(*start(l), &slices, &points);
    // Without these floors, two runs that drew nothing would compare equal and the test would
    // pass.
    EXPECT_GT(slices, 30u);  // both generators emit and draw
    EXPECT_GT(points, 15u);
    uint32_t s2 = 0, p2 = 0;
    // Equality needs all 60 draws to match; the inequality below is met by a single differing
    // draw.
    EXPECT_EQ(play(*start(l), &s2, &p2), first);
    uint32_t s3 = 0, p3 = 0;
    EXPECT_NE(play(*start(list(900)), &s3, &p3), first);
}

TEST_F(ShaftDeterminism, EffectsMovedOnFourThreadsDrawAsOnOne) {
    rEffectList* lists[4] = {list(11), list(22), list(33), list(44)};
    auto run = [&](uint32_t threads) {
        std::vector<Played*> played;
        for (rEffectList* l : lists) played.push_back(start(l));
        // Only the moving is spread over threads: starting comes before this call and drawing
        // after it. Each index touches its own effect, while the systems in the fixture are
        // shared.
        effecttest::onThreads(4, threads, [&](size_t i) {
            for (int f = 0; f < 60; ++f) effecttest::runFrame(played[i]->owner.get());
        });
        std::vector<uint64_t> draws;
        // Draws are gathered in list order, not in the order the threads finished, so element i of
        // both runs belongs to the same list.
        for (Played* p : played) {
            uint32_t s = 0, n = 0;
            draws.push_back(drawHash(*p, &s, &n));
            EXPECT_GT(s, 0u);
            EXPECT_GT(n, 0u);
        }
        return draws;
    };
    const std::vector<uint64_t> one = run(1);
    EXPECT_EQ(run(4), one);
}

}  // namespace
