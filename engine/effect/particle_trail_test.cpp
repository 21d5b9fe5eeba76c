// The trail generator: set-up checks of its block, the history it records, the age envelope and
// taper of its drawn points, running texture coordinates and their split, the vertices and
// commands of its strips and the draw-parameter fade.
#include "engine/effect/particle_trail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_test_fixture.h"
#include "engine/effect/particle_test_support.h"
#include "engine/effect/simple_effect_test_support.h"
#include "engine/render/texture_resource.h"

// A texture whose size a test sets.
class rTrailTestTexture : public rTexture {
    JX_DECLARE_CLASS(rTrailTestTexture)
public:
    void setSize(uint32_t w, uint32_t h) { setLogicalSize(w, h, 1); }
};
JX_DEFINE_CLASS(rTrailTestTexture, rTexture, 0);

namespace trail_generator_test {
namespace {

constexpr const char* kTexturePath = "effect\\tex\\ribbon";
constexpr const char* kAnimPath = "effect\\anim\\ribbon";

using particletest::RecordingBatch;
namespace tb = trail_block;

// What a test list's trail entry holds.
struct TrailSpec {
    uint32_t capacity = 6;
    uint32_t step = 2;
    uint32_t rows = 0;
    uint32_t spare = 0;
    uint32_t envelope = 0;  // envelope flags (bits 24-27 of the trail word)
    uint16_t flagHalf = 0;  // block u16 2: bit 0 the faded format
    uint32_t paramFlags = 0;
    float width = 2.0f;
    float repeat = 1.0f, repeatRange = 0.0f;
    float jitter = 0.0f;
    float taper = 0.0f;
    uint16_t taperAge = 0, fadeIn = 0, hold = 0, fadeOut = 0;
    uint32_t colour = 0xFF204080;
    uint16_t colourCurve = 0;  // raw offset, 0: none
    uint16_t uvScroll = 0;     // raw offset, 0: none
    bool drawParam = false;    // a draw-parameter record that fades per particle by angle
    bool textured = true;      // the 64 x 32 test texture
    bool animated = false;     // a texture-pattern table of one frame beside the texture
    uint32_t patternFlags = 0;  // block word 80: bit 12 the rotated texture
    bool uvBlock = false;       // a UV-scroll record (no curves) of its own in the list
    float scale = 1.0f;         // the particle's scale
    const KeyCurveWriter* colourKeys = nullptr;  // a keyed colour curve
    // Emitting on its own: one particle every three frames, thrown up and out on a cone with
    // gravity, each ended by the colour block's envelope fade; the main block's seed.
    bool fountain = false;
    uint32_t seed = 0;
    uint16_t budget = 4;
};

constexpr uint32_t kTag = 0x12345;

std::vector<uint8_t> trailList(const TrailSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(b, 26, 0x200, s.budget, {.on = s.fountain, .seed = s.seed})
            .particle;
    if (s.textured) b.setTexturedPaths(particle, kTexturePath, "", "", s.animated ? kAnimPath : "");
    uint8_t* p = b.at(particle);
    p[0] = 1;
    b.setU16(particle + tb::kFlagHalf, s.flagHalf);
    p[tb::kSubPriority] = 7;
    b.setU32(particle + tb::kParamFlags, s.paramFlags);
    b.setU32(particle + tb::kBlockTag, kTag);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, s.scale);
    b.setU32(particle + tb::kPatternFlags, s.patternFlags);
    b.setU32(particle + tb::kFirstColours, s.colour);
    b.setU32(particle + tb::kFirstColours + 4, s.colour);
    b.setU32(particle + tb::kTrailWord, s.capacity | s.rows << 16 | s.spare << 20 | s.envelope << 24);
    b.setU16(particle + tb::kStep, uint16_t(s.step));
    b.setF32(particle + tb::kJitter, s.jitter);
    b.setF32(particle + tb::kRepeat, s.repeat);
    b.setF32(particle + tb::kRepeat + 4, s.repeatRange);
    b.setF32(particle + tb::kWidth, s.width);
    b.setF32(particle + tb::kTaperRate, s.taper);
    b.setU16(particle + tb::kTaperAge, s.taperAge);
    b.setU16(particle + tb::kFadeIn, s.fadeIn);
    b.setU16(particle + tb::kHold, s.hold);
    b.setU16(particle + tb::kFadeOut, s.fadeOut);
    if (s.colourCurve) b.setU16(particle + tb::kColourCurve, s.colourCurve);
    if (s.uvScroll) b.setU16(particle + tb::kUvScroll, s.uvScroll);
    if (s.uvBlock) b.setU16(particle + tb::kUvScroll, uint16_t(b.addBlock(tb::kUvScrollBytes) - particle));
    if (s.colourKeys) b.addCurve(particle, tb::kColourCurve, *s.colourKeys);
    if (s.drawParam) {
        // Per-particle fade (bit 2) by angle (0x80): full up to 0.5 rad, none from 1.0 rad.
        const uint32_t record = 0x1C0;
        b.setU16(particle + tb::kDrawParam, uint16_t(record));
        b.setU32(particle + record, 0x4 | 0x80);
        b.setF32(particle + record + 0x20, 0.5f);
        b.setF32(particle + record + 0x24, 1.0f);
    }
    return b.build();
}

struct TrailGenerator : particletest::GeneratorFixture<cParticleGeneratorTrail> {
    std::vector<uint8_t> scratch;

    TrailGenerator() {
        effects.setTempBuffSize(0x10000);
        auto* texture = static_cast<rTrailTestTexture*>(resources.provide(&rTrailTestTexture::DTI, "unused"));
        texture->setSize(64, 32);
        resources.provide(texture, &rTexture::DTI, kTexturePath, sResource::kLoadNow);
        // One pattern frame: the whole texture.
        auto* anim = static_cast<rEffectAnim*>(resources.provide(&rEffectAnim::DTI, kAnimPath));
        EXPECT_TRUE(simpletest::fillAnim(*anim, {{{0, 0, 64, 32}}}));
    }
    // The owner set up on the list; its trail generator, or null when the set-up failed.
    cParticleGeneratorTrail* play(const std::vector<uint8_t>& image) {
        cParticleGeneratorTrail* g = start(image);
        if (g) scratch.assign(size_t(g->scratchBytes()) + 64, 0);
        return g;
    }
    // A particle born at `at` through the trail's initialiser.
    TrailParticle* emit(cParticleGeneratorTrail* g, const JxVector3& at) {
        Particle* p = emitAt(g, at);
        if (!p) return nullptr;
        auto* t = static_cast<TrailParticle*>(p);
        g->resetHistory(t);
        return t;
    }
    // One frame of the particle: the slots turn, it moves to `at` and its history steps.
    bool step(cParticleGeneratorTrail* g, TrailParticle* p, const JxVector3& at) {
        p->beginMove(p->flags);
        p->current() = at;
        return g->stepHistory(p);
    }
    // The trail's commands and the vertices each names.
    std::vector<PrimTag> draw(cParticleGeneratorTrail* g, uint32_t alpha = 256) {
        g->draw(&rec.context.draw, alpha, scratch.data());
        return rec.tags();
    }
    std::vector<TrailVertex> vertices(const PrimTag& tag) {
        return rec.verticesAs<TrailVertex>(tag);
    }
    static float decodeU(int16_t s) { return (float(s) + 32767.0f) / 256.0f; }
};

JxVector3 at(float x, float y = 0.0f, float z = 0.0f) { return {x, y, z, 0.0f}; }

// ---- set-up ----------------------------------------------------------------------------------

TEST_F(TrailGenerator, BlocksThatTheHistoryCannotUseAreRefusedAtSetUp) {
    struct Case {
        const char* name;
        uint32_t capacity, step;
        uint16_t colourCurve, uvScroll;
        bool ready;
    } cases[] = {
        {"two points, step 1", 2, 1, 0, 0, true},
        {"one point", 1, 2, 0, 0, false},
        {"no point", 0, 2, 0, 0, false},
        {"step 0", 6, 0, 0, 0, false},
        {"colour curve past the list", 6, 2, 0xFFF0, 0, false},
        {"UV-scroll record past the list", 6, 2, 0, 0xFFF0, false},
    };
    for (const Case& c : cases) {
        TrailSpec s;
        s.capacity = c.capacity;
        s.step = c.step;
        s.colourCurve = c.colourCurve;
        s.uvScroll = c.uvScroll;
        EXPECT_EQ(play(trailList(s)) != nullptr, c.ready) << c.name;
    }
}

TEST_F(TrailGenerator, ScratchTheDrawNeedsIsAskedOfTheOwner) {
    TrailSpec s;
    s.capacity = 10;
    s.rows = 3;
    s.spare = 2;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->scratchBytes(), 64u * (10 + 3 * 9 + 2) + 16u * 10);
    // A history whose draw needs more scratch than the effect system has fails the set-up.
    s.capacity = 400;
    s.rows = 15;
    EXPECT_EQ(play(trailList(s)), nullptr);
}

