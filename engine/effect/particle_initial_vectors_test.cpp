// Initial vectors of newborn particles: ranges or a vec3 curve, the per-frame delta and its
// sign, the Lite and mirror rules, the alignment angles and Euler angles of a quaternion.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdint>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_shape_test_kind.h"

namespace initial_vectors_test {

using particletest::ParticleBlock;
using particletest::ShapeTestGenerator;

constexpr uint32_t kSeed = 700;
// These two bits have to agree with kSeedDelta and kSeedDeltaSign, which initVector tests: the
// first asks for a per-frame delta, the second for a random sign on it.
constexpr uint32_t kSeedDeltaBit = 1u << 23;
constexpr uint32_t kSeedSignBit = 1u << 16;

float tableFloat(uint32_t c) { return particleRandomFloat(c); }

// All components and ranges differ, so a swapped axis or a range used as a base changes the
// result.
const ValueRange3 kValue{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
const ValueRange3 kDelta{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};

// Starts each test with an identity joint, no delta seed and one particle, so that only what a
// test sets itself can change the outcome.
struct VectorFixture : ::testing::Test {
    ShapeTestGenerator gen;
    ParticleBlock block{0x100};
    uEffectJoint joint{};
    Particle* p = nullptr;

    void SetUp() override {
        joint.mMatrix = joint.mSecondMatrix = JxMatrix44::identity();
        joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        gen.mpJoint = &joint;
        gen.mSeed = 0;
        gen.mpParticleBlock = block.data();
        // The record layout has to be known before a particle can be allocated from it.
        ASSERT_TRUE(gen.layoutShapeForTest(1, 0));
        p = gen.allocParticle(0);
        // The counter is set last, so each test's first draw is number 701 whatever the set-up has
        // used.
        gen.mRandomB = kSeed;
    }
    uint32_t curve(uint32_t flags, const JxVector3& base, const JxVector3& range) {
        const uint32_t offset = block.append(KeyCurveWriter().flags(flags).vec3Key(0, base, range).bytes());
        // The pointer is taken again because the block's storage may move when it grows. The
        // returned offset is never 0, which would mean no curve, since the block already holds
        // 0x100 bytes.
        gen.mpParticleBlock = block.data();
        return offset;
    }
    // The counter steps before each draw, so a call starting at c uses numbers c + 1, c + 2 and c
    // + 3 for x, y and z.
    JxVector3 rangeValue(uint32_t c) const {
        return {kValue.x + kValue.xRange * tableFloat(c + 1), kValue.y + kValue.yRange * tableFloat(c + 2),
                kValue.z + kValue.zRange * tableFloat(c + 3), 0.0f};
    }
};

void expectVec(const JxVector3& v, const JxVector3& e, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, e.x, tol) << what;
    EXPECT_NEAR(v.y, e.y, tol) << what;
    EXPECT_NEAR(v.z, e.z, tol) << what;
    // The fourth component is compared exactly, and with 0 rather than with e.w, because it is
    // written as a constant and not computed.
    EXPECT_EQ(v.w, 0.0f) << what;
}

TEST_F(VectorFixture, RangesWithoutADeltaSeedDrawThreeValues) {
    JxVector3 v, d;
    gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, 0);
    EXPECT_EQ(gen.mRandomB, kSeed + 3);
    expectVec(v, rangeValue(kSeed), "value");
    expectVec(d, {0, 0, 0, 0}, "no delta");
    EXPECT_EQ(p->spawnFlags & (kSpawnShapeVectorRate | kSpawnShapeVectorKeyed), 0u);
}

TEST_F(VectorFixture, DeltaSeedDrawsTheDeltaAndItsSign) {
    struct Case {
        uint32_t seed;
        uint32_t draws;
    };
    // Three draws for the value and three for the delta make six; the sign costs one more, taken
    // between the two groups.
    for (const Case& k : {Case{kSeedDeltaBit, 6}, Case{kSeedDeltaBit | kSeedSignBit, 7}}) {
        for (uint32_t start : {kSeed, kSeed + 1, kSeed + 2, kSeed + 5}) {
            gen.mSeed = k.seed;
            gen.mRandomB = start;
            // The function only adds spawn flags, so a bit left from the round before would pass
            // the check below by itself.
            p->spawnFlags = 0;
            JxVector3 v, d;
            gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, 0);
            ASSERT_EQ(gen.mRandomB, start + k.draws);
            const bool signed_ = k.draws == 7;
            const float sign = signed_ && (particleRandomWord(start + 4) & 1) ? -1.0f : 1.0f;
            // From a start of 700 the delta uses draws 704 to 706, or 705 to 707 when draw 704
            // went to the sign. One sign applies to all three components.
            const uint32_t c = start + (signed_ ? 4 : 3);
            expectVec(v, rangeValue(start), "value");
            expectVec(d,
                      {(kDelta.x + kDelta.xRange * tableFloat(c + 1)) * sign,
                       (kDelta.y + kDelta.yRange * tableFloat(c + 2)) * sign,
                       (kDelta.z + kDelta.zRange * tableFloat(c + 3)) * sign, 0.0f},
                      "delta");
            EXPECT_EQ(p->spawnFlags & kSpawnShapeVectorRate, kSpawnShapeVectorRate);
        }
    }
}

