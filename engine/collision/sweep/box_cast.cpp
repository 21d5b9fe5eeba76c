/*
 * Casts rays, vertical rays, lines and segments against boxes, with castRayAABB as the common
 * core. Segments and lines are first turned into a ray and its answer is then reinterpreted; the
 * oriented casts move the caster into box space, call the axis-aligned version and carry the
 * records back. The axis-aligned vertical ray has its own path through a plane cast, and segments
 * lying wholly inside or shorter than the threshold use contact kernels instead. No state is kept
 * between calls, and the caller's outputs are written only once a hit is certain, so a miss leaves
 * them as they were.
 */
#include "engine/collision/sweep/box_cast.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/sweep/cast_records.h"

namespace {

// Compared with the raw direction component, not a normalised one: a direction whose three
// components are all below this in size meets no face at all, even from inside.
constexpr float kBcParallel = 1e-5f;
// Oriented-box segments up to this squared length are their point p0.
constexpr float kBcShortSegment = 0.001f;

// Every comparison is false for NaN, so a point with a NaN coordinate counts as outside.
bool boxCastInside(const JxAABB& box, const JxVector3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Unit vector along axis k (0 to 2) with the given sign; the fourth component stays 0.
JxVector3 bcUnitAxis(int k, float sign) {
    return {k == 0 ? sign : 0.0f, k == 1 ? sign : 0.0f, k == 2 ? sign : 0.0f, 0.0f};
}

// Both records carried back to the world.
void bcToWorld(const JxObbSpace& space, JxContact* a, JxContact* b) {
    space.toWorld(a);
    space.toWorld(b);
}

}  // namespace

// Works relative to the box centre. For the box 0..2 and a ray from x = -3 along +x: centre 1,
// half size 1, relative start -4, sign -1, so f = 4 - 1 = 3, s = -1 and t = 3. From inside, the
// half size is added instead of subtracted, which selects the opposite face: from the centre f = 1
// and t = 1.
bool castRayAABB(const JxRay& ray, const JxAABB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
#if defined(__SSE2__)
    // The face loop below with its three faces side by side: lane k does the very operations
    // of face k's pass (a sign of 1 or -1, one quotient, the coordinates at the crossing), so
    // the lanes' answers are the loop's bit for bit, and the first face kept is the lowest lane.
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    // The mask -0.0f has only the sign bit set, so an xor with it negates each lane.
    const __m128 zero = _mm_setzero_ps(), minus = _mm_set1_ps(-0.0f);
    // Each load takes four floats starting at x; the mask clears the fourth so its content never
    // enters the arithmetic.
    const __m128 mn = _mm_and_ps(_mm_loadu_ps(&box.min.x), xyz), mx = _mm_and_ps(_mm_loadu_ps(&box.max.x), xyz);
    const __m128 from = _mm_and_ps(_mm_loadu_ps(&ray.from.x), xyz), D = _mm_and_ps(_mm_loadu_ps(&ray.dir.x), xyz);
    const __m128 C = _mm_mul_ps(_mm_add_ps(mn, mx), _mm_set1_ps(0.5f));
    const __m128 H = _mm_sub_ps(mx, C), R = _mm_sub_ps(from, C);
    // Only the three low bits count. A start on the boundary sets all three and is therefore
    // inside.
    const bool outside = (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(from, mn), _mm_cmple_ps(from, mx))) & 7) != 7;
    const __m128 negative = _mm_cmplt_ps(D, zero);
    const __m128 sign = _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(1.0f)), _mm_andnot_ps(negative, _mm_set1_ps(-1.0f)));
    // F is the start's distance in front of the face plane, negative when the start has already
    // passed it.
    const __m128 F = _mm_add_ps(_mm_mul_ps(sign, R), outside ? _mm_xor_ps(H, minus) : H);
    const __m128 S = _mm_mul_ps(sign, D);
    const __m128 e = _mm_set1_ps(kBcParallel);
    const __m128 parallel = _mm_and_ps(_mm_cmpgt_ps(S, _mm_xor_ps(e, minus)), _mm_cmplt_ps(S, e));
    // Lanes with a zero S may yield infinity or NaN here; they do no harm because the parallel
    // mask removes them below.
    const __m128 T = _mm_div_ps(_mm_xor_ps(F, minus), S);
    // Lane k's other axes: j1 = k + 1 and j2 = k - 1, both taken round three.
    const __m128 R1 = _mm_shuffle_ps(R, R, _MM_SHUFFLE(3, 0, 2, 1)), D1 = _mm_shuffle_ps(D, D, _MM_SHUFFLE(3, 0, 2, 1));
    // This shuffle puts y, z, x in lanes 0, 1, 2, the next axis of each face; the following one
    // puts z, x, y there, the previous axis.
    const __m128 H1 = _mm_shuffle_ps(H, H, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 R2 = _mm_shuffle_ps(R, R, _MM_SHUFFLE(3, 1, 0, 2)), D2 = _mm_shuffle_ps(D, D, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 H2 = _mm_shuffle_ps(H, H, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 Q1 = _mm_add_ps(R1, _mm_mul_ps(D1, T)), Q2 = _mm_add_ps(R2, _mm_mul_ps(D2, T));
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // An ordered comparison with NaN is false, so a crossing with a NaN coordinate is never within
    // the rectangle.
    const __m128 within = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(Q1, abs), H1), _mm_cmple_ps(_mm_and_ps(Q2, abs), H2));
    // Kept: f not below 0, s not within the parallel band, t not below 0, both others within.
    const __m128 refused = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(F, zero), parallel), _mm_cmplt_ps(T, zero));
    // The & 7 discards the fourth lane, which belongs to no face.
    const int kept = _mm_movemask_ps(_mm_andnot_ps(refused, within)) & 7;
    if (!kept) return false;
    // The count of trailing zeros is undefined for 0, hence the return above. A ray onto the edge
    // shared by the x and y faces gives kept = 3 and k = 0, the x face.
    const int k = __builtin_ctz(unsigned(kept));
    alignas(16) float c[4], t[4], q0[4], q1[4], q2[4], sg[4];
    _mm_store_ps(c, C);
    _mm_store_ps(t, T);
    _mm_store_ps(q0, _mm_add_ps(R, _mm_mul_ps(D, T)));
    _mm_store_ps(q1, Q1);
    _mm_store_ps(q2, Q2);
    _mm_store_ps(sg, sign);
    const int j1 = k == 2 ? 0 : k + 1, j2 = k == 0 ? 2 : k - 1;
    float q[3];
    // The crossing's own coordinate comes from the ray, not from the half size, so rounding can
    // leave it slightly off the face plane.
    q[k] = q0[k];
    q[j1] = q1[k];
    q[j2] = q2[k];
    const JxVector3 n = bcUnitAxis(k, sg[k]);
    // n is the outward normal of the face met from outside, so it is reversed. From inside the
    // opposite face is met, and there n already points inward.
    const JxVector3 inward = outside ? castNeg(n) : n;
    const JxVector3 p{c[0] + q[0], c[1] + q[1], c[2] + q[2], 0.0f};
    castStore(distance, t[k]);
    castFill(rayRecord, p, inward, 0.0f, t[k], true);
    castFill(boxRecord, p, castNeg(inward), 0.0f, 0.0f, true);
    return true;
