// The tiny IK constraint: chain counting and attaching, the side codes, random reachable
// targets for three- and four-joint chains checked with KDL's forward kinematics, the bend
// side, the solver's cases as one table, the flat-ground check and the blend modes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/collision/scroll/static_collision_file.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/model/constraint/cns_kdl_test_support.h"
#include "engine/model/constraint/cns_test_support.h"
#include "engine/model/constraint/cns_tiny_ik.h"
#include "engine/model/constraint/constraint_resources.h"

namespace {

constexpr float kTinyHipY = 200.0f;

struct TinyLeg {
    explicit TinyLeg(const std::vector<float>& b) : bones(b) {
        resource = base_model_test::loadModel(cns_test::legFile(bones, kTinyHipY));
        model.setModelResource(resource.get());
        model.setState(cUnit::kStateActive);
        for (size_t i = 0; i < 4; ++i) ik.mJointNo[i] = i <= bones.size() ? uint8_t(i + 1) : 255;
        ik.setAttr(1);
        ik.bindModel(&model);
    }
    ~TinyLeg() { ik.remove(); }
    float length() const {
        float s = 0;
        for (float b : bones) s += b;
        return s;
    }
    JxVector4 pos(uint32_t i) const {
        const JxMatrix44& m = model.getJoint(i + 1).mWorldMat;
        return {m.m[3][0], m.m[3][1], m.m[3][2], 0};
    }
    void solve(const JxVector4& t) {
        ik.mEffPos = {t.x, t.y, t.z, 0};
        model.updateWorldMatrix();
    }
    std::vector<float> bones;
    base_model_test::ModelRef resource;
    uModel model;
    uCnsTinyIK ik;
};

class ConstraintTinyIK : public ::testing::Test {
protected:
    base_model_test::ResourceScope resources;
};

TEST_F(ConstraintTinyIK, ChainCountsAndSideCodes) {
    struct Case {
        uint8_t no[4];
        bool attached;
        uint32_t attachedTo;
    };
    const Case cases[] = {
        {{1, 2, 255, 3}, false, 0},
        {{1, 2, 3, 255}, true, 3},
        {{1, 2, 3, 4}, true, 4},
        {{1, 77, 3, 4}, false, 0},
    };
    TinyLeg leg({40, 45, 15});
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) leg.ik.mJointNo[i] = c.no[i];
        EXPECT_EQ(leg.ik.update(), c.attached);
        EXPECT_EQ((leg.ik.getStatus() & uCnsTinyIK::kStatusAttached) != 0, c.attached);
        if (c.attached) {
            EXPECT_EQ(leg.ik.mpParentJnt, &leg.model.getJoint(c.attachedTo));
        }
        leg.model.updateWorldMatrix();
        leg.ik.calc(nullptr, &leg.model);
        EXPECT_EQ((leg.ik.getStatus() & uCnsTinyIK::kStatusSolved) != 0, c.attached);
    }
    const struct {
        uint32_t dir, up, code;
    } codes[] = {{6, 3, 1}, {2, 3, 5}, {2, 2, 0}, {2, 7, 1}, {1, 2, 7}, {3, 1, 6}, {0, 2, 0}, {7, 5, 6}};
    for (const auto& c : codes) EXPECT_EQ(uCnsTinyIK::axisPairCode(c.dir, c.up), c.code) << c.dir << " " << c.up;
    uCnsTinyIK fresh;
    EXPECT_EQ(fresh.getIKSideCode(), 1u);
    EXPECT_EQ(fresh.getFitSideCode(), 1u);
    EXPECT_EQ(fresh.getIKDir(), 6u);
    EXPECT_EQ(fresh.getFitUp(), 7u);
    EXPECT_EQ(fresh.getEffRotMode(), 1u);
    fresh.setIKDir(2);
    fresh.setIKUp(2);
    EXPECT_EQ(fresh.getIKSideCode(), 0u);
}

