// Cylinder pairs: isHitCylinderCylinder (our GJK over the cylinder support pair) against
// libccd's ccdGJKIntersect with the same support rule, on the same 4096 random pairs (axes up
// to 2 long, radii 0.05-0.8, centres in a 2-unit cube: about half the pairs touch). Items/s
// count pair tests. libccd works in double precision and tests the exact shapes; ours pushes
// every vertex 0.08 and touches below a squared distance of 0.002, so the answers differ for
// pairs less than 0.125 apart: the "agree" counter gives the share of equal answers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/geometry/cylinder_hit.h"

#if JX_HAVE_CCD
#include <ccd/ccd.h>
#endif

namespace {

constexpr int kCylinderPairs = 4096;

struct CylinderPairs {
    std::vector<JxCylinder> a;
    std::vector<JxCylinder> b;

    CylinderPairs() {
        std::mt19937 rng(31);
        std::uniform_real_distribution<float> place(-1, 1), length(0.1f, 2), radius(0.05f, 0.8f);
        std::normal_distribution<float> gauss(0, 1);
        auto make = [&]() {
            const JxVector3 c{place(rng), place(rng), place(rng), 0};
            JxVector3 d{gauss(rng), gauss(rng), gauss(rng), 0};
            const float k = 0.5f * length(rng) / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = JxVector3{d.x * k, d.y * k, d.z * k, 0};
            JxCylinder cyl{};
            cyl.p0 = JxVector3{c.x - d.x, c.y - d.y, c.z - d.z, 0};
            cyl.p1 = JxVector3{c.x + d.x, c.y + d.y, c.z + d.z, 0};
            cyl.radius = radius(rng);
            return cyl;
        };
        for (int i = 0; i < kCylinderPairs; ++i) {
            a.push_back(make());
            b.push_back(make());
        }
    }
};

const CylinderPairs& cylinderPairs() {
    static const CylinderPairs pairs;
    return pairs;
}

void BM_CylinderCylinder_Ours(benchmark::State& state) {
    const CylinderPairs& p = cylinderPairs();
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        hits += isHitCylinderCylinder(p.a[i], p.b[i]);
        i = (i + 1) & (kCylinderPairs - 1);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CylinderCylinder_Ours);

#if JX_HAVE_CCD

// The same support rule as ours: the end farther along d (the second on a tie), moved by the
// radius along the part of d across the axis, each direction normalised when long enough.
void ccdCylinderSupport(const void* object, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const JxCylinder& c = *static_cast<const JxCylinder*>(object);
    const ccd_real_t dx = dir->v[0], dy = dir->v[1], dz = dir->v[2];
    const bool first = dx * c.p0.x + dy * c.p0.y + dz * c.p0.z > dx * c.p1.x + dy * c.p1.y + dz * c.p1.z;
    const JxVector3& end = first ? c.p0 : c.p1;
    ccd_real_t ax = c.p1.x - c.p0.x, ay = c.p1.y - c.p0.y, az = c.p1.z - c.p0.z;
    const ccd_real_t al = std::sqrt(ax * ax + ay * ay + az * az);
    if (al >= 1.1920929e-7) {
        ax /= al;
        ay /= al;
        az /= al;
    }
    const ccd_real_t along = dx * ax + dy * ay + dz * az;
    ccd_real_t ex = dx - ax * along, ey = dy - ay * along, ez = dz - az * along;
    const ccd_real_t el = std::sqrt(ex * ex + ey * ey + ez * ez);
    if (el >= 1.1920929e-7) {
        ex /= el;
        ey /= el;
        ez /= el;
    }
    out->v[0] = end.x + c.radius * ex;
    out->v[1] = end.y + c.radius * ey;
    out->v[2] = end.z + c.radius * ez;
}

ccd_t cylinderCcd() {
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = ccdCylinderSupport;
    ccd.support2 = ccdCylinderSupport;
    ccd.max_iterations = 64;
    return ccd;
}

void BM_CylinderCylinder_Libccd(benchmark::State& state) {
    const CylinderPairs& p = cylinderPairs();
    const ccd_t ccd = cylinderCcd();
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        hits += ccdGJKIntersect(&p.a[i], &p.b[i], &ccd);
        i = (i + 1) & (kCylinderPairs - 1);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    int agree = 0;
    for (int k = 0; k < kCylinderPairs; ++k)
        agree += (ccdGJKIntersect(&p.a[k], &p.b[k], &ccd) != 0) == isHitCylinderCylinder(p.a[k], p.b[k]);
    state.counters["agree"] = double(agree) / kCylinderPairs;
}
BENCHMARK(BM_CylinderCylinder_Libccd);

#endif

}  // namespace
