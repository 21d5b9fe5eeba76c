// The motion camera: its type record and properties, playing camera motions from a motion list
// (up vector from the rotation track, field of view and its type from the scalar record, frame
// clamps, advance with repeat and cut repeat, cursor restart on a new cut), the view with
// offsets, parent joint, track offsets in camera axes and roll, the projection with zoom and
// fov type, origin shifts, and the reference it holds on its list. Also the motion list's scalar
// records and the default camera list.
#include "engine/model/motion_camera.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/type_record.h"
#include "engine/model/base_model_test_support.h"
#include "engine/model/coord_unit.h"
#include "engine/model/model_resource.h"
#include "engine/model/motion_list.h"
#include "tools/datagen/motion_data.h"

namespace motion_camera_test {

using datagen::MotionFile;
using datagen::MotionFileMotion;
using datagen::MotionFileTrack;

JxVector3 vec(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

void expectVec(const JxVector3& got, const JxVector3& want, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

Eigen::Vector3f eig(const JxVector3& v) {
    return {v.x, v.y, v.z};
}

JxVector3 rowOf(const JxMatrix44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

bool loadList(rMotionList* list, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), 1);
    return list->load(&stream);
}

// A linear eye track from `from` at frame 0 to `to` at frame `frames - 1`.
MotionFileTrack lineTrack(const JxVector3& from, const JxVector3& to, uint32_t frames) {
    MotionFileTrack t;
    t.keyType = 3;
    t.usage = 1;
    t.keys = {{{from.x, from.y, from.z, 0.0f}, frames - 1}, {{to.x, to.y, to.z, 0.0f}, 0}};
    return t;
}

MotionFileTrack constantTrack(float x, float y, float z, float w) {
    MotionFileTrack t;
    t.keyType = 1;
    t.constant = {x, y, z, w};
    return t;
}

// A field-of-view record: linear f32 keys from `from` to `to` over the motion.
MotionFileTrack fovTrack(float from, float to, uint32_t frames) {
    MotionFileTrack t;
    t.keyType = datagen::kScalarRecordType + 3;
    t.keys = {{{from, 0, 0, 0}, frames - 1}, {{to, 0, 0, 0}, 0}};
    return t;
}

// A camera motion of `frames` frames: the eye runs from (0, y, 0) to (10 x (frames - 1), y, 0),
// so the eye's x is ten times the frame sampled and its y tells the motion.
MotionFileMotion cameraMotion(uint32_t frames, float y, uint32_t fovType = 0) {
    MotionFileMotion m;
    m.frameCount = frames;
    m.fovType = fovType;
    const float end = frames > 1 ? 10.0f * float(frames - 1) : 0.0f;
    m.tracks = {lineTrack(vec(0, y, 0), vec(end, y, 0), frames > 1 ? frames : 2),
                constantTrack(0.0f, y, 500.0f, 0.0f), constantTrack(0.0f, 0.0f, 0.0f, 1.0f),
                fovTrack(30.0f, 30.0f + 2.0f * float(frames > 1 ? frames - 1 : 1),
                         frames > 1 ? frames : 2)};
    return m;
}

// Three motions of 11 frames (frames 0-10) told apart by the eye's y: 100, 200, 300.
MotionFile threeCuts() {
    MotionFile f;
    f.motions = {cameraMotion(11, 100.0f), cameraMotion(11, 200.0f, 1), cameraMotion(11, 300.0f)};
    return f;
}

class MotionCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        mList = new rMotionList;
        ASSERT_TRUE(loadList(mList, datagen::buildMotionFile(threeCuts()))) << mList->getError();
        camera.setState(cUnit::kStateActive);
    }
    void TearDown() override {
        camera.setCameraList(nullptr);
        mList->release();
    }

    base_model_test::ResourceScope mScope;
    rMotionList* mList = nullptr;
    uMotionCamera camera;
};

// --- type record and properties -------------------------------------------------------------

TEST(MotionCameraRecord, CreatedByNameAndIdAsACameraUnit) {
    JxDTI* r = findDTIByName("uMotionCamera", getRootDTI());
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->getParent()->getName(), "uCamera");
    EXPECT_EQ(findDTI(makeDTIId("uMotionCamera")), r);
    JxObject* o = r->newInstance();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getDTI(), r);
    EXPECT_TRUE(o->getDTI()->isKindOf(&uCamera::DTI));
    delete o;
}

