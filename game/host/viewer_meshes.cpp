#include "game/host/viewer_meshes.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera_system.h"
#include "game/host/viewer_area.h"

namespace viewer_meshes {

using lit_mesh::Mesh;
using lit_mesh::vertexOf;

namespace {

JxVector3 meshV3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// The six faces of the box at `centre` with unit axes `axes` and half sizes h.
Mesh boxMesh(const JxVector3& centre, const JxVector3 axes[3], const float h[3], const float colour[4]) {
    Mesh m;
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        for (float side : {-1.0f, 1.0f}) {
            const JxVector3 n = vecScale(axes[k], side);
            const JxVector3 face = vecAdd(centre, vecScale(n, h[k]));
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            JxVector3 c[4];
            for (int q = 0; q < 4; ++q)
                c[q] = vecAdd(face, vecAdd(vecScale(axes[k1], su[q] * h[k1]), vecScale(axes[k2], sv[q] * h[k2])));
            for (int q : {0, 1, 2, 0, 2, 3}) m.vertices.push_back(vertexOf(c[q], n, colour));
        }
    }
    return m;
}

// The quad q (unit directions from `centre`, corners in turn) at `radius` as its two
// triangles (0, 1, 2) and (0, 2, 3). Next to a pole one of them is a sliver (two corners all
// but coincide); it stays, for the fan about the pole has no other cover where the rounded
// corners part.
void addQuad(Mesh& m, const JxVector3& centre, float radius, const JxVector3 q[4], const float colour[4]) {
    for (int k : {0, 1, 2, 0, 2, 3}) m.vertices.push_back(vertexOf(vecAdd(centre, vecScale(q[k], radius)), q[k], colour));
}

}  // namespace

// A sphere of `around` x `up` faces in world coordinates: finer for the shapes, coarse for the
// small beads, which cover a few pixels.
Mesh ball(const JxVector3& centre, float radius, const float colour[4], int around, int up) {
    Mesh m;
    const auto at = [&](int i, int j) {
        const float a = kJxTwoPi * float(i) / float(around), b = kJxPi * float(j) / float(up) - kJxHalfPi;
        return meshV3(std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a));
    };
    m.vertices.reserve(size_t(around) * size_t(up) * 6);
    for (int j = 0; j < up; ++j)
        for (int i = 0; i < around; ++i) {
            const JxVector3 q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            addQuad(m, centre, radius, q, colour);
        }
    return m;
}

// Two unit vectors at right angles to the unit axis and to each other.
void crossAxes(const JxVector3& axis, JxVector3& u, JxVector3& w) {
    const JxVector3 helper = std::fabs(axis.y) < 0.9f ? meshV3(0, 1, 0) : meshV3(1, 0, 0);
    u = vecNormalize(vecCross(axis, helper));
    w = vecCross(axis, u);
}

// A box along the segment a-b, `half` thick on each side: a bar for segments and closest-point
// lines.
Mesh bar(const JxVector3& a, const JxVector3& b, float half, const float colour[4]) {
    const JxVector3 d = vecSub(b, a);
    const float length = vecLength(d);
    const JxVector3 axis = length > 1e-4f ? vecScale(d, 1.0f / length) : meshV3(1, 0, 0);
    JxVector3 u, w;
    crossAxes(axis, u, w);
    const JxVector3 centre = vecScale(vecAdd(a, b), 0.5f);
    const JxVector3 axes[3] = {axis, u, w};
    const float h[3] = {length * 0.5f, half, half};
    return boxMesh(centre, axes, h, colour);
}

