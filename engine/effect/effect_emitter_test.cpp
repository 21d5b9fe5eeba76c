/*
 * Drives emitters by calling move() by hand and reads the created effects back from their unit
 * line or through getCurrentEffect(). The unit system is never run, so a new effect stays in the
 * born state and its fields show just what the emitter wrote. The tests go through both trigger
 * modes, the end types, line choice, placement by parent and camera, and the control bits. A last
 * group checks that emitters and other holders of counted resources survive being given the same
 * resource twice.
 */
#include "engine/effect/effect_emitter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/property_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/linked_units.h"
#include "engine/effect/projection_effect.h"
#include "engine/effect/simple_effect.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/render_target_texture.h"

namespace {

using effecttest::EflImage;

class EffectEmitterTest : public ::testing::Test {
protected:
    // The emitter is not added to the unit system, so its line and active state are set by hand.
    // The list has a single entry and a single joint.
    EffectEmitterTest() {
        for (uint32_t n = 0; n < sUnit::kMaxLines; ++n) mUnits.getLine(n)->setParallel(false);
        EflImage img;
        img.entries = {{}};
        img.joints = {{}};
        mList = effecttest::loadList(img.build());
        mEmitter.setMoveLine(2);
        mEmitter.setState(cUnit::kStateActive);
        mEmitter.setEffectList(mList);
    }
    // The emitter gives up its list first, because that may still end a held effect, which must
    // not be gone yet. The units go next, and the loader's own reference to the list last.
    ~EffectEmitterTest() override {
        mEmitter.setEffectList(nullptr);
        mUnits.clearAll();
        mList->release();
    }
    uint32_t effectsOn(uint32_t line) { return mUnits.getLine(line)->getUnitNum(); }
    // The cast holds because these tests put nothing but effects on the unit lines. New effects
    // are appended, so getNext() walks them in order of creation.
    uEffect* firstOn(uint32_t line) { return static_cast<uEffect*>(mUnits.getLine(line)->getFirst()); }

    effecttest::StubResources mResources;
    sEffect mEffects;
    sUnit mUnits;
    rEffectList* mList = nullptr;
    uEffectEmitter mEmitter;
};

// After trigger f the line holds f effects, and the extra move() in each round adds none. The
// emitter holds none of them; the link is the effect's mpWatched.
TEST_F(EffectEmitterTest, FireAndForgetMakesOneWatchingEffectPerTrigger) {
    for (int f = 1; f <= 3; ++f) {
        mEmitter.mEmitFlag = true;
        mEmitter.move();
        EXPECT_FALSE(mEmitter.mEmitFlag);
        EXPECT_EQ(effectsOn(8), static_cast<uint32_t>(f));
        mEmitter.move();  // no trigger, nothing new
        EXPECT_EQ(effectsOn(8), static_cast<uint32_t>(f));
    }
    uEffect* e = firstOn(8);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mpWatched, &mEmitter);
    EXPECT_EQ(e->getEffectList(), mList);
    EXPECT_NE(e->getControl() & uBaseEffect::kEventMode, 0u);
    EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
}

// The end type is changed to 1 only after the effect exists, which shows that the emitter's
// present value decides. The killed effect still occupies its place in the unit system, so the
// next one must be a different object.
TEST_F(EffectEmitterTest, ControlModeKeepsOneEffectAndEndsItByTheEndType) {
    mEmitter.mControlFlag = 0x1 | 0x100;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* first = mEmitter.getCurrentEffect();
    ASSERT_NE(first, nullptr);
    mEmitter.mPlaySpeed = 2.0f;
    mEmitter.move();
    EXPECT_EQ(effectsOn(8), 1u);
    EXPECT_EQ(first->mDeltaTimeCoef, 2.0f);
    mEmitter.mEmitFlag = false;
    mEmitter.mEndType = 1;
    mEmitter.move();
    EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
    EXPECT_EQ(first->getState(), cUnit::kStateDying);
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    EXPECT_NE(mEmitter.getCurrentEffect(), nullptr);
    EXPECT_NE(mEmitter.getCurrentEffect(), first);
    // The effect ends by itself: the emitter forgets it, clears the trigger, makes no new one.
    mEmitter.getCurrentEffect()->kill();
    mEmitter.move();
    EXPECT_FALSE(mEmitter.mEmitFlag);
    EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
    mEmitter.move();
    EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
}

