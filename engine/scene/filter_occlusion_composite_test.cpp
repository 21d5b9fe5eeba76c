// The ambient occlusion's composites on the software device: local and global visibility maps
// of known gradients put in place of the filter's maps, the composite drawn into the scene's
// ambient mask (a target of the fixture's size) through the write state of the chosen channel,
// against the per-pixel value; the other channels keep what they held; nothing is occluded
// where nothing was drawn; the bounce composite adds the mean of the two bounce maps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/scene/ambient_occlusion_filter.h"
#include "engine/scene/filter5_golden_support.h"
#include "os/gpu/gpu_filter5_programs.h"

namespace {

using filter5_test::Colour;
using filter5_test::RefImage;
using gpu::Rgba8;

// Each test borrows the scene: SetUp puts a mask the fixture owns into mpAmbientMask and TearDown
// puts the old one back. mLocal and mGlobal serve twice, as the source of the textures the filter
// reads and as the data the expected values are computed from.
class OcclusionComposite : public filter5_test::Filter5Fixture {
protected:
    void SetUp() override {
        Filter5Fixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        mMask = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget, 0,
                                       nullptr, nullptr);
        ASSERT_NE(mMask, nullptr);
        ASSERT_NE(mMask->getRenderTargetView(0), nullptr);
        mSavedMask = mScene->mpAmbientMask;
        mScene->mpAmbientMask = mMask;
        // Local visibility falls from left to right, global from top to bottom.
        mLocal = RefImage(kW, kH);
        // Red runs from about 1 at the left to about 0.2 at the right. Green and blue are
        // constants of other values, so reading the wrong channel shows. Rounding to 8 bits here
        // keeps the reference equal to what the texture can hold.
        mLocal.fill([](float u, float) { return filter5_test::unorm8(Colour{1.0f - 0.8f * u, 0.2f, 0.4f, 1.0f}); });
        mGlobal = RefImage(kW, kH);
        mGlobal.fill([](float, float v) { return filter5_test::unorm8(Colour{1.0f - 0.6f * v, 0.6f, 0.1f, 1.0f}); });
    }
    void TearDown() override {
        // The scene gets its own mask back before ours is released, so it is not left pointing at
        // a released texture. If no mask was made, the scene's pointer was not replaced and stays
        // as it is.
        if (mScene && mMask) mScene->mpAmbientMask = mSavedMask;
        if (mMask) mMask->release();
        Filter5Fixture::TearDown();
    }
    static nDraw::Texture* textureOf(const RefImage& image) {
        std::vector<uint8_t> bytes(image.px.size() * 4);
        for (size_t i = 0; i < image.px.size(); ++i) {
            const Rgba8 c = filter5_test::bytesOf(image.px[i]);
            // The bytes of this format lie in memory as blue, green, red, alpha, with rows packed
            // without padding.
            bytes[4 * i + 0] = c.b;
            bytes[4 * i + 1] = c.g;
            bytes[4 * i + 2] = c.r;
            bytes[4 * i + 3] = c.a;
        }
        return nDraw::Texture::init2D(image.w, image.h, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged,
                                      0, nullptr, bytes.data());
    }
    // The filter with the two maps in place of its own.
    void useMaps(uAmbientOcclusionFilter& f) {
        // The filter's own maps are released first, since overwriting the pointers would lose
        // those references. A map not yet made is null and is skipped.
        for (nDraw::Texture** t : {&f.mpLocalSpaceMap, &f.mpGlobalSpaceMap})
            if (*t) (*t)->release();
        f.mpLocalSpaceMap = textureOf(mLocal);
        f.mpGlobalSpaceMap = textureOf(mGlobal);
        ASSERT_NE(f.mpLocalSpaceMap, nullptr);
        ASSERT_NE(f.mpGlobalSpaceMap, nullptr);
    }
    // The mask after a frame that clears it to `clear` and draws `draw`.
    template <class Draw>
    std::vector<Rgba8> maskAfter(const float* clear, Draw&& draw) {
        frame(21, [&](cDraw& d) {
            d.pushState(false);
            // The mask is bound for the clear alone. After popState the draw has to bind it itself
            // through mpAmbientMask, which is part of what is tested.
            d.setRenderTarget(mMask->getRenderTargetView(0), nullptr, 0);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            d.clear(15, clear, 1.0f, 0);
            d.popState(false);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            // The counter is compared with its value just before the draw, so earlier refusals do
            // not count. A refused draw would leave only the clear colour in the mask.
            const uint32_t refused = d.getRefusedDraws();
            draw(d);
            EXPECT_EQ(d.getRefusedDraws(), refused);  // the composite found its program
        });
        return gpu::test::pixelsOf(*mMask->getDeviceTexture().tex2D->level(0));
    }
    nDraw::Texture* mMask = nullptr;
    nDraw::Texture* mSavedMask = nullptr;
    RefImage mLocal, mGlobal;
};

