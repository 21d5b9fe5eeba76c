// The IK constraint on legs of two and three bones: 100,000 seeded random reachable targets
// per chain kind, checked with KDL's forward kinematics of the solved joints' local rotations
// over the rest bones (end on the target, bones kept), the bend side, out-of-reach targets,
// the degenerate cases and the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/model/constraint/cns_ik.h"
#include "engine/model/constraint/cns_kdl_test_support.h"
#include "engine/model/constraint/cns_test_support.h"
#include "engine/model/constraint/constraint_resources.h"

namespace {

constexpr float kHipY = 200.0f;

struct Leg {
    explicit Leg(const std::vector<float>& b) : bones(b) {
        resource = base_model_test::loadModel(cns_test::legFile(bones, kHipY));
        model.setModelResource(resource.get());
        model.setState(cUnit::kStateActive);
        ik.setModel(&model);
        for (uint32_t i = 0; i < 4; ++i) ik.mJointInfo[i].setJointNo(i <= bones.size() ? int32_t(i + 1) : -1);
        ik.update();
    }
    ~Leg() { ik.remove(); }
    float length() const {
        float s = 0;
        for (float b : bones) s += b;
        return s;
    }
    JxVector4 pos(uint32_t i) const {
        const JxMatrix44& m = model.getJoint(i + 1).mWorldMat;
        return {m.m[3][0], m.m[3][1], m.m[3][2], 0};
    }
    KDL::Vector forward() { return cns_test::kdlChainEnd(model, bones); }
    std::vector<float> bones;
    base_model_test::ModelRef resource;
    uModel model;
    uCnsIK ik;
};

class ConstraintIK : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
};

void runRandomTargets(Leg& leg, bool reverse, uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float total = leg.length();
    const size_t n = leg.bones.size();
    const float inner = n == 2 ? std::fabs(leg.bones[0] - leg.bones[1]) : 0.0f;
    leg.ik.mJointInfo[1].mReverse = reverse;
    leg.ik.mJointInfo[n == 2 ? 1 : 2].mReverse = reverse;
    const JxVector4 root = {0, kHipY, 0, 0};
    uint32_t done = 0;
    float worstEnd = 0.0f, worstBone = 0.0f;
    while (done < count) {
        JxVector4 dir = {unit(rng), unit(rng), unit(rng), 0};
        const float l = cns::length3(dir);
        if (l < 0.1f || l > 1.0f) continue;
        dir = cns::mul(dir, 1.0f / l);
        // The bend plane's normal is the chain's side axis (world X here): targets along it
        // leave the plane undetermined.
        if (std::fabs(dir.x) > 0.95f) continue;
        // Two bones reach from |l0 - l1| to l0 + l1; three bones from near the root (their
        // first triangle) to the full length.
        const float lo = n == 2 ? inner + 0.05f * total : 0.35f * total;
        const float hi = 0.98f * total;
        const float dist = lo + (hi - lo) * (unit(rng) * 0.5f + 0.5f);
        const JxVector4 t = cns::add(root, cns::mul(dir, dist));
        leg.ik.setEffectorPos({t.x, t.y, t.z, 0});
        leg.model.updateWorldMatrix();
        ASSERT_TRUE(leg.ik.hasSolved()) << done;
        const KDL::Vector end = leg.forward();
        const float endErr = float((end - KDL::Vector(t.x, t.y, t.z)).Norm());
        worstEnd = std::max(worstEnd, endErr);
        ASSERT_LT(endErr, 1e-4f * total) << "case " << done << " distance " << dist << " bones " << n;
        for (size_t b = 0; b < n; ++b) {
            const float got = cns::length3(cns::sub(leg.pos(uint32_t(b + 1)), leg.pos(uint32_t(b))));
            const float err = std::fabs(got - leg.bones[b]) / leg.bones[b];
            worstBone = std::max(worstBone, err);
            ASSERT_LT(err, 1e-5f) << "bone " << b << " case " << done;
        }
        // The bend side: the bending joint lies off the root-target line toward the frame's
        // +Y (forward, +Z) without mReverse, toward -Z with it.
        const uint32_t bendJoint = n == 2 ? 1 : 2;
        const JxVector4 toTarget = cns::sub(t, root);
        const JxVector4 side = cns::cross({-1, 0, 0, 0}, toTarget);
        const float s = cns::dot3(cns::sub(leg.pos(bendJoint), root), side);
        if (n == 2) {
            ASSERT_EQ(s > 0.0f, !reverse) << "side " << s << " case " << done;
        }
        ++done;
    }
    ::testing::Test::RecordProperty(n == 2 ? "worst_end_two_bones" : "worst_end_three_bones", std::to_string(worstEnd));
    ::testing::Test::RecordProperty(n == 2 ? "worst_bone_two_bones" : "worst_bone_three_bones", std::to_string(worstBone));
}

