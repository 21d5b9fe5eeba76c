// The god-rays filter on the software device over the shared fixture (the picture also where the
// scene keeps its high-range copy): light shafts of each smearing method from a point light at the
// bright spot composited over the picture, against golden images and against a per-pixel
// reference that runs the Part's passes over float images (bilinear, clamped reads of level 0;
// each target's rounding: 8-bit, or half floats where the second method accumulates).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/scene/filter5_golden_support.h"
#include "engine/scene/god_rays_params.h"
#include "os/gpu/gpu_raster.h"

namespace {

using filter5_test::Colour;
using filter5_test::RefImage;
using gpu::Rgba8;

class GodRaysGolden : public filter5_test::Filter5Fixture {
protected:
    // The point 1000 ahead that the pixel (x, y) of the 96 x 56 screen shows (the bright spot's
    // centre by default).
    static JxVector3 spotPoint(float x = 72.0f, float y = 42.0f) {
        const float aspect = float(kW) / float(kH), t = std::tan(0.5f);
        const float ndcX = (x + 0.5f) / float(kW) * 2 - 1, ndcY = 1 - (y + 0.5f) / float(kH) * 2;
        return {ndcX * t * aspect * 1000.0f, ndcY * t * 1000.0f, -1000.0f, 0};
    }
    std::vector<Rgba8> draw(uGodRaysFilter& f) {
        return frame(21, [&](cDraw& d) {
            const uint32_t refused = d.getRefusedDraws();
            f.draw(&d);
            EXPECT_EQ(d.getRefusedDraws(), refused);  // every pass found its program
        });
    }

