// The collision system's query block and its three static-collision queries, as the effect units
// use them. Until the collision system itself is built no collision geometry exists: the queries
// report no hit and gather no triangle, unless a stand-in world (a test's) has been put in place.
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
        // The hit triangle's corners; a non-zero skip word marks a hit on geometry that
        // collectTriangles never gathers.
        JxVector3 corners[3] = {};
        uint32_t skip = 0;

        void getTriangleVertices(JxVector3* a, JxVector3* b, JxVector3* c) const {
            *a = corners[0];
            *b = corners[1];
            *c = corners[2];
        }
    };
    // An oriented box: its unit axes, its centre and its half extents along the axes.
    struct Box {
        JxVector3 axes[3];
        JxVector3 centre;
        JxVector3 half;
    };
    // The filter of a triangle gathering: a Param and, when `useDirection` is set, only triangles
    // whose unit normal n has n . direction below `dotLimit`.
    struct TriangleFilter : Param {
        bool useDirection = false;
        JxVector3 direction = {0.0f, 0.0f, 0.0f, 0.0f};
        float dotLimit = 0.0f;

        TriangleFilter() = default;
        explicit TriangleFilter(const Param& p) : Param(p) {}
    };
    // A gathered triangle: corners A, B, C (x, y, z, 0).
    struct Triangle {
        JxVector3 corners[3];
    };
    static_assert(sizeof(Triangle) == 48);

    // What answers the static-collision queries in place of the collision geometry.
    class World {
    public:
        virtual ~World() = default;
        virtual uint32_t checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit,
                                         const Param& param) = 0;
        virtual uint32_t castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                                    TriangleInfo* hit, const Param& param) = 0;
        // The static triangles touching the box that pass the filter, at most `capacity`;
        // their count. A world without triangles to gather gives none.
        virtual uint32_t collectTriangles(const Box&, Triangle*, uint32_t, const TriangleFilter&) { return 0; }
    };
    // Puts `world` in place (null: none, every query misses) and answers the one it replaces.
    // The world must outlive its time in place; queries may come from any thread.
    static World* setWorld(World* world);

    // Segment test; 0 = no hit.
    static uint32_t checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit, const Param& param);
    // Swept-sphere test from `start` along `motion`; 0 = no hit.
    static uint32_t castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                               TriangleInfo* hit, const Param& param);
    // Writes up to `capacity` triangles touching the box into `out`; their count (0 without a
    // world, an out array or a capacity).
    static uint32_t collectTriangles(const Box& box, Triangle* out, uint32_t capacity, const TriangleFilter& filter);
};
