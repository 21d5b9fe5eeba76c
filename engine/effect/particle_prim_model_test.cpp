// The prim-model generator over hand-built lists drawn into a recording batch: the meshes
// against the shapes they stand for (rings on their circles, spheroids on their ellipsoids,
// panels on their trapezoids, faces = columns x rows), the texture layouts, edge and view fades,
// the builder choice, the grids refused at init, the scratch the generator asks for and stays
// within, and the same bytes on one and four threads.
#include "engine/effect/particle_prim_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/primitive_system.h"
#include "engine/render/texture_resource.h"

namespace primmodel {

constexpr const char* kTexture = "effect\\tex\\prims";

using PM = cParticleGeneratorPrimModel;
using S = PrimModelSettings;

struct Vertex {
    float x, y, z;
    uint32_t colour;
    int16_t u, v;
    uint16_t tag;
    int16_t size;
    uint8_t normal[3];
    uint8_t extra;
    uint8_t tangent[3];
    uint8_t variation;
};
static_assert(sizeof(Vertex) == 32);

struct Recipe {
    uint32_t format = 0, variant = 0, ringAxis = 2, viewFade = 0;
    uint16_t divisions = 8, first = 0, last = 7, rows = 2, firstRow = 0, lastRow = 1;
    uint16_t repeatU = 0, repeatV = 0;
    float shape[4] = {1.0f, 2.0f, 0.0f, 1.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float scaleRate[3] = {0.0f, 0.0f, 0.0f};   // the scale vector's step
    float shapeRate[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // the four shape values' steps
    uint32_t modelWordHigh = 6;  // model-word bits 12-15: the local axis turned onto the travel
    bool edgeFade = false;    // bit 19 of the block's flag word
    uint32_t lightGroup = 0;  // the block's light-group word
    uint16_t gradient = 0, fadeStart = 0;
    uint32_t colourA = 0xFF204080, colourB = 0x80C0E0F0;
    float fadeAngles[4] = {0.5f, 1.0f, 0.0f, 1.0f};
    uint8_t flags = 0;  // bit 0: the faded format, with a distance fade
    float fadeNear = 10.0f, fadeFar = 20.0f;
    uint8_t facing = 0;
    uint8_t cameraMode = 0;  // bits 20 and 21 of the word at 0x174
    bool fountain = false;
    uint32_t seed = 0;
    uint16_t budget = 4;
    uint16_t fixedPriority = 0;  // the block's fixed draw priority (used with flag bit 1)
};

// A whole spheroid grid of model format `format`: every slice and stack, equatorial radius e and
// polar half-axis h.
Recipe spheroidRecipe(uint32_t format, uint16_t divisions, uint16_t rows, float e, float h) {
    Recipe r;
    r.format = format;
    r.divisions = divisions;
    r.last = uint16_t(divisions - 1);
    r.rows = rows;
    r.lastRow = uint16_t(rows - 1);
    r.shape[0] = e;
    r.shape[2] = h;
    return r;
}

std::vector<uint8_t> primList(const Recipe& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(b, 6, PM::kParamBytes, s.budget,
                                       {.on = s.fountain, .seed = s.seed, .interval = 3})
            .particle;
    if (s.fountain) {
        b.setF32(particle + PM::kParamRotationRate + 16, 0.05f);
        b.setF32(particle + PM::kParamRotationRate + 20, 0.1f);
        b.setF32(particle + PM::kParamDamping, 1.0f);
        b.setF32(particle + PM::kParamShape + 4, 0.5f);  // radius A range
        b.setF32(particle + PM::kParamShape + 0x10, 0.01f);  // radius A rate
    }
    b.setTexturedPaths(particle, kTexture);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[PM::kParamFlags] = s.flags;
    if (s.edgeFade) b.setU32(particle + 0x04, 1u << 19);
    b.setU32(particle + 0x08, s.lightGroup);
    b.setU32(particle + PM::kParamVertexTag, 0x1234ABCD);
    b.setU16(particle + 0x14, s.fixedPriority);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    b.setU32(particle + PM::kParamColours, s.colourA);
    b.setU32(particle + PM::kParamColours + 4, s.colourA);
    b.setU32(particle + PM::kParamSecondColours, s.colourB);
    b.setU32(particle + PM::kParamSecondColours + 4, s.colourB);
    b.setU32(particle + PM::kParamModelWord,
             s.format | s.ringAxis << 4 | s.modelWordHigh << 12 | uint32_t(s.facing) << 24 | s.viewFade << 28);
    b.at(particle + PM::kParamGradient)[0] |= uint8_t(s.gradient & 0xF);  // beside the model word's nibbles
    b.setU16(particle + PM::kParamFadeStart, s.fadeStart);
    p[PM::kParamVariant] = uint8_t(s.variant);
    p[S::kParamCameraMode + 2] |= uint8_t(s.cameraMode << 4);
    b.setU16(particle + S::kParamDivisions, s.divisions);
    b.setU16(particle + S::kParamFirstColumn, s.first);
    b.setU16(particle + S::kParamLastColumn, s.last);
    b.setU16(particle + S::kParamRows, s.rows);
    b.setU16(particle + S::kParamFirstRow, s.firstRow);
    b.setU16(particle + S::kParamLastRow, s.lastRow);
    b.setU16(particle + S::kParamUvRepeatU, s.repeatU);
    b.setU16(particle + S::kParamUvRepeatV, s.repeatV);
    for (uint32_t i = 0; i < 4; ++i) b.setF32(particle + S::kParamViewFade + 4 * i, s.fadeAngles[i]);
    for (uint32_t i = 0; i < 3; ++i) b.setF32(particle + PM::kParamScale + 8 * i, s.scale[i]);
    const uint32_t shapeAt[4] = {0x1F0, 0x1F8, 0x210, 0x218};
    for (uint32_t i = 0; i < 4; ++i) b.setF32(particle + shapeAt[i], s.shape[i]);
    // Each value's rate base sits 0x10 past its value base.
    for (uint32_t i = 0; i < 4; ++i) b.setF32(particle + shapeAt[i] + 0x10, s.shapeRate[i]);
    for (uint32_t i = 0; i < 3; ++i) b.setF32(particle + PM::kParamScaleRate + 8 * i, s.scaleRate[i]);
    if (s.flags & 1) {
        const uint32_t record = b.addBlock(0x30);
        b.setU16(particle + PM::kParamDirectionAngles, uint16_t(record - particle));
        b.setU32(record, 0x20000000);
        b.setF32(record + 0x18, s.fadeNear);
        b.setF32(record + 0x1C, s.fadeFar);
    }
    return b.build();
}

struct PrimModels : particletest::GeneratorFixture<PM> {
    Recipe recipe;
    std::vector<uint8_t> scratch = std::vector<uint8_t>(0x10000, 0);

    // The recipe of one panel face: format 4, one division, one row.
    void singlePanelFace() {
        recipe.format = 4;
        recipe.divisions = 1;
        recipe.last = 0;
        recipe.rows = 1;
        recipe.lastRow = 0;
    }

    // The recipe of a panel grid across x (ring axis 1): `divisions` columns and `rows` rows,
    // widths A and B, offsets A and B along y.
    void panelGrid(uint16_t divisions, uint16_t rows, float widthA, float widthB, float offsetA, float offsetB) {
        recipe.format = 4;
        recipe.ringAxis = 1;
        recipe.divisions = divisions;
        recipe.last = uint16_t(divisions - 1);
        recipe.rows = rows;
        recipe.lastRow = uint16_t(rows - 1);
        recipe.shape[0] = widthA;
        recipe.shape[1] = widthB;
        recipe.shape[2] = offsetA;
        recipe.shape[3] = offsetB;
    }

    PrimModels() {
        effects.setTempBuffSize(0x10000);
        resources.provide(&rTexture::DTI, kTexture);
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    PM* play() { return start(primList(recipe)); }
    Particle* emit(PM* g, const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}) { return emitAt(g, at); }
    std::vector<PrimTag> draw(PM* g, uint32_t alpha = 256) {
        return drawWith(g, scratch.data(), alpha);
    }
    std::vector<Vertex> vertices(const PrimTag& tag) { return rec.verticesAs<Vertex>(tag); }
    std::vector<Vertex> allVertices(const std::vector<PrimTag>& tags) {
        std::vector<Vertex> out;
        for (const PrimTag& t : tags)
            for (const Vertex& v : vertices(t)) out.push_back(v);
        return out;
    }
};

// Components of a point across the ring axis (sine, cosine) and along it, as the axis places them.
struct AxisFrame {
    float sine, cosine, axial;
};
AxisFrame frameOf(uint32_t axis, const Vertex& v) {
    if (axis == 0) return {v.z, v.y, v.x};
    if (axis == 1) return {v.x, v.z, v.y};
    return {v.y, v.x, v.z};
}
float radial(const AxisFrame& f) { return std::sqrt(f.sine * f.sine + f.cosine * f.cosine); }
uint32_t alphaOf(const Vertex& v) { return v.colour >> 24; }

// ---- shapes ------------------------------------------------------------------------------------

TEST_F(PrimModels, RingBandPointsLieOnTheirCirclesForEveryAxis) {
    for (const uint32_t axis : {0u, 1u, 2u}) {
        SCOPED_TRACE(axis);
        recipe = {};
        recipe.ringAxis = axis;
        recipe.divisions = 16;
        recipe.last = 15;
        recipe.rows = 4;
        recipe.lastRow = 3;
        recipe.shape[0] = 3.0f;  // radius A
        recipe.shape[1] = 5.0f;  // radius B
        recipe.shape[2] = 1.0f;  // offset A
        recipe.shape[3] = 2.0f;  // offset B
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 16u * 4u);  // columns x rows
        for (const PrimTag& t : tags) {
            ASSERT_EQ(t.vertexCount, 4u);
            for (const Vertex& v : vertices(t)) {
                const AxisFrame f = frameOf(axis, v);
                // Row k lies (k / R) of the way from ring A to ring B: radius and offset together.
                const float s = f.axial - 1.0f;
                EXPECT_GE(s, -1e-5f);
                EXPECT_LE(s, 1.0f + 1e-5f);
                EXPECT_NEAR(radial(f), 3.0f + 2.0f * s, 1e-4f);
            }
        }
        // The first row's upper corners are on ring A, the last row's lower corners on ring B.
        const std::vector<Vertex> first = vertices(tags[0]);
        EXPECT_NEAR(radial(frameOf(axis, first[0])), 3.0f, 1e-5f);
        EXPECT_NEAR(frameOf(axis, first[0]).axial, 1.0f, 1e-6f);
        const std::vector<Vertex> last = vertices(tags[3]);
        EXPECT_NEAR(radial(frameOf(axis, last[3])), 5.0f, 1e-5f);
        EXPECT_NEAR(frameOf(axis, last[3]).axial, 2.0f, 1e-6f);
    }
}

TEST_F(PrimModels, AClosedRingEndsOnItsFirstPointAndAPartialArcCoversItsColumns) {
    recipe.divisions = 8;
    recipe.last = 7;
    recipe.rows = 1;
    recipe.lastRow = 0;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 8u);
    const Vertex a = vertices(tags.front())[0], b = vertices(tags.back())[1];
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    // An odd division count, whose angle steps do not divide the turn, closes as exactly.
    recipe.divisions = 7;
    recipe.last = 6;
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    tags = draw(g);
    ASSERT_EQ(tags.size(), 7u);
    const Vertex a7 = vertices(tags.front())[0], b7 = vertices(tags.back())[1];
    EXPECT_EQ(a7.x, b7.x);
    EXPECT_EQ(a7.y, b7.y);
    recipe.divisions = 8;
    // Point i sits (first + i - D / 2) / D of a turn from angle index 0 (the cosine axis).
    recipe.first = 2;
    recipe.last = 3;
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    tags = draw(g);
    ASSERT_EQ(tags.size(), 2u);
    const Vertex c = vertices(tags[0])[0];
    const float turn = std::atan2(c.y, c.x) / 6.2831853f;
    EXPECT_NEAR(turn, (2.0f - 4.0f) / 8.0f, 1e-4f);
}

// A column or row range that runs backwards draws nothing and takes no vertex memory, in every
// format; rings of radius 0 collapse onto the axis and still give every face.
TEST_F(PrimModels, BackwardRangesDrawNothingAndCollapsedRingsStillDraw) {
    struct Case {
        const char* name;
        uint32_t format;
        uint16_t first, last, firstRow, lastRow;
    } cases[] = {
        {"ring columns", 0, 5, 4, 0, 3},       {"ring rows", 0, 0, 7, 3, 2},
        {"textured ring rows", 1, 0, 7, 3, 1}, {"spheroid columns", 2, 5, 4, 0, 3},
        {"spheroid rows", 2, 0, 7, 3, 2},      {"textured spheroid rows", 3, 0, 7, 2, 1},
        {"panel columns", 4, 3, 2, 0, 3},      {"textured panel rows", 5, 0, 7, 1, 0},
    };
    for (const Case& c : cases) {
        recipe = {};
        recipe.format = c.format;
        recipe.rows = 4;
        recipe.first = c.first;
        recipe.last = c.last;
        recipe.firstRow = c.firstRow;
        recipe.lastRow = c.lastRow;
        PM* g = play();
        ASSERT_NE(g, nullptr) << c.name;
        emit(g);
        EXPECT_TRUE(draw(g).empty()) << c.name;
        EXPECT_EQ(rec.batch().getVertexWindow().getUsed(), 0u) << c.name;
    }
    recipe = {};
    recipe.shape[0] = recipe.shape[1] = 0.0f;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 16u);  // 8 columns by 2 rows
    for (const Vertex& v : allVertices(tags)) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
    }
}

