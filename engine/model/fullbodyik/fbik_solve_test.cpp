// The full-body IK solve: analytic fixtures on a target that is the standard skeleton itself
// (the preparation's rest matrices, effector targets and body frames, and its stop without a
// head; hips pull of an out-of-reach foot, the spine's share of the upper-body turn, the rigid mode,
// no iterations, the status bits, the limb end's resistance), and random target sets on the
// default figure (bones kept, reachable ends on their targets, the copies, the copy
// constraints switched off outside the hand-over).
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/model/fullbodyik/fbik_test_support.h"
#include "tests/support/eigen_svd_instances.h"

namespace {

using fbik_test::distance;
using fbik_test::posOf;
using fbik_test::Rig;

Eigen::Vector3d sv(const JxVector4& v) { return {v.x, v.y, v.z}; }
JxVector4 svJx(const Eigen::Vector3d& v) { return {float(v.x()), float(v.y()), float(v.z()), 0.0f}; }

// Solve space of a body frame: ((p - t) . r0, (p - t) . r1, (p - t) . r2).
Eigen::Vector3d svToSolve(const JxMatrix44& b, const JxVector4& p) {
    const Eigen::Vector3d d = sv(p) - Eigen::Vector3d(b.m[3][0], b.m[3][1], b.m[3][2]);
    Eigen::Vector3d o;
    for (int r = 0; r < 3; ++r) o[r] = d.x() * b.m[r][0] + d.y() * b.m[r][1] + d.z() * b.m[r][2];
    return o;
}

Eigen::Matrix3d svRot3(const JxMatrix44& m) {
    Eigen::Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m.m[i][j];
    return r;
}

struct IdentitySettingHolder {
    std::unique_ptr<rFullbodyIKSetting, base_model_test::ResourceRelease> setting = fbik_test::identitySetting();
};

// A rig on the skeleton itself with every effector off, no height limit and no collar turn.
struct HumanRig : IdentitySettingHolder, Rig {
    HumanRig() : IdentitySettingHolder(), Rig(datagen::fbikHumanModelFile(), setting.get()) {
        unit.mWaistHeightLimit = -1.0f;
        unit.mRCollarRotBlend = unit.mLCollarRotBlend = 0.0f;
        refreshTarget();
    }
    // Sets node i active with a target point (identity rotation) and a blend.
    void aim(uint32_t i, const JxVector4& p, float blend = 1.0f) {
        uFullbodyIKHuman2::Node& n = unit.node(i);
        n.mActive = true;
        n.mBlend = blend;
        n.mEff = JxMatrix44::identity();
        n.mEff.m[3][0] = p.x, n.mEff.m[3][1] = p.y, n.mEff.m[3][2] = p.z;
    }
    JxVector4 rest(uint32_t fbikJoint) { return posOf(target.findJoint(fbikJoint)->mWorldMat); }
};

class FbikSolve : public ::testing::Test {
protected:
    fbik_test::SkeletonScope scope;
};

TEST_F(FbikSolve, AnOutOfReachFootPullsTheHipsByATenthOfItsExcess) {
    const struct {
        uint32_t node;
        float blend, excess;
        JxVector4 dir;
        uint32_t bit;
    } cases[] = {{9, 1.0f, 10.0f, {0.3f, -1.0f, 0.2f, 0}, 0x4}, {9, 0.6f, 25.0f, {-0.5f, -1.0f, 0.4f, 0}, 0x4},
                 {12, 0.8f, 4.0f, {0.0f, -1.0f, -0.6f, 0}, 0x8}, {12, 1.0f, 40.0f, {0.7f, -0.2f, 0.7f, 0}, 0x8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        HumanRig rig;
        rig.unit.mIteration = 1;
        const uint32_t rootNo = c.node == 9 ? 30 : 40, endNo = c.node == 9 ? 32 : 42;
        const Eigen::Vector3d hip = sv(rig.rest(rootNo)), end = sv(rig.rest(endNo));
        const Eigen::Vector3d dir = sv(c.dir).normalized();
        const double reach = 90.0;
        // The blended end position lies reach + excess from the hip.
        const Eigen::Vector3d blended = hip + dir * (reach + c.excess);
        rig.aim(c.node, svJx(end + (blended - end) / c.blend), c.blend);
        rig.unit.prepareSolve();
        const Eigen::Vector3d before = sv(posOf(rig.unit.node(23).mWMat));
        rig.unit.solveBody();
        const Eigen::Vector3d moved = sv(posOf(rig.unit.mRootMat)) - before;
        const Eigen::Vector3d want = dir * (c.blend * 0.1 * c.excess);
        EXPECT_NEAR((moved - want).norm(), 0.0, 2e-3) << moved.transpose() << " / " << want.transpose();
        EXPECT_EQ(rig.unit.mState, c.bit);
        EXPECT_NEAR((sv(posOf(rig.unit.node(0).mWMat)) - sv(posOf(rig.unit.mRootMat))).norm(), 0.0, 1e-6);
    }
}

// The right hand far out of reach in the second iteration: the upper-body turn is the partial
// arc 0.4 of the way from the shoulder lever to the hand, and the spine shares it.
struct TurnFixture {
    HumanRig rig;
    Eigen::Quaterniond turn;
    JxMatrix44 localBefore[15];
    explicit TurnFixture(bool spine) {
        rig.unit.mIteration = 2;
        rig.unit.mUseSpineRot = spine;
        const Eigen::Vector3d shoulder = sv(rig.rest(11));
        rig.aim(3, svJx(shoulder + Eigen::Vector3d(-60, 150, 120)));
        rig.unit.prepareSolve();
        for (int k = 0; k < 15; ++k) localBefore[k] = rig.unit.mBodyLocalMat[k];
        const JxMatrix44 body = rig.unit.mBodyMat;
        const Eigen::Vector3d s = svToSolve(body, posOf(rig.unit.node(1).mWMat));
        const Eigen::Vector3d w0 = svToSolve(body, posOf(rig.unit.node(23).mWMat));
        const Eigen::Vector3d t = svToSolve(body, posOf(rig.unit.node(3).mEff));
        turn = Eigen::Quaterniond::Identity().slerp(0.4, Eigen::Quaterniond::FromTwoVectors(s - w0, t - s));
        rig.unit.solveBody();
    }
};

TEST_F(FbikSolve, TheSpineSharesTheUpperBodyTurn) {
    TurnFixture f(true);
    EXPECT_EQ(f.rig.unit.mState, 0x1u);
    const Eigen::AngleAxisd whole(f.turn);
    ASSERT_GT(whole.angle(), 0.2);
    // Segment k (spine k-1 to spine k) turns by these fractions of the whole turn.
    const double fractions[5] = {0.0, 0.4, 0.7, 0.9, 1.0};
    for (int k = 1; k < 5; ++k) {
        const Eigen::Vector3d before = sv(posOf(f.localBefore[6 + k])) - sv(posOf(f.localBefore[5 + k]));
        const Eigen::Vector3d after =
            sv(posOf(f.rig.unit.mBodyLocalMat[6 + k])) - sv(posOf(f.rig.unit.mBodyLocalMat[5 + k]));
        const Eigen::Vector3d want = Eigen::AngleAxisd(whole.angle() * fractions[k], whole.axis()) * before;
        EXPECT_NEAR((after - want).norm(), 0.0, 1e-3 * before.norm()) << "segment " << k;
        EXPECT_NEAR(after.norm(), before.norm(), 1e-4 * before.norm());
    }
    // The chest turns by the whole turn (rows: row vectors, so R_after = R_before x R(q)^T).
    const Eigen::Matrix3d chest = svRot3(f.rig.unit.mBodyLocalMat[1]);
    const Eigen::Matrix3d want = svRot3(f.localBefore[1]) * f.turn.toRotationMatrix().transpose();
    EXPECT_NEAR((chest - want).norm(), 0.0, 1e-3);
}

TEST_F(FbikSolve, TheRigidModeKeepsTheUpperBodysPlacement) {
    TurnFixture f(false);
    EXPECT_EQ(f.rig.unit.mState, 0x1u);
    // The chest and spine work matrices are left as they were in solve space.
    for (int k : {1, 6, 7, 8, 9, 10}) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(f.rig.unit.mBodyLocalMat[k].m[r][c], f.localBefore[k].m[r][c]) << k;
    }
    // Spine, upper pivot and chest nodes keep their placement relative to one another; the
    // whole group turned by the upper-body turn.
    const uFullbodyIKHuman2& u = f.rig.unit;
    const Eigen::Vector3d chest = sv(posOf(u.mNode[24].mWMat));
    for (uint32_t i : {17u, 18u, 19u, 20u, 21u, 22u}) {
        const Eigen::Vector3d before = sv(posOf(f.localBefore[i == 22 ? 4 : 6 + (i - 17)])) - sv(posOf(f.localBefore[1]));
        const Eigen::Vector3d after = sv(posOf(u.mNode[i].mWMat)) - chest;
        EXPECT_NEAR(after.norm(), before.norm(), 1e-3) << i;
        const Eigen::Matrix3d rel = svRot3(u.mNode[i].mWMat) * svRot3(u.mNode[24].mWMat).transpose();
        const Eigen::Matrix3d relBefore = svRot3(f.localBefore[i == 22 ? 4 : 6 + (i - 17)]) * svRot3(f.localBefore[1]).transpose();
        EXPECT_NEAR((rel - relBefore).norm(), 0.0, 1e-4) << i;
    }
}

JxMatrix44 svRows(const JxVector4& r0, const JxVector4& r1, const JxVector4& r2,
                  const JxVector4& r3) {
    JxMatrix44 m;
    const JxVector4* r[4] = {&r0, &r1, &r2, &r3};
    for (int i = 0; i < 4; ++i)
        m.m[i][0] = r[i]->x, m.m[i][1] = r[i]->y, m.m[i][2] = r[i]->z, m.m[i][3] = r[i]->w;
    return m;
}

void svExpectMat(const JxMatrix44& got, const JxMatrix44& want, float tol, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], tol) << what << " [" << r << "][" << c << "]";
}

