/*
 * Checks joints from set-up to world matrix, on effect lists built in memory. JointList makes a
 * one-joint list, and JointTest::setUp loads it and runs the set-up calls in the order the joint
 * needs. Most tests then call the step and calc methods directly and compare with hand-worked
 * numbers, the particle random tables or Eigen. The last two go through the effect's updateJoint,
 * with a camera or a model behind it, because facing and mirroring onto a partner need more than
 * the joint itself.
 */
#include "engine/effect/effect_joint.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/framework/unit_system.h"
#include "engine/model/model_test_support.h"
#include "engine/model/model_unit.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/render_system.h"

namespace {

// One joint record, filled by the test, in a list of one entry.
struct JointList {
    // Has to stay declared before record, whose initialiser calls it; members are initialised in
    // declaration order.
    EffectListBuilder b{1, 1};
    uint32_t record = b.setJoint(0, 0, uEffectJoint::kRecordSize);

    // Scale bases of 1 and a w of 1 in both quaternions give a neutral transform, so a test writes
    // just the fields it is about.
    JointList() {
        b.setEntry(0, b.addMainBlock(), 0, b.addParamBlock(22), 22);
        b.setF32(record + 0x08, 1.0f);
        b.setF32(record + 0x10, 1.0f);
        b.setF32(record + 0x18, 1.0f);
        b.setF32(record + 0x3c, 1.0f);  // identity quaternions
        b.setF32(record + 0x5c, 1.0f);
    }
    // The field is the place of the curve's 16-bit offset in the record: 0x68 scale, 0x6a
    // position, 0x6c rotation.
    void curve(uint32_t field, const KeyCurveWriter& w) { b.addCurve(record, field, w); }
};

class JointTest : public ::testing::Test {
protected:
    // An effect on the list with joint 0 set up as the effect does it.
    uEffectJoint& setUp(JointList& l, bool alloc = true) {
        rEffectList* list = effecttest::loadList(l.b.build());
        EXPECT_NE(list, nullptr);
        mEffect.setEffectList(list);
        if (list) list->release();  // the effect's reference is the one kept
        // Stands in for the zero-filled joint block of an effect. It also wipes mpWork without
        // freeing it, so a test that calls setUp again after a block was allocated must call
        // freeWork first.
        std::memset(&mJoint, 0, sizeof mJoint);
        mJoint.initFromList(&mEffect, 0, 0);
        EXPECT_EQ(mJoint.mpRecord != nullptr, list != nullptr);
        // Tests that pass false either call allocWork themselves to see it fail or use a joint
        // with neither curves nor spin.
        if (alloc) {
            EXPECT_TRUE(mJoint.allocWork());
        }
        // The seed comes before reset, whose draws start from it, and both come after allocWork,
        // since reset writes factors and spin state into the block.
        mJoint.chooseSeed();
        mJoint.reset();
        return mJoint;
    }
    // Runs before the members are destroyed, while the effect system and the effect still exist.
    // It does nothing if the test has already freed the block.
    ~JointTest() override { mJoint.freeWork(); }

