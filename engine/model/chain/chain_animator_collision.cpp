// The chain unit's collision: the box round its nodes and the scroll query, the collider node
// and its hit list, the collision-model shapes (build, per-frame targets, motion through the
// sub-steps) and the three collision passes.
#include <cmath>
#include <cstring>
#include <new>

#include "engine/collision/system/collider.h"
#include "engine/collision/system/hit_record.h"
#include "engine/core/matrix44.h"
#include "engine/model/chain/chain_animator.h"
#include "engine/model/model_unit.h"

namespace chainunitcol {

// The vector helpers below work on x, y and z alone and return w = 0, so a stray w in an input
// does not travel into positions, velocities or forces.
inline JxVector3 v3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}
inline JxVector3 add(const JxVector3& a, const JxVector3& b) {
    return v3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline JxVector3 sub(const JxVector3& a, const JxVector3& b) {
    return v3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline JxVector3 mul(const JxVector3& a, float s) {
    return v3(a.x * s, a.y * s, a.z * s);
}
inline float dot(const JxVector3& a, const JxVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline JxVector3 translation(const JxMatrix44& m) {
    return v3(m.m[3][0], m.m[3][1], m.m[3][2]);
}
// Length of row r over four components (0 for a zero row).
inline float rowLength4(const JxMatrix44& m, int r) {
    const float* v = m.m[r];
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
}
// A length to divide by: a zero length counts as 1.
inline float divisor(float l) {
    // The test is written as "greater than", so a NaN length also gives 1.
    return l > 0.0f ? l : 1.0f;
}

// The rotation of angles about X, Y and Z applied in that order (row vectors): Rx Ry Rz.
JxMatrix44 eulerXYZ(const float a[3]) {
    // With row vectors, row i of the result is where axis i ends up. Example: angles (0, 0, 90
    // degrees) give row 0 = (0, 1, 0), so X turns onto Y.
    const float cx = std::cos(a[0]), sx = std::sin(a[0]);
    const float cy = std::cos(a[1]), sy = std::sin(a[1]);
    const float cz = std::cos(a[2]), sz = std::sin(a[2]);
    JxMatrix44 rx = JxMatrix44::identity();
    rx.m[1][1] = cx;
    rx.m[1][2] = sx;
    rx.m[2][1] = -sx;
    rx.m[2][2] = cx;
    JxMatrix44 ry = JxMatrix44::identity();
    ry.m[0][0] = cy;
    ry.m[0][2] = -sy;
    ry.m[2][0] = sy;
    ry.m[2][2] = cy;
    JxMatrix44 rz = JxMatrix44::identity();
    rz.m[0][0] = cz;
    rz.m[0][1] = sz;
    rz.m[1][0] = -sz;
    rz.m[1][1] = cz;
    return multiply(multiply(rx, ry), rz);
}

// A collision-shape record's shape object as the passes' shape block, placed by the record.
ChainObstacle placeRecord(const ChainCollider& r) {
    const auto* g = static_cast<const JxGeometry*>(r.mpShape);
    // The default obstacle stands for "nothing here": a record without a shape object or with a
    // kind past the last one still fills its slot, so obstacle index k stays record index k.
    if (!g || r.mShapeKind > kChainShapeOBB) return ChainObstacle{};
    // One OBB block serves as storage for the sphere and capsule blocks too, so it must stay at
    // least as large as either. It is zeroed first because each case fills in just its own fields.
    ChainShapeOBB block;
    std::memset(&block, 0, sizeof(block));
    switch (r.mShapeKind) {
        case kChainShapeSphere: {
            // The object's own type is checked before the cast: the record's kind and its shape
            // object are separate fields, and a mismatch yields the empty obstacle.
            if (g->getType() != kJxGeomSphere) return ChainObstacle{};
            const JxSphere s = static_cast<const JxGeomSphere*>(g)->mSphere;
            auto* b = reinterpret_cast<ChainShapeSphere*>(&block);
            b->mCentre[0] = s.x;
            b->mCentre[1] = s.y;
            b->mCentre[2] = s.z;
            b->mRadius = s.r;
            break;
        }
        case kChainShapeCapsule: {
            if (g->getType() != kJxGeomCapsule) return ChainObstacle{};
            const JxCapsule c = static_cast<const JxGeomCapsule*>(g)->mCapsule;
            auto* b = reinterpret_cast<ChainShapeCapsule*>(&block);
            b->mP0 = c.p0;
            b->mP1 = c.p1;
            b->mRadius = c.radius;
            break;
        }
        // AABB and OBB both end here, since buildCollisionShapes makes a JxGeomAABB for either. An
        // OBB's own rotation is not in the block but in the record's matrix.
        default: {
            if (g->getType() != kJxGeomAABB) return ChainObstacle{};
            const JxAABB a = static_cast<const JxGeomAABB*>(g)->mAABB;
            block.mMin = a.min;
            block.mMax = a.max;
            break;
        }
    }
    return chainPlaceCollider(r, &block);
}

// A reported collider geometry, as it gives itself in world space.
ChainObstacle placeGeometry(const JxGeometry* g) {
    ChainObstacle o;
    if (!g) return o;
    switch (g->getType()) {
        case kJxGeomSphere:
            o.mSphere = static_cast<const JxGeomSphere*>(g)->mSphere;
            o.mKind = kChainShapeSphere;
            break;
        case kJxGeomCapsule:
            o.mCapsule = static_cast<const JxGeomCapsule*>(g)->mCapsule;
            o.mKind = kChainShapeCapsule;
            break;
        case kJxGeomAABB:
            o.mBox = static_cast<const JxGeomAABB*>(g)->mAABB;
            o.mKind = kChainShapeAABB;
            break;
        case kJxGeomOBB:
            o.mObb = static_cast<const JxGeomOBB*>(g)->mOBB;
            o.mKind = kChainShapeOBB;
            break;
        default:
            // An unsupported type leaves before chainBoundObstacle, which is reached with a shape
            // and a kind filled in.
            return o;
    }
    chainBoundObstacle(o);
    return o;
}

// Obstacles of one pass, placed once (they stand still within it) when few.
struct PlacedSet {
    static constexpr uint32_t kCached = 16;
    ChainObstacle cached[kCached];
    const ChainCollider* records = nullptr;
    JxGeometry* const* hits = nullptr;
    // When false, getPlaced places the obstacle afresh at each request, which gives the same
    // result as long as records and hits do not change during the pass.
    bool useCache = false;
};

// Callback handed to chainCollide through ChainObstacleSet; context is the PlacedSet on the
// caller's stack, so it is valid for the length of that call. With the cache on, k must be below
// kCached.
ChainObstacle getPlaced(const void* context, uint32_t k) {
    const auto* s = static_cast<const PlacedSet*>(context);
    if (s->useCache) return s->cached[k];
    return s->records ? placeRecord(s->records[k]) : placeGeometry(s->hits[k]);
}

}  // namespace chainunitcol

// [SECTION] Bounds and the collider node

void uChain::updateBounds() {
    // takeBounds comes first in the condition so that the box is refreshed for the collider node
    // even when scroll collision is off.
    if (!takeBounds() || !mScrCollision) return;
    const JxVector3& lo = mBounds.mAABB.min;
    const JxVector3& hi = mBounds.mAABB.max;
    sCollision* system = sCollision::getInstance();
    // Without a collision system (or without a node) there is no static world to collect.
    if (!system || !(lo.x <= hi.x)) {
        // collideScroll hands mScrResult to its casts, so the triangles of an earlier box are let
        // go here instead of being met again.
        mScrResult.release();
        return;
    }
    sCollision::Param block(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1);
    block.setFilter(mSbcType, mSbcFilter, 1);
    // The block is kept because collideScroll casts with mScrParam later; search and casts then
    // work with the same filter.
    mScrParam = block;
    system->findHits(mBounds, &mScrResult, block);
}

bool uChain::takeBounds() {
    if (!mScrCollision && !mColliderPresent) return false;
    // The box starts inside out, so the first node sets both ends. Example: a node at x = 2 with
    // radius 0.5 gives 1.5 to 2.5. With no active node it stays inverted, which updateBounds
    // recognises by lo.x > hi.x.
    float lo[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (uint32_t c = 0; c < mChainCount; ++c) {
        if (!isChainActive(c)) continue;
        const ChainStepBlocks b = blocks(c);
        const ChainNodeParam* params = b.params();
        for (uint32_t i = 0; i < b.nodeNum(); ++i) {
            const JxVector3& p = b.mpStates[i].mPos;
            const float r = params[i].mColRadius;
            const float v[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                // fmin and fmax return the other operand when one is NaN, so a node with a NaN
                // position does not spoil the box for the rest.
                lo[a] = std::fmin(lo[a], v[a] - r);
                hi[a] = std::fmax(hi[a], v[a] + r);
            }
        }
    }
    mBounds.mAABB.min = {lo[0], lo[1], lo[2], 0.0f};
    mBounds.mAABB.max = {hi[0], hi[1], hi[2], 0.0f};
    return true;
}

void uChain::createColliderNode() {
    // A node the move handed to the collider stays in the collider's lists until its next
    // search, which may come after a late move that sets the collision shapes up again: the
    // node the unit has is kept (its one shape is the bounds box) and only its filter renewed.
    if (!mpOwnColliderNode) {
        // The node is given the address of the member mBounds, so the unit must not be moved in
        // memory while the node is in use.
        mpOwnColliderNode = new sCollision::Node();
        if (mpOwnColliderNode)
            mpOwnColliderNode->addGeometryWithUserData(&mBounds, 0xffffffffu, 0xffffffffu, nullptr,
                                                       false, false);
    }
    // Published again on each call, because a property write may have replaced the pointer since.
    mpColliderNode = mpOwnColliderNode;
    if (!mpOwnColliderNode) {
        mColliderPresent = 0;
        mForcedInvalid = 1;
        return;
    }
    // Renewed on each call, so a changed mColliderFilter takes effect at the next
    // createColliderNode, which buildCollisionShapes also triggers while collider collision is on.
    mpOwnColliderNode->Attribute = mColliderFilter;
    mColliderPresent = 1;
}

void uChain::setColliderCollision(bool on) {
    if (on) {
        createColliderNode();
        return;
    }
    // The node stays the unit's until the unit goes: a move may have handed it to the collider
    // for a search still to come this frame. Only the published pointer goes.
    mpColliderNode = nullptr;
    mColliderPresent = 0;
    // Hits already reported are forgotten too, so collideColliders finds nothing to do at a late
    // move that follows.
    mHitNum = 0;
}

void uChain::addHit(JxGeometry* geometry) {
    // The list stores bare pointers and owns nothing: a geometry must live until the late move
    // that reads it. Example: after ten hits, entries 0 to 6 hold the first seven and entry 7
    // holds the tenth.
    if (!geometry) return;
    // Kept as the rules give it: once the list is full, later hits replace the eighth.
    if (mHitNum < kMaxHits) {
        mpHits[mHitNum++] = geometry;
    } else {
        mpHits[kMaxHits - 1] = geometry;
    }
}

void* uChain::onColliderHit(JxObject* user, uint32_t message, nCollision::cCollisionNodeObject*,
                            nCollision::cCollisionNodeObject* other, JxContact*, uint32_t, uint32_t,
                            uint32_t, uint32_t entry, uint32_t) {
    // The user pointer arrives as a plain JxObject, so its class is checked before the cast to
    // uChain.
    if (!user || !user->getDTI()->isKindOf(&uChain::DTI)) return nullptr;
    auto* self = static_cast<uChain*>(user);
    // A search after collider collision was turned off still meets the node this frame's move
    // handed in: it reports nothing to the unit.
    if (self->mForcedInvalid || !self->mColliderPresent || message != 0 || !other) return nullptr;
    self->addHit(other->getGeometry(entry));
    return nullptr;
}

// [SECTION] Collision shapes

void uChain::buildCollisionShapes() {
    using namespace chainunitcol;
    // Must precede the findJoint calls below, since a property write can leave an object in
    // mpColModel that is no model.
    dropForeignModels();
    if (mColliderPresent) createColliderNode();
    if (!mpCollision || !mpColShapes) {
        mStaticColEnable = 0;
        return;
    }
    mStaticColEnable = mCP.mColInfoNum != 0 ? 1 : 0;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        const ChainShapeInfoRecord& e = *mpCollision->getShape(k);
        ChainCollider& r = mpColShapes[k];
        // The record owns its shape object. The old one is deleted and the pointer cleared before
        // anything can leave this iteration, so a type without a shape or a failed allocation
        // leaves null and not a dangling pointer.
        delete static_cast<JxGeometry*>(const_cast<void*>(r.mpShape));
        r.mpShape = nullptr;
        r.mFlags = e.flags;
        r.mShapeKind = e.kind;
        r.mScale = v3(1, 1, 1);
        r.mMatrix = JxMatrix44::identity();
        if (e.kind == kChainShapeOBB) r.mMatrix = eulerXYZ(e.angles);
        // Target, current and previous pose all start equal, so the shape has no travel until
        // updateCollisionShapeTargets gives it a target.
        r.mTargetMatrix = r.mMatrix;
        r.mEndQuat = r.mStartQuat = r.mPrevQuat = {0, 0, 0, 1};
        r.mTargetPos = r.mPos = r.mPrevPos = v3(0, 0, 0);
        r.mT = 0.0f;
        r.mTStep = 1.0f;
        r.mPosStep = v3(0, 0, 0);
        // The carrying joint's scale, when the shape is attached and the joint exists.
        uModel::Joint* J =
            ((e.flags & 1u) && mpColModel) ? mpColModel->findJoint(e.jointNo & 0xff) : nullptr;
        float radius = e.radius;
        JxVector3 p0 = v3(e.point1[0], e.point1[1], e.point1[2]);
        JxVector3 p1 = v3(e.point2[0], e.point2[1], e.point2[2]);
        if (J && (e.kind == kChainShapeSphere || e.kind == kChainShapeCapsule)) {
            // The radius is a single number, so it takes the scale of one axis, the joint's row 1.
            // Example: a row length of 2 turns 0.1 into 0.2.
            radius *= rowLength4(J->mWorldMat, 1);
        }
        JxGeomConvex* shape = nullptr;
        switch (e.kind) {
            case kChainShapeSphere: {
                auto* s = new JxGeomSphere();
                if (s) s->mSphere = {p0.x, p0.y, p0.z, radius};
                shape = s;
                break;
            }
            case kChainShapeCapsule: {
                if (J) {
                    const JxMatrix44& m = J->mWorldMat;
                    // The ends are stored with the joint's scale divided out, because the joint
                    // matrix kept as the record's target still contains it. Example: with row 0 of
                    // length 2, x = 1 is stored as 0.5, which that matrix takes back to 1.
                    const float s[3] = {divisor(rowLength4(m, 0)), divisor(rowLength4(m, 1)),
                                        divisor(rowLength4(m, 2))};
                    p0 = v3(p0.x / s[0], p0.y / s[1], p0.z / s[2]);
                    p1 = v3(p1.x / s[0], p1.y / s[1], p1.z / s[2]);
                    // 0xfff in the low 12 bits means there is no second joint; otherwise the low 8
                    // bits number it.
                    uModel::Joint* K = (e.jointNo2 & 0xfff) != 0xfff
                                           ? mpColModel->findJoint(e.jointNo2 & 0xff)
                                           : nullptr;
                    if (K) {
                        // The end reaching to K: the entry's own second end (its scale kept)
                        // plus K's position in J's frame, the rows' coordinates with their
                        // scale removed.
                        p1 = v3(e.point2[0], e.point2[1], e.point2[2]);
                        // Dividing by the squared row length gives a coordinate in units of the
                        // scaled row. Example: row 0 = (2, 0, 0) and d = (6, 0, 0) give 12 / 4 =
                        // 3, and 3 times the row is 6 again. The loop writes p1 by index, so x, y
                        // and z must lie next to each other.
                        const JxVector3 d = sub(translation(K->mWorldMat), translation(m));
                        for (int a = 0; a < 3; ++a) {
                            const JxVector3 row = v3(m.m[a][0], m.m[a][1], m.m[a][2]);
                            const float l2 = dot(row, row);
                            (&p1.x)[a] += dot(d, row) / (l2 > 0.0f ? l2 : 1.0f);
                        }
                    }
                }
                auto* c = new JxGeomCapsule();
                if (c) {
                    c->mCapsule.p0 = p0;
                    c->mCapsule.p1 = p1;
                    c->mCapsule.radius = radius;
                }
                shape = c;
                break;
            }
            case kChainShapeAABB:
            case kChainShapeOBB: {
                auto* b = new JxGeomAABB();
                if (b) {
                    // For boxes point1 is the centre and point2 the full size. Example: centre 1
                    // and size 4 span -1 to 3.
                    b->mAABB.min = sub(p0, mul(p1, 0.5f));
                    b->mAABB.max = add(p0, mul(p1, 0.5f));
                }
                shape = b;
                break;
            }
            default:
                // No shape for other types: the passes skip the record.
                continue;
        }
        if (!shape) {
            mForcedInvalid = 1;
            return;
        }
        shape->setMargin(0.04f);
        r.mpShape = shape;
    }
    snapCollisionShapes();
}

// Gives each attached shape this frame's goal and the share of the way per sub-step. The position
// share is measured from mPos as it stands here, so changing mPos between this call and the first
// sub-step shifts where the shape arrives.
void uChain::updateCollisionShapeTargets() {
    using namespace chainunitcol;
    dropForeignModels();
    if (!mpColModel || !mStaticColEnable || !mpColShapes || !mpCollision) return;
    // At least 1, since a step setting of 0 would divide by zero below. Example: with 4 sub-steps
    // and a target 2 units away, mPosStep has length 0.5 and mTStep is 0.25.
    const uint32_t steps = subSteps() ? subSteps() : 1;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ChainCollider& r = mpColShapes[k];
        const ChainShapeInfoRecord& e = *mpCollision->getShape(k);
        uModel::Joint* J = (r.mFlags & 1u) ? mpColModel->findJoint(e.jointNo & 0xff) : nullptr;
        if (!J) {
            // Unattached (or carried by a joint the model lacks): unit scale, pose kept.
            r.mScale = v3(1, 1, 1);
            continue;
        }
        JxMatrix44 M = J->mWorldMat;
        // The box's own rotation goes first, then the joint. The rows of M are then the box's axes
        // in the world, so mScale is measured along those and not along the joint's axes.
        if (r.mShapeKind == kChainShapeOBB) M = multiply(eulerXYZ(e.angles), M);
        r.mTargetMatrix = M;
        r.mScale = v3(rowLength4(M, 0), rowLength4(M, 1), rowLength4(M, 2));
        r.mTargetPos = translation(M);
        // A quaternion cannot carry scale, so each axis row is brought to length 1 before the
        // conversion; a zero row is left as it is.
        JxMatrix44 rot = M;
        const float s[3] = {divisor(r.mScale.x), divisor(r.mScale.y), divisor(r.mScale.z)};
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 4; ++c) rot.m[row][c] /= s[row];
        r.mEndQuat = chainmath::quatFromMatrix(rot);
        r.mPosStep = mul(sub(r.mTargetPos, r.mPos), 1.0f / float(steps));
        r.mTStep = 1.0f / float(steps);
        r.mT = 0.0f;
    }
}

