// The polyline generators: set-up (class, vertex format, scratch, point tables), birth and steps
// of colours and widths, and the ribbons their builders write (vertex and command words, texture
// coordinates by pattern frame and by UV length, tangents, priorities, fades); the same seed
// draws the same bytes.
#include "engine/effect/particle_polyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_point_chain.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

// A polyline's UV length is scaled by its texture's aspect, so the tests need a texture whose
// width and height they can set directly. The fixture makes it 128 x 64, and the expected aspect
// factor of 2 (or one half) in the tests rests on that size.
class rPolylineTestTexture : public rTexture {
    JX_DECLARE_CLASS(rPolylineTestTexture)
public:
    void setSize(uint32_t w, uint32_t h) { setLogicalSize(w, h, 1); }
};
JX_DEFINE_CLASS(rPolylineTestTexture, rTexture, 0);

namespace polyline_test {
namespace {

constexpr const char* kTexturePath = "effect\\tex\\polyline";
constexpr const char* kAnimPath = "effect\\anim\\polyline";

using L = cParticleGeneratorPolyline;

// The recipe lineList turns into bytes. Its defaults give a kind 1 ribbon of four points over 30
// units, so 10 units apart, with one flat colour and a constant width of 2. Tests change only the
// fields they are about, and assign `spec = {}` where an earlier change must not carry over.
struct LineSpec {
    uint32_t kind = 1;
    uint8_t subKind = 0;
    uint16_t flags = 0;        // block u16 2: bit 0 faded, bit 6 emission direction
    uint8_t drawPath = 0;      // block byte 24: high nibble the GPU path
    uint32_t paramWord = 0;    // block u32 4 (0x20000: cut at the first break)
    bool patterns = false;     // a pattern resource on the texture set
    uint16_t patternFlags = 0; // block u16 80
    uint8_t shape = SHAPE_SEGMENT;
    uint8_t points = 4;
    uint8_t colourPivot = 0, widthPivot = 0;
    // One nibble each, lowest first. 0x411 is colour mode 1, width mode 1 and point mode 4 with no
    // rows; 0x3400 is both gradients off, point mode 4 and three rows.
    uint32_t modes = 0x400;    // colour mode, width mode, point mode 4, rows
    uint32_t first = 0xFF204080, second = 0x80FF0000;
    // The end width counts only when the width mode is not 0; with the default modes the whole
    // ribbon keeps the start width.
    float startWidth = 2.0f, startRate = 0.0f, endWidth = 6.0f;
    float uvLength = 1.0f;
    float segment = 30.0f;     // the segment shape's length along +X
    // lineList only asks whether this is non-zero; any such value adds a constant start width
    // curve, whose level the next two flags do not take from here.
    uint32_t startCurve = 0;   // raw offsets, 0: none
    bool negativeStartCurve = false, startCurveAtBirth = false;
    bool drawParam = false;
    bool fountain = false;
    uint32_t seed = 0;
    uint16_t budget = 4;
};

// Builds a list holding one polyline particle block. Every field is placed by its offset from
// `particle`, the position the builder returned, and the raw pointer is fetched again after the
// setter calls rather than kept across them.
std::vector<uint8_t> lineList(const LineSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(b, s.kind, 0x280, s.budget,
                                       {.on = s.fountain, .seed = s.seed, .interval = 4}, s.subKind)
            .particle;
    // Only the replay fountain fills the second float of the start width and UV length pairs. The
    // other tests leave it alone, since they compare widths and texture coordinates with exact
    // numbers.
    if (s.fountain) {
        b.setF32(particle + L::kParamStartWidth + 4, 0.5f);
        b.setF32(particle + L::kParamUvLength + 4, 0.5f);
    }
    b.setTexturedPaths(particle, kTexturePath, "", "", s.patterns ? kAnimPath : "");
    uint8_t* p = b.at(particle);
    p[0] = 1;
    b.setU16(particle + L::kParamFlags, s.flags);
    b.setU32(particle + 0x04, s.paramWord);
    // This word does two jobs, so changing it means changing both users. Its low half, 0xABCD, is
    // expected as the tag of the drawn vertices, and the whole word is the marker by which the
    // refusal test finds the particle block inside the built bytes.
    b.setU32(particle + L::kParamStripWord, 0x1234ABCD);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    // Both words of each colour pair get the same value, so whichever one the birth takes, a test
    // can compare the result with spec.first or spec.second exactly.
    b.setU32(particle + L::kParamColours, s.first);
    b.setU32(particle + L::kParamColours + 4, s.first);
    b.setU32(particle + L::kParamSecondColours, s.second);
    b.setU32(particle + L::kParamSecondColours + 4, s.second);
    b.setU16(particle + L::kParamPatternFlags, s.patternFlags);
    p = b.at(particle);
    p[L::kParamDrawPath] = s.drawPath;
    p[L::kParamShapeKind] = s.shape;
    p[L::kParamPoints] = s.points;
    p[L::kParamColourPivot] = s.colourPivot;
    p[L::kParamWidthPivot] = s.widthPivot;
    b.setU32(particle + L::kParamModes, s.modes);
    b.setF32(particle + L::kParamStartWidth, s.startWidth);
    b.setF32(particle + L::kParamStartRate, s.startRate);
    b.setF32(particle + L::kParamEndWidth, s.endWidth);
    b.setF32(particle + L::kParamUvLength, s.uvLength);
    // The segment shape: straight along +X (axis word 0), no rotation.
    b.setF32(particle + L::kParamShape + SHAPE_SEGMENT_LENGTH, s.segment);
    // Both keys carry the same value, so the curve reads the same at any frame between 0 and 100.
    // 3.0 differs from the default start width of 2.0, which shows that a width came from the
    // curve; -1.0 is there to reach the clamp at zero.
    if (s.startCurve) {
        KeyCurveWriter curve;
        if (s.negativeStartCurve)
            curve.floatKey(0, -1.0f).floatKey(100, -1.0f);
        else
            curve.floatKey(0, 3.0f).floatKey(100, 3.0f);
        if (s.startCurveAtBirth) curve.flags(KeyCurve::kTakenAtBirth);
        b.addCurve(particle, L::kParamStartCurve, curve, false);
    }
    // The draw parameter record is a block of its own, and the particle names it by a 16-bit
    // distance from its own start. The record therefore has to lie after the particle block and
    // less than 65536 bytes away.
    if (s.drawParam) {
        const uint32_t record = b.addBlock(0x30);
        b.setU16(particle + L::kParamDrawParam, uint16_t(record - particle));
        b.setU32(record, 0x4 | 0x80);
        b.setF32(record + 0x20, 0.5f);
        b.setF32(record + 0x24, 2.0f);
    }
    return b.build();
}

// A pattern resource of one entry whose frames show the given texel rectangles.
bool makeRectSheet(rEffectAnim& anim, const std::vector<std::array<uint16_t, 4>>& rects) {
    // The pattern records follow straight after the single entry, so record f sits at kEntrySize +
    // f * kPatternSize. The allocation covers the entry and all records, and a failed one returns
    // false before any byte is written.
    const uint32_t table = rEffectAnim::kEntrySize;
    if (!anim.allocData(table + uint32_t(rects.size()) * rEffectAnim::kPatternSize)) return false;
    uint8_t* data = anim.getData();
    rEffectAnim::AnimEntry entry{};
    entry.patternOffset = table;
    entry.frameCount = uint16_t(rects.size());
    std::memcpy(data, &entry, sizeof entry);
    for (size_t f = 0; f < rects.size(); ++f) {
        // Each record starts zeroed, so the fields not taken from the rectangle are 0 rather than
        // whatever was on the stack.
        rEffectAnim::PatternRecord r{};
        r.x = rects[f][0];
        r.y = rects[f][1];
        r.w = rects[f][2];
        r.h = rects[f][3];
        std::memcpy(data + table + f * rEffectAnim::kPatternSize, &r, sizeof r);
    }
    return true;
}

// Fixture that owns what a polyline generator looks up: a texture and a pattern sheet under the
// paths the lists name, a GPU particle system and draw scratch. A test edits `spec`, calls play()
// to build and start the effect, emits particles by hand and reads the recorded draws back through
// draw() and vertices().
struct Polyline : particletest::GeneratorFixture<L> {
    // A member of the derived fixture is destroyed before those of its base, and `owner` belongs
    // to the base. Without the reset in the destructor the generators would outlive this system.
    sGpuParticle gpu;
    LineSpec spec;
    rPolylineTestTexture* texture = nullptr;
    rEffectAnim* anim = nullptr;
    // The same 0x40000 bytes as the temporary buffer size given to the effect system, so a
    // generator whose set-up passed the size check also fits in this scratch when a test draws it.
    std::vector<uint8_t> scratch = std::vector<uint8_t>(0x40000);

