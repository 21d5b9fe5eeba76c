// The stable (cascaded, texel-stable) shadow: split points by distribution and by custom
// fractions, the split cameras' sphere sizes and texel snapping, the far cut at the view
// distance, the map layout and cascade-count clamp, the caster crop (culling planes and
// scissor), the receiver block and shader sets.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/render/texture.h"
#include "engine/scene/filter_test_support.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"

namespace {

struct View {
    JxMatrix44 view, projection;
};

View cameraAt(const JxVector3& eye, const JxVector3& target, float nearClip = 10.0f, float farClip = 20000.0f) {
    View v;
    setLookAtRH(v.view, eye, target, {0, 1, 0, 0});
    setPerspectiveFovRH(v.projection, nearClip, farClip, 0.9f, 16.0f / 9.0f);
    return v;
}

float splitEnd(const uStableShadow& s, const View& v, uint32_t i, uint32_t n, float nearClip = 10.0f) {
    JxMatrix44 view, projection;
    return s.computeSplitCamera(&view, &projection, nullptr, v.view, v.projection, nearClip, i, n);
}

TEST(StableShadowSplits, DistributionAndCustomFractions) {
    const View v = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
    uStableShadow s;
    s.mShadowViewDistance = 4000.0f;
    const float nearClip = 10.0f, far = 4000.0f, range = far - nearClip;
    s.mShadowDistribution = 1.0f;
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(splitEnd(s, v, i, 3), nearClip + range * float(i + 1) / 3.0f, 0.05f) << i;
    s.mShadowDistribution = 0.0f;
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(splitEnd(s, v, i, 3), nearClip * std::pow(far / nearClip, float(i + 1) / 3.0f), 0.05f) << i;
    s.mShadowDistribution = 0.3f;
    const float t = 1.0f / 3.0f;
    const float blended = (nearClip + range * t - nearClip * std::pow(far / nearClip, t)) * 0.3f +
                          nearClip * std::pow(far / nearClip, t);
    EXPECT_NEAR(splitEnd(s, v, 0, 3), blended, 0.05f);
    // Custom: 0.5 and 0.25 make the second split empty and the third run from half to the end.
    s.mCascadeSplitCustomizeEnable = true;
    s.mThreshold0 = 0.5f;
    s.mThreshold1 = 0.25f;
    EXPECT_NEAR(splitEnd(s, v, 0, 3), nearClip + range * 0.5f, 0.05f);
    EXPECT_NEAR(splitEnd(s, v, 1, 3), nearClip + range * 0.5f, 0.05f);
    EXPECT_NEAR(splitEnd(s, v, 2, 3), far, 0.05f);
    // Two splits: the second ends at the larger threshold; one split covers everything.
    s.mThreshold1 = 0.75f;
    EXPECT_NEAR(splitEnd(s, v, 1, 2), nearClip + range * 0.75f, 0.05f);
    EXPECT_NEAR(splitEnd(s, v, 0, 1), far, 0.05f);
    EXPECT_EQ(splitEnd(s, v, 3, 3), nearClip);  // past the third: an empty interval
    // A camera whose far plane is nearer than the view distance keeps its own.
    const View shortView = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0}, 10.0f, 1000.0f);
    EXPECT_NEAR(splitEnd(s, shortView, 0, 1), 1000.0f, 0.5f);
}

