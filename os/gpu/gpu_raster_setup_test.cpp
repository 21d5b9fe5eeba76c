// Parts of the triangle set-up: the 32-bit edge form gives the 64-bit form's quotients,
// remainders and steps, stepping them row by row gives each row's bound as the edge function at
// its sample line does, the row walks (64-bit and in lanes) give the edge functions' spans on
// the rows a split leaves, and the four-component planes of the varyings are the two-component
// form's bits.
#include "os/gpu/gpu_raster_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
namespace raster_setup_test {  // (named: the unity batches share one anonymous namespace)

using gpu::raster::EdgeSteps;
using gpu::raster::kNarrowEdgeExtent;
using gpu::raster::kSampleOffset;
using gpu::raster::kSubPixelOne;

struct EdgeCorners {
    std::string name;
    int64_t x[3], y[3];  // sub-pixels
};

int64_t floorBy(__int128 n, __int128 d) {
    __int128 q = n / d;
    if (q * d > n) --q;
    return int64_t(q);
}

// The rows whose sample line lies within the corners' rows, as fillTriangle takes them.
int64_t firstRow(const EdgeCorners& c) {
    const int64_t top = std::min({c.y[0], c.y[1], c.y[2]});
    return -floorBy(-__int128(top - kSampleOffset), kSubPixelOne);
}
int64_t lastRow(const EdgeCorners& c) {
    return floorBy(std::max({c.y[0], c.y[1], c.y[2]}) - kSampleOffset, kSubPixelOne);
}
int64_t extent(const int64_t (&v)[3]) { return std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]}); }

// Clockwise on screen, as fillTriangle takes the corners.
EdgeCorners clockwise(EdgeCorners c) {
    const __int128 area = __int128(c.x[1] - c.x[0]) * (c.y[2] - c.y[0]) - __int128(c.x[2] - c.x[0]) * (c.y[1] - c.y[0]);
    if (area < 0) {
        std::swap(c.x[1], c.x[2]);
        std::swap(c.y[1], c.y[2]);
    }
    return c;
}

std::string differences(const EdgeSteps& a, const EdgeSteps& b) {
    std::string out;
    const auto field = [&](const char* name, const int64_t* u, const int64_t* v) {
        for (int k = 0; k < 3; ++k)
            if (u[k] != v[k])
                out += std::string(name) + "[" + std::to_string(k) + "] " + std::to_string(u[k]) + " vs " +
                       std::to_string(v[k]) + "; ";
    };
    field("q", a.q, b.q);
    field("r", a.r, b.r);
    field("qs", a.qs, b.qs);
    field("rs", a.rs, b.rs);
    field("d", a.d, b.d);
    for (int k = 0; k < 3; ++k)
        if (a.kind[k] != b.kind[k]) out += "kind[" + std::to_string(k) + "]; ";
    return out;
}

