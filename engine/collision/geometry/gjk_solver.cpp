#include "engine/collision/geometry/gjk_solver.h"

#include <cmath>
#include <typeinfo>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/core/allocator.h"
#include "engine/core/matrix_minors.h"

// The solver's heap instances come from the COLLISION allocator, alignment 16, built with the
// default arguments.
constinit JxDTI JxCollisionGjk::DTI{"JxCollisionGjk", &JxObject::DTI, sizeof(JxCollisionGjk), 0, 0,
                                    kJxAllocCollision};
static JxDTIRegistrar gJxRegistrarCollisionGjk(JxCollisionGjk::DTI, &jxCreateInstance<JxCollisionGjk>);

namespace {

// Region codes of the nearest point of a triangle (a, b, c) to the origin.
enum GjkTriangleRegion : int {
    kGjkRegionFace = 0,
    kGjkRegionEdgeAB = 1,
    kGjkRegionEdgeAC = 2,
    kGjkRegionA = 3,
    kGjkRegionEdgeBC = 4,
    kGjkRegionB = 5,
    kGjkRegionC = 6,
};

// u = num / den, 0 when den is exactly 0.
inline float gjkRatioOrZero(float num, float den) {
    return den == 0.0f ? 0.0f : num / den;
}

// The point of the triangle nearest the origin by Voronoi regions, and its region code.
int gjkClosestTriangleRegion(const JxVector3& a, const JxVector3& b, const JxVector3& c, JxVector3& point) {
    const JxVector3 e1 = vecSub(b, a);
    const JxVector3 e2 = vecSub(c, a);
    const float d1 = -vecDot(e1, a);
    const float d2 = -vecDot(e2, a);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        point = vec3(a.x, a.y, a.z);
        return kGjkRegionA;
    }
    const float d3 = -vecDot(e1, b);
    const float d4 = -vecDot(e2, b);
    if (d3 >= 0.0f && d4 <= d3) {
        point = vec3(b.x, b.y, b.z);
        return kGjkRegionB;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float u = gjkRatioOrZero(d1, d1 - d3);
        if (u < 0.0f) {
            point = vec3(a.x, a.y, a.z);
            return kGjkRegionA;
        }
        point = vecAdd(a, vecScale(e1, u));
        return kGjkRegionEdgeAB;
    }
    const float d5 = -vecDot(e1, c);
    const float d6 = -vecDot(e2, c);
    if (d6 >= 0.0f && d5 <= d6) {
        point = vec3(c.x, c.y, c.z);
        return kGjkRegionC;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float u = gjkRatioOrZero(d2, d2 - d6);
        if (u < 0.0f) {
            point = vec3(a.x, a.y, a.z);
            return kGjkRegionA;
        }
        point = vecAdd(a, vecScale(e2, u));
        return kGjkRegionEdgeAC;
    }
    // Edge BC takes no test of d5 - d6: on a near-degenerate triangle rounding can leave it
    // negative here, and the face formula below then divides by a sum near 0 and lands far from
    // the triangle, while the parameter along the line BC still finds the nearest point.
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f) {
        const float u = gjkRatioOrZero(d4 - d3, (d4 - d3) + (d5 - d6));
        if (u < 0.0f) {
            point = vec3(b.x, b.y, b.z);
            return kGjkRegionB;
        }
        point = vecAdd(b, vecScale(vecSub(c, b), u));
        return kGjkRegionEdgeBC;
    }
    const float k = 1.0f / (va + vb + vc);
    point = vecAdd(a, vecAdd(vecScale(e1, vb * k), vecScale(e2, vc * k)));
    return kGjkRegionFace;
}

// Which of the triangle's corners (bit 0 a, bit 1 b, bit 2 c) a region keeps.
uint32_t gjkRegionCorners(int code) {
    switch (code) {
    case kGjkRegionFace: return 7;
    case kGjkRegionEdgeAB: return 3;
    case kGjkRegionEdgeAC: return 5;
    case kGjkRegionA: return 1;
    case kGjkRegionEdgeBC: return 6;
    case kGjkRegionB: return 2;
    default: return 4;
    }
}

