/*
 * Checks the camera-driven frame, the angle wrap and the particle wrap against values worked out
 * by hand. The frame tests aim a free camera bound to viewport 0 and call updateWorldMatrix
 * directly, with the view mask deciding whether the effect finds that camera. The particle test
 * starts a real effect from a built image, then puts its own parameter block and particle list
 * into the generator, so that repeatParticles runs on known positions.
 */
#include "engine/effect/camera_effect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/effect/effect_math.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_generator.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"

namespace {

using effecttest::EflImage;

class CameraEffectTest : public ::testing::Test {
protected:
    CameraEffectTest() {
        mCamera.setState(cUnit::kStateActive);
        mCameras.bindCamera(0, &mCamera);
    }
    // mCamera is declared last and so destroyed first; unbinding here keeps mCameras from holding
    // a pointer to a dead camera.
    ~CameraEffectTest() override { mCameras.bindCamera(0, nullptr); }
    void look(const JxVector3& eye, const JxVector3& target, const JxVector3& up = {0, 1, 0, 0}) {
        mCamera.mCameraPos = eye;
        mCamera.mTargetPos = target;
        mCamera.mCameraUp = up;
        mCamera.moveLate();
    }
    // Compares the rotation part only; the translation is checked through mPos.
    static void expectRows(const JxMatrix44& m, const float rows[3][3], const char* what) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], rows[r][c], 1e-5f) << what << " " << r << c;
    }

    effecttest::StubResources mResources;
    sEffect mEffects;
    sCamera mCameras;
    uFreeCamera mCamera;
};

