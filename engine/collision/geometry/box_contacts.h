// Contacts of boxes at rest: an axis-aligned or oriented box against a point, an infinite line,
// a ray, a sphere and a capsule, and two axis-aligned boxes against each other. The segment
// contact of an axis-aligned box is contactAABBSegment (box_kernels.h); the oriented-box pair
// is in obb_contacts.h.
//
// The rules of sphere_contacts.h hold: the first record belongs to the first shape, each
// normal points from its shape toward the other, both records of a call carry the same
// separation (positive apart, negative by the overlap depth), travel 0 and the hit byte, and
// every output may be null. A working record that a routine fills through another starts with
// separation FLT_MAX, zero point and normal, travel 0 and hit 0.
//
// Oriented-box routines carry the other shape into box space through the frame's full inverse
// (the identity when its determinant is exactly 0), answer there against the box from -extent
// to +extent, and carry the records back: points by the frame, normals by its upper 3x3 part,
// renormalised when at least kJxEpsilon long. Separations and parameters stay box-space
// values, which are the world's for a rigid frame.
//
// A NaN or infinite coordinate, radius or placement answers false and writes nothing. No
// state; any thread.
#pragma once

#include "engine/collision/geometry/box_kernels.h"
#include "engine/core/matrix44.h"

// A working record: zero point and normal, separation FLT_MAX, travel 0, hit 0.
JxContact boxContactWorkingRecord();

// [SECTION] Box space of an oriented box

// Every word of the frame and the extent is finite.
bool obbFrameFinite(const JxOBB& box);
// The direction d by the upper 3x3 part of m (row vectors).
JxVector3 obbRotate(const JxMatrix44& m, const JxVector3& d);
// The box's frame, its inverse and the box from -extent to +extent.
struct JxObbSpace {
    JxMatrix44 frame;
    JxMatrix44 inv;
    JxAABB box;

    explicit JxObbSpace(const JxOBB& b);
    JxVector3 toBox(const JxVector3& p) const { return transformPoint(inv, p); }
    JxVector3 toBoxDirection(const JxVector3& d) const;
    // The record's point by the frame, its normal by the frame's upper 3x3 part, renormalised
    // when at least kJxEpsilon long; nothing for a null record.
    void toWorld(JxContact* record) const;
};

// [SECTION] Points, lines and rays

// True (nothing written) when the point lies in or on the box (squared distance below
// kJxEpsilon). Otherwise false with the record: the box's point nearest the point, the unit
// direction toward the point, the distance as separation, hit 0.
bool contactAABBPointOutside(const JxAABB& box, const JxVector3& point, JxContact* boxRecord);
// Outside: as contactAABBPointOutside. Inside: the face nearest the point (its coordinate below
// the centre's picks the minimum face of an axis, otherwise the maximum; the largest signed
// distance wins, ties between x and y to y and any tie with z to z): the point moved onto that
// face, the face's outward normal, the (non-positive) signed distance, hit 1.
bool contactAABBPoint(const JxAABB& box, const JxVector3& point, JxContact* boxRecord);
// Hit when the line or ray comes within kJxEpsilon (squared) of the box. The parameter of its
// point nearest the box (for one passing through, the entry parameter) goes to `t`; the record
// is the point contact of that point, whose inside answer also counts as a hit.
bool contactAABBLine(const JxAABB& box, const JxLine& line, JxContact* boxRecord, float* t);
bool contactAABBRay(const JxAABB& box, const JxRay& ray, JxContact* boxRecord, float* t);
// The same in the oriented box's space. The line's carried direction is renormalised; the
// ray's keeps its carried length. The parameter is the box-space one.
bool contactOBBPoint(const JxOBB& box, const JxVector3& point, JxContact* boxRecord);
bool contactOBBLine(const JxOBB& box, const JxLine& line, JxContact* boxRecord, float* t);
bool contactOBBRay(const JxOBB& box, const JxRay& ray, JxContact* boxRecord, float* t);

// [SECTION] Spheres, capsules and segments

// Hit when the centre's signed distance from the box is at most the radius (touching counts).
bool contactSphereAABB(const JxSphere& sphere, const JxAABB& box, JxContact* sphereRecord, JxContact* boxRecord);
// A capsule whose axis is shorter than sqrt(0.001) is the sphere at p0. Otherwise the box's
// segment contact with the axis, less the radius; the hit is strict (radius > the axis'
// separation), so a capsule just touching is not a hit.
bool contactAABBCapsule(const JxAABB& box, const JxCapsule& capsule, JxContact* boxRecord,
                        JxContact* capsuleRecord);
// contactAABBSegment, contactSphereAABB and contactAABBCapsule in the oriented box's space.
bool contactOBBSegment(const JxOBB& box, const JxLineSegment& segment, JxContact* boxRecord, float* distance);
bool contactOBBSphere(const JxOBB& box, const JxSphere& sphere, JxContact* boxRecord, JxContact* sphereRecord);
bool contactOBBCapsule(const JxOBB& box, const JxCapsule& capsule, JxContact* boxRecord, JxContact* capsuleRecord);
// The same in a box frame already inverted (finite inputs), for callers that keep the frame.
bool contactOBBCapsuleInSpace(const JxObbSpace& space, const JxCapsule& capsule, JxContact* boxRecord,
                              JxContact* capsuleRecord);

// [SECTION] Two axis-aligned boxes

// True when the boxes overlap or touch (closed on every axis).
//
// Overlapping: the face axis of least push (ties to the higher axis, and between the two sides
// of one axis to the minus side) gives the normal and the (non-positive) separation; the
// points are the first corner, in each face's fixed order, of A's face inside B or of B's face
// inside A, the other point that corner moved by the push. Faces that cross with no corner of
// either inside the other (a plus shape) take the centre of the faces' overlap rectangle on A's
// face.
//
// Apart: the nearest points by the features facing each other (face, edge or corner), with
// their distance and direction; hit 0.
//
// Every caller passes both flags set. With `reportSeparated` clear a separated pair writes no
// record; with `computePoints` clear no record is written at all and only the result is
// answered.
bool contactAABBAABB(const JxAABB& a, const JxAABB& b, JxContact* recordA, JxContact* recordB,
                     bool computePoints = true, bool reportSeparated = true);
