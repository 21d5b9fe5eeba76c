// Constraint units: chains sorted by priority in the exchange sort's order, detaching, the
// 32-unit limit, blend movement, the life-cycle rules, the matrix services and the pose
// constraint through the world pass.
#include "engine/model/constraint_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/model/model_test_support.h"

namespace {

using model_test::RecordingConstraint;
using model_test::skeletonFile;

// Builds one model of three joints for each test and owns the constraint units, so a test can hold
// plain pointers to them until it ends.
class ConstraintChains : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the units, the model and the resource reference.
    base_model_test::ResourceScope resources;
    void SetUp() override {
        // 255 marks the root and the other entries are parent indexes, so the joints form one
        // line. Numbering starts at 10: joints 0, 1 and 2 carry the numbers 10, 11 and 12.
        resource = base_model_test::loadModel(skeletonFile({255, 0, 1}, 10));
        ASSERT_TRUE(resource);
        model.setModelResource(resource.get());
        model.setState(cUnit::kStateActive);
    }
    void TearDown() override {
        // A joint points at an entry embedded in a unit, so the units leave their chains while the
        // model and all of them still exist.
        for (auto& u : units) u->detachJoint();
    }
    // The priority is set before any attach, so the sort made on attaching already sees it.
    // mpModel is written directly, which keeps setModel and its remove call out of the chain
    // tests.
    RecordingConstraint* make(uint32_t priority) {
        units.push_back(std::make_unique<RecordingConstraint>());
        RecordingConstraint* u = units.back().get();
        u->setPriority(priority);
        u->mpModel = &model;
        return u;
    }
    // The chain of joint j from its head.
    std::vector<uConstraint*> chain(uint32_t j) {
        std::vector<uConstraint*> out;
        uModel::Constraint* head = model.getJoint(j).getConstraint();
        if (!head) return out;
        // The cast holds only for a head that is a unit's entry, so this must not be called while
        // a joint holds an entry of another class.
        for (uConstraint* u = static_cast<uConstraint::cConstraint*>(head)->getOwnerUnit(); u; u = u->mpNextCns) {
            out.push_back(u);
        }
        return out;
    }
    base_model_test::ModelRef resource;
    uModel model;
    std::vector<std::unique_ptr<RecordingConstraint>> units;
};

// First case traced: position 0 holds X (2), ties with Y and changes places with Z (1), giving Z,
// Y, X. Y and X then tie and stay, so X ends up behind Y although it was attached first.
TEST_F(ConstraintChains, SortExamples) {
    struct Case {
        const char* name;
        std::vector<uint32_t> priorities;  // attached in this order
        std::vector<int> expected;         // indexes into the attach order
    };
    const Case cases[] = {
        {"X 2, Y 2, then Z 1: the exchange sort reverses X and Y", {2, 2, 1}, {2, 1, 0}},
        {"A 1000, B 500, C 500", {1000, 500, 500}, {1, 2, 0}},
        {"already ascending", {1, 2, 3}, {0, 1, 2}},
        {"descending", {3, 2, 1}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty chain. The units of the case before were detached at the
        // end of its pass, so destroying them here touches no joint.
        units.clear();
        model.getJoint(1).setConstraint(nullptr);
        std::vector<RecordingConstraint*> made;
        for (uint32_t p : c.priorities) {
            made.push_back(make(p));
            EXPECT_TRUE(made.back()->attachJoint(&model.getJoint(1))) << c.name;
        }
        const std::vector<uConstraint*> got = chain(1);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < got.size(); ++k) {
            // The expected entry is an index into the attach order: in the first case position 0
            // must hold made[2], the unit Z.
            EXPECT_EQ(got[k], made[size_t(c.expected[k])]) << c.name << " position " << k;
            EXPECT_EQ(got[k]->getChainPosition(), int32_t(k)) << c.name;
            EXPECT_EQ(got[k]->mpParentJnt, &model.getJoint(1));
        }
        EXPECT_EQ(got.front()->mpPrevCns, nullptr);
        for (auto& u : units) u->detachJoint();
    }
}

// Calling the head's entry once must run the whole chain. The unit with priority 5 is attached
// first, yet the one with priority 1 has to run first.
TEST_F(ConstraintChains, TheChainRunsInItsOrder) {
    std::vector<RecordingConstraint::Call> log;
    RecordingConstraint* a = make(5);
    RecordingConstraint* b = make(1);
    // Both units write to one log, since separate logs could not show which of them ran first.
    a->log = b->log = &log;
    a->attachJoint(&model.getJoint(2));
    b->attachJoint(&model.getJoint(2));
    model.getJoint(2).getConstraint()->calc(&model.getJoint(2), &model);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].unit, b);
    EXPECT_EQ(log[1].unit, a);
    // The entries hold no links of their own to set here; their neighbours have to agree with the
    // order of the units.
    EXPECT_EQ(b->getChainEntry()->getNext(), a->getChainEntry());
    EXPECT_EQ(a->getChainEntry()->getPrev(), b->getChainEntry());
    EXPECT_EQ(a->getChainEntry()->getNext(), nullptr);
    EXPECT_EQ(a->getChainEntry()->getOwner(), a);
}

