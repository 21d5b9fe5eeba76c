// Geometry units in the static-collision queries: the per-entry walk of one unit (called from
// the stage's unitStep callback), the convex casts' unitStep and per-entry test, and the
// per-thread scratch shapes those tests cast with.
//
// ScrGeometryUnit is the view of a scroll-collision geometry unit the walk reads: identity and
// owner, type and group bits, its box, whether it moves (matrix and inverse, object frame to
// world and back, of the calling thread's current matrix slot) and its entries, each a shape
// in the unit's frame with an active flag, an attribute word and a box (scrUnitView).
#pragma once

#include <cstdint>

#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_query.h"

using ScrGeometryEntry = uScrollCollisionGeometry::Entry;

struct ScrGeometryUnit {
    const void* identity = this;  // what the filter's excluded unit (kind 2) is compared with
    const void* owner = nullptr;
    uint32_t typeBits = 0xffffffff;
    uint32_t groupBits = 1;
    JxAABB bounds{};  // in the world
    bool moving = false;
    const JxMatrix44* matrix = nullptr;   // unit frame to world (moving units)
    const JxMatrix44* inverse = nullptr;  // world to unit frame
    const ScrGeometryEntry* entries = nullptr;
    uint32_t count = 0;
    uScrollCollisionGeometry* source = nullptr;  // the unit viewed, when there is one
};

// The view of `unit` with the matrices of the calling thread's current slot (`work`'s slot).
ScrGeometryUnit scrUnitView(uScrollCollisionGeometry& unit, const TraverseWork& work);

// The per-entry test of traverseObjectParts: (caller; work, hit, entry shape, user, unit,
// entry index) -> true on a hit.
using ScrEntryTest = bool (*)(void* caller, TraverseWork& work, ScrHitLocation& hit,
                              const JxGeometry& shape, void* user, const ScrGeometryUnit& unit,
                              uint32_t index);

// Walks the entries of one unit: nothing for the excluded unit (kind 2) or a unit whose type or
// group bits miss the masks, or whose bounds `shape` (when given) does not meet. Enters the unit
// (beginMoving for a moving unit, beginStatic otherwise, with a filter box for a box query
// shape), then offers every active entry with a shape whose attribute word matches, that passes
// the hit filter and whose box meets the filter to `entryTest`. 1 when any entry answered true;
// every entry is visited.
uint8_t traverseObjectParts(const JxGeometry* shape, TraverseWork& work,
                            const ScrGeometryUnit& unit, void* user, void* caller,
                            ScrEntryTest entryTest);

// The unitStep of the convex casts: the entry walk of the unit's view with castConvexGeometry.
uint32_t castConvexUnit(void* owner, const JxGeometry* shape, TraverseWork& work, uScrollCollisionGeometry* unit,
                        void* info);
bool castConvexUnitView(void* owner, const JxGeometry* shape, TraverseWork& work, const ScrGeometryUnit& unit,
                        void* info);
// One entry against the cast (the ScrConvexCast in the work record's info): the static contact
// for a motion shorter than sqrt(kJxEpsilon), else the sweep; kept when nearer by isNearerHit.
bool castConvexGeometry(void* caller, TraverseWork& work, ScrHitLocation& hit,
                        const JxGeometry& shape, void* user, const ScrGeometryUnit& unit,
                        uint32_t index);

// The scratch sets, and the calling thread's scratch shape of `shape`'s kind (segment, sphere,
// capsule, box, oriented box, triangle) in `set`: a copy of the shape moved by `offset`. Null
// for any other kind or a set past the count. Each thread slot has its own shapes.
constexpr uint32_t kScrScratchSets = 6;
JxGeometry* getScratchShape(void* owner, const JxGeometry& shape, uint32_t set,
                            const JxVector3& offset);

// The attribute word of a hit record naming a unit's entry (0 past its entries).
uint32_t scrUnitAttribute(const ScrHitLocation& hit);