TEST_F(ConstraintIK, TwoBonesReachRandomTargetsAsKDLSees) {
    Leg leg({40.0f, 45.0f});
    runRandomTargets(leg, false, 50000, 1);
    runRandomTargets(leg, true, 50000, 2);
}

TEST_F(ConstraintIK, ThreeBonesReachRandomTargetsAsKDLSees) {
    Leg leg({40.0f, 45.0f, 15.0f});
    runRandomTargets(leg, false, 50000, 3);
    runRandomTargets(leg, true, 50000, 4);
}

// The signed bend at chain joint j (1 = knee, 2 = ankle) between the bone into it and the
// bone out of it, in degrees about world +X (the legs' side axis): positive is the side a
// joint without mReverse bends to.
float bendAt(const Leg& leg, uint32_t j) {
    const JxVector4 u = cns::sub(leg.pos(j), leg.pos(j - 1)), v = cns::sub(leg.pos(j + 1), leg.pos(j));
    return std::atan2(cns::dot3(cns::cross(u, v), {1, 0, 0, 0}), cns::dot3(u, v)) * cns::kToDeg;
}

// Targets all round the hip in the legs' bend plane, near, mid-way and nearly at full reach.
std::vector<JxVector4> planeTargets(const std::vector<float>& dists) {
    std::vector<JxVector4> out;
    for (int deg = 0; deg < 360; deg += 30) {
        const float a = float(deg) * cns::kToRad;
        for (float d : dists) out.push_back({0, kHipY - d * std::cos(a), d * std::sin(a), 0});
    }
    return out;
}

// Each bending joint ends on the side its own mReverse names, in every mix of the flags: free,
// and with the hip held within 10 degrees of its rest, where most targets are left out of reach
// and the knee and ankle stop at a limit (the nearer end of their range), never across.
TEST_F(ConstraintIK, EachBendingJointEndsOnItsOwnSide) {
    for (const std::vector<float>& bones : {std::vector<float>{40, 45}, std::vector<float>{40, 45, 15}}) {
        const uint32_t n = uint32_t(bones.size());
        for (const bool limits : {false, true}) {
            for (uint32_t flags = 0; flags < (n == 2 ? 2u : 4u); ++flags) {
                Leg leg(bones);
                leg.ik.mJointLimitEnable = limits;
                leg.ik.mJointLimitMode = 1;
                leg.ik.mJointInfo[0].mRotMin = -10;
                leg.ik.mJointInfo[0].mRotMax = 10;
                for (uint32_t j = 1; j < n; ++j) {
                    leg.ik.mJointInfo[j].mReverse = (flags >> (j - 1)) & 1;
                    leg.ik.mJointInfo[j].mRotMin = -170;
                    leg.ik.mJointInfo[j].mRotMax = 170;
                }
                uint32_t stopped = 0;
                for (const JxVector4& t : planeTargets({30, 60, 80})) {
                    leg.ik.setEffectorPos({t.x, t.y, t.z, 0});
                    leg.model.updateWorldMatrix();
                    ASSERT_TRUE(leg.ik.hasSolved());
                    const std::string where = "bones " + std::to_string(n) + " limits " + std::to_string(limits) +
                                              " flags " + std::to_string(flags) + " target " + std::to_string(t.y) +
                                              "," + std::to_string(t.z);
                    for (uint32_t j = 1; j < n; ++j) {
                        const float bend = bendAt(leg, j);
                        if (leg.ik.mJointInfo[j].mReverse) {
                            EXPECT_LE(bend, 0.05f) << "joint " << j << ", " << where;
                        } else {
                            EXPECT_GE(bend, -0.05f) << "joint " << j << ", " << where;
                        }
                        if (leg.ik.mJointInfo[j].mLimited) ++stopped;
                    }
                    if (!limits) {
                        EXPECT_LT(cns::length3(cns::sub(leg.pos(n), t)), 1e-3f) << where;
                    }
                }
                // The held hip leaves bending joints at their limits for some targets.
                if (limits) EXPECT_GT(stopped, 0u) << "bones " << n << " flags " << flags;
            }
        }
    }
}

