// The light-space (LiSPSM) shadow: its warped light camera against Eigen's double-precision
// steps, the fit that brings the view interval into the map, the shadowed range (zoom,
// reduction curve, own near plane, an empty range), the cascade layout, the receiver block and
// the deferred term's depth input.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/render/light_global.h"
#include "engine/render/texture.h"
#include "engine/scene/filter2_test_support.h"
#include "engine/scene/filter_test_support.h"
#include "engine/scene/shadow/light_space_shadow.h"

namespace {

using Mat = Eigen::Matrix4d;
using Row = Eigen::RowVector4d;
using Vec = Eigen::Vector3d;

Mat toEigenMatrix(const JxMatrix44& m) {
    Mat e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m.m[r][c];
    return e;
}

Mat lookAt(const Vec& eye, const Vec& target, const Vec& up) {
    const Vec z = (eye - target).normalized();
    const Vec x = up.cross(z).normalized();
    const Vec y = z.cross(x);
    Mat m = Mat::Zero();
    for (int k = 0; k < 3; ++k) {
        m(k, 0) = x[k];
        m(k, 1) = y[k];
        m(k, 2) = z[k];
    }
    m(3, 0) = -x.dot(eye);
    m(3, 1) = -y.dot(eye);
    m(3, 2) = -z.dot(eye);
    m(3, 3) = 1;
    return m;
}

Row point(const Vec& p) { return Row(p.x(), p.y(), p.z(), 1.0); }

// The light camera of the view interval, step by step in double precision.
void referenceCamera(const Mat& camera, const Mat& viewProjection, const Vec& L, double backward, double dNear,
                     double dFar, Mat* view, Mat* projection, Vec corners[8]) {
    const Vec E(camera(3, 0), camera(3, 1), camera(3, 2));
    const Vec V = -Vec(camera(2, 0), camera(2, 1), camera(2, 2)).normalized();
    const Mat ivp = viewProjection.inverse();
    const Row qn = point(E + V * dNear) * viewProjection, qf = point(E + V * dFar) * viewProjection;
    const double zn = std::max(qn[2] / qn[3], 0.0), zf = std::min(qf[2] / qf[3], 1.0);
    for (int k = 0; k < 8; ++k) {
        const Row p = Row((k & 1) ? 1 : -1, (k & 2) ? 1 : -1, k < 4 ? zn : zf, 1) * ivp;
        corners[k] = Vec(p[0], p[1], p[2]) / p[3];
    }
    const Vec U = L.cross(V.cross(L)).normalized();
    const Mat lv0 = lookAt(E, E - L, U);
    double ymin = 1e300, ymax = -1e300;
    for (int k = 0; k < 8; ++k) {
        const double y = (point(corners[k]) * lv0)[1];
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    const double sinGamma = std::max(std::sqrt(1 - V.dot(L) * V.dot(L)), 1e-8);
    const double n = (std::sqrt(dNear * dFar) + dNear) / sinGamma, f = ymax - ymin + n;
    Mat P = Mat::Zero();
    P(0, 0) = 1;
    P(1, 1) = (f + n) / (f - n);
    P(1, 3) = 1;
    P(2, 2) = -1;
    P(3, 1) = -2 * f * n / (f - n);
    const Vec E2 = E + U * (ymin - n);
    const Mat LV = lookAt(E2, E2 - L, U);
    const Mat M = LV * P;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int k = 0; k < 8; ++k) {
        const Row q = point(corners[k]) * M;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], q[a] / q[3]);
            hi[a] = std::max(hi[a], q[a] / q[3]);
        }
    }
    for (int k = 0; k < 8; ++k) {
        const Row q = point(corners[k] + L * backward) * M;
        lo[2] = std::min(lo[2], q[2] / q[3]);
    }
    Mat F = Mat::Zero();
    F(0, 0) = 2 / (hi[0] - lo[0]);
    F(3, 0) = -(lo[0] + hi[0]) / (hi[0] - lo[0]);
    F(1, 1) = 2 / (hi[1] - lo[1]);
    F(3, 1) = -(lo[1] + hi[1]) / (hi[1] - lo[1]);
    F(2, 2) = 1 / (hi[2] - lo[2]);
    F(3, 2) = -lo[2] / (hi[2] - lo[2]);
    F(3, 3) = 1;
    *view = LV;
    *projection = P * F;
}

struct Camera {
    JxMatrix44 view, projection, camera, viewProjection;
};