#else
    const float c[3] = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                        (box.min.z + box.max.z) * 0.5f};
    const float h[3] = {box.max.x - c[0], box.max.y - c[1], box.max.z - c[2]};
    const float r0[3] = {ray.from.x - c[0], ray.from.y - c[1], ray.from.z - c[2]};
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    const bool outside = !boxCastInside(box, ray.from);
    for (int k = 0; k < 3; ++k) {
        const float sign = d[k] < 0.0f ? 1.0f : -1.0f;  // the face normal n_k along axis k
        const float f = sign * r0[k] + (outside ? -h[k] : h[k]);
        // From outside this drops faces the start is not in front of, including those the ray is
        // moving away from.
        if (f < 0.0f) continue;
        const float s = sign * d[k];
        if (castWithin(s, kBcParallel)) continue;
        const float t = -f / s;
        if (t < 0.0f) continue;
        const int j1 = k == 2 ? 0 : k + 1, j2 = k == 0 ? 2 : k - 1;
        const float q1 = r0[j1] + d[j1] * t, q2 = r0[j2] + d[j2] * t;
        // Written as a negated conjunction so that NaN coordinates are refused; testing for
        // greater than would let them through.
        if (!(std::fabs(q1) <= h[j1] && std::fabs(q2) <= h[j2])) continue;
        float q[3];
        q[k] = r0[k] + d[k] * t;
        q[j1] = q1;
        q[j2] = q2;
        const JxVector3 n = bcUnitAxis(k, sign);
        const JxVector3 inward = outside ? castNeg(n) : n;
        const JxVector3 p{c[0] + q[0], c[1] + q[1], c[2] + q[2], 0.0f};
        castStore(distance, t);
        castFill(rayRecord, p, inward, 0.0f, t, true);
        castFill(boxRecord, p, castNeg(inward), 0.0f, 0.0f, true);
        return true;
    }
    return false;
