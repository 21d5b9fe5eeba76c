#include "engine/collision/system/collision_query.h"

#include <atomic>

#include "engine/collision/geometry/geometry_shape.h"

namespace {

std::atomic<sCollision::World*> gCollisionQueryWorld{nullptr};

}  // namespace

sCollision::World* sCollision::setWorld(World* world) {
    return gCollisionQueryWorld.exchange(world, std::memory_order_acq_rel);
}

// A stand-in world answers first; otherwise the collision system, when one exists.
uint32_t sCollision::checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit, const Param& param) {
    if (World* world = gCollisionQueryWorld.load(std::memory_order_acquire))
        return world->checkSegmentHit(segment, flags, hit, param);
    sCollision* system = getInstance();
    return system ? system->checkSegmentHit(segment.p0, segment.p1, uint8_t(flags), hit, param) : 0;
}

uint32_t sCollision::castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                                TriangleInfo* hit, const Param& param) {
    if (World* world = gCollisionQueryWorld.load(std::memory_order_acquire))
        return world->castSphere(start, motion, sphere, hit, param);
    sCollision* system = getInstance();
    if (!system) return 0;
    JxVector3 target = {start.x + motion.x, start.y + motion.y, start.z + motion.z, 0.0f};
    const JxSphere s{sphere.offset.x, sphere.offset.y, sphere.offset.z, sphere.radius};
    return system->castSphereQuery(&target, start, s, hit, param);
}

uint32_t sCollision::collectTriangles(const Box& box, Triangle* out, uint32_t capacity, const TriangleFilter& filter) {
    World* world = gCollisionQueryWorld.load(std::memory_order_acquire);
    if (!world || !out || capacity == 0) return 0;
    const uint32_t n = world->collectTriangles(box, out, capacity, filter);
    return n < capacity ? n : capacity;
}
