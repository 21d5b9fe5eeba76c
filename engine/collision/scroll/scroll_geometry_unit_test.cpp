// The scroll-collision geometry unit: its elements and their shape-type changes, the move matrix
// and its reservations, the bounds, the owner rules and owner synchronisation, the origin shift,
// and its registration with the geometry-unit registry (including a unit that goes away while
// its registration is still held).
#include "engine/collision/scroll/scroll_geometry_unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/node/geometry_samples.h"
#include "engine/collision/system/collision_system.h"
#include "engine/core/property_list.h"

namespace {

using Element = uScrollCollisionGeometry::cGeometryInfo;

// A transform-unit stand-in whose position and rotation the pose reader reports.
class SguCoord : public cUnit {
    JX_DECLARE_CLASS(SguCoord)
public:
    JxVector3 pos{0, 0, 0, 0};
    JxVector4 quat{0, 0, 0, 1};
};

bool sguReadPose(JxObject* owner, JxVector3* pos, JxVector4* quat) {
    if (!owner->getDTI()->isKindOf(&SguCoord::DTI)) return false;
    *pos = static_cast<SguCoord*>(owner)->pos;
    *quat = static_cast<SguCoord*>(owner)->quat;
    return true;
}

JxMatrix44 sguTranslation(float x, float y, float z) {
    JxMatrix44 m = JxMatrix44::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

class ScrollGeometryUnit : public ::testing::Test {
protected:
    void SetUp() override {
        setScrOwnerPoseReader(&sguReadPose);
        setScrOwnerCoordClass(&SguCoord::DTI);
    }
    void TearDown() override {
        setScrOwnerPoseReader(nullptr);
        setScrOwnerCoordClass(nullptr);
    }
};

}  // namespace

JX_DEFINE_CLASS(SguCoord, cUnit, 0);

TEST_F(ScrollGeometryUnit, ANewUnitHasOneActiveSphereAndTheOpenFilter) {
    uScrollCollisionGeometry unit;
    ASSERT_EQ(unit.getElementCount(), 1u);
    const Element* e = unit.getElement(0);
    ASSERT_NE(e->getGeometry(), nullptr);
    ASSERT_EQ(e->getType(), uint32_t(kJxGeomSphere));
    const JxSphere& s = static_cast<const JxGeomSphere*>(e->getGeometry())->mSphere;
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(s.z, 0.0f);
    EXPECT_EQ(s.r, 100.0f);
    EXPECT_FLOAT_EQ(static_cast<const JxGeomConvex*>(e->getGeometry())->getMargin(), kJxGeomDefaultMargin);
    EXPECT_TRUE(e->getActive());
    EXPECT_EQ(e->getAttributes().Attribute, 0x3fffffffu);  // no collision system
    EXPECT_EQ(e->getAttributes().UserAttr3, 0u);
    EXPECT_EQ(e->mpOwner, &unit);
    EXPECT_EQ(unit.getScrollTypeBits(), 0xffffffffu);
    EXPECT_EQ(unit.ScrollCollisionFilter.mScrGroup, 1u);
    EXPECT_EQ(unit.getScrollGroupIndex(), 0u);
    EXPECT_FALSE(unit.getDrawFlag());  // never drawn by the unit system
    EXPECT_FALSE(unit.isMoveMatrixSet());
    EXPECT_TRUE(unit.isMoveMatrixStopped());
    // The queries' mirror follows the element.
    ASSERT_EQ(unit.getEntryCount(), 1u);
    EXPECT_EQ(unit.mEntries[0].shape, e->getGeometry());
    EXPECT_EQ(unit.getEntryAttribute(0), 0x3fffffffu);
}

TEST_F(ScrollGeometryUnit, NewElementsTakeTheSystemsDefaultAttribute) {
    sCollision* s = sCollision::create();
    ASSERT_NE(s, nullptr);
    s->mDefaultAttribute = 0x1234;
    uScrollCollisionGeometry unit;
    unit.setElementCount(3);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(unit.getElement(i)->getAttributes().Attribute, 0x1234u) << i;
        EXPECT_EQ(unit.getElement(i)->mElementIndex, i) << i;
    }
    delete s;
}

