/*
 * Gives the shape classes their virtual operations: enclosing boxes and spheres, support points,
 * centres, and moving, scaling and copying. The base classes hold fallbacks (a unit box and
 * sphere, edits that do nothing), so a shape that overrides nothing still answers, with values
 * unrelated to its data. getSupport and getSupportAlt call the virtual core functions and then
 * push the point out by the margin, so a core override must leave the margin out. transform and
 * copyFrom read a source shape and write this one, but only when both are of exactly the same
 * class; otherwise this shape keeps its data. Functions with an out pointer return that pointer,
 * and a null one comes back with no work done.
 */
#include "engine/collision/geometry/shape_bounds.h"

#include <algorithm>
#include <cmath>

#include "engine/core/geometry.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/matrix_minors.h"

namespace {

// Clears w, which a stored point may hold at any value: (4, 5, 6, 9) becomes (4, 5, 6, 0).
inline JxVector3 boundsPoint(const JxVector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Steps half the difference from a, so the sum a + b is not formed and two equal points give back
// exactly that point.
inline JxVector3 boundsMidpoint(const JxVector3& a, const JxVector3& b) {
    return {a.x + (b.x - a.x) * 0.5f, a.y + (b.y - a.y) * 0.5f, a.z + (b.z - a.z) * 0.5f, 0.0f};
}

// Each component is chosen on its own, so the result need not be either input: (1, 5, 0) and (3,
// 2, 0) give (1, 2, 0).
inline JxVector3 boundsMin(const JxVector3& a, const JxVector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}

inline JxVector3 boundsMax(const JxVector3& a, const JxVector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}

// Stores the two corners without ordering them; the caller must pass lo no greater than hi on each
// axis.
inline void writeBox(JxAABB* out, const JxVector3& lo, const JxVector3& hi) {
    out->min = boundsPoint(lo);
    out->max = boundsPoint(hi);
}

// The sphere whose centre is the middle of the box and whose radius reaches its maximum corner.
inline void writeBoxSphere(JxSphere* out, const JxAABB& box) {
    // The eight corners are equally far from the middle, so one distance is enough: the box (0, 0,
    // 0) to (2, 4, 4) has centre (1, 2, 2) and radius 3.
    const JxVector3 c = boundsMidpoint(box.min, box.max);
    *out = {c.x, c.y, c.z, vecLength(vecSub(box.max, c))};
}

// Rows 0 to 2 of a frame are its axes and row 3 is its position. The fourth column is dropped, so
// the position comes out with w = 0 like the other points here.
inline JxVector3 frameRow(const JxMatrix44& m, int i) {
    return {m.m[i][0], m.m[i][1], m.m[i][2], 0.0f};
}

// p.x row0 + p.y row1 + p.z row2 + row3 (x, y, z; w 0).
inline JxVector3 carryShapePoint(const JxMatrix44& m, const JxVector3& p) {
    // The w of p is cleared before the call, so a leftover value there has no influence on the
    // result.
    return transformPoint(m, boundsPoint(p));
}

// The end of a two-point core farther along d: p0 only when strictly farther.
inline const JxVector3& fartherEndOf(const JxVector3& p0, const JxVector3& p1, const JxVector3& d) {
    // Equal products and a zero direction fail the comparison and give p1. The result refers to
    // one of the arguments, so it lives only as long as they do.
    return vecDot(d, p0) > vecDot(d, p1) ? p0 : p1;
}

// An exact test: a direction of any tiny length is still used as a direction, and only a true zero
// (of either sign) is replaced by the callers.
inline bool isZeroDirection(const JxVector3& d) {
    return d.x == 0.0f && d.y == 0.0f && d.z == 0.0f;
}

// Also serves the cylinder, whose record is handled as a capsule's. The w of both corners is set
// here, whatever the free getAABB left in them.
void capsuleBounds(const JxCapsule& c, JxAABB* out) {
    *out = getAABB(c);
    out->min.w = out->max.w = 0.0f;
}

// Half the axis plus the radius reaches the tip of either cap: ends (0, 0, 0) and (0, 4, 0) with
// radius 1.5 give centre (0, 2, 0) and radius 3.5.
void capsuleSphere(const JxCapsule& c, JxSphere* out) {
    const JxVector3 centre = boundsMidpoint(c.p0, c.p1);
    *out = {centre.x, centre.y, centre.z, vecLength(vecSub(c.p1, c.p0)) * 0.5f + c.radius};
}

// The ends go wherever the matrix takes them, but the radius is one number and grows by the
// longest row, so an uneven stretch keeps the shape round. Each field depends only on the same
// field of the source, so a shape may be its own source.
void transformCapsule(JxCapsule& to, const JxCapsule& from, const JxMatrix44& m) {
    to.p0 = carryShapePoint(m, from.p0);
    to.p1 = carryShapePoint(m, from.p1);
    to.radius = from.radius * getLargestRowScale(m);
}

// Copies member by member to clear the w of both ends; anything else in the record stays as it
// was.
void copyCapsule(JxCapsule& to, const JxCapsule& from) {
    to.p0 = boundsPoint(from.p0);
    to.p1 = boundsPoint(from.p1);
    to.radius = from.radius;
}

// Scales about the origin, so the ends move as well as the size: an end at (3, 2, 2) with radius 1
// goes to (9, 6, 6) with radius 3 for s = 3. The w of the ends is carried over unscaled.
void scaleCapsule(JxCapsule& c, float s) {
    c.p0 = {c.p0.x * s, c.p0.y * s, c.p0.z * s, c.p0.w};
    c.p1 = {c.p1.x * s, c.p1.y * s, c.p1.z * s, c.p1.w};
    c.radius *= s;
}

inline void addInPlace(JxVector3& p, const JxVector3& v) {
    p.x += v.x;
    p.y += v.y;
    p.z += v.z;
}

// The descriptors must be the same object; being derived is not enough, so a line-swept sphere and
// a capsule refuse each other although they share the capsule code. That code compares the real
// class of self, so two line-swept spheres do accept each other.
template <class Shape>
const Shape* sameShapeClass(const JxGeometry& self, const JxGeometry& source) {
    return source.getDTI() == self.getDTI() ? static_cast<const Shape*>(&source) : nullptr;
}

}  // namespace

float getLargestRowScale(const JxMatrix44& m) {
    // Squares are compared and one root is taken at the end. A matrix whose rows 0 to 2 are all
    // zero gives 0, so a radius multiplied by it collapses.
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float* r = m.m[i];
        largest = std::max(largest, r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    }
    return std::sqrt(largest);
}

void getOBBCorners(const JxOBB& box, JxVector3 corners[8]) {
    const JxVector3 centre = frameRow(box.frame, 3);
    // The extents are half sizes, so each axis scaled by its extent runs from the centre to a
    // face.
    const JxVector3 a0 = vecScale(frameRow(box.frame, 0), box.extent.x);
    const JxVector3 a1 = vecScale(frameRow(box.frame, 1), box.extent.y);
    const JxVector3 a2 = vecScale(frameRow(box.frame, 2), box.extent.z);
    // Each bit of k picks a side: k = 5 (binary 101) gives centre + a0 - a1 + a2.
    for (int k = 0; k < 8; ++k) {
        JxVector3 p = centre;
        p = (k & 1) ? vecAdd(p, a0) : vecSub(p, a0);
        p = (k & 2) ? vecAdd(p, a1) : vecSub(p, a1);
        p = (k & 4) ? vecAdd(p, a2) : vecSub(p, a2);
        corners[k] = p;
    }
}

// [SECTION] Base forms

JxAABB* JxGeometry::getAABB(JxAABB* out) const {
    // A fixed default that ignores the shape's data. The returned pointer does not tell a caller
    // whether the bounds are real or these.
    if (out) writeBox(out, vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
    return out;
}

JxSphere* JxGeometry::getBoundingSphere(JxSphere* out) const {
    if (out) *out = {0.0f, 0.0f, 0.0f, 1.0f};
    return out;
}

// A shape without an override counts as not degenerate whatever its size; the sphere, the segment
// and the triangle have tests of their own below.
bool JxGeometry::isDegenerate() const {
    return false;
}

// Without an override the shape keeps its old place and gives no sign of it; the axis-aligned box
// is one such shape.
void JxGeometry::transform(const JxGeometry&, const JxMatrix44&) {}

void JxGeometry::copyFrom(const JxGeometry&) {}

// dir may have any length for the margin: it is divided out below, so (0, 3, 0) with a margin of
// 0.04 adds (0, 0.04, 0). The core function receives dir as given.
JxVector3* JxGeomConvex::getSupport(JxVector3* out, const JxVector3& dir) const {
    if (!out) return out;
    getSupportCore(out, dir);
    const float length = vecLength(dir);
    // Dividing the margin by a zero length and multiplying by the zero direction would make the
    // point NaN, so a zero direction leaves the core point as it is.
    if (length > 0.0f) addInPlace(*out, vecScale(dir, getMargin() / length));
    out->w = 0.0f;
    return out;
}

// The same steps as getSupport, but starting from the alternative core point.
JxVector3* JxGeomConvex::getSupportAlt(JxVector3* out, const JxVector3& dir) const {
    if (!out) return out;
    getSupportCoreAlt(out, dir);
    const float length = vecLength(dir);
    if (length > 0.0f) addInPlace(*out, vecScale(dir, getMargin() / length));
    out->w = 0.0f;
    return out;
}

// A convex shape without an override acts as a single point at the origin.
JxVector3* JxGeomConvex::getSupportCore(JxVector3* out, const JxVector3&) const {
    if (out) *out = vec3(0.0f, 0.0f, 0.0f);
    return out;
}

// Forwards to the virtual getSupportCore, so both support functions agree unless a shape overrides
// this one.
JxVector3* JxGeomConvex::getSupportCoreAlt(JxVector3* out, const JxVector3& dir) const {
    return getSupportCore(out, dir);
}

JxVector3* JxGeomConvex::getCenter(JxVector3* out) const {
    if (out) *out = vec3(0.0f, 0.0f, 0.0f);
    return out;
}

void JxGeomConvex::scale(float) {}

void JxGeomConvex::translate(const JxVector3&) {}

// [SECTION] Sphere

JxAABB* JxGeomSphere::getAABB(JxAABB* out) const {
    if (!out) return out;
    const float r = mSphere.r;
    writeBox(out, vec3(mSphere.x - r, mSphere.y - r, mSphere.z - r), vec3(mSphere.x + r, mSphere.y + r, mSphere.z + r));
    return out;
}

JxSphere* JxGeomSphere::getBoundingSphere(JxSphere* out) const {
    if (out) *out = mSphere;
    return out;
}

bool JxGeomSphere::isDegenerate() const {
    // The comparison is strict: a radius equal to kJxEpsilon still counts as a sphere, while a
    // negative radius is degenerate.
    return mSphere.r < kJxEpsilon;
}

void JxGeomSphere::transform(const JxGeometry& source, const JxMatrix44& m) {
    const JxGeomSphere* s = sameShapeClass<JxGeomSphere>(*this, source);
    if (!s) return;
    const JxVector3 c = carryShapePoint(m, vec3(s->mSphere.x, s->mSphere.y, s->mSphere.z));
    // The longest row is used so that the sphere still covers its stretched self: radius 2 under a
    // matrix that stretches y by 3 becomes 6.
    mSphere = {c.x, c.y, c.z, s->mSphere.r * getLargestRowScale(m)};
}

void JxGeomSphere::copyFrom(const JxGeometry& source) {
    if (const JxGeomSphere* s = sameShapeClass<JxGeomSphere>(*this, source)) mSphere = s->mSphere;
}

JxVector3* JxGeomSphere::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    // The radius is multiplied by dir as given, so the point lies on the surface when dir has unit
    // length; a zero dir gives the centre.
    if (out) *out = vec3(mSphere.x + dir.x * mSphere.r, mSphere.y + dir.y * mSphere.r, mSphere.z + dir.z * mSphere.r);
    return out;
}

JxVector3* JxGeomSphere::getCenter(JxVector3* out) const {
    if (out) *out = vec3(mSphere.x, mSphere.y, mSphere.z);
    return out;
}

void JxGeomSphere::scale(float s) {
    // The centre is scaled with the radius: centre x = 1 and radius 1 become 2 and 2 for s = 2.
    mSphere = {mSphere.x * s, mSphere.y * s, mSphere.z * s, mSphere.r * s};
}

void JxGeomSphere::translate(const JxVector3& v) {
    mSphere.x += v.x;
    mSphere.y += v.y;
    mSphere.z += v.z;
}

// [SECTION] Oriented box

JxAABB* JxGeomOBB::getAABB(JxAABB* out) const {
    if (!out) return out;
    JxVector3 corners[8];
    getOBBCorners(mOBB, corners);
    // Starting from a real corner avoids any made-up extreme value. Going through the corners
    // makes the box tight for rotated frames and for axes that are not of unit length.
    JxVector3 lo = corners[0], hi = corners[0];
    for (const JxVector3& p : corners) {
        lo = boundsMin(lo, p);
        hi = boundsMax(hi, p);
    }
    writeBox(out, lo, hi);
    return out;
}

JxSphere* JxGeomOBB::getBoundingSphere(JxSphere* out) const {
    if (!out) return out;
    // The radius is half the diagonal times the longest axis: extents (1, 2, 3) with one axis of
    // length 2 give 2 * sqrt(14).
    const JxVector3 c = frameRow(mOBB.frame, 3);
    *out = {c.x, c.y, c.z, vecLength(mOBB.extent) * getLargestRowScale(mOBB.frame)};
    return out;
}

void JxGeomOBB::transform(const JxGeometry& source, const JxMatrix44& m) {
    const JxGeomOBB* s = sameShapeClass<JxGeomOBB>(*this, source);
    if (!s) return;
    // Row lengths move into the extents and the rows in n become unit length, so size is kept in
    // one place. Row 0 of length 2 turns extents (1, 2, 3) into (2, 2, 3).
    JxMatrix44 n = m;
    float scales[3];
    for (int i = 0; i < 3; ++i) {
        const float* r = m.m[i];
        scales[i] = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        // A row of length 0 squashes the box flat on that axis: it stays zero rather than 0 / 0.
        if (scales[i] > 0.0f)
            for (int k = 0; k < 4; ++k) n.m[i][k] = r[k] / scales[i];
    }
    const JxVector3& e = s->mOBB.extent;
    mOBB.extent = {e.x * scales[0], e.y * scales[1], e.z * scales[2], 0.0f};
    // Must be computed before the frame is written: if the source is this same shape, its old
    // centre is gone after the next statement.
    const JxVector3 centre = carryShapePoint(m, frameRow(s->mOBB.frame, 3));
    // Points are row vectors, so the left factor acts first: the box's own frame, then n.
    mOBB.frame = multiply(s->mOBB.frame, n);
    // The axes turn with the unscaled matrix, but the centre goes where the whole matrix takes
    // it, as the other shapes' points do (through n alone a scaled box would drift off its place).
    mOBB.frame.m[3][0] = centre.x;
    mOBB.frame.m[3][1] = centre.y;
    mOBB.frame.m[3][2] = centre.z;
}

void JxGeomOBB::copyFrom(const JxGeometry& source) {
    // assign rather than a plain copy, so that extent.w ends up 0 even if the source holds
    // something there.
    if (const JxGeomOBB* s = sameShapeClass<JxGeomOBB>(*this, source)) mOBB.assign(s->mOBB);
}

JxVector3* JxGeomOBB::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    if (!out) return out;
    // A zero direction has no farthest corner, so a fixed direction stands in and the answer stays
    // repeatable.
    const JxVector3 d = isZeroDirection(dir) ? vec3(1.0f, 1.0f, 1.0f) : dir;
    // Only rows 0-2 and columns 0-2 of the inverse act on a direction.
    float inv[3][3];
    inverseRotation(mOBB.frame, inv);
    float local[3];
    // Turns the direction into the box's own axes. For a pure rotation the inverse is the
    // transpose, and local[k] is then the dot product of d with axis k.
    for (int k = 0; k < 3; ++k) local[k] = d.x * inv[0][k] + d.y * inv[1][k] + d.z * inv[2][k];
    // Reads x, y and z as an array, which relies on them being adjacent floats.
    const float* e = &mOBB.extent.x;
    // Only the signs of local count, so the length of dir does not matter. A zero component takes
    // the negative side: extents (1, 2, 0.5) and local (1, 0, 0) give (1, -2, -0.5).
    JxVector3 p = vec3(local[0] > 0.0f ? e[0] : -e[0], local[1] > 0.0f ? e[1] : -e[1], local[2] > 0.0f ? e[2] : -e[2]);
    *out = carryShapePoint(mOBB.frame, p);
    return out;
}

