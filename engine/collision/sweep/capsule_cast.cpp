/*
 * Meets each caster with the capsule's infinite cylinder, then lets the axial position of that
 * meeting choose between the body and an end sphere. Every cast builds a CapsuleCastAxis first and
 * hands a degenerate capsule to the sphere casts before the unit axis is used. The two ray entry
 * points share ccCastRay; the line and segment casts choose their own meeting but take their roots
 * from the same two helpers. Which helper runs depends on the angle to the axis, and both solve
 * the same quadratic, scaled by the squared axis length.
 */
#include "engine/collision/sweep/capsule_cast.h"

#include <cmath>

#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/collision/sweep/cast_records.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/core/geometry.h"

namespace {

// Tested against 1 - |cos| in ccParallel, which admits angles up to about 2.6 degrees, and against
// 1 - cos^2 in distSqRayYLine, where the same number stops at about 1.8 degrees.
constexpr float kCcParallel = 0.001f;

struct CapsuleCastAxis {
    JxVector3 A;  // p1 - p0
    JxVector3 a;  // unit axis
    float length;
    bool degenerate;
};

CapsuleCastAxis capsuleCastAxis(const JxCapsule& c) {
    CapsuleCastAxis ax;
    ax.A = vecSub(c.p1, c.p0);
    const float len2 = vecDot(ax.A, ax.A);
    ax.degenerate = len2 < kJxEpsilon;
    ax.length = std::sqrt(len2);
    ax.a = vecNormalize(ax.A);
    return ax;
}

JxSphere ccEnd(const JxVector3& e, float r) {
    return JxSphere{e.x, e.y, e.z, r};
}

// The absolute value lets a caster running against the axis count like one running along it. u has
// to be a unit vector.
bool ccParallel(const CapsuleCastAxis& ax, const JxVector3& u) {
    return 1.0f - std::fabs(vecDot(u, ax.a)) <= kCcParallel;
}

// Where o + u t meets the infinite cylinder of radius r about the axis.
struct CcRoots {
    // When false, both parameters are 0 and mean nothing. When true, nearT <= farT, because the
    // divisor qa is positive.
    bool real;
    float nearT;
    float farT;
};

// Below this squared sine of the angle to the axis (qa / dd) a caster is taken as parallel
// outright: over a capsule's length it drifts sideways by under 1e-5 of that length.
constexpr float kCcSteepEnough = 1e-10f;

// a b - c d with one rounding's error (the products' rounding recovered by fused multiplies).
float ccDiffProd(float a, float b, float c, float d) {
    const float cd = c * d;
    // err is what rounding changed in cd, so the result is (a b - cd) + (cd - c d) and the
    // rounding of cd cancels.
    const float err = std::fma(-c, d, cd);
    return std::fma(a, b, -cd) + err;
}

JxVector3 ccCross(const JxVector3& p, const JxVector3& q) {
    return {ccDiffProd(p.y, q.z, p.z, q.y), ccDiffProd(p.z, q.x, p.x, q.z), ccDiffProd(p.x, q.y, p.y, q.x), 0.0f};
}

// The cylinder roots for a caster within the parallel band. There dd - nd^2 cancels to almost
// nothing, so the same coefficients come from cross products with the axis: qa = |A x u|^2,
// qb = (m x A).(u x A), qc = |m x A|^2 - r^2 dd. False when the caster is too close to parallel
// for any root to matter; then the end spheres alone decide.
bool ccNearAxisRoots(const JxCapsule& c, const CapsuleCastAxis& ax, const JxVector3& o, const JxVector3& u,
                     CcRoots* roots) {
    const JxVector3 w = ccCross(ax.A, u);
    const float dd = vecDot(ax.A, ax.A);
    const float qa = vecDot(w, w);
    // qa / dd is the squared sine, so the bound is a sine of 1e-5. The negated >= also sends a NaN
    // out here, before the divisions by qa.
    if (!(qa >= kCcSteepEnough * dd)) return false;
    const JxVector3 g = ccCross(vecSub(o, c.p0), ax.A);
    // w is A x u, the reverse of u x A, hence the minus sign.
    const float qb = -vecDot(g, w);
    const float qc = vecDot(g, g) - c.radius * c.radius * dd;
    const float disc = qb * qb - qa * qc;
    *roots = CcRoots{disc >= 0.0f, 0.0f, 0.0f};
    // No real root is still an answer: true tells the caller that the cylinder is missed, so it
    // does not fall back to the end spheres.
    if (!roots->real) return true;
    const float root = std::sqrt(disc);
    roots->nearT = (-qb - root) / qa;
    roots->farT = (root - qb) / qa;
    return true;
}

CcRoots ccRoots(const JxCapsule& c, const CapsuleCastAxis& ax, const JxVector3& o, const JxVector3& u) {
    const JxVector3 m = vecSub(o, c.p0);
    const float md = vecDot(m, ax.A);
    const float nd = vecDot(u, ax.A);
    const float dd = vecDot(ax.A, ax.A);
    const float k = vecDot(m, m) - c.radius * c.radius;
    // Holds only for a unit u, whose squared length of 1 is left out of the product with dd.
    const float qa = dd - nd * nd;
    const float qb = vecDot(m, u) * dd - md * nd;
    const float qc = k * dd - md * md;
    // Axis (0, 0, 0) - (0, 4, 0), r = 1, ray from (-5, 2, 0) along +X: dd = 16, md = 8, nd = 0, k
    // = 28, so qa = 16, qb = -80, qc = 384 and disc = 256. The roots are (80 - 16) / 16 = 4 and
    // (16 + 80) / 16 = 6.
    const float disc = qb * qb - qa * qc;
    CcRoots r{disc >= 0.0f, 0.0f, 0.0f};
    if (!r.real) return r;
    const float root = std::sqrt(disc);
    r.nearT = (-qb - root) / qa;
    r.farT = (root - qb) / qa;
    return r;
}

// Left unclamped, because the casts tell the p0 end (s <= 0) from the p1 end (s >= length) by it.
float ccAxial(const JxCapsule& c, const CapsuleCastAxis& ax, const JxVector3& x) {
    return vecDot(vecSub(x, c.p0), ax.a);
}

float ccTravel(const JxCapsule& c, const JxVector3& x) {
    return getProjectionLength(JxLineSegment{c.p0, c.p1}, x);
}

// The body's records at x with axial position s.
void ccBody(const JxCapsule& c, const CapsuleCastAxis& ax, const JxVector3& x, float s, float distance,
            JxContact* casterRecord, JxContact* capsuleRecord) {
    // Runs from x to the axis point level with it, so it points inward for an exit as well as for
    // an entry.
    const JxVector3 in = vecNormalize(vecSub(castAt(c.p0, ax.a, s), x));
    castFill(casterRecord, x, in, 0.0f, distance, true);
    castFill(capsuleRecord, x, castNeg(in), 0.0f, ccTravel(c, x), true);
}

// The end sphere's side cast of a ray or vertical ray.
bool ccSide(const JxRay& ray, const JxRayY* vertical, const JxSphere& end, bool exitSide, float* t,
            JxContact* record) {
    return vertical ? castRayYSphereSide(*vertical, end, exitSide, t, record, nullptr)
                    : castRaySphereSide(ray, end, exitSide, t, record, nullptr);
}

// The ray casts, for a general ray (vertical null) or the vertical one (ray holds its origin
// and (0, dir, 0)).
bool ccCastRay(const JxRay& ray, const JxRayY* vertical, const JxCapsule& c, float* distance, JxContact* rayRecord,
               JxContact* capsuleRecord) {
    const CapsuleCastAxis ax = capsuleCastAxis(c);
    const JxVector3& o = ray.from;
    const JxVector3& u = ray.dir;
    if (ax.degenerate) {
        return vertical ? castRayYSphere(*vertical, ccEnd(c.p0, c.radius), distance, rayRecord, capsuleRecord)
                        : castRaySphere(ray, ccEnd(c.p0, c.radius), distance, rayRecord, capsuleRecord);
    }
    const bool inside = isHitCapsulePoint(c, o);
    const float r2 = c.radius * c.radius;
    // Within the parallel band a caster may still cross the side before reaching an end
    // sphere: its cylinder roots decide wherever they can be formed.
    CcRoots roots{};
    const bool parallel = ccParallel(ax, u);
    if (parallel && !ccNearAxisRoots(c, ax, o, u, &roots)) {
        const JxLine axisLine{c.p0, ax.a};
        const float gap = vertical ? distSqRayYLine(*vertical, axisLine)
                                   : distSqLineLine(axisLine, JxLine{o, u}, nullptr, nullptr, kJxParallelTolerance);
        if (gap > r2) return false;
        // From outside the end met first, from inside the end ahead.
        const bool ahead = vecDot(u, ax.a) >= 0.0f;
        // Outside and moving along the axis takes p0, inside takes p1; moving against the axis
        // swaps them. Straight down from (0, 10, 0) onto the axis (0, 0, 0) - (0, 4, 0) with r =
        // 1, both flags are false, so p1 is taken and its sphere is met at y = 5, t = 5.
        const JxVector3& end = (ahead == inside) ? c.p1 : c.p0;
        float t = 0.0f;
        JxContact f;
        if (!ccSide(ray, vertical, ccEnd(end, c.radius), inside, &t, &f)) return false;
        castFill(rayRecord, f.point, castNeg(f.normal), 0.0f, t, true);
        castFill(capsuleRecord, f.point, f.normal, 0.0f, ccTravel(c, f.point), true);
        // Tested after both records are filled but before the distance is stored, so a meeting
        // behind the start writes the records alone.
        if (t < 0.0f) return false;
        castStore(distance, t);
        return true;
    }
    if (!parallel) roots = ccRoots(c, ax, o, u);
    // The end spheres lie within the infinite cylinder, so a ray that misses the cylinder misses
    // them too.
    if (!roots.real) return false;
    float t[2] = {roots.nearT, roots.farT};
    bool onEnd[2] = {false, false};
    bool hit[2] = {true, true};
    JxContact rec[2] = {castBlankRecord(o), castBlankRecord(o)};
    bool exitSide = false;
    for (int i = 0; i < 2; ++i) {
        const float s = ccAxial(c, ax, castAt(o, u, t[i]));
        // A root beyond the axis ends is not on the capsule, so the sphere's meeting replaces it.
        // If the sphere is missed, t[i] keeps the cylinder root.
        if (s <= 0.0f || s >= ax.length) {
            onEnd[i] = true;
            hit[i] = ccSide(ray, vertical, ccEnd(s <= 0.0f ? c.p0 : c.p1, c.radius), exitSide, &t[i], &rec[i]);
        }
        // With the first meeting behind the start, the second has to be where the ray leaves, so
        // its sphere is asked for the exit. The near root must therefore be handled first.
        if (t[i] < 0.0f) exitSide = true;
    }
    int pick;
    if (t[0] < 0.0f) {
        if (t[1] < 0.0f) return false;
        pick = 1;
    } else {
        // A tie can arise when both roots lead to the entry of the same end sphere; either index
        // then gives the same hit.
        pick = (t[1] >= 0.0f && t[0] >= t[1]) ? 1 : 0;
    }
    // Stored whether or not the end sphere was hit, so a miss there still reports a distance.
    castStore(distance, t[pick]);
    if (onEnd[pick]) {
        const JxContact& r = rec[pick];
        const bool h = hit[pick];
        castFill(rayRecord, r.point, castNeg(r.normal), 0.0f, t[pick], h);
        castFill(capsuleRecord, r.point, r.normal, 0.0f, h ? ccTravel(c, r.point) : 0.0f, h);
        return h;
    }
    const JxVector3 x = castAt(o, u, t[pick]);
    ccBody(c, ax, x, ccAxial(c, ax, x), t[pick], rayRecord, capsuleRecord);
    return true;
}

}  // namespace

