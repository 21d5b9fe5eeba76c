#include "engine/collision/sweep/plane_sweep.h"

#include <cmath>

#include "engine/collision/sweep/cast_records.h"

namespace {

constexpr float kPsParallel = 1e-5f;
constexpr float kPsFlat = 0.001f;

// Crossing of the horizontal plane at height parameter t; the facing normal is +Y when the
// start lies on or above the plane.
bool psCastXZ(const JxVector3& from, const JxVector3& dir, float d, float* distance, JxContact* casterRecord,
              JxContact* planeRecord) {
    if (std::fabs(dir.y) < kPsFlat) return false;
    const float f = from.y + d;
    const float t = -f / dir.y;
    if (t < 0.0f) return false;
    const JxVector3 p = castAt(from, dir, t);
    const JxVector3 facing{0.0f, f >= 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
    castStore(distance, t);
    castFill(casterRecord, p, castNeg(facing), 0.0f, t, true);
    castFill(planeRecord, p, facing, 0.0f, t, true);
    return true;
}

}  // namespace

bool castLinePlane(const JxLine& line, const JxPlane& plane, float* distance, JxContact* lineRecord,
                   JxContact* planeRecord) {
    const JxVector3 n = castPlaneNormal(plane);
    const float s = vecDot(n, line.dir);
    const bool result = !castWithin(s, kPsParallel);
    float t = 0.0f;
    if (result) {
        const float f = castPlaneValue(plane, line.from);
        if (std::fabs(f) > kJxEpsilon) t = -f / s;
    }
    const JxVector3 p = castAt(line.from, line.dir, t);
    castStore(distance, t);
    castFill(lineRecord, p, castNeg(n), 0.0f, t, result);
    castFill(planeRecord, p, n, 0.0f, 0.0f, result);
    return result;
}

bool castRayPlaneXZ(const JxRay& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord) {
    return psCastXZ(ray.from, ray.dir, d, distance, rayRecord, planeRecord);
}

bool castRayYPlaneXZ(const JxRayY& ray, float d, float* distance, JxContact* rayRecord, JxContact* planeRecord) {
    return psCastXZ(JxVector3{ray.x, ray.y, ray.z, 0.0f}, JxVector3{0.0f, ray.dir, 0.0f, 0.0f}, d, distance,
                    rayRecord, planeRecord);
}
