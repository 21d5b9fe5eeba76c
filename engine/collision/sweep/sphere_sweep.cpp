#include "engine/collision/sweep/sphere_sweep.h"

#include <cmath>

#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/sphere_cast.h"

bool sweepSphereSphere(const JxSphere& sphere, const JxSphere& other, const JxVector3& motion, float* distance,
                       JxContact* sphereRecord, JxContact* otherRecord) {
    const float move2 = vecDot(motion, motion);
    if (isHitSphereSphere(sphere, other) || move2 < kJxEpsilon) {
        const bool hit = contactSphereSphere(sphere, other, sphereRecord, otherRecord);
        castStore(distance, 0.0f);
        return hit;
    }
    const JxVector3 c1{sphere.x, sphere.y, sphere.z, 0.0f};
    const JxVector3 c2{other.x, other.y, other.z, 0.0f};
    const JxSphere grown{other.x, other.y, other.z, sphere.r + other.r};
    JxContact w = castBlankRecord(c1);
    float t = 0.0f;
    if (!castRaySphere(JxRay{c1, vecNormalize(motion)}, grown, &t, &w, otherRecord)) return false;
    const bool result = move2 > t * t;
    castStore(distance, t);
    // From the centre at the touch to the touching point; two points (both radii 0) touch at
    // the other's centre.
    const JxVector3 toOther = vecSub(c2, w.point);
    const float gap = vecLength(toOther);
    const JxVector3 k = gap < kJxEpsilon ? JxVector3{0.0f, 0.0f, 0.0f, 0.0f} : vecScale(toOther, sphere.r / gap);
    castFill(sphereRecord, vecAdd(w.point, k), w.normal, 0.0f, t, result);
    if (otherRecord) {
        otherRecord->point = vecAdd(otherRecord->point, k);
        otherRecord->separation = 0.0f;
        otherRecord->hit = result ? 1 : 0;
    }
    return result;
}
