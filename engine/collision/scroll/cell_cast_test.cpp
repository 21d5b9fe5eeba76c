// The height-field cells in the convex casts: the walk and its dispatch, the sphere and
// capsule cell tests against the field's triangles, the flat-rectangle and quad-patch sweeps
// against closed forms and against the triangle sweeps, and the segment-triangle distance.
#include "engine/collision/scroll/cell_cast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/collision/geometry/distance_kernels.h"
#include "engine/collision/geometry/triangle_contacts.h"
#include "engine/collision/scroll/cell_cast_test_support.h"
#include "engine/collision/scroll/cell_sweep.h"
#include "engine/collision/scroll/static_query_cast.h"
#include "engine/collision/system/height_field_writer.h"

namespace {

using namespace cc_test;

// 18 x 12 cells of size 1 from (-9, -6): a level plateau (columns 0-5, height 1), a tilted
// plane (columns 6-11, rising 0.3 along x and 0.2 along z) and sine hills beyond; diagonals
// alternate, the plateau's triangles carry attribute record 1.
SbchWriterField ccMixedField() {
    SbchWriterField f;
    f.width = 18;
    f.height = 12;
    f.originX = -9.0f;
    f.originZ = -6.0f;
    for (uint32_t z = 0; z <= f.height; ++z)
        for (uint32_t x = 0; x <= f.width; ++x) {
            float h = 1.0f;
            if (x >= 6 && x <= 12) h = 1.0f + 0.3f * float(x - 6) + 0.2f * float(z);
            if (x > 12) h = 1.5f * std::sin(0.9f * float(x)) * std::cos(0.7f * float(z)) + 2.0f;
            f.heights.push_back(h);
        }
    f.attributes = {0x1, 0x2};
    for (uint32_t z = 0; z < f.height; ++z)
        for (uint32_t x = 0; x < f.width; ++x) {
            f.diagonals.push_back(uint8_t((x * 7 + z * 3) & 1));
            f.attribute0.push_back(x < 6 ? 1 : 0);
            f.attribute1.push_back(x < 6 ? 1 : 0);
        }
    return f;
}

const rCollisionHeightField::Quad& ccQuadAt(const LoadedField& f, int32_t x, int32_t z) {
    return *f.res().getEntry(f.res().getGridCellItem(x, z));
}

JxVector3 v3(float x, float y, float z) {
    return JxVector3{x, y, z, 0.0f};
}

// The distance of a point from a triangle: its foot on the plane when that lies inside, else
// the nearest edge point.
float ccPointTriangle(const JxTriangle& t, const JxVector3& p) {
    const JxVector3 n = vecNormalize(vecCross(vecSub(t.p1, t.p0), vecSub(t.p2, t.p0)));
    const float s = vecDot(n, vecSub(p, t.p0));
    const JxVector3 q = vecSub(p, vecScale(n, s));
    const JxVector3* v[3] = {&t.p0, &t.p1, &t.p2};
    bool inside = true;
    float edge = 3e38f;
    for (int k = 0; k < 3; ++k) {
        const JxVector3& a = *v[k];
        const JxVector3& b = *v[(k + 1) % 3];
        inside = inside && vecDot(vecCross(vecSub(b, a), vecSub(q, a)), n) >= 0.0f;
        const JxVector3 ab = vecSub(b, a);
        const float u = std::clamp(vecDot(vecSub(p, a), ab) / vecDot(ab, ab), 0.0f, 1.0f);
        edge = std::min(edge, vecLength(vecSub(p, vecAdd(a, vecScale(ab, u)))));
    }
    return inside ? std::fabs(s) : edge;
}

TEST(HeightFieldCells, TheMixedFieldHasLevelPlanarAndBentCells) {
    LoadedField f(writeSbch(ccMixedField()));
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(ccQuadAt(f, 2, 3).mFlat);
    EXPECT_TRUE(ccQuadAt(f, 2, 3).mPlanar);
    EXPECT_FALSE(ccQuadAt(f, 8, 3).mFlat);
    EXPECT_TRUE(ccQuadAt(f, 8, 3).mPlanar);
    EXPECT_FALSE(ccQuadAt(f, 14, 3).mPlanar);
    // The hit record answers the cell's triangles, normals and attribute words.
    const ScrHitLocation h0 = cellHit(f, 2, 3, 0);
    EXPECT_EQ(h0.getAttribute(), 0x2u);
    EXPECT_FLOAT_EQ(h0.getLocalNormal().y, 1.0f);
    const ScrHitLocation bent = cellHit(f, 14, 3, 1);
    JxVector4 t0[3], t1[3];
    ASSERT_TRUE(f.res().getCellTriangles(t0, t1, nullptr, nullptr, nullptr, nullptr,
                                         f.res().getGridCellItem(14, 3)));
    const JxTriangle t = bent.getTriangle();
    EXPECT_EQ(t.p2.x, t1[2].x);
    EXPECT_EQ(t.p2.y, t1[2].y);
    EXPECT_EQ(bent.getAttribute(), 0x1u);
    EXPECT_TRUE(bent.isEdgeCollidable(0));
    // The table entry answers the same through the collision system's interface.
    JxVector3 corners[3];
    f.field.getCellTriangle(14, 3, 1, corners);
    EXPECT_EQ(corners[2].y, t1[2].y);
    EXPECT_EQ(f.field.getCellAttribute(2, 3, 0), 0x2u);
    EXPECT_EQ(f.field.getCellAttribute(99, 3, 0), sCollision::kAttributeBits);
    EXPECT_EQ(f.field.getCellNormal(99, 3, 0).y, 0.0f);
}

// [SECTION] The walk's dispatch

struct CcRecorder {
    int cellQuads = 0;
    int triangles[2] = {0, 0};
    int begins = 0;
    int lastX = -1, lastZ = -1;
};

uint32_t ccRecordCell(void* owner, TraverseWork& work, void*) {
    auto& r = *static_cast<CcRecorder*>(owner);
    ++r.cellQuads;
    r.lastX = work.hit->cellX;
    r.lastZ = work.hit->cellZ;
    return 1;
}
uint32_t ccRecordTriangle(void* owner, ScrHitLocation& hit, void*) {
    auto& r = *static_cast<CcRecorder*>(owner);
    ++r.triangles[hit.cellTriangle > 0 ? 1 : 0];
    r.lastX = hit.cellX;
    r.lastZ = hit.cellZ;
    return 2;
}
void ccRecordBegin(void* owner, JxGeometry* filter, ScrHitLocation&, void*) {
    EXPECT_EQ(filter, nullptr);
    ++static_cast<CcRecorder*>(owner)->begins;
}
bool ccDropSecond(void*, const ScrHitLocation& hit, uint32_t) {
    return hit.cellTriangle != 1;
}

// One walk with a small box over cell (x, z): what the stage was offered.
CcRecorder ccWalkCell(const LoadedField& f, int32_t x, int32_t z, bool withCellTest,
                      const ScrTraverseFilter& filter) {
    CcRecorder r;
    TraverseWork work;
    work.owner = &r;
    work.param = &filter;
    work.heightFields = &f.table;
    work.stages[0].triangleTest = ccRecordTriangle;
    work.stages[0].beginStatic = ccRecordBegin;
    if (withCellTest) work.stages[0].cellQuadTest = ccRecordCell;
    const float cx = -9.0f + float(x) + 0.5f, cz = -6.0f + float(z) + 0.5f;
    JxAABB box;
    box.min = v3(cx - 0.1f, -10.0f, cz - 0.1f);
    box.max = v3(cx + 0.1f, 10.0f, cz + 0.1f);
    const JxGeomAABB shape(box);
    const uint32_t result = traverseHeightFields(&shape, work);
    EXPECT_EQ(result,
              uint32_t((r.cellQuads ? 1u : 0u) | (r.triangles[0] + r.triangles[1] ? 2u : 0u)));
    EXPECT_EQ(work.hit, nullptr);  // no record of the walk's stack is left behind
    return r;
}

TEST(HeightFieldCells, PlanarCellsGoWholeToTheCellTestAndOtherCellsByTriangle) {
    LoadedField f(writeSbch(ccMixedField()));
    ASSERT_TRUE(f.ok);
    const ScrTraverseFilter plain;
    struct Row {
        const char* name;
        int32_t x, z;
        bool cellTest;
        int cellQuads, first, second;
    } rows[] = {
        {"level cell", 2, 3, true, 1, 0, 0},
        {"tilted planar cell", 8, 3, true, 1, 0, 0},
        {"bent cell", 14, 3, true, 0, 1, 1},
        {"level cell, stage without a cell test", 2, 3, false, 0, 1, 1},
    };
    for (const Row& row : rows) {
        const CcRecorder r = ccWalkCell(f, row.x, row.z, row.cellTest, plain);
        EXPECT_EQ(r.cellQuads, row.cellQuads) << row.name;
        EXPECT_EQ(r.triangles[0], row.first) << row.name;
        EXPECT_EQ(r.triangles[1], row.second) << row.name;
        EXPECT_EQ(r.begins, 1) << row.name;
        EXPECT_EQ(r.lastX, row.x) << row.name;
        EXPECT_EQ(r.lastZ, row.z) << row.name;
    }
    // A hit filter that drops triangle 1 of a planar cell: only triangle 0 is offered, alone.
    ScrTraverseFilter dropping;
    int dummy = 0;
    dropping.filterObject = &dummy;
    dropping.filter = ccDropSecond;
    for (const auto& [x, z] : {std::pair{2, 3}, std::pair{14, 3}}) {
        const CcRecorder r = ccWalkCell(f, x, z, true, dropping);
        EXPECT_EQ(r.cellQuads, 0) << x;
        EXPECT_EQ(r.triangles[0], 1) << x;
        EXPECT_EQ(r.triangles[1], 0) << x;
    }
    // The attribute mask: the plateau's word (2) left out, the hills' (1) kept.
    ScrTraverseFilter hillsOnly;
    hillsOnly.attributeMask = 0x1;
    EXPECT_EQ(ccWalkCell(f, 2, 3, true, hillsOnly).cellQuads, 0);
    EXPECT_EQ(ccWalkCell(f, 14, 3, true, hillsOnly).triangles[0], 1);
    // The excluded field, or an inactive one, offers nothing; so does a planar cell one of whose
    // triangles takes no part in collision (it is not tested as the whole quad).
    ScrTraverseFilter excluding;
    excluding.ignoreKind = 4;
    excluding.ignore = &f.field;
    const CcRecorder none = ccWalkCell(f, 2, 3, true, excluding);
    EXPECT_EQ(none.begins + none.cellQuads + none.triangles[0] + none.triangles[1], 0);
    f.entry.mActive = 0;
    EXPECT_EQ(ccWalkCell(f, 2, 3, true, plain).begins, 0);
    f.entry.mActive = 1;
    const_cast<rCollisionHeightField::Quad&>(ccQuadAt(f, 8, 3)).mUse1 = 0;
    const CcRecorder half = ccWalkCell(f, 8, 3, true, plain);
    EXPECT_EQ(half.cellQuads, 0);
    EXPECT_EQ(half.triangles[0], 1);
    EXPECT_EQ(half.triangles[1], 0);
}

// [SECTION] Casts against the field's triangles

JxVector3 ccRandomMotion(std::mt19937& rng, float longest) {
    std::uniform_real_distribution<float> c(-1.0f, 1.0f), l(0.5f, longest);
    // Each draw into a name of its own, last component first: the same motions whatever order a
    // compiler evaluates a call's arguments in.
    const float dz = c(rng), dy = c(rng), dx = c(rng);
    JxVector3 d = vecNormalize(v3(dx, dy - 1.2f, dz));
    return vecScale(d, l(rng));
}

TEST(HeightFieldCells, SphereCastsMeetTheFieldWhereItsTrianglesAre) {
    LoadedField f(writeSbch(ccMixedField()));
    ASSERT_TRUE(f.ok);
    const float top = fieldTop(f.res());
    std::mt19937 rng(871);
    std::uniform_real_distribution<float> x(-9.5f, 9.5f), z(-6.5f, 6.5f), r(0.2f, 1.2f),
        up(0.05f, 3.0f);
    int hits = 0, cellHits = 0;
    double worst = 0.0;
    for (int i = 0; i < 3000; ++i) {
        const float radius = r(rng);
        const float startZ = z(rng), startUp = up(rng), startX = x(rng);
        const JxVector3 start = v3(startX, top + radius + startUp, startZ);
        const JxVector3 motion = ccRandomMotion(rng, 9.0f);
        JxGeomSphere shape;
        shape.mSphere = JxSphere{0, 0, 0, radius};
        FieldCast c;
        const float got = c.cast(f, shape, start, motion);
        const float want = bruteSphere(f, JxSphere{start.x, start.y, start.z, radius}, motion);
        ASSERT_EQ(got >= 0.0f, want >= 0.0f) << i << " got " << got << " want " << want;
        if (want < 0.0f) continue;
        ++hits;
        worst = std::max(worst, double(std::fabs(got - want)));
        EXPECT_NEAR(got, want, 2e-3f) << i;
        const rCollisionHeightField::Quad& q = ccQuadAt(f, c.info.hit.cellX, c.info.hit.cellZ);
        if (q.mPlanar) ++cellHits;
        // The kept record names a cell whose triangle holds the contact point's column.
        ASSERT_NE(c.info.hit.field, nullptr);
        EXPECT_EQ(c.info.hit.fieldIndex, 0);
        // The contact point lies on the sphere where it stops, on the triangle named when that was
        // offered alone; a whole cell's sweep may take a plane touch up to sqrt(0.001) beyond its
        // outline (the neighbouring cell of the same plane then touches at the same fraction).
        const JxVector3 p = c.info.hitPoint;
        const JxVector3 centre = vecAdd(start, vecScale(motion, got));
        EXPECT_NEAR(vecLength(vecSub(p, centre)), radius, 2e-3f) << i;
        if (q.mPlanar) {
            ScrHitLocation other = c.info.hit;
            other.cellTriangle = 1 - std::max(0, c.info.hit.cellTriangle);
            const float d = std::min(ccPointTriangle(c.info.hit.getTriangle(), p),
                                     ccPointTriangle(other.getTriangle(), p));
            EXPECT_LT(d, 0.05f) << i;
        } else {
            EXPECT_LT(ccPointTriangle(c.info.hit.getTriangle(), p), 2e-3f) << i;
        }
    }
    EXPECT_GT(hits, 600);
    EXPECT_GT(cellHits, 300);  // the level and planar cells were met as whole cells
    std::printf(
        "[ sphere casts over a height field ] %d hits (%d on whole cells), worst fraction gap "
        "%.2e\n",
        hits, cellHits, worst);
}

TEST(HeightFieldCells, CapsuleCastsMeetTheFieldWhereItsTrianglesAre) {
    LoadedField f(writeSbch(ccMixedField()));
    ASSERT_TRUE(f.ok);
    const float top = fieldTop(f.res());
    std::mt19937 rng(872);
    std::uniform_real_distribution<float> x(-9.5f, 9.5f), z(-6.5f, 6.5f), r(0.2f, 0.8f),
        up(0.05f, 3.0f), axis(-1.0f, 1.0f);
    int hits = 0, cellHits = 0;
    double worst = 0.0;
    for (int i = 0; i < 1500; ++i) {
        const float radius = r(rng);
        const float az = axis(rng), ay = axis(rng), ax = axis(rng);
        JxVector3 a = vecScale(vecNormalize(v3(ax, ay, az)), 1.0f);
        if (a.y < 0.0f) a = vecScale(a, -1.0f);
        JxGeomCapsule shape;
        shape.mCapsule.p0 = v3(0, 0, 0);
        shape.mCapsule.p1 = a;
        shape.mCapsule.radius = radius;
        const float startZ = z(rng), startUp = up(rng), startX = x(rng);
        const JxVector3 start = v3(startX, top + radius + startUp, startZ);
        const JxVector3 motion = ccRandomMotion(rng, 9.0f);
        FieldCast c;
        const float got = c.cast(f, shape, start, motion);
        JxCapsule world = shape.mCapsule;
        world.p0 = vecAdd(world.p0, start);
        world.p1 = vecAdd(world.p1, start);
        const float want = bruteCapsule(f, world, motion);
        ASSERT_EQ(got >= 0.0f, want >= 0.0f) << i << " got " << got << " want " << want;
        if (want < 0.0f) continue;
        ++hits;
        worst = std::max(worst, double(std::fabs(got - want)));
        EXPECT_NEAR(got, want, 3e-3f) << i;
        if (ccQuadAt(f, c.info.hit.cellX, c.info.hit.cellZ).mPlanar) ++cellHits;
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(cellHits, 150);
    std::printf(
        "[ capsule casts over a height field ] %d hits (%d on whole cells), worst fraction gap "
        "%.2e\n",
        hits, cellHits, worst);
}

// [SECTION] The cell tests' own rules

struct CcCellCall {
    LoadedField& f;
    ScrConvexCast info;
    JxGeomSphere sphere;
    JxGeomCapsule capsule;
    TraverseWork work;
    ScrHitLocation hit;

    explicit CcCellCall(LoadedField& field) : f(field) {}
    uint32_t run(bool asCapsule, int32_t x, int32_t z, const JxVector3& start,
                 const JxVector3& motion) {
        info.position = start;
        info.motion = motion;
        info.objectPosition = start;
        info.objectMotion = motion;
        info.currentPosition = &info.position;
        info.currentMotion = &info.motion;
        info.currentShape = asCapsule ? static_cast<const JxGeometry*>(&capsule) : &sphere;
        hit = cellHit(f, x, z, -1);
        work.hit = &hit;
        work.info = &info;
        return asCapsule ? castCapsuleCell(nullptr, work, &info)
                         : castSphereCell(nullptr, work, &info);
    }
};

TEST(HeightFieldCells, ACellHitBeyondTheKeptFractionLeavesInfoAndSelectorAlone) {
    LoadedField f(writeSbch(ccMixedField()));
    ASSERT_TRUE(f.ok);
    CcCellCall call(f);
    call.sphere.mSphere = JxSphere{0, 0, 0, 0.5f};
    // Straight down onto the level cell (2, 3): the plane is met at fraction 0.5.
    const JxVector3 start = v3(-6.5f, 3.5f, -2.5f), down = v3(0, -4.0f, 0);
    call.info.bestFraction = 0.25f;
    EXPECT_EQ(call.run(false, 2, 3, start, down), 0u);
    EXPECT_EQ(call.hit.cellTriangle, -1);
    EXPECT_FALSE(call.info.hitFound);
    EXPECT_EQ(call.info.bestFraction, 0.25f);
    // Without the earlier hit it is kept, with the selector of the triangle under the contact.
    call.info.reset();
    ASSERT_EQ(call.run(false, 2, 3, start, down), 1u);
    EXPECT_NEAR(call.info.bestFraction, 0.5f, 1e-5f);
    EXPECT_EQ(call.info.bestSeparation, 3.4028235e38f);  // a moving keep leaves it
    EXPECT_TRUE(call.info.hitFound);
    EXPECT_FALSE(call.info.edgeHit);
    EXPECT_NEAR(call.info.reversed.y, 1.0f, 1e-6f);
    EXPECT_NEAR(call.info.plane.y, 1.0f, 1e-6f);
    EXPECT_NEAR(call.info.plane.d, -1.0f, 1e-6f);
    EXPECT_EQ(call.info.kept.hit, 1);
    JxVector4 t0[3], t1[3];
    ASSERT_TRUE(f.res().getCellTriangles(t0, t1, nullptr, nullptr, nullptr, nullptr,
                                         f.res().getGridCellItem(2, 3)));
    const int want =
        triangleOutcode(JxVector3{t0[0].x, t0[0].y, t0[0].z, 0},
                        JxVector3{t0[1].x, t0[1].y, t0[1].z, 0},
                        JxVector3{t0[2].x, t0[2].y, t0[2].z, 0}, call.info.hitPoint) != 0;
    EXPECT_EQ(call.hit.cellTriangle, want);
    EXPECT_EQ(call.info.hit.cellTriangle, want);
    // Both triangles of the cell are chosen by where the contact lies.
    int seen[2] = {0, 0};
    for (float u : {0.15f, 0.85f})
        for (float w : {0.15f, 0.85f}) {
            call.info.reset();
            ASSERT_EQ(call.run(false, 2, 3, v3(-7.0f + u, 3.5f, -3.0f + w), down), 1u);
            ++seen[call.hit.cellTriangle];
        }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    // A bent cell is not the cell test's: its triangles are offered one by one.
    call.info.reset();
    EXPECT_EQ(call.run(false, 14, 3, v3(5.5f, 9.0f, -2.5f), v3(0, -12.0f, 0)), 0u);
    EXPECT_EQ(call.run(true, 14, 3, v3(5.5f, 9.0f, -2.5f), v3(0, -12.0f, 0)), 0u);
}

TEST(HeightFieldCells, StillShapesGetFractionZeroNotADivisionByZero) {
    LoadedField f(writeSbch(ccMixedField()));
    ASSERT_TRUE(f.ok);
    CcCellCall call(f);
    call.sphere.mSphere = JxSphere{0, 0, 0, 0.5f};
    // A still sphere sunk into the tilted planar cell (8, 3): its static contact, fraction 0.
    const float h = 1.0f + 0.3f * 2.5f + 0.2f * 3.5f;  // the plane under the cell's middle
    ASSERT_EQ(call.run(false, 8, 3, v3(-0.5f, h + 0.3f, -2.5f), v3(0, 0, 0)), 1u);
    EXPECT_EQ(call.info.bestFraction, 0.0f);
    EXPECT_LT(call.info.kept.separation, 0.0f);
    // The same on the level cell (2, 3) at height 1, and on its rim from beside it.
    for (const JxVector3& at : {v3(-6.5f, 1.3f, -2.5f), v3(-6.0f + 0.2f, 1.2f, -2.5f)}) {
        call.info.reset();
        ASSERT_EQ(call.run(false, 2, 3, at, v3(0, 0, 0)), 1u) << at.x;
        EXPECT_EQ(call.info.bestFraction, 0.0f) << at.x;
        EXPECT_LT(call.info.kept.separation, 0.0f) << at.x;
    }
    call.info.reset();
    EXPECT_EQ(call.run(false, 2, 3, v3(-6.5f, 1.6f, -2.5f), v3(0, 0, 0)), 0u);  // clear of it
    // A still capsule clear of the cell: no hit (the capsule sweep casts a zero motion along
    // +X, which is no motion of the cast's).
    call.capsule.mCapsule.p0 = v3(0, 0, 0);
    call.capsule.mCapsule.p1 = v3(0, 1, 0);
    call.capsule.mCapsule.radius = 0.3f;
    for (const float gap : {0.5f, 2.0f}) {
        call.info.reset();
        const uint32_t r = call.run(true, 8, 3, v3(-0.5f, h + 0.3f + gap, -2.5f), v3(0, 0, 0));
        EXPECT_EQ(r, 0u) << gap;
        EXPECT_FALSE(std::isnan(call.info.bestFraction));
    }
    // A still capsule sunk into it: fraction 0, never NaN.
    call.info.reset();
    if (call.run(true, 8, 3, v3(-0.5f, h + 0.1f, -2.5f), v3(0, 0, 0))) {
        EXPECT_EQ(call.info.bestFraction, 0.0f);
    }
    EXPECT_FALSE(std::isnan(call.info.bestFraction));
}

// [SECTION] The sweeps against closed forms

TEST(HeightFieldCells, FlatRectangleSweepsMatchTheirClosedForms) {
    const ScrRectXZ rect{{0, 0}, {0, 2}, {2, 0}, {2, 2}, 1.0f};
    struct Row {
        const char* name;
        JxVector3 centre;
        float r;
        JxVector3 motion;
        bool hit;
        float travel;
        bool edge;
    };
    const float s5 = std::sqrt(5.0f);
    const Row rows[] = {
        {"down onto the middle", v3(1, 3, 1), 0.5f, v3(0, -4, 0), true, 1.5f, false},
        {"slanting onto the face", v3(0.5f, 3, 1), 0.5f, v3(1, -2, 0), true, 0.75f * s5, false},
        {"down beside an edge", v3(2.3f, 3, 1), 0.5f, v3(0, -4, 0), true, 2.0f - 0.4f, true},
        {"down beside a corner", v3(2.2f, 3, 2.2f), 0.5f, v3(0, -4, 0), true,
         2.0f - std::sqrt(0.25f - 0.08f), true},
        {"rising from below", v3(1, 0.2f, 1), 0.5f, v3(0, 2, 0), false, 0, false},
        {"down past the outline", v3(3, 3, 1), 0.5f, v3(0, -4, 0), false, 0, false},
        {"level above it", v3(1, 3, 1), 0.5f, v3(3, 0, 0), false, 0, false},
        {"stopping short", v3(1, 3, 1), 0.5f, v3(0, -1, 0), false, 0, false},
    };
    for (const Row& row : rows) {
        JxContact c;
        c.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
        int edge = -1;
        const bool hit =
            sweepSphereFlatRect(JxSphere{row.centre.x, row.centre.y, row.centre.z, row.r}, rect,
                                row.motion, c, &edge, true);
        ASSERT_EQ(hit, row.hit) << row.name;
        if (!hit) continue;
        EXPECT_NEAR(c.travel, row.travel, 1e-4f) << row.name;
        EXPECT_EQ(edge != 0, row.edge) << row.name;
        if (!row.edge) {
            EXPECT_NEAR(c.normal.y, -1.0f, 1e-5f) << row.name;
        }
    }
    // Capsules: lying, standing and lying beside the edge x = 2.
    struct CapsuleRow {
        const char* name;
        JxVector3 p0, p1;
        float r;
        JxVector3 motion;
        bool hit;
        float travel;
    };
    const CapsuleRow capsules[] = {
        {"lying, down", v3(0.5f, 3, 1), v3(1.5f, 3, 1), 0.3f, v3(0, -4, 0), true, 1.7f},
        {"standing, down", v3(1, 3, 1), v3(1, 4, 1.5f), 0.3f, v3(0, -4, 0), true, 1.7f},
        {"lying beside the edge", v3(2.2f, 3, 0.5f), v3(2.2f, 3, 1.5f), 0.5f, v3(0, -4, 0), true,
         2.0f - std::sqrt(0.25f - 0.04f)},
        {"rising", v3(0.5f, 0.2f, 1), v3(1.5f, 0.2f, 1), 0.3f, v3(0, 3, 0), false, 0},
        {"down past the outline", v3(3, 3, 1), v3(3, 3, 1.5f), 0.3f, v3(0, -4, 0), false, 0},
    };
    for (const CapsuleRow& row : capsules) {
        JxContact c;
        c.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
        int edge = -1;
        JxCapsule capsule{};
        capsule.p0 = row.p0;
        capsule.p1 = row.p1;
        capsule.radius = row.r;
        const bool hit = sweepCapsuleFlatRect(capsule, rect, row.motion, c, &edge, true);
        ASSERT_EQ(hit, row.hit) << row.name;
        if (hit) {
            EXPECT_NEAR(c.travel, row.travel, 2e-3f) << row.name;
        }
    }
}

// A tilted planar cell, its patch and its two triangles (diagonal A-D).
struct CcPatchCase {
    QuadPatch patch;
    JxTriangle t0, t1;
};

CcPatchCase ccPatchCase(float sx, float sz) {
    const JxVector3 a = v3(0, 0, 0), b = v3(0, 2 * sz, 2), c = v3(2, 2 * sx, 0),
                    d = v3(2, 2 * (sx + sz), 2);
    CcPatchCase k;
    const JxVector3 n = vecNormalize(vecCross(vecSub(d, a), vecSub(c, a)));
    k.patch.set(a, b, c, d, n);
    k.t0 = JxTriangle{a, d, c};
    k.t1 = JxTriangle{a, b, d};
    return k;
}

// How far inside the patch's outline a point's foot lies (negative outside).
float ccPatchMargin(const QuadPatch& q, const JxVector3& p) {
    const float a = vecDot(q.unitA, vecSub(p, q.corner0)),
                b = vecDot(q.unitB, vecSub(p, q.corner0));
    return std::min({a, q.lengthA - a, b, q.lengthB - b});
}

// The touches compared exactly lie well inside the outline; within sqrt(0.001) of it the quad
// routines take plane touches beside the outline (their seam slack) and are compared loosely.
constexpr float kCcBand = 0.035f;

TEST(HeightFieldCells, QuadPatchTestsAgreeWithTheirTwoTriangles) {
    std::mt19937 rng(873);
    std::uniform_real_distribution<float> p(-1.0f, 3.0f), r(0.2f, 1.0f), c(-1.0f, 1.0f),
        l(0.5f, 5.0f);
    int contacts = 0, sweeps = 0, capsuleSweeps = 0, grazes = 0, patchMisses = 0;
    // Patches whose two edges are square to each other: the quad routines place a point against
    // the outline by its projections on the two edge directions, which only a rectangle makes
    // exact (a cell sloping along both x and z is a skewed parallelogram; the field casts above
    // cover those through the neighbouring cells of the same plane).
    for (const auto& [sx, sz] :
         {std::pair{0.3f, 0.0f}, std::pair{0.0f, -0.4f}, std::pair{-0.6f, 0.0f}}) {
        const CcPatchCase k = ccPatchCase(sx, sz);
        ASSERT_GT(k.patch.normal.y, 0.0f);
        for (int i = 0; i < 4000; ++i) {
            const float radius = r(rng);
            const float cz = p(rng), cy = p(rng), cx = p(rng);
            const JxVector3 centre = v3(cx, cy, cz);
            const JxSphere s{centre.x, centre.y, centre.z, radius};
            // At rest: the patch touches when either triangle does, as deep as the deeper.
            JxContact q, a, b;
            q.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
            a = b = q;
            int edge = 0;
            const bool onPatch = contactSphereQuadPatch(s, k.patch, q, &edge);
            contactTriangleSphere(k.t0, s, nullptr, &a);
            contactTriangleSphere(k.t1, s, nullptr, &b);
            const float want = std::min(a.separation, b.separation);
            if (std::fabs(want) > 1e-3f) {
                ASSERT_EQ(onPatch, want < 0.0f) << i;
                if (onPatch) {
                    // Over the face the depths agree; beside the outline each routine measures the
                    // nearest feature by its own rule (the quad from the deepest point's region).
                    ++contacts;
                    const bool inside = ccPatchMargin(k.patch, centre) > radius + kCcBand;
                    if (inside && vecDot(k.patch.normal, centre) + k.patch.d >= 0.0f) {
                        EXPECT_NEAR(q.separation, want, 1e-4f) << i;
                    }
                    EXPECT_EQ(q.travel, 0.0f);
                }
            }
            // Moving, from in front of the plane: the earlier of the two triangle sweeps.
            const float g = vecDot(k.patch.normal, centre) + k.patch.d;
            if (g < radius + 0.01f) continue;
            const float length = l(rng), mz = c(rng), my = c(rng), mx = c(rng);
            const JxVector3 m = vecScale(vecNormalize(v3(mx, my - 0.8f, mz)), length);
            JxContact sp, s0, s1;
            sp.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
            s0 = s1 = sp;
            bool e0 = false, e1 = false;
            const bool hp = sweepSphereQuadPatch(s, k.patch, m, sp, &edge, true);
            const bool h0 =
                sweepSphereTriangleFront(s, m, k.t0, k.patch.normal, &e0, s0, true, true, true);
            const bool h1 =
                sweepSphereTriangleFront(s, m, k.t1, k.patch.normal, &e1, s1, true, true, true);
            ASSERT_EQ(hp, h0 || h1) << i;
            if (hp) {
                ++sweeps;
                const float best = std::min(h0 ? s0.travel : 3e38f, h1 ? s1.travel : 3e38f);
                // On the face exactly; at the outline within the seam slack sqrt(0.001).
                EXPECT_NEAR(sp.travel, best,
                            (ccPatchMargin(k.patch, sp.point) > kCcBand ? 2e-3f : 0.05f) *
                                std::max(1.0f, best))
                    << i;
            }
            // The capsule standing on the same centre.
            JxCapsule cap{};
            cap.p0 = centre;
            cap.p1 = vecAdd(centre, v3(0.2f, 0.8f, -0.1f));
            cap.radius = radius;
            JxContact cp, c0, c1;
            cp.set(v3(0, 0, 0), v3(0, 0, 0), 3.4028235e38f, 0.0f, 0);
            c0 = c1 = cp;
            float t = 0.0f;
            bool f0 = false;
            const bool hc = sweepCapsuleQuadPatch(cap, k.patch, m, cp, &edge, true);
            const bool g0 = sweepCapsuleTriangle(cap, k.t0, k.patch.normal, m, 3e38f, &t, c0, &f0,
                                                 true, true, true);
            const bool g1 = sweepCapsuleTriangle(cap, k.t1, k.patch.normal, m, 3e38f, &t, c1, &f0,
                                                 true, true, true);
            if (hc && !(g0 || g1)) {
                // The triangle sweeps' advance can miss a graze beside the outline: the patch's
                // touch must then be a touch, the axis the radius from one of the triangles.
                JxLineSegment axis{vecAdd(cap.p0, vecScale(vecNormalize(m), cp.travel)),
                                   vecAdd(cap.p1, vecScale(vecNormalize(m), cp.travel))};
                const float d = std::sqrt(std::min(distSqSegmentTriangle(k.t0, axis, nullptr),
                                                   distSqSegmentTriangle(k.t1, axis, nullptr)));
                EXPECT_NEAR(d, radius, 2e-3f) << i;
                ++grazes;
                continue;
            }
            if (!hc && (g0 || g1)) {
                // The capsule-quad sweep misses some grazes of the outline that the triangle
                // sweeps find; each must be a real touch (the axis the radius from a triangle).
                const float tt = std::min(g0 ? c0.travel : 3e38f, g1 ? c1.travel : 3e38f);
                JxLineSegment axis{vecAdd(cap.p0, vecScale(vecNormalize(m), tt)),
                                   vecAdd(cap.p1, vecScale(vecNormalize(m), tt))};
                const float d = std::sqrt(std::min(distSqSegmentTriangle(k.t0, axis, nullptr),
                                                   distSqSegmentTriangle(k.t1, axis, nullptr)));
                EXPECT_NEAR(d, radius, 2e-3f) << i;
                ++patchMisses;
                continue;
            }
            ASSERT_EQ(hc, g0 || g1)
                << i << " c " << centre.x << "," << centre.y << "," << centre.z << " r " << radius
                << " m " << m.x << "," << m.y << "," << m.z << " travel " << cp.travel << " sep "
                << cp.separation << " edge " << edge << " g " << g;
            if (hc) {
                ++capsuleSweeps;
                const float best = std::min(g0 ? c0.travel : 3e38f, g1 ? c1.travel : 3e38f);
                EXPECT_NEAR(cp.travel, best,
                            (ccPatchMargin(k.patch, cp.point) > kCcBand ? 3e-3f : 0.05f) *
                                std::max(1.0f, best))
                    << i;
            }
        }
    }
    EXPECT_GT(contacts, 1000);
    EXPECT_GT(sweeps, 1000);
    EXPECT_GT(capsuleSweeps, 1000);
    EXPECT_LT(grazes, capsuleSweeps / 100);
    EXPECT_LT(patchMisses, capsuleSweeps / 100);
    std::printf(
        "[ quad patches ] %d contacts, %d sphere sweeps, %d capsule sweeps; %d grazes only the "
        "patch found, "
        "%d only the triangles found\n",
        contacts, sweeps, capsuleSweeps, grazes, patchMisses);
}

// [SECTION] Segment casts over the cells

// A segment cast over the mixed field alone: the result record, or fraction -1 for no hit.
struct CcSegmentCast {
    ScrTraverseFilter filter;
    ScrStaticWorld world;  // empty
    ScrSegmentResult result;

    float cast(const LoadedField& f, const JxVector3& p0, const JxVector3& p1, bool twoSided) {
        TraverseWork work;
        work.world = &world;
        work.heightFields = &f.table;
        setupCastCallbacks(nullptr, work, filter, twoSided);
        result = ScrSegmentResult{};
        return findHitsSegment(p0, p1, twoSided, &result, work) ? result.fraction : -1.0f;
    }
};

TEST(HeightFieldCells, SegmentsMeetLevelAndPlanarCellsFromAboveOnly) {
    LoadedField f(writeSbch(ccMixedField()));
    ASSERT_TRUE(f.ok);
    CcSegmentCast s;
    // The level cell (2, 3) spans x -7..-6, z -3..-2 at height 1; its diagonal runs from
    // (x0, z1) to (x1, z0), the first triangle holding the corner (x0, z0). A segment from
    // height 3 to -1 meets it halfway, at a point a quarter in from either corner.
    struct Case {
        float x, z;
        int selector;
    };
    for (const Case k : {Case{-6.75f, -2.75f, 0}, Case{-6.25f, -2.25f, 1}}) {
        for (bool twoSided : {false, true}) {
            ASSERT_NEAR(s.cast(f, v3(k.x, 3.0f, k.z), v3(k.x, -1.0f, k.z), twoSided), 0.5f, 1e-6f);
            EXPECT_EQ(s.result.hit.field, &f.res());
            EXPECT_EQ(s.result.hit.cellX, 2);
            EXPECT_EQ(s.result.hit.cellZ, 3);
            EXPECT_EQ(s.result.hit.cellTriangle, k.selector);
            EXPECT_NEAR(s.result.point.y, 1.0f, 1e-6f);
            EXPECT_NEAR(s.result.plane.y, 1.0f, 1e-6f);
            EXPECT_NEAR(s.result.plane.d, -1.0f, 1e-6f);
            EXPECT_NEAR(s.result.reversed.y, 1.0f, 1e-6f);
            // From below the level cell is never met, whichever sides the query asks for.
            EXPECT_EQ(s.cast(f, v3(k.x, -1.0f, k.z), v3(k.x, 3.0f, k.z), twoSided), -1.0f);
        }
    }
    // The tilted cell (8, 3) spans x -1..0, z -3..-2; its corners rise 0.3 per cell along x
    // and 0.2 along z from height 1 at grid column 6, so above (-0.75, -2.75) (grid 8.25,
    // 3.25) it stands at 1 + 0.3 * 2.25 + 0.2 * 3.25 = 2.325: a segment from 5 down to 0 meets
    // it after 2.675 of its 5.
    for (bool twoSided : {false, true}) {
        ASSERT_NEAR(s.cast(f, v3(-0.75f, 5.0f, -2.75f), v3(-0.75f, 0.0f, -2.75f), twoSided), 0.535f,
                    1e-5f);
        EXPECT_EQ(s.result.hit.cellX, 8);
        EXPECT_EQ(s.result.hit.cellZ, 3);
        EXPECT_EQ(s.result.hit.cellTriangle, 0);
        EXPECT_NEAR(s.result.point.y, 2.325f, 1e-5f);
        EXPECT_EQ(s.cast(f, v3(-0.75f, 0.0f, -2.75f), v3(-0.75f, 5.0f, -2.75f), twoSided), -1.0f);
    }
    // A bent cell goes triangle by triangle: a two-sided segment meets it from below too.
    EXPECT_EQ(s.cast(f, v3(5.3f, -5.0f, -2.7f), v3(5.3f, 9.0f, -2.7f), false), -1.0f);
    const float up = s.cast(f, v3(5.3f, -5.0f, -2.7f), v3(5.3f, 9.0f, -2.7f), true);
    EXPECT_GT(up, 0.0f);
    EXPECT_EQ(s.result.hit.cellX, 14);
}

TEST(HeightFieldCells, SegmentTriangleDistanceIsTheNearestOfTheSegmentsPoints) {
    std::mt19937 rng(874);
    std::uniform_real_distribution<float> p(-3.0f, 3.0f);
    const JxTriangle t{v3(0, 0, 0), v3(2, 0.5f, 0), v3(0.5f, 0.2f, 2)};
    for (int i = 0; i < 3000; ++i) {
        const float z0 = p(rng), y0 = p(rng), x0 = p(rng), z1 = p(rng), y1 = p(rng), x1 = p(rng);
        const JxLineSegment s{v3(x0, y0, z0), v3(x1, y1, z1)};
        float along = -1.0f;
        const float got = distSqSegmentTriangle(t, s, &along);
        // The nearest of 2001 points along the segment, each by the triangle's point contact.
        float want = 3e38f, wantAlong = 0.0f;
        const float length = vecLength(vecSub(s.p1, s.p0));
        for (int k = 0; k <= 2000; ++k) {
            const float u = float(k) / 2000.0f;
            const float d = ccPointTriangle(t, vecAdd(s.p0, vecScale(vecSub(s.p1, s.p0), u)));
            if (d < want) {
                want = d;
                wantAlong = u * length;
            }
        }
        const float step = length / 2000.0f;
        ASSERT_LE(std::sqrt(got), want + 1e-4f)
            << i << " " << s.p0.x << "," << s.p0.y << "," << s.p0.z << " " << s.p1.x << ","
            << s.p1.y << "," << s.p1.z << " along " << along << " want at " << wantAlong;
        ASSERT_GE(std::sqrt(got), want - step - 1e-4f) << i;
        ASSERT_GE(along, -1e-4f) << i;
        ASSERT_LE(along, length + 1e-4f) << i;
        // The point at `along` is as near as the distance says (where the nearest point is unique
        // enough to pin down).
        const float at =
            ccPointTriangle(t, vecAdd(s.p0, vecScale(vecNormalize(vecSub(s.p1, s.p0)), along)));
        EXPECT_NEAR(at, std::sqrt(got), 1e-3f) << i << " " << wantAlong;
    }
}

}  // namespace
