/*
 * Builds the default 2D effects in memory and checks them by loading and running them, with no
 * file read back. Most tests go through one helper that loads an image, steps a unit and reports
 * its peak of live particles and frames run. The ribbon test steps its own unit because it needs
 * particle positions, and the target test reads the image bytes directly.
 */
#include "tools/datagen/effect_2d_data.h"

#include <gtest/gtest.h>

#include "engine/effect/effect2d_test_support.h"
#include "engine/render/render_target_texture.h"

namespace {

// A world that answers the names the default 2D effects use.
class DataWorld : public effect2dtest::World {
public:
    DataWorld() {
        resources().provide(&rEffectAnim::DTI, datagen::kEffect2DSheetAnim);
        resources().provide(&rTexture::DTI, datagen::kEffect2DSheetTexture);
        resources().provide(&rEffectAnim::DTI, datagen::kEffect2DLineAnim);
        resources().provide(&rTexture::DTI, datagen::kEffect2DLineTexture);
    }
};

struct Played {
    uint32_t maxLive = 0;
    uint32_t frames = 0;
};

// Stops at the cap or as soon as the unit leaves the active state, so a frame count below the cap
// means the effect ended by itself. A failed load returns zeros, which also fail the callers'
// lower bounds.
Played play(effect2dtest::World& world, const std::vector<uint8_t>& image, uint32_t frames) {
    Played out;
    rEffect2D* r = world.load(image);
    EXPECT_NE(r, nullptr);
    if (!r) return out;
    for (uint32_t i = 0; i < r->mSlotNum; ++i) EXPECT_EQ(r->mpSlot[i].flags, 0u) << i;
    {
        // The inner scope destroys the unit before the resource it was given is released.
        uEffect2D unit;
        unit.setState(cUnit::kStateActive);
        unit.setResource(r);
        EXPECT_TRUE(unit.isSetUp());
        for (; out.frames < frames && unit.getState() == cUnit::kStateActive; ++out.frames) {
            effect2dtest::frame(unit);
            uint32_t live = 0;
            // Summed over the generators afresh each frame, so the result is a peak of
            // simultaneous particles, not a total of births.
            for (uint32_t g = 0; g < unit.mGeneratorNum; ++g) live += unit.getGenerator(g)->liveCount;
            out.maxLive = std::max(out.maxLive, live);
        }
    }
    r->release();
    return out;
}

TEST(Effect2DData, SparkBurstEmitsAFewBurstStepsThenEnds) {
    DataWorld world;
    const Played p = play(world, datagen::buildSparkBurst2D(), 400);
    EXPECT_GE(p.maxLive, 4u * 16u);
    EXPECT_LE(p.maxLive, 4u * 32u);
    EXPECT_LT(p.frames, 400u);  // every spark fades out and the unit ends
}

TEST(Effect2DData, RibbonHeadRunsRoundItsCircle) {
    DataWorld world;
    rEffect2D* r = world.load(datagen::buildRibbonTrail2D());
    ASSERT_NE(r, nullptr);
    {
        uEffect2D unit;
        unit.setState(cUnit::kStateActive);
        unit.setResource(r);
        // Inverted start values let the first frame set both ends.
        float minX = 1e9f, maxX = -1e9f;
        for (uint32_t f = 0; f < 60; ++f) {
            effect2dtest::frame(unit);
            const uEffect2D::Particle* p = unit.getGenerator(0)->firstLive();
            ASSERT_NE(p, nullptr);
            minX = std::min(minX, p->pos[p->newest()][0]);
            maxX = std::max(maxX, p->pos[p->newest()][0]);
        }
        // One turn of speed 5 per step over 60 steps: a diameter of 60 x 5 / pi.
        EXPECT_NEAR(maxX - minX, 300.0f / 3.14159265f, 2.0f);
    }
    r->release();
}

TEST(Effect2DData, ChainsAndWaveLinesPlay) {
    DataWorld world;
    EXPECT_GT(play(world, datagen::buildLineChains2D(), 200).maxLive, 5u);
    EXPECT_GT(play(world, datagen::buildWaveLines2D(), 60).maxLive, 5u);
}

TEST(Effect2DData, TargetBurstNamesThreeTargetsOfTheWrittenDescription) {
    DataWorld world;
    rEffect2D* r = world.load(datagen::buildTargetBurst2D());
    ASSERT_NE(r, nullptr);
    // Each name sits in its own 64-byte field, at 0x40, 0x80 and 0xc0.
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_STREQ(reinterpret_cast<const char*>(r->mpData + 0x40 + 64 * k), datagen::kEffect2DTargetNames[k]);
    r->release();
    const std::vector<uint8_t> d = datagen::buildEffect2DTarget();
    ASSERT_EQ(d.size(), 16u);
    // Little-endian; the top byte is widened first, since shifting a promoted int by 24 could
    // reach the sign bit.
    auto word = [&](uint32_t i) { return uint32_t(d[4 * i]) | d[4 * i + 1] << 8 | d[4 * i + 2] << 16 | uint32_t(d[4 * i + 3]) << 24; };
    EXPECT_EQ(word(0), rRenderTargetTexture::kMagic);
    EXPECT_EQ(word(1) & 0xffff, rRenderTargetTexture::kVersion);
    // Bits 6-18 hold one side and bits 19-31 the other: 256 is stored as 0x4000 and 0x8000000.
    EXPECT_EQ((word(2) >> 6) & 0x1fff, datagen::kEffect2DTargetSize);
    EXPECT_EQ(word(2) >> 19, datagen::kEffect2DTargetSize);
    EXPECT_TRUE(word(3) & rRenderTargetTexture::kRenderTargetBit);
}

}  // namespace