TEST_F(OcclusionComposite, ChosenChannelGetsTheCombinedVisibility) {
    uAmbientOcclusionFilter f;
    useMaps(f);
    f.mIntensity = 0.75f;
    // Four different values, 51, 102, 153 and 204 in bytes, so a write into a wrong channel or a
    // swap of two shows.
    const float clear[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const Rgba8 cleared = filter5_test::bytesOf(Colour{0.2f, 0.4f, 0.6f, 0.8f});
    // The group indexes red, green, blue, alpha in that order, as in channel[] below: 0 is red, 2
    // is blue.
    for (uint32_t group : {0u, 2u}) {
        SCOPED_TRACE(group);
        f.mAmbientMaskGroup = group;
        const auto mask = maskAfter(clear, [&](cDraw& d) { f.drawComposite(d); });
        ASSERT_EQ(mask.size(), size_t(kW) * kH);
        int worst = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                // The centre of the pixel. The maps have the frame's size, so the bilinear sample
                // falls on one texel and does not mix neighbours.
                const float u = (float(x) + 0.5f) / kW, v = (float(y) + 0.5f) / kH;
                const float want = gpu::occlusionCompositeValue(mLocal.sample(u, v)[0], mGlobal.sample(u, v)[0],
                                                                mDepthImage.point(u, v)[0], f.mIntensity);
                const Rgba8 c = mask[size_t(y) * kW + x];
                const uint8_t channel[4] = {c.r, c.g, c.b, c.a};
                const uint8_t before[4] = {cleared.r, cleared.g, cleared.b, cleared.a};
                worst = std::max(worst, std::abs(int(channel[group]) - int(std::lround(255.0f * want))));
                for (uint32_t k = 0; k < 4; ++k)
                    if (k != group) {
                        // Exact, with no tolerance: channels outside the write state must keep
                        // their bytes.
                        EXPECT_EQ(channel[k], before[k]);
                    }
            }
        EXPECT_LE(worst, 1);
        // Open at the top left (both visibilities near 1), darkest at the bottom right.
        const Rgba8 first = mask[0], last = mask.back();
        const uint8_t a = group == 0 ? first.r : first.b, b = group == 0 ? last.r : last.b;
        // At the bottom right the visibilities are about 0.2 and 0.4, so the mask is about 1 -
        // 0.75 x (1 - 0.08) = 0.31, or 79 of 255, against nearly 255 at the top left.
        EXPECT_GT(int(a), int(b) + 60);
    }
}