Eigen::Matrix4d svMat4(const JxMatrix44& m) {
    Eigen::Matrix4d e;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) e(i, j) = m.m[i][j];
    return e;
}

// The preparation on the skeleton itself, with a scaled head, a turned right hand and three kinds
// of effector target: the rest matrices lose their scale, the look target lies 100 along the
// head's (unnormalised) z row, an inactive effector's target is its offset through its working
// matrix, an active one follows its target unit's own matrix (position only) or a joint of it
// (aligned: unit rows too), and the body frames and body-relative matrices come from the node
// positions as the body frame's rules give them.
TEST_F(FbikSolve, PreparationRefreshesEffectorsAndBuildsTheBodyFrames) {
    HumanRig rig;
    uFullbodyIKHuman2& u = rig.unit;
    const JxMatrix44 head = svRows({2, 0, 0, 0}, {0, 0, 2, 0}, {0, -2, 0, 0}, {1, 2, 3, 1});
    rig.target.findJoint(51)->mWorldMat = head;
    // The right hand at half scale: its rows are made unit rows too.
    rig.target.findJoint(13)->mWorldMat =
        svRows({0, 0.5f, 0, 0}, {-0.5f, 0, 0, 0}, {0, 0, 0.5f, 0}, {10, 20, 30, 1});
    const JxMatrix44 own = svRows({0, 0, 2, 0}, {0, 2, 0, 0}, {-2, 0, 0, 0}, {5, 6, 7, 1});
    rig.target.mWorldMatrix = own;
    // The lower trunk (node 23) turned a quarter about y against the body frame and moved off
    // the root (the lower-body frame stays on the root).
    JxMatrix44& lower = rig.target.findJoint(3)->mWorldMat;
    const JxVector4 lowerPos = {lower.m[3][0] + 4.0f, lower.m[3][1] - 6.0f, lower.m[3][2] + 2.0f, 0.0f};
    lower =
        svRows({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {lowerPos.x, lowerPos.y, lowerPos.z, 1});
    u.node(3).mEffOffset = {1, 2, 3, 0};
    // The followed effectors take their target's whole translation row (its 1 included).
    const JxMatrix44 kept = svRows({3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {9, 9, 9, 2});
    u.node(6).mActive = true;
    u.node(6).mpEffTgtModel = &rig.target;
    u.node(6).mEffTgtJntNo = uFullbodyIKHuman2::kNoJoint;
    u.node(6).mEff = kept;
    u.node(9).mActive = true;
    u.node(9).mpEffTgtModel = &rig.target;
    u.node(9).mEffTgtJntNo = 51;
    u.node(9).mEffTgtAlign = true;
    u.node(9).mEff = kept;
    u.prepareSolve();

    const JxMatrix44 headRest = svRows({1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 2, 3, 1});
    svExpectMat(u.node(13).mOrgMat, headRest, 1e-6f, "head rest matrix without scale");
    const JxMatrix44 look = svRows({2, 0, 0, 0}, {0, 0, 2, 0}, {0, -2, 0, 0}, {1, -198, 3, 1});
    svExpectMat(u.node(25).mOrgMat, look, 1e-6f, "look target");
    svExpectMat(u.node(25).mEff, look, 1e-6f, "inactive look target's effector");
    svExpectMat(u.node(3).mEff, svRows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {8, 21, 33, 1}),
                1e-5f, "inactive hand: offset through its working matrix");
    svExpectMat(u.node(6).mEff, svRows({3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {5, 6, 7, 1}),
                0.0f, "active hand on the unit's own matrix: position only");
    svExpectMat(u.node(9).mEff, headRest, 1e-6f, "active aligned foot on a joint");
    svExpectMat(u.node(26).mWMat, own, 0.0f, "model frame");
    svExpectMat(u.mWorldMatrix, own, 0.0f, "unit placement");

    // The body frame: Y from the hip midpoint to the shoulder midpoint, Z = up hint x Y with the up
    // hint from the right to the left shoulder, X = Y x Z, origin at the root.
    const Eigen::Vector3d s1 = sv(rig.rest(11)), s4 = sv(rig.rest(21));
    const Eigen::Vector3d sMid = (s1 + s4) * 0.5,
                          hMid = (sv(rig.rest(30)) + sv(rig.rest(40))) * 0.5;
    const Eigen::Vector3d y = (sMid - hMid).normalized(),
                          z = (s4 - s1).cross(sMid - hMid).normalized();
    const Eigen::Vector3d x = y.cross(z), o = sv(rig.rest(0));
    const JxMatrix44 body =
        svRows(svJx(x), svJx(y), svJx(z), {float(o.x()), float(o.y()), float(o.z()), 1.0f});
    svExpectMat(u.mBodyMat, body, 1e-4f, "body frame");
    svExpectMat(u.mRootMat, u.node(0).mOrgMat, 0.0f, "root matrix");
    const JxMatrix44& chest = u.node(24).mOrgMat;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(chest.m[r][c], u.mBodyMat.m[r][c]) << "chest row " << r;
    EXPECT_NEAR((sv(posOf(chest)) - sMid).norm(), 0.0, 1e-4);
    EXPECT_EQ(chest.m[3][3], 1.0f);
    const JxMatrix44& own2 = u.findJoint(2)->mWorldMat;
    svExpectMat(own2, chest, 0.0f, "own chest joint");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(u.mLowerBodyMat.m[r][c], u.node(23).mOrgMat.m[r][c]);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(u.mLowerBodyMat.m[3][c], u.node(0).mOrgMat.m[3][c]);

    // Body-relative matrices: node k's working matrix through the inverse of the body frame (node
    // 23's through that of the lower-body frame), then four identities.
    const uint32_t nodes[11] = {14, 24, 15, 16, 22, 23, 17, 18, 19, 20, 21};
    for (uint32_t k = 0; k < 11; ++k) {
        const JxMatrix44& frame = k == 5 ? u.mLowerBodyMat : u.mBodyMat;
        const Eigen::Matrix4d want = svMat4(u.node(nodes[k]).mWMat) * svMat4(frame).inverse();
        EXPECT_LT((svMat4(u.mBodyLocalMat[k]) - want).cwiseAbs().maxCoeff(), 1e-3) << "entry " << k;
    }
    // Node 23 against its own rows at the root: no turn, the offset from the root along them.
    const Eigen::Vector3d fromRoot = sv(lowerPos) - o;
    svExpectMat(u.mBodyLocalMat[5],
                svRows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                       {float(-fromRoot.z()), float(fromRoot.y()), float(fromRoot.x()), 1}),
                1e-4f, "lower trunk against the lower-body frame");
    for (uint32_t k = 11; k < 15; ++k)
        svExpectMat(u.mBodyLocalMat[k], JxMatrix44::identity(), 0.0f, "trailing identity");
}

// A head assignment that names no joint of the target: the nodes are gathered and nothing else
// of the preparation happens.
TEST_F(FbikSolve, PreparationWithoutAHeadStopsAfterGathering) {
    HumanRig rig;
    uFullbodyIKHuman2& u = rig.unit;
    ASSERT_EQ(rig.target.findJoint(200), nullptr);
    u.node(13).mJntNo = 200;
    const JxMatrix44 mark = svRows({7, 0, 0, 0}, {0, 7, 0, 0}, {0, 0, 7, 0}, {7, 7, 7, 1});
    u.mBodyMat = u.mRootMat = u.mLowerBodyMat = mark;
    u.node(25).mOrgMat = u.node(26).mWMat = mark;
    u.node(3).mEffOffset = {1, 2, 3, 0};
    uModel::Joint* hand = u.findJoint(13);
    ASSERT_NE(hand, nullptr);
    hand->mTrans = {123, 0, 0, 0};
    // An active left hand whose joint the target lacks falls back on the model frame's matrix
    // and keeps its effector target.
    const JxMatrix44 aimed = svRows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1});
    u.node(6).mActive = true;
    u.node(6).mJntNo = 200;
    u.node(6).mEff = aimed;
    u.prepareSolve();
    svExpectMat(u.node(6).mOrgMat, mark, 0.0f, "left hand on its fallback");
    svExpectMat(u.node(6).mEff, aimed, 0.0f, "active left hand keeps its target");
    svExpectMat(u.node(3).mOrgMat, rig.target.findJoint(13)->mWorldMat, 1e-5f, "hand gathered");
    svExpectMat(u.node(3).mEff, u.node(3).mOrgMat, 0.0f, "no effector refresh");
    svExpectMat(u.node(13).mOrgMat, u.node(14).mWMat, 0.0f, "the head falls back on the neck");
    for (const JxMatrix44* m :
         {&u.mBodyMat, &u.mRootMat, &u.mLowerBodyMat, &u.node(25).mOrgMat, &u.node(26).mWMat})
        svExpectMat(*m, mark, 0.0f, "left alone");
    EXPECT_EQ(hand->mTrans.x, 123.0f);
}