    Polyline() {
        effects.setTempBuffSize(0x40000);
        // The object is first made as the test class, so that setSize can be called, and then
        // provided again as a plain rTexture under the path the lists name. Both calls concern one
        // object, so the size set here is the size the generator sees.
        texture = static_cast<rPolylineTestTexture*>(resources.provide(&rPolylineTestTexture::DTI, "unused"));
        texture->setSize(128, 64);
        resources.provide(texture, &rTexture::DTI, kTexturePath, sResource::kLoadNow);
        anim = static_cast<rEffectAnim*>(resources.provide(&rEffectAnim::DTI, kAnimPath));
        // One frame with left 16, top 32, width 64 and height 48, so its right edge is at 80 and
        // its bottom edge at 80. The pattern test's expected coordinates come from these numbers.
        makeRectSheet(*anim, {{16, 32, 64, 48}});
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    // The owner goes before the GPU particle system its generators draw into.
    ~Polyline() override { owner.reset(); }
    // Returns null when the set-up refuses the list, which is why the tests assert on the pointer
    // before using it. Each call starts a new effect from the present `spec`, so a pointer from an
    // earlier call should not be used afterwards.
    L* play() { return start(lineList(spec)); }
    // Alpha is in 256ths: 256 leaves the particle's own alpha unscaled.
    std::vector<PrimTag> draw(L* g, uint32_t alpha = 256) {
        return drawWith(g, scratch.data(), alpha);
    }
    std::vector<PolylineVertex> vertices(const PrimTag& tag) {
        return rec.verticesAs<PolylineVertex>(tag);
    }
    // The particle's own chain points (both slots), relative to its position.
    static void setChain(L* g, Particle* p, const std::vector<JxVector3>& points) {
        // The kind area holds the chain twice, the second slot starting right after the first, so
        // with four points the slots are entries 0 to 3 and 4 to 7. The number of points passed
        // must equal the generator's point count or the second copy lands in the wrong place.
        // Equal slots and equal positions make the result independent of the blend between two
        // frames, and a zero position makes the offsets world coordinates.
        auto* offsets = reinterpret_cast<JxVector3*>(g->getKindArea(p));
        const size_t n = points.size();
        for (size_t k = 0; k < n; ++k) offsets[k] = offsets[n + k] = points[k];
        p->pos[0] = p->pos[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    }
};

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(Polyline, KindPatternsFadeAndGpuPathPickTheVertexFormat) {
    // Each row is one combination of the four inputs and the format it must select. For kind 1
    // with patterns, the GPU path turns 1 into 24 and the fade turns it into 26, while both
    // together give 48. Without patterns an unfaded ribbon stays at 12 on either path.
    struct Case {
        uint32_t kind;
        bool patterns;
        uint16_t flags;
        uint8_t path;
        uint8_t format;
    } cases[] = {
        {1, true, 0, 0, 1},     {1, true, 0, 0x10, 24},  {1, true, 1, 0, 26},   {1, true, 1, 0x10, 48},
        {1, false, 0, 0, 12},   {1, false, 0, 0x10, 12}, {1, false, 1, 0x10, 36}, {12, true, 0, 0x10, 15},
        {12, true, 1, 0, 39},   {12, false, 0, 0, 19},   {12, false, 1, 0x10, 43},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.kind = c.kind;
        spec.patterns = c.patterns;
        spec.flags = c.flags;
        spec.drawPath = c.path;
        L* g = play();
        ASSERT_NE(g, nullptr) << c.kind << " " << int(c.format);
        EXPECT_EQ(g->mVertexFormat, c.format);
        // The GPU path makes its context whatever the format.
        EXPECT_EQ(g->mpGpuContext != nullptr, c.path != 0) << int(c.format);
    }
}

// The spec asks for a fade and the GPU path as well, which in the full class would give format 48
// with patterns and 36 without. The lite class must drop both requests, ending at 1 or 12 and
// making no GPU context.
TEST_F(Polyline, TheLiteClassTakesOnlyFormats1And12AndSetsItsFlag) {
    for (const bool patterns : {true, false}) {
        spec = {};
        spec.subKind = 16;
        spec.patterns = patterns;
        spec.flags = 1;
        spec.drawPath = 0x10;
        L* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g->getDTI()->getName(), "cParticleGeneratorLitePolyline");
        EXPECT_EQ(g->mVertexFormat, patterns ? 1 : 12);
        EXPECT_NE(g->mDrawState & L::kDrawLite, 0u);
        EXPECT_EQ(g->mpGpuContext, nullptr);
    }
    // Kind 12 keeps the full class whatever its sub-kind.
    spec = {};
    spec.kind = 12;
    spec.subKind = 16;
    L* g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->getDTI()->getName(), "cParticleGeneratorPolyline");
}

// Each row adds a point inside every gap of the chain: five points have four gaps, so three rows
// give 5 + 4 * 3 = 17 drawn points. The request is then 17 * 64 + 5 * 16 = 1168 bytes, and the
// owner must have been told the same figure.
TEST_F(Polyline, TheScratchRequestIsARecordAPointAndTheSmoothingRoom) {
    spec.points = 5;
    spec.modes = 0x3400;  // three rows, point mode 4
    L* g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->drawnPoints(), 17u);
    EXPECT_EQ(g->scratchBytes(), 17u * 64 + 5 * 16);
    EXPECT_EQ(owner->mTempBuffRequest, 1168u);
    // With patterns on the GPU path a point needs 32 bytes instead of 64, so the request falls to
    // 17 * 32 + 80 = 624 bytes.
    spec.patterns = true;
    spec.drawPath = 0x10;
    g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->scratchBytes(), 17u * 32 + 5 * 16);
    // Too much for the effect system's temporary buffer: the set-up fails.
    effects.setTempBuffSize(1024);
    // Patterns must go off again here. The 624 bytes of the GPU pattern format would fit in 1024;
    // format 12 needs 1168 and does not, even though the GPU path is still requested.
    spec.patterns = false;
    EXPECT_EQ(play(), nullptr);
}

