// The radial blur: the block's routines and targets, the filter's accessors and mask reference,
// the pass's computed centre, strength, width and colour, its recorded switches and constants,
// and its picture on the headless device (centre kept, mirror symmetry kept).
#include "engine/scene/radial_blur_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter_test_support.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"

namespace {

using gpu::Rgba8;

TEST(RadialBlurBlock, DefaultsAndAssignKeepsTheThreeReferences) {
    RadialBlurParams p;
    p.mSamples = 3;
    p.MaskTexture = reinterpret_cast<rTexture*>(uintptr_t(0x10));
    p.setDefaults();
    EXPECT_EQ(p.mSamples, 15);
    EXPECT_EQ(p.MaskTexture, nullptr);
    EXPECT_EQ(p.mUseMaskRect, 1);
    EXPECT_FLOAT_EQ(p.mBlurWidth, -0.1f);
    EXPECT_FLOAT_EQ(p.mEndZ, 10000.0f);
    EXPECT_FLOAT_EQ(p.mCenter.x, 0.5f);
    EXPECT_FLOAT_EQ(p.rb[1], 1.0f);

    RadialBlurParams a, b;
    auto* mask = reinterpret_cast<rTexture*>(uintptr_t(0x100));
    auto* t1 = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x200));
    auto* t2 = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x300));
    a.MaskTexture = mask;
    a.mpOcclusionFactor = t1;
    a.mpLinearRTexture = t2;
    b.mBlurStart = 0.5f;
    b.mMode = 4;
    b.MaskTexture = reinterpret_cast<rTexture*>(uintptr_t(0x900));
    b.mpOcclusionFactor = nullptr;
    EXPECT_EQ(&a.assign(b), &a);
    EXPECT_FLOAT_EQ(a.mBlurStart, 0.5f);
    EXPECT_EQ(a.mMode, 4);
    EXPECT_EQ(a.MaskTexture, mask);
    EXPECT_EQ(a.mpOcclusionFactor, t1);
    EXPECT_EQ(a.mpLinearRTexture, t2);
    EXPECT_TRUE(a.hasTargets());
    a.mpLinearRTexture = nullptr;
    EXPECT_FALSE(a.hasTargets());
}

TEST(RadialBlurBlock, FlagWordBits) {
    RadialBlurParams p;
    p.setFlagWord(0);
    p.setFlagWord((1u << 25) | 1u);
    EXPECT_TRUE(p.useOcclusionBlurWidth());
    EXPECT_FALSE(p.useOcclusionAlpha());
    EXPECT_EQ(p.mAngleFade, 1);
    EXPECT_EQ(p.getFlagWord(), (1u << 25) | 1u);
    // Each of the four bytes in its own place, both ways.
    p.setFlagWord(0x04010001u);
    EXPECT_EQ(p.mAngleFade, 1);
    EXPECT_EQ(p.mAngleFadeBothSides, 0);
    EXPECT_EQ(p.mAngleFadeWeaker, 1);
    EXPECT_TRUE(p.useOcclusionAlpha());
    EXPECT_EQ(p.getFlagWord(), 0x04010001u);
    p.mAngleFade = 0;
    p.mAngleFadeBothSides = 1;
    p.mAngleFadeWeaker = 0;
    EXPECT_EQ(p.getFlagWord(), 0x04000100u);
}

class RadialBlurFixture : public filter_test::FilterFixture {};

TEST_F(RadialBlurFixture, TargetsOfTheFilter) {
    uRadialBlurFilter f;
    EXPECT_EQ(f.mPriority, 4100u);
    RadialBlurParams& p = f.getParams();
    ASSERT_NE(p.mpOcclusionFactor, nullptr);
    EXPECT_EQ(p.mpOcclusionFactor->getWidth(), 1u);
    EXPECT_EQ(p.mpOcclusionFactor->getHeight(), 1u);
    EXPECT_EQ(p.mpOcclusionFactor->getFormat(), 14u);
    EXPECT_TRUE(p.mpOcclusionFactor->isNamedTarget());
    // The headless device blends neither 10-10-10-2 nor 16-bit float targets unless it says
    // so: the linear copy follows what it reports.
    uint32_t blend = 0;
    uint16_t low[4], high[4];
    sRender::getInstance()->getSceneDeviceCaps(&blend, low, high);
    const bool linear = sRender::getInstance()->isSrgbMode() && (blend & 6) != 0;
    EXPECT_EQ(p.mpLinearRTexture != nullptr, linear);
    if (p.mpLinearRTexture) {
        EXPECT_EQ(p.mpLinearRTexture->getWidth(), 1280u);
        EXPECT_EQ(p.mpLinearRTexture->getFormat(), (blend & 4) ? 6u : 2u);
    }
    EXPECT_EQ(p.hasTargets(), linear);
    p.releaseTargets();
    EXPECT_EQ(p.mpOcclusionFactor, nullptr);
    EXPECT_EQ(p.mpLinearRTexture, nullptr);
}

