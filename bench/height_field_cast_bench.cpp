// Sphere and capsule casts per second over a 64 x 64 height field whose western half is level
// and tilted planes (cells met whole, as one rectangle or quad) and whose eastern half is hills
// (cells met triangle by triangle), against the same casts offering every cell as its two
// triangles. Every iteration takes the next case of a table of 4096 (starts above the field,
// downward-leaning directions, lengths and radii), so no answer repeats from one call to the
// next.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/scroll/cell_cast_test_support.h"
#include "engine/collision/system/height_field_writer.h"

namespace {

constexpr int kTable = 4096;  // a power of two

SbchWriterField hfBenchField() {
    SbchWriterField f;
    f.width = f.height = 64;
    f.originX = f.originZ = -32.0f;
    for (uint32_t z = 0; z <= 64; ++z)
        for (uint32_t x = 0; x <= 64; ++x) {
            float h = 1.0f;
            if (x >= 16 && x <= 32) h = 1.0f + 0.25f * float(x - 16);
            if (x > 32) h = 1.5f * std::sin(0.45f * float(x)) * std::cos(0.35f * float(z)) + 5.0f;
            f.heights.push_back(h);
        }
    f.attributes = {0x1};
    return f;
}

struct BenchCase {
    JxVector3 from, motion;
    float radius;
};

const std::vector<BenchCase>& cases() {
    static const std::vector<BenchCase> table = [] {
        std::mt19937 rng(2187);
        std::uniform_real_distribution<float> xz(-31.0f, 31.0f), y(7.5f, 10.0f), d(-1.0f, 1.0f), l(2.0f, 12.0f),
            r(0.2f, 1.0f);
        std::vector<BenchCase> v(kTable);
        for (BenchCase& c : v) {
            c.from = JxVector3{xz(rng), y(rng), xz(rng), 0.0f};
            const JxVector3 dir = vecNormalize(JxVector3{d(rng), d(rng) - 1.0f, d(rng), 0.0f});
            c.motion = vecScale(dir, l(rng));
            c.radius = r(rng);
        }
        return v;
    }();
    return table;
}

cc_test::LoadedField& field() {
    static cc_test::LoadedField f(writeSbch(hfBenchField()));
    return f;
}

// The walk with the stage's cell test taken away: every cell goes by its triangles.
uint32_t trianglesOnly(const JxGeometry* shape, TraverseWork& work) {
    work.stages[work.stage].cellQuadTest = nullptr;
    return sCollision::traverseAll(shape, work);
}

template <bool kWhole, bool kCapsule>
void BM_FieldCast(benchmark::State& state) {
    cc_test::LoadedField& f = field();
    const auto& table = cases();
    uint32_t i = 0, hits = 0;
    JxGeomSphere sphere;
    JxGeomCapsule capsule;
    ScrTraverseFilter filter;
    ScrStaticWorld world;
    for (auto _ : state) {
        const BenchCase& c = table[i++ & (kTable - 1)];
        sphere.mSphere = JxSphere{0, 0, 0, c.radius};
        capsule.mCapsule.p0 = JxVector3{0, 0, 0, 0};
        capsule.mCapsule.p1 = JxVector3{0, 1.2f, 0, 0};
        capsule.mCapsule.radius = c.radius;
        TraverseWork work;
        work.param = &filter;
        work.world = &world;
        work.heightFields = &f.table;
        ScrConvexCast info;
        const JxGeometry& shape = kCapsule ? static_cast<const JxGeometry&>(capsule) : sphere;
        castConvex(shape, c.from, c.motion, work, info, false, kWhole ? sCollision::traverseAll : trianglesOnly);
        hits += info.hitFound;
        benchmark::DoNotOptimize(info.bestFraction);
    }
    state.counters["hit share"] = benchmark::Counter(double(hits) / double(i));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK_TEMPLATE(BM_FieldCast, true, false)->Name("BM_SphereCastCells");
BENCHMARK_TEMPLATE(BM_FieldCast, false, false)->Name("BM_SphereCastTrianglesOnly");
BENCHMARK_TEMPLATE(BM_FieldCast, true, true)->Name("BM_CapsuleCastCells");
BENCHMARK_TEMPLATE(BM_FieldCast, false, true)->Name("BM_CapsuleCastTrianglesOnly");

}  // namespace

BENCHMARK_MAIN();
