// View culling of managers against the camera viewports that look at their owner, and the
// generator's level of detail by distance.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_test_support.h"
#include "engine/framework/unit_system.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"
#include "engine/render/render_system.h"

namespace {

using particletest::QuadTestGenerator;
using particletest::QuadTestOwner;

// A camera at `eye` looking down -z: fov 90 degrees, near 1, far 100.
class CullTestCamera : public uCamera {
public:
    // The target only sets the direction, so any distance along -z would give the same view.
    JxMatrix44 getViewMatrix() override {
        JxMatrix44 m;
        const JxVector3 target{mCameraPos.x, mCameraPos.y, mCameraPos.z - 50.0f, 0.0f};
        setLookAtRH(m, mCameraPos, target, mCameraUp);
        return m;
    }
    // At 90 degrees and aspect 1 the view is as wide to each side as it is deep: at z = -10 it
    // reaches from x = -10 to 10. The cases below are placed by this rule.
    JxMatrix44 getProjectionMatrix() override {
        JxMatrix44 m;
        setPerspectiveFovRH(m, mNearPlane, mFarPlane, 90.0f * 0.017453292f, 1.0f);
        return m;
    }
};

// Holds one manager at a joint, with an owner and no cameras at first. A test adds cameras and
// then picks the cull shape, position and owner settings through the small helpers.
struct CullFixture : ::testing::Test {
    sRender render;
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>();
    std::unique_ptr<sCamera> cameras = std::make_unique<sCamera>();
    QuadTestOwner owner;
    uEffectJoint joint{};
    QuadTestGenerator gen;