Camera makeCamera(const JxVector3& eye, const JxVector3& target, float fov, float nearClip, float farClip) {
    Camera c;
    setLookAtRH(c.view, eye, target, {0, 1, 0, 0});
    setPerspectiveFovRH(c.projection, nearClip, farClip, fov, 16.0f / 9.0f);
    c.camera = inverse(c.view);
    c.viewProjection = multiply(c.view, c.projection);
    return c;
}

TEST(LightSpaceShadowCamera, MatchesTheWarpOfEigenAndFitsTheIntervalIntoTheMap) {
    std::mt19937 rng(110);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int trial = 0; trial < 30; ++trial) {
        uLightSpaceShadow s;
        s.mLightDir = vecNormalize({uniform(-1, 1), uniform(0.3f, 1), uniform(-1, 1), 0});
        s.mBackforwardViewDistance = uniform(200, 3000);
        // Each draw into its own name, in a fixed order: the cameras do not depend on the order a
        // compiler evaluates a call's arguments in.
        const float nearClip = uniform(1, 20);
        const float fov = uniform(0.6f, 1.2f);
        const JxVector3 target = {uniform(-100, 100), uniform(0, 80), uniform(-100, 100), 0};
        const JxVector3 eye = {uniform(-500, 500), uniform(100, 600), uniform(-900, -300), 0};
        const Camera c = makeCamera(eye, target, fov, nearClip, 20000.0f);
        const float dNear = uniform(10, 100), dFar = dNear + uniform(200, 3000);
        JxMatrix44 view, projection;
        s.computeLightCamera(&view, &projection, c.camera, c.viewProjection, dNear, dFar);
        Mat refView, refProjection;
        Vec corners[8];
        referenceCamera(toEigenMatrix(c.camera), toEigenMatrix(c.viewProjection),
                        Vec(s.mLightDir.x, s.mLightDir.y, s.mLightDir.z), s.mBackforwardViewDistance, dNear, dFar,
                        &refView, &refProjection, corners);
        const Mat got = toEigenMatrix(view) * toEigenMatrix(projection);
        const Mat want = refView * refProjection;
        // Compare what the matrices do: every corner lands where the reference puts it.
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (const Vec& corner : corners) {
            const Row a = point(corner) * got, b = point(corner) * want;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(a[k] / a[3], b[k] / b[3], 2e-3) << trial << " axis " << k;
                lo[k] = std::min(lo[k], a[k] / a[3]);
                hi[k] = std::max(hi[k], a[k] / a[3]);
            }
        }
        // The fit: the interval spans the map exactly across, depth to its far end at 1.
        EXPECT_NEAR(lo[0], -1.0, 2e-3) << trial;
        EXPECT_NEAR(hi[0], 1.0, 2e-3) << trial;
        EXPECT_NEAR(lo[1], -1.0, 2e-3) << trial;
        EXPECT_NEAR(hi[1], 1.0, 2e-3) << trial;
        EXPECT_NEAR(hi[2], 1.0, 2e-3) << trial;
        EXPECT_GE(lo[2], -2e-3) << trial;
        // The view itself: the shifted right-handed look-at along the light.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(view.m[r][k], refView(r, k), 1e-5) << trial;
    }
}

// A view that nearly faces the light warps the most: the shifted eye of the light view then
// stands thousands of units out. The light view still looks exactly along the light (its third
// axis is L), and its turn is the reference's to single precision.
TEST(LightSpaceShadowCamera, AViewNearlyFacingTheLightKeepsTheLightViewAlongTheLight) {
    for (const float degrees : {2.0f, 5.0f, 12.0f}) {
        for (const float side : {-1.0f, 1.0f}) {
            const float a = degrees * 0.017453292f;
            uLightSpaceShadow s;
            s.mLightDir = vecNormalize({side * 0.3f * std::sin(a), std::sin(a), std::cos(a), 0});
            s.mBackforwardViewDistance = 1500.0f;
            const Camera c =
                makeCamera({310, 420, -640, 0}, {310, 420, -641, 0}, 0.9f, 4.0f, 20000.0f);
            const float dNear = 80.0f, dFar = 3200.0f;
            JxMatrix44 view, projection;
            s.computeLightCamera(&view, &projection, c.camera, c.viewProjection, dNear, dFar);
            Mat refView, refProjection;
            Vec corners[8];
            referenceCamera(toEigenMatrix(c.camera), toEigenMatrix(c.viewProjection),
                            Vec(s.mLightDir.x, s.mLightDir.y, s.mLightDir.z),
                            s.mBackforwardViewDistance, dNear, dFar, &refView, &refProjection,
                            corners);
            const float* L = &s.mLightDir.x;
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR(view.m[r][2], L[r], 1e-6)
                    << degrees << " degrees, side " << side << ", row " << r;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(view.m[r][k], refView(r, k), 1e-5)
                        << degrees << " degrees, side " << side;
            }
        }
    }
}

