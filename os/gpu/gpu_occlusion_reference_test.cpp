// The ambient-occlusion programs against straightforward per-pixel references written here in
// double from the raw texels (no sampler): the linear depths, the normal reconstruction, the
// occlusion term and the intensity-weighted blur, each within 2 levels of 255 (the depths within
// 1e-4 of themselves). The occlusion's samples compare depths against thresholds, so a sample
// lying on one may fall the other way in double: there every pixel stays within one sample's
// share (1 / n) plus 2 levels and nearly all within 2 levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_filter6_programs.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

namespace {

// Both sizes are even because the reduced-depth test halves them and reads whole 2 x 2 blocks, up
// to column 2 * 31 + 1 = 63.
constexpr uint32_t kMapW = 64, kMapH = 48;

// A linear search by name. shadeMap calls through the result directly, so the name has to be one
// that filter6Programs lists; others give null.
const gpu::PixelProgram* referenceProgram(std::string_view name) {
    for (const gpu::BuiltinProgram& p : gpu::filter6Programs())
        if (p.name == name) return p.pixel();
    return nullptr;
}

// Makes a one-level R32F texture from w * h row-major floats. A failed create, lock or unlock
// gives null, which the callers assert on before binding it.
std::unique_ptr<gpu::Texture2D> floatTexture(uint32_t w, uint32_t h, const std::vector<float>& v) {
    auto t = gpu::Texture2D::create(w, h, 1, gpu::Format::R32F);
    gpu::LockedRect r{};
    if (!t || !t->lockRect(0, &r, nullptr)) return nullptr;
    // Rows are copied one by one because the locked pitch is in bytes and may be wider than the w
    // * 4 bytes of a row.
    for (uint32_t y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch, &v[size_t(y) * w], w * 4);
    return t->unlockRect(0) ? std::move(t) : nullptr;
}

// 8-bit texels given as r, g, b, a bytes.
std::unique_ptr<gpu::Texture2D> byteTexture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
    auto t = gpu::Texture2D::create(w, h, 1, gpu::Format::A8R8G8B8);
    gpu::LockedRect r{};
    if (!t || !t->lockRect(0, &r, nullptr)) return nullptr;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* s = &rgba[(size_t(y) * w + x) * 4];
            uint8_t* d = static_cast<uint8_t*>(r.bits) + size_t(y) * r.pitch + x * 4;
            // A8R8G8B8 lies in memory as b, g, r, a, so red and blue change places on the way in.
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        }
    return t->unlockRect(0) ? std::move(t) : nullptr;
}

// Linear depths of a floor seen at a slant (nearer at the bottom) with a box standing on it and
// the far wall above.
std::vector<float> sceneDepths() {
    std::vector<float> d(size_t(kMapW) * kMapH);
    for (uint32_t y = 0; y < kMapH; ++y)
        for (uint32_t x = 0; x < kMapW; ++x) {
            const double fy = (y + 0.5) / kMapH, fx = (x + 0.5) / kMapW;
            // In View's space this floor is the exact plane y = 0.2 z - 3.2: at fy = 0.75 the
            // depth is 8 and y is -1.6. It reaches 26.67 at fy = 0.4, so it meets the wall at 26.6
            // almost without a step.
            double v = fy > 0.4 ? 4.0 / (fy - 0.25) : 26.6;
            // The minimum keeps the floor where it is nearer than the box. Row 27 has floor at
            // 12.39 and shows the box at 12; row 28 has floor at 11.64 and keeps it, which makes
            // the crease where they touch.
            if (fx > 0.35 && fx < 0.65 && fy > 0.3 && fy < 0.62) v = std::min(v, 12.0);
            d[size_t(y) * kMapW + x] = float(v);
        }
    return d;
}

