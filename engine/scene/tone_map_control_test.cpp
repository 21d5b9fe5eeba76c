// The tone-map control: the luminance it measures on the headless device against the log-mean
// luminance of the picture computed in double, the two read-backs (query count and mapped
// texel) against each other, the adaptation against its closed form, and the constants and
// operator that apply writes.
#include "engine/scene/tone_map_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/render/query.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_test_support.h"
#include "os/gpu/gpu_filter_programs.h"
#include "tools/datagen/default_data_engine.h"

namespace {

constexpr uint32_t kScreenW = 128;
constexpr uint32_t kScreenH = 96;
constexpr uint32_t kQuarterW = kScreenW / 4;
constexpr uint32_t kQuarterH = kScreenH / 4;

// The grey level of the 4 x 4 block (bx, by) of the quarter picture: bright and dark blocks
// spread over the picture; or, with `brightCentre`, bright blocks inside the centre region on
// an even dark ground (so that the filtered reads at the centre's edges see the same level on
// both sides).
uint8_t blockLevel(uint32_t bx, uint32_t by, bool brightCentre) {
    if (brightCentre) {
        if (bx >= 3 && bx < 5 && by >= 2 && by < 4) return uint8_t(200 + 20 * ((bx + by) % 3));
        return 40;
    }
    return uint8_t(20 + 30 * ((bx * 3 + by * 5) % 8));
}

// exp(mean(ln(Y + delta))) over the quarter texels of the rectangle, in double.
double logMean(const std::vector<uint8_t>& levels, uint32_t x0, uint32_t y0, uint32_t x1,
               uint32_t y1) {
    double sum = 0.0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            sum += std::log(double(levels[y * kQuarterW + x]) / 255.0 + double(gpu::kToneLogDelta));
    return std::exp(sum / double((x1 - x0) * (y1 - y0)));
}

class ToneMapMeasure : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kScreenW, kScreenH, &error)) << error;
    }
    void TearDown() override {
        if (mEngine.hasRender())
            if (nDraw::Scene* scene = mEngine.render().getPrimaryScene())
                scene->mpHDRTargetQuarter = mSaved;
        if (mQuarter) mQuarter->release();
        mEngine.stop();
    }

    // The quarter picture of grey blocks, put where the scene keeps its quarter reduction.
    void makeQuarter(bool brightCentre) {
        mLevels.assign(kQuarterW * kQuarterH, 0);
        std::vector<uint8_t> texels;
        for (uint32_t y = 0; y < kQuarterH; ++y)
            for (uint32_t x = 0; x < kQuarterW; ++x) {
                const uint8_t g = blockLevel(x / 4, y / 4, brightCentre);
                mLevels[y * kQuarterW + x] = g;
                texels.insert(texels.end(), {g, g, g, 255});
            }
        mQuarter = nDraw::Texture::init2D(kQuarterW, kQuarterH, 1, 1, nDraw::kFormatA8R8G8B8,
                                          nDraw::Buffer::kUsageManaged, 0, nullptr, texels.data());
        ASSERT_NE(mQuarter, nullptr);
        nDraw::Scene* scene = mEngine.render().getPrimaryScene();
        ASSERT_NE(scene, nullptr);
        mSaved = scene->mpHDRTargetQuarter;
        scene->mpHDRTargetQuarter = mQuarter;
    }

    // One frame of the control's passes; with `applied`, after its apply (the tone-map block
    // of its factor, as the scene's draws of the frame had it).
    void drawFrame(uToneMapControl& control, bool applied = false) {
        mEngine.frame([&](cDraw& d) {
            nDraw::Scene* scene = mEngine.render().getPrimaryScene();
            d.beginScene(scene, 1, "ToneMap");
            d.setScenePass(21, true);
            d.setViewport(0, 0, int32_t(kScreenW), int32_t(kScreenH));
            mView = d.getViewNumber() % uToneMapControl::kViews;
            if (applied) control.apply(&d);
            control.draw(&d);
            d.endScene();
        });
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    }

    // The texel of `view` in the ring texture the last draw wrote, times its key.
    float ringLuminance(uToneMapControl& control) {
        nDraw::Texture* ring = control.getAvgLuminanceTexture();
        const nDraw::MappedSubresource m = ring->map(0, 1, nullptr);
        EXPECT_NE(m.pData, nullptr);
        if (!m.pData) return -1.0f;
        const float texel = static_cast<const float*>(m.pData)[mView];
        ring->unmap(0);
        return texel * control.getKey(0, mView);
    }

    datagen::test::DefaultDataEngine mEngine;
    nDraw::Texture* mQuarter = nullptr;
    nDraw::Texture* mSaved = nullptr;
    std::vector<uint8_t> mLevels;
    uint32_t mView = 0;
};

