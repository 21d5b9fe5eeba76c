// Casts and sweeps per second: the collision casts of rays and segments against spheres,
// capsules, triangles and boxes, and the sphere sweeps against spheres and capsules, on random tables
// that each iteration walks through (a different case every call), against Bullet on the same
// cases: its ray-box slab test, its triangle ray callback, its subsimplex convex cast (what its ray tests use against
// convex shapes), and its GJK and continuous convex casts for the sweeps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/sweep/box_cast.h"
#include "engine/collision/sweep/capsule_cast.h"
#include "engine/collision/sweep/sphere_cast.h"
#include "engine/collision/sweep/sphere_sweep.h"
#include "engine/collision/sweep/triangle_cast.h"
#include "engine/core/jx_math.h"

#ifdef JX_HAVE_BULLET
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btSubSimplexConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <LinearMath/btAabbUtil2.h>
#endif

namespace {

// Must stay a power of two for the index mask in run and runBullet: 1024 & 1023 wraps back to 0.
constexpr int kTable = 1024;  // a power of two; the table stays in the second-level cache

struct Case {
    JxVector3 from, dir, to;  // a ray (unit dir) and the segment from..to
    JxSphere sphere;
    JxCapsule capsule;
    JxTriangle triangle;
    JxAABB box;
    // The sweep rows' whole displacement, starting at from. It is aimed separately, so it does not
    // follow dir.
    JxVector3 motion;
};

// The bound r holds for each axis, not for the length: rv(g, 3) can be up to about 5.2 long.
JxVector3 rv(std::mt19937& g, float r) {
    std::uniform_real_distribution<float> u(-r, r);
    return {u(g), u(g), u(g), 0.0f};
}

const std::vector<Case>& table() {
    static const std::vector<Case> cases = [] {
        std::mt19937 g(8601);
        std::uniform_real_distribution<float> radius(0.2f, 1.5f);
        std::vector<Case> v(kTable);
        for (Case& c : v) {
            // The sphere, the box and both aims are placed around this point. The capsule and the
            // triangle are drawn around the origin instead, so they are hit only where they happen
            // to lie in the way.
            const JxVector3 centre = rv(g, 3);
            c.sphere = {centre.x, centre.y, centre.z, radius(g)};
            c.capsule = {};
            c.capsule.p0 = rv(g, 3);
            c.capsule.p1 = vecAdd(c.capsule.p0, rv(g, 3));
            c.capsule.radius = radius(g);
            c.triangle = {rv(g, 4), rv(g, 4), rv(g, 4)};
            const JxVector3 a = vecAdd(centre, rv(g, 1.5f)), b = vecAdd(centre, rv(g, 1.5f));
            // Sorting the two random corners axis by axis keeps min at or below max: a.x = 2 and
            // b.x = 1 give the range 1 to 2. The centre itself may lie outside the box when both
            // corners fall on the same side of it.
            c.box = {JxVector3{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), 0.0f},
                     JxVector3{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), 0.0f}};
            c.from = rv(g, 6);
            // Aimed near the shapes so about half the casts hit.
            c.dir = vecNormalize(vecSub(vecAdd(centre, rv(g, 2)), c.from));
            // The length 12 is tied to the Bullet rows, which cast from..to and multiply the
            // fraction by 12 to get a distance along the unit dir: 0.25 becomes 3. Change it here
            // and there together.
            c.to = vecAdd(c.from, vecScale(c.dir, 12));
            // The factor 1.2 lets the sweep run past its aim point, which it reaches at 1 / 1.2,
            // about 0.83 of the motion.
            c.motion = vecScale(vecSub(vecAdd(centre, rv(g, 2)), c.from), 1.2f);
        }
        return v;
    }();
    return cases;
}

