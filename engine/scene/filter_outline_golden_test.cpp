// The outline filter's screen outline on the software device over the shared fixture, with an
// object-id texture in the scene's id slot (each box its own id): the detect pass's edge image
// against a brute-force neighbour test of the ids (and of the depths for a biased detector),
// the composite against a per-pixel reference, the filter chain's thickening, and a golden image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/render/texture.h"
#include "engine/scene/filter2_golden_support.h"
#include "engine/scene/outline_filter.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_filter4_programs.h"

namespace {

using filter2_test::GoldenFixture;
using gpu::Rgba8;

class OutlineGolden : public GoldenFixture {
protected:
    void SetUp() override {
        GoldenFixture::SetUp();
        // Ids: the background 0, the boxes 1-4 in drawing order, the stair 5 (red = id / 255).
        mIds.assign(size_t(kW) * kH, 0);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint32_t id = 0;
                for (uint32_t b = 1; b < std::size(kBoxes); ++b)
                    if (int32_t(x) >= kBoxes[b].x0 && int32_t(x) < kBoxes[b].x1 && int32_t(y) >= kBoxes[b].y0 &&
                        int32_t(y) < kBoxes[b].y1)
                        id = b;
                if (int32_t(y) >= kStairTop && int32_t(x) < 2 * (int32_t(y) - kStairTop) && int32_t(x) < 30) id = 5;
                mIds[size_t(y) * kW + x] = id;
            }
        std::vector<uint32_t> texels(mIds.size());
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | mIds[i] << 16;
        mIdTexture = nDraw::Texture::init2D(kW, kH, 1, 1, 39, nDraw::Buffer::kUsageManaged, 0, nullptr, texels.data());
        ASSERT_NE(mIdTexture, nullptr);
        mSavedIds = mScene->mpStencil;
        mScene->mpStencil = mIdTexture;
    }
    void TearDown() override {
        if (mScene) mScene->mpStencil = mSavedIds;
        if (mIdTexture) mIdTexture->release();
        GoldenFixture::TearDown();
    }
    static std::vector<Rgba8> pixels(nDraw::Texture* t) {
        if (!t || !t->getDeviceTexture().tex2D) return {};
        return gpu::test::pixelsOf(*t->getDeviceTexture().tex2D->level(0));
    }
    uint32_t idAt(int32_t x, int32_t y) const {
        x = std::clamp(x, 0, int32_t(kW) - 1);
        y = std::clamp(y, 0, int32_t(kH) - 1);
        return mIds[size_t(y) * kW + size_t(x)];
    }
    // The view distance of the fixture's depth at a texel (its projection: near 10, far 10000).
    float distAt(int32_t x, int32_t y) const {
        x = std::clamp(x, 0, int32_t(kW) - 1);
        y = std::clamp(y, 0, int32_t(kH) - 1);
        const float d = mDepthValues[size_t(y) * kW + size_t(x)];
        const float n = 10.0f, f = 10000.0f;
        const float m22 = -f / (f - n), m32 = -n * f / (f - n);
        return std::fabs(m32 / (-d - m22));
    }
    static constexpr int32_t kNeighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    bool idEdge(int32_t x, int32_t y) const {
        for (const auto& n : kNeighbours)
            if (idAt(x + n[0], y + n[1]) != idAt(x, y)) return true;
        return false;
    }
    bool depthEdge(int32_t x, int32_t y, float bias) const {
        for (const auto& n : kNeighbours)
            if (distAt(x + n[0], y + n[1]) - distAt(x, y) > bias * distAt(x, y)) return true;
        return false;
    }
    nDraw::Texture* mIdTexture = nullptr;
    nDraw::Texture* mSavedIds = nullptr;
    std::vector<uint32_t> mIds;
};

TEST_F(OutlineGolden, IdEdgesEqualABruteForceNeighbourTest) {
    uOutlineFilter f;
    f.setOutlineType(3);
    ASSERT_NE(f.mpTemp1, nullptr);
    f.mDetector[0].mType = 1;
    f.mDetector[0].mDepthEnd = 1.0e6f;
    // Detector 1 finds id edges of ids 2-3 only, nearer than 100 units.
    f.mDetector[1].mType = 1;
    f.mDetector[1].mIDStart = 2;
    f.mDetector[1].mIDEnd = 3;
    f.mDetector[1].mDepthEnd = 100.0f;
    frame(21, [&](cDraw& d) { f.draw(&d); });
    const std::vector<Rgba8> edges = pixels(f.mpTemp1);
    ASSERT_EQ(edges.size(), size_t(kW) * kH);
    int found = 0;
    for (int32_t y = 0; y < int32_t(kH); ++y)
        for (int32_t x = 0; x < int32_t(kW); ++x) {
            const Rgba8 e = edges[size_t(y) * kW + size_t(x)];
            const bool edge = idEdge(x, y);
            found += edge;
            ASSERT_EQ(e.r, edge ? 255 : 0) << x << " " << y;
            const uint32_t id = idAt(x, y);
            const bool banded = edge && id >= 2 && id <= 3 && distAt(x, y) <= 100.0f;
            ASSERT_EQ(e.g, banded ? 255 : 0) << x << " " << y;
            ASSERT_EQ(e.b, 0) << x << " " << y;  // detectors 2 and 3 off
            ASSERT_EQ(e.a, edge ? 255 : 0) << x << " " << y;  // any detector's edge
        }
    EXPECT_GT(found, 200);
}

