// The light cameras of the uniform and spot shadows and their receiver texture matrices against
// Eigen's double-precision products, the uniform camera's texel snapping, and the degenerate
// boxes and cones that draw nothing.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/core/jx_math.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"

namespace {

// Seeded uniform floats.
struct Rng {
    // The engine's sequence for a seed is fixed by the C++ standard, so a failing round comes back
    // on the next run. How the distribution turns it into floats is left to the library.
    explicit Rng(uint32_t seed) : engine(seed) {}
    // The distribution is built afresh for each call, so nothing but the engine carries state.
    // Callers draw inside braced lists, which evaluate left to right, so the order of x, y and z
    // is fixed too.
    float getFloat(float a, float b) { return std::uniform_real_distribution<float>(a, b)(engine); }
    std::mt19937 engine;
};

using Mat = Eigen::Matrix4d;
using Row = Eigen::RowVector4d;

// Indices are kept without a transpose: points stay row vectors and the translation stays in row
// 3.
Mat toEigen(const JxMatrix44& m) {
    Mat e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m.m[r][c];
    return e;
}

Eigen::Vector3d v3(const JxVector3& v) { return {v.x, v.y, v.z}; }

// The right-handed look-at (row vectors) in double precision.
Mat lookAtRH(const Eigen::Vector3d& eye, const Eigen::Vector3d& target, const Eigen::Vector3d& up) {
    // The axis points from the target back to the eye, so what lies in front has negative view z.
    const Eigen::Vector3d z = (eye - target).normalized();
    // `up` must not be parallel to the view axis, or the cross product is zero and has no
    // direction.
    const Eigen::Vector3d x = up.cross(z).normalized();
    const Eigen::Vector3d y = z.cross(x);
    Mat m = Mat::Zero();
    for (int k = 0; k < 3; ++k) {
        // The axes fill columns because points multiply from the left as rows.
        m(k, 0) = x[k];
        m(k, 1) = y[k];
        m(k, 2) = z[k];
    }
    // The last row takes the eye itself to the origin.
    m(3, 0) = -x.dot(eye);
    m(3, 1) = -y.dot(eye);
    m(3, 2) = -z.dot(eye);
    m(3, 3) = 1;
    return m;
}

// Takes clip x from -1..1 to u 0..1 and flips y, so y = 1 gives v = 0. The defaults have to agree
// with those of shadowTextureMatrix, which the tests call without s and o.
Mat textureT(double s = 0.5, double o = 0.5) {
    Mat t = Mat::Zero();
    t(0, 0) = 0.5;
    t(1, 1) = -s;
    t(2, 2) = 1;
    t(3, 0) = 0.5;
    t(3, 1) = o;
    t(3, 3) = 1;
    return t;
}

// The tolerance is relative to `b` above 1 and absolute below: at 2e-3, an entry of 4000 may be
// off by 8, one of 0.5 by 0.002. The reference therefore goes second.
void expectNear(const Mat& a, const Mat& b, double tolerance, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance * std::max(1.0, std::fabs(b(r, c)))) << what << " [" << r << "][" << c << "]";
}

