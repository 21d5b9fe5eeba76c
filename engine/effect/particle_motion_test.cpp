/*
 * These tests drive the particle generator's motion code through a small rig and compare births,
 * frame steps, directions and size checks with values worked out by hand. Most cases write a
 * motion block, build a Rig for one move type, emit a particle, then step it with moveParticles
 * and read the particle and its MotionWork record. Birth reads the joint, the owner, the main
 * ranges and the block, so a test sets them before it emits. Random draws are counted by the
 * distance a counter moves, which makes the number of draws at birth part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_motion_test_support.h"

namespace {

using motiontest::HookEffect;
using motiontest::Rig;

constexpr float kHalfPi = 1.57079632679f;

// Sets w to zero explicitly, because some tests compare vectors byte for byte or check w itself.
JxVector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

// The tolerance is absolute and applies to each component, so a tol of 0 asks for exact equality.
// The w component is not compared.
void expectNear3(const JxVector3& got, double x, double y, double z, double tol) {
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
}

// A motion block of the free types: direction angles, speed, acceleration or resistance and
// gravity, all without random ranges.
ParticleBlockWriter freeBlock(const JxVector3& angles, float speed, float accel, float gravity) {
    // The second value of each range is its random width. A width of zero fixes the result but
    // still uses up its draw, so this block costs seven draws at birth: one for the force scale,
    // three for the angles and one each for speed, acceleration and gravity.
    ParticleBlockWriter b = makeMotionBlock();
    b.range3(MOTION_ANGLES, angles, v3(0, 0, 0)).range(MOTION_SPEED, speed, 0.0f);
    b.range(MOTION_ACCEL, accel, 0.0f).range(MOTION_GRAVITY, gravity, 0.0f);
    return b;
}

// [SECTION] Free flight against closed-form sums

struct FlightCase {
    uint32_t moveType;
    float speed;
    float accel;  // acceleration scale or resistance factor
    float gravity;
    float gravityCoef;
    float jointScaleY;
    uint32_t frames;
};

class FreeFlightOracle : public ::testing::TestWithParam<FlightCase> {};

// Checks each frame against a sum computed afresh from the birth values, so an error that builds
// up slowly shows as well as a wrong single step.
TEST_P(FreeFlightOracle, PositionsAndVelocitiesFollowTheSums) {
    const FlightCase fc = GetParam();
    Rig rig(fc.moveType, 0, freeBlock(v3(0.4f, -0.3f, 0.9f), fc.speed, fc.accel, fc.gravity));
    // The coefficient and the joint scale must be in place before emit, because birth multiplies
    // them into mGravity and the steps then use that stored product.
    rig.owner.mGravityCoef = fc.gravityCoef;
    rig.joint.mScale = v3(1.0f, fc.jointScaleY, 1.0f);
    const JxVector3 start = v3(1.0f, 2.0f, -3.0f);
    Particle* p = rig.emit(start);
    ASSERT_NE(p, nullptr);
    MotionWork* m = rig.work(p);
    const bool damped = fc.moveType == MOVE_DAMPED || fc.moveType == MOVE_DAMPED_SIMPLE;

    // The birth values: speed along a direction of length jointScale-scaled unit axis.
    const double v0[3] = {m->mVelocity.x, m->mVelocity.y, m->mVelocity.z};
    // This is a copy, taken before the first step, because stepping may rewrite mTravel while the
    // expected acceleration stays tied to the birth direction.
    const JxVector3 dir = m->mTravel;
    EXPECT_NEAR(m->mSpeed, fc.speed, 1e-6);
    // In the last parameter row, for example, 0.03 x 2.0 x 0.5 gives a gravity of 0.03.
    EXPECT_NEAR(m->mGravity, fc.gravity * fc.gravityCoef * fc.jointScaleY, 1e-6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v0[k], (&dir.x)[k] * fc.speed, 1e-5);
    // For the damped types the same data field holds a resistance factor, so they get no
    // acceleration vector here and the factor is applied to the velocity below.
    const double a[3] = {damped ? 0.0 : dir.x * fc.accel, damped ? 0.0 : dir.y * fc.accel, damped ? 0.0 : dir.z * fc.accel};
    const double g = m->mGravity;

    for (uint32_t n = 1; n <= fc.frames; ++n) {
        ASSERT_TRUE(rig.gen.moveParticles());
        const double N = n;
        // Displacement of frame k is v_k - fall_k on y, with fall_k = k g.
        const double fallSum = g * N * (N - 1) / 2;
        // The first frame moves before any fall has built up. With g = 0.05, four frames subtract
        // 0, 0.05, 0.10 and 0.15, so fallSum is 0.05 x 4 x 3 / 2 = 0.3, while mFall already reads
        // 0.2.
        double sum[3];
        for (int k = 0; k < 3; ++k) {
            if (damped) {
                const double r = fc.accel;
                // The velocities form a geometric series, so r = 0.8 over two frames gives 1 + 0.8
                // = (1 - 0.64) / 0.2 = 1.8 times v0. A factor of exactly 1 would divide by zero
                // and is summed as plain steady motion.
                sum[k] = r == 1.0 ? v0[k] * N : v0[k] * (1 - std::pow(r, N)) / (1 - r);
            } else {
                // A frame moves by the velocity it began with and adds the acceleration
                // afterwards, hence N - 1 rather than N + 1 in the sum.
                sum[k] = v0[k] * N + a[k] * N * (N - 1) / 2;
            }
        }
        // Rounding errors in the velocity are added into the position again each frame, so the
        // allowance grows with the square of the frame count.
        const double tol = 1e-4 * (1 + N * N);
        expectNear3(p->current(), start.x + sum[0], start.y + sum[1] - fallSum, start.z + sum[2], tol);
        const double scale = damped ? std::pow(static_cast<double>(fc.accel), N) : 1.0;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((&m->mVelocity.x)[k], damped ? v0[k] * scale : v0[k] + a[k] * N, tol);
        // The fall after N frames has been raised N times, one step ahead of the last value that
        // was used for a displacement.
        EXPECT_NEAR(m->mFall, g * N, tol);
        if (damped) {
            EXPECT_NEAR(m->mSpeed, fc.speed * scale, 1e-4);
        }
    }
    // Each step ages the particle by one frame, and curve times are read from that age.
    EXPECT_EQ(p->age, fc.frames);
}

// The rows include the edge values of the sums: a resistance of exactly 1, an acceleration of 0,
// and a negative acceleration that brings speed 5 down to 5 - 0.2 x 25 = 0 on its last frame.
INSTANTIATE_TEST_SUITE_P(
    FreeTypes, FreeFlightOracle,
    ::testing::Values(FlightCase{MOVE_ACCEL, 2.0f, 0.1f, 0.05f, 1.0f, 1.0f, 40},
                      FlightCase{MOVE_ACCEL, 5.0f, -0.2f, 0.0f, 1.0f, 1.0f, 25},
                      FlightCase{MOVE_ACCEL, 1.0f, 0.0f, 0.1f, 0.5f, 2.0f, 30},
                      FlightCase{MOVE_DAMPED, 3.0f, 0.9f, 0.02f, 1.0f, 1.0f, 40},
                      FlightCase{MOVE_DAMPED, 3.0f, 1.0f, 0.02f, 1.0f, 1.0f, 20},
                      FlightCase{MOVE_ACCEL_SIMPLE, 2.0f, 0.1f, 0.05f, 1.0f, 1.0f, 40},
                      FlightCase{MOVE_DAMPED_SIMPLE, 4.0f, 0.8f, 0.03f, 2.0f, 0.5f, 30}));

// A resistance of 1 and an acceleration of 0 both leave the velocity unchanged, so the two movers
// must agree to the last bit. Comparing bytes also covers w and tells -0 from +0, which a float
// comparison would not.
TEST(FreeFlight, DampedWithResistanceOneMovesLikeAccelWithoutAcceleration) {
    Rig accel(MOVE_ACCEL, 0, freeBlock(v3(0.2f, 0.1f, -0.5f), 1.5f, 0.0f, 0.04f));
    Rig damped(MOVE_DAMPED, 0, freeBlock(v3(0.2f, 0.1f, -0.5f), 1.5f, 1.0f, 0.04f));
    Particle* a = accel.emit();
    Particle* d = damped.emit();
    for (int n = 0; n < 12; ++n) {
        accel.gen.moveParticles();
        damped.gen.moveParticles();
        EXPECT_EQ(std::memcmp(&a->current(), &d->current(), sizeof(JxVector3)), 0) << "frame " << n;
    }
}

// [SECTION] Initial motion: draws, state and flags

TEST(InitialMotion, DrawCountsFollowTheBlocksPresent) {
    struct Case {
        bool collision;
        uint16_t bounces;
        uint16_t bounceRange;
        uint32_t birthFlags;
        uint32_t expectedDraws;
        uint8_t state;
    };
    // force scale 1, angles 3, speed/accel/gravity 3; bounce count word 1 and factor 1; the
    // blend weight 1 for a particle with a birth direction.
    const Case cases[] = {
        {false, 0, 0, 0, 7, MOTION_STATE_FREE},
        {false, 0, 0, Particle::kHasDirection, 8, MOTION_STATE_FREE},
        {true, 0, 0, 0, 8, MOTION_STATE_COLLIDE},
        {true, 2, 0, 0, 9, MOTION_STATE_COLLIDE},
        {true, 0, 3, 0, 9, MOTION_STATE_COLLIDE},
    };
    // The counts add up from the seven draws of the plain block. A collision block adds the bounce
    // count word, giving 8, and a nonzero count or count range adds the bounce factor as well,
    // giving 9. A birth direction adds the blend weight instead, so 7 + 1 = 8.
    for (const Case& c : cases) {
        ParticleBlockWriter motion = freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f);
        if (c.collision) {
            ParticleBlockWriter col = makeCollisionBlock();
            col.u8(COLLISION_HOLD_OFF, 4).range16(COLLISION_BOUNCES, c.bounces, c.bounceRange);
            col.range(COLLISION_BOUNCE, 0.5f, 0.0f).f32(COLLISION_RADIUS, 0.25f);
            col.f32(COLLISION_GROWTH, c.bounces == 2 ? -0.0f : 0.1f);  // -0 grows nothing
            // The collision block is appended to the motion block's own bytes, and append returns
            // the offset that the 16-bit field then stores.
            motion.u16(MOTION_COLLISION, static_cast<uint16_t>(motion.append(col.bytes())));
        }
        Rig rig(MOVE_ACCEL, 0, motion);
        // Read after the rig is built and before emit, so the difference holds the draws of this
        // one birth.
        const uint32_t before = rig.gen.mRandomA;
        Particle* p = rig.emit(v3(0, 0, 0), c.birthFlags);
        MotionWork* m = rig.work(p);
        EXPECT_EQ(rig.gen.mRandomA - before, c.expectedDraws) << c.bounces << "/" << c.bounceRange;
        EXPECT_EQ(m->motionState(), c.state);
        // Without a collision block the collision fields must still be written as zero, so that a
        // record does not keep values from earlier use.
        if (!c.collision) {
            EXPECT_EQ(m->mBounces, 0);
            EXPECT_EQ(m->mHoldOff, 0);
            EXPECT_EQ(m->mRadius, 0.0f);
            EXPECT_EQ(m->mBounce, 0.0f);
        } else {
            EXPECT_EQ(m->mHoldOff, 4);
            EXPECT_EQ((m->mState & MOTION_STATE_GROWING) != 0, c.bounces != 2);
            EXPECT_EQ(m->mRadius, 0.25f);
            // The factor is kept only for a particle that has bounces left. A count range may come
            // out as zero, and then the factor is zero too although it was drawn.
            EXPECT_EQ(m->mBounce, m->mBounces ? 0.5f : 0.0f);
            if (c.bounceRange == 0) {
                EXPECT_EQ(m->mBounces, c.bounces);
            } else {
                EXPECT_LE(m->mBounces, c.bounceRange);
            }
        }
        // Compares with the whole mask, so every bit of PARTICLE_MOVED has to be set at birth and
        // not just one of them.
        EXPECT_EQ(p->flags & PARTICLE_MOVED, PARTICLE_MOVED);
    }
}

TEST(InitialMotion, LateMoveFlagsAndTimer) {
    struct Case {
        uint32_t motionFlags;
        uint16_t expectedFlags;
        uint32_t timerDraws;
    };
    const Case cases[] = {{0x20, 0x0700, 1}, {0x08, 0x0300, 0}, {0x00, 0x0100, 0}, {0x28, 0x0700, 1}};
    // With the joint stepping every time, motion flag 0x08 adds 0x0200, while 0x20 adds 0x0200 and
    // 0x0400 and draws a timer. Both together give the same 0x0700 and the same 7 + 1 = 8 draws as
    // 0x20 alone.
    for (const Case& c : cases) {
        ParticleBlockWriter motion = freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f);
        motion.u32(MOTION_FLAGS, c.motionFlags).range16(MOTION_TIMER, 6, 0);
        Rig rig(MOVE_ACCEL, 0, motion);
        // Has to be set before emit, because birth decides from it whether the late move flags are
        // stored at all.
        rig.joint.mFlags = uEffectJoint::kEveryStep;
        const uint32_t before = rig.gen.mRandomA;
        MotionWork* m = rig.work(rig.emit());
        EXPECT_EQ(m->mFlags, c.expectedFlags) << std::hex << c.motionFlags;
        EXPECT_EQ(rig.gen.mRandomA - before, 7 + c.timerDraws);
        if (c.timerDraws) {
            EXPECT_EQ(m->mTimer, 6);
        }
    }
    // Without a late move (and without kind bit 29) no jump flag.
    Rig quiet(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f).u32(MOTION_FLAGS, 0x20));
    EXPECT_EQ(quiet.work(quiet.emit())->mFlags, 0);
}

// Motion flag value 2 switches off the scaling by the joint's height. With gravity 0.5 and a y
// scale of 3, flags 0 give 1.5 and flags 2 leave 0.5, and the state bit records which choice was
// made.
TEST(InitialMotion, FallScalingFollowsMotionFlagBitOne) {
    for (uint32_t flags : {0u, 2u}) {
        Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.5f).u32(MOTION_FLAGS, flags));
        rig.joint.mScale = v3(1.0f, 3.0f, 1.0f);
        MotionWork* m = rig.work(rig.emit());
        EXPECT_EQ((m->mState & MOTION_STATE_FALL_SCALED) != 0, flags == 0);
        EXPECT_FLOAT_EQ(m->mGravity, flags == 0 ? 1.5f : 0.5f);
    }
}

TEST(InitialMotion, BirthOnlyDirectionCurveSetsNoCurveFlagsAndDrawsNoBlendWeight) {
    // A vec3 curve of one key turning +Y about z by a quarter turn: direction -X.
    KeyCurveWriter curve;
    curve.flags(KeyCurve::kTakenAtBirth).vec3Key(0, v3(0, 0, kHalfPi));
    ParticleBlockWriter motion = freeBlock(v3(0, 0, 0), 2.0f, 0.0f, 0.0f);
    motion.curve16(MOTION_DIRECTION_CURVE, curve);
    Rig rig(MOVE_ACCEL, 0, motion);
    // A weight other than zero would bend the result towards the birth direction, so the velocity
    // check below also shows that no blend took place.
    rig.mainRange(kMainDirectionWeight, 0.5f, 0.0f);
    const uint32_t before = rig.gen.mRandomA;
    Particle* p = rig.emit(v3(0, 0, 0), Particle::kHasDirection);
    MotionWork* m = rig.work(p);
    EXPECT_EQ(m->mFlags & (MOTION_FLAG_DIRECTION_CURVE | MOTION_FLAG_ANGLE_CURVE), 0);
    // force 1, curve factors 3, r1-r3: no blend weight although the particle has a direction.
    EXPECT_EQ(rig.gen.mRandomA - before, 7u);
    expectNear3(m->mVelocity, -2.0, 0.0, 0.0, 1e-5);

    // Without the birth flag the curve is read again as the particle ages. Its keys hold radians,
    // so only the direction flag is expected and the angle flag stays clear.
    KeyCurveWriter everyFrame;
    everyFrame.vec3Key(0, v3(0, 0, 0)).vec3Key(10, v3(0, 0, kHalfPi));
    Rig keyed(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f).curve16(MOTION_DIRECTION_CURVE, everyFrame));
    Particle* q = keyed.emit();
    EXPECT_EQ(keyed.work(q)->mFlags & (MOTION_FLAG_DIRECTION_CURVE | MOTION_FLAG_ANGLE_CURVE), MOTION_FLAG_DIRECTION_CURVE);
    // The direction turns with the particle's age: after 10 frames the velocity is along -X.
    for (int n = 0; n < 10; ++n) keyed.gen.moveParticles();
    expectNear3(keyed.work(q)->mVelocity, -1.0, 0.0, 0.0, 1e-5);
}

TEST(InitialMotion, AnAngleDirectionCurveReadEveryFrameSetsBothCurveFlags) {
    // Angle keys in 1/4096 turns: a quarter turn about z takes +Y to -X.
    const int32_t quarter[3] = {0, 0, 1024};
    const uint32_t none[3] = {0, 0, 0};
    KeyCurveWriter curve;
    // Both keys hold the same quarter turn, so the direction is already -X at birth and does not
    // depend on the age at which the curve is read.
    curve.flags(kAngleCurveFlag).angleKey(0, quarter, none).angleKey(10, quarter, none);
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f).curve16(MOTION_DIRECTION_CURVE, curve));
    MotionWork* m = rig.work(rig.emit());
    EXPECT_EQ(m->mFlags & (MOTION_FLAG_DIRECTION_CURVE | MOTION_FLAG_ANGLE_CURVE),
              MOTION_FLAG_DIRECTION_CURVE | MOTION_FLAG_ANGLE_CURVE);
    expectNear3(m->mVelocity, -1.0, 0.0, 0.0, 1e-5);
}

// A curve value of 0.5 with a y scale of 3 gives a fall of 1.5, whether the curve is read once or
// every frame. The flag is set only in the second case, since it tells the steps to read the curve
// again.
TEST(InitialMotion, AFallCurveIsScaledByTheJointsHeight) {
    for (const bool atBirth : {false, true}) {
        SCOPED_TRACE(atBirth ? "taken at birth" : "every frame");
        KeyCurveWriter curve;
        curve.floatKey(0, 0.5f);
        if (atBirth) curve.flags(KeyCurve::kTakenAtBirth);
        Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f).curve16(MOTION_FALL_CURVE, curve));
        // The three scales differ so that using the wrong axis would show: x would give 1.0 and z
        // would give 2.5.
        rig.joint.mScale = v3(2.0f, 3.0f, 5.0f);
        MotionWork* m = rig.work(rig.emit());
        EXPECT_FLOAT_EQ(m->mFall, 1.5f);
        EXPECT_EQ((m->mFlags & MOTION_FLAG_FALL_CURVE) != 0, !atBirth);
    }
}

// With a random source in the context, the seven ordinary draws move the source's counter, while
// the blend weight still moves the generator's own counter by one.
TEST(InitialMotion, BlendWeightIsDrawnFromCounterAEvenWithARandomSource) {
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f));
    rig.mainRange(kMainDirectionWeight, 0.0f, 1.0f);
    HookEffect source;
    EmitContext c;
    c.mpRandomSource = &source;
    const uint32_t beforeA = rig.gen.mRandomA;
    const uint32_t beforeSource = source.mRandomCounter;
    rig.emit(v3(0, 0, 0), Particle::kHasDirection, &c);
    EXPECT_EQ(rig.gen.mRandomA - beforeA, 1u);
    // The cast takes the difference modulo 65536, which stays right when the counter wraps: going
    // from 65533 to 4 still counts as 7.
    EXPECT_EQ(static_cast<uint16_t>(source.mRandomCounter - beforeSource), 7u);
}

TEST(InitialMotion, FollowKeepsTheContextAndScalesTheBirthDirection) {
    Rig rig(MOVE_FOLLOW, 0, makeMotionBlock());
    rig.mainRange(kMainDirectionWeight, 3.0f, 0.0f);
    EmitContext c;
    c.mLocal = v3(1.0f, 2.0f, 3.0f);
    c.mAttachFlags = 0x00FF00FF;
    c.mAttachRef = 77;
    // Allocation and initialisation are called one by one here instead of through emit, because
    // the birth direction has to be written into mTravel between the two. The initialiser reads it
    // from there and stores the scaled direction back: a weight of 3 turns (0, 1, 0.5) into (0, 3,
    // 1.5).
    Particle* p = rig.gen.allocParticle(0);
    p->flags |= Particle::kHasDirection;
    MotionWork* m = rig.work(p);
    m->mTravel = v3(0.0f, 1.0f, 0.5f);
    rig.gen.initParticleMotion(p, m, &c);
    // The follow record starts with the first sixteen bytes of the context, followed by the flag
    // word at offset 16 and the reference at offset 20.
    EXPECT_EQ(std::memcmp(attachOf(*m), &c, 16), 0);
    uint32_t word, ref;
    std::memcpy(&word, attachOf(*m) + 16, 4);
    std::memcpy(&ref, attachOf(*m) + 20, 4);
    EXPECT_EQ(word, 0x01FF00FFu);  // bit 24 set (direction), bit 25 clear (not world)
    EXPECT_EQ(ref, 77u);
    expectNear3(m->mTravel, 0.0, 3.0, 1.5, 1e-6);
}

// These move types reserve no motion record, so the space where one would lie belongs to the fade
// records. Initialising and stepping must neither write there nor draw random numbers, and the
// step must still report the particle as alive.
TEST(InitialMotion, MoveTypesWithoutRecordWriteNothing) {
    for (uint32_t type : {12u, 13u, 14u, 15u}) {
        Rig rig(type, 1, freeBlock(v3(0, 0, 0), 9.0f, 0.0f, 0.0f), makeColorBlock(), 2);
        ASSERT_EQ(rig.gen.mMotionSize, 0u);
        Particle* p = rig.gen.allocParticle(0);
        // The side records after the particle records (fade records here) stay as they were.
        auto* side = static_cast<uint8_t*>(rig.gen.mpParticleBuffer) + rig.gen.mMotionOffset;
        const size_t sideBytes = rig.gen.mBufferSize - rig.gen.mMotionOffset;
        // Fills the side records with a known pattern, so that a stray write, even of zeros,
        // changes a byte that the loop below compares.
        std::memset(side, 0xAB, sideBytes);
        const uint32_t before = rig.gen.mRandomA;
        EmitContext c;
        rig.gen.initParticleMotion(p, rig.work(p), &c);
        EXPECT_TRUE(rig.gen.stepParticle(p, rig.work(p)));
        EXPECT_EQ(rig.gen.mRandomA, before);
        // ASSERT leaves the test at the first changed byte, which avoids one failure message for
        // each byte of an overwritten record.
        for (size_t i = 0; i < sideBytes; ++i) ASSERT_EQ(side[i], 0xAB) << "type " << type << " byte " << i;
    }
}

TEST(InitialMotion, CustomTypeCallsTheOwnerInitialiser) {
    Rig rig(MOVE_CUSTOM, 0, makeMotionBlock());
    rig.emit();
    EXPECT_EQ(rig.owner.customInits, 1u);
}

TEST(InitialMotion, OrbitSpinSignFollowsTheDrawnWordBit) {
    ParticleBlockWriter motion = freeBlock(v3(0, 0, 0), 0.0f, 0.9f, 0.0f);
    motion.range3(MOTION_ORBIT_SPIN, v3(0.1f, 0.2f, 0.3f), v3(0, 0, 0)).u8(MOTION_ORBIT_FLAGS, 1);
    motion.range(MOTION_ORBIT_RADIUS, 2.0f, 0.0f).range(MOTION_ORBIT_SPEED, 0.5f, 0.0f);
    // The pool holds as many particles as the loop emits, since none is freed in between.
    Rig rig(MOVE_ORBIT, 0, motion, makeColorBlock(), 400);
    int negated = 0;
    for (int i = 0; i < 400; ++i) {
        Particle* p = rig.emit(v3(1.0f, 2.0f, 3.0f));
        ASSERT_NE(p, nullptr);
        MotionWork* m = rig.work(p);
        const OrbitTail& o = orbitOf(*m);
        EXPECT_TRUE(o.mOrbitSpin.x == 0.1f || o.mOrbitSpin.x == -0.1f);
        // One bit turns the whole spin vector, so x and z must change sign together.
        EXPECT_EQ(o.mOrbitSpin.x < 0, o.mOrbitSpin.z < 0);
        EXPECT_EQ(o.mOrbitSpeed, 0.5f);  // phase-speed sign flag not set
        EXPECT_EQ(o.mOrbitRadius, 2.0f);
        expectNear3(anchorOf(*m), 1.0, 2.0, 3.0, 0.0);
        negated += o.mOrbitSpin.x < 0;
    }
    // Half of 400 is 200, and the spread of a fair coin over 400 throws is about 10, so limits 50
    // away catch a stuck or lopsided bit without being tight.
    EXPECT_GT(negated, 150);
    EXPECT_LT(negated, 250);
}

TEST(InitialMotion, OrbitSignsFollowTheirOwnBitsOfTheOneWord) {
    // Spin, growth and phase speed each turn back on their own bit of the drawn word (bits 0, 1
    // and 2): over many particles each pair of signs disagrees about half the time.
    ParticleBlockWriter motion = freeBlock(v3(0, 0, 0), 0.0f, 0.9f, 0.0f);
    motion.range3(MOTION_ORBIT_SPIN, v3(0.1f, 0.2f, 0.3f), v3(0, 0, 0)).u8(MOTION_ORBIT_FLAGS, 7);
    motion.range(MOTION_ORBIT_RADIUS, 2.0f, 0.0f).range(MOTION_ORBIT_GROWTH, 0.25f, 0.0f);
    motion.range(MOTION_ORBIT_SPEED, 0.5f, 0.0f);
    Rig rig(MOVE_ORBIT, 0, motion, makeColorBlock(), 400);
    int spinGrowth = 0, growthSpeed = 0, spinSpeed = 0;
    for (int i = 0; i < 400; ++i) {
        Particle* p = rig.emit(v3(0, 0, 0));
        ASSERT_NE(p, nullptr);
        const OrbitTail& o = orbitOf(*rig.work(p));
        EXPECT_TRUE(o.mOrbitGrowth == 0.25f || o.mOrbitGrowth == -0.25f);
        EXPECT_TRUE(o.mOrbitSpeed == 0.5f || o.mOrbitSpeed == -0.5f);
        const bool spin = o.mOrbitSpin.x < 0, growth = o.mOrbitGrowth < 0, speed = o.mOrbitSpeed < 0;
        // Counts the particles on which two signs disagree. Two signs taken from the same bit
        // would give 0, or 400 if one were inverted, while independent bits give about 200.
        spinGrowth += spin != growth;
        growthSpeed += growth != speed;
        spinSpeed += spin != speed;
    }
    for (int n : {spinGrowth, growthSpeed, spinSpeed}) {
        EXPECT_GT(n, 150);
        EXPECT_LT(n, 250);
    }
}

TEST(InitialMotion, PathFlagsFollowTheAngles) {
    struct Case {
        uint32_t type;
        JxVector3 angles;
        uint16_t flags;
    };
    const Case cases[] = {{MOVE_LINE, v3(0, 0, 0), 0x0001}, {MOVE_LINE, v3(0, 0.5f, 0), 0x0003},
                          {MOVE_STRIP, v3(0, 0, 0), 0x0001}, {MOVE_CURVE, v3(-1, 0, 0), 0x0003},
                          {MOVE_POLYLINE, v3(0, 0, 0.25f), 0x0003}};
    // Bit 0x0001 is expected for each of these path types. Bit 0x0002 is added when an angle
    // differs from zero, whichever axis it is on and whatever its sign, as the -1 on x shows.
    for (const Case& c : cases) {
        ParticleBlockWriter motion = makeMotionBlock();
        motion.range3(MOTION_ANGLES, c.angles, v3(0, 0, 0)).range16(MOTION_PATH_TIMER, 9, 0);
        Rig rig(c.type, 0, motion);
        MotionWork* m = rig.work(rig.emit());
        EXPECT_EQ(m->mFlags, c.flags) << c.type;
        EXPECT_EQ(m->mTimer, 9);
        // The polyline type keeps its three drawn values in mAccelVec, where the other path types
        // use mPathAngles.
        const JxVector3& a = c.type == MOVE_POLYLINE ? pathOf(*m).mAccelVec : pathOf(*m).mPathAngles;
        expectNear3(a, c.angles.x, c.angles.y, c.angles.z, 0.0);
    }
}

// [SECTION] Direction

TEST(Direction, JointScaleRotationAndBlendByFlags) {
    Rig rig(MOVE_ACCEL, 0, makeMotionBlock());
    // The joint turns +X onto +Y (a quarter turn about z) and scales x by 2.
    rig.joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    // The scale acts before the turn, so +X becomes (2, 0, 0) and then (0, 2, 0). The translation
    // (5, 6, 7) in the matrix appears in none of the expected values, because a direction is
    // turned but not moved.
    rig.joint.mScale = v3(2.0f, 1.0f, 1.0f);
    rig.mainRange(kMainDirectionWeight, 0.25f, 0.0f);
    // Axis +X (index 0), no angles: d = +X.
    rig.gen.mGenFlags = (rig.gen.mGenFlags & ~0xFFu) | (0u << 4);
    const JxVector3 zero = v3(0, 0, 0);
    const JxVector3 blend = v3(0, 0, 1);
    struct Case {
        uint32_t flags;
        double x, y, z;
    };
    // The length of the blend (0.75, 0, 0.25), about 0.7906. The normalised case is divided by it
    // before the scale is applied, so its x is 1.5 / 0.7906 = 1.897, against 1.5 in the case that
    // is not normalised.
    const double n = std::sqrt(0.75 * 0.75 + 0.25 * 0.25);
    const Case cases[] = {
        {0, 0, 2, 0},                                  // R(d x s)
        {PARTICLE_CARRIED, 2, 0, 0},                   // d x s, joint frame
        {PARTICLE_CARRIED | 0x80, 2 * 0.75 / n, 0, 0.25 / n},   // normalised blend, then scaled
        {PARTICLE_CARRIED | 0x180, 1.5, 0, 0.25},      // scaled blend, not normalised
        {0x80, 0, 2 * 0.75 / n, 0.25 / n},             // R(normalised blend x s)
        {0x180, 0, 1.5, 0.25},                         // R(d x s)(1 - w) + (b x s) w
    };
    for (const Case& c : cases) {
        const uint32_t before = rig.gen.mRandomA;
        const JxVector3 out = rig.gen.calcDirection(zero, blend, c.flags);
        expectNear3(out, c.x, c.y, c.z, 1e-5);
        EXPECT_EQ(out.w, 0.0f);
        // Bit 0x80 asks for the blend and costs one draw for its weight, even though the weight's
        // range is zero. Bit 0x100 only selects how the blend is formed and draws nothing more.
        EXPECT_EQ(rig.gen.mRandomA - before, (c.flags & 0x80) ? 1u : 0u) << std::hex << c.flags;
    }
}

// A mirrored spawn changes the angles before the usual rotation, and which angles change depends
// on the axis. On axis 0 the angles (0.3, 0.4, 0.5) become (-0.3, 2.74, 0.5), on axis 4 only y is
// negated. The expected direction is built by rotating the axis with the already mirrored angles.
TEST(Direction, MirroredSpawnTurnsTheAnglesByAxis) {
    Rig rig(MOVE_ACCEL, 0, makeMotionBlock());
    rig.gen.mSpawnStamp = 0x4000;
    const JxVector3 angles = v3(0.3f, 0.4f, 0.5f);
    const JxVector3 zero = v3(0, 0, 0);
    struct Case {
        uint32_t axis;
        JxVector3 mirrored;
    };
    const Case cases[] = {{0, v3(-0.3f, 3.14159265f - 0.4f, 0.5f)}, {1, v3(-0.3f, 3.14159265f - 0.4f, 0.5f)},
                          {2, v3(0.3f, -0.4f, -0.5f)}, {3, v3(0.3f, -0.4f, -0.5f)},
                          {4, v3(0.3f, -0.4f, 0.5f)}, {6, v3(0.3f, -0.4f, 0.5f)}};
    for (const Case& c : cases) {
        // Replaces the low byte only, with the axis from bit 4 upwards and rotation order 3 below
        // it. The same order and axis go to rotateAxisByEuler, otherwise the two results could not
        // be compared.
        rig.gen.mGenFlags = (rig.gen.mGenFlags & ~0xFFu) | (c.axis << 4) | 3u;
        JxVector4 expected;
        rotateAxisByEuler(expected, c.mirrored, 3, c.axis);
        expectNear3(rig.gen.calcDirection(angles, zero, 0), expected.x, expected.y, expected.z, 1e-5);
    }
}

// [SECTION] Steps

TEST(Steps, ZeroVelocityKeepsTheTravelDirection) {
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 0.0f, 0.0f, 0.0f));
    Particle* p = rig.emit();
    MotionWork* m = rig.work(p);
    // A particle at rest has no velocity to take a direction from, so the value set here by hand
    // must survive the step instead of becoming a zero vector.
    m->mTravel = v3(0.0f, 0.0f, 1.0f);
    rig.gen.moveParticles();
    expectNear3(m->mTravel, 0, 0, 1, 0);
    expectNear3(p->current(), 0, 0, 0, 0);
}

TEST(Steps, TimedJumpFlagsExpireTogether) {
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 0.0f, 0.0f, 0.0f));
    Particle* p = rig.emit();
    MotionWork* m = rig.work(p);
    // The flags and timer are written directly into the record, so the test does not depend on how
    // birth derives them from the data.
    m->mFlags = MOTION_FLAG_CARRIED | MOTION_FLAG_TIMED;
    m->mTimer = 3;
    rig.joint.mMotion = v3(1.0f, 0.0f, 0.0f);
    for (int n = 0; n < 3; ++n) {
        rig.gen.moveParticles();
        EXPECT_EQ(m->mFlags, MOTION_FLAG_CARRIED | MOTION_FLAG_TIMED) << n;
        EXPECT_NE(p->flags & PARTICLE_JUMPED, 0u);
    }
    // The timer of 3 covers the three frames above. The fourth step drops both flags at once and
    // no longer adds the joint's movement, so x stays at 3 instead of reaching 4.
    rig.gen.moveParticles();
    EXPECT_EQ(m->mFlags, 0);
    EXPECT_EQ(p->flags & PARTICLE_JUMPED, 0u);
    // Three frames carried one unit each along x.
    expectNear3(p->current(), 3, 0, 0, 0);
}

TEST(Steps, JumpFlagMarksOneFrameOnly) {
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f));
    rig.joint.mFlags = uEffectJoint::kEveryStep;
    Particle* p = rig.emit();
    // Clearing the joint's flag after birth leaves only the jump flag stored in the record. The
    // first step passes it on to the particle and uses it up, so the second step finds none.
    rig.joint.mFlags = 0;
    rig.gen.moveParticles();
    EXPECT_NE(p->flags & PARTICLE_JUMPED, 0u);
    rig.gen.moveParticles();
    EXPECT_EQ(p->flags & PARTICLE_JUMPED, 0u);
}

TEST(Steps, ForceKindGoesThroughTheOwner) {
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 0.0f, 0.0f, 0.0f).u8(MOTION_FORCE_KIND, 1).range(MOTION_FORCE_SCALE, 2.0f, 0.0f));
    rig.gen.mForce = v3(0.5f, 0.0f, -1.0f);
    rig.owner.forceBits = 0x8000;
    Particle* p = rig.emit();
    rig.gen.moveParticles();
    rig.gen.moveParticles();
    EXPECT_EQ(rig.owner.forceCalls, 2u);
    // The force moves the particle directly and does not build up a velocity: each frame adds 0.5
    // x 2 = 1 on x and -1 x 2 = -2 on z. Two frames give 2 and -4, where an accumulated velocity
    // would give 3 and -6.
    expectNear3(p->current(), 2.0, 0.0, -4.0, 1e-6);
    EXPECT_NE(p->flags & 0x8000u, 0u);
    EXPECT_EQ(p->flags & PARTICLE_MOVED, PARTICLE_MOVED);
}

TEST(Steps, StateGateAndSingleParticleStep) {
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f));
    Particle* p = rig.emit(v3(4, 5, 6));
    MotionWork* m = rig.work(p);
    // Only the state bits are replaced. The other bits of mState carry separate facts, such as
    // growing and scaled fall, and must be kept.
    m->mState = static_cast<uint8_t>((m->mState & ~MOTION_STATE_MASK) | MOTION_STATE_REST);
    EXPECT_TRUE(rig.gen.stepParticle(p, m));
    expectNear3(p->current(), 4, 5, 6, 0);
    // The previous slot has to match as well, or a resting particle would seem to move when
    // positions are interpolated between the two slots.
    expectNear3(p->previous(), 4, 5, 6, 0);
    m->mState = static_cast<uint8_t>((m->mState & ~MOTION_STATE_MASK) | MOTION_STATE_FREE);
    EXPECT_TRUE(rig.gen.stepParticle(p, m));
    expectNear3(p->current(), 4, 6, 6, 1e-6);
    m->mState = static_cast<uint8_t>((m->mState & ~MOTION_STATE_MASK) | MOTION_STATE_DEAD);
    // A false result tells the caller that the particle has ended, while a resting one returns
    // true and so stays on the list.
    EXPECT_FALSE(rig.gen.stepParticle(p, m));
    // A dead particle on the list is freed by the mover loop.
    rig.gen.moveAccel();
    EXPECT_EQ(rig.liveCount(), 0u);
}

TEST(Steps, FrameBeginFlipsSlotsCopiesAndRewritesFlags) {
    Particle p{};
    // The slot bit starts set, which makes slot 0 the current one. Below it, 0x1234 stands for
    // last frame's flags, which must be replaced, and 0xAB for the byte that must be carried over.
    p.flags = Particle::kPreviousSlotBit | 0x00AB1234u;
    p.pos[0] = v3(1, 2, 3);
    p.pos[0].w = 9.0f;
    p.pos[1] = v3(7, 8, 9);
    p.beginMove(0x0200);
    EXPECT_EQ(p.currentSlot(), 1u);
    EXPECT_EQ(p.previousSlot(), 0u);
    // The new current slot starts as a copy of the old one, so the mover can add its displacement
    // in place while the old position stays behind as the previous one. The stale w of 9 is
    // cleared on the way.
    expectNear3(p.pos[1], 1, 2, 3, 0);
    EXPECT_EQ(p.pos[1].w, 0.0f);
    EXPECT_EQ(p.age, 1u);
    EXPECT_EQ(p.flags & 0xFFFFu, 0x0200u);
    EXPECT_EQ(p.flags & 0x00FF0000u, 0x00AB0000u);
}

TEST(Steps, FollowSitsOnTheJointInBothSlots) {
    Rig rig(MOVE_FOLLOW, 0, makeMotionBlock());
    rig.joint.mMatrix = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    rig.joint.mScale = v3(2.0f, 1.0f, 1.0f);
    EmitContext c;
    c.mLocal = v3(1.0f, 1.0f, 0.0f);
    Particle* p = rig.emit(v3(0, 0, 0), 0, &c);
    rig.gen.moveParticles();
    // (2, 1, 0) turned: 2 x row 0 + 1 x row 1 = (-1, 2, 0), plus the translation.
    expectNear3(p->pos[0], 9, 22, 30, 1e-6);
    expectNear3(p->pos[1], 9, 22, 30, 1e-6);
    rig.joint.mMatrix.m[3][0] = 0.0f;
    rig.gen.moveParticles();
    // Both slots hold the new position, so the halfway point is -1 and not 4, the middle between
    // the old 9 and the new -1. A followed joint is therefore not smoothed between frames.
    expectNear3(p->lerpPosition(0.5f), -1, 22, 30, 1e-6);
    // Follow particles ignore the motion state.
    MotionWork* m = rig.work(p);
    m->mState = static_cast<uint8_t>((m->mState & ~MOTION_STATE_MASK) | MOTION_STATE_DEAD);
    rig.gen.moveParticles();
    EXPECT_EQ(rig.liveCount(), 1u);
}

TEST(Steps, CustomMoveKeepsOrEndsByTheOwner) {
    Rig rig(MOVE_CUSTOM, 0, makeMotionBlock());
    rig.emit();
    rig.emit();
    rig.gen.moveParticles();
    EXPECT_EQ(rig.owner.customMoves.size(), 2u);
    EXPECT_EQ(rig.liveCount(), 2u);
    // When the owner answers that a particle should not be kept, the custom mover frees it. The
    // owner is still called for both particles in that frame, which makes four recorded calls in
    // total.
    rig.owner.customKeeps = false;
    rig.gen.moveParticles();
    EXPECT_EQ(rig.liveCount(), 0u);
    EXPECT_EQ(rig.owner.customMoves, (std::vector<bool>{false, false, false, false}));
}

TEST(Resync, FreeResyncCarriesOrMarksTheJump) {
    struct Case {
        uint16_t flags;
        uint32_t particleFlags;
        double x;
        double anchorX;
    };
    // Joint displacement +1 x; slots start at 0, the anchor at 10.
    const Case cases[] = {{0, 0x0180, 0, 10}, {MOTION_FLAG_JUMP, 0x0980, 0, 10}, {MOTION_FLAG_CARRIED, 0x0980, 1, 11},
                          {MOTION_FLAG_JUMP | MOTION_FLAG_CARRIED, 0x0980, 0, 11}};
    // A carried particle moves both slots and the anchor with the joint, 0 to 1 and 10 to 11. The
    // jump flag on its own moves nothing. With both flags the anchor moves while the slots stay,
    // and each case with a flag adds 0x0800 to the particle's 0x0180.
    for (const Case& c : cases) {
        Rig rig(MOVE_ORBIT, 0, makeMotionBlock());
        rig.joint.mMotion = v3(1, 0, 0);
        Particle* p = rig.emit();
        MotionWork* m = rig.work(p);
        p->pos[0] = p->pos[1] = v3(0, 0, 0);
        anchorOf(*m) = v3(10, 0, 0);
        m->mVelocity = v3(0, 2, 0);
        m->mFall = 0.5f;
        m->mFlags = c.flags;
        // Clears the frame flags left by the birth, so the value compared below comes from the
        // resync alone.
        p->flags &= ~0xFFFFu;
        rig.gen.resyncOrbit(p, m);
        EXPECT_EQ(p->flags & 0xFFFFu, c.particleFlags) << c.flags;
        EXPECT_EQ(p->pos[0].x, c.x);
        EXPECT_EQ(p->pos[1].x, c.x);
        EXPECT_EQ(anchorOf(*m).x, c.anchorX);
        // The travel is the velocity less the fall on y, 2 - 0.5 = 1.5.
        expectNear3(m->mTravel, 0, 1.5, 0, 0);
        EXPECT_EQ(m->mFlags & MOTION_FLAG_JUMP, 0);
    }
}

}  // namespace

namespace {

// [SECTION] Data checks

TEST(MotionData, BlocksAndCurvesMustFitTheirBytes) {
    KeyCurveWriter speed;
    speed.floatKey(0, 1.0f).floatKey(10, 2.0f);
    struct Case {
        const char* what;
        uint32_t type;
        ParticleBlockWriter block;
        size_t cut;  // bytes taken off the block's end
        bool ok;
    };
    ParticleBlockWriter withCurve = freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f);
    withCurve.curve16(MOTION_SPEED_CURVE, speed);
    ParticleBlockWriter badOffset = freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f);
    // Stores an offset far past the block's end without appending a curve there, so the check has
    // to fail on the offset itself.
    badOffset.u16(MOTION_FALL_CURVE, 0xFFF0);
    ParticleBlockWriter collision = freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f);
    collision.u16(MOTION_COLLISION, static_cast<uint16_t>(collision.append(makeCollisionBlock().bytes())));
    ParticleBlockWriter curveTail = makeMotionBlock();
    // This curve offset is 32 bits wide, unlike the 16-bit offsets of the speed, fall and
    // collision fields, so it gets a case of its own.
    curveTail.u32(MOTION_PATH_CURVE, 0x7FFFFFF0);
    // A cut written as 0xD0 - X leaves X bytes of the plain motion block. The number of bytes
    // needed depends on the move type: 0x78 is enough for MOVE_CURVE but not for MOVE_LINE, which
    // reads one more field and passes at 0x7C.
    const Case cases[] = {
        {"free block", MOVE_ACCEL, freeBlock(v3(0, 0, 0), 1, 0, 0), 0, true},
        {"curve whole", MOVE_ACCEL, withCurve, 0, true},
        {"curve cut", MOVE_ACCEL, withCurve, 4, false},
        {"curve beyond", MOVE_DAMPED, badOffset, 0, false},
        {"collision whole", MOVE_ACCEL, collision, 0, true},
        {"collision cut", MOVE_ACCEL, collision, 8, false},
        {"position curve beyond", MOVE_CURVE, curveTail, 0, false},
        {"orbit fields cut", MOVE_ORBIT, makeMotionBlock(), 0xD0 - 0xB0, false},
        {"orbit phase-speed factor cut", MOVE_ORBIT, makeMotionBlock(), 0xD0 - 0xB8, false},
        {"orbit fields", MOVE_ORBIT_SIMPLE, makeMotionBlock(), 0xD0 - 0xBC, true},
        {"line length factor cut", MOVE_LINE, makeMotionBlock(), 0xD0 - 0x78, false},
        {"strand point count cut", MOVE_POLYLINE, makeMotionBlock(), 0xD0 - 0x78, false},
        {"line fields", MOVE_LINE, makeMotionBlock(), 0xD0 - 0x7C, true},
        {"curve fields", MOVE_CURVE, makeMotionBlock(), 0xD0 - 0x78, true},
        {"free fields", MOVE_DAMPED, makeMotionBlock(), 0xD0 - 0x50, true},
        {"free fields cut", MOVE_DAMPED, makeMotionBlock(), 0xD0 - 0x4C, false},
    };
    for (const Case& c : cases) {
        Rig rig(c.type, 0, c.block);
        // Only the size passed to the check is shortened. The block in the rig stays whole, so the
        // answer depends on the stated size and not on what lies behind it.
        EXPECT_EQ(rig.gen.checkMotionData(c.block.bytes().size() - c.cut), c.ok) << c.what;
    }
    Rig none(MOVE_ACCEL, 0, makeMotionBlock());
    none.gen.mpMotionBlock = nullptr;
    // A missing block fails whatever size is given, because a motion type that needs a record
    // cannot be checked without it.
    EXPECT_FALSE(none.gen.checkMotionData(0x100));
}

TEST(FadeData, ColourBlockAndCurvesMustFitTheirBytes) {
    KeyCurveWriter hold;
    hold.u16Key(0, 4);
    ParticleBlockWriter envelope = makeColorBlock();
    // The hold word keeps the curve's offset shifted up by one bit, so an offset of 0x30 is stored
    // as 0x60 and the lowest bit stays clear.
    envelope.u32(COLOR_HOLD_WORD, envelope.append(hold.bytes()) << 1);
    KeyCurveWriter fade;
    fade.floatKey(0, 1.0f).floatKey(5, 0.0f);
    ParticleBlockWriter keyed = makeColorBlock();
    keyed.curve32(COLOR_KEYED_CURVE, fade);
    ParticleBlockWriter keyedBeyond = makeColorBlock();
    keyedBeyond.u32(COLOR_KEYED_CURVE, 0x10000);
    struct Case {
        const char* what;
        uint32_t blend;
        const ParticleBlockWriter* block;
        size_t available;
        bool ok;
    };
    const ParticleBlockWriter plain = makeColorBlock();
    // Blend 0 passes without a block and with no bytes, since nothing is read, but blend 1 without
    // a block must fail. The hold curve lies at the end of its block, so taking off two bytes is
    // enough to cut it. The cycle kinds need 0x28 bytes, and 0x26 is too short.
    const Case cases[] = {
        {"no fade", 0, nullptr, 0, true},
        {"envelope", 1, &envelope, envelope.bytes().size(), true},
        {"envelope hold curve cut", 2, &envelope, envelope.bytes().size() - 2, false},
        {"delayed short", 5, &plain, 0x12, false},
        {"keyed", 3, &keyed, keyed.bytes().size(), true},
        {"keyed curve beyond", 4, &keyedBeyond, keyedBeyond.bytes().size(), false},
        {"cycle", 7, &plain, 0x28, true},
        {"cycle short", 8, &plain, 0x26, false},
        {"envelope without block", 1, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        Rig rig(MOVE_ACCEL, c.blend, makeMotionBlock(), c.block ? *c.block : plain);
        // The rig is built with the plain block first, and the pointer is cleared afterwards to
        // stand for missing colour data.
        if (!c.block) rig.gen.mpColorBlock = nullptr;
        EXPECT_EQ(rig.gen.checkFadeData(c.available), c.ok) << c.what;
    }
}

}  // namespace

namespace {

// [SECTION] Collision in the free step

TEST(Steps, BouncesOnTheGroundNeverEndBelowItAndResetTheFall) {
    ParticleBlockWriter col = makeCollisionBlock();
    col.u8(0x00, 1).u8(0x01, 0x40);  // rest after the last bounce; ground plane
    col.range16(COLLISION_BOUNCES, 3, 0).range(COLLISION_BOUNCE, 0.5f, 0.0f).f32(COLLISION_RADIUS, 0.2f);
    // Down and a little sideways (+Y turned by about a half turn on x), speed and fall keyed.
    ParticleBlockWriter motion = freeBlock(v3(2.9f, 0, 0), 0.0f, 0.0f, 0.15f);
    motion.u16(MOTION_COLLISION, static_cast<uint16_t>(motion.append(col.bytes())));
    motion.curve16(MOTION_SPEED_CURVE, KeyCurveWriter().floatKey(0, 0.4f));
    motion.curve16(MOTION_FALL_CURVE, KeyCurveWriter().floatKey(0, 0.1f));
    Rig rig(MOVE_ACCEL, 0, motion);
    Particle* p = rig.emit(v3(0.0f, 4.0f, 0.0f));
    MotionWork* m = rig.work(p);
    ASSERT_EQ(m->mFlags & (MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE), MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE);
    uint32_t bounces = 0;
    // The frame limit ends the loop for a particle that comes to rest, since a resting one stays
    // alive.
    for (int n = 0; n < 200 && rig.liveCount(); ++n) {
        rig.gen.moveParticles();
        ASSERT_GE(p->current().y, 0.0f) << "frame " << n;
        if (p->flags & PARTICLE_BOUNCED) {
            ++bounces;
            EXPECT_EQ(m->mFall, 0.0f);
            // The curve flags have to go with the bounce. If they stayed, the next frame would
            // read speed and fall from the keys again and override the reflected motion.
            EXPECT_EQ(m->mFlags & (MOTION_FLAG_SPEED_CURVE | MOTION_FLAG_FALL_CURVE), 0);
            EXPECT_GT(m->mVelocity.y, 0.0f);  // reflected upwards
        }
    }
    EXPECT_EQ(bounces, 3u);
    // After the last bounce the particle stays on the list in the rest state and is not freed.
    EXPECT_EQ(m->motionState(), MOTION_STATE_REST);
    EXPECT_EQ(rig.liveCount(), 1u);
}

TEST(Steps, WithoutMotionBlockTheParticleRests) {
    Rig rig(MOVE_ACCEL, 0, freeBlock(v3(0, 0, 0), 1.0f, 0.0f, 0.0f));
    // Cleared before emit, so the initialiser itself meets the missing block and has to choose the
    // rest state.
    rig.gen.mpMotionBlock = nullptr;
    Particle* p = rig.emit(v3(1, 2, 3));
    EXPECT_EQ(rig.work(p)->motionState(), MOTION_STATE_REST);
    for (int n = 0; n < 3; ++n) rig.gen.moveParticles();
    EXPECT_EQ(rig.liveCount(), 1u);
    expectNear3(p->current(), 1, 2, 3, 0);
}

TEST(Steps, WithoutMotionBlockEveryMoveTypeRests) {
    // Runs the same missing block through the orbit and path movers, whose records hold more
    // fields than the free types. Each particle must stay alive where it was born, with no step
    // taken from unset fields.
    for (uint32_t type : {MOVE_ACCEL, MOVE_DAMPED, MOVE_ORBIT, MOVE_ORBIT_SIMPLE, MOVE_LINE, MOVE_POLYLINE,
                          MOVE_CURVE, MOVE_STRIP}) {
        Rig rig(type, 0, makeMotionBlock());
        rig.gen.mpMotionBlock = nullptr;
        Particle* p = rig.emit(v3(1, 2, 3));
        ASSERT_NE(p, nullptr) << type;
        for (int n = 0; n < 3; ++n) rig.gen.moveParticles();
        EXPECT_EQ(rig.liveCount(), 1u) << type;
        expectNear3(p->current(), 1, 2, 3, 0);
    }
}

}  // namespace
