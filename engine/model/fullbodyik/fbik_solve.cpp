// The full-body IK unit's three solve stages: preparation (nodes from the target's pose, the
// effector targets, the body frames), the main trunk solve (effector blend, set-up, the
// iterations of pulls and body updates, posing the work matrices, write-back to the nodes) and
// the hand-off to the constraints on the unit's own skeleton.
#include <cmath>

#include "engine/model/direction_matrix.h"
#include "engine/model/fullbodyik/fbik_unit.h"

namespace {

// Carries one IK pass over the shared nodes, in which mOrgMat holds the gathered pose, mEff the
// target and mWMat the working result. prepareSolve must run first, because solveBody reads the
// body frames and the body-relative matrices it builds. solveBody moves points and turns in the
// space of the body frame, then writes the trunk nodes back in world space. applySolution hands
// those to the constraints and reads the posed skeleton back into the nodes. Matrices act on row
// vectors, with the translation in row 3.
constexpr float kSolveRowEps = 1.1920929e-7f;

using Vec = JxVector4;
using Mat = JxMatrix44;

// The vector helpers return w as 0, so a caller that needs a point's w has to save it around the
// call, as the body update in solveBody does.
Vec sAdd(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
Vec sSub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
Vec sMul(const Vec& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
float sLen(const Vec& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec sPos(const Mat& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }
void sSetPos(Mat& m, const Vec& p) {
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}

// With row vectors the left factor acts first: a point goes through a, then through b.
Mat sMulM(const Mat& a, const Mat& b) {
    Mat o;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            o.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return o;
}

// Transposes the rotation part and projects the negated translation onto the rows. This is an
// inverse only while rows 0 to 2 are orthonormal and column 3 is (0, 0, 0, 1); scaled rows would
// give a wrong result.
Mat sRigidInverse(const Mat& m) {
    Mat o = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) o.m[r][c] = m.m[c][r];
    for (int c = 0; c < 3; ++c) o.m[3][c] = -(m.m[3][0] * m.m[c][0] + m.m[3][1] * m.m[c][1] + m.m[3][2] * m.m[c][2]);
    return o;
}

// The rotation matrix of q as it is (not normalised).
Mat sQuatMat(const Vec& q) {
    // The layout is for row vectors: a quarter turn about z, (0, 0, sin 45, cos 45), gives the x
    // row (0, 1, 0). A q that is not of unit length brings scale and skew into the rows.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Mat{{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
                {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0},
                {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0},
                {0, 0, 0, 1}}};
}

// Hamilton product a x b.
Vec sQMul(const Vec& a, const Vec& b) {
    // The right factor turns first, so a newer turn is accumulated by putting it on the left of
    // the running one.
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// The homogeneous transform of a point: (p x M) / w', 0 when w' is 0.
Vec sThrough(const Vec& p, const Mat& m) {
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    const float f = w == 0.0f ? 0.0f : 1.0f / w;
    return {(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0]) * f,
            (p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1]) * f,
            (p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]) * f, 0.0f};
}

// Rows 0-2 divided by their four-component lengths (rows at or below 2^-23 kept).
void sNormaliseRows(Mat& m) {
    for (int r = 0; r < 3; ++r) {
        const float l = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                                  m.m[r][3] * m.m[r][3]);
        // Without this test a zero row would be divided by zero and spread NaN through everything
        // built on the matrix.
        if (l > kSolveRowEps && std::isfinite(l))
            for (int c = 0; c < 4; ++c) m.m[r][c] /= l;
    }
}

