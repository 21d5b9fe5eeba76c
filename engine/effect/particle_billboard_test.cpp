// The billboard generator: its start, particle steps, light record and vertex builders, on a
// generator over hand-built blocks drawn into a recording batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_billboard_draw.h"
#include "engine/effect/particle_billboard_test_support.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_random_tables.h"
#include "engine/render/texture_resource.h"

namespace {

using billboardtest::Rig;
using billboardtest::Vertex;
using B = cParticleGeneratorBillboard;

// ---- start and buffers ----------------------------------------------------------------------

TEST(BillboardStart, VertexFormatFollowsTheFadeFlagAndTheGpuPathNeedsTheGpuParticleSystem) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t mode;
        uint8_t format;
        bool buffers;
    } cases[] = {
        {"plain", 0, 0, B::kFormatQuads, true},
        {"faded", 1, 0, B::kFormatQuadsFaded, true},
        {"gpu", 0, 0x10, B::kFormatGpu, false},
        {"gpu faded", 1, 0x10, B::kFormatGpuFaded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.u16(B::kParamFlags, c.flags).u32(B::kParamModeWord, c.mode);
        EXPECT_EQ(rig.start(), c.buffers);
        EXPECT_EQ(rig.gen.mVertexFormat, c.format);
        // Without the GPU particle system there is no context: the owner is told why its
        // set-up failed.
        EXPECT_EQ((rig.owner.mControl & uBaseEffect::kErrorNoGpuContext) != 0, !c.buffers);
    }
}

TEST(BillboardStart, LightRecordTakesTheBlockAndRidesOnTheJoint) {
    Rig rig;
    const uint32_t light = rig.append(std::vector<uint8_t>(B::kLightBytes, 0));
    rig.u32(B::kParamModeWord, 0x200).u32(B::kParamLight, light);
    rig.f32(light + B::kLightOffset, 1.0f).f32(light + B::kLightOffset + 4, 2.0f).f32(light + B::kLightOffset + 8, 3.0f);
    rig.u32(light + B::kLightColour, 0x00FF8000).f32(light + B::kLightValue, 5.0f).f32(light + B::kLightValue2, 7.0f);
    rig.joint.mMatrix.m[3][0] = 10.0f;
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.gen.getLight(), nullptr);
    EXPECT_NE(rig.gen.mDrawState & B::kDrawLight, 0u);
    const B::Light& l = *rig.gen.getLight();
    EXPECT_EQ(l.offset[0], 1.0f);
    EXPECT_EQ(l.offset[1], 2.0f);
    EXPECT_EQ(l.offset[2], 3.0f);
    EXPECT_EQ(l.offset[3], 0.0f);
    EXPECT_EQ(l.colour, 0x00FF8000u);
    EXPECT_EQ(l.value, 5.0f);
    EXPECT_EQ(l.value2, 7.0f);
    // The draw attaches the point light: joint + offset, colour bytes / 255, values, kind 2.
    rig.emit();
    ASSERT_EQ(rig.draw().size(), 1u);
    const auto* record = static_cast<const float*>(rig.batch().getConstants(cPrim::kPointRecord));
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record[0], 11.0f);
    EXPECT_FLOAT_EQ(record[1], 2.0f);
    EXPECT_FLOAT_EQ(record[4], 0.0f);
    EXPECT_NEAR(record[5], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(record[6], 1.0f);
    EXPECT_FLOAT_EQ(record[8], 5.0f);
    uint32_t kind;
    std::memcpy(&kind, &record[11], 4);
    EXPECT_EQ(kind, 2u);
}