// Face i of the tetrahedron as its slots (first, second, third) and the slot left over.
constexpr uint32_t kGjkTetraFaces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};

// The origin lies on the far side of the face's plane from the fourth vertex, or on the plane.
bool gjkIsOutsideFace(const JxVector3& a, const JxVector3& b, const JxVector3& c, const JxVector3& q) {
    const JxVector3 n = vecCross(vecSub(b, a), vecSub(c, a));
    return !(vecDot(vecSub(q, a), n) * -vecDot(a, n) > 0.0f);
}

JxLineSegment gjkSegment(const JxVector3& a, const JxVector3& b) {
    return JxLineSegment{vec3(a.x, a.y, a.z), vec3(b.x, b.y, b.z)};
}

// Point at the distance t from a toward b.
JxVector3 gjkAlongSegment(const JxVector3& a, const JxVector3& b, float t) {
    return vecAdd(a, vecScale(vecNormalize(vecSub(b, a)), t));
}

// Closest points of the segments a0-a1 and b0-b1; a segment shorter than the epsilon (squared)
// is its first point, except that when both are that short the pair is a0 and b1.
void gjkClosestSegments(const JxVector3& a0, const JxVector3& a1, const JxVector3& b0, const JxVector3& b1,
                     JxVector3& pa, JxVector3& pb) {
    const JxVector3 ea = vecSub(a1, a0);
    const JxVector3 eb = vecSub(b1, b0);
    const bool shortA = vecDot(ea, ea) < kJxEpsilon;
    const bool shortB = vecDot(eb, eb) < kJxEpsilon;
    pa = a0;
    pb = b0;
    if (!shortA && !shortB) {
        float sa = 0.0f;
        float sb = 0.0f;
        distSqSegmentSegment(gjkSegment(a0, a1), gjkSegment(b0, b1), &sa, &sb, 0.001f);
        pa = gjkAlongSegment(a0, a1, sa);
        pb = gjkAlongSegment(b0, b1, sb);
    } else if (!shortA) {
        float sa = 0.0f;
        distSqSegmentPoint(gjkSegment(a0, a1), b0, &sa);
        pa = gjkAlongSegment(a0, a1, sa);
    } else if (!shortB) {
        float sb = 0.0f;
        distSqSegmentPoint(gjkSegment(b0, b1), a0, &sb);
        pb = gjkAlongSegment(b0, b1, sb);
    } else {
        pb = b1;
    }
}

}  // namespace

// [SECTION] Simplex steps

void JxCollisionGjk::Simplex::reset() {
    count = 0;
    v = {0, 0, 0, 0};
    last = {kJxGjkFar, kJxGjkFar, kJxGjkFar, 0};
    valid = false;
    changed = true;
}

void JxCollisionGjk::Simplex::move(uint32_t from, uint32_t to) {
    w[to] = w[from];
    p[to] = p[from];
    q[to] = q[from];
}

bool JxCollisionGjk::Simplex::addPoint(const JxVector3& wNew, const JxVector3& pNew, const JxVector3& qNew) {
    last = vec3(wNew.x, wNew.y, wNew.z);
    changed = true;
    switch (count) {
    case 1:
        if (std::fabs(wNew.x - w[0].x) <= tolerance && std::fabs(wNew.y - w[0].y) <= tolerance &&
            std::fabs(wNew.z - w[0].z) <= tolerance)
            return false;
        break;
    case 2:
        // The distance from the segment held to the tolerance. Its square compared with the
        // tolerance itself refused vertices up to 0.03 off the segment, which ended searches
        // on round shapes that far short of the closest points.
        if (distSqSegmentPoint(gjkSegment(w[0], w[1]), wNew, nullptr) < tolerance * tolerance) return false;
        break;
    case 3: {
        const JxVector3 m = vecNormalize(vecCross(vecSub(w[1], w[0]), vecSub(w[2], w[0])));
        if (std::fabs(vecDot(m, wNew) - vecDot(m, w[0])) < tolerance) return false;
        break;
    }
    default:
        break;
    }
    if (count >= 4) return false;  // a full simplex takes no fifth vertex
    w[count] = vec3(wNew.x, wNew.y, wNew.z);
    p[count] = vec3(pNew.x, pNew.y, pNew.z);
    q[count] = vec3(qNew.x, qNew.y, qNew.z);
    ++count;
    return true;
}

