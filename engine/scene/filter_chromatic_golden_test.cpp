// The chromatic-aberration filter on the software device over the shared fixture: golden images
// of the colour fringes (sharp and with softness), each within 2 levels of a per-pixel reference
// that samples the picture bilinearly by the programs' arithmetic; with no separation and no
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
        // Bilinear, clamped to the edge texels.
        auto read = [&](float u, float v, float* out, int) {
            const float x = u * float(kW) - 0.5f, y = v * float(kH) - 0.5f;
            const float fx0 = std::floor(x), fy0 = std::floor(y);
            const float fx = x - fx0, fy = y - fy0;
            const int32_t x0 = int32_t(fx0), y0 = int32_t(fy0);
            for (int c = 0; c < 4; ++c) {
                const float top = texel(x0, y0, c) + fx * (texel(x0 + 1, y0, c) - texel(x0, y0, c));
                const float bottom =
                    texel(x0, y0 + 1, c) + fx * (texel(x0 + 1, y0 + 1, c) - texel(x0, y0 + 1, c));
                out[c] = top + fy * (bottom - top);
            }
        };
        auto encode = [](float v) { return uint8_t(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f))); };
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                float r[4];
                gpu::chromaticTexel(read, (float(x) + 0.5f) / float(kW), (float(y) + 0.5f) / float(kH),
                                    float(kW), float(kH), k, k + 4, k + 8, r);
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
