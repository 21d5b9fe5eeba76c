// The ambient-occlusion filter: its targets by resolution and switches, the occluder kernel, the
// setters that rebuild, the occlusion constants and the blur's taps and function choices.
#include "engine/scene/ambient_occlusion_filter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>

#include <cmath>
#include <cstdint>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_test_support.h"

namespace {

// The sizes expected in these tests follow from a render size of 1280 x 720: a full-size map is
// 1280 x 720, a half-size one 640 x 360 and a quarter-size one 320 x 180. A fixture with another
// render size would need new numbers throughout.
class OcclusionFilter : public filter_test::FilterFixture {};

// The label goes into each message because a failure is reported at a line in this helper, not at
// the caller's. ASSERT_NE returns from the helper alone, so the calling test runs on after a null
// texture.
void expectSize(const nDraw::Texture* t, uint32_t w, uint32_t h, uint32_t format, const char* what) {
    ASSERT_NE(t, nullptr) << what;
    EXPECT_EQ(t->getWidth(), w) << what;
    EXPECT_EQ(t->getHeight(), h) << what;
    EXPECT_EQ(t->getFormat(), format) << what;
}

// The constructor alone must create the targets; no setter or createTargets call comes first. At
// the default resolution 3 the local scale is half the render size (1280 / 2 = 640) and the global
// one a quarter (1280 / 4 = 320).
TEST_F(OcclusionFilter, DefaultTargets) {
    uAmbientOcclusionFilter f;
    EXPECT_EQ(f.mPriority, 1000u);
    EXPECT_EQ(f.getResolution(), 3u);
    EXPECT_TRUE(f.getUseBackFace());
    EXPECT_FALSE(f.getIndirectBounce());
    expectSize(f.mpLocalSpaceMap, 640, 360, 39, "local space");
    expectSize(f.mpLocalLinearDepthMap, 640, 360, 14, "local depth");
    expectSize(f.mpLocalNormalMap, 640, 360, 39, "local normal");
    expectSize(f.mpLocalTempMap, 640, 360, 39, "local temp");
    expectSize(f.mpGlobalSpaceMap, 320, 180, 39, "global space");
    expectSize(f.mpGlobalLinearDepthMap, 320, 180, 14, "global depth");
    expectSize(f.mpGlobalNormalMap, 320, 180, 39, "global normal");
    expectSize(f.mpGlobalTempMap, 320, 180, 39, "global temp");
    // The table is one row of 256 texels, not a share of the picture.
    expectSize(f.mpIntensityTable, 256, 1, 39, "table");
    expectSize(f.mpLocalBackFaceDepth, 640, 360, 14, "local back");
    expectSize(f.mpGlobalBackFaceDepth, 320, 180, 14, "global back");
    // Whether a target is named belongs to the expected result, since it depends on the settings:
    // the local linear depth is named here, but not at resolution 0 or with the bounce on.
    EXPECT_TRUE(f.mpLocalLinearDepthMap->isNamedTarget());
    EXPECT_TRUE(f.mpGlobalNormalMap->isNamedTarget());
    EXPECT_FALSE(f.mpLocalSpaceMap->isNamedTarget());
    EXPECT_FALSE(f.mpLocalBackFaceDepth->isNamedTarget());
    // These three are made on demand: the bounce maps when the bounce is switched on, the
    // temporary depth at resolution 4. Null is their normal state at the defaults.
    EXPECT_EQ(f.mpLocalBounceMap, nullptr);
    EXPECT_EQ(f.mpGlobalBounceMap, nullptr);
    EXPECT_EQ(f.mpTempDepthMap, nullptr);
}

// One filter is taken through the settings in turn, so each step also shows that the targets of
// the step before were replaced. Local and global size by resolution: 0 full and full, 1 full and
// half, 3 half and quarter, 4 quarter and quarter.
TEST_F(OcclusionFilter, TargetsByResolutionAndBounce) {
    uAmbientOcclusionFilter f;
    f.setResolution(0);
    expectSize(f.mpLocalSpaceMap, 1280, 720, 39, "r0 local");
    expectSize(f.mpGlobalSpaceMap, 1280, 720, 39, "r0 global");
    // With both scales at full size the global one keeps its occlusion map but has no depth,
    // normal, scratch or back-face map of its own. Code that draws the global scale has to expect
    // these null pointers.
    EXPECT_FALSE(f.mpLocalLinearDepthMap->isNamedTarget());
    EXPECT_EQ(f.mpGlobalLinearDepthMap, nullptr);
    EXPECT_EQ(f.mpGlobalNormalMap, nullptr);
    EXPECT_EQ(f.mpGlobalTempMap, nullptr);
    EXPECT_EQ(f.mpGlobalBackFaceDepth, nullptr);
    f.setResolution(4);
    expectSize(f.mpLocalSpaceMap, 320, 180, 39, "r4 local");
    expectSize(f.mpGlobalSpaceMap, 320, 180, 39, "r4 global");
    // The temporary depth lies halfway between the full 1280 x 720 and the 320 x 180 maps, so the
    // reduction to a quarter can go in two halving steps.
    expectSize(f.mpTempDepthMap, 640, 360, 14, "r4 temp depth");
    EXPECT_TRUE(f.mpTempDepthMap->isNamedTarget());
    f.setResolution(1);
    expectSize(f.mpLocalSpaceMap, 1280, 720, 39, "r1 local");
    expectSize(f.mpGlobalLinearDepthMap, 640, 360, 14, "r1 global depth");
    f.setResolution(7);  // above 4: as 3
    expectSize(f.mpLocalSpaceMap, 640, 360, 39, "r7 local");
    expectSize(f.mpGlobalSpaceMap, 320, 180, 39, "r7 global");
    f.setResolution(3);
    // Each bounce map has half the size of its scale's occlusion map: 640 x 360 gives 320 x 180,
    // and 320 x 180 gives 160 x 90. This is why resolution 3 is set again first.
    f.setIndirectBounce(true);
    expectSize(f.mpLocalBounceMap, 320, 180, 39, "local bounce");
    expectSize(f.mpGlobalBounceMap, 160, 90, 39, "global bounce");
    // The same three local maps are named targets or plain ones depending on the bounce; switching
    // it on has to recreate them, not just add the bounce maps.
    EXPECT_FALSE(f.mpLocalLinearDepthMap->isNamedTarget());
    EXPECT_FALSE(f.mpLocalNormalMap->isNamedTarget());
    EXPECT_FALSE(f.mpLocalTempMap->isNamedTarget());
    // Switching back faces off must drop both depth maps at once, leaving null rather than a stale
    // pointer.
    f.setUseBackFace(false);
    EXPECT_EQ(f.mpLocalBackFaceDepth, nullptr);
    EXPECT_EQ(f.mpGlobalBackFaceDepth, nullptr);
    // An unchanged value rebuilds nothing.
    nDraw::Texture* before = f.mpLocalSpaceMap;
    // All three values equal the state reached above (3, bounce on, back faces off), so the
    // setters have to compare before they rebuild. A rebuild would make the pointers held by
    // others stale for no gain.
    f.setResolution(3);
    f.setIndirectBounce(true);
    f.setUseBackFace(false);
    EXPECT_EQ(f.mpLocalSpaceMap, before);
    // The pointers must be null after the release, because f is still destroyed at the end of the
    // test and must not release the same textures twice.
    f.releaseTargets();
    EXPECT_EQ(f.mpLocalSpaceMap, nullptr);
    EXPECT_EQ(f.mpIntensityTable, nullptr);
}

// An entry's xyz is a unit direction with y up, and w tells whether it is in use: 1 for the first
// mOccluderNum entries, 0 for the rest of the 32.
TEST_F(OcclusionFilter, Kernel) {
    uAmbientOcclusionFilter f;
    // (cos 30, sin 30, 0): 30 degrees above the xz plane, towards x.
    EXPECT_NEAR(f.mOccluderKernel[0].x, 0.8660254f, 1e-6);
    EXPECT_NEAR(f.mOccluderKernel[0].y, 0.5f, 1e-6);
    EXPECT_NEAR(f.mOccluderKernel[0].z, 0.0f, 1e-6);
    EXPECT_EQ(f.mOccluderKernel[0].w, 1.0f);
    // (0, sin 60, cos 60): 60 degrees up and turned towards z, so the directions vary in height as
    // well as around the axis.
    EXPECT_NEAR(f.mOccluderKernel[4].x, 0.0f, 1e-6);
    EXPECT_NEAR(f.mOccluderKernel[4].y, 0.8660254f, 1e-6);
    EXPECT_NEAR(f.mOccluderKernel[4].z, 0.5f, 1e-6);
    for (uint32_t i = 0; i < 8; ++i) {
        const JxVector4& k = f.mOccluderKernel[i];
        EXPECT_NEAR(k.x * k.x + k.y * k.y + k.z * k.z, 1.0f, 1e-5) << i;
        EXPECT_GE(k.y, 0.5f - 1e-6) << i;  // at least 30 degrees up
    }
    for (uint32_t i = 8; i < 32; ++i) EXPECT_EQ(f.mOccluderKernel[i].w, 0.0f) << i;
    // 40 is cut to 32, the size of the array; entry 31 is then the last one in use.
    f.setOccluderNum(40);
    EXPECT_EQ(f.getOccluderNum(), 32u);
    EXPECT_EQ(f.mOccluderKernel[31].w, 1.0f);
    // Going from 32 back to 8 shows that the rebuild clears the entries it no longer needs;
    // otherwise entry 8 would keep its w of 1. Entry 4 returns to its earlier direction, so the
    // kernel depends on the count and not on what was set before.
    f.setOccluderNum(8);
    EXPECT_EQ(f.mOccluderKernel[8].w, 0.0f);
    EXPECT_NEAR(f.mOccluderKernel[4].z, 0.5f, 1e-6);
    // A count of 0 is accepted and leaves no entry in use.
    f.setOccluderNum(0);
    for (const JxVector4& k : f.mOccluderKernel) EXPECT_EQ(k.w, 0.0f);
}

// Layout of the 164-float block as checked here: the kernel from float 0, four floats per
// direction, the corner ray from 132, a 4 x 4 matrix from 140, and the radius, fall-off and their
// derived values from 156.
TEST_F(OcclusionFilter, OcclusionConstants) {
    uAmbientOcclusionFilter f;
    JxMatrix44 proj;
    // The aspect of 16 / 9 matches the 640 x 360 viewport set below.
    setPerspectiveFovRH(proj, 1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
    d().setCamera(JxMatrix44::identity(), proj, JxRect{0, 0, 640, 360}, 100.0f);
    d().setViewport(0, 0, 640, 360);
    f.setOcclusionConstants(d(), JxRect{0, 0, 640, 360}, JxPoint{640, 360}, 10.0f, 2.0f);
    const float* r = block(uAmbientOcclusionFilter::kSlotRect);
    ASSERT_NE(r, nullptr);
    // The sampling rectangle is pulled in by one whole texel on each side: 1 / 640 to 639 / 640.
    // The blur writes the same slot with an inset of half a texel.
    EXPECT_FLOAT_EQ(r[0], 1.0f / 640);
    EXPECT_FLOAT_EQ(r[1], 1.0f / 360);
    EXPECT_FLOAT_EQ(r[2], 639.0f / 640);
    EXPECT_FLOAT_EQ(r[3], 359.0f / 360);
    const float* b = block(uAmbientOcclusionFilter::kSlotOcclusionBlock);
    ASSERT_NE(b, nullptr);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(b[4 * i + 1], f.mOccluderKernel[i].y);
    // The view-space ray of the (1, 1) corner: x / z and y / z of the inverse projection.
    const JxMatrix44* inv = d().getInvProjMatrix();
    ASSERT_NE(inv, nullptr);
    // Row vector (1, 1, 0, 1) times the inverse projection. Row 2 is left out because the point's
    // z is 0.
    const double qx = inv->m[0][0] + inv->m[1][0] + inv->m[3][0];
    const double qz = inv->m[0][2] + inv->m[1][2] + inv->m[3][2];
    const double qw = inv->m[0][3] + inv->m[1][3] + inv->m[3][3];
    EXPECT_NEAR(b[132], (qx / qw) / (qz / qw), 1e-5);
    // Texel step of the ray: from the left edge to the right it runs from -b[132] to b[132], twice
    // the corner value over 640 texels.
    EXPECT_NEAR(b[134], 2.0 * b[132] / 640.0, 1e-7);
    // Radius and fall-off go in as given, followed by the reciprocals 1 / 2 = 0.5 and 1 / 8 for
    // the default eight occluders.
    EXPECT_FLOAT_EQ(b[156], 10.0f);
    EXPECT_FLOAT_EQ(b[157], 2.0f);
    EXPECT_FLOAT_EQ(b[158], 0.5f);
    EXPECT_FLOAT_EQ(b[159], 1.0f / 8);
    // The factor 0.1 equals the default of mMaxRadius. Float 160 scales the corner ray by it, and
    // float 161 divides it by the texel step, which turns it into a number of texels.
    EXPECT_FLOAT_EQ(b[160], b[132] * 0.1f);
    EXPECT_FLOAT_EQ(b[161], 0.1f / b[134]);
    // P x B x P^-1: the identity but for the small push of depth against w.
    EXPECT_NEAR(b[140 + 0], 1.0f, 1e-5);
    EXPECT_NEAR(b[140 + 5], 1.0f, 1e-5);
    EXPECT_NEAR(b[140 + 15], 1.0f, 1e-3);
    const float* extra = block(uAmbientOcclusionFilter::kSlotOcclusionExtra);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra[0], 0.0f);
    // A fall-off of 0 and no occluders give reciprocals of 0, not infinities.
    f.setOccluderNum(0);
    f.setOcclusionConstants(d(), JxRect{0, 0, 640, 360}, JxPoint{640, 360}, 10.0f, 0.0f);
    // The block is looked up again because the second call wrote a new one; the old pointer would
    // still show the first call's values.
    b = block(uAmbientOcclusionFilter::kSlotOcclusionBlock);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[158], 0.0f);
    EXPECT_EQ(b[159], 0.0f);
}