TEST_F(FbikSolve, NoIterationsLeaveTheSetUp) {
    HumanRig rig;
    rig.unit.mIteration = 0;
    rig.unit.mWaistHeightLimit = 500.0f;
    rig.aim(3, {-400, 300, 0, 0});
    rig.aim(9, {0, -300, 0, 0});
    rig.unit.prepareSolve();
    const JxVector4 pivot = posOf(rig.unit.node(23).mWMat);
    JxMatrix44 chest = rig.unit.node(24).mWMat;
    rig.unit.solveBody();
    EXPECT_EQ(rig.unit.mState, 0u);
    EXPECT_NEAR(distance(posOf(rig.unit.node(0).mWMat), pivot), 0.0f, 1e-4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rig.unit.node(24).mWMat.m[r][c], chest.m[r][c], 1e-4);
}

TEST_F(FbikSolve, StatusBitsSayWhatPulled) {
    const struct {
        const char* what;
        uint32_t iterations;
        float waist;
        std::function<void(HumanRig&)> aim;
        uint32_t bits;
    } cases[] = {
        {"nothing active", 4, 30.0f, [](HumanRig&) {}, 0},
        {"hand in reach", 4, -1.0f, [](HumanRig& r) { r.aim(3, {-50, 125, 10, 0}); }, 0},
        {"right hand far", 4, -1.0f, [](HumanRig& r) { r.aim(3, {-300, 150, 0, 0}); }, 0x1},
        {"right hand far, one iteration", 1, -1.0f, [](HumanRig& r) { r.aim(3, {-300, 150, 0, 0}); }, 0},
        {"left hand far", 4, -1.0f, [](HumanRig& r) { r.aim(6, {300, 150, 0, 0}); }, 0x2},
        {"right foot far", 4, -1.0f, [](HumanRig& r) { r.aim(9, {-9, -200, 0, 0}); }, 0x4},
        {"left foot far", 1, -1.0f, [](HumanRig& r) { r.aim(12, {9, -200, 0, 0}); }, 0x8},
        {"waist limit", 2, 100.0f, [](HumanRig&) {}, 0x10},
        {"hips held down", 30, 0.0f, [](HumanRig& r) { r.aim(0, {0, -150, 0, 0}); }, 0x10},
        {"all", 4, 300.0f,
         [](HumanRig& r) {
             r.aim(3, {-300, 150, 0, 0});
             r.aim(6, {300, 150, 0, 0});
             r.aim(9, {-9, -200, 0, 0});
             r.aim(12, {9, -200, 0, 0});
         },
         0x1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HumanRig rig;
        rig.unit.mIteration = c.iterations;
        rig.unit.mWaistHeightLimit = c.waist;
        c.aim(rig);
        rig.unit.prepareSolve();
        rig.unit.solveBody();
        EXPECT_EQ(rig.unit.mState, c.bits);
    }
}

TEST_F(FbikSolve, ResistanceShortensTheReachOfABentLimb) {
    // The right knee bent by 60 degrees: rest span 2 x 45 x cos 30 = 77.94, full length 90.
    const double span = 90.0 * std::cos(M_PI / 6.0);
    const struct {
        float resist;
        double distance;
        double reach;
    } cases[] = {{0.0f, 120.0, 90.0}, {1.0f, 120.0, span}, {0.5f, 120.0, 90.0},
                 {0.0f, 85.0, 90.0},  {1.0f, 85.0, span},  {0.5f, 85.0, span + (85.0 - span) * 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.resist) + " at " + std::to_string(c.distance));
        HumanRig rig;
        const double half = M_PI / 6.0;
        rig.target.findJoint(31)->mQuat = {float(std::sin(half)), 0.0f, 0.0f, float(std::cos(half))};
        rig.refreshTarget();
        rig.unit.mIteration = 1;
        const Eigen::Vector3d hip = sv(rig.rest(30));
        rig.aim(9, svJx(hip + Eigen::Vector3d(0, -c.distance, 0)));
        rig.unit.node(9).mResist = c.resist;
        rig.unit.prepareSolve();
        ASSERT_NEAR(distance(posOf(rig.unit.node(9).mOrgMat), posOf(rig.unit.node(7).mOrgMat)), span, 1e-3);
        const Eigen::Vector3d before = sv(posOf(rig.unit.node(23).mWMat));
        rig.unit.solveBody();
        const double moved = (sv(posOf(rig.unit.mRootMat)) - before).norm();
        EXPECT_NEAR(moved, 0.1 * std::max(0.0, c.distance - c.reach), 2e-3);
    }
}

// A bent limb's reach never falls below its rest span: a right foot aimed 50 below its hip (inside
// the 77.94 span of the bent knee) at resistance 0.5 would have a reach of 63.97, but keeps 77.94;
// the hips target, 20 above, drags the hips away from the foot over 30 iterations (to 19.15
// above) without the foot ever pulling them back.
TEST_F(FbikSolve, ABentLimbAimedInsideItsSpanKeepsItsSpanAsReach) {
    HumanRig rig;
    const double half = M_PI / 6.0;
    rig.target.findJoint(31)->mQuat = {float(std::sin(half)), 0.0f, 0.0f, float(std::cos(half))};
    rig.refreshTarget();
    rig.unit.mIteration = 30;
    const Eigen::Vector3d hip = sv(rig.rest(30)), pivot = sv(rig.rest(3));
    rig.aim(9, svJx(hip + Eigen::Vector3d(0, -50, 0)));
    rig.unit.node(9).mResist = 0.5f;
    rig.aim(0, svJx(pivot + Eigen::Vector3d(0, 20, 0)));
    rig.unit.prepareSolve();
    const Eigen::Vector3d before = sv(posOf(rig.unit.node(23).mWMat));
    ASSERT_NEAR((before - pivot).norm(), 0.0, 1e-4);
    rig.unit.solveBody();
    EXPECT_EQ(rig.unit.mState, 0u);
    const Eigen::Vector3d moved = sv(posOf(rig.unit.mRootMat)) - before;
    EXPECT_NEAR((moved - Eigen::Vector3d(0, 20.0 * (1.0 - std::pow(0.9, 30)), 0)).norm(), 0.0, 2e-3) << moved.transpose();
}

