// Small helpers the casts and sweeps share: writing through optional outputs and the few
// vector steps they all take. Every cast and sweep of this folder follows one contract:
//
// - A cast is (caster, other shape, distance, caster's record, other's record); a sweep is
//   (moving shape, other shape, motion, distance, mover's record, other's record). Every output
//   may be null and nothing is written through a null one.
// - The result is true when the caster meets the other shape within its extent (a ray ahead of
//   its start, a segment between its ends, a line anywhere), or when the mover touches it within
//   its motion.
// - The distance is the caster's parameter at the first meeting point (a segment: the length
//   from p0), or for a sweep the length travelled along the motion before the touch.
// - The caster's record holds the meeting point, the normal from that point into the other
//   shape, separation 0, the distance as travel and the result as hit; the other's record the
//   same point, its outward normal, separation 0 and travel 0 unless a routine says otherwise.
// - A routine that answers false writes nothing unless its comment says otherwise.
//
// Single precision, no state, no allocation: any number of casts may run at once on any
// threads. Input is not validated: a NaN or an infinite coordinate gives whatever the formulas
// give.
#pragma once

#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/jx_math.h"

inline void castStore(float* out, float value) {
    if (out) *out = value;
}

// JxContact::set, inline: the casts fill records on their fast paths.
inline void castFill(JxContact* record, const JxVector3& point, const JxVector3& normal, float separation,
                     float travel, bool hit) {
    if (!record) return;
    record->point = {point.x, point.y, point.z, 0.0f};
    record->normal = {normal.x, normal.y, normal.z, 0.0f};
    record->separation = separation;
    record->travel = travel;
    record->hit = hit ? 1 : 0;
}

inline JxVector3 castNeg(const JxVector3& v) {
    return {-v.x, -v.y, -v.z, 0.0f};
}

// from + dir x t.
inline JxVector3 castAt(const JxVector3& from, const JxVector3& dir, float t) {
    return {from.x + dir.x * t, from.y + dir.y * t, from.z + dir.z * t, 0.0f};
}

inline JxVector3 castPlaneNormal(const JxPlane& plane) {
    return {plane.x, plane.y, plane.z, 0.0f};
}

inline float castPlaneValue(const JxPlane& plane, const JxVector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d;
}

// s lies strictly inside (-e, e).
inline bool castWithin(float s, float e) {
    return s > -e && s < e;
}

// A working record before a search fills it: the given point, a zero normal, separation
// FLT_MAX, travel 0, no hit.
inline JxContact castBlankRecord(const JxVector3& point) {
    JxContact w;
    w.set(point, JxVector3{0.0f, 0.0f, 0.0f, 0.0f}, 3.4028235e38f, 0.0f, 0);
    return w;
}
