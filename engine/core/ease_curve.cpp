#include "engine/core/ease_curve.h"

float JxEaseCurve::getValue(float t) const {
    const float c3 = 3.0f * a - 3.0f * b + 1.0f;
    const float c2 = 3.0f * b - 6.0f * a;
    const float c1 = 3.0f * a;
    return ((c3 * t + c2) * t + c1) * t;
}

float getValue(const JxHermiteCurve& curve, float x) {
    const float* xs = curve.x;
    const float* ys = curve.y;
    constexpr int kLast = 7;
    if (x <= xs[0]) return ys[0];
    if (x >= 1.0f) {
        for (int k = 0; k <= kLast; ++k)
            if (xs[k] == 1.0f) return ys[k];
    }
    int i = 0;
    for (int j = 1; j <= kLast; ++j) {
        if (xs[j] >= x) {
            i = j - 1;
            break;
        }
    }
    const float p0 = xs[i], p1 = xs[i + 1];
    const float ya = ys[i], yb = ys[i + 1];
    const float d = yb - ya;

    // Neighbouring intervals that are empty (or keys out of order), or a key past the last
    // one, give the segment's own slope instead of a division by zero or a read past the keys.
    float m0 = d;
    if (i > 0 && p0 - xs[i - 1] > 0.0f) {
        const float g = (1.0f - (p1 - p0) / (p0 - xs[i - 1])) * (ya - ys[i - 1]) + ys[i - 1];
        m0 = (yb - g) * 0.5f;
    }
    float m1 = d;
    if (p1 != 1.0f && i + 2 <= kLast && xs[i + 2] - p1 > 0.0f)
        m1 = ((p1 - p0) / (xs[i + 2] - p1) * (ys[i + 2] - yb) + yb - ya) * 0.5f;

    const float u = (x - p0) / (p1 - p0);
    const float value = (2.0f * ya - 2.0f * yb + m0 + m1) * u * u * u +
                        (3.0f * yb - 3.0f * ya - 2.0f * m0 - m1) * u * u + m0 * u + ya;
    if (!(value >= 0.0f)) return 0.0f;  // below 0 or NaN
    return value > 1.0f ? 1.0f : value;
}
