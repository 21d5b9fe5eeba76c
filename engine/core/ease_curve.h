// The curve values of the "easecurve" and "hermitecurve" property types and their evaluation.
// Pure functions; any thread.
#pragma once

#include "engine/core/property_values.h"

// "easecurve": the inner control values a and b of a cubic Bezier from 0 to 1.
struct JxEaseCurve {
    float a;
    float b;

    // (3a - 3b + 1) t^3 + (3b - 6a) t^2 + 3a t.
    float getValue(float t) const;
};
static_assert(sizeof(JxEaseCurve) == 8);

// Value of a hermite curve (eight ascending key positions in 0..1, keys past the last real
// one at 1, then eight values) at x, clamped to 0..1: y0 up to x0; at x >= 1 the value of the
// first key at exactly 1; otherwise a cubic Hermite through the segment's keys with tangents
// taken from the neighbouring keys.
float getValue(const JxHermiteCurve& curve, float x);
