// Expanding-polytope solver: the penetration depth, normal and deepest points of two touching
// convex shapes, grown from the GJK simplex over the same support pair (see gjk_solver.h).
//
// The working set belongs to one query on one thread. Its vertex arrays (three runs of 128
// vectors) and its pool of 128 faces are two blocks from the COLLISION allocator, taken on the
// first solve and given back by release() or the destructor. Faces cycle pool -> live -> free
// -> live; a face dropped from the polytope is only marked obsolete until the next search for
// the nearest face clears it from the live list. The solve's own loop keeps those marks beside
// the live list too, so its search clears them without visiting every face, and it forms the
// planes of a fan's new faces four at a time (the same values as one face at a time).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/collision/geometry/gjk_solver.h"

class JxCollisionEpa {
public:
    static constexpr uint32_t kMaxVertices = 128;
    static constexpr uint32_t kMaxFaces = 128;
    static constexpr uint32_t kMaxHorizon = 64;
    // Every face the flood finds visible takes one pending pair off and puts two on, and no
    // face is visible twice: one more entry than there are faces always holds the walk.
    static constexpr uint32_t kFloodStack = kMaxFaces + 1;
    static constexpr uint32_t kMaxExpansions = 1024;

    // A triangle of the polytope; edge e runs from vertex e to vertex (e + 1) mod 3, and
    // neighbour[e] is the face across it, whose own index of that edge is edge[e].
    struct Face {
        JxVector3 normal;   // unit normal of (b - a) x (c - a)
        float d;            // -(n . a): the plane n . x + d = 0
        JxVector3 nearest;  // -n d, the plane's point nearest the origin
        float distSq;       // d squared
        uint8_t obsolete;
        uint8_t edge[3];
        uint16_t vertex[3];
        Face* neighbour[3];
        uint8_t originSide;  // d < 0 when made: the origin on the negative side
        uint16_t livePosition;  // its position in the live list while it is live
    };
    struct HorizonEdge {
        Face* face;
        uint8_t edge;
    };

    explicit JxCollisionEpa(float tolerance = 0.001f) : mTolerance(tolerance) {}
    ~JxCollisionEpa() { release(); }
    JxCollisionEpa(const JxCollisionEpa&) = delete;
    JxCollisionEpa& operator=(const JxCollisionEpa&) = delete;

    // Takes the two blocks when they are missing; false (nothing kept) when the allocator
    // cannot give both.
    bool allocate();
    // Gives both blocks back and empties the working set.
    void release();
    // No vertices and no faces; the blocks stay for the next solve.
    void empty() {
        mVertexCount = 0;
        mPoolUsed = 0;
        mLiveCount = 0;
        mFreeCount = 0;
        mHorizonCount = 0;
        mLiveGone[0] = mLiveGone[1] = 0;
    }

    // Penetration of the two shapes from the GJK simplex: true with both records written
    // (the deepest point on its own shape, the nearest face's unit normal toward the other
    // shape, separation minus the distance between the two deepest points, travel 0, hit 1). False, records untouched, when no
    // start tetrahedron holds the origin, a start face is degenerate, the vertices run out,
    // the blocks cannot be had or the final face gives no barycentric weights.
    template <class Pair>
    bool getContact(Pair& pair, const JxCollisionGjk::Simplex& simplex, JxContact& contactA, JxContact& contactB);

    // The same on the solver's simplex.
    template <class Pair>
    bool solve(Pair& pair, const JxCollisionGjk& gjk, JxContact& contactA, JxContact& contactB) {
        return getContact(pair, gjk.getSimplex(), contactA, contactB);
    }