void tinyRandomTargets(TinyLeg& leg, bool otherSide, uint32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const size_t n = leg.bones.size();
    const float total = leg.length();
    leg.ik.setAttr(otherSide ? 0x5 : 0x1);
    const JxVector4 root = {0, kTinyHipY, 0, 0};
    uint32_t done = 0;
    while (done < count) {
        JxVector4 dir = {unit(rng), unit(rng), unit(rng), 0};
        const float l = cns::length3(dir);
        if (l < 0.1f || l > 1.0f) continue;
        dir = cns::mul(dir, 1.0f / l);
        // The bend normal is the root's X row (world X): targets along it have no bend plane.
        if (std::fabs(dir.x) > 0.95f) continue;
        const float lo = n == 2 ? std::fabs(leg.bones[0] - leg.bones[1]) + 0.05f * total : 0.45f * total;
        const float dist = lo + (0.98f * total - lo) * (unit(rng) * 0.5f + 0.5f);
        const JxVector4 t = cns::add(root, cns::mul(dir, dist));
        leg.solve(t);
        const KDL::Vector end = cns_test::kdlChainEnd(leg.model, leg.bones);
        ASSERT_LT((end - KDL::Vector(t.x, t.y, t.z)).Norm(), 1e-4 * total) << "case " << done << " joints " << n + 1;
        for (size_t b = 0; b < n; ++b) {
            const float got = cns::length3(cns::sub(leg.pos(uint32_t(b + 1)), leg.pos(uint32_t(b))));
            ASSERT_LT(std::fabs(got - leg.bones[b]) / leg.bones[b], 1e-5f) << "bone " << b << " case " << done;
        }
        if (n == 2) {
            // e = d x n with n the root's X row: the knee lies on +e, or -e with bit 2.
            const JxVector4 e = cns::normalise3(cns::cross(cns::sub(t, root), {1, 0, 0, 0}));
            const float side = cns::dot3(cns::sub(leg.pos(1), root), e);
            ASSERT_EQ(side > 0.0f, !otherSide) << "case " << done;
        }
        ++done;
    }
}

TEST_F(ConstraintTinyIK, ThreeJointsReachRandomTargetsAsKDLSees) {
    TinyLeg leg({40.0f, 45.0f});
    tinyRandomTargets(leg, false, 50000, 11);
    tinyRandomTargets(leg, true, 50000, 12);
}

TEST_F(ConstraintTinyIK, FourJointsReachRandomTargetsAsKDLSees) {
    TinyLeg leg({40.0f, 45.0f, 15.0f});
    tinyRandomTargets(leg, false, 50000, 13);
    tinyRandomTargets(leg, true, 50000, 14);
}

