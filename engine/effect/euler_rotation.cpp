/*
 * Turns three Euler angles in radians and an order number into a 4x4 rotation matrix for row
 * vectors, and uses it to turn one of the signed unit axes. Sines and cosines are taken once, the
 * order's 3x3 block is filled from them, and the result is widened to 4x4 with no translation. The
 * functions share no state and hand their results back through the caller's out reference.
 */
#include "engine/effect/euler_rotation.h"

#include <cmath>

namespace {

using Rows = float[3][3];

// The 3x3 block of each order's product, written out from the six sines and cosines.
void fillRotation(Rows& r, uint32_t order, float sx, float sy, float sz, float cx, float cy, float cz) {
    // The axes in each label are applied left to right. With x and z at a quarter turn and y at 0,
    // row 0 (the image of +X) is about (0, 1, 0) in order 0 but (0, 0, 1) in order 5.
    switch (order) {
        case 0:  // X, Y, Z
            r[0][0] = cy * cz, r[0][1] = cy * sz, r[0][2] = -sy;
            r[1][0] = sx * sy * cz - cx * sz, r[1][1] = sx * sy * sz + cx * cz, r[1][2] = sx * cy;
            r[2][0] = cx * sy * cz + sx * sz, r[2][1] = cx * sy * sz - sx * cz, r[2][2] = cx * cy;
            break;
        case 1:  // X, Z, Y
            r[0][0] = cz * cy, r[0][1] = sz, r[0][2] = -cz * sy;
            r[1][0] = sx * sy - cx * sz * cy, r[1][1] = cx * cz, r[1][2] = cx * sz * sy + sx * cy;
            r[2][0] = sx * sz * cy + cx * sy, r[2][1] = -sx * cz, r[2][2] = cx * cy - sx * sz * sy;
            break;
        case 2:  // Y, X, Z
            r[0][0] = cy * cz - sy * sx * sz, r[0][1] = cy * sz + sy * sx * cz, r[0][2] = -sy * cx;
            r[1][0] = -cx * sz, r[1][1] = cx * cz, r[1][2] = sx;
            r[2][0] = sy * cz + cy * sx * sz, r[2][1] = sy * sz - cy * sx * cz, r[2][2] = cy * cx;
            break;
        case 3:  // Y, Z, X
            r[0][0] = cy * cz, r[0][1] = cy * sz * cx + sy * sx, r[0][2] = cy * sz * sx - sy * cx;
            r[1][0] = -sz, r[1][1] = cz * cx, r[1][2] = cz * sx;
            r[2][0] = sy * cz, r[2][1] = sy * sz * cx - cy * sx, r[2][2] = sy * sz * sx + cy * cx;
            break;
        case 4:  // Z, X, Y
            r[0][0] = cz * cy + sz * sx * sy, r[0][1] = sz * cx, r[0][2] = sz * sx * cy - cz * sy;
            r[1][0] = cz * sx * sy - sz * cy, r[1][1] = cz * cx, r[1][2] = sz * sy + cz * sx * cy;
            r[2][0] = cx * sy, r[2][1] = -sx, r[2][2] = cx * cy;
            break;
        // Only 5 arrives here, since the caller handles larger orders itself.
        default:  // 5: Z, Y, X
            r[0][0] = cz * cy, r[0][1] = cz * sy * sx + sz * cx, r[0][2] = sz * sx - cz * sy * cx;
            r[1][0] = -sz * cy, r[1][1] = cz * cx - sz * sy * sx, r[1][2] = sz * sy * cx + cz * sx;
            r[2][0] = sy, r[2][1] = -cy * sx, r[2][2] = cy * cx;
            break;
    }
}

}  // namespace

JxMatrix44& makeEulerRotationMatrix(JxMatrix44& out, const JxVector3& angles, uint32_t order) {
    // An order above 5 ignores the angles and gives no rotation.
    if (order > 5) {
        out = JxMatrix44::identity();
        return out;
    }
    const float sx = std::sin(angles.x), sy = std::sin(angles.y), sz = std::sin(angles.z);
    const float cx = std::cos(angles.x), cy = std::cos(angles.y), cz = std::cos(angles.z);
    Rows r;
    fillRotation(r, order, sx, sy, sz, cx, cy, cz);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out.m[i][j] = r[i][j];
        out.m[i][3] = 0.0f;
    }
    out.m[3][0] = 0.0f, out.m[3][1] = 0.0f, out.m[3][2] = 0.0f, out.m[3][3] = 1.0f;
    return out;
}

JxVector4& getAxisVector(JxVector4& out, uint32_t index) {
    // Cleared first, so an index above 6 yields the zero vector, which stays zero when rotated.
    out = JxVector4{0.0f, 0.0f, 0.0f, 0.0f};
    switch (index) {
        case 0: out.x = 1.0f; break;
        case 1: out.x = -1.0f; break;
        case 2: out.y = 1.0f; break;
        case 3: out.y = -1.0f; break;
        case 4:
        // Index 6 gives +Z, just as 4 does.
        case 6: out.z = 1.0f; break;
        case 5: out.z = -1.0f; break;
        default: break;
    }
    return out;
}

// Compares signed values, not magnitudes: (-5, 2, 1) gives 2.
float getMaxComponent(const JxVector3& v) {
    const float m = v.x > v.y ? v.x : v.y;
    return v.z > m ? v.z : m;
}

JxVector4& rotateAxisByEuler(JxVector4& out, const JxVector3& angles, uint32_t order, uint32_t index) {
    JxMatrix44 m;
    makeEulerRotationMatrix(m, angles, order);
    JxVector4 a;
    getAxisVector(a, index);
    float r[4];
    // The fourth row is left out because this is a direction, so w comes out 0. Index 2 with z at
    // a quarter turn in order 0 picks row 1, about (-1, 0, 0).
    for (int k = 0; k < 4; ++k) r[k] = a.x * m.m[0][k] + a.y * m.m[1][k] + a.z * m.m[2][k];
    out = JxVector4{r[0], r[1], r[2], r[3]};
    return out;
}
