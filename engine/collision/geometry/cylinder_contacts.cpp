#include "engine/collision/geometry/cylinder_contacts.h"

#include <cmath>

#include "engine/collision/geometry/cylinder_hit.h"
#include "engine/collision/geometry/plane_hit.h"
#include "engine/collision/sweep/sphere_cast.h"

namespace {

inline bool cylFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// v / |v| when |v| is at least kJxEpsilon, else v itself.
inline JxVector3 ccUnitOrSelf(const JxVector3& v, float length) {
    return length < kJxEpsilon ? v : vecScale(v, 1.0f / length);
}

inline void ccWrite(JxContact* record, const JxVector3& point, const JxVector3& normal, float separation, uint8_t hit) {
    if (record) record->set(point, normal, separation, 0.0f, hit);
}

// The cylinder's axis: its unit direction (left as it is below kJxEpsilon) and length.
struct CcAxis {
    JxVector3 a;
    float length;
};

inline CcAxis ccAxisOf(const JxCylinder& cylinder) {
    const JxVector3 axis = vecSub(cylinder.p1, cylinder.p0);
    const float length = vecLength(axis);
    return {ccUnitOrSelf(axis, length), length};
}

// The plane through c with normal a.
inline JxPlane ccDiscPlane(const JxVector3& a, const JxVector3& c) { return JxPlane{a.x, a.y, a.z, -vecDot(a, c)}; }

// x carried along a into the plane through c perpendicular to a.
inline JxVector3 ccOntoDisc(const JxVector3& a, const JxVector3& c, const JxVector3& x) {
    return vecSub(x, vecScale(a, vecDot(a, vecSub(x, c))));
}

inline void ccDistance(float* distance, float value) {
    if (distance) *distance = value;
}

// The point contact of x with its record copied whole.
inline bool ccPointContact(const JxCylinder& cylinder, const JxVector3& x, JxContact* record) {
    JxContact w;
    const bool hit = contactCylinderPoint(cylinder, x, &w);
    if (record) record->copyFrom(w);
    return hit;
}

}  // namespace

bool contactCylinderPoint(const JxCylinder& cylinder, const JxVector3& point, JxContact* record) {
    const JxVector3& p0 = cylinder.p0;
    const JxVector3& p1 = cylinder.p1;
    const float r = cylinder.radius;
    if (!cylFinite(p0) || !cylFinite(p1) || !cylFinite(point) || !std::isfinite(r)) {
        const JxVector3 zero = vec3(0.0f, 0.0f, 0.0f);
        ccWrite(record, zero, zero, kJxNoCrossing, 0);
        return false;
    }
    const JxVector3 axis = vecSub(p1, p0);
    const float length = vecLength(axis);
    // No direction for a collapsed axis: u = 0 makes the end region below see the disc from
    // every side.
    const JxVector3 u = length * length < kJxEpsilon ? vec3(0.0f, 0.0f, 0.0f) : vecScale(axis, 1.0f / length);
    const float half = length * 0.5f;
    float s = 0.0f;
    distSqSegmentPoint(JxLineSegment{p0, p1}, point, &s);

    if (s <= 0.0f || s >= length - kJxCylinderEndBand) {
        // End region: the end disc's point nearest the point.
        const JxVector3& c = s <= 0.0f ? p0 : p1;
        const float v = vecDot(vecSub(point, c), u);
        const JxVector3 q = vecSub(point, vecScale(u, v));  // the point's foot on the end plane
        const JxVector3 d = vecSub(q, c);
        const float d2 = vecDot(d, d);
        JxVector3 nearest = q;
        if (d2 > r * r) nearest = vecAdd(c, vecScale(ccUnitOrSelf(d, std::sqrt(d2)), r));  // on the rim
        const JxVector3 gap = vecSub(point, nearest);
        const float dist = vecLength(gap);
        ccWrite(record, nearest, ccUnitOrSelf(gap, dist), dist, 0);
        return false;
    }

    // Side region: the axis point level with the point and the side point toward it.
    const JxVector3 a = vecAdd(p0, vecScale(u, s));
    const JxVector3 e = vecSub(point, a);
    const float h = vecLength(e);
    const JxVector3 n = ccUnitOrSelf(e, h);
    const JxVector3 k = vecAdd(a, vecScale(n, r));
    if (h >= r) {
        ccWrite(record, k, n, h - r, 0);
        return false;
    }
    // Inside: the side wall against the end face the point lies toward.
    const bool towardP1 = s > half;
    const JxVector3 m = towardP1 ? u : vecScale(u, -1.0f);
    const float endDepth = vecDot(vecSub(point, towardP1 ? p1 : p0), m);  // negative inside
    const float sideDepth = h - r;
    if (sideDepth > endDepth) {
        ccWrite(record, k, n, sideDepth, 1);
    } else {
        ccWrite(record, vecSub(point, vecScale(m, endDepth)), m, endDepth, 1);
    }
    return true;
}

