// Collision primitives: queries per second of the distance kernels and the triangle and box
// tests, against CGAL's kernel with exact predicates and double-precision constructions on the
// same tables (the CGAL objects are built before timing, as ours are). On a busy machine, pin
// it to one core and compare medians of interleaved runs:
//   taskset -c N collision_primitives_bench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/geometry/box_kernels.h"
#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/geometry/triangle_hit.h"

#ifdef JX_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <CGAL/squared_distance_3.h>
#endif

namespace {

// Measures geometric queries in batches: one timed iteration is a full pass over 4096 rows, so the
// time per iteration covers a pass and items/s gives the rate of single queries. A benchmark
// function fetches its table first, then hands a lambda from row index to float to run (rows in
// table order) or runFresh (rows in shuffled order). Both sides read the same random rows, since
// the CGAL tables are converted from the engine's. Answers are stored to keep the work alive;
// nothing here compares them between the two sides.
constexpr int kTable = 4096;

// Row i across the vectors is one case: a query takes the same index from each vector it needs, so
// all of them must hold kTable entries. The A and B vectors are independent draws, which gives two
// different operands for pairs of one kind.
struct Tables {
    std::vector<JxVector3> points;
    std::vector<JxLineSegment> segmentsA, segmentsB;
    std::vector<JxLine> linesA, linesB;
    std::vector<JxRay> raysA, raysB;
    std::vector<JxTriangle> trianglesA, trianglesB;
    std::vector<JxAABB> boxes;