float distSqRayYLine(const JxRayY& ray, const JxLine& line) {
    const JxVector3& o = line.from;
    const JxVector3& w = line.dir;
    const float c = w.y * ray.dir;
    const float s = 1.0f - c * c;
    const float tv = ray.dir * (o.y - ray.y);
    if (s <= kCcParallel) {
        // dir squared is 1, so dir * tv gives back o.y - ray.y and dy is no more than rounding
        // residue.
        const float dy = o.y - ray.y - ray.dir * tv;
        const float dx = o.x - ray.x;
        const float dz = o.z - ray.z;
        return dy * dy + dx * dx + dz * dz;
    }
    const float g = w.x * (ray.x - o.x) + w.y * (ray.y - o.y) + w.z * (ray.z - o.z);
    // Neither parameter is clamped, so points behind the ray's start count as well.
    const float tw = (tv * c + g) / s;
    const float tr = (g * c + tv) / s;
    const JxVector3 d{o.x + w.x * tw - ray.x, o.y + w.y * tw - (ray.y + ray.dir * tr), o.z + w.z * tw - ray.z, 0.0f};
    return vecDot(d, d);
}

bool castRayCapsule(const JxRay& ray, const JxCapsule& capsule, float* distance, JxContact* rayRecord,
                    JxContact* capsuleRecord) {
    return ccCastRay(ray, nullptr, capsule, distance, rayRecord, capsuleRecord);
}