// A biased detector (kind 2) also marks the nearer side of depth steps larger than the bias:
// the stair, drawn without an id of its own, still gets its edges from the depth step.
TEST_F(OutlineGolden, BiasedDetectorAddsDepthSteps) {
    std::fill(mIds.begin(), mIds.end(), 0u);
    std::vector<uint32_t> zero(mIds.size(), 0xFF000000u);
    nDraw::Texture* flat = nDraw::Texture::init2D(kW, kH, 1, 1, 39, nDraw::Buffer::kUsageManaged, 0, nullptr, zero.data());
    ASSERT_NE(flat, nullptr);
    mScene->mpStencil = flat;
    uOutlineFilter f;
    f.setOutlineType(3);
    for (int32_t kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        f.mDetector[0].mType = kind;
        f.mDetector[0].mDepthEnd = 1.0e6f;
        f.mDetector[0].mDepthBias = 0.2f;
        frame(21, [&](cDraw& d) { f.draw(&d); });
        const std::vector<Rgba8> edges = pixels(f.mpTemp1);
        ASSERT_EQ(edges.size(), size_t(kW) * kH);
        int marked = 0;
        for (int32_t y = 0; y < int32_t(kH); ++y)
            for (int32_t x = 0; x < int32_t(kW); ++x) {
                const bool edge = kind != 1 && depthEdge(x, y, 0.2f);
                marked += edge;
                ASSERT_EQ(edges[size_t(y) * kW + size_t(x)].r, edge ? 255 : 0) << x << " " << y;
            }
        if (kind != 1) {
            EXPECT_GT(marked, 100);
        }
    }
    mScene->mpStencil = mIdTexture;
    flat->release();
}

// The composite blends each edge pixel toward the outline colour by its alpha; a 3 x 3 grow
// filter (family A, level 0) thickens the lines; with every detector off nothing changes.
TEST_F(OutlineGolden, CompositeAgainstTheReferenceAndGolden) {
    const std::vector<Rgba8> before = frame(21, nullptr);
    ASSERT_EQ(before.size(), size_t(kW) * kH);
    uOutlineFilter f;
    f.setOutlineType(3);
    f.mDetector[0].mType = 1;
    f.mDetector[0].mDepthEnd = 1.0e6f;
    f.mColor[0] = JxVector4{1.0f, 0.9f, 0.1f, 0.75f};
    const auto after = frame(21, [&](cDraw& d) { f.draw(&d); });
    ASSERT_EQ(after.size(), before.size());
    int worst = 0;
    for (int32_t y = 0; y < int32_t(kH); ++y)
        for (int32_t x = 0; x < int32_t(kW); ++x) {
            const Rgba8 b = before[size_t(y) * kW + size_t(x)], a = after[size_t(y) * kW + size_t(x)];
            const float alpha = idEdge(x, y) ? 0.75f : 0.0f;
            const float colour[3] = {1.0f, 0.9f, 0.1f};
            for (int k = 0; k < 3; ++k) {
                const float expected = (&b.r)[k] * (1.0f - alpha) + 255.0f * colour[k] * alpha;
                worst = std::max(worst, int(std::lround(std::fabs(expected - float((&a.r)[k])))));
            }
        }
    EXPECT_LE(worst, 2);
    gpu::test::expectMatchesGolden("filter_outline.png", after, kW, kH, 1);
    // Grown lines cover more pixels.
    f.mFilterType = 1;
    const auto grown = frame(21, [&](cDraw& d) { f.draw(&d); });
    int thin = 0, thick = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        thin += !(after[i] == before[i]);
        thick += !(grown[i] == before[i]);
    }
    EXPECT_GT(thick, thin + thin / 2);
    f.mFilterType = 0;
    f.mDetector[0].mType = 0;
    const auto off = frame(21, [&](cDraw& d) { f.draw(&d); });
    EXPECT_TRUE(off == before);
    // A work texture missing (a failed allocation): the screen outline draws nothing.
    f.mDetector[0].mType = 1;
    f.mpTemp2->release();
    f.mpTemp2 = nullptr;
    const auto missing = frame(21, [&](cDraw& d) { f.draw(&d); });
    EXPECT_TRUE(missing == before);
}

}  // namespace