    // The seed is fixed, so a build sees the same table on each run. All shapes draw from one
    // generator, so adding, removing or moving a draw changes the rows that follow and makes
    // timings incomparable with earlier ones. The draws sit in braced lists, which evaluate left
    // to right; as plain function arguments their order would be unspecified.
    Tables() {
        std::mt19937 gen(7);
        // u gives coordinates from -2 to 2. e gives box half sizes from 0.1 to 1.5, so no box is
        // flat and the sides run from 0.2 to 3.
        std::uniform_real_distribution<float> u(-2.0f, 2.0f), e(0.1f, 1.5f);
        auto point = [&] { return JxVector3{u(gen), u(gen), u(gen), 0.0f}; };
        // The small offset turns a draw of exactly zero into (0.01, 0.02, 0.03), which still has a
        // direction to normalise. Draws fill a cube, not a ball, so directions towards its corners
        // come up somewhat more often.
        auto unit = [&] { return vecNormalize(vecAdd(point(), JxVector3{0.01f, 0.02f, 0.03f, 0})); };
        // The corners scatter around a shared centre, up to 1.4 from it on each axis (0.7 * 2), so
        // a corner coordinate can reach 3.4. With c.x = 1 and a draw of -2, the corner lands at 1
        // - 1.4 = -0.4.
        auto triangle = [&] {
            const JxVector3 c = point();
            return JxTriangle{vecAdd(c, vecScale(point(), 0.7f)), vecAdd(c, vecScale(point(), 0.7f)),
                              vecAdd(c, vecScale(point(), 0.7f))};
        };
        // Every vector grows by one entry per turn, which keeps the lengths equal.
        for (int i = 0; i < kTable; ++i) {
            points.push_back(point());
            segmentsA.push_back({point(), point()});
            segmentsB.push_back({point(), point()});
            linesA.push_back({point(), unit()});
            linesB.push_back({point(), unit()});
            raysA.push_back({point(), unit()});
            raysB.push_back({point(), unit()});
            trianglesA.push_back(triangle());
            trianglesB.push_back(triangle());
            // Subtracting and adding a positive half size keeps min below max on each axis: a
            // centre of 0.5 with a half size of 0.3 spans 0.2 to 0.8.
            const JxVector3 c = point(), h = {e(gen), e(gen), e(gen), 0.0f};
            boxes.push_back({vecSub(c, h), vecAdd(c, h)});
        }
    }
};

// Built on the first call and shared by all later ones. Benchmarks call it before entering run or
// runFresh, so the build stays out of the timed loop.
const Tables& tables() {
    static const Tables t;
    return t;
}

// A boolean answer as the float its slot holds, without a branch: a branch on the answer
// would time the benchmark's own loop mispredicting on every unpredictable answer, on both
// sides alike, which is no part of either test.
inline float jxAnswer(bool hit) {
    // True becomes 1 and false 0, so the sum taken after the loop is the number of hits in the
    // last pass.
    return static_cast<float>(hit);
}

// Runs f(i) over the whole table in each timed iteration, as an engine caller runs its pairs:
// the query inlined into a loop over many different inputs (each query reads its own table
// row, so nothing is reused from the one before). The answers are independent, as a frame's
// are: each goes to its own slot, and the slots escape once per pass, so no query can be
// skipped, and nothing of the benchmark's own loop is timed with each query.
template <class F>
void run(benchmark::State& state, F f) {
    // Allocated once, ahead of the timed loop, with a slot for each row.
    std::vector<float> out(kTable);
    float* slots = out.data();
    for (auto _ : state) {
        // F is a distinct type for each lambda, so each query gets its own copy of this loop and
        // the compiler can inline the call.
        for (int i = 0; i < kTable; ++i) slots[i] = f(i);
        // The two calls work as a pair. This one lets the buffer's address escape; the clobber
        // then makes the compiler assume that memory is read, so the stores must really happen.
        // Without the escape, the clobber need not cover a buffer that nothing else can see.
        benchmark::DoNotOptimize(slots);
        benchmark::ClobberMemory();
    }
    // Runs after timing has stopped and reads the answers of the last pass.
    float sum = 0.0f;
    for (float v : out) sum += v;
    benchmark::DoNotOptimize(sum);
    // An iteration counts as 4096 items: 1000 iterations report 4,096,000 queries. Without the
    // factor the rate would be in passes per second.
    state.SetItemsProcessed(state.iterations() * kTable);
}

// The same passes over the same rows, each pass taking them in another of 16 fixed random
// orders: a kernel whose branches follow the answer's region (which end, which feature) can
// have the predictor learn a table that repeats in one order, which fresh inputs never allow.
// These rows time that: the same work on both sides, with the region of each query unknown.
const std::vector<std::vector<int>>& freshOrders() {
    // Generated once and shared by the engine and CGAL rows, so pass n visits the table in the
    // same order on both sides.
    static const std::vector<std::vector<int>> orders = [] {
        // The count of 16 is tied to the mask of 15 in runFresh; change them together and keep the
        // count a power of two.
        std::vector<std::vector<int>> o(16, std::vector<int>(kTable));
        std::mt19937 gen(11);
        for (auto& order : o) {
            // Starting from 0, 1, 2 and so on, the shuffle yields a permutation, so a pass still
            // visits each row exactly once. The generator runs on from one order to the next,
            // which is why the orders differ.
            for (int i = 0; i < kTable; ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), gen);
        }
        return o;
    }();
    return orders;
}

// Works as run does, but through an index list. Reads jump about the table and each query also
// loads its index, so the gap between a plain row and its fresh row includes those costs as well
// as mispredicted branches.
template <class F>
void runFresh(benchmark::State& state, F f) {
    const auto& orders = freshOrders();
    std::vector<float> out(kTable);
    float* slots = out.data();
    // Starts at 0 on every call, so each measurement begins with the same order and goes through
    // them in the same sequence.
    size_t pass = 0;
    for (auto _ : state) {
        // The mask acts as a remainder by 16: passes 0 to 15 take orders 0 to 15, and pass 16
        // returns to order 0.
        const int* order = orders[pass++ & 15].data();
        // Slot i receives the answer of row order[i]. The writes stay sequential; only the reads
        // are scattered.
        for (int i = 0; i < kTable; ++i) slots[i] = f(order[i]);
        benchmark::DoNotOptimize(slots);
        benchmark::ClobberMemory();
    }
    float sum = 0.0f;
    for (float v : out) sum += v;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kTable);
}

