// The portal sweep rows of the sweep benchmark: an axis-aligned box moving against a sphere, a
// capsule, another box and a turned box (sweepAABBSphere, sweepAABBCapsule, sweepAABBAABB,
// sweepAABBOBB) on 1024 random cases per pair, about half of them touching, one case per
// iteration. The peer is libccd's portal intersection test (ccdMPRIntersect) bisected over the
// motion, with support callbacks written here for the same shapes: the start is tested, then
// eight evenly spaced points of the motion until one touches, then seven halvings between it and
// the point before (the first touch to 1/1024 of the motion, the resolution of our tolerance).
// That answers the fraction alone; the "Contact" rows add libccd's portal penetration at the
// fraction found, for the point and normal that our sweep's records carry. Items/s count sweeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/sweep/portal_sweep.h"
#include "engine/core/jx_math.h"

#if JX_HAVE_CCD
#include <ccd/ccd.h>
#endif

namespace {

constexpr int kPortalTable = 1024;  // a power of two

struct PortalCase {
    JxAABB box;
    JxVector3 motion;
    JxSphere sphere;
    JxCapsule capsule;
    JxAABB other;
    JxOBB turned;
};

JxVector3 portalPoint(std::mt19937& g, float r) {
    std::uniform_real_distribution<float> u(-r, r);
    return {u(g), u(g), u(g), 0.0f};
}

const std::vector<PortalCase>& portalTable() {
    static const std::vector<PortalCase> cases = [] {
        std::mt19937 g(8686);
        std::uniform_real_distribution<float> size(0.2f, 1.5f), scale(0.4f, 1.4f);
        std::normal_distribution<float> gauss(0, 1);
        std::vector<PortalCase> v(kPortalTable);
        for (PortalCase& c : v) {
            const JxVector3 centre = portalPoint(g, 1);
            const JxVector3 half{size(g) * 0.5f, size(g) * 0.5f, size(g) * 0.5f, 0.0f};
            const JxVector3 start = vecAdd(centre, portalPoint(g, 5));
            c.box = {vecSub(start, half), vecAdd(start, half)};
            // Aimed near the other shapes so about half the sweeps touch.
            c.motion = vecScale(vecSub(vecAdd(centre, portalPoint(g, 1.5f)), start), scale(g));
            c.sphere = {centre.x, centre.y, centre.z, size(g) * 0.6f};
            c.capsule = {};
            c.capsule.p0 = vecAdd(centre, portalPoint(g, 1));
            c.capsule.p1 = vecSub(centre, vecSub(c.capsule.p0, centre));
            c.capsule.radius = size(g) * 0.4f;
            const JxVector3 e{size(g) * 0.5f, size(g) * 0.5f, size(g) * 0.5f, 0.0f};
            c.other = {vecSub(centre, e), vecAdd(centre, e)};
            float qx = gauss(g), qy = gauss(g), qz = gauss(g), qw = gauss(g);
            const float ql = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
            qx /= ql, qy /= ql, qz /= ql, qw /= ql;
            JxMatrix44& f = c.turned.frame;
            f = JxMatrix44::identity();
            const float rows[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
                                      {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
                                      {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) f.m[i][k] = rows[i][k];
            f.m[3][0] = centre.x, f.m[3][1] = centre.y, f.m[3][2] = centre.z;
            c.turned.extent = e;
        }
        return v;
    }();
    return cases;
}

template <class F>
void runPortal(benchmark::State& state, F f) {
    const std::vector<PortalCase>& t = portalTable();
    float sum = 0.0f;
    int i = 0;
    int hits = 0;
    for (auto _ : state) {
        const float d = f(t[i]);
        sum += d;
        hits += d >= 0.0f;
        i = (i + 1) & (kPortalTable - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    state.counters["touching"] = benchmark::Counter(double(hits) / double(state.iterations()));
}

// [SECTION] Ours

// The distance travelled, or -1 for no touch.
template <class Other, class Sweep>
float ourPortal(const PortalCase& c, const Other& other, Sweep sweep) {
    JxContact r;
    float d = 0;
    return sweep(c.box, other, c.motion, &d, &r, nullptr) ? d : -1.0f;
}

void BM_Jx_PortalAABBSphere(benchmark::State& s) {
    runPortal(s, [](const PortalCase& c) { return ourPortal(c, c.sphere, sweepAABBSphere); });
}
void BM_Jx_PortalAABBCapsule(benchmark::State& s) {
    runPortal(s, [](const PortalCase& c) { return ourPortal(c, c.capsule, sweepAABBCapsule); });
}
void BM_Jx_PortalAABBAABB(benchmark::State& s) {
    runPortal(s, [](const PortalCase& c) { return ourPortal(c, c.other, sweepAABBAABB); });
}
void BM_Jx_PortalAABBOBB(benchmark::State& s) {
    runPortal(s, [](const PortalCase& c) { return ourPortal(c, c.turned, sweepAABBOBB); });
}
BENCHMARK(BM_Jx_PortalAABBSphere);
BENCHMARK(BM_Jx_PortalAABBCapsule);
BENCHMARK(BM_Jx_PortalAABBAABB);
BENCHMARK(BM_Jx_PortalAABBOBB);

// [SECTION] libccd

#if JX_HAVE_CCD

// The moving box, shifted along the motion to the fraction under test.
struct CcdMover {
    const JxAABB* box;
    double shift[3];
};

void ccdBoxSupport(const JxAABB& b, const double* shift, const ccd_vec3_t* d, ccd_vec3_t* out) {
    out->v[0] = (d->v[0] > 0 ? b.max.x : b.min.x) + shift[0];
    out->v[1] = (d->v[1] > 0 ? b.max.y : b.min.y) + shift[1];
    out->v[2] = (d->v[2] > 0 ? b.max.z : b.min.z) + shift[2];
}

void ccdBoxCentre(const JxAABB& b, const double* shift, ccd_vec3_t* out) {
    out->v[0] = 0.5 * (b.min.x + b.max.x) + shift[0];
    out->v[1] = 0.5 * (b.min.y + b.max.y) + shift[1];
    out->v[2] = 0.5 * (b.min.z + b.max.z) + shift[2];
}

void ccdMoverSupport(const void* o, const ccd_vec3_t* d, ccd_vec3_t* out) {
    const auto* m = static_cast<const CcdMover*>(o);
    ccdBoxSupport(*m->box, m->shift, d, out);
}
void ccdMoverCentre(const void* o, ccd_vec3_t* out) {
    const auto* m = static_cast<const CcdMover*>(o);
    ccdBoxCentre(*m->box, m->shift, out);
}

const double kCcdNoShift[3] = {0, 0, 0};

double ccdLength(const ccd_vec3_t* d) {
    return std::sqrt(d->v[0] * d->v[0] + d->v[1] * d->v[1] + d->v[2] * d->v[2]);
}

void ccdSphereSupport(const void* o, const ccd_vec3_t* d, ccd_vec3_t* out) {
    const auto* s = static_cast<const JxSphere*>(o);
    const double k = s->r / ccdLength(d);
    out->v[0] = s->x + d->v[0] * k;
    out->v[1] = s->y + d->v[1] * k;
    out->v[2] = s->z + d->v[2] * k;
}
void ccdSphereCentre(const void* o, ccd_vec3_t* out) {
    const auto* s = static_cast<const JxSphere*>(o);
    out->v[0] = s->x, out->v[1] = s->y, out->v[2] = s->z;
}

void ccdCapsuleSupport(const void* o, const ccd_vec3_t* d, ccd_vec3_t* out) {
    const auto* c = static_cast<const JxCapsule*>(o);
    const double d0 = c->p0.x * d->v[0] + c->p0.y * d->v[1] + c->p0.z * d->v[2];
    const double d1 = c->p1.x * d->v[0] + c->p1.y * d->v[1] + c->p1.z * d->v[2];
    const JxVector3& e = d0 > d1 ? c->p0 : c->p1;
    const double k = c->radius / ccdLength(d);
    out->v[0] = e.x + d->v[0] * k;
    out->v[1] = e.y + d->v[1] * k;
    out->v[2] = e.z + d->v[2] * k;
}
void ccdCapsuleCentre(const void* o, ccd_vec3_t* out) {
    const auto* c = static_cast<const JxCapsule*>(o);
    out->v[0] = 0.5 * (c->p0.x + c->p1.x), out->v[1] = 0.5 * (c->p0.y + c->p1.y), out->v[2] = 0.5 * (c->p0.z + c->p1.z);
}

void ccdOtherBoxSupport(const void* o, const ccd_vec3_t* d, ccd_vec3_t* out) {
    ccdBoxSupport(*static_cast<const JxAABB*>(o), kCcdNoShift, d, out);
}
void ccdOtherBoxCentre(const void* o, ccd_vec3_t* out) {
    ccdBoxCentre(*static_cast<const JxAABB*>(o), kCcdNoShift, out);
}

// The turned boxes are rigid: a direction goes into the box's frame by the transposed axes.
void ccdTurnedSupport(const void* o, const ccd_vec3_t* d, ccd_vec3_t* out) {
    const auto* b = static_cast<const JxOBB*>(o);
    const float* e = &b->extent.x;
    for (int k = 0; k < 3; ++k) out->v[k] = b->frame.m[3][k];
    for (int a = 0; a < 3; ++a) {
        const float* axis = b->frame.m[a];
        const double local = axis[0] * d->v[0] + axis[1] * d->v[1] + axis[2] * d->v[2];
        const double s = local > 0 ? e[a] : -e[a];
        for (int k = 0; k < 3; ++k) out->v[k] += s * axis[k];
    }
}
void ccdTurnedCentre(const void* o, ccd_vec3_t* out) {
    const auto* b = static_cast<const JxOBB*>(o);
    for (int k = 0; k < 3; ++k) out->v[k] = b->frame.m[3][k];
}

ccd_t ccdPortalSetup(ccd_support_fn support, ccd_center_fn centre) {
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = ccdMoverSupport;
    ccd.center1 = ccdMoverCentre;
    ccd.support2 = support;
    ccd.center2 = centre;
    ccd.max_iterations = 64;
    ccd.mpr_tolerance = 0.001;  // ours
    return ccd;
}

// The first fraction of the motion at which the portal test finds the shapes touching, as a
// distance, or -1. With `contact` set, the touch also gets its point and normal, as our sweep's
// records carry them: libccd's portal penetration at the fraction found.
float ccdBisected(const PortalCase& c, const void* other, const ccd_t& ccd, bool contact = false) {
    CcdMover mover{&c.box, {0, 0, 0}};
    auto touches = [&](double f) {
        mover.shift[0] = c.motion.x * f, mover.shift[1] = c.motion.y * f, mover.shift[2] = c.motion.z * f;
        return ccdMPRIntersect(&mover, other, &ccd) != 0;
    };
    if (touches(0)) return 0.0f;
    constexpr int kSteps = 8;
    for (int k = 1; k <= kSteps; ++k) {
        const double hi = double(k) / kSteps;
        if (!touches(hi)) continue;
        double lo = double(k - 1) / kSteps, at = hi;
        for (int h = 0; h < 7; ++h) {
            const double mid = 0.5 * (lo + at);
            (touches(mid) ? at : lo) = mid;
        }
        if (contact) {
            touches(at);
            ccd_real_t depth = 0;
            ccd_vec3_t dir, pos;
            ccdMPRPenetration(&mover, other, &ccd, &depth, &dir, &pos);
            benchmark::DoNotOptimize(depth);
            benchmark::DoNotOptimize(dir);
            benchmark::DoNotOptimize(pos);
        }
        return float(at) * vecLength(c.motion);
    }
    return -1.0f;
}

void BM_Libccd_MprBisectedAABBSphere(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdSphereSupport, ccdSphereCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.sphere, ccd); });
}
void BM_Libccd_MprBisectedAABBCapsule(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdCapsuleSupport, ccdCapsuleCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.capsule, ccd); });
}
void BM_Libccd_MprBisectedAABBAABB(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdOtherBoxSupport, ccdOtherBoxCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.other, ccd); });
}
void BM_Libccd_MprBisectedAABBOBB(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdTurnedSupport, ccdTurnedCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.turned, ccd); });
}
void BM_Libccd_MprBisectedContactAABBSphere(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdSphereSupport, ccdSphereCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.sphere, ccd, true); });
}
void BM_Libccd_MprBisectedContactAABBCapsule(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdCapsuleSupport, ccdCapsuleCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.capsule, ccd, true); });
}
void BM_Libccd_MprBisectedContactAABBAABB(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdOtherBoxSupport, ccdOtherBoxCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.other, ccd, true); });
}
void BM_Libccd_MprBisectedContactAABBOBB(benchmark::State& s) {
    const ccd_t ccd = ccdPortalSetup(ccdTurnedSupport, ccdTurnedCentre);
    runPortal(s, [&](const PortalCase& c) { return ccdBisected(c, &c.turned, ccd, true); });
}
BENCHMARK(BM_Libccd_MprBisectedAABBSphere);
BENCHMARK(BM_Libccd_MprBisectedAABBCapsule);
BENCHMARK(BM_Libccd_MprBisectedAABBAABB);
BENCHMARK(BM_Libccd_MprBisectedAABBOBB);
BENCHMARK(BM_Libccd_MprBisectedContactAABBSphere);
BENCHMARK(BM_Libccd_MprBisectedContactAABBCapsule);
BENCHMARK(BM_Libccd_MprBisectedContactAABBAABB);
BENCHMARK(BM_Libccd_MprBisectedContactAABBOBB);

#endif

}  // namespace