template <class F>
void run(benchmark::State& state, F f) {
    const std::vector<Case>& t = table();
    float sum = 0.0f;
    int i = 0;
    for (auto _ : state) {
        sum += f(t[i]);
        i = (i + 1) & (kTable - 1);
    }
    // The sum depends on every call's result, so using it once after the loop keeps the calls from
    // being optimised away.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// [SECTION] Ours

void BM_Jx_RaySphere(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        // A miss adds 0, so t counts only after a reported hit. The other rows follow the same
        // rule.
        return castRaySphere(JxRay{c.from, c.dir}, c.sphere, &t, &r, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_RayCapsule(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        return castRayCapsule(JxRay{c.from, c.dir}, c.capsule, &t, &r, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_SegmentCapsule(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        // Runs along the same line as the ray row, but with an end 12 units out.
        return castSegmentCapsule(JxLineSegment{c.from, c.to}, c.capsule, &t, &r, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_RayTriangle(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        return castRayTriangle(JxRay{c.from, c.dir}, c.triangle, &t, &r, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_RayAABB(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        return castRayAABB(JxRay{c.from, c.dir}, c.box, &t, &r, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_SegmentAABB(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        return castSegmentAABB(JxLineSegment{c.from, c.to}, c.box, &t, &r, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_SweepSphereSphere(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        // The radius 0.5 must equal that of bulletMover, or the two libraries would sweep
        // different spheres.
        const JxSphere mover{c.from.x, c.from.y, c.from.z, 0.5f};
        return sweepSphereSphere(mover, c.sphere, c.motion, &t, &r, nullptr) ? t : 0.0f;
    });
}
void BM_Jx_SweepSphereCapsule(benchmark::State& s) {
    run(s, [](const Case& c) {
        JxContact r;
        float t = 0;
        const JxSphere mover{c.from.x, c.from.y, c.from.z, 0.5f};
        return sweepSphereCapsule(mover, c.capsule, c.motion, &t, &r, nullptr) ? t : 0.0f;
    });
}
BENCHMARK(BM_Jx_RaySphere);
BENCHMARK(BM_Jx_RayCapsule);
BENCHMARK(BM_Jx_SegmentCapsule);
BENCHMARK(BM_Jx_RayTriangle);
BENCHMARK(BM_Jx_RayAABB);
BENCHMARK(BM_Jx_SegmentAABB);
BENCHMARK(BM_Jx_SweepSphereSphere);
BENCHMARK(BM_Jx_SweepSphereCapsule);

// [SECTION] Bullet

#ifdef JX_HAVE_BULLET

btVector3 bv(const JxVector3& v) { return btVector3(v.x, v.y, v.z); }

btTransform at(const JxVector3& p) { return btTransform(btQuaternion::getIdentity(), bv(p)); }

// Bullet's shapes and placements of every case, built once outside the timed loops.
struct BulletCase {
    btSphereShape sphere;
    // The height given to btCapsuleShape is the distance between the end centres, without the
    // caps, and the shape itself always lies along y. The position and direction are therefore
    // left to capsulePlace, which the constructor body sets once it has the axis.
    btCapsuleShape capsule;
    btTransform spherePlace, capsulePlace;
    BulletCase(const Case& c)
        : sphere(c.sphere.r),
          capsule(c.capsule.radius, vecLength(vecSub(c.capsule.p1, c.capsule.p0))),
          spherePlace(at(JxVector3{c.sphere.x, c.sphere.y, c.sphere.z, 0})) {
        const JxVector3 axis = vecNormalize(vecSub(c.capsule.p1, c.capsule.p0));
        capsulePlace = btTransform(shortestArcQuat(btVector3(0, 1, 0), bv(axis)),
                                   bv(vecScale(vecAdd(c.capsule.p0, c.capsule.p1), 0.5f)));
    }
};

const std::vector<BulletCase>& bulletTable() {
    static const std::vector<BulletCase> cases = [] {
        std::vector<BulletCase> v;
        // Entries are added in the order of table(), which is what lets runBullet pair them by
        // index; the reserve avoids copying shapes while the vector grows.
        v.reserve(kTable);
        for (const Case& c : table()) v.emplace_back(c);
        return v;
    }();
    return cases;
}

template <class F>
void runBullet(benchmark::State& state, F f) {
    // Both tables are fetched here so that building them is not timed. Rows that need no prebuilt
    // shape, the triangle and the box, go through run instead.
    const std::vector<Case>& t = table();
    const std::vector<BulletCase>& b = bulletTable();
    float sum = 0.0f;
    int i = 0;
    for (auto _ : state) {
        sum += f(t[i], b[i]);
        i = (i + 1) & (kTable - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// Bullet's ray test against a convex shape: a point cast with the subsimplex convex cast.
float bulletRay(const Case& c, const btConvexShape* shape, const btTransform& place) {
    // A sphere of radius 0 is a point, so sweeping it from..to is the same as casting the segment.
    // It holds no per-case state and can be shared by all calls, while the simplex solver is
    // working memory and starts fresh each time.
    static const btSphereShape point(0.0f);
    btVoronoiSimplexSolver simplex;
    btSubsimplexConvexCast cast(&point, shape, &simplex);
    btConvexCast::CastResult result;
    // The shape gets the same placement for start and end, so only the point moves.
    if (!cast.calcTimeOfImpact(at(c.from), at(c.to), place, place, result)) return 0.0f;
    return result.m_fraction * 12.0f;
}

// The mover of the sweep rows: radius 0.5 at the ray's start.
const btSphereShape& bulletMover() {
    static const btSphereShape mover(0.5f);
    return mover;
}

float bulletGjkSweep(const Case& c, const btConvexShape* other, const btTransform& place) {
    btVoronoiSimplexSolver simplex;
    btGjkConvexCast cast(&bulletMover(), other, &simplex);
    btConvexCast::CastResult result;
    if (!cast.calcTimeOfImpact(at(c.from), at(vecAdd(c.from, c.motion)), place, place, result)) return 0.0f;
    // Left as a fraction of the motion, without the 12 of the ray rows, because the motion's
    // length differs from case to case.
    return result.m_fraction;
}

float bulletContinuousSweep(const Case& c, const btConvexShape* other, const btTransform& place) {
    btVoronoiSimplexSolver simplex;
    // The continuous cast also takes a penetration depth solver, which the GJK cast above does
    // without; otherwise both sweep the same mover along the same path.
    btGjkEpaPenetrationDepthSolver depth;
    btContinuousConvexCollision cast(&bulletMover(), other, &simplex, &depth);
    btConvexCast::CastResult result;
    if (!cast.calcTimeOfImpact(at(c.from), at(vecAdd(c.from, c.motion)), place, place, result)) return 0.0f;
    return result.m_fraction;
}

// The triangle ray callback reports the nearest hit's fraction.
struct NearestHit : btTriangleRaycastCallback {
    NearestHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    // Bullet calls this only for a hit nearer than the current m_hitFraction, which starts at 1,
    // and stores the returned value as the new limit. Returning the fraction is what makes later,
    // farther triangles drop out.
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        m_hitFraction = fraction;
        return fraction;
    }
};

void BM_Bullet_RaySphere(benchmark::State& s) {
    runBullet(s, [](const Case& c, const BulletCase& b) { return bulletRay(c, &b.sphere, b.spherePlace); });
}
void BM_Bullet_RayCapsule(benchmark::State& s) {
    runBullet(s, [](const Case& c, const BulletCase& b) { return bulletRay(c, &b.capsule, b.capsulePlace); });
}
void BM_Bullet_RayTriangle(benchmark::State& s) {
    run(s, [](const Case& c) {
        NearestHit hit(bv(c.from), bv(c.to));
        btVector3 corners[3] = {bv(c.triangle.p0), bv(c.triangle.p1), bv(c.triangle.p2)};
        hit.processTriangle(corners, 0, 0);
        // A value still at 1 means that no hit was reported, which counts as 0 like the other
        // misses.
        return hit.m_hitFraction < 1 ? hit.m_hitFraction * 12.0f : 0.0f;
    });
}
// Bullet's slab test of a ray segment against a box, with the hit normal.
void BM_Bullet_RayAABB(benchmark::State& s) {
    run(s, [](const Case& c) {
        // Goes in as the far limit and comes out as the entry fraction, so it has to be 1 before
        // each call to cover the whole segment. A segment that starts inside the box enters at 0.
        btScalar param = 1;
        btVector3 normal;
        return btRayAabb(bv(c.from), bv(c.to), bv(c.box.min), bv(c.box.max), param, normal) ? param * 12.0f : 0.0f;
    });
}
void BM_Bullet_GjkSweepSphereSphere(benchmark::State& s) {
    runBullet(s, [](const Case& c, const BulletCase& b) { return bulletGjkSweep(c, &b.sphere, b.spherePlace); });
}
void BM_Bullet_GjkSweepSphereCapsule(benchmark::State& s) {
    runBullet(s, [](const Case& c, const BulletCase& b) { return bulletGjkSweep(c, &b.capsule, b.capsulePlace); });
}
void BM_Bullet_ContinuousSweepSphereSphere(benchmark::State& s) {
    runBullet(s, [](const Case& c, const BulletCase& b) { return bulletContinuousSweep(c, &b.sphere, b.spherePlace); });
}
void BM_Bullet_ContinuousSweepSphereCapsule(benchmark::State& s) {
    runBullet(s,
              [](const Case& c, const BulletCase& b) { return bulletContinuousSweep(c, &b.capsule, b.capsulePlace); });
}
BENCHMARK(BM_Bullet_RaySphere);
BENCHMARK(BM_Bullet_RayCapsule);
BENCHMARK(BM_Bullet_RayTriangle);
BENCHMARK(BM_Bullet_RayAABB);
BENCHMARK(BM_Bullet_GjkSweepSphereSphere);
BENCHMARK(BM_Bullet_GjkSweepSphereCapsule);
BENCHMARK(BM_Bullet_ContinuousSweepSphereSphere);
BENCHMARK(BM_Bullet_ContinuousSweepSphereCapsule);

#endif

}  // namespace

// Stands outside the unnamed namespace because it defines the program's main, which must be a
// global function. It runs every benchmark registered in the linked program, so the rows of
// bench/collision_pushout_rows.cpp, which has no main, can join by being linked in; a second
// BENCHMARK_MAIN would clash.
BENCHMARK_MAIN();
