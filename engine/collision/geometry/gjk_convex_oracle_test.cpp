// The GJK contact and sweeps of shape objects against libccd's GJK/EPA and MPR penetration, the
// Flexible Collision Library's distance and Bullet's GJK convex cast, on random pairs of
// spheres, boxes (axis-aligned and turned), capsules and cylinders.
//
// Every Minkowski vertex of ours is pushed 0.08 along its search direction, and the shapes
// touch below a squared GJK distance of 0.002: pairs closer than 0.08 + sqrt(0.002) count as
// touching, and a sweep stops when the moving shape comes within 0.08 (less the threshold's
// slack) of the other. The oracles see the shapes as they are; the cast's oracle sees the mover
// grown by a ball of 0.08, which is what the push makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include <ccd/ccd.h>
#include <fcl/narrowphase/distance.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "engine/collision/geometry/gjk_solver.h"

namespace {

constexpr double kGcoTouchGap = 0.08 + 0.044721359549995794;  // push + sqrt(touch threshold)
constexpr double kGcoDegree = 3.14159265358979 / 180.0;

enum GcoKind { kGcoSphere, kGcoAABB, kGcoOBB, kGcoCapsule, kGcoCylinder, kGcoKinds };
const char* const kGcoKindNames[kGcoKinds] = {"sphere", "box", "turned box", "capsule", "cylinder"};

using V3 = Eigen::Vector3d;

// One shape three ways: ours, a double-precision support for libccd and the two libraries'
// shapes, all from the same float values.
struct GcoShape {
    GcoKind kind = kGcoSphere;
    V3 c = V3::Zero();                        // centre
    Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();  // columns: the box axes; column 1 the axis of a capsule or cylinder
    V3 e = V3::Zero();                        // box half extents
    double r = 0;                             // radius
    double half = 0;                          // half length of a capsule's or cylinder's axis
    JxGeomSphere sphere;
    JxGeomAABB aabb;
    JxGeomOBB obb;
    JxGeomCapsule capsule;
    JxGeomCylinder cylinder;

    const JxGeomConvex& mine() const {
        switch (kind) {
        case kGcoSphere: return sphere;
        case kGcoAABB: return aabb;
        case kGcoOBB: return obb;
        case kGcoCapsule: return capsule;
        default: return cylinder;
        }
    }
    V3 end(double s) const { return c + s * half * axes.col(1); }

    V3 support(const V3& d) const {
        const double len = d.norm();
        const V3 u = len > 0 ? V3(d / len) : V3(1, 0, 0);
        switch (kind) {
        case kGcoSphere: return c + r * u;
        case kGcoAABB:
        case kGcoOBB: {
            V3 p = c;
            for (int k = 0; k < 3; ++k) p += (axes.col(k).dot(d) > 0 ? 1.0 : -1.0) * e[k] * axes.col(k);
            return p;
        }
        case kGcoCapsule: return end(axes.col(1).dot(d) > 0 ? 1 : -1) + r * u;
        default: {
            const V3 a = axes.col(1);
            V3 radial = d - a * a.dot(d);
            const double rl = radial.norm();
            if (rl > 1e-12) radial /= rl;
            else radial = V3::Zero();
            return end(a.dot(d) > 0 ? 1 : -1) + r * radial;
        }
        }
    }

    std::shared_ptr<fcl::CollisionGeometryd> fclShape(double grow = 0) const {
        switch (kind) {
        case kGcoSphere: return std::make_shared<fcl::Sphered>(r + grow);
        case kGcoAABB:
        case kGcoOBB: return std::make_shared<fcl::Boxd>(2.0 * (e + V3::Constant(grow)));
        case kGcoCapsule: return std::make_shared<fcl::Capsuled>(r + grow, 2.0 * half);
        default: return std::make_shared<fcl::Cylinderd>(r + grow, 2.0 * half + 2 * grow);
        }
    }
    // The library's capsules and cylinders run along their local z, ours along column 1.
    fcl::Transform3d fclPlace(const V3& offset = V3::Zero()) const {
        fcl::Transform3d t = fcl::Transform3d::Identity();
        t.translation() = c + offset;
        if (kind == kGcoCapsule || kind == kGcoCylinder) {
            Eigen::Matrix3d m;
            m.col(0) = axes.col(2);
            m.col(1) = axes.col(0);
            m.col(2) = axes.col(1);
            t.linear() = m;
        } else {
            t.linear() = axes;
        }
        return t;
    }