TEST_F(ScrollGeometryUnit, ChangingTheShapeTypeBuildsFromTheBoundingSphere) {
    struct Row {
        uint32_t type;
        bool built;
    } rows[] = {{6, true}, {7, true}, {8, true}, {11, true}, {5, true}, {9, false}, {10, false}, {2, false}};
    for (const Row& row : rows) {
        uScrollCollisionGeometry unit;
        Element* e = unit.getElementForEdit(0);
        const JxGeometry* before = e->getGeometry();
        e->setType(row.type);
        if (!row.built) {
            EXPECT_EQ(e->getGeometry(), nullptr) << row.type;
            EXPECT_EQ(unit.mEntries[0].shape, nullptr) << row.type;
            continue;
        }
        ASSERT_NE(e->getGeometry(), nullptr) << row.type;
        EXPECT_EQ(e->getType(), row.type);
        EXPECT_EQ(unit.mEntries[0].shape, e->getGeometry()) << row.type;
        const JxGeometry* g = e->getGeometry();
        switch (row.type) {
        case 5:
            EXPECT_EQ(g, before);  // the same type: nothing happens
            break;
        case 6: {
            const JxCapsule& c = static_cast<const JxGeomCapsule*>(g)->mCapsule;
            EXPECT_EQ(c.p0.y, -50.0f);
            EXPECT_EQ(c.p1.y, 50.0f);
            EXPECT_EQ(c.p0.x, 0.0f);
            EXPECT_EQ(c.radius, 100.0f);
            break;
        }
        case 7: {
            const JxAABB& b = static_cast<const JxGeomAABB*>(g)->mAABB;
            EXPECT_EQ(b.min.x, -100.0f);
            EXPECT_EQ(b.min.z, -100.0f);
            EXPECT_EQ(b.max.y, 100.0f);
            break;
        }
        case 8: {
            const JxOBB& o = static_cast<const JxGeomOBB*>(g)->mOBB;
            const JxMatrix44 id = JxMatrix44::identity();
            EXPECT_EQ(std::memcmp(&o.frame, &id, sizeof id), 0);
            EXPECT_EQ(o.extent.x, 100.0f);
            EXPECT_EQ(o.extent.z, 100.0f);
            break;
        }
        case 11: {
            const JxTriangle& t = static_cast<const JxGeomTriangle*>(g)->mTriangle;
            EXPECT_EQ(t.p0.x, 100.0f);
            EXPECT_EQ(t.p1.y, 100.0f);
            EXPECT_EQ(t.p2.z, 100.0f);
            EXPECT_EQ(t.p0.y, 0.0f);
            break;
        }
        }
    }
    // From a moved sphere: the box is centred on it.
    uScrollCollisionGeometry unit;
    Element* e = unit.getElementForEdit(0);
    static_cast<JxGeomSphere*>(e->getGeometry())->mSphere = JxSphere{10, 20, 30, 5};
    e->setType(7);
    const JxAABB& b = static_cast<const JxGeomAABB*>(e->getGeometry())->mAABB;
    EXPECT_EQ(b.min.x, 5.0f);
    EXPECT_EQ(b.max.y, 25.0f);
    EXPECT_EQ(b.max.z, 35.0f);
}

