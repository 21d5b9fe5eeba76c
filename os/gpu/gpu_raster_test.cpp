// Rasterisation rules of the graphics device: coverage, the top-left rule, interpolation,
// clipping, lines and points.
#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_gamma_row.h"
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_raster_store.h"
#include "os/gpu/gpu_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using gpu::Blend;
using gpu::Format;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Drawer;
using gpu::test::Vertex;

constexpr uint32_t kAddRed = 0xFF100000;  // red 16, added once per covering primitive

// Additive blending of red 16: a pixel's red is 16 times the number of primitives covering it.
void additive(gpu::Device& d) {
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, uint32_t(gpu::Blend::One));
    d.setRenderState(RenderState::DestBlend, uint32_t(gpu::Blend::One));
    d.clear(0, nullptr, gpu::ClearTarget, 0xFF000000, 1.0f, 0);
}

struct Mesh {
    const char* name;
    PrimitiveType type;
    std::vector<std::pair<float, float>> points;  // pixel positions
    std::vector<uint16_t> indices;                // empty: not indexed
    uint32_t primitives;
};

// Draws a mesh with additive red; answers the coverage map.
std::string drawMesh(const Mesh& m) {
    auto d = gpu::test::makeDevice(24, 20);
    Drawer draw(*d);
    additive(*d);
    std::vector<Vertex> v;
    for (auto [x, y] : m.points) v.push_back(draw.at(x, y, kAddRed));
    if (m.indices.empty())
        EXPECT_EQ(draw.draw(m.type, v, m.primitives), gpu::kOk) << m.name;
    else
        EXPECT_EQ(draw.drawIndexed(m.type, v, m.indices, m.primitives), gpu::kOk) << m.name;
    return gpu::test::redMap(*d->getBackBuffer());
}

// Each pair draws one shape split into primitives in two different ways: where the pieces meet,
// every pixel is covered exactly once, and the outline covers the same pixels either way.
struct SplitCase {
    Mesh a, b;
};

TEST(RasterCoverage, SharedEdgesCoverEachPixelExactlyOnce) {
    const std::pair<float, float> q[4] = {{2.3f, 1.7f}, {20.6f, 3.2f}, {18.1f, 17.4f}, {3.9f, 15.05f}};
    const float cx = 11.0f, cy = 10.0f;
    std::vector<std::pair<float, float>> hexagon;
    for (int i = 0; i < 6; ++i)
        hexagon.push_back({cx + 9.3f * std::cos(0.3f + i * 1.0471976f), cy + 8.1f * std::sin(0.3f + i * 1.0471976f)});
    std::vector<std::pair<float, float>> hexagonAndCentre = hexagon;
    hexagonAndCentre.push_back({cx + 0.37f, cy - 0.21f});
    const SplitCase cases[] = {
        {{"quad, diagonal 0-2", PrimitiveType::TriangleList, {q[0], q[1], q[2], q[0], q[2], q[3]}, {}, 2},
         {"quad, diagonal 1-3", PrimitiveType::TriangleList, {q[0], q[1], q[3], q[1], q[2], q[3]}, {}, 2}},
        {{"quad as a strip", PrimitiveType::TriangleStrip, {q[0], q[1], q[3], q[2]}, {}, 2},
         {"quad as a fan", PrimitiveType::TriangleFan, {q[1], q[2], q[3], q[0]}, {}, 2}},
        {{"hexagon, fan from a corner", PrimitiveType::TriangleFan, hexagon, {}, 4},
         {"hexagon, indexed fan around an inner point", PrimitiveType::TriangleList, hexagonAndCentre,
          {6, 0, 1, 6, 1, 2, 6, 2, 3, 6, 3, 4, 6, 4, 5, 6, 5, 0}, 6}},
    };
    for (const SplitCase& c : cases) {
        const std::string a = drawMesh(c.a), b = drawMesh(c.b);
        EXPECT_EQ(a.find_first_not_of(".1\n"), std::string::npos) << c.a.name << "\n" << a;
        EXPECT_EQ(b.find_first_not_of(".1\n"), std::string::npos) << c.b.name << "\n" << b;
        EXPECT_EQ(a, b) << c.a.name << " / " << c.b.name;
        EXPECT_GT(std::count(a.begin(), a.end(), '1'), 100) << c.a.name;
    }
}

TEST(RasterCoverage, TopLeftRuleOnEdgesThroughPixelCentres) {
    // Pixel centres are at integer coordinates. The triangle's top edge (y = 0) and left edge
    // (x = 0) take the centres on them; its diagonal (a right edge) does not. The second triangle
    // has the same diagonal as its left edge and takes those centres: the square is covered once.
    auto d = gpu::test::makeDevice(6, 6);
    Drawer draw(*d);
    additive(*d);
    draw.draw(PrimitiveType::TriangleList, {draw.at(0, 0, kAddRed), draw.at(4, 0, kAddRed), draw.at(0, 4, kAddRed)}, 1);
    EXPECT_EQ(gpu::test::redMap(*d->getBackBuffer()),
              "1111..\n"
              "111...\n"
              "11....\n"
              "1.....\n"
              "......\n"
              "......\n");
    draw.draw(PrimitiveType::TriangleList, {draw.at(4, 0, kAddRed), draw.at(4, 4, kAddRed), draw.at(0, 4, kAddRed)}, 1);
    EXPECT_EQ(gpu::test::redMap(*d->getBackBuffer()),
              "1111..\n"
              "1111..\n"
              "1111..\n"
              "1111..\n"
              "......\n"
              "......\n");
}

TEST(RasterCoverage, ScreenAlignedQuadsDrawLikeTheirTwoTriangles) {
    // Consecutive triangles forming a screen-aligned rectangle are drawn as one; the result must
    // be that of the two triangles drawn one by one.
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> corners;  // list of two triangles
        uint32_t colours[6];
    } cases[] = {
        {"diagonal split, flat colour",
         {{2.3f, 1.6f}, {13.7f, 1.6f}, {2.3f, 9.5f}, {2.3f, 9.5f}, {13.7f, 1.6f}, {13.7f, 9.5f}},
         {kAddRed, kAddRed, kAddRed, kAddRed, kAddRed, kAddRed}},
        {"other diagonal, counter-clockwise",
         {{2.0f, 2.0f}, {2.0f, 9.0f}, {14.0f, 9.0f}, {2.0f, 2.0f}, {14.0f, 9.0f}, {14.0f, 2.0f}},
         {kAddRed, kAddRed, kAddRed, kAddRed, kAddRed, kAddRed}},
        {"sharing a side: they overlap",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}, {2.0f, 2.0f}, {14.0f, 2.0f}, {14.0f, 9.0f}},
         {kAddRed, kAddRed, kAddRed, kAddRed, kAddRed, kAddRed}},
        {"colours not on one plane",
         {{1.5f, 1.5f}, {13.5f, 1.5f}, {1.5f, 9.5f}, {1.5f, 9.5f}, {13.5f, 1.5f}, {13.5f, 9.5f}},
         {0xFF800000, 0xFF800000, 0xFF800000, 0xFF800000, 0xFF800000, 0xFF000000}},
        {"colours on one plane",
         {{1.5f, 1.5f}, {13.5f, 1.5f}, {1.5f, 9.5f}, {1.5f, 9.5f}, {13.5f, 1.5f}, {13.5f, 9.5f}},
         {0xFF000000, 0xFF600000, 0xFF200000, 0xFF200000, 0xFF600000, 0xFF800000}},
    };
    for (const Case& c : cases) {
        std::vector<gpu::Rgba8> together, apart;
        for (bool split : {false, true}) {
            auto d = gpu::test::makeDevice(16, 12);
            Drawer draw(*d);
            additive(*d);
            std::vector<Vertex> v;
            for (size_t k = 0; k < 6; ++k) v.push_back(draw.at(c.corners[k].first, c.corners[k].second, c.colours[k]));
            if (split) {
                draw.draw(PrimitiveType::TriangleList, {v[0], v[1], v[2]}, 1);
                draw.draw(PrimitiveType::TriangleList, {v[3], v[4], v[5]}, 1);
                apart = gpu::test::pixelsOf(*d->getBackBuffer());
            } else {
                draw.draw(PrimitiveType::TriangleList, v, 2);
                together = gpu::test::pixelsOf(*d->getBackBuffer());
            }
        }
        int worst = 0;
        for (size_t i = 0; i < together.size(); ++i) worst = std::max(worst, std::abs(together[i].r - apart[i].r));
        EXPECT_LE(worst, 1) << c.name;
        EXPECT_EQ(std::count_if(together.begin(), together.end(), [](gpu::Rgba8 p) { return p.r != 0; }),
                  std::count_if(apart.begin(), apart.end(), [](gpu::Rgba8 p) { return p.r != 0; }))
            << c.name;
    }
}

// Two triangles as the device hands them to the rasteriser (the corners of the second that are
// corners of the first as the same vertices, the others of their own): whether they make a
// rectangle, and its pixels, are found alike with the exact shortcuts on (both triangles
// snapped and their corners compared several at once) and off (one by one). Quads of both
// diagonals and windings, mirrored, with copies of the shared corners, sharing a side, not
// rectangles, of no area, cut by the clip or outside it, with a corner not a number or too far
// out to be snapped in the lanes; then many quads of corners on a coarse grid, so that corners
// meet in every pattern.
namespace quad_corner_test {

struct Found {
    bool rectangle;
    gpu::Rect rect;
};

Found coveredRect(const float (&a)[3][2], const float (&b)[3][2], const int (&shared)[3], bool shortcuts,
                  gpu::Cull cull = gpu::Cull::None) {
    gpu::raster::PixelPipeline p;
    p.cull = cull;
    p.clip = gpu::Rect{0, 0, 64, 48};
    gpu::raster::RasterVertex v[6]{};
    for (int k = 0; k < 3; ++k) {
        v[k].x = a[k][0], v[k].y = a[k][1];
        v[3 + k].x = b[k][0], v[3 + k].y = b[k][1];
    }
    const gpu::raster::RasterVertex* first[3] = {&v[0], &v[1], &v[2]};
    const gpu::raster::RasterVertex* second[3];
    for (int k = 0; k < 3; ++k) second[k] = shared[k] >= 0 ? &v[shared[k]] : &v[3 + k];
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    Found out{false, {-1, -1, -1, -1}};
    out.rectangle = gpu::raster::Rasterizer::coveredRect(p, first, second, &out.rect);
    gpu::raster::setExactShortcuts(before);
    return out;
}

}  // namespace quad_corner_test

TEST(RasterCoverage, RectangleCornersAreFoundAsOneByOne) {
    using quad_corner_test::coveredRect;
    const float nan = std::numeric_limits<float>::quiet_NaN(), far = 1e14f;
    struct Case {
        const char* name;
        float a[3][2], b[3][2];  // b's corners where shared names none
        int shared[3];           // the corner of a that b's corner k is, or -1
        bool rectangle;
        gpu::Rect rect;
    } cases[] = {
        {"top-left, top-right, bottom-left; then bottom-left, top-right, bottom-right",
         {{2.3f, 1.6f}, {13.7f, 1.6f}, {2.3f, 9.5f}},
         {{0, 0}, {0, 0}, {13.7f, 9.5f}},
         {2, 1, -1},
         true,
         {3, 2, 14, 10}},
        {"the shared corners copies of the first's",
         {{2.3f, 1.6f}, {13.7f, 1.6f}, {2.3f, 9.5f}},
         {{2.3f, 9.5f}, {13.7f, 1.6f}, {13.7f, 9.5f}},
         {-1, -1, -1},
         true,
         {3, 2, 14, 10}},
        {"the other diagonal, counter-clockwise",
         {{2.0f, 2.0f}, {2.0f, 9.0f}, {14.0f, 9.0f}},
         {{0, 0}, {0, 0}, {14.0f, 2.0f}},
         {0, 2, -1},
         true,
         {2, 2, 14, 9}},
        {"mirrored: the first corner on the right",
         {{20.0f, 3.0f}, {4.0f, 3.0f}, {20.0f, 11.0f}},
         {{0, 0}, {0, 0}, {4.0f, 11.0f}},
         {2, 1, -1},
         true,
         {4, 3, 20, 11}},
        {"the second's corners in another order",
         {{2.3f, 1.6f}, {13.7f, 1.6f}, {2.3f, 9.5f}},
         {{13.7f, 9.5f}, {0, 0}, {0, 0}},
         {-1, 2, 1},
         true,
         {3, 2, 14, 10}},
        {"sharing a side: they overlap",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {14.0f, 9.0f}},
         {0, 1, -1},
         false,
         {}},
        {"not a rectangle: the fourth corner off the corner",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {15.0f, 9.0f}},
         {2, 1, -1},
         false,
         {}},
        {"not a rectangle: no corner square",
         {{2.0f, 2.0f}, {14.0f, 3.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {14.0f, 9.0f}},
         {2, 1, -1},
         false,
         {}},
        {"no area: the corners in a row",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {8.0f, 2.0f}},
         {{0, 0}, {0, 0}, {20.0f, 2.0f}},
         {2, 1, -1},
         false,
         {}},
        {"one triangle twice",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {0, 0}},
         {0, 1, 2},
         false,
         {}},
        {"beyond the clip on every side",
         {{-5.5f, -7.0f}, {70.0f, -7.0f}, {-5.5f, 50.0f}},
         {{0, 0}, {0, 0}, {70.0f, 50.0f}},
         {2, 1, -1},
         true,
         {0, 0, 64, 48}},
        {"outside the clip",
         {{66.0f, 2.0f}, {80.0f, 2.0f}, {66.0f, 9.0f}},
         {{0, 0}, {0, 0}, {80.0f, 9.0f}},
         {2, 1, -1},
         false,
         {}},
        {"a corner not a number",
         {{2.0f, 2.0f}, {nan, 2.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {14.0f, 9.0f}},
         {2, 1, -1},
         false,
         {}},
        {"the fourth corner not a number",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {nan, nan}},
         {2, 1, -1},
         false,
         {}},
        {"a column too far out for the lanes",
         {{2.0f, 2.0f}, {far, 2.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {far, 9.0f}},
         {2, 1, -1},
         true,
         {2, 2, 64, 9}},
        {"a row too far out for the lanes, above",
         {{2.0f, -far}, {14.0f, -far}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {14.0f, 9.0f}},
         {2, 1, -1},
         true,
         {2, 0, 14, 9}},
        {"only the fourth corner too far out for the lanes",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}},
         {{0, 0}, {0, 0}, {far, 9.0f}},
         {2, 1, -1},
         false,
         {}},
        {"a column too far out for the lanes, the second's corners copies",
         {{2.0f, 2.0f}, {far, 2.0f}, {2.0f, 9.0f}},
         {{2.0f, 9.0f}, {far, 2.0f}, {far, 9.0f}},
         {-1, -1, -1},
         true,
         {2, 2, 64, 9}},
        {"the second's copy of a shared corner not a number",
         {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}},
         {{nan, 9.0f}, {14.0f, 2.0f}, {14.0f, 9.0f}},
         {-1, -1, -1},
         false,
         {}},
    };
    for (const Case& c : cases) {
        for (bool shortcuts : {true, false}) {
            const auto found = coveredRect(c.a, c.b, c.shared, shortcuts);
            EXPECT_EQ(found.rectangle, c.rectangle) << c.name << (shortcuts ? "" : ", one by one");
            if (!c.rectangle || !found.rectangle) continue;
            EXPECT_EQ(std::tie(found.rect.left, found.rect.top, found.rect.right, found.rect.bottom),
                      std::tie(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom))
                << c.name << (shortcuts ? "" : ", one by one");
        }
    }
    // Quads of a rectangle's corners on a grid of a few columns and rows (some a hair apart,
    // the same once snapped), in any order, now and then a corner anywhere on the grid, the
    // second's corners shared in every pattern.
    std::mt19937 rng(29);
    const float columns[] = {3.0f, 3.0001f, 11.5f, 20.25f}, rows[] = {4.0f, 9.5f, 9.50001f, 17.0f};
    std::uniform_int_distribution<int> pick(0, 3), share(-1, 2), odd(0, 9);
    int rectangles = 0;
    for (int n = 0; n < 4000; ++n) {
        const float x0 = columns[pick(rng)], x1 = columns[pick(rng)], y0 = rows[pick(rng)], y1 = rows[pick(rng)];
        const float corner[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        // The first three corners of a shuffle of the four; the second the fourth and two of
        // those (as the same vertices or as copies), in any order.
        int order[4] = {0, 1, 2, 3};
        std::shuffle(order, order + 4, rng);
        float a[3][2], b[3][2];
        int shared[3];
        int from[3] = {-1, pick(rng) % 3, 0};
        from[2] = (from[1] + 1 + pick(rng) % 2) % 3;
        std::shuffle(from, from + 3, rng);
        for (int k = 0; k < 3; ++k) {
            a[k][0] = corner[order[k]][0], a[k][1] = corner[order[k]][1];
            const int c = from[k] < 0 ? order[3] : order[from[k]];
            b[k][0] = corner[c][0], b[k][1] = corner[c][1];
            shared[k] = from[k] >= 0 && share(rng) >= 0 ? from[k] : -1;
        }
        // Now and then a corner anywhere on the grid.
        if (!odd(rng)) a[pick(rng) % 3][0] = columns[pick(rng)];
        if (!odd(rng)) b[pick(rng) % 3][1] = rows[pick(rng)];
        const auto fast = coveredRect(a, b, shared, true), slow = coveredRect(a, b, shared, false);
        ASSERT_EQ(fast.rectangle, slow.rectangle) << "quad " << n;
        rectangles += fast.rectangle;
        if (fast.rectangle) {
            ASSERT_EQ(std::tie(fast.rect.left, fast.rect.top, fast.rect.right, fast.rect.bottom),
                      std::tie(slow.rect.left, slow.rect.top, slow.rect.right, slow.rect.bottom))
                << "quad " << n;
        }
    }
    // Both answers were met many times.
    EXPECT_GT(rectangles, 100);
    EXPECT_LT(rectangles, 3900);
}