TEST_F(ConstraintTinyIK, SolverCases) {
    struct Case {
        const char* name;
        std::vector<float> bones;
        JxVector4 target;  // relative to the root
        JxVector4 p1, p2;  // expected, relative to the root
        uint32_t attr;
    };
    const float h = std::sqrt(75.0f);
    const Case cases[] = {
        {"out of reach, exactly", {10, 10}, {0, -20, 0, 0}, {0, -10, 0, 0}, {0, -20, 0, 0}, 1},
        {"out of reach, beyond", {10, 10}, {0, -25, 0, 0}, {0, -10, 0, 0}, {0, -20, 0, 0}, 1},
        {"out of reach by a little", {10, 10}, {0, -20.3f, 0, 0}, {0, -10, 0, 0}, {0, -20, 0, 0}, 1},
        {"too close folds behind the root", {10, 4}, {0, -5, 0, 0}, {0, 10, 0, 0}, {0, 6, 0, 0}, 1},
        {"as close as the bones differ: the flat triangle", {10, 4}, {0, -6, 0, 0}, {0, -10, 0, 0}, {0, -6, 0, 0}, 1},
        {"the triangle, bend normal X", {10, 10}, {0, -10, 0, 0}, {0, -5, h, 0}, {0, -10, 0, 0}, 1},
        {"the triangle, other side", {10, 10}, {0, -10, 0, 0}, {0, -5, -h, 0}, {0, -10, 0, 0}, 5},
    };
    for (const Case& c : cases) {
        TinyLeg leg(c.bones);
        leg.ik.setAttr(c.attr);
        const JxVector4 root = {0, kTinyHipY, 0, 0};
        leg.solve(cns::add(root, c.target));
        const JxVector4 p1 = cns::sub(leg.ik.getSolvedPos(1), root), p2 = cns::sub(leg.ik.getSolvedPos(2), root);
        EXPECT_NEAR(p1.x, c.p1.x, 1e-4) << c.name;
        EXPECT_NEAR(p1.y, c.p1.y, 1e-4) << c.name;
        EXPECT_NEAR(p1.z, c.p1.z, 1e-4) << c.name;
        EXPECT_NEAR(p2.y, c.p2.y, 1e-4) << c.name;
        EXPECT_NEAR(p2.z, c.p2.z, 1e-4) << c.name;
    }
    // Four joints aiming at their own straight animated end: the distance equals the chain's
    // length, which counts as out of reach: laid straight, the pull bit set.
    TinyLeg four({40, 45, 15});
    four.ik.setAttr(0);
    four.model.updateWorldMatrix();
    EXPECT_EQ(four.ik.getStatus() & (uCnsTinyIK::kStatusPushed | uCnsTinyIK::kStatusPulled), uCnsTinyIK::kStatusPulled);
    four.ik.setAttr(1);
    four.solve({0, kTinyHipY - 150, 0, 0});
    EXPECT_TRUE(four.ik.getStatus() & uCnsTinyIK::kStatusPulled);
    four.solve({0, kTinyHipY, 0, 0});
    EXPECT_TRUE(four.ik.getStatus() & uCnsTinyIK::kStatusPushed);
    // A bent four-joint chain aiming at its own animated end: the target is as far as the
    // animated end, so neither pushed nor pulled (both bits cleared from the frame before).
    TinyLeg bent({40, 45, 15});
    bent.ik.setAttr(1);
    bent.solve({0, kTinyHipY - 150, 0, 0});
    ASSERT_TRUE(bent.ik.getStatus() & uCnsTinyIK::kStatusPulled);
    bent.model.getJoint(2).mQuat = {std::sin(0.4f), 0.0f, 0.0f, std::cos(0.4f)};
    bent.ik.setAttr(0);
    bent.model.updateWorldMatrix();
    EXPECT_EQ(bent.ik.getStatus() & (uCnsTinyIK::kStatusPushed | uCnsTinyIK::kStatusPulled), 0u);
    EXPECT_LT(cns::length3(cns::sub(bent.pos(3), bent.pos(0))), 99.0f);
    // A side code of 0 solves nothing: the joints keep their animated places.
    TinyLeg none({10, 10});
    none.ik.setIKUp(6);
    none.solve({0, kTinyHipY - 10, 5, 0});
    EXPECT_NEAR(none.pos(2).y, kTinyHipY - 20, 1e-4);
    EXPECT_EQ(none.pos(2).z, 0.0f);
}

