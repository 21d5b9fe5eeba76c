// Ground adjustment of limb ends: a segment from a point of the limb through the joint,
// extended by the heel height, cast through the collision system's static collision; on a hit
// the joint moves to the contact less the heel height and, with ankle adjustment, turns by the
// rotation that takes up onto the surface normal. Bit 1 of the joint's attribute byte says
// grounded, bit 2 just landed. Without a collision system every cast misses.
#include <cmath>

#include "engine/collision/system/collision_query.h"
#include "engine/model/coord_unit.h"
#include "engine/model/model_unit.h"

namespace {

constexpr float kGroundEpsilon = 1.1920929e-7f;
constexpr uint8_t kGroundGrounded = 0x2;
constexpr uint8_t kGroundLanded = 0x4;

// The rotation (x, y, z, w) that takes up (0, 1, 0) onto the unit normal n; a normal pointing
// down takes the half turn about (0, 0, -1).
JxVector4 groundTurn(const JxVector3& n) {
    const float c = n.y;
    if (c < -0.999f) return {0.0f, 0.0f, -1.0f, 0.0f};
    const float s = std::sqrt(2.0f * (1.0f + c));
    // cross((0, 1, 0), n) = (n.z, 0, -n.x)
    return {n.z / s, 0.0f, -n.x / s, s * 0.5f};
}

}  // namespace

bool uModel::adjustJointToGround(Joint* joint, const JxVector3& from) {
    if (!mFootAdjust || !joint) return false;
    float* row = joint->mWorldMat.m[3];
    const float vx = row[0] - from.x, vy = row[1] - from.y, vz = row[2] - from.z;
    const float len = std::sqrt(vx * vx + vy * vy + vz * vz);
    JxVector3 dir = {vx, vy, vz, 0.0f};
    if (len >= kGroundEpsilon) dir = {vx / len, vy / len, vz / len, 0.0f};
    const float reach = len + mHeelHeight;
    const sCollision::Segment segment = {
        {from.x, from.y, from.z, 0.0f},
        {from.x + dir.x * reach, from.y + dir.y * reach, from.z + dir.z * reach, 0.0f}};
    // The creator's block, then every object type, every attribute, the first group, and the
    // model's own collision left out.
    sCollision::Param param(0x7fffffffu, 0x3fffffffu, 0, 0, 10, 0, 1, 1, 0, 1);
    param.setFilter(0xffffffffu, 0x3fffffffu, 1);
    param.mpIgnoreOwner = mpOwner;
    sCollision::TriangleInfo hit;
    const uint32_t result = sCollision::checkSegmentHit(segment, 0, &hit, param);
    if (!(result & 3u)) {
        joint->mAttr &= uint8_t(~(kGroundGrounded | kGroundLanded));
        return false;
    }
    const float cx = hit.position.x - from.x, cy = hit.position.y - from.y,
                cz = hit.position.z - from.z;
    const float d = std::sqrt(cx * cx + cy * cy + cz * cz) - mHeelHeight;
    const float g[3] = {from.x + dir.x * d, from.y + dir.y * d, from.z + dir.z * d};
    if (mAnkleAdjust) {
        JxVector3 n = hit.normal;
        const float nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (nl >= kGroundEpsilon) n = {n.x / nl, n.y / nl, n.z / nl, 0.0f};
        row[0] = row[1] = row[2] = 0.0f;
        const JxMatrix44 rm = coord_math::quaternionMatrix(groundTurn(n));
        const JxMatrix44 w = joint->mWorldMat;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                joint->mWorldMat.m[i][j] = w.m[i][0] * rm.m[0][j] + w.m[i][1] * rm.m[1][j] +
                                           w.m[i][2] * rm.m[2][j] + w.m[i][3] * rm.m[3][j];
            }
        }
    }
    row[0] = g[0];
    row[1] = g[1];
    row[2] = g[2];
    row[3] = 1.0f;
    if (joint->mAttr & kGroundGrounded) {
        joint->mAttr &= uint8_t(~kGroundLanded);
    } else {
        joint->mAttr |= kGroundLanded;
    }
    joint->mAttr |= kGroundGrounded;
    return true;
}
