// Box kernels: outside codes, edge and face tables, closest points, slab tests and squared
// distances of axis-aligned boxes against points, lines, rays and segments, closest points of
// oriented boxes, the cross-section of an oriented box by a plane, the clipping of a convex
// polygon by a plane, the comparison of two intervals, the point and segment tests of oriented
// boxes and the contact of two oriented boxes.
//
// Outside code of a point against a box: bit 1 x < min.x, 2 x > max.x, 4 y < min.y, 8 y >
// max.y, 16 z < min.z, 32 z > max.z (strict, so the boundary is inside). One bit names a face
// region, two bits of different axes an edge region, three a corner region.
//
// Edges 0-11 run (x0 y1 z1)-(x1 y1 z1), (x1 y1 z1)-(x1 y0 z1), (x1 y0 z1)-(x0 y0 z1),
// (x0 y0 z1)-(x0 y1 z1), (x0 y1 z0)-(x1 y1 z0), (x1 y1 z0)-(x1 y0 z0), (x1 y0 z0)-(x0 y0 z0),
// (x0 y0 z0)-(x0 y1 z0), (x0 y1 z0)-(x0 y1 z1), (x1 y1 z0)-(x1 y1 z1), (x1 y0 z0)-(x1 y0 z1),
// (x0 y0 z0)-(x0 y0 z1).
//
// An oriented box (JxOBB) is a frame whose rows 0-2 are its axes (they may carry a scale) and
// row 3 its centre, with half extents; tests in box space carry the other shape through the
// frame's full 4x4 inverse (the identity when the determinant is exactly 0), where the box is
// the axis-aligned box from -extent to +extent. Boxes are closed: touching counts.
//
// NaN or infinite inputs answer false and write no NaN. No state; any thread.
#pragma once

#include "engine/collision/geometry/distance_kernels.h"

// Slab test of the segment against the box along the segment's unit direction, the axes taken
// in the order x, z, y; a direction component below 0.001 counts as parallel to that slab, and
// the segment then meets the box only when p0 lies within the slab. `distance` receives the
// distance from p0 at which the segment enters the box (negative when p0 lies inside). A
// segment whose squared length is below kJxEpsilon is its point p0: distance 0, true when p0
// lies in the box.
bool intersectAABBSegment(const JxAABB& box, const JxLineSegment& segment, float* distance);
// The segment, carried into box space, meets the box.
bool isHitOBBSegment(const JxOBB& box, const JxLineSegment& segment);
// The point, carried into box space, lies within -extent..+extent, bounds included.
bool isHitOBBPoint(const JxOBB& box, const JxVector3& point);

// [SECTION] Axis-aligned boxes

int aabbOutcode(const JxAABB& box, const JxVector3& point);
inline int aabbRegionCode(const JxAABB& box, const JxVector3& point) { return aabbOutcode(box, point); }
// The point clamped to the box (required output); returns the squared distance.
float closestAABBPoint(const JxAABB& box, const JxVector3& point, JxVector3* closest);
// The squared distance alone, or with the nearest point.
float distSqAABBPoint(const JxAABB& box, const JxVector3& point, JxVector3* nearest = nullptr);
// Edge k when flags[k] is set (then true), else false and nothing written.
bool getAABBEdge(const JxAABB& box, JxLineSegment* edge, const uint8_t flags[12], int k);
// The flags of the edges lying on the faces of the mask (all twelve for mask 0).
void aabbEdgeMaskOfFaces(int faceMask, uint8_t flags[12]);
// The four corners of the face of a one-bit code, in order around it; false for other codes.
bool getAABBFaceCorners(JxVector3* c0, JxVector3* c1, JxVector3* c2, JxVector3* c3, const JxAABB& box, int face);
// The edge of a two-bit code, along its free axis from minimum to maximum; false otherwise.
bool getAABBRegionEdge(JxLineSegment* edge, const JxAABB& box, int code);
// The corner of a three-bit code; false otherwise.
bool getAABBRegionCorner(JxVector3* corner, const JxAABB& box, int code);
// The edges of a region: 4 (a face's loop), 1 (an edge), 3 (a corner's edges along x, y and z
// in that order) or 0.
int getAABBRegionEdges(JxLineSegment* edges, const JxAABB& box, int code);