float fbikCosDeg(float degrees) {
    return std::cos(degrees * 3.14159265f / 180.0f);
}
float fbikSinDeg(float degrees) {
    return std::sin(degrees * 3.14159265f / 180.0f);
}

// The main solve alone on a bare unit whose body frame is the identity (solve space is world
// space): every node starts as the identity at the origin.
void fbikPlaceNode(uFullbodyIKHuman2::Node& n, float x, float y, float z) {
    n.mEff = n.mWMat = n.mOrgMat = JxMatrix44::identity();
    n.mEff.m[3][0] = n.mWMat.m[3][0] = n.mOrgMat.m[3][0] = x;
    n.mEff.m[3][1] = n.mWMat.m[3][1] = n.mOrgMat.m[3][1] = y;
    n.mEff.m[3][2] = n.mWMat.m[3][2] = n.mOrgMat.m[3][2] = z;
}

// The effector blend, with no iteration after it: the hand's target point is moved against its
// offset in the target's own axes, the rotation goes half way through the quaternions and is
// renormalised, the position half way; a node that is no hand or foot ignores its offset; blend 0
// keeps the position and only makes the rotation part a rotation again.
TEST(FbikSolveBody, EffectorBlendMovesTargetsByTheirOffsetAndBlendsHalfWay) {
    uFullbodyIKHuman2 unit;
    unit.mIteration = 0;
    // Right hand: target a quarter turn about z (x onto y) at (10, 0, 0), offset 1 along its x.
    uFullbodyIKHuman2::Node& hand = unit.node(3);
    hand.mEff = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    hand.mEffOffset = {1, 0, 0, 0};
    hand.mBlend = 0.5f;
    // Right forearm: the same offset, which it ignores.
    uFullbodyIKHuman2::Node& forearm = unit.node(2);
    forearm.mEff.m[3][0] = 4.0f;
    forearm.mEffOffset = {1, 0, 0, 0};
    forearm.mBlend = 0.25f;
    // Node 26: axes twice as long, a stray homogeneous column, blend 0.
    uFullbodyIKHuman2::Node& frame = unit.node(26);
    frame.mWMat = JxMatrix44{{{2, 0, 0, 0.5f}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}};
    frame.mEff.m[3][0] = 50.0f;
    frame.mBlend = 0.0f;
    // Right foot: a target whose x row carries 0.25 in its homogeneous column, offset 2 along x,
    // blend 1: the point (-2, 0, 0, 1) through it is (8, 0, 0, 0.5), divided by 0.5.
    uFullbodyIKHuman2::Node& foot = unit.node(9);
    foot.mEff = JxMatrix44{{{1, 0, 0, 0.25f}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    foot.mEffOffset = {2, 0, 0, 0};
    unit.solveBody();

    // The target point: (10, 0, 0) - 1 x row 0 (0, 1, 0) = (10, -1, 0); half way from the origin.
    // The rotation: half way from the identity to (0, 0, sin 45, cos 45), renormalised: a turn
    // of 45 degrees about z.
    const float c45 = 0.70710678f;
    const JxMatrix44 handWant{
        {{c45, c45, 0, 0}, {-c45, c45, 0, 0}, {0, 0, 1, 0}, {5, -0.5f, 0, 1}}};
    const JxMatrix44 forearmWant{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};
    const JxMatrix44 frameWant{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    const JxMatrix44 footWant{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {16, 0, 0, 1}}};
    const struct {
        const char* name;
        const JxMatrix44& got;
        const JxMatrix44& want;
    } cases[] = {{"hand", hand.mWMat, handWant},
                 {"forearm", forearm.mWMat, forearmWant},
                 {"frame", frame.mWMat, frameWant},
                 {"foot", foot.mWMat, footWant}};
    for (const auto& c : cases)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(c.got.m[r][k], c.want.m[r][k], 1e-5f) << c.name << r << k;
    EXPECT_EQ(unit.mState, 0u);
}

// The first iteration turns the collars toward the hands instead of pulling the body: the
// collar's turn is the part of the shortest arc from the rest hand direction to the target that
// the limit of its direction gives (front or back for a turn about y, up or down about z, with
// the left side's signs mirrored), and a mixed turn takes the limits in proportion to |y| and |z|.
// The left collar's rotation blend is half the right's, so it turns half as far.
TEST(FbikSolveBody, TheFirstIterationTurnsEachCollarByItsLimit) {
    const float third = 1.0f / 3.0f;
    const struct {
        const char* name;
        JxVector4 rightTarget, leftTarget;
        JxVector4 rightRow0, leftRow0;  // the collars' x rows after the solve
    } cases[] = {
        // Forward (+z): right about +y by front (1/3 of 90), left about -y by front (1/3 of 45).
        {"front",
         {-10, 0, 20, 0},
         {10, 0, 20, 0},
         {0.8660254f, 0, -0.5f, 0},
         {fbikCosDeg(15), 0, fbikSinDeg(15), 0}},
        // Back (-z): right about -y by back (0.2 of 90), left about +y by back (0.2 of 45).
        {"back",
         {-10, 0, -20, 0},
         {10, 0, -20, 0},
         {0.9510565f, 0, 0.3090170f, 0},
         {fbikCosDeg(9), 0, -fbikSinDeg(9), 0}},
        // Up (+y): right about -z by up (0.5 of 90), left about +z by up (0.5 of 45).
        {"up",
         {-10, 20, 0, 0},
         {10, 20, 0, 0},
         {fbikCosDeg(45), -fbikSinDeg(45), 0, 0},
         {fbikCosDeg(22.5f), fbikSinDeg(22.5f), 0, 0}},
        // Down (-y): right about +z by down (0.25 of 90), left about -z by down (0.25 of 45).
        {"down",
         {-10, -20, 0, 0},
         {10, -20, 0, 0},
         {fbikCosDeg(22.5f), fbikSinDeg(22.5f), 0, 0},
         {fbikCosDeg(11.25f), -fbikSinDeg(11.25f), 0, 0}},
        // Up and forward: the arc's y and z parts are equal, so the turn is (front + up) / 2 =
        // 0.41667 of the 90-degree arc about (0, 1, -1) / sqrt 2 (right) or of its half about
        // (0, -1, 1) / sqrt 2 (left); x turns onto (cos a, -sin a / sqrt 2, -sin a / sqrt 2) and
        // its mirror.
        {"mixed",
         {-10, 20, 20, 0},
         {10, 20, 20, 0},
         {fbikCosDeg(37.5f), -fbikSinDeg(37.5f) * 0.70710678f, -fbikSinDeg(37.5f) * 0.70710678f, 0},
         {fbikCosDeg(18.75f), fbikSinDeg(18.75f) * 0.70710678f, fbikSinDeg(18.75f) * 0.70710678f, 0}},
    };
    for (const auto& tc : cases) {
        uFullbodyIKHuman2 unit;
        unit.mIteration = 1;
        unit.mUseSpineRot = false;
        unit.mWaistHeightLimit = -1.0f;
        unit.mRCollarRotBlend = 1.0f;
        unit.mLCollarRotBlend = 0.5f;
        unit.mRCollarUpBlend = unit.mLCollarUpBlend = 0.5f;
        unit.mRCollarDownBlend = unit.mLCollarDownBlend = 0.25f;
        unit.mRCollarFrontBlend = unit.mLCollarFrontBlend = third;
        unit.mRCollarBackBlend = unit.mLCollarBackBlend = 0.2f;
        fbikPlaceNode(unit.node(1), -10, 0, 0);  // shoulders
        fbikPlaceNode(unit.node(4), 10, 0, 0);
        fbikPlaceNode(unit.node(15), -3, 0, 0);  // collars
        fbikPlaceNode(unit.node(16), 3, 0, 0);
        for (uint32_t side = 0; side < 2; ++side) {
            uFullbodyIKHuman2::Node& hand = unit.node(side == 0 ? 3 : 6);
            const JxVector4& t = side == 0 ? tc.rightTarget : tc.leftTarget;
            fbikPlaceNode(hand, side == 0 ? -30.0f : 30.0f, 0, 0);  // the rest hand, straight out
            hand.mEff.m[3][0] = t.x, hand.mEff.m[3][1] = t.y, hand.mEff.m[3][2] = t.z;
            hand.mActive = true;
        }
        unit.solveBody();
        EXPECT_EQ(unit.mState, 0u) << tc.name;
        const struct {
            const uFullbodyIKHuman2::Node& collar;
            const JxVector4& want;
            float x;
        } sides[] = {{unit.node(15), tc.rightRow0, -3.0f}, {unit.node(16), tc.leftRow0, 3.0f}};
        for (const auto& sd : sides) {
            // The partial arcs are approximations (about 1e-4 each).
            EXPECT_NEAR(sd.collar.mWMat.m[0][0], sd.want.x, 2e-3f) << tc.name;
            EXPECT_NEAR(sd.collar.mWMat.m[0][1], sd.want.y, 2e-3f) << tc.name;
            EXPECT_NEAR(sd.collar.mWMat.m[0][2], sd.want.z, 2e-3f) << tc.name;
            EXPECT_NEAR(sd.collar.mWMat.m[3][0], sd.x, 1e-5f) << tc.name;
            EXPECT_NEAR(sd.collar.mWMat.m[3][1], 0.0f, 1e-5f) << tc.name;
        }
    }
}

// The arms pull from the second iteration on, in the rigid mode on a bare unit: a hand out of
// reach by the fraction r of its reach (at most 1) turns the upper body by 0.4 r and the lower
// body by 0.3 x 0.4 r of the arc from its shoulder lever to the target, and pulls the hips point
// by 0.3 of its excess along the pull. Both hands turn from the same hips point, and a hand
// exactly at full reach pulls nothing.
// The upper and lower pivots' X rows after a solve (the partial arcs are approximations, about
// 1e-4 each), and both pivots' frames carried to the solved hips.
void expectPivots(uFullbodyIKHuman2& unit, const JxVector4& upperRow0, const JxVector4& lowerRow0,
                  const JxVector4& hipsPoint, const char* name) {
    const struct {
        const char* what;
        const JxMatrix44& got;
        const JxVector4& row0;
    } nodes[] = {{"upper pivot", unit.node(22).mWMat, upperRow0}, {"lower pivot", unit.node(23).mWMat, lowerRow0}};
    for (const auto& n : nodes) {
        EXPECT_NEAR(n.got.m[0][0], n.row0.x, 2e-3f) << name << ' ' << n.what;
        EXPECT_NEAR(n.got.m[0][1], n.row0.y, 2e-3f) << name << ' ' << n.what;
        EXPECT_NEAR(n.got.m[0][2], n.row0.z, 2e-3f) << name << ' ' << n.what;
        EXPECT_NEAR(distance(posOf(n.got), hipsPoint), 0.0f, 1e-4f) << name << ' ' << n.what;
    }
}

TEST(FbikSolveBody, HandsOutOfReachTurnTheBodyFromTheSecondIteration) {
    const struct {
        const char* name;
        JxVector4 rightTarget, leftTarget;  // w 0: the hand stays inactive
        JxVector4 upperRow0, lowerRow0, hipsPoint;
        uint32_t state;
    } cases[] = {
        // Lever (-10, 0, 0), pull (0, -90, 0): a quarter turn about +z; reach 60, excess 30,
        // r = 0.5: 18 and 5.4 degrees; the hips point moves by 0.3 x 30 / 90 x (0, -90, 0).
        {"right hand",
         {-10, -90, 0, 1},
         {0, 0, 0, 0},
         {fbikCosDeg(18), fbikSinDeg(18), 0, 0},
         {fbikCosDeg(5.4f), fbikSinDeg(5.4f), 0, 0},
         {0, -9, 0, 0},
         0x1},
        // Pull (0, -150, 0): excess 90, r capped at 1: 36 and 10.8 degrees, the hips 0.3 x 90 down.
        {"right hand far",
         {-10, -150, 0, 1},
         {0, 0, 0, 0},
         {fbikCosDeg(36), fbikSinDeg(36), 0, 0},
         {fbikCosDeg(10.8f), fbikSinDeg(10.8f), 0, 0},
         {0, -27, 0, 0},
         0x1},
        // Lever (10, 0, 0): a quarter turn about -z.
        {"left hand",
         {0, 0, 0, 0},
         {10, -90, 0, 1},
         {fbikCosDeg(18), -fbikSinDeg(18), 0, 0},
         {fbikCosDeg(5.4f), -fbikSinDeg(5.4f), 0, 0},
         {0, -9, 0, 0},
         0x2},
        // Both: the turns cancel, the pulls add up.
        {"both hands", {-10, -90, 0, 1}, {10, -90, 0, 1}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, -18, 0, 0}, 0x3},
        // The right hand's target 60 (its full length) out from the shoulder: no pull.
        {"right hand at full reach", {-70, 0, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const auto& tc : cases) {
        uFullbodyIKHuman2 unit;
        unit.mIteration = 2;
        unit.mUseSpineRot = false;
        unit.mWaistHeightLimit = -1.0f;
        unit.mRCollarRotBlend = unit.mLCollarRotBlend = 0.0f;
        // The arms stretch out along x from shoulders 10 either side of the hips point.
        for (uint32_t side = 0; side < 2; ++side) {
            const float s = side == 0 ? -1.0f : 1.0f;
            for (uint32_t j = 0; j < 3; ++j) fbikPlaceNode(unit.node(1 + 3 * side + j), s * (10.0f + 30.0f * j), 0, 0);
            const JxVector4& t = side == 0 ? tc.rightTarget : tc.leftTarget;
            if (t.w == 0.0f) continue;
            uFullbodyIKHuman2::Node& hand = unit.node(3 + 3 * side);
            hand.mActive = true;
            hand.mEff.m[3][0] = t.x, hand.mEff.m[3][1] = t.y, hand.mEff.m[3][2] = t.z;
        }
        unit.solveBody();
        EXPECT_EQ(unit.mState, tc.state) << tc.name;
        expectPivots(unit, tc.upperRow0, tc.lowerRow0, tc.hipsPoint, tc.name);
        EXPECT_NEAR(distance(posOf(unit.mRootMat), tc.hipsPoint), 0.0f, 1e-4f) << tc.name;
    }
}

// One iteration on a bare unit in the rigid mode, so that the upper total turns the upper
// pivot's node and the lower total the lower pivot's: a right foot far out of reach turns the
// upper body by 0.2 and the lower body by 0.1 of the arc from its hip lever to the target, a
// left foot the other way round; either pulls the hips point by a tenth of its excess; the hips
// target drags the hips point by a tenth of the way times its blend; the height limit lifts it to
// the feet's mean height plus the limit. Both feet turn from the same hips point (the left foot's
// lever is not taken from the hips the right foot has already pulled), and a foot exactly at full
// reach pulls nothing.
TEST(FbikSolveBody, LegsTurnTheBodyWithMirroredRatesAndTheHipsAreDraggedAndHeld) {
    const struct {
        const char* name;
        bool right, left, hips;
        float waist;
        JxVector4 upperRow0, lowerRow0, hipsPoint;
        uint32_t state;
        float footY = -200.0f;  // the active feet's target height
        float hipsBlend = 1.0f;
        float leftFootRestY = -90.0f;
    } cases[] = {
        // Lever (-9, 0, 0), pull (0, -200, 0): a quarter turn about +z; reach 90, excess 110,
        // r = 1; the hips point moves by 0.1 x 110 / 200 x (0, -200, 0).
        {"right foot",
         true,
         false,
         false,
         -1.0f,
         {fbikCosDeg(18), fbikSinDeg(18), 0, 0},
         {fbikCosDeg(9), fbikSinDeg(9), 0, 0},
         {0, -11, 0, 0},
         0x4},
        // Lever (9, 0, 0): a quarter turn about -z, the rates traded.
        {"left foot",
         false,
         true,
         false,
         -1.0f,
         {fbikCosDeg(9), -fbikSinDeg(9), 0, 0},
         {fbikCosDeg(18), -fbikSinDeg(18), 0, 0},
         {0, -11, 0, 0},
         0x8},
        // Both feet: upper 0.2 about +z and 0.1 about -z, lower 0.1 about +z and 0.2 about -z;
        // two pulls of (0, -11, 0).
        {"both feet",
         true,
         true,
         false,
         -1.0f,
         {fbikCosDeg(9), fbikSinDeg(9), 0, 0},
         {fbikCosDeg(9), -fbikSinDeg(9), 0, 0},
         {0, -22, 0, 0},
         0xc},
        // The right foot's target exactly 90 (its full length) below its hip: no pull.
        {"right foot at full reach", true, false, false, -1.0f, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, -90.0f},
        // Hips target (0, 0, 30): 0.1 of the way.
        {"hips", false, false, true, -1.0f, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 3, 0}, 0},
        // Blend 0.5: the hips node's target is blended to (0, 0, 15), then 0.5 x 0.1 of the way.
        {"hips at half blend", false, false, true, -1.0f, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0.75f, 0}, 0, -200.0f,
         0.5f},
        // Feet at -90, limit 100: the hips point is held at 10.
        {"limit", false, false, false, 100.0f, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 10, 0, 0}, 0x10},
        // Feet at -90 and -70: their mean -80, so the hips point is held at 20.
        {"limit over uneven feet", false, false, false, 100.0f, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 20, 0, 0}, 0x10,
         -200.0f, 1.0f, -70.0f},
    };
    for (const auto& tc : cases) {
        uFullbodyIKHuman2 unit;
        unit.mIteration = 1;
        unit.mUseSpineRot = false;
        unit.mWaistHeightLimit = tc.waist;
        // The legs hang straight down from hip points 9 either side of the hips point.
        const float legs[2][3][3] = {{{-9, 0, 0}, {-9, -45, 0}, {-9, -90, 0}},
                                     {{9, 0, 0}, {9, -45, 0}, {9, tc.leftFootRestY, 0}}};
        for (uint32_t side = 0; side < 2; ++side)
            for (uint32_t j = 0; j < 3; ++j)
                fbikPlaceNode(unit.node(7 + 3 * side + j), legs[side][j][0], legs[side][j][1],
                              legs[side][j][2]);
        if (tc.right) {
            unit.node(9).mActive = true;
            unit.node(9).mEff.m[3][1] = tc.footY;
        }
        if (tc.left) {
            unit.node(12).mActive = true;
            unit.node(12).mEff.m[3][1] = tc.footY;
        }
        if (tc.hips) {
            unit.node(0).mActive = true;
            unit.node(0).mBlend = tc.hipsBlend;
            unit.node(0).mEff.m[3][2] = 30.0f;
        }
        unit.solveBody();
        EXPECT_EQ(unit.mState, tc.state) << tc.name;
        expectPivots(unit, tc.upperRow0, tc.lowerRow0, tc.hipsPoint, tc.name);
        EXPECT_NEAR(distance(posOf(unit.node(0).mWMat), tc.hipsPoint), 0.0f, 1e-4f) << tc.name;
        EXPECT_NEAR(distance(posOf(unit.mRootMat), tc.hipsPoint), 0.0f, 1e-4f) << tc.name;
    }
}

