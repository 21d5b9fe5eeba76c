// The records the collision system and its queries share: the parameter block, surface classes
// and filters, hit records and their compact entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/collision/scroll/deferred_records.h"
#include "engine/collision/scroll/query_records.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collision_system_test_support.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/query_params.h"

namespace {

// [SECTION] Parameter block

TEST(QueryParams, DefaultBlockMatchesTheCreator) {
    const sCollision::Param p;
    EXPECT_EQ(p.mTypeMask, 0x7fffffffu);
    EXPECT_EQ(p.mGroupMask, 1u);
    EXPECT_EQ(p.mAttributeMask, 0x3fffffffu);
    EXPECT_EQ(p.mKindFlags, 15u);
    EXPECT_EQ(p.mClassMode, 0u);
    EXPECT_EQ(p.mAdjustIterations, 10);
    EXPECT_EQ(p.mAdjustPushRetries, 3);
    EXPECT_FLOAT_EQ(p.mAdjustCastLength, 0.1f);
    EXPECT_FLOAT_EQ(p.mAdjustTurnCos, 0.1f);
    EXPECT_FLOAT_EQ(p.mAdjustSnapDist2, 0.25f);
    EXPECT_EQ(p.mAdjustWallLimit, 0.0f);
    EXPECT_EQ(p.mMode, 0u);
    EXPECT_EQ(p.mAdjustRecordWord, 1u);
    EXPECT_EQ(p.mFlgRejectBehind, 1u);
    EXPECT_EQ(p.mFlgUseGeometryUnits, 1u);
    EXPECT_EQ(p.mFlgUseSkinMeshes, 1u);
    EXPECT_EQ(p.mFlgFinalPass, 1u);
    EXPECT_EQ(p.mFlgCastBack, 0u);
    EXPECT_EQ(p.mpCallbackObject, nullptr);
    EXPECT_FALSE(p.isLineSegmentMode());
    EXPECT_FALSE(p.isSphereMode());
    // The shared block starts the same.
    EXPECT_EQ(sCollision::Param::getDefault().mGroupMask, 1u);
    EXPECT_EQ(sCollision::Param::getDefault().mAdjustIterations, 10);
}

TEST(QueryParams, ConstructorArgumentsLandInTheirFields) {
    // The arguments checked below have values of their own, so a swapped pair would fail. The
    // sevens fill positions this test does not look at.
    const sCollision::Param p(0x11, 0x22, 7, 7, 5, 7, 7, 0x44, 0x80000003u, 9);
    EXPECT_EQ(p.mTypeMask, 0x11u);
    EXPECT_EQ(p.mAttributeMask, 0x22u);
    EXPECT_EQ(p.mAdjustIterations, 5);
    EXPECT_EQ(p.mGroupMask, 0x44u);
    EXPECT_EQ(p.mClassMode, 0x80000003u);
    EXPECT_EQ(p.mAdjustRecordWord, 9u);
}

TEST(QueryParams, AssignmentKeepsOwnerSecondCallbackAndCastBack) {
    // The unary plus turns the captureless lambda into a plain function pointer, which can be
    // stored in mCallback2 and compared with it later.
    auto cb2 = +[](void*, void*, sCollision::SbcInfo*, uint32_t) {};
    int ownerA = 0, ownerB = 0;
    sCollision::Param source;
    source.mpIgnoreOwner = &ownerA;
    source.mCallback2 = cb2;
    source.mFlgCastBack = 1;
    source.mTypeMask = 0x5;
    // The 9 in w is there to be dropped: both ways of copying are expected to carry x, y and z,
    // and the copy constructor's results are checked for a w of 0.
    source.mSegment[0] = {1, 2, 3, 9};
    source.mMotion = {4, 5, 6, 9};

    // Copy construction takes over the owner, the second callback and the cast-back flag.
    // Assignment, further down, does not, so the two are not interchangeable for a block that uses
    // these fields.
    const sCollision::Param copied(source);
    EXPECT_EQ(copied.mpIgnoreOwner, &ownerA);
    EXPECT_EQ(copied.mCallback2, cb2);
    EXPECT_EQ(copied.mFlgCastBack, 1u);
    EXPECT_EQ(copied.mSegment[0].w, 0.0f);
    EXPECT_EQ(copied.mMotion.w, 0.0f);

    sCollision::Param target;
    target.mpIgnoreOwner = &ownerB;
    // The target keeps its own ownerB, and its second callback and cast-back flag stay at their
    // defaults, although the source has all three set. Ordinary fields such as the type mask do
    // come across.
    target = source;
    EXPECT_EQ(target.mpIgnoreOwner, &ownerB);
    EXPECT_EQ(target.mCallback2, nullptr);
    EXPECT_EQ(target.mFlgCastBack, 0u);
    EXPECT_EQ(target.mTypeMask, 0x5u);
    EXPECT_EQ(target.mSegment[0].z, 3.0f);
}

TEST(QueryParams, ClassModeKeepsBit31OnlyWhenAsked) {
    struct Row {
        uint32_t before;
        bool keep;
        uint32_t after;
    };
    // With keep set, bit 31 of the old value is joined to the new mode: 0x80000000 and 5 give
    // 0x80000005. Without it the old value is replaced outright, so 7 becomes 5 and not a mix of
    // both.
    const Row rows[] = {{0x80000000u, true, 0x80000005u}, {0, true, 5}, {0x80000000u, false, 5}, {7, false, 5}};
    for (const Row& r : rows) {
        sCollision::Param p;
        p.mClassMode = r.before;
        p.setClassMode(5, r.keep);
        EXPECT_EQ(p.mClassMode, r.after) << std::hex << r.before << " " << r.keep;
    }
}

// Serves as the callback object: both callbacks get its address as their first argument and count
// their runs here, which shows which of the two notifyHit chose.
struct QpCalls {
    int first = 0;
    int second = 0;
    uint32_t word = 0;
    void* data = nullptr;
};

TEST(QueryParams, NotifyHitNeedsTheObjectAndPrefersTheFirstForm) {
    QpCalls calls;
    sCollision::Param p;
    p.mCallback = +[](void* o, sCollision::SbcInfo*, uint32_t w) {
        ++static_cast<QpCalls*>(o)->first;
        static_cast<QpCalls*>(o)->word = w;
    };
    p.mCallback2 = +[](void* o, void* d, sCollision::SbcInfo*, uint32_t) {
        ++static_cast<QpCalls*>(o)->second;
        static_cast<QpCalls*>(o)->data = d;
    };
    p.mCallbackWord = 77;
    sCollision::SbcInfo hit;
    p.notifyHit(nullptr, &hit);  // no object: nothing runs
    EXPECT_EQ(calls.first + calls.second, 0);
    // With the object set and both callbacks present, only the first form runs. It receives
    // mCallbackWord but has no parameter for the data pointer.
    p.mpCallbackObject = &calls;
    p.notifyHit(nullptr, &hit);
    EXPECT_EQ(calls.first, 1);
    EXPECT_EQ(calls.second, 0);
    EXPECT_EQ(calls.word, 77u);
    // Clearing the first form is what lets the second one run. That one also gets the pointer
    // given to notifyHit, here the address of marker.
    p.mCallback = nullptr;
    int marker = 0;
    p.notifyHit(&marker, &hit);
    EXPECT_EQ(calls.second, 1);
    EXPECT_EQ(calls.data, &marker);
}

TEST(QueryParams, SetFilterStoresMasksAndAllowsGeometryUnits) {
    sCollision::Param p;
    // Cleared first because the flag defaults to 1; the 1 found afterwards can then come only from
    // setFilter.
    p.mFlgUseGeometryUnits = 0;
    p.setFilter(0x3, 0x30, 0x300);
    EXPECT_EQ(p.mTypeMask, 0x3u);
    EXPECT_EQ(p.mAttributeMask, 0x30u);
    EXPECT_EQ(p.mGroupMask, 0x300u);
    EXPECT_EQ(p.mFlgUseGeometryUnits, 1u);
}

// [SECTION] Surface classes and filters

TEST(SurfaceClass, SlopeClassesByModeAndHeight) {
    ColTestWorld world;
    const sCollision& s = world.system();
    EXPECT_FLOAT_EQ(s.mFloorLimitY, 0.5f);
    // The limits are the y of a unit normal, compared without any trigonometry per triangle. The
    // factor turns degrees into radians, so the wall limit is sin(10 degrees), about 0.1736, and
    // the ceiling limit is its negative.
    EXPECT_NEAR(s.mWallLimitY, std::sin(10.0f * 0.017453292f), 1e-7f);
    EXPECT_NEAR(s.mCeilingLimitY, std::sin(-10.0f * 0.017453292f), 1e-7f);
    struct Row {
        uint32_t mode;
        float y;
        uint32_t cls;
    };
    // Mode 0 uses all the limits: y above 0.5 is class 1, above 0.1736 class 2, down to -0.1736
    // class 4, and below that 8. A y of exactly 0.5 is already class 2. The other modes merge
    // classes: mode 1 turns 2 into 1, mode 2 turns 1 into 2, mode 3 turns both into 4, mode 5
    // turns 2 into 4, and mode 4 gives 0x10 whatever the slope. Mode 0x10000 gives the same class
    // as mode 0 here.
    const Row rows[] = {
        {0, 1.0f, 1},   {0, 0.5f, 2},    {0, 0.2f, 2},   {0, 0.0f, 4},    {0, -0.17f, 4}, {0, -0.2f, 8},
        {0, 0.1f, 4},   {1, 0.3f, 1},    {1, 0.1f, 4},   {1, -0.5f, 8},   {2, 0.9f, 2},   {2, 0.0f, 4},
        {2, -0.9f, 8},  {3, 0.9f, 4},    {3, 0.0f, 4},   {3, -0.9f, 8},   {4, 1.0f, 0x10}, {4, -1.0f, 0x10},
        {5, 0.9f, 1},   {5, 0.3f, 4},    {5, -0.1f, 4},  {5, -0.9f, 8},   {7, 1.0f, 2},   {0x10000, 1.0f, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(s.classifySlope(r.mode, r.y), r.cls) << r.mode << " " << r.y;
}

TEST(SurfaceClass, AttributesForceTheClassFloorFirst) {
    ColTestWorld world;
    sCollision& s = world.system();
    const JxVector3 up = {0, 1, 0, 0};
    s.mFloorAttribute = 0x10;
    s.mSlopeAttribute = 0x80000010u;
    s.mWallAttribute = 0x20;
    // Attribute 0x10 lies in both the floor and the slope mask, and the floor wins. A forced class
    // keeps the plain class in its low bits and adds a bit telling which mask decided: 0x81 is
    // 0x80 with 1, 0x102 is 0x100 with 2, 0x204 is 0x200 with 4. Attribute 0x1 is in no mask, so
    // the upward normal decides and gives a bare 1.
    EXPECT_EQ(s.classifySurface(0, up, 0x10), 0x81u);
    EXPECT_EQ(s.classifySurface(0, up, 0x80000000u), 0x102u);
    EXPECT_EQ(s.classifySurface(0, up, 0x20), 0x204u);
    EXPECT_EQ(s.classifySurface(0, up, 0x1), 1u);
    // An empty mask forces nothing, so the search goes on to the slope mask. There bit 31 counts
    // as an ordinary attribute bit and is enough for a match.
    s.mFloorAttribute = 0;
    s.mSlopeAttribute = 0x80000000u;
    EXPECT_EQ(s.classifySurface(0, up, 0x80000001u), 0x102u);
}

TEST(SurfaceClass, AttributeMatchWithInversionFlags) {
    ColTestWorld world;
    const sCollision& s = world.system();
    struct Row {
        uint32_t mask;
        uint32_t word;
        bool pass;
    };
    // A word passes when it shares a bit with the mask, and bit 30 on either side reverses the
    // answer. Mask 0x40000001 passes word 2 because they share nothing, and mask 0x40000004
    // rejects word 4 because they do. With bit 30 on both sides the reversals cancel: 0x40000001
    // against itself passes. The last mask has no bit in common with its word, and the reversal
    // makes that a pass.
    const Row rows[] = {{0x3fffffff, 0, false},         {0x40000001, 2, true},  {0x40000001, 0x40000001, true},
                        {0x3fffffff, 0x4, true},        {0x40000004, 0x4, false}, {0x1, 0x40000001, false},
                        {0x1, 0x40000002, true},        {0xc0000000u, 0x3fffffff, true}};
    for (const Row& r : rows) EXPECT_EQ(s.isAttributeMatch(r.mask, &r.word), r.pass) << std::hex << r.mask << " " << r.word;
    uint32_t out = 0;
    // Both getters accept null for their other pointers here and still write a result: an opaque
    // grey, and a mask with every bit below the reversing bit 30 set.
    s.getDebugColor(&out, nullptr, nullptr, 0);
    EXPECT_EQ(out, 0xff808080u);
    s.getAttributeMask(&out, nullptr, nullptr, 0);
    EXPECT_EQ(out, 0x3fffffffu);
}

TEST(SurfaceClass, AngleSettersKeepFloorBelowWall) {
    ColTestWorld world;
    sCollision& s = world.system();
    // A floor angle above the wall angle pulls the wall angle up with it. The wall limit is the
    // sine of 90 minus the angle, so 85 degrees gives sin(5 degrees).
    s.setFloorAngle(85.0f);
    EXPECT_FLOAT_EQ(s.mWallAngle, 85.0f);
    EXPECT_NEAR(s.mWallLimitY, std::sin(5.0f * 0.017453292f), 1e-7f);
    // The same rule from the other side: the floor angle, still 85, comes down to 50. Equal angles
    // give equal limits, which leaves no range of y between floor and wall.
    s.setWallAngle(50.0f);
    EXPECT_FLOAT_EQ(s.mFloorAngle, 50.0f);
    EXPECT_FLOAT_EQ(s.mFloorLimitY, s.mWallLimitY);
    // The ceiling angle goes into the sine directly, not as 90 minus the angle: sin(-30 degrees)
    // is -0.5.
    s.setCeilingAngle(-30.0f);
    EXPECT_NEAR(s.mCeilingLimitY, -0.5f, 1e-6f);
}

// A push-out query whose best hit lies on a floor (attribute forces the class) or a wall.
struct ScAdjust {
    sCollision::Param param;
    sCollision::ScrCollisionInfoAdjustPosition query;
};

TEST(SurfaceClass, PushOutTieBreakPrefersFloors) {
    ColTestWorld world;
    sCollision& s = world.system();
    const uint32_t h = world.add(colTestRoom());
    // Records on the floor (part 0 triangle 0) and on the wall (part 0 triangle 2).
    sCollision::SbcInfo floorHit, wallHit;
    floorHit.setTriangle(int32_t(h), 0, 0, 2);
    // This index counts over the whole mesh, not within a part; it matches the part's own
    // numbering here because the records use the first part.
    floorHit.mpTriangle = &world.mesh(0)->getTriangles()[0];
    floorHit.mpAttribute = &world.mesh(0)->getAttributes()[floorHit.mpTriangle->attribute];
    wallHit.setTriangle(int32_t(h), 0, 0, 2);
    wallHit.mpTriangle = &world.mesh(0)->getTriangles()[2];
    wallHit.mpAttribute = &world.mesh(0)->getAttributes()[wallHit.mpTriangle->attribute];
    // With these masks the class comes from each triangle's attribute, so the normals passed below
    // matter only to the head-on test and not to the choice between floor and wall.
    s.mFloorAttribute = 0x1;
    s.mWallAttribute = 0x4;

    ScAdjust a;
    // The query reaches its parameters through a pointer, so the block sits beside it in ScAdjust
    // and lives as long. It has to be set before the first comparison.
    a.query.mpParam = &a.param;
    const JxVector3 dir = {0, -1, 0, 0};
    const JxVector3 up = {0, 1, 0, 0};
    const JxVector3 side = {1, 0, 0, 0};

    // Best is a wall at 1.0: a floor 0.0005 further wins, a wall further does not.
    a.query.mHitInfo.assign(wallHit);
    a.query.mNearestDist = 1.0f;
    EXPECT_TRUE(s.compareAdjustHits(1.0005f, up, floorHit, a.query, dir, 0.01f));
    EXPECT_FALSE(s.compareAdjustHits(1.0005f, side, wallHit, a.query, dir, 0.01f));
    // Further than 0.001: no preference and not head-on.
    EXPECT_FALSE(s.compareAdjustHits(1.1f, up, floorHit, a.query, dir, 0.01f));
    // Nearer always wins unless it would replace a floor by a non-floor within 0.001.
    EXPECT_TRUE(s.compareAdjustHits(0.5f, side, wallHit, a.query, dir, 0.01f));
    // With a floor as the best hit, a wall nearer by 0.0005 is refused and one nearer by 0.1 is
    // taken. The 0.9 can win only because the earlier accepted 0.5 did not change mNearestDist:
    // the comparison answers, and storing the new best is left to its caller.
    a.query.mHitInfo.assign(floorHit);
    EXPECT_FALSE(s.compareAdjustHits(0.9995f, side, wallHit, a.query, dir, 0.01f));
    EXPECT_TRUE(s.compareAdjustHits(0.9f, side, wallHit, a.query, dir, 0.01f));
    // Zero distance never, and nothing once the second-distance marker is set.
    EXPECT_FALSE(s.compareAdjustHits(0.0f, up, floorHit, a.query, dir, 0.01f));
    a.query.mSecondDist = 2.0f;
    EXPECT_FALSE(s.compareAdjustHits(0.5f, up, floorHit, a.query, dir, 0.01f));
    // The marker has to go back to kNoDistance, or the head-on cases below would be refused
    // whatever their distance.
    a.query.mSecondDist = sCollision::kNoDistance;
    // Head-on: a further hit facing the cast exactly, within the tolerance.
    a.query.mHitInfo.assign(wallHit);
    // Both sides are walls now, so the floor preference plays no part. The normal (0, 1, 0) is
    // exactly opposite to the cast (0, -1, 0), and 1.005 is within 0.01 of the best distance 1.0.
    // The next two calls each break one condition: 1.05 is too far, and the side normal is at a
    // right angle to the cast.
    a.query.mFlgHeadOn = 1;
    const JxVector3 facing = {0, 1, 0, 0};
    EXPECT_TRUE(s.compareAdjustHits(1.005f, facing, wallHit, a.query, dir, 0.01f));
    EXPECT_FALSE(s.compareAdjustHits(1.05f, facing, wallHit, a.query, dir, 0.01f));
    EXPECT_FALSE(s.compareAdjustHits(1.005f, side, wallHit, a.query, dir, 0.01f));
}

// [SECTION] Hit records

TEST(HitRecord, EmptyRecordAnswersNothing) {
    ColTestWorld world;
    sCollision::SbcInfo r;
    // Filled with nines so that the zeros must have been written by the call; the byte comparison
    // covers w as well.
    JxVector3 n = {9, 9, 9, 9};
    r.getNormal(&n);
    EXPECT_EQ(std::memcmp(&n, &kZeroVector, sizeof n), 0);
    n = {9, 9, 9, 9};
    r.getLocalNormal(&n);
    EXPECT_EQ(std::memcmp(&n, &kZeroVector, sizeof n), 0);
    EXPECT_EQ(r.getAttribute(), 0x3fffffffu);
    // Unlike the normal getters, the corner getters leave their outputs alone when the record
    // names no triangle, so a caller cannot count on the corners being set.
    JxVector3 a = {7, 7, 7, 7}, b = a, c = a;
    r.getTriangle(&a, &b, &c);
    r.getWorldTriangle(&a, &b, &c);
    EXPECT_EQ(a.x, 7.0f);
    EXPECT_EQ(c.w, 7.0f);
    // The matrix pointers start at a shared identity instead of null, so an unused record still
    // has a matrix to read through them.
    EXPECT_EQ(r.mpMatrix, &kIdentityMatrix);
    EXPECT_EQ(r.mpOldInverse, &kIdentityMatrix);
    EXPECT_EQ(r.mStill, 1u);
    EXPECT_EQ(r.mSbcIndex, -1);
    EXPECT_EQ(r.mHeightFieldIndex, -1);
}

// Picks triangle t of part p as the queries' triangle callbacks do.
void hrPick(sCollision::SbcInfo* r, const rCollision& data, uint32_t part, uint32_t t) {
    const rCollision::Part& p = data.getParts()[part];
    r->mTriangleIndex = int32_t(t);
    // A part's triangles are a run in the mesh's list: with firstTriangle 4, t = 1 picks mesh
    // triangle 5. The attribute then comes from the triangle's own index into the attribute table.
    // The part fields are not touched, so the record must already name the same part.
    r->mpTriangle = &data.getTriangles()[p.firstTriangle + t];
    r->mpAttribute = &data.getAttributes()[r->mpTriangle->attribute];
}

TEST(HitRecord, PartTriangleNormalAttributeAndCorners) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    const rCollision& data = *world.mesh(0);
    sCollision::SbcInfo r;
    r.setTriangle(int32_t(h), 1, 0, 2);
    hrPick(&r, data, 1, 0);
    EXPECT_EQ(r.getAttribute(), 0x2u);
    JxVector3 a, b, c;
    r.getTriangle(&a, &b, &c);
    EXPECT_EQ(a.x, 6.0f);
    EXPECT_EQ(b.x, 9.0f);
    EXPECT_EQ(b.z, 3.0f);
    EXPECT_EQ(c.y, 2.0f);
    JxVector3 n;
    r.getNormal(&n);
    // The zero tolerance asks for the stored normal unchanged, since this record has no matrix
    // yet.
    EXPECT_NEAR(n.x, r.mpTriangle->normal[0], 0);
    EXPECT_NEAR(n.y, r.mpTriangle->normal[1], 0);
    EXPECT_EQ(n.w, 0.0f);

    // A rotated object: row 0 (0, 0, -1, 0) turns the stored normal (1, 0, 0) to (0, 0, -1).
    rCollision::Triangle tri = *r.mpTriangle;
    tri.normal[0] = 1;
    tri.normal[1] = 0;
    tri.normal[2] = 0;
    // Points the record at a local copy, so the normal can be changed without altering the room's
    // mesh.
    r.mpTriangle = &tri;
    const JxMatrix44 m{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
    r.mHasMatrix = 1;
    r.mpMatrix = &m;
    r.getNormal(&n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, -1.0f);
    EXPECT_EQ(n.w, 0.0f);
    r.getLocalNormal(&n);
    EXPECT_EQ(n.x, 1.0f);
    // The matrix pointer is still set here. The flag alone decides whether getNormal rotates, so
    // the stored normal comes back.
    r.mHasMatrix = 0;
    r.getNormal(&n);
    EXPECT_EQ(n.x, 1.0f);
}

TEST(HitRecord, WorldTriangleFollowsTheLivePartOrObjectMatrix) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    const rCollision& data = *world.mesh(0);
    sCollision::Sbc* object = world.system().getSbc(int32_t(h));
    ASSERT_NE(object, nullptr);
    const JxMatrix44 whole = colTestPlacement(0.0f, 10, 0, 0);
    sCollision::cSbcMoveReserveInfoAll wholeMove;
    ASSERT_TRUE(wholeMove.init(object, whole, true));
    // The move is prepared by init and carried out by this call; the corners read below depend on
    // its having been applied.
    world.bp().applyWholeMove(wholeMove);

    sCollision::SbcInfo r;
    r.setTriangle(int32_t(h), 1, 0, 2);
    hrPick(&r, data, 1, 0);
    // Only the flag is set by hand, not the record's matrix pointer. The world corners use the
    // matrix the object or part holds at the time of the call, so the same record follows a later
    // move. Local x 6 with the object's shift of 10 gives 16.
    r.mHasMatrix = 1;
    JxVector3 a, b, c;
    r.getWorldTriangle(&a, &b, &c);
    EXPECT_FLOAT_EQ(a.x, 16.0f);  // the object's matrix: the part holds none
    EXPECT_EQ(a.w, 0.0f);

    const JxMatrix44 partM = colTestPlacement(0.0f, 0, 5, 0);
    sCollision::cSbcMoveReserveInfo partMove;
    ASSERT_TRUE(partMove.init(object, object->getPart(1), partM, true));
    // Once the part has a matrix, it takes the place of the object's and is not combined with it:
    // x returns to 6 and y becomes 5, where a combination would give x 16.
    world.bp().applyPartMove(partMove);
    r.getWorldTriangle(&a, &b, &c);
    EXPECT_FLOAT_EQ(a.x, 6.0f);  // the part's own matrix now
    EXPECT_FLOAT_EQ(a.y, 5.0f);
    JxVector3 block[3];
    r.getWorldTriangleBlock(block);
    EXPECT_EQ(std::memcmp(&block[0], &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&block[2], &c, sizeof c), 0);
    // Without mHasMatrix the corners stay local.
    r.mHasMatrix = 0;
    r.getWorldTriangle(&a, &b, &c);
    EXPECT_FLOAT_EQ(a.y, 0.0f);
}

// A height field whose answers spell out the arguments: the attribute is x * 100 + z * 10 + t, and
// the third corner's y is t. Swapped arguments therefore show up as a wrong number.
class HrCells : public sCollision::HeightFieldCells {
public:
    void getCellTriangle(int32_t x, int32_t z, int32_t t, JxVector3 c[3]) const override {
        c[0] = {float(x), 0, float(z), 0};
        c[1] = {float(x + 1), 0, float(z), 0};
        c[2] = {float(x), float(t), float(z + 1), 0};
    }
    JxVector3 getCellNormal(int32_t, int32_t, int32_t t) const override { return {0, t ? 0.6f : 0.8f, 0.6f, 0}; }
    uint32_t getCellAttribute(int32_t x, int32_t z, int32_t t) const override { return uint32_t(x * 100 + z * 10 + t); }
};

TEST(HitRecord, HeightFieldWinsOverStalePartFields) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    HrCells cells;
    ASSERT_TRUE(world.system().setHeightField(2, &cells));
    sCollision::SbcInfo r;
    r.setTriangle(int32_t(h), 0, 0, 2);
    hrPick(&r, *world.mesh(0), 0, 0);
    // Saved before the record is switched to the height field and put back afterwards, to build a
    // record that names both a part and a cell.
    const rCollision::Part* stale = r.mpPartData;
    // Field 2, triangle 1, cell x 3 and z 4. The attribute is then 300 + 40 + 1 = 341, the first
    // corner's x is 3 and the third corner's y is 1.
    r.setHeightFieldTriangle(2, 1, 3, 4);
    r.mpPartData = stale;  // a stale part pointer left behind loses to the height field
    JxVector3 n;
    r.getNormal(&n);
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_EQ(r.getAttribute(), 341u);
    JxVector3 a, b, c;
    r.getWorldTriangle(&a, &b, &c);
    EXPECT_EQ(a.x, 3.0f);
    EXPECT_EQ(c.y, 1.0f);
    EXPECT_EQ(r.mHasMatrix, 0u);
    EXPECT_EQ(r.mStill, 1u);
    // A table entry that holds nothing answers like an empty record.
    r.setHeightFieldTriangle(5, 0, 0, 0);
    EXPECT_EQ(r.getAttribute(), 0x3fffffffu);
    // Index -1 yields null, and kMaxHeightFields itself is refused, being one past the last valid
    // index.
    EXPECT_EQ(world.system().getHeightField(-1), nullptr);
    EXPECT_FALSE(world.system().setHeightField(int32_t(sCollision::kMaxHeightFields), &cells));
}

TEST(HitRecord, GeometryUnitAttributeAndAnIndexPastItsEntries) {
    ColTestWorld world;
    uScrollCollisionGeometry unit;
    // Two entries make 0 and 1 the valid indices. Only entry 1 gets an attribute, so reading entry
    // 0 by mistake would not give 0x123.
    unit.setElementCount(2);
    uScrollCollisionGeometry::Attributes block;
    block.Attribute = 0x123;
    unit.getElementForEdit(1)->setAttributes(block);
    sCollision::SbcInfo r;
    r.setGeometryObject(&unit, 0, 2);
    r.mGeometryIndex = 1;
    EXPECT_EQ(r.getAttribute(), 0x123u);
    r.mGeometryIndex = 2;  // past the unit's entries: no surface, attribute 0
    // This 0 is not the 0x3fffffff of an empty record. It shares no bit with a mask, so a plain
    // mask rejects it, while the empty record's value matches any plain mask that has a bit below
    // 30.
    EXPECT_EQ(r.getAttribute(), 0u);
    // The largest 32-bit index counts as past the end too and does not wrap round to a valid
    // entry.
    r.mGeometryIndex = 0xffffffffu;
    EXPECT_EQ(r.getAttribute(), 0u);
    JxVector3 n = {5, 5, 5, 5};
    r.getNormal(&n);  // geometry units give no normal
    EXPECT_EQ(n.x, 0.0f);
}

TEST(HitRecord, OwnerTrianglesAndDeadOwners) {
    ColTestWorld world;
    // Sub-mesh 1, primitive 0: offset 1 into its list; list entry 1 names mesh triangle 0.
    const uint32_t first[4] = {0, 0, 1, 0};
    const uint32_t list0[3] = {1, 0, 1};
    const uint32_t* lists[2] = {list0, list0};
    // Four halfwords per triangle: three corner indices, then the number of its attribute record.
    // Triangle 0 has corners 0, 1, 2 and record 1; triangle 1 has corner 3 three times and record
    // 0.
    const uint16_t meshTris[8] = {0, 1, 2, 1, 3, 3, 3, 0};
    const JxVector4 verts[4] = {{0, 0, 0, 0}, {0, 0, 2, 0}, {2, 0, 0, 0}, {1, 1, 1, 0}};
    uint8_t attrs[64] = {};
    const uint32_t word1 = 0x777;
    // Attribute records are 32 bytes apart with the attribute word first, so this fills record 1.
    // Record 0 stays zero, and a lookup of the wrong record would show.
    std::memcpy(attrs + 32, &word1, 4);
    sCollision::cSbcSkinMesh::cMeshOwner owner;
    owner.mpFirstTriangle = first;
    // Also the row length of the offset table: sub-mesh 1, primitive 0 is at 1 * 2 + 0 = 2, where
    // the offset is 1.
    owner.mPrimitiveCount = 2;
    owner.mppTriangleLists = lists;
    owner.mpMeshTriangles = meshTris;
    owner.mpSkinnedVertices = verts;
    owner.mpAttributeRecords = attrs;

    sCollision::SbcInfo r;
    r.setOwnerTriangle(&owner, 0, 1, 0);
    EXPECT_TRUE(r.hasLiveOwner());
    // setOwnerTriangle marks the record as having a matrix and as not still, the opposite of what
    // an empty record says.
    EXPECT_EQ(r.mHasMatrix, 1u);
    EXPECT_EQ(r.mStill, 0u);
    JxVector3 block[3];
    r.getOwnerTriangleBlock(block);
    // list0[1 + 0] = 0: mesh triangle 0, corners 0, 1, 2.
    EXPECT_EQ(block[1].z, 2.0f);
    EXPECT_EQ(block[2].x, 2.0f);
    JxVector3 n;
    r.getNormal(&n);  // (c2 - c0) x (c1 - c0) = (2,0,0) x (0,0,2) = (0,-4,0), normalised
    EXPECT_FLOAT_EQ(n.y, -1.0f);
    // The attribute goes by mesh triangle 0 itself: its fourth halfword names record 1.
    EXPECT_EQ(r.getAttribute(), 0x777u);

    // Coinciding corners: the zero cross product is returned as it is.
    r.setOwnerTriangle(&owner, 0, 1, 1);  // list0[2] = 1: mesh triangle 1, corners 3, 3, 3
    r.getNormal(&n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);

    // A dead owner falls through to nothing.
    owner.mStateWord = 3;
    EXPECT_FALSE(r.hasLiveOwner());
    EXPECT_EQ(r.getAttribute(), 0x3fffffffu);
}

TEST(HitRecord, CompactEntryRoundTrip) {
    ColTestWorld world;
    // An extra object goes in first, so the one under test is the second mesh and a lookup that
    // fell back to the first would be noticed.
    world.add(colTestRoom());
    const uint32_t h = world.add(colTestRoom());
    const rCollision& data = *world.mesh(1);
    sCollision::Sbc* object = world.system().getSbc(int32_t(h));
    const JxMatrix44 m = colTestPlacement(0.5f, 1, 2, 3);
    sCollision::cSbcMoveReserveInfo move;
    ASSERT_TRUE(move.init(object, object->getPart(1), m, false));
    world.bp().applyPartMove(move);

    sCollision::SbcInfo r;
    r.setTriangle(int32_t(h), 1, 0, 2);
    hrPick(&r, data, 1, 1);
    r.mPrimIndex = 1;
    uScrollCollisionGeometry unit;
    r.mpGeometryObject = &unit;

    sCollision::SbcInfoEntry e;
    // The filler bytes make a field that copyHitLocation failed to write come out of expand as a
    // visibly wrong value.
    std::memset(&e, 0xcd, sizeof e);
    e.copyHitLocation(r);
    sCollision::SbcInfo out;
    e.expand(&out);
    EXPECT_EQ(out.mSbcIndex, int32_t(h));
    EXPECT_EQ(out.mPartIndex, 1);
    EXPECT_EQ(out.mPrimIndex, 1);
    EXPECT_EQ(out.mTriangleIndex, 1);
    EXPECT_EQ(out.mpPartData, r.mpPartData);
    EXPECT_EQ(out.mpTriangle, r.mpTriangle);
    EXPECT_EQ(out.mpVertices, r.mpVertices);
    EXPECT_EQ(out.mpAttribute, r.mpAttribute);
    EXPECT_EQ(out.mpGeometryObject, &unit);
    EXPECT_EQ(out.mHasMatrix, 1u);
    // These compare addresses: the expanded record points at the part's own matrices, entry 0 for
    // the current one and entry 2 for the old one. It holds no copies and must not outlive them.
    EXPECT_EQ(out.mpMatrix, object->getPart(1)->mMoveMatrix.mpMatrix[0]);
    EXPECT_EQ(out.mpOldMatrix, object->getPart(1)->mMoveMatrix.mpMatrix[2]);
    EXPECT_EQ(out.mpInverse, object->getPart(1)->mMoveMatrix.mpInverse[0]);

    // A part without a matrix of an object without one: the identity.
    hrPick(&r, data, 0, 1);
    // hrPick changes only the triangle and attribute, so the part index and part pointer have to
    // be moved to part 0 by hand.
    r.mPartIndex = 0;
    r.mpPartData = &data.getParts()[0];
    e.copyHitLocation(r);
    // The output still holds part 1's matrices from the first expansion. Finding the flag at 0 and
    // the identity shows that expand overwrites them and does not merely fill what is empty.
    e.expand(&out);
    EXPECT_EQ(out.mHasMatrix, 0u);
    EXPECT_EQ(out.mpMatrix, &kIdentityMatrix);
    EXPECT_EQ(out.mpTriangle, &data.getTriangles()[data.getParts()[0].firstTriangle + 1]);

    // An entry naming an empty or unknown slot leaves the record's slot fields alone.
    sCollision::SbcInfo untouched;
    // Only two objects were added, so slot 99 holds none. The rest of the entry still describes a
    // real hit, yet the part pointer stays null because expand finds the part through the slot.
    e.mSbcIndex = 99;
    e.expand(&untouched);
    EXPECT_EQ(untouched.mSbcIndex, -1);
    EXPECT_EQ(untouched.mpPartData, nullptr);
}

}  // namespace
