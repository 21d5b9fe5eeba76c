// GJK distance solver over the Minkowski difference A - B of two convex shapes.
//
// The iteration is written once, over a support pair: two shapes, each seen through a small
// support record with `support(d)` (the shape's farthest point along d, d of any length) and
// `center()`. A pair of kinds is a SupportPair<SupportA, SupportB>; the cylinder pair below is
// the first. Templates keep the support calls inline, so no virtual call sits in the loop.
//
// Every Minkowski vertex is w = sA - sB + 0.08 d (the support points for the search direction
// d, pushed 0.08 along it); the support points are kept beside it without the push, and the
// closest points and contact records are rebuilt from them.
//
// The shape objects (JxGeomConvex) enter through JxConvexSupport, a support record over their
// own virtual support operations (getSupportCore, getCenter): JxCollisionSupport is that pair,
// and the object overloads of getContact, castRay, sweep and sweepBoth run the same templates.
//
// A solver serves one query at a time; getContact resets its simplex first, so one object can
// run any number of queries in turn. Nothing here allocates except the expanding-polytope step
// of a touching query that asks for contact records.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/jx_math.h"
#include "engine/core/type_record.h"

// Push of every Minkowski vertex along its search direction.
inline constexpr float kJxGjkPush = 0.08f;
// The largest float: a missing value.
inline constexpr float kJxGjkFar = 3.4028235e38f;

// [SECTION] Shape support records

// A cylinder (end-disc centres p0, p1 and radius) with flat end discs.
struct JxCylinderSupport {
    const JxCylinder& shape;
    JxVector3 axis;  // unit p1 - p0, or p1 - p0 itself when shorter than the epsilon

    // Not explicit: a pair is written as two cylinder records.
    JxCylinderSupport(const JxCylinder& cylinder)
        : shape(cylinder), axis(vecNormalize(vecSub(cylinder.p1, cylinder.p0))) {}

    // The end point farther along d (p1 on a tie), moved r along the part of d across the
    // axis. Directions shorter than the epsilon stay unnormalised, so a direction along the
    // axis gives the end point itself.
    JxVector3 support(const JxVector3& d) const {
        const JxVector3& p0 = shape.p0;
        const JxVector3& p1 = shape.p1;
        const JxVector3 end = vecDot(d, p0) > vecDot(d, p1) ? vec3(p0.x, p0.y, p0.z) : vec3(p1.x, p1.y, p1.z);
        const JxVector3 radial = vecNormalize(vecSub(d, vecScale(axis, vecDot(d, axis))));
        return vecAdd(end, vecScale(radial, shape.radius));
    }
    // Midpoint of the axis.
    JxVector3 center() const { return vecScale(vecAdd(shape.p0, shape.p1), 0.5f); }
};

// A convex shape object through its virtual support operations: the core's farthest point
// along d (no margin; the sphere and capsule expect a unit d) and the centre searches start
// from.
struct JxConvexSupport {
    const JxGeomConvex& shape;

    // Not explicit: a pair is written as two shape objects.
    JxConvexSupport(const JxGeomConvex& convex) : shape(convex) {}

    JxVector3 support(const JxVector3& d) const {
        JxVector3 out;
        shape.getSupportCore(&out, d);
        out.w = 0.0f;
        return out;
    }
    JxVector3 center() const {
        JxVector3 out;
        shape.getCenter(&out);
        out.w = 0.0f;
        return out;
    }
};

// A convex shape object with the common shape classes read directly: a sphere, an axis-aligned
// box, an oriented box, a capsule or a cylinder of exactly that class (not a class derived from
// one, which may answer otherwise) is answered inline from its values, every other shape through
// its virtual operations. The inline answers are those of the classes' own getSupportCore and
// getCenter bit for bit (the same sums and products in the same order); what the classes work
// out afresh on every call and what depends on the shape alone (the oriented box's inverse
// rotation, the cylinder's unit axis) is formed once, when the record is made for a query.
struct JxShapeSupport {
    enum Kind : uint8_t { kVirtual, kSphere, kBox, kTurnedBox, kCapsule, kCylinder };