JxVector3* JxGeomOBB::getCenter(JxVector3* out) const {
    if (out) *out = frameRow(mOBB.frame, 3);
    return out;
}

// The box grows about its own centre, unlike the sphere, capsule, cylinder and triangle, whose
// scale also moves them relative to the origin.
void JxGeomOBB::scale(float s) {
    mOBB.extent.x *= s;
    mOBB.extent.y *= s;
    mOBB.extent.z *= s;
}

void JxGeomOBB::translate(const JxVector3& v) {
    mOBB.frame.m[3][0] += v.x;
    mOBB.frame.m[3][1] += v.y;
    mOBB.frame.m[3][2] += v.z;
}

// [SECTION] Capsule and line-swept sphere

JxAABB* JxGeomCapsule::getAABB(JxAABB* out) const {
    if (out) capsuleBounds(mCapsule, out);
    return out;
}

JxSphere* JxGeomCapsule::getBoundingSphere(JxSphere* out) const {
    if (out) capsuleSphere(mCapsule, out);
    return out;
}

void JxGeomCapsule::transform(const JxGeometry& source, const JxMatrix44& m) {
    if (const JxGeomCapsule* s = sameShapeClass<JxGeomCapsule>(*this, source)) transformCapsule(mCapsule, s->mCapsule, m);
}