// A row in fresh order, next to the row of the same query in table order.
#define JX_FRESH_ROW(NAME, TABLES, EXPR)                                 \
    void BM_##NAME##_Fresh(benchmark::State& s) {                        \
        const auto& t = TABLES();                                        \
        runFresh(s, [&](int i) { return EXPR; });                        \
    }                                                                    \
    BENCHMARK(BM_##NAME##_Fresh)

// [SECTION] Ours

void BM_Jx_PointLine(benchmark::State& s) {
    // Fetched outside the lambda, so the check that guards the static is not repeated for each
    // query.
    const Tables& t = tables();
    run(s, [&](int i) { return distSqLinePoint(t.linesA[i], t.points[i]); });
}
void BM_Jx_PointRay(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqRayPoint(t.raysA[i], t.points[i]); });
}
void BM_Jx_PointSegment(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqSegmentPoint(t.segmentsA[i], t.points[i]); });
}
void BM_Jx_SegmentSegment(benchmark::State& s) {
    const Tables& t = tables();
    // Only the returned number is kept. That matches the CGAL row, whose squared_distance gives no
    // closest points either.
    run(s, [&](int i) { return distSqSegmentSegment(t.segmentsA[i], t.segmentsB[i], nullptr, nullptr); });
}
void BM_Jx_LineLine(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqLineLine(t.linesA[i], t.linesB[i], nullptr, nullptr); });
}
void BM_Jx_RayLine(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqRayLine(t.raysA[i], t.linesB[i], nullptr, nullptr); });
}
void BM_Jx_SegmentLine(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqSegmentLine(t.segmentsA[i], t.linesB[i], nullptr, nullptr); });
}
void BM_Jx_RaySegment(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqRaySegment(t.raysA[i], t.segmentsB[i], nullptr, nullptr); });
}
void BM_Jx_RayRay(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqRayRay(t.raysA[i], t.raysB[i], nullptr, nullptr); });
}
void BM_Jx_PointTriangle(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return distSqTrianglePoint(t.trianglesA[i], t.points[i]); });
}
void BM_Jx_SegmentTriangleDistance(benchmark::State& s) {
    const Tables& t = tables();
    // This query has no CGAL row and no fresh row, so its figure stands by itself.
    run(s, [&](int i) { return distSqTriangleSegment(t.trianglesA[i], t.segmentsA[i]); });
}
void BM_Jx_TriangleTriangleDistance(benchmark::State& s) {
    const Tables& t = tables();
    // The result comes back in a record, so each query has its own on the stack and one field of
    // it goes to the slot.
    run(s, [&](int i) {
        JxContact a;
        closestTriangleTriangle(t.trianglesA[i], t.trianglesB[i], &a, nullptr);
        return a.separation;
    });
}
void BM_Jx_SegmentTriangleHit(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return jxAnswer(isHitTriangleSegment(t.trianglesA[i], t.segmentsA[i])); });
}
void BM_Jx_TriangleTriangleHit(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return jxAnswer(isHitTriangleTriangle(t.trianglesA[i], t.trianglesB[i])); });
}
void BM_Jx_TriangleBoxHit(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) { return jxAnswer(isHitTriangleAABB(t.trianglesA[i], t.boxes[i])); });
}
void BM_Jx_SegmentBoxHit(benchmark::State& s) {
    const Tables& t = tables();
    run(s, [&](int i) {
        // Needed only as a place for the call to write to; the row keeps the yes or no answer and
        // never reads it.
        float d;
        return jxAnswer(intersectAABBSegment(t.boxes[i], t.segmentsA[i], &d));
    });
}