TEST(MotionCameraRecord, InitialValues) {
    uMotionCamera c;
    expectVec(c.mOffsetPos, vec(0, 0, 0), 0.0f);
    expectVec(c.mTrackPos, vec(0, 0, 0), 0.0f);
    expectVec(c.mTrackTarget, vec(0, 0, 0), 0.0f);
    EXPECT_EQ(c.mZoom, 0.0f);
    EXPECT_EQ(c.mRoll, 0.0f);
    EXPECT_EQ(c.mCut, 0u);
    EXPECT_EQ(c.mFrame, 0.0f);
    EXPECT_EQ(c.mSpeed, 1.0f);
    EXPECT_EQ(c.mFovType, 0u);
    EXPECT_FALSE(c.mTrackLink || c.mRepeat || c.mCutRepeat || c.mShowPath || c.mShowLineOfSight);
    EXPECT_EQ(c.mpCameraList, nullptr);
    EXPECT_EQ(c.mpParent, nullptr);
    EXPECT_EQ(c.mParentNo, -1);
    EXPECT_EQ(c.getCachedMotion(), -1);
    // The camera base's own.
    EXPECT_EQ(c.mFov, 40.0f);
    expectVec(c.mCameraPos, vec(0, 200, -700), 0.0f);
    // The second draw flag (0x4000) is on from the unit constructor: the camera plays.
    EXPECT_TRUE(c.getDraw2Flag());
}

TEST(MotionCameraRecord, PropertiesInOrderAfterTheCameraBase) {
    uMotionCamera c;
    JxPropertyList list;
    c.registerProperties(&list);
    std::vector<std::string> names;
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i)
        names.push_back(p->mName ? p->mName : "");
    const std::vector<std::string> tail = {
        "Camera",    "mCameraPos",   "mTargetPos", "mCameraUp", "mNearPlane",
        "mFarPlane", "mFov",         "mAspect",    "",          "mFovType",
        "Coord",     "mpParent",     "mParentNo",  "Offset",    "mOffsetPos",
        "mTrackPos", "mTrackTarget", "mTrackLink", "mZoom",     "mRoll",
        "Resource",  "mpCameraList", "Motion",     "mCut",      "mFrame",
        "mSpeed",    "mRepeat",      "mCutRepeat", "mShowPath", "mShowLineOfSight"};
    ASSERT_GE(names.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - std::ptrdiff_t(tail.size()), names.end()),
              tail);
    JxProperty* resource = list.findPropertyByName("mpCameraList");
    ASSERT_NE(resource, nullptr);
    EXPECT_GE(resource->mType, kJxPropCustom);  // the custom "resource" type
    EXPECT_TRUE(resource->usesAccessors());
    // The variables are the fields.
    list.findPropertyByName("mRoll")->setF32(12.5f);
    EXPECT_EQ(c.mRoll, 12.5f);
    list.findPropertyByName("mCut")->setU32(7);
    EXPECT_EQ(c.mCut, 7u);
}

// --- the list reference -----------------------------------------------------------------------

TEST(MotionCameraList, OneReferenceThroughTheSetterAndDestructor) {
    base_model_test::ResourceScope scope;
    auto* first = new rMotionList;
    auto* second = new rMotionList;
    ASSERT_EQ(first->getRefCount(), 1);
    {
        uMotionCamera c;
        JxPropertyList list;
        c.registerProperties(&list);
        JxProperty* p = list.findPropertyByName("mpCameraList");
        ASSERT_NE(p, nullptr);
        const auto set = reinterpret_cast<void (*)(void*, cResource*)>(p->mSetter);
        const auto get = reinterpret_cast<cResource* (*)(void*)>(p->mGetter);
        set(p->mpOwner, first);
        EXPECT_EQ(first->getRefCount(), 2);
        EXPECT_EQ(get(p->mpOwner), first);
        // The same list again keeps one reference (and is not let go on the way).
        set(p->mpOwner, first);
        EXPECT_EQ(first->getRefCount(), 2);
        // Replaced: the old one given back, the new one held.
        set(p->mpOwner, second);
        EXPECT_EQ(first->getRefCount(), 1);
        EXPECT_EQ(second->getRefCount(), 2);
        EXPECT_EQ(c.getCameraList(), second);
        // A resource that is not a motion list is not held.
        auto* model = new rModel;
        uMotionCamera other;
        other.setCameraList(model);
        EXPECT_EQ(other.getCameraList(), nullptr);
        EXPECT_EQ(model->getRefCount(), 1);
        model->release();
    }
    // The destructor gave back the second.
    EXPECT_EQ(second->getRefCount(), 1);
    EXPECT_EQ(first->getRefCount(), 1);
    first->release();
    second->release();
}

