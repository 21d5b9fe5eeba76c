// The ambient-occlusion filter drawn whole on the software device: every pass finds its program
// (no draw refused, every resolution scheme, with and without the bounce term); a plane facing
// the camera stays open; the crease where a box stands on a floor is darker than the open floor;
// the linear depth and the intensity table against their formulas; the mask and bounce
// composites against a per-pixel reference from the term maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/render/draw_context.h"
#include "engine/scene/ambient_occlusion_filter.h"
#include "engine/scene/filter5_golden_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_filter6_programs.h"

namespace {

using gpu::Rgba8;

class OcclusionPrograms : public filter5_test::Filter5Fixture {
protected:
    void SetUp() override {
        Filter5Fixture::SetUp();
        if (HasFatalFailure()) return;
        mMask = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageRenderTarget, 0,
                                       nullptr, nullptr);
        ASSERT_NE(mMask, nullptr);
        mSavedMask = mScene->mpAmbientMask;
        mScene->mpAmbientMask = mMask;
        setPerspectiveFovRH(mProj, 10.0f, 10000.0f, 1.0f, float(kW) / float(kH));
    }
    void TearDown() override {
        if (mScene && mMask) mScene->mpAmbientMask = mSavedMask;
        if (mMask) mMask->release();
        if (mScene && mOwnDepth) mScene->mpDepthTexture = mDepth;
        if (mOwnDepth) mOwnDepth->release();
        Filter5Fixture::TearDown();
    }
    // The device depth of a point at distance `t` in front of the fixture's camera.
    float deviceDepth(float t) const {
        const float vz = -t;
        const float z = vz * mProj.m[2][2] + mProj.m[3][2], w = vz * mProj.m[2][3] + mProj.m[3][3];
        return z / w;
    }
    // The scene depth replaced by `depth` (kW x kH device depths).
    void useDepth(const std::vector<float>& depth) {
        if (mOwnDepth) mOwnDepth->release();
        mOwnDepth = nDraw::Texture::init2D(kW, kH, 1, 1, 14, nDraw::Buffer::kUsageManaged, 0, nullptr, depth.data());
        ASSERT_NE(mOwnDepth, nullptr);
        mScene->mpDepthTexture = mOwnDepth;
    }
    // The ambient mask after the filter's draw (cleared to 0 first); the draws it refused.
    std::vector<Rgba8> maskAfter(uAmbientOcclusionFilter& f, uint32_t* refused, std::vector<Rgba8>* frameBytes = nullptr) {
        const auto shown = frame(21, [&](cDraw& d) {
            // The mask cleared in a pass before the occlusion's own.
            d.setScenePass(5, false);
            d.pushState(false);
            d.setRenderTarget(mMask->getRenderTargetView(0), nullptr, 0);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            d.clear(15, clear, 1.0f, 0);
            d.popState(false);
            d.setScenePass(21, false);
            d.setViewport(0, 0, int32_t(kW), int32_t(kH));
            const uint32_t before = d.getRefusedDraws();
            f.draw(&d);
            *refused = d.getRefusedDraws() - before;
        });
        if (frameBytes) *frameBytes = shown;
        return gpu::test::pixelsOf(*mMask->getDeviceTexture().tex2D->level(0));
    }
    // Camera at the origin looking along -z; a floor at y = -10, a box from x -8 to 8, z -70 to
    // -60, up to y = -2, standing on it. Each pixel's ray is cast against both.
    std::vector<float> creaseDepth() const {
        const float kx = 1.0f / mProj.m[0][0], ky = 1.0f / mProj.m[1][1];
        std::vector<float> depth(size_t(kW) * kH, 1.0f);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float rx = (2.0f * (float(x) + 0.5f) / kW - 1.0f) * kx;
                const float ry = (1.0f - 2.0f * (float(y) + 0.5f) / kH) * ky;
                float t = INFINITY;  // distance along -z
                if (ry < 0.0f) t = -10.0f / ry;
                // The box's front face at z = -60, its top at y = -2.
                const float fx = rx * 60.0f, fy = ry * 60.0f;
                if (std::fabs(fx) <= 8.0f && fy >= -10.0f && fy <= -2.0f) t = std::min(t, 60.0f);
                if (ry < 0.0f) {
                    const float tt = -2.0f / ry;
                    if (tt >= 60.0f && tt <= 70.0f && std::fabs(rx * tt) <= 8.0f) t = std::min(t, tt);
                }
                if (std::isfinite(t)) depth[size_t(y) * kW + x] = deviceDepth(t);
            }
        return depth;
    }
    nDraw::Texture* mMask = nullptr;
    nDraw::Texture* mSavedMask = nullptr;
    nDraw::Texture* mOwnDepth = nullptr;
    JxMatrix44 mProj;
};

TEST_F(OcclusionPrograms, EverySchemeFindsItsPrograms) {
    for (uint32_t scheme = 0; scheme <= 4; ++scheme)
        for (bool bounce : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scheme " << scheme << " bounce " << bounce);
            uAmbientOcclusionFilter f;
            f.setResolution(scheme);
            f.setIndirectBounce(bounce);
            uint32_t refused = 99;
            const auto mask = maskAfter(f, &refused);
            EXPECT_EQ(refused, 0u);
            ASSERT_EQ(mask.size(), size_t(kW) * kH);
        }
}

TEST_F(OcclusionPrograms, PlaneFacingTheCameraIsOpen) {
    useDepth(std::vector<float>(size_t(kW) * kH, deviceDepth(60.0f)));
    for (uint32_t scheme : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(scheme);
        uAmbientOcclusionFilter f;
        f.setResolution(scheme);
        uint32_t refused = 99;
        const auto mask = maskAfter(f, &refused);
        EXPECT_EQ(refused, 0u);
        int lowest = 255;
        size_t where = 0;
        for (size_t i = 0; i < mask.size(); ++i)
            if (int(mask[i].r) < lowest) lowest = int(mask[i].r), where = i;
        EXPECT_GE(lowest, 254) << "at (" << where % kW << ", " << where / kW << ")";
    }
}