    void SetUp() override {
        render.setBackBufferSize(0, 0);
        // A square screen fits the aspect ratio of 1 in the projection.
        cameras->setScreenRect({0, 0, 100, 100});
        joint.mMatrix = JxMatrix44::identity();
        joint.mMaxScale = 1.0f;
        gen.mpOwner = &owner;
        gen.mpJoint = &joint;
        owner.mControl = 0;
        gen.mBoundRadius = 2.0f;
        gen.mBoundMin = {-1.0f, -1.0f, -1.0f, 0.0f};
        gen.mBoundMax = {1.0f, 1.0f, 1.0f, 0.0f};
        // Squared distance, so the limit is 20 units from the eye.
        gen.mBoundDistSq = 400.0f;
    }
    // The camera system goes first, because its viewports are bound to cameras that were handed to
    // the unit system.
    void TearDown() override {
        cameras.reset();
        units.reset();
    }
    // A camera at x = `x` on viewport n (visible).
    void cameraOn(uint32_t n, float x) {
        // The camera is handed to the unit system, so the test does not delete it. It has to be
        // bound and its viewport made visible before the update.
        auto* camera = new CullTestCamera();
        camera->mCameraPos = {x, 0.0f, 0.0f, 0.0f};
        camera->mNearPlane = 1.0f;
        camera->mFarPlane = 100.0f;
        ASSERT_TRUE(units->addUnit(0, camera));
        cameras->bindCamera(n, camera);
        cameras->getViewport(n).mVisible = true;
        cameras->update();
        camera->moveLate();
    }
    // The cull shape sits in bits 24 to 27 of mSeed; the other bits are kept.
    void shape(uint32_t bits) { gen.mSeed = (gen.mSeed & ~0x0F000000u) | bits << 24; }
    // Moves just the translation row and leaves y at 0, so a scale given through mMaxScale is not
    // disturbed.
    void at(float x, float z) {
        joint.mMatrix.m[3][0] = x;
        joint.mMatrix.m[3][2] = z;
    }
    // Owner settings: view mask, cull mode (boundary type) and boundary state.
    void ownerCull(uint32_t views, uint32_t mode, uint32_t state = 0) {
        owner.setDrawView(views);
        owner.setStateNibble(20, mode);
        owner.setStateNibble(28, state);
    }
};

TEST_F(CullFixture, ViewportTestsBySphereBoxAndDistance) {
    cameraOn(0, 0.0f);
    struct Case {
        const char* name;
        uint32_t shape;
        float x, z;
        bool culled;
    };
    // With the distance limit of 20, depth 10 gives 100 against 400 and passes, while depth 30
    // gives 900 and is culled. The box beside the view starts at x = 49, where the view ends at
    // 10.
    const Case cases[] = {
        {"sphere in front", 1, 0.0f, -10.0f, false},
        {"sphere behind", 1, 0.0f, 10.0f, true},
        {"box in front", 2, 0.0f, -10.0f, false},
        {"box beside", 2, 50.0f, -10.0f, true},
        {"either shape suffices", 3, 0.0f, -10.0f, false},
        {"distance only, near", 4, 0.0f, 10.0f, false},   // behind, but only the distance counts
        {"distance only, far", 4, 0.0f, -30.0f, true},
        {"sphere in view but too far", 5, 0.0f, -30.0f, true},
        {"no shape", 0, 0.0f, 10.0f, false},
    };
    for (const Case& k : cases) {
        shape(k.shape);
        at(k.x, k.z);
        EXPECT_EQ(gen.isCulledInView(0), k.culled) << k.name;
    }
    // The joint's scale scales the bound: a sphere beside the view reaches into it.
    shape(1);
    // The side plane of the view is about 35 units from this centre, (60 - 10) / sqrt(2). A radius
    // of 2 falls short, but 2 * 30 = 60 reaches across it.
    at(60.0f, -10.0f);
    EXPECT_TRUE(gen.isCulledInView(0));
    joint.mMaxScale = 30.0f;
    EXPECT_FALSE(gen.isCulledInView(0));
}

TEST_F(CullFixture, CullModesPauseKillOrFreeWhenNoViewportSees) {
    cameraOn(0, 0.0f);
    cameraOn(1, 500.0f);
    shape(1);
    at(500.0f, -10.0f);  // seen from viewport 1 only
    struct Case {
        const char* name;
        uint32_t views, mode;
        uint32_t answer;
        bool running;
    };
    // Viewport 0 looks past the manager and viewport 1 sees it, so the mask alone decides: 0x1 is
    // culled, 0x2 and 0x3 are seen. Mask 0x10 names viewport 4, which has no camera.
    const Case cases[] = {
        {"seen by a viewport of the mask", 0x3, 1, 0, true},
        {"mask without the seeing viewport, mode 1", 0x1, 1, 1, false},
        {"mode 2 kills", 0x1, 2, 2, true},
        {"mode 3 frees", 0x1, 3, 3, true},
        {"mode 2 seen", 0x2, 2, 0, true},
        {"mask naming no camera counts as culled", 0x10, 3, 3, true},
        {"modes above 3 keep the running bit", 0x1, 5, 0, false},
    };
    for (const Case& k : cases) {
        ownerCull(k.views, k.mode);
        // Cleared beforehand, because these modes neither set nor clear the bit; had it been set,
        // the case could not tell the difference.
        if (k.mode > 3) gen.mStateFlags &= ~cParticleManager::kStateRunning;
        EXPECT_EQ(gen.updateViewCulling(), k.answer) << k.name;
        EXPECT_EQ((gen.mStateFlags & cParticleManager::kStateRunning) != 0, k.running) << k.name;
        // Puts the bit back so that the next case does not start from a paused manager.
        gen.mStateFlags |= cParticleManager::kStateRunning;
    }
}

// The scale step acts on the answer: mode 2 kills the generator and keeps its particles to
// fade out, mode 3 frees them too.
TEST_F(CullFixture, TheScaleStepKillsOrFreesACulledGenerator) {
    cameraOn(0, 0.0f);
    cameraOn(1, 500.0f);
    shape(1);
    at(500.0f, -10.0f);  // seen from viewport 1 only
    for (uint32_t mode : {2u, 3u}) {
        QuadTestGenerator g;
        g.mpOwner = &owner;
        g.mpJoint = &joint;
        g.mBoundRadius = gen.mBoundRadius;
        g.mSeed = gen.mSeed;
        g.mParticleMax = 2;
        g.mKindWord = 1 << 16;
        ASSERT_TRUE(g.layoutWorkBuffer(QuadTestGenerator::kWorkSize, 0));
        // The 16 spare bytes leave room to move the start up to a 16-byte boundary.
        std::vector<uint8_t> buffer(g.mBufferSize + 16, 0);
        const uintptr_t at = reinterpret_cast<uintptr_t>(buffer.data());
        // An address ending in 9 is moved up by (16 - 9) & 15 = 7 bytes, and one already aligned
        // by 0.
        ASSERT_TRUE(g.setParticleBuffer(buffer.data() + ((16 - (at & 15)) & 15)));
        // One live particle is needed, since the two modes differ in whether the active list is
        // empty afterwards.
        ASSERT_NE(g.allocParticle(0), nullptr);
        g.mStateFlags |= cParticleManager::kStateAlive | cParticleManager::kStateRunning;
        ownerCull(0x1, mode);
        g.updateScale();
        EXPECT_NE(g.mStateFlags & cParticleManager::kStateEnding, 0u) << mode;
        EXPECT_EQ(g.getActiveHead() == nullptr, mode == 3) << mode;
        // The buffer is declared after the generator and is destroyed before it, so the particles
        // are given back while their memory still exists.
        g.freeAllParticles();
    }
}

TEST_F(CullFixture, EndingManagersKeepRunningUnlessHeld) {
    cameraOn(0, 0.0f);
    shape(1);
    at(0.0f, 10.0f);  // behind the camera
    ownerCull(0x1, 1);
    // Mode 1 would pause a culled manager, but an ending one answers 0 and runs on. With kKindHold
    // added, the pause applies again.
    gen.mStateFlags |= cParticleManager::kStateEnding;
    EXPECT_EQ(gen.updateViewCulling(), 0u);
    EXPECT_TRUE(gen.mStateFlags & cParticleManager::kStateRunning);
    gen.mKindWord |= cParticleManager::kKindHold;
    EXPECT_EQ(gen.updateViewCulling(), 1u);
    EXPECT_FALSE(gen.mStateFlags & cParticleManager::kStateRunning);
}

TEST_F(CullFixture, WithoutAViewTestThePauseOfTheOwnersBoundary) {
    cameraOn(0, 0.0f);
    at(0.0f, 10.0f);
    shape(0);  // no cull shape: no view test
    ownerCull(0x1, 1, 0);
    EXPECT_EQ(gen.updateViewCulling(), 4u);
    EXPECT_TRUE(gen.mStateFlags & cParticleManager::kStateRunning);
    // Only boundary state 1 pauses here. State 0 before it and state 4 after it both answer 4 and
    // set the running bit.
    ownerCull(0x1, 1, 1);  // the owner's boundary test paused it
    EXPECT_EQ(gen.updateViewCulling(), 1u);
    EXPECT_FALSE(gen.mStateFlags & cParticleManager::kStateRunning);
    ownerCull(0x1, 1, 4);
    EXPECT_EQ(gen.updateViewCulling(), 4u);
    EXPECT_TRUE(gen.mStateFlags & cParticleManager::kStateRunning);
    // A shape but no cull mode, or an owner in its first frame: no view test either.
    shape(1);
    ownerCull(0x1, 0, 0);
    EXPECT_EQ(gen.updateViewCulling(), 4u);
    ownerCull(0x1, 3, 0);
    // The first-frame bit suppresses the view test even in mode 3. Once it is cleared, the same
    // settings answer 3, since the sphere lies behind the camera.
    owner.mControl = uBaseEffect::kFirstFrame;
    EXPECT_EQ(gen.updateViewCulling(), 4u);
    owner.mControl = 0;
    EXPECT_EQ(gen.updateViewCulling(), 3u);
}

TEST_F(CullFixture, LevelOfDetailByDistanceFromTheView) {
    sEffect system;
    // The second number is added to the first, so level 0 ends at 100 and the far bound is 200.
    // Distances beyond it stay at level 1.
    system.setLODRange(1, {100.0f, 100.0f});  // near 100, far 200
    const JxMatrix44 identity = JxMatrix44::identity();
    prim_test::PrimContext context;
    JxMatrix44 view = identity;
    view.m[3][0] = 0.0f;
    context.draw.setCamera(view, identity, JxRect{0, 0, 64, 64}, 1000.0f);
    struct Case {
        uint32_t type;
        float x;
        uint32_t level;
    };
    const Case cases[] = {{1, 50.0f, 0}, {1, 150.0f, 1}, {1, 250.0f, 1}, {6, 1000.0f, 0}};
    for (const Case& k : cases) {
        // The LOD type is read from the byte at bit 8 of mLodWord.
        gen.mLodWord = k.type << 8;
        at(k.x, 0.0f);
        EXPECT_EQ(gen.getLODLevel(&context.draw), k.level) << k.type << " " << k.x;
        // For type 6 the factor turns the expected level into 0, whatever the system answers for
        // that type.
        EXPECT_EQ(gen.getLODLevel(&context.draw), system.getLODLevel(k.type, k.x) * (k.type != 6)) << k.x;
    }
    gen.mpJoint = nullptr;  // LOD type 6 never reads the joint
    gen.mLodWord = 6u << 8;
    EXPECT_EQ(gen.getLODLevel(&context.draw), 0u);
}

}  // namespace
