// The full-body IK unit's class: its tables, property list, joint assignment by the settings
// record, the auxiliary constraints' set-up, the per-frame gate and its life cycle, and the
// guarded cases (wrong classes, dying or replaced targets, missing skeleton joints).
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/model/fullbodyik/fbik_test_support.h"
#include "tests/support/eigen_svd_instances.h"

namespace {

using fbik_test::Rig;

// The constraints in the chain of a joint, in chain order.
std::vector<uConstraint*> chainOf(uModel::Joint* joint) {
    std::vector<uConstraint*> out;
    for (uModel::Constraint* e = joint ? joint->mpConstraint : nullptr; e; e = e->getNext()) {
        out.push_back(static_cast<uConstraint::cConstraint*>(e)->getOwnerUnit());
    }
    return out;
}

bool chainHolds(uModel::Joint* joint, const uConstraint* c) {
    for (uConstraint* u : chainOf(joint))
        if (u == c) return true;
    return false;
}

TEST(FbikUnit, NodeTablesAndArrays) {
    const uint32_t numbers[27] = {0, 11, 12, 13, 21, 22, 23, 30, 31, 32, 40, 41, 42, 51,
                                  50, 10, 20, 60, 61, 62, 63, 64, 1, 3, 2, 70, 255};
    for (uint32_t i = 0; i < 27; ++i) {
        EXPECT_EQ(uFullbodyIKHuman2::fbikJointOfNode(i), numbers[i]) << i;
        if (i < 26) {
            EXPECT_EQ(uFullbodyIKHuman2::nodeOfFBIKJoint(numbers[i]), i) << i;
        }
    }
    EXPECT_EQ(uFullbodyIKHuman2::fbikJointOfNode(27), 255u);
    for (uint32_t n : {4u, 99u, 255u, 1000u}) EXPECT_EQ(uFullbodyIKHuman2::nodeOfFBIKJoint(n), 26u);
    uFullbodyIKHuman2 unit;
    const uint32_t effectors[6] = {3, 6, 9, 12, 0, 25};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(unit.getEffectorNode(k), &unit.node(effectors[k]));
    EXPECT_EQ(unit.getEffectorNode(6), nullptr);
    EXPECT_EQ(unit.getAssignNode(23), &unit.node(23));
    EXPECT_EQ(unit.getAssignNode(24), nullptr);
    for (uint32_t i = 0; i < 27; ++i) {
        EXPECT_EQ(unit.node(i).mFBIKJntNo, numbers[i]);
        EXPECT_EQ(unit.copyConstraint(i).mFBIKJntNo, numbers[i]);
    }
    EXPECT_EQ(unit.mState, 0u);
    EXPECT_EQ(unit.mIteration, 30u);
    EXPECT_EQ(unit.mPri, 10000u);
    EXPECT_EQ(std::string(unit.getDTI()->getName()), "uFullbodyIKHuman2");
    EXPECT_EQ(std::string(uFullbodyIKHuman2::Node::DTI.getName()), "uFullbodyIKHuman2::Node");
    EXPECT_EQ(std::string(uFullbodyIKHuman2::uCnsFBIKMatrix::DTI.getName()), "uFullbodyIKHuman2::uCnsFBIKMatrix");
}

// The unit and its node stand in the area-jump list; its two constraint classes, which only
// ever live embedded in a unit, are hidden from it.
TEST(FbikUnit, TypeRecordsNameTheirParentAndAttributes) {
    const struct {
        const JxDTI* record;
        const JxDTI* parent;
        uint32_t size;
        uint32_t attributes;
    } records[] = {
        {&uFullbodyIKHuman2::DTI, &uModel::DTI, sizeof(uFullbodyIKHuman2), 0},
        {&uFullbodyIKHuman2::Node::DTI, &JxObject::DTI, sizeof(uFullbodyIKHuman2::Node), 0},
        {&uFullbodyIKHuman2::uCnsFBIKMatrix::DTI, &uConstraint::DTI,
         sizeof(uFullbodyIKHuman2::uCnsFBIKMatrix), kJxDTIHidden},
        {&uFullbodyIKHuman2::uCnsUpVectorCalc::DTI, &uConstraint::DTI,
         sizeof(uFullbodyIKHuman2::uCnsUpVectorCalc), kJxDTIHidden}};
    for (const auto& r : records) {
        EXPECT_EQ(r.record->getParent(), r.parent) << r.record->getName();
        EXPECT_EQ(r.record->getSize(), r.size) << r.record->getName();
        EXPECT_EQ(r.record->getAttributes(), r.attributes) << r.record->getName();
        EXPECT_FALSE(r.record->isAbstract()) << r.record->getName();
    }
}

TEST(FbikUnit, PropertyListInOrder) {
    uFullbodyIKHuman2 unit;
    JxPropertyList list;
    unit.registerProperties(&list);
    const char* names[] = {"mpTargetModel", "mpResource", "Parameters", "mPri", "mIteration", "mUpperBodyRotRate",
                           "mUpperBodyTransRate", "mUpperBodySyncRate", "mLowerBodyRotRate", "mLowerBodyTransRate",
                           "mLowerBodySyncRate", "mHeadLookAtRate", "mUpperBodyLookAtRate", "mLowerBodyLookAtRate",
                           "mWaistHeightLimit", "mSpineHandleLength", "Collar Option", "mRCollarRotBlend",
                           "mLCollarRotBlend", "RCollar Limit"};
    for (uint32_t k = 0; k < sizeof names / sizeof names[0]; ++k) {
        const JxProperty* p = list.getAt(k);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mName, names[k]) << k;
    }
    const struct {
        uint32_t at;
        const char* name;
        uint16_t type;
        uint16_t attr;
    } records[] = {{0, "mpTargetModel", kJxPropClassRef, 0x90}, {2, "Parameters", kJxPropPageBegin, 0x2},
                   {3, "mPri", kJxPropU32, 0x800},             {16, "Collar Option", kJxPropPageBegin, 0x6},
                   {31, "", kJxPropPageEnd, 0x2},              {33, "mUseSpineRot", kJxPropBool, 0},
                   {41, "mLookAtWorldCoordRot", kJxPropBool, 0}, {43, "mUpdateTargetModel", kJxPropBool, 0x800},
                   {45, "EffectorJoint", kJxPropClassRef, 0xa0}, {48, "JointAssign", kJxPropClassRef, 0xa1},
                   {51, "mRArm", kJxPropClass, 0x2},           {55, "mLookAt", kJxPropClass, 0x2},
                   {57, "mState", kJxPropU32, 0x1}};
    for (const auto& r : records) {
        const JxProperty* p = list.getAt(r.at);
        ASSERT_NE(p, nullptr) << r.at;
        EXPECT_STREQ(p->mName, r.name) << r.at;
        EXPECT_EQ(p->mType, r.type) << r.name;
        EXPECT_EQ(p->mAttr, r.attr) << r.name;
    }
    // The model's own properties follow.
    EXPECT_NE(list.getAt(58), nullptr);
    list.releaseAll();
}

