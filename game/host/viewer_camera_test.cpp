// The viewer's camera: its items in the input script (parsed, refused with their line, written
// back as the same events, ignored by the game's side of the script) and the orbit control they
// and the keys drive (turns keep the distance, pans move eye and target together, dollies stop
// short of the target, reset goes back to the start).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/render/camera_unit.h"
#include "game/host/viewer_camera.h"
#include "platform/desktop/input_script.h"

namespace viewer_camera_test {

// Compares x, y and z only; the vectors' fourth component plays no part.
float distance(const JxVector3& a, const JxVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Checks the events of a mixed script by position, then parses the script's own text again and
// compares the two event lists.
TEST(ViewerCameraScript, CameraItemsParseIntoTheirOperationsAndWriteBackAlike) {
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("5 camera orbit:30,-12.5 pan:4,2 dolly:0.25\n"
                             "6 1 +start\n"
                             "9 camera reset pause step overlay dolly:-1.5\n",
                             &error))
        << error;
    const auto& e = script.events();
    // One event for each item, not for each line: three from the first line, one from the second,
    // five from the third.
    ASSERT_EQ(e.size(), 9u);
    // The first line's events in written order. An operation with a single number leaves its
    // second value at 0, as the dolly shows.
    const struct {
        InputEvent::CameraOp op;
        float a, b;
    } expected[] = {{InputEvent::kOrbit, 30.0f, -12.5f}, {InputEvent::kPan, 4.0f, 2.0f},
                    {InputEvent::kDolly, 0.25f, 0.0f}};
    for (size_t i = 0; i < 3; ++i) {
        // Items that share a line share its frame.
        EXPECT_EQ(e[i].frame, 5u);
        EXPECT_EQ(e[i].kind, InputEvent::kCamera);
        EXPECT_EQ(e[i].camera, expected[i].op);
        EXPECT_FLOAT_EQ(e[i].values[0], expected[i].a);
        EXPECT_FLOAT_EQ(e[i].values[1], expected[i].b);
    }
    EXPECT_EQ(e[3].kind, InputEvent::kPress);
    const InputEvent::CameraOp ops[] = {InputEvent::kReset, InputEvent::kPause, InputEvent::kStep,
                                        InputEvent::kOverlay, InputEvent::kDolly};
    // The third line's items start at index 4, after three camera events and one press.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(e[4 + i].kind, InputEvent::kCamera);
        EXPECT_EQ(e[4 + i].camera, ops[i]);
    }
    // A negative fraction is valid input, since it moves the eye away from the target.
    EXPECT_FLOAT_EQ(e[8].values[0], -1.5f);

    InputScript again;
    ASSERT_TRUE(again.parse(script.text(), &error)) << error << "\n" << script.text();
    ASSERT_EQ(again.events().size(), e.size());
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(again.events()[i].kind, e[i].kind) << i;
        EXPECT_EQ(again.events()[i].camera, e[i].camera) << i;
        // Compared exactly, unlike the checks above, so the written text must carry enough digits
        // for each number to read back as the same float.
        EXPECT_EQ(again.events()[i].values[0], e[i].values[0]) << i;
        EXPECT_EQ(again.events()[i].values[1], e[i].values[1]) << i;
    }
}

// Each case pairs a script with its whole error message. Besides malformed items they cover a
// number that is not finite, one that is too large (1e9, reported like a malformed one), frames
// out of order, a misspelt side, and a camera item given to a player's side.
TEST(ViewerCameraScript, BadCameraItemsAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 camera spin:3", "line 1: unknown camera item \"spin:3\""},
        {"1 camera orbit:3", "line 1: camera item \"orbit:3\" needs two numbers, \"orbit:A,B\""},
        {"1 camera orbit", "line 1: camera item \"orbit\" needs two numbers, \"orbit:A,B\""},
        {"1 camera dolly:0.1,2", "line 1: camera item \"dolly:0.1,2\" needs a number, \"dolly:A\""},
        {"1 camera pan:x,1", "line 1: camera item \"pan:x,1\" needs two numbers, \"pan:A,B\""},
        {"1 camera pan:1,nan", "line 1: camera item \"pan:1,nan\" needs two numbers, \"pan:A,B\""},
        {"1 camera dolly:1e9", "line 1: camera item \"dolly:1e9\" needs a number, \"dolly:A\""},
        {"1 camera reset:1", "line 1: camera item \"reset\" takes no values"},
        {"1 camera", "line 1: no item after the side"},
        {"2 1 coin\n1 camera reset", "line 2: frame 1 comes before an earlier line's"},
        {"1 cameras reset", "line 1: the side must be 1 or 2"},
        {"1 1 orbit:1,2", "line 1: unknown item \"orbit:1,2\""},
    };
    for (const auto& c : cases) {
        InputScript script;
        std::string error;
        EXPECT_FALSE(script.parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A refused script keeps nothing, not even the valid first line of the case whose second
        // line goes back a frame.
        EXPECT_TRUE(script.events().empty()) << c.text;
    }
}

TEST(ViewerCameraScript, TheRestOfAScriptKeepsItsCameraItems) {
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("3 camera orbit:1,2\n8 camera pan:5,6\n", &error)) << error;
    // Drops what comes before frame 5 and counts the remaining frames from there, so the pan at
    // frame 8 lands on 3. The dropped orbit was also at frame 3, which is why the operation is
    // checked too.
    const InputScript rest = script.after(5);
    ASSERT_EQ(rest.events().size(), 1u);
    EXPECT_EQ(rest.events()[0].frame, 3u);
    EXPECT_EQ(rest.events()[0].camera, InputEvent::kPan);
    EXPECT_FLOAT_EQ(rest.events()[0].values[1], 6.0f);
}

