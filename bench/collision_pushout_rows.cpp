// The sweep benchmark's push-out and both-moving rows: push-outs of overlapping spheres and
// capsules out of spheres, capsules and both box kinds, and the sweeps of two moving spheres
// and capsules, on a random table that each iteration walks through (a different pair every
// call), against Bullet's continuous convex collision doing the same sweeps: the pushed shape
// cast from its start far out back along the push, and the two moving shapes cast with both
// their motions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/sweep/push_out_contacts.h"
#include "engine/collision/sweep/sweep_both.h"
#include "engine/core/jx_math.h"

#ifdef JX_HAVE_BULLET
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#endif

namespace {

// The runners wrap their index with a mask of kPoTable - 1, which needs a power of two: (1023 + 1)
// & 1023 = 0. With 1000, the mask 999 would send 8 back to 0 and only eight cases would ever run.
constexpr int kPoTable = 1024;  // a power of two; the table stays in the second-level cache

// One pair of every kind, overlapping, and two motions aimed to meet.
struct PoCase {
    // The second sphere is stored at its moved-out place, so the push-out row takes its partner
    // from poPushed. The second capsule is kept twice: otherCapsule close by for push-outs,
    // apartCapsule shifted for sweeps.
    JxSphere sphere, other;
    JxCapsule capsule, otherCapsule, apartCapsule;
    JxAABB box;
    JxOBB obb;
    // Whole displacements over one sweep, not unit directions: motion belongs to sphere and
    // capsule, otherMotion to other and apartCapsule.
    JxVector3 motion, otherMotion;
};

JxVector3 poRandom(std::mt19937& g, float r) {
    std::uniform_real_distribution<float> u(-r, r);
    return {u(g), u(g), u(g), 0.0f};
}

// Keeps only points inside the unit ball, because scaling every point of the cube to length 1
// would favour its corners. (0.8, 0.8, 0) has length 1.13 and is drawn again; (0.3, 0, 0.4) has
// length 0.5 and becomes (0.6, 0, 0.8). The lower bound keeps 1 / l under 10.
JxVector3 poUnit(std::mt19937& g) {
    for (;;) {
        const JxVector3 v = poRandom(g, 1);
        const float l = vecLength(v);
        if (l > 0.1f && l <= 1) return vecScale(v, 1 / l);
    }
}

// The midpoint is at through, and dir must be a unit vector for len to be the distance between the
// end centres. The caps come on top: len 2 with r 0.5 is 3 from tip to tip.
JxCapsule poCapsule(const JxVector3& through, const JxVector3& dir, float len, float r) {
    JxCapsule c{};
    c.p0 = vecSub(through, vecScale(dir, 0.5f * len));
    c.p1 = vecAdd(through, vecScale(dir, 0.5f * len));
    c.radius = r;
    return c;
}

// Built on the first call and kept for the rest of the program, so returned references stay valid.
// One generator with a fixed seed feeds every value, so adding or moving a draw changes the cases
// after it.
const std::vector<PoCase>& poTable() {
    static const std::vector<PoCase> cases = [] {
        std::mt19937 g(8602);
        std::uniform_real_distribution<float> radius(0.2f, 1.0f), unit(0, 1), size(0.3f, 1.5f), angle(-3.1f, 3.1f);
        std::vector<PoCase> v(kPoTable);
        for (PoCase& c : v) {
            const JxVector3 centre = poRandom(g, 3);
            c.sphere = {centre.x, centre.y, centre.z, radius(g)};
            // Everything else overlaps the sphere's centre region.
            const JxVector3 near = vecAdd(centre, vecScale(poUnit(g), unit(g) * c.sphere.r));
            c.other = {near.x, near.y, near.z, radius(g)};
            // The midpoint is half a sphere radius from the centre, hence inside the sphere, so
            // the two overlap whatever direction, length and radius are drawn.
            c.capsule = poCapsule(vecAdd(centre, vecScale(poUnit(g), 0.5f * c.sphere.r)), poUnit(g), 2 * size(g),
                                  radius(g));
            c.otherCapsule = poCapsule(vecAdd(centre, vecScale(poUnit(g), 0.5f * c.sphere.r)), poUnit(g), 2 * size(g),
                                       radius(g));
            const JxVector3 e = {size(g), size(g), size(g), 0.0f};
            // Both boxes at least touch the sphere. In the worst case the box centre is 0.5 away
            // along a box axis with half extent 0.3, which leaves 0.2 to the sphere's centre, and
            // the smallest radius is 0.2.
            const JxVector3 at = vecAdd(centre, vecScale(poUnit(g), 0.5f));
            c.box = {vecSub(at, e), vecAdd(at, e)};
            c.obb = {};
            const float a = angle(g), cs = std::cos(a), sn = std::sin(a);
            c.obb.frame = JxMatrix44::identity();
            // Rows 0 to 2 of the frame are the box axes and row 3 is its centre. At a quarter
            // turn, cs = 0 and sn = 1, local x points along (0, 0, -1) and local z along (1, 0,
            // 0); y stays as it was.
            c.obb.frame.m[0][0] = cs, c.obb.frame.m[0][2] = -sn, c.obb.frame.m[2][0] = sn, c.obb.frame.m[2][2] = cs;
            c.obb.frame.m[3][0] = at.x, c.obb.frame.m[3][1] = at.y, c.obb.frame.m[3][2] = at.z;
            c.obb.extent = e;
            // Motions toward a meeting point between the two; about half the pairs meet.
            const JxVector3 meet = vecAdd(vecScale(vecAdd(centre, near), 0.5f), poRandom(g, 2));
            // The factor 1.5 carries the mover past its goal: the sphere's centre is at meet after
            // two thirds of the sweep.
            c.motion = vecScale(vecSub(meet, centre), 1.5f);
            c.otherMotion = vecScale(vecSub(meet, vecAdd(near, poRandom(g, 3))), 1.5f);
            // Start the moving pairs apart: the second sphere and capsule 4 further out.
            const JxVector3 out = vecScale(poUnit(g), 4);
            // This surely separates the spheres: near is at most 1 from centre, so the centres end
            // up at least 4 - 1 = 3 apart, while the radii add up to at most 2.
            c.other = {c.other.x + out.x, c.other.y + out.y, c.other.z + out.z, c.other.r};
            c.apartCapsule = c.otherCapsule;
            c.apartCapsule.p0 = vecAdd(c.otherCapsule.p0, out);
            c.apartCapsule.p1 = vecAdd(c.otherCapsule.p1, out);
        }
        return v;
    }();
    return cases;
}

template <class F>
void poRun(benchmark::State& state, F f) {
    // Fetched before the loop, because the first call builds the table and that must stay out of
    // the timing.
    const std::vector<PoCase>& t = poTable();
    float sum = 0.0f;
    int i = 0;
    for (auto _ : state) {
        sum += f(t[i]);
        i = (i + 1) & (kPoTable - 1);
    }
    // Each result feeds the sum, so using it once here keeps the compiler from dropping the calls,
    // at no cost inside the loop.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// The overlapping sphere of a case (the table's second sphere sits 4 out for the sweeps).
JxSphere poPushed(const PoCase& c) {
    // The shift is sqrt(0.09 + 0.04), about 0.36 long, and the two equal radii add up to at least
    // 0.4, so the pair overlaps in every case, by about 0.04 at r = 0.2 and 1.64 at r = 1.
    return {c.sphere.x + 0.3f, c.sphere.y + 0.2f, c.sphere.z, c.sphere.r};
}

// [SECTION] Ours

void BM_Jx_PushOutSphereSphere(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        JxContact r;
        pushOutSphereSphere(c.sphere, poPushed(c), nullptr, &r);
        return r.separation;
    });
}
void BM_Jx_PushOutCapsuleSphere(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        JxContact r;
        pushOutCapsuleSphere(c.capsule, c.sphere, nullptr, &r);
        return r.separation;
    });
}
void BM_Jx_PushOutAABBSphere(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        JxContact r;
        pushOutAABBSphere(c.box, c.sphere, nullptr, &r);
        return r.separation;
    });
}
void BM_Jx_PushOutOBBSphere(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        JxContact r;
        pushOutOBBSphere(c.obb, c.sphere, nullptr, &r);
        return r.separation;
    });
}
void BM_Jx_PushOutAABBCapsule(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        JxContact r;
        // With a box and a capsule, the capsule comes first and the contact goes in the third
        // argument, not the fourth as in the rows above.
        pushOutAABBCapsule(c.capsule, c.box, &r, nullptr);
        return r.separation;
    });
}
void BM_Jx_PushOutOBBCapsule(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        JxContact r;
        pushOutOBBCapsule(c.capsule, c.obb, &r, nullptr);
        return r.separation;
    });
}
void BM_Jx_PushOutCapsuleCapsule(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        JxContact r;
        pushOutCapsuleCapsule(c.capsule, c.otherCapsule, nullptr, &r);
        return r.separation;
    });
}
void BM_Jx_SweepBothSphereSphere(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        float t = 0;
        return sweepBothSphereSphere(c.sphere, c.other, c.motion, c.otherMotion, &t, nullptr, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_SweepBothSphereCapsule(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        float t = 0;
        // The sphere is the case's second one, so it takes otherMotion and the capsule takes
        // motion. The next row sweeps the same pair with the arguments swapped.
        return sweepBothSphereCapsule(c.other, c.capsule, c.otherMotion, c.motion, &t, nullptr, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_SweepBothCapsuleSphere(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        float t = 0;
        return sweepBothCapsuleSphere(c.capsule, c.other, c.motion, c.otherMotion, &t, nullptr, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_SweepBothCapsuleCapsule(benchmark::State& s) {
    poRun(s, [](const PoCase& c) {
        float t = 0;
        return sweepBothCapsuleCapsule(c.capsule, c.apartCapsule, c.motion, c.otherMotion, &t, nullptr, nullptr) ? t
                                                                                                                 : 0.0f;
    });
}
BENCHMARK(BM_Jx_PushOutSphereSphere);
BENCHMARK(BM_Jx_PushOutCapsuleSphere);
BENCHMARK(BM_Jx_PushOutAABBSphere);
BENCHMARK(BM_Jx_PushOutOBBSphere);
BENCHMARK(BM_Jx_PushOutAABBCapsule);
BENCHMARK(BM_Jx_PushOutOBBCapsule);
BENCHMARK(BM_Jx_PushOutCapsuleCapsule);
BENCHMARK(BM_Jx_SweepBothSphereSphere);
BENCHMARK(BM_Jx_SweepBothSphereCapsule);
BENCHMARK(BM_Jx_SweepBothCapsuleSphere);
BENCHMARK(BM_Jx_SweepBothCapsuleCapsule);

// [SECTION] Bullet

#ifdef JX_HAVE_BULLET

btVector3 poBv(const JxVector3& v) { return btVector3(v.x, v.y, v.z); }

btTransform poAt(const JxVector3& p) { return btTransform(btQuaternion::getIdentity(), poBv(p)); }

// Bullet's capsule lies along its local y axis, centred on the origin, so y is turned onto the
// axis and the origin moved to the midpoint. Ends (0, 0, 0) and (2, 0, 0) turn y onto x and put
// the origin at (1, 0, 0). The ends must differ, or there is no axis to normalise.
btTransform poCapsulePlace(const JxCapsule& c) {
    const JxVector3 axis = vecNormalize(vecSub(c.p1, c.p0));
    return btTransform(shortestArcQuat(btVector3(0, 1, 0), poBv(axis)), poBv(vecScale(vecAdd(c.p0, c.p1), 0.5f)));
}

// Bullet's shapes, placements and the push-outs' sweep starts of every case, built once
// outside the timed loops.
struct PoBulletCase {
    btSphereShape sphere, other;
    btCapsuleShape capsule, otherCapsule;
    btBoxShape box;
    btTransform capsulePlace, otherCapsulePlace, apartCapsulePlace, boxPlace, obbPlace;
    JxVector3 way;  // a horizontal way out, for the push-outs' casts back
    explicit PoBulletCase(const PoCase& c)
        : sphere(c.sphere.r),
          other(c.other.r),
          capsule(c.capsule.radius, vecLength(vecSub(c.capsule.p1, c.capsule.p0))),
          otherCapsule(c.otherCapsule.radius, vecLength(vecSub(c.otherCapsule.p1, c.otherCapsule.p0))),
          box(poBv(c.obb.extent)),
          capsulePlace(poCapsulePlace(c.capsule)),
          otherCapsulePlace(poCapsulePlace(c.otherCapsule)),
          apartCapsulePlace(poCapsulePlace(c.apartCapsule)),
          boxPlace(poAt(vecScale(vecAdd(c.box.min, c.box.max), 0.5f))) {
        btMatrix3x3 basis;
        // Bullet's matrices act on column vectors, so its box axes are columns where the frame has
        // rows. Without the swapped indices the box would be turned by -a: the -sn at m[0][2]
        // belongs in basis[2][0].
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) basis[i][k] = c.obb.frame.m[k][i];
        obbPlace = btTransform(basis, btVector3(c.obb.frame.m[3][0], c.obb.frame.m[3][1], c.obb.frame.m[3][2]));
        // Points from the box's lowest corner toward the sphere's centre with y dropped: a
        // difference of (0.6, 1, 0.8) gives (0.6, 0, 0.8). All push-back rows share it, even those
        // without a box.
        way = vecNormalize(JxVector3{c.sphere.x - c.box.min.x, 0, c.sphere.z - c.box.min.z, 0});
    }
};

const std::vector<PoBulletCase>& poBulletTable() {
    static const std::vector<PoBulletCase> cases = [] {
        std::vector<PoBulletCase> v;
        // Reserving first means no entry is copied by a growing vector. Entry i comes from entry i
        // of poTable, so poRunBullet can use one index for both.
        v.reserve(kPoTable);
        for (const PoCase& c : poTable()) v.emplace_back(c);
        return v;
    }();
    return cases;
}

template <class F>
void poRunBullet(benchmark::State& state, F f) {
    const std::vector<PoCase>& t = poTable();
    const std::vector<PoBulletCase>& b = poBulletTable();
    float sum = 0.0f;
    int i = 0;
    for (auto _ : state) {
        sum += f(t[i], b[i]);
        i = (i + 1) & (kPoTable - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// Time of impact of `mover` going from..to against `other` going otherFrom..otherTo.
float poBulletCast(const btConvexShape* mover, const btTransform& from, const btTransform& to,
                   const btConvexShape* other, const btTransform& otherFrom, const btTransform& otherTo) {
    // The cast keeps pointers to both solvers, so they must outlive it. They are made anew for
    // each call, inside the timed work.
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    btContinuousConvexCollision cast(mover, other, &simplex, &depth);
    btConvexCast::CastResult result;
    if (!cast.calcTimeOfImpact(from, to, otherFrom, otherTo, result)) return 0.0f;
    return result.m_fraction;
}

// The push-outs' work in Bullet: the pushed shape cast back from 8 out along the way.
float poBulletPushBack(const btConvexShape* mover, const btTransform& place, const JxVector3& way,
                       const btConvexShape* fixed, const btTransform& fixedPlace) {
    btTransform from = place, to = place;
    // The path is 16 long with the overlapping place in its middle. Starting 8 out clears the
    // largest pair: a capsule reaches 1.5 + 1 = 2.5, a box about 2.6, and their middles are at
    // most 1 apart, 6.1 in all. Two unit spheres at one place would touch 2 out, at fraction (8 -
    // 2) / 16 = 0.375.
    from.setOrigin(place.getOrigin() + poBv(vecScale(way, 8)));
    to.setOrigin(place.getOrigin() - poBv(vecScale(way, 8)));
    return poBulletCast(mover, from, to, fixed, fixedPlace, fixedPlace);
}

void BM_Bullet_PushBackSphereSphere(benchmark::State& s) {
    poRunBullet(s, [](const PoCase& c, const PoBulletCase& b) {
        const JxSphere p = poPushed(c);
        // The pushed sphere has the fixed one's radius, so one shape serves both sides and just
        // the placements differ.
        return poBulletPushBack(&b.sphere, poAt({p.x, p.y, p.z, 0}), b.way, &b.sphere,
                                poAt({c.sphere.x, c.sphere.y, c.sphere.z, 0}));
    });
}
void BM_Bullet_PushBackCapsuleSphere(benchmark::State& s) {
    poRunBullet(s, [](const PoCase& c, const PoBulletCase& b) {
        return poBulletPushBack(&b.sphere, poAt({c.sphere.x, c.sphere.y, c.sphere.z, 0}), b.way, &b.capsule,
                                b.capsulePlace);
    });
}
void BM_Bullet_PushBackOBBSphere(benchmark::State& s) {
    poRunBullet(s, [](const PoCase& c, const PoBulletCase& b) {
        return poBulletPushBack(&b.sphere, poAt({c.sphere.x, c.sphere.y, c.sphere.z, 0}), b.way, &b.box, b.obbPlace);
    });
}
void BM_Bullet_PushBackOBBCapsule(benchmark::State& s) {
    poRunBullet(s, [](const PoCase&, const PoBulletCase& b) {
        return poBulletPushBack(&b.capsule, b.capsulePlace, b.way, &b.box, b.obbPlace);
    });
}
void BM_Bullet_PushBackCapsuleCapsule(benchmark::State& s) {
    poRunBullet(s, [](const PoCase&, const PoBulletCase& b) {
        return poBulletPushBack(&b.otherCapsule, b.otherCapsulePlace, b.way, &b.capsule, b.capsulePlace);
    });
}
void BM_Bullet_BothMovingSphereSphere(benchmark::State& s) {
    poRunBullet(s, [](const PoCase& c, const PoBulletCase& b) {
        const JxVector3 a{c.sphere.x, c.sphere.y, c.sphere.z, 0}, o{c.other.x, c.other.y, c.other.z, 0};
        return poBulletCast(&b.sphere, poAt(a), poAt(vecAdd(a, c.motion)), &b.other, poAt(o),
                            poAt(vecAdd(o, c.otherMotion)));
    });
}
void BM_Bullet_BothMovingSphereCapsule(benchmark::State& s) {
    poRunBullet(s, [](const PoCase& c, const PoBulletCase& b) {
        const JxVector3 o{c.other.x, c.other.y, c.other.z, 0};
        // Copying the start placement keeps its rotation, so the capsule only slides; another
        // rotation at the end would make Bullet sweep a turn too.
        btTransform to = b.capsulePlace;
        to.setOrigin(to.getOrigin() + poBv(c.motion));
        return poBulletCast(&b.other, poAt(o), poAt(vecAdd(o, c.otherMotion)), &b.capsule, b.capsulePlace, to);
    });
}
void BM_Bullet_BothMovingCapsuleCapsule(benchmark::State& s) {
    poRunBullet(s, [](const PoCase& c, const PoBulletCase& b) {
        btTransform to = b.capsulePlace, otherTo = b.apartCapsulePlace;
        to.setOrigin(to.getOrigin() + poBv(c.motion));
        otherTo.setOrigin(otherTo.getOrigin() + poBv(c.otherMotion));
        return poBulletCast(&b.capsule, b.capsulePlace, to, &b.otherCapsule, b.apartCapsulePlace, otherTo);
    });
}
BENCHMARK(BM_Bullet_PushBackSphereSphere);
BENCHMARK(BM_Bullet_PushBackCapsuleSphere);
BENCHMARK(BM_Bullet_PushBackOBBSphere);
BENCHMARK(BM_Bullet_PushBackOBBCapsule);
BENCHMARK(BM_Bullet_PushBackCapsuleCapsule);
BENCHMARK(BM_Bullet_BothMovingSphereSphere);
BENCHMARK(BM_Bullet_BothMovingSphereCapsule);
BENCHMARK(BM_Bullet_BothMovingCapsuleCapsule);

#endif

}  // namespace