TEST_F(TrailGenerator, TheRecordHoldsTheHistoryBehindItsFieldsAndTheUvScrollBlockLast) {
    TrailSpec s;
    s.capacity = 6;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    // The particle's fields, then three arrays of N 16-byte points.
    EXPECT_GE(g->mWorkStride, sizeof(TrailParticle));
    const uint32_t history = g->mWorkStride + 48u * 6;
    EXPECT_EQ(g->mStride, history);
    EXPECT_EQ(emit(g, at(0))->uvScrollAt, 0u);
    s.uvBlock = true;
    g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    // The 32-byte UV-scroll block closes the record, behind the absolute points.
    EXPECT_EQ(g->mStride, history + 32u);
    TrailParticle* p = emit(g, at(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->uvScrollAt, history);
}

TEST_F(TrailGenerator, FormatFollowsTheDrawParameterFlag) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, cParticleGeneratorTrail::kFormatPlain);
    s.flagHalf = 1;
    g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mVertexFormat, cParticleGeneratorTrail::kFormatFaded);
}

TEST_F(TrailGenerator, TheRepeatCountsTextureLengthsAndASetWithoutATextureIsSquare) {
    TrailSpec s;
    s.repeat = 0.75f;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->repeat, 1.5f);  // 64 / 32
    rTexture* held = g->mpTextureSet->textures[0];
    g->mpTextureSet->textures[0] = nullptr;
    p = emit(g, at(0));
    g->mpTextureSet->textures[0] = held;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->repeat, 0.75f);
}

TEST_F(TrailGenerator, ARotatedPatternTextureTurnsTheAspect) {
    struct Case {
        const char* name;
        bool animated;
        uint32_t patternFlags;
        bool rotated;
        float repeat;
    } cases[] = {
        {"pattern table, not rotated", true, 0, false, 0.75f * 64.0f / 32.0f},
        {"pattern table, rotated", true, 1u << 12, true, 0.75f * 32.0f / 64.0f},
        {"other bits of the word", true, ~(1u << 12), false, 0.75f * 64.0f / 32.0f},
        // Without a pattern table the block's bit is not taken.
        {"no pattern table", false, 1u << 12, false, 0.75f * 64.0f / 32.0f},
    };
    for (const Case& c : cases) {
        TrailSpec s;
        s.repeat = 0.75f;
        s.animated = c.animated;
        s.patternFlags = c.patternFlags;
        cParticleGeneratorTrail* g = play(trailList(s));
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->rotatedTexture(), c.rotated) << c.name;
        TrailParticle* p = emit(g, at(0));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_FLOAT_EQ(p->repeat, c.repeat) << c.name;
    }
}

TEST_F(TrailGenerator, AKeyedColourIsReadAgainEachStepUnlessTakenAtBirth) {
    for (const uint32_t flags : {0u, KeyCurve::kTakenAtBirth}) {
        SCOPED_TRACE(flags);
        KeyCurveWriter curve;  // by the particle's age
        curve.flags(flags).colorKey(0, 0xFF0000FFu, 0xFF0000FFu).colorKey(10, 0xFF00FF00u, 0xFF00FF00u);
        TrailSpec s;
        s.colourKeys = &curve;
        cParticleGeneratorTrail* g = play(trailList(s));
        ASSERT_NE(g, nullptr);
        TrailParticle* p = emit(g, at(0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->baseColour, 0xFF0000FFu);
        EXPECT_EQ(p->spawnFlags & 0x20000u, flags ? 0u : 0x20000u);
        p->age = 10;
        p->beginMove(p->flags);
        ASSERT_TRUE(g->moveParticle(p));
        const uint32_t expected = flags ? 0xFF0000FFu : 0xFF00FF00u;
        EXPECT_EQ(p->baseColour, expected);
        EXPECT_EQ(p->colour[p->currentSlot()], expected);
    }
}

TEST_F(TrailGenerator, TheWidthIsTheFactorTimesTheGeneratorAndParticleScales) {
    TrailSpec s;
    s.width = 2.0f;
    s.scale = 1.5f;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    g->mScale = 2.0f;
    TrailParticle* p = emit(g, at(0));
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->width[0], 2.0f * 2.0f * 1.5f);
    EXPECT_FLOAT_EQ(p->width[1], 2.0f * 2.0f * 1.5f);
    // Each step writes the width of the new slot from the same three factors.
    g->mScale = 3.0f;
    p->beginMove(p->flags);
    ASSERT_TRUE(g->moveParticle(p));
    EXPECT_FLOAT_EQ(p->width[p->currentSlot()], 2.0f * 3.0f * 1.5f);
    EXPECT_FLOAT_EQ(p->width[p->previousSlot()], 2.0f * 2.0f * 1.5f);
}

// ---- history -------------------------------------------------------------------------------

TEST_F(TrailGenerator, ABornParticleHoldsItsBirthPointAndItsHead) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(1, 2, 3));
    ASSERT_TRUE(step(g, p, at(4, 2, 3)));
    EXPECT_EQ(p->pointCount(), 2u);
    const JxVector3* a = g->absolutePoints(p);
    EXPECT_EQ(a[0].x, 1.0f);
    EXPECT_EQ(a[1].x, 4.0f);
    // Both relative arrays hold the points against their slot's position.
    const JxVector3* r = g->relativePoints(p, p->currentSlot());
    EXPECT_EQ(r[0].x, -3.0f);
    EXPECT_EQ(r[1].x, 0.0f);
}

TEST_F(TrailGenerator, AFullHistorySlidesItsOldestPointAndDropsItAtTheBoundary) {
    TrailSpec s;
    s.capacity = 2;
    s.step = 2;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    // Age 1: K = 2 fits; age 2 (a boundary): K = 3 > N, the points move down one place.
    ASSERT_TRUE(step(g, p, at(10)));
    EXPECT_EQ(g->absolutePoints(p)[0].x, 0.0f);
    ASSERT_TRUE(step(g, p, at(20)));
    EXPECT_EQ(g->absolutePoints(p)[0].x, 10.0f);
    EXPECT_FLOAT_EQ(p->cutLength, 10.0f);
    // Age 3: no boundary, point 0 moves 1 / (step - rem + 1) = 1/2 of the way to point 1.
    ASSERT_TRUE(step(g, p, at(30)));
    EXPECT_FLOAT_EQ(g->absolutePoints(p)[0].x, 15.0f);
    EXPECT_EQ(g->absolutePoints(p)[1].x, 30.0f);
    EXPECT_FLOAT_EQ(p->cutLength, 15.0f);
    // Age 4: it has reached the old head and the boundary drops it.
    ASSERT_TRUE(step(g, p, at(40)));
    EXPECT_FLOAT_EQ(g->absolutePoints(p)[0].x, 30.0f);
    EXPECT_FLOAT_EQ(p->cutLength, 30.0f);
}

