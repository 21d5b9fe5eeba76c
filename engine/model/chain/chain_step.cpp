// The chain unit's simulation step: external and random forces, the spring and follow force
// models, the sub-step loop, semi-implicit integration, damping and the angle limits.
#include <cmath>

#include "engine/core/matrix44.h"
#include "engine/model/chain/cns_chain.h"

namespace {

// Advances a unit's chains by one step, each chain going through stepChain on its own. External
// forces and held nodes are settled once per step, then every sub-step computes forces, lets
// collisions and angle limits correct the nodes, and integrates. The force models only write
// mForce, and nodes move later in the pass, so limitAngles can still trim a force before it
// becomes velocity. Damping and the final orientations follow once the sub-steps are done. Vectors
// are rows multiplied from the left, so a matrix holds its axes in rows 0-2 and its translation in
// row 3.
JxVector4 stepTranslation(const JxMatrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f}; }

// v x rows 0-2 of m.
JxVector4 stepRotate(const JxVector4& v, const JxMatrix44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

}  // namespace

namespace chain_math {

// The rotation turning unit a onto unit b (a half turn about a perpendicular axis when they
// are nearly opposite).
JxVector4 shortestArc(const JxVector4& a, const JxVector4& b) {
    // Both inputs must be unit length, since k is used directly as the cosine of the angle between
    // them.
    const float k = cns::dot3(a, b);
    // Near k = -1 both the cross product and the divisor s below go to zero, so this range needs
    // an axis picked another way.
    if (k < -0.999f) {
        // Picks an axis that a does not lie along, so the cross product cannot vanish: a = (0.05,
        // 0.6, 0.8) fails the X and Y tests and takes Z.
        const JxVector4 e = std::fabs(a.x) < 0.01f ? JxVector4{1, 0, 0, 0}
                            : std::fabs(a.y) < 0.01f ? JxVector4{0, 1, 0, 0}
                                                     : JxVector4{0, 0, 1, 0};
        const JxVector4 axis = cns::normalise3(cns::cross(a, e));
        const float s = std::sin(1.5707964f), c = std::cos(1.5707964f);
        return {axis.x * s, axis.y * s, axis.z * s, c};
    }
    // s is twice the cosine of half the angle, which gives the quaternion without trigonometry.
    // For perpendicular inputs k = 0, s = 1.414 and w = 0.707, a quarter turn.
    const float s = std::sqrt(2.0f * (1.0f + k));
    const JxVector4 c = cns::cross(a, b);
    return {c.x / s, c.y / s, c.z / s, s * 0.5f};
}

}  // namespace chain_math

void uCnsChain::step() {
    if (!mpChain || !mppNodeWork) return;
    ++mStepsRun;
    for (uint32_t c = 0; c < mCP.mChainInfoNum; ++c) stepChain(c);
}

