// The sphere and capsule tests against the planar cells of height fields: a level cell as a
// horizontal rectangle (ScrRectXZ: four x-z corners and the height, facing up), a cell whose two
// triangles share one plane as a QuadPatch (static_query.h). They carry the cell records over to
// the scroll-face contacts and sweeps (scroll_face_contacts.h, sphere_face_sweep.h,
// capsule_sweep.h), whose rules and records they answer with; `edgeCode` receives the region
// code of the touch there (0 on the face, else the edge or corner met). Beside them the
// segment-triangle distance of the capsule tests. No state; any thread; no allocation.
#pragma once

#include "engine/collision/geometry/plane_cast.h"
#include "engine/collision/geometry/scroll_face_contacts.h"
#include "engine/collision/scroll/static_query.h"

// The patch as the scroll-face routines' quad record.
ScrQuad quadOfPatch(const QuadPatch& patch);

// The sphere at rest against the patch: true on contact (travel 0).
bool contactSphereQuadPatch(const JxSphere& sphere, const QuadPatch& patch, JxContact& contact,
                            int* edgeCode);

// The sphere moving by `motion` against the rectangle or the patch; with `oneSided` a motion
// leaving the face's front (upward for the rectangle) never hits. The travel is a length along
// the motion.
bool sweepSphereFlatRect(const JxSphere& sphere, const ScrRectXZ& rect, const JxVector3& motion,
                         JxContact& contact, int* edgeCode, bool oneSided);
bool sweepSphereQuadPatch(const JxSphere& sphere, const QuadPatch& patch, const JxVector3& motion,
                          JxContact& contact, int* edgeCode, bool oneSided);
// The same for a capsule; the contact is the capsule's, oriented as that of the sphere sweeps.
bool sweepCapsuleFlatRect(const JxCapsule& capsule, const ScrRectXZ& rect, const JxVector3& motion,
                          JxContact& contact, int* edgeCode, bool oneSided);
bool sweepCapsuleQuadPatch(const JxCapsule& capsule, const QuadPatch& patch,
                           const JxVector3& motion, JxContact& contact, int* edgeCode,
                           bool oneSided);

// The squared distance between the segment and the triangle (0 when they meet); `distance`
// (may be null) receives the distance along the segment of its point nearest the triangle.
float distSqSegmentTriangle(const JxTriangle& triangle, const JxLineSegment& segment,
                            float* distance);
