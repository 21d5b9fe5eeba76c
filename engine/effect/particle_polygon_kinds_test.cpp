// The axis and lite polygon kinds over hand-built lists drawn into a recording batch: record
// strides, vertex formats, the axis scale's birth, steps and mirroring and how it stretches a
// quad, the lite kind's fixed sizes and single plain path, the owner's colour hook, and the
// polygon family's replay on one and four threads.
#include "engine/effect/particle_polygon_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

namespace polygonkinds {

// Written into every list and also provided by the fixture, so both must use this one string.
constexpr const char* kTexture = "effect\\tex\\cards";

using particletest::RecordingBatch;
using P = cParticleGeneratorPolygon;
using A = cParticleGeneratorAxisPolygon;
using L = cParticleGeneratorLitePolygon;

struct Corner {
    float x, y, z;
    uint32_t colour;
    int16_t u, v;
    uint16_t word;
    int16_t size;
    uint8_t rest[8];
};
// The recorded bytes are viewed through this struct, so its size must equal the vertex stride: 12
// + 4 + 4 + 2 + 2 + 8 = 32.
static_assert(sizeof(Corner) == 32);

// Which generator an entry makes.
enum class Kind { Polygon, Axis, Lite };

// The defaults make a quad 2 wide and 1 high in the XY plane, since width and height are half
// sizes. Tests that loop over cases assign a fresh Recipe first, so no setting leaks from one case
// to the next.
struct Recipe {
    Kind kind = Kind::Axis;
    uint8_t flags = 0;       // block byte 2: bit 0 the faded format
    uint32_t shape = 0x604;  // plane 4 (XY), no travel axis
    float width = 1.0f, widthRate = 0.0f, height = 0.5f, heightRate = 0.0f;
    float axis[6] = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    float axisRate[6] = {};
    bool axisCurve = false, axisCurveAtBirth = false;
    uint32_t axisCurveAt = 0;  // raw offset, 0: none
    bool uvBlock = false;
    bool sizeCurve = false;  // a size curve of 3.0 (the base size is 1.0)
    bool drawParam = false;  // a record that fades by distance: full to near, none from far
    float fadeNear = 10.0f, fadeFar = 20.0f;
    bool fountain = false;
    uint32_t seed = 0;
    uint16_t budget = 4;
    uint32_t lastBlockBytes = 0;  // not 0: the particle block last in the list, this long
};

// Builds the list in two stages: first the entry and its plain fields, then the optional curves
// and blocks appended behind it. Optional data is linked by offsets counted from the particle
// block.
std::vector<uint8_t> kindList(const Recipe& s) {
    EffectListBuilder b(1, 1);
    // The polygon and lite kinds share kind 2; only the sub-kind, 0 or 16, tells them apart.
    const uint32_t kind = s.kind == Kind::Axis ? 23 : 2;
    const uint32_t subKind = s.kind == Kind::Lite ? 16 : 0;
    // The usual 0x240 bytes exceed the 0x220 that the axis kind needs, so one block length serves
    // all three kinds.
    const uint32_t particle =
        particletest::addParticleEntry(b, kind, s.lastBlockBytes ? s.lastBlockBytes : 0x240,
                                       s.budget, {.on = s.fountain, .seed = s.seed}, subKind,
                                       s.lastBlockBytes != 0)
            .particle;
    // Gives each particle its own spin and width, so that replays compare quads that differ.
    // Offsets 16 and 20 are the third (base, range) pair, which is z.
    if (s.fountain) {
        b.setF32(particle + P::kParamRotationRate + 16, 0.05f);  // z turns
        b.setF32(particle + P::kParamRotationRate + 20, 0.1f);
        b.setF32(particle + P::kParamDamping, 1.0f);
        b.setF32(particle + P::kParamWidth + 4, 0.5f);
    }
    b.setTexturedPaths(particle, kTexture);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[P::kParamFlags] = s.flags;
    b.setU32(particle + P::kParamVertexWord, 0x1234ABCD);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    b.setU32(particle + P::kParamColours, 0xFF204080);
    b.setU32(particle + P::kParamColours + 4, 0xFF204080);
    b.setU32(particle + P::kParamShape, s.shape);
    b.setF32(particle + P::kParamWidth, s.width);
    b.setF32(particle + P::kParamWidthRate, s.widthRate);
    b.setF32(particle + P::kParamHeight, s.height);
    b.setF32(particle + P::kParamHeightRate, s.heightRate);
    for (uint32_t i = 0; i < 4; ++i) b.setF32(particle + P::kParamCornerScales + 4 * i, 1.0f);
    // A shortened block gets the axis fields only if it can hold them all; otherwise these writes
    // would run past its end.
    for (uint32_t i = 0; i < 6 && (!s.lastBlockBytes || s.lastBlockBytes >= A::kParamAxisBytes); ++i) {
        b.setF32(particle + A::kParamAxisScale + 4 * i, s.axis[i]);
        b.setF32(particle + A::kParamAxisScaleRate + 4 * i, s.axisRate[i]);
    }
    // Stored as given, with no curve behind it, so that tests can name offsets outside the list.
    if (s.axisCurveAt) b.setU32(particle + A::kParamAxisCurve, s.axisCurveAt);
    if (s.axisCurve) {
        // (1, 1, 1) at 0 to (3, 2, 1) at 4: read at birth or every step.
        KeyCurveWriter curve;
        curve.vec3Key(0, {1.0f, 1.0f, 1.0f, 0.0f}).vec3Key(4, {3.0f, 2.0f, 1.0f, 0.0f});
        if (s.axisCurveAtBirth) curve.flags(KeyCurve::kTakenAtBirth);
        b.addCurve(particle, A::kParamAxisCurve, curve, true);
    }
    if (s.sizeCurve) {
        KeyCurveWriter curve;
        curve.floatKey(0, 3.0f);
        b.addCurve(particle, 0x38, curve);
    }
    if (s.uvBlock) {
        const uint32_t d = b.addBlock(P::kUvScrollDescriptorBytes);
        // The field holds the distance from the particle block, not a position in the list.
        b.setU32(particle + P::kParamUvScroll, d - particle);
        // Shows up as u = 0.25 * 4096 = 1024 in the axis record test.
        b.setF32(d + 0x10, 0.25f);
    }
    if (s.drawParam) {
        const uint32_t record = b.addBlock(0x30);
        // The offset is cut to 16 bits, so the record has to start within 64 KB of the particle
        // block.
        b.setU16(particle + 0x3E, uint16_t(record - particle));
        b.setU32(record, 0x20000000);
        b.setF32(record + 0x18, s.fadeNear);
        b.setF32(record + 0x1C, s.fadeFar);
    }
    return b.build();
}

// Edge lengths do not change under rotation, so tests can check a stretch without knowing where
// the turned corners end up.
float distance(const Corner& a, const Corner& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// An owner whose colour hook turns every colour green and sets the size to 2.0.
class HookedEffect : public uEffect {
public:
    // A plain counter: the test that uses this hook steps its effect on a single thread.
    uint32_t calls = 0;
    void adjustParticleColors(cParticleManager*, uint32_t* colours, uint32_t count,
                              int32_t* size) override {
        ++calls;
        for (uint32_t i = 0; i < count; ++i) colours[i] = 0xFF00FF00;
        *size = 512;
    }
};

// Holds the recipe for the next effect. A test edits the recipe, starts an effect through one of
// the play methods, and then emits, steps and draws by hand or lets the frame loop run. Changing
// the recipe afterwards has no effect on a generator already started.
struct PolygonKinds : particletest::GeneratorFixture<P> {
    Recipe recipe;

    PolygonKinds() {
        effects.setTempBuffSize(0x10000);
        // Has to be in place before any list naming the texture is started.
        resources.provide(&rTexture::DTI, kTexture);
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    P* play(std::unique_ptr<uEffect> o = std::make_unique<uEffect>()) {
        return start(kindList(recipe), std::move(o));
    }
    // Null means that the start was refused or that the entry made another class; the refusal
    // tests rely on the first.
    A* playAxis() {
        recipe.kind = Kind::Axis;
        return dynamic_cast<A*>(play());
    }
    L* playLite() {
        recipe.kind = Kind::Lite;
        return dynamic_cast<L*>(play());
    }
    Particle* emit(P* g, const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}) { return emitAt(g, at); }
    std::vector<PrimTag> draw(P* g, uint32_t alpha = 256) { return drawWith(g, nullptr, alpha); }
    std::vector<Corner> corners(const PrimTag& tag) { return rec.verticesAs<Corner>(tag); }
    // The vertex bytes of a single-quad draw.
    std::vector<uint8_t> quadBytes(P* g) {
        // Copies the bytes out, so the result stays valid after a later draw reuses the vertex
        // buffer. The count is checked first because tags[0] does not exist for an empty draw.
        const std::vector<PrimTag> tags = draw(g);
        EXPECT_EQ(tags.size(), 1u);
        if (tags.size() != 1) return {};
        // The tag holds a byte offset into the vertex buffer, and one quad is 4 * 32 = 128 bytes.
        const uint8_t* start = rec.prim.system.getVertexManager()->getStart() + tags[0].vertices;
        return std::vector<uint8_t>(start, start + 128);
    }
};

// ---- axis polygons ---------------------------------------------------------------------------

TEST_F(PolygonKinds, AxisRecordsCarryTheScaleAfterThePolygonFieldsAndTheUvScrollLast) {
    // Two slots of the scale and its rate, 48 bytes, after the polygon's record.
    EXPECT_EQ(A::kAxisRecordSize, P::kRecordSize + 48);
    A* g = playAxis();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mStride, A::kAxisRecordSize);
    // Only the scroll is added to the recipe, so the stride may grow by its 32 bytes and nothing
    // else.
    recipe.uvBlock = true;
    g = playAxis();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mStride, A::kAxisRecordSize + 32);
    Particle* p = emit(g);
    // The scroll record starts right where the axis part ends, so an overlap would show in the
    // checks after the step.
    EXPECT_EQ(P::bodyOf(p)->pattern.mUvScrollPos, A::kAxisRecordSize);
    // The scroll and the scale each keep their own bytes.
    ASSERT_TRUE(step(g, p));
    EXPECT_EQ(A::axisOf(p)->axisScale[p->currentSlot()].x, 1.0f);
    const std::vector<Corner> v = corners(draw(g).at(0));
    // The scroll of 0.25 in 4096ths: it was applied, and the axis scale beside it still reads 1.
    EXPECT_EQ(v[0].u, 1024);
}