TEST(BillboardStart, BeforeTheBuffersALightBlockSetsOnlyItsFlagsAndTheBuffersGetTheRecord) {
    Rig rig;
    const uint32_t light = rig.append(std::vector<uint8_t>(B::kLightBytes, 0));
    KeyCurveWriter curve;
    curve.floatKey(0, 2.0f).floatKey(10, 12.0f);
    const uint32_t at = rig.append(curve.bytes());
    rig.u32(B::kParamModeWord, 0x100).u32(B::kParamLight, light);
    rig.u32(light + B::kLightVectorCurve, at).u16(light + B::kLightColourCurve, uint16_t(at));
    rig.u16(light + B::kLightValueCurve, uint16_t(at)).f32(light + B::kLightValue2, 7.0f);
    rig.startWithoutBuffers();
    EXPECT_EQ(rig.gen.getLight(), nullptr);
    EXPECT_NE(rig.gen.mDrawState & B::kDrawLight, 0u);
    const uint32_t keyed = B::kStateLightVector | B::kStateLightColour | B::kStateLightValue;
    EXPECT_EQ(rig.gen.mStateFlags & keyed, keyed);
    // The rewound counter (seed 0) feeds the record once it exists: three floats for the vector
    // curve (the first stored last), a word for the colour seed (its low byte, or its bit 8 when
    // that byte is 0), a float for the light value's factor.
    ASSERT_EQ(rig.gen.mRandomA, 0u);
    ASSERT_TRUE(rig.gen.allocBuffers());
    const B::Light* l = rig.gen.getLight();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->vectorFactors[2], particleRandomFloat(1));
    EXPECT_EQ(l->vectorFactors[1], particleRandomFloat(2));
    EXPECT_EQ(l->vectorFactors[0], particleRandomFloat(3));
    const uint32_t word = particleRandomWord(4);
    EXPECT_EQ(l->colourSeed, (word & 0xFF) ? (word & 0xFF) : (word & 0x100));
    EXPECT_EQ(l->valueFactor, particleRandomFloat(5));
    EXPECT_EQ(l->value2, 7.0f);
    EXPECT_EQ(rig.gen.mRandomA, 5u);
}

TEST(BillboardStart, KeyedLightValueFollowsItsCurve) {
    Rig rig;
    const uint32_t light = rig.append(std::vector<uint8_t>(B::kLightBytes, 0));
    KeyCurveWriter curve;
    curve.floatKey(0, 2.0f).floatKey(10, 12.0f);
    const uint32_t at = rig.append(curve.bytes());
    rig.u32(B::kParamModeWord, 0x100).u32(B::kParamLight, light).u16(light + B::kLightValueCurve, uint16_t(at));
    ASSERT_TRUE(rig.start());
    EXPECT_NE(rig.gen.mStateFlags & B::kStateLightValue, 0u);
    rig.gen.mFrame = 5;
    rig.gen.updateLight();
    EXPECT_NEAR(rig.gen.getLight()->value, 7.0f, 1e-4);
    // The generator's scale update of each frame carries the light along.
    rig.gen.mFrame = 8;
    rig.gen.updateScale();
    EXPECT_NEAR(rig.gen.getLight()->value, 10.0f, 1e-4);
}

// ---- particle steps -------------------------------------------------------------------------

TEST(BillboardSteps, TheOwnersColourHookRunsAtBirthAndEveryStepWhenTheKindAsks) {
    billboardtest::expectColourHookWhenAsked<B>(
        0, [](const Particle* p, uint32_t slot) { return B::bodyOf(p)->colour[slot]; });
}

TEST(BillboardSteps, EachStepTurnsTheDirectionRecordsWithTheJoint) {
    billboardtest::expectDirectionRecordsTurnWithTheJoint<B>(0);
}