// A function is run only if it is registered, so a new query needs a line here as well as its
// body.
BENCHMARK(BM_Jx_PointLine);
BENCHMARK(BM_Jx_PointRay);
BENCHMARK(BM_Jx_PointSegment);
BENCHMARK(BM_Jx_SegmentSegment);
BENCHMARK(BM_Jx_LineLine);
BENCHMARK(BM_Jx_RayLine);
BENCHMARK(BM_Jx_SegmentLine);
BENCHMARK(BM_Jx_RaySegment);
BENCHMARK(BM_Jx_RayRay);
BENCHMARK(BM_Jx_PointTriangle);
BENCHMARK(BM_Jx_SegmentTriangleDistance);
BENCHMARK(BM_Jx_TriangleTriangleDistance);
BENCHMARK(BM_Jx_SegmentTriangleHit);
BENCHMARK(BM_Jx_TriangleTriangleHit);
BENCHMARK(BM_Jx_TriangleBoxHit);
BENCHMARK(BM_Jx_SegmentBoxHit);

// The macro declares t and i, and the expression must use those names. Commas are fine inside
// round parentheses, but a bare one would split the macro argument. The name expands to
// BM_Jx_PointLine_Fresh, next to its table-order row.
JX_FRESH_ROW(Jx_PointLine, tables, distSqLinePoint(t.linesA[i], t.points[i]));
JX_FRESH_ROW(Jx_PointRay, tables, distSqRayPoint(t.raysA[i], t.points[i]));
JX_FRESH_ROW(Jx_PointSegment, tables, distSqSegmentPoint(t.segmentsA[i], t.points[i]));
JX_FRESH_ROW(Jx_SegmentSegment, tables, distSqSegmentSegment(t.segmentsA[i], t.segmentsB[i], nullptr, nullptr));
JX_FRESH_ROW(Jx_LineLine, tables, distSqLineLine(t.linesA[i], t.linesB[i], nullptr, nullptr));
JX_FRESH_ROW(Jx_RayLine, tables, distSqRayLine(t.raysA[i], t.linesB[i], nullptr, nullptr));
JX_FRESH_ROW(Jx_SegmentLine, tables, distSqSegmentLine(t.segmentsA[i], t.linesB[i], nullptr, nullptr));
JX_FRESH_ROW(Jx_RaySegment, tables, distSqRaySegment(t.raysA[i], t.segmentsB[i], nullptr, nullptr));
JX_FRESH_ROW(Jx_RayRay, tables, distSqRayRay(t.raysA[i], t.raysB[i], nullptr, nullptr));
JX_FRESH_ROW(Jx_PointTriangle, tables, distSqTrianglePoint(t.trianglesA[i], t.points[i]));
JX_FRESH_ROW(Jx_SegmentTriangleHit, tables, jxAnswer(isHitTriangleSegment(t.trianglesA[i], t.segmentsA[i])));
JX_FRESH_ROW(Jx_TriangleTriangleHit, tables, jxAnswer(isHitTriangleTriangle(t.trianglesA[i], t.trianglesB[i])));
JX_FRESH_ROW(Jx_TriangleBoxHit, tables, jxAnswer(isHitTriangleAABB(t.trianglesA[i], t.boxes[i])));
// The macro places its argument after return, so it must be a single expression. This query needs
// a local variable, hence a lambda that is called on the spot.
JX_FRESH_ROW(Jx_SegmentBoxHit, tables, [&] {
    float d;
    return jxAnswer(intersectAABBSegment(t.boxes[i], t.segmentsA[i], &d));
}());

// [SECTION] CGAL, double-precision constructions

#ifdef JX_HAVE_CGAL

using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;

// Holds the engine's rows under the same indices. Widening float to double is exact, so both sides
// work on identical coordinates and a row's pair of timings concerns the same inputs.
struct CgalTables {
    std::vector<Epick::Point_3> points;
    std::vector<Epick::Segment_3> segmentsA, segmentsB;
    std::vector<Epick::Line_3> linesA, linesB;
    std::vector<Epick::Ray_3> raysA, raysB;
    std::vector<Epick::Triangle_3> trianglesA, trianglesB;
    std::vector<Epick::Iso_cuboid_3> boxes;

