// The lit meshes' triangles: every face of a box and a sphere winds the same way seen from
// outside, the way the far-side culling keeps (a face turned over would vanish from the viewer's
// shapes, or show their inside).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/matrix_minors.h"
#include "engine/render/lit_mesh.h"

namespace {

struct WindingCase {
    std::string name;
    lit_mesh::Mesh mesh;  // about its own origin
};

TEST(LitMeshWinding, EveryFaceWindsCounterClockwiseAboutItsOutwardSide) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const JxVector3 origin = {0.0f, 0.0f, 0.0f, 0.0f};
    const WindingCase cases[] = {
        {"cube", lit_mesh::box({10, 20, 30, 0}, {5, 5, 5, 0}, grey)},
        {"flat box", lit_mesh::box(origin, {500, 10, 400, 0}, grey)},
        {"floor top first", lit_mesh::floorTopFirst(lit_mesh::box(origin, {500, 10, 400, 0}, grey))},
        {"sphere", lit_mesh::sphere({0, 80, -20, 0}, 80, grey)},
        {"small sphere", lit_mesh::sphere(origin, 0.5f, grey)},
    };
    for (const WindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.mesh.closed);
        ASSERT_EQ(c.mesh.vertices.size() % 3, 0u);
        uint32_t faces = 0;
        for (size_t t = 0; t < c.mesh.vertices.size(); t += 3) {
            const float* a = c.mesh.vertices[t].p;
            const float* b = c.mesh.vertices[t + 1].p;
            const float* d = c.mesh.vertices[t + 2].p;
            const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float f[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            const float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
            // (A sphere's rows at its poles hold triangles with two corners at the pole: of no
            // area, or slivers by rounding.)
            const auto apart = [](const float* p, const float* q) {
                const float x = p[0] - q[0], y = p[1] - q[1], z = p[2] - q[2];
                return std::sqrt(x * x + y * y + z * z);
            };
            const float shortest = std::min({apart(a, b), apart(b, d), apart(d, a)});
            const float longest = std::max({apart(a, b), apart(b, d), apart(d, a)});
            if (shortest <= 1e-4f * longest) continue;
            ++faces;
            const float out[3] = {(a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3, (a[2] + b[2] + d[2]) / 3};
            EXPECT_GT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0.0f) << "triangle " << t / 3;
            // The vertex normals point outward with it.
            const float* vn = c.mesh.vertices[t].n;
            EXPECT_GT(n[0] * vn[0] + n[1] * vn[1] + n[2] * vn[2], 0.0f) << "triangle " << t / 3;
        }
        EXPECT_GT(faces, 11u);
    }
}

TEST(LitMeshWinding, TheSmallSceneIsClosedAndUnmirrored) {
    // Each of its meshes may have its far side culled: closed, placed without a mirror.
    for (const lit_mesh::Mesh& m : lit_mesh::smallScene()) {
        EXPECT_TRUE(m.closed);
        EXPECT_GT(matrixMinors(m.world).det, 0.0f);
    }
    JxMatrix44 mirror = JxMatrix44::identity();
    mirror.m[0][0] = -1.0f;
    EXPECT_LT(matrixMinors(mirror).det, 0.0f);
}

}  // namespace