constexpr Vec kIdentityQuat = {0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

// --- preparation ------------------------------------------------------------------------------

void uFullbodyIKHuman2::gatherNode(uint32_t i, uint32_t f) {
    Node& n = mNode[i];
    // Only the low byte of the number picks the joint. A null result, for whatever reason, takes
    // the fallback branch below.
    const uModel::Joint* src = n.mAssigned && mpTargetModel ? mpTargetModel->findJoint(n.mJntNo & 0xff) : nullptr;
    if (!src) {
        // Unassigned, or an assignment the target no longer has: the fallback's matrix. An
        // inactive node's effector follows it too, so that the effector blend does not pull the
        // node onto a stale target (the identity at the origin for a node never assigned).
        n.mOrgMat = mNode[f].mWMat;
        n.mWMat = n.mOrgMat;
        if (!n.mActive) n.mEff = n.mOrgMat;
    } else {
        Mat m = src->mWorldMat;
        sNormaliseRows(m);
        n.mOrgMat = m;
        n.mWMat = m;
        if (!n.mActive) n.mEff = m;
    }
    // The unit's own joint starts from the same matrix as the node; nodes without an own joint are
    // passed over.
    if (uModel::Joint* own = ownJoint(n.mFBIKJntNo)) own->mWorldMat = n.mWMat;
}

void uFullbodyIKHuman2::updateEffector(Node& node) {
    // An inactive effector is put at its offset carried through the working matrix: offset (1, 2,
    // 3) with rows (0, 1, 0), (-1, 0, 0), (0, 0, 1) at (10, 20, 30) gives (8, 21, 33). Only the
    // position is written. solveBody takes the offset off again for hands and feet, so such an end
    // is blended toward where it already is.
    if (!node.mActive) {
        const Vec o = {node.mEffOffset.x, node.mEffOffset.y, node.mEffOffset.z, 0.0f};
        const Mat& w = node.mWMat;
        float p[4];
        for (int c = 0; c < 4; ++c) p[c] = o.x * w.m[0][c] + o.y * w.m[1][c] + o.z * w.m[2][c] + w.m[3][c];
        if (p[3] == 0.0f) {
            sSetPos(node.mEff, {0, 0, 0, 0});
        } else {
            sSetPos(node.mEff, {p[0] / p[3], p[1] / p[3], p[2] / p[3], 0.0f});
        }
        return;
    }
    uModel* target = node.mpEffTgtModel;
    // With no unit to follow, an active effector keeps the matrix that was set on it.
    if (!target) return;
    const uint32_t state = target->getState();
    if (state != kStateBorn && state != kStateActive) {
        // An ending follower is let go of; the target stays where it was.
        node.mpEffTgtModel = nullptr;
        return;
    }
    const Mat* s = nullptr;
    if (node.mEffTgtJntNo == kNoJoint) {
        s = &target->mWorldMatrix;
    } else if (const uModel::Joint* j = target->findJoint(node.mEffTgtJntNo & 0xff)) {
        s = &j->mWorldMat;
    }
    // A joint number the followed unit does not have leaves the effector as it was, and the link
    // to the unit stays.
    if (!s) return;
    // The rows are normalised so that a scaled joint does not hand its scale to the effector.
    // Without alignment only the translation row follows, and the effector keeps its own axes.
    if (node.mEffTgtAlign) {
        Mat m = *s;
        sNormaliseRows(m);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) node.mEff.m[r][c] = m.m[r][c];
    }
    for (int c = 0; c < 4; ++c) node.mEff.m[3][c] = s->m[3][c];
}