TEST(BillboardSteps, AColourCurveSeedOfZeroBecomes256OnlyWithBit8) {
    struct Case {
        uint32_t word;
        uint16_t seed;
    } cases[] = {
        {0x00000000, 0}, {0x00000100, 256}, {0xFFFFFE00, 0}, {0x000001FF, 255}, {0x12345601, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(billboard_draw::colourSeed(c.word), c.seed) << std::hex << c.word;
}

TEST(BillboardSteps, VertexFactorRunsOutBelowZeroAndIsHeldAtItsLimit) {
    struct Case {
        float factor, rate;
        std::vector<float> kept;  // after each step that keeps the particle
        bool ends;
    } cases[] = {
        {1.0f, -0.5f, {0.5f, 0.0f}, true},
        {15.0f, 2.0f, {15.9375f, 15.9375f}, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.f32(B::kParamFactor, c.factor).f32(B::kParamFactorRate, c.rate);
        ASSERT_TRUE(rig.start());
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(B::bodyOf(p)->slot[p->currentSlot()].factor, c.factor);
        for (float want : c.kept) {
            ASSERT_TRUE(rig.step(p));
            EXPECT_EQ(B::bodyOf(p)->slot[p->currentSlot()].factor, want);
        }
        EXPECT_EQ(rig.step(p), !c.ends);
    }
}

TEST(BillboardSteps, MirroredParticlesTurnTheOtherWay) {
    Rig rig;
    rig.f32(B::kParamRotation, 0.5f).f32(B::kParamRotationRate, 0.1f).f32(B::kParamDamping, 1.0f);
    rig.joint.mFlags |= uEffectJoint::kMirrored;
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    const B::Body& body = *B::bodyOf(p);
    EXPECT_EQ(body.slot[0].rotation, -0.5f);
    EXPECT_EQ(body.slot[1].rotation, -0.5f);
    EXPECT_FLOAT_EQ(body.rotationRate, -0.1f);
    ASSERT_TRUE(rig.step(p));
    EXPECT_FLOAT_EQ(body.slot[p->currentSlot()].rotation, -0.6f);
}

TEST(BillboardSteps, RotationTurnsByItsDampedRateUnlessFrozen) {
    for (const bool frozen : {false, true}) {
        Rig rig;
        rig.f32(B::kParamRotation, 0.25f).f32(B::kParamRotationRate, 0.5f).f32(B::kParamDamping, 0.5f);
        if (frozen) rig.u32(0x04, B::kFlagFrozenRotation);
        ASSERT_TRUE(rig.start());
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        std::vector<float> seen;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rig.step(p));
            seen.push_back(B::bodyOf(p)->slot[p->currentSlot()].rotation);
        }
        const std::vector<float> want = frozen ? std::vector<float>{0.25f, 0.25f, 0.25f}
                                               : std::vector<float>{0.75f, 1.0f, 1.125f};
        EXPECT_EQ(seen, want) << (frozen ? "frozen" : "turning");
    }
}

TEST(BillboardSteps, EmitterDampingFlagScalesTheDampingByTheEmitterRecord) {
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "scaled by the emitter record" : "block damping only");
        Rig rig;
        rig.f32(B::kParamRotation, 0.25f).f32(B::kParamRotationRate, 0.5f).f32(B::kParamDamping, 1.0f);
        if (scaled) rig.u32(0x04, 0x2000);
        ASSERT_TRUE(rig.start());
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        auto* record = reinterpret_cast<uint8_t*>(rig.gen.getMotionWork(p));
        ASSERT_NE(record, nullptr);
        const float half = 0.5f, zero = 0.0f;
        std::memcpy(record + 0x1C, &half, 4);
        std::memcpy(record + 0x18, &zero, 4);
        std::memcpy(record + 0x20, &zero, 4);
        std::vector<float> seen;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rig.step(p));
            seen.push_back(B::bodyOf(p)->slot[p->currentSlot()].rotation);
        }
        // Damping 1 x 0.5 halves the rate after each turn; damping 1 alone keeps it.
        const std::vector<float> want = scaled ? std::vector<float>{0.75f, 1.0f, 1.125f}
                                               : std::vector<float>{0.75f, 1.25f, 1.75f};
        EXPECT_EQ(seen, want);
    }
}