TEST_F(OcclusionPrograms, CreaseOfABoxOnTheFloorIsDarker) {
    useDepth(creaseDepth());
    const float ky = 1.0f / mProj.m[1][1];
    uAmbientOcclusionFilter f;
    f.setResolution(0);
    f.mLocalSpaceOccRadius = 12.0f;
    f.mGlobalSpaceOccRadius = 24.0f;
    f.mMaxRadius = 1.0f;  // the radii, not the screen limit, set the reach
    uint32_t refused = 99;
    const auto mask = maskAfter(f, &refused);
    EXPECT_EQ(refused, 0u);
    // The floor row just below the box's foot, at the centre and far to the side.
    auto rowOfDistance = [&](float t) {
        const float ry = -10.0f / t;
        return uint32_t(std::floor((1.0f - ry / ky) * 0.5f * kH));
    };
    const uint32_t crease = rowOfDistance(59.0f), open = rowOfDistance(30.0f);
    ASSERT_LT(crease, kH);
    ASSERT_LT(open, kH);
    const int atCrease = mask[size_t(crease) * kW + kW / 2].r;
    const int openFloor = mask[size_t(open) * kW + kW / 2].r;
    const int side = mask[size_t(crease) * kW + 2].r;
    EXPECT_LT(atCrease + 20, openFloor) << "crease row " << crease << ", open row " << open;
    EXPECT_LT(atCrease + 20, side);
    EXPECT_GE(openFloor, 240);
}

TEST(OcclusionProgramFormulas, LinearDepthInvertsTheProjection) {
    for (bool rightHanded : {true, false}) {
        JxMatrix44 p;
        if (rightHanded)
            setPerspectiveFovRH(p, 0.5f, 500.0f, 1.0f, 1.5f);
        else
            setPerspectiveFovLH(p, 0.5f, 500.0f, 1.0f, 1.5f);
        for (float t : {0.5f, 1.0f, 7.0f, 60.0f, 499.0f}) {
            const float vz = rightHanded ? -t : t;
            const float z = (vz * p.m[2][2] + p.m[3][2]) / (vz * p.m[2][3] + p.m[3][3]);
            const float rows[4][4] = {{p.m[0][0], p.m[0][1], p.m[0][2], p.m[0][3]},
                                      {p.m[1][0], p.m[1][1], p.m[1][2], p.m[1][3]},
                                      {p.m[2][0], p.m[2][1], p.m[2][2], p.m[2][3]},
                                      {p.m[3][0], p.m[3][1], p.m[3][2], p.m[3][3]}};
            EXPECT_NEAR(gpu::occlusionLinearDepth(rows, z), t, 2e-3f * t) << rightHanded << " " << t;
        }
    }
}

TEST(OcclusionProgramFormulas, IntensityTableFallsFromOne) {
    EXPECT_FLOAT_EQ(gpu::occlusionTableValue(0, 0.2f), 1.0f);
    EXPECT_NEAR(gpu::occlusionTableValue(51, 0.2f), std::exp(-0.5f), 1e-5f);
    EXPECT_LT(gpu::occlusionTableValue(255, 0.2f), 1e-5f);
    // A deviation of 0 or not a number keeps only equal intensities.
    for (float s : {0.0f, -1.0f, NAN}) {
        EXPECT_EQ(gpu::occlusionTableValue(0, s), 1.0f);
        EXPECT_EQ(gpu::occlusionTableValue(1, s), 0.0f);
    }
}

// Golden of the box on the floor: the ambient mask (the visibility as grey), the crease a band
// of grey at the box's foot.
TEST_F(OcclusionPrograms, BoxOnTheFloorGolden) {
    useDepth(creaseDepth());
    uAmbientOcclusionFilter f;
    f.setResolution(3);
    f.mLocalSpaceOccRadius = 12.0f;
    f.mGlobalSpaceOccRadius = 24.0f;
    uint32_t refused = 99;
    const auto mask = maskAfter(f, &refused);
    EXPECT_EQ(refused, 0u);
    std::vector<Rgba8> grey(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) grey[i] = Rgba8{mask[i].r, mask[i].r, mask[i].r, 255};
    gpu::test::expectMatchesGolden("filter_occlusion_mask.png", grey, kW, kH, 1);
}

}  // namespace