// Each split's light box is the sphere round the view-space bounding box of its slice of the
// view frustum: for a slice from distance a to b of a frustum with half-extent slopes tx and ty,
// x and y span +-b tx and +-b ty and z the slice's length, so r = sqrt((b tx)^2 + (b ty)^2 +
// ((b - a) / 2)^2); the orthographic light camera is 2r wide. The split fractions run along the
// frustum's edges from the near points to the far points cut at the view distance's share of
// the camera's far distance (4000 / 20000), which lie at depth 10 + 0.2 x 19990 = 4008.
TEST(StableShadowSplits, SplitBoxesAreTheSpheresOfTheirSlices) {
    const View v = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
    const double tx = 1.0 / v.projection.m[0][0], ty = 1.0 / v.projection.m[1][1];
    const double nearClip = 10.0, far = 4000.0, range = (far / 20000.0) * (20000.0 - nearClip);
    auto radius = [&](double a, double b) {
        return std::sqrt(b * tx * b * tx + b * ty * b * ty + (b - a) * (b - a) / 4.0);
    };
    const struct {
        bool custom;
        float th0, th1;
        uint32_t split, count;
        double from, to;  // fractions of the range
    } cases[] = {
        {true, 0.25f, 0.5f, 0, 3, 0.0, 0.25}, {true, 0.25f, 0.5f, 1, 3, 0.25, 0.5},
        {true, 0.25f, 0.5f, 2, 3, 0.5, 1.0},  {true, 0.3f, 0.6f, 1, 2, 0.3, 0.6},
        {true, 0.3f, 0.6f, 0, 1, 0.0, 1.0},   {false, 0, 0, 1, 3, 1.0 / 3, 2.0 / 3},
    };
    for (const auto& c : cases) {
        uStableShadow s;
        s.mShadowViewDistance = float(far);
        s.mShadowDistribution = 1.0f;  // uniform splits when not customised
        s.mCascadeSplitCustomizeEnable = c.custom;
        s.mThreshold0 = c.th0;
        s.mThreshold1 = c.th1;
        JxMatrix44 view, projection;
        s.computeSplitCamera(&view, &projection, nullptr, v.view, v.projection, float(nearClip), c.split, c.count);
        const double r = radius(nearClip + range * c.from, nearClip + range * c.to);
        EXPECT_NEAR(1.0 / projection.m[0][0], r, r * 1e-4) << c.custom << " split " << c.split << " of " << c.count;
    }
}

TEST(StableShadowSplits, TurningKeepsTheSizeAndMovingSnapsToWholeTexels) {
    uStableShadow s;
    s.mLightDir = vecNormalize({0.3f, 0.9f, -0.3f, 0});
    s.mShadowViewDistance = 3000.0f;
    JxMatrix44 view, projection, v2, p2;
    const View a = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
    for (uint32_t i = 0; i < 3; ++i) {
        s.computeSplitCamera(&view, &projection, nullptr, a.view, a.projection, 10.0f, i, 3);
        const View turned = cameraAt({0, 300, 600, 0}, {350, -100, 200, 0});
        s.computeSplitCamera(&v2, &p2, nullptr, turned.view, turned.projection, 10.0f, i, 3);
        EXPECT_NEAR(p2.m[0][0] / projection.m[0][0], 1.0f, 1e-4f) << i;
        // Moves across the light put the camera's centre on the texel grid of that size.
        const float r = 1.0f / projection.m[0][0];
        const float texel = r / 256.0f;
        for (const float dx : {0.37f, 1.9f, 7.3f, 55.0f}) {
            const View moved = cameraAt({dx, 300, 600, 0}, {dx, 0, 0, 0});
            s.computeSplitCamera(&v2, &p2, nullptr, moved.view, moved.projection, 10.0f, i, 3);
            // The light view's translation across the light (x, y of row 3) are whole texels
            // from the first camera's.
            for (int k = 0; k < 2; ++k) {
                const float steps = (v2.m[3][k] - view.m[3][k]) / texel;
                EXPECT_NEAR(steps, std::round(steps), 2e-2f) << i << " " << dx << " " << k;
            }
        }
    }
}

// The split camera step by step in double precision: the light basis, the view frustum cut at
// the view distance, the split interval by the distribution scheme, the split box's sphere, the
// centre snapped to whole texels across the light, the look-at and orthographic matrices
// (right-handed, row vectors). Sets `nearBoundary` when a snapped coordinate lies so near a
// texel boundary that single precision may round it to the other side.
struct SplitReference {
    Eigen::Matrix4d view, projection;
    double end;
    bool nearBoundary;
};

