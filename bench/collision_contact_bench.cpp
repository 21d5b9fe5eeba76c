// Contacts per second of shape pairs at rest, each row on one table of pairs that the
// iterations walk through (no pair twice in a row, no answer kept).
//
// Oriented boxes: contactOBBOBB (both records, apart pairs included) against Bullet's
// btBoxBoxDetector (the box-box clipping of its dispatcher) on the same pairs: a table of 4096
// random pairs, about 40% overlapping, and its overlapping and apart pairs alone (argument 0, 1,
// 2). Bullet reports contact points of overlapping pairs only; ours also reports the nearest
// points of pairs apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/collision/geometry/obb_contacts.h"
#include "engine/collision/geometry/overlap_hit.h"
#include "engine/core/matrix44.h"

#if JX_HAVE_BULLET
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#endif

namespace {

// [SECTION] Oriented box pairs

// Which pairs of the table a row walks through.
enum ObbPairs { kAllPairs, kOverlappingPairs, kApartPairs };

struct ObbPairTable {
    std::vector<JxOBB> a, b;
    int overlapping = 0;

    ObbPairTable(ObbPairs which = kAllPairs) {
        std::mt19937 rng(8520);
        std::uniform_real_distribution<float> ang(-3.1f, 3.1f), pos(-1.3f, 1.3f), ext(0.2f, 1.0f);
        for (int i = 0; i < 4096; ++i) {
            JxOBB x{}, y{};
            setRotationXYZ(x.frame, vec3(ang(rng), ang(rng), ang(rng)), vec3(pos(rng), pos(rng), pos(rng)));
            setRotationXYZ(y.frame, vec3(ang(rng), ang(rng), ang(rng)), vec3(pos(rng), pos(rng), pos(rng)));
            x.extent = vec3(ext(rng), ext(rng), ext(rng));
            y.extent = vec3(ext(rng), ext(rng), ext(rng));
            const bool hit = isHitOBBOBB(x, y);
            if ((which == kOverlappingPairs && !hit) || (which == kApartPairs && hit)) continue;
            a.push_back(x);
            b.push_back(y);
            overlapping += hit;
        }
    }
};

const ObbPairTable& obbPairs(ObbPairs which) {
    static const ObbPairTable tables[3] = {ObbPairTable(kAllPairs), ObbPairTable(kOverlappingPairs),
                                           ObbPairTable(kApartPairs)};
    return tables[which];
}

void BM_OrientedBoxContact(benchmark::State& state) {
    const ObbPairTable& t = obbPairs(ObbPairs(state.range(0)));
    const size_t n = t.a.size();
    size_t i = 0;
    for (auto _ : state) {
        JxContact ca, cb;
        const bool hit = contactOBBOBB(t.a[i], t.b[i], &ca, &cb);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(ca);
        benchmark::DoNotOptimize(cb);
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["overlapping"] = double(t.overlapping) / double(n);
}

#if JX_HAVE_BULLET
struct BtDeepest : btDiscreteCollisionDetectorInterface::Result {
    btVector3 normal{0, 0, 0}, point{0, 0, 0};
    btScalar depth = BT_LARGE_FLOAT;
    int points = 0;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& n, const btVector3& p, btScalar d) override {
        ++points;
        if (d < depth) {
            depth = d;
            normal = n;
            point = p;
        }
    }
};

btTransform btPlacement(const JxOBB& b) {
    const float(&m)[4][4] = b.frame.m;
    btTransform t;
    t.setBasis(btMatrix3x3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]));
    t.setOrigin(btVector3(m[3][0], m[3][1], m[3][2]));
    return t;
}

struct BtObbPairTable {
    std::vector<btBoxShape> a, b;
    std::vector<btTransform> ta, tb;

    explicit BtObbPairTable(ObbPairs which) {
        const ObbPairTable& t = obbPairs(which);
        for (size_t i = 0; i < t.a.size(); ++i) {
            a.emplace_back(btVector3(t.a[i].extent.x, t.a[i].extent.y, t.a[i].extent.z));
            b.emplace_back(btVector3(t.b[i].extent.x, t.b[i].extent.y, t.b[i].extent.z));
            ta.push_back(btPlacement(t.a[i]));
            tb.push_back(btPlacement(t.b[i]));
        }
    }
};

const BtObbPairTable& btObbPairs(ObbPairs which) {
    static const BtObbPairTable tables[3] = {BtObbPairTable(kAllPairs), BtObbPairTable(kOverlappingPairs),
                                             BtObbPairTable(kApartPairs)};
    return tables[which];
}

void BM_OrientedBoxContactBullet(benchmark::State& state) {
    const BtObbPairTable& t = btObbPairs(ObbPairs(state.range(0)));
    const size_t n = t.a.size();
    size_t i = 0;
    int points = 0;
    for (auto _ : state) {
        btBoxBoxDetector detector(&t.a[i], &t.b[i]);
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = t.ta[i];
        input.m_transformB = t.tb[i];
        BtDeepest result;
        detector.getClosestPoints(input, result, nullptr);
        benchmark::DoNotOptimize(result.depth);
        benchmark::DoNotOptimize(result.normal);
        points += result.points;
        i = i + 1 == n ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(points);
}
#endif

// The machine is shared: with --benchmark_repetitions, the fastest run is the one to compare.
double fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Argument 0: all pairs, 1: the overlapping ones, 2: those apart.
void registerObbRows() {
    benchmark::RegisterBenchmark("BM_OrientedBoxContact", BM_OrientedBoxContact)
        ->Arg(kAllPairs)->Arg(kOverlappingPairs)->Arg(kApartPairs)->ComputeStatistics("min", fastest);
#if JX_HAVE_BULLET
    benchmark::RegisterBenchmark("BM_OrientedBoxContactBullet", BM_OrientedBoxContactBullet)
        ->Arg(kAllPairs)->Arg(kOverlappingPairs)->Arg(kApartPairs)->ComputeStatistics("min", fastest);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    registerObbRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
