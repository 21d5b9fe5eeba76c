/*
 * Finds contacts between a box and a point, line, ray, segment, sphere, capsule or second box, and
 * fills optional contact records. The aligned-box queries do the geometry; the oriented ones build
 * a JxObbSpace, carry the other shape into it, run the aligned query there and carry the records
 * back with toWorld. Records hold a point on their own shape, a normal leading away from that
 * shape and a separation that is negative when the shapes interpenetrate. They are filled for
 * misses as well as hits, so callers must go by the hit flag or the return value. Entry points
 * that test their input for NaN and infinity do so first and return false before writing a record.
 */
#include "engine/collision/geometry/box_contacts.h"

#include <cfloat>
#include <cmath>
#include <emmintrin.h>

#include "engine/core/matrix44.h"

namespace {

inline bool bcFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool bcFiniteBox(const JxAABB& b) {
    return bcFinite(b.min) && bcFinite(b.max);
}

// Indexing from the address of x, here and in bcGet, relies on x, y and z lying one after another
// as floats; k must be 0 to 2.
inline JxVector3 bcAxis(int k, float sign) {
    JxVector3 e = vec3(0, 0, 0);
    (&e.x)[k] = sign;
    return e;
}

inline float bcGet(const JxVector3& v, int k) {
    return (&v.x)[k];
}

inline JxVector3 bcCentre(const JxSphere& s) {
    return vec3(s.x, s.y, s.z);
}

}  // namespace

// Starts as a miss at the greatest possible distance, so a query that writes nothing into it still
// reads as far apart: FLT_MAX less a radius stays well above 0.
JxContact boxContactWorkingRecord() {
    JxContact c;
    c.set(vec3(0, 0, 0), vec3(0, 0, 0), FLT_MAX, 0.0f, 0);
    return c;
}

// [SECTION] Box space of an oriented box

bool obbFrameFinite(const JxOBB& box) {
    // A word is NaN or infinite when its exponent bits are all set: the sixteen words of the
    // frame and the three of the extent are looked at four at a time.
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    // Infinity is 0x7f800000 and a NaN differs from it only in sign and mantissa, so both compare
    // equal after the mask; 1.0f keeps 0x3f800000 and does not.
    const auto allSet = [&](__m128i v) { return _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent); };
    const auto* rows = reinterpret_cast<const __m128i*>(&box.frame.m[0][0]);
    __m128i bad = _mm_or_si128(_mm_or_si128(allSet(_mm_loadu_si128(rows)), allSet(_mm_loadu_si128(rows + 1))),
                               _mm_or_si128(allSet(_mm_loadu_si128(rows + 2)), allSet(_mm_loadu_si128(rows + 3))));
    // The extent's fourth word is not part of the box.
    const __m128i extent = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&box.extent.x)),
                                         _mm_setr_epi32(-1, -1, -1, 0));
    // The masked fourth word is 0, whose exponent never matches, so whatever lies there cannot
    // reject the box.
    bad = _mm_or_si128(bad, allSet(extent));
    return _mm_movemask_epi8(bad) == 0;
}

// The extent holds half sizes: an extent of (1, 2, 3) becomes the aligned box from (-1, -2, -3) to
// (1, 2, 3) around the origin of the frame.
JxObbSpace::JxObbSpace(const JxOBB& b) : frame(b.frame), inv(obbInverseFrame(b)) {
    box = {vec3(-b.extent.x, -b.extent.y, -b.extent.z), vec3(b.extent.x, b.extent.y, b.extent.z)};
}

JxVector3 JxObbSpace::toBoxDirection(const JxVector3& d) const {
    return obbRotate(inv, d);
}

// The point takes the whole transform, the normal only the rotation, and is brought back to unit
// length. Separation and hit are left as they are, which presumes a frame that does not scale.
// Call it once per record, as a second call would transform the point again.
void JxObbSpace::toWorld(JxContact* record) const {
    if (!record) return;
    record->point = transformPoint(frame, record->point);
    record->normal = vecNormalize(obbRotate(frame, record->normal));
}