TEST(FbikUnit, SettingsAssignJointsAndStartConfiguresTheConstraints) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    EXPECT_EQ(u.getResource(), setting.get());
    EXPECT_TRUE(u.hasRequiredNodes());
    // Node 1 (the right upper arm) sits on the figure's joint 21; its copy constraint is on that
    // joint, switched off, at mPri.
    EXPECT_EQ(u.node(1).mJntNo, 21u);
    uModel::Joint* arm = rig.target.findJoint(21);
    EXPECT_TRUE(chainHolds(arm, &u.copyConstraint(1)));
    EXPECT_FALSE(u.copyConstraint(1).mEnable);
    EXPECT_EQ(u.copyConstraint(1).getPriority(), 10000u);
    EXPECT_EQ(u.node(3).mEffOffset.x, -7.0f);
    EXPECT_EQ(u.node(9).mEffOffset.y, -6.0f);
    EXPECT_EQ(u.node(25).mJntNo, 0xffffffffu);
    // Unmapped nodes stay unassigned.
    EXPECT_FALSE(u.node(19).mAssigned);
    EXPECT_FALSE(u.node(22).mAssigned);
    // Own skeleton: joint 11 holds the up-vector constraint (800) before the arm IK (1000); on
    // joint 13 the IK's entry comes before the hand's matrix constraint (1200).
    const std::vector<uConstraint*> shoulder = chainOf(u.findJoint(11));
    ASSERT_GE(shoulder.size(), 2u);
    EXPECT_EQ(shoulder[0], &u.upVector(0));
    EXPECT_EQ(shoulder[1], &u.mRArm);
    const std::vector<uConstraint*> hand = chainOf(u.findJoint(13));
    ASSERT_EQ(hand.size(), 2u);
    EXPECT_EQ(hand[1], &u.matrixConstraint(9));
    EXPECT_EQ(u.matrixConstraint(9).getPriority(), 1200u);
    EXPECT_EQ(u.matrixConstraint(9).mApplyTrans, 0);
    EXPECT_EQ(u.matrixConstraint(13).mApplyTrans, 0);
    EXPECT_EQ(u.matrixConstraint(0).mApplyTrans, 1);
    const struct {
        const uCnsIK& ik;
        int32_t dir, up;
    } limbs[] = {{u.mRArm, 3, 5}, {u.mLArm, 0, 5}, {u.mRLeg, 4, 2}, {u.mLLeg, 4, 2}};
    for (const auto& l : limbs) {
        EXPECT_EQ(l.ik.mDir, l.dir) << l.dir;
        EXPECT_EQ(l.ik.mUp, l.up) << l.dir;
    }
    EXPECT_TRUE(chainHolds(u.findJoint(51), &u.lookAt()));
    EXPECT_EQ(u.lookAt().mDir, 2);
    // Re-applying the record re-copies edited parameters without another reference.
    u.mUpperBodyRotRate = 9.0f;
    u.setResource(setting.get());
    EXPECT_EQ(u.mUpperBodyRotRate, 0.4f);
    // An iteration count above 1000 is held at 1000.
    setting->mIteration = 5000;
    u.setResource(setting.get());
    EXPECT_EQ(u.mIteration, 1000u);
    setting->mIteration = 1000;
    u.setResource(setting.get());
    EXPECT_EQ(u.mIteration, 1000u);
    // Null releases the record; the assignments stay.
    u.setResource(nullptr);
    EXPECT_EQ(u.getResource(), nullptr);
    EXPECT_TRUE(u.node(1).mAssigned);
}