    // The start tetrahedron around the origin, with its four faces linked.
    template <class Pair>
    bool buildTetrahedron(Pair& pair, const JxCollisionGjk::Simplex& simplex);
    // The same start from the GJK solver that ended inside (its simplex).
    template <class Pair>
    bool buildStartPolytope(Pair& pair, const JxCollisionGjk& gjk) {
        return buildTetrahedron(pair, gjk.getSimplex());
    }
    // The origin on the plane of the simplex's triangle a, b, c (no tetrahedron on that
    // triangle holds it strictly): the supports on both sides of the plane and an edge of the
    // triangle as the start, when one of those three holds the origin strictly.
    template <class Pair>
    bool startAcrossTriangle(Pair& pair, const JxCollisionGjk::Simplex& simplex, uint32_t a, uint32_t b, uint32_t c);
    // Neither end of the two-vertex simplex closes a tetrahedron round the origin with the
    // spanning triangle (vertices 0-2): the two ends and an edge of the triangle, when one of
    // those three holds the origin strictly.
    bool startAcrossSegment(const JxCollisionGjk::Simplex& simplex);
    // The last resort when the simplex's own start holds no origin (it ended near the origin,
    // not round it): the simplex's vertices and the supports along the six coordinate
    // directions, and the first four of them that hold the origin strictly.
    template <class Pair>
    bool startFromAxes(Pair& pair, const JxCollisionGjk::Simplex& simplex);
    // Support points for d (any length) and the vertex w = sA - sB + 0.08 d appended.
    template <class Pair>
    const JxVector3& addSupportVertex(Pair& pair, const JxVector3& d);

    // Appends a vertex (fourth words 0); the caller checks the 128-vertex limit.
    void addVertex(const JxVector3& w, const JxVector3& p, const JxVector3& q);
    // New live face on the vertices a, b, c, or null when its normal is shorter than the
    // epsilon or no face is left (the pool first, then the most recently freed face).
    Face* addFace(uint32_t a, uint32_t b, uint32_t c);
    // The same with the face's unit normal n and plane offset d = -(n . a) given.
    Face* addFacePlane(uint32_t a, uint32_t b, uint32_t c, float nx, float ny, float nz, float d);
    // Takes the face at position k out of the live list (the last live face takes its place),
    // marks it obsolete and pushes it on the free list.
    void retireFace(uint32_t k);
    // Links face f's edge e with face g's edge eg, both ways.
    static void link(Face* f, uint32_t e, Face* g, uint32_t eg);
    // Position in the live list of the first face nearest the origin, clearing faces marked
    // obsolete on the way (each goes to the free list, the last live face takes its place);
    // 0 for an empty list.
    uint32_t findClosestFace();
    // Depth-first flood from the face across f's edge e: faces that see w are marked
    // obsolete and their further edges followed; the edges to faces that do not see it are
    // appended to the horizon. False when the stack or the horizon (64) would overflow.
    bool floodSilhouette(Face* f, uint32_t e, const JxVector3& w);

    // x and the origin lie strictly on the same side of the plane through a, b, c.
    static bool isOriginOnSameSide(const JxVector3& a, const JxVector3& b, const JxVector3& c, const JxVector3& x);
    // The origin lies strictly inside the tetrahedron a, b, c, d.
    static bool containsOrigin(const JxVector3& a, const JxVector3& b, const JxVector3& c, const JxVector3& d);

    uint32_t getVertexCount() const { return mVertexCount; }
    uint32_t getLiveCount() const { return mLiveCount; }
    uint32_t getFreeCount() const { return mFreeCount; }
    uint32_t getPoolUsed() const { return mPoolUsed; }
    uint32_t getHorizonCount() const { return mHorizonCount; }
    uint32_t getExpansions() const { return mExpansions; }
    Face* getLive(uint32_t i) const { return mLive[i]; }
    const HorizonEdge& getHorizon(uint32_t i) const { return mHorizon[i]; }
    const JxVector3& getW(uint32_t i) const { return mW[i]; }
    void clearHorizon() { mHorizonCount = 0; }
    bool hasBlocks() const { return mW != nullptr && mPool != nullptr; }

private:
    // The four faces of the start tetrahedron on vertices 0-3, linked.
    bool buildStartFaces();
    // addFacePlane's body, inline in the fan.
    [[gnu::always_inline]] inline Face* takeFace(uint32_t a, uint32_t b, uint32_t c, float nx, float ny, float nz,
                                                 float d);
    // The last live face (with its distance) moves to position i; the list is one shorter.
    void takeLastInto(uint32_t i);
    // The fan of new faces from the horizon to vertex m; false when a face cannot be made.
    bool buildFan(uint32_t m);
    // Both records from the face f.
    bool computeResult(const Face& f, JxContact& contactA, JxContact& contactB) const;
    // Position of the first live face of the least distance, the live list holding no
    // obsolete face; 0 for an empty list.
    uint32_t nearestLive();
    // floodSilhouette from f's edges 0, 1 and 2 in turn, each face that sees w also marked
    // beside its place in the live list.
    bool floodTaking(Face* f, const JxVector3& w);
    // findClosestFace's clearing of the faces marked obsolete, read from those marks: the same
    // faces leave in the same order, each replaced by the last live face.
    void dropGone();