namespace {

// The picture's quarter-size copy as a frame's reduction fills it: 4 x 4 texels averaged.
nDraw::Texture* quarterPicture(const filter5_test::RefImage& picture, uint32_t w, uint32_t h) {
    const uint32_t qw = w / 4, qh = h / 4;
    std::vector<uint8_t> bytes(size_t(qw) * qh * 4);
    for (uint32_t y = 0; y < qh; ++y)
        for (uint32_t x = 0; x < qw; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (uint32_t j = 0; j < 16; ++j) {
                const filter5_test::Colour& c = picture.at(4 * x + j % 4, 4 * y + j / 4);
                for (int k = 0; k < 3; ++k) sum[k] += c[k];
            }
            uint8_t* t = &bytes[(size_t(y) * qw + x) * 4];
            for (int k = 0; k < 3; ++k)
                t[2 - k] = uint8_t(std::lround(255.0f * std::clamp(sum[k] / 16.0f, 0.0f, 1.0f)));
            t[3] = 255;
        }
    return nDraw::Texture::init2D(qw, qh, 1, 1, nDraw::kFormatA8R8G8B8, nDraw::Buffer::kUsageManaged, 0,
                                  nullptr, bytes.data());
}

// The filter at the default scheme over the box standing on the floor, the fixture's picture as
// the scene colour, without and with the bounce term: the ambient mask (the crease darker) and
// the frame with the bounce added (the colours the box's front face and the floor reflect onto
// each other near the crease). The global bounce term reads the quarter-size scene colour, which
// a frame's reduction fills: filled here from the picture, 4 x 4 texels averaged. (Over the
// fixture's own depths, boxes facing the camera at three depths, the bounce is black, as it
// should be: no surface there faces another.)
class OcclusionBounce : public OcclusionPrograms {
protected:
    void SetUp() override {
        OcclusionPrograms::SetUp();
        if (HasFatalFailure()) return;
        mQuarter = quarterPicture(mPicture, kW, kH);
        ASSERT_NE(mQuarter, nullptr);
        mSavedQuarter = mScene->mpHDRTargetQuarter;
        mScene->mpHDRTargetQuarter = mQuarter;
    }
    void TearDown() override {
        if (mScene && mQuarter) mScene->mpHDRTargetQuarter = mSavedQuarter;
        if (mQuarter) mQuarter->release();
        OcclusionPrograms::TearDown();
    }
    nDraw::Texture* mQuarter = nullptr;
    nDraw::Texture* mSavedQuarter = nullptr;
};

TEST_F(OcclusionBounce, CompositeWithAndWithoutBounceGoldens) {
    useDepth(creaseDepth());
    std::vector<Rgba8> plainFrame, bounceFrame, plainMask, bounceMask;
    for (bool bounce : {false, true}) {
        SCOPED_TRACE(bounce);
        uAmbientOcclusionFilter f;
        f.setIndirectBounce(bounce);
        // Radii reaching from the floor in front of the box to its face (the picture is small).
        f.mLocalSpaceOccRadius = 40.0f;
        f.mGlobalSpaceOccRadius = 60.0f;
        f.mMaxRadius = 1.0f;
        // The light the occluders reflect is a small share of their colour: strengthened to be seen.
        f.mBounceIntensity = 6.0f;
        uint32_t refused = 99;
        (bounce ? bounceMask : plainMask) = maskAfter(f, &refused, bounce ? &bounceFrame : &plainFrame);
        EXPECT_EQ(refused, 0u);
    }
    ASSERT_EQ(plainFrame.size(), size_t(kW) * kH);
    ASSERT_EQ(bounceFrame.size(), plainFrame.size());
    ASSERT_EQ(bounceMask.size(), plainMask.size());
    // The mask barely depends on the bounce term (its maps are made unnamed); without the term
    // the frame is the picture.
    EXPECT_LE(gpu::test::largestDifference(plainMask, bounceMask).largest, 2);
    EXPECT_EQ(gpu::test::largestDifference(plainFrame, bytesOfImage(mPicture)).largest, 0);
    // The bounce only adds light, plainly, and more of it (a pixel on average) where the mask is
    // occluded than where it is open.
    uint32_t brighter = 0, darker = 0, occludedCount = 0, openCount = 0;
    double occludedAdd = 0.0, openAdd = 0.0;
    int most = 0;
    for (size_t i = 0; i < plainFrame.size(); ++i) {
        const int add = int(bounceFrame[i].r) + bounceFrame[i].g + bounceFrame[i].b - plainFrame[i].r -
                        plainFrame[i].g - plainFrame[i].b;
        if (add < 0) ++darker;
        if (add > 0) ++brighter;
        if (plainMask[i].r < 250) {
            occludedAdd += add;
            ++occludedCount;
        } else {
            openAdd += add;
            ++openCount;
        }
        most = std::max(most, add);
    }
    EXPECT_EQ(darker, 0u);
    EXPECT_GT(brighter, plainFrame.size() / 200);
    EXPECT_GE(most, 20);
    ASSERT_GT(occludedCount, 0u);
    ASSERT_GT(openCount, 0u);
    EXPECT_GT(occludedAdd / occludedCount, openAdd / openCount);
    std::vector<Rgba8> grey(plainMask.size());
    for (size_t i = 0; i < plainMask.size(); ++i) grey[i] = Rgba8{plainMask[i].r, plainMask[i].r, plainMask[i].r, 255};
    gpu::test::expectMatchesGolden("filter_occlusion_crease_mask.png", grey, kW, kH, 1);
    gpu::test::expectMatchesGolden("filter_occlusion_crease_bounce.png", bounceFrame, kW, kH, 1);
}

}  // namespace

namespace {

// The last stage of each composite against a per-pixel reference from the term maps the filter
// left (read back, 8-bit): the ambient mask saturate(1 - I (1 - L G)) of the local and global
// visibilities read bilinearly at the pixel (1 where nothing was drawn), and the bounce light
// b (L + G) / 2 of the two bounce maps added over the frame. (The terms themselves are checked
// by their goldens and the formula tests above, not by this reference.)
TEST_F(OcclusionBounce, CompositesAgainstTheTermMaps) {
    useDepth(creaseDepth());
    const std::vector<float> depth = creaseDepth();
    auto image = [](const nDraw::Texture* t) {
        filter5_test::RefImage img(t->getWidth(), t->getHeight());
        const auto px = gpu::test::pixelsOf(*t->getDeviceTexture().tex2D->level(0));
        for (size_t i = 0; i < px.size() && i < img.px.size(); ++i)
            img.px[i] = {px[i].r / 255.0f, px[i].g / 255.0f, px[i].b / 255.0f, px[i].a / 255.0f};
        return img;
    };
    std::vector<Rgba8> plainFrame;
    for (bool bounce : {false, true}) {
        SCOPED_TRACE(bounce);
        uAmbientOcclusionFilter f;
        f.setIndirectBounce(bounce);
        f.mLocalSpaceOccRadius = 40.0f;
        f.mGlobalSpaceOccRadius = 60.0f;
        f.mMaxRadius = 1.0f;
        f.mIntensity = 0.8f;
        f.mBounceIntensity = 8.0f;
        uint32_t refused = 99;
        std::vector<Rgba8> shown;
        const auto mask = maskAfter(f, &refused, &shown);
        EXPECT_EQ(refused, 0u);
        ASSERT_EQ(mask.size(), size_t(kW) * kH);
        const filter5_test::RefImage local = image(f.mpLocalSpaceMap), global = image(f.mpGlobalSpaceMap);
        std::vector<Rgba8> want(mask.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
                const size_t i = size_t(y) * kW + x;
                if (!bounce) {
                    const double l = local.sample(u, v)[0], g = global.sample(u, v)[0];
                    const double a = depth[i] < 1.0f ? std::clamp(1.0 - f.mIntensity * (1.0 - l * g), 0.0, 1.0) : 1.0;
                    want[i] = filter5_test::bytesOf({float(a), float(a), float(a), float(a)});
                } else {
                    filter5_test::Colour c{plainFrame[i].r / 255.0f, plainFrame[i].g / 255.0f,
                                           plainFrame[i].b / 255.0f, plainFrame[i].a / 255.0f};
                    for (int k = 0; k < 3; ++k)
                        c[k] += float(f.mBounceIntensity * (local.sample(u, v)[k] + global.sample(u, v)[k]) / 2.0);
                    want[i] = filter5_test::bytesOf(c);
                }
            }
        if (!bounce) {
            // Only the mask's first channel is written; compare it in all three.
            std::vector<Rgba8> red(mask.size());
            for (size_t i = 0; i < mask.size(); ++i) red[i] = Rgba8{mask[i].r, mask[i].r, mask[i].r, 255};
            filter5_test::expectNearReference(red, want, kW, 2);
            uint8_t darkest = 255;
            for (const Rgba8& c : red) darkest = std::min(darkest, c.r);
            EXPECT_LT(darkest, 230);  // the crease is occluded
            plainFrame = shown;
        } else {
            filter5_test::expectNearReference(shown, want, kW, 2);
            EXPECT_GT(filter5_test::largestColourDifference(shown, plainFrame), 10);
        }
    }
}

}  // namespace

