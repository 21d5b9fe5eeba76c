// Camera units: the free camera (parent and target joints, origin shifts, pad steering) and the
// orthographic camera.
#include "engine/render/camera_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/pad.h"
#include "engine/framework/vibration.h"
#include "os/input/pad.h"

namespace {

JxVector3 v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// Compares x, y and z only; w is ignored.
void expectNear(const JxVector3& a, const JxVector3& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The tolerance is absolute. Floats just below 2048 lie about 0.00012 apart, so translations of
// that size have to match exactly, which they can because both sides come from the same function.
bool sameMatrix(const JxMatrix44& a, const JxMatrix44& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f) return false;
    return true;
}

// Expected matrices use the same look-at function as the cameras, so the tests check which eye,
// target and up are fed in, not the look-at arithmetic.
JxMatrix44 lookAt(const JxVector3& eye, const JxVector3& target, const JxVector3& up) {
    JxMatrix44 m;
    setLookAtRH(m, eye, target, up);
    return m;
}

// Joints: joint j of a unit is a translation by (1000 x j, unit marker, 0); other units unknown.
class JointLink : public sVibrationLink {
public:
    bool getJointMatrix(cUnit* unit, int32_t joint, JxMatrix44* out) override {
        for (size_t i = 0; i < units.size(); ++i) {
            if (units[i] != unit) continue;
            *out = JxMatrix44::identity();
            out->m[3][0] = 1000.0f * float(joint);
            // The y offset is the unit's place in the list plus one, so a result shows which unit
            // and joint were used: joint 2 of the first unit gives (2000, 1, 0).
            out->m[3][1] = float(i + 1);
            return true;
        }
        return false;
    }
    bool getViewportCameraPosition(uint32_t, JxVector3*) override { return false; }
    // Not owned. Emptying the list makes every unit unknown to the link.
    std::vector<cUnit*> units;
};

// Adds nothing to cUnit; the tests need only its state and its address.
class uCamUnitTestModel : public cUnit {};

// Installs a fake joint link for each test and puts the earlier one back afterwards, because the
// link is global state shared by all cameras.
class FreeCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedLink = sVibration::getLink();
        sVibration::setLink(&mLink);
        // Both units must be active, or jointPoint would skip the link and hand back the raw
        // points.
        parent.setState(cUnit::kStateActive);
        target.setState(cUnit::kStateActive);
        // The order matters: parent gets y offset 1 and target gets 2.
        mLink.units = {&parent, &target};
    }
    // mLink dies with the fixture, so the global pointer must not be left on it.
    void TearDown() override { sVibration::setLink(mSavedLink); }

    sVibrationLink* mSavedLink = nullptr;
    JointLink mLink;
    uCamUnitTestModel parent, target;
    uFreeCamera camera;
};

// Adds a parent, then a target unit, then takes them away again, checking getViewMatrix and
// getTargetPosition together because each resolves the target by its own code.
TEST_F(FreeCameraTest, ViewAndProjectionFollowParentAndTargetJoints) {
    camera.mCameraPos = v3(0, 0, -10);
    camera.mTargetPos = v3(0, 0, 0);
    EXPECT_TRUE(
        sameMatrix(camera.getViewMatrix(), lookAt(v3(0, 0, -10), v3(0, 0, 0), v3(0, 1, 0))));
    expectNear(camera.getTargetPosition(), v3(0, 0, 0));

    // A parent carries eye and target.
    camera.mpParent = &parent;
    camera.mParentNo = 2;
    EXPECT_TRUE(
        sameMatrix(camera.getViewMatrix(), lookAt(v3(2000, 1, -10), v3(2000, 1, 0), v3(0, 1, 0))));
    expectNear(camera.getTargetPosition(), v3(2000, 1, 0));

    // A target unit carries the target only.
    camera.mpTarget = &target;
    // Joint 1 of the second unit gives (1000, 2, 0). The parent's offset is not added on top,
    // while the eye stays on the parent.
    camera.mTargetNo = 1;
    EXPECT_TRUE(
        sameMatrix(camera.getViewMatrix(), lookAt(v3(2000, 1, -10), v3(1000, 2, 0), v3(0, 1, 0))));
    expectNear(camera.getTargetPosition(), v3(1000, 2, 0));

    // An ending parent is dropped by the next move; a joint nobody knows leaves the point alone.
    parent.setState(cUnit::kStateDying);
    camera.move();
    EXPECT_EQ(camera.mpParent, nullptr);
    EXPECT_EQ(camera.mpTarget, &target);
    // mpTarget is still set here, so the raw (0, 0, 0) shows the fallback for a failed joint
    // lookup, not for a missing unit.
    mLink.units = {};
    expectNear(camera.getTargetPosition(), v3(0, 0, 0));

    // Four different values, so that swapped arguments in the projection call would show up.
    camera.mNearPlane = 2.0f;
    camera.mFarPlane = 500.0f;
    camera.mFov = 60.0f;
    camera.mAspect = 2.0f;
    JxMatrix44 p;
    setPerspectiveFovRH(p, 2.0f, 500.0f, 60.0f * 0.017453292f, 2.0f);
    EXPECT_TRUE(sameMatrix(camera.getProjectionMatrix(), p));
}