// Every relative point plus its slot's position is the absolute point, in both arrays, when
// the generator asks the step to rebase both.
TEST_F(TrailGenerator, BothRelativeArraysHoldTheHistoryAgainstTheirSlotsPositions) {
    TrailSpec s;
    s.capacity = 4;
    s.step = 1;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    g->mKindWord |= cParticleManager::kKindPostUpdate;
    TrailParticle* p = emit(g, at(0));
    ASSERT_NE(p, nullptr);
    for (int f = 1; f <= 7; ++f) {
        ASSERT_TRUE(step(g, p, at(float(f), 0.25f * float(f * f), -float(f))));
        const uint32_t k = p->pointCount();
        const JxVector3* a = g->absolutePoints(p);
        for (const uint32_t slot : {p->currentSlot(), p->previousSlot()}) {
            const JxVector3* r = g->relativePoints(p, slot);
            const JxVector3& base = p->pos[slot];
            for (uint32_t i = 0; i < k; ++i) {
                EXPECT_NEAR(r[i].x + base.x, a[i].x, 1e-5f) << "frame " << f << " slot " << slot << " point " << i;
                EXPECT_NEAR(r[i].y + base.y, a[i].y, 1e-5f) << "frame " << f << " slot " << slot << " point " << i;
                EXPECT_NEAR(r[i].z + base.z, a[i].z, 1e-5f) << "frame " << f << " slot " << slot << " point " << i;
            }
        }
    }
}

TEST_F(TrailGenerator, StepOneRecordsEveryFrame) {
    TrailSpec s;
    s.capacity = 4;
    s.step = 1;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 6; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    ASSERT_EQ(p->pointCount(), 4u);
    const JxVector3* a = g->absolutePoints(p);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i].x, float(3 + i)) << i;
}

TEST_F(TrailGenerator, TheNewestFixedPointDriftsByTheJitter) {
    TrailSpec s;
    s.jitter = 0.5f;
    s.step = 4;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    const JxVector3 j = p->jitter;
    ASSERT_GT(std::fabs(j.x) + std::fabs(j.y) + std::fabs(j.z), 0.0f);
    ASSERT_TRUE(step(g, p, at(0, 0, 5)));
    const JxVector3& drifted = g->absolutePoints(p)[0];
    EXPECT_FLOAT_EQ(drifted.x, j.x);
    EXPECT_FLOAT_EQ(drifted.y, j.y);
    // The same particle at the same age rolls the same jitter.
    TrailParticle copy = *p;
    g->rollJitter(&copy, at(0, 0, 1));
    const JxVector3 again = copy.jitter;
    g->rollJitter(&copy, at(0, 0, 1));
    EXPECT_EQ(std::memcmp(&again, &copy.jitter, sizeof(JxVector3)), 0);
}

TEST_F(TrailGenerator, ATranslateMovesTheTrailRigidly) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 5; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    std::vector<JxVector3> relative(g->relativePoints(p, 0), g->relativePoints(p, 0) + 2 * s.capacity);
    const std::vector<JxVector3> before(g->absolutePoints(p), g->absolutePoints(p) + s.capacity);
    const JxVector3 slots[2] = {p->pos[0], p->pos[1]};
    g->translate(at(3, 10, -2));
    for (uint32_t i = 0; i < s.capacity; ++i) {
        EXPECT_EQ(g->absolutePoints(p)[i].x, before[i].x + 3.0f) << i;
        EXPECT_EQ(g->absolutePoints(p)[i].y, 10.0f) << i;
        EXPECT_EQ(g->absolutePoints(p)[i].z, -2.0f) << i;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(p->pos[k].x, slots[k].x + 3.0f) << k;
        EXPECT_EQ(p->pos[k].y, 10.0f) << k;
        EXPECT_EQ(p->pos[k].z, -2.0f) << k;
    }
    EXPECT_EQ(std::memcmp(relative.data(), g->relativePoints(p, 0), relative.size() * sizeof(JxVector3)), 0);
}

TEST_F(TrailGenerator, WithoutTheEnvelopeRecordingStopsWhenTheGeneratorReleases) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    g->mKindWord |= cParticleManager::kKindHold;
    TrailParticle* p = emit(g, at(0));
    ASSERT_TRUE(step(g, p, at(1)));
    EXPECT_TRUE(p->trailWord & kTrailRecording);
    g->mKindWord &= ~cParticleManager::kKindHold;
    ASSERT_TRUE(step(g, p, at(2)));
    EXPECT_FALSE(p->trailWord & kTrailRecording);
    const uint16_t recorded = p->recordedAge();
    // It then lives 0xfff0 frames.
    p->age = recorded + 0xFFF0 - 1;
    EXPECT_TRUE(step(g, p, at(3)));
    EXPECT_FALSE(step(g, p, at(3)));
    EXPECT_TRUE(p->flags & Particle::kRemove);
    // A particle the emission has released stops at once though the generator holds on.
    g->mKindWord |= cParticleManager::kKindHold;
    TrailParticle* released = emit(g, at(0));
    ASSERT_NE(released, nullptr);
    released->flags |= 0x2;
    ASSERT_TRUE(step(g, released, at(1)));
    EXPECT_FALSE(released->trailWord & kTrailHeld);
    EXPECT_FALSE(released->trailWord & kTrailRecording);
}

TEST_F(TrailGenerator, WithTheEnvelopeRecordingRunsToTheFadeInEndAndTheTailAgesOut) {
    TrailSpec s;
    s.envelope = 1;
    s.fadeIn = 4;   // B
    s.hold = 3;     // C
    s.fadeOut = 2;  // D
    s.step = 1;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    g->mKindWord |= cParticleManager::kKindHold;
    TrailParticle* p = emit(g, at(0));
    ASSERT_TRUE(step(g, p, at(1)));  // age 1, held on
    g->mKindWord &= ~cParticleManager::kKindHold;
    // Released at age 2: it goes on recording while its age is below B = 4.
    for (int age = 2; age <= 3; ++age) {
        ASSERT_TRUE(step(g, p, at(float(age))));
        EXPECT_TRUE(p->trailWord & kTrailRecording) << age;
        EXPECT_FALSE(p->trailWord & kTrailHeld) << age;
        EXPECT_EQ(p->recordedAge(), uint32_t(age));
    }
    ASSERT_TRUE(step(g, p, at(4)));  // age 4 records for the last time
    EXPECT_FALSE(p->trailWord & kTrailRecording);
    EXPECT_EQ(p->recordedAge(), 4u);
    // The history then stays still and the particle lives C + D = 5 more frames: ages 5 to 9.
    for (int age = 5; age <= 9; ++age) {
        ASSERT_TRUE(step(g, p, at(float(age)))) << age;
        EXPECT_EQ(p->recordedAge(), 4u) << age;
        // The head follows the particle; the last recorded point stays.
        EXPECT_EQ(g->absolutePoints(p)[p->pointCount() - 1].x, float(age)) << age;
        EXPECT_EQ(g->absolutePoints(p)[p->pointCount() - 2].x, 3.0f) << age;
    }
    EXPECT_FALSE(step(g, p, at(10)));
    EXPECT_TRUE(p->flags & Particle::kRemove);
}