// The blur's block holds its rectangle, offsets and weights and zeroes elsewhere, whatever the
// block it replaces held: the occlusion constants written just before (their four-float
// rectangle, then the kernel and the view block in the command memory after it) leave no stray
// taps behind the used ones.
TEST_F(OcclusionFilter, BlurBlockHoldsOnlyItsTaps) {
    uAmbientOcclusionFilter f;
    d().setViewport(0, 0, 640, 360);
    // The smallest count, the default and the largest that fits the block.
    for (uint32_t taps : {1u, 5u, 11u}) {
        SCOPED_TRACE(taps);
        f.mBlurTapNum = taps;
        f.setOcclusionConstants(d(), JxRect{0, 0, 640, 360}, JxPoint{640, 360}, 10.0f, 1.0f);
        // And a block of ones right after the rectangle's four floats.
        d().newConstantBlock(uAmbientOcclusionFilter::kSlotRect, 4);
        if (float* ones = d().newConstantBlock(uAmbientOcclusionFilter::kSlotCompositeBlock, 128))
            std::fill(ones, ones + 128, 1.0f);
        f.blurOcclusion(d(), f.mpLocalSpaceMap, f.mpLocalTempMap);
        const float* b = block(uAmbientOcclusionFilter::kSlotRect);
        ASSERT_NE(b, nullptr);
        // Floats 0 to 3 hold the rectangle, so the check starts behind them.
        for (uint32_t i = 4; i < uAmbientOcclusionFilter::kBlurFloats; ++i) {
            // r is the index of the float4. A tap uses just its first float: with 5 taps the
            // offsets are in floats 4, 8, ... 20 and the weights in 48, 52, ... 64. Everything
            // else up to float 91 must be 0.
            const uint32_t r = i / 4;
            const bool written = i % 4 == 0 && ((r >= 1 && r <= taps) || (r >= 12 && r < 12 + taps));
            if (!written) {
                EXPECT_EQ(b[i], 0.0f) << "float " << i;
            }
        }
    }
}