TEST_F(PolygonKinds, AxisBlocksNamingDataOutsideTheListAreRefused) {
    // The last offset is so near the top of 32 bits that adding a curve's size to it wraps to a
    // small number. A check that adds before it compares would let it through.
    struct Case {
        const char* name;
        uint32_t curveAt;
        bool ready;
    } cases[] = {
        {"no curve", 0, true},
        {"curve past the list", 0x10000, false},
        {"curve at the top of the offset range", 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        recipe = {};
        recipe.axisCurveAt = c.curveAt;
        EXPECT_EQ(playAxis() != nullptr, c.ready) << c.name;
    }
}

TEST_F(PolygonKinds, AnAxisBlockMustHoldTheScaleRanges) {
    struct Case {
        Kind kind;
        uint32_t bytes;
        bool ready;
    } cases[] = {
        {Kind::Polygon, 0x200, true},  // the polygon's block ends at 0x1F0
        {Kind::Axis, 0x200, false},    // the scale rates end at 0x220
        {Kind::Axis, 0x220, true},
        {Kind::Lite, 0x1F0, true},
    };
    for (const Case& c : cases) {
        recipe = {};
        recipe.kind = c.kind;
        // Puts the particle block at the very end of the list. With other data behind it, a block
        // that is too short could still lie within the list and pass.
        recipe.lastBlockBytes = c.bytes;
        EXPECT_EQ(play() != nullptr, c.ready) << int(c.kind) << " " << c.bytes;
    }
}

TEST_F(PolygonKinds, AxisFormatFollowsTheFadeFlagAndOtherFormatsDrawNothing) {
    for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        recipe = {};
        recipe.flags = flags;
        // The faded format reads its limits from this record, so it is supplied whenever the flag
        // is set.
        recipe.drawParam = flags != 0;
        A* g = playAxis();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, flags ? A::kFormatAxisQuadsFaded : A::kFormatAxisQuads);
        camera({0.0f, 0.0f, -5.0f, 0.0f});  // within the fade's near distance
        emit(g);
        EXPECT_EQ(draw(g).size(), 1u);
        // Formats 2 and 27 belong to the polygon's draw. The axis override must ignore them, as it
        // ignores 0, and not fall back to the polygon's path.
        for (const uint8_t other : {P::kFormatQuads, P::kFormatQuadsFaded, uint8_t(0)}) {
            g->mVertexFormat = other;
            EXPECT_TRUE(draw(g).empty()) << int(other);
        }
    }
}