    const JxGeomConvex& shape;
    Kind kind = kVirtual;
    JxVector3 p0 = {0, 0, 0, 0};    // sphere centre, box minimum, capsule or cylinder p0
    JxVector3 p1 = {0, 0, 0, 0};    // box maximum, capsule or cylinder p1
    JxVector3 axis = {0, 0, 0, 0};  // cylinder: unit p1 - p0 (p1 - p0 when shorter than the epsilon)
    float radius = 0.0f;
    float inv[3][3] = {};              // oriented box: rows and columns 0-2 of the frame's inverse
    const JxMatrix44* frame = nullptr;  // oriented box
    const float* extent = nullptr;      // oriented box: half sizes

    // Not explicit: a pair is written as two shape objects.
    JxShapeSupport(const JxGeomConvex& convex);

    JxVector3 support(const JxVector3& d) const {
        switch (kind) {
        case kSphere: return supportAs<kSphere>(d);
        case kBox: return supportAs<kBox>(d);
        case kTurnedBox: return supportAs<kTurnedBox>(d);
        case kCapsule: return supportAs<kCapsule>(d);
        case kCylinder: return supportAs<kCylinder>(d);
        default: return supportAs<kVirtual>(d);
        }
    }
    JxVector3 center() const {
        switch (kind) {
        case kSphere: return centerAs<kSphere>();
        case kBox: return centerAs<kBox>();
        case kTurnedBox: return centerAs<kTurnedBox>();
        case kCapsule: return centerAs<kCapsule>();
        case kCylinder: return centerAs<kCylinder>();
        default: return centerAs<kVirtual>();
        }
    }
    // The answers of a record known to be of kind K.
    template <Kind K>
    [[gnu::always_inline]] JxVector3 supportAs(const JxVector3& d) const {
        if constexpr (K == kSphere) {
            return vec3(p0.x + d.x * radius, p0.y + d.y * radius, p0.z + d.z * radius);
        } else if constexpr (K == kBox) {
            return vec3(d.x > 0.0f ? p1.x : p0.x, d.y > 0.0f ? p1.y : p0.y, d.z > 0.0f ? p1.z : p0.z);
        } else if constexpr (K == kTurnedBox) {
            return turnedSupport(d);
        } else if constexpr (K == kCapsule) {
            const JxVector3& end = vecDot(d, p0) > vecDot(d, p1) ? p0 : p1;
            return vec3(end.x + d.x * radius, end.y + d.y * radius, end.z + d.z * radius);
        } else if constexpr (K == kCylinder) {
            return cylinderSupport(d);
        } else {
            JxVector3 out;
            shape.getSupportCore(&out, d);
            out.w = 0.0f;
            return out;
        }
    }
    template <Kind K>
    [[gnu::always_inline]] JxVector3 centerAs() const {
        if constexpr (K == kSphere) {
            return vec3(p0.x, p0.y, p0.z);
        } else if constexpr (K == kBox) {
            return vecScale(vecAdd(p0, p1), 0.5f);
        } else if constexpr (K == kTurnedBox) {
            return vec3(frame->m[3][0], frame->m[3][1], frame->m[3][2]);
        } else if constexpr (K == kCapsule || K == kCylinder) {
            return vec3(p0.x + (p1.x - p0.x) * 0.5f, p0.y + (p1.y - p0.y) * 0.5f, p0.z + (p1.z - p0.z) * 0.5f);
        } else {
            JxVector3 out;
            shape.getCenter(&out);
            out.w = 0.0f;
            return out;
        }
    }

private:
    JxVector3 turnedSupport(const JxVector3& dir) const {
        const bool zero = dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f;
        const JxVector3 d = zero ? vec3(1.0f, 1.0f, 1.0f) : dir;
        const float l0 = d.x * inv[0][0] + d.y * inv[1][0] + d.z * inv[2][0];
        const float l1 = d.x * inv[0][1] + d.y * inv[1][1] + d.z * inv[2][1];
        const float l2 = d.x * inv[0][2] + d.y * inv[1][2] + d.z * inv[2][2];
        const float p[3] = {l0 > 0.0f ? extent[0] : -extent[0], l1 > 0.0f ? extent[1] : -extent[1],
                            l2 > 0.0f ? extent[2] : -extent[2]};
        const float(&m)[4][4] = frame->m;
        return vec3(p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0],
                    p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1],
                    p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2]);
    }
    JxVector3 cylinderSupport(const JxVector3& dir) const {
        const JxVector3& end = vecDot(dir, p0) > vecDot(dir, p1) ? p0 : p1;
        const JxVector3 d = vec3(dir.x, dir.y, dir.z);
        JxVector3 radial = vecSub(d, vecScale(axis, vecDot(d, axis)));
        if (vecDot(radial, radial) <= 1e-12f * vecDot(d, d)) return vec3(end.x, end.y, end.z);
        radial = vecNormalize(vecSub(radial, vecScale(axis, vecDot(radial, axis))));
        const JxVector3 out = vecAdd(end, vecScale(radial, radius));
        return vec3(out.x, out.y, out.z);
    }
};

