// The collider against Bullet's collision world on the same field of 2,000 moving spheres,
// capsules and boxes: each iteration moves every body and runs one frame (our collider with
// every body passive and active, in its tree form and its group-list form; Bullet's
// performDiscreteCollisionDetection with a btDbvtBroadphase). Items/s count shape pairs handed
// to the contact test: ours counts both orders of a pair (every body is an active tester),
// Bullet's its broad-phase pairs, each dispatched once; the time column is one frame's. One
// thread each. The machine may be shared: run with --benchmark_repetitions=5 and compare the
// "_min" rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/collision/system/collider_test_support.h"

#if JX_HAVE_BULLET
#include "engine/collision/system/collider_bullet_peer.h"
#endif

namespace {

constexpr uint32_t kBodies = 2000;
constexpr float kSide = 40.0f;

double colliderBenchFastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void BM_Collider(benchmark::State& state) {
    const bool tree = state.range(0) != 0;
    ColliderField field(kBodies, kSide, 7);
    sCollision::Collider collider;
    collider.setup(1);
    collider.setUseTree(1, tree);
    ColliderFieldSink sink;
    uint64_t contacts = 0;
    collider.clearPairStats();
    for (auto _ : state) {
        field.step();
        field.enter(collider, sink);
        collider.run();
        for (auto& s : sink.slots) {
            contacts += s.size();
            s.clear();
        }
    }
    const uint64_t pairs = collider.getPairsTested();
    state.SetItemsProcessed(int64_t(pairs));
    state.counters["pairs_per_frame"] = double(pairs) / double(state.iterations());
    state.counters["contacts_per_frame"] = double(contacts) / double(state.iterations());
}

#if JX_HAVE_BULLET
void BM_BulletCollisionWorld(benchmark::State& state) {
    ColliderField field(kBodies, kSide, 7);
    ColliderBulletWorld world(field.bodies());
    uint64_t pairs = 0;
    for (auto _ : state) {
        field.step();
        world.sync(field.bodies());
        pairs += uint64_t(world.collide());
    }
    state.SetItemsProcessed(int64_t(pairs));
    state.counters["pairs_per_frame"] = double(pairs) / double(state.iterations());
}
BENCHMARK(BM_BulletCollisionWorld)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", colliderBenchFastest);
#endif

}  // namespace

BENCHMARK(BM_Collider)->ArgName("tree")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", colliderBenchFastest);

BENCHMARK_MAIN();