TEST_F(MotionCameraTest, TheSetterForgetsTheMotionOfTheCursors) {
    camera.setCameraList(mList);
    camera.move();
    EXPECT_EQ(camera.getCachedMotion(), 0);
    camera.setCameraList(mList);
    EXPECT_EQ(camera.getCachedMotion(), -1);
}

// --- playing ----------------------------------------------------------------------------------

TEST(MotionCameraUp, UpVectorIsTheQuaternionAppliedToY) {
    // Hand-worked: a quarter turn about z takes y to -x; a half turn about x takes y to -y.
    const float s = std::sqrt(0.5f);
    expectVec(uMotionCamera::upOf({0.0f, 0.0f, s, s}), vec(-1, 0, 0), 1e-6f);
    expectVec(uMotionCamera::upOf({1.0f, 0.0f, 0.0f, 0.0f}), vec(0, -1, 0), 1e-6f);
    expectVec(uMotionCamera::upOf({0.0f, 0.0f, 0.0f, 1.0f}), vec(0, 1, 0), 0.0f);
    // (x, y, z, w) = (0.1, 0.2, 0.3, w): (2(xy - wz), 1 - 2(x^2 + z^2), 2(yz + wx)).
    const float w = std::sqrt(1.0f - 0.14f);
    expectVec(uMotionCamera::upOf({0.1f, 0.2f, 0.3f, w}),
              vec(2.0f * (0.02f - 0.3f * w), 1.0f - 2.0f * 0.1f, 2.0f * (0.06f + 0.1f * w)), 1e-6f);
    // Against Eigen's rotation of (0, 1, 0) for a spread of unit quaternions.
    for (int i = 0; i < 12; ++i) {
        Eigen::Quaternionf q(std::cos(0.7f * float(i)), std::sin(0.3f * float(i)),
                             0.5f - 0.1f * float(i), std::cos(1.3f * float(i)));
        q.normalize();
        const Eigen::Vector3f want = q * Eigen::Vector3f(0, 1, 0);
        const JxVector3 got = uMotionCamera::upOf({q.x(), q.y(), q.z(), q.w()});
        EXPECT_NEAR((eig(got) - want).norm(), 0.0f, 1e-5f) << i;
    }
}

TEST_F(MotionCameraTest, PlaysEyeTargetUpAndFovFromTheTracks) {
    // Cut 0 with a rotation track of a quarter turn about x: y goes to z.
    MotionFile f = threeCuts();
    const float s = std::sqrt(0.5f);
    f.motions[0].tracks[2] = constantTrack(s, 0.0f, 0.0f, s);
    rMotionList* list = new rMotionList;
    ASSERT_TRUE(loadList(list, datagen::buildMotionFile(f)));
    camera.setCameraList(list);
    camera.mFrame = 4.0f;
    camera.move();
    expectVec(camera.mCameraPos, vec(40, 100, 0));
    expectVec(camera.mTargetPos, vec(0, 100, 500));
    EXPECT_EQ(camera.mTargetPos.w, 0.0f);
    expectVec(camera.mCameraUp, vec(0, 0, 1), 1e-5f);
    EXPECT_NEAR(camera.mFov, 38.0f, 1e-4f);  // 30 + 2 x 4
    EXPECT_EQ(camera.mFovType, 0u);
    EXPECT_EQ(camera.mFrame, 5.0f);
    camera.setCameraList(nullptr);
    list->release();
}

TEST_F(MotionCameraTest, FovTypeComesWithTheMotion) {
    camera.setCameraList(mList);
    camera.mCut = 1;
    camera.move();
    EXPECT_EQ(camera.mFovType, 1u);
    camera.mCut = 2;
    camera.move();
    EXPECT_EQ(camera.mFovType, 0u);
}

