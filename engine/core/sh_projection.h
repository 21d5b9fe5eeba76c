// Second-order spherical-harmonic projection of a directional and of a hemispherical light:
// nine coefficients per colour channel (k0..k8). Pure functions; any thread.
#pragma once

#include "engine/core/vector_types.h"

using JxSHCoefficients = float[9];

// A directional light of the given colour (x, y, z = red, green, blue) along `direction`.
void shEvalDirectionalLight(const JxVector3& direction, const JxVector3& colour,
                            JxSHCoefficients& red, JxSHCoefficients& green, JxSHCoefficients& blue);

// A hemisphere light: `top` colour towards `direction`, `bottom` colour away from it.
// Only k0..k3 are non-zero.
void shEvalHemisphereLight(const JxVector3& direction, const JxVector3& top,
                           const JxVector3& bottom, JxSHCoefficients& red, JxSHCoefficients& green,
                           JxSHCoefficients& blue);