// The uniform camera of one light and eye against the double-precision reference.
void expectUniformCameraOfEigen(const JxVector3& l, const JxVector3& eye, const JxVector3& dir, float dist,
                                uUniformShadow& s) {
    {
        s.mLightDir = l;
        JxMatrix44 view, proj;
        // A failed ASSERT returns from this helper alone; the caller's loop goes on with its next
        // light.
        ASSERT_TRUE(s.computeLightCamera(eye, dir, dist, &view, &proj));

        // The reference: the focus snapped to whole texels of the narrower side across the light.
        const Eigen::Vector3d L = v3(l);
        const Eigen::Vector3d C = v3(eye) + v3(dir) * double(dist);
        const Eigen::Vector3d R = std::fabs(L.y()) > 0.9999 ? Eigen::Vector3d(0, 0, 1) : Eigen::Vector3d(0, 1, 0);
        const Eigen::Vector3d A = L.cross(R).normalized(), B = A.cross(L).normalized();
        // The view sizes are half extents, hence the 2: sizes 700 and 400 over 512 texels give 800
        // / 512 = 1.5625, used along both axes.
        const double step = 2.0 * std::min(s.mShadowViewSize.x, s.mShadowViewSize.y) / double(s.mMapSize);
        // The part along L is left unsnapped, as it shifts depth and not the texel grid.
        const Eigen::Vector3d T = A * std::floor(A.dot(C) / step) * step + B * std::floor(B.dot(C) / step) * step +
                                  L * L.dot(C);
        // The camera stands back from the focus towards +L, so mLightDir points to the light. With
        // B as up, the map's axes run along A and B, the directions that were snapped.
        const Mat refView = lookAtRH(T + L * s.mBackforwardViewDistance, T, B);
        expectNear(toEigen(view), refView, 2e-3, "view");
        const double depth = double(s.mShadowViewDistance) + s.mBackforwardViewDistance;
        Mat refProj = Mat::Zero();
        refProj(0, 0) = 1.0 / s.mShadowViewSize.x;
        refProj(1, 1) = 1.0 / s.mShadowViewSize.y;
        // An orthographic depth with near 1 and far `depth`: view z = -1 gives 0 and z = -depth
        // gives 1. A depth of 1 would divide by zero.
        refProj(2, 2) = refProj(3, 2) = 1.0 / (1.0 - depth);
        refProj(3, 3) = 1;
        expectNear(toEigen(proj), refProj, 1e-5, "projection");
        // The receiver matrix: view x projection x T.
        expectNear(toEigen(shadowTextureMatrix(view, proj)), refView * refProj * textureT(), 2e-3, "receiver");
        // The focus point lands in the box: its map coordinate lies within one texel of the centre.
        const Row uv = Row(C.x(), C.y(), C.z(), 1.0) * refView * refProj * textureT();
        // Flooring shifts the focus by less than one step, which is 1 / mMapSize of the narrower
        // side; the bound leaves twice that. This checks the reference matrices, which the
        // comparisons above tie to the camera.
        EXPECT_NEAR(uv[0] / uv[3], 0.5, 2.0 / s.mMapSize);
        EXPECT_NEAR(uv[1] / uv[3], 0.5, 2.0 / s.mMapSize);
    }
}

TEST(UniformShadowCamera, MatchesTheSnappedOrthographicCameraOfEigen) {
    Rng random(17);
    for (int n = 0; n < 40; ++n) {
        uUniformShadow s;
        // A y of at least 0.2 keeps the vector from having zero length.
        const JxVector3 l = vecNormalize({random.getFloat(-1, 1), random.getFloat(0.2f, 1), random.getFloat(-1, 1), 0});
        s.mShadowViewSize = {random.getFloat(200, 1500), random.getFloat(200, 1500), 0, 0};
        s.mShadowViewDistance = random.getFloat(1000, 9000);
        s.mBackforwardViewDistance = random.getFloat(100, 5000);
        const JxVector3 eye = {random.getFloat(-800, 800), random.getFloat(0, 500), random.getFloat(-800, 800), 0};
        const JxVector3 dir = vecNormalize({random.getFloat(-1, 1), random.getFloat(-1, 0), random.getFloat(-1, 1), 0});
        const float dist = random.getFloat(50, 900);
        expectUniformCameraOfEigen(l, eye, dir, dist, s);
    }
}

// Lights near the vertical on either side of the switch of the reference axis (|L.y| 0.9999):
// steep but not vertical lights keep the y axis, vertical ones (up or down) take the z axis.
TEST(UniformShadowCamera, ReferenceAxisSwitchesOnlyForNearlyVerticalLights) {
    const JxVector3 lights[] = {
        vecNormalize({0.07f, 1.0f, 0.07f, 0}),      // |y| 0.995
        vecNormalize({0.0f, -1.0f, 0.1f, 0}),       // |y| 0.995, from below
        vecNormalize({0.005f, 1.0f, 0.005f, 0}),    // |y| 0.99997
        {0, 1, 0, 0},
        {0, -1, 0, 0},
    };
    for (const JxVector3& l : lights) {
        SCOPED_TRACE(l.y);
        uUniformShadow s;
        // Unequal sides make the result depend on which of them sets the texel size.
        s.mShadowViewSize = {700, 400, 0, 0};
        expectUniformCameraOfEigen(l, {120, 300, -40, 0}, vecNormalize({0.2f, -1, 0.4f, 0}), 350.0f, s);
    }
}