// The programs' colours over the whole map, one pixel per texel, shaded a pixel at a time.
std::vector<float> shadeMap(const gpu::PixelProgram* program, const gpu::ProgramContext& ctx, uint32_t w, uint32_t h) {
    std::vector<float> out(size_t(w) * h * 4);
    const uint32_t t = gpu::VaryingTexCoord0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Pixel centres, so that a point sample at this coordinate falls on texel (x, y)
            // itself when the map and the texture have the same size.
            float uv[4] = {(float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h), 0.0f, 0.0f};
            gpu::PixelSpan span{};
            span.x = int32_t(x);
            span.y = int32_t(y);
            span.count = 1;
            // Only TEXCOORD0 is supplied, so this helper suits programs that need no other
            // varying. The kill flag is dropped after each pixel; the colours are returned
            // whatever it says.
            span.values[t] = reinterpret_cast<const float(*)[4]>(uv);
            uint8_t killed = 0;
            program->shade(ctx, span, reinterpret_cast<float(*)[4]>(&out[(size_t(y) * w + x) * 4]), &killed);
        }
    return out;
}

// Clamp addressing matches the references, which clamp their texel indices to the map's edge.
gpu::SamplerState pointClamp() {
    gpu::SamplerState s;
    s.addressU = s.addressV = s.addressW = gpu::TextureAddress::Clamp;
    s.magFilter = s.minFilter = gpu::TextureFilter::Point;
    return s;
}

// The camera shared by the references and the constants: kx and ky are half the view's width and
// height at depth 1.
struct View {
    double kx = 0.6, ky = 0.4;
    // Depth is the view-space z itself, not the distance along the ray. With u = 0.75 and d = 10,
    // x = 0.5 * 0.6 * 10 = 3; v grows downwards, so y is turned over.
    void position(double u, double v, double d, double p[3]) const {
        p[0] = (2.0 * u - 1.0) * kx * d;
        p[1] = (1.0 - 2.0 * v) * ky * d;
        p[2] = d;
    }
};

// The reference normal at texel (x, y): the neighbours on each axis whose depth differs least,
// the cross product of the two steps turned towards the camera.
void referenceNormal(const std::vector<float>& d, int x, int y, const View& view, double n[3]) {
    auto depth = [&](int i, int j) {
        return double(d[size_t(std::clamp(j, 0, int(kMapH) - 1)) * kMapW + size_t(std::clamp(i, 0, int(kMapW) - 1))]);
    };
    const double c = depth(x, y);
    double p[3];
    view.position((x + 0.5) / kMapW, (y + 0.5) / kMapH, c, p);
    double steps[2][3];
    for (int axis = 0; axis < 2; ++axis) {
        const int dx = axis == 0 ? 1 : 0, dy = axis == 1 ? 1 : 0;
        const double a = depth(x + dx, y + dy), b = depth(x - dx, y - dy);
        // Taking the smaller depth step keeps the normal on one surface at an edge. At the box's
        // left column over the wall, the right neighbour differs by 0 and the left by 14.6, so the
        // step goes right. Ties go forward.
        const bool forward = std::fabs(a - c) <= std::fabs(b - c);
        // The position is not clamped though the depth is. Past the map's edge the neighbour
        // repeats this texel's depth one texel further out, so the step keeps its length instead
        // of becoming zero.
        const int sx = forward ? x + dx : x - dx, sy = forward ? y + dy : y - dy;
        double q[3];
        view.position((sx + 0.5) / kMapW, (sy + 0.5) / kMapH, forward ? a : b, q);
        // A backward step is negated, so both steps run towards larger x and y whichever neighbour
        // was chosen.
        for (int k = 0; k < 3; ++k) steps[axis][k] = (forward ? 1.0 : -1.0) * (q[k] - p[k]);
    }
    const double* dxv = steps[0];
    const double* dyv = steps[1];
    n[0] = dyv[1] * dxv[2] - dyv[2] * dxv[1];
    n[1] = dyv[2] * dxv[0] - dyv[0] * dxv[2];
    n[2] = dyv[0] * dxv[1] - dyv[1] * dxv[0];
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) n[k] /= l;
    // The camera sits at the origin, so a positive dot product with the position means the normal
    // points away from it. The flat wall's cross product comes out as (0, 0, 1) and is turned to
    // (0, 0, -1).
    if (n[0] * p[0] + n[1] * p[1] + n[2] * p[2] > 0.0)
        for (int k = 0; k < 3; ++k) n[k] = -n[k];
}