TEST(BillboardSteps, RotationFromACurveTakesOneFactorAndStepsOnlyWhenNotTakenAtBirth) {
    struct Case {
        const char* name;
        bool atBirth, mirrored;
    } cases[] = {
        {"every step", false, false},
        {"every step, mirrored", false, true},
        {"taken at birth", true, false},
        {"taken at birth, mirrored", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        KeyCurveWriter curve;
        curve.floatKey(0, 1.0f, 2.0f).floatKey(10, 11.0f, 2.0f);
        if (c.atBirth) curve.flags(KeyCurve::kTakenAtBirth);
        const uint32_t at = rig.append(curve.bytes());
        rig.u32(B::kParamRotationCurve, at).f32(B::kParamRotationRate, 0.25f).f32(B::kParamDamping, 1.0f);
        if (c.mirrored) rig.joint.mFlags |= uEffectJoint::kMirrored;
        ASSERT_TRUE(rig.start());
        const uint32_t counter = rig.gen.mRandomB;
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        const B::Body& body = *B::bodyOf(p);
        // The last two draws are the vertex factor and its rate; before them the rotation's
        // factor and, for a curve taken at birth, the rate of the block.
        const uint32_t drawn = rig.gen.mRandomB;
        const uint32_t factorAt = drawn - (c.atBirth ? 3u : 2u);
        ASSERT_GT(factorAt, counter);
        const float r = particleRandomFloat(factorAt);
        const float sign = c.mirrored ? -1.0f : 1.0f;
        const float birth = sign * (1.0f + 2.0f * r);
        EXPECT_FLOAT_EQ(body.slot[0].rotation, birth);
        EXPECT_FLOAT_EQ(body.slot[1].rotation, birth);
        EXPECT_EQ((p->spawnFlags & B::kStepRotationCurve) != 0, !c.atBirth);
        EXPECT_EQ((p->spawnFlags & B::kStepRotationRate) != 0, c.atBirth);
        if (c.atBirth)
            EXPECT_FLOAT_EQ(body.rotationRate, sign * 0.25f);
        else
            EXPECT_EQ(body.rotationRate, r);  // the curve's factor, kept for every step
        // Read every step, the curve gives the rotation of the particle's age (1 frame: base 2,
        // same factor); taken at birth, the rate of the block turns it.
        ASSERT_TRUE(rig.step(p));
        const float stepped = c.atBirth ? birth + sign * 0.25f : sign * (2.0f + 2.0f * r);
        EXPECT_FLOAT_EQ(body.slot[p->currentSlot()].rotation, stepped);
    }
}

TEST(BillboardSteps, ARandomSignTurnsARateBackOnBit0OfItsWord) {
    Rig rig(32);
    rig.f32(B::kParamRotationRate, 0.5f).u32(B::kParamRandomSign, 1);
    ASSERT_TRUE(rig.start());
    bool seen[2] = {false, false};
    for (int i = 0; i < 32; ++i) {
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        // The sign word is drawn right after the rate, before the vertex factor and its rate.
        const uint32_t word = particleRandomWord(rig.gen.mRandomB - 2);
        const bool back = (word & 1) != 0;
        EXPECT_EQ(B::bodyOf(p)->rotationRate, back ? -0.5f : 0.5f) << i;
        seen[back] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);  // both signs come up
}

TEST(BillboardSteps, DrawScaleIsTheParticleScaleOfThisStepTimesTheGeneratorScale) {
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "scale curve read every step" : "scale rate");
        Rig rig;
        if (keyed) {
            KeyCurveWriter curve;
            curve.floatKey(0, 1.0f).floatKey(10, 11.0f);  // 1 + age
            rig.u16(0x3A, uint16_t(rig.append(curve.bytes())));
        } else {
            rig.f32(0x28, 1.0f).f32(0x30, 0.5f).f32(0x1C, 1.0f);  // scale 1, rate 0.5 kept
        }
        ASSERT_TRUE(rig.start());
        rig.gen.mScale = 2.0f;
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        const B::Body& body = *B::bodyOf(p);
        EXPECT_EQ(body.slot[0].scale, 2.0f);
        EXPECT_EQ(body.slot[1].scale, 2.0f);
        const std::vector<float> want = keyed ? std::vector<float>{4.0f, 6.0f} : std::vector<float>{3.0f, 4.0f};
        for (float w : want) {
            ASSERT_TRUE(rig.step(p));
            EXPECT_FLOAT_EQ(body.slot[p->currentSlot()].scale, w);
        }
    }
}

TEST(BillboardSteps, ColourFadesByTheParticleFadeWhenAsked) {
    for (const bool fadeFlag : {false, true}) {
        Rig rig;
        if (fadeFlag) rig.u32(0x04, B::kFlagFadeColour);
        ASSERT_TRUE(rig.start(1));  // blend kind 1 fades the alpha
        Particle* p = rig.emit();
        ASSERT_NE(p, nullptr);
        const float half = 0.5f;
        std::memcpy(rig.gen.getFadeRecord(p), &half, 4);
        ASSERT_TRUE(rig.step(p));
        EXPECT_EQ(B::bodyOf(p)->colour[p->currentSlot()] >> 24, fadeFlag ? 0x7Fu : 0xFFu);
    }
}

// ---- vertex builders ------------------------------------------------------------------------