void uCnsChain::stepChain(uint32_t chain) {
    if (!chainUsable(chain)) return;
    const ChainInfo& c = *mpChain->getChain(chain);
    const uint32_t n = c.nodeNum;
    NodeWork* w = mppNodeWork[chain];
    if (n == 0) return;
    // dt drives integration and damping, while b, built from the unit's time scale instead of
    // mStepTime, drives only the random force's timer and phase.
    const float dt = mStepTime * c.timeScale;
    const float b = mCP.mTimeScale * c.timeScale;
    bool drew = false;
    if (mCP.mExforceFlag) {
        // Timer and phase belong to the unit, not the chain, so each chain stepped with the flag
        // on moves them. A timer that lands exactly on 0 does not draw yet.
        mRandomTimer -= b;
        if (mRandomTimer < 0.0f) {
            mRandomTimer = mCP.mRandomForceStep;
            mRandomPhase = 0.0f;
            drew = true;
            const float x = drawRandom(), y = drawRandom(), z = drawRandom();
            w[0].mRandForce = {x * mCP.mRandomExforce.x, y * mCP.mRandomExforce.y, z * mCP.mRandomExforce.z, 0};
        }
        if (b == 0.0f) {
            // A chain whose time stands still leaves the phase where it is; only an interval
            // that is not positive (no finite ratio to the step) holds it at full strength.
            if (!(mCP.mRandomForceStep > 0.0f)) mRandomPhase = 1.5707964f;
        } else if (mCP.mRandomForceStep / b < 4.0f) {
            // An interval under four steps is too short to sample a sine, so the phase is pinned
            // at pi/2, where the sine is 1. With b = 1, an interval of 3 is pinned, while 10
            // advances by pi/10 per step.
            mRandomPhase = 1.5707964f;
        } else {
            mRandomPhase += 3.1415927f * b / mCP.mRandomForceStep;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        NodeWork& node = w[i];
        if (d.flags & 1) {
            JxMatrix44 in;
            // Held nodes are put back on their animated joint every step; the integration loop
            // skips them.
            node.mPos = stepTranslation(getInPoseMatrix(in, d.jointNo));
        } else if (!mCP.mTransApplyWorld) {
            // Carrying free nodes along with the model keeps its movement from stretching the
            // links. With mTransApplyWorld set they stay behind and are pulled after it.
            node.mPos = cns::add(node.mPos, mModelMove);
        }
        if (mCP.mExforceFlag) {
            if (drew) {
                if (mCP.mRandomDumpingFlag) {
                    // Draws are taken in node order, and the damping loop uses the same generator,
                    // so adding or reordering a draw changes every later result for a given seed.
                    const float x = drawRandom(), y = drawRandom(), z = drawRandom();
                    node.mRandForce = {x * mCP.mRandomExforce.x, y * mCP.mRandomExforce.y, z * mCP.mRandomExforce.z, 0};
                } else {
                    node.mRandForce = {w[0].mRandForce.x, w[0].mRandForce.y, w[0].mRandForce.z, 0};
                }
            }
            JxVector4 f = cns::add(mCP.mConstantExforce, cns::mul(node.mRandForce, std::sin(mRandomPhase)));
            if (!mCP.mExforceApplyWorld) f = stepRotate(f, mModelRot);
            node.mExForce = {f.x, f.y, f.z, 0};
        } else {
            node.mExForce = {0, 0, 0, 0};
        }
    }
    beginShapeMotion();
    // The step is split over n * mSolve sub-steps: 3 nodes and mSolve 2 give six of dt / 6. With
    // mSolve 0 the division is avoided and the loop skipped, but damping still runs.
    const float h = mCP.mSolve ? dt / float(uint32_t(n * mCP.mSolve)) : 0.0f;
    for (uint32_t s = 0; s < mCP.mSolve; ++s) {
        advanceShapeMotion();
        for (uint32_t k = 0; k < n; ++k) {
            if (c.forceModel == 1) calcSpringForces(chain);
            else if (c.forceModel == 2) calcFollowForces(chain);
            if (mColliderCollision) collideColliders(chain);
            if (mStaticColEnable) collideShapes(chain);
            if (mScrCollision) collideScroll(chain);
            limitAngles(chain);
            for (uint32_t i = 0; i < n; ++i) {
                const NodeInfo& d = *nodeInfo(chain, i);
                if (d.flags & 1) continue;
                NodeWork& node = w[i];
                // A mass of zero or less integrates as mass 1 instead of dividing by zero.
                const float k2 = d.mass > 0.0f ? h / d.mass : h;
                // Velocity is updated first and position then uses the new value. Swapping the two
                // lines would make this explicit Euler, which feeds energy into springs.
                node.mVel = cns::add(node.mVel, cns::mul(node.mForce, k2));
                node.mPos = cns::add(node.mPos, cns::mul(node.mVel, h));
            }
            ++mSubStepsRun;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        NodeWork& node = w[i];
        // Damping is applied once per step with the full dt, not per sub-step. Damping 3, dt 0.1,
        // mSpeedDump 2 and dampingScale 0.5 leave 0.7 * 0.9 = 0.63 of the velocity.
        const float g = 1.0f - d.damping * dt;
        node.mVel = cns::mul(node.mVel, g);
        const float m = c.dampingScale * mCP.mSpeedDump;
        if (mCP.mRandomDumpingFlag) {
            const float u = drawRandom();
            node.mVel = cns::mul(node.mVel, 1.0f - u * m * dt);
        } else {
            node.mVel = cns::mul(node.mVel, 1.0f - m * dt);
        }
    }
    buildOrientations(chain);
}

// Sums gravity, springs, bending and link damping for each free node. Positions and velocities are
// only read, so node order does not affect the result.
void uCnsChain::calcSpringForces(uint32_t chain) {
    const ChainInfo& c = *mpChain->getChain(chain);
    NodeWork* w = mppNodeWork[chain];
    for (uint32_t i = 0; i < c.nodeNum; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        if (d.flags & 1) continue;
        NodeWork& node = w[i];
        JxVector4 f = {0, -(mCP.mGravity * d.mass * c.gravityScale), 0, 0};
        for (uint32_t j = 0; j < d.linkNum; ++j) {
            const NodeWork& o = w[node.mLinkIndex[j]];
            const JxVector4 e = cns::sub(o.mPos, node.mPos);
            const float e2 = cns::dot3(e, e);
            // Nodes that coincide keep this zero stretch and the rest direction, so they get no
            // spring force and nothing is divided by a zero length.
            float C = 0.0f;
            JxVector4 u = node.mLinkDir[j];
            if (e2 > cns::kEps) {
                const float l = std::sqrt(e2);
                C = l - node.mLinkLen[j];
                u = cns::mul(e, 1.0f / l);
            }
            // A loose link has slack on both sides of its rest length, and only the excess pulls.
            // With rest length 1 and range 0.2, a length of 1.5 counts as 0.3 of stretch and 1.15
            // as none.
            if (node.mLinkKind[j] == 8 && mCP.mLooseRange > cns::kEps) {
                const float E = node.mLinkLen[j] * mCP.mLooseRange;
                if (std::fabs(C) < E) C = 0.0f;
                else C = C > 0.0f ? C - E : C + E;
            }
            f = cns::add(f, cns::mul(u, C * d.spring));
            if (node.mLinkKind[j] == 4) {
                // The rest direction points from the node to its parent, so the bend target lies
                // the opposite way from the parent, turned by the parent's current frame. With
                // direction +Y and bend length 2 it is 2 below an unturned parent.
                const JxVector4 p = stepRotate(node.mLinkDir[j], o.mMatrix);
                const JxVector4 target = cns::sub(o.mPos, cns::mul(p, node.mLinkBendLen[j]));
                f = cns::add(f, cns::mul(cns::sub(target, node.mPos), d.bend * mCP.mBendRegistRatio));
            }
            f = cns::sub(f, cns::mul(cns::sub(node.mVel, o.mVel), d.linkDamping));
        }
        node.mForce = cns::add(node.mExForce, f);
        node.mForce.w = 0.0f;
    }
}

// Pulls free nodes toward their animated joints, weakening with the joint's distance from the
// centroid of the held nodes' joints.
void uCnsChain::calcFollowForces(uint32_t chain) {
    const ChainInfo& c = *mpChain->getChain(chain);
    NodeWork* w = mppNodeWork[chain];
    const uint32_t n = c.nodeNum;
    JxVector4 g = {0, 0, 0, 0};
    uint32_t fixed = 0;
    JxMatrix44 in;
    for (uint32_t i = 0; i < n; ++i) {
        if (nodeInfo(chain, i)->flags & 1) {
            g = cns::add(g, stepTranslation(getInPoseMatrix(in, nodeInfo(chain, i)->jointNo)));
            ++fixed;
        }
    }
    float r2 = 0.0f;
    if (fixed) {
        g = cns::mul(g, 1.0f / float(fixed));
        for (uint32_t i = 0; i < n; ++i) {
            const JxVector4 d = cns::sub(stepTranslation(getInPoseMatrix(in, nodeInfo(chain, i)->jointNo)), g);
            r2 = std::fmax(r2, cns::dot3(d, d));
        }
    }
    // The 1.1 margin keeps every weight above zero: the farthest joint still gets 1 - 1/1.1, about
    // 0.09.
    const float rmax = std::sqrt(r2) * 1.1f;
    // Without a fixed node, or with every joint at the centroid, there is nothing to follow.
    const bool follow = fixed != 0 && rmax > 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        if (d.flags & 1) continue;
        NodeWork& node = w[i];
        const JxVector4 gravity = {0, -(mCP.mGravity * d.mass * c.gravityScale), 0, 0};
        JxVector4 f = cns::add(node.mExForce, gravity);
        if (follow) {
            const JxVector4 J = stepTranslation(getInPoseMatrix(in, d.jointNo));
            const float wgt = 1.0f - cns::length3(cns::sub(J, g)) / rmax;
            // The model's move acts as a force only in world mode; otherwise stepChain has already
            // added it to the position.
            const JxVector4 A = mCP.mTransApplyWorld ? cns::mul(mModelMove, d.mass * d.spring) : JxVector4{0, 0, 0, 0};
            f = cns::add(f, cns::mul(A, wgt));
            f = cns::add(f, cns::mul(cns::sub(J, node.mPos), (1.0f - d.follow) * wgt));
        }
        node.mForce = {f.x, f.y, f.z, 0};
    }
}

// Turns each limited link back into its angle range about the parent, keeping its length. Nodes
// are handled in index order, so a child reads the frame its parent was given earlier in the same
// pass.
void uCnsChain::limitAngles(uint32_t chain) {
    const ChainInfo& c = *mpChain->getChain(chain);
    NodeWork* w = mppNodeWork[chain];
    for (uint32_t i = 0; i < c.nodeNum; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        NodeWork& node = w[i];
        if ((d.flags & 5) || d.angleLimit == 0 || d.linkNum == 0 || node.mLinkKind[0] != 4) continue;
        NodeWork& p = w[node.mLinkIndex[0]];
        const NodeInfo& pd = *nodeInfo(chain, node.mLinkIndex[0]);
        JxMatrix44 F;
        if ((pd.flags & 4) || p.mEndKind == 1) getInPoseMatrix(F, pd.jointNo);
        else F = p.mMatrix;
        // Each axis row divided by its own length: a frame scaled unevenly comes out a pure
        // rotation (dividing the columns by the row lengths would leave it sheared).
        JxMatrix44 Fn = F;
        for (int j = 0; j < 3; ++j) {
            const float l = cns::rowLength(F, j);
            if (l > 0.0f)
                for (int c = 0; c < 4; ++c) Fn.m[j][c] = F.m[j][c] / l;
        }
        const JxVector4 e = cns::sub(p.mPos, node.mPos);
        const float H = cns::length3(e);
        if (H < cns::kEps) continue;
        const JxVector4 eu = cns::mul(e, 1.0f / H);
        // Dotting with the rows takes the direction to the parent into the parent's own frame,
        // where the rest direction and limits are expressed.
        const JxVector4 l0 = {cns::dot3(eu, cns::row(Fn, 0)), cns::dot3(eu, cns::row(Fn, 1)), cns::dot3(eu, cns::row(Fn, 2)), 0};
        const JxVector4 q1 = chain_math::shortestArc(node.mLinkDir[0], l0);
        const JxVector4 ang = getEulerZXY(cns::matrixFromQuat(q1));
        float a[3] = {ang.x, ang.y, ang.z};
        for (int k = 0; k < 3; ++k) a[k] = std::fmin(std::fmax(a[k], d.angleMin[k]), d.angleMax[k]);
        const float sx = std::sin(a[0]), cx = std::cos(a[0]), sy = std::sin(a[1]), cy = std::cos(a[1]),
                    sz = std::sin(a[2]), cz = std::cos(a[2]);
        JxMatrix44 m2 = JxMatrix44::identity();
        // Rebuilds the rotation in the order z, x, y, matching how the angles were extracted.
        // Another order would move links that are already within their limits.
        m2.m[0][0] = sx * sy * sz + cz * cy;
        m2.m[0][1] = cx * sz;
        m2.m[0][2] = sx * cy * sz - cz * sy;
        m2.m[1][0] = sx * sy * cz - cy * sz;
        m2.m[1][1] = cx * cz;
        m2.m[1][2] = sx * cy * cz + sz * sy;
        m2.m[2][0] = cx * sy;
        m2.m[2][1] = -sx;
        m2.m[2][2] = cx * cy;
        const JxVector4 l = stepRotate(node.mLinkDir[0], m2);
        const JxVector4 wd = stepRotate(l, Fn);
        const JxVector4 np = cns::sub(p.mPos, cns::mul(wd, H));
        // The frame is rebuilt as the shortest arc to the limited direction, then multiplied by
        // the unnormalised F, so the parent's scale carries over.
        const JxVector4 q2 = chain_math::shortestArc(node.mLinkDir[0], cns::normalise3(l));
        const JxMatrix44 rot = multiply(cns::matrixFromQuat(q2), F);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) node.mMatrix.m[r][k] = rot.m[r][k];
        node.mMatrix.m[3][0] = np.x;
        node.mMatrix.m[3][1] = np.y;
        node.mMatrix.m[3][2] = np.z;
        node.mMatrix.m[3][3] = 1.0f;
        // The correction must be measured before mPos is overwritten.
        const JxVector4 D = cns::sub(np, node.mPos);
        node.mPos = {np.x, np.y, np.z, 0};
        const float d2 = cns::dot3(D, D);
        if (d2 > cns::kEps) {
            const JxVector4 u = cns::mul(D, 1.0f / std::sqrt(d2));
            const float v = cns::dot3(u, node.mForce);
            // Removes only the force opposing the correction, which the coming integration would
            // otherwise turn into motion back past the limit. For a correction along +Y, force (1,
            // -3, 0) becomes (1, 0, 0).
            if (v < 0.0f) node.mForce = cns::sub(node.mForce, cns::mul(u, v));
        }
    }
}
