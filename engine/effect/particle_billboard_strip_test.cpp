// The billboard strip kind: set-up checks of its blocks and its scratch request, the chain word
// and record, the colour pair and its gradient along the chain, the chain's points and
// subdivision, the vertex and command words, the distance fade of the faded format, and the
// same seed drawing the same bytes.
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
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_billboard_strip_test_support.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_strand_draw.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

// A texture whose size a test sets.
class rStripTestTexture : public rTexture {
    JX_DECLARE_CLASS(rStripTestTexture)
public:
    // Passes the size on to the resource, so that texel results can be worked out without loading
    // an image.
    void setSize(uint32_t w, uint32_t h) { setLogicalSize(w, h, 1); }
};
JX_DEFINE_CLASS(rStripTestTexture, rTexture, 0);

namespace strip_test {
namespace {

using striptest::kAnimPath;
using striptest::kTexturePath;
using striptest::StripSpec;
using striptest::stripList;
using B = cParticleGeneratorBillboardStrip;

using particletest::fnv;

// One vertex as the strip writer writes it.
using Vertex = StripVertex;

using HookedEffect = effecttest::HookedOwner;

// Holds the list description, the texture, the pattern and the camera that the strip tests share.
// A test changes spec, calls play() to build and start the list, emits by hand and reads back the
// recorded commands. Changes to spec after play() have no effect on a generator that is already
// running.
struct StripGenerator : particletest::GeneratorFixture<B> {
    StripSpec spec;
    // 64 bytes a point for 256 points, which covers any count that fits the one-byte point field,
    // and aligned to 16 for the point vectors.
    alignas(16) uint8_t scratch[64 * 256] = {};