TEST_F(PolygonKinds, TheFadedAxisFormatFadesByDistanceFromTheEye) {
    recipe.flags = 1;
    recipe.drawParam = true;
    A* g = playAxis();
    ASSERT_NE(g, nullptr);
    emit(g);
    // The particle sits at the origin, so the distance is the size of eyeZ. With limits 10 and 20,
    // 5 gives full alpha, 15 gives (20 - 15) / (20 - 10) = 0.5 or about 0x7F, and 25 gives none.
    struct Case {
        float eyeZ;
        uint32_t alpha;
    } cases[] = {{-5.0f, 0xFF}, {-15.0f, 0x7F}, {-25.0f, 0}};
    for (const Case& c : cases) {
        camera({0.0f, 0.0f, c.eyeZ, 0.0f});
        const std::vector<PrimTag> tags = draw(g);
        // At zero alpha the quad is left out altogether; no transparent quad is recorded.
        if (c.alpha == 0) {
            EXPECT_TRUE(tags.empty());
            continue;
        }
        ASSERT_EQ(tags.size(), 1u) << c.eyeZ;
        EXPECT_NEAR(double(corners(tags[0])[0].colour >> 24), double(c.alpha), 1.0) << c.eyeZ;
    }
}

TEST_F(PolygonKinds, AUnitAxisScaleDrawsThePolygonsBytes) {
    // A scale of 1.5 shows that the uniform scale enters the axis matrix exactly once. With 1.0
    // alone, a missing or doubled factor would go unnoticed.
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        recipe = {};
        recipe.kind = Kind::Polygon;
        recipe.shape = 0x604 | 2u << 4;  // rotation order 2
        P* polygon = play();
        ASSERT_NE(polygon, nullptr);
        Particle* a = emit(polygon, {1.0f, 2.0f, 3.0f, 0.0f});
        // Equal values in both slots make the drawn rotation independent of the interpolation
        // factor.
        a->mRotation[0] = a->mRotation[1] = {0.3f, 0.5f, 0.7f, 0.0f};
        a->mScale[0] = a->mScale[1] = scale;
        // Taken before the axis effect starts, as an independent copy to compare with.
        const std::vector<uint8_t> want = quadBytes(polygon);
        // Changes only the kind in the recipe, so the shape word and sizes match those of the
        // polygon.
        A* axis = playAxis();
        ASSERT_NE(axis, nullptr);
        Particle* b = emit(axis, {1.0f, 2.0f, 3.0f, 0.0f});
        b->mRotation[0] = b->mRotation[1] = {0.3f, 0.5f, 0.7f, 0.0f};
        b->mScale[0] = b->mScale[1] = scale;
        const JxVector3 s = axis->lerpScaledAxis(b, 1.0f);
        EXPECT_EQ(s.x, scale);
        EXPECT_EQ(s.z, scale);
        const std::vector<uint8_t> got = quadBytes(axis);
        ASSERT_EQ(got.size(), 128u);
        for (size_t i = 0; i < want.size(); ++i) {
            // Positions may differ in the last bit of their floats; all else is the same.
            if (i % 32 < 12 && (i % 4) == 0) {
                float x, y;
                std::memcpy(&x, &want[i], 4);
                std::memcpy(&y, &got[i], 4);
                EXPECT_NEAR(x, y, 1e-5f) << i;
                // Skips the float's remaining bytes, which must not be compared one by one.
                i += 3;
                continue;
            }
            EXPECT_EQ(want[i], got[i]) << i;
        }
    }
}

