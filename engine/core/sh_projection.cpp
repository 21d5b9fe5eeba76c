/*
 * Projects a light one colour channel at a time, passing the shared direction and that channel's
 * scalar to a helper. Each call overwrites all nine coefficients, so the arrays need no clearing,
 * and a caller combining several lights must sum the results itself.
 */
#include "engine/core/sh_projection.h"

namespace {

void directional(const JxVector3& d, float intensity, JxSHCoefficients& k) {
    constexpr float c = 2.956793f;
    const float x = d.x, y = d.y, z = d.z;
    const float i = intensity;
    k[0] = i * 0.282095f * c;
    k[1] = i * (-y * 0.488603f) * c;
    k[2] = i * (z * 0.488603f) * c;
    k[3] = i * (-x * 0.488603f) * c;
    k[4] = i * ((-y * 1.0952548f) * -x) * c;
    k[5] = i * ((-y * 1.0952548f) * z) * c;
    // The 1 stands for x² + y² + z², so `d` must be unit length; nothing here normalises it.
    k[6] = i * ((3.0f * z * z - 1.0f) * 0.315392f) * c;
    k[7] = i * (z * 1.0952548f * -x) * c;
    k[8] = i * ((x * x - y * y) * 0.546274f) * c;
}

void hemisphere(const JxVector3& d, float top, float bottom, JxSHCoefficients& k) {
    // Mean of both sides: top 1 and bottom 0.2 give 0.6 * 5.317363 = 3.1904.
    k[0] = (top + bottom) * 0.5f * 5.317363f;
    // Negative when bottom is brighter, which points the linear terms away from `d`; zero when
    // both are equal.
    const float h = (top - bottom) * 0.5f;
    k[1] = h * (-d.y * 2.0466514f * 1.5000013f);
    k[2] = h * (d.z * 2.0466514f * 1.5000013f);
    k[3] = h * (-d.x * 2.0466514f * 1.5000013f);
    for (int n = 4; n < 9; ++n) k[n] = 0.0f;
}

}  // namespace

void shEvalDirectionalLight(const JxVector3& direction, const JxVector3& colour,
                            JxSHCoefficients& red, JxSHCoefficients& green,
                            JxSHCoefficients& blue) {
    directional(direction, colour.x, red);
    directional(direction, colour.y, green);
    directional(direction, colour.z, blue);
}

void shEvalHemisphereLight(const JxVector3& direction, const JxVector3& top,
                           const JxVector3& bottom, JxSHCoefficients& red, JxSHCoefficients& green,
                           JxSHCoefficients& blue) {
    hemisphere(direction, top.x, bottom.x, red);
    hemisphere(direction, top.y, bottom.y, green);
    hemisphere(direction, top.z, bottom.z, blue);
}
