// The polygon generator: set-up checks of its block, the record layout, birth and the steps of
// half-width, half-height and direction, and the quads its builders write (pivots, planes, swap,
// subdivision, alpha, normals, command words); the same seed draws the same bytes.
#include "engine/effect/particle_polygon.h"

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
#include "engine/effect/particle_shape_support.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

// A texture whose size a test sets.
class rPolygonTestTexture : public rTexture {
    // Exposes the size setter, because the fixture registers a texture object of its own and gives
    // it a size without loading a file.
    JX_DECLARE_CLASS(rPolygonTestTexture)
public:
    void setSize(uint32_t w, uint32_t h) { setLogicalSize(w, h, 1); }
};
JX_DEFINE_CLASS(rPolygonTestTexture, rTexture, 0);

namespace polygon_generator_test {
namespace {

// The list names this path and the fixture registers its own texture under it, so both uses must
// stay the same string.
constexpr const char* kTexturePath = "effect\\tex\\checker";

using P = cParticleGeneratorPolygon;

// One vertex as the builders write it.
struct Vertex {
    // Members follow the order and widths of the written bytes: 12 of position, 4 of colour, 4 of
    // u and v, 4 of word and size, then 4 and 4 for normal and tangent, each with its extra byte.
    // In u and v, 4096 stands for 1.0, so a quarter of the texture is 1024.
    float x, y, z;
    uint32_t colour;
    int16_t u, v;
    uint16_t word;
    int16_t size;  // 8.8 size - 0x8000
    uint8_t normal[3];
    uint8_t mirror;
    uint8_t tangent[3];
    uint8_t variation;
};
// The vertex bytes are read back as this type, so a new member or padding that moved the stride
// off 32 would make each vertex after the first read from the wrong place.
static_assert(sizeof(Vertex) == 32);

struct PolygonSpec {
    uint8_t flags = 0;        // block byte 2: bit 0 the faded format
    // Read by nibbles from the bottom: plane, rotation order, travel axis, pivot, then one that
    // fountainList sets to 1 for camera-facing quads. The subdivision count starts at bit 24. So
    // 0x10604 is plane 4, axis 6 and pivot 1.
    uint32_t shape = 0x604;   // plane 4 (XY), no travel axis
    // Width and height are half-extents: with the defaults a quad spans 2 by 1 units about its
    // pivot.
    float width = 1.0f, widthRate = 0.0f;
    float height = 0.5f, heightRate = 0.0f;
    uint32_t colour = 0xFF204080;
    uint32_t subdivisionDistance = 0;
    float cornerScales[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float scaleRate = 0.0f, turnRate = 0.0f, damping = 0.0f;  // x rotation rate and its damping
    uint32_t drawFlags = 0;   // mDrawState bits to add after start
    bool widthCurve = false, widthCurveAtBirth = false;
    float widthCurveKeys[2] = {-1.0f, 3.0f};  // at ages 0 and 4
    bool colourRange = false;  // a colour curve from black to white, read every step
    uint32_t colourCurve = 0, widthCurveAt = 0, uvScroll = 0, angles = 0;  // raw offsets, 0: none
    bool uvBlock = false;     // a UV-scroll descriptor with a rate of 0.25 in u
    bool drawParam = false;   // a draw-parameter record that fades per particle by angle
    bool fountain = false;
    uint32_t seed = 0;
    uint16_t budget = 4;
};

// The two halves differ, so a test can tell which of them reached the 16-bit vertex field.
constexpr uint32_t kWord = 0x1234ABCD;

// Turns a spec into the bytes of an effect list holding one particle entry. Offsets written into
// the block count from the start of that block, not of the list. Later writes replace earlier ones
// at the same place, so the order of the optional parts matters.
std::vector<uint8_t> polygonList(const PolygonSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(b, 2, 0x200, s.budget, {.on = s.fountain, .seed = s.seed})
            .particle;
    if (s.fountain) {
        // These turn values last because the spec's own rate and damping are written further down
        // only when turnRate is not zero. A damping of 1 keeps the rate from step to step, where
        // 0.5 would halve it.
        b.setF32(particle + P::kParamRotationRate, 0.05f);  // x turns
        b.setF32(particle + P::kParamRotationRate + 4, 0.1f);
        b.setF32(particle + P::kParamDamping, 1.0f);
        b.setF32(particle + P::kParamWidth + 4, 0.5f);
    }
    b.setTexturedPaths(particle, kTexturePath);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[P::kParamFlags] = s.flags;
    b.setU32(particle + P::kParamVertexWord, kWord);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, 1.0f);  // scale 1.0
    if (s.scaleRate != 0.0f) {
        b.setF32(particle + 0x30, s.scaleRate);
        b.setF32(particle + 0x1C, 1.0f);  // the rate is kept from step to step
    }
    if (s.turnRate != 0.0f) {
        b.setF32(particle + P::kParamRotationRate, s.turnRate);
        b.setF32(particle + P::kParamDamping, s.damping);
    }
    b.setU32(particle + P::kParamColours, s.colour);
    // Both colours of the pair get the same value, so the colour at birth is known exactly and
    // tests can compare it bit for bit.
    b.setU32(particle + P::kParamColours + 4, s.colour);
    b.setU32(particle + P::kParamShape, s.shape);
    b.setU32(particle + P::kParamSubdivisionDistance, s.subdivisionDistance);
    b.setF32(particle + P::kParamWidth, s.width);
    b.setF32(particle + P::kParamWidthRate, s.widthRate);
    b.setF32(particle + P::kParamHeight, s.height);
    b.setF32(particle + P::kParamHeightRate, s.heightRate);
    for (uint32_t i = 0; i < 4; ++i) b.setF32(particle + P::kParamCornerScales + 4 * i, s.cornerScales[i]);
    // The raw offsets go in unchecked, so a test can name data that lies outside the list. The
    // colour curve and the angles have 16-bit fields, the width curve and the UV scroll 32-bit
    // ones, which is why the refusal cases use 0xFFF0 for the first pair and 0x10000 or more for
    // the second.
    if (s.colourCurve) b.setU16(particle + P::kParamColourCurve, uint16_t(s.colourCurve));
    if (s.widthCurveAt) b.setU32(particle + P::kParamWidthCurve, s.widthCurveAt);
    if (s.uvScroll) b.setU32(particle + P::kParamUvScroll, s.uvScroll);
    if (s.angles) b.setU16(particle + P::kParamDirectionAngles, uint16_t(s.angles));
    if (s.uvBlock) {
        const uint32_t d = b.addBlock(P::kUvScrollDescriptorBytes);
        b.setU32(particle + P::kParamUvScroll, d - particle);
        b.setF32(d + 0x10, 0.25f);  // u rate
    }
    if (s.drawParam) {
        // Per-particle fade (bit 2) by angle (0x80): full up to 0.5 rad, none from 2.0 rad.
        const uint32_t record = b.addBlock(0x30);
        // The record is reached by a 16-bit offset from the particle block, so it has to lie
        // within 64 KiB after it.
        b.setU16(particle + 0x3E, uint16_t(record - particle));
        b.setU32(record, 0x4 | 0x80);
        b.setF32(record + 0x20, 0.5f);
        b.setF32(record + 0x24, 2.0f);
    }
    if (s.colourRange) {
        KeyCurveWriter curve;
        // One key with a low and a high colour makes a range: each particle gets a colour within
        // it according to its own random key.
        curve.colorKey(0, 0xFF000000, 0xFFFFFFFF);
        b.addCurve(particle, P::kParamColourCurve, curve);
    }
    if (s.widthCurve) {
        // -1 at 0 rising to 3 at 4: negative early, read every step unless taken at birth.
        KeyCurveWriter curve;
        // With the default keys the value rises by 1 per step: -1, 0, 1, 2, 3 at ages 0 to 4.
        curve.floatKey(0, s.widthCurveKeys[0]).floatKey(4, s.widthCurveKeys[1]);
        if (s.widthCurveAtBirth) curve.flags(KeyCurve::kTakenAtBirth);
        b.addCurve(particle, P::kParamWidthCurve, curve, true);
        // This has to come after the plain width write above, which it replaces. If the field were
        // read in spite of the curve, a 7 would show up among the expected widths.
        b.setF32(particle + P::kParamWidth, 7.0f);  // not read with a curve
    }
    return b.build();
}

struct PolygonGenerator : particletest::GeneratorFixture<P> {
    // Tests change this before calling play(). It keeps its values between calls, so tests that
    // loop over cases reset it with {} first.
    PolygonSpec spec;

