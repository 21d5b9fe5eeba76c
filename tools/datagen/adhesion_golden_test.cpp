// Adhesion marks drawn through the primitive system with the generated shader data and effect
// textures, played on the headless device and compared with a golden image: a box standing on a
// floor (flat-coloured quads), a soft white spot projected from above onto the box's top and the
// floor around its front corner, a red spot projected from the side onto its right face, and
// frame 7 of the numbered sheet projected from the front onto the box's left face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/adhesion_unit.h"
#include "engine/render/primitive_blend.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/effect_resource_data.h"
#include "tools/datagen/primitive_vertex_test_support.h"

namespace datagen {
namespace {

using gpu::Rgba8;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;
constexpr uint32_t kQuadKind = 4;  // world-space triangle strip
constexpr uint32_t kOpaqueMode = 11;
constexpr uint32_t kScenePass = 12;

struct Vec {
    float x, y, z;
};

Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A quad of the scene: corners in strip order (a, b, c, d = a b / c d), its colour.
struct Quad {
    Vec a, b, c, d;
    uint32_t rgba;
    Vec normal() const { return cross(sub(b, a), sub(c, a)); }
};

// The floor around the box's footprint (a ring of four quads; the box covers the middle) and
// the box's five visible-or-not faces, outward normals.
std::vector<Quad> sceneQuads() {
    const uint32_t floor = 0x707A70FF;
    const float f = 5.0f, b = 1.0f, h = 2.0f;
    return {
        {{-f, 0, -f}, {-f, 0, f}, {-b, 0, -f}, {-b, 0, f}, floor},
        {{b, 0, -f}, {b, 0, f}, {f, 0, -f}, {f, 0, f}, floor},
        {{-b, 0, -f}, {-b, 0, -b}, {b, 0, -f}, {b, 0, -b}, floor},
        {{-b, 0, b}, {-b, 0, f}, {b, 0, b}, {b, 0, f}, floor},
        {{-b, h, -b}, {-b, h, b}, {b, h, -b}, {b, h, b}, 0xC8B48CFF},  // top
        {{b, 0, b}, {b, 0, -b}, {b, h, b}, {b, h, -b}, 0x9C8460FF},    // +x
        {{-b, 0, b}, {b, 0, b}, {-b, h, b}, {b, h, b}, 0xB09C74FF},    // +z
        {{-b, 0, -b}, {-b, 0, b}, {-b, h, -b}, {-b, h, b}, 0x806C50FF},  // -x
        {{b, 0, -b}, {-b, 0, -b}, {b, h, -b}, {-b, h, -b}, 0x806C50FF},  // -z
    };
}

// The two triangles of a quad, 16 bytes a point.
void quadTriangles(const Quad& q, std::vector<float>& out) {
    const Vec tris[2][3] = {{q.a, q.b, q.c}, {q.b, q.d, q.c}};
    for (const auto& tri : tris)
        for (const Vec& p : tri) out.insert(out.end(), {p.x, p.y, p.z, 0.0f});
}

// An orthographic projection box of `size` looking along `dir` at `centre`.
JxMatrix44 projectionBox(Vec centre, Vec dir, Vec up, float size) {
    JxMatrix44 view, ortho;
    const JxVector3 eye{centre.x - dir.x * 10, centre.y - dir.y * 10, centre.z - dir.z * 10, 0};
    setLookAtRH(view, eye, JxVector3{centre.x, centre.y, centre.z, 0}, JxVector3{up.x, up.y, up.z, 0});
    setOrthoRH(ortho, size, size, 1.0f, 30.0f);
    return multiply(view, ortho);
}

// The scene side of the primitive system as the scene system gives it: the camera's view, from
// which the batches take their depth sort keys.
class CameraLink : public sPrimitive::Link {
public:
    const float* getViewMatrix(const cDraw&) override { return &view.m[0][0]; }
    JxMatrix44 view = JxMatrix44::identity();
};

class AdhesionGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.generate(&error)) << error;
        DataSet set(mEngine.dir().path());
        ASSERT_TRUE(generateEffectResourceData(set)) << set.error();
        ASSERT_TRUE(mEngine.startSystems(kW, kH, &error)) << error;
        ASSERT_TRUE(mEngine.startShaders(&error)) << error;
        mSpot = mEngine.loadTexture("effect\\texture\\adhesion_spot");
        mSheet = mEngine.loadTexture("effect\\texture\\numbered_4x4");
        ASSERT_NE(mSpot, nullptr);
        ASSERT_NE(mSheet, nullptr);
        mPrimitives = &mEngine.startPrimitives();
        setLookAtRH(mLink.view, JxVector3{6.5f, 6.0f, 9.0f, 0}, JxVector3{0, 0.8f, 0, 0}, JxVector3{0, 1, 0, 0});
        mPrimitives->setLink(&mLink);
        mEngine.render().setFramePasses(false);
    }
    void TearDown() override {
        if (mPrimitives) mPrimitives->setLink(nullptr);
    }

    // Gives the unit a mark of the box's triangles (and the floor's when `floor`) that face
    // against the projection direction, as the owner's collision query would find them.
    void addMark(uAdhesion& unit, Vec centre, Vec dir, Vec up, float size, rTexture* texture,
                 uint32_t colour, bool floor) {
        const JxMatrix44 box = projectionBox(centre, dir, up, size);
        const int32_t e = unit.allocElement();
        ASSERT_GE(e, 0);
        unit.setProjection(e, &box.m[0][0], &dir.x);
        unit.setTextures(e, texture, nullptr, nullptr);
        unit.setColor(e, &colour);
        const std::vector<Quad> quads = sceneQuads();
        for (size_t i = floor ? 0 : 4; i < quads.size(); ++i) {
            Vec n = quads[i].normal();
            if (dot(n, dir) >= 0.0f) continue;
            const float length = std::sqrt(dot(n, n));
            n = {n.x / length, n.y / length, n.z / length};
            std::vector<float> tris;
            quadTriangles(quads[i], tris);
            for (size_t t = 0; t < tris.size(); t += 12)
                ASSERT_TRUE(unit.addTriangle(e, &box.m[0][0], &tris[t], &n.x, 0.01f));
        }
    }

    std::vector<Rgba8> frame(const std::vector<uAdhesion*>& units) {
        mEngine.frame([&](cDraw& d) {
            d.setRenderTarget(mEngine.render().getDisplayBackBuffer(0), nullptr, 0);
            d.setScenePassWord(0, 0);
            JxMatrix44 proj;
            setPerspectiveFovRH(proj, 0.5f, 100.0f, 0.75f, float(kW) / float(kH));
            d.setCamera(mLink.view, proj, JxRect{0, 0, int32_t(kW), int32_t(kH)}, 0.0f);
            const float background[4] = {24.0f / 255, 28.0f / 255, 40.0f / 255, 1.0f};
            d.clear(1, background, 1.0f, 0);
            ASSERT_EQ(mPrimitives->prepareUnitDraw(&d, nullptr, 0, 1), 0);
            cPrim* batch = mPrimitives->beginPrim(d, kScenePass, 0);
            ASSERT_NE(batch, nullptr);
            // The scene first: its scene pass 12 plays before the marks' pass 14; within it the
            // floor before the box, the hidden faces before the visible ones.
            static constexpr uint32_t kOrder[9] = {9, 9, 9, 9, 5, 6, 6, 8, 8};
            const std::vector<Quad> quads = sceneQuads();
            for (size_t i = 0; i < quads.size(); ++i) {
                const Quad& q = quads[i];
                auto* v = reinterpret_cast<test::PrimVertex*>(batch->getVertexWindow().alloc(4 * 32));
                ASSERT_NE(v, nullptr);
                const Vec corners[4] = {q.a, q.b, q.c, q.d};
                for (uint32_t k = 0; k < 4; ++k) {
                    v[k] = test::primVertex(corners[k].x, corners[k].y, q.rgba);
                    v[k].z = corners[k].z;
                }
                PrimTag tag{};
                tag.header = makePrimHeader(kQuadKind, kOpaqueMode, 0);
                tag.sortKey = (kScenePass << 27) | ((kOrder[i] * 100u) << 12);
                tag.vertexCount = 4;
                tag.vertices = batch->getVertexRef(v);
                tag.buffer = batch->getNumber() + 1;
                batch->getVertexWindow().commit();
                ASSERT_EQ(batch->appendRenderCommands(&tag, 1), 0);
            }
            for (uAdhesion* unit : units) unit->draw(&d);
            ASSERT_EQ(mPrimitives->finishUnitDraw(&d, nullptr, 0), 0);
        });
        uint32_t w = 0, h = 0;
        std::vector<Rgba8> pixels = mEngine.frontBuffer(&w, &h);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        return pixels;
    }

    test::DefaultDataEngine mEngine;
    CameraLink mLink;
    sPrimitive* mPrimitives = nullptr;
    rTexture* mSpot = nullptr;
    rTexture* mSheet = nullptr;
};

