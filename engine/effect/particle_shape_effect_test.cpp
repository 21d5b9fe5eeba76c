// Line shapes played by an effect: every shape kind emits, moves and draws its points for many
// frames, and one seed replays the same particle state and vertex bytes, on one thread or four.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_shape_test_kind.h"
#include "engine/effect/particle_test_support.h"

namespace shape_effect_test {

using particletest::RecordingBatch;
using particletest::ShapeListSpec;
using particletest::ShapeTestGenerator;
using particletest::ShapeTestOwner;

using particletest::fnv;

// The three writers copy raw bytes at a byte offset and do not grow the vector: the whole value
// has to fit in the room the caller allocated.
void putF32(std::vector<uint8_t>& v, uint32_t at, float f) { std::memcpy(v.data() + at, &f, 4); }
void putU16(std::vector<uint8_t>& v, uint32_t at, uint16_t w) { std::memcpy(v.data() + at, &w, 2); }
void putU32(std::vector<uint8_t>& v, uint32_t at, uint32_t w) { std::memcpy(v.data() + at, &w, 4); }

// Particles flying up and out with some spread, slowed and pulled down.
std::vector<uint8_t> fountainMotion() {
    // These bytes land at motion block +0x10, so offset 0x18 here is 0x28 in the block itself.
    std::vector<uint8_t> m(ShapeListSpec::kMotionRoom, 0);
    for (uint32_t a = 0; a < 3; ++a) {
        putF32(m, 8 * a, -0.5f);
        putF32(m, 8 * a + 4, 1.0f);
    }
    putF32(m, 0x18, 0.3f);   // speed
    putF32(m, 0x1C, 0.2f);
    putF32(m, 0x20, 0.01f);  // gravity
    putF32(m, 0x30, 0.97f);  // acceleration
    return m;
}

// The shape word packs the shape kind in its low bits, the point count from bit 8 and, for chains,
// the line mode from bit 28. The record is copied to particle block +0x80.
struct KindCase {
    const char* name;
    uint32_t shapeWord;
    std::vector<uint8_t> record;
    // Equals the point count for the line shapes. A chain draws just its anchor in the test
    // generator, so the chain cases say 1 although their words ask for 5 points.
    uint32_t pointsDrawn;  // per particle
};

std::vector<KindCase> kindCases() {
    std::vector<KindCase> cases;
    const auto blank = [] { return std::vector<uint8_t>(ShapeListSpec::kShapeRoom, 0); };
    cases.push_back({"trail", SHAPE_TRAIL | 6 << 8, blank(), 6});
    {
        std::vector<uint8_t> r = blank();
        for (uint32_t a = 0; a < 3; ++a) putF32(r, SHAPE_TEMPLATE_SCALE + 8 * a, 1.0f);
        putF32(r, SHAPE_TEMPLATE_ROTATION + 20, 3.0f);  // random z turn
        // Each point is 16 bytes and gets one non-zero lane in turn: point 1 has y = 0.5, point 2
        // has z = 1.0 and point 3 has x = 1.5, so the points do not coincide.
        for (uint32_t i = 0; i < 4; ++i) putF32(r, SHAPE_TEMPLATE_POINTS + 16 * i + 4 * (i % 3), 0.5f * float(i));
        cases.push_back({"template", SHAPE_TEMPLATE | 4 << 8, r, 4});
    }
    {
        std::vector<uint8_t> r = blank();
        putF32(r, SHAPE_ROOTED_MAX_LENGTH, 3.0f);
        putF32(r, SHAPE_ROOTED_MAX_LENGTH + 4, 2.0f);
        cases.push_back({"rooted trail", SHAPE_ROOTED_TRAIL | 5 << 8, r, 5});
    }
    {
        std::vector<uint8_t> r = blank();
        putF32(r, 0x08, 2.0f);   // length
        putF32(r, 0x20, 0.02f);  // accel
        putF32(r, 0x28, 0.9f);   // retention
        putF32(r, 0x30, 0.5f);   // stiffness
        putU32(r, 0x04, 3 | 3 << 8);
        cases.push_back({"rope", SHAPE_ROPE | 6 << 8, r, 6});
    }
    {
        std::vector<uint8_t> r = blank();
        putF32(r, SHAPE_SEGMENT_LENGTH, 1.0f);
        putF32(r, SHAPE_SEGMENT_RATE, 0.05f);
        putF32(r, SHAPE_SEGMENT_RATE_DECAY, 0.95f);
        putF32(r, SHAPE_SEGMENT_ROTATION + 4, 6.0f);
        cases.push_back({"segment", SHAPE_SEGMENT | 3 << 8, r, 3});
        // The case above took its own copy of the record, so these writes leave it alone, while
        // the jitter case keeps the segment's length, rate and rotation.
        for (uint32_t a = 0; a < 3; ++a) {
            putF32(r, SHAPE_JITTER_AMPLITUDE + 8 * a, 1.0f);
            putF32(r, SHAPE_JITTER_COEFFICIENTS + 8 * a, 0.4f);
        }
        putU16(r, SHAPE_JITTER_INTERVAL, 2);
        putU32(r, SHAPE_JITTER_FLAGS, kJitterEase | kJitterLimit);
        putF32(r, SHAPE_JITTER_EASE + 4, 1.0f);
        cases.push_back({"jitter segment", SHAPE_JITTER_SEGMENT | 7 << 8, r, 7});
    }
    {
        std::vector<uint8_t> r = blank();
        putF32(r, CHAIN_TETHER_LENGTH, 2.0f);
        putF32(r, CHAIN_TETHER_GRAVITY, 0.1f);
        putU16(r, CHAIN_TETHER_MODE, kTetherReleaseAnchor | kTetherDistance);
        putU16(r, CHAIN_TETHER_RELEASE, 20);
        putF32(r, CHAIN_TETHER_VOLUME, 1.0f);
        putU32(r, CHAIN_TETHER_VOLUME_KIND, VOLUME_SPHERE);
        cases.push_back({"tether", SHAPE_CHAIN | 5 << 8 | CHAIN_TETHER << 28, r, 1});
    }
    {
        std::vector<uint8_t> r = blank();
        putF32(r, CHAIN_ARC_VOLUME + 4, 2.0f);
        putU32(r, CHAIN_ARC_VOLUME_KIND, VOLUME_BOX_X);
        putU32(r, CHAIN_ARC_WORD, 2 | 1 << 12);
        putF32(r, CHAIN_ARC_HEIGHT, 0.5f);
        cases.push_back({"arc", SHAPE_CHAIN | 5 << 8 | CHAIN_ARC << 28, r, 1});
        // Added on top of the arc's bytes for the jittered case. The straight case after it is
        // given the same record, jitter fields included.
        for (uint32_t a = 0; a < 3; ++a) {
            putF32(r, CHAIN_ARC_COEFFICIENTS + 8 * a, 0.3f);
            putF32(r, CHAIN_ARC_AMPLITUDE + 8 * a, 1.0f);
        }
        putU16(r, CHAIN_ARC_INTERVAL, 1);
        cases.push_back({"jittered arc", SHAPE_CHAIN | 5 << 8 | CHAIN_JITTER_ARC << 28, r, 1});
        cases.push_back({"straight", SHAPE_CHAIN | 5 << 8 | CHAIN_STRAIGHT << 28, r, 1});
    }
    return cases;
}

// The caller releases the list. A budget of 12 at one particle per frame lets the live count build
// up over the first frames, which the peak check in the replay test counts on.
rEffectList* loadCase(const KindCase& k, uint32_t seed) {
    ShapeListSpec spec;
    spec.shapeWord = k.shapeWord;
    spec.record = k.record;
    spec.motion = fountainMotion();
    spec.seed = seed;
    spec.budget = 12;
    spec.perFrame = 1;
    return effecttest::loadList(particletest::buildShapeList(spec));
}

// One playback's result. Equality compares the per-frame state hashes and the draw hash; the
// counts and the finite flag are checked on their own, so they take no part in a replay match.
struct ShapeRun {
    std::vector<uint64_t> states;
    uint64_t draw = 0;
    uint32_t peak = 0;
    uint32_t quads = 0;
    // Live particles times points per particle, summed over the drawn frames. It is counted from
    // the particle lists and not from the batch, so a quad dropped while drawing makes it differ
    // from quads.
    uint32_t expectedQuads = 0;
    bool finite = true;
    bool operator==(const ShapeRun& o) const { return states == o.states && draw == o.draw; }
};

// Covers both random counters of each generator and each live particle in list order, so a
// different draw count or a different particle order changes the hash.
uint64_t stateHash(const ShapeTestOwner& owner) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const ShapeTestGenerator* g : owner.generators) {
        h = fnv(h, &g->mRandomA, 4);
        h = fnv(h, &g->mRandomB, 4);
        for (const Particle* p = g->getActiveHead(); p; p = p->next()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(p);
            // Particle bytes before emitIndex stay out of the hash; from there to the stride
            // everything counts, the kind area included. A value that differs from run to run,
            // such as an address, would break the replay tests if it were stored in that range.
            const size_t from = offsetof(Particle, emitIndex);
            h = fnv(h, bytes + from, g->mStride - from);
        }
    }
    return h;
}