    // The passes of the block's mode over float images, from the frame as it was before.
    // `factor` the occlusion factor as its 8-bit texel holds it, `width` the smear's width.
    std::vector<Rgba8> reference(const uGodRaysFilter::Param& p, const std::vector<Rgba8>& before, float px,
                                 float py, double factor = 1.0, double width = 1.0) {
        using filter5_test::unorm8;
        using P = uGodRaysFilter::Param;
        const uint32_t mode = p.getMode(), n = p.getIterativeNum();
        // The light on the screen and the strength: the point light (or the directional light's
        // point at its distance) sits ahead of the eye on the view axis's side of the pixel; the
        // point light fades between its start and end distances; the second and third methods
        // weaken the rays by the cosine between the view direction and the way to the light.
        const bool point = p.hasFlag(P::kUsePoint);
        const double lx = point ? p.mPoint.x : -double(p.mDirection.x) * p.mDirectionLength;
        const double ly = point ? p.mPoint.y : -double(p.mDirection.y) * p.mDirectionLength;
        const double lz = point ? p.mPoint.z : -double(p.mDirection.z) * p.mDirectionLength;
        const double dist = std::sqrt(lx * lx + ly * ly + lz * lz);
        const double lu = (px + 0.5) / kW, lv = (py + 0.5) / kH;
        double s = 1.0;
        if (point && dist > p.mEndZ) s = 0.0;
        else if (point && dist > p.mStartZ) s = (p.mEndZ - dist) / (p.mEndZ - p.mStartZ);
        if (mode != 0) s *= -lz / dist;
        const double colour[3] = {p.mColor.w * s * p.mColor.x * factor, p.mColor.w * s * p.mColor.y * factor,
                                  p.mColor.w * s * p.mColor.z * factor};
        const double shadowFactor = p.mShadowFactor * s * factor, shadowThreshold = p.mShadowThreshold;
        const double threshold = p.mThreshold, decay = p.mDecay;
        if (!p.mpOcclusionFactor) factor = 1.0;
        // The mask: with the cut-off, only texels whose depth (point read) lies at or beyond the
        // light's (at most 1); for a point light also only within the mask radius of the light
        // in pixels, and with a mask weight above 1.1920929e-7 faded by (1 - r / radius) ^ weight.
        const double nearZ = 10.0, farZ = 10000.0;
        const double lightDepth = std::min(1.0, farZ / (farZ - nearZ) * (1.0 - nearZ / -lz));
        auto maskOf = [&](double u, double v) {
            if (!p.hasFlag(P::kCutoff)) return 1.0;
            const uint32_t x = uint32_t(std::clamp(std::floor(u * kW), 0.0, double(kW - 1)));
            const uint32_t y = uint32_t(std::clamp(std::floor(v * kH), 0.0, double(kH - 1)));
            if (!(mDepthValues[size_t(y) * kW + x] >= lightDepth)) return 0.0;
            if (!point) return 1.0;
            const double r = std::hypot((u - lu) * kW, (v - lv) * kH), radius = p.mMaskRadius;
            if (!(r <= radius)) return 0.0;
            if (!(p.mMaskWeight > 1.1920929e-7) || !(radius > 0)) return 1.0;
            return std::pow(std::max(1.0 - r / radius, 0.0), double(p.mMaskWeight));
        };
        // The bright part; the grey variant's the same of the luminance in every channel; times
        // the mask at the read's place.
        const bool grey = p.hasFlag(P::kUseGray);
        auto bright = [&](const Colour& c, double u, double v) {
            Colour o{0, 0, 0, 1};
            const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2], m = maskOf(u, v);
            for (int k = 0; k < 3; ++k) o[k] = float(std::max((grey ? y : double(c[k])) - threshold, 0.0) * m);
            return o;
        };
        // A march from (u, v) toward the light: sum of weight x image at the fraction t of the way.
        auto march = [&](const RefImage& img, double u, double v, double t) {
            return img.sample(float(u + (lu - u) * t), float(v + (lv - v) * t));
        };
        const nDraw::Texture* finalTarget = p.mpFinal;
        RefImage result(finalTarget->getWidth(), finalTarget->getHeight());
        if (mode == 2 || mode == 1) {
            const nDraw::Texture* tt = p.mpTempTexture;
            RefImage temp(tt->getWidth(), tt->getHeight());
            temp.fill([&](float u, float v) { return unorm8(bright(mPicture.sample(u, v), u, v)); });
            RefImage blur = temp;
            if (mode == 2) {
                for (uint32_t c = n; c-- > 0;) {
                    RefImage next(temp.w, temp.h);
                    next.fill([&](float u, float v) {
                        Colour sum{0, 0, 0, 1};
                        for (uint32_t k = 0; k < 8; ++k) {
                            const double offset = double(k) * p.mScale * std::ldexp(1.0, -int(c));
                            const double w = 0.125 * std::pow(decay, double(k));
                            const Colour t = march(blur, u, v, std::min(1.0, width * offset / 16.0));
                            for (int j = 0; j < 3; ++j) sum[j] += float(w * t[j]);
                        }
                        return unorm8(sum);
                    });
                    blur = next;
                }
            } else {
                RefImage acc(temp.w, temp.h);
                for (uint32_t it = 0; it < n; ++it)
                    acc.fill([&](float u, float v) {
                        Colour sum{0, 0, 0, 1};
                        for (uint32_t i = 0; i < 16; ++i) {
                            const uint32_t k = it * 16 + i;
                            const double offset = p.mScale * double(k);
                            const double w = std::pow(decay, double(k)) / (16.0 * n);
                            const Colour t = march(temp, u, v, std::min(1.0, width * offset / (16.0 * n)));
                            for (int j = 0; j < 3; ++j) sum[j] += float(w * t[j]);
                        }
                        // Written, then added onto what the target holds, in half floats.
                        const uint32_t x = uint32_t(u * acc.w), y = uint32_t(v * acc.h);
                        if (it > 0)
                            for (int j = 0; j < 3; ++j) sum[j] += acc.at(x, y)[j];
                        return filter5_test::half4(sum);
                    });
                blur = acc;
            }
            result.fill([&](float u, float v) { return unorm8(blur.sample(u, v)); });
        } else {
            // The polar layout about the light (a quarter of the bright part): angle across,
            // distance (1.5 uv units over the height) down; halvings of the distance weakened by
            // the decay, added back up.
            const double kPi = 3.14159265358979;
            RefImage copy(result.w, result.h);
            copy.fill([&](float u, float v) { return unorm8(mPicture.sample(u, v)); });
            const nDraw::Texture* tt = p.mpTempTexture;
            RefImage polar(tt->getWidth(), tt->getHeight());
            polar.fill([&](float s0, float t0) {
                const double a = 2 * kPi * s0, r = 1.5 * t0;
                const double u = lu + r * std::cos(a), v = lv + r * std::sin(a);
                if (u < 0 || u > 1 || v < 0 || v > 1) return Colour{0, 0, 0, 1};
                Colour c = bright(copy.sample(float(u), float(v)), u, v);
                for (int j = 0; j < 3; ++j) c[j] *= 0.25f;
                return unorm8(c);
            });
            std::vector<RefImage> levels;
            const RefImage* previous = &polar;
            for (uint32_t k = 0; k < uGodRaysFilter::Param::kBlurCount; ++k) {
                RefImage level(polar.w, polar.h >> (k + 1));
                level.fill([&](float u, float v) {
                    Colour c = previous->sample(u, v);
                    for (int j = 0; j < 3; ++j) c[j] = float(decay * c[j]);
                    c[3] = 1;
                    return unorm8(c);
                });
                levels.push_back(level);
                previous = &levels.back();
            }
            for (uint32_t k = uGodRaysFilter::Param::kBlurCount - 1; k-- > 0;) {
                RefImage sum(levels[k].w, levels[k].h);
                sum.fill([&](float u, float v) {
                    Colour c = levels[k + 1].sample(u, v);
                    const uint32_t x = uint32_t(u * sum.w), y = uint32_t(v * sum.h);
                    for (int j = 0; j < 3; ++j) c[j] += levels[k].at(x, y)[j];
                    return unorm8(c);
                });
                levels[k] = sum;
            }
            result.fill([&](float u, float v) {
                const double du = u - lu, dv = v - lv;
                double a = std::atan2(dv, du) / (2 * kPi);
                if (a < 0) a += 1;
                const double t = std::sqrt(du * du + dv * dv) / 1.5;
                if (t > 1) return Colour{0, 0, 0, 1};
                return unorm8(levels[0].sample(float(a), float(t)));
            });
        }
        // The composite: the result times the colour plus the shadow term (the shadow factor
        // where the rays' luminance is 0, falling to nothing at the shadow threshold), added to
        // the frame, or with the shadow variant multiplying it.
        std::vector<Rgba8> out(before.size());
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                Colour r = result.sample((x + 0.5f) / kW, (y + 0.5f) / kH);
                // Away from 1 the gamma composite raises the rays to the gamma first.
                if (!(p.mGamma >= 0.99999988f && p.mGamma <= 1.0000001f))
                    for (int k = 0; k < 3; ++k) r[k] = float(std::pow(std::max(double(r[k]), 0.0), double(p.mGamma)));
                const double lum = 0.2126 * r[0] + 0.7152 * r[1] + 0.0722 * r[2];
                const double ratio = shadowThreshold > 1.1920929e-7 ? std::min(1.0, lum / shadowThreshold)
                                     : lum > 0                       ? 1.0
                                                                     : 0.0;
                const double shade = shadowFactor * (1.0 - ratio);
                const Rgba8 b = before[size_t(y) * kW + x];
                Colour c{b.r / 255.0f, b.g / 255.0f, b.b / 255.0f, b.a / 255.0f};
                for (int k = 0; k < 3; ++k)
                    c[k] = p.hasFlag(P::kUseShadow) ? float(c[k] * std::min(1.0, r[k] * colour[k] + shade))
                                                    : float(c[k] + r[k] * colour[k] + shade);
                out[size_t(y) * kW + x] = filter5_test::bytesOf(c);
            }
        return out;
    }

    // The occlusion factor of a light 1000 ahead at the pixel (px, py) with sphere radius r: the
    // share of the 4 x 4 grid over the sphere's square on the screen where the fixture's depth
    // lies at or behind the light's, in 8 bits.
    double occlusionFactor(float px, float py, double r) const {
        const double t = std::tan(0.5), aspect = double(kW) / kH, nearZ = 10.0, farZ = 10000.0;
        const double z = farZ / (farZ - nearZ) * (1.0 - nearZ / 1000.0);
        const double u = (px + 0.5) / kW, v = (py + 0.5) / kH;
        const double rx = r / (t * aspect) * 0.5 / 1000.0, ry = r / t * 0.5 / 1000.0;
        int visible = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const double su = u + ((i + 0.5) * 0.5 - 1.0) * rx, sv = v + ((j + 0.5) * 0.5 - 1.0) * ry;
                if (su < 0 || su >= 1 || sv < 0 || sv >= 1) {
                    ++visible;
                    continue;
                }
                const uint32_t x = uint32_t(su * kW), y = uint32_t(sv * kH);
                if (mDepthValues[size_t(y) * kW + x] >= z) ++visible;
            }
        return std::round(255.0 * visible / 16.0) / 255.0;
    }
};