JxVector3 JxCollisionGjk::Simplex::closestOnSegment() {
    const JxVector3 e = vecSub(w[1], w[0]);
    const float s = -vecDot(e, w[0]);
    const float ee = vecDot(e, e);
    if (s < 0.0f) {
        count = 1;
        return w[0];
    }
    if (s > ee) {
        move(1, 0);
        count = 1;
        return w[0];
    }
    // The point of the pushed segment, as the other steps find theirs on the pushed vertices:
    // the support points' difference at the same parameter leaves out the push, which for
    // opposed search directions keeps v up to 0.08 away from an origin on the segment, and
    // overlapping shapes were then reported apart.
    return vecAdd(w[0], vecScale(e, s / ee));
}

JxVector3 JxCollisionGjk::Simplex::closestOnTriangle() {
    JxVector3 point;
    switch (gjkClosestTriangleRegion(w[0], w[1], w[2], point)) {
    case kGjkRegionA: count = 1; break;
    case kGjkRegionB: move(1, 0); count = 1; break;
    case kGjkRegionC: move(2, 0); count = 1; break;
    case kGjkRegionEdgeAB: count = 2; break;
    case kGjkRegionEdgeAC: move(2, 1); count = 2; break;
    case kGjkRegionEdgeBC: move(1, 0); move(2, 1); count = 2; break;
    default: break;
    }
    return point;
}

bool JxCollisionGjk::Simplex::closestOnTetrahedron(JxVector3& vOut) {
    bool outside[4];
    bool any = false;
    for (int f = 0; f < 4; ++f) {
        const uint32_t* s = kGjkTetraFaces[f];
        outside[f] = gjkIsOutsideFace(w[s[0]], w[s[1]], w[s[2]], w[s[3]]);
        any = any || outside[f];
    }
    if (!any) return false;
    float best = kJxGjkFar;
    int bestFace = -1;
    int bestCode = 0;
    JxVector3 bestPoint = {0, 0, 0, 0};
    for (int f = 0; f < 4; ++f) {
        if (!outside[f]) continue;
        const uint32_t* s = kGjkTetraFaces[f];
        JxVector3 point;
        const int code = gjkClosestTriangleRegion(w[s[0]], w[s[1]], w[s[2]], point);
        const float dd = vecDot(point, point);
        if (dd < best || bestFace < 0) {
            best = dd;
            bestFace = f;
            bestCode = code;
            bestPoint = point;
        }
    }
    // The feature's slots, ascending; survivors below the new count stay, the others fill
    // the freed lower slots in ascending order.
    const uint32_t corners = gjkRegionCorners(bestCode);
    bool keep[4] = {false, false, false, false};
    uint32_t kept = 0;
    for (int k = 0; k < 3; ++k) {
        if (corners & (1u << k)) {
            keep[kGjkTetraFaces[bestFace][k]] = true;
            ++kept;
        }
    }
    uint32_t freeSlots[4];
    uint32_t freeCount = 0;
    for (uint32_t slot = 0; slot < kept; ++slot)
        if (!keep[slot]) freeSlots[freeCount++] = slot;
    uint32_t next = 0;
    for (uint32_t slot = kept; slot < 4; ++slot)
        if (keep[slot]) move(slot, freeSlots[next++]);
    count = kept;
    vOut = bestPoint;
    return true;
}

// [SECTION] Solver

JxCollisionGjk::JxCollisionGjk(float touchThreshold, uint32_t iterationLimit, float polytopeTolerance,
                               float sweepVertexTolerance)
    : mIterationLimit(iterationLimit),
      mTouchThreshold(touchThreshold),
      mPolytopeTolerance(polytopeTolerance),
      mSweepVertexTolerance(sweepVertexTolerance) {}

JxCollisionGjk::~JxCollisionGjk() = default;