TEST_F(Polyline, BlocksNamingDataOutsideTheListAreRefused) {
    struct Case {
        const char* name;
        uint16_t at;
        uint16_t value;
    } cases[] = {
        {"first colour curve", L::kParamFirstCurve, 0xFFF0},
        {"start width curve", L::kParamStartCurve, 0xFFF0},
        {"UV-scroll descriptor", L::kParamUvScroll, 0xFFF0},
    };
    // The control: the unpatched list starts, so each refusal below is due to the one offset that
    // was overwritten.
    ASSERT_NE(play(), nullptr) << "nothing named";
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = lineList(spec);
        // The particle block, found by its strip word; the offset written past the list's end.
        bool patched = false;
        // The search begins at kParamStripWord so that stepping back from a match to the start of
        // the block cannot run below the first byte. It moves byte by byte and reads through
        // memcpy, so it does not depend on alignment.
        for (size_t i = L::kParamStripWord; i + 4 <= bad.size() && !patched; ++i) {
            uint32_t w;
            std::memcpy(&w, bad.data() + i, 4);
            if (w != 0x1234ABCD) continue;
            std::memcpy(bad.data() + i - L::kParamStripWord + c.at, &c.value, 2);
            patched = true;
        }
        // If the marker were not found the list would be unchanged and would start, so the case
        // stops here instead of reporting a misleading result.
        ASSERT_TRUE(patched);
        rEffectList* list = effecttest::loadList(bad);
        ASSERT_NE(list, nullptr);
        lists.push_back(list);
        owner = std::make_unique<uEffect>();
        owner->setState(cUnit::kStateActive);
        owner->startAt(list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        // The refusal shows at the owner: a list whose particle block names data outside it leaves
        // the effect not ready after startAt.
        EXPECT_FALSE(owner->isReady()) << c.name;
    }
}

// Kind 12 draws from point tables and point mode 4 lays none, so this combination leaves the
// generator with nothing to draw. The lookup must give null, and both lateUpdate and the draw must
// get through a live particle without a table.
TEST_F(Polyline, PointMode4LaysNoPointTablesAndKind12StepsNone) {
    spec.kind = 12;
    spec.shape = SHAPE_CHAIN;
    spec.modes = 0x400;
    L* g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mpPointTables, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g->getPointTableEntry(p), nullptr);
    g->lateUpdate();
    EXPECT_EQ(draw(g).size(), 0u);
}

// ---- birth and steps -------------------------------------------------------------------------

TEST_F(Polyline, TheTextureAspectScalesTheUvLengthOneWayOrTheOther) {
    for (const uint16_t flags : {uint16_t(0), uint16_t(0x1000)}) {
        spec.patternFlags = flags;
        spec.uvLength = 3.0f;
        L* g = play();
        ASSERT_NE(g, nullptr);
        // A 128 x 64 texture: twice the length without the bit, half with it.
        EXPECT_FLOAT_EQ(L::bodyOf(emit(g))->uvLength, flags ? 1.5f : 6.0f);
    }
}

