// The chain unit's collision: the collision-model shapes' motion within a frame, and the three
// passes (colliders, collision-model shapes, static world) with their contact response.
#include <cmath>

#include "engine/collision/geometry/box_contacts.h"
#include "engine/collision/geometry/capsule_contacts.h"
#include "engine/collision/geometry/sphere_contacts.h"
#include "engine/collision/system/hit_record.h"
#include "engine/model/chain/cns_chain.h"

namespace {

// (p x M) / w, the origin when w is 0.
JxVector4 colMapPoint(const JxVector4& p, const JxMatrix44& m) {
    // Only x, y and z of p are read. The translation row m[3] is added in full, so p counts as a
    // point with w = 1 even when a caller passes 0 in its w.
    float o[4];
    for (int c = 0; c < 4; ++c) o[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    if (o[3] == 0.0f) return {0, 0, 0, 0};
    return {o[0] / o[3], o[1] / o[3], o[2] / o[3], 0.0f};
}

// The shapes of one node: a sphere, or capsules toward its linked nodes of lower or equal
// joint number. `link` is -1 for the sphere.
struct ChainNodeShape {
    // Picks the member that holds data: cap when true, sphere when false. The other one stays
    // zeroed.
    bool capsule;
    JxSphere sphere;
    JxCapsule cap;
    // A slot in the owning node's mLinkIndex, not a node index. The passes look up
    // w[node.mLinkIndex[link]] to reach the node at the far end.
    int link;
};

template <class Fn>
void chainForEachShape(const uCnsChain::NodeInfo& d, const uCnsChain::NodeWork& w, uCnsChain::NodeWork* all, Fn fn) {
    // Shape 2 means capsules, and any other value gives one sphere at the node. A shape 2 node
    // with no links yields nothing and so takes no part in the passes.
    if (d.shape != 2) {
        ChainNodeShape s{false, {w.mPos.x, w.mPos.y, w.mPos.z, d.radius}, {}, -1};
        fn(s);
        return;
    }
    for (uint32_t j = 0; j < d.linkNum; ++j) {
        const uCnsChain::NodeWork& o = all[w.mLinkIndex[j]];
        // Keeps a link that both ends list from being handled twice. With joints 3 and 4 linked to
        // each other, node 4 builds the capsule and node 3 skips it. With equal numbers neither
        // end skips, so both build one.
        if (o.mJointNo > w.mJointNo) continue;
        ChainNodeShape s{true, {}, {}, int(j)};
        // Positions are read afresh for each link, so a push-out made by fn for one capsule
        // already shows in the next capsule of the same node.
        s.cap.p0 = chain_math::v3(w.mPos);
        s.cap.p1 = chain_math::v3(o.mPos);
        s.cap.radius = d.radius;
        fn(s);
    }
}

}  // namespace

// Shape motion

void uCnsChain::updateColInfoTargets() {
    if (!mpColModel || !mStaticColEnable || !mpColInfo || !mpCollision) return;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ColInfo& r = mpColInfo[k];
        // Bit 0 of mFlags and a joint are both needed for a shape to be moved. Otherwise only the
        // scale is set, to a neutral 1, and the matrix and position fields keep what they had.
        if (!(r.mFlags & 1) || !r.mHasJoint) {
            r.mScale = {1, 1, 1, 0};
            continue;
        }
        // Entry k here and shape k in mpCollision describe the same shape, and the result is
        // dereferenced at once, so mColInfoNum must not exceed the number of shapes there.
        const ColShapeInfo& e = *mpCollision->getShape(k);
        uModel::Joint* j = mpColModel->findJoint(e.jointNo);
        if (!j) {
            r.mScale = {1, 1, 1, 0};
            continue;
        }
        if (e.kind == 3) {
            const float sx = std::sin(e.angles[0]), cx = std::cos(e.angles[0]), sy = std::sin(e.angles[1]),
                        cy = std::cos(e.angles[1]), sz = std::sin(e.angles[2]), cz = std::cos(e.angles[2]);
            // The box's own turn, with angles in radians and vectors as rows: about X, then Y,
            // then Z. With angles (0, 0, pi/2) the first row becomes (0, 1, 0), so the box's X
            // axis points along Y. It is combined with the joint matrix below, which carries the
            // turned box into the world.
            JxMatrix44 E = JxMatrix44::identity();
            E.m[0][0] = cy * cz;
            E.m[0][1] = cy * sz;
            E.m[0][2] = -sy;
            E.m[1][0] = sx * sy * cz - cx * sz;
            E.m[1][1] = sx * sy * sz + cx * cz;
            E.m[1][2] = sx * cy;
            E.m[2][0] = cx * sy * cz + sx * sz;
            E.m[2][1] = cx * sy * sz - sx * cz;
            E.m[2][2] = cx * cy;
            r.mTargetMatrix = multiply(E, j->mWorldMat);
        } else {
            r.mTargetMatrix = j->mWorldMat;
        }
        // The length of each axis row is the scale along that axis. It is kept apart because
        // advanceShapeMotion rebuilds the matrix without it.
        r.mScale = {cns::rowLength(r.mTargetMatrix, 0), cns::rowLength(r.mTargetMatrix, 1),
                    cns::rowLength(r.mTargetMatrix, 2), 0};
        JxMatrix44 rot = r.mTargetMatrix;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) {
                const float s = (&r.mScale.x)[c];
                if (s > 0.0f) rot.m[row][c] /= s;
            }
        r.mTargetQuat = cns::quatFromMatrix(rot);
        r.mTargetPos = {r.mTargetMatrix.m[3][0], r.mTargetMatrix.m[3][1], r.mTargetMatrix.m[3][2], 0};
        // Splits the move into mSolve equal parts, so mSolve must not be 0. With mSolve 4 and x
        // going from 0 to 8, the position step is 2 and the blend step 0.25, and four calls of
        // advanceShapeMotion end at x = 8 with mInterp = 1.
        const float solve = float(mCP.mSolve);
        r.mPosStep = cns::mul(cns::sub(r.mTargetPos, r.mCurPos), 1.0f / solve);
        r.mInterpStep = 1.0f / solve;
        r.mInterp = 0.0f;
    }
}