namespace {

// The normal passes of the default scheme (local maps at half size, global at a quarter) over
// the crease fixture (the shared fixture's boxes face the camera flat: their occlusion is 0 and
// their normals all alike), each against a per-pixel reference in double from the linear depth
// map the pass before left (read back): the neighbour differing least on each axis, the cross
// product turned towards the camera, 8-bit, within 2 steps.
class OcclusionTermPasses : public OcclusionPrograms {
protected:
    struct Map {
        uint32_t w = 0, h = 0;
        std::vector<double> v[4];
        double at(int32_t x, int32_t y, int k = 0) const {
            x = std::clamp(x, 0, int32_t(w) - 1);
            y = std::clamp(y, 0, int32_t(h) - 1);
            return v[k][size_t(y) * w + uint32_t(x)];
        }
    };
    static Map floatsOf(const nDraw::Texture* t) {
        Map m;
        const gpu::Surface& s = *t->getDeviceTexture().tex2D->level(0);
        m.w = s.width();
        m.h = s.height();
        m.v[0].resize(size_t(m.w) * m.h);
        for (uint32_t y = 0; y < m.h; ++y)
            for (uint32_t x = 0; x < m.w; ++x) {
                float f;
                std::memcpy(&f, s.bits() + size_t(y) * s.pitch() + size_t(x) * 4, 4);
                m.v[0][size_t(y) * m.w + x] = f;
            }
        return m;
    }
    static Map bytesOf(const nDraw::Texture* t) {
        Map m;
        m.w = t->getWidth();
        m.h = t->getHeight();
        const auto px = gpu::test::pixelsOf(*t->getDeviceTexture().tex2D->level(0));
        for (int k = 0; k < 4; ++k) m.v[k].resize(px.size());
        for (size_t i = 0; i < px.size(); ++i) {
            m.v[0][i] = px[i].r / 255.0;
            m.v[1][i] = px[i].g / 255.0;
            m.v[2][i] = px[i].b / 255.0;
            m.v[3][i] = px[i].a / 255.0;
        }
        return m;
    }
    // The largest difference in 8-bit steps between a map and a reference in 0..1 (channels k).
    static int worstSteps(const Map& got, const Map& want, int channels, uint32_t* where) {
        int worst = 0;
        for (size_t i = 0; i < got.v[0].size(); ++i)
            for (int k = 0; k < channels; ++k) {
                const int a = int(std::lround(got.v[k][i] * 255.0));
                const int b = int(std::lround(std::clamp(want.v[k][i], 0.0, 1.0) * 255.0));
                if (std::abs(a - b) > worst) {
                    worst = std::abs(a - b);
                    *where = uint32_t(i);
                }
            }
        return worst;
    }
    // The view position at (u, v) and depth d: kx = -1 / P00, ky = -1 / P11
    // (the camera looks along -z; the depth counts forward).
    void position(double u, double v, double d, double p[3]) const {
        const double kx = -1.0 / mProj.m[0][0], ky = -1.0 / mProj.m[1][1];
        p[0] = (2 * u - 1) * kx * d;
        p[1] = (1 - 2 * v) * ky * d;
        p[2] = d;
    }
    Map normals(const Map& depth) const {
        Map m;
        m.w = depth.w;
        m.h = depth.h;
        for (int k = 0; k < 4; ++k) m.v[k].resize(size_t(m.w) * m.h);
        for (uint32_t y = 0; y < m.h; ++y)
            for (uint32_t x = 0; x < m.w; ++x) {
                const size_t i = size_t(y) * m.w + x;
                const double d = depth.at(int32_t(x), int32_t(y));
                double n[3] = {0, 0, -1};
                if (d > 0) {
                    const double u = (x + 0.5) / m.w, v = (y + 0.5) / m.h;
                    double p[3], dx[3], dy[3];
                    position(u, v, d, p);
                    auto side = [&](int sx, int sy, double delta[3]) {
                        const double a = depth.at(int32_t(x) + sx, int32_t(y) + sy);
                        const double b = depth.at(int32_t(x) - sx, int32_t(y) - sy);
                        const bool forward = std::fabs(a - d) <= std::fabs(b - d) || !(b > 0);
                        const int s = forward ? 1 : -1;
                        double q[3];
                        position((x + s * sx + 0.5) / m.w, (y + s * sy + 0.5) / m.h, forward ? a : b, q);
                        for (int k = 0; k < 3; ++k) delta[k] = s * (q[k] - p[k]);
                    };
                    side(1, 0, dx);
                    side(0, 1, dy);
                    n[0] = dy[1] * dx[2] - dy[2] * dx[1];
                    n[1] = dy[2] * dx[0] - dy[0] * dx[2];
                    n[2] = dy[0] * dx[1] - dy[1] * dx[0];
                    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    if (l > 0)
                        for (double& c : n) c /= l;
                    if (n[0] * p[0] + n[1] * p[1] + n[2] * p[2] > 0)
                        for (double& c : n) c = -c;
                    for (int k = 0; k < 3; ++k) m.v[k][i] = 0.5 + 0.5 * n[k];
                } else {
                    m.v[0][i] = m.v[1][i] = 0.5;
                    m.v[2][i] = 0.0;
                }
                m.v[3][i] = 1.0;
            }
        return m;
    }
};

TEST_F(OcclusionTermPasses, NormalsAgainstTheLinearDepths) {
    useDepth(creaseDepth());
    uAmbientOcclusionFilter f;
    f.mLocalSpaceOccRadius = 40.0f;
    f.mGlobalSpaceOccRadius = 60.0f;
    f.mMaxRadius = 1.0f;
    uint32_t refused = 99;
    maskAfter(f, &refused);
    EXPECT_EQ(refused, 0u);
    const Map local = floatsOf(f.mpLocalLinearDepthMap), global = floatsOf(f.mpGlobalLinearDepthMap);
    ASSERT_EQ(local.w, kW / 2);
    ASSERT_EQ(global.w, kW / 4);
    // The normals.
    uint32_t where = 0;
    for (const auto& [map, depth] : {std::pair{f.mpLocalNormalMap, &local}, std::pair{f.mpGlobalNormalMap, &global}}) {
        const Map got = bytesOf(map), want = normals(*depth);
        EXPECT_LE(worstSteps(got, want, 3, &where), 2) << "normals at " << where % got.w << ", " << where / got.w;
        // Both surfaces show: the floor's normals along the vertical (its sign follows the
        // view's axes, the y axis downwards here), the box's front face's towards the camera.
        uint32_t up = 0, facing = 0;
        for (size_t i = 0; i < got.v[0].size(); ++i) {
            if (std::fabs(got.v[1][i] - 0.5) > 0.45) ++up;
            if (got.v[2][i] < 0.05 && std::fabs(got.v[1][i] - 0.5) < 0.05) ++facing;
        }
        EXPECT_GT(up, got.v[0].size() / 8);
        EXPECT_GT(facing, 0u);
    }
}

}  // namespace