TEST_F(RadialBlurFixture, AccessorsAndProperties) {
    uRadialBlurFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    JxProperty* samples = list.findPropertyByName("mSamples");
    JxProperty* mode = list.findPropertyByName("mMode");
    JxProperty* width = list.findPropertyByName("mUseOcclusionBlurWidth");
    JxProperty* alpha = list.findPropertyByName("mUseOcclusionAlpha");
    ASSERT_TRUE(samples && mode && width && alpha);
    samples->setU32(300);
    EXPECT_EQ(f.getSamples(), 44u);  // low 8 bits
    EXPECT_EQ(radial_blur::sampleCount(f.getParams()), 15u);
    samples->setU32(20);
    EXPECT_EQ(radial_blur::sampleCount(f.getParams()), 15u);
    mode->setU32(0x103);
    EXPECT_EQ(f.getMode(), 3u);
    f.getParams().mAngleFade = 1;
    width->setU8(1);
    EXPECT_TRUE(f.getUseOcclusionBlurWidth());
    EXPECT_EQ(f.getParams().getFlagWord(), (1u << 25) | 1u);
    alpha->setU8(1);
    width->setU8(0);
    EXPECT_EQ(f.getParams().getFlagWord(), (1u << 26) | 1u);
    const float lt[2] = {0.25f, 0.5f};
    f.setLt(lt);
    EXPECT_FLOAT_EQ(f.getLt()[1], 0.5f);
    for (const char* name : {"mBlurStart", "mCenter", "mWPos", "lt", "rb", "MaskTexture",
                             "mOcclusionSphereRadius", "mEndH", "mBlendStateType"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    list.releaseAll();
}

// The 2D fades of modes 0 and 3.
TEST_F(RadialBlurFixture, TwoDimensionalFade) {
    const struct {
        float cx, cy, startW, endW, startH, endH, strength;
    } rows[] = {
        {0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f},
        {0.9f, 0.5f, 0.25f, 0.5f, 0.5f, 1.0f, 0.4f},
        {1.6f, 0.5f, 0.25f, 1.0f, 0.5f, 1.0f, 0.0f},
        {0.5f, 0.95f, 0.5f, 1.0f, 0.4f, 0.3f, 0.0f},  // start >= end above the start: 0
        {0.5f, 0.95f, 0.5f, 1.0f, 0.4f, 0.6f, 0.75f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.cx + 10 * r.cy);
        RadialBlurParams p;
        p.mCenter = {r.cx, r.cy, 0.0f, 0.0f};
        p.mStartW = r.startW;
        p.mEndW = r.endW;
        p.mStartH = r.startH;
        p.mEndH = r.endH;
        for (uint8_t mode : {uint8_t(0), uint8_t(3)}) {
            p.mMode = mode;
            const radial_blur::Centre c = radial_blur::computeCentre(d(), p, 1.0f);
            EXPECT_NEAR(c.strength, r.strength, 1e-6);
            EXPECT_FLOAT_EQ(c.width, -0.1f);
            EXPECT_FLOAT_EQ(c.x, r.cx);
        }
    }
}

// The 3D modes: distance fade, width by the view angle, the projected (or mirrored) centre.
TEST_F(RadialBlurFixture, ThreeDimensionalCentre) {
    JxMatrix44 view, proj;
    setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
    setPerspectiveFovRH(proj, 1.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
    d().setCamera(view, proj, JxRect{0, 0, 1280, 720}, 100.0f);
    const struct {
        const char* what;
        JxVector3 pos;
        uint8_t mode;
        float strength, width, cx, cy;
        bool checkCentre;
    } rows[] = {
        {"ahead 5000", {0, 0, -5000, 0}, 1, 0.5f, -0.1f, 0.5f, 0.5f, true},
        {"ahead 15000", {0, 0, -15000, 0}, 1, 0.0f, -0.1f, 0.5f, 0.5f, true},
        {"ahead, width by strength", {0, 0, -5000, 0}, 2, 0.5f, -0.05f, 0.5f, 0.5f, true},
        {"far, width by strength", {0, 0, -15000, 0}, 5, 0.0f, 0.0f, 0.5f, 0.5f, true},
        {"beside", {100, 0, 0, 0}, 1, 0.99f, -0.05f, 0.0f, 0.0f, false},
        {"behind", {0, 0, 50, 0}, 4, 0.995f, -0.1f, 0.5f, 0.5f, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RadialBlurParams p;
        p.mMode = r.mode;
        p.mWPos = r.pos;
        const radial_blur::Centre c = radial_blur::computeCentre(d(), p, 1.0f);
        EXPECT_NEAR(c.strength, r.strength, 1e-5);
        EXPECT_NEAR(c.width, r.width, 1e-6);
        if (r.checkCentre) {
            EXPECT_NEAR(c.x, r.cx, 1e-5);
            EXPECT_NEAR(c.y, r.cy, 1e-5);
        }
    }
    // Beside the eye: the centre comes from the point one unit along the view direction, to the
    // right of the middle; behind: mirrored, so that a point behind and to the right stays on
    // the right (a plain projection would put it on the left).
    RadialBlurParams p;
    p.mMode = 1;
    p.mWPos = {100, 0, 0, 0};
    EXPECT_GT(radial_blur::computeCentre(d(), p, 1.0f).x, 0.5f);
    p.mWPos = {10, 0, 10, 0};  // behind and to the right
    EXPECT_GT(radial_blur::computeCentre(d(), p, 1.0f).x, 0.5f);
    p.mWPos = {-10, 0, 10, 0};
    EXPECT_LT(radial_blur::computeCentre(d(), p, 1.0f).x, 0.5f);
    // Ahead and above lies in the upper half (texture rows run downwards), ahead and below in the
    // lower half; behind and above stays above (mirrored vertically too), behind and below below.
    p.mWPos = {0, 10, -100, 0};
    EXPECT_LT(radial_blur::computeCentre(d(), p, 1.0f).y, 0.5f);
    p.mWPos = {0, -10, -100, 0};
    EXPECT_GT(radial_blur::computeCentre(d(), p, 1.0f).y, 0.5f);
    p.mWPos = {0, 10, 10, 0};
    EXPECT_LT(radial_blur::computeCentre(d(), p, 1.0f).y, 0.5f);
    p.mWPos = {0, -10, 10, 0};
    EXPECT_GT(radial_blur::computeCentre(d(), p, 1.0f).y, 0.5f);
    // The view-angle fade scales the strength and the width alike: the fade's direction at a
    // right angle to the eye's, past the fade's end, leaves its minimum 0.5.
    p.mWPos = {0, 0, -5000, 0};
    p.mAngleFade = 1;
    p.mAngleFadeMin = 0.5f;
    p.mAngleFadeStart = 0.0f;
    p.mAngleFadeEnd = 0.1f;
    p.mAngleFadeBothSides = 0;
    p.mFadeDirection = {1, 0, 0, 0};
    const radial_blur::Centre faded = radial_blur::computeCentre(d(), p, 1.0f);
    EXPECT_NEAR(faded.strength, 0.25f, 1e-5);
    EXPECT_NEAR(faded.width, -0.05f, 1e-6);
    p.mAngleFade = 0;
    p.mWPos = {1000, 0, -1, 0};  // far to the right, almost beside: clamped
    EXPECT_FLOAT_EQ(radial_blur::computeCentre(d(), p, 1.0f).x, 2.0f);
}

TEST(RadialBlurColour, ByBlendAndMode) {
    RadialBlurParams p;
    p.mColor = {1.0f, 0.5f, 0.0f, 1.0f};
    bool plain = false;
    JxVector4 c = radial_blur::passColour(p, 0.4f, &plain);
    EXPECT_TRUE(plain);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 0.8f);
    EXPECT_FLOAT_EQ(c.z, 0.6f);
    EXPECT_FLOAT_EQ(c.w, 1.0f);
    p.mMode = 3;
    c = radial_blur::passColour(p, 0.4f, &plain);
    EXPECT_FALSE(plain);
    EXPECT_FLOAT_EQ(c.y, 0.8f / 15.0f);
    for (const uint8_t mode : {4, 5}) {
        SCOPED_TRACE(int(mode));
        p.mMode = mode;
        c = radial_blur::passColour(p, 0.4f, &plain);
        EXPECT_FALSE(plain);
        EXPECT_FLOAT_EQ(c.y, 0.8f / 15.0f);
    }
    p.mMode = 2;
    c = radial_blur::passColour(p, 0.4f, &plain);
    EXPECT_TRUE(plain);
    EXPECT_FLOAT_EQ(c.y, 0.8f);
    // No strength: untinted.
    p.mMode = 1;
    c = radial_blur::passColour(p, 0.0f, &plain);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.z, 1.0f);
    p.mBlendStateType = 2;
    p.mColor = {1.0f, 0.5f, 0.25f, 0.5f};
    c = radial_blur::passColour(p, 0.4f, &plain);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    EXPECT_FLOAT_EQ(c.w, 0.2f);
    // No samples: the count is 1, the colour finite.
    p.mMode = 4;
    p.mSamples = 0;
    EXPECT_EQ(radial_blur::sampleCount(p), 1u);
    c = radial_blur::passColour(p, 1.0f, &plain);
    EXPECT_TRUE(std::isfinite(c.x));
    EXPECT_FLOAT_EQ(c.z, 0.25f);
}

TEST(RadialBlurMask, CentredCoordinates) {
    float s[4];
    radial_blur::centredMaskCoordinates(JxRect{0, 0, 1280, 720}, 1.0f, 0.5f, 0.5f, s);
    EXPECT_NEAR(s[0], -0.38889f, 1e-5);
    EXPECT_NEAR(s[1], 0.0f, 1e-6);
    EXPECT_NEAR(s[2], 1.38889f, 1e-5);
    EXPECT_NEAR(s[3], 1.0f, 1e-6);
    radial_blur::centredMaskCoordinates(JxRect{0, 0, 1280, 720}, 2.0f, 0.5f, 0.5f, s);
    EXPECT_NEAR(s[0], 0.05556f, 1e-5);
    EXPECT_NEAR(s[1], 0.25f, 1e-6);
    EXPECT_NEAR(s[2], 0.94444f, 1e-5);
    EXPECT_NEAR(s[3], 0.75f, 1e-6);
    radial_blur::centredMaskCoordinates(JxRect{0, 0, 360, 720}, 1.0f, 0.5f, 0.5f, s);
    EXPECT_NEAR(s[1], -0.5f, 1e-6);
    EXPECT_NEAR(s[0], 0.0f, 1e-6);
}

// ---- the pass on the headless device -----------------------------------------------------------

constexpr uint32_t kRadialW = 96;
constexpr uint32_t kRadialH = 64;

class RadialBlurPass : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kRadialW, kRadialH, &error)) << error;
    }
    void TearDown() override { mEngine.stop(); }

    // Bright bars on grey, symmetric about both middle lines, with a white centre square; then
    // `inspect` sees the context right after the filter's draw.
    template <class Inspect>
    std::vector<Rgba8> run(uRadialBlurFilter* f, Inspect inspect, JxRect viewport = {0, 0, 0, 0}) {
        if (viewport.right == 0) viewport = JxRect{0, 0, int32_t(kRadialW), int32_t(kRadialH)};
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            d.beginScene(scene, 1, "RadialBlur");
            d.setScenePass(21, true);
            const float grey[4] = {0.2f, 0.2f, 0.2f, 1}, bar[4] = {0.9f, 0.5f, 0.1f, 1},
                        white[4] = {1, 1, 1, 1};
            auto fill = [&](int32_t l, int32_t t, int32_t r, int32_t b, const float* c) {
                d.setViewport(l, t, r, b);
                d.clear(15, c, 1.0f, 0);
            };
            const int32_t w = int32_t(kRadialW), h = int32_t(kRadialH);
            fill(0, 0, w, h, grey);
            for (int32_t k : {8, 24}) {
                fill(w / 2 - k - 2, 0, w / 2 - k + 2, h, bar);
                fill(w / 2 + k - 2, 0, w / 2 + k + 2, h, bar);
            }
            fill(0, h / 2 - 14, w, h / 2 - 12, bar);
            fill(0, h / 2 + 12, w, h / 2 + 14, bar);
            fill(w / 2 - 2, h / 2 - 2, w / 2 + 2, h / 2 + 2, white);
            d.setViewport(viewport.left, viewport.top, viewport.right, viewport.bottom);
            if (mBeforeDraw) mBeforeDraw(d);
            if (f) {
                f->draw(&d);
                inspect(d);
            }
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        uint32_t w = 0, h = 0;
        return mEngine.frontBuffer(&w, &h);
    }

    datagen::test::DefaultDataEngine mEngine;
    std::function<void(cDraw&)> mBeforeDraw;
};

