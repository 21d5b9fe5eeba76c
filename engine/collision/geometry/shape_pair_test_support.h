// Fixture of the shape pair tests: the 36 pair operations by name, one record of every other
// kind to call them with, random records of every kind, and a bitwise record comparison.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"

namespace shape_pair_support {

using contact_support::pv;

// The pair operations in the order of the virtual table.
enum class Op : int {
    // The values are used as array indexes by opName and by the wiring test: isHit takes 0 to 11,
    // getContact 12 to 22, getPushOut 23 to 26, sweep 27 to 33 and sweepBoth 34 and 35. A new
    // operation needs its name at the same place in opName and a case in callOp.
    isHitCylinder, isHitTriangle, isHitPlaneXZ, isHitPlane, isHitOBB, isHitAABB, isHitCapsule, isHitSphere,
    isHitSegment, isHitRay, isHitLine, isHitPoint,
    getContactTriangle, getContactPlaneXZ, getContactPlane, getContactOBB, getContactAABB, getContactCapsule,
    getContactSphere, getContactSegment, getContactRay, getContactLine, getContactPoint,
    getPushOutOBB, getPushOutAABB, getPushOutCapsule, getPushOutSphere,
    sweepTriangle, sweepPlaneXZ, sweepPlane, sweepOBB, sweepAABB, sweepCapsule, sweepSphere,
    sweepBothCapsule, sweepBothSphere,
    count
};
// Numbering starts at 0 and count stands last, so its value is the number of operations before it,
// 36. An operation placed after count would fall outside the arrays sized by this constant.
inline constexpr int kOpCount = static_cast<int>(Op::count);

inline const char* opName(Op op) {
    // The names must keep the order of Op; a name at the wrong place would still compile and label
    // failures with another operation. op must lie below Op::count, which has no entry:
    // Op::getPushOutOBB, value 23, reads names[23].
    static const char* const names[] = {
        "isHitCylinder", "isHitTriangle", "isHitPlaneXZ", "isHitPlane", "isHitOBB", "isHitAABB", "isHitCapsule",
        "isHitSphere", "isHitSegment", "isHitRay", "isHitLine", "isHitPoint", "getContactTriangle",
        "getContactPlaneXZ", "getContactPlane", "getContactOBB", "getContactAABB", "getContactCapsule",
        "getContactSphere", "getContactSegment", "getContactRay", "getContactLine", "getContactPoint",
        "getPushOutOBB", "getPushOutAABB", "getPushOutCapsule", "getPushOutSphere", "sweepTriangle",
        "sweepPlaneXZ", "sweepPlane", "sweepOBB", "sweepAABB", "sweepCapsule", "sweepSphere", "sweepBothCapsule",
        "sweepBothSphere"};
    return names[static_cast<int>(op)];
}

// One record of every kind a pair operation takes, and the motions.
struct Others {
    JxCylinder cylinder{};
    JxTriangle triangle{};
    // Constant term of the plane y + height = 0, not its altitude: a height of -2 is the plane y =
    // 2.
    float height = 0.0f;
    JxPlane plane{};
    JxOBB obb{};
    JxAABB aabb{};
    JxCapsule capsule{};
    JxSphere sphere{};
    JxLineSegment segment{};
    JxRay ray{};
    JxLine line{};
    JxVector3 point{};
    // The motion of the shape under test in each of the nine sweeps; moveOther reaches the two
    // sweepBoth operations alone.
    JxVector3 move{};
    JxVector3 moveOther{};
};

// Calls pair operation `op` of `g` with the record of its kind from `o`; `a` is the shape's
// record output, `b` the other's (both-moving sweeps only).
inline bool callOp(const JxGeometry& g, Op op, const Others& o, JxContact* a, JxContact* b) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // an operation without a case. The isHit calls touch neither a nor b, and b goes to the two
    // sweepBoth calls alone.
    switch (op) {
        case Op::isHitCylinder: return g.isHitCylinder(o.cylinder);
        case Op::isHitTriangle: return g.isHitTriangle(o.triangle);
        case Op::isHitPlaneXZ: return g.isHitPlaneXZ(o.height);
        case Op::isHitPlane: return g.isHitPlane(o.plane);
        case Op::isHitOBB: return g.isHitOBB(o.obb);
        case Op::isHitAABB: return g.isHitAABB(o.aabb);
        case Op::isHitCapsule: return g.isHitCapsule(o.capsule);
        case Op::isHitSphere: return g.isHitSphere(o.sphere);
        case Op::isHitSegment: return g.isHitSegment(o.segment);
        case Op::isHitRay: return g.isHitRay(o.ray);
        case Op::isHitLine: return g.isHitLine(o.line);
        case Op::isHitPoint: return g.isHitPoint(o.point);
        case Op::getContactTriangle: return g.getContactTriangle(o.triangle, a);
        case Op::getContactPlaneXZ: return g.getContactPlaneXZ(o.height, a);
        case Op::getContactPlane: return g.getContactPlane(o.plane, a);
        case Op::getContactOBB: return g.getContactOBB(o.obb, a);
        case Op::getContactAABB: return g.getContactAABB(o.aabb, a);
        case Op::getContactCapsule: return g.getContactCapsule(o.capsule, a);
        case Op::getContactSphere: return g.getContactSphere(o.sphere, a);
        case Op::getContactSegment: return g.getContactSegment(o.segment, a);
        case Op::getContactRay: return g.getContactRay(o.ray, a);
        case Op::getContactLine: return g.getContactLine(o.line, a);
        case Op::getContactPoint: return g.getContactPoint(o.point, a);
        case Op::getPushOutOBB: return g.getPushOutOBB(o.obb, a);
        case Op::getPushOutAABB: return g.getPushOutAABB(o.aabb, a);
        case Op::getPushOutCapsule: return g.getPushOutCapsule(o.capsule, a);
        case Op::getPushOutSphere: return g.getPushOutSphere(o.sphere, a);
        case Op::sweepTriangle: return g.sweepTriangle(o.triangle, o.move, a);
        case Op::sweepPlaneXZ: return g.sweepPlaneXZ(o.height, o.move, a);
        case Op::sweepPlane: return g.sweepPlane(o.plane, o.move, a);
        case Op::sweepOBB: return g.sweepOBB(o.obb, o.move, a);
        case Op::sweepAABB: return g.sweepAABB(o.aabb, o.move, a);
        case Op::sweepCapsule: return g.sweepCapsule(o.capsule, o.move, a);
        case Op::sweepSphere: return g.sweepSphere(o.sphere, o.move, a);
        case Op::sweepBothCapsule: return g.sweepBothCapsule(o.capsule, o.move, o.moveOther, a, b);
        case Op::sweepBothSphere: return g.sweepBothSphere(o.sphere, o.move, o.moveOther, a, b);
        case Op::count: break;
    }
    // Op::count ends here: false, with no operation called.
    return false;
}