TEST_F(OcclusionFilter, BlurTapsAndChoices) {
    uAmbientOcclusionFilter f;
    d().setViewport(0, 0, 640, 360);
    f.blurOcclusion(d(), f.mpLocalSpaceMap, f.mpLocalTempMap);
    // After the vertical pass: the map's offsets along y, the weighted functions.
    const float* b = block(uAmbientOcclusionFilter::kSlotRect);
    ASSERT_NE(b, nullptr);
    // Half a texel inside the edges, 0.5 / 640 and 359.5 / 360, which are the centres of the
    // outermost texels.
    EXPECT_FLOAT_EQ(b[0], 0.5f / 640);
    EXPECT_FLOAT_EQ(b[3], 359.5f / 360);
    float offsets[5], weights[5];
    // 360 is the map's height, as the block left behind belongs to the vertical pass, and 2 is the
    // default of mDistanceDispersion. The comparison checks where the values land in the block,
    // not the shape of the Gaussian.
    filter::buildGaussianWeights(5, offsets, weights, 360, 1.0f, 2.0f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(b[4 * (1 + i)], offsets[i]) << i;
        EXPECT_FLOAT_EQ(b[4 * (12 + i)], weights[i]) << i;
    }
    EXPECT_TRUE(holds(uAmbientOcclusionFilter::kSlotChoice,
                      uAmbientOcclusionFilter::kBlurWeightedVertical));
    EXPECT_TRUE(holds(uAmbientOcclusionFilter::kSlotBlurSwitch, uAmbientOcclusionFilter::kBlurWeighted));
    EXPECT_TRUE(holds(filter::kSlotFilterShader, filter::kSlotFilterShader + 5));
    // One draw for each direction: the first into the scratch map, the second back into the map.
    EXPECT_EQ(commandKinds().size(), 2u);
    // Dispersion 0: the plain functions.
    f.mIntensityDispersion = 0.0f;
    f.blurOcclusion(d(), f.mpLocalSpaceMap, f.mpLocalTempMap);
    EXPECT_TRUE(holds(uAmbientOcclusionFilter::kSlotChoice, uAmbientOcclusionFilter::kBlurPlainVertical));
    EXPECT_TRUE(holds(uAmbientOcclusionFilter::kSlotBlurSwitch, uAmbientOcclusionFilter::kBlurPlain));
    // More taps than fit: 11, the weights where they belong and nothing written past them.
    f.mBlurTapNum = 20;
    // The limit comes from the layout: offsets fill float4 1 to 11, so a twelfth would overwrite
    // the first weight in float4 12.
    EXPECT_EQ(f.blurTaps(), 11u);
    f.blurOcclusion(d(), f.mpLocalSpaceMap, f.mpLocalTempMap);
    b = block(uAmbientOcclusionFilter::kSlotRect);
    ASSERT_NE(b, nullptr);
    float o11[11], w11[11];
    filter::buildGaussianWeights(11, o11, w11, 360, 1.0f, 2.0f);
    for (int i = 0; i < 11; ++i) {
        EXPECT_FLOAT_EQ(b[4 * (1 + i)], o11[i]) << i;
        EXPECT_FLOAT_EQ(b[4 * (12 + i)], w11[i]) << i;
    }
    // A missing map: nothing recorded.
    const size_t before = commandKinds().size();
    // One call lacks the map to blur, one the target and one the input. Each has to return before
    // it records a draw.
    f.blurOcclusion(d(), nullptr, f.mpLocalTempMap);
    f.drawOcclusion(d(), nullptr, f.mpLocalLinearDepthMap, nullptr, f.mpLocalNormalMap);
    f.drawNormalMap(d(), f.mpLocalNormalMap, nullptr);
    EXPECT_EQ(commandKinds().size(), before);
}