    JxVector3* mW = nullptr;  // one block: w, then p, then q
    JxVector3* mP = nullptr;
    JxVector3* mQ = nullptr;
    uint16_t mVertexCount = 0;
    Face* mPool = nullptr;
    uint32_t mPoolUsed = 0;
    Face* mLive[kMaxFaces];
    // The squared distances of the live faces, in list order, read by the nearest-face search.
    float mLiveDist[kMaxFaces];
    // Bit i set beside the live face at position i when the solve's flood marked it obsolete;
    // the bits past the live count are clear. Whole words are read and written (a narrow store
    // read back by a wide load would wait for the store).
    uint64_t mLiveGone[kMaxFaces / 64] = {};
    uint16_t mLiveCount = 0;
    Face* mFree[kMaxFaces];
    uint32_t mFreeCount = 0;
    HorizonEdge mHorizon[kMaxHorizon];
    // The solve's flood keeps beside each horizon edge the vertices its new face starts with:
    // the edge's end and start in the face beyond it.
    uint32_t mHorizonEnd[kMaxHorizon];
    uint32_t mHorizonStart[kMaxHorizon];
    uint32_t mHorizonCount = 0;
    float mTolerance;
    uint32_t mExpansions = 0;
};

// [SECTION] Templates over the support pair

template <class Pair>
const JxVector3& JxCollisionEpa::addSupportVertex(Pair& pair, const JxVector3& d) {
    addVertex(pair.getMinkowskiPoint(d), pair.supportA, pair.supportB);
    return mW[mVertexCount - 1];
}

// u x the coordinate axis along which u has its smallest part: the first direction spanning
// the start triangle around a two-vertex simplex. jxEpaTurn120 turns v by 120 degrees about
// the unit vector u (right-hand rule).
JxVector3 jxEpaSpanDirection(const JxVector3& u);
JxVector3 jxEpaTurn120(const JxVector3& u, const JxVector3& v);

template <class Pair>
bool JxCollisionEpa::startAcrossTriangle(Pair& pair, const JxCollisionGjk::Simplex& s, uint32_t a, uint32_t b,
                                         uint32_t c) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(s.w[b], s.w[a]), vecSub(s.w[c], s.w[a])));
    if (!(vecDot(n, n) >= kJxEpsilon)) return false;
    const JxVector3 up = pair.getMinkowskiPoint(n);
    const JxVector3 upA = pair.supportA;
    const JxVector3 upB = pair.supportB;
    const JxVector3 down = pair.getMinkowskiPoint(vec3(-n.x, -n.y, -n.z));
    const uint32_t corners[3] = {a, b, c};
    for (uint32_t e = 0; e < 3; ++e) {
        const uint32_t i = corners[e];
        const uint32_t j = corners[(e + 1) % 3];
        if (!containsOrigin(s.w[i], s.w[j], up, down)) continue;
        mVertexCount = 0;
        addVertex(s.w[i], s.p[i], s.q[i]);
        addVertex(s.w[j], s.p[j], s.q[j]);
        addVertex(up, upA, upB);
        addVertex(down, pair.supportA, pair.supportB);
        return true;
    }
    return false;
}