struct AdvanceCase {
    const char* what;
    bool repeat, cutRepeat;
    uint32_t cut;
    float frame, speed, delta;
    float sampled;  // frame the eye shows
    float frameAfter;
    uint32_t cutAfter;
};

class MotionCameraAdvance : public MotionCameraTest,
                            public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(MotionCameraAdvance, ClampsSamplesAndAdvances) {
    const AdvanceCase& c = GetParam();
    camera.setCameraList(mList);
    camera.mRepeat = c.repeat;
    camera.mCutRepeat = c.cutRepeat;
    camera.mCut = c.cut;
    camera.mFrame = c.frame;
    camera.mSpeed = c.speed;
    camera.mDeltaTime = c.delta;
    camera.move();
    EXPECT_NEAR(camera.mCameraPos.x, 10.0f * c.sampled, 1e-3f);
    EXPECT_NEAR(camera.mCameraPos.y, 100.0f * float(c.cut + 1), 1e-3f) << "the motion sampled";
    EXPECT_NEAR(camera.mFrame, c.frameAfter, 1e-5f);
    EXPECT_EQ(camera.mCut, c.cutAfter);
}

// Motions of 11 frames: the last frame is 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionCameraAdvance,
    ::testing::Values(
        AdvanceCase{"one step", false, false, 0, 3.0f, 1.0f, 1.0f, 3.0f, 4.0f, 0},
        AdvanceCase{"speed times delta", false, false, 0, 3.0f, 0.5f, 3.0f, 3.0f, 4.5f, 0},
        AdvanceCase{"below 0 starts at 0", false, false, 0, -4.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0},
        AdvanceCase{"past the end held at the last", false, false, 0, 25.0f, 1.0f, 1.0f, 10.0f,
                    10.0f, 0},
        AdvanceCase{"reaching the end stops there", false, false, 1, 9.5f, 1.0f, 1.0f, 9.5f, 10.0f,
                    1},
        AdvanceCase{"repeat goes on to the next cut", true, false, 0, 9.5f, 1.0f, 1.0f, 9.5f, 0.0f,
                    1},
        AdvanceCase{"repeat after the last cut back to 0", true, false, 2, 9.5f, 1.0f, 1.0f, 9.5f,
                    0.0f, 0},
        AdvanceCase{"cut repeat loops the same cut", true, true, 1, 9.5f, 1.0f, 1.0f, 9.5f, 0.0f,
                    1},
        AdvanceCase{"repeat keeps a frame past the end, samples the last", true, false, 0, 25.0f,
                    1.0f, 1.0f, 10.0f, 0.0f, 1},
        AdvanceCase{"short of the end goes on", true, false, 0, 8.5f, 1.0f, 1.0f, 8.5f, 9.5f, 0}),
    [](const ::testing::TestParamInfo<AdvanceCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(MotionCameraTest, NewCutRestartsTheCursors) {
    camera.setCameraList(mList);
    camera.mRepeat = true;
    camera.mFrame = 9.5f;
    camera.move();  // cut 0 at 9.5, then on to cut 1 at frame 0
    EXPECT_EQ(camera.getCachedMotion(), 0);
    ASSERT_EQ(camera.mCut, 1u);
    camera.move();
    EXPECT_EQ(camera.getCachedMotion(), 1);
    expectVec(camera.mCameraPos, vec(0, 200, 0));
    camera.mFrame = 6.0f;
    camera.move();
    expectVec(camera.mCameraPos, vec(60, 200, 0));
    // Round the list: cut 2, then cut 0 again, its cursors started anew.
    for (int i = 0; i < 40 && camera.mCut != 0; ++i) camera.move();
    ASSERT_EQ(camera.mCut, 0u);
    camera.mFrame = 2.0f;
    camera.move();
    expectVec(camera.mCameraPos, vec(20, 100, 0));
}

TEST_F(MotionCameraTest, NothingChangesWithoutAPlayableMotion) {
    MotionFile f = threeCuts();
    f.motions.push_back(cameraMotion(1, 400.0f, 1));  // one frame
    f.motions.push_back(MotionFileMotion());
    f.motions.back().present = false;  // motion 4 missing
    rMotionList* list = new rMotionList;
    ASSERT_TRUE(loadList(list, datagen::buildMotionFile(f)));
    struct Case {
        const char* what;
        uint32_t cut;
        bool drawFlag;
        bool withList;
    };
    const Case cases[] = {{"a motion of one frame", 3, true, true},
                          {"a missing motion", 4, true, true},
                          {"a number past the list", 9, true, true},
                          {"the second draw flag off", 0, false, true},
                          {"no list", 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uMotionCamera cam;
        cam.setState(cUnit::kStateActive);
        cam.setDraw2Flag(c.drawFlag);
        if (c.withList) cam.setCameraList(list);
        cam.mCut = c.cut;
        cam.mFrame = -3.0f;
        cam.mFovType = 7;
        cam.mRepeat = true;
        cam.move();
        expectVec(cam.mCameraPos, vec(0, 200, -700), 0.0f);
        expectVec(cam.mTargetPos, vec(0, 200, 0), 0.0f);
        expectVec(cam.mCameraUp, vec(0, 1, 0), 0.0f);
        EXPECT_EQ(cam.mFov, 40.0f);
        EXPECT_EQ(cam.mFovType, 7u);
        EXPECT_EQ(cam.mFrame, -3.0f);
        EXPECT_EQ(cam.mCut, c.cut);
        EXPECT_EQ(cam.getCachedMotion(), -1);
    }
    // An empty (unloaded) list plays nothing either.
    rMotionList empty;
    uMotionCamera cam;
    cam.setState(cUnit::kStateActive);
    cam.mpCameraList = &empty;
    cam.move();
    expectVec(cam.mCameraPos, vec(0, 200, -700), 0.0f);
    cam.mpCameraList = nullptr;
    list->release();
}

TEST_F(MotionCameraTest, TrackLinkCopiesTheEyeOffsetToTheTarget) {
    camera.mTrackPos = vec(3, 4, 5);
    camera.mTrackTarget = vec(-1, -1, -1);
    camera.move();
    expectVec(camera.mTrackTarget, vec(-1, -1, -1), 0.0f);
    camera.mTrackLink = true;
    camera.move();  // no list: the link still applies
    expectVec(camera.mTrackTarget, vec(3, 4, 5), 0.0f);
}

TEST_F(MotionCameraTest, EndingParentIsDropped) {
    uCoord parent;
    parent.setState(cUnit::kStateActive);
    camera.mpParent = &parent;
    camera.move();
    EXPECT_EQ(camera.mpParent, &parent);
    parent.setState(cUnit::kStateDying);
    camera.move();
    EXPECT_EQ(camera.mpParent, nullptr);
}

// --- origin shifts
// --------------------------------------------------------------------------------

TEST(MotionCameraShift, MovesEyeAndTargetUnlessOnAParent) {
    uMotionCamera c;
    c.mCameraPos = vec(1, 2, 3);
    c.mTargetPos = vec(4, 5, 6);
    c.shiftOrigin(vec(10, 20, 30), 0);
    expectVec(c.mCameraPos, vec(11, 22, 33), 0.0f);
    expectVec(c.mTargetPos, vec(14, 25, 36), 0.0f);
    uCoord parent;
    c.mpParent = &parent;
    c.shiftOrigin(vec(10, 20, 30), 0);
    expectVec(c.mCameraPos, vec(11, 22, 33), 0.0f);
    expectVec(c.mTargetPos, vec(14, 25, 36), 0.0f);
}

// --- view matrix
// ----------------------------------------------------------------------------------

// Camera axes of a right-handed look-at, worked independently: z from the target to the eye,
// x = up x z, y = z x x.
struct Axes {
    Eigen::Vector3f x, y, z;
};
Axes lookAxes(const Eigen::Vector3f& eye, const Eigen::Vector3f& target,
              const Eigen::Vector3f& up) {
    Axes a;
    a.z = (eye - target).normalized();
    a.x = up.cross(a.z).normalized();
    a.y = a.z.cross(a.x);
    return a;
}

void expectCamera(const JxMatrix44& view, const Eigen::Vector3f& eye, const Axes& axes,
                  float tolerance = 1e-3f) {
    const JxMatrix44 camera = inverse(view);
    EXPECT_NEAR((eig(rowOf(camera, 0)) - axes.x).norm(), 0.0f, 1e-4f);
    EXPECT_NEAR((eig(rowOf(camera, 1)) - axes.y).norm(), 0.0f, 1e-4f);
    EXPECT_NEAR((eig(rowOf(camera, 2)) - axes.z).norm(), 0.0f, 1e-4f);
    EXPECT_NEAR((eig(uCamera::eyeOf(view)) - eye).norm(), 0.0f, tolerance);
}

TEST(MotionCameraView, OffsetsAndTrackOffsetsAlongCameraAxes) {
    uMotionCamera c;
    c.mCameraPos = vec(0, 0, -100);
    c.mTargetPos = vec(0, 0, 0);
    // Hand-worked: looking down +z from (0, 0, -100) the camera's x is (-1, 0, 0), y (0, 1, 0),
    // z (0, 0, -1). The eye moved 10 along x and 50 along z: (-10, 0, -150).
    c.mTrackPos = vec(10, 0, 50);
    const JxMatrix44 view = c.getViewMatrix();
    expectVec(uCamera::eyeOf(view), vec(-10, 0, -150));
    // The camera's z then points from the target (the origin) to the new eye.
    expectVec(rowOf(inverse(view), 2), vec(-0.0665f, 0, -0.9978f), 1e-3f);
    // The offset moves both before the axes are taken.
    c.mTrackPos = vec(0, 0, 0);
    c.mOffsetPos = vec(5, 6, 7);
    expectVec(uCamera::eyeOf(c.getViewMatrix()), vec(5, 6, -93));

    // A general pose against axes worked with Eigen.
    uMotionCamera g;
    g.mCameraPos = vec(120, 340, -560);
    g.mTargetPos = vec(-30, 60, 80);
    g.mCameraUp = vec(0.1f, 1.0f, 0.2f);
    g.mOffsetPos = vec(7, -3, 11);
    g.mTrackPos = vec(15, -25, 40);
    g.mTrackTarget = vec(-60, 30, 5);
    const Eigen::Vector3f eye0 = eig(g.mCameraPos) + eig(g.mOffsetPos),
                          target0 = eig(g.mTargetPos) + eig(g.mOffsetPos);
    const Eigen::Vector3f up = eig(g.mCameraUp);
    const Axes a = lookAxes(eye0, target0, up);
    const Eigen::Vector3f eye = eye0 + 15 * a.x - 25 * a.y + 40 * a.z;
    const Eigen::Vector3f target = target0 - 60 * a.x + 30 * a.y + 5 * a.z;
    expectCamera(g.getViewMatrix(), eye, lookAxes(eye, target, up), 2e-3f);
}

TEST(MotionCameraView, RollTurnsTheCameraAboutItsViewingAxis) {
    uMotionCamera c;
    c.mCameraPos = vec(0, 0, -100);
    c.mTargetPos = vec(0, 0, 0);
    // Unrolled: the plain look-at.
    JxMatrix44 plain;
    setLookAtRH(plain, c.mCameraPos, c.mTargetPos, c.mCameraUp);
    const JxMatrix44 v0 = c.getViewMatrix();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(v0.m[r][k], plain.m[r][k], 1e-4f);
    // A quarter roll: x' = y = (0, 1, 0), y' = -x = (1, 0, 0); eye and viewing axis kept.
    c.mRoll = 90.0f;
    const JxMatrix44 v90 = c.getViewMatrix();
    expectCamera(v90, {0, 0, -100}, Axes{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}});
    // Any roll: x' = cos x + sin y, y' = -sin x + cos y, against Eigen's turn about the z axis.
    uMotionCamera g;
    g.mCameraPos = vec(300, 200, -400);
    g.mTargetPos = vec(0, 50, 20);
    g.mRoll = -33.0f;
    const Axes a = lookAxes(eig(g.mCameraPos), eig(g.mTargetPos), {0, 1, 0});
    const Eigen::AngleAxisf turn(-33.0f * 0.017453292f, a.z);
    expectCamera(g.getViewMatrix(), eig(g.mCameraPos), Axes{turn * a.x, turn * a.y, a.z});
}

TEST(MotionCameraView, HangsOnTheParentsJoint) {
    uCoord parent;
    parent.setState(cUnit::kStateActive);
    // A quarter turn about y (x to -z) and a move by (1000, 0, 0).
    Eigen::Matrix3f r =
        Eigen::AngleAxisf(0.5f * 3.14159265f, Eigen::Vector3f::UnitY()).toRotationMatrix();
    JxMatrix44 m = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = r(j, i);  // row vectors: the transpose
    m.m[3][0] = 1000.0f;
    parent.mWorldMatrix = m;
    uMotionCamera c;
    c.mCameraPos = vec(0, 0, -100);
    c.mTargetPos = vec(0, 0, 0);
    c.mCameraUp = vec(1, 1, 0);  // turned with the joint's rotation
    c.mOffsetPos = vec(0, 10, 0);
    c.mpParent = &parent;
    const Eigen::Vector3f move(1000, 0, 0);
    const Eigen::Vector3f eye = r * Eigen::Vector3f(0, 10, -100) + move;
    const Eigen::Vector3f target = r * Eigen::Vector3f(0, 10, 0) + move;
    expectCamera(c.getViewMatrix(), eye, lookAxes(eye, target, r * Eigen::Vector3f(1, 1, 0)));
    // Hand-worked: the eye at (1000 - 100, 10, 0).
    expectVec(uCamera::eyeOf(c.getViewMatrix()), vec(900, 10, 0));
}

// --- projection
// -----------------------------------------------------------------------------------

TEST(MotionCameraProjection, ZoomClampAndFovType) {
    struct Case {
        float zoom, fov, used;
    };
    const Case cases[] = {{0.0f, 40.0f, 40.0f},    {10.0f, 40.0f, 50.0f},
                          {-100.0f, 40.0f, 0.01f}, {200.0f, 40.0f, 179.99f},
                          {-40.0f, 40.0f, 0.01f},  {-20.0f, 200.0f, 179.99f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.zoom);
        uMotionCamera c;
        c.mZoom = k.zoom;
        c.mFov = k.fov;
        c.mAspect = 1.5f;
        c.mNearPlane = 10.0f;
        c.mFarPlane = 5000.0f;
        const JxMatrix44 p = c.getProjectionMatrix();
        const float y = 1.0f / std::tan(k.used * 0.017453292f * 0.5f);
        EXPECT_NEAR(p.m[1][1] / y, 1.0f, 1e-3f);
        EXPECT_NEAR(p.m[0][0] / (y / 1.5f), 1.0f, 1e-3f);
        EXPECT_GT(p.m[1][1], 0.0f) << "never a negative field of view";
        JxMatrix44 plain;
        setPerspectiveFovRH(plain, 10.0f, 5000.0f, k.used * 0.017453292f, 1.5f);
        // Type 1: x and y scales both times the aspect; the rest as the plain projection.
        c.mFovType = 1;
        const JxMatrix44 typed = c.getProjectionMatrix();
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                const float scale = (r == col && r < 2) ? 1.5f : 1.0f;
                EXPECT_NEAR(typed.m[r][col], plain.m[r][col] * scale,
                            1e-3f * std::max(1.0f, std::fabs(plain.m[r][col])))
                    << r << "," << col;
            }
    }
}