// The open tube of a capsule between its end points (the ends are spheres of their own).
Mesh tube(const JxVector3& a, const JxVector3& b, float radius, const float colour[4], int around) {
    Mesh m;
    const JxVector3 axis = vecNormalize(vecSub(b, a));
    JxVector3 u, w;
    crossAxes(axis, u, w);
    m.vertices.reserve(size_t(around) * 6);
    for (int i = 0; i < around; ++i) {
        const float t0 = kJxTwoPi * float(i) / float(around), t1 = kJxTwoPi * float(i + 1) / float(around);
        const JxVector3 n0 = vecAdd(vecScale(u, std::cos(t0)), vecScale(w, std::sin(t0)));
        const JxVector3 n1 = vecAdd(vecScale(u, std::cos(t1)), vecScale(w, std::sin(t1)));
        const JxVector3 q[4] = {vecAdd(a, vecScale(n0, radius)), vecAdd(a, vecScale(n1, radius)),
                                vecAdd(b, vecScale(n1, radius)), vecAdd(b, vecScale(n0, radius))};
        const JxVector3 n[4] = {n0, n1, n1, n0};
        for (int k : {0, 1, 2, 0, 2, 3}) m.vertices.push_back(vertexOf(q[k], n[k], colour));
    }
    return m;
}

// The outer half of a sphere: the end of a capsule, bulging along `outward`.
Mesh dome(const JxVector3& centre, const JxVector3& outward, float radius, const float colour[4], int around,
          int up) {
    Mesh m;
    JxVector3 u, w;
    crossAxes(outward, u, w);
    const auto at = [&](int i, int j) {
        const float a = kJxTwoPi * float(i) / float(around), b = kJxHalfPi * float(j) / float(up);
        return vecAdd(vecScale(vecAdd(vecScale(u, std::cos(a)), vecScale(w, std::sin(a))), std::cos(b)),
                      vecScale(outward, std::sin(b)));
    };
    m.vertices.reserve(size_t(around) * size_t(up) * 6);
    for (int j = 0; j < up; ++j)
        for (int i = 0; i < around; ++i) {
            const JxVector3 q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            addQuad(m, centre, radius, q, colour);
        }
    return m;
}

void addCapsule(std::vector<Mesh>& out, const JxCapsule& c, const float colour[4], int around, int up) {
    const JxVector3 axis = vecNormalize(vecSub(c.p1, c.p0));
    out.push_back(tube(c.p0, c.p1, c.radius, colour, around));
    out.push_back(dome(c.p0, vecScale(axis, -1.0f), c.radius, colour, around, up));
    out.push_back(dome(c.p1, axis, c.radius, colour, around, up));
}

void addCylinder(std::vector<Mesh>& out, const JxCylinder& c, const float colour[4], int around) {
    const JxVector3 axis = vecNormalize(vecSub(c.p1, c.p0));
    out.push_back(tube(c.p0, c.p1, c.radius, colour, around));
    JxVector3 u, w;
    crossAxes(axis, u, w);
    for (int end = 0; end < 2; ++end) {
        const JxVector3 centre = end ? c.p1 : c.p0;
        const JxVector3 n = end ? axis : vecScale(axis, -1.0f);
        Mesh disc;
        disc.vertices.reserve(size_t(around) * 3);
        for (int i = 0; i < around; ++i) {
            const float t0 = kJxTwoPi * float(i) / float(around), t1 = kJxTwoPi * float(i + 1) / float(around);
            const JxVector3 r0 = vecAdd(centre, vecScale(vecAdd(vecScale(u, std::cos(t0)), vecScale(w, std::sin(t0))), c.radius));
            const JxVector3 r1 = vecAdd(centre, vecScale(vecAdd(vecScale(u, std::cos(t1)), vecScale(w, std::sin(t1))), c.radius));
            // Wound so that the face's corners turn about its outward normal.
            const JxVector3 q[3] = {centre, end ? r0 : r1, end ? r1 : r0};
            for (const JxVector3& p : q) disc.vertices.push_back(vertexOf(p, n, colour));
        }
        out.push_back(std::move(disc));
    }
}

Mesh turnedBox(const JxOBB& box, const float colour[4]) {
    const JxVector3 centre = meshV3(box.frame.m[3][0], box.frame.m[3][1], box.frame.m[3][2]);
    const JxVector3 axes[3] = {meshV3(box.frame.m[0][0], box.frame.m[0][1], box.frame.m[0][2]),
                               meshV3(box.frame.m[1][0], box.frame.m[1][1], box.frame.m[1][2]),
                               meshV3(box.frame.m[2][0], box.frame.m[2][1], box.frame.m[2][2])};
    const float h[3] = {box.extent.x, box.extent.y, box.extent.z};
    return boxMesh(centre, axes, h, colour);
}