TEST(FbikUnit, EntryOffsetsGoToTheEntrysNodeAndBadEntriesAreSkipped) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::identitySetting();
    // Entry 0 names the right hand; entry 5 a joint the target lacks; entry 6 FBIK joint 255;
    // entry 7 target joint 255.
    setting->mEntry[0] = {13, 13, {1, 2, 3}, true};
    setting->mEntry[5] = {22, 200, {4, 5, 6}, true};
    setting->mEntry[6] = {255, 23, {7, 8, 9}, true};
    setting->mEntry[7] = {30, 255, {7, 8, 9}, true};
    Rig rig(datagen::fbikHumanModelFile(), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    EXPECT_TRUE(u.node(3).mAssigned);
    EXPECT_EQ(u.node(0).mEffOffset.x, 1.0f);
    EXPECT_TRUE(u.node(0).mRotate);
    EXPECT_FALSE(u.node(0).mAssigned);
    EXPECT_FALSE(u.node(5).mAssigned);
    EXPECT_EQ(u.node(5).mEffOffset.y, 5.0f);
    EXPECT_EQ(u.node(6).mEffOffset.z, 0.0f);
    EXPECT_FALSE(u.node(6).mAssigned);
    EXPECT_EQ(u.node(7).mEffOffset.x, 0.0f);
    EXPECT_FALSE(u.node(7).mRotate);
    EXPECT_FALSE(u.node(7).mAssigned);
    // Node 0 is missing, so the unit idles.
    EXPECT_FALSE(u.hasRequiredNodes());
}

TEST(FbikUnit, TargetsAndRecordsOfTheWrongKindAreIgnored) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    // A resource that is not a settings record.
    u.setResource(rig.resource.get());
    EXPECT_EQ(u.getResource(), setting.get());
    // A target on the unit's move line or above, or null.
    uModel same;
    same.setModelResource(rig.resource.get());
    same.setMoveLine(5);
    u.setTargetModel(&same);
    u.setTargetModel(nullptr);
    EXPECT_EQ(u.getTargetModel(), &rig.target);
    // Through the property: an object that is not a model.
    JxPropertyList list;
    u.registerProperties(&list);
    JxProperty* target = list.findPropertyByName("mpTargetModel");
    ASSERT_NE(target, nullptr);
    reinterpret_cast<void (*)(void*, JxObject*)>(target->mSetter)(&u, setting.get());
    EXPECT_EQ(u.getTargetModel(), &rig.target);
    list.releaseAll();
    JxPropertyList nodeList;
    u.node(3).registerProperties(&nodeList);
    JxProperty* follower = nodeList.findPropertyByName("mpEffTgtModel");
    ASSERT_NE(follower, nullptr);
    reinterpret_cast<void (*)(void*, JxObject*)>(follower->mSetter)(&u.node(3), setting.get());
    EXPECT_EQ(u.node(3).mpEffTgtModel, nullptr);
    reinterpret_cast<void (*)(void*, JxObject*)>(follower->mSetter)(&u.node(3), &same);
    EXPECT_EQ(u.node(3).mpEffTgtModel, &same);
    nodeList.releaseAll();
}

TEST(FbikUnit, ReassignedNodesAndRecordsAppliedAgainOrDropped) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    // A node given a second target joint keeps its copy only on the second one.
    uFullbodyIKHuman2::uCnsFBIKMatrix& copy = u.copyConstraint(1);
    ASSERT_TRUE(chainHolds(rig.target.findJoint(21), &copy));
    u.assignJoint(22, uFullbodyIKHuman2::fbikJointOfNode(1));
    EXPECT_FALSE(chainHolds(rig.target.findJoint(21), &copy));
    EXPECT_TRUE(chainHolds(rig.target.findJoint(22), &copy));
    EXPECT_EQ(u.node(1).mJntNo, 22u);
    // The same record again: its values overwrite the edits and its joints are attached
    // again, with no further reference taken.
    const int32_t refs = setting->getRefCount();
    const uint32_t iterations = u.mIteration;
    u.mIteration = iterations + 5;
    u.node(25).mJntNo = 7;
    u.setResource(setting.get());
    EXPECT_EQ(u.mIteration, iterations);
    EXPECT_EQ(setting->getRefCount(), refs);
    EXPECT_TRUE(chainHolds(rig.target.findJoint(21), &copy));
    EXPECT_FALSE(chainHolds(rig.target.findJoint(22), &copy));
    EXPECT_EQ(u.node(25).mJntNo, 0xffffffffu);
    // Null drops the record; what it set stays.
    u.mIteration = iterations + 2;
    u.setResource(nullptr);
    EXPECT_EQ(u.getResource(), nullptr);
    EXPECT_EQ(u.mIteration, iterations + 2);
    EXPECT_TRUE(u.hasRequiredNodes());
    EXPECT_TRUE(chainHolds(rig.target.findJoint(21), &copy));
}

TEST(FbikUnit, AReplacedTargetLosesEveryCopyConstraint) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    uModel second;
    second.setModelResource(rig.resource.get());
    second.setMoveLine(2);
    second.setState(cUnit::kStateActive);
    u.setTargetModel(&second);
    EXPECT_EQ(u.getTargetModel(), &second);
    for (uint32_t i = 0; i < rig.target.getJointNum(); ++i)
        EXPECT_EQ(rig.target.getJoint(i).mpConstraint, nullptr) << i;
    EXPECT_TRUE(chainHolds(second.findJoint(21), &u.copyConstraint(1)));
    EXPECT_TRUE(u.hasRequiredNodes());
    // And back: the second model is left without a link before it goes.
    u.setTargetModel(&rig.target);
    for (uint32_t i = 0; i < second.getJointNum(); ++i) EXPECT_EQ(second.getJoint(i).mpConstraint, nullptr) << i;
    EXPECT_TRUE(chainHolds(rig.target.findJoint(21), &u.copyConstraint(1)));
}

