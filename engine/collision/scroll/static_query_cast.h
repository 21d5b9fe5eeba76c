// The segment cast through static collision: the callbacks that put the segment into each
// object's frame and test its triangles and quads, keeping only the nearest hit, and the
// query that builds the cast record, picks the shape the traversal runs with and turns the
// kept hit into the result.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/static_query.h"

// What the segment query reports: the hit's location, its plane (normal, d with n.x + d = 0),
// point and reversed direction (minus the unit direction), in the world; the fraction of the
// segment.
struct ScrSegmentResult {
    ScrHitLocation hit;
    JxPlane plane{};
    JxVector3 point{};
    JxVector3 reversed{};
    float fraction = 0.0f;
};

// The cast record, on the query's stack. The current pointers select the world values or
// those of the moving object entered last.
struct ScrSegmentCast {
    JxVector3 position{0, 0, 0, 0};  // zero: the segment cast has neither position nor motion
    JxVector3 motion{0, 0, 0, 0};
    const JxVector3* currentPosition = &position;
    const JxVector3* currentMotion = &motion;
    JxVector3 positionAtHit{0, 0, 0, 0};
    JxVector3 motionAtHit{0, 0, 0, 0};
    ScrHitLocation hit;  // the kept hit's location
    bool contactHit = false;
    bool meshHit = false;
    JxLineSegment worldSegment{};
    JxLineSegment objectSegment{};
    const JxLineSegment* currentSegment = &worldSegment;
    JxVector3 worldDirection{}, objectDirection{};
    JxVector3 worldUnit{}, objectUnit{};
    JxVector3 worldLengths{}, objectLengths{};  // the length in x, y and z
    const JxVector3* currentDirection = &worldDirection;
    const JxVector3* currentUnit = &worldUnit;
    const JxVector3* currentLength = &worldLengths;
    JxVector3 hitPoint{0, 0, 0, 0};
    JxVector3 reversed{0, 0, 0, 0};
    JxPlane plane{0, 0, 0, 0};
    bool twoSided = false;
    bool pointQuery = false;  // the two points coincide: the point's own test
    float bestFraction = 3.4028235e38f;
    float bestSeparation = 3.4028235e38f;
    float travel = 0.0f;
    ScrSegmentResult* result = nullptr;
};

// The stage `setupStage` of the work record with the segment cast's callbacks (one-sided or
// two-sided; the edge tests when the filter's edge-contact byte is set), the owner and filter.
void setupCastCallbacks(void* owner, TraverseWork& work, const ScrTraverseFilter& param, bool twoSided);

// The traversals a segment query may run: traverseAll or a re-test over earlier hits.
using ScrTraversal = uint32_t (*)(const JxGeometry* shape, TraverseWork& work);

// Casts the segment p0 -> p1 through the work record's world and returns 0 for no hit, else
// the hit's surface class; `result` (optional) receives the nearest hit in the world. Segments
// shorter than 3000 pick objects and parts with their box widened by 1.0 and walk the parts'
// hierarchies by the segment's slab test (boxes widened by 0.125, nothing beyond the best hit so
// far); longer ones walk with the segment.
// Two points that coincide make a point query: the surfaces the point lies on (within 0.001)
// count, at fraction 0.
uint32_t findHitsSegment(const JxVector3& p0, const JxVector3& p1, bool twoSided, ScrSegmentResult* result,
                         TraverseWork& work, ScrTraversal traversal = sCollision::traverseAll);

// The stage callbacks (owner unused; info the ScrSegmentCast).
uint32_t castSegmentTriangle(void* owner, ScrHitLocation& hit, void* info);
uint32_t castSegmentTriangleTwoSided(void* owner, ScrHitLocation& hit, void* info);
uint32_t castSegmentTriangleEdges(void* owner, ScrHitLocation& hit, void* info);
uint32_t castSegmentTriangleEdgesTwoSided(void* owner, ScrHitLocation& hit, void* info);
uint32_t castSegmentQuad(void* owner, ScrHitLocation& hit, void* info);
uint32_t castSegmentQuadTwoSided(void* owner, ScrHitLocation& hit, void* info);
// The cellQuadTest: a level or planar height-field cell met as one piece, from above (against
// its normal) only whatever the sides asked for; the selector names the triangle holding the
// crossing.
uint32_t castSegmentCell(void* owner, TraverseWork& work, void* info);
// The unitStep: the entry walk of the unit (its view for the calling thread) with
// castSegmentGeometry, which casts the current segment at one entry's shape and keeps the hit
// when nearer by isNearerHit (fraction = the travel over the segment's length).
uint32_t castSegmentUnit(void* owner, const JxGeometry* shape, TraverseWork& work,
                         uScrollCollisionGeometry* unit, void* info);
struct ScrGeometryUnit;
bool castSegmentUnitView(void* owner, const JxGeometry* shape, TraverseWork& work,
                         const ScrGeometryUnit& unit, void* info);
bool castSegmentGeometry(void* caller, TraverseWork& work, ScrHitLocation& hit,
                         const JxGeometry& shape, void* user, const ScrGeometryUnit& unit,
                         uint32_t index);
void beginStaticSegmentCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);
void beginMovingSegmentCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);

// The calling thread's swept box of set `set` (0-5) for a convex cast record: the box of the
// cast's shape over its motion; null for a shape that is not a sphere, capsule or box.
struct ScrConvexCast;
JxGeomAABB* computeSweptQueryBox(const ScrConvexCast& info, uint32_t set);