// Puts attached shapes back to the pose they had before the sub-steps. The records belong to the
// unit and not to a chain, so chains that step them one after another each need this reset first.
void uChain::beginCollisionShapes() {
    if (mForcedInvalid || !mpColModel || !mStaticColEnable || !mpColShapes) return;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ChainCollider& r = mpColShapes[k];
        if (!(r.mFlags & 1u)) continue;
        r.mPos = r.mPrevPos;
        r.mStartQuat = r.mPrevQuat;
        r.mT = 0.0f;
    }
}

// Advances the records by one sub-step. Obstacles placed before this call show the old pose and
// have to be placed again.
void uChain::stepCollisionShapes() {
    if (!mpColModel || !mStaticColEnable || !mpColShapes) return;
    chainMoveColliders(mpColShapes, mCP.mColInfoNum);
}

// Makes attached shapes jump to their targets without sweeping through the space between. It
// copies what updateCollisionShapeTargets computed, so that must have run first for the current
// joints.
void uChain::snapCollisionShapes() {
    if (mForcedInvalid || !mpColModel || !mStaticColEnable || !mpColShapes) return;
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) {
        ChainCollider& r = mpColShapes[k];
        if (!(r.mFlags & 1u)) continue;
        r.mPrevQuat = r.mStartQuat = r.mEndQuat;
        r.mPrevPos = r.mPos = r.mTargetPos;
        r.mPrevPos.w = r.mPos.w = 0.0f;
        r.mMatrix = r.mTargetMatrix;
    }
}