// The lengths must hold for every turn. If the scale came after the rotation, the stretched
// direction would be fixed in space and the edge lengths would vary with the angles.
TEST_F(PolygonKinds, AnAxisScaleStretchesTheLocalFrameBeforeItTurns) {
    const JxVector3 turns[] = {{0.0f, 0.0f, 0.0f, 0.0f},
                               {0.0f, 0.0f, 0.7f, 0.0f},
                               {0.4f, 1.1f, 0.0f, 0.0f},
                               {2.0f, -0.3f, 1.2f, 0.0f}};
    recipe.axis[0] = 2.0f;  // x 2, y 1, z 1
    A* g = playAxis();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    for (const JxVector3& turn : turns) {
        SCOPED_TRACE(turn.x + turn.y + turn.z);
        // Set in both slots so the draw sees exactly this turn. One particle serves all four cases
        // because nothing steps it in between.
        p->mRotation[0] = p->mRotation[1] = turn;
        const std::vector<Corner> v = corners(draw(g).at(0));
        // Half-width 1 and half-height 0.5: the top edge (local x) is 4 long, the side 1.
        EXPECT_NEAR(distance(v[0], v[1]), 4.0f, 1e-4f);
        EXPECT_NEAR(distance(v[0], v[2]), 1.0f, 1e-4f);
    }
}