    StripGenerator() {
        // 0x10000 is 65536 bytes, while the largest chain of 255 points asks for 255 x 64 = 16320,
        // so set-up does not fail on scratch unless a test lowers the limit.
        effects.setTempBuffSize(0x10000);
        auto* texture = static_cast<rStripTestTexture*>(resources.provide(&rStripTestTexture::DTI, "unused"));
        texture->setSize(64, 32);
        // The same object is provided a second time under the path the list uses, so the generator
        // finds the texture sized above.
        resources.provide(texture, &rTexture::DTI, kTexturePath, sResource::kLoadNow);
        // One pattern frame: the whole 64 x 32 texture.
        auto* anim = static_cast<rEffectAnim*>(resources.provide(&rEffectAnim::DTI, kAnimPath));
        EXPECT_TRUE(simpletest::fillAnim(*anim, {{{0, 0, 64, 32}}}));
        // Places the eye on the negative Z side; the fade test moves it, because the fade depends
        // on the side it looks from.
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    // Plays the list on `made` (a plain effect when null).
    B* play(const std::vector<uint8_t>& image, std::unique_ptr<uEffect> made = nullptr) {
        return start(image, std::move(made));
    }
    B* play() { return play(stripList(spec)); }
    Particle* emit(B* g, const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}) { return emitAt(g, at); }
    std::vector<PrimTag> draw(B* g, uint32_t alpha = 256, void* buffer = nullptr, bool withScratch = true,
                              bool noCommandMemory = false) {
        // Starts a new frame, so the tags returned at the end belong to this draw alone.
        rec.beginFrame();
        // Every window of command memory the context can get taken.
        if (noCommandMemory)
            while (rec.context.draw.allocCommand(4096)) {
            }
        // Both forms of the blend factor are set to the far end, 1.0 and 256 of 256, so the draw
        // shows the current slot exactly. They have to agree, since floats use the first and
        // colours and sizes the second.
        g->mLerpT = 1.0f;
        g->mLerpT256 = 256;
        // A null buffer stands for the fixture's own scratch; a truly null scratch is passed only
        // when withScratch is false.
        g->draw(&rec.context.draw, alpha, withScratch ? (buffer ? buffer : scratch) : nullptr);
        return rec.tags();
    }
    std::vector<Vertex> vertices(const PrimTag& tag) { return rec.verticesAs<Vertex>(tag); }
};

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(StripGenerator, BlocksNamingDataOutsideTheListAreRefusedAtSetUp) {
    // Each row changes one offset or count from a list that starts correctly, so a refusal can be
    // put down to that field. For the template row, 0x70 + 200 x 16 = 3312 bytes are wanted after
    // the start of the chain block.
    struct Case {
        const char* name;
        uint32_t secondCurve, segmentCurve;
        uint8_t chainType, points;
        bool ready;
    } cases[] = {
        {"nothing named", 0, 0, SHAPE_SEGMENT, 4, true},
        {"second-colour curve past the list", 0x10000, 0, SHAPE_SEGMENT, 4, false},
        {"chain length curve past the list", 0, 0xFFF0, SHAPE_SEGMENT, 4, false},
        // A template chain reads 16 bytes a point after its 0x70 bytes: past the block's end.
        {"template points past the list", 0, 0, SHAPE_TEMPLATE, 200, false},
        {"a chain of no points reads no record", 0, 0, SHAPE_TEMPLATE, 0, true},
    };
    for (const Case& c : cases) {
        // Back to the defaults, so that a bad offset from one row does not spoil the next.
        spec = {};
        spec.secondCurve = c.secondCurve;
        spec.segmentCurve = c.segmentCurve;
        spec.chainType = c.chainType;
        spec.points = c.points;
        EXPECT_EQ(play() != nullptr, c.ready) << c.name;
    }
}

TEST_F(StripGenerator, ScratchBeyondTheEffectSystemsTemporaryBufferFailsTheSetUp) {
    // 64 bytes a point: 16 points need 1024.
    spec.points = 16;
    // Exactly the amount needed is accepted; 16 bytes less, below, is refused.
    effects.setTempBuffSize(1024);
    EXPECT_NE(play(), nullptr);
    effects.setTempBuffSize(1008);
    EXPECT_EQ(play(), nullptr);
    // The owner's error bit shows that the scratch request stopped the set-up and not some other
    // check.
    EXPECT_NE(owner->mControl & uBaseEffect::kErrorTempBuffer, 0u);
}

TEST_F(StripGenerator, ChainWordRecordAndVertexFormat) {
    // Runs both formats with the same chain, which shows that the flag changes the vertex format
    // and leaves the chain word alone.
    for (const uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        spec = {};
        spec.flags = flags;
        spec.points = 5;
        spec.gradientType = 3;
        spec.gradientStart = 2;
        spec.subdivision = 0x47;
        B* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, flags ? B::kFormatStripFaded : B::kFormatStrip);
        // Chain type, point count, gradient start, gradient type with bit 6.
        const uint32_t word = SHAPE_SEGMENT | 5u << 8 | 2u << 16 | (3u | 0x40u) << 24;
        EXPECT_EQ(g->chainWord(), word);
        // The record, then the segment's point arrays and state: 32 bytes a point and 64.
        EXPECT_EQ(g->mStride, B::kRecordSize + 32 * 5 + 64);
        // The particle takes over the generator's word at birth. The subdivision is not part of
        // that word and travels in a field of its own.
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->shapeWord, word);
        EXPECT_EQ(stripFields(p)->subdivision, 0x47u);
    }
}

// ---- colours --------------------------------------------------------------------------------

TEST_F(StripGenerator, GradientTypeZeroDrawsEveryPointInTheFirstColour) {
    spec.gradientType = 0;
    B* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    // Without a gradient the second colour is the first, whatever the second pair says.
    EXPECT_EQ(stripFields(p)->baseColour[1], spec.first);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 4u);
    // One command for each of the four points, and the first vertex is enough because the corners
    // of a billboard share one colour.
    for (const PrimTag& t : tags) EXPECT_EQ(vertices(t)[0].color, spec.first);
}

TEST_F(StripGenerator, GradientRunsFromTheFirstToTheSecondColourAlongTheChain) {
    spec.gradientType = 1;  // from the start index to the last point
    spec.first = 0xFF000000;
    // Only the blue byte differs. Its 0xF0 = 240 is split over the three gaps between four points,
    // which gives 0, 80, 160 and 240, the values listed below.
    spec.second = 0xFF0000F0;
    B* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(emit(g), nullptr);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 4u);
    const uint32_t blue[4] = {0x00, 0x50, 0xA0, 0xF0};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t c = vertices(tags[k])[0].color;
        // One unit of slack allows for rounding in the blend.
        EXPECT_NEAR(double(c & 0xFF), double(blue[k]), 1.0) << k;
        EXPECT_EQ(c >> 24, 0xFFu);
    }
}

