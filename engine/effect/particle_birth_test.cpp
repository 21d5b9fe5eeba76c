#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/effect/particle_placement_test_support.h"
#include "engine/effect/vertex_points_builder.h"

namespace {

using placementtest::Generator;

JxVector3 v(float x, float y, float z) { return {x, y, z, 0.0f}; }

void expectVec(const JxVector3& got, const JxVector3& want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.0f) << what;
}

struct Born {
    bool placed;
    Particle p;
    MotionWork m;
    EmitContext c;
};

Born place(Generator& g, uint16_t emitIndex = 0, float fraction = 0.0f) {
    Born b{};
    b.p.flags = 0xABCD0000u | 0x1234u;
    b.p.emitIndex = emitIndex;
    b.p.pos[0] = b.p.pos[1] = v(-7, -7, -7);
    b.m.mTravel = v(-7, -7, -7);
    b.c.mFraction = fraction;
    b.placed = g.placeParticle(&b.p, &b.m, &b.c);
    return b;
}

TEST(BirthPlacement, AtTheJointWithoutSources) {
    Generator g;
    g.mJointRecord.mMatrix.m[3][0] = 5.0f;
    g.mJointRecord.mMatrix.m[3][1] = 6.0f;
    g.mJointRecord.mMatrix.m[3][2] = 7.0f;
    g.mFrameFlags = 0x0003;
    const Born b = place(g);
    ASSERT_TRUE(b.placed);
    expectVec(b.p.pos[0], v(5, 6, 7), "slot 0");
    expectVec(b.p.pos[1], v(5, 6, 7), "slot 1");
    expectVec(b.m.mTravel, v(0, 0, 0), "no travel");
    EXPECT_EQ(b.p.flags, 0xABCD0003u) << "low bits replaced by the frame flags, no 0x80";
}

TEST(BirthPlacement, VolumePointThroughTheJointTransform) {
    Generator g;
    // Joint turned a quarter turn about y (x axis onto -z), scaled 2 on x, at (1, 0, 0).
    uEffectJoint& j = g.mJointRecord;
    j.mMatrix = JxMatrix44{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}}};
    j.mScale = v(2, 1, 1);
    g.mBirthKind = VOLUME_BOX_X;
    g.mBirthParam = 2;
    g.setMain<ValueRange3>(0x60, ValueRange3{3, 0, 0, 0, 0, 0});
    const Born b = place(g, 2);  // g = 1: x = +3
    ASSERT_TRUE(b.placed);
    expectVec(b.c.mLocal, v(3, 0, 0), "local position");
    expectVec(b.p.pos[0], v(1, 0, -6), "world position");
}

TEST(BirthPlacement, EmitterTrailSpreadsBackAlongTheJointsPath) {
    struct Case {
        uint8_t mode;
        JxVector3 ref;
    };
    const Case cases[] = {{1, v(6, 2, 0)}, {2, v(2, 6, 0)}};
    for (const Case& c : cases) {
        Generator g;
        g.setMain<uint8_t>(0x7B, c.mode);
        uEffectJoint& j = g.mJointRecord;
        j.mMatrix.m[3][0] = 10.0f;
        j.mScale = v(2, 2, 0);  // z scale 0: no offset there, no division by zero
        g.setJointHistory(v(6, 2, 0), v(2, 6, 0));
        for (uint32_t i = 0; i < 4; ++i) {
            const float f = float(i) / 4.0f;
            const Born b = place(g, uint16_t(i), f);
            const JxVector3 want = vecAdd(v(10, 0, 0), vecScale(vecSub(c.ref, v(10, 0, 0)), f));
            expectVec(b.p.pos[0], want, "trail position");
            EXPECT_EQ(b.c.mLocal.z, 0.0f);
            EXPECT_FALSE(std::isnan(b.p.pos[0].z));
        }
    }
}

