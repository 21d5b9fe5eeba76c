// The dynamic box tree against Bullet's btDbvt on the same boxes: leaf moves (remove and
// reinsert from the root in both), box queries, segment queries and leaf churn (one removal
// and one insertion). 10,000 leaves of 1-20 units in a 2000-unit cube; queries are 120-unit
// boxes and 600-unit segments. Items/s count moves, queries or churn steps. Both trees must
// report the same hits, else the run stops with an error.
//
// Bullet's fastest forms are used: the query with a persistent stack and the ray walk with
// precomputed inverse directions. The machine may be shared: run with
// --benchmark_repetitions=8 and compare the "_min" rows (the fastest run of each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/dynamic_bvh_collision.h"

#if JX_HAVE_BULLET
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#endif

namespace {

constexpr int kLeaves = 10000;
constexpr int kSamples = 4096;

struct Scene {
    std::vector<JxAABB> boxes;
    std::vector<JxAABB> moved;  // box i % kLeaves after move i
    std::vector<JxAABB> queries;
    std::vector<JxLineSegment> segments;

    Scene() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> pos(-1000, 1000), size(0.5f, 10), step(-3, 3),
            dir(-1, 1);
        auto makeBox = [](float x, float y, float z, float ex, float ey, float ez) {
            return JxAABB{{x - ex, y - ey, z - ez, 0}, {x + ex, y + ey, z + ez, 0}};
        };
        for (int i = 0; i < kLeaves; ++i) {
            boxes.push_back(makeBox(pos(rng), pos(rng), pos(rng), size(rng), size(rng), size(rng)));
        }
        std::vector<JxAABB> current = boxes;
        for (int i = 0; i < kSamples * 4; ++i) {
            JxAABB& b = current[i % kLeaves];
            float dx = step(rng), dy = step(rng), dz = step(rng);
            b = JxAABB{{b.min.x + dx, b.min.y + dy, b.min.z + dz, 0},
                       {b.max.x + dx, b.max.y + dy, b.max.z + dz, 0}};
            moved.push_back(b);
        }
        for (int i = 0; i < kSamples; ++i) {
            queries.push_back(makeBox(pos(rng), pos(rng), pos(rng), 60, 60, 60));
            JxVector3 a{pos(rng), pos(rng), pos(rng), 0};
            JxVector3 d{dir(rng), dir(rng), dir(rng), 0};
            float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            float k = len > 0 ? 600 / len : 0;
            segments.push_back({a, {a.x + d.x * k, a.y + d.y * k, a.z + d.z * k, 0}});
        }
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

// [SECTION] This engine's tree

struct JxTree {
    cDynamicBVHCollision tree;
    std::vector<cDynamicBVHCollision::Node*> leaves;

    JxTree() {
        for (int i = 0; i < kLeaves; ++i) {
            leaves.push_back(tree.createLeaf(scene().boxes[i], reinterpret_cast<void*>(uintptr_t(i + 1))));
        }
    }
    static uint32_t count(void*, JxGeometry*, void*, void* user) {
        ++*static_cast<uint64_t*>(user);
        return 1;
    }
    void move(int i) { tree.updateLeaf(scene().moved[i], leaves[i % kLeaves], 2); }
    uint64_t queryBox(int i) {
        uint64_t hits = 0;
        JxGeomAABB q(scene().queries[i]);
        tree.query(&q, nullptr, count, &hits, 0, -1);
        return hits;
    }
    uint64_t querySegment(int i) {
        uint64_t hits = 0;
        JxGeomLineSegment q;
        q.mLineSegment = scene().segments[i];
        tree.query(&q, nullptr, count, &hits, 0, -1);
        return hits;
    }
    void churn(int i) {
        int k = i % kLeaves;
        tree.destroyLeaf(leaves[k]);
        leaves[k] = tree.createLeaf(scene().moved[i], reinterpret_cast<void*>(uintptr_t(k + 1)));
    }
};

// [SECTION] Bullet's tree

#if JX_HAVE_BULLET
btDbvtVolume toVolume(const JxAABB& b) {
    return btDbvtVolume::FromMM(btVector3(b.min.x, b.min.y, b.min.z),
                                btVector3(b.max.x, b.max.y, b.max.z));
}

struct BtCounter : btDbvt::ICollide {
    uint64_t hits = 0;
    void Process(const btDbvtNode*) override { ++hits; }
};

struct BtTree {
    btDbvt tree;
    std::vector<btDbvtNode*> leaves;
    btAlignedObjectArray<const btDbvtNode*> stack;

