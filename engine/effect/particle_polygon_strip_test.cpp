// The polygon-strip generator: set-up checks of its block, the edges and history a particle
// lays, freezing, and the quads and sliced strips its builders write (smoothing, colours,
// texture coordinates, command words, fades); the same seed draws the same bytes.
#include "engine/effect/particle_polygon_strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/effect/effect_anim.h"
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

// Gives tests public access to setLogicalSize, so a texture can be given dimensions without any
// image being loaded. The fixture makes it 64 x 64.
class rPolygonStripTestTexture : public rTexture {
    JX_DECLARE_CLASS(rPolygonStripTestTexture)
public:
    void setSize(uint32_t w, uint32_t h) { setLogicalSize(w, h, 1); }
};
JX_DEFINE_CLASS(rPolygonStripTestTexture, rTexture, 0);

namespace polygon_strip_test {
namespace {

// stripList names this path in the particle block and the fixture registers its texture under it.
// Both must use the same string, or set-up would look for a texture that was not provided.
constexpr const char* kTexturePath = "effect\\tex\\ribbon";

using S = cParticleGeneratorPolygonStrip;

// The 32-byte polygon vertex as the draw tests read it back from the recorded batch, so field
// order and sizes must match what the generator writes. Texture coordinates are fixed point with
// 4096 for 1.0, and a lit vertex stores its normal and tangent bytes around a middle of 128.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    int16_t u, v;
    uint16_t tag;
    // Stored with an offset of -0x8000 to fit a signed 16-bit field: a particle size of 0x100 is
    // read back as 0x100 - 0x8000.
    int16_t size;
    uint8_t normal[3];
    uint8_t mirror;
    uint8_t tangent[3];
    uint8_t variation;
};
static_assert(sizeof(Vertex) == 32);

// The block values a test wants, turned into list bytes by stripList. The defaults give a strip
// whose edges are easy to check: width 2 split by ratio 0.5 puts edge A 1 above the particle and
// edge B 1 below it, with at most four points kept.
struct StripSpec {
    uint8_t flags = 0;          // block byte 2: bit 0 faded, bit 6 emission direction
    uint8_t capacity = 4;       // points per edge
    uint8_t mode = 0;           // colour mode (low nibble), width slices (high nibble)
    uint8_t rows = 2;
    uint32_t drawMode = 0x602;  // width along +Y, no travel axis
    float ratio = 0.5f;
    float width = 2.0f, widthRate = 0.0f;
    float widthRange = 0.0f, widthRateRange = 0.0f;
    uint16_t freezeBase = 0, freezeRange = 0;
    uint32_t head = 0xFF102030, tail = 0x80405060;
    // Offsets counted from the start of the particle block and cut to 16 bits when written. They
    // go in unchecked, which lets a test name a place past the end of the list.
    uint32_t headCurve = 0, widthCurve = 0, angles = 0;  // raw offsets, 0: none
    bool drawParam = false;     // per-particle fade by angle
    bool fountain = false;
    uint32_t seed = 0;
    uint16_t budget = 4;
    // Not owned: the writer has to be alive whenever stripList runs. When set, it replaces
    // widthCurve, because its offset is written later into the same field.
    const KeyCurveWriter* widthKeys = nullptr;  // a width curve written into the list
};

// The upper half is not zero on purpose: a vertex carries only the low 16 bits, so the draw test
// expects 0x1234 and would notice if the wrong half were taken.
constexpr uint32_t kTag = 0x5A5A1234;

std::vector<uint8_t> stripList(const StripSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(b, 15, 0x200, s.budget,
                                       {.on = s.fountain, .seed = s.seed, .interval = 4})
            .particle;
    if (s.fountain) b.setF32(particle + S::kParamWidth + 4, 0.5f);
    b.setTexturedPaths(particle, kTexturePath);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[S::kParamFlags] = s.flags;
    b.setU32(particle + S::kParamBlockTag, kTag);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    b.setU32(particle + S::kParamColours, s.head);
    // Both words of a colour pair get the same value, so the birth colour equals the one in the
    // spec whichever word is picked, and tests can compare it exactly.
    b.setU32(particle + S::kParamColours + 4, s.head);
    b.setU32(particle + S::kParamSecondColours, s.tail);
    b.setU32(particle + S::kParamSecondColours + 4, s.tail);
    p = b.at(particle);
    p[S::kParamCapacity] = s.capacity;
    p[S::kParamStripMode] = s.mode;
    // A recognisable value that the birth test looks for again in Body::spare.
    p[S::kParamSpare] = 0x77;
    p[S::kParamRows] = s.rows;
    // This 32-bit write starts at 0x174 and so also covers kParamTailCurve at 0x176. The upper
    // half of 0x602 is 0, which names no tail curve; a draw mode above 0xFFFF would name one.
    b.setU32(particle + S::kParamDrawMode, s.drawMode);
    b.setF32(particle + S::kParamEdgeRatio, s.ratio);
    b.setF32(particle + S::kParamWidth, s.width);
    b.setF32(particle + S::kParamWidthRate, s.widthRate);
    // Skipped at 0 so that the range of 0.5 written for a fountain stays in place. A non-zero
    // widthRange replaces it, since both go to the second float of the width pair.
    if (s.widthRange != 0.0f) b.setF32(particle + S::kParamWidth + 4, s.widthRange);
    if (s.widthRateRange != 0.0f) b.setF32(particle + S::kParamWidthRate + 4, s.widthRateRange);
    b.setU16(particle + S::kParamFreezeBase, s.freezeBase);
    b.setU16(particle + S::kParamFreezeRange, s.freezeRange);
    if (s.headCurve) b.setU16(particle + S::kParamHeadCurve, uint16_t(s.headCurve));
    if (s.widthCurve) b.setU16(particle + S::kParamWidthCurve, uint16_t(s.widthCurve));
    // addTo appends the keys and gives their offset in the list, while the block wants an offset
    // from its own start, hence the subtraction. The distance must fit in 16 bits.
    if (s.widthKeys) b.setU16(particle + S::kParamWidthCurve, uint16_t(s.widthKeys->addTo(b) - particle));
    if (s.angles) b.setU16(particle + S::kParamDirectionAngles, uint16_t(s.angles));
    if (s.drawParam) {
        // Per-particle fade (bit 2) by angle (0x80): full up to 0.5 rad, none from 2.0 rad.
        const uint32_t record = b.addBlock(0x30);
        // 0x3E is the same field as kParamDirectionAngles, so a spec with drawParam set overrides
        // whatever angles wrote above.
        b.setU16(particle + 0x3E, uint16_t(record - particle));
        b.setU32(record, 0x4 | 0x80);
        b.setF32(record + 0x20, 0.5f);
        b.setF32(record + 0x24, 2.0f);
    }
    return b.build();
}

// Shared set-up for the tests. The spec lives as long as the test, so a loop that changes fields
// keeps them for its next case unless it assigns them again or resets the whole spec.
struct PolygonStrip : particletest::GeneratorFixture<S> {
    StripSpec spec;
    // Handed straight to the draws, so it must hold at least what scratchBytes asks for. The
    // largest request spelled out in these tests is 336 bytes plus 12 corners, far below 0x4000.
    std::vector<uint8_t> scratch = std::vector<uint8_t>(0x4000);

