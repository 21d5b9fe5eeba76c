// Clip codes and clipping by them: each vertex's code names the planes it lies outside, one bit a
// plane (near, far, and the guard band's left, right, top and bottom), and a triangle crossing a
// plane, or two at a corner, is cut at that plane and no other.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "os/gpu/gpu_clip_codes.h"
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_device_test_support.h"

namespace clip_codes_test {

using gpu::ClipBottom;
using gpu::ClipFar;
using gpu::ClipInvalid;
using gpu::ClipLeft;
using gpu::ClipNear;
using gpu::ClipRight;
using gpu::ClipTop;
using gpu::PrimitiveType;
using gpu::RenderState;
using gpu::test::Vertex;

std::string bitNames(uint8_t code) {
    static const char* const kNames[] = {"near", "far", "left", "right", "bottom", "top", "?", "invalid"};
    std::string out;
    for (int b = 0; b < 8; ++b)
        if (code >> b & 1) out += std::string(out.empty() ? "" : "|") + kNames[b];
    return out.empty() ? "none" : out;
}

// The clip position of a vertex at pixel (sx, sy) of a viewport at (vx, vy) of w by h pixels,
// with the given w and z = depth * w.
struct Screen {
    double sx, sy, depth, w;
};
std::array<float, 4> clipOf(const Screen& s, uint32_t vx, uint32_t vy, uint32_t width, uint32_t height) {
    const double ndcX = (s.sx - vx) / (width * 0.5) - 1.0, ndcY = 1.0 - (s.sy - vy) / (height * 0.5);
    return {float(ndcX * s.w), float(ndcY * s.w), float(s.depth * s.w), float(s.w)};
}

TEST(ClipCodes, EachPlaneSetsItsOwnBitOfTheVertexCode) {
    // The guard band lies 32768 pixels from the target's origin each way, wherever the viewport
    // is: 64 pixels either side of it is inside or outside by far more than the rounding.
    constexpr double kIn = 32768.0 - 64.0, kOut = 32768.0 + 64.0;
    struct Case {
        const char* name;
        Screen at;
        uint8_t code;
    };
    const Case kCases[] = {
        {"centre", {40, 30, 0.5, 1}, 0},
        {"centre, w 4", {40, 30, 0.5, 4}, 0},
        {"inside every band", {kIn, -kIn, 0.25, 2}, 0},
        {"inside every band, other corner", {-kIn, kIn, 0.75, 0.5}, 0},
        {"on the near plane", {40, 30, 0.0, 1}, 0},
        {"on the far plane", {40, 30, 1.0, 1}, 0},
        {"before the near plane", {40, 30, -0.01, 1}, ClipNear},
        {"past the far plane", {40, 30, 1.01, 1}, ClipFar},
        {"left of the band", {-kOut, 30, 0.5, 1}, ClipLeft},
        {"right of the band", {kOut, 30, 0.5, 1}, ClipRight},
        {"above the band", {40, -kOut, 0.5, 1}, ClipTop},
        {"below the band", {40, kOut, 0.5, 1}, ClipBottom},
        {"left, w 3", {-kOut, 30, 0.5, 3}, ClipLeft},
        {"below, w 0.25", {40, kOut, 0.5, 0.25}, ClipBottom},
        {"top left corner", {-kOut, -kOut, 0.5, 1}, ClipLeft | ClipTop},
        {"top right corner", {kOut, -kOut, 0.5, 1}, ClipRight | ClipTop},
        {"bottom left corner", {-kOut, kOut, 0.5, 1}, ClipLeft | ClipBottom},
        {"bottom right corner", {kOut, kOut, 0.5, 1}, ClipRight | ClipBottom},
        {"left and before the near plane", {-kOut, 30, -0.5, 1}, ClipLeft | ClipNear},
        {"above and past the far plane", {40, -kOut, 2.0, 1}, ClipTop | ClipFar},
        {"bottom right and past the far plane", {kOut, kOut, 1.5, 2}, ClipRight | ClipBottom | ClipFar},
    };
    struct View {
        uint32_t x, y, width, height;
    };
    for (const View v : {View{0, 0, 80, 60}, View{16, 8, 48, 32}, View{200, 100, 640, 480}}) {
        const gpu::ClipTransform t = gpu::clipTransform(v.x, v.y, v.width, v.height, 0.0f, 1.0f);
        for (const Case& c : kCases) {
            const std::array<float, 4> p = clipOf(c.at, v.x, v.y, v.width, v.height);
            EXPECT_EQ(bitNames(gpu::clipCode(p.data(), t)), bitNames(c.code))
                << c.name << " in a viewport at " << v.x << ", " << v.y << " of " << v.width << " x " << v.height;
        }
    }
}

TEST(ClipCodes, PositionsBehindTheEyeOrNotFiniteTakeTheirCodes) {
    const gpu::ClipTransform t = gpu::clipTransform(0, 0, 80, 60, 0.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float p[4];
        uint8_t code;
    };
    const Case kCases[] = {
        // w below 0 turns each band's limit around: x = 0 lies left of the right limit's -w times
        // it and right of the left one's (the same for y); z = 0.5 is past w.
        {"centre behind the eye", {0, 0, 0.5f, -1}, ClipFar | ClipLeft | ClipRight | ClipBottom | ClipTop},
        // w 0: every limit is 0, so only the signs of x and y tell.
        {"at infinity, rightward", {1, 0, 0, 0}, ClipRight},
        {"at infinity, leftward", {-1, 0, 0, 0}, ClipLeft},
        {"at infinity, upward", {0, 1, 0, 0}, ClipTop},
        {"at infinity, downward", {0, -1, 0, 0}, ClipBottom},
        {"at infinity, up and right, nearer than 0", {1, 1, -1, 0}, ClipRight | ClipTop | ClipNear},
        {"x infinite", {inf, 0, 0.5f, 1}, ClipInvalid},
        {"y below every float", {0, -inf, 0.5f, 1}, ClipInvalid},
        {"z not a number", {0, 0, nan, 1}, ClipInvalid},
        {"w not a number, x far left", {-1e30f, 0, 0.5f, nan}, ClipInvalid},
    };
    for (const Case& c : kCases) EXPECT_EQ(bitNames(gpu::clipCode(c.p, t)), bitNames(c.code)) << c.name;
}

TEST(ClipCodes, EachBitNamesThePlaneTheClipperMeasures) {
    // A point outside one plane lies on that plane's negative side and on the positive side of
    // the five others.
    const gpu::ClipTransform t = gpu::clipTransform(0, 0, 80, 60, 0.0f, 1.0f);
    const float kOutside[6][4] = {
        {0, 0, -0.5f, 1},   {0, 0, 1.5f, 1},     {-1e5f, 0, 0.5f, 1},
        {1e5f, 0, 0.5f, 1}, {0, -1e5f, 0.5f, 1}, {0, 1e5f, 0.5f, 1},
    };
    for (int plane = 0; plane < 6; ++plane) {
        EXPECT_EQ(gpu::clipCode(kOutside[plane], t), 1u << plane) << plane;
        for (int other = 0; other < 6; ++other)
            EXPECT_EQ(gpu::planeDistance(other, kOutside[plane], t) < 0.0f, other == plane)
                << "plane " << other << " of a point outside plane " << plane;
    }
}

#if defined(__SSE2__)
TEST(ClipCodes, TheFourLaneCodeIsTheCodeOfEveryPosition) {
    // Values at and about each plane (x, y and z equal to a limit times w, or to w), signed zeros,
    // the smallest and largest floats, infinities and not-a-numbers, in every lane, drawn from
    // one fixed sequence.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float kValues[] = {0.0f,   -0.0f, 1.0f,  -1.0f,  0.5f,    2.0f,    -3.0f,    1e-45f, -1e-45f, 1e-38f, 3e38f,
                             -3e38f, 1e5f,  -1e5f, 682.0f, -684.0f, 1093.0f, -1091.0f, inf,    -inf,    nan};
    for (const gpu::ClipTransform t :
         {gpu::clipTransform(0, 0, 96, 64, 0.0f, 1.0f), gpu::clipTransform(16, 8, 48, 32, 0.25f, 0.75f)}) {
        const __m128 guard = _mm_loadu_ps(t.guard);
        uint32_t state = 12345u, outside = 0;
        auto pick = [&](float w) {
            state = state * 1664525u + 1013904223u;
            const uint32_t k = state >> 8;
            // A third of the picks lie on a limit of w's planes.
            switch (k % 9) {
                case 0: return t.guard[k / 9 % 4] * w;
                case 1: return w;
                case 2: return std::nextafter(t.guard[k / 9 % 4] * w, inf);
                default: return kValues[k / 9 % (sizeof kValues / sizeof kValues[0])];
            }
        };
        for (int trial = 0; trial < 200000; ++trial) {
            float p[4];
            p[3] = pick(1.0f);
            for (int c = 0; c < 3; ++c) p[c] = pick(p[3]);
            const uint8_t code = gpu::clipCode(p, t);
            outside += code != 0;
            ASSERT_EQ(bitNames(gpu::clipCodeLanes(_mm_loadu_ps(p), guard)), bitNames(code))
                << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3];
        }
        // The sequence reaches inside and outside alike.
        EXPECT_GT(outside, 1000u);
        EXPECT_LT(outside, 199000u);
    }
}
#endif

