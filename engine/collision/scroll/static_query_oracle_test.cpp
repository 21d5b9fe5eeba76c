// The static-collision queries against two references: the brute-force walk over every
// triangle of the file (the traversal must find what it finds: same hit sets, the same nearest
// hit) on soups with four-wide and binary hierarchies and grids, resting and moving; and
// Bullet's ray test and convex sweep test on a btBvhTriangleMeshShape of the same soup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <functional>
#include <memory>
#include <string>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/scroll/static_query_bullet_peer.h"
#include "engine/collision/scroll/static_query_test_support.h"
#include "engine/collision/sweep/sphere_box_sweep.h"
#include "engine/collision/sweep/sphere_face_sweep.h"
#include "engine/collision/scroll/triangle_sweep.h"

namespace static_query_oracle_test {

using namespace sq_test;

struct SoupRow {
    const char* name;
    uint32_t partKind;
    int32_t partTree;
    bool moving;
};

const SoupRow kSoups[] = {
    {"four-wide trees", 1, 1, false},
    {"binary trees", 1, 2, false},
    {"grids", 2, 1, false},
    {"four-wide trees, moving object", 1, 1, true},
    {"grids, moving object", 2, 1, true},
};

struct Soup {
    LoadedSbc sbc;
    ScrStaticObject object;
    QueryWorld world;

    explicit Soup(const SoupRow& row, bool twoFaced = false)
        : sbc(write(row, twoFaced)), object(make(row)), world({&object}) {}