TEST_F(StripGenerator, SecondColourFollowsItsCurveEveryStepAndFadesWithTheFirst) {
    spec.gradientType = 1;
    spec.secondCurveKeyed = true;
    B* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->spawnFlags & B::kStepSecondCurve, 0u);
    // Kept before the steps, because evaluating the curve overwrites baseColour[1] in place.
    const uint32_t atBirth = stripFields(p)->baseColour[1];
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(step(g, p));  // a frame older: the curve is read at the particle's age
    }
    EXPECT_NE(stripFields(p)->baseColour[1], atBirth);
    // The first colour has no curve here, so the steps must leave it alone.
    EXPECT_EQ(stripFields(p)->baseColour[0], spec.first);
    // No fade is active, so the drawn colour equals the base colour it was computed from.
    EXPECT_EQ(stripFields(p)->colour[p->currentSlot()][1], stripFields(p)->baseColour[1]);
}

TEST_F(StripGenerator, TheOwnersColourHookSeesBothColoursAtBirthAndEveryStepWhenTheKindAsks) {
    spec.gradientType = 1;
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        auto made = std::make_unique<HookedEffect>();
        // The effect is about to be moved into the fixture, so a plain pointer is kept for reading
        // its counters.
        HookedEffect* hook = made.get();
        B* g = play(stripList(spec), std::move(made));
        ASSERT_NE(g, nullptr);
        // Cleared after the start, so that the counts below cover the birth and the step only.
        hook->calls = 0;
        if (asked) g->mKindWord |= 0x1000000;
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hook->calls, asked ? 1u : 0u);
        EXPECT_EQ(hook->lastCount, asked ? 2u : 0u);
        // Both slots have to carry the hook's values at birth, or the first blended draw would mix
        // in the colour from before the hook.
        for (uint32_t slot : {0u, 1u}) {
            EXPECT_EQ(stripFields(p)->colour[slot][0] == HookedEffect::kColour, asked) << slot;
            EXPECT_EQ(stripFields(p)->colour[slot][1] == HookedEffect::kColour, asked) << slot;
            // The hook also sets the size: 512 in 256ths is 2.0.
            EXPECT_EQ(p->mSizeFixed[slot] == 512, asked) << slot;
        }
        // The generator's own moveParticles is run here instead of stepping one particle, because
        // the hook is called from the part that follows the single moves.
        p->beginMove(p->flags);
        ASSERT_TRUE(g->moveParticles());
        EXPECT_EQ(hook->calls, asked ? 2u : 0u);
        const uint32_t now = p->currentSlot();
        EXPECT_EQ(stripFields(p)->colour[now][0] == HookedEffect::kColour, asked);
        EXPECT_EQ(stripFields(p)->colour[now][1] == HookedEffect::kColour, asked);
    }
}