TEST(UniformShadowCamera, SubTexelMovesAcrossTheLightKeepTheCamera) {
    uUniformShadow s;  // light straight down (reference axis z), 1000 half size, 512 texels
    const JxVector3 dir = {0, 0, -1, 0};
    JxMatrix44 base, proj, moved, p2;
    const JxVector3 eye = {0.5f, 100, 0.5f, 0};
    ASSERT_TRUE(s.computeLightCamera(eye, dir, 0.0f, &base, &proj));
    const float texel = 2000.0f / 512.0f;  // 3.90625
    // Moves that stay inside the focus point's texel leave the camera unchanged.
    for (const float dx : {0.3f, 1.0f, 2.5f, texel - 0.6f}) {
        // The focus is the eye here, as the distance is 0. Its x starts at 0.5 in the texel 0 to
        // 3.90625; the largest move, 3.30625, ends at 3.80625, still inside, while a whole texel
        // ends at 4.40625 in the next.
        ASSERT_TRUE(s.computeLightCamera({eye.x + dx, eye.y, eye.z, 0}, dir, 0.0f, &moved, &p2));
        // Compares bytes, so even a last-bit difference fails.
        EXPECT_EQ(std::memcmp(&moved, &base, sizeof moved), 0) << dx;
    }
    // A whole texel moves it by one texel; a move along the light moves it continuously.
    ASSERT_TRUE(s.computeLightCamera({eye.x + texel, eye.y, eye.z, 0}, dir, 0.0f, &moved, &p2));
    EXPECT_NE(std::memcmp(&moved, &base, sizeof moved), 0);
    ASSERT_TRUE(s.computeLightCamera({eye.x, eye.y + 0.25f, eye.z, 0}, dir, 0.0f, &moved, &p2));
    // The view's z axis is the light direction, so raising the eye lowers this entry. With a back
    // distance of 4000 it is near -4100, where floats lie about 0.0005 apart, hence the tolerance.
    EXPECT_NEAR(moved.m[3][2] - base.m[3][2], -0.25f, 1e-3f);
}

TEST(UniformShadowCamera, DegenerateBoxesDrawNothing) {
    struct Case {
        const char* name;
        // The two distances add up to the depth: 0.5 + 0.5 hits the division by zero. With -10 and
        // 4000 the sum is still 3990, so that case is refused for the sign of the distance itself.
        float vx, vy, distance, back;
    } cases[] = {{"zero half width", 0, 1000, 8192, 4000}, {"zero half height", 1000, 0, 8192, 4000},
                 {"NaN size", NAN, 1000, 8192, 4000},  {"depth of one", 1000, 1000, 0.5f, 0.5f},
                 {"infinite distance", 1000, 1000, INFINITY, 4000},
                 {"no distance", 1000, 1000, 0, 4000}, {"negative distance", 1000, 1000, -10, 4000}};
    for (const Case& c : cases) {
        uUniformShadow s;
        s.mShadowViewSize = {c.vx, c.vy, 0, 0};
        s.mShadowViewDistance = c.distance;
        s.mBackforwardViewDistance = c.back;
        JxMatrix44 v, p;
        EXPECT_FALSE(s.computeLightCamera({0, 0, 0, 0}, {0, 0, -1, 0}, 10.0f, &v, &p)) << c.name;
    }
}

TEST(SpotShadowCamera, MatchesEigenAndItsReceiverMatrixMapsTheCone) {
    Rng random(5);
    for (int n = 0; n < 40; ++n) {
        uSpotShadow s;
        s.mLightPos = {random.getFloat(-500, 500), random.getFloat(100, 800), random.getFloat(-500, 500), 0};
        // A y of -0.1 or less keeps the direction non-zero and pointing down.
        s.mLightDir = vecNormalize({random.getFloat(-1, 1), random.getFloat(-1, -0.1f), random.getFloat(-1, 1), 0});
        s.mLightCone = random.getFloat(10, 120);
        s.mShadowViewDistance = random.getFloat(300, 5000);
        JxMatrix44 view, proj;
        ASSERT_TRUE(s.computeLightCamera(&view, &proj));
        const Eigen::Vector3d eye = v3(s.mLightPos), dir = v3(s.mLightDir);
        // The target as the camera takes it: position + direction in single precision.
        const Mat refView = lookAtRH(eye, v3(vecAdd(s.mLightPos, s.mLightDir)), Eigen::Vector3d(0, 1, 0));
        // The cone is a full angle in degrees, so half of it enters the tangent: 90 gives f = 1.
        const double f = 1.0 / std::tan(double(s.mLightCone) * 0.017453292 / 2), nearD = 16, farD = s.mShadowViewDistance;
        Mat refProj = Mat::Zero();
        refProj(0, 0) = refProj(1, 1) = f;
        refProj(2, 2) = -farD / (farD - nearD);
        // Puts the distance in front of the light into w, making the later division perspective.
        refProj(2, 3) = -1;
        refProj(3, 2) = -nearD * farD / (farD - nearD);
        expectNear(toEigen(view), refView, 1e-4, "view");
        expectNear(toEigen(proj), refProj, 1e-4, "projection");
        const Mat receiver = refView * refProj * textureT();
        expectNear(toEigen(shadowTextureMatrix(view, proj)), receiver, 1e-3, "receiver");
        // A point on the axis maps to the map's centre at its perspective depth.
        const double d = random.getFloat(20, 0.9f * s.mShadowViewDistance);
        const Eigen::Vector3d q = eye + dir * d;
        const Row m = Row(q.x(), q.y(), q.z(), 1) * receiver;
        EXPECT_NEAR(m[0] / m[3], 0.5, 1e-4);
        EXPECT_NEAR(m[1] / m[3], 0.5, 1e-4);
        // Depth is 0 at the near plane and 1 at the range; with near 16, range 300 and d = 32 it
        // is 300 / 284 x 0.5 = 0.528.
        EXPECT_NEAR(m[2] / m[3], (farD / (farD - nearD)) * (1 - nearD / d), 1e-4);
    }
}

