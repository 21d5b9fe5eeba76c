// The motion blur on the software device over the shared fixture: the camera panned (turned
// about its vertical axis) since the last frame, so every pixel moves sideways and the picture
// smears along the rows; against a golden image and a per-pixel reference (velocities from the
// reprojection, kept in 8 bits, then eight reads along each); a still camera and a flat picture
// are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/draw_context.h"
#include "engine/scene/filter5_golden_support.h"
#include "engine/scene/motion_blur_filter.h"
#include "os/gpu/gpu_filter5_programs.h"

namespace {

using filter5_test::Colour;
using filter5_test::RefImage;
using gpu::Rgba8;

class MotionBlurGolden : public filter5_test::Filter5Fixture {
protected:
    // The view-projection of the fixture's camera turned by `yaw` radians.
    static JxMatrix44 panned(float yaw) {
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0, 0, 0, 0}, JxVector3{std::sin(yaw), 0, -std::cos(yaw), 0},
                    JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 10.0f, 10000.0f, 1.0f, float(kW) / float(kH));
        return multiply(view, proj);
    }
    // One frame with the last frame's camera block holding `previous`; the motion block's
    // velocity rows as the filter computes them into *block (registers 0-4).
    std::vector<Rgba8> draw(uMotionBlurFilter& f, const JxMatrix44& previous, float (*block)[4],
                            const float* flatColour = nullptr) {
        return frame(21, [&](cDraw& d) {
            if (flatColour) d.clear(15, flatColour, 1.0f, 0);
            if (float* b = d.newConstantBlock(uMotionBlurFilter::kSlotCamera, 48)) {
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) b[4 * r + c] = previous.m[r][c];
            }
            if (block) {
                const JxMatrix44 inv = *d.getInvViewProjMatrix();
                block[0][0] = 1.0f / f.mDepthLimit;
                block[0][1] = f.mFBDepthBias / f.mDepthLimit;
                block[0][2] = f.mFBLimit;
                block[0][3] = 4.0f * f.mFBScale;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        float s = 0.0f;
                        for (int k = 0; k < 4; ++k) s += inv.m[r][k] * previous.m[k][c];
                        block[1 + r][c] = s;
                    }
            }
            const uint32_t refused = d.getRefusedDraws();
            f.draw(&d);
            EXPECT_EQ(d.getRefusedDraws(), refused);  // every pass found its program
        });
    }
    void SetUp() override {
        Filter5Fixture::SetUp();
        if (HasFatalFailure()) return;
        mFilter.mStretchBlur = false;
        mFilter.moveAfter();
        ASSERT_NE(mFilter.mpTempTexture, nullptr);
        ASSERT_NE(mFilter.mpVelocityMap, nullptr);
        ASSERT_EQ(mFilter.mpVelocityMap->getWidth(), kW);
    }
    // The source, the velocity map and one blur of eight reads (no feedback), per pixel.
    std::vector<Rgba8> reference(const RefImage& picture, const float (*block)[4]) {
        RefImage velocity(kW, kH);
        velocity.fill([&](float u, float v) {
            // The pixel's point (ndc x, y and depth) carried by this frame's inverse
            // view-projection and the last frame's view-projection (the rows 1-4 of the block)
            // to where it lay; the velocity is the way from there, scaled (register 0's w) and
            // kept to the limit (its z, at most the encodable speed).
            const double p[4] = {2.0 * u - 1.0, 1.0 - 2.0 * v, mDepthImage.point(u, v)[0], 1.0};
            double q[4] = {0, 0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) q[j] += p[k] * block[1 + k][j];
            double vel[2] = {0.0, 0.0};
            if (q[3] > 1.0e-6) {
                vel[0] = (u - (0.5 + 0.5 * q[0] / q[3])) * block[0][3];
                vel[1] = (v - (0.5 - 0.5 * q[1] / q[3])) * block[0][3];
                const double limit = std::min(std::max(double(block[0][2]), 0.0), double(gpu::kVelocityMax));
                const double len = std::hypot(vel[0], vel[1]);
                if (len > limit)
                    for (double& c : vel) c *= limit / len;
            }
            return filter5_test::unorm8(Colour{float(0.5 + gpu::kVelocityEncoding * vel[0]),
                                               float(0.5 + gpu::kVelocityEncoding * vel[1]), 0.0f, 1.0f});
        });
        RefImage out(kW, kH);
        const float length = 4.0f * 0.25f;  // one pass: weight 0.25 / H with H = 1
        out.fill([&](float u, float v) {
            const Colour e = velocity.point(u, v);
            const float vx = (e[0] - 0.5f) / gpu::kVelocityEncoding * length;
            const float vy = (e[1] - 0.5f) / gpu::kVelocityEncoding * length;
            Colour sum{};
            for (int j = 0; j < 8; ++j) {
                const float t = float(j) / 7.0f - 0.5f;
                const Colour s = picture.sample(u + vx * t, v + vy * t);
                for (int k = 0; k < 3; ++k) sum[k] += s[k] / 8.0f;
            }
            sum[3] = 1.0f;
            return filter5_test::unorm8(sum);
        });
        return bytesOfImage(out);
    }
    uMotionBlurFilter mFilter;
};

