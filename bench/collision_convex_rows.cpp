// The generic convex path: JxCollisionGjk::getContact on two shape objects (GJK, and the
// expanding polytope when they touch) against libccd's GJK/EPA (ccdGJKPenetration) and portal
// (ccdMPRPenetration) penetration on the same pairs, through the same support operations of the
// same objects. 4096 random pairs of spheres, boxes, turned boxes, capsules and cylinders, all
// overlapping (the rows the peers answer; libccd reports nothing for pairs apart), cycled one per
// iteration. Items/s count contacts. A second table of pairs apart times our separated path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/collision/geometry/gjk_solver.h"

#if JX_HAVE_CCD
#include <ccd/ccd.h>
#endif

namespace {

constexpr int kConvexPairs = 4096;

// One shape of each kind per slot, the kind chosen at random.
struct ConvexSlot {
    JxGeomSphere sphere;
    JxGeomAABB box;
    JxGeomOBB turned;
    JxGeomCapsule capsule;
    JxGeomCylinder cylinder;
    int kind = 0;
    const JxGeomConvex& shape() const {
        switch (kind) {
        case 0: return sphere;
        case 1: return box;
        case 2: return turned;
        case 3: return capsule;
        default: return cylinder;
        }
    }
};

void makeConvexSlot(ConvexSlot& s, std::mt19937& rng, const JxVector3& c) {
    std::uniform_real_distribution<float> size(0.1f, 0.8f), length(0.05f, 0.9f);
    std::uniform_int_distribution<int> kind(0, 4);
    std::normal_distribution<float> gauss(0, 1);
    s.kind = kind(rng);
    const float r = size(rng);
    s.sphere.mSphere = {c.x, c.y, c.z, r};
    const JxVector3 e = vec3(size(rng), size(rng), size(rng));
    JxAABB box{};
    box.min = vecSub(c, e);
    box.max = vecAdd(c, e);
    s.box = JxGeomAABB(box);
    // A turned frame from a random unit quaternion.
    float qx = gauss(rng), qy = gauss(rng), qz = gauss(rng), qw = gauss(rng);
    const float ql = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    qx /= ql, qy /= ql, qz /= ql, qw /= ql;
    JxMatrix44& f = s.turned.mOBB.frame;
    f = JxMatrix44::identity();
    const float rows[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
                              {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
                              {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) f.m[i][k] = rows[i][k];
    f.m[3][0] = c.x, f.m[3][1] = c.y, f.m[3][2] = c.z;
    s.turned.mOBB.extent = e;
    const JxVector3 axis = vecScale(vec3(rows[1][0], rows[1][1], rows[1][2]), length(rng));
    s.capsule.mCapsule.p0 = vecSub(c, axis);
    s.capsule.mCapsule.p1 = vecAdd(c, axis);
    s.capsule.mCapsule.radius = 0.7f * r;
    s.cylinder.mCylinder = s.capsule.mCapsule;
}

struct ConvexPairs {
    std::vector<ConvexSlot> a;
    std::vector<ConvexSlot> b;

    // Overlapping pairs when `overlapping`, else pairs at least 0.2 apart.
    explicit ConvexPairs(bool overlapping) : a(kConvexPairs), b(kConvexPairs) {
        std::mt19937 rng(overlapping ? 85 : 86);
        std::uniform_real_distribution<float> place(-1, 1);
        JxCollisionGjk gjk;
        for (int i = 0; i < kConvexPairs;) {
            makeConvexSlot(a[i], rng, vec3(place(rng), place(rng), place(rng)));
            makeConvexSlot(b[i], rng, vec3(place(rng), place(rng), place(rng)));
            JxContact ca;
            const bool touch = gjk.getContact(a[i].shape(), b[i].shape(), &ca, nullptr);
            if (overlapping ? (touch && ca.separation < -0.02f) : (!touch && ca.separation > 0.2f)) ++i;
        }
    }
};

const ConvexPairs& overlappingPairs() {
    static const ConvexPairs pairs(true);
    return pairs;
}

const ConvexPairs& apartPairs() {
    static const ConvexPairs pairs(false);
    return pairs;
}

void runOurContacts(benchmark::State& state, const ConvexPairs& p) {
    JxCollisionGjk gjk;
    int i = 0;
    float sum = 0;
    for (auto _ : state) {
        JxContact ca;
        JxContact cb;
        gjk.getContact(p.a[i].shape(), p.b[i].shape(), &ca, &cb);
        sum += ca.separation;
        i = (i + 1) & (kConvexPairs - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvexContact_Ours(benchmark::State& state) {
    runOurContacts(state, overlappingPairs());
}
BENCHMARK(BM_ConvexContact_Ours);

void BM_ConvexContactApart_Ours(benchmark::State& state) {
    runOurContacts(state, apartPairs());
}
BENCHMARK(BM_ConvexContactApart_Ours);

#if JX_HAVE_CCD

// The shape object's own support operation, on the unit direction (the sphere and capsule
// expect one).
void convexCcdSupport(const void* object, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const auto& shape = *static_cast<const JxGeomConvex*>(object);
    const double l = std::sqrt(dir->v[0] * dir->v[0] + dir->v[1] * dir->v[1] + dir->v[2] * dir->v[2]);
    const double k = l > 0 ? 1.0 / l : 0.0;
    const JxVector3 d = vec3(float(dir->v[0] * k), float(dir->v[1] * k), float(dir->v[2] * k));
    JxVector3 p;
    shape.getSupportCore(&p, d);
    out->v[0] = p.x;
    out->v[1] = p.y;
    out->v[2] = p.z;
}

void convexCcdCenter(const void* object, ccd_vec3_t* out) {
    JxVector3 c;
    static_cast<const JxGeomConvex*>(object)->getCenter(&c);
    out->v[0] = c.x;
    out->v[1] = c.y;
    out->v[2] = c.z;
}

ccd_t convexCcd() {
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = convexCcdSupport;
    ccd.support2 = convexCcdSupport;
    ccd.center1 = convexCcdCenter;
    ccd.center2 = convexCcdCenter;
    ccd.max_iterations = 64;
    ccd.epa_tolerance = 0.001;  // ours
    ccd.mpr_tolerance = 0.001;
    return ccd;
}

using CcdPenetration = int (*)(const void*, const void*, const ccd_t*, ccd_real_t*, ccd_vec3_t*, ccd_vec3_t*);

void runCcdPenetration(benchmark::State& state, CcdPenetration penetration) {
    const ConvexPairs& p = overlappingPairs();
    const ccd_t ccd = convexCcd();
    int i = 0;
    double depth = 0;
    for (auto _ : state) {
        ccd_real_t d = 0;
        ccd_vec3_t dir;
        ccd_vec3_t pos;
        penetration(&p.a[i].shape(), &p.b[i].shape(), &ccd, &d, &dir, &pos);
        depth += d;
        i = (i + 1) & (kConvexPairs - 1);
    }
    benchmark::DoNotOptimize(depth);
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvexContact_LibccdGJK(benchmark::State& state) {
    runCcdPenetration(state, ccdGJKPenetration);
}
BENCHMARK(BM_ConvexContact_LibccdGJK);

void BM_ConvexContact_LibccdMPR(benchmark::State& state) {
    runCcdPenetration(state, ccdMPRPenetration);
}
BENCHMARK(BM_ConvexContact_LibccdMPR);

#endif

}  // namespace