TEST(FbikUnit, TwelveOfThirteenRequiredNodesIdle) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    setting->mEntry[12].mJntNo = 255;  // the left foot
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    EXPECT_FALSE(u.hasRequiredNodes());
    u.node(3).mActive = true;
    u.node(3).mEff.m[3][1] = 400.0f;
    u.mRArm.mBlendWeight = 0.25f;
    u.mState = 77;
    const JxMatrix44 before = rig.target.findJoint(23)->mWorldMat;
    rig.frame();
    EXPECT_EQ(std::memcmp(&before, &rig.target.findJoint(23)->mWorldMat, sizeof before), 0);
    EXPECT_EQ(u.mState, 77u);
    EXPECT_EQ(u.mRArm.mBlendWeight, 0.25f);
}

TEST(FbikUnit, KillDetachesAllCopyConstraintsAndADyingTargetIsLetGo) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::identitySetting();
    {
        Rig rig(datagen::fbikHumanModelFile(), setting.get());
        uint32_t attached = 0;
        for (uint32_t i = 0; i < 27; ++i) attached += rig.unit.copyConstraint(i).mpParentJnt ? 1 : 0;
        EXPECT_EQ(attached, 24u);
        rig.unit.kill();
        EXPECT_EQ(rig.unit.getState(), uint32_t(cUnit::kStateDying));
        for (uint32_t i = 0; i < 27; ++i) EXPECT_EQ(rig.unit.copyConstraint(i).mpParentJnt, nullptr) << i;
        for (uint32_t i = 0; i < rig.target.getJointNum(); ++i) EXPECT_EQ(rig.target.getJoint(i).mpConstraint, nullptr);
    }
    // The target dies and is freed first: the unit lets go of it on its next move and its own
    // end touches nothing of the freed model.
    auto resource = base_model_test::loadModel(datagen::fbikHumanModelFile());
    auto unit = std::make_unique<uFullbodyIKHuman2>();
    auto target = std::make_unique<uModel>();
    target->setModelResource(resource.get());
    target->setMoveLine(1);
    target->setState(cUnit::kStateActive);
    unit->setMoveLine(5);
    unit->setState(cUnit::kStateActive);
    unit->setup(target.get(), setting.get());
    ASSERT_TRUE(unit->hasRequiredNodes());
    unit->node(3).mpEffTgtModel = target.get();
    target->kill();
    unit->move();
    EXPECT_EQ(unit->getTargetModel(), nullptr);
    EXPECT_FALSE(unit->hasRequiredNodes());
    for (uint32_t i = 0; i < 27; ++i) EXPECT_EQ(unit->copyConstraint(i).mpParentJnt, nullptr);
    target.reset();
    unit->move();
    unit.reset();
}

TEST(FbikUnit, ADyingFollowerIsDroppedAndTheTargetKept) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uModel follower;
    // A follower just born is followed like an active one.
    follower.setState(cUnit::kStateBorn);
    follower.mWorldMatrix.m[3][0] = 8.0f;
    uFullbodyIKHuman2::Node& n = rig.unit.node(3);
    n.mActive = true;
    n.mpEffTgtModel = &follower;
    n.mEffTgtJntNo = 255;
    rig.unit.updateEffector(n);
    EXPECT_EQ(n.mEff.m[3][0], 8.0f);
    EXPECT_EQ(n.mpEffTgtModel, &follower);
    follower.setState(cUnit::kStateActive);
    follower.mWorldMatrix.m[3][0] = 12.0f;
    rig.unit.updateEffector(n);
    EXPECT_EQ(n.mEff.m[3][0], 12.0f);
    follower.setState(cUnit::kStateDying);
    follower.mWorldMatrix.m[3][0] = 50.0f;
    rig.unit.updateEffector(n);
    EXPECT_EQ(n.mEff.m[3][0], 12.0f);
    EXPECT_EQ(n.mpEffTgtModel, nullptr);
}

TEST(FbikUnit, WithoutSkeletonOrWithMissingJointsNothingIsWritten) {
    // No skeleton file at all: assignments succeed, the solve finds none of its own joints and
    // the copies leave the target's joints as they are.
    {
        fbik_test::SkeletonScope scope(false);
        auto setting = fbik_test::figureSetting();
        Rig rig(datagen::figureModelFile(false), setting.get());
        EXPECT_EQ(rig.unit.getJointNum(), 0u);
        EXPECT_TRUE(rig.unit.hasRequiredNodes());
        rig.refreshTarget();
        const JxMatrix44 before = rig.target.findJoint(23)->mWorldMat;
        rig.unit.move();
        EXPECT_EQ(std::memcmp(&before, &rig.target.findJoint(23)->mWorldMat, sizeof before), 0);
    }
    // A skeleton without the chest (2) and spine joint 62: the up-vector constraints of the arms
    // and the chest's matrix constraint find no joint and write nothing; the solve stays finite.
    datagen::ModelFile partial = datagen::fbikHumanModelFile();
    std::vector<datagen::ModelFileJoint> kept;
    for (const datagen::ModelFileJoint& j : partial.joints) {
        if (j.no == 2 || j.no == 62) continue;
        kept.push_back(j);
    }
    // Re-parent the children of the removed joints onto the joint before them.
    for (datagen::ModelFileJoint& j : kept) {
        if (j.parent != 255) {
            const uint8_t parentNo = partial.joints[j.parent].no;
            uint8_t no = parentNo == 2 ? 64 : (parentNo == 62 ? 61 : parentNo);
            for (uint32_t k = 0; k < kept.size(); ++k)
                if (kept[k].no == no) j.parent = uint8_t(k);
        }
    }
    partial.joints = kept;
    fbik_test::SkeletonScope scope(true, &partial);
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    ASSERT_EQ(rig.unit.findJoint(2), nullptr);
    ASSERT_NE(rig.unit.findJoint(11), nullptr);
    rig.unit.node(3).mActive = true;
    rig.unit.node(3).mEff.m[3][0] = -200.0f;
    for (int f = 0; f < 3; ++f) rig.frame();
    for (uint32_t i = 0; i < rig.target.getJointNum(); ++i) EXPECT_TRUE(fbik_test::finite(rig.target.getJoint(i).mWorldMat));
}

