// The bokeh depth of field on the software device over the shared fixture (boxes at three
// depths, a bright spot, a stair-step diagonal): focused on the green box, the far field (blue
// box, background) gathered and composited, the near field (red box, spot) spread and gathered
// over what lies behind it. Against a golden image and against a per-pixel reference that runs
// each pass over float images with the targets' roundings; a flat picture stays flat.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/scene/filter5_golden_support.h"
#include "engine/scene/filter_bokeh.h"
#include "os/gpu/gpu_filter5_programs.h"

namespace {

using filter5_test::Colour;
using filter5_test::RefImage;
using gpu::Rgba8;

class BokehGolden : public filter5_test::Filter5Fixture {
protected:
    // Focus on the green box (view distance 50), the focal range 20 to 400.
    void configure(uBokehFilter& f, bool nearField) {
        f.setFocal(50.0f);
        f.setNear(20.0f);
        f.setFar(400.0f);
        f.mScale = 0.08f;
        f.mMipScale = 0.0f;  // level 0 only: the reference reads no mips
        f.mDisableNear = !nearField;
        f.moveAfter();
        f.moveLate();
        ASSERT_NE(f.mpTempTexture[0], nullptr);
        if (!f.mDisableFar) {
            ASSERT_NE(f.mpFarTexture, nullptr);
        }
        if (nearField) {
            ASSERT_NE(f.mpNearTexture, nullptr);
        }
    }
    std::vector<Rgba8> draw(uBokehFilter& f, uBokehFilter::Focus* focus, bool flat = false,
                            const float* flatColour = nullptr) {
        return frame(21, [&](cDraw& d) {
            if (flat) d.clear(15, flatColour, 1.0f, 0);
            if (focus) *focus = f.computeBokehFocus(d);
            const uint32_t refused = d.getRefusedDraws();
            f.draw(&d);
            EXPECT_EQ(d.getRefusedDraws(), refused);  // every pass found its program
        });
    }

    // The passes over float images, as the programs compute them.
    std::vector<Rgba8> reference(const uBokehFilter& f, const uBokehFilter::Focus& focus, bool nearField) {
        float c[40][4] = {};
        c[9][3] = focus.focus;
        c[10][0] = focus.nearDepth;
        c[10][1] = focus.farDepth;
        c[10][2] = f.mNearBlurLimit;
        c[10][3] = f.mFarBlurLimit;
        c[11][3] = focus.invFrontRange;
        c[12][0] = focus.invBackRange;
        float farTaps[uBokehFilter::kMaxTaps][2], nearTaps[uBokehFilter::kMaxTaps][2];
        f.scaledTaps(false, farTaps);
        f.scaledTaps(true, nearTaps);
        const uint32_t n = f.mTapCount;
        auto farCoc = [&](float z) { return gpu::bokehFarCoc(c, z); };
        auto nearCoc = [&](float z) { return gpu::bokehNearCoc(c, z); };
        const nDraw::Texture* tt3 = f.mpTempTexture[0];
        RefImage pre(tt3->getWidth(), tt3->getHeight());
        pre.fill([&](float u, float v) {
            Colour s = mPicture.sample(u, v);
            s[3] = farCoc(mDepthImage.point(u, v)[0]);  // the second input is read point-wise
            return filter5_test::half4(s);
        });
        RefImage far(f.mpFarTexture->getWidth(), f.mpFarTexture->getHeight());
        far.fill([&](float u, float v) {
            const Colour centre = pre.sample(u, v);
            const float coc = std::clamp(centre[3], 0.0f, 1.0f);
            Colour sum{};
            float weight = 0.0f;
            for (uint32_t i = 0; i < n; ++i) {
                const Colour s = pre.sample(u + coc * farTaps[i][0], v + coc * farTaps[i][1]);
                const float w = std::clamp(f.mAlphaScale * s[3], 0.0f, 1.0f);
                for (int k = 0; k < 3; ++k) sum[k] += w * s[k];
                weight += w;
            }
            Colour out{};
            for (int k = 0; k < 3; ++k) out[k] = weight > 0.0f ? sum[k] / weight : centre[k];
            out[3] = coc;
            return filter5_test::unorm8(out);
        });
        RefImage result = mPicture;
        auto over = [&](uint32_t x, uint32_t y, const Colour& s, float a) {
            Colour& dst = result.at(x, y);
            for (int k = 0; k < 3; ++k) dst[k] = filter5_test::unorm8(s[k] * a + dst[k] * (1.0f - a));
        };
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float u = (float(x) + 0.5f) / kW, v = (float(y) + 0.5f) / kH;
                over(x, y, far.sample(u, v), farCoc(mDepthImage.point(u, v)[0]));
            }
        if (!nearField) return bytesOfImage(result);
        RefImage quarter(f.mpQuarterTexture->getWidth(), f.mpQuarterTexture->getHeight());
        quarter.fill([&](float u, float v) { return mDepthImage.sample(u, v); });
        RefImage fifth(f.mpFifthTexture->getWidth(), f.mpFifthTexture->getHeight());
        fifth.fill([&](float u, float v) {
            float coc = 0.0f;
            for (uint32_t i = 0; i < n; ++i)
                coc = std::max(coc, nearCoc(quarter.sample(u + nearTaps[i][0], v + nearTaps[i][1])[0]));
            return Colour{coc, coc, coc, coc};
        });
        RefImage nearImage(f.mpNearTexture->getWidth(), f.mpNearTexture->getHeight());
        nearImage.fill([&](float u, float v) {
            const float coc = std::clamp(fifth.point(u, v)[0], 0.0f, 1.0f);
            Colour sum{};
            for (uint32_t i = 0; i < n; ++i) {
                const Colour s = pre.sample(u + coc * nearTaps[i][0], v + coc * nearTaps[i][1]);
                for (int k = 0; k < 3; ++k) sum[k] += s[k] / float(n);
            }
            sum[3] = coc;
            return filter5_test::unorm8(sum);
        });
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const Colour s = nearImage.sample((float(x) + 0.5f) / kW, (float(y) + 0.5f) / kH);
                over(x, y, s, s[3]);
            }
        return bytesOfImage(result);
    }
};

