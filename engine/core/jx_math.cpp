#include "engine/core/jx_math.h"

#include <array>
#include <cmath>

namespace {

// Sine in extended precision for 0 <= x < 2pi + 1: folded onto [0, pi/2], then the Taylor
// series, whose terms are far below the extended-precision step after 16 of them.
constexpr long double sinExtended(long double x) {
    constexpr long double kPi = 3.14159265358979323846264338327950288L;
    long double sign = 1.0L;
    if (x > kPi) {
        x -= kPi;
        sign = -1.0L;
    }
    if (x > kPi / 2.0L) x = kPi - x;
    const long double x2 = x * x;
    long double term = x;
    long double sum = x;
    for (int n = 1; n <= 16; ++n) {
        term *= -x2 / static_cast<long double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sign * sum;
}

constexpr std::array<float, kJxSinTableSize> makeSinTable() {
    std::array<float, kJxSinTableSize> table{};
    // i x 2pi x 2^-12 is exact in extended precision (a 24-bit constant times 12 bits).
    const long double step = static_cast<long double>(kJxTwoPi) / 4096.0L;
    for (uint32_t i = 0; i < kJxSinTableSize; ++i)
        table[i] = static_cast<float>(sinExtended(static_cast<long double>(i) * step));
    return table;
}

thread_local uint32_t tCrtRandState = 1;

}  // namespace

// Built at compile time, so it is ready before any static initialiser runs.
alignas(16) constinit const std::array<float, kJxSinTableSize> gJxSinTable = makeSinTable();

float JxChaosWave::update(float dt) {
    phase += speed * dt;
    if (phase > 1.0f || phase < 0.0f) {
        if (phase > 1.0f)
            phase = phase - std::floor(phase);
        else
            phase = 1.0f - (-phase - std::floor(-phase));
        amplitude = rate * amplitude * (1.0f - amplitude);
    }
    return tableSin(phase * kJxTwoPi) * amplitude;
}

int jxCrtRand() {
    tCrtRandState = tCrtRandState * 214013u + 2531011u;
    return static_cast<int>((tCrtRandState >> 16) & 0x7fff);
}

void jxCrtSrand(uint32_t seed) {
    tCrtRandState = seed;
}