// The shafts of one method from a point light at the fixture's bright spot.
struct ShaftCase {
    const char* golden;  // null: against the reference only
    uint32_t mode, quality, iterations;
    float threshold, decay, scale;
    float lightX, lightY;  // the pixel that shows the light
    JxVector4 colour;
    float gamma = 1.0f;
    bool ldr = false;  // the source a copy of the frame instead of the high-range picture
    bool grey = false;  // the bright part in grey
    // The mask: 0 no cut-off, 1 the depth cut-off (a directional light), 2 the point cut-off, 3
    // the weighted point cut-off; the light `distance` ahead instead of 1000.
    int mask = 0;
    float distance = 1000.0f, maskRadius = 1000.0f, maskWeight = 1.0f;
    // The shadow variant (the composite multiplying the frame) with its factor and threshold.
    bool shadow = false;
    float shadowFactor = 0.0f, shadowThreshold = 1.0f;
    const char* name = nullptr;  // of a case without a golden
};
void setUpShafts(uGodRaysFilter& f, const ShaftCase& c, const JxVector3& at) {
    f.setMode(c.mode);
    f.setQuality(c.quality);
    f.setIterativeNum(c.iterations);
    f.setUsePoint(c.mask != 1);
    f.setCutoff(c.mask != 0);
    f.setUseShadow(c.shadow);
    uGodRaysFilter::Param& p = f.getParams();
    const float scale = c.distance / 1000.0f;
    const JxVector3 point{at.x * scale, at.y * scale, at.z * scale, 0};
    p.mPoint = point;
    const float length = std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z);
    p.mDirection = JxVector3{-point.x / length, -point.y / length, -point.z / length, 0};
    p.mDirectionLength = length;
    p.mMaskRadius = c.maskRadius;
    p.mMaskWeight = c.maskWeight;
    p.mShadowFactor = c.shadowFactor;
    p.mShadowThreshold = c.shadowThreshold;
    p.mStartZ = 5000.0f;
    p.mEndZ = 6000.0f;
    p.mThreshold = c.threshold;
    p.mDecay = c.decay;
    p.mScale = c.scale;
    p.mColor = c.colour;
    p.mGamma = c.gamma;
    f.setUseLDR(c.ldr);
    f.setUseGray(c.grey);
    f.moveLate();
}
constexpr ShaftCase kMode2{"filter_god_rays_mode2.png", 2, 1, 3, 0.5f, 0.95f, 2.0f, 72, 42, {1.0f, 0.9f, 0.7f, 1.0f}};
const ShaftCase kShaftCases[] = {
    {"filter_god_rays_mode0.png", 0, 2, 3, 0.3f, 1.0f, 1.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}},
    {"filter_god_rays_mode1.png", 1, 1, 3, 0.3f, 0.98f, 1.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}},
    {"filter_god_rays_mode2_shafts.png", 2, 1, 3, 0.3f, 0.97f, 2.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}},
    kMode2,
    // The gamma composite (a gamma above 1: below 1 the power's steep start would turn one step
    // of the 8-bit result into several), and the frame's copy as the source (the same picture).
    {nullptr, 2, 1, 3, 0.3f, 0.97f, 2.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}, 1.6f, false},
    {nullptr, 1, 1, 3, 0.3f, 0.98f, 1.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}, 1.0f, true},
    // The grey bright part: warm-white shafts of every box's brightness.
    {"filter_god_rays_grey.png", 2, 1, 3, 0.3f, 0.97f, 2.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}, 1.0f, false, true},
    {nullptr, 0, 2, 3, 0.3f, 1.0f, 1.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}, 1.0f, false, true},
    // The masks, the light 40 ahead (its depth between the green box's and the red box's): the
    // depth cut-off of a directional light keeps the blue and green boxes and the background
    // and drops the red box and the spot in front of the light; the point cut-off also only
    // within 30.3 pixels of the light; the weighted one fades them by the distance, in each
    // method and in grey. (The cut-off's reads at quality 2 fall inside the fixture's pixels:
    // at quality 1 some land exactly on a box's edge, where the point read may take either side.)
    {nullptr, 2, 2, 3, 0.15f, 0.97f, 2.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.0f}, 1.0f, false, false, 1, 40.0f, 1000.0f,
     1.0f, false, 0.0f, 1.0f, "cut-off"},
    {"filter_god_rays_point_cutoff.png", 2, 1, 3, 0.15f, 0.97f, 2.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.5f}, 1.0f, false,
     false, 2, 40.0f, 30.3f, 0.0f},
    {nullptr, 2, 1, 3, 0.15f, 0.97f, 2.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.5f}, 1.0f, false, false, 3, 40.0f, 40.3f,
     2.0f, false, 0.0f, 1.0f, "weighted"},
    {nullptr, 0, 2, 3, 0.15f, 1.0f, 1.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.5f}, 1.0f, false, false, 3, 40.0f, 40.3f,
     2.0f, false, 0.0f, 1.0f, "weighted layout"},
    {nullptr, 1, 1, 3, 0.15f, 0.98f, 1.0f, 48, 10, {1.0f, 0.9f, 0.7f, 1.5f}, 1.0f, false, true, 2, 40.0f, 30.3f,
     0.0f, false, 0.0f, 1.0f, "grey point cut-off"},
    // The shadow variant: the frame multiplied by the shafts' colour plus the shadow factor
    // where the shafts are weak, so it darkens away from them.
    {"filter_god_rays_shadow.png", 2, 1, 3, 0.3f, 0.97f, 2.0f, 48, 10, {1.0f, 0.9f, 0.7f, 2.0f}, 1.0f, false, false,
     0, 1000.0f, 1000.0f, 1.0f, true, 0.6f, 0.5f},
};