    // Bullet's shape grown by a ball of `grow` (boxes and cylinders through their margin),
    // placed by the transform below (capsules and cylinders along local y, as ours).
    std::unique_ptr<btConvexShape> bulletShape(double grow) const {
        std::unique_ptr<btConvexShape> s;
        switch (kind) {
        case kGcoSphere: s = std::make_unique<btSphereShape>(btScalar(r + grow)); break;
        case kGcoAABB:
        case kGcoOBB: {
            auto box = std::make_unique<btBoxShape>(btVector3(e.x() + grow, e.y() + grow, e.z() + grow));
            box->setMargin(btScalar(grow));
            s = std::move(box);
            break;
        }
        case kGcoCapsule: s = std::make_unique<btCapsuleShape>(btScalar(r + grow), btScalar(2.0 * half)); break;
        default: {
            auto cyl = std::make_unique<btCylinderShape>(btVector3(r + grow, half + grow, r + grow));
            cyl->setMargin(btScalar(grow));
            s = std::move(cyl);
            break;
        }
        }
        return s;
    }
    btTransform bulletPlace(const V3& offset) const {
        btMatrix3x3 m(axes(0, 0), axes(0, 1), axes(0, 2), axes(1, 0), axes(1, 1), axes(1, 2), axes(2, 0), axes(2, 1),
                      axes(2, 2));
        const V3 p = c + offset;
        return btTransform(m, btVector3(p.x(), p.y(), p.z()));
    }
};

JxVector3 gcoF(const V3& v) {
    return JxVector3{float(v.x()), float(v.y()), float(v.z()), 0};
}
V3 gcoD(const JxVector3& v) {
    return V3(v.x, v.y, v.z);
}

// A random turn, rounded to floats.
Eigen::Matrix3d gcoTurn(std::mt19937& rng) {
    std::normal_distribution<double> g(0.0, 1.0);
    Eigen::Quaterniond q(g(rng), g(rng), g(rng), g(rng));
    q.normalize();
    Eigen::Matrix3d m = q.toRotationMatrix();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) m(i, k) = double(float(m(i, k)));
    return m;
}