Eigen::Matrix4d toEigen(const JxMatrix44& m) {
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m.m[r][c];
    return e;
}

SplitReference referenceSplit(const uStableShadow& s, const View& v, double nearClip, uint32_t i, uint32_t n) {
    using Vec = Eigen::Vector3d;
    using Row = Eigen::RowVector4d;
    const Vec d = -Vec(s.mLightDir.x, s.mLightDir.y, s.mLightDir.z);
    const Vec reference = std::fabs(d.y()) <= std::fabs(d.z()) ? Vec(0, 1, 0) : Vec(0, 0, 1);
    const Vec side = d.cross(reference).normalized();
    const Vec up = side.cross(d).normalized();
    const Eigen::Matrix4d invP = toEigen(v.projection).inverse(), invV = toEigen(v.view).inverse();
    const Row farPoint = Row(0, 0, 1, 1) * invP;
    double far = -farPoint[2] / farPoint[3], ratio = 1.0;
    if (far > s.mShadowViewDistance) {
        ratio = s.mShadowViewDistance / far;
        far = s.mShadowViewDistance;
    }
    const double range = far - nearClip;
    Vec nearK[4], farK[4];
    const double ndc[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        const Row a = Row(ndc[k][0], ndc[k][1], 0, 1) * invP, b = Row(ndc[k][0], ndc[k][1], 1, 1) * invP;
        nearK[k] = Vec(a[0], a[1], a[2]) / a[3];
        farK[k] = Vec(b[0], b[1], b[2]) / b[3];
        farK[k] = nearK[k] + (farK[k] - nearK[k]) * ratio;
    }
    auto splitPoint = [&](double t) {
        const double uniform = nearClip + range * t, logarithmic = nearClip * std::pow(far / nearClip, t);
        return (uniform - logarithmic) * s.mShadowDistribution + logarithmic;
    };
    const double start = splitPoint(double(i) / n), end = splitPoint(double(i + 1) / n);
    const double s0 = std::clamp((start - nearClip) / range, 0.0, 1.0), s1 = std::clamp((end - nearClip) / range, 0.0, 1.0);
    Vec lo = Vec::Constant(1e300), hi = Vec::Constant(-1e300);
    for (int k = 0; k < 4; ++k)
        for (const double f : {s0, s1}) {
            const Vec p = nearK[k] + (farK[k] - nearK[k]) * f;
            lo = lo.cwiseMin(p);
            hi = hi.cwiseMax(p);
        }
    const Vec c = (lo + hi) / 2;
    const double r = (hi - c).norm();
    const Row cw4 = Row(c.x(), c.y(), c.z(), 1) * invV;
    const Vec cw = Vec(cw4[0], cw4[1], cw4[2]) / cw4[3];
    const double texel = r / (s.mMapSize * 0.5);
    const double qa = cw.dot(up) / texel, qb = cw.dot(side) / texel;
    SplitReference out;
    auto boundary = [](double q) { return std::fabs(q - std::round(q)) < 1e-3; };
    out.nearBoundary = boundary(qa) || boundary(qb);
    const Vec snapped = side * (std::ceil(qb) * texel) + up * (std::ceil(qa) * texel) + d * cw.dot(d);
    const double extent = (c - farK[0]).norm();
    const double eyeDistance = s.mBackforwardViewDistance + r;
    const Vec eye = snapped - d * eyeDistance;
    // Look-at, right-handed: z from the target to the eye.
    const Vec z = (eye - snapped).normalized(), x = up.cross(z).normalized(), y = z.cross(x);
    out.view = Eigen::Matrix4d::Zero();
    for (int k = 0; k < 3; ++k) {
        out.view(k, 0) = x[k];
        out.view(k, 1) = y[k];
        out.view(k, 2) = z[k];
    }
    out.view(3, 0) = -x.dot(eye);
    out.view(3, 1) = -y.dot(eye);
    out.view(3, 2) = -z.dot(eye);
    out.view(3, 3) = 1;
    // Orthographic, right-handed, 2r square, depth 0 to eyeDistance + extent.
    const double zf = eyeDistance + extent;
    out.projection = Eigen::Matrix4d::Zero();
    out.projection(0, 0) = 1 / r;
    out.projection(1, 1) = 1 / r;
    out.projection(2, 2) = 1 / (0 - zf);
    out.projection(3, 3) = 1;
    out.end = end;
    return out;
}