// In the rigid mode the upper-body turn swings the shoulders, collars and chest about the upper
// pivot: with the pivot 20 above the hips point, a right foot out of reach (an upper turn of 18
// degrees about +z, the hips pulled by (0, -11, 0)) turns each collar point about (0, 20, 0),
// carries it with the hips, and the turned body frame on the solved hips places it.
TEST(FbikSolveBody, TheRigidModeSwingsTheCollarsAboutTheUpperPivot) {
    uFullbodyIKHuman2 unit;
    unit.mIteration = 1;
    unit.mUseSpineRot = false;
    unit.mWaistHeightLimit = -1.0f;
    const float legs[3][3] = {{-9, 0, 0}, {-9, -45, 0}, {-9, -90, 0}};
    for (uint32_t j = 0; j < 3; ++j) fbikPlaceNode(unit.node(7 + j), legs[j][0], legs[j][1], legs[j][2]);
    unit.node(9).mActive = true;
    unit.node(9).mEff.m[3][1] = -200.0f;
    fbikPlaceNode(unit.node(22), 0, 20, 0);
    fbikPlaceNode(unit.node(15), -3, 10, 0);
    fbikPlaceNode(unit.node(16), 3, 10, 0);
    unit.solveBody();
    EXPECT_EQ(unit.mState, 0x4u);
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(18.0 * M_PI / 180.0, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const Eigen::Vector3d pivot(0, 20, 0), hips(0, -11, 0);
    const struct {
        uint32_t node;
        Eigen::Vector3d rest;
    } collars[] = {{15, {-3, 10, 0}}, {16, {3, 10, 0}}};
    for (const auto& c : collars) {
        const Eigen::Vector3d swung = pivot + turn * (c.rest - pivot) + hips;
        const Eigen::Vector3d want = turn * swung + hips;
        // The partial arcs are approximations (about 1e-4 each).
        EXPECT_NEAR((sv(posOf(unit.node(c.node).mWMat)) - want).norm(), 0.0, 5e-3) << c.node;
        EXPECT_NEAR(unit.node(c.node).mWMat.m[0][0], fbikCosDeg(18), 2e-3f) << c.node;
        EXPECT_NEAR(unit.node(c.node).mWMat.m[0][1], fbikSinDeg(18), 2e-3f) << c.node;
    }
}

// The look-at target turns the upper and lower body about the vertical by their look-at rates:
// with the body frame turned a quarter about z (its y axis along world -x), the world-vertical
// flattening drops the solve-space x of both levers, the solve-space flattening their y. Rigid
// mode, so the upper total shows in the upper pivot's node and the lower total in the lower's.
TEST(FbikSolveBody, TheLookAtTurnsTheBodyAboutTheFlattenedVertical) {
    const float c45 = 0.70710678f;
    const float phi = 0.5f * std::atan2(100.0f, 30.0f), psi = 0.25f * std::atan2(100.0f, 30.0f);
    const struct {
        const char* name;
        bool world;
        JxVector4 upperRow0, upperRow1, lowerRow0, lowerRow1;
    } cases[] = {
        // Levers (0, 0, 100) and (0, 100, 0): a quarter turn about solve -x; 0.5 and 0.25 of it.
        {"world vertical",
         true,
         {0, 1, 0, 0},
         {-c45, 0, -c45, 0},
         {0.9238795f, 0, 0.3826834f, 0},
         {0, 1, 0, 0}},
        // Levers (30, 0, 100) and (30, 0, 0): a turn about solve +y by atan2(100, 30).
        {"solve y",
         false,
         {0, std::cos(phi), -std::sin(phi), 0},
         {-1, 0, 0, 0},
         {1, 0, 0, 0},
         {0, std::cos(psi), -std::sin(psi), 0}},
    };
    for (const auto& tc : cases) {
        uFullbodyIKHuman2 unit;
        unit.mIteration = 1;
        unit.mUseSpineRot = false;
        unit.mWaistHeightLimit = -1.0f;
        unit.mLookAtWorldCoordRot = tc.world;
        unit.mUpperBodyLookAtRate = 0.5f;
        unit.mLowerBodyLookAtRate = 0.25f;
        // Body frame: x onto world y, y onto world -x, origin (0, 7, 0).
        unit.mBodyMat = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 7, 0, 1}}};
        // The lower-body frame on the same origin, as the preparation places it.
        unit.mLowerBodyMat.m[3][1] = 7.0f;
        fbikPlaceNode(unit.node(23), 0, 7, 0);  // the hips point at the solve-space origin
        // The look target: resting at solve (30, 0, 100), aimed at solve (30, 100, 0).
        uFullbodyIKHuman2::Node& look = unit.node(25);
        fbikPlaceNode(look, 0, 37, 100);
        look.mEff.m[3][0] = -100.0f, look.mEff.m[3][2] = 0.0f;
        look.mActive = true;
        unit.solveBody();
        EXPECT_EQ(unit.mState, 0u) << tc.name;
        const struct {
            const char* what;
            const JxMatrix44& got;
            const JxVector4 &row0, &row1;
        } nodes[] = {{"upper pivot", unit.node(22).mWMat, tc.upperRow0, tc.upperRow1},
                     {"lower pivot", unit.node(23).mWMat, tc.lowerRow0, tc.lowerRow1}};
        for (const auto& n : nodes) {
            const JxVector4* want[2] = {&n.row0, &n.row1};
            for (int r = 0; r < 2; ++r) {
                // The partial arcs are approximations (about 1e-4 each).
                EXPECT_NEAR(n.got.m[r][0], want[r]->x, 2e-3f) << tc.name << ' ' << n.what << r;
                EXPECT_NEAR(n.got.m[r][1], want[r]->y, 2e-3f) << tc.name << ' ' << n.what << r;
                EXPECT_NEAR(n.got.m[r][2], want[r]->z, 2e-3f) << tc.name << ' ' << n.what << r;
            }
            // Nothing pulled the hips: both frames sit on the body origin.
            EXPECT_NEAR(distance(posOf(n.got), {0, 7, 0, 0}), 0.0f, 1e-4f)
                << tc.name << ' ' << n.what;
        }
    }
}