void uCnsChain::beginShapeMotion() {
    if (!mpColModel || !mStaticColEnable || mForcedInvalid || !mpColInfo) return;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ColInfo& r = mpColInfo[k];
        if (!(r.mFlags & 1) || !r.mHasJoint) continue;
        // From here the position advances by mPosStep alone, so it ends on mTargetPos only if that
        // step was measured from this same starting point.
        r.mCurPos = r.mPrevPos;
        r.mStartQuat = r.mPrevQuat;
        r.mInterp = 0.0f;
    }
}

void uCnsChain::advanceShapeMotion() {
    if (!mpColModel || !mStaticColEnable || !mpColInfo) return;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ColInfo& r = mpColInfo[k];
        if (!(r.mFlags & 1) || !r.mHasJoint) continue;
        // Position moves in a straight line by a fixed step, while rotation is blended on the arc
        // between mStartQuat and mTargetQuat. Both reach their end after mSolve calls.
        r.mCurPos = cns::add(r.mCurPos, r.mPosStep);
        r.mInterp += r.mInterpStep;
        const JxVector4 a = r.mStartQuat, b = r.mTargetQuat;
        float k2 = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        // A quaternion and its negative are the same rotation. Flipping the start one when the dot
        // product is negative makes the blend take the shorter way round.
        const float sign = k2 < 0.0f ? -1.0f : 1.0f;
        k2 = std::fabs(k2);
        float w0, w1;
        // For nearly equal rotations sin(ang) goes to 0 and the division would break down, and a
        // dot product rounded above 1 would make acos return NaN. Those cases use plain linear
        // weights. Otherwise, with k2 = 0.5 the angle is 60 degrees, and halfway both weights are
        // sin 30 / sin 60, about 0.577, which keeps the result at unit length.
        if (k2 < 0.99999988f) {
            const float ang = std::acos(k2);
            w0 = std::sin((1.0f - r.mInterp) * ang) / std::sin(ang);
            w1 = std::sin(r.mInterp * ang) / std::sin(ang);
        } else {
            w0 = 1.0f - r.mInterp;
            w1 = r.mInterp;
        }
        const JxVector4 q = {a.x * w0 * sign + b.x * w1, a.y * w0 * sign + b.y * w1, a.z * w0 * sign + b.z * w1,
                             a.w * w0 * sign + b.w * w1};
        // Only rotation and position go into this matrix. The box kinds take their size from
        // mScale when chainObstacleFrom builds them.
        r.mCurMatrix = cns::matrixFromQuat(q);
        r.mCurMatrix.m[3][0] = r.mCurPos.x;
        r.mCurMatrix.m[3][1] = r.mCurPos.y;
        r.mCurMatrix.m[3][2] = r.mCurPos.z;
        r.mCurMatrix.m[3][3] = 1.0f;
    }
}