// A quad its cull mode drops covers nothing; the other winding's mode leaves it whole.
TEST(RasterCoverage, CulledQuadsAreNoCoveredRectangle) {
    using quad_corner_test::coveredRect;
    // (2, 2), (14, 2), (2, 9) and (2, 9), (14, 2), (14, 9): clockwise on screen (y grows downwards).
    const float cwA[3][2] = {{2.0f, 2.0f}, {14.0f, 2.0f}, {2.0f, 9.0f}};
    const float cwB[3][2] = {{2.0f, 9.0f}, {14.0f, 2.0f}, {14.0f, 9.0f}};
    const float ccwA[3][2] = {{2.0f, 2.0f}, {2.0f, 9.0f}, {14.0f, 2.0f}};
    const float ccwB[3][2] = {{2.0f, 9.0f}, {14.0f, 9.0f}, {14.0f, 2.0f}};
    const int none[3] = {-1, -1, -1};
    struct Case {
        bool clockwise;
        gpu::Cull cull;
        bool rectangle;
    };
    for (const Case& c : {Case{true, gpu::Cull::Cw, false}, Case{true, gpu::Cull::Ccw, true},
                          Case{false, gpu::Cull::Cw, true}, Case{false, gpu::Cull::Ccw, false}}) {
        for (bool shortcuts : {true, false}) {
            const auto found = c.clockwise ? coveredRect(cwA, cwB, none, shortcuts, c.cull)
                                           : coveredRect(ccwA, ccwB, none, shortcuts, c.cull);
            EXPECT_EQ(found.rectangle, c.rectangle) << c.clockwise << " " << int(c.cull) << " " << shortcuts;
            if (!found.rectangle || !c.rectangle) continue;
            EXPECT_EQ(std::tie(found.rect.left, found.rect.top, found.rect.right, found.rect.bottom),
                      std::make_tuple(2, 2, 14, 9));
        }
    }
}

TEST(RasterCoverage, HalfPixelOffsetRectangleCoversTheSamePixelsAsTheTexelGrid) {
    // The usual screen-space quad of Direct3D 9 code: edges at -0.5 cover the pixels of the grid.
    auto d = gpu::test::makeDevice(8, 4);
    Drawer draw(*d);
    additive(*d);
    draw.rect(1.5f, 0.5f, 5.5f, 2.5f, kAddRed);
    EXPECT_EQ(gpu::test::redMap(*d->getBackBuffer()),
              "........\n"
              "..1111..\n"
              "..1111..\n"
              "........\n");
}

TEST(RasterInterpolation, VaryingsArePerspectiveCorrect) {
    // A quad whose right side is four times as far (w = 4) with u from 0 to 1: at screen fraction
    // s the coordinate is s / (4 - 3 s), not s.
    const uint32_t width = 64;
    auto d = gpu::test::makeDevice(width, 2);
    Drawer draw(*d, std::make_shared<gpu::test::TexCoordPS>());
    auto far = [](Vertex v) {
        for (float* c : {&v.x, &v.y, &v.z, &v.w}) *c *= 4.0f;
        return v;
    };
    draw.draw(PrimitiveType::TriangleStrip,
              {draw.at(0, -1, ~0u, 0, 0), far(draw.at(float(width), -1, ~0u, 1, 0)), draw.at(0, 3, ~0u, 0, 0),
               far(draw.at(float(width), 3, ~0u, 1, 0))},
              2);
    const auto px = gpu::test::pixelsOf(*d->getBackBuffer());
    for (uint32_t x : {0u, 8u, 16u, 32u, 48u, 63u}) {
        const float s = float(x) / width;
        const float expected = s / (4.0f - 3.0f * s) * 255.0f;
        EXPECT_NEAR(px[x].r, expected, 1.0) << "x " << x;
        EXPECT_EQ(px[width + x].r, px[x].r) << "x " << x;
    }
    EXPECT_NEAR(px[32].r, 51, 1);  // 0.2, where a linear interpolation would give 128
}

TEST(RasterInterpolation, ColoursInterpolateAcrossATriangle) {
    // Red 0 at x = 0 and 1 at x = 10: pixel x shows x / 10.
    auto d = gpu::test::makeDevice(12, 4);
    Drawer draw(*d);
    draw.draw(PrimitiveType::TriangleStrip,
              {draw.at(0, 0, 0xFF000000), draw.at(10, 0, 0xFFFF0000), draw.at(0, 4, 0xFF000000),
               draw.at(10, 4, 0xFFFF0000)},
              2);
    const auto px = gpu::test::pixelsOf(*d->getBackBuffer());
    for (uint32_t x = 0; x < 10; ++x) EXPECT_NEAR(px[12 + x].r, 255.0 * x / 10.0, 0.51) << x;
    EXPECT_EQ(px[12 + 10].a, 0);  // the right edge at x = 10 is not covered
}

TEST(RasterClipping, GuardBandAndNearPlaneClipping) {
    auto d = gpu::test::makeDevice(16, 16);
    Drawer draw(*d);
    // Far beyond the guard band on three sides, still covering the whole target.
    draw.draw(PrimitiveType::TriangleList,
              {draw.at(-1e6f, -1e6f, 0xFFFF0000), draw.at(3e6f, -1e6f, 0xFFFF0000), draw.at(-1e6f, 3e6f, 0xFFFF0000)},
              1);
    for (const gpu::Rgba8& c : gpu::test::pixelsOf(*d->getBackBuffer())) ASSERT_EQ(c, (gpu::Rgba8{255, 0, 0, 255}));

    // A triangle crossing the near plane (z < 0 on the left): only the part with z >= 0 shows.
    d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
    Vertex a = draw.at(0, 0, 0xFF00FF00, 0, 0, -1.0f), b = draw.at(16, 0, 0xFF00FF00, 0, 0, 1.0f),
           c = draw.at(0, 16, 0xFF00FF00, 0, 0, -1.0f), e = draw.at(16, 16, 0xFF00FF00, 0, 0, 1.0f);
    draw.draw(PrimitiveType::TriangleStrip, {a, b, c, e}, 2);
    // z crosses 0 at x = 8: columns 8..15 are drawn, 0..7 are not.
    const auto px = gpu::test::pixelsOf(*d->getBackBuffer());
    for (uint32_t y = 0; y < 16; ++y) {
        EXPECT_EQ(px[y * 16 + 7].g, 0) << y;
        EXPECT_EQ(px[y * 16 + 8].g, 255) << y;
    }

    // Beyond the far plane (z > w): nothing.
    d->clear(0, nullptr, gpu::ClearTarget, 0, 1.0f, 0);
    draw.rect(0, 0, 16, 16, 0xFFFFFFFF, 1.5f);
    for (const gpu::Rgba8& p : gpu::test::pixelsOf(*d->getBackBuffer())) ASSERT_EQ(p.a, 0);
}

TEST(RasterClipping, TrianglesBehindTheViewerAreDropped) {
    auto d = gpu::test::makeDevice(8, 8);
    Drawer draw(*d);
    std::vector<Vertex> v = {draw.at(0, 0), draw.at(8, 0), draw.at(0, 8)};
    for (Vertex& x : v) x.w = -1.0f;  // negative w: behind the eye
    EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, v, 1), gpu::kOk);
    for (const gpu::Rgba8& p : gpu::test::pixelsOf(*d->getBackBuffer())) ASSERT_EQ(p.a, 0);
}

TEST(RasterCulling, CullModesFollowScreenWinding) {
    struct Case {
        gpu::Cull cull;
        bool clockwiseDrawn, counterClockwiseDrawn;
    } cases[] = {{gpu::Cull::None, true, true}, {gpu::Cull::Cw, false, true}, {gpu::Cull::Ccw, true, false}};
    for (const Case& c : cases) {
        auto d = gpu::test::makeDevice(8, 4);
        Drawer draw(*d);
        d->setRenderState(RenderState::CullMode, uint32_t(c.cull));
        // Clockwise on screen (y grows downwards) on the left, counter-clockwise on the right.
        draw.draw(PrimitiveType::TriangleList,
                  {draw.at(0, 0), draw.at(4, 0), draw.at(0, 4), draw.at(4, 0), draw.at(4, 4), draw.at(8, 0)}, 2);
        const auto& bb = *d->getBackBuffer();
        EXPECT_EQ(gpu::test::pixelAt(bb, 0, 0).a == 255, c.clockwiseDrawn) << int(c.cull);
        EXPECT_EQ(gpu::test::pixelAt(bb, 5, 1).a == 255, c.counterClockwiseDrawn) << int(c.cull);
    }
}

TEST(RasterLines, LinesStepAlongTheMajorAxis) {
    auto d = gpu::test::makeDevice(8, 6);
    Drawer draw(*d);
    additive(*d);
    // x-major from (1, 1) to (6, 3): one pixel per column 1..6 (the last pixel is drawn).
    draw.draw(PrimitiveType::LineList, {draw.at(1, 1, kAddRed), draw.at(6, 3, kAddRed)}, 1);
    EXPECT_EQ(gpu::test::redMap(*d->getBackBuffer()),
              "........\n"
              ".11.....\n"
              "...11...\n"
              ".....11.\n"
              "........\n"
              "........\n");
    // Without the last pixel, a strip's joints are drawn once and its end not at all.
    additive(*d);
    d->setRenderState(RenderState::LastPixel, 0);
    draw.draw(PrimitiveType::LineStrip, {draw.at(0, 5, kAddRed), draw.at(4, 5, kAddRed), draw.at(4, 1, kAddRed)}, 2);
    EXPECT_EQ(gpu::test::redMap(*d->getBackBuffer()),
              "........\n"
              "........\n"
              "....1...\n"
              "....1...\n"
              "....1...\n"
              "11111...\n");
}

// An 8 x 4 A8R8G8B8 texture of differing colours and alphas.
std::shared_ptr<gpu::Texture2D> gradientTexture(gpu::Device& d) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(8, 4, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
            p[0] = uint8_t(x * 37 + y * 11);
            p[1] = uint8_t(255 - x * 29);
            p[2] = uint8_t(y * 70 + 5);
            p[3] = uint8_t((x * 53 + y * 97) % 256);
        }
    texture->unlockRect(0);
    return texture;
}

// A program that does not read the position gets the colours of a horizontal line reused for
// the next one equal to it but for its row; every line must still be drawn as on its own, also
// where a line of another kind has drawn over the earlier one's row in between.
TEST(RasterLines, RepeatedRowsMatchLinesDrawnOneByOne) {
    auto textured = std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                             gpu::findPixelProgram(gpu::kTexturedPS));
    ASSERT_FALSE(textured->readsPosition());
    struct Line {
        float x0, x1, y0, y1;
        uint32_t colour;
        float u0, u1, v;
    };
    const Line lines[] = {
        {3.0f, 36.0f, 2.5f, 2.5f, 0xFFFFFFFF, -0.2f, 2.1f, 0.3f},    // drawn
        {3.0f, 36.0f, 4.5f, 4.5f, 0xFFFFFFFF, -0.2f, 2.1f, 0.3f},    // the same on another row
        {3.0f, 36.0f, 6.5f, 6.5f, 0x80FF8040, -0.2f, 2.1f, 0.3f},    // another colour
        {3.0f, 36.0f, 7.5f, 7.5f, 0x80FF8040, -0.2f, 2.1f, 0.55f},   // another row of the texture
        {3.0f, 35.0f, 8.5f, 8.5f, 0x80FF8040, -0.2f, 2.1f, 0.55f},   // ends a pixel sooner
        {35.0f, 3.0f, 9.5f, 9.5f, 0x80FF8040, 2.1f, -0.2f, 0.55f},   // right to left
        {35.0f, 3.0f, 11.0f, 11.0f, 0x80FF8040, 2.1f, -0.2f, 0.55f},
        {2.0f, 30.0f, 12.5f, 20.5f, 0xC08020FF, 0.0f, 1.0f, 0.9f},   // sloping, between equal lines
        {2.0f, 30.0f, 12.5f, 12.5f, 0xC08020FF, 0.0f, 1.0f, 0.9f},
        {2.0f, 30.0f, 12.5f, 12.5f, 0xC08020FF, 0.0f, 1.0f, 0.9f},   // over itself: blends with it
        {2.0f, 30.0f, 30.5f, 30.5f, 0xC08020FF, 0.0f, 1.0f, 0.9f},   // below the target: nothing
        {2.0f, 30.0f, 14.5f, 14.5f, 0xC08020FF, 0.0f, 1.0f, 0.9f},
        {-9.0f, 52.0f, 16.5f, 16.5f, 0xFFFFFFFF, -0.5f, 2.5f, 0.2f}, // clipped at both ends
        {-9.0f, 52.0f, 17.5f, 17.5f, 0xFFFFFFFF, -0.5f, 2.5f, 0.2f},
        {36.0f, 3.0f, 2.5f, 4.5f, 0x80FF8040, 2.1f, -0.2f, 0.3f},    // sloping lines: drawn
        {36.0f, 3.0f, 5.5f, 7.5f, 0x80FF8040, 2.1f, -0.2f, 0.3f},    // three rows lower
        {36.0f, 3.0f, 6.2f, 8.2f, 0x80FF8040, 2.1f, -0.2f, 0.3f},    // moved by a part of a row
        {36.0f, 3.0f, 21.5f, 23.5f, 0x80FF8040, 2.1f, -0.2f, 0.3f},  // leaving the target
        {36.0f, 3.0f, 19.5f, 21.5f, 0x80FF8040, 2.1f, -0.2f, 0.3f},
        {4.0f, 34.0f, 18.5f, 18.5f, 0xFFFFFFFF, 0.1f, 1.9f, 0.7f},   // drawn
        {2.0f, 38.0f, 16.5f, 19.5f, 0xFF20C080, 0.0f, 1.0f, 0.1f},   // sloping across its row
        {4.0f, 34.0f, 20.5f, 20.5f, 0xFFFFFFFF, 0.1f, 1.9f, 0.7f},   // the same lower
        {10.5f, 10.5f, 15.0f, 23.0f, 0xFF4080FF, 0.5f, 0.6f, 0.8f},  // down across that row
        {4.0f, 34.0f, 22.5f, 22.5f, 0xFFFFFFFF, 0.1f, 1.9f, 0.7f},
    };
    auto render = [&](bool oneDraw, bool blend) {
        auto d = gpu::test::makeDevice(40, 24);
        std::shared_ptr<gpu::Texture2D> texture = gradientTexture(*d);
        Drawer draw(*d, textured);
        d->setTexture(0, texture);
        for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
            d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
        d->setRenderState(RenderState::AlphaBlendEnable, blend ? 1 : 0);
        d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
        d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
        d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
        std::vector<Vertex> all;
        for (const Line& l : lines) {
            const Vertex a = draw.at(l.x0, l.y0, l.colour, l.u0, l.v), b = draw.at(l.x1, l.y1, l.colour, l.u1, l.v);
            if (!oneDraw) draw.draw(PrimitiveType::LineList, {a, b}, 1);
            all.push_back(a);
            all.push_back(b);
        }
        if (oneDraw) draw.draw(PrimitiveType::LineList, all, uint32_t(std::size(lines)));
        return gpu::test::pixelsOf(*d->getBackBuffer());
    };
    // Blended, and written over the target (where the pixels written are kept).
    for (bool blend : {true, false}) {
        const auto together = render(true, blend), apart = render(false, blend);
        const auto [worst, at] = gpu::test::largestDifference(together, apart);
        EXPECT_EQ(worst, 0) << "blend " << blend << " at pixel " << at % 40 << "," << at / 40;
        EXPECT_NE(together, std::vector<gpu::Rgba8>(together.size(), together[0]));
    }
}

