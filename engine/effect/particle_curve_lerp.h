// Curve values between two update steps: the times at which a keyed curve is read and the
// blend of the two readings by the owner effect's interpolation factor.
//
// A curve is read one frame back (for time sources other than 1, when the time is non-zero),
// then at t + the owner's step count and one frame later, and the two values are blended;
// curves on the owner's timer (source 2) are read once, without blending, while the owner's
// timer-control mode is set. Pure functions.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

struct KeyCurve;

struct CurveLerpTime {
    uint32_t time;  // first reading
    bool blend;     // read time + 1 as well and blend
};

// `raw`: the time of the curve's source; `timerControl`: the owner's timer-control mode.
CurveLerpTime getCurveLerpTime(uint32_t source, uint32_t raw, bool timerControl, uint32_t steps);

// a + (b - a) x t per component, w 0.
JxVector3 lerpVec3(const JxVector3& a, const JxVector3& b, float t);
// Per byte a + ((b - a) x m >> 8) (signed difference, arithmetic shift) with
// m = trunc(t x 256).
uint32_t lerpColorBytes(uint32_t a, uint32_t b, float t);

// The three readings, each between two update steps.
JxVector3 evalCurveVec3At(const KeyCurve* curve, CurveLerpTime when, float t,
                          const float factors[3]);
uint32_t evalCurveColorAt(const KeyCurve* curve, CurveLerpTime when, float t, uint32_t factor);
float evalCurveFloatAt(const KeyCurve* curve, CurveLerpTime when, float t, float factor);