// Builds the kind's shape about c; every value is rounded to float first so that all three
// views see the same shape.
void gcoBuild(GcoShape& s, GcoKind kind, std::mt19937& rng, const V3& centre) {
    std::uniform_real_distribution<double> size(0.1, 0.8);
    std::uniform_real_distribution<double> length(0.05, 0.9);
    s.kind = kind;
    s.c = gcoD(gcoF(centre));
    s.axes = kind == kGcoAABB ? Eigen::Matrix3d::Identity() : gcoTurn(rng);
    switch (kind) {
    case kGcoSphere:
        s.r = float(size(rng));
        s.sphere.mSphere = {float(s.c.x()), float(s.c.y()), float(s.c.z()), float(s.r)};
        break;
    case kGcoAABB: {
        s.e = gcoD(gcoF(V3(size(rng), size(rng), size(rng))));
        JxAABB box{};
        box.min = gcoF(s.c - s.e);
        box.max = gcoF(s.c + s.e);
        s.aabb = JxGeomAABB(box);
        // The box as stored: centre and extents from its rounded corners.
        s.c = 0.5 * (gcoD(box.min) + gcoD(box.max));
        s.e = 0.5 * (gcoD(box.max) - gcoD(box.min));
        break;
    }
    case kGcoOBB:
        s.e = gcoD(gcoF(V3(size(rng), size(rng), size(rng))));
        s.obb.mOBB.frame = JxMatrix44::identity();
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k) s.obb.mOBB.frame.m[row][k] = float(s.axes(k, row));
        s.obb.mOBB.frame.m[3][0] = float(s.c.x());
        s.obb.mOBB.frame.m[3][1] = float(s.c.y());
        s.obb.mOBB.frame.m[3][2] = float(s.c.z());
        s.obb.mOBB.extent = gcoF(s.e);
        break;
    case kGcoCapsule:
    case kGcoCylinder: {
        s.r = float(0.7 * size(rng));
        s.half = float(length(rng));
        const V3 a = s.axes.col(1);
        JxCapsule& rec = kind == kGcoCapsule ? s.capsule.mCapsule : s.cylinder.mCylinder;
        rec.p0 = gcoF(s.c - s.half * a);
        rec.p1 = gcoF(s.c + s.half * a);
        rec.radius = float(s.r);
        // The stored ends define the shape: centre, axis and half length from them.
        const V3 p0 = gcoD(rec.p0);
        const V3 p1 = gcoD(rec.p1);
        s.c = 0.5 * (p0 + p1);
        s.half = 0.5 * (p1 - p0).norm();
        const V3 axis = (p1 - p0).normalized();
        // Complete the axis to a right-handed frame, the axis in column 1.
        const V3 side = axis.unitOrthogonal();
        s.axes.col(1) = axis;
        s.axes.col(2) = side;
        s.axes.col(0) = axis.cross(side);
        break;
    }
    default: break;
    }
}

// Moves the shape (ours by its translate operation, in floats) and takes the centre back from
// the moved record.
void gcoMove(GcoShape& s, const V3& offset) {
    const_cast<JxGeomConvex&>(s.mine()).translate(gcoF(offset));
    JxVector3 c;
    s.mine().getCenter(&c);
    s.c = gcoD(c);
}

void gcoCcdSupport(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const auto* s = static_cast<const GcoShape*>(obj);
    const V3 p = s->support(V3(dir->v[0], dir->v[1], dir->v[2]));
    out->v[0] = p.x();
    out->v[1] = p.y();
    out->v[2] = p.z();
}

void gcoCcdCenter(const void* obj, ccd_vec3_t* out) {
    const auto* s = static_cast<const GcoShape*>(obj);
    out->v[0] = s->c.x();
    out->v[1] = s->c.y();
    out->v[2] = s->c.z();
}

ccd_t gcoCcd() {
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.support1 = gcoCcdSupport;
    ccd.support2 = gcoCcdSupport;
    ccd.center1 = gcoCcdCenter;
    ccd.center2 = gcoCcdCenter;
    ccd.max_iterations = 500;
    ccd.epa_tolerance = 1e-6;
    ccd.mpr_tolerance = 1e-6;
    return ccd;
}

// The library's distance of A moved by `offset` and B, with the nearest points (world frame).
double gcoDistance(const GcoShape& a, const GcoShape& b, const V3& offset, V3* pa = nullptr, V3* pb = nullptr,
                   double grow = 0) {
    fcl::DistanceRequestd request(pa != nullptr);
    fcl::DistanceResultd result;
    fcl::distance(a.fclShape(grow).get(), a.fclPlace(offset), b.fclShape().get(), b.fclPlace(), request, result);
    if (pa) *pa = result.nearest_points[0];
    if (pb) *pb = result.nearest_points[1];
    return result.min_distance;
}

double gcoAngle(const V3& a, const V3& b) {
    return std::acos(std::clamp(a.normalized().dot(b.normalized()), -1.0, 1.0)) / kGcoDegree;
}

