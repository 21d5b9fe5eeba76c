// Damaged 2D effect files: every damaged image either fails its load or plays with its damaged
// entries refused, never reading outside the data and never giving a particle a position that
// is not finite.
#include <gtest/gtest.h>

#include <random>

#include "engine/effect/effect2d_fuzz_support.h"
#include "engine/effect/effect2d_random_effect.h"
#include "engine/effect/effect2d_test_support.h"

namespace {

TEST(Effect2DBadInput, DamagedImagesFailOrPlaySoundly) {
    effect2dtest::World world;
    effect2dtest::RecordingBatch batch;
    std::mt19937 rng(2024);
    uint32_t commands = 0;
    uint32_t loaded = 0, played = 0, refused = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const std::vector<uint8_t> good = effect2dtest::randomEffect(seed).build();
        for (uint32_t m = 0; m < 40; ++m) {
            std::vector<uint8_t> image = good;
            switch (m % 4) {
            case 0: image.resize(rng() % image.size()); break;           // cut short
            case 1: image[32 + 0x1c0 + rng() % 64] ^= uint8_t(1 + rng() % 255); break;  // entry table
            case 2:                                                       // any word of the data
                for (uint32_t k = 0; k < 4; ++k) image[32 + (rng() % (image.size() - 35))] = uint8_t(rng());
                break;
            default: {                                                    // a huge offset or count
                const uint32_t at = 32 + ((rng() % (image.size() - 36)) & ~3u);
                const uint32_t v = 0xffffff00u | uint32_t(rng() & 0xff);
                std::memcpy(&image[at], &v, 4);
                break;
            }
            }
            bool any = false;
            effect2dtest::runEffect2DInput(image.data(), image.size(), [&](uEffect2D& unit) {
                any = true;
                batch.draw(unit);
                commands += batch.commands();
                ASSERT_TRUE(effect2dtest::particlesFinite(unit)) << "seed " << seed << " damage " << m;
                if (unit.mGeneratorNum) ++played;
            });
            if (any) ++loaded;
            rEffect2D* r = world.load(image);
            if (r) {
                for (uint32_t i = 0; i < r->mSlotNum; ++i) refused += (r->mpSlot[i].flags & rEffect2D::kSlotDamaged) ? 1 : 0;
                r->release();
            }
        }
    }
    // The damage reached every path: loads that failed, entries refused, effects that played.
    EXPECT_LT(loaded, 480u);
    EXPECT_GT(loaded, 100u);
    EXPECT_GT(refused, 10u);
    EXPECT_GT(played, 1000u);
    EXPECT_GT(commands, 1000u);  // damaged effects that still play do draw
}

}  // namespace
