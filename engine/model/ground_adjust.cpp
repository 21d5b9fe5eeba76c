// Ground adjustment of limb ends: a segment from a point of the limb through the joint,
// extended by the heel height; on a hit the joint moves to the contact less the heel height
// and, with ankle adjustment, turns by the rotation that takes up onto the surface normal.
// Bit 1 of the joint's attribute byte says grounded, bit 2 just landed.
#include "engine/model/ground_adjust.h"

#include <atomic>
#include <cmath>

#include "engine/model/coord_unit.h"
#include "engine/model/model_unit.h"

namespace {

std::atomic<GroundQuery*> gGroundQuery{nullptr};

constexpr float kGroundEpsilon = 1.1920929e-7f;
constexpr uint8_t kGroundGrounded = 0x2;
constexpr uint8_t kGroundLanded = 0x4;

}  // namespace

GroundQuery* getGroundQuery() { return gGroundQuery.load(std::memory_order_acquire); }

void setGroundQuery(GroundQuery* query) { gGroundQuery.store(query, std::memory_order_release); }

bool uModel::adjustJointToGround(Joint* joint, const JxVector3& from) {
    if (!mFootAdjust || !joint) return false;
    float* row = joint->mWorldMat.m[3];
    const float vx = row[0] - from.x, vy = row[1] - from.y, vz = row[2] - from.z;
    const float len = std::sqrt(vx * vx + vy * vy + vz * vz);
    JxVector3 dir = {vx, vy, vz, 0.0f};
    if (len >= kGroundEpsilon) dir = {vx / len, vy / len, vz / len, 0.0f};
    const float reach = len + mHeelHeight;
    const JxVector3 to = {from.x + dir.x * reach, from.y + dir.y * reach, from.z + dir.z * reach, 0.0f};
    GroundSegmentQuery query;
    query.mGroupMask = 0xffffffffu;
    query.mFilter = 0x3fffffffu;
    query.mAttributeMask = 1;
    query.mpIgnoredOwner = mpOwner;
    GroundHit hit;
    GroundQuery* world = getGroundQuery();
    const uint32_t result = world ? world->checkSegmentHit(from, to, query, &hit) : 0u;
    if (!(result & 3u)) {
        joint->mAttr &= uint8_t(~(kGroundGrounded | kGroundLanded));
        return false;
    }
    const float cx = hit.mPoint.x - from.x, cy = hit.mPoint.y - from.y, cz = hit.mPoint.z - from.z;
    const float d = std::sqrt(cx * cx + cy * cy + cz * cz) - mHeelHeight;
    const float g[3] = {from.x + dir.x * d, from.y + dir.y * d, from.z + dir.z * d};
    if (mAnkleAdjust) {
        JxVector3 nrm = hit.mNormal;
        const float nl = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
        if (nl >= kGroundEpsilon) nrm = {nrm.x / nl, nrm.y / nl, nrm.z / nl, 0.0f};
        // Rotation from up (0, 1, 0) to n.
        const float c = nrm.y;
        JxVector4 r;
        if (c >= -0.999f) {
            const float s = std::sqrt(2.0f * (1.0f + c));
            // cross((0, 1, 0), n) = (n.z, 0, -n.x)
            r = {nrm.z / s, 0.0f, -nrm.x / s, s * 0.5f};
        } else {
            r = {0.0f, 0.0f, -1.0f, 0.0f};
        }
        row[0] = row[1] = row[2] = 0.0f;
        const JxMatrix44 rm = coord_math::quaternionMatrix(r);
        JxMatrix44& w = joint->mWorldMat;
        JxMatrix44 out;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                out.m[i][j] = w.m[i][0] * rm.m[0][j] + w.m[i][1] * rm.m[1][j] + w.m[i][2] * rm.m[2][j] +
                              w.m[i][3] * rm.m[3][j];
            }
        }
        w = out;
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