// A shape record of a kind known when the code is built: its answers inline, without the choice
// of kind at every call.
template <JxShapeSupport::Kind K>
struct JxShapeSupportOf {
    const JxShapeSupport& record;
    JxVector3 support(const JxVector3& d) const { return record.supportAs<K>(d); }
    JxVector3 center() const { return record.centerAs<K>(); }
};

// Records of the fixed shape pairs whose ray casts know both kinds (sweep/gjk_pair_support.h):
// the geometry of A and B and the support points of the last step.
template <class ShapeA, class ShapeB>
struct JxCollisionPairRecord;
struct ScrRectXZ;
struct ScrQuad;
using JxPairAABBTriangle = JxCollisionPairRecord<JxAABB, JxTriangle>;
using JxPairCapsuleRectXZ = JxCollisionPairRecord<JxCapsule, ScrRectXZ>;
using JxPairCapsuleQuad = JxCollisionPairRecord<JxCapsule, ScrQuad>;
using JxPairCapsuleCapsule = JxCollisionPairRecord<JxCapsule, JxCapsule>;
using JxPairCapsuleAABB = JxCollisionPairRecord<JxCapsule, JxAABB>;
using JxPairCapsuleTriangle = JxCollisionPairRecord<JxCapsule, JxTriangle>;
using JxPairCapsuleSphere = JxCollisionPairRecord<JxCapsule, JxSphere>;
using JxPairCapsuleOBB = JxCollisionPairRecord<JxCapsule, JxOBB>;

// [SECTION] Solver

class JxCollisionGjk : public JxObject {
    JX_DECLARE_CLASS(JxCollisionGjk)
public:
    static constexpr uint32_t kCapacity = 6;  // at most four are ever in use

    // Up to four Minkowski vertices w[i], each with the support points p[i] on A and q[i] on
    // B that made it; slot i of the three arrays always moves as one.
    struct Simplex {
        uint32_t count = 0;
        JxVector3 w[kCapacity] = {};
        JxVector3 p[kCapacity] = {};
        JxVector3 q[kCapacity] = {};
        JxVector3 v = {0, 0, 0, 0};                       // point nearest the origin
        JxVector3 last = {kJxGjkFar, kJxGjkFar, kJxGjkFar, 0};  // vertex offered last
        bool valid = false;                               // only ever cleared here
        bool changed = true;                              // a vertex was offered since v was found
        float tolerance = 0.001f;                         // repeat tolerance of addPoint