// Holds the scene, its depth texture, the occlusion constants and the matching camera, rebuilt for
// each test. The blur test and the linear-depth test fill constants of their own.
class OcclusionReference : public ::testing::Test {
protected:
    void SetUp() override {
        depths = sceneDepths();
        depthTexture = floatTexture(kMapW, kMapH, depths);
        ASSERT_NE(depthTexture, nullptr);
        // Constants: the kernel of eight occluders, the camera, radius 6 pixels, decay 1, fall-off
        // 1, no largest radius, sampling one texel inside the map.
        const uint32_t n = 8;
        for (uint32_t i = 0; i < n; ++i) {
            // Unit directions that spiral round the normal while rising from 30 degrees. Occluder
            // 0 is (0.866, 0.5, 0) and occluder 4 is (0, 0.866, 0.5). The second component runs
            // along the normal and is at least 0.5, so every sample starts out above the surface's
            // plane.
            const double t = double(i) / n, e = (60.0 * t + 30.0) * M_PI / 180.0, a = 5.0 * M_PI * t;
            c[i][0] = float(std::cos(a) * std::cos(e));
            c[i][1] = float(std::sin(e));
            c[i][2] = float(std::sin(a) * std::cos(e));
            c[i][3] = 1.0f;
        }
        c[33][0] = float(view.kx);
        c[33][1] = float(view.ky);
        // One texel's width in view space at depth 1, 2 * 0.6 / 64 = 0.01875; the occlusion
        // reference works out the same figure as p.
        c[33][2] = float(2.0 * view.kx / kMapW);
        c[39][0] = 6.0f;
        c[39][1] = 1.0f;
        c[39][2] = 1.0f;
        c[39][3] = 1.0f / float(n);
        // These bounds must agree with the reference's own test on su and sv, or samples near the
        // border would count on one side only.
        const float rect[4] = {1.0f / kMapW, 1.0f / kMapH, float(kMapW - 1) / kMapW, float(kMapH - 1) / kMapH};
        std::memcpy(c[gpu::kOcclusionRectRegister], rect, sizeof rect);
    }
    std::vector<float> depths;
    std::unique_ptr<gpu::Texture2D> depthTexture;
    float c[gpu::kPixelConstantRegisters][4] = {};
    View view;
};

TEST_F(OcclusionReference, LinearAndReducedDepths) {
    // A left-handed projection with near 1 and far 100; device depths of the scene's depths.
    float proj[gpu::kPixelConstantRegisters][4] = {};
    // Row-vector layout: clip z = (z - 1) * 100 / 99 and w = z, so depth 1 maps to 0 and depth 100
    // to 1.
    proj[2][2] = 100.0f / 99.0f;
    proj[2][3] = 1.0f;
    proj[3][2] = -100.0f / 99.0f;
    std::vector<float> device(depths.size());
    for (size_t i = 0; i < depths.size(); ++i) device[i] = float((depths[i] * 100.0 / 99.0 - 100.0 / 99.0) / depths[i]);
    auto deviceTexture = floatTexture(kMapW, kMapH, device);
    ASSERT_NE(deviceTexture, nullptr);
    gpu::Sampler s0;
    s0.bind(deviceTexture.get(), pointClamp());
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&s0};
    const gpu::ProgramContext ctx{proj, nullptr, nullptr, samplers};
    const auto linear = shadeMap(referenceProgram(gpu::kLinearDepthPS), ctx, kMapW, kMapH);
    for (size_t i = 0; i < depths.size(); ++i) {
        // Inverts the projection starting from the stored float, so rounding in the device depth
        // is shared by both sides. Depth 12 is stored as 0.92593, and 1.0101 / (1.0101 - 0.92593)
        // gives 12 back.
        const double z = device[i], want = (-100.0 / 99.0 - z * 0.0) / (z * 1.0 - 100.0 / 99.0);
        ASSERT_NEAR(linear[i * 4], want, 1e-4 * want) << i;
    }
    // Half size: each texel the nearest of its 2 x 2 block.
    const auto reduced = shadeMap(referenceProgram(gpu::kReducedDepthPS), ctx, kMapW / 2, kMapH / 2);
    for (uint32_t y = 0; y < kMapH / 2; ++y)
        for (uint32_t x = 0; x < kMapW / 2; ++x) {
            double want = INFINITY;
            // j counts through the block, j % 2 across and j / 2 down. The scene's own depths are
            // used here, so the device depth's rounding counts as error: about 2e-5 at depth 26.6,
            // against an allowance of 2.7e-3.
            for (uint32_t j = 0; j < 4; ++j) want = std::min(want, double(depths[size_t(2 * y + j / 2) * kMapW + 2 * x + j % 2]));
            ASSERT_NEAR(reduced[(size_t(y) * (kMapW / 2) + x) * 4], want, 1e-4 * want) << x << ", " << y;
        }
}

