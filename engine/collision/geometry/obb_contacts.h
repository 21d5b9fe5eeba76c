// Oriented box pairs: the separating-axis kernel over the fifteen axes of two oriented boxes
// (three face axes of each, the nine cross products of their edges) and the contacts built on
// it. contactOBBOBB itself (both records) is in box_kernels.h; isHitOBBOBB and isHitAABBOBB
// (overlap_hit.h) run the kernel's boolean mode.
//
// The kernel reads the relative orientation through B's inverse placement, normalised, and
// the offsets through each box's inverse; normals, support corners and clipping planes use the
// rows as stored (meant to be unit length and perpendicular). Axis codes: 1-3 A's face axes,
// 4-6 B's, 7 + 3i + j A's axis i crossed with B's axis j.
//
// With a contact: a face axis gives the incident face of the other box clipped by the
// reference box's side planes (its deepest point, separation minus its depth); an edge axis,
// which must beat the best face axis by 5%, gives the nearest points of the two support edges;
// boxes apart give the incident face's corner nearest the reference box, or for an edge axis
// the nearer of the two edge-against-box contacts.
//
// A non-finite placement or extent answers false and writes nothing (not even the hit flags).
// No state; any thread.
#pragma once

#include "engine/collision/geometry/box_contacts.h"

// True when no axis separates the boxes (touching counts). Step 1 clears both records' hit
// flags. Boolean mode (`stopAtSeparation` set, `computeContact` clear): false at the first
// separating group of axes, nothing else written. With `computeContact` set and
// `stopAtSeparation` clear, both records are filled (apart boxes too, hit 0). Null records are
// skipped.
bool testOBBOBB(const JxOBB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB, bool stopAtSeparation,
                bool computeContact);
// contactOBBOBB with A as the oriented box of identity axes, centre (min + max) / 2 and half
// extents max - centre.
bool contactAABBOBB(const JxAABB& a, const JxOBB& b, JxContact* recordA, JxContact* recordB);
