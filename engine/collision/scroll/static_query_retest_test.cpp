// The traversal's re-tests (a list of earlier hits, a previous hit tried first), its alternate
// query and filter pair, and its geometry-unit walk, on the collision system's own objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <utility>

#include "engine/collision/geometry/triangle_hit.h"
#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/scroll/static_query_cast.h"
#include "engine/collision/scroll/static_query_system.h"
#include "engine/collision/scroll/static_query_test_support.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/collision/system/result_pool.h"

namespace static_query_retest_test {

using namespace sq_test;

// What the counting stage saw: begin calls by kind and the triangles offered.
struct Calls {
    int beginStatic = 0;
    int beginMoving = 0;
    int beginMovingWithoutFilter = 0;
    int triangles = 0;
    int units = 0;
    std::set<std::pair<int32_t, int32_t>> offered;  // (slot, triangle record)
};

// A stage that counts, then hands on to the segment cast's callbacks (the info is the cast's
// record) or, for the box walks, only records what it is offered.
struct CountingStage {
    static Calls* calls;
    static TraverseStage inner;
    static uint32_t triangle(void* owner, ScrHitLocation& hit, void* info) {
        ++calls->triangles;
        calls->offered.insert({hit.sbcIndex, hit.triangle});
        return inner.triangleTest ? inner.triangleTest(owner, hit, info) : 1u;
    }
    static void beginStatic(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
        ++calls->beginStatic;
        if (inner.beginStatic) inner.beginStatic(owner, filter, hit, info);
    }
    static void beginMoving(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) {
        ++calls->beginMoving;
        if (!filter) ++calls->beginMovingWithoutFilter;
        if (inner.beginMoving) {
            inner.beginMoving(owner, filter, hit, info);
        } else if (filter && filter->getType() == kJxGeomAABB) {
            // No cast behind the stage: the object's frame filter takes in everything.
            static_cast<JxGeomAABB*>(filter)->mAABB = JxAABB{{-500, -500, -500, 0}, {500, 500, 500, 0}};
        }
    }
    // Wraps stage 0 of the work record.
    static void wrap(TraverseWork& w, Calls* c) {
        calls = c;
        inner = w.stages[0];
        w.stages[0].quadTest = nullptr;
        w.stages[0].triangleTest = triangle;
        w.stages[0].beginStatic = beginStatic;
        w.stages[0].beginMoving = beginMoving;
    }
};
Calls* CountingStage::calls = nullptr;
TraverseStage CountingStage::inner = {};

// One resting soup and one soup moved as a whole, in the collision system.
struct Soups {
    ColTestWorld world;
    uint32_t resting = 0, moved = 0;
    JxMatrix44 matrix{};