// Compares the program's normals, stored as 0.5 + 0.5 n, with referenceNormal on each channel. Two
// levels of 255 allow about 0.016 in a component of n.
TEST_F(OcclusionReference, NormalsFromTheDepth) {
    gpu::Sampler s0;
    s0.bind(depthTexture.get(), pointClamp());
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&s0};
    const gpu::ProgramContext ctx{c, nullptr, nullptr, samplers};
    const auto normals = shadeMap(referenceProgram(gpu::kOcclusionNormalPS), ctx, kMapW, kMapH);
    uint32_t floor = 0;
    for (int y = 0; y < int(kMapH); ++y)
        for (int x = 0; x < int(kMapW); ++x) {
            double n[3];
            referenceNormal(depths, x, y, view, n);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(normals[(size_t(y) * kMapW + x) * 4 + k] * 255.0, (0.5 + 0.5 * n[k]) * 255.0, 2.0)
                    << x << ", " << y << " channel " << k;
            // The floor's plane has the normal (0, 0.98, -0.2), well over this limit, while the
            // wall and the box's face have y near 0.
            if (n[1] > 0.5) ++floor;
        }
    // The floor's normals point up: the case is not all camera-facing.
    EXPECT_GT(floor, kMapW * kMapH / 4);
}

// Feeds the program the reference normals, so an error in the normal program can't show up here,
// then repeats the occlusion sum for each pixel in double.
TEST_F(OcclusionReference, OcclusionOfTheBoxOnTheFloor) {
    // The normal map from the reference normals, 8-bit as the device keeps it.
    std::vector<uint8_t> bytes(size_t(kMapW) * kMapH * 4);
    for (int y = 0; y < int(kMapH); ++y)
        for (int x = 0; x < int(kMapW); ++x) {
            double n[3];
            referenceNormal(depths, x, y, view, n);
            uint8_t* b = &bytes[(size_t(y) * kMapW + x) * 4];
            for (int k = 0; k < 3; ++k) b[k] = uint8_t(std::lround(255.0 * (0.5 + 0.5 * n[k])));
            b[3] = 255;
        }
    auto normalTexture = byteTexture(kMapW, kMapH, bytes);
    ASSERT_NE(normalTexture, nullptr);
    gpu::Sampler s0, s2;
    s0.bind(depthTexture.get(), pointClamp());
    s2.bind(normalTexture.get(), pointClamp());
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&s0, nullptr, &s2};
    const gpu::ProgramContext ctx{c, nullptr, nullptr, samplers};
    const auto shaded = shadeMap(referenceProgram(gpu::kOcclusionPS), ctx, kMapW, kMapH);

    // Has to equal the kernel count used in SetUp, which also set the 1 / n constant.
    const uint32_t n = 8;
    const double p = 2.0 * view.kx / kMapW;
    auto texel = [&](int i, int j) {
        return double(depths[size_t(std::clamp(j, 0, int(kMapH) - 1)) * kMapW + size_t(std::clamp(i, 0, int(kMapW) - 1))]);
    };
    uint32_t within = 0, darkened = 0;
    for (int y = 0; y < int(kMapH); ++y)
        for (int x = 0; x < int(kMapW); ++x) {
            const double u = (x + 0.5) / kMapW, v = (y + 0.5) / kMapH, d = texel(x, y);
            double pos[3], nn[3];
            view.position(u, v, d, pos);
            const uint8_t* b = &bytes[(size_t(y) * kMapW + x) * 4];
            // Decoded from the stored bytes, not from the double normal, so that both sides start
            // from the same quantised value. Rounding to 8 bits leaves the length slightly off 1,
            // hence the normalisation after it.
            for (int k = 0; k < 3; ++k) nn[k] = 2.0 * b[k] / 255.0 - 1.0;
            const double l = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
            for (double& q : nn) q /= l;
            // T = normalize(up x N), B = N x T, up = y unless N is nearly vertical (then x).
            const bool vertical = std::fabs(nn[1]) >= 0.9;
            const double up[3] = {vertical ? 1.0 : 0.0, vertical ? 0.0 : 1.0, 0.0};
            double t[3] = {up[1] * nn[2] - up[2] * nn[1], up[2] * nn[0] - up[0] * nn[2], up[0] * nn[1] - up[1] * nn[0]};
            const double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            for (double& q : t) q /= tl;
            const double bb[3] = {nn[1] * t[2] - nn[2] * t[1], nn[2] * t[0] - nn[0] * t[2], nn[0] * t[1] - nn[1] * t[0]};
            double occluded = 0.0;
            for (uint32_t i = 0; i < n; ++i) {
                // The pixel radius is scaled by depth, so it covers the same six texels at any
                // distance. At depth 12 the samples lie from 0.169 (i = 0) to 1.35 (i = 7) away.
                const double r = 6.0 * p * d * (i + 1.0) / n;
                double s[3];
                for (int k = 0; k < 3; ++k) s[k] = pos[k] + r * (t[k] * c[i][0] + nn[k] * c[i][1] + bb[k] * c[i][2]);
                // A sample at or behind the camera has no projection. Samples skipped here or
                // below still count in the division by n, so they act as open.
                if (!(s[2] > 0.0)) continue;
                // The inverse of View::position, bringing the sample back to map coordinates.
                const double su = 0.5 + s[0] / (2.0 * view.kx * s[2]), sv = 0.5 - s[1] / (2.0 * view.ky * s[2]);
                if (su < 1.0 / kMapW || su > (kMapW - 1.0) / kMapW || sv < 1.0 / kMapH || sv > (kMapH - 1.0) / kMapH) continue;
                // The scene depth there: the bilinear blend of the four nearest texels.
                const double fx = su * kMapW - 0.5, fy = sv * kMapH - 0.5;
                // The bounds above keep fx within 0.5 .. 62.5 and fy within 0.5 .. 46.5, so the
                // four texels all lie inside the map.
                const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
                const double ax = fx - x0, ay = fy - y0;
                const double scene = (texel(x0, y0) * (1 - ax) + texel(x0 + 1, y0) * ax) * (1 - ay) +
                                     (texel(x0, y0 + 1) * (1 - ax) + texel(x0 + 1, y0 + 1) * ax) * ay;
                // The small margin keeps a surface from occluding itself through rounding: a
                // sample at depth 12 needs something nearer than 11.988.
                if (!(scene < s[2] * 0.999)) continue;
                const double gap = s[2] - scene;
                // Full weight up to a gap of r, then a linear fall to nothing at 2 r, so a distant
                // foreground does not darken what lies behind it. With r = 1.35, a gap of 2.025
                // counts one half.
                occluded += gap <= r ? 1.0 : std::clamp(1.0 - (gap - r) / r, 0.0, 1.0);
            }
            const double want = 255.0 * std::clamp(1.0 - occluded / n, 0.0, 1.0);
            const double got = 255.0 * shaded[(size_t(y) * kMapW + x) * 4];
            const double diff = std::fabs(got - want);
            // One sample that falls the other way moves the result by up to 255 / 8 = 31.9 levels,
            // so this allows one such flip and no more.
            ASSERT_LE(diff, 255.0 / n + 2.0) << x << ", " << y;
            if (diff <= 2.0) ++within;
            // A single full occluder already brings the value to 223, under this limit.
            if (want < 230.0) ++darkened;
        }
    EXPECT_GE(within, kMapW * kMapH * 97 / 100);
    // The crease darkens somewhere: the case is not all open.
    EXPECT_GT(darkened, 10u);
}