void JxGeomCapsule::copyFrom(const JxGeometry& source) {
    if (const JxGeomCapsule* s = sameShapeClass<JxGeomCapsule>(*this, source)) copyCapsule(mCapsule, s->mCapsule);
}

JxVector3* JxGeomCapsule::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    if (!out) return out;
    // A tie goes to p1. The radius is then multiplied by dir as given, so unit length is needed
    // for a surface point: ends (0, 0, 0) and (2, 0, 0), radius 1 and dir (0, 1, 0) give (2, 1,
    // 0).
    const JxVector3& end = vecDot(dir, mCapsule.p0) > vecDot(dir, mCapsule.p1) ? mCapsule.p0 : mCapsule.p1;
    *out = vecAdd(end, vecScale(dir, mCapsule.radius));
    return out;
}

JxVector3* JxGeomCapsule::getCenter(JxVector3* out) const {
    if (out) *out = boundsMidpoint(mCapsule.p0, mCapsule.p1);
    return out;
}

void JxGeomCapsule::scale(float s) {
    scaleCapsule(mCapsule, s);
}

void JxGeomCapsule::translate(const JxVector3& v) {
    addInPlace(mCapsule.p0, v);
    addInPlace(mCapsule.p1, v);
}

// [SECTION] Cylinder

JxAABB* JxGeomCylinder::getAABB(JxAABB* out) const {
    // The box of the capsule with the same axis, so it reaches past the flat ends by the radius:
    // an axis from y = 0 to y = 4 with radius 1.5 gives a maximum y of 5.5.
    if (out) capsuleBounds(mCylinder, out);
    return out;
}