    PolygonGenerator() {
        effects.setTempBuffSize(0x10000);
        auto* texture = static_cast<rPolygonTestTexture*>(resources.provide(&rPolygonTestTexture::DTI, "unused"));
        texture->setSize(64, 64);
        // Registers the sized texture under the path the list names, so the generator's lookup by
        // path finds this object. It has to happen before any list is started.
        resources.provide(texture, &rTexture::DTI, kTexturePath, sResource::kLoadNow);
        // The eye sits 100 units in front of the origin along -z. The subdivision distances in the
        // cases below are worked out from this position.
        camera({0.0f, 0.0f, -100.0f, 0.0f});
    }
    // Returns null when set-up refuses the block, so the draw flags are added only to a generator
    // that exists, and callers must test the result.
    P* play(const std::vector<uint8_t>& image) {
        P* g = start(image);
        if (g) g->mDrawState |= spec.drawFlags;
        return g;
    }
    P* play() { return play(polygonList(spec)); }
    Particle* emit(P* g, const JxVector3& at = {0.0f, 0.0f, 0.0f, 0.0f}) { return emitAt(g, at); }
    // The alpha is the owner's, with 256 as full: a vertex alpha of 255 becomes (255 x alpha) >>
    // 8, so 256 leaves 255 and 128 gives 127.
    std::vector<PrimTag> draw(P* g, uint32_t alpha = 256) { return drawWith(g, nullptr, alpha); }
    std::vector<Vertex> vertices(const PrimTag& tag) { return rec.verticesAs<Vertex>(tag); }
};

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(PolygonGenerator, BlocksNamingDataOutsideTheListAreRefusedAtSetUp) {
    struct Case {
        const char* name;
        // Each refused row sets a single bad offset, and the first row shows that the same block
        // without one is accepted. The value 0xFFFFFFF0 is there for wrap-around: adding 16 or
        // more to it in 32 bits gives a small number, which a plain end-of-data comparison would
        // let through.
        uint32_t colourCurve, widthCurve, uvScroll, angles;
        bool ready;
    } cases[] = {
        {"nothing named", 0, 0, 0, 0, true},
        {"colour curve past the list", 0xFFF0, 0, 0, 0, false},
        {"width curve past the list", 0, 0x10000, 0, 0, false},
        {"UV-scroll descriptor past the list", 0, 0, 0x10000, 0, false},
        {"UV-scroll descriptor at the top of the offset range", 0, 0, 0xFFFFFFF0u, 0, false},
        {"direction angles past the list", 0, 0, 0, 0xFFF0, false},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.colourCurve = c.colourCurve;
        spec.widthCurveAt = c.widthCurve;
        spec.uvScroll = c.uvScroll;
        spec.angles = c.angles;
        EXPECT_EQ(play() != nullptr, c.ready) << c.name;
    }
}

TEST_F(PolygonGenerator, FormatFlagAndTravelAxisSetTheVertexFormatAndParticleFlag) {
    struct Case {
        uint8_t flags;
        uint32_t shape;
        uint8_t format;
        bool aligned;
    } cases[] = {
        {0, 0x604, P::kFormatQuads, false},
        {1, 0x604, P::kFormatQuadsFaded, false},
        {0, 0x204, P::kFormatQuads, true},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.flags = c.flags;
        // OR-ing 0x35 into 0x604 gives 0x635: the plane becomes 4 | 5 = 5 and the rotation order
        // 3, while the travel axis stays as the case set it.
        spec.shape = c.shape | 0x35;  // rotation order 3, plane 5
        P* g = play();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, c.format);
        EXPECT_EQ((g->mFrameFlags & 0x4000) != 0, c.aligned) << c.shape;
        // The mark belongs in the generator's frame flags and in the particles born from it. The
        // generator's own particle flags must stay without it even in the aligned case.
        EXPECT_EQ(g->mParticleFlags & 0x4000, 0u);
        // A particle born then carries the mark in the low half of its flag word.
        EXPECT_EQ((emit(g)->flags & 0x4000) != 0, c.aligned) << c.shape;
        // The mode word holds the shape's nibbles in another order: rotation order at bit 16,
        // plane at bit 20, travel axis at bit 24. For 0x635 these are 3, 5 and 6.
        EXPECT_EQ((g->mModeWord >> 16) & 0xF, 3u);
        EXPECT_EQ((g->mModeWord >> 20) & 0xF, 5u);
        EXPECT_EQ((g->mModeWord >> 24) & 0xF, (c.shape >> 8) & 0xF);
    }
}

TEST_F(PolygonGenerator, AUvScrollBlockAddsItsRecordAtTheEndOfEachParticle) {
    P* g = play();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mStride, P::kRecordSize);
    // Position 0 means that the particle has no scroll record, which works as a marker because a
    // real record lies at the end of the particle.
    EXPECT_EQ(P::bodyOf(emit(g))->pattern.mUvScrollPos, 0u);
    spec.uvBlock = true;
    g = play();
    ASSERT_NE(g, nullptr);
    // The record takes 32 bytes, and the stride grows by that much for every particle of the
    // generator.
    EXPECT_EQ(g->mStride, P::kRecordSize + 32);
    Particle* p = emit(g);
    EXPECT_EQ(P::bodyOf(p)->pattern.mUvScrollPos, g->mStride - 32);
    // The scroll moves the texture rectangle by its rate each step: u 0.25 after one.
    ASSERT_TRUE(step(g, p));
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = vertices(tags[0]);
    // The rate of 0.25 in u moves both sides of the rectangle by 0.25 x 4096 = 1024, so its width
    // stays 4096. The v values do not move because that rate was left at zero.
    EXPECT_EQ(v[0].u, 1024);
    EXPECT_EQ(v[1].u, 1024 + 4096);
    EXPECT_EQ(v[0].v, 0);
    EXPECT_EQ(v[2].v, 4096);
}

