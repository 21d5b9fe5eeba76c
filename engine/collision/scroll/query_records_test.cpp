// Query records: defaults, per-part set-up, the push-out triangle tests and their slots, and
// the request records of deferred changes.
#include "engine/collision/scroll/query_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/collision/scroll/deferred_records.h"
#include "engine/collision/system/collision_system_test_support.h"

namespace {

using Adjust = sCollision::ScrCollisionInfoAdjustPosition;

// The inputs carry 9 in w and the test expects 0 back, so the constructors clear the unused fourth
// component instead of storing what the caller left there. The working copies mStartWork and
// mMotionWork start out equal to the caller's start and motion.
TEST(QueryRecords, ConstructorsSetTheirDefaults) {
    const JxVector3 start = {1, 2, 3, 9};
    const JxVector3 motion = {0, -1, 0, 9};
    JxGeomSphere shape;
    Adjust q(start, motion, &shape, &shape, nullptr, 0.01f, 2.5f, 7);
    EXPECT_EQ(q.mStart.w, 0.0f);
    EXPECT_EQ(q.mStartWork.y, 2.0f);
    EXPECT_EQ(q.mMotionWork.y, -1.0f);
    EXPECT_EQ(q.mMotion.w, 0.0f);
    EXPECT_EQ(q.mNearestDist, sCollision::kNoDistance);
    EXPECT_EQ(q.mSecondDist, sCollision::kNoDistance);
    EXPECT_EQ(q.mCastDist[0], sCollision::kNoDistance);
    EXPECT_EQ(q.mFlgCastThird, 1u);
    EXPECT_EQ(q.mPrimarySlot.mDistance, sCollision::kNoDistance);
    EXPECT_EQ(q.mProbeSlot.mDistance, sCollision::kNoDistance);
    EXPECT_EQ(q.mPrimaryRecord.mSbcIndex, -1);
    EXPECT_EQ(q.getQueryShape(), &shape);
    EXPECT_EQ(q.mValue, 2.5f);
    EXPECT_EQ(q.mWord, 7u);
    // Found flag, distances and cast result are given values a finished pass could leave, so the
    // checks after resetResults fail if one of them survives. A stale nearest distance of 1 would
    // make the next pass turn down farther hits.
    q.mFound = 1;
    q.mNearestDist = 1;
    q.mSecondDist = 2;
    q.mCastDist[1] = 3;
    q.mCastResult = 1;
    q.resetResults();
    EXPECT_EQ(q.mFound, 0u);
    EXPECT_EQ(q.mNearestDist, sCollision::kNoDistance);
    EXPECT_EQ(q.mSecondDist, sCollision::kNoDistance);
    EXPECT_EQ(q.mCastDist[1], sCollision::kNoDistance);
    EXPECT_EQ(q.mCastResult, 0u);
    // The two word arguments 4 and 5 land in the outer words, and the one between them is not a
    // parameter and stays 0.
    const sCollision::ScrCollisionInfoGetAreaPoly area(start, motion, nullptr, nullptr, 4, 5, start, 1.5f);
    EXPECT_EQ(area.mAreaWord0, 4u);
    EXPECT_EQ(area.mAreaWordMid, 0u);
    EXPECT_EQ(area.mAreaWord1, 5u);
    EXPECT_EQ(area.mAreaVector.w, 0.0f);
    // The box has its shape type from construction, before anything fills in its extents.
    EXPECT_EQ(area.mBox.getType(), uint32_t(kJxGeomOBB));
}

TEST(QueryRecords, CastBoundsPadSpheresAndCapsules) {
    const JxVector3 start = {1, 0, 0, 0};
    const JxVector3 motion = {4, 0, 0, 0};
    JxGeomSphere sphere;
    // The w of mSphere is the radius. The centre is relative to the query's start, so with start x
    // = 1 and motion x = 4 it travels from x = 1 to x = 5, and the padding is 0.5 + 0.01 = 0.51.
    sphere.mSphere = {0, 1, 0, 0.5f};
    sCollision::ScrCollisionInfoCastConvex cast(start, motion, nullptr, &sphere, nullptr, 0.01f);
    // getQueryBounds overwrites the box instead of growing it: grown from this zero box, min.x
    // would stay 0 and not become 0.49.
    JxAABB box = {};
    cast.getQueryBounds(&box);
    EXPECT_FLOAT_EQ(box.min.x, 1.0f - 0.51f);
    EXPECT_FLOAT_EQ(box.max.x, 5.0f + 0.51f);
    EXPECT_FLOAT_EQ(box.min.y, 1.0f - 0.51f);
    EXPECT_FLOAT_EQ(box.max.z, 0.51f);

    JxGeomCapsule capsule;
    capsule.mCapsule.p0 = {0, 0, 0, 0};
    capsule.mCapsule.p1 = {0, 2, 0, 0};
    capsule.mCapsule.radius = 0.25f;
    sCollision::ScrCollisionInfoCastConvex capCast(start, motion, nullptr, &capsule, nullptr, 0.01f);
    // The box still holds the sphere's bounds here, with min.x = 0.49, and must come back as
    // 0.749. The top comes from p1 at y = 2, and the smaller 0.001 margin gives 0.25 + 0.001 =
    // 0.251.
    capCast.getQueryBounds(&box);
    EXPECT_FLOAT_EQ(box.min.x, 1.0f - 0.251f);
    EXPECT_FLOAT_EQ(box.max.y, 2.0f + 0.251f);
    EXPECT_FLOAT_EQ(box.max.x, 5.0f + 0.251f);

    // Any other cast shape leaves the box as it was.
    JxGeomAABB other;
    sCollision::ScrCollisionInfoCastConvex boxCast(start, motion, nullptr, &other, nullptr, 0.01f);
    // Values that no cast above produces show that the box was not touched. A caller with such a
    // shape must therefore put usable bounds in the box beforehand.
    JxAABB kept = {{7, 7, 7, 0}, {8, 8, 8, 0}};
    boxCast.getQueryBounds(&kept);
    EXPECT_EQ(kept.min.x, 7.0f);
}

TEST(QueryRecords, SegmentTriangleIntersection) {
    // The corners wind so that (b - a) x (c - a) points to +y, in agreement with n. The long edge
    // runs along x + z = 1. The point (0.505, 0.505) lies 0.01 / sqrt(2), about 0.007, outside it
    // and still hits, while (0.6, 0.6) lies about 0.14 outside and misses.
    const JxVector3 a = {0, 0, 0, 0}, b = {0, 0, 1, 0}, c = {1, 0, 0, 0};
    const JxVector3 n = {0, 1, 0, 0};
    struct Row {
        JxVector3 p0, p1;
        bool front;
        bool hit;
        float t;
    };
    const Row rows[] = {
        {{0.2f, 1, 0.2f, 0}, {0.2f, -1, 0.2f, 0}, true, true, 0.5f},      // straight down through it
        {{0.5f, 1, 0.5f, 0}, {0.5f, -1, 0.5f, 0}, true, true, 0.5f},      // exactly on the long edge
        {{0.505f, 1, 0.505f, 0}, {0.505f, -1, 0.505f, 0}, true, true, 0.5f},  // within the 0.01 tolerance
        {{0.6f, 1, 0.6f, 0}, {0.6f, -1, 0.6f, 0}, true, false, 0},        // outside the edge
        {{0.2f, -1, 0.2f, 0}, {0.2f, 1, 0.2f, 0}, true, false, 0},        // from behind, front faces only
        {{0.2f, -1, 0.2f, 0}, {0.2f, 1, 0.2f, 0}, false, true, 0.5f},     // from behind, both faces
        {{-1, 0, 0.2f, 0}, {2, 0.00001f, 0.2f, 0}, false, false, 0},      // along the plane
        {{0.2f, 3, 0.2f, 0}, {0.2f, 1, 0.2f, 0}, true, false, 0},         // stops short of it
    };
    for (const Row& r : rows) {
        JxContact contact{};
        const bool hit = Adjust::intersectSegmentTriangle(r.p0, r.p1, a, b, c, n, &contact, r.front);
        EXPECT_EQ(hit, r.hit) << r.p0.x << " " << r.p0.y;
        if (hit) {
            // The travel is a fraction of the segment and not a length: from y = 1 to y = -1 the
            // plane is met after 1 of 2 units, giving 0.5. Point and travel are compared on hits
            // alone, as a miss promises nothing about them.
            EXPECT_NEAR(contact.travel, r.t, 1e-6f);
            EXPECT_NEAR(contact.point.y, 0.0f, 1e-6f);
            EXPECT_EQ(contact.hit, 1u);
        }
    }
}

// A world with one part: triangle 0 a floor, 1 a 30-degree slope, 2 a wall, all crossing the
// sphere's path at the same distance, with attributes floor 1, slope 2, wall 4.
SbcWriterMesh qrTiedMesh() {
    SbcWriterMesh mesh;
    SbcWriterPart part;
    // floor at y = 0 around x = 0; slope and wall are placed so that a sphere moving down the
    // y axis meets each first at the same fraction (their planes all pass through the origin
    // below the centre's contact point).
    part.vertices = {-1, 0, -1, -1, 0, 1, 1, 0, 0,  // floor (normal +y)
                     -1, 0, -1, -1, 0, 1, 1, 0, 0,  // same plane again, as a slope by attribute
                     -1, 0, -1, -1, 0, 1, 1, 0, 0};
    // The three triangles have identical corners in the plane y = 0 and differ only in their
    // attribute index, which picks 0x1, 0x2 or 0x4 below. A sphere therefore meets them at exactly
    // the same distance, and the attribute alone can break the tie.
    part.triangles = {{{0, 1, 2}, 0}, {{3, 4, 5}, 1}, {{6, 7, 8}, 2}};
    mesh.parts = {part};
    mesh.attributes = {0x1, 0x2, 0x4};
    return mesh;
}

// Aims a record at triangle t of the mesh. The object and part must be set by an earlier call such
// as setTriangle or setPart. The triangle pointer is stored before the attribute because the
// attribute index is read through it. The index t is not range-checked, and the mesh must outlive
// the record.
void qrPick(sCollision::SbcInfo* r, const rCollision& data, uint32_t t) {
    r->mTriangleIndex = int32_t(t);
    r->mpTriangle = &data.getTriangles()[t];
    r->mpAttribute = &data.getAttributes()[r->mpTriangle->attribute];
}

TEST(QueryRecords, SphereTiesPreferSlopesAndWallsOverFloors) {
    ColTestWorld world;
    const uint32_t h = world.add(qrTiedMesh());
    sCollision& s = world.system();
    // These masks match the attributes of the tied mesh one for one, so the class of a hit follows
    // from its attribute.
    s.mFloorAttribute = 0x1;
    s.mSlopeAttribute = 0x2;
    s.mWallAttribute = 0x4;
    const rCollision& data = *world.mesh(0);
    sCollision::SbcInfo floorHit, slopeHit, wallHit;
    for (auto* r : {&floorHit, &slopeHit, &wallHit}) r->setTriangle(int32_t(h), 0, 0, 2);
    qrPick(&floorHit, data, 0);
    qrPick(&slopeHit, data, 1);
    qrPick(&wallHit, data, 2);

    struct Row {
        const sCollision::SbcInfo* first;
        const sCollision::SbcInfo* second;
        uint32_t cls;
    };
    // The first three rows let the stronger surface arrive second and displace the earlier hit;
    // the last three repeat the pairs in reverse, where the earlier hit must stay. Wall beats
    // slope and slope beats floor, so the result does not depend on the order in which triangles
    // are walked. 0x102 contains the slope bit 0x2 and 0x204 the wall bit 0x4.
    const Row rows[] = {
        {&floorHit, &slopeHit, 0x102}, {&floorHit, &wallHit, 0x204}, {&slopeHit, &wallHit, 0x204},
        {&slopeHit, &floorHit, 0x102}, {&wallHit, &floorHit, 0x204}, {&wallHit, &slopeHit, 0x204},
    };
    for (const Row& r : rows) {
        sCollision::Param p;
        p.mMode = sCollision::Param::kModeSphere;
        p.mSphere = {0, 2, 0, 0.5f};
        p.mMotion = {0, -3, 0, 0};
        // A new query is built for each row because the primary slot keeps its best hit between
        // tests, and a leftover would decide the next tie.
        Adjust q(kZeroVector, kZeroVector, nullptr, nullptr, nullptr, 0.01f, 0, 0);
        q.mpParam = &p;
        // This must come before the triangle test: the sphere pointer in use is null until a
        // set-up call aims it at the block's sphere or at the local copy.
        q.setupWorldSphere(nullptr);
        EXPECT_NE(q.testTriangleSphere(*r.first), 0u);
        // The centre starts at y = 2 and touches when it is one radius above the floor, at y =
        // 0.5. That is 1.5 of the 3 units of motion, so the distance is 0.5.
        EXPECT_NEAR(q.mPrimarySlot.mDistance, 0.5f, 1e-6f);
        q.testTriangleSphere(*r.second);
        EXPECT_EQ(q.mPrimarySlot.mClass, r.cls);
        EXPECT_EQ(q.mPrimarySlot.mRefresh, 1u);
        EXPECT_NEAR(q.mPrimarySlot.mPlaneD, 0.0f, 1e-6f);
    }
    // A motion away from the surface, or along it, is no hit.
    sCollision::Param p;
    p.mMode = sCollision::Param::kModeSphere;
    p.mSphere = {0, 2, 0, 0.5f};
    p.mMotion = {0, 3, 0, 0};
    Adjust q(kZeroVector, kZeroVector, nullptr, nullptr, nullptr, 0.01f, 0, 0);
    q.mpParam = &p;
    q.setupWorldSphere(nullptr);
    EXPECT_EQ(q.testTriangleSphere(floorHit), 0u);
    p.mMotion = {3, 0, 0, 0};
    EXPECT_EQ(q.testTriangleSphere(floorHit), 0u);
    // Neither miss may write to the slot, or a later real hit would be compared with a distance
    // that never happened.
    EXPECT_EQ(q.mPrimarySlot.mDistance, sCollision::kNoDistance);
}

TEST(QueryRecords, SegmentModeFillsPrimaryAndProbeSlots) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    const rCollision& data = *world.mesh(0);
    sCollision::SbcInfo floorHit;
    floorHit.setTriangle(int32_t(h), 0, 0, 2);
    qrPick(&floorHit, data, 0);