// --- scalar records in a motion list and the default camera list
// ----------------------------------

TEST(MotionListScalarRecord, LoadsSoundRecordsAndRefusesBrokenOnes) {
    namespace mf = datagen::motion_file;
    MotionFile f;
    f.motions = {cameraMotion(11, 100.0f)};
    const std::vector<uint8_t> good = datagen::buildMotionFile(f);
    rMotionList list;
    ASSERT_TRUE(loadList(&list, good)) << list.getError();
    const MotionTrack& fov = list.getTracks(*list.getMotion(0))[3];
    EXPECT_TRUE(motionTrackIsScalar(fov.mKeyType));
    const ScalarTrack track = scalarTrackOf(fov);
    EXPECT_EQ(track.mKeyType, 3u);
    ScalarTrackCursor cursor;
    initScalarTrackCursor(&cursor, &track, list.getBlock());
    EXPECT_NEAR(sampleScalarTrack(&cursor, 5.0f), 40.0f, 1e-4f);

    const uint32_t motion = datagen::readMotionWord(good, mf::kMotionTable);
    const size_t fovRecord =
        datagen::readMotionWord(good, motion + mf::kTrackOffset) + 3 * mf::kTrackBytes;
    const uint32_t keys = datagen::readMotionWord(good, fovRecord + mf::kTrackKeyOffset);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool byte;
    };
    const Case cases[] = {
        {"a scalar type past 5", fovRecord, 0x86, true},
        {"a keyed scalar track without keys", fovRecord + mf::kTrackKeyOffset, 0, false},
        {"a first key past the file", fovRecord + mf::kTrackKeyOffset, uint32_t(good.size()) + 8,
         false},
        {"a walk that leaves the file", keys + 8 + 4, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.byte)
            bad[c.at] = uint8_t(c.value);
        else
            datagen::writeMotionWord(bad, c.at, c.value);
        rMotionList broken;
        EXPECT_FALSE(loadList(&broken, bad));
        EXPECT_EQ(broken.getBlock(), nullptr);
    }
    // A keyless scalar type needs no keys.
    std::vector<uint8_t> base = good;
    base[fovRecord] = 0x82;
    datagen::writeMotionWord(base, fovRecord + mf::kTrackKeyOffset, 0);
    rMotionList keyless;
    EXPECT_TRUE(loadList(&keyless, base)) << keyless.getError();
}