TEST_F(OcclusionComposite, NothingDrawnIsNotOccluded) {
    // The top rows' depth at 1: the mask is 1 there whatever the maps say.
    std::vector<float> depth(mDepthValues);
    // Depths are stored row by row from the top, so this covers rows 0 to 9. Row 5, checked below,
    // lies well inside the band, and row 40 keeps the fixture's depth.
    for (uint32_t i = 0; i < 10 * kW; ++i) depth[i] = 1.0f;
    nDraw::Texture* far = nDraw::Texture::init2D(kW, kH, 1, 1, 14, nDraw::Buffer::kUsageManaged, 0, nullptr,
                                                 depth.data());
    ASSERT_NE(far, nullptr);
    nDraw::Texture* saved = mScene->mpDepthTexture;
    mScene->mpDepthTexture = far;
    uAmbientOcclusionFilter f;
    useMaps(f);
    f.mIntensity = 1.0f;
    // Cleared to 0, so a 255 in the mask must come from the composite. The channel group stays at
    // its default, and the checks read red.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const auto mask = maskAfter(clear, [&](cDraw& d) { f.drawComposite(d); });
    // Put back before the release, so the scene does not keep a released depth texture.
    mScene->mpDepthTexture = saved;
    far->release();
    for (uint32_t x = 0; x < kW; ++x) EXPECT_EQ(mask[5 * kW + x].r, 255) << x;
    EXPECT_LT(mask[40 * kW + 90].r, 200);
}

TEST_F(OcclusionComposite, BounceAddsTheMeanOfBothMapsTimesItsStrength) {
    uAmbientOcclusionFilter f;
    useMaps(f);
    // The frame with nothing drawn over it is the base that the light is added to.
    const auto before = frame(21, nullptr);
    // Strength 0 must leave the frame as it was.
    for (float strength : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(strength);
        const auto after = frame(21, [&](cDraw& d) {
            d.setBlendStateFromSlot(uAmbientOcclusionFilter::kBlendAdd);
            d.setTechnique(uAmbientOcclusionFilter::kShaderFilter, 0);
            d.setSlotDefault(uAmbientOcclusionFilter::kSlotSecondChoice, uAmbientOcclusionFilter::kSlotSecondChoice);
            d.setTextureSlot(uAmbientOcclusionFilter::kSlotLocalMap, f.mpLocalSpaceMap);
            d.setTextureSlot(uAmbientOcclusionFilter::kSlotGlobalMap, f.mpGlobalSpaceMap);
            // The second value carries the strength. The block has to be filled before the quad is
            // drawn.
            if (float* b = d.newConstantBlock(uAmbientOcclusionFilter::kSlotCompositeBlock, 4)) {
                b[0] = 1.0f;
                b[1] = strength;
                b[2] = b[3] = 0.0f;
            }
            d.setSlotDefault(uAmbientOcclusionFilter::kSlotChoice, uAmbientOcclusionFilter::kBounceCompositeFunction);
            filter::setFullScreenState(d);
            filter::drawFilterQuad(d, JxRect{0, 0, int32_t(kW), int32_t(kH)}, JxPoint{int32_t(kW), int32_t(kH)});
        });
        ASSERT_EQ(after.size(), before.size());
        int worst = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float u = (float(x) + 0.5f) / kW, v = (float(y) + 0.5f) / kH;
                const Colour l = mLocal.sample(u, v), g = mGlobal.sample(u, v);
                const Rgba8 b = before[size_t(y) * kW + x], a = after[size_t(y) * kW + x];
                // Half of 255, for the mean of two maps. Green is 0.2 and 0.6 everywhere, so
                // strength 1 adds 127.5 x 0.8 = 102 steps and strength 0.5 adds 51.
                const float k = 127.5f * strength;
                // The sum stops at 255, as additive blending into an 8-bit target does. Alpha is
                // not compared.
                const int want[3] = {std::min(255, int(b.r) + int(std::lround(k * (l[0] + g[0])))),
                                     std::min(255, int(b.g) + int(std::lround(k * (l[1] + g[1])))),
                                     std::min(255, int(b.b) + int(std::lround(k * (l[2] + g[2]))))};
                worst = std::max({worst, std::abs(int(a.r) - want[0]), std::abs(int(a.g) - want[1]),
                                  std::abs(int(a.b) - want[2])});
            }
        EXPECT_LE(worst, 2);
    }
}

}  // namespace
