// The chromatic-aberration filter on the software device over the shared fixture: golden images
// of the colour fringes (sharp and with softness), each within 2 levels of a per-pixel reference
// in double that samples the picture bilinearly (the shifts and softness of the documented
// programs written out again, not called); with no separation and no
// softness the picture comes through unchanged; the same bytes on a second run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/scene/chromatic_aberration_filter.h"
#include "engine/scene/filter2_golden_support.h"
#include "os/gpu/gpu_filter2_programs.h"

namespace {

using filter2_test::GoldenFixture;
using gpu::Rgba8;

class ChromaticGolden : public GoldenFixture {
protected:
    // The filter's pass (mPass 5 selects scene pass 21).
    static constexpr uint32_t kPass = 21;

    // The reference from the picture as the target held it before the filter.
    std::vector<Rgba8> reference(const std::vector<Rgba8>& before, const float k[12]) {
        auto texel = [&](int32_t x, int32_t y, int c) {
            x = std::clamp(x, 0, int32_t(kW) - 1);
            y = std::clamp(y, 0, int32_t(kH) - 1);
            const Rgba8 p = before[size_t(y) * kW + size_t(x)];
            return (&p.r)[c] / 255.0f;
        };
        // Bilinear, clamped to the edge texels, in double.
        auto read = [&](double u, double v, int c) {
            const double x = u * kW - 0.5, y = v * kH - 0.5;
            const double x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
            const int32_t ix = int32_t(x0), iy = int32_t(y0);
            return (1 - fy) * ((1 - fx) * texel(ix, iy, c) + fx * texel(ix + 1, iy, c)) +
                   fy * ((1 - fx) * texel(ix, iy + 1, c) + fx * texel(ix + 1, iy + 1, c));
        };
        // The pixel p about the centre in field units (p = uv x scale - centre x scale), r2 =
        // p . p; channel c read at uv + p x shift x separation_c x r2 / scale.x and, with a
        // softness, moved by min(1, softness_c x r2) toward the mean of four reads one texel
        // diagonally around that point; alpha read at uv.
        auto encode = [](double v) { return uint8_t(std::lround(255.0 * std::clamp(v, 0.0, 1.0))); };
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const double u = (x + 0.5) / kW, v = (y + 0.5) / kH;
                const double px = u * k[0] - k[2], py = v * k[1] - k[3], r2 = px * px + py * py;
                double r[4];
                r[3] = read(u, v, 3);
                for (int c = 0; c < 3; ++c) {
                    const double shift = k[0] != 0.0f ? double(gpu::kCaShift) * k[4 + c] * r2 / k[0] : 0.0;
                    const double uc = u + px * shift, vc = v + py * shift;
                    double value = read(uc, vc, c);
                    if (k[8 + c] > 0.0f) {
                        const double w = std::min(1.0, k[8 + c] * r2);
                        double m = 0.0;
                        for (int j = 0; j < 4; ++j)
                            m += read(uc + ((j & 1) ? 1.0 : -1.0) / kW, vc + ((j & 2) ? 1.0 : -1.0) / kH, c);
                        value += w * (0.25 * m - value);
                    }
                    r[c] = value;
                }
                out[size_t(y) * kW + x] = Rgba8{encode(r[0]), encode(r[1]), encode(r[2]), encode(r[3])};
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

TEST_F(ChromaticGolden, FringesAgainstTheReference) {
    const std::vector<Rgba8> before = frame(kPass, nullptr);
    ASSERT_EQ(before.size(), size_t(kW) * kH);
    struct Case {
        const char* golden;
        float distortion, softness;
    } cases[] = {{"filter_chromatic_fringes.png", -8.0f, 0.0f},
                 {"filter_chromatic_soft.png", 8.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        uChromaticAberrationFilter f;
        f.mDistortion = c.distortion;
        f.mSoftness = c.softness;
        const auto after = frame(kPass, [&](cDraw& d) { f.draw(&d); });
        ASSERT_EQ(after.size(), before.size());
        float k[12];
        f.finalConstants(JxRect{0, 0, int32_t(kW), int32_t(kH)}, kW, kH, k);
        EXPECT_LE(worstDifference(after, reference(before, k)), 2);
        // The middle keeps its colour, the corners part into fringes.
        const size_t middle = size_t(kH / 2) * kW + kW / 2;
        EXPECT_LE(worstDifference({after[middle]}, {before[middle]}), 1);
        EXPECT_GT(worstDifference(after, before), 20);
        gpu::test::expectMatchesGolden(c.golden, after, kW, kH, 1);
        const auto again = frame(kPass, [&](cDraw& d) { f.draw(&d); });
        EXPECT_TRUE(again == after);
    }
}

// No separation and no softness: every channel is read where it lies.
TEST_F(ChromaticGolden, NoSeparationKeepsThePicture) {
    const std::vector<Rgba8> before = frame(kPass, nullptr);
    uChromaticAberrationFilter f;
    f.mDistortion = 0.0f;
    f.mSoftness = 0.0f;
    const auto after = frame(kPass, [&](cDraw& d) { f.draw(&d); });
    EXPECT_LE(worstDifference(after, before), 1);
}

}  // namespace
