// The line showcase list played by an effect on the headless device with the generated shader
// data and the billboard sheet, its GPU segments through the GPU particle system: each
// generator alone from the viewer's camera against its golden image (spark lines, GPU
// segments, the two textured lines with their gradients, the lens flare); the GPU segments
// against the same segments drawn as CPU lines; and the same frames drawing the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_lens_flare.h"
#include "engine/effect/particle_line_generator.h"
#include "engine/effect/particle_texline.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/line_showcase_data.h"
#include "tools/datagen/particle_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

// A quarter of the viewer's 1280 x 768.
constexpr uint32_t kLineShotW = 320;
constexpr uint32_t kLineShotH = 192;

class LineGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error, {&generateParticleShowcaseData, &generateLineShowcaseData})) << error;
        ASSERT_TRUE(mEngine.startSystems(kLineShotW, kLineShotH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mPrimitives = &mEngine.startPrimitives();
        mEngine.render().setFramePasses(false);
        mGpu = std::make_unique<sGpuParticle>();
        mGpu->requestBufferSizes(1u << 18, 1u << 16, 1u << 18, 1u << 16);
        mGpu->endFrame();
        mGpu->mDrawParticle = true;
        mEffects.setTempBuffSize(0x10000);
        cResource* r = sResource::getInstance()->getResource(&rEffectList::DTI, kLineShowcaseList, sResource::kLoadNow);
        ASSERT_NE(r, nullptr);
        mList = static_cast<rEffectList*>(r);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }
    void TearDown() override {
        mOwner.reset();
        if (mList) mList->release();
        for (rEffectList* l : mLoaded) l->release();
        mGpu.reset();
    }
    static std::unique_ptr<uEffect> start(rEffectList* list) {
        auto o = std::make_unique<uEffect>();
        o->setStateNibble(4, 8);
        o->setStateNibble(8, 2);
        o->setState(cUnit::kStateActive);
        o->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        return o->isReady() ? std::move(o) : nullptr;
    }
    rEffectList* load(const std::vector<uint8_t>& image, const char* path) {
        auto* list = static_cast<rEffectList*>(rEffectList::DTI.newInstance());
        std::vector<uint8_t> copy = image;
        list->setPath(path);
        JxMemoryStream in(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
        EXPECT_TRUE(list->load(&in));
        mLoaded.push_back(list);
        return list;
    }

    // The picture from (0, 70, -300) toward (0, 55, 0), as the viewer's camera sees it; with
    // `only` set, of that entry alone (an entry past the last: none).
    std::vector<Rgba8> shoot(uEffect& owner, int only = -1) {
        uint32_t index = 0;
        std::vector<uint8_t> masks;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) {
            masks.push_back(g->mViewMask);
            if (only >= 0 && index != uint32_t(only)) g->mViewMask = 0;
        }
        JxMatrix44 view, proj;
        setLookAtRH(view, JxVector3{0.0f, 70.0f, -300.0f, 0}, JxVector3{0, 55.0f, 0, 0}, JxVector3{0, 1, 0, 0});
        setPerspectiveFovRH(proj, 1.0f, 2000.0f, 0.8f, float(kLineShotW) / float(kLineShotH));
        sRender& render = mEngine.render();
        render.setRecordFunction([&](sRender& rs, uint32_t phase) {
            if (phase != 1) return;
            cDraw& d = rs.mDraw;
            d.setRenderTarget(render.getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            d.setCamera(view, proj, JxRect{0, 0, int32_t(kLineShotW), int32_t(kLineShotH)}, 0.0f);
            const float background[4] = {10.0f / 255, 12.0f / 255, 22.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            owner.draw(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        // The particle frame ends once the frame is recorded, before it is played.
        mGpu->beginFrame();
        render.beginFrame();
        mPrimitives->beginFrameFor(1);
        render.recordFrame();
        mGpu->endFrame();
        render.present();
        render.setRecordFunction(nullptr);
        index = 0;
        for (cParticleManager* g = owner.getGenerators(); g; g = g->mpNext, ++index) g->mViewMask = masks[index];
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kLineShotW);
        EXPECT_EQ(h, kLineShotH);
        return pixels;
    }

    // Pixels at least 8 levels brighter in some channel than in `base`.
    static uint32_t brighter(const std::vector<Rgba8>& pixels, const std::vector<Rgba8>& base) {
        uint32_t n = 0;
        for (size_t i = 0; i < pixels.size() && i < base.size(); ++i)
            n += pixels[i].r >= base[i].r + 8 || pixels[i].g >= base[i].g + 8 || pixels[i].b >= base[i].b + 8;
        return n;
    }
    // The largest difference of one channel between the two pictures.
    static int largestStep(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        int most = a.size() == b.size() ? 0 : 256;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            most = std::max({most, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
        return most;
    }
    static cParticleManager* entry(uEffect& owner, uint32_t i) {
        cParticleManager* g = owner.getGenerators();
        for (uint32_t k = 0; g && k < i; ++k) g = g->mpNext;
        return g;
    }

    test::DefaultDataEngine mEngine;
    sEffect mEffects;
    sPrimitive* mPrimitives = nullptr;
    std::unique_ptr<sGpuParticle> mGpu;
    rEffectList* mList = nullptr;
    std::vector<rEffectList*> mLoaded;
    std::unique_ptr<uEffect> mOwner;
};

TEST_F(LineGolden, EachGeneratorFromTheViewersCamera) {
    const struct {
        uint32_t entry;
        uint8_t format;
        uint32_t lit;  // pixels the generator brightens, at least
        const char* golden;
    } shots[] = {
        {kLineEntryPlain, cParticleGeneratorLine::kFormatLine, 150, "line_sparks.png"},
        {kLineEntryGpu, cParticleGeneratorLine::kFormatGpuLine, 100, "line_gpu_segments.png"},
        {kTexlineEntryRamp, cParticleGeneratorTexline::kFormatTexline, 150, "texline_ramp.png"},
        {kTexlineEntryPivot, cParticleGeneratorTexline::kFormatTexline, 150, "texline_pivot.png"},
        {kFlareEntry, cParticleGeneratorLensFlare::kFormatFlare, 400, "lens_flare.png"},
    };
    for (int f = 0; f < 90; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> empty = shoot(*mOwner, 5);
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        cParticleManager* g = entry(*mOwner, s.entry);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, s.format);
        EXPECT_GE(g->getParticleCount(), 1u);
        const std::vector<Rgba8> pixels = shoot(*mOwner, int(s.entry));
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        EXPECT_GT(brighter(pixels, empty), s.lit);
        gpu::test::expectMatchesGolden(s.golden, pixels, kLineShotW, kLineShotH, 2);
    }
}

TEST_F(LineGolden, TheFadedAndStoredFormatsFromTheViewersCamera) {
    const struct {
        LineVariant variant;
        uint8_t format;
        const char* golden;
    } shots[] = {
        {LineVariant::LineFaded, cParticleGeneratorLine::kFormatLineFaded, "line_sparks_faded.png"},
        {LineVariant::StoredLine, cParticleGeneratorLine::kFormatStoredLine, "line_chains.png"},
        {LineVariant::StoredLineFaded, cParticleGeneratorLine::kFormatStoredLineFaded, "line_chains_faded.png"},
        {LineVariant::GpuLineFaded, cParticleGeneratorLine::kFormatGpuLineFaded, "line_gpu_segments_faded.png"},
        {LineVariant::TexlineFaded, cParticleGeneratorTexline::kFormatTexlineFaded, "texline_faded.png"},
        {LineVariant::StoredTexline, cParticleGeneratorTexline::kFormatStoredTexline, "texline_chains.png"},
        {LineVariant::StoredTexlineFaded, cParticleGeneratorTexline::kFormatStoredTexlineFaded,
         "texline_chains_faded.png"},
    };
    const std::vector<Rgba8> empty = shoot(*mOwner, 5);
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        std::unique_ptr<uEffect> owner = start(load(buildLineVariantList(s.variant), "effect\\list\\line_variant"));
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(owner->getGenerators()->mVertexFormat, s.format);
        for (int f = 0; f < 90; ++f) effecttest::runFrame(owner.get());
        EXPECT_GE(owner->getGenerators()->getParticleCount(), 1u);
        const std::vector<Rgba8> pixels = shoot(*owner);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        EXPECT_GT(brighter(pixels, empty), 60u);
        gpu::test::expectMatchesGolden(s.golden, pixels, kLineShotW, kLineShotH, 2);
    }
}

TEST_F(LineGolden, GpuSegmentsDrawWhatTheSameSegmentsDrawAsCpuLines) {
    std::unique_ptr<uEffect> cpu = start(load(buildLineShowcaseList(true), "effect\\list\\lines_on_the_cpu"));
    ASSERT_NE(cpu, nullptr);
    ASSERT_EQ(entry(*cpu, kLineEntryGpu)->mVertexFormat, cParticleGeneratorLine::kFormatLine);
    ASSERT_EQ(entry(*mOwner, kLineEntryGpu)->mVertexFormat, cParticleGeneratorLine::kFormatGpuLine);
    for (int f = 0; f < 40; ++f) {
        effecttest::runFrame(mOwner.get());
        effecttest::runFrame(cpu.get());
    }
    const std::vector<Rgba8> empty = shoot(*mOwner, 5);
    const std::vector<Rgba8> onGpu = shoot(*mOwner, int(kLineEntryGpu));
    const std::vector<Rgba8> onCpu = shoot(*cpu, int(kLineEntryGpu));
    EXPECT_GT(brighter(onGpu, empty), 60u);
    EXPECT_LE(largestStep(onGpu, onCpu), 2);

}

TEST_F(LineGolden, ASecondEffectDrawsTheSamePictureAtTheSameFrame) {
    for (int f = 0; f < 60; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    std::unique_ptr<uEffect> again = start(mList);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 60; ++f) effecttest::runFrame(again.get());
    EXPECT_EQ(largestStep(pixels, shoot(*again)), 0);
    // A frame later the picture has moved on.
    effecttest::runFrame(again.get());
    EXPECT_GT(largestStep(pixels, shoot(*again)), 0);
}

}  // namespace
}  // namespace datagen