bool contactCylinderLine(const JxCylinder& cylinder, const JxLine& line, JxContact* record, float* distance) {
    const CcAxis ax = ccAxisOf(cylinder);
    const float r = cylinder.radius;
    float ta = 0.0f, tl = 0.0f;
    distSqSegmentLine(JxLineSegment{cylinder.p0, cylinder.p1}, line, &ta, &tl, 0.001f);
    const JxVector3 c = vecAdd(cylinder.p0, vecScale(ax.a, ta));
    float tc = 0.0f;
    JxVector3 p{};
    if (intersectLineDisc(line, ccDiscPlane(ax.a, c), c, r, &tc, &p)) {
        const JxVector3 v = vecSub(p, c);
        const float d = vecLength(v);
        const bool hit = r * r >= d * d;
        const JxVector3 n = ccUnitOrSelf(v, d);
        ccDistance(distance, tc);
        ccWrite(record, vecAdd(c, vecScale(n, r)), n, d - r, hit ? 1 : 0);
        return hit;
    }
    ccDistance(distance, tl);
    return ccPointContact(cylinder, vecAdd(line.from, vecScale(line.dir, tl)), record);
}

bool contactCylinderRay(const JxCylinder& cylinder, const JxRay& ray, JxContact* record, float* distance) {
    const CcAxis ax = ccAxisOf(cylinder);
    const float r = cylinder.radius;
    float tr = 0.0f, ta = 0.0f;
    distSqRaySegment(ray, JxLineSegment{cylinder.p0, cylinder.p1}, &tr, &ta, 0.001f);
    const JxVector3 c = vecAdd(cylinder.p0, vecScale(ax.a, ta));
    const JxSphere ball{c.x, c.y, c.z, r};
    // The origin's shadow on the disc plane; the casts below run in that plane.
    const JxVector3 g = ccOntoDisc(ax.a, c, ray.from);
    float tc = 0.0f;
    JxVector3 p{};
    if (intersectRayDisc(ray, ccDiscPlane(ax.a, c), c, r, &tc, &p)) {
        const JxVector3 v = vecSub(p, c);
        const float d = vecLength(v);
        const JxVector3 n = ccUnitOrSelf(v, d);
        const JxVector3 side = vecAdd(c, vecScale(n, r));
        float reported = tc;
        if (castSegmentSphere(JxLineSegment{g, p}, ball, &reported, nullptr, nullptr)) {
            const bool top = vecDot(ax.a, ray.dir) >= 0.999f;
            const JxVector3 faceNormal = top ? ax.a : vecScale(ax.a, -1.0f);
            const JxVector3& faceCentre = top ? cylinder.p1 : cylinder.p0;
            const float k = vecDot(faceNormal, ray.dir);
            // The entry point: the origin inside the cylinder (the distance then stays the
            // cast's, counted from the origin's shadow), else the shadow's entry carried back
            // onto the ray.
            JxVector3 e = ray.from;
            if (!isHitCylinderPoint(cylinder, ray.from)) {
                const float shadow = vecLength(vecSub(p, g));
                // A shadow of no length (the ray along the axis) enters at the origin.
                const float f = shadow < kJxEpsilon ? 0.0f : reported / shadow;
                e = vecAdd(ray.from, vecScale(vecSub(p, ray.from), f));
                reported = vecLength(vecSub(e, ray.from));
            }
            const float y = vecDot(faceNormal, vecSub(e, faceCentre));
            if (k >= 0.0f && y < 0.0f && y >= d - r) {
                ccDistance(distance, reported);
                ccWrite(record, vecSub(e, vecScale(faceNormal, y)), faceNormal, y, 1);
                return true;
            }
        }
        ccDistance(distance, tc);
        ccWrite(record, side, n, d - r, 1);
        return true;
    }
    // No crossing: the shadow runs toward the plane crossing the disc test reported, or, for a
    // ray parallel to the plane (which has none), toward the foot of the disc centre. Where it
    // enters the disc's sphere (at once when it starts inside) stands for a ray point: the one
    // whose shadow that is, or, behind the origin or without a shadow to follow, the ray's
    // point nearest the axis.
    const JxVector3 w = vecSub(ray.dir, vecScale(ax.a, vecDot(ax.a, ray.dir)));
    const float ww = vecDot(w, w);
    JxVector3 end = p;
    if (tc == kJxNoCrossing || !std::isfinite(end.x + end.y + end.z))
        end = ww < kJxEpsilon ? g : vecAdd(g, vecScale(w, vecDot(vecSub(c, g), w) / ww));
    end = ccOntoDisc(ax.a, c, end);
    float along = tr;
    const JxVector3 fromCentre = vecSub(g, c);
    JxContact entry;
    const bool startsInside = vecDot(fromCentre, fromCentre) <= r * r;
    if (startsInside || castSegmentSphere(JxLineSegment{g, end}, ball, nullptr, &entry, nullptr)) {
        const JxVector3 x = startsInside ? g : entry.point;
        const float tau = ww < kJxEpsilon ? -1.0f : vecDot(vecSub(x, g), w) / ww;
        if (tau >= 0.0f) along = tau;
    }
    ccDistance(distance, tr);
    return ccPointContact(cylinder, vecAdd(ray.from, vecScale(ray.dir, along)), record);
}