JxSphere* JxGeomCylinder::getBoundingSphere(JxSphere* out) const {
    if (out) capsuleSphere(mCylinder, out);
    return out;
}

void JxGeomCylinder::transform(const JxGeometry& source, const JxMatrix44& m) {
    if (const JxGeomCylinder* s = sameShapeClass<JxGeomCylinder>(*this, source))
        transformCapsule(mCylinder, s->mCylinder, m);
}

void JxGeomCylinder::copyFrom(const JxGeometry& source) {
    if (const JxGeomCylinder* s = sameShapeClass<JxGeomCylinder>(*this, source)) copyCapsule(mCylinder, s->mCylinder);
}

JxVector3* JxGeomCylinder::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    if (!out) return out;
    // The axis decides the end disc, then the part of dir across the axis decides the rim point.
    // With ends (0, 0, 0) and (0, 3, 0) and radius 2, dir (1, -1, 0) picks p0 and gives (2, 0, 0).
    const JxVector3& end = fartherEndOf(mCylinder.p0, mCylinder.p1, dir);
    const JxVector3 axis = vecNormalize(vecSub(mCylinder.p1, mCylinder.p0));
    const JxVector3 d = boundsPoint(dir);
    // The test below compares squares, so 1e-12 stands for a ratio of 1e-6. It uses <= so that a
    // zero dir, with 0 on both sides, also ends at the disc's centre and is not normalized.
    JxVector3 radial = vecSub(d, vecScale(axis, vecDot(d, axis)));
    // A direction along the axis leaves only the rounding of that subtraction sideways, pointing
    // anywhere (along the axis too): made a unit vector it would put the point off the disc, up
    // to the radius beyond it. Below a millionth of the direction the sideways part is taken as
    // none (the disc's centre, off the true support by a millionth of the radius at most); above
    // it the axial rounding is taken out once more before the unit vector is formed.
    if (vecDot(radial, radial) <= 1e-12f * vecDot(d, d)) {
        *out = end;
        return out;
    }
    radial = vecNormalize(vecSub(radial, vecScale(axis, vecDot(radial, axis))));
    *out = vecAdd(end, vecScale(radial, mCylinder.radius));
    return out;
}