    Soups() {
        resting = world.add(makeSoup(21, 400, 2, 1));
        moved = world.add(makeSoup(22, 400, 2, 2));
        matrix = placement(vecNormalize(JxVector3{0.3f, 1.0f, 0.0f, 0.0f}), 0.7f, JxVector3{3, 2, -4, 0});
        EXPECT_TRUE(world.system().moveSbc(int32_t(moved), &matrix, false));
        EXPECT_TRUE(world.system().moveSbc(int32_t(moved), &matrix, false));
    }
};

// A segment cast on the system with the given traversal; the stage counts its calls.
uint32_t countedSegment(const JxVector3& a, const JxVector3& b, TraverseWork& w, const ScrTraverseFilter& filter,
                        Calls* calls, ScrTraversal traversal, ScrSegmentResult* out) {
    w.param = &filter;
    setupCastCallbacks(nullptr, w, filter, true);
    CountingStage::wrap(w, calls);
    return findHitsSegment(a, b, true, out, w, traversal);
}

// The hit record of a segment hit, as a caller keeps it.
sCollision::SbcInfo recordOf(const ScrSegmentResult& r) {
    sCollision::SbcInfo record;
    toSbcInfo(r.hit, &record);
    return record;
}

TEST(StaticQueryRetest, PreviousHitThatStillHitsSkipsTheWalk) {
    Soups s;
    sCollision::Param param;
    const ScrTraverseFilter filter = makeTraverseFilter(param);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(-50.0f, 50.0f), d(-0.05f, 0.05f);
    int kept = 0, lost = 0, elsewhere = 0;
    bool haveEarlier = false;
    ScrSegmentResult earlier;
    for (int i = 0; i < 400; ++i) {
        const JxVector3 a{x(rng), 30.0f, x(rng), 0.0f};
        const JxVector3 b{a.x, -10.0f, a.z, 0.0f};
        Calls all;
        TraverseWork full;
        ScrSegmentResult first;
        const uint32_t firstFlags =
            countedSegment(a, b, full, filter, &all, &sCollision::traverseAll, &first);
        if (!firstFlags) continue;
        if (haveEarlier && (earlier.hit.sbcIndex != first.hit.sbcIndex ||
                            earlier.hit.triangle != first.hit.triangle)) {
            // The previous hit is an earlier segment's, on another triangle somewhere else: unless
            // that triangle also crosses this segment (and is kept), the walk runs and finds the
            // plain walk's hit.
            sCollision::SbcInfo stale = recordOf(earlier);
            stale.mpTriangle = nullptr;
            Calls moved;
            TraverseWork mw;
            mw.previousHit = &stale;
            ScrSegmentResult got;
            const uint32_t flags =
                countedSegment(a, b, mw, filter, &moved, &sCollision::retestPreviousHit, &got);
            ASSERT_NE(flags, 0u) << i;
            if (got.hit.sbcIndex != earlier.hit.sbcIndex ||
                got.hit.triangle != earlier.hit.triangle) {
                ++elsewhere;
                EXPECT_EQ(flags, firstFlags) << i;
                EXPECT_GE(moved.triangles, all.triangles) << i;
                EXPECT_EQ(got.hit.sbcIndex, first.hit.sbcIndex) << i;
                EXPECT_EQ(got.hit.triangle, first.hit.triangle) << i;
                EXPECT_FLOAT_EQ(got.fraction, first.fraction) << i;
            }
        }
        earlier = first;
        haveEarlier = true;
        sCollision::SbcInfo previous = recordOf(first);
        // A record kept from an earlier frame: its resolved fields are brought up to date.
        previous.mpTriangle = nullptr;
        // The same segment nudged: the previous triangle usually still holds the hit.
        const JxVector3 nudge{d(rng), 0.0f, d(rng), 0.0f};
        const JxVector3 a2 = vecAdd(a, nudge), b2 = vecAdd(b, nudge);
        Calls again;
        TraverseWork w;
        w.previousHit = &previous;
        ScrSegmentResult got;
        const uint32_t flags = countedSegment(a2, b2, w, filter, &again, &sCollision::retestPreviousHit, &got);
        if (flags && got.hit.sbcIndex == first.hit.sbcIndex && got.hit.triangle == first.hit.triangle &&
            again.triangles == 1) {
            // Only the previous triangle was offered: the whole walk did not run.
            ++kept;
            EXPECT_EQ(again.offered.size(), 1u);
            EXPECT_EQ(again.beginStatic + again.beginMoving, 1);
            EXPECT_EQ(previous.mpTriangle, &first.hit.resource->getTriangles()[first.hit.triangle]) << i;
            EXPECT_EQ(previous.mSbcIndex, first.hit.sbcIndex) << i;
            continue;
        }
        // The previous triangle missed: the walk ran and found what a plain walk finds.
        ++lost;
        Calls plain;
        TraverseWork p;
        ScrSegmentResult want;
        const uint32_t wantFlags = countedSegment(a2, b2, p, filter, &plain, &sCollision::traverseAll, &want);
        EXPECT_EQ(flags, wantFlags) << i;
        EXPECT_EQ(again.triangles, plain.triangles + 1) << i;
        if (wantFlags) {
            EXPECT_EQ(got.hit.triangle, want.hit.triangle) << i;
            EXPECT_FLOAT_EQ(got.fraction, want.fraction) << i;
        }
        EXPECT_GE(all.triangles, 1);
    }
    EXPECT_GT(kept, 20);
    EXPECT_GT(lost, 0);
    EXPECT_GT(elsewhere, 20);
    // A previous hit naming a slot the system no longer holds falls back to the walk.
    sCollision::SbcInfo gone;
    gone.mSbcIndex = gone.mDataSbcIndex = 77;
    Calls fallback;
    TraverseWork w;
    w.previousHit = &gone;
    ScrSegmentResult r;
    const JxVector3 a{0, 30, 0, 0}, b{0, -10, 0, 0};
    const uint32_t viaFallback = countedSegment(a, b, w, filter, &fallback, &sCollision::retestPreviousHit, &r);
    Calls plain;
    TraverseWork p;
    ScrSegmentResult want;
    EXPECT_EQ(viaFallback, countedSegment(a, b, p, filter, &plain, &sCollision::traverseAll, &want));
    EXPECT_EQ(fallback.triangles, plain.triangles);
}

// A list of compact records naming entries of the collision system's objects.
struct RecordList {
    sCollision::cResultBuffer buffer;
    ~RecordList() { buffer.release(); }
    void add(int32_t slot, int32_t part, int32_t entry) {
        sCollision::SbcInfo r;
        r.setTriangle(slot, part, 0, 2);
        r.mPrimIndex = entry;
        r.mTriangleIndex = entry;
        ASSERT_TRUE(buffer.append(r));
    }
};

TEST(StaticQueryRetest, RecordsOfOneRestingPartMakeOneBegin) {
    Soups s;
    sCollision::Param param;
    const ScrTraverseFilter filter = makeTraverseFilter(param);
    // A box around everything: every record's box passes.
    const JxGeomAABB everything(JxAABB{{-500, -500, -500, 0}, {500, 500, 500, 0}});
    const auto run = [&](RecordList& list, Calls* calls) {
        TraverseWork w;
        w.param = &filter;
        w.retestList = &list.buffer;
        CountingStage::wrap(w, calls);
        return sCollision::retestHits(&everything, w);
    };
    {
        RecordList list;
        list.add(int32_t(s.resting), 0, 3);
        list.add(int32_t(s.resting), 0, 5);
        Calls calls;
        EXPECT_EQ(run(list, &calls), 1u);
        EXPECT_EQ(calls.beginStatic, 1);
        EXPECT_EQ(calls.triangles, 2);
        const rCollision& res = *s.world.mesh(0);
        const uint32_t first = res.getParts()[0].firstTriangle;
        EXPECT_EQ(calls.offered, (std::set<std::pair<int32_t, int32_t>>{{int32_t(s.resting), int32_t(first + 3)},
                                                                          {int32_t(s.resting), int32_t(first + 5)}}));
    }
    {
        // Two resting parts in a row share the world frame: still one begin. A moving object
        // between them is entered on its own, and the resting part after it again.
        RecordList list;
        list.add(int32_t(s.resting), 0, 1);
        list.add(int32_t(s.resting), 1, 1);
        list.add(int32_t(s.moved), 0, 2);
        list.add(int32_t(s.moved), 0, 4);
        list.add(int32_t(s.resting), 0, 2);
        Calls calls;
        run(list, &calls);
        EXPECT_EQ(calls.beginStatic, 2);
        EXPECT_EQ(calls.beginMoving, 1);
        EXPECT_EQ(calls.triangles, 5);
    }
    {
        // Records the system no longer holds, or whose entry is out of range, are passed over;
        // a filtered object too.
        RecordList list;
        list.add(int32_t(s.resting), 0, 1);
        list.add(int32_t(s.resting), 0, 100000);
        sCollision::SbcInfo gone;
        gone.mSbcIndex = gone.mDataSbcIndex = 55;
        ASSERT_TRUE(list.buffer.append(gone));
        Calls calls;
        run(list, &calls);
        EXPECT_EQ(calls.triangles, 1);
        sCollision::Param otherGroup;
        otherGroup.mGroupMask = 2;
        const ScrTraverseFilter f2 = makeTraverseFilter(otherGroup);
        TraverseWork w;
        w.param = &f2;
        w.retestList = &list.buffer;
        Calls none;
        CountingStage::wrap(w, &none);
        EXPECT_EQ(sCollision::retestHits(&everything, w), 0u);
        EXPECT_EQ(none.triangles, 0);
    }
    {
        // An overflowed list stands for every object: the whole walk runs.
        RecordList list;
        list.add(int32_t(s.resting), 0, 1);
        list.buffer.mOverflow = 1;
        Calls calls;
        run(list, &calls);
        TraverseWork w;
        w.param = &filter;
        Calls plain;
        CountingStage::wrap(w, &plain);
        sCollision::traverseAll(&everything, w);
        EXPECT_GT(plain.triangles, 100);
        EXPECT_EQ(calls.triangles, plain.triangles);
        list.buffer.mOverflow = 0;
    }
    {
        // A record whose triangle lies outside the query shape is not offered.
        const rCollision& res = *s.world.mesh(0);
        const JxTriangle t = scrTriangleVertices(res, 0, res.getParts()[0].firstTriangle + 0);
        const JxGeomAABB far(JxAABB{{t.p0.x + 300, -1, -1, 0}, {t.p0.x + 301, 1, 1, 0}});
        RecordList list;
        list.add(int32_t(s.resting), 0, 0);
        TraverseWork w;
        w.param = &filter;
        w.retestList = &list.buffer;
        Calls calls;
        CountingStage::wrap(w, &calls);
        sCollision::retestHits(&far, w);
        EXPECT_EQ(calls.triangles, 0);
    }
}

TEST(StaticQueryRetest, CandidateEntriesGiveWhatTheWalkGives) {
    Soups s;
    sCollision& system = s.world.system();
    sCollision::Param param;
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> x(-50.0f, 50.0f), y(-2.0f, 22.0f), d(-15.0f, 15.0f), r(0.2f, 1.0f);
    int segmentHits = 0, sphereHits = 0, movedHits = 0;
    for (int i = 0; i < 600; ++i) {
        // Mostly downward through the soups' layer.
        const JxVector3 a{x(rng), 24.0f + y(rng) * 0.2f, x(rng), 0.0f};
        const JxVector3 b = vecAdd(a, JxVector3{d(rng), -30.0f + d(rng) * 0.3f, d(rng), 0.0f});
        // The candidates: every triangle the segment's widened box touches.
        JxGeomAABB box(JxAABB{{std::fmin(a.x, b.x) - 2, std::fmin(a.y, b.y) - 2, std::fmin(a.z, b.z) - 2, 0},
                              {std::fmax(a.x, b.x) + 2, std::fmax(a.y, b.y) + 2, std::fmax(a.z, b.z) + 2, 0}});
        sCollision::cResultBuffer candidates;
        system.findHits(box, &candidates, param);
        ASSERT_FALSE(candidates.mOverflow);
        sCollision::TriangleInfo plain, fromList;
        const uint32_t want = system.checkSegmentHit(a, b, 1, &plain, param);
        const uint32_t got = system.checkSegmentHitWithCandidates(a, b, &candidates, 1, &fromList, param);
        ASSERT_EQ(got, want) << i;
        if (want) {
            ++segmentHits;
            if (plain.mSbcIndex == int32_t(s.moved)) ++movedHits;
            EXPECT_FLOAT_EQ(fromList.t, plain.t) << i;
            EXPECT_EQ(fromList.mSbcIndex, plain.mSbcIndex) << i;
            EXPECT_EQ(fromList.mpTriangle, plain.mpTriangle) << i;
            // The previous hit tried first gives the same answer.
            sCollision::SbcInfo previous = plain;
            sCollision::TriangleInfo again;
            EXPECT_EQ(system.checkSegmentHitWithPrevious(a, b, &previous, 1, &again, param), want) << i;
            EXPECT_FLOAT_EQ(again.t, plain.t) << i;
            // Restricted to the object that was hit: the same hit; to the other: not it.
            sCollision::TriangleInfo inObject;
            EXPECT_EQ(system.checkSegmentHitInObject(a, b, plain.mSbcIndex, 1, &inObject, param), want) << i;
            EXPECT_FLOAT_EQ(inObject.t, plain.t) << i;
            const int32_t other = plain.mSbcIndex == int32_t(s.resting) ? int32_t(s.moved) : int32_t(s.resting);
            sCollision::TriangleInfo elsewhere;
            if (system.checkSegmentHitInObject(a, b, other, 1, &elsewhere, param)) {
                EXPECT_EQ(elsewhere.mSbcIndex, other) << i;
                EXPECT_GE(elsewhere.t, plain.t) << i;
            }
        }
        // The sphere cast over its own swept box's candidates.
        const JxSphere sphere{0, 0, 0, r(rng)};
        JxGeomAABB swept(JxAABB{{box.mAABB.min.x - 2, box.mAABB.min.y - 2, box.mAABB.min.z - 2, 0},
                                {box.mAABB.max.x + 2, box.mAABB.max.y + 2, box.mAABB.max.z + 2, 0}});
        sCollision::cResultBuffer sphereCandidates;
        system.findHits(swept, &sphereCandidates, param);
        JxVector3 t1 = b, t2 = b;
        sCollision::TriangleInfo o1, o2;
        const uint32_t c1 = system.castSphereQuery(&t1, a, sphere, &o1, param);
        const uint32_t c2 = system.castSphereWithCandidates(&t2, a, sphere, &sphereCandidates, &o2, param);
        ASSERT_EQ(c1, c2) << "sphere " << i;
        if (c1) {
            ++sphereHits;
            EXPECT_FLOAT_EQ(o1.t, o2.t) << "sphere " << i;
            EXPECT_NEAR(t1.x, t2.x, 1e-4f) << "sphere " << i;
        }
        candidates.release();
        sphereCandidates.release();
    }
    std::printf("candidate walks: %d segment hits (%d on the moved soup), %d sphere hits of 600\n", segmentHits,
                movedHits, sphereHits);
    EXPECT_GT(segmentHits, 50);
    EXPECT_GT(movedHits, 10);
    EXPECT_GT(sphereHits, 80);
}

TEST(StaticQueryRetest, AlternatePairStandsInForTheShapes) {
    Soups s;
    sCollision::Param param;
    const ScrTraverseFilter filter = makeTraverseFilter(param);
    const JxGeomAABB everything(JxAABB{{-500, -500, -500, 0}, {500, 500, 500, 0}});
    const JxGeomAABB corner(JxAABB{{-50, -5, -50, 0}, {-30, 25, -30, 0}});
    // Without the pair the query shape decides: every resting triangle is offered.
    TraverseWork plainWork;
    plainWork.param = &filter;
    Calls plain;
    CountingStage::wrap(plainWork, &plain);
    CountingStage::inner = {};
    sCollision::traverseAll(&everything, plainWork);
    // With it the trees and the parts see the corner box alone, and moving objects are
    // entered without a filter to fill.
    TraverseWork w;
    w.param = &filter;
    w.useAlternate = true;
    w.alternateShape = &corner;
    w.alternateFilter = &corner;
    Calls alt;
    CountingStage::wrap(w, &alt);
    CountingStage::inner = {};
    sCollision::traverseAll(&everything, w);
    EXPECT_LT(alt.triangles, plain.triangles / 2);
    EXPECT_GT(alt.beginMoving, 0);
    EXPECT_EQ(alt.beginMovingWithoutFilter, alt.beginMoving);
    EXPECT_EQ(plain.beginMovingWithoutFilter, 0);
    // Every resting triangle that meets the corner box is among those offered.
    const rCollision& res = *s.world.mesh(0);
    int meeting = 0;
    for (uint32_t p = 0; p < res.getPartCount(); ++p) {
        const rCollision::Part& part = res.getParts()[p];
        const uint32_t end = p + 1 < res.getPartCount() ? res.getParts()[p + 1].firstTriangle : res.getTriangleCount();
        for (uint32_t t = part.firstTriangle; t < end; ++t) {
            if (!isHitTriangleAABB(scrTriangleVertices(res, p, t), corner.mAABB)) continue;
            ++meeting;
            EXPECT_TRUE(alt.offered.count({int32_t(s.resting), int32_t(t)})) << "triangle " << t;
        }
    }
    EXPECT_GT(meeting, 0);
}

// The unit step of the geometry-unit tests: counts, and hits when the unit asks it to.
struct UnitSteps {
    static int calls;
    static uint32_t step(void*, const JxGeometry*, TraverseWork&, uScrollCollisionGeometry* unit, void*) {
        ++calls;
        return unit->mEntries.empty() ? 0u : 1u;
    }
};
int UnitSteps::calls = 0;

TEST(StaticQueryRetest, GeometryUnitsPassTheirTreesAndFilters) {
    uScrollCollisionGeometry unit;  // one element
    uScrollCollisionGeometry quiet;  // no entries: its step reports no hit
    quiet.setElementCount(0);
    quiet.mStateWord = 2u | 0x400u;
    JxObject owner;
    ColTestWorld world;
    sCollision& system = world.system();
    sCollision::SbcObject& registry = *system.getGeometryUnits();
    cDynamicBVHCollision::Node* leaf = registry.getTree(false, 0).createLeaf(JxAABB{{0, 0, 0, 0}, {2, 2, 2, 0}}, &unit);
    cDynamicBVHCollision::Node* quietLeaf =
        registry.getTree(true, 3).createLeaf(JxAABB{{0, 0, 0, 0}, {2, 2, 2, 0}}, &quiet);
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(quietLeaf, nullptr);
    const JxGeomAABB near(JxAABB{{1, 1, 1, 0}, {3, 3, 3, 0}});
    const JxGeomAABB far(JxAABB{{10, 10, 10, 0}, {12, 12, 12, 0}});
    const auto run = [&](const sCollision::Param& param, const JxGeometry& shape) {
        const ScrTraverseFilter filter = makeTraverseFilter(param);
        TraverseWork w;
        w.param = &filter;
        w.stages[0].unitStep = UnitSteps::step;
        UnitSteps::calls = 0;
        return sCollision::traverseAll(&shape, w);
    };
    struct Case {
        const char* name;
        void (*change)(sCollision::Param&, uScrollCollisionGeometry&, void* owner);
        bool far;
        int calls;
        uint32_t result;
    };
    const Case cases[] = {
        {"met", [](sCollision::Param&, uScrollCollisionGeometry&, void*) {}, false, 1, 1},
        {"missed by the shape", [](sCollision::Param&, uScrollCollisionGeometry&, void*) {}, true, 0, 0},
        {"kind flag 0x8 clear", [](sCollision::Param& p, uScrollCollisionGeometry&, void*) { p.mKindFlags = 0x7; }, false,
         0, 0},
        {"static objects off", [](sCollision::Param& p, uScrollCollisionGeometry&, void*) { p.mKindFlags = 0x8; }, false,
         1, 1},
        {"geometry units off", [](sCollision::Param& p, uScrollCollisionGeometry&, void*) { p.mFlgUseGeometryUnits = 0; },
         false, 0, 0},
        {"group 0 not asked for", [](sCollision::Param& p, uScrollCollisionGeometry&, void*) { p.mGroupMask = 0x8; },
         false, 1, 0},
        {"unit not active", [](sCollision::Param&, uScrollCollisionGeometry& u, void*) { u.mStateWord = 3u | 0x400u; },
         false, 0, 0},
        {"unit without move flag", [](sCollision::Param&, uScrollCollisionGeometry& u, void*) { u.mStateWord = 2u; },
         false, 0, 0},
        {"owner ignored",
         [](sCollision::Param& p, uScrollCollisionGeometry& u, void* o) {
             u.mpOwner = static_cast<JxObject*>(o);
             p.mpIgnoreOwner = o;
         },
         false, 0, 0},
    };
    for (const Case& c : cases) {
        sCollision::Param param;
        unit.mStateWord = 2u | 0x400u;
        unit.mpOwner = nullptr;
        c.change(param, unit, &owner);
        EXPECT_EQ(run(param, c.far ? static_cast<const JxGeometry&>(far) : near), c.result) << c.name;
        EXPECT_EQ(UnitSteps::calls, c.calls) << c.name;
    }
    unit.mStateWord = 2u | 0x400u;
    unit.mpOwner = nullptr;
    // Both groups asked for: the quiet unit in group 3's moving tree is stepped too.
    sCollision::Param both;
    both.mGroupMask = 0x9;
    EXPECT_EQ(run(both, near), 1u);
    EXPECT_EQ(UnitSteps::calls, 2);
    // A disabled registry is not walked.
    registry.mEnabled = 0;
    EXPECT_EQ(run(sCollision::Param(), near), 0u);
    EXPECT_EQ(UnitSteps::calls, 0);
    registry.mEnabled = 1;

    // A re-test record naming the unit: its step, and 0x20 for the hit.
    sCollision::Param param;
    const ScrTraverseFilter filter = makeTraverseFilter(param);
    sCollision::SbcInfo onUnit;
    onUnit.setGeometryObject(&unit, 0, 2);
    {
        sCollision::cResultBuffer list;
        ASSERT_TRUE(list.append(onUnit));
        TraverseWork w;
        w.param = &filter;
        w.stages[0].unitStep = UnitSteps::step;
        w.retestList = &list;
        UnitSteps::calls = 0;
        EXPECT_EQ(sCollision::retestHits(&near, w), 0x20u);
        EXPECT_EQ(UnitSteps::calls, 1);
        list.release();
    }
    {
        // The previous hit on the unit still hits: one step, no walk.
        TraverseWork w;
        w.param = &filter;
        w.stages[0].unitStep = UnitSteps::step;
        w.previousHit = &onUnit;
        UnitSteps::calls = 0;
        EXPECT_EQ(sCollision::retestPreviousHit(&near, w), 1u);
        EXPECT_EQ(UnitSteps::calls, 1);
        // On the quiet unit it does not: the walk runs and steps the unit of group 0.
        sCollision::SbcInfo onQuiet;
        onQuiet.setGeometryObject(&quiet, 0, 2);
        w.previousHit = &onQuiet;
        UnitSteps::calls = 0;
        EXPECT_EQ(sCollision::retestPreviousHit(&near, w), 1u);
        EXPECT_EQ(UnitSteps::calls, 2);
    }
    registry.getTree(false, 0).destroyLeaf(leaf);
    registry.getTree(true, 3).destroyLeaf(quietLeaf);
}

TEST(StaticQueryRetest, CellQuadCallNeedsOwnerAndCallback) {
    struct Cell {
        static uint32_t test(void* owner, TraverseWork&, void* info) {
            return *static_cast<uint32_t*>(owner) + *static_cast<uint32_t*>(info);
        }
    };
    uint32_t owner = 0x10, info = 0x3;
    TraverseWork w;
    w.info = &info;
    w.stage = 1;
    w.stages[1].cellQuadTest = Cell::test;
    EXPECT_EQ(sCollision::callCellQuadTest(w), 0u);  // no owner
    w.owner = &owner;
    EXPECT_EQ(sCollision::callCellQuadTest(w), 0x13u);
    w.stage = 0;  // the current stage has no cell test
    EXPECT_EQ(sCollision::callCellQuadTest(w), 0u);
}

}  // namespace static_query_retest_test
