#include "engine/collision/scroll/static_query_system.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/scroll/static_query_test_support.h"
#include "engine/collision/system/collision_system_test_support.h"

namespace static_query_system_test {

using namespace sq_test;

// The collision system with three soups: one resting, one placed by a moving whole-object
// matrix, one whose part 1 moves on a leaf of its own; beside it the same placements as a
// plain object list, which the brute-force walk runs over.
struct SystemSoups {
    ColTestWorld world;
    uint32_t resting, moved, parted;
    JxMatrix44 wholeMatrix, partMatrix;
    ScrStaticObject restingView, movedView, partedView, partView;
    std::vector<const ScrStaticObject*> list;

    SystemSoups() {
        const SbcWriterMesh a = makeSoup(5, 600, 3, 1);
        const SbcWriterMesh b = makeSoup(6, 600, 3, 2);
        const SbcWriterMesh c = makeSoup(7, 600, 3, 1);
        resting = world.add(a);
        moved = world.add(b);
        parted = world.add(c, 0, 1);
        wholeMatrix = placement(vecNormalize(JxVector3{0.2f, 1.0f, 0.1f, 0.0f}), 0.8f, JxVector3{4, 1, -3, 0});
        partMatrix = placement(JxVector3{0, 1, 0, 0}, -0.5f, JxVector3{-6, 0, 2, 0});
        // A first matrix counts as still; the second one moves.
        EXPECT_TRUE(world.system().moveSbc(int32_t(moved), &wholeMatrix, false));
        EXPECT_TRUE(world.system().moveSbc(int32_t(moved), &wholeMatrix, false));
        EXPECT_TRUE(world.system().moveSbcPart(int32_t(parted), 1, &partMatrix, false));
        EXPECT_TRUE(world.system().moveSbcPart(int32_t(parted), 1, &partMatrix, false));
        restingView = restingObject(*world.mesh(0));
        movedView = movingObject(*world.mesh(1), wholeMatrix);
        // The parted soup: parts 0 and 2 resting, part 1 in its own frame.
        static const uint8_t enabledAllBut1[3] = {1, 0, 1};
        partedView = restingObject(*world.mesh(2));
        partedView.partEnabled = enabledAllBut1;
        partView = movingObject(*world.mesh(2), partMatrix);
        static const uint8_t only1[3] = {0, 1, 0};
        partView.partEnabled = only1;
        list = {&restingView, &partedView, &movedView, &partView};
    }
};

TEST(StaticQuerySystem, BroadPhaseWalkFindsWhatBruteForceFinds) {
    SystemSoups s;
    sCollision::Param param;
    const ScrTraverseFilter filter = makeTraverseFilter(param);
    QueryWorld brute(s.list);
    brute.filter = filter;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(-55.0f, 55.0f), y(-3.0f, 23.0f), d(-20.0f, 20.0f), r(0.2f, 1.2f);
    int segmentHits = 0, sphereHits = 0;
    for (int i = 0; i < 1500; ++i) {
        const JxVector3 a{x(rng), y(rng), x(rng), 0.0f};
        const JxVector3 m{d(rng), d(rng), d(rng), 0.0f};
        TraverseWork w;
        w.param = &filter;
        setupCastCallbacks(nullptr, w, filter, true);
        ScrSegmentResult got;
        const uint32_t gotFlags = findHitsSegment(a, vecAdd(a, m), true, &got, w);
        ScrSegmentResult want;
        const float wantFraction = brute.segment(a, vecAdd(a, m), true, bruteTraverse, &want);
        ASSERT_EQ(gotFlags != 0, wantFraction >= 0) << "segment " << i << " object " << (want.hit.object == &s.restingView ? "resting" : want.hit.object == &s.movedView ? "moved" : want.hit.object == &s.partView ? "part" : "parted") << " part " << want.hit.part << "; got slot " << got.hit.sbcIndex << " part " << got.hit.part << " f " << got.fraction << " moving " << got.hit.moving;
        if (wantFraction >= 0) {
            ++segmentHits;
            EXPECT_LE(relativeGap(got.fraction, want.fraction), 1e-5) << "segment " << i;
            // The point in the world, and the hit record naming the system's slot.
            EXPECT_NEAR(got.point.x, want.point.x, 1e-3f) << "segment " << i;
            EXPECT_GE(got.hit.sbcIndex, 0) << "segment " << i;
            sCollision::SbcInfo record;
            toSbcInfo(got.hit, &record);
            EXPECT_EQ(record.mSbcIndex, got.hit.sbcIndex);
            EXPECT_EQ(record.mPartIndex, got.hit.part);
            EXPECT_EQ(record.mpTriangle, &got.hit.resource->getTriangles()[got.hit.triangle]);
            EXPECT_EQ(record.getAttribute(), got.hit.getAttribute());
        }
        JxGeomSphere sphere;
        sphere.mSphere = JxSphere{0, 0, 0, r(rng)};
        ScrConvexCast gotCast, wantCast;
        TraverseWork cw;
        cw.param = &filter;
        castConvex(sphere, a, m, cw, gotCast);
        brute.convex(sphere, a, m, wantCast, bruteTraverse);
        ASSERT_EQ(gotCast.hitFound, wantCast.hitFound) << "sphere " << i;
        if (wantCast.hitFound) {
            ++sphereHits;
            EXPECT_EQ(gotCast.bestFraction == 0.0f, wantCast.bestFraction == 0.0f) << "sphere " << i;
            if (wantCast.bestFraction > 0.0f) {
                EXPECT_LE(relativeGap(gotCast.bestFraction, wantCast.bestFraction), 1e-5) << "sphere " << i;
            }
        }
    }
    EXPECT_GT(segmentHits, 100);
    EXPECT_GT(sphereHits, 50);
}

TEST(StaticQuerySystem, ParameterBlockFilters) {
    SystemSoups s;
    // A vertical segment through the resting soup's first triangle's centre.
    const rCollision& res = *s.world.mesh(0);
    const JxTriangle t = scrTriangleVertices(res, 0, 0);
    const JxVector3 c = vecScale(vecAdd(vecAdd(t.p0, t.p1), t.p2), 1.0f / 3.0f);
    const JxVector3 a = vecAdd(c, JxVector3{0, 30, 0, 0}), b = vecSub(c, JxVector3{0, 30, 0, 0});
    const auto cast = [&](const sCollision::Param& param, ScrSegmentResult* out) {
        const ScrTraverseFilter filter = makeTraverseFilter(param);
        TraverseWork w;
        w.param = &filter;
        setupCastCallbacks(nullptr, w, filter, true);
        return findHitsSegment(a, b, true, out, w);
    };
    sCollision::Param param;
    ScrSegmentResult r;
    ASSERT_NE(cast(param, &r), 0u);
    // What the brute-force walk finds on the segment, over every object and over all but the
    // resting one.
    QueryWorld everything(s.list);
    everything.filter = makeTraverseFilter(param);
    ScrSegmentResult nearest;
    ASSERT_GE(everything.segment(a, b, true, bruteTraverse, &nearest), 0.0f);
    EXPECT_LE(relativeGap(r.fraction, nearest.fraction), 1e-5);
    QueryWorld others({&s.partedView, &s.movedView, &s.partView});
    others.filter = everything.filter;
    ScrSegmentResult otherHit;
    const float otherFraction = others.segment(a, b, true, bruteTraverse, &otherHit);
    // Flag 0x4 clear: no static object is walked.
    sCollision::Param noObjects = param;
    noObjects.mKindFlags = 0xb;
    EXPECT_EQ(cast(noObjects, &r), 0u);
    // The objects sit in group 0's trees: a group mask without bit 0 finds nothing.
    sCollision::Param otherGroup = param;
    otherGroup.mGroupMask = 2;
    EXPECT_EQ(cast(otherGroup, &r), 0u);
    // The attribute mask: the soups' attributes are 1, 2 and 4 by triangle; none passes 8.
    sCollision::Param noAttribute = param;
    noAttribute.mAttributeMask = 8;
    EXPECT_EQ(cast(noAttribute, &r), 0u);
    // Leaving the resting object out: what remains is what the other objects give.
    sCollision::Param ignoring = param;
    ignoring.mIgnoreKind = 1;
    ignoring.mpIgnore = s.world.bp().getSbc(s.resting);
    ASSERT_EQ(cast(ignoring, &r) != 0, otherFraction >= 0.0f);
    if (otherFraction >= 0.0f) {
        EXPECT_NE(r.hit.sbcIndex, int32_t(s.resting));
        EXPECT_LE(relativeGap(r.fraction, otherHit.fraction), 1e-5);
    }
    // A per-triangle filter that refuses everything.
    sCollision::Param refusing = param;
    int calls = 0;
    refusing.mpFilterObject = &calls;
    refusing.mFilter = [](void* object, sCollision::SbcInfo* hit, uint32_t) {
        ++*static_cast<int*>(object);
        return hit->mpTriangle == nullptr;
    };
    EXPECT_EQ(cast(refusing, &r), 0u);
    EXPECT_GT(calls, 0);
}

TEST(StaticQuerySystem, SphereAgainstTheEntryAHitRecordNames) {
    SystemSoups s;
    const rCollision& res = *s.world.mesh(0);
    const JxTriangle t = scrTriangleVertices(res, 0, 0);
    const JxVector3 n = scrTriangleNormal(res, 0);
    const JxVector3 c = vecScale(vecAdd(vecAdd(t.p0, t.p1), t.p2), 1.0f / 3.0f);
    sCollision::SbcInfo hit;
    hit.setTriangle(int32_t(s.resting), 0, 0, 0);
    hit.mPrimIndex = 0;
    JxContact contact;
    contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4e38f, 0.0f, 0);
    bool edge = true;
    JxTriangle met{};
    float distance = 0.0f;
    // From 2 in front of the entry's first triangle's centroid, straight at it.
    const JxSphere sphere{0, 0, 0, 0.5f};
    ASSERT_TRUE(sweepSphereSbcTriangle(hit, vecAdd(c, vecScale(n, 2.0f)), vecScale(n, -4.0f), sphere, contact, &edge,
                                       &met, &distance));
    EXPECT_NEAR(contact.travel, 1.5f, 1e-4f);
    EXPECT_FALSE(edge);
    EXPECT_NEAR(distance, 2.0f, 1e-4f);
    EXPECT_EQ(hit.mTriangleIndex, 0);
    EXPECT_EQ(hit.mpTriangle, &res.getTriangles()[0]);
    EXPECT_EQ(met.p0.x, t.p0.x);
    // Moving away from the face: no contact.
    EXPECT_FALSE(sweepSphereSbcTriangle(hit, vecAdd(c, vecScale(n, 2.0f)), vecScale(n, 4.0f), sphere, contact, &edge,
                                        &met, &distance));
    // A record whose object is gone.
    sCollision::SbcInfo gone;
    gone.mDataSbcIndex = 99;
    gone.mPartIndex = 0;
    EXPECT_FALSE(sweepSphereSbcTriangle(gone, c, vecScale(n, -4.0f), sphere, contact, &edge, &met, &distance));
}