struct GcoPairSource {
    std::mt19937 rng;
    std::uniform_real_distribution<double> place{-1.0, 1.0};
    std::uniform_int_distribution<int> kind{0, kGcoKinds - 1};
    explicit GcoPairSource(uint32_t seed) : rng(seed) {}
    void next(GcoShape& a, GcoShape& b) {
        gcoBuild(a, GcoKind(kind(rng)), rng, V3(place(rng), place(rng), place(rng)));
        gcoBuild(b, GcoKind(kind(rng)), rng, V3(place(rng), place(rng), place(rng)));
    }
};

// [SECTION] Static contact

struct GcoContactTally {
    int apart = 0, apartAgree = 0, apartNormal = 0, apartFlag = 0;
    int overlap = 0, overlapSolved = 0, epaDepth = 0, epaNormal = 0, mprDepth = 0, mprNormal = 0;
    int band = 0, bandSolved = 0, bandGap = 0;
    int epaNormalOrEqual = 0;
    int unsolvedBy[5] = {0, 0, 0, 0, 0};
    int invariant = 0;
    double worstApart = 0;

};

TEST(GjkConvexOracle, ContactsAgreeWithLibccdAndTheDistance) {
    GcoPairSource source(8501);
    const ccd_t ccd = gcoCcd();
    GcoContactTally t;
    GcoShape a;
    GcoShape b;
    for (int n = 0; n < 100000; ++n) {
        source.next(a, b);
        JxCollisionGjk gjk;
        JxContact ra;
        JxContact rb;
        const bool mine = gjk.getContact(a.mine(), b.mine(), &ra, &rb);
        const bool mineBare = gjk.getContact(a.mine(), b.mine(), nullptr, nullptr);
        V3 pa;
        V3 pb;
        const double dist = gcoDistance(a, b, V3::Zero(), &pa, &pb);
        // Records mirror each other whatever the case.
        const bool mirrored = ra.separation == rb.separation && ra.hit == rb.hit && ra.travel == 0.0f &&
                              std::fabs(vecDot(ra.normal, rb.normal) + 1.0f) < 1e-4f;
        t.invariant += mirrored;
        if (dist > kGcoTouchGap + 0.002) {
            ++t.apart;
            t.apartFlag += !mine && !mineBare && ra.hit == 0;
            const double err = std::fabs(ra.separation - dist);
            t.worstApart = std::max(t.worstApart, err);
            t.apartAgree += err <= 1e-4 + 1e-5 * dist;
            t.apartNormal += gcoAngle(gcoD(ra.normal), pb - pa) <= 2.0;
            continue;
        }
        ccd_real_t depth = 0;
        ccd_vec3_t dir;
        ccd_vec3_t pos;
        if (dist > 1e-4) {
            // The band the push makes touching: the expansion's points lie the gap apart.
            if (dist < 0.08 - 0.002) {
                ++t.band;
                if (mine && mineBare) {
                    ++t.bandSolved;
                    t.bandGap += std::fabs(-ra.separation - dist) <= 0.01;
                }
            }
            continue;
        }
        if (ccdGJKPenetration(&a, &b, &ccd, &depth, &dir, &pos) != 0 || depth < 1e-4) continue;
        ++t.overlap;
        if (!mine || !mineBare) {
            t.unsolvedBy[std::min(gjk.getSimplex().count, 4u)]++;
            continue;
        }
        ++t.overlapSolved;
        const V3 normal = gcoD(ra.normal);
        t.epaDepth += std::fabs(-ra.separation - depth) <= 0.01;
        const bool close = gcoAngle(normal, V3(dir.v[0], dir.v[1], dir.v[2])) <= 2.0;
        t.epaNormal += close;
        // The overlap of the two shapes along our normal: as small as the library's depth
        // means an equally shallow way out.
        const double along = normal.dot(a.support(normal)) - normal.dot(b.support(-normal));
        t.epaNormalOrEqual += close || along <= depth + 0.002;
        ccd_real_t mdepth = 0;
        if (ccdMPRPenetration(&a, &b, &ccd, &mdepth, &dir, &pos) == 0) {
            t.mprDepth += std::fabs(-ra.separation - mdepth) <= 0.01;
            t.mprNormal += gcoAngle(normal, V3(dir.v[0], dir.v[1], dir.v[2])) <= 2.0;
        }
    }
    std::printf("apart %d: separation within 1e-4 + 1e-5 rel %d (worst %.2e), normal within 2 deg %d, flag %d\n",
                t.apart, t.apartAgree, t.worstApart, t.apartNormal, t.apartFlag);
    std::printf("overlapping %d: solved %d, depth within 0.01 of EPA %d / MPR %d, normal within 2 deg of EPA %d / "
                "MPR %d\n",
                t.overlap, t.overlapSolved, t.epaDepth, t.mprDepth, t.epaNormal, t.mprNormal);
    std::printf("normal within 2 deg or as shallow %d; unsolved by simplex size %d %d %d %d %d\n", t.epaNormalOrEqual,
                t.unsolvedBy[0], t.unsolvedBy[1], t.unsolvedBy[2], t.unsolvedBy[3], t.unsolvedBy[4]);
    std::printf("within the push %d: solved %d, gap within 0.01 %d\n", t.band, t.bandSolved, t.bandGap);
    EXPECT_EQ(t.invariant, 100000);
    EXPECT_GT(t.apart, 20000);
    EXPECT_GT(t.overlap, 20000);
    // Apart: always apart, and the normal within 2 degrees. The gap is rebuilt from support
    // points that lie on chords of the round shapes (a sphere's, a capsule's end or a
    // cylinder's rim, found in directions a few degrees apart): flat pairs agree within
    // 1e-4 + 1e-5 relative, round ones come out up to a few hundredths long.
    EXPECT_EQ(t.apartFlag, t.apart);
    EXPECT_GE(t.apartNormal, t.apart - t.apart / 200);
    EXPECT_GE(t.apartAgree, t.apart * 75 / 100);
    EXPECT_LT(t.worstApart, 0.05);
    // Overlapping: every pair touches; about 1 in 100 starts miss the origin (the GJK simplex
    // ends near it, not round it, and no start from the coordinate directions holds it) and
    // those report the failed records. The
    // depth agrees with the library's expanding polytope; where the normal does not, the
    // shapes overlap as little along ours (two ways out nearly as shallow).
    EXPECT_GE(t.overlapSolved, t.overlap * 985 / 1000);
    EXPECT_GE(t.epaDepth, t.overlapSolved * 988 / 1000);
    EXPECT_GE(t.epaNormal, t.overlapSolved * 85 / 100);
    EXPECT_GE(t.epaNormalOrEqual, t.overlapSolved * 985 / 1000);
    // Within the push the origin lies less than 0.08 inside the pushed difference, and the
    // start misses it more often; a solved pair's points lie the gap apart.
    EXPECT_GE(t.bandSolved, t.band * 60 / 100);
    EXPECT_GE(t.bandGap, t.bandSolved * 99 / 100);
}

