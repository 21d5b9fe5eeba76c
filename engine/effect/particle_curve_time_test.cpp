/*
 * Checks where a generator reads its curves: at which time, blended how between update steps, and
 * into which fields. Small curves, built in memory with KeyCurveWriter, go through a generator
 * bound by the fixture. Because the float curves return their own read time, an expected value
 * shows directly which frame was read. The last tests compare the generator's matrix builders with
 * the free function given the same inputs. The counters live on the fixture's effect and effect
 * system, so each test sets the ones it depends on before evaluating.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/effect/particle_bind_test_support.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_matrix.h"

namespace {

using particletest::Emission;
using particletest::QuietGenerator;
using GeneratorCurveTest = particletest::BoundGeneratorTest;

// A float curve whose value is its time (0 at 0, 1000 at 1000), read by time source `source`.
std::vector<uint8_t> timeCurve(uint32_t source) {
    // Linear keys from 0 to 1000 make the value equal the time, so a read at 8.5 gives 8.5. Times
    // past 1000 would no longer show.
    return KeyCurveWriter(KEY_LINEAR, false, source)
        .floatKey(0, 0.0f)
        .floatKey(1000, 1000.0f)
        .bytes();
}

// The result points into the vector's storage, so the vector has to stay alive and unresized while
// the curve is read.
const KeyCurve* asTimeCurve(const std::vector<uint8_t>& b) {
    return reinterpret_cast<const KeyCurve*>(b.data());
}

// Every counter gets a different value (11, 7, 900, 40, 23), so a result identifies its source.
// Sources 1 to 4 give a particle the same time as its generator; 0, 5 and 7 give the generator its
// frame and the particle its age.
TEST_F(GeneratorCurveTest, TimeSourcesOfGeneratorsAndParticles) {
    QuietGenerator& g = bind(Emission{});
    g.mFrame = 11;
    mEffect.mTimer = 7;
    mEffects.mFrameCount = 900;
    effecttest::StubEffect<> parent;
    parent.mTimer = 40;
    Particle p{};
    p.age = 23;
    struct Case {
        uint32_t source;
        bool withParent;
        uint32_t generator, particle;
    };
    // Source 3 appears twice: without a parent it falls back to the owner's timer, 7, and with one
    // it reads the parent's, 40.
    const Case cases[] = {{0, false, 11, 23}, {1, false, 11, 11}, {2, false, 7, 7},
                          {3, false, 7, 7},   {3, true, 40, 40},  {4, false, 900, 900},
                          {5, false, 11, 23}, {7, false, 11, 23}};
    for (const Case& c : cases) {
        mEffect.mpParentEffect = c.withParent ? &parent : nullptr;
        const std::vector<uint8_t> b = timeCurve(c.source);
        EXPECT_EQ(g.getGeneratorCurveTime(asTimeCurve(b)), c.generator) << c.source;
        EXPECT_EQ(g.getCurveTime(asTimeCurve(b), &p), c.particle) << c.source;
        // One frame back, except for the generator's own frame (source 1) and the particle's
        // age (source 0).
        EXPECT_EQ(g.getGeneratorCurveTimePrev(asTimeCurve(b)), c.generator - (c.source == 1 ? 0 : 1))
            << c.source;
        // The exceptions differ between the two calls. Source 1 stays at 11 for the generator but
        // gives 10 for a particle; source 0 gives 10 for the generator but stays at 23 for a
        // particle.
        EXPECT_EQ(g.getCurveTimePrev(asTimeCurve(b), &p), c.particle - (c.source == 0 ? 0 : 1))
            << c.source;
    }
    // The parent is a local of this test while mEffect belongs to the fixture, so the pointer is
    // cleared before the parent goes away.
    mEffect.mpParentEffect = nullptr;
    g.mFrame = 0;
    p.age = 0;
    // At frame 0 and age 0 the previous time stays 0. An unsigned step back would wrap to
    // 0xFFFFFFFF and read the curve beyond its last key.
    const std::vector<uint8_t> b = timeCurve(5);
    EXPECT_EQ(g.getGeneratorCurveTimePrev(asTimeCurve(b)), 0u);
    EXPECT_EQ(g.getCurveTimePrev(asTimeCurve(b), &p), 0u);
}

TEST_F(GeneratorCurveTest, CurvesBetweenUpdateSteps) {
    QuietGenerator& g = bind(Emission{});
    g.mFrame = 5;
    mEffect.mStepCount = 0;
    mEffect.mTimeInterpolationRate = 0.25f;
    const std::vector<uint8_t> own = timeCurve(1);
    // No whole steps and a rate of 0.25 place the read a quarter of the way from frame 5 to frame
    // 6.
    EXPECT_FLOAT_EQ(g.evalCurveFloatLerp(asTimeCurve(own), 0.0f), 5.25f);
    // The owner's timer at 7 with two steps: the curve is read at 8 and 9.
    mEffect.mTimer = 7;
    mEffect.mStepCount = 2;
    mEffect.mTimeInterpolationRate = 0.5f;
    const std::vector<uint8_t> timer = timeCurve(2);
    EXPECT_FLOAT_EQ(g.evalCurveFloatLerp(asTimeCurve(timer), 0.0f), 8.5f);
    const std::vector<uint8_t> v = KeyCurveWriter(KEY_LINEAR, false, 2)
                                       .vec3Key(0, {0, 0, 0, 0}, {0, 2, 0, 0})
                                       .vec3Key(1000, {1000, 0, -1000, 0}, {0, 2, 0, 0})
                                       .bytes();
    // The second vector of a key is a range scaled by r, so y is 0 + 2 * 0.5 = 1, while x and z
    // have no range and follow the time 8.5.
    const float r[3] = {0.0f, 0.5f, 0.0f};
    JxVector3 out;
    g.evalCurveVec3Lerp(out, asTimeCurve(v), r);
    EXPECT_FLOAT_EQ(out.x, 8.5f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    EXPECT_FLOAT_EQ(out.z, -8.5f);
    // The timer-control mode reads source-2 curves once per step, without blending.
    mEffect.setControl(uEffect::kTimerControlMode, true);
    // 6 is the timer's previous value, 7 - 1, with neither the two steps nor the rate added. The
    // source-1 curve below is unaffected by the mode: 5 + 2 + 0.5 = 7.5.
    EXPECT_FLOAT_EQ(g.evalCurveFloatLerp(asTimeCurve(timer), 0.0f), 6.0f);
    EXPECT_FLOAT_EQ(g.evalCurveFloatLerp(asTimeCurve(own), 0.0f), 7.5f);
    mEffect.setControl(uEffect::kTimerControlMode, false);

    // Colours blend by m = 128: 255 toward 254 stays 254 ... a step between 255 and 254.
    const uint8_t a[4] = {255, 254, 0, 0}, b[4] = {254, 255, 0, 0};
    // The colours are copied as bytes, so the checks follow memory order and need no knowledge of
    // channel order.
    uint32_t ca, cb;
    std::memcpy(&ca, a, 4);
    std::memcpy(&cb, b, 4);
    const std::vector<uint8_t> c =
        KeyCurveWriter(KEY_STEP, false, 1).colorKey(0, ca, 0).colorKey(6, cb, 0).bytes();
    // With no steps the two reads fall at 5 and 6, on either side of the step key at 6. Had the
    // step count stayed at 2, both would lie past that key and nothing would blend. Halfway
    // between 255 and 254 is 254.5, which must come out as 254 in both directions.
    g.mFrame = 5;
    mEffect.mStepCount = 0;
    uint32_t color = 0;
    g.evalCurveColorLerp(color, asTimeCurve(c), 0);
    uint8_t bytes[4];
    std::memcpy(bytes, &color, 4);
    EXPECT_EQ(bytes[0], 254);
    EXPECT_EQ(bytes[1], 254);
}

// Draw parameter record at the particle block's u16 0x3C: its float curve (u32 offset at +0x1C
// from the particle block) gives the range values at +0x08 and +0x0C.
TEST_F(GeneratorCurveTest, DrawRangeFromTheRecordsCurve) {
    struct Case {
        const char* what;
        bool curve;
        float base, range;
        float lo, hi;  // the record's range values afterwards (9 untouched)
    };
    // The low value is the base clamped to 0..1, and the high value is base plus range, clamped
    // likewise: 0.8 + 0.5 = 1.3 becomes 1. A negative range does not pull the high value under the
    // low one, so 0.5 - 0.25 still gives 0.5.
    const Case cases[] = {
        {"base 0.8 range 0.5", true, 0.8f, 0.5f, 0.8f, 1.0f},
        {"inside", true, 0.25f, 0.5f, 0.25f, 0.75f},
        {"below zero", true, -0.5f, 0.25f, 0.0f, 0.0f},
        {"negative range", true, 0.5f, -0.25f, 0.5f, 0.5f},
        {"no curve: the record is left alone", false, 0.0f, 0.0f, 9.0f, 9.0f},
    };
    for (const Case& c : cases) {
        uint32_t recordOffset = 0;
        QuietGenerator& g = bind(Emission{}, 0, 2, 0, [&](EffectListBuilder& b, uint32_t block) {
            const uint32_t record = b.addBlock(0x20);
            recordOffset = record - block;
            b.setU16(block + 0x3c, static_cast<uint16_t>(recordOffset));
            // 9 lies outside 0..1, so a value written by the update cannot be mistaken for an
            // untouched one.
            b.setF32(record + 0x08, 9.0f);
            b.setF32(record + 0x0c, 9.0f);
            if (c.curve)
                b.addCurve(block, recordOffset + 0x1c,
                           KeyCurveWriter(KEY_LINEAR).floatKey(0, c.base, c.range), true);
        });
        g.updateDrawRange();
        float lo, hi;
        // The range is read back from the particle block itself, since the update stores its
        // result there and not in the generator.
        std::memcpy(&lo, g.mpParticleBlock + recordOffset + 0x08, 4);
        std::memcpy(&hi, g.mpParticleBlock + recordOffset + 0x0c, 4);
        EXPECT_FLOAT_EQ(lo, c.lo) << c.what;
        EXPECT_FLOAT_EQ(hi, c.hi) << c.what;
    }
}

TEST_F(GeneratorCurveTest, SoundRequestOfTheTextureSet) {
    QuietGenerator& g = bind(Emission{});
    // Without this check the first expectation could pass merely because there was no texture set;
    // both the present and the null set must give no request.
    ASSERT_NE(g.mpTextureSet, nullptr);
    EXPECT_EQ(g.getSoundRequest(), nullptr);
    g.mpTextureSet = nullptr;
    EXPECT_EQ(g.getSoundRequest(), nullptr);
}

// The generator's matrix operations read its rotation order, axis type, flags, matrix mode,
// scales and joint.
TEST_F(GeneratorCurveTest, MatricesReadTheGeneratorsFields) {
    QuietGenerator& g = bind(Emission{});
    uEffectJoint joint{};
    joint.mMatrix = JxMatrix44::identity();
    joint.mSecondMatrix = JxMatrix44::identity();
    // The second joint matrix is offset by 4 along y. With two identical matrices the span between
    // the joints would have no length and the span modes would have nothing to work on.
    joint.mSecondMatrix.m[3][1] = 4.0f;
    g.mpJoint = &joint;
    // Rotation order 3 sits from bit 16 and axis type 1 from bit 24; the frame below is given the
    // same two numbers directly.
    g.mLodWord = (3u << 16) | (1u << 24);
    g.mGenFlags = kGenScaleAfterRotation;
    g.mScale3 = {2.0f, 3.0f, 4.0f, 0.0f};
    g.mModelFactor = 0.5f;
    g.mMatrix.m[0][1] = 0.25f;
    const JxVector3 angles{0.2f, 0.4f, -0.6f, 0.0f};
    const JxVector3 dir{0.0f, 0.6f, 0.8f, 0.0f};
    const JxVector3 s{1.5f, 0.5f, 2.0f, 0.0f};
    for (uint32_t mode :
         {0u, kMatrixModeJointSpan, kMatrixModeJointSpan | kMatrixModeSpanStretch}) {
        // The matrix mode occupies bits 16 to 23 of mSeed, so only that byte is replaced and the
        // other bits survive each round.
        g.mSeed = (g.mSeed & ~0x00ff0000u) | (mode << 16);
        const ParticleMatrixFrame frame{3,
                                        1,
                                        kGenScaleAfterRotation,
                                        mode,
                                        0.5f,
                                        g.mScale3,
                                        &g.mMatrix,
                                        &joint.mMatrix,
                                        &joint.mSecondMatrix};
        struct Form {
            ParticleMatrixForm form;
            JxMatrix44 got;
        };
        Form forms[3] = {{ParticleMatrixForm::UNIFORM, {}},
                         {ParticleMatrixForm::SCALED, {}},
                         {ParticleMatrixForm::MODEL, {}}};
        g.buildParticleMatrix(forms[0].got, kParticleDirectionValid, angles, dir, 1.5f);
        g.buildParticleMatrixScaled(forms[1].got, kParticleDirectionValid, angles, dir, s);
        g.buildParticleMatrixModel(forms[2].got, kParticleDirectionValid, angles, dir, s);
        for (const Form& f : forms) {
            JxMatrix44 expected;
            buildParticleMatrixFrom(
                expected, frame, f.form, kParticleDirectionValid, angles, dir,
                f.form == ParticleMatrixForm::UNIFORM ? JxVector3{1.5f, 1.5f, 1.5f, 0.0f} : s);
            // The comparison is bit for bit, with no tolerance, so the generator has to pass on
            // exactly these inputs. The uniform form's 1.5 is expected to behave as a scale of 1.5
            // on all three axes.
            EXPECT_EQ(std::memcmp(&expected, &f.got, sizeof expected), 0) << mode;
        }
    }
}

}  // namespace