        // Count 0, v at the origin, no vertex offered; the tolerance stays.
        void reset();
        // Slot `from` (w, p, q) into slot `to`.
        void move(uint32_t from, uint32_t to);
        // Offers a vertex: stores it as the last one offered and sets the changed flag, then
        // refuses it (false) when it repeats the simplex within the tolerance: one vertex,
        // every coordinate within it; two, distance from the segment below it;
        // three, distance from the triangle's plane below it. Else appends it.
        bool addPoint(const JxVector3& w, const JxVector3& p, const JxVector3& q);
        // Two vertices: the point of the segment nearest the origin; reduces to one vertex
        // beyond either end.
        JxVector3 closestOnSegment();
        // Three vertices: the point nearest the origin by Voronoi regions; reduces the simplex
        // to the vertex, edge or face found. Works on the w alone.
        JxVector3 closestOnTriangle();
        // Four vertices: the nearest point over the faces that do not hold the origin on the
        // inner side; reduces to that face's feature and writes v. False, nothing changed,
        // when the origin lies strictly inside all four faces.
        bool closestOnTetrahedron(JxVector3& v);
    };

    // Two shapes seen through their support records; after getSupport(d) supportA is A's
    // point along d and supportB is B's point along -d.
    template <class SupportA, class SupportB>
    struct SupportPair {
        SupportA a;
        SupportB b;
        JxVector3 supportA = {0, 0, 0, 0};
        JxVector3 supportB = {0, 0, 0, 0};

        void getSupport(const JxVector3& d) {
            supportA = a.support(d);
            supportB = b.support(vec3(-d.x, -d.y, -d.z));
        }
        // The support step: the support points for d (used as passed) and the Minkowski vertex
        // w = supportA - supportB + 0.08 d.
        JxVector3 getMinkowskiPoint(const JxVector3& d) {
            getSupport(d);
            JxVector3 w = vecAdd(vecSub(supportA, supportB), vecScale(d, kJxGjkPush));
            w.w = 0.0f;
            return w;
        }
        JxVector3 getCenterA() const { return a.center(); }
        JxVector3 getCenterB() const { return b.center(); }
    };
    using CylinderPair = SupportPair<JxCylinderSupport, JxCylinderSupport>;
    using ConvexPair = SupportPair<JxConvexSupport, JxConvexSupport>;
    using ShapePair = SupportPair<JxShapeSupport, JxShapeSupport>;

    // Touch threshold (a squared distance), iteration limit, polytope tolerance and the
    // vertex tolerance of the sweeps' simplex.
    explicit JxCollisionGjk(float touchThreshold = 0.002f, uint32_t iterationLimit = 64,
                            float polytopeTolerance = 0.001f, float sweepVertexTolerance = 0.001f);
    ~JxCollisionGjk() override;

    // True when the shapes touch or overlap (the squared distance of the final v below the
    // touch threshold). With both records null nothing more is computed. Touching with a
    // record asked for runs the expanding-polytope step: its records and result (false when
    // it fails; the records then hold separation FLT_MAX, hit 0). Apart: the closest points,
    // unit normals toward the other shape and the distance, hit 0, result false.
    template <class Pair>
    bool getContact(Pair& pair, JxContact* contactA, JxContact* contactB);
    // The same for two shape objects through their own support operations.
    bool getContact(const JxGeomConvex& a, const JxGeomConvex& b, JxContact* contactA, JxContact* contactB);