void turnedFrame(float turn, JxVector3& ax, JxVector3& ay, JxVector3& az) {
    const float cy = std::cos(turn), sy = std::sin(turn), cx = std::cos(0.5f * turn), sx = std::sin(0.5f * turn);
    ax = meshV3(cy, 0, -sy);
    ay = meshV3(sy * sx, cx, cy * sx);
    az = meshV3(sy * cx, -sx, cy * cx);
}

JxOBB turnedBoxAt(const JxVector3& c, float turn, const JxVector3& extent) {
    JxOBB box{};
    JxVector3 rows[4];
    turnedFrame(turn, rows[0], rows[1], rows[2]);
    rows[3] = c;
    box.frame = JxMatrix44::identity();
    for (int r = 0; r < 4; ++r) {
        box.frame.m[r][0] = rows[r].x;
        box.frame.m[r][1] = rows[r].y;
        box.frame.m[r][2] = rows[r].z;
    }
    box.extent = extent;
    return box;
}

void merge(std::vector<Mesh>& meshes) {
    // Every vertex is in world coordinates already: one draw takes them all.
    Mesh all;
    size_t count = 0;
    for (const Mesh& m : meshes) count += m.vertices.size();
    all.vertices.reserve(count);
    for (Mesh& m : meshes) {
        if (m.world.m[3][0] != 0.0f || m.world.m[3][1] != 0.0f || m.world.m[3][2] != 0.0f) {
            for (lit_mesh::Vertex& v : m.vertices) {
                v.p[0] += m.world.m[3][0];
                v.p[1] += m.world.m[3][1];
                v.p[2] += m.world.m[3][2];
            }
        }
        all.vertices.insert(all.vertices.end(), m.vertices.begin(), m.vertices.end());
    }
    meshes.assign(1, std::move(all));
}

namespace {

// The faces of meshes[0] turned toward viewport 0's camera into `visible`, nearest first (by the
// distance of their first corner from the eye); false without a camera.
bool facingFaces(const std::vector<Mesh>& meshes, std::vector<FaceOrder>& order, std::vector<Mesh>& visible) {
    JxVector3 eye;
    sCamera* cameras = sCamera::getInstance();
    if (!cameras || !cameras->getViewportCameraPosition(0, &eye) || meshes.empty()) return false;
    visible.resize(1);
    std::vector<lit_mesh::Vertex>& out = visible[0].vertices;
    out.clear();
    const std::vector<lit_mesh::Vertex>& in = meshes[0].vertices;
    order.clear();
    for (size_t i = 0; i + 2 < in.size(); i += 3) {
        const lit_mesh::Vertex* v = &in[i];
        const JxVector3 n = meshV3(v[0].n[0] + v[1].n[0] + v[2].n[0], v[0].n[1] + v[1].n[1] + v[2].n[1],
                                   v[0].n[2] + v[1].n[2] + v[2].n[2]);
        const JxVector3 toEye = meshV3(eye.x - v[0].p[0], eye.y - v[0].p[1], eye.z - v[0].p[2]);
        if (vecDot(n, toEye) >= 0.0f) order.push_back({vecDot(toEye, toEye), uint32_t(i)});
    }
    std::sort(order.begin(), order.end(), [](const FaceOrder& a, const FaceOrder& b) {
        return a.distanceSq < b.distanceSq || (a.distanceSq == b.distanceSq && a.first < b.first);
    });
    out.reserve(order.size() * 3);
    for (const FaceOrder& f : order) out.insert(out.end(), &in[f.first], &in[f.first] + 3);
    return true;
}

}  // namespace

void drawFacing(cDraw* context, const std::vector<Mesh>& meshes, std::vector<FaceOrder>& order,
                std::vector<Mesh>& visible, float lightScale) {
    // Only the faces turned toward the camera: the lit pixels are what the frame's time goes to,
    // and a closed shape's far side is hidden anyway. Flat triangles face the camera's side.
    // Nearest first, so that a face hidden behind another fails the depth test before it is lit.
    const bool faced = facingFaces(meshes, order, visible);
    uViewerShapes::drawLit(context, faced ? visible : meshes, lightScale);
}

}  // namespace viewer_meshes