// The composites drawn a rectangle at a time, added straight into the frame's rows (the
// shortcuts on, as by default), give the frame the pixel-by-pixel passes and span writes give.
TEST_F(GodRaysGolden, RectangleCompositeMatchesSpans) {
    uGodRaysFilter f;
    setUpShafts(f, kMode2, spotPoint());
    const bool saved = gpu::raster::setExactShortcuts(true);
    const auto rect = frame(21, [&](cDraw& d) { f.draw(&d); });
    gpu::raster::setExactShortcuts(false);
    const auto spans = frame(21, [&](cDraw& d) { f.draw(&d); });
    gpu::raster::setExactShortcuts(saved);
    ASSERT_EQ(rect.size(), spans.size());
    ASSERT_FALSE(rect.empty());
    int worst = 0;
    for (size_t i = 0; i < rect.size(); ++i)
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int((&rect[i].r)[c]) - int((&spans[i].r)[c])));
    EXPECT_LE(worst, 1);
    // The shafts were drawn: the spot streams out past itself.
    const auto before = frame(21, nullptr);
    auto brightness = [](const Rgba8& c) { return int(c.r) + int(c.g) + int(c.b); };
    EXPECT_GE(brightness(rect[size_t(48) * kW + 80]), brightness(before[size_t(48) * kW + 80]) + 5);
}