TEST(FbikUnit, UpVectorConstraintGuardsAndDetaches) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2::uCnsUpVectorCalc& up = rig.unit.upVector(0);
    uModel::Joint* joint = rig.unit.findJoint(11);
    for (int32_t limb : {-1, 4, 100}) {
        rig.unit.mRArm.mEffectorPos = {1, 2, 3, 0};
        up.mLimb = limb;
        up.calc(joint, &rig.unit);
        EXPECT_EQ(rig.unit.mRArm.mEffectorPos.x, 1.0f) << limb;
    }
    up.mLimb = 0;
    uCnsIK* ik = up.mpIK;
    up.mpIK = nullptr;
    up.calc(joint, &rig.unit);
    EXPECT_EQ(rig.unit.mRArm.mEffectorPos.x, 1.0f);
    up.mpIK = ik;
    up.calc(joint, &rig.unit);
    EXPECT_NE(rig.unit.mRArm.mEffectorPos.x, 1.0f);
    // A free-standing instance on another model's joint leaves it when destroyed.
    auto loose = std::unique_ptr<uFullbodyIKHuman2::uCnsUpVectorCalc>(uFullbodyIKHuman2::uCnsUpVectorCalc::create());
    loose->setModel(&rig.target);
    EXPECT_TRUE(loose->setJoint(4));
    EXPECT_TRUE(chainHolds(rig.target.findJoint(4), loose.get()));
    const uConstraint* was = loose.get();
    loose.reset();
    EXPECT_FALSE(chainHolds(rig.target.findJoint(4), was));
}

// The up-vector constraint, against a reference worked out with Eigen's rotations: the limb's
// effector is its rest end carried by the trunk's turn since rest (D = O^-1 W of the chest for the
// arms, the lower trunk for the legs), blended toward the solved end by the end's blend; the pole
// is the rest limb's midpoint pushed along the root's z row (-50 for arms, 50 for legs), turned
// with the limb onto the trunk's side axis (x row times -50 right, 50 left) or down axis (y row
// times -50), mixed toward the root plus the trunk's z row times the fallback (-100 arms, 100
// legs) as the effector strays 0 to 50 from the carried end, carried by D, and turned once more
// from the trunk's axis now onto the line from the limb's first joint to the effector.
TEST(FbikUnit, UpVectorsSteerEachLimbFromItsRestPoleAndTheTrunksTurn) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    using V3 = Eigen::Vector3d;
    using M3 = Eigen::Matrix3d;
    // Row-vector matrix of the map p -> R p + t.
    auto rowMat = [](const M3& r, const V3& t) {
        JxMatrix44 m = JxMatrix44::identity();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m.m[i][j] = float(r(j, i));
            m.m[3][i] = float(t[i]);
        }
        return m;
    };
    auto row = [](const JxMatrix44& m, int r) { return V3(m.m[r][0], m.m[r][1], m.m[r][2]); };
    auto setRow = [](JxMatrix44& m, int r, const V3& v) {
        m.m[r][0] = float(v.x()), m.m[r][1] = float(v.y()), m.m[r][2] = float(v.z());
    };
    const struct {
        uint32_t base, baseJoint, root, end, limbJoint;
        int axisRow;
        double axisFactor, hint, fallback;
        V3 ro, eo;
    } limbs[4] = {{24, 2, 1, 3, 11, 0, -50, -50, -100, {-20, 140, 0}, {-70, 120, 10}},
                  {24, 2, 4, 6, 21, 0, 50, -50, -100, {20, 140, 0}, {70, 120, 10}},
                  {23, 3, 7, 9, 30, 1, -50, 50, 100, {-10, 90, 0}, {-12, 10, 5}},
                  {23, 3, 10, 12, 40, 1, -50, 50, 100, {10, 90, 0}, {12, 10, 5}}};
    const M3 restTurn = Eigen::AngleAxisd(M_PI / 6.0, V3::UnitY()).toRotationMatrix();
    const V3 restMove(5, 100, -3);
    const struct {
        double angle;
        V3 axis, move, stray;
        float blend;
    } cases[] = {{20.0, V3(1, 1, 0), V3(2, -4, 6), V3(12, -8, 9), 0.5f},   // 8.5 from the carried end
                 {-35.0, V3(0, 0.6, 0.8), V3(-3, 1, 2), V3(60, 40, -30), 1.0f}};  // 78 from it
    for (uint32_t k = 0; k < 4; ++k) {
        const auto& l = limbs[k];
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(k) + " " + std::to_string(c.angle));
            const M3 turn = Eigen::AngleAxisd(c.angle * M_PI / 180.0, c.axis.normalized()).toRotationMatrix();
            const JxMatrix44 o = rowMat(restTurn, restMove);
            const JxMatrix44 w = rowMat(turn * restTurn, turn * restMove + c.move);
            // D maps a rest point onto where the trunk's turn since rest carries it.
            auto carry = [&](const V3& p) { return V3(turn * p + c.move); };
            u.node(l.base).mOrgMat = o;
            u.findJoint(l.baseJoint)->mWorldMat = w;
            JxMatrix44 rootOrg = JxMatrix44::identity();
            setRow(rootOrg, 2, V3(0.48, 0.6, 0.64));
            setRow(rootOrg, 3, l.ro);
            u.node(l.root).mOrgMat = rootOrg;
            JxMatrix44 endOrg = JxMatrix44::identity();
            setRow(endOrg, 3, l.eo);
            u.node(l.end).mOrgMat = endOrg;
            const V3 h = carry(l.eo);
            const V3 es = h + c.stray;
            JxMatrix44 endNow = JxMatrix44::identity();
            setRow(endNow, 3, es);
            u.node(l.end).mWMat = endNow;
            u.node(l.end).mBlend = c.blend;
            uModel::Joint* joint = u.findJoint(l.limbJoint);
            ASSERT_NE(joint, nullptr);
            const V3 sc = carry(l.ro) + V3(1, -2, 1);
            setRow(joint->mWorldMat, 3, sc);
            u.upVector(k).calc(joint, &u);

            const V3 t = h + (es - h) * c.blend;
            const double mix = (50.0 - std::min((t - h).norm(), 50.0)) / 50.0;
            const Eigen::Quaterniond toAxis =
                Eigen::Quaterniond::FromTwoVectors(l.eo - l.ro, row(o, l.axisRow) * l.axisFactor);
            const V3 pole = (l.eo + l.ro) * 0.5 + l.hint * V3(0.48, 0.6, 0.64) - l.ro;
            const V3 p1 = l.ro + toAxis * pole;
            const V3 p2 = l.ro + row(o, 2) * l.fallback;
            const V3 p = carry(p2 + (p1 - p2) * mix);
            const Eigen::Quaterniond toEffector = Eigen::Quaterniond::FromTwoVectors(row(w, l.axisRow) * l.axisFactor, t - sc);
            const V3 up = sc + toEffector * (p - sc);
            const uCnsIK& ik = u.limbIK(k);
            EXPECT_NEAR(ik.mEffectorPos.x, t.x(), 1e-3);
            EXPECT_NEAR(ik.mEffectorPos.y, t.y(), 1e-3);
            EXPECT_NEAR(ik.mEffectorPos.z, t.z(), 1e-3);
            EXPECT_NEAR(ik.mUpVectorPos.x, up.x(), 5e-3);
            EXPECT_NEAR(ik.mUpVectorPos.y, up.y(), 5e-3);
            EXPECT_NEAR(ik.mUpVectorPos.z, up.z(), 5e-3);
        }
    }
}