TEST_F(PrimModels, SpheroidVerticesLieOnTheEllipsoid) {
    for (const uint32_t axis : {0u, 1u, 2u}) {
        SCOPED_TRACE(axis);
        recipe = {};
        recipe.format = 2;
        recipe.ringAxis = axis;
        recipe.divisions = 16;
        recipe.last = 15;
        recipe.rows = 8;
        recipe.lastRow = 7;
        recipe.shape[0] = 4.0f;  // equatorial radius
        recipe.shape[1] = 99.0f; // not read
        recipe.shape[2] = 2.0f;  // polar half-axis
        recipe.shape[3] = 1.0f;  // centre along the axis
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 16u * 8u);
        uint32_t triangles = 0;
        for (const PrimTag& t : tags) {
            triangles += t.vertexCount == 3;
            for (const Vertex& v : vertices(t)) {
                const AxisFrame f = frameOf(axis, v);
                const float r = radial(f) / 4.0f, h = (f.axial - 1.0f) / 2.0f;
                EXPECT_NEAR(r * r + h * h, 1.0f, 1e-5f);
            }
        }
        EXPECT_EQ(triangles, 2u * 16u);  // one fan at each pole
    }
}

// A command list with room for fewer faces than the draw makes keeps the first faces, in order,
// and drops the rest one by one (their vertices stay written).
TEST_F(PrimModels, AFullCommandListKeepsTheFirstFacesAndDropsTheRest) {
    recipe = spheroidRecipe(2, 16, 8, 4.0f, 2.0f);
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> all = draw(g);
    ASSERT_EQ(all.size(), 128u);
    std::vector<std::vector<Vertex>> faces;
    for (const PrimTag& t : all) faces.push_back(vertices(t));

    // How many commands the batch takes in a frame.
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    const PrimTag filler = all[0];
    uint32_t capacity = 0;
    while (rec.batch().appendRenderCommands(&filler, 1) == 0) ++capacity;
    ASSERT_GT(capacity, 128u);
    for (const uint32_t room : {0u, 1u, 63u, 64u, 65u, 100u}) {
        SCOPED_TRACE(room);
        rec.prim.system.beginFrameFor(1);
        rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
        for (uint32_t i = 0; i + room < capacity; ++i) ASSERT_EQ(rec.batch().appendRenderCommands(&filler, 1), 0);
        g->draw(&rec.context.draw, 256, scratch.data());
        const std::vector<PrimTag> kept = rec.tags();
        ASSERT_EQ(kept.size(), capacity);
        for (uint32_t k = 0; k < room; ++k) {
            const PrimTag& t = kept[capacity - room + k];
            EXPECT_EQ(t.vertexCount, all[k].vertexCount) << k;
            const std::vector<Vertex> v = vertices(t);
            ASSERT_EQ(v.size(), faces[k].size());
            for (size_t i = 0; i < v.size(); ++i) {
                EXPECT_EQ(v[i].x, faces[k][i].x) << k;
                EXPECT_EQ(v[i].colour, faces[k][i].colour) << k;
            }
        }
    }
}

TEST_F(PrimModels, PanelCornersLieOnTheTrapezoid) {
    panelGrid(4, 2, 2.0f, 6.0f, -1.0f, 3.0f);  // width along x, offset along y
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g, {10.0f, 20.0f, 30.0f, 0.0f});
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 4u * 2u);
    float minA = 1e9f, maxA = -1e9f, minB = 1e9f, maxB = -1e9f;
    for (const Vertex& v : allVertices(tags)) {
        EXPECT_NEAR(v.z, 30.0f, 1e-6f);  // flat
        const float y = v.y - 20.0f, x = v.x - 10.0f;
        const float s = (y + 1.0f) / 4.0f;  // 0 on edge A, 1 on edge B
        EXPECT_GE(s, -1e-5f);
        EXPECT_LE(s, 1.0f + 1e-5f);
        // Inside the trapezoid: the half width grows from 1 to 3.
        EXPECT_LE(std::fabs(x), 1.0f + 2.0f * s + 1e-5f);
        if (std::fabs(s) < 1e-6f) minA = std::min(minA, x), maxA = std::max(maxA, x);
        if (std::fabs(s - 1.0f) < 1e-6f) minB = std::min(minB, x), maxB = std::max(maxB, x);
    }
    EXPECT_NEAR(minA, -1.0f, 1e-5f);
    EXPECT_NEAR(maxA, 1.0f, 1e-5f);
    EXPECT_NEAR(minB, -3.0f, 1e-5f);
    EXPECT_NEAR(maxB, 3.0f, 1e-5f);
}

// ---- colours and fades -------------------------------------------------------------------------