#endif
}

bool castRayOBB(const JxRay& ray, const JxOBB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
    const JxObbSpace space(box);
    const JxRay local{space.toBox(ray.from), space.toBoxDirection(ray.dir)};
    // The records hold box-space values until the conversion below, which must run only after a
    // hit because a miss leaves the caller's contents in place.
    if (!castRayAABB(local, space.box, distance, rayRecord, boxRecord)) return false;
    bcToWorld(space, rayRecord, boxRecord);
    return true;
}

bool castRayYAABB(const JxRayY& ray, const JxAABB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
    const JxVector3 c = vecScale(vecAdd(box.min, box.max), 0.5f);
    const JxVector3 h = vecSub(box.max, c);
    const JxVector3 from{ray.x, ray.y, ray.z, 0.0f};
    const bool inside = boxCastInside(box, from);
    const JxVector3 n{0.0f, ray.dir < 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
    const float e = inside ? h.y : -h.y;
    // Rejects a start that is not in front of the chosen face. With the box 0..2 and y = 5, a
    // downward ray gives 4 - 1 = 3 and goes on; an upward one gives -4 - 1 = -5 and misses.
    if (n.y * (ray.y - c.y) + e < 0.0f) return false;
    float t = 0.0f;
    JxContact w = castBlankRecord(from);
    // Ray and plane are both relative to the box centre, so the crossing can be compared directly
    // with the half sizes before the centre is added back.
    if (!castRayYPlane(JxRayY{ray.x - c.x, ray.y - c.y, ray.z - c.z, ray.dir}, JxPlane{n.x, n.y, n.z, e}, &t, &w,
                       nullptr))
        return false;
    if (std::fabs(w.point.x) > h.x || std::fabs(w.point.z) > h.z) return false;
    const JxVector3 p = vecAdd(w.point, c);
    castStore(distance, t);
    castFill(rayRecord, p, inside ? n : castNeg(n), 0.0f, t, true);
    castFill(boxRecord, p, inside ? castNeg(n) : n, 0.0f, 0.0f, true);
    return true;
}

bool castRayYOBB(const JxRayY& ray, const JxOBB& box, float* distance, JxContact* rayRecord, JxContact* boxRecord) {
    // A rotated box turns the vertical direction into an arbitrary one in box space, so the
    // general ray cast is needed.
    const JxRay general{JxVector3{ray.x, ray.y, ray.z, 0.0f}, JxVector3{0.0f, ray.dir, 0.0f, 0.0f}};
    return castRayOBB(general, box, distance, rayRecord, boxRecord);
}

bool castSegmentAABB(const JxLineSegment& segment, const JxAABB& box, float* distance, JxContact* segmentRecord,
                     JxContact* boxRecord) {
    const JxVector3 axis = vecSub(segment.p1, segment.p0);
    const float len = vecLength(axis);
    const bool outside0 = !boxCastInside(box, segment.p0);
    if (!outside0 && boxCastInside(box, segment.p1)) {
        JxContact w = castBlankRecord(segment.p1);
        contactAABBSegment(box, segment, &w, nullptr);
        const JxVector3 u = vecNormalize(axis);
        castStore(distance, len);
        castFill(segmentRecord, segment.p1, u, w.separation, len, true);
        castFill(boxRecord, segment.p1, castNeg(u), w.separation, len, true);
        return true;
    }
    // From the end outside toward the other one.
    const JxRay ray = outside0 ? JxRay{segment.p0, vecNormalize(axis)} : JxRay{segment.p1, vecNormalize(castNeg(axis))};
    // The direction was normalised so that travel is a length comparable with len. If both ends
    // are outside, the ray starts at p0.
    JxContact w = castBlankRecord(ray.from);
    // Travel equal to len is still a hit: a segment ending exactly on the face touches it.
    if (!castRayAABB(ray, box, nullptr, &w, nullptr) || w.travel > len) return false;
    // A ray from p1 runs against the segment, so its inward normal is flipped. For (1,1,1) to
    // (4,1,1) and the box 0..2 the ray meets x = 2 with normal -x after 2 units, and the segment
    // gets +x.
    const JxVector3 m = outside0 ? w.normal : castNeg(w.normal);
    castStore(distance, w.travel);
    castFill(segmentRecord, w.point, m, 0.0f, w.travel, true);
    castFill(boxRecord, w.point, castNeg(m), 0.0f, 0.0f, true);
    return true;
}

bool castSegmentOBB(const JxLineSegment& segment, const JxOBB& box, float* distance, JxContact* segmentRecord,
                    JxContact* boxRecord) {
    const JxObbSpace space(box);
    const JxVector3 axis = vecSub(segment.p1, segment.p0);
    if (vecDot(axis, axis) > kBcShortSegment) {
        const JxLineSegment local{space.toBox(segment.p0), space.toBox(segment.p1)};
        if (!castSegmentAABB(local, space.box, distance, segmentRecord, boxRecord)) return false;
        bcToWorld(space, segmentRecord, boxRecord);
        return true;
    }
    JxContact w = castBlankRecord(segment.p0);
    if (!contactAABBPoint(space.box, space.toBox(segment.p0), &w)) return false;
    castStore(distance, 0.0f);
    // Must precede both record writes, since the segment's normal is taken from w and has to be in
    // world space.
    space.toWorld(&w);
    w.travel = 0.0f;
    if (boxRecord) *boxRecord = w;
    castFill(segmentRecord, segment.p0, castNeg(w.normal), w.separation, 0.0f, true);
    return true;
}

bool castLineAABB(const JxLine& line, const JxAABB& box, float* distance, JxContact* lineRecord,
                  JxContact* boxRecord) {
    const float half = vecLength(vecSub(box.max, vecScale(vecAdd(box.min, box.max), 0.5f)));
    // For the cube -1..1 the half-diagonal is about 1.732, so with a unit direction the ray starts
    // about 5.196 behind the origin.
    const JxRay ray{castAt(line.from, line.dir, -3.0f * half), line.dir};
    JxContact w = castBlankRecord(ray.from);
    if (!castRayAABB(ray, box, nullptr, &w, nullptr)) return false;
    const JxVector3 d = vecSub(w.point, line.from);
    // Measured as a length from the line's origin, not as a multiple of the direction: from x = -5
    // with direction (2,0,0) the face at x = -1 gives 4, not 2.
    const float along = vecDot(d, line.dir) < 0.0f ? -vecLength(d) : vecLength(d);
    castStore(distance, along);
    castFill(lineRecord, w.point, w.normal, 0.0f, along, true);
    castFill(boxRecord, w.point, castNeg(w.normal), 0.0f, 0.0f, true);
    return true;
}

bool castLineOBB(const JxLine& line, const JxOBB& box, float* distance, JxContact* lineRecord, JxContact* boxRecord) {
    const JxObbSpace space(box);
    const JxLine local{space.toBox(line.from), space.toBoxDirection(line.dir)};
    if (!castLineAABB(local, space.box, distance, lineRecord, boxRecord)) return false;
    bcToWorld(space, lineRecord, boxRecord);
    return true;
}