// Bitwise equality of every field (NaNs of one pattern compare equal).
inline bool sameBits(const JxContact& a, const JxContact& b) {
    // Comparing bit patterns and not values makes +0 and -0 different, and lets an untouched NaN
    // field count as unchanged, which == would not.
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    const auto v = [&](const JxVector3& p, const JxVector3& q) {
        return f(p.x) == f(q.x) && f(p.y) == f(q.y) && f(p.z) == f(q.z) && f(p.w) == f(q.w);
    };
    return v(a.point, b.point) && v(a.normal, b.normal) && f(a.separation) == f(b.separation) &&
           f(a.travel) == f(b.travel) && a.hit == b.hit;
}

inline std::string describe(const JxContact& c) {
    // %g prints six significant digits, so two records that differ in their last bits can print
    // alike in a failure message. snprintf cuts the text at the buffer's size.
    char text[256];
    std::snprintf(text, sizeof text, "point (%g %g %g %g) normal (%g %g %g %g) sep %g travel %g hit %d", c.point.x,
                  c.point.y, c.point.z, c.point.w, c.normal.x, c.normal.y, c.normal.z, c.normal.w, c.separation,
                  c.travel, c.hit);
    return text;
}

// Random records in a few units around the origin, sized so that about half the pairs meet.
struct ShapeRng : contact_support::ContactRng {
    explicit ShapeRng(unsigned seed) : ContactRng(seed) {}

    JxSphere sphere() {
        const JxVector3 c = point(1.5f);
        return {c.x, c.y, c.z, uniform(0.2f, 1.0f)};
    }
    JxCapsule capsule() {
        const JxVector3 c = point(1.5f);
        // Half the axis, laid off to both sides of c: the axis is 0.2 to 1.6 long, so p0 and p1
        // stay apart.
        const JxVector3 h = vecScale(unit(), uniform(0.1f, 0.8f));
        JxCapsule out{};
        out.p0 = vecSub(c, h);
        out.p1 = vecAdd(c, h);
        out.radius = uniform(0.2f, 0.8f);
        return out;
    }
    JxAABB aabb() {
        const JxVector3 c = point(1.5f);
        // Half sizes of at least 0.2 keep min below max on each axis.
        const JxVector3 e = pv(uniform(0.2f, 1.0f), uniform(0.2f, 1.0f), uniform(0.2f, 1.0f));
        return {vecSub(c, e), vecAdd(c, e)};
    }
    JxOBB obb() {
        const JxVector3 a = unit();
        JxVector3 b = unit();
        // Removes from b its part along a and scales the rest to length 1, so the two axes are
        // perpendicular; their cross product then completes the frame.
        b = vecNormalize(vecSub(b, vecScale(a, vecDot(a, b))));
        const JxVector3 c = vecCross(a, b);
        const JxVector3 centre = point(1.5f);
        JxOBB out{};
        out.frame = JxMatrix44::identity();
        // Rows 0 to 2 of the frame are the axes and row 3 is the centre, with 0, 0, 0, 1 down the
        // last column. The box maker in the wiring test reads the centre back from row 3.
        const JxVector3 rows[4] = {a, b, c, centre};
        for (int i = 0; i < 4; ++i) {
            out.frame.m[i][0] = rows[i].x;
            out.frame.m[i][1] = rows[i].y;
            out.frame.m[i][2] = rows[i].z;
            out.frame.m[i][3] = i == 3 ? 1.0f : 0.0f;
        }
        out.extent = pv(uniform(0.2f, 1.0f), uniform(0.2f, 1.0f), uniform(0.2f, 1.0f));
        return out;
    }
    JxTriangle triangle() {
        const JxVector3 c = point(1.2f);
        return {vecAdd(c, point(1.0f)), vecAdd(c, point(1.0f)), vecAdd(c, point(1.0f))};
    }
    JxLineSegment segment() {
        const JxVector3 c = point(1.5f);
        const JxVector3 h = vecScale(unit(), uniform(0.2f, 1.5f));
        return {vecSub(c, h), vecAdd(c, h)};
    }
    JxRay ray() { return {point(2.0f), unit()}; }
    JxLine line() { return {point(2.0f), unit()}; }
    JxPlane plane() {
        const JxVector3 n = unit();
        // With a unit normal the constant is the distance from the origin, so the plane passes
        // within 1.5 of it, among the other shapes.
        return {n.x, n.y, n.z, uniform(-1.5f, 1.5f)};
    }
    JxRayY rayY() {
        const JxVector3 p = point(1.5f);
        // dir carries a sign and a size: up or down with even odds, and 0.5 to 3 long, so a
        // routine that takes it for a unit direction gives other numbers.
        return {p.x, p.y, p.z, (uniform(0.0f, 1.0f) < 0.5f ? -1.0f : 1.0f) * uniform(0.5f, 3.0f)};
    }
    JxVector3 move() { return vecScale(unit(), uniform(0.0f, 3.0f)); }

