// Strands: the solver keeps every segment's length, ropes settle under their acceleration, the
// set-up draws in its fixed order and chooses its modes, directions come from the angles, the
// particle or the relative turn, cloth anchors lie along their line, and degenerate strands
// stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/effect/effect_joint.h"
#include "engine/effect/particle_quad_kind.h"
#include "engine/effect/particle_strand.h"

namespace {

using particletest::QuadTestGenerator;

JxVector3 strandPoint(float x, float y, float z) { return {x, y, z, 0.0f}; }
float dist(const JxVector3& a, const JxVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Parameters with fixed values (every range 0): length L, direction 1 along `axis` (getAxisVector
// codes), no warm-up.
StrandParams params(float len, uint32_t axis, float accel, float retention, float stiffness) {
    StrandParams p;
    std::memset(&p, 0, sizeof(p));
    p.length[0] = len;
    p.accel[0] = accel;
    p.retention[0] = retention;
    p.stiffness[0] = stiffness;
    p.directionWord = axis & 0xF;
    p.elasticMaxFactor = 1.0f;
    p.growthDecay = 1.0f;
    return p;
}

// A strand record with room for its points and a guard area after them.
struct StrandBox {
    static constexpr uint32_t kGuard = 64;
    std::vector<uint8_t> raw;
    uint32_t bytes;
    explicit StrandBox(uint32_t type, uint32_t points, uint32_t columns = 0, uint32_t rootRamp = 0) {
        bytes = type == STRAND_CLOTH ? Strand::clothBytes(columns, points)
                : type == STRAND_GENERATOR ? Strand::generatorBytes(points)
                                           : Strand::ropeBytes(points);
        raw.assign(bytes + kGuard + 16, 0xAB);
        std::memset(base(), 0, bytes);
        get()->flags = Strand::makeFlags(type, points, rootRamp);
    }
    uint8_t* base() { return raw.data() + ((16 - reinterpret_cast<uintptr_t>(raw.data()) % 16) % 16); }
    Strand* get() { return reinterpret_cast<Strand*>(base()); }
    bool guardIntact() {
        for (uint32_t i = 0; i < kGuard; ++i)
            if (base()[bytes + i] != 0xAB) return false;
        return true;
    }
};

struct StrandFixture : ::testing::Test {
    QuadTestGenerator g;
};

// ---- the solver -------------------------------------------------------------------------------

TEST_F(StrandFixture, EverySegmentKeepsItsLengthWhileTheAnchorSwings) {
    struct Case {
        const char* what;
        uint32_t points;
        bool blended;
        bool force;
    } cases[] = {{"straight", 12, false, false}, {"straight with force", 9, false, true},
                 {"blended", 16, true, false}, {"blended with force", 5, true, true}};
    for (const Case& c : cases) {
        StrandBox box(STRAND_ROPE, c.points, 0, 3);
        StrandParams p = params(4.0f, 3, 0.05f, 0.93f, 0.4f);
        if (c.blended) {
            p.bias[0] = 0.7f;
            p.directionWord |= 0 << 8;  // direction 2 along +X
        }
        if (c.force) {
            p.flags |= StrandParams::kForce;
            p.forceScale[0] = 0.3f;
            p.forceFalloff[0] = 0.5f;
        }
        g.mForce = strandPoint(0.2f, 0.0f, 0.1f);
        Strand* s = box.get();
        g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        const float segment = 4.0f / float(c.points - 1);
        float worst = 0.0f;
        for (int frame = 0; frame < 240; ++frame) {
            const float t = float(frame) * 0.07f;
            g.stepStrand(s, &p, strandPoint(3.0f * std::sin(t), 0.5f * std::cos(2 * t), std::sin(0.3f * t)), strandPoint(0, 0, 1), 0);
            const JxVector3* pts = s->positions(0);
            for (uint32_t i = 1; i < c.points; ++i)
                worst = std::max(worst, std::fabs(dist(pts[i], pts[i - 1]) - segment) / segment);
            ASSERT_EQ(pts[0].x, 0.0f) << c.what;
            ASSERT_EQ(pts[0].y, 0.0f) << c.what;
            ASSERT_EQ(pts[0].z, 0.0f) << c.what;
        }
        EXPECT_LE(worst, 1e-5f) << c.what;
        EXPECT_NEAR(s->totalLength, 4.0f, 4e-5f) << c.what;
        EXPECT_TRUE(box.guardIntact()) << c.what;
    }
}

TEST_F(StrandFixture, RopeUnderGravityAloneSettlesStraightDown) {
    StrandBox box(STRAND_ROPE, 10);
    StrandParams p = params(9.0f, 3, 0.02f, 0.9f, 0.3f);  // acceleration along -Y
    Strand* s = box.get();
    g.initStrand(s, &p, strandPoint(1, 2, 3), strandPoint(0, 0, 1), 0);
    // Swing it out sideways: a horizontal line along +X.
    for (uint32_t i = 0; i < 10; ++i) s->positions(0)[i] = strandPoint(float(i), 0, 0);
    for (int frame = 0; frame < 1500; ++frame) g.stepStrand(s, &p, strandPoint(1, 2, 3), strandPoint(0, 0, 1), 0);
    const JxVector3* pts = s->positions(0);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(pts[i].x, 0.0f, 1e-3f) << i;
        EXPECT_NEAR(pts[i].y, -float(i), 1e-3f) << i;
        EXPECT_NEAR(pts[i].z, 0.0f, 1e-3f) << i;
    }
    EXPECT_EQ(s->anchor.x, 1.0f);
    EXPECT_EQ(s->anchor.y, 2.0f);
    EXPECT_EQ(s->anchor.z, 3.0f);
}

// Velocity after one step with no acceleration, no stiffness and points at rest distance: the
// root ramp eases retention in near the root for ropes; cloth columns keep plain retention.
TEST_F(StrandFixture, RootRampEasesRetentionNearTheRootOfRopesOnly) {
    StrandBox rope(STRAND_ROPE, 4, 0, 2);
    Strand* s = rope.get();
    s->retention = 0.5f;
    JxVector3* p = s->positions(0);
    JxVector3* v = s->velocities();
    for (uint32_t i = 0; i < 4; ++i) {
        p[i] = strandPoint(0, -float(i), 0);
        v[i] = strandPoint(1, 0, 0);
    }
    s->stepStraight(p, v, strandPoint(0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(v[1].x, 0.5f * 0.25f + 0.75f);  // i = 1 < ramp 2: c = 1/4
    EXPECT_FLOAT_EQ(v[2].x, 0.5f);
    EXPECT_FLOAT_EQ(v[3].x, 0.5f);

    StrandBox cloth(STRAND_CLOTH, 4, 1, 2);
    Strand* c = cloth.get();
    c->setUpCloth(1, 0.0f, 0, 0.0f, 0);
    c->retention = 0.5f;
    p = c->columnPositions(0);
    v = c->columnVelocities(0);
    for (uint32_t i = 0; i < 4; ++i) {
        p[i] = strandPoint(0, -float(i), 0);
        v[i] = strandPoint(1, 0, 0);
    }
    c->stepClothColumnStraight(p, v, strandPoint(0, 0, 0), 1.0f, strandPoint(0, 0, 0), 0);
    EXPECT_FLOAT_EQ(v[1].x, 0.5f);
}

// One step from rest with no stiffness: each point's velocity is its blended acceleration,
// weight w2 = 2 bias t of direction 2 below bias 0.5 and t + (2 bias - 1)(1 - t) above, at
// t = i / (n - 1).
TEST_F(StrandFixture, BlendedAccelerationWeightsFollowTheBias) {
    struct Case {
        float bias;
        float w1, w2;  // direction 2's weight at points 1 and 2
    } cases[] = {{0.25f, 0.25f, 0.5f}, {0.75f, 0.75f, 1.0f}, {0.5f, 0.5f, 1.0f}};
    for (const Case& c : cases) {
        StrandBox box(STRAND_ROPE, 3);
        Strand* s = box.get();
        s->bias = c.bias;
        JxVector3* p = s->positions(0);
        for (uint32_t i = 0; i < 3; ++i) p[i] = strandPoint(0, -float(i), 0);
        s->stepBlended(p, s->velocities(), strandPoint(0, -1, 0), strandPoint(1, 0, 0), 1.0f);
        const JxVector3* v = s->velocities();
        EXPECT_NEAR(v[1].x, c.w1, 1e-6f) << c.bias;
        EXPECT_NEAR(v[1].y, c.w1 - 1.0f, 1e-6f) << c.bias;
        EXPECT_NEAR(v[2].x, c.w2, 1e-6f) << c.bias;
        EXPECT_NEAR(v[2].y, c.w2 - 1.0f, 1e-6f) << c.bias;
    }
    // The blended layout steps from each point by its weights at t = i / (n - 1): bias 0.75
    // gives direction 2 the weights 0.5 and 0.75 on the two segments of a length-2 chain.
    StrandBox box(STRAND_ROPE, 3);
    StrandParams p = params(2.0f, 3, 0.0f, 0.0f, 0.0f);
    p.bias[0] = 0.75f;  // direction 2 along +X
    g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    const JxVector3* q = box.get()->positions(0);
    EXPECT_NEAR(q[1].x, 0.5f, 1e-6f);
    EXPECT_NEAR(q[1].y, -0.5f, 1e-6f);
    EXPECT_NEAR(q[2].x, 1.25f, 1e-6f);
    EXPECT_NEAR(q[2].y, -0.75f, 1e-6f);
}

// A segment stretched to twice its length (stiffness 0.5, nothing else): the stretch pulls the
// point back by 0.5 x (2 - 1) / 2 of the gap before the move, the constraint takes it to the
// segment length and its stiffness share of the correction joins the velocity: 0.5 + 0.25.
TEST_F(StrandFixture, StiffnessPullsAStretchedSegmentBackAndKeepsTheCorrection) {
    StrandBox box(STRAND_ROPE, 2);
    Strand* s = box.get();
    s->stiffness = 0.5f;
    JxVector3* p = s->positions(0);
    p[1] = strandPoint(0, -2, 0);
    s->stepStraight(p, s->velocities(), strandPoint(0, 0, 0), 1.0f);
    EXPECT_NEAR(p[1].y, -1.0f, 1e-6f);
    EXPECT_NEAR(s->velocities()[1].y, 0.75f, 1e-6f);
    EXPECT_NEAR(s->totalLength, 1.0f, 1e-6f);
    // A point pushed to within 5e-4 of its neighbour is still put back at the segment length.
    p[1] = strandPoint(0, -1, 0);
    s->velocities()[1] = strandPoint(0, 0, 0);
    s->stiffness = 0.0f;
    s->stepStraight(p, s->velocities(), strandPoint(0, 0.9995f, 0), 1.0f);
    EXPECT_NEAR(p[1].y, -1.0f, 1e-4f);
    EXPECT_NEAR(s->totalLength, 1.0f, 1e-6f);
}

// One step of a three-point chain hanging along -Y under a sideways force: point i is pushed by
// force x g with g = 1 - falloff x (2 - i); a falloff past 1 / (n - 1) per point turns the push
// near the root around.
TEST_F(StrandFixture, ForceFalloffRunsFromTheTipAndIsNotClamped) {
    struct Case {
        float falloffParam;
        float scale;
        float g1;  // expected push of point 1: force scale x its factor
    } cases[] = {{1.0f, 1.0f, 0.5f}, {3.0f, 1.0f, -0.5f}, {0.0f, 1.0f, 1.0f}, {1.0f, 2.0f, 1.0f}};
    for (const Case& c : cases) {
        StrandBox box(STRAND_ROPE, 3);
        StrandParams p = params(2.0f, 3, 0.0f, 0.0f, 0.0f);
        p.flags = StrandParams::kForce;
        p.forceScale[0] = c.scale;
        p.forceFalloff[0] = c.falloffParam;
        g.mForce = strandPoint(0, 0, 0);
        Strand* s = box.get();
        g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_FLOAT_EQ(s->forceFalloff, c.falloffParam / 2.0f);
        JxVector3* pts = s->positions(0);
        s->stepStraightForce(pts, s->velocities(), strandPoint(0, 0, 0), 1.0f, strandPoint(1, 0, 0));
        // Point 1 moved to (g1, -1) and was put back at distance 1 from the root.
        const float l = std::sqrt(c.g1 * c.g1 + 1.0f);
        EXPECT_NEAR(pts[1].x, c.g1 / l, 1e-6f) << c.falloffParam;
        EXPECT_NEAR(pts[1].y, -1.0f / l, 1e-6f) << c.falloffParam;
        EXPECT_NEAR(dist(pts[2], pts[1]), 1.0f, 1e-6f);
        // The tip takes the whole force: it moved from (0, -2) to (scale, -2) and was put back at
        // distance 1 from point 1, on the line toward that place.
        const float rx = c.scale - pts[1].x, ry = -2.0f - pts[1].y;
        const float rl = std::sqrt(rx * rx + ry * ry);
        EXPECT_NEAR(pts[2].x, pts[1].x + rx / rl, 1e-5f) << c.falloffParam;
        EXPECT_NEAR(pts[2].y, pts[1].y + ry / rl, 1e-5f) << c.falloffParam;
    }
}

// Cloth columns under the sag term: with the cloth flags set the force times (1 - sagAmount x
// sin(pi j / (C - 1))) moves every column, even in the members without force; edge columns get
// all of it, the middle one 1 - sagAmount.
TEST_F(StrandFixture, ClothSagTermWeakensTheForceTowardTheMiddleColumns) {
    for (uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        StrandBox box(STRAND_CLOTH, 2, 3);
        Strand* s = box.get();
        s->setUpCloth(3, 0.5f, 0, 0.0f, flags);
        EXPECT_FLOAT_EQ(s->cloth.columnStep, 0.5f);
        EXPECT_EQ(s->cloth.columnStride, 2 * 32 + 16);
        for (uint32_t j = 0; j < 3; ++j) {
            JxVector3* p = s->columnPositions(j);
            p[0] = strandPoint(0, 0, 0);
            p[1] = strandPoint(0, -1, 0);
            s->stepClothColumnStraight(p, s->columnVelocities(j), strandPoint(0, 0, 0), 1.0f, strandPoint(1, 0, 0), j);
            const float sag = flags ? (j == 1 ? 0.5f : 1.0f) : 0.0f;
            EXPECT_NEAR(p[1].x, sag / std::sqrt(sag * sag + 1.0f), 2e-3f) << int(flags) << " column " << j;
        }
    }
}

// ---- set-up and modes -------------------------------------------------------------------------

TEST_F(StrandFixture, SetUpDrawsInItsFixedOrderAndSkipsDirectionTwoWithoutBias) {
    struct Case {
        const char* what;
        float bias;
        uint16_t flags;
        uint32_t draws;
    } cases[] = {{"bias 0: length, rate, accel, retention, stiffness, bias, three angles", 0.0f, 0, 9},
                 {"with bias: three more angles", 0.25f, 0, 12},
                 {"with force: scale and falloff", 0.0f, StrandParams::kForce, 11}};
    for (const Case& c : cases) {
        StrandBox box(STRAND_ROPE, 6);
        StrandParams p = params(5.0f, 2, 0.1f, 0.9f, 0.5f);
        p.bias[0] = c.bias;
        p.flags = c.flags;
        g.mRandomA = 100;
        g.mRandomB = 200;
        g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_EQ(g.mRandomB, 200u + c.draws) << c.what;
        EXPECT_EQ(g.mRandomA, 100u) << c.what;
    }
}

// One warm-up step of the solver runs on the fresh layout: a sideways force of 1 (no falloff)
// pushes point 1 of a chain laid down -Y to (1, -1), put back at distance 1; with no stiffness
// a point's acceleration stays in its velocity.
TEST_F(StrandFixture, WarmUpStepsRunTheSolverOnTheFreshLayout) {
    struct Case {
        const char* what;
        uint32_t type;
        bool force, blended;
        float accel;
        JxVector3 point1, velocity1;
    } cases[] = {
        {"rope pushed", STRAND_ROPE, true, false, 0.0f, strandPoint(0.70710678f, -0.70710678f, 0), strandPoint(0, 0, 0)},
        {"blended rope pushed", STRAND_ROPE, true, true, 0.0f, strandPoint(0.70710678f, -0.70710678f, 0), strandPoint(0, 0, 0)},
        {"cloth pushed", STRAND_CLOTH, true, false, 0.0f, strandPoint(0.70710678f, -0.70710678f, 0), strandPoint(0, 0, 0)},
        {"rope pulled down", STRAND_ROPE, false, false, 0.5f, strandPoint(0, -1, 0), strandPoint(0, -0.5f, 0)},
        {"blended rope pulled by direction 2", STRAND_ROPE, false, true, 0.5f, strandPoint(1, 0, 0), strandPoint(0.5f, 0, 0)},
    };
    for (const Case& c : cases) {
        StrandBox box(c.type, 3, 1);
        Strand* s = box.get();
        if (c.type == STRAND_CLOTH) s->setUpCloth(1, 0.0f, 0, 0.0f, 0);
        StrandParams p = params(2.0f, 3, c.accel, 0.0f, 0.0f);
        p.warmUpSteps = 1;
        if (c.force) {
            p.flags = StrandParams::kForce;
            p.forceScale[0] = 1.0f;
        }
        if (c.blended) {
            p.bias[0] = 1.0f;  // direction 2 alone
            p.directionWord |= (c.force ? 3u : 0u) << 8;
        }
        g.mForce = strandPoint(1, 0, 0);
        g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        const JxVector3* pts = c.type == STRAND_CLOTH ? s->columnPositions(0) : s->positions(0);
        const JxVector3* vel = c.type == STRAND_CLOTH ? s->columnVelocities(0) : s->velocities();
        EXPECT_NEAR(pts[1].x, c.point1.x, 1e-5f) << c.what;
        EXPECT_NEAR(pts[1].y, c.point1.y, 1e-5f) << c.what;
        EXPECT_NEAR(vel[1].x, c.velocity1.x, 1e-5f) << c.what;
        EXPECT_NEAR(vel[1].y, c.velocity1.y, 1e-5f) << c.what;
        EXPECT_NEAR(dist(pts[2], pts[1]), 1.0f, 1e-5f) << c.what;
    }
    g.mForce = strandPoint(0, 0, 0);
}

// The segment is the length over the segments times the generator's scale, and for the
// generator strand also times the random vector's scale (its float 7).
TEST_F(StrandFixture, TheSegmentTakesTheGeneratorsAndTheRandomVectorsScale) {
    alignas(16) float randomVector[8] = {1, 1, 1, 0, 0, 0, 0, 1.5f};
    g.mScale = 2.0f;
    struct Case {
        uint32_t type;
        float total;
    } cases[] = {{STRAND_ROPE, 8.0f}, {STRAND_GENERATOR, 12.0f}};
    for (const Case& c : cases) {
        g.mpMotionData = reinterpret_cast<uint8_t*>(randomVector);
        StrandBox box(c.type, 3);
        StrandParams p = params(4.0f, 3, 0.0f, 0.0f, 0.0f);
        g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_FLOAT_EQ(box.get()->totalLength, c.total) << c.type;
        EXPECT_NEAR(box.get()->positions(0)[2].y, -c.total, 1e-5f) << c.type;
    }
    g.mpMotionData = nullptr;
    g.mScale = 1.0f;
}

// The generator strand keeps two slots of points: the set-up lays both alike, and every step
// starts from the other slot (last frame's points).
TEST_F(StrandFixture, TheGeneratorStrandStepsOnFromLastFramesSlot) {
    StrandBox box(STRAND_GENERATOR, 3);
    Strand* s = box.get();
    StrandParams p = params(2.0f, 3, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(g.currentSlotBit(), 0u);
    g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s->positions(1)[i].y, -float(i)) << i;
        EXPECT_FLOAT_EQ(s->positions(0)[i].y, -float(i)) << i;
    }
    // Last frame's points swung out along +X: the step goes on from there.
    for (uint32_t i = 0; i < 3; ++i) s->positions(1)[i] = strandPoint(float(i), 0, 0);
    g.stepStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_NEAR(s->positions(0)[2].x, 2.0f, 1e-5f);
    EXPECT_NEAR(s->positions(0)[2].y, 0.0f, 1e-5f);
}

// A moving anchor leaves the rest of the rope behind: the root moves by the anchor's step and
// the point after it is pulled in along the new gap.
TEST_F(StrandFixture, TheRopeTrailsBehindItsMovingAnchor) {
    StrandBox box(STRAND_ROPE, 2);
    Strand* s = box.get();
    StrandParams p = params(1.0f, 3, 0.0f, 0.0f, 0.0f);
    g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    g.stepStrand(s, &p, strandPoint(1, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_NEAR(s->positions(0)[1].x, -0.70710678f, 1e-5f);
    EXPECT_NEAR(s->positions(0)[1].y, -0.70710678f, 1e-5f);
    EXPECT_EQ(s->anchor.x, 1.0f);
}

TEST_F(StrandFixture, RandomPairsTakeTheirDrawsInOrder) {
    StrandBox box(STRAND_ROPE, 3);
    StrandParams p = params(1.0f, 2, 0.0f, 0.0f, 0.0f);
    p.length[1] = 1.0f;
    p.growth[1] = 1.0f;
    p.accel[1] = 1.0f;
    p.retention[1] = 1.0f;
    p.stiffness[1] = 1.0f;
    g.mRandomB = 40;
    g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    cParticleGenerator& ref = g;
    ref.mRandomB = 40;
    const float r1 = ref.randomFloatB(), r2 = ref.randomFloatB(), r3 = ref.randomFloatB(), r4 = ref.randomFloatB(),
                r5 = ref.randomFloatB();
    const Strand* s = box.get();
    EXPECT_FLOAT_EQ(s->length, 1.0f + r1);
    EXPECT_FLOAT_EQ(s->lengthRate, r2);
    EXPECT_FLOAT_EQ(s->accel, r3);
    EXPECT_FLOAT_EQ(s->retention, r4);
    EXPECT_FLOAT_EQ(s->stiffness, r5);
    EXPECT_FLOAT_EQ(s->initialLength, s->length);
    EXPECT_FLOAT_EQ(s->totalLength, s->length);
}

TEST_F(StrandFixture, GrowthShrinksGeometricallyAndNeverGoesBelowZero) {
    StrandBox box(STRAND_ROPE, 3);
    StrandParams p = params(2.0f, 3, 0.0f, 0.0f, 0.0f);
    p.growth[0] = 0.5f;
    p.growthDecay = 0.5f;
    Strand* s = box.get();
    g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_TRUE(s->flags & Strand::kGrowth);
    const float expected[] = {2.5f, 2.75f, 2.875f};
    for (float e : expected) {
        g.stepStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_FLOAT_EQ(s->length, e);
        EXPECT_NEAR(dist(s->positions(0)[1], s->positions(0)[0]), e / 2.0f, 1e-5f);
    }
    // Shrinking: the length stops at 0.
    StrandBox box2(STRAND_ROPE, 3);
    p.growth[0] = -1.5f;
    p.growthDecay = 1.0f;
    Strand* t = box2.get();
    g.initStrand(t, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    // 2 - 1.5 = 0.5, then 0.5 - 1.5 = -1 held at 0, and it stays there.
    const float shrinking[] = {0.5f, 0.0f, 0.0f};
    for (float e : shrinking) {
        g.stepStrand(t, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_FLOAT_EQ(t->length, e);
    }
    EXPECT_EQ(t->length, 0.0f);
    // No rate: no growth mode.
    StrandBox box3(STRAND_ROPE, 3);
    p.growth[0] = 0.0f;
    g.initStrand(box3.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_FALSE(box3.get()->flags & Strand::kGrowth);
}

TEST_F(StrandFixture, ElasticLengthFollowsTravelAndStaysWithinItsBounds) {
    StrandBox box(STRAND_ROPE, 5);
    StrandParams p = params(4.0f, 3, 0.0f, 0.0f, 0.0f);
    p.flags = StrandParams::kElastic;
    p.elasticMaxFactor = 1.5f;
    p.elasticReturnRate = 0.05f;  // 0.2 per frame
    Strand* s = box.get();
    g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_TRUE(s->flags & Strand::kElasticMode);
    EXPECT_FALSE(s->flags & Strand::kGrowth);
    // Travel 1 per frame: the length velocity gains 0.8 a frame.
    g.stepStrand(s, &p, strandPoint(1, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_FLOAT_EQ(s->length, 4.8f);
    EXPECT_FLOAT_EQ(s->lengthRate, 0.8f);
    g.stepStrand(s, &p, strandPoint(2, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_FLOAT_EQ(s->length, 6.0f);  // 4.8 + 1.6 = 6.4 held at 1.5 x 4
    EXPECT_EQ(s->lengthRate, 0.0f);
    // Standing still: shortens by 0.2 a frame, then holds at the initial length.
    g.stepStrand(s, &p, strandPoint(2, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_FLOAT_EQ(s->length, 5.8f);
    for (int i = 0; i < 20; ++i) g.stepStrand(s, &p, strandPoint(2, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_FLOAT_EQ(s->length, 4.0f);
    EXPECT_EQ(s->lengthRate, 0.0f);
}

// A length curve flagged as read at birth sets the length once; the rate modes then take over.
TEST_F(StrandFixture, ReadOnceLengthCurveHandsOverToTheRateModes) {
    // Block: params at 0, a one-key float curve (value 3, range 0) at 0x100.
    alignas(16) uint8_t block[0x200] = {};
    for (bool elastic : {false, true}) {
        StrandParams p = params(1.0f, 3, 0.0f, 0.0f, 0.0f);
        p.growth[0] = 0.25f;
        p.lengthCurve = 0x100;
        if (elastic) p.flags = StrandParams::kElastic;
        for (bool once : {false, true}) {
            const uint32_t header = 1u | (once ? KeyCurve::kTakenAtBirth : 0u);
            const uint32_t key[3] = {0, 0x40400000u, 0};  // time 0, 3.0, range 0
            std::memcpy(block + 0x100, &header, 4);
            std::memcpy(block + 0x104, key, 12);
            g.mpParticleBlock = block;
            StrandBox box(STRAND_ROPE, 4);
            Strand* s = box.get();
            s->flags |= Strand::kLengthCurve;
            g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
            EXPECT_FLOAT_EQ(s->length, 3.0f);
            if (!once) {
                EXPECT_TRUE(s->flags & Strand::kLengthCurve);
                EXPECT_FALSE(s->flags & (Strand::kGrowth | Strand::kElasticMode));
            } else {
                EXPECT_FALSE(s->flags & Strand::kLengthCurve);
                EXPECT_EQ(bool(s->flags & Strand::kGrowth), !elastic);
                EXPECT_EQ(bool(s->flags & Strand::kElasticMode), elastic);
            }
            g.mpParticleBlock = nullptr;
        }
    }
}

TEST_F(StrandFixture, ANegativeLengthIsHeldAtZero) {
    StrandBox box(STRAND_ROPE, 3);
    StrandParams p = params(-2.0f, 3, 0.0f, 0.0f, 0.0f);
    g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_EQ(box.get()->length, 0.0f);
    EXPECT_EQ(box.get()->totalLength, 0.0f);
    // The same from a length curve below zero.
    alignas(16) uint8_t block[0x200] = {};
    const uint32_t header = 1u | KeyCurve::kTakenAtBirth;
    const float value = -3.0f;
    std::memcpy(block + 0x100, &header, 4);
    std::memcpy(block + 0x108, &value, 4);
    p.lengthCurve = 0x100;
    g.mpParticleBlock = block;
    StrandBox curved(STRAND_ROPE, 3);
    curved.get()->flags |= Strand::kLengthCurve;
    g.initStrand(curved.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    EXPECT_EQ(curved.get()->length, 0.0f);
    g.mpParticleBlock = nullptr;
}

// A bias curve read every step: the set-up lays the strand blended (direction 2's angles are
// drawn) even where the curve's bias is 0, and each step reads the curve again; one read at
// birth only hands over to the fixed bias.
TEST_F(StrandFixture, ABiasCurveIsReadEveryStepUnlessTakenAtBirth) {
    alignas(16) uint8_t block[0x200] = {};
    for (bool once : {false, true}) {
        const uint32_t header = 1u | (once ? KeyCurve::kTakenAtBirth : 0u);
        const float zero = 0.0f, later = 0.75f;
        std::memcpy(block + 0x100, &header, 4);
        std::memcpy(block + 0x108, &zero, 4);
        g.mpParticleBlock = block;
        StrandParams p = params(2.0f, 3, 0.0f, 0.0f, 0.0f);
        p.biasCurve = 0x100;
        StrandBox box(STRAND_ROPE, 3);
        Strand* s = box.get();
        s->flags |= Strand::kBiasCurve;
        g.mRandomB = 10;
        g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_EQ(s->bias, 0.0f) << once;
        EXPECT_EQ(g.mRandomB, once ? 19u : 22u) << once;
        EXPECT_EQ((s->flags & Strand::kBiasCurve) != 0, !once) << once;
        std::memcpy(block + 0x108, &later, 4);
        g.stepStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_EQ(s->bias, once ? 0.0f : 0.75f) << once;
    }
    g.mpParticleBlock = nullptr;
}

// ---- directions -------------------------------------------------------------------------------

TEST_F(StrandFixture, ParticleDirectionInWorldSpaceTakesOnlyTheJointScale) {
    // Rows turned a quarter turn about Z and scaled by 2 along x; the owner joint scales x by 2.
    g.mMatrix = JxMatrix44{{{0, 2, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    uEffectJoint joint{};
    joint.mMatrix = joint.mSecondMatrix = JxMatrix44::identity();
    joint.mScale = strandPoint(2, 1, 1);
    g.mpJoint = &joint;
    struct Case {
        uint32_t drawFlags;
        uint16_t paramFlags;
        JxVector3 expected;
    } cases[] = {{0x180, StrandParams::kDir1FromParticle, strandPoint(2, 0, 0)},
                 {0x080, StrandParams::kDir1FromParticle, strandPoint(0, 2, 0)},
                 {0x080, StrandParams::kDir1FromParticle | StrandParams::kDir1Local, strandPoint(2, 0, 0)},
                 {0x000, StrandParams::kDir1FromParticle, strandPoint(0, 0, -1)}};  // angles: axis 5 (-Z)
    for (const Case& c : cases) {
        StrandBox box(STRAND_ROPE, 3);
        StrandParams p = params(2.0f, 5, 0.0f, 0.0f, 0.0f);
        p.flags = c.paramFlags;
        g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(1, 0, 0), c.drawFlags);
        const JxVector3 d = box.get()->worldDir1;
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f) << c.drawFlags;
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f) << c.drawFlags;
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f) << c.drawFlags;
    }
    g.mpJoint = nullptr;
}

TEST_F(StrandFixture, EulerAnglesTurnTheAxisOfDirectionOne) {
    StrandBox box(STRAND_ROPE, 3);
    StrandParams p = params(2.0f, 0, 0.0f, 0.0f, 0.0f);  // +X, order XYZ
    p.dir1Angles[2][0] = std::numbers::pi_v<float> / 2;   // a quarter turn about Z
    g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    const Strand* s = box.get();
    EXPECT_NEAR(s->localDir1.x, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(s->localDir1.y), 1.0f, 1e-6f);
    // The chain is laid along it.
    EXPECT_NEAR(box.get()->positions(0)[2].y, 2.0f * s->localDir1.y, 1e-5f);
}

// Direction 2 relative to direction 1 (bias 1 lays the chain along direction 2 alone): turned by
// the shortest rotation from axis 1 onto direction 1, a half turn about a perpendicular axis when
// direction 1 is almost opposite.
TEST_F(StrandFixture, RelativeDirectionTwoTurnsWithDirectionOne) {
    struct Case {
        const char* what;
        uint32_t axis1, axis2;
        float angleZ;  // direction 1: axis 1 turned about Z
        JxVector3 expected;
    } cases[] = {{"quarter turn: +X onto +Y takes +X to +Y", 0, 0, std::numbers::pi_v<float> / 2, strandPoint(0, 1, 0)},
                 {"opposite: half turn about Z takes +Y to -Y", 0, 2, std::numbers::pi_v<float>, strandPoint(0, -1, 0)},
                 {"unturned", 0, 4, 0.0f, strandPoint(0, 0, 1)},
                 // 170 degrees is still turned the shortest way, +Y going to (-sin 170, cos 170).
                 {"nearly opposite", 0, 2, 2.96705973f, strandPoint(-0.17364818f, -0.98480775f, 0)}};
    for (const Case& c : cases) {
        StrandBox box(STRAND_ROPE, 2);
        StrandParams p = params(1.0f, c.axis1, 0.0f, 0.0f, 0.0f);
        p.directionWord |= c.axis2 << 8;
        p.flags = StrandParams::kDir2Relative;
        p.bias[0] = 1.0f;
        p.dir1Angles[2][0] = c.angleZ;
        g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        const JxVector3 q = box.get()->positions(0)[1];
        EXPECT_NEAR(q.x, c.expected.x, 2e-3f) << c.what;
        EXPECT_NEAR(q.y, c.expected.y, 2e-3f) << c.what;
        EXPECT_NEAR(q.z, c.expected.z, 2e-3f) << c.what;
    }
}

// The relative turn takes direction 1 in world space: a quarter turn about Y (+X onto -Z) takes
// +Z to +X; rows that turn +X onto +Y make the turn one about Z, which takes direction 2 (+X,
// also +Y in the world) on to -X.
TEST_F(StrandFixture, RelativeDirectionTwoTurnsWithDirectionOneInTheWorld) {
    struct Case {
        const char* what;
        uint32_t axis2;
        float angleY;
        bool turnedRows;
        JxVector3 dir1, expected;
    } cases[] = {{"about Y", 4, std::numbers::pi_v<float> / 2, false, strandPoint(0, 0, -1), strandPoint(1, 0, 0)},
                 {"turned rows", 0, 0.0f, true, strandPoint(0, 1, 0), strandPoint(-1, 0, 0)}};
    for (const Case& c : cases) {
        if (c.turnedRows) g.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        StrandBox box(STRAND_ROPE, 2);
        StrandParams p = params(1.0f, 0, 0.0f, 0.0f, 0.0f);
        p.directionWord |= c.axis2 << 8;
        p.flags = StrandParams::kDir2Relative;
        p.bias[0] = 1.0f;
        p.dir1Angles[1][0] = c.angleY;
        g.initStrand(box.get(), &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        const JxVector3 d = box.get()->worldDir1;
        ASSERT_NEAR(d.x, c.dir1.x, 2e-3f) << c.what;
        ASSERT_NEAR(d.y, c.dir1.y, 2e-3f) << c.what;
        ASSERT_NEAR(d.z, c.dir1.z, 2e-3f) << c.what;
        const JxVector3 q = box.get()->positions(0)[1];
        EXPECT_NEAR(q.x, c.expected.x, 2e-3f) << c.what;
        EXPECT_NEAR(q.y, c.expected.y, 2e-3f) << c.what;
        EXPECT_NEAR(q.z, c.expected.z, 2e-3f) << c.what;
        g.mMatrix = JxMatrix44::identity();
    }
}

// With the owner's chain reset flag set, every step builds the strand again from its parameters
// (new random draws, a fresh layout) before stepping it.
TEST_F(StrandFixture, ChainResetFlagBuildsTheStrandAgainEveryStep) {
    particletest::QuadTestOwner owner;
    g.mpOwner = &owner;
    StrandBox box(STRAND_ROPE, 4);
    StrandParams p = params(3.0f, 3, 0.0f, 0.0f, 0.0f);
    p.length[1] = 2.0f;  // a random length
    Strand* s = box.get();
    g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    for (bool reset : {false, true}) {
        owner.setControl(uBaseEffect::kChainResetFlag, reset);
        // Swing the strand sideways; a reset lays it straight down again.
        for (uint32_t i = 1; i < 4; ++i) s->positions(0)[i] = strandPoint(float(i), 0, 0);
        const uint32_t before = g.mRandomB;
        g.stepStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        EXPECT_EQ(g.mRandomB - before, reset ? 9u : 0u);
        const JxVector3 tip = s->positions(0)[3];
        if (reset) {
            EXPECT_NEAR(tip.x, 0.0f, 1e-6f);
            EXPECT_NEAR(tip.y, -s->length, 1e-5f);
        } else {
            EXPECT_GT(tip.x, 1.0f);
        }
    }
    g.mpOwner = nullptr;
}

// Two runs from the same state give the same bytes.
TEST_F(StrandFixture, SameStartGivesTheSameBytes) {
    auto run = [](std::vector<uint8_t>& out) {
        QuadTestGenerator gen;
        gen.mRandomB = 77;
        gen.mForce = strandPoint(0.01f, 0, 0.02f);
        StrandBox box(STRAND_CLOTH, 12, 16);
        Strand* s = box.get();
        s->setUpCloth(16, 0.4f, 2, 0.3f, 1);
        const ClothAnchorLine line{strandPoint(-2, 0, 0), strandPoint(2, 0, 0), strandPoint(1, 0, 0), strandPoint(0, 0, 0.3f)};
        StrandParams p = params(3.0f, 3, 0.02f, 0.9f, 0.4f);
        p.retention[1] = 0.05f;
        p.bias[0] = 0.3f;
        p.directionWord |= 0 << 8;
        p.flags = StrandParams::kForce;
        p.forceScale[0] = 1.0f;
        s->placeClothAnchors(strandPoint(0, 0, 0), line);
        gen.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        for (int f = 0; f < 50; ++f) {
            s->moveClothAnchors(strandPoint(0.05f * float(f), 0, 0), line, false);
            gen.stepStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        }
        out.assign(box.base(), box.base() + box.bytes);
    };
    std::vector<uint8_t> a, b;
    run(a);
    run(b);
    EXPECT_EQ(a, b);
}

// The parameters must fit whole in what is left of the block after their offset.
TEST_F(StrandFixture, StrandParamsMustFitTheBlock) {
    alignas(16) uint8_t block[0x100] = {};
    EXPECT_TRUE(checkStrandParams(block, 0x10 + sizeof(StrandParams), 0x10));
    EXPECT_FALSE(checkStrandParams(block, 0x10 + sizeof(StrandParams) - 1, 0x10));
    EXPECT_FALSE(checkStrandParams(block, 0x08, 0x10));
}

// ---- cloth anchors --------------------------------------------------------------------------

TEST_F(StrandFixture, ClothAnchorsLieOnTheLineAndScallopsPushEverySecondOut) {
    const ClothAnchorLine line{strandPoint(-2, 0, 0), strandPoint(2, 0, 0), strandPoint(0, 1, 0), strandPoint(0, 0.5f, 0)};
    for (uint32_t scallops : {0u, 1u}) {
        StrandBox box(STRAND_CLOTH, 3, 5);
        Strand* s = box.get();
        s->setUpCloth(5, 0.0f, scallops, 0.5f, 0);
        s->placeClothAnchors(strandPoint(10, 20, 30), line);
        for (uint32_t j = 0; j < 5; ++j) {
            const JxVector3 a = s->columnAnchor(j);
            EXPECT_NEAR(a.x, 10.0f - 2.0f + float(j), 1e-6f) << scallops << " " << j;
            const float push = scallops == 1 && (j % 2) ? 0.5f : 0.0f;
            EXPECT_NEAR(a.y, 20.0f + push, 1e-3f) << scallops << " " << j;
            EXPECT_EQ(a.z, 30.0f);
            EXPECT_EQ(a.w, 0.0f);
        }
        EXPECT_TRUE(box.guardIntact());
    }
}

TEST_F(StrandFixture, MovingClothAnchorsSetEachRootToItsDisplacement) {
    const ClothAnchorLine line{strandPoint(0, 0, 0), strandPoint(4, 0, 0), strandPoint(1, 0, 0), strandPoint(0, 0, 0)};
    StrandBox box(STRAND_CLOTH, 3, 3);
    Strand* s = box.get();
    s->setUpCloth(3, 0.0f, 0, 0.0f, 0);
    s->placeClothAnchors(strandPoint(0, 0, 0), line);
    s->moveClothAnchors(strandPoint(1, 2, 0), line, false);
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(s->columnPositions(j)[0].x, 1.0f);
        EXPECT_FLOAT_EQ(s->columnPositions(j)[0].y, 2.0f);
        EXPECT_FLOAT_EQ(s->columnAnchor(j).x, 1.0f + 2.0f * float(j));
    }
    // Replace: the anchors are placed first, so the roots do not move.
    s->moveClothAnchors(strandPoint(5, 5, 5), line, true);
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(s->columnPositions(j)[0].x, 0.0f);
}

TEST_F(StrandFixture, ClothHangsEveryColumnAndRebasesEachRoot) {
    StrandBox box(STRAND_CLOTH, 6, 4);
    Strand* s = box.get();
    s->setUpCloth(4, 0.3f, 0, 0.0f, 1);
    const ClothAnchorLine line{strandPoint(-3, 0, 0), strandPoint(3, 0, 0), strandPoint(1, 0, 0), strandPoint(0, 0, 0)};
    s->placeClothAnchors(strandPoint(0, 5, 0), line);
    StrandParams p = params(5.0f, 3, 0.02f, 0.9f, 0.5f);
    p.warmUpSteps = 10;
    g.mForce = strandPoint(0, 0, 0.05f);
    g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    for (int frame = 0; frame < 60; ++frame) {
        s->moveClothAnchors(strandPoint(0.1f * float(frame), 5, 0), line, false);
        g.stepStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
        for (uint32_t j = 0; j < 4; ++j) {
            const JxVector3* c = s->columnPositions(j);
            ASSERT_EQ(c[0].x, 0.0f);
            for (uint32_t i = 1; i < 6; ++i) ASSERT_NEAR(dist(c[i], c[i - 1]), 1.0f, 1e-5f) << j << " " << i;
        }
    }
    // The middle columns take less of the side force than the edges.
    EXPECT_GT(s->columnPositions(0)[5].z, s->columnPositions(1)[5].z);
    EXPECT_TRUE(box.guardIntact());
}

// ---- degenerate strands ----------------------------------------------------------------------

// A strand of one point (or none) has no segment: set-up and steps keep it finite, its root at
// the anchor and its totalLength 0, and write nothing past its record.
TEST_F(StrandFixture, StrandsOfFewerThanTwoPointsAreNeverStepped) {
    for (uint32_t n : {0u, 1u}) {
        StrandBox box(STRAND_ROPE, n);
        StrandParams p = params(3.0f, 3, 0.1f, 0.9f, 0.5f);
        p.flags = StrandParams::kForce;
        p.forceFalloff[0] = 1.0f;
        p.warmUpSteps = 3;
        Strand* s = box.get();
        g.initStrand(s, &p, strandPoint(1, 1, 1), strandPoint(0, 0, 1), 0);
        EXPECT_EQ(s->forceFalloff, 0.0f) << n;
        for (int i = 0; i < 3; ++i) g.stepStrand(s, &p, strandPoint(2, float(i), 1), strandPoint(0, 0, 1), 0);
        EXPECT_EQ(s->totalLength, 0.0f) << n;
        EXPECT_EQ(s->anchor.y, 2.0f) << n;
        if (n == 1) {
            EXPECT_EQ(s->positions(0)[0].x, 0.0f);
            EXPECT_EQ(s->positions(0)[0].y, 0.0f);
        }
        EXPECT_TRUE(box.guardIntact()) << n;
    }
}

TEST_F(StrandFixture, SingleColumnClothHangsFromTheLineStart) {
    StrandBox box(STRAND_CLOTH, 4, 1);
    Strand* s = box.get();
    s->setUpCloth(1, 0.5f, 2, 1.0f, 1);
    EXPECT_EQ(s->cloth.columnStep, 0.0f);
    const ClothAnchorLine line{strandPoint(-1, 0, 0), strandPoint(1, 0, 0), strandPoint(1, 0, 0), strandPoint(0, 1, 0)};
    s->placeClothAnchors(strandPoint(0, 3, 0), line);
    EXPECT_EQ(s->columnAnchor(0).x, -1.0f);
    EXPECT_EQ(s->columnAnchor(0).y, 3.0f);
    StrandParams p = params(3.0f, 3, 0.1f, 0.9f, 0.5f);
    g.mForce = strandPoint(0.1f, 0, 0);
    g.initStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    s->moveClothAnchors(strandPoint(0, 3, 0), line, false);
    g.stepStrand(s, &p, strandPoint(0, 0, 0), strandPoint(0, 0, 1), 0);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(s->columnPositions(0)[i].x)) << i;
        EXPECT_TRUE(std::isfinite(s->columnPositions(0)[i].y)) << i;
    }
    EXPECT_TRUE(box.guardIntact());
}

}  // namespace
