/*
 * Builds and copies the spatial property layouts and converts colours between four floats and one
 * packed word. The vector helpers give a fourth word of 0 whatever their inputs held, so their
 * results can be stored in the layouts directly. The assign methods copy component by component
 * for the same reason: a plain struct copy would carry over the source's fourth words.
 */
#include "engine/core/property_values.h"

#include <cmath>

namespace {

JxVector3 sub(const JxVector3& a, const JxVector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
JxVector3 add(const JxVector3& a, const JxVector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
JxVector3 scale(const JxVector3& a, float s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
JxVector3 cross(const JxVector3& a, const JxVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float dot(const JxVector3& a, const JxVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float vlength(const JxVector3& a) {
    return std::sqrt(dot(a, a));
}

// v rotated by the unit quaternion (q, w): v + 2w (q x v) + 2 q x (q x v).
JxVector3 rotate(const JxVector3& q, float w, const JxVector3& v) {
    JxVector3 t = scale(cross(q, v), 2.0f);
    return add(add(v, scale(t, w)), cross(q, t));
}

// Normalised when not shorter than 2^-23, else as it is.
JxVector3 normalised(const JxVector3& v) {
    float len = vlength(v);
    return len >= 1.1920929e-7f ? scale(v, 1.0f / len) : JxVector3{v.x, v.y, v.z, 0.0f};
}

uint8_t colorByte(float v) {
    if (v > 1.0f) return 255;
    if (!(v > 0.0f)) return 0;  // negative or NaN
    // The tests above keep the product within 0 to 255, so the casts cannot overflow; 0.5 gives
    // 127.5, truncated to 127.
    return static_cast<uint8_t>(static_cast<int32_t>(v * 255.0f));
}

}  // namespace

// The arguments may come in either order: set(9, 4) and set(4, 9) both give start 4 and length 5.
void JxRangeU16::set(uint16_t a, uint16_t b) {
    start = a < b ? a : b;
    length = static_cast<uint16_t>(a < b ? b - a : a - b);
}

void JxAABB::assign(const JxAABB& other) {
    min = {other.min.x, other.min.y, other.min.z, 0.0f};
    max = {other.max.x, other.max.y, other.max.z, 0.0f};
}

// The frame is copied whole, fourth words included; just the extent has its fourth word cleared.
void JxOBB::assign(const JxOBB& other) {
    frame = other.frame;
    extent = {other.extent.x, other.extent.y, other.extent.z, 0.0f};
}

void JxCapsule::assign(const JxCapsule& other) {
    p0 = {other.p0.x, other.p0.y, other.p0.z, 0.0f};
    p1 = {other.p1.x, other.p1.y, other.p1.z, 0.0f};
    radius = other.radius;
}

// The normal must have unit length: it is not normalised here, and both the half-angle formula and
// the plane distance rest on it.
void JxRect3DCollision::set(const JxVector3& normal, const JxVector3& centre,
                            const JxVector2& size) {
    // Shortest-arc rotation taking the Y axis onto the normal.
    const JxVector3 n{normal.x, normal.y, normal.z, 0.0f};
    const float d = n.y;
    JxVector3 q;
    float w;
    if (d < -0.999f) {
        // Half turn about Y x X = (0, 0, -1).
        const float half = 1.5707964f;
        q = {0.0f, 0.0f, -std::sin(half), 0.0f};
        w = std::cos(half);
    } else {
        // With d the cosine of the angle, s is twice the cosine of half of it. A normal along X
        // gives d = 0, s = 1.414, w = 0.707 and q = (0, 0, -0.707). Near d = -1, s tends to 0 and
        // 1 / s would blow up, hence the branch above.
        const float s = std::sqrt(2.0f * (d + 1.0f));
        w = s / 2.0f;
        q = scale(JxVector3{n.z, 0.0f, -n.x, 0.0f}, 1.0f / s);  // (Y x n) / s
    }
    const JxVector3 u = scale(normalised(rotate(q, w, {1.0f, 0.0f, 0.0f, 0.0f})), size.x / 2.0f);
    const JxVector3 v = scale(normalised(rotate(q, w, {0.0f, 0.0f, 1.0f, 0.0f})), size.y / 2.0f);
    const JxVector3 c{centre.x, centre.y, centre.z, 0.0f};

    corner[0] = sub(sub(c, u), v);
    corner[1] = add(sub(c, u), v);
    corner[2] = sub(add(c, u), v);
    corner[3] = add(add(c, u), v);
    plane = {n.x, n.y, n.z, -dot(c, n)};
    edge[0] = sub(corner[2], corner[0]);
    edge[1] = sub(corner[1], corner[0]);
    for (int i = 0; i < 2; ++i) {
        length[i] = vlength(edge[i]);
        // A degenerate edge keeps a zero direction instead of dividing by zero.
        dir[i] = length[i] > 0.0f ? scale(edge[i], 1.0f / length[i]) : JxVector3{0, 0, 0, 0};
    }
}

void JxRect3DCollision::assign(const JxRect3DCollision& other) {
    for (int i = 0; i < 4; ++i)
        corner[i] = {other.corner[i].x, other.corner[i].y, other.corner[i].z, 0.0f};
    plane = other.plane;
    for (int i = 0; i < 2; ++i) {
        edge[i] = {other.edge[i].x, other.edge[i].y, other.edge[i].z, 0.0f};
        length[i] = other.length[i];
        dir[i] = {other.dir[i].x, other.dir[i].y, other.dir[i].z, 0.0f};
    }
}

uint32_t packColor(const JxVector4& color) {
    // Each byte is widened to unsigned before its shift; promoted to int, an alpha of 128 or more
    // would reach the sign bit.
    return static_cast<uint32_t>(colorByte(color.x)) |
           (static_cast<uint32_t>(colorByte(color.y)) << 8) |
           (static_cast<uint32_t>(colorByte(color.z)) << 16) |
           (static_cast<uint32_t>(colorByte(color.w)) << 24);
}

JxVector4 unpackColor(uint32_t color) {
    const float k = 0.003921569f;
    return {static_cast<float>(color & 0xff) * k, static_cast<float>((color >> 8) & 0xff) * k,
            static_cast<float>((color >> 16) & 0xff) * k, static_cast<float>(color >> 24) * k};
}
