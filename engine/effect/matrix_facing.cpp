/*
 * Rebuilds the three axis rows of a matrix from cross products and leaves its position, row 3,
 * alone. alignMatrixToAxis and faceMatrixToPoint pick a rule by type number, and their numbers do
 * not overlap, so a given type changes the matrix in at most one of them. aimMatrixAtPoint has a
 * single rule and multiplies the measured row lengths back in. Each rule has a second path for a
 * cross product of zero, which gives no direction to normalise.
 */
#include "engine/effect/matrix_facing.h"

#include "engine/core/jx_math.h"

namespace {

const JxVector3 kX{1.0f, 0.0f, 0.0f, 0.0f};
const JxVector3 kY{0.0f, 1.0f, 0.0f, 0.0f};
const JxVector3 kZ{0.0f, 0.0f, 1.0f, 0.0f};

// An exact test: vectors that are only nearly parallel still take the main path.
bool isZero(const JxVector3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Returns a copy with w set to 0, so rows read before setRows() keep their old values while the
// matrix is overwritten.
JxVector3 row(const JxMatrix44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

void setRows(JxMatrix44& m, const JxVector3& x, const JxVector3& y, const JxVector3& z) {
    const JxVector3* rows[3] = {&x, &y, &z};
    for (int r = 0; r < 3; ++r)
        m.m[r][0] = rows[r]->x, m.m[r][1] = rows[r]->y, m.m[r][2] = rows[r]->z, m.m[r][3] = 0.0f;
}

// A basis around z: x = normalise(up x z) and y = normalise(z x x); when up and z are parallel,
// y = normalise(z x r0) and x = normalise(y x z).
void basisAroundZ(const JxVector3& up, const JxVector3& z, const JxVector3& r0, JxVector3& x,
                  JxVector3& y) {
    // With up (0,1,0) and z (0,0,1), k is (1,0,0) and y becomes (0,1,0). With up and z both
    // (0,1,0) and r0 (1,0,0), the other path gives y (0,0,-1) and x (1,0,0). z is used as passed
    // and is not normalised here.
    const JxVector3 k = vecCross(up, z);
    if (!isZero(k)) {
        x = vecNormalize(k);
        y = vecNormalize(vecCross(z, x));
    } else {
        y = vecNormalize(vecCross(z, r0));
        x = vecNormalize(vecCross(y, z));
    }
}

}  // namespace

void alignMatrixToAxis(JxMatrix44& m, uint32_t type) {
    const JxVector3 r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2);
    JxVector3 x, y, z;
    switch (type) {
        case 2:
        case 6: {
            // Pins the first row to world x and keeps the second as near its old direction as that
            // allows. An identity matrix comes out unchanged: x cross y gives z, and z cross x
            // gives y again.
            const JxVector3 k = vecCross(kX, r1);
            if (!isZero(k)) {
                z = vecNormalize(k);
                y = vecNormalize(vecCross(z, kX));
            } else {
                // The old second row lies along x or is zero, so the third row supplies the
                // missing direction.
                y = vecNormalize(vecCross(r2, kX));
                z = vecNormalize(vecCross(kX, y));
            }
            setRows(m, kX, y, z);
            return;
        }
        case 3:
        case 7: {
            // Same scheme with the second row pinned to world y; the old first row guides the
            // result, and the third steps in when the first lies along y.
            const JxVector3 k = vecCross(r0, kY);
            if (!isZero(k)) {
                z = vecNormalize(k);
                x = vecNormalize(vecCross(kY, z));
            } else {
                x = vecNormalize(vecCross(kY, r2));
                z = vecNormalize(vecCross(x, kY));
            }
            setRows(m, x, kY, z);
            return;
        }
        case 4:
        case 8: {
            const JxVector3 k = vecCross(r1, kZ);
            if (!isZero(k)) {
                x = vecNormalize(k);
                y = vecNormalize(vecCross(kZ, x));
            } else {
                y = vecNormalize(vecCross(kZ, r0));
                x = vecNormalize(vecCross(y, kZ));
            }
            setRows(m, x, y, kZ);
            return;
        }
        default:
            return;
    }
}

void faceMatrixToPoint(JxMatrix44& m, const JxVector3& point, const JxVector3& up, uint32_t type) {
    const JxVector3 r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2);
    // Runs from the point to the matrix position, so the z row faces away from the point, opposite
    // to aimMatrixAtPoint. `up` matters only for types 9 and 12.
    const JxVector3 d = vecSub(row(m, 3), point);
    JxVector3 x, y, z;
    switch (type) {
        case 9:
            // At the point itself there is no direction, so the old third row is kept as it is.
            z = isZero(d) ? r2 : vecNormalize(d);
            basisAroundZ(up, z, r0, x, y);
            setRows(m, x, y, z);
            return;
        case 10: {
            // Dropping d.x leaves a turn about world x only: d (3,0,5) gives e (0,0,1). As e has
            // no x part, k is zero only when e is, and then the old second row decides.
            const JxVector3 e = vecNormalize(vec3(0.0f, d.y, d.z));
            const JxVector3 k = vecCross(e, kX);
            if (!isZero(k)) {
                y = vecNormalize(k);
                z = vecNormalize(vecCross(kX, y));
            } else {
                z = vecNormalize(vecCross(kX, r1));
                y = vecNormalize(vecCross(z, kX));
            }
            setRows(m, kX, y, z);
            return;
        }
        case 11: {
            // The height difference is dropped, so the matrix only turns about world y: d (5,7,0)
            // gives e (1,0,0), which becomes the z row.
            const JxVector3 e = vecNormalize(vec3(d.x, 0.0f, d.z));
            const JxVector3 k = vecCross(kY, e);
            if (!isZero(k)) {
                x = vecNormalize(k);
                z = vecNormalize(vecCross(x, kY));
            } else {
                z = vecNormalize(vecCross(r0, kY));
                x = vecNormalize(vecCross(kY, z));
            }
            setRows(m, x, kY, z);
            return;
        }
        case 12: {
            const JxVector3 k = vecCross(up, d);
            if (!isZero(k)) {
                x = vecNormalize(k);
                y = vecNormalize(vecCross(kZ, x));
            } else {
                y = vecNormalize(vecCross(kZ, r0));
                // y and kZ are perpendicular unit vectors, so their cross product already has
                // length 1.
                x = vecCross(y, kZ);
            }
            setRows(m, x, y, kZ);
            return;
        }
        default:
            return;
    }
}

void aimMatrixAtPoint(JxMatrix44& m, const JxVector3& point, const JxVector3& up) {
    float s[3];
    for (int r = 0; r < 3; ++r) {
        // Lengths must be taken before setRows() replaces the rows. A first row of (2,0,0,0) gives
        // 2, and the new x row is scaled by it.
        s[r] = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                         m.m[r][3] * m.m[r][3]);
    }
    const JxVector3 d = vecSub(point, row(m, 3));
    const JxVector3 z = isZero(d) ? row(m, 2) : vecNormalize(d);
    JxVector3 x, y;
    basisAroundZ(up, z, row(m, 0), x, y);
    setRows(m, vecScale(x, s[0]), vecScale(y, s[1]), vecScale(z, s[2]));
}