// The centre weight 0 measures the whole picture, 1 its centre (the middle half of each side of
// the eighth-size picture), 0.5 the geometric mean of both; each within 1% of the double sums,
// in the control's luminance unit. A picture drawn with the factor f (the tone-map block its
// apply writes) measures as the picture before the exposure: 1 / f of it.
TEST_F(ToneMapMeasure, MeasuredAverageIsTheLogMeanLuminance) {
    makeQuarter(true);
    const double whole = logMean(mLevels, 0, 0, kQuarterW, kQuarterH);
    // The eighth-size picture is 16 x 12; its centre (4, 3)-(12, 9) covers quarter texels
    // (8, 6)-(24, 18).
    const double centre = logMean(mLevels, 8, 6, 24, 18);
    ASSERT_GT(centre, whole * 1.5);  // the two measurements differ
    const struct {
        float weight;
        double logMean;
        float factor;  // 0: no apply (the block's default, no exposure)
    } cases[] = {{0.0f, whole, 0.0f},  {1.0f, centre, 0.0f}, {0.5f, std::sqrt(whole * centre), 0.0f},
                 {0.0f, whole, 4.0f},  {0.5f, std::sqrt(whole * centre), 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weight << " factor " << c.factor);
        uToneMapControl control;
        control.mCenterWeight = c.weight;
        if (c.factor)
            for (float& f : control.mToneMapFactor) f = c.factor;
        drawFrame(control, c.factor != 0.0f);
        const double expected = c.logMean / (c.factor ? c.factor : 1.0) / double(gpu::kToneLuminanceUnit);
        EXPECT_NEAR(ringLuminance(control), expected, 0.01 * expected);
    }
}

// The query pass lets through the ring texel times 65536 pixels: the query path and the mapped
// path give the same luminance (within one pixel of the count), and move takes it in.
TEST_F(ToneMapMeasure, QueryCountAndMappedTexelAgree) {
    makeQuarter(false);
    const double whole = logMean(mLevels, 0, 0, kQuarterW, kQuarterH) / double(gpu::kToneLuminanceUnit);
    uToneMapControl control;
    control.mCenterWeight = 0.0f;
    control.setDrawView(0x3FF);
    drawFrame(control);
    const float mapped = ringLuminance(control);
    const float key = control.getKey(0, mView);
    uint32_t frame = 0;
    const uint32_t count = control.getQuery(mView)->getResult(&frame);
    ASSERT_NE(count, nDraw::Query::kNoResult);
    EXPECT_NEAR(double(count) / 65536.0 * key, mapped, key / 65536.0 + 1e-6);
    EXPECT_NEAR(mapped, whole, 0.01 * whole);
    // The query path through move (a control of its own, its count not yet taken): the count
    // over 65536 times the key of the draw, the same luminance as the mapped texel.
    uToneMapControl queried;
    queried.mCenterWeight = 0.0f;
    queried.setDrawView(0x3FF);
    drawFrame(queried);
    queried.move();
    EXPECT_NEAR(queried.mAvgLuminance[mView], mapped, key / 65536.0 + 1e-6);

    // The mapped path through move: the previous draw's texel times its key.
    uToneMapControl mappedControl;
    mappedControl.mCenterWeight = 0.0f;
    mappedControl.mQueryEnable = false;
    mappedControl.setDrawView(0x3FF);
    drawFrame(mappedControl);
    mappedControl.move();
    EXPECT_NEAR(mappedControl.mAvgLuminance[mView], whole, 0.01 * whole);
    const float c0 = 1.0f / 0.18f;
    EXPECT_NEAR(mappedControl.mCurLuminance[mView],
                c0 + (mappedControl.mAvgLuminance[mView] - c0) * 0.05f, 1e-5f);
}