TEST_F(PolygonGenerator, WithAPatternTheUvScrollIsNeitherFilledNorRead) {
    spec.uvBlock = true;
    P* g = play();
    ASSERT_NE(g, nullptr);
    rEffectAnim* anim = static_cast<rEffectAnim*>(rEffectAnim::DTI.newInstance());
    ASSERT_TRUE(particletest::makePatternSheet(*anim, {4}));
    auto* before = g->mpTextureSet->anim;
    // The pattern is put in after set-up, so the generator already has its scroll block when the
    // particle is born. Birth must then prefer the pattern and leave the scroll position at 0.
    g->mpTextureSet->anim = anim;
    Particle* p = emit(g);
    EXPECT_EQ(P::bodyOf(p)->pattern.mUvScrollPos, 0u);
    EXPECT_NE(p->flags & Particle::kPatternRunning, 0u);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = vertices(tags[0]);
    EXPECT_EQ(v[1].u, 512);  // frame 0's cell: u 0 to 0.125
    EXPECT_EQ(v[2].v, 1024);
    // The order matters: the particle running the pattern goes first, then the old sheet is put
    // back, and only then is this one released. The texture set is thus never left pointing at a
    // released object.
    g->freeAllParticles();
    g->mpTextureSet->anim = before;
    anim->release();
}