// Some first rows of the corners' rows: the top ones, the middle and the last.
std::vector<int64_t> firstRows(const EdgeCorners& c) {
    const int64_t first = firstRow(c), last = lastRow(c);
    std::vector<int64_t> rows;
    for (const int64_t row : {first, first + 1, first + (last - first) / 2, last - 1, last})
        if (row >= first && row <= last && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
    return rows;
}

// Both forms from every first row of the table's corners, and edgeSteps (which picks one).
void expectFormsAgree(const EdgeCorners& corners) {
    const EdgeCorners c = clockwise(corners);
    const uint64_t width = uint64_t(extent(c.x)), height = uint64_t(extent(c.y));
    const bool narrow = width < uint64_t(kNarrowEdgeExtent) && height < uint64_t(kNarrowEdgeExtent);
    const std::vector<int64_t> rows = firstRows(c);
    ASSERT_FALSE(rows.empty()) << c.name;
    for (const int64_t row0 : rows) {
        EdgeSteps wide{}, picked{};
        gpu::raster::edgeStepsWide(c.x, c.y, row0, wide);
        gpu::raster::edgeSteps(c.x, c.y, row0, width, height, picked);
        EXPECT_EQ(differences(picked, wide), "") << c.name << " from row " << row0;
        if (!narrow) continue;
        EdgeSteps small{};
        gpu::raster::edgeStepsNarrow(c.x, c.y, row0, small);
        EXPECT_EQ(differences(small, wide), "") << c.name << " from row " << row0;
    }
}

const int64_t kGuard = int64_t(32768) * kSubPixelOne;  // the device's guard band, in sub-pixels
const int64_t kMost = kNarrowEdgeExtent - 1;            // the largest extent of the 32-bit form

std::vector<EdgeCorners> edgeCases() {
    return {
        {"small, off the samples", {300, 1000, 520}, {260, 900, 1500}},
        {"corners on samples (edges through them)", {256, 1024, 256}, {256, 256, 1024}},
        {"flat top", {0, 2560, 1280}, {512, 512, 2000}},
        {"flat bottom", {1280, 2560, 0}, {100, 2048, 2048}},
        {"left vertical edge", {512, 2000, 512}, {0, 1000, 3000}},
        {"right vertical edge", {2048, 2048, 100}, {0, 3000, 1500}},
        {"negative coordinates", {-3000, -255, -1}, {-4097, -2000, -1}},
        {"across zero", {-700, 900, -129}, {-513, 5, 777}},
        {"at the guard band's low corner",
         {-kGuard, -kGuard + 5000, -kGuard + 17},
         {-kGuard, -kGuard + 3, -kGuard + 4800}},
        {"at the guard band's high corner", {kGuard, kGuard - 4000, kGuard - 255}, {kGuard, kGuard - 1, kGuard - 3333}},
        {"far beyond the guard band", {int64_t(1) << 40, (int64_t(1) << 40) + 3000, (int64_t(1) << 40) + 77},
         {-(int64_t(1) << 40), -(int64_t(1) << 40) + 11, -(int64_t(1) << 40) + 2500}},
        {"the largest extents, corners one below a column", {255, 255 + kMost, 255}, {0, kMost / 2, kMost}},
        {"the largest extents, a near-horizontal edge", {-kGuard + 255, -kGuard + 255 + kMost, -kGuard + 255 + kMost},
         {kGuard - kMost, kGuard - kMost + 1, kGuard}},
        {"the largest extents, negative", {-1, -1 - kMost, -1 - kMost / 3}, {-kMost - 1, -1, -kMost / 2}},
        {"one past the largest width", {0, kNarrowEdgeExtent, 100}, {0, 300, 2000}},
        {"one past the largest height", {0, 3000, 100}, {0, 300, kNarrowEdgeExtent}},
        {"large, at the guard band", {-kGuard, kGuard, 0}, {-kGuard, -kGuard + 999, kGuard}},
        {"a sliver along a row", {0, 25600, 12800}, {768, 769, 770}},
        {"a sliver along a column", {700, 701, 702}, {0, 12800, 25600}},
    };
}

TEST(RasterEdges, NarrowFormGivesTheWideFormsStepsOverEdgeCases) {
    for (const EdgeCorners& c : edgeCases()) expectFormsAgree(c);
}

TEST(RasterEdges, NarrowFormGivesTheWideFormsStepsForRandomTriangles) {
    std::mt19937_64 random(20270101);
    for (int i = 0; i < 20000; ++i) {
        // Mostly small triangles as meshes give, some up to the 32-bit form's extents, some past.
        const int64_t size = i % 4 == 0 ? kMost : i % 4 == 1 ? kNarrowEdgeExtent + 4096 : 12 * kSubPixelOne;
        const int64_t ox = int64_t(random() % uint64_t(2 * kGuard)) - kGuard;
        const int64_t oy = int64_t(random() % uint64_t(2 * kGuard)) - kGuard;
        EdgeCorners c{"random " + std::to_string(i), {}, {}};
        for (int k = 0; k < 3; ++k) {
            c.x[k] = ox + int64_t(random() % uint64_t(size + 1));
            c.y[k] = oy + int64_t(random() % uint64_t(size + 1));
        }
        // Some corners on samples or sharing a row or a column.
        if (i % 7 == 0) c.y[1] = c.y[0];
        if (i % 11 == 0) c.x[2] = c.x[1];
        if (i % 5 == 0)
            for (int k = 0; k < 3; ++k) c.x[k] &= ~int64_t(kSubPixelOne - 1);
        if (firstRow(c) > lastRow(c)) continue;  // no sample line crosses it
        expectFormsAgree(c);
        if (testing::Test::HasFailure()) return;
    }
}

// Row j's bound from the edge function at its sample line, E(i) = alpha i + beta(j) with the
// top-left rule in beta: floor(beta / |alpha|), and its remainder; beta itself for a horizontal
// edge. The steps from any first row give it on every row below.
TEST(RasterEdges, SteppedBoundsAreTheEdgeFunctionsOnEveryRow) {
    std::vector<EdgeCorners> cases = edgeCases();
    std::mt19937_64 random(7);
    for (int i = 0; i < 300; ++i) {
        EdgeCorners c{"random " + std::to_string(i), {}, {}};
        for (int k = 0; k < 3; ++k) {
            c.x[k] = int64_t(random() % 20000) - 10000;
            c.y[k] = int64_t(random() % 20000) - 10000;
        }
        if (firstRow(c) <= lastRow(c)) cases.push_back(c);
    }
    for (const EdgeCorners& corners : cases) {
        const EdgeCorners c = clockwise(corners);
        const int64_t row0 = firstRow(c), last = std::min(lastRow(c), row0 + 40);
        EdgeSteps e{};
        gpu::raster::edgeSteps(c.x, c.y, row0, uint64_t(extent(c.x)), uint64_t(extent(c.y)), e);
        for (int64_t j = row0; j <= last; ++j) {
            for (int k = 0; k < 3; ++k) {
                const int n = (k + 1) % 3;
                const __int128 dx = c.x[n] - c.x[k], dy = c.y[n] - c.y[k];
                const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
                const __int128 beta =
                    dx * (__int128(j) * kSubPixelOne + kSampleOffset - c.y[k]) + dy * (c.x[k] - kSampleOffset) -
                    (topLeft ? 0 : 1);
                const int kind = dy < 0 ? 1 : dy > 0 ? -1 : 0;
                ASSERT_EQ(e.kind[k], kind) << c.name;
                if (kind == 0) {
                    ASSERT_EQ(e.q[k], int64_t(beta)) << c.name << " row " << j << " edge " << k;
                } else {
                    const __int128 d = (dy < 0 ? -dy : dy) * kSubPixelOne;
                    const int64_t q = floorBy(beta, d);
                    ASSERT_EQ(e.q[k], q) << c.name << " row " << j << " edge " << k;
                    ASSERT_EQ(e.r[k], int64_t(beta - __int128(q) * d)) << c.name << " row " << j << " edge " << k;
                }
                // One row down, as the row walk steps.
                e.q[k] += e.qs[k];
                e.r[k] += e.rs[k];
                if (e.r[k] >= e.d[k]) {
                    ++e.q[k];
                    e.r[k] -= e.d[k];
                }
            }
        }
    }
}

// The row walk: the rows a triangle's walk visits under a clip and a split of the rows, and the
// spans the edge functions give them.
struct Clip {
    int64_t left, top, right, bottom;  // pixels, right and bottom past the last
};
struct RowSplit {
    std::string name;
    int64_t band, count;  // rows y with floor(y / kBandRows) % count == band
    int64_t top, bottom;  // and top <= y < bottom
};
struct RowSpan {
    int64_t row, lo, hi;
};

constexpr int64_t kBand = gpu::raster::Rasterizer::kBandRows;
const Clip kScreen{0, 0, 1280, 768};
const Clip kOpen{-(int64_t(1) << 45), -(int64_t(1) << 45), int64_t(1) << 45, int64_t(1) << 45};

std::vector<RowSplit> rowSplits() {
    return {
        {"every row", 0, 1, INT64_MIN, INT64_MAX},
        {"band 0 of 2", 0, 2, INT64_MIN, INT64_MAX},
        {"band 1 of 2", 1, 2, INT64_MIN, INT64_MAX},
        {"band 1 of 3", 1, 3, INT64_MIN, INT64_MAX},
        {"band 2 of 3", 2, 3, INT64_MIN, INT64_MAX},
        {"window 0 .. 8", 0, 1, 0, 8},
        {"window 8 .. 24", 0, 1, 8, 24},
        {"window 16 .. 48, band 1 of 2", 1, 2, 16, 48},
    };
}

bool ownsRow(const RowSplit& s, int64_t y) {
    const int64_t band = floorBy(y, kBand) % s.count;
    return y >= s.top && y < s.bottom && (band < 0 ? band + s.count : band) == s.band;
}

// The corners' (clockwise) rows and columns within the clip as fillTriangle takes them, and the
// walk it gives them for the split: false where it walks no row.
bool walkOf(const EdgeCorners& c, const Clip& clip, const RowSplit& split, gpu::raster::RowWalk& w, EdgeSteps& e) {
    const int64_t row0 = std::max(firstRow(c), clip.top), row1 = std::min(lastRow(c), clip.bottom - 1);
    const int64_t left = std::min({c.x[0], c.x[1], c.x[2]}), right = std::max({c.x[0], c.x[1], c.x[2]});
    const int64_t col0 = std::max(-floorBy(-__int128(left - kSampleOffset), kSubPixelOne), clip.left);
    const int64_t col1 = std::min(floorBy(right - kSampleOffset, kSubPixelOne), clip.right - 1);
    if (row0 > row1 || col0 > col1) return false;
    int64_t first = std::max(row0, split.top);
    while (first <= row1 && !ownsRow(split, first)) ++first;
    const int64_t last = std::min(row1, split.bottom - 1);
    if (first > last) return false;
    gpu::raster::edgeSteps(c.x, c.y, row0, uint64_t(extent(c.x)), uint64_t(extent(c.y)), e);
    w = {row0, first, last, col0, col1, kBand * (split.count - 1)};
    return true;
}

// Each row's columns inside every edge function at its sample line (with the top-left rule),
// for the rows the split leaves of the walk's.
std::vector<RowSpan> exactSpans(const EdgeCorners& c, const gpu::raster::RowWalk& w, const RowSplit& split) {
    std::vector<RowSpan> spans;
    for (int64_t j = w.row0; j <= w.last; ++j) {
        if (!ownsRow(split, j)) continue;
        int64_t lo = w.col0, hi = w.col1;
        for (int k = 0; k < 3; ++k) {
            const int n = (k + 1) % 3;
            const __int128 dx = c.x[n] - c.x[k], dy = c.y[n] - c.y[k];
            const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
            // Inside where alpha i + beta >= 0, alpha = -256 dy.
            const __int128 beta = dx * (__int128(j) * kSubPixelOne + kSampleOffset - c.y[k]) +
                                  dy * (c.x[k] - kSampleOffset) - (topLeft ? 0 : 1);
            const __int128 alpha = -dy * kSubPixelOne;
            if (alpha > 0)
                lo = std::max<int64_t>(lo, -floorBy(beta, alpha));
            else if (alpha < 0)
                hi = std::min<int64_t>(hi, floorBy(beta, -alpha));
            else if (beta < 0)
                hi = lo - 1;
        }
        if (lo <= hi) spans.push_back({j, lo, hi + 1});
    }
    return spans;
}

std::string spansText(const std::vector<RowSpan>& spans) {
    std::string out;
    for (const RowSpan& s : spans)
        out += std::to_string(s.row) + ": " + std::to_string(s.lo) + " .. " + std::to_string(s.hi) + "\n";
    return out;
}

// The edges' kinds, as a text ("+-0" for left, right, horizontal).
std::string kindsOf(const EdgeSteps& e) {
    std::string out;
    for (int k = 0; k < 3; ++k) out += e.kind[k] > 0 ? '+' : e.kind[k] < 0 ? '-' : '0';
    return out;
}

// Where the lanes must take the walk: corners within the guard band, extents of the 32-bit
// set-up, columns of 16 bits.
bool lanesHold(const EdgeCorners& c, const gpu::raster::RowWalk& w) {
    bool within = w.col0 >= -INT16_MAX && w.col1 <= INT16_MAX;
    for (int k = 0; k < 3; ++k) within = within && std::abs(c.x[k]) <= kGuard && std::abs(c.y[k]) <= kGuard;
    return within && extent(c.x) < kNarrowEdgeExtent && extent(c.y) < kNarrowEdgeExtent;
}

// Every walk of the corners under the clip and each split gives the edge functions' spans: the
// plain one, the lanes (where they take the walk: where they do not, no span), and walkRows.
// Answers whether the lanes took every walk; with mustTakeLanes, they must.
bool expectWalksExact(const EdgeCorners& corners, const Clip& clip, std::vector<std::string>* kinds = nullptr,
                      int mustTakeLanes = -1) {
    const EdgeCorners c = clockwise(corners);
    bool tookAll = true;
    for (const RowSplit& split : rowSplits()) {
        gpu::raster::RowWalk w;
        EdgeSteps e{};
        if (!walkOf(c, clip, split, w, e)) continue;
        if (kinds) kinds->push_back(kindsOf(e));
        const std::string where = c.name + ", " + split.name;
        const std::string exact = spansText(exactSpans(c, w, split));
        std::vector<RowSpan> plain, lanes, picked;
        const auto into = [](std::vector<RowSpan>& out) {
            return [&out](int64_t j, int64_t lo, int64_t hi) { out.push_back({j, lo, hi}); };
        };
        gpu::raster::walkRowsPlain(e, w, into(plain));
        EXPECT_EQ(spansText(plain), exact) << where;
        gpu::raster::walkRows(e, w, into(picked));
        EXPECT_EQ(spansText(picked), exact) << where;
#if defined(__SSE2__)
        const bool took = gpu::raster::walkRowsLanes(e, w, into(lanes));
        tookAll = tookAll && took;
        EXPECT_EQ(spansText(lanes), took ? exact : "") << where << (took ? "" : " (lanes declined)");
        const bool must = mustTakeLanes < 0 ? lanesHold(c, w) : mustTakeLanes == 1;
        if (must) {
            EXPECT_TRUE(took) << where;
        } else if (mustTakeLanes == 0) {
            EXPECT_FALSE(took) << where;
        }
#endif
    }
    return tookAll;
}

// The table's triangles in each of their corners' three orders, which takes their edges' kinds
// round.
std::vector<EdgeCorners> rotations(const EdgeCorners& c) {
    std::vector<EdgeCorners> out;
    for (int turn = 0; turn < 3; ++turn) {
        EdgeCorners t{c.name + ", turned " + std::to_string(turn), {}, {}};
        for (int k = 0; k < 3; ++k) {
            t.x[k] = c.x[(k + turn) % 3];
            t.y[k] = c.y[(k + turn) % 3];
        }
        out.push_back(t);
    }
    return out;
}

// Spans on the screen and without a clip, every split, for triangles of each pattern of edge
// kinds (two edges bounding the left end, two the right end, a horizontal one at the top or the
// bottom, in each order), edges through samples (the top-left rule), corners at and beyond the
// guard band and the lanes' limits.
TEST(RasterRowWalk, LanesGiveTheEdgeFunctionsSpansOverATableOfTriangles) {
    const int64_t half = int64_t(1) << 22;  // half the tallest edge the lanes take, in sub-pixels
    const std::vector<EdgeCorners> table = {
        {"small, off the samples", {300, 1000, 520}, {260, 900, 1500}},
        {"middle corner on the left", {2000, 2500, 300}, {256, 3000, 1500}},
        {"middle corner on the right", {1000, 3000, 600}, {256, 1700, 3000}},
        {"flat top on a sample row", {0, 2560, 1280}, {512, 512, 2000}},
        {"flat bottom on a sample row", {1280, 2560, 0}, {100, 2048, 2048}},
        {"flat top and bottom off the samples", {100, 3000, 700}, {300, 300, 900}},
        {"flat bottom off the samples", {700, 3000, 100}, {300, 900, 900}},
        {"corners on samples, a vertical and a horizontal edge", {256, 1024, 256}, {256, 256, 1024}},
        {"diagonals through every sample, left", {0, 2560, 0}, {0, 2560, 2560}},
        {"diagonals through every sample, right", {0, 2560, 2560}, {0, 0, 2560}},
        {"left vertical edge on a column", {512, 2000, 512}, {0, 1000, 3000}},
        {"right vertical edge on a column", {2048, 2048, 100}, {0, 3000, 1500}},
        {"tall, across bands", {500, 9000, 2000}, {300, 12000, 30000}},
        {"tall with a flat bottom, across bands", {500, 9000, 2000}, {300, 30000, 30000}},
        {"a sliver along a row", {0, 25600, 12800}, {768, 769, 770}},
        {"a sliver along a column", {700, 701, 702}, {0, 12800, 25600}},
        {"negative coordinates", {-3000, -255, -1}, {-4097, -2000, -1}},
        {"across zero", {-700, 900, -129}, {-513, 5, 777}},
        {"at the guard band's low corner", {-kGuard, -kGuard + 5000, -kGuard + 17},
         {-kGuard, -kGuard + 3, -kGuard + 4800}},
        {"at the guard band's high corner", {kGuard, kGuard - 4000, kGuard - 255}, {kGuard, kGuard - 1, kGuard - 3333}},
        {"across the screen from the guard band", {-kGuard, kGuard, 70000}, {-half, 9000, half}},
        {"flat bottom across the screen from the guard band", {-kGuard, 70000, kGuard}, {-half, 150000, 150000}},
    };
    std::vector<std::string> kinds;
    for (const EdgeCorners& base : table)
        for (const EdgeCorners& c : rotations(base)) {
            expectWalksExact(c, kScreen, &kinds);
            expectWalksExact(c, kOpen, &kinds);
        }
    // Every order of the kinds is among the walks (three of each of "++-" and "+--" round, and
    // six with a horizontal edge).
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"++-", "+-+", "+--", "+-0", "+0-", "-++", "-+-", "-+0", "--+", "-0+",
                                               "0+-", "0-+"}));

    // The lanes' limits: an edge 2^23 sub-pixels tall (d = 2^31) and columns of 16 bits they
    // take; one sub-pixel taller or a column more they leave to the plain walk, which gives the
    // same spans. An edge whose bound moves 2^24 columns a row reaches quotients beyond 32 bits
    // on the longer walks, whichever takes them.
    const EdgeCorners tallest{"the tallest edge the lanes take", {-1000, 300000, -5000}, {-half, half, half / 2}};
    const EdgeCorners taller{"one sub-pixel taller", {-1000, 300000, -5000}, {-half, half + 1, half / 2}};
    const EdgeCorners flat{"a near-horizontal edge across the guard band", {-kGuard, kGuard, 0}, {1000, 1001, 150000}};
    const EdgeCorners wide{"columns of 16 bits", {-32767 * kSubPixelOne, 32767 * kSubPixelOne, 0}, {0, 500, 9000}};
    const EdgeCorners wider{
        "a column beyond 16 bits", {-32768 * kSubPixelOne, 32767 * kSubPixelOne, 0}, {0, 500, 9000}};
    const Clip columns{-32768, 0, 32768, 768};
    for (const EdgeCorners& c : rotations(tallest)) expectWalksExact(c, kScreen, nullptr, 1);
    for (const EdgeCorners& c : rotations(taller)) expectWalksExact(c, kScreen, nullptr, 0);
    for (const EdgeCorners& c : rotations(flat)) expectWalksExact(c, kScreen);
    for (const EdgeCorners& c : rotations(wide)) expectWalksExact(c, columns, nullptr, 1);
    for (const EdgeCorners& c : rotations(wider)) expectWalksExact(c, columns, nullptr, 0);
}