TEST_F(PrimModels, FadeTypeOneRunsFromTheFirstColourAtTheTopPoleToTheSecondAtTheBottom) {
    recipe.format = 2;
    recipe.rows = 4;
    recipe.lastRow = 3;
    recipe.gradient = 1;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 8u * 4u);
    EXPECT_EQ(vertices(tags.front())[1].colour, recipe.colourA);  // the top pole (c1, second)
    EXPECT_EQ(vertices(tags.back())[2].colour, recipe.colourB);   // the bottom pole (c2, third)
    // Without a gradient the second colour is never used.
    recipe.gradient = 0;
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    for (const Vertex& v : allVertices(draw(g))) EXPECT_EQ(v.colour, recipe.colourA);
}

TEST_F(PrimModels, ASinglePanelFaceWithEdgeFadeKeepsOnlyItsLastCornerAndTurns) {
    singlePanelFace();
    recipe.edgeFade = true;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = vertices(tags[0]);
    // Written c1, c3, c0, c2: only c3 keeps its alpha.
    EXPECT_EQ(alphaOf(v[0]), 0u);
    EXPECT_EQ(alphaOf(v[1]), 0xFFu);
    EXPECT_EQ(alphaOf(v[2]), 0u);
    EXPECT_EQ(alphaOf(v[3]), 0u);
    EXPECT_EQ(v[1].colour & 0xFFFFFF, recipe.colourA & 0xFFFFFF);
}

// A panel of 3 columns by 3 rows, width 3 across x: with an odd column count the panel runs from
// -1 to 2 (half a column toward +x). With the edge fade the last column's first-row face keeps only
// c2 and is written in order; its last-row face keeps only c0 and is written c1, c3, c0, c2. With
// fade type 1 row 0 has the first colour and rows from the row count on the second.
TEST_F(PrimModels, PanelBordersFadeByColumnAndRowAndAnOddPanelSitsOffCentre) {
    panelGrid(3, 3, 3.0f, 3.0f, 0.0f, 3.0f);
    recipe.edgeFade = true;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 9u);
    float lo = 1e9f, hi = -1e9f;
    for (const Vertex& v : allVertices(tags)) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    EXPECT_NEAR(lo, -1.0f, 1e-5f);
    EXPECT_NEAR(hi, 2.0f, 1e-5f);
    auto alphas = [&](const PrimTag& t) {
        std::vector<uint32_t> out;
        for (const Vertex& v : vertices(t)) out.push_back(alphaOf(v));
        return out;
    };
    const std::vector<Vertex> firstRow = vertices(tags[2 * 3 + 0]),
                              lastRow = vertices(tags[2 * 3 + 2]);
    EXPECT_EQ(alphas(tags[2 * 3 + 0]), (std::vector<uint32_t>{0, 0, 0xFF, 0}));
    EXPECT_LT(firstRow[0].x, firstRow[1].x);  // c0 then c1
    EXPECT_LT(firstRow[0].y, firstRow[2].y);  // then the next row
    EXPECT_EQ(alphas(tags[2 * 3 + 2]), (std::vector<uint32_t>{0, 0, 0xFF, 0}));
    EXPECT_NEAR(lastRow[0].x, 2.0f, 1e-5f);  // c1 on the right edge,
    EXPECT_NEAR(lastRow[0].y, 2.0f, 1e-5f);
    EXPECT_NEAR(lastRow[1].y, 3.0f, 1e-5f);  // c3 below it, then c0
    EXPECT_NEAR(lastRow[2].x, 1.0f, 1e-5f);
    EXPECT_NEAR(lastRow[2].y, 2.0f, 1e-5f);
    // Fade type 1 over 2 rows, drawn down to row 3.
    recipe.edgeFade = false;
    recipe.rows = 2;
    recipe.gradient = 1;
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    tags = draw(g);
    ASSERT_EQ(tags.size(), 9u);
    uint32_t first = 0, second = 0;
    for (const Vertex& v : allVertices(tags)) {
        const float row = v.y * 2.0f / 3.0f;  // rows of height 1.5
        if (row < 0.01f) {
            EXPECT_EQ(v.colour, recipe.colourA) << row;
            ++first;
        } else if (row > 1.99f) {
            EXPECT_EQ(v.colour, recipe.colourB) << row;
            ++second;
        }
    }
    EXPECT_EQ(first, 6u);    // c0 and c1 of the three first-row faces
    EXPECT_EQ(second, 18u);  // rows 2 and 3 of the last row's faces, row 2 of the middle row's
}

// The edge fade is bit 19 of the block's flag word; the same bit of the light-group word leaves
// every corner of a single panel face opaque.
TEST_F(PrimModels, TheEdgeFadeIsTheFlagWordsBitNotTheLightGroupWords) {
    singlePanelFace();
    struct Case {
        bool edgeFade;
        uint32_t lightGroup;
        uint32_t alphas[4];
    };
    const Case cases[] = {
        {false, 1u << 19, {0xFF, 0xFF, 0xFF, 0xFF}},
        {true, 0, {0, 0xFF, 0, 0}},
        {true, 1u << 19, {0, 0xFF, 0, 0}},
    };
    for (const Case& c : cases) {
        recipe.edgeFade = c.edgeFade;
        recipe.lightGroup = c.lightGroup;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        const std::vector<Vertex> v = vertices(tags[0]);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(alphaOf(v[i]), c.alphas[i]) << c.edgeFade << " " << c.lightGroup << " " << i;
    }
}

TEST_F(PrimModels, AClosedRingWithOneRowFadesOnlyItsFirstRowEdge) {
    recipe.rows = 1;
    recipe.lastRow = 0;
    recipe.edgeFade = true;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 8u);
    for (size_t i = 0; i < tags.size(); ++i) {
        const std::vector<Vertex> v = vertices(tags[i]);
        // The first and last faces are written c1, c3, c0, c2.
        const bool turned = i == 0 || i == tags.size() - 1;
        const uint32_t top[2] = {turned ? 2u : 0u, turned ? 0u : 1u};     // c0, c1
        const uint32_t bottom[2] = {turned ? 3u : 2u, turned ? 1u : 3u};  // c2, c3
        EXPECT_EQ(alphaOf(v[top[0]]), 0u) << i;
        EXPECT_EQ(alphaOf(v[top[1]]), 0u) << i;
        EXPECT_EQ(alphaOf(v[bottom[0]]), 0xFFu) << i;
        EXPECT_EQ(alphaOf(v[bottom[1]]), 0xFFu) << i;
    }
}

TEST_F(PrimModels, ADomeWithEdgeFadeClearsItsLastBandsLowerCornersAndKeepsThePole) {
    recipe.format = 2;
    recipe.rows = 6;
    recipe.lastRow = 2;  // the top half
    recipe.edgeFade = true;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 8u * 3u);
    for (uint32_t j = 0; j < 8; ++j) {
        const std::vector<Vertex> fan = vertices(tags[j]);
        ASSERT_EQ(fan.size(), 3u);
        for (const Vertex& v : fan) EXPECT_EQ(alphaOf(v), 0xFFu);
        const std::vector<Vertex> band = vertices(tags[16 + j]);
        ASSERT_EQ(band.size(), 4u);
        // The first column's face of the last stack is written c1, c3, c0, c2.
        const uint32_t c0 = j == 0 ? 2 : 0, c1 = j == 0 ? 0 : 1, c2 = j == 0 ? 3 : 2, c3 = j == 0 ? 1 : 3;
        EXPECT_EQ(alphaOf(band[c2]), 0u);
        EXPECT_EQ(alphaOf(band[c3]), 0u);
        EXPECT_EQ(alphaOf(band[c0]), 0xFFu);
        EXPECT_EQ(alphaOf(band[c1]), 0xFFu);
    }
    // The whole spheroid has no cut border: 8 triangles at each pole, 8 x 4 bands between, and
    // with the edge fade every corner keeps its alpha.
    recipe.lastRow = 5;
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> whole = draw(g);
    ASSERT_EQ(whole.size(), 8u + 8u * 4u + 8u);
    for (uint32_t i = 0; i < whole.size(); ++i) {
        const std::vector<Vertex> v = vertices(whole[i]);
        EXPECT_EQ(v.size(), i < 8 || i >= 40 ? 3u : 4u) << i;
        for (const Vertex& corner : v) EXPECT_EQ(alphaOf(corner), 0xFFu) << i;
    }
}

