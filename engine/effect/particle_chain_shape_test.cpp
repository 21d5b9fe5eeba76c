// Chain shapes: the tether's release, length and gravity, the arc's bend, the jittered arc's
// renewal and the straight line's anchor, at birth and per update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/core/jx_math.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/effect/particle_shape_test_kind.h"

namespace chain_shape_test {

using particletest::ParticleBlock;
using particletest::ShapeTestGenerator;

// Both random counters start here in make, so a test finds the number of draws as the counter
// minus this value.
constexpr uint32_t kSeed = 1100;
constexpr uint32_t kRec = ShapeTestGenerator::kShapeRecordAt;

float tableFloat(uint32_t c) { return particleRandomFloat(c); }

// The tolerance covers x, y and z only. The fourth component must be exactly 0, so a vector with a
// stray w fails even under the loose 1e-3 used for turned axes.
void expectVec(const JxVector3& v, const JxVector3& e, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, e.x, tol) << what;
    EXPECT_NEAR(v.y, e.y, tol) << what;
    EXPECT_NEAR(v.z, e.z, tol) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

// Holds one generator with a joint at identity and unit scale, a parameter block, and the one
// particle under test. The order in a test is: write the record, make, change matrices or travel,
// emit, then moveTo and update once per frame. The joint is a member because the generator keeps a
// pointer to it.
struct ChainFixture : ::testing::Test {
    ShapeTestGenerator gen;
    ParticleBlock block{0x300};
    uEffectJoint joint{};
    Particle* p = nullptr;
    uint32_t n = 4;