namespace {

// The reduced linear depths of the default scheme over a depth that differs from pixel to pixel:
// texel (x, y) of the local map is the nearest of scene pixels 2x, 2x + 1 by 2y, 2y + 1 (every
// texel drawn, the first row and column too), texel (x, y) of the global map the nearest of local
// texels 2x, 2x + 1 by 2y, 2y + 1.
TEST_F(OcclusionTermPasses, ReducedDepthsCoverTheirBlocks) {
    std::vector<float> device(size_t(kW) * kH);
    std::vector<double> distance(device.size());
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            distance[i] = 20.0 + double((x * 7 + y * 13) % 17) + 0.25 * double((x * 5 + y * 3) % 4);
            device[i] = deviceDepth(float(distance[i]));
        }
    useDepth(device);
    uAmbientOcclusionFilter f;
    uint32_t refused = 99;
    maskAfter(f, &refused);
    EXPECT_EQ(refused, 0u);
    const Map local = floatsOf(f.mpLocalLinearDepthMap), global = floatsOf(f.mpGlobalLinearDepthMap);
    ASSERT_EQ(local.w, kW / 2);
    ASSERT_EQ(local.h, kH / 2);
    ASSERT_EQ(global.w, kW / 4);
    ASSERT_EQ(global.h, kH / 4);
    for (uint32_t y = 0; y < local.h; ++y)
        for (uint32_t x = 0; x < local.w; ++x) {
            double want = INFINITY;
            for (uint32_t j = 0; j < 4; ++j) want = std::min(want, distance[size_t(2 * y + j / 2) * kW + 2 * x + j % 2]);
            ASSERT_NEAR(local.at(int32_t(x), int32_t(y)), want, 1e-3 * want) << "local " << x << ", " << y;
        }
    for (uint32_t y = 0; y < global.h; ++y)
        for (uint32_t x = 0; x < global.w; ++x) {
            double want = INFINITY;
            for (uint32_t j = 0; j < 4; ++j)
                want = std::min(want, local.at(int32_t(2 * x + j % 2), int32_t(2 * y + j / 2)));
            ASSERT_NEAR(global.at(int32_t(x), int32_t(y)), want, 1e-5 * want) << "global " << x << ", " << y;
        }
}

}  // namespace