// ---- triangles through the device ----------------------------------------------------------

constexpr uint32_t kWidth = 96, kHeight = 64;
constexpr uint32_t kRed = 0xFFFF0000u;

// A solid red draw over a black target, without a depth test, as a map of '#' and '.'.
std::string drawnMap(gpu::Device& d, gpu::test::Drawer& draw, PrimitiveType type, const std::vector<Vertex>& v,
                     uint32_t primitives) {
    EXPECT_EQ(d.clear(0, nullptr, gpu::ClearTarget, 0xFF000000u, 1.0f, 0), gpu::kOk);
    EXPECT_EQ(draw.draw(type, v, primitives), gpu::kOk);
    std::string map;
    const std::vector<gpu::Rgba8> px = gpu::test::pixelsOf(*d.getBackBuffer());
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) map += px[y * kWidth + x].r ? '#' : '.';
        map += '\n';
    }
    return map;
}

// The map of the pixels whose samples (at their integer coordinates) `inside` takes ('#') or not
// ('.'); '?' where it answers neither (a sample within a few hundredths of a pixel of a side,
// which rounding may put either way).
enum class Side { Out, In, Edge };
template <typename Inside>
std::string expectedMap(Inside inside) {
    std::string map;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const Side s = inside(double(x), double(y));
            map += s == Side::In ? '#' : s == Side::Out ? '.' : '?';
        }
        map += '\n';
    }
    return map;
}