class ShapeEffectTest : public ::testing::Test {
protected:
    static std::unique_ptr<ShapeTestOwner> start(rEffectList* l) {
        // A start lays out its joints in the effect system's scratch buffer of the calling job
        // thread; the test's own threads are not job threads and would share one, so they start
        // their effects one at a time.
        static std::mutex starting;
        // Held until the function returns, so it covers construction of the owner as well as
        // startAt.
        std::lock_guard<std::mutex> hold(starting);
        auto owner = std::make_unique<ShapeTestOwner>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 1, 0, 0}, 0);
        EXPECT_TRUE(owner->isReady());
        return owner;
    }
    // Draws every generator of the owner into a fresh batch: adds to the run's draw hash, quad
    // count and finiteness.
    static void drawInto(ShapeTestOwner& owner, ShapeRun& r, uint32_t pointsPerParticle) {
        RecordingBatch rec;
        uint32_t live = 0;
        for (ShapeTestGenerator* g : owner.generators) {
            g->draw(&rec.context.draw, 256, nullptr);
            // Counted right after the generator's draw, with no frame run in between, so the count
            // matches the particles that were just drawn.
            for (const Particle* p = g->getActiveHead(); p; p = p->next()) ++live;
        }
        r.peak = std::max(r.peak, live);
        r.expectedQuads += live * pointsPerParticle;
        for (const PrimTag& tag : rec.tags()) {
            const std::vector<particletest::QuadVertex> v = rec.vertices(tag);
            r.quads += uint32_t(v.size() / 4);
            for (const particletest::QuadVertex& q : v)
                r.finite = r.finite && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
            // The vertex reference depends on where the batch stored the data, so it is cleared
            // before the tag is hashed; the vertices themselves are hashed next to it.
            PrimTag copy = tag;
            copy.vertices = 0;  // where the batch put them
            copy.spare = 0;
            r.draw = fnv(r.draw, &copy, sizeof(copy));
            r.draw = fnv(r.draw, v.data(), v.size() * sizeof(v[0]));
        }
    }
    // `frames` frames of the list; with `drawEachFrame` every frame is drawn (on this thread),
    // else only the last one (by the caller, on the test's thread).
    static ShapeRun play(rEffectList* l, uint32_t pointsPerParticle, bool drawEachFrame,
                         std::unique_ptr<ShapeTestOwner>* keep = nullptr, int frames = 60) {
        std::unique_ptr<ShapeTestOwner> owner = start(l);
        ShapeRun r;
        for (int f = 0; f < frames; ++f) {
            effecttest::runFrame(owner.get());
            // One hash per frame, so the first differing index tells the frame at which two runs
            // parted.
            r.states.push_back(stateHash(*owner));
            if (drawEachFrame) drawInto(*owner, r, pointsPerParticle);
        }
        // Hands the live owner to the caller for a later draw; without keep the owner is destroyed
        // on return.
        if (keep) *keep = std::move(owner);
        return r;
    }
    // Declared before mEffects, so the resources exist when the effect system is built and outlive
    // it.
    effecttest::StubResources mResources;
    sEffect mEffects;
};