// [SECTION] Degenerate pairs

TEST(GjkConvexOracle, CoincidentCentresOfEveryKindPairFailWithTheUpwardNormal) {
    std::mt19937 rng(8502);
    for (int ka = 0; ka < kGcoKinds; ++ka) {
        for (int kb = 0; kb < kGcoKinds; ++kb) {
            GcoShape a;
            GcoShape b;
            gcoBuild(a, GcoKind(ka), rng, V3(0.25, -0.5, 0.75));
            gcoBuild(b, GcoKind(kb), rng, V3(0.25, -0.5, 0.75));
            JxCollisionGjk gjk;
            JxContact ra;
            JxContact rb;
            const bool hit = gjk.getContact(a.mine(), b.mine(), &ra, &rb);
            const std::string what = std::string(kGcoKindNames[ka]) + ", " + kGcoKindNames[kb];
            // Centres that coincide in floats: one vertex, no expansion.
            if (gjk.getSimplex().count != 1) continue;
            EXPECT_FALSE(hit) << what;
            EXPECT_EQ(ra.separation, kJxGjkFar) << what;
            EXPECT_EQ(ra.normal.y, 1.0f) << what;
            EXPECT_EQ(rb.normal.y, -1.0f) << what;
            EXPECT_TRUE(std::isfinite(ra.point.x) && std::isfinite(rb.point.z)) << what;
            EXPECT_TRUE(gjk.getContact(a.mine(), b.mine(), nullptr, nullptr)) << what;
        }
    }
}

