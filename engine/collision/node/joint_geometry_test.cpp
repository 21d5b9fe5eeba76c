// Joint-attached holders and their groups: attach modes 0 to 5 and the model-transform joint numbers, the capsule
// stretched between two joints, scale, setters as inverses, the world centre, activation,
// swept spheres, free objects and copies; groups following a gate and a model's life, and their copies.

#include "engine/collision/node/joint_geometry.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/joint_geometry_group.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/core/property_list.h"

namespace {

// Model built from a table of joint matrices, so a test fixes each joint's place by hand. Fields
// left alone are neutral, and there is no motion list.
class JointStandIn : public nCollision::cAttachModel {
public:
    JxVector4 quat{0, 0, 0, 1};
    JxMatrix44 world = JxMatrix44::identity();
    JxVector3 scale{1, 1, 1, 0};
    std::map<uint32_t, JxMatrix44> joints;
    // Puts the joint at a pure translation, held in row 3 of the matrix. The same number given
    // again replaces the entry, which is how tests move a joint between updates.
    void at(uint32_t no, float x, float y, float z) {
        JxMatrix44 m = JxMatrix44::identity();
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        joints[no] = m;
    }
    JxVector4 getQuat() const override { return quat; }
    JxMatrix44 getWorldMatrix() const override { return world; }
    JxVector3 getScale() const override { return scale; }
    bool findJointMatrix(uint32_t no, JxMatrix44* out) const override {
        auto it = joints.find(no);
        if (it == joints.end()) return false;
        *out = it->second;
        return true;
    }
    bool hasMotionList(uint32_t) const override { return false; }
    uint32_t getMotionNo(uint32_t) const override { return 0; }
    float getMotionFrame(uint32_t) const override { return 0; }
    uint32_t getSequenceBits(uint32_t, uint32_t) const override { return 0; }
    uint32_t getSequenceBitsBetween(uint32_t, uint32_t, int32_t, int32_t) const override { return 0; }
};

using nCollision::cGeometryJoint;

// Builds a holder that can be queried at once. The shape is handed over with the flag true and
// deleted right after, so the holder must live on its own copy, and a caller must not use its
// shape pointer after this call.
std::unique_ptr<cGeometryJoint> jointHolder(JxGeometry* shape, uint8_t mode, uint32_t j0, uint32_t j1,
                                            const nCollision::cAttachModel* model) {
    auto h = std::make_unique<cGeometryJoint>();
    h->setGeometry(shape, true);
    delete shape;
    h->mAttachMode = mode;
    h->mJointNo[0] = j0;
    h->mJointNo[1] = j1;
    h->setModel(model);
    return h;
}

JxGeometry* jointSphere(float x, float y, float z, float r) {
    auto* s = new JxGeomSphere();
    s->mSphere = {x, y, z, r};
    return s;
}

JxGeometry* jointCapsule(JxVector3 a, JxVector3 b, float r) {
    auto* c = new JxGeomCapsule();
    c->mCapsule.p0 = a;
    c->mCapsule.p1 = b;
    c->mCapsule.radius = r;
    return c;
}

// Compares with an absolute tolerance of 1e-5 and ignores w. Tests that care about one component
// pass 0 for the others.
void near3(const JxVector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

}  // namespace

// The joint has no rotation, so modes 1, 2 and 4 come out alike: local (0,1,0) plus joint (1,2,3)
// is (1,3,3). How rotation is handled does not show here.
TEST(JointGeometry, SphereCentreByModeAgainstAJointAtOneTwoThree) {
    JointStandIn model;
    model.at(7, 1, 2, 3);
    struct Row {
        uint8_t mode;
        float x, y, z;
    };
    // Mode 3 drops the local centre and lands on the joint at (1,2,3). Mode 5 and the unknown mode
    // 9 leave the shape at its local (0,1,0), as if there were no joint.
    const Row rows[] = {{1, 1, 3, 3}, {2, 1, 3, 3}, {3, 1, 2, 3}, {4, 1, 3, 3}, {5, 0, 1, 0}, {9, 0, 1, 0}};
    for (const Row& r : rows) {
        auto h = jointHolder(jointSphere(0, 1, 0, 0.5f), r.mode, 7, 7, &model);
        const JxSphere w = h->getWorldSphere();
        near3({w.x, w.y, w.z, 0}, r.x, r.y, r.z);
    }
    auto h = jointHolder(jointSphere(0, 1, 0, 0.5f), 1, 7, 7, &model);
    h->setWorldSphere(JxSphere{0, 0, 0, 0.5f});
    const JxSphere l = static_cast<JxGeomSphere*>(h->mpGeometry)->mSphere;
    near3({l.x, l.y, l.z, 0}, -1, -2, -3);
    // Mode 3 stores the centre at the joint's origin.
    auto pinned = jointHolder(jointSphere(4, 4, 4, 0.5f), 3, 7, 7, &model);
    pinned->setWorldSphere(JxSphere{9, 9, 9, 0.5f});
    near3({static_cast<JxGeomSphere*>(pinned->mpGeometry)->mSphere.x, 0, 0, 0}, 0, 0, 0);
}

// The model's own matrix stands at x = 10 and the joint table is empty, so x tells where a result
// came from: 10 is the model's transform, 0 is none.
TEST(JointGeometry, ModelTransformJointNumbersAndMissingJoints) {
    JointStandIn model;
    model.world.m[3][0] = 10;
    auto own = jointHolder(jointSphere(0, 1, 0, 1), 2, cGeometryJoint::kModelTransform, 0, &model);
    near3({own->getWorldSphere().x, own->getWorldSphere().y, 0, 0}, 10, 1, 0);
    auto too = jointHolder(jointSphere(0, 1, 0, 1), 1, cGeometryJoint::kModelTransformToo, 0, &model);
    EXPECT_NEAR(too->getWorldSphere().x, 10, 1e-5f);
    // Joint 55 has no entry. The centre stays at x = 0 rather than 10, so an unknown joint does
    // not fall back on the model's own matrix.
    auto missing = jointHolder(jointSphere(0, 1, 0, 1), 2, 55, 0, &model);
    EXPECT_NEAR(missing->getWorldSphere().x, 0, 1e-5f);
    auto none = jointHolder(jointSphere(0, 1, 0, 1), 2, cGeometryJoint::kModelTransform, 0, nullptr);
    EXPECT_NEAR(none->getWorldSphere().x, 0, 1e-5f);
}

TEST(JointGeometry, CapsuleBetweenJointsReachesThemOrCrossesAtTheMidpoint) {
    JointStandIn model;
    model.at(0, 0, 0, 0);
    model.at(1, 0, 4, 0);
    auto far = jointHolder(jointCapsule({0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f), 4, 0, 1, &model);
    const JxCapsule c = far->getWorldCapsule();
    // Each end is drawn in by the radius, 0 + 0.5 and 4 - 0.5, so that the round caps just reach
    // the joints.
    near3(c.p0, 0, 0.5f, 0);
    near3(c.p1, 0, 3.5f, 0);
    model.at(1, 1, 0, 0);  // 1.0 apart with radius 0.75: the ends cross
    auto close = jointHolder(jointCapsule({0, 0, 0, 0}, {0, 0, 0, 0}, 0.75f), 4, 0, 1, &model);
    const JxCapsule k = close->getWorldCapsule();
    // Drawing in by 0.75 from 0 and 1 would put the ends at 0.75 and 0.25, past each other. The
    // expected ends lie on either side of the midpoint 0.5 instead, each 1.0 away from it.
    near3(k.p0, -0.5f, 0, 0);
    near3(k.p1, 1.5f, 0, 0);
    // The setter of mode 4 puts both local points at the origin.
    close->setWorldCapsule(k);
    near3(static_cast<JxGeomCapsule*>(close->mpGeometry)->mCapsule.p1, 0, 0, 0);
}

TEST(JointGeometry, PinnedCylinderAndScaledBoxes) {
    JointStandIn model;
    model.at(2, 3, 0, 0);
    auto* cyl = new JxGeomCylinder();
    cyl->mCylinder.p0 = {0, 0, 0, 0};
    cyl->mCylinder.p1 = {0, 5, 0, 0};
    cyl->mCylinder.radius = 0.2f;
    auto c = jointHolder(cyl, 3, 2, 2, &model);
    // Mode 3 pins both ends to the joint at (3,0,0), so the local height of 5 disappears.
    near3(c->getWorldCylinder().p0, 3, 0, 0);
    near3(c->getWorldCylinder().p1, 3, 0, 0);

    model.scale = {1, 2, 3, 0};
    auto s = jointHolder(jointSphere(0, 0, 0, 0.5f), 2, 2, 2, &model);
    // A sphere has one radius for three axes: 0.5 times 3, here the largest component, gives 1.5.
    EXPECT_FLOAT_EQ(s->getWorldSphere().r, 1.5f);
    auto* obb = new JxGeomOBB();
    obb->mOBB.frame = JxMatrix44::identity();
    obb->mOBB.extent = {1, 1, 1, 0};
    auto b = jointHolder(obb, 2, 2, 2, &model);
    const JxOBB w = b->getWorldOBB();
    near3(w.extent, 1, 2, 3);
    near3({w.frame.m[3][0], w.frame.m[3][1], w.frame.m[3][2], 0}, 3, 0, 0);
    // The setter must divide the scale out and take the joint away: extents 1/1, 2/2, 3/3 and x =
    // 3 - 3 = 0. Otherwise each round trip would grow or shift the box.
    b->setWorldOBB(w);
    near3(static_cast<JxGeomOBB*>(b->mpGeometry)->mOBB.extent, 1, 1, 1);
    near3({static_cast<JxGeomOBB*>(b->mpGeometry)->mOBB.frame.m[3][0], 0, 0, 0}, 0, 0, 0);
}

TEST(JointGeometry, WorldCentreMovesTheShapeAndActivationRefreshesIt) {
    JointStandIn model;
    model.at(0, 1, 0, 0);
    auto h = jointHolder(jointSphere(0, 0, 0, 1), 1, 0, 0, &model);
    h->update();
    near3(h->getWorldCenter(), 1, 0, 0);
    h->setWorldCenter({5, 5, 5, 0});
    const JxSphere l = static_cast<JxGeomSphere*>(h->mpGeometry)->mSphere;
    near3({l.x, l.y, l.z, 0}, 4, 5, 5);
    h->setActive(false);
    model.at(0, 0, 10, 0);
    h->update();  // inactive: nothing moves
    // This is still the value of the first update, although the centre was set to (5,5,5) since:
    // getWorldCenter reads the last refreshed shape, and setWorldCenter alone does not refresh it.
    near3(h->getWorldCenter(), 1, 0, 0);
    // Turning the holder on refreshes it without an update call, so it does not wake with a stale
    // shape: local (4,5,5) plus joint (0,10,0) is (4,15,5).
    h->setActive(true);
    near3(h->getWorldCenter(), 4, 15, 5);
    h->updateAABB();
    near3(h->GeometryAABB.min, 3, 14, 4);
}

TEST(JointGeometry, SweptSphereSpansTwoRefreshes) {
    JointStandIn model;
    model.at(0, 0, 0, 0);
    auto* s = new JxGeomLineSweptSphere();
    s->mCapsule.radius = 0.1f;
    auto h = jointHolder(s, 2, 0, 0, &model);
    h->resetSweptSphere();
    model.at(0, 2, 0, 0);
    h->update();
    model.at(0, 6, 0, 0);
    h->update();
    const JxCapsule w = static_cast<JxGeomLineSweptSphere*>(h->mpAttachGeometry)->mCapsule;
    // p0 is the place at the previous update and p1 the present one, so the second update gives 2
    // to 6 and the stretch from 0 to 2 is gone.
    near3(w.p0, 2, 0, 0);
    near3(w.p1, 6, 0, 0);
    h->resetSweptSphere();
    // A reset moves the start to the present place, 6. Without it, a jump of the joint would be
    // swept as one long move.
    near3(static_cast<JxGeomLineSweptSphere*>(h->mpAttachGeometry)->mCapsule.p0, 6, 0, 0);
}

TEST(JointGeometry, FreeObjectsAndCopies) {
    JointStandIn model;
    auto src = jointHolder(jointSphere(1, 2, 3, 1), 2, 4, 5, &model);
    src->Free0 = 11;
    src->Free3 = 44;
    src->setFreeObjectClass(&nCollision::cScrGeometryParam::DTI);
    ASSERT_NE(src->mpFreeObject, nullptr);
    JxObject* kept = src->mpFreeObject;
    // The same class again must not rebuild the object, or data written into it and pointers to it
    // would be lost.
    src->setFreeObjectClass(&nCollision::cScrGeometryParam::DTI);
    EXPECT_EQ(src->mpFreeObject, kept);
    static_cast<nCollision::cScrGeometryParam*>(kept)->mAttribute = 0x42;

    cGeometryJoint plain;
    // copy brings the joint numbers, the model and the world shape, leaves the free words at 0,
    // and makes a new free object instead of sharing the source's, so each holder can drop its
    // own.
    plain.copy(src.get());
    EXPECT_EQ(plain.mJointNo[1], 5u);
    EXPECT_EQ(plain.getModel(), &model);
    EXPECT_EQ(plain.Free0, 0u);
    ASSERT_NE(plain.mpFreeObject, nullptr);
    EXPECT_NE(plain.mpFreeObject, kept);
    ASSERT_NE(plain.mpAttachGeometry, nullptr);

    cGeometryJoint ex;
    ex.copyEx(src.get(), true, true);
    EXPECT_EQ(ex.Free0, 11u);
    EXPECT_EQ(ex.Free3, 44u);
    ASSERT_NE(ex.mpFreeObject, nullptr);
    EXPECT_EQ(static_cast<nCollision::cScrGeometryParam*>(ex.mpFreeObject)->mAttribute, 0x42u);
    src->setFreeObjectClass(nullptr);
    EXPECT_EQ(src->mpFreeObject, nullptr);
    // With the first flag false, Free0 keeps the 11 of the earlier copy, while the second flag
    // makes the target follow the source down to having no free object.
    ex.copyEx(src.get(), false, true);
    EXPECT_EQ(ex.mpFreeObject, nullptr);
    EXPECT_EQ(ex.Free0, 11u);
}

// [SECTION] Joint geometry groups and the motion-sequence gate

namespace {

// A model whose slot-0 motion carries sequence keys and can die.
class GateStandIn : public JointStandIn {
public:
    bool alive = true;
    bool list = true;
    float frame = 0;
    uint32_t current = 0;
    // Key bits set over frames [from, to].
    uint32_t bits = 0x4;
    int32_t from = 10, to = 12;
    bool hasMotionList(uint32_t slot) const override { return list && slot == 0; }
    float getMotionFrame(uint32_t) const override { return frame; }
    uint32_t getSequenceBits(uint32_t, uint32_t) const override { return current; }
    // Overlap of two closed ranges: asking for 9 to 13 meets 10 to 12 and returns 0x4, asking for
    // 13 to 14 returns 0.
    uint32_t getSequenceBitsBetween(uint32_t, uint32_t, int32_t a, int32_t b) const override {
        return (a <= to && b >= from) ? bits : 0;
    }
    bool isAlive() const override { return alive; }
};

}  // namespace

// The gate remembers where it last looked, so the evaluate calls build on each other and their
// order matters. The look at frame 9 finds nothing but sets the start for the next one.
TEST(JointGeometryGroup, GateRulesAndKeysPassedOver) {
    nCollision::cMotionSequenceSupport gate;
    EXPECT_EQ(gate.Rule, 2u);
    GateStandIn model;
    gate.mTargetSequenceBit = 0x4;
    model.frame = 9;
    EXPECT_FALSE(gate.evaluate(&model));
    model.frame = 13;
    EXPECT_TRUE(gate.evaluate(&model));  // 9 to 13 passes the keys of 10-12
    // getSequenceBits returns 0 here, so this 0x4 was collected from the frames passed over, not
    // from frame 13 itself.
    EXPECT_EQ(gate.mNowSequenceBit, 0x4u);
    model.frame = 14;
    EXPECT_FALSE(gate.evaluate(&model));
    struct Row {
        uint32_t rule, now, target;
        bool pass;
    };
    // checkRule works on the stored bits and needs no model. For any-common, 6 & 2 = 2 passes and
    // 1 & 2 = 0 fails; no-common is the reverse, so 3 & 2 = 2 fails. Rules 0 and 5 match no case
    // and pass.
    const Row rows[] = {{1, 5, 5, true}, {1, 5, 4, false}, {2, 6, 2, true}, {2, 1, 2, false}, {3, 1, 2, true},
                        {3, 2, 2, false}, {4, 1, 2, true}, {4, 3, 2, false}, {0, 0, 7, true}, {5, 0, 7, true}};
    for (const Row& r : rows) {
        gate.Rule = r.rule;
        gate.mNowSequenceBit = r.now;
        gate.mTargetSequenceBit = r.target;
        EXPECT_EQ(gate.checkRule(), r.pass) << r.rule << " " << r.now << " " << r.target;
    }
    // The loop ends on rule 5, which passes whatever the bits are; rule 2 is put back so that a
    // false result can show.
    gate.Rule = 2;
    gate.MotionListNo = 8;
    EXPECT_FALSE(gate.evaluate(&model));
    EXPECT_EQ(gate.mNowSequenceBit, 0u);
    gate.MotionListNo = 0;
    gate.SequencePageNo = 4;
    EXPECT_FALSE(gate.evaluate(&model));
    gate.SequencePageNo = 0;
    model.list = false;
    EXPECT_FALSE(gate.evaluate(&model));
    // A gate that is switched off passes without regard to the model: the motion list is still
    // missing, yet the answer is true.
    gate.mFlgActive = 0;
    EXPECT_TRUE(gate.evaluate(&model));
}

TEST(JointGeometryGroup, GroupFollowsItsGateAndLetsGoOfADeadModel) {
    GateStandIn model;
    model.at(0, 0, 5, 0);
    nCollision::cGeometryJointGroup group;
    JxGeometry* s = jointSphere(1, 0, 0, 0.5f);
    ASSERT_GE(group.addGeometry(s, true), 0);
    delete s;
    cGeometryJoint* h = group.getJointHolder(0);
    ASSERT_NE(h, nullptr);
    // Set before group.setModel, because the world shape is read right after that call with no
    // update between: local y 0 plus joint 5 is 5.
    h->mAttachMode = 1;
    h->mJointNo[0] = 0;
    group.setModel(&model);
    EXPECT_EQ(h->getModel(), &model);
    ASSERT_NE(group.getWorldGeometry(0), nullptr);
    EXPECT_NEAR(static_cast<JxGeomSphere*>(group.getWorldGeometry(0))->mSphere.y, 5.0f, 1e-5f);

    group.mpMotionSequenceSupport = new nCollision::cMotionSequenceSupport();
    group.mpMotionSequenceSupport->mTargetSequenceBit = 0x4;
    model.frame = 9;
    group.update();
    EXPECT_FALSE(group.getActive());
    model.frame = 13;
    model.at(0, 0, 7, 0);
    // The gate has to be looked at while the group is off, or it could never turn the group on
    // again. Frames 9 to 13 pass the keys, and the same update brings the shape to the moved joint
    // at y = 7.
    group.update();
    EXPECT_TRUE(group.getActive());
    EXPECT_NEAR(static_cast<JxGeomSphere*>(group.getWorldGeometry(0))->mSphere.y, 7.0f, 1e-5f);
    group.mpMotionSequenceSupport->mFlgActive = 0;
    model.frame = 40;
    group.update();
    EXPECT_TRUE(group.getActive());

    model.alive = false;
    // A dead model must be dropped by the group and by its holder alike, otherwise a later holder
    // update would still read it.
    group.update();
    EXPECT_EQ(group.getModel(), nullptr);
    EXPECT_EQ(h->getModel(), nullptr);
    h->update();
    EXPECT_NEAR(static_cast<JxGeomSphere*>(group.getWorldGeometry(0))->mSphere.y, 0.0f, 1e-5f);
}

TEST(JointGeometryGroup, CopiesTablesAndEntries) {
    JointStandIn model;
    nCollision::cGeometryJointGroup src;
    for (int i = 0; i < 3; ++i) {
        JxGeometry* s = jointSphere(float(i), 0, 0, 0.25f);
        src.addGeometry(s, true);
        delete s;
        src.getJointHolder(uint32_t(i))->mJointNo[0] = uint32_t(10 + i);
        src.getJointHolder(uint32_t(i))->Free1 = uint32_t(100 + i);
    }
    src.getJointHolder(2)->setFreeObjectClass(&nCollision::cScrGeometryParam::DTI);
    ASSERT_TRUE(src.setUniqueIDCount(4));
    src.setUniqueID(9, 3);
    src.setUniqueID(8, 4);  // at the count: ignored
    EXPECT_EQ(src.getUniqueID(3), 9u);
    EXPECT_EQ(src.getUniqueIDCount(), 4u);
    src.mpFreeObject = new nCollision::cScrGeometryParam();
    src.setModel(&model);

    nCollision::cGeometryJointGroup shallow;
    // copy gives the three entries without their local shapes, together with the model, the id
    // table and a separate group free object.
    shallow.copy(&src);
    ASSERT_EQ(shallow.getGeometryNum(), 3u);
    ASSERT_NE(shallow.getJointHolder(1), nullptr);
    EXPECT_EQ(shallow.getJointHolder(1)->mpGeometry, nullptr);
    EXPECT_EQ(shallow.getModel(), &model);
    EXPECT_EQ(shallow.getUniqueID(3), 9u);
    ASSERT_NE(shallow.getFreeObject(), nullptr);
    EXPECT_NE(shallow.getFreeObject(), src.getFreeObject());

    nCollision::cGeometryJointGroup deep;
    // Unlike copy, copyFrom brings the entries' shapes, along with their joint numbers, free words
    // and free objects, which are again separate from the source's.
    deep.copyFrom(&src, true, false);
    ASSERT_EQ(deep.getGeometryNum(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const cGeometryJoint* h = deep.getJointHolder(i);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->mpGeometry, nullptr);
        EXPECT_EQ(h->mJointNo[0], 10 + i);
        EXPECT_EQ(h->Free1, 100 + i);
    }
    ASSERT_NE(deep.getEntryFreeObject(2), nullptr);
    EXPECT_NE(deep.getEntryFreeObject(2), src.getEntryFreeObject(2));
    EXPECT_EQ(deep.getEntryFreeObject(7), nullptr);
    EXPECT_FALSE(deep.setUniqueIDCount(nCollision::cGeometryJointGroup::kMaxUniqueIds + 1));
    EXPECT_EQ(deep.getUniqueIDCount(), 0u);
}

TEST(JointGeometry, PropertiesShowTheTypeAndTheWorldFormOfTheLocalKind) {
    JointStandIn model;
    model.at(7, 1, 2, 3);
    // Walks from getLast along mpNewer, which yields the same order as getAt: place 1 is Type in
    // both. Null names become empty strings, since std::string cannot be built from null.
    auto names = [](const JxPropertyList& list) {
        std::vector<std::string> out;
        for (const JxProperty* p = list.getLast(); p; p = p->mpNewer)
            out.emplace_back(p->mName ? p->mName : "");
        return out;
    };
    {
        // A sphere at (0,1,0) in translation mode against the joint at (1,2,3).
        auto h = jointHolder(jointSphere(0, 1, 0, 0.5f), 1, 7, 7, &model);
        h->update();
        JxPropertyList list;
        h->registerProperties(&list);
        const std::vector<std::string> order = names(list);
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(order[0], "ID ");
        EXPECT_EQ(order[1], "Type");
        EXPECT_EQ(order[2], "mAttachMode");
        const JxProperty* type = list.getAt(1);
        EXPECT_EQ(type->mAttr, 0x0082);  // owns its shape
        EXPECT_EQ(type->getU32(), uint32_t(kJxGeomSphere));
        for (const char* other : {"WorldGeometry[Capsule]", "WorldGeometry[OBB]",
                                  "WorldGeometry[Cylinder]", "WorldGeometry[SweptSphere]"})
            EXPECT_EQ(list.findPropertyByName(other), nullptr) << other;
        JxProperty* world = list.findProperty(kJxPropSphere, "WorldGeometry[Sphere]");
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->mAttr, 0x0082);
        // A sphere travels as four floats, with the centre in x, y, z and the radius in w.
        const JxVector4 shown = world->getPlane();
        near3({shown.x, shown.y, shown.z, 0}, 1, 3, 3);
        EXPECT_FLOAT_EQ(shown.w, 0.5f);
        JxProperty* centre = list.findProperty(kJxPropVector3, "WorldCenter");
        ASSERT_NE(centre, nullptr);
        EXPECT_EQ(centre->mAttr, 0x2082);
        near3(centre->getVector3(), 1, 3, 3);
        // Moving the world centre by (1,0,0) moves the local centre with it.
        centre->setVector3({2, 3, 3, 0});
        near3({static_cast<JxGeomSphere*>(h->mpGeometry)->mSphere.x,
               static_cast<JxGeomSphere*>(h->mpGeometry)->mSphere.y,
               static_cast<JxGeomSphere*>(h->mpGeometry)->mSphere.z, 0},
              1, 1, 0);
        // The world setter is the inverse: world (0,0,0) radius 2 is local (-1,-2,-3) radius 2.
        world->setPlane({0, 0, 0, 2});
        const JxSphere l = static_cast<JxGeomSphere*>(h->mpGeometry)->mSphere;
        near3({l.x, l.y, l.z, 0}, -1, -2, -3);
        EXPECT_FLOAT_EQ(l.r, 2.0f);
    }
    {
        // A line-swept sphere shows the sphere at its end point: local (0,0,0) moved by the joint.
        auto* swept = new JxGeomLineSweptSphere();
        swept->mCapsule.p0 = {0, 0, 0, 0};
        swept->mCapsule.p1 = {0, 0, 0, 0};
        swept->mCapsule.radius = 0.25f;
        auto h = jointHolder(swept, 1, 7, 7, &model);
        JxPropertyList list;
        h->registerProperties(&list);
        EXPECT_EQ(list.findPropertyByName("WorldGeometry[Sphere]"), nullptr);
        JxProperty* world = list.findProperty(kJxPropSphere, "WorldGeometry[SweptSphere]");
        ASSERT_NE(world, nullptr);
        const JxVector4 shown = world->getPlane();
        near3({shown.x, shown.y, shown.z, 0}, 1, 2, 3);
        EXPECT_FLOAT_EQ(shown.w, 0.25f);
        // Both ends go to the given centre: local (4,5,6) - (1,2,3), the previous end the world
        // point.
        world->setPlane({4, 5, 6, 0.5f});
        const JxCapsule& l = static_cast<JxGeomLineSweptSphere*>(h->mpGeometry)->mCapsule;
        near3(l.p0, 3, 3, 3);
        near3(l.p1, 3, 3, 3);
        EXPECT_FLOAT_EQ(l.radius, 0.5f);
        near3(h->mBeforeAttachPos0, 4, 5, 6);
    }
    {
        // A box is not followed: no world form, the world centre still listed.
        auto* box = new JxGeomAABB();
        box->mAABB.min = {0, 0, 0, 0};
        box->mAABB.max = {1, 1, 1, 0};
        auto h = jointHolder(box, 1, 7, 7, &model);
        JxPropertyList list;
        h->registerProperties(&list);
        // rfind with position 0 returns 0 exactly when the name begins with the prefix.
        for (const std::string& n : names(list)) EXPECT_NE(n.rfind("WorldGeometry[", 0), 0u) << n;
        EXPECT_NE(list.findProperty(kJxPropVector3, "WorldCenter"), nullptr);
    }
    {
        // The type entry is marked (0x1) for a borrowed shape and for an owned one that is missing.
        JxGeomSphere borrowed;
        borrowed.mSphere = {0, 0, 0, 1};
        // Declared after the sphere it borrows, so it is destroyed first and does not outlive the
        // shape.
        cGeometryJoint h;
        h.setGeometry(&borrowed, false);
        JxPropertyList a;
        h.registerProperties(&a);
        EXPECT_EQ(a.getAt(1)->mAttr, 0x0083);
        h.releaseGeometry();
        JxPropertyList b;
        h.registerProperties(&b);
        // The released holder has no shape and yet no mark, so a missing shape alone does not set
        // 0x1; the failed setType below does.
        EXPECT_EQ(b.getAt(1)->mAttr, 0x0082);
        h.setType(12);  // no shape of that number: owned and missing
        JxPropertyList c;
        h.registerProperties(&c);
        EXPECT_EQ(c.getAt(1)->mAttr, 0x0083);
        // The entry's setter makes a shape of the number.
        c.getAt(1)->setU32(kJxGeomSphere);
        ASSERT_NE(h.mpGeometry, nullptr);
        EXPECT_EQ(h.getType(), uint32_t(kJxGeomSphere));
    }
}