// Four joints: the end bone turned toward the target line when pulled, across it (toward e =
// d x X, or -e with bit 3) when pushed, by the excess over the resistance and never more than
// the whole arc; the ankle then placed by hand-derived geometry. Bones 40, 45, 15 hanging
// straight down, the bend normal world X, targets straight below the hip: d = (0, -dl, 0),
// e = +Z.
TEST_F(ConstraintTinyIK, ThreeBoneEndTurn) {
    struct Case {
        const char* name;
        uint32_t attr;
        float push, pull, knee;  // the animated knee's turn about X (half angle, radians)
        float dl;                // the target's distance below the hip
        JxVector4 ankle;         // mPos[2], relative to the root
    };
    // Pushed past 83.66 the ankle no longer fits on the 85 reach with the end bone across the
    // line: the last branch puts it at aa along d and h across, from the triangle 85, 15, 90.
    const float aa = (85.0f * 85.0f - 15.0f * 15.0f + 90.0f * 90.0f) / 180.0f;
    const float h = std::sqrt(85.0f * 85.0f - aa * aa);
    // Push 10 against a resistance of 0.5 x 100: a fifth of the quarter turn, 18 degrees; the
    // ankle is the target less the turned end bone 15 (0, -cos 18, sin 18).
    const float c18 = std::cos(float(M_PI) / 10), s18 = std::sin(float(M_PI) / 10);
    const Case cases[] = {
        {"pushed a fifth of the arc", 1, 0.5f, 1, 0, 90, {0, -90 + 15 * c18, -15 * s18, 0}},
        // Push 50 against a resistance of 0.25 x 100: twice the arc, clamped to the whole of it.
        {"pushed: the end bone along +e", 1, 0.25f, 1, 0, 50, {0, -50, -15, 0}},
        {"pushed, bit 3: along -e", 9, 0.25f, 1, 0, 50, {0, -50, 15, 0}},
        {"pushed, ankle out of reach", 1, 0.01f, 1, 0, 90, {0, -aa, -h, 0}},
        {"pushed, ankle out of reach, bit 3", 9, 0.01f, 1, 0, 90, {0, -aa, h, 0}},
        // A bent animated chain (hip to end about 92.4) asked to 99 of its 100: pulled, the
        // excess over a resistance of 0.5 x 7.6 more than the arc: the end bone on the line.
        {"pulled: the end bone along d", 1, 1, 0.5f, 0.4f, 99, {0, -84, 0, 0}},
    };
    for (const Case& c : cases) {
        TinyLeg leg({40, 45, 15});
        leg.ik.setAttr(c.attr);
        leg.ik.m3BonePushResist = c.push;
        leg.ik.m3BonePullResist = c.pull;
        leg.model.getJoint(2).mQuat = {std::sin(c.knee), 0.0f, 0.0f, std::cos(c.knee)};
        const JxVector4 root = {0, kTinyHipY, 0, 0};
        leg.solve(cns::add(root, {0, -c.dl, 0, 0}));
        const JxVector4 ankle = cns::sub(leg.ik.getSolvedPos(2), root);
        EXPECT_NEAR(ankle.x, c.ankle.x, 1e-2) << c.name;
        EXPECT_NEAR(ankle.y, c.ankle.y, 1e-2) << c.name;
        EXPECT_NEAR(ankle.z, c.ankle.z, 1e-2) << c.name;
        const JxVector4 end = cns::sub(leg.ik.getSolvedPos(3), root);
        EXPECT_NEAR(end.y, -c.dl, 1e-3) << c.name;
        EXPECT_NEAR(cns::length3(cns::sub(leg.ik.getSolvedPos(2), leg.ik.getSolvedPos(1))), 45.0f, 1e-2) << c.name;
        EXPECT_NEAR(cns::length3(cns::sub(leg.ik.getSolvedPos(1), root)), 40.0f, 1e-2) << c.name;
        const uint32_t bits = leg.ik.getStatus() & (uCnsTinyIK::kStatusPushed | uCnsTinyIK::kStatusPulled);
        EXPECT_EQ(bits, c.knee == 0 ? uCnsTinyIK::kStatusPushed : uCnsTinyIK::kStatusPulled) << c.name;
    }
}

TEST_F(ConstraintTinyIK, FlatGroundAndFit) {
    struct Case {
        float y;
        int32_t state;
        float liftedY;
    };
    const Case cases[] = {{5, 2, 10}, {10, 2, 10}, {15, 1, 15}, {20, 1, 20}, {25, 0, 25}};
    for (const Case& c : cases) {
        uCnsTinyIK ik;
        ik.mCollisionMode = 1;
        ik.mGroundLevel = 0;
        ik.mGroundOffset = 10;
        JxVector4 t = {0, c.y, 0, 0};
        EXPECT_EQ(int32_t(ik.checkGround(t)), c.state) << c.y;
        EXPECT_EQ(t.y, c.liftedY) << c.y;
    }
    // Without a collision instance the collision modes are a miss and change nothing.
    ASSERT_EQ(sCollision::getInstance(), nullptr);
    for (uint32_t mode : {0u, 2u, 3u}) {
        uCnsTinyIK ik;
        ik.mCollisionMode = mode;
        JxVector4 t = {0, 5, 0, 0};
        EXPECT_EQ(ik.checkGround(t), 0u);
        EXPECT_EQ(t.y, 5.0f);
    }
    // Touching ground with fit mode 1: the end joint's fit axis (+Y) lies along the normal.
    TinyLeg leg({40, 45});
    leg.ik.setAttr(0x301);
    leg.ik.mCollisionMode = 1;
    leg.ik.mGroundLevel = kTinyHipY - 80;
    leg.ik.mGroundOffset = 0;
    leg.solve({0, kTinyHipY - 82, 20, 0});
    EXPECT_EQ(leg.ik.getGroundState(), 2);
    EXPECT_EQ(leg.ik.mFitBlendRate, 1.0f);
    EXPECT_NEAR(leg.pos(2).y, kTinyHipY - 80, 1e-3);
    const JxMatrix44& end = leg.model.getJoint(3).mWorldMat;
    EXPECT_NEAR(end.m[1][1] / cns::rowLength(end, 1), 1.0f, 1e-5);
}

