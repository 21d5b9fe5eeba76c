// The camera system: viewports and their regions, the per-frame camera update, frusta and
// culling, the blank-area clear, the binding of camera units under the lock, and drawing one
// display through the draw context.
#include "engine/render/camera_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/resource_test_support.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/render_test_support.h"

namespace {

// Drives the camera system through a stack of test fixtures: a base one with render, unit and
// camera systems, and derived ones that add a ready-made frustum camera, a recording draw backend,
// or a headless device with a scene texture. A typical test sets viewport fields, binds a test
// camera, runs update() and reads back regions, matrices, planes or recorded commands. Regions and
// matrices are derived inside update(), so a changed field shows there only after the next one.
// Drawing tests then sort the context's commands and walk them to see what was recorded and in
// which order.
constexpr float kDegree = 0.017453292f;

// A look-at camera with a perspective projection; counts the matrix requests.
class uCamSysTestCamera : public uCamera {
    JX_DECLARE_CLASS(uCamSysTestCamera)
public:
    // Rebuilds the matrix from the current fields on each call, so a test can use it as the
    // expected value for what a viewport stored. After a field changes, the two differ until the
    // viewport takes the matrix in again.
    JxMatrix44 getViewMatrix() override {
        JxMatrix44 m;
        setLookAtRH(m, mCameraPos, mTargetPos, mCameraUp);
        return m;
    }
    JxMatrix44 getProjectionMatrix() override {
        // Keeps the aspect that was in force at the last projection request. This is how a test
        // can tell that update() wrote mAspect before calling here and not afterwards.
        aspectSeen = mAspect;
        JxMatrix44 m;
        // mFov is held in degrees and converted here, so 60 becomes about 1.047 radians. The near
        // and far distances come before the angle and the aspect in this argument order.
        setPerspectiveFovRH(m, mNearPlane, mFarPlane, mFov * kDegree, mAspect);
        return m;
    }
    float aspectSeen = 0.0f;
};

// A scene texture: a resource that hands out a render scene.
class rCamSysTestSceneTexture : public cResource {
    JX_DECLARE_CLASS(rCamSysTestSceneTexture)
public:
    // A plain pointer that takes no reference; the scene is released separately by the fixture
    // that made it. Null is a legal state and stands for a texture that has nothing to draw into
    // at the moment.
    nDraw::Scene* mpScene = nullptr;
};

// Some other resource.
class rCamSysTestOther : public cResource {
    JX_DECLARE_CLASS(rCamSysTestOther)
};

// Installed through setSceneTextureClass together with the class it belongs to. The cast is
// unchecked, so it relies on the camera system refusing resources of other classes before it calls
// this.
nDraw::Scene* sceneOfTestTexture(cResource* texture) {
    return static_cast<rCamSysTestSceneTexture*>(texture)->mpScene;
}

}  // namespace

JX_DEFINE_CLASS(uCamSysTestCamera, uCamera, 0);
JX_DEFINE_CLASS(rCamSysTestSceneTexture, cResource, 0);
JX_DEFINE_CLASS(rCamSysTestOther, cResource, 0);

namespace {

JxVector3 v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// The tolerance is absolute, not relative to the entry. Floats near 700 are about 6e-5 apart, so
// with the default of 1e-5 a translation of that size has to match exactly, while entries around 1
// may differ slightly.
bool sameMatrix(const JxMatrix44& a, const JxMatrix44& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance) return false;
    return true;
}

