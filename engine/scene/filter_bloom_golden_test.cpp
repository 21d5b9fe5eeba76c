// The bloom filter on the software device over the shared fixture (boxes at three depths, a bright
// spot, a stair-step diagonal; the quarter-size scene colour the 4 x 4 means of the picture):
// the glow of the bright parts over the picture, against a golden image and against a per-pixel
// reference of the chain (bright part of the quarter picture, three reductions, each level's
// separable Gaussian of eight weights from the dispersion (the cone form on level 0), the four
// levels weighed by their shares, the composite over the frame's copy), run over float images with
// the 8-bit targets' roundings; the legacy combination adds levels 1-3 by their own shares onto
// level 0 and the composite onto the frame; a flat dark picture stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/scene/bloom_filter.h"
#include "engine/scene/filter5_golden_support.h"
#include "os/gpu/gpu_filter_programs.h"

namespace {

using filter5_test::Colour;
using filter5_test::RefImage;
using gpu::Rgba8;

class BloomGolden : public filter5_test::Filter5Fixture {
protected:
    void SetUp() override {
        Filter5Fixture::SetUp();
        if (HasFatalFailure()) return;
        mQuarterImage = RefImage(kW / 4, kH / 4);
        std::vector<uint8_t> bytes(size_t(kW / 4) * (kH / 4) * 4);
        for (uint32_t y = 0; y < kH / 4; ++y)
            for (uint32_t x = 0; x < kW / 4; ++x) {
                Colour sum{0, 0, 0, 1};
                for (uint32_t j = 0; j < 16; ++j)
                    for (int k = 0; k < 3; ++k) sum[k] += mPicture.at(4 * x + j % 4, 4 * y + j / 4)[k] / 16.0f;
                mQuarterImage.at(x, y) = filter5_test::unorm8(sum);
                const Rgba8 c = filter5_test::bytesOf(mQuarterImage.at(x, y));
                uint8_t* t = &bytes[(size_t(y) * (kW / 4) + x) * 4];
                t[0] = c.b;
                t[1] = c.g;
                t[2] = c.r;
                t[3] = 255;
            }
        mQuarter = nDraw::Texture::init2D(kW / 4, kH / 4, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged,
                                          0, nullptr, bytes.data());
        ASSERT_NE(mQuarter, nullptr);
        mSavedQuarter = mScene->mpHDRTargetQuarter;
        mScene->mpHDRTargetQuarter = mQuarter;
    }
    void TearDown() override {
        if (mScene && mQuarter) mScene->mpHDRTargetQuarter = mSavedQuarter;
        if (mQuarter) mQuarter->release();
        Filter5Fixture::TearDown();
    }
    std::vector<Rgba8> draw(uBloomFilter& f, const float* flat = nullptr) {
        return frame(21, [&](cDraw& d) {
            if (flat) d.clear(15, flat, 1.0f, 0);
            const uint32_t refused = d.getRefusedDraws();
            f.draw(&d);
            EXPECT_EQ(d.getRefusedDraws(), refused);
        });
    }

