#include "engine/collision/system/collision_query.h"

uint32_t sCollision::checkSegmentHit(const Segment&, uint32_t, TriangleInfo*, const Param&) {
    return 0;
}

uint32_t sCollision::castSphere(const JxVector3&, const JxVector3&, const Sphere&, TriangleInfo*, const Param&) {
    return 0;
}