TEST_F(PolygonKinds, AnAxisScaleRatePassesThroughZeroAndMirrorsTheQuad) {
    // From 1.0, ten steps of -0.1 reach 0 and five more reach -0.5.
    recipe.axisRate[0] = -0.1f;
    A* g = playAxis();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    EXPECT_EQ(A::axisOf(p)->axisScaleRate.x, -0.1f);
    EXPECT_EQ(p->spawnFlags & A::kStepAxisCurve, 0u);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(step(g, p));
    // Compared with a tolerance because 0.1 has no exact binary form and the error adds up over
    // ten additions.
    EXPECT_NEAR(A::axisOf(p)->axisScale[p->currentSlot()].x, 0.0f, 1e-5f);
    const std::vector<Corner> flat = corners(draw(g).at(0));
    EXPECT_NEAR(flat[0].x, flat[1].x, 1e-5f);             // a sliver
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(step(g, p));  // the scale never ends a particle
    // Only x has a rate, so y must still be exactly 1 after fifteen steps.
    const JxVector3& s = A::axisOf(p)->axisScale[p->currentSlot()];
    EXPECT_NEAR(s.x, -0.5f, 1e-5f);
    EXPECT_EQ(s.y, 1.0f);
    EXPECT_EQ(s.w, 0.0f);
    // Mirrored along x: corner 0 (u 0) now lies right of corner 1.
    const std::vector<Corner> v = corners(draw(g).at(0));
    // The left corner's -1 times the scale of -0.5 gives +0.5. The texture coordinate stays with
    // its corner, so the image is mirrored too.
    EXPECT_NEAR(v[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(v[1].x, -0.5f, 1e-5f);
    EXPECT_EQ(v[0].u, 0);
}

TEST_F(PolygonKinds, AMirroredParticleNegatesXOfItsScaleAndOfARangedRate) {
    struct Case {
        // In the curve case the birth value comes from the first key, (1, 1, 1), and not from the
        // recipe's 1.5, which is why x is -1.0.
        const char* name;
        bool curve;
        float x, rateX;  // at birth
    } cases[] = {
        {"ranges", false, -1.5f, -0.25f},
        {"curve read every step", true, -1.0f, 0.0f},  // the rate holds the curve's factors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recipe = {};
        recipe.axis[0] = 1.5f;
        recipe.axisRate[0] = 0.25f;
        recipe.axisCurve = c.curve;
        A* g = playAxis();
        ASSERT_NE(g, nullptr);
        // Must be set before the emission, since the new particle takes its spawn flags from this
        // stamp; the assertion below confirms that it arrived.
        g->mSpawnStamp = A::kStepMirrored;
        Particle* p = emit(g);
        ASSERT_NE(p->spawnFlags & A::kStepMirrored, 0u);
        const A::AxisBody* axis = A::axisOf(p);
        // Both slots are checked, because an unmirrored one would make the first interpolated draw
        // sweep across zero.
        EXPECT_EQ(axis->axisScale[0].x, c.x);
        EXPECT_EQ(axis->axisScale[1].x, c.x);
        if (!c.curve) {
            EXPECT_EQ(axis->axisScaleRate.x, c.rateX);
            ASSERT_TRUE(step(g, p));
            // -1.5 + -0.25 = -1.75. Had the rate kept its sign, the result would be -1.25 and the
            // quad would shrink.
            EXPECT_EQ(axis->axisScale[p->currentSlot()].x, -1.75f);  // keeps growing, mirrored
            continue;
        }
        EXPECT_NE(p->spawnFlags & A::kStepAxisCurve, 0u);
        // From the first step the curve's value is stored as read: x 1.5 at age 1.
        ASSERT_TRUE(step(g, p));
        EXPECT_FLOAT_EQ(axis->axisScale[p->currentSlot()].x, 1.5f);
        EXPECT_FLOAT_EQ(axis->axisScale[p->currentSlot()].y, 1.25f);
    }
}

TEST_F(PolygonKinds, AnAxisCurveIsReadAtBirthOnlyWhenItSaysSo) {
    for (const bool atBirth : {false, true}) {
        SCOPED_TRACE(atBirth);
        recipe = {};
        recipe.axisCurve = true;
        recipe.axisCurveAtBirth = atBirth;
        // Chosen so that x ends at 2.0 either way: the curve at age 2 gives 1 + 2 * 2 / 4, and the
        // rate gives 1 + 2 * 0.5.
        recipe.axisRate[0] = 0.5f;
        A* g = playAxis();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        EXPECT_EQ((p->spawnFlags & A::kStepAxisCurve) != 0, !atBirth);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(step(g, p));
        // Every step: the curve at age 2, (2, 1.5, 1); at birth: (1, 1, 1) plus twice the rate.
        const JxVector3& s = A::axisOf(p)->axisScale[p->currentSlot()];
        EXPECT_FLOAT_EQ(s.x, 2.0f);
        // y tells the two cases apart: the curve has moved it to 1.5, while the birth reading has
        // no rate for y and leaves it at 1.
        EXPECT_FLOAT_EQ(s.y, atBirth ? 1.0f : 1.5f);
    }
}

// ---- lite polygons ---------------------------------------------------------------------------

TEST_F(PolygonKinds, LiteRecordsNeverHoldAUvScroll) {
    recipe.uvBlock = true;
    L* g = playLite();
    ASSERT_NE(g, nullptr);
    // The list does name a scroll descriptor, yet the stride stays at the plain record size, so
    // there is no room for a scroll record.
    EXPECT_EQ(g->mStride, P::kRecordSize);
    Particle* p = emit(g);
    EXPECT_EQ(P::bodyOf(p)->pattern.mUvScrollPos, 0u);
    ASSERT_TRUE(step(g, p));
    const std::vector<Corner> v = corners(draw(g).at(0));
    // Unscrolled coordinates running from 0 to 1.0; the same recipe on the axis kind starts at
    // 1024.
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[1].u, 4096);
}

TEST_F(PolygonKinds, LiteStartSetsFormatTwoAndTheLiteFlagWhateverTheBlockSays) {
    recipe.flags = 1;  // the faded format for the polygon
    recipe.drawParam = true;
    // Gives 0x635. The low nibble 5 and the next one, 3, differ, so the two mode-word checks below
    // would catch a swap.
    recipe.shape = 0x604 | 0x35;
    L* g = playLite();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, P::kFormatQuads);
    EXPECT_NE(g->mEmitFlags & L::kEmitLite, 0u);
    EXPECT_EQ((g->mModeWord >> 16) & 0xF, 3u);
    EXPECT_EQ((g->mModeWord >> 20) & 0xF, 5u);
    // The distance fade does not apply: full alpha from 100 away.
    emit(g);
    // The eye is 100 away and the record fades to nothing from 20, so a faded draw would record no
    // quad at all.
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(corners(tags[0])[0].colour, 0xFF204080u);
    // Any format byte draws the same single path.
    g->mVertexFormat = 0;
    EXPECT_EQ(draw(g).size(), 1u);
}