    sCollision::Param p;
    p.mMode = sCollision::Param::kModeSegment;
    p.mSegment[0] = {2, 1, 1, 0};
    p.mSegment[1] = {2, 0.5f, 1, 0};  // stops above the floor
    // The second float is the probe length. The segment points straight down from y = 1, so the
    // probe runs to y = -3 and passes the floor, although the segment itself ends at 0.5.
    const float probe[2] = {0, 4.0f};
    Adjust q(kZeroVector, kZeroVector, nullptr, nullptr, nullptr, 0.01f, 0, 0);
    q.mpParam = &p;
    q.mpProbeLength = probe;
    // Set-up grows the box it is given, so the caller has to start it with something meaningful.
    // Here it is the segment's first point, and growing it pulls min.y down to 0.5.
    JxAABB box = {{2, 1, 1, 0}, {2, 1, 1, 0}};
    q.setupWorldSegment(&box);
    EXPECT_FLOAT_EQ(box.min.y, 0.5f);
    // The return value speaks for the primary slot alone. A result of 0 does not mean that nothing
    // was stored, as the probe slot has been filled by the same call.
    EXPECT_EQ(q.testTriangleSegment(floorHit), 0u);  // the segment misses
    // The probe reaches 4 along the direction: it meets the floor at 1 / 4.
    EXPECT_NEAR(q.mProbeSlot.mDistance, 0.25f, 1e-6f);
    EXPECT_EQ(q.mProbeSlot.mClass, 1u);
    EXPECT_EQ(q.mProbeRecord.mpTriangle, floorHit.mpTriangle);
    EXPECT_EQ(q.mPrimarySlot.mDistance, sCollision::kNoDistance);
    // No new set-up call is needed, because for a still part the query reads the segment from the
    // parameter block through a pointer. The block must therefore stay alive and in place while
    // the query is in use. The crossing is now 1 of 2 units down, at 0.5.
    p.mSegment[1] = {2, -1, 1, 0};
    EXPECT_EQ(q.testTriangleSegment(floorHit), 1u);
    EXPECT_NEAR(q.mPrimarySlot.mDistance, 0.5f, 1e-6f);
    EXPECT_NEAR(q.mPrimarySlot.mNormal.y, 1.0f, 1e-6f);
    // Wrong mode: nothing.
    p.mMode = sCollision::Param::kModeSphere;
    EXPECT_EQ(q.testTriangleSegment(floorHit), 0u);
}