// A band below the top pole on a partial arc: slices 2-3 of 8, stacks 1-3 of 4 (two bands and
// the bottom pole fan). The column borders fade on every stack, the first band's upper corners
// fade, the last stack is a pole fan and keeps its upper corners; the faces (j0, i1) and
// (j1, i0) turn, and here only (j1, i0) is a band.
TEST_F(PrimModels, APartialSpheroidBandFadesItsBordersAndTurnsItsLastColumnsFirstFace) {
    recipe = spheroidRecipe(2, 8, 4, 2.0f, 1.0f);
    recipe.first = 2;
    recipe.last = 3;
    recipe.firstRow = 1;
    recipe.lastRow = 3;
    recipe.edgeFade = true;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 6u);  // stacks 1, 2, 3 x slices 2, 3
    // Alphas in the order written (0xFF the particle's own alpha, 0 faded).
    const std::vector<std::vector<uint32_t>> alphas = {
        {0, 0, 0, 0xFF},     // stack 1, slice 2: c0 c1 c2 c3, only c3 kept
        {0, 0, 0, 0xFF},     // stack 1, slice 3: turned c1 c3 c0 c2, only c2 kept
        {0, 0xFF, 0, 0xFF},  // stack 2, slice 2: the first column's corners fade
        {0xFF, 0, 0xFF, 0},  // stack 2, slice 3: the last column's corners fade
        {0, 0xFF, 0xFF},     // bottom fan, slice 2: c0 c1 pole
        {0xFF, 0, 0xFF},     // bottom fan, slice 3
    };
    std::vector<std::vector<Vertex>> faces;
    for (const PrimTag& t : tags) faces.push_back(vertices(t));
    for (size_t f = 0; f < faces.size(); ++f) {
        ASSERT_EQ(faces[f].size(), alphas[f].size()) << f;
        for (size_t i = 0; i < faces[f].size(); ++i)
            EXPECT_EQ(alphaOf(faces[f][i]), alphas[f][i]) << f << " " << i;
    }
    // The turned face starts on the upper ring's third point and writes the two shared points of
    // slice 2's face (its c1 and c3) third and fourth.
    auto same = [](const Vertex& a, const Vertex& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    EXPECT_TRUE(same(faces[1][2], faces[0][1]));
    EXPECT_TRUE(same(faces[1][3], faces[0][3]));
    EXPECT_FALSE(same(faces[1][0], faces[0][1]));
    // The unturned face of stack 2, slice 3 starts on the shared point.
    EXPECT_TRUE(same(faces[3][0], faces[2][1]));
}

TEST_F(PrimModels, ViewFadeFactorsStayWithinTheirRangeWhateverTheEase) {
    S s;
    s.mPrimFlags = 0;
    s.mViewFadeAngle0 = 0.0f;
    s.mViewFadeAngle1 = 3.1415927f;
    const JxVector3 eye{0.0f, 0.0f, 10.0f, 0.0f}, at{0.0f, 0.0f, 0.0f, 0.0f};
    const JxVector3 tilted = {0.0f, std::sin(1.0f), std::cos(1.0f), 0.0f};  // 1 radian off the eye line
    struct Case {
        float a, b;
        uint32_t flags;
        int32_t expected;
    } cases[] = {
        {2.0f, 2.0f, 0, 256},   // the curve overshoots 1 there: held at 256
        {-2.0f, -2.0f, 0, 0},   // and undershoots 0: held at 0
        {-2.0f, -2.0f, 4, 256}, // inverted from below 0
    };
    for (const Case& c : cases) {
        s.mPrimFlags = c.flags << 28;
        s.mViewFadeEaseA = c.a;
        s.mViewFadeEaseB = c.b;
        const int32_t f = primViewFadeFactor(s, at, tilted, eye);
        EXPECT_EQ(f, c.expected) << c.a << " " << c.flags;
    }
    // Equal angles: 256 up to the angle, 0 above it.
    s.mPrimFlags = 0;
    s.mViewFadeAngle0 = s.mViewFadeAngle1 = 0.5f;
    EXPECT_EQ(primViewFadeFactor(s, at, {0.0f, 0.0f, 1.0f, 0.0f}, eye), 256);
    EXPECT_EQ(primViewFadeFactor(s, at, tilted, eye), 0);
    // An eye on the point itself: no line to it, so the cosine is 0 and the angle a right one.
    EXPECT_EQ(primViewFadeFactor(s, at, {0.0f, 0.0f, 1.0f, 0.0f}, at), 0);
    s.mPrimFlags = 4u << 28;
    EXPECT_EQ(primViewFadeFactor(s, at, {0.0f, 0.0f, 1.0f, 0.0f}, at), 256);
    s.mViewFadeAngle0 = s.mViewFadeAngle1 = 1.6f;  // just past the right angle
    EXPECT_EQ(primViewFadeFactor(s, at, {0.0f, 0.0f, 1.0f, 0.0f}, at), 0);
}

TEST_F(PrimModels, AViewFadedSpheroidNeverWrapsItsAlpha) {
    recipe.format = 2;
    recipe.viewFade = 1;
    recipe.rows = 6;
    recipe.lastRow = 5;
    recipe.divisions = 12;
    recipe.last = 11;
    recipe.shape[0] = recipe.shape[2] = 10.0f;
    recipe.shape[3] = 0.0f;
    // An ease that rises past 1 between the angles (to 1.66 at t = 2 - sqrt 2).
    recipe.fadeAngles[0] = 0.0f;
    recipe.fadeAngles[1] = 1.5707964f;
    recipe.fadeAngles[2] = 2.0f;
    recipe.fadeAngles[3] = 2.0f;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const JxVector3 eye{0.0f, 0.0f, -100.0f, 0.0f};
    uint32_t over = 0;
    for (const Vertex& v : allVertices(draw(g))) {
        // The unit sphere's normal is the point itself; the eye looks along +z.
        const float nx = v.x / 10.0f, ny = v.y / 10.0f, nz = v.z / 10.0f;
        float dx = eye.x - v.x, dy = eye.y - v.y, dz = eye.z - v.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= d, dy /= d, dz /= d;
        const float angle = std::acos(std::min(1.0f, std::fabs(dx * nx + dy * ny + dz * nz)));
        const float t = (1.5707964f - angle) / 1.5707964f;
        const float e = t * t * t - 6.0f * t * t + 6.0f * t;
        if (angle > 0.0f && angle < 1.5707964f && e > 1.001f) {
            ++over;
            EXPECT_EQ(alphaOf(v), 0xFFu) << angle;
        }
    }
    EXPECT_GT(over, 8u);
}

// A spheroid scaled along x takes its view-fade normals through the normal rows r / |r|^2 of the
// instance matrix, the local point as the direction: n = (p.x / sx, p.y, p.z); a row shorter than
// 0.01 stands as its axis times 100.
TEST_F(PrimModels, ASpheroidsViewFadeNormalsGoThroughTheNormalRows) {
    for (const float sx : {2.0f, 0.005f}) {
        SCOPED_TRACE(sx);
        recipe = spheroidRecipe(2, 8, 4, 1.0f, 1.0f);
        recipe.shape[3] = 0.5f;  // centre
        recipe.viewFade = 1;
        recipe.scale[0] = sx;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<Vertex> all = allVertices(draw(g));
        ASSERT_FALSE(all.empty());
        const double kx = sx < 0.01f ? 100.0 : 1.0 / double(sx);
        for (const Vertex& v : all) {
            const double lx = double(v.x) / sx, ly = v.y, lz = v.z;  // the local point
            double nx = lx * kx, ny = ly, nz = lz;
            const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= nl, ny /= nl, nz /= nl;
            const double dx = -double(v.x), dy = -double(v.y), dz = -100.0 - double(v.z);
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double cosine = std::fabs((dx * nx + dy * ny + dz * nz) / d);
            const double angle = std::acos(std::min(1.0, cosine));
            double e = 0.0;
            if (angle <= 0.5) {
                e = 1.0;
            } else if (angle < 1.0) {
                const double t = (1.0 - angle) / 0.5;
                e = -2.0 * t * t * t + 3.0 * t * t;
            }
            const int32_t alpha = (0xFF * int32_t(e * 256.0)) >> 8;
            EXPECT_NEAR(int32_t(alphaOf(v)), alpha, 1) << lx << " " << ly << " " << lz << " angle " << angle;
        }
    }
}

// A cylinder around X seen from the eye at (0, 0, -100): each ring point's factor follows the
// angle between its radial normal and the line to the eye, 1 up to 0.5 rad, 0 from 1 rad and the
// ease (0, 1) between; flag 2 keeps the cosine's sign (the far side turns away), flag 4 inverts.
TEST_F(PrimModels, ARingBandViewFadeFollowsTheAngleOfItsNormalToTheEye) {
    // Bands along axis 0: a cylinder (equal radii, radial normal), cones widening and narrowing
    // along the axis (the normal leans back by the radius change over the height), one barely
    // widening, and a flat ring (equal offsets, the normal along the axis).
    struct Shape {
        float ra, rb, oa, ob;
    } shapes[] = {{1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 3.0f, 0.0f, 1.0f}, {3.0f, 1.0f, 0.0f, 2.0f},
                  {1.0f, 1.05f, 0.0f, 1.0f}, {1.0f, 2.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 0.0f, 0.0f}};
    for (const Shape& sh : shapes) {
        for (const uint32_t flags : {1u, 2u, 4u, 6u}) {
            SCOPED_TRACE(::testing::Message() << "flags " << flags << " radii " << sh.ra << " " << sh.rb
                                              << " offsets " << sh.oa << " " << sh.ob);
            recipe = {};
            recipe.ringAxis = 0;
            recipe.viewFade = flags;
            recipe.rows = 1;
            recipe.lastRow = 0;
            recipe.shape[0] = sh.ra;
            recipe.shape[1] = sh.rb;
            recipe.shape[2] = sh.oa;
            recipe.shape[3] = sh.ob;
            PM* g = play();
            ASSERT_NE(g, nullptr);
            emit(g);
            const std::vector<PrimTag> tags = draw(g);
            ASSERT_EQ(tags.size(), 8u);
            for (uint32_t j = 0; j < 8; ++j) {
                const std::vector<Vertex> v = vertices(tags[j]);
                ASSERT_EQ(v.size(), 4u);
                // c0, c1 on ring A, c2, c3 on ring B; point i at (i - 4) / 8 of a turn.
                for (uint32_t corner = 0; corner < 4; ++corner) {
                    const uint32_t point = j + (corner & 1);
                    const double turn = 6.283185307179586 * double(int32_t(point % 8) - 4) / 8.0;
                    const double s = std::sin(turn), c = std::cos(turn);
                    const double r = corner < 2 ? sh.ra : sh.rb;
                    const double px = corner < 2 ? sh.oa : sh.ob;
                    ASSERT_NEAR(v[corner].x, px, 1e-5);
                    ASSERT_NEAR(v[corner].y, r * c, 1e-5);
                    ASSERT_NEAR(v[corner].z, r * s, 1e-5);
                    // The surface normal of the band at that angle.
                    const double dr = double(sh.rb) - sh.ra, dh = double(sh.ob) - sh.oa;
                    double nx = 0.0, ny = c, nz = s;
                    if (std::fabs(dr) < 0.01) {
                    } else if (std::fabs(dh) < 0.01) {
                        nx = 1.0;
                        ny = nz = 0.0;
                    } else {
                        nx = -dr / dh;
                    }
                    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
                    const double dx = -px, dy = -r * c, dz = -100.0 - r * s;
                    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    double cosine = (dx * nx + dy * ny + dz * nz) / (d * nl);
                    if (!(flags & 2)) cosine = std::fabs(cosine);
                    const double angle = std::acos(std::clamp(cosine, -1.0, 1.0));
                    double e = 0.0;
                    if (angle <= 0.5) {
                        e = 1.0;
                    } else if (angle < 1.0) {
                        const double t = (1.0 - angle) / 0.5;
                        e = -2.0 * t * t * t + 3.0 * t * t;
                    }
                    if (flags & 4) e = 1.0 - e;
                    const int32_t factor = int32_t(e * 256.0);
                    const int32_t alpha = (0xFF * factor) >> 8;
                    EXPECT_NEAR(int32_t(alphaOf(v[corner])), alpha, 1)
                        << j << " " << corner << " angle " << angle;
                }
            }
        }
    }
}