// The colour is indexed by slot, then by first or second colour. With both gradient modes at 0 the
// second colour is a copy of the first and the end width a copy of the start width, so the spec's
// 0x80FF0000 and 6.0 must not appear. Looking at slot 1 as well shows that the birth fills both
// slots.
TEST_F(Polyline, GradientModesZeroFollowTheFirstColourAndTheStartWidth) {
    spec.modes = 0x400;
    L* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    const L::Body* body = L::bodyOf(p);
    EXPECT_EQ(body->colour[0][1], body->colour[0][0]);
    EXPECT_EQ(body->colour[1][1], spec.first);
    EXPECT_FLOAT_EQ(body->endWidth[0], 2.0f);
    // Colour mode 1 and width mode 1: now the spec's own second colour and end width must be
    // taken.
    spec.modes = 0x411;
    g = play();
    ASSERT_NE(g, nullptr);
    p = emit(g);
    body = L::bodyOf(p);
    EXPECT_EQ(body->colour[0][1], spec.second);
    EXPECT_FLOAT_EQ(body->endWidth[0], 6.0f);
}

TEST_F(Polyline, ANegativeStartCurveGivesZeroAndAShrinkingWidthEndsTheParticle) {
    spec.startCurve = 1;
    spec.negativeStartCurve = true;
    L* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    EXPECT_FLOAT_EQ(L::bodyOf(p)->startWidth[0], 0.0f);
    // The clamped width does not end the stepping: the curve is not taken at birth, so the
    // particle keeps the flag that makes each step read it again.
    EXPECT_NE(p->spawnFlags & L::kStepStartCurve, 0u);
    spec = {};
    spec.startWidth = 1.0f;
    spec.startRate = -0.5f;
    g = play();
    ASSERT_NE(g, nullptr);
    p = emit(g);
    EXPECT_NE(p->spawnFlags & L::kStepStartRate, 0u);
    // beginMove comes before every updateParticle, and the stepped value is then read at
    // currentSlot(), not at slot 0 as after the birth. The first step takes 1.0 - 0.5 = 0.5 and
    // the particle lives; the second reaches exactly 0, which already counts as the end.
    p->beginMove(p->flags);
    EXPECT_TRUE(g->updateParticle(p));
    EXPECT_FLOAT_EQ(L::bodyOf(p)->startWidth[p->currentSlot()], 0.5f);
    p->beginMove(p->flags);
    EXPECT_FALSE(g->updateParticle(p));
}

// A curve marked as taken at birth replaces the start width once (3.0 instead of the spec's 2.0)
// and leaves no curve flag, so the rate is free to act: 3.0 + 0.25 = 3.25 after one step. If the
// curve were still read, the width would return to 3.0.
TEST_F(Polyline, AStartCurveTakenAtBirthThenStepsByItsRate) {
    spec.startCurve = 1;
    spec.startCurveAtBirth = true;
    spec.startRate = 0.25f;
    L* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    EXPECT_EQ(p->spawnFlags & L::kStepStartCurve, 0u);
    EXPECT_FLOAT_EQ(L::bodyOf(p)->startWidth[0], 3.0f);
    p->beginMove(p->flags);
    ASSERT_TRUE(g->updateParticle(p));
    EXPECT_FLOAT_EQ(L::bodyOf(p)->startWidth[p->currentSlot()], 3.25f);
}

// ---- draws -----------------------------------------------------------------------------------

TEST_F(Polyline, ARibbonOfMPointsIsTwoVerticesAPointAndOneStripCommand) {
    // Widths are stored in sixteenths with the side as the sign, so 2.5 becomes -40 on the even
    // vertex and 40 on the odd one.
    spec.startWidth = 2.5f;
    L* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].vertexCount, 8u);
    // Eight vertices and two indices more, 2 * 4 + 2 = 10.
    EXPECT_EQ(tags[0].indexCount, 10u);
    EXPECT_EQ(tags[0].header & 0x1Fu, 2u);
    EXPECT_EQ(tags[0].flags & 0x400000u, 0u);  // scroll format
    // The command takes the particle's word1 as its flags, apart from bit 0x400000, which tells
    // the two formats apart: clear for scroll coordinates, set for pattern rectangles.
    EXPECT_EQ(tags[0].flags, p->word1 & ~0x400000u);
    const std::vector<PolylineVertex> v = vertices(tags[0]);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[2 * i].x, 10.0f * float(i));
        EXPECT_FLOAT_EQ(v[2 * i + 1].x, 10.0f * float(i));
        EXPECT_EQ(v[2 * i].sideWidth, -40);
        EXPECT_EQ(v[2 * i + 1].sideWidth, 40);
        // The low half of the strip word written by lineList.
        EXPECT_EQ(v[2 * i].tag, int16_t(0xABCD));
        // Size 1.0 is 0x100 before the bias of 0x8000 is taken off, so the signed field holds 256
        // - 32768 = -32512.
        EXPECT_EQ(v[2 * i].size, int16_t(0x100 - 0x8000));
        EXPECT_EQ(v[2 * i].colour, spec.first);
        // Along +X: the tangent bytes (255, 127, 127).
        EXPECT_EQ(v[2 * i].tangent[0], 255);
        EXPECT_EQ(v[2 * i].tangent[1], 127);
        // The spare field must be written too. The replay tests compare drawn bytes, and a
        // leftover value from memory would make equal seeds differ.
        EXPECT_EQ(v[2 * i].unused, 0);
    }
}