    PolygonStrip() {
        // Has to exceed the scratch a strip requests, because a request above this size makes
        // set-up fail and play return null.
        effects.setTempBuffSize(0x10000);
        // The object is first created through its own class under a throwaway path, then the same
        // object is registered as an rTexture under the path the list names. That way a lookup for
        // an rTexture finds one with a known size.
        auto* texture = static_cast<rPolygonStripTestTexture*>(resources.provide(&rPolygonStripTestTexture::DTI, "unused"));
        texture->setSize(64, 64);
        resources.provide(texture, &rTexture::DTI, kTexturePath, sResource::kLoadNow);
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    S* play(const std::vector<uint8_t>& image) { return start(image); }
    S* play() { return play(stripList(spec)); }
    Particle* emit(S* g, const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}) {
        return emitAt(g, at, false);
    }
    // One step with the particle moved to `to`.
    static bool step(S* g, Particle* p, const JxVector3& to) {
        // beginMove has to come first: it swaps the slots, so the position written next lands in
        // the new current slot and the old one stays as the previous place. The result is false
        // when the step ends the particle.
        p->beginMove(p->flags);
        p->pos[p->currentSlot()] = to;
        return g->moveParticle(p);
    }
    std::vector<PrimTag> draw(S* g, uint32_t alpha = 256) {
        return drawWith(g, scratch.data(), alpha);
    }
    std::vector<Vertex> vertices(const PrimTag& tag) { return rec.verticesAs<Vertex>(tag); }
    // A particle born at x 0 and stepped to x = 10, 20, ... (`steps` steps).
    Particle* ribbon(S* g, uint32_t steps) {
        // The birth position never becomes a history point; only steps push points. After n steps
        // the history holds 10n, 10(n - 1) and so on, at most capacity of them, so two steps give
        // 20 and 10 without the 0. A failed emission skips the loop and returns null.
        Particle* p = emit(g);
        for (uint32_t i = 1; p && i <= steps; ++i) EXPECT_TRUE(step(g, p, {10.0f * float(i), 0.0f, 0.0f, 0.0f}));
        return p;
    }
};

// Reads three consecutive floats from the given address, so callers pass the x member of a vector.
// The fourth component is not compared.
void expectNear(const float* at, const JxVector3& v, float tolerance = 1e-4f) {
    EXPECT_NEAR(at[0], v.x, tolerance);
    EXPECT_NEAR(at[1], v.y, tolerance);
    EXPECT_NEAR(at[2], v.z, tolerance);
}

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(PolygonStrip, BlocksNamingDataOutsideTheListAreRefusedAtSetUp) {
    struct Case {
        const char* name;
        uint32_t headCurve, widthCurve, angles;
        bool ready;
    } cases[] = {
        {"nothing named", 0, 0, 0, true},
        {"head-colour curve past the list", 0xFFF0, 0, 0, false},
        {"width curve past the list", 0, 0xFFF0, 0, false},
        {"direction angles past the list", 0, 0, 0xFFF0, false},
    };
    for (const Case& c : cases) {
        // Starts every case from the defaults, so a refusal can only come from the one offset the
        // case sets and not from one left by the case before.
        spec = {};
        spec.headCurve = c.headCurve;
        spec.widthCurve = c.widthCurve;
        spec.angles = c.angles;
        EXPECT_EQ(play() != nullptr, c.ready) << c.name;
    }
}

TEST_F(PolygonStrip, TheFadedFlagPicksFormat32AndTheLayoutHoldsBothEdgeHistories) {
    for (const uint8_t flags : {0, 1}) {
        spec.flags = flags;
        spec.capacity = 6;
        S* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, flags ? S::kFormatFaded : S::kFormatPlain);
        // Six points on each of two edges at 16 bytes a point make 6 x 32 = 192 bytes behind the
        // fixed record. A stride short of this would let one particle's history run into the next
        // particle.
        EXPECT_EQ(g->mStride, S::kRecordSize + 6 * 32);
        EXPECT_EQ((g->mModeWord >> 20) & 0xF, 2u);
        EXPECT_EQ(g->mFrameFlags & 0x4000, 0u);
    }
}

TEST_F(PolygonStrip, TheScratchRequestCoversTheGatheredPointsRowsAndSlices) {
    spec.capacity = 3;  // drawn as four points: room for four
    spec.rows = 5;
    S* g = play();
    ASSERT_NE(g, nullptr);
    // Two edges of four 16-byte points (128), two edges of six row points for five rows (192) and
    // 16 more give 336 bytes. Capacity 3 still counts as four, because three points are spread to
    // four before smoothing.
    EXPECT_EQ(g->scratchBytes(), 32u * 4 + 32 * 6 + 16 + 0);
    spec.mode = 0x20;
    g = play();
    ASSERT_NE(g, nullptr);
    // Two slices add room for 12 corners, which matches the 4 of the incoming quad plus the 2 x 2
    // + 4 = 8 of the sliced strip.
    EXPECT_EQ(g->scratchBytes(), 32u * 4 + 32 * 6 + 16 + 12 * sizeof(StripCorner));
    // A request above the effect system's temporary buffer fails the set-up.
    effects.setTempBuffSize(64);
    EXPECT_EQ(play(), nullptr);
}

// ---- birth and steps -------------------------------------------------------------------------

