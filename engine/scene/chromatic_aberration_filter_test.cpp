// The chromatic-aberration filter's set-up (members, work textures, tone-map row, curves) and
// the edge anti-aliasing filter's scene-target copy.
#include "engine/scene/chromatic_aberration_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/property_list.h"
#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_test_support.h"
#include "engine/scene/filter_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

class AberrationSetUp : public nDraw::test::RenderFixture {};

// Checks a freshly built filter against the 1280 x 720 renderer of the fixture: defaults, target
// sizes, row format, curves and published names.
TEST_F(AberrationSetUp, MembersTexturesAndCurves) {
    uChromaticAberrationFilter f;
    EXPECT_FLOAT_EQ(f.mDistortion, -1.0f);
    EXPECT_FLOAT_EQ(f.mSoftness, 0.0f);
    EXPECT_FLOAT_EQ(f.mScaler, 1.0f);
    EXPECT_FLOAT_EQ(f.mFocusBegin, 1000.0f);
    EXPECT_FLOAT_EQ(f.mFocusEnd, 100.0f);
    EXPECT_EQ(f.mSampleCount, 2u);
    EXPECT_FALSE(f.mUseMask);
    EXPECT_FALSE(f.mToneCurve);
    // Priority and pass come from the filter base; this filter's constructor sets neither.
    EXPECT_EQ(f.mPriority, 1u);
    EXPECT_EQ(f.mPass, 5u);
    // Asked from the same function the constructor uses, so the rows below hold in either colour
    // mode.
    const uint32_t format = uChromaticAberrationFilter::workFormat();
    const struct {
        nDraw::Texture* t;
        uint32_t w, h, levels;
    } rows[] = {{f.mpTexture, 1280, 720, 3},
                {f.mpTempTexture[0], 640, 360, 1},
                {f.mpTempTexture[1], 320, 180, 1}};
    // The fatal check on null comes first because the lines after it dereference the texture; the
    // streamed width tells which row failed.
    for (const auto& r : rows) {
        ASSERT_NE(r.t, nullptr) << r.w;
        EXPECT_EQ(r.t->getWidth(), r.w);
        EXPECT_EQ(r.t->getHeight(), r.h);
        EXPECT_EQ(r.t->getLevelCount(), r.levels);
        EXPECT_EQ(r.t->getFormat(), format);
        EXPECT_TRUE(r.t->isNamedTarget());
    }
    const bool gamma = sRender::getInstance()->isSrgbMode();
    // 39 is the plain 8-bit format and 40 its sRGB form, the two results workFormat() can give
    // without a pass texture.
    EXPECT_EQ(format, gamma ? 40u : 39u);  // no primary scene here
    ASSERT_NE(f.mpToneMap, nullptr);
    EXPECT_EQ(f.mpToneMap->getWidth(), gamma ? 1024u : 256u);
    EXPECT_EQ(f.mpToneMap->getHeight(), 1u);
    // An 8-bit format is expected in sRGB mode too, so this also relies on the fixture's renderer
    // not meeting the two conditions for the 10-bit row.
    EXPECT_EQ(f.mpToneMap->getFormat(), gamma ? 40u : 39u);
    // The three curves start as the default curve.
    const JxHermiteCurve expected = {{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    // Compares bytes, so a curve that differs in a single bit fails, even where the floats would
    // compare equal, as 0.0 and -0.0 do.
    for (const JxHermiteCurve* c : {&f.mToneCurveR, &f.mToneCurveG, &f.mToneCurveB})
        EXPECT_EQ(std::memcmp(c, &expected, sizeof expected), 0);
    JxPropertyList list;
    f.registerProperties(&list);
    // Looks up names only; order, types and attributes are the next test's concern.
    for (const char* name :
         {"mDistortion", "mSoftness", "mScaler", "mFocusBegin", "mFocusEnd", "mUseMask",
          "mpDistortionTexture", "mToneCurve", "mSampleCount", "mToneCurveR", "mToneCurveG",
          "mToneCurveB", "mpToneMap", "mpTexture", "mpTempTexture[0]", "mpTempTexture[1]"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    // Done while the filter is still alive, since the entries were made from addresses of its
    // members.
    list.releaseAll();
}

// The published list after the filter base's: four groups without group ends, in the order
// and with the attributes editors and saved files see.
TEST_F(AberrationSetUp, PropertyGroupsOrderAndAttributes) {
    uChromaticAberrationFilter f;
    // The 2 on the texture rows is the no-save attribute. The resource row accepts any type, as it
    // is published through initCustom(). The last two rows also give the expected address, which
    // would expose swapped array elements.
    filter_test::expectPublishedAfterBase(
        f, {{"General", kJxPropGroup, 6},
            {"mDistortion", kJxPropF32, 0},
            {"mScaler", kJxPropF32, 0},
            {"mSoftness", kJxPropF32, 0},
            {"mpDistortionTexture", filter_test::kAnyPropertyType, 0},
            {"Mask", kJxPropGroup, 6},
            {"mUseMask", kJxPropBool, 0},
            {"mFocusBegin", kJxPropF32, 0},
            {"mFocusEnd", kJxPropF32, 0},
            {"Tone", kJxPropGroup, 6},
            {"mSampleCount", kJxPropU32, 0},
            {"mToneCurve", kJxPropBool, 0},
            {"mToneCurveR", kJxPropHermiteCurve, 0},
            {"mToneCurveG", kJxPropHermiteCurve, 0},
            {"mToneCurveB", kJxPropHermiteCurve, 0},
            {"mpToneMap", kJxPropClassRef, 2},
            {"Temp", kJxPropGroup, 6},
            {"mpTexture", kJxPropClassRef, 2},
            {"mpTempTexture[0]", kJxPropClassRef, 2, &f.mpTempTexture[0]},
            {"mpTempTexture[1]", kJxPropClassRef, 2, &f.mpTempTexture[1]}});
}

TEST_F(AberrationSetUp, LinearColourOffGivesTheNarrowRow) {
    // The colour mode is a creation flag of the renderer, so the renderer is restarted first and
    // the filter built afterwards, when its constructor reads the mode.
    stop();
    start(1280, 720, sRender::kCreateNoSrgb);
    uChromaticAberrationFilter f;
    ASSERT_NE(f.mpToneMap, nullptr);
    EXPECT_EQ(f.mpToneMap->getWidth(), 256u);
    EXPECT_EQ(f.mpToneMap->getFormat(), 39u);
    ASSERT_NE(f.mpTexture, nullptr);
    EXPECT_EQ(f.mpTexture->getFormat(), 39u);
}

// Needs no fixture: the type records are static and can be read without a renderer or a filter
// object.
TEST(AberrationTypes, RecordsByName) {
    EXPECT_STREQ(uChromaticAberrationFilter::DTI.getName(), "uChromaticAberrationFilter");
    EXPECT_STREQ(uEdgeAntiAliasingFilter::DTI.getName(), "uEdgeAntiAliasingFilter");
    EXPECT_TRUE(uEdgeAntiAliasingFilter::DTI.isKindOf(&uFilter::DTI));
    EXPECT_TRUE(uChromaticAberrationFilter::DTI.isKindOf(&uFilter::DTI));
}

// The copy into the pass texture: one copy command; with bind first the pass's own target is
// bound before it (the renderer's playback of copies is the renderer's own test).
class SceneTargetCopy : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here keeps the test body from running on an engine that did not start.
        ASSERT_TRUE(mEngine.startScreen(32, 32, &error)) << error;
    }
    void TearDown() override { mEngine.stop(); }
    // Counts the copy commands recorded so far by resolving each entry's reference and looking at
    // the kind in its first word; an entry that resolves to null is passed over.
    static uint32_t copies(const cDraw& d) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < d.getTagNum(); ++i) {
            const auto* w = static_cast<const uint32_t*>(d.fromRef(d.getEntries()[i].command));
            if (w && cDraw::headerKind(w[0]) == cDraw::kCmdCopy) ++n;
        }
        return n;
    }
    datagen::test::DefaultDataEngine mEngine;
};

