#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/matrix44.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"

using draw_test::ContextFixture;

namespace {

constexpr JxRect kViewport{10, 20, 210, 120};

// Eye at (0, 0, 10) looking at the origin, right-handed, near 1, far 101, 90 degrees.
void setPerspective(cDraw& d) {
    JxMatrix44 view, proj;
    setLookAtRH(view, JxVector3{0, 0, 10, 0}, JxVector3{0, 0, 0, 0}, JxVector3{0, 1, 0, 0});
    setPerspectiveFovRH(proj, 1.0f, 101.0f, 1.5707964f, 2.0f);
    d.setCamera(view, proj, kViewport, 100.0f);
}

// Identity view and projection: the view volume is x, y in -1..1 and z in 0..1, so every plane
// and distance below is exact.
void setUnitCamera(cDraw& d) {
    d.setCamera(JxMatrix44::identity(), JxMatrix44::identity(), kViewport, 100.0f);
}

JxVector3 v3(float x, float y, float z) { return JxVector3{x, y, z, 0}; }

}  // namespace

TEST(DrawCamera, CameraBlockFromPerspective) {
    ContextFixture f;
    cDraw& d = f.draw;
    setPerspective(d);
    const cDraw::CameraBlock* c = d.getCameraBlock();
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->eye[2], 10.0f, 1e-4f);
    EXPECT_NEAR(d.getNearClip(), 1.0f, 1e-5f);
    EXPECT_NEAR(c->logFar, std::log2(102.0f), 1e-3f);
    EXPECT_NEAR(c->invLogFar * c->logFar, 1.0f, 1e-6f);
    EXPECT_EQ(d.getViewDistance(), 100.0f);
    EXPECT_NEAR(d.getViewDirection()[2], -1.0f, 1e-6f);  // towards the target
    // Camera matrix is the inverse of the view; the inverse view x projection undoes both.
    const JxMatrix44 back = multiply(*d.getViewProjMatrix(), *d.getInvViewProjMatrix());
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(back.m[r][k], r == k ? 1.0f : 0.0f, 1e-4f);
    // The eye is stored in the core, and a right-handed projection flips culling.
    EXPECT_EQ(d.getState().core[cDraw::kEyePosition + 2], std::bit_cast<uint32_t>(c->eye[2]));
    EXPECT_NE(d.getState().core[cDraw::kRenderStateWord] & (1u << 8), 0u);
    const JxRect v = d.getViewport();
    EXPECT_EQ(v.left, 10);
    EXPECT_EQ(v.bottom, 120);

    setUnitCamera(d);  // projection [2][2] > 0
    EXPECT_EQ(d.getState().core[cDraw::kRenderStateWord] & (1u << 8), 0u);
    EXPECT_EQ(d.getNearClip(), 0.0f);
}

TEST(DrawCamera, FrustumPlanesPointInward) {
    ContextFixture f;
    setPerspective(f.draw);
    const float* planes = f.draw.getFrustumBlock();
    ASSERT_NE(planes, nullptr);
    for (uint32_t i = 0; i < 6; ++i) {
        const float* p = planes + 4 * i;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5f) << i;
        // The point halfway between near and far on the axis lies inside every plane.
        EXPECT_GT(p[2] * (10.0f - 51.0f) + p[3], 0.0f) << i;
    }
    // Near plane one unit in front of the eye, far plane 101.
    EXPECT_NEAR(planes[2] * 9.0f + planes[3], 0.0f, 1e-3f);
    EXPECT_NEAR(planes[4 + 2] * -91.0f + planes[4 + 3], 0.0f, 1e-2f);
}