JxVector3* JxGeomCylinder::getCenter(JxVector3* out) const {
    if (out) *out = boundsMidpoint(mCylinder.p0, mCylinder.p1);
    return out;
}

void JxGeomCylinder::scale(float s) {
    scaleCapsule(mCylinder, s);
}

void JxGeomCylinder::translate(const JxVector3& v) {
    // vecAdd also clears the w of the ends, which addInPlace would leave in place.
    mCylinder.p0 = vecAdd(mCylinder.p0, v);
    mCylinder.p1 = vecAdd(mCylinder.p1, v);
}

// [SECTION] Axis-aligned box

JxAABB* JxGeomAABB::getAABB(JxAABB* out) const {
    if (out) out->assign(mAABB);
    return out;
}

JxSphere* JxGeomAABB::getBoundingSphere(JxSphere* out) const {
    if (out) writeBoxSphere(out, mAABB);
    return out;
}

void JxGeomAABB::copyFrom(const JxGeometry& source) {
    if (const JxGeomAABB* s = sameShapeClass<JxGeomAABB>(*this, source)) mAABB.assign(s->mAABB);
}

JxVector3* JxGeomAABB::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    // Each axis is decided alone, and a zero component takes the minimum, so a zero direction
    // answers the minimum corner. Only signs matter, not the length of dir.
    if (out)
        *out = vec3(dir.x > 0.0f ? mAABB.max.x : mAABB.min.x, dir.y > 0.0f ? mAABB.max.y : mAABB.min.y,
                    dir.z > 0.0f ? mAABB.max.z : mAABB.min.z);
    return out;
}