template <class Pair>
bool JxCollisionEpa::startFromAxes(Pair& pair, const JxCollisionGjk::Simplex& s) {
    mVertexCount = 0;
    for (uint32_t i = 0; i < s.count && i < 4; ++i) addVertex(s.w[i], s.p[i], s.q[i]);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            JxVector3 d = {0, 0, 0, 0};
            (&d.x)[axis] = sign;
            addSupportVertex(pair, d);
        }
    }
    const uint32_t n = mVertexCount;
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = a + 1; b < n; ++b)
            for (uint32_t c = b + 1; c < n; ++c)
                for (uint32_t d = c + 1; d < n; ++d) {
                    if (!containsOrigin(mW[a], mW[b], mW[c], mW[d])) continue;
                    const uint32_t pick[4] = {a, b, c, d};
                    JxVector3 w[4], p[4], q[4];
                    for (uint32_t k = 0; k < 4; ++k) {
                        w[k] = mW[pick[k]];
                        p[k] = mP[pick[k]];
                        q[k] = mQ[pick[k]];
                    }
                    mVertexCount = 0;
                    for (uint32_t k = 0; k < 4; ++k) addVertex(w[k], p[k], q[k]);
                    return true;
                }
    return false;
}

template <class Pair>
bool JxCollisionEpa::buildTetrahedron(Pair& pair, const JxCollisionGjk::Simplex& s) {
    switch (s.count) {
    case 2: {
        const JxVector3 e = vecSub(s.w[1], s.w[0]);
        const float len = vecLength(e);
        if (!(len >= kJxEpsilon)) return false;  // coincident ends span nothing
        const JxVector3 u = vecScale(e, 1.0f / len);
        const JxVector3 r0 = jxEpaSpanDirection(u);
        const JxVector3 r1 = jxEpaTurn120(u, r0);
        const JxVector3 r2 = jxEpaTurn120(u, r1);
        addSupportVertex(pair, r0);
        addSupportVertex(pair, r1);
        addSupportVertex(pair, r2);
        if (containsOrigin(mW[0], mW[1], mW[2], s.w[0]))
            addVertex(s.w[0], s.p[0], s.q[0]);
        else if (containsOrigin(mW[0], mW[1], mW[2], s.w[1]))
            addVertex(s.w[1], s.p[1], s.q[1]);
        else if (!startAcrossSegment(s) && !startFromAxes(pair, s))
            return false;
        break;
    }
    case 3: {
        for (uint32_t i = 0; i < 3; ++i) addVertex(s.w[i], s.p[i], s.q[i]);
        JxVector3 n = vecNormalize(vecCross(vecSub(s.w[1], s.w[0]), vecSub(s.w[2], s.w[0])));
        if (-vecDot(n, s.w[0]) <= 0.0f) n = vec3(-n.x, -n.y, -n.z);
        const JxVector3 w3 = pair.getMinkowskiPoint(n);
        if (containsOrigin(s.w[0], s.w[1], s.w[2], w3)) {
            addVertex(w3, pair.supportA, pair.supportB);
            break;
        }
        if (!startAcrossTriangle(pair, s, 0, 1, 2) && !startFromAxes(pair, s)) return false;
        break;
    }
    case 4:
        for (uint32_t i = 0; i < 4; ++i) addVertex(s.w[i], s.p[i], s.q[i]);
        if (containsOrigin(mW[0], mW[1], mW[2], mW[3])) break;
        // The origin on a face: a start across one of the faces.
        if (!startAcrossTriangle(pair, s, 0, 1, 2) && !startAcrossTriangle(pair, s, 0, 2, 3) &&
            !startAcrossTriangle(pair, s, 0, 3, 1) && !startAcrossTriangle(pair, s, 1, 3, 2) &&
            !startFromAxes(pair, s))
            return false;
        break;
    default:
        return false;
    }
    return buildStartFaces();
}

