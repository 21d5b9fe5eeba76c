// Test fixtures of the collision system: a system with static meshes written in memory and
// registered, and small matrix helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_system.h"
#include "engine/core/jx_stream.h"

// A loaded mesh owned by the test (released at the end); null when the bytes do not load.
inline rCollision* colTestLoadMesh(const SbcWriterMesh& mesh) {
    std::vector<uint8_t> bytes = writeSbc(mesh);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* res = new rCollision();
    if (!res->load(&stream)) {
        res->release();
        return nullptr;
    }
    return res;
}

// Two parts: a floor square (two triangles, attribute 1) and a wall (two triangles, attribute
// 4) in part 0; a raised slope (attribute 2) in part 1.
inline SbcWriterMesh colTestRoom() {
    SbcWriterMesh mesh;
    SbcWriterPart room;
    room.vertices = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5, -5, 3, -5, 5, 3, -5};
    room.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{0, 1, 5}, 1}, {{0, 5, 4}, 1}};
    SbcWriterPart slope;
    slope.vertices = {6, 0, 0, 9, 2, 0, 9, 2, 3, 6, 0, 3};
    slope.triangles = {{{0, 2, 1}, 2}, {{0, 3, 2}, 2}};
    mesh.parts = {room, slope};
    mesh.attributes = {0x1, 0x4, 0x2};
    return mesh;
}

// A collision system for one test, with its meshes.
class ColTestWorld {
public:
    ColTestWorld() : mpSystem(sCollision::create()) {}
    ~ColTestWorld() {
        delete mpSystem;
        for (rCollision* m : mMeshes) m->release();
    }
    ColTestWorld(const ColTestWorld&) = delete;
    ColTestWorld& operator=(const ColTestWorld&) = delete;

    sCollision& system() { return *mpSystem; }
    sCollision::cSbcArrayBP& bp() { return *mpSystem->mpSbcArray; }

    // Loads and registers a mesh; its handle.
    uint32_t add(const SbcWriterMesh& mesh, uint8_t group = 0, uint8_t partsActive = 0) {
        rCollision* res = colTestLoadMesh(mesh);
        EXPECT_NE(res, nullptr);
        mMeshes.push_back(res);
        return bp().registerSbc(res, 0x1, group, 1, partsActive);
    }
    rCollision* mesh(size_t i) const { return mMeshes[i]; }

private:
    sCollision* mpSystem;
    std::vector<rCollision*> mMeshes;
};

// Rotation about y by `angle` radians, then the translation (row vectors).
inline JxMatrix44 colTestPlacement(float angle, float x, float y, float z) {
    const float c = std::cos(angle), s = std::sin(angle);
    return JxMatrix44{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, y, z, 1}}};
}

// The bytes of a file of the default data set (empty when it cannot be read).
inline std::vector<uint8_t> colTestDataFile(const char* relative) {
#ifdef JX_TEST_DATA_DIR
    std::ifstream in(std::string(JX_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#else
    (void)relative;
    return {};
#endif
}

// Loads bytes as a static mesh owned by the caller (release it); null when they do not load.
inline rCollision* colTestLoadBytes(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* res = new rCollision();
    if (!res->load(&stream)) {
        res->release();
        return nullptr;
    }
    return res;
}

// Every triangle of a mesh in world space through `m` (null: as stored), with its unit normal.
struct ColTestTriangle {
    JxVector3 p[3];
    JxVector3 n;
    uint32_t attribute;
};

inline std::vector<ColTestTriangle> colTestTriangles(const rCollision& res, const JxMatrix44* m = nullptr) {
    std::vector<ColTestTriangle> out;
    for (uint32_t part = 0; part < res.getPartCount(); ++part) {
        const rCollision::Part& p = res.getParts()[part];
        const uint32_t end = part + 1 < res.getPartCount() ? res.getParts()[part + 1].firstTriangle : res.getTriangleCount();
        for (uint32_t t = p.firstTriangle; t < end; ++t) {
            const rCollision::Triangle& tri = res.getTriangles()[t];
            ColTestTriangle c;
            for (int k = 0; k < 3; ++k) {
                const JxVector4& v = res.getVertices()[p.firstVertex + tri.vertex[k]];
                JxVector3 w = {v.x, v.y, v.z, 0};
                if (m) {
                    w = {v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0] + m->m[3][0],
                         v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1] + m->m[3][1],
                         v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2] + m->m[3][2], 0};
                }
                c.p[k] = w;
            }
            const JxVector3 e1 = {c.p[1].x - c.p[0].x, c.p[1].y - c.p[0].y, c.p[1].z - c.p[0].z, 0};
            const JxVector3 e2 = {c.p[2].x - c.p[0].x, c.p[2].y - c.p[0].y, c.p[2].z - c.p[0].z, 0};
            JxVector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0};
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            c.n = len > 0 ? JxVector3{n.x / len, n.y / len, n.z / len, 0} : n;
            c.attribute = tri.attribute < res.getAttributeCount() ? res.getAttributes()[tri.attribute].word : 0;
            out.push_back(c);
        }
    }
    return out;
}

