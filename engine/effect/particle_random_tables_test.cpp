/*
 * Checks the two tables by their statistics, by the masking of the cursor, and by replaying the
 * generator they were drawn from, so a changed entry, order or seed shows up as a mismatch.
 */
#include "engine/effect/particle_random_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/jx_random.h"

namespace {

TEST(ParticleRandomTables, FloatsLieInTheUnitIntervalAndWordsSpreadOut) {
    const float* floats = getParticleRandomFloats();
    const uint32_t* words = getParticleRandomWords();
    double sum = 0;
    for (uint32_t i = 0; i < kParticleRandomCount; ++i) {
        ASSERT_GE(floats[i], 0.0f) << i;
        ASSERT_LT(floats[i], 1.0f) << i;
        sum += floats[i];
    }
    EXPECT_NEAR(sum / kParticleRandomCount, 0.5, 0.02);
    // At most three repeats pass; 4096 even draws from 2^32 values would rarely give even one.
    EXPECT_GT(std::set<uint32_t>(words, words + kParticleRandomCount).size(), kParticleRandomCount - 4);
    uint32_t high = 0;
    for (uint32_t i = 0; i < kParticleRandomCount; ++i) high += words[i] >> 31;
    EXPECT_NEAR(high, kParticleRandomCount / 2, 200u);
}

TEST(ParticleRandomTables, CursorsWrapAtTheTableSize) {
    const uint32_t* words = getParticleRandomWords();
    const float* floats = getParticleRandomFloats();
    // 4096 reads entry 0 again and 0xffffffff reads entry 4095.
    for (uint32_t cursor : {0u, 1u, 4095u, 4096u, 4097u, 0xffffffffu}) {
        EXPECT_EQ(particleRandomWord(cursor), words[cursor & 0xfff]);
        EXPECT_EQ(particleRandomFloat(cursor), floats[cursor & 0xfff]);
    }
    EXPECT_EQ(particleRandomWord(4096 + 17), particleRandomWord(17));
}

// The values are the fixed generator's draws: the same in every build.
TEST(ParticleRandomTables, TablesAreTheFixedGeneratorsDraws) {
    // One generator feeds both tables, words first, so the float loop starts at its 4097th draw.
    // The shift leaves 24 bits, which a float holds exactly, and the largest result is 16777215 /
    // 16777216, still below 1.
    JxRandom random(0x5041524b);
    for (uint32_t i = 0; i < kParticleRandomCount; ++i) ASSERT_EQ(getParticleRandomWords()[i], random.next()) << i;
    for (uint32_t i = 0; i < kParticleRandomCount; ++i)
        ASSERT_EQ(getParticleRandomFloats()[i], float(random.next() >> 8) / 16777216.0f) << i;
}

}  // namespace