// A spheroid's two fans close on its poles: the top one at centre + h, the bottom one at
// centre - h along the ring axis.
TEST_F(PrimModels, SpheroidFansCloseOnTheirOwnPoles) {
    recipe = spheroidRecipe(2, 8, 4, 1.0f, 2.0f);
    recipe.shape[3] = 1.0f;  // centre
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 32u);
    float low = 1e9f, high = -1e9f;
    for (const Vertex& v : allVertices(tags)) {
        low = std::min(low, v.z);
        high = std::max(high, v.z);
    }
    EXPECT_FLOAT_EQ(high, 3.0f);
    EXPECT_FLOAT_EQ(low, -1.0f);
}

// An arc that starts past column 0 fades its first column's border with the edge fade even when
// it runs on to the ring's last column.
TEST_F(PrimModels, AnArcStartingPastColumnZeroFadesItsFirstBorder) {
    recipe.divisions = 8;
    recipe.first = 2;
    recipe.last = 7;
    recipe.rows = 1;
    recipe.lastRow = 0;
    recipe.edgeFade = true;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 6u);
    // The first face is turned: corners 1, 3, 0, 2. Its top row and its first column fade, so
    // only corner 3 keeps its alpha.
    const std::vector<Vertex> first = vertices(tags.front());
    EXPECT_EQ(alphaOf(first[0]), 0u);
    EXPECT_EQ(alphaOf(first[1]), 0xFFu);
    EXPECT_EQ(alphaOf(first[2]), 0u);
    EXPECT_EQ(alphaOf(first[3]), 0u);
}

// The row repeat of a textured ring band restarts v every repeat + 1 rows, counted from row 0.
TEST_F(PrimModels, RepeatedRingTexturesFollowTheRow) {
    recipe.format = 1;
    recipe.repeatV = 1;
    recipe.divisions = 4;
    recipe.last = 0;
    recipe.rows = 4;
    recipe.lastRow = 3;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const std::vector<Vertex> v = vertices(tags[k]);
        const int16_t top = (k % 2) ? 2048 : 0, bottom = int16_t(top + 2048);
        EXPECT_EQ(v[0].v, top);
        EXPECT_EQ(v[1].v, top);
        EXPECT_EQ(v[2].v, bottom);
        EXPECT_EQ(v[3].v, bottom);
    }
}

// Every vertex carries the vertex tag's low half, the instance size less 32768 and the
// particle's variation byte.
TEST_F(PrimModels, VerticesCarryTheTagTheOffsetSizeAndTheVariationByte) {
    for (const uint32_t format : {0u, 2u, 4u}) {
        SCOPED_TRACE(format);
        recipe = format == 2 ? spheroidRecipe(2, 4, 3, 1.0f, 1.0f) : Recipe{};
        recipe.format = format;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        p->flags = (p->flags & ~Particle::kVariationMask) | 0x5Au << 16;
        ModelInstanceParam param{};
        ASSERT_TRUE(p->fillModelParam(&param, 1.0f, 256, 256));
        ASSERT_GT(param.size, 0);
        const std::vector<Vertex> all = allVertices(draw(g));
        ASSERT_FALSE(all.empty());
        for (const Vertex& v : all) {
            EXPECT_EQ(v.tag, 0xABCDu);
            EXPECT_EQ(v.size, int16_t(param.size - 32768));
            EXPECT_EQ(v.variation, 0x5Au);
        }
    }
}

// ---- textures ----------------------------------------------------------------------------------

TEST_F(PrimModels, UvRectanglesAreTheUnitSquareOrMirroredAndTurnedByThePatternFlags) {
    PM* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    float r[8];
    EXPECT_FALSE(g->calcUvRect(p, r));
    const float unit[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(r[i], unit[i]) << i;
    PM::bodyOf(p)->patternFlags = 0x100 | 0x200 | 0x1000;
    EXPECT_TRUE(g->calcUvRect(p, r));
    // Mirrored: ua = 1, ub = 0, va = 1, vb = 0; turned: (ub, va), (ub, vb), (ua, va), (ua, vb).
    const float turned[8] = {0, 1, 0, 0, 1, 1, 1, 0};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(r[i], turned[i]) << i;
}

TEST_F(PrimModels, RepeatedRingTexturesFollowTheAbsoluteColumn) {
    recipe.format = 1;
    recipe.repeatU = 1;
    recipe.first = 3;
    recipe.last = 4;
    recipe.rows = 1;
    recipe.lastRow = 0;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 2u);
    // Column 3 is the second half of a repeat, column 4 the first.
    const std::vector<Vertex> a = vertices(tags[0]), b = vertices(tags[1]);
    EXPECT_EQ(a[0].u, 2048);
    EXPECT_EQ(a[1].u, 4096);
    EXPECT_EQ(b[0].u, 0);
    EXPECT_EQ(b[1].u, 2048);
    EXPECT_EQ(a[0].v, 0);
    EXPECT_EQ(a[2].v, 4096);
    // The textured formats carry the batch's material slot; bits 2-4 are clear, 0-1 set.
    EXPECT_EQ(tags[0].header & 0x1F, 3u);
}

// One face through the shared emission step: texture coordinates scaled by 4096 and truncated
// toward zero into 16 bits; the sort word keeps the particle's first command word but for bits
// 2-4 and 16-25, which take 3 in bits 0-1 and, textured, the batch's material slot.
TEST_F(PrimModels, EmittedFacesTruncateTheirCoordinatesAndTakeTheMaterialSlot) {
    PM* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    p->word0 = 0xFFFFFFFFu;
    p->word1 = 0;
    rec.beginFrame();
    cPrim* batch = sPrimitive::getInstance()->beginPrim(rec.context.draw, 3, 0);
    ASSERT_EQ(batch, &rec.batch());
    int texture = 0;
    const uint32_t slot = batch->setTextures(&texture, nullptr, nullptr, nullptr);
    ASSERT_NE(slot, 0u);
    S settings;
    PrimModelInstance instance;
    instance.drawPriority = 7;
    const ModelInstanceMatrix matrix{};
    PrimGeometryCall call;
    call.settings = &settings;
    call.batch = batch;
    call.particle = p;
    call.param = &instance;
    call.matrix = &matrix;
    FaceCorner c[4] = {};
    const float u[4] = {0.5f, -0.25f, 1.99999f, 8.0f};
    const float v[4] = {1.0f, -1.99999f, 0.0f, -8.0f};
    const int16_t wantU[4] = {2048, -1024, 8191, -32768};
    const int16_t wantV[4] = {4096, -8191, 0, -32768};
    for (uint32_t i = 0; i < 4; ++i) {
        c[i].u = u[i];
        c[i].v = v[i];
    }
    const FaceCorner* order[4] = {&c[0], &c[1], &c[2], &c[3]};
    emitFace(call, order, 4, true);
    emitFace(call, order, 4, false);
    const std::vector<PrimTag> tags = rec.tags();
    ASSERT_EQ(tags.size(), 2u);
    // (The command list clears the top two bits of the word it copies.)
    EXPECT_EQ(tags[0].header, 0x3C00FFE3u | (slot & 0x3FFu) << 16);
    EXPECT_EQ(tags[1].header, 0x3C00FFE3u);
    EXPECT_EQ((tags[0].sortKey >> 12) & 0x7FFF, 7u);
    const std::vector<Vertex> textured = vertices(tags[0]), plain = vertices(tags[1]);
    ASSERT_EQ(textured.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(textured[i].u, wantU[i]) << u[i];
        EXPECT_EQ(textured[i].v, wantV[i]) << v[i];
        EXPECT_EQ(plain[i].u, 0);  // the untextured formats give no coordinates
        EXPECT_EQ(plain[i].v, 0);
    }
}