// Three bones bent by distance alone: weight 0 turns the hip as if knee to target were one
// straight bone (the whole bend in the knee, the ankle straight), weight 1 as if hip to ankle
// were one (the knee straight, the whole bend in the ankle). Either way the end is on the
// target and the bending joint on its own side, in every mix of the flags.
TEST_F(ConstraintIK, BendWeightPutsTheBendInTheKneeOrTheAnkle) {
    for (const float weight : {0.0f, 1.0f}) {
        for (uint32_t flags = 0; flags < 4; ++flags) {
            Leg leg({40, 45, 15});
            leg.ik.mBendByDistanceOnly = true;
            leg.ik.mBendWeightNear = leg.ik.mBendWeightFar = weight;
            leg.ik.mJointInfo[1].mReverse = flags & 1;
            leg.ik.mJointInfo[2].mReverse = (flags >> 1) & 1;
            const uint32_t straight = weight == 0.0f ? 2 : 1, bent = 3 - straight;
            // Weight 1 needs hip to target past (40 + 45) - 15 for its straight hip-to-ankle bone.
            for (const JxVector4& t : planeTargets(weight == 0.0f ? std::vector<float>{30, 60, 85}
                                                                  : std::vector<float>{75, 85, 95})) {
                leg.ik.setEffectorPos({t.x, t.y, t.z, 0});
                leg.model.updateWorldMatrix();
                ASSERT_TRUE(leg.ik.hasSolved());
                const std::string where = "weight " + std::to_string(weight) + " flags " + std::to_string(flags) +
                                          " target " + std::to_string(t.y) + "," + std::to_string(t.z);
                // A straight joint solves where its cosine is -1, where a float's rounding in the
                // triangle's sides grows to a few hundredths of a degree (0.07 at most here).
                EXPECT_LT(cns::length3(cns::sub(leg.pos(3), t)), 0.05f) << where;
                EXPECT_NEAR(bendAt(leg, straight), 0.0f, 0.25f) << where;
                const float bend = bendAt(leg, bent);
                if (leg.ik.mJointInfo[bent].mReverse) {
                    EXPECT_LT(bend, -1.0f) << where;
                } else {
                    EXPECT_GT(bend, 1.0f) << where;
                }
            }
        }
    }
}

// The weight by distance: the near weight (0) up to the near distance, the far weight (1) from
// the far distance on, between them a bend shared by knee and ankle.
TEST_F(ConstraintIK, BendWeightFollowsTheDistanceBetweenNearAndFar) {
    struct Case {
        float dist;
        uint32_t straight;  // 2: the ankle, 1: the knee, 0: neither
    };
    const Case cases[] = {{30, 2}, {50, 2}, {65, 0}, {80, 1}, {95, 1}};
    Leg leg({40, 45, 15});
    leg.ik.mBendByDistanceOnly = true;
    leg.ik.mBendWeightNear = 0.0f;
    leg.ik.mBendWeightFar = 1.0f;
    leg.ik.mBendDistNear = 50.0f;
    leg.ik.mBendDistFar = 80.0f;
    for (const Case& c : cases) {
        const JxVector4 t = {0, kHipY - c.dist * 0.6f, c.dist * 0.8f, 0};
        leg.ik.setEffectorPos({t.x, t.y, t.z, 0});
        leg.model.updateWorldMatrix();
        ASSERT_TRUE(leg.ik.hasSolved()) << c.dist;
        EXPECT_LT(cns::length3(cns::sub(leg.pos(3), t)), 0.05f) << c.dist;
        for (uint32_t j = 1; j <= 2; ++j) {
            if (j == c.straight) {
                EXPECT_NEAR(bendAt(leg, j), 0.0f, 0.25f) << "joint " << j << " at " << c.dist;
            } else {
                EXPECT_GT(bendAt(leg, j), 1.0f) << "joint " << j << " at " << c.dist;
            }
        }
    }
}