TEST_F(TrailGenerator, EnvelopeFieldsAtBirth) {
    TrailSpec s;
    s.taper = 0.25f;
    s.taperAge = 3;
    s.fadeIn = 4;
    s.hold = 5;
    s.fadeOut = 6;
    // With the envelope off the block's spans are not read: no taper, no fade-in, no end.
    cParticleGeneratorTrail* off = play(trailList(s));
    ASSERT_NE(off, nullptr);
    const TrailParticle* plain = emit(off, at(0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->taperRate, 0.0f);
    EXPECT_EQ(plain->taperAge, kTrailNever);
    EXPECT_EQ(plain->fadeInEnd, 0);
    EXPECT_EQ(plain->holdEnd, kTrailNever);
    EXPECT_EQ(plain->fadeOutEnd, kTrailNever);
    s.envelope = 1;
    s.taper = 0.0f;
    s.taperAge = 3;
    s.fadeIn = 4;
    s.hold = 5;
    s.fadeOut = 6;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    EXPECT_EQ(p->taperAge, kTrailNever);  // a taper rate of 0 never widens
    EXPECT_EQ(p->fadeInEnd, 4);
    EXPECT_EQ(p->holdEnd, 9);
    EXPECT_EQ(p->fadeOutEnd, 15);
    s.taper = 0.25f;
    g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    p = emit(g, at(0));
    EXPECT_EQ(p->taperAge, 3);
}

// ---- points of the draw --------------------------------------------------------------------

TEST_F(TrailGenerator, TheUniformFadeWithoutHoldOrFadeOutKeepsTheAlpha) {
    TrailSpec s;
    s.envelope = 1 | 4;  // envelope on, the whole trail fades evenly once recording stops
    s.fadeIn = 20;       // no hold, no fade-out
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    p->age = 9;
    TrailPoint recording[5] = {}, stopped[5] = {};
    g->fillPointColors(p, recording, 5, 0xC0112233, 0, 8, 0);
    p->trailWord &= ~(kTrailRecording | kTrailHeld);
    g->fillPointColors(p, stopped, 5, 0xC0112233, 0, 8, 0);
    // The fade-in ramp of the recording trail, as it is, without the uniform factor.
    const uint32_t expected[5] = {0, 57 >> 1, 38, 19, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(recording[i].colour >> 24, expected[i]) << i;
        EXPECT_EQ(stopped[i].colour, recording[i].colour) << i;
    }
}

TEST_F(TrailGenerator, TheUniformFadeFallsOverHoldAndFadeOut) {
    TrailSpec s;
    s.envelope = 1 | 4;
    s.fadeIn = 2;
    s.hold = 3;
    s.fadeOut = 5;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    p->trailWord &= ~(kTrailRecording | kTrailHeld);
    p->setTrailStepWords({10, 2, 6});
    p->age = 14;  // 4 of the 8 frames of hold and fade-out
    TrailPoint points[6] = {};
    g->fillPointColors(p, points, 6, 0xC8000000, 2, 2, 0);
    EXPECT_EQ(points[2].colour >> 24, 100u);
    EXPECT_EQ(points[3].colour >> 24, 100u);
    EXPECT_EQ(points[1].colour >> 24, 50u);
}

TEST_F(TrailGenerator, TheEnvelopeFadesInNextToTheHeadAndOutTowardTheTail) {
    TrailSpec s;
    s.envelope = 1;
    s.fadeIn = 4;
    s.hold = 4;
    s.fadeOut = 4;
    s.step = 2;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    // Nine points over ages 16 (tail) to 0 (head), two frames apart.
    TrailPoint points[9] = {};
    g->fillPointColors(p, points, 9, 0xFF000000, 0, 16, 0);
    std::vector<uint32_t> alpha;
    for (const TrailPoint& t : points) alpha.push_back(t.colour >> 24);
    // Beyond the fade-out end (age 12) nothing; fading out to age 8, holding to 4, fading in.
    EXPECT_EQ(alpha, (std::vector<uint32_t>{0, 0, 0, 127, 255, 255, 255, 127, 0}));
}

// The envelope's spans are open at their older end: points exactly at the fade-out end, or all
// at one age, are not faded; a fade-in shorter than a point's spacing ramps over one spacing.
TEST_F(TrailGenerator, EnvelopeSpansAtTheirEdges) {
    struct Case {
        const char* name;
        uint16_t fadeIn, hold, fadeOut;
        uint16_t start, span;
        uint32_t alpha[5];
    } cases[] = {
        {"all at the fade-out end", 4, 5, 6, 15, 0, {0, 127, 255, 127, 0}},
        {"all at one age inside the fade-out", 4, 5, 6, 12, 0, {0, 127, 255, 127, 0}},
        // Ages 2 to 0: hold for (2 - 1) x 5 / 2 = 2 points, then the ramp over max(B, q) = 2.
        {"fade-in shorter than a spacing", 1, 10, 10, 0, 2, {0, 127, 127, 0, 0}},
    };
    for (const Case& c : cases) {
        TrailSpec s;
        s.envelope = 1;
        s.step = 2;
        s.fadeIn = c.fadeIn;
        s.hold = c.hold;
        s.fadeOut = c.fadeOut;
        cParticleGeneratorTrail* g = play(trailList(s));
        ASSERT_NE(g, nullptr) << c.name;
        TrailParticle* p = emit(g, at(0));
        ASSERT_TRUE(p->trailWord & kTrailRecording) << c.name;
        TrailPoint points[5] = {};
        g->fillPointColors(p, points, 5, 0xFF000000u, c.start, c.span, 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(points[i].colour >> 24, c.alpha[i]) << c.name << " point " << i;
    }
}

// The taper's widening grows with the generator's scale, follows the draw moment's width and,
// once recording has stopped, ages with the particle unless the width pattern is frozen.
TEST_F(TrailGenerator, TheTaperFollowsTheScaleTheDrawMomentAndTheFrozenFlag) {
    struct Case {
        const char* name;
        uint32_t envelope;
        bool recording;
        float scale;
        float olderWidth, newerWidth;
        float widths[5];
    } cases[] = {
        {"recording", 1, true, 1.0f, 1.0f, 1.0f, {3, 2, 1, 1, 1}},
        // Rate 0.5 x scale 2: 1 + 1 x (8 - 4), then one 2-frame spacing narrower each.
        {"scale 2", 1, true, 2.0f, 1.0f, 1.0f, {5, 3, 1, 1, 1}},
        // w = 1 + (3 - 1) x 0.25.
        {"between the slots", 1, true, 1.0f, 1.0f, 3.0f, {3.5f, 2.5f, 1.5f, 1.5f, 1.5f}},
        // Two frames since the last record: ages 10 to 2, 1 + 0.5 x (10 - 4) over 6 x 5 / 8 = 3.
        {"stopped, ageing", 1, false, 1.0f, 1.0f, 1.0f, {4, 3, 2, 1, 1}},
        {"stopped, frozen", 1 | 2, false, 1.0f, 1.0f, 1.0f, {3, 2, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        TrailSpec s;
        s.envelope = c.envelope;
        s.taper = 0.5f;
        s.taperAge = 4;
        s.fadeIn = 0;
        s.hold = 100;
        s.width = 1.0f;
        s.step = 2;
        cParticleGeneratorTrail* g = play(trailList(s));
        ASSERT_NE(g, nullptr) << c.name;
        TrailParticle* p = emit(g, at(0));
        ASSERT_NE(p, nullptr) << c.name;
        g->mScale = c.scale;
        g->mLerpT = 0.25f;
        p->width[p->previousSlot()] = c.olderWidth;
        p->width[p->currentSlot()] = c.newerWidth;
        if (!c.recording) {
            p->trailWord &= ~(kTrailRecording | kTrailHeld);
            p->setTrailStepWords({10, 2, 6});
            p->age = 12;
        }
        TrailPoint points[5] = {};
        g->fillPointWidths(p, points, 5, 0, 8, 0);
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(points[i].width, c.widths[i]) << c.name << " point " << i;
    }
}

TEST_F(TrailGenerator, TheTaperWidensTheOldPart) {
    TrailSpec s;
    s.envelope = 1;
    s.taper = 0.5f;
    s.taperAge = 4;
    s.fadeIn = 0;
    s.hold = 100;
    s.width = 1.0f;
    s.step = 2;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    ASSERT_EQ(g->mScale, 1.0f);
    TrailPoint points[5] = {};
    g->fillPointWidths(p, points, 5, 0, 8, 0);
    // Ages 8, 6, 4, 2, 0: the tail is 0.5 x (8 - 4) wider, the next point 2 x 0.5 narrower.
    EXPECT_FLOAT_EQ(points[0].width, 3.0f);
    EXPECT_FLOAT_EQ(points[1].width, 2.0f);
    EXPECT_FLOAT_EQ(points[2].width, 1.0f);
    EXPECT_FLOAT_EQ(points[3].width, 1.0f);
    EXPECT_FLOAT_EQ(points[4].width, 1.0f);
}

TEST_F(TrailGenerator, URunsAlongTheTrailByItsLength) {
    TrailSpec s;
    s.width = 2.0f;
    s.repeat = 1.0f;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    TrailPoint points[3] = {};
    for (int i = 0; i < 3; ++i) points[i].x = float(4 * i);
    const float rect[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    g->fillPointUVs(p, points, 3, rect);
    // u per unit of length = (0.5 - 0) x repeat 2 (the 64 x 32 texture) / width 2.
    EXPECT_FLOAT_EQ(points[0].u, 0.0f);
    EXPECT_FLOAT_EQ(points[1].u, 2.0f);
    EXPECT_FLOAT_EQ(points[2].u, 4.0f);
    EXPECT_FLOAT_EQ(points[2].v, 0.75f);
    EXPECT_EQ(points[2].size, 256);
}

// u starts at the rectangle's left edge plus the scroll (a negative scroll taken one repeat up)
// and, while the tail is cut, runs on from where the cut tail would have put it.
TEST_F(TrailGenerator, UStartsFromTheRectangleTheScrollAndTheCutTail) {
    struct Case {
        const char* name;
        float rect[4];
        float scrollU, scrollV;  // 0, 0: no UV-scroll block
        float cutLength;
        float xs[3];
        float us[3];
        float v;
    } cases[] = {
        // u per unit of length = (0.75 - 0.25) x repeat 2 / width 2.
        {"left edge", {0.25f, 0.0f, 0.75f, 1.0f}, 0, 0, 0, {0, 4, 8}, {0.25f, 2.25f, 4.25f}, 1.0f},
        // The oldest history point is the particle's own (0, 0, 0): 3.25 from point 0, so u
        // starts at (5.5 - 3.25) x 1.
        {"cut tail", {0, 0, 1, 1}, 0, 0, 5.5f, {3.25f, 4.25f, 6.25f}, {0.25f, 1.25f, 3.25f}, 1.0f},
        {"scroll", {0, 0, 1, 1}, 0.25f, 0.125f, 0, {0, 1, 2}, {0.25f, 1.25f, 2.25f}, 1.125f},
        {"negative scroll", {0, 0, 1, 1}, -0.25f, -0.5f, 0, {0, 1, 2}, {0.75f, 1.75f, 2.75f}, 1.5f},
    };
    for (const Case& c : cases) {
        TrailSpec s;
        s.uvBlock = c.scrollU != 0.0f || c.scrollV != 0.0f;
        cParticleGeneratorTrail* g = play(trailList(s));
        ASSERT_NE(g, nullptr) << c.name;
        TrailParticle* p = emit(g, at(0));
        ASSERT_NE(p, nullptr) << c.name;
        if (s.uvBlock) {
            ASSERT_NE(p->uvScrollAt, 0u) << c.name;
            auto* record = reinterpret_cast<UvScrollRecord*>(reinterpret_cast<uint8_t*>(p) + p->uvScrollAt);
            for (int k = 0; k < 2; ++k) {
                record->mUv[2 * k] = c.scrollU;
                record->mUv[2 * k + 1] = c.scrollV;
            }
        }
        p->cutLength = c.cutLength;
        TrailPoint points[3] = {};
        for (int i = 0; i < 3; ++i) points[i].x = c.xs[i];
        g->fillPointUVs(p, points, 3, c.rect);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(points[i].u, c.us[i]) << c.name << " point " << i;
            EXPECT_FLOAT_EQ(points[i].v, c.v) << c.name << " point " << i;
        }
    }
}

TEST_F(TrailGenerator, ARibbonOfNoWidthKeepsUAtZero) {
    TrailSpec s;
    s.width = 0.0f;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    TrailPoint points[4] = {};
    for (int i = 0; i < 4; ++i) points[i].x = float(100 * i);
    const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    g->fillPointUVs(p, points, 4, rect);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(points[i].u, 0.0f) << i;
    EXPECT_EQ(g->splitPointUVs(points, 4, 2), 4u);
}

TEST_F(TrailGenerator, UPast255InsertsASeamPointPerCrossingThenClamps) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    auto make = [](std::vector<TrailPoint>& pts, std::initializer_list<float> us) {
        pts.assign(8, TrailPoint{});
        int i = 0;
        for (float u : us) {
            pts[i].x = float(i);
            pts[i].u = u;
            ++i;
        }
    };
    std::vector<TrailPoint> pts;
    make(pts, {0.5f, 200.25f, 300.75f, 400.0f});
    uint32_t n = g->splitPointUVs(pts.data(), 4, 2);
    ASSERT_EQ(n, 5u);
    // The copy of point 1 sits on its position with u = its fraction; the rest runs on from it.
    EXPECT_EQ(pts[2].x, pts[1].x);
    EXPECT_FLOAT_EQ(pts[2].u, 0.25f);
    EXPECT_FLOAT_EQ(pts[3].u, 100.75f);
    EXPECT_FLOAT_EQ(pts[4].u, 200.0f);
    // A second crossing measures its segment from the previous point's own u, the offset of the
    // first split added back: 520 - (200 + 200) = 120 is no whole repeat and takes a seam too.
    make(pts, {0.5f, 200.25f, 300.75f, 400.0f, 520.0f});
    n = g->splitPointUVs(pts.data(), 5, 2);
    ASSERT_EQ(n, 7u);
    const float twice[7] = {0.5f, 200.25f, 0.25f, 100.75f, 200.0f, 0.0f, 120.0f};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(pts[i].u, twice[i]) << i;
    EXPECT_EQ(pts[2].x, pts[1].x);
    EXPECT_EQ(pts[5].x, pts[4].x);
    // Without a spare point u holds at 255 for the rest of the trail.
    make(pts, {0.5f, 200.25f, 300.75f, 400.0f});
    n = g->splitPointUVs(pts.data(), 4, 0);
    ASSERT_EQ(n, 4u);
    EXPECT_FLOAT_EQ(pts[1].u, 200.25f);
    EXPECT_EQ(pts[2].u, 255.0f);
    EXPECT_EQ(pts[3].u, 255.0f);
}

TEST_F(TrailGenerator, SmoothingStartsAtFourPoints) {
    TrailSpec s;
    s.rows = 2;
    s.step = 1;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    g->mLerpT = 1.0f;
    std::vector<TrailPoint> plain(64), smooth(64);
    for (int f = 1; p->pointCount() < 3 && f < 8; ++f) ASSERT_TRUE(step(g, p, at(float(f), float(f * f))));
    ASSERT_EQ(p->pointCount(), 3u);
    // Three points go out as they are.
    ASSERT_EQ(g->lerpHistory(p, plain.data()), 3u);
    ASSERT_EQ(g->buildSmoothPoints(p, smooth.data(), s.rows), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(smooth[i].x, plain[i].x) << i;
        EXPECT_EQ(smooth[i].y, plain[i].y) << i;
    }
    // Four get two rows in each of their three segments.
    ASSERT_TRUE(step(g, p, at(4, 16)));
    ASSERT_EQ(p->pointCount(), 4u);
    EXPECT_EQ(g->buildSmoothPoints(p, smooth.data(), s.rows), 4u + 2u * 3u);
}

// The smoothed cut subdivides what it keeps when that is four points or more, else copies it.
TEST_F(TrailGenerator, ASmoothedCutSubdividesRunsOfFourPointsOrMore) {
    const uint32_t rows = 2;
    // Born at 0, stepped once a frame: the history is 0, 0 (the head's place at age 0), then one
    // point a frame. The cut keeps the points up to the first short step after the first long one.
    struct Case {
        std::vector<float> xs;  // the history
        uint32_t count;
    } cases[] = {
        {{0, 0, 5}, 3},                          // below four points: cut, not smoothed
        {{0, 0, 5, 10}, 4 + rows * 3},           // four points, all kept
        {{0, 0, 5, 5, 5, 5}, 3},                 // the cut keeps three: copied
        {{0, 0, 5, 10, 15, 15}, 5 + rows * 4},   // the cut keeps five: smoothed
    };
    for (const Case& c : cases) {
        TrailSpec s;
        s.rows = rows;
        s.step = 1;
        cParticleGeneratorTrail* g = play(trailList(s));
        ASSERT_NE(g, nullptr);
        TrailParticle* p = emit(g, at(0));
        for (size_t i = 2; i < c.xs.size(); ++i) ASSERT_TRUE(step(g, p, at(c.xs[i])));
        ASSERT_EQ(p->pointCount(), c.xs.size());
        for (uint32_t i = 0; i < p->pointCount(); ++i) ASSERT_EQ(g->absolutePoints(p)[i].x, c.xs[i]) << i;
        g->mLerpT = 1.0f;
        std::vector<TrailPoint> out(64);
        const uint32_t n = g->buildSmoothCutPoints(p, out.data(), rows);
        ASSERT_EQ(n, c.count) << c.xs.size() << " points";
        EXPECT_EQ(out[0].x, 0.0f);
        if (n < 4) {
            for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(out[i].x, c.xs[i]) << i;
        }
    }
}

TEST_F(TrailGenerator, CutVariantsDrawNothingForAParticleStandingStill) {
    TrailSpec s;
    s.paramFlags = 0x20000;
    s.step = 1;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(0.01f * float(f))));
    EXPECT_TRUE(draw(g).empty());
    // Once it moves, the strip runs from the tail through the moving part and stops where the
    // particle stands still again.
    ASSERT_TRUE(step(g, p, at(5)));
    ASSERT_TRUE(step(g, p, at(10)));
    std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].vertexCount, 2u * 6);
    ASSERT_TRUE(step(g, p, at(10)));
    ASSERT_TRUE(step(g, p, at(10)));
    rec.beginFrame();
    tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    // History .03, .04, 5, 10, 10, 10: the long steps 1 and 2, cut after point 3.
    EXPECT_EQ(tags[0].vertexCount, 2u * 4);
}