void uFullbodyIKHuman2::prepareSolve() {
    // Pairs of node and fallback node. The order matters where fallbacks chain: 22 comes before
    // 17, the spine runs 17 to 21, then 14, then 13, so that a missing joint takes a matrix
    // gathered earlier in this same pass.
    static constexpr uint8_t kGather[][2] = {{0, 26},  {1, 26},  {2, 26},  {3, 26},  {4, 26},  {5, 26},  {6, 26},
                                             {7, 26},  {8, 26},  {9, 26},  {10, 26}, {11, 26}, {12, 26}, {15, 1},
                                             {16, 4},  {22, 0},  {23, 0},  {17, 22}, {18, 17}, {19, 18}, {20, 19},
                                             {21, 20}, {14, 21}, {13, 14}};
    for (const auto& g : kGather) gatherNode(g[0], g[1]);
    if (!mpTargetModel) return;
    const uModel::Joint* head = mpTargetModel->findJoint(mNode[13].mJntNo & 0xff);
    // The lookup sees only the low byte, so 269 would find joint 13; the range test turns such
    // numbers away. Returning here leaves the body frames, the root matrix and the body-relative
    // matrices at their previous values.
    if (!head || mNode[13].mJntNo > 255) return;
    Node& look = mNode[25];
    look.mOrgMat = head->mWorldMat;
    // The head's z row is used with its scale: a row of (0, -2, 0) at (1, 2, 3) puts the look
    // point at (1, -198, 3), which is 200 away and not 100.
    for (int c = 0; c < 4; ++c) look.mOrgMat.m[3][c] += 100.0f * look.mOrgMat.m[2][c];
    look.mWMat = look.mOrgMat;
    if (!look.mActive) look.mEff = look.mWMat;
    // This has to follow the gathering and the look node's set-up, because inactive effectors are
    // computed from mWMat. Effectors of the remaining nodes are not refreshed from a followed
    // unit.
    for (uint32_t i : {3u, 6u, 9u, 12u, 0u, 25u}) updateEffector(mNode[i]);
    Node& frame = mNode[26];
    frame.mWMat = frame.mOrgMat = frame.mEff = mpTargetModel->mWorldMatrix;
    mPos = {mpTargetModel->mPos.x, mpTargetModel->mPos.y, mpTargetModel->mPos.z, 0.0f};
    mQuat = mpTargetModel->mQuat;
    mWorldMatrix = mpTargetModel->mWorldMatrix;
    mRootMat = mNode[0].mOrgMat;
    // The body frame's main direction runs from the hip midpoint to the shoulder midpoint, with
    // the line from node 1 to node 4 as the second hint and the root as origin. The solve inverts
    // this frame with sRigidInverse, so its rows must stay orthonormal.
    const Vec shoulders = sMul(sAdd(sPos(mNode[1].mWMat), sPos(mNode[4].mWMat)), 0.5f);
    const Vec hips = sMul(sAdd(sPos(mNode[7].mWMat), sPos(mNode[10].mWMat)), 0.5f);
    const Vec dir = sSub(shoulders, hips);
    const Vec up = sSub(sPos(mNode[4].mWMat), sPos(mNode[1].mWMat));
    const Vec origin = {mNode[0].mOrgMat.m[3][0], mNode[0].mOrgMat.m[3][1], mNode[0].mOrgMat.m[3][2], 1.0f};
    makeDirectionMatrixYX(mBodyMat, dir, up, origin);
    Node& chest = mNode[24];
    chest.mOrgMat = mBodyMat;
    // The chest shares the body frame's axes but sits at the shoulder midpoint instead of the
    // root.
    sSetPos(chest.mOrgMat, shoulders);
    chest.mWMat = chest.mOrgMat;
    if (chest.mActive) chest.mEff = chest.mWMat;
    if (uModel::Joint* own = ownJoint(2)) own->mWorldMat = chest.mOrgMat;
    // The lower-body frame takes node 23's axes but the root's position, so the lower trunk can
    // turn apart from the upper one.
    mLowerBodyMat = mNode[23].mOrgMat;
    for (int c = 0; c < 4; ++c) mLowerBodyMat.m[3][c] = mNode[0].mOrgMat.m[3][c];
    const Mat bodyInv = sRigidInverse(mBodyMat);
    // The order fixes the indices solveBody uses: 1 is the chest, 2 and 3 the collars, 4 node 22,
    // 5 node 23, 6 to 10 the spine. Entry 5 is taken relative to the lower-body frame and the
    // others to the body frame; the write-back must multiply by the matching frame.
    static constexpr uint8_t kLocalNodes[11] = {14, 24, 15, 16, 22, 23, 17, 18, 19, 20, 21};
    for (uint32_t k = 0; k < 11; ++k) {
        mBodyLocalMat[k] = k == 5 ? sMulM(mNode[23].mWMat, sRigidInverse(mLowerBodyMat))
                                  : sMulM(mNode[kLocalNodes[k]].mWMat, bodyInv);
    }
    for (uint32_t k = 11; k < 15; ++k) mBodyLocalMat[k] = JxMatrix44::identity();
    calcJointMatrices();
}

// --- main solve -------------------------------------------------------------------------------

namespace {

// Working data of one solve. Points are in the space of b0, except restRoot, which is a world
// position. Index 0 is the right side and 1 the left; reach holds the two arms, then the two legs.
// The totals are quaternions gathered over the iterations.
struct SolveState {
    float reach[4];
    Mat b0, b0inv;
    Vec restRoot;
    Vec hipsTarget, handTarget[2], footTarget[2], lookTarget, lookRest, handRest[2], initShoulder[2];
    Vec hips, hipsStart;
    Vec upperPivot, lowerPivot, chest;
    Vec shoulder[2], hip[2], collar[2], spine[5];
    float feetHeight;
    bool upperSwitch, spineSwitch[5], collarSwitch[2];
    float upperWeight, spineWeight[5], spineScale;
    Vec upperTotal, lowerTotal, collarTotal[2], spineUpperTotal, spineTotal[5];
};

}  // namespace