TEST(RasterRowWalk, LanesGiveTheEdgeFunctionsSpansForRandomTriangles) {
    std::mt19937_64 random(20270102);
    for (int i = 0; i < 3000; ++i) {
        // Mostly small triangles as meshes give, some of the 32-bit set-up's largest extents,
        // some across the screen from the guard band.
        const int kindOfSize = i % 8;
        const int64_t size = kindOfSize < 5 ? 24 * kSubPixelOne : kindOfSize < 7 ? kMost : 2 * kGuard;
        const bool onScreen = kindOfSize == 7 || i % 3 == 0;
        const int64_t spread = kindOfSize == 7 ? 0 : i % 5 == 0 ? kGuard : 1400 * kSubPixelOne;
        const int64_t ox = kindOfSize == 7 ? -kGuard : int64_t(random() % uint64_t(2 * spread + 1)) - spread;
        const int64_t oy = kindOfSize == 7 ? -kGuard : int64_t(random() % uint64_t(2 * spread + 1)) - spread;
        EdgeCorners c{"random " + std::to_string(i), {}, {}};
        for (int k = 0; k < 3; ++k) {
            c.x[k] = ox + int64_t(random() % uint64_t(size + 1));
            c.y[k] = oy + int64_t(random() % uint64_t(size + 1));
        }
        // Some horizontal and vertical edges, some corners on sample columns and rows.
        if (i % 7 == 0) c.y[1] = c.y[0];
        if (i % 11 == 0) c.x[2] = c.x[1];
        if (i % 5 == 0)
            for (int k = 0; k < 3; ++k) {
                c.x[k] &= ~int64_t(kSubPixelOne - 1);
                c.y[k] &= ~int64_t(kSubPixelOne - 1);
            }
        const __int128 area =
            __int128(c.x[1] - c.x[0]) * (c.y[2] - c.y[0]) - __int128(c.x[2] - c.x[0]) * (c.y[1] - c.y[0]);
        if (area == 0) continue;
        expectWalksExact(c, onScreen ? kScreen : kOpen);
        if (testing::Test::HasFailure()) return;
    }
}