// `drawn` with the pixels `expected` leaves open marked as it does.
std::string maskedAs(std::string drawn, const std::string& expected) {
    for (size_t i = 0; i < drawn.size() && i < expected.size(); ++i)
        if (expected[i] == '?') drawn[i] = '?';
    return drawn;
}

Vertex clipVertex(float x, float y, float z, float w) {
    return Vertex{x, y, z, w, kRed, 0, 0};
}

// Segment a-b of the target swept along direction (dx, dy) in pixels: every centre
// a + s (b - a) + t (dx, dy) with s in [0, 1] and t >= 0.
auto swept(double ax, double ay, double bx, double by, double dx, double dy) {
    return [=](double px, double py) {
        const double ex = bx - ax, ey = by - ay, qx = px - ax, qy = py - ay;
        const double det = ex * dy - ey * dx;
        const double s = (qx * dy - qy * dx) / det, t = (ex * qy - ey * qx) / det;
        // Distances in pixels from the two sides along d and from the segment.
        const double side = std::abs(det) / std::hypot(dx, dy), across = std::abs(det) / std::hypot(ex, ey);
        constexpr double kNear = 0.05;
        if (std::abs(s) * side < kNear || std::abs(1.0 - s) * side < kNear || std::abs(t) * across < kNear)
            return Side::Edge;
        return s > 0.0 && s < 1.0 && t > 0.0 ? Side::In : Side::Out;
    };
}

TEST(ClipCodes, TrianglesReachingPastOneBandOrACornerAreCutThereAlone) {
    auto device = gpu::test::makeDevice(kWidth, kHeight);
    gpu::Device& d = *device;
    gpu::test::Drawer draw(d);
    d.setRenderState(RenderState::ZEnable, 0);
    // A triangle of two corners on the target and a third at infinity (w 0) in a direction:
    // projected, the two corners' side swept out along that direction to the band. The corner at
    // infinity cannot be projected: only a cut at the plane (or planes) it lies outside, made
    // before projection, draws anything. Its direction (x, y) in clip units is (x * 48, -y * 32)
    // in pixels.
    struct Case {
        const char* name;
        float ax, ay, bx, by;  // the corners on the target, in pixels
        float x, y;            // the direction of the third
    };
    const Case kCases[] = {
        {"rightward", 16.5f, 16.5f, 16.5f, 48.5f, 1, 0},
        {"leftward", 80.5f, 16.5f, 80.5f, 48.5f, -1, 0},
        {"upward", 16.5f, 40.5f, 80.5f, 40.5f, 0, 1},
        {"downward", 16.5f, 24.5f, 80.5f, 24.5f, 0, -1},
        {"up and right", 8.25f, 40, 40.25f, 60, 1, 1},
        {"up and left", 56.25f, 60, 88.25f, 40, -1, 1},
        {"down and right", 8.25f, 24, 40.25f, 4, 1, -1},
        {"down and left", 56.25f, 4, 88.25f, 24, -1, -1},
        {"right and a little up", 4, 10.25f, 4, 30.25f, 1, 0.125f},
        {"down and a little left", 30.25f, 2, 70.25f, 2, -0.125f, -1},
    };
    for (const Case& c : kCases) {
        const Vertex a = draw.at(c.ax, c.ay, kRed), b = draw.at(c.bx, c.by, kRed);
        const Vertex far = clipVertex(c.x, c.y, 0.0f, 0.0f);
        const std::string expected = expectedMap(swept(c.ax, c.ay, c.bx, c.by, c.x * 48.0, -c.y * 32.0));
        ASSERT_NE(expected.find('#'), std::string::npos) << c.name;
        ASSERT_NE(expected.find('.'), std::string::npos) << c.name;
        // Both windings, and the corner at infinity first, last and between.
        EXPECT_EQ(maskedAs(drawnMap(d, draw, PrimitiveType::TriangleList, {a, b, far}, 1), expected), expected)
            << c.name;
        EXPECT_EQ(maskedAs(drawnMap(d, draw, PrimitiveType::TriangleList, {far, b, a}, 1), expected), expected)
            << c.name;
        EXPECT_EQ(maskedAs(drawnMap(d, draw, PrimitiveType::TriangleList, {b, far, a}, 1), expected), expected)
            << c.name;
    }
}

