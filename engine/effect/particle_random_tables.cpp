#include "engine/effect/particle_random_tables.h"

#include <array>

#include "engine/core/jx_random.h"

namespace {

// The tables are the first draws of a generator with a fixed seed, computed at compile time:
// the same values on every build and run.
constexpr uint32_t kTableSeed = 0x5041524b;

constexpr std::array<uint32_t, kParticleRandomCount> makeWords() {
    std::array<uint32_t, kParticleRandomCount> words{};
    JxRandom random(kTableSeed);
    for (uint32_t& w : words) w = random.next();
    return words;
}

// The top 24 bits of each draw of the continued sequence, scaled into [0, 1): exact in single
// precision, never 1.
constexpr std::array<float, kParticleRandomCount> makeFloats() {
    std::array<float, kParticleRandomCount> floats{};
    JxRandom random(kTableSeed);
    for (uint32_t i = 0; i < kParticleRandomCount; ++i) random.next();
    for (float& f : floats) f = static_cast<float>(random.next() >> 8) * (1.0f / 16777216.0f);
    return floats;
}

constexpr std::array<uint32_t, kParticleRandomCount> kWords = makeWords();
constexpr std::array<float, kParticleRandomCount> kFloats = makeFloats();

}  // namespace

const uint32_t* getParticleRandomWords() {
    return kWords.data();
}

const float* getParticleRandomFloats() {
    return kFloats.data();
}