TEST(LightSpaceShadowCamera, TheLightAlongTheViewStaysFinite) {
    uLightSpaceShadow s;
    const Camera c = makeCamera({0, 500, 0.001f, 0}, {0, 0, 0, 0}, 1.0f, 1.0f, 10000.0f);
    s.mLightDir = {0, 1, 0, 0};
    JxMatrix44 view, projection;
    s.computeLightCamera(&view, &projection, c.camera, c.viewProjection, 10.0f, 1000.0f);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_FALSE(std::isnan(projection.m[r][k])) << r << k;
}

TEST(LightSpaceShadowRange, ZoomReductionOwnNearPlaneAndEmptyRanges) {
    const Camera c = makeCamera({0, 0, 0, 0}, {0, 0, -1, 0}, 1.5707964f, 4.0f, 10000.0f);
    const JxMatrix44 inv = inverse(c.projection);
    uLightSpaceShadow s;
    s.mShadowViewDistance = 2000.0f;
    s.mLightDir = {0, 1, 0, 0};  // across the view
    float n = 0, f = 0;
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_NEAR(n, 4.0f, 1e-3f);
    EXPECT_NEAR(f, c.projection.m[1][1] * 1000.0f, 1e-2f);
    // Zoomed in (twice the focal length): twice the range.
    const Camera zoomed = makeCamera({0, 0, 0, 0}, {0, 0, -1, 0}, 2.0f * std::atan(0.5f), 4.0f, 10000.0f);
    float n2 = 0, f2 = 0;
    s.computeShadowRange(zoomed.projection, inverse(zoomed.projection), zoomed.camera, 0.5f, &n2, &f2);
    EXPECT_NEAR(f2 / f, 2.0f, 1e-4f);
    // Reduction: none across the view, the whole share along it.
    s.mLSMMaxReduction = 0.5f;
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_NEAR(f, c.projection.m[1][1] * 1000.0f, 1e-2f);
    s.mLightDir = {0, 0, 1, 0};
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_NEAR(f, n + 0.5f * (c.projection.m[1][1] * 1000.0f - n), 1e-2f);
    // The alignment is taken without its sign: a light from in front of the viewer shortens the
    // range as much as one from behind.
    s.mLightDir = {0, 0, -1, 0};
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_NEAR(f, n + 0.5f * (c.projection.m[1][1] * 1000.0f - n), 1e-2f);
    // Its own near plane.
    s.mAdjustNearPlane = true;
    s.mNearPlaneDistance = 16.0f;
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_EQ(n, 16.0f);
    // A range that would be empty or inverted is one unit long.
    s.mShadowViewDistance = 1.0f;
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_EQ(f, n + 1.0f);
    s.mShadowViewDistance = NAN;
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_EQ(f, n + 1.0f);
    // An own near plane that is no number starts at the eye; a huge one still gives a range.
    s.mNearPlaneDistance = NAN;
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_EQ(n, 0.0f);
    EXPECT_GT(f, n);
    s.mNearPlaneDistance = 1e38f;
    s.computeShadowRange(c.projection, inv, c.camera, 0.5f, &n, &f);
    EXPECT_GT(f, n);
}

TEST(LightSpaceShadowCascades, IntervalsOverlapByATenth) {
    uLightSpaceShadow s;
    const float expected[3][2] = {{0.0f, 1.0f / 12.0f}, {0.075f, 0.25f}, {0.225f, 1.0f}};
    for (uint32_t i = 0; i < 3; ++i) {
        float a = 0, b = 0;
        s.getCascadeInterval(i, &a, &b);
        EXPECT_NEAR(a, expected[i][0], 1e-6f) << i;
        EXPECT_NEAR(b, expected[i][1], 1e-6f) << i;
    }
}

class LightSpaceShadowMaps : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        const Camera c = makeCamera({0, 300, 600, 0}, {0, 0, 0, 0}, 1.0f, 5.0f, 20000.0f);
        d().setCamera(c.view, c.projection, JxRect{0, 0, 1280, 720}, 600.0f);
        camera = c;
    }
    Camera camera;
};

