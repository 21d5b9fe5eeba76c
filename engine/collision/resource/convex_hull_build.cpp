// The hull of a point cloud for rConvexHull::buildFromPoints: an incremental hull in double
// precision (each point outside the current hull replaces the faces it sees by a fan to their
// horizon), quadratic in the point count, meant for the offline preparation of hulls.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/collision/resource/convex_hull.h"

namespace {

// Doubles, although the cloud is in floats, to keep the side-of-plane tests below finer than the
// input.
struct HullPoint {
    double x, y, z;
};

HullPoint hullSub(const HullPoint& a, const HullPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
HullPoint hullCross(const HullPoint& a, const HullPoint& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double hullDot(const HullPoint& a, const HullPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A triangle whose corners run counterclockwise seen from outside, with the plane dot(normal, x) =
// offset. Replaced faces are only marked not alive, never erased, so indices into the face list
// stay valid.
struct HullFace {
    uint32_t v[3];
    HullPoint normal;
    double offset;
    bool alive;
};

// Corners (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1) and offset 0, so a point at z = 2 is 2
// in front. Swapping two corners flips the side. A triangle without area keeps a zero normal and
// offset 0, and no point counts as in front of it.
HullFace hullMakeFace(const std::vector<HullPoint>& p, uint32_t a, uint32_t b, uint32_t c) {
    HullFace f{{a, b, c}, {}, 0.0, true};
    f.normal = hullCross(hullSub(p[b], p[a]), hullSub(p[c], p[a]));
    const double len = std::sqrt(hullDot(f.normal, f.normal));
    if (len > 0) f.normal = {f.normal.x / len, f.normal.y / len, f.normal.z / len};
    f.offset = hullDot(f.normal, p[a]);
    return f;
}

}  // namespace

// Grows a tetrahedron point by point, then renumbers the surviving vertices and hands them to
// assign, which stores them. The old contents are gone even when the cloud is refused.
bool rConvexHull::buildFromPoints(const JxVector3* points, uint32_t n) {
    freeArrays();
    if (!points || n < 4) return false;
    std::vector<HullPoint> p(n);
    double scale = 0;
    for (uint32_t i = 0; i < n; ++i) {
        p[i] = {points[i].x, points[i].y, points[i].z};
        scale = std::max({scale, std::fabs(p[i].x), std::fabs(p[i].y), std::fabs(p[i].z)});
    }
    // Tolerance relative to the largest coordinate: 3e-9 for a cloud reaching 3. Distances up to
    // it count as lying on the plane.
    const double eps = 1e-9 * (scale > 0 ? scale : 1.0);
    // A first tetrahedron of far-apart points.
    uint32_t i0 = 0, i1 = 0, i2 = 0, i3 = 0;
    double best = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const HullPoint d = hullSub(p[i], p[i0]);
        // i0 stays the first point of the cloud; i1 becomes the point farthest from it. If all
        // points coincide, i1 remains equal to i0 and the cloud is refused below.
        if (hullDot(d, d) > best) best = hullDot(d, d), i1 = i;
    }
    best = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const HullPoint c = hullCross(hullSub(p[i1], p[i0]), hullSub(p[i], p[i0]));
        // The cross product's length grows with the distance from the line i0-i1, so this picks
        // the point farthest from that line.
        if (hullDot(c, c) > best) best = hullDot(c, c), i2 = i;
    }
    const HullPoint base = hullCross(hullSub(p[i1], p[i0]), hullSub(p[i2], p[i0]));
    best = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double v = std::fabs(hullDot(base, hullSub(p[i], p[i0])));
        if (v > best) best = v, i3 = i;
    }
    // best is the distance of i3 from the base plane times the length of base, hence the same
    // factor on the right.
    if (best <= eps * std::sqrt(hullDot(base, base)) || i1 == i0 || i2 == i0 || i2 == i1) return false;
    std::vector<HullFace> faces;
    // Turns the base face away from i3. The three faces after it then also point outwards, and
    // each shared edge runs in opposite directions in its two faces, which the horizon search
    // needs.
    if (hullDot(base, hullSub(p[i3], p[i0])) > 0) std::swap(i1, i2);
    faces.push_back(hullMakeFace(p, i0, i1, i2));
    faces.push_back(hullMakeFace(p, i0, i3, i1));
    faces.push_back(hullMakeFace(p, i1, i3, i2));
    faces.push_back(hullMakeFace(p, i2, i3, i0));
    std::vector<char> used(n, 0);
    used[i0] = used[i1] = used[i2] = used[i3] = 1;
    for (uint32_t q = 0; q < n; ++q) {
        if (used[q]) continue;
        std::vector<uint32_t> visible;
        for (uint32_t f = 0; f < faces.size(); ++f)
            if (faces[f].alive && hullDot(faces[f].normal, p[q]) - faces[f].offset > eps) visible.push_back(f);
        // Inside the hull, on it, or a repeat of a vertex: nothing to add.
        if (visible.empty()) continue;
        std::vector<char> seen(faces.size(), 0);
        for (uint32_t f : visible) seen[f] = 1;
        // Directed edges of the faces that stay; a visible face's edge whose reverse is one of
        // them lies on the horizon.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> kept;
        for (uint32_t f = 0; f < faces.size(); ++f) {
            if (!faces[f].alive || seen[f]) continue;
            for (int k = 0; k < 3; ++k) kept[{faces[f].v[k], faces[f].v[(k + 1) % 3]}] = f;
        }
        std::vector<std::pair<uint32_t, uint32_t>> horizon;
        for (uint32_t f : visible)
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = faces[f].v[k], b = faces[f].v[(k + 1) % 3];
                // An edge between two visible faces has its reverse only in a visible face, so it
                // is not found here and vanishes with them.
                if (kept.count({b, a})) horizon.push_back({a, b});
            }
        for (uint32_t f : visible) faces[f].alive = false;
        // Keeping the direction a to b keeps the new face opposed to its surviving neighbour and
        // facing outwards. A point seeing one face of a tetrahedron removes 1 and adds 3, leaving
        // 6.
        for (const auto& [a, b] : horizon) faces.push_back(hullMakeFace(p, a, b, q));
        used[q] = 1;
    }
    // The vertices in cloud order, renumbered; the edges of the faces as neighbour rows.
    std::vector<uint32_t> number(n, UINT32_MAX);
    std::vector<uint32_t> order;
    std::vector<char> onHull(n, 0);
    // Read from the surviving faces, because a point added early can be buried by later ones.
    for (const HullFace& f : faces)
        if (f.alive)
            for (uint32_t v : f.v) onHull[v] = 1;
    for (uint32_t i = 0; i < n; ++i)
        if (onHull[i]) number[i] = uint32_t(order.size()), order.push_back(i);
    const uint32_t m = uint32_t(order.size());
    std::vector<std::vector<uint32_t>> rows(m);
    for (const HullFace& f : faces) {
        if (!f.alive) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = number[f.v[k]], b = number[f.v[(k + 1) % 3]];
            // Neighbouring triangles share an edge, so it comes up twice; the search keeps each
            // neighbour once per row. Adding both directions lets the walk cross an edge either
            // way.
            if (std::find(rows[a].begin(), rows[a].end(), b) == rows[a].end()) rows[a].push_back(b);
            if (std::find(rows[b].begin(), rows[b].end(), a) == rows[b].end()) rows[b].push_back(a);
        }
    }
    std::vector<JxVector3> vertices(m);
    std::vector<uint32_t> counts(m), indices;
    JxVector3 lo{points[order[0]].x, points[order[0]].y, points[order[0]].z, 0.0f}, hi = lo;
    for (uint32_t i = 0; i < m; ++i) {
        const JxVector3& v = points[order[i]];
        vertices[i] = JxVector3{v.x, v.y, v.z, 0.0f};
        lo = JxVector3{std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z), 0.0f};
        hi = JxVector3{std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z), 0.0f};
        counts[i] = uint32_t(rows[i].size());
        // Appended in vertex order, which gives the packed layout assign expects.
        indices.insert(indices.end(), rows[i].begin(), rows[i].end());
    }
    const JxVector3 c{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    double r2 = 0;
    for (const JxVector3& v : vertices) {
        const double dx = v.x - c.x, dy = v.y - c.y, dz = v.z - c.z;
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    // Rounded up by a hair so every vertex lies inside in float arithmetic too.
    const JxSphere sphere{c.x, c.y, c.z, float(std::sqrt(r2) * (1.0 + 1e-6))};
    // The stride is worked out by assign, and its failure, for instance on allocation, is passed
    // on with the hull empty.
    return assign(m, vertices.data(), counts.data(), indices.data(), lo, hi, sphere);
}