// The spine mode's posing: a look-at turn of 36 degrees about y (0.4 of a quarter arc) with the
// upper share and spine joint 1 (assigned) weighted 1 : 1, spine joint 0 switched off. The chest
// and the collars turn by the whole applied turn (the collar's point, already turned about the
// top spine point in the loop, turns once more with the chest group about the origin); the body
// frame, and so the upper pivot, turns by the upper share; spine joint 0 by the upper share
// alone, joints 1 to 4 by the upper share and joint 1's share; the lower body stays.
TEST(FbikSolveBody, TheSpineModeSpreadsTheTurnOverTheChestSpineAndBodyFrame) {
    uFullbodyIKHuman2 unit;
    unit.mIteration = 1;
    unit.mWaistHeightLimit = -1.0f;
    unit.mUpperBodyLookAtRate = 0.4f;
    unit.mLowerBodyLookAtRate = 0.0f;
    unit.mSpineUpperRotRate = 1.0f;
    unit.mSpine0RotRate = 0.0f;
    unit.mSpine1RotRate = 1.0f;
    unit.mSpine2RotRate = unit.mSpine3RotRate = unit.mSpine4RotRate = 0.0f;
    unit.node(18).mAssigned = true;
    fbikPlaceNode(unit.node(15), -3, 10, 0);  // right collar
    fbikPlaceNode(unit.node(16), 3, 10, 0);   // left collar
    uFullbodyIKHuman2::Node& look = unit.node(25);
    fbikPlaceNode(look, 0, 0, 100);
    look.mEff.m[3][0] = 100.0f, look.mEff.m[3][2] = 0.0f;
    look.mActive = true;
    unit.solveBody();

    const struct {
        uint32_t node;
        float degrees;  // about +y: the x row is (cos, 0, -sin)
    } turns[] = {{24, 36}, {15, 36}, {16, 36}, {22, 18}, {17, 18}, {18, 36},
                 {19, 36}, {20, 36}, {21, 36}, {23, 0}};
    for (const auto& t : turns) {
        const JxMatrix44& m = unit.node(t.node).mWMat;
        // The partial arcs are approximations (about 1e-4 each).
        EXPECT_NEAR(m.m[0][0], fbikCosDeg(t.degrees), 2e-3f) << t.node;
        EXPECT_NEAR(m.m[0][1], 0.0f, 2e-3f) << t.node;
        EXPECT_NEAR(m.m[0][2], -fbikSinDeg(t.degrees), 2e-3f) << t.node;
        EXPECT_NEAR(m.m[1][1], 1.0f, 2e-3f) << t.node;
    }
    // (-3, 10, 0) turned by 36 degrees twice about the vertical through the origin.
    const JxVector4 collar = {-3.0f * fbikCosDeg(72), 10.0f, 3.0f * fbikSinDeg(72), 0.0f};
    EXPECT_NEAR(distance(posOf(unit.node(15).mWMat), collar), 0.0f, 5e-3f);
    const JxVector4 leftCollar = {3.0f * fbikCosDeg(72), 10.0f, -3.0f * fbikSinDeg(72), 0.0f};
    EXPECT_NEAR(distance(posOf(unit.node(16).mWMat), leftCollar), 0.0f, 5e-3f);
    EXPECT_NEAR(distance(posOf(unit.node(24).mWMat), {0, 0, 0, 0}), 0.0f, 1e-5f);
    EXPECT_EQ(unit.mState, 0u);
}