    BtTree() {
        for (int i = 0; i < kLeaves; ++i) {
            leaves.push_back(tree.insert(toVolume(scene().boxes[i]), reinterpret_cast<void*>(uintptr_t(i + 1))));
        }
    }
    void move(int i) {
        btDbvtVolume v = toVolume(scene().moved[i]);
        tree.update(leaves[i % kLeaves], v);
    }
    uint64_t queryBox(int i) {
        BtCounter c;
        tree.collideTVNoStackAlloc(tree.m_root, toVolume(scene().queries[i]), stack, c);
        return c.hits;
    }
    uint64_t querySegment(int i) {
        const JxLineSegment& s = scene().segments[i];
        btVector3 from(s.p0.x, s.p0.y, s.p0.z), to(s.p1.x, s.p1.y, s.p1.z);
        btVector3 dir = (to - from).normalized();
        btVector3 inv(dir[0] == 0 ? BT_LARGE_FLOAT : 1 / dir[0], dir[1] == 0 ? BT_LARGE_FLOAT : 1 / dir[1],
                      dir[2] == 0 ? BT_LARGE_FLOAT : 1 / dir[2]);
        unsigned int signs[3] = {inv[0] < 0, inv[1] < 0, inv[2] < 0};
        btScalar lambda = dir.dot(to - from);
        BtCounter c;
        tree.rayTestInternal(tree.m_root, from, to, inv, signs, lambda, btVector3(0, 0, 0),
                             btVector3(0, 0, 0), stack, c);
        return c.hits;
    }
    void churn(int i) {
        int k = i % kLeaves;
        tree.remove(leaves[k]);
        leaves[k] = tree.insert(toVolume(scene().moved[i]), reinterpret_cast<void*>(uintptr_t(k + 1)));
    }
};
#endif

// [SECTION] Benchmarks

template <class Tree>
void BM_Move(benchmark::State& state) {
    Tree t;
    int i = 0;
    for (auto _ : state) {
        t.move(i);
        if (++i == kSamples * 4) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class Tree>
void BM_Churn(benchmark::State& state) {
    Tree t;
    int i = 0;
    for (auto _ : state) {
        t.churn(i);
        if (++i == kSamples * 4) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class Tree>
void BM_QueryBox(benchmark::State& state) {
    Tree t;
    int i = 0;
    uint64_t hits = 0;
    for (auto _ : state) {
        hits += t.queryBox(i);
        if (++i == kSamples) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits_per_query"] = double(hits) / double(state.iterations());
}

template <class Tree>
void BM_QuerySegment(benchmark::State& state) {
    Tree t;
    int i = 0;
    uint64_t hits = 0;
    for (auto _ : state) {
        hits += t.querySegment(i);
        if (++i == kSamples) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits_per_query"] = double(hits) / double(state.iterations());
}

#if JX_HAVE_BULLET
// Both trees must find the same leaves before their speed means anything.
void BM_SameHits(benchmark::State& state) {
    JxTree a;
    BtTree b;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            if (a.queryBox(i) != b.queryBox(i) || a.querySegment(i) != b.querySegment(i)) {
                state.SkipWithError("the trees disagree");
                return;
            }
        }
    }
}
BENCHMARK(BM_SameHits)->Iterations(1);
#endif

// The machine is shared: with --benchmark_repetitions, the fastest run is the one to compare.
double fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
#define JX_TREE_BENCH(fn, Tree) BENCHMARK_TEMPLATE(fn, Tree)->ComputeStatistics("min", fastest)

JX_TREE_BENCH(BM_Move, JxTree);
JX_TREE_BENCH(BM_Churn, JxTree);
JX_TREE_BENCH(BM_QueryBox, JxTree);
JX_TREE_BENCH(BM_QuerySegment, JxTree);
#if JX_HAVE_BULLET
JX_TREE_BENCH(BM_Move, BtTree);
JX_TREE_BENCH(BM_Churn, BtTree);
JX_TREE_BENCH(BM_QueryBox, BtTree);
JX_TREE_BENCH(BM_QuerySegment, BtTree);
#endif

}  // namespace

BENCHMARK_MAIN();