TEST_F(Polyline, ScrollCoordinatesRunByLengthOverWidthAndStopAt255) {
    // The numbers are chosen so that the UV length comes out as 1 and drops out of the result: 8
    // units of length over a width of 4 gives U = 2 at the far end.
    spec.points = 2;
    spec.segment = 8.0f;
    spec.startWidth = 4.0f;
    spec.uvLength = 0.5f;  // x 2 by the 128 x 64 aspect: 1
    L* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    std::vector<PolylineVertex> v = vertices(tags[0]);
    // U 0 to 2 (stored 256 U - 32767), V 1 on vertex 0 and 0 on vertex 1.
    EXPECT_EQ(v[0].u, -32767);
    EXPECT_EQ(v[2].u, 2 * 256 - 32767);
    EXPECT_EQ(v[0].v, 256 - 32767);
    EXPECT_EQ(v[1].v, -32767);
    // A long ribbon: U held at 255.
    spec.segment = 100000.0f;
    // By length over width U would be 100000 / 4 = 25000. The limit of 255 keeps the stored value
    // in 16 bits: 255 * 256 - 32767 = 32513 fits, while 256 would give 32769, past the largest
    // int16.
    g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    v = vertices(tags[0]);
    EXPECT_EQ(v[2].u, 255 * 256 - 32767);
}

TEST_F(Polyline, PatternRectanglesStepAlongTheChainAndFlipAcrossIt) {
    spec.patterns = true;
    // U runs across the ribbon from 16 to 80, and V runs along it from 32 to 80 in three steps of
    // 16. Flag 0x100 swaps the sides and 0x200 reverses the chain. A flipped coordinate is also
    // one texel lower, so 80 and 16 become 79 and 15.
    struct Case {
        uint16_t flags;
        int16_t u0, u1;
        std::vector<int16_t> v;
    } cases[] = {
        {0, 16, 80, {32, 48, 64, 80}},
        {0x100, 79, 15, {32, 48, 64, 80}},
        {0x200, 16, 80, {79, 63, 47, 31}},
    };
    for (const Case& c : cases) {
        spec.patternFlags = c.flags;
        L* g = play();
        ASSERT_NE(g, nullptr);
        // Only the pattern format reads the rectangle, so the coordinates below mean nothing if
        // another format was selected.
        ASSERT_EQ(g->mVertexFormat, L::kFormatPattern);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u) << c.flags;
        EXPECT_NE(tags[0].flags & 0x400000u, 0u);
        const std::vector<PolylineVertex> v = vertices(tags[0]);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(v[2 * i].u, c.u0) << c.flags << " " << i;
            EXPECT_EQ(v[2 * i + 1].u, c.u1) << c.flags << " " << i;
            EXPECT_EQ(v[2 * i].v, c.v[i]) << c.flags << " " << i;
        }
    }
}

TEST_F(Polyline, ColourGradientsRunByFadeRateAndTransparentRibbonsAreSkipped) {
    spec.modes = 0x401;  // colour mode 1 (rise to the second colour by the last point)
    spec.first = 0xFF000000;
    spec.second = 0xFF0000FF;
    L* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    std::vector<PolylineVertex> v = vertices(tags[0]);
    // The fade rate is in 256ths and rises by a third for each point: 0, 85, 170, 256. Multiplied
    // by 255 and shifted down by 8 this gives blue 0, 84, 169 and 255; the last point gets the
    // second colour in full.
    const uint32_t blue[4] = {0, 85 * 255 >> 8, 170 * 255 >> 8, 255};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(v[2 * i].colour & 0xFF, blue[i]) << i;
    // A ribbon is skipped only when no colour in use has any alpha. In mode 0 that is the first
    // colour alone, so an opaque second one does not save it; in mode 1 a second alpha of 0x40 is
    // enough to draw.
    struct Case {
        uint32_t modes, first, second;
        size_t ribbons;
    } cases[] = {
        {0x400, 0xFF000000, 0x00000000, 1},  // mode 0 ignores the second colour
        {0x400, 0x00FFFFFF, 0xFFFFFFFF, 0},
        {0x401, 0x00FFFFFF, 0x00FFFFFF, 0},
        {0x401, 0x00FFFFFF, 0x40FFFFFF, 1},
    };
    for (const Case& c : cases) {
        spec.modes = c.modes;
        spec.first = c.first;
        spec.second = c.second;
        g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        EXPECT_EQ(draw(g).size(), c.ribbons) << std::hex << c.modes << " " << c.first << " " << c.second;
    }
}

TEST_F(Polyline, WidthGradientsSpreadFromTheStartToTheEndWidth) {
    spec.modes = 0x410;  // width mode 1
    L* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<PolylineVertex> v = vertices(tags[0]);
    // From 2 to 6 over three gaps the widths are 2, 3.33, 4.67 and 6. In sixteenths, with the
    // fraction dropped, they are stored as 32, 53, 74 and 96.
    const int16_t widths[4] = {32, int16_t((2.0f + 4.0f / 3.0f) * 16.0f), int16_t((2.0f + 8.0f / 3.0f) * 16.0f), 96};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(v[2 * i + 1].sideWidth, widths[i]) << i;
}

TEST_F(Polyline, CoincidentPointsKeepAZeroTangent) {
    spec.patterns = true;  // drawn whole: the scroll format would cut the chain to nothing
    spec.points = 2;
    // With no length both points are the same, so their difference is zero and there is nothing to
    // normalise. The tangent must stay zero, stored as byte 127 in all three components, instead
    // of becoming the result of a division by zero.
    spec.segment = 0.0f;
    L* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    for (const PolylineVertex& v : vertices(tags[0]))
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(v.tangent[k], 127);
}