TEST(FbikUnit, WithoutTargetUpdatesTheOwnSkeletonSolvesAndTheTargetKeepsItsPose) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    ASSERT_TRUE(u.hasRequiredNodes());
    // The right hand reaches 30 units above where the target's right hand rests.
    const JxMatrix44 restHand = rig.target.findJoint(23)->mWorldMat;
    uFullbodyIKHuman2::Node& hand = u.node(3);
    hand.mActive = true;
    hand.mBlend = 1.0f;
    hand.mEff = JxMatrix44::identity();
    hand.mEff.m[3][0] = restHand.m[3][0];
    hand.mEff.m[3][1] = restHand.m[3][1] + 30.0f;
    hand.mEff.m[3][2] = restHand.m[3][2];
    const JxVector4 goal = {hand.mEff.m[3][0] - hand.mEffOffset.x,
                            hand.mEff.m[3][1] - hand.mEffOffset.y,
                            hand.mEff.m[3][2] - hand.mEffOffset.z, 0.0f};
    for (bool update : {false, true}) {
        SCOPED_TRACE(update);
        u.mUpdateTargetModel = update;
        rig.refreshTarget();
        std::vector<JxMatrix44> before;
        for (uint32_t j = 0; j < rig.target.getJointNum(); ++j)
            before.push_back(rig.target.getJoint(j).mWorldMat);
        u.move();
        // The unit's own skeleton took the solve either way: its hand is on the goal.
        const uModel::Joint* own = u.findJoint(hand.mFBIKJntNo);
        ASSERT_NE(own, nullptr);
        EXPECT_LT(fbik_test::distance(fbik_test::posOf(own->mWorldMat), goal), 0.05f);
        // Only the hand-over writes the target.
        bool same = true;
        for (uint32_t j = 0; j < rig.target.getJointNum(); ++j)
            same = same && std::memcmp(&before[j], &rig.target.getJoint(j).mWorldMat,
                                       sizeof(JxMatrix44)) == 0;
        EXPECT_EQ(same, !update);
        EXPECT_EQ(fbik_test::distance(fbik_test::posOf(rig.target.findJoint(23)->mWorldMat), goal) <
                      0.05f,
                  update);
        for (uint32_t i = 0; i < uFullbodyIKHuman2::kNodeCount; ++i)
            EXPECT_FALSE(u.copyConstraint(i).mEnable) << i;
    }
}

TEST(FbikUnit, ShiftOriginMovesTheEffectorTargetsOnly) {
    uFullbodyIKHuman2 unit;
    unit.node(4).mEff.m[3][0] = 3.0f;
    unit.node(4).mWMat.m[3][0] = 3.0f;
    unit.shiftOrigin({10.0f, -2.0f, 1.0f, 0.0f}, 0);
    EXPECT_EQ(unit.node(4).mEff.m[3][0], 13.0f);
    EXPECT_EQ(unit.node(20).mEff.m[3][1], -2.0f);
    EXPECT_EQ(unit.node(4).mWMat.m[3][0], 3.0f);
    EXPECT_EQ(unit.mPos.x, 10.0f);
    EXPECT_EQ(unit.mWorldMatrix.m[3][2], 1.0f);
}