TEST_F(ConstraintTinyIK, FitThatKeepsTheEndOrOnlyMovesIt) {
    // The foot target 2 below the flat ground at hip - 80: lifted onto it, touching.
    const JxVector4 target = {0, kTinyHipY - 82, 20, 0};
    auto touching = [&](TinyLeg& leg, uint32_t attr) {
        leg.ik.setAttr(attr);
        leg.ik.mCollisionMode = 1;
        leg.ik.mGroundLevel = kTinyHipY - 80;
        leg.ik.mGroundOffset = 0;
        leg.solve(target);
        ASSERT_EQ(leg.ik.getGroundState(), 2);
    };
    // Ground check without the fit: the end joint on its solved place.
    TinyLeg plain({40, 45});
    touching(plain, 0x101);
    const JxMatrix44 unfitted = plain.model.getJoint(3).mWorldMat;
    EXPECT_NEAR(unfitted.m[3][1], kTinyHipY - 80, 1e-3);
    EXPECT_NEAR(unfitted.m[3][2], 20.0f, 1e-3);
    // Fit mode 0 with the stored rate 0 taken as set: the same end joint.
    TinyLeg still({40, 45});
    still.ik.setFitBlendMode(1);
    still.ik.mFitBlendRate = 0.0f;
    touching(still, 0x301);
    EXPECT_EQ(still.ik.mFitBlendRate, 0.0f);
    const JxMatrix44& e = still.model.getJoint(3).mWorldMat;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(e.m[r][c], unfitted.m[r][c], 1e-5f) << r << c;
    // Fit mode 0 at the stored rate 0: the same end joint too.
    TinyLeg aimedStill({40, 45});
    aimedStill.ik.setFitMode(0);
    aimedStill.ik.setFitBlendMode(1);
    aimedStill.ik.mFitBlendRate = 0.0f;
    touching(aimedStill, 0x301);
    const JxMatrix44& e0 = aimedStill.model.getJoint(3).mWorldMat;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(e0.m[r][c], unfitted.m[r][c], 1e-5f) << "fit mode 0 " << r << c;
    // Blend mode 1 scales the rate by the weight: a stored 2 at weight 0.5 is a rate of 1, the
    // whole fit: the end's fit axis (+Y) exactly along the ground normal.
    TinyLeg doubled({40, 45});
    doubled.ik.setFitMode(0);
    doubled.ik.setFitBlendMode(1);
    doubled.ik.mFitBlendRate = 2.0f;
    doubled.ik.mBlendWeight = 0.5f;
    touching(doubled, 0x301);
    const JxMatrix44& e2 = doubled.model.getJoint(3).mWorldMat;
    EXPECT_NEAR(e2.m[1][1] / cns::rowLength(e2, 1), 1.0f, 1e-6);
    EXPECT_LT(unfitted.m[1][1] / cns::rowLength(unfitted, 1), 1.0f - 1e-5f);  // not there unfitted
    // Fit mode 2 on flat ground (normal +Y) turns the animated end by no arc: at rate 1 the
    // end takes the animated rows (the rest pose's identity) on its solved place.
    TinyLeg animatedFit({40, 45});
    animatedFit.ik.setFitMode(2);
    touching(animatedFit, 0x301);
    const JxMatrix44& ea = animatedFit.model.getJoint(3).mWorldMat;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ea.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << "fit mode 2 " << r << c;
    EXPECT_NEAR(ea.m[3][1], kTinyHipY - 80, 1e-3);
    // Within the band the rate is 1 - height / band: 2 above the ground with a band of 8.
    TinyLeg near({40, 45});
    near.ik.setAttr(0x301);
    near.ik.mCollisionMode = 1;
    near.ik.mGroundLevel = kTinyHipY - 80;
    near.ik.mGroundOffset = 0;
    near.ik.mGroundBlendDist = 8;
    near.solve({0, kTinyHipY - 78, 20, 0});
    EXPECT_EQ(near.ik.getGroundState(), 1);
    EXPECT_EQ(near.ik.mFitBlendRate, 0.75f);
    // Fit mode 3 with the end rotation mode 0: the end joint keeps its animated matrix,
    // straight below the hip at the rest lengths, not the solved place.
    TinyLeg kept({40, 45});
    kept.ik.setFitMode(3);
    kept.ik.setEffRotMode(0);
    touching(kept, 0x301);
    const JxVector4 end = kept.pos(2);
    EXPECT_NEAR(end.x, 0.0f, 1e-4);
    EXPECT_NEAR(end.y, kTinyHipY - 85, 1e-4);
    EXPECT_NEAR(end.z, 0.0f, 1e-4);
    EXPECT_NEAR(kept.ik.getSolvedPos(2).z, 20.0f, 1e-3);
}