// The draw picks one of eight builders by format and variant (rows per segment, the cut flag);
// each builder, called on its own, writes exactly what the draw writes for its case, and the
// point counts are the sources' own: K points interpolated, K + r (K - 1) smoothed, the cut
// ending after the last long step, and the cut points smoothed again.
TEST_F(TrailGenerator, TheDrawRunsTheBuilderOfItsFormatAndVariant) {
    using T = cParticleGeneratorTrail;
    struct Case {
        uint16_t flagHalf;
        uint32_t rows;
        uint32_t paramFlags;
        T::Builder builder;
        uint32_t points;
    };
    // History (step 1, capacity 6) .03, .04, 5, 10, 10, 10: the cut keeps points 0-3.
    const Case cases[] = {
        {0, 0, 0, &T::drawLerp13, 6},           {0, 1, 0, &T::drawSmooth13, 6 + 5},
        {0, 0, 0x20000, &T::drawCut13, 4},      {0, 1, 0x20000, &T::drawSmoothCut13, 4 + 3},
        {1, 0, 0, &T::drawLerp37, 6},           {1, 1, 0, &T::drawSmooth37, 6 + 5},
        {1, 0, 0x20000, &T::drawCut37, 4},      {1, 1, 0x20000, &T::drawSmoothCut37, 4 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "faded " << c.flagHalf << " rows " << c.rows << " flags " << c.paramFlags);
        TrailSpec s;
        s.step = 1;
        s.flagHalf = c.flagHalf;
        s.rows = c.rows;
        s.paramFlags = c.paramFlags;
        T* g = play(trailList(s));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mVertexFormat, c.flagHalf ? T::kFormatFaded : T::kFormatPlain);
        const uint32_t variant = (c.rows ? 1u : 0u) + (c.paramFlags ? 2u : 0u);
        EXPECT_TRUE(T::builderFor(g->mVertexFormat, variant) == c.builder);
        TrailParticle* p = emit(g, at(0));
        for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(0.01f * float(f))));
        for (float x : {5.0f, 10.0f, 10.0f, 10.0f}) ASSERT_TRUE(step(g, p, at(x)));
        rec.beginFrame();
        const std::vector<PrimTag> byDraw = draw(g);
        ASSERT_EQ(byDraw.size(), 1u);
        EXPECT_EQ(byDraw[0].vertexCount, 2 * c.points);
        const std::vector<TrailVertex> drawn = vertices(byDraw[0]);
        rec.beginFrame();
        (g->*c.builder)(&rec.context.draw, 256, scratch.data());
        const std::vector<PrimTag> byBuilder = rec.tags();
        ASSERT_EQ(byBuilder.size(), 1u);
        EXPECT_EQ(byBuilder[0].vertexCount, byDraw[0].vertexCount);
        EXPECT_EQ(byBuilder[0].header, byDraw[0].header);
        EXPECT_EQ(byBuilder[0].sortKey, byDraw[0].sortKey);
        const std::vector<TrailVertex> built = vertices(byBuilder[0]);
        ASSERT_EQ(built.size(), drawn.size());
        EXPECT_EQ(std::memcmp(built.data(), drawn.data(), built.size() * sizeof(TrailVertex)), 0);
    }
    // Formats the trail does not serve have no builder.
    for (uint8_t format : {uint8_t(0), uint8_t(12), uint8_t(14), uint8_t(36), uint8_t(38), uint8_t(55)})
        for (uint32_t v = 0; v < 4; ++v) EXPECT_TRUE(T::builderFor(format, v) == nullptr) << int(format);
}