TEST_F(CameraEffectTest, FramesFollowTheCameraHeadingAndPitch) {
    struct Case {
        const char* name;
        JxVector3 eye, target, up;
        bool yAngle;
        float rows[3][3];
    };
    // The two +X cases share their rows because the default mode drops the height difference. The
    // default straight-down case reaches the +Z fallback, and heading -Z is a half turn, where the
    // start and end directions are opposite and the turn must still be about Y. The up vector
    // steers only the camera, as the effect reads just eye and target; the vertical views use +Z
    // because +Y would be parallel to the view.
    const Case cases[] = {
        {"level +Z", {0, 0, 0, 0}, {0, 0, 10, 0}, {0, 1, 0, 0}, false, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"down 45 +X", {0, 10, 0, 0}, {10, 0, 0, 0}, {0, 1, 0, 0}, false, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {"level +X", {0, 10, 0, 0}, {10, 10, 0, 0}, {0, 1, 0, 0}, false, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {"straight down", {0, 10, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, false, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"heading -Z", {0, 0, 0, 0}, {0, 0, -10, 0}, {0, 1, 0, 0}, false, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"pitch -Z", {0, 0, 0, 0}, {0, 0, -10, 0}, {0, 1, 0, 0}, true, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"pitch down", {0, 10, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, true, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
    };
    for (const Case& c : cases) {
        look(c.eye, c.target, c.up);
        uCameraEffect e;
        e.setDrawView(1);
        e.mYAngleFlag = c.yAngle;
        e.mOfs = {0, 0, 5, 0};
        e.updateWorldMatrix();
        expectRows(e.getWorldFrame(), c.rows, c.name);
        // mOfs is an offset in the camera frame: 5 along its forward axis from the eye.
        EXPECT_NEAR(e.mPos.x, c.eye.x + 5 * c.rows[2][0], 1e-4f) << c.name;
        // Only the pitch down case moves in y: 10 + 5 * -1 = 5.
        EXPECT_NEAR(e.mPos.y, c.eye.y + 5 * c.rows[2][1], 1e-4f) << c.name;
        EXPECT_NEAR(e.mPos.z, c.eye.z + 5 * c.rows[2][2], 1e-4f) << c.name;
    }
}

TEST_F(CameraEffectTest, WithoutACameraInTheViewsTheFrameIsLocal) {
    look({0, 0, 0, 0}, {0, 0, -10, 0});
    // No bit, two bits above the eight viewports that findCamera tests, and viewport 1, to which
    // the fixture binds nothing. The bound camera faces -Z, so using it by mistake would turn the
    // frame.
    for (uint32_t views : {0u, 0x100u, 0x200u, 0x2u}) {
        uCameraEffect e;
        e.setDrawView(views);
        e.mQuat = {0, 0.70710677f, 0, 0.70710677f};
        e.mOfs = {1, 2, 3, 0};
        e.mScale = {2, 2, 2, 0};
        e.updateWorldMatrix();
        // With the camera frame left at identity, mOfs itself becomes the translation.
        const JxMatrix44 r = quaternionToMatrix(e.mQuat, e.mOfs);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(e.getWorldFrame().m[i][j], r.m[i][j], 1e-6f) << views;
        EXPECT_EQ(e.mPos.x, 1.0f);
        // Scale shows up in mWorldMatrix but not in the world frame compared above. A quarter turn
        // about Y makes this entry of the rotation nonzero, so the factor 2 is visible.
        EXPECT_NEAR(e.mWorldMatrix.m[0][2], 2 * r.m[0][2], 1e-6f);
    }
}

TEST_F(CameraEffectTest, WrapBringsAnglesIntoOneTurn) {
    struct Case {
        float in, out;
    };
    // The range is half open, so pi itself maps to -pi. 7 loses a whole turn, -4 gains one, and
    // the values of 0.5 and -0.5 pass unchanged.
    for (const Case& c : {Case{3.1415927f, -3.1415927f}, Case{0.5f, 0.5f}, Case{-0.5f, -0.5f}, Case{7.0f, 7.0f - 6.2831855f},
                          Case{-4.0f, -4.0f + 6.2831855f}})
        EXPECT_NEAR(uCameraEffect::wrapAngle(c.in), c.out, 1e-5f) << c.in;
}

TEST_F(CameraEffectTest, RepeatWrapsParticlesIntoTheJointBox) {
    EflImage img;
    img.entries = {{}};
    img.joints = {{}};
    rEffectList* list = effecttest::loadList(img.build());
    ASSERT_NE(list, nullptr);
    effecttest::StubEffect<uCameraEffect> e;
    e.setDrawView(0);
    e.startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
    ASSERT_TRUE(e.isReady());
    cParticleManager* g = e.getGenerators();
    ASSERT_NE(g, nullptr);
    uint8_t main[0xc0] = {};
    const float hx = 10.0f, hy = 4.0f, hz = 6.0f;
    std::memcpy(main + 0x60, &hx, 4);
    std::memcpy(main + 0x68, &hy, 4);
    std::memcpy(main + 0x70, &hz, 4);
    g->mpMainBlock = main;
    g->mpJoint->mMatrix = JxMatrix44::identity();
    // With a half extent of 10, the box covers x from 90 to 110 in world space.
    g->mpJoint->mMatrix.m[3][0] = 100.0f;  // box centred on x = 100
    g->mpJoint->mScale = {1, 1, 1, 0};
    // Records of one generator share its particle buffer.
    Particle buffer[3]{};
    Particle& inside = buffer[0];
    Particle& outside = buffer[1];
    Particle& edge = buffer[2];
    // With this flag pos[1] is the current slot and pos[0] the previous one; the two copies below
    // inherit it.
    inside.flags = Particle::kCurrentSlotBit;
    inside.pos[0] = {105, 0, 0, 0};
    inside.pos[1] = {106, 0, 0, 0};
    outside = inside;
    // Local x is 10.5, past the face at 10, so the shift is -20 and the particle lands at 90.5.
    // The current slot goes from 111 to 91 with it.
    outside.pos[0] = {100 + hx + 0.5f, 0, 0, 0};  // previous slot
    outside.pos[1] = {100 + hx + 1.0f, 1, 0, 0};  // current slot
    edge = inside;
    edge.pos[0] = {100, hy, -hz, 0};
    // The links are set after the copies, so that no copy carries a link taken from inside.
    inside.setNext(&outside);
    outside.setNext(&edge);
    auto* gen = static_cast<cParticleGenerator*>(g);
    gen->mpActiveHead = &inside;
    e.repeatParticles();
    EXPECT_FLOAT_EQ(inside.pos[0].x, 105.0f);
    EXPECT_FLOAT_EQ(outside.pos[0].x, 100 + 0.5f - hx);
    EXPECT_FLOAT_EQ(outside.pos[1].x, 100 + 1.0f - hx);  // the same world shift
    EXPECT_FLOAT_EQ(outside.pos[1].y, 1.0f);
    EXPECT_FLOAT_EQ(edge.pos[0].y, hy);  // on a face: stays
    EXPECT_FLOAT_EQ(edge.pos[0].z, -hz);
    // A singular joint matrix takes positions as local.
    g->mpJoint->mScale = {0, 0, 0, 0};
    outside.pos[0] = {hx + 3.0f, 0, 0, 0};
    e.repeatParticles();
    // Inverse taken as the identity: the shift is decided on x = hx + 3 itself, and the
    // flattened matrix then keeps only its translation.
    EXPECT_FLOAT_EQ(outside.pos[0].x, 100.0f);
    // This particle was left alone before, but its x of 105 now counts as local and exceeds 10. It
    // is shifted to 85 and then flattened onto the translation.
    EXPECT_FLOAT_EQ(inside.pos[0].x, 100.0f);
    // The buffer and the block are locals that die before e does, so the generator must let go of
    // them first.
    gen->mpActiveHead = nullptr;
    g->mpMainBlock = nullptr;
    list->release();
}

}  // namespace