TEST(QueryRecords, MovingPartSetUpWorksInPartSpace) {
    sCollision::Param p;
    p.mMode = sCollision::Param::kModeSphere;
    p.mSphere = {10, 1, 0, 0.5f};
    p.mMotion = {2, 0, 0, 0};
    // The part sits at x = 10 turned a quarter about y; its inverse brings world to part space.
    const JxMatrix44 inverse = colTestPlacement(-1.5707964f, 0, 0, 0);
    JxMatrix44 inv = inverse;
    // The translation row is applied after the rotation, so the offset has to be given in turned
    // axes: the point x = 10 first becomes z = 10, and adding -10 brings it to the origin.
    inv.m[3][0] = 0;
    inv.m[3][2] = -10;  // x = 10 lands at the origin after the turn
    Adjust q(kZeroVector, kZeroVector, nullptr, nullptr, nullptr, 0.01f, 0, 0);
    q.mpParam = &p;
    // An inverted box is the empty start for growing: the first point added replaces both limits.
    JxAABB box = {{1e9f, 1e9f, 1e9f, 0}, {-1e9f, -1e9f, -1e9f, 0}};
    q.setupPartSphere(inv, &box);
    EXPECT_EQ(q.mpSphereInUse, &q.mLocalSphere);
    EXPECT_NEAR(q.mLocalSphere.x, 0.0f, 1e-5f);
    EXPECT_NEAR(q.mLocalSphere.z, 0.0f, 1e-5f);
    // The radius in w is carried over unchanged and is not treated as a fourth coordinate by the
    // matrix.
    EXPECT_EQ(q.mLocalSphere.w, 0.5f);
    // The motion keeps its length and turns with the part.
    EXPECT_NEAR(std::sqrt(q.mLocalMotion.x * q.mLocalMotion.x + q.mLocalMotion.z * q.mLocalMotion.z), 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(q.mLocalMotion.z), 2.0f, 1e-5f);
    // A turn about y leaves heights alone, so the centre stays at y = 1 and the box spans one
    // radius of 0.5 to either side.
    EXPECT_NEAR(box.min.y, 0.5f, 1e-6f);
    EXPECT_NEAR(box.max.y, 1.5f, 1e-6f);
    // Switching to a still part aims the query back at the block's sphere. Without a set-up call
    // per part, the local copy of the previous moving part would be tested against the wrong
    // space.
    q.setupWorldSphere(nullptr);
    EXPECT_EQ(q.mpSphereInUse, &p.mSphere);
}