void uCnsChain::resetColInfos() {
    if (!mpColModel || !mStaticColEnable || mForcedInvalid || !mpColInfo) return;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ColInfo& r = mpColInfo[k];
        if (!(r.mFlags & 1) || !r.mHasJoint) continue;
        // Puts start, previous and current pose on the target, so the shape does not sweep through
        // the space between its old and new place. The target fields must have been filled by
        // updateColInfoTargets before this.
        r.mPrevQuat = r.mStartQuat = r.mTargetQuat;
        r.mPrevPos = r.mCurPos = r.mTargetPos;
        r.mCurMatrix = r.mTargetMatrix;
    }
}

// Passes

namespace {

// The response: friction, then the push-out from the unmoved shape.
void chainRespond(uCnsChain::NodeWork& node, uCnsChain::NodeWork* linked, const uCnsChain::NodeInfo& d,
                  const ChainNodeShape& s, const JxContact& c) {
    const JxVector4 n = chain_math::v4(c.normal);
    const float f = d.friction;
    if (f > 0.0f) {
        const float I = s.capsule ? cns::dot3(n, node.mForce) : cns::dot3(n, node.mVel);
        if (I > 0.0f) {
            const JxVector4 cut = cns::mul(cns::sub(node.mForce, cns::mul(n, I)), f);
            node.mForce = cns::sub(node.mForce, cut);
            if (s.capsule && linked) linked->mForce = cns::sub(linked->mForce, cut);
        }
    }
    // For a capsule this is the end at the owning node, so the whole position correction goes to
    // that node and the linked one stays where it is.
    const JxVector4 S = s.capsule ? chain_math::v4(s.cap.p0) : JxVector4{s.sphere.x, s.sphere.y, s.sphere.z, 0};
    // S comes from the shape as it was built, so several hits on one shape do not add up: the last
    // one decides. If a first hit puts x from 0 to 0.2 and a second asks for 0.1, the node ends at
    // 0.1 and mVel has gained 0.2 - 0.1 = 0.1.
    const JxVector4 P = cns::add(S, cns::mul(n, c.separation));
    // Must come before mPos is overwritten, since it needs the old position. Velocity and position
    // change by the same amount, so mPos - mVel, which collideScroll uses as the start of its
    // cast, stays the same.
    node.mVel = cns::add(node.mVel, cns::sub(P, node.mPos));
    node.mPos = {P.x, P.y, P.z, 0};
}

}  // namespace

void uCnsChain::collideColliders(uint32_t chain) {
    NodeWork* w = mppNodeWork[chain];
    const uint32_t n = mpChain->getChain(chain)->nodeNum;
    for (uint32_t i = 0; i < n; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        // Nodes with bit 0 set get no shapes of their own, but they can still be the far end of
        // another node's capsule and lose force there through friction.
        if (d.flags & 1) continue;
        NodeWork& node = w[i];
        chainForEachShape(d, node, w, [&](const ChainNodeShape& s) {
            NodeWork* linked = s.link >= 0 ? &w[node.mLinkIndex[s.link]] : nullptr;
            for (uint32_t k = 0; k < mColliderNum; ++k) {
                const JxGeometry* g = mpColliders[k];
                if (!g) continue;
                JxContact c{};
                bool hit = false;
                // The contact functions take two shapes and one output for each. c goes in the
                // third argument when the chain's shape is passed first and in the fourth when it
                // is second, so the contact is the one for the chain's side. Keep this pairing
                // when adding a type.
                switch (g->getType()) {
                    case kJxGeomSphere: {
                        const JxSphere o = static_cast<const JxGeomSphere*>(g)->mSphere;
                        hit = s.capsule ? contactCapsuleSphere(s.cap, o, &c, nullptr) : contactSphereSphere(s.sphere, o, &c, nullptr);
                        break;
                    }
                    case kJxGeomCapsule: {
                        const JxCapsule o = static_cast<const JxGeomCapsule*>(g)->mCapsule;
                        hit = s.capsule ? contactCapsuleCapsule(s.cap, o, &c, nullptr) : contactCapsuleSphere(o, s.sphere, nullptr, &c);
                        break;
                    }
                    case kJxGeomAABB: {
                        const JxAABB o = static_cast<const JxGeomAABB*>(g)->mAABB;
                        hit = s.capsule ? contactAABBCapsule(o, s.cap, nullptr, &c) : contactSphereAABB(s.sphere, o, &c, nullptr);
                        break;
                    }
                    case kJxGeomOBB: {
                        const JxOBB o = static_cast<const JxGeomOBB*>(g)->mOBB;
                        hit = s.capsule ? contactOBBCapsule(o, s.cap, nullptr, &c) : contactOBBSphere(o, s.sphere, nullptr, &c);
                        break;
                    }
                    default:
                        break;
                }
                if (hit) chainRespond(node, linked, d, s, c);
            }
        });
    }
}