TEST_F(PolygonKinds, LiteParticlesTakeTheBaseSizeWhereThePolygonReadsItsCurve) {
    recipe.sizeCurve = true;
    recipe.kind = Kind::Polygon;
    P* polygon = play();
    ASSERT_NE(polygon, nullptr);
    // The curve's 3.0 in 8.8 form is 3 * 256 = 768; the lite kind takes the base size of 1.0,
    // which is 256.
    EXPECT_EQ(emit(polygon)->mSizeFixed[0], 768);
    L* lite = playLite();
    ASSERT_NE(lite, nullptr);
    Particle* p = emit(lite);
    EXPECT_EQ(p->mSizeFixed[0], 256);
    ASSERT_TRUE(step(lite, p));
    EXPECT_EQ(p->mSizeFixed[p->currentSlot()], 256);
}

TEST_F(PolygonKinds, LiteQuadsKeepTheirBirthSizeWhateverTheRates) {
    // At this rate a polygon's half-width would go 1.0, 0.625, 0.25, -0.125, so the four steps
    // below take the particle past the point where it would have ended.
    recipe.widthRate = -0.375f;
    recipe.heightRate = 0.5f;
    L* g = playLite();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    // With neither flag set the recipe's rates are never applied.
    EXPECT_EQ(p->spawnFlags & (P::kStepWidthRate | P::kStepHeightRate), 0u);
    EXPECT_EQ(P::bodyOf(p)->widthRate, 0.0f);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(step(g, p));  // the polygon's would end at the third
    EXPECT_EQ(P::bodyOf(p)->width[p->currentSlot()], 1.0f);
    EXPECT_EQ(P::bodyOf(p)->height[p->currentSlot()], 0.5f);
    const std::vector<Corner> v = corners(draw(g).at(0));
    // Edges are twice the half sizes: 2 * 1.0 and 2 * 0.5.
    EXPECT_FLOAT_EQ(distance(v[0], v[1]), 2.0f);
    EXPECT_FLOAT_EQ(distance(v[0], v[2]), 1.0f);
}

TEST_F(PolygonKinds, LiteQuadsAreNeitherTurnedToTheCameraNorCutIntoCells) {
    // Alignment 1 and three subdivisions with no distance limit: the polygon cuts 16 cells.
    recipe.shape = 0x604 | 1u << 20 | 3u << 24;
    // Off to the side, so that a quad turned towards the camera would leave its XY plane and fail
    // the corner checks.
    camera({40.0f, 30.0f, -100.0f, 0.0f});
    recipe.kind = Kind::Polygon;
    P* polygon = play();
    ASSERT_NE(polygon, nullptr);
    emit(polygon);
    // Three subdivisions give (3 + 1) * (3 + 1) cells with one command each. This proves that the
    // shape word really asks for cells before the lite kind is seen to ignore it.
    EXPECT_EQ(draw(polygon).size(), 16u);
    L* g = playLite();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].vertexCount, 4u);
    EXPECT_EQ(tags[0].indexCount, 6u);
    // In its own XY plane, as alignment 0 places it.
    const std::vector<Corner> v = corners(tags[0]);
    // In corner order: top-left, top-right, bottom-left, bottom-right.
    const float want[4][2] = {{-1.0f, 0.5f}, {1.0f, 0.5f}, {-1.0f, -0.5f}, {1.0f, -0.5f}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0.0f) << i;
    }
}