// Slab tests along x, y, z: a direction component below 0.001 counts as parallel (then the
// origin must lie within that slab). The entry parameter (not clamped: negative for a ray
// starting inside) goes to `t`; touching counts. The ray test also fails on an axis whose two
// slab parameters are both negative.
bool intersectAABBLine(const JxAABB& box, const JxLine& line, float* t);
bool intersectAABBRay(const JxAABB& box, const JxRay& ray, float* t);
// The smallest squared distance from the line or ray to the box edges flagged by the face
// mask (mask 0: all), with that edge's line or ray parameter; kJxNoCrossing for no edge.
float distSqAABBEdgesLine(const JxAABB& box, const JxLine& line, int faceMask, float* t);
float distSqAABBEdgesRay(const JxAABB& box, const JxRay& ray, int faceMask, float* t);
// Squared distances to the box with the parameter (or distance along the segment) of the
// primitive's point nearest it; 0 with the entry parameter when they meet.
float distSqAABBLine(const JxAABB& box, const JxLine& line, float* t);
float distSqAABBRay(const JxAABB& box, const JxRay& ray, float* t);
float distSqAABBSegment(const JxAABB& box, const JxLineSegment& segment, float* distance);
float distSqAABBSegment(const JxAABB& box, const JxLineSegment& segment);

// Contact of the box with the segment; `distance` receives the distance from p0 along the
// segment (every output may be null; contact rules as in box_contacts.h).
// - A segment shorter than sqrt(kJxEpsilon) is its point p0: distance 0 and contactAABBPoint.
// - Apart: the distance of the segment's point nearest the box, and with a record the point
//   contact of that point (false). Without a record the answer is false.
// - Crossing: true. The shallowest way out, from the box axes crossed with the segment
//   (an axis whose two intervals coincide is skipped) and the pair contact of the segment's
//   bounding box with the box, gives the separation S and the normal; the segment pushed out
//   by 1.1 S gives the distance along it and the box's point nearest it.
bool contactAABBSegment(const JxAABB& box, const JxLineSegment& segment, JxContact* contactForBox, float* distance);

// Convex polygon clipped to the side n.x + d >= 0: kept vertices with their plane values,
// crossing points with value 0; outputs sized for count + 1. False (count 0) when nothing is
// left or the input is empty.
bool clipPolygonByPlane(const JxPlane& plane, const JxVector3* vertices, int count, JxVector3* out, float* values,
                        int* outCount);
inline bool clipPolygonPlane(const JxPlane& plane, const JxVector3* vertices, int count, JxVector3* out,
                             float* values, int* outCount) {
    return clipPolygonByPlane(plane, vertices, count, out, values, outCount);
}
// [min1, max1] against [min2, max2]: 2 (nothing written) for two points or equal intervals;
// 0 apart, with the gap and side 0 (interval 1 above) or 1 (below); 1 overlapping, with the
// smaller penetration as a negative gap and its side.
int compareIntervals(float min1, float max1, float min2, float max2, float* gap, uint8_t* side);
inline int classifyIntervals(float min1, float max1, float min2, float max2, float* gap, uint8_t* side) {
    return compareIntervals(min1, max1, min2, max2, gap, side);
}

// [SECTION] Oriented boxes

// The point's nearest point of the box (required, in world space); returns the squared
// distance measured in box space (the world's for axes of unit length).
float closestOBBPoint(const JxOBB& box, const JxVector3& point, JxVector3* closest);
// The same nearest point; returns the squared world distance to it.
float distSqOBBPoint(const JxOBB& box, const JxVector3& point, JxVector3* nearest);
// The box's cross-section by the plane: one segment for each face whose edges the plane cuts
// (segments needs room for six); returns the count (0 when the plane misses the box).
int sliceOBBByPlane(const JxOBB& box, const JxPlane& plane, JxLineSegment* segments);
inline int sectionOBBPlane(const JxOBB& box, const JxPlane& plane, JxLineSegment* segments) {
    return sliceOBBByPlane(box, plane, segments);
}

// The frame's inverse as box space uses it: the identity when the determinant is 0.
JxMatrix44 obbInverseFrame(const JxOBB& box);

// Contact of two oriented boxes: testOBBOBB (obb_contacts.h) with a contact built on two
// working records, each copied into the caller's record when given. True when no axis
// separates them; a non-finite placement answers false and writes nothing.
bool contactOBBOBB(const JxOBB& a, const JxOBB& b, JxContact* contactA, JxContact* contactB);