// Over random views, light directions and split counts: each split's light camera equals the
// double-precision reference of its steps.
TEST(StableShadowSplits, SplitCamerasMatchEigen) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    uStableShadow s;
    s.mShadowViewDistance = 2400.0f;
    s.mBackforwardViewDistance = 1500.0f;
    int compared = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const JxVector3 eye = {unit(random) * 800, 200 + std::fabs(unit(random)) * 600, unit(random) * 800, 0};
        const JxVector3 target = {unit(random) * 200, unit(random) * 50, unit(random) * 200, 0};
        const View v = cameraAt(eye, target, 10.0f, trial % 2 ? 20000.0f : 1800.0f);
        s.mLightDir = vecNormalize({unit(random), 0.3f + std::fabs(unit(random)), unit(random), 0});
        s.mShadowDistribution = 0.5f * (unit(random) + 1.0f);
        const uint32_t n = 1 + uint32_t(trial % 3);
        for (uint32_t i = 0; i < n; ++i) {
            const SplitReference ref = referenceSplit(s, v, 10.0, i, n);
            if (ref.nearBoundary) continue;
            JxMatrix44 view, projection;
            const float end = s.computeSplitCamera(&view, &projection, nullptr, v.view, v.projection, 10.0f, i, n);
            EXPECT_NEAR(end, ref.end, 1e-4 * ref.end + 1e-3) << trial << " split " << i;
            const Eigen::Matrix4d gotView = toEigen(view), gotProjection = toEigen(projection);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    // Rotation entries to single precision; the translation row to it relative to the
                    // eye's distance.
                    const double tolerance = r == 3 ? 2e-6 * (1 + std::fabs(ref.view(r, c))) + 2e-3 : 2e-5;
                    EXPECT_NEAR(gotView(r, c), ref.view(r, c), tolerance) << trial << " split " << i << " view " << r << c;
                    EXPECT_NEAR(gotProjection(r, c), ref.projection(r, c), 1e-5 * (1 + std::fabs(ref.projection(r, c))))
                        << trial << " split " << i << " projection " << r << c;
                }
            ++compared;
        }
    }
    EXPECT_GT(compared, 80);
}

TEST(StableShadowShaders, ReceiverSetsByCase) {
    struct Case {
        bool cascade, smooth;
        uint32_t mode, type, pcf;
        uint32_t ids[4];
    } cases[] = {
        {true, false, 3, 1, 0, {0x5d0bf6ae, 0x5a01d6af, 0x5a01d6af, 0}},
        {false, false, 3, 1, 0, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0x4c59a691}},
        {true, true, 2, 0, 1, {0xed2046a6, 0x29e716a7, 0xd2da374e, 0xd024d68b}},
        {true, true, 3, 0, 2, {0x25edb6a4, 0x4539e6a5, 0xd2da374e, 0x6816b68e}},
        {true, false, 2, 0, 0, {0x1b35c6a2, 0x5398c6a3, 0xe2c2374d, 0x858ec688}},
        {true, false, 3, 0, 5, {0x4b2d46a0, 0x0b1b46a1, 0xe2c2374d, 0x51056686}},
        {false, false, 3, 0, 1, {0xa97eb69e, 0xada6169f, 0x56a5974c, 0xd024d68b}},
        {true, false, 1, 0, 1, {0, 0, 0xe2c2374d, 0xd024d68b}},
    };
    for (const Case& c : cases) {
        uStableShadow s;
        s.setCascadeEnable(c.cascade);
        s.setCascadeMode(c.mode);
        s.mSmoothCascade = c.smooth;
        s.mShadowMapType = c.type;
        s.mPCFType = c.pcf;
        uint32_t ids[8] = {};
        s.getReceiverShaders(ids);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(ids[k], c.ids[k]) << c.cascade << c.smooth << c.mode << c.type << k;
        EXPECT_EQ(ids[4], 0u);
        EXPECT_EQ(ids[7], 0x93bbf165u);
    }
}