TEST_F(MotionBlurGolden, CameraPanSmearsAlongTheRows) {
    const auto before = frame(21, nullptr);
    float block[5][4] = {};
    const float yaw = 3.0f * 3.14159265f / 180.0f;
    const auto after = draw(mFilter, panned(yaw), block);
    ASSERT_EQ(after.size(), before.size());
    auto at = [&](const std::vector<Rgba8>& img, uint32_t x, uint32_t y) { return img[size_t(y) * kW + x]; };
    // The red box's left edge (column 56) is smeared into the dark background beside it, while
    // the middle of the wide green box and rows above and below the boxes keep their colours.
    EXPECT_GT(int(at(after, 54, 20).r), int(at(before, 54, 20).r) + 20);
    EXPECT_LE(std::abs(int(at(after, 45, 38).g) - int(at(before, 45, 38).g)), 1);
    EXPECT_LE(std::abs(int(at(after, 90, 2).b) - int(at(before, 90, 2).b)), 1);
    filter5_test::expectNearReference(after, reference(mPicture, block), kW, 2);
    gpu::test::expectMatchesGolden("filter_motion_blur_pan.png", after, kW, kH, 1);
    // The same commands give the same frame bytes again.
    EXPECT_TRUE(draw(mFilter, panned(yaw), nullptr) == after);
}

TEST_F(MotionBlurGolden, StillCameraAndFlatPictureAreLeft) {
    const auto before = frame(21, nullptr);
    // The last frame's camera is this frame's: no velocity anywhere.
    const auto still = draw(mFilter, panned(0.0f), nullptr);
    EXPECT_LE(filter5_test::largestColourDifference(still, before), 1);
    // A flat picture under the pan stays flat.
    const float grey[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    const auto flat = draw(mFilter, panned(0.05f), nullptr, grey);
    const Rgba8 want = filter5_test::bytesOf(filter5_test::unorm8(Colour{grey[0], grey[1], grey[2], 1.0f}));
    int worst = 0;
    for (const Rgba8& c : flat)
        worst = std::max({worst, std::abs(int(c.r) - int(want.r)), std::abs(int(c.g) - int(want.g)),
                          std::abs(int(c.b) - int(want.b))});
    EXPECT_LE(worst, 1);
}

// Every blur variant (full and reduced resolution, feedback, both sample levels, mean and
// median) finds its programs, moves the boxes' edges under the pan and keeps a flat picture
// flat.
TEST_F(MotionBlurGolden, EveryVariantRunsSmearsAndKeepsFlat) {
    const struct {
        int32_t resolution;
        uint32_t feedback;
        int32_t level;
        bool median;
    } cases[] = {{0, 2, 1, false}, {0, 0, 1, true}, {0, 0, 2, false}, {0, 1, 2, true},
                 {3, 1, 1, false}, {2, 0, 2, true}, {1, 2, 1, false}};
    const auto before = frame(21, nullptr);
    const float grey[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    const Rgba8 want = filter5_test::bytesOf(filter5_test::unorm8(Colour{grey[0], grey[1], grey[2], 1.0f}));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << " feedback " << c.feedback << " level "
                                        << c.level << " median " << c.median);
        uMotionBlurFilter f;
        f.mStretchBlur = false;
        f.mResolution = c.resolution;
        f.mFeedbackNum = c.feedback;
        f.mSampleLevel = c.level;
        f.mMedianBlur = c.median;
        f.moveAfter();
        ASSERT_NE(f.mpTempTexture, nullptr);
        const auto after = draw(f, panned(3.0f * 3.14159265f / 180.0f), nullptr);
        ASSERT_EQ(after.size(), before.size());
        // The edges move or smear (a median keeps them sharp but shifts them).
        int changed = 0;
        for (size_t i = 0; i < after.size(); ++i)
            changed += std::abs(int(after[i].r) - int(before[i].r)) + std::abs(int(after[i].g) - int(before[i].g)) > 20;
        EXPECT_GT(changed, 100);
        const auto flat = draw(f, panned(0.05f), nullptr, grey);
        int worst = 0;
        for (const Rgba8& px : flat)
            worst = std::max({worst, std::abs(int(px.r) - int(want.r)), std::abs(int(px.g) - int(want.g)),
                              std::abs(int(px.b) - int(want.b))});
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