    // GJK ray cast from the origin along `ray` against A - B on the given simplex (reset
    // first and at every advance): true when A - B is reached at a fraction lambda in [0, 1]
    // of the ray, the records then holding the origin as point, the unit normal of the last
    // advance (A's; B's opposed, zero when lambda never advanced), separation 0, travel lambda
    // and hit 1. False on a miss, records untouched. Touching at the start (the first support
    // difference within sqrt(threshold) of the origin, or at it) is a hit at lambda 0.
    template <class Pair>
    bool castRay(Pair& pair, const JxVector3& ray, Simplex& simplex, JxContact* contactA,
                 JxContact* contactB) const;
    bool castRay(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& ray, Simplex& simplex,
                 JxContact* contactA, JxContact* contactB) const;
    // The ray cast on fixed shape pairs: the loop above with each pair's own support step on
    // the two geometry values (no virtual call), A moving along -ray relative to B. The forms
    // with a simplex run on it (left holding the final simplex); the others on a fresh one
    // whose repeat tolerance is the sweep vertex tolerance.
    bool castRayAABBTriangle(JxPairAABBTriangle& pair, const JxVector3& ray, Simplex& simplex, JxContact* contactA,
                             JxContact* contactB) const;
    bool castRayCapsuleRectXZ(JxPairCapsuleRectXZ& pair, const JxVector3& ray, Simplex& simplex,
                              JxContact* contactA, JxContact* contactB) const;
    bool castRayCapsuleRectXZ(JxPairCapsuleRectXZ& pair, const JxVector3& ray, JxContact* contactA,
                              JxContact* contactB) const;
    bool castRayCapsuleQuad(JxPairCapsuleQuad& pair, const JxVector3& ray, Simplex& simplex, JxContact* contactA,
                            JxContact* contactB) const;
    bool castRayCapsuleQuad(JxPairCapsuleQuad& pair, const JxVector3& ray, JxContact* contactA,
                            JxContact* contactB) const;
    bool castRayCapsuleCapsule(JxPairCapsuleCapsule& pair, const JxVector3& ray, Simplex& simplex,
                               JxContact* contactA, JxContact* contactB) const;
    bool castRayCapsuleCapsule(JxPairCapsuleCapsule& pair, const JxVector3& ray, JxContact* contactA,
                               JxContact* contactB) const;
    bool castRayCapsuleAABB(JxPairCapsuleAABB& pair, const JxVector3& ray, Simplex& simplex, JxContact* contactA,
                            JxContact* contactB) const;
    bool castRayCapsuleAABB(JxPairCapsuleAABB& pair, const JxVector3& ray, JxContact* contactA,
                            JxContact* contactB) const;
    bool castRayCapsuleTriangle(JxPairCapsuleTriangle& pair, const JxVector3& ray, Simplex& simplex,
                                JxContact* contactA, JxContact* contactB) const;
    bool castRayCapsuleTriangle(JxPairCapsuleTriangle& pair, const JxVector3& ray, JxContact* contactA,
                                JxContact* contactB) const;
    bool castRayCapsuleSphere(JxPairCapsuleSphere& pair, const JxVector3& ray, Simplex& simplex,
                              JxContact* contactA, JxContact* contactB) const;
    bool castRayCapsuleSphere(JxPairCapsuleSphere& pair, const JxVector3& ray, JxContact* contactA,
                              JxContact* contactB) const;
    bool castRayCapsuleOBB(JxPairCapsuleOBB& pair, const JxVector3& ray, Simplex& simplex, JxContact* contactA,
                           JxContact* contactB) const;
    bool castRayCapsuleOBB(JxPairCapsuleOBB& pair, const JxVector3& ray, JxContact* contactA,
                           JxContact* contactB) const;
    // The box moving by `move` against the triangle: the sweep above on castRayAABBTriangle;
    // touching at the start answers the cast's own records (travel 0).
    bool sweepAABBTriangle(const JxAABB& box, const JxTriangle& triangle, const JxVector3& move,
                           JxContact* contactA, JxContact* contactB) const;
    // A fresh simplex for a sweep: reset, its repeat tolerance the sweep vertex tolerance.
    Simplex makeSweepSimplex() const {
        Simplex s;
        s.tolerance = mSweepVertexTolerance;
        return s;
    }