TEST_F(PrimModels, TexturedSpheroidPolesTakeTheMiddleOfTheirEdge) {
    recipe.format = 3;
    recipe.rows = 4;
    recipe.lastRow = 3;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 8u * 4u);
    const std::vector<Vertex> top = vertices(tags[0]);  // c2, c1 (pole), c3
    EXPECT_EQ(top[1].u, 2048);
    EXPECT_EQ(top[1].v, 0);  // R1.v
    const std::vector<Vertex> band = vertices(tags[8]);
    EXPECT_EQ(band[0].u, 0);
    EXPECT_EQ(band[1].u, 4096);
    EXPECT_EQ(band[2].v, 4096);
    const std::vector<Vertex> bottom = vertices(tags.back());  // c0, c1, c2 (pole)
    EXPECT_EQ(bottom[2].u, 2048);
    EXPECT_EQ(bottom[2].v, 4096);  // R2.v
}

// Texture repeats over the spheroid grid, the unit square as the rectangle: each repeat spans
// U + 1 slices and V + 1 stacks counted from slice and stack 0. In the turned layout the slices run
// along v and the stacks along u, and with no slice repeat every face spans the whole rectangle
// whatever the stack repeat.
TEST_F(PrimModels, TexturedSpheroidRepeatsCountFromTheFirstSliceAndStack) {
    recipe = spheroidRecipe(3, 8, 8, 2.0f, 1.0f);
    recipe.repeatU = 3;
    recipe.repeatV = 1;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 64u);
    // Slice 5 is the second quarter of a repeat; stack 4 the first half, stack 5 the second.
    const std::vector<Vertex> s4 = vertices(tags[4 * 8 + 5]), s5 = vertices(tags[5 * 8 + 5]);
    ASSERT_EQ(s4.size(), 4u);
    EXPECT_EQ(s4[0].u, 1024);
    EXPECT_EQ(s4[1].u, 2048);
    EXPECT_EQ(s4[2].u, 1024);
    EXPECT_EQ(s4[0].v, 0);
    EXPECT_EQ(s4[2].v, 2048);
    EXPECT_EQ(s5[0].v, 2048);
    EXPECT_EQ(s5[2].v, 4096);
    // Starting at slice 3 with a repeat of two slices: the first face starts mid-rectangle.
    recipe.first = 3;
    recipe.repeatU = 1;
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    tags = draw(g);
    ASSERT_EQ(tags.size(), 5u * 8u);
    const std::vector<Vertex> first = vertices(tags[5 * 2]), next = vertices(tags[5 * 2 + 1]);
    EXPECT_EQ(first[0].u, 2048);
    EXPECT_EQ(first[1].u, 4096);
    EXPECT_EQ(next[0].u, 0);
    EXPECT_EQ(next[1].u, 2048);
    // Turned: R0..R3 = (1, 0), (1, 1), (0, 0), (0, 1) on c0..c3 of every band face.
    recipe = spheroidRecipe(3, 8, 8, 2.0f, 1.0f);
    recipe.repeatV = 2;
    g = play();
    ASSERT_NE(g, nullptr);
    PM::bodyOf(emit(g))->patternFlags = 0x1000;
    tags = draw(g);
    ASSERT_EQ(tags.size(), 64u);
    for (uint32_t i = 8; i < 56; ++i) {
        const std::vector<Vertex> v = vertices(tags[i]);
        ASSERT_EQ(v.size(), 4u);
        const int16_t u[4] = {4096, 4096, 0, 0}, w[4] = {0, 4096, 0, 4096};
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(v[k].u, u[k]) << i << " " << k;
            EXPECT_EQ(v[k].v, w[k]) << i << " " << k;
        }
    }
}

TEST_F(PrimModels, PlanarMappingShowsTheSamePictureOnBothHalvesAndAnyVariantTakesIt) {
    for (const uint32_t variant : {1u, 2u}) {
        SCOPED_TRACE(variant);
        recipe = spheroidRecipe(3, 8, 4, 5.0f, 3.0f);
        recipe.variant = variant;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 8u * 4u);
        for (const Vertex& v : allVertices(tags)) {
            // Seen down the axis: (x, y) / E mapped from -1..1 onto 0..1, whatever the height.
            EXPECT_NEAR(v.u / 4096.0f, (v.y / 5.0f + 1.0f) * 0.5f, 2e-3f);
            EXPECT_NEAR(v.v / 4096.0f, (v.x / 5.0f + 1.0f) * 0.5f, 2e-3f);
        }
        EXPECT_EQ(vertices(tags[0])[1].u, 2048);  // the top pole: the picture's centre
        EXPECT_EQ(vertices(tags[0])[1].v, 2048);
    }
}

// The planar mapping's coordinates depend on the grid and the rectangle only: texture repeats,
// the view-fade builder and other radii leave every one as it is. Turned, each face carries the
// whole rectangle: the upper ring at u = 1, the lower at 0, the first slice at v = 0 and the next
// at 1; the top pole at (1, 1), the bottom at (0, 0).
TEST_F(PrimModels, PlanarCoordinatesIgnoreRepeatsFadesAndSizeAndTurnWithTheLayout) {
    auto coordinates = [&](const Recipe& r, uint32_t patternFlags) {
        recipe = r;
        PM* g = play();
        EXPECT_NE(g, nullptr);
        std::vector<std::pair<int16_t, int16_t>> out;
        if (!g) return out;
        PM::bodyOf(emit(g))->patternFlags = patternFlags;
        for (const Vertex& v : allVertices(draw(g))) out.emplace_back(v.u, v.v);
        return out;
    };
    Recipe base = spheroidRecipe(3, 8, 4, 5.0f, 3.0f);
    base.variant = 1;
    const auto plain = coordinates(base, 0);
    ASSERT_EQ(plain.size(), 8u * 3u * 2u + 8u * 4u * 2u);
    Recipe other = base;
    other.repeatU = 2;
    other.repeatV = 1;
    EXPECT_EQ(coordinates(other, 0), plain) << "repeats";
    other = base;
    other.viewFade = 1;
    EXPECT_EQ(coordinates(other, 0), plain) << "view fade";
    other = base;
    other.shape[0] = 9.0f;
    other.shape[2] = 1.0f;
    other.shape[3] = 4.0f;
    EXPECT_EQ(coordinates(other, 0), plain) << "shape";
    // Turned.
    recipe = base;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    PM::bodyOf(emit(g))->patternFlags = 0x1000;
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 32u);
    using UV = std::pair<int16_t, int16_t>;
    const std::vector<UV> top = {{0, 0}, {4096, 4096}, {0, 4096}};  // c2, the pole, c3
    const std::vector<UV> band = {{4096, 0}, {4096, 4096}, {0, 0}, {0, 4096}};
    const std::vector<UV> bottom = {{4096, 0}, {4096, 4096}, {0, 0}};  // c0, c1, the pole
    for (uint32_t i = 0; i < tags.size(); ++i) {
        std::vector<UV> got;
        for (const Vertex& v : vertices(tags[i])) got.emplace_back(v.u, v.v);
        EXPECT_EQ(got, i < 8 ? top : i < 24 ? band : bottom) << i;
    }
}

// ---- the builder choice ------------------------------------------------------------------------

TEST_F(PrimModels, ModelFormatsPastFiveAndAMissingScratchDrawNothing) {
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    EXPECT_EQ(draw(g).size(), 16u);
    for (uint8_t format = 6; format < 16; ++format) {
        g->mModelFormat = format;
        EXPECT_TRUE(draw(g).empty()) << int(format);
    }
    g->mModelFormat = 0;
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    g->draw(&rec.context.draw, 256, nullptr);
    EXPECT_TRUE(rec.tags().empty());
}

TEST_F(PrimModels, FormatsFollowTheFadeFlagAndTheFadeCanHideTheWholeDraw) {
    recipe.flags = 1;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, PM::kFormatModelsFaded);
    emit(g);
    camera({0.0f, 0.0f, -5.0f, 0.0f});  // within the fade's near distance
    EXPECT_EQ(draw(g).size(), 16u);
    camera({0.0f, 0.0f, -50.0f, 0.0f});  // past its far end
    EXPECT_TRUE(draw(g).empty());
    recipe.flags = 0;
    g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, PM::kFormatModels);
}

TEST_F(PrimModels, TransparentParticlesTakeNoVertexMemory) {
    PM* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    draw(g, 0);
    EXPECT_TRUE(rec.tags().empty());
    EXPECT_EQ(rec.batch().getVertexWindow().getUsed(), 0u);
}