namespace {

// A collision-model shape in world space with its bounding box.
struct ChainUnitObstacle {
    // 0 sphere, 1 capsule, 2 axis-aligned box, 3 oriented box. 4 means there is nothing to hit.
    uint32_t kind = 4;
    JxSphere sphere{};
    JxCapsule cap{};
    JxAABB box{};
    JxOBB obb{};
    JxVector4 lo{}, hi{};
};

void chainObstacleFrom(const uCnsChain::ColInfo& r, ChainUnitObstacle& o) {
    // Starts as "nothing to hit", and the real kind is written only at the end, so an early return
    // leaves an obstacle that collideShapes skips.
    o.kind = 4;
    if (!r.mpShape) return;
    const JxMatrix44& M = r.mCurMatrix;
    if (r.mKind == 0) {
        const JxSphere src = static_cast<const JxGeomSphere*>(r.mpShape)->mSphere;
        const JxVector4 ctr = colMapPoint({src.x, src.y, src.z, 0}, M);
        // The centre follows the matrix, but the radius is used as stored and mScale is not
        // applied. The capsule below does the same.
        o.sphere = {ctr.x, ctr.y, ctr.z, src.r};
        o.lo = {ctr.x - src.r, ctr.y - src.r, ctr.z - src.r, 0};
        o.hi = {ctr.x + src.r, ctr.y + src.r, ctr.z + src.r, 0};
    } else if (r.mKind == 1) {
        const JxCapsule src = static_cast<const JxGeomCapsule*>(r.mpShape)->mCapsule;
        o.cap.p0 = chain_math::v3(colMapPoint(chain_math::v4(src.p0), M));
        o.cap.p1 = chain_math::v3(colMapPoint(chain_math::v4(src.p1), M));
        o.cap.radius = src.radius;
        o.lo = {std::fmin(o.cap.p0.x, o.cap.p1.x) - src.radius, std::fmin(o.cap.p0.y, o.cap.p1.y) - src.radius,
                std::fmin(o.cap.p0.z, o.cap.p1.z) - src.radius, 0};
        o.hi = {std::fmax(o.cap.p0.x, o.cap.p1.x) + src.radius, std::fmax(o.cap.p0.y, o.cap.p1.y) + src.radius,
                std::fmax(o.cap.p0.z, o.cap.p1.z) + src.radius, 0};
    } else if (r.mKind == 2) {
        const JxAABB src = static_cast<const JxGeomAABB*>(r.mpShape)->mAABB;
        // Takes only scale and translation, no rotation, so the box stays aligned to the world
        // axes when its joint turns. With min.x = -1, max.x = 1, scale 2 and translation 5 it
        // spans 3 to 7.
        o.box.min = {src.min.x * r.mScale.x + M.m[3][0], src.min.y * r.mScale.y + M.m[3][1],
                     src.min.z * r.mScale.z + M.m[3][2], 0};
        o.box.max = {src.max.x * r.mScale.x + M.m[3][0], src.max.y * r.mScale.y + M.m[3][1],
                     src.max.z * r.mScale.z + M.m[3][2], 0};
        o.lo = {std::fmin(o.box.min.x, o.box.max.x), std::fmin(o.box.min.y, o.box.max.y), std::fmin(o.box.min.z, o.box.max.z), 0};
        o.hi = {std::fmax(o.box.min.x, o.box.max.x), std::fmax(o.box.min.y, o.box.max.y), std::fmax(o.box.min.z, o.box.max.z), 0};
    } else if (r.mKind == 3) {
        // An oriented box is stored as a plain min/max box too. Its orientation comes from the
        // matrix, which had the shape's angles worked in by updateColInfoTargets.
        const JxAABB src = static_cast<const JxGeomAABB*>(r.mpShape)->mAABB;
        const JxVector4 mid = {(src.min.x + src.max.x) * 0.5f, (src.min.y + src.max.y) * 0.5f,
                               (src.min.z + src.max.z) * 0.5f, 0};
        o.obb.frame = M;
        // Moves the frame's origin to the middle of the box, because the extents below are half
        // sizes measured from there. A box from 0 to 4 in x at scale 1 has its middle at 2 and an
        // extent of 2.
        const JxVector4 ctr = colMapPoint({mid.x * r.mScale.x, mid.y * r.mScale.y, mid.z * r.mScale.z, 0}, M);
        o.obb.frame.m[3][0] = ctr.x;
        o.obb.frame.m[3][1] = ctr.y;
        o.obb.frame.m[3][2] = ctr.z;
        o.obb.frame.m[3][3] = 1.0f;
        o.obb.extent = {(src.max.x - mid.x) * r.mScale.x, (src.max.y - mid.y) * r.mScale.y,
                        (src.max.z - mid.z) * r.mScale.z, 0};
        float reach[3] = {};
        // Half size of the enclosing axis-aligned box: for each world axis, the absolute shares of
        // the three box axes are summed. With extents (2, 1, 1) and a quarter turn about Z, the
        // reach is 1 in x and 2 in y.
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) reach[a] += std::fabs(M.m[k][a] * (&o.obb.extent.x)[k]);
        o.lo = {ctr.x - reach[0], ctr.y - reach[1], ctr.z - reach[2], 0};
        o.hi = {ctr.x + reach[0], ctr.y + reach[1], ctr.z + reach[2], 0};
    } else {
        return;
    }
    o.kind = r.mKind;
}