TEST_F(ScrollGeometryUnit, GeometrySettersOwnAndCopyTheirShapes) {
    uScrollCollisionGeometry unit;
    Element* e = unit.getElementForEdit(0);
    auto* box = new JxGeomAABB(JxAABB{{-1, -2, -3, 0}, {1, 2, 3, 0}});
    e->setGeometry(box);
    EXPECT_EQ(e->getGeometry(), box);
    e->setGeometry(box);  // the same object is kept, not deleted
    EXPECT_EQ(e->getGeometry(), box);
    JxGeomCapsule source;
    source.mCapsule = JxCapsule{{1, 2, 3, 0}, {4, 5, 6, 0}, 7, {}};
    e->setGeometryFrom(source);
    ASSERT_EQ(e->getType(), uint32_t(kJxGeomCapsule));
    EXPECT_NE(e->getGeometry(), &source);
    EXPECT_EQ(static_cast<const JxGeomCapsule*>(e->getGeometry())->mCapsule.p1.z, 6.0f);
    EXPECT_EQ(static_cast<const JxGeomCapsule*>(e->getGeometry())->mCapsule.radius, 7.0f);
    uScrollCollisionGeometry::Attributes block;
    block.Attribute = 0x55;
    block.UserAttr2 = 9;
    block.mExtra[2] = 0xabc;
    e->setAttributes(block);
    EXPECT_EQ(std::memcmp(unit.getElementAttributes(0), &block, sizeof block), 0);
    EXPECT_EQ(unit.getEntryAttribute(0), 0x55u);
    e->setActive(false);
    EXPECT_FALSE(unit.isElementActive(0));
    EXPECT_FALSE(unit.mEntries[0].active);
    e->setGeometry(nullptr);
    EXPECT_EQ(e->getType(), 0u);
}

TEST_F(ScrollGeometryUnit, AccessorsAtTheCountAnswerNone) {
    uScrollCollisionGeometry unit;
    unit.setElementCount(2);
    EXPECT_NE(unit.getElementGeometry(1), nullptr);
    EXPECT_EQ(unit.getElementGeometry(2), nullptr);
    EXPECT_EQ(unit.getElementBounds(2), nullptr);
    EXPECT_EQ(unit.getElementAttributes(2), nullptr);
    EXPECT_FALSE(unit.isElementActive(2));
    unit.mFlgUpdateOnce = 0;
    EXPECT_EQ(unit.getElementGeometryForEdit(2), nullptr);
    EXPECT_EQ(unit.mFlgUpdateOnce, 0u);  // out of range: no refresh
    EXPECT_NE(unit.getElementGeometryForEdit(0), nullptr);
    EXPECT_EQ(unit.mFlgUpdateOnce, 1u);
}

TEST_F(ScrollGeometryUnit, BoundsMergeActiveElementsAndFollowTheMatrix) {
    uScrollCollisionGeometry unit;
    unit.setElementCount(3);
    unit.getElementForEdit(0)->setGeometry(new JxGeomAABB(JxAABB{{0, 0, 0, 0}, {1, 1, 1, 0}}));
    unit.getElementForEdit(1)->setGeometry(new JxGeomAABB(JxAABB{{4, -2, 0, 0}, {5, 0, 3, 0}}));
    unit.getElementForEdit(2)->setGeometry(new JxGeomAABB(JxAABB{{-90, -90, -90, 0}, {90, 90, 90, 0}}));
    unit.getElementForEdit(2)->setActive(false);
    unit.updateBounds();
    EXPECT_EQ(unit.getBounds().min.x, 0.0f);
    EXPECT_EQ(unit.getBounds().min.y, -2.0f);
    EXPECT_EQ(unit.getBounds().max.x, 5.0f);
    EXPECT_EQ(unit.getBounds().max.z, 3.0f);
    EXPECT_EQ(unit.getBounds().max.w, 0.0f);
    // The mirror carries the element boxes for the queries.
    EXPECT_EQ(unit.mEntries[1].box.min.x, 4.0f);
    // Through a quarter turn about y plus a translation: the corners' box.
    JxMatrix44 m = JxMatrix44::identity();
    m.m[0][0] = 0;
    m.m[0][2] = -1;
    m.m[2][0] = 1;
    m.m[2][2] = 0;
    m.m[3][0] = 100;
    unit.reserveMatrix(m, true);
    EXPECT_EQ(unit.applyReservedMatrix() != 0 || unit.isMoveMatrixSet(), true);
    unit.updateBounds();
    EXPECT_EQ(unit.getBounds().min.x, 100.0f);  // z 0..3 goes to x 0..3
    EXPECT_EQ(unit.getBounds().max.x, 103.0f);
    EXPECT_EQ(unit.getBounds().min.z, -5.0f);  // x 0..5 goes to z -5..0
    EXPECT_EQ(unit.getBounds().max.z, 0.0f);
    // No elements: the empty box once no matrix is in force.
    unit.resetMoveMatrix();
    unit.setElementCount(0);
    unit.updateBounds();
    EXPECT_EQ(unit.getBounds().min.x, 3.4028235e38f);
    EXPECT_EQ(unit.getBounds().max.y, -3.4028235e38f);
    EXPECT_EQ(unit.getEntryCount(), 0u);
}