#if defined(__SSE2__)
// Both plane forms over random corners and values (special ones among them), with and without
// perspective, for random sets of varyings: every byte of the planes alike (both written over the
// same filling, so that a field one form leaves or writes wrongly shows), and the values those of
// the formula in plain double arithmetic.
TEST(RasterPlanes, FourComponentFormWritesTheTwoComponentFormsBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    using gpu::raster::PixelPlanes;
    using gpu::raster::RasterVertex;
    std::mt19937 random(11);
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.0f / 3.0f, 1e-40f, -1e-38f, 3e38f, -2.5e38f, 1e7f, 0.5f};
    const auto value = [&]() {
        return random() % 4 == 0 ? special[random() % std::size(special)]
                                 : std::uniform_real_distribution<float>(-100.0f, 100.0f)(random);
    };
    for (int i = 0; i < 3000; ++i) {
        RasterVertex v[3]{};
        const bool affine = i % 2 == 0;
        for (RasterVertex& corner : v) {
            corner.q = affine ? 0.25f : std::uniform_real_distribution<float>(0.01f, 4.0f)(random);
            for (auto& varying : corner.varying)
                for (float& c : varying) c = value();
        }
        const RasterVertex* corners[3] = {&v[0], &v[1], &v[2]};
        // Corners' offsets in sub-pixels, as buildPlanes takes them.
        int64_t x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = int64_t(random() % 20000) - 10000;
            y[k] = int64_t(random() % 20000) - 10000;
        }
        const double ex1 = double(x[1] - x[0]) / kSubPixelOne, ey1 = double(y[1] - y[0]) / kSubPixelOne;
        const double ex2 = double(x[2] - x[0]) / kSubPixelOne, ey2 = double(y[2] - y[0]) / kSubPixelOne;
        const double det = ex1 * ey2 - ex2 * ey1;
        if (det == 0.0) continue;
        const uint32_t all = (1u << gpu::kVaryingCount) - 1;
        const uint32_t mask = i % 5 == 0 ? all : uint32_t(random()) & all;
        const bool perspective = !affine;
        PixelPlanes pairs, fours;
        std::memset(&pairs, 0xa5, sizeof pairs);
        std::memset(&fours, 0xa5, sizeof fours);
        gpu::raster::varyingPlanesPairs(corners, mask, perspective, ex1, ey1, ex2, ey2, det, pairs);
        gpu::raster::varyingPlanesAvx2(corners, mask, perspective, ex1, ey1, ex2, ey2, det, fours);
        ASSERT_EQ(std::memcmp(&pairs, &fours, sizeof pairs), 0) << "case " << i << ", varyings " << mask;
        for (uint32_t var = 0; var < gpu::kVaryingCount; ++var) {
            if (!(mask & (1u << var))) continue;
            for (int c = 0; c < 4; ++c) {
                double p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = perspective ? double(v[k].varying[var][c]) * double(v[k].q) : double(v[k].varying[var][c]);
                const double d1 = p[1] - p[0], d2 = p[2] - p[0];
                const double dx = (d1 * ey2 - d2 * ey1) / det, dy = (d2 * ex1 - d1 * ex2) / det;
                const gpu::raster::Plane& pl = fours.comp[var][c];
                ASSERT_EQ(std::bit_cast<uint64_t>(pl.c), std::bit_cast<uint64_t>(p[0])) << "case " << i;
                ASSERT_EQ(std::bit_cast<uint64_t>(pl.dx), std::bit_cast<uint64_t>(dx)) << "case " << i;
                ASSERT_EQ(std::bit_cast<uint64_t>(pl.dy), std::bit_cast<uint64_t>(dy)) << "case " << i;
                ASSERT_EQ(std::bit_cast<uint64_t>(fours.side[var][0][c]), std::bit_cast<uint64_t>(p[0]));
                ASSERT_EQ(std::bit_cast<uint64_t>(fours.side[var][1][c]), std::bit_cast<uint64_t>(dx));
                ASSERT_EQ(std::bit_cast<uint64_t>(fours.side[var][2][c]), std::bit_cast<uint64_t>(dy));
                ASSERT_EQ(std::bit_cast<uint32_t>(fours.step[var][c]), std::bit_cast<uint32_t>(float(dx)));
            }
        }
    }
}
#endif

}  // namespace raster_setup_test
}  // namespace
