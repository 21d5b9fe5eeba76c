// The sphere, capsule and box casts through static collision: the begin callbacks that carry
// the cast into each object's frame, the per-triangle and per-entry tests that decide whether
// a new contact replaces the kept hit, and the query that runs them.
//
// Two kinds of hit: a static hit touches at the start (travel 0, fraction 0), a moving hit is
// the first touch along the motion (fraction = travel / |motion|). A kept static hit refuses
// every moving one; a later static hit replaces it only when deeper by more than 0.001 (the
// kept separation is stored 0.001 below its contact's), or when it is a sphere in front of its
// plane replacing one whose centre was behind; among moving hits the earlier one wins, with
// the tie-break of compareAdjustHits.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/scroll/static_query.h"

// The convex-cast record of one query, on the caller's stack.
struct ScrConvexCast {
    JxVector3 position{0, 0, 0, 0};  // world start
    JxVector3 motion{0, 0, 0, 0};
    JxVector3 end{0, 0, 0, 0};       // position + motion
    JxVector3 objectPosition{0, 0, 0, 0};
    JxVector3 objectMotion{0, 0, 0, 0};
    const JxVector3* currentPosition = &position;
    const JxVector3* currentMotion = &motion;
    const JxGeometry* queryShape = nullptr;    // sphere (centre offset), capsule or box, relative to the start
    const JxGeometry* currentShape = nullptr;  // the query shape or one of the object-frame shapes
    JxGeomSphere objectSphere;
    JxGeomCapsule objectCapsule;
    JxGeomOBB objectBox;
    JxAABB queryBox{};
    JxVector3 queryExtents{0, 0, 0, 0};
    JxVector3 positionAtHit{0, 0, 0, 0};
    JxVector3 motionAtHit{0, 0, 0, 0};
    ScrHitLocation hit;  // the kept hit
    bool meshHit = false;
    JxVector3 hitPoint{0, 0, 0, 0};
    JxVector3 reversed{0, 0, 0, 0};  // the kept contact's normal reversed: the surface's side
    JxPlane plane{0, 0, 0, 0};       // the element's plane
    float bestFraction = 3.4028235e38f;
    float bestSeparation = 3.4028235e38f;
    JxContact kept{};
    float faceOverEdgeTolerance = 0.0f;
    bool edgeHit = false;
    bool hitFound = false;
    bool behindPlane = false;
    const ScrTraverseFilter* param = nullptr;

    explicit ScrConvexCast(float faceOverEdge = 0.0f);
    // Before a query: no hit kept.
    void reset();
    // The box of the object-frame sphere or capsule over the object-frame motion, widened by
    // 0.01 on every side.
    void getObjectFrameBounds(JxAABB* out) const;
};

// The box of `shape` (a sphere about its centre offset, a capsule or a box, relative to
// `position`) over the motion; false for any other kind.
bool convexSweptBox(const JxGeometry& shape, const JxVector3& position, const JxVector3& motion, JxAABB* out);

// The moving-hit tie-break: false for f = 0 or while a static hit is kept. Within 0.001 of the
// kept fraction a floor (by the filter's surface class) is preferred; otherwise the earlier
// fraction wins, and a later face contact replaces a kept edge contact within `tolerance`.
bool compareAdjustHits(float fraction, const JxVector3& contactNormal, const ScrHitLocation& hit,
                       const ScrConvexCast& info, const JxVector3& triangleNormal, float tolerance);

// triangleTest callbacks (info: the ScrConvexCast) -> 1 when the hit is kept.
uint32_t castSphereTriangle(void* owner, ScrHitLocation& hit, void* info);
uint32_t castCapsuleTriangle(void* owner, ScrHitLocation& hit, void* info);
uint32_t castBoxTriangle(void* owner, ScrHitLocation& hit, void* info);
// quadTest of the sphere cast: a two-triangle entry with its edge bytes.
uint32_t castSphereQuad(void* owner, ScrHitLocation& hit, void* info);
// The sphere test itself, on a sphere already in the current frame.
uint32_t testSphereTriangle(ScrHitLocation& hit, const JxVector3& position, const JxVector3& motion,
                            const JxSphere& sphere, ScrConvexCast& info);

void beginStaticSphereCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);
void beginMovingSphereCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);
void beginStaticCapsuleCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);
void beginMovingCapsuleCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);
void beginStaticBoxCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);
void beginMovingBoxCast(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info);

// The query box of a sphere cast: the sphere widened by 0.01, its extents the radius.
void setSphereQueryBounds(const JxSphere& sphere, ScrConvexCast& info);

// Casts `shape` (a JxGeomSphere, JxGeomCapsule or JxGeomAABB relative to `start`) by `motion`
// through the work record's world with the filter's masks: the stage of its kind (the sphere
// and capsule casts with their height-field cell tests, cell_cast.h; every kind with the
// geometry-unit step castConvexUnit, unit_cast.h), the swept box as the walk's shape. Returns
// non-zero when a hit is kept in `info` (reset first). `withQuad` gives the sphere cast the
// two-triangle entry test.
uint32_t castConvex(const JxGeometry& shape, const JxVector3& start, const JxVector3& motion, TraverseWork& work,
                    ScrConvexCast& info, bool withQuad = false,
                    uint32_t (*traversal)(const JxGeometry*, TraverseWork&) = sCollision::traverseAll);