TEST_F(ScrollGeometryUnit, MoveMatrixWritesNearTheIdentityOnlyChangeTheReservation) {
    uScrollCollisionGeometry unit;
    JxMatrix44 near = JxMatrix44::identity();
    near.m[3][1] = 1e-8f;
    for (const JxMatrix44& m : {JxMatrix44::identity(), near}) {
        unit.mFlgUpdateOnce = 0;
        unit.setMoveMatrix(m);
        EXPECT_EQ(unit.mFlgReserveMatrixSet, 0u);
        EXPECT_EQ(unit.mFlgUpdateOnce, 0u);
        EXPECT_EQ(unit.mReserveMatrix.m[3][1], m.m[3][1]);
    }
    unit.mFlgStopSet = 0;
    unit.setMoveMatrix(sguTranslation(3, 0, 0));
    EXPECT_EQ(unit.mFlgReserveMatrixSet, 1u);
    EXPECT_EQ(unit.mFlgReserveResetSet, 0u);  // the stop flag of the last applied matrix
    EXPECT_EQ(unit.mFlgUpdateOnce, 1u);
    // The next refreshing update applies it, copying its stop flag.
    unit.update();
    EXPECT_EQ(unit.mFlgReserveMatrixSet, 0u);
    EXPECT_EQ(unit.mFlgUpdateOnce, 0u);
    EXPECT_TRUE(unit.isMoveMatrixSet());
    EXPECT_EQ(unit.getMoveMatrix().m[3][0], 3.0f);
    EXPECT_EQ(unit.getBounds().min.x, -97.0f);
    unit.reserveMatrix(sguTranslation(5, 0, 0), true);
    EXPECT_NE(unit.applyReservedMatrix(), 0u);
    EXPECT_EQ(unit.mFlgStopSet, 1u);
    EXPECT_EQ(unit.applyReservedMatrix(), 0u);  // nothing waits
    // "MatrixReset" leaves no matrix and the flags alone.
    JxPropertyList list;
    unit.registerProperties(&list);
    JxProperty* reset = list.findPropertyByName("MatrixReset");
    ASSERT_NE(reset, nullptr);
    reset->fireEvent(0);
    EXPECT_FALSE(unit.isMoveMatrixSet());
    EXPECT_EQ(unit.getMoveMatrix().m[3][0], 0.0f);
    EXPECT_EQ(unit.mFlgStopSet, 1u);
}

TEST_F(ScrollGeometryUnit, StopSetControlDecidesWhetherAnUnchangedMatrixStops) {
    for (bool control : {false, true}) {
        uScrollCollisionGeometry unit;
        unit.setStopSetControl(control);
        unit.reserveMatrix(sguTranslation(1, 0, 0), false);
        unit.update();
        unit.reserveMatrix(sguTranslation(1, 0, 0), false);
        unit.update();
        EXPECT_EQ(unit.isMoveMatrixStopped(), control) << control;
    }
}