void uFullbodyIKHuman2::solveBody() {
    mState = 0;
    // Phase A: every node's working matrix toward its offset-corrected effector.
    for (uint32_t i = 0; i < kNodeCount; ++i) {
        Node& n = mNode[i];
        // A copy, so that taking the offset off does not change the stored effector and a later
        // solve does not subtract it twice.
        Mat e = n.mEff;
        const uint32_t f = n.mFBIKJntNo;
        // For hands and feet the point -offset goes through the target matrix: a target at (10, 0,
        // 0) with x row (0, 1, 0) and offset (1, 0, 0) becomes (10, -1, 0). Other nodes ignore
        // their offset here.
        if (f == 13 || f == 23 || f == 32 || f == 42) {
            const float ox = n.mEffOffset.x, oy = n.mEffOffset.y, oz = n.mEffOffset.z;
            const float w = -ox * e.m[0][3] - oy * e.m[1][3] - oz * e.m[2][3] + e.m[3][3];
            const float k = w == 0.0f ? 0.0f : 1.0f / w;
            float p[3];
            for (int j = 0; j < 3; ++j) p[j] = (-ox * e.m[0][j] - oy * e.m[1][j] - oz * e.m[2][j] + e.m[3][j]) * k;
            e.m[3][0] = p[0], e.m[3][1] = p[1], e.m[3][2] = p[2], e.m[3][3] = 1.0f;
        }
        Vec qe = quatOfMatrix(e);
        const Vec qw = quatOfMatrix(n.mWMat);
        // q and -q are the same rotation; flipping to the same half makes the linear blend take
        // the short way round.
        if (qw.x * qe.x + qw.y * qe.y + qw.z * qe.z + qw.w * qe.w < 0.0f) qe = {-qe.x, -qe.y, -qe.z, -qe.w};
        const float b = n.mBlend;
        Vec q = {qw.x + (qe.x - qw.x) * b, qw.y + (qe.y - qw.y) * b, qw.z + (qe.z - qw.z) * b, qw.w + (qe.w - qw.w) * b};
        const float ql = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // A zero (or non-finite) sum keeps the working rotation.
        q = ql > 0.0f && std::isfinite(ql) ? Vec{q.x / ql, q.y / ql, q.z / ql, q.w / ql} : qw;
        const Mat r = sQuatMat(q);
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c) n.mWMat.m[row][c] = r.m[row][c];
            n.mWMat.m[row][3] = 0.0f;
        }
        for (int c = 0; c < 4; ++c) n.mWMat.m[3][c] += (e.m[3][c] - n.mWMat.m[3][c]) * b;
        n.mWMat.m[3][3] = 1.0f;
    }

    // Phase B: set-up.
    SolveState s;
    static constexpr uint8_t kLimbNodes[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    for (uint32_t l = 0; l < 4; ++l) {
        const Vec orr = sPos(mNode[kLimbNodes[l][0]].mOrgMat), om = sPos(mNode[kLimbNodes[l][1]].mOrgMat);
        const Node& end = mNode[kLimbNodes[l][2]];
        const Vec oe = sPos(end.mOrgMat);
        const float full = sLen(sSub(oe, om)) + sLen(sSub(om, orr));
        // Resistance moves the reach from the blended distance toward the rest span d, within d
        // and the full length. With d 77.94, full 90, a target 85 away and resistance 0.5 the
        // reach is 81.47. A target 50 away would give 63.97, so the span 77.94 is kept.
        if (end.mResist != 0.0f) {
            const float d = sLen(sSub(oe, orr));
            const float a = d + (sLen(sSub(sPos(end.mWMat), orr)) - d) * (1.0f - end.mResist);
            s.reach[l] = d > a ? d : (full > a ? a : full);
        } else {
            s.reach[l] = full;
        }
    }
    // Kept apart because mBodyMat is overwritten while posing, and later steps still need the
    // starting frame.
    s.b0 = mBodyMat;
    s.b0inv = sRigidInverse(s.b0);
    const Vec t0 = sPos(s.b0);
    // Projects the offset from the frame's origin onto its rows. With origin (0, 7, 0), x row (0,
    // 1, 0) and y row (-1, 0, 0), the world point (0, 37, 100) becomes (30, 0, 100).
    auto toSolve = [&](const Vec& p) {
        const Vec d = sSub(p, t0);
        return Vec{d.x * s.b0.m[0][0] + d.y * s.b0.m[0][1] + d.z * s.b0.m[0][2],
                   d.x * s.b0.m[1][0] + d.y * s.b0.m[1][1] + d.z * s.b0.m[1][2],
                   d.x * s.b0.m[2][0] + d.y * s.b0.m[2][1] + d.z * s.b0.m[2][2], 0.0f};
    };
    auto at = [&](uint32_t i) { return toSolve(sPos(mNode[i].mWMat)); };
    auto restAt = [&](uint32_t i) { return toSolve(sPos(mNode[i].mOrgMat)); };
    s.shoulder[0] = s.initShoulder[0] = at(1);
    s.shoulder[1] = s.initShoulder[1] = at(4);
    s.collar[0] = at(15);
    s.collar[1] = at(16);
    s.hip[0] = at(7);
    s.hip[1] = at(10);
    s.hipsTarget = at(0);
    s.upperPivot = at(22);
    s.lowerPivot = at(23);
    for (uint32_t k = 0; k < 5; ++k) s.spine[k] = at(17 + k);
    s.handTarget[0] = at(3);
    s.handTarget[1] = at(6);
    s.footTarget[0] = at(9);
    s.footTarget[1] = at(12);
    s.lookTarget = at(25);
    s.handRest[0] = restAt(3);
    s.handRest[1] = restAt(6);
    s.lookRest = restAt(25);
    s.chest = {mBodyLocalMat[1].m[3][0], mBodyLocalMat[1].m[3][1], mBodyLocalMat[1].m[3][2], mBodyLocalMat[1].m[3][3]};
    s.restRoot = sPos(mNode[0].mOrgMat);
    // The moving hips point starts at node 23, not at node 0, so with no iterations the root
    // matrix ends up at node 23's position.
    s.hips = s.lowerPivot;
    s.upperTotal = s.lowerTotal = s.collarTotal[0] = s.collarTotal[1] = s.spineUpperTotal = kIdentityQuat;
    for (Vec& q : s.spineTotal) q = kIdentityQuat;
    const float spineRates[5] = {mSpine0RotRate, mSpine1RotRate, mSpine2RotRate, mSpine3RotRate, mSpine4RotRate};
    s.upperSwitch = !(mSpineUpperRotRate == 0.0f);
    // A spine joint shares the turn only when its rate is not zero and the node is assigned; the
    // upper share depends on its rate alone.
    for (uint32_t k = 0; k < 5; ++k) s.spineSwitch[k] = !(spineRates[k] == 0.0f) && mNode[17 + k].mAssigned;
    s.collarSwitch[0] = !(mRCollarRotBlend == 0.0f);
    s.collarSwitch[1] = !(mLCollarRotBlend == 0.0f);
    s.upperWeight = 0.0f;
    for (float& w : s.spineWeight) w = 0.0f;
    s.spineScale = 0.0f;
    if (mUseSpineRot) {
        float sum = s.upperSwitch ? mSpineUpperRotRate : 0.0f;
        for (uint32_t k = 0; k < 5; ++k)
            if (s.spineSwitch[k]) sum += spineRates[k];
        // Dividing by the sum makes the shares in use add up to 1: rates of 1 for the upper share
        // and 1 for a single joint split a 36 degree turn into 18 and 18. With a zero sum the
        // weights and spineScale stay 0.
        if (sum != 0.0f) {
            s.upperWeight = mSpineUpperRotRate / sum;
            for (uint32_t k = 0; k < 5; ++k) s.spineWeight[k] = spineRates[k] / sum;
            s.spineScale = 1.0f;
        }
    }
    // Taken once from the blended foot positions, so the height limit does not drift during the
    // iterations.
    s.feetHeight = (s.footTarget[0].y + s.footTarget[1].y) * 0.5f;

    // Phase C: the iterations.
    auto arc = [](const Vec& a, const Vec& b, float t) {
        Vec q;
        makePartialArcQuat(&q, a, b, t);
        return q;
    };
    auto rot = [](const Vec& p, const Vec& c, const Vec& q) {
        Vec o;
        rotateAroundPivot(&o, p, c, q);
        return o;
    };
    for (uint32_t it = 0; it < mIteration; ++it) {
        s.hipsStart = s.hips;
        // Levers are measured from the hips as they stood when the iteration began, so one limb's
        // pull does not change the next limb's turn. The right arm reads s.hips, which still
        // equals w0 at that point.
        const Vec w0 = s.hipsStart;
        Vec armUp = kIdentityQuat, armLo = kIdentityQuat, legUp = kIdentityQuat, legLo = kIdentityQuat;
        Vec lookUp = kIdentityQuat, lookLo = kIdentityQuat;
        Vec collarRot[2] = {kIdentityQuat, kIdentityQuat};
        // Steps 1 and 2: the arms.
        for (uint32_t side = 0; side < 2; ++side) {
            const Node& hand = mNode[side == 0 ? 3 : 6];
            if (!hand.mActive) continue;
            const Vec d = sSub(s.handTarget[side], s.shoulder[side]);
            const float beta = hand.mBlend;
            // The first iteration only turns the collars; arms pull the body from the second on,
            // with shoulders the collars have already moved.
            if (it != 0) {
                const float n = sLen(d);
                const float e = n - s.reach[side];
                if (e > 0.0f) {
                    float r = e / s.reach[side];
                    // Caps the fraction at 1, also when a zero reach makes it infinite. With reach
                    // 60 and distance 90, r is 0.5; a rotation rate of 0.4 then takes 0.2 of the
                    // arc, 18 of 90 degrees.
                    if (!(r <= 1.0f)) r = 1.0f;
                    const Vec a = sSub(s.shoulder[side], side == 0 ? s.hips : w0);
                    armUp = sQMul(arc(a, d, r * mUpperBodyRotRate * beta), armUp);
                    armLo = sQMul(arc(a, d, mLowerBodySyncRate * mUpperBodyRotRate * r * beta), armLo);
                    mState |= side == 0 ? kStateRightHand : kStateLeftHand;
                    // d times e / n is the excess along the pull, so the hips move by the rate
                    // times the excess: 0.3 of 30 is 9. n cannot be 0 here, since e is positive
                    // and the reach is not negative.
                    s.hips = sAdd(s.hips, sMul(d, beta * mUpperBodyTransRate * (e / n)));
                }
            } else if (s.collarSwitch[side]) {
                const Vec c = arc(sSub(s.handRest[side], s.initShoulder[side]), d,
                                  beta * (side == 0 ? mRCollarRotBlend : mLCollarRotBlend));
                float fy, fz;
                if (side == 0) {
                    // The sign of the turn's y part picks front or back and that of its z part
                    // down or up; the left side mirrors the signs.
                    fy = c.y > 0.0f ? mRCollarFrontBlend : (c.y < 0.0f ? mRCollarBackBlend : 0.0f);
                    fz = c.z > 0.0f ? mRCollarDownBlend : (c.z < 0.0f ? mRCollarUpBlend : 0.0f);
                } else {
                    fy = c.y < 0.0f ? mLCollarFrontBlend : (c.y > 0.0f ? mLCollarBackBlend : 0.0f);
                    fz = c.z < 0.0f ? mLCollarDownBlend : (c.z > 0.0f ? mLCollarUpBlend : 0.0f);
                }
                const float ay = std::fabs(c.y), sum = ay + std::fabs(c.z);
                // The two limits are mixed by the shares of |y| and |z|: equal parts with front
                // 1/3 and up 0.5 give 0.4167. A turn with neither part gets 0.
                const float m = sum != 0.0f ? (1.0f - ay / sum) * fz + (ay / sum) * fy : 0.0f;
                collarRot[side] = partialQuat(c, m);
            }
        }
        // Steps 3 and 4: the legs.
        for (uint32_t side = 0; side < 2; ++side) {
            const Node& foot = mNode[side == 0 ? 9 : 12];
            if (!foot.mActive) continue;
            const Vec d = sSub(s.footTarget[side], s.hip[side]);
            const float beta = foot.mBlend;
            const float n = sLen(d);
            const float e = n - s.reach[2 + side];
            if (!(e > 0.0f)) continue;
            float r = e / s.reach[2 + side];
            if (!(r <= 1.0f)) r = 1.0f;
            const Vec a = sSub(s.hip[side], w0);
            // The right foot turns the upper body at the fast rate and the lower body at the slow
            // one; the left foot swaps them. With both feet pulling alike, the two halves
            // therefore twist against each other.
            const float slow = mUpperBodySyncRate * mLowerBodyRotRate * r * beta;
            const float fast = mLowerBodyRotRate * r * beta;
            legLo = sQMul(arc(a, d, side == 0 ? slow : fast), legLo);
            legUp = sQMul(arc(a, d, side == 0 ? fast : slow), legUp);
            mState |= side == 0 ? kStateRightFoot : kStateLeftFoot;
            s.hips = sAdd(s.hips, sMul(d, beta * mLowerBodyTransRate * (e / n)));
        }
        // Step 5: the hips target.
        if (mNode[0].mActive) {
            const Vec d = sSub(s.hipsTarget, w0);
            // The blend counts twice, because the target was already blended in phase A: at blend
            // 0.5 a target 30 away becomes 15, and a rate of 0.1 then moves the hips 0.75 per
            // iteration at first.
            if (sLen(d) > 0.0f) s.hips = sAdd(s.hips, sMul(d, mNode[0].mBlend * mLowerBodyTransRate));
        }
        // Step 6: the look-at target.
        if (mNode[25].mActive) {
            const float beta = mNode[25].mBlend;
            Vec a = sSub(s.lookRest, w0), b = sSub(s.lookTarget, w0);
            for (Vec* v : {&a, &b}) {
                if (mLookAtWorldCoordRot) {
                    // Passing the lever through the frame as a point adds the origin, and the way
                    // back removes it. Setting world y to the origin's height therefore drops just
                    // the lever's world-vertical part.
                    Vec world = sThrough(*v, s.b0);
                    world.y = s.b0.m[3][1];
                    *v = sThrough(world, s.b0inv);
                } else {
                    v->y = 0.0f;
                }
            }
            lookUp = arc(a, b, mUpperBodyLookAtRate * beta);
            lookLo = arc(a, b, mLowerBodyLookAtRate * beta);
        }
        // Step 7: the waist height limit.
        if (mWaistHeightLimit >= 0.0f && s.feetHeight + mWaistHeightLimit > s.hips.y) {
            s.hips.y = s.feetHeight + mWaistHeightLimit;
            mState |= kStateWaistLimit;
        }
        // Step 8: the collars turn the shoulders.
        for (uint32_t side = 0; side < 2; ++side)
            if (s.collarSwitch[side]) s.shoulder[side] = rot(s.shoulder[side], s.collar[side], collarRot[side]);

        // Body update.
        const Vec upper = sQMul(lookUp, sQMul(legUp, armUp));
        Vec applied, upperShare = kIdentityQuat, share[5];
        for (Vec& q : share) q = kIdentityQuat;
        Vec* group[5] = {&s.shoulder[0], &s.shoulder[1], &s.collar[0], &s.collar[1], &s.chest};
        if (mUseSpineRot) {
            if (s.upperSwitch) upperShare = partialQuat(upper, s.upperWeight);
            for (uint32_t k = 0; k < 5; ++k)
                if (s.spineSwitch[k]) share[k] = partialQuat(upper, s.spineWeight[k]);
            Vec o[5], delta[5];
            for (uint32_t k = 0; k < 5; ++k) o[k] = s.spine[k];
            applied = partialQuat(upper, s.spineScale);
            Vec r = upperShare;
            s.spine[0] = rot(s.spine[0], s.upperPivot, r);
            if (s.spineSwitch[0]) r = sQMul(share[0], r);
            delta[0] = sSub(s.spine[0], o[0]);
            for (uint32_t k = 1; k < 5; ++k) {
                // Each point turns about the old position of the one before it and then takes over
                // that point's shift, which keeps the segment lengths. r grows joint by joint, so
                // higher segments turn further; o must hold the positions from before the update.
                s.spine[k] = sAdd(rot(s.spine[k], o[k - 1], r), delta[k - 1]);
                if (k <= 3 && s.spineSwitch[k]) r = sQMul(share[k], r);
                delta[k] = sSub(s.spine[k], o[k]);
            }
            for (Vec* p : group) *p = sAdd(rot(*p, o[4], applied), delta[4]);
        } else {
            applied = upper;
            for (Vec* p : group) *p = rot(*p, s.upperPivot, upper);
        }
        const Vec lower = sQMul(lookLo, sQMul(armLo, legLo));
        s.hip[0] = rot(s.hip[0], s.lowerPivot, lower);
        s.hip[1] = rot(s.hip[1], s.lowerPivot, lower);
        const Vec move = sSub(s.hips, w0);
        Vec* carried[14] = {&s.shoulder[0], &s.shoulder[1], &s.collar[0], &s.collar[1], &s.hip[0],
                            &s.hip[1],      &s.chest,       &s.upperPivot, &s.lowerPivot, &s.spine[0],
                            &s.spine[1],    &s.spine[2],    &s.spine[3],   &s.spine[4]};
        for (Vec* p : carried) {
            // sAdd clears w, and the chest point's w came from its matrix, so it is put back after
            // the move.
            const float w = p->w;
            *p = sAdd(*p, move);
            p->w = w;
        }
        s.upperTotal = sQMul(applied, s.upperTotal);
        s.lowerTotal = sQMul(lower, s.lowerTotal);
        s.collarTotal[0] = sQMul(collarRot[0], s.collarTotal[0]);
        s.collarTotal[1] = sQMul(collarRot[1], s.collarTotal[1]);
        s.spineUpperTotal = sQMul(upperShare, s.spineUpperTotal);
        for (uint32_t k = 0; k < 5; ++k) s.spineTotal[k] = sQMul(share[k], s.spineTotal[k]);
    }

    // Phase D: posing the work matrices.
    const Vec h = sThrough(s.hips, s.b0);
    sSetPos(mRootMat, h);
    mBodyLocalMat[2] = sMulM(mBodyLocalMat[2], sQuatMat(s.collarTotal[0]));
    sSetPos(mBodyLocalMat[2], s.collar[0]);
    mBodyLocalMat[3] = sMulM(mBodyLocalMat[3], sQuatMat(s.collarTotal[1]));
    sSetPos(mBodyLocalMat[3], s.collar[1]);
    if (mUseSpineRot) {
        const Mat ru = sQuatMat(s.upperTotal);
        for (uint32_t k = 1; k <= 3; ++k) mBodyLocalMat[k] = sMulM(mBodyLocalMat[k], ru);
        const Vec d = sSub(s.chest, sPos(mBodyLocalMat[1]));
        sSetPos(mBodyLocalMat[1], s.chest);
        for (uint32_t k = 2; k <= 3; ++k)
            for (int c = 0; c < 3; ++c) mBodyLocalMat[k].m[3][c] += (&d.x)[c];
        const Mat rs = sQuatMat(s.spineUpperTotal);
        // Going through b0inv and back through b0 applies the turn in the body frame's own axes.
        // Only the upper share is used here, because the spine joints add theirs along the chain
        // below.
        mBodyMat = sMulM(sMulM(sMulM(mBodyMat, s.b0inv), rs), s.b0);
        sSetPos(mBodyMat, sSub(sAdd(t0, h), s.restRoot));
        // Each spine joint inherits the turns below it: an upper share of 18 degrees and 18 more
        // at joint 1 leave joint 0 at 18 and joints 1 to 4 at 36.
        Mat chain = rs;
        for (uint32_t k = 0; k < 5; ++k) {
            if (s.spineSwitch[k]) chain = sMulM(chain, sQuatMat(s.spineTotal[k]));
            mBodyLocalMat[6 + k] = sMulM(mBodyLocalMat[6 + k], chain);
            sSetPos(mBodyLocalMat[6 + k], s.spine[k]);
        }
    } else {
        mBodyMat = sMulM(sMulM(sMulM(mBodyMat, s.b0inv), sQuatMat(s.upperTotal)), s.b0);
        sSetPos(mBodyMat, sSub(sAdd(sPos(mBodyMat), h), t0));
    }

    // Phase E: write-back to the nodes.
    const Mat& f = mUseSpineRot ? s.b0 : mBodyMat;
    mNode[24].mWMat = sMulM(mBodyLocalMat[1], f);
    mNode[15].mWMat = sMulM(mBodyLocalMat[2], f);
    mNode[16].mWMat = sMulM(mBodyLocalMat[3], f);
    for (uint32_t k = 0; k < 5; ++k) mNode[17 + k].mWMat = sMulM(mBodyLocalMat[6 + k], f);
    // The lower body gets only the lower total, in the same axes, and then moves by the root's
    // shift from the starting origin.
    mLowerBodyMat = sMulM(sMulM(sMulM(mLowerBodyMat, s.b0inv), sQuatMat(s.lowerTotal)), s.b0);
    sSetPos(mLowerBodyMat, sSub(sAdd(sPos(mLowerBodyMat), sPos(mRootMat)), t0));
    mNode[22].mWMat = sMulM(mBodyLocalMat[4], mBodyMat);
    mNode[23].mWMat = sMulM(mBodyLocalMat[5], mLowerBodyMat);
    mNode[0].mWMat = mRootMat;
}