TEST_F(LightSpaceShadowMaps, LayoutFollowsTheCascadeSwitch) {
    uLightSpaceShadow s;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getWidth(), 512u);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 1536u);
    EXPECT_EQ(s.getMapCount(), 3u);
    nDraw::Texture* before = s.mpDepthMap;
    s.setCascadeEnable(true);
    EXPECT_EQ(s.mpDepthMap, before);
    s.setCascadeEnable(false);
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 512u);
    EXPECT_EQ(s.getMapCount(), 1u);
    s.setShadowMapType(1);
    ASSERT_NE(s.getTempMap(), nullptr);
    EXPECT_EQ(s.getTempMap()->getWidth(), 512u);
    EXPECT_EQ(s.getTempMap()->getHeight(), 512u);
}

// The directional caster block carries the direction toward the scene, the light direction
// negated, and the directional caster shader.
TEST_F(LightSpaceShadowMaps, CasterBlockCarriesTheNegatedLightDirection) {
    uLightSpaceShadow s;
    s.mLightDir = vecNormalize({0.3f, 0.9f, -0.2f, 0});
    s.setCasterConstants(&d());
    const float* b = block(uShadow::kSlotCasterLight);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[5], -s.mLightDir.x);
    EXPECT_EQ(b[6], -s.mLightDir.y);
    EXPECT_EQ(b[7], -s.mLightDir.z);
    EXPECT_TRUE(holds(uShadow::kSlotCasterShader, 0x541ba728 & 0xfff));
}

// The receiver block's map size is the whole map's: 512 wide and three cascades (1536) high.
TEST_F(LightSpaceShadowMaps, ReceiverBlockHoldsTheWholeMapsSize) {
    uLightSpaceShadow s;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    s.bindShadow(&d(), 0, 1);
    const float* r = block(uShadow::kSlotReceiver);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[68], 512.0f);
    EXPECT_EQ(r[69], 1536.0f);
    EXPECT_EQ(r[70], 1.0f / 512.0f);
    EXPECT_EQ(r[71], 1.0f / 1536.0f);
}

TEST_F(LightSpaceShadowMaps, ReceiverBlockHoldsTheCascadesAndTheirEnds) {
    uLightSpaceShadow s;
    s.mLightDir = vecNormalize({0.3f, 0.9f, -0.2f, 0});
    s.mShadowDistanceScaledDepthBias = 2.0f;
    float b[92] = {};
    s.fillReceiverConstants(&d(), b, false);
    float n = 0, f = 0;
    s.computeShadowRange(&d(), &n, &f);
    const float range = f - n;
    EXPECT_NEAR(b[8], n + range / 12.0f, 1e-3f);
    EXPECT_NEAR(b[9], n + range / 4.0f, 1e-3f);
    EXPECT_EQ(b[10], f);
    EXPECT_EQ(b[11], 1.0f / f);
    EXPECT_EQ(b[86], 2.0f / f);
    EXPECT_EQ(b[89], 0.0f);
    EXPECT_EQ(b[5], -s.mLightDir.x);
    // A point in the middle of cascade i's interval (on the view axis) lands in row i of the
    // map: v within [i/3, (i+1)/3], u inside, depth within 0..1.
    const JxVector3 eye = {camera.camera.m[3][0], camera.camera.m[3][1], camera.camera.m[3][2], 0};
    const JxVector3 ahead = {-camera.camera.m[2][0], -camera.camera.m[2][1], -camera.camera.m[2][2], 0};
    for (uint32_t i = 0; i < 3; ++i) {
        float a = 0, e = 0;
        s.getCascadeInterval(i, &a, &e);
        const JxVector3 p = vecAdd(eye, vecScale(ahead, n + range * 0.5f * (a + e)));
        const float* m = b + 12 + 16 * i;
        float q[4];
        for (int k = 0; k < 4; ++k) q[k] = p.x * m[k] + p.y * m[4 + k] + p.z * m[8 + k] + m[12 + k];
        EXPECT_GT(q[0] / q[3], 0.0f) << i;
        EXPECT_LT(q[0] / q[3], 1.0f) << i;
        EXPECT_GT(q[1] / q[3], float(i) / 3.0f) << i;
        EXPECT_LT(q[1] / q[3], float(i + 1) / 3.0f) << i;
        EXPECT_GE(q[2] / q[3], 0.0f) << i;
        EXPECT_LE(q[2] / q[3], 1.0f) << i;
    }
    // One map: the whole range in floats 12-27, the ends all far, nothing past them.
    s.setCascadeEnable(false);
    s.mAdjustNearPlane = true;
    float one[92] = {};
    s.fillReceiverConstants(&d(), one, false);
    s.computeShadowRange(&d(), &n, &f);
    EXPECT_EQ(one[8], f);
    EXPECT_EQ(one[9], f);
    EXPECT_EQ(one[10], f);
    EXPECT_EQ(one[89], 16.0f / f);
    for (int k = 28; k < 60; ++k) EXPECT_EQ(one[k], 0.0f) << k;
}