// A record naming an entry outside its part's run of the item map (a stale or foreign record)
// is refused like one whose part is gone, at both ends of the run; the entries inside it are
// met. The sphere rests over the whole soup, so any entry that were read would be met.
TEST(StaticQuerySystem, SphereAgainstAnEntryOutsideItsPartIsRefused) {
    SystemSoups s;
    const rCollision& res = *s.world.mesh(2);
    ASSERT_GE(res.getPartCount(), 3u);
    const JxSphere everything{0, 0, 0, 1.0e4f};
    for (uint32_t part = 0; part < 2; ++part) {
        const int32_t entries =
            int32_t(res.getParts()[part + 1].firstItem) - int32_t(res.getParts()[part].firstItem);
        ASSERT_GT(entries, 0) << part;
        struct Case {
            int32_t entry;
            bool met;
        };
        const Case cases[] = {{0, true}, {entries - 1, true}, {entries, false}, {-1, false}};
        for (const Case& c : cases) {
            sCollision::SbcInfo hit;
            hit.setTriangle(int32_t(s.parted), int32_t(part), 0, 0);
            hit.mPrimIndex = c.entry;
            JxContact contact;
            contact.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4e38f, 0.0f, 0);
            bool edge = false;
            JxTriangle met{};
            float distance = 0.0f;
            EXPECT_EQ(sweepSphereSbcTriangle(hit, JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0},
                                             everything, contact, &edge, &met, &distance),
                      c.met)
                << "part " << part << " entry " << c.entry;
        }
    }
}

}  // namespace static_query_system_test