// ---- steps -----------------------------------------------------------------------------------

TEST_F(PolygonGenerator, HalfWidthStepsByItsRateAndEndsAtZero) {
    struct Case {
        float rate;
        // Widths expected after each surviving step. From 1.0, a rate of -0.375 gives 0.625, then
        // 0.25, and the third step would reach -0.125, so it ends the particle. All values are
        // exact binary fractions, so they can be compared without tolerance.
        std::vector<float> kept;
        bool ends;
    } cases[] = {
        {0.0f, {1.0f, 1.0f, 1.0f}, false},
        {-0.375f, {0.625f, 0.25f}, true},
        {-0.5f, {0.5f}, true},  // exactly 0 ends it too
        {0.5f, {1.5f, 2.0f}, false},
    };
    for (const Case& c : cases) {
        spec = {};
        spec.widthRate = c.rate;
        P* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        // The step bit is set at birth only for a rate other than zero, so a constant width needs
        // no work in the step.
        EXPECT_EQ((p->spawnFlags & P::kStepWidthRate) != 0, c.rate != 0.0f);
        for (float want : c.kept) {
            ASSERT_TRUE(step(g, p));
            // Width is kept in two slots, and a step writes the one that becomes current, so the
            // slot must be asked for after the step.
            EXPECT_EQ(P::bodyOf(p)->width[p->currentSlot()], want);
        }
        EXPECT_EQ(step(g, p), !c.ends) << c.rate;
    }
}

TEST_F(PolygonGenerator, AColourCurveReadEveryStepKeepsTheKeyDrawnAtBirth) {
    spec.colourRange = true;
    spec.budget = 8;
    P* g = play();
    ASSERT_NE(g, nullptr);
    // Particles whose keys differ get different colours from the one curve; each keeps its own
    // over the steps.
    std::vector<Particle*> particles;
    std::vector<uint32_t> births;
    for (int i = 0; i < 4; ++i) {
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        // Without this check the test could pass for the wrong reason: a colour that is never read
        // again would also stay equal to the one at birth.
        ASSERT_NE(p->spawnFlags & P::kStepColourCurve, 0u);
        particles.push_back(p);
        births.push_back(P::bodyOf(p)->colour[p->currentSlot()]);
    }
    EXPECT_NE(births[0], births[1]);
    for (int s = 0; s < 2; ++s) {
        for (size_t i = 0; i < particles.size(); ++i) {
            Particle* p = particles[i];
            ASSERT_TRUE(step(g, p));
            // Equality here shows that the stored key is used again. A new random key at each read
            // would move the colour within the range.
            EXPECT_EQ(P::bodyOf(p)->colour[p->currentSlot()], births[i]) << i;
        }
    }
}