TEST_F(StripGenerator, EachStepTurnsTheDirectionRecordsWithTheJoint) {
    spec.flags = 0x80 | 0x4;  // per-particle direction records
    spec.drawParam = true;    // the block they are built from
    B* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->mpJoint, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    const EmitDirection* record = g->getParticleEmitDirection(p);
    ASSERT_NE(record, nullptr);
    // Copied by value, since the step rewrites the record that the pointer refers to.
    const JxVector3 local = record->local;
    const JxVector3 born = record->world[p->currentSlot()];
    // A quarter turn about Y (rows: x -> -z, z -> x).
    JxMatrix44& m = g->mpJoint->mMatrix;
    // The joint's matrix is replaced after the birth, so the new direction can only come from the
    // step.
    m = JxMatrix44::identity();
    m.m[0][0] = 0.0f;
    m.m[0][2] = -1.0f;
    m.m[2][0] = 1.0f;
    m.m[2][2] = 0.0f;
    // The local vector times the matrix: the third row sends z to x and the first row sends x to
    // -z, so a direction of 0, 0, 1 becomes 1, 0, 0.
    const JxVector3 want{local.z, local.y, -local.x, 0.0f};
    // A guard on the setup: the turned direction has to lie well away from the old one, or a
    // record that never turned would pass as well.
    ASSERT_GT(std::fabs(want.x - born.x) + std::fabs(want.z - born.z), 0.5f);
    p->beginMove(p->flags);
    ASSERT_TRUE(g->moveParticles());
    const JxVector3& now = record->world[p->currentSlot()];
    EXPECT_NEAR(now.x, want.x, 1e-6f);
    EXPECT_NEAR(now.y, want.y, 1e-6f);
    EXPECT_NEAR(now.z, want.z, 1e-6f);
    // The previous slot keeps the direction from birth, so the draw can blend from one to the
    // other.
    EXPECT_NEAR(record->world[p->previousSlot()].x, born.x, 1e-6f);
}

// ---- points ---------------------------------------------------------------------------------

TEST_F(StripGenerator, BillboardsSitOnTheChainsPointsAndBetweenThemWhenSubdivided) {
    // A subdivision of s puts s billboards in each of the three gaps, which makes 4 + 3s in all:
    // 4, 7 and 10. The points themselves are kept, at a spacing of 1 from the emission point at x
    // = 10.
    struct Case {
        uint8_t subdivision;
        std::vector<float> x;
    } cases[] = {{0, {10, 11, 12, 13}},
                 {1, {10, 10.5f, 11, 11.5f, 12, 12.5f, 13}},
                 {2, {10, 10 + 1 / 3.0f, 10 + 2 / 3.0f, 11, 11 + 1 / 3.0f, 11 + 2 / 3.0f, 12, 12 + 1 / 3.0f,
                      12 + 2 / 3.0f, 13}}};
    for (const Case& c : cases) {
        spec = {};
        spec.subdivision = uint8_t(c.subdivision);
        B* g = play();
        ASSERT_NE(g, nullptr);
        ASSERT_NE(emit(g, {10.0f, 5.0f, 0.0f, 0.0f}), nullptr);
        const std::vector<PrimTag> tags = draw(g);
        // The count is asserted before the loop, because the loop uses the tag number as an index
        // into the expected positions.
        ASSERT_EQ(tags.size(), c.x.size()) << int(c.subdivision);
        for (uint32_t k = 0; k < tags.size(); ++k) {
            const std::vector<Vertex> v = vertices(tags[k]);
            for (const Vertex& corner : v) {
                EXPECT_NEAR(corner.x, c.x[k], 1e-4f) << k;
                EXPECT_NEAR(corner.y, 5.0f, 1e-5f);
            }
        }
    }
}