bool castRayYCapsule(const JxRayY& ray, const JxCapsule& capsule, float* distance, JxContact* rayRecord,
                     JxContact* capsuleRecord) {
    const JxRay general{JxVector3{ray.x, ray.y, ray.z, 0.0f}, JxVector3{0.0f, ray.dir, 0.0f, 0.0f}};
    return ccCastRay(general, &ray, capsule, distance, rayRecord, capsuleRecord);
}

bool castLineCapsule(const JxLine& line, const JxCapsule& capsule, float* distance, JxContact* lineRecord,
                     JxContact* capsuleRecord) {
    const CapsuleCastAxis ax = capsuleCastAxis(capsule);
    if (ax.degenerate) {
        return castLineSphere(line, ccEnd(capsule.p0, capsule.radius), distance, lineRecord, capsuleRecord);
    }
    const float r2 = capsule.radius * capsule.radius;
    // A start far enough behind `from` to lie before the whole capsule along the line.
    const float back = 3.0f * capsule.radius + ax.length;
    const JxLine early{castAt(line.from, line.dir, -back), line.dir};
    float j;
    CcRoots roots{};
    const bool parallel = ccParallel(ax, line.dir);
    if (parallel && !ccNearAxisRoots(capsule, ax, line.from, line.dir, &roots)) {
        if (distSqLineLine(JxLine{capsule.p0, ax.a}, early, nullptr, nullptr, kJxParallelTolerance) > r2) return false;
        // Takes the place of a root: the early start's axial position picks the end met first.
        // With r = 1, L = 4 and `from` at axial position 0, back is 7; moving along the axis gives
        // s = -7 and p0, moving against it gives s = 7 and p1.
        j = -back;
    } else {
        if (!parallel) roots = ccRoots(capsule, ax, line.from, line.dir);
        if (!roots.real) return false;
        j = roots.nearT;
    }
    const JxVector3 x = castAt(line.from, line.dir, j);
    const float s = ccAxial(capsule, ax, x);
    if (s > 0.0f && s < ax.length) {
        castStore(distance, j);
        ccBody(capsule, ax, x, s, j, lineRecord, capsuleRecord);
        return true;
    }
    JxContact w = castBlankRecord(line.from);
    // Starting from back makes t come out as 0 when the sphere is missed and te stays as it was.
    float te = back;
    const bool result =
        castLineSphere(early, ccEnd(s <= 0.0f ? capsule.p0 : capsule.p1, capsule.radius), &te, &w, nullptr);
    const float t = te - back;
    castStore(distance, t);
    // w is the line's own record and already points inward, so here the capsule's normal is the
    // reversed one, the opposite of ccCastRay.
    castFill(lineRecord, w.point, w.normal, 0.0f, t, result);
    castFill(capsuleRecord, w.point, castNeg(w.normal), 0.0f, result ? ccTravel(capsule, w.point) : 0.0f, result);
    return result;
}

