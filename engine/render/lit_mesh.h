// Lit meshes: boxes and spheres as triangle lists in the lit-mesh vertex layout, drawn through
// the lit-mesh technique of the generated shader data, and the ambient block made from a
// spherical-harmonic record as the scene system makes it. Used by the light tests and by the
// game program's viewer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/matrix_minors.h"
#include "engine/render/draw_context.h"
#include "engine/render/light.h"

namespace lit_mesh {

constexpr float kDegree = 0.017453292f;
// Shader-table entries of the generated data (tools/datagen/shader_entry_table.h).
constexpr uint32_t kLitTechniqueEntry = 2701;
constexpr uint32_t kLitMeshLayoutEntry = 10;
constexpr uint32_t kAmbientBlock = 516;
constexpr uint32_t kWorldRows = 349;
constexpr uint32_t kAccumulationMap = 2530;
constexpr uint32_t kOpaqueBlend = 367;
constexpr uint32_t kDepthTestWrite = 419;
// Depth tested (less or equal), not written.
constexpr uint32_t kDepthTest = 421;
// No depth test or write: for meshes drawn farthest first, which also leave no secondary
// (depth) copy of the draw behind.
constexpr uint32_t kDepthOff = 418;
constexpr uint32_t kCullNone = 427;
// Culls the triangles that the meshes below, wound alike seen from outside, show from behind
// (under a camera that does not flip the culling).
constexpr uint32_t kCullFarSides = 441;
// Passes of the lit-mesh technique.
constexpr uint32_t kForwardPass = 0;
constexpr uint32_t kGBufferPass = 1;
constexpr uint32_t kCombinePass = 2;
constexpr uint32_t kDepthPass = 3;
// Shadow maps: the light-clip depth into the bound map, and a shadow's light added over what
// the forward pass drew (the shadow's blocks and map bound by the shadow unit).
constexpr uint32_t kShadowCasterPass = 4;
constexpr uint32_t kShadowReceiverPass = 5;

// Vertices of the lit-mesh layout: (x, y, z, 1), (nx, ny, nz, 0), (r, g, b, a).
struct Vertex {
    float p[4];
    float n[4];
    float c[4];
};
static_assert(sizeof(Vertex) == 48);

struct Mesh {
    std::vector<Vertex> vertices;  // triangle list
    JxMatrix44 world = JxMatrix44::identity();
    // A closed mesh whose triangles all wind as box()'s and sphere()'s seen from outside: its
    // far side may be culled.
    bool closed = false;
};

inline Vertex vertexOf(const JxVector3& p, const JxVector3& n, const float colour[4]) {
    return Vertex{{p.x, p.y, p.z, 1.0f}, {n.x, n.y, n.z, 0.0f},
                  {colour[0], colour[1], colour[2], colour[3]}};
}

// A box of half sizes (hx, hy, hz) centred at `centre`.
inline Mesh box(const JxVector3& centre, const JxVector3& half, const float colour[4]) {
    Mesh m;
    const float h[3] = {half.x, half.y, half.z};
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0f, 1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float n[3] = {0, 0, 0};
            n[axis] = side;
            JxVector3 corners[4];
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                float q[3];
                q[axis] = side * h[axis];
                q[u] = su[k] * h[u];
                q[v] = sv[k] * h[v];
                corners[k] = {q[0], q[1], q[2], 0.0f};
            }
            const JxVector3 normal = {n[0], n[1], n[2], 0.0f};
            // (The corners turn one way about +axis: a face on the negative side takes them the
            // other way round, so that every face winds alike seen from outside.)
            static constexpr int kCornerOrder[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
            for (int k : kCornerOrder[side > 0.0f]) m.vertices.push_back(vertexOf(corners[k], normal, colour));
        }
    }
    m.closed = true;
    m.world.m[3][0] = centre.x;
    m.world.m[3][1] = centre.y;
    m.world.m[3][2] = centre.z;
    return m;
}

// A sphere of `radius` at `centre` (12 x 8 segments).
inline Mesh sphere(const JxVector3& centre, float radius, const float colour[4]) {
    Mesh m;
    constexpr int kAround = 16, kUp = 10;
    auto at = [&](int i, int j) {
        const float a = kJxTwoPi * float(i) / kAround, b = kJxPi * float(j) / kUp - kJxHalfPi;
        return JxVector3{std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a), 0.0f};
    };
    for (int j = 0; j < kUp; ++j) {
        for (int i = 0; i < kAround; ++i) {
            const JxVector3 q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            for (int k : {0, 2, 1, 0, 3, 2})
                m.vertices.push_back(vertexOf(vecScale(q[k], radius), q[k], colour));
        }
    }
    m.closed = true;
    m.world.m[3][0] = centre.x;
    m.world.m[3][1] = centre.y;
    m.world.m[3][2] = centre.z;
    return m;
}