// Each move turns the readback ring by one: the texture the draw wrote goes last, and after as
// many moves as the ring is long every texture has been the one written, once.
TEST_F(ToneMapMeasure, ReadbackRingTurnsThroughEveryTexture) {
    uToneMapControl control;
    control.mQueryEnable = false;
    std::set<const nDraw::Texture*> seen;
    const nDraw::Texture* first = control.getAvgLuminanceTexture();
    ASSERT_NE(first, nullptr);
    for (uint32_t k = 0; k < uToneMapControl::kRing; ++k) {
        seen.insert(control.getAvgLuminanceTexture());
        control.move();
    }
    EXPECT_EQ(seen.size(), size_t(uToneMapControl::kRing));
    EXPECT_EQ(control.getAvgLuminanceTexture(), first);
}

// ---- adaptation ------------------------------------------------------------------------------

// c_n = L + (c_0 - L)(1 - s)^n with s the dark sensitivity while rising, the bright one while
// falling or equal.
TEST(ToneMapAdaptation, FollowsTheClosedForm) {
    const struct {
        const char* name;
        float target;
        float bright, dark;
        float used;
    } cases[] = {{"falling", 1.0f, 0.05f, 0.2f, 0.05f},
                 {"rising", 20.0f, 0.3f, 0.1f, 0.1f},
                 {"equal", 1.0f / 0.18f, 0.25f, 0.5f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uToneMapControl control;
        control.mBtSensitivity = c.bright;
        control.mDkSensitivity = c.dark;
        const double c0 = 1.0 / 0.18;
        for (uint32_t n = 1; n <= 30; ++n) {
            control.adaptView(3, c.target);
            const double expected = c.target + (c0 - c.target) * std::pow(1.0 - c.used, double(n));
            ASSERT_NEAR(control.mCurLuminance[3], expected, 1e-4 * expected) << n;
        }
        EXPECT_EQ(control.mCurLuminance[2], float(1.0 / 0.18));  // other views untouched
    }
}

TEST(ToneMapAdaptation, EdgeValues) {
    {
        uToneMapControl control;  // defaults, average luminance 1.0
        control.adaptView(0, 1.0f);
        EXPECT_NEAR(control.mCurLuminance[0], 5.3277776f, 1e-6f);
    }
    {
        uToneMapControl control;  // a non-finite average counts as 1 / mid grey
        for (float bad :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            control.adaptView(0, bad);
            EXPECT_NEAR(control.mCurLuminance[0], 1.0f / 0.18f, 1e-5f);
            EXPECT_TRUE(std::isfinite(control.mToneMapFactor[0]));
        }
    }
    {
        uToneMapControl control;  // bounds equal: no curve, the common value
        control.mMinLuminance = control.mMaxLuminance = 2.0f;
        control.adaptView(0, 100.0f);
        EXPECT_EQ(control.mCurLuminance[0], 2.0f);
        EXPECT_NEAR(control.mToneMapFactor[0], 1.0f / (0.18f * 2.0f), 1e-5f);
    }
    {
        uToneMapControl control;  // mid grey x L below 0.001: the factor 1000
        control.mMidGray = 1e-6f;
        control.adaptView(0, 1.0f);
        EXPECT_FLOAT_EQ(control.mToneMapFactor[0], 1000.0f);
    }
    {
        uToneMapControl control;  // clamped into the bounds, low first
        control.mBtSensitivity = 1.0f;
        control.adaptView(0, 0.0f);
        EXPECT_EQ(control.mCurLuminance[0], 0.1f);
        control.mDkSensitivity = 1.0f;
        control.adaptView(0, 1000.0f);
        EXPECT_EQ(control.mCurLuminance[0], 50.0f);
    }
}

// The default curve is the straight line: shaping gives back the luminance.
TEST(ToneMapAdaptation, DefaultCurveKeepsTheLuminance) {
    uToneMapControl control;
    for (float c : {0.1f, 0.5f, 1.0f, 5.5f, 20.0f, 50.0f}) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(control.shapeLuminance(c), c, 1e-4f * c + 1e-5f);
    }
    // A curve that halves q lowers the luminance, in log(1 + L) space.
    control.mAdjustCurve = {{0, 1, 1, 1, 1, 1, 1, 1},
                            {0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}};
    const double a = std::log(1.1), range = std::log(51.0) - a;
    const double q = (std::log(11.0) - a) / range;
    EXPECT_NEAR(control.shapeLuminance(10.0f), std::exp(0.5 * q * range + a) - 1.0, 1e-3);
}