    // Reading tables() here builds the engine's table first if nothing has yet. The dependency
    // must stay one way: a call to cgal() from the Tables constructor would re-enter a static
    // still being initialised.
    CgalTables() {
        const Tables& t = tables();
        auto p = [](const JxVector3& v) { return Epick::Point_3(v.x, v.y, v.z); };
        // Directions must go in as vectors. CGAL also builds lines and rays from two points, so
        // using p by mistake would compile and give another shape: from (1, 0, 0) with direction
        // (0, 1, 0), the vector form is the line x = 1, while the point form runs through both
        // positions.
        auto d = [](const JxVector3& v) { return Epick::Vector_3(v.x, v.y, v.z); };
        for (int i = 0; i < kTable; ++i) {
            points.push_back(p(t.points[i]));
            segmentsA.emplace_back(p(t.segmentsA[i].p0), p(t.segmentsA[i].p1));
            segmentsB.emplace_back(p(t.segmentsB[i].p0), p(t.segmentsB[i].p1));
            linesA.emplace_back(p(t.linesA[i].from), d(t.linesA[i].dir));
            linesB.emplace_back(p(t.linesB[i].from), d(t.linesB[i].dir));
            raysA.emplace_back(p(t.raysA[i].from), d(t.raysA[i].dir));
            raysB.emplace_back(p(t.raysB[i].from), d(t.raysB[i].dir));
            trianglesA.emplace_back(p(t.trianglesA[i].p0), p(t.trianglesA[i].p1), p(t.trianglesA[i].p2));
            trianglesB.emplace_back(p(t.trianglesB[i].p0), p(t.trianglesB[i].p1), p(t.trianglesB[i].p2));
            // The cuboid is given by two opposite corners.
            boxes.emplace_back(p(t.boxes[i].min), p(t.boxes[i].max));
        }
    }
};

const CgalTables& cgal() {
    static const CgalTables t;
    return t;
}

void BM_Cgal_PointLine(benchmark::State& s) {
    const CgalTables& t = cgal();
    // The operands are swapped compared with the engine's call, but they are the same two rows.
    // CGAL computes in double; the cast narrows the answer to the float slot and is part of the
    // timed work.
    run(s, [&](int i) { return float(CGAL::squared_distance(t.points[i], t.linesA[i])); });
}
void BM_Cgal_PointRay(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.points[i], t.raysA[i])); });
}
void BM_Cgal_PointSegment(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.points[i], t.segmentsA[i])); });
}
void BM_Cgal_SegmentSegment(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.segmentsA[i], t.segmentsB[i])); });
}
void BM_Cgal_LineLine(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.linesA[i], t.linesB[i])); });
}
void BM_Cgal_RayLine(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.raysA[i], t.linesB[i])); });
}
void BM_Cgal_SegmentLine(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.segmentsA[i], t.linesB[i])); });
}
void BM_Cgal_RaySegment(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.raysA[i], t.segmentsB[i])); });
}
void BM_Cgal_RayRay(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.raysA[i], t.raysB[i])); });
}
void BM_Cgal_PointTriangle(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.points[i], t.trianglesA[i])); });
}
void BM_Cgal_TriangleTriangleDistance(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return float(CGAL::squared_distance(t.trianglesA[i], t.trianglesB[i])); });
}
void BM_Cgal_SegmentTriangleHit(benchmark::State& s) {
    const CgalTables& t = cgal();
    // The hit rows rest on the kernel's predicates, which try fast interval arithmetic and turn to
    // exact arithmetic when the sign is uncertain. Their cost can therefore rise for nearly
    // touching shapes.
    run(s, [&](int i) { return jxAnswer(CGAL::do_intersect(t.segmentsA[i], t.trianglesA[i])); });
}
void BM_Cgal_TriangleTriangleHit(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return jxAnswer(CGAL::do_intersect(t.trianglesA[i], t.trianglesB[i])); });
}
void BM_Cgal_TriangleBoxHit(benchmark::State& s) {
    const CgalTables& t = cgal();
    run(s, [&](int i) { return jxAnswer(CGAL::do_intersect(t.trianglesA[i], t.boxes[i])); });
}
void BM_Cgal_SegmentBoxHit(benchmark::State& s) {
    const CgalTables& t = cgal();
    // Gives the yes or no answer alone, whereas the engine's row also passes an address for a
    // distance.
    run(s, [&](int i) { return jxAnswer(CGAL::do_intersect(t.segmentsA[i], t.boxes[i])); });
}

