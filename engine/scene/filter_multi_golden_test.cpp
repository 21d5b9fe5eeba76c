// The multi-pass filters on the software device over the shared fixture: a colour-correction
// filter handed two entries draws both, the second best first and the best last, so the frame is
// the best entry's correction of the other's (the two do not commute: a warm tint, then a grey
// that takes every hue out); against a golden image and a per-pixel reference of the two passes
// with the target's rounding between them. A flat picture stays flat under any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/scene/filter5_golden_support.h"
#include "engine/scene/filter_multi.h"

namespace {

using filter5_test::Colour;
using filter5_test::RefImage;
using gpu::Rgba8;

class MultiPassGolden : public filter5_test::Filter5Fixture {
protected:
    // The warm tint and the grey as colour matrices (row vectors: rgb' = (rgb, 1) x M).
    static JxMatrix44 tint() {
        JxMatrix44 m = JxMatrix44::identity();
        m.m[1][1] = 0.85f;
        m.m[2][2] = 0.55f;
        m.m[3][0] = 0.12f;
        return m;
    }
    static JxMatrix44 grey() {
        JxMatrix44 m = JxMatrix44::identity();
        const float w[3] = {0.30f, 0.59f, 0.11f};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] = w[r];
        return m;
    }
    // A filter for view 0 holding the tint (priority key 1) and the grey (key 2), both at the eye.
    void fill(uMultiColorCorrectFilter& f, uint32_t drawMax) {
        f.setDrawView(1);
        f.mPass = 5;
        f.setDrawNum(2);
        f.setDrawMax(drawMax);
        const JxMatrix44 matrices[2] = {tint(), grey()};
        for (uint32_t i = 0; i < 2; ++i) {
            uMultiFilter::PassRecord r;
            r.mViewMask = 1;
            r.mKey1 = i + 1;
            r.mSource[0] = 10 + i;
            r.mStrength[0] = 1.0f;
            uColorCorrectFilter::Param p;
            ASSERT_TRUE(f.addEntry(r, p));
            f.entryAt(i)->params.mColorMatrix = matrices[i];
        }
    }
    static RefImage corrected(const RefImage& in, const JxMatrix44& m) {
        RefImage out = in;
        for (Colour& c : out.px) {
            Colour s = c;
            for (int j = 0; j < 3; ++j) {
                float v = m.m[3][j];
                for (int k = 0; k < 3; ++k) v += s[k] * m.m[k][j];
                c[j] = filter5_test::unorm8(std::clamp(v, 0.0f, 1.0f));
            }
        }
        return out;
    }
};

TEST_F(MultiPassGolden, TwoEntriesTheBestDrawnLast) {
    uMultiColorCorrectFilter f;
    fill(f, 2);
    const auto after = frame(21, [&](cDraw& d) {
        const uint32_t refused = d.getRefusedDraws();
        f.draw(&d);
        EXPECT_EQ(d.getRefusedDraws(), refused);  // both passes found their programs
    });
    // Both entries in the list, the grey (key 2) first.
    EXPECT_EQ(f.getLastList().slots[0].index, 1);
    EXPECT_EQ(f.getLastList().slots[1].index, 0);
    // The grey last: every pixel grey.
    for (const Rgba8& c : after) {
        EXPECT_LE(std::abs(int(c.r) - int(c.g)), 1);
        EXPECT_LE(std::abs(int(c.g) - int(c.b)), 1);
    }
    const RefImage want = corrected(corrected(mPicture, tint()), grey());
    filter5_test::expectNearReference(after, bytesOfImage(want), kW, 2);
    // The tint alone changes the picture differently: the order shows.
    EXPECT_GT(filter5_test::largestColourDifference(after, bytesOfImage(corrected(corrected(mPicture, grey()), tint()))),
              10);
    gpu::test::expectMatchesGolden("filter_multi_colour_two.png", after, kW, kH, 1);
}

TEST_F(MultiPassGolden, DrawMaxOneDrawsTheBestAlone) {
    uMultiColorCorrectFilter f;
    fill(f, 1);
    const auto after = frame(21, [&](cDraw& d) { f.draw(&d); });
    filter5_test::expectNearReference(after, bytesOfImage(corrected(mPicture, grey())), kW, 2);
}

TEST_F(MultiPassGolden, FlatPictureStaysFlat) {
    uMultiColorCorrectFilter f;
    fill(f, 2);
    const float flat[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    const auto after = frame(21, [&](cDraw& d) {
        d.clear(15, flat, 1.0f, 0);
        f.draw(&d);
    });
    ASSERT_FALSE(after.empty());
    for (const Rgba8& c : after) EXPECT_TRUE(c.r == after[0].r && c.g == after[0].g && c.b == after[0].b);
}

}  // namespace