TEST_F(PolygonStrip, BirthCopiesTheStripBytesAndCollapsesTheStripOnItsHead) {
    spec.mode = 0x1;
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    const S::Body* body = S::bodyOf(p);
    EXPECT_EQ(body->zero, 0);
    EXPECT_EQ(body->capacity, 4);
    EXPECT_EQ(body->spare, 0x77);
    // Colour mode 1 from the low nibble of the strip byte, joined with the fixed bit 0x40.
    EXPECT_EQ(body->colourMode, 0x41);
    // No point counts as valid before the first step, yet all four places are already filled with
    // the birth edges. Code that touches every place, as translate does, therefore never meets
    // leftover data.
    EXPECT_EQ(body->length, 0);
    EXPECT_EQ(body->baseColour[0], spec.head);
    EXPECT_EQ(body->baseColour[1], spec.tail);
    for (uint32_t i = 0; i < 4; ++i) {
        expectNear(&g->historyA(p)[i].x, {0.0f, 1.0f, 0.0f, 0.0f});
        expectNear(&g->historyB(p)[i].x, {0.0f, -1.0f, 0.0f, 0.0f});
    }
}

TEST_F(PolygonStrip, TheEdgeRatioSplitsTheWidthBetweenTheTwoEdges) {
    struct Case {
        // Edge A takes width x (1 - ratio) upward and edge B takes width x ratio downward. With
        // width 2 and ratio 0.25 that is 1.5 and -0.5; at either end of the ratio one edge sits on
        // the particle itself.
        float ratio, a, b;
    } cases[] = {{0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, -2.0f}, {0.5f, 1.0f, -1.0f}, {0.25f, 1.5f, -0.5f}};
    for (const Case& c : cases) {
        spec.ratio = c.ratio;
        S* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        const uint32_t now = p->currentSlot();
        EXPECT_NEAR(S::bodyOf(p)->edgeA[now].y, c.a, 1e-5f) << c.ratio;
        EXPECT_NEAR(S::bodyOf(p)->edgeB[now].y, c.b, 1e-5f) << c.ratio;
    }
}