    // The other records; `onThis` is a point of this shape that some of them pass through, so
    // that line-like pairs also meet. A non-zero `along` (this shape's direction) sometimes
    // gets a plane parallel to it.
    Others others(const JxVector3& onThis, const JxVector3& along = {0, 0, 0, 0}) {
        Others o;
        o.cylinder = capsule();
        o.triangle = triangle();
        o.height = uniform(-1.5f, 1.5f);
        o.plane = plane();
        o.obb = obb();
        o.aabb = aabb();
        o.capsule = capsule();
        o.sphere = sphere();
        o.segment = segment();
        o.ray = ray();
        o.line = line();
        o.point = point(1.5f);
        o.move = move();
        o.moveOther = move();
        // Points, segments, rays and lines placed at random would hardly ever touch another thin
        // shape, so in about two cases of five they are replaced by ones through onThis. The
        // segment reaches at least 0.1 to both sides of it, and the ray starts at least 0.1 behind
        // it.
        if (uniform(0.0f, 1.0f) < 0.4f) {
            o.point = onThis;
            const JxVector3 u = unit();
            o.segment = {vecSub(onThis, vecScale(u, uniform(0.1f, 1.0f))), vecAdd(onThis, vecScale(u, uniform(0.1f, 1.0f)))};
            o.ray = {vecSub(onThis, vecScale(u, uniform(0.1f, 1.0f))), u};
            o.line = {vecAdd(onThis, vecScale(u, uniform(-1.0f, 1.0f))), u};
            // The triangle stays near onThis without having to contain it: one corner is 0.5 away
            // along u, the others about 0.77 and 0.75 away.
            o.triangle = {vecSub(onThis, vecScale(u, 0.5f)), vecAdd(onThis, pv(0.7f, 0.1f, -0.3f)),
                          vecAdd(onThis, pv(-0.2f, 0.6f, 0.4f))};
        }
        // A random plane is practically never parallel to a line, so the parallel branch needs a
        // plane built for it: the normal is made perpendicular to along. A zero along stops at the
        // first test, which also keeps the zero vector away from vecNormalize.
        if (vecDot(along, along) > 0.0f && uniform(0.0f, 1.0f) < 0.2f) {
            const JxVector3 a = vecNormalize(along);
            const JxVector3 n = unit();
            const JxVector3 across = vecNormalize(vecSub(n, vecScale(a, vecDot(n, a))));
            o.plane = {across.x, across.y, across.z, uniform(-1.5f, 1.5f)};
        }
        return o;
    }
};

// The sixteen shape kinds of the dispatch: the fifteen classes and a generic convex shape.
// The generic convex shape of the tests: a box through its corner support, type 10.
class TestHull : public JxGeomConvex {
public:
    TestHull() : JxGeomConvex(kJxGeomConvexHull) {}
    // Picks the box corner farthest along dir, one axis at a time. A zero component takes the
    // positive side, so the direction (0, 0, 0) still gives a definite corner, centre + half.
    JxVector3* getSupportCore(JxVector3* out, const JxVector3& dir) const override {
        *out = pv(centre.x + (dir.x >= 0 ? half.x : -half.x), centre.y + (dir.y >= 0 ? half.y : -half.y),
                  centre.z + (dir.z >= 0 ? half.z : -half.z));
        return out;
    }
    JxVector3* getCenter(JxVector3* out) const override {
        *out = centre;
        return out;
    }
    JxVector3 centre = pv(0, 0, 0);
    JxVector3 half = pv(0.5f, 0.5f, 0.5f);
};

}  // namespace shape_pair_support
