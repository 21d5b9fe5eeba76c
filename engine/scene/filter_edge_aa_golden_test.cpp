// The edge anti-aliasing filter on the software device over the shared fixture: golden images
// of both smoothing programs and of the edge-weight view, each within 2 levels of a per-pixel
// reference (plain loops in double over the picture and depth); a picture without edges comes
// through unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/scene/filter2_golden_support.h"
#include "engine/scene/filter_edge_aa.h"

namespace {

using filter2_test::GoldenFixture;
using gpu::Rgba8;

class EdgeAAGolden : public GoldenFixture {
protected:
    // The reference of `kind` from the picture as the target held it before the filter (the
    // scene's 8-bit target holds linear values; the display pass encodes them), in double: the
    // edge e = min(1, the largest step of luminance or of scaled depth (less its minimum) to
    // the four neighbours), the weight w = min(1, 2 x sampling factor x e), the pixel moved by
    // w toward the mean of the cross (kind 0) or of the 3 x 3 texels (kind 1); kind 2 shows e.
    std::vector<Rgba8> reference(const std::vector<Rgba8>& before, const float c0[4], int kind) {
        auto colour = [&](int32_t x, int32_t y, int k) {
            x = std::clamp(x, 0, int32_t(kW) - 1);
            y = std::clamp(y, 0, int32_t(kH) - 1);
            return (&before[size_t(y) * kW + size_t(x)].r)[k] / 255.0;
        };
        auto depth = [&](int32_t x, int32_t y) {
            x = std::clamp(x, 0, int32_t(kW) - 1);
            y = std::clamp(y, 0, int32_t(kH) - 1);
            return double(mDepthValues[size_t(y) * kW + size_t(x)]);
        };
        auto luma = [&](int32_t x, int32_t y) {
            return 0.2126 * colour(x, y, 0) + 0.7152 * colour(x, y, 1) + 0.0722 * colour(x, y, 2);
        };
        auto byte = [](double v) { return uint8_t(std::lround(255.0 * std::clamp(v, 0.0, 1.0))); };
        static constexpr int kCross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        std::vector<Rgba8> out(before.size());
        for (int32_t y = 0; y < int32_t(kH); ++y)
            for (int32_t x = 0; x < int32_t(kW); ++x) {
                double e = 0.0;
                for (const auto& o : kCross) {
                    e = std::max(e, std::fabs(luma(x + o[0], y + o[1]) - luma(x, y)));
                    e = std::max(e, std::fabs(depth(x + o[0], y + o[1]) - depth(x, y)) * c0[0] - c0[1]);
                }
                e = std::min(1.0, e);
                Rgba8& r = out[size_t(y) * kW + size_t(x)];
                if (kind == 2) {
                    r = Rgba8{byte(e), byte(e), byte(e), 255};
                    continue;
                }
                const double w = std::min(1.0, 2.0 * c0[2] * e);
                uint8_t* channels = &r.r;
                for (int k = 0; k < 3; ++k) {
                    double mean = 0.0;
                    if (kind == 0) {
                        mean = colour(x, y, k);
                        for (const auto& o : kCross) mean += colour(x + o[0], y + o[1], k);
                        mean /= 5.0;
                    } else {
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) mean += colour(x + dx, y + dy, k);
                        mean /= 9.0;
                    }
                    channels[k] = byte(colour(x, y, k) + w * (mean - colour(x, y, k)));
                }
                r.a = byte(colour(x, y, 3));
            }
        return out;
    }
    static int worstDifference(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        int worst = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int((&a[i].r)[k]) - int((&b[i].r)[k])));
        return worst;
    }
};

TEST_F(EdgeAAGolden, SmoothingProgramsAgainstTheReference) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    ASSERT_EQ(before.size(), size_t(kW) * kH);
    struct Case {
        const char* golden;
        int32_t type;
        bool transparent;
    };
    const Case cases[] = {{"filter_edge_aa_cross.png", 0, false},
                          {"filter_edge_aa_box.png", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        uEdgeAntiAliasingFilter f;
        f.mAntiAliasingType = c.type;
        f.mEnableTransparent = c.transparent;
        const uint32_t pass = c.transparent ? 16 : 13;
        const auto after = frame(pass, [&](cDraw& d) { f.draw(&d); });
        ASSERT_EQ(after.size(), before.size());
        const float c0[4] = {f.mDepthFactor, f.mDepthMinimum, f.mSamplingFactor, 0.0f};
        const auto ref = reference(before, c0, c.type);
        EXPECT_LE(worstDifference(after, ref), 2);
        // Edges change, flat interiors do not.
        EXPECT_NE(worstDifference(after, before), 0);
        const size_t inside = size_t(20) * kW + 70;  // inside the near box
        EXPECT_EQ(after[inside].r, before[inside].r);
        gpu::test::expectMatchesGolden(c.golden, after, kW, kH, 1);
        const auto again = frame(pass, [&](cDraw& d) { f.draw(&d); });
        EXPECT_TRUE(again == after);  // the same frame bytes a second time
    }
}

TEST_F(EdgeAAGolden, EdgeWeightView) {
    const std::vector<Rgba8> before = frame(13, nullptr);
    nDraw::Texture* weights = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8,
                                                     nDraw::Buffer::kUsageRenderTarget, 0, nullptr,
                                                     nullptr);
    ASSERT_NE(weights, nullptr);
    uEdgeAntiAliasingFilter f;
    f.mEnableTransparent = false;
    f.mCheckEdgeWeight = true;
    f.mpTempTexture = weights;
    const auto after = frame(13, [&](cDraw& d) { f.draw(&d); });
    EXPECT_EQ(worstDifference(after, before), 0);  // the frame itself is left
    const auto w = gpu::test::pixelsOf(*weights->getDeviceTexture().tex2D->level(0));
    const float c0[4] = {f.mDepthFactor, f.mDepthMinimum, f.mSamplingFactor, 0.0f};
    EXPECT_LE(worstDifference(w, reference(before, c0, 2)), 2);
    gpu::test::expectMatchesGolden("filter_edge_aa_weights.png", w, kW, kH, 1);
}

// A flat picture at one depth has no edge: every pixel comes through as it was.
TEST_F(EdgeAAGolden, EdgeFreePictureIsKept) {
    std::fill(mDepthValues.begin(), mDepthValues.end(), 0.5f);
    const auto flat = [&](cDraw& d) {
        d.setScenePass(13, true);
        d.setViewport(0, 0, int32_t(kW), int32_t(kH));
        const float grey[4] = {0.4f, 0.5f, 0.6f, 1.0f};
        d.clear(15, grey, 1.0f, 0);
    };
    const auto before = frame(13, flat);
    uEdgeAntiAliasingFilter f;
    f.mEnableTransparent = false;
    f.mDepthMinimum = 0.0f;
    const auto after = frame(13, [&](cDraw& d) {
        flat(d);
        f.draw(&d);
    });
    EXPECT_EQ(worstDifference(after, before), 0);
}

}  // namespace