TEST_F(PolygonStrip, TheHistoryGrowsToItsCapacityThenDropsItsOldestPoint) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    // Two steps more than the capacity of four, so the points 10 and 20 have to fall off the end
    // while the length stays at 4.
    for (uint32_t i = 1; i <= 6; ++i) {
        ASSERT_TRUE(step(g, p, {10.0f * float(i), 0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(S::bodyOf(p)->length, std::min(i, 4u));
        EXPECT_FLOAT_EQ(g->historyA(p)[0].x, 10.0f * float(i));
    }
    // Newest first: 60, 50, 40, 30 on both edges.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(g->historyA(p)[k].x, 60.0f - 10.0f * float(k));
        EXPECT_FLOAT_EQ(g->historyB(p)[k].x, 60.0f - 10.0f * float(k));
    }
}

TEST_F(PolygonStrip, AWidthThatShrinksToZeroEndsTheParticle) {
    spec.width = 1.0f;
    spec.widthRate = -0.5f;
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    EXPECT_TRUE(step(g, p, {1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(S::bodyOf(p)->width[p->currentSlot()], 0.5f);
    // The rate takes the width from 1.0 to 0.5 and then to exactly 0, and reaching 0 is already
    // enough to end the particle.
    EXPECT_FALSE(step(g, p, {2.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(PolygonStrip, TheWidthAndItsRateTakeTheirRanges) {
    spec.width = 2.0f;
    spec.widthRange = 0.5f;
    spec.widthRate = 0.25f;
    spec.widthRateRange = 0.5f;
    S* g = play();
    ASSERT_NE(g, nullptr);
    float widest = 0.0f, fastest = 0.0f;
    for (int i = 0; i < 4; ++i) {
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        const S::Body* body = S::bodyOf(p);
        EXPECT_GE(body->width[0], 2.0f);
        EXPECT_LE(body->width[0], 2.5f);
        // Birth fills both slots with the same width, so a draw between updates has no stale value
        // to blend from.
        EXPECT_EQ(body->width[1], body->width[0]);
        EXPECT_GE(body->widthRate, 0.25f);
        EXPECT_LE(body->widthRate, 0.75f);
        EXPECT_NE(p->spawnFlags & S::kStepWidthRate, 0u);
        widest = std::max(widest, body->width[0]);
        fastest = std::max(fastest, body->widthRate);
    }
    // The draws spread the four particles over their ranges.
    EXPECT_GT(widest, 2.05f);
    EXPECT_GT(fastest, 0.3f);
}

TEST_F(PolygonStrip, AWidthCurveIsHeldAtZeroAndKeepsItsRandomFactorForTheSteps) {
    // A one-key width curve of base 1 and range 2 read every step: each step keeps the width
    // the birth drew (1 + 2u) and marks the particle changed.
    KeyCurveWriter spread;
    spread.floatKey(0, 1.0f, 2.0f);
    spec.widthKeys = &spread;
    S* g = play();
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 3; ++i) {
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        const float w = S::bodyOf(p)->width[p->currentSlot()];
        EXPECT_GT(w, 1.0f);
        EXPECT_LT(w, 3.0f);
        EXPECT_NE(p->spawnFlags & S::kStepWidthCurve, 0u);
        // Birth may have left the flag set, so it is cleared here; finding it afterwards proves
        // that the step set it.
        p->flags &= ~S::kFlagChanged;
        ASSERT_TRUE(step(g, p, {10.0f, 0.0f, 0.0f, 0.0f}));
        // The curve is read again on each step, but with the random factor kept in
        // Body::widthRate. Drawing a new factor every step would make the ribbon's width jump
        // about.
        EXPECT_FLOAT_EQ(S::bodyOf(p)->width[p->currentSlot()], w);
        EXPECT_NE(p->flags & S::kFlagChanged, 0u);
    }
    // A curve below zero gives width 0, read at birth only or every step.
    for (bool once : {true, false}) {
        KeyCurveWriter below;
        below.floatKey(0, -1.0f);
        if (once) below.flags(KeyCurve::kTakenAtBirth);
        spec.widthKeys = &below;
        g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        EXPECT_EQ(S::bodyOf(p)->width[p->currentSlot()], 0.0f) << once;
        // The step still succeeds at width 0. Only a width worn down by its rate ends the
        // particle; one held at 0 by a curve lets it live on.
        ASSERT_TRUE(step(g, p, {10.0f, 0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(S::bodyOf(p)->width[p->currentSlot()], 0.0f) << once;
    }
}

TEST_F(PolygonStrip, ALateJointRedrawsThePreviousEdgesFromThePreviousPlace) {
    // The previous place moved (as a late joint update does) before the step: a joint moved
    // every step, or a post-update kind, draws the previous edges again from it.
    struct Case {
        const char* what;
        bool everyStep, postUpdate, redrawn;
    } cases[] = {{"neither", false, false, false}, {"joint every step", true, false, true}, {"post update", false, true, true}};
    for (const Case& c : cases) {
        S* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = ribbon(g, 1);
        ASSERT_NE(g->mpJoint, nullptr);
        if (c.everyStep) g->mpJoint->mFlags |= 0x80;
        if (c.postUpdate) g->mKindWord |= cParticleManager::kKindPostUpdate;
        // Spells out what step does, because this test has to place the previous position between
        // beginMove and moveParticle. The earlier step left the previous edges at z 0, so a z of 5
        // afterwards can only come from laying them again.
        p->beginMove(p->flags);
        p->pos[p->previousSlot()] = {10.0f, 0.0f, 5.0f, 0.0f};
        p->pos[p->currentSlot()] = {20.0f, 0.0f, 0.0f, 0.0f};
        ASSERT_TRUE(g->moveParticle(p));
        const S::Body* body = S::bodyOf(p);
        EXPECT_FLOAT_EQ(body->edgeA[p->previousSlot()].z, c.redrawn ? 5.0f : 0.0f) << c.what;
        EXPECT_FLOAT_EQ(body->edgeB[p->previousSlot()].z, c.redrawn ? 5.0f : 0.0f) << c.what;
        EXPECT_FLOAT_EQ(body->edgeA[p->currentSlot()].x, 20.0f) << c.what;
        // Takes the joint bit back, so that the post-update case rests on its kind flag alone.
        g->mpJoint->mFlags &= ~0x80u;
    }
}

TEST_F(PolygonStrip, AFreezeDelayPinsTheStripAndStopsTheParticle) {
    struct Case {
        uint16_t base, range;
        bool freezes;
    } cases[] = {{0, 0, false}, {2, 0, true}};
    for (const Case& c : cases) {
        spec.freezeBase = c.base;
        spec.freezeRange = c.range;
        S* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        // Runs two steps beyond a delay of 2. Steps on a frozen particle must still report
        // success, since the strip stays until the particle's own life ends.
        for (uint32_t i = 1; i <= 4; ++i) ASSERT_TRUE(step(g, p, {10.0f * float(i), 0.0f, 0.0f, 0.0f}));
        const bool frozen = (p->spawnFlags & S::kStepFrozen) != 0;
        EXPECT_EQ(frozen, c.freezes) << c.base;
        if (c.freezes) {
            // Frozen after step 2: the history still ends at 20, the particle keeps state 0.
            EXPECT_EQ(S::bodyOf(p)->length, 2);
            EXPECT_FLOAT_EQ(g->historyA(p)[0].x, 20.0f);
            EXPECT_EQ(g->getMotionWork(p)->motionState(), 0u);
            const uint32_t now = p->currentSlot();
            // Pinned means that both slots hold the same edge. A draw blending between the slots
            // then gets one place at any time, and the frozen head does not swing back and forth.
            EXPECT_FLOAT_EQ(S::bodyOf(p)->edgeA[now].x, S::bodyOf(p)->edgeA[now ^ 1].x);
        } else {
            EXPECT_FLOAT_EQ(g->historyA(p)[0].x, 40.0f);
        }
    }
}

TEST_F(PolygonStrip, TheResetDrawsAFreezeWordOnlyWithARangeButAlwaysAdvancesTheCounter) {
    struct Case {
        uint16_t base, range;
        uint32_t draws;
    } cases[] = {{0, 0, 1}, {5, 0, 1}, {0, 3, 2}};
    for (const Case& c : cases) {
        spec.freezeBase = c.base;
        spec.freezeRange = c.range;
        S* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        for (int reset = 0; reset < 6; ++reset) {
            // mRandomB counts the random words taken, so the difference over a reset is the number
            // of draws. One step is always taken and a range takes a second, which keeps the later
            // random values of a seed dependent on the range.
            const uint32_t before = g->mRandomB;
            g->resetStrip(p);
            EXPECT_EQ(g->mRandomB - before, c.draws) << c.base << " " << c.range;
            // The range counts both its ends: base + word % (range + 1), the word drawn after
            // the counter's first step.
            const uint32_t after = g->mRandomB;
            // Winds the counter back to where the reset took its freeze word, reads that word
            // again and then restores the counter, so the next reset carries on as if nothing had
            // been read.
            g->mRandomB = before + 1;
            const uint32_t word = g->randomWordB();
            g->mRandomB = after;
            // With base 0 and range 3 the remainder is taken by 4: a word of 10 gives 10 % 4 = 2,
            // and the results run from 0 to 3. Without the + 1 the upper end could never be drawn.
            const uint32_t want = c.range ? c.base + word % (c.range + 1u) : c.base;
            EXPECT_EQ(S::bodyOf(p)->freeze, want) << c.base << " " << c.range;
        }
    }
}

TEST_F(PolygonStrip, AnOwnerRestartCollapsesTheStripOntoItsHead) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = ribbon(g, 3);
    ASSERT_EQ(S::bodyOf(p)->length, 3);
    owner->setControl(uBaseEffect::kChainResetFlag, true);
    ASSERT_TRUE(step(g, p, {40.0f, 0.0f, 0.0f, 0.0f}));
    // The step first empties the strip and then pushes its own point, which leaves a length of 1
    // and not 0. All four places stand at 40, so nothing of 30, 20 and 10 remains to be drawn
    // later.
    EXPECT_EQ(S::bodyOf(p)->length, 1);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(g->historyA(p)[k].x, 40.0f);
}

TEST_F(PolygonStrip, TranslateMovesPositionsEdgesAndEveryHistoryPoint) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = ribbon(g, 2);
    g->translate({0.0f, 0.0f, 7.0f, 0.0f});
    // Only two of the four points are valid after two steps, but the unused places have to move as
    // well, since the history is shifted as a whole.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(g->historyA(p)[k].z, 7.0f);
        EXPECT_FLOAT_EQ(g->historyB(p)[k].z, 7.0f);
    }
    // One slot of each edge is sampled. Both slots need the shift, because a head blended from one
    // moved and one unmoved slot would stand between the old and the new place.
    EXPECT_FLOAT_EQ(S::bodyOf(p)->edgeA[0].z, 7.0f);
    EXPECT_FLOAT_EQ(S::bodyOf(p)->edgeB[1].z, 7.0f);
    EXPECT_FLOAT_EQ(p->pos[0].z, 7.0f);
}

TEST_F(PolygonStrip, FasterThanAFrameWithoutFollowOnlyTheHeadMoves) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = ribbon(g, 3);
    const uint32_t now = p->currentSlot();
    S::Body* body = S::bodyOf(p);
    body->edgeA[now].x += 5.0f;  // where the head is at the draw moment
    owner->mDeltaTimeRate = 2.0f;
    owner->mStepCount = 2;
    g->mLerpT = 1.0f;
    g->moveExtra();
    EXPECT_FLOAT_EQ(g->historyA(p)[0].x, 35.0f);
    EXPECT_FLOAT_EQ(g->historyA(p)[1].x, 20.0f);
    EXPECT_FLOAT_EQ(g->historyA(p)[2].x, 10.0f);
    // Following the joint, the newer points of the history move with it.
    body->edgeA[now].x += 5.0f;
    // The head goes from 35 to 40, and with two steps in the update point 1 follows by the same 5,
    // from 20 to 25. Point 2 is older than that and keeps its 10.
    g->mKindWord |= cParticleManager::kKindPostUpdate;
    g->moveExtra();
    EXPECT_FLOAT_EQ(g->historyA(p)[0].x, 40.0f);
    EXPECT_FLOAT_EQ(g->historyA(p)[1].x, 25.0f);
    EXPECT_FLOAT_EQ(g->historyA(p)[2].x, 10.0f);
    // Exactly a frame an update is not faster: the head alone moves.
    body->edgeA[now].x += 5.0f;
    owner->mDeltaTimeRate = 1.0f;
    g->moveExtra();
    EXPECT_FLOAT_EQ(g->historyA(p)[0].x, 45.0f);
    EXPECT_FLOAT_EQ(g->historyA(p)[1].x, 25.0f);
    // Between updates the head stands between its two slots' edges.
    g->mLerpT = 0.25f;
    g->moveExtra();
    const uint32_t before = p->previousSlot();
    EXPECT_FLOAT_EQ(g->historyA(p)[0].x, body->edgeA[before].x + 0.25f * (body->edgeA[now].x - body->edgeA[before].x));
    EXPECT_FLOAT_EQ(g->historyB(p)[0].x, body->edgeB[before].x + 0.25f * (body->edgeB[now].x - body->edgeB[before].x));
    // Makes sure the two slots differ; with equal edges the blend above would hold for any time.
    EXPECT_NE(body->edgeA[before].x, body->edgeA[now].x);
}

TEST_F(PolygonStrip, TheGatheredTailSlidesTowardItsNeighbourOnceTheHistoryIsFull) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = ribbon(g, 5);  // full: 50, 40, 30, 20
    JxVector3 a[4], b[4];
    g->mLerpT = 0.25f;
    ASSERT_EQ(g->gatherStripPoints(p, a, b), 4u);
    EXPECT_FLOAT_EQ(a[0].x, 50.0f);
    EXPECT_FLOAT_EQ(a[2].x, 30.0f);
    // 20 + 0.25 x (30 - 20) = 22.5. The next step drops the oldest point of a full strip, so
    // sliding it toward its neighbour beforehand makes the tail shrink smoothly instead of jumping
    // by a whole segment.
    EXPECT_FLOAT_EQ(a[3].x, 22.5f);
    EXPECT_FLOAT_EQ(b[3].x, 22.5f);
    // A frozen strip is gathered as it stood.
    p->spawnFlags |= S::kStepFrozen;
    ASSERT_EQ(g->gatherStripPoints(p, a, b), 4u);
    EXPECT_FLOAT_EQ(a[3].x, 20.0f);
    EXPECT_FLOAT_EQ(b[3].x, 20.0f);
    // Short of full the tail stays.
    Particle* q = ribbon(g, 3);  // 30, 20, 10
    ASSERT_EQ(g->gatherStripPoints(q, a, b), 3u);
    EXPECT_FLOAT_EQ(a[2].x, 10.0f);
    EXPECT_FLOAT_EQ(b[2].x, 10.0f);
}

TEST_F(PolygonStrip, FasterThanAFrameGatheringDropsPointsCloseToTheLastKept) {
    // Generator scale 5: a point within squared distance 0.1 x 5 x 5 = 2.5 of the last kept one
    // on both edges is dropped. Edge A runs at y 1, edge B at y -1; the tail is gathered where
    // it stands (t 0).
    struct Case {
        const char* what;
        float rate;
        JxVector3 a1, b1;
        uint32_t kept;
    } cases[] = {
        {"both edges at the limit", 2.0f, {1.5f, 1.5f, 0.0f, 0.0f}, {1.5f, -0.5f, 0.0f, 0.0f}, 2},
        {"both edges 1 away", 2.0f, {1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, -1.0f, 0.0f, 0.0f}, 2},
        {"edge A 3 away, edge B still", 2.0f, {3.0f, 1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, 3},
        {"a frame an update keeps every point", 1.0f, {1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, -1.0f, 0.0f, 0.0f}, 3},
    };
    // In the first case both edges are 1.5 x 1.5 + 0.5 x 0.5 = 2.5 away, so a distance equal to
    // the limit still drops the point. In the third, edge A is 9 away and edge B has not moved:
    // one edge beyond the limit is enough to keep it.
    for (const Case& c : cases) {
        S* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        S::bodyOf(p)->length = 3;
        const JxVector3 ha[3] = {{0.0f, 1.0f, 0.0f, 0.0f}, c.a1, {5.0f, 1.0f, 0.0f, 0.0f}};
        const JxVector3 hb[3] = {{0.0f, -1.0f, 0.0f, 0.0f}, c.b1, {5.0f, -1.0f, 0.0f, 0.0f}};
        for (uint32_t k = 0; k < 3; ++k) {
            g->historyA(p)[k] = ha[k];
            g->historyB(p)[k] = hb[k];
        }
        g->mScale = 5.0f;
        g->mLerpT = 0.0f;
        owner->mDeltaTimeRate = c.rate;
        JxVector3 a[4], b[4];
        ASSERT_EQ(g->gatherStripPoints(p, a, b), c.kept) << c.what;
        // When the middle point is dropped, the last one moves up into index 1, so that is where
        // its values are expected.
        const JxVector3& second = c.kept == 3 ? c.a1 : ha[2];
        EXPECT_FLOAT_EQ(a[1].x, second.x) << c.what;
        EXPECT_FLOAT_EQ(a[1].y, second.y) << c.what;
        EXPECT_FLOAT_EQ(a[c.kept - 1].x, 5.0f) << c.what;
        EXPECT_FLOAT_EQ(b[c.kept - 1].y, -1.0f) << c.what;
    }
    owner->mDeltaTimeRate = 1.0f;
}

// ---- draws -----------------------------------------------------------------------------------

TEST_F(PolygonStrip, TwoPointsDrawOneQuadWithTheCellCornersAndTheCommandWords) {
    spec.mode = 0x1;
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = ribbon(g, 2);  // L 2: points at 20 and 10
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& t = tags[0];
    EXPECT_EQ(t.vertexCount, 4u);
    EXPECT_EQ(t.indexCount, 6u);
    EXPECT_EQ(t.header & 0x1Fu, 3u);
    EXPECT_EQ(t.flags, p->word1);
    EXPECT_EQ(t.start, 0u);
    const std::vector<Vertex> v = vertices(t);
    // A0, A1, B0, B1: (ua, va), (ub, va), (ua, vb), (ub, vb).
    const int16_t u[4] = {0, 4096, 0, 4096}, vv[4] = {0, 0, 4096, 4096};
    const float x[4] = {20.0f, 10.0f, 20.0f, 10.0f}, y[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    const uint32_t colour[4] = {spec.head, spec.tail, spec.head, spec.tail};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].u, u[i]) << i;
        EXPECT_EQ(v[i].v, vv[i]) << i;
        EXPECT_FLOAT_EQ(v[i].x, x[i]) << i;
        EXPECT_FLOAT_EQ(v[i].y, y[i]) << i;
        EXPECT_EQ(v[i].colour, colour[i]) << i;
        EXPECT_EQ(v[i].tag, kTag & 0xFFFF);
        EXPECT_EQ(v[i].size, int16_t(0x100 - 0x8000));
        // Without kDrawNormals the normal bytes are plain 0, not the 128 that lit drawing writes
        // for a zero component.
        EXPECT_EQ(v[i].normal[0], 0);
    }
}

TEST_F(PolygonStrip, PatternFlagsMirrorAndSwapTheTextureCoordinates) {
    // Corners A0, A1, B0, B1 of a two-point strip, head to tail along u, edge A at v 0; 0x100
    // mirrors u, 0x200 mirrors v, 0x1000 runs the strip along v instead.
    struct Case {
        uint16_t flags;
        int16_t u[4], v[4];
    } cases[] = {
        {0x0000, {0, 4096, 0, 4096}, {0, 0, 4096, 4096}},    {0x0100, {4096, 0, 4096, 0}, {0, 0, 4096, 4096}},
        {0x0200, {0, 4096, 0, 4096}, {4096, 4096, 0, 0}},    {0x1000, {4096, 4096, 0, 0}, {0, 4096, 0, 4096}},
        {0x1100, {0, 0, 4096, 4096}, {0, 4096, 0, 4096}},    {0x1200, {4096, 4096, 0, 0}, {4096, 0, 4096, 0}},
    };
    // The mirror flags act on the texture's axes and not on the strip's. Once 0x1000 has turned
    // the strip along v, 0x100 swaps edge A with edge B, while 0x200 is the one that exchanges
    // head and tail.
    for (const Case& c : cases) {
        S* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = ribbon(g, 2);
        S::bodyOf(p)->patternFlags = c.flags;
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        const std::vector<Vertex> v = vertices(tags[0]);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].u, c.u[i]) << std::hex << c.flags << " corner " << i;
            EXPECT_EQ(v[i].v, c.v[i]) << std::hex << c.flags << " corner " << i;
        }
    }
}

TEST_F(PolygonStrip, TheDrawTakesTheCurrentSlotsColourAndSize) {
    spec.mode = 0x1;
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = ribbon(g, 2);
    // The previous slot gets a colour and a size that must not show up. Reading the wrong slot, or
    // blending any of it in, would change the first vertex.
    S::bodyOf(p)->colour[p->previousSlot()][0] = 0xFF0000FF;
    p->mSizeFixed[p->previousSlot()] = 0x80;
    p->mSizeFixed[p->currentSlot()] = 0x100;
    const std::vector<PrimTag> tags = draw(g);  // at the current slot's time
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = vertices(tags[0]);
    EXPECT_EQ(v[0].colour, spec.head);
    EXPECT_EQ(v[0].size, int16_t(0x100 - 0x8000));
}

TEST_F(PolygonStrip, LitShadingSeedsZeroNormalAndTangentBytes) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    // Lit drawing writes its vectors as unsigned bytes centred on 128, so a zero vector is three
    // bytes of 128 and not of 0.
    g->mDrawState |= S::kDrawNormals;
    ribbon(g, 2);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    for (const Vertex& v : vertices(tags[0])) {
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(v.normal[k], 128);
            EXPECT_EQ(v.tangent[k], 128);
        }
        EXPECT_EQ(v.mirror, 128);
    }
}