TEST_F(Polyline, PrioritiesFromDepthAreClampedAndNegativeOnesSkip) {
    L* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    // writeStrip is called directly here, without the fixture's draw(), so the frame, the unit
    // draw and the primitive batch have to be opened by hand first.
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    cPrim* batch = sPrimitive::getInstance()->beginPrim(rec.context.draw, g->mScenePass, 0);
    ASSERT_NE(batch, nullptr);
    // One array serves all three calls: the first two use only two points, one unit apart, and the
    // last passes all 2100.
    std::vector<PolylinePoint> points(2100, PolylinePoint{});
    points[1].x = 1.0f;
    EXPECT_TRUE(g->writeStrip(batch, p, points.data(), 2, nullptr, 40000));
    EXPECT_FALSE(g->writeStrip(batch, p, points.data(), 2, nullptr, -2));
    // More than a fresh vertex window holds (2048 points): skipped.
    EXPECT_FALSE(g->writeStrip(batch, p, points.data(), 2100, nullptr, 10));
    const std::vector<PrimTag> tags = rec.tags();
    // Only the first call may leave a command; the two refused ones must not have written a
    // partial strip.
    ASSERT_EQ(tags.size(), 1u);
    // The priority sits in the 15 bits of the sort key from bit 12 up. 40000 does not fit there
    // and is held at 0x7FFE, or 32766.
    EXPECT_EQ((tags[0].sortKey >> 12) & 0x7FFF, 0x7FFEu);
}

TEST_F(Polyline, TheScrollFormatCutsAtTheFirstBreakThePatternFormatOnlyWithTheFlag) {
    struct Case {
        bool patterns;
        uint32_t word;
        uint32_t points;
    } cases[] = {{false, 0, 2}, {true, 0, 4}, {true, L::kParamCutAtBreak, 2}};
    for (const Case& c : cases) {
        spec.patterns = c.patterns;
        spec.paramWord = c.word;
        L* g = play();
        ASSERT_NE(g, nullptr);
        // The chain is overwritten after the emission, because the birth lays its own points. The
        // four points lie at x 0, 0.01, 10 and 10.01, so the gaps are 0.01, 9.99 and 0.01. A cut
        // ribbon keeps two points and four vertices; an uncut one keeps all four points and eight
        // vertices.
        Particle* p = emit(g);
        // Points 0, 0.01, 10, 20: the first segment is too short to count as spread out.
        setChain(g, p, {{0, 0, 0, 0}, {0.01f, 0, 0, 0}, {10, 0, 0, 0}, {10.01f, 0, 0, 0}});
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u) << c.patterns << " " << c.word;
        EXPECT_EQ(tags[0].vertexCount, 2 * c.points) << c.patterns << " " << c.word;
    }
}

TEST_F(Polyline, StoredChainsOfKind12AreDrawnFromThePointTables) {
    spec.kind = 12;
    spec.shape = SHAPE_CHAIN;
    spec.modes = 0x300;  // point mode 3: straight from the particle to its anchor
    L* g = play();
    ASSERT_NE(g, nullptr);
    // Point mode 3 does lay tables for kind 12, unlike point mode 4.
    ASSERT_NE(g->mpPointTables, nullptr);
    Particle* p = emit(g);
    PointTableEntry* e = g->getPointTableEntry(p);
    ASSERT_NE(e, nullptr);
    // The entry is filled by hand with a line along +Y, away from what the particle would lay
    // itself, so matching vertices can only have come from the table.
    for (uint32_t k = 0; k < 4; ++k) e->points[k] = {0.0f, 5.0f * float(k), 0.0f, 0.0f};
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<PolylineVertex> v = vertices(tags[0]);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[2 * k].y, 5.0f * float(k));
}

TEST_F(Polyline, APerParticleFadeWithoutDirectionRecordsUsesTheEmissionDirection) {
    spec.flags = 1 | 0x40;
    spec.drawParam = true;
    L* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mVertexFormat, L::kFormatScrollFaded);
    // Makes sure the generator keeps no direction per particle; otherwise the draw could take its
    // direction from there and the fallback would go untested.
    ASSERT_EQ(g->getParticleEmitDirection(g->getFreeHead()), nullptr);
    // 60 and 80 make a camera distance of exactly 100 and a unit view direction of (0.6, 0, -0.8),
    // the values handed to scaleAlphaByFade below.
    camera({60.0f, 0.0f, -80.0f, 0.0f});
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    ParticleDrawParam record;
    ASSERT_TRUE(g->fetchDrawParam(&record, nullptr));
    JxVector3 direction;
    g->getEmitDirection(&direction, 1.0f);
    const uint32_t factor = scaleAlphaByFade(record, 100.0f, {0.6f, 0.0f, -0.8f, 0.0f}, direction, 256);
    // The factor has to lie strictly between the ends. At 256 an unfaded ribbon would also match,
    // and at 0 the ribbon would be skipped.
    ASSERT_GT(factor, 0u);
    ASSERT_LT(factor, 256u);
    EXPECT_EQ(vertices(tags[0])[0].colour >> 24, (0xFFu * factor) >> 8);
}

// A polyline context that records what its submit is given.
class RecordingPolyline : public sGpuParticle::PolylineContext {
public:
    // The capacity counts points. Each takes two vertices of 32 bytes, hence 64 bytes a point, and
    // the index memory has two entries a point plus 1024 for the joins between ribbons. begin()
    // announces the same limits.
    explicit RecordingPolyline(uint32_t capacity)
        : PolylineContext(capacity, 0), vertexMemory(size_t(capacity) * 64), indexMemory(2 * size_t(capacity) + 1024) {}
    // The slot begun over the context's own memory (the GPU particle system's buffers need a
    // graphics device).
    uint32_t begin(cDraw* context) override {
        DrawSlot& s = slotOf(context);
        // Only an idle slot may be begun. A second begin before the submit is refused and leaves
        // the counts and cursors of the first untouched.
        if (s.state != kIdle) return kRefused;
        s.state = kBegun;
        s.count = 0;
        s.vertexPointer = s.vertexCursor = vertexMemory.data();
        s.indexPointer = s.indexCursor = reinterpret_cast<uint8_t*>(indexMemory.data());
        PolylineSlot& p = polylineSlotOf(context);
        p.indexCount = p.vertexCount = p.nextVertex = 0;
        // These limits must match the two vectors, because a push checks its room against them
        // before writing through the cursors.
        p.vertexCapacity = 2 * getCapacity();
        p.indexCapacity = 2 * getCapacity() + 1024;
        return kOk;
    }
    std::vector<uint8_t> vertexMemory;
    std::vector<uint16_t> indexMemory;
    uint32_t draw(cDraw* context, uint32_t, int32_t count, const ParticleDrawKey* key, int32_t) override {
        ++submits;
        // The counts are copied before clearSlot, which empties the slot. Clearing is also what
        // lets the next begin() succeed, so a submit that left it out would block every later
        // draw.
        strips = count;
        indices = polylineSlotOf(context).indexCount;
        vertices = polylineSlotOf(context).vertexCount;
        keyWord = key->blend;
        clearSlot(context);
        return 0;
    }
    uint32_t submits = 0, indices = 0, vertices = 0, keyWord = 0;
    int32_t strips = 0;
};