// A box (as box() makes it) with its top face (+y) drawn before its bottom face (-y), the other
// faces where they were. The two faces lie in parallel planes 2 x half.y apart, so from any eye
// not between them the ray through a pixel meets them at depths far apart (for the small
// scene's 20-unit floor seen from hundreds of units, many steps of a 24-bit depth buffer): the
// two never tie at a pixel, and a depth-tested draw (less-equal or equal, opaque or additive)
// writes the same whichever comes first. Drawn top first, the bottom fails the test wherever
// the top hides it (with both faces, a draw on a cleared depth buffer otherwise passes every
// pixel of the floor twice).
inline Mesh floorTopFirst(Mesh m) {
    // box() writes six vertices a face: -x, +x, -y, +y, -z, +z.
    if (m.vertices.size() == 36)
        std::swap_ranges(m.vertices.begin() + 12, m.vertices.begin() + 18, m.vertices.begin() + 18);
    return m;
}

// A small scene: a floor, two boxes and two spheres, about the origin.
inline std::vector<Mesh> smallScene() {
    const float floor[4] = {0.7f, 0.7f, 0.7f, 1.0f}, red[4] = {0.9f, 0.3f, 0.25f, 1.0f},
                green[4] = {0.3f, 0.85f, 0.35f, 1.0f}, white[4] = {0.95f, 0.95f, 0.95f, 1.0f},
                blue[4] = {0.3f, 0.45f, 0.95f, 1.0f};
    return {floorTopFirst(box({0, -10, 0, 0}, {500, 10, 400, 0}, floor)),
            box({-220, 60, 60, 0}, {60, 60, 60, 0}, red),
            box({200, 90, 120, 0}, {50, 90, 50, 0}, green),
            sphere({0, 80, -20, 0}, 80, white),
            sphere({140, 45, -160, 0}, 45, blue)};
}

// Draws the meshes with pass `pass` of the lit-mesh technique, depth-tested and written unless
// another depth-stencil slot is given. With `cullFarSides` (for a camera that keeps the
// viewer's handedness) each mesh culls its far side where it has one and its world matrix does
// not mirror it; the caster pass culls nothing either way.
inline void drawMeshes(cDraw& d, const std::vector<Mesh>& meshes, uint32_t pass, uint32_t depthSlot = kDepthTestWrite,
                       bool cullFarSides = false) {
    cDraw::ShaderSource* shaders = d.getShaderSource();
    d.setBlendStateFromSlot(kOpaqueBlend);
    d.setDepthStencilStateFromSlot(depthSlot);
    d.setTechnique(shaders->getObjectId(kLitTechniqueEntry), pass);
    d.setVertexLayoutId(0, shaders->getObjectId(kLitMeshLayoutEntry));
    d.setPrimitiveType(3);
    for (const Mesh& m : meshes) {
        // (A mesh's world is affine: its determinant below 0 where it mirrors.)
        const bool culled = cullFarSides && m.closed && matrixMinors(m.world).det > 0.0f;
        d.setRasterizerStateFromSlot(culled ? kCullFarSides : kCullNone);
        if (float* rows = d.newConstantBlock(kWorldRows, 12))
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) rows[r * 4 + c] = m.world.m[c][r];
        d.beginDraw();
        if (void* v = d.allocVertices(uint32_t(m.vertices.size()), sizeof(Vertex)))
            std::memcpy(v, m.vertices.data(), m.vertices.size() * sizeof(Vertex));
        d.endDraw();
    }
}

// The ambient block: the ambient colour, then the seven-register irradiance polynomial of the
// summed record (the ambient colour as the constant term when nothing was summed).
struct AmbientBlock {
    float f[36];
};
inline void ambientBlockOf(const LightSH* sh, const JxVector3& ambient, float* b) {
    std::memset(b, 0, 36 * sizeof(float));
    b[0] = ambient.x;
    b[1] = ambient.y;
    b[2] = ambient.z;
    b[3] = b[4] = 1.0f;
    float* p = b + 8;
    constexpr float c0 = 0.28209478f, c1 = 0.32573497f, c2 = 0.2731371f, c3 = 0.07884789f,
                    c3x3 = 0.23654369f, c4 = 0.13656855f;
    const float amb[3] = {ambient.x, ambient.y, ambient.z};
    for (int ch = 0; ch < 3; ++ch) {
        float* a = p + ch * 4;
        float* bb = p + 12 + ch * 4;
        if (!sh) {
            a[3] = amb[ch];
            continue;
        }
        const float* k = sh->c + ch * 12;
        a[0] = -c1 * k[3];
        a[1] = -c1 * k[1];
        a[2] = c1 * k[2];
        a[3] = c0 * k[0] - c3 * k[6] + amb[ch];
        bb[0] = c2 * k[4];
        bb[1] = -c2 * k[5];
        bb[2] = c3x3 * k[6];
        bb[3] = -c2 * k[7];
        p[24 + ch] = c4 * k[8];
    }
    p[27] = 1.0f;
}

inline void writeAmbientBlock(cDraw& d, const LightSH* sh, const JxVector3& ambient) {
    if (float* b = d.newConstantBlock(kAmbientBlock, 36)) ambientBlockOf(sh, ambient, b);
}

}  // namespace lit_mesh
