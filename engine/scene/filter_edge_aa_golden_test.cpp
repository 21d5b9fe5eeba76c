// The edge anti-aliasing filter on the software device over the shared fixture: golden images
// of both smoothing programs and of the edge-weight view, each within 2 levels of a per-pixel
// reference of the programs' arithmetic; a picture without edges comes through unchanged.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/filter2_golden_support.h"
#include "engine/scene/filter_edge_aa.h"
#include "os/gpu/gpu_filter2_programs.h"

namespace {

using filter2_test::GoldenFixture;
using gpu::Rgba8;

class EdgeAAGolden : public GoldenFixture {
protected:
    // The reference of `kind` from the picture as the target held it before the filter (the
    // scene's 8-bit target holds linear values; the display pass encodes them).
    std::vector<Rgba8> reference(const std::vector<Rgba8>& before, const float c0[4], int kind) {
        auto decode = [](uint8_t v) { return v / 255.0f; };
        auto encode = [](float v) { return uint8_t(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f))); };
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                auto at = [&](int dx, int dy, float* c) {
                    const uint32_t xx = uint32_t(std::clamp(int32_t(x) + dx, 0, int32_t(kW) - 1));
                    const uint32_t yy = uint32_t(std::clamp(int32_t(y) + dy, 0, int32_t(kH) - 1));
                    const Rgba8 p = before[yy * kW + xx];
                    c[0] = decode(p.r);
                    c[1] = decode(p.g);
                    c[2] = decode(p.b);
                    c[3] = p.a / 255.0f;
                };
                auto depthAt = [&](int dx, int dy) {
                    const uint32_t xx = uint32_t(std::clamp(int32_t(x) + dx, 0, int32_t(kW) - 1));
                    const uint32_t yy = uint32_t(std::clamp(int32_t(y) + dy, 0, int32_t(kH) - 1));
                    return mDepthValues[yy * kW + xx];
                };
                float r[4];
                gpu::edgeAntiAliasTexel(at, depthAt, c0, kind, r);
                out[y * kW + x] = kind == 2 ? Rgba8{uint8_t(std::lround(255 * r[0])),
                                                    uint8_t(std::lround(255 * r[1])),
                                                    uint8_t(std::lround(255 * r[2])), 255}
                                            : Rgba8{encode(r[0]), encode(r[1]), encode(r[2]),
                                                    uint8_t(std::lround(255 * r[3]))};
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