TEST_F(FreeCameraTest, OriginShiftsMoveOnlyWhatHangsOnNothing) {
    struct Case {
        bool parent, target;
        JxVector3 eye, aim;
    };
    // All four combinations of parent and target. Both points start at zero, so each expected
    // value is either the whole offset or nothing.
    for (const Case& c :
         {Case{false, false, v3(1, 2, 3), v3(1, 2, 3)}, Case{true, false, v3(0, 0, 0), v3(1, 2, 3)},
          Case{false, true, v3(1, 2, 3), v3(0, 0, 0)},
          Case{true, true, v3(0, 0, 0), v3(0, 0, 0)}}) {
        // A new camera for each case keeps shifts from adding up. The joint numbers stay at -1, as
        // shiftOrigin looks only at the unit pointers.
        uFreeCamera cam;
        cam.mCameraPos = v3(0, 0, 0);
        cam.mTargetPos = v3(0, 0, 0);
        cam.mpParent = c.parent ? &parent : nullptr;
        cam.mpTarget = c.target ? &target : nullptr;
        cam.shiftOrigin(v3(1, 2, 3), 0);
        expectNear(cam.mCameraPos, c.eye);
        expectNear(cam.mTargetPos, c.aim);
    }
}

TEST_F(FreeCameraTest, PropertiesIncludeTheJointNumbers) {
    JxPropertyList list;
    camera.registerProperties(&list);
    // In order of addition after the camera's own.
    std::vector<std::string> names;
    // getAt returns null past the last entry, which ends the loop. A null name is stored as an
    // empty string so it can be compared.
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i)
        names.push_back(p->mName ? p->mName : "");
    const std::vector<std::string> tail = {
        "Coord", "mpParent", "mParentNo",   "mpTarget",      "mTargetNo",
        "",      "Control",  "mControlPad", "mControlSpeed", "mPadControl"};
    // Must stop the test on failure, since the next line steps back from the end by the length of
    // the tail.
    ASSERT_GE(names.size(), tail.size());
    // Compares only the end of the list, so properties added by base classes do not disturb the
    // check.
    EXPECT_EQ(std::vector<std::string>(names.end() - long(tail.size()), names.end()), tail);
    EXPECT_NE(std::find(names.begin(), names.end(), "mFov"), names.end());
    // Set after registration on purpose: reading 7 back shows that the property refers to the
    // field and not to a copy.
    camera.mParentNo = 7;
    JxProperty* parentNo = list.findPropertyByName("mParentNo");
    ASSERT_NE(parentNo, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(parentNo->mpData), 7);
}

// Pad steering: camera at the origin looking down -z (target (0, 0, -100)).
class PadSteerTest : public FreeCameraTest {
protected:
    void SetUp() override {
        FreeCameraTest::SetUp();
        os::pad::reset();
        // steer gets its pads from sPad::getInstance and returns at once without one, so an sPad
        // has to exist before the camera moves.
        mPads = std::make_unique<sPad>();
        camera.mCameraPos = v3(0, 0, 0);
        camera.mTargetPos = v3(0, 0, -100);
        camera.mControlPad = 1;
        camera.mPadControl = true;
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp.
        mPads.reset();
        os::pad::reset();
        FreeCameraTest::TearDown();
    }
    // Pad 1 matches mControlPad, which leaves pad 0 free to test the button that is read from the
    // first pad.
    sPad::Pad& pad() { return mPads->mPad[1]; }
    std::unique_ptr<sPad> mPads;
};

TEST_F(PadSteerTest, SmallDeflectionsDoNothingAndShouldersMultiplyBySixteen) {
    // One below the step of 8191, so the integer division gives zero for either sign.
    pad().mLx = 8190;
    pad().mLy = -8190;
    pad().mRx = 8190;
    camera.move();
    expectNear(camera.mCameraPos, v3(0, 0, 0));
    expectNear(camera.mTargetPos, v3(0, 0, -100));

    pad().mLx = 32767;  // 4 steps to the right: 8 units, x 16 with both shoulders
    pad().mLy = 0;
    pad().mRx = 0;
    pad().mOn = sPad::RT | sPad::LT;
    camera.move();
    expectNear(camera.mCameraPos, v3(128, 0, 0));
    expectNear(camera.mTargetPos, v3(128, 0, -100));

    // Without pad control nothing moves.
    camera.mPadControl = false;
    // The stick and triggers are still held, so only the cleared flag can stop the movement.
    camera.move();
    expectNear(camera.mCameraPos, v3(128, 0, 0));
}