TEST(BillboardQuads, VertexFieldsAndCommandWords) {
    Rig rig;
    rig.u8(B::kParamPriority, 9).u32(B::kParamVertexWord, 0xABCD1234);
    rig.f32(B::kParamRotation, 1.0f).f32(B::kParamFactor, 2.5f);
    rig.f32(0x20, 1.5f);  // size 1.5
    rig.f32(0x28, 2.0f);  // scale 2.0
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit({1.0f, 2.0f, 3.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    p->flags = (p->flags & ~0xFF0000u) | 0x5A0000u;
    const auto tags = rig.draw();
    ASSERT_EQ(tags.size(), 1u);
    const PrimTag& t = *tags[0];
    EXPECT_EQ(t.header & 0x1Fu, 4u);
    EXPECT_EQ((t.header >> 5) & 0x7FF, 9u);
    EXPECT_NE(t.flags & 0x400000u, 0u);
    EXPECT_EQ(t.vertexCount, 4u);
    EXPECT_EQ(t.indexCount, 6u);
    EXPECT_EQ(t.start, 0u);
    const std::vector<Vertex> v = rig.vertices(t);
    for (const Vertex& x : v) {
        EXPECT_EQ(x.x, 1.0f);
        EXPECT_EQ(x.z, 3.0f);
        EXPECT_EQ(x.colour, 0xFF808080u);
        EXPECT_EQ(x.word, 0x1234u);
        EXPECT_EQ(x.size, int16_t(384 - 0x8000));
        EXPECT_EQ(x.scale, int16_t(512 - 0x8000));
        EXPECT_EQ(x.turn, int16_t((651 & 0xFFF) - 0x8000));
        EXPECT_EQ(x.factor, 128 + 40);
        EXPECT_EQ(x.variation, 0x5A);
    }
}

TEST(BillboardQuads, CornerCodesAndTextureCorners) {
    struct Case {
        const char* name;
        uint32_t paramFlags;
        int32_t pivot[2];
        uint16_t patternFlags;
        uint8_t corner[4][2];
        uint16_t uv[4][2];
    } cases[] = {
        {"centre", 0, {0, 0}, 0, {{120, 132}, {136, 132}, {120, 124}, {136, 124}},
         {{16, 8}, {80, 8}, {16, 40}, {80, 40}}},
        {"pivot at the corner", 0x10000, {0, 0}, 0, {{128, 128}, {144, 128}, {128, 120}, {144, 120}},
         {{16, 8}, {80, 8}, {16, 40}, {80, 40}}},
        {"pivot inside", 0x10000, {32, 16}, 0, {{120, 132}, {136, 132}, {120, 124}, {136, 124}},
         {{16, 8}, {80, 8}, {16, 40}, {80, 40}}},
        {"mirror U", 0, {0, 0}, 0x100, {{120, 132}, {136, 132}, {120, 124}, {136, 124}},
         {{79, 8}, {15, 8}, {79, 40}, {15, 40}}},
        {"mirror V", 0, {0, 0}, 0x200, {{120, 132}, {136, 132}, {120, 124}, {136, 124}},
         {{16, 39}, {80, 39}, {16, 7}, {80, 7}}},
        {"swap", 0, {0, 0}, 0x1000, {{120, 132}, {136, 132}, {120, 124}, {136, 124}},
         {{79, 8}, {80, 40}, {16, 8}, {17, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;  // frame (16, 8) 64 x 32
        rig.u32(0x04, c.paramFlags).u32(B::kParamPivot, uint32_t(c.pivot[0])).u32(B::kParamPivot + 4, uint32_t(c.pivot[1]));
        rig.u16(0x50, c.patternFlags);
        ASSERT_TRUE(rig.start());
        ASSERT_NE(rig.emit(), nullptr);
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), 1u);
        const std::vector<Vertex> v = rig.vertices(*tags[0]);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].cornerX, c.corner[i][0]) << i;
            EXPECT_EQ(v[i].cornerY, c.corner[i][1]) << i;
            EXPECT_EQ(v[i].u, c.uv[i][0]) << i;
            EXPECT_EQ(v[i].v, c.uv[i][1]) << i;
        }
    }
}

