// Static-collision queries per second on a soup of 10,000 random triangles (four parts, slabs
// along x, with four-wide trees, from a fixed seed): segment casts, sphere sweeps and capsule sweeps through
// the traversal, against Bullet's ray test and convex sweep test on a btBvhTriangleMeshShape of
// the same triangles. Every iteration takes the next case of a table of 4096 (different
// starts, directions, lengths and radii), so no answer repeats from one call to the next.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/static_query_test_support.h"

#ifdef JX_HAVE_BULLET
#include "engine/collision/scroll/static_query_bullet_peer.h"
#endif

namespace {

// Times single collision queries over one shared table of cases and one shared triangle scene,
// both built on first use, which each benchmark triggers ahead of its timed loop. Bullet's mesh is
// made from the scene's own loaded data, so both sides meet the same geometry and the same cases
// in the same order. The counter is masked with kTable - 1 to pick a case: call 4096 gives 4096 &
// 4095 = 0 and starts over. A size that is not a power of two would leave some cases unused.
constexpr int kTable = 4096;  // a power of two

// Segment casts read from and to. Sweeps read from and motion, which is a displacement and not an
// end point.
struct BenchCase {
    JxVector3 from, to, motion;
    float radius, height;
};

// Built once and then shared. The draws come from one generator in sequence, so adding, removing
// or reordering a draw changes the cases that follow and makes earlier timings incomparable.
const std::vector<BenchCase>& cases() {
    static const std::vector<BenchCase> table = [] {
        std::mt19937 rng(2087);
        std::uniform_real_distribution<float> x(-50.0f, 50.0f), y(0.0f, 20.0f), d(-1.0f, 1.0f), l(2.0f, 30.0f),
            r(0.2f, 1.2f), h(0.3f, 2.0f);
        std::vector<BenchCase> v(kTable);
        for (BenchCase& c : v) {
            c.from = JxVector3{x(rng), y(rng), x(rng), 0.0f};
            // Normalizing leaves the length to the l draw alone.
            const JxVector3 dir = vecNormalize(JxVector3{d(rng), d(rng), d(rng), 0.0f});
            c.to = vecAdd(c.from, vecScale(dir, l(rng)));
            // A second, independent draw from l: sweeps travel 0.4 * 2 = 0.8 to 0.4 * 30 = 12
            // units, along the same direction as the segment but not in proportion to its length.
            c.motion = vecScale(dir, 0.4f * l(rng));
            c.radius = r(rng);
            c.height = h(rng);
        }
        return v;
    }();
    return table;
}

// Member order matters: object is made from sbc.res, and world is given the address of object.
// Copying or moving a Scene could leave world pointing at the old object, so scene() hands out a
// reference.
struct Scene {
    sq_test::LoadedSbc sbc;
    ScrStaticObject object;
    sq_test::QueryWorld world;

    // The query stacks the collision system makes at its start: the tree walks keep their
    // pending nodes there, as in the running game.
    Scene() : sbc(writeSbc(soup())), object(sq_test::restingObject(sbc.res)), world({&object}) {
        cBVHCollision::createQueryStacks();
    }

    // Static because it runs in the initializer list, before any member exists.
    static SbcWriterMesh soup() {
        SbcWriterMesh mesh = sq_test::makeSoup(10087, 10000, 4, 1);
        return mesh;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_SegmentCast(benchmark::State& state) {
    Scene& s = scene();
    const auto& table = cases();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        const BenchCase& c = table[i++ & (kTable - 1)];
        // A negative result is a miss, so zero counts as a hit.
        const float f = s.world.segment(c.from, c.to, true);
        hits += f >= 0;
        benchmark::DoNotOptimize(f);
    }
    // A plain ratio, not a rate: 1024 hits in 4096 iterations show as 0.25. Compare it with the
    // Bullet row of the same query to see whether both do similar work.
    state.counters["hit share"] = benchmark::Counter(double(hits) / double(i));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SegmentCast);

void BM_SphereSweep(benchmark::State& state) {
    Scene& s = scene();
    const auto& table = cases();
    uint32_t i = 0, hits = 0;
    JxGeomSphere sphere;
    for (auto _ : state) {
        const BenchCase& c = table[i++ & (kTable - 1)];
        // The sphere stays centred on the origin, since the start point is passed separately. Only
        // its radius changes between cases.
        sphere.mSphere = JxSphere{0, 0, 0, c.radius};
        // A fresh record for each query, so a hit from the previous case cannot carry over.
        ScrConvexCast info;
        s.world.convex(sphere, c.from, c.motion, info);
        hits += info.hitFound;
        benchmark::DoNotOptimize(info.bestFraction);
    }
    state.counters["hit share"] = benchmark::Counter(double(hits) / double(i));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SphereSweep);

void BM_CapsuleSweep(benchmark::State& state) {
    Scene& s = scene();
    const auto& table = cases();
    uint32_t i = 0, hits = 0;
    JxGeomCapsule capsule;
    for (auto _ : state) {
        const BenchCase& c = table[i++ & (kTable - 1)];
        // height is the distance between the two end centres, as in btCapsuleShape, and the axis
        // is Y in both. Height 1 with radius 0.5 puts the centres at -0.5 and 0.5, for a full
        // length of 2.
        capsule.mCapsule.p0 = JxVector3{0, -0.5f * c.height, 0, 0};
        capsule.mCapsule.p1 = JxVector3{0, 0.5f * c.height, 0, 0};
        capsule.mCapsule.radius = c.radius;
        ScrConvexCast info;
        s.world.convex(capsule, c.from, c.motion, info);
        hits += info.hitFound;
        benchmark::DoNotOptimize(info.bestFraction);
    }
    state.counters["hit share"] = benchmark::Counter(double(hits) / double(i));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CapsuleSweep);

#ifdef JX_HAVE_BULLET
sq_test::BulletMeshWorld& bullet() {
    // Calling scene() here completes the scene first, so it is also destroyed after this world.
    static sq_test::BulletMeshWorld w(scene().sbc.res);
    return w;
}

void BM_BulletRayTest(benchmark::State& state) {
    auto& w = bullet();
    const auto& table = cases();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        const BenchCase& c = table[i++ & (kTable - 1)];
        const float f = w.rayTest(c.from, c.to);
        hits += f >= 0;
        benchmark::DoNotOptimize(f);
    }
    state.counters["hit share"] = benchmark::Counter(double(hits) / double(i));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BulletRayTest);

void BM_BulletSphereSweep(benchmark::State& state) {
    auto& w = bullet();
    const auto& table = cases();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        const BenchCase& c = table[i++ & (kTable - 1)];
        const btSphereShape sphere(c.radius);
        // Bullet's sweep takes an end point, hence start plus motion. The shape is constructed
        // inside the loop because its size belongs to the case, so that cost is part of the
        // timing.
        const float f = w.sweep(sphere, c.from, vecAdd(c.from, c.motion));
        hits += f >= 0;
        benchmark::DoNotOptimize(f);
    }
    state.counters["hit share"] = benchmark::Counter(double(hits) / double(i));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BulletSphereSweep);

void BM_BulletCapsuleSweep(benchmark::State& state) {
    auto& w = bullet();
    const auto& table = cases();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        const BenchCase& c = table[i++ & (kTable - 1)];
        const btCapsuleShape capsule(c.radius, c.height);
        const float f = w.sweep(capsule, c.from, vecAdd(c.from, c.motion));
        hits += f >= 0;
        benchmark::DoNotOptimize(f);
    }
    state.counters["hit share"] = benchmark::Counter(double(hits) / double(i));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BulletCapsuleSweep);
#endif

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