bool castSegmentCapsule(const JxLineSegment& segment, const JxCapsule& capsule, float* distance,
                        JxContact* segmentRecord, JxContact* capsuleRecord) {
    const CapsuleCastAxis ax = capsuleCastAxis(capsule);
    if (ax.degenerate) {
        return castSegmentSphere(segment, ccEnd(capsule.p0, capsule.radius), distance, segmentRecord, capsuleRecord);
    }
    const JxVector3& o = segment.p0;
    if (isHitCapsulePoint(capsule, o)) {
        JxContact w = castBlankRecord(o);
        contactCapsuleSegment(capsule, segment, &w, distance);
        if (capsuleRecord) *capsuleRecord = w;
        castFill(segmentRecord, w.point, castNeg(w.normal), w.separation, 0.0f, true);
        return true;
    }
    const JxVector3 axis = vecSub(segment.p1, o);
    const float len = vecLength(axis);
    const JxVector3 u = vecNormalize(axis);
    const float r2 = capsule.radius * capsule.radius;
    bool atP0;
    CcRoots roots{};
    const bool parallel = ccParallel(ax, u);
    if (parallel && !ccNearAxisRoots(capsule, ax, o, u, &roots)) {
        // Uses the segments' distance, not the lines', so a parallel segment that stops more than
        // r short of the capsule is rejected here.
        if (distSqSegmentSegment(JxLineSegment{capsule.p0, capsule.p1}, segment, nullptr, nullptr,
                                 kJxParallelTolerance) > r2)
            return false;
        atP0 = vecDot(u, ax.a) > 0.0f;
    } else {
        if (!parallel) roots = ccRoots(capsule, ax, o, u);
        if (!roots.real) return false;
        const JxVector3 x = castAt(o, u, roots.nearT);
        const float s = ccAxial(capsule, ax, x);
        if (s > 0.0f && s < ax.length) {
            // A root on the body settles the answer: if it is out of range, no end sphere is tried
            // and nothing is written.
            if (roots.nearT < 0.0f || roots.nearT > len) return false;
            castStore(distance, roots.nearT);
            ccBody(capsule, ax, x, s, roots.nearT, segmentRecord, capsuleRecord);
            return true;
        }
        atP0 = s <= 0.0f;
    }
    float t = 0.0f;
    JxContact segW = castBlankRecord(o);
    JxContact capW = castBlankRecord(o);
    // The ray has no end, so a sphere beyond p1 still fills t and the records; the length test
    // below only turns the hit flag off.
    const bool met = castRaySphere(JxRay{o, u}, ccEnd(atP0 ? capsule.p0 : capsule.p1, capsule.radius), &t, &segW,
                                   &capW);
    const bool hit = met && t > 0.0f && t < len;
    castStore(distance, t);
    castFill(segmentRecord, segW.point, segW.normal, 0.0f, t, hit);
    // The travel follows from the chosen end alone, so a miss at the p1 end still carries the axis
    // length.
    castFill(capsuleRecord, capW.point, capW.normal, 0.0f, atP0 ? 0.0f : ax.length, hit);
    return hit;
}