// Boxes strictly apart (touching shapes still go to the contact test).
bool chainBoundsApart(const JxVector4& alo, const JxVector4& ahi, const JxVector4& blo, const JxVector4& bhi) {
    return alo.x > bhi.x || blo.x > ahi.x || alo.y > bhi.y || blo.y > ahi.y || alo.z > bhi.z || blo.z > ahi.z;
}

bool chainObstacleContact(const ChainNodeShape& s, const ChainUnitObstacle& o, JxContact& c) {
    switch (o.kind) {
        case 0:
            return s.capsule ? contactCapsuleSphere(s.cap, o.sphere, &c, nullptr) : contactSphereSphere(s.sphere, o.sphere, &c, nullptr);
        case 1:
            return s.capsule ? contactCapsuleCapsule(s.cap, o.cap, &c, nullptr) : contactCapsuleSphere(o.cap, s.sphere, nullptr, &c);
        case 2:
            return s.capsule ? contactAABBCapsule(o.box, s.cap, nullptr, &c) : contactSphereAABB(s.sphere, o.box, &c, nullptr);
        case 3:
            return s.capsule ? contactOBBCapsule(o.obb, s.cap, nullptr, &c) : contactOBBSphere(o.obb, s.sphere, nullptr, &c);
        default:
            return false;
    }
}

}  // namespace

void uCnsChain::collideShapes(uint32_t chain) {
    if (!mpColInfo) return;
    NodeWork* w = mppNodeWork[chain];
    const uint32_t n = mpChain->getChain(chain)->nodeNum;
    // The shapes stand still within a sub-step: built once for the pass when few.
    constexpr uint32_t kCached = 16;
    ChainUnitObstacle cached[kCached];
    // With more than 16 shapes the cache is not used at all, and each obstacle is rebuilt for each
    // node shape.
    const bool useCache = mCP.mColInfoNum <= kCached;
    if (useCache)
        for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) chainObstacleFrom(mpColInfo[k], cached[k]);
    for (uint32_t i = 0; i < n; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        if (d.flags & 1) continue;
        NodeWork& node = w[i];
        chainForEachShape(d, node, w, [&](const ChainNodeShape& s) {
            NodeWork* linked = s.link >= 0 ? &w[node.mLinkIndex[s.link]] : nullptr;
            // Bounds of the chain's shape, worked out once. They stay valid through the loop below
            // because a hit moves the node and not s.
            JxVector4 lo, hi;
            if (s.capsule) {
                lo = {std::fmin(s.cap.p0.x, s.cap.p1.x) - s.cap.radius, std::fmin(s.cap.p0.y, s.cap.p1.y) - s.cap.radius,
                      std::fmin(s.cap.p0.z, s.cap.p1.z) - s.cap.radius, 0};
                hi = {std::fmax(s.cap.p0.x, s.cap.p1.x) + s.cap.radius, std::fmax(s.cap.p0.y, s.cap.p1.y) + s.cap.radius,
                      std::fmax(s.cap.p0.z, s.cap.p1.z) + s.cap.radius, 0};
            } else {
                lo = {s.sphere.x - s.sphere.r, s.sphere.y - s.sphere.r, s.sphere.z - s.sphere.r, 0};
                hi = {s.sphere.x + s.sphere.r, s.sphere.y + s.sphere.r, s.sphere.z + s.sphere.r, 0};
            }
            for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
                ChainUnitObstacle built;
                // The comma expression fills built and then yields it, so o refers to a finished
                // obstacle in both cases and nothing is copied.
                const ChainUnitObstacle& o = useCache ? cached[k] : (chainObstacleFrom(mpColInfo[k], built), built);
                // The kind is tested first because an obstacle of kind 4 has no meaningful bounds.
                if (o.kind > 3 || chainBoundsApart(lo, hi, o.lo, o.hi)) continue;
                JxContact c{};
                if (chainObstacleContact(s, o, c)) chainRespond(node, linked, d, s, c);
            }
        });
    }
}

