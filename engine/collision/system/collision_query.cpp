#include "engine/collision/system/collision_query.h"

#include <atomic>

namespace {

std::atomic<sCollision::World*> gCollisionQueryWorld{nullptr};

}  // namespace

sCollision::World* sCollision::setWorld(World* world) {
    return gCollisionQueryWorld.exchange(world, std::memory_order_acq_rel);
}

uint32_t sCollision::checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit, const Param& param) {
    World* world = gCollisionQueryWorld.load(std::memory_order_acquire);
    return world ? world->checkSegmentHit(segment, flags, hit, param) : 0;
}

uint32_t sCollision::castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                                TriangleInfo* hit, const Param& param) {
    World* world = gCollisionQueryWorld.load(std::memory_order_acquire);
    return world ? world->castSphere(start, motion, sphere, hit, param) : 0;
}

uint32_t sCollision::collectTriangles(const Box& box, Triangle* out, uint32_t capacity, const TriangleFilter& filter) {
    World* world = gCollisionQueryWorld.load(std::memory_order_acquire);
    if (!world || !out || capacity == 0) return 0;
    const uint32_t n = world->collectTriangles(box, out, capacity, filter);
    return n < capacity ? n : capacity;
}