TEST_F(StripGenerator, TranslateMovesParticlesAndTheTrailsRecordedPoints) {
    // A trail chain keeps absolute points besides its offsets: the line kinds' translate moves
    // both position slots and those points, so the drawn trail moves whole.
    spec.chainType = SHAPE_TRAIL;
    spec.points = 3;
    B* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g, {1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    // The recorded points follow the per-point arrays in the kind area, so the offset depends on
    // the point count and has to be given the same 3 as the spec.
    const auto* history = reinterpret_cast<const JxVector3*>(g->getKindArea(p) + shapeHistoryOffset(3));
    const JxVector3 before = history[1];
    g->translate({10.0f, 0.0f, -4.0f, 0.0f});
    // Both slots have to move, or the next draw would blend across the jump: 1 + 10 = 11 and 3 - 4
    // = -1.
    for (const JxVector3& slot : p->pos) {
        EXPECT_FLOAT_EQ(slot.x, 11.0f);
        EXPECT_FLOAT_EQ(slot.z, -1.0f);
    }
    EXPECT_FLOAT_EQ(history[1].x, before.x + 10.0f);
    EXPECT_FLOAT_EQ(history[1].z, before.z - 4.0f);
}

TEST_F(StripGenerator, ChainShrinkingToNothingEndsTheParticle) {
    spec.length = 2.0f;
    spec.lengthRate = -1.5f;
    B* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(step(g, p));   // 0.5 left
    EXPECT_FALSE(step(g, p));  // below 0: the chain's step ends it
}

TEST_F(StripGenerator, VertexFactorEndsBelowZeroAndIsHeldAtItsLimit) {
    // Three steps give 15.75, then 16.0 cut to 15.9375, and then the same limit again; staying at
    // the limit does not end the particle.
    spec.factor = 15.5f;
    spec.factorRate = 0.25f;
    B* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(step(g, p));
    ASSERT_TRUE(step(g, p));
    ASSERT_TRUE(step(g, p));
    EXPECT_EQ(stripFields(p)->slot[p->currentSlot()].factor, 15.9375f);
    spec = {};
    // The other end of the range: 0.5 - 0.3 = 0.2 survives, and the next step would reach -0.1 and
    // ends the particle.
    spec.factor = 0.5f;
    spec.factorRate = -0.3f;
    g = play();
    ASSERT_NE(g, nullptr);
    p = emit(g);
    ASSERT_TRUE(step(g, p));
    EXPECT_FALSE(step(g, p));
}

// ---- draws ----------------------------------------------------------------------------------

TEST_F(StripGenerator, VertexFieldsAndCommandWordsComeFromTheParticle) {
    // A chain of one point gives a single command, so all the values checked below belong to one
    // billboard.
    spec.points = 1;
    spec.rotation = 0.5f;
    spec.factor = 2.0f;
    spec.scale = 1.5f;
    B* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g, {1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    // Sets the byte that supplies the variation to a known value and keeps the other flags.
    p->flags = (p->flags & ~0xFF0000u) | 0x5A0000;
    // Mirror U on the particle's own draw key.
    p->word0 |= ParticleDrawKey::kMirrorU;
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& t = tags[0];
    EXPECT_EQ(t.header & 0x1F, 4u);
    // The mask leaves out the low five bits, checked on the line above, and bits 16 to 25, and
    // compares the rest with the particle's own draw key.
    EXPECT_EQ(t.header & 0xFC00FFE0u, p->word0 & 0xFC00FFE0u);
    EXPECT_EQ(t.flags, p->word1 | 0x400000u);
    EXPECT_EQ(t.vertexCount, 4u);
    EXPECT_EQ(t.indexCount, 6u);
    const std::vector<Vertex> v = vertices(t);
    // The whole 64 x 32 texture, mirrored in U.
    const uint16_t u[4] = {63, 65535, 63, 65535}, w[4] = {0, 0, 32, 32};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, 1.0f);
        EXPECT_EQ(v[k].z, 3.0f);
        EXPECT_EQ(v[k].u, u[k]) << k;
        EXPECT_EQ(v[k].v, w[k]) << k;
        EXPECT_EQ(v[k].word, int16_t(0xABCD));
        // Size 1.0 is 256 in 256ths, less the bias of 32768.
        EXPECT_EQ(v[k].size, 0x100 - 32768);
        EXPECT_EQ(v[k].scale, int16_t(384 - 32768));
        // 651.8986 is 4096 / 2 pi, so 0.5 rad gives 325.9, cut to 325 before the bias is taken
        // off.
        EXPECT_EQ(v[k].angle, int16_t(int32_t(0.5f * 651.8986f) - 32768));
        // The factor is stored in 16ths above 128: 2.0 x 16 = 32.
        EXPECT_EQ(v[k].param, 128 + 32);
        // The strip writes this byte without a bias, whereas the size billboards subtract 128 from
        // it.
        EXPECT_EQ(v[k].variation, 0x5A);
        EXPECT_EQ(v[k].color, spec.first);
    }
    // Corners are offsets around 128: 8 to either side and 4 up or down, the same two to one shape
    // as the 64 x 32 frame.
    const uint8_t ox[4] = {120, 136, 120, 136}, oy[4] = {132, 132, 124, 124};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].cornerX, ox[k]);
        EXPECT_EQ(v[k].cornerY, oy[k]);
    }
}