void JxCollisionGjk::computeWitnessPoints(const Simplex& s, JxVector3& pointA, JxVector3& pointB,
                                          JxVector3& vectorA, JxVector3& vectorB, const JxVector3& offsetA,
                                          const JxVector3& offsetB) {
    JxVector3 pa[4];
    JxVector3 qb[4];
    const uint32_t n = s.count < 4 ? s.count : 4;
    for (uint32_t i = 0; i < n; ++i) {
        pa[i] = vecAdd(s.p[i], offsetA);
        qb[i] = vecAdd(s.q[i], offsetB);
    }
    pointA = {0, 0, 0, 0};
    pointB = {0, 0, 0, 0};
    switch (n) {
    case 0: break;
    case 1:
        pointA = pa[0];
        pointB = qb[0];
        break;
    case 2: gjkClosestSegments(pa[0], pa[1], qb[0], qb[1], pointA, pointB); break;
    case 3: {
        JxContact ra{};
        JxContact rb{};
        closestTriangleTriangle(JxTriangle{pa[0], pa[1], pa[2]}, JxTriangle{qb[0], qb[1], qb[2]}, &ra, &rb);
        pointA = ra.point;
        pointB = rb.point;
        break;
    }
    default: {
        // Every face pair of the two tetrahedra; the first pair of the smallest separation.
        static constexpr uint32_t kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
        float best = kJxGjkFar;
        bool found = false;
        for (const auto& fb : kFaces) {
            const JxTriangle tb{qb[fb[0]], qb[fb[1]], qb[fb[2]]};
            for (const auto& fa : kFaces) {
                JxContact ra{};
                JxContact rb{};
                closestTriangleTriangle(JxTriangle{pa[fa[0]], pa[fa[1]], pa[fa[2]]}, tb, &ra, &rb);
                if (!found || ra.separation < best) {
                    found = true;
                    best = ra.separation;
                    pointA = ra.point;
                    pointB = rb.point;
                }
            }
        }
        break;
    }
    }
    pointA.w = 0.0f;
    pointB.w = 0.0f;
    vectorA = vecSub(pointB, pointA);
    vectorB = vecSub(pointA, pointB);
}

void JxCollisionGjk::fillApartRecords(JxContact* contactA, JxContact* contactB) const {
    JxVector3 pa;
    JxVector3 pb;
    JxVector3 ab;
    JxVector3 ba;
    const JxVector3 zero = {0, 0, 0, 0};
    computeWitnessPoints(pa, pb, ab, ba, zero, zero);
    const float gap = vecLength(ab);
    if (contactA) contactA->set(pa, vecNormalize(ab), gap, 0.0f, 0);
    if (contactB) contactB->set(pb, vecNormalize(ba), gap, 0.0f, 0);
}

// [SECTION] Shape objects

JxShapeSupport::JxShapeSupport(const JxGeomConvex& convex) : shape(convex) {
    // Only the classes themselves: a derived class may answer its support otherwise.
    const std::type_info& type = typeid(convex);
    switch (convex.getType()) {
    case kJxGeomSphere:
        if (type != typeid(JxGeomSphere)) break;
        {
            const JxSphere& s = static_cast<const JxGeomSphere&>(convex).mSphere;
            p0 = vec3(s.x, s.y, s.z);
            radius = s.r;
            kind = kSphere;
        }
        break;
    case kJxGeomAABB:
        if (type != typeid(JxGeomAABB)) break;
        p0 = static_cast<const JxGeomAABB&>(convex).mAABB.min;
        p1 = static_cast<const JxGeomAABB&>(convex).mAABB.max;
        kind = kBox;
        break;
    case kJxGeomOBB:
        if (type != typeid(JxGeomOBB)) break;
        {
            const JxOBB& box = static_cast<const JxGeomOBB&>(convex).mOBB;
            inverseRotation(box.frame, inv);
            frame = &box.frame;
            extent = &box.extent.x;
            kind = kTurnedBox;
        }
        break;
    case kJxGeomCapsule:
        if (type != typeid(JxGeomCapsule)) break;
        {
            const JxCapsule& c = static_cast<const JxGeomCapsule&>(convex).mCapsule;
            p0 = c.p0;
            p1 = c.p1;
            radius = c.radius;
            kind = kCapsule;
        }
        break;
    case kJxGeomCylinder:
        if (type != typeid(JxGeomCylinder)) break;
        {
            const JxCylinder& c = static_cast<const JxGeomCylinder&>(convex).mCylinder;
            p0 = c.p0;
            p1 = c.p1;
            radius = c.radius;
            axis = vecNormalize(vecSub(c.p1, c.p0));
            kind = kCylinder;
        }
        break;
    default:
        break;
    }
}