// The effect is still in the born state afterwards, so it was neither killed nor finished, only
// released from the emitter's hold.
TEST_F(EffectEmitterTest, EndTypeThreeOnlyForgetsTheEffect) {
    mEmitter.mControlFlag = 0x1;
    mEmitter.mEndType = 3;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = mEmitter.getCurrentEffect();
    ASSERT_NE(e, nullptr);
    mEmitter.mEmitFlag = false;
    mEmitter.move();
    EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
    EXPECT_EQ(e->getState(), cUnit::kStateBorn);
}

TEST_F(EffectEmitterTest, EffectLinesAlwaysFollowTheEmitterAndStayOnTheLines) {
    // A write of 0 stands for calling start() on the stored line; other values go to
    // setEffectMoveLine() and the stored line plays no part.
    struct Case {
        uint32_t own, stored, write, expect;
    };
    const uint32_t last = mUnits.getLineCount() - 1;
    const Case cases[] = {{10, 8, 0, 11}, {10, 8, 5, 11}, {10, 8, 10, 11}, {10, 8, 11, 11}, {10, 8, 20, 20}, {10, 8, 70, last}, {last, 8, 0, last}};
    for (const Case& c : cases) {
        uEffectEmitter em;
        em.setMoveLine(c.own);
        em.mEffectMoveLine = static_cast<uint16_t>(c.stored);
        if (c.write == 0)
            em.start();
        else
            em.setEffectMoveLine(c.write);
        EXPECT_EQ(em.mEffectMoveLine, c.expect) << c.own << " " << c.write;
    }
    mEmitter.mEffectMoveLine = 200;  // written directly: creation still lands on a line
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    EXPECT_EQ(effectsOn(last), 1u);
}

TEST_F(EffectEmitterTest, PlacementByParentAndAngles) {
    // The active state is needed: move() drops a parent that is not alive, and the effect would
    // then be placed by mPos.
    struct Parent : uCoord {
        Parent() { setState(kStateActive); }
    } parent;
    parent.mWorldMatrix.m[3][0] = 100.0f;
    mEmitter.mpParent = &parent;
    mEmitter.mParentConstType = 2;
    mEmitter.mOfs = {0, 5, 0, 0};
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = firstOn(8);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->mPos.x, 100.0f);
    // The offset places the frame and is then carried once more through it.
    EXPECT_FLOAT_EQ(e->mPos.y, 10.0f);
    EXPECT_EQ(e->mpParent, nullptr);
    // A dying parent counts as gone. The next move() clears mpParent before creating, so the
    // second effect takes the emitter's mPos instead.
    parent.setState(cUnit::kStateDying);
    mEmitter.mPos = {1, 2, 3, 0};
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    EXPECT_EQ(mEmitter.mpParent, nullptr);
    auto* second = static_cast<uEffect*>(firstOn(8)->getNext());
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->mPos.z, 3.0f);

    JxPropertyList list;
    mEmitter.registerProperties(&list);
    JxProperty* angle = list.findPropertyByName("mAngle");
    ASSERT_NE(angle, nullptr);
    for (uint8_t order = 0; order < 6; ++order) {
        mEmitter.mOrder = order;
        // Zero angles must give the identity in each of the six orders, with exact values and not
        // just close ones.
        angle->setVector3({0, 0, 0, 0});
        EXPECT_EQ(mEmitter.mQuat.w, 1.0f);
        EXPECT_EQ(mEmitter.mQuat.x, 0.0f);
        angle->setVector3({2.5f, -1.0f, 3.0f, 0});
        EXPECT_GE(mEmitter.mQuat.w, 0.0f);
        // The angles are read in the emitter's own rotation order.
        const JxVector4 want = eulerToQuaternion({2.5f, -1.0f, 3.0f, 0}, order);
        EXPECT_NEAR(want.x * mEmitter.mQuat.x + want.y * mEmitter.mQuat.y + want.z * mEmitter.mQuat.z +
                        want.w * mEmitter.mQuat.w,
                    1.0f, 1e-5f);
        const JxVector3 back = angle->getVector3();
        const JxVector4 again = eulerToQuaternion(back, order);
        // A quaternion and its negative describe the same rotation, so the absolute value of the
        // dot product is compared. The angles themselves may differ from those written and still
        // mean the same turn.
        EXPECT_NEAR(std::fabs(again.x * mEmitter.mQuat.x + again.y * mEmitter.mQuat.y + again.z * mEmitter.mQuat.z +
                              again.w * mEmitter.mQuat.w),
                    1.0f, 1e-4f);
    }
    list.releaseAll();
}