    // A moves by `move`, B stays: the first touch along the motion (travel the fraction of
    // it, the points the witness points with A moved there, normals along the motion, hit 1),
    // or false with travel 1 and zero point and normal. Touching at the start answers true
    // with the static contact when `staticContact` is set, else the cast's own records.
    template <class Pair>
    bool sweep(Pair& pair, const JxVector3& move, JxContact* contactA, JxContact* contactB, bool staticContact);
    bool sweep(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& move, JxContact* contactA,
               JxContact* contactB, bool staticContact);
    // Both move: the cast along moveB - moveA, the witness points with each shape moved by
    // its motion times the fraction; touching at the start answers the static contact and
    // its result.
    template <class Pair>
    bool sweepBoth(Pair& pair, const JxVector3& moveA, const JxVector3& moveB, JxContact* contactA,
                   JxContact* contactB);
    bool sweepBoth(const JxGeomConvex& a, const JxGeomConvex& b, const JxVector3& moveA, const JxVector3& moveB,
                   JxContact* contactA, JxContact* contactB);

    // The solver's simplex steps (see Simplex). The three-vertex step writes v.
    JxVector3 closestOnTriangleSimplex() { return mSimplex.closestOnTriangle(); }
    bool addSimplexPoint(const JxVector3& w, const JxVector3& p, const JxVector3& q) {
        return mSimplex.addPoint(w, p, q);
    }
    JxVector3 closestOnSegmentSimplex() { return mSimplex.closestOnSegment(); }
    // The four-vertex step on the solver's simplex; the four vertices are its slots 0-3.
    bool solveSimplex(JxVector3& v) { return mSimplex.closestOnTetrahedron(v); }
    // Closest points of the two shapes from the simplex's support points, each moved by its
    // shape's offset; vectorA = pointB - pointA, vectorB = pointA - pointB.
    void computeWitnessPoints(JxVector3& pointA, JxVector3& pointB, JxVector3& vectorA, JxVector3& vectorB,
                              const JxVector3& offsetA, const JxVector3& offsetB) const {
        computeWitnessPoints(mSimplex, pointA, pointB, vectorA, vectorB, offsetA, offsetB);
    }
    static void computeWitnessPoints(const Simplex& simplex, JxVector3& pointA, JxVector3& pointB,
                                     JxVector3& vectorA, JxVector3& vectorB, const JxVector3& offsetA,
                                     const JxVector3& offsetB);

    const Simplex& getSimplex() const { return mSimplex; }
    Simplex& getSimplex() { return mSimplex; }
    float getTouchThreshold() const { return mTouchThreshold; }
    uint32_t getIterationLimit() const { return mIterationLimit; }
    float getPolytopeTolerance() const { return mPolytopeTolerance; }
    float getSweepVertexTolerance() const { return mSweepVertexTolerance; }

private:
    // The apart records from the witness points.
    void fillApartRecords(JxContact* contactA, JxContact* contactB) const;

    Simplex mSimplex;
    [[maybe_unused]] JxVector3 mSpare[2] = {};
    uint32_t mIterationLimit;
    float mTouchThreshold;
    float mPolytopeTolerance;
    float mSweepVertexTolerance;
    [[maybe_unused]] uint32_t mSpareWords[2] = {0, 0};
    [[maybe_unused]] JxVector3 mSpareDirection = {0, 0, 1, 0};
};

// Search direction toward -v: unit when v is at least the epsilon long, else -v itself.
inline JxVector3 jxGjkDirection(const JxVector3& v) {
    return vecNormalize(vec3(-v.x, -v.y, -v.z));
}

// The expanding-polytope step of a touching query (both records set to the failed values
// first, then overwritten by a successful solve): defined with the working set.
template <class Pair>
bool runPolytope(Pair& pair, const JxCollisionGjk& gjk, JxContact* contactA, JxContact* contactB);

// The record of one query between two shape objects: A and B with the support points of the
// last support step. The common shape classes are read inline (JxShapeSupport).
struct JxCollisionSupport : JxCollisionGjk::ShapePair {
    JxCollisionSupport(const JxGeomConvex& shapeA, const JxGeomConvex& shapeB)
        : JxCollisionGjk::ShapePair{JxShapeSupport(shapeA), JxShapeSupport(shapeB)} {}
};