TEST_F(AdhesionGolden, MarksOnABoxAndFloorMatchTheGoldenImage) {
    uAdhesion spots, sheet;
    ASSERT_TRUE(spots.allocBuffers(2, 64));
    ASSERT_TRUE(sheet.allocBuffers(1, 64));
    addMark(spots, {1.3f, 2.0f, 1.3f}, {0, -1, 0}, {0, 0, -1}, 3.0f, mSpot, 0xFFFFFFFFu, true);
    addMark(spots, {1.0f, 1.0f, -0.2f}, {-1, 0, 0}, {0, 1, 0}, 1.6f, mSpot, 0xE04040FFu, true);
    addMark(sheet, {-0.1f, 1.0f, 1.0f}, {0, 0, -1}, {0, 1, 0}, 1.4f, mSheet, 0xFFFFFFFFu, false);
    // Frame 7 of the sheet: the cell in column 3 of row 1.
    const float uvA[2] = {0.75f, 0.25f}, uvB[2] = {1.0f, 0.5f};
    sheet.setUVRect(0, uvA, uvB);
    EXPECT_GT(spots.getFaceCount() - spots.getFreeFaces(), 4u);
    EXPECT_GT(sheet.getFaceCount() - sheet.getFreeFaces(), 1u);

    const std::vector<Rgba8> plain = frame({});
    const std::vector<Rgba8> marked = frame({&spots, &sheet});
    ASSERT_EQ(marked.size(), size_t(kW) * kH);
    EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
    // The marks change the picture, and only where they lie: the corners stay as they were.
    uint32_t changed = 0;
    for (size_t i = 0; i < marked.size(); ++i) changed += !(marked[i] == plain[i]);
    EXPECT_GT(changed, 500u);
    EXPECT_EQ(marked[0], plain[0]);
    EXPECT_EQ(marked[kW - 1], plain[kW - 1]);

    gpu::test::expectMatchesGolden("adhesion_marks.png", marked, kW, kH, 2);
}

}  // namespace
}  // namespace datagen