// The view direction (10, -10, 0) loses its vertical part and becomes (1, 0, 0). That is a quarter
// turn about +Y, so the up row stays (0, 1, 0) and the forward row is +X. With no offset the frame
// sits at the camera, at height 10.
TEST_F(EffectEmitterTest, CameraFacingHorizontallyIgnoresThePitch) {
    sCamera cameras;
    uFreeCamera camera;
    camera.setState(cUnit::kStateActive);
    camera.mCameraPos = {0, 10, 0, 0};
    camera.mTargetPos = {10, 0, 0, 0};  // looking down at 45 degrees along +X
    cameras.bindCamera(0, &camera);
    // Called before the frame is read, as the emitter uses the camera's world position and target,
    // not the fields set above.
    camera.moveLate();
    mEmitter.mpCamera = &camera;
    mEmitter.mCameraConstType = 1;
    const JxMatrix44 f = mEmitter.getCameraFrame();
    EXPECT_NEAR(f.m[1][0], 0.0f, 1e-5f);
    EXPECT_NEAR(f.m[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(f.m[2][0], 1.0f, 1e-5f);  // forward turned onto +X
    EXPECT_NEAR(f.m[3][1], 10.0f, 1e-4f);
    // With the pitch kept, the direction normalizes to (0.707, -0.707, 0), whose y is the value
    // expected below.
    mEmitter.mCameraConstType = 2;
    const JxMatrix44 g = mEmitter.getCameraFrame();
    EXPECT_NEAR(g.m[2][1], -0.70710677f, 1e-5f);  // fully facing: forward points down too
    // The camera is destroyed before the camera system, so it is unbound while it still exists.
    cameras.bindCamera(0, nullptr);
}

// Goes through the choices in turn: no camera bound, then the current camera, then an own camera,
// and at last an effect created with the current one.
TEST_F(EffectEmitterTest, WithoutItsOwnCameraTheEmitterFacesTheCurrentOne) {
    sCamera cameras;
    uFreeCamera camera;
    camera.setState(cUnit::kStateActive);
    camera.mCameraPos = {5, 0, 0, 0};
    camera.mTargetPos = {5, 0, -10, 0};  // looking along -Z: a half turn about +Y
    camera.moveLate();
    mEmitter.mCameraConstType = 2;
    mEmitter.mOfs = {1, 2, 3, 0};
    // No camera anywhere: the local frame.
    const JxMatrix44 local = mEmitter.getCameraFrame();
    EXPECT_FLOAT_EQ(local.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(local.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(local.m[3][2], 3.0f);
    cameras.bindCamera(0, &camera);
    // The direction is exactly -Z, so the fixed half turn about +Y applies. It maps the offset (1,
    // 2, 3) to (-1, 2, -3), and adding the camera position (5, 0, 0) gives (4, 2, -3).
    const JxMatrix44 f = mEmitter.getCameraFrame();
    EXPECT_NEAR(f.m[0][0], -1.0f, 1e-5f);
    EXPECT_NEAR(f.m[2][2], -1.0f, 1e-5f);  // forward turned onto -Z
    // The offset turned with the camera and moved to its position.
    EXPECT_NEAR(f.m[3][0], 5.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(f.m[3][1], 2.0f, 1e-4f);
    EXPECT_NEAR(f.m[3][2], -3.0f, 1e-4f);
    // An own camera comes first.
    uFreeCamera own;
    own.setState(cUnit::kStateActive);
    own.mCameraPos = {0, 0, 0, 0};
    // Looks along +Z, which needs no turn, so the sign of the forward z tells this camera from the
    // bound one.
    own.mTargetPos = {0, 0, 10, 0};
    own.moveLate();
    mEmitter.mpCamera = &own;
    EXPECT_NEAR(mEmitter.getCameraFrame().m[2][2], 1.0f, 1e-5f);
    mEmitter.mpCamera = nullptr;
    // Placed by the current camera when the effect is made.
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = firstOn(8);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->mWorldMatrix.m[3][0], 4.0f, 1e-4f);
    EXPECT_NEAR(e->mWorldMatrix.m[3][2], -3.0f, 1e-4f);
    cameras.bindCamera(0, nullptr);
}


// Only end type 1 kills the held effect; finishing and releasing the hold leave it to end by
// itself, and every end type forgets it.
TEST_F(EffectEmitterTest, OnlyEndTypeOneKillsTheHeldEffect) {
    // Type 3 stands for the values that endEffect() has no action for.
    for (uint8_t endType : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(endType));
        mEmitter.mControlFlag = 0x1;
        mEmitter.mEndType = endType;
        mEmitter.mEmitFlag = true;
        mEmitter.move();
        uEffect* e = mEmitter.getCurrentEffect();
        ASSERT_NE(e, nullptr);
        mEmitter.mEmitFlag = false;
        mEmitter.move();
        EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
        EXPECT_EQ(e->getState() == cUnit::kStateDying, endType == 1);
        e->kill();
    }
}

// Fire and forget ends nothing: the effects it made play on when it fires again.
TEST_F(EffectEmitterTest, FiringAgainLeavesEarlierEffectsAlive) {
    // With end type 1 an earlier effect would be killed if firing again ended it, so its born
    // state shows that it was left alone.
    mEmitter.mEndType = 1;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* first = firstOn(8);
    ASSERT_NE(first, nullptr);
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    EXPECT_EQ(first->getState(), cUnit::kStateBorn);
    // An effect still held from control mode is ended by the end type before firing.
    mEmitter.mControlFlag = 0x1;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* held = mEmitter.getCurrentEffect();
    ASSERT_NE(held, nullptr);
    // The trigger is still set when the control bits go to zero, so this move() ends the held
    // effect, fires a new one and clears the trigger.
    mEmitter.mControlFlag = 0;
    mEmitter.move();
    EXPECT_EQ(held->getState(), cUnit::kStateDying);
    EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
    EXPECT_FALSE(mEmitter.mEmitFlag);
}

TEST_F(EffectEmitterTest, ANewListEndsTheHeldEffectByTheEndType) {
    mEmitter.mControlFlag = 0x1;
    mEmitter.mEndType = 1;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = mEmitter.getCurrentEffect();
    ASSERT_NE(e, nullptr);
    // End type 1 would show here as a dying effect if setEffectList() ended the effect without
    // comparing the lists first.
    mEmitter.setEffectList(mList);  // the same list: the effect stays
    EXPECT_EQ(mEmitter.getCurrentEffect(), e);
    EXPECT_EQ(e->getState(), cUnit::kStateBorn);
    EflImage img;
    img.entries = {{}};
    img.joints = {{}};
    rEffectList* other = effecttest::loadList(img.build());
    mEmitter.setEffectList(other);
    EXPECT_EQ(mEmitter.getCurrentEffect(), nullptr);
    EXPECT_EQ(e->getState(), cUnit::kStateDying);
    // Gives up the emitter's reference to the other list, so the release below drops the last one
    // the test knows of.
    mEmitter.setEffectList(mList);
    other->release();
}

// End type 3 would only forget the effect, so its dying state shows that kill() does not go by the
// end type. The fix flag changes the outcome for the emitter's state alone.
TEST_F(EffectEmitterTest, KillEndsTheEffectAndListButSparesAProtectedEmitter) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        uEffectEmitter em;
        em.setMoveLine(2);
        em.setState(cUnit::kStateActive);
        em.setFixFlag(fixed);
        em.setEffectList(mList);
        em.mControlFlag = 0x1;
        em.mEndType = 3;
        em.mEmitFlag = true;
        em.move();
        uEffect* e = em.getCurrentEffect();
        ASSERT_NE(e, nullptr);
        em.kill();
        EXPECT_EQ(em.getState(), fixed ? cUnit::kStateActive : cUnit::kStateDying);
        EXPECT_EQ(e->getState(), cUnit::kStateDying);
        EXPECT_EQ(em.getCurrentEffect(), nullptr);
        EXPECT_EQ(em.getEffectList(), nullptr);
    }
}

TEST_F(EffectEmitterTest, ShiftingTheOriginMovesThePosition) {
    mEmitter.mPos = {1, 2, 3, 0};
    mEmitter.shiftOrigin({10, -20, 30, 0}, 0);
    EXPECT_EQ(mEmitter.mPos.x, 11.0f);
    EXPECT_EQ(mEmitter.mPos.y, -18.0f);
    EXPECT_EQ(mEmitter.mPos.z, 33.0f);
}

// With mControlFlag at 0 applyControl() never runs, so the checked values come from creation. The
// four frame counts run from 11 to 14 so that two swapped fields would be noticed.
TEST_F(EffectEmitterTest, CreationHandsTheSettingsToTheEffect) {
    mEmitter.mEventMode = false;
    mEmitter.mTimerControlMode = true;
    mEmitter.mPlaySpeed = 0.5f;
    mEmitter.mGeneratorScale = {2, 3, 4, 0};
    mEmitter.mParticleScale = 1.5f;
    mEmitter.mParticle3DScale = {5, 6, 7, 0};
    mEmitter.mRelationType = 3;
    mEmitter.mEndType = 2;
    mEmitter.mWaitFrame = 11;
    mEmitter.mChildLoopFrame = 12;
    mEmitter.mChildLifeFrame = 13;
    mEmitter.mChildWaitFrame = 14;
    mEmitter.mEffectTrans = false;
    mEmitter.mKillNo = 42;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = firstOn(8);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getControl() & uBaseEffect::kEventMode, 0u);
    EXPECT_NE(e->getControl() & uBaseEffect::kTimerControlMode, 0u);
    EXPECT_EQ(e->mDeltaTimeCoef, 0.5f);
    EXPECT_EQ(e->mScale.x, 2.0f);
    EXPECT_EQ(e->mScale.y, 3.0f);
    EXPECT_EQ(e->mScale.z, 4.0f);
    EXPECT_EQ(e->mParticleScale, 1.5f);
    EXPECT_EQ(e->mParticle3DScale.x, 5.0f);
    EXPECT_EQ(e->mParticle3DScale.z, 7.0f);
    EXPECT_EQ(e->getRelationType(), 3u);
    EXPECT_EQ(e->getEndType(), 2u);
    EXPECT_EQ(e->mWaitFrame, 11u);
    EXPECT_EQ(e->mChildLoopFrame, 12u);
    EXPECT_EQ(e->mChildLifeFrame, 13u);
    EXPECT_EQ(e->mChildWaitFrame, 14u);
    EXPECT_FALSE(e->getDrawFlag());
    EXPECT_EQ(e->mKillNo, 42u);
}

