// The cofactor parts of a 4x4 inverse, shared by the full inverse (matrix44.cpp) and by callers
// that need only the rotation block of it with the same bits.
#pragma once

#include <cmath>

#include "engine/core/vector_types.h"

// The 2x2 minors of rows 0-1 (s) and rows 2-3 (c) and the determinant, from which `inverse`
// builds its cofactors.
struct JxMatrixMinors {
    float s0, s1, s2, s3, s4, s5;
    float c0, c1, c2, c3, c4, c5;
    float det;
};
inline JxMatrixMinors matrixMinors(const JxMatrix44& mat) {
    const float(&m)[4][4] = mat.m;
    JxMatrixMinors r;
    r.s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    r.s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    r.s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    r.s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    r.s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    r.s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    r.c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    r.c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    r.c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    r.c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    r.c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    r.c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    r.det = r.s0 * r.c5 - r.s1 * r.c4 + r.s2 * r.c3 + r.s3 * r.c2 - r.s4 * r.c1 + r.s5 * r.c0;
    return r;
}
// Rows and columns 0-2 of inverse(m), bit for bit (the identity's when the determinant is 0 or
// not finite): all a direction meets.
inline void inverseRotation(const JxMatrix44& mat, float o[3][3]) {
    const float(&m)[4][4] = mat.m;
    const JxMatrixMinors n = matrixMinors(mat);
    if (n.det == 0.0f || !std::isfinite(n.det)) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) o[i][k] = i == k ? 1.0f : 0.0f;
        return;
    }
    const float k = 1.0f / n.det;
    o[0][0] = (m[1][1] * n.c5 - m[1][2] * n.c4 + m[1][3] * n.c3) * k;
    o[0][1] = (-m[0][1] * n.c5 + m[0][2] * n.c4 - m[0][3] * n.c3) * k;
    o[0][2] = (m[3][1] * n.s5 - m[3][2] * n.s4 + m[3][3] * n.s3) * k;
    o[1][0] = (-m[1][0] * n.c5 + m[1][2] * n.c2 - m[1][3] * n.c1) * k;
    o[1][1] = (m[0][0] * n.c5 - m[0][2] * n.c2 + m[0][3] * n.c1) * k;
    o[1][2] = (-m[3][0] * n.s5 + m[3][2] * n.s2 - m[3][3] * n.s1) * k;
    o[2][0] = (m[1][0] * n.c4 - m[1][1] * n.c2 + m[1][3] * n.c0) * k;
    o[2][1] = (-m[0][0] * n.c4 + m[0][1] * n.c2 - m[0][3] * n.c0) * k;
    o[2][2] = (m[3][0] * n.s4 - m[3][1] * n.s2 + m[3][3] * n.s0) * k;
}