template <class Pair>
bool JxCollisionEpa::getContact(Pair& pair, const JxCollisionGjk::Simplex& simplex, JxContact& contactA,
                                JxContact& contactB) {
    // A working set that cannot get its blocks fails the solve.
    if (!hasBlocks() && !allocate()) return false;
    empty();
    if (!buildTetrahedron(pair, simplex)) return false;
    JxVector3 last = {kJxGjkFar, kJxGjkFar, kJxGjkFar, 0};
    // The face found by the last search. Once it leaves the polytope its pool slot is taken
    // again by a new face only when the pool runs out (new faces take untaken pool faces
    // first, then the most recently freed, which it is): it is copied before a fan that may
    // run the pool out (one of up to 64 faces, from fewer untaken faces than that).
    Face kept;
    const Face* found = nullptr;
    // The flood marks the faces it drops beside their places in the live list as well, so the
    // search clears them from those marks without visiting every face.
    for (mExpansions = 0;;) {
        dropGone();
        if (mLiveCount == 0) break;
        const uint32_t k = nearestLive();
        Face* f = mLive[k];
        found = f;
        const JxVector3 dir = f->d <= 0.0f ? f->normal : vec3(-f->normal.x, -f->normal.y, -f->normal.z);
        const JxVector3 w = pair.getMinkowskiPoint(dir);
        const bool repeated = std::fabs(w.x - last.x) <= kJxEpsilon && std::fabs(w.y - last.y) <= kJxEpsilon &&
                              std::fabs(w.z - last.z) <= kJxEpsilon;
        if (repeated || vecDot(w, dir) - vecLength(f->nearest) < mTolerance) break;
        retireFace(k);
        if (mPoolUsed + kMaxHorizon > kMaxFaces) {
            kept = *f;
            found = &kept;
        }
        if (mVertexCount >= kMaxVertices) return false;
        last = w;
        const uint32_t m = mVertexCount;
        addVertex(w, pair.supportA, pair.supportB);
        mHorizonCount = 0;
        // A flood that overflows its stack or the horizon ends the expansion, as a face that
        // cannot be made does.
        if (!floodTaking(f, w)) break;
        if (mHorizonCount == 0) break;
        if (!buildFan(m)) break;
        if (mLiveCount == 0) break;
        if (++mExpansions >= kMaxExpansions) break;
    }
    if (!found) return false;
    return computeResult(*found, contactA, contactB);
}

// The records of a touching query whose expansion failed: the GJK witness points, the unit
// direction from A's centre to B's (+Y when the centres coincide or are not finite; B's
// opposed), separation FLT_MAX, travel 0, no hit.
template <class Pair>
void jxGjkFailedRecords(const Pair& pair, const JxCollisionGjk& gjk, JxContact& a, JxContact& b) {
    const JxVector3 zero = {0, 0, 0, 0};
    JxVector3 pa;
    JxVector3 pb;
    JxVector3 ab;
    JxVector3 ba;
    gjk.computeWitnessPoints(pa, pb, ab, ba, zero, zero);
    const JxVector3 between = vecSub(pair.getCenterB(), pair.getCenterA());
    const float length = vecLength(between);
    JxVector3 normal = vec3(0.0f, 1.0f, 0.0f);
    if (length >= kJxEpsilon && std::isfinite(length)) normal = vecScale(between, 1.0f / length);
    const auto finite = [](const JxVector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    a.set(finite(pa) ? pa : zero, normal, kJxGjkFar, 0.0f, 0);
    b.set(finite(pb) ? pb : zero, vec3(-normal.x, -normal.y, -normal.z), kJxGjkFar, 0.0f, 0);
}

template <class Pair>
bool runPolytope(Pair& pair, const JxCollisionGjk& gjk, JxContact* contactA, JxContact* contactB) {
    const JxVector3 zero = {0, 0, 0, 0};
    JxContact a;
    a.set(zero, zero, kJxGjkFar, 0.0f, 0);
    JxContact b = a;
    bool ok;
    {
        JxCollisionEpa epa(gjk.getPolytopeTolerance());
        ok = epa.solve(pair, gjk, a, b);
    }
    if (!ok) jxGjkFailedRecords(pair, gjk, a, b);
    if (contactA) *contactA = a;
    if (contactB) *contactB = b;
    return ok;
}