// The simplex's nearest point to the origin by its vertex count, the simplex reduced to the
// feature that holds it; an enclosing tetrahedron gives the origin.
inline JxVector3 jxGjkSolveSimplex(JxCollisionGjk::Simplex& s) {
    s.changed = false;
    switch (s.count) {
    case 1: return s.w[0];
    case 2: return s.closestOnSegment();
    case 3: return s.closestOnTriangle();
    default: {
        JxVector3 v;
        if (!s.closestOnTetrahedron(v)) v = {0, 0, 0, 0};
        return v;
    }
    }
}

template <class Pair>
bool JxCollisionGjk::getContact(Pair& pair, JxContact* contactA, JxContact* contactB) {
    Simplex& s = mSimplex;
    s.reset();
    s.v = vecSub(pair.getCenterA(), pair.getCenterB());
    JxVector3 d = jxGjkDirection(s.v);
    JxVector3 w = pair.getMinkowskiPoint(d);
    const bool recordsWanted = contactA || contactB;
    for (uint32_t i = 0; i < mIterationLimit;) {
        const float vv = vecDot(s.v, s.v);
        // Without records only the answer matters: a support plane that keeps the set at
        // least sqrt(threshold) from the origin means every later v is as long, so the
        // answer is already "apart".
        const float vw = vecDot(s.v, w);
        if (!recordsWanted && vw > 0.0f && vv >= kJxEpsilon * kJxEpsilon && vw * vw > mTouchThreshold * vv)
            return false;
        if (vv * 0.0001f >= vv - vecDot(s.v, w)) {
            if (i == 0) s.addPoint(w, pair.supportA, pair.supportB);
            break;
        }
        if (!s.addPoint(w, pair.supportA, pair.supportB)) break;
        s.v = jxGjkSolveSimplex(s);
        if (vecDot(s.v, s.v) < mTouchThreshold) break;
        d = jxGjkDirection(s.v);
        w = pair.getMinkowskiPoint(d);
        ++i;
    }
    if (vecDot(s.v, s.v) < mTouchThreshold) {
        if (!recordsWanted) return true;
        return runPolytope(pair, *this, contactA, contactB);
    }
    if (!recordsWanted) return false;
    fillApartRecords(contactA, contactB);
    return false;
}

template <class Pair>
bool JxCollisionGjk::castRay(Pair& pair, const JxVector3& ray, Simplex& s, JxContact* contactA,
                             JxContact* contactB) const {
    const float threshold = mTouchThreshold;
    s.reset();
    JxVector3 r = vec3(ray.x, ray.y, ray.z);
    JxVector3 d;
    if (vecDot(r, r) < threshold) {
        // Kept as the cast has always worked: a motion shorter than sqrt(threshold) is cast
        // along +X with unit length, not along itself.
        r = vec3(1.0f, 0.0f, 0.0f);
        d = r;
    } else {
        d = vecScale(r, 1.0f / vecLength(r));
    }
    float lambda = 0.0f;
    JxVector3 x = {0, 0, 0, 0};
    JxVector3 n = {0, 0, 0, 0};
    JxVector3 v = vecSub(x, pair.getMinkowskiPoint(d));
    const float firstLength = vecLength(v);
    bool touching = !(firstLength >= kJxEpsilon);  // a first support difference at the origin
    JxVector3 p = {0, 0, 0, 0};
    if (!touching) {
        JxVector3 w = pair.getMinkowskiPoint(vecScale(v, 1.0f / firstLength));
        p = vecSub(x, w);
        touching = vecDot(v, v) <= threshold || mIterationLimit == 0;
        for (uint32_t iteration = 0; !touching;) {
            const float vp = vecDot(v, p);
            if (vp > 0.0f) {
                const float vr = vecDot(v, r);
                if (vr >= 0.0f) return false;
                lambda -= vp / vr;
                s.reset();
                x = vecScale(r, lambda);
                p = vecSub(x, w);
                if (lambda > 1.0f) return false;
                n = v;
            }
            if (!s.addPoint(p, pair.supportA, pair.supportB)) break;
            v = jxGjkSolveSimplex(s);
            s.v = v;
            const float length = vecLength(v);
            d = length < kJxEpsilon ? v : vecScale(v, 1.0f / length);
            if (vecDot(v, v) <= threshold) break;
            w = pair.getMinkowskiPoint(d);
            p = vecSub(x, w);
            if (++iteration >= mIterationLimit) break;
        }
    }
    const JxVector3 normal = vecNormalize(n);
    const JxVector3 zero = {0, 0, 0, 0};
    if (contactA) contactA->set(zero, normal, 0.0f, lambda, 1);
    if (contactB) contactB->set(zero, vec3(-normal.x, -normal.y, -normal.z), 0.0f, lambda, 1);
    return true;
}