// Lines whose COLOR0 alpha is 0 at both ends (the invisible joins of line strips) give every
// pixel alpha 0: an alpha test that rejects 0 draws and counts none of them; otherwise they are
// drawn as any line.
TEST(RasterLines, ZeroAlphaLinesFollowTheAlphaTest) {
    auto textured = std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                             gpu::findPixelProgram(gpu::kTexturedPS));
    struct Case {
        const char* name;
        bool alphaTest;
        gpu::Compare func;
        uint32_t ref;
        uint32_t colourA, colourB;
        bool drawn;
    };
    const Case cases[] = {
        {"test rejects 0", true, gpu::Compare::Greater, 0, 0x00FFFFFF, 0x00804020, false},
        {"test rejects 0 and more", true, gpu::Compare::GreaterEqual, 30, 0x00FFFFFF, 0x00FFFFFF, false},
        {"no alpha test", false, gpu::Compare::Greater, 0, 0x00FFFFFF, 0x00804020, true},
        {"test passes 0", true, gpu::Compare::LessEqual, 10, 0x00FFFFFF, 0x00804020, true},
        {"one end visible", true, gpu::Compare::Greater, 0, 0x00FFFFFF, 0xFF804020, true},
    };
    for (const Case& c : cases) {
        auto d = gpu::test::makeDevice(40, 12);
        std::shared_ptr<gpu::Texture2D> texture = gradientTexture(*d);
        Drawer draw(*d, textured);
        d->setTexture(0, texture);
        d->setRenderState(RenderState::AlphaTestEnable, c.alphaTest ? 1 : 0);
        d->setRenderState(RenderState::AlphaFunc, uint32_t(c.func));
        d->setRenderState(RenderState::AlphaRef, c.ref);
        d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
        const auto before = gpu::test::pixelsOf(*d->getBackBuffer());
        std::shared_ptr<gpu::Query> q;
        ASSERT_EQ(d->createQuery(gpu::QueryType::Occlusion, &q), gpu::kOk);
        q->issue(gpu::IssueBegin);
        // A horizontal line, a sloping one and a strip joining two rows.
        draw.draw(PrimitiveType::LineList,
                  {draw.at(2, 2.5f, c.colourA, 0.0f, 0.3f), draw.at(37, 2.5f, c.colourB, 1.0f, 0.3f),
                   draw.at(37, 4.5f, c.colourA, 1.0f, 0.6f), draw.at(2, 9.5f, c.colourB, 0.0f, 0.6f)},
                  2);
        q->issue(gpu::IssueEnd);
        uint32_t passed = 0;
        ASSERT_EQ(q->getData(&passed, 4, 0), gpu::kOk);
        const auto after = gpu::test::pixelsOf(*d->getBackBuffer());
        EXPECT_EQ(passed != 0, c.drawn) << c.name;
        EXPECT_EQ(after != before, c.drawn) << c.name;
    }
}

// Rows of a rectangle whose samples read the same texels as the row before are copied from it;
// the picture must be the one drawn a row at a time (each row its own draw, under a scissor).
TEST(RasterRows, RepeatedRowsMatchRowsDrawnOneByOne) {
    auto program = [](std::string_view name) {
        return std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(), gpu::findPixelProgram(name));
    };
    struct Case {
        const char* name;
        std::string_view program;
        gpu::TextureFilter filter;
        float v0, v1;  // texture rows at the quad's top and bottom
        uint32_t colour;
        bool alphaTest;
    };
    const Case cases[] = {
        {"textured, linear, magnified", gpu::kTexturedPS, gpu::TextureFilter::Linear, 0.0f, 0.5f, 0xFFFFFFFF, false},
        {"textured, point, tinted", gpu::kTexturedPS, gpu::TextureFilter::Point, 0.1f, 0.8f, 0xC080FF40, false},
        {"colour correction, half a texel off", gpu::kColourCorrectPS, gpu::TextureFilter::Linear, 0.0f, 1.0f,
         0xFFFFFFFF, false},
        {"colour correction, point", gpu::kColourCorrectPS, gpu::TextureFilter::Point, 0.0f, 1.0f, 0xFFFFFFFF, false},
        {"colour correction, alpha test", gpu::kColourCorrectPS, gpu::TextureFilter::Linear, 0.0f, 1.0f, 0xFFFFFFFF,
         true},
    };
    for (const Case& c : cases) {
        auto render = [&](bool byRow) {
            auto d = gpu::test::makeDevice(40, 24);
            // Bands of equal texel rows (three, two, six, one, twelve), some texels of alpha 0.
            std::shared_ptr<gpu::Texture2D> texture;
            EXPECT_EQ(d->createTexture(20, 24, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
            gpu::LockedRect locked{};
            texture->lockRect(0, &locked, nullptr);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 20; ++x) {
                    const int band = y < 3 ? 0 : y < 5 ? 1 : y < 11 ? 2 : y < 12 ? 3 : 4;
                    uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
                    p[0] = uint8_t(x * 13 + band * 60);
                    p[1] = uint8_t(250 - x * 11);
                    p[2] = uint8_t(band * 70 + 9);
                    p[3] = uint8_t((x + band) % 4 == 0 ? 0 : 200);
                }
            texture->unlockRect(0);
            Drawer draw(*d, program(c.program));
            d->setTexture(0, texture);
            for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
                d->setSamplerState(0, type, uint32_t(c.filter));
            for (auto type : {gpu::SamplerStateType::AddressU, gpu::SamplerStateType::AddressV})
                d->setSamplerState(0, type, uint32_t(gpu::TextureAddress::Clamp));
            const float constants[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {2.0f, 1.5f, 0.8f, 1}, {1, 1, 1, 1}};
            d->setPixelShaderConstantF(0, &constants[0][0], 6);
            d->setRenderState(RenderState::AlphaTestEnable, c.alphaTest ? 1 : 0);
            d->setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
            d->setRenderState(RenderState::AlphaRef, 0);
            // The target differs from row to row where the alpha test leaves it.
            for (int32_t y = 0; y < 24; ++y) {
                const gpu::Rect row{0, y, 40, y + 1};
                d->clear(1, &row, gpu::ClearTarget, 0xFF000000u | uint32_t(y * 10) << 8, 1.0f, 0);
            }
            const std::vector<Vertex> quad = {draw.at(0, 0, c.colour, 0, c.v0), draw.at(40, 0, c.colour, 1, c.v0),
                                              draw.at(0, 24, c.colour, 0, c.v1), draw.at(40, 24, c.colour, 1, c.v1)};
            if (!byRow) {
                draw.draw(PrimitiveType::TriangleStrip, quad, 2);
            } else {
                d->setRenderState(RenderState::ScissorTestEnable, 1);
                for (int32_t y = 0; y < 24; ++y) {
                    d->setScissorRect(gpu::Rect{0, y, 40, y + 1});
                    draw.draw(PrimitiveType::TriangleStrip, quad, 2);
                }
            }
            return gpu::test::pixelsOf(*d->getBackBuffer());
        };
        const auto together = render(false), apart = render(true);
        const auto [worst, at] = gpu::test::largestDifference(together, apart);
        EXPECT_EQ(worst, 0) << "at pixel " << at % 40 << "," << at / 40;
        // Rows repeat: the draw has rows to copy (where the alpha test leaves no target showing).
        if (c.alphaTest) continue;
        uint32_t repeated = 0;
        for (uint32_t y = 1; y < 24; ++y)
            repeated += std::equal(together.begin() + y * 40, together.begin() + y * 40 + 40, together.begin() + (y - 1) * 40);
        EXPECT_GT(repeated, 3u) << c.name;
    }
}

TEST(RasterPoints, PointsAreSquaresOfThePointSize) {
    auto d = gpu::test::makeDevice(8, 8);
    Drawer draw(*d);
    additive(*d);
    draw.draw(PrimitiveType::PointList, {draw.at(1, 1, kAddRed)}, 1);
    d->setRenderState(RenderState::PointSize, gpu::floatBits(3.0f));
    draw.draw(PrimitiveType::PointList, {draw.at(5, 5, kAddRed)}, 1);
    EXPECT_EQ(gpu::test::redMap(*d->getBackBuffer()),
              "........\n"
              ".1......\n"
              "........\n"
              "........\n"
              "....111.\n"
              "....111.\n"
              "....111.\n"
              "........\n");
}

TEST(RasterPoints, PointSpritesGenerateTextureCoordinates) {
    auto d = gpu::test::makeDevice(8, 8);
    Drawer draw(*d, std::make_shared<gpu::test::TexCoordPS>());
    d->setRenderState(RenderState::PointSize, gpu::floatBits(8.0f));
    d->setRenderState(RenderState::PointSpriteEnable, 1);
    draw.draw(PrimitiveType::PointList, {draw.at(4, 4, ~0u, 0.5f, 0.5f)}, 1);
    const auto& bb = *d->getBackBuffer();
    // Corners at (0, 0) and (8, 8): u = x / 8 at the pixel centre x.
    EXPECT_EQ(gpu::test::pixelAt(bb, 0, 0).r, 0);
    EXPECT_NEAR(gpu::test::pixelAt(bb, 4, 2).r, 128, 1);
    EXPECT_NEAR(gpu::test::pixelAt(bb, 4, 2).g, 64, 1);
    EXPECT_NEAR(gpu::test::pixelAt(bb, 7, 7).g, 223, 1);
}

TEST(RasterFill, WireframeDrawsTheEdges) {
    auto d = gpu::test::makeDevice(8, 8);
    Drawer draw(*d);
    d->setRenderState(RenderState::FillMode, uint32_t(gpu::FillMode::Wireframe));
    draw.draw(PrimitiveType::TriangleList, {draw.at(1, 1, kAddRed), draw.at(6, 1, kAddRed), draw.at(1, 6, kAddRed)}, 1);
    const auto map = gpu::test::redMap(*d->getBackBuffer());
    EXPECT_EQ(map.substr(9, 8), ".111111.") << map;  // the top edge
    EXPECT_EQ(map[9 * 3 + 3], '.') << map;           // the inside stays empty
    EXPECT_EQ(map[9 * 4 + 1], '1') << map;           // the left edge
}

}  // namespace