TEST(BillboardQuads, MirrorUOfANarrowFrame) {
    Rig rig(8, {{16, 0, 32, 32}});
    rig.u16(0x50, 0x100);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit(), nullptr);
    const auto tags = rig.draw();
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = rig.vertices(*tags[0]);
    EXPECT_EQ(v[0].u, 47);
    EXPECT_EQ(v[2].u, 47);
    EXPECT_EQ(v[1].u, 15);
    EXPECT_EQ(v[3].u, 15);
}

TEST(BillboardQuads, WithoutAPatternResourceTheWholeTextureIsDrawn) {
    // A texture of 128 x 32 texels and no pattern resource.
    class SizedTexture : public rTexture {
    public:
        SizedTexture() { setLogicalSize(128, 32, 1); }
    };
    SizedTexture texture;
    Rig rig;
    rig.set.anim = nullptr;
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit(), nullptr);
    // Without a texture size there is no rectangle to draw.
    EXPECT_TRUE(rig.draw().empty());
    rig.set.textures[0] = &texture;
    const auto tags = rig.draw();
    rig.set.textures[0] = nullptr;
    ASSERT_EQ(tags.size(), 1u);
    const std::vector<Vertex> v = rig.vertices(*tags[0]);
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[3].u, 128);
    EXPECT_EQ(v[3].v, 32);
    EXPECT_EQ(v[0].cornerX, 128 - 16);
    EXPECT_EQ(v[0].cornerY, 128 + 4);
}

TEST(BillboardQuads, LodLevelThinsByIndex) {
    // LOD type 0 gives level 0 before its band, 1 inside it and 3 beyond it.
    struct Case {
        float start, length;
        std::vector<uint16_t> drawn;
    } cases[] = {{1e6f, 1e6f, {0, 1, 2, 3, 4, 5, 6, 7}}, {0.0f, 1e6f, {0, 2, 4, 6}}, {0.0f, 1.0f, {0, 4}}};
    for (const Case& c : cases) {
        Rig rig;
        rig.mainBlock()[0x30] = 0x00;  // LOD type 0
        ASSERT_TRUE(rig.start());
        for (int i = 0; i < 8; ++i) ASSERT_NE(rig.emit({float(i), 0.0f, 0.0f, 0.0f}), nullptr);
        rig.effects.setLODRange(0, JxVector2{c.start, c.length});
        std::vector<uint16_t> drawn;
        for (const PrimTag* t : rig.draw()) drawn.push_back(uint16_t(rig.vertices(*t)[0].x));
        EXPECT_EQ(drawn, c.drawn) << "band from " << c.start;
    }
}

TEST(BillboardQuads, DepthRangeColourInterpolationAndUnservedFormats) {
    Rig rig;
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    B::Body& body = *B::bodyOf(p);
    body.colour[p->previousSlot()] = 0xFF000000;
    body.colour[p->currentSlot()] = 0xFF8040FF;
    for (const auto& [t256, want] : {std::pair{0u, 0xFF000000u}, std::pair{256u, 0xFF8040FFu}, std::pair{128u, 0xFF40207Fu}}) {
        rig.gen.mLerpT256 = t256;
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(rig.vertices(*tags[0])[0].colour, want) << t256;
    }
    // Half the owner's alpha halves the particle's.
    rig.gen.mLerpT256 = 256;
    EXPECT_EQ(rig.vertices(*rig.draw(128)[0])[0].colour >> 24, 0x7Fu);
    // Behind the camera: not drawn.
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, -200.0f, 0.0f};
    EXPECT_TRUE(rig.draw().empty());
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A vertex format the class does not serve draws nothing.
    rig.gen.mVertexFormat = 9;
    EXPECT_TRUE(rig.draw().empty());
    rig.gen.mVertexFormat = B::kFormatGpu;
    EXPECT_TRUE(rig.draw().empty());
}

