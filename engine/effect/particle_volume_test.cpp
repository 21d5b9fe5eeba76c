#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/jx_math.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_placement_test_support.h"
#include "engine/effect/particle_random_tables.h"

namespace {

using placementtest::Generator;

constexpr ValueRange3 kBox{2.0f, 0.0f, 3.0f, 0.0f, 4.0f, 0.0f};

JxVector3 sample(Generator& g, uint32_t e, uint32_t kind, uint32_t n, const ValueRange3& x, uEffect* source = nullptr) {
    JxVector3 out{9, 9, 9, 9};
    EXPECT_EQ(g.sampleEmitVolume(&out, e, kind, n, x, source), &out);
    EXPECT_EQ(out.w, 0.0f);
    return out;
}

TEST(EmitVolume, BoxSpreadByDivisionCount) {
    Generator g;
    struct Case {
        uint32_t kind;
        uint32_t axis;
    };
    const Case kinds[] = {{VOLUME_BOX_X, 0}, {VOLUME_BOX_Y, 1}, {VOLUME_BOX_Z, 2}};
    const float half[3] = {kBox.x, kBox.y, kBox.z};
    const float spread[6] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, -1.0f};  // n = 4: d = 5
    for (const Case& k : kinds) {
        for (uint32_t e = 0; e < 6; ++e) {
            const JxVector3 p = sample(g, e, k.kind, 4, kBox);
            const float c[3] = {p.x, p.y, p.z};
            EXPECT_FLOAT_EQ(c[k.axis], spread[e] * half[k.axis]) << "kind " << k.kind << " e " << e;
            for (uint32_t i = 0; i < 3; ++i) EXPECT_LE(std::fabs(c[i]), half[i]) << "inside the box";
        }
    }
}

TEST(EmitVolume, CylinderAnglesByDivisionCount) {
    Generator g;
    const ValueRange3 ext{1.0f, 0.0f, 2.0f, 0.0f, 3.0f, 0.0f};
    const float angles[5] = {0.0f, kJxHalfPi, kJxPi, 3.0f * kJxHalfPi, 0.0f};  // n = 4: d = 4
    for (uint32_t e = 0; e < 5; ++e) {
        const float t = angles[e];
        const JxVector3 x = sample(g, e, VOLUME_CYLINDER_X, 4, ext);
        EXPECT_FLOAT_EQ(x.x, 1.0f);
        EXPECT_FLOAT_EQ(x.y, 2.0f * fastCos(t)) << e;
        EXPECT_FLOAT_EQ(x.z, 3.0f * tableSin(t)) << e;
        const JxVector3 y = sample(g, e, VOLUME_CYLINDER_Y, 4, ext);
        EXPECT_FLOAT_EQ(y.x, 1.0f * tableSin(t)) << e;
        EXPECT_FLOAT_EQ(y.y, 2.0f);
        EXPECT_FLOAT_EQ(y.z, 3.0f * fastCos(t)) << e;
        const JxVector3 z = sample(g, e, VOLUME_CYLINDER_Z, 4, ext);
        EXPECT_FLOAT_EQ(z.x, 1.0f * fastCos(t)) << e;
        EXPECT_FLOAT_EQ(z.y, 2.0f * tableSin(t)) << e;
        EXPECT_FLOAT_EQ(z.z, 3.0f);
    }
}

// Histogram of one coordinate over the random table: every bin holds its share within 20 %
// (about five standard deviations of a fair spread at these sample counts).
void expectEvenHistogram(const std::vector<float>& values, float lo, float hi, uint32_t bins, const char* what) {
    std::vector<uint32_t> count(bins, 0);
    for (float v : values) {
        ASSERT_GE(v, lo - 1e-5f) << what;
        ASSERT_LE(v, hi + 1e-5f) << what;
        uint32_t b = uint32_t((v - lo) / (hi - lo) * float(bins));
        count[b < bins ? b : bins - 1]++;
    }
    const float expected = float(values.size()) / float(bins);
    for (uint32_t b = 0; b < bins; ++b)
        EXPECT_NEAR(float(count[b]), expected, expected * 0.2f) << what << " bin " << b;
}

TEST(EmitVolume, RandomBoxIsEvenlyFilled) {
    Generator g;
    std::vector<float> xs, ys, zs;
    for (uint32_t i = 0; i < 4096; ++i) {  // three draws each: every table entry in each role
        const JxVector3 p = sample(g, i, VOLUME_BOX_Y, 0, kBox);
        xs.push_back(p.x);
        ys.push_back(p.y);
        zs.push_back(p.z);
    }
    expectEvenHistogram(xs, -2.0f, 2.0f, 8, "box x");
    expectEvenHistogram(ys, -3.0f, 3.0f, 8, "box y (spread at random)");
    expectEvenHistogram(zs, -4.0f, 4.0f, 8, "box z");
}

