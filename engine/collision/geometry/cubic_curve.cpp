/*
 * Fits cubics by weighting four control values with a fixed table, then evaluates them by nested
 * multiplication. The vector curves go through the same scalar fit and evaluation one component at
 * a time, so a component gets the same arithmetic in each curve kind. The init functions construct
 * the object in place before fitting; the build functions only overwrite coefficients and need a
 * constructed curve.
 */
#include "engine/collision/geometry/cubic_curve.h"

#include <new>

#include "engine/core/type_record.h"

// Row j is the cubic that is 1 at parameter j and 0 at the other three: row 1 gives 3 - 5/2 + 1/2
// = 1 at e = 1 and 6 - 10 + 4 = 0 at e = 2.
const float kJxCubicBasis[4][4] = {
    {1.0f, -11.0f / 6.0f, 1.0f, -1.0f / 6.0f},
    {0.0f, 3.0f, -5.0f / 2.0f, 1.0f / 2.0f},
    {0.0f, -3.0f / 2.0f, 2.0f, -1.0f / 2.0f},
    {0.0f, 1.0f / 3.0f, -1.0f / 2.0f, 1.0f / 6.0f},
};

void initCubicCoefficients(float out[4], float q0, float q1, float q2, float q3) {
    for (int k = 0; k < 4; ++k) {
        out[k] = q0 * kJxCubicBasis[0][k] + q1 * kJxCubicBasis[1][k] + q2 * kJxCubicBasis[2][k] +
                 q3 * kJxCubicBasis[3][k];
    }
}

// The parameter is not clamped, so values outside 0 to 3 extrapolate the cubic.
float evaluateCubic(const float c[4], float e) {
    return c[0] + e * (c[1] + e * (c[2] + e * c[3]));
}

namespace {

// Fills the coefficient rows of `lanes` components from four points laid out as float arrays.
void fillCoefficients(float (*rows)[4], const float* p0, const float* p1, const float* p2,
                      const float* p3, int lanes) {
    // Lanes index straight on from x, so the vector types must keep their components as
    // consecutive floats; rows hold at most four lanes.
    for (int lane = 0; lane < lanes; ++lane) {
        float c[4];
        initCubicCoefficients(c, p0[lane], p1[lane], p2[lane], p3[lane]);
        for (int k = 0; k < 4; ++k) rows[k][lane] = c[k];
    }
}

void evaluateLanes(const float (*rows)[4], float e, float* out, int lanes) {
    for (int lane = 0; lane < lanes; ++lane) {
        const float c[4] = {rows[0][lane], rows[1][lane], rows[2][lane], rows[3][lane]};
        out[lane] = evaluateCubic(c, e);
    }
}

}  // namespace

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* JxValueObject::operator new(std::size_t size) noexcept {
    return jxGlobalAlloc(size);
}

void JxValueObject::operator delete(void* block) {
    jxGlobalFree(block);
}

void buildCubicCurve3(JxCubicCurve3* curve, const JxVector3 points[4]) {
    float rows[4][4] = {};
    // Three lanes only: the points' w is never read.
    fillCoefficients(rows, &points[0].x, &points[1].x, &points[2].x, &points[3].x, 3);
    for (int k = 0; k < 4; ++k) curve->c[k] = {rows[k][0], rows[k][1], rows[k][2], 0.0f};
}

void buildCubicCurve4(JxCubicCurve4* curve, const JxVector4 points[4]) {
    float rows[4][4] = {};
    fillCoefficients(rows, &points[0].x, &points[1].x, &points[2].x, &points[3].x, 4);
    for (int k = 0; k < 4; ++k) curve->c[k] = {rows[k][0], rows[k][1], rows[k][2], rows[k][3]};
}

void initCubicCurve1(JxCubicCurve1* curve, float q0, float q1, float q2, float q3) {
    // Sets up the virtual table in caller-owned storage without allocating, and zeroes the
    // coefficients.
    new (curve) JxCubicCurve1;
    initCubicCoefficients(curve->c, q0, q1, q2, q3);
}

void initCubicCurve3(JxCubicCurve3* curve, const JxVector3& p0, const JxVector3& p1,
                     const JxVector3& p2, const JxVector3& p3) {
    new (curve) JxCubicCurve3;
    // Copied after the construction above, so the arguments must not refer to this curve's own
    // coefficients, which are already cleared.
    const JxVector3 points[4] = {p0, p1, p2, p3};
    buildCubicCurve3(curve, points);
}

void initCubicCurve4(JxCubicCurve4* curve, const JxVector4& p0, const JxVector4& p1,
                     const JxVector4& p2, const JxVector4& p3) {
    new (curve) JxCubicCurve4;
    const JxVector4 points[4] = {p0, p1, p2, p3};
    buildCubicCurve4(curve, points);
}

float JxCubicCurve1::evaluate(float e) const {
    return evaluateCubic(c, e);
}

JxVector3 JxCubicCurve3::evaluate(float e) const {
    const float rows[4][4] = {{c[0].x, c[0].y, c[0].z, 0.0f},
                              {c[1].x, c[1].y, c[1].z, 0.0f},
                              {c[2].x, c[2].y, c[2].z, 0.0f},
                              {c[3].x, c[3].y, c[3].z, 0.0f}};
    float out[3];
    evaluateLanes(rows, e, out, 3);
    return {out[0], out[1], out[2], 0.0f};
}

JxVector4 JxCubicCurve4::evaluate(float e) const {
    const float rows[4][4] = {{c[0].x, c[0].y, c[0].z, c[0].w},
                              {c[1].x, c[1].y, c[1].z, c[1].w},
                              {c[2].x, c[2].y, c[2].z, c[2].w},
                              {c[3].x, c[3].y, c[3].z, c[3].w}};
    float out[4];
    evaluateLanes(rows, e, out, 4);
    return {out[0], out[1], out[2], out[3]};
}