TEST_F(ScrollGeometryUnit, AnOwnerBoundUnitEndsWithItsOwner) {
    {
        uScrollCollisionGeometry unit;  // bound, but no owner
        unit.mFlgEnableOwner = 1;
        unit.update();
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying));
    }
    for (uint32_t ownerState : {3u, 4u}) {
        SguCoord owner;
        uScrollCollisionGeometry unit;
        unit.setOwner(&owner);
        EXPECT_EQ(unit.mFlgEnableOwner, 1u);
        EXPECT_EQ(unit.mFlgOwnerIsUnit, 1u);
        EXPECT_EQ(unit.mFlgOwnerIsCoord, 1u);
        unit.update();
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateBorn));
        owner.setState(ownerState);
        unit.update();
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying)) << ownerState;
    }
    // A protected unit does not end.
    uScrollCollisionGeometry fixed;
    fixed.mFlgEnableOwner = 1;
    fixed.setFixFlag(true);
    fixed.update();
    EXPECT_EQ(fixed.getState(), uint32_t(cUnit::kStateBorn));
}

TEST_F(ScrollGeometryUnit, SettingNoOwnerKeepsTheOwnerAndTheBinding) {
    SguCoord owner;
    uScrollCollisionGeometry unit;
    unit.setOwner(&owner);
    unit.setOwner(nullptr);
    EXPECT_EQ(unit.mpOwner, &owner);
    EXPECT_EQ(unit.mFlgEnableOwner, 1u);
    EXPECT_EQ(unit.mFlgOwnerIsCoord, 0u);
    unit.clearOwner();
    EXPECT_EQ(unit.mpOwner, nullptr);
    // A plain object is neither a transform unit nor a unit.
    JxObject plain;
    unit.setOwner(&plain);
    EXPECT_EQ(unit.mFlgOwnerIsUnit, 0u);
    EXPECT_EQ(unit.mFlgOwnerIsCoord, 0u);
}