// [SECTION] Collision passes

bool uChain::placeShapes(uint32_t chain, ChainObstacle* out) const {
    using namespace chainunitcol;
    if (!mpColShapes || !isChainActive(chain) || mCP.mColInfoNum > kPlacedShapes) return false;
    // Placement new, because out may be raw storage as in ChainRun; it needs room for
    // kPlacedShapes obstacles.
    for (uint32_t k = 0; k < mCP.mColInfoNum; ++k) new (&out[k]) ChainObstacle(placeRecord(mpColShapes[k]));
    return true;
}

bool uChain::placeHits(uint32_t chain, ChainObstacle* out) const {
    using namespace chainunitcol;
    if (!isChainActive(chain) || mHitNum == 0) return false;
    // addHit keeps mHitNum at or below kMaxHits, so kMaxHits slots in out are enough.
    for (uint32_t k = 0; k < mHitNum; ++k) new (&out[k]) ChainObstacle(placeGeometry(mpHits[k]));
    return true;
}

void uChain::collideShapes(uint32_t chain, const ChainObstacle* placedShapes) {
    using namespace chainunitcol;
    if (!mpColShapes || !isChainActive(chain)) return;
    ChainObstacleSet set;
    set.mCount = mCP.mColInfoNum;
    if (placedShapes) {
        set.mpPlaced = placedShapes;
        chainCollide(blocks(chain), set, nullptr, nullptr);
        return;
    }
    PlacedSet placed;
    placed.records = mpColShapes;
    // With more records than cache slots, getPlaced places each one on request instead.
    placed.useCache = mCP.mColInfoNum <= PlacedSet::kCached;
    if (placed.useCache)
        for (uint32_t k = 0; k < mCP.mColInfoNum; ++k)
            placed.cached[k] = placeRecord(mpColShapes[k]);
    set.mGet = &getPlaced;
    set.mpContext = &placed;
    chainCollide(blocks(chain), set, nullptr, nullptr);
}