TEST_F(VectorFixture, KeyedCurveKeepsItsFactorsAsTheDelta) {
    const uint32_t c = curve(0, {1, 2, 3, 0}, {10, 20, 30, 0});
    // Both seed bits are set, yet a keyed curve skips the delta step altogether, so the counter
    // must move by three and not by seven.
    gen.mSeed = kSeedDeltaBit | kSeedSignBit;  // no delta draws for a keyed curve
    JxVector3 v, d;
    gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, c);
    EXPECT_EQ(gen.mRandomB, kSeed + 3) << "exactly three draws";
    // The draws are used in reverse: the first goes to z and the third to x. The delta then holds
    // these factors and not a rate, and the keyed flag is what tells a reader of the delta which
    // of the two it is.
    const JxVector3 f = {tableFloat(kSeed + 3), tableFloat(kSeed + 2), tableFloat(kSeed + 1), 0.0f};
    expectVec(d, f, "factors: the third draw is x");
    expectVec(v, {1 + 10 * f.x, 2 + 20 * f.y, 3 + 30 * f.z, 0}, "curve value");
    EXPECT_EQ(p->spawnFlags & kSpawnShapeVectorKeyed, kSpawnShapeVectorKeyed);
    EXPECT_EQ(p->spawnFlags & kSpawnShapeVectorRate, 0u);
}

TEST_F(VectorFixture, StartOnlyCurveGivesTheValueAndTheRangesTheDelta) {
    const uint32_t c = curve(KeyCurve::kTakenAtBirth, {1, 2, 3, 0}, {0, 0, 0, 0});
    gen.mSeed = kSeedDeltaBit;
    JxVector3 v, d;
    gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, c);
    // The curve takes three draws even though its range is 0 here. A curve taken at birth leaves
    // the delta rule on, so the delta uses draws 704 to 706.
    EXPECT_EQ(gen.mRandomB, kSeed + 6);
    expectVec(v, {1, 2, 3, 0}, "curve value");
    expectVec(d,
              {kDelta.x + kDelta.xRange * tableFloat(kSeed + 4), kDelta.y + kDelta.yRange * tableFloat(kSeed + 5),
               kDelta.z + kDelta.zRange * tableFloat(kSeed + 6), 0.0f},
              "delta from the ranges");
    EXPECT_EQ(p->spawnFlags & kSpawnShapeVectorKeyed, 0u);
}

TEST_F(VectorFixture, LiteGeneratorIgnoresTheCurveExceptForRotations) {
    const uint32_t c = curve(0, {9, 9, 9, 0}, {0, 0, 0, 0});
    gen.mEmitFlags |= 1u << 27;
    JxVector3 v, d;
    gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, c);
    expectVec(v, rangeValue(kSeed), "Lite: the ranges");
    EXPECT_EQ(p->spawnFlags & kSpawnShapeVectorKeyed, 0u);
    // The counter goes back to the start so that the rotation's factors can be predicted.
    // initParticleRotation does not look at the Lite bit and follows any curve offset other than
    // 0.
    gen.mRandomB = kSeed;
    gen.initParticleRotation(p, kValue, kDelta, c);
    expectVec(p->mRotation[0], {9, 9, 9, 0}, "rotation slot 0 from the curve");
    // Both slots get the same start, so nothing turns between them before the first step.
    expectVec(p->mRotation[1], {9, 9, 9, 0}, "rotation slot 1 from the curve");
    expectVec(p->mRotationDelta, {tableFloat(kSeed + 3), tableFloat(kSeed + 2), tableFloat(kSeed + 1), 0}, "factors");
    EXPECT_EQ(p->spawnFlags & kSpawnShapeVectorKeyed, kSpawnShapeVectorKeyed);
}

