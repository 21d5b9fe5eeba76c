/*
 * Sends each query to the installed World or, without one, to the collision system's instance,
 * turning the arguments into the types the system takes. The World pointer is one atomic shared by
 * all threads. A query loads it once, so a swap by setWorld affects only queries that load it
 * afterwards. With neither in place a query returns 0.
 */
#include "engine/collision/system/collision_query.h"

#include <atomic>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/system/area_triangles.h"

namespace {

std::atomic<sCollision::World*> gCollisionQueryWorld{nullptr};

}  // namespace

// Returns the world that was in place so that a caller can put it back; null hands the queries
// back to the system. The swap does not wait for a query still running on the old world.
sCollision::World* sCollision::setWorld(World* world) {
    return gCollisionQueryWorld.exchange(world, std::memory_order_acq_rel);
}

// A stand-in world answers first; otherwise the collision system, when one exists.
uint32_t sCollision::checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit, const Param& param) {
    if (World* world = gCollisionQueryWorld.load(std::memory_order_acquire))
        return world->checkSegmentHit(segment, flags, hit, param);
    sCollision* system = getInstance();
    // The system takes 8 bits of flags, so 0x102 arrives as 0x02, while a World gets all 32.
    return system ? system->checkSegmentHit(segment.p0, segment.p1, uint8_t(flags), hit, param) : 0;
}

uint32_t sCollision::castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                                TriangleInfo* hit, const Param& param) {
    if (World* world = gCollisionQueryWorld.load(std::memory_order_acquire))
        return world->castSphere(start, motion, sphere, hit, param);
    sCollision* system = getInstance();
    if (!system) return 0;
    // The system's cast takes an end point, not a motion: start.x 2 and motion.x 3 give 5.
    JxVector3 target = {start.x + motion.x, start.y + motion.y, start.z + motion.z, 0.0f};
    const JxSphere s{sphere.offset.x, sphere.offset.y, sphere.offset.z, sphere.radius};
    return system->castSphereQuery(&target, start, s, hit, param);
}

uint32_t sCollision::collectTriangles(const Box& box, Triangle* out, uint32_t capacity, const TriangleFilter& filter) {
    if (!out || capacity == 0) return 0;
    if (World* world = gCollisionQueryWorld.load(std::memory_order_acquire)) {
        const uint32_t n = world->collectTriangles(box, out, capacity, filter);
        // Keeps the count within the array: 12 reported for a capacity of 8 returns 8.
        return n < capacity ? n : capacity;
    }
    if (!getInstance()) return 0;
    // The box as an oriented box, the direction limit as the corner form's plane.
    JxGeomOBB shape;
    for (int r = 0; r < 3; ++r) {
        shape.mOBB.frame.m[r][0] = box.axes[r].x;
        shape.mOBB.frame.m[r][1] = box.axes[r].y;
        shape.mOBB.frame.m[r][2] = box.axes[r].z;
        shape.mOBB.frame.m[r][3] = 0.0f;
    }
    shape.mOBB.frame.m[3][0] = box.centre.x;
    shape.mOBB.frame.m[3][1] = box.centre.y;
    shape.mOBB.frame.m[3][2] = box.centre.z;
    shape.mOBB.frame.m[3][3] = 1.0f;
    shape.mOBB.extent = {box.half.x, box.half.y, box.half.z, 0.0f};
    sCollisionArea::Filter area;
    area.param = filter;
    area.usePlane = filter.useDirection ? 1 : 0;
    area.normal = filter.direction;
    area.constant = filter.dotLimit;
    // The system writes its corners straight into the caller's array, so both types need the same
    // layout; this checks the size alone.
    static_assert(sizeof(Triangle) == sizeof(sCollisionArea::AreaCorners));
    return getAreaTriangleCorners(shape, reinterpret_cast<sCollisionArea::AreaCorners*>(out), capacity, area);
}