// Starts each test with the eye level with the target and 700 units away on its -z side, which
// gives yaw 0, pitch 0 and distance 700. The expected numbers in the tests below follow from that.
class ViewerCameraControlTest : public ::testing::Test {
protected:
    void SetUp() override { mControl.start(kEye, kTarget); }
    static constexpr JxVector3 kEye = {0.0f, 200.0f, -700.0f, 0.0f};
    static constexpr JxVector3 kTarget = {0.0f, 200.0f, 0.0f, 0.0f};
    ViewerCameraControl mControl;
};

TEST_F(ViewerCameraControlTest, StartsWhereItIsToldAndTurnsKeepTheDistance) {
    // An eye off the axes starts exactly where it is (its angles would round it).
    ViewerCameraControl oblique;
    // Off both the horizontal and the vertical through the target: about 386 units away at a pitch
    // near 36.6 degrees. Exact equality holds because getEye returns the stored eye until a move.
    const JxVector3 eye = {0.0f, 230.0f, -300.0f, 0.0f};
    oblique.start(eye, {0.0f, 0.0f, 10.0f, 0.0f});
    EXPECT_EQ(oblique.getEye().x, eye.x);
    EXPECT_EQ(oblique.getEye().y, eye.y);
    EXPECT_EQ(oblique.getEye().z, eye.z);
    EXPECT_NEAR(distance(mControl.getEye(), kEye), 0.0f, 1e-3f);
    EXPECT_NEAR(mControl.getDistance(), 700.0f, 1e-3f);
    // Yaw goes from 0 to 90, so the offset from the target turns from (0, 0, -700) to (700, 0, 0),
    // within rounding.
    mControl.orbit(90.0f, 0.0f);
    const JxVector3 side = mControl.getEye();
    EXPECT_NEAR(distance(side, kTarget), 700.0f, 1e-2f);
    EXPECT_NEAR(side.y, 200.0f, 1e-2f);
    EXPECT_NEAR(std::fabs(side.x), 700.0f, 1e-2f);  // a quarter turn: on the x axis
    mControl.orbit(0.0f, 30.0f);
    const JxVector3 above = mControl.getEye();
    EXPECT_NEAR(distance(above, kTarget), 700.0f, 1e-2f);
    EXPECT_NEAR(above.y - 200.0f, 700.0f * 0.5f, 1e-2f);  // sin 30 degrees
    // Never over the top: the pitch stops short of straight up.
    mControl.orbit(0.0f, 500.0f);
    // 30 plus 500 is cut to the limit, not wrapped as yaw would be.
    EXPECT_FLOAT_EQ(mControl.getPitch(), ViewerCameraControl::kMaxPitch);
    mControl.orbit(0.0f, -1000.0f);
    EXPECT_FLOAT_EQ(mControl.getPitch(), -ViewerCameraControl::kMaxPitch);
}

TEST_F(ViewerCameraControlTest, PansMoveEyeAndTargetAcrossTheView) {
    // At yaw 0 and pitch 0 the right axis is (-1, 0, 0) and the up axis (0, 1, 0), so the target
    // moves by (-50, 20, 0).
    mControl.pan(50.0f, 20.0f);
    // Looking along +z in a right-handed view, right is -x; up is +y.
    EXPECT_NEAR(mControl.getTarget().x, -50.0f, 1e-3f);
    EXPECT_NEAR(mControl.getTarget().y, 220.0f, 1e-3f);
    EXPECT_NEAR(mControl.getTarget().z, 0.0f, 1e-3f);
    EXPECT_NEAR(mControl.getEye().x, -50.0f, 1e-3f);
    EXPECT_NEAR(mControl.getEye().y, 220.0f, 1e-3f);
    // A pan leaves the distance and both angles alone, so a later turn circles the new target at
    // the same radius.
    EXPECT_NEAR(mControl.getDistance(), 700.0f, 1e-3f);
}

TEST_F(ViewerCameraControlTest, DolliesStopShortOfTheTargetAndResetGoesBack) {
    // The fraction is of the current distance: 700 * (1 - 0.5) = 350.
    mControl.dolly(0.5f);
    EXPECT_NEAR(mControl.getDistance(), 350.0f, 1e-3f);
    mControl.dolly(1.0f);  // all the way: stops at the nearest distance
    EXPECT_FLOAT_EQ(mControl.getDistance(), ViewerCameraControl::kMinDistance);
    // Each step doubles the distance, so from 20 the tenth would reach 20480 and is held at the
    // limit; the remaining steps check that it stays there.
    for (int i = 0; i < 100; ++i) mControl.dolly(-1.0f);
    EXPECT_FLOAT_EQ(mControl.getDistance(), ViewerCameraControl::kMaxDistance);
    // Changes the angles and the target as well, so that the reset has more than the distance to
    // restore.
    mControl.orbit(33.0f, 12.0f);
    mControl.pan(5.0f, 5.0f);
    mControl.reset();
    // Exactly where it started, not merely near it.
    EXPECT_EQ(mControl.getEye().x, kEye.x);
    EXPECT_EQ(mControl.getEye().y, kEye.y);
    EXPECT_EQ(mControl.getEye().z, kEye.z);
    EXPECT_NEAR(distance(mControl.getTarget(), kTarget), 0.0f, 1e-3f);
    uFreeCamera camera;
    // Moves off the start first, so the eye handed to the camera is the one computed from the
    // angles, not the stored one. A turn leaves the target where the reset put it.
    mControl.orbit(10.0f, 0.0f);
    mControl.apply(camera);
    EXPECT_NEAR(distance(camera.mCameraPos, mControl.getEye()), 0.0f, 1e-4f);
    EXPECT_NEAR(distance(camera.mTargetPos, kTarget), 0.0f, 1e-4f);
}

}  // namespace viewer_camera_test