TEST_F(ConstraintChains, DetachingTheHeadPromotesTheSecond) {
    // Attached in ascending order, so the three hold positions 0, 1 and 2 before the head leaves.
    RecordingConstraint* u[3] = {make(1), make(2), make(3)};
    for (auto* c : u) c->attachJoint(&model.getJoint(0));
    EXPECT_TRUE(u[0]->detachJoint());
    // The joint refers to the head's entry, so detaching the head has to hand the joint the second
    // unit's entry.
    EXPECT_EQ(model.getJoint(0).getConstraint(), u[1]->getChainEntry());
    EXPECT_EQ(u[1]->mpPrevCns, nullptr);
    // Positions are not renumbered until the next sort.
    EXPECT_EQ(u[1]->getChainPosition(), 1);
    EXPECT_EQ(u[2]->getChainPosition(), 2);
    EXPECT_EQ(u[0]->getChainPosition(), -1);
    EXPECT_EQ(u[0]->mpParentJnt, nullptr);
    // A unit that is in no chain reports false, and the chain it left earlier is not touched.
    EXPECT_FALSE(u[0]->detachJoint());
    // The middle one: its neighbours join.
    RecordingConstraint* m = make(2);
    // The new unit ties with u[1] at priority 2 and comes before u[2] at 3, which places it in the
    // middle.
    m->attachJoint(&model.getJoint(0));
    EXPECT_EQ(chain(0), (std::vector<uConstraint*>{u[1], m, u[2]}));
    m->detachJoint();
    EXPECT_EQ(u[1]->mpNextCns, u[2]);
    EXPECT_EQ(u[2]->mpPrevCns, u[1]);
    u[1]->detachJoint();
    u[2]->detachJoint();
    // When the last unit leaves, the joint must hold no entry at all, or the world pass would call
    // into a detached unit.
    EXPECT_EQ(model.getJoint(0).getConstraint(), nullptr);
}

TEST_F(ConstraintChains, AttachFailures) {
    RecordingConstraint* u = make(1);
    EXPECT_FALSE(u->attachJoint(nullptr));
    EXPECT_FALSE(u->attachJointNo(nullptr, 10));
    // 266 cut down to eight bits would be 10, the number of a real joint, so the full value has to
    // be checked.
    EXPECT_FALSE(u->attachJointNo(&model, 256 + 10));
    // The joints are numbered 10 to 12; 3 is neither one of these numbers nor accepted as an
    // index.
    EXPECT_FALSE(u->attachJointNo(&model, 3));
    EXPECT_EQ(u->mpParentJnt, nullptr);
    EXPECT_TRUE(u->attachJointNo(&model, 11));
    EXPECT_EQ(u->mpParentJnt, &model.getJoint(1));
    // Attaching again moves it.
    EXPECT_TRUE(u->attachJointNo(&model, 12));
    EXPECT_EQ(model.getJoint(1).getConstraint(), nullptr);
    EXPECT_EQ(model.getJoint(2).getConstraint(), u->getChainEntry());
    // 99 names no joint of the model, yet the unit leaves joint 2, because the number does not
    // select what is detached.
    EXPECT_TRUE(u->detachJointNo(&model, 99));
    EXPECT_EQ(model.getJoint(2).getConstraint(), nullptr);
}

TEST_F(ConstraintChains, AThirtyThirdAttachFailsAndLeavesTheChainWhole) {
    std::vector<RecordingConstraint*> made;
    for (uint32_t i = 0; i < uConstraint::kMaxChain; ++i) {
        // The priorities cycle through 0, 1 and 2, so the chain is filled through sorts with many
        // ties and not by plain appending.
        made.push_back(make(i % 3));
        ASSERT_TRUE(made.back()->attachJoint(&model.getJoint(1))) << i;
    }
    // Priority 0 would sort this unit into the front part of the chain, so a refused attach must
    // not have moved any link on the way.
    RecordingConstraint* extra = make(0);
    EXPECT_FALSE(extra->attachJoint(&model.getJoint(1)));
    EXPECT_FALSE(extra->attachJointNo(&model, 11));
    EXPECT_EQ(extra->mpParentJnt, nullptr);
    EXPECT_EQ(extra->mpPrevCns, nullptr);
    EXPECT_EQ(chain(1).size(), size_t(uConstraint::kMaxChain));
    for (uConstraint* u : chain(1)) EXPECT_NE(u, extra);
}