TEST(GjkConvexOracle, TouchingPairsExpandToNoDepth) {
    // B placed along a random direction where the library's distance is 0 (bisection on the
    // offset): ours touch with a depth within 0.01 of 0, whatever the kinds.
    GcoPairSource source(8503);
    int pairs = 0;
    int solved = 0;
    int shallow = 0;
    GcoShape a;
    GcoShape b;
    for (int n = 0; n < 6000; ++n) {
        source.next(a, b);
        const V3 dir = (b.c - a.c).normalized();
        double lo = -3.0;
        double hi = 0.0;
        if (gcoDistance(a, b, lo * dir) <= 0 || gcoDistance(a, b, hi * dir) > 0) continue;
        for (int k = 0; k < 40; ++k) {
            const double mid = 0.5 * (lo + hi);
            (gcoDistance(a, b, mid * dir) > 0 ? lo : hi) = mid;
        }
        gcoMove(a, lo * dir);
        const GcoShape& moved = a;
        if (std::fabs(gcoDistance(moved, b, V3::Zero())) > 1e-5) continue;
        ++pairs;
        JxCollisionGjk gjk;
        JxContact ra;
        JxContact rb;
        if (!gjk.getContact(moved.mine(), b.mine(), &ra, &rb)) continue;
        ++solved;
        shallow += std::fabs(ra.separation) <= 0.01;
    }
    std::printf("touching %d: solved %d, depth within 0.01 of 0 %d\n", pairs, solved, shallow);
    EXPECT_GT(pairs, 600);
    // Touching, the origin lies 0.08 inside the pushed difference: most starts find it.
    EXPECT_GE(solved, pairs * 75 / 100);
    EXPECT_GE(shallow, solved * 99 / 100);
}

// [SECTION] Sweeps

struct GcoSweepTally {
    int cases = 0, hitsAgree = 0, bothHit = 0, toiBullet = 0, toiBisect = 0, bisected = 0, overlapping = 0,
        overlapAgree = 0, inRange = 0;
};