namespace {

using gpu::test::FormOf;
using gpu::test::GammaPS;
using gpu::test::TexturePS;

struct FusedCase {
    const char* name;
    gpu::PixelProgram::Form form;
    Format target;
    gpu::TextureFilter filter;
    gpu::TextureAddress address;
    std::vector<std::pair<RenderState, uint32_t>> states;
};

std::vector<gpu::Rgba8> drawFusedCase(const FusedCase& c, bool declare) {
    auto d = gpu::test::makeDevice(40, 24, c.target);
    std::shared_ptr<gpu::Texture2D> texture = gradientTexture(*d);
    std::shared_ptr<const gpu::PixelProgram> inner;
    switch (c.form) {
        case gpu::PixelProgram::Form::Colour: inner = std::make_shared<gpu::test::ColourPS>(); break;
        case gpu::PixelProgram::Form::TextureGamma: inner = std::make_shared<GammaPS>(); break;
        case gpu::PixelProgram::Form::TextureGammaSrgb:  // the built-in sRGB copy (a singleton)
            inner = std::shared_ptr<const gpu::PixelProgram>(
                std::shared_ptr<void>(), gpu::findPixelProgram(gpu::kCopyGammaSrgbPS));
            break;
        case gpu::PixelProgram::Form::Texture: inner = std::make_shared<TexturePS>(); break;
        default: inner = std::make_shared<gpu::test::TexturedPS>(); break;
    }
    auto program = std::make_shared<FormOf>(inner, declare);
    program->form_ = c.form;
    Drawer draw(*d, program);
    d->setTexture(0, texture);
    d->setSamplerState(0, gpu::SamplerStateType::MagFilter, uint32_t(c.filter));
    d->setSamplerState(0, gpu::SamplerStateType::MinFilter, uint32_t(c.filter));
    d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(c.address));
    d->setSamplerState(0, gpu::SamplerStateType::AddressV, uint32_t(c.address));
    // The sRGB copy runs with the display's usual gamma of 1: its curve is already steep in the
    // dark colours.
    const float gamma[4] = {c.form == gpu::PixelProgram::Form::TextureGammaSrgb ? 1.0f : 1.0f / 2.2f, 0, 0, 0};
    d->setPixelShaderConstantF(0, gamma, 1);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
    for (auto [s, v] : c.states) d->setRenderState(s, v);
    // Gradient colours, texture coordinates beyond 0..1, spans longer than one chunk of the
    // general path would need and triangles ending at odd columns.
    draw.draw(PrimitiveType::TriangleList,
              {draw.at(0.3f, 0.2f, 0x20FF8000, -0.3f, -0.2f), draw.at(39.6f, 3.1f, 0xFF00FFC0, 2.2f, 0.1f),
               draw.at(2.2f, 23.7f, 0xC08020FF, 0.1f, 1.7f), draw.at(5, 5, 0xFFFFFFFF, 0.25f, 0.25f),
               draw.at(21, 5, 0xFFFFFFFF, 2.25f, 0.25f), draw.at(5, 13, 0xFFFFFFFF, 0.25f, 2.25f)},
              2);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

TEST(RasterFused, MatchesTheGeneralPathWithinRounding) {
    using F = gpu::PixelProgram::Form;
    using RS = RenderState;
    const auto point = gpu::TextureFilter::Point, linear = gpu::TextureFilter::Linear;
    const auto wrap = gpu::TextureAddress::Wrap, clamp = gpu::TextureAddress::Clamp;
    auto blend = [](Blend src, Blend dst, gpu::BlendOp op = gpu::BlendOp::Add) {
        return std::vector<std::pair<RS, uint32_t>>{
            {RS::AlphaBlendEnable, 1}, {RS::SrcBlend, uint32_t(src)}, {RS::DestBlend, uint32_t(dst)},
            {RS::BlendOp, uint32_t(op)}, {RS::BlendFactor, 0x40C08020}};
    };
    const FusedCase cases[] = {
        {"colour, opaque", F::Colour, Format::A8R8G8B8, point, wrap, {}},
        {"texture x colour, point, alpha blend", F::TextureTimesColour, Format::A8R8G8B8, point, wrap,
         blend(Blend::SrcAlpha, Blend::InvSrcAlpha)},
        {"texture x colour, linear, clamp", F::TextureTimesColour, Format::A8R8G8B8, linear, clamp,
         blend(Blend::SrcAlpha, Blend::InvSrcAlpha)},
        {"texture, linear, premultiplied", F::Texture, Format::A8R8G8B8, linear, wrap,
         blend(Blend::One, Blend::InvSrcAlpha)},
        {"additive into X8R8G8B8", F::TextureTimesColour, Format::X8R8G8B8, point, wrap,
         blend(Blend::SrcAlpha, Blend::One)},
        {"dest colour, subtract", F::TextureTimesColour, Format::A8R8G8B8, point, clamp,
         blend(Blend::DestColor, Blend::SrcColor, gpu::BlendOp::Subtract)},
        {"blend factor, reverse subtract", F::TextureTimesColour, Format::A8R8G8B8, linear, wrap,
         blend(Blend::BlendFactor, Blend::InvDestAlpha, gpu::BlendOp::RevSubtract)},
        {"src alpha sat, max", F::TextureTimesColour, Format::A8R8G8B8, point, wrap,
         blend(Blend::SrcAlphaSat, Blend::InvDestColor, gpu::BlendOp::Max)},
        {"alpha test and write mask", F::TextureTimesColour, Format::A8R8G8B8, point, wrap,
         {{RS::AlphaTestEnable, 1}, {RS::AlphaFunc, uint32_t(gpu::Compare::GreaterEqual)}, {RS::AlphaRef, 0x60},
          {RS::ColorWriteEnable, gpu::ColorWriteRed | gpu::ColorWriteAlpha}}},
        {"separate alpha", F::TextureTimesColour, Format::A8R8G8B8, linear, clamp,
         {{RS::AlphaBlendEnable, 1}, {RS::SrcBlend, uint32_t(Blend::SrcAlpha)},
          {RS::DestBlend, uint32_t(Blend::InvSrcAlpha)}, {RS::SeparateAlphaBlendEnable, 1},
          {RS::SrcBlendAlpha, uint32_t(Blend::One)}, {RS::DestBlendAlpha, uint32_t(Blend::One)}}},
        {"texture with gamma, linear", F::TextureGamma, Format::A8R8G8B8, linear, clamp, {}},
        {"texture with gamma, point, into X8R8G8B8", F::TextureGamma, Format::X8R8G8B8, point, wrap, {}},
        {"texture with gamma then sRGB, linear", F::TextureGammaSrgb, Format::A8R8G8B8, linear, clamp, {}},
        {"texture with gamma then sRGB, point, alpha blend", F::TextureGammaSrgb, Format::X8R8G8B8, point, wrap,
         blend(Blend::SrcAlpha, Blend::InvSrcAlpha)},
    };
    for (const FusedCase& c : cases) {
        const auto fused = drawFusedCase(c, true), general = drawFusedCase(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fused, general);
        // One step of rounding, two where linear filtering rounds twice; the gamma curve enlarges
        // the filtering difference in dark colours.
        const bool gamma = c.form == F::TextureGamma || c.form == F::TextureGammaSrgb;
        const int tolerance = gamma ? 4 : c.filter == linear ? 2 : 1;
        EXPECT_LE(worst, tolerance) << "at pixel " << at % 40 << "," << at / 40;
        EXPECT_NE(fused, std::vector<gpu::Rgba8>(fused.size(), fused[0])) << c.name;  // something was drawn
    }
}

// Screen-aligned rectangles scaling a texture with gamma (u along x only, v along y only) are
// filtered a row at a time, keeping 15 fraction bits up to the gamma table; the results must stay
// those of shade within one step (rows too minified for the row pass go the span path).
struct ScaleCase {
    const char* name;
    Format texture;
    gpu::TextureAddress address;
    float x0, y0, x1, y1;  // pixels
    float u0, v0, u1, v1;  // texture coordinates at the corners
    // 0: a texel pattern; 1, 2, 3: one texel value but for the middle texel, the last, or one
    // of the first row.
    int odd = 0;
};

std::vector<gpu::Rgba8> drawScaleCase(const ScaleCase& c, bool declare) {
    auto d = gpu::test::makeDevice(40, 24);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(8, 4, 1, 0, c.texture, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
            // rgb of 24 and more: in darker colours the gamma curve magnifies the rounding of
            // the fused filtering beyond the tolerance.
            p[0] = uint8_t(24 + (x * 31 + y * 13) % 220);
            p[1] = uint8_t(240 - x * 25 - y * 5);
            p[2] = uint8_t(y * 60 + x * 3 + 30);
            p[3] = uint8_t((x * 41 + y * 89) % 256);
            const bool other = (c.odd == 1 && x == 4 && y == 2) || (c.odd == 2 && x == 7 && y == 3) ||
                               (c.odd == 3 && x == 2 && y == 0);
            if (c.odd) {
                const uint32_t word = other ? 0xFF30C050u : 0xC0A06040u;
                std::memcpy(p, &word, 4);
            }
        }
    texture->unlockRect(0);
    auto program = std::make_shared<FormOf>(std::make_shared<GammaPS>(), declare);
    program->form_ = gpu::PixelProgram::Form::TextureGamma;
    Drawer draw(*d, program);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(c.address));
    d->setSamplerState(0, gpu::SamplerStateType::AddressV, uint32_t(c.address));
    const float gamma[4] = {1.0f / 2.2f, 0, 0, 0};
    d->setPixelShaderConstantF(0, gamma, 1);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
    const Vertex tl = draw.at(c.x0, c.y0, 0xFFFFFFFF, c.u0, c.v0), tr = draw.at(c.x1, c.y0, 0xFFFFFFFF, c.u1, c.v0);
    const Vertex bl = draw.at(c.x0, c.y1, 0xFFFFFFFF, c.u0, c.v1), br = draw.at(c.x1, c.y1, 0xFFFFFFFF, c.u1, c.v1);
    draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

TEST(RasterFused, ScreenAlignedGammaScaleMatchesTheGeneralPath) {
    const auto wrap = gpu::TextureAddress::Wrap, clamp = gpu::TextureAddress::Clamp;
    const ScaleCase cases[] = {
        {"magnified, clamp, odd width", Format::A8R8G8B8, clamp, -0.5f, -0.5f, 36.5f, 22.5f, 0, 0, 1, 1},
        {"beyond the texture, wrap", Format::A8R8G8B8, wrap, 1.5f, 0.5f, 38.5f, 20.5f, -0.6f, -0.4f, 2.3f, 1.7f},
        {"mirrored along x, X8R8G8B8 texture", Format::X8R8G8B8, clamp, 2.5f, 1.5f, 33.5f, 19.5f, 1.2f, 0, -0.3f, 1},
        {"minified, wrap", Format::A8R8G8B8, wrap, 0.5f, 0.5f, 39.5f, 23.5f, 0, 0, 9.1f, 3.3f},
        {"minified beyond a row's reach, wrap", Format::A8R8G8B8, wrap, 0.5f, 0.5f, 39.5f, 23.5f, 0, 0, 20.3f, 1},
        {"three columns", Format::A8R8G8B8, clamp, 4.5f, 2.5f, 7.5f, 21.5f, 0.1f, 0, 0.9f, 1},
        {"one column", Format::A8R8G8B8, wrap, 9.5f, 2.5f, 10.5f, 12.5f, 0.3f, 0, 0.4f, 1},
        {"mirrored along y, clamp", Format::A8R8G8B8, clamp, 2.5f, 1.5f, 33.5f, 19.5f, 0, 1.1f, 1, -0.2f},
        // Textures of one word but for a texel are no texture of one word.
        {"one word but the middle texel", Format::A8R8G8B8, clamp, -0.5f, -0.5f, 36.5f, 22.5f, 0, 0, 1, 1, 1},
        {"one word but the last texel", Format::A8R8G8B8, clamp, -0.5f, -0.5f, 36.5f, 22.5f, 0, 0, 1, 1, 2},
        {"one word but a texel of the first row, X8R8G8B8", Format::X8R8G8B8, clamp, -0.5f, -0.5f, 36.5f, 22.5f, 0,
         0, 1, 1, 3},
    };
    for (const ScaleCase& c : cases) {
        const auto fused = drawScaleCase(c, true), general = drawScaleCase(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fused, general);
        EXPECT_LE(worst, 1) << "at pixel " << at % 40 << "," << at / 40;
        EXPECT_NE(fused, std::vector<gpu::Rgba8>(fused.size(), fused[0])) << c.name;
    }
}

// Every kernel of the gamma row pass this processor runs, forced in turn, writes the general
// kernel's words: over row lengths within and across runs (groups of four and the tails),
// vertical weights from 0 to 255, with extreme and dark lanes (every octave of the table).
TEST(GammaRow, EveryKernelWritesTheGeneralKernelsWords) {
    using gpu::raster::GammaRowPath;
    const uint32_t size = gpu::raster::kGammaTableSize;
    std::vector<uint32_t> table(size * 3);
    for (uint32_t v = 0; v < size; ++v)
        for (uint32_t c = 0; c < 3; ++c) table[c * size + v] = ((v * 2654435761u) >> 24) << (8 * c);  // no pattern
    gpu::raster::appendGammaOctaves(table);
    constexpr uint32_t kLongest = 75;
    std::vector<int16_t> rows[2];
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (auto& row : rows) {
        row.resize(kLongest * 4);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = i % 7 == 0    ? 255 << 7
                     : i % 11 == 0 ? 0
                     : i % 5 == 0  ? int16_t(next() >> 16 & 127)  // dark: the table's low octaves
                                   : int16_t((next() >> 16) % ((255 << 7) + 1));
    }
    for (int32_t fy : {0, 1, 77, 128, 255})
        for (uint32_t opaque : {0u, 0xFF000000u})
            for (uint32_t n = 0; n <= kLongest; n += n < 12 ? 1 : 7) {
                std::vector<uint8_t> general(size_t(n) * 4 + 8, 0xA5);
                ASSERT_TRUE(gpu::raster::forceGammaRowPath(GammaRowPath::General));
                gpu::raster::gammaPixels(rows[0].data(), rows[1].data(), fy, n, table.data(), opaque, general.data());
                for (GammaRowPath path : {GammaRowPath::Sse2, GammaRowPath::Avx2, GammaRowPath::Avx512}) {
                    if (!gpu::raster::forceGammaRowPath(path)) continue;
                    std::vector<uint8_t> words(size_t(n) * 4 + 8, 0xA5);
                    gpu::raster::gammaPixels(rows[0].data(), rows[1].data(), fy, n, table.data(), opaque, words.data());
                    EXPECT_EQ(words, general) << "fy " << fy << ", " << n << " pixels, path " << int(path)
                                              << (opaque ? ", opaque" : "");
                }
            }
    gpu::raster::resetGammaRowPath();
}

// Every kernel filtering texel pairs along x, forced in turn, gives (t0 w0 + t1 w1) >> 1 per
// channel for each way texels hold their channels: over lengths within and across groups, pairs
// anywhere in the row (its last two texels too), weights from 256 and 0 to 0 and 256.
TEST(GammaRow, EveryKernelFiltersPairsAsTheFormula) {
    using gpu::raster::GammaRowPath;
    using gpu::raster::RowTexels;
    constexpr uint32_t kWidth = 23, kLongest = 75;
    uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<uint8_t> row(kWidth * 4);
    for (uint8_t& byte : row) byte = uint8_t(next() >> 24);
    row[0] = 0xFF, row[7] = 0, row[(kWidth - 1) * 4 + 2] = 0xFF;
    std::vector<int32_t> pairX(kLongest);
    std::vector<int16_t> weights(kLongest * 8);
    for (uint32_t k = 0; k < kLongest; ++k) {
        pairX[k] = k % 9 == 4 ? int32_t(kWidth - 2) : int32_t(next() >> 8) % int32_t(kWidth - 1);
        const int16_t fx = k % 5 == 0 ? 0 : k % 5 == 1 ? 256 : int16_t(next() >> 24);
        for (uint32_t c = 0; c < 4; ++c) {
            weights[k * 8 + 2 * c] = int16_t(256 - fx);
            weights[k * 8 + 2 * c + 1] = fx;
        }
    }
    struct Kind {
        RowTexels kind;
        int channel[4];  // byte of the texel holding b g r a; -1: 255
    } const kinds[] = {{RowTexels::Argb, {0, 1, 2, 3}}, {RowTexels::Xrgb, {0, 1, 2, -1}}, {RowTexels::Rgba, {2, 1, 0, 3}}};
    for (const Kind& kind : kinds)
        for (uint32_t n = 0; n <= kLongest; n += n < 12 ? 1 : 7) {
            std::vector<int16_t> expected(n * 4 + 4, -7);
            for (uint32_t k = 0; k < n; ++k)
                for (uint32_t c = 0; c < 4; ++c) {
                    const int at = kind.channel[c];
                    const int t0 = at < 0 ? 255 : row[pairX[k] * 4 + at], t1 = at < 0 ? 255 : row[(pairX[k] + 1) * 4 + at];
                    expected[k * 4 + c] = int16_t((t0 * weights[k * 8 + 2 * c] + t1 * weights[k * 8 + 2 * c + 1]) >> 1);
                }
            for (GammaRowPath path : {GammaRowPath::General, GammaRowPath::Sse2, GammaRowPath::Avx2, GammaRowPath::Avx512}) {
                if (!gpu::raster::forceGammaRowPath(path)) continue;
                std::vector<int16_t> out(n * 4 + 4, -7);
                gpu::raster::filterPairs(row.data(), pairX.data(), weights.data(), n, kind.kind, out.data());
                EXPECT_EQ(out, expected) << n << " pixels, kind " << int(kind.kind) << ", path " << int(path);
            }
        }
    gpu::raster::resetGammaRowPath();
}

// The gamma table, looked up at every filtered value, gives the rounded curve within one (its
// steps are fine enough even where the curve is steepest), for gammas and with sRGB encoding, in
// each of its three rows. The curve rises, so checking the first and last value of each step
// covers the values between.
TEST(GammaRow, TableFollowsTheCurveAtEveryValue) {
    using gpu::raster::gammaIndex;
    using gpu::raster::kGammaMaxValue;
    using gpu::raster::kGammaTableSize;
    struct Case {
        float gamma;
        bool srgb;
    } const cases[] = {{1.0f / 2.2f, false}, {1.0f / 1.2f, false}, {1.0f, false}, {2.2f, false}, {1.0f, true}};
    // The values starting or ending a step: indices rise one at a time from 0 to the last.
    std::vector<uint32_t> ends;
    for (uint32_t v = 0; v <= kGammaMaxValue; ++v) {
        const uint32_t index = gammaIndex(v);
        const bool starts = v == 0 || gammaIndex(v - 1) != index, stops = v == kGammaMaxValue || gammaIndex(v + 1) != index;
        if (starts) {
            ASSERT_TRUE(v == 0 || index > gammaIndex(v - 1)) << v;
            ASSERT_LT(index, kGammaTableSize) << v;
        }
        if (starts || stops) ends.push_back(v);
    }
    EXPECT_EQ(gammaIndex(0), 0u);
    EXPECT_EQ(gammaIndex(kGammaMaxValue) >> gpu::raster::kGammaMantissaBits, 22u);  // the table's last octave
    for (const Case& c : cases) {
        std::vector<uint32_t> table;
        gpu::raster::buildGammaTable(c.gamma, c.srgb, table);
        ASSERT_EQ(table.size(), size_t(kGammaTableSize) * 3 + gpu::raster::kGammaOctaveWords);
        const auto* octaves = reinterpret_cast<const uint8_t*>(table.data() + size_t(kGammaTableSize) * 3);
        for (uint32_t i = 0; i < gpu::raster::kGammaOctaves * 256; ++i)
            ASSERT_EQ(octaves[i], table[(gpu::raster::kGammaFirstOctave << gpu::raster::kGammaMantissaBits) + i]) << i;
        int worst = 0;
        uint32_t worstAt = 0;
        for (uint32_t v : ends) {
            double x = std::pow(double(v) / kGammaMaxValue, double(c.gamma));
            if (c.srgb) x = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
            const int expected = int(std::clamp(x, 0.0, 1.0) * 255.0 + 0.5);
            const uint32_t i = gammaIndex(v);
            const uint32_t byte = table[i];
            ASSERT_EQ(table[kGammaTableSize + i], byte << 8) << v;
            ASSERT_EQ(table[2 * kGammaTableSize + i], byte << 16) << v;
            const int difference = std::abs(int(byte) - expected);
            if (difference > worst) worst = difference, worstAt = v;
        }
        EXPECT_LE(worst, 1) << "gamma " << c.gamma << (c.srgb ? " sRGB" : "") << " at value " << worstAt;
        EXPECT_EQ(table[gammaIndex(0)], 0u);
        EXPECT_EQ(table[gammaIndex(kGammaMaxValue)], 255u);
    }
}

// The screen-aligned scales with each kernel forced give the general kernel's pixels.
TEST(GammaRow, EveryKernelScalesAsTheGeneralKernel) {
    using gpu::raster::GammaRowPath;
    const auto wrap = gpu::TextureAddress::Wrap, clamp = gpu::TextureAddress::Clamp;
    const ScaleCase cases[] = {
        {"magnified, clamp, odd width", Format::A8R8G8B8, clamp, -0.5f, -0.5f, 36.5f, 22.5f, 0, 0, 1, 1},
        {"mirrored along x, X8R8G8B8 texture", Format::X8R8G8B8, clamp, 2.5f, 1.5f, 33.5f, 19.5f, 1.2f, 0, -0.3f, 1},
        {"minified, wrap", Format::A8R8G8B8, wrap, 0.5f, 0.5f, 39.5f, 23.5f, 0, 0, 9.1f, 3.3f},
        {"mirrored along y, clamp", Format::A8R8G8B8, clamp, 2.5f, 1.5f, 33.5f, 19.5f, 0, 1.1f, 1, -0.2f},
    };
    for (const ScaleCase& c : cases) {
        ASSERT_TRUE(gpu::raster::forceGammaRowPath(GammaRowPath::General));
        const auto general = drawScaleCase(c, true);
        for (GammaRowPath path : {GammaRowPath::Sse2, GammaRowPath::Avx2, GammaRowPath::Avx512}) {
            if (!gpu::raster::forceGammaRowPath(path)) continue;
            EXPECT_EQ(drawScaleCase(c, true), general) << c.name << ", path " << int(path);
        }
    }
    gpu::raster::resetGammaRowPath();
}

// Alpha-blended sprites of one flat tint (opaque and translucent tints, rows ending inside a
// group of four) against the general path, as the game draws its sprites.
TEST(RasterFused, FlatTintedSpritesMatchTheGeneralPath) {
    struct Case {
        const char* name;
        Format target;
        uint32_t tint;
    } cases[] = {
        {"opaque tint", Format::A8R8G8B8, 0xFFC08040},
        {"translucent tint", Format::A8R8G8B8, 0x80FFE0A0},
        {"opaque tint into X8R8G8B8", Format::X8R8G8B8, 0xFF70FF30},
    };
    for (const Case& c : cases) {
        std::vector<gpu::Rgba8> results[2];
        for (bool declare : {true, false}) {
            auto d = gpu::test::makeDevice(40, 24, c.target);
            std::shared_ptr<gpu::Texture2D> texture;
            EXPECT_EQ(d->createTexture(8, 8, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
            gpu::LockedRect locked{};
            texture->lockRect(0, &locked, nullptr);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Transparent, opaque and half-transparent runs of texels.
                    const uint32_t alpha = x < 2 ? 0 : x < 6 ? (y == 3 ? 0x80 : 0xFF) : 0x80 + y * 9;
                    const uint32_t texel = alpha << 24 | uint32_t(x * 30) << 16 | uint32_t(y * 30) << 8 | 0xC0;
                    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
                }
            texture->unlockRect(0);
            auto program = std::make_shared<FormOf>(std::make_shared<gpu::test::TexturedPS>(), declare);
            Drawer draw(*d, program);
            d->setTexture(0, texture);
            for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
                d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Point));
            d->setRenderState(RenderState::AlphaBlendEnable, 1);
            d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
            d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
            d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
            // Overlapping sprites of 8 and 7 pixels a row, texels one to one.
            const float places[][5] = {{0.5f, 0.5f, 8.5f, 8.5f, 1}, {5.5f, 3.5f, 12.5f, 11.5f, 0.875f},
                                       {20.5f, 9.5f, 27.5f, 17.5f, 0.875f}, {23.5f, 12.5f, 31.5f, 20.5f, 1}};
            for (const auto& q : places) {
                const Vertex tl = draw.at(q[0], q[1], c.tint, 0, 0), tr = draw.at(q[2], q[1], c.tint, q[4], 0);
                const Vertex bl = draw.at(q[0], q[3], c.tint, 0, 1), br = draw.at(q[2], q[3], c.tint, q[4], 1);
                draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
            }
            results[declare ? 0 : 1] = gpu::test::pixelsOf(*d->getBackBuffer());
        }
        const auto& fused = results[0];
        const auto& general = results[1];
        int worst = 0;
        for (size_t i = 0; i < fused.size(); ++i)
            worst = std::max({worst, std::abs(fused[i].r - general[i].r), std::abs(fused[i].g - general[i].g),
                              std::abs(fused[i].b - general[i].b), std::abs(fused[i].a - general[i].a)});
        EXPECT_LE(worst, 1) << c.name;
        EXPECT_NE(fused, std::vector<gpu::Rgba8>(fused.size(), fused[0])) << c.name;
    }
}

}  // namespace