TEST_F(PolygonKinds, LiteOwnerAlphaZeroDrawsNothingAndDepthPrioritySortsByTheFirstCorner) {
    L* g = playLite();
    ASSERT_NE(g, nullptr);
    emit(g, {0.0f, 0.0f, -5.0f, 0.0f});
    emit(g, {0.0f, 0.0f, -40.0f, 0.0f});
    // Checked while both particles are alive, so the empty result comes from the alpha alone.
    EXPECT_TRUE(draw(g, 0).empty());
    g->mParticleFlags |= 0x1;  // the batch priority of 32767
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 2u);
    for (const PrimTag& tag : tags) {
        const Corner c = corners(tag)[0];
        // Works the expected key out again from the recorded first corner, the point that the
        // depth priority is meant to use.
        const float at[3] = {c.x, c.y, c.z};
        const int32_t key = rec.batch().getSortKey(at);
        ASSERT_GE(key, 0);
        // The priority fills 15 bits from bit 12 of the sort key. A computed depth is capped at
        // 32766, one below the value that asks for depth sorting.
        EXPECT_EQ((tag.sortKey >> 12) & 0x7FFF, uint32_t(std::min(key, 32766)));
    }
    // The two particles are 35 apart in depth; equal keys would mean the depth was never used.
    EXPECT_NE(tags[0].sortKey, tags[1].sortKey);
}

// ---- the colour hook -------------------------------------------------------------------------

TEST_F(PolygonKinds, TheOwnersColourHookRunsAtBirthAndEveryStepWhenTheKindAsks) {
    for (const Kind kind : {Kind::Polygon, Kind::Axis, Kind::Lite}) {
        for (const bool asked : {false, true}) {
            // Gives each pair of kind and flag its own number: kind 1 with the hook traces as 3.
            SCOPED_TRACE(int(kind) * 2 + asked);
            recipe = {};
            recipe.kind = kind;
            recipe.fountain = true;
            recipe.budget = 8;
            auto hooked = std::make_unique<HookedEffect>();
            // Kept because the effect itself is moved into play; it is valid for as long as the
            // fixture holds that owner.
            HookedEffect* hook = hooked.get();
            P* g = play(std::move(hooked));
            ASSERT_NE(g, nullptr);
            // One bit inside kKindColourHook is enough, as the generator only tests the mask for
            // non-zero.
            if (asked) g->mKindWord |= 0x1000000;
            for (int f = 0; f < 6; ++f) effecttest::runFrame(owner.get());
            Particle* p = g->getActiveHead();
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(hook->calls > 0, asked);
            const uint32_t now = p->currentSlot();
            EXPECT_EQ(P::bodyOf(p)->colour[now] == 0xFF00FF00u, asked);
            EXPECT_EQ(p->mSizeFixed[now] == 512, asked);
            if (asked) {
                // The other slot is green as well, so an interpolated draw cannot blend back
                // towards the unhooked colour.
                EXPECT_EQ(P::bodyOf(p)->colour[now ^ 1], 0xFF00FF00u);
                // Follows the hook's size into the vertex: 2.0 is 512 in 8.8 form, stored as 512 -
                // 32768 = -32256.
                EXPECT_EQ(corners(draw(g).at(0))[0].size, int16_t(512 - 0x8000));
            }
        }
    }
}

// ---- replay ----------------------------------------------------------------------------------

// The draws of 60 frames of one list, each hashed over its commands and vertex bytes.
struct Replay {
    std::vector<uint64_t> draws;
    // The largest number of commands in one draw. It guards against runs that match only because
    // they drew next to nothing.
    size_t peak = 0;
};

uint64_t drawHash(P* g, RecordingBatch& rec, size_t* count) {
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    // Halfway between the slots, given as 0.5 and as 128 of 256, so that both slots of every
    // particle count in the hash. The two values must agree.
    g->mLerpT = 0.5f;
    g->mLerpT256 = 128;
    g->draw(&rec.context.draw, 256, nullptr);
    *count = rec.tags().size();
    return rec.hashTags(particletest::kFnvBasis, 32, 128);
}

TEST_F(PolygonKinds, OneSeedDrawsTheSameBytesTwiceAndAnotherSeedDoesNot) {
    for (const Kind kind : {Kind::Axis, Kind::Lite}) {
        SCOPED_TRACE(int(kind));
        auto run = [&](uint32_t seed, uint8_t flags) {
            recipe = {};
            recipe.kind = kind;
            recipe.fountain = true;
            recipe.seed = seed;
            recipe.budget = 24;
            recipe.flags = flags;
            recipe.drawParam = flags != 0;
            // The default eye distance of about 100 falls between these limits, so faded quads are
            // partly transparent: (140 - 100) / (140 - 80) is about 0.67.
            recipe.fadeNear = 80.0f;
            recipe.fadeFar = 140.0f;
            // A range is needed here: with range 0 every seed would give the same x scale at
            // birth.
            recipe.axis[1] = 1.0f;        // x from 1 to 2
            recipe.axisRate[0] = -0.02f;  // shrinking
            recipe.axisRate[5] = 0.01f;
            P* g = play();
            EXPECT_NE(g, nullptr);
            Replay r;
            // The test for g is needed because EXPECT_NE records a failure and carries on.
            for (int f = 0; g && f < 60; ++f) {
                effecttest::runFrame(owner.get());
                size_t n = 0;
                r.draws.push_back(drawHash(g, rec, &n));
                r.peak = std::max(r.peak, n);
            }
            EXPECT_GT(r.peak, 8u);
            return r.draws;
        };
        for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
            const std::vector<uint64_t> first = run(700, flags);
            // The same seed must match in all 60 frames, while the other seed needs to differ in
            // just one.
            EXPECT_EQ(run(700, flags), first);
            EXPECT_NE(run(901, flags), first);
        }
    }
}

