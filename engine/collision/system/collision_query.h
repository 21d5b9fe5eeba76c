// The collision system's query block and its two static-collision queries, as the effect units
// use them. Until the collision system itself is built no collision geometry exists: both
// queries report no hit, unless a stand-in world (a test's) has been put in place.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class sCollision {
public:
    // Filter of a collision query: group mask, attribute mask, a third filter word and seven
    // further words, in the constructor's order.
    struct Param {
        uint32_t mGroupMask = 0;
        uint32_t mAttrMask = 0;
        uint32_t mFilter = 0;
        uint32_t mWords[7] = {};

        Param() = default;
        Param(uint32_t groupMask, uint32_t attrMask, uint32_t filter, uint32_t w0, uint32_t w1,
              uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5, uint32_t w6)
            : mGroupMask(groupMask), mAttrMask(attrMask), mFilter(filter), mWords{w0, w1, w2, w3, w4, w5, w6} {}
    };
    struct Segment {
        JxVector3 p0;
        JxVector3 p1;
    };
    struct Sphere {
        JxVector3 offset;  // centre offset from the cast start
        float radius;
    };
    // What a hit reports: the contact point, the surface normal, the fraction of the way; a
    // non-zero kind says the nearest contact is the second point.
    struct TriangleInfo {
        JxVector3 position = {0.0f, 0.0f, 0.0f, 0.0f};
        JxVector3 normal = {0.0f, 0.0f, 0.0f, 0.0f};
        float t = 0;
        uint32_t attr = 0;
        uint32_t kind = 0;
        JxVector3 position2 = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    // What answers the static-collision queries in place of the collision geometry.
    class World {
    public:
        virtual ~World() = default;
        virtual uint32_t checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit,
                                         const Param& param) = 0;
        virtual uint32_t castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                                    TriangleInfo* hit, const Param& param) = 0;
    };
    // Puts `world` in place (null: none, every query misses) and answers the one it replaces.
    // The world must outlive its time in place; queries may come from any thread.
    static World* setWorld(World* world);

    // Segment test; 0 = no hit.
    static uint32_t checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit, const Param& param);
    // Swept-sphere test from `start` along `motion`; 0 = no hit.
    static uint32_t castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                               TriangleInfo* hit, const Param& param);
};