// The level of detail thins the particles by the low bits of their index: level 1 skips the odd
// ones, level 3 keeps every fourth. The first two particles trade indices, so the head of the
// list (at x 0) has an odd one and is skipped like the rest.
TEST_F(PrimModels, TheLevelOfDetailDrawsOnlyParticlesWhoseIndexBitsItLeavesClear) {
    recipe.budget = 8;
    struct Case {
        const char* name;
        float start, length;  // the band of LOD type 0, the camera 100 away
        std::vector<int> drawn;
    } cases[] = {{"level 0", 1e6f, 1e6f, {0, 1, 2, 3, 4, 5, 6, 7}},
                 {"level 1", 0.0f, 1e6f, {1, 2, 4, 6}},
                 {"level 3", 0.0f, 1.0f, {1, 4}}};
    for (const Case& c : cases) {
        PM* g = play();
        ASSERT_NE(g, nullptr);
        g->mLodWord &= ~0xF00u;  // LOD type 0
        effects.setLODRange(0, JxVector2{c.start, c.length});
        Particle* made[8];
        for (int i = 0; i < 8; ++i)
            ASSERT_NE(made[i] = emit(g, {10.0f * float(i), 0.0f, 0.0f, 0.0f}), nullptr);
        ASSERT_EQ(g->getActiveHead(), made[0]);
        std::swap(made[0]->index, made[1]->index);
        std::vector<int> drawn;
        for (const PrimTag& t : draw(g)) {
            const int particle = int(std::lround(vertices(t)[0].x / 10.0f));
            if (drawn.empty() || drawn.back() != particle) drawn.push_back(particle);
        }
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

// The depth key of a face: the draw's priority for every face, or the face's own depth when the
// priority asks for one; a generator behind the sort plane draws none of its faces. (The recording
// batch is given no view, so its sort plane keys a point by -z.)
TEST_F(PrimModels, EveryFaceTakesTheDrawPriorityAndANegativeOneSkipsTheDraw) {
    recipe.fixedPriority = 1234;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    // The band spans z -50 to -49; its rows start at -50 and -49.5.
    emit(g, {0.0f, 0.0f, -50.0f, 0.0f});
    auto keyOf = [](const PrimTag& t) { return int32_t((t.sortKey >> 12) & 0x7FFF); };
    // The fixed priority of the block (flag bit 1), whatever the face's depth.
    g->mParticleFlags = (g->mParticleFlags & ~0x43u) | 0x2u;
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 16u);
    for (const PrimTag& t : tags) EXPECT_EQ(keyOf(t), 1234);
    // One above the highest key (but not the per-face one) is held at 32766.
    recipe.fixedPriority = 40000;
    PM* high = play();
    ASSERT_NE(high, nullptr);
    emit(high, {0.0f, 0.0f, -50.0f, 0.0f});
    high->mParticleFlags = (high->mParticleFlags & ~0x43u) | 0x2u;
    tags = draw(high);
    ASSERT_EQ(tags.size(), 16u);
    for (const PrimTag& t : tags) EXPECT_EQ(keyOf(t), 32766);
    // Starting the second effect ended the first: the rest plays a new one of the first block.
    recipe.fixedPriority = 1234;
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g, {0.0f, 0.0f, -50.0f, 0.0f});
    // A key per face (flag bit 0), taken at its first corner: 50 for the first row, 49 for the
    // second.
    g->mParticleFlags = (g->mParticleFlags & ~0x43u) | 0x1u;
    tags = draw(g);
    ASSERT_EQ(tags.size(), 16u);
    uint32_t rowKeys[2] = {0, 0};
    for (const PrimTag& t : tags) {
        const float z = vertices(t)[0].z;
        const int32_t want = z < -49.75f ? 50 : 49;
        EXPECT_EQ(keyOf(t), want) << z;
        ++rowKeys[want - 49];
    }
    EXPECT_EQ(rowKeys[0], 8u);
    EXPECT_EQ(rowKeys[1], 8u);
    // The generator's own depth in a pass keyed by the sort plane, not clamped there: 30 with its
    // joint at z -30; at z +30 the key is -30 and no face is drawn, though the particle lies where
    // it was.
    g->mParticleFlags &= ~0x43u;
    g->mScenePass = 3;
    g->mpJoint->mMatrix.m[3][2] = -30.0f;
    tags = draw(g);
    ASSERT_EQ(tags.size(), 16u);
    for (const PrimTag& t : tags) EXPECT_EQ(keyOf(t), 30);
    g->mpJoint->mMatrix.m[3][2] = 30.0f;
    EXPECT_TRUE(draw(g).empty());
    EXPECT_EQ(rec.batch().getVertexWindow().getUsed(), 0u);
}

TEST_F(PrimModels, AFacingTypeOfOneTurnsTheMeshByTheCameraAsItIsInEveryCameraMode) {
    panelGrid(2, 1, 4.0f, 4.0f, -2.0f, 2.0f);
    camera({30.0f, 20.0f, -100.0f, 0.0f});  // a camera turned away from the axes
    JxMatrix44 cam;
    copyCameraMatrix(&cam.m[0][0], &rec.context.draw);
    const JxVector3 at{5.0f, 6.0f, 7.0f, 0.0f};
    // The panel's local corners, turned by the camera's rows and placed at the particle.
    auto expected = [&](float x, float y) {
        return JxVector3{at.x + x * cam.m[0][0] + y * cam.m[1][0], at.y + x * cam.m[0][1] + y * cam.m[1][1],
                         at.z + x * cam.m[0][2] + y * cam.m[1][2], 0.0f};
    };
    for (const uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(mode));
        recipe.facing = 1;
        recipe.cameraMode = mode;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g, at);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 2u);
        const std::vector<Vertex> v = vertices(tags[0]);
        // c0: s = -1/2 on edge A, c2 on edge B.
        const JxVector3 c0 = expected(-2.0f, -2.0f), c2 = expected(-2.0f, 2.0f);
        EXPECT_NEAR(v[0].x, c0.x, 1e-4f);
        EXPECT_NEAR(v[0].y, c0.y, 1e-4f);
        EXPECT_NEAR(v[0].z, c0.z, 1e-4f);
        EXPECT_NEAR(v[2].x, c2.x, 1e-4f);
        EXPECT_NEAR(v[2].y, c2.y, 1e-4f);
        EXPECT_NEAR(v[2].z, c2.z, 1e-4f);
    }
}

// ---- the particle step -------------------------------------------------------------------------

// Each step adds the scale vector's and the shape values' rates to the previous slot's values: two
// steps carry them twice.
TEST_F(PrimModels, EachStepAddsTheScaleAndShapeRatesToThePreviousValues) {
    recipe.scale[0] = 1.0f;
    recipe.scale[1] = 2.0f;
    recipe.scale[2] = 3.0f;
    const float scaleRate[3] = {0.5f, 0.25f, -0.25f};
    const float shapeRate[4] = {0.25f, 0.5f, -0.125f, 1.0f};
    std::memcpy(recipe.scaleRate, scaleRate, sizeof scaleRate);
    std::memcpy(recipe.shapeRate, shapeRate, sizeof shapeRate);
    PM* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    const PM::Body* body = PM::bodyOf(p);
    for (uint32_t slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(body->shape[slot].x, recipe.shape[0]);
        EXPECT_EQ(body->shape[slot].w, recipe.shape[3]);
        EXPECT_EQ(body->scaleVector[slot].y, 2.0f);
    }
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        p->beginMove(p->flags);
        ASSERT_TRUE(g->updateParticle(p));
        const uint32_t now = p->currentSlot();
        const JxVector3& v = body->scaleVector[now];
        EXPECT_EQ(v.x, 1.0f + n * scaleRate[0]);
        EXPECT_EQ(v.y, 2.0f + n * scaleRate[1]);
        EXPECT_EQ(v.z, 3.0f + n * scaleRate[2]);
        EXPECT_EQ(v.w, 0.0f);
        const float* shape = &body->shape[now].x;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(shape[i], recipe.shape[i] + n * shapeRate[i]) << i;
    }
}

// With kind-word bit 29 the step copies the new travel direction into the other slot too (no
// interpolation); without it the other slot keeps the last direction.
TEST_F(PrimModels, KindBit29CopiesTheDirectionIntoBothSlots) {
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        PM* g = play();
        ASSERT_NE(g, nullptr);
        if (copy) g->mKindWord |= 0x20000000u;
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        const JxVector3 stale{9.0f, 9.0f, 9.0f, 0.0f};
        p->dir[0] = p->dir[1] = stale;
        p->beginMove(p->flags);
        ASSERT_TRUE(g->updateParticle(p));
        const JxVector3& now = p->dir[p->currentSlot()];
        const JxVector3& before = p->dir[p->previousSlot()];
        EXPECT_NE(now.x, 9.0f);
        EXPECT_EQ(before.x, copy ? now.x : 9.0f);
        EXPECT_EQ(before.y, copy ? now.y : 9.0f);
        EXPECT_EQ(before.z, copy ? now.z : 9.0f);
    }
}

// The start takes the model word's rotation order and travel axis into the mode word; a travel
// axis other than 6 (none) turns the particles' travel flag on.
TEST_F(PrimModels, TheStartTakesTheRotationOrderAndTravelAxisOfTheModelWord) {
    for (const uint32_t axis : {6u, 2u}) {
        SCOPED_TRACE(axis);
        recipe.modelWordHigh = axis;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ((g->mModeWord >> 24) & 0xF, axis);
        EXPECT_EQ((g->mFrameFlags & 0x4000) != 0, axis != 6);
    }
}

