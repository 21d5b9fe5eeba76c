// The tone map of the scene's lit programs: the exposure and the operator curve they apply to
// the linear colour they compute, before the device writes it.
//
// Tone-map block (one float4, "ToneMap"): (1 / (c f), c f, 1 / f, f) with f the exposure factor
// and c the compressed range (the white point of the curves that take one, in exposed units);
// without a tone-map unit the scene writes (0.5, 2, 1, 1), the block's default data.
//
// The operators, each of the exposed value x = f v per channel (v the program's linear colour,
// alpha untouched), 0 at 0, monotonic (non-decreasing) for x >= 0; negative x (and NaN) count
// as 0 for the curves:
//   Exposure     x                                  the default operator: the exposure alone,
//                                                   values above 1 kept (for float targets)
//   Clamp        min(x, 1)                          exposure clamped, linear up to white
//   Reinhard     min(x (1 + x / c^2) / (1 + x), 1)  Reinhard's curve with white point c: x = c
//                                                   gives 1 (c below 1e-3 counts as 1e-3)
//   Exponential  1 - e^-x                           never quite white
//   Filmic       min(x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14), 1)
//                                                   a filmic curve (the common fit of the ACES
//                                                   film response): a toe below 0.1, a shoulder
//                                                   reaching white near x = 7.2; its derivative's
//                                                   numerator 1.408 x^2 + 0.7028 x + 0.0042 is
//                                                   positive, so it rises everywhere below 1
// Programs that add light over what a lit pass drew (the shadow receivers) apply the exposure
// alone, so that the sum is the exposed sum; programs that write into intermediate targets (the
// G-buffer, the light volumes' accumulation, depths) apply nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gpu {

enum class ToneOperator : uint8_t { Exposure, Clamp, Reinhard, Exponential, Filmic };
inline constexpr uint32_t kToneOperatorCount = 5;

// The operator's curve at the exposed value x with white point `white`.
inline float toneCurve(ToneOperator op, float x, float white) {
    if (op == ToneOperator::Exposure) return x;
    if (!(x > 0.0f)) return 0.0f;
    switch (op) {
        case ToneOperator::Clamp: return std::min(x, 1.0f);
        case ToneOperator::Reinhard: {
            if (!(x < 1e6f)) return 1.0f;
            const float w = std::max(std::isfinite(white) ? white : 1.0f, 1e-3f);
            return std::min(x * (1.0f + x / (w * w)) / (1.0f + x), 1.0f);
        }
        case ToneOperator::Exponential: return 1.0f - std::exp(-x);
        case ToneOperator::Filmic: {
            if (!(x < 1e6f)) return 1.0f;
            return std::min(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 1.0f);
        }
        default: return x;
    }
}

// The exposure of a block: its fourth float, where an exposure of 0 (a block of zeros: no block
// bound, as where a program runs outside the shader system) counts as 1.
inline float toneExposure(const float* block) { return block && block[3] != 0.0f ? block[3] : 1.0f; }

// Applies the block's exposure and the operator to the red, green and blue of `count` colours.
// A null block applies the operator alone (exposure 1).
inline void applyToneMap(ToneOperator op, const float* block, float (*colours)[4], uint32_t count) {
    const float f = toneExposure(block);
    // The compressed range c: c f over f.
    const float white = block && block[3] != 0.0f ? block[1] / f : 2.0f;
    if (op == ToneOperator::Exposure) {
        if (f == 1.0f) return;  // exactly the colours
        for (uint32_t i = 0; i < count; ++i)
            for (int k = 0; k < 3; ++k) colours[i][k] *= f;
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) colours[i][k] = toneCurve(op, colours[i][k] * f, white);
}

// The name suffix of an operator's program variant: "" for the exposure alone, "Tone1" ..
// "Tone4" for the others (the tone-map unit's types 1-4).
inline const char* toneOperatorSuffix(ToneOperator op) {
    constexpr const char* kSuffixes[kToneOperatorCount] = {"", "Tone1", "Tone2", "Tone3", "Tone4"};
    return kSuffixes[uint32_t(op) % kToneOperatorCount];
}

}  // namespace gpu