TEST_F(ScrollGeometryUnit, OwnerSynchronisationFollowsMovesAndResetsAtTheOrigin) {
    SguCoord owner;
    uScrollCollisionGeometry unit;
    unit.setOwner(&owner);
    unit.setAutoSync(true);
    ASSERT_NE(unit.mpLastOwnerPos, nullptr);
    EXPECT_EQ(unit.mpLastOwnerQuat[3], 1.0f);
    // Resting at the origin with no turn: the matrix is reset and the unit refreshed each step.
    for (int step = 0; step < 3; ++step) {
        unit.mFlgUpdateOnce = 0;
        unit.syncToOwner();
        EXPECT_EQ(unit.mFlgUpdateOnce, 1u) << step;
        EXPECT_FALSE(unit.isMoveMatrixSet());
    }
    // A move: the matrix of the rotation and position, applied at once (still, as the owner's
    // moves are not applied as movement).
    owner.pos = JxVector3{10, 0, 0, 0};
    owner.quat = JxVector4{0, 0.70710678f, 0, 0.70710678f};  // a quarter turn about y
    unit.mFlgUpdateOnce = 0;
    unit.syncToOwner();
    EXPECT_EQ(unit.mFlgUpdateOnce, 1u);
    ASSERT_TRUE(unit.isMoveMatrixSet());
    const JxMatrix44 m = unit.getMoveMatrix();
    EXPECT_NEAR(m.m[0][2], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f);
    EXPECT_EQ(m.m[3][0], 10.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(unit.mFlgReserveResetSet, 1u);
    EXPECT_EQ(unit.mFlgReserveMatrixSet, 0u);
    // At rest away from the origin after a stopped refresh: nothing more.
    unit.mFlgUpdateOnce = 0;
    unit.syncToOwner();
    EXPECT_EQ(unit.mFlgUpdateOnce, 0u);
    // Moves applied as movement: moving, then marked stopped once the owner rests.
    unit.mFlgAutoSyncEnableMove = 1;
    owner.pos.x = 20;
    unit.syncToOwner();
    owner.pos.x = 30;
    unit.syncToOwner();
    EXPECT_FALSE(unit.isMoveMatrixStopped());
    unit.mFlgUpdateOnce = 0;
    unit.syncToOwner();
    EXPECT_TRUE(unit.isMoveMatrixStopped());
    EXPECT_EQ(unit.mFlgUpdateOnce, 1u);
    EXPECT_EQ(unit.getMoveMatrix().m[3][0], 30.0f);
    // Switching off keeps the buffers; with it off nothing follows.
    unit.setAutoSync(false);
    EXPECT_NE(unit.mpLastOwnerPos, nullptr);
    owner.pos.x = 40;
    unit.syncToOwner();
    EXPECT_EQ(unit.getMoveMatrix().m[3][0], 30.0f);
}

TEST_F(ScrollGeometryUnit, OriginShiftMovesShapesOrCopiesThemBackFromTheSource) {
    uScrollCollisionGeometry unit;
    unit.getElementForEdit(0)->setGeometry(new JxGeomAABB(JxAABB{{0, 0, 0, 0}, {1, 1, 1, 0}}));
    unit.shiftOrigin(JxVector3{5, 0, 0, 0}, 0);
    EXPECT_EQ(static_cast<JxGeomAABB*>(unit.getElementGeometry(0))->mAABB.min.x, 5.0f);
    // Owner-bound: nothing moves.
    unit.mFlgEnableOwner = 1;
    unit.shiftOrigin(JxVector3{5, 0, 0, 0}, 0);
    EXPECT_EQ(static_cast<JxGeomAABB*>(unit.getElementGeometry(0))->mAABB.min.x, 5.0f);
    unit.mFlgEnableOwner = 0;

    // With a geometry resource as source and a zero reference vector: the shapes are copied
    // again from the resource's local shapes (same types only) and moved by that vector.
    rGeometry2* source = nCollision::buildSampleGeometry2(0);
    ASSERT_NE(source, nullptr);
    const uint32_t n = source->getGeometryNum();
    ASSERT_GE(n, 2u);
    uScrollCollisionGeometry copy;
    copy.setElementCount(n);
    for (uint32_t i = 0; i < n; ++i) copy.getElementForEdit(i)->setGeometryFrom(*source->getGeometry()->getGeometry(i));
    // Two elements with shapes the unit holds (a source shape of another kind leaves none).
    std::vector<uint32_t> held;
    for (uint32_t i = 0; i < n; ++i)
        if (copy.getElementGeometry(i)) held.push_back(i);
    ASSERT_GE(held.size(), 2u);
    const uint32_t a = held[0];
    const uint32_t b = held[1];
    copy.getElementForEdit(b)->setType(copy.getElement(b)->getType() == 5 ? 7 : 5);  // differs from its source
    copy.setSourceResource(source, 0);
    // The unit releases the resource when it goes (here its last reference).
    copy.shiftOriginFrom(JxVector3{50, 0, 0, 0}, JxVector3{1, 0, 0, 0});  // not zero: moved
    JxAABB moved;
    copy.getElementGeometry(a)->getAABB(&moved);
    JxAABB original;
    source->getGeometry()->getGeometry(a)->getAABB(&original);
    EXPECT_NEAR(moved.min.x, original.min.x + 50, 1e-3f);
    JxAABB secondBefore;
    copy.getElementGeometry(b)->getAABB(&secondBefore);
    copy.shiftOriginFrom(JxVector3{50, 0, 0, 0}, JxVector3{0, 0, 0, 0});
    copy.getElementGeometry(a)->getAABB(&moved);
    EXPECT_NEAR(moved.min.x, original.min.x, 1e-3f);
    JxAABB secondAfter;
    copy.getElementGeometry(b)->getAABB(&secondAfter);
    EXPECT_EQ(secondAfter.min.x, secondBefore.min.x);  // a type that differs is left alone
}

TEST_F(ScrollGeometryUnit, StartRegistersAndKillHandsTheRegistrationBack) {
    sCollision* s = sCollision::create();
    ASSERT_NE(s, nullptr);
    sCollision::SbcObject& registry = *s->getGeometryUnits();
    {
        uScrollCollisionGeometry unit;
        unit.start();
        ASSERT_NE(unit.getRegisterInfo(), nullptr);
        EXPECT_EQ(unit.getRegisterInfo()->mRegistered, 0u);
        s->update();
        ASSERT_EQ(registry.getRegisteredCount(), 1u);
        EXPECT_EQ(unit.getRegisterInfo()->mRegistered, 1u);
        ASSERT_NE(unit.getRegisterInfo()->mpLeaf, nullptr);
        EXPECT_EQ(unit.getRegisterInfo()->mpLeaf->mAABB.max.x, 100.0f);
        // A refresh re-files the leaf with the new bounds.
        unit.reserveMatrix(sguTranslation(0, 500, 0), true);
        s->update();
        EXPECT_EQ(unit.getRegisterInfo()->mpLeaf->mAABB.min.y, 400.0f);
        unit.kill();
        EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying));
        s->update();
        EXPECT_EQ(registry.getRegisteredCount(), 0u);
        EXPECT_EQ(unit.getRegisterInfo(), nullptr);  // the registry let go of the record
    }
    // A unit destroyed while registered takes its leaf with it; the registry carries on.
    {
        auto* unit = new uScrollCollisionGeometry();
        unit->start();
        s->update();
        ASSERT_EQ(registry.getTree(false, 0).getLeafNum(), 1u);
        delete unit;
        EXPECT_EQ(registry.getTree(false, 0).getLeafNum(), 0u);
        s->update();
    }
    EXPECT_EQ(registry.getRegisteredCount(), 0u);
    // A unit destroyed (after a kill) before its registration was taken in is never added.
    {
        auto* unit = new uScrollCollisionGeometry();
        unit->start();
        unit->kill();
        delete unit;
        s->update();
        EXPECT_EQ(registry.getRegisteredCount(), 0u);
        EXPECT_EQ(registry.getTree(false, 0).getLeafNum(), 0u);
    }
    // A unit that outlives the system forgets its registration.
    uScrollCollisionGeometry survivor;
    survivor.start();
    s->update();
    delete s;
    EXPECT_EQ(survivor.getRegisterInfo(), nullptr);
}