// --- hand-off ---------------------------------------------------------------------------------

namespace {

// The matrix with its rotation part made a rotation again (through its normalised quaternion);
// the translation row kept. The solve's running turns are not renormalised, so the trunk's
// working matrices carry a slight scale and skew that the skeleton must not take on.
Mat sOrthonormal(const Mat& m) {
    Vec q = uFullbodyIKHuman2::quatOfMatrix(m);
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A rotation that cannot be normalised is handed on unchanged instead of being filled with
    // NaN.
    if (!(l > 0.0f) || !std::isfinite(l)) return m;
    q = {q.x / l, q.y / l, q.z / l, q.w / l};
    Mat o = sQuatMat(q);
    for (int c = 0; c < 4; ++c) o.m[3][c] = m.m[3][c];
    o.m[3][3] = 1.0f;
    return o;
}

}  // namespace

void uFullbodyIKHuman2::applySolution() {
    // Maps a constraint index to its node: 0 to 8 and 13 to 14 drive the trunk and collars, 9 to
    // 12 the hands and feet, which also take their node's rotate flag and blend.
    static constexpr uint8_t kMatrixNode[kMatrixCnsCount] = {24, 0, 22, 23, 17, 18, 19, 20, 21, 3, 6, 9, 12, 15, 16};
    for (uint32_t k : {0u, 1u, 2u, 3u, 13u, 14u, 4u, 5u, 6u, 7u, 8u})
        mMatrixCns[k].mMat = sOrthonormal(mNode[kMatrixNode[k]].mWMat);
    mRArm.mEnable = mLArm.mEnable = mRLeg.mEnable = mLLeg.mEnable = true;
    for (uint32_t k = 9; k <= 12; ++k) {
        const Node& n = mNode[kMatrixNode[k]];
        uCnsMatrix& m = mMatrixCns[k];
        m.mMat = sOrthonormal(n.mWMat);
        m.mApplyRot = n.mRotate ? 1 : 0;
        m.mBlend = n.mBlend;
        m.mBlendSpeed = 1.0f;
        m.mEnable = true;
    }
    const Node& look = mNode[25];
    if (look.mActive) {
        mLookAt.setTargetWorldPos({look.mWMat.m[3][0], look.mWMat.m[3][1], look.mWMat.m[3][2], 0.0f});
        mLookAt.mBlend = mHeadLookAtRate;
        mLookAt.mBlendSpeed = 1.0f;
        mLookAt.mEnable = true;
    } else {
        mLookAt.mEnable = false;
    }
    uCoord::updateLocalMatrix();
    uModel::updateWorldMatrix();
    // After the skeleton update the nodes take the pose their joints really reached. Node 25 is
    // skipped because it is the look target, and nodes without an own joint keep their solved
    // matrix.
    for (uint32_t i = 0; i < kNodeCount; ++i) {
        if (i == 25) continue;
        if (const uModel::Joint* j = ownJoint(fbikJointOfNode(i))) mNode[i].mWMat = j->mWorldMat;
    }
}