TEST(QueryRecords, DegenerateOwnerTrianglesAreSkipped) {
    ColTestWorld world;
    const JxVector4 verts[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    const uint32_t first[1] = {0};
    const uint32_t list[2] = {0, 1};
    const uint32_t* lists[1] = {list};
    // Four values make up a triangle, the first three being its corners. Triangle 0 uses vertices
    // 0 and 1, which share a position; triangle 1 uses points at x = 0, 1 and 2 on one line. Both
    // have no area and so no usable normal.
    const uint16_t tris[8] = {0, 1, 2, 0, 0, 2, 3, 0};  // coincident corners; collinear corners
    const uint8_t attrs[32] = {};
    sCollision::cSbcSkinMesh::cMeshOwner owner;
    // The owner borrows these local arrays, so they have to outlive the records that read corners
    // through it.
    owner.mpFirstTriangle = first;
    owner.mPrimitiveCount = 1;
    owner.mppTriangleLists = lists;
    owner.mpMeshTriangles = tris;
    owner.mpSkinnedVertices = verts;
    owner.mpAttributeRecords = attrs;
    Adjust q;
    for (int32_t t = 0; t < 2; ++t) {
        sCollision::SbcInfo r;
        r.setOwnerTriangle(&owner, 0, 0, t);
        JxVector3 a, b, c;
        r.getTriangle(&a, &b, &c);
        EXPECT_TRUE(q.skipTriangle(r, a, b, c)) << t;
    }
    // A good triangle of a live owner passes; a static part with a negative cast distance not.
    sCollision::SbcInfo r;
    // The record again names degenerate triangle 0, but the corners passed in are good ones and
    // the answer is false: skipTriangle judges the corners it is handed and not those of the
    // record.
    r.setOwnerTriangle(&owner, 0, 0, 0);
    const JxVector3 a = {0, 0, 0, 0}, b = {0, 0, 1, 0}, c = {1, 0, 0, 0};
    EXPECT_FALSE(q.skipTriangle(r, a, b, c));
    const uint32_t h = world.add(colTestRoom());
    sCollision::SbcInfo part;
    part.setTriangle(int32_t(h), 0, 0, 2);
    // The corners are the good ones from above, so the first cast distance alone decides. The
    // limit is strict: -1 skips the static part and 0 lets it through.
    q.mCastDist[0] = -1.0f;
    EXPECT_TRUE(q.skipTriangle(part, a, b, c));
    q.mCastDist[0] = 0.0f;
    EXPECT_FALSE(q.skipTriangle(part, a, b, c));
}

TEST(QueryRecords, FinishedSlotsOfMovedObjectsAreInWorldSpace) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    sCollision::Sbc* object = world.system().getSbc(int32_t(h));
    // Tip the room over: its floor normal (0, 1, 0) becomes (1, 0, 0) or (-1, 0, 0), a wall.
    const JxMatrix44 tip{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    sCollision::cSbcMoveReserveInfoAll move;
    ASSERT_TRUE(move.init(object, tip, true));
    // The move is applied before the record is filled, and the assertion below confirms that the
    // record knows of the transform. Without it finishSlots would leave the plane in part space.
    world.bp().applyWholeMove(move);
    sCollision::SbcInfo floorHit;
    floorHit.setSbc(int32_t(h), 0, 2);
    floorHit.setPart(0);
    qrPick(&floorHit, *world.mesh(0), 0);
    ASSERT_EQ(floorHit.mHasMatrix, 1u);

    sCollision::Param p;
    p.mMode = sCollision::Param::kModeSegment;
    p.mSegment[0] = {2, 1, 1, 0};
    p.mSegment[1] = {2, -1, 1, 0};
    Adjust q(kZeroVector, kZeroVector, nullptr, nullptr, nullptr, 0.01f, 0, 0);
    q.mpParam = &p;
    q.setupWorldSegment(nullptr);
    // The test works on the part's local corners, where the floor still faces up, so the class is
    // 1 at this point. The world-space answer exists only after finishSlots, which turns the
    // normal and classifies it anew as 4.
    ASSERT_EQ(q.testTriangleSegment(floorHit), 1u);
    q.finishSlots();
    // The lowered flag marks the slot as finished, so that its plane is not taken for a part-space
    // one again.
    EXPECT_EQ(q.mPrimarySlot.mRefresh, 0u);
    EXPECT_NEAR(std::fabs(q.mPrimarySlot.mNormal.x), 1.0f, 1e-6f);
    EXPECT_EQ(q.mPrimarySlot.mClass, 4u);
    // Objects without a transform keep what the test found.
    Adjust still(kZeroVector, kZeroVector, nullptr, nullptr, nullptr, 0.01f, 0, 0);
    sCollision::SbcInfo plain;
    plain.setTriangle(int32_t(world.add(colTestRoom())), 0, 0, 2);
    qrPick(&plain, *world.mesh(1), 0);
    still.mpParam = &p;
    still.setupWorldSegment(nullptr);
    ASSERT_EQ(still.testTriangleSegment(plain), 1u);
    still.finishSlots();
    EXPECT_NEAR(still.mPrimarySlot.mNormal.y, 1.0f, 1e-6f);
    EXPECT_EQ(still.mPrimarySlot.mClass, 1u);
}

// [SECTION] Request records

TEST(DeferredRecords, FillingRefusesWhatCannotBeApplied) {
    ColTestWorld world;
    const uint32_t h = world.add(colTestRoom());
    sCollision::Sbc* object = world.system().getSbc(int32_t(h));
    const JxMatrix44 m = colTestPlacement(0.3f, 1, 0, 0);
    sCollision::cSbcMoveReserveInfo part;
    // An inactive part is refused and the target stays null, so a failed request cannot be
    // mistaken for a filled one.
    object->getPart(0)->mActive = 0;
    EXPECT_FALSE(part.init(object, object->getPart(0), m, true));
    EXPECT_EQ(part.mpTargetSbc, nullptr);
    object->getPart(0)->mActive = 1;
    EXPECT_TRUE(part.init(object, object->getPart(0), m, true));
    EXPECT_EQ(part.mStillFlag, 1u);

    sCollision::cSbcMoveResetReserveInfo reset;
    EXPECT_FALSE(reset.init(object, object->getPart(1)));  // never received a matrix
    // Filling a request changes nothing on the part. It has a matrix to reset only once the move
    // is applied, which is why the reset of part 0 is tried after this call.
    world.bp().applyPartMove(part);
    EXPECT_TRUE(reset.init(object, object->getPart(0)));

    // Switching off the object refuses the part request too, although part 0 itself is active
    // again.
    object->mActive = 0;
    sCollision::cSbcMoveReserveInfoAll whole;
    EXPECT_FALSE(whole.init(object, m, false));
    EXPECT_FALSE(part.init(object, object->getPart(0), m, true));
    object->mActive = 1;
    EXPECT_TRUE(whole.init(object, m, false));
    sCollision::cSbcMoveReserveInfoAll copy;
    copy = whole;
    // The copy must carry the matrix as well as the target. The x offset of 1 given to the
    // placement sits in the fourth row.
    EXPECT_EQ(copy.mMoveMatrix.m[3][0], 1.0f);
    EXPECT_EQ(copy.mpTargetSbc, object);
    sCollision::cSbcMoveResetReserveInfoAll wholeReset;
    EXPECT_TRUE(wholeReset.setTarget(object));
}

TEST(DeferredRecords, RegistrationWithoutAHandleTargetStillRegisters) {
    ColTestWorld world;
    rCollision* data = colTestLoadMesh(colTestRoom());
    ASSERT_NE(data, nullptr);
    {
        sCollision::cSbcRegistReserveInfo filled;
        filled.setStaticData(data);
        filled.mScrTypeValue = 0x8;
        filled.mScrGroupIndexValue = 3;
        sCollision::cSbcRegistReserveInfo queued;
        queued = filled;
        EXPECT_EQ(queued.mpStaticData, data);
        // No handle target was set on this record, so applying it has to cope with a null
        // mpHandleOut. Afterwards the record has given up its mesh pointer, while the new object
        // carries the type and group values copied from the first record.
        sCollision::cSbcArrayBP::applyRegist(queued);
        EXPECT_EQ(queued.mpStaticData, nullptr);
    }
    ASSERT_EQ(world.system().getSbcCount(), 1u);
    EXPECT_EQ(world.system().getSbcObject(0), data);
    EXPECT_EQ(world.system().getSbc(0)->mFilter.mScrType, 0x8u);
    EXPECT_EQ(world.system().getSbc(0)->mFilter.mScrGroupIndex, 3u);
    // One object gives a valid index of 0 only; the index equal to the count and a negative index
    // both answer null.
    EXPECT_EQ(world.system().getSbcObject(1), nullptr);
    EXPECT_EQ(world.system().getSbcObject(-1), nullptr);
    // The value 99 is no handle this world could give out yet, so reading 1 afterwards proves that
    // the registration wrote it.
    uint32_t handle = 99;
    sCollision::cSbcRegistReserveInfo second;
    second.setStaticData(data);
    second.mpHandleOut = &handle;
    sCollision::cSbcArrayBP::applyRegist(second);
    EXPECT_EQ(handle, 1u);  // the reuse flag is set: a second object
    // Both objects refer to the same mesh, so they are unregistered before the test gives up its
    // own reference to it.
    world.bp().getSbc(0)->unregister();
    world.bp().getSbc(1)->unregister();
    data->release();
}

}  // namespace