TEST(DrawCamera, CullingTable) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUnitCamera(d);
    struct Sphere {
        JxVector3 centre;
        float radius;
        uint32_t mask;
        int32_t expected;
    };
    const Sphere spheres[] = {
        {v3(0, 0, 0.5f), 0.5f, 0, 0x3F},    // touching near and far from inside: inside
        {v3(0, 0, 0.5f), 0.6f, 0, 0x3C},    // crossing near and far
        {v3(0, 0, -0.5f), 0.4f, 0, -1},     // in front of the near plane
        {v3(0, 0, -0.5f), 0.5f, 0, 0x3E},   // touching near from outside: not culled
        {v3(0, 0, -0.5f), 0.4f, 1, 0x3F},   // near plane skipped; the result starts as the mask
        {v3(3, 0, 0.5f), 0.4f, 0x3B, 0x3F}, // the right plane, which would cull it, is skipped
    };
    for (const Sphere& s : spheres) {
        const int32_t got = s.mask ? d.cullSphereMasked(s.centre, s.radius, s.mask)
                                   : d.cullSphere(s.centre, s.radius);
        EXPECT_EQ(got, s.expected) << s.centre.x << "," << s.centre.z << " r " << s.radius;
    }
    EXPECT_EQ(d.cullSphereMasked(v3(3, 0, 0.5f), 0.4f, 0x37), -1);  // right plane tested

    struct Box {
        JxVector3 min, max;
        int32_t expected;
    };
    const Box boxes[] = {
        {v3(-0.5f, -0.5f, 0.25f), v3(0.5f, 0.5f, 0.75f), 0x3F},
        {v3(-0.5f, -0.5f, 0), v3(0.5f, 0.5f, 1), 0x3C},  // touching near and far: needs a margin
        {v3(1.5f, -0.5f, 0.25f), v3(2.5f, 0.5f, 0.75f), -1},
        {v3(1, -0.5f, 0.25f), v3(2, 0.5f, 0.75f), 0x37},  // touching right from outside
    };
    for (const Box& b : boxes) EXPECT_EQ(d.cullBox(b.min, b.max), b.expected) << b.min.x << "," << b.min.z;
    EXPECT_EQ(d.cullBoxMasked(v3(1.5f, -0.5f, 0.25f), v3(2.5f, 0.5f, 0.75f), 0x08), 0x3F);

    // A box turned 45 degrees about z: its reach along x is 0.5 * sqrt(2).
    JxMatrix44 m = JxMatrix44::identity();
    const float c = std::sqrt(0.5f);
    m.m[0][0] = c, m.m[0][1] = c, m.m[1][0] = -c, m.m[1][1] = c;
    m.m[3][2] = 0.5f;
    const JxVector3 extents = v3(0.5f, 0.5f, 0.25f);
    EXPECT_EQ(d.cullOrientedBox(m, extents), 0x3F);
    m.m[3][0] = 0.5f;  // reaches x = 1.207: crosses the right plane
    EXPECT_EQ(d.cullOrientedBox(m, extents), 0x37);
    m.m[3][0] = 1.8f;  // nearest corner at x = 1.093: outside
    EXPECT_EQ(d.cullOrientedBox(m, extents), -1);
    EXPECT_EQ(d.cullOrientedBoxMasked(m, extents, 0x08), 0x3F);
}

TEST(DrawCamera, WorldToScreen) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUnitCamera(d);
    JxVector4 out{};
    EXPECT_EQ(d.worldToScreen(&out, v3(0, 0, 0.5f)), &out);
    EXPECT_FLOAT_EQ(out.x, 100.0f);  // viewport-relative pixels of a 200 x 100 viewport
    EXPECT_FLOAT_EQ(out.y, 50.0f);
    EXPECT_FLOAT_EQ(out.z, 0.5f);
    EXPECT_FLOAT_EQ(out.w, 1.0f);
    d.worldToScreen(&out, v3(1, 1, 0));
    EXPECT_FLOAT_EQ(out.x, 200.0f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);

    // Behind the eye: w is held at 2^-23, the coordinates are huge but finite.
    setPerspective(d);
    d.worldToScreen(&out, v3(0.5f, 0, 20));
    EXPECT_FLOAT_EQ(out.w, 1.1920929e-7f);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y));
    EXPECT_GT(std::fabs(out.x), 1e5f);
}

TEST(DrawCamera, PushPopRestoresCameraBlocks) {
    ContextFixture f;
    cDraw& d = f.draw;
    setUnitCamera(d);
    const cDraw::CameraBlock* first = d.getCameraBlock();
    const float* frustum = d.getFrustumBlock();
    ASSERT_TRUE(d.pushState(false));
    setPerspective(d);
    EXPECT_NE(d.getCameraBlock(), first);
    d.popState(false);
    EXPECT_EQ(d.getCameraBlock(), first);
    EXPECT_EQ(d.getFrustumBlock(), frustum);
}

TEST(DrawCamera, NoFrameMemoryLeavesNoBlockAndCullsNothing) {
    ContextFixture f(4096, 1u << 14);
    cDraw& d = f.draw;
    while (d.allocCommand(4096)) {
    }
    setUnitCamera(d);
    EXPECT_EQ(d.getCameraBlock(), nullptr);
    EXPECT_EQ(d.getFrustumBlock(), nullptr);
    EXPECT_EQ(d.getObjectSlot(cDraw::kSlotCamera).object, 0u);
    EXPECT_EQ(d.getViewMatrix(), nullptr);
    EXPECT_EQ(d.cullSphere(v3(0, 0, -50), 1.0f), 0);  // unguarded memory is never read
    EXPECT_EQ(d.cullBox(v3(5, 5, 5), v3(6, 6, 6)), 0);
    JxVector4 out{};
    d.worldToScreen(&out, v3(0, 0, 0.5f));
    EXPECT_TRUE(std::isfinite(out.x));
    EXPECT_GE(d.getDroppedCommands(), 1u);
}