// Camera mode bit 20 takes the camera times the particle matrix, else the particle matrix times
// the camera: with a scale of 2 along local x the first doubles each camera row's x component,
// the second the whole of camera row X.
TEST_F(PrimModels, TheCameraModeOrdersTheParticleMatrixAndTheCamera) {
    panelGrid(2, 1, 4.0f, 4.0f, -2.0f, 2.0f);
    recipe.scale[0] = 2.0f;
    recipe.facing = 1;
    camera({30.0f, 20.0f, -100.0f, 0.0f});
    JxMatrix44 cam;
    copyCameraMatrix(&cam.m[0][0], &rec.context.draw);
    const JxVector3 at{5.0f, 6.0f, 7.0f, 0.0f};
    for (const uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(mode));
        // The rows X and Y of the combined matrix.
        JxVector3 rx, ry;
        if (mode == 0) {
            rx = {2.0f * cam.m[0][0], 2.0f * cam.m[0][1], 2.0f * cam.m[0][2], 0.0f};
            ry = {cam.m[1][0], cam.m[1][1], cam.m[1][2], 0.0f};
        } else {
            rx = {2.0f * cam.m[0][0], cam.m[0][1], cam.m[0][2], 0.0f};
            ry = {2.0f * cam.m[1][0], cam.m[1][1], cam.m[1][2], 0.0f};
        }
        recipe.cameraMode = mode;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g, at);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 2u);
        const std::vector<Vertex> v = vertices(tags[0]);
        // Corners 0 and 2: local (-2, -2) and (-2, 2).
        for (const auto& [k, y] : {std::pair{0, -2.0f}, std::pair{2, 2.0f}}) {
            EXPECT_NEAR(v[k].x, at.x - 2.0f * rx.x + y * ry.x, 1e-4f) << k;
            EXPECT_NEAR(v[k].y, at.y - 2.0f * rx.y + y * ry.y, 1e-4f) << k;
            EXPECT_NEAR(v[k].z, at.z - 2.0f * rx.z + y * ry.z, 1e-4f) << k;
        }
    }
}

// ---- set-up checks and scratch -----------------------------------------------------------------

// Per-particle direction records (flag word bits 2 and 7) in a block that names no direction
// parameters: a particle is born with a zero record whatever its slot held before.
TEST_F(PrimModels, ParticleDirectionRecordsWithoutDirectionParametersAreZero) {
    recipe.flags = 0x84;
    PM* g = play();
    ASSERT_NE(g, nullptr);
    for (uint32_t i = 0; i < recipe.budget; ++i) {
        EmitDirection* record = g->getParticleEmitDirection(g->getParticleAt(i));
        ASSERT_NE(record, nullptr);
        std::memset(static_cast<void*>(record), 0x3F, sizeof *record);
    }
    const Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    const EmitDirection* record = g->getParticleEmitDirection(p);
    for (const JxVector3* v : {&record->local, &record->world[0], &record->world[1]}) {
        EXPECT_EQ(v->x, 0.0f);
        EXPECT_EQ(v->y, 0.0f);
        EXPECT_EQ(v->z, 0.0f);
        EXPECT_EQ(v->w, 0.0f);
    }
    // The particle is still drawn.
    EXPECT_FALSE(draw(g).empty());
}

TEST_F(PrimModels, GridsThatCannotBeBuiltAreRefusedAtInit) {
    struct Case {
        const char* name;
        uint32_t format;
        uint16_t divisions, rows, lastRow;
        bool ready;
    } cases[] = {
        {"ring band", 0, 8, 2, 1, true},
        {"ring band without divisions", 0, 0, 2, 1, false},
        {"ring band without rows", 0, 8, 0, 0, false},
        {"textured ring band without rows", 1, 8, 0, 0, false},
        {"ring band drawn past its rows", 0, 8, 2, 5, true},
        {"panel without divisions", 4, 0, 2, 1, false},
        {"textured panel without rows", 5, 8, 0, 0, false},
        {"spheroid", 2, 8, 2, 1, true},
        {"spheroid of one stack", 2, 8, 1, 0, false},
        {"spheroid drawn past its bottom", 2, 8, 4, 4, false},
        {"textured spheroid without divisions", 3, 0, 4, 3, false},
        {"no mesh of format 7", 7, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        recipe = {};
        recipe.format = c.format;
        recipe.divisions = c.divisions;
        recipe.rows = c.rows;
        recipe.lastRow = c.lastRow;
        EXPECT_EQ(play() != nullptr, c.ready) << c.name;
    }
}

TEST_F(PrimModels, TheScratchAskedForHoldsWhatEveryVariantWrites) {
    struct Case {
        uint32_t format, variant, viewFade;
        uint16_t first, last;
        uint32_t bytes;
    } cases[] = {
        {0, 0, 0, 0, 7, 16 * 18},
        {0, 0, 1, 0, 7, 16 * 18 + 80},
        {3, 1, 0, 0, 7, 16 * 18 + 144},
        {3, 2, 0, 0, 7, 16 * 18 + 144},  // as variant 1: the planar rows are written
        {3, 2, 1, 0, 7, 16 * 18 + 144 + 80},
        {4, 0, 0, 3, 2, 0},               // an empty column range asks for nothing
    };
    for (const Case& c : cases) {
        recipe = {};
        recipe.format = c.format;
        recipe.variant = c.variant;
        recipe.viewFade = c.viewFade;
        recipe.first = c.first;
        recipe.last = c.last;
        recipe.rows = 4;
        recipe.lastRow = 3;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(owner->mTempBuffRequest, c.bytes) << c.format << " " << c.variant;
        emit(g);
        // The draw stays within the request: a guard after it keeps its bytes.
        std::fill(scratch.begin(), scratch.end(), uint8_t(0xA5));
        const uint32_t guard = std::max(c.bytes, 1u);
        draw(g);
        for (uint32_t i = guard; i < guard + 256; ++i) ASSERT_EQ(scratch[i], 0xA5) << c.format << " " << c.variant << " " << i;
        if (c.bytes == 0) {
            EXPECT_TRUE(rec.tags().empty());
        }
    }
}

TEST_F(PrimModels, EveryVertexByteIsWrittenAndTheLitBytesHoldZeroVectors) {
    for (const uint32_t format : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(format);
        recipe = {};
        recipe.format = format;
        PM* g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        rec.prim.system.beginFrameFor(1);
        cPrimBufferManager* memory = rec.prim.system.getVertexManager();
        std::memset(memory->getStart(), 0xAB, memory->getTotalSize());
        for (const Vertex& v : allVertices(draw(g))) {
            for (uint8_t b : v.normal) EXPECT_EQ(b, 128);
            for (uint8_t b : v.tangent) EXPECT_EQ(b, 128);
            EXPECT_EQ(v.extra, 128);
            EXPECT_EQ(v.tag, 0xABCD);
            if (format % 2 == 0) {  // untextured: no coordinates
                EXPECT_EQ(v.u, 0);
                EXPECT_EQ(v.v, 0);
            }
        }
    }
}

// ---- the same bytes ------------------------------------------------------------------------------

uint64_t drawHash(PM* g, particletest::RecordingBatch& rec, std::vector<uint8_t>& scratch,
                  size_t* count) {
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    g->mLerpT = 0.5f;
    g->mLerpT256 = 128;
    g->draw(&rec.context.draw, 256, scratch.data());
    *count = rec.tags().size();
    return rec.hashTags();
}

TEST_F(PrimModels, ListsMovedOnFourThreadsDrawAsOnOne) {
    std::vector<rEffectList*> sources;
    uint32_t seed = 60;
    for (const uint32_t format : {0u, 1u, 2u, 3u, 4u, 5u})
        for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
            recipe = {};
            recipe.format = format;
            recipe.variant = format == 3 && flags;
            recipe.viewFade = format < 4 ? 1 : 0;
            recipe.fountain = true;
            recipe.seed = seed += 7;
            recipe.budget = 12;
            recipe.flags = flags;
            recipe.fadeNear = 80.0f;
            recipe.fadeFar = 140.0f;
            rEffectList* l = effecttest::loadList(primList(recipe));
            ASSERT_NE(l, nullptr);
            lists.push_back(l);
            sources.push_back(l);
        }
    auto run = [&](uint32_t threads) {
        std::vector<std::unique_ptr<uEffect>> owners;
        for (rEffectList* l : sources) {
            auto o = std::make_unique<uEffect>();
            o->setState(cUnit::kStateActive);
            o->startAt(l, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
            EXPECT_TRUE(o->isReady());
            owners.push_back(std::move(o));
        }
        const uint32_t n = uint32_t(owners.size());
        effecttest::onThreads(n, threads, [&](size_t i) {
            for (int f = 0; f < 40; ++f) effecttest::runFrame(owners[i].get());
        });
        std::vector<uint64_t> draws;
        for (auto& o : owners) {
            auto* g = dynamic_cast<PM*>(o->getGenerators());
            EXPECT_NE(g, nullptr);
            if (!g) continue;
            size_t count = 0;
            draws.push_back(drawHash(g, rec, scratch, &count));
            EXPECT_GT(count, 4u);
        }
        return draws;
    };
    const std::vector<uint64_t> one = run(1);
    EXPECT_EQ(one.size(), 12u);
    EXPECT_EQ(run(1), one);
    EXPECT_EQ(run(4), one);
}

}  // namespace primmodel