bool sameRect(const JxRect& a, const JxRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const JxRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// A render system whose back buffer gives the screen size, a unit system and the camera system.
class CameraSystemTest : public ::testing::Test {
protected:
    // The back buffer gets its size before the camera system is built, because the construction
    // test expects a 1280 x 720 screen rectangle without having called update() first.
    void SetUp() override {
        mRender.setBackBufferSize(1280, 720);
        mUnits = std::make_unique<sUnit>();
        mCamera = std::make_unique<sCamera>();
    }
    // Takes the systems down in the reverse order of their creation. The multithread flag is
    // global and outlives the fixture, so it is switched off here even for tests that never set
    // it; otherwise the next test would inherit it.
    void TearDown() override {
        mCamera.reset();
        mUnits.reset();
        setMultithreadFlag(false);
    }

    // A camera at `eye` looking at `target`, born on line 0.
    uCamSysTestCamera* addCamera(JxVector3 eye = v3(0, 200, -700),
                                 JxVector3 target = v3(0, 200, 0)) {
        auto* camera = new uCamSysTestCamera();
        camera->mCameraPos = eye;
        camera->mTargetPos = target;
        EXPECT_TRUE(mUnits->addUnit(0, camera));
        return camera;
    }

    sCamera::Viewport& viewport(uint32_t n) { return mCamera->getViewport(n); }

    sRender mRender;
    std::unique_ptr<sUnit> mUnits;
    std::unique_ptr<sCamera> mCamera;
};

// --- construction and clearAll ----------------------------------------------------------------

void expectDefaultViewports(sCamera& system) {
    for (uint32_t i = 0; i < sCamera::kViewportCount; ++i) {
        SCOPED_TRACE(i);
        const sCamera::Viewport& v = system.getViewport(i);
        EXPECT_EQ(v.mNo, i);
        EXPECT_EQ(v.mVisible, i == 0);
        // Priorities run against the index: viewport 0 gets 7 and viewport 7 gets 0. Since lower
        // priorities are drawn first, viewport 0 ends up on top of the others by default.
        EXPECT_EQ(v.mPriority, 7 - i);
        EXPECT_EQ(v.mMode, sCamera::kModeFull);
        EXPECT_EQ(v.mpCamera, nullptr);
        EXPECT_EQ(v.getSceneTexture(), nullptr);
    }
    EXPECT_EQ(system.mBGColor, 0xff404040u);
    EXPECT_EQ(system.mBlankColor, 0xff000000u);
}

TEST_F(CameraSystemTest, ConstructionShowsOnlyViewportZeroOverTheWholeScreen) {
    expectDefaultViewports(*mCamera);
    EXPECT_TRUE(sameRect(mCamera->getScreenRect(), {0, 0, 1280, 720}));
    // The virtual screen is twice the real one in both directions, 2 * 1280 by 2 * 720.
    EXPECT_TRUE(sameRect(mCamera->mVirtualRect, {0, 0, 2560, 1440}));
    EXPECT_FALSE(mCamera->mPause);
    EXPECT_EQ(sCamera::getInstance(), mCamera.get());
    // The screen rectangle was readable straight after construction, but the region is looked at
    // only after this call, which works it out from the mode and the screen rectangle.
    mCamera->update();
    EXPECT_TRUE(sameRect(viewport(0).mRegion, {0, 0, 1280, 720}));
}

TEST_F(CameraSystemTest, ClearAllResetsViewportsButKeepsDisplaysAndRegions) {
    uCamSysTestCamera* camera = addCamera();
    // Gives the fields that clearAll() must reset a value other than their default, hence the
    // inverted visibility, so that a field it skipped would be noticed. mDisplay and mRegion are
    // changed for the opposite reason: they have to survive.
    for (uint32_t i = 0; i < sCamera::kViewportCount; ++i) {
        sCamera::Viewport& v = viewport(i);
        mCamera->bindCamera(i, camera);
        v.mVisible = i != 0;
        v.mPriority = 100;
        v.mMode = sCamera::kModeFixed;
        v.mDisplay = 1;
        v.mRegion = {1, 2, 3, 4};
    }
    mCamera->mBGColor = 0x12345678;
    mCamera->mBlankColor = 0x87654321;
    mCamera->clearAll();
    expectDefaultViewports(*mCamera);
    for (uint32_t i = 0; i < sCamera::kViewportCount; ++i) {
        EXPECT_EQ(viewport(i).mDisplay, 1);
        EXPECT_TRUE(sameRect(viewport(i).mRegion, {1, 2, 3, 4}));
    }
}

TEST_F(CameraSystemTest, PropertiesAreRegisteredInOrder) {
    JxPropertyList list;
    mCamera->registerProperties(&list);
    const char* names[] = {"Viewport",   "mViewport",    "",
                           "ClearColor", "mBGColor",     "mBlankColor",
                           "",           "mVirtualRect", "mPause"};
    // Has to stop the test on a mismatch: the loop below indexes by the expected number of names
    // and dereferences what getAt returns, which a shorter list could not supply.
    ASSERT_EQ(list.getCount(), std::size(names));
    for (uint32_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(list.getAt(i)->mName, names[i]);
    // The viewports are registered as one array property with eight elements, not as eight
    // entries, which is why the list above names mViewport once.
    EXPECT_EQ(list.findPropertyByName("mViewport")->mCount, 8u);

    JxPropertyList vp;
    viewport(3).registerProperties(&vp);
    const char* vpNames[] = {"mNo",         "Scene",   "mVisible", "mDisplay",       "mPriority",
                             "mMode",       "mRegion", "mpCamera", "mpSceneTexture", "Debug",
                             "mpTestCamera"};
    ASSERT_EQ(vp.getCount(), std::size(vpNames));
    for (uint32_t i = 0; i < std::size(vpNames); ++i) EXPECT_STREQ(vp.getAt(i)->mName, vpNames[i]);
    EXPECT_EQ(vp.findPropertyByName("mNo")->getU8(), 3);

    uCamSysTestCamera camera;
    JxPropertyList cam;
    camera.registerProperties(&cam);
    JxPropertyList unit;
    // The qualified call bypasses virtual dispatch and registers only what the unit base
    // contributes. Its count is the offset at which the camera's own properties start, so the test
    // does not depend on how many properties a unit has.
    camera.cUnit::registerProperties(&unit);
    const char* camNames[] = {"Camera",    "mCameraPos", "mTargetPos", "mCameraUp", "mNearPlane",
                              "mFarPlane", "mFov",       "mAspect",    ""};
    ASSERT_EQ(cam.getCount(), unit.getCount() + std::size(camNames)) << "after the unit's own";
    for (uint32_t i = 0; i < std::size(camNames); ++i)
        EXPECT_STREQ(cam.getAt(unit.getCount() + i)->mName, camNames[i]);
}

TEST_F(CameraSystemTest, CameraPropertyBindsOnlyCameraUnits) {
    uCamSysTestCamera* camera = addCamera();
    JxPropertyList list;
    viewport(2).registerProperties(&list);
    JxProperty* p = list.findPropertyByName("mpCamera");
    p->setObject(camera);
    EXPECT_EQ(viewport(2).mpCamera, camera);
    JxPropertyList notACamera;
    // An object of the wrong class clears the binding; it does not leave the previous camera in
    // place.
    p->setObject(&notACamera);
    EXPECT_EQ(viewport(2).mpCamera, nullptr);
}

// --- regions ------------------------------------------------------------------------------------

TEST_F(CameraSystemTest, RegionFollowsTheModeOverTheScreen) {
    struct Case {
        uint8_t mode;
        int32_t height;
        JxRect expected;
    };
    const JxRect kept = {7, 8, 9, 10};
    // Halves are found by integer division, and the lower half takes the odd row: at height 721
    // the split is at 721 / 2 = 360, so the bottom region runs from 360 to 721 and is 361 rows
    // high. Mode 1 and the modes from 10 up leave the region alone, which the unusual values of
    // `kept` make visible.
    const Case cases[] = {
        {0, 720, {0, 0, 1280, 720}},
        {1, 720, kept},
        {2, 720, {0, 0, 1280, 360}},
        {3, 720, {0, 360, 1280, 720}},
        {3, 721, {0, 360, 1280, 721}},
        {4, 720, {0, 0, 640, 720}},
        {5, 720, {640, 0, 1280, 720}},
        {6, 720, {0, 0, 640, 360}},
        {7, 720, {0, 360, 640, 720}},
        {8, 720, {640, 0, 1280, 360}},
        {9, 721, {640, 360, 1280, 721}},
        {10, 720, kept},
        {11, 720, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " height " << c.height);
        // Resizing between cases also shows that update() reads the back buffer size afresh and
        // passes it on to the screen rectangle.
        mRender.setBackBufferSize(1280, c.height);
        sCamera::Viewport& v = viewport(1);
        v.mMode = c.mode;
        // Restored in each pass, because a region left over from the previous case would hide
        // whether a mode wrote the region or kept it.
        v.mRegion = kept;
        mCamera->update();
        EXPECT_TRUE(sameRect(v.mRegion, c.expected)) << text(v.mRegion);
        EXPECT_TRUE(sameRect(mCamera->getScreenRect(), {0, 0, 1280, c.height}));
    }
}

TEST_F(CameraSystemTest, EmptyBackBufferKeepsTheScreenRectangle) {
    // With a back buffer of 0 x 0, update() keeps the rectangle set here instead of replacing it.
    // Other tests use the same pair of calls to choose a screen size of their own; with a real
    // back buffer size the next update() would overwrite it.
    mCamera->setScreenRect({0, 0, 800, 600});
    mRender.setBackBufferSize(0, 0);
    mCamera->update();
    EXPECT_TRUE(sameRect(mCamera->getScreenRect(), {0, 0, 800, 600}));
    EXPECT_TRUE(sameRect(viewport(0).mRegion, {0, 0, 800, 600}));
}

// --- the per-frame update
// -------------------------------------------------------------------------

TEST_F(CameraSystemTest, UpdateWritesTheAspectOfBoundCamerasOnly) {
    uCamSysTestCamera* bound = addCamera();
    uCamSysTestCamera* loose = addCamera();
    // A value that no region in this test would produce, so any write to the unbound camera shows
    // up.
    loose->mAspect = 3.0f;
    viewport(0).mMode = sCamera::kModeLeft;  // 640 x 720
    mCamera->bindCamera(0, bound);
    mCamera->update();
    EXPECT_FLOAT_EQ(bound->mAspect, 640.0f / 720.0f);
    EXPECT_FLOAT_EQ(bound->aspectSeen, 640.0f / 720.0f) << "written before the matrices are read";
    EXPECT_FLOAT_EQ(loose->mAspect, 3.0f);

    // A region without height leaves the aspect as it was instead of dividing by zero.
    viewport(0).mMode = sCamera::kModeFixed;
    // The height is 5 - 5 = 0. Fixed mode is needed for this, since the full, half and quarter
    // modes would replace the region before the aspect is computed.
    viewport(0).mRegion = {0, 5, 100, 5};
    mCamera->update();
    EXPECT_FLOAT_EQ(bound->mAspect, 640.0f / 720.0f);
    EXPECT_TRUE(std::isfinite(viewport(0).getProjection().m[0][0]));
}

TEST_F(CameraSystemTest, UpdateKeepsThePreviousMatricesUnlessPaused) {
    uCamSysTestCamera* camera = addCamera();
    mCamera->bindCamera(0, camera);
    mCamera->update();
    // Copied by value, because the next update() overwrites the viewport's current matrices and
    // these serve as the expected previous pair.
    const JxMatrix44 firstView = viewport(0).getView();
    const JxMatrix44 firstProjection = viewport(0).getProjection();
    EXPECT_TRUE(sameMatrix(firstView, camera->getViewMatrix()));
    // No frame came before the first one, so the previous view is still the identity.
    EXPECT_TRUE(sameMatrix(viewport(0).getPrevView(), JxMatrix44::identity()));

    // Both the position and the field of view change, so the view and the projection each differ
    // from the first frame and a stale or swapped matrix cannot pass unnoticed.
    camera->mCameraPos = v3(100, 200, -700);
    camera->mFov = 60.0f;
    mCamera->update();
    EXPECT_TRUE(sameMatrix(viewport(0).getPrevView(), firstView));
    EXPECT_TRUE(sameMatrix(viewport(0).getPrevProjection(), firstProjection));
    EXPECT_TRUE(sameMatrix(viewport(0).getView(), camera->getViewMatrix()));
    const JxMatrix44 secondView = viewport(0).getView();

    // Paused: the previous pair stays, frame after frame, while the current one still follows.
    mCamera->mPause = true;
    camera->mCameraPos = v3(300, 200, -700);
    for (int frame = 0; frame < 3; ++frame) {
        mCamera->update();
        EXPECT_TRUE(sameMatrix(viewport(0).getPrevView(), firstView));
        EXPECT_TRUE(sameMatrix(viewport(0).getPrevProjection(), firstProjection));
    }
    EXPECT_TRUE(sameMatrix(viewport(0).getView(), camera->getViewMatrix()));
    // The first update after the pause moves the current view into the previous slot. That is the
    // view from x = 300, taken while paused; the one from x = 100 was overwritten during the pause
    // and is never handed on.
    mCamera->mPause = false;
    mCamera->update();
    EXPECT_FALSE(sameMatrix(viewport(0).getPrevView(), secondView));
    EXPECT_TRUE(sameMatrix(viewport(0).getPrevView(), camera->getViewMatrix()));
}

TEST_F(CameraSystemTest, EndingCameraIsUnboundAndTheViewportFallsBackToIdentity) {
    for (uint32_t state : {cUnit::kStateDying, cUnit::kStateDead}) {
        SCOPED_TRACE(state);
        uCamSysTestCamera* camera = addCamera();
        mCamera->bindCamera(0, camera);
        // The same camera sits in two viewports, so ending it has to clear both bindings in a
        // single update.
        mCamera->bindCamera(5, camera);
        mCamera->update();
        const JxVector4 plane = viewport(0).getPlane(sCamera::kNear);
        camera->setState(state);
        mCamera->update();
        EXPECT_EQ(viewport(0).mpCamera, nullptr);
        EXPECT_EQ(viewport(5).mpCamera, nullptr);
        // The update before this one dropped the binding. The matrices are read after a further
        // update, in which the viewport has no camera and takes the identity, while the frustum
        // keeps the planes of the last camera.
        mCamera->update();
        EXPECT_TRUE(sameMatrix(viewport(0).getView(), JxMatrix44::identity()));
        EXPECT_TRUE(sameMatrix(viewport(0).getProjection(), JxMatrix44::identity()));
        EXPECT_EQ(viewport(0).getPlane(sCamera::kNear).w, plane.w) << "the frustum stays";
        // The unit system has to let go of the camera before it is freed. The next pass of the
        // loop makes a new one for the other state.
        mUnits->removeUnit(camera);
        delete camera;
    }
}

TEST_F(CameraSystemTest, CurrentCameraIsThatOfTheFirstVisibleViewportWithOne) {
    EXPECT_EQ(mCamera->getCurrentCamera(), nullptr);
    uCamSysTestCamera* a = addCamera();
    uCamSysTestCamera* b = addCamera();
    mCamera->bindCamera(3, b);
    EXPECT_EQ(mCamera->getCurrentCamera(), nullptr) << "viewport 3 is hidden";
    viewport(3).mVisible = true;
    EXPECT_EQ(mCamera->getCurrentCamera(), b);
    mCamera->bindCamera(2, a);
    viewport(2).mVisible = true;
    EXPECT_EQ(mCamera->getCurrentCamera(), a);
    mCamera->bindCamera(0, b);
    EXPECT_EQ(mCamera->getCurrentCamera(), b);
    // Viewport 0 is still visible but has no camera now, and viewport 2 has one but is hidden.
    // Both are passed over and the search goes on to viewport 3, so both conditions must hold in
    // the same viewport.
    mCamera->bindCamera(0, nullptr);
    viewport(2).mVisible = false;
    EXPECT_EQ(mCamera->getCurrentCamera(), b);
    // Viewports 2 and 3 still refer to these cameras. Removing and deleting them has to clear
    // those bindings, or the final lookup would return the address of a freed unit.
    for (uCamSysTestCamera* c : {a, b}) {
        mUnits->removeUnit(c);
        delete c;
    }
    EXPECT_EQ(mCamera->getCurrentCamera(), nullptr);
}

TEST_F(CameraSystemTest, DeletedCameraUnbindsItself) {
    uCamSysTestCamera* camera = addCamera();
    mCamera->bindCamera(1, camera);
    mCamera->bindCamera(4, camera);
    mUnits->removeUnit(camera);
    // No update() runs between this and the checks, so the bindings must be gone by the time
    // delete returns. The state check made during an update is not what clears them here.
    delete camera;
    EXPECT_EQ(viewport(1).mpCamera, nullptr);
    EXPECT_EQ(viewport(4).mpCamera, nullptr);
    mCamera->update();  // reaches no freed unit
}

TEST_F(CameraSystemTest, VirtualModeMapsItsPartOfTheVirtualScreenOntoTheScreen) {
    uCamSysTestCamera* camera = addCamera(v3(0, 0, 10), v3(0, 0, 0));
    sCamera::Viewport& v = viewport(0);
    v.mMode = sCamera::kModeVirtual;
    v.mRegion = {1280, 0, 2560, 720};  // the upper right quarter
    mCamera->bindCamera(0, camera);
    mCamera->update();
    EXPECT_FLOAT_EQ(camera->mAspect, 2560.0f / 1440.0f) << "aspect of the virtual screen";

    // Read after update(), so it already uses the aspect that update() wrote, and differs from the
    // viewport's projection only by the mapping of the virtual screen's part.
    const JxMatrix44 plain = camera->getProjectionMatrix();
    const JxMatrix44& p = v.getProjection();
    // The region is half the virtual screen in each direction, so the scale is 2560 / 1280 = 2
    // horizontally and 1440 / 720 = 2 vertically.
    EXPECT_FLOAT_EQ(p.m[0][0], plain.m[0][0] * 2);
    EXPECT_FLOAT_EQ(p.m[1][1], plain.m[1][1] * 2);
    // Points of the virtual screen's upper right quarter fill the screen: its centre
    // (0.5, 0.5) in the virtual screen's coordinates lands in the middle, its corners on the
    // screen's corners.
    struct Case {
        float x, y, ndcX, ndcY;
    };
    const Case cases[] = {{0.5f, 0.5f, 0, 0}, {0, 0, -1, -1}, {1, 1, 1, 1}, {0, 1, -1, 1}};
    for (const Case& c : cases) {
        // A clip-space point of the plain projection at w = 1.
        const float in[4] = {c.x, c.y, 0.5f, 1.0f};
        // Points are row vectors multiplied from the left, so undoing the plain projection and
        // then applying the viewport's one gives the mapping from one clip space to the other. For
        // this quarter it amounts to 2 * x - 1: 0.5 goes to 0, 0 to -1 and 1 to 1.
        JxMatrix44 map = multiply(inverse(plain), p);
        float out[4] = {};
        for (int col = 0; col < 4; ++col)
            for (int k = 0; k < 4; ++k) out[col] += in[k] * map.m[k][col];
        EXPECT_NEAR(out[0] / out[3], c.ndcX, 1e-4f);
        EXPECT_NEAR(out[1] / out[3], c.ndcY, 1e-4f);
    }
    EXPECT_TRUE(sameRect(v.mRegion, {1280, 0, 2560, 720})) << "the region is left as set";
}

TEST_F(CameraSystemTest, ViewportsWithoutCamerasGetIdentityMatrices) {
    // Only viewport 0 is visible here, so the loop also shows that hidden viewports get their
    // matrices in an update.
    mCamera->update();
    for (uint32_t i = 0; i < sCamera::kViewportCount; ++i) {
        EXPECT_TRUE(sameMatrix(viewport(i).getView(), JxMatrix44::identity()));
        EXPECT_TRUE(sameMatrix(viewport(i).getProjection(), JxMatrix44::identity()));
    }
}

// --- frustum and culling -------------------------------------------------------------------------

// A camera at (10, 0, 0) looking down -Z, 90 degrees vertical field of view, square, near 1,
// far 100: the frustum is |x - 10| <= -z, |y| <= -z, 1 <= -z <= 100.
class FrustumTest : public CameraSystemTest {
protected:
    void SetUp() override {
        CameraSystemTest::SetUp();
        // A square screen makes the aspect 1, so the 90 degrees apply horizontally as well and the
        // side planes have the simple form x - 10 = ±z.
        mCamera->setScreenRect({0, 0, 100, 100});
        mRender.setBackBufferSize(0, 0);
        mCam = addCamera(v3(10, 0, 0), v3(10, 0, -50));
        mCam->mFov = 90.0f;
        mCam->mNearPlane = 1.0f;
        mCam->mFarPlane = 100.0f;
        mCamera->bindCamera(0, mCam);
        mCamera->update();
    }
    uCamSysTestCamera* mCam = nullptr;
};

TEST_F(FrustumTest, PlanesBoundTheViewVolumeWithInwardNormals) {
    struct Case {
        uint32_t plane;
        JxVector4 expected;  // unit normal and d (near and far have unit normals here too)
    };
    const float s = std::sqrt(0.5f);
    // A point is inside when x * nx + y * ny + z * nz + d is not negative. For (10, 0, -50) the
    // left plane gives s * (10 + 50 - 10), about 35.4, the near plane 50 - 1 = 49 and the far
    // plane -50 + 100 = 50, all positive. The normals point into the volume for that reason.
    const Case cases[] = {
        {sCamera::kTop, {0, -s, -s, 0}},   {sCamera::kLeft, {s, 0, -s, -10 * s}},
        {sCamera::kBottom, {0, s, -s, 0}}, {sCamera::kRight, {-s, 0, -s, 10 * s}},
        {sCamera::kNear, {0, 0, -1, -1}},  {sCamera::kFar, {0, 0, 1, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        const JxVector4& p = viewport(0).getPlane(c.plane);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
        EXPECT_NEAR(p.w, c.expected.w, 1e-3f);
    }
}

TEST_F(FrustumTest, SpheresAndBoxesAreCulledAgainstEveryPlane) {
    struct Case {
        const char* what;
        JxVector4 sphere;  // centre and radius; the box is the sphere's bounding cube
        bool inside;
    };
    // A sphere is out once its centre lies further behind a plane than its radius. At y = 62, z =
    // -50 the top plane gives (50 - 62) * 0.7071 = -8.49, beyond the radius 5; at y = 52 it gives
    // -1.41, so the sphere straddles. The cube's nearest corner reaches further than the sphere,
    // but at y = 62 it still lies at -1.41, so both tests agree.
    const Case cases[] = {
        {"centre of the volume", {10, 0, -50, 1}, true},
        {"above the top", {10, 62, -50, 5}, false},
        {"straddles the top", {10, 52, -50, 5}, true},
        {"left of the left", {-52, 0, -50, 5}, false},
        {"below the bottom", {10, -62, -50, 5}, false},
        {"right of the right", {72, 0, -50, 5}, false},
        {"behind the eye", {10, 0, 5, 2}, false},
        {"straddles the near plane", {10, 0, 0, 1.5f}, true},
        {"beyond the far plane", {10, 0, -110, 5}, false},
        {"straddles the far plane", {10, 0, -103, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mCamera->isSphereInViewport(0, &c.sphere), c.inside);
        const float r = c.sphere.w;
        const JxAABB box = {{c.sphere.x - r, c.sphere.y - r, c.sphere.z - r, 0},
                            {c.sphere.x + r, c.sphere.y + r, c.sphere.z + r, 0}};
        EXPECT_EQ(mCamera->isBoxInViewport(0, &box), c.inside);
    }

    const JxVector4 centre = {10, 0, -50, 1};
    // The sphere is in the middle of the volume, so a false answer can come only from the
    // visibility flag.
    viewport(0).mVisible = false;
    EXPECT_FALSE(mCamera->isSphereInViewport(0, &centre)) << "invisible viewport";
    const JxAABB box = {{9, -1, -51, 0}, {11, 1, -49, 0}};
    EXPECT_FALSE(mCamera->isBoxInViewport(0, &box));
    // Index 8 is one past the last viewport; the query must answer false and not read beyond the
    // array.
    EXPECT_FALSE(mCamera->isSphereInViewport(8, &centre)) << "no viewport 8";
}

TEST_F(FrustumTest, CameraIntakeRebuildsTheFrustumOfItsViewports) {
    mCamera->bindCamera(3, mCam);
    viewport(3).mVisible = true;
    mCamera->update();
    // Changing the field alone does nothing to the stored planes. With the far plane at 100 the
    // sphere below is 50 inside it; at 40 its centre is 50 - 40 = 10 beyond, more than its radius
    // of 5, so it is culled once the planes are rebuilt.
    mCam->mFarPlane = 40.0f;
    const JxVector4 far = {10, 0, -50, 5};
    EXPECT_TRUE(mCamera->isSphereInViewport(3, &far));
    mCam->moveLate();  // reports to the camera system
    for (uint32_t n : {0u, 3u}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(mCamera->isSphereInViewport(n, &far)) << "new far plane";
        EXPECT_NEAR(viewport(n).getPlane(sCamera::kFar).w, 40.0f, 1e-4f);
    }
    // The intake uses the stored matrices: a moved camera waits for the next update.
    mCam->mCameraPos = v3(500, 0, 0);
    mCam->mTargetPos = v3(500, 0, -50);
    mCam->moveLate();
    const JxVector4 centre = {10, 0, -20, 1};
    EXPECT_TRUE(mCamera->isSphereInViewport(0, &centre));
    // Takes in the view from x = 500. The sphere at x = 10 is then far to the left of the volume,
    // whereas before this call it was still tested against the old view.
    mCamera->update();
    EXPECT_FALSE(mCamera->isSphereInViewport(0, &centre));

    // An ending camera is not taken in.
    mCam->mFarPlane = 10.0f;
    // The far distance was changed to 10 just before, so a plane that still reads 40 proves that a
    // dying camera is ignored and does not rebuild anything.
    mCam->setState(cUnit::kStateDying);
    mCamera->updateCamera(mCam);
    EXPECT_NEAR(viewport(0).getPlane(sCamera::kFar).w, 40.0f, 1e-4f);
    // Null has to be accepted as well; the check is simply that the call returns.
    mCamera->updateCamera(nullptr);
}

TEST_F(FrustumTest, LateMoveStoresTheWorldEyeAndTarget) {
    mCam->mCameraPos = v3(1, 2, 3);
    mCam->mTargetPos = v3(1, 2, -7);
    mCam->moveLate();
    const JxVector3& eye = mCam->getWorldPosition();
    const JxVector3& target = mCam->getWorldTarget();
    EXPECT_NEAR(eye.x, 1, 1e-4f);
    EXPECT_NEAR(eye.y, 2, 1e-4f);
    EXPECT_NEAR(eye.z, 3, 1e-4f);
    EXPECT_NEAR(target.x, 1, 1e-4f);
    EXPECT_NEAR(target.y, 2, 1e-4f);
    EXPECT_NEAR(target.z, -7, 1e-4f);
    // The offset is added to the eye and the target alike, 1 + 10 = 11, so the viewing direction
    // does not change.
    mCam->shiftOrigin(v3(10, 0, 0), 0);
    EXPECT_FLOAT_EQ(mCam->mCameraPos.x, 11.0f);
    EXPECT_FLOAT_EQ(mCam->mTargetPos.x, 11.0f);
    EXPECT_NEAR(mCam->getWorldPosition().x, 1, 1e-4f) << "world copies wait for the late move";
    JxVector3 position;
    // Reports the stored world eye and not mCameraPos, which is why x is still 1 below although
    // the camera's own field already reads 11.
    EXPECT_TRUE(mCamera->getViewportCameraPosition(0, &position));
    EXPECT_NEAR(position.z, 3, 1e-4f);
    EXPECT_FALSE(mCamera->getViewportCameraPosition(1, &position)) << "no camera";
    // The vibration system asks for camera positions through this link. It must be set with
    // nothing but the fixture's systems built, and the call through it must give the same answer
    // as the direct one.
    ASSERT_EQ(sVibration::getLink() != nullptr, true);
    EXPECT_TRUE(sVibration::getLink()->getViewportCameraPosition(0, &position));
    EXPECT_NEAR(position.x, 1, 1e-4f);
}

// --- blank areas
// -----------------------------------------------------------------------------------

// Pixels of `area` that the rectangles cover, as a grid (rectangles are clipped to the area).
std::vector<int> coverage(const JxRect& area, const JxRect* rects, uint32_t n) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    // Counts how often a pixel is covered, not just whether it is. Two overlapping pieces would
    // give 2 where the expected grid has 1, so comparing grids also detects overlap. Right and
    // bottom edges are exclusive, as the loops show.
    std::vector<int> grid(size_t(w) * size_t(h), 0);
    for (uint32_t i = 0; i < n; ++i)
        for (int y = std::max(rects[i].top, area.top); y < std::min(rects[i].bottom, area.bottom);
             ++y)
            for (int x = std::max(rects[i].left, area.left);
                 x < std::min(rects[i].right, area.right); ++x)
                ++grid[size_t(y - area.top) * size_t(w) + size_t(x - area.left)];
    return grid;
}

TEST_F(CameraSystemTest, BlankAreasAreWhatNoOnScreenViewportCovers) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, JxRect>> visible;  // viewport, region (mode 1)
        std::vector<uint8_t> options;                      // per viewport: 1 display 1
        std::vector<JxRect> blank;
    };
    const Case cases[] = {
        {"one full-screen viewport", {{0, {0, 0, 128, 72}}}, {}, {}},
        {"left half", {{0, {0, 0, 64, 72}}}, {}, {{64, 0, 128, 72}}},
        {"nothing visible", {}, {}, {{0, 0, 128, 72}}},
        {"two quarters",
         {{0, {0, 0, 64, 36}}, {1, {64, 36, 128, 72}}},
         {},
         {{64, 0, 128, 36}, {0, 36, 64, 72}}},
        {"a viewport of display 1 covers nothing here",
         {{2, {0, 0, 128, 72}}},
         {0, 0, 1},
         {{0, 0, 128, 72}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < sCamera::kViewportCount; ++i) {
            viewport(i).mVisible = false;
            viewport(i).mDisplay = i < c.options.size() ? c.options[i] : 0;
        }
        for (const auto& [n, region] : c.visible) {
            viewport(n).mVisible = true;
            // No update() runs in this test; computeBlankAreas works from the regions as they are
            // set here. Fixed mode is the one in which a hand-set region is meant to stand.
            viewport(n).mMode = sCamera::kModeFixed;
            viewport(n).mRegion = region;
        }
        // The output array needs room for kBlankListSize rectangles, the largest number that
        // computeBlankAreas may report.
        JxRect out[sCamera::kBlankListSize];
        const uint32_t count = mCamera->computeBlankAreas({0, 0, 128, 72}, out);
        // Must end the test on a mismatch, because the next comparison reads `count` rectangles
        // from the expected list too.
        ASSERT_EQ(count, c.blank.size());
        const JxRect area = {0, 0, 128, 72};
        // Compares covered pixels and not the rectangles themselves, so the order in which the
        // pieces come out is free.
        EXPECT_EQ(coverage(area, out, count), coverage(area, c.blank.data(), count));
    }
}

TEST_F(CameraSystemTest, VirtualModeViewportCoversTheWholeScreen) {
    viewport(0).mMode = sCamera::kModeVirtual;
    // Taken literally, this region starts at the right edge of the screen and would cover none of
    // it. In virtual mode it names a part of the virtual screen that is stretched over the whole
    // real one, so nothing is left blank.
    viewport(0).mRegion = {1280, 0, 2560, 720};
    JxRect out[sCamera::kBlankListSize];
    EXPECT_EQ(mCamera->computeBlankAreas({0, 0, 1280, 720}, out), 0u);
}

TEST_F(CameraSystemTest, ManyOverlappingViewportsNeverOverflowTheWorkingLists) {
    // Four columns and four rows, none reaching the area's edges, would split it into 35
    // pieces. Whatever the lists cannot split is carried over whole, so every uncovered pixel
    // is still cleared.
    const JxRect area = {0, 0, 64, 64};
    mCamera->setScreenRect(area);
    mRender.setBackBufferSize(0, 0);
    for (int32_t i = 0; i < int32_t(sCamera::kViewportCount); ++i) {
        sCamera::Viewport& v = viewport(uint32_t(i));
        v.mVisible = true;
        v.mMode = sCamera::kModeFixed;
        // Viewports 0 to 3 are columns and 4 to 7 are rows, each 2 pixels thick and 8 apart: i = 0
        // spans x from 4 to 6, i = 4 spans y from 10 to 12. They stop 2 pixels short of the edges,
        // so every one of them cuts into uncovered space on all four sides.
        v.mRegion = i < 4 ? JxRect{8 * i + 4, 2, 8 * i + 6, 62}
                          : JxRect{2, 8 * (i - 4) + 10, 62, 8 * (i - 4) + 12};
    }
    JxRect out[sCamera::kBlankListSize];
    const uint32_t count = mCamera->computeBlankAreas(area, out);
    ASSERT_LE(count, sCamera::kBlankListSize);
    std::vector<JxRect> regions;
    for (uint32_t i = 0; i < sCamera::kViewportCount; ++i) regions.push_back(viewport(i).mRegion);
    const std::vector<int> blank = coverage(area, out, count);
    const std::vector<int> covered = coverage(area, regions.data(), uint32_t(regions.size()));
    for (size_t p = 0; p < blank.size(); ++p)
        if (covered[p] == 0) {
            // At least once, not exactly once: a rectangle carried over whole may include pixels
            // that a viewport covers, or may be cleared again by another piece. Only a gap would
            // be an error, so covered pixels are not checked.
            ASSERT_GE(blank[p], 1) << "uncovered pixel " << p << " not cleared";
        }
}

// --- locking ------------------------------------------------------------------------------------

TEST_F(CameraSystemTest, BindingWaitsForTheLockWhileJobsRun) {
    uCamSysTestCamera* camera = addCamera();
    setMultithreadFlag(true);
    struct Operation {
        const char* what;
        void (*run)(sCamera&, uCamSysTestCamera*);
    };
    // The order matters, because the operations share one camera system: viewport 2 is bound
    // first, and the last step must have removed that binding for the final check to hold.
    const Operation operations[] = {
        {"bindCamera", [](sCamera& s, uCamSysTestCamera* c) { s.bindCamera(2, c); }},
        {"updateCamera", [](sCamera& s, uCamSysTestCamera* c) { s.updateCamera(c); }},
        {"forgetCamera", [](sCamera& s, uCamSysTestCamera* c) { s.forgetCamera(c); }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        std::atomic<bool> done{false};
        // Declared outside the locked block so that it can be joined after the guard has gone.
        // Joining while the lock is held would deadlock, since the job is waiting for that same
        // lock.
        std::thread job;
        {
            cSystemLock guard(*mCamera);
            job = std::thread([&] {
                op.run(*mCamera, camera);
                done = true;
            });
            // Gives the job time to reach the lock. Should it start late, `done` is still false,
            // so slow scheduling alone cannot make the check fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(done.load()) << "ran while the lock was held";
        }
        job.join();
        EXPECT_TRUE(done.load());
    }
    EXPECT_EQ(viewport(2).mpCamera, nullptr) << "bound, then forgotten";
    // An index past the last viewport is refused with false.
    EXPECT_FALSE(mCamera->bindCamera(8, camera));
}

// A resource manager over an empty temporary root, for the references of held resources.
struct ResourceManagerScope {
    ResourceManagerScope() {
        sResource::Setup setup;
        setup.rootDirectory = root.path().c_str();
        setup.processorCount = 2;
        setup.setEngineDirectory = false;
        manager = std::make_unique<sResource>(sResource::kMinRingSize, setup);
    }
    // Declared before the manager, so it is built first and destroyed last; the manager is set up
    // on this directory and must not outlive it.
    ResTempRoot root;
    std::unique_ptr<sResource> manager;
};

// --- camera shake -------------------------------------------------------------------------------

// A vibration system that answers a marker for the shaken view and keeps what it was given.
class MarkerVibration : public sVibration {
public:
    void getShakenViewMatrix(JxMatrix44* out, uint32_t viewport,
                             const CameraView& camera) override {
        *out = marker;
        asked.push_back(viewport);
        given = camera;
    }
    // A scale of 2 with a translation, which no look-at matrix can produce. Finding it in a
    // viewport proves that the view came from the vibration system and not from the camera.
    JxMatrix44 marker = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}};
    std::vector<uint32_t> asked;
    CameraView given;
};

TEST_F(CameraSystemTest, ShakenViewportsTakeTheVibrationSystemsView) {
    ResourceManagerScope resources;
    // One pattern entry with a long camera part.
    auto* pattern = new rVibration();
    // Room for one entry followed directly by one record; the copies below fill exactly these two
    // places.
    ASSERT_TRUE(pattern->setDataSize(kVibEntrySize + kVibRecordSize));
    uint8_t* data = pattern->getData();
    // The bits from 8 upwards hold the offset of the record within the data, here right behind the
    // single entry, which is where the record is copied two steps later.
    const uint32_t cameraWord = 1u | (kVibEntrySize << 8);
    std::memcpy(data + 4, &cameraWord, 4);
    const uint32_t record[11] = {0, 0, 0, 0, 0, 0, 0, 0, 1000, 100000, 0};  // period, duration
    std::memcpy(data + kVibEntrySize, record, sizeof record);
    const float amplitude = 1.0f;
    // Byte 16 is the fifth word of the record. It is written after the integer record because that
    // copy would set it back to zero, and by memcpy because the value is a float going into raw
    // bytes.
    std::memcpy(data + kVibEntrySize + 16, &amplitude, 4);
    pattern->setListNum(1);
    pattern->setBaseFps(60);

    MarkerVibration vibration;
    // The bit at kMaskViewportShift selects viewport 0. The next bit up is clear, so viewport 1
    // stays unshaken, as the two checks after the update confirm.
    ASSERT_GE(vibration.request(0, 0, 1u << sVibration::kMaskViewportShift, pattern), 0);
    vibration.update();
    ASSERT_TRUE(vibration.isViewportShaken(0));
    ASSERT_FALSE(vibration.isViewportShaken(1));

    uCamSysTestCamera* camera = addCamera(v3(0, 5, 10), v3(0, 5, 0));
    // Stores the world eye and target, which are what the vibration system is given. Without it
    // they would not yet reflect the position passed to addCamera.
    camera->moveLate();
    mCamera->bindCamera(0, camera);
    mCamera->bindCamera(1, camera);
    viewport(1).mVisible = true;
    mCamera->update();
    EXPECT_TRUE(sameMatrix(viewport(0).getView(), vibration.marker));
    EXPECT_TRUE(sameMatrix(viewport(1).getView(), camera->getViewMatrix())) << "not shaken";
    // Viewport 1 shows the same camera, yet only viewport 0 was asked about: the question is put
    // per shaken viewport, not per camera.
    EXPECT_EQ(vibration.asked, std::vector<uint32_t>{0});
    EXPECT_TRUE(sameMatrix(vibration.given.mView, camera->getViewMatrix()));
    EXPECT_NEAR(vibration.given.mPosition.z, 10.0f, 1e-4f) << "the camera's world eye";
    EXPECT_NEAR(vibration.given.mTarget.z, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(vibration.given.mUp.y, 1.0f);

    // The pattern is still running at this point, so the return of the plain view is due to the
    // switch alone.
    vibration.mCameraVibrationEnable = false;
    mCamera->update();
    EXPECT_TRUE(sameMatrix(viewport(0).getView(), camera->getViewMatrix()));
    // The running request refers to the pattern, so it is dropped before the test gives up its own
    // reference.
    vibration.clearAll();
    pattern->release();
}

// --- drawing ------------------------------------------------------------------------------------

// The unit system's draw backend: records what the context holds when units are drawn, and
// records a clear whose red channel is the view number, so each scene's branch can be told
// apart after sorting.
class RecordingBackend : public sUnit::DrawBackend {
public:
    struct Seen {
        uint32_t view;
        JxRect viewport;
        JxMatrix44 viewMatrix;
        float distance;
        std::vector<float> previous;  // the previous-camera block
    };
    sUnit::DrawFilter getFilter(cDraw* context) override {
        Seen s{context->getViewNumber(),
               context->getViewport(),
               JxMatrix44::identity(),
               context->getViewDistance(),
               {}};
        if (const JxMatrix44* m = context->getViewMatrix()) s.viewMatrix = *m;
        // The block is 48 floats, three matrices of 16, copied at once because the test looks at
        // it after drawing has finished. When the context holds no such block the vector stays
        // empty, which the size check in the test would report.
        if (const float* block = context->getConstantBlock(sCamera::kPrevCameraConstants))
            s.previous.assign(block, block + 48);
        seen.push_back(s);
        return {0, 0, 0, 1};  // matches no unit
    }
    void beginUnitDraw(cDraw* context, uint32_t) override {
        const float colour[4] = {float(context->getViewNumber()), 0, 0, 0};
        context->clear(15, colour, 1.0f, 0);
    }
    cDraw* getThreadContext(uint32_t) override { return nullptr; }
    void endUnitDraw(cDraw*, uint32_t) override {}

    std::vector<Seen> seen;
};

class CameraDrawTest : public CameraSystemTest {
protected:
    void SetUp() override {
        CameraSystemTest::SetUp();
        sUnit::setDrawBackend(&mBackend);
    }
    void TearDown() override {
        // The unit system holds a plain pointer to a member of this fixture, so it is cleared
        // before that member is destroyed and before the systems are taken down.
        sUnit::setDrawBackend(nullptr);
        CameraSystemTest::TearDown();
    }

    // The clear commands of a list of entries (branches followed), in order.
    std::vector<const cDraw::ClearCommand*> clears(const cDraw::CommandEntry* entries, uint32_t n) {
        std::vector<const cDraw::ClearCommand*> out;
        for (uint32_t i = 0; i < n; ++i) {
            const auto* w = static_cast<const uint32_t*>(mDraw.draw.fromRef(entries[i].command));
            if (!w) continue;
            if (cDraw::headerKind(w[0]) == cDraw::kCmdClear) {
                out.push_back(reinterpret_cast<const cDraw::ClearCommand*>(w));
            } else if (cDraw::headerKind(w[0]) == cDraw::kCmdBranch) {
                const auto* b = reinterpret_cast<const cDraw::BranchCommand*>(w);
                // A branch holds the index of its first entry in the fixture's command area and
                // the number of entries. Recursing at this point places a branch's clears where
                // the branch itself stands, so the result follows execution order through nested
                // lists.
                for (const auto* c : clears(mDraw.area.data() + b->entries, b->count))
                    out.push_back(c);
            }
        }
        return out;
    }
    // The names of the top-level branches, in order.
    std::vector<std::string> branchNames(const cDraw::CommandEntry* entries, uint32_t n) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < n; ++i) {
            const auto* w = static_cast<const uint32_t*>(mDraw.draw.fromRef(entries[i].command));
            if (!w || cDraw::headerKind(w[0]) != cDraw::kCmdBranch) continue;
            // The second word of a branch refers to its name. A name that cannot be resolved is
            // listed as a question mark and not dropped, so the number of names still equals the
            // number of branches.
            const char* name = static_cast<const char*>(mDraw.memory.resolveObject(w[1]));
            out.push_back(name ? name : "?");
        }
        return out;
    }

    RecordingBackend mBackend;
    draw_test::ContextFixture mDraw;
    nDraw::Scene mScene;
};

TEST_F(CameraDrawTest, DisplayDrawsItsVisibleViewportsSortedByPriority) {
    viewport(0).mVisible = true;  // priority 7
    viewport(3).mVisible = true;  // priority 4
    viewport(5).mVisible = true;
    viewport(5).mPriority = 9;
    viewport(6).mVisible = true;
    viewport(6).mDisplay = 1;  // another display
    viewport(2).mDisplay = 0;  // invisible
    mCamera->mBGColor = 0xff102030;
    mCamera->update();
    // Viewports are visited by index and recorded as they come; priority takes effect only when
    // the context sorts its commands. The background colour is passed to the display's scene
    // during this call as well.
    mCamera->drawViewports(&mDraw.draw, &mScene, 0);
    EXPECT_EQ(mScene.mClearColor, 0xff102030u);

    ASSERT_EQ(mBackend.seen.size(), 3u) << "drawn in index order";
    const uint32_t order[] = {0, 3, 5};
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mBackend.seen[i].view, order[i]);

    cDraw::CommandEntry* sorted = mDraw.draw.sortCommands();
    const uint32_t n = mDraw.draw.getTagNum();
    EXPECT_EQ(branchNames(sorted, n), (std::vector<std::string>{"Scene", "Scene", "Scene"}));
    std::vector<float> views;
    for (const cDraw::ClearCommand* c : clears(sorted, n)) views.push_back(c->colour[0]);
    // Priorities 4, 7 and 9 belong to viewports 3, 0 and 5. The red channel of each clear carries
    // the view number, which is how the branches can be told apart although they share the name
    // Scene.
    EXPECT_EQ(views, (std::vector<float>{3, 0, 5})) << "lowest priority first, highest drawn last";

    // The other display gets only its own viewport.
    mBackend.seen.clear();
    mCamera->drawViewports(&mDraw.draw, &mScene, 1);
    ASSERT_EQ(mBackend.seen.size(), 1u);
    EXPECT_EQ(mBackend.seen[0].view, 6u);
}