namespace {

// The whole chain of the default scheme over the crease fixture against a per-pixel reference in
// double computed from the scene depth alone: the reduced linear depths (the nearest of each 2 x 2
// block), the normals, the kernel's occlusion, the two blurs with the depth-aware weight read from
// the 8-bit intensity table, and the mask composite. Each 8-bit map of the chain (normals,
// occlusion, blur scratch, blurred map, intensity table) is rounded as the device stores it,
// v x 255 + 0.5 truncated, so the reference reads what the next pass reads.
class OcclusionChain : public OcclusionTermPasses {
protected:
    static double stored(double v) {
        return std::floor(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5) / 255.0;
    }
    static Map sized(uint32_t w, uint32_t h, int channels) {
        Map m;
        m.w = w;
        m.h = h;
        for (int k = 0; k < channels; ++k) m.v[k].assign(size_t(w) * h, 0.0);
        return m;
    }
    // The nearest of each 2 x 2 block.
    static Map reduced(const Map& s) {
        Map m = sized(s.w / 2, s.h / 2, 1);
        for (uint32_t y = 0; y < m.h; ++y)
            for (uint32_t x = 0; x < m.w; ++x) {
                double n = INFINITY;
                for (int j = 0; j < 4; ++j) n = std::min(n, s.at(int32_t(2 * x + j % 2), int32_t(2 * y + j / 2)));
                m.v[0][size_t(y) * m.w + x] = n;
            }
        return m;
    }
    // The depth at (u, v) blended from the four nearest texels that hold a depth.
    static double depthAt(const Map& d, double u, double v) {
        const double x = u * d.w - 0.5, y = v * d.h - 0.5;
        const double x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
        double sum = 0, weight = 0;
        for (int j = 0; j < 4; ++j) {
            const double w = ((j & 1) ? fx : 1 - fx) * ((j >> 1) ? fy : 1 - fy);
            const double t = d.at(int32_t(x0) + (j & 1), int32_t(y0) + (j >> 1));
            if (!(t > 0) || !(w > 0)) continue;
            sum += w * t;
            weight += w;
        }
        return weight > 0 ? sum / weight : 0;
    }
    // The visibility of the kernel's samples around each texel.
    // With `colour` and `bounceNormals`: the light the occluders reflect instead (rgb).
    Map occlusion(const Map& depth, const Map& normal, const uAmbientOcclusionFilter& f, double radius,
                  double fallOff, const filter5_test::RefImage* colour = nullptr,
                  const Map* bounceNormals = nullptr) const {
        Map m = sized(depth.w, depth.h, 3);
        const double kx = -1.0 / mProj.m[0][0], ky = -1.0 / mProj.m[1][1];
        const double pixel = std::fabs(2 * kx / depth.w), maxRadius = std::fabs(kx * f.mMaxRadius);
        const uint32_t n = f.mOccluderNum;
        const double rect[4] = {1.0 / depth.w, 1.0 / depth.h, (depth.w - 1.0) / depth.w, (depth.h - 1.0) / depth.h};
        for (uint32_t y = 0; y < m.h; ++y)
            for (uint32_t x = 0; x < m.w; ++x) {
                const double u = (x + 0.5) / m.w, v = (y + 0.5) / m.h, d = depth.at(int32_t(x), int32_t(y));
                double p[3], nn[3];
                position(u, v, d, p);
                for (int k = 0; k < 3; ++k) nn[k] = 2 * normal.at(int32_t(x), int32_t(y), k) - 1;
                const double l = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
                for (double& c : nn) c /= l;
                const double up[3] = {std::fabs(nn[1]) < 0.9 ? 0.0 : 1.0, std::fabs(nn[1]) < 0.9 ? 1.0 : 0.0, 0.0};
                double t[3] = {up[1] * nn[2] - up[2] * nn[1], up[2] * nn[0] - up[0] * nn[2], up[0] * nn[1] - up[1] * nn[0]};
                const double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                for (double& c : t) c /= tl;
                const double b[3] = {nn[1] * t[2] - nn[2] * t[1], nn[2] * t[0] - nn[0] * t[2], nn[0] * t[1] - nn[1] * t[0]};
                const double reach = std::min(radius * pixel * d, maxRadius * d);
                double occluded = 0, light[3] = {0, 0, 0};
                for (uint32_t i = 0; i < n; ++i) {
                    const double s = double(i) / n, e = (60 * s + 30) * M_PI / 180, a = 5 * M_PI * s;
                    const double k[3] = {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)};
                    const double r = reach * std::pow(double(i + 1) / n, f.mOccDecayRatio);
                    double q[3], dir[3];
                    for (int j = 0; j < 3; ++j) dir[j] = t[j] * k[0] + nn[j] * k[1] + b[j] * k[2];
                    for (int j = 0; j < 3; ++j) q[j] = p[j] + r * dir[j];
                    if (!(q[2] > 0)) continue;
                    const double su = 0.5 + q[0] / (2 * kx * q[2]), sv = 0.5 - q[1] / (2 * ky * q[2]);
                    if (su < rect[0] || su > rect[2] || sv < rect[1] || sv > rect[3]) continue;
                    const double scene = depthAt(depth, su, sv);
                    if (!(scene > 0) || !(scene < q[2] - 0.001 * q[2])) continue;
                    const double gap = q[2] - scene;
                    const double o = gap <= r ? 1.0 : std::clamp(1 - (gap - r) / fallOff / r, 0.0, 1.0);
                    occluded += o;
                    if (colour) {
                        // The occluder's normal (the bounce map, point read) and colour there.
                        const int32_t bx = int32_t(std::floor(su * bounceNormals->w)), by = int32_t(std::floor(sv * bounceNormals->h));
                        double on[3];
                        for (int j = 0; j < 3; ++j) on[j] = 2 * bounceNormals->at(bx, by, j) - 1;
                        const double ol = std::sqrt(on[0] * on[0] + on[1] * on[1] + on[2] * on[2]);
                        for (double& c : on) c /= ol;
                        const double facing = std::max(0.0, -(on[0] * dir[0] + on[1] * dir[1] + on[2] * dir[2]));
                        const filter5_test::Colour& c = colour->point(float(su), float(sv));
                        for (int j = 0; j < 3; ++j) light[j] += o * facing * c[j];
                    }
                }
                for (int j = 0; j < 3; ++j)
                    m.v[j][size_t(y) * m.w + x] = colour ? stored(light[j] / n) : stored(1 - occluded / n);
            }
        return m;
    }
    // One direction of the blur: n taps of the Gaussian of `sigma`, each weighted by the table at
    // its 8-bit difference from the centre, clamped to the map's edge texels.
    static Map blur(const Map& s, bool vertical, uint32_t taps, double sigma, const double table[256]) {
        Map m = sized(s.w, s.h, 3);
        std::vector<double> g(taps);
        const int k0 = -int(taps / 2);
        double sum = 0;
        for (uint32_t i = 0; i < taps; ++i) sum += g[i] = std::exp(-double((k0 + int(i)) * (k0 + int(i))) / (2 * sigma * sigma));
        for (uint32_t y = 0; y < m.h; ++y)
            for (uint32_t x = 0; x < m.w; ++x) {
                const double centre = s.at(int32_t(x), int32_t(y));
                double total = 0, value[3] = {0, 0, 0};
                for (uint32_t i = 0; i < taps; ++i) {
                    const int j = k0 + int(i);
                    const int32_t tx = vertical ? int32_t(x) : int32_t(x) + j, ty = vertical ? int32_t(y) + j : int32_t(y);
                    const double tap = s.at(tx, ty);
                    const int diff = std::min(255, int(std::floor(std::fabs(tap - centre) * 255 + 0.5)));
                    const double w = g[i] / sum * table[diff];
                    for (int k = 0; k < 3; ++k) value[k] += w * s.at(tx, ty, k);
                    total += w;
                }
                for (int k = 0; k < 3; ++k)
                    m.v[k][size_t(y) * m.w + x] = stored(total > 0 ? value[k] / total : s.at(int32_t(x), int32_t(y), k));
            }
        return m;
    }
    // The 8-bit normals of a linear depth map (normals() above, as stored).
    Map storedNormals(const Map& depth) const {
        Map m = normals(depth);
        for (int k = 0; k < 3; ++k)
            for (double& c : m.v[k]) c = stored(c);
        return m;
    }
    // The bounce map: each texel the normalised sum of its 2 x 2 block's normals, 8-bit.
    static Map bounceNormalsOf(const Map& normal) {
        Map m = sized(normal.w / 2, normal.h / 2, 3);
        for (uint32_t y = 0; y < m.h; ++y)
            for (uint32_t x = 0; x < m.w; ++x) {
                double sum[3] = {0, 0, 0};
                for (int j = 0; j < 4; ++j) {
                    double n[3];
                    for (int k = 0; k < 3; ++k) n[k] = 2 * normal.at(int32_t(2 * x + j % 2), int32_t(2 * y + j / 2), k) - 1;
                    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (int k = 0; k < 3; ++k) sum[k] += n[k] / l;
                }
                const double l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                for (int k = 0; k < 3; ++k) m.v[k][size_t(y) * m.w + x] = stored(0.5 + 0.5 * (l > 1e-20 ? sum[k] / l : sum[k]));
            }
        return m;
    }
    static filter5_test::RefImage imageOf(const nDraw::Texture* t) {
        filter5_test::RefImage img(t->getWidth(), t->getHeight());
        const auto px = gpu::test::pixelsOf(*t->getDeviceTexture().tex2D->level(0));
        for (size_t i = 0; i < px.size() && i < img.px.size(); ++i)
            img.px[i] = {px[i].r / 255.0f, px[i].g / 255.0f, px[i].b / 255.0f, px[i].a / 255.0f};
        return img;
    }
    struct Chain {
        Map localDepth, globalDepth, localNormal, globalNormal, localOcclusion, globalOcclusion, localScratch,
            globalScratch, local, global;
        std::vector<Rgba8> mask;
        // With the bounce term: the bounce light maps after their blurs, and the frame with it added.
        Map localLight, globalLight;
        std::vector<Rgba8> frame;
    };
    // `plainFrame` and the colours the two bounce terms read, for the bounce term.
    Chain chain(const std::vector<float>& device, const uAmbientOcclusionFilter& f,
                const std::vector<Rgba8>* plainFrame = nullptr, const filter5_test::RefImage* localColour = nullptr,
                const filter5_test::RefImage* globalColour = nullptr) const {
        Chain c;
        Map scene = sized(kW, kH, 1);
        for (size_t i = 0; i < device.size(); ++i) {
            // The distance of device depth z: the projection inverted.
            const double z = device[i];
            scene.v[0][i] = -(double(mProj.m[3][2]) - z * mProj.m[3][3]) / (z * mProj.m[2][3] - mProj.m[2][2]);
        }
        c.localDepth = reduced(scene);
        c.globalDepth = reduced(c.localDepth);
        c.localNormal = storedNormals(c.localDepth);
        c.globalNormal = storedNormals(c.globalDepth);
        c.localOcclusion = occlusion(c.localDepth, c.localNormal, f, f.mLocalSpaceOccRadius, f.mLocalSpaceFallOff);
        c.globalOcclusion = occlusion(c.globalDepth, c.globalNormal, f, f.mGlobalSpaceOccRadius, f.mGlobalSpaceFallOff);
        double table[256];
        for (int i = 0; i < 256; ++i) {
            const double x = i / 255.0, s = f.mIntensityDispersion;
            // Without a dispersion the blur takes no depth-aware weight.
            table[i] = s > 0 ? stored(std::exp(-x * x / (2 * s * s))) : 1.0;
        }
        c.localScratch = blur(c.localOcclusion, false, f.mBlurTapNum, f.mDistanceDispersion, table);
        c.local = blur(c.localScratch, true, f.mBlurTapNum, f.mDistanceDispersion, table);
        c.globalScratch = blur(c.globalOcclusion, false, f.mBlurTapNum, f.mDistanceDispersion, table);
        c.global = blur(c.globalScratch, true, f.mBlurTapNum, f.mDistanceDispersion, table);
        if (plainFrame) {
            const Map localBounce = bounceNormalsOf(c.localNormal), globalBounce = bounceNormalsOf(c.globalNormal);
            const Map localLight = occlusion(c.localDepth, c.localNormal, f, f.mLocalSpaceOccRadius,
                                             f.mLocalSpaceFallOff, localColour, &localBounce);
            const Map globalLight = occlusion(c.globalDepth, c.globalNormal, f, f.mGlobalSpaceOccRadius,
                                              f.mGlobalSpaceFallOff, globalColour, &globalBounce);
            c.localLight = blur(blur(localLight, false, f.mBlurTapNum, f.mDistanceDispersion, table), true,
                                f.mBlurTapNum, f.mDistanceDispersion, table);
            c.globalLight = blur(blur(globalLight, false, f.mBlurTapNum, f.mDistanceDispersion, table), true,
                                 f.mBlurTapNum, f.mDistanceDispersion, table);
            filter5_test::RefImage l(c.localLight.w, c.localLight.h), g(c.globalLight.w, c.globalLight.h);
            for (size_t i = 0; i < l.px.size(); ++i)
                l.px[i] = {float(c.localLight.v[0][i]), float(c.localLight.v[1][i]), float(c.localLight.v[2][i]), 1};
            for (size_t i = 0; i < g.px.size(); ++i)
                g.px[i] = {float(c.globalLight.v[0][i]), float(c.globalLight.v[1][i]), float(c.globalLight.v[2][i]), 1};
            c.frame.resize(device.size());
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x) {
                    const size_t i = size_t(y) * kW + x;
                    const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
                    const Rgba8& p = (*plainFrame)[i];
                    filter5_test::Colour out{p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f};
                    for (int k = 0; k < 3; ++k)
                        out[k] += float(f.mBounceIntensity * (double(l.sample(u, v)[k]) + double(g.sample(u, v)[k])) / 2.0);
                    c.frame[i] = filter5_test::bytesOf(out);
                }
        }
        // The composite: both maps read bilinearly at the pixel (clamped at their edges).
        filter5_test::RefImage local(c.local.w, c.local.h), global(c.global.w, c.global.h);
        for (size_t i = 0; i < local.px.size(); ++i) local.px[i] = {float(c.local.v[0][i]), 0, 0, 1};
        for (size_t i = 0; i < global.px.size(); ++i) global.px[i] = {float(c.global.v[0][i]), 0, 0, 1};
        c.mask.resize(device.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + x;
                const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
                const double l = local.sample(u, v)[0], g = global.sample(u, v)[0];
                const double a = device[i] < 1.0f ? std::clamp(1.0 - f.mIntensity * (1.0 - l * g), 0.0, 1.0) : 1.0;
                const uint8_t b = uint8_t(std::floor(a * 255 + 0.5));
                c.mask[i] = Rgba8{b, b, b, 255};
            }
        return c;
    }
    // A map's first channel against the reference's, in 8-bit steps (within `tolerance`).
    static void expectMapNear(const char* what, const Map& got, const Map& want, int tolerance) {
        ASSERT_EQ(got.w, want.w) << what;
        ASSERT_EQ(got.h, want.h) << what;
        uint32_t where = 0;
        const int worst = worstSteps(got, want, 1, &where);
        EXPECT_LE(worst, tolerance) << what << " at " << where % got.w << ", " << where / got.w << ": device "
                                    << std::lround(got.v[0][where] * 255) << ", reference "
                                    << std::lround(want.v[0][where] * 255);
    }
};

