// The static-collision traversal over the collision system's own objects: the broad phase's
// tree groups walk the placed objects and their separately registered parts, the query's
// parameter block becomes the traversal's filters (the system's attribute match and surface
// classes, the per-triangle filter on a hit record), and a kept hit becomes a hit record.
#pragma once

#include "engine/collision/scroll/static_query.h"
#include "engine/collision/scroll/triangle_sweep.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"

// The traversal's filters from a parameter block, answered by `system` (null: the instance).
// The block must outlive the filter (its per-triangle filter is called through it).
ScrTraverseFilter makeTraverseFilter(const sCollision::Param& param, const sCollision* system = nullptr);

// The hit record of a kept hit on a static object of the system (slot, part, item-map entry,
// triangle, the part's data pointers and the move matrix slots of the calling thread).
void toSbcInfo(const ScrHitLocation& hit, sCollision::SbcInfo* out);

// The sphere (centre moved by `offset`) moving by `motion` against the item-map entry the hit
// record names (its object's static data, part and entry, sweepSphereSbcEntry): on true the
// record names the entry's triangle that was met, `triangle` holds its corners, `edge` whether
// the contact is on an edge or corner, `planeDistance` the start centre's signed distance from
// the entry's plane. False for a record whose object or static data is gone, or whose part or
// entry lies outside that data.
bool sweepSphereSbcTriangle(sCollision::SbcInfo& hit, const JxVector3& offset, const JxVector3& motion,
                            const JxSphere& sphere, JxContact& contact, bool* edge, JxTriangle* triangle,
                            float* planeDistance);