    static std::vector<uint8_t> write(const SoupRow& row, bool twoFaced) {
        SbcWriterMesh mesh = makeSoup(87, 2000, 4, row.partKind, twoFaced);
        mesh.partTree = row.partTree;
        return writeSbc(mesh);
    }
    ScrStaticObject make(const SoupRow& row) {
        if (!row.moving) return restingObject(sbc.res);
        return movingObject(sbc.res, placement(vecNormalize(JxVector3{0.3f, 1.0f, -0.2f, 0.0f}), 0.6f,
                                               JxVector3{3.0f, -2.0f, 5.0f, 0.0f}));
    }
};

JxVector3 randomPoint(std::mt19937& rng) {
    std::uniform_real_distribution<float> x(-55.0f, 55.0f), y(-3.0f, 23.0f);
    return JxVector3{x(rng), y(rng), x(rng), 0.0f};
}

JxVector3 randomMotion(std::mt19937& rng, float longest) {
    std::uniform_real_distribution<float> c(-1.0f, 1.0f), l(0.0f, longest);
    JxVector3 d{c(rng), c(rng), c(rng), 0.0f};
    return vecScale(vecNormalize(d), l(rng));
}

TEST(StaticQueryOracle, SegmentsFindWhatBruteForceFinds) {
    for (const SoupRow& row : kSoups) {
        Soup soup(row);
        ASSERT_TRUE(soup.sbc.ok) << row.name;
        std::mt19937 rng(11);
        int hits = 0;
        for (int i = 0; i < 3000; ++i) {
            const JxVector3 a = randomPoint(rng);
            // Every fourth segment vertical, as the vertical rays of the ground queries.
            JxVector3 d = randomMotion(rng, 40.0f);
            if (i % 4 == 0) d = JxVector3{0.0f, -std::fabs(d.y) - 5.0f, 0.0f, 0.0f};
            const JxVector3 b = vecAdd(a, d);
            const bool twoSided = i % 2 == 0;
            const float got = soup.world.segment(a, b, twoSided);
            const float want = soup.world.segment(a, b, twoSided, bruteTraverse);
            ASSERT_EQ(got >= 0, want >= 0) << row.name << " segment " << i;
            if (want >= 0) {
                ++hits;
                EXPECT_LE(relativeGap(got, want), 1e-5) << row.name << " segment " << i;
            }
            const SegmentCollector all = collectSegment(soup.world, a, b, twoSided, sCollision::traverseAll);
            const SegmentCollector every = collectSegment(soup.world, a, b, twoSided, bruteTraverse);
            EXPECT_EQ(all.hits, every.hits) << row.name << " segment " << i;
            // The all-hits family agrees with the first hit.
            if (want >= 0) EXPECT_LE(relativeGap(all.nearest, got), 1e-5) << row.name << " segment " << i;
            else EXPECT_TRUE(all.hits.empty()) << row.name << " segment " << i;
        }
        EXPECT_GT(hits, 150) << row.name;
    }
}

TEST(StaticQueryOracle, BoxesFindWhatBruteForceFinds) {
    for (const SoupRow& row : kSoups) {
        if (row.moving) continue;  // the box find gathers resting surfaces
        Soup soup(row);
        std::mt19937 rng(12);
        std::uniform_real_distribution<float> size(0.1f, 6.0f);
        size_t found = 0;
        for (int i = 0; i < 2000; ++i) {
            const JxVector3 c = randomPoint(rng);
            const JxVector3 h{size(rng), size(rng), size(rng), 0.0f};
            JxAABB box;
            box.min = vecSub(c, h);
            box.max = vecAdd(c, h);
            const BoxCollector got = collectBox(soup.world, box, sCollision::traverseAll);
            const BoxCollector want = collectBox(soup.world, box, bruteTraverse);
            EXPECT_EQ(got.hits, want.hits) << row.name << " box " << i;
            found += want.hits.size();
        }
        EXPECT_GT(found, 500u) << row.name;
    }
}

struct ConvexTally {
    int hits = 0, statics = 0;
};

void compareConvex(const QueryWorld& q, const JxGeometry& shape, const JxVector3& start, const JxVector3& motion,
                   ConvexTally& tally, const std::string& what) {
    ScrConvexCast got, want;
    q.convex(shape, start, motion, got);
    q.convex(shape, start, motion, want, bruteTraverse);
    ASSERT_EQ(got.hitFound, want.hitFound) << what;
    if (!want.hitFound) return;
    ++tally.hits;
    ASSERT_EQ(got.bestFraction == 0.0f, want.bestFraction == 0.0f) << what << ": static and moving hits";
    if (want.bestFraction == 0.0f) {
        ++tally.statics;
        // Among static hits the kept one is the deepest within the 0.001 bias, by visit order.
        EXPECT_NEAR(got.bestSeparation, want.bestSeparation, 0.0011f) << what;
    } else {
        EXPECT_LE(relativeGap(got.bestFraction, want.bestFraction), 1e-5) << what;
    }
}

TEST(StaticQueryOracle, ConvexCastsKeepWhatBruteForceKeeps) {
    for (const SoupRow& row : kSoups) {
        Soup soup(row);
        std::mt19937 rng(13);
        std::uniform_real_distribution<float> radius(0.2f, 1.5f);
        ConvexTally spheres, capsules, boxes;
        for (int i = 0; i < 300; ++i) {
            const JxVector3 start = randomPoint(rng);
            const JxVector3 motion = randomMotion(rng, 20.0f);
            JxGeomSphere sphere;
            sphere.mSphere = JxSphere{0.1f, -0.2f, 0.0f, radius(rng)};
            compareConvex(soup.world, sphere, start, motion, spheres, std::string(row.name) + " sphere " + std::to_string(i));
            JxGeomCapsule capsule;
            capsule.mCapsule.p0 = JxVector3{0.0f, -0.5f, 0.2f, 0.0f};
            capsule.mCapsule.p1 = JxVector3{0.3f, 1.0f, 0.0f, 0.0f};
            capsule.mCapsule.radius = radius(rng);
            compareConvex(soup.world, capsule, start, motion, capsules,
                          std::string(row.name) + " capsule " + std::to_string(i));
            JxGeomAABB box;
            const float e = radius(rng);
            box.mAABB.min = JxVector3{-e, -0.5f * e, -e, 0.0f};
            box.mAABB.max = JxVector3{e, 0.5f * e, 0.8f * e, 0.0f};
            compareConvex(soup.world, box, start, motion, boxes, std::string(row.name) + " box " + std::to_string(i));
        }
        std::printf("%s: sphere hits %d (%d at the start), capsule %d (%d), box %d (%d) of 300 each\n", row.name,
                    spheres.hits, spheres.statics, capsules.hits, capsules.statics, boxes.hits, boxes.statics);
        EXPECT_GT(spheres.hits - spheres.statics, 20) << row.name;
        EXPECT_GT(capsules.hits - capsules.statics, 20) << row.name;
        EXPECT_GT(boxes.hits - boxes.statics, 20) << row.name;
    }
}

}  // namespace static_query_oracle_test