    void SetUp() override {
        joint.mMatrix = joint.mSecondMatrix = JxMatrix44::identity();
        joint.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        gen.mpJoint = &joint;
        gen.mSeed = 0;
        bind();
    }
    // Takes the block's data pointer afresh. make calls it after the record is written, so a curve
    // appended in between is covered as well.
    void bind() { gen.mpParticleBlock = block.data(); }
    const uint8_t* rec() const { return block.data() + kRec; }
    // Writes a base and, four bytes on, its random range. With the default range of 0 the drawn
    // value equals the base whatever the random number, which is why the tests can expect exact
    // results while still counting the draws.
    void pair(uint32_t at, float base, float range = 0.0f) {
        block.f32(kRec + at, base);
        block.f32(kRec + at + 4, range);
    }
    // The anchor's volume: a Y cylinder of extents (1, 2, 3) split in four, emission index 0: the
    // point (0, 2, 3).
    void anchorVolume(uint32_t at, uint32_t kindAt, uint32_t divisionAt) {
        pair(at, 1.0f);
        pair(at + 8, 2.0f);
        pair(at + 16, 3.0f);
        block.u32(kRec + kindAt, VOLUME_CYLINDER_Y);
        block.u16(kRec + divisionAt, 4);
    }
    // Packs the shape word as kind in the low byte, point count from bit 8 and mode from bit 28,
    // then lays out room for a single particle and allocates it. It replaces p and resets both
    // counters to kSeed, so after a second call in one test the kind area must be fetched again.
    // The block is left as it is: values written for the first call still hold in the second.
    void make(uint32_t mode, uint32_t points = 4) {
        n = points;
        const uint32_t word = SHAPE_CHAIN | points << 8 | mode << 28;
        block.u32(ShapeTestGenerator::kShapeWordAt, word);
        bind();
        ASSERT_TRUE(gen.layoutShapeForTest(1, calcExtraBufferSize(points, SHAPE_CHAIN, mode)));
        p = gen.allocParticle(0);
        p->shapeWord = word;
        p->mScale[0] = p->mScale[1] = 1.0f;
        p->pos[0] = p->pos[1] = {0.0f, 0.0f, 0.0f, 0.0f};
        gen.mRandomA = gen.mRandomB = kSeed;
    }
    void emit() { gen.emitByShape(p, rec(), nullptr); }
    // beginMove has to come before the position is written: it opens the new frame's slot, and the
    // old position then stays readable as the previous one.
    void moveTo(const JxVector3& v) {
        p->beginMove(p->flags & 0xFFFF);
        p->current() = v;
    }
    void update() { EXPECT_TRUE(gen.updateEmitterShape(p, rec())); }
    // The kind area is plain memory read as the type asked for, so this is valid only after make
    // with CHAIN_TETHER, and arc only after one of the arc modes.
    ChainTether* tether() { return reinterpret_cast<ChainTether*>(gen.getKindArea(p)); }
    ChainArc* arc() { return reinterpret_cast<ChainArc*>(gen.getKindArea(p)); }
};

// ---- tether --------------------------------------------------------------------------------

TEST_F(ChainFixture, TetherWithoutReleaseKeepsBothEndsPinnedAndDrawsNoCountdown) {
    anchorVolume(CHAIN_TETHER_VOLUME, CHAIN_TETHER_VOLUME_KIND, CHAIN_TETHER_DIVISION);
    // The record holds a countdown but its mode has no release bit, so the 5 must have no effect.
    block.u16(kRec + CHAIN_TETHER_RELEASE, 5);
    make(CHAIN_TETHER);
    emit();
    EXPECT_EQ(p->spawnFlags & kSpawnChainStart, kSpawnChainStart);
    const ChainTether* t = tether();
    EXPECT_EQ(t->tetherFlags, ChainTether::kAnchorPinned | ChainTether::kParticlePinned);
    EXPECT_EQ(t->releaseCountdown, 0);
    expectVec(t->anchor, {0, 2, 3, 0}, "anchor from the volume");
    // Length, rate, gravity, damping, stiffness, gravity A (3), gravity B (3): no word.
    EXPECT_EQ(gen.mRandomB, kSeed + 11);
    // Eight frames go past the 5 in the record; a countdown that ran in spite of the mode would
    // have freed an end by then.
    for (int f = 0; f < 8; ++f) {
        moveTo({0, 0, 0, 0});
        update();
    }
    EXPECT_EQ(tether()->tetherFlags, ChainTether::kAnchorPinned | ChainTether::kParticlePinned);
    EXPECT_EQ(tether()->releaseCountdown, 0);
}

TEST_F(ChainFixture, ReleaseCountdownFreesOneEnd) {
    struct Case {
        uint16_t mode;
        uint16_t base;
        uint16_t pinnedAfter;
    };
    // The third row sets both release bits: the particle's end is then the one let go, and the
    // anchor stays pinned.
    const Case cases[] = {
        {kTetherReleaseParticle, 0, ChainTether::kAnchorPinned},    // released at once: the anchor holds it
        {kTetherReleaseAnchor, 0, ChainTether::kParticlePinned},
        {kTetherReleaseParticle | kTetherReleaseAnchor, 0, ChainTether::kAnchorPinned},
        {kTetherReleaseParticle, 3, ChainTether::kAnchorPinned},
    };
    for (const Case& k : cases) {
        block.u16(kRec + CHAIN_TETHER_MODE, k.mode);
        block.u16(kRec + CHAIN_TETHER_RELEASE, k.base);
        make(CHAIN_TETHER);
        emit();
        // The eleven float draws of a tether without release, plus one.
        EXPECT_EQ(gen.mRandomB, kSeed + 12) << "one word draw for the countdown";
        // The flag word also carries length bits, so the pins are compared under a mask.
        const uint16_t both = ChainTether::kAnchorPinned | ChainTether::kParticlePinned;
        // With a base of 3 the pins are checked before each of three updates and the third one
        // frees the end. With a base of 0 the loop does not run, so the release must have happened
        // in emit.
        for (uint16_t f = 0; f < k.base; ++f) {
            EXPECT_EQ(tether()->tetherFlags & both, both) << "pinned until the countdown runs out";
            moveTo({0, 0, 0, 0});
            update();
        }
        EXPECT_EQ(tether()->tetherFlags & both, k.pinnedAfter) << k.mode << " " << k.base;
    }
}

TEST_F(ChainFixture, TetherLengthAndItsRate) {
    pair(CHAIN_TETHER_LENGTH, -1.0f);
    make(CHAIN_TETHER);
    emit();
    EXPECT_EQ(tether()->length[0], 0.0f) << "a negative length is raised to 0";
    EXPECT_EQ(tether()->tetherFlags & ChainTether::kLengthRate, 0);

    pair(CHAIN_TETHER_LENGTH, 2.0f);
    pair(CHAIN_TETHER_LENGTH_RATE, 1.0f);
    // The rate is added first and decayed afterwards: 2 + 1 = 3, then the rate is 0.5 and gives
    // 3.5, then 0.25 and gives 3.75.
    block.f32(kRec + CHAIN_TETHER_RATE_DECAY, 0.5f);
    make(CHAIN_TETHER);
    emit();
    EXPECT_EQ(tether()->tetherFlags & ChainTether::kLengthRate, ChainTether::kLengthRate);
    const float expected[] = {3.0f, 3.5f, 3.75f};
    for (float e : expected) {
        moveTo({0, 0, 0, 0});
        update();
        EXPECT_FLOAT_EQ(tether()->length[p->currentSlot()], e);
    }
}

TEST_F(ChainFixture, KeyedLengthCurveFollowsTheCurve) {
    // The curve climbs from 1 to 11 over ten frames, one unit a frame, so it reads 1 at birth and
    // 5 after four updates.
    const uint32_t c = block.append(KeyCurveWriter().floatKey(0, 1.0f, 0.0f).floatKey(10, 11.0f, 0.0f).bytes());
    block.u16(kRec + CHAIN_TETHER_LENGTH_CURVE, uint16_t(c));
    make(CHAIN_TETHER);
    emit();
    EXPECT_EQ(tether()->tetherFlags & ChainTether::kLengthKeyed, ChainTether::kLengthKeyed);
    EXPECT_EQ(tether()->length[0], 1.0f);
    for (int f = 0; f < 4; ++f) {
        moveTo({0, 0, 0, 0});
        update();
    }
    EXPECT_FLOAT_EQ(tether()->length[p->currentSlot()], 5.0f) << "the particle's age 4";
}

TEST_F(ChainFixture, DistanceModeBlendsLargeChangesAndTakesSmallOnes) {
    block.u16(kRec + CHAIN_TETHER_MODE, kTetherDistance);
    pair(CHAIN_TETHER_EXTRA_LENGTH, 1.0f);
    block.u16(kRec + CHAIN_TETHER_BLEND_FRAMES, 3);  // blend rate 1/4
    make(CHAIN_TETHER, 5);                           // a segment: a quarter of the length
    emit();
    ChainTether* t = tether();
    EXPECT_EQ(t->length[0], 1.0f) << "distance 0 plus the extra";
    // The record has no length rate here; the 1 is the extra length, which later updates add to
    // the measured distance.
    EXPECT_EQ(t->lengthRate, 1.0f);
    EXPECT_EQ(t->lengthBlend, 0.25f);
    moveTo({9, 0, 0, 0});  // c = 10, e = 1: approached by a quarter
    update();
    // The change of 9 is larger than a segment of the wanted length (10 / 4 = 2.5), so only a
    // quarter of it is taken: 1 + 2.25 = 3.25.
    EXPECT_FLOAT_EQ(t->length[p->currentSlot()], 1.0f + 9.0f * 0.25f);
    const float e = t->length[p->currentSlot()];
    // In numbers: e is 3.25 and x is 2.55, so the wanted length is 3.55. The change of 0.3 is
    // below 3.55 / 4 = 0.8875 and no blending takes place.
    moveTo({e - 0.7f, 0, 0, 0});  // c = e + 0.3, within a segment (c / 4) of e: taken at once
    update();
    EXPECT_FLOAT_EQ(t->length[p->currentSlot()], e + 0.3f);
}

TEST_F(ChainFixture, DistanceModeWithAReleasedEndStopsWritingTheLength) {
    block.u16(kRec + CHAIN_TETHER_MODE, kTetherDistance | kTetherReleaseParticle);
    block.u16(kRec + CHAIN_TETHER_RELEASE, 1);
    make(CHAIN_TETHER, 3);
    emit();
    moveTo({4, 0, 0, 0});
    update();  // the countdown runs out in this update, before the length
    // Updates alternate between the two slots, so both are remembered; checking one alone would
    // miss a write to the other.
    const float a = tether()->length[0], b = tether()->length[1];
    for (int f = 0; f < 3; ++f) {
        moveTo({20.0f + f, 0, 0, 0});
        update();
        EXPECT_EQ(tether()->length[0], a);
        EXPECT_EQ(tether()->length[1], b);
    }
}

TEST_F(ChainFixture, GravityEndsFromAnglesAndTheirFrames) {
    // Gravity A: -Y turned a quarter about Z (+X), then by the generator matrix (a half turn
    // about Y: -X). Gravity B: axis +Z by the record's word, turned by the joint's second matrix.
    block.u16(kRec + CHAIN_TETHER_FLAGS, 0);
    // The low four bits hold the axis number of gravity A, 3 for -Y, and bits 8 to 11 that of
    // gravity B, 4 for +Z.
    block.u32(kRec + CHAIN_TETHER_AXES, 3 | 0 << 4 | 4 << 8 | 0 << 12);
    // An offset of 16 skips the X and Y pairs of eight bytes each, so this is the angle about Z.
    pair(CHAIN_TETHER_GRAVITY_A + 16, 1.5707964f);
    make(CHAIN_TETHER);
    gen.applyShapeAxes();
    gen.mMatrix = JxMatrix44{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
    // A matrix row is the image of that axis. Row 2 here is (0, -1, 0), which sends B's +Z to -Y,
    // while row 0 of the generator matrix sends A's +X to -X.
    joint.mSecondMatrix = JxMatrix44{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
    emit();
    const ChainTether* t = tether();
    expectVec(t->localGravityA, {1, 0, 0, 0}, "local A");
    expectVec(t->gravityA[0], {-1, 0, 0, 0}, "world A, slot 0");
    expectVec(t->gravityA[1], {-1, 0, 0, 0}, "world A, slot 1");
    expectVec(t->localGravityB, {0, 0, 1, 0}, "local B");
    expectVec(t->gravityB[0], {0, -1, 0, 0}, "world B by the second matrix");
    // Local flags: multiplied by the joint scale instead.
    block.u16(kRec + CHAIN_TETHER_FLAGS, kTetherGravityALocal | kTetherGravityBLocal);
    make(CHAIN_TETHER);
    // Three different factors show which component was scaled: (1, 0, 0) becomes (2, 0, 0) and (0,
    // 0, 1) becomes (0, 0, 4). Both matrices are still set, so a result turned by either would
    // fail.
    joint.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    emit();
    expectVec(tether()->gravityA[0], {2, 0, 0, 0}, "A scaled");
    expectVec(tether()->gravityB[0], {0, 0, 4, 0}, "B scaled");
}

TEST_F(ChainFixture, GravityFromTheTravelDirection) {
    block.u16(kRec + CHAIN_TETHER_FLAGS, kTetherGravityAFromTravel);
    make(CHAIN_TETHER);
    p->flags |= Particle::kHasDirection | Particle::kWorldDirection;
    // The travel has length 2 but the result is 3, the joint's Z scale alone: the direction is
    // normalised before it is scaled.
    gen.getMotionWork(p)->mTravel = {0, 0, 2, 0};
    joint.mScale = {1.0f, 1.0f, 3.0f, 0.0f};
    emit();
    expectVec(tether()->gravityA[0], {0, 0, 3, 0}, "world travel times the joint scale");
    // Eleven draws less the three angles of gravity A.
    EXPECT_EQ(gen.mRandomB, kSeed + 8) << "no angle draws for gravity A";
    // Updated every frame while the particle end is pinned.
    gen.getMotionWork(p)->mTravel = {0, -1, 0, 0};
    moveTo({0, 0, 0, 0});
    update();
    expectVec(tether()->gravityA[p->currentSlot()], {0, -1, 0, 0}, "follows the travel");
}

TEST_F(ChainFixture, ForceFalloffIsSharedOverTheSegments) {
    block.u16(kRec + CHAIN_TETHER_FLAGS, kTetherForce);
    pair(CHAIN_TETHER_FORCE, 2.0f);
    // Four points make three segments, so each gets 0.9 / 3 = 0.3. The force itself is not
    // divided.
    pair(CHAIN_TETHER_FALLOFF, 0.9f);
    make(CHAIN_TETHER, 4);
    emit();
    EXPECT_EQ(tether()->force, 2.0f);
    EXPECT_FLOAT_EQ(tether()->forceFalloff, 0.3f);
}

// ---- arcs ----------------------------------------------------------------------------------

TEST_F(ChainFixture, ArcBendFromAnglesEvenWithATravelDirection) {
    anchorVolume(CHAIN_ARC_VOLUME, CHAIN_ARC_VOLUME_KIND, CHAIN_ARC_DIVISION);
    block.u32(kRec + CHAIN_ARC_WORD, 0 | 0 << 4 | 6 << 8 | 1 << 12);  // +X, XYZ, angles, sine bulge
    // A quarter turn about Z takes the +X axis to +Y, the bend expected below.
    pair(CHAIN_ARC_BEND + 16, 1.5707964f);
    pair(CHAIN_ARC_HEIGHT, 0.5f);
    make(CHAIN_ARC);
    gen.applyShapeAxes();
    // The particle is given a travel along +Z on purpose: in the angle mode it must not reach the
    // bend.
    p->flags |= Particle::kHasDirection | Particle::kWorldDirection;
    gen.getMotionWork(p)->mTravel = {0, 0, 1, 0};
    emit();
    const ChainArc* a = arc();
    expectVec(a->bend[0], {0, 1, 0, 0}, "from the angles");
    expectVec(a->bend[1], {0, 1, 0, 0}, "both slots");
    EXPECT_EQ(a->arcShape, 1);
    EXPECT_EQ(a->arcHeight, 0.5f);
    EXPECT_EQ(a->jitterFlags, 0);
    expectVec(a->anchor, {0, 2, 3, 0}, "anchor");
}

TEST_F(ChainFixture, ArcBendFollowsTheTravelDirection) {
    block.u32(kRec + CHAIN_ARC_WORD, 0 | 0 << 8);  // +X turned onto the travel
    make(CHAIN_ARC);
    gen.applyShapeAxes();
    p->flags |= Particle::kHasDirection;
    gen.getMotionWork(p)->mTravel = {0, 0, 5, 0};
    // A quarter turn about Z. It leaves the first travel, along Z, where it is, and sends the
    // later one along Y to -X, so only the second shows that the matrix is applied. Without
    // kWorldDirection the travel counts as local.
    gen.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    emit();
    expectVec(arc()->bend[0], {0, 0, 1, 0}, "local travel turned by the generator matrix");
    JxVector4 v;
    rotateAxisByEuler(v, arc()->bendAngles, 0, 0);
    // A quarter turn about Y puts the middle angle of order XYZ at its limit: about half the digits.
    expectVec({v.x, v.y, v.z, 0}, {0, 0, 1, 0}, "angles turn the axis onto the local travel", 1e-3f);
    gen.getMotionWork(p)->mTravel = {0, 3, 0, 0};
    moveTo({0, 0, 0, 0});
    update();
    expectVec(arc()->bend[p->currentSlot()], {-1, 0, 0, 0}, "recomputed each update");
    expectVec(arc()->bend[p->previousSlot()], {0, 0, 1, 0}, "previous slot kept");
}

TEST_F(ChainFixture, WorldTravelUnderASingularMatrixIsTakenAsLocal) {
    block.u32(kRec + CHAIN_ARC_WORD, 2 | 0 << 8);  // +Y onto the travel
    make(CHAIN_ARC);
    gen.applyShapeAxes();
    p->flags |= Particle::kHasDirection | Particle::kWorldDirection;
    gen.getMotionWork(p)->mTravel = {1, 0, 0, 0};
    // With three zero rows there is no inverse to bring the world travel into local space. The
    // world bend must not pass through this matrix either, or it would come out as zero; it is the
    // travel times the joint's X scale of 2.
    gen.mMatrix = JxMatrix44{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
    joint.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    emit();
    JxVector4 v;
    // The last argument is the axis number, 2 for +Y, and has to match the low bits of the
    // record's word.
    rotateAxisByEuler(v, arc()->bendAngles, 0, 2);
    expectVec({v.x, v.y, v.z, 0}, {1, 0, 0, 0}, "local = world (identity inverse)");
    expectVec(arc()->bend[0], {2, 0, 0, 0}, "world bend: travel times the joint scale");
}

TEST_F(ChainFixture, ArcAnglesStepByTheirDelta) {
    block.u32(kRec + CHAIN_ARC_WORD, 0 | 6 << 8);
    pair(CHAIN_ARC_BEND_DELTA + 16, 0.1f);
    // A damping of 1 leaves the delta unchanged, so the angle is 0.1 times the frame number and +X
    // turned about Z is (cos, sin, 0).
    block.f32(kRec + CHAIN_ARC_DAMPING, 1.0f);
    make(CHAIN_ARC);
    gen.applyShapeAxes();
    gen.mSeed = 1u << 23;
    emit();
    for (int f = 1; f <= 3; ++f) {
        moveTo({0, 0, 0, 0});
        update();
        EXPECT_NEAR(arc()->bendAngles.z, 0.1f * f, 1e-6f);
        expectVec(arc()->bend[p->currentSlot()], {std::cos(0.1f * f), std::sin(0.1f * f), 0, 0}, "bend", 1e-3f);
    }
}

TEST_F(ChainFixture, JitteredArcRenewal) {
    struct Case {
        uint16_t interval;
        uint32_t frozen;
        uint32_t renewals;  // of 6 updates
    };
    // Interval 0 asks for new jitter on each update, interval 1 on every other one (3 of 6), and
    // bit 26 of the word stops the renewals after birth.
    const Case cases[] = {{0, 0, 6}, {1, 0, 3}, {0, 1u << 26, 0}};
    for (const Case& k : cases) {
        block.u32(kRec + CHAIN_ARC_WORD, (6u << 8) | k.frozen);
        block.u16(kRec + CHAIN_ARC_INTERVAL, k.interval);
        for (uint32_t a = 0; a < 3; ++a) {
            pair(CHAIN_ARC_COEFFICIENTS + 8 * a, 0.5f);
            pair(CHAIN_ARC_AMPLITUDE + 8 * a, 1.0f);
            pair(CHAIN_ARC_AMPLITUDE_DELTA + 8 * a, 0.25f);
        }
        make(CHAIN_JITTER_ARC);
        gen.applyShapeAxes();
        // A start value apart from kSeed, so the check below tells counter A from counter B.
        gen.mRandomA = 4321;
        emit();
        ChainArc* a = arc();
        EXPECT_EQ(a->jitterFlags & ChainArc::kRenewJitter, ChainArc::kRenewJitter) << "drawn on the first pass";
        // Counter A after the anchor's draw: the jitter's own stream starts there.
        EXPECT_EQ(a->randomCounter, gen.mRandomA);
        EXPECT_NE(a->randomCounter, 4321u);
        expectVec(a->coefficients, {0.5f, 0.5f, 0.5f, 0}, "coefficients");
        expectVec(a->amplitude[0], {1, 1, 1, 0}, "amplitude");
        uint32_t renewals = 0;
        for (int f = 0; f < 6; ++f) {
            a->jitterFlags = 0;  // the line mode clears the request when it renews
            moveTo({0, 0, 0, 0});
            update();
            if (a->jitterFlags & ChainArc::kRenewJitter) ++renewals;
        }
        EXPECT_EQ(renewals, k.renewals) << k.interval << " " << k.frozen;
        // 1 + 6 * 0.25 = 2.5 in the frozen case too: holding the jitter does not stop the
        // amplitude from growing.
        expectVec(a->amplitude[p->currentSlot()], {2.5f, 2.5f, 2.5f, 0}, "amplitude after six deltas");
    }
}

TEST_F(ChainFixture, StraightLineHasOnlyItsAnchor) {
    anchorVolume(CHAIN_ARC_VOLUME, CHAIN_ARC_VOLUME_KIND, CHAIN_ARC_DIVISION);
    make(CHAIN_STRAIGHT);
    emit();
    expectVec(reinterpret_cast<ChainStraight*>(gen.getKindArea(p))->anchor, {0, 2, 3, 0}, "anchor");
    // The anchor draws from counter A, and this mode has no length or gravity that would draw from
    // B.
    EXPECT_EQ(gen.mRandomB, kSeed) << "counter B untouched";
}

TEST_F(ChainFixture, ResetFlagRestartsTheChain) {
    particletest::QuadTestOwner owner;
    gen.mpOwner = &owner;
    make(CHAIN_STRAIGHT);
    emit();
    // Birth has already set the flag, so it is cleared by hand; otherwise the last check would
    // pass without the reset.
    p->spawnFlags &= ~kSpawnChainStart;
    moveTo({0, 0, 0, 0});
    update();
    EXPECT_EQ(p->spawnFlags & kSpawnChainStart, 0u);
    owner.setControl(uBaseEffect::kChainResetFlag, true);
    update();
    EXPECT_EQ(p->spawnFlags & kSpawnChainStart, kSpawnChainStart);
    // The owner is local to this test while the generator belongs to the fixture and outlives it,
    // so the pointer must not be left behind.
    gen.mpOwner = nullptr;
}

}  // namespace chain_shape_test