// The collision modes on the default data's test room (metres): the first step's top at 0.3
// over x -2..2, z 2..2.5.
TEST_F(ConstraintTinyIK, CollisionModesFindTheStep) {
#ifdef JX_TEST_DATA_DIR
    std::ifstream in(std::string(JX_TEST_DATA_DIR) + "/collision/test_room.sbc", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* room = new rCollision();
    ASSERT_TRUE(room->load(&stream));
    std::unique_ptr<sCollision> collision(sCollision::create());
    ASSERT_NE(collision, nullptr);
    ASSERT_NE(collision->registerSbc(room, 1, 0, 1, 0), 0xffffffffu);
    for (uint32_t mode : {0u, 2u, 3u}) {
        uCnsTinyIK ik;
        ik.mCollisionMode = mode;
        ik.mGroundOffset = 0.1f;
        ik.mGroundBlendDist = 0.1f;
        ik.mCheckGroundLengthUpper = 1.0f;
        ik.mCheckGroundLengthLower = 1.0f;
        ik.mCashRange = 3.0f;
        ik.mCashTargetJntNo = 255;
        // Sunk into the step: lifted onto it.
        JxVector4 t = {0.0f, 0.35f, 2.25f, 0.0f};
        EXPECT_EQ(ik.checkGround(t), 2u) << mode;
        EXPECT_NEAR(t.y, 0.4f, 1e-4) << mode;
        EXPECT_NEAR(ik.mGroundNormal.y, 1.0f, 1e-4) << mode;
        // A little above it: near, not moved; far above it: nothing.
        t = {0.0f, 0.45f, 2.25f, 0.0f};
        EXPECT_EQ(ik.checkGround(t), 1u) << mode;
        EXPECT_EQ(t.y, 0.45f) << mode;
        t = {0.0f, 0.9f, 2.25f, 0.0f};
        EXPECT_EQ(ik.checkGround(t), 0u) << mode;
        // A height of exactly the band is outside it: state 0.
        ik.mGroundOffset = 0.0f;
        ik.mGroundBlendDist = 1.0f;
        t = {0.0f, 0.45f, 2.25f, 0.0f};
        EXPECT_EQ(ik.checkGround(t), 1u) << mode;
        EXPECT_NEAR(ik.mGroundHeight, 0.15f, 1e-4) << mode;
        ik.mGroundBlendDist = ik.mGroundHeight;
        EXPECT_EQ(ik.checkGround(t), 0u) << mode;
        if (mode == 2) {
            EXPECT_NEAR(ik.mKeptHit.position.y, 0.3f, 1e-4);
        }
    }
    // The cache of mode 3 is filled on a miss and shared by a second unit.
    uCnsTinyIK owner, user;
    owner.mCollisionMode = user.mCollisionMode = 3;
    owner.mCashRange = 3.0f;
    user.mpCashShareIK = &owner;
    user.mGroundOffset = 0.1f;
    user.mCheckGroundLengthUpper = user.mCheckGroundLengthLower = 1.0f;
    JxVector4 t = {0.0f, 0.35f, 2.25f, 0.0f};
    EXPECT_EQ(user.checkGround(t), 2u);
    EXPECT_GT(owner.mCache.mCount, 0u);
    EXPECT_TRUE(owner.getStatus() & uCnsTinyIK::kStatusCacheRefreshed);
    // The refresh marks the unit that owns the cache; the sharing unit's check cleared its own
    // mark and nothing of its own was refreshed.
    EXPECT_FALSE(user.getStatus() & uCnsTinyIK::kStatusCacheRefreshed);
    collision->clearAll();
    collision.reset();
    room->release();
#endif
}

TEST_F(ConstraintTinyIK, BlendModes) {
    const JxVector4 target = {0, kTinyHipY - 60, 30, 0};
    TinyLeg full({40, 45});
    full.solve(target);
    const JxVector4 solvedEnd = full.pos(2);
    // Blend mode 1 at half weight: the target halfway between the animated end and the asked
    // one, reached fully.
    TinyLeg half({40, 45});
    half.ik.mBlendWeight = 0.5f;
    half.solve(target);
    const JxVector4 animated = {0, kTinyHipY - 85, 0, 0};
    const JxVector4 mid = cns::mul(cns::add(animated, target), 0.5f);
    EXPECT_NEAR(half.pos(2).y, mid.y, 1e-3);
    EXPECT_NEAR(half.pos(2).z, mid.z, 1e-3);
    // Blend mode 0 at half weight: each local rotation halfway to the solved one.
    TinyLeg local({40, 45});
    local.ik.setBlendMode(0);
    local.ik.mBlendWeight = 0.5f;
    local.solve(target);
    const JxVector4 e = local.pos(2);
    EXPECT_GT(e.z, 1.0f);
    EXPECT_LT(e.z, solvedEnd.z);
    // The local rotations go the weight's share of the way: less at 0.25 than at 0.75.
    TinyLeg quarter({40, 45}), threeQuarters({40, 45});
    for (TinyLeg* leg : {&quarter, &threeQuarters}) {
        leg->ik.setBlendMode(0);
        leg->ik.mBlendWeight = leg == &quarter ? 0.25f : 0.75f;
        leg->solve(target);
    }
    EXPECT_GT(quarter.pos(2).z, 1.0f);
    EXPECT_LT(quarter.pos(2).z, e.z);
    EXPECT_LT(e.z, threeQuarters.pos(2).z);
    EXPECT_LT(threeQuarters.pos(2).z, solvedEnd.z);
    // Weight 0 changes nothing.
    TinyLeg zero({40, 45});
    zero.ik.mBlendWeight = 0.0f;
    zero.solve(target);
    EXPECT_EQ(zero.pos(2).z, 0.0f);
}

// A model scale of 2: the bones twice as long, the posed joints' rows of length 2, the end
// on the target; with the end rotation mode 0 the end keeps its animated rows and only moves
// onto its solved place.
TEST_F(ConstraintTinyIK, ModelScaleLengthensTheBonesAndTheRows) {
    for (uint32_t effRot : {1u, 0u}) {
        TinyLeg leg({40, 45});
        leg.ik.setEffRotMode(effRot);
        leg.model.mScale = {2, 2, 2, 0};
        leg.model.updateLocalMatrix();
        leg.model.updateWorldMatrix();
        const JxVector4 root = leg.pos(0);
        ASSERT_NEAR(root.y, 2 * kTinyHipY, 1e-3);
        const JxMatrix44 animatedEnd = leg.model.getJoint(3).mWorldMat;
        const JxVector4 target = cns::add(root, {0, -100, 60, 0});
        leg.solve(target);
        EXPECT_NEAR(cns::length3(cns::sub(leg.pos(1), root)), 80.0f, 1e-3) << effRot;
        EXPECT_NEAR(leg.pos(2).y, target.y, 1e-3) << effRot;
        EXPECT_NEAR(leg.pos(2).z, target.z, 1e-3) << effRot;
        for (uint32_t j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(cns::rowLength(leg.model.getJoint(j + 1).mWorldMat, k), 2.0f, 1e-4) << effRot << j << k;
        const JxMatrix44& end = leg.model.getJoint(3).mWorldMat;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(cns::rowLength(end, k), 2.0f, 1e-4) << effRot << " end row " << k;
            if (effRot == 0) {
                for (int c = 0; c < 3; ++c) EXPECT_EQ(end.m[k][c], animatedEnd.m[k][c]) << "kept row " << k << c;
            }
        }
    }
}

TEST_F(ConstraintTinyIK, ResourceKeepsTheUnitsOwnFields) {
    TinyLeg leg({40, 45});
    leg.ik.mEffPos = {1, 2, 3, 0};
    leg.ik.mGroundLevel = 7;
    leg.ik.mFitBlendRate = 0.25f;
    auto* r = new rCnsTinyIK;
    r->mJointNo[0] = 1;
    r->mJointNo[1] = 2;
    r->mJointNo[2] = 3;
    r->mIKDir = 2;
    r->mIKUp = 3;
    r->mColParam.mGroup = 5;
    leg.ik.applyResource(r);
    EXPECT_EQ(leg.ik.getIKSideCode(), 5u);
    EXPECT_EQ(leg.ik.mColParam.mGroupMask, 5u);
    EXPECT_EQ(leg.ik.mEffPos.z, 3.0f);
    EXPECT_EQ(leg.ik.mGroundLevel, 7.0f);
    EXPECT_EQ(leg.ik.mFitBlendRate, 0.25f);
    EXPECT_EQ(leg.ik.mpParentJnt, &leg.model.getJoint(3));
    leg.ik.applyResource(nullptr);
    EXPECT_EQ(leg.ik.getResource(), r);
    leg.ik.setResource(nullptr);
    EXPECT_EQ(leg.ik.getResource(), nullptr);
    r->release();
}

// The "mpResource" property takes a tiny IK resource or null; a resource of another class is
// not read as one.
TEST_F(ConstraintTinyIK, ResourcePropertyTakesOnlyItsOwnClass) {
    TinyLeg leg({40, 45});
    ASSERT_EQ(leg.ik.mpParentJnt, &leg.model.getJoint(3));
    JxPropertyList list;
    leg.ik.registerProperties(&list);
    JxProperty* p = list.findPropertyByName("mpResource");
    ASSERT_NE(p, nullptr);
    using Setter = void (*)(void*, cResource*);
    const auto set = [&](cResource* r) { reinterpret_cast<Setter>(p->mSetter)(p->mpOwner, r); };
    const uint32_t settings =
        leg.ik.getAttr() | (leg.ik.getIKDir() << 12) | (leg.ik.getIKUp() << 15);
    auto* other = new rCnsLookAt;
    set(other);
    EXPECT_EQ(leg.ik.getResource(), nullptr);
    EXPECT_EQ(leg.ik.getAttr() | (leg.ik.getIKDir() << 12) | (leg.ik.getIKUp() << 15), settings);
    EXPECT_EQ(leg.ik.mJointNo[0], 1);
    EXPECT_EQ(leg.ik.mJointNo[3], 255);
    EXPECT_EQ(leg.ik.mpParentJnt, &leg.model.getJoint(3));
    auto* own = new rCnsTinyIK;
    own->mJointNo[0] = 0;
    own->mJointNo[1] = 1;
    own->mJointNo[2] = 2;
    own->mJointNo[3] = 255;
    set(own);
    EXPECT_EQ(leg.ik.getResource(), own);
    EXPECT_EQ(leg.ik.mpParentJnt, &leg.model.getJoint(2));
    // Null through the property releases the resource and detaches the unit.
    set(nullptr);
    EXPECT_EQ(leg.ik.getResource(), nullptr);
    EXPECT_EQ(leg.ik.mpParentJnt, nullptr);
    EXPECT_FALSE(leg.ik.getStatus() & uCnsTinyIK::kStatusAttached);
    own->release();
    other->release();
}

}  // namespace