namespace static_query_oracle_test {

// Bullet's answers are compared outside a band round each decision: a fraction within 1e-3
// of the ends of the cast, or a cast whose own answer changes when the cast is made 1e-3
// longer or shorter, or (for segments) passes within 0.02 of a triangle's outline, where
// this system's inside test keeps a slack. Within the band nothing is compared.
struct PeerTally {
    int cases = 0, banded = 0, hits = 0, flagMismatch = 0, fractionMismatch = 0;
    std::string first;
    void mismatch(int& counter, const std::string& what) {
        ++counter;
        if (first.empty()) first = what;
    }
};

TEST(StaticQueryOracle, SegmentsAgreeWithBulletRayTest) {
    const SoupRow row{"four-wide trees", 1, 1, false};
    Soup soup(row);
    BulletMeshWorld bullet(soup.sbc.res);
    std::mt19937 rng(21);
    PeerTally t;
    int slack = 0;
    for (int i = 0; i < 20000; ++i) {
        const JxVector3 a = randomPoint(rng);
        const JxVector3 b = vecAdd(a, randomMotion(rng, 40.0f));
        const float ours = soup.world.segment(a, b, true);
        const float theirs = bullet.rayTest(a, b);
        ++t.cases;
        const float longer = soup.world.segment(a, vecAdd(b, vecScale(vecSub(b, a), 1e-3f)), true);
        const bool nearEnd = (ours >= 0 && (ours < 1e-3f || ours > 1 - 1e-3f)) ||
                             (theirs >= 0 && (theirs < 1e-3f || theirs > 1 - 1e-3f)) || ((longer >= 0) != (ours >= 0));
        bool nearOutline = false;
        if ((ours >= 0) != (theirs >= 0) || (ours >= 0 && std::fabs(ours - theirs) > 1e-3f)) {
            // Where either says it met the mesh, is that point within 0.02 of an outline?
            const JxLineSegment seg{a, b};
            const rCollision& res = soup.sbc.res;
            for (uint32_t p = 0; p < res.getPartCount() && !nearOutline; ++p) {
                const uint32_t first = res.getParts()[p].firstItem;
                const uint32_t end = p + 1 < res.getPartCount() ? res.getParts()[p + 1].firstItem : res.getItemMapCount();
                for (uint32_t e = first; e < end && !nearOutline; ++e) {
                    const JxTriangle tri = scrTriangleVertices(res, p, scrTriangleIndex(res, p, res.getItemMap()[e].triangle));
                    const JxVector3* v[3] = {&tri.p0, &tri.p1, &tri.p2};
                    // The inside test's slack of 0.1 on n.((X - P) x (Y - X)) reaches 0.1 / |XY|
                    // beyond edge XY.
                    for (int k = 0; k < 3; ++k) {
                        const JxLineSegment edge{*v[k], *v[(k + 1) % 3]};
                        const float reach = 0.1f / vecLength(vecSub(edge.p1, edge.p0)) + 0.02f;
                        if (distSqSegmentSegment(seg, edge, nullptr, nullptr) < reach * reach) nearOutline = true;
                    }
                }
            }
        }
        if (nearEnd || nearOutline) {
            ++t.banded;
            continue;
        }
        const std::string what = "segment " + std::to_string(i);
        if (ours >= 0 && theirs < 0) {
            // Met outside the triangle, within the inside test's slack (0.1 on the triple
            // product, so 0.1 / |XY| from the line of edge XY: wide beside a sliver's short
            // edge): by design, not a disagreement.
            ScrSegmentResult r;
            soup.world.segment(a, b, true, sCollision::traverseAll, &r);
            const JxTriangle tri = r.hit.getTriangle();
            const double e1x = tri.p1.x - tri.p0.x, e1y = tri.p1.y - tri.p0.y, e1z = tri.p1.z - tri.p0.z;
            const double e2x = tri.p2.x - tri.p0.x, e2y = tri.p2.y - tri.p0.y, e2z = tri.p2.z - tri.p0.z;
            const double qx = r.point.x - tri.p0.x, qy = r.point.y - tri.p0.y, qz = r.point.z - tri.p0.z;
            const double d11 = e1x * e1x + e1y * e1y + e1z * e1z, d22 = e2x * e2x + e2y * e2y + e2z * e2z;
            const double d12 = e1x * e2x + e1y * e2y + e1z * e2z;
            const double q1 = qx * e1x + qy * e1y + qz * e1z, q2 = qx * e2x + qy * e2y + qz * e2z;
            const double den = d11 * d22 - d12 * d12;
            const double u = (q1 * d22 - q2 * d12) / den, v = (q2 * d11 - q1 * d12) / den;
            if (u < 1e-6 || v < 1e-6 || u + v > 1 - 1e-6) {
                ++t.banded;
                ++slack;
                continue;
            }
        }
        if ((ours >= 0) != (theirs >= 0)) {
            t.mismatch(t.flagMismatch, what + ": ours " + std::to_string(ours) + ", Bullet " + std::to_string(theirs));
            continue;
        }
        if (ours < 0) continue;
        ++t.hits;
        if (std::fabs(ours - theirs) > 1e-3f) t.mismatch(t.fractionMismatch, what);
    }
    std::printf("segments against Bullet's ray test: %d cases, %d hits compared, %d in the band (%d met within "
                "the inside test's slack)\n", t.cases, t.hits, t.banded, slack);
    EXPECT_EQ(t.flagMismatch, 0) << t.first;
    EXPECT_EQ(t.fractionMismatch, 0) << t.first;
    EXPECT_GT(t.hits, 1000);
}

// The sphere's first touch of the mesh by the exact sphere sweep of each triangle as it lies
// (fraction, -1 for none), and whether it is on a triangle whose face toward the start the
// sphere leaves (moving away from that plane while it slides into an edge): static collision
// does not sweep a sphere out of a front face, so a touch there is not a disagreement.
struct ExactTouch {
    float fraction = -1.0f;
    bool refused = false;
};

ExactTouch exactFirstTouch(const rCollision& res, const JxGeometry& shape, const JxVector3& start,
                           const JxVector3& motion) {
    const JxSphere& sp = static_cast<const JxGeomSphere&>(shape).mSphere;
    const JxSphere at{start.x + sp.x, start.y + sp.y, start.z + sp.z, sp.r};
    const JxVector3 c{at.x, at.y, at.z, 0.0f};
    const float len = vecLength(motion);
    ExactTouch out;
    float earliest = 2.0f;
    for (uint32_t p = 0; p < res.getPartCount(); ++p) {
        const uint32_t first = res.getParts()[p].firstItem;
        const uint32_t end = p + 1 < res.getPartCount() ? res.getParts()[p + 1].firstItem : res.getItemMapCount();
        for (uint32_t e = first; e < end; ++e) {
            const uint32_t ti = scrTriangleIndex(res, p, res.getItemMap()[e].triangle);
            const JxTriangle tri = scrTriangleVertices(res, p, ti);
            float dist = 0.0f;
            JxContact rec;
            if (!sweepSphereTriangle(at, tri, motion, &dist, &rec, nullptr) || dist / len >= earliest) continue;
            earliest = dist / len;
            JxVector3 n = scrTriangleNormal(res, ti);
            if (vecDot(n, vecSub(c, tri.p0)) < 0.0f) n = vecScale(n, -1.0f);
            out.refused = vecDot(n, motion) > 0.0f;
        }
    }
    if (earliest <= 1.0f) out.fraction = earliest;
    return out;
}

// The convex casts on the soup written with both windings of every triangle (a one-sided
// test meets both faces, as Bullet's sweep does), starting clear of every surface.
void convexAgainstBullet(const char* name, int count, float fractionTolerance, int allowedFlagMismatch,
                         const std::function<void(std::mt19937&, std::unique_ptr<JxGeometry>&,
                                                  std::unique_ptr<btConvexShape>&)>& make) {
    const SoupRow row{"four-wide trees", 1, 1, false};
    Soup soup(row, true);
    Soup single(row);
    BulletMeshWorld bullet(single.sbc.res);
    std::mt19937 rng(22);
    PeerTally t;
    int refused = 0, bulletOff = 0;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<JxGeometry> shape;
        std::unique_ptr<btConvexShape> peer;
        make(rng, shape, peer);
        const JxVector3 start = randomPoint(rng);
        const JxVector3 motion = randomMotion(rng, 20.0f);
        ScrConvexCast ours;
        soup.world.convex(*shape, start, motion, ours);
        ++t.cases;
        if (ours.hitFound && ours.bestFraction == 0.0f) {
            ++t.banded;  // touching at the start: not a sweep
            continue;
        }
        const float theirs = bullet.sweep(*peer, start, vecAdd(start, motion));
        const float got = ours.hitFound ? ours.bestFraction : -1.0f;
        const float len = vecLength(motion);
        const float band = 1e-3f + fractionTolerance;
        ScrConvexCast longer;
        soup.world.convex(*shape, start, vecScale(motion, 1.0f + band), longer);
        const bool nearEnd = (got >= 0 && (got * len < 1e-3f || got > 1 - band)) ||
                             (theirs >= 0 && (theirs * len < 1e-3f || theirs > 1 - band)) ||
                             (longer.hitFound != ours.hitFound);
        if (nearEnd) {
            ++t.banded;
            continue;
        }
        const std::string what = std::string(name) + " " + std::to_string(i) + ": ours " + std::to_string(got) +
                                 ", Bullet " + std::to_string(theirs);
        if (((got >= 0) != (theirs >= 0) || std::fabs(got - theirs) > fractionTolerance) &&
            shape->getType() == kJxGeomSphere) {
            // Where Bullet and this system part, the exact sphere sweep over every triangle
            // arbitrates.
            const ExactTouch exact = exactFirstTouch(single.sbc.res, *shape, start, motion);
            if (exact.refused) {
                ++t.banded;
                ++refused;
                continue;
            }
            if ((exact.fraction >= 0) == (got >= 0) && (got < 0 || relativeGap(got, exact.fraction) <= 1e-5)) {
                ++bulletOff;
                continue;
            }
        }
        if ((got >= 0) != (theirs >= 0)) {
            t.mismatch(t.flagMismatch, what);
            continue;
        }
        if (got < 0) continue;
        ++t.hits;
        if (std::fabs(got - theirs) > fractionTolerance) t.mismatch(t.fractionMismatch, what);
    }
    std::printf("%s casts against Bullet's convex sweep test: %d cases, %d hits compared, %d in the band (%d first "
                "touches refused by the front-face rule), %d where Bullet is off the exact sweep, %d hit flags and "
                "%d fractions apart\n",
                name, t.cases, t.hits, t.banded, refused, bulletOff, t.flagMismatch, t.fractionMismatch);
    EXPECT_LE(t.flagMismatch, allowedFlagMismatch) << t.first;
    EXPECT_EQ(t.fractionMismatch, 0) << t.first;
    EXPECT_GT(t.hits, count / 50);
}