// ---- strips ----------------------------------------------------------------------------------

TEST_F(TrailGenerator, EachParticleIsOneStripOfTwoVerticesAPoint) {
    TrailSpec s;
    s.width = 1.5f;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 6; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& t = tags[0];
    const uint32_t n = p->pointCount();
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(t.header & 0x1F, 2u);
    EXPECT_EQ((t.header >> 5) & 0x7FF, 7u);  // the block's sub-priority
    EXPECT_EQ(t.vertexCount, 2 * n);
    EXPECT_EQ(t.indexCount, 2 * n + 2);
    EXPECT_EQ(t.flags & 0x400000u, 0u);
    const std::vector<TrailVertex> v = vertices(t);
    for (uint32_t i = 0; i < n; ++i) {
        const TrailVertex& a = v[2 * i];
        const TrailVertex& b = v[2 * i + 1];
        EXPECT_EQ(a.x, b.x) << i;
        EXPECT_EQ(a.halfWidth, -24) << i;
        EXPECT_EQ(b.halfWidth, 24) << i;
        EXPECT_EQ(a.tag, int16_t(kTag & 0xFFFF)) << i;
        EXPECT_EQ(a.size, 256 - 32768) << i;
        // Along +x: the tangent bytes of (1, 0, 0).
        EXPECT_EQ(a.tangent[0], 255) << i;
        EXPECT_EQ(a.tangent[1], 127) << i;
        // Vertex 0 takes the far edge's v, vertex 1 the near one.
        EXPECT_EQ(a.v, int16_t(256 - 32767)) << i;
        EXPECT_EQ(b.v, int16_t(-32767)) << i;
    }
    // Points lie two units apart (a step of 2 frames); u per unit = repeat 2 (the 64 x 32
    // texture) / width 1.5.
    EXPECT_NEAR(decodeU(v[4].u) - decodeU(v[2].u), 2.0f * 2.0f / 1.5f, 1.0f / 256.0f);
    // The ends are transparent, their neighbours at half alpha.
    EXPECT_EQ(v[0].colour >> 24, 0u);
    EXPECT_EQ(v[2].colour >> 24, 0x7Fu);
    EXPECT_EQ(v[4].colour >> 24, 0xFFu);
    EXPECT_EQ(v[2 * n - 1].colour >> 24, 0u);
}

// The strip's colour is the two colour slots blended per channel by the draw moment, its alpha
// then scaled by the draw alpha.
TEST_F(TrailGenerator, TheStripColourBlendsTheSlotsAndTakesTheDrawAlpha) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 6; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    ASSERT_EQ(p->pointCount(), 5u);
    p->colour[p->previousSlot()] = 0x40102030u;
    p->colour[p->currentSlot()] = 0xC0302010u;
    g->mLerpT = 1.0f;
    g->mLerpT256 = 128;
    struct Case {
        uint32_t alpha, colour;
    } cases[] = {
        // Halfway per channel: alpha 0x40 -> 0xC0 gives 0x80; 0x30 -> 0x10 gives 0x20.
        {256, 0x80202020u},
        {128, 0x40202020u},
        {64, 0x20202020u},
    };
    for (const Case& c : cases) {
        rec.beginFrame();
        const std::vector<PrimTag> tags = draw(g, c.alpha);
        ASSERT_EQ(tags.size(), 1u) << c.alpha;
        const std::vector<TrailVertex> v = vertices(tags[0]);
        ASSERT_EQ(v.size(), 10u);
        // The middle point keeps the strip's colour; its neighbours are at half alpha.
        EXPECT_EQ(v[4].colour, c.colour) << c.alpha;
        EXPECT_EQ(v[5].colour, c.colour) << c.alpha;
        EXPECT_EQ(v[2].colour, (c.colour & 0xFFFFFFu) | ((c.colour >> 25) << 24)) << c.alpha;
        EXPECT_EQ(v[6].colour, (c.colour & 0xFFFFFFu) | ((c.colour >> 25) << 24)) << c.alpha;
        EXPECT_EQ(v[8].colour >> 24, 0u) << c.alpha;
    }
}