// A blur deviation at or below 0, or not a number, would divide 0 by 0: the kernel is the
// centre tap alone (weight 1, the others 0), every weight finite.
TEST_F(OcclusionFilter, BlurWithoutDeviationKeepsTheCentreTap) {
    uAmbientOcclusionFilter f;
    d().setViewport(0, 0, 640, 360);
    // NaN is in the list because it compares false with everything: a guard written as sigma <= 0
    // would let it through, while !(sigma > 0) catches it.
    for (float sigma : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(sigma);
        f.mDistanceDispersion = sigma;
        f.blurOcclusion(d(), f.mpLocalSpaceMap, f.mpLocalTempMap);
        const float* b = block(uAmbientOcclusionFilter::kSlotRect);
        ASSERT_NE(b, nullptr);
        // Of five taps the centre is index 2, stored in float 4 * (12 + 2) = 56.
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(b[4 * (12 + i)], i == 2 ? 1.0f : 0.0f) << i;
    }
}

TEST_F(OcclusionFilter, PassesRecordTheirInputs) {
    uAmbientOcclusionFilter f;
    f.drawIntensityTable(d());
    EXPECT_EQ(commandKinds().size(), 1u);
    d().setViewport(0, 0, 640, 360);
    // The normal map serves merely as some existing texture to read; the test looks at the
    // recorded choices, not at pixels.
    f.drawLinearDepth(d(), f.mpLocalLinearDepthMap, f.mpLocalNormalMap);
    EXPECT_TRUE(holds(uAmbientOcclusionFilter::kSlotChoice, uAmbientOcclusionFilter::kLinearDepthFunction));
    // The source is a colour target, which selects the colour variant of the reduction.
    f.drawReducedLinearDepth(d(), f.mpLocalLinearDepthMap, f.mpLocalNormalMap);
    EXPECT_TRUE(holds(uAmbientOcclusionFilter::kSlotChoice,
                      uAmbientOcclusionFilter::kReducedDepthFromColour));
    f.drawOcclusion(d(), f.mpLocalSpaceMap, f.mpLocalLinearDepthMap, f.mpLocalBackFaceDepth,
                    f.mpLocalNormalMap);
    EXPECT_TRUE(holds(uAmbientOcclusionFilter::kSlotOcclusionChoice,
                      uAmbientOcclusionFilter::kOcclusionFunction));
    // No scene with back faces: technique 1.
    EXPECT_EQ(techniquePass(), 1u);
    // The viewport is set again so that the halving starts from a known 640 x 360. The pass leaves
    // the halved viewport behind, so a caller that needs the old one has to restore it.
    d().setViewport(0, 0, 640, 360);
    f.drawHalfDownsample(d(), f.mpLocalSpaceMap, f.mpLocalNormalMap);
    const JxRect v = d().getViewport();
    EXPECT_EQ(v.right, 320);
    EXPECT_EQ(v.bottom, 180);
}

