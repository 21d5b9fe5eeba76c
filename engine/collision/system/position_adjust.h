// A convex cast through the collision system's world (on the candidate walk when a buffer is
// given) whose kept hit is carried into world space, defined beside the static queries. The
// position adjustment itself walks with its own work record (sCollision::setupAdjust*Callbacks).
#pragma once

#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/system/collision_system.h"

// Casts `shape` (relative to `start`) by `motion`; 1 with the kept hit in `info` (its point,
// normal and plane in world space), 0 for no hit.
uint32_t colCastConvex(sCollision& system, const JxGeometry& shape, const JxVector3& start, const JxVector3& motion,
                       const sCollision::Param& param, const sCollision::cResultBuffer* candidates, ScrConvexCast* info);
// A kept hit of a moving object brought from its frame to the world.
void colCastToWorld(ScrConvexCast* info);