TEST_F(PolygonGenerator, ScaleStepsByItsRateAndRotationByItsDampedRate) {
    spec.scaleRate = 0.5f;
    spec.turnRate = 0.5f;  // x turns by 0.5 ...
    spec.damping = 0.5f;   // ... halved after every step
    P* g = play();
    ASSERT_NE(g, nullptr);
    // Set before the particle is born, so that its rotation rates are in force from the first
    // step.
    g->mSeed |= shape_detail::kSeedDelta;  // rotations take their rates
    Particle* p = emit(g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mScale[p->currentSlot()], 1.0f);
    EXPECT_EQ(p->mRotation[p->currentSlot()].x, 0.0f);
    // The scale gains 0.5 per step. The turn rate is halved after use, so the angle is 0.5, then
    // 0.5 + 0.25 = 0.75, then 0.75 + 0.125 = 0.875.
    const float scales[] = {1.5f, 2.0f, 2.5f}, turns[] = {0.5f, 0.75f, 0.875f};
    for (int i = 0; i < 3; ++i) {
        // Cleared before every step so that the check below sees what this step set, not a bit
        // left by birth or by the step before.
        p->flags &= ~P::kFlagChanged;
        ASSERT_TRUE(step(g, p));
        EXPECT_FLOAT_EQ(p->mScale[p->currentSlot()], scales[i]) << i;
        EXPECT_FLOAT_EQ(p->mRotation[p->currentSlot()].x, turns[i]) << i;
        EXPECT_NE(p->flags & P::kFlagChanged, 0u) << i;
    }
}

TEST_F(PolygonGenerator, AWidthCurveIsReadOnceAtBirthOrEveryStepClampedAtZero) {
    for (const bool atBirth : {false, true}) {
        spec = {};
        spec.widthCurve = true;
        spec.widthCurveAtBirth = atBirth;
        P* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        EXPECT_EQ((p->spawnFlags & P::kStepWidthCurve) != 0, !atBirth);
        // The clamp at zero applies to the read at birth as well, in both modes.
        EXPECT_EQ(P::bodyOf(p)->width[p->currentSlot()], 0.0f);  // -1 at age 0
        std::vector<float> seen;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(step(g, p));  // a negative value does not end the particle
            seen.push_back(P::bodyOf(p)->width[p->currentSlot()]);
        }
        // Taken at birth, the clamped 0 stays for good. Read every step, ages 1 to 4 give 0, 1, 2
        // and 3, so a width that was clamped earlier can grow again.
        if (atBirth)
            EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
        else
            EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
    }
}

TEST_F(PolygonGenerator, AFallingWidthCurveIsHeldAtZeroInEveryStep) {
    spec.widthCurve = true;
    // The curve falls by 1 per step from 2, so it passes through zero at age 2 and is negative
    // from age 3.
    spec.widthCurveKeys[0] = 2.0f, spec.widthCurveKeys[1] = -2.0f;
    P* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    EXPECT_EQ(P::bodyOf(p)->width[p->currentSlot()], 2.0f);
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(step(g, p));
        seen.push_back(P::bodyOf(p)->width[p->currentSlot()]);
    }
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));  // the curve: 1, 0, -1, -2
}