// The records of a sweep that misses: zero point and normal, separation 0, travel the whole
// motion, no hit.
inline void jxGjkSweepMissed(JxContact* contactA, JxContact* contactB) {
    const JxVector3 zero = {0, 0, 0, 0};
    if (contactA) contactA->set(zero, zero, 0.0f, 1.0f, 0);
    if (contactB) contactB->set(zero, zero, 0.0f, 1.0f, 0);
}

// The records of a sweep that hit at the fraction lambda > 0: the witness points of the cast's
// simplex with each shape at its offset, the cast's normals.
inline void jxGjkSweepHit(const JxCollisionGjk::Simplex& s, const JxVector3& offsetA, const JxVector3& offsetB,
                          const JxContact& castA, const JxContact& castB, JxContact* contactA, JxContact* contactB) {
    JxVector3 pa;
    JxVector3 pb;
    JxVector3 ab;
    JxVector3 ba;
    JxCollisionGjk::computeWitnessPoints(s, pa, pb, ab, ba, offsetA, offsetB);
    if (contactA) contactA->set(pa, castA.normal, 0.0f, castA.travel, 1);
    if (contactB) contactB->set(pb, castB.normal, 0.0f, castB.travel, 1);
}

template <class Pair>
bool JxCollisionGjk::sweep(Pair& pair, const JxVector3& move, JxContact* contactA, JxContact* contactB,
                           bool staticContact) {
    Simplex s;
    s.tolerance = mSweepVertexTolerance;
    JxContact castA;
    castA.set({0, 0, 0, 0}, {0, 0, 0, 0}, kJxGjkFar, 0.0f, 0);
    JxContact castB = castA;
    if (!castRay(pair, vec3(-move.x, -move.y, -move.z), s, &castA, &castB)) {
        jxGjkSweepMissed(contactA, contactB);
        return false;
    }
    if (castA.travel == 0.0f) {
        if (staticContact) {
            getContact(pair, contactA, contactB);
            return true;
        }
        if (contactA) contactA->copyFrom(castA);
        if (contactB) contactB->copyFrom(castB);
        return true;
    }
    jxGjkSweepHit(s, vecScale(move, castA.travel), {0, 0, 0, 0}, castA, castB, contactA, contactB);
    return true;
}

template <class Pair>
bool JxCollisionGjk::sweepBoth(Pair& pair, const JxVector3& moveA, const JxVector3& moveB, JxContact* contactA,
                               JxContact* contactB) {
    Simplex s;
    s.tolerance = mSweepVertexTolerance;
    JxContact castA;
    castA.set({0, 0, 0, 0}, {0, 0, 0, 0}, kJxGjkFar, 0.0f, 0);
    JxContact castB = castA;
    if (!castRay(pair, vecSub(moveB, moveA), s, &castA, &castB)) {
        jxGjkSweepMissed(contactA, contactB);
        return false;
    }
    if (castA.travel == 0.0f) return getContact(pair, contactA, contactB);
    const float lambda = castA.travel;
    jxGjkSweepHit(s, vecScale(moveA, lambda), vecScale(moveB, lambda), castA, castB, contactA, contactB);
    return true;
}

#include "engine/collision/geometry/epa_solver.h"