// Only views in the unit's view mask adapt in move.
TEST(ToneMapAdaptation, MoveAdaptsOnlyMaskedViews) {
    uToneMapControl control;
    control.mQueryEnable = false;  // no texture written: the averages stay 1 / mid grey
    for (const float a : control.mAvgLuminance) EXPECT_FLOAT_EQ(a, 5.5555553f);
    for (float& a : control.mAvgLuminance) a = 1.0f;
    control.setDrawView(0x5);
    control.move();
    EXPECT_NEAR(control.mCurLuminance[0], 5.3277776f, 1e-6f);
    EXPECT_NEAR(control.mCurLuminance[2], 5.3277776f, 1e-6f);
    EXPECT_EQ(control.mCurLuminance[1], float(1.0 / 0.18));
    EXPECT_EQ(control.mToneMapFactor[1], 1.0f);
}

TEST(ToneMapCentre, CentreRectangle) {
    const struct {
        JxRect whole;
        float region;
        JxRect expected;
    } cases[] = {{{0, 0, 160, 90}, 0.5f, {40, 22, 120, 68}},
                 {{0, 0, 160, 90}, 1.0f, {0, 0, 160, 90}},
                 {{0, 0, 161, 90}, 0.0f, {80, 45, 81, 45}},
                 {{8, 4, 24, 16}, 0.5f, {12, 7, 20, 13}},
                 {{0, 0, 160, 90}, 6.4e33f, {0, 0, 160, 90}},
                 {{0, 0, 160, 90}, -3.0f, {80, 45, 80, 45}},
                 {{0, 0, 160, 90}, NAN, {80, 45, 80, 45}}};
    for (const auto& c : cases) {
        const JxRect r = tone_map::centreRect(c.whole, c.region);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// ---- apply -----------------------------------------------------------------------------------

class ToneMapApply : public filter_test::FilterFixture {};

TEST_F(ToneMapApply, WritesTheFactorAndTheOperator) {
    const struct {
        uint32_t type;
        uint32_t entry;  // the operator parameter's object
    } cases[] = {{0, 993}, {1, 2048}, {2, 2049}, {3, 2050}, {4, 2051}, {5, 993}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        uToneMapControl control;
        control.mToneMapType = c.type;
        const uint32_t view = d().getViewNumber();
        control.mToneMapFactor[view] = 4.0f;
        control.apply(&d());
        const float f = c.type ? 4.0f : 1.0f, cf = 2.0f * f;
        const float* b = block(uToneMapControl::kSlotToneMapBlock);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b[0], 1.0f / cf);
        EXPECT_FLOAT_EQ(b[1], cf);
        EXPECT_FLOAT_EQ(b[2], 1.0f / f);
        EXPECT_FLOAT_EQ(b[3], f);
        EXPECT_TRUE(holds(uToneMapControl::kSlotOperator, c.entry));
    }
}

}  // namespace