class StableShadowMaps : public filter_test::FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        v = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
        d().setCamera(v.view, v.projection, JxRect{0, 0, 1280, 720}, 600.0f);
    }
    View v;
};

TEST_F(StableShadowMaps, LayoutAndTheCascadeCountClamp) {
    uStableShadow s;
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getWidth(), 512u);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 1536u);
    EXPECT_EQ(s.getMapCount(), 3u);
    s.setCascadeMode(0);
    EXPECT_EQ(s.getCascadeMode(), 1u);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 512u);
    s.setCascadeMode(9);
    EXPECT_EQ(s.getCascadeMode(), 3u);
    s.setCascadeMode(2);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 1024u);
    // One VSM split: the mip chain down to 8 texels and a blur target of the split's size.
    s.setCascadeEnable(false);
    s.setShadowMapType(1);
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getLevelCount(), 7u);
    ASSERT_NE(s.getTempMap(), nullptr);
    EXPECT_EQ(s.getTempMap()->getHeight(), 512u);
    // Cascaded VSM splits share one map and get no mip chain.
    s.setCascadeEnable(true);
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 1024u);
    EXPECT_EQ(s.mpDepthMap->getLevelCount(), 1u);
}

TEST_F(StableShadowMaps, ReceiverBlockBySplitCount) {
    const struct {
        uint32_t splits;
        float s, o[3];
    } cases[] = {{3, 0.16666667f, {0.16666667f, 0.5f, 0.8333334f}}, {2, 0.25f, {0.25f, 0.75f, 1.25f}}};
    for (const auto& c : cases) {
        uStableShadow s;
        s.mShadowViewDistance = 3000.0f;
        s.setCascadeMode(c.splits);
        float b[92] = {};
        s.fillReceiverConstants(&d(), b, false);
        float ends[3];
        for (uint32_t i = 0; i < c.splits; ++i) ends[i] = splitEnd(s, v, i, c.splits, d().getNearClip());
        EXPECT_EQ(b[8], ends[0]);
        EXPECT_EQ(b[9], ends[1]);
        EXPECT_EQ(b[10], ends[c.splits - 1]);
        EXPECT_EQ(b[11], 1.0f / 3000.0f);
        for (uint32_t k = 0; k < 3; ++k) {
            JxMatrix44 view, projection;
            s.computeSplitCamera(&view, &projection, nullptr, &d(), std::min(k, c.splits - 1), c.splits);
            const JxMatrix44 t = shadowTextureMatrix(view, projection, c.s, c.o[k]);
            for (int r = 0; r < 4; ++r)
                for (int q = 0; q < 4; ++q) EXPECT_EQ(b[12 + 16 * k + 4 * r + q], t.m[r][q]) << c.splits << k;
        }
    }
    // No view distance: only the light direction (no infinite reciprocal), and nothing drawn.
    uStableShadow none;
    none.mShadowViewDistance = 0.0f;
    float b[92] = {};
    none.fillReceiverConstants(&d(), b, false);
    EXPECT_EQ(b[6], -1.0f);
    EXPECT_EQ(b[11], 0.0f);
    EXPECT_EQ(b[12], 0.0f);
    EXPECT_FALSE(none.isDrawable());
}