namespace {

// Linear-filtered, alpha-blended sprites of one flat tint against the general path: texels met
// at their centres one to one (no filtering at all), at centres along x only, scaled as sprites
// drawn larger or smaller than their texels are, and turned a quarter (v along the rows); with the
// separate alpha blend and the alpha test that discards alpha 0 the game's sprites use.
struct LinearSpriteCase {
    const char* name;
    Format target, texture;
    gpu::TextureAddress address;
    float x0, y0, x1, y1;  // pixels
    float u0, v0, u1, v1;  // texture coordinates at the corners
    bool gameBlend;        // alpha: one, inverse source alpha; alpha test greater than 0
    uint32_t writeMask;
    int tolerance;
    bool turned = false;  // u runs down the sprite, v along its rows
};

std::vector<gpu::Rgba8> drawLinearSprite(const LinearSpriteCase& c, bool declare) {
    auto d = gpu::test::makeDevice(40, 24, c.target);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(8, 8, 1, 0, c.texture, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Transparent, opaque and translucent texels.
            const uint32_t alpha = x < 2 ? 0 : x < 5 ? (y == 3 ? 0x80 : 0xFF) : 0x40 + uint32_t(y * 23 + x * 7);
            const uint32_t texel = alpha << 24 | uint32_t(x * 30 + y * 3) << 16 | uint32_t(250 - y * 30) << 8 |
                                   uint32_t((x * 71 + y * 13) % 256);
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    texture->unlockRect(0);
    auto program = std::make_shared<FormOf>(std::make_shared<gpu::test::TexturedPS>(), declare);
    Drawer draw(*d, program);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(c.address));
    d->setSamplerState(0, gpu::SamplerStateType::AddressV, uint32_t(c.address));
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    if (c.gameBlend) {
        d->setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(Blend::One));
        d->setRenderState(RenderState::DestBlendAlpha, uint32_t(Blend::InvSrcAlpha));
        d->setRenderState(RenderState::AlphaTestEnable, 1);
        d->setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
        d->setRenderState(RenderState::AlphaRef, 0);
    }
    d->setRenderState(RenderState::ColorWriteEnable, c.writeMask);
    d->clear(0, nullptr, gpu::ClearTarget, 0x80406080, 1.0f, 0);
    // Two tints, the second overlapping the first.
    for (uint32_t tint : {0xFFC0A060u, 0xFF60F0B0u}) {
        const float shift = tint == 0xFFC0A060u ? 0.0f : 5.0f;
        const Vertex tl = draw.at(c.x0 + shift, c.y0 + shift, tint, c.u0, c.v0);
        const Vertex tr = c.turned ? draw.at(c.x1 + shift, c.y0 + shift, tint, c.u0, c.v1)
                                   : draw.at(c.x1 + shift, c.y0 + shift, tint, c.u1, c.v0);
        const Vertex bl = c.turned ? draw.at(c.x0 + shift, c.y1 + shift, tint, c.u1, c.v0)
                                   : draw.at(c.x0 + shift, c.y1 + shift, tint, c.u0, c.v1);
        const Vertex br = draw.at(c.x1 + shift, c.y1 + shift, tint, c.u1, c.v1);
        draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    }
    return gpu::test::pixelsOf(*d->getBackBuffer());
}

TEST(RasterFused, LinearSpritesMatchTheGeneralPath) {
    const auto wrap = gpu::TextureAddress::Wrap, clamp = gpu::TextureAddress::Clamp;
    const auto argb = Format::A8R8G8B8, xrgb = Format::X8R8G8B8;
    const uint32_t all = gpu::ColorWriteRed | gpu::ColorWriteGreen | gpu::ColorWriteBlue | gpu::ColorWriteAlpha;
    const uint32_t rgb = gpu::ColorWriteRed | gpu::ColorWriteGreen | gpu::ColorWriteBlue;
    // Pixel centres lie on integers: a sprite from n - 0.5 meets texel centres one to one.
    const LinearSpriteCase cases[] = {
        {"texel centres", argb, argb, clamp, 0.5f, 0.5f, 8.5f, 8.5f, 0, 0, 1, 1, false, all, 1},
        {"texel centres, game blend", argb, argb, clamp, 2.5f, 1.5f, 10.5f, 9.5f, 0, 0, 1, 1, true, all, 1},
        {"texel centres, 7 wide, into X8R8G8B8", xrgb, argb, clamp, 0.5f, 0.5f, 7.5f, 8.5f, 0, 0, 0.875f, 1, true, all, 1},
        {"texel centres, X8R8G8B8 texture", argb, xrgb, wrap, 0.5f, 0.5f, 8.5f, 8.5f, 0, 0, 1, 1, false, all, 1},
        {"texel centres, wrapping", argb, argb, wrap, 0.5f, 0.5f, 16.5f, 8.5f, -0.5f, 0, 1.5f, 1, true, all, 1},
        {"centres along x only", argb, argb, clamp, 0.5f, 0.5f, 8.5f, 12.5f, 0, 0.1f, 1, 1, true, all, 2},
        {"centres along x, wrapping", argb, argb, wrap, 3.5f, 0.5f, 19.5f, 8.5f, -0.75f, 0.3f, 1.25f, 1.3f, false, all, 2},
        {"magnified by 4/3", argb, argb, wrap, 0.5f, 0.5f, 12.5f, 12.5f, 0, 0, 1, 1, true, all, 2},
        {"magnified, clamp beyond the edges", argb, argb, clamp, 1.5f, 0.5f, 31.5f, 17.5f, -0.3f, -0.2f, 1.4f, 1.1f, true, all, 2},
        {"magnified, X8R8G8B8 texture", argb, xrgb, clamp, 0.5f, 0.5f, 15.5f, 11.5f, 0, 0, 1, 1, false, all, 2},
        {"minified", argb, argb, wrap, 0.5f, 0.5f, 6.5f, 6.5f, 0, 0, 1, 1, true, all, 2},
        {"game blend, colour only written", argb, argb, wrap, 0.5f, 0.5f, 12.5f, 12.5f, 0, 0, 1, 1, true, rgb, 2},
        {"minified beyond a row's reach", argb, argb, wrap, 0.5f, 0.5f, 8.5f, 8.5f, -0.2f, 0.1f, 3.1f, 1.3f, true, all, 2},
        {"turned, magnified", argb, argb, wrap, 0.5f, 0.5f, 12.5f, 12.5f, -0.1f, 0, 1.2f, 1, true, all, 2, true},
        {"turned, clamp, X8R8G8B8 texture", argb, xrgb, clamp, 1.5f, 0.5f, 21.5f, 17.5f, -0.3f, -0.2f, 1.4f, 1.1f, false, all, 2, true},
    };
    for (const LinearSpriteCase& c : cases) {
        const auto fused = drawLinearSprite(c, true), general = drawLinearSprite(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fused, general);
        EXPECT_LE(worst, c.tolerance) << "at pixel " << at % 40 << "," << at / 40;
        EXPECT_NE(fused, std::vector<gpu::Rgba8>(fused.size(), fused[0])) << c.name;
    }
}

}  // namespace

namespace {

// A textured quad with depths sloping across it, drawn with a depth test that always passes:
// the colours and the written depth.
struct DepthWriteResult {
    std::vector<gpu::Rgba8> colours;
    std::vector<uint32_t> depths;
};

// flatDepth: one depth over the whole quad (rows of one depth), or below 0 for depths that
// change along and across it.
DepthWriteResult drawWithAlwaysDepth(bool declare, bool depthWrite, Format depthFormat, float flatDepth = -1.0f) {
    auto d = gpu::test::makeDevice(300, 6);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(300, 6, depthFormat, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(8, 4, 1, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
            p[0] = uint8_t(40 + x * 25);
            p[1] = uint8_t(200 - y * 40);
            p[2] = uint8_t(30 + x * 7 + y * 30);
            p[3] = 255;
        }
    texture->unlockRect(0);
    auto program = std::make_shared<FormOf>(std::make_shared<GammaPS>(), declare);
    program->form_ = gpu::PixelProgram::Form::TextureGamma;
    Drawer draw(*d, program);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    const float gamma[4] = {1.0f / 2.2f, 0, 0, 0};
    d->setPixelShaderConstantF(0, gamma, 1);
    const uint32_t stencil = depthFormat == Format::D24S8 ? uint32_t(gpu::ClearStencil) : 0u;
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer | stencil, 0xFF000000, 0.75f, 0x3c), gpu::kOk);
    d->setRenderState(RenderState::ZEnable, 1);
    d->setRenderState(RenderState::ZWriteEnable, depthWrite ? 1 : 0);
    d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::Always));
    // Wider than one span of the general path, depths from 0.1 to 0.9 and beyond 1 at the edge.
    const bool flat = flatDepth >= 0.0f;
    const Vertex tl = draw.at(0, 0, 0xFFFFFFFF, 0, 0, flat ? flatDepth : 0.1f);
    const Vertex tr = draw.at(300, 0, 0xFFFFFFFF, 1, 0, flat ? flatDepth : 1.2f);
    const Vertex bl = draw.at(0, 6, 0xFFFFFFFF, 0, 1, flat ? flatDepth : 0.3f);
    const Vertex br = draw.at(300, 6, 0xFFFFFFFF, 1, 1, flat ? flatDepth : 1.4f);
    draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
    DepthWriteResult r{gpu::test::pixelsOf(*d->getBackBuffer()), {}};
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 300; ++x)
            r.depths.push_back(depth->depthAt(x, y) | (depthFormat == Format::D24S8 ? depth->stencilAt(x, y) << 24 : 0));
    return r;
}

}  // namespace

TEST(RasterFused, OneDepthOverTheQuadWritesTheGeneralPathsDepths) {
    for (Format depthFormat : {Format::D24S8, Format::D16})
        for (const float z : {0.0f, 0.3f, 1.0f}) {
            SCOPED_TRACE(std::string(depthFormat == Format::D16 ? "D16" : "D24S8") + " at " + std::to_string(z));
            const DepthWriteResult fused = drawWithAlwaysDepth(true, true, depthFormat, z);
            const DepthWriteResult general = drawWithAlwaysDepth(false, true, depthFormat, z);
            EXPECT_EQ(fused.depths, general.depths);
            // The stencil bits the clear left stay.
            if (depthFormat == Format::D24S8) {
                EXPECT_EQ(fused.depths.front() >> 24, 0x3cu);
            }
            const uint32_t full = depthFormat == Format::D24S8 ? 16777215u : 65535u;
            EXPECT_EQ(fused.depths.back() & full, uint32_t(z * double(full) + 0.5));
        }
}

TEST(RasterFused, AlwaysPassingDepthTestWritesTheGeneralPathsDepths) {
    for (Format depthFormat : {Format::D24S8, Format::D16}) {
        for (bool write : {true, false}) {
            SCOPED_TRACE(std::string(depthFormat == Format::D16 ? "D16" : "D24S8") + (write ? ", writing" : ", not writing"));
            const DepthWriteResult fused = drawWithAlwaysDepth(true, write, depthFormat);
            const DepthWriteResult general = drawWithAlwaysDepth(false, write, depthFormat);
            EXPECT_EQ(fused.depths, general.depths);
            if (write) {
                EXPECT_NE(fused.depths.front(), fused.depths.back());
            } else {
                const uint32_t cleared = depthFormat == Format::D24S8 ? (0x3cu << 24 | uint32_t(0.75 * 16777215.0 + 0.5))
                                                                      : uint32_t(0.75 * 65535.0 + 0.5);
                EXPECT_EQ(fused.depths, std::vector<uint32_t>(fused.depths.size(), cleared));
            }
            const auto [worst, at] = gpu::test::largestDifference(fused.colours, general.colours);
            EXPECT_LE(worst, 4) << "at pixel " << at % 300 << "," << at / 300;
        }
    }
}

namespace {

// The built-in linear-light textured program (texel and colour decoded from sRGB, multiplied),
// fused or through shade, affine or in perspective, over a target and depth buffer that a first
// draw filled: a quad whose
// depth runs from 0.2 to 0.8 along x, so that a second quad, blended, with depths from 0.8 to
// 0.2 and a test that writes nothing, passes on one side and fails on the other.
struct LinearDepthCase {
    const char* name;
    Format depthFormat;
    gpu::Compare func;
    gpu::TextureFilter filter;
    Blend src, dst;
    bool alphaTest;
    bool graded;       // colours per vertex, else one colour
    bool perspective;  // w 1 at the left corners, 3 at the right: varyings correct per pixel
};

DepthWriteResult drawLinearDepthCase(const LinearDepthCase& c, bool declare) {
    auto d = gpu::test::makeDevice(300, 10);
    std::shared_ptr<gpu::Surface> depth;
    EXPECT_EQ(d->createDepthStencilSurface(300, 10, c.depthFormat, 0, 0, false, &depth), gpu::kOk);
    d->setDepthStencilSurface(depth);
    std::shared_ptr<gpu::Texture2D> texture = gradientTexture(*d);
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0xFF302418, 1.0f, 0), gpu::kOk);
    {
        Drawer under(*d, std::make_shared<gpu::test::ColourPS>());
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ZFunc, uint32_t(gpu::Compare::Always));
        under.draw(PrimitiveType::TriangleList,
                   {under.at(0, 0, 0xFF4060A0, 0, 0, 0.2f), under.at(300, 0, 0xFF4060A0, 0, 0, 0.8f),
                    under.at(0, 10, 0xFF4060A0, 0, 0, 0.2f), under.at(0, 10, 0xFF4060A0, 0, 0, 0.2f),
                    under.at(300, 0, 0xFF4060A0, 0, 0, 0.8f), under.at(300, 10, 0xFF4060A0, 0, 0, 0.8f)},
                   2);
    }
    auto inner = std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                          gpu::findPixelProgram(gpu::kTexturedLinearPS));
    auto program = std::make_shared<FormOf>(inner, declare);
    program->form_ = gpu::PixelProgram::Form::TextureTimesColourLinear;
    Drawer draw(*d, program);
    d->setTexture(0, texture);
    d->setSamplerState(0, gpu::SamplerStateType::MagFilter, uint32_t(c.filter));
    d->setSamplerState(0, gpu::SamplerStateType::MinFilter, uint32_t(c.filter));
    d->setRenderState(RenderState::ZWriteEnable, 0);
    d->setRenderState(RenderState::ZFunc, uint32_t(c.func));
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(c.src));
    d->setRenderState(RenderState::DestBlend, uint32_t(c.dst));
    if (c.alphaTest) {
        d->setRenderState(RenderState::AlphaTestEnable, 1);
        d->setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
        d->setRenderState(RenderState::AlphaRef, 0x50);
    }
    const uint32_t a = c.graded ? 0xE0FF8040 : 0xC0F0D0A0, b = c.graded ? 0x8040C0FF : a;
    // The same place on the screen with w scaling the clip coordinates.
    auto at = [&](float x, float y, uint32_t colour, float u, float v, float z) {
        Vertex vertex = draw.at(x, y, colour, u, v, z);
        const float w = c.perspective && x > 150.0f ? 3.0f : 1.0f;
        vertex.x *= w, vertex.y *= w, vertex.z *= w, vertex.w = w;
        return vertex;
    };
    draw.draw(PrimitiveType::TriangleList,
              {at(0.5f, 0.3f, a, -0.187f, 0.021f, 0.8f), at(299.5f, 0.3f, b, 3.113f, 0.221f, 0.2f),
               at(0.5f, 9.7f, b, 0.113f, 1.321f, 0.8f), at(0.5f, 9.7f, b, 0.113f, 1.321f, 0.8f),
               at(299.5f, 0.3f, b, 3.113f, 0.221f, 0.2f), at(299.5f, 9.7f, a, 2.913f, 1.121f, 0.2f)},
              2);
    DepthWriteResult r{gpu::test::pixelsOf(*d->getBackBuffer()), {}};
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 300; ++x) r.depths.push_back(depth->depthAt(x, y));
    return r;
}

}  // namespace

TEST(RasterFused, DecodedTextureTimesColourUnderADepthTestMatchesTheGeneralPath) {
    using C = gpu::Compare;
    const auto linear = gpu::TextureFilter::Linear;
    const LinearDepthCase cases[] = {
        {"less-equal, D24S8, source over", Format::D24S8, C::LessEqual, linear, Blend::SrcAlpha, Blend::InvSrcAlpha, false, false, false},
        {"less, D16, additive, graded", Format::D16, C::Less, linear, Blend::SrcAlpha, Blend::One, false, true, false},
        {"greater, D24S8, additive, graded", Format::D24S8, C::Greater, linear, Blend::One, Blend::One, false, true, false},
        {"less-equal, D24S8, alpha test, graded", Format::D24S8, C::LessEqual, linear, Blend::SrcAlpha, Blend::InvSrcAlpha, true, true, false},
        {"less-equal, D24S8, opaque", Format::D24S8, C::LessEqual, linear, Blend::One, Blend::Zero, false, true, false},
        {"perspective, less-equal, source over, graded", Format::D24S8, C::LessEqual, linear, Blend::SrcAlpha, Blend::InvSrcAlpha, false, true, true},
        {"perspective, less, D16, additive, alpha test", Format::D16, C::Less, linear, Blend::SrcAlpha, Blend::One, true, true, true},
    };
    for (const LinearDepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DepthWriteResult fused = drawLinearDepthCase(c, true), general = drawLinearDepthCase(c, false);
        // The depths the first quad wrote stay.
        EXPECT_EQ(fused.depths, general.depths);
        // Texels are decoded after filtering to bytes on the fused path, in floats by shade: the
        // steepest part of the curve doubles a step of that rounding.
        // With the alpha test a pixel whose alpha lies within that rounding of the reference may
        // be decided the other way: a few such pixels, no more.
        uint32_t beyond = 0;
        for (size_t i = 0; i < fused.colours.size(); ++i) {
            const gpu::Rgba8 p = fused.colours[i], q = general.colours[i];
            beyond += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)}) > 3;
        }
        EXPECT_LE(beyond, c.alphaTest ? 6u : 0u);
        // The test failed on one side of the crossing, leaving what the first quad drew there
        // (the first 40 columns, or the last), and passed on the other.
        for (const auto* picture : {&fused.colours, &general.colours}) {
            uint32_t kept = 0, drawn = 0;
            for (uint32_t y = 0; y < 10; ++y)
                for (uint32_t k = 0; k < 40; ++k) {
                    const uint32_t failing = c.func == C::Greater ? 299 - k : k, passing = 299 - failing;
                    const gpu::Rgba8 f = (*picture)[y * 300 + failing], p = (*picture)[y * 300 + passing];
                    kept += f.r == 0x40 && f.g == 0x60 && f.b == 0xA0;
                    drawn += !(p.r == 0x40 && p.g == 0x60 && p.b == 0xA0);
                }
            EXPECT_EQ(kept, 400u);
            EXPECT_GT(drawn, 100u);
        }
    }
}