TEST(BillboardQuads, ScaleRotationAndFactorAreInterpolatedFromTheOldSlotToTheNew) {
    Rig rig;
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    B::Body& body = *B::bodyOf(p);
    B::Slot& old = body.slot[p->previousSlot()];
    B::Slot& now = body.slot[p->currentSlot()];
    old.scale = 1.0f, now.scale = 2.0f;
    old.rotation = 0.0f, now.rotation = 1.0f;
    old.factor = 1.0f, now.factor = 2.0f;
    struct Case {
        float t;
        int32_t scale, turn, factor;  // scale x 256, trunc(rotation x 4096 / 2 pi), factor x 16
    } cases[] = {{0.25f, 320, 162, 20}, {0.75f, 448, 488, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        rig.gen.mLerpT = c.t;
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), 1u);
        for (const Vertex& x : rig.vertices(*tags[0])) {
            EXPECT_EQ(x.scale, int16_t(c.scale - 0x8000));
            EXPECT_EQ(x.turn, int16_t(c.turn - 0x8000));
            EXPECT_EQ(x.factor, 128 + c.factor);
        }
    }
}

TEST(BillboardQuads, ParticleAtTheFarPlaneIsDrawnOneBeyondIsNot) {
    Rig rig;
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    const JxMatrix44& m = *rig.context().getViewProjMatrix();
    // Points on the camera axis: z / w as the builder computes it, searched for the last one
    // with z / w <= 1.
    auto depthAt = [&](float z) {
        const float cz = z * m.m[2][2] + m.m[3][2], cw = z * m.m[2][3] + m.m[3][3] + 0.0000005f;
        return cz / cw;
    };
    float lo = 0.0f, hi = 200000.0f;
    for (int i = 0; i < 200; ++i) {
        const float mid = (lo + hi) / 2;
        (depthAt(mid) <= 1.0f ? lo : hi) = mid;
    }
    ASSERT_LE(depthAt(lo), 1.0f);
    ASSERT_GT(depthAt(hi), 1.0f);
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, lo, 0.0f};
    EXPECT_EQ(rig.draw().size(), 1u);
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, hi, 0.0f};
    EXPECT_TRUE(rig.draw().empty());
}

TEST(BillboardQuads, ParticleAtTheNearPlaneIsDrawnOneCloserIsNot) {
    Rig rig;  // eye at z = -100 looking along +z
    ASSERT_TRUE(rig.start());
    Particle* p = rig.emit();
    ASSERT_NE(p, nullptr);
    const JxMatrix44& m = *rig.context().getViewProjMatrix();
    auto depthAt = [&](float z) {
        const float cz = z * m.m[2][2] + m.m[3][2], cw = z * m.m[2][3] + m.m[3][3] + 0.0000005f;
        return cz / cw;
    };
    // Between the eye and the near plane z / w is below 0; searched for the first point at 0.
    float lo = -99.999f, hi = 0.0f;
    ASSERT_LT(depthAt(lo), 0.0f);
    ASSERT_GE(depthAt(hi), 0.0f);
    for (int i = 0; i < 200; ++i) {
        const float mid = (lo + hi) / 2;
        (depthAt(mid) >= 0.0f ? hi : lo) = mid;
    }
    ASSERT_LT(depthAt(lo), 0.0f);
    ASSERT_GE(depthAt(hi), 0.0f);
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, hi, 0.0f};
    EXPECT_EQ(rig.draw().size(), 1u);
    p->pos[0] = p->pos[1] = {0.0f, 0.0f, lo, 0.0f};
    EXPECT_TRUE(rig.draw().empty());
}

TEST(BillboardQuads, TurnKeepsTwelveBitsOfTheRotation) {
    struct Case {
        float rotation;
        int32_t turn;  // trunc(rotation x 4096 / 2 pi), 12 bits
    } cases[] = {{1.0f, 651}, {7.0f, 4563 - 4096}, {-1.0f, 4096 - 651}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        Rig rig;
        rig.f32(B::kParamRotation, c.rotation);
        ASSERT_TRUE(rig.start());
        ASSERT_NE(rig.emit(), nullptr);
        const auto tags = rig.draw();
        ASSERT_EQ(tags.size(), 1u);
        for (const Vertex& x : rig.vertices(*tags[0])) EXPECT_EQ(x.turn, int16_t(c.turn - 0x8000));
    }
}

TEST(BillboardQuads, AnAlphaOfOneIsDrawnAnAlphaOfZeroIsNot) {
    Rig rig;  // colour alpha 0xFF
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.emit(), nullptr);
    const auto faint = rig.draw(2);  // (255 x 2) >> 8 = 1
    ASSERT_EQ(faint.size(), 1u);
    for (const Vertex& x : rig.vertices(*faint[0])) EXPECT_EQ(x.colour, 0x01808080u);
    EXPECT_TRUE(rig.draw(1).empty());  // (255 x 1) >> 8 = 0
}