// A chain entry that is not a constraint unit's (as a carried model's joint binding is).
class OtherEntry : public uModel::Constraint {
public:
    // The count shows whether the world pass still reaches this entry after a unit has taken its
    // place.
    void calc(uModel::Joint*, uModel*) override { ++calls; }
    uint32_t getDependencyJointNum() override { return 0; }
    uModel::Joint* getDependencyJoint(uint32_t) override { return nullptr; }
    JxObject* getOwner() override { return nullptr; }
    uModel::Constraint* getNext() override { return nullptr; }
    uModel::Constraint* getPrev() override { return nullptr; }
    int calls = 0;
};

TEST_F(ConstraintChains, AHeadOfAnotherKindIsReplaced) {
    OtherEntry other;
    model.getJoint(1).setConstraint(&other);
    // The world pass runs a joint's entry through the uModel::Constraint interface, so it needs no
    // constraint unit behind it.
    model.updateWorldMatrix();
    EXPECT_EQ(other.calls, 1);
    RecordingConstraint* u = make(1);
    // The foreign entry is not linked into the chain; the unit becomes the head at position 0 and
    // the entry is no longer called.
    EXPECT_TRUE(u->attachJoint(&model.getJoint(1)));
    EXPECT_EQ(model.getJoint(1).getConstraint(), u->getChainEntry());
    EXPECT_EQ(u->getChainPosition(), 0);
    model.updateWorldMatrix();
    EXPECT_EQ(other.calls, 1);
    // A unit's entry without an owner answers nothing, does nothing and cannot be joined.
    RecordingConstraint::cConstraint loose;
    model.getJoint(2).setConstraint(&loose);
    RecordingConstraint* v = make(1);
    // The head is of the unit's entry class but has no owner, so there is no unit to link behind
    // and the attach is refused.
    EXPECT_FALSE(v->attachJoint(&model.getJoint(2)));
    // The loose entry is a local object, so the joint must let go of it before the test ends.
    model.getJoint(2).setConstraint(nullptr);
    EXPECT_EQ(loose.getDependencyJointNum(), 0u);
    EXPECT_EQ(loose.getDependencyJoint(0), nullptr);
    EXPECT_EQ(loose.getNext(), nullptr);
    EXPECT_EQ(loose.getOwner(), nullptr);
    // Without an owner calc has to return before it follows the owner pointer.
    loose.calc(&model.getJoint(1), &model);
}

TEST_F(ConstraintChains, ADeletedUnitLeavesItsChain) {
    // Created outside the fixture's list so that the test chooses the moment of deletion. At the
    // default priority 1000 it is the head, ahead of b at 2000.
    auto* a = new RecordingConstraint;
    RecordingConstraint* b = make(2000);
    a->attachJoint(&model.getJoint(1));
    b->attachJoint(&model.getJoint(1));
    delete a;
    EXPECT_EQ(model.getJoint(1).getConstraint(), b->getChainEntry());
    EXPECT_EQ(b->mpPrevCns, nullptr);
    auto* c = new RecordingConstraint;
    c->attachJoint(&model.getJoint(2));
    // Here the deleted unit is alone in its chain, so the joint is left without an entry.
    delete c;
    EXPECT_EQ(model.getJoint(2).getConstraint(), nullptr);
}