TEST_F(ConstraintIK, OutOfReachLaysTheChainStraight) {
    for (const std::vector<float>& bones : {std::vector<float>{40, 45}, std::vector<float>{40, 45, 15}}) {
        Leg leg(bones);
        const JxVector4 t = {30, kHipY - 150, 60, 0};
        leg.ik.setEffectorPos({t.x, t.y, t.z, 0});
        leg.model.updateWorldMatrix();
        EXPECT_TRUE(leg.ik.getStatus() & uCnsIK::kStatusOutOfReach);
        const JxVector4 dir = cns::normalise3(cns::sub(t, leg.pos(0)));
        for (uint32_t j = 1; j <= bones.size(); ++j) {
            const JxVector4 d = cns::normalise3(cns::sub(leg.pos(j), leg.pos(0)));
            EXPECT_NEAR(cns::dot3(d, dir), 1.0f, 1e-5) << "joint " << j << " of " << bones.size();
        }
        EXPECT_NEAR(cns::length3(cns::sub(leg.pos(uint32_t(bones.size())), leg.pos(0))), leg.length(), 1e-3);
    }
    // A target exactly the chain's length away (its own straight rest end) counts as out of
    // reach; one a little nearer does not.
    for (const float dist : {85.0f, 84.0f}) {
        Leg leg({40, 45});
        leg.ik.setEffectorPos({0, kHipY - dist, 0, 0});
        leg.model.updateWorldMatrix();
        ASSERT_TRUE(leg.ik.hasSolved()) << dist;
        EXPECT_EQ((leg.ik.getStatus() & uCnsIK::kStatusOutOfReach) != 0, dist == 85.0f) << dist;
    }
}

TEST_F(ConstraintIK, DegenerateChainsLeaveTheJointsAsComputed) {
    struct Case {
        const char* name;
        std::vector<float> bones;
        int setup;
    };
    const Case cases[] = {
        {"target at the root", {40, 45}, 0},
        {"zero bone", {40, 0.0f}, 1},
        {"repeated joint numbers", {40, 45}, 2},
        {"repeated joint numbers, not neighbours", {40, 45}, 6},
        {"unmapped joint", {40, 45}, 3},
        {"weight 0", {40, 45}, 4},
        {"disabled", {40, 45}, 5},
    };
    for (const Case& c : cases) {
        Leg leg(c.bones);
        leg.model.updateWorldMatrix();
        const JxVector4 before = leg.pos(2);
        JxVector3 target = {10, kHipY - 50, 20, 0};
        switch (c.setup) {
            case 0: target = {0, kHipY, 0, 0}; break;
            case 2: leg.ik.mJointInfo[2].mJntNo = 2; break;
            case 3: leg.ik.mJointInfo[2].mJntNo = 77; break;
            case 4: leg.ik.mBlendWeight = 0.0f; break;
            case 5: leg.ik.mEnable = false; break;
            case 6: leg.ik.mJointInfo[2].mJntNo = 1; break;
            default: break;
        }
        leg.ik.setEffectorPos(target);
        leg.model.updateWorldMatrix();
        EXPECT_FALSE(leg.ik.hasSolved()) << c.name;
        const JxVector4 after = leg.pos(2);
        EXPECT_EQ(after.x, before.x) << c.name;
        EXPECT_EQ(after.y, before.y) << c.name;
        EXPECT_EQ(after.z, before.z) << c.name;
        for (uint32_t j = 0; j < 3; ++j) {
            const JxMatrix44& m = leg.model.getJoint(j + 1).mWorldMat;
            for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m.m[i / 4][i % 4])) << c.name;
        }
    }
}

TEST_F(ConstraintIK, EqualBendDistancesAndEqualFitAxesStayFinite) {
    // Three bones with the near and far bend distances equal: the near weight, a finite pose
    // that still reaches the target.
    Leg leg({40, 45, 15});
    leg.ik.mBendDistNear = leg.ik.mBendDistFar = 50.0f;
    const JxVector4 t = {20, kHipY - 70, 30, 0};
    leg.ik.setEffectorPos({t.x, t.y, t.z, 0});
    leg.model.updateWorldMatrix();
    ASSERT_TRUE(leg.ik.hasSolved());
    EXPECT_LT(float((leg.forward() - KDL::Vector(t.x, t.y, t.z)).Norm()), 1e-4f * leg.length());
    // A foot on the ground with fit axes naming one axis: no fit, the foot as the solve left it.
    Leg two({40, 45});
    two.ik.mCollisionEnable = true;
    two.ik.mHeelOffset = 0.0f;
    two.ik.mHeelHeight = 5.0f;
    two.ik.mGroundLevel = kHipY - 60;
    two.ik.mFitDir = 1;
    two.ik.mFitUp = 4;
    two.ik.setEffectorPos({0, kHipY - 58, 10, 0});
    two.model.updateWorldMatrix();
    EXPECT_TRUE(two.ik.getStatus() & uCnsIK::kStatusInHeelBand);
    const JxMatrix44& foot = two.model.getJoint(3).mWorldMat;
    const JxMatrix44& shin = two.model.getJoint(2).mWorldMat;
    // Unfitted, the end keeps the rotation it inherits from its parent (no local turn).
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(foot.m[k][c], shin.m[k][c], 1e-5) << k << c;
}

