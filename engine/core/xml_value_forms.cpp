/*
 * Turns property values into XML attributes and back, choosing the text form from the type code in
 * mType. Scalars, strings, oscillators and variables have their own branches in writeValueForm and
 * readValueForm; compound types go through two tables that pair a type code with attribute names.
 * For those, getFloats or getInts unpacks the value into a flat array in attribute order, and
 * setFloats or setInts packs such an array back, so array index and name index must agree. On
 * reading, an absent attribute counts as empty text and becomes zero or false. No state is kept
 * between calls; the caller lends the scratch buffer that numbers are printed into.
 */
#include "engine/core/xml_value_forms.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/jx_string.h"
#include "engine/core/jx_time.h"
#include "engine/core/oscillator_update.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/core/property_values.h"
#include "engine/core/xml_parser.h"
#include "engine/core/xml_writer.h"

namespace jxxml {
namespace {

// ---------------------------------------------------------------------------------------------
// Attribute names of the compound forms

const char* const kXY[] = {"x", "y"};
const char* const kWH[] = {"w", "h"};
const char* const kLTRB[] = {"l", "t", "r", "b"};
// Three-component types share this array by using a count of 3, which leaves out "w".
const char* const kXYZW[] = {"x", "y", "z", "w"};
const char* const kEase[] = {"p1", "p2"};
// The second name, "r", carries the length of the range and not its end: start 10 and length 5 are
// written as s=10 r=5.
const char* const kStartLength[] = {"s", "r"};
const char* const kRGBA[] = {"r", "g", "b", "a"};
const char* const kTime[] = {"year", "month", "day", "hour", "minute", "second"};
const char* const kMatrix44[] = {"m00", "m01", "m02", "m03", "m10", "m11", "m12", "m13",
                                 "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"};
const char* const kHermite[] = {"x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3",
                                "x4", "y4", "x5", "y5", "x6", "y6", "x7", "y7"};
const char* const kLine[] = {"x0", "y0", "z0", "dirx", "diry", "dirz"};
const char* const kSegment[] = {"x0", "y0", "z0", "x1", "y1", "z1"};
const char* const kRay[] = {"x", "y", "z", "dirx", "diry", "dirz"};
const char* const kPlane[] = {"nx", "ny", "nz", "dist"};
const char* const kSphere[] = {"x", "y", "z", "r"};
// Cylinders use these names as well, since both shapes are two end points and a radius.
const char* const kCapsule[] = {"x0", "y0", "z0", "x1", "y1", "z1", "r"};
const char* const kAABB[] = {"minx", "miny", "minz", "maxx", "maxy", "maxz"};
// Nineteen values: the box extent under x, y, z, then the sixteen elements of its frame matrix row
// by row.
const char* const kOBB[] = {"x",   "y",   "z",   "m00", "m01", "m02", "m03", "m10", "m11", "m12",
                            "m13", "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"};
const char* const kTriangle[] = {"x0", "y0", "z0", "x1", "y1", "z1", "x2", "y2", "z2"};
const char* const kCone[] = {"x0", "y0", "z0", "x1", "y1", "z1", "r0", "r1"};
const char* const kTorus[] = {"x", "y", "z", "ax", "ay", "az", "r", "cr"};
const char* const kEllipsoid[] = {"x", "y", "z", "rx", "ry", "rz"};
// With 24 names this is the longest list, and it sets the size of the float arrays in
// writeValueForm and readValueForm. A longer list needs larger arrays there.
const char* const kSegment4[] = {"x00", "x01", "x02", "x03", "y00", "y01", "y02", "y03",
                                 "z00", "z01", "z02", "z03", "x10", "x11", "x12", "x13",
                                 "y10", "y11", "y12", "y13", "z10", "z11", "z12", "z13"};
// The third column (m02, m12, m22) is written as the constants 0, 0, 1 and ignored on reading; the
// other six names carry data.
const char* const kMatrix33[] = {"m00", "m01", "m02", "m10", "m11", "m12", "m20", "m21", "m22"};
const char* const kRect3DXZ[] = {"centerx", "centery", "sizex", "sizey", "height"};
const char* const kRect3D[] = {"normalx", "normaly", "normalz", "centerx",
                               "centery", "centerz", "sizex",   "sizey"};
const char* const kPlaneXZ[] = {"dist"};
const char* const kRayY[] = {"x", "y", "z", "diry"};

// A value given as floats: the attribute names in order and whether they are printed with 20
// decimals ("%.20lf") or six ("%f").
struct FloatForm {
    const char* const* names;
    uint32_t count;
    bool wide;
};

// Takes the count from the array type, so it cannot drift from the list of names. The two
// three-component entries are spelled out by hand because they use part of a longer list.
template <size_t N>
constexpr FloatForm makeForm(const char* const (&names)[N], bool wide) {
    return {names, static_cast<uint32_t>(N), wide};
}

struct FloatFormEntry {
    uint16_t code;
    FloatForm form;
};

// Each code here needs a case in both getFloats and setFloats. Without one the default branch is
// taken, so the value would be written as zeros and reading would change nothing.
constexpr FloatFormEntry kFloatForms[] = {
    {kJxPropMatrix44, makeForm(kMatrix44, false)},
    {kJxPropVector3, {kXYZW, 3, false}},
    {kJxPropFloat3, {kXYZW, 3, false}},
    {kJxPropVector4, makeForm(kXYZW, false)},
    {kJxPropFloat4, makeForm(kXYZW, false)},
    {kJxPropQuaternion, makeForm(kXYZW, false)},
    {kJxPropFloat2, makeForm(kXY, false)},
    {kJxPropVector2, makeForm(kXY, false)},
    {kJxPropPointF, makeForm(kXY, false)},
    {kJxPropSizeF, makeForm(kWH, false)},
    {kJxPropRectF, makeForm(kLTRB, false)},
    {kJxPropEaseCurve, makeForm(kEase, false)},
    {kJxPropHermiteCurve, makeForm(kHermite, false)},
    {kJxPropRangeF, makeForm(kStartLength, false)},
    {kJxPropLine, makeForm(kLine, true)},
    {kJxPropLineSegment, makeForm(kSegment, true)},
    {kJxPropRay, makeForm(kRay, true)},
    {kJxPropPlane, makeForm(kPlane, true)},
    {kJxPropSphere, makeForm(kSphere, true)},
    {kJxPropCapsule, makeForm(kCapsule, true)},
    {kJxPropCylinder, makeForm(kCapsule, true)},
    {kJxPropAABB, makeForm(kAABB, true)},
    {kJxPropOBB, makeForm(kOBB, true)},
    {kJxPropTriangle, makeForm(kTriangle, true)},
    {kJxPropCone, makeForm(kCone, false)},
    {kJxPropTorus, makeForm(kTorus, false)},
    {kJxPropEllipsoid, makeForm(kEllipsoid, false)},
    {kJxPropLineSegment4, makeForm(kSegment4, true)},
    {kJxPropAABB4, makeForm(kSegment4, true)},
    {kJxPropMatrix33, makeForm(kMatrix33, false)},
    {kJxPropRect3DXZ, makeForm(kRect3DXZ, true)},
    {kJxPropRect3D, makeForm(kRect3D, true)},
    {kJxPropRect3DCollision, makeForm(kRect3D, true)},
    {kJxPropPlaneXZ, makeForm(kPlaneXZ, true)},
    {kJxPropRayY, makeForm(kRayY, true)},
};

// Linear search by type code. On false the form is left unset, so callers must test the result
// before using it.
bool getFloatForm(uint32_t code, FloatForm* form) {
    for (const FloatFormEntry& e : kFloatForms) {
        if (e.code == code) {
            *form = e.form;
            return true;
        }
    }
    return false;
}

// Values given as integers ("%d").
struct IntFormEntry {
    uint16_t code;
    const char* const* names;
    uint32_t count;
};

// The longest entry, time with six parts, sets the size of the integer arrays in writeValueForm
// and readValueForm. Each code also needs a case in getInts and setInts.
constexpr IntFormEntry kIntForms[] = {
    {kJxPropColor, kRGBA, 4}, {kJxPropPoint, kXY, 2},          {kJxPropSize, kWH, 2},
    {kJxPropRect, kLTRB, 4},  {kJxPropRange, kStartLength, 2}, {kJxPropRangeU16, kStartLength, 2},
    {kJxPropTime, kTime, 6},
};

// Works like getFloatForm: both outputs stay untouched when the code is not in the table.
bool getIntForm(uint32_t code, const char* const** names, uint32_t* count) {
    for (const IntFormEntry& e : kIntForms) {
        if (e.code == code) {
            *names = e.names;
            *count = e.count;
            return true;
        }
    }
    return false;
}

// Memory order of cone, torus and rect3d (32 bytes) against their attribute order: the
// fourth and eighth words are the last two attributes.
constexpr uint32_t kBytes32Order[8] = {0, 1, 2, 4, 5, 6, 3, 7};

// Reinterprets the bits and does not convert the number: 0x3f800000 gives 1.0. Copying with memcpy
// avoids the undefined behaviour of reading an integer through a float pointer.
float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The inverse of bitsToFloat: 1.0 gives 0x3f800000.
uint32_t floatToBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Stores values one after another from `out` on.
template <class T, class U>
void put(T* out, std::initializer_list<U> values) {
    // Nothing checks the room behind out, so the caller must have space for the whole list.
    for (U v : values) *out++ = static_cast<T>(v);
}

// The element's value in attribute order.
void getFloats(const JxProperty& p, float* out) {
    // The caller passes a zeroed array big enough for the longest form. Each case must fill the
    // slots in the order of the names listed for its type in kFloatForms.
    switch (p.mType) {
        case kJxPropMatrix44: {
            JxMatrix44 m = p.getMatrix();
            // Copies row by row, so the element in row 1, column 2 lands in slot 6, which is named
            // m12.
            std::memcpy(out, m.m, sizeof m.m);
            break;
        }
        case kJxPropVector3: {
            JxVector3 v = p.getVector3();
            put(out, {v.x, v.y, v.z});
            break;
        }
        case kJxPropFloat3: {
            JxFloat3 v = p.getFloat3();
            put(out, {v.x, v.y, v.z});
            break;
        }
        case kJxPropVector4:
        case kJxPropQuaternion:
        case kJxPropFloat4: {
            JxVector4 v = p.mType == kJxPropFloat4 ? p.getFloat4() : p.getVector4();
            put(out, {v.x, v.y, v.z, v.w});
            break;
        }
        case kJxPropFloat2:
        case kJxPropEaseCurve:
            p.getBytes8(out);
            break;
        case kJxPropVector2:
        case kJxPropPointF:
        case kJxPropSizeF: {
            JxVector2 v = p.getVector2();
            put(out, {v.x, v.y});
            break;
        }
        case kJxPropRectF: {
            JxRectF r = p.getRectF();
            put(out, {r.left, r.top, r.right, r.bottom});
            break;
        }
        case kJxPropHermiteCurve: {
            JxHermiteCurve h = p.getHermiteCurve();
            // The curve holds all x values and all y values in separate arrays, while the
            // attributes alternate. Point 3 therefore goes to slots 6 and 7, named x3 and y3.
            for (int i = 0; i < 8; ++i) put(out + 2 * i, {h.x[i], h.y[i]});
            break;
        }
        case kJxPropRangeF: {
            JxRangeF r = p.getRangeF();
            put(out, {r.start, r.length});
            break;
        }
        case kJxPropLine:
        case kJxPropLineSegment:
        case kJxPropRay:
        case kJxPropAABB:
        case kJxPropEllipsoid: {
            // These five types are all written as two three-component vectors. The two fetched as
            // a box are recast as a segment, min first and max second, so that the same two stores
            // serve them all.
            JxLineSegment s;
            if (p.mType == kJxPropAABB || p.mType == kJxPropEllipsoid) {
                JxAABB box = p.getAABB();
                s = {box.min, box.max};
            } else {
                s = p.getVector3Pair();
            }
            put(out, {s.p0.x, s.p0.y, s.p0.z});
            put(out + 3, {s.p1.x, s.p1.y, s.p1.z});
            break;
        }
        case kJxPropPlane:
        case kJxPropSphere: {
            // A sphere is fetched as four floats in the same way as a plane; its fourth component
            // is written under "r" where the plane has "dist".
            JxVector4 v = p.getPlane();
            put(out, {v.x, v.y, v.z, v.w});
            break;
        }
        case kJxPropCapsule:
        case kJxPropCylinder: {
            JxCapsule c = p.getCapsule();
            put(out, {c.p0.x, c.p0.y, c.p0.z});
            put(out + 3, {c.p1.x, c.p1.y, c.p1.z});
            out[6] = c.radius;
            break;
        }
        case kJxPropOBB: {
            JxOBB box = p.getOBB();
            put(out, {box.extent.x, box.extent.y, box.extent.z});
            // The frame starts at slot 3, right after the extent, and fills slots 3 to 18.
            std::memcpy(out + 3, box.frame.m, sizeof box.frame.m);
            break;
        }
        case kJxPropTriangle: {
            JxTriangle t = p.getTriangle();
            const JxVector3* corners[3] = {&t.p0, &t.p1, &t.p2};
            for (int i = 0; i < 3; ++i) {
                out[3 * i] = corners[i]->x;
                out[3 * i + 1] = corners[i]->y;
                out[3 * i + 2] = corners[i]->z;
            }
            break;
        }
        case kJxPropCone:
        case kJxPropTorus:
        case kJxPropRect3D: {
            float raw[8];
            p.getBytes32(raw);
            // Gathers memory words into attribute order: slot 3 takes word 4, slot 6 takes word 3
            // and slot 7 takes word 7. For a torus this puts word 3 under "r" and word 7 under
            // "cr".
            for (int i = 0; i < 8; ++i) out[i] = raw[kBytes32Order[i]];
            break;
        }
        case kJxPropLineSegment4:
        case kJxPropAABB4:
            // Copies 96 bytes, which are 24 floats, and so fills the caller's array completely.
            p.getBytes96(out);
            break;
        case kJxPropMatrix33: {
            JxMatrix44 m = p.getMatrix();
            // The value is held as a 4x4 matrix. Its upper left 2x2 part and the first two
            // elements of its last row are picked out as the 3x3 form, with the third column
            // filled in as constants.
            const float values[9] = {m.m[0][0], m.m[0][1], 0.0f,      m.m[1][0], m.m[1][1],
                                     0.0f,      m.m[3][0], m.m[3][1], 1.0f};
            std::memcpy(out, values, sizeof values);
            break;
        }
        case kJxPropRect3DXZ: {
            JxRect3dXZ r = p.getRect3DXZ();
            // Corner 0 holds both minima, corner 2 the maximum x and corner 3 the maximum z, in
            // the order setFloats stores them. Corners from (2, 1) to (6, 4) give sizes 4 and 3
            // and a centre of (4, 2.5).
            float sizeX = r.corner[2][0] - r.corner[0][0];
            float sizeZ = r.corner[3][1] - r.corner[0][1];
            out[0] = r.corner[0][0] + sizeX / 2.0f;
            out[1] = r.corner[0][1] + sizeZ / 2.0f;
            put(out + 2, {sizeX, sizeZ, r.height});
            break;
        }
        case kJxPropRect3DCollision: {
            JxRect3DCollision r = p.getRect3DCollision();
            put(out, {r.plane.x, r.plane.y, r.plane.z});
            // The centre is the first corner plus half of each edge vector, worked out per axis.
            out[3] = r.corner[0].x + r.edge[0].x / 2.0f + r.edge[1].x / 2.0f;
            out[4] = r.corner[0].y + r.edge[0].y / 2.0f + r.edge[1].y / 2.0f;
            out[5] = r.corner[0].z + r.edge[0].z / 2.0f + r.edge[1].z / 2.0f;
            for (int i = 0; i < 2; ++i) {
                const JxVector3& e = r.edge[i];
                // The edges are written as lengths alone: an edge of (3, 0, 4) gives 5. Their
                // directions do not appear in the attributes, and setFloats rebuilds the rectangle
                // from normal, centre and the two sizes.
                out[6 + i] = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
            }
            break;
        }
        case kJxPropPlaneXZ:
            // The distance is a float kept in a 32-bit word, fetched with the colour getter and
            // reinterpreted. The sign is flipped in the text, so a stored -2.5 is written as 2.5;
            // setFloats flips it back.
            out[0] = -bitsToFloat(p.getColor());
            break;
        case kJxPropRayY: {
            JxVector4 v = p.getRayY();
            put(out, {v.x, v.y, v.z, v.w});
            break;
        }
        default:
            break;
    }
}

// Builds a vector from three consecutive floats and sets its fourth component to zero.
JxVector3 point3(const float* v) {
    return {v[0], v[1], v[2], 0.0f};
}

// Stores the element from values in attribute order.
void setFloats(JxProperty& p, const float* in) {
    // Mirrors getFloats case by case. A change to the slot order in one must be made in the other,
    // or values will not survive being written and read back.
    switch (p.mType) {
        case kJxPropMatrix44: {
            JxMatrix44 m;
            std::memcpy(m.m, in, sizeof m.m);
            p.setMatrix(m);
            break;
        }
        case kJxPropVector3:
            p.setVector3(point3(in));
            break;
        case kJxPropFloat3:
            p.setFloat3({in[0], in[1], in[2]});
            break;
        case kJxPropVector4:
        case kJxPropQuaternion:
            p.setVector4({in[0], in[1], in[2], in[3]});
            break;
        case kJxPropFloat4:
            p.setFloat4({in[0], in[1], in[2], in[3]});
            break;
        case kJxPropFloat2:
        case kJxPropEaseCurve:
            p.setBytes8(in);
            break;
        case kJxPropVector2:
        case kJxPropPointF:
        case kJxPropSizeF:
            p.setVector2({in[0], in[1]});
            break;
        case kJxPropRectF:
            p.setVector4({in[0], in[1], in[2], in[3]});
            break;
        case kJxPropHermiteCurve: {
            JxHermiteCurve h;
            for (int i = 0; i < 8; ++i) {
                // Splits the alternating pairs again: slots 6 and 7 become x[3] and y[3].
                h.x[i] = in[2 * i];
                h.y[i] = in[2 * i + 1];
            }
            p.setHermiteCurve(h);
            break;
        }
        case kJxPropRangeF: {
            JxRangeF r{in[0], in[1]};
            p.setBytes8(&r);
            break;
        }
        case kJxPropLine: {
            JxVector3 dir = point3(in + 3);
            float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            // A line's direction is scaled to unit length, so (0, 3, 4) becomes (0, 0.6, 0.8). A
            // zero direction, or one whose length is NaN or overflows to infinity, is stored as
            // read, which avoids dividing by such a length. Rays share the attribute layout but
            // are not normalised.
            if (length > 0.0f && std::isfinite(length)) {
                dir.x /= length;
                dir.y /= length;
                dir.z /= length;
            }
            p.setVector3Pair({point3(in), dir});
            break;
        }
        case kJxPropLineSegment:
        case kJxPropRay:
        case kJxPropAABB:
        case kJxPropEllipsoid:
            p.setVector3Pair({point3(in), point3(in + 3)});
            break;
        case kJxPropPlane:
            p.setPlane({in[0], in[1], in[2], in[3]});
            break;
        case kJxPropSphere:
            p.setFloat4({in[0], in[1], in[2], in[3]});
            break;
        case kJxPropCapsule:
        case kJxPropCylinder: {
            // Starting from zero gives members that are not assigned below a defined value.
            JxCapsule c{};
            c.p0 = point3(in);
            c.p1 = point3(in + 3);
            c.radius = in[6];
            p.setCapsule(c);
            break;
        }
        case kJxPropOBB: {
            JxOBB box{};
            box.extent = point3(in);
            std::memcpy(box.frame.m, in + 3, sizeof box.frame.m);
            p.setOBB(box);
            break;
        }
        case kJxPropTriangle:
            p.setTriangle({point3(in), point3(in + 3), point3(in + 6)});
            break;
        case kJxPropCone:
        case kJxPropTorus:
        case kJxPropRect3D: {
            float raw[8];
            // Scatters with the same table that getFloats gathers with, which makes this its exact
            // inverse: slot 3 goes to word 4 and slot 6 to word 3.
            for (int i = 0; i < 8; ++i) raw[kBytes32Order[i]] = in[i];
            p.setBytes32(raw);
            break;
        }
        case kJxPropLineSegment4:
        case kJxPropAABB4:
            p.setBytes96(in);
            break;
        case kJxPropMatrix33: {
            // m00, m01, m10, m11, m20, m21 are a, b, c, d, tx, ty.
            JxMatrix44 m = JxMatrix44::identity();
            // Slots 2, 5 and 8 are the constant column and are skipped. The elements not assigned
            // here keep their identity values, so the result remains a full 4x4 matrix.
            m.m[0][0] = in[0];
            m.m[0][1] = in[1];
            m.m[1][0] = in[3];
            m.m[1][1] = in[4];
            m.m[3][0] = in[6];
            m.m[3][1] = in[7];
            p.setMatrix(m);
            break;
        }
        case kJxPropRect3DXZ: {
            // Half the size is taken to each side of the centre: centre 4 with size 4 gives 2 and
            // 6.
            float minX = in[0] - in[2] / 2.0f, maxX = in[0] + in[2] / 2.0f;
            float minZ = in[1] - in[3] / 2.0f, maxZ = in[1] + in[3] / 2.0f;
            JxRect3dXZ r{};
            // The corner order matters, because getFloats derives the sizes from corners 0, 2 and
            // 3.
            const float corners[4][2] = {{minX, minZ}, {minX, maxZ}, {maxX, minZ}, {maxX, maxZ}};
            std::memcpy(r.corner, corners, sizeof corners);
            r.height = in[4];
            p.setRect3DXZ(r);
            break;
        }
        case kJxPropRect3DCollision: {
            JxRect3DCollision r{};
            r.set(point3(in), point3(in + 3), {in[6], in[7]});
            p.setRect3DCollision(r);
            break;
        }
        case kJxPropPlaneXZ:
            // Undoes the sign flip of getFloats and stores the float's bits through the colour
            // setter.
            p.setColor(floatToBits(-in[0]));
            break;
        case kJxPropRayY:
            p.setPlane({in[0], in[1], in[2], in[3]});
            break;
        default:
            break;
    }
}

void getInts(const JxProperty& p, int64_t* out) {
    switch (p.mType) {
        case kJxPropColor: {
            uint32_t c = p.getColor();
            // Red is the lowest byte and alpha the highest: 0x80402010 gives r=16, g=32, b=64,
            // a=128.
            for (int i = 0; i < 4; ++i) out[i] = (c >> (8 * i)) & 0xff;
            break;
        }
        case kJxPropPoint:
        case kJxPropSize: {
            // Points and sizes share one pair of integers, so a size has its width in x and its
            // height in y.
            JxPoint v{};
            p.getBytes8(&v);
            put(out, {v.x, v.y});
            break;
        }
        case kJxPropRect: {
            JxRect r = p.getRect();
            put(out, {r.left, r.top, r.right, r.bottom});
            break;
        }
        case kJxPropRange: {
            JxRange r = p.getRange();
            put(out, {r.start, r.length});
            break;
        }
        case kJxPropRangeU16: {
            JxRangeU16 r = p.getRangeU16();
            put(out, {r.start, r.length});
            break;
        }
        case kJxPropTime: {
            int64_t value = 0;
            p.getBytes8(&value);
            JxLocalTime t{};
            JxTime(value).getLocal(&t);
            // The broken-down time counts years from 1900 and months from 0, while the text uses
            // full years and months from 1. Year 124 and month 0 are written as 2024 and 1.
            const int64_t parts[6] = {t.year + 1900, t.month + 1, t.day,
                                      t.hour,        t.minute,    t.second};
            std::memcpy(out, parts, sizeof parts);
            break;
        }
        default:
            break;
    }
}

void setInts(JxProperty& p, const int64_t* in) {
    // Keeps the low 32 bits of a parsed number, so 4294967295 becomes -1. Larger input wraps and
    // is not clamped.
    auto s32 = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    switch (p.mType) {
        case kJxPropColor: {
            uint32_t c = 0;
            // The mask keeps each channel inside its own byte: 256 becomes 0 and -1 becomes 255,
            // and neither can spill into the neighbouring channel.
            for (int i = 0; i < 4; ++i) c |= (static_cast<uint32_t>(in[i]) & 0xff) << (8 * i);
            p.setColor(c);
            break;
        }
        case kJxPropPoint:
        case kJxPropSize:
            p.setPoint({s32(in[0]), s32(in[1])});
            break;
        case kJxPropRect:
            p.setRect({s32(in[0]), s32(in[1]), s32(in[2]), s32(in[3])});
            break;
        case kJxPropRange: {
            JxRange r{s32(in[0]), s32(in[1])};
            p.setBytes8(&r);
            break;
        }
        case kJxPropRangeU16: {
            JxRangeU16 r{static_cast<uint16_t>(in[0]), static_cast<uint16_t>(in[1])};
            uint32_t packed;
            // The two 16-bit halves are copied as one 32-bit word and stored through the colour
            // setter. This relies on the struct being exactly two adjacent 16-bit members.
            std::memcpy(&packed, &r, sizeof packed);
            p.setColor(packed);
            break;
        }
        case kJxPropTime: {
            // The parts are passed on as they stand in the text, with the full year and the month
            // counted from 1; the offsets added in getInts are not taken off here.
            int64_t value =
                JxTime(s32(in[0]), s32(in[1]), s32(in[2]), s32(in[3]), s32(in[4]), s32(in[5]))
                    .getValue();
            p.setBytes8(&value);
            break;
        }
        default:
            break;
    }
}

// The run-time library's decimal conversions, without their undefined overflow.
int64_t parseInteger(const char* text) {
    // Skips leading white space, accepts a sign and stops at the first other character: "12abc"
    // gives 12 and empty text gives 0. Values out of range are clamped to the 64-bit limits.
    return std::strtoll(text, nullptr, 10);
}

uint64_t parseUnsigned64(const char* text) {
    // Values too large become the 64-bit maximum. A leading minus sign is accepted and negates
    // modulo 2^64, so "-1" also gives the maximum.
    return std::strtoull(text, nullptr, 10);
}

// "value" of a u32 (and of a variable of kind 0): the leading decimal digits, modulo 2^32.
uint32_t parseDigits(const char* text) {
    // Unlike parseInteger this accepts neither spaces nor a sign, so "-5" and " 7" both give 0.
    // "4294967297" wraps to 1.
    uint32_t v = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) v = v * 10u + (*c - '0');
    return v;
}

// Values beyond the float range become infinities.
float parseFloat(const char* text) {
    double d = std::strtod(text, nullptr);
    // Converting a finite double outside the float range is undefined behaviour, so such values
    // are caught first: "1e39" gives infinity. Infinities and NaN from strtod pass through the
    // cast.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return d > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(d);
}

bool isTrue(const char* text) {
    // The match is exact and case-sensitive: "TRUE", "1" and an absent attribute all count as
    // false.
    return std::strcmp(text, "true") == 0;
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// The attribute lets the compiler check the arguments against the format string, which is
// parameter 4, with the values starting at 5.
void addNumber(JxXmlWriter& writer, const char* name, char* buffer, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void addNumber(JxXmlWriter& writer, const char* name, char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The buffer must hold at least kNumberBufferSize bytes; longer text is cut and still
    // terminated. It is overwritten by each call, so the writer must be done with the text when
    // addAttribute returns.
    std::vsnprintf(buffer, kNumberBufferSize, format, args);
    va_end(args);
    writer.addAttribute(name, buffer);
}

void writeOscillator(JxXmlWriter& w, const JxProperty& p, char* buffer) {
    JxOscillator o = p.getOscillator();
    addNumber(w, "type", buffer, "%d", o.kind);
    addNumber(w, "default_value", buffer, "%.20lf", static_cast<double>(o.base));
    addNumber(w, "amplitude", buffer, "%.20lf", static_cast<double>(o.amplitude));
    addNumber(w, "frequency", buffer, "%.20lf", static_cast<double>(o.frequency));
    w.addAttribute("enable", boolText(o.enable != 0));
    w.addAttribute("env_mode", boolText(o.envMode != 0));
    w.addAttribute("trigger_mode", boolText(o.triggerMode != 0));
    addNumber(w, "env_time", buffer, "%.20lf", static_cast<double>(o.envTime));
}

void readOscillator(JxProperty& p, const JxXmlAttribute* a, uint32_t n) {
    int64_t kind = parseInteger(findAttribute("type", a, n));
    // The range is tested on the 64-bit number, before narrowing, so a huge value cannot wrap into
    // a valid kind. An absent type reads as 0.
    if (kind < 0 || kind >= kJxOscKindCount) return;  // no defined value: left as it is
    // Works on a copy of the present value, which is stored back at the end; the early return
    // above therefore leaves the property untouched.
    JxOscillator o = p.getOscillator();
    o.set(static_cast<int32_t>(kind), parseFloat(findAttribute("default_value", a, n)),
          parseFloat(findAttribute("amplitude", a, n)),
          parseFloat(findAttribute("frequency", a, n)));
    // Both flags are assigned before selectRoutine is called, so that it sees the new values and
    // not the old ones.
    o.enable = isTrue(findAttribute("enable", a, n));
    o.envMode = isTrue(findAttribute("env_mode", a, n));
    o.selectRoutine();
    // Trigger mode moves the oscillator to the end of its cycle.
    setTriggerMode(o, isTrue(findAttribute("trigger_mode", a, n)));
    // Assigned after setTriggerMode, so the time from the text is what ends up stored.
    o.envTime = parseFloat(findAttribute("env_time", a, n));
    p.setOscillator(o);
}

// Copied as a block of eight bytes by getBytes8 and setBytes8, so its size and member order are
// fixed.
struct Variable {
    uint32_t kind;
    // Raw bits whose meaning depends on kind: an unsigned integer for 0, a signed integer for 1
    // and a float for 2.
    uint32_t bits;
};

void writeVariable(JxXmlWriter& w, const JxProperty& p, char* buffer) {
    Variable v{};
    p.getBytes8(&v);
    addNumber(w, "type", buffer, "%d", static_cast<int32_t>(v.kind));
    // Kind 0 and unknown kinds share the default branch and are written unsigned. The bits
    // 0xffffffff thus appear as -1 for kind 1 and as 4294967295 for kind 0.
    switch (v.kind) {
        case 1:
            addNumber(w, "value", buffer, "%d", static_cast<int32_t>(v.bits));
            break;
        case 2:
            addNumber(w, "value", buffer, "%.20lf", static_cast<double>(bitsToFloat(v.bits)));
            break;
        default:
            addNumber(w, "value", buffer, "%u", v.bits);
            break;
    }
}

void readVariable(JxProperty& p, const JxXmlAttribute* a, uint32_t n) {
    int64_t kind = parseInteger(findAttribute("type", a, n));
    const char* value = findAttribute("value", a, n);
    Variable v{static_cast<uint32_t>(kind), 0};
    // Switches on the full 64-bit number and not on the narrowed member: 4294967296 would narrow
    // to 0 but is rejected here.
    switch (kind) {
        case 0:
            v.bits = parseDigits(value);
            break;
        case 1:
            v.bits = static_cast<uint32_t>(parseInteger(value));
            break;
        case 2:
            v.bits = floatToBits(parseFloat(value));
            break;
        default:
            return;  // no defined value: left as it is
    }
    p.setBytes8(&v);
}

}  // namespace

// Gives the value of the first attribute with that name. The result is never null, so it can go
// straight to the parsers; an absent attribute, a null value and an empty one all look the same.
const char* findAttribute(const char* name, const JxXmlAttribute* attributes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (attributes[i].name && std::strcmp(attributes[i].name, name) == 0)
            return attributes[i].value ? attributes[i].value : "";
    return "";
}

// Tells an absent attribute from an empty one, which findAttribute cannot do.
bool hasAttribute(const char* name, const JxXmlAttribute* attributes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (attributes[i].name && std::strcmp(attributes[i].name, name) == 0) return true;
    return false;
}

// Must list the same types as writeValueForm and readValueForm. Callers need it because neither of
// those reports a type without a form: writing adds no attributes and reading returns true.
bool hasValueForm(uint32_t code) {
    FloatForm form;
    const char* const* names;
    uint32_t count;
    if (getFloatForm(code, &form) || getIntForm(code, &names, &count)) return true;
    switch (code) {
        case kJxPropBool:
        case kJxPropU8:
        case kJxPropU16:
        case kJxPropU32:
        case kJxPropU64:
        case kJxPropS8:
        case kJxPropS16:
        case kJxPropS32:
        case kJxPropS64:
        case kJxPropF32:
        case kJxPropF64:
        case kJxPropString:
        case kJxPropCString:
        case kJxPropOscillator:
        case kJxPropVariable:
            return true;
        default:
            return false;
    }
}

// The buffer must hold kNumberBufferSize bytes. Types with their own branch return from the
// switch; the rest fall through to the float table and then to the integer table.
void writeValueForm(JxXmlWriter& w, const JxProperty& p, char* buffer) {
    switch (p.mType) {
        case kJxPropBool:
            w.addAttribute("value", boolText(p.getU8() != 0));
            return;
        case kJxPropU8:
            addNumber(w, "value", buffer, "%u", p.getU8());
            return;
        case kJxPropU16:
            addNumber(w, "value", buffer, "%u", p.getU16());
            return;
        case kJxPropU32:
            addNumber(w, "value", buffer, "%u", p.getU32());
            return;
        case kJxPropU64:
            addNumber(w, "value", buffer, "%" PRIu64, p.getU64());
            return;
        case kJxPropS8:
            // Signed values are fetched through the unsigned getter, and the cast brings the sign
            // back: the byte 0xFE prints as -2 and not as 254.
            addNumber(w, "value", buffer, "%d", static_cast<int8_t>(p.getU8()));
            return;
        case kJxPropS16:
            addNumber(w, "value", buffer, "%d", static_cast<int16_t>(p.getU16()));
            return;
        case kJxPropS32:
            addNumber(w, "value", buffer, "%d", static_cast<int32_t>(p.getU32()));
            return;
        case kJxPropS64:
            addNumber(w, "value", buffer, "%" PRId64, static_cast<int64_t>(p.getU64()));
            return;
        case kJxPropF32:
            // Six decimals limit what can be read back: 0.0000004 is written as 0.000000.
            addNumber(w, "value", buffer, "%f", static_cast<double>(p.getF32()));
            return;
        case kJxPropF64:
            // The largest double takes 309 digits before the point, which is the longest number
            // text produced here and the one kNumberBufferSize has to allow for.
            addNumber(w, "value", buffer, "%lf", p.getF64());
            return;
        case kJxPropString:
        case kJxPropCString:
            w.addAttribute("value", p.getString());
            return;
        case kJxPropOscillator:
            writeOscillator(w, p, buffer);
            return;
        case kJxPropVariable:
            writeVariable(w, p, buffer);
            return;
        default:
            break;
    }
    FloatForm form;
    if (getFloatForm(p.mType, &form)) {
        // Room for the 24 values of the longest form; form.count decides how many are written.
        float values[24] = {};
        getFloats(p, values);
        for (uint32_t i = 0; i < form.count; ++i)
            addNumber(w, form.names[i], buffer, form.wide ? "%.20lf" : "%f",
                      static_cast<double>(values[i]));
        return;
    }
    const char* const* names;
    uint32_t count;
    if (getIntForm(p.mType, &names, &count)) {
        int64_t values[6] = {};
        getInts(p, values);
        for (uint32_t i = 0; i < count; ++i) addNumber(w, names[i], buffer, "%" PRId64, values[i]);
    }
}

// Returns false in one case, text longer than kMaxTextLength. Malformed numbers do not fail: they
// become zero or the part that could be read.
bool readValueForm(JxProperty& p, const JxXmlAttribute* a, uint32_t n) {
    // Compound types have no "value" attribute; for them this is the empty string and goes unused.
    const char* value = findAttribute("value", a, n);
    switch (p.mType) {
        case kJxPropBool:
            p.setU8(isTrue(value) ? 1 : 0);
            return true;
        case kJxPropU8:
        case kJxPropS8:
            // Signed and unsigned types share a branch because the low eight bits are the same for
            // both: -1 is stored as 0xFF, and 300 wraps to 44.
            p.setU8(static_cast<uint8_t>(parseInteger(value)));
            return true;
        case kJxPropU16:
        case kJxPropS16:
            p.setU16(static_cast<uint16_t>(parseInteger(value)));
            return true;
        case kJxPropU32:
            // Reads digits only, so "-1" gives 0 here, while the signed branch below stores
            // 0xFFFFFFFF for it.
            p.setU32(parseDigits(value));
            return true;
        case kJxPropS32:
            p.setU32(static_cast<uint32_t>(parseInteger(value)));
            return true;
        case kJxPropU64:
            p.setU64(parseUnsigned64(value));
            return true;
        case kJxPropS64:
            p.setU64(static_cast<uint64_t>(parseInteger(value)));
            return true;
        case kJxPropF32:
            p.setF32(parseFloat(value));
            return true;
        case kJxPropF64:
            p.setF64(std::strtod(value, nullptr));
            return true;
        case kJxPropString:
        case kJxPropCString: {
            // Tested before the string is built, so a rejected text leaves the property as it was.
            if (std::strlen(value) > kMaxTextLength) return false;
            JxString text(value);
            if (p.mType == kJxPropString)
                p.setString(&text);
            else
                p.setCString(&text);
            return true;
        }
        case kJxPropOscillator:
            // The result is true even when an undefined kind made readOscillator leave the value
            // alone; the variable branch below behaves the same way.
            readOscillator(p, a, n);
            return true;
        case kJxPropVariable:
            readVariable(p, a, n);
            return true;
        default:
            break;
    }
    FloatForm form;
    if (getFloatForm(p.mType, &form)) {
        // The whole value is replaced, not merged with the old one: a three-component vector given
        // with y=2 alone becomes (0, 2, 0).
        float values[24] = {};
        for (uint32_t i = 0; i < form.count; ++i)
            values[i] = parseFloat(findAttribute(form.names[i], a, n));
        setFloats(p, values);
        return true;
    }
    const char* const* names;
    uint32_t count;
    if (getIntForm(p.mType, &names, &count)) {
        int64_t values[6] = {};
        for (uint32_t i = 0; i < count; ++i)
            values[i] = parseInteger(findAttribute(names[i], a, n));
        // Narrowing to the stored width happens in setInts, so the array holds the numbers as
        // parsed.
        setInts(p, values);
    }
    return true;
}

// Accepts plain decimal digits with a value up to and including limit. Null or empty text, a sign,
// a space or any other character gives false, and the output is then left unchanged.
bool parseIndex(const char* text, uint32_t limit, uint32_t* out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*c - '0');
        // Testing after each digit keeps v small enough that the next step cannot overflow 64
        // bits, however long the text is. With a limit of 255, "256" passes through 2 and 25 and
        // fails at 256.
        if (v > limit) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace jxxml