// A mask set twice stays alive with its count unchanged; replacing it drops the old reference.
TEST_F(RadialBlurPass, MaskReference) {
    auto* a = new rTexture;
    auto* b = new rTexture;
    ASSERT_GT(a->getRefCount(), 0);
    const int32_t countA = a->getRefCount(), countB = b->getRefCount();
    {
        uRadialBlurFilter f;
        f.setMaskTexture(a);
        const int32_t held = a->getRefCount();
        f.setMaskTexture(a);
        EXPECT_EQ(a->getRefCount(), held);
        EXPECT_EQ(f.getMaskTexture(), a);
        f.setMaskTexture(b);
        EXPECT_EQ(a->getRefCount(), countA);
        EXPECT_EQ(f.getMaskTexture(), b);
    }
    EXPECT_EQ(b->getRefCount(), countB);
    a->release();
    b->release();
}

TEST_F(RadialBlurPass, RecordedSwitchesAndConstants) {
    uRadialBlurFilter f;
    run(&f, [&](cDraw& d) {
        const float* k = d.getConstantBlock(radial_blur::kSlotRadial);
        ASSERT_NE(k, nullptr);
        EXPECT_FLOAT_EQ(k[0], 0.5f);
        EXPECT_FLOAT_EQ(k[1], 0.5f);
        EXPECT_FLOAT_EQ(k[2], 1.0f);
        EXPECT_FLOAT_EQ(k[3], -0.1f);
        for (int i = 4; i < 8; ++i) EXPECT_FLOAT_EQ(k[i], 1.0f);
        EXPECT_FLOAT_EQ(k[11], 15.0f);
        const float* taps = d.getConstantBlock(radial_blur::kSlotTaps);
        ASSERT_NE(taps, nullptr);
        EXPECT_FLOAT_EQ(taps[0], 0.5f / kRadialW);
        EXPECT_FLOAT_EQ(taps[3], (kRadialH - 0.5f) / kRadialH);
        auto holds = [&](uint32_t slot, uint32_t entry) {
            cDraw::ShaderSource* s = d.getShaderSource();
            return d.getObjectSlot(slot).object == s->getDefaultSlots()[entry].object;
        };
        EXPECT_TRUE(holds(radial_blur::kSlotBlendSwitch, radial_blur::kBlendOpaque));
        EXPECT_TRUE(holds(radial_blur::kSlotMaskSwitch, radial_blur::kMaskOff));
        EXPECT_TRUE(holds(radial_blur::kSlotColourSwitch, radial_blur::kColourPlain));
        EXPECT_TRUE(holds(radial_blur::kSlotOcclusionSwitch, radial_blur::kSlotOcclusionSwitch));
        EXPECT_TRUE(holds(filter::kSlotFilterShader, filter::kSlotFilterShader + 15));
        EXPECT_EQ(d.getState().core[cDraw::kTechniqueId], radial_blur::kShader);
    });
    // Viewport (16, 8, 80, 56) in the 96 x 64 target with the centre in the middle.
    run(&f, [&](cDraw& d) {
        const float* k = d.getConstantBlock(radial_blur::kSlotRadial);
        ASSERT_NE(k, nullptr);
        EXPECT_FLOAT_EQ(k[0], (64.0f * 0.5f + 16.0f) / 96.0f);
        EXPECT_FLOAT_EQ(k[1], (48.0f * 0.5f + 8.0f) / 64.0f);
    }, JxRect{16, 8, 80, 56});
    // Settings that are not finite reach no constant.
    f.getParams().mBlurStart = NAN;
    f.getParams().mCenter.x = INFINITY;
    run(&f, [&](cDraw& d) {
        const float* k = d.getConstantBlock(radial_blur::kSlotRadial);
        ASSERT_NE(k, nullptr);
        for (uint32_t i = 0; i < radial_blur::kRadialFloats; ++i) EXPECT_TRUE(std::isfinite(k[i])) << i;
        EXPECT_EQ(k[2], 0.0f);
    });
    f.getParams().mBlurStart = 1.0f;
    f.getParams().mCenter.x = 0.5f;
    // A blend other than 0: technique 1, the alpha test on, the blend switch at its own entry.
    f.setBlendStateType(2);
    f.setMode(3);
    run(&f, [&](cDraw& d) {
        EXPECT_EQ(d.getState().core[cDraw::kTechniquePassWord] >> 16, 1u);
        EXPECT_NE(d.getState().core[cDraw::kDrawStateWord] & radial_blur::kAlphaTestBit, 0u);
        const float* k = d.getConstantBlock(radial_blur::kSlotRadial);
        ASSERT_NE(k, nullptr);
        EXPECT_FLOAT_EQ(k[4], 1.0f / 15.0f);
        EXPECT_FLOAT_EQ(k[7], 1.0f);
    });
}

