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
    ~EffectEmitterTest() override {
        mEmitter.setEffectList(nullptr);
        mUnits.clearAll();
        mList->release();
    }
    uint32_t effectsOn(uint32_t line) { return mUnits.getLine(line)->getUnitNum(); }
    uEffect* firstOn(uint32_t line) { return static_cast<uEffect*>(mUnits.getLine(line)->getFirst()); }

    effecttest::StubResources mResources;
    sEffect mEffects;
    sUnit mUnits;
    rEffectList* mList = nullptr;
    uEffectEmitter mEmitter;
};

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
    struct Case {
        uint32_t own, stored, write, expect;
    };
    const uint32_t last = mUnits.getLineCount() - 1;
    const Case cases[] = {{10, 8, 0, 11}, {10, 8, 5, 11}, {10, 8, 20, 20}, {10, 8, 70, last}, {last, 8, 0, last}};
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
        angle->setVector3({0, 0, 0, 0});
        EXPECT_EQ(mEmitter.mQuat.w, 1.0f);
        EXPECT_EQ(mEmitter.mQuat.x, 0.0f);
        angle->setVector3({2.5f, -1.0f, 3.0f, 0});
        EXPECT_GE(mEmitter.mQuat.w, 0.0f);
        const JxVector3 back = angle->getVector3();
        const JxVector4 again = eulerToQuaternion(back, order);
        EXPECT_NEAR(std::fabs(again.x * mEmitter.mQuat.x + again.y * mEmitter.mQuat.y + again.z * mEmitter.mQuat.z +
                              again.w * mEmitter.mQuat.w),
                    1.0f, 1e-4f);
    }
    list.releaseAll();
}

TEST_F(EffectEmitterTest, CameraFacingHorizontallyIgnoresThePitch) {
    sCamera cameras;
    uFreeCamera camera;
    camera.setState(cUnit::kStateActive);
    camera.mCameraPos = {0, 10, 0, 0};
    camera.mTargetPos = {10, 0, 0, 0};  // looking down at 45 degrees along +X
    cameras.bindCamera(0, &camera);
    camera.moveLate();
    mEmitter.mpCamera = &camera;
    mEmitter.mCameraConstType = 1;
    const JxMatrix44 f = mEmitter.getCameraFrame();
    EXPECT_NEAR(f.m[1][0], 0.0f, 1e-5f);
    EXPECT_NEAR(f.m[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(f.m[2][0], 1.0f, 1e-5f);  // forward turned onto +X
    EXPECT_NEAR(f.m[3][1], 10.0f, 1e-4f);
    mEmitter.mCameraConstType = 2;
    const JxMatrix44 g = mEmitter.getCameraFrame();
    EXPECT_NEAR(g.m[2][1], -0.70710677f, 1e-5f);  // fully facing: forward points down too
    cameras.bindCamera(0, nullptr);
}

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

}  // namespace

namespace {

// A resource that counts its own ends.
int gCountedEnds = 0;
template <class T>
struct Counted : T {
    ~Counted() override { ++gCountedEnds; }
};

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
    gCountedEnds = 0;
    ASSERT_EQ(r->getRefCount(), 1);
    set(r);
    r->release();  // the holder's reference is the only one now
    ASSERT_EQ(r->getRefCount(), 1);
    set(r);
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
    expectSettingTheHeldResourceAgainKeepsIt(
        "projection target", new Counted<rRenderTargetTexture>,
        [&](rRenderTargetTexture* t) { projection.setRTTexture(t); });
    uSimpleEffect simple;
    expectSettingTheHeldResourceAgainKeepsIt("simple effect vertices", new Counted<rVertices>,
                                             [&](rVertices* v) { simple.setVertices(v); });
}
