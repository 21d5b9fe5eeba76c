// Chain-shaped particles played by an effect: emission sets each particle's chain state, the
// shape update advances it, and the generator's chain pass rebuilds every chain from the moving
// particle to its anchor each frame; one seed replays the same chains, on one thread or four.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_placement.h"
#include "engine/effect/particle_point_chain.h"
#include "engine/effect/particle_shape_test_kind.h"
#include "engine/effect/particle_test_support.h"

namespace chain_effect_test {

using particletest::ShapeListSpec;
using particletest::ShapeTestGenerator;

// The shape test kind with point tables: after the shape update of every frame, the chain pass
// of the particles' line mode.
class ChainPlayGenerator : public ShapeTestGenerator {
public:
    uint32_t lineMode() const { return getShapeLineMode(shapeWord()); }
    uint32_t points() const { return getShapePointCount(shapeWord()); }

    bool allocBuffers() override {
        // Only the chain kind asks for point tables; for another shape kind the extra size is 0
        // and the tables are set up as absent.
        const uint32_t bytes = getShapeKind(shapeWord()) == SHAPE_CHAIN ? getPointTableBytes(lineMode(), points()) : 0;
        if (!allocWorkBuffer(bytes)) return false;
        // The tables take the last `bytes` bytes of the work buffer, so the buffer has to be
        // allocated first for mWorkSize to be known.
        setupPointTables(lineMode(), points(), bytes != 0, mWorkSize - bytes);
        return true;
    }
    // The chain pass runs after the base class has moved the particles, because it builds from
    // their new state. It is skipped without live particles or point tables, and the base result
    // is returned unchanged either way.
    bool moveParticles() override {
        const bool alive = ShapeTestGenerator::moveParticles();
        if (!getActiveHead() || !mpPointTables) return alive;
        switch (lineMode()) {
            case CHAIN_TETHER: updateLinePoints0(shapeRecord()); break;
            case CHAIN_ARC: updateLinePoints1(shapeRecord()); break;
            case CHAIN_JITTER_ARC: updateLinePoints2(shapeRecord()); break;
            case CHAIN_STRAIGHT: updateLinePoints3(); break;
            default: break;
        }
        return alive;
    }
};

class ChainPlayOwner : public uEffect {
public:
    // Hands the effect a test generator and also lists it, so that a test can look inside. The
    // list holds plain pointers and frees nothing, so they must not be used once the generators
    // are gone.
    cParticleManager* newGenerator(uint32_t kind, uint32_t) override {
        if (kind >= uEffect::kKindCount) return nullptr;
        auto* g = new ChainPlayGenerator();
        generators.push_back(g);
        return g;
    }
    std::vector<ChainPlayGenerator*> generators;
};

// These helpers copy bytes, so the offset needs no alignment, but nothing checks it: offset plus
// value size must stay within the vector.
void putF32(std::vector<uint8_t>& v, uint32_t at, float f) { std::memcpy(v.data() + at, &f, 4); }
void putU16(std::vector<uint8_t>& v, uint32_t at, uint16_t w) { std::memcpy(v.data() + at, &w, 2); }
void putU32(std::vector<uint8_t>& v, uint32_t at, uint32_t w) { std::memcpy(v.data() + at, &w, 4); }

using particletest::fnv;

// Particles drifting out slowly in all directions, pulled down a little.
std::vector<uint8_t> driftMotion() {
    std::vector<uint8_t> m(ShapeListSpec::kMotionRoom, 0);
    for (uint32_t a = 0; a < 3; ++a) {
        // Base -0.5 with range 1.0 centres each axis on zero, so no side is favoured.
        putF32(m, 8 * a, -0.5f);
        putF32(m, 8 * a + 4, 1.0f);
    }
    putF32(m, 0x18, 0.03f);   // speed
    putF32(m, 0x1C, 0.02f);
    putF32(m, 0x20, 0.001f);  // gravity
    return m;
}

// `name` labels failures, `mode` goes into the top bits of the shape word, and `record` holds the
// raw bytes the chain code reads its settings from.
struct ChainCase {
    const char* name;
    uint32_t mode;
    std::vector<uint8_t> record;
};

// Eight points make seven segments, which is where the divisor kPoints - 1 and the 3/7 in the
// checks come from.
constexpr uint32_t kPoints = 8;
constexpr float kTetherLength = 3.0f;

std::vector<ChainCase> chainCases() {
    std::vector<ChainCase> cases;
    {
        // Fields left at zero matter here: the length has no range, so each tether gets exactly
        // kTetherLength, and the zero mode word means that neither end is released and the length
        // does not follow the distance.
        std::vector<uint8_t> r(ShapeListSpec::kShapeRoom, 0);
        putF32(r, CHAIN_TETHER_LENGTH, kTetherLength);
        putF32(r, CHAIN_TETHER_GRAVITY, 0.05f);
        putF32(r, CHAIN_TETHER_DAMPING, 0.9f);
        putF32(r, CHAIN_TETHER_STIFFNESS, 0.3f);
        putU16(r, CHAIN_TETHER_STARTUP, 10);
        putF32(r, CHAIN_TETHER_GRAVITY_A + 8, 1.0f);  // turned off the axis a little
        putF32(r, CHAIN_TETHER_VOLUME, 1.0f);
        putU32(r, CHAIN_TETHER_VOLUME_KIND, VOLUME_SPHERE);
        cases.push_back({"tether", CHAIN_TETHER, r});
    }
    {
        std::vector<uint8_t> r(ShapeListSpec::kShapeRoom, 0);
        putF32(r, CHAIN_ARC_VOLUME + 4, 2.0f);
        putU32(r, CHAIN_ARC_VOLUME_KIND, VOLUME_SPHERE);
        // The 1 in bits 12-15 becomes the arc shape. Bits 8-11 are 0, not 6, so the bend follows
        // the travel direction of particles that have one, and bit 26 is clear, so the jitter
        // keeps being renewed.
        putU32(r, CHAIN_ARC_WORD, 2 | 1 << 12);
        putF32(r, CHAIN_ARC_HEIGHT, 0.5f);
        cases.push_back({"arc", CHAIN_ARC, r});
        // push_back copied the record, so the plain arc case keeps these fields at zero; only the
        // next two cases carry them.
        for (uint32_t a = 0; a < 3; ++a) {
            putF32(r, CHAIN_ARC_COEFFICIENTS + 8 * a, 0.3f);
            putF32(r, CHAIN_ARC_AMPLITUDE + 8 * a, 1.0f);
        }
        // A countdown of 3 with no range renews the jitter on every fourth update: three updates
        // count down to 0 and the next one renews.
        putU16(r, CHAIN_ARC_INTERVAL, 3);
        cases.push_back({"jittered arc", CHAIN_JITTER_ARC, r});
        cases.push_back({"straight", CHAIN_STRAIGHT, r});
    }
    return cases;
}

rEffectList* loadCase(const ChainCase& c, uint32_t seed) {
    ShapeListSpec spec;
    // The shape kind sits in the low bits, the point count from bit 8 and the line mode from bit
    // 28; eight points contribute 0x800.
    spec.shapeWord = SHAPE_CHAIN | kPoints << 8 | c.mode << 28;
    spec.record = c.record;
    spec.motion = driftMotion();
    spec.seed = seed;
    spec.budget = 12;
    rEffectList* list = effecttest::loadList(particletest::buildShapeList(spec));
    if (!list) return nullptr;
    // The joint at scale 1 (the list's joint record leaves its scale ranges at 0), so chains
    // have their length.
    auto* joint = const_cast<uint8_t*>(list->at(list->getJointRecord(0)));
    const float one = 1.0f;
    // The three base values lie 8 bytes apart, each followed by its range. The list's bytes are
    // edited in place, so this has to happen before an effect starts from the list.
    for (uint32_t axis = 0; axis < 3; ++axis) std::memcpy(joint + 0x08 + 8 * axis, &one, 4);
    return list;
}

// Every live particle's point-table storage, in list order, with the random counters.
uint64_t chainHash(const ChainPlayOwner& owner) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const ChainPlayGenerator* g : owner.generators) {
        // Hashing the counters as well reveals a run that made a different number of random draws
        // even if its points happen to agree.
        h = fnv(h, &g->mRandomA, 4);
        h = fnv(h, &g->mRandomB, 4);
        for (const Particle* p = g->getActiveHead(); p; p = p->next()) {
            const PointTableEntry* e = g->getPointTableEntry(p);
            // Points and kind area are hashed as raw bytes, in list order. Two runs therefore
            // match only if the particles stand in the same order and each hashed byte agrees,
            // including bytes that no field names.
            h = fnv(h, e->points, calcPointBufferBytes(e->type, e->count));
            h = fnv(h, g->getKindArea(p), calcExtraBufferSize(kPoints, SHAPE_CHAIN, e->type));
        }
    }
    return h;
}