TEST_F(PadSteerTest, DepthModeMovesAlongTheViewAxis) {
    pad().mLy = 16382;  // 2 steps up: forward, 2 x 10 units
    pad().mOn = sPad::RB;
    camera.move();
    expectNear(camera.mCameraPos, v3(0, 0, -20));
    // The first pad's "up" selects depth mode for every pad.
    pad().mOn = 0;
    mPads->mPad[0].mOn = sPad::UP;
    // Half the time step halves the move: 2 steps x 10 x 0.5 is 10, from -20 to -30.
    camera.mDeltaTime = 0.5f;
    camera.move();
    expectNear(camera.mCameraPos, v3(0, 0, -30));
}

TEST_F(PadSteerTest, ZoomStopsAtTwiceTheNearPlane) {
    camera.mNearPlane = 16.0f;
    pad().mOn = sPad::LB;
    pad().mLy = 32767;  // 4 steps: 40 units closer
    camera.move();
    expectNear(camera.mCameraPos, v3(0, 0, -40));
    // The distance is now 60 and another 40 would leave 20, under the limit of 32, so the step is
    // cut to 28 and the eye stops at -68.
    camera.move();
    expectNear(camera.mCameraPos, v3(0, 0, -68));  // 32 from the target, no closer
    expectNear(camera.mTargetPos, v3(0, 0, -100));
}

TEST_F(PadSteerTest, TheRightStickTurnsAboutTheEye) {
    pad().mRx = -32767;  // 4 steps left: yaw of +4/3 degrees about y
    camera.move();
    // About 0.0233 radians, which puts the target near (-2.327, 0, -99.973).
    const float angle = 4.0f * 0.017453292f * 0.33333334f;
    expectNear(camera.mCameraPos, v3(0, 0, 0));
    expectNear(camera.mTargetPos, v3(-100 * std::sin(angle), 0, -100 * std::cos(angle)));
    // Up lies along the yaw axis, so this turn leaves it alone.
    expectNear(camera.mCameraUp, v3(0, 1, 0));
    EXPECT_NEAR(vecLength(camera.mTargetPos), 100.0f, 1e-3f);
}

TEST_F(PadSteerTest, DegenerateDirectionsLeaveNoNaN) {
    auto finite = [](const JxVector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    // Eye on the target: zooming and turning divide by no zero length.
    camera.mTargetPos = camera.mCameraPos;
    pad().mOn = sPad::LB;
    pad().mLy = 32767;
    pad().mRy = 32767;
    camera.move();
    EXPECT_TRUE(finite(camera.mCameraPos));
    EXPECT_TRUE(finite(camera.mTargetPos));
    EXPECT_TRUE(finite(camera.mCameraUp));
    // Looking straight along the up vector: the pitch axis has no length and turns nothing.
    camera.mCameraPos = v3(0, 0, 0);
    camera.mTargetPos = v3(0, 100, 0);
    // Clears zoom and movement so that only the turn could change the target.
    pad().mOn = 0;
    pad().mLy = 0;
    camera.move();
    EXPECT_TRUE(finite(camera.mTargetPos));
    expectNear(camera.mTargetPos, v3(0, 100, 0));
    expectNear(camera.mCameraUp, v3(0, 1, 0));
}

TEST(OrthoCamera, LooksFromMinus700AndScalesItsView) {
    uOrthoCamera camera;
    expectNear(camera.mCameraPos, v3(0, 0, -700));
    expectNear(camera.mTargetPos, v3(0, 0, 0));
    expectNear(camera.getWorldPosition(), v3(0, 200, -700));  // the base values until a late move
    camera.mAspect = 2.0f;
    camera.mScale = 2.0f;
    const JxMatrix44 p = camera.getProjectionMatrix();
    // The view is 2 x 500 / 2 = 500 wide and 500 / 2 = 250 high, and the diagonal entries are 2
    // divided by those sizes.
    EXPECT_FLOAT_EQ(p.m[0][0], 2.0f / 500.0f);
    EXPECT_FLOAT_EQ(p.m[1][1], 2.0f / 250.0f);
    EXPECT_TRUE(
        sameMatrix(camera.getViewMatrix(), lookAt(v3(0, 0, -700), v3(0, 0, 0), v3(0, 1, 0))));
    JxPropertyList list;
    camera.registerProperties(&list);
    EXPECT_NE(list.findPropertyByName("mViewHeight"), nullptr);
    EXPECT_NE(list.findPropertyByName("Orthographic Camera"), nullptr);
    // The base camera's group must be absent, since this class registers the shared fields itself
    // and would otherwise list them twice.
    EXPECT_EQ(list.findPropertyByName("Camera"), nullptr);
}

}  // namespace
