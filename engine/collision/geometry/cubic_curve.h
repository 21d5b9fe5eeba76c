// Cubic curves through four control values taken at the parameters 0, 1, 2 and 3.
//
// The object keeps the four polynomial coefficients (constant first) of each component and
// evaluates c0 + e (c1 + e (c2 + e c3)). The coefficients are the control values times fixed
// basis rows, summed in control-value order, so equal inputs give equal bits everywhere.
#pragma once

#include "engine/core/vector_types.h"

// Three components (the fourth word of every coefficient stays 0).
struct JxCubicCurve3 {
    JxVector3 c[4];

    JxVector3 evaluate(float e) const;
};

// Four components.
struct JxCubicCurve4 {
    JxVector4 c[4];

    JxVector4 evaluate(float e) const;
};

// The basis rows: coefficient k of the curve is the sum over j of value j x kJxCubicBasis[j][k].
extern const float kJxCubicBasis[4][4];

// One component: the coefficients of the cubic through (0, q0), (1, q1), (2, q2), (3, q3).
void initCubicCoefficients(float out[4], float q0, float q1, float q2, float q3);
// c0 + e (c1 + e (c2 + e c3)).
float evaluateCubic(const float c[4], float e);

void initCubicCurve3(JxCubicCurve3* curve, const JxVector3& p0, const JxVector3& p1,
                     const JxVector3& p2, const JxVector3& p3);
void initCubicCurve4(JxCubicCurve4* curve, const JxVector4& p0, const JxVector4& p1,
                     const JxVector4& p2, const JxVector4& p3);