// Each move takes the weight toward mBlend by mBlendSpeed times the model's delta time and stops
// at the target. With speed 0.3 the weight goes 0.7, 0.4, 0.1, and then 0, where a full step would
// give -0.2.
TEST(ConstraintBlend, MovesTowardTheTargetAndStops) {
    struct Case {
        float speed;
        std::vector<float> weights;
    };
    const Case cases[] = {
        {0.25f, {0.75f, 0.5f, 0.25f, 0.0f, 0.0f}},
        {0.3f, {0.7f, 0.4f, 0.1f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        RecordingConstraint u;
        uModel model;
        // The model has to be in a living state, because move lets go of a dying one.
        model.setState(cUnit::kStateActive);
        model.mDeltaTime = 1.0f;
        u.mpModel = &model;
        u.mBlend = 0.0f;
        u.mBlendWeight = 1.0f;
        u.mBlendSpeed = c.speed;
        for (float w : c.weights) {
            u.move();
            EXPECT_NEAR(u.mBlendWeight, w, 1e-6) << c.speed;
            EXPECT_GE(u.mBlendWeight, 0.0f);
        }
        // Compared exactly: the last step lands on the target itself and not merely close to it.
        EXPECT_EQ(u.mBlendWeight, 0.0f);
        // Upward with the model's delta time.
        model.mDeltaTime = 2.0f;
        // With delta time 2 one step is twice the speed: 0.5 for speed 0.25 and 0.6 for speed 0.3.
        u.mBlend = 1.0f;
        u.move();
        EXPECT_NEAR(u.mBlendWeight, std::min(1.0f, 2.0f * c.speed), 1e-6);
        u.setBlendImmediately(true);
        u.mBlend = 0.4f;
        u.move();
        EXPECT_EQ(u.mBlendWeight, 0.4f);
    }
}

TEST(ConstraintLife, KillSetModelAndADyingModel) {
    base_model_test::ResourceScope resources;
    auto r = base_model_test::loadModel(skeletonFile({255, 0}));
    ASSERT_TRUE(r);
    uModel model;
    model.setModelResource(r.get());
    model.setState(cUnit::kStateActive);
    RecordingConstraint u;
    u.setState(cUnit::kStateActive);
    // While the fix flag is set, kill changes nothing: the state stays active and remove is not
    // called.
    u.setFixFlag(true);
    u.kill();
    EXPECT_EQ(u.getState(), cUnit::kStateActive);
    EXPECT_EQ(u.removes, 0);
    u.setFixFlag(false);
    u.kill();
    EXPECT_EQ(u.getState(), cUnit::kStateDying);
    EXPECT_EQ(u.removes, 1);
    // A second kill on a dying unit runs remove again, so a remove implementation must bear being
    // called repeatedly.
    u.kill();
    EXPECT_EQ(u.removes, 2);

    RecordingConstraint v;
    // No model was set before, so there is nothing to remove; the second call finds one and runs
    // remove first, even though it is the same model.
    v.setModel(&model);
    EXPECT_EQ(v.removes, 0);
    v.setModel(&model);
    EXPECT_EQ(v.removes, 1);
    v.attachJointNo(&model, 1);
    // The next move notices the dying model, runs remove and clears both the model and the joint,
    // so no pointer to either stays behind.
    model.setState(cUnit::kStateDying);
    v.move();
    EXPECT_EQ(v.removes, 2);
    EXPECT_EQ(v.mpModel, nullptr);
    EXPECT_EQ(v.mpParentJnt, nullptr);
    v.start();
    EXPECT_EQ(v.mDrawMode, 1u);
}

TEST(ConstraintLife, PropertiesAndResource) {
    base_model_test::ResourceScope resources;
    uPoseConstraint u;
    // Numbering starts at 4, so joint number 5 is the joint at index 1.
    auto r = base_model_test::loadModel(skeletonFile({255, 0}, 4));
    ASSERT_TRUE(r);
    uModel model;
    model.setModelResource(r.get());
    model.setState(cUnit::kStateActive);
    JxPropertyList list;
    u.registerProperties(&list);
    // "mpModel" binds: setModel, then update, which attaches the pose to its joint.
    u.mJointNo = 5;
    JxProperty* p = list.findProperty(kJxPropClassRef, "mpModel");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mAttr, 0x90);
    // The property stores its setter under a general function type; it must be cast back to the
    // exact signature for its kind before the call.
    reinterpret_cast<void (*)(void*, JxObject*)>(p->mSetter)(&u, &model);
    EXPECT_EQ(u.mpModel, &model);
    EXPECT_EQ(u.mpParentJnt, &model.getJoint(1));
    // "Pri" re-sorts through setPriority.
    JxProperty* pri = list.findProperty(kJxPropU32, "Pri");
    ASSERT_NE(pri, nullptr);
    reinterpret_cast<void (*)(void*, uint32_t)>(pri->mSetter)(&u, 7);
    EXPECT_EQ(u.getPriority(), 7u);
    ASSERT_NE(list.findProperty(kJxPropEvent, "remove"), nullptr);
    // The event property leads to remove, which takes the pose out of its joint's chain.
    list.findProperty(kJxPropEvent, "remove")->fireEvent(0);
    EXPECT_EQ(u.mpParentJnt, nullptr);

    struct Params : rConstraint {};
    Params params;
    params.mID = 77;
    params.mPri = 12;
    u.applyResource(&params);
    EXPECT_EQ(u.mID, 77u);
    EXPECT_EQ(u.getPriority(), 12u);
    // A resource of another class and a null one are both ignored, so the ID copied from the
    // parameters stays.
    u.applyResource(r.get());
    u.applyResource(nullptr);
    EXPECT_EQ(u.mID, 77u);
}

TEST(ConstraintServices, JointNumbersAndBindMatrices) {
    base_model_test::ResourceScope resources;
    datagen::ModelFile f = skeletonFile({255, 0}, 3);
    // Element 12 of the 16 is row 3, column 0: the x translation of joint number 4.
    f.joints[1].localBind[12] = 5.0f;
    auto r = base_model_test::loadModel(f);
    ASSERT_TRUE(r);
    uModel model;
    model.setModelResource(r.get());
    model.mPos.x = 100.0f;
    // The local matrix has to be built before the transform pass, which carries the x position of
    // 100 into the joints' world matrices.
    model.updateLocalMatrix();
    model.updateTransform(uModel::kPassNoConstraints);
    // Without a model only the range is checked: 200 is below 256 and passes. With a model the
    // number must also belong to one of its joints.
    EXPECT_TRUE(uConstraint::isValidJointNo(nullptr, 200));
    EXPECT_FALSE(uConstraint::isValidJointNo(nullptr, 256));
    EXPECT_TRUE(uConstraint::isValidJointNo(&model, 4));
    EXPECT_FALSE(uConstraint::isValidJointNo(&model, 5));
    EXPECT_EQ(uConstraint::getBindMatrix(&model, 4).m[3][0], 5.0f);
    // An unknown number gives identity, so the translation reads 0 and not 5.
    EXPECT_EQ(uConstraint::getBindMatrix(&model, 9).m[3][0], 0.0f);
    EXPECT_EQ(uConstraint::getBindMatrix(nullptr, 4).m[3][0], 0.0f);
    RecordingConstraint u;
    EXPECT_EQ(u.getBindWorldMatrix(&model, 4).m[3][0], 0.0f);  // no model of its own
    u.mpModel = &model;
    // Joint 4's bind times its parent's world matrix; the root's times the unit's own.
    const JxMatrix44 w = u.getBindWorldMatrix(&model, 4);
    // Matrices act on row vectors, so the joint's own bind matrix stands on the left and the
    // parent's world matrix on the right.
    const JxMatrix44 expected = multiply(r->getLocalBindMatrix(1), model.getJoint(0).mWorldMat);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(w.m[i / 4][i % 4], expected.m[i / 4][i % 4]);
    EXPECT_FLOAT_EQ(u.getBindWorldMatrix(&model, 3).m[3][0], 100.0f);
    EXPECT_EQ(u.getBindWorldMatrix(&model, 8).m[3][0], 0.0f);
}

TEST(PoseConstraint, TurnsItsJointAndMovesTheJointsBelow) {
    base_model_test::ResourceScope resources;
    // A chain along y: the pose turns joint 1 a quarter turn about z, so joint 2 (one unit
    // above joint 1 in its frame, offset 3) swings to -x.
    auto r = base_model_test::loadModel(skeletonFile({255, 0, 1}));
    ASSERT_TRUE(r);
    uModel model;
    model.setModelResource(r.get());
    model.setState(cUnit::kStateActive);
    uPoseConstraint pose;
    pose.mJointNo = 1;
    pose.mAngle = {0.0f, 0.0f, float(M_PI / 2), 0.0f};
    // Binding also runs the update that attaches the pose to mJointNo, so the world pass below
    // already finds it in the chain.
    ASSERT_TRUE(pose.bindModel(&model));
    model.updateWorldMatrix();
    const JxMatrix44& j1 = model.getJoint(1).mWorldMat;
    const JxMatrix44& j2 = model.getJoint(2).mWorldMat;
    // The turn is about the joint's own position, so joint 1 stays at height 1 + 2 = 3 while joint
    // 2 swings around it.
    EXPECT_NEAR(j1.m[3][1], 3.0f, 1e-5);  // offsets 1 and 2
    EXPECT_NEAR(j2.m[3][0], -3.0f, 1e-5);
    EXPECT_NEAR(j2.m[3][1], 3.0f, 1e-5);
    // The weight scales the angle, so 0 leaves the chain straight and joint 2 stands at 1 + 2 + 3
    // = 6.
    pose.mBlendWeight = 0.0f;
    model.updateWorldMatrix();
    EXPECT_NEAR(model.getJoint(2).mWorldMat.m[3][1], 6.0f, 1e-5);
    pose.mBlendWeight = 1.0f;
    // The weight is back at 1, so only the enable flag can keep the joint from turning here.
    pose.mEnable = false;
    model.updateWorldMatrix();
    EXPECT_NEAR(model.getJoint(2).mWorldMat.m[3][0], 0.0f, 1e-5);
    pose.remove();
}

}  // namespace