TEST_F(Polyline, TheGpuPathPushesEveryRibbonAndSubmitsOnce) {
    spec.patterns = true;
    spec.drawPath = 0x10;
    spec.budget = 2;
    L* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mVertexFormat, L::kFormatGpu);
    ASSERT_NE(g->mpGpuContext, nullptr);
    emit(g);
    emit(g);
    RecordingPolyline recording(64);
    // The recorder lives on the test's stack while the generator lives on in the fixture, so the
    // generator's own context is kept here and put back at the end, before the fixture tears the
    // owner down.
    void* own = g->mpGpuContext;
    // The field is a void pointer, so the address stored must be that of the Context base. The
    // cast makes the conversion to that base explicit instead of storing the address of the
    // derived object.
    g->mpGpuContext = static_cast<sGpuParticle::Context*>(&recording);
    // pushStrips is called directly, so the blend between the two slots is set by hand: 1.0 and
    // 256 are the same full step as a float and in 256ths.
    g->mLerpT = 1.0f;
    g->mLerpT256 = 256;
    g->pushStrips(&rec.context.draw, 256, scratch.data());
    // Two ribbons of four points: 16 vertices, 9 indices then 10.
    EXPECT_EQ(recording.submits, 1u);
    EXPECT_EQ(recording.strips, 2);
    EXPECT_EQ(recording.vertices, 16u);
    // The first ribbon has 8 indices and repeats its last one. The second also repeats its first
    // to join on, so it takes 1 + 8 + 1 = 10.
    EXPECT_EQ(recording.indices, 19u);
    // Transparent ribbons: nothing begun, nothing submitted.
    g->pushStrips(&rec.context.draw, 0, scratch.data());
    EXPECT_EQ(recording.submits, 1u);
    // A slot already in use: the draw is abandoned.
    ASSERT_EQ(recording.begin(&rec.context.draw), 0u);
    g->pushStrips(&rec.context.draw, 256, scratch.data());
    EXPECT_EQ(recording.submits, 1u);
    // The slot was begun just above and is still empty: the abandoned draw added no vertices to
    // it.
    EXPECT_EQ(recording.getPolylineSlot(0).vertexCount, 0u);
    g->mpGpuContext = own;
}

TEST_F(Polyline, APushedRibbonIsTwoVerticesAPointJoinedByRepeatedIndices) {
    RecordingPolyline context(16);
    PolylineGpuPoint points[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        points[i].x = 10.0f * float(i);
        points[i].colour = 0xFF00FF00;
        points[i].size = 0x8100;
        points[i].width = 2.5f;
    }
    const uint16_t rect[4] = {16, 32, 64, 48};
    EXPECT_EQ(context.pushPolylineStrip(&rec.context.draw, points, 4, rect), uint32_t(sGpuParticle::Context::kRefused))
        << "not begun";
    ASSERT_EQ(context.begin(&rec.context.draw), 0u);
    ASSERT_EQ(context.pushPolylineStrip(&rec.context.draw, points, 4, rect), 0u);
    EXPECT_EQ(context.getPolylineSlot(0).indexCount, 9u);
    ASSERT_EQ(context.pushPolylineStrip(&rec.context.draw, points, 3, rect), 0u);
    // Three points make 6 vertices, and the repeated first and last index bring that to 8.
    EXPECT_EQ(context.getPolylineSlot(0).indexCount, 9u + 8u);
    EXPECT_EQ(context.getPolylineSlot(0).vertexCount, 14u);
    const uint16_t* index = context.indexMemory.data();
    // The repeats 7, 7, 8, 8 make triangles without area, so both ribbons go out as one strip with
    // nothing visible between them. The closing 13, 13 prepares the same join for a ribbon that
    // might follow.
    EXPECT_EQ(std::vector<uint16_t>(index, index + 17),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 12, 13, 13}));
    const uint8_t* v = context.vertexMemory.data();
    // Point 1's two vertices: the width biased, the rectangle's corners a third of the way down,
    // the tangent along +X, the side.
    const uint8_t* v2 = v + 64;
    // The reads follow the 32-byte vertex: width at byte 18, U at 20, V at 22, tangent from 24 and
    // side at 28. The second vertex of the point starts 32 bytes on.
    int16_t w, u0, v0, u1;
    std::memcpy(&w, v2 + 18, 2);
    std::memcpy(&u0, v2 + 20, 2);
    std::memcpy(&v0, v2 + 22, 2);
    std::memcpy(&u1, v2 + 32 + 20, 2);
    // 2.5 - 32768 is -32765.5, which the conversion to an integer cuts to -32765.
    EXPECT_EQ(w, int16_t(int32_t(2.5f - 32768.0f)));
    EXPECT_EQ(u0, 16);
    // Point 1 of four is a third of the way along: 32 + 48 / 3 = 48.
    EXPECT_EQ(v0, 48);
    EXPECT_EQ(u1, 80);
    EXPECT_EQ(v2[24], 255);
    EXPECT_EQ(v2[25], 127);
    float side0, side1;
    std::memcpy(&side0, v2 + 28, 4);
    std::memcpy(&side1, v2 + 32 + 28, 4);
    EXPECT_EQ(side0, -16.0f);
    EXPECT_EQ(side1, 16.0f);
    // A ribbon past the vertex capacity (2 x 16) is refused with 4.
    PolylineGpuPoint many[16] = {};
    // Sixteen points need 32 vertices, which an empty slot would just hold. The two earlier
    // ribbons already used 14, so the ribbon must be turned away whole.
    EXPECT_EQ(context.pushPolylineStrip(&rec.context.draw, many, 16, rect), uint32_t(sGpuParticle::Context::kNoRoom));
}