JxVector3* JxGeomAABB::getCenter(JxVector3* out) const {
    if (out) *out = vecScale(vecAdd(mAABB.min, mAABB.max), 0.5f);
    return out;
}

void JxGeomAABB::translate(const JxVector3& v) {
    addInPlace(mAABB.min, v);
    addInPlace(mAABB.max, v);
}

// [SECTION] Segment

JxAABB* JxGeomLineSegment::getAABB(JxAABB* out) const {
    if (out) writeBox(out, boundsMin(mLineSegment.p0, mLineSegment.p1), boundsMax(mLineSegment.p0, mLineSegment.p1));
    return out;
}

JxSphere* JxGeomLineSegment::getBoundingSphere(JxSphere* out) const {
    if (!out) return out;
    const JxVector3 c = boundsMidpoint(mLineSegment.p0, mLineSegment.p1);
    *out = {c.x, c.y, c.z, vecLength(vecSub(mLineSegment.p1, mLineSegment.p0)) * 0.5f};
    return out;
}

bool JxGeomLineSegment::isDegenerate() const {
    const JxVector3 d = vecSub(mLineSegment.p1, mLineSegment.p0);
    // The length is squared, so the limit on the length is the root of kJxEpsilon, about 3.5e-4,
    // and not kJxEpsilon itself.
    return vecDot(d, d) < kJxEpsilon;
}

void JxGeomLineSegment::transform(const JxGeometry& source, const JxMatrix44& m) {
    const JxGeomLineSegment* s = sameShapeClass<JxGeomLineSegment>(*this, source);
    if (!s) return;
    mLineSegment.p0 = carryShapePoint(m, s->mLineSegment.p0);
    mLineSegment.p1 = carryShapePoint(m, s->mLineSegment.p1);
}

void JxGeomLineSegment::copyFrom(const JxGeometry& source) {
    const JxGeomLineSegment* s = sameShapeClass<JxGeomLineSegment>(*this, source);
    if (!s) return;
    mLineSegment.p0 = boundsPoint(s->mLineSegment.p0);
    mLineSegment.p1 = boundsPoint(s->mLineSegment.p1);
}

JxVector3* JxGeomLineSegment::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    if (out) *out = boundsPoint(fartherEndOf(mLineSegment.p0, mLineSegment.p1, dir));
    return out;
}