TEST_F(StripGenerator, WithoutAScratchBufferNothingIsDrawn) {
    B* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(emit(g), nullptr);
    // The same particle draws four commands with scratch, so the empty result on the next line is
    // due to the missing buffer.
    EXPECT_EQ(draw(g).size(), 4u);
    EXPECT_TRUE(draw(g, 256, nullptr, false).empty());
    // Formats the kind does not serve draw nothing either.
    g->mVertexFormat = cParticleGeneratorBillboard::kFormatQuads;
    EXPECT_TRUE(draw(g).empty());
}

TEST_F(StripGenerator, WithoutCommandMemoryForTheParameterBlockNothingIsDrawn) {
    spec.drawWord = 1;  // a position record: the draw word carries the parameter block
    B* g = play();
    ASSERT_NE(g, nullptr);
    // Makes sure that the draw word really brings in the parameter block, since the last check
    // means nothing without it.
    ASSERT_NE(g->mDrawState & cPrim::kParameterFlags, 0u);
    ASSERT_NE(emit(g), nullptr);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 4u);
    for (const PrimTag& t : tags) EXPECT_NE(t.state, 0u);
    // The final argument makes the helper take all the command memory before the draw, with
    // scratch still supplied.
    EXPECT_TRUE(draw(g, 256, nullptr, true, true).empty()) << "commands without their parameter block";
}

TEST_F(StripGenerator, OwnerAlphaScalesBothColoursAndTransparentStripsAreLeftOut) {
    spec.gradientType = 1;
    spec.first = 0x80FFFFFF;
    spec.second = 0x40FFFFFF;
    B* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(emit(g), nullptr);
    // Half alpha: 0x80 x 128 / 256 = 0x40 at the first point and 0x40 x 128 / 256 = 0x20 at the
    // last.
    std::vector<PrimTag> tags = draw(g, 128);
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(vertices(tags.front())[0].color >> 24, 0x40u);
    EXPECT_EQ(vertices(tags.back())[0].color >> 24, 0x20u);
    // Scaling rounds down: 128 x 1 / 256 and 64 x 1 / 256 are both 0, which takes the path that
    // skips the particle.
    EXPECT_TRUE(draw(g, 1).empty());  // both alphas round to 0
}

TEST_F(StripGenerator, SmoothedChainsDrawTheirCurveThroughThePoints) {
    spec.particleFlags = B::kParamSmooth;
    B* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_NE(emit(g), nullptr);
    const std::vector<PrimTag> tags = draw(g);
    // Four points, two rows between each pair: ten points along the straight chain.
    ASSERT_EQ(tags.size(), 4u + 3u * B::kSmoothRows);
    // The ten points divide the chain's length of 3 evenly, so point k lies at k / 3.
    for (uint32_t k = 0; k < tags.size(); ++k)
        EXPECT_NEAR(vertices(tags[k])[0].x, float(k) / 3.0f, 1e-4f) << k;
}

TEST_F(StripGenerator, FadedFormatFadesEachParticleByItsAngleToTheEye) {
    spec.flags = 1;
    // The faded builder gets its fade settings from this block and would draw nothing without it.
    spec.drawParam = true;
    B* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mVertexFormat, B::kFormatStripFaded);
    ASSERT_NE(emit(g), nullptr);
    // The particles emit along +Z: an eye on +Z sees them full, one behind them not at all.
    camera({0.0f, 0.0f, 100.0f, 0.0f});
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(vertices(tags[0])[0].color, spec.first);
    // The same live particle is drawn again with only the eye moved, so the change comes from the
    // fade and not from the particle.
    camera({0.0f, 0.0f, -100.0f, 0.0f});
    EXPECT_TRUE(draw(g).empty());
    // Between the two, the alpha the fade gives.
    camera({100.0f, 0.0f, 100.0f, 0.0f});
    tags = draw(g);
    ASSERT_EQ(tags.size(), 4u);
    const uint32_t alpha = vertices(tags[0])[0].color >> 24;
    // The eye stands at 45 degrees to the emission direction. Only the open range is checked,
    // which leaves the exact shape of the fade curve free.
    EXPECT_GT(alpha, 0u);
    EXPECT_LT(alpha, 0xFFu);
}