// In control mode each bit copies its own setting into the held effect every frame, and only
// while it is set.
TEST_F(EffectEmitterTest, ControlBitsCopyOnlyTheSettingsTheyName) {
    // Pairs a control bit with a change to the emitter and a test of whether that change reached
    // the effect. Bit 0x400 has two rows because it covers both particle scales.
    struct Case {
        uint32_t bit;
        void (*change)(uEffectEmitter&);
        bool (*copied)(const uEffect&);
    };
    const Case cases[] = {
        {0x4, [](uEffectEmitter& m) { m.mEffectTrans = false; }, [](const uEffect& e) { return !e.getDrawFlag(); }},
        {0x8, [](uEffectEmitter& m) { m.mEffectDrawMode = 7; }, [](const uEffect& e) { return e.mDrawMode == 7; }},
        {0x10, [](uEffectEmitter& m) { m.mParentNo = 3; }, [](const uEffect& e) { return e.mParentNo == 3; }},
        {0x20, [](uEffectEmitter& m) { m.mChildLoopFrame = 21; }, [](const uEffect& e) { return e.mChildLoopFrame == 21; }},
        {0x40, [](uEffectEmitter& m) { m.mChildLifeFrame = 22; }, [](const uEffect& e) { return e.mChildLifeFrame == 22; }},
        {0x80, [](uEffectEmitter& m) { m.mChildWaitFrame = 23; }, [](const uEffect& e) { return e.mChildWaitFrame == 23; }},
        {0x100, [](uEffectEmitter& m) { m.mPlaySpeed = 3.0f; }, [](const uEffect& e) { return e.mDeltaTimeCoef == 3.0f; }},
        {0x200, [](uEffectEmitter& m) { m.mTimer = 77; }, [](const uEffect& e) { return e.mTimer == 77; }},
        {0x400, [](uEffectEmitter& m) { m.mParticleScale = 2.5f; },
         [](const uEffect& e) { return e.mParticleScale == 2.5f; }},
        {0x400, [](uEffectEmitter& m) { m.mParticle3DScale = {4, 5, 6, 0}; },
         [](const uEffect& e) { return e.mParticle3DScale.y == 5.0f; }},
        {0x800, [](uEffectEmitter& m) { m.mGeneratorScale = {8, 9, 10, 0}; },
         [](const uEffect& e) { return e.mScale.x == 8.0f && e.mScale.z == 10.0f; }},
    };
    for (const Case& c : cases) {
        for (bool set : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.bit << (set ? " set" : " clear"));
            uEffectEmitter em;
            em.setMoveLine(2);
            em.setState(cUnit::kStateActive);
            em.setEffectList(mList);
            // Needed by the 0x200 row, as the timer is copied only into an effect created in
            // timer-control mode.
            em.mTimerControlMode = true;
            // In the clear case the flag must still be nonzero, or the emitter would fire and
            // forget and hold no effect. 0x8000 is a bit that applyControl() does not test.
            em.mControlFlag = set ? c.bit : 0x8000;
            em.mEmitFlag = true;
            em.move();
            uEffect* e = em.getCurrentEffect();
            ASSERT_NE(e, nullptr);
            // Changed only after creation, which copies most of these settings whatever the bits
            // are. What arrives now must have come through the bit.
            c.change(em);
            em.move();
            EXPECT_EQ(c.copied(*e), set);
            em.kill();
        }
    }
    // The timer goes only to an effect in timer-control mode.
    mEmitter.mControlFlag = 0x200;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = mEmitter.getCurrentEffect();
    ASSERT_NE(e, nullptr);
    mEmitter.mTimer = 55;
    mEmitter.move();
    EXPECT_NE(e->mTimer, 55u);
}

