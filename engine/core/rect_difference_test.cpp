#include "engine/core/rect_difference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using Box = std::array<int32_t, 4>;

Box box(const JxRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

TEST(RectDifferenceTest, PiecesComeInTheirOrder) {
    struct Case {
        JxRect a;
        JxRect b;
        std::vector<Box> expected;
    } cases[] = {
        // b inside a: sides at full height, then top and bottom between them
        {{0, 0, 6, 6}, {2, 2, 4, 4}, {{0, 0, 2, 6}, {4, 0, 6, 6}, {2, 0, 4, 2}, {2, 4, 4, 6}}},
        // b past the bottom edge only: the top strip first, then the sides
        {{0, 0, 6, 3}, {2, 2, 4, 4}, {{0, 0, 6, 2}, {0, 2, 2, 3}, {4, 2, 6, 3}}},
        // b past the top edge only: the bottom strip first
        {{0, 2, 6, 6}, {2, 0, 4, 4}, {{0, 4, 6, 6}, {0, 2, 2, 4}, {4, 2, 6, 4}}},
        // b covers a
        {{1, 1, 3, 3}, {0, 0, 4, 4}, {}},
        // no overlap, also when only edges touch
        {{0, 0, 2, 2}, {5, 5, 6, 6}, {{0, 0, 2, 2}}},
        {{0, 0, 2, 2}, {2, 0, 4, 2}, {{0, 0, 2, 2}}},
        // b spans a horizontally, inside vertically: bottom strip first, then top
        {{0, 0, 6, 6}, {-1, 2, 7, 4}, {{0, 4, 6, 6}, {0, 0, 6, 2}}},
        // b spans a vertically: left and right strips
        {{0, 0, 6, 6}, {2, -1, 4, 7}, {{0, 0, 2, 6}, {4, 0, 6, 6}}},
        // b cuts a's right part at full height
        {{0, 0, 6, 6}, {3, -1, 9, 9}, {{0, 0, 3, 6}}},
    };
    for (const Case& c : cases) {
        JxRect out[4];
        int count = subtractRect(c.a, c.b, out);
        std::vector<Box> got;
        for (int i = 0; i < count; ++i) got.push_back(box(out[i]));
        EXPECT_EQ(got, c.expected);
        int area = 0;
        for (const Box& r : got) area += (r[2] - r[0]) * (r[3] - r[1]);
        int overlapW = std::max(0, std::min(c.a.right, c.b.right) - std::max(c.a.left, c.b.left));
        int overlapH = std::max(0, std::min(c.a.bottom, c.b.bottom) - std::max(c.a.top, c.b.top));
        EXPECT_EQ(area, (c.a.right - c.a.left) * (c.a.bottom - c.a.top) - overlapW * overlapH);
    }
}

}  // namespace
