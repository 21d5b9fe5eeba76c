/*
 * Plays small effect entries through the unit, draws them and compares the resulting commands and
 * raw vertex bytes with values worked out by hand. Most tests fill an Entry by parameter offset,
 * let the fixture play it on a list of points, draw once and read the tags back; vertices are read
 * at byte offsets, so a change of packing shows up as a failure. The fixture's batch keeps its
 * tags between draws, so a test that draws repeatedly resets the list first. The fade formula is
 * also tested alone, and running out of vertex memory has a setup of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/simple_effect.h"
#include "engine/effect/simple_effect_test_fixture.h"

namespace {

using simpletest::Entry;
using S = uSimpleEffect;

class SimpleEffectDraw : public simpletest::SimpleEffectFixture {
protected:
    // A unit with one particle at `point`, drawn once; its tags.
    std::vector<const PrimTag*> drawOne(uSimpleEffect& unit, const Entry& e, const JxVector3& point = {0, 0, 0, 0}) {
        play(unit, {e}, {point});
        drawUnit(unit);
        return tags();
    }
    // Copies the bytes out, so the offset needs no alignment; o counts from the start of the
    // vertex, not of the quad.
    static uint16_t u16(const uint8_t* v, uint32_t o) {
        uint16_t x;
        std::memcpy(&x, v + o, 2);
        return x;
    }
    // For the fields stored with a bias of 32768 or with a sign of their own.
    static int16_t s16(const uint8_t* v, uint32_t o) { return int16_t(u16(v, o)); }
    static float f32(const uint8_t* v, uint32_t o) {
        float x;
        std::memcpy(&x, v + o, 4);
        return x;
    }
    static uint32_t u32(const uint8_t* v, uint32_t o) {
        uint32_t x;
        std::memcpy(&x, v + o, 4);
        return x;
    }
};

// Callers add 0x100 for a flip in U, 0x200 for one in V and 0x1000 for the quarter turn to the
// default flags.
Entry billboard(uint16_t animFlags = 0x3) {
    Entry e;
    e.kind = S::kTypeBillboard;
    e.halves[S::kParamAnimFlags] = animFlags;
    return e;
}

// ---- billboards -----------------------------------------------------------------------------

TEST_F(SimpleEffectDraw, BillboardTexelsAndCornerBytes) {
    // The expected texels and corner bytes are listed in vertex order: top left, top right, bottom
    // left, bottom right.
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t pivotFlag;
        int32_t pivot[2];
        uint16_t texel[4][2];
        uint8_t corner[4][2];
    };
    // The pattern is at (64, 32) and measures 32 x 16. Plain corners are 128 plus or minus 4 and
    // 2, an eighth of the size. With a pivot the quad spans a quarter of the size from it: pivot 5
    // gives (0 - 5) >> 2 = -2, byte 126, and (32 - 5) >> 2 = 6, byte 134. Flips and the turn
    // change the texels only.
    const Case cases[] = {
        {"plain", 0x3, 0, {0, 0}, {{64, 32}, {96, 32}, {64, 48}, {96, 48}}, {{124, 130}, {132, 130}, {124, 126}, {132, 126}}},
        {"flip U", 0x103, 0, {0, 0}, {{95, 32}, {63, 32}, {95, 48}, {63, 48}}, {{124, 130}, {132, 130}, {124, 126}, {132, 126}}},
        {"flip V", 0x203, 0, {0, 0}, {{64, 47}, {96, 47}, {64, 31}, {96, 31}}, {{124, 130}, {132, 130}, {124, 126}, {132, 126}}},
        {"quarter turn", 0x1003, 0, {0, 0}, {{95, 32}, {96, 48}, {64, 32}, {65, 48}}, {{124, 130}, {132, 130}, {124, 126}, {132, 126}}},
        {"pivot (0, 0)", 0x3, S::kPivotVariant, {0, 0}, {{64, 32}, {96, 32}, {64, 48}, {96, 48}},
         {{128, 128}, {136, 128}, {128, 124}, {136, 124}}},
        {"pivot (-5, 0)", 0x3, S::kPivotVariant, {-5, 0}, {{64, 32}, {96, 32}, {64, 48}, {96, 48}},
         {{129, 128}, {137, 128}, {129, 124}, {137, 124}}},
        {"pivot (5, 0) rounds down", 0x3, S::kPivotVariant, {5, 0}, {{64, 32}, {96, 32}, {64, 48}, {96, 48}},
         {{126, 128}, {134, 128}, {126, 124}, {134, 124}}},
        {"pivot at the word's lowest wraps", 0x3, S::kPivotVariant, {INT32_MIN, INT32_MIN}, {{64, 32}, {96, 32}, {64, 48}, {96, 48}},
         {{128, 128}, {136, 128}, {128, 124}, {136, 124}}},
    };
    for (const Case& c : cases) {
        Entry e = billboard(c.flags);
        e.words[S::kParamFlags] = c.pivotFlag;
        // The pivot is signed in the table but stored as a raw word, which is how INT32_MIN gets
        // in unchanged.
        e.words[S::kParamPivot] = uint32_t(c.pivot[0]);
        e.words[S::kParamPivot + 4] = uint32_t(c.pivot[1]);
        uSimpleEffect unit;
        const auto t = drawOne(unit, e);
        // An assertion rather than an expectation, because the next line dereferences the first
        // tag.
        ASSERT_EQ(t.size(), 1u) << c.name;
        const uint8_t* v = vertexData(*t[0]);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(u16(v + 32 * i, 16), c.texel[i][0]) << c.name << " vertex " << i;
            EXPECT_EQ(u16(v + 32 * i, 18), c.texel[i][1]) << c.name << " vertex " << i;
            EXPECT_EQ(v[32 * i + 28], c.corner[i][0]) << c.name << " vertex " << i;
            EXPECT_EQ(v[32 * i + 29], c.corner[i][1]) << c.name << " vertex " << i;
        }
    }
}

TEST_F(SimpleEffectDraw, SpriteFieldsPackRotationSizeAndValues) {
    struct Case {
        float rot;
        int16_t billboardAngle, sizeAngle;
    };
    // Pi is half a turn, 2048 steps, stored as 2048 - 32768 for billboards. -0.001 truncates to
    // step 0. -1 is -651 steps, which billboards wrap to 3445 and size billboards keep.
    const Case cases[] = {{3.14159265f, -30720, 2048}, {-0.001f, -32768, 0}, {-1.0f, 3445 - 32768, -651}};
    for (const Case& c : cases) {
        // The two sprite kinds share bytes 0 to 23 and differ from byte 24 on, so one set of
        // inputs serves both.
        for (const uint8_t kind : {S::kTypeBillboard, S::kTypeSizeBillboard}) {
            Entry e = billboard();
            e.kind = kind;
            e.floats[S::kParamRotation0] = c.rot;
            e.floats[S::kParamScale] = 1.5f;
            e.floats[S::kParamValue2] = 2.0f;  // billboards: mSize y; size billboards: width
            e.floats[S::kParamHeight] = 2.0f;
            // Wider than its field on purpose: only the low half, 0x2345, may arrive.
            e.words[S::kParamVertexValue] = 0x12345;
            // Arrives as 768, that is 256 for 1.0, before the bias of 32768.
            e.floats[S::kParamShaderValue] = 3.0f;
            e.words[S::kParamColorA] = 0x80402010u;
            e.bytes[S::kParamVariationBase] = 7;
            uSimpleEffect unit;
            const auto t = drawOne(unit, e, {1.0f, 2.0f, 3.0f, 0.0f});
            ASSERT_EQ(t.size(), 1u);
            for (uint32_t i = 0; i < 4; ++i) {
                const uint8_t* v = vertexData(*t[0]) + 32 * i;
                EXPECT_EQ(f32(v, 0), 1.0f);
                EXPECT_EQ(f32(v, 4), 2.0f);
                EXPECT_EQ(f32(v, 8), 3.0f);
                EXPECT_EQ(u32(v, 12), 0x80402010u);
                // Both 16-bit values are the same in all four vertices; only texels and corners
                // vary within a quad.
                EXPECT_EQ(u16(v, 20), 0x2345u);
                EXPECT_EQ(s16(v, 22), 768 - 32768);
                if (kind == S::kTypeBillboard) {
                    EXPECT_EQ(s16(v, 24), -32384) << "trunc(1.5 x 256 - 32768)";
                    EXPECT_EQ(s16(v, 26), c.billboardAngle) << c.rot;
                    // Height 2 in sixteenths is 32, on top of the bias of 128.
                    EXPECT_EQ(v[30], 128 + 32);
                    EXPECT_EQ(v[31], 7);
                } else {
                    EXPECT_EQ(s16(v, 24), c.sizeAngle) << c.rot;
                    // Size billboards carry the variation in 16 bits with a bias of 128;
                    // billboards keep it as a plain byte.
                    EXPECT_EQ(s16(v, 30), 7 - 128);
                }
            }
        }
    }
}

TEST_F(SimpleEffectDraw, ABillboardsHeightByteIsTheLowByteOfItsSumPastTheIntegersToo) {
    // Byte 30 is 128 + trunc(16 x height), its low byte. A height past the integers saturates the
    // truncation; the sum wraps as a small one does: 128 + (2^31 - 1) ends in 127, 128 - 2^31 in
    // 128. A height that is no number truncates to 0.
    struct Case {
        float height;
        uint8_t byte;
    };
    // A height of -3 gives 128 - 48 = 80, and 20 gives 128 + 320 = 448, whose low byte is 192.
    const Case cases[] = {{2.0f, 160},  {-3.0f, 80},   {20.0f, 192},
                          {1e30f, 127}, {-1e30f, 128}, {std::nanf(""), 128}};
    for (const Case& c : cases) {
        Entry e = billboard();
        e.floats[S::kParamValue2] = c.height;
        uSimpleEffect unit;
        const auto t = drawOne(unit, e);
        ASSERT_EQ(t.size(), 1u) << c.height;
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(vertexData(*t[0])[32 * i + 30], c.byte) << c.height << " " << i;
    }
}

// Covers both ways of placing the corners: half the size to each side, and measured from a pivot.
TEST_F(SimpleEffectDraw, SizeBillboardCornersFromSizeAndPivot) {
    struct Case {
        const char* name;
        float width, height;
        uint32_t flags;
        float pivot[2];
        int16_t corner[4][2];
    };
    // Half of 31 rounds down to 15, so the quad is 30 wide. Half of -3 rounds down to -2, which
    // swaps left and right. A pivot at a quarter of width 40 leaves 10 to its left and 30 to its
    // right.
    const Case cases[] = {
        {"size (31, 10)", 31.0f, 10.0f, 0, {0, 0}, {{-15, 5}, {15, 5}, {-15, -5}, {15, -5}}},
        {"size (-3, 4)", -3.0f, 4.0f, 0, {0, 0}, {{2, 2}, {-2, 2}, {2, -2}, {-2, -2}}},
        {"pivot at a quarter and a half", 40.0f, 20.0f, S::kPivotVariant, {0.25f, 0.5f},
         {{-10, 10}, {30, 10}, {-10, -10}, {30, -10}}},
    };
    for (const Case& c : cases) {
        Entry e;
        e.kind = S::kTypeSizeBillboard;
        e.words[S::kParamFlags] = c.flags;
        e.floats[S::kParamValue2] = c.width;
        e.floats[S::kParamHeight] = c.height;
        // Fractions of the size, unlike the whole-number pivot of the billboard kind.
        e.floats[S::kParamPivotFraction] = c.pivot[0];
        e.floats[S::kParamPivotFraction + 4] = c.pivot[1];
        uSimpleEffect unit;
        const auto t = drawOne(unit, e);
        ASSERT_EQ(t.size(), 1u) << c.name;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* v = vertexData(*t[0]) + 32 * i;
            EXPECT_EQ(s16(v, 26), c.corner[i][0]) << c.name << " vertex " << i;
            EXPECT_EQ(s16(v, 28), c.corner[i][1]) << c.name << " vertex " << i;
        }
    }
}

// Takes the command apart bit by bit, since header and sort key are packed from several sources
// and a shift by one bit would still draw something.
TEST_F(SimpleEffectDraw, CommandWordsOfEachLayout) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t flags;
        uint32_t layout;
        bool billboardBit;
    };
    // The two sprite kinds share layout code 4 and are told apart only by the billboard bit.
    const Case cases[] = {
        {"billboard", S::kTypeBillboard, 0, 4, true},
        {"size billboard", S::kTypeSizeBillboard, 0, 4, false},
        {"polygon", S::kTypePolygon, 0, 3, false},
    };
    for (const Case& c : cases) {
        Entry e;
        e.kind = c.kind;
        e.bytes[S::kParamPriority] = 0x15;
        e.bytes[S::kParamPass] = 3;  // scene pass 14
        // Must not be zero: draw builds the position block only for a nonzero word.
        e.words[S::kParamPosition] = 0xABCD;  // draw flag 0x80: the command carries the state
        // Contains both flip bits, 0x100 and 0x200, expected below as bits 26 and 27 of the
        // header.
        e.halves[S::kParamAnimFlags] = 0x303;
        uSimpleEffect unit;
        unit.mPos = {0.0f, 0.0f, 0.0f, 0.0f};
        const auto t = drawOne(unit, e);
        ASSERT_EQ(t.size(), 1u) << c.name;
        const PrimTag& tag = *t[0];
        EXPECT_EQ(tag.header & 0x1F, c.layout) << c.name;
        // The priority comes from the particle's draw key and must survive the mask that makes
        // room for the texture handle and the layout code.
        EXPECT_EQ((tag.header >> 5) & 0x7FF, 0x15u) << c.name;
        EXPECT_EQ((tag.header >> 16) & 0x3FF, batch().getTextureHandle() & 0x3FF) << c.name;
        EXPECT_EQ((tag.header >> 26) & 0x3, 0x3u) << c.name << ": flip bits";
        EXPECT_EQ((tag.flags & 0x400000) != 0, c.billboardBit) << c.name;
        EXPECT_EQ(tag.flags & 0x80, 0x80u) << c.name;
        // The pass sits above the depth key and the priority, so it decides the order first.
        EXPECT_EQ(tag.sortKey >> 27, 14u) << c.name;
        EXPECT_EQ(tag.sortKey & 0xFFF, batch().mSortPriority & 0xFFF) << c.name;
        EXPECT_EQ(tag.vertexCount, 4u);
        EXPECT_EQ(tag.indexCount, 6u);
        EXPECT_EQ(tag.start, 0u);
        // A zero reference would mean that no parameter state was attached, and the lookups below
        // would have nothing to follow.
        ASSERT_NE(tag.state, 0u) << c.name;
        // The state is an array of references indexed by slot. Slot 0 leads to the position block,
        // whose first 12 bytes are the position and whose last word is the parameter.
        const auto* state = static_cast<const uint32_t*>(mContext.draw.fromRef(tag.state));
        const auto* position = static_cast<const uint8_t*>(mContext.draw.fromRef(state[0]));
        ASSERT_NE(position, nullptr) << c.name;
        EXPECT_EQ(u32(position, 12), 0xABCDu) << c.name;
    }
}

TEST_F(SimpleEffectDraw, ParticlesOutsideTheDepthRangeOrWithoutAlphaAreSkipped) {
    uSimpleEffect unit;
    Entry e = billboard();
    // Three particles, each meeting a different fate, so the count of one shows that skipping one
    // does not end the loop.
    play(unit, {e}, {{0, 0, 0, 0}, {0, 0, -200.0f, 0}, {5, 0, 0, 0}});  // the second is behind the camera
    // The list runs newest first, so its top is the particle of the last point. The colour is
    // changed after play, directly before the draw.
    unit.getParticleTop()->mColor = 0x00FFFFFFu;  // the third: alpha 0
    drawUnit(unit);
    EXPECT_EQ(tags().size(), 1u);
}

TEST_F(SimpleEffectDraw, CullingDistanceOfTheGroup) {
    // Camera at z = -100: particles at 20000 and 20001 units from it.
    struct Case {
        uint32_t group;
        size_t drawn;
    };
    // Group 0 has a distance; 8 and 12 lie past the groups that have one and must draw both
    // particles however far away they are.
    const Case cases[] = {{0, 1}, {8, 2}, {12, 2}};
    for (const Case& c : cases) {
        // Sets only group 0, the one culled group among the cases.
        mEffects.setCullDist(0, 20000.0f);
        uSimpleEffect unit;
        // The group is read from the unit's state at draw time, so it has to be in place before
        // drawUnit.
        unit.setStateNibble(4, c.group);
        // The first particle is exactly at the limit and stays, because only a greater distance is
        // culled.
        play(unit, {billboard()}, {{0, 0, 19900.0f, 0}, {0, 0, 19901.0f, 0}});
        // All cases share one batch; without the reset the second case would also count the tags
        // of the first.
        batch().getTagList().reset();
        drawUnit(unit);
        EXPECT_EQ(tags().size(), c.drawn) << "group " << c.group;
    }
}

// Does without the fixture because the size of the vertex memory is chosen when the primitive
// system is built.
TEST(SimpleEffectDrawMemory, ParticlesBeyondTheVertexMemoryAreSkipped) {
    // Vertex memory for two quads: of three particles two are drawn, each whole.
    effecttest::StubResources resources;
    sEffect effects;
    // A quad takes four vertices of 32 bytes, 128 in all.
    prim_test::PrimSystem prim(2 * 128);
    prim_test::PrimContext context;
    ASSERT_EQ(prim.system.prepareUnitDraw(&context.draw, nullptr, 0, 1), 0);
    JxMatrix44 view, proj;
    simpletest::cameraMatrices({0, 0, -100, 0}, {0, 0, 0, 0}, view, proj);
    // The sprite and polygon kinds both measure distance and depth from this camera, so it must be
    // set before the draw.
    context.draw.setCamera(view, proj, JxRect{0, 0, 64, 64}, 100.0f);
    Entry e = billboard();
    e.anim.clear();
    // A polygon needs no pattern record, so the entry works with its animation path cleared.
    e.kind = S::kTypePolygon;
    rEffectList* l = effecttest::loadList(simpletest::buildList({e}));
    ASSERT_NE(l, nullptr);
    auto* v = static_cast<rVertices*>(resources.provide(&rVertices::DTI, "v"));
    ASSERT_TRUE(simpletest::fillVertices(*v, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}));
    {
        // The inner scope destroys the unit before the list is released below.
        uSimpleEffect unit;
        unit.setEffectList(l);
        unit.setVertices(v);
        unit.move();
        unit.draw(&context.draw);
        const cPrimTagList& tags = prim.system.getBatch(0)->getTagList();
        // Two commands for three particles: the one without memory must not leave a command
        // behind.
        EXPECT_EQ(tags.getTopCount(), 2u);
    }
    l->release();
}

TEST_F(SimpleEffectDraw, BillboardWithoutPatternRecordIsSkipped) {
    Entry e = billboard();
    // The lookup finds no record and writeSprite gives up. A polygon would still be drawn, with
    // the whole texture.
    e.bytes[S::kParamPatternEntry] = 200;  // no such animation entry
    uSimpleEffect unit;
    EXPECT_TRUE(drawOne(unit, e).empty());
}

TEST_F(SimpleEffectDraw, NonFiniteValuesNeverReachAVertex) {
    // The guards differ by kind: sprites put only the centre into a vertex as floats and convert
    // the rest to integers, while polygons compute their corners from size and rotation and must
    // check the result.
    for (const uint8_t kind : {S::kTypeBillboard, S::kTypePolygon, S::kTypeSizeBillboard}) {
        Entry e;
        e.kind = kind;
        e.floats[S::kParamScale] = NAN;
        e.floats[S::kParamRotation0] = INFINITY;
        uSimpleEffect unit;
        // The first point is good, so its particle tests the bad scale and rotation; the second
        // has a bad position of its own.
        play(unit, {e}, {{0, 0, 0, 0}, {NAN, 0, 0, 0}});
        batch().getTagList().reset();
        drawUnit(unit);
        for (const PrimTag* t : tags()) {
            const uint8_t* v = vertexData(*t);
            for (uint32_t i = 0; i < 4; ++i)
                for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(f32(v + 32 * i, 4 * k))) << int(kind);
        }
        // The particle at the NaN position must go for every kind. The other may be drawn or not,
        // as long as its coordinates are finite.
        EXPECT_LE(tags().size(), 1u) << int(kind);
    }
}

// ---- polygons -------------------------------------------------------------------------------

Entry polygon(uint32_t orientation, float scale1 = 1.0f, uint16_t animFlags = 0x3) {
    // The orientation word holds the plane in bits 0 to 3, the rotation order in 4 to 7, the
    // anchor in 16 to 19, the facing axis in 20 to 23 and the product order in bit 28.
    Entry e;
    e.kind = S::kTypePolygon;
    e.words[S::kParamOrientation] = orientation;
    // Half extents of 1 make the quad 2 wide and 2 high, hence the steps of 2 in the expected
    // corners.
    e.floats[S::kParamHalfWidth] = 1.0f;
    e.floats[S::kParamHalfHeight] = 1.0f;
    // One scale per corner, four bytes apart; this sets the one for corner 1.
    e.floats[S::kParamCornerScale + 4] = scale1;
    e.halves[S::kParamAnimFlags] = animFlags;
    // No animation, so the corners do not depend on a pattern record.
    e.anim.clear();
    return e;
}

TEST_F(SimpleEffectDraw, PolygonCornersTable) {
    struct Case {
        const char* name;
        Entry entry;
        float corner[4][3];
    };
    const uint32_t anchor1plane4 = (1u << 16) | 4u;
    // With anchor 1 the particle's point is the top left corner and the quad reaches 2 to the
    // right and 2 down. Scaling corner 1 by 2 doubles its distance from the point, from 12 to 14.
    // Plane 7 collapses all corners onto the point, yet the quad is still drawn.
    const Case cases[] = {
        {"anchor 1, plane 4", polygon(anchor1plane4), {{10, 0, 0}, {12, 0, 0}, {10, -2, 0}, {12, -2, 0}}},
        {"quarter turn", polygon(anchor1plane4, 1.0f, 0x1003), {{10, -2, 0}, {10, 0, 0}, {12, -2, 0}, {12, 0, 0}}},
        {"corner scale 2 on corner 1", polygon(anchor1plane4, 2.0f), {{10, 0, 0}, {14, 0, 0}, {10, -2, 0}, {12, -2, 0}}},
        {"plane 7", polygon((1u << 16) | 7u), {{10, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 0}}},
    };
    for (const Case& c : cases) {
        uSimpleEffect unit;
        // Off the origin, so a missing translation would show.
        const auto t = drawOne(unit, c.entry, {10.0f, 0.0f, 0.0f, 0.0f});
        ASSERT_EQ(t.size(), 1u) << c.name;
        const uint8_t* v = vertexData(*t[0]);
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(f32(v + 32 * i, 4 * k), c.corner[i][k], 1e-5) << c.name << " corner " << i << " axis " << k;
    }
}

TEST_F(SimpleEffectDraw, PolygonTextureCoordinatesInFixedPoint) {
    struct Case {
        const char* name;
        std::string anim;
        uint16_t flags;
        int16_t uv[4][2];
    };
    // Entry 0, frame 0 of the fixture's animation: (64, 32) to (96, 48) on 256 x 256.
    const Case cases[] = {
        {"no animation", "", 0x3, {{0, 0}, {4096, 0}, {0, 4096}, {4096, 4096}}},
        {"pattern record", simpletest::kAnimPath, 0x3, {{1024, 512}, {1536, 512}, {1024, 768}, {1536, 768}}},
        {"flipped both ways", simpletest::kAnimPath, 0x303, {{1536, 768}, {1024, 768}, {1536, 512}, {1024, 512}}},
    };
    for (const Case& c : cases) {
        Entry e = polygon((1u << 16) | 4u, 1.0f, c.flags);
        // Replaces the empty path that polygon() leaves, for the cases that need a record.
        e.anim = c.anim;
        e.words[S::kParamColorA] = 0x7F00FF00u;
        uSimpleEffect unit;
        const auto t = drawOne(unit, e);
        ASSERT_EQ(t.size(), 1u) << c.name;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* v = vertexData(*t[0]) + 32 * i;
            EXPECT_EQ(s16(v, 16), c.uv[i][0]) << c.name << " corner " << i;
            EXPECT_EQ(s16(v, 18), c.uv[i][1]) << c.name << " corner " << i;
            EXPECT_EQ(u32(v, 12), 0x7F00FF00u);
            // Byte 31 holds the variation, so the loop stops before it.
            for (uint32_t b = 24; b < 31; ++b) EXPECT_EQ(v[b], 0) << "unwritten bytes stay zero";
        }
    }
}

TEST_F(SimpleEffectDraw, FacingPolygonAlignsTheCameraBasisToItsAxis) {
    // A camera tilted down onto the origin: the basis aligned to world Y (axis 3) keeps its
    // second row on +Y, so the polygon's local y (corner 2 minus corner 0) is vertical.
    setCamera({0.0f, 60.0f, -80.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    // The two axis codes must give the same vertical edge here.
    for (const uint32_t axis : {3u, 7u}) {
        uSimpleEffect unit;
        const auto t = drawOne(unit, polygon((axis << 20) | (1u << 16) | 4u), {0, 0, 0, 0});
        ASSERT_EQ(t.size(), 1u);
        const uint8_t* v = vertexData(*t[0]);
        // Offset 64 is corner 2, so each difference is the left edge of the quad taken from top to
        // bottom, expected as (0, -2, 0).
        EXPECT_NEAR(f32(v + 64, 0) - f32(v, 0), 0.0f, 1e-5);
        EXPECT_NEAR(f32(v + 64, 4) - f32(v, 4), -2.0f, 1e-5);
        EXPECT_NEAR(f32(v + 64, 8) - f32(v, 8), 0.0f, 1e-5);
    }
    // Unaligned (axis 1), the same corner follows the tilted camera's up row.
    uSimpleEffect unit;
    const auto t = drawOne(unit, polygon((1u << 20) | (1u << 16) | 4u), {0, 0, 0, 0});
    ASSERT_EQ(t.size(), 1u);
    const JxMatrix44& camera = *mContext.draw.getCameraMatrix();
    // Corner 2 is the local point (0, -2, 0), so its height is -2 times the y of the camera's
    // second row.
    EXPECT_NEAR(f32(vertexData(*t[0]) + 64, 4), -2.0f * camera.m[1][1], 1e-5);
    // Guards the test itself: with a level camera that row would be +Y and aligned and unaligned
    // quads would look the same.
    EXPECT_GT(std::fabs(camera.m[1][2]), 0.1f) << "the camera is tilted";
}

TEST_F(SimpleEffectDraw, FacingPolygonCombinesRotationAndCameraBasis) {
    // The camera at z = -100 looking along +z: its basis turns the local x axis to -x of the
    // world (right-handed view). With bit 28 the basis comes first; with no rotation both
    // orders give the same corners.
    for (const uint32_t order : {0u, 0x10000000u}) {
        uSimpleEffect unit;
        // The term 0x00100000 is axis 1, the unaligned basis, so the camera matrix can be used
        // directly as the expected value.
        const auto t = drawOne(unit, polygon(order | 0x00100000u | (1u << 16) | 4u), {0, 0, 0, 0});
        ASSERT_EQ(t.size(), 1u);
        const uint8_t* v = vertexData(*t[0]);
        const JxMatrix44& camera = *mContext.draw.getCameraMatrix();
        // Corner 1 is the local point (2, 0, 0) through the camera basis.
        for (uint32_t k = 0; k < 3; ++k) EXPECT_NEAR(f32(v + 32, 4 * k), 2.0f * camera.m[0][k], 1e-5) << k;
    }
}

TEST_F(SimpleEffectDraw, FacingPolygonOrderBitSwapsTheProduct) {
    // The camera must be tilted here: the order of the two factors shows only if neither leaves
    // the other unchanged.
    setCamera({0.0f, 60.0f, -80.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    const JxMatrix44& c = *mContext.draw.getCameraMatrix();
    JxMatrix44 r;
    // A quarter turn about z, in rotation order 0, the order that the entry's orientation word
    // below also selects.
    makeEulerRotationMatrix(r, {0.0f, 0.0f, 1.5707964f, 0.0f}, 0);
    for (const bool cameraFirst : {false, true}) {
        Entry e = polygon((cameraFirst ? 0x10000000u : 0u) | (1u << 20) | (1u << 16) | 4u);
        e.floats[S::kParamValue2] = 1.5707964f;  // mRot z
        uSimpleEffect unit;
        const auto t = drawOne(unit, e, {0, 0, 0, 0});
        ASSERT_EQ(t.size(), 1u);
        // The same two products buildPolygon chooses between, formed here from the camera and the
        // expected rotation.
        const JxMatrix44 m = cameraFirst ? multiply(c, r) : multiply(r, c);
        // Corner 1 is the local point (2, 0, 0), so it lands on twice the first row of the
        // product.
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(f32(vertexData(*t[0]) + 32, 4 * k), 2.0f * m.m[0][k], 1e-5) << cameraFirst << " axis " << k;
    }
}

// ---- distance fade --------------------------------------------------------------------------

TEST(SimpleEffectFade, AlphaByDistanceTable) {
    // No unit is needed: calcFadeAlpha is static and depends only on the colour, the distance and
    // the block.
    struct Case {
        const char* name;
        uint16_t flags;
        float distances[4];  // nearOut, nearIn, farIn, farOut
        uint32_t color;
        float d;
        uint32_t alpha;
    };
    // Both ends are strict, so nearOut and farOut themselves give 0, while nearIn and farIn give
    // the full alpha. In the overlap case 50 is past farIn 10 but below nearIn 100, so the near
    // ramp applies and halves 200 to 100. The 0.999 case truncates 254.7 to 254 instead of
    // rounding up.
    const Case cases[] = {
        {"at nearOut", 0, {10, 20, 80, 100}, 0xFF000000u, 10, 0},
        {"at farOut", 0, {10, 20, 80, 100}, 0xFF000000u, 100, 0},
        {"at nearIn", 0, {10, 20, 80, 100}, 0xC8000000u, 20, 200},
        {"at farIn", 0, {10, 20, 80, 100}, 0xC8000000u, 80, 200},
        {"between", 0, {10, 20, 80, 100}, 0xC8000000u, 50, 200},
        {"half way in", 0, {10, 20, 80, 100}, 0xC8000000u, 15, 100},
        {"a quarter out", 0, {10, 20, 80, 100}, 0xFF000000u, 85, 191},
        {"near cut", S::kFadeNearCut, {10, 20, 80, 100}, 0xFF000000u, 15, 0},
        {"near cut leaves the far zone", S::kFadeNearCut, {10, 20, 80, 100}, 0xFF000000u, 85, 191},
        {"far cut", S::kFadeFarCut, {10, 20, 80, 100}, 0xFF000000u, 85, 0},
        {"all zero", 0, {0, 0, 0, 0}, 0xFF000000u, 5, 0},
        {"overlap: near rule beyond farIn", 0, {0, 100, 10, 200}, 0xC8000000u, 50, 100},
        {"alpha 1 truncates to 0", 0, {10, 20, 80, 100}, 0x01000000u, 15, 0},
        {"0.999 of 255", 0, {0, 1000, 2000, 3000}, 0xFF000000u, 999, 254},
        {"inverted distances", 0, {100, 20, 80, 10}, 0xFF000000u, 50, 0},
        {"not a number", 0, {10, 20, 80, 100}, 0xFF000000u, NAN, 0},
    };
    for (const Case& c : cases) {
        // Only the flags and the four distances are filled in, which is all the function reads.
        uint8_t block[S::kFadeBlockSize] = {};
        std::memcpy(block + S::kFadeFlags, &c.flags, 2);
        std::memcpy(block + S::kFadeDistances, c.distances, 16);
        EXPECT_EQ(S::calcFadeAlpha(c.color, c.d, block), c.alpha) << c.name;
    }
}

TEST_F(SimpleEffectDraw, FadedKindsDrawTheFadedColourAndKeepTheParticle) {
    // Camera at z = -100; the particle 15 units from it lies half way through the near zone.
    for (const uint8_t kind : {S::kTypeBillboard, S::kTypePolygon, S::kTypeSizeBillboard}) {
        Entry e = kind == S::kTypePolygon ? polygon((1u << 16) | 4u) : billboard();
        // Turns the billboard entry into a size billboard on the last pass; for the others it
        // changes nothing.
        e.kind = kind;
        e.words[S::kParamColorA] = 0xC8112233u;
        e.fadeBlock = true;
        const float fade[4] = {10, 20, 80, 100};
        std::memcpy(e.fade, fade, sizeof(fade));
        uSimpleEffect unit;
        const auto t = drawOne(unit, e, {0, 0, -85.0f, 0});
        // Shows that the fade block alone moved the unit to a fading kind; otherwise the colours
        // below would prove nothing.
        ASSERT_GE(unit.mDrawKind, S::kFadeKindOffset);
        ASSERT_EQ(t.size(), 1u) << int(kind);
        // Alpha 0xC8 is 200, halved to 100 or 0x64; the other three bytes stay as they were.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(u32(vertexData(*t[0]) + 32 * i, 12), 0x64112233u) << int(kind);
        // The fade works on a copy, so the next draw starts again from the full alpha.
        EXPECT_EQ(unit.getParticleTop()->mColor, 0xC8112233u) << "the stored colour is not changed";
    }
}

TEST_F(SimpleEffectDraw, FadedToNothingIsSkippedWhereThePlainKindDraws) {
    Entry plain = billboard();
    // The smallest visible alpha: half of 1 truncates to 0, so the same particle is drawn plain
    // but not faded.
    plain.words[S::kParamColorA] = 0x01FFFFFFu;
    Entry faded = plain;
    faded.fadeBlock = true;
    const float fade[4] = {10, 20, 80, 100};
    std::memcpy(faded.fade, fade, sizeof(fade));
    uSimpleEffect a, b;
    EXPECT_EQ(drawOne(a, plain, {0, 0, -85.0f, 0}).size(), 1u);
    // Drops the tag of the plain unit, which the empty check would otherwise find.
    batch().getTagList().reset();
    EXPECT_TRUE(drawOne(b, faded, {0, 0, -85.0f, 0}).empty());
    // Moving the camera into the full zone and back restores the alpha.
    uSimpleEffect c;
    Entry full = faded;
    full.words[S::kParamColorA] = 0xFFFFFFFFu;
    // Played once and then drawn three times, with only the camera moving between the draws.
    play(c, {full}, {{0, 0, 0, 0}});
    // The eye's distance from the origin is the fade distance: 15 gives 127.5, truncated to 127,
    // and 50 gives 255. The second 15 must match the first, which it would not if the fade
    // accumulated in the particle.
    for (const float eye : {-15.0f, -50.0f, -15.0f}) {
        batch().getTagList().reset();
        setCamera({0, 0, eye, 0}, {0, 0, 0, 0});
        drawUnit(c);
        const auto t = tags();
        ASSERT_EQ(t.size(), 1u) << eye;
        const uint32_t alpha = u32(vertexData(*t[0]), 12) >> 24;
        EXPECT_EQ(alpha, eye == -50.0f ? 255u : 127u) << eye;
    }
}

}  // namespace