// Bit 0x2 alone sets nothing; the request flag is needed too, and the emitter clears it on passing
// it on. The effect never moves here, so its flag can still be read.
TEST_F(EffectEmitterTest, ChainResetIsASingleRequest) {
    mEmitter.mControlFlag = 0x2;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = mEmitter.getCurrentEffect();
    ASSERT_NE(e, nullptr);
    mEmitter.move();
    EXPECT_EQ(e->getControl() & uBaseEffect::kChainResetFlag, 0u);
    mEmitter.mChainResetFlag = true;
    mEmitter.move();
    EXPECT_NE(e->getControl() & uBaseEffect::kChainResetFlag, 0u);
    EXPECT_FALSE(mEmitter.mChainResetFlag);
}

// With the placement bit the held effect follows the emitter's position, offset and turn.
TEST_F(EffectEmitterTest, PlacementUpdatesFollowTheEmitter) {
    struct Parent : uCoord {
        Parent() { setState(kStateActive); }
    } parent;
    parent.mWorldMatrix.m[3][0] = 100.0f;
    parent.mWorldMatrix.m[3][2] = -50.0f;
    // A quarter turn about +Y.
    const JxVector4 turn = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    // No parent: the position, and the turn as a quaternion.
    mEmitter.mControlFlag = 0x1000;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = mEmitter.getCurrentEffect();
    ASSERT_NE(e, nullptr);
    mEmitter.mPos = {1, 2, 3, 0};
    mEmitter.mQuat = turn;
    mEmitter.move();
    EXPECT_EQ(e->mPos.x, 1.0f);
    EXPECT_EQ(e->mPos.z, 3.0f);
    EXPECT_EQ(e->mQuat.y, turn.y);
    // A direction instead of the quaternion along an axis code.
    mEmitter.mAxisType = 2;
    mEmitter.mDir = {1, 0, 0, 0};
    const JxVector4 before = e->mQuat;
    // The emitter's quaternion is set back to the identity, so an effect whose w is not 1 was
    // turned by the direction and not by this quaternion.
    mEmitter.mQuat = {0, 0, 0, 1};
    mEmitter.move();
    EXPECT_NE(e->mQuat.w, 1.0f);
    EXPECT_TRUE(before.w != e->mQuat.w || before.y != e->mQuat.y || e->mDir.x == 1.0f);
    mEmitter.mAxisType = 6;
    // Attached to a parent: the offset.
    mEmitter.mpParent = &parent;
    // Type 0 writes only the offset. The effect's x is still 1 from the first step, so these steps
    // depend on their order.
    mEmitter.mParentConstType = 0;
    mEmitter.mOfs = {0, 7, 0, 0};
    mEmitter.move();
    EXPECT_EQ(e->mOfs.y, 7.0f);
    EXPECT_EQ(e->mPos.x, 1.0f);
    // Placed by the parent's position.
    mEmitter.mParentConstType = 2;
    // The axis type is back to the one that uses the quaternion, so the emitter's identity
    // rotation is copied along with the parent's position.
    mEmitter.move();
    EXPECT_EQ(e->mPos.x, 100.0f);
    EXPECT_EQ(e->mPos.y, 0.0f);  // the parent's position alone, the offset not added
    EXPECT_EQ(e->mPos.z, -50.0f);
    EXPECT_EQ(e->mQuat.w, 1.0f);
    // By the parent's frame: the whole matrix, offset carried through it.
    mEmitter.mParentConstType = 1;
    // The parent has no rotation, so the offset (0, 7, 0) is simply added to (100, 0, -50). The
    // result is read from the world matrix, because this type sets up the effect with a whole
    // matrix.
    mEmitter.mPos = {0, 0, 0, 0};
    mEmitter.move();
    EXPECT_NEAR(e->mWorldMatrix.m[3][0], 100.0f, 1e-4f);
    EXPECT_NEAR(e->mWorldMatrix.m[3][1], 7.0f, 1e-4f);
    EXPECT_NEAR(e->mWorldMatrix.m[3][2], -50.0f, 1e-4f);
}