TEST_F(GodRaysGolden, ShaftsFromThePointLight) {
    const auto before = frame(21, nullptr);
    uGodRaysFilter f;
    setUpShafts(f, kMode2, spotPoint());
    const auto after = draw(f);
    ASSERT_EQ(after.size(), before.size());
    // Just past the spot, away from the light, the frame is brightened (the spot streams out);
    // the lower right corner, with only dark background between it and the light, is left; the
    // upper left, whose way to the light crosses the blue and green boxes, is lit in those hues.
    auto at = [&](const std::vector<Rgba8>& f, uint32_t x, uint32_t y) { return f[size_t(y) * kW + x]; };
    auto brightness = [](const Rgba8& c) { return int(c.r) + int(c.g) + int(c.b); };
    EXPECT_GE(brightness(at(after, 80, 48)), brightness(at(before, 80, 48)) + 5);
    EXPECT_LE(std::abs(brightness(at(after, 95, 55)) - brightness(at(before, 95, 55))), 3);
    EXPECT_GT(int(at(after, 2, 2).g), int(at(before, 2, 2).g) + 8);
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_GE(after[i].r, before[i].r);  // the shafts only add
        EXPECT_GE(after[i].g, before[i].g);
    }
    // The same commands give the same frame bytes again.
    const auto again = draw(f);
    EXPECT_TRUE(again == after);
}