    effecttest::StubResources mResources;
    sEffect mEffects;
    effecttest::StubEffect<> mEffect;
    uEffectJoint mJoint;
};

TEST_F(JointTest, TimerCountsAfterTheDelay) {
    for (uint16_t delay : {0, 2}) {
        JointList l;
        l.b.setU16(l.record + 0x64, delay);
        uEffectJoint& j = setUp(l);
        EXPECT_EQ(j.mDelay, delay);
        // These calls use up the delay: for 2, both leave the frame at 0 in phase 1. For 0 the
        // loop is skipped, and the next call alone must reach frame 1 and phase 2.
        for (uint32_t call = 0; call < delay; ++call) {
            j.stepTimer();
            EXPECT_EQ(j.mFrame, 0u) << delay;
            EXPECT_EQ(j.mFlags & uEffectJoint::kPhaseMask, 1u);
        }
        j.stepTimer();
        EXPECT_EQ(j.mFrame, 1u) << delay;
        EXPECT_EQ(j.mFlags & uEffectJoint::kPhaseMask, 2u);
        j.stepTimer();
        EXPECT_EQ(j.mFrame, 2u);
    }
}

TEST_F(JointTest, SeedsByRecord) {
    JointList l;
    // Too large for 16 bits on purpose: 70000 - 65536 = 4464 is what remains in mSeed.
    l.b.setU32(l.record + 0x60, 70000);
    EXPECT_EQ(setUp(l).mSeed, 4464u);
    EXPECT_EQ(mJoint.mRandom, 4464u + 4u);  // reset draws the three scale factors and the delay
    // A negative seed gives a different value from run to run, so the test checks the bound, which
    // the mask guarantees for each draw, and not a value.
    for (int i = 0; i < 4; ++i) {
        JointList r;
        r.b.setU32(r.record + 0x60, 0xffffffffu);
        EXPECT_LT(setUp(r).mSeed, 4096u);
    }
}

// The draws of reset in their order: scale factors, position factors, a skipped draw, rotation
// factors, the delay word.
TEST_F(JointTest, ResetDrawsInOrder) {
    JointList l;
    // With seed 100, draw number k reads table entry 100 + k, which is what the lambda f below
    // looks up.
    l.b.setU32(l.record + 0x60, 100);
    l.b.setF32(l.record + 0x08, 2.0f);
    l.b.setF32(l.record + 0x0c, 0.5f);
    l.b.setF32(l.record + 0x10, 1.0f);
    l.b.setF32(l.record + 0x18, 3.0f);
    l.b.setF32(l.record + 0x1c, 1.0f);
    l.b.setU16(l.record + 0x64, 4);
    l.b.setU16(l.record + 0x66, 9);
    // One key is enough, since reset looks just at whether a curve is there, not at its values.
    const KeyCurveWriter flat = KeyCurveWriter().vec3Key(0, {0, 0, 0, 0});
    l.curve(0x6a, flat);
    l.curve(0x6c, flat);
    mEffect.mWaitFrame = 3;
    uEffectJoint& j = setUp(l);
    auto f = [](uint32_t k) { return particleRandomFloat(100 + k); };
    // Draws 1 to 3 scale the ranges. The y range is left unset, so y stays at its base of 1
    // whatever draw 2 gives.
    EXPECT_FLOAT_EQ(j.mScaleFactor.x, f(1) * 0.5f + 2.0f);
    EXPECT_FLOAT_EQ(j.mScaleFactor.y, 1.0f);
    EXPECT_FLOAT_EQ(j.mScaleFactor.z, f(3) * 1.0f + 3.0f);
    ASSERT_NE(j.mpCurveFactors, nullptr);
    // Factors are stored last draw first, so x gets draw 6 and z draw 4. The rotation factors
    // below follow the same pattern with draws 10 to 8, draw 7 being skipped.
    EXPECT_EQ(j.mpCurveFactors[0], f(6));
    EXPECT_EQ(j.mpCurveFactors[1], f(5));
    EXPECT_EQ(j.mpCurveFactors[2], f(4));
    EXPECT_EQ(j.mpCurveFactors[4], f(10));
    EXPECT_EQ(j.mpCurveFactors[5], f(9));
    EXPECT_EQ(j.mpCurveFactors[6], f(8));
    // Entry 111 is draw 11. The effect's wait of 3 and the base of 4 add up to 7, and a range of 9
    // adds 0 to 9, so the delay lies between 7 and 16.
    EXPECT_EQ(j.mDelay, 3u + 4u + particleRandomWord(111) % 10u);
    EXPECT_EQ(j.mMode & uEffectJoint::kModeKeyed,
              uEffectJoint::kModePositionKeyed | uEffectJoint::kModeRotationKeyed);
}

TEST_F(JointTest, ScaleAndLargestComponent) {
    JointList l;
    l.b.setF32(l.record + 0x08, 2.0f);
    l.b.setF32(l.record + 0x10, 1.0f);
    l.b.setF32(l.record + 0x18, 3.0f);
    uEffectJoint& j = setUp(l);
    JxMatrix44 r;
    JxVector4 p;
    j.calcTransform(r, p);
    EXPECT_EQ(j.mMaxScale, 3.0f);
    // The products are 2 x 2 = 4, 1 x 4 = 4 and 3 x 1 = 3. The largest component is no longer z,
    // which shows that the maximum is taken after the effect's scale and is refreshed on every
    // call.
    mEffect.mScale = {2.0f, 4.0f, 1.0f, 0.0f};
    j.calcTransform(r, p);
    EXPECT_EQ(j.mScale.x, 4.0f);
    EXPECT_EQ(j.mScale.y, 4.0f);
    EXPECT_EQ(j.mMaxScale, 4.0f);
}

Eigen::Matrix3d rows(const JxMatrix44& m) {
    Eigen::Matrix3d out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out(r, c) = m.m[r][c];
    return out;
}

// Eigen's rotation matrices act on column vectors, while the engine keeps its axes in rows, so the
// expected matrix is transposed before comparing.
Eigen::Matrix3d rowForm(double angle, const Eigen::Vector3d& axis) {
    return Eigen::AngleAxisd(angle, axis).toRotationMatrix().transpose();
}

// A mirror in x reverses turns about y and z and leaves turns about x alone. One case for each
// axis catches a sign change on the wrong angle.
TEST_F(JointTest, MirroredRotationAgainstEigen) {
    struct Case {
        const char* what;
        Eigen::Vector3d axis;
        double mirroredAngle;  // the turn about the same axis once mirrored
    };
    const double a = M_PI / 6.0;
    const Case cases[] = {{"about y", Eigen::Vector3d::UnitY(), -a},
                          {"about z", Eigen::Vector3d::UnitZ(), -a},
                          {"about x", Eigen::Vector3d::UnitX(), a}};
    for (const Case& c : cases) {
        JointList l;
        const Eigen::Quaterniond q(Eigen::AngleAxisd(a, c.axis));
        // The record stores the quaternion as x, y, z, w, with w at 0x3c.
        const float quat[4] = {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
        for (int i = 0; i < 4; ++i) l.b.setF32(l.record + 0x30 + 4 * i, quat[i]);
        l.b.setF32(l.record + 0x20, 5.0f);
        uEffectJoint& j = setUp(l);
        JxMatrix44 r;
        JxVector4 p;
        j.calcTransform(r, p);
        EXPECT_NEAR((rows(r) - rowForm(a, c.axis)).norm(), 0.0, 1e-5) << c.what;
        EXPECT_EQ(p.x, 5.0f);
        EXPECT_EQ(r.m[3][3], 1.0f);
        // Set by hand after setUp, because reset clears this flag.
        j.mFlags |= uEffectJoint::kMirrored;
        j.calcTransform(r, p);
        EXPECT_NEAR((rows(r) - rowForm(c.mirroredAngle, c.axis)).norm(), 0.0, 1e-5) << c.what;
        // With no curves and no spin the animated path falls back to the fixed quaternion, so it
        // must mirror in the same way and the 0.5 has no effect.
        j.calcAnimatedTransform(r, p, 0.5f);
        EXPECT_NEAR((rows(r) - rowForm(c.mirroredAngle, c.axis)).norm(), 0.0, 1e-5) << c.what;
    }
}

TEST_F(JointTest, WorkBlockSizes) {
    struct Case {
        const char* what;
        bool scale, position, rotation, spin;
        uint32_t size;
    };
    // A scale curve keeps its factors in the joint and adds nothing. Position and rotation share
    // one 32-byte part, so either or both cost 32, and a spin adds 48, which makes 80 for all.
    const Case cases[] = {
        {"none", false, false, false, false, 0},
        {"scale curve only", true, false, false, false, 0},
        {"position curve", false, true, false, false, 32},
        {"rotation curve", false, false, true, false, 32},
        {"spin", false, false, false, true, 48},
        {"all", true, true, true, true, 80},
    };
    for (const Case& c : cases) {
        JointList l;
        const KeyCurveWriter flat = KeyCurveWriter().vec3Key(0, {1, 1, 1, 0});
        if (c.scale) l.curve(0x68, flat);
        if (c.position) l.curve(0x6a, flat);
        if (c.rotation) l.curve(0x6c, flat);
        if (c.spin) l.b.addJointSpin(l.record);
        uEffectJoint& j = setUp(l);
        EXPECT_EQ(j.mWorkSize, c.size) << c.what;
        EXPECT_EQ(j.mpWork != nullptr, c.size != 0) << c.what;
        EXPECT_EQ(j.mpSpin != nullptr, c.spin) << c.what;
        EXPECT_EQ((j.mMode & uEffectJoint::kModeDynamic) != 0, c.spin) << c.what;
        // The scale-only joint has no block, yet it counts as animated through its keyed mode bit.
        EXPECT_EQ(j.isAnimated(), c.scale || c.position || c.rotation || c.spin) << c.what;
        // Freed here because the next setUp clears the joint, and the pointer with it.
        j.freeWork();
        EXPECT_EQ(j.mpWork, nullptr);
    }
}

// Curves and spin records that do not lie inside the list fail the set-up.
TEST_F(JointTest, RecordsOutsideTheListFailTheWorkBlock) {
    struct Case {
        const char* what;
        // Damages the list before it is built, so the record reaches allocWork already wrong.
        std::function<void(JointList&)> spoil;
    };
    const Case cases[] = {
        {"curve past the end",
         [](JointList& l) {
             const uint32_t at = l.b.addBlock(4);
             l.b.setU32(at, 3);  // three keys announced, none present
             l.b.setU16(l.record + 0x6a, static_cast<uint16_t>(at - l.record));
         }},
        {"curve offset beyond the body", [](JointList& l) { l.b.setU16(l.record + 0x68, 0xfff0); }},
        {"keys out of order",
         [](JointList& l) { l.curve(0x6c, KeyCurveWriter().vec3Key(5, {}).vec3Key(1, {})); }},
        {"spin record cut short",
         [](JointList& l) {
             // The block has 0x20 bytes, fewer than the 0x38 a spin record takes.
             const uint32_t at = l.b.addBlock(0x20);
             l.b.setU16(l.record + 0x6e, static_cast<uint16_t>(at - l.record));
         }},
    };
    for (const Case& c : cases) {
        JointList l;
        c.spoil(l);
        // setUp would otherwise expect allocWork to succeed. The reset inside it can run on these
        // records: it tests the curves just for presence and reads the spin record only when
        // mpSpin is set.
        uEffectJoint& j = setUp(l, false);
        EXPECT_FALSE(j.allocWork()) << c.what;
        EXPECT_EQ(j.mpWork, nullptr) << c.what;
    }
}

TEST_F(JointTest, SpinStepsBlendsAndDamps) {
    JointList l;
    const uint32_t spin = l.b.addJointSpin(l.record);
    l.b.setF32(spin + 0x00, 0.5f);  // start angle x base
    // Velocity pairs start at 0x18 with 8 bytes for each axis, so the y range sits at 0x18 + 8 + 4
    // = 0x24.
    l.b.setF32(spin + 0x24, 0.2f);  // velocity y range
    l.b.setF32(spin + 0x18, 0.1f);  // velocity x base
    l.b.setF32(spin + 0x30, 0.5f);  // damping
    l.b.setU32(spin + 0x34, 40);    // seed
    uEffectJoint& j = setUp(l);
    ASSERT_NE(j.mpSpin, nullptr);
    // Velocity component i reads entry seed + 3 + i, so y with seed 40 reads 44. The spin has its
    // own seed, separate from the joint's at 0x60.
    const float vy = particleRandomFloat(40 + 4) * 0.2f;
    EXPECT_FLOAT_EQ(j.mpSpin[0].x, 0.5f);
    EXPECT_FLOAT_EQ(j.mpSpin[2].x, 0.1f);
    EXPECT_FLOAT_EQ(j.mpSpin[2].y, vy);
    j.stepSpin();
    const uint32_t c = (j.mFlags & uEffectJoint::kSelector0) ? 1 : 0;
    EXPECT_EQ(c, 1u);  // reset leaves slot 0 current; the first step makes slot 1 current
    // The step uses the velocity from before damping: 0.5 + 0.1 = 0.6. Damping then halves the
    // velocity to 0.05, so the second step reaches 0.65 in slot 0.
    EXPECT_FLOAT_EQ(j.mpSpin[c].x, 0.6f);
    EXPECT_FLOAT_EQ(j.mpSpin[c].y, vy);
    EXPECT_FLOAT_EQ(j.mpSpin[2].x, 0.05f);
    j.stepSpin();
    EXPECT_FLOAT_EQ(j.mpSpin[0].x, 0.65f);
    // Drawn between the steps: previous + (current - previous) x t, as X-Y-Z Euler angles.
    JxMatrix44 r;
    JxVector4 p;
    j.calcAnimatedTransform(r, p, 0.5f);
    const double x = 0.6 + (0.65 - 0.6) * 0.5;
    // Slot 1 holds vy and slot 0 holds vy + 0.5 x vy = 1.5 x vy, so halfway between them is 1.25 x
    // vy; x is 0.625 in the same way.
    const double y = vy + (vy * 1.5 - vy) * 0.5;
    const Eigen::Matrix3d expected =
        rowForm(x, Eigen::Vector3d::UnitX()) * rowForm(y, Eigen::Vector3d::UnitY());
    EXPECT_NEAR((rows(r) - expected).norm(), 0.0, 1e-5);
}

TEST_F(JointTest, KeyedPositionBetweenUpdateSteps) {
    JointList l;
    // Time source 1 (the joint's own frame): x runs 0 -> 100 over frames 0 -> 10.
    l.curve(
        0x6a,
        KeyCurveWriter(KEY_LINEAR, false, 1).vec3Key(0, {0, 0, 0, 0}).vec3Key(10, {100, 0, 0, 0}));
    uEffectJoint& j = setUp(l);
    // Set directly instead of through stepTimer, so the curve time is exactly 5 and, with a step
    // count of 0, the two times read are 5 and 6.
    j.mFrame = 5;
    mEffect.mStepCount = 0;
    mEffect.mTimeInterpolationRate = 0.25f;
    JxMatrix44 r;
    JxVector4 p;
    // The t of 0 would give the previous step for a spin. The result still lies a quarter of the
    // way on, which shows that curves blend by the effect's interpolation rate and ignore t.
    j.calcAnimatedTransform(r, p, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 52.5f);  // curve(5) + (curve(6) - curve(5)) x 0.25
    EXPECT_EQ(p.w, 0.0f);
}

TEST_F(JointTest, CurveTimesBySource) {
    JointList l;
    uEffectJoint& j = setUp(l);
    j.mFrame = 11;
    mEffect.mTimer = 7;
    // Set on the fixture's effect system, which the joint reaches through sEffect::getInstance for
    // source 4.
    mEffects.mFrameCount = 900;
    effecttest::StubEffect<> parent;
    parent.mTimer = 40;
    const float zero[3] = {0, 0, 0};
    struct Case {
        uint32_t source;
        uEffect* parentEffect;
        uint32_t expected;
    };
    // Each clock has its own value, so a wrong source shows up in the result. Source 3 is tried
    // without a parent, where it falls back to the owner's timer, and with one. Sources 0, 1 and 6
    // all read the joint's frame.
    const Case cases[] = {{0, nullptr, 11}, {1, nullptr, 11},  {2, nullptr, 7}, {3, nullptr, 7},
                          {3, &parent, 40}, {4, nullptr, 900}, {6, nullptr, 11}};
    for (const Case& c : cases) {
        mEffect.mpParentEffect = c.parentEffect;
        // A curve whose value is its time: the answer shows the time read.
        const std::vector<uint8_t> bytes = KeyCurveWriter(KEY_LINEAR, false, c.source)
                                               .vec3Key(0, {0, 0, 0, 0})
                                               .vec3Key(1000, {1000, 0, 0, 0})
                                               .bytes();
        const KeyCurve* curve = reinterpret_cast<const KeyCurve*>(bytes.data());
        EXPECT_EQ(j.getCurveTime(curve), c.expected) << c.source;
        // Source 2 with the owner's timer at 7 and step count 2 reads 8 and 9 (t - 1 + 2).
        mEffect.mStepCount = 2;
        mEffect.mTimeInterpolationRate = 0.5f;
        JxVector3 v;
        j.evalCurveVec3Lerp(v, curve, zero);
        // Source 1 is the exception that does not step back by 1: frame 11 gives 11 + 2 = 13 and,
        // blended by 0.5, 13.5. Source 0 reads the same frame but gives 12.5.
        const float t = static_cast<float>(c.expected - (c.source == 1 ? 0 : 1) + 2);
        EXPECT_FLOAT_EQ(v.x, t + 0.5f) << c.source;
        // The timer-control mode steps source-2 curves without blending.
        mEffect.setControl(uEffect::kTimerControlMode, true);
        j.evalCurveVec3Lerp(v, curve, zero);
        // For source 2 the value is 7 - 1 = 6, with neither the step count nor the blend added.
        // The other sources are unaffected by the mode.
        EXPECT_FLOAT_EQ(v.x, c.source == 2 ? 6.0f : t + 0.5f) << c.source;
        mEffect.setControl(uEffect::kTimerControlMode, false);
    }
    // parent is a local that is destroyed before the fixture's effect, so the effect must not keep
    // pointing at it.
    mEffect.mpParentEffect = nullptr;
}

// A camera whose eye sits at a given point, looking down +z.
class EyeCamera : public uCamera {
public:
    explicit EyeCamera(const JxVector3& eye) { mCameraPos = eye; }
    // The view has no rotation, just the negated eye position in row 3, where this matrix layout
    // keeps the translation.
    JxMatrix44 getViewMatrix() override {
        JxMatrix44 m = JxMatrix44::identity();
        m.m[3][0] = -mCameraPos.x;
        m.m[3][1] = -mCameraPos.y;
        m.m[3][2] = -mCameraPos.z;
        return m;
    }
    JxMatrix44 getProjectionMatrix() override { return JxMatrix44::identity(); }
};

// Row 3 gives the translation, which the camera test compares through this as well.
Eigen::Vector3d rowOf(const JxMatrix44& m, int r) {
    return Eigen::Vector3d(m.m[r][0], m.m[r][1], m.m[r][2]);
}

// A camera-facing joint (record word 1 bit 17) turns both its matrices freely to face the eye
// of the first camera its effect is drawn through: row 2 points from the eye to the joint,
// row 0 is the camera's up vector crossed with it, and when the two are parallel the old row 0
// gives the basis. Rows come out unit length; the translation stays.
TEST_F(JointTest, CameraFacingJointsFaceTheEyeWithTheCamerasUpVector) {
    using V = Eigen::Vector3d;
    struct Case {
        const char* name;
        V position, position2, eye, up;
        V rows[3];  // both matrices' rows where the up vector gives none (fallback)
        bool fallback;
    };
    const V s2 = V(1, 1, 0).normalized();
    // The first two cases take their expected rows from the formula further down. In the third the
    // direction (0, -1, 0) is parallel to the up vector, so the cross product vanishes. The old
    // row 0 of (1, 0, 0) is kept, and row 1 is row 2 crossed with row 0, which is (0, 0, 1).
    const Case cases[] = {
        {"beside the eye", V(5, 0, 0), V(0, 2, -4), V(0, 0, 10), V(0, 1, 0), {}, false},
        {"tilted up vector", V(-3, 1, 2), V(1, 1, 1), V(2, -4, 8), s2, {}, false},
        {"eye straight above", V(0, 0, 0), V(0, 0, 0), V(0, 10, 0), V(0, 1, 0),
         {V(1, 0, 0), V(0, 0, 1), V(0, -1, 0)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sRender render;
        render.setBackBufferSize(0, 0);
        auto units = std::make_unique<sUnit>();
        auto cameras = std::make_unique<sCamera>();
        cameras->setScreenRect({0, 0, 100, 100});
        auto* camera = new EyeCamera({float(c.eye.x()), float(c.eye.y()), float(c.eye.z()), 0.0f});
        camera->mCameraUp = {float(c.up.x()), float(c.up.y()), float(c.up.z()), 0.0f};
        ASSERT_TRUE(units->addUnit(0, camera));
        cameras->bindCamera(2, camera);
        cameras->getViewport(2).mVisible = true;
        cameras->update();
        camera->moveLate();
        // Bit 2 matches index 2, under which the camera was bound and its viewport made visible.
        mEffect.setDrawView(0x4);

        JointList l;
        // Bits 16 and 17 ask for the camera and bit 4 for the second transform, without which the
        // second matrix would not be worked out from its own position.
        l.b.setU32(l.record + 0x04, 0x30010);  // camera relative, facing it; a second transform
        for (int i = 0; i < 3; ++i) {
            l.b.setF32(l.record + 0x20 + 4 * i, float(c.position[i]));
            l.b.setF32(l.record + 0x40 + 4 * i, float(c.position2[i]));
        }
        uEffectJoint& j = setUp(l, false);
        ASSERT_NE(j.mFlags & uEffectJoint::kFaceCamera, 0);
        mEffect.updateJoint(&j);

        const JxMatrix44* matrices[2] = {&j.mMatrix, &j.mSecondMatrix};
        const V positions[2] = {c.position, c.position2};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "first matrix" : "second matrix");
            const JxMatrix44& m = *matrices[k];
            V rows[3];
            if (c.fallback) {
                for (int r = 0; r < 3; ++r) rows[r] = c.rows[r];
            } else {
                // For the joint at (5, 0, 0) and the eye at (0, 0, 10), row 2 is (5, 0, -10)
                // normalised, about (0.447, 0, -0.894), and row 0 about (-0.894, 0, -0.447). Row 0
                // is normalised too, because the up vector need not be at right angles to row 2.
                rows[2] = (positions[k] - c.eye).normalized();
                rows[0] = c.up.cross(rows[2]).normalized();
                rows[1] = rows[2].cross(rows[0]);
            }
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR((rowOf(m, r) - rows[r]).norm(), 0.0, 1e-5)
                    << "row " << r << ": " << rowOf(m, r).transpose() << " vs "
                    << rows[r].transpose();
                EXPECT_EQ(m.m[r][3], 0.0f);
            }
            EXPECT_NEAR((rowOf(m, 3) - positions[k]).norm(), 0.0, 1e-5) << "the translation stays";
        }
        // The effect stops naming the view before the camera system and the units go, as the
        // fixture's effect lives on into the next case.
        mEffect.setDrawView(0);
        cameras.reset();
        units.reset();
    }
}

// A symmetric joint (record word 1 bit 0) of an effect in parent-symmetry mode on a model
// mirrors its offset in x and hangs on the mirror partner of its parent joint; on a unit that
// is not a model, or without the mode, it does neither.
TEST_F(JointTest, SymmetricJointsOnAModelMirrorOntoThePartnerJoint) {
    datagen::ModelFile f = model_test::skeletonFile({255, 0, 0}, 20);
    // Joints 1 and 2 name each other as mirror partners; joint 0 is left without one.
    f.joints[1].symmetry = 2;
    f.joints[2].symmetry = 1;
    auto resource = base_model_test::loadModel(f);
    ASSERT_TRUE(resource);
    uModel model;
    model.setModelResource(resource.get());
    ASSERT_EQ(model.getJointNum(), 3u);
    // The two partners stand at different places on different axes, so the position that comes out
    // tells which of them the effect joint hangs on.
    model.getJoint(1).setWorldPosition(0.0f, 50.0f, 0.0f);
    model.getJoint(2).setWorldPosition(100.0f, 0.0f, 0.0f);
    cUnit plain;

    JointList l;
    l.b.setU32(l.record + 0x04, 0x1);  // symmetric
    l.b.setF32(l.record + 0x20, 5.0f);
    l.b.setF32(l.record + 0x24, 2.0f);
    uEffectJoint& j = setUp(l, false);
    ASSERT_NE(j.mFlags & uEffectJoint::kSymmetric, 0);
    const JxMatrix44 identity = JxMatrix44::identity();
    // With an identity world frame the results below are just the parent joint's position plus the
    // offset.
    ASSERT_EQ(std::memcmp(&mEffect.getWorldFrame(), &identity, sizeof(JxMatrix44)), 0);
    auto position = [&](int32_t parentNo) {
        // Set by hand because the parent is what varies here; these numbers are the model's joint
        // numbers, where 21 is index 1 and 22 is index 2.
        j.mParentNo = parentNo;
        mEffect.updateJoint(&j);
        return j.getPosition();
    };
    struct Case {
        const char* what;
        cUnit* parent;
        bool symmetryMode;
        int32_t parentNo;
        bool model, mirrored;
        float x, y;
    };
    // Offset (5, 2) mirrors to (-5, 2). On joint 21 it lands on the partner at (100, 0), giving
    // (95, 2); without the mode it stays unmirrored on joint 21 itself at (0, 50), giving (5, 52).
    // Joint 20 has no partner, so the mirrored offset goes on joint 20.
    const Case cases[] = {
        {"model, own frame", &model, true, -1, true, true, -5.0f, 2.0f},
        {"model, partner of joint 21", &model, true, 21, true, true, 95.0f, 2.0f},
        // Joint 20 keeps its bind pose, a lift of 1 in y.
        {"model, joint 20 has no partner", &model, true, 20, true, true, -5.0f, 3.0f},
        {"model without the mode", &model, false, 21, true, false, 5.0f, 52.0f},
        {"plain unit", &plain, true, -1, false, false, 5.0f, 2.0f},
        {"no parent", nullptr, true, -1, false, false, 5.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mEffect.setControl(uBaseEffect::kParentSymmetryMode, c.symmetryMode);
        mEffect.setParentUnit(c.parent);
        // This state depends on the parent being a model and not on the mode, which is why the
        // case without the mode still expects it.
        EXPECT_EQ((mEffect.getStateWord() & uBaseEffect::kStateParentModel) != 0, c.model);
        const JxVector3 p = position(c.parentNo);
        // The same joint is used for all cases, so the later ones also show that updateJoint
        // clears the flag again.
        EXPECT_EQ((j.mFlags & uEffectJoint::kMirrored) != 0, c.mirrored);
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, c.y);
        EXPECT_FLOAT_EQ(p.z, 0.0f);
    }
    // The partner lookup itself, and the joint's own matrix for a non-symmetric request.
    mEffect.setControl(uBaseEffect::kParentSymmetryMode, true);
    mEffect.setParentUnit(&model);
    // Addresses are compared, not contents, so the lookup has to return the partner's own matrix.
    // It must work in both directions, 21 to 22 and back.
    EXPECT_EQ(&mEffect.getParentJointMatrix(21, true), &model.getJoint(2).mWorldMat);
    EXPECT_EQ(&mEffect.getParentJointMatrix(22, true), &model.getJoint(1).mWorldMat);
    EXPECT_EQ(&mEffect.getParentJointMatrix(21, false), &model.getJoint(1).mWorldMat);
    // The model is a local and is destroyed before the fixture's effect, so it is detached first.
    mEffect.setParentUnit(nullptr);
}

}  // namespace