class ChainEffectTest : public ::testing::Test {
protected:
    // Gives each caller an effect of its own, already active and started at a fixed place, so that
    // runs differ only by the list. The list stays the caller's to release.
    static std::unique_ptr<ChainPlayOwner> start(rEffectList* l) {
        auto owner = std::make_unique<ChainPlayOwner>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 1, 0, 0}, 0);
        EXPECT_TRUE(owner->isReady());
        return owner;
    }
    // Keeps one hash per frame rather than one for the whole run, so a mismatch shows the first
    // frame that differs. The effect is destroyed on return, before the caller can release the
    // list.
    static std::vector<uint64_t> play(rEffectList* l, int frames) {
        std::unique_ptr<ChainPlayOwner> owner = start(l);
        std::vector<uint64_t> hashes;
        for (int f = 0; f < frames; ++f) {
            effecttest::runFrame(owner.get());
            hashes.push_back(chainHash(*owner));
        }
        return hashes;
    }
    // Members are built in this order and destroyed in reverse, so the stub resources exist for
    // the whole life of the effect system.
    effecttest::StubResources mResources;
    sEffect mEffects;
};

TEST_F(ChainEffectTest, EveryChainRunsFromItsMovingParticleToItsAnchor) {
    for (const ChainCase& c : chainCases()) {
        rEffectList* l = loadCase(c, 23);
        ASSERT_NE(l, nullptr) << c.name;
        std::unique_ptr<ChainPlayOwner> owner = start(l);
        ASSERT_EQ(owner->generators.size(), 1u) << c.name;
        ChainPlayGenerator* g = owner->generators[0];
        ASSERT_NE(g->mpPointTables, nullptr) << c.name;
        // One frame is played before the checks, so that the generator has its scale and the first
        // particles have been through a chain pass.
        effecttest::runFrame(owner.get());
        // The rest length below is computed from this scale, so it must be exactly 1 before the
        // loop means anything.
        ASSERT_EQ(g->mScale, 1.0f) << c.name;
        uint32_t checked = 0;
        for (int f = 0; f < 60; ++f) {
            effecttest::runFrame(owner.get());
            for (const Particle* p = g->getActiveHead(); p; p = p->next()) {
                if (c.mode == CHAIN_TETHER) {
                    EXPECT_EQ(p->spawnFlags & kSpawnChainStart, 0u) << c.name << ": started on its first pass";
                }
                const PointTableEntry* e = g->getPointTableEntry(p);
                ASSERT_EQ(e->count, kPoints);
                // The expected ends are computed with the generator's own interpolation factor,
                // since the chain is drawn to the interpolated position and not to the last
                // step's.
                const JxVector3 P = p->lerpPosition(g->mLerpT);
                const JxVector3 W = g->getChainAnchor(p);
                const JxVector3* X = e->points;
                // One sum covers three components: a NaN or an infinity in x, y or z leaves the
                // sum non-finite.
                for (uint32_t k = 0; k < kPoints; ++k) ASSERT_TRUE(std::isfinite(X[k].x + X[k].y + X[k].z)) << c.name;
                // Point 0 belongs to the particle and the last point to the anchor; swapping the
                // ends would fail here.
                EXPECT_NEAR(X[0].x, P.x, 1e-5f) << c.name;
                EXPECT_NEAR(X[0].y, P.y, 1e-5f) << c.name;
                EXPECT_NEAR(X[kPoints - 1].x, W.x, 1e-5f) << c.name;
                EXPECT_NEAR(X[kPoints - 1].z, W.z, 1e-5f) << c.name;
                if (c.mode == CHAIN_TETHER) {
                    // Both ends pinned: the last pass, from the particle end, leaves every segment
                    // it relaxes at the rest length.
                    const float L = kTetherLength * g->mScale / float(kPoints - 1);
                    // Checks segments 1 to 6 against 3/7, about 0.4286. The seventh is left out
                    // because it ends at the pinned anchor and takes up whatever distance remains.
                    for (uint32_t k = 1; k + 1 < kPoints; ++k)
                        EXPECT_NEAR(vecLength(vecSub(X[k], X[k - 1])), L, L * 1e-5f) << c.name << " segment " << k;
                }
                if (c.mode == CHAIN_STRAIGHT) {
                    // Point 3 of a straight chain with seven segments lies 3/7 of the way from
                    // particle to anchor.
                    const JxVector3 mid = {P.x + (W.x - P.x) * 3.0f / 7.0f, P.y + (W.y - P.y) * 3.0f / 7.0f,
                                           P.z + (W.z - P.z) * 3.0f / 7.0f, 0.0f};
                    EXPECT_NEAR(X[3].y, mid.y, 1e-4f) << c.name;
                }
                ++checked;
            }
        }
        // The inner loop checks nothing when no particle is alive, so this count keeps an empty
        // run from passing.
        EXPECT_GT(checked, 200u) << c.name << ": particles live on";
        // The effect plays from the list, so it is destroyed before the list is released.
        owner.reset();
        l->release();
    }
}

TEST_F(ChainEffectTest, OneSeedReplaysTheSameChainsOnOneThreadOrFour) {
    const std::vector<ChainCase> cases = chainCases();
    std::vector<rEffectList*> lists;
    for (const ChainCase& c : cases) lists.push_back(loadCase(c, 9));
    auto playAll = [&](uint32_t threads) {
        // The outer vector has its full size before the threads start, so each job writes only to
        // its own element and nothing is resized. The lists are shared between all three runs.
        std::vector<std::vector<uint64_t>> runs(cases.size());
        effecttest::onThreads(cases.size(), threads, [&](size_t i) {
            runs[i] = play(lists[i], 45);
        });
        return runs;
    };
    // The second single-threaded run shows whether anything carries over from one play to the
    // next; the four-thread run shows whether the result depends on scheduling.
    const auto one = playAll(1);
    const auto again = playAll(1);
    const auto four = playAll(4);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(again[i], one[i]) << cases[i].name;
        EXPECT_EQ(four[i], one[i]) << cases[i].name;
    }
    for (rEffectList* l : lists) l->release();
}

}  // namespace chain_effect_test
