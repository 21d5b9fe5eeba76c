// The chromatic aberration filter: the five textures the constructor makes, the recorded
// chain (levels, blur targets, viewports), the tone-curve bake (three lines, one blend state and
// curve block per channel), the final pass's programs and its constant block.
#include "engine/scene/chromatic_aberration_filter.h"

#include <gtest/gtest.h>

#include "engine/render/render_system.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter2_test_support.h"

namespace {

using filter2_test::PassFixture;

// Adds nothing to the shared fixture; it only gives these tests a suite of their own.
class ChromaticPasses : public PassFixture {};

TEST_F(ChromaticPasses, ConstructorMakesTheFiveTextures) {
    uChromaticAberrationFilter f;
    const JxPoint bb = sRender::getInstance()->getBackBufferSize();
    ASSERT_NE(f.mpTexture, nullptr);
    EXPECT_EQ(f.mpTexture->getWidth(), uint32_t(bb.x));
    EXPECT_EQ(f.mpTexture->getHeight(), uint32_t(bb.y));
    // One level for each step of the chain that the next test follows; the two temps below match
    // levels 1 and 2 in size, a half and a quarter of the back buffer.
    EXPECT_EQ(f.mpTexture->getLevelCount(), 3u);
    ASSERT_NE(f.mpTempTexture[0], nullptr);
    EXPECT_EQ(f.mpTempTexture[0]->getWidth(), uint32_t(bb.x / 2));
    ASSERT_NE(f.mpTempTexture[1], nullptr);
    EXPECT_EQ(f.mpTempTexture[1]->getHeight(), uint32_t(bb.y / 4));
    ASSERT_NE(f.mpToneMap, nullptr);
    // The engine draws in linear colour: the wide lookup in the sRGB-read format.
    const bool linear = sRender::getInstance()->isSrgbMode();
    EXPECT_EQ(f.mpToneMap->getWidth(), linear ? 1024u : 256u);
    EXPECT_EQ(f.mpToneMap->getFormat(), linear ? 40u : 39u);
    EXPECT_FLOAT_EQ(f.mDistortion, -1.0f);
    EXPECT_FLOAT_EQ(f.mScaler, 1.0f);
    EXPECT_EQ(f.mSampleCount, 2u);
    const JxHermiteCurve id = uChromaticAberrationFilter::identityCurve();
    // Both ends of the identity are pinned: the first point starts at x 0 and the last of the
    // eight ends at y 1.
    EXPECT_EQ(id.x[0], 0.0f);
    EXPECT_EQ(id.y[7], 1.0f);
    EXPECT_EQ(f.mToneCurveG.x[1], 1.0f);
}

// With an untouched filter the quads come in a fixed order: level 0, blur 0, level 1, blur 1,
// level 2, final pass. The indices below rely on it, so an extra quad anywhere in the chain shifts
// them all.
TEST_F(ChromaticPasses, DefaultsChainAndFinalPass) {
    uChromaticAberrationFilter f;
    FilterPassLog log;
    f.drawLogged(&d(), &log);
    const auto q = log.quads();
    // Three levels, two blurs, the final pass; no tone lines.
    ASSERT_EQ(q.size(), 6u);
    for (const FilterPassRecord& r : log.passes) EXPECT_NE(r.kind, FilterPassRecord::kLine);
    ASSERT_FALSE(log.passes.empty());
    // The copy has to come first, because level 0 samples the texture that it fills.
    EXPECT_EQ(log.passes[0].kind, FilterPassRecord::kCopy);
    EXPECT_EQ(log.passes[0].copyTarget, mScene->getPassResult(21));
    // Level n at its scaled viewport; blur n into temp n.
    const FilterPassRecord* level[3] = {q[0], q[2], q[4]};
    // Each level halves the one before by a shift, and with the viewport over the whole scene each
    // level is filled completely.
    for (uint32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(level[n]->target, viewOf(f.mpTexture, n));
        const uint32_t wn = f.mpTexture->getWidth() >> n, hn = f.mpTexture->getHeight() >> n;
        EXPECT_TRUE(sameRect(level[n]->viewport,
                             JxRect{0, 0, int32_t(wn), int32_t(hn)}));
        EXPECT_EQ(entryOf(*level[n], 507), 356u);
        EXPECT_EQ(entryOf(*level[n], 1195), 1195u);
    }
    EXPECT_EQ(textureOf(*q[0], 790), mScene->getPassResult(21));
    EXPECT_EQ(q[1]->target, viewOf(f.mpTempTexture[0]));
    EXPECT_EQ(entryOf(*q[1], 1195), 2142u);
    EXPECT_EQ(entryOf(*q[1], 356), 357u);
    // Level 1 is drawn from the blurred level 0, and level 2 below from the blurred level 1, so
    // the blur builds up down the chain.
    EXPECT_EQ(textureOf(*q[2], 790), f.mpTempTexture[0]);
    EXPECT_EQ(q[3]->target, viewOf(f.mpTempTexture[1]));
    EXPECT_EQ(textureOf(*q[4], 790), f.mpTempTexture[1]);
    const FilterPassRecord& fin = *q[5];
    EXPECT_EQ(entryOf(fin, 1195), 2140u);
    EXPECT_EQ(entryOf(fin, 2138), 2138u);
    EXPECT_EQ(entryOf(fin, 507), 366u);
    EXPECT_EQ(textureOf(fin, 790), f.mpTexture);
    EXPECT_EQ(textureOf(fin, 846), nullptr);
    // The filter shader field is -1 while no tone curve is applied; otherwise it carries the
    // sample count.
    EXPECT_EQ(fin.filterShader, -1);
    EXPECT_TRUE(sameRect(fin.viewport, JxRect{0, 0, kSceneW, kSceneH}));
    EXPECT_EQ(fin.target, mScene->getTargetSurface(21, 0));
    // Floats 2, 3: the viewport's centre over the target, (0 + 128) / 128 x 0.5.
    const float expected[11] = {1, 1, 0.5f, 0.5f, -1, -0.67f, -0.33f, 0, 0, 0, 0};
    // Floats 0 and 1 are the scaler, 1. Floats 4 to 6 are the distortion of -1 times 1, 0.67 and
    // 0.33, one per colour channel, which is what parts the colours. Floats 8 to 10 are the
    // softness terms, zero by default.
    for (uint32_t i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(constantOf(fin, 695, i), expected[i]) << i;
}

// The bake needs both the switch and a sample count above zero: the second and third cases each
// take one of them away and must fall back to the plain final program with no lines.
TEST_F(ChromaticPasses, ToneCurvesAndConstants) {
    struct Case {
        const char* name;
        bool tone;
        uint32_t samples;
        bool lines;
    };
    const Case cases[] = {{"curves on", true, 5, true}, {"sample count 0", true, 0, false},
                          {"curves off", false, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uChromaticAberrationFilter f;
        f.mToneCurve = c.tone;
        f.mSampleCount = c.samples;
        // Only the green curve is moved off the identity, so a bake that mixed up the channels
        // would show 0.25 on the wrong line.
        f.mToneCurveG.y[0] = 0.25f;
        f.mDistortion = 2.0f;
        f.mSoftness = 0.5f;
        f.mScaler = 2.0f;
        FilterPassLog log;
        // The rectangle is given as left, top, right, bottom. It lies off the middle of the scene,
        // so that a centre taken from the whole target would give other constants.
        d().setViewport(16, 8, 80, 48);
        f.drawLogged(&d(), &log);
        std::vector<const FilterPassRecord*> lines;
        for (const FilterPassRecord& r : log.passes)
            if (r.kind == FilterPassRecord::kLine) lines.push_back(&r);
        ASSERT_EQ(lines.size(), c.lines ? 3u : 0u);
        // The lines come in the order red, green, blue, with blend slots 387, 388 and 389.
        for (uint32_t k = 0; k < lines.size(); ++k) {
            EXPECT_EQ(lines[k]->scenePass, 19u);
            EXPECT_EQ(lines[k]->priority, 1000u);
            EXPECT_EQ(lines[k]->target, viewOf(f.mpToneMap));
            EXPECT_EQ(lines[k]->blendSlot, 387u + k);
            EXPECT_EQ(entryOf(*lines[k], 1195), 1996u);
            // Float 1 of the curve block is the first point's y: 0.25 for green, 0 for the two
            // curves left alone.
            EXPECT_FLOAT_EQ(constantOf(*lines[k], 508, 1), k == 1 ? 0.25f : 0.0f);
            EXPECT_FLOAT_EQ(constantOf(*lines[k], 508, 4), 1.0f);
        }
        // The bake's lines are not quads, so the last quad is the final pass in all three cases.
        // The list of pointers is a temporary, but the records belong to the log, which outlives
        // the reference.
        const FilterPassRecord& fin = *log.quads().back();
        EXPECT_EQ(entryOf(fin, 1195), c.lines ? 2141u : 2140u);
        EXPECT_EQ(fin.filterShader, c.lines ? int32_t(c.samples) : -1);
        EXPECT_EQ(textureOf(fin, 909), c.lines ? f.mpToneMap : nullptr);
        // Back in the filter's pass after the bake.
        EXPECT_EQ(fin.scenePass, 21u);
        const float cw = kSceneW, ch = kSceneH;
        // The centre of the viewport in scaled units: with a scene 128 wide, (16 + 80) / 128 x 2 x
        // 0.5 = 0.75, which is the middle at 48 / 128 = 0.375 times the scaler of 2.
        EXPECT_FLOAT_EQ(constantOf(fin, 695, 2), (16 + 80) / cw * 2.0f * 0.5f);
        EXPECT_FLOAT_EQ(constantOf(fin, 695, 3), (8 + 48) / ch * 2.0f * 0.5f);
        EXPECT_FLOAT_EQ(constantOf(fin, 695, 5), 2.0f * 0.67f);
        // The softness of 0.5 is weighted 3, 2 and 1 for the three channels, giving 1.5, 1.0 and
        // 0.5.
        EXPECT_FLOAT_EQ(constantOf(fin, 695, 8), 1.5f);
        EXPECT_FLOAT_EQ(constantOf(fin, 695, 9), 1.0f);
        EXPECT_FLOAT_EQ(constantOf(fin, 695, 10), 0.5f);
        // The chain's viewports are the context viewport scaled to each level.
        const FilterPassRecord& l1 = *log.quads()[2];
        const int32_t w1 = int32_t(f.mpTexture->getWidth() >> 1);
        const int32_t h1 = int32_t(f.mpTexture->getHeight() >> 1);
        // Integer arithmetic that multiplies before it divides, so only the end result is cut. On
        // a level 64 wide in a scene 128 wide, left is 64 x 16 / 128 = 8 and right is 64 x 80 /
        // 128 = 40.
        EXPECT_TRUE(sameRect(l1.viewport, JxRect{w1 * 16 / kSceneW, h1 * 8 / kSceneH,
                                                 w1 * 80 / kSceneW, h1 * 48 / kSceneH}));
    }
}

// The mask settings are stored and change nothing in the drawing; a distortion map switches
// the sampler entry.
TEST_F(ChromaticPasses, MaskSettingsChangeNothingAndDistortionMap) {
    // Returns the whole log, not just the final pass; the caller must keep it while it uses
    // records reached through quads().
    auto finalOf = [&](uChromaticAberrationFilter& f) {
        FilterPassLog log;
        f.drawLogged(&d(), &log);
        return log;
    };
    uChromaticAberrationFilter a, b;
    b.mFocusBegin = 5.0f;
    b.mFocusEnd = 7.0f;
    b.mUseMask = true;
    const FilterPassLog la = finalOf(a), lb = finalOf(b);
    // Equal counts are asserted first because the loop indexes both logs by the same number.
    ASSERT_EQ(la.passes.size(), lb.passes.size());
    for (size_t i = 0; i < la.passes.size(); ++i) {
        // Slots and constants are compared but not targets or textures, since each filter has
        // textures of its own and those differ in any case.
        EXPECT_EQ(la.passes[i].slots, lb.passes[i].slots);
        EXPECT_EQ(la.passes[i].constants, lb.passes[i].constants);
    }
    nDraw::Texture* map = nDraw::Texture::init2D(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr);
    ASSERT_NE(map, nullptr);
    rTexture* resource = new rTexture;
    resource->setTexture(map);
    a.mpDistortionTexture = resource;
    const FilterPassLog lc = finalOf(a);
    const FilterPassRecord& fin = *lc.quads().back();
    // With a map the sampler slot moves from entry 2138 to 2139 and texture slot 846, null by
    // default, holds the map.
    EXPECT_EQ(entryOf(fin, 2138), 2139u);
    EXPECT_EQ(textureOf(fin, 846), map);
    // No depth texture: nothing.
    makeScene(0);
    ASSERT_EQ(mScene->mpDepthTexture, nullptr);
    // The same filter drew a full chain just before, so the missing depth alone accounts for the
    // empty log; not even the opening copy is recorded.
    EXPECT_TRUE(finalOf(a).passes.empty());
}

}  // namespace
