/*
 * Measures distances, crossings and contacts between boxes and points, lines, rays, segments and
 * planes. Aligned-box queries first reject values that are not finite, then try a slab crossing,
 * and on a miss fall back to region codes that name the nearest face, edge or corner, or to a
 * comparison of box edges. Queries on oriented boxes carry the point or segment into the box's
 * frame, where the box is aligned and centred on the origin, and reuse the aligned code; slicing
 * by a plane works on world corners instead. Edge numbers, corner numbers and face bits come from
 * constant tables that must stay in step with one another. A squared distance that cannot be given
 * comes back as kJxNoCrossing.
 */
#include "engine/collision/geometry/box_kernels.h"

#include <cfloat>
#include <cmath>
#include <emmintrin.h>

#include "engine/collision/geometry/obb_contacts.h"
#include "engine/core/matrix44.h"

namespace {

// The fourth word is ignored, so a stray w cannot turn a usable point away.
inline bool bkFinite(const JxVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool bkFiniteBox(const JxAABB& b) {
    return bkFinite(b.min) && bkFinite(b.max);
}

// Checks all sixteen frame values, since a single NaN would spread through the inverse into the
// local coordinates.
inline bool bkFiniteFrame(const JxOBB& b) {
    for (const auto& row : b.frame.m) {
        for (float v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    return bkFinite(b.extent);
}

// Rows 0 to 2 of a box frame are its axes and row 3 its centre; the fourth column is dropped.
inline JxVector3 bkRow(const JxMatrix44& m, int i) {
    return vec3(m.m[i][0], m.m[i][1], m.m[i][2]);
}

// The oriented box as seen from its own frame: centred on the origin and reaching one half extent
// each way, which lets the aligned-box functions serve it.
inline JxAABB bkLocalBox(const JxOBB& b) {
    return {vec3(-b.extent.x, -b.extent.y, -b.extent.z), vec3(b.extent.x, b.extent.y, b.extent.z)};
}

}  // namespace

// [SECTION] Axis-aligned boxes

namespace {

// Corner c of a box: bit 0 takes max.x, bit 1 max.y, bit 2 max.z.
inline JxVector3 bkCorner(const JxAABB& b, int c) {
    return vec3((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z);
}

// Edge k joins corner kBkEdgeFrom[k] to kBkEdgeTo[k]. Edges 0-3 go round the z maximum face, 4-7
// round the z minimum face, and 8-11 run along z. Edge 0, for instance, joins corner 6 (min x, max
// y, max z) to corner 7 along x. kBkFaceEdges depends on this numbering, so the tables change
// together.
constexpr uint8_t kBkEdgeFrom[12] = {6, 7, 5, 4, 2, 3, 1, 0, 2, 3, 1, 0};
constexpr uint8_t kBkEdgeTo[12] = {7, 5, 4, 6, 3, 1, 0, 2, 6, 7, 5, 4};
// Edges on each face, by the face bit's index (x0, x1, y0, y1, z0, z1).
constexpr uint8_t kBkFaceEdges[6][4] = {{3, 7, 8, 11}, {1, 5, 9, 10}, {2, 6, 10, 11},
                                        {0, 4, 8, 9},  {4, 5, 6, 7},  {0, 1, 2, 3}};
// Neighbouring entries differ in one corner bit, the last and first included, so walking a row
// traces the outline of the face and not its diagonals. getAABBRegionEdges relies on that.
constexpr uint8_t kBkFaceCorners[6][4] = {{0, 4, 6, 2}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                          {2, 6, 7, 3}, {0, 1, 3, 2}, {6, 7, 5, 4}};

// Index 0-5 of a one-bit face code, or -1.
inline int bkFaceIndex(int code) {
    // A switch rather than a bit scan, so that 0 and codes with several bits, which name no single
    // face, fall to -1.
    switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    default: return -1;
    }
}

// The signed distance of p beyond the face of bit index f.
inline float bkBeyondFace(const JxAABB& b, const JxVector3& p, int f) {
    switch (f) {
    case 0: return b.min.x - p.x;
    case 1: return p.x - b.max.x;
    case 2: return b.min.y - p.y;
    case 3: return p.y - b.max.y;
    case 4: return b.min.z - p.z;
    default: return p.z - b.max.z;
    }
}

// Per axis of a region code: -1 beyond the minimum, +1 beyond the maximum, 0 within; false
// when an axis has both bits or the code has bits above 32.
inline bool bkRegionSides(int code, int side[3]) {
    if (code < 0 || code > 63) return false;
    // Axis k owns bits 2k (minimum) and 2k + 1 (maximum). Code 9 is 1 + 8: beyond the minimum on x
    // and the maximum on y, giving sides -1, 1, 0.
    for (int k = 0; k < 3; ++k) {
        const int lo = (code >> (2 * k)) & 1, hi = (code >> (2 * k + 1)) & 1;
        if (lo && hi) return false;
        side[k] = lo ? -1 : (hi ? 1 : 0);
    }
    return true;
}

// A side of 0 also selects the maximum, so callers deal with the unset axis before coming here.
inline float bkSel(const JxAABB& b, int k, int side) {
    return side < 0 ? (&b.min.x)[k] : (&b.max.x)[k];
}

// Written so that NaN, which fails the comparison, turns into kJxNoCrossing together with
// infinity.
inline float bkClean(float r) {
    return r <= FLT_MAX ? r : kJxNoCrossing;
}

}  // namespace

// The comparisons are strict, so a point on a face counts as within. For the box 0..1 the point
// (2, 0.5, -1) gets 2 + 16 = 18. A NaN coordinate sets no bit, which is why the distance functions
// check for finite input first.
int aabbOutcode(const JxAABB& box, const JxVector3& p) {
    int code = 0;
    if (p.x < box.min.x) code |= 1;
    if (p.x > box.max.x) code |= 2;
    if (p.y < box.min.y) code |= 4;
    if (p.y > box.max.y) code |= 8;
    if (p.z < box.min.z) code |= 16;
    if (p.z > box.max.z) code |= 32;
    return code;
}

// Clamps the point axis by axis; a point inside is its own nearest point, at distance 0. For the
// box 0..1, (2, 0.5, -1) clamps to (1, 0.5, 0) with squared distance 1 + 1 = 2. The pointer is
// written on every path, so it must not be null.
float closestAABBPoint(const JxAABB& box, const JxVector3& point, JxVector3* closest) {
    JxVector3 c = point;
    // The copy brought the point's fourth word along; clear it so that the result does not depend
    // on it.
    c.w = 0.0f;
    float* q = &c.x;
    for (int k = 0; k < 3; ++k) {
        if (q[k] < (&box.min.x)[k]) q[k] = (&box.min.x)[k];
        if (q[k] > (&box.max.x)[k]) q[k] = (&box.max.x)[k];
    }
    const JxVector3 d = vecSub(point, c);
    const float r = vecDot(d, d);
    // A NaN coordinate slips through both clamps and an infinite one leaves an infinite
    // difference. Both end here, as does a square too large for a float.
    if (!(r <= FLT_MAX)) {
        *closest = vec3(0, 0, 0);
        return kJxNoCrossing;
    }
    *closest = c;
    return r;
}

// The local copy is what allows a null nearest, because closestAABBPoint writes its output
// unconditionally.
float distSqAABBPoint(const JxAABB& box, const JxVector3& point, JxVector3* nearest) {
    JxVector3 c;
    const float r = closestAABBPoint(box, point, &c);
    if (nearest) *nearest = c;
    return r;
}

// Lets a caller loop k over 0-11 and skip the edges whose flag is clear. On false the edge is left
// unwritten.
bool getAABBEdge(const JxAABB& box, JxLineSegment* edge, const uint8_t flags[12], int k) {
    if (k < 0 || k > 11 || !flags[k]) return false;
    *edge = {bkCorner(box, kBkEdgeFrom[k]), bkCorner(box, kBkEdgeTo[k])};
    return true;
}

void aabbEdgeMaskOfFaces(int faceMask, uint8_t flags[12]) {
    // A mask of 0 selects all twelve edges, not none. Otherwise the flags start clear and collect
    // the edges of the chosen faces: mask 3 (both x faces) sets eight and leaves out 0, 2, 4 and
    // 6, which run along x.
    for (int k = 0; k < 12; ++k) flags[k] = faceMask == 0 ? 1 : 0;
    for (int f = 0; f < 6; ++f) {
        if (faceMask & (1 << f)) {
            for (uint8_t e : kBkFaceEdges[f]) flags[e] = 1;
        }
    }
}

// The face is given as a one-bit region code (1, 2, 4 ... 32), not as an index 0-5. The corners
// come out in order round the face; for another code nothing is written.
bool getAABBFaceCorners(JxVector3* c0, JxVector3* c1, JxVector3* c2, JxVector3* c3, const JxAABB& box, int face) {
    const int f = bkFaceIndex(face);
    if (f < 0) return false;
    *c0 = bkCorner(box, kBkFaceCorners[f][0]);
    *c1 = bkCorner(box, kBkFaceCorners[f][1]);
    *c2 = bkCorner(box, kBkFaceCorners[f][2]);
    *c3 = bkCorner(box, kBkFaceCorners[f][3]);
    return true;
}

bool getAABBRegionEdge(JxLineSegment* edge, const JxAABB& box, int code) {
    int side[3];
    if (!bkRegionSides(code, side)) return false;
    const int set = (side[0] != 0) + (side[1] != 0) + (side[2] != 0);
    // Two axes outside means that the nearest feature is an edge; one would be a face and three a
    // corner.
    if (set != 2) return false;
    JxVector3 a{}, b{};
    // The two outside axes are fixed at their near bound while the remaining axis runs from
    // minimum to maximum. Code 9 gives the edge at min x, max y along the whole of z.
    for (int k = 0; k < 3; ++k) {
        (&a.x)[k] = side[k] ? bkSel(box, k, side[k]) : (&box.min.x)[k];
        (&b.x)[k] = side[k] ? bkSel(box, k, side[k]) : (&box.max.x)[k];
    }
    *edge = {a, b};
    return true;
}

// Needs all three axes outside, so that each one picks a bound; code 21 (1 + 4 + 16) is the
// minimum corner.
bool getAABBRegionCorner(JxVector3* corner, const JxAABB& box, int code) {
    int side[3];
    if (!bkRegionSides(code, side) || !side[0] || !side[1] || !side[2]) return false;
    *corner = vec3(bkSel(box, 0, side[0]), bkSel(box, 1, side[1]), bkSel(box, 2, side[2]));
    return true;
}

// Returns how many edges it wrote: 4 for a face region, 1 for an edge region, 3 for a corner
// region and 0 for inside or an impossible code. The array needs room for four.
int getAABBRegionEdges(JxLineSegment* edges, const JxAABB& box, int code) {
    const int f = bkFaceIndex(code);
    if (f >= 0) {
        JxVector3 c[4];
        getAABBFaceCorners(&c[0], &c[1], &c[2], &c[3], box, code);
        for (int i = 0; i < 4; ++i) edges[i] = {c[i], c[(i + 1) % 4]};
        return 4;
    }
    if (getAABBRegionEdge(&edges[0], box, code)) return 1;
    JxVector3 corner;
    if (getAABBRegionCorner(&corner, box, code)) {
        int side[3];
        bkRegionSides(code, side);
        // The three edges that meet at the corner: each keeps two coordinates and moves the third
        // to the opposite bound.
        for (int k = 0; k < 3; ++k) {
            JxVector3 end = corner;
            (&end.x)[k] = bkSel(box, k, -side[k]);
            edges[k] = {corner, end};
        }
        return 3;
    }
    return 0;
}

namespace {

// The slab test shared by lines and rays.
bool bkSlab(const JxAABB& box, const JxVector3& o, const JxVector3& u, bool ray, float* t) {
    if (!bkFiniteBox(box) || !bkFinite(o) || !bkFinite(u)) return false;
    // The open range of a line, narrowed by each slab in turn. If every direction component counts
    // as parallel, it stays this wide and tmin keeps its starting value.
    float tmin = -kJxNoCrossing, tmax = kJxNoCrossing;
    for (int k = 0; k < 3; ++k) {
        const float c = (&u.x)[k], p = (&o.x)[k], lo = (&box.min.x)[k], hi = (&box.max.x)[k];
        // The limit applies to the component as given, so it depends on the length of the
        // direction. Such an axis bounds nothing: the origin is either between the planes for the
        // whole way or the test fails.
        if (std::fabs(c) < 0.001f) {
            if (!(lo <= p && p <= hi)) return false;
            continue;
        }
        float t1 = (lo - p) / c, t2 = (hi - p) / c;
        if (t1 > t2) std::swap(t1, t2);
        // The farther plane is already behind the origin, so the ray leaves this slab before it
        // starts. A line has no start and skips this.
        if (ray && t2 < 0.0f) return false;
        if (t1 > tmin) tmin = t1;
        if (t2 < tmax) tmax = t2;
        if (tmax < tmin) return false;
    }
    // The entry in multiples of the direction. For the box 0..1, origin (-1, 0.5, 0.5) and
    // direction (1, 0, 0), x gives 1 and 2, so t is 1. It is not raised to 0: a ray that starts
    // inside reports a negative entry.
    if (t) *t = tmin;
    return true;
}

}  // namespace

bool intersectAABBLine(const JxAABB& box, const JxLine& line, float* t) {
    return bkSlab(box, line.from, line.dir, false, t);
}

bool intersectAABBRay(const JxAABB& box, const JxRay& ray, float* t) {
    return bkSlab(box, ray.from, ray.dir, true, t);
}

// Takes the nearest of the edges chosen by faceMask. t is written only when an edge improves on
// kJxNoCrossing, so otherwise it keeps the caller's value.
float distSqAABBEdgesLine(const JxAABB& box, const JxLine& line, int faceMask, float* t) {
    uint8_t flags[12];
    aabbEdgeMaskOfFaces(faceMask, flags);
    float best = kJxNoCrossing;
    for (int k = 0; k < 12; ++k) {
        JxLineSegment e;
        if (!getAABBEdge(box, &e, flags, k)) continue;
        float tl;
        const float r = distSqSegmentLine(e, line, nullptr, &tl);
        if (r < best) {
            best = r;
            if (t) *t = tl;
        }
    }
    return best;
}

// The ray counterpart of distSqAABBEdgesLine; here the parameter wanted belongs to the first
// argument of the distance call, the ray.
float distSqAABBEdgesRay(const JxAABB& box, const JxRay& ray, int faceMask, float* t) {
    uint8_t flags[12];
    aabbEdgeMaskOfFaces(faceMask, flags);
    float best = kJxNoCrossing;
    for (int k = 0; k < 12; ++k) {
        JxLineSegment e;
        if (!getAABBEdge(box, &e, flags, k)) continue;
        float tr;
        const float r = distSqRaySegment(ray, e, &tr, nullptr);
        if (r < best) {
            best = r;
            if (t) *t = tr;
        }
    }
    return best;
}

float distSqAABBLine(const JxAABB& box, const JxLine& line, float* t) {
    // Checked here as well as in bkSlab, whose false would otherwise be taken for a plain miss and
    // lead into the edge search.
    if (!bkFiniteBox(box) || !bkFinite(line.from) || !bkFinite(line.dir)) {
        if (t) *t = 0.0f;
        return kJxNoCrossing;
    }
    if (intersectAABBLine(box, line, t)) return 0.0f;
    // Picks the faces across the axes the line moves along. A line along x alone gives mask 3, the
    // edges bounding the two x faces. A zero direction gives 0, which stands for all twelve edges.
    int mask = 0;
    if (line.dir.x != 0.0f) mask |= 1 | 2;
    if (line.dir.y != 0.0f) mask |= 4 | 8;
    if (line.dir.z != 0.0f) mask |= 16 | 32;
    return bkClean(distSqAABBEdgesLine(box, line, mask, t));
}

float distSqAABBRay(const JxAABB& box, const JxRay& ray, float* t) {
    if (!bkFiniteBox(box) || !bkFinite(ray.from) || !bkFinite(ray.dir)) {
        if (t) *t = 0.0f;
        return kJxNoCrossing;
    }
    if (intersectAABBRay(box, ray, t)) return 0.0f;
    // After a miss the nearest point is either the ray's start, straight out from a face, or lies
    // against an edge. The start is a candidate only when its region is that of a single face.
    const int code = aabbOutcode(box, ray.from);
    const int f = bkFaceIndex(code);
    float candidate = kJxNoCrossing;
    if (f >= 0) {
        const float d = bkBeyondFace(box, ray.from, f);
        candidate = d * d;
    }
    // Edges worth testing lie on the faces the start is beyond and on those the ray heads toward.
    int mask = code;
    if (ray.dir.x < 0.0f) mask |= 1;
    if (ray.dir.x > 0.0f) mask |= 2;
    if (ray.dir.y < 0.0f) mask |= 4;
    if (ray.dir.y > 0.0f) mask |= 8;
    if (ray.dir.z < 0.0f) mask |= 16;
    if (ray.dir.z > 0.0f) mask |= 32;
    float te = 0.0f;
    const float e = distSqAABBEdgesRay(box, ray, mask, &te);
    // Strict, so on a tie the start of the ray wins and t is 0.
    if (e < candidate) {
        if (t) *t = te;
        return bkClean(e);
    }
    if (t) *t = 0.0f;
    return bkClean(candidate);
}

namespace {

// The squared distances of a segment from the twelve edges of a box, with the distance along the
// segment of each nearest point (distSqSegmentSegment's sA), four edges at a time: each lane
// does the operations of distSqSegmentSegment on its common path (both segments of some length,
// not parallel within its tolerance) in the same order, so it gives the same values. Edges off
// that path go through distSqSegmentSegment itself.
void bkSegmentEdges(const JxLineSegment& segment, const JxAABB& box, float r[12], float t[12]) {
    // Stored by axis and then by edge, so that one load fetches the same coordinate of four
    // consecutive edges.
    float b0[3][12], b1[3][12];
    for (int k = 0; k < 12; ++k) {
        const JxVector3 from = bkCorner(box, kBkEdgeFrom[k]), to = bkCorner(box, kBkEdgeTo[k]);
        b0[0][k] = from.x, b0[1][k] = from.y, b0[2][k] = from.z;
        b1[0][k] = to.x, b1[1][k] = to.y, b1[2][k] = to.z;
    }
    const JxVector3 d1 = vecSub(segment.p1, segment.p0);
    const float a11 = vecDot(d1, d1);
    const __m128 d1x = _mm_set1_ps(d1.x), d1y = _mm_set1_ps(d1.y), d1z = _mm_set1_ps(d1.z);
    const __m128 a0x = _mm_set1_ps(segment.p0.x), a0y = _mm_set1_ps(segment.p0.y), a0z = _mm_set1_ps(segment.p0.z);
    // With a segment of no length these reciprocals are not finite, but every lane then fails the
    // common test below and is replaced by the scalar result.
    const __m128 va11 = _mm_set1_ps(a11), inv11 = _mm_set1_ps(1.0f / a11), root11 = _mm_set1_ps(std::sqrt(a11));
    const __m128 tolA11 = _mm_set1_ps(kJxParallelTolerance * a11), eps = _mm_set1_ps(kJxEpsilon);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), sign = _mm_set1_ps(-0.0f);
    const auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    const auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
    const auto sub = [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); };
    // The operand order matters: the SSE minimum and maximum return their second operand when one
    // is NaN, so a NaN fraction passes the minimum and becomes 0 in the maximum.
    const auto clamp01 = [&](__m128 k) { return _mm_max_ps(_mm_min_ps(one, k), zero); };
    const auto dot = [&](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
        return add(add(mul(ax, bx), mul(ay, by)), mul(az, bz));
    };
    for (int g = 0; g < 12; g += 4) {
        const __m128 bx = _mm_loadu_ps(&b0[0][g]), by = _mm_loadu_ps(&b0[1][g]), bz = _mm_loadu_ps(&b0[2][g]);
        const __m128 d2x = sub(_mm_loadu_ps(&b1[0][g]), bx), d2y = sub(_mm_loadu_ps(&b1[1][g]), by),
                     d2z = sub(_mm_loadu_ps(&b1[2][g]), bz);
        const __m128 a22 = dot(d2x, d2y, d2z, d2x, d2y, d2z);
        // From the segment's start to the edge's start. With fractions f on the segment and g on
        // the edge, the gap to minimise is w - f d1 + g d2.
        const __m128 wx = sub(bx, a0x), wy = sub(by, a0y), wz = sub(bz, a0z);
        const __m128 a12 = dot(d1x, d1y, d1z, d2x, d2y, d2z);
        const __m128 p = dot(d1x, d1y, d1z, wx, wy, wz);
        const __m128 q = _mm_xor_ps(dot(d2x, d2y, d2z, wx, wy, wz), sign);
        const __m128 nx = sub(mul(d1y, d2z), mul(d1z, d2y)), ny = sub(mul(d1z, d2x), mul(d1x, d2z)),
                     nz = sub(mul(d1x, d2y), mul(d1y, d2x));
        // The squared length of the cross product, near 0 for parallel directions. It is the
        // divisor for f, hence its comparison with a tolerance scaled by both squared lengths.
        const __m128 den = dot(nx, ny, nz, nx, ny, nz);
        // One bit per lane, set where the closed formula applies. A segment along x clears the
        // lanes of the four x edges. A NaN fails the comparisons and clears its lane too.
        const int common = _mm_movemask_ps(_mm_and_ps(
            _mm_and_ps(_mm_cmpge_ps(va11, eps), _mm_cmpge_ps(a22, eps)), _mm_cmpgt_ps(den, mul(tolA11, a22))));
        const __m128 inv22 = _mm_div_ps(one, a22);
        // Solve for the segment fraction and clamp it, then find the edge fraction that answers
        // it. If that one falls outside 0..1 it is clamped too, and the segment fraction is
        // computed afresh from it (f2).
        const __m128 f = clamp01(_mm_div_ps(add(mul(a22, p), mul(a12, q)), den));
        const __m128 gu = mul(add(q, mul(a12, f)), inv22);
        const __m128 gb = clamp01(gu);
        const __m128 f2 = clamp01(mul(add(p, mul(a12, gb)), inv11));
        const __m128 inside = _mm_and_ps(_mm_cmple_ps(zero, gu), _mm_cmple_ps(gu, one));
        // A lane select: f where the edge fraction needed no clamping, f2 elsewhere.
        const __m128 fa = _mm_or_ps(_mm_and_ps(inside, f), _mm_andnot_ps(inside, f2));
        const __m128 nfa = _mm_xor_ps(fa, sign);
        const __m128 x = add(add(wx, mul(d1x, nfa)), mul(d2x, gb));
        const __m128 y = add(add(wy, mul(d1y, nfa)), mul(d2y, gb));
        const __m128 z = add(add(wz, mul(d1z, nfa)), mul(d2z, gb));
        const __m128 dist = dot(x, y, z, x, y, z);
        // Turns the fraction into a length along the segment; the mask makes a fraction of 0 come
        // out as plain 0.
        const __m128 along = _mm_and_ps(_mm_cmpgt_ps(fa, zero), mul(fa, root11));
        // A NaN or infinite distance reports "nowhere near" at fraction 0.
        const __m128 good = _mm_cmple_ps(dist, _mm_set1_ps(FLT_MAX));
        _mm_storeu_ps(r + g, _mm_or_ps(_mm_and_ps(good, dist), _mm_andnot_ps(good, _mm_set1_ps(kJxNoCrossing))));
        _mm_storeu_ps(t + g, _mm_and_ps(good, along));
        for (int k = 0; k < 4; ++k) {
            // Overwrites the lanes off the common path, whose vector results may be meaningless.
            if (common & (1 << k)) continue;
            const int e = g + k;
            const JxLineSegment edge{vec3(b0[0][e], b0[1][e], b0[2][e]), vec3(b1[0][e], b1[1][e], b1[2][e])};
            r[e] = distSqSegmentSegment(segment, edge, &t[e], nullptr);
        }
    }
}

// distSqAABBSegment for a finite box and segment that do not cross.
float bkDistSqApart(const JxAABB& box, const JxLineSegment& segment, float* distance) {
    // Distances along the segment are lengths from p0, so its far end is at L.
    const float L = vecLength(vecSub(segment.p1, segment.p0));
    const int c0 = aabbOutcode(box, segment.p0);
    const int c1 = aabbOutcode(box, segment.p1);
    // A region is convex, so a segment with both ends in one stays in it, and a single face, edge
    // or corner is nearest throughout.
    if (c0 == c1) {
        const int f = bkFaceIndex(c0);
        if (f >= 0) {
            // Over one face the distance changes linearly, so an end is nearest. For the box 0..1
            // and a segment from x = 2 to x = 3, d0 = 1 and d1 = 2: the answer is 1 at distance 0.
            // Equal ends report the far one.
            const float d0 = bkBeyondFace(box, segment.p0, f), d1 = bkBeyondFace(box, segment.p1, f);
            if (d0 < d1) {
                if (distance) *distance = 0.0f;
                return d0 * d0;
            }
            if (distance) *distance = L;
            return d1 * d1;
        }
        JxLineSegment edge;
        if (getAABBRegionEdge(&edge, box, c0)) return bkClean(distSqSegmentSegment(segment, edge, distance, nullptr));
        JxVector3 corner;
        if (getAABBRegionCorner(&corner, box, c0)) return bkClean(distSqSegmentPoint(segment, corner, distance));
        return 0.0f;
    }
    // Different regions: the nearest point of the box is an end point's clamp or lies on an
    // edge. Every edge is compared: the regions the segment passes through need not be those
    // of its end points or of the box centre's projection.
    JxVector3 c;
    const float e0 = closestAABBPoint(box, segment.p0, &c);
    const float e1 = closestAABBPoint(box, segment.p1, &c);
    float best, bestT;
    // The clamped ends cover the case where the nearest point lies within a face. An edge must
    // then be strictly nearer to replace them.
    if (e1 <= e0) {
        best = e1;
        bestT = L;
    } else {
        best = e0;
        bestT = 0.0f;
    }
    float r[12], t[12];
    bkSegmentEdges(segment, box, r, t);
    for (int k = 0; k < 12; ++k) {
        if (r[k] < best) {
            best = r[k];
            bestT = t[k];
        }
    }
    if (distance) *distance = bestT;
    return bkClean(best);
}

}  // namespace

float distSqAABBSegment(const JxAABB& box, const JxLineSegment& segment, float* distance) {
    if (!bkFiniteBox(box) || !bkFinite(segment.p0) || !bkFinite(segment.p1)) {
        if (distance) *distance = 0.0f;
        return kJxNoCrossing;
    }
    // Kept apart from the caller's pointer, which may be null. A segment that starts inside has a
    // negative entry, since intersectAABBSegment does not clamp it.
    float entry;
    if (intersectAABBSegment(box, segment, &entry)) {
        if (distance) *distance = entry;
        return 0.0f;
    }
    return bkDistSqApart(box, segment, distance);
}

float distSqAABBSegment(const JxAABB& box, const JxLineSegment& segment) {
    return distSqAABBSegment(box, segment, nullptr);
}

bool contactAABBSegment(const JxAABB& box, const JxLineSegment& segment, JxContact* contactForBox, float* distance) {
    if (!bkFiniteBox(box) || !bkFinite(segment.p0) || !bkFinite(segment.p1)) return false;
    const JxVector3 D = vecSub(segment.p1, segment.p0);
    // Too short to have a direction: handled as a point before the normalisation below.
    if (vecDot(D, D) < kJxEpsilon) {
        if (distance) *distance = 0.0f;
        return contactAABBPoint(box, segment.p0, contactForBox);
    }
    const JxVector3 u = vecNormalize(D);
    float t = 0.0f;
    if (!intersectAABBSegment(box, segment, &t)) {
        // A miss may leave t unset by the crossing test. The nearest point of the segment then
        // goes to contactAABBPoint, whose verdict is returned.
        t = 0.0f;
        bkDistSqApart(box, segment, &t);
        if (distance) *distance = t;
        if (!contactForBox) return false;
        return contactAABBPoint(box, vecAdd(segment.p0, vecScale(u, t)), contactForBox);
    }
    // Crossing: the shallowest way out among the box axes crossed with the segment and the
    // pair contact of the segment's bounding box, both pointing from the segment toward the
    // box.
    const JxVector3 h = vecScale(vecSub(box.max, box.min), 0.5f);
    const JxVector3 c = vecScale(vecAdd(box.max, box.min), 0.5f);
    // Measured from the box centre, so that the box projects onto any axis as the interval from
    // -rho to rho.
    const JxVector3 e0 = vecSub(segment.p0, c), e1 = vecSub(segment.p1, c);
    float best = -FLT_MAX;
    JxVector3 N = vec3(0, 0, 0);
    for (int a = 0; a < 3; ++a) {
        JxVector3 axis = vec3(0, 0, 0);
        (&axis.x)[a] = 1.0f;
        JxVector3 n = vecCross(axis, u);
        const float len = vecLength(n);
        // The segment runs along this box axis, so the cross product vanishes and gives no
        // direction to test.
        if (len < kJxEpsilon) continue;
        n = vecScale(n, 1.0f / len);
        if (std::fabs(vecDot(n, u)) < 1e-4f) n = vecScale(n, -1.0f);
        const float s0 = vecDot(n, e0), s1 = vecDot(n, e1);
        const float lo = std::min(s0, s1), hi = std::max(s0, s1);
        float rho = 0.0f;
        for (int k = 0; k < 3; ++k) {
            // Axis a adds nothing, because n is perpendicular to it.
            if (k != a) rho += std::fabs((&n.x)[k]) * (&h.x)[k];
        }
        float gap = 0.0f;
        uint8_t side = 0;
        // Intervals that coincide (or two points) tell nothing about a way out: skipped.
        if (compareIntervals(lo, hi, -rho, rho, &gap, &side) == 2) continue;
        // The gaps of overlapping intervals are negative, so the largest is the shallowest
        // overlap: -0.1 beats -0.5.
        if (gap >= best) {
            best = gap;
            // Side 1 says that the segment's interval lies on the low side, so n already points
            // toward the box; otherwise it is turned round.
            N = side == 1 ? n : vecScale(n, -1.0f);
        }
    }
    const JxAABB bounds{vec3(std::min(segment.p0.x, segment.p1.x), std::min(segment.p0.y, segment.p1.y),
                             std::min(segment.p0.z, segment.p1.z)),
                        vec3(std::max(segment.p0.x, segment.p1.x), std::max(segment.p0.y, segment.p1.y),
                             std::max(segment.p0.z, segment.p1.z))};
    JxContact k = boxContactWorkingRecord();
    contactAABBAABB(bounds, box, &k, nullptr, true, true);
    float S = k.separation;
    if (best > k.separation) {
        S = best;
    } else {
        N = k.normal;
    }
    // N points toward the box and an overlap has negative S, so this moves the segment out, a
    // tenth farther than the depth: S = -0.2 shifts it 0.22 against N. Once it is clear, its
    // nearest point to the box is well defined.
    const JxVector3 push = vecScale(N, 1.1f * S);
    const JxLineSegment pushed{vecAdd(segment.p0, push), vecAdd(segment.p1, push)};
    float tp = 0.0f;
    distSqAABBSegment(box, pushed, &tp);
    // The push is a pure shift, so the distance along the pushed segment holds for the given one
    // as well.
    if (distance) *distance = tp;
    if (!contactForBox) return true;
    JxContact w = boxContactWorkingRecord();
    contactAABBPoint(box, vecAdd(pushed.p0, vecScale(vecNormalize(vecSub(pushed.p1, pushed.p0)), tp)), &w);
    // Only the point comes from the pushed segment; the normal, turned to point from box to
    // segment, and the separation are those found for the crossing.
    contactForBox->set(w.point, vecScale(N, -1.0f), S, 0.0f, 1);
    return true;
}

// Keeps the part of the polygon where the plane value is at least 0 and gives each output point
// its value, 0 for new points on the plane. The output must not overlap the input, as the last
// vertex is written first. A convex polygon can gain one vertex, so allow count + 1 entries. A
// count of 0 or less gives an empty result and false.
bool clipPolygonByPlane(const JxPlane& plane, const JxVector3* vertices, int count, JxVector3* out, float* values,
                        int* outCount) {
    int n = 0;
    if (count > 0) {
        auto value = [&](const JxVector3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.d; };
        // The polygon wholly on the kept side (the common case) comes out whole, starting with
        // its last point as the pass over its edges would write it.
        float d[16];
        const bool small = count <= 16;
        bool allKept = small;
        if (small) {
            for (int i = 0; i < count; ++i) {
                d[i] = value(vertices[i]);
                allKept = allKept && d[i] >= 0.0f;
            }
        }
        if (allKept) {
            for (int i = 0; i < count; ++i) {
                const int k = i == 0 ? count - 1 : i - 1;
                out[i] = vec3(vertices[k].x, vertices[k].y, vertices[k].z);
                values[i] = d[k];
            }
            *outCount = count;
            return true;
        }
        auto emit = [&](const JxVector3& p, float v) {
            out[n] = vec3(p.x, p.y, p.z);
            values[n] = v;
            ++n;
        };
        // Starting from the last vertex closes the polygon: the first edge handled is the one from
        // last to first.
        const JxVector3* prev = &vertices[count - 1];
        float dp = small ? d[count - 1] : value(*prev);
        for (int i = 0; i < count; ++i) {
            const JxVector3& cur = vertices[i];
            const float dc = small ? d[i] : value(cur);
            // Linear interpolation to the zero of the plane value: dp = 3 and dc = -1 put the
            // point 3/4 of the way from prev to cur. The two values have opposite signs here, so
            // the divisor is not 0.
            auto crossing = [&]() { emit(vecAdd(*prev, vecScale(vecSub(cur, *prev), dp / (dp - dc))), 0.0f); };
            // A vertex exactly on the plane is emitted as itself, with no crossing on either of
            // its edges, so it is not written twice. A vertex with a NaN value enters neither
            // branch and is dropped.
            if (dp < 0.0f) {
                if (dc > 0.0f) crossing();
            } else if (dp >= 0.0f) {
                emit(*prev, dp);
                if (dp != 0.0f && dc < 0.0f) crossing();
            }
            prev = &cur;
            dp = dc;
        }
    }
    *outCount = n;
    return n > 0;
}

// Returns 0 for intervals apart or touching, 1 for overlapping and 2 when nothing can be told, in
// which case gap and side are not written. Side 1 means that the first interval is on the low side
// of the second.
int compareIntervals(float min1, float max1, float min2, float max2, float* gap, uint8_t* side) {
    if ((min1 == max1 && min2 == max2) || (min1 == min2 && max1 == max2)) return 2;
    if (max2 <= min1) {
        *gap = min1 - max2;
        *side = 0;
        return 0;
    }
    if (max1 <= min2) {
        *gap = min2 - max1;
        *side = 1;
        return 0;
    }
    // Both differences are negative here, and the one nearer 0 is the shorter way out. For 0..4
    // and 3..10 they are -10 and -1, so the gap is -1 with side 1.
    if ((min1 - max2) < (min2 - max1)) {
        *gap = min2 - max1;
        *side = 1;
    } else {
        *gap = min1 - max2;
        *side = 0;
    }
    return 1;
}

// [SECTION] Oriented boxes

float closestOBBPoint(const JxOBB& box, const JxVector3& point, JxVector3* closest) {
    if (!bkFiniteFrame(box) || !bkFinite(point)) {
        *closest = vec3(0, 0, 0);
        return kJxNoCrossing;
    }
    // The clamp is done in the box's frame and the result carried back. The returned square is the
    // one measured in that frame.
    const JxVector3 local = transformPoint(obbInverseFrame(box), point);
    JxVector3 c;
    const float r = closestAABBPoint(bkLocalBox(box), local, &c);
    *closest = transformPoint(box.frame, c);
    return r;
}

float distSqOBBPoint(const JxOBB& box, const JxVector3& point, JxVector3* nearest) {
    JxVector3 c;
    const float r = closestOBBPoint(box, point, &c);
    if (nearest) *nearest = c;
    if (r == kJxNoCrossing) return r;
    // Measured again between the world points, so the value matches the nearest point handed out.
    return bkClean(vecDot(vecSub(point, c), vecSub(point, c)));
}

namespace {

// Corner c of an oriented box: bit 0 +x, bit 1 +y, bit 2 +z.
constexpr uint8_t kBkObbEdgeFrom[12] = {0, 1, 4, 5, 0, 1, 3, 2, 0, 2, 4, 6};
// This numbering is separate from kBkEdgeFrom and kBkEdgeTo: edges 0-3 run along y, 4-7 along z
// and 8-11 along x. The two sets of tables must not be mixed.
constexpr uint8_t kBkObbEdgeTo[12] = {2, 3, 6, 7, 4, 5, 7, 6, 1, 3, 5, 7};
// The four edges of each face, in the order -y, +y, -z, +z, -x, +x.
constexpr uint8_t kBkObbFaces[6][4] = {{8, 5, 10, 4}, {9, 6, 11, 7}, {8, 1, 9, 0},
                                       {10, 3, 11, 2}, {0, 7, 2, 4}, {1, 6, 3, 5}};

}  // namespace

// Finds where the plane crosses the twelve edges, then joins two crossings on each face. Returns
// the number of segments, at most one per face, so the array needs room for six. They come in face
// order, not chained end to end.
int sliceOBBByPlane(const JxOBB& box, const JxPlane& plane, JxLineSegment* segments) {
    if (!bkFiniteFrame(box)) return 0;
    JxVector3 corner[8];
    const JxVector3 ax = vecScale(bkRow(box.frame, 0), box.extent.x);
    const JxVector3 ay = vecScale(bkRow(box.frame, 1), box.extent.y);
    const JxVector3 az = vecScale(bkRow(box.frame, 2), box.extent.z);
    const JxVector3 c = bkRow(box.frame, 3);
    for (int i = 0; i < 8; ++i) {
        corner[i] = vecAdd(vecAdd(vecAdd(c, vecScale(ax, (i & 1) ? 1.0f : -1.0f)), vecScale(ay, (i & 2) ? 1.0f : -1.0f)),
                           vecScale(az, (i & 4) ? 1.0f : -1.0f));
    }
    bool crossed[12];
    JxVector3 at[12];
    for (int k = 0; k < 12; ++k) {
        const JxLineSegment e{corner[kBkObbEdgeFrom[k]], corner[kBkObbEdgeTo[k]]};
        float d;
        crossed[k] = intersectSegmentPlane(e, plane, &d, kJxEpsilon);
        // The crossing is given as a length along the edge, hence the unit direction. Entries for
        // edges not crossed stay unset and must not be read.
        if (crossed[k]) at[k] = vecAdd(e.p0, vecScale(vecNormalize(vecSub(e.p1, e.p0)), d));
    }
    int n = 0;
    static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& face : kBkObbFaces) {
        for (const auto& pr : kPairs) {
            const int e1 = face[pr[0]], e2 = face[pr[1]];
            if (crossed[e1] && crossed[e2]) {
                segments[n++] = {at[e1], at[e2]};
                // One segment per face is enough: the first pair of crossed edges settles it.
                break;
            }
        }
    }
    return n;
}

