// Cubic curves through four control values taken at the parameters 0, 1, 2 and 3, for one,
// three and four components.
//
// The objects keep the four polynomial coefficients (constant first) of each component, 16-byte
// aligned after the value-object table, and evaluate c0 + e (c1 + e (c2 + e c3)). The
// coefficients are the control values times fixed basis rows, summed in control-value order, so
// equal inputs give equal bits everywhere. Particles, trails, strips and effects build them on
// the stack; objects made with new live on the GLOBAL allocator.
#pragma once

#include <cstddef>

#include "engine/core/vector_types.h"

// The engine's small value objects: a table with the deleting destructor only.
class JxValueObject {
public:
    JxValueObject() = default;
    JxValueObject(const JxValueObject&) = default;
    JxValueObject& operator=(const JxValueObject&) = default;
    virtual ~JxValueObject() = default;

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* block);
    static void operator delete(void*, void*) noexcept {}
};

// One component.
struct JxCubicCurve1 : JxValueObject {
    alignas(16) float c[4] = {};

    float evaluate(float e) const;
};

// Three components (the fourth word of every coefficient stays 0).
struct JxCubicCurve3 : JxValueObject {
    alignas(16) JxVector3 c[4] = {};

    JxVector3 evaluate(float e) const;
};

// Four components.
struct JxCubicCurve4 : JxValueObject {
    alignas(16) JxVector4 c[4] = {};

    JxVector4 evaluate(float e) const;
};

// The basis rows: coefficient k of the curve is the sum over j of value j x kJxCubicBasis[j][k].
extern const float kJxCubicBasis[4][4];

// One component: the coefficients of the cubic through (0, q0), (1, q1), (2, q2), (3, q3).
void initCubicCoefficients(float out[4], float q0, float q1, float q2, float q3);
// c0 + e (c1 + e (c2 + e c3)).
float evaluateCubic(const float c[4], float e);

// The coefficient rows of the cubic through the four control points: x, y and z (w of every
// row 0) for three components, x, y, z and w for four.
void buildCubicCurve3(JxCubicCurve3* curve, const JxVector3 points[4]);
void buildCubicCurve4(JxCubicCurve4* curve, const JxVector4 points[4]);

void initCubicCurve1(JxCubicCurve1* curve, float q0, float q1, float q2, float q3);
void initCubicCurve3(JxCubicCurve3* curve, const JxVector3& p0, const JxVector3& p1,
                     const JxVector3& p2, const JxVector3& p3);
void initCubicCurve4(JxCubicCurve4* curve, const JxVector4& p0, const JxVector4& p1,
                     const JxVector4& p2, const JxVector4& p3);