TEST_F(ConstraintIK, RecordsCountsAndResource) {
    Leg leg({40, 45});
    uCnsIK fresh;
    EXPECT_EQ(fresh.mJointNum, 3);
    EXPECT_EQ(fresh.mEffNo, 2);
    EXPECT_EQ(fresh.mJointInfo[3].mJntNo, -1);
    fresh.mJointInfo[1].setJointNo(-1);
    EXPECT_EQ(fresh.mJointNum, 1);
    EXPECT_EQ(fresh.mEffNo, 0);
    // Any negative number is stored as -1, the end of the list.
    fresh.mJointInfo[1].setJointNo(2);
    EXPECT_EQ(fresh.mJointNum, 3);
    fresh.mJointInfo[1].setJointNo(-7);
    EXPECT_EQ(fresh.mJointInfo[1].mJntNo, -1);
    EXPECT_EQ(fresh.mJointNum, 1);
    uCnsIK other;
    other.setModel(&leg.model);
    EXPECT_EQ(other.mpEffectorTargetModel, &leg.model);
    other.setEffectorTargetModel(&leg.model);
    EXPECT_FALSE(other.mManipulateEffectorPos);
    other.setEffectorPos({1, 2, 3, 0});
    EXPECT_TRUE(other.mManipulateEffectorPos);
    auto* res = new rCnsIK;
    res->mJointNum = 6;
    for (int32_t i = 0; i < 6; ++i) res->mJoint[i].mJntNo = i + 1;
    res->mJoint[1].mReverse = true;
    res->mHeelHeight = -3.0f;
    res->setPath("figure_leg.ik");
    other.applyResource(res);
    EXPECT_EQ(other.mJointNum, 4);
    EXPECT_TRUE(other.mJointInfo[1].mReverse);
    EXPECT_EQ(other.mHeelHeight, 0.0f);
    EXPECT_STREQ(other.getTypeName(), "figure_leg.ik");
    other.applyResource(nullptr);
    EXPECT_STREQ(other.getTypeName(), "uCnsIK");
    res->release();
    other.remove();
}