bool contactCylinderSegment(const JxCylinder& cylinder, const JxLineSegment& segment, JxContact* record,
                            float* distance) {
    const CcAxis ax = ccAxisOf(cylinder);
    const JxVector3& a = ax.a;
    const float r = cylinder.radius;
    const JxLineSegment axis{cylinder.p0, cylinder.p1};
    const JxVector3 span = vecSub(segment.p1, segment.p0);
    const float ls = vecLength(span);
    const JxVector3 u = ccUnitOrSelf(span, ls);
    float ta = 0.0f, ts = 0.0f;
    const float d2 = distSqSegmentSegment(axis, segment, &ta, &ts, 0.001f);
    const JxVector3 c = vecAdd(cylinder.p0, vecScale(a, ta));
    const JxVector3 s = vecAdd(segment.p0, vecScale(u, ts));
    const float cosine = vecDot(u, a);

    // Perpendicular to the axis: the point contact of the nearest point.
    if (std::fabs(cosine) <= kJxEpsilon) {
        ccDistance(distance, ts);
        return ccPointContact(cylinder, s, record);
    }

    const JxPlane disc = ccDiscPlane(a, c);
    float tc = 0.0f;
    JxVector3 p{};
    bool crossed = intersectSegmentDisc(segment, disc, c, r, &tc, &p, 0.1f);
    const bool beside = ta > 0.001f && ta < ax.length - 0.001f;
    if (!crossed && beside && d2 < r * r) {
        // The nearest point of a segment passing inside the side wall lies in the disc's plane
        // (the axis point beside it is its foot); a crossing lost to rounding at an end point
        // is taken there.
        crossed = true;
        tc = ts;
        p = s;
    }
    if (crossed) {
        const JxVector3 v = vecSub(p, c);
        const float o = vecDot(v, v);
        const bool hit = r * r >= o;
        ccDistance(distance, tc);
        if (!record) return hit;
        JxVector3 n{};
        float depthTerm = 0.0f;
        if (o > kJxEpsilon) {
            depthTerm = std::sqrt(o);
            n = vecScale(v, 1.0f / depthTerm);
        } else {
            // The crossing is on the axis: a side direction from the segment, or from a world
            // axis when the segment runs along the cylinder's.
            JxVector3 w = u;
            if (cosine >= 0.999f) {
                if (a.x >= 0.999f)
                    w = vec3(1.0f, 0.0f, 0.0f);
                else if (a.y >= 0.999f)
                    w = vec3(0.0f, 1.0f, 0.0f);
                else
                    w = vec3(0.0f, 0.0f, 1.0f);
            }
            const JxVector3 t = ccOntoDisc(a, c, vecAdd(segment.p0, vecScale(w, 2.0f)));
            const JxVector3 toward = vecSub(t, c);
            n = ccUnitOrSelf(toward, vecLength(toward));
        }
        const JxVector3 sidePoint = vecAdd(c, vecScale(n, r));
        const float sideSeparation = depthTerm - r;
        if (!hit) {
            ccWrite(record, sidePoint, n, sideSeparation, 0);
            return false;
        }
        const bool in0 = isHitCylinderPoint(cylinder, segment.p0);
        const bool in1 = isHitCylinderPoint(cylinder, segment.p1);
        if (in0 || in1) {
            // The end face under an end point inside the cylinder: s0 looks to the face the
            // segment heads for, s1 to the one it comes from.
            const auto face = [&](bool top, const JxVector3& x, JxVector3* normal) {
                *normal = top ? a : vecScale(a, -1.0f);
                return vecDot(*normal, vecSub(x, top ? cylinder.p1 : cylinder.p0));
            };
            JxVector3 n0{}, n1{};
            const float l0 = in0 ? face(cosine > 0.0f, segment.p0, &n0) : 0.0f;
            const float l1 = in1 ? face(-cosine > 0.0f, segment.p1, &n1) : 0.0f;
            const bool second = !in0 || (in1 && l0 < l1);
            const float l = second ? l1 : l0;
            if (l >= sideSeparation) {
                const JxVector3& m = second ? n1 : n0;
                ccDistance(distance, second ? ls : 0.0f);
                ccWrite(record, vecSub(second ? segment.p1 : segment.p0, vecScale(m, l)), m, l, 1);
                return true;
            }
        }
        ccWrite(record, sidePoint, n, sideSeparation, 1);
        return true;
    }

    // No crossing. Beside the axis: the side point toward the segment's nearest point.
    if (beside) {
        ccDistance(distance, ts);
        const JxVector3 toward = vecSub(s, c);
        const JxVector3 n = ccUnitOrSelf(toward, vecLength(toward));
        ccWrite(record, vecAdd(c, vecScale(n, r)), n, std::sqrt(d2) - r, 0);
        return false;
    }
    // Beyond an end: the end face under either end point, or the rim point toward the segment.
    const bool top = ta > 0.001f;
    const JxVector3& ec = top ? cylinder.p1 : cylinder.p0;
    const JxVector3 faceNormal = top ? a : vecScale(a, -1.0f);
    const JxVector3 f0 = ccOntoDisc(a, c, segment.p0);
    const JxVector3 f1 = ccOntoDisc(a, c, segment.p1);
    const float h0 = std::fabs(vecDot(a, segment.p0) - vecDot(a, c));
    const float h1 = std::fabs(vecDot(a, segment.p1) - vecDot(a, c));
    const JxVector3 e0 = vecSub(ec, f0), e1 = vecSub(ec, f1);
    const bool in0 = r * r > vecDot(e0, e0);
    const bool in1 = r * r > vecDot(e1, e1);
    const JxVector3 out = vecSub(s, ec);
    const JxVector3 radial = vecSub(out, vecScale(a, vecDot(a, out)));
    const JxVector3 rim = vecAdd(ec, vecScale(ccUnitOrSelf(radial, vecLength(radial)), r));
    float tRim = 0.0f;
    const float rimDistance = std::sqrt(distSqSegmentPoint(segment, rim, &tRim));
    int pick = 0;  // 0 the rim, 1 under s0, 2 under s1
    float best = rimDistance;
    if (in0 && h0 < best) {
        pick = 1;
        best = h0;
    }
    if (in1 && h1 < best) pick = 2;
    if (pick == 0) {
        ccDistance(distance, tRim);
        const JxVector3 toward = vecSub(vecAdd(segment.p0, vecScale(u, tRim)), rim);
        ccWrite(record, rim, ccUnitOrSelf(toward, vecLength(toward)), rimDistance, 0);
        return false;
    }
    ccDistance(distance, top ? ls : 0.0f);
    ccWrite(record, pick == 1 ? f0 : f1, faceNormal, pick == 1 ? h0 : h1, 0);
    return false;
}