TEST(StaticQueryOracle, SpheresAgreeWithBulletConvexSweep) {
    convexAgainstBullet("sphere", 4000, 1e-3f, 0, [](std::mt19937& rng, auto& shape, auto& peer) {
        const float r = std::uniform_real_distribution<float>(0.2f, 1.5f)(rng);
        auto s = std::make_unique<JxGeomSphere>();
        s->mSphere = JxSphere{0, 0, 0, r};
        shape = std::move(s);
        peer = std::make_unique<btSphereShape>(r);
    });
}

TEST(StaticQueryOracle, CapsulesAgreeWithBulletConvexSweep) {
    convexAgainstBullet("capsule", 2000, 1e-3f, 0, [](std::mt19937& rng, auto& shape, auto& peer) {
        const float r = std::uniform_real_distribution<float>(0.2f, 1.0f)(rng);
        const float h = std::uniform_real_distribution<float>(0.2f, 2.0f)(rng);
        auto s = std::make_unique<JxGeomCapsule>();
        s->mCapsule.p0 = JxVector3{0, -0.5f * h, 0, 0};
        s->mCapsule.p1 = JxVector3{0, 0.5f * h, 0, 0};
        s->mCapsule.radius = r;
        shape = std::move(s);
        peer = std::make_unique<btCapsuleShape>(r, h);
    });
}

}  // namespace static_query_oracle_test