// Bone lengths take each record's offset and scale offset; the priority reaches the joint
// constraints of the records in use; set-up puts the ground level far down; without a
// manipulated up vector its position is 100 to the side of the root-effector midpoint.
TEST_F(ConstraintIK, RecordLengthsPriorityGroundLevelAndTheDefaultUpVector) {
    Leg leg({40, 45});
    leg.ik.mJointInfo[0].mOffset = 5;
    leg.ik.mJointInfo[1].mScaleOffset = 2;
    const JxVector3 t = {10, kHipY - 50, 20, 0};
    leg.ik.setEffectorPos(t);
    leg.model.updateWorldMatrix();
    ASSERT_TRUE(leg.ik.hasSolved());
    EXPECT_NEAR(leg.ik.mJointInfo[0].mLen, 45.0f, 1e-4);
    EXPECT_NEAR(leg.ik.mJointInfo[1].mLen, 90.0f, 1e-4);
    EXPECT_EQ(leg.ik.mJointInfo[2].mLen, 0.0f);
    // The knee's written axes: the Dir axis (-Y, row 1) also scaled by its scale offset.
    const JxMatrix44& knee = leg.model.getJoint(2).mWorldMat;
    EXPECT_NEAR(cns::rowLength(knee, 0), 1.0f, 1e-4);
    EXPECT_NEAR(cns::rowLength(knee, 1), 2.0f, 1e-4);
    EXPECT_NEAR(cns::rowLength(knee, 2), 1.0f, 1e-4);

    const JxVector4 r = cns::row(leg.ik.mJointInfo[0].mFrameMat, 3);
    EXPECT_NEAR(r.y, kHipY, 1e-4);
    const JxVector4 z = cns::row(leg.ik.mJointInfo[0].mFrameMat, 2);
    const JxVector4 toEff = cns::sub({t.x, t.y, t.z, 0}, r);
    const JxVector4 side = cns::normalise3(cns::cross(z, toEff));
    const JxVector3& up = leg.ik.mUpVectorPos;
    EXPECT_NEAR(up.x, (r.x + t.x) * 0.5f + side.x * 100, 1e-3);
    EXPECT_NEAR(up.y, (r.y + t.y) * 0.5f + side.y * 100, 1e-3);
    EXPECT_NEAR(up.z, (r.z + t.z) * 0.5f + side.z * 100, 1e-3);

    // A manipulated effector position wins over an effector target joint (here the hip).
    Leg aimed({40, 45});
    aimed.ik.mEffectorTargetModelEnable = true;
    aimed.ik.mEffectorTargetJointNo = 0;
    aimed.ik.setEffectorPos(t);
    aimed.model.updateWorldMatrix();
    ASSERT_TRUE(aimed.ik.hasSolved());
    EXPECT_NEAR(aimed.pos(2).x, t.x, 1e-3);
    EXPECT_NEAR(aimed.pos(2).y, t.y, 1e-3);
    EXPECT_NEAR(aimed.pos(2).z, t.z, 1e-3);

    // A three-bone solve refreshes half the chain's length: (40 + 45 + 15) / 2.
    Leg three({40, 45, 15});
    three.ik.setEffectorPos({0, kHipY - 60, 30, 0});
    three.model.updateWorldMatrix();
    ASSERT_TRUE(three.ik.hasSolved());
    EXPECT_NEAR(three.ik.mHalfChainLength, 50.0f, 1e-4);

    leg.ik.setPriority(500);
    EXPECT_EQ(leg.ik.getPriority(), 500u);
    EXPECT_EQ(leg.ik.mJointInfo[1].mCnsJoint.getPriority(), 500u);
    EXPECT_EQ(leg.ik.mJointInfo[2].mCnsJoint.getPriority(), 500u);

    uCnsIK fresh;
    fresh.mGroundLevel = 3;
    fresh.setup(&leg.model, nullptr);
    EXPECT_EQ(fresh.mGroundLevel, -1.0e8f);
    fresh.remove();
}

// Below weight 1 the joints turn the weight's share of the way from their animated pose and
// each keeps its bone length: the knee 40 from the hip, turned further at a larger weight.
TEST_F(ConstraintIK, PartialWeightsTurnTheJointsPartWay) {
    const JxVector3 t = {0, kHipY - 50, 40, 0};
    float last = 0.0f;
    for (float w : {0.25f, 0.5f, 0.75f, 1.0f}) {
        Leg leg({40, 45});
        leg.ik.mBlendWeight = w;
        leg.ik.setEffectorPos(t);
        leg.model.updateWorldMatrix();
        ASSERT_TRUE(leg.ik.hasSolved()) << w;
        const JxVector4 thigh = cns::sub(leg.pos(1), leg.pos(0));
        EXPECT_NEAR(cns::length3(thigh), 40.0f, 1e-3) << w;
        const float angle = std::acos(std::clamp(-thigh.y / cns::length3(thigh), -1.0f, 1.0f));
        EXPECT_GT(angle, last + 0.01f) << w;
        last = angle;
    }
}

// Effector control on the rest effector (0, 115, 0) of a model at the origin: bit 4 scales
// its offset from the centre (10, 0, 0) per axis by (2, 1.5, 1): (-10, 172.5, 0); bit 1 then
// raises it by dx x 0.5 + dz x 0.25 with dx = -10, dz = 0: y 167.5.
TEST_F(ConstraintIK, EffectorControlScalesAboutTheCentreAndTiltsTheHeight) {
    struct Case {
        uint32_t control;
        JxVector3 expected;
    };
    const Case cases[] = {{4, {-10, 172.5f, 0, 0}}, {5, {-10, 167.5f, 0, 0}}};
    for (const Case& c : cases) {
        Leg leg({40, 45});
        leg.ik.mEffectorControl = c.control;
        leg.ik.mCenterPosOffset = {10, 0, 0, 0};
        leg.ik.mTransScale = {2, 1.5f, 1, 0};
        leg.ik.mOffsetMat.m[0][1] = 0.5f;
        leg.ik.mOffsetMat.m[2][1] = 0.25f;
        leg.model.updateWorldMatrix();
        ASSERT_TRUE(leg.ik.hasSolved()) << c.control;
        EXPECT_NEAR(leg.ik.mEffectorPos.x, c.expected.x, 1e-3) << c.control;
        EXPECT_NEAR(leg.ik.mEffectorPos.y, c.expected.y, 1e-3) << c.control;
        EXPECT_NEAR(leg.ik.mEffectorPos.z, c.expected.z, 1e-3) << c.control;
        EXPECT_NEAR(leg.pos(2).x, c.expected.x, 1e-3) << c.control;
        EXPECT_NEAR(leg.pos(2).y, c.expected.y, 1e-3) << c.control;
    }
}