bool contactCylinderSphere(const JxCylinder& cylinder, const JxSphere& sphere, JxContact* cylinderRecord,
                           JxContact* sphereRecord) {
    const JxVector3 centre = vec3(sphere.x, sphere.y, sphere.z);
    JxContact w;
    contactCylinderPoint(cylinder, centre, &w);
    const float s = w.separation - sphere.r;
    const bool hit = sphere.r >= w.separation;
    const uint8_t h = hit ? 1 : 0;
    ccWrite(cylinderRecord, w.point, w.normal, s, h);
    ccWrite(sphereRecord, vecSub(centre, vecScale(w.normal, sphere.r)), vecScale(w.normal, -1.0f), s, h);
    return hit;
}

bool contactCylinderCapsule(const JxCylinder& cylinder, const JxCapsule& capsule, JxContact* cylinderRecord,
                            JxContact* capsuleRecord) {
    JxContact w;
    float t = 0.0f;
    contactCylinderSegment(cylinder, JxLineSegment{capsule.p0, capsule.p1}, &w, &t);
    const float s = w.separation - capsule.radius;
    const bool hit = capsule.radius >= w.separation;
    const uint8_t h = hit ? 1 : 0;
    ccWrite(cylinderRecord, w.point, w.normal, s, h);
    ccWrite(capsuleRecord, vecAdd(w.point, vecScale(w.normal, s)), vecScale(w.normal, -1.0f), s, h);
    return hit;
}