TEST_F(StableShadowMaps, TheCasterCropTightensCullingAndSetsTheScissor) {
    // VSM splits reach from 0.9 of their start to their end: inside the split's sphere.
    uStableShadow s;
    s.mLightDir = vecNormalize({0.2f, 1.0f, 0.1f, 0});
    s.mShadowMapType = 1;
    JxMatrix44 view, projection;
    uStableShadow::CornerSet corners{};
    s.computeSplitCamera(&view, &projection, &corners, &d(), 1, 3);
    d().setCamera(view, projection, JxRect{0, 512, 512, 1024}, 100.0f);
    const std::vector<float> before(d().getFrustumBlock(), d().getFrustumBlock() + 24);
    s.cropCasterRegion(&d(), &corners);
    const std::vector<float> after(d().getFrustumBlock(), d().getFrustumBlock() + 24);
    EXPECT_NE(before, after);
    // Every corner stays inside the tightened planes.
    for (const JxVector4& p : corners.p) {
        const JxMatrix44 toWorld = inverse(view);
        const JxVector3 w = transformPoint(toWorld, {p.x, p.y, p.z, 0});
        for (int k = 0; k < 6; ++k) {
            const float* pl = &after[size_t(4 * k)];
            EXPECT_GE(pl[0] * w.x + pl[1] * w.y + pl[2] * w.z + pl[3], -1e-2f) << k;
        }
    }
    // The scissor lies within the split's viewport.
    const uint32_t* core = d().getState().core;
    const int32_t l = int32_t(core[cDraw::kScissor]), t = int32_t(core[cDraw::kScissor + 1]);
    const int32_t r = int32_t(core[cDraw::kScissor + 2]), b = int32_t(core[cDraw::kScissor + 3]);
    EXPECT_GE(l, 0);
    EXPECT_GE(t, 512);
    EXPECT_LE(r, 512);
    // The 6-texel margin of VSM maps at most round the corners' rectangle.
    EXPECT_TRUE(l > 0 || t > 512 || r < 512 || b < 1024);
    EXPECT_LE(b, 1024);
    EXPECT_LT(l, r);
    EXPECT_LT(t, b);
    // Without a corner set nothing changes.
    s.cropCasterRegion(&d(), nullptr);
    EXPECT_EQ(std::vector<float>(d().getFrustumBlock(), d().getFrustumBlock() + 24), after);
}

// The split corner set, taken back to the camera's view space: the near points lie at the
// split's start (0.9 of it for smoothed or VSM splits, whose caster regions overlap the split
// before), the far points at the end of the view distance, or at the split's end for VSM maps.
TEST(StableShadowSplits, CornerSetsReachBackForSmoothAndVsmSplits) {
    // The far points cut at the view distance lie at depth 10 + (4000 / 20000) x 19990 = 4008
    // (see above): the fractions are shares of the 3998 from the near points to them.
    const View v = cameraAt({0, 300, 600, 0}, {0, 0, 0, 0});
    const float nearClip = 10.0f, far = 4000.0f, range = 0.2f * (20000.0f - nearClip);
    const struct {
        uint32_t mapType;
        bool smooth;
        float nearDepth, farDepth;
    } cases[] = {
        {0, false, nearClip + range / 3, nearClip + range},
        {0, true, nearClip + range * 0.3f, nearClip + range},
        {1, false, nearClip + range * 0.3f, nearClip + range * 2 / 3},
    };
    for (const auto& c : cases) {
        uStableShadow s;
        s.mLightDir = vecNormalize({0.2f, 1.0f, 0.1f, 0});
        s.mShadowViewDistance = far;
        s.mShadowDistribution = 1.0f;  // uniform splits: split 1 of 3 runs from 1/3 to 2/3 of the range
        s.mShadowMapType = c.mapType;
        s.mSmoothCascade = c.smooth;
        JxMatrix44 view, projection;
        uStableShadow::CornerSet corners{};
        s.computeSplitCamera(&view, &projection, &corners, v.view, v.projection, nearClip, 1, 3);
        const JxMatrix44 lightToCamera = multiply(inverse(view), v.view);
        for (int k = 0; k < 8; ++k) {
            const JxVector4& p = corners.p[k];
            const JxVector3 q = transformPoint(lightToCamera, {p.x, p.y, p.z, 0});
            EXPECT_NEAR(-q.z, k < 4 ? c.nearDepth : c.farDepth, 0.05f)
                << "type " << c.mapType << " smooth " << c.smooth << " corner " << k;
        }
    }
}