TEST_F(PolygonGenerator, DirectionIsTheNormalisedVelocityOrZero) {
    P* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    // A newborn has not moved, so there is no vector to normalise and its direction must be
    // exactly zero.
    EXPECT_EQ(p->dir[0].x, 0.0f);
    EXPECT_EQ(p->dir[0].y, 0.0f);
    EXPECT_EQ(p->dir[0].z, 0.0f);
    // The travel has length 5, so the direction becomes (0, 3/5, 4/5).
    g->getMotionWork(p)->mTravel = {0.0f, 3.0f, 4.0f, 0.0f};
    ASSERT_TRUE(step(g, p));
    const JxVector3& d = p->dir[p->currentSlot()];
    EXPECT_FLOAT_EQ(d.y, 0.6f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
}

TEST_F(PolygonGenerator, AFollowingJointOrTheKindBitLeavesNoDirectionToInterpolate) {
    struct Case {
        const char* name;
        uint32_t jointFlags, kindBits;
        bool copied;
    } cases[] = {
        {"neither", 0, 0, false},
        {"joint follows", 0x80, 0, true},
        {"kind bit 29", 0, 0x20000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        P* g = play();
        ASSERT_NE(g, nullptr);
        Particle* p = emit(g);
        ASSERT_NE(p, nullptr);
        g->mpJoint->mFlags |= c.jointFlags;
        g->mKindWord |= c.kindBits;
        const JxVector3 old = {1.0f, 0.0f, 0.0f, 0.0f};
        // Both slots start with a known old direction, so the check afterwards can tell a previous
        // slot that was left alone from one that was overwritten.
        p->dir[0] = p->dir[1] = old;
        g->getMotionWork(p)->mTravel = {0.0f, 3.0f, 4.0f, 0.0f};
        p->flags &= ~P::kFlagChanged;
        ASSERT_TRUE(step(g, p));
        const JxVector3& now = p->dir[p->currentSlot()];
        const JxVector3& before = p->dir[p->previousSlot()];
        EXPECT_FLOAT_EQ(now.y, 0.6f);
        EXPECT_FLOAT_EQ(now.z, 0.8f);
        // When copied, the previous slot equals the current one and blending between them gives no
        // turn. Otherwise it still holds (1, 0, 0).
        EXPECT_EQ(before.x, c.copied ? now.x : old.x);
        EXPECT_EQ(before.y, c.copied ? now.y : old.y);
        EXPECT_EQ(before.z, c.copied ? now.z : old.z);
        EXPECT_EQ((p->flags & P::kFlagChanged) != 0, c.copied);
        // The joint's bit is taken back at the end of the case, so that it cannot decide the
        // result of a later one.
        g->mpJoint->mFlags &= ~c.jointFlags;
    }
}

// ---- quads -----------------------------------------------------------------------------------

TEST_F(PolygonGenerator, VertexFieldsAndCommandWords) {
    spec.drawFlags = P::kDrawNormals;
    P* g = play();
    ASSERT_NE(g, nullptr);
    emit(g, {1.0f, 2.0f, 3.0f, 0.0f});
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].header & 3u, 3u);
    EXPECT_EQ(tags[0].header & 0x1Cu, 0u);
    EXPECT_EQ(tags[0].vertexCount, 4u);
    // Four vertices and six indices: two triangles that share an edge.
    EXPECT_EQ(tags[0].indexCount, 6u);
    const std::vector<Vertex> v = vertices(tags[0]);
    // Pivot 0, plane XY: top-left, top-right, bottom-left, bottom-right around the centre.
    const float want[4][2] = {{0.0f, 2.5f}, {2.0f, 2.5f}, {0.0f, 1.5f}, {2.0f, 1.5f}};
    const int16_t uv[4][2] = {{0, 0}, {4096, 0}, {0, 4096}, {4096, 4096}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]);
        EXPECT_FLOAT_EQ(v[i].z, 3.0f);
        EXPECT_EQ(v[i].colour, 0xFF204080u);
        EXPECT_EQ(v[i].u, uv[i][0]);
        EXPECT_EQ(v[i].v, uv[i][1]);
        EXPECT_EQ(v[i].word, 0xABCDu);
        // Size 1.0 times scale 1.0 is 256 in 8.8 form, and less 0x8000 it is stored as -32512.
        EXPECT_EQ(v[i].size, int16_t(256 - 0x8000));
        EXPECT_EQ(v[i].mirror, 128u);
        // The plane's normal (+z) and the top edge (+x).
        EXPECT_EQ(v[i].normal[0], 128u);
        EXPECT_EQ(v[i].normal[2], 255u);
        EXPECT_EQ(v[i].tangent[0], 255u);
        EXPECT_EQ(v[i].tangent[1], 128u);
    }
}

TEST_F(PolygonGenerator, PivotsAndPlanesPlaceTheCorners) {
    struct Case {
        const char* name;
        uint32_t shape;
        // In vertex order: top-left, top-right, bottom-left, bottom-right as the plane sees them.
        float corners[4][3];
    } cases[] = {
        {"pivot 1: top-left at the position", 0x10604,
         {{0, 0, 0}, {2, 0, 0}, {0, -1, 0}, {2, -1, 0}}},
        {"pivot 9 without a cell: as pivot 0", 0x90604,
         {{-1, 0.5f, 0}, {1, 0.5f, 0}, {-1, -0.5f, 0}, {1, -0.5f, 0}}},
        {"plane 3 (XZ)", 0x603, {{-1, 0, 0.5f}, {1, 0, 0.5f}, {-1, 0, -0.5f}, {1, 0, -0.5f}}},
        {"plane 0 (YZ)", 0x600, {{0, -1, 0.5f}, {0, 1, 0.5f}, {0, -1, -0.5f}, {0, 1, -0.5f}}},
        {"plane 5 (XY mirrored)", 0x605, {{1, 0.5f, 0}, {-1, 0.5f, 0}, {1, -0.5f, 0}, {-1, -0.5f, 0}}},
        {"plane 7: one point", 0x607, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"pivot 10: one point", 0xA0604, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spec = {};
        spec.shape = c.shape;
        P* g = play();
        ASSERT_NE(g, nullptr);
        emit(g);
        const std::vector<PrimTag> tags = draw(g);
        // This holds for the one-point cases too: a quad whose corners fall together is still
        // written as a command, not dropped.
        ASSERT_EQ(tags.size(), 1u);
        const std::vector<Vertex> v = vertices(tags[0]);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, c.corners[i][0]) << i;
            EXPECT_FLOAT_EQ(v[i].y, c.corners[i][1]) << i;
            EXPECT_FLOAT_EQ(v[i].z, c.corners[i][2]) << i;
        }
    }
}