// Each quad's command and vertex bytes, sorted: a restart hands the records out again in the order
// they were freed, so only the order of the quads may differ.
std::vector<uint64_t> quadHashes(P* g, RecordingBatch& rec) {
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    g->mLerpT = 0.5f;
    g->mLerpT256 = 128;
    g->draw(&rec.context.draw, 256, nullptr);
    std::vector<uint64_t> out;
    for (const PrimTag& tag : rec.tags()) {
        PrimTag copy = tag;
        // The offset depends on where in the buffer the quad was written, so it is cleared in a
        // copy; the bytes it points to are hashed below.
        copy.vertices = 0;
        copy.spare = 0;
        const uint64_t h = particletest::fnv(particletest::kFnvBasis, &copy, sizeof(copy));
        // Continues from the command's hash, which ties each quad's vertices to its own command.
        out.push_back(particletest::fnv(
            h, rec.prim.system.getVertexManager()->getStart() + tag.vertices, 128));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PolygonKinds, ARestartReplaysTheSameQuads) {
    for (const Kind kind : {Kind::Polygon, Kind::Axis, Kind::Lite}) {
        SCOPED_TRACE(int(kind));
        recipe = {};
        recipe.kind = kind;
        recipe.fountain = true;
        recipe.seed = 321;
        recipe.budget = 24;
        recipe.axis[1] = 1.0f;
        recipe.axisRate[0] = -0.02f;
        P* g = play();
        ASSERT_NE(g, nullptr);
        std::vector<std::vector<uint64_t>> runs;
        // The first pass runs from the initial start and the second from the restart, with the
        // same number of frames each. The quads are hashed before the restart clears the way for
        // the next pass.
        for (int pass = 0; pass < 2; ++pass) {
            for (int f = 0; f < 40; ++f) effecttest::runFrame(owner.get());
            runs.push_back(quadHashes(g, rec));
            owner->restart();
        }
        // Without this, two empty runs would count as equal.
        EXPECT_GT(runs[0].size(), 8u);
        EXPECT_EQ(runs[1], runs[0]);
    }
}

TEST_F(PolygonKinds, ListsMovedOnFourThreadsDrawAsOnOne) {
    // A plain and a faded list of each polygon kind, eight effects in all.
    std::vector<rEffectList*> sources;
    uint32_t seed = 40;
    for (const Kind kind : {Kind::Polygon, Kind::Axis, Kind::Lite})
        for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
            recipe = {};
            recipe.kind = kind;
            recipe.fountain = true;
            // Moves on by 7 for each list, so the seeds are 47, 54 and so on up to 82, and no two
            // effects run alike.
            recipe.seed = seed += 7;
            recipe.budget = 24;
            recipe.flags = flags;
            recipe.drawParam = flags != 0;
            recipe.fadeNear = 80.0f;
            recipe.fadeFar = 140.0f;
            recipe.axis[1] = 1.0f;
            recipe.axisRate[0] = -0.02f;
            rEffectList* l = effecttest::loadList(kindList(recipe));
            ASSERT_NE(l, nullptr);
            lists.push_back(l);
            sources.push_back(l);
        }
    // Makes new owners from the same loaded lists on every call, so both runs begin from the same
    // state and differ only in the thread count.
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
        // Each task steps one effect through all its frames, so no effect is ever stepped by two
        // threads; what the threads share is whatever lies beneath the effects.
        effecttest::onThreads(n, threads, [&](size_t i) {
            for (int f = 0; f < 60; ++f) effecttest::runFrame(owners[i].get());
        });
        std::vector<uint64_t> draws;
        for (auto& o : owners) {
            // Drawing starts only after the frames are done and goes through the owners in order
            // on the calling thread. The hashes therefore do not depend on which thread finished
            // first.
            auto* g = dynamic_cast<P*>(o->getGenerators());
            EXPECT_NE(g, nullptr);
            if (!g) continue;
            size_t count = 0;
            draws.push_back(drawHash(g, rec, &count));
            EXPECT_GT(count, 4u);
        }
        return draws;
    };
    const std::vector<uint64_t> one = run(1);
    // Three kinds times two flag values; a missing generator would leave the list shorter.
    EXPECT_EQ(one.size(), 6u);
    EXPECT_EQ(run(4), one);
}

}  // namespace polygonkinds