TEST(ClipCodes, TrianglesCrossingTheNearOrFarPlaneLoseWhatLiesBeyond) {
    auto device = gpu::test::makeDevice(kWidth, kHeight);
    gpu::Device& d = *device;
    gpu::test::Drawer draw(d);
    d.setRenderState(RenderState::ZEnable, 0);
    // A quad over the whole target whose z / w runs from z0 on its left side to z1 on its right;
    // with w 1 it meets z = 0 and z = 1 at columns (0 - z0) / (z1 - z0) * 96 and (1 - z0) / (z1 -
    // z0) * 96 (a sample at either may fall either way). With w 2 on the right side the cut
    // column moves to where the perspective puts it.
    struct Case {
        const char* name;
        float z0, z1, wRight;
        double from, to;  // the columns [from, to) drawn
    };
    const Case kCases[] = {
        {"before the near plane on the left", -1.0f, 0.5f, 1.0f, 64, 96},
        {"past the far plane on the right", 0.5f, 1.5f, 1.0f, 0, 48},
        {"both", -1.0f, 2.0f, 1.0f, 32, 64},
        {"both, reversed", 2.0f, -1.0f, 1.0f, 32, 64},
        // x = -1 + 3 s, z = -1 + 3 s and w = 1 + s across the quad (s from 0 to 1): z = 0 at
        // s = 1/3, where x / w = 0, column 48; z = w only at s = 1, the right side.
        {"before the near plane, in perspective", -1.0f, 2.0f, 2.0f, 48, 96},
    };
    for (const Case& c : kCases) {
        const float w1 = c.wRight;
        const std::vector<Vertex> quad = {clipVertex(-1, 1, c.z0, 1), clipVertex(w1, w1, c.z1, w1),
                                          clipVertex(-1, -1, c.z0, 1), clipVertex(w1, -w1, c.z1, w1)};
        const std::string expected = expectedMap([&](double px, double) {
            if (std::abs(px - c.from) < 0.05 || std::abs(px - c.to) < 0.05) return Side::Edge;
            return px > c.from && px < c.to ? Side::In : Side::Out;
        });
        EXPECT_EQ(maskedAs(drawnMap(d, draw, PrimitiveType::TriangleStrip, quad, 2), expected), expected) << c.name;
    }
}

TEST(ClipCodes, LinesReachingPastOneBandAreCutThere) {
    auto device = gpu::test::makeDevice(kWidth, kHeight);
    gpu::Device& d = *device;
    gpu::test::Drawer draw(d);
    d.setRenderState(RenderState::ZEnable, 0);
    // A line from a pixel's sample to a point at infinity along a row or a column: only a cut at
    // the band that point lies outside draws it, from that pixel to the target's side.
    struct Case {
        const char* name;
        float ax, ay, x, y;
        uint32_t col0, col1, row0, row1;  // the pixels drawn, [col0, col1] x [row0, row1]
    };
    const Case kCases[] = {
        {"rightward", 20, 10, 1, 0, 20, kWidth - 1, 10, 10},
        {"leftward", 70, 30, -1, 0, 0, 70, 30, 30},
        {"upward", 40, 50, 0, 1, 40, 40, 0, 50},
        {"downward", 60, 12, 0, -1, 60, 60, 12, kHeight - 1},
    };
    for (const Case& c : kCases) {
        const std::string expected = expectedMap([&](double px, double py) {
            return px >= c.col0 && px <= c.col1 && py >= c.row0 && py <= c.row1 ? Side::In : Side::Out;
        });
        EXPECT_EQ(
            drawnMap(d, draw, PrimitiveType::LineList, {draw.at(c.ax, c.ay, kRed), clipVertex(c.x, c.y, 0, 0)}, 1),
            expected)
            << c.name;
        EXPECT_EQ(
            drawnMap(d, draw, PrimitiveType::LineList, {clipVertex(c.x, c.y, 0, 0), draw.at(c.ax, c.ay, kRed)}, 1),
            expected)
            << c.name << ", reversed";
    }
}

}  // namespace clip_codes_test