TEST_F(VectorFixture, MirrorNegatesYAndZButNotKeptFactors) {
    // The mirrored bit that initVector tests in the spawn stamp. It turns the signs of y and z and
    // leaves x.
    gen.mSpawnStamp = 0x4000;
    gen.mSeed = kSeedDeltaBit;
    JxVector3 v, d;
    gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, 0);
    const JxVector3 r = rangeValue(kSeed);
    expectVec(v, {r.x, -r.y, -r.z, 0}, "mirrored value");
    EXPECT_GT(d.x, 0.0f);
    EXPECT_LT(d.y, 0.0f) << "a drawn delta is mirrored";
    EXPECT_LT(d.z, 0.0f);

    const uint32_t c = curve(0, {1, 2, 3, 0}, {1, 1, 1, 0});
    // The mirror step asks whether the particle carries the rate flag, not whether this call set
    // it. A flag from an earlier call on the same particle therefore makes it negate the y and z
    // factors too.
    for (bool earlierDelta : {false, true}) {
        p->spawnFlags = earlierDelta ? kSpawnShapeVectorRate : 0;
        gen.mRandomB = kSeed;
        gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, c);
        const JxVector3 f = {tableFloat(kSeed + 3), tableFloat(kSeed + 2), tableFloat(kSeed + 1), 0.0f};
        expectVec(v, {1 + f.x, -(2 + f.y), -(3 + f.z), 0}, "mirrored curve value");
        if (earlierDelta)
            expectVec(d, {f.x, -f.y, -f.z, 0}, "factors mirrored after an earlier delta");
        else
            expectVec(d, f, "factors kept");
    }
}

// The direction that the Euler angles turn `axis` onto.
JxVector3 turnedAxis(const JxVector3& angles, uint32_t order, uint32_t axis) {
    JxVector4 v;
    rotateAxisByEuler(v, angles, order, axis);
    return {v.x, v.y, v.z, 0.0f};
}

TEST_F(VectorFixture, AlignmentTurnsTheAxisOntoTheTravelDirection) {
    // The lengths differ, as the function normalises them. The list includes the exact opposites
    // of +X and +Y, for which the shortest arc has no single axis and one must be chosen.
    const JxVector3 dirs[] = {{0, 0, 1, 0}, {1, 1, 0, 0}, {-3, 0.5f, 2, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}};
    p->flags |= Particle::kHasDirection | Particle::kWorldDirection;
    for (uint32_t order = 0; order < 6; ++order) {
        for (uint32_t axis = 0; axis < 6; ++axis) {
            for (const JxVector3& d : dirs) {
                // Bits 16 to 19 hold the rotation order and bits 24 to 27 the axis to align.
                gen.mLodWord = order << 16 | axis << 24;
                gen.getMotionWork(p)->mTravel = d;
                JxVector3 angles;
                EXPECT_EQ(gen.calcAlignEuler(&angles, p), &angles);
                EXPECT_EQ(angles.w, 0.0f);
                const JxVector3 u = vecNormalize(d);
                // Float Euler angles near the middle angle's quarter turn keep about half the digits.
                expectVec(turnedAxis(angles, order, axis), u, "axis onto the direction", 1e-3f);
            }
        }
    }
}

TEST_F(VectorFixture, LocalTravelIsTurnedByTheJointAndAShortOneIsNotNormalised) {
    // The joint turns a quarter about Z: local +X is world +Y.
    joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Without the world flag the travel counts as local to the joint and goes through its matrix.
    // The length of 5 is divided out first.
    p->flags |= Particle::kHasDirection;
    gen.mLodWord = 0u << 24;  // align +X
    gen.getMotionWork(p)->mTravel = {5, 0, 0, 0};
    JxVector3 angles;
    gen.calcAlignEuler(&angles, p);
    expectVec(turnedAxis(angles, 0, 0), {0, 1, 0, 0}, "onto the joint's +Y", 1e-5f);
    // A direction shorter than 2^-23 is used as stored: the turn is all but none.
    gen.mLodWord = 2u << 24;  // align +Y onto a tiny +X
    p->flags |= Particle::kWorldDirection;
    // Normalised, this would be +X and the result a quarter turn about Z. Left at 1e-8 it hardly
    // weighs against the axis.
    gen.getMotionWork(p)->mTravel = {1e-8f, 0, 0, 0};
    gen.calcAlignEuler(&angles, p);
    expectVec(angles, {0, 0, 0, 0}, "no turn", 1e-6f);
}