TEST_F(CameraDrawTest, CameraSetUpHandsTheViewportsMatricesAndRegionToTheContext) {
    uCamSysTestCamera* camera = addCamera(v3(0, 0, 30), v3(0, 0, -10));
    mCamera->bindCamera(0, camera);
    viewport(0).mMode = sCamera::kModeRight;
    viewport(1).mVisible = true;  // no camera
    viewport(1).mMode = sCamera::kModeVirtual;
    viewport(1).mRegion = {0, 0, 640, 360};
    mCamera->update();
    // Saved before the camera moves, since after the second update these are what the
    // previous-camera block has to contain.
    const JxMatrix44 firstView = viewport(0).getView();
    const JxMatrix44 firstProjection = viewport(0).getProjection();
    camera->mCameraPos = v3(5, 0, 30);
    mCamera->update();
    mCamera->drawViewports(&mDraw.draw, &mScene, 0);

    ASSERT_EQ(mBackend.seen.size(), 2u);
    const RecordingBackend::Seen& a = mBackend.seen[0];
    EXPECT_TRUE(sameRect(a.viewport, {640, 0, 1280, 720})) << text(a.viewport);
    EXPECT_TRUE(sameMatrix(a.viewMatrix, viewport(0).getView()));
    // The camera moved to x = 5 while its target stayed at (0, 0, -10), so the distance is the
    // root of 25 + 1600, about 40.3.
    EXPECT_FLOAT_EQ(a.distance, std::sqrt(5.0f * 5.0f + 40.0f * 40.0f))
        << "|mCameraPos - mTargetPos|";
    ASSERT_EQ(a.previous.size(), 48u);
    // The product is view times projection, as fits row vectors. It comes first in the block, at
    // float 0, followed by the view at 16 and the projection at 32.
    const JxMatrix44 prevViewProjection = multiply(firstView, firstProjection);
    const JxMatrix44* parts[3] = {&prevViewProjection, &firstView, &firstProjection};
    for (uint32_t m = 0; m < 3; ++m)
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_NEAR(a.previous[m * 16 + i], (&parts[m]->m[0][0])[i], 1e-4f) << m << " " << i;

    const RecordingBackend::Seen& b = mBackend.seen[1];
    EXPECT_TRUE(sameRect(b.viewport, {0, 0, 1280, 720})) << "virtual mode covers the screen";
    EXPECT_TRUE(sameMatrix(b.viewMatrix, JxMatrix44::identity()));
    EXPECT_FLOAT_EQ(b.distance, 100.0f) << "no camera";

    viewport(1).mVisible = false;
    // A hidden viewport sets nothing up and says so by returning false.
    EXPECT_FALSE(viewport(1).applyCamera(&mDraw.draw));
}