// The placement follows the effect's own joint number unless the joint-number bit hands it the
// emitter's.
TEST_F(EffectEmitterTest, PlacementFollowsTheEffectsJointUnlessTheJointBitIsSet) {
    // The joint matrix and the world matrix lie at different places, (0, 0, 300) and (100, 0, 0),
    // so the effect's position tells which one was used. Joint number -1 selects the world matrix.
    struct Parent : uCoord {
        Parent() {
            setState(kStateActive);
            mJoint.m[3][2] = 300.0f;
        }
        const JxMatrix44& getJointMatrix(int32_t) override { return mJoint; }
        JxMatrix44 mJoint = JxMatrix44::identity();
    } parent;
    parent.mWorldMatrix.m[3][0] = 100.0f;
    mEmitter.mpParent = &parent;
    mEmitter.mParentConstType = 2;
    mEmitter.mParentNo = 0;
    mEmitter.mControlFlag = 0x1000;
    mEmitter.mEmitFlag = true;
    mEmitter.move();
    uEffect* e = mEmitter.getCurrentEffect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mParentNo, 0);
    // The effect keeps joint 0 from its creation. Only the emitter's number changes, and without
    // bit 0x10 that has no influence.
    mEmitter.mParentNo = -1;
    mEmitter.move();
    EXPECT_EQ(e->mPos.x, 0.0f);
    EXPECT_EQ(e->mPos.z, 300.0f);
    // With the joint bit the new number reaches the effect and steers the placement within the
    // same move().
    mEmitter.mControlFlag = 0x1000 | 0x10;
    mEmitter.move();
    EXPECT_EQ(e->mParentNo, -1);
    EXPECT_EQ(e->mPos.x, 100.0f);
    EXPECT_EQ(e->mPos.z, 0.0f);
}