TEST_F(ConstraintIK, JointLimitCases) {
    uCnsIK ik;
    const JxMatrix44 l = JxMatrix44::identity();
    struct Case {
        const char* name;
        float min, max, dirAngle;
        bool limited;
        float resultAngle;
    };
    const Case cases[] = {
        {"inside", -45, 45, 20, false, 20},
        {"past the maximum", -45, 45, 80, true, 45},
        {"past the minimum", -45, 45, -70, true, -45},
        {"half a degree past the maximum", -45, 45, 45.5f, true, 45},
        {"half a degree inside the maximum", -45, 45, 44.5f, false, 44.5f},
        {"closer than the 0.9999 cosine: no limit", 10, 10.5f, 80, false, 80},
        {"a narrow arc of 5 degrees still limits", 10, 15, 80, true, 15},
        {"arc from -180 to 0 clamps positive Y", -180, 0, 60, true, 0},
        {"arc from -180 to 0 keeps negative Y", -180, 0, -60, false, -60},
    };
    for (const Case& c : cases) {
        const float a = c.dirAngle * cns::kToRad;
        JxMatrix44 m = JxMatrix44{{{std::cos(a), std::sin(a), 0, 0}, {-std::sin(a), std::cos(a), 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        EXPECT_EQ(ik.limitJoint(m, l, c.min, c.max, nullptr), c.limited) << c.name;
        EXPECT_NEAR(std::atan2(m.m[0][1], m.m[0][0]) * cns::kToDeg, c.resultAngle, 1e-3) << c.name;
    }
}

// The effector limit in an identity frame: the pitch is the angle below the XY plane
// (d.z = sin(-pitch)), the reach along the limited direction clamped to the distance range.
TEST_F(ConstraintIK, EffectorLimitCases) {
    uCnsIK ik;
    const JxMatrix44 l = JxMatrix44::identity();
    struct Case {
        const char* name;
        JxVector4 target;
        float distMin, distMax;
        JxVector4 expected;
    };
    // 45 degrees up pitched back to 30: the reach is the target's projection on that direction.
    const float c30 = std::cos(30.0f * cns::kToRad), s30 = 0.5f;
    const float k = 50.0f * c30 + 50.0f * s30;
    const Case cases[] = {
        {"flat, inside everything", {50, 0, 0, 0}, 0, 100, {50, 0, 0, 0}},
        {"pitched past the minimum", {50, 0, 50, 0}, 0, 100, {c30 * k, 0, s30 * k, 0}},
        {"pitched past the maximum", {50, 0, -50, 0}, 0, 100, {c30 * k, 0, -s30 * k, 0}},
        {"nearer than the minimum distance", {10, 0, 0, 0}, 20, 30, {20, 0, 0, 0}},
        {"farther than the maximum distance", {50, 0, 0, 0}, 20, 30, {30, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        JxMatrix44 m = JxMatrix44::identity();
        JxVector4 d = c.target, p = c.target;
        EXPECT_FALSE(ik.limitEffector(m, d, p, {0, 1, 0, 0}, nullptr, l, -30, 30, -180, 180, c.distMin, c.distMax))
            << c.name;
        EXPECT_NEAR(p.x, c.expected.x, 1e-3) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-3) << c.name;
        EXPECT_NEAR(p.z, c.expected.z, 1e-3) << c.name;
        EXPECT_NEAR(d.x, c.expected.x, 1e-3) << c.name;
        EXPECT_NEAR(d.z, c.expected.z, 1e-3) << c.name;
    }
}

TEST_F(ConstraintIK, GroundWithoutCollisionIsAMiss) {
    ASSERT_EQ(sCollision::getInstance(), nullptr);
    Leg leg({40, 45});
    leg.ik.mCollisionEnable = true;
    leg.ik.mHeelHeight = 5.0f;
    leg.ik.mHeelOffset = 0.0f;
    // The default ground level is far below: nothing is fitted.
    leg.ik.setEffectorPos({0, kHipY - 60, 10, 0});
    leg.model.updateWorldMatrix();
    EXPECT_EQ(leg.ik.getStatus() & (uCnsIK::kStatusGrounded | uCnsIK::kStatusInHeelBand), 0u);
    // A flat ground level just under the target: the probe's miss takes it as the ground.
    leg.ik.mGroundLevel = kHipY - 62;
    leg.model.updateWorldMatrix();
    EXPECT_TRUE(leg.ik.getStatus() & uCnsIK::kStatusInHeelBand);
    leg.ik.mGroundLevel = kHipY - 55;
    leg.model.updateWorldMatrix();
    EXPECT_TRUE(leg.ik.getStatus() & uCnsIK::kStatusGrounded);
    EXPECT_NEAR(leg.pos(2).y, kHipY - 55, 1e-3);
    // Touching, the effector sits the heel offset above the ground.
    leg.ik.mHeelOffset = 2.0f;
    leg.model.updateWorldMatrix();
    EXPECT_TRUE(leg.ik.getStatus() & uCnsIK::kStatusGrounded);
    EXPECT_NEAR(leg.pos(2).y, kHipY - 53, 1e-3);
}

TEST_F(ConstraintIK, FootFitHeelBandScalesWithTheRootAxisNotTheModel) {
    // The fit's heel band is the heel height times the root joint's Dir-axis length, which
    // is 1 without mUseScale whatever the model's own scale: a band above 0.1 blends toward
    // the ground and reports the turn (bit 8), one at or below 0.1 snaps without the bit.
    struct Case {
        float modelScale, heelHeight;
        bool turned;
    } cases[] = {
        {2.0f, 0.08f, false},  // band 0.08 (a model-scaled band would be 0.16)
        {0.5f, 0.15f, true},   // band 0.15 (a model-scaled band would be 0.075)
    };
    for (const Case& c : cases) {
        Leg leg({40, 45});
        leg.model.mScale = {c.modelScale, c.modelScale, c.modelScale, 0};
        leg.ik.mUseScale = false;
        leg.ik.mCollisionEnable = true;
        leg.ik.mHeelOffset = 0.0f;
        leg.ik.mHeelHeight = c.heelHeight;
        const float hip = kHipY * c.modelScale;
        // The ground level lies above the target: the probe's miss puts the foot on it.
        leg.ik.mGroundLevel = hip - 50.0f * c.modelScale;
        leg.ik.setEffectorPos({0, hip - 60.0f * c.modelScale, 10.0f * c.modelScale, 0});
        leg.model.updateWorldMatrix();
        ASSERT_TRUE(leg.ik.hasSolved()) << c.modelScale;
        ASSERT_EQ(leg.ik.getStatus() & (uCnsIK::kStatusGrounded | uCnsIK::kStatusInHeelBand),
                  uCnsIK::kStatusGrounded | uCnsIK::kStatusInHeelBand)
            << c.modelScale;
        EXPECT_EQ((leg.ik.getStatus() & uCnsIK::kStatusTurnedToGround) != 0, c.turned)
            << c.modelScale;
    }
}

TEST_F(ConstraintIK, ReapplyingTheHeldResourceKeepsItAlive) {
    // The constraint holds the only reference to its resource; applying that same resource
    // again (as the resource property's setter does with its getter's value) must not drop
    // the last reference before taking the new one.
    sResource* manager = sResource::getInstance();
    ASSERT_NE(manager, nullptr);
    cResource* r = manager->createNamed(&rCnsIK::DTI, "cns\\leg", 0, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->getRefCount(), 1);
    const uint64_t key = r->getID();
    Leg leg({40, 45});
    leg.ik.applyResource(r);
    ASSERT_EQ(r->getRefCount(), 2);
    r->release();
    leg.ik.applyResource(leg.ik.getResource());
    cResource* found = manager->find(key);
    ASSERT_EQ(found, r);
    // The constraint's one reference and the one find took.
    EXPECT_EQ(found->getRefCount(), 2);
    found->release();
    EXPECT_EQ(leg.ik.getResource(), r);
}

}  // namespace