JxVector3* JxGeomLineSegment::getCenter(JxVector3* out) const {
    // The boundsMidpoint rather than the origin: a search starting from the centre needs a point of
    // the segment.
    if (out) *out = boundsMidpoint(mLineSegment.p0, mLineSegment.p1);
    return out;
}

void JxGeomLineSegment::translate(const JxVector3& v) {
    addInPlace(mLineSegment.p0, v);
    addInPlace(mLineSegment.p1, v);
}

// [SECTION] Triangle

JxAABB* JxGeomTriangle::getAABB(JxAABB* out) const {
    if (out)
        writeBox(out, boundsMin(boundsMin(mTriangle.p0, mTriangle.p1), mTriangle.p2),
               boundsMax(boundsMax(mTriangle.p0, mTriangle.p1), mTriangle.p2));
    return out;
}

JxSphere* JxGeomTriangle::getBoundingSphere(JxSphere* out) const {
    if (!out) return out;
    // The leading :: reaches the free function, since the plain name would find this member. The w
    // of its result is the radius.
    const JxVector4 s = ::getBoundingSphere(mTriangle);
    *out = {s.x, s.y, s.z, s.w};
    return out;
}

bool JxGeomTriangle::isDegenerate() const {
    const JxVector3 e0 = vecSub(mTriangle.p1, mTriangle.p0);
    const JxVector3 e1 = vecSub(mTriangle.p2, mTriangle.p1);
    const JxVector3 e2 = vecSub(mTriangle.p0, mTriangle.p2);
    // Short edges are ruled out first, so the vecNormalize calls below get edges of a usable
    // length.
    if (vecDot(e0, e0) < kJxEpsilon || vecDot(e1, e1) < kJxEpsilon || vecDot(e2, e2) < kJxEpsilon) return true;
    // The absolute value catches both a third corner that runs on past p1 and one that folds back
    // over the first edge.
    if (std::fabs(vecDot(vecNormalize(e0), vecNormalize(e1))) >= kJxVecAlmostOne.x) return true;
    // The cross product's length is twice the area, so the limit 1e-4 on its square means an area
    // of 0.005. Legs of 0.1 and 0.09 give 8.1e-5 and are degenerate; 0.1 and 0.11 give 1.21e-4 and
    // are not.
    const JxVector3 n = vecCross(vecSub(mTriangle.p2, mTriangle.p0), e0);
    return vecDot(n, n) < 1e-4f;
}

void JxGeomTriangle::transform(const JxGeometry& source, const JxMatrix44& m) {
    const JxGeomTriangle* s = sameShapeClass<JxGeomTriangle>(*this, source);
    if (!s) return;
    mTriangle.p0 = carryShapePoint(m, s->mTriangle.p0);
    mTriangle.p1 = carryShapePoint(m, s->mTriangle.p1);
    mTriangle.p2 = carryShapePoint(m, s->mTriangle.p2);
}

void JxGeomTriangle::copyFrom(const JxGeometry& source) {
    const JxGeomTriangle* s = sameShapeClass<JxGeomTriangle>(*this, source);
    if (!s) return;
    mTriangle.p0 = boundsPoint(s->mTriangle.p0);
    mTriangle.p1 = boundsPoint(s->mTriangle.p1);
    mTriangle.p2 = boundsPoint(s->mTriangle.p2);
}

JxVector3* JxGeomTriangle::getSupportCore(JxVector3* out, const JxVector3& dir) const {
    if (!out) return out;
    const JxVector3 d = isZeroDirection(dir) ? vec3(1.0f, 1.0f, 1.0f) : dir;
    // On ties p1 wins over p0, and p2 must be strictly farther than both to be chosen.
    const JxVector3* best = vecDot(d, mTriangle.p0) > vecDot(d, mTriangle.p1) ? &mTriangle.p0 : &mTriangle.p1;
    if (vecDot(d, mTriangle.p2) > vecDot(d, *best)) best = &mTriangle.p2;
    *out = boundsPoint(*best);
    return out;
}

JxVector3* JxGeomTriangle::getCenter(JxVector3* out) const {
    if (out) *out = boundsPoint(::getCenter(mTriangle));
    return out;
}

// Scales about the origin, so the triangle moves as well as grows; w is left alone.
void JxGeomTriangle::scale(float s) {
    for (JxVector3* p : {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2}) {
        p->x *= s;
        p->y *= s;
        p->z *= s;
    }
}