// Points closer together than a unit still give unit tangents: only a tangent shorter than
// 1.1920929e-7 stays as it is.
TEST_F(Polyline, RibbonTangentsOfClosePointsAreUnitLength) {
    RecordingPolyline context(16);
    PolylineGpuPoint points[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        // Neighbours are only 0.125 apart, so a tangent left undivided would be far too short to
        // encode as 255.
        points[i].y = 0.125f * float(i);
        points[i].colour = 0xFF00FF00;
        points[i].size = 0x8100;
    }
    const uint16_t rect[4] = {0, 0, 64, 64};
    ASSERT_EQ(context.begin(&rec.context.draw), 0u);
    ASSERT_EQ(context.pushPolylineStrip(&rec.context.draw, points, 3, rect), 0u);
    const uint8_t* v = context.vertexMemory.data();
    // Every point's tangent is +Y: bytes (127, 255, 127) on both sides.
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(v[32 * k + 24], 127) << k;
        EXPECT_EQ(v[32 * k + 25], 255) << k;
        EXPECT_EQ(v[32 * k + 26], 127) << k;
    }
}

TEST_F(Polyline, APushedRibbonEncodesATangentThatIsNoNumberAsZeroAndHoldsItsWidthWord) {
    // Three points along +x and a fourth that flew off to infinity in x (the tangent divided by
    // its infinite length is no number in x) or to no number in y (the length too, so the
    // tangent is not divided and stays no number in y only). Such a component encodes as the
    // byte of 0 (127), as a trail's tangent does. A width past the integers saturates, so its
    // word is the low 16 bits of the largest int; a width that is no number gives the word 0.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // The tangent of an inner point depends on the point after it, so a bad last point also
    // reaches point 2; points 0 and 1 must keep their bytes. In the row with no number in y, the
    // undivided x component still encodes as 255.
    struct Case {
        float lastX, lastY;
        float width;
        uint8_t x[4], y[4];  // per point: the tangent's x and y bytes; z stays at the byte of 0
        uint16_t widthWord;
    };
    // The same cut as for an ordinary ribbon: -32765, which reads 0x8003 as an unsigned word.
    const uint16_t plain = uint16_t(int32_t(2.5f - 32768.0f));
    const Case cases[] = {
        {inf, 0.0f, 2.5f, {255, 255, 127, 127}, {127, 127, 127, 127}, plain},
        {3.0f, nan, 2.5f, {255, 255, 255, 255}, {127, 127, 127, 127}, plain},
        {3.0f, 0.0f, 1e30f, {255, 255, 255, 255}, {127, 127, 127, 127}, 0xFFFF},
        {3.0f, 0.0f, nan, {255, 255, 255, 255}, {127, 127, 127, 127}, 0},
    };
    const uint16_t rect[4] = {16, 32, 64, 48};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lastX << " " << c.lastY << " " << c.width);
        RecordingPolyline context(16);
        PolylineGpuPoint points[4] = {};
        for (uint32_t i = 0; i < 4; ++i) {
            points[i].x = float(i);
            points[i].width = c.width;
        }
        // Set after the loop, so that only the last point strays from the even line along +X.
        points[3].x = c.lastX;
        points[3].y = c.lastY;
        ASSERT_EQ(context.begin(&rec.context.draw), 0u);
        ASSERT_EQ(context.pushPolylineStrip(&rec.context.draw, points, 4, rect), 0u);
        const uint8_t* v = context.vertexMemory.data();
        for (uint32_t i = 0; i < 8; ++i) {
            const uint8_t* at = v + 32 * i;
            // Both vertices of a point carry the same tangent, so i / 2 turns the vertex number
            // into the point number.
            EXPECT_EQ(at[24], c.x[i / 2]) << "vertex " << i;
            EXPECT_EQ(at[25], c.y[i / 2]) << "vertex " << i;
            EXPECT_EQ(at[26], 127) << "vertex " << i;
            uint16_t w;
            std::memcpy(&w, at + 18, 2);
            EXPECT_EQ(w, c.widthWord) << "vertex " << i;
        }
    }
}

// ---- replay ----------------------------------------------------------------------------------

// The fountain the replays play: trail polylines of eight points, thrown from `seed`.
std::vector<uint8_t> fountainList(uint32_t seed) {
    // Both gradients are on, with point mode 4 and two rows, so eight points become 8 + 7 * 2 = 22
    // drawn points. The named initialisers must keep the order in which LineSpec declares its
    // members, so moving a member there means moving it here.
    return lineList({.shape = SHAPE_TRAIL,
                     .points = 8,
                     .modes = 0x2411,
                     .fountain = true,
                     .seed = seed,
                     .budget = 12});
}

// The seed is the only thing fountainList varies. A difference between equal seeds therefore means
// that something else reached the vertices, such as state left from the previous run or bytes that
// were not written.
TEST_F(Polyline, OneSeedDrawsTheSameBytesTwiceAndAnotherSeedDoesNot) {
    expectSeedReplays(fountainList, scratch.data(), 4);
}

// Guards the rule that moving one effect does not depend on the others: state shared between
// generators during their steps could make the output vary with the order in which the threads
// run.
TEST_F(Polyline, EffectsMovedOnFourThreadsDrawAsOnOne) {
    expectFourThreadsDrawAsOne(fountainList);
}

}  // namespace
}  // namespace polyline_test