// The draw key's orientation bits: 26 exchanges the two edges' v, 27 runs u from the head, 28
// exchanges u and v.
TEST_F(TrailGenerator, TheDrawKeyTurnsTheTextureCoordinates) {
    cParticleGeneratorTrail* g = play(trailList({}));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    ASSERT_NE(p, nullptr);
    const float far = 0.5f, near = 0.25f;
    const float us[3] = {1.0f, 2.0f, 4.0f};
    struct Case {
        uint32_t bits;
        // (first, second) coordinate of vertex 0 and vertex 1 of each point, in 1/256 units
        // before the encoding's offset: u = us[i] unless mirrored.
        float v0[3][2], v1[3][2];
    } cases[] = {
        {0, {{1, far}, {2, far}, {4, far}}, {{1, near}, {2, near}, {4, near}}},
        {1u << 26, {{1, near}, {2, near}, {4, near}}, {{1, far}, {2, far}, {4, far}}},
        {1u << 27, {{4, far}, {2, far}, {1, far}}, {{4, near}, {2, near}, {1, near}}},
        {1u << 28, {{near, 1}, {near, 2}, {near, 4}}, {{far, 1}, {far, 2}, {far, 4}}},
        {1u << 26 | 1u << 28, {{far, 1}, {far, 2}, {far, 4}}, {{near, 1}, {near, 2}, {near, 4}}},
    };
    auto enc = [](float x) { return int16_t(int32_t(256.0f * x) - 32767); };
    for (const Case& c : cases) {
        TrailPoint points[3] = {};
        for (int i = 0; i < 3; ++i) {
            points[i].x = float(i);
            points[i].u = us[i];
            points[i].v = far;
        }
        p->word0 = (p->word0 & ~(7u << 26)) | c.bits;
        TrailVertex out[6] = {};
        g->writeVertices(p, points, 3, near, out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[2 * i].u, enc(c.v0[i][0])) << std::hex << c.bits << " point " << i;
            EXPECT_EQ(out[2 * i].v, enc(c.v0[i][1])) << std::hex << c.bits << " point " << i;
            EXPECT_EQ(out[2 * i + 1].u, enc(c.v1[i][0])) << std::hex << c.bits << " point " << i;
            EXPECT_EQ(out[2 * i + 1].v, enc(c.v1[i][1])) << std::hex << c.bits << " point " << i;
        }
    }
}

TEST_F(TrailGenerator, TheCommandTakesTheDrawKeyWithoutItsCarriedBits) {
    cParticleGeneratorTrail* g = play(trailList({}));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    // Bits 0-4 and 16-25 of word 0 are the command's own; bit 22 of word 1 never goes out.
    const uint32_t kept = p->word0 & ~(0x1Fu | 0x3FFu << 16);
    p->word0 |= 0x1Fu | 0x3FFu << 16;
    p->word1 = 0x00400001u | 0x00000100u;
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].header & ~(0x3FFu << 16), kept | 2u);
    EXPECT_EQ(tags[0].flags, 0x00000101u);
}

TEST_F(TrailGenerator, TangentComponentsThatAreNoNumberEncodeAsZero) {
    cParticleGeneratorTrail* g = play(trailList({}));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // Three points along +x and a fourth that flew off: to infinity (the tangent divided by its
    // infinite length is no number in x) or to no number in y (the length too, so the tangent
    // stays as it is).
    struct Case {
        JxVector3 last;
        uint8_t x[4];  // the x byte of each point's tangent; y and z stay at the byte of 0
    } cases[] = {{at(inf, 0, 1), {255, 255, 127, 127}}, {at(3, nan, 1), {255, 255, 255, 255}}};
    for (const Case& c : cases) {
        TrailPoint points[4] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            points[i].x = float(i);
            points[i].z = 1.0f;
        }
        points[3].x = c.last.x;
        points[3].y = c.last.y;
        points[3].z = c.last.z;
        TrailVertex out[8] = {};
        g->writeVertices(p, points, 4, 0.0f, out);
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(out[i].tangent[0], c.x[i / 2]) << c.last.x << " " << i;
            EXPECT_EQ(out[i].tangent[1], 127) << c.last.x << " " << i;
            EXPECT_EQ(out[i].tangent[2], 127) << c.last.x << " " << i;
        }
    }
}

TEST_F(TrailGenerator, ATwoPointTrailIsInvisible) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    ASSERT_TRUE(step(g, p, at(3)));
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    for (const TrailVertex& v : vertices(tags[0])) EXPECT_EQ(v.colour >> 24, 0u);
}

TEST_F(TrailGenerator, OtherFormatsAndMissingScratchDrawNothing) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    g->draw(&rec.context.draw, 256, nullptr);
    EXPECT_TRUE(rec.tags().empty());
    g->mVertexFormat = 12;
    EXPECT_TRUE(draw(g).empty());
    g->mVertexFormat = cParticleGeneratorTrail::kFormatPlain;
    EXPECT_EQ(draw(g).size(), 1u);
}

TEST_F(TrailGenerator, APriorityFromDepthNeverPassesTheLimit) {
    TrailSpec s;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    g->mParticleFlags |= 0x1;  // the priority comes from each particle's depth
    TrailParticle* p = emit(g, at(0));
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    const std::vector<PrimTag> tags = draw(g);
    ASSERT_EQ(tags.size(), 1u);
    const uint32_t priority = (tags[0].sortKey >> 12) & 0x7FFF;
    const float tail[3] = {0.0f, 0.0f, 0.0f};
    const int32_t depth = rec.batch().getSortKey(tail);
    EXPECT_EQ(priority, uint32_t(depth > 0x7FFE ? 0x7FFE : depth));
    EXPECT_LE(priority, 0x7FFEu);
    // A trail as far away as the depth key reaches takes 0x7FFE, not the key's 0x7FFF.
    const float far[3] = {0.0f, 0.0f, -1.0e6f};
    ASSERT_EQ(rec.batch().getSortKey(far), 0x7FFF);
    TrailParticle* away = emit(g, at(far[0], far[1], far[2]));
    ASSERT_NE(away, nullptr);
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, away, at(far[0] + float(f), far[1], far[2])));
    rec.beginFrame();
    bool seen = false;
    for (const PrimTag& t : draw(g)) {
        const uint32_t key = (t.sortKey >> 12) & 0x7FFF;
        if (key != priority) {
            EXPECT_EQ(key, 0x7FFEu);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(TrailGenerator, APerParticleFadeWithoutDirectionRecordsUsesTheEmissionDirection) {
    TrailSpec s;
    s.flagHalf = 1 | 0x40;  // faded format, the generator's emission direction rebuilt
    s.drawParam = true;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->getParticleEmitDirection(g->getFreeHead()), nullptr);
    TrailParticle* p = emit(g, at(0, 0, -10));
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(float(f), 0, -10)));
    DrawParamFade fade;
    ASSERT_TRUE(g->initDrawParamFade(&fade, &rec.context.draw, 256));
    const uint32_t alpha = g->getParticleAlpha(&fade, p, 256);
    JxVector3 direction;
    g->getEmitDirection(&direction, g->mLerpT);
    JxVector3 d = {fade.eye.x - fade.position.x, fade.eye.y - fade.position.y, fade.eye.z - fade.position.z, 0.0f};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / distance, d.y / distance, d.z / distance, 0.0f};
    EXPECT_EQ(alpha, scaleAlphaByFade(fade.record, distance, d, direction, 256));
}