TEST_F(ShapeEffectTest, EveryKindDrawsAllItsPointsAndReplays) {
    for (const KindCase& k : kindCases()) {
        rEffectList* l = loadCase(k, 31);
        ASSERT_NE(l, nullptr) << k.name;
        const ShapeRun first = play(l, k.pointsDrawn, true);
        EXPECT_GE(first.peak, 8u) << k.name << ": particles live on";
        EXPECT_EQ(first.quads, first.expectedQuads) << k.name << ": every point of every particle drawn";
        EXPECT_TRUE(first.finite) << k.name;
        // The second play uses the same loaded list, so a list altered by the first play can show
        // up here as well.
        EXPECT_EQ(play(l, k.pointsDrawn, true), first) << k.name << ": the same seed replays";
        l->release();
    }
}

TEST_F(ShapeEffectTest, FourThreadsMatchOneThread) {
    std::vector<KindCase> cases = kindCases();
    std::vector<rEffectList*> lists;
    for (const KindCase& k : cases) lists.push_back(loadCase(k, 5));
    auto playAll = [&](uint32_t threads) {
        // Both vectors get their full size before the threads start, and each job writes its own
        // index, so the jobs need no lock.
        std::vector<ShapeRun> runs(cases.size());
        std::vector<std::unique_ptr<ShapeTestOwner>> owners(cases.size());
        effecttest::onThreads(cases.size(), threads, [&](size_t i) {
            runs[i] = play(lists[i], cases[i].pointsDrawn, false, &owners[i]);
        });
        // Drawing reaches the shared sPrimitive instance, so it waits until the jobs are done and
        // runs on this thread in case order.
        for (size_t i = 0; i < cases.size(); ++i) drawInto(*owners[i], runs[i], cases[i].pointsDrawn);
        return runs;
    };
    const std::vector<ShapeRun> one = playAll(1);
    const std::vector<ShapeRun> four = playAll(4);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Guards the comparison below it: two runs that drew nothing would also be equal.
        EXPECT_GT(one[i].quads, 0u) << cases[i].name;
        EXPECT_EQ(four[i], one[i]) << cases[i].name;
    }
    // The owners died when playAll returned, so no effect still plays these lists.
    for (rEffectList* l : lists) l->release();
}

TEST_F(ShapeEffectTest, SetUpRefusesAShapeRecordPastTheList) {
    // A template of 255 points reads 0x70 + 255 x 16 bytes: past the particle block's end.
    KindCase k{"long template", SHAPE_TEMPLATE | 255u << 8, std::vector<uint8_t>(ShapeListSpec::kShapeRoom, 0), 0};
    // The list itself has to load, so that the refusal tested below comes from the generator's
    // set-up. The template needs 4192 bytes, against 1024 for the record plus 272 for the colour
    // and motion blocks behind it.
    rEffectList* l = loadCase(k, 1);
    ASSERT_NE(l, nullptr);
    ShapeTestOwner owner;
    owner.setState(cUnit::kStateActive);
    owner.startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    EXPECT_FALSE(owner.isReady());
    // Either no generator was made or none is linked to the owner any more. The recorded pointers
    // are not followed, as a refused generator may already be gone.
    EXPECT_TRUE(owner.generators.empty() || owner.getGenerators() == nullptr);
    l->release();
}

}  // namespace shape_effect_test
