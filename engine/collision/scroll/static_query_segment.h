// The per-element tests of the segment cast through static collision: a segment from p0 along
// its direction D = p1 - p0 against one triangle, one two-triangle entry (a quad of one plane)
// or one planar cell, each giving the fraction of D at the crossing. They only decide whether
// the element is met nearer than the best fraction so far; the cast keeps the hit.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"

// Triangles of live owners (animated meshes) may be degenerate: an edge shorter than
// sqrt(kJxEpsilon), the first two edges within 1e-7 of parallel, or twice the area below 0.01.
bool isDegenerateLiveTriangle(const JxTriangle& triangle);

// The segment (p0, direction) against the triangle with unit normal n: the crossing's fraction
// t in 0..1, not beyond `best`, with the crossing within a 0.1 slack of every edge (on the
// triple product n.((X - P) x (Y - X))), an outside crossing never more than 0.1 from the
// edge it lies beyond. One-sided: a segment along the normal (n.D > 0)
// misses; both: a segment within 1e-4 of parallel (|n.D|) misses.
bool castSegmentTriangleFraction(const JxVector3& p0, const JxVector3& direction, const JxTriangle& triangle,
                                 const JxVector3& normal, float best, bool twoSided, float* fraction);
// Whether castSegmentTriangleFraction refuses the segment before the inside test: by the side
// and parallel rules and the plane crossing alone, from one corner of the triangle (the same
// sums, so a segment this passes gets the same answer from the full test).
bool segmentMissesTrianglePlane(const JxVector3& p0, const JxVector3& direction, const JxVector3& corner,
                                const JxVector3& normal, float best, bool twoSided);
// The same, but a segment parallel to the plane (|n.D| < 1e-4) is not refused: it meets the
// triangle where it passes within 0.001 of an edge, at the fraction of its point nearest that
// edge (the smallest over the edges), tested against `best` only. One-sided, n.D > 0 still
// misses first.
bool castSegmentTriangleEdgesFraction(const JxVector3& p0, const JxVector3& direction, const JxTriangle& triangle,
                                      const JxVector3& normal, float best, bool twoSided, float* fraction);

// The segment against a quad entry: the plane of the first triangle (normal n, through its
// first vertex), the corners c1, c2, c3 of the first triangle and c4 of the second. The
// crossing inside (c1, c2, c3) is the first triangle (`second` false), inside (c1, c2, c4) the
// second. One-sided: a unit direction along the normal misses; both: one within 1e-4 of
// parallel.
bool castSegmentQuadFraction(const JxVector3& p0, const JxVector3& direction, const JxVector3& normal,
                             const JxVector3& planePoint, const JxVector3& c1, const JxVector3& c2,
                             const JxVector3& c3, const JxVector3& c4, float best, bool twoSided, float* fraction,
                             bool* second);