TEST_F(EffectEmitterTest, EffectsPlacedByTheParentFrameTakeTheJointNumber) {
    struct Parent : uCoord {
        Parent() { setState(kStateActive); }
    } parent;
    // One effect is made for each type, and all three stay on the line. For these types
    // createEffect() stores the joint number itself after the start call, and the effect is not
    // attached to the parent.
    for (uint8_t type : {1, 2, 3}) {
        SCOPED_TRACE(int(type));
        mEmitter.mpParent = &parent;
        mEmitter.mParentConstType = type;
        mEmitter.mParentNo = 4;
        mEmitter.mEmitFlag = true;
        mEmitter.move();
    }
    uEffect* e = firstOn(8);
    for (int i = 0; i < 3; ++i, e = static_cast<uEffect*>(e->getNext())) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mParentNo, 4);
        EXPECT_EQ(e->mpParent, nullptr);
    }
}

// A camera looking nearly, but not quite, straight back along -Z still turns the frame onto its
// own direction: only a direction within 0.999 of -Z takes the plain half turn.
TEST_F(EffectEmitterTest, CameraFacingTurnsOntoAlmostBackwardDirections) {
    sCamera cameras;
    uFreeCamera camera;
    camera.setState(cUnit::kStateActive);
    // Gives a unit direction of about (0.312, 0, -0.95). There s is sqrt(0.1), about 0.316, and
    // the quaternion about (0, 0.987, 0, 0.158), which turns +Z back onto that direction. The
    // fixed half turn would give (0, 0, -1) and fail the first check.
    const float dz = -0.95f, dx = std::sqrt(1.0f - dz * dz);
    camera.mCameraPos = {0, 0, 0, 0};
    camera.mTargetPos = {10 * dx, 0, 10 * dz, 0};
    camera.moveLate();
    mEmitter.mpCamera = &camera;
    mEmitter.mCameraConstType = 2;
    const JxMatrix44 f = mEmitter.getCameraFrame();
    EXPECT_NEAR(f.m[2][0], dx, 1e-5f);
    EXPECT_NEAR(f.m[2][1], 0.0f, 1e-5f);
    EXPECT_NEAR(f.m[2][2], dz, 1e-5f);
    EXPECT_NEAR(f.m[1][1], 1.0f, 1e-5f);
}

}  // namespace