TEST(MotionCameraDefaultList, FliesRoundTheMiddleThenSweepsAcross) {
    namespace cm = datagen::camera_motion;
    base_model_test::ResourceScope scope;
    auto* list = new rMotionList;
    ASSERT_TRUE(loadList(list, datagen::buildMotionFile(datagen::cameraMotionFile())))
        << list->getError();
    ASSERT_EQ(list->getMotionNum(), cm::kCount);
    for (uint32_t i = 0; i < cm::kCount; ++i) {
        ASSERT_NE(list->getMotion(i), nullptr);
        ASSERT_EQ(list->getMotion(i)->mTrackNum, 4u);
        EXPECT_TRUE(motionTrackIsScalar(list->getTracks(*list->getMotion(i))[3].mKeyType));
    }
    {
        uMotionCamera c;
        c.setState(cUnit::kStateActive);
        c.setCameraList(list);
        c.mRepeat = true;
        // Over the round the eye keeps its height and at each key its radius; a quarter of the
        // way it stands on the -x side, half way opposite its start; the field of view widens
        // half way and the view rolls there.
        std::vector<JxVector3> eyes;
        std::vector<float> fovs;
        std::vector<JxVector3> ups;
        for (uint32_t f = 0; f + 1 < cm::kRoundFrames; ++f) {
            c.move();
            eyes.push_back(c.mCameraPos);
            fovs.push_back(c.mFov);
            ups.push_back(c.mCameraUp);
        }
        EXPECT_EQ(c.mCut, cm::kSweep);
        for (uint32_t f = 0; f < eyes.size(); f += cm::kRoundStep) {
            EXPECT_NEAR(std::hypot(eyes[f].x, eyes[f].z), cm::kRoundRadius, 0.5f) << f;
            EXPECT_NEAR(eyes[f].y, cm::kRoundHeight, 1e-3f);
        }
        expectVec(eyes[0], vec(0, cm::kRoundHeight, -cm::kRoundRadius), 0.5f);
        expectVec(eyes[30], vec(-cm::kRoundRadius, cm::kRoundHeight, 0), 0.5f);
        expectVec(eyes[60], vec(0, cm::kRoundHeight, cm::kRoundRadius), 0.5f);
        EXPECT_NEAR(fovs[0], 45.0f, 1e-3f);
        EXPECT_NEAR(fovs[60], 60.0f, 1e-3f);
        EXPECT_NEAR(ups[0].x, 0.0f, 1e-3f);
        EXPECT_NEAR(ups[60].x, -std::sin(12.0f * 0.017453292f), 2e-3f);
        // The sweep runs left to right at a fixed field of view, then the round again.
        c.move();
        const float startX = c.mCameraPos.x;
        for (uint32_t f = 1; f + 1 < cm::kSweepFrames; ++f) c.move();
        EXPECT_LT(startX, -800.0f);
        EXPECT_GT(c.mCameraPos.x, 800.0f);
        EXPECT_NEAR(c.mFov, 38.0f, 1e-4f);
        EXPECT_EQ(c.mCut, cm::kRound);
    }
    list->release();
}

}  // namespace motion_camera_test