TEST(LightSpaceShadowShaders, ReceiverSetsByCaseAndPcf) {
    struct Case {
        bool cascade, smooth;
        uint32_t type, pcf;
        uint32_t ids[4];
    } cases[] = {
        {false, false, 1, 1, {0x61e846a8, 0xba1016a9, 0x682e174f, 0x27820692}},
        {false, false, 0, 2, {0x61e846a8, 0xba1016a9, 0x682e174f, 0x6816b68e}},
        {true, false, 1, 1, {0xf34f26b0, 0x5a04e6b1, 0x5a04e6b1, 0}},
        {true, true, 0, 0, {0x8ba966ac, 0x453cd6ad, 0xd2df0751, 0x858ec688}},
        {true, false, 0, 1, {0xe56996aa, 0x0b1e76ab, 0xe2c70750, 0xd024d68b}},
        {true, false, 2, 1, {0xe56996aa, 0x0b1e76ab, 0xe2c70750, 0x858ec688}},
        {true, false, 0, 7, {0xe56996aa, 0x0b1e76ab, 0xe2c70750, 0x51056686}},
    };
    for (const Case& c : cases) {
        uLightSpaceShadow s;
        s.setCascadeEnable(c.cascade);
        s.mSmoothCascade = c.smooth;
        s.mShadowMapType = c.type;
        s.mPCFType = c.pcf;
        uint32_t ids[8] = {};
        s.getReceiverShaders(ids);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ids[k], c.ids[k]) << c.cascade << c.smooth << c.type << c.pcf << k;
        EXPECT_EQ(ids[4], 0u);
        EXPECT_EQ(ids[5], 0x765c669bu);
        EXPECT_EQ(ids[6], 0x08f6c67bu);
        EXPECT_EQ(ids[7], 0x9099a16cu);
    }
}

TEST(LightSpaceShadowLight, FollowsAnInfiniteLightAndForgetsItWhenItEnds) {
    uLightSpaceShadow s;
    uInfiniteLight light;
    light.setState(cUnit::kStateActive);
    light.mDir = {0.0f, 0.6f, 0.8f, 0.0f};
    s.mpTargetLight = &light;
    s.moveLate();
    EXPECT_EQ(s.mLightDir.y, 1.0f);  // not enabled: kept
    s.mTargetLightEnable = true;
    s.moveLate();
    EXPECT_EQ(s.mLightDir.z, 0.8f);
    light.setState(cUnit::kStateDying);
    light.mDir = {1, 0, 0, 0};
    s.moveLate();
    EXPECT_EQ(s.mpTargetLight, nullptr);
    EXPECT_EQ(s.mLightDir.z, 0.8f);
}

// The deferred shadow term of a directional shadow reads the scene's depth: its full-screen quad
// is drawn with the scene's depth texture bound, before the receivers draw.
class LightSpaceShadowDeferred : public filter2_test::PassFixture {};

TEST_F(LightSpaceShadowDeferred, TheTermReadsTheSceneDepth) {
    ASSERT_NE(mScene->mpDepthTexture, nullptr);
    for (const bool deferred : {true, false}) {
        uLightSpaceShadow s;
        s.mDeferredShadow = deferred;
        s.start();
        ASSERT_NE(s.mpDepthMap, nullptr);
        mShaders.lastSlots.clear();
        const cDraw::ObjectSlot before = slot(792);
        s.drawReceivers(&d());
        if (!deferred) {
            // No term: nothing full-screen is drawn, and the depth texture is bound nowhere.
            EXPECT_TRUE(mShaders.lastSlots.empty());
            continue;
        }
        ASSERT_GT(mShaders.lastSlots.size(), 792u);
        EXPECT_EQ(mShaders.lastTechnique, d().getShaderSource()->getObjectId(0x66f2aa75 & 0xfff));
        EXPECT_EQ(mMemory.resolveObject(mShaders.lastSlots[792].object), mScene->mpDepthTexture);
        // The pass puts the slot back when it ends.
        EXPECT_EQ(slot(792).object, before.object);
        EXPECT_EQ(slot(792).value, before.value);
    }
}

}  // namespace