TEST_F(VectorFixture, OppositeDirectionIsAHalfTurnAboutThePerpendicular) {
    p->flags |= Particle::kHasDirection | Particle::kWorldDirection;
    gen.mLodWord = 0u << 24;  // +X onto -X: the half turn about +X x +Y = +Z
    gen.getMotionWork(p)->mTravel = {-1, 0, 0, 0};
    JxVector3 angles;
    gen.calcAlignEuler(&angles, p);
    // The matrix is checked and not the angles, because several Euler triples describe the same
    // half turn.
    JxMatrix44 m;
    makeEulerRotationMatrix(m, angles, 0);
    EXPECT_NEAR(m.m[0][0], -1.0f, 1e-5f);
    EXPECT_NEAR(m.m[1][1], -1.0f, 1e-5f) << "Y turns too: the turn is about Z";
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-5f);
}

TEST_F(VectorFixture, WithoutAlignmentTheJointsOrientationIsTaken) {
    const Eigen::Matrix3f r = (Eigen::AngleAxisf(0.7f, Eigen::Vector3f(1, 2, 3).normalized())).toRotationMatrix();
    // Row-vector form: row i is the image of axis i.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) joint.mMatrix.m[i][j] = r(j, i);
    // Two ways lead to the joint's orientation: axis type 6 even though a direction is present,
    // and any other axis type when the particle has no direction.
    for (uint32_t variant = 0; variant < 2; ++variant) {
        p->flags = variant == 0 ? Particle::kHasDirection : 0;
        for (uint32_t order = 0; order < 6; ++order) {
            gen.mLodWord = order << 16 | (variant == 0 ? 6u : 0u) << 24;
            JxVector3 angles;
            gen.calcAlignEuler(&angles, p);
            JxMatrix44 m;
            makeEulerRotationMatrix(m, angles, order);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], joint.mMatrix.m[i][j], 2e-5f) << order;
        }
    }
}

TEST_F(VectorFixture, AlignFlagAddsTheAlignmentAngles) {
    // Bit 11 makes initVector add the alignment angles to the drawn value, component by component.
    // Axis type 6 takes them from the joint, whose quarter turn about Z is (0, 0, 1.5708).
    gen.mGenFlags |= 1u << 11;
    joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    gen.mLodWord = 6u << 24;
    JxVector3 v, d;
    gen.initParticleVectorRanged(p, &v, &d, kValue, kDelta, 0);
    const JxVector3 r = rangeValue(kSeed);
    expectVec(v, {r.x, r.y, r.z + 1.5707964f, 0}, "value plus the joint's quarter turn about Z");
}

TEST(EulerFromQuat, RebuildsTheRotationInEveryOrder) {
    const Eigen::Quaternionf qs[] = {
        Eigen::Quaternionf(Eigen::AngleAxisf(0.4f, Eigen::Vector3f(0, 0, 1))),
        Eigen::Quaternionf(Eigen::AngleAxisf(2.5f, Eigen::Vector3f(1, -2, 0.5f).normalized())),
        Eigen::Quaternionf(Eigen::AngleAxisf(-1.1f, Eigen::Vector3f(0.3f, 0.3f, -1).normalized())),
    };
    for (const Eigen::Quaternionf& q : qs) {
        // Eigen turns column vectors, while the engine's matrices hold the image of axis i in row
        // i, hence the swapped indices in the comparison below.
        const Eigen::Matrix3f r = q.toRotationMatrix();
        for (uint32_t order = 0; order < 6; ++order) {
            JxVector3 angles;
            EXPECT_EQ(getEulerFromQuat(&angles, {q.x(), q.y(), q.z(), q.w()}, order), &angles);
            EXPECT_EQ(angles.w, 0.0f);
            JxMatrix44 m;
            makeEulerRotationMatrix(m, angles, order);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], r(j, i), 2e-5f) << "order " << order;
        }
    }
}

TEST(EulerFromQuat, UnknownOrderGivesZero) {
    // Orders 0 to 5 exist, but the four-bit field in the generator's word can also carry 6 to 15,
    // so an unknown order needs a defined result.
    for (uint32_t order : {6u, 7u, 255u}) {
        // The nines show that the zeros are really written, the fourth component included.
        JxVector3 angles{9, 9, 9, 9};
        getEulerFromQuat(&angles, {0.3f, 0.1f, 0.2f, 0.927f}, order);
        expectVec(angles, {0, 0, 0, 0}, "zero");
    }
}

}  // namespace initial_vectors_test