// Multiplies the row vector by the upper 3x3 part, so (1, 0, 0) yields the first row. Row 3 is not
// read, which keeps any translation out of directions.
JxVector3 obbRotate(const JxMatrix44& m, const JxVector3& d) {
    return vec3(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
}

// [SECTION] Points, lines and rays

bool contactAABBPointOutside(const JxAABB& box, const JxVector3& point, JxContact* boxRecord) {
    JxVector3 c;
    // q is the squared distance and c the nearest point of the box. Despite the name, true means
    // the point is inside or within tolerance, and the record is then left for the caller to fill.
    const float q = distSqAABBPoint(box, point, &c);
    if (q < kJxEpsilon) return true;
    // The bound turns away an infinite or NaN q, which would otherwise put a useless distance and
    // normal into the record. The division below needs no guard, since q is at least kJxEpsilon
    // here.
    if (boxRecord && q <= FLT_MAX) {
        const float dist = std::sqrt(q);
        boxRecord->set(c, vecScale(vecSub(point, c), 1.0f / dist), dist, 0.0f, 0);
    }
    return false;
}

bool contactAABBPoint(const JxAABB& box, const JxVector3& point, JxContact* boxRecord) {
    if (!bcFiniteBox(box) || !bcFinite(point)) return false;
    // An outside point is finished here, its record already written with a positive distance and
    // hit 0. The rest deals with a point inside, where the nearest face has to be chosen.
    if (!contactAABBPointOutside(box, point, boxRecord)) return false;
    if (!boxRecord) return true;
    // Signed distances (0 or negative) to the face on the point's side of each axis.
    float s[3], sign[3];
    for (int k = 0; k < 3; ++k) {
        const float lo = bcGet(box.min, k), hi = bcGet(box.max, k), p = bcGet(point, k);
        // The half in which the point lies picks the face. With lo 0, hi 10 and p 2 the centre is
        // 5, so the minimum face is taken with s = -2 and sign -1.
        const float centre = (lo + hi) * 0.5f;
        if (p < centre) {
            s[k] = lo - p;
            sign[k] = -1.0f;
        } else {
            s[k] = p - hi;
            sign[k] = 1.0f;
        }
    }
    // Compare and select: x only when it beats y strictly, z unless it loses strictly.
    const int xy = s[1] < s[0] ? 0 : 1;
    // The largest of the three values is the one closest to 0, hence the shallowest way out of the
    // box.
    const int k = s[2] < std::max(s[0], s[1]) ? xy : 2;
    const JxVector3 n = bcAxis(k, sign[k]);
    // Taking n * s off the point slides it onto the chosen face: for p 2, n -1 and s -2 the result
    // is 2 - 2 = 0, the minimum face.
    boxRecord->set(vecSub(point, vecScale(n, s[k])), n, s[k], 0.0f, 1);
    return true;
}

namespace {

// The point contact at the parameter t of the line or ray, folded into the hit.
bool bcContactAlong(const JxAABB& box, const JxVector3& from, const JxVector3& dir, float q, float t,
                    JxContact* boxRecord) {
    // Without a record the answer rests on q alone. With one, the point at t is tested too, and
    // either test can make it a hit.
    bool hit = q < kJxEpsilon;
    if (boxRecord) {
        if (contactAABBPoint(box, vecAdd(from, vecScale(dir, t)), boxRecord)) hit = true;
        // The point query may have stored 0 when only q reported a hit, so the flag is overwritten
        // to agree with the return value.
        boxRecord->hit = hit;
    }
    return hit;
}

}  // namespace

bool contactAABBLine(const JxAABB& box, const JxLine& line, JxContact* boxRecord, float* t) {
    if (!bcFiniteBox(box) || !bcFinite(line.from) || !bcFinite(line.dir)) return false;
    float tl = 0.0f;
    const float q = distSqAABBLine(box, line, &tl);
    const bool hit = bcContactAlong(box, line.from, line.dir, q, tl, boxRecord);
    // The parameter is handed out on a miss too; only non-finite input leaves the caller's t
    // unwritten.
    if (t) *t = tl;
    return hit;
}

bool contactAABBRay(const JxAABB& box, const JxRay& ray, JxContact* boxRecord, float* t) {
    if (!bcFiniteBox(box) || !bcFinite(ray.from) || !bcFinite(ray.dir)) return false;
    float tr = 0.0f;
    const float q = distSqAABBRay(box, ray, &tr);
    const bool hit = bcContactAlong(box, ray.from, ray.dir, q, tr, boxRecord);
    if (t) *t = tr;
    return hit;
}

bool contactOBBPoint(const JxOBB& box, const JxVector3& point, JxContact* boxRecord) {
    if (!obbFrameFinite(box) || !bcFinite(point)) return false;
    const JxObbSpace space(box);
    const bool hit = contactAABBPoint(space.box, space.toBox(point), boxRecord);
    // Runs on a miss as well, because the aligned query also records the nearest point and normal
    // of a separated point, in box space.
    space.toWorld(boxRecord);
    return hit;
}

bool contactOBBLine(const JxOBB& box, const JxLine& line, JxContact* boxRecord, float* t) {
    if (!obbFrameFinite(box) || !bcFinite(line.from) || !bcFinite(line.dir)) return false;
    const JxObbSpace space(box);
    // The direction is normalised in box space, so the t given back is a length along a unit
    // vector.
    const JxLine local{space.toBox(line.from), vecNormalize(space.toBoxDirection(line.dir))};
    const bool hit = contactAABBLine(space.box, local, boxRecord, t);
    space.toWorld(boxRecord);
    return hit;
}

bool contactOBBRay(const JxOBB& box, const JxRay& ray, JxContact* boxRecord, float* t) {
    if (!obbFrameFinite(box) || !bcFinite(ray.from) || !bcFinite(ray.dir)) return false;
    const JxObbSpace space(box);
    // Unlike the line's, this direction keeps its length, so t counts multiples of the rotated
    // ray.dir.
    const JxRay local{space.toBox(ray.from), space.toBoxDirection(ray.dir)};
    const bool hit = contactAABBRay(space.box, local, boxRecord, t);
    space.toWorld(boxRecord);
    return hit;
}

// [SECTION] Spheres, capsules and segments

bool contactSphereAABB(const JxSphere& sphere, const JxAABB& box, JxContact* sphereRecord, JxContact* boxRecord) {
    const JxVector3 centre = bcCentre(sphere);
    if (!bcFiniteBox(box) || !bcFinite(centre) || !std::isfinite(sphere.r)) return false;
    JxContact w = boxContactWorkingRecord();
    // The return value is not needed: inside or outside, the signed separation lands in w. If the
    // squared distance overflows, w keeps FLT_MAX and the result is a miss.
    contactAABBPoint(box, centre, &w);
    // A centre 3 away from the box with radius 5 gives -2, a hit 2 deep; a centre 1 below the
    // surface gives -1 - 5 = -6. Exact touching, s = 0, counts as a hit.
    const float s = w.separation - sphere.r;
    const bool hit = s <= 0.0f;
    if (sphereRecord) {
        // The sphere's point is the one reaching furthest towards the box, one radius from the
        // centre against the box normal.
        sphereRecord->set(vecSub(centre, vecScale(w.normal, sphere.r)), vecScale(w.normal, -1.0f), s, 0.0f, hit);
    }
    if (boxRecord) boxRecord->set(w.point, w.normal, s, 0.0f, hit);
    return hit;
}

bool contactAABBCapsule(const JxAABB& box, const JxCapsule& capsule, JxContact* boxRecord,
                        JxContact* capsuleRecord) {
    if (!bcFiniteBox(box) || !bcFinite(capsule.p0) || !bcFinite(capsule.p1) || !std::isfinite(capsule.radius)) {
        return false;
    }
    const JxVector3 axis = vecSub(capsule.p1, capsule.p0);
    // An axis this short has no dependable direction, so the capsule is treated as a sphere at p0.
    // The records swap places in the call because the sphere query takes the sphere's first.
    if (vecDot(axis, axis) < 0.001f) {
        const JxSphere sphere{capsule.p0.x, capsule.p0.y, capsule.p0.z, capsule.radius};
        return contactSphereAABB(sphere, box, capsuleRecord, boxRecord);
    }
    JxContact w = boxContactWorkingRecord();
    contactAABBSegment(box, {capsule.p0, capsule.p1}, &w, nullptr);
    // The comparison is strict: a capsule whose radius equals the separation is a miss, whereas
    // the sphere path above counts touching as a hit.
    const bool hit = capsule.radius > w.separation;
    const float s = w.separation - capsule.radius;
    if (boxRecord) boxRecord->set(w.point, w.normal, s, 0.0f, hit);
    if (capsuleRecord) {
        // Going from the box point along the normal by the separation reaches the capsule's axis,
        // and coming back by the radius reaches its surface. With separation 3 and radius 5 the
        // step is -2, so the point lies 2 inside the box.
        capsuleRecord->set(vecAdd(w.point, vecScale(w.normal, s)), vecScale(w.normal, -1.0f), s, 0.0f, hit);
    }
    return hit;
}

bool contactOBBSegment(const JxOBB& box, const JxLineSegment& segment, JxContact* boxRecord, float* distance) {
    if (!obbFrameFinite(box) || !bcFinite(segment.p0) || !bcFinite(segment.p1)) return false;
    const JxObbSpace space(box);
    const bool hit = contactAABBSegment(space.box, {space.toBox(segment.p0), space.toBox(segment.p1)}, boxRecord,
                                        distance);
    space.toWorld(boxRecord);
    return hit;
}

bool contactOBBSphere(const JxOBB& box, const JxSphere& sphere, JxContact* boxRecord, JxContact* sphereRecord) {
    if (!obbFrameFinite(box) || !bcFinite(bcCentre(sphere)) || !std::isfinite(sphere.r)) return false;
    const JxObbSpace space(box);
    const JxVector3 c = space.toBox(bcCentre(sphere));
    // The sphere query takes the sphere's record first, the reverse of this function's parameters.
    // The radius goes in unchanged, which again presumes a frame without scale.
    const bool hit = contactSphereAABB({c.x, c.y, c.z, sphere.r}, space.box, sphereRecord, boxRecord);
    space.toWorld(boxRecord);
    space.toWorld(sphereRecord);
    return hit;
}

bool contactOBBCapsule(const JxOBB& box, const JxCapsule& capsule, JxContact* boxRecord, JxContact* capsuleRecord) {
    if (!obbFrameFinite(box) || !bcFinite(capsule.p0) || !bcFinite(capsule.p1) || !std::isfinite(capsule.radius)) {
        return false;
    }
    return contactOBBCapsuleInSpace(JxObbSpace(box), capsule, boxRecord, capsuleRecord);
}

// Works on a space that is already built, so one space can serve several capsules against the same
// box. The frame is not checked here; contactOBBCapsule does that before building its space.
bool contactOBBCapsuleInSpace(const JxObbSpace& space, const JxCapsule& capsule, JxContact* boxRecord,
                              JxContact* capsuleRecord) {
    // Copying the capsule first carries the radius over; only the end points change space.
    JxCapsule local = capsule;
    local.p0 = space.toBox(capsule.p0);
    local.p1 = space.toBox(capsule.p1);
    const bool hit = contactAABBCapsule(space.box, local, boxRecord, capsuleRecord);
    space.toWorld(boxRecord);
    space.toWorld(capsuleRecord);
    return hit;
}

// [SECTION] Two axis-aligned boxes

namespace {

// The four corners of a box's face across axis k (the maximum face when `maxSide`), in the
// fixed order the pair contact walks them.
void bcFaceCorners(const JxAABB& b, int k, bool maxSide, JxVector3 out[4]) {
    const float at = maxSide ? bcGet(b.max, k) : bcGet(b.min, k);
    // (first, second) free coordinates of each corner: 0 takes the minimum, 1 the maximum.
    static constexpr int kXY[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};        // x and y faces
    static constexpr int kZMax[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};      // maximum-z face
    static constexpr int kZMin[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};      // minimum-z face
    const int(*order)[2] = k < 2 ? kXY : (maxSide ? kZMax : kZMin);
    // u and v are the two remaining axes in rising order: y and z for k = 0, x and z for k = 1, x
    // and y for k = 2.
    const int u = k == 0 ? 1 : 0, v = k == 2 ? 1 : 2;
    for (int i = 0; i < 4; ++i) {
        JxVector3 c = vec3(0, 0, 0);
        (&c.x)[k] = at;
        (&c.x)[u] = order[i][0] ? bcGet(b.max, u) : bcGet(b.min, u);
        (&c.x)[v] = order[i][1] ? bcGet(b.max, v) : bcGet(b.min, v);
        out[i] = c;
    }
}

inline bool bcInside(const JxAABB& b, const JxVector3& p) {
    return b.min.x <= p.x && p.x <= b.max.x && b.min.y <= p.y && p.y <= b.max.y && b.min.z <= p.z &&
           p.z <= b.max.z;
}

// Within the box's range on the two axes other than k.
inline bool bcWithinAcross(const JxAABB& b, const JxVector3& p, int k) {
    for (int j = 0; j < 3; ++j) {
        if (j == k) continue;
        if (!(bcGet(b.min, j) <= bcGet(p, j) && bcGet(p, j) <= bcGet(b.max, j))) return false;
    }
    return true;
}

// Index of the largest of three values, ties to the higher index.
inline int bcLargest(const float v[3]) {
    const int i = v[1] < v[0] ? 0 : 1;
    return v[2] < v[i] ? i : 2;
}

// t is a distance from p0, not a fraction: on a segment 10 long, t = 4 gives the point 4 along it.
// The segment must have length, as its direction is normalised.
inline JxVector3 bcAlong(const JxLineSegment& s, float t) {
    return vecAdd(s.p0, vecScale(vecNormalize(vecSub(s.p1, s.p0)), t));
}

// n points from A towards B; B's record gets it reversed, while the separation and flag are the
// same in both.
void bcWrite(JxContact* recordA, JxContact* recordB, const JxVector3& pa, const JxVector3& pb, const JxVector3& n,
             float s, uint8_t hit) {
    if (recordA) recordA->set(pa, n, s, 0.0f, hit);
    if (recordB) recordB->set(pb, vecScale(n, -1.0f), s, 0.0f, hit);
}

}  // namespace

// Returns true only when the boxes overlap or touch; for separated boxes the records may be filled
// but the result is still false. Records stay untouched when computePoints is false, or when the
// boxes are apart and reportSeparated is false.
bool contactAABBAABB(const JxAABB& a, const JxAABB& b, JxContact* recordA, JxContact* recordB, bool computePoints,
                     bool reportSeparated) {
    if (!bcFiniteBox(a) || !bcFiniteBox(b)) return false;
    int mask = 0;
    for (int k = 0; k < 3; ++k) {
        // Bit k is set when the ranges overlap on axis k, touching included. All three bits (7)
        // mean contact, and the number of set bits later selects face, edge or corner.
        if (bcGet(a.min, k) <= bcGet(b.max, k) && bcGet(b.min, k) <= bcGet(a.max, k)) mask |= 1 << k;
    }
    if (!computePoints) return mask == 7;
    if (mask == 7) {
        float plus[3], minus[3];
        for (int k = 0; k < 3; ++k) {
            // Both values are 0 or negative here, and the largest marks the shallowest way apart.
            // With A from 0 to 10 and B from 8 to 20 on x, plus is 8 - 10 = -2 and minus is 0 - 20
            // = -20, so B lies on A's plus side, 2 deep.
            plus[k] = bcGet(b.min, k) - bcGet(a.max, k);
            minus[k] = bcGet(a.min, k) - bcGet(b.max, k);
        }
        const int kp = bcLargest(plus), km = bcLargest(minus);
        // A tie between the two sides goes to the minus side.
        const bool toMinus = plus[kp] <= minus[km];
        const int axis = toMinus ? km : kp;
        const float s = toMinus ? minus[km] : plus[kp];
        const JxVector3 n = bcAxis(axis, toMinus ? -1.0f : 1.0f);
        JxVector3 fa[4], fb[4];
        bcFaceCorners(a, axis, !toMinus, fa);
        bcFaceCorners(b, axis, toMinus, fb);
        // Leads from A's face to B's. In the example n * s is -2 on x, taking 10 on A to 8 on B;
        // subtracting it takes a point of B's face back to A's.
        const JxVector3 push = vecScale(n, s);
        // Corners of A and B are tried in turn, so A's corner wins over B's of the same index.
        for (int k = 0; k < 4; ++k) {
            if (bcInside(b, fa[k])) {
                bcWrite(recordA, recordB, fa[k], vecAdd(fa[k], push), n, s, 1);
                return true;
            }
            if (bcInside(a, fb[k])) {
                bcWrite(recordA, recordB, vecSub(fb[k], push), fb[k], n, s, 1);
                return true;
            }
        }
        // Faces crossing in a plus shape hold no corner of each other: the centre of their
        // overlap rectangle on A's face.
        JxVector3 pa = fa[0];
        // pa keeps its coordinate on the contact axis from the corner; the other two become the
        // middle of the shared range. A from 0 to 10 and B from 4 to 6 give 5.
        for (int j = 0; j < 3; ++j) {
            if (j == axis) continue;
            const float lo = std::max(bcGet(a.min, j), bcGet(b.min, j));
            const float hi = std::min(bcGet(a.max, j), bcGet(b.max, j));
            (&pa.x)[j] = (lo + hi) * 0.5f;
        }
        bcWrite(recordA, recordB, pa, vecAdd(pa, push), n, s, 1);
        return true;
    }
    if (!reportSeparated) return false;
    JxVector3 pa, pb;
    const int overlapping = (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1);
    if (overlapping == 2) {
        // Face against face across the one axis on which they are apart.
        const int k = (mask & 1) == 0 ? 0 : ((mask & 2) == 0 ? 1 : 2);
        const float gapMinus = std::fabs(bcGet(a.min, k) - bcGet(b.max, k));
        const float gapPlus = std::fabs(bcGet(a.max, k) - bcGet(b.min, k));
        // The smaller value is the real gap, the other spans both boxes. With A from 0 to 10 and B
        // from 13 to 20 they are 20 and 3, so n points to plus and d is 3.
        const bool minusSide = gapMinus <= gapPlus;
        const float d = minusSide ? gapMinus : gapPlus;
        const JxVector3 n = bcAxis(k, minusSide ? -1.0f : 1.0f);
        const JxVector3 push = vecScale(n, d);
        JxVector3 fa[4], fb[4];
        bcFaceCorners(a, k, !minusSide, fa);
        bcFaceCorners(b, k, minusSide, fb);
        for (int i = 0; i < 4; ++i) {
            // The gap axis is left out of the test, since the boxes are apart on it and a full
            // inside test would fail for each corner.
            if (bcWithinAcross(b, fa[i], k)) {
                bcWrite(recordA, recordB, fa[i], vecAdd(fa[i], push), n, d, 0);
                return false;
            }
        }
        for (int i = 0; i < 4; ++i) {
            if (bcWithinAcross(a, fb[i], k)) {
                bcWrite(recordA, recordB, vecSub(fb[i], push), fb[i], n, d, 0);
                return false;
            }
        }
        // Crossing faces: the edge pair whose distance is the gap (the nearest to it when
        // rounding lets none match within kJxEpsilon).
        static constexpr int kPairs[4][4] = {{0, 1, 0, 3}, {2, 3, 1, 2}, {0, 3, 0, 1}, {1, 2, 2, 3}};
        float bestMiss = FLT_MAX;
        // A fallback in case no pair gives a miss below FLT_MAX.
        pa = fa[0];
        for (const auto& pr : kPairs) {
            // Each row sets an edge of A's face (first two indices) against a perpendicular edge
            // of B's (last two). Where such edges cross, their squared distance equals d * d,
            // which is what miss measures.
            const JxLineSegment ea{fa[pr[0]], fa[pr[1]]}, eb{fb[pr[2]], fb[pr[3]]};
            float ta = 0.0f, tb = 0.0f;
            const float q = distSqSegmentSegment(ea, eb, &ta, &tb, kJxParallelTolerance);
            const float miss = std::fabs(d * d - q);
            if (miss < bestMiss) {
                bestMiss = miss;
                pa = bcAlong(ea, ta);
            }
            if (miss < kJxEpsilon) break;
        }
        bcWrite(recordA, recordB, pa, vecAdd(pa, push), n, d, 0);
        return false;
    }
    const JxVector3 ca = vecScale(vecAdd(a.min, a.max), 0.5f), cb = vecScale(vecAdd(b.min, b.max), 0.5f);
    if (overlapping == 1) {
        // Edge against edge along the one overlapping axis o.
        const int o = (mask & 1) ? 0 : ((mask & 2) ? 1 : 2);
        JxVector3 a0 = vec3(0, 0, 0), b0 = vec3(0, 0, 0);
        for (int j = 0; j < 3; ++j) {
            if (j == o) continue;
            // Picks the edges that face each other: when B's centre is not below A's on axis j, A
            // gives its maximum and B its minimum, otherwise the reverse.
            const bool up = bcGet(cb, j) - bcGet(ca, j) >= 0.0f;
            (&a0.x)[j] = up ? bcGet(a.max, j) : bcGet(a.min, j);
            (&b0.x)[j] = up ? bcGet(b.min, j) : bcGet(b.max, j);
        }
        JxVector3 a1 = a0, b1 = b0;
        (&a0.x)[o] = bcGet(a.min, o);
        (&a1.x)[o] = bcGet(a.max, o);
        (&b0.x)[o] = bcGet(b.min, o);
        (&b1.x)[o] = bcGet(b.max, o);
        const JxLineSegment ea{a0, a1}, eb{b0, b1};
        const JxVector3 da = vecSub(a1, a0), db = vecSub(b1, b0);
        // A box that is flat along o has an edge with next to no length, which bcAlong could not
        // normalise. Such an edge is treated as a point in the branches below.
        const bool properA = vecDot(da, da) >= kJxEpsilon, properB = vecDot(db, db) >= kJxEpsilon;
        if (properA && properB) {
            float ta = 0.0f, tb = 0.0f;
            distSqSegmentSegment(ea, eb, &ta, &tb, kJxParallelTolerance);
            pa = bcAlong(ea, ta);
            pb = bcAlong(eb, tb);
        } else if (properA) {
            float t = 0.0f;
            distSqSegmentPoint(ea, b1, &t);
            pa = bcAlong(ea, t);
            pb = b1;
        } else if (properB) {
            float t = 0.0f;
            distSqSegmentPoint(eb, a0, &t);
            pa = a0;
            pb = bcAlong(eb, t);
        } else {
            pa = a0;
            pb = b0;
        }
    } else {
        // Corner against corner.
        pa = vec3(0, 0, 0);
        pb = vec3(0, 0, 0);
        for (int j = 0; j < 3; ++j) {
            (&pa.x)[j] = bcGet(cb, j) - bcGet(ca, j) > 0.0f ? bcGet(a.max, j) : bcGet(a.min, j);
            (&pb.x)[j] = bcGet(ca, j) - bcGet(cb, j) > 0.0f ? bcGet(b.max, j) : bcGet(b.min, j);
        }
    }
    const JxVector3 v = vecSub(pb, pa);
    const float L = vecLength(v);
    // Below kJxEpsilon the difference is kept undivided to avoid dividing by a length near 0, so
    // the normal is then not of unit length.
    const JxVector3 n = L >= kJxEpsilon ? vecScale(v, 1.0f / L) : v;
    bcWrite(recordA, recordB, pa, pb, n, L, 0);
    return false;
}