TEST(BirthPlacement, DirectionModes) {
    struct Case {
        const char* what;
        uint8_t mode;
        JxVector3 local;  // box half extents giving the point at g = 1 on x
        JxVector3 dir;
    };
    const Case cases[] = {
        {"outwards", 1, v(3, 0, 0), v(1, 0, 0)},
        {"inwards", 2, v(3, 0, 0), v(-1, 0, 0)},
        {"the owner's direction", 3, v(3, 0, 0), v(0.6f, 0.8f, 0)},
        {"other values: +Z", 5, v(3, 0, 0), v(0, 0, 1)},
        {"outwards from the origin: zero", 1, v(0, 0, 0), v(0, 0, 0)},
    };
    for (const Case& c : cases) {
        Generator g;
        g.mEffect.mDir = v(0.6f, 0.8f, 0);
        g.mBirthFlags = c.mode;
        g.mBirthKind = VOLUME_BOX_X;
        g.mBirthParam = 1;
        g.setMain<ValueRange3>(0x60, ValueRange3{c.local.x, 0, 0, 0, 0, 0});
        const Born b = place(g, 1);
        ASSERT_TRUE(b.placed) << c.what;
        expectVec(b.m.mTravel, c.dir, c.what);
        EXPECT_EQ(b.p.flags & 0x180, 0x80u) << c.what << ": has a direction, not in world space";
    }
}

TEST(BirthPlacement, SurfaceProbeWithoutASurfaceRejects) {
    struct Case {
        const char* what;
        float length;
    };
    const Case cases[] = {{"no collision world answers", 2.0f}, {"a zero-length probe", 0.0f}};
    for (const Case& c : cases) {
        Generator g;
        g.setMain<uint8_t>(0x7A, 0x10);
        g.setMain<float>(0xA4, c.length);
        const Born b = place(g);
        EXPECT_FALSE(b.placed) << c.what;
        expectVec(b.p.pos[0], v(-7, -7, -7), "slots untouched");
        EXPECT_EQ(b.p.flags, 0xABCD1234u) << c.what;
    }
}

// The attach tests' vertex resource: set 0 is an open strip of 11 points along x (normals +y),
// set 1 a 3 x 3 grid.
struct AttachGenerator : Generator {
    AttachGenerator() {
        VertexPointSetDesc strip;
        for (int i = 0; i < 11; ++i) strip.points.push_back({v(float(i), 0, 0), v(0, 1, 0)});
        strip.triangles.push_back({0, 1, 2});
        setPointSets(buildVertexPointSets({strip, makeVertexPointGrid(3, 3, 1.0f)}));
    }
};

TEST(BirthPlacement, AttachPointGivesTheNormalAsDirection) {
    struct Case {
        const char* what;
        uint8_t dirMode;
        uint32_t attachWord;
        uint32_t flags;
        JxVector3 travel;
    };
    const Case cases[] = {
        {"kind 0: the point's normal, even without a direction mode", 0, 0, 0x80, v(0, 1, 0)},
        {"keep the direction, mode 0: none", 0, 0x400, 0, v(0, 0, 0)},
        {"keep the direction, mode 5: from the point", 5, 0x400, 0x80, v(0, 0, 1)},
    };
    for (const Case& c : cases) {
        AttachGenerator g;
        g.mBirthFlags = c.dirMode;
        g.setMain<uint32_t>(0x7C, c.attachWord | 0x100);  // kind 0, points in emission order
        g.setMain<uint8_t>(0x7A, 0x10);  // a probe request, not run with a vertex resource
        g.mJointRecord.mMatrix.m[3][2] = 5.0f;
        const Born b = place(g, 3);
        ASSERT_TRUE(b.placed) << c.what;
        expectVec(b.p.pos[0], v(3, 0, 5), c.what);
        expectVec(b.m.mTravel, c.travel, c.what);
        EXPECT_EQ(b.p.flags & 0x180, c.flags) << c.what;
    }
}

}  // namespace