// Writing these properties must go through the setters: storing the raw value would neither
// rebuild the targets nor cut 100 occluders to 32.
TEST_F(OcclusionFilter, Properties) {
    uAmbientOcclusionFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    JxProperty* resolution = list.findPropertyByName("mResolution");
    JxProperty* occluders = list.findPropertyByName("mOccluderNum");
    JxProperty* bounce = list.findPropertyByName("IndirectBounce");
    // The lookups are dereferenced below, so a missing name has to end the test here.
    ASSERT_TRUE(resolution && occluders && bounce && list.findPropertyByName("UseBackFace"));
    resolution->setU32(0);
    EXPECT_EQ(f.mpLocalSpaceMap->getWidth(), 1280u);
    occluders->setU32(100);
    EXPECT_EQ(f.getOccluderNum(), 32u);
    bounce->setU8(1);
    EXPECT_NE(f.mpLocalBounceMap, nullptr);
    list.releaseAll();
}

// The published list after the filter base's: four groups without group ends, in the order
// and with the attributes editors and saved files see; the texture group shows the two
// occlusion maps and the two normal maps.
TEST_F(OcclusionFilter, PropertyGroupsOrderAndAttributes) {
    uAmbientOcclusionFilter f;
    // The last column is the address the property writes to. It is null for groups and for the
    // four entries with 0x80, which go through a getter and setter because a change has to rebuild
    // something. A reordered, renamed or dropped entry fails here.
    filter_test::expectPublishedAfterBase(
        f, {{"System", kJxPropGroup, 6, nullptr},
            {"mResolution", kJxPropU32, 0x80, nullptr},
            {"mDistanceDispersion", kJxPropF32, 0, &f.mDistanceDispersion},
            {"mIntensityDispersion", kJxPropF32, 0, &f.mIntensityDispersion},
            {"mBlurTapNum", kJxPropU32, 0, &f.mBlurTapNum},
            {"UseBackFace", kJxPropBool, 0x80, nullptr},
            {"mAmbientMaskGroup", kJxPropU32, 0, &f.mAmbientMaskGroup},
            {"Color", kJxPropGroup, 6, nullptr},
            {"mIntensity", kJxPropF32, 0, &f.mIntensity},
            {"IndirectBounce", kJxPropBool, 0x80, nullptr},
            {"mBounceIntensity", kJxPropF32, 0, &f.mBounceIntensity},
            {"Occluder", kJxPropGroup, 6, nullptr},
            {"mOccluderNum", kJxPropU32, 0x80, nullptr},
            {"mLocalSpaceOccRadius", kJxPropF32, 0, &f.mLocalSpaceOccRadius},
            {"mLocalSpaceFallOff", kJxPropF32, 0, &f.mLocalSpaceFallOff},
            {"mGlobalSpaceOccRadius", kJxPropF32, 0, &f.mGlobalSpaceOccRadius},
            {"mGlobalSpaceFallOff", kJxPropF32, 0, &f.mGlobalSpaceFallOff},
            {"mMaxRadius", kJxPropF32, 0, &f.mMaxRadius},
            {"mOccDecayRatio", kJxPropF32, 0, &f.mOccDecayRatio},
            {"Texture", kJxPropGroup, 6, nullptr},
            {"mpLocalSpaceMap", kJxPropClassRef, 3, &f.mpLocalSpaceMap},
            {"mpGlobalSpaceMap", kJxPropClassRef, 3, &f.mpGlobalSpaceMap},
            {"mpLocalNormalMap", kJxPropClassRef, 3, &f.mpLocalNormalMap},
            {"mpGlobalNormalMap", kJxPropClassRef, 3, &f.mpGlobalNormalMap}});
}

}  // namespace