void uCnsChain::collideScroll(uint32_t chain) {
    sCollision* system = sCollision::getInstance();
    // Without the collision system there is no static world to meet.
    if (!system) return;
    NodeWork* w = mppNodeWork[chain];
    const uint32_t n = mpChain->getChain(chain)->nodeNum;
    for (uint32_t i = 0; i < n; ++i) {
        const NodeInfo& d = *nodeInfo(chain, i);
        if (d.flags & 1) continue;
        NodeWork& node = w[i];
        chainForEachShape(d, node, w, [&](const ChainNodeShape& s) {
            NodeWork* linked = s.link >= 0 ? &w[node.mLinkIndex[s.link]] : nullptr;
            sCollision::TriangleInfo hit;
            JxVector3 target = chain_math::v3(node.mPos);
            // mVel is the distance covered in this step, so the cast runs from where the node was
            // to where it is now. With mPos.x = 10 and mVel.x = 3 it starts at 7.
            const JxVector3 start = chain_math::v3(cns::sub(node.mPos, node.mVel));
            uint32_t r;
            if (s.capsule) {
                JxCapsule cap{};
                // The cast shape is given relative to the node: its own end at the origin and the
                // other end at the offset to the linked node. A capsule always has a link, so
                // linked is not null here.
                cap.p0 = {0, 0, 0, 0};
                cap.p1 = chain_math::v3(cns::sub(linked->mPos, node.mPos));
                cap.radius = d.radius;
                r = system->castCapsuleWithCandidates(&target, start, cap, &mScrResult, &hit, mScrParam);
            } else {
                const JxSphere sph = {0, 0, 0, d.radius};
                r = system->castSphereWithCandidates(&target, start, sph, &mScrResult, &hit, mScrParam);
            }
            if (r == 0) return;
            const JxVector4 nrm = chain_math::v4(hit.normal);
            const float f = d.friction;
            if (f > 0.0f) {
                const float I = cns::dot3(nrm, node.mForce);
                // A negative value means the force presses against the surface normal, and only
                // then does friction apply. With normal (0, 1, 0), force (4, -2, 0) and f = 0.25,
                // the part along the surface is (4, 0, 0), the cut is (1, 0, 0) and (3, -2, 0)
                // remains.
                if (I < 0.0f) {
                    const JxVector4 cut = cns::mul(cns::sub(node.mForce, cns::mul(nrm, I)), f);
                    node.mForce = cns::sub(node.mForce, cut);
                    if (linked) linked->mForce = cns::sub(linked->mForce, cut);
                }
            }
            // Keeps only the part of the correction that lies along the normal, so the node still
            // slides along the surface. With the normal up, mPos.y = -1 and target.y = 0.5, D is
            // 1.5 and any difference in x or z is dropped.
            const float D = cns::dot3(cns::sub(chain_math::v4(target), node.mPos), nrm);
            node.mVel = cns::add(node.mVel, cns::mul(nrm, D));
            node.mPos = cns::add(node.mPos, cns::mul(nrm, D));
            // The linked node gets the push as velocity only. Its position is not changed here,
            // unlike that of the owning node.
            if (linked) linked->mVel = cns::add(linked->mVel, cns::mul(nrm, D));
        });
    }
}