TEST_F(PolygonStrip, ThreePointsAreDrawnAsFourThenSmoothedIntoRows) {
    spec.rows = 2;
    S* g = play();
    ASSERT_NE(g, nullptr);
    ribbon(g, 3);  // points at 30, 20, 10
    const std::vector<PrimTag> tags = draw(g);
    // Four points, three segments of two rows each.
    ASSERT_EQ(tags.size(), 6u);
    std::vector<float> along;
    for (const PrimTag& t : tags) {
        const std::vector<Vertex> v = vertices(t);
        along.push_back(v[0].x);
        EXPECT_FLOAT_EQ(v[1].y, 1.0f);
        EXPECT_FLOAT_EQ(v[3].y, -1.0f);
    }
    // The segment ends: 30, a third of the way to 20, a third of the way on from 20 to 10, 10.
    EXPECT_FLOAT_EQ(along[0], 30.0f);
    // The three points at 30, 20 and 10 become four at 30, 26.67, 16.67 and 10. With two rows a
    // segment, every second quad starts a new one, so quads 2 and 4 begin at the two inserted
    // points.
    EXPECT_NEAR(along[2], 30.0f - 10.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(along[4], 20.0f - 10.0f / 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(vertices(tags[5])[1].x, 10.0f);
    // On a straight line the cubic rows lie between their segment's ends.
    const float mid = vertices(tags[0])[1].x;
    EXPECT_LT(mid, 30.0f);
    EXPECT_GT(mid, 30.0f - 10.0f / 3.0f);
}

TEST_F(PolygonStrip, ColoursAndTextureRunFromHeadToTailByLength) {
    spec.mode = 0x1;
    spec.rows = 1;
    // One more than the four points laid, so the history is not full and its tail stays where it
    // was pushed. One row a segment keeps the quad ends on the history points themselves.
    spec.capacity = 5;
    spec.head = 0xFF000000;
    spec.tail = 0xFF0000FF;
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    // Four points at 0, 10, 20, 50: segments of 10, 10 and 30 (of 50).
    for (const float x : {10.0f, 20.0f, 50.0f}) ASSERT_TRUE(step(g, p, {x, 0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(step(g, p, {50.0f, 0.0f, 0.0f, 0.0f}));
    // Now 50, 50, 20, 10 (length 4 of 5): a zero-length first segment is kept.
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 3u);
    // The segments 50 to 50, 50 to 20 and 20 to 10 have lengths 0, 30 and 10 of 40, so the ends
    // lie at 0, 0, 30 / 40 = 0.75 and 1. The third end has u 3072 and a blue of 192 x 255 >> 8 =
    // 191.
    const float ends[4] = {0.0f, 0.0f, 0.75f, 1.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<Vertex> v = vertices(tags[i]);
        EXPECT_EQ(v[0].u, int16_t(ends[i] * 4096.0f)) << i;
        EXPECT_EQ(v[1].u, int16_t(ends[i + 1] * 4096.0f)) << i;
        EXPECT_EQ(v[1].colour & 0xFF, uint32_t(int32_t(ends[i + 1] * 256.0f) * 0xFF >> 8)) << i;
    }
}

TEST_F(PolygonStrip, SegmentLengthsAverageBothEdges) {
    // Edge A steps 10, 10, 10; edge B stays, then steps 60: the mean lengths 5, 5 and 35 (of
    // 45) put the segment ends at u 0, 1/9, 2/9 and 1.
    spec.rows = 1;
    spec.capacity = 5;
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    S::bodyOf(p)->length = 4;
    const float ax[4] = {0.0f, 10.0f, 20.0f, 30.0f}, bx[4] = {0.0f, 0.0f, 0.0f, 60.0f};
    for (uint32_t k = 0; k < 4; ++k) {
        g->historyA(p)[k] = {ax[k], 1.0f, 0.0f, 0.0f};
        g->historyB(p)[k] = {bx[k], -1.0f, 0.0f, 0.0f};
    }
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 3u);
    const float ends[4] = {0.0f, 1.0f / 9.0f, 2.0f / 9.0f, 1.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<Vertex> v = vertices(tags[i]);
        // A ninth of 4096 is 455.1, which the vertex holds as a whole number, so a difference of
        // up to 1 is accepted.
        EXPECT_NEAR(v[0].u, ends[i] * 4096.0f, 1.0f) << i;
        EXPECT_NEAR(v[1].u, ends[i + 1] * 4096.0f, 1.0f) << i;
    }
}

TEST_F(PolygonStrip, AStraightEvenStripKeepsItsRowsEvenToBothEnds) {
    // Points 40, 30, 20, 10 on a line: the ends are continued by their mirror points, so the
    // smoothed rows split every segment evenly, the first and last too.
    spec.rows = 2;
    spec.capacity = 5;
    S* g = play();
    ASSERT_NE(g, nullptr);
    ribbon(g, 4);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 6u);
    for (uint32_t r = 0; r < 6; ++r) {
        const std::vector<Vertex> v = vertices(tags[r]);
        EXPECT_NEAR(v[0].x, 40.0f - 5.0f * float(r), 1e-4f) << r;
        EXPECT_NEAR(v[1].x, 35.0f - 5.0f * float(r), 1e-4f) << r;
        EXPECT_NEAR(v[3].x, 35.0f - 5.0f * float(r), 1e-4f) << r;
    }
}

TEST_F(PolygonStrip, StripsThatCannotBeDrawnWriteNothing) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = ribbon(g, 1);
    EXPECT_EQ(draw(g).size(), 0u) << "one valid point";
    // Together with the first step, these four fill every place of the history with x 10. The
    // strip then has four valid points but no length along which colours and texture could be
    // spread.
    ASSERT_TRUE(step(g, p, {10.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(step(g, p, {10.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(step(g, p, {10.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(step(g, p, {10.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(draw(g).size(), 0u) << "total length 0";
    ASSERT_TRUE(step(g, p, {20.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_GT(draw(g).size(), 0u);
    // Only the exact formats 8 and 32 draw. Their neighbours 9 and 33 are tried as well, to catch
    // a test on single bits or on a range.
    for (const uint8_t format : {0, 2, 9, 33}) {
        g->mVertexFormat = format;
        EXPECT_EQ(draw(g).size(), 0u) << int(format);
    }
    g->mVertexFormat = S::kFormatPlain;
    // The draw helper passes its own scratch, so the frame and the unit draw are prepared by hand
    // here to hand over a null pointer.
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    g->draw(&rec.context.draw, 256, nullptr);
    EXPECT_EQ(rec.tags().size(), 0u) << "no scratch";
}

TEST_F(PolygonStrip, BothColoursTransparentSkipTheParticleOneOfThemDoesNot) {
    spec.mode = 0x1;
    struct Case {
        uint32_t head, tail;
        size_t quads;
    } cases[] = {{0x00FFFFFF, 0x00FFFFFF, 0}, {0xFFFFFFFF, 0x00FFFFFF, 1}, {0x00FFFFFF, 0x01FFFFFF, 1}};
    for (const Case& c : cases) {
        spec.head = c.head;
        spec.tail = c.tail;
        S* g = play();
        ASSERT_NE(g, nullptr);
        ribbon(g, 2);
        EXPECT_EQ(draw(g).size(), c.quads) << std::hex << c.head << " " << c.tail;
    }
    // The draw alpha takes the faint one to 0.
    S* g = play();
    ASSERT_NE(g, nullptr);
    ribbon(g, 2);
    EXPECT_EQ(draw(g, 128).size(), 0u);
}

TEST_F(PolygonStrip, WidthSlicesCutEachQuadIntoOneStripAndMoreThanThreeDrawNothing) {
    struct Case {
        uint8_t slices;
        uint32_t vertices;
    } cases[] = {{1, 6}, {2, 8}, {3, 10}, {4, 0}};
    for (const Case& c : cases) {
        spec.mode = uint8_t(c.slices << 4);
        S* g = play();
        ASSERT_NE(g, nullptr);
        ribbon(g, 2);
        const std::vector<PrimTag> tags = draw(g);
        if (c.vertices == 0) {
            EXPECT_EQ(tags.size(), 0u);
            continue;
        }
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].vertexCount, c.vertices);
        // A plain quad follows the same count with 4 vertices and 6 indices. Two indices more than
        // vertices let consecutive strips share one list.
        EXPECT_EQ(tags[0].indexCount, c.vertices + 2);  // V + 2
        const std::vector<Vertex> v = vertices(tags[0]);
        // A_r, A_r+1, the slice pairs from A toward B, then B_r, B_r+1.
        for (uint32_t j = 0; j <= uint32_t(c.slices) + 1; ++j) {
            // Rows are spaced evenly from edge A at 1 to edge B at -1. Two slices give y 1, 1/3,
            // -1/3 and -1, each row holding one vertex at either end of the segment.
            const float y = 1.0f - 2.0f * float(j) / float(c.slices + 1);
            EXPECT_NEAR(v[2 * j].y, y, 1e-5f) << j;
            EXPECT_NEAR(v[2 * j + 1].y, y, 1e-5f) << j;
            EXPECT_NEAR(v[2 * j].v, int16_t(4096.0f * float(j) / float(c.slices + 1)), 1) << j;
        }
    }
}

TEST_F(PolygonStrip, PriorityFromDepthIsClampedAndNegativeSkips) {
    S* g = play();
    ASSERT_NE(g, nullptr);
    ribbon(g, 2);
    rec.prim.system.beginFrameFor(1);
    rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
    // Opens a batch directly so that emitCorners can be called with a chosen priority, which a
    // normal draw would work out from the particle.
    cPrim* batch = sPrimitive::getInstance()->beginPrim(rec.context.draw, g->mScenePass, 0);
    ASSERT_NE(batch, nullptr);
    StripDrawRecord record{};
    record.headColour = record.tailColour = 0xFFFFFFFF;
    StripCorner quad[4] = {};
    // The sort key gives the priority 15 bits, so 40000 has to be cut to 0x7FFE; unclamped it
    // would spill into the neighbouring bits and change the order by something else. The negative
    // one is refused and adds no command, which leaves a single tag.
    record.priority = 40000;
    EXPECT_TRUE(g->emitCorners(batch, g->getActiveHead(), quad, 4, record));
    record.priority = -1;
    EXPECT_FALSE(g->emitCorners(batch, g->getActiveHead(), quad, 4, record));
    const std::vector<PrimTag> tags = rec.tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ((tags[0].sortKey >> 12) & 0x7FFF, 0x7FFEu);
}

TEST_F(PolygonStrip, APerParticleFadeWithoutDirectionRecordsUsesTheEmissionDirection) {
    spec.flags = 1 | 0x40;
    spec.drawParam = true;
    S* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mVertexFormat, S::kFormatFaded);
    ASSERT_EQ(g->getParticleEmitDirection(g->getFreeHead()), nullptr);
    // The eye is 100 away from the origin, since 60 and 80 are the sides of a right triangle with
    // 100. The unit vector toward it is (0.6, 0, -0.8), the same numbers handed to
    // scaleAlphaByFade below.
    camera({60.0f, 0.0f, -80.0f, 0.0f});
    Particle* p = emit(g);
    // Both history points at the origin's edges, so the particle stands at the origin.
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    S::bodyOf(p)->length = 2;
    g->historyA(p)[1].x = -10.0f;
    g->historyB(p)[1].x = -10.0f;
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    ParticleDrawParam record;
    ASSERT_TRUE(g->fetchDrawParam(&record, nullptr));
    JxVector3 direction;
    g->getEmitDirection(&direction, 1.0f);
    const uint32_t factor = scaleAlphaByFade(record, 100.0f, {0.6f, 0.0f, -0.8f, 0.0f}, direction, 256);
    // The factor has to lie strictly between none and full, otherwise the comparison below could
    // not tell a working fade from one that was never applied.
    ASSERT_GT(factor, 0u);
    ASSERT_LT(factor, 256u);
    EXPECT_EQ(vertices(tags[0])[0].colour >> 24, (0xFFu * factor) >> 8);
}

TEST_F(PolygonStrip, APerParticleFadeTakesTheParticlesOwnDirectionAtTheDrawTime) {
    // Direction records of its own (particle flags 0x80 and 0x04): the fade by angle reads the
    // record of the current slot at the draw time (t 1). Along the view it is whole, turned
    // away from it nothing is drawn.
    spec.flags = 1 | 0x04 | 0x40 | 0x80;
    spec.drawParam = true;
    S* g = play();
    ASSERT_NE(g, nullptr);
    camera({60.0f, 0.0f, -80.0f, 0.0f});
    Particle* p = emit(g);
    EmitDirection* own = g->getParticleEmitDirection(p);
    ASSERT_NE(own, nullptr);
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    S::bodyOf(p)->length = 2;
    g->historyA(p)[1].x = -10.0f;
    g->historyB(p)[1].x = -10.0f;
    const JxVector3 toEye = {0.6f, 0.0f, -0.8f, 0.0f}, away = {-0.6f, 0.0f, 0.8f, 0.0f};
    for (bool facing : {true, false}) {
        // The two slots hold opposite directions, so a draw reading the wrong one would get both
        // cases reversed. Along the view the angle is 0, below the 0.5 where fading starts; turned
        // away it is about 3.14, beyond the 2.0 where nothing is left.
        own->world[p->currentSlot()] = facing ? toEye : away;
        own->world[p->previousSlot()] = facing ? away : toEye;
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), facing ? 1u : 0u) << facing;
        if (facing) EXPECT_EQ(vertices(tags[0])[0].colour >> 24, 0xFFu);
    }
}

// ---- replay ----------------------------------------------------------------------------------

// The fountain the replays play: strips of eight points a particle, thrown from `seed`.
std::vector<uint8_t> fountainList(uint32_t seed) {
    // Mode 0x11 means colour mode 1 with one width slice, so the replays also go through the
    // sliced strips. The fountain gives the width a range as well, which makes the drawn bytes
    // depend on the seed.
    return stripList({.capacity = 8, .mode = 0x11, .fountain = true, .seed = seed, .budget = 12});
}

TEST_F(PolygonStrip, OneSeedDrawsTheSameBytesTwiceAndAnotherSeedDoesNot) {
    // The builder function itself is passed and not a finished list, because the comparison needs
    // lists made from different seeds.
    expectSeedReplays(fountainList, scratch.data(), 8);
}

TEST_F(PolygonStrip, EffectsMovedOnFourThreadsDrawAsOnOne) {
    // Holds only while a strip's step depends on nothing but its own effect. A random counter
    // shared between effects would make the bytes depend on which thread ran first.
    expectFourThreadsDrawAsOne(fountainList);
}

}  // namespace
}  // namespace polygon_strip_test