// The world-to-local conversion of the skeleton's joints: every joint's axis rows lose their
// scale in place (a row exactly 2^-23 long is still divided; a zero row is kept), the root joint
// is taken relative to the unit's world matrix with its scale removed on the fly, a child
// relative to its parent's unscaled world matrix; the rotation goes through the trace method or,
// for a half turn, the largest diagonal element.
TEST(FbikUnit, JointLocalsComeFromUnscaledWorldMatrices) {
    fbik_test::SkeletonScope scope;
    uFullbodyIKHuman2 unit;
    unit.setup(nullptr, nullptr);
    uModel::Joint* hips = unit.findJoint(0);
    uModel::Joint* pivot = unit.findJoint(1);
    uModel::Joint* spine = unit.findJoint(60);
    uModel::Joint* lowerPivot = unit.findJoint(3);
    uModel::Joint* thigh = unit.findJoint(30);
    ASSERT_TRUE(hips && pivot && spine && lowerPivot && thigh);
    ASSERT_EQ(hips->getParent(), nullptr);
    ASSERT_EQ(pivot->getParent(), hips);
    ASSERT_EQ(spine->getParent(), pivot);
    ASSERT_EQ(thigh->getParent(), lowerPivot);
    const float tiny = 1.1920929e-7f;  // 2^-23
    // The unit: axes twice as long, at (10, 0, 0).
    unit.mWorldMatrix = JxMatrix44{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}}};
    // Hips: axes three times as long, 5 above the unit.
    hips->mWorldMat = JxMatrix44{{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {10, 5, 0, 1}}};
    // Upper pivot: a quarter turn about y (x onto -z), its x row only 2^-23 long, 3 above the hips.
    pivot->mWorldMat = JxMatrix44{{{0, 0, -tiny, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 8, 0, 1}}};
    // Spine 0: a quarter turn the other way (x onto +z), 5 above the pivot.
    spine->mWorldMat = JxMatrix44{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {10, 13, 0, 1}}};
    // Lower pivot on the hips, unturned; the right thigh on it with a zero x row.
    lowerPivot->mWorldMat = JxMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 5, 0, 1}}};
    thigh->mWorldMat = JxMatrix44{{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 5, 0, 1}}};
    unit.calcJointMatrices();

    // The unit's own matrix keeps its scale.
    EXPECT_EQ(unit.mWorldMatrix.m[0][0], 2.0f);
    EXPECT_EQ(unit.mWorldMatrix.m[2][2], 2.0f);
    // Rows divided in place.
    for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(hips->mWorldMat.m[r][r], 1.0f) << r;
    EXPECT_FLOAT_EQ(pivot->mWorldMat.m[0][2], -1.0f);
    EXPECT_EQ(thigh->mWorldMat.m[0][0], 0.0f);
    EXPECT_EQ(thigh->mWorldMat.m[0][1], 0.0f);
    EXPECT_EQ(thigh->mWorldMat.m[0][2], 0.0f);
    const float h = 0.70710678f;
    const struct {
        const uModel::Joint* joint;
        JxVector4 quat, trans;
    } cases[] = {
        // (10, 5, 0) less the unit's (10, 0, 0), no turn.
        {hips, {0, 0, 0, 1}, {0, 5, 0, 0}},
        // trace 1: s = sqrt 2, w = s / 2, y = (m20 - m02) 0.5 / s = 2 x 0.3535534.
        {pivot, {0, h, 0, h}, {0, 3, 0, 0}},
        // Relative to the pivot a half turn about y: diag(-1, 1, -1), i = 1, s = 2, y = 1;
        // translation (10, 13, 0) x pivot^T - (0, 8, 10) = (0, 5, 0).
        {spine, {0, 1, 0, 0}, {0, 5, 0, 0}},
        // A zero x row: trace 2, s = sqrt 3, w = s / 2; on the lower pivot.
        {thigh, {0, 0, 0, 0.8660254f}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const uint32_t no = c.joint->mNo;
        EXPECT_NEAR(c.joint->mQuat.x, c.quat.x, 1e-6f) << no;
        EXPECT_NEAR(c.joint->mQuat.y, c.quat.y, 1e-6f) << no;
        EXPECT_NEAR(c.joint->mQuat.z, c.quat.z, 1e-6f) << no;
        EXPECT_NEAR(c.joint->mQuat.w, c.quat.w, 1e-6f) << no;
        EXPECT_NEAR(c.joint->mTrans.x, c.trans.x, 1e-5f) << no;
        EXPECT_NEAR(c.joint->mTrans.y, c.trans.y, 1e-5f) << no;
        EXPECT_NEAR(c.joint->mTrans.z, c.trans.z, 1e-5f) << no;
        EXPECT_EQ(c.joint->mTrans.w, 0.0f) << no;
    }
}

}  // namespace