namespace {

// A resource that counts its own ends.
int gCountedEnds = 0;
// Works for resource classes with a virtual destructor, so that a release through the base class
// is counted too.
template <class T>
struct Counted : T {
    ~Counted() override { ++gCountedEnds; }
};

// Builds the same kind of list as the fixture, but as the counting type, so it has to create and
// load the object itself. The caller owns the one reference.
Counted<rEffectList>* loadCountedList() {
    EflImage img;
    img.entries = {{}};
    img.joints = {{}};
    std::vector<uint8_t> bytes = img.build();
    auto* list = new Counted<rEffectList>;
    list->setPath("effect\\counted.efl");
    JxMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()),
                          JxMemoryStream::kModeRead);
    EXPECT_TRUE(list->load(&stream));
    return list;
}

// Hands `r` to a holder by `set`, makes the holder its only holder, sets it again and checks
// that it stays alive with that one reference until the holder gives it up.
template <class R, class Set>
void expectSettingTheHeldResourceAgainKeepsIt(const char* what, R* r, Set set) {
    SCOPED_TRACE(what);
    // The counter is shared by the calls that follow one another, so each starts from zero.
    gCountedEnds = 0;
    ASSERT_EQ(r->getRefCount(), 1);
    set(r);
    // From here on, a setter that released before adding its reference would go from 1 to 0 and
    // end the resource. Adding first goes from 1 to 2 and back to 1.
    r->release();  // the holder's reference is the only one now
    ASSERT_EQ(r->getRefCount(), 1);
    set(r);
    // Checked before the count is read, because an ended resource must not be touched.
    ASSERT_EQ(gCountedEnds, 0);
    EXPECT_EQ(r->getRefCount(), 1);
    set(nullptr);
    // The last reference given up ends the resource.
    EXPECT_EQ(gCountedEnds, 1);
}

}  // namespace

// Setting the resource a unit already holds, while the unit holds its only reference, keeps it
// alive with that one reference: effect lists of emitters and effect units, a linked wind's
// resource, a projection effect's target texture, a simple effect's vertices.
TEST_F(EffectEmitterTest, SettingTheHeldResourceAgainKeepsItsOnlyReference) {
    // The holders are plain locals outside the unit system, since only their setters are tested.
    uEffectEmitter emitter;
    expectSettingTheHeldResourceAgainKeepsIt("emitter list", loadCountedList(),
                                             [&](rEffectList* l) { emitter.setEffectList(l); });
    uEffect effect;
    expectSettingTheHeldResourceAgainKeepsIt("effect list", loadCountedList(),
                                             [&](rEffectList* l) { effect.setEffectList(l); });
    uLinkedWind wind;
    expectSettingTheHeldResourceAgainKeepsIt("wind resource", loadCountedList(),
                                             [&](rEffectList* l) { wind.setWindResource(l); });
    uProjectionEffect projection;
    // The texture and the vertices need no loading, as only their reference count matters here.
    expectSettingTheHeldResourceAgainKeepsIt(
        "projection target", new Counted<rRenderTargetTexture>,
        [&](rRenderTargetTexture* t) { projection.setRTTexture(t); });
    uSimpleEffect simple;
    expectSettingTheHeldResourceAgainKeepsIt("simple effect vertices", new Counted<rVertices>,
                                             [&](rVertices* v) { simple.setVertices(v); });
}
