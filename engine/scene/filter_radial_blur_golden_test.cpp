// The radial blur on the software device over the shared fixture (boxes at three depths, a bright
// spot, a stair-step diagonal): the frame smeared along the lines through a centre at the bright
// spot, against a golden image and against a per-pixel reference of the pass (the n reads of the
// frame copy between each pixel and the centre, clamped to the viewport's texels, less the
// threshold, averaged, times the colour), all in double over the frame as it was; a flat picture
// stays flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/scene/filter5_golden_support.h"
#include "engine/scene/radial_blur_filter.h"

namespace {

using gpu::Rgba8;

class RadialBlurGolden : public filter5_test::Filter5Fixture {
protected:
    // The frame with the filter drawn; the pass's radial block and readable rectangle as drawn.
    std::vector<Rgba8> draw(uRadialBlurFilter& f, float radial[12], float taps[4], const float* flat = nullptr) {
        return frame(21, [&](cDraw& d) {
            if (flat) d.clear(15, flat, 1.0f, 0);
            const uint32_t refused = d.getRefusedDraws();
            f.draw(&d);
            EXPECT_EQ(d.getRefusedDraws(), refused);
            const float* k = d.getConstantBlock(radial_blur::kSlotRadial);
            const float* t = d.getConstantBlock(radial_blur::kSlotTaps);
            ASSERT_NE(k, nullptr);
            ASSERT_NE(t, nullptr);
            std::copy(k, k + 12, radial);
            std::copy(t, t + 4, taps);
        });
    }
    // The pass over the frame as it was, read bilinearly with clamped texels.
    static std::vector<Rgba8> reference(const std::vector<Rgba8>& before, const float k[12], const float taps[4]) {
        auto texel = [&](int32_t x, int32_t y, int c) {
            x = std::clamp(x, 0, int32_t(kW) - 1);
            y = std::clamp(y, 0, int32_t(kH) - 1);
            return (&before[size_t(y) * kW + size_t(x)].r)[c] / 255.0;
        };
        auto read = [&](double u, double v, int c) {
            const double x = u * kW - 0.5, y = v * kH - 0.5;
            const double x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
            const int32_t ix = int32_t(x0), iy = int32_t(y0);
            return (1 - fy) * ((1 - fx) * texel(ix, iy, c) + fx * texel(ix + 1, iy, c)) +
                   fy * ((1 - fx) * texel(ix, iy + 1, c) + fx * texel(ix + 1, iy + 1, c));
        };
        const int n = int(std::clamp(std::fabs(k[11]), 1.0f, 32.0f));
        const double norm = k[11] < 0 ? 1.0 : 1.0 / n;
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const double u = (x + 0.5) / kW, v = (y + 0.5) / kH;
                double sum[3] = {0, 0, 0};
                for (int i = 0; i < n; ++i) {
                    const double scale = k[2] + k[3] * double(i) / n;
                    const double su = std::clamp(k[0] + (u - k[0]) * scale, double(taps[0]), double(taps[2]));
                    const double sv = std::clamp(k[1] + (v - k[1]) * scale, double(taps[1]), double(taps[3]));
                    for (int c = 0; c < 3; ++c) sum[c] += std::max(read(su, sv, c) - k[8], 0.0);
                }
                filter5_test::Colour o{};
                for (int c = 0; c < 3; ++c) o[c] = float(sum[c] * norm * k[4 + c]);
                o[3] = k[7];
                out[size_t(y) * kW + x] = filter5_test::bytesOf(o);
            }
        return out;
    }
};

// The boxes streaked outward along the lines through the spot; against the golden and the
// reference; with a threshold only the bright parts are smeared and the dark background goes.
TEST_F(RadialBlurGolden, StreaksThroughTheSpotAgainstTheReference) {
    const auto before = frame(21, nullptr);
    struct Case {
        const char* golden;
        float width, threshold;
        uint32_t samples;
    };
    const Case cases[] = {{"filter_radial_blur_fixture.png", -0.25f, 0.0f, 15},
                          {nullptr, -0.4f, 0.3f, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        uRadialBlurFilter f;
        f.getParams().mCenter = {72.5f / kW, 42.5f / kH, 0.0f, 0.0f};
        f.getParams().mBlurWidth = c.width;
        f.getParams().mBrightThreshold = c.threshold;
        f.setSamples(c.samples);
        float k[12], taps[4];
        const auto after = draw(f, k, taps);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_FLOAT_EQ(k[11], float(c.samples));
        filter5_test::expectNearReference(after, reference(before, k, taps), kW, 2);
        // The spot at the centre keeps its colour (less the threshold); left of the blue box,
        // whose reads run into it toward the centre, the blue grows.
        EXPECT_NEAR(after[size_t(42) * kW + 72].r, 255.0 * (1.0 - c.threshold), 2.0);
        if (c.threshold == 0.0f) {
            EXPECT_GT(int(after[size_t(15) * kW + 6].b), int(before[size_t(15) * kW + 6].b) + 10);
        } else {
            const Rgba8 corner = after[size_t(55) * kW + 95];  // only dark background on its line
            EXPECT_EQ(int(corner.r) + corner.g + corner.b, 0);
        }
        if (c.golden) gpu::test::expectMatchesGolden(c.golden, after, kW, kH, 1);
    }
}

// A flat picture stays flat (every read along every line is the same colour).
TEST_F(RadialBlurGolden, FlatPictureStaysFlat) {
    const float grey[4] = {0.35f, 0.5f, 0.65f, 1.0f};
    uRadialBlurFilter f;
    f.getParams().mCenter = {0.3f, 0.7f, 0.0f, 0.0f};
    f.getParams().mBlurWidth = -0.5f;
    float k[12], taps[4];
    const auto flat = frame(21, [&](cDraw& d) { d.clear(15, grey, 1.0f, 0); });
    const auto after = draw(f, k, taps, grey);
    ASSERT_EQ(after.size(), flat.size());
    EXPECT_LE(filter5_test::largestColourDifference(after, flat), 1);
}

}  // namespace