TEST_F(BokehGolden, FarFieldBlursBehindTheFocus) {
    uBokehFilter f;
    configure(f, false);
    const auto before = frame(21, nullptr);
    uBokehFilter::Focus focus;
    const auto after = draw(f, &focus);
    ASSERT_EQ(after.size(), before.size());
    auto at = [&](const std::vector<Rgba8>& img, uint32_t x, uint32_t y) { return img[size_t(y) * kW + x]; };
    // The green box in focus and the red one in front of it are left; the blue box's edge
    // against the background, far behind the focus, is softened.
    EXPECT_EQ(at(after, 45, 38).g, at(before, 45, 38).g);
    EXPECT_EQ(at(after, 75, 20).r, at(before, 75, 20).r);
    EXPECT_NE(at(after, 8, 20).b, at(before, 8, 20).b);
    filter5_test::expectNearReference(after, reference(f, focus, false), kW, 2);
    gpu::test::expectMatchesGolden("filter_bokeh_far.png", after, kW, kH, 1);
}

TEST_F(BokehGolden, NearFieldSpreadsOverTheFocus) {
    uBokehFilter f;
    configure(f, true);
    const auto before = frame(21, nullptr);
    uBokehFilter::Focus focus;
    const auto after = draw(f, &focus);
    ASSERT_EQ(after.size(), before.size());
    auto at = [&](const std::vector<Rgba8>& img, uint32_t x, uint32_t y) { return img[size_t(y) * kW + x]; };
    // The red box, in front of the focal range, reaches over the green box beside it.
    EXPECT_GT(int(at(after, 54, 25).r), int(at(before, 54, 25).r) + 10);
    filter5_test::expectNearReference(after, reference(f, focus, true), kW, 2);
    gpu::test::expectMatchesGolden("filter_bokeh_near.png", after, kW, kH, 1);
    // The same commands give the same frame bytes again.
    EXPECT_TRUE(draw(f, nullptr) == after);
}

TEST_F(BokehGolden, FlatPictureStaysFlat) {
    const float grey[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    RefImage flat(kW, kH);
    for (Colour& c : flat.px) c = filter5_test::unorm8(Colour{grey[0], grey[1], grey[2], 1.0f});
    setSceneColour(flat);
    uBokehFilter f;
    configure(f, true);
    const auto after = draw(f, nullptr, true, grey);
    const Rgba8 want = filter5_test::bytesOf(flat.px[0]);
    int worst = 0;
    for (const Rgba8& c : after)
        worst = std::max({worst, std::abs(int(c.r) - int(want.r)), std::abs(int(c.g) - int(want.g)),
                          std::abs(int(c.b) - int(want.b))});
    EXPECT_LE(worst, 1);
}

// Every pass combination (far field gathered straight from the prefiltered target, the
// reduction-noise choice, the hexagon and a custom grid, the near field alone) finds its
// programs, blurs the background behind the focus and keeps a flat picture flat.
TEST_F(BokehGolden, EveryPassCombinationRunsAndKeepsFlat) {
    const struct {
        bool reduction, noise, nearField, farField;
        uint32_t preset;
    } cases[] = {{false, false, false, true, 0}, {true, true, false, true, 2},
                 {true, false, true, true, 3},   {true, false, true, false, 1}};
    const auto before = frame(21, nullptr);
    const float grey[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    RefImage flat(kW, kH);
    for (Colour& c : flat.px) c = filter5_test::unorm8(Colour{grey[0], grey[1], grey[2], 1.0f});
    const Rgba8 want = filter5_test::bytesOf(flat.px[0]);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reduction " << c.reduction << " noise " << c.noise << " near "
                                        << c.nearField << " far " << c.farField << " preset " << c.preset);
        setSceneColour(mPicture);
        uBokehFilter f;
        f.mUseFarReduction = c.reduction;
        f.mCorrectReductionNoise = c.noise;
        f.mDisableFar = !c.farField;
        f.mPreset = c.preset;
        f.mPattern = 0x1F;  // preset 3: the top row (and the centre)
        configure(f, c.nearField);
        const auto after = draw(f, nullptr);
        ASSERT_EQ(after.size(), before.size());
        // The blue box's edge against the background, far behind the focus: softened only with
        // the far field; the red box, in front, only with the near field.
        EXPECT_EQ(after[size_t(20) * kW + 8].b != before[size_t(20) * kW + 8].b, c.farField);
        EXPECT_EQ(after[size_t(25) * kW + 54].r != before[size_t(25) * kW + 54].r, c.nearField);
        setSceneColour(flat);
        const auto flatAfter = draw(f, nullptr, true, grey);
        int worst = 0;
        for (const Rgba8& px : flatAfter)
            worst = std::max({worst, std::abs(int(px.r) - int(want.r)), std::abs(int(px.g) - int(want.g)),
                              std::abs(int(px.b) - int(want.b))});
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