// Closest point of triangle abc to p (the regions of the triangle, edges and corners).
inline JxVector3 colTestClosest(const JxVector3& p, const JxVector3& a, const JxVector3& b, const JxVector3& c) {
    auto sub = [](const JxVector3& x, const JxVector3& y) { return JxVector3{x.x - y.x, x.y - y.y, x.z - y.z, 0}; };
    auto dot = [](const JxVector3& x, const JxVector3& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    auto at = [](const JxVector3& o, const JxVector3& d, float t) {
        return JxVector3{o.x + d.x * t, o.y + d.y * t, o.z + d.z * t, 0};
    };
    const JxVector3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const JxVector3 bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(a, ab, d1 / (d1 - d3));
    const JxVector3 cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(a, ac, d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return at(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    return JxVector3{a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w, 0};
}

// How far a sphere at `centre` reaches into the front of the nearest one-sided triangle it
// overlaps (radius - distance, the centre on the triangle's front side); 0 when none.
inline float colTestFrontPenetration(const std::vector<ColTestTriangle>& tris, const JxVector3& centre, float radius) {
    float worst = 0;
    for (const ColTestTriangle& t : tris) {
        const float side = (centre.x - t.p[0].x) * t.n.x + (centre.y - t.p[0].y) * t.n.y + (centre.z - t.p[0].z) * t.n.z;
        if (side <= 0) continue;
        const JxVector3 q = colTestClosest(centre, t.p[0], t.p[1], t.p[2]);
        const float dx = centre.x - q.x, dy = centre.y - q.y, dz = centre.z - q.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (radius - d > worst) worst = radius - d;
    }
    return worst;
}

// Whether a sphere at `centre` comes within `radius` of any triangle, from either side.
inline bool colTestOverlapsAny(const std::vector<ColTestTriangle>& tris, const JxVector3& centre, float radius) {
    for (const ColTestTriangle& t : tris) {
        const JxVector3 q = colTestClosest(centre, t.p[0], t.p[1], t.p[2]);
        const float dx = centre.x - q.x, dy = centre.y - q.y, dz = centre.z - q.z;
        if (dx * dx + dy * dy + dz * dz < radius * radius) return true;
    }
    return false;
}

// The fault a step of a shape's centre from `from` to `to` shows against one-sided triangles,
// counting only triangles the centre approached from their front (`from` in front of the
// plane; one-sided surfaces may be passed from behind): the depth by which the sphere at `to`
// reaches into such a triangle's front, or 1 when the step crossed one from its front to its
// back (a tunnel); 0 when none.
// A shape of several spheres (a capsule's) counts a triangle only when all its starting
// centres were in front of it: `offsets` are added to `from` and `to` (none: the centre alone).
inline float colTestStepFault(const std::vector<ColTestTriangle>& tris, const JxVector3& fromCentre,
                              const JxVector3& toCentre, float radius, const std::vector<float>& offsets = {0.0f}) {
    float worst = 0;
    for (const ColTestTriangle& t : tris) {
        auto side = [&](const JxVector3& c) {
            return (c.x - t.p[0].x) * t.n.x + (c.y - t.p[0].y) * t.n.y + (c.z - t.p[0].z) * t.n.z;
        };
        bool allFront = true;
        for (float k : offsets) allFront = allFront && side({fromCentre.x, fromCentre.y + k, fromCentre.z, 0}) > 0;
        if (!allFront) continue;
      for (float k : offsets) {
        const JxVector3 from = {fromCentre.x, fromCentre.y + k, fromCentre.z, 0};
        const JxVector3 to = {toCentre.x, toCentre.y + k, toCentre.z, 0};
        const float s0 = side(from), s1 = side(to);
        if (s1 > 0) {
            const JxVector3 q = colTestClosest(to, t.p[0], t.p[1], t.p[2]);
            const float dx = to.x - q.x, dy = to.y - q.y, dz = to.z - q.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (radius - d > worst) worst = radius - d;
            continue;
        }
        // Behind at the end: did the centre's path pass through the triangle itself?
        const float u = s0 / (s0 - s1);
        const JxVector3 x = {from.x + (to.x - from.x) * u, from.y + (to.y - from.y) * u, from.z + (to.z - from.z) * u, 0};
        const JxVector3 q = colTestClosest(x, t.p[0], t.p[1], t.p[2]);
        const float dx = x.x - q.x, dy = x.y - q.y, dz = x.z - q.z;
        if (dx * dx + dy * dy + dz * dz < 1e-8f) worst = 1.0f;
      }
    }
    return worst;
}
