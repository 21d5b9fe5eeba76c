// The capsule sweeps and the box-triangle sweep per second, against Bullet's GJK convex cast on
// the same cases: a table of 1024 random capsules, each with a sphere, a capsule, a box, a turned
// box and a triangle near it and a motion aimed at them (about half the sweeps hit), and a box
// moving at the triangle. Each iteration takes the next case.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/core/jx_math.h"

#ifdef JX_HAVE_BULLET
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#endif

namespace {

constexpr int kCapsuleTable = 1024;  // a power of two

// One random case. A single motion serves both movers: the mover capsule is swept at five targets,
// while moverBox is swept at the triangle alone. The sphere, the box and the turned box share one
// centre, and both boxes share their half-extents.
struct CapsuleCase {
    JxCapsule mover, other;
    JxSphere sphere;
    JxAABB box, moverBox;
    JxOBB turned;
    JxTriangle triangle;
    JxVector3 motion;
};

// Each component is drawn on its own, so the point lies in a cube of half-side r, not in a ball.
// Braced initialisation evaluates left to right, which fixes the order of the three draws.
JxVector3 csbPoint(std::mt19937& g, float r) {
    std::uniform_real_distribution<float> u(-r, r);
    return {u(g), u(g), u(g), 0.0f};
}

// Built on the first call and kept for the whole run. The fixed seed gives every row the same
// cases, and CapsuleBulletCase is derived from them too. All draws come from one generator in
// sequence, so adding, removing or reordering one changes the values drawn after it and with them
// the share of hits.
const std::vector<CapsuleCase>& capsuleTable() {
    static const std::vector<CapsuleCase> cases = [] {
        std::mt19937 g(86113);
        std::uniform_real_distribution<float> radius(0.2f, 1.0f), size(0.3f, 1.2f), angle(-3.1f, 3.1f);
        std::vector<CapsuleCase> v(kCapsuleTable);
        for (CapsuleCase& c : v) {
            c.mover = {};
            c.mover.p0 = csbPoint(g, 5);
            c.mover.p1 = vecAdd(c.mover.p0, csbPoint(g, 1.5f));
            c.mover.radius = radius(g);
            c.other = {};
            c.other.p0 = csbPoint(g, 1);
            c.other.p1 = vecAdd(c.other.p0, csbPoint(g, 1.5f));
            c.other.radius = radius(g);
            const JxVector3 q = csbPoint(g, 1);
            c.sphere = {q.x, q.y, q.z, radius(g)};
            // Half-extents, not full sizes. With q.x = 0.5 and h.x = 0.8 the box spans -0.3 to 1.3
            // in x, and moverBox below gets half of that, 0.4 either side of its centre.
            const JxVector3 h = {size(g), size(g), size(g), 0};
            c.box = {vecSub(q, h), vecAdd(q, h)};
            // The moving box is centred close to the capsule's p0, because the motion is worked
            // out from p0 and has to bring the box towards the triangle as well.
            const JxVector3 mc = vecAdd(c.mover.p0, csbPoint(g, 0.5f));
            c.moverBox = {vecSub(mc, vecScale(h, 0.5f)), vecAdd(mc, vecScale(h, 0.5f))};
            const float a = angle(g), ca = std::cos(a), sa = std::sin(a);
            // A turn about the Y axis with the box's axes in the rows and its centre in the last
            // row. For a quarter turn (ca = 0, sa = 1) the first row is (0, 0, -1), so the box's X
            // axis points along world -Z.
            c.turned.frame = JxMatrix44{{{ca, 0, -sa, 0}, {0, 1, 0, 0}, {sa, 0, ca, 0}, {q.x, q.y, q.z, 1}}};
            c.turned.extent = h;
            c.triangle = {csbPoint(g, 2), csbPoint(g, 2), csbPoint(g, 2)};
            // Aims p0 at a random point near the origin, where the targets lie, and overshoots by
            // 30%, so p0 reaches that point at 1/1.3, about 0.77 of the motion. From p0.x = 4 to
            // an aim of 1 the motion is -3.9, ending at 0.1.
            c.motion = vecScale(vecSub(csbPoint(g, 1.5f), c.mover.p0), 1.3f);
        }
        return v;
    }();
    return cases;
}

// The callable is a template parameter, so the compiler can inline the sweep's wrapper into the
// loop. The table is fetched before the loop, which keeps its construction out of the timing.
template <class F>
void runCapsule(benchmark::State& state, F f) {
    const std::vector<CapsuleCase>& t = capsuleTable();
    float sum = 0.0f;
    int i = 0;
    for (auto _ : state) {
        sum += f(t[i]);
        // The mask wraps 1023 + 1 back to 0 without a division, which works only while the table
        // size is a power of two.
        i = (i + 1) & (kCapsuleTable - 1);
    }
    // Every result feeds the sum and the sum is consumed here, so the optimiser cannot drop the
    // sweeps as unused work.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_Jx_SweepCapsuleSphere(benchmark::State& s) {
    runCapsule(s, [](const CapsuleCase& c) {
        float d = 0;
        JxContact r;
        return sweepCapsuleSphere(c.mover, c.sphere, c.motion, &d, &r, nullptr) ? d : 0.0f;
    });
}
void BM_Jx_SweepCapsuleCapsule(benchmark::State& s) {
    runCapsule(s, [](const CapsuleCase& c) {
        float d = 0;
        JxContact r;
        return sweepCapsuleCapsule(c.mover, c.other, c.motion, &d, &r, nullptr) ? d : 0.0f;
    });
}
void BM_Jx_SweepCapsuleAABB(benchmark::State& s) {
    runCapsule(s, [](const CapsuleCase& c) {
        float d = 0;
        JxContact r;
        return sweepCapsuleAABB(c.mover, c.box, c.motion, &d, &r, nullptr) ? d : 0.0f;
    });
}
void BM_Jx_SweepCapsuleOBB(benchmark::State& s) {
    runCapsule(s, [](const CapsuleCase& c) {
        float d = 0;
        JxContact r;
        return sweepCapsuleOBB(c.mover, c.turned, c.motion, &d, &r, nullptr) ? d : 0.0f;
    });
}
void BM_Jx_SweepCapsuleTriangle(benchmark::State& s) {
    runCapsule(s, [](const CapsuleCase& c) {
        float d = 0;
        JxContact r;
        return sweepCapsuleTriangle(c.mover, c.triangle, c.motion, &d, &r, nullptr) ? d : 0.0f;
    });
}
// The only row that moves moverBox instead of the capsule, along the same motion.
void BM_Jx_SweepAABBTriangle(benchmark::State& s) {
    runCapsule(s, [](const CapsuleCase& c) {
        float d = 0;
        JxContact r;
        return sweepAABBTriangle(c.moverBox, c.triangle, c.motion, &d, &r, nullptr, 1e-4f, 0.001f) ? d : 0.0f;
    });
}
BENCHMARK(BM_Jx_SweepCapsuleSphere);
BENCHMARK(BM_Jx_SweepCapsuleCapsule);
BENCHMARK(BM_Jx_SweepCapsuleAABB);
BENCHMARK(BM_Jx_SweepCapsuleOBB);
BENCHMARK(BM_Jx_SweepCapsuleTriangle);
BENCHMARK(BM_Jx_SweepAABBTriangle);

#ifdef JX_HAVE_BULLET

btVector3 csbB(const JxVector3& v) { return btVector3(v.x, v.y, v.z); }

// Bullet's capsule lies along its local Y axis, centred on the origin, so this turns Y onto the
// segment's direction and puts the centre at the segment's midpoint plus the offset. For p0 =
// (0,0,0), p1 = (2,0,0) and no offset, Y turns onto X and the centre is (1,0,0). The end points
// must differ, or there is no direction to normalise.
btTransform csbCapsulePlace(const JxCapsule& c, const JxVector3& offset) {
    const JxVector3 axis = vecNormalize(vecSub(c.p1, c.p0));
    return btTransform(shortestArcQuat(btVector3(0, 1, 0), csbB(axis)),
                       csbB(vecAdd(vecScale(vecAdd(c.p0, c.p1), 0.5f), offset)));
}

// Bullet's shapes and placements of every case, built once outside the timed loops.
struct CapsuleBulletCase {
    btCapsuleShape mover, other;
    btSphereShape sphere;
    btBoxShape box, moverBox, turned;
    btTriangleShape triangle;
    btTransform from, to, otherPlace, spherePlace, boxPlace, moverBoxFrom, moverBoxTo, turnedPlace;
    // btCapsuleShape takes the distance between the two cap centres as its height, which is the
    // segment's length: a segment of 1 with radius 0.5 is 2 long overall. btBoxShape takes
    // half-extents, hence the halved differences of the corners.
    explicit CapsuleBulletCase(const CapsuleCase& c)
        : mover(c.mover.radius, vecLength(vecSub(c.mover.p1, c.mover.p0))),
          other(c.other.radius, vecLength(vecSub(c.other.p1, c.other.p0))),
          sphere(c.sphere.r),
          box(csbB(vecScale(vecSub(c.box.max, c.box.min), 0.5f))),
          moverBox(csbB(vecScale(vecSub(c.moverBox.max, c.moverBox.min), 0.5f))),
          turned(csbB(c.turned.extent)),
          triangle(csbB(c.triangle.p0), csbB(c.triangle.p1), csbB(c.triangle.p2)) {
        // Bullet's default margin would round the boxes' corners and thicken the triangle, giving
        // shapes other than those our sweeps get. The sphere and the capsules are left alone
        // because Bullet keeps their radius in the margin.
        box.setMargin(0);
        moverBox.setMargin(0);
        turned.setMargin(0);
        triangle.setMargin(0);
        from = csbCapsulePlace(c.mover, JxVector3{0, 0, 0, 0});
        // Only the position differs from the start placement, so the cast is a pure translation,
        // as in our sweeps.
        to = csbCapsulePlace(c.mover, c.motion);
        otherPlace = csbCapsulePlace(c.other, JxVector3{0, 0, 0, 0});
        spherePlace = btTransform(btQuaternion::getIdentity(), btVector3(c.sphere.x, c.sphere.y, c.sphere.z));
        boxPlace = btTransform(btQuaternion::getIdentity(), csbB(vecScale(vecAdd(c.box.min, c.box.max), 0.5f)));
        const JxVector3 mc = vecScale(vecAdd(c.moverBox.min, c.moverBox.max), 0.5f);
        moverBoxFrom = btTransform(btQuaternion::getIdentity(), csbB(mc));
        moverBoxTo = btTransform(btQuaternion::getIdentity(), csbB(vecAdd(mc, c.motion)));
        const JxMatrix44& m = c.turned.frame;
        // btMatrix3x3 takes its elements row by row and holds a body's axes in columns, while the
        // frame holds them in rows, so the 3x3 part is transposed here. Copying it straight would
        // turn the box the opposite way.
        turnedPlace = btTransform(btMatrix3x3(m.m[0][0], m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1],
                                              m.m[0][2], m.m[1][2], m.m[2][2]),
                                  btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
    }
};

// Keeps the order of capsuleTable, so index i is the same case on both sides.
const std::vector<CapsuleBulletCase>& capsuleBulletTable() {
    static const std::vector<CapsuleBulletCase> cases = [] {
        std::vector<CapsuleBulletCase> v;
        // Sized up front so that growth never has to copy the shapes already built.
        v.reserve(kCapsuleTable);
        for (const CapsuleCase& c : capsuleTable()) v.emplace_back(c);
        return v;
    }();
    return cases;
}

// The same loop as runCapsule, so the overhead around the sweep is alike in both sets of rows.
template <class F>
void runCapsuleBullet(benchmark::State& state, F f) {
    const std::vector<CapsuleBulletCase>& b = capsuleBulletTable();
    float sum = 0.0f;
    int i = 0;
    for (auto _ : state) {
        sum += f(b[i]);
        i = (i + 1) & (kCapsuleTable - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// Returns the fraction of the motion at first contact, 0.25 for a touch a quarter of the way
// along, or 0 when the cast finds none. The target stands still, so its placement is passed as
// both its start and its end.
float csbGjkCast(const btConvexShape* moving, const btTransform& from, const btTransform& to,
                 const btConvexShape* other, const btTransform& place) {
    // The solver holds the working simplex of one cast, so each call gets its own.
    btVoronoiSimplexSolver simplex;
    btGjkConvexCast cast(moving, other, &simplex);
    btConvexCast::CastResult result;
    if (!cast.calcTimeOfImpact(from, to, place, place, result)) return 0.0f;
    return result.m_fraction;
}

void BM_Bullet_GjkSweepCapsuleSphere(benchmark::State& s) {
    runCapsuleBullet(s, [](const CapsuleBulletCase& b) { return csbGjkCast(&b.mover, b.from, b.to, &b.sphere, b.spherePlace); });
}
void BM_Bullet_GjkSweepCapsuleCapsule(benchmark::State& s) {
    runCapsuleBullet(s, [](const CapsuleBulletCase& b) { return csbGjkCast(&b.mover, b.from, b.to, &b.other, b.otherPlace); });
}
void BM_Bullet_GjkSweepCapsuleAABB(benchmark::State& s) {
    runCapsuleBullet(s, [](const CapsuleBulletCase& b) { return csbGjkCast(&b.mover, b.from, b.to, &b.box, b.boxPlace); });
}
void BM_Bullet_GjkSweepCapsuleOBB(benchmark::State& s) {
    runCapsuleBullet(s, [](const CapsuleBulletCase& b) { return csbGjkCast(&b.mover, b.from, b.to, &b.turned, b.turnedPlace); });
}
void BM_Bullet_GjkSweepCapsuleTriangle(benchmark::State& s) {
    runCapsuleBullet(s, [](const CapsuleBulletCase& b) {
        // The triangle's vertices are already in world space, so its placement is the identity.
        return csbGjkCast(&b.mover, b.from, b.to, &b.triangle, btTransform::getIdentity());
    });
}
void BM_Bullet_GjkSweepAABBTriangle(benchmark::State& s) {
    runCapsuleBullet(s, [](const CapsuleBulletCase& b) {
        return csbGjkCast(&b.moverBox, b.moverBoxFrom, b.moverBoxTo, &b.triangle, btTransform::getIdentity());
    });
}
BENCHMARK(BM_Bullet_GjkSweepCapsuleSphere);
BENCHMARK(BM_Bullet_GjkSweepCapsuleCapsule);
BENCHMARK(BM_Bullet_GjkSweepCapsuleAABB);
BENCHMARK(BM_Bullet_GjkSweepCapsuleOBB);
BENCHMARK(BM_Bullet_GjkSweepCapsuleTriangle);
BENCHMARK(BM_Bullet_GjkSweepAABBTriangle);

#endif

}  // namespace
