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
#include "tools/datagen/showcase_golden_test_support.h"
#include "tools/datagen/line_showcase_data.h"
#include "tools/datagen/particle_showcase_data.h"

namespace datagen {
namespace {

using gpu::Rgba8;

using test::kShowcaseShotH;
using test::kShowcaseShotW;

// Google Test makes a new fixture for each test, so every test finds mOwner just started, with no
// frame run. A test then steps it with runFrame and takes pictures with shoot, whose second
// argument picks the one entry to draw.
class LineGolden : public test::ShowcaseGolden<> {
protected:
    void SetUp() override {
        // The macro leaves SetUp if startShowcase fails fatally, as every step below needs the
        // engine and both data sets: the textured lines and the flare draw from the particle
        // showcase's sheet.
        ASSERT_NO_FATAL_FAILURE(startShowcase({&generateParticleShowcaseData, &generateLineShowcaseData}));
        startGpuParticles(1u << 18, 1u << 16, 1u << 18, 1u << 16, true);
        mBackground[0] = 10.0f, mBackground[1] = 12.0f, mBackground[2] = 22.0f;
        mList = loadList(kLineShowcaseList);
        mOwner = start(mList);
        ASSERT_NE(mOwner, nullptr);
    }
    // A list loaded from `image` under `path`.
    rEffectList* load(const std::vector<uint8_t>& image, const char* path) {
        rEffectList* list = keep(effecttest::loadList(image, path));
        // ASSERT returns without a value, so it can't stand in a function that returns a pointer.
        // After a failed load the null goes on to the caller.
        EXPECT_NE(list, nullptr) << path;
        return list;
    }

    // The largest difference of one channel between the two pictures.
    static int largestStep(const std::vector<Rgba8>& a, const std::vector<Rgba8>& b) {
        // Pictures of different sizes score 256, more than two bytes can differ by, so they exceed
        // every upper limit used here. Alpha isn't compared.
        int most = a.size() == b.size() ? 0 : 256;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            most = std::max({most, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
        return most;
    }

    rEffectList* mList = nullptr;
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
    // All five shots below show this one moment, since nothing steps the effect between them.
    for (int f = 0; f < 90; ++f) effecttest::runFrame(mOwner.get());
    // The list's entries run from 0 to 4, so 5 matches none and leaves the bare background,
    // against which brighter counts.
    const std::vector<Rgba8> empty = shoot(*mOwner, 5);
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        cParticleManager* g = entry(*mOwner, s.entry);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, s.format);
        EXPECT_GE(g->getParticleCount(), 1u);
        const std::vector<Rgba8> pixels = shoot(*mOwner, int(s.entry));
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        // This floor doesn't depend on the golden image: a picture with nothing drawn fails here
        // even if its golden is just as empty.
        EXPECT_GT(brighter(pixels, empty), s.lit);
        gpu::test::expectMatchesGolden(s.golden, pixels, kShowcaseShotW, kShowcaseShotH, 2);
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
    // mOwner only lends the background and is never stepped here; each variant runs in an effect
    // of its own.
    const std::vector<Rgba8> empty = shoot(*mOwner, 5);
    for (const auto& s : shots) {
        SCOPED_TRACE(s.golden);
        std::unique_ptr<uEffect> owner = start(load(buildLineVariantList(s.variant), "effect\\list\\line_variant"));
        ASSERT_NE(owner, nullptr);
        // A variant list has one entry, so the first generator is the one under test. A mismatch
        // ends the whole test, and the variants after it are not drawn.
        ASSERT_EQ(owner->getGenerators()->mVertexFormat, s.format);
        for (int f = 0; f < 90; ++f) effecttest::runFrame(owner.get());
        EXPECT_GE(owner->getGenerators()->getParticleCount(), 1u);
        const std::vector<Rgba8> pixels = shoot(*owner);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        EXPECT_GT(brighter(pixels, empty), 60u);
        gpu::test::expectMatchesGolden(s.golden, pixels, kShowcaseShotW, kShowcaseShotH, 2);
    }
}

TEST_F(LineGolden, GpuSegmentsDrawWhatTheSameSegmentsDrawAsCpuLines) {
    // Passing true leaves out just the mode word that sends kLineEntryGpu to the GPU. Seed, flight
    // and budget stay equal, so both effects throw the same segments.
    std::unique_ptr<uEffect> cpu = start(load(buildLineShowcaseList(true), "effect\\list\\lines_on_the_cpu"));
    ASSERT_NE(cpu, nullptr);
    // If both effects took the same path, the comparison below would pass without comparing
    // anything, so the two formats are checked first.
    ASSERT_EQ(entry(*cpu, kLineEntryGpu)->mVertexFormat, cParticleGeneratorLine::kFormatLine);
    ASSERT_EQ(entry(*mOwner, kLineEntryGpu)->mVertexFormat, cParticleGeneratorLine::kFormatGpuLine);
    // The segments move, so both effects must have run the same number of frames before their
    // pictures can be compared.
    for (int f = 0; f < 40; ++f) {
        effecttest::runFrame(mOwner.get());
        effecttest::runFrame(cpu.get());
    }
    const std::vector<Rgba8> empty = shoot(*mOwner, 5);
    const std::vector<Rgba8> onGpu = shoot(*mOwner, int(kLineEntryGpu));
    const std::vector<Rgba8> onCpu = shoot(*cpu, int(kLineEntryGpu));
    // Two blank pictures would differ by 0 and meet the limit below, so the segments must be seen
    // first.
    EXPECT_GT(brighter(onGpu, empty), 60u);
    EXPECT_LE(largestStep(onGpu, onCpu), 2);

}

TEST_F(LineGolden, ASecondEffectDrawsTheSamePictureAtTheSameFrame) {
    for (int f = 0; f < 60; ++f) effecttest::runFrame(mOwner.get());
    const std::vector<Rgba8> pixels = shoot(*mOwner);
    // The second effect starts when the first is already 60 frames old, so random state shared
    // between them, and not restarted from the list's seeds, would show as a difference.
    std::unique_ptr<uEffect> again = start(mList);
    ASSERT_NE(again, nullptr);
    for (int f = 0; f < 60; ++f) effecttest::runFrame(again.get());
    EXPECT_EQ(largestStep(pixels, shoot(*again)), 0);
    // A frame later the picture has moved on.
    effecttest::runFrame(again.get());
    // A shot that ignored the effect's age would pass the zero check above but fails here.
    EXPECT_GT(largestStep(pixels, shoot(*again)), 0);
}

}  // namespace
}  // namespace datagen