// With per-particle direction records the fade's direction runs from the previous slot's
// world direction toward the current one by the draw moment.
TEST_F(TrailGenerator, APerParticleFadeTakesTheRecordsDirectionBetweenTheSlots) {
    TrailSpec s;
    s.flagHalf = 1 | 0x80 | 0x4;  // faded format with per-particle direction records
    s.drawParam = true;
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    TrailParticle* p = emit(g, at(0, 0, -10));
    ASSERT_NE(p, nullptr);
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(float(f), 0, -10)));
    EmitDirection* record = g->getParticleEmitDirection(p);
    ASSERT_NE(record, nullptr);
    g->mLerpT = 0.5f;
    DrawParamFade fade;
    ASSERT_TRUE(g->initDrawParamFade(&fade, &rec.context.draw, 256));
    g->getParticleAlpha(&fade, p, 256);
    JxVector3 d = {fade.eye.x - fade.position.x, fade.eye.y - fade.position.y, fade.eye.z - fade.position.z, 0.0f};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ASSERT_GT(distance, 0.0f);
    d = {d.x / distance, d.y / distance, d.z / distance, 0.0f};
    // The current slot looks along the view (full alpha), the previous one across it (none):
    // halfway the angle is 45 degrees, between the record's 0.5 and 1.0 rad.
    const JxVector3 across = std::fabs(d.y) < 0.9f ? JxVector3{-d.z, 0.0f, d.x, 0.0f} : JxVector3{1.0f, 0.0f, 0.0f, 0.0f};
    record->world[p->currentSlot()] = d;
    record->world[p->previousSlot()] = across;
    const JxVector3 halfway = {0.5f * (d.x + across.x), 0.5f * (d.y + across.y), 0.5f * (d.z + across.z), 0.0f};
    const uint32_t alpha = g->getParticleAlpha(&fade, p, 256);
    EXPECT_EQ(alpha, scaleAlphaByFade(fade.record, distance, d, halfway, 256));
    EXPECT_GT(alpha, 0u);
    EXPECT_LT(alpha, 256u);
}

TEST_F(TrailGenerator, DirectionRecordsWithoutAnAngleRecordHoldNoDirection) {
    TrailSpec s;
    s.flagHalf = 0x80 | 0x4;  // per-particle direction records; the block names no angles
    cParticleGeneratorTrail* g = play(trailList(s));
    ASSERT_NE(g, nullptr);
    EmitDirection* record = g->getParticleEmitDirection(g->getFreeHead());
    ASSERT_NE(record, nullptr);
    // What a previous particle left there.
    record->local = record->world[0] = record->world[1] = {1.0f, 1.0f, 1.0f, 0.0f};
    TrailParticle* p = emit(g, at(0));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g->getParticleEmitDirection(p), record);
    for (const JxVector3& v : {record->local, record->world[0], record->world[1]})
        EXPECT_EQ(v.x * v.x + v.y * v.y + v.z * v.z, 0.0f);
    for (int f = 1; f <= 4; ++f) ASSERT_TRUE(step(g, p, at(float(f))));
    EXPECT_EQ(draw(g).size(), 1u);
}

TEST_F(TrailGenerator, SameHistoryGivesTheSameVertexBytes) {
    auto run = [&](std::vector<uint8_t>* bytes) {
        TrailSpec s;
        s.jitter = 0.3f;
        s.rows = 2;
        s.spare = 2;
        s.envelope = 1;
        s.fadeIn = 3;
        s.hold = 6;
        s.fadeOut = 6;
        s.taper = 0.1f;
        s.taperAge = 2;
        cParticleGeneratorTrail* g = play(trailList(s));
        ASSERT_NE(g, nullptr);
        TrailParticle* p = emit(g, at(0));
        for (int f = 1; f <= 12; ++f)
            ASSERT_TRUE(step(g, p, at(std::cos(0.5f * float(f)) * 5.0f, std::sin(0.5f * float(f)) * 5.0f)));
        const std::vector<PrimTag> tags = draw(g);
        ASSERT_EQ(tags.size(), 1u);
        const std::vector<TrailVertex> v = vertices(tags[0]);
        bytes->assign(reinterpret_cast<const uint8_t*>(v.data()),
                      reinterpret_cast<const uint8_t*>(v.data() + v.size()));
        rec.beginFrame();
    };
    std::vector<uint8_t> first, second;
    run(&first);
    run(&second);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

// ---- replay ----------------------------------------------------------------------------------

using particletest::fnv;

struct TrailReplay : TrailGenerator {
    // A fountain's list: jittered, smoothed and split trails with the envelope on.
    rEffectList* fountain(uint32_t seed) {
        TrailSpec s;
        s.fountain = true;
        s.seed = seed;
        s.budget = 24;
        s.capacity = 12;
        s.rows = 2;
        s.spare = 3;
        s.jitter = 0.05f;
        s.envelope = 1;
        s.fadeIn = 20;
        s.hold = 6;
        s.fadeOut = 12;
        s.taper = 0.01f;
        s.taperAge = 4;
        rEffectList* l = effecttest::loadList(trailList(s));
        EXPECT_NE(l, nullptr);
        if (l) lists.push_back(l);
        return l;
    }
    static std::unique_ptr<uEffect> start(rEffectList* l) {
        auto o = std::make_unique<uEffect>();
        EXPECT_TRUE(particletest::startOwner(*o, l));
        return o;
    }
    // The commands and all vertex bytes of one draw of the effect's generators.
    uint64_t drawHash(uEffect& o, uint32_t* count) {
        RecordingBatch& r = rec;
        JxMatrix44 view, proj;
        simpletest::cameraMatrices({0.0f, 5.0f, 30.0f, 0.0f}, {0.0f, 4.0f, 0.0f, 0.0f}, view, proj);
        r.context.draw.setCamera(view, proj, JxRect{0, 0, 256, 256}, 30.0f);
        // A new frame of the primitive system each draw: its vertex memory starts over.
        r.prim.system.beginFrameFor(1);
        r.prim.system.prepareUnitDraw(&r.context.draw, nullptr, 0, 0);
        for (cParticleManager* g = o.getGenerators(); g; g = g->mpNext) {
            std::vector<uint8_t> scratch(size_t(static_cast<cParticleGeneratorTrail*>(g)->scratchBytes()));
            g->draw(&r.context.draw, 256, scratch.data());
        }
        uint64_t h = 0xCBF29CE484222325ull;
        *count = 0;
        for (const PrimTag& tag : r.tags()) {
            PrimTag copy = tag;
            // Where the batch put the vertices and the parameter copy is the batch's own.
            copy.vertices = 0;
            copy.spare = 0;
            copy.state = copy.state != 0;
            h = fnv(h, &copy, sizeof(copy));
            h = fnv(h, r.prim.system.getVertexManager()->getStart() + tag.vertices, size_t(tag.vertexCount) * 32);
            ++*count;
        }
        return h;
    }
};

TEST_F(TrailReplay, OneSeedDrawsTheSameBytesTwiceAndAnotherSeedDoesNot) {
    rEffectList* l = fountain(700);
    auto play = [&](uEffect& o, uint32_t* peak) {
        std::vector<uint64_t> draws;
        for (int f = 0; f < 90; ++f) {
            effecttest::runFrame(&o);
            uint32_t n = 0;
            draws.push_back(drawHash(o, &n));
            if (n > *peak) *peak = n;
        }
        return draws;
    };
    uint32_t peak = 0, again = 0, other = 0;
    auto a = start(l);
    const std::vector<uint64_t> first = play(*a, &peak);
    EXPECT_GT(peak, 8u);
    auto b = start(l);
    EXPECT_EQ(play(*b, &again), first);
    auto c = start(fountain(901));
    EXPECT_NE(play(*c, &other), first);
}

TEST_F(TrailReplay, EffectsMovedOnFourThreadsDrawAsOnOne) {
    rEffectList* ls[4] = {fountain(11), fountain(22), fountain(33), fountain(44)};
    auto run = [&](uint32_t threads) {
        std::vector<std::unique_ptr<uEffect>> owners;
        for (rEffectList* l : ls) owners.push_back(start(l));
        effecttest::onThreads(4, threads, [&](size_t i) {
            for (int f = 0; f < 90; ++f) effecttest::runFrame(owners[i].get());
        });
        std::vector<uint64_t> draws;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t n = 0;
            draws.push_back(drawHash(*owners[i], &n));
            EXPECT_GT(n, 8u) << i << " particles " << owners[i]->getGenerators()->getParticleCount();
        }
        return draws;
    };
    EXPECT_EQ(run(4), run(1));
}

}  // namespace
}  // namespace trail_generator_test