TEST_F(OcclusionChain, MaskAgainstThePerPixelReference) {
    ASSERT_EQ(mScene->mpBackFaceDepthStencil, nullptr);  // the plain occlusion program
    const std::vector<float> device = creaseDepth();
    useDepth(device);
    // One tap leaves the occlusion itself in the maps (the depth-aware weight of the centre tap
    // is 1); five taps blur it, with and without the depth-aware weight.
    for (const auto& [taps, dispersion] : {std::pair{1u, 5.0f}, std::pair{5u, 0.0f}, std::pair{5u, 5.0f}, std::pair{5u, 0.2f}}) {
    SCOPED_TRACE(testing::Message() << taps << " taps, dispersion " << dispersion);
    uAmbientOcclusionFilter f;
    f.mLocalSpaceOccRadius = 40.0f;
    f.mGlobalSpaceOccRadius = 60.0f;
    f.mMaxRadius = 1.0f;
    f.mIntensity = 0.8f;
    f.mBlurTapNum = taps;
    f.mIntensityDispersion = dispersion;
    uint32_t refused = 99;
    const auto mask = maskAfter(f, &refused);
    EXPECT_EQ(refused, 0u);
    const Chain want = chain(device, f);
    // The stages.
    const Map localDepth = floatsOf(f.mpLocalLinearDepthMap), globalDepth = floatsOf(f.mpGlobalLinearDepthMap);
    for (const auto& [got, ref] : {std::pair{&localDepth, &want.localDepth}, std::pair{&globalDepth, &want.globalDepth}})
        for (size_t i = 0; i < got->v[0].size(); ++i)
            ASSERT_NEAR(got->v[0][i], ref->v[0][i], 1e-3 * ref->v[0][i]) << i % got->w << ", " << i / got->w;
    uint32_t where = 0;
    EXPECT_LE(worstSteps(bytesOf(f.mpLocalNormalMap), want.localNormal, 3, &where), 2) << where;
    EXPECT_LE(worstSteps(bytesOf(f.mpGlobalNormalMap), want.globalNormal, 3, &where), 2) << where;
    expectMapNear("local scratch", bytesOf(f.mpLocalTempMap), want.localScratch, 2);
    expectMapNear("global scratch", bytesOf(f.mpGlobalTempMap), want.globalScratch, 2);
    expectMapNear("local map", bytesOf(f.mpLocalSpaceMap), want.local, 2);
    expectMapNear("global map", bytesOf(f.mpGlobalSpaceMap), want.global, 2);
    // The mask: its first channel, in all three.
    std::vector<Rgba8> red(mask.size());
    for (size_t i = 0; i < mask.size(); ++i) red[i] = Rgba8{mask[i].r, mask[i].r, mask[i].r, 255};
    filter5_test::expectNearReference(red, want.mask, kW, 2);
    uint8_t darkest = 255;
    for (const Rgba8& c : want.mask) darkest = std::min(darkest, c.r);
    EXPECT_LT(darkest, 230);  // the crease is occluded
    }
}

}  // namespace