// The caster crop with a corner set worked out by hand: an orthographic light camera 200 wide
// (x and y -100..100 in light view space) and corners spanning x -51..31, y -21..41. The
// culling planes close in on the corners' rectangle, and the scissor is the corners' rectangle
// in the split's viewport (0, 512)-(512, 1024), widened by 2 texels (6 for VSM maps):
// x: 256 x (0.49, 1.31) = (125.44, 335.36); y: 512 + 256 x (1 - 0.41, 1 + 0.21) = (663.04, 821.76).
TEST_F(StableShadowMaps, TheCasterCropOfAHandMadeCornerSet) {
    for (const uint32_t type : {0u, 1u}) {
        SCOPED_TRACE(type);
        uStableShadow s;
        s.mShadowMapType = type;
        JxMatrix44 projection;
        setOrthoRH(projection, 200.0f, 200.0f, 0.0f, 1000.0f);
        d().setCamera(JxMatrix44::identity(), projection, JxRect{0, 512, 512, 1024}, 100.0f);
        uStableShadow::CornerSet corners{};
        for (int k = 0; k < 8; ++k)
            corners.p[k] = {(k & 1) ? 31.0f : -51.0f, (k & 2) ? 41.0f : -21.0f, k < 4 ? -100.0f : -500.0f, 0.0f};
        s.cropCasterRegion(&d(), &corners);
        const struct {
            JxVector3 at;
            bool kept;
        } spheres[] = {
            {{29, 0, -300, 0}, true},  {{34, 0, -300, 0}, false}, {{-49, 0, -300, 0}, true},
            {{-54, 0, -300, 0}, false}, {{0, 39, -300, 0}, true},  {{0, 44, -300, 0}, false},
            {{0, -19, -300, 0}, true}, {{0, -24, -300, 0}, false},
        };
        for (const auto& c : spheres)
            EXPECT_EQ(d().cullSphere(c.at, 1.0f) != -1, c.kept) << c.at.x << " " << c.at.y;
        const uint32_t* core = d().getState().core;
        const int32_t m = type == 1 ? 6 : 2;
        EXPECT_EQ(int32_t(core[cDraw::kScissor]), 125 - m);
        EXPECT_EQ(int32_t(core[cDraw::kScissor + 1]), 663 - m);
        EXPECT_EQ(int32_t(core[cDraw::kScissor + 2]), 335 + m);
        EXPECT_EQ(int32_t(core[cDraw::kScissor + 3]), 821 + m);
    }
}

}  // namespace

// A context without a camera (a pass drawn before any camera is set): the directional shadows
// that follow the camera give their receivers the light's direction only and draw no map.
class DirectionalShadowsWithoutACamera : public filter_test::FilterFixture {};

TEST_F(DirectionalShadowsWithoutACamera, ReceiversGetTheLightDirectionAndNoMapIsDrawn) {
    ASSERT_EQ(d().getViewMatrix(), nullptr);
    uStableShadow stable;
    stable.mShadowViewDistance = 3000.0f;
    stable.setCascadeMode(3);
    ASSERT_TRUE(stable.isDrawable());
    uLightSpaceShadow lightSpace;
    lightSpace.setCascadeEnable(true);
    for (uShadow* s : {static_cast<uShadow*>(&stable), static_cast<uShadow*>(&lightSpace)}) {
        float b[92];
        std::fill(b, b + 92, 7.0f);
        s->fillReceiverConstants(&d(), b, true);
        EXPECT_EQ(b[6], -1.0f) << s->getDTI()->getName();
        EXPECT_EQ(b[12], 7.0f) << "no split matrix written";
        const uint32_t before = d().getTotalEntryCount();
        s->drawMaps(&d());
        EXPECT_EQ(d().getTotalEntryCount(), before) << s->getDTI()->getName();
    }
}