// Every smearing method against its golden and the reference of its passes; the shafts lighten
// the frame around the light and leave the far corner away from everything bright.
TEST_F(GodRaysGolden, EveryMethodAgainstTheReference) {
    const auto before = frame(21, nullptr);
    for (const ShaftCase& c : kShaftCases) {
        SCOPED_TRACE(c.golden ? c.golden : c.name ? c.name : c.ldr ? "frame copy" : c.grey ? "grey layout" : "gamma");
        uGodRaysFilter f;
        setUpShafts(f, c, spotPoint(c.lightX, c.lightY));
        const auto after = draw(f);
        ASSERT_EQ(after.size(), before.size());
        filter5_test::expectNearReference(after, reference(f.getParams(), before, c.lightX, c.lightY), kW, 2);
        EXPECT_GT(filter5_test::largestColourDifference(after, before), 20);  // the shafts show
        if (c.shadow) {
            // The far corner, out of the shafts, is darkened to about the shadow factor.
            const Rgba8 b = before[size_t(55) * kW + 95], a = after[size_t(55) * kW + 95];
            EXPECT_LT(int(a.b), int(b.b) * 3 / 4);
        } else {
            for (size_t i = 0; i < after.size(); ++i) EXPECT_GE(after[i].g, before[i].g);  // they only add
        }
        if (c.golden) gpu::test::expectMatchesGolden(c.golden, after, kW, kH, 1);
        EXPECT_TRUE(draw(f) == after);  // the same frame bytes a second time
        if (c.mask != 0) {
            // Without the mask the boxes in front of the light shine as well.
            ShaftCase open = c;
            open.mask = c.mask == 1 ? 1 : 0;
            uGodRaysFilter unmasked;
            setUpShafts(unmasked, open, spotPoint(c.lightX, c.lightY));
            if (c.mask == 1) unmasked.setCutoff(false);
            EXPECT_GT(filter5_test::largestColourDifference(draw(unmasked), after), 10);
        }
    }
}

// The occlusion switches: a light on the red box's left edge is half hidden (the factor, measured
// on the depth around the light's sphere, is a half); the factor halves the rays, or sets the
// smear's width (offset + scale x factor); a light in the middle of the box is hidden and the
// rays with the factor are gone. Against goldens and the reference with the factor it computes.
TEST_F(GodRaysGolden, OcclusionFactorScalesOrNarrowsTheRays) {
    const auto before = frame(21, nullptr);
    struct Case {
        const char* golden;
        ShaftCase shafts;
        bool alpha;
        float radius, widthOffset, widthScale, factor;
    };
    const Case cases[] = {
        {"filter_god_rays_occlusion_alpha.png",
         {"", 2, 1, 3, 0.3f, 0.97f, 2.0f, 56, 12, {1.0f, 0.9f, 0.7f, 2.0f}}, true, 100.0f, 1.0f, 0.0f, 0.5f},
        {"filter_god_rays_occlusion_width.png",
         {"", 1, 1, 3, 0.3f, 0.98f, 1.0f, 56, 12, {1.0f, 0.9f, 0.7f, 1.0f}}, false, 100.0f, 0.2f, 0.6f, 0.5f},
        {nullptr, {"", 2, 1, 3, 0.3f, 0.97f, 2.0f, 70, 20, {1.0f, 0.9f, 0.7f, 1.0f}}, true, 100.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden ? c.golden : "hidden");
        uGodRaysFilter f;
        if (c.alpha) f.setUseOcclusionAlpha(true);
        else f.setUseOcclusionBlurWidth(true);
        uGodRaysFilter::Param& p = f.getParams();
        p.mOcclusionSphereRadius = c.radius;
        p.mOcclusionBlurWidthOffset = c.widthOffset;
        p.mOcclusionBlurWidthScale = c.widthScale;
        setUpShafts(f, c.shafts, spotPoint(c.shafts.lightX, c.shafts.lightY));
        ASSERT_NE(p.mpOcclusionFactor, nullptr);
        const auto after = draw(f);
        ASSERT_EQ(after.size(), before.size());
        const double factor = occlusionFactor(c.shafts.lightX, c.shafts.lightY, c.radius);
        EXPECT_NEAR(factor, c.factor, 1.0 / 255);
        const auto texel = gpu::test::pixelsOf(*p.mpOcclusionFactor->getDeviceTexture().tex2D->level(0));
        ASSERT_EQ(texel.size(), 1u);
        EXPECT_NEAR(texel[0].r, 255.0 * factor, 0.5);
        const double width = c.alpha ? 1.0 : c.widthOffset + c.widthScale * factor;
        const auto ref = reference(p, before, c.shafts.lightX, c.shafts.lightY, c.alpha ? factor : 1.0, width);
        filter5_test::expectNearReference(after, ref, kW, 2);
        if (!c.golden) {
            EXPECT_EQ(filter5_test::largestColourDifference(after, before), 0);  // hidden: no rays
            continue;
        }
        // Without the switch the rays are stronger (alpha) or reach farther (width).
        uGodRaysFilter open;
        setUpShafts(open, c.shafts, spotPoint(c.shafts.lightX, c.shafts.lightY));
        const auto full = draw(open);
        EXPECT_GT(filter5_test::largestColourDifference(full, after), 4);
        EXPECT_GT(filter5_test::largestColourDifference(after, before), 10);
        gpu::test::expectMatchesGolden(c.golden, after, kW, kH, 1);
    }
}

}  // namespace