TEST_F(PolygonGenerator, EachCornerPointTakesItsOwnScale) {
    spec.cornerScales[0] = 1.0f, spec.cornerScales[1] = 2.0f;
    spec.cornerScales[2] = 3.0f, spec.cornerScales[3] = 4.0f;
    P* g = play();
    ASSERT_NE(g, nullptr);
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = vertices(tags[0]);
    // Centre pivot, plane XY, half-width 1 and half-height 0.5, each point scaled about the
    // particle by its own factor.
    const float want[4][2] = {{-1.0f, 0.5f}, {2.0f, 1.0f}, {-3.0f, -1.5f}, {4.0f, -2.0f}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0.0f) << i;
    }
}

TEST_F(PolygonGenerator, TheSwapPutsTheFirstTextureCornerAtTheBottomLeft) {
    P* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    // Set on the particle after birth, since the builder reads the swap bit from the particle's
    // own pattern flags when it draws.
    P::bodyOf(p)->patternFlags = 0x1000;
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = vertices(tags[0]);
    // Vertex 0 carries (uA, vA) and lies at the bottom-left point.
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[0].v, 0);
    EXPECT_FLOAT_EQ(v[0].x, -1.0f);
    EXPECT_FLOAT_EQ(v[0].y, -0.5f);
    // Vertex 1 lies at the top-left, so the u axis of the texture now runs up the left edge of the
    // quad.
    EXPECT_FLOAT_EQ(v[1].x, -1.0f);
    EXPECT_FLOAT_EQ(v[1].y, 0.5f);
}

TEST_F(PolygonGenerator, SubdivisionCutsNearQuadsIntoCells) {
    struct Case {
        const char* name;
        // A count of n cuts each side into n + 1 parts and writes one command per cell: 1 gives 2
        // x 2 = 4 and 15 gives 16 x 16 = 256. A distance of 0 sets no limit, as the first row is
        // cut although the eye is 100 away.
        uint32_t count, distance;
        float z;
        size_t commands;
        uint32_t alpha = 256;
    } cases[] = {
        {"one: four cells", 1, 0, 0.0f, 4},
        {"alpha 1: still four cells", 1, 0, 0.0f, 4, 2},  // (255 x 2) >> 8 = 1
        {"fifteen: 256 cells", 15, 0, 0.0f, 256},
        {"99.9 from the eye, limit 100", 1, 100, -0.1f, 4},
        {"100.2 from the eye, limit 100", 1, 100, 0.2f, 1},
        {"none", 0, 0, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spec = {};
        spec.shape = 0x604 | c.count << 24;
        spec.subdivisionDistance = c.distance;
        P* g = play();
        ASSERT_NE(g, nullptr);
        emit(g, {0.0f, 0.0f, c.z, 0.0f});
        const std::vector<PrimTag> tags = draw(g, c.alpha);
        ASSERT_EQ(tags.size(), c.commands);
        if (c.commands != 4) continue;
        // The four cells tile the quad: the last cell ends on the far corner.
        const std::vector<Vertex> first = vertices(tags[0]), last = vertices(tags[3]);
        EXPECT_FLOAT_EQ(first[0].x, -1.0f);
        // The first cell ends at the centre of the quad, where u is half of 4096. Together with
        // the end of the last cell this catches gaps as well as wrong texture steps.
        EXPECT_FLOAT_EQ(first[3].x, 0.0f);
        EXPECT_FLOAT_EQ(first[3].y, 0.0f);
        EXPECT_FLOAT_EQ(last[3].x, 1.0f);
        EXPECT_FLOAT_EQ(last[3].y, -0.5f);
        EXPECT_EQ(first[3].u, 2048);
        EXPECT_EQ(last[3].u, 4096);
        EXPECT_EQ(last[3].v, 4096);
    }
}

TEST_F(PolygonGenerator, NothingIsDrawnWithoutAlphaOrInAnotherFormat) {
    P* g = play();
    ASSERT_NE(g, nullptr);
    Particle* p = emit(g);
    EXPECT_EQ(draw(g, 256).size(), 1u);
    EXPECT_EQ(draw(g, 0).size(), 0u);
    // Alpha halves with an owner alpha of 128.
    const std::vector<PrimTag> half = draw(g, 128);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(vertices(half[0])[0].colour >> 24, 0x7Fu);
    // Both slots are changed, so the alpha is zero whichever slot, or blend of the two, the
    // builder uses.
    P::bodyOf(p)->colour[0] = P::bodyOf(p)->colour[1] = 0x00FFFFFF;
    EXPECT_EQ(draw(g).size(), 0u);
    // Full alpha is put back first, so the changed format is the one reason left for drawing
    // nothing.
    P::bodyOf(p)->colour[0] = P::bodyOf(p)->colour[1] = 0xFF000000;
    g->mVertexFormat = 0;
    EXPECT_EQ(draw(g).size(), 0u);
}

TEST_F(PolygonGenerator, APerParticleFadeWithoutDirectionRecordsUsesTheEmissionDirection) {
    spec.flags = 1 | 0x40;  // faded format, the generator's emission direction rebuilt
    spec.drawParam = true;
    P* g = play();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->mVertexFormat, P::kFormatQuadsFaded);
    // Confirms the premise: there is no direction stored per particle, so the fade has to fall
    // back on the generator's emission direction.
    ASSERT_EQ(g->getParticleEmitDirection(g->getFreeHead()), nullptr);
    // Seen from the side of the emission direction the quad fades part-way.
    camera({60.0f, 0.0f, -80.0f, 0.0f});
    emit(g);
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    ParticleDrawParam record;
    ASSERT_TRUE(g->fetchDrawParam(&record, nullptr));
    JxVector3 direction;
    g->getEmitDirection(&direction, 1.0f);
    const JxVector3 toEye = {0.6f, 0.0f, -0.8f, 0.0f};
    // The expected factor comes from the shared fade function, so the test checks which distance
    // and directions the builder passes in, not the shape of the fade. The two bounds below make
    // sure the fade is partial, since 0 or 256 could also come from another direction.
    const uint32_t factor = scaleAlphaByFade(record, 100.0f, toEye, direction, 256);
    ASSERT_GT(factor, 0u);
    ASSERT_LT(factor, 256u);
    EXPECT_EQ(vertices(tags[0])[0].colour >> 24, (0xFFu * factor) >> 8);
}