// The hand-off on the default figure: each trunk joint of the unit's own skeleton takes its node's
// solved matrix made a rotation again (the collars its rotation only), every node other than the
// look target then reads its joint back; the limb ends' matrix constraints take their node's
// rotate flag and blend, the look-at the head's look-at rate while the look target is active.
TEST(FbikSolveBody, TheHandOffGivesTheTrunkItsSolvedMatricesAndTheEndsTheirSettings) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    uFullbodyIKHuman2& u = rig.unit;
    const struct {
        uint32_t node;
        bool rotate;
        float blend;
        JxVector4 target;
    } ends[] = {{3, false, 0.7f, {-160, 190, 60, 0}},
                {6, true, 0.4f, {90, 120, 30, 0}},
                {9, true, 1.0f, {-20, 5, 10, 0}},
                {12, false, 0.6f, {15, 8, -5, 0}}};
    for (const auto& e : ends) {
        uFullbodyIKHuman2::Node& n = u.node(e.node);
        n.mActive = true;
        n.mRotate = e.rotate;
        n.mBlend = e.blend;
        n.mEff = JxMatrix44::identity();
        n.mEff.m[3][0] = e.target.x, n.mEff.m[3][1] = e.target.y, n.mEff.m[3][2] = e.target.z;
    }
    u.node(25).mActive = true;
    u.node(25).mEff.m[3][0] = 150.0f, u.node(25).mEff.m[3][1] = 160.0f, u.node(25).mEff.m[3][2] = 200.0f;
    u.mHeadLookAtRate = 0.25f;
    rig.refreshTarget();
    u.prepareSolve();
    u.solveBody();
    JxMatrix44 solved[uFullbodyIKHuman2::kNodeCount];
    for (uint32_t i = 0; i < uFullbodyIKHuman2::kNodeCount; ++i) solved[i] = u.node(i).mWMat;
    u.applySolution();

    const struct {
        uint32_t node, joint;
        bool position;
    } trunk[] = {{24, 2, true},  {0, 0, true},   {22, 1, true},   {23, 3, true},  {17, 60, true}, {18, 61, true},
                 {19, 62, true}, {20, 63, true}, {21, 64, true}, {15, 10, false}, {16, 20, false}};
    for (const auto& t : trunk) {
        const uModel::Joint* j = u.findJoint(t.joint);
        ASSERT_NE(j, nullptr) << t.joint;
        for (int r = 0; r < 3; ++r) {
            const float* a = solved[t.node].m[r];
            const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            ASSERT_GT(l, 0.5f);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(j->mWorldMat.m[r][c], a[c] / l, 1e-4f) << "joint " << t.joint << " row " << r;
        }
        if (t.position) {
            EXPECT_NEAR(distance(posOf(j->mWorldMat), posOf(solved[t.node])), 0.0f, 1e-3f) << t.joint;
        }
    }
    // The collars did turn in the solve (their rows are not the rest rows).
    EXPECT_GT(std::fabs(solved[15].m[0][1] - u.node(15).mOrgMat.m[0][1]) + std::fabs(solved[15].m[0][2] - u.node(15).mOrgMat.m[0][2]), 1e-3f);
    for (uint32_t i = 0; i < uFullbodyIKHuman2::kNodeCount; ++i) {
        const uModel::Joint* j = i == 25 ? nullptr : u.findJoint(uFullbodyIKHuman2::fbikJointOfNode(i));
        const JxMatrix44& want = j ? j->mWorldMat : solved[i];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(u.node(i).mWMat.m[r][c], want.m[r][c]) << "node " << i;
    }
    const uint32_t endCns[4] = {9, 10, 11, 12};
    for (uint32_t k = 0; k < 4; ++k) {
        const uCnsMatrix& m = u.matrixConstraint(endCns[k]);
        EXPECT_EQ(m.mApplyRot, ends[k].rotate ? 1 : 0) << ends[k].node;
        EXPECT_EQ(m.mBlend, ends[k].blend) << ends[k].node;
        EXPECT_EQ(m.mBlendSpeed, 1.0f);
        EXPECT_TRUE(m.mEnable);
    }
    EXPECT_TRUE(u.lookAt().mEnable);
    EXPECT_EQ(u.lookAt().mBlend, 0.25f);
    EXPECT_EQ(u.lookAt().mBlendSpeed, 1.0f);
    u.node(25).mActive = false;
    u.applySolution();
    EXPECT_FALSE(u.lookAt().mEnable);
}

