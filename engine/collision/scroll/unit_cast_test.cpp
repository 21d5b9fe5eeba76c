// Geometry units in the convex casts: the entry walk's filters and begin calls, the casts'
// per-entry test (nearest-hit rule, static contacts, moving units cast in their own frame) and
// the per-thread scratch shapes. The unit here is the walk's own record, filled by the test.
#include "engine/collision/scroll/unit_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/collision/scroll/convex_cast.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_query_test_support.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"

namespace {

JxVector3 uv(float x, float y, float z) {
    return JxVector3{x, y, z, 0.0f};
}

JxAABB ucBox(const JxVector3& lo, const JxVector3& hi) {
    JxAABB b;
    b.min = lo;
    b.max = hi;
    return b;
}

// A unit of spheres (and a box) along +z, with one inactive entry and one without a shape.
struct TestUnit {
    std::vector<JxGeomSphere> spheres;
    JxGeomAABB box{ucBox(uv(-1, -1, 9), uv(1, 1, 11))};
    std::vector<ScrGeometryEntry> entries;
    ScrGeometryUnit unit;
    JxMatrix44 matrix{}, inverse{};

    void addSphere(const JxVector3& c, float r, uint32_t attribute, bool active = true) {
        spheres.emplace_back();
        spheres.back().mSphere = JxSphere{c.x, c.y, c.z, r};
        entries.push_back({nullptr, active, attribute,
                           ucBox(uv(c.x - r, c.y - r, c.z - r), uv(c.x + r, c.y + r, c.z + r))});
    }
    // A unit of spheres alone: points entry i at sphere i (after every add), sets the world box.
    void finish() {
        for (size_t i = 0; i < entries.size(); ++i) entries[i].shape = &spheres[i];
        unit.entries = entries.data();
        unit.count = uint32_t(entries.size());
        unit.bounds = ucBox(uv(-2, -2, 0), uv(2, 2, 12));
    }
    void place(const JxMatrix44& m) {
        matrix = m;
        inverse = ::inverse(m);
        unit.moving = true;
        unit.matrix = &matrix;
        unit.inverse = &inverse;
        // The world box around the moved entries.
        JxVector3 lo = uv(3e38f, 3e38f, 3e38f), hi = uv(-3e38f, -3e38f, -3e38f);
        for (const JxGeomSphere& sp : spheres) {
            const JxVector3 c = transformPoint(m, uv(sp.mSphere.x, sp.mSphere.y, sp.mSphere.z));
            lo = uv(std::min(lo.x, c.x - sp.mSphere.r), std::min(lo.y, c.y - sp.mSphere.r),
                    std::min(lo.z, c.z - sp.mSphere.r));
            hi = uv(std::max(hi.x, c.x + sp.mSphere.r), std::max(hi.y, c.y + sp.mSphere.r),
                    std::max(hi.z, c.z + sp.mSphere.r));
        }
        unit.bounds = ucBox(lo, hi);
    }
};

// The standard unit: entry 0 a sphere at z 5 (attribute 1), 1 the box (2), 2 an inactive
// sphere at z 2, 3 an entry without a shape, 4 a sphere at z 3 (attribute 4).
TestUnit ucStandardUnit() {
    TestUnit u;
    u.addSphere(uv(0, 0, 5), 1.0f, 0x1);
    u.entries.push_back({&u.box, true, 0x2, u.box.mAABB});
    u.addSphere(uv(0, 0, 2), 1.0f, 0x1, false);
    u.entries.push_back({nullptr, true, 0x8, ucBox(uv(-1, -1, 0), uv(1, 1, 1))});
    u.addSphere(uv(0, 0, 3), 1.0f, 0x4);
    return u;
}

void ucFinishStandard(TestUnit& u) {
    u.unit.entries = u.entries.data();
    u.unit.count = uint32_t(u.entries.size());
    u.entries[0].shape = &u.spheres[0];
    u.entries[2].shape = &u.spheres[1];
    u.entries[4].shape = &u.spheres[2];
    u.unit.bounds = ucBox(uv(-2, -2, 0), uv(2, 2, 12));
}

// The traversal of these tests: the one unit through the stage's unitStep.
thread_local const ScrGeometryUnit* tUcUnit = nullptr;
uint32_t ucUnitWalk(const JxGeometry* shape, TraverseWork& work) {
    const TraverseStage& s = work.stages[work.stage];
    // The casts' own unit step, on the test's view of the unit.
    return s.unitStep == castConvexUnit && castConvexUnitView(work.owner, shape, work, *tUcUnit, work.info) ? 0x20u
                                                                                                      : 0u;
}

// A sphere (radius r, centre offset) cast from start by motion against the unit: the fraction
// kept, -1 for none.
float ucCastSphere(const ScrGeometryUnit& unit, float r, const JxVector3& offset,
                   const JxVector3& start, const JxVector3& motion, ScrConvexCast& info,
                   const ScrTraverseFilter& filter = ScrTraverseFilter{}) {
    JxGeomSphere shape;
    shape.mSphere = JxSphere{offset.x, offset.y, offset.z, r};
    TraverseWork work;
    work.param = &filter;
    tUcUnit = &unit;
    const uint32_t found = castConvex(shape, start, motion, work, info, false, ucUnitWalk);
    tUcUnit = nullptr;
    return found && info.hitFound ? info.bestFraction : -1.0f;
}

TEST(GeometryUnitCast, CastsMeetTheNearestActiveEntryThatPassesTheFilters) {
    TestUnit u = ucStandardUnit();
    ucFinishStandard(u);
    struct Row {
        const char* name;
        uint32_t mask;
        float r;
        float fraction;
        int32_t entry;
    } rows[] = {
        {"every entry (the inactive one at z 2 is passed over)", 0x3fffffff, 0.5f,
         (3.0f - 1.5f) / 10.0f, 4},
        {"attribute 4 left out", 0x3, 0.5f, (5.0f - 1.5f) / 10.0f, 0},
        {"only the box", 0x2, 0.5f, (9.0f - 0.5f) / 10.0f, 1},
        {"nothing matches", 0x10, 0.5f, -1.0f, -1},
    };
    for (const Row& row : rows) {
        ScrTraverseFilter filter;
        filter.attributeMask = row.mask;
        ScrConvexCast info;
        const float f =
            ucCastSphere(u.unit, row.r, uv(0, 0, 0), uv(0, 0, 0), uv(0, 0, 10), info, filter);
        if (row.entry < 0) {
            EXPECT_LT(f, 0.0f) << row.name;
            continue;
        }
        EXPECT_NEAR(f, row.fraction, 2e-3f) << row.name;
        EXPECT_EQ(info.hit.entry, row.entry) << row.name;
        EXPECT_EQ(info.hit.unitView, &u.unit) << row.name;
        EXPECT_EQ(info.hit.getAttribute(), u.entries[size_t(row.entry)].attribute) << row.name;
        EXPECT_TRUE(info.meshHit) << row.name;
        EXPECT_EQ(info.kept.hit, 1) << row.name;
        // The kept surface faces the cast: its plane holds the contact point.
        EXPECT_LT(info.reversed.z, -0.9f) << row.name;
        EXPECT_NEAR(info.plane.x * info.hitPoint.x + info.plane.y * info.hitPoint.y +
                        info.plane.z * info.hitPoint.z + info.plane.d,
                    0.0f, 1e-4f)
            << row.name;
        EXPECT_NEAR(info.bestSeparation, info.kept.separation, 0.0f) << row.name;
    }
}

TEST(GeometryUnitCast, AMovingUnitIsCastInItsOwnFrameWithTheCentreOffsetTurned) {
    TestUnit u = ucStandardUnit();
    ucFinishStandard(u);
    const JxMatrix44 m = sq_test::placement(uv(0, 1, 0), 1.5707964f, uv(10, 0, 0));
    u.place(m);
    // Aim the offset sphere's centre at entry 0 (the sphere at unit z 5) from 6 away along a
    // world direction that is not an axis of the unit.
    const JxVector3 target = transformPoint(m, uv(0, 0, 5));
    const JxVector3 d = vecNormalize(uv(1, 0.2f, 0.4f));
    const JxVector3 offset = uv(0.3f, -0.2f, 0.1f);
    const JxVector3 start = vecSub(vecSub(target, vecScale(d, 6.0f)), offset);
    ScrTraverseFilter onlyFirst;
    onlyFirst.attributeMask = 0x1;
    ScrConvexCast info;
    const float f = ucCastSphere(u.unit, 0.5f, offset, start, vecScale(d, 10.0f), info, onlyFirst);
    EXPECT_NEAR(f, (6.0f - 1.5f) / 10.0f, 2e-3f);
    EXPECT_EQ(info.hit.entry, 0);
    EXPECT_TRUE(info.hit.moving);
    // The hit's start is the cast's start in the unit's frame, and the contact point lies on the
    // entry sphere there.
    const JxVector3 local = transformPoint(u.inverse, start);
    EXPECT_NEAR(info.positionAtHit.x, local.x, 1e-4f);
    EXPECT_NEAR(info.positionAtHit.z, local.z, 1e-4f);
    EXPECT_NEAR(vecLength(vecSub(info.hitPoint, uv(0, 0, 5))), 1.0f, 2e-3f);
    // Without the offset turned into the unit's frame the centre would pass beside the entry.
    EXPECT_NEAR(info.objectSphere.mSphere.x * info.objectSphere.mSphere.x +
                    info.objectSphere.mSphere.y * info.objectSphere.mSphere.y +
                    info.objectSphere.mSphere.z * info.objectSphere.mSphere.z,
                vecDot(offset, offset), 1e-5f);
}

// The casts' own unit step, on a unit of the collision system's class: the view it makes of
// the unit lasts only as long as the step.
thread_local uScrollCollisionGeometry* tUcRealUnit = nullptr;
uint32_t ucRealUnitWalk(const JxGeometry* shape, TraverseWork& work) {
    const TraverseStage& s = work.stages[work.stage];
    return s.unitStep ? s.unitStep(work.owner, shape, work, tUcRealUnit, work.info) : 0u;
}

TEST(GeometryUnitCast, AKeptHitNamesTheUnitItselfNotTheStepsViewOfIt) {
    // A box element from (-1, -1, -1) to (1, 1, 1) with attribute 0x10, met by a ball dropped
    // from height 5.
    uScrollCollisionGeometry unit;
    unit.getElementForEdit(0)->setGeometry(new JxGeomAABB(ucBox(uv(-1, -1, -1), uv(1, 1, 1))));
    uScrollCollisionGeometry::Attributes a;
    a.Attribute = 0x10;
    unit.getElementForEdit(0)->setAttributes(a);
    unit.updateBounds();
    ASSERT_EQ(unit.getEntryAttribute(0), 0x10u);
    JxGeomSphere ball;
    ball.mSphere = JxSphere{0, 0, 0, 0.5f};
    ScrTraverseFilter filter;
    TraverseWork work;
    work.param = &filter;
    ScrConvexCast info;
    tUcRealUnit = &unit;
    const uint32_t found =
        castConvex(ball, uv(0.2f, 5, -0.1f), uv(0, -10, 0), work, info, false, ucRealUnitWalk);
    tUcRealUnit = nullptr;
    ASSERT_NE(found, 0u);
    ASSERT_TRUE(info.hitFound);
    EXPECT_NEAR(info.bestFraction, 3.5f / 10.0f, 2e-3f);
    EXPECT_EQ(info.hit.unit, &unit);
    EXPECT_EQ(info.hit.entry, 0);
    // The step's view is gone once the walk returns: the kept hit reads the attribute from the
    // unit, not through a pointer to that view.
    EXPECT_EQ(info.hit.unitView, nullptr);
    EXPECT_EQ(info.hit.getAttribute(), 0x10u);
}

TEST(GeometryUnitCast, StillCastsTakeTheStaticContactAtFractionZero) {
    TestUnit u = ucStandardUnit();
    ucFinishStandard(u);
    ScrTraverseFilter onlyFirst;
    onlyFirst.attributeMask = 0x1;
    ScrConvexCast info;
    // Sunk 0.7 into entry 0, not moving.
    const float f =
        ucCastSphere(u.unit, 0.5f, uv(0, 0, 0), uv(0, 0, 4.2f), uv(0, 0, 0), info, onlyFirst);
    ASSERT_EQ(f, 0.0f);
    EXPECT_EQ(info.hit.entry, 0);
    EXPECT_NEAR(info.bestSeparation, -0.7f + 0.001f, 1e-4f);
    EXPECT_EQ(info.kept.separation, info.bestSeparation);
    // Clear of every entry: nothing.
    ScrConvexCast clear;
    EXPECT_LT(
        ucCastSphere(u.unit, 0.5f, uv(0, 0, 0), uv(0, 1.7f, 7.0f), uv(0, 0, 0), clear, onlyFirst),
        0.0f);
}

TEST(GeometryUnitCast, TheFirstOfEqualMovingHitsStaysAndEqualStaticOnesAreReplaced) {
    // Two identical spheres: the same fraction, the same static separation.
    TestUnit u;
    u.addSphere(uv(0, 0, 5), 1.0f, 0x1);
    u.addSphere(uv(0, 0, 5), 1.0f, 0x1);
    u.finish();
    ScrConvexCast moving;
    EXPECT_NEAR(ucCastSphere(u.unit, 0.5f, uv(0, 0, 0), uv(0, 0, 0), uv(0, 0, 10), moving), 0.35f,
                2e-3f);
    EXPECT_EQ(moving.hit.entry, 0);
    ScrConvexCast still;
    EXPECT_EQ(ucCastSphere(u.unit, 0.5f, uv(0, 0, 0), uv(0, 0, 4.2f), uv(0, 0, 0), still), 0.0f);
    EXPECT_EQ(still.hit.entry, 1);  // kept 0.001 above its contact's, so the same depth replaces it
}

TEST(GeometryUnitCast, AKeptSeparationOfExactlyZeroYieldsOnlyToPenetration) {
    TestUnit u;
    u.addSphere(uv(0, 0, 5), 1.0f, 0x1);     // touched exactly by a 0.5 ball at z 3.5
    u.addSphere(uv(0, 0, 1.5f), 1.0f, 0x1);  // 0.5 clear of it
    u.addSphere(uv(0, 0, 5), 1.0f, 0x1);     // touched exactly again
    u.addSphere(uv(0, 0, 2.1f), 1.0f, 0x1);  // sunk 0.1 into
    u.finish();
    JxGeomSphere ball;
    ball.mSphere = JxSphere{0, 0, 0, 0.5f};
    ScrConvexCast info;
    info.position = uv(0, 0, 3.5f);
    info.motion = uv(0, 0, 0);
    info.currentShape = &ball;
    TraverseWork work;
    work.info = &info;
    ScrHitLocation hit;
    hit.unitView = &u.unit;
    const auto offer = [&](uint32_t i) {
        hit.entry = int32_t(i);
        return castConvexGeometry(nullptr, work, hit, *u.entries[i].shape, &info, u.unit, i);
    };
    ASSERT_TRUE(offer(0));
    EXPECT_EQ(info.bestFraction, 0.0f);
    EXPECT_EQ(info.bestSeparation, 0.0f);  // an exact touch is kept unbiased
    EXPECT_FALSE(offer(1));
    EXPECT_FALSE(offer(2));  // as deep, not deeper
    EXPECT_EQ(info.hit.entry, 0);
    ASSERT_TRUE(offer(3));
    EXPECT_NEAR(info.bestSeparation, -0.1f + 0.001f, 1e-4f);
    EXPECT_EQ(info.hit.entry, 3);
}

// [SECTION] The entry walk

struct UcRecorder {
    std::vector<uint32_t> offered;
    int begins[2] = {0, 0};  // static, moving
    JxAABB fill{};           // what the begin calls write into a box filter
};

void ucBeginStatic(void* owner, JxGeometry* filter, ScrHitLocation&, void*) {
    auto& r = *static_cast<UcRecorder*>(owner);
    ++r.begins[0];
    if (filter && filter->getType() == kJxGeomAABB)
        static_cast<JxGeomAABB*>(filter)->mAABB.assign(r.fill);
}
void ucBeginMoving(void* owner, JxGeometry*, ScrHitLocation& hit, void*) {
    EXPECT_TRUE(hit.moving);
    ++static_cast<UcRecorder*>(owner)->begins[1];
}
bool ucOffer(void* caller, TraverseWork& work, ScrHitLocation& hit, const JxGeometry&, void* user,
             const ScrGeometryUnit& unit, uint32_t index) {
    auto& r = *static_cast<UcRecorder*>(caller);
    EXPECT_EQ(user, &r);
    EXPECT_EQ(hit.unitView, &unit);
    EXPECT_EQ(work.hit, &hit);
    EXPECT_EQ(uint32_t(hit.entry), index);
    r.offered.push_back(index);
    return index == 0;
}
bool ucDropFour(void*, const ScrHitLocation& hit, uint32_t) {
    return hit.entry != 4;
}

TEST(GeometryUnitCast, TheEntryWalkFiltersUnitsAndEntriesAndEntersTheUnitOnce) {
    TestUnit u = ucStandardUnit();
    ucFinishStandard(u);
    const JxGeomAABB near(ucBox(uv(-1, -1, -1), uv(1, 1, 20)));
    const auto walk = [&](const ScrTraverseFilter& filter, const JxGeometry* shape, UcRecorder& r) {
        TraverseWork work;
        work.owner = &r;
        work.param = &filter;
        work.stages[0].beginStatic = ucBeginStatic;
        work.stages[0].beginMoving = ucBeginMoving;
        return traverseObjectParts(shape, work, u.unit, &r, &r, ucOffer);
    };
    {
        UcRecorder r;
        r.fill = ucBox(uv(-5, -5, -5), uv(5, 5, 15));
        EXPECT_EQ(walk(ScrTraverseFilter{}, &near, r), 1);
        EXPECT_EQ(r.offered,
                  (std::vector<uint32_t>{0, 1, 4}));  // inactive and shapeless entries skipped
        EXPECT_EQ(r.begins[0], 1);
        EXPECT_EQ(r.begins[1], 0);
    }
    {
        // The filter box the begin call fills keeps out the entries beyond it.
        UcRecorder r;
        r.fill = ucBox(uv(-5, -5, 2.5f), uv(5, 5, 6));
        EXPECT_EQ(walk(ScrTraverseFilter{}, &near, r), 1);
        EXPECT_EQ(r.offered, (std::vector<uint32_t>{0, 4}));
    }
    {
        // A sphere query shape gets no filter box: every entry that passes the rest is offered.
        UcRecorder r;
        JxGeomSphere ball;
        ball.mSphere = JxSphere{0, 0, 5, 3};
        EXPECT_EQ(walk(ScrTraverseFilter{}, &ball, r), 1);
        EXPECT_EQ(r.offered, (std::vector<uint32_t>{0, 1, 4}));
    }
    {
        // The attribute mask and the hit filter.
        UcRecorder r;
        r.fill = ucBox(uv(-5, -5, -5), uv(5, 5, 15));
        ScrTraverseFilter f;
        f.attributeMask = 0x6;
        EXPECT_EQ(walk(f, &near, r), 0);
        EXPECT_EQ(r.offered, (std::vector<uint32_t>{1, 4}));
        UcRecorder r2;
        r2.fill = r.fill;
        int dummy = 0;
        f.filterObject = &dummy;
        f.filter = ucDropFour;
        walk(f, &near, r2);
        EXPECT_EQ(r2.offered, (std::vector<uint32_t>{1}));
    }
    struct Out {
        const char* name;
        ScrTraverseFilter filter;
        bool farShape;
    };
    ScrTraverseFilter excluded, typed, grouped;
    excluded.ignoreKind = 2;
    excluded.ignore = u.unit.identity;
    typed.typeMask = 0;
    u.unit.groupBits = 2;
    grouped.groupMask = 1;
    const Out outs[] = {{"the excluded unit", excluded, false},
                        {"type bits missing the mask", typed, false},
                        {"group bits missing the mask", grouped, false},
                        {"a shape beside the unit's bounds", ScrTraverseFilter{}, true}};
    const JxGeomAABB far(ucBox(uv(20, 20, 20), uv(21, 21, 21)));
    for (const Out& o : outs) {
        ScrTraverseFilter f = o.filter;
        if (&o != &outs[2]) f.groupMask = 0xffffffff;
        UcRecorder r;
        EXPECT_EQ(walk(f, o.farShape ? &far : &near, r), 0) << o.name;
        EXPECT_TRUE(r.offered.empty()) << o.name;
        EXPECT_EQ(r.begins[0] + r.begins[1], 0) << o.name;
    }
    // A moving unit is entered with beginMoving.
    u.unit.groupBits = 1;
    u.place(sq_test::placement(uv(0, 1, 0), 0.3f, uv(0, 0, 0)));
    UcRecorder moved;
    walk(ScrTraverseFilter{}, nullptr, moved);
    EXPECT_EQ(moved.begins[1], 1);
    EXPECT_EQ(moved.begins[0], 0);
}

// [SECTION] Scratch shapes

TEST(GeometryUnitCast, ScratchShapesAreTheThreadsCopiesMovedByTheOffset) {
    const JxVector3 off = uv(1, 2, 3);
    JxGeomSphere sphere;
    sphere.mSphere = JxSphere{1, 1, 1, 0.5f};
    JxGeomCapsule capsule;
    capsule.mCapsule.p0 = uv(0, 0, 0);
    capsule.mCapsule.p1 = uv(0, 1, 0);
    capsule.mCapsule.radius = 0.25f;
    JxGeomAABB box(ucBox(uv(-1, -1, -1), uv(1, 1, 1)));
    JxGeomOBB obb;
    obb.mOBB.frame = sq_test::placement(uv(0, 0, 1), 0.5f, uv(4, 5, 6));
    obb.mOBB.extent = uv(1, 2, 3);
    JxGeomLineSegment segment;
    segment.mLineSegment = JxLineSegment{uv(0, 0, 0), uv(1, 0, 0)};
    JxGeomTriangle triangle;
    triangle.mTriangle = JxTriangle{uv(0, 0, 0), uv(1, 0, 0), uv(0, 0, 1)};

    auto* s = static_cast<JxGeomSphere*>(getScratchShape(nullptr, sphere, 5, off));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getType(), uint32_t(kJxGeomSphere));
    EXPECT_EQ(s->mSphere.x, 2.0f);
    EXPECT_EQ(s->mSphere.z, 4.0f);
    EXPECT_EQ(s->mSphere.r, 0.5f);
    auto* c = static_cast<JxGeomCapsule*>(getScratchShape(nullptr, capsule, 5, off));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mCapsule.p1.y, 3.0f);
    EXPECT_EQ(c->mCapsule.p0.x, 1.0f);
    EXPECT_EQ(c->mCapsule.radius, 0.25f);
    auto* b = static_cast<JxGeomAABB*>(getScratchShape(nullptr, box, 0, off));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mAABB.min.y, 1.0f);
    EXPECT_EQ(b->mAABB.max.z, 4.0f);
    auto* o = static_cast<JxGeomOBB*>(getScratchShape(nullptr, obb, 2, off));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->mOBB.frame.m[3][0], 5.0f);
    EXPECT_EQ(o->mOBB.frame.m[3][2], 9.0f);
    EXPECT_EQ(o->mOBB.frame.m[0][0], obb.mOBB.frame.m[0][0]);  // axes and extents unchanged
    EXPECT_EQ(o->mOBB.extent.z, 3.0f);
    auto* g = static_cast<JxGeomLineSegment*>(getScratchShape(nullptr, segment, 1, off));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mLineSegment.p1.x, 2.0f);
    auto* t = static_cast<JxGeomTriangle*>(getScratchShape(nullptr, triangle, 3, off));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mTriangle.p2.z, 4.0f);
    // The same kind, set and thread: the same shape; another set: another one.
    EXPECT_EQ(getScratchShape(nullptr, sphere, 5, off), s);
    EXPECT_NE(getScratchShape(nullptr, sphere, 4, off), s);
    // Other kinds and sets past the store: none.
    JxGeomRay ray;
    EXPECT_EQ(getScratchShape(nullptr, ray, 5, off), nullptr);
    EXPECT_EQ(getScratchShape(nullptr, sphere, kScrScratchSets, off), nullptr);
}

}  // namespace