TEST(BillboardQuads, WithoutCommandMemoryForTheParameterBlockNothingIsDrawn) {
    for (const bool exhausted : {false, true}) {
        Rig rig;
        rig.u32(0x08, 1);  // a position record: the draw word carries the parameter block
        ASSERT_TRUE(rig.start());
        for (int i = 0; i < 3; ++i) ASSERT_NE(rig.emit({float(i), 0.0f, 0.0f, 0.0f}), nullptr);
        ASSERT_NE(rig.gen.mDrawState & cPrim::kParameterFlags, 0u);
        if (exhausted) rig.exhaustCommandMemory();
        const auto tags = rig.draw();
        if (!exhausted) {
            ASSERT_EQ(tags.size(), 3u);
            for (const PrimTag* t : tags) EXPECT_NE(t->state, 0u);
        } else {
            EXPECT_TRUE(tags.empty()) << "commands without their parameter block";
        }
    }
}

TEST(BillboardQuadsFaded, DistanceFadeScalesTheAlphaOfTheGeneratorOrEachParticle) {
    // A draw-parameter record: distance fade from 0 to 50, full to 150, out by 250.
    auto record = [](uint32_t flags) {
        ParticleDrawParam d{};
        d.flags = ParticleDrawParam::kDistanceFade | flags;
        d.nearStart = 0.0f;
        d.nearEnd = 50.0f;
        d.farStart = 150.0f;
        d.farEnd = 250.0f;
        std::vector<uint8_t> bytes(ParticleDrawParam::kRecordSize);
        std::memcpy(bytes.data(), &d, bytes.size());
        return bytes;
    };
    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<uint32_t> alphas;  // of the particles at z = 0, 100, 125 (eye at z = -100)
    } cases[] = {
        // The joint (z = 100) is 200 away: half way through the far band.
        {"one factor", 0, {0x7F, 0x7F, 0x7F}},
        // Particle distances 100, 200, 225: full, half, a quarter.
        {"per particle", 0x4, {0xFF, 0x7F, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const uint32_t at = rig.append(record(c.flags));
        rig.u16(B::kParamFlags, 1).u16(0x3E, uint16_t(at));
        rig.joint.mMatrix.m[3][2] = 100.0f;
        ASSERT_TRUE(rig.start());
        ASSERT_EQ(rig.gen.mVertexFormat, B::kFormatQuadsFaded);
        for (float z : {0.0f, 100.0f, 125.0f}) ASSERT_NE(rig.emit({0.0f, 0.0f, z, 0.0f}), nullptr);
        rig.camera({0.0f, 0.0f, -100.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
        std::vector<uint32_t> alphas;
        for (const PrimTag* t : rig.draw()) alphas.push_back(rig.vertices(*t)[0].colour >> 24);
        EXPECT_EQ(alphas, c.alphas);
    }
}

TEST(BillboardQuadsFaded, OcclusionRecordsNeedTheSystemSwitch) {
    for (const bool allowed : {false, true}) {
        Rig rig;
        ParticleDrawParam d{};
        d.flags = ParticleDrawParam::kOcclusionTested;
        d.occlusion = 3.0f;
        std::vector<uint8_t> bytes(ParticleDrawParam::kRecordSize);
        std::memcpy(bytes.data(), &d, bytes.size());
        const uint32_t at = rig.append(bytes);
        rig.u16(B::kParamFlags, 1).u16(0x3E, uint16_t(at));
        rig.effects.mOcclusionParticleDraw = allowed;
        ASSERT_TRUE(rig.start());
        ASSERT_NE(rig.emit({4.0f, 5.0f, 6.0f, 0.0f}), nullptr);
        const auto tags = rig.draw();
        EXPECT_EQ(tags.size(), allowed ? 1u : 0u);
        if (!allowed) continue;
        const auto* o = static_cast<const float*>(rig.batch().getConstants(cPrim::kOcclusionRecord));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o[0], 4.0f);
        EXPECT_EQ(o[2], 6.0f);
        EXPECT_EQ(o[3], 3.0f);
    }
}

}  // namespace