TEST(FbikRandom, TargetSetsKeepBonesReachTargetsAndCopyExactly) {
    fbik_test::SkeletonScope scope;
    auto setting = fbik_test::figureSetting();
    Rig rig(datagen::figureModelFile(false), setting.get());
    // One joint of the figure carries scale, which its copy keeps.
    rig.target.findJoint(13)->mScale = {1.5f, 1.5f, 1.5f, 0.0f};
    rig.refreshTarget();
    uModel& t = rig.target;
    const uint32_t n = t.getJointNum();
    std::vector<float> bone(n, 0.0f);
    for (uint32_t j = 0; j < n; ++j)
        if (uModel::Joint* p = t.getJoint(j).getParent())
            bone[j] = distance(posOf(t.getJoint(j).mWorldMat), posOf(p->mWorldMat));
    std::vector<float> rowLength(3 * n);
    for (uint32_t j = 0; j < n; ++j)
        for (int r = 0; r < 3; ++r) {
            const float* row = t.getJoint(j).mWorldMat.m[r];
            rowLength[3 * j + r] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
        }
    const JxMatrix44 restHand = t.findJoint(23)->mWorldMat;
    std::vector<JxMatrix44> restPose(256, JxMatrix44::identity());
    for (uint32_t j = 0; j < n; ++j) restPose[t.getJoint(j).mNo] = t.getJoint(j).mWorldMat;
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> unit01(0.0f, 1.0f), sym(-1.0f, 1.0f);
    auto direction = [&]() {
        for (;;) {
            const Eigen::Vector3d v(sym(rng), sym(rng), sym(rng));
            if (v.norm() > 0.2 && v.norm() < 1.0) return Eigen::Vector3d(v.normalized());
        }
    };
    // Effector nodes, the target joint of their limb's root and end, their limb length.
    struct Limb {
        uint32_t node, root, end;
        float length;
    };
    const Limb limbs[4] = {{3, 21, 23, 53.0f}, {6, 11, 13, 53.0f}, {9, 40, 42, 83.0f}, {12, 30, 32, 83.0f}};
    uint32_t reached = 0, copies = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        SCOPED_TRACE(trial);
        for (const Limb& l : limbs) {
            uFullbodyIKHuman2::Node& node = rig.unit.node(l.node);
            node.mActive = unit01(rng) < 0.7f;
            node.mBlend = 1.0f;
            node.mRotate = unit01(rng) < 0.5f;
            // Targets about the rest pose: the target's joints hold the last solve.
            const Eigen::Vector3d root = sv(posOf(restPose[l.root]));
            const Eigen::Vector3d p = root + direction() * (l.length * (0.2 + 1.2 * unit01(rng)));
            node.mEff = JxMatrix44::identity();
            node.mEff.m[3][0] = float(p.x()), node.mEff.m[3][1] = float(p.y()), node.mEff.m[3][2] = float(p.z());
        }
        uFullbodyIKHuman2::Node& hips = rig.unit.node(0);
        hips.mActive = unit01(rng) < 0.3f;
        hips.mEff = restPose[0];
        hips.mEff.m[3][1] -= 20.0f * unit01(rng);
        uFullbodyIKHuman2::Node& look = rig.unit.node(25);
        look.mActive = unit01(rng) < 0.5f;
        look.mEff = JxMatrix44::identity();
        look.mEff.m[3][0] = 200.0f * sym(rng), look.mEff.m[3][1] = 160.0f, look.mEff.m[3][2] = 200.0f;
        rig.frame();
        // Bones kept.
        for (uint32_t j = 0; j < n; ++j) {
            uModel::Joint* p = t.getJoint(j).getParent();
            if (!p) continue;
            const float d = distance(posOf(t.getJoint(j).mWorldMat), posOf(p->mWorldMat));
            // The collars sit on the chest, whose turn is the solve's running total taken without
            // renormalising (as the solve keeps it); every other bone is kept to 1e-4.
            const uint8_t no = t.getJoint(j).mNo;
            const float tolerance = (no == 10 || no == 20) ? 1e-3f : 1e-4f;
            ASSERT_NEAR(d, bone[j], tolerance * std::max(1.0f, bone[j])) << "joint " << int(no);
        }
        // Reachable ends on their targets (hand and foot offsets taken off in the effector's axes).
        for (const Limb& l : limbs) {
            const uFullbodyIKHuman2::Node& node = rig.unit.node(l.node);
            if (!node.mActive) continue;
            const JxVector4 goal = {node.mEff.m[3][0] - node.mEffOffset.x, node.mEff.m[3][1] - node.mEffOffset.y,
                                    node.mEff.m[3][2] - node.mEffOffset.z, 0.0f};
            const float fromRoot = distance(goal, posOf(t.findJoint(l.root)->mWorldMat));
            if (fromRoot > 0.97f * l.length || fromRoot < 0.3f * l.length) continue;
            ++reached;
            ASSERT_LT(distance(posOf(t.findJoint(l.end)->mWorldMat), goal), 1e-3f * l.length) << "limb end " << l.end;
        }
        // Copies: own joint's rows times the target's row lengths.
        for (uint32_t i = 0; i < uFullbodyIKHuman2::kAssignCount; ++i) {
            const uFullbodyIKHuman2::Node& node = rig.unit.node(i);
            if (!node.mAssigned) continue;
            const uModel::Joint* own = rig.unit.findJoint(node.mFBIKJntNo);
            uModel::Joint* tj = t.findJoint(node.mJntNo);
            ASSERT_TRUE(own && tj);
            const uint32_t index = uint32_t(tj - &t.getJoint(0));
            // The copy puts the source row's direction at the row length the target joint had
            // when its update reached it (its own length: the parents' copies carry no scale).
            for (int r = 0; r < 3; ++r) {
                const float* a = tj->mWorldMat.m[r];
                const float* b = own->mWorldMat.m[r];
                const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
                const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3]);
                ASSERT_NEAR(la, rowLength[3 * index + r], 3e-3f * rowLength[3 * index + r]);
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(a[c] / la, b[c] / lb, 1e-6f);
            }
            for (int c = 0; c < 4; ++c) ASSERT_EQ(tj->mWorldMat.m[3][c], own->mWorldMat.m[3][c]);
            ++copies;
        }
        for (uint32_t i = 0; i < uFullbodyIKHuman2::kNodeCount; ++i) ASSERT_FALSE(rig.unit.copyConstraint(i).mEnable);
        for (uint32_t j = 0; j < n; ++j) ASSERT_TRUE(fbik_test::finite(t.getJoint(j).mWorldMat));
    }
    EXPECT_GT(reached, 1000u);
    EXPECT_GT(copies, 10000u);
    EXPECT_NEAR(rowLength[3 * uint32_t(t.findJoint(13) - &t.getJoint(0))], 1.5f, 1e-5);
    // Outside the hand-over the target's own update gives its own pose.
    rig.refreshTarget();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.findJoint(23)->mWorldMat.m[r][c], restHand.m[r][c]);
}

}  // namespace