void uChain::collideColliders(uint32_t chain, const ChainObstacle* placedHits) {
    using namespace chainunitcol;
    if (!isChainActive(chain) || mHitNum == 0) return;
    ChainObstacleSet set;
    set.mCount = mHitNum;
    if (placedHits) {
        set.mpPlaced = placedHits;
        chainCollide(blocks(chain), set, nullptr, nullptr);
        return;
    }
    PlacedSet placed;
    placed.hits = mpHits;
    // Fits at any time: at most 8 hits against 16 slots.
    placed.useCache = true;
    for (uint32_t k = 0; k < mHitNum; ++k) placed.cached[k] = placeGeometry(mpHits[k]);
    set.mGet = &getPlaced;
    set.mpContext = &placed;
    chainCollide(blocks(chain), set, nullptr, nullptr);
}

void uChain::collideScroll(uint32_t chain) {
    using namespace chainunitcol;
    sCollision* system = sCollision::getInstance();
    // Without the collision system there is no static world to meet.
    if (!system || !isChainActive(chain)) return;
    const ChainStepBlocks b = blocks(chain);
    const ChainNodeParam* params = b.params();
    const uint32_t n = b.nodeNum();
    for (uint32_t i = 0; i < n; ++i) {
        const ChainNodeParam& p = params[i];
        // Fixed nodes are not swept themselves, but one can still be the linked end of another
        // node's capsule.
        if (p.mFlags & kChainNodeFixed) continue;
        ChainNodeState& s = b.mpStates[i];
        auto sweep = [&](ChainNodeState* linked) {
            sCollision::TriangleInfo hit;
            // target goes in as the wanted end of the sweep and, after a hit, is read back as the
            // place the cast allowed.
            JxVector3 target = s.mPos;
            target.w = 0.0f;
            // mVelocity is used as the distance covered in the last step, so position minus
            // velocity is where the node came from.
            const JxVector3 start = sub(s.mPos, s.mVelocity);
            uint32_t r;
            if (linked) {
                // The capsule is given relative to the node, from the origin to the linked node.
                // The whole capsule travels with this node's motion; the linked node's own motion
                // is not swept.
                JxCapsule cap{};
                cap.p0 = v3(0, 0, 0);
                cap.p1 = sub(linked->mPos, s.mPos);
                cap.radius = p.mColRadius;
                r = system->castCapsuleWithCandidates(&target, start, cap, &mScrResult, &hit,
                                                      mScrParam);
            } else {
                const JxSphere sph = {0, 0, 0, p.mColRadius};
                r = system->castSphereWithCandidates(&target, start, sph, &mScrResult, &hit,
                                                     mScrParam);
            }
            if (r == 0) return;
            const JxVector3 nrm = v3(hit.normal.x, hit.normal.y, hit.normal.z);
            if (p.mFriction > 0.0f) {
                // Friction acts when the force presses into the surface. Example: normal (0, 1,
                // 0), force (3, -2, 0) and friction 0.5 give fn = -2 and cut = (1.5, 0, 0),
                // leaving (1.5, -2, 0). The linked node loses the same cut.
                const float fn = dot(nrm, s.mForce);
                if (fn < 0.0f) {
                    const JxVector3 cut = mul(sub(s.mForce, mul(nrm, fn)), p.mFriction);
                    s.mForce = sub(s.mForce, cut);
                    if (linked) linked->mForce = sub(linked->mForce, cut);
                }
            }
            // Just the part of the correction along the normal is used, so the node can still
            // slide along the surface. Example: wanted y = -0.2 and allowed y = 0.1 on a floor
            // give e = 0.3. Position and velocity both gain it, so position minus velocity, the
            // start for the next link's sweep, stays the same.
            const float e = dot(sub(target, s.mPos), nrm);
            s.mPos = add(s.mPos, mul(nrm, e));
            s.mVelocity = add(s.mVelocity, mul(nrm, e));
            if (linked) linked->mVelocity = add(linked->mVelocity, mul(nrm, e));
        };
        // Shape 2 sweeps a capsule along each link; a node with another value is swept as a
        // sphere. A shape 2 node whose links are all passed over below is not swept.
        if (p.mColShape == 2) {
            const uint32_t links = p.mLinkNum > kMaxLinks ? kMaxLinks : p.mLinkNum;
            for (uint32_t j = 0; j < links; ++j) {
                ChainNodeState& o = b.mpStates[s.mLinkNode[j]];
                // Where two nodes list each other, the link is handled from the end with the
                // higher joint number, so it is not pushed out twice. Example: the link between
                // joints 5 and 6 is swept at joint 6.
                if (o.mJointNo > s.mJointNo) continue;
                sweep(&o);
            }
        } else {
            sweep(nullptr);
        }
    }
}