namespace {

// A texture of deterministic texel bytes.
std::shared_ptr<gpu::Texture2D> noiseTexture(gpu::Device& d, Format format, uint32_t width, uint32_t height,
                                             uint32_t seed) {
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d.createTexture(width, height, 1, 0, format, gpu::Pool::Managed, &texture), gpu::kOk);
    gpu::LockedRect locked{};
    texture->lockRect(0, &locked, nullptr);
    const uint32_t bytes = gpu::formatInfo(format)->bytesPerPixel * width;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            static_cast<uint8_t*>(locked.bits)[y * locked.pitch + i] = uint8_t(seed >> 24);
        }
    texture->unlockRect(0);
    return texture;
}

// Sprites and lines through the device with the exact shortcuts on or off: textures of 16- and
// 32-bit formats (alphas of every kind, 1-bit ones in runs), tints opaque, translucent, fully
// transparent and graded per vertex, texels met one to one, by halves and scaled; source-over
// blending with and without the alpha test, over a target of noise; horizontal lines (constant
// and zero components), sloping, steep and clipped lines.
struct ShortcutScene {
    std::vector<gpu::Rgba8> start, end;  // the noise drawn over, the picture
};
using gpu::test::fillWithNoise;

ShortcutScene drawShortcutScene(Format target, Format textureFormat, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    auto d = gpu::test::makeDevice(48, 32, target);
    fillWithNoise(*d->getBackBuffer(), 77);
    ShortcutScene scene;
    scene.start = gpu::test::pixelsOf(*d->getBackBuffer());
    auto textured = std::shared_ptr<const gpu::PixelProgram>(std::shared_ptr<void>(),
                                                             gpu::findPixelProgram(gpu::kTexturedPS));
    Drawer draw(*d, textured);
    d->setTexture(0, noiseTexture(*d, textureFormat, 16, 8, uint32_t(textureFormat) * 7 + 1));
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d->setRenderState(RenderState::AlphaFunc, uint32_t(gpu::Compare::Greater));
    d->setRenderState(RenderState::AlphaRef, 0);
    struct Sprite {
        float x0, y0, x1, y1, u0, v0, u1, v1;
        uint32_t tint[4];
    };
    const Sprite sprites[] = {
        {0.5f, 0.5f, 16.5f, 8.5f, 0, 0, 1, 1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},  // centres
        {20, 1, 36, 9, 0, 0, 1, 1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},            // by halves
        {2, 10, 46, 20, 0.1f, 0.2f, 0.9f, 0.7f, {0x80FFE0A0, 0x80FFE0A0, 0x80FFE0A0, 0x80FFE0A0}},
        {5.5f, 18.5f, 21.5f, 26.5f, 0, 0, 1, 1, {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}},
        {24, 16, 44, 31, 1, 0, 0, 1, {0xFF70FF30, 0x00FFFFFF, 0xFFFFFFFF, 0x40102030}},         // graded
    };
    for (const int pass : {0, 1, 2}) {
        // Source over; then with the alpha test; then with alpha's source factor one (the
        // separate alpha blend of the game's sprites).
        const bool alphaTest = pass > 0;
        d->setRenderState(RenderState::AlphaTestEnable, alphaTest ? 1 : 0);
        d->setRenderState(RenderState::SeparateAlphaBlendEnable, pass == 2 ? 1 : 0);
        d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(Blend::One));
        d->setRenderState(RenderState::DestBlendAlpha, uint32_t(Blend::InvSrcAlpha));
        for (const gpu::TextureFilter filter : {gpu::TextureFilter::Point, gpu::TextureFilter::Linear}) {
            for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
                d->setSamplerState(0, type, uint32_t(filter));
            for (const Sprite& q : sprites) {
                const Vertex tl = draw.at(q.x0, q.y0, q.tint[0], q.u0, q.v0), tr = draw.at(q.x1, q.y0, q.tint[1], q.u1, q.v0);
                const Vertex bl = draw.at(q.x0, q.y1, q.tint[2], q.u0, q.v1), br = draw.at(q.x1, q.y1, q.tint[3], q.u1, q.v1);
                draw.draw(PrimitiveType::TriangleList, {tl, tr, bl, bl, tr, br}, 2);
            }
        }
    }
    d->setRenderState(RenderState::AlphaTestEnable, 1);
    struct Line {
        float x0, y0, x1, y1;
        uint32_t colour0, colour1;
        float u0, v0, u1, v1;
    };
    const Line lines[] = {
        {3.0f, 2.5f, 45.0f, 2.5f, 0xFFFFFFFF, 0xFFFFFFFF, 0.0f, 0.3f, 1.0f, 0.3f},  // constant but for u
        {3.0f, 3.5f, 45.0f, 3.5f, 0xFFFFFFFF, 0xFFFFFFFF, 0.0f, 0.3f, 1.0f, 0.3f},  // the same a row lower
        {45.0f, 5.5f, 3.0f, 5.5f, 0x80FF8040, 0x80FF8040, 1.1f, 0.0f, -0.1f, 0.0f}, // leftwards, v zero
        {3.0f, 7.5f, 45.0f, 7.5f, 0x00000000, 0xFF000000, 0.0f, 0.5f, 0.5f, 0.5f},  // colour from zero
        {-9.0f, 9.5f, 60.0f, 9.5f, 0xC08020FF, 0xC08020FF, -0.5f, 0.9f, 2.5f, 0.9f}, // clipped
        {2.0f, 12.5f, 44.0f, 20.5f, 0xFFFFFFFF, 0xFFFFFFFF, 0.0f, 0.0f, 1.0f, 1.0f}, // sloping
        {30.0f, 0.5f, 34.0f, 31.5f, 0xFF40FF40, 0x80FFFFFF, 0.2f, 0.0f, 0.2f, 1.0f}, // steep
    };
    for (const Line& l : lines)
        draw.draw(PrimitiveType::LineList, {draw.at(l.x0, l.y0, l.colour0, l.u0, l.v0), draw.at(l.x1, l.y1, l.colour1, l.u1, l.v1)}, 1);
    gpu::raster::setExactShortcuts(before);
    scene.end = gpu::test::pixelsOf(*d->getBackBuffer());
    return scene;
}

TEST(RasterShortcuts, WriteTheGeneralLoopsPixels) {
    for (const Format target : {Format::A8R8G8B8, Format::X8R8G8B8})
        for (const Format texture : {Format::A1R5G5B5, Format::A4R4G4B4, Format::R5G6B5, Format::A8R8G8B8}) {
            const ShortcutScene fast = drawShortcutScene(target, texture, true);
            const ShortcutScene general = drawShortcutScene(target, texture, false);
            const auto [worst, at] = gpu::test::largestDifference(fast.end, general.end);
            EXPECT_EQ(worst, 0) << gpu::formatInfo(texture)->name << " into " << gpu::formatInfo(target)->name
                                << " at pixel " << at % 48 << "," << at / 48;
            // Most pixels were drawn over, and many kept: the blends both ways were met.
            size_t changed = 0;
            for (size_t i = 0; i < fast.end.size(); ++i) changed += gpu::test::channelDifference(fast.start[i], fast.end[i]) != 0;
            EXPECT_GT(changed, fast.end.size() / 2) << gpu::formatInfo(texture)->name;
            EXPECT_LT(changed, fast.end.size()) << gpu::formatInfo(texture)->name;
        }
}

// Runs of small screen-aligned sprites in one draw, as particles draw them, through the device
// with the exact shortcuts on or off: textures of one level and of three read with mips (32-bit
// texels, alpha and none), texels met from one to one down to one in seven (so that rows take
// the filter along x of few texel columns and the filter of each pixel's own four texels),
// mirrored, wrapping and clamped beyond the texture's edges, sprites cut by the target's edges;
// one tint a sprite (white, opaque, translucent), tints changing down a sprite, the texture
// alone; source-over blending, with alpha's source factor one and with no blending, over a
// target of noise, the draw split between the threads.
struct SpriteRunCase {
    const char* name;
    Format target, texture;
    uint32_t levels;
    gpu::TextureAddress address;
    gpu::PixelProgram::Form form;
    int blend;  // 0: none, 1: source over, 2: source over with alpha's source factor one
};

struct SpriteRun {
    std::vector<gpu::Rgba8> start, end;  // the noise drawn over, the picture
    std::vector<uint8_t> bytes;          // the target's bytes (X8R8G8B8 alpha too)
};

SpriteRun drawSpriteRun(const SpriteRunCase& c, bool shortcuts) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    constexpr uint32_t kW = 96, kH = 72;
    auto d = gpu::test::makeDevice(kW, kH, c.target);
    fillWithNoise(*d->getBackBuffer(), 91);
    SpriteRun scene;
    scene.start = gpu::test::pixelsOf(*d->getBackBuffer());
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(64, 32, c.levels, 0, c.texture, gpu::Pool::Managed, &texture), gpu::kOk);
    uint32_t seed = 5;
    for (uint32_t l = 0; l < c.levels; ++l) {
        gpu::LockedRect locked{};
        EXPECT_TRUE(texture->lockRect(l, &locked, nullptr));
        for (uint32_t y = 0; y < (32u >> l); ++y)
            for (uint32_t x = 0; x < (64u >> l); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Clear, opaque and translucent texels in runs along x, and a clear band and
                // column wide enough for whole groups of pixels to sample nothing else.
                const uint32_t clear = (x << l) < 20 || (y << l) < 6;
                const uint32_t alpha = clear || (x / 3) % 3 == 0 ? 0 : (x / 3) % 3 == 1 ? 255 : seed >> 24;
                const uint32_t texel = alpha << 24 | ((seed >> 4) & 0xFFFFFF);
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        texture->unlockRect(l);
    }
    std::shared_ptr<const gpu::PixelProgram> inner;
    if (c.form == gpu::PixelProgram::Form::Texture)
        inner = std::make_shared<TexturePS>();
    else
        inner = std::make_shared<gpu::test::TexturedPS>();
    auto program = std::make_shared<FormOf>(inner, true);
    program->form_ = c.form;
    Drawer draw(*d, program);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    d->setSamplerState(0, gpu::SamplerStateType::MipFilter,
                       uint32_t(c.levels > 1 ? gpu::TextureFilter::Point : gpu::TextureFilter::None));
    d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(c.address));
    d->setSamplerState(0, gpu::SamplerStateType::AddressV, uint32_t(c.address));
    d->setRenderState(RenderState::AlphaBlendEnable, c.blend ? 1 : 0);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d->setRenderState(RenderState::SeparateAlphaBlendEnable, c.blend == 2 ? 1 : 0);
    d->setRenderState(RenderState::SrcBlendAlpha, uint32_t(Blend::One));
    d->setRenderState(RenderState::DestBlendAlpha, uint32_t(Blend::InvSrcAlpha));
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    static constexpr uint32_t kTints[] = {0xFFFFFFFF, 0xFFC08040, 0x80FFE0A0, 0x40FFFFFF};
    std::vector<Vertex> vertices;
    constexpr uint32_t kSprites = 160;
    for (uint32_t k = 0; k < kSprites; ++k) {
        // 3 to 20 pixels a side, some beyond the target's edges; cells of the texture from a
        // pixel's width to seven texels a pixel.
        const float size = 3.0f + 17.0f * unit(rng);
        const float x0 = -8.0f + (float(kW) + 4.0f) * unit(rng), y0 = -8.0f + (float(kH) + 4.0f) * unit(rng);
        const float x1 = x0 + size * (0.8f + 0.4f * unit(rng)), y1 = y0 + size;
        const float texels = 1.0f + 6.0f * unit(rng);
        const float cellU = (x1 - x0) * texels / 64.0f, cellV = (y1 - y0) * texels / 32.0f;
        // Mostly inside the texture; every fifth cell from beyond its edges.
        const bool beyond = k % 5 == 0;
        float u0 = beyond ? -0.3f + 0.3f * unit(rng) : unit(rng) * std::max(0.0f, 1.0f - cellU);
        float v0 = beyond ? 0.8f + 0.3f * unit(rng) : unit(rng) * std::max(0.0f, 1.0f - cellV);
        float u1 = u0 + cellU, v1 = v0 + cellV;
        if (k % 7 == 3) std::swap(u0, u1);  // mirrored
        const uint32_t top = kTints[k % 4], bottom = k % 6 == 5 ? 0xC0204080u : top;  // changing down
        const Vertex tl = draw.at(x0, y0, top, u0, v0), tr = draw.at(x1, y0, top, u1, v0);
        const Vertex bl = draw.at(x0, y1, bottom, u0, v1), br = draw.at(x1, y1, bottom, u1, v1);
        vertices.insert(vertices.end(), {tl, tr, bl, bl, tr, br});
    }
    EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, vertices, 2 * kSprites), gpu::kOk);
    gpu::raster::setExactShortcuts(before);
    scene.end = gpu::test::pixelsOf(*d->getBackBuffer());
    gpu::Surface& s = *d->getBackBuffer();
    gpu::LockedRect locked{};
    EXPECT_TRUE(s.lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < s.height(); ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
        scene.bytes.insert(scene.bytes.end(), row, row + size_t(s.width()) * 4);
    }
    EXPECT_TRUE(s.unlockRect());
    return scene;
}

TEST(RasterShortcuts, RunsOfSmallSpritesWriteTheGeneralLoopsPixels) {
    using F = gpu::PixelProgram::Form;
    const auto argb = Format::A8R8G8B8, xrgb = Format::X8R8G8B8;
    const auto wrap = gpu::TextureAddress::Wrap, clamp = gpu::TextureAddress::Clamp;
    const SpriteRunCase cases[] = {
        {"tinted, source over", argb, argb, 1, clamp, F::TextureTimesColour, 1},
        {"tinted, alpha's factor one, wrapping", argb, argb, 1, wrap, F::TextureTimesColour, 2},
        {"tinted, mips, into X8R8G8B8", xrgb, argb, 3, clamp, F::TextureTimesColour, 2},
        {"texture alone, mips, wrapping", argb, argb, 3, wrap, F::Texture, 1},
        {"X8R8G8B8 texture, no blending", argb, xrgb, 1, clamp, F::TextureTimesColour, 0},
        {"X8R8G8B8 texture, source over", xrgb, xrgb, 1, wrap, F::TextureTimesColour, 1},
        {"tinted, source over into X8R8G8B8", xrgb, argb, 1, clamp, F::TextureTimesColour, 1},
    };
    for (const SpriteRunCase& c : cases) {
        const SpriteRun fast = drawSpriteRun(c, true), general = drawSpriteRun(c, false);
        const auto [worst, at] = gpu::test::largestDifference(fast.end, general.end);
        EXPECT_EQ(worst, 0) << c.name << " at pixel " << at % 96 << "," << at / 96;
        EXPECT_EQ(fast.bytes, general.bytes) << c.name;
        // Most pixels were drawn over, and some kept.
        size_t changed = 0;
        for (size_t i = 0; i < fast.end.size(); ++i)
            changed += gpu::test::channelDifference(fast.start[i], fast.end[i]) != 0;
        EXPECT_GT(changed, fast.end.size() / 2) << c.name;
        EXPECT_LT(changed, fast.end.size()) << c.name;
    }
}