TEST_F(PolygonGenerator, APerParticleFadeIsNotCutShortByTheFadeSeenFromTheJoint) {
    spec.flags = 1 | 0x40;  // faded format, the generator's emission direction rebuilt
    spec.drawParam = true;  // per particle, by angle: full up to 0.5 rad, none from 2.0 rad
    P* g = play();
    ASSERT_NE(g, nullptr);
    JxVector3 d;
    g->getEmitDirection(&d, 1.0f);
    // The eye 100 behind the joint against the emission direction: from the joint the angle is
    // a half turn. The particle 50 further on sees the eye straight along the direction.
    const JxVector3 eye = {-100.0f * d.x, -100.0f * d.y, -100.0f * d.z, 0.0f};
    camera(eye);
    ParticleDrawParam record;
    ASSERT_TRUE(g->fetchDrawParam(&record, nullptr));
    // These two lines prove the set-up: the same record gives 0 from the joint, at an angle past
    // 2.0 rad, and full alpha from the particle, at angle 0.
    ASSERT_EQ(scaleAlphaByFade(record, 100.0f, {-d.x, -d.y, -d.z, 0.0f}, d, 256), 0u);
    ASSERT_EQ(scaleAlphaByFade(record, 50.0f, d, d, 256), 256u);
    // At -150 d the particle has the eye 50 away along +d. An early exit based on the joint's fade
    // of 0 would drop this quad, although it should be fully opaque.
    emit(g, {-150.0f * d.x, -150.0f * d.y, -150.0f * d.z, 0.0f});
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(vertices(tags[0])[0].colour >> 24, 0xFFu);
}

// ---- replay ----------------------------------------------------------------------------------

// The fountain the replay plays: quads facing the camera, thrown from `seed`.
std::vector<uint8_t> fountainList(uint32_t seed) {
    return polygonList({.shape = 0x604 | 1u << 20, .fountain = true, .seed = seed, .budget = 24});
}

TEST_F(PolygonGenerator, OneSeedDrawsTheSameBytesTwiceAndAnotherSeedDoesNot) {
    // Passes the list function itself, not a finished list, so that lists can be built from more
    // than one seed.
    expectSeedReplays(fountainList, nullptr, 8, 128);
}

}  // namespace
}  // namespace polygon_generator_test