TEST_F(ScrollGeometryUnit, WithoutASystemStartOnlyComputesTheBounds) {
    uScrollCollisionGeometry unit;
    unit.start();
    EXPECT_EQ(unit.getRegisterInfo(), nullptr);
    EXPECT_EQ(unit.getBounds().min.x, -100.0f);
    unit.kill();
    EXPECT_EQ(unit.getState(), uint32_t(cUnit::kStateDying));
}

TEST_F(ScrollGeometryUnit, PropertiesKeepTheirOrderAndAccessors) {
    uScrollCollisionGeometry unit;
    JxPropertyList list;
    unit.registerProperties(&list);
    const char* order[] = {"ParentUI",     "OwnerInformation", "mFlgEnableOwner",       "mpOwner",
                           "PlusDataInformation", "mpPlusData", "Flag", "mFlgAlwayUpdate", "mFlgUpdateOnce",
                           "mFlgStopSet", "mFlgStopSetControl", "GeometryArray", "mColliderGeometryArray",
                           "ScrollCollisionFilter", "ScrollType", "ScrollGroup", "ScrollGroupIndex",
                           "ScrollType(Bit)", "MatrixReset", "AutoSyncMode", "mFlgAutoSync",
                           "mFlgAutoSyncEnableMove", "Matrix", "ReserveMatrixInfoFlags", "mFlgReserveMatrixSet",
                           "mFlgReserveResetSet", "mReserveMatrix", "NowMatrix", "MoveMatrix", "mScrMatrix"};
    uint32_t at = 0;
    for (uint32_t i = 0; i < list.getCount() && at < std::size(order); ++i) {
        const JxProperty* p = list.getAt(i);
        if (p->mName && std::strcmp(p->mName, order[at]) == 0) ++at;
    }
    EXPECT_EQ(at, std::size(order));
    Element e(&unit, 0);
    JxPropertyList elementList;
    e.registerProperties(&elementList);
    EXPECT_NE(elementList.findPropertyByName("Attribute(List)"), nullptr);
    EXPECT_NE(elementList.findPropertyByName("UserAttr3"), nullptr);
}