void JxGeomTriangle::translate(const JxVector3& v) {
    addInPlace(mTriangle.p0, v);
    addInPlace(mTriangle.p1, v);
    addInPlace(mTriangle.p2, v);
}

// [SECTION] Four-sets

JxAABB* JxGeomLineSegment4::getAABB(JxAABB* out) const {
    if (!out) return out;
    const JxLineSegment4& s = mLineSegment4;
    const float* p0[3] = {s.p0x, s.p0y, s.p0z};
    const float* p1[3] = {s.p1x, s.p1y, s.p1z};
    float lo[3], hi[3];
    // Here k is the axis and i one of the four segments. All four count, so an unused segment left
    // at zero would pull the box to the origin.
    for (int k = 0; k < 3; ++k) {
        lo[k] = hi[k] = p0[k][0];
        for (int i = 0; i < 4; ++i) {
            lo[k] = std::min({lo[k], p0[k][i], p1[k][i]});
            hi[k] = std::max({hi[k], p0[k][i], p1[k][i]});
        }
    }
    writeBox(out, vec3(lo[0], lo[1], lo[2]), vec3(hi[0], hi[1], hi[2]));
    return out;
}

JxSphere* JxGeomLineSegment4::getBoundingSphere(JxSphere* out) const {
    if (!out) return out;
    JxAABB box;
    // The sphere goes around the joint box, not the points themselves, so it can be larger than
    // the tightest one.
    getAABB(&box);
    writeBoxSphere(out, box);
    return out;
}

void JxGeomLineSegment4::copyFrom(const JxGeometry& source) {
    if (const JxGeomLineSegment4* s = sameShapeClass<JxGeomLineSegment4>(*this, source)) mLineSegment4 = s->mLineSegment4;
}

JxAABB* JxGeomAABB4::getAABB(JxAABB* out) const {
    if (!out) return out;
    const JxAABB4& b = mAABB4;
    JxVector3 lo = vec3(b.minX[0], b.minY[0], b.minZ[0]), hi = vec3(b.maxX[0], b.maxY[0], b.maxZ[0]);
    // Box 0 has seeded lo and hi, so the loop starts at 1. All four boxes count here too.
    for (int i = 1; i < 4; ++i) {
        lo = boundsMin(lo, vec3(b.minX[i], b.minY[i], b.minZ[i]));
        hi = boundsMax(hi, vec3(b.maxX[i], b.maxY[i], b.maxZ[i]));
    }
    writeBox(out, lo, hi);
    return out;
}

JxSphere* JxGeomAABB4::getBoundingSphere(JxSphere* out) const {
    if (!out) return out;
    JxAABB box;
    getAABB(&box);
    writeBoxSphere(out, box);
    return out;
}

void JxGeomAABB4::copyFrom(const JxGeometry& source) {
    if (const JxGeomAABB4* s = sameShapeClass<JxGeomAABB4>(*this, source)) mAABB4 = s->mAABB4;
}

// [SECTION] Rays, line and planes: copies only

void JxGeomRay::copyFrom(const JxGeometry& source) {
    const JxGeomRay* s = sameShapeClass<JxGeomRay>(*this, source);
    if (!s) return;
    // Copied point by point to clear w, where the simpler records below are copied whole.
    mRay.from = boundsPoint(s->mRay.from);
    mRay.dir = boundsPoint(s->mRay.dir);
}

void JxGeomRayY::copyFrom(const JxGeometry& source) {
    if (const JxGeomRayY* s = sameShapeClass<JxGeomRayY>(*this, source)) mRayY = s->mRayY;
}

void JxGeomLine::copyFrom(const JxGeometry& source) {
    const JxGeomLine* s = sameShapeClass<JxGeomLine>(*this, source);
    if (!s) return;
    mLine.from = boundsPoint(s->mLine.from);
    mLine.dir = boundsPoint(s->mLine.dir);
}

void JxGeomPlane::copyFrom(const JxGeometry& source) {
    if (const JxGeomPlane* s = sameShapeClass<JxGeomPlane>(*this, source)) mPlane = s->mPlane;
}

void JxGeomPlaneXZ::copyFrom(const JxGeometry& source) {
    if (const JxGeomPlaneXZ* s = sameShapeClass<JxGeomPlaneXZ>(*this, source)) mHeight = s->mHeight;
}