// Sprites whose texture coordinates are far out, not numbers or infinite, or whose steps are
// huge or none, among ordinary ones, tinted and blended source over in one draw with the exact
// shortcuts on or off: the fixed-point planes of each (made four components at a time, or one by
// one where a value is too large for the lanes) and so every byte of the picture are the same.
SpriteRun drawOddSprites(bool shortcuts, uint32_t levels) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    constexpr uint32_t kW = 80, kH = 60;
    auto d = gpu::test::makeDevice(kW, kH, Format::A8R8G8B8);
    fillWithNoise(*d->getBackBuffer(), 33);
    SpriteRun scene;
    scene.start = gpu::test::pixelsOf(*d->getBackBuffer());
    std::shared_ptr<gpu::Texture2D> texture;
    EXPECT_EQ(d->createTexture(32, 16, levels, 0, Format::A8R8G8B8, gpu::Pool::Managed, &texture), gpu::kOk);
    uint32_t seed = 7;
    for (uint32_t l = 0; l < levels; ++l) {
        gpu::LockedRect locked{};
        EXPECT_TRUE(texture->lockRect(l, &locked, nullptr));
        for (uint32_t y = 0; y < (16u >> l); ++y)
            for (uint32_t x = 0; x < (32u >> l); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t texel = (seed >> 24 | 0x40) << 24 | ((seed >> 4) & 0xFFFFFF);
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        texture->unlockRect(l);
    }
    auto program = std::make_shared<FormOf>(std::make_shared<gpu::test::TexturedPS>(), true);
    program->form_ = gpu::PixelProgram::Form::TextureTimesColour;
    Drawer draw(*d, program);
    d->setTexture(0, texture);
    for (auto type : {gpu::SamplerStateType::MagFilter, gpu::SamplerStateType::MinFilter})
        d->setSamplerState(0, type, uint32_t(gpu::TextureFilter::Linear));
    d->setSamplerState(0, gpu::SamplerStateType::MipFilter,
                       uint32_t(levels > 1 ? gpu::TextureFilter::Point : gpu::TextureFilter::None));
    d->setSamplerState(0, gpu::SamplerStateType::AddressU, uint32_t(gpu::TextureAddress::Wrap));
    d->setSamplerState(0, gpu::SamplerStateType::AddressV, uint32_t(gpu::TextureAddress::Wrap));
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->setRenderState(RenderState::DestBlend, uint32_t(Blend::InvSrcAlpha));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The texture coordinates of a sprite's left and right edges, top and bottom.
    struct Coordinates {
        float u0, u1, v0, v1;
    };
    const Coordinates odd[] = {
        {0.1f, 0.9f, 0.2f, 0.7f},           // ordinary
        {1e12f, 1e12f + 1e6f, 0.0f, 1.0f},  // beyond the lanes' reach, u
        {0.0f, 1.0f, -3e11f, 2e11f},        // beyond it, v, with a huge step
        {2e3f, 2e3f + 0.5f, 1e4f, 1e4f},    // far out, no step along v
        {nan, 0.5f, 0.0f, 1.0f},            // not a number
        {0.0f, inf, 0.0f, 1.0f},            // infinite
        {-0.0f, -0.0f, 0.0f, -0.0f},        // no steps at all
        {0.7f, 0.1f, 0.9f, 0.3f},           // mirrored both ways
        {-7e13f, 7e13f, 0.5f, 0.5f},        // past fixed point's limit either way
    };
    static constexpr uint32_t kTints[] = {0xFFFFFFFF, 0xC0FF8040, 0x80A0E0FF};
    std::vector<Vertex> vertices;
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    uint32_t sprites = 0;
    for (uint32_t k = 0; k < 60; ++k, ++sprites) {
        const Coordinates& c = odd[k % std::size(odd)];
        const float size = 4.0f + 14.0f * unit(rng);
        const float x0 = -6.0f + (float(kW) + 2.0f) * unit(rng), y0 = -6.0f + (float(kH) + 2.0f) * unit(rng);
        const float x1 = x0 + size * (0.7f + 0.6f * unit(rng)), y1 = y0 + size;
        const uint32_t tint = kTints[k % 3];
        const Vertex tl = draw.at(x0, y0, tint, c.u0, c.v0), tr = draw.at(x1, y0, tint, c.u1, c.v0);
        const Vertex bl = draw.at(x0, y1, tint, c.u0, c.v1), br = draw.at(x1, y1, tint, c.u1, c.v1);
        vertices.insert(vertices.end(), {tl, tr, bl, bl, tr, br});
    }
    EXPECT_EQ(draw.draw(PrimitiveType::TriangleList, vertices, 2 * sprites), gpu::kOk);
    gpu::raster::setExactShortcuts(before);
    scene.end = gpu::test::pixelsOf(*d->getBackBuffer());
    gpu::Surface& s = *d->getBackBuffer();
    gpu::LockedRect locked{};
    EXPECT_TRUE(s.lockRect(&locked, nullptr));
    for (uint32_t y = 0; y < s.height(); ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
        scene.bytes.insert(scene.bytes.end(), row, row + size_t(s.width()) * 4);
    }
    EXPECT_TRUE(s.unlockRect());
    return scene;
}

TEST(RasterShortcuts, SpritesOfOddTextureCoordinatesWriteTheGeneralLoopsPixels) {
    for (uint32_t levels : {1u, 3u}) {
        const SpriteRun fast = drawOddSprites(true, levels), general = drawOddSprites(false, levels);
        const auto [worst, at] = gpu::test::largestDifference(fast.end, general.end);
        EXPECT_EQ(worst, 0) << levels << " levels, at pixel " << at % 80 << "," << at / 80;
        EXPECT_EQ(fast.bytes, general.bytes) << levels << " levels";
        // Most pixels were drawn over, and some kept.
        size_t changed = 0;
        for (size_t i = 0; i < fast.end.size(); ++i)
            changed += gpu::test::channelDifference(fast.start[i], fast.end[i]) != 0;
        EXPECT_GT(changed, fast.end.size() / 3) << levels << " levels";
        EXPECT_LT(changed, fast.end.size()) << levels << " levels";
    }
}

// A span's start values, steps and derivatives, computed two components a register, must be
// those of the component-by-component loop (the shortcuts off): a program reading TEXCOORD0 and
// COLOR0 writes their values into a float target, and records every span's derivatives;
// perspective and affine triangles of random shapes, corners and depths, drawn with no depth
// test (every span shaded), and with one whose program reads only passed pixels (each span
// from its first passing pixel, as steps or as values).
namespace span_start_test {

class RecordingPS final : public gpu::PixelProgram {
public:
    explicit RecordingPS(bool passedOnly, bool runs) : passedOnly_(passedOnly), runs_(runs) {}
    uint32_t inputMask() const override {
        return gpu::varyingBit(gpu::VaryingTexCoord0) | gpu::varyingBit(gpu::VaryingColor0);
    }
    uint32_t samplersRead() const override { return passedOnly_ ? 0u : 1u; }
    bool mayDiscard() const override { return false; }
    bool readsPassedPixelsOnly() const override { return passedOnly_; }
    void shade(const gpu::ProgramContext&, const gpu::PixelSpan& span, float (*colours)[4],
               uint8_t* killed) const override {
        const float(*t)[4] = span.values[gpu::VaryingTexCoord0];
        const float(*c)[4] = span.values[gpu::VaryingColor0];
        for (uint32_t i = 0; i < span.count; ++i) {
            if (killed[i]) continue;
            colours[i][0] = t[i][0];
            colours[i][1] = t[i][1] + c[i][0];
            colours[i][2] = t[i][2] * c[i][2];
            colours[i][3] = t[i][3] - c[i][3];
        }
        if (passedOnly_) return;
        Derivatives d{span.y, span.x, {}};
        for (uint32_t v : {uint32_t(gpu::VaryingTexCoord0), uint32_t(gpu::VaryingColor0)})
            for (int k = 0; k < 4; ++k) {
                d.bits.push_back(std::bit_cast<uint32_t>(span.ddx[v][k]));
                d.bits.push_back(std::bit_cast<uint32_t>(span.ddy[v][k]));
            }
        spans.push_back(d);
    }
    // The values as the run's steps give them (gpu_program.h), then shaded as above.
    bool shadeRun(const gpu::ProgramContext& ctx, const gpu::PixelRun& run, float (*colours)[4],
                  uint8_t* killed) const override {
        if (!runs_) return false;
        std::vector<float> values[2];
        const uint32_t vars[2] = {gpu::VaryingTexCoord0, gpu::VaryingColor0};
        gpu::PixelSpan span{};
        span.x = run.x;
        span.y = run.y;
        span.count = run.count;
        for (int k = 0; k < 2; ++k) {
            values[k].resize(size_t(run.count) * 4);
            for (uint32_t i = 0; i < run.count; ++i)
                for (int c = 0; c < 4; ++c) {
                    const float v = run.at[vars[k]][c] + run.step[vars[k]][c] * float(run.first + i);
                    values[k][size_t(i) * 4 + c] = run.perspective ? v * run.w[i] : v;
                }
            span.values[vars[k]] = reinterpret_cast<const float(*)[4]>(values[k].data());
        }
        shade(ctx, span, colours, killed);
        return true;
    }
    struct Derivatives {
        int32_t y, x;
        std::vector<uint32_t> bits;
        bool operator==(const Derivatives&) const = default;
    };
    mutable std::vector<Derivatives> spans;

private:
    bool passedOnly_, runs_;
};

struct Drawn {
    std::vector<uint8_t> bytes;
    std::vector<RecordingPS::Derivatives> spans;
};

// passedOnly: a depth test against a random depth field drawn first.
Drawn draw(bool shortcuts, bool passedOnly, bool runs, uint32_t seed) {
    const bool before = gpu::raster::setExactShortcuts(shortcuts);
    const bool split = gpu::raster::setSplitRows(false);
    constexpr uint32_t kW = 72, kH = 40;
    auto d = gpu::test::makeDevice(kW, kH);
    std::shared_ptr<gpu::Surface> target, depth;
    EXPECT_EQ(d->createRenderTarget(kW, kH, Format::A32B32G32R32F, 0, 0, true, &target), gpu::kOk);
    EXPECT_EQ(d->createDepthStencilSurface(kW, kH, Format::D24S8, 0, 0, true, &depth), gpu::kOk);
    EXPECT_EQ(d->setRenderTarget(0, target), gpu::kOk);
    d->setDepthStencilSurface(depth);
    EXPECT_EQ(d->clear(0, nullptr, gpu::ClearTarget | gpu::ClearZBuffer, 0, 1.0f, 0), gpu::kOk);
    auto program = std::make_shared<RecordingPS>(passedOnly, runs);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(-8.0f, float(kW) + 8.0f), y(-8.0f, float(kH) + 8.0f), z(0.05f, 0.95f),
        w(0.3f, 3.0f), uv(-4.0f, 4.0f);
    std::uniform_int_distribution<uint32_t> word;
    gpu::test::Drawer occluders(*d);
    if (passedOnly) {
        // Random triangles writing depth only, so that spans pass in pieces.
        d->setRenderState(RenderState::ZEnable, 1);
        d->setRenderState(RenderState::ZWriteEnable, 1);
        d->setRenderState(RenderState::ColorWriteEnable, 0);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(occluders.draw(PrimitiveType::TriangleList,
                                     {occluders.at(x(rng), y(rng), 0, 0, 0, z(rng)),
                                      occluders.at(x(rng), y(rng), 0, 0, 0, z(rng)),
                                      occluders.at(x(rng), y(rng), 0, 0, 0, z(rng))},
                                     1),
                      gpu::kOk);
        d->setRenderState(RenderState::ZWriteEnable, 0);
        d->setRenderState(RenderState::ColorWriteEnable, 0xf);
    } else {
        d->setRenderState(RenderState::ZEnable, 0);
    }
    gpu::test::Drawer drawer(*d, program);
    for (int k = 0; k < 16; ++k) {
        const bool perspective = k % 2 == 0;
        std::vector<gpu::test::Vertex> v;
        for (int c = 0; c < 3; ++c) {
            gpu::test::Vertex a = drawer.at(x(rng), y(rng), word(rng), uv(rng), uv(rng), z(rng));
            if (perspective) {
                const float s = w(rng);
                a.x *= s;
                a.y *= s;
                a.z *= s;
                a.w = s;
            }
            v.push_back(a);
        }
        EXPECT_EQ(drawer.draw(PrimitiveType::TriangleList, v, 1), gpu::kOk);
    }
    gpu::raster::setSplitRows(split);
    gpu::raster::setExactShortcuts(before);
    Drawn out;
    gpu::LockedRect locked{};
    EXPECT_TRUE(target->lockRect(&locked, nullptr));
    for (uint32_t r = 0; r < kH; ++r) {
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(r) * locked.pitch;
        out.bytes.insert(out.bytes.end(), row, row + size_t(kW) * 16);
    }
    EXPECT_TRUE(target->unlockRect());
    out.spans = program->spans;
    std::sort(out.spans.begin(), out.spans.end(),
              [](const auto& a, const auto& b) { return std::tie(a.y, a.x, a.bits) < std::tie(b.y, b.x, b.bits); });
    return out;
}

}  // namespace span_start_test

TEST(RasterSpanStart, ValuesStepsAndDerivativesAreTheComponentLoopsBits) {
    struct Case {
        const char* name;
        bool passedOnly, runs;
    } cases[] = {{"every span shaded", false, false},
                 {"passed pixels, values", true, false},
                 {"passed pixels, steps", true, true}};
    for (const Case& c : cases)
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const span_start_test::Drawn fast = span_start_test::draw(true, c.passedOnly, c.runs, seed);
            const span_start_test::Drawn loop = span_start_test::draw(false, c.passedOnly, c.runs, seed);
            ASSERT_FALSE(fast.bytes.empty());
            EXPECT_EQ(fast.bytes, loop.bytes);
            EXPECT_EQ(fast.spans, loop.spans);
            // The triangles covered pixels (many of the target's words were written).
            size_t written = 0;
            for (size_t i = 0; i + 4 <= fast.bytes.size(); i += 4)
                written += fast.bytes[i] | fast.bytes[i + 1] | fast.bytes[i + 2] | fast.bytes[i + 3] ? 1 : 0;
            EXPECT_GT(written, fast.bytes.size() / 4 / 10);
            if (!c.passedOnly) {
                EXPECT_GT(fast.spans.size(), 100u);
            }
        }
}

#if defined(__SSE2__)
// The four-pixel row write of the sum blend (colour one plus one, the target's alpha kept) must
// leave every byte the single-pixel write leaves: colours out of range, NaN and infinite ones,
// values on the rounding edges of a byte, every live pattern and the row's tail.
// The sRGB curve both ways: its linear segment near black and its power segment, values outside
// 0 .. 1 clamped first (values from the curve's own definition).
TEST(RasterStore, SrgbConversionsFollowTheCurve) {
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{0.02f, 0.0015479876f}, Case{0.04f, 0.0030959752f}, Case{0.5f, 0.2140411405f},
                          Case{1.0f, 1.0f}, Case{-0.5f, 0.0f}, Case{2.0f, 1.0f}})
        EXPECT_NEAR(gpu::raster::srgbToLinear(c.in), c.out, 1e-6f) << c.in;
    for (const Case& c : {Case{0.002f, 0.02584f}, Case{0.003f, 0.03876f}, Case{0.5f, 0.7353569831f},
                          Case{1.0f, 1.0f}, Case{-0.5f, 0.0f}, Case{2.0f, 1.0f}})
        EXPECT_NEAR(gpu::raster::linearToSrgb(c.in), c.out, 1e-6f) << c.in;
}