namespace {

TEST(FbikCopy, TakesTheSolvedAxesAtTheTargetsRowLengths) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2::uCnsFBIKMatrix& copy = rig.unit.copyConstraint(1);
    uModel::Joint* own = rig.unit.findJoint(11);
    // A source whose rows carry scale of their own: only their directions are taken.
    own->mWorldMat = JxMatrix44{{{0, 3, 0, 0}, {-0.5f, 0, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}}};
    uModel::Joint joint;
    joint.mWorldMat = JxMatrix44{{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    copy.mEnable = false;
    copy.calc(&joint, &rig.target);
    EXPECT_EQ(joint.mWorldMat.m[1][1], 2.0f);
    copy.mEnable = true;
    copy.calc(&joint, &rig.target);
    const float want[4][4] = {{0, 1, 0, 0}, {-2, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(joint.mWorldMat.m[r][c], want[r][c]) << r << c;
    // A source joint the skeleton lacks leaves the joint alone.
    copy.mFBIKJntNo = 99;
    const JxMatrix44 kept = joint.mWorldMat;
    copy.calc(&joint, &rig.target);
    EXPECT_EQ(std::memcmp(&kept, &joint.mWorldMat, sizeof kept), 0);
    // A source from an overflowed solve, every value finite but an axis too long for its length
    // to be finite, leaves the joint alone too (taken unscaled, it overflowed the children).
    copy.mFBIKJntNo = 11;
    own->mWorldMat =
        JxMatrix44{{{6.6e37f, 4.2e37f, -1.4e38f, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    copy.calc(&joint, &rig.target);
    EXPECT_EQ(std::memcmp(&kept, &joint.mWorldMat, sizeof kept), 0);
    copy.mEnable = false;
}

TEST(FbikCopy, AnUnassignedPivotFollowsItsFallback) {
    // The figure's record leaves the pivots (FBIK joints 1 and 3) unassigned: the lower pivot
    // stays on the hips instead of being blended onto an effector at the origin.
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    ASSERT_FALSE(rig.unit.node(23).mAssigned);
    rig.unit.mIteration = 0;
    rig.refreshTarget();
    rig.unit.prepareSolve();
    rig.unit.solveBody();
    EXPECT_NEAR(fbik_test::distance(fbik_test::posOf(rig.unit.node(23).mWMat),
                                    fbik_test::posOf(rig.target.findJoint(0)->mWorldMat)),
                0.0f, 1e-4);
    rig.unit.mIteration = 30;
    rig.frame();
    EXPECT_EQ(rig.unit.mState, 0u);
}

TEST(FbikCopy, ZeroRowsAndNonFiniteTargetsDoNotReachTheTarget) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    // A joint scaled to nothing along x: its zero row stays undivided.
    rig.target.findJoint(41)->mScale = {0.0f, 1.0f, 1.0f, 0.0f};
    rig.unit.node(3).mActive = true;
    rig.unit.node(3).mEff.m[3][0] = -150.0f;
    rig.unit.node(6).mActive = true;
    rig.unit.node(6).mEff = JxMatrix44{};  // no rotation at all
    for (int f = 0; f < 3; ++f) rig.frame();
    for (uint32_t i = 0; i < rig.target.getJointNum(); ++i)
        EXPECT_TRUE(fbik_test::finite(rig.target.getJoint(i).mWorldMat)) << int(rig.target.getJoint(i).mNo);
    for (uint32_t i = 0; i < uFullbodyIKHuman2::kNodeCount; ++i) EXPECT_TRUE(fbik_test::finite(rig.unit.node(i).mWMat)) << i;
    // Extreme but finite rates overflow the solve: the copies leave the target as it was.
    rig.unit.mUpperBodyTransRate = rig.unit.mLowerBodyTransRate = 1e30f;
    rig.unit.mUpperBodyRotRate = 1e30f;
    rig.unit.node(9).mActive = true;
    rig.unit.node(9).mEff.m[3][1] = -500.0f;
    for (int f = 0; f < 3; ++f) rig.frame();
    for (uint32_t i = 0; i < rig.target.getJointNum(); ++i)
        EXPECT_TRUE(fbik_test::finite(rig.target.getJoint(i).mWorldMat)) << int(rig.target.getJoint(i).mNo);
}

}  // namespace

namespace {

TEST(FbikData, TheSkeletonIsTheStandardHuman) {
    auto skeleton = base_model_test::loadModel(datagen::fbikHumanModelFile());
    uModel human;
    human.setModelResource(skeleton.get());
    human.setState(cUnit::kStateActive);
    human.updateWorldMatrix();
    EXPECT_EQ(human.getJointNum(), 25u);
    for (uint32_t i = 0; i < 25; ++i) EXPECT_NE(human.findJoint(uFullbodyIKHuman2::fbikJointOfNode(i)), nullptr) << i;
    EXPECT_EQ(human.findJoint(70), nullptr);
    auto at = [&](uint8_t no) { return fbik_test::posOf(human.findJoint(no)->mWorldMat); };
    EXPECT_FLOAT_EQ(at(51).y, 170.0f);
    EXPECT_FLOAT_EQ(at(32).y, 0.0f);
    EXPECT_FLOAT_EQ(at(42).y, 0.0f);
    // Right arm along -x, left along +x, legs along -y; the chest between the shoulders.
    EXPECT_LT(at(13).x, at(12).x);
    EXPECT_LT(at(12).x, at(11).x);
    EXPECT_GT(at(23).x, at(22).x);
    EXPECT_EQ(at(13).y, at(11).y);
    EXPECT_EQ(at(31).x, at(30).x);
    EXPECT_LT(at(32).y, at(31).y);
    EXPECT_FLOAT_EQ(at(2).x, 0.5f * (at(11).x + at(21).x));
    EXPECT_FLOAT_EQ(at(2).y, at(11).y);
    // The figure's record maps the default figure's arms crosswise (its left arm is +x too).
    auto setting = fbik_test::figureSetting();
    EXPECT_EQ(setting->mEntry[1].mFBIKJntNo, 11u);
    EXPECT_EQ(setting->mEntry[1].mJntNo, 21u);
    EXPECT_EQ(setting->mEntry[3].mOffset[0], -7.0f);
    EXPECT_TRUE(setting->mEntry[9].mRotate);
}

}  // namespace
