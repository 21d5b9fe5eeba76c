// The multi-pass blur scene's feeder on a unit system of its own: it makes the multi-pass
// radial-blur filter on its line, starts handing it entries the frame after (so its first move
// does not count a frame's entries twice), hands it the same two entries every frame after the
// filter's move (so the filter never ends), makes a new filter when its filter has ended, and
// takes its filter with it when it ends.
#include "game/host/viewer_multi_blur.h"

#include <gtest/gtest.h>

#include "engine/framework/unit_system.h"
#include "engine/scene/filter_multi.h"

namespace {

class MultiBlurFeeder : public ::testing::Test {
protected:
    void frame() {
        mSystem.update();
        mSystem.moveAfterAll();
        mSystem.moveLateAll();
    }
    // The multi-pass blur filters on the feeder's line.
    int filtersOnLine() {
        int n = 0;
        for (const cUnit* u = mSystem.getLine(kLine)->getFirst(); u; u = u->getNext())
            if (dynamic_cast<const uMultiBlurFilter*>(u) &&
                (u->getState() == cUnit::kStateBorn || u->getState() == cUnit::kStateActive))
                ++n;
        return n;
    }
    static constexpr uint32_t kLine = 3;
    sUnit mSystem{32, 64};
};

TEST_F(MultiBlurFeeder, FeedsTwoEntriesEveryFrameAndRemakesAnEndedFilter) {
    auto* feeder = new uViewerMultiBlur();
    feeder->setDrawView(1);
    ASSERT_TRUE(mSystem.addUnit(kLine, feeder));
    frame();
    uMultiBlurFilter* f = feeder->getFilter();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(filtersOnLine(), 1);
    EXPECT_EQ(f->mDrawNum, viewer_multi_blur::kEntries);
    EXPECT_EQ(f->mDrawMax, viewer_multi_blur::kDrawMax);
    EXPECT_EQ(f->mEntry, 0u);  // none in the frame it was made
    for (int i = 0; i < 5; ++i) {
        frame();
        SCOPED_TRACE(i);
        ASSERT_EQ(feeder->getFilter(), f);
        EXPECT_EQ(f->mEntry, 2u);
        EXPECT_EQ(f->getState(), cUnit::kStateActive);
        ASSERT_NE(f->entryAt(1), nullptr);
        EXPECT_EQ(f->entryAt(0)->record.mKey1, 1u);
        EXPECT_EQ(f->entryAt(1)->record.mKey1, 2u);
        float x = 0, y = 0;
        viewer_multi_blur::movingCentre(feeder->getFrame(), &x, &y);
        EXPECT_FLOAT_EQ(f->entryAt(1)->params.mCenter.x, x);
        EXPECT_FLOAT_EQ(f->entryAt(1)->params.mCenter.y, y);
        EXPECT_EQ(f->entryAt(1)->params.mMode, 0u);
    }
    // Ended (as a filter without entries ends): the feeder makes another.
    f->kill();
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_NE(feeder->getFilter(), nullptr);
    EXPECT_EQ(filtersOnLine(), 1);
    EXPECT_EQ(feeder->getFilter()->mEntry, 2u);
    // The feeder ends: its filter goes with it.
    feeder->kill();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(filtersOnLine(), 0);
}

TEST(MultiBlurFeederBlocks, CentreCirclesTheMiddleAndBothBlursReachTheWholeScreen) {
    float x0 = 0, y0 = 0, xq = 0, yq = 0;
    viewer_multi_blur::movingCentre(0, &x0, &y0);
    viewer_multi_blur::movingCentre(viewer_multi_blur::kCirclePeriod / 4, &xq, &yq);
    EXPECT_NEAR(x0, 0.68f, 1e-5f);
    EXPECT_NEAR(y0, 0.5f, 1e-5f);
    EXPECT_NEAR(xq, 0.5f, 1e-5f);
    EXPECT_NEAR(yq, 0.62f, 1e-5f);
    RadialBlurParams moving, fixed;
    viewer_multi_blur::movingBlur(7, moving);
    viewer_multi_blur::fixedBlur(fixed);
    // Screen fade 1 everywhere a centre can be: the entries weigh their strength.
    for (const RadialBlurParams* p : {&moving, &fixed}) {
        EXPECT_FLOAT_EQ(uMultiBlurFilter::screenFade(*p, 1.0f), 1.0f);
        EXPECT_LT(p->mBlurWidth, 0.0f);
    }
    EXPECT_LT(moving.mBlurWidth, fixed.mBlurWidth);  // the moving blur is the strong one
}

}  // namespace