TEST(GjkConvexOracle, SweepsAgreeWithTheConvexCastAndTheDistanceBisection) {
    GcoPairSource source(8504);
    std::uniform_real_distribution<double> reach(0.5, 3.0);
    std::normal_distribution<double> wobble(0.0, 0.4);
    GcoSweepTally t;
    btVoronoiSimplexSolver simplex;
    GcoShape a;
    GcoShape b;
    for (int n = 0; n < 20000; ++n) {
        source.next(a, b);
        // A motion roughly toward B, of random length.
        V3 m = (b.c - a.c).normalized() + V3(wobble(source.rng), wobble(source.rng), wobble(source.rng));
        m = gcoD(gcoF(m.normalized() * reach(source.rng)));
        const JxVector3 move = gcoF(m);
        JxCollisionGjk gjk;
        JxContact ra;
        JxContact rb;
        const bool mine = gjk.sweep(a.mine(), b.mine(), move, &ra, &rb, true);
        const double start = gcoDistance(a, b, V3::Zero());
        if (start <= 1e-4) {
            // Overlapping at the start: the static contact at fraction 0.
            ++t.overlapping;
            t.overlapAgree += mine && ra.travel == 0.0f;
            continue;
        }
        if (start < kGcoTouchGap + 0.002) continue;  // touching through the push already
        ++t.cases;
        // The library's cast of A grown by the push.
        const std::unique_ptr<btConvexShape> sa = a.bulletShape(0.08);
        const std::unique_ptr<btConvexShape> sb = b.bulletShape(0.0);
        btGjkConvexCast cast(sa.get(), sb.get(), &simplex);
        btConvexCast::CastResult result;
        const bool theirs = cast.calcTimeOfImpact(a.bulletPlace(V3::Zero()), a.bulletPlace(m), b.bulletPlace(V3::Zero()),
                                                  b.bulletPlace(V3::Zero()), result) &&
                            result.m_fraction <= 1.0;
        // Misses and hits near the end of the motion are left to the distance at the end.
        const double atEnd = gcoDistance(a, b, m);
        const bool clearMiss = !theirs && atEnd > kGcoTouchGap + 0.01;
        const bool clearHit = theirs && result.m_fraction < 0.98;
        if (clearMiss || clearHit) t.hitsAgree += mine == clearHit;
        else t.hitsAgree += 1;
        if (!(mine && theirs)) continue;
        ++t.bothHit;
        t.toiBullet += std::fabs(ra.travel - result.m_fraction) <= 0.01;
        // The fraction at which the gap closes to the push, and to the push plus the slack.
        if (n % 4 == 0) {
            // The gap along a straight motion is convex in the fraction: its least value first,
            // then a bisection before it.
            double lo = 0.0;
            double hi = 1.0;
            for (int k = 0; k < 40; ++k) {
                const double m1 = lo + (hi - lo) / 3;
                const double m2 = hi - (hi - lo) / 3;
                if (gcoDistance(a, b, m1 * m) > gcoDistance(a, b, m2 * m))
                    lo = m1;
                else
                    hi = m2;
            }
            const double least = 0.5 * (lo + hi);
            auto closesAt = [&](double gap) {
                if (gcoDistance(a, b, least * m) > gap) return 2.0;
                double from = 0.0;
                double to = least;
                for (int k = 0; k < 30; ++k) {
                    const double mid = 0.5 * (from + to);
                    (gcoDistance(a, b, mid * m) > gap ? from : to) = mid;
                }
                return to;
            };
            ++t.bisected;
            const double atPush = closesAt(0.08);
            const double atSlack = closesAt(kGcoTouchGap);
            t.toiBisect += std::fabs(ra.travel - atPush) <= 0.01;
            const bool inRange = ra.travel >= atSlack - 1e-3 && ra.travel <= atPush + 1e-3;
            t.inRange += inRange;
        }
    }
    std::printf("sweeps %d: hit flags agree %d, both hit %d, travel within 0.01 of the convex cast %d; bisected %d: "
                "within 0.01 %d, between the push and the slack %d; overlapping %d: static %d\n",
                t.cases, t.hitsAgree, t.bothHit, t.toiBullet, t.bisected, t.toiBisect, t.inRange, t.overlapping,
                t.overlapAgree);
    EXPECT_GT(t.bothHit, t.cases / 4);
    EXPECT_EQ(t.overlapAgree, t.overlapping);
    EXPECT_GE(t.hitsAgree, t.cases * 99 / 100);
    // The cast stops once the ray point is within sqrt(0.002) of the pushed difference: the
    // fraction always lies between the one at which the gap closes to 0.08 + sqrt(0.002) and
    // the one at which it closes to 0.08, and within 0.01 of the latter when the motion is
    // long enough for that slack to be under 0.01 of it.
    EXPECT_EQ(t.inRange, t.bisected);
    EXPECT_GE(t.toiBisect, t.bisected * 52 / 100);
    EXPECT_GE(t.toiBullet, t.bothHit * 55 / 100);
}

}  // namespace