TEST_F(StripGenerator, SameSeedGivesTheSameVertexBytes) {
    spec.fountain = true;
    spec.gradientType = 2;
    spec.gradientStart = 1;
    spec.subdivision = 1;
    spec.budget = 16;
    // Builds the list again with the given seed, plays 20 frames and chains the vertices of each
    // draw into one hash, so the order of the commands counts as well as their content.
    auto run = [&](uint32_t seed) {
        spec.seed = seed;
        B* g = play();
        EXPECT_NE(g, nullptr);
        // EXPECT_NE does not leave the lambda, so a failed start has to return here before the
        // generator is used.
        if (!g) return uint64_t(0);
        uint64_t h = 1469598103934665603ull;
        for (int f = 0; f < 20; ++f) {
            effecttest::runFrame(owner.get());
            for (const PrimTag& t : draw(g)) {
                const std::vector<Vertex> v = vertices(t);
                h = fnv(h, v.data(), v.size() * sizeof(Vertex));
            }
        }
        return h;
    };
    const uint64_t a = run(5);
    EXPECT_EQ(run(5), a);
    // A different seed has to change the hash; this also rules out two runs that agree because
    // they drew nothing.
    EXPECT_NE(run(6), a);
}

// The owner's own draw (its scratch slice of the effect system's temporary buffer): effects
// moved on four threads draw the bytes they draw when moved on one.
TEST_F(StripGenerator, EffectsMovedOnFourThreadsDrawAsOnOne) {
    spec.fountain = true;
    spec.gradientType = 1;
    spec.subdivision = 1;
    spec.budget = 16;
    std::vector<rEffectList*> four;
    for (uint32_t k = 0; k < 4; ++k) {
        // Seeds 40, 47, 54 and 61 give the four effects different particles, so a mix-up between
        // them would show in the hashes.
        spec.seed = 40 + 7 * k;
        four.push_back(effecttest::loadList(stripList(spec)));
        ASSERT_NE(four.back(), nullptr);
        lists.push_back(four.back());
    }
    // Draws through the effect itself rather than the generator, so the scratch memory comes from
    // the effect system instead of the fixture's array. It also counts the commands for the check
    // on empty draws.
    auto drawHash = [&](uEffect& o, uint32_t* count) {
        rec.prim.system.beginFrameFor(1);
        rec.prim.system.prepareUnitDraw(&rec.context.draw, nullptr, 0, 0);
        o.draw(&rec.context.draw);
        uint64_t h = 1469598103934665603ull;
        for (const PrimTag& t : rec.tags()) {
            const std::vector<Vertex> v = vertices(t);
            h = fnv(h, v.data(), v.size() * sizeof(Vertex));
            ++*count;
        }
        return h;
    };
    auto run = [&](uint32_t threads) {
        // New effects for each run over the same four lists, so that both runs begin from the same
        // state.
        std::vector<std::unique_ptr<uEffect>> owners;
        for (rEffectList* l : four) {
            auto o = std::make_unique<uEffect>();
            EXPECT_TRUE(particletest::startOwner(*o, l));
            owners.push_back(std::move(o));
        }
        // Each index moves its own effect for all 30 frames, so what is shared between the threads
        // is what lies outside the effects. Drawing happens afterwards, one effect at a time.
        effecttest::onThreads(4, threads, [&](size_t i) {
            for (int f = 0; f < 30; ++f) effecttest::runFrame(owners[i].get());
        });
        std::vector<uint64_t> hashes;
        for (auto& o : owners) {
            uint32_t billboards = 0;
            hashes.push_back(drawHash(*o, &billboards));
            // Guards against equal hashes from empty draws: 4 points with one billboard in each
            // gap make 4 + 3 = 7 for a strip, so more than 20 takes at least three strips.
            EXPECT_GT(billboards, 20u);  // several strips of seven billboards
        }
        return hashes;
    };
    // The hashes are compared effect by effect in list order, so two effects with exchanged
    // results would fail too.
    EXPECT_EQ(run(4), run(1));
}

}  // namespace
}  // namespace strip_test