    // The chain over float images, from the quarter picture and the frame as it was.
    std::vector<Rgba8> reference(const BloomParams& p, const std::vector<Rgba8>& before) const {
        using filter5_test::unorm8;
        const double threshold = p.mBloomThrethold;
        RefImage level[4];
        level[0] = RefImage(mQuarterImage.w, mQuarterImage.h);
        level[0].fill([&](float u, float v) {
            Colour c = mQuarterImage.sample(u, v);
            for (int k = 0; k < 3; ++k) c[k] = float(std::max(c[k] - threshold, 0.0));
            c[3] = 1;
            return unorm8(c);
        });
        for (int i = 1; i < 4; ++i) {
            level[i] = RefImage(level[0].w >> i, level[0].h >> i);
            level[i].fill([&](float u, float v) { return unorm8(level[i - 1].sample(u, v)); });
        }
        for (int k = 3; k >= 0; --k) {
            // exp(-(j 2^(3-k) / 4)^2 / dispersion), normalised by w0 + 2 (w1 + ... + w7); level 0's
            // cone form weighs tap j by (8 - j) / 8 more and normalises again.
            double w[8], sum = 0;
            for (int j = 0; j < 8; ++j) {
                const double x = j * std::ldexp(1.0, 3 - k) / 4;
                w[j] = std::exp(-x * x / p.mBloomDispersion);
                if (k == 0 && p.mConeFilter) w[j] *= (8.0 - j) / 8.0;
                sum += j == 0 ? w[j] : 2 * w[j];
            }
            for (double& x : w) x /= sum;
            for (int pass = 0; pass < 2; ++pass) {
                const RefImage src = level[k];
                const double du = pass == 0 ? 1.0 / src.w : 0.0, dv = pass == 0 ? 0.0 : 1.0 / src.h;
                level[k].fill([&](float u, float v) {
                    Colour c{};
                    for (int j = 0; j < 8; ++j) {
                        const Colour a = src.sample(float(u + j * du), float(v + j * dv));
                        const Colour b = src.sample(float(u - j * du), float(v - j * dv));
                        for (int ch = 0; ch < 4; ++ch) c[ch] += float(j == 0 ? w[0] * a[ch] : w[j] * (a[ch] + b[ch]));
                    }
                    return unorm8(c);
                });
            }
        }
        // The four levels by their shares; in the legacy mode levels 1-3 by theirs over their
        // sum, added onto level 0.
        const float* share = gpu::bloom_merge::kLevelShare;
        const float rest = share[1] + share[2] + share[3];
        RefImage merged(level[0].w, level[0].h);
        merged.fill([&](float u, float v) {
            const uint32_t x = uint32_t(u * merged.w), y = uint32_t(v * merged.h);
            Colour c{0, 0, 0, 1};
            for (int i = 1; i < 4; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] += level[i].sample(u, v)[ch] * (p.mLegacy ? share[i] / rest : share[i]);
            for (int ch = 0; ch < 3; ++ch) c[ch] += level[0].at(x, y)[ch] * (p.mLegacy ? 1.0f : share[0]);
            return unorm8(c);
        });
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const Colour g = merged.sample((x + 0.5f) / kW, (y + 0.5f) / kH);
                const Rgba8 b = before[size_t(y) * kW + x];
                Colour c{b.r / 255.0f, b.g / 255.0f, b.b / 255.0f, b.a / 255.0f};
                c[0] += float(g[0] * p.mBloomColor.x);
                c[1] += float(g[1] * p.mBloomColor.y);
                c[2] += float(g[2] * p.mBloomColor.z);
                out[size_t(y) * kW + x] = filter5_test::bytesOf(c);
            }
        return out;
    }
    RefImage mQuarterImage;
    nDraw::Texture* mQuarter = nullptr;
    nDraw::Texture* mSavedQuarter = nullptr;
};

// The glow around the spot and the boxes' bright channels, over the picture; the legacy mode's
// level 0 plus the others is brighter than the four by their shares.
TEST_F(BloomGolden, GlowAgainstTheReference) {
    const auto before = frame(21, nullptr);
    std::vector<Rgba8> mean;
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        uBloomFilter f;
        BloomParams& p = f.getParams();
        ASSERT_TRUE(p.hasTargets());
        p.mBloomThrethold = 0.5f;
        p.mBloomDispersion = 4.0f;
        p.mBloomColor = {2.0f, 2.0f, 2.0f, 0.0f};
        p.mLegacy = legacy;
        const auto after = draw(f);
        ASSERT_EQ(after.size(), before.size());
        filter5_test::expectNearReference(after, reference(p, before), kW, 2);
        // Glow below the spot, over the dark background; the frame is only brightened.
        EXPECT_GT(int(after[size_t(47) * kW + 72].g), int(before[size_t(47) * kW + 72].g) + 8);
        for (size_t i = 0; i < after.size(); ++i) EXPECT_GE(after[i].g, before[i].g);
        if (!legacy) {
            gpu::test::expectMatchesGolden("filter_bloom_fixture.png", after, kW, kH, 1);
            mean = after;
        } else {
            EXPECT_GT(int(after[size_t(47) * kW + 72].g), int(mean[size_t(47) * kW + 72].g));
        }
    }
}

// A flat picture below the threshold gains nothing.
TEST_F(BloomGolden, DarkFlatPictureIsKept) {
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    std::vector<uint8_t> bytes(size_t(kW / 4) * (kH / 4) * 4, 77);
    mQuarter->release();
    mQuarter = nDraw::Texture::init2D(kW / 4, kH / 4, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged, 0,
                                      nullptr, bytes.data());
    ASSERT_NE(mQuarter, nullptr);
    mScene->mpHDRTargetQuarter = mQuarter;
    const auto flat = frame(21, [&](cDraw& d) { d.clear(15, grey, 1.0f, 0); });
    uBloomFilter f;
    f.getParams().mBloomThrethold = 0.45f;
    const auto after = draw(f, grey);
    EXPECT_EQ(filter5_test::largestColourDifference(after, flat), 0);
}

}  // namespace