TEST_F(RadialBlurPass, CentreKeptMirrorsKeptBarsSmeared) {
    const auto plain = run(nullptr, [](cDraw&) {});
    uRadialBlurFilter f;
    f.getParams().mBlurWidth = -0.3f;
    const auto blurred = run(&f, [](cDraw&) {});
    ASSERT_EQ(blurred.size(), size_t(kRadialW) * kRadialH);
    auto at = [&](const std::vector<Rgba8>& p, uint32_t x, uint32_t y) {
        return p[size_t(y) * kRadialW + x];
    };
    // The centre pixels keep their colour: every read along the line is the centre itself.
    for (uint32_t y : {kRadialH / 2 - 1, kRadialH / 2})
        for (uint32_t x : {kRadialW / 2 - 1, kRadialW / 2}) {
            EXPECT_NEAR(at(blurred, x, y).r, at(plain, x, y).r, 2) << x << "," << y;
            EXPECT_NEAR(at(blurred, x, y).b, at(plain, x, y).b, 2) << x << "," << y;
        }
    // Mirror images about both middle lines stay mirrored.
    int asymmetry = 0;
    for (uint32_t y = 0; y < kRadialH; ++y)
        for (uint32_t x = 0; x < kRadialW; ++x) {
            const Rgba8 a = at(blurred, x, y), m = at(blurred, kRadialW - 1 - x, y),
                        v = at(blurred, x, kRadialH - 1 - y);
            asymmetry = std::max({asymmetry, std::abs(a.r - m.r), std::abs(a.g - v.g)});
        }
    EXPECT_LE(asymmetry, 2);
    // The reads of a pixel lie between it and the centre: the grey just outside an outer bar
    // takes some of the bar, the bar dims.
    const uint32_t outside = kRadialW / 2 + 24 + 5, bar = kRadialW / 2 + 24;
    EXPECT_GT(at(blurred, outside, 4).r, at(plain, outside, 4).r + 10);
    EXPECT_LT(at(blurred, bar, 4).r, at(plain, bar, 4).r);
    gpu::test::expectMatchesGolden("filter_radial_blur_2d.png", blurred, kRadialW, kRadialH, 1);

    // 3D: a point straight ahead lands on the middle of the screen, with the full width (the
    // view is along the direction to it): the same picture as the 2D centre.
    uRadialBlurFilter g;
    g.setMode(1);
    g.getParams().mBlurWidth = -0.3f;
    g.getParams().mWPos = {0.0f, 0.0f, -50.0f, 0.0f};
    mBeforeDraw = [](cDraw& d) {
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, -1, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 1000.0f, 1.0f, 1.5f);
        d.setCamera(view, proj, JxRect{0, 0, int32_t(kRadialW), int32_t(kRadialH)}, 100.0f);
    };
    const auto three = run(&g, [](cDraw&) {});
    int difference = 0;
    for (size_t i = 0; i < three.size(); ++i)
        difference = std::max(difference, std::abs(three[i].r - blurred[i].r));
    EXPECT_LE(difference, 2);
    gpu::test::expectMatchesGolden("filter_radial_blur_3d.png", three, kRadialW, kRadialH, 1);
}

}  // namespace