namespace {

// The default scheme with the bounce term over the crease fixture, the fixture's picture as the
// local term's colour and its 4 x 4 average as the global term's: the mask, the two bounce light
// maps (the occluders' colour times how squarely each faces the sample's direction, from the
// bounce maps of 2 x 2 normals, blurred) and the frame with their light added, against the
// per-pixel reference.
class OcclusionBounceChain : public OcclusionChain {
protected:
    void SetUp() override {
        OcclusionChain::SetUp();
        if (HasFatalFailure()) return;
        mQuarter = quarterPicture(mPicture, kW, kH);
        ASSERT_NE(mQuarter, nullptr);
        mSavedQuarter = mScene->mpHDRTargetQuarter;
        mScene->mpHDRTargetQuarter = mQuarter;
    }
    void TearDown() override {
        if (mScene && mQuarter) mScene->mpHDRTargetQuarter = mSavedQuarter;
        if (mQuarter) mQuarter->release();
        OcclusionChain::TearDown();
    }
    nDraw::Texture* mQuarter = nullptr;
    nDraw::Texture* mSavedQuarter = nullptr;
};

TEST_F(OcclusionBounceChain, MaskAndFrameAgainstThePerPixelReference) {
    ASSERT_EQ(mScene->mpBackFaceDepthStencil, nullptr);
    const std::vector<float> device = creaseDepth();
    useDepth(device);
    std::vector<Rgba8> plainFrame;
    for (bool bounce : {false, true}) {
        SCOPED_TRACE(bounce);
        uAmbientOcclusionFilter f;
        f.setIndirectBounce(bounce);
        f.mLocalSpaceOccRadius = 40.0f;
        f.mGlobalSpaceOccRadius = 60.0f;
        f.mMaxRadius = 1.0f;
        f.mBounceIntensity = 8.0f;
        uint32_t refused = 99;
        std::vector<Rgba8> shown;
        const auto mask = maskAfter(f, &refused, &shown);
        EXPECT_EQ(refused, 0u);
        if (!bounce) {
            plainFrame = shown;
            continue;
        }
        ASSERT_EQ(mScene->mpHDRTarget != nullptr, true);
        const filter5_test::RefImage localColour = imageOf(mScene->mpHDRTarget), globalColour = imageOf(mQuarter);
        const Chain want = chain(device, f, &plainFrame, &localColour, &globalColour);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            Map got = bytesOf(f.mpLocalSpaceMap), ref = want.localLight;
            std::swap(got.v[0], got.v[k]);
            std::swap(ref.v[0], ref.v[k]);
            expectMapNear("local bounce light", got, ref, 2);
            got = bytesOf(f.mpGlobalSpaceMap);
            ref = want.globalLight;
            std::swap(got.v[0], got.v[k]);
            std::swap(ref.v[0], ref.v[k]);
            expectMapNear("global bounce light", got, ref, 2);
        }
        std::vector<Rgba8> red(mask.size());
        for (size_t i = 0; i < mask.size(); ++i) red[i] = Rgba8{mask[i].r, mask[i].r, mask[i].r, 255};
        filter5_test::expectNearReference(red, want.mask, kW, 2);
        filter5_test::expectNearReference(shown, want.frame, kW, 2);
        // The bounce shows.
        EXPECT_GT(filter5_test::largestColourDifference(shown, plainFrame), 10);
    }
}

}  // namespace
