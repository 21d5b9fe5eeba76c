// What the static-collision queries read of an rCollision beyond its loader: an item-map entry
// names one triangle, or two triangles of one plane (a quad), with the corner bytes that pick
// the quad's four corners and the entry's attribute record; a triangle record carries one byte
// per edge that says whether the edge may be hit. These helpers read those fields in place and
// build a part's triangles in world or part order; they trust the loader's bounds on indices.
//
// Item-map entry (10 bytes): first triangle (u16, relative to the part's first triangle),
// second triangle (u16, 0xffff when the entry has one), four corner bytes (vertex numbers 0-2:
// three of the first triangle, one of the second), attribute record index (u16).
// Triangle record, after its normal, vertices and attribute: edge bytes for the edges v0-v1,
// v1-v2, v2-v0 (0 may be hit; any other value may be hit when its bit 1 is set).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/collision/scroll/static_collision_file.h"
#include "engine/core/jx_math.h"

inline constexpr uint16_t kScrNoSecondTriangle = 0xffff;

struct ScrEntryFields {
    uint16_t first;
    uint16_t second;
    uint8_t corner[4];
    uint16_t attribute;

    bool isPair() const { return second != kScrNoSecondTriangle; }
};

inline ScrEntryFields scrReadEntry(const rCollision::ItemMapEntry& entry) {
    ScrEntryFields f;
    f.first = entry.triangle;
    std::memcpy(&f.second, entry.reserved02 + 0, 2);
    std::memcpy(f.corner, entry.reserved02 + 2, 4);
    std::memcpy(&f.attribute, entry.reserved02 + 6, 2);
    return f;
}

// The edge byte of triangle record `t` for edge k (0: v0-v1, 1: v1-v2, 2: v2-v0).
inline uint8_t scrEdgeByte(const rCollision::Triangle& t, int k) {
    return t.reserved14[k];
}

// Edge k may be hit: its byte is 0, or bit 1 of it is set.
inline bool scrEdgeCollidable(const rCollision::Triangle& t, int k) {
    const uint8_t b = scrEdgeByte(t, k);
    return b == 0 || (b & 2u) != 0;
}

// Index of the triangle record `local` of part `part` in the resource's triangle array.
inline uint32_t scrTriangleIndex(const rCollision& res, uint32_t part, uint32_t local) {
    return res.getParts()[part].firstTriangle + local;
}

// The three vertices of triangle record `index` of part `part` (w 0).
inline JxTriangle scrTriangleVertices(const rCollision& res, uint32_t part, uint32_t index) {
    const rCollision::Part& p = res.getParts()[part];
    const rCollision::Triangle& t = res.getTriangles()[index];
    const JxVector4* v = res.getVertices() + p.firstVertex;
    JxTriangle out;
    JxVector3* corners[3] = {&out.p0, &out.p1, &out.p2};
    for (int k = 0; k < 3; ++k) {
        const JxVector4& s = v[t.vertex[k]];
        *corners[k] = JxVector3{s.x, s.y, s.z, 0.0f};
    }
    return out;
}

// The stored normal of triangle record `index` (w 0).
inline JxVector3 scrTriangleNormal(const rCollision& res, uint32_t index) {
    const rCollision::Triangle& t = res.getTriangles()[index];
    return JxVector3{t.normal[0], t.normal[1], t.normal[2], 0.0f};
}

// Vertex k (0-2) of a triangle.
inline const JxVector3& scrCorner(const JxTriangle& t, int k) {
    return k == 0 ? t.p0 : (k == 1 ? t.p1 : t.p2);
}
