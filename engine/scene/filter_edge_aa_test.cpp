// The edge anti-aliasing filter: a row of the recorded-pass table per mode (transparent pass or
// pass 13, edge-weight view with and without its texture, both program tables), the constant
// block and the secondary-outputs flag left set.
#include "engine/scene/filter_edge_aa.h"

#include <gtest/gtest.h>

#include "engine/scene/filter2_test_support.h"

namespace {

using filter2_test::PassFixture;

class EdgeAAPasses : public PassFixture {};

TEST_F(EdgeAAPasses, DefaultsAndPrograms) {
    uEdgeAntiAliasingFilter f;
    EXPECT_EQ(f.mPriority, 134217726u);
    // The inherited pass setting keeps its default although drawLogged does not read it:
    // mEnableTransparent alone decides between passes 17 and 13.
    EXPECT_EQ(f.mPass, 5u);
    EXPECT_TRUE(f.mEnableTransparent);
    EXPECT_FALSE(f.mCheckEdgeWeight);
    EXPECT_FLOAT_EQ(f.mDepthFactor, 4.0f);
    EXPECT_FLOAT_EQ(f.mDepthMinimum, 0.00001f);
    EXPECT_FLOAT_EQ(f.mSamplingFactor, 0.5f);
    EXPECT_EQ(uEdgeAntiAliasingFilter::antiAliasEntryOf(1), 2110u);
    // A type other than 1 falls back to the first program instead of indexing past the table: 7
    // gives 2109 here, and -3 gives edge entry 2107 below.
    EXPECT_EQ(uEdgeAntiAliasingFilter::antiAliasEntryOf(7), 2109u);
    EXPECT_EQ(uEdgeAntiAliasingFilter::edgeEntryOf(1), 2108u);
    EXPECT_EQ(uEdgeAntiAliasingFilter::edgeEntryOf(-3), 2107u);
}

TEST_F(EdgeAAPasses, TableOfModes) {
    // Made as a render target because the edge-weight row draws into it.
    nDraw::Texture* weights = nDraw::Texture::init2D(kSceneW, kSceneH, 1, 1, 39,
                                                     nDraw::Buffer::kUsageRenderTarget, 0,
                                                     nullptr, nullptr);
    ASSERT_NE(weights, nullptr);
    // pass is where the quad is queued and copyPass is the pass whose texture it samples; they
    // differ only in the transparent mode. The priority 134217726 is 0x7FFFFFE, one below the
    // transparent mode's word.
    struct Case {
        const char* name;
        bool transparent, check, withTexture;
        int32_t edge, aa;
        uint32_t pass, copyPass, priority, choice, edgeEntry;
        bool toWeights;
    };
    const Case cases[] = {
        {"defaults", true, false, false, 0, 0, 17, 16, 0x7FFFFFF, 2109, 2107, false},
        {"opaque", false, false, false, 0, 0, 13, 13, 134217726, 2109, 2107, false},
        {"second programs", true, false, false, 1, 1, 17, 16, 0x7FFFFFF, 2110, 2108, false},
        {"edge weights", false, true, true, 1, 0, 13, 13, 134217726, 2111, 2108, true},
        {"edge weights without texture", true, true, false, 0, 1, 17, 16, 0x7FFFFFF, 2110, 2107,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked up front so that the texture comparisons below cannot pass by matching null with
        // null.
        ASSERT_NE(mScene->getPassResult(c.copyPass), nullptr);
        ASSERT_NE(mScene->mpDepthTexture, nullptr);
        // Each row starts from a pass that no row expects, so the recorded pass must have been
        // picked by the filter itself. The viewport is set as well, because the filter copies and
        // draws exactly that rectangle.
        d().setScenePass(21, true);
        d().setViewport(0, 0, kSceneW, kSceneH);
        uEdgeAntiAliasingFilter f;
        f.mEnableTransparent = c.transparent;
        f.mCheckEdgeWeight = c.check;
        f.mEdgeDetectionType = c.edge;
        f.mAntiAliasingType = c.aa;
        // Values other than the defaults of 4 and 0.5 show that the block is filled from the
        // fields; the depth minimum stays at its default.
        f.mDepthFactor = 3.0f;
        f.mSamplingFactor = 0.25f;
        if (c.withTexture) {
            // The filter's destructor releases the texture at the end of this row, so it gets a
            // reference of its own. The test's reference lasts until the release after the loop.
            weights->tryAddRef();
            f.mpTempTexture = weights;
        }
        FilterPassLog log;
        f.drawLogged(&d(), &log);
        const auto quads = log.quads();
        // One quad in each mode: the edge-weight view replaces the smoothing and does not come on
        // top of it.
        ASSERT_EQ(quads.size(), 1u);
        const FilterPassRecord& q = *quads[0];
        EXPECT_EQ(q.scenePass, c.pass);
        EXPECT_EQ(q.priority, c.priority);
        EXPECT_EQ(entryOf(q, 1195), c.choice);
        EXPECT_EQ(entryOf(q, 2107), c.edgeEntry);
        EXPECT_EQ(entryOf(q, 1193), 1193u);
        EXPECT_EQ(q.technique, uEdgeAntiAliasingFilter::kShader);
        EXPECT_EQ(textureOf(q, 790), mScene->getPassResult(c.copyPass));
        EXPECT_EQ(textureOf(q, 792), mScene->mpDepthTexture);
        EXPECT_FLOAT_EQ(constantOf(q, 688, 0), 3.0f);
        EXPECT_FLOAT_EQ(constantOf(q, 688, 1), 0.00001f);
        EXPECT_FLOAT_EQ(constantOf(q, 688, 2), 0.25f);
        EXPECT_TRUE(sameRect(q.viewport, JxRect{0, 0, kSceneW, kSceneH}));
        if (c.toWeights)
            EXPECT_EQ(q.target, viewOf(weights));
        else if (c.transparent)
            EXPECT_EQ(q.target, mScene->getTargetSurface(16, 0));
        else
            EXPECT_EQ(q.target, mScene->getTargetSurface(13, 0));
        // The secondary-outputs flag is set after the draw.
        EXPECT_NE(d().getState().core[cDraw::kFurtherFlags] & (1u << 8), 0u);
    }
    weights->release();
}

TEST_F(EdgeAAPasses, FlagSetEvenWhenClearBeforeAndNothingWithoutScene) {
    // Cleared first, so that the bit found afterwards can only come from the filter.
    d().setFurtherFlagBits(1u << 8, 0);
    uEdgeAntiAliasingFilter f;
    f.draw(&d());
    EXPECT_NE(d().getState().core[cDraw::kFurtherFlags] & (1u << 8), 0u);
    d().endScene();
    FilterPassLog log;
    cDraw empty;
    // A context without a scene and then a null context: both stop at the first check of
    // drawLogged, so nothing reaches the log.
    f.drawLogged(&empty, &log);
    f.drawLogged(nullptr, &log);
    EXPECT_TRUE(log.passes.empty());
}

}  // namespace