TEST(RasterStore, SumRowWritesTheBytesOfTheSinglePixelWrite) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 random(7);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float special[] = {nan, -nan, inf, -inf, -0.0f, 0.0f, -1e-30f, 1.0f, 1.0000001f, 0.99999994f,
                             0.5f / 255.0f, 127.5f / 255.0f, 254.5f / 255.0f, 3.0f, -2.0f, 1e30f};
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    for (const bool opaque : {false, true})
        for (uint32_t n = 0; n <= 23; ++n)
            for (int round = 0; round < 40; ++round) {
                std::vector<float> colours(size_t(n) * 4 + 8);
                for (float& c : colours) {
                    const uint32_t pick = random() % 4;
                    c = pick == 0 ? special[random() % std::size(special)]
                        : pick == 1 ? float(random() % 256) / 255.0f
                                    : unit(random);
                }
                std::vector<uint8_t> live(n + 4), row(size_t(n) * 4 + 16);
                // Rounds 0 and 1: every pixel live, then none; later ones at random.
                for (uint8_t& l : live) l = round == 0 ? 1 : round == 1 ? 0 : uint8_t(random() % 2);
                for (uint8_t& b : row) b = uint8_t(random());
                std::vector<uint8_t> expected = row;
                const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                for (uint32_t i = 0; i < n; ++i)
                    if (live[i]) gpu::raster::store::sumArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque);
                const uint32_t done = gpu::raster::store::sumArgbRowAvx2(in, live.data(), n, row.data(), opaque);
                ASSERT_EQ(done, n);  // the last n % 4 pixels too, through masked lanes
                for (uint32_t i = done; i < n; ++i)
                    if (live[i]) gpu::raster::store::sumArgb(_mm_loadu_ps(in[i]), row.data() + size_t(i) * 4, opaque);
                ASSERT_EQ(row, expected) << "n " << n << ", round " << round << (opaque ? ", opaque" : "");
            }
}
// The row write reads each target byte without dividing: for every byte of every channel, and
// sources that put the sum a little either side of a byte's rounding edge (where a target value
// off by one step would round the other way), the bytes must be the single-pixel write's.
TEST(RasterStore, SumRowReadsEveryTargetByteAsTheSinglePixelWrite) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    for (const bool opaque : {false, true})
        for (const float edge : {-1e-7f, -1e-8f, 0.0f, 1e-8f, 1e-7f})
            for (uint32_t shift = 0; shift < 3; ++shift) {
                // Pixel k's bytes are k, k + 64, k + 128 and k + 192 (rotated by `shift`): 64 pixels
                // hold every byte in every channel over the three shifts and four positions.
                constexpr uint32_t n = 64;
                std::vector<uint8_t> row(size_t(n) * 4);
                std::vector<float> colours(size_t(n) * 4);
                for (uint32_t k = 0; k < n; ++k)
                    for (uint32_t c = 0; c < 4; ++c) {
                        const uint32_t byte = (k + 64 * ((c + shift) % 4)) & 0xff;
                        row[size_t(k) * 4 + c] = uint8_t(byte);
                    }
                for (uint32_t k = 0; k < n; ++k) {
                    // Channel r, g, b of the colour against bytes 2, 1, 0 of the word.
                    for (uint32_t c = 0; c < 3; ++c) {
                        const float d = float(row[size_t(k) * 4 + 2 - c]) / 255.0f;
                        colours[size_t(k) * 4 + c] = (float((k * 7 + c) % 200) + 0.5f) / 255.0f - d + edge;
                    }
                    colours[size_t(k) * 4 + 3] = 0.5f;
                }
                std::vector<uint8_t> live(n, 1), expected = row;
                const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                for (uint32_t i = 0; i < n; ++i)
                    gpu::raster::store::sumArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque);
                ASSERT_EQ(gpu::raster::store::sumArgbRowAvx2(in, live.data(), n, row.data(), opaque), n);
                ASSERT_EQ(row, expected) << "edge " << edge << ", shift " << shift << (opaque ? ", opaque" : "");
            }
    // The identity the row relies on, byte by byte.
    for (uint32_t b = 0; b < 256; ++b)
        ASSERT_EQ(float(double(b) * (1.0 / 255.0)), float(b) / 255.0f) << b;
}
// The four-pixel row write of the source-over blends (alpha by the source alpha, or by one) must
// leave every byte the single-pixel write leaves: source alphas of 0 and 1 and between, colours
// out of range, NaN and infinite, every target byte, every live pattern and the row's tail.
TEST(RasterStore, OverRowWritesTheBytesOfTheSinglePixelWrite) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 random(17);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float special[] = {nan, -nan, inf, -inf, -0.0f, 0.0f, -1e-30f, 1.0f, 1.0000001f, 0.99999994f,
                             0.5f / 255.0f, 127.5f / 255.0f, 254.5f / 255.0f, 3.0f, -2.0f, 1e-45f};
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    for (const bool opaque : {false, true})
        for (const bool alphaOne : {false, true})
            for (uint32_t n = 0; n <= 19; ++n)
                for (int round = 0; round < 40; ++round) {
                    std::vector<float> colours(size_t(n) * 4 + 8);
                    for (size_t k = 0; k < colours.size(); ++k) {
                        const uint32_t pick = random() % 4;
                        // Alphas 0 and 1 often: the pixels kept and the pixels covered.
                        if (k % 4 == 3 && pick == 3) {
                            colours[k] = random() % 2 ? 0.0f : 1.0f;
                            continue;
                        }
                        colours[k] = pick == 0   ? special[random() % std::size(special)]
                                     : pick == 1 ? float(random() % 256) / 255.0f
                                                 : unit(random);
                    }
                    std::vector<uint8_t> live(n + 4), row(size_t(n) * 4 + 16);
                    for (uint8_t& l : live) l = round == 0 ? 1 : round == 1 ? 0 : uint8_t(random() % 3);  // 2: live
                    for (uint8_t& b : row) b = uint8_t(random());
                    std::vector<uint8_t> expected = row;
                    const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
                    for (uint32_t i = 0; i < n; ++i)
                        if (live[i])
                            gpu::raster::store::overArgb(_mm_loadu_ps(in[i]), expected.data() + size_t(i) * 4, opaque,
                                                         alphaOne);
                    const uint32_t done =
                        gpu::raster::store::overArgbRowAvx2(in, live.data(), n, row.data(), opaque, alphaOne);
                    ASSERT_EQ(done, n);  // the last n % 4 pixels too, through masked lanes
                    for (uint32_t i = done; i < n; ++i)
                        if (live[i])
                            gpu::raster::store::overArgb(_mm_loadu_ps(in[i]), row.data() + size_t(i) * 4, opaque,
                                                         alphaOne);
                    ASSERT_EQ(row, expected) << "n " << n << ", round " << round << (opaque ? ", opaque" : "")
                                             << (alphaOne ? ", alpha one" : "");
                }
}
// The four-pixel stepping of a span's varyings must give every bit the one-pixel stepping
// gives, with and without the perspective weights, from any first pixel, for steps and starts
// large, tiny, subnormal, infinite and NaN.
TEST(RasterStore, VaryingRowStepsEachPixelAsTheOnePixelStep) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(11);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float special[] = {nan, inf, -inf, -0.0f, 1e-40f, 3.4e38f, -1.7e38f, 1.0f / 3.0f, 1e7f, -5e-8f};
    std::uniform_real_distribution<float> wide(-1000.0f, 1000.0f), weight(0.01f, 4.0f);
    auto value = [&] { return random() % 5 == 0 ? special[random() % std::size(special)] : wide(random); };
    constexpr uint32_t kPixels = 64;
    for (int round = 0; round < 400; ++round) {
        const __m128 a0 = _mm_setr_ps(value(), value(), value(), value());
        const __m128 step = _mm_setr_ps(value(), value(), value(), value());
        std::vector<float> w(kPixels);
        for (float& x : w) x = random() % 9 == 0 ? special[random() % std::size(special)] : weight(random);
        const uint32_t first = random() % 20, last = first + random() % (kPixels - first + 1);
        const float* weights = round % 2 ? w.data() : nullptr;
        std::vector<float> expected(kPixels * 4, 7.0f), got(kPixels * 4, 7.0f);
        gpu::raster::store::varyingRow(expected.data(), first, last, a0, step, weights);
        const uint32_t stopped = gpu::raster::store::varyingRowAvx2(got.data(), first, last, a0, step, weights);
        ASSERT_LE(stopped, last);
        ASSERT_LT(last - stopped, 4u);
        ASSERT_GE(stopped, first);
        gpu::raster::store::varyingRow(got.data(), stopped, last, a0, step, weights);
        // Bits compared, NaN against NaN (which of two NaN operands an operation passes on, and
        // so its sign and payload, is the compiler's choice of operand order); the pixels
        // outside first .. last untouched.
        for (uint32_t i = 0; i < got.size(); ++i) {
            if (std::isnan(got[i]) && std::isnan(expected[i])) continue;
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i]))
                << "float " << i << ", first " << first << ", last " << last << (weights ? ", weighted" : "");
        }
    }
}
// The eight-pixel ramps of a span's depths and perspective weights must give every bit the
// one-pixel expressions give, from any first pixel, for starts and steps large, tiny, subnormal,
// infinite and NaN (and weights whose sum crosses zero).
TEST(RasterStore, RampRowStepsEachPixelAsTheOnePixelExpression) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(19);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float special[] = {nan, inf, -inf, -0.0f, 0.0f, 1e-40f, 3.4e38f, -1.7e38f, 1.0f / 3.0f, 1e-7f, -5e-8f, 0.5f};
    std::uniform_real_distribution<float> wide(-2.0f, 2.0f);
    auto value = [&] { return random() % 5 == 0 ? special[random() % std::size(special)] : wide(random); };
    constexpr uint32_t kPixels = 300;
    for (const bool reciprocal : {false, true})
        for (int round = 0; round < 400; ++round) {
            const float a = value(), d = round % 7 == 0 ? -a / float(random() % 40 + 1) : value() / 64.0f;
            const uint32_t first = random() % 24, last = first + random() % (kPixels - first + 1);
            std::vector<float> expected(kPixels, 7.0f), got(kPixels, 7.0f);
            for (uint32_t k = first; k < last; ++k)
                expected[k] = reciprocal ? 1.0f / (a + d * float(k)) : a + d * float(k);
            const uint32_t stopped = gpu::raster::store::rampRowAvx2(got.data(), first, last, a, d, reciprocal);
            ASSERT_GE(stopped, first);
            ASSERT_LE(stopped, last);
            ASSERT_LT(last - stopped, 8u);
            for (uint32_t k = stopped; k < last; ++k) got[k] = reciprocal ? 1.0f / (a + d * float(k)) : a + d * float(k);
            ASSERT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
                << "first " << first << ", last " << last << (reciprocal ? ", reciprocal" : "");
        }
}
// The eight-pixel depth test of a D24S8 row must leave every depth byte, stencil byte and live
// flag the one-pixel test leaves: depths out of 0..1, NaN, on and one step either side of the
// stored value, every live pattern, less, less-equal, greater and greater-equal, with and
// without the depth write.
TEST(RasterStore, DepthRowTestsEachPixelAsTheOnePixelTest) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {nan, -nan, -1.0f, -0.0f, 0.0f, 1.0f, 2.0f, 0.5f, 1e-9f, 0.99999994f};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const bool greater : {false, true})
    for (const bool strict : {false, true})
        for (const bool write : {false, true})
            for (uint32_t n = 0; n <= 35; n += 1 + n / 12)
                for (int round = 0; round < 60; ++round) {
                    std::vector<float> depth(n);
                    // Eight live bytes and eight words past the row's n pixels: live ones, stored
                    // depths far behind every new one, which nothing may read or write.
                    std::vector<uint8_t> live(n + 8, 1), row(size_t(n) * 4 + 32, 0xff);
                    for (uint32_t i = 0; i < n; ++i) {
                        const uint32_t pick = random() % 4;
                        depth[i] = pick == 0 ? special[random() % std::size(special)] : unit(random);
                        // The stored depth: the pixel's own, a step either side, or any.
                        const uint32_t own = gpu::raster::quantiseDepth(depth[i], true);
                        const uint32_t choice = random() % 4;
                        uint32_t stored = choice == 0   ? own
                                          : choice == 1 ? own + 1
                                          : choice == 2 ? own - 1
                                                        : uint32_t(random());
                        stored &= 0xffffff;
                        const uint32_t word = stored << 8 | uint32_t(random() & 0xff);
                        std::memcpy(row.data() + size_t(i) * 4, &word, 4);
                        live[i] = round == 0 ? 1 : round == 1 ? 0 : uint8_t(random() % 3);  // 2: live too
                    }
                    auto oneByOne = [&](std::vector<uint8_t>& r, std::vector<uint8_t>& l, uint32_t from) {
                        for (uint32_t i = from; i < n; ++i) {
                            if (!l[i]) continue;
                            uint32_t word;
                            std::memcpy(&word, r.data() + size_t(i) * 4, 4);
                            const uint32_t zq = gpu::raster::quantiseDepth(depth[i], true), stored = word >> 8;
                            const bool passes = greater ? (strict ? zq > stored : zq >= stored)
                                                        : (strict ? zq < stored : zq <= stored);
                            if (!passes) {
                                l[i] = 0;
                            } else if (write && zq != stored) {
                                word = zq << 8 | (word & 0xff);
                                std::memcpy(r.data() + size_t(i) * 4, &word, 4);
                            }
                        }
                    };
                    std::vector<uint8_t> expectedRow = row, expectedLive = live;
                    oneByOne(expectedRow, expectedLive, 0);
                    const uint32_t done =
                        gpu::raster::store::depthTestRowAvx2(row.data(), live.data(), depth.data(), n, strict, write,
                                                             greater);
                    ASSERT_EQ(done, n);  // the last n % 8 pixels too, through masked lanes
                    oneByOne(row, live, done);
                    ASSERT_EQ(row, expectedRow) << "n " << n << ", round " << round << ", greater " << greater;
                    ASSERT_EQ(live, expectedLive) << "n " << n << ", round " << round << ", greater " << greater;
                }
}
// The eight-pixel R32F row store must write each live pixel's first channel bit for bit (NaN
// payloads, signed zeros and subnormals too) and leave every other byte as it was.
TEST(RasterStore, R32FRowStoresTheBitsOfEachLivePixel) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(3);
    const uint32_t special[] = {0x7fc00001u, 0xffa00000u, 0x80000000u, 0x00000001u, 0x7f800000u, 0x3f800000u};
    for (uint32_t n = 0; n <= 27; ++n)
        for (int round = 0; round < 40; ++round) {
            std::vector<uint32_t> bits(size_t(n) * 4 + 4);
            for (uint32_t& b : bits) b = random() % 4 == 0 ? special[random() % std::size(special)] : uint32_t(random());
            std::vector<uint8_t> live(n), row(size_t(n) * 4 + 8);
            for (uint8_t& l : live) l = round == 0 ? 1 : round == 1 ? 0 : uint8_t(random() % 2);
            for (uint8_t& b : row) b = uint8_t(random());
            std::vector<uint8_t> expected = row;
            for (uint32_t i = 0; i < n; ++i)
                if (live[i]) std::memcpy(expected.data() + size_t(i) * 4, &bits[size_t(i) * 4], 4);
            const auto* in = reinterpret_cast<const float (*)[4]>(bits.data());
            const uint32_t done = gpu::raster::store::storeR32FRowAvx2(in, live.data(), n, row.data());
            ASSERT_EQ(done, n / 8 * 8);
            for (uint32_t i = done; i < n; ++i)
                if (live[i]) std::memcpy(row.data() + size_t(i) * 4, in[i], 4);
            ASSERT_EQ(row, expected) << "n " << n << ", round " << round;
        }
}
// The eight-pixel G16R16 row store must write each live pixel's red and green as the one-pixel
// store rounds them (clamped to 0..1, NaN to 0, times 65535 plus a half, truncated; values on
// and beside the rounding edges, out of range, infinite) and leave every other byte as it was.
TEST(RasterStore, G16R16RowStoresEachLivePixelAsTheOnePixelStore) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(13);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float special[] = {nan, -nan, inf, -inf, -0.0f, 0.0f, 1.0f, 1.0000001f, 0.99999994f, -1e-30f,
                             0.5f / 65535.0f, 32767.5f / 65535.0f, 65534.5f / 65535.0f, 2.0f, -3.0f, 1e-45f};
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    const auto unorm = [](float v) {
        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return uint32_t(c * 65535.0f + 0.5f);
    };
    for (uint32_t n = 0; n <= 27; ++n)
        for (int round = 0; round < 40; ++round) {
            std::vector<float> colours(size_t(n) * 4 + 4);
            for (float& c : colours) {
                const uint32_t pick = random() % 4;
                c = pick == 0   ? special[random() % std::size(special)]
                    : pick == 1 ? (float(random() % 65536) + 0.5f) / 65535.0f + (random() % 2 ? 1e-7f : -1e-7f)
                                : unit(random);
            }
            std::vector<uint8_t> live(n), row(size_t(n) * 4 + 8);
            for (uint8_t& l : live) l = round == 0 ? 1 : round == 1 ? 0 : uint8_t(random() % 3);  // 2: live too
            for (uint8_t& b : row) b = uint8_t(random());
            std::vector<uint8_t> expected = row;
            const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
            const auto one = [&](std::vector<uint8_t>& r, uint32_t i) {
                const uint32_t word = unorm(in[i][0]) | unorm(in[i][1]) << 16;
                std::memcpy(r.data() + size_t(i) * 4, &word, 4);
            };
            for (uint32_t i = 0; i < n; ++i)
                if (live[i]) one(expected, i);
            const uint32_t done = gpu::raster::store::storeG16R16RowAvx2(in, live.data(), n, row.data());
            ASSERT_EQ(done, n / 8 * 8);
            for (uint32_t i = done; i < n; ++i)
                if (live[i]) one(row, i);
            ASSERT_EQ(row, expected) << "n " << n << ", round " << round;
        }
}
// The eight-pixel A2B10G10R10 row store must write each live pixel's four channels as the
// one-pixel store rounds them (clamped to 0..1, NaN to 0, times 1023, alpha times 3, plus a half,
// truncated; red in the low ten bits, alpha in the top two) and leave every other byte as it was.
TEST(RasterStore, A2B10G10R10RowStoresEachLivePixelAsTheOnePixelStore) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    std::mt19937 random(29);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float special[] = {nan, -nan, inf, -inf, -0.0f, 0.0f, 1.0f, 1.0000001f, 0.99999994f, -1e-30f,
                             0.5f / 1023.0f, 511.5f / 1023.0f, 1022.5f / 1023.0f, 0.5f / 3.0f, 2.5f / 3.0f, 2.0f,
                             -3.0f, 1e-45f};
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    const auto unorm = [](float v, float steps) {
        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return uint32_t(c * steps + 0.5f);
    };
    for (uint32_t n = 0; n <= 27; ++n)
        for (int round = 0; round < 40; ++round) {
            std::vector<float> colours(size_t(n) * 4 + 4);
            for (size_t k = 0; k < colours.size(); ++k) {
                const float steps = k % 4 == 3 ? 3.0f : 1023.0f;
                const uint32_t pick = random() % 4;
                colours[k] = pick == 0   ? special[random() % std::size(special)]
                             : pick == 1 ? (float(random() % uint32_t(steps + 1.0f)) + 0.5f) / steps +
                                               (random() % 2 ? 1e-7f : -1e-7f)
                                         : unit(random);
            }
            std::vector<uint8_t> live(n), row(size_t(n) * 4 + 8);
            for (uint8_t& l : live) l = round == 0 ? 1 : round == 1 ? 0 : uint8_t(random() % 3);  // 2: live too
            for (uint8_t& b : row) b = uint8_t(random());
            std::vector<uint8_t> expected = row;
            const auto* in = reinterpret_cast<const float (*)[4]>(colours.data());
            const auto one = [&](std::vector<uint8_t>& r, uint32_t i) {
                const uint32_t word = unorm(in[i][0], 1023.0f) | unorm(in[i][1], 1023.0f) << 10 |
                                      unorm(in[i][2], 1023.0f) << 20 | unorm(in[i][3], 3.0f) << 30;
                std::memcpy(r.data() + size_t(i) * 4, &word, 4);
            };
            for (uint32_t i = 0; i < n; ++i)
                if (live[i]) one(expected, i);
            const uint32_t done = gpu::raster::store::storeA2B10G10R10RowAvx2(in, live.data(), n, row.data());
            ASSERT_EQ(done, n / 8 * 8);
            for (uint32_t i = done; i < n; ++i)
                if (live[i]) one(row, i);
            ASSERT_EQ(row, expected) << "n " << n << ", round " << round;
        }
}
#endif

}  // namespace