TEST(SpotShadowCamera, ConesAndRangesThatCannotProjectDrawNothing) {
    struct Case {
        const char* name;
        // The near clip must be above zero and below the range, and the cone strictly between 0
        // and 180. In the last case near is still below the range, but 1 / 1.8e-40 exceeds the
        // largest float.
        float cone, range, nearClip;
    } cases[] = {{"zero range", 45, 0, 16},      {"near at the range", 45, 16, 16}, {"near past the range", 45, 10, 16},
                 {"zero near", 45, 100, 0},      {"zero cone", 0, 100, 16},         {"flat cone", 180, 100, 16},
                 {"NaN range", 45, NAN, 16},     {"a range too small for its reciprocal", 45, 1.8e-40f, 1e-44f}};
    for (const Case& c : cases) {
        uSpotShadow s;
        s.mLightCone = c.cone;
        s.mShadowViewDistance = c.range;
        s.setNearClip(c.nearClip);
        JxMatrix44 v, p;
        EXPECT_FALSE(s.computeLightCamera(&v, &p)) << c.name;
    }
}

TEST(ShadowCameras, NonFiniteLightsOrEyesDrawNothing) {
    uSpotShadow spot;
    JxMatrix44 v, p;
    spot.mLightPos = {NAN, 0, 0, 0};
    EXPECT_FALSE(spot.computeLightCamera(&v, &p));
    // The position is made finite again so that the next refusal can come from the direction
    // alone.
    spot.mLightPos = {0, 0, 0, 0};
    spot.mLightDir = {0, INFINITY, 0, 0};
    EXPECT_FALSE(spot.computeLightCamera(&v, &p));
    uUniformShadow sun;
    sun.mLightDir = {NAN, 1, 0, 0};
    EXPECT_FALSE(sun.computeLightCamera({0, 0, 0, 0}, {0, 0, -1, 0}, 10.0f, &v, &p));
    sun.mLightDir = {0, 1, 0, 0};
    EXPECT_FALSE(sun.computeLightCamera({INFINITY, 0, 0, 0}, {0, 0, -1, 0}, 10.0f, &v, &p));
    // The same light and view direction with a finite eye succeed, so the refusal before came from
    // the eye.
    EXPECT_TRUE(sun.computeLightCamera({0, 0, 0, 0}, {0, 0, -1, 0}, 10.0f, &v, &p));
}

TEST(SpotShadowCamera, StraightDownUsesTheZAxisAsUp) {
    uSpotShadow s;
    s.mLightPos = {0, 500, 0, 0};
    s.mLightDir = {0, -1, 0, 0};
    JxMatrix44 view, proj;
    ASSERT_TRUE(s.computeLightCamera(&view, &proj));
    // The y axis would be parallel to this direction and leave the camera without a sideways axis.
    const Mat ref = lookAtRH(Eigen::Vector3d(0, 500, 0), Eigen::Vector3d(0, 499, 0), Eigen::Vector3d(0, 0, 1));
    expectNear(toEigen(view), ref, 1e-5, "view");
}

TEST(SpotShadowInfluence, SphereOfTheCone) {
    uSpotShadow s;
    s.mLightPos = {10, 20, 30, 0};
    s.mLightDir = {0, 0, 1, 0};
    s.mLightCone = 90;
    s.mShadowViewDistance = 100;
    SceneSphere sphere{};
    s.getInfluenceSphere(&sphere);
    // The centre lies halfway along the axis, at z = 30 + 50. The rim of the cone's end is 100
    // from the axis, so the radius is sqrt(50² + 100²) = 111.8.
    EXPECT_NEAR(sphere.radius, 100 * std::sqrt(1.25), 1e-3);
    EXPECT_NEAR(sphere.z, 80, 1e-4);
    EXPECT_TRUE(s.intersectsSphere({10, 20, 80 + 111.0f + 4.0f, 5.0f}));
    EXPECT_FALSE(s.intersectsSphere({10, 20, 80 + 111.8f + 6.0f, 5.0f}));
}

}  // namespace