TEST(EmitVolume, SphereAndDomeLieOnTheirSurfaces) {
    struct Case {
        uint32_t kind;
        float maxPolar;  // radians from +y
    };
    const Case cases[] = {{VOLUME_SPHERE, kJxPi}, {VOLUME_DOME, kJxHalfPi}};
    const ValueRange3 r{1.5f, 0.0f, 1.5f, 0.0f, 1.5f, 0.0f};
    for (const Case& c : cases) {
        Generator g;
        std::vector<float> polar, azimuth;
        for (uint32_t i = 0; i < 4096; ++i) {
            // Four draws each: every quarter of the run starts one entry on, so that every
            // entry serves once for each of g, r1, r2 and r3.
            if (i % 1024 == 0) g.mRandomA = i / 1024;
            const JxVector3 p = sample(g, i, c.kind, 0, r);
            EXPECT_NEAR(vecLength(p), 1.5f, 2e-3f) << "kind " << c.kind;
            if (c.kind == VOLUME_DOME) {
                EXPECT_GE(p.y, -1e-6f);
            }
            polar.push_back(std::acos(std::fmax(-1.0f, std::fmin(1.0f, p.y / 1.5f))));
            if (std::fabs(p.y) < 1.4f) azimuth.push_back(std::atan2(p.x, p.z) + kJxPi);
        }
        expectEvenHistogram(polar, 0.0f, c.maxPolar, 8, "polar angle");
        expectEvenHistogram(azimuth, 0.0f, kJxTwoPi, 8, "azimuth");
    }
}

TEST(EmitVolume, RadiusRangeSpreadsOutwardsFromTheBase) {
    Generator g;
    const ValueRange3 r{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < 200; ++i) {
        const JxVector3 p = sample(g, i, VOLUME_CYLINDER_Y, 0, r);
        const float radius = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_GE(radius, 1.0f - 1e-4f);
        EXPECT_LE(radius, 2.0f + 1e-4f);
        EXPECT_GE(p.y, 1.0f);
        EXPECT_LE(p.y, 2.0f);
    }
}

TEST(EmitVolume, EmptyKindsGiveZeroAndStillDrawTheSpread) {
    struct Case {
        uint32_t kind;
        uint32_t n;
        uint32_t draws;
    };
    const Case cases[] = {{VOLUME_NONE, 0, 1}, {9, 0, 1}, {255, 0, 1}, {VOLUME_NONE, 3, 0},
                          {VOLUME_BOX_X, 3, 2}, {VOLUME_CYLINDER_Z, 0, 3}, {VOLUME_DOME, 2, 3}};
    for (const Case& c : cases) {
        Generator g;
        g.mRandomA = 100;
        const JxVector3 p = sample(g, 1, c.kind, c.n, kBox);
        EXPECT_EQ(g.mRandomA, 100u + c.draws) << "kind " << c.kind;
        if (c.kind == VOLUME_NONE || c.kind > VOLUME_DOME) {
            EXPECT_EQ(p.x, 0.0f);
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_EQ(p.z, 0.0f);
        }
    }
}

TEST(EmitVolume, RandomSourceEffectDrawsInPlaceOfCounterA) {
    Generator g;
    g.mRandomA = 7;
    g.mEffect.mRandomCounter = 0xFFFF;  // wraps to 0 at the first draw
    const JxVector3 p = sample(g, 0, VOLUME_BOX_X, 0, kBox, &g.mEffect);
    EXPECT_EQ(g.mRandomA, 7u);
    EXPECT_EQ(g.mEffect.mRandomCounter, 2u);
    EXPECT_FLOAT_EQ(p.x, (2.0f * particleRandomFloat(0) - 1.0f) * kBox.x);
    EXPECT_FLOAT_EQ(p.y, (2.0f * particleRandomFloat(1) - 1.0f) * kBox.y);
    EXPECT_FLOAT_EQ(p.z, (2.0f * particleRandomFloat(2) - 1.0f) * kBox.z);
}

TEST(EmitVolume, ScaleVectorScalesAndCollapses) {
    Generator g;
    g.mRandomAxisScale = {2.0f, 0.0f, -1.0f, 0.0f};
    const ValueRange3 r{1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    for (uint32_t i = 0; i < 64; ++i) {
        Generator plain;
        plain.mRandomA = g.mRandomA;
        const JxVector3 base = sample(plain, i, VOLUME_SPHERE, 0, r);
        const JxVector3 p = sample(g, i, VOLUME_SPHERE, 0, r);
        EXPECT_FLOAT_EQ(p.x, base.x * 2.0f);
        EXPECT_EQ(p.y, 0.0f) << "collapsed onto the x-z plane";
        EXPECT_FLOAT_EQ(p.z, -base.z);
    }
}

TEST(EmitVolume, CurveGivesTheExtentsOverTheGeneratorsLife) {
    // A linear vec3 curve from half-extents (1, 2, 3) at frame 0 to (3, 6, 9) at frame 10.
    Generator g;
    const std::vector<uint8_t> bytes = KeyCurveWriter(KEY_LINEAR)
                                           .vec3Key(0, {1, 2, 3, 0})
                                           .vec3Key(10, {3, 6, 9, 0})
                                           .bytes();
    g.mMain.resize(0xC0 + bytes.size());
    g.mpMainBlock = g.mMain.data();
    std::memcpy(g.mMain.data() + 0xC0, bytes.data(), bytes.size());
    g.setMain<uint16_t>(0xB6, 0xC0);
    g.mBirthKind = VOLUME_BOX_X;
    g.mBirthParam = 2;
    ASSERT_NE(g.getVolumeCurve(), nullptr);
    JxVector3 p{};
    g.sampleEmitVolumeCurve(&p, 0, nullptr);
    EXPECT_FLOAT_EQ(p.x, -1.0f) << "g = 0 at frame 0";
    EXPECT_LE(std::fabs(p.y), 2.0f);
    EXPECT_LE(std::fabs(p.z), 3.0f);
}

}  // namespace