namespace {

// The contact on the pair's records seen as kinds A and B, their supports inline.
template <JxShapeSupport::Kind A, JxShapeSupport::Kind B>
bool gjkContactOfKinds(JxCollisionGjk& gjk, const JxCollisionSupport& records, JxContact* contactA,
                       JxContact* contactB) {
    JxCollisionGjk::SupportPair<JxShapeSupportOf<A>, JxShapeSupportOf<B>> pair{{records.a}, {records.b}};
    return gjk.getContact(pair, contactA, contactB);
}

template <JxShapeSupport::Kind A>
bool gjkContactOfKindA(JxCollisionGjk& gjk, JxCollisionSupport& records, JxContact* contactA, JxContact* contactB) {
    switch (records.b.kind) {
    case JxShapeSupport::kSphere: return gjkContactOfKinds<A, JxShapeSupport::kSphere>(gjk, records, contactA, contactB);
    case JxShapeSupport::kBox: return gjkContactOfKinds<A, JxShapeSupport::kBox>(gjk, records, contactA, contactB);
    case JxShapeSupport::kTurnedBox:
        return gjkContactOfKinds<A, JxShapeSupport::kTurnedBox>(gjk, records, contactA, contactB);
    case JxShapeSupport::kCapsule:
        return gjkContactOfKinds<A, JxShapeSupport::kCapsule>(gjk, records, contactA, contactB);
    case JxShapeSupport::kCylinder:
        return gjkContactOfKinds<A, JxShapeSupport::kCylinder>(gjk, records, contactA, contactB);
    default: return gjk.getContact(records, contactA, contactB);
    }
}

}  // namespace

bool JxCollisionGjk::getContact(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA,
                                JxContact* contactB) {
    // The common classes on both sides run the solver built for their two kinds (the same steps
    // and values, the supports inline); any other shape goes through the record's choice of kind
    // at every support.
    JxCollisionSupport pair(a, b);
    switch (pair.a.kind) {
    case JxShapeSupport::kSphere: return gjkContactOfKindA<JxShapeSupport::kSphere>(*this, pair, contactA, contactB);
    case JxShapeSupport::kBox: return gjkContactOfKindA<JxShapeSupport::kBox>(*this, pair, contactA, contactB);
    case JxShapeSupport::kTurnedBox:
        return gjkContactOfKindA<JxShapeSupport::kTurnedBox>(*this, pair, contactA, contactB);
    case JxShapeSupport::kCapsule: return gjkContactOfKindA<JxShapeSupport::kCapsule>(*this, pair, contactA, contactB);
    case JxShapeSupport::kCylinder:
        return gjkContactOfKindA<JxShapeSupport::kCylinder>(*this, pair, contactA, contactB);
    default: return getContact(pair, contactA, contactB);
    }
}

bool JxCollisionGjk::castRay(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& ray, Simplex& simplex,
                             JxContact* contactA, JxContact* contactB) const {
    JxCollisionSupport pair(a, b);
    return castRay(pair, ray, simplex, contactA, contactB);
}

bool JxCollisionGjk::sweep(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& move, JxContact* contactA,
                           JxContact* contactB, bool staticContact) {
    JxCollisionSupport pair(a, b);
    return sweep(pair, move, contactA, contactB, staticContact);
}

bool JxCollisionGjk::sweepBoth(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& moveA,
                               const JxVector3& moveB, JxContact* contactA, JxContact* contactB) {
    JxCollisionSupport pair(a, b);
    return sweepBoth(pair, moveA, moveB, contactA, contactB);
}