bool intersectAABBSegment(const JxAABB& box, const JxLineSegment& segment, float* distance) {
    const JxVector3& p0 = segment.p0;
    if (!bkFiniteBox(box) || !bkFinite(p0) || !bkFinite(segment.p1)) {
        if (distance) *distance = 0.0f;
        return false;
    }
    const JxVector3 d = vecSub(segment.p1, p0);
    const float len2 = vecDot(d, d);
    if (len2 < kJxEpsilon) {
        if (distance) *distance = 0.0f;
        // A segment too short for a direction is tested as a point, faces included. The distance
        // is set to 0 even when the answer is false.
        return box.min.x <= p0.x && p0.x <= box.max.x && box.min.y <= p0.y && p0.y <= box.max.y &&
               box.min.z <= p0.z && p0.z <= box.max.z;
    }
    // The three slabs at once, in SSE lanes, and their verdicts combined without a branch
    // (which slab turns a segment away is as unpredictable as the segments). Each lane forms
    // its values as the scalar steps do (u = d / |d| as d times 1 / |d|, t = (bound - p0.i) /
    // u.i), and the lanes' entries and exits are folded in the order x, z, y, so the answer and
    // the entry distance are the ones the axis-by-axis loop finds.
    const float len = std::sqrt(len2);
    // These loads read four floats, the fourth word included. Whatever lane 3 holds is left out of
    // the verdict and the folding below.
    const __m128 o = _mm_loadu_ps(&p0.x), lo = _mm_loadu_ps(&box.min.x), hi = _mm_loadu_ps(&box.max.x);
    const __m128 u = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(&segment.p1.x), o), _mm_set1_ps(1.0f / len));
    // A slab the segment runs along (|u.i| < 0.001): p0 within it.
    const __m128 along = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), u), _mm_set1_ps(0.001f));
    const __m128 within = _mm_and_ps(_mm_cmple_ps(lo, o), _mm_cmple_ps(o, hi));
    // Otherwise its crossings: both behind p0 or both beyond p1 turns the segment away.
    const __m128 t1 = _mm_div_ps(_mm_sub_ps(lo, o), u), t2 = _mm_div_ps(_mm_sub_ps(hi, o), u);
    // Since u has unit length, crossings are lengths and compare directly with the segment's
    // length. Comparing both with L is what stops the segment at p1; the entry and exit test alone
    // would treat it as an endless line.
    const __m128 L = _mm_set1_ps(len), zero = _mm_setzero_ps();
    const __m128 away = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(t1, zero), _mm_cmplt_ps(t2, zero)),
                                  _mm_and_ps(_mm_cmpgt_ps(t1, L), _mm_cmpgt_ps(t2, L)));
    const __m128 miss = _mm_or_ps(_mm_and_ps(along, _mm_xor_ps(within, _mm_castsi128_ps(_mm_set1_epi32(-1)))),
                                  _mm_andnot_ps(along, away));
    // Nearer and farther crossing (t1 unless t2 is the smaller, as the swap leaves them); a
    // slab the segment runs along bounds nothing.
    const __m128 tmin = _mm_or_ps(_mm_and_ps(along, _mm_set1_ps(-kJxNoCrossing)), _mm_andnot_ps(along, _mm_min_ps(t2, t1)));
    const __m128 tmax = _mm_or_ps(_mm_and_ps(along, _mm_set1_ps(kJxNoCrossing)), _mm_andnot_ps(along, _mm_max_ps(t1, t2)));
    // entry = t > entry ? t : entry and exit = t < exit ? t : exit, over x, z, y.
    const auto laneOf = [](__m128 v, int i) { return _mm_cvtss_f32(i == 0 ? v : i == 1 ? _mm_shuffle_ps(v, v, 1) : _mm_movehl_ps(v, v)); };
    float entry = -kJxNoCrossing, exit = kJxNoCrossing;
    for (int i : {0, 2, 1}) {
        const float a = laneOf(tmin, i), b = laneOf(tmax, i);
        entry = a > entry ? a : entry;
        exit = b < exit ? b : exit;
    }
    // The mask 7 keeps lanes x, y and z. An entry after the exit means the slabs are crossed at
    // separate times: each is met, but not together. A miss here leaves distance unwritten.
    if ((_mm_movemask_ps(miss) & 7) != 0 || entry > exit) return false;
    // For the box 0..1 and a segment from (-1, 0.5, 0.5) to (3, 0.5, 0.5), x is crossed at 1 and 2
    // and the others bound nothing, so the entry is 1.
    if (distance) *distance = entry;
    return true;
}

JxMatrix44 obbInverseFrame(const JxOBB& box) {
    return inverse(box.frame);
}

bool isHitOBBSegment(const JxOBB& box, const JxLineSegment& segment) {
    if (!bkFiniteFrame(box)) return false;
    const JxMatrix44 inv = obbInverseFrame(box);
    // The end points are not checked here; intersectAABBSegment rejects transformed points that
    // are not finite.
    const JxLineSegment local{transformPoint(inv, segment.p0), transformPoint(inv, segment.p1)};
    float distance;
    return intersectAABBSegment(bkLocalBox(box), local, &distance);
}

bool isHitOBBPoint(const JxOBB& box, const JxVector3& point) {
    if (!bkFiniteFrame(box) || !bkFinite(point)) return false;
    const JxVector3 p = transformPoint(obbInverseFrame(box), point);
    const JxVector3& e = box.extent;
    // Closed on both sides, so a point on a face is a hit.
    return -e.x <= p.x && p.x <= e.x && -e.y <= p.y && p.y <= e.y && -e.z <= p.z && p.z <= e.z;
}

// contactOBBOBB is in obb_contacts.cpp, beside its kernel.