// Names match the engine's apart from the prefix, which is how the rows are paired when reading
// results.
BENCHMARK(BM_Cgal_PointLine);
BENCHMARK(BM_Cgal_PointRay);
BENCHMARK(BM_Cgal_PointSegment);
BENCHMARK(BM_Cgal_SegmentSegment);
BENCHMARK(BM_Cgal_LineLine);
BENCHMARK(BM_Cgal_RayLine);
BENCHMARK(BM_Cgal_SegmentLine);
BENCHMARK(BM_Cgal_RaySegment);
BENCHMARK(BM_Cgal_RayRay);
BENCHMARK(BM_Cgal_PointTriangle);
BENCHMARK(BM_Cgal_TriangleTriangleDistance);
BENCHMARK(BM_Cgal_SegmentTriangleHit);
BENCHMARK(BM_Cgal_TriangleTriangleHit);
BENCHMARK(BM_Cgal_TriangleBoxHit);
BENCHMARK(BM_Cgal_SegmentBoxHit);

// Passing cgal makes t the converted tables, while i still comes from the shared orders.
JX_FRESH_ROW(Cgal_PointLine, cgal, float(CGAL::squared_distance(t.points[i], t.linesA[i])));
JX_FRESH_ROW(Cgal_PointRay, cgal, float(CGAL::squared_distance(t.points[i], t.raysA[i])));
JX_FRESH_ROW(Cgal_PointSegment, cgal, float(CGAL::squared_distance(t.points[i], t.segmentsA[i])));
JX_FRESH_ROW(Cgal_SegmentSegment, cgal, float(CGAL::squared_distance(t.segmentsA[i], t.segmentsB[i])));
JX_FRESH_ROW(Cgal_LineLine, cgal, float(CGAL::squared_distance(t.linesA[i], t.linesB[i])));
JX_FRESH_ROW(Cgal_RayLine, cgal, float(CGAL::squared_distance(t.raysA[i], t.linesB[i])));
JX_FRESH_ROW(Cgal_SegmentLine, cgal, float(CGAL::squared_distance(t.segmentsA[i], t.linesB[i])));
JX_FRESH_ROW(Cgal_RaySegment, cgal, float(CGAL::squared_distance(t.raysA[i], t.segmentsB[i])));
JX_FRESH_ROW(Cgal_RayRay, cgal, float(CGAL::squared_distance(t.raysA[i], t.raysB[i])));
JX_FRESH_ROW(Cgal_PointTriangle, cgal, float(CGAL::squared_distance(t.points[i], t.trianglesA[i])));
JX_FRESH_ROW(Cgal_SegmentTriangleHit, cgal, jxAnswer(CGAL::do_intersect(t.segmentsA[i], t.trianglesA[i])));
JX_FRESH_ROW(Cgal_TriangleTriangleHit, cgal, jxAnswer(CGAL::do_intersect(t.trianglesA[i], t.trianglesB[i])));
JX_FRESH_ROW(Cgal_TriangleBoxHit, cgal, jxAnswer(CGAL::do_intersect(t.trianglesA[i], t.boxes[i])));
// No lambda is needed here, unlike in the engine's row, because do_intersect has no output
// argument.
JX_FRESH_ROW(Cgal_SegmentBoxHit, cgal, jxAnswer(CGAL::do_intersect(t.segmentsA[i], t.boxes[i])));

#endif

}  // namespace