TEST_F(CameraDrawTest, BlankAreasAreClearedWithTheBlankColour) {
    viewport(0).mMode = sCamera::kModeLeft;
    mCamera->mBlankColor = 0x80402010;
    mCamera->update();
    const JxRect area = {0, 0, 1280, 720};
    mCamera->clearBlankAreas(&mDraw.draw, &area);
    EXPECT_TRUE(sameRect(mDraw.draw.getViewport(), {640, 0, 1280, 720}));
    cDraw::CommandEntry* sorted = mDraw.draw.sortCommands();
    const std::vector<const cDraw::ClearCommand*> recorded = clears(sorted, mDraw.draw.getTagNum());
    ASSERT_EQ(recorded.size(), 1u);
    // The lowest byte of the packed colour goes into the first channel and the highest into the
    // fourth: 0x10 / 255 is about 0.063 and 0x80 / 255 about 0.502.
    const float expected[4] = {0x10 / 255.0f, 0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(recorded[0]->colour[i], expected[i], 1e-6f);
    EXPECT_EQ(recorded[0]->flags & 15, 15u);
    EXPECT_FLOAT_EQ(recorded[0]->depth, 1.0f);

    // One full-screen viewport leaves nothing to clear.
    viewport(0).mMode = sCamera::kModeFull;
    mCamera->update();
    // The first context still holds the clear recorded above, so a new one is used to show that
    // nothing at all is recorded.
    draw_test::ContextFixture fresh;
    mCamera->clearBlankAreas(&fresh.draw, &area);
    EXPECT_EQ(fresh.draw.getTagNum(), 0u);
}

// Scene textures: held with a reference, region from the texture's size, drawn into the
// texture's scene under its path, never part of the blank-area subtraction.
class SceneTextureTest : public CameraDrawTest {
protected:
    void SetUp() override {
        CameraDrawTest::SetUp();
        mDevice = render_test::makeHeadlessDevice();
        ASSERT_NE(mDevice, nullptr);
        // The device is installed before the scene is created below, and it is taken out again
        // only after that scene has been released.
        mRender.setDevice(mDevice.get());
        mResources = std::make_unique<ResourceManagerScope>();
        // Must come before a viewport is given a texture: as long as no class is installed,
        // setSceneTexture takes nothing.
        sCamera::setSceneTextureClass(&rCamSysTestSceneTexture::DTI, &sceneOfTestTexture);
        mTextureScene = new nDraw::Scene(320, 200, 1, 0, 0, 0.0f, 0, 1, 3, 0);
        mTexture = new rCamSysTestSceneTexture();
        mTexture->mpScene = mTextureScene;
        mTexture->setPath("scene\\mirror");
    }
    void TearDown() override {
        mCamera.reset();  // releases the viewports' references
        if (mTexture) {
            // With the camera system gone, only the fixture's own reference may remain. A higher
            // count would mean that a viewport kept one.
            EXPECT_EQ(mTexture->getRefCount(), 1);
            mTexture->release();
        }
        // Past every stamp, so the scene goes now, while the device is still there.
        nDraw::setFrameClock(1000);
        mTextureScene->release();
        // The clock is global, so it goes back to zero for the tests that follow.
        nDraw::setFrameClock(0);
        sCamera::setSceneTextureClass(nullptr, nullptr);
        mResources.reset();
        mRender.setDevice(nullptr);
        CameraDrawTest::TearDown();
    }

    std::unique_ptr<gpu::Device> mDevice;
    std::unique_ptr<ResourceManagerScope> mResources;
    nDraw::Scene* mTextureScene = nullptr;
    rCamSysTestSceneTexture* mTexture = nullptr;
};

TEST_F(SceneTextureTest, ViewportDrawsIntoItsTextureAndIsNoScreenArea) {
    uint32_t w = 0, h = 0;
    mTextureScene->getTargetSize(&w, &h);
    ASSERT_EQ(w, 320u);
    sCamera::Viewport& v = viewport(1);
    v.setSceneTexture(mTexture);
    EXPECT_EQ(mTexture->getRefCount(), 2);
    v.mVisible = true;
    v.mMode = sCamera::kModeBottomRight;
    mCamera->update();
    // The quarter is taken from the texture's 320 x 200 and not from the screen: it starts at
    // (160, 100) and ends at (320, 200).
    EXPECT_TRUE(sameRect(v.mRegion, {160, 100, 320, 200})) << text(v.mRegion);

    // Viewport 0 covers the left half of the screen; the texture's viewport covers nothing.
    viewport(0).mMode = sCamera::kModeLeft;
    mCamera->update();
    JxRect out[sCamera::kBlankListSize];
    // Both viewports are visible, but only viewport 0 is subtracted. What remains is the right
    // half in one piece, although the other viewport's region lies on the screen's left side in
    // pixel terms.
    ASSERT_EQ(mCamera->computeBlankAreas({0, 0, 1280, 720}, out), 1u);
    EXPECT_TRUE(sameRect(out[0], {640, 0, 1280, 720}));

    mCamera->drawViewports(&mDraw.draw, &mScene, 0);
    cDraw::CommandEntry* sorted = mDraw.draw.sortCommands();
    std::vector<std::string> names = branchNames(sorted, mDraw.draw.getTagNum());
    // Sorted by name because only the set of branches matters here, not their drawing order. Upper
    // case sorts before lower case, so Scene comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Scene", "scene\\mirror"}));
    EXPECT_EQ(mTextureScene->mClearColor, 0u) << "only the display's scene takes mBGColor";

    // A texture that has no scene leaves its viewport undrawn.
    mBackend.seen.clear();
    // The scene is asked for at each draw, so clearing the pointer takes effect in the next
    // drawViewports call without setting the texture again.
    mTexture->mpScene = nullptr;
    mCamera->drawViewports(&mDraw.draw, &mScene, 0);
    ASSERT_EQ(mBackend.seen.size(), 1u);
    EXPECT_EQ(mBackend.seen[0].view, 0u);
}

TEST_F(SceneTextureTest, ReferencesAreHeldOnceAndOtherResourcesRefused) {
    sCamera::Viewport& v = viewport(2);
    v.setSceneTexture(mTexture);
    // Setting the same texture again must not add a reference: the count stays at 2, one for the
    // fixture and one for the viewport.
    v.setSceneTexture(mTexture);
    EXPECT_EQ(mTexture->getRefCount(), 2);
    JxPropertyList list;
    v.registerProperties(&list);
    EXPECT_EQ(list.findPropertyByName("mpSceneTexture")->mType >= kJxPropCustom, true);

    rCamSysTestOther other;
    v.setSceneTexture(&other);
    EXPECT_EQ(v.getSceneTexture(), nullptr) << "not a scene texture";
    EXPECT_EQ(mTexture->getRefCount(), 1) << "the old one was released";
    // This resource lives on the stack, so the viewport must neither keep a reference to it nor
    // release one it did not take.
    EXPECT_EQ(other.getRefCount(), 1);

    v.setSceneTexture(mTexture);
    viewport(5).setSceneTexture(mTexture);
    // Each viewport holds a reference of its own, which makes 1 + 2 = 3. clearAll() has to give
    // back both.
    EXPECT_EQ(mTexture->getRefCount(), 3);
    mCamera->clearAll();
    EXPECT_EQ(mTexture->getRefCount(), 1);

    // Without an installed class nothing is taken.
    sCamera::setSceneTextureClass(nullptr, nullptr);
    v.setSceneTexture(mTexture);
    EXPECT_EQ(v.getSceneTexture(), nullptr);
}

}  // namespace