TEST_F(SceneTargetCopy, BindsThePassTargetOnlyWhenAsked) {
    nDraw::Scene* scene = mEngine.render().getPrimaryScene();
    ASSERT_NE(scene, nullptr);
    // Pass 21 is the destination of the copies, so its texture has to exist before anything is
    // counted.
    ASSERT_NE(scene->getPassResult(21), nullptr);
    // A target unlike the pass's own, so that a change of binding, or the lack of one, can be
    // seen.
    nDraw::Texture* other = nDraw::Texture::init2D(32, 32, 1, 1, 39, 2, 0, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    mEngine.frame([&](cDraw& d) {
        d.beginScene(scene, 1, "Copy");
        d.setScenePass(21, true);
        d.setViewport(0, 0, 32, 32);
        d.setRenderTarget(other->getRenderTargetView(0), nullptr, 0);
        // The counts are compared with this one, so copies recorded by the calls above would not
        // disturb the result.
        const uint32_t before = copies(d);
        // With the last argument false, the copy is recorded and the caller's target stays bound.
        copySceneTargetToTexture(d, scene, JxRect{16, 16, 24, 24}, 21, false);
        EXPECT_EQ(d.getColourTarget(0), other->getRenderTargetView(0));
        EXPECT_EQ(copies(d), before + 1);
        // With true, the pass's own surface replaces the caller's target and no depth target is
        // left bound.
        copySceneTargetToTexture(d, scene, JxRect{0, 0, 8, 8}, 21, true);
        EXPECT_EQ(d.getColourTarget(0), scene->getTargetSurface(21, 0));
        EXPECT_EQ(d.getDepthTarget(), nullptr);
        EXPECT_EQ(copies(d), before + 2);
        // No scene: nothing.
        copySceneTargetToTexture(d, nullptr, JxRect{0, 0, 8, 8}, 21, true);
        EXPECT_EQ(copies(d), before + 2);
        d.endScene();
    });
    // Released after frame() has returned, because the commands recorded in the callback bind its
    // view.
    other->release();
}

}  // namespace