// Runs the horizontal blur over a map with a sharp vertical edge and repeats its five taps in
// double, each weighted by its offset and by its difference from the centre.
TEST_F(OcclusionReference, IntensityWeightedBlur) {
    // A map of two levels with an edge, and the intensity table of deviation 0.2.
    std::vector<uint8_t> map(size_t(kMapW) * kMapH * 4), table(256 * 4);
    for (uint32_t y = 0; y < kMapH; ++y)
        for (uint32_t x = 0; x < kMapW; ++x) {
            // The left half holds 70 .. 89 and the right half 210 .. 239, so the texture within
            // each side stays far smaller than the step between them, at least 121.
            const uint8_t v = uint8_t(x < kMapW / 2 ? 70 + (x * 7 + y * 3) % 20 : 210 + (x + y) % 30);
            uint8_t* b = &map[(size_t(y) * kMapW + x) * 4];
            b[0] = b[1] = b[2] = v;
            b[3] = 255;
        }
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t v = uint8_t(std::lround(255.0 * gpu::occlusionTableValue(i, 0.2f)));
        table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = v;
        table[i * 4 + 3] = 255;
    }
    auto mapTexture = byteTexture(kMapW, kMapH, map);
    auto tableTexture = byteTexture(256, 1, table);
    ASSERT_TRUE(mapTexture && tableTexture);
    gpu::SamplerState linear = pointClamp();
    // The taps fall between texels and need linear reads, while the table is read by point so that
    // neighbouring entries do not mix.
    linear.magFilter = linear.minFilter = gpu::TextureFilter::Linear;
    gpu::Sampler s0, s1;
    s0.bind(mapTexture.get(), linear);
    s1.bind(tableTexture.get(), pointClamp());
    const gpu::Sampler* samplers[gpu::kPixelSamplers] = {&s0, &s1};
    float k[gpu::kPixelConstantRegisters][4] = {};
    const float rect[4] = {0.5f / kMapW, 0.5f / kMapH, (kMapW - 0.5f) / kMapW, (kMapH - 0.5f) / kMapH};
    std::memcpy(k[0], rect, sizeof rect);
    const double offsets[5] = {-3.3, -1.4, 0.0, 1.4, 3.3}, weights[5] = {0.1, 0.25, 0.3, 0.25, 0.1};
    for (int j = 0; j < 5; ++j) {
        // Offsets are given in texels and passed as texture coordinates. The weights add up to 1
        // before the table scales them.
        k[1 + j][0] = float(offsets[j] / kMapW);
        k[12 + j][0] = float(weights[j]);
    }
    const gpu::ProgramContext ctx{k, nullptr, nullptr, samplers};
    const auto blurred = shadeMap(referenceProgram(gpu::kOcclusionBlurHPS), ctx, kMapW, kMapH);
    // Only x is clamped, since the blur stays in its row. At the last column x0 + 1 would be 64,
    // and the clamp keeps that read in the row although its share f is 0.
    auto value = [&](int x, int y) { return double(map[(size_t(y) * kMapW + size_t(std::clamp(x, 0, int(kMapW) - 1))) * 4]); };
    double worst = 0.0;
    for (int y = 0; y < int(kMapH); ++y)
        for (int x = 0; x < int(kMapW); ++x) {
            const double centre = value(x, y);
            double sum = 0.0, total = 0.0;
            for (int j = 0; j < 5; ++j) {
                // The tap's column: clamped half a texel inside, read linearly.
                const double cx = std::clamp(x + 0.5 + offsets[j], 0.5, kMapW - 0.5) - 0.5;
                const int x0 = int(std::floor(cx));
                const double f = cx - x0;
                const double tap = value(x0, y) * (1 - f) + value(x0 + 1, y) * f;
                // The difference is rounded to the nearest table entry, halves upwards: 5.3 reads
                // entry 5.
                const int diff = std::min(255, int(std::floor(std::fabs(tap - centre) + 0.5)));
                const double w = weights[j] * table[size_t(diff) * 4] / 255.0;
                sum += w * tap;
                total += w;
            }
            // Dividing by the weights' sum restores the brightness lost where taps are weighted
            // down. If every weight is zero, the centre is kept instead of dividing by zero.
            const double want = total > 0.0 ? sum / total : centre;
            // Only the largest error is kept, so a failure reports one figure for the whole map.
            worst = std::max(worst, std::fabs(255.0 * blurred[(size_t(y) * kMapW + x) * 4] - want));
        }
    EXPECT_LE(worst, 2.0);
}

}  // namespace
