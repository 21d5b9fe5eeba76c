/*
 * Solves a leg-like chain of two or three bones so that its last joint reaches a target, which may
 * be lifted onto the ground and whose joint may be tilted to the ground normal. update looks the
 * joints up, measures the bones and hooks the unit to the chain's last joint; calc then picks a
 * solver by joint count. A solver takes its target from targetFor, places the joints in mPos, and
 * lets poseJoints turn those points into world matrices. The ground check leaves its result in
 * mGroundState, mGroundHeight and mGroundNormal, which poseJoints reads later in the same solve.
 * The weight acts either on the target or on the finished pose, depending on the blend mode.
 */
#include "engine/model/constraint/cns_tiny_ik.h"

#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/direction_matrix.h"

JX_DEFINE_CLASS(uCnsTinyIK, uConstraint, 0);

namespace {

using cns::kEps;

uCnsTinyIK& tinyOf(void* o) { return *static_cast<uCnsTinyIK*>(o); }

// A vector shorter than kEps comes back unchanged, so parallel inputs to a cross product give a
// near-zero direction instead of a division by zero.
JxVector4 tinyNormaliseIfLong(const JxVector4& v) {
    const float l = cns::length3(v);
    return l >= kEps ? cns::mul(v, 1.0f / l) : v;
}

// Shortest arc from unit a to unit b. Near-opposite vectors take a half turn about an axis
// across a, then the small arc that is left, so that the result still lands on b.
JxVector4 tinyArc(const JxVector4& a, const JxVector4& b) {
    const float c = cns::dot3(a, b);
    // With unit inputs r is twice the cosine of the half angle, so dividing the cross product by
    // it leaves the sine of the half angle. At 90 degrees c is 0, r is 1.414, and both the vector
    // length and w come to 0.707.
    if (c >= -0.999f) {
        // Normalised: near the turn-around 1 + c loses digits, and rows must stay unit.
        const float r = std::sqrt((c + 1.0f) * 2.0f);
        const JxVector4 x = cns::cross(a, b);
        return cns::quatNormalise({x.x / r, x.y / r, x.z / r, r * 0.5f});
    }
    // The helper axis must not be parallel to a. Z serves when both a.x and a.y are at least 0.01
    // in size; otherwise an axis on which a has almost no component is taken, so the cross product
    // below keeps a usable length.
    JxVector4 aux = {0, 0, 1, 0};
    if (std::fabs(a.x) < 0.01f) {
        aux = {1, 0, 0, 0};
    } else if (std::fabs(a.y) < 0.01f) {
        aux = {0, 1, 0, 0};
    }
    const JxVector4 n = cns::normalise3(cns::cross(a, aux));
    const JxVector4 half = {n.x, n.y, n.z, 0.0f};
    const JxVector4 flipped = cns::mul(a, -1.0f);
    const float c2 = cns::dot3(flipped, b);
    const float r = std::sqrt((c2 + 1.0f) * 2.0f);
    const JxVector4 x = cns::cross(flipped, b);
    // The half turn is the right-hand factor and so acts first, taking a to -a; the arc from -a to
    // b follows. Swapping the factors would miss b.
    return cns::quatMul({x.x / r, x.y / r, x.z / r, r * 0.5f}, half);
}

// Approximate spherical interpolation from q0 to q1 by t (not normalised).
JxVector4 tinySlerp(const JxVector4& q0, const JxVector4& q1, float t) {
    float c = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    float sg = 1.0f;
    // q and -q are the same rotation, so a negative dot product flips the sign of q1's weight and
    // the blend takes the shorter way round.
    if (c < 0.0f) {
        sg = -1.0f;
        c = -c;
    }
    // Polynomials in the cosine c stand in for sin(t * angle) / sin(angle), so no arc cosine is
    // needed and equal inputs cause no division by zero. With c = 0 and t = 0.5, wf gives about
    // 0.7072, against an exact 0.7071.
    const float a = ((0.0058487062f * c - 0.015671898f) * c + 0.014189627f) * c - 0.004354103f;
    const float b = ((0.10792796f - 0.014393978f * c) * c - 0.1730437f) * c + 0.07949824f;
    const float g = ((0.08610324f - 0.03465123f * c) * c + 0.5945658f) * c - 0.6461396f;
    const float h = ((0.043199494f * c - 0.17836577f) * c + 0.56429297f) * c + 1.5709944f;
    auto wf = [&](float x) {
        const float x2 = x * x;
        return (((x2 * a + b) * x2 + g) * x2 + h) * x / (1.0f + c);
    };
    const float f1 = sg * wf(t), f0 = wf(1.0f - t);
    return {q1.x * f1 + q0.x * f0, q1.y * f1 + q0.y * f0, q1.z * f1 + q0.z * f0, q1.w * f1 + q0.w * f0};
}

// Rotation of a world matrix with the model scale removed.
JxVector4 tinyQuat(const JxMatrix44& m, float s) {
    JxMatrix44 r = m;
    if (s != 1.0f) {
        for (int k = 0; k < 3; ++k) cns::scaleRow(r, k, 1.0f / s);
    }
    return cns::quatFromMatrix(r);
}

JxMatrix44 tinyFrame(const JxVector4& q, const JxVector4& pos) {
    JxMatrix44 m = cns::matrixFromQuat(q);
    cns::setRow(m, 3, {pos.x, pos.y, pos.z, 1.0f});
    return m;
}

// The low two bits pick the row (1 to 3 for X, Y, Z; 0 for none, giving a zero vector) and bit 2
// negates it. Code 6, for example, is the negated Y row. The row still carries the matrix's scale.
JxVector4 tinyRowOf(const JxMatrix44& m, uint32_t code) {
    const uint32_t a = code & 3;
    if (a == 0) return {0, 0, 0, 0};
    JxVector4 r = cns::row(m, int(a - 1));
    r.w = 0.0f;
    return (code & 4) ? cns::mul(r, -1.0f) : r;
}

// Inverse for the blend: rigid when the scale is 1, else the general one.
JxMatrix44 tinyInverse(const JxMatrix44& m, float s) {
    if (s != 1.0f) return inverse(m);
    // The transpose undoes the rotation, and the translation is negated and carried through it.
    // This holds for unit, perpendicular rows, so a joint with scale of its own would come out
    // wrong here.
    JxMatrix44 o = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) o.m[r][c] = m.m[c][r];
    for (int c = 0; c < 3; ++c) o.m[3][c] = -(m.m[3][0] * o.m[0][c] + m.m[3][1] * o.m[1][c] + m.m[3][2] * o.m[2][c]);
    return o;
}

}  // namespace

uCnsTinyIK::uCnsTinyIK() : mColParam(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1) { refreshSideCodes(); }

uCnsTinyIK::~uCnsTinyIK() {
    mRes.reset(nullptr);
    // The cache buffer goes back through the collision system while that exists; at shutdown it
    // may already be gone, and the buffer then releases itself.
    if (sCollision* c = sCollision::getInstance()) {
        c->releaseResultBuffer(&mCache);
    } else {
        mCache.release();
    }
}

// Gives the signed axis at right angles to both inputs, as up cross dir, in the row code that
// tinyRowOf reads. Dir 1 (X) with up 2 (Y) gives 7, minus Z; with up 6 (minus Y) the signs differ
// and 7 ^ 4 gives 3, plus Z. An unset axis, or the same axis twice, gives 0, meaning no side axis.
uint32_t uCnsTinyIK::axisPairCode(uint32_t dir, uint32_t up) {
    static constexpr uint32_t kTable[3][3] = {{0, 7, 2}, {3, 0, 5}, {6, 1, 0}};
    const uint32_t a = dir & 3, b = up & 3;
    if (a == 0 || b == 0) return 0;
    uint32_t code = kTable[a - 1][b - 1];
    if (code != 0 && (((dir >> 2) ^ (up >> 2)) & 1)) code ^= 4;
    return code;
}

// Bits 0 to 2 of mStatus hold the side code of the IK axes and bits 3 to 5 that of the fit axes;
// the mask keeps the other status bits. It must run after any change to the four directions, hence
// the call in their setters and the constructor.
void uCnsTinyIK::refreshSideCodes() {
    mStatus = (mStatus & ~0x3fu) | axisPairCode(getIKDir(), getIKUp()) | (axisPairCode(getFitDir(), getFitUp()) << 3);
}

void uCnsTinyIK::setIKDir(uint32_t v) {
    setField(12, 3, v);
    refreshSideCodes();
}
void uCnsTinyIK::setIKUp(uint32_t v) {
    setField(15, 3, v);
    refreshSideCodes();
}
void uCnsTinyIK::setFitDir(uint32_t v) {
    setField(18, 3, v);
    refreshSideCodes();
}
void uCnsTinyIK::setFitUp(uint32_t v) {
    setField(21, 3, v);
    refreshSideCodes();
}

void uCnsTinyIK::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    JxProperty res;
    res.initCustomAccessor(this, "mpResource", "resource", jxPropertyFn(+[](void* o) -> cResource* {
                               return tinyOf(o).getResource();
                           }),
                           // Null releases (and detaches); a resource of another class is ignored
                           // rather than read as a tiny IK resource.
                           jxPropertyFn(+[](void* o, cResource* r) {
                               if (!r || r->getDTI()->isKindOf(&rCnsTinyIK::DTI))
                                   tinyOf(o).setResource(r);
                           }),
                           0, nullptr, nullptr);
    list->addProperty(res);
    cns::addGroup(list, "Joint");
    // An index past the four slots reads as 255, the value that ends a chain, and is ignored on
    // write. A write calls update at once, since another joint number changes both the bone
    // lengths and the joint to hook.
    list->addArrayAccessor(
        this, "mJointNo", kJxPropU8, +[](void* o, uint32_t i) -> uint8_t { return i < 4 ? tinyOf(o).mJointNo[i] : 255; },
        +[](void* o, uint8_t v, uint32_t i) {
            if (i >= 4) return;
            tinyOf(o).mJointNo[i] = v;
            tinyOf(o).update();
        },
        +[](void*) -> uint32_t { return 4; }, nullptr, 0);
    cns::addGroupEnd(list);
    using G = uint32_t (*)(void*);
    using S = void (*)(void*, uint32_t);
    // The packed fields go through their setters rather than as plain variables, so that a
    // direction edited through a property also refreshes its side code.
    auto add = [&](const char* name, G g, S s) { list->addAccessor(this, name, kJxPropU32, g, s, 0); };
    cns::addGroup(list, "IK Direction");
    add("mIKDir", +[](void* o) -> uint32_t { return tinyOf(o).getIKDir(); }, +[](void* o, uint32_t v) { tinyOf(o).setIKDir(v); });
    add("mIKUp", +[](void* o) -> uint32_t { return tinyOf(o).getIKUp(); }, +[](void* o, uint32_t v) { tinyOf(o).setIKUp(v); });
    add("mFitDir", +[](void* o) -> uint32_t { return tinyOf(o).getFitDir(); }, +[](void* o, uint32_t v) { tinyOf(o).setFitDir(v); });
    add("mFitUp", +[](void* o) -> uint32_t { return tinyOf(o).getFitUp(); }, +[](void* o, uint32_t v) { tinyOf(o).setFitUp(v); });
    cns::addGroupEnd(list);
    cns::addGroup(list, "Common");
    add("mAttr", +[](void* o) -> uint32_t { return tinyOf(o).getAttr(); }, +[](void* o, uint32_t v) { tinyOf(o).setAttr(v); });
    add("mBlendMode", +[](void* o) -> uint32_t { return tinyOf(o).getBlendMode(); },
        +[](void* o, uint32_t v) { tinyOf(o).setBlendMode(v); });
    add("mJntRotMode", +[](void* o) -> uint32_t { return tinyOf(o).getJntRotMode(); },
        +[](void* o, uint32_t v) { tinyOf(o).setJntRotMode(v); });
    add("mEffRotMode", +[](void* o) -> uint32_t { return tinyOf(o).getEffRotMode(); },
        +[](void* o, uint32_t v) { tinyOf(o).setEffRotMode(v); });
    cns::addGroupEnd(list);
    cns::addGroup(list, "Fit");
    add("mFitMode", +[](void* o) -> uint32_t { return tinyOf(o).getFitMode(); }, +[](void* o, uint32_t v) { tinyOf(o).setFitMode(v); });
    add("mFitBlendMode", +[](void* o) -> uint32_t { return tinyOf(o).getFitBlendMode(); },
        +[](void* o, uint32_t v) { tinyOf(o).setFitBlendMode(v); });
    list->addVariable(this, "mFitBlendRate", kJxPropF32, &mFitBlendRate, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Effector");
    list->addVariable(this, "mEffPos", kJxPropVector3, &mEffPos, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "3BoneIK");
    list->addVariable(this, "m3BonePushResist", kJxPropF32, &m3BonePushResist, 0);
    list->addVariable(this, "m3BonePullResist", kJxPropF32, &m3BonePullResist, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Ground Check");
    list->addVariable(this, "mCollisionMode", kJxPropU32, &mCollisionMode, 0);
    list->addVariable(this, "mGroundLevel", kJxPropF32, &mGroundLevel, 0);
    list->addVariable(this, "mGroundOffset", kJxPropF32, &mGroundOffset, 0);
    list->addVariable(this, "mGroundBlendDist", kJxPropF32, &mGroundBlendDist, 0);
    list->addVariable(this, "mCheckGroundLengthUpper", kJxPropF32, &mCheckGroundLengthUpper, 0);
    list->addVariable(this, "mCheckGroundLengthLower", kJxPropF32, &mCheckGroundLengthLower, 0);
    list->addAccessor(
        this, "mpCashShareIK", kJxPropClassRef, +[](void* o) -> JxObject* { return tinyOf(o).mpCashShareIK; },
        +[](void* o, JxObject* v) {
            // Anything that is not another tiny IK, including this unit itself, is stored as null,
            // and the unit then uses its own cache.
            tinyOf(o).mpCashShareIK = v && v->getDTI()->isKindOf(&uCnsTinyIK::DTI) && v != o ? static_cast<uCnsTinyIK*>(v) : nullptr;
        },
        0x10);
    list->addVariable(this, "mCashTargetJntNo", kJxPropU32, &mCashTargetJntNo, 0);
    list->addVariable(this, "mCashRange", kJxPropF32, &mCashRange, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Collision Param");
    list->addVariable(this, "col_type", kJxPropU32, &mColParam.mTypeMask, 0x800);
    list->addVariable(this, "col_group", kJxPropU32, &mColParam.mGroupMask, 0x800);
    list->addVariable(this, "col_filter", kJxPropU32, &mColParam.mAttributeMask, 0x800);
    cns::addGroupEnd(list);
}

// The chain ends at the first 255 or at the first number the model does not know, so {5, 6, 255,
// 8} yields two joints and the 8 is not looked at. out needs room for four pointers.
uint32_t uCnsTinyIK::chainJoints(uModel::Joint** out) const {
    if (!mpModel) return 0;
    uint32_t n = 0;
    while (n < 4 && mJointNo[n] < 255) {
        uModel::Joint* j = mpModel->findJoint(mJointNo[n]);
        if (!j) break;
        out[n++] = j;
    }
    return n;
}

bool uCnsTinyIK::update() {
    // Detaching first lets update be called again after any change without hooking the unit twice.
    remove();
    if (!mpModel) return false;
    uModel::Joint* joints[4] = {};
    const uint32_t n = chainJoints(joints);
    // Bone i - 1 is the distance from joint i - 1 to joint i, taken from the joint's offset and
    // without model scale; the solvers multiply the scale in.
    for (uint32_t i = 1; i < n; ++i) mBoneLength[i - 1] = cns::length3({joints[i]->mOffset.x, joints[i]->mOffset.y, joints[i]->mOffset.z, 0});
    // Two bones are the least that can be solved, so a shorter chain stays detached.
    if (n < 3) return false;
    const bool ok = attachJointNo(mpModel, mJointNo[n - 1]);
    mStatus |= kStatusAttached;
    return ok;
}

void uCnsTinyIK::remove() {
    detachJoint();
    mStatus &= ~kStatusAttached;
}

void uCnsTinyIK::setResource(cResource* resource) {
    // Setting the resource already held does nothing, so values changed since it was applied are
    // not overwritten.
    if (resource == mRes.get()) return;
    mRes.reset(resource);
    if (!resource) {
        remove();
        return;
    }
    // The cast is unchecked: callers must pass a tiny IK resource, which both applyResource and
    // the property setter test beforehand.
    const auto* r = static_cast<rCnsTinyIK*>(resource);
    setAttr(r->mAttr);
    for (int i = 0; i < 4; ++i) mJointNo[i] = uint8_t(r->mJointNo[i]);
    setIKDir(r->mIKDir);
    setIKUp(r->mIKUp);
    setFitDir(r->mFitDir);
    setFitUp(r->mFitUp);
    setBlendMode(r->mBlendMode);
    setJntRotMode(r->mJntRotMode);
    setEffRotMode(r->mEffRotMode);
    setFitMode(r->mFitMode);
    setFitBlendMode(r->mFitBlendMode);
    m3BonePushResist = r->m3BonePushResist;
    m3BonePullResist = r->m3BonePullResist;
    mCollisionMode = r->mCollisionMode;
    mGroundOffset = r->mGroundOffset;
    mGroundBlendDist = r->mGroundBlendDist;
    mCheckGroundLengthUpper = r->mCheckGroundLengthUpper;
    mCheckGroundLengthLower = r->mCheckGroundLengthLower;
    mColParam.mTypeMask = r->mColParam.mType;
    mColParam.mGroupMask = r->mColParam.mGroup;
    mColParam.mAttributeMask = r->mColParam.mFilter;
    mCashTargetJntNo = uint32_t(r->mCashTargetJntNo);
    mCashRange = r->mCashRange;
    // Must come after the joint numbers are copied, because it looks the chain up and measures it
    // from them.
    update();
}

void uCnsTinyIK::applyResource(cResource* resource) {
    // Null is ignored here, unlike in setResource, where it releases the resource and detaches.
    if (resource && resource->getDTI()->isKindOf(&rCnsTinyIK::DTI)) setResource(resource);
}

void uCnsTinyIK::calc(uModel::Joint*, uModel*) {
    if (!mEnable) return;
    uModel::Joint* joints[4] = {};
    const uint32_t n = chainJoints(joints);
    if (n == 3) {
        solveTwoBone();
        mStatus |= kStatusSolved;
        mSolvedJointNum = 3;
    } else if (n == 4) {
        solveThreeBone();
        mStatus |= kStatusSolved;
        mSolvedJointNum = 4;
    } else {
        mStatus &= ~kStatusSolved;
        mSolvedJointNum = 0;
    }
}

// Looks for ground under the target and lifts the target if it is too low. The result is 0 for no
// ground in range, 1 for above it but within the blend distance, and 2 for touching or below. The
// target may float mGroundOffset above the surface, so height is measured from target.y less that
// offset.
uint32_t uCnsTinyIK::checkGround(JxVector4& target) {
    mStatus &= ~kStatusCacheRefreshed;
    const float s = modelScale();
    const float o = mGroundOffset * s, b = mGroundBlendDist * s;
    const JxVector3 p0 = {target.x, target.y - o + mCheckGroundLengthUpper, target.z, 0};
    const JxVector3 p1 = {target.x, target.y - o - mCheckGroundLengthLower, target.z, 0};
    mGroundState = 0;
    // Mode 1 is a flat plane at mGroundLevel and asks for no collision query. At scale 1 with
    // target.y 3, offset 1 and level 2.5, h is -0.5, so the state is 2 and target.y becomes 3.5.
    if (mCollisionMode == 1) {
        const float h = target.y - o - mGroundLevel;
        mGroundNormal = {0, 1, 0, 0};
        if (h <= 0.0f) {
            mGroundHeight = 0.0f;
            mGroundState = 2;
            target.y = mGroundLevel + o;
        } else {
            mGroundHeight = h;
            mGroundState = h <= b ? 1 : 0;
        }
        return uint32_t(mGroundState);
    }
    // No collision instance: no query, a miss.
    sCollision* collision = sCollision::getInstance();
    if (!collision) return 0;
    sCollision::TriangleInfo hit;
    uint32_t found = 0;
    if (mCollisionMode == 2) {
        // The last triangle hit is offered as a first guess. It is replaced on a hit alone, so one
        // miss does not lose it.
        found = collision->checkSegmentHitWithPrevious(p0, p1, &mKeptHit, 0, &hit, mColParam);
        if (found) mKeptHit = hit;
    } else if (mCollisionMode == 3) {
        // Several units can share one cache. After a miss the owner's cache is gathered again,
        // around the owner's model and with the owner's range and masks, and the query is tried
        // once more; a second miss counts as no ground.
        uCnsTinyIK* owner = mpCashShareIK ? mpCashShareIK : this;
        found = collision->checkSegmentHitWithCandidates(p0, p1, &owner->mCache, 0, &hit, mColParam);
        if (!found) {
            owner->refreshGroundCache();
            found = collision->checkSegmentHitWithCandidates(p0, p1, &owner->mCache, 0, &hit, mColParam);
        }
    } else {
        found = collision->checkSegmentHit(p0, p1, 0, &hit, mColParam);
    }
    // On a miss the normal and height keep their former values; state 0 is what stops poseJoints
    // from using them.
    if (!found) return 0;
    const float h = target.y - o - hit.position.y;
    mGroundNormal = {hit.normal.x, hit.normal.y, hit.normal.z, 0};
    if (h <= 0.0f) {
        mGroundHeight = 0.0f;
        mGroundState = 2;
        target.y = hit.position.y + o;
    } else {
        mGroundHeight = h;
        if (h < b) mGroundState = 1;
    }
    return uint32_t(mGroundState);
}

void uCnsTinyIK::refreshGroundCache() {
    mStatus |= kStatusCacheRefreshed;
    sCollision* collision = sCollision::getInstance();
    if (!collision) return;
    // Without a model the cache is centred on the origin.
    JxVector4 c = mpModel ? JxVector4{mpModel->mPos.x, mpModel->mPos.y, mpModel->mPos.z, 0} : JxVector4{0, 0, 0, 0};
    if (mpModel && mCashTargetJntNo < 255) {
        // The joint moves the centre sideways only; the height stays that of the model's position,
        // so lifting the foot does not lift the cached region.
        if (uModel::Joint* j = mpModel->findJoint(mCashTargetJntNo)) {
            c.x = j->mWorldMat.m[3][0];
            c.z = j->mWorldMat.m[3][2];
        }
    }
    JxGeomSphere sphere;
    sphere.mSphere = {c.x, c.y, c.z, mCashRange * modelScale()};
    collision->findHits(sphere, &mCache, mColParam);
}

// Reads the first joint's side axis from its world matrix, so it has to run before poseJoints
// overwrites that matrix. The axis may carry scale, which does no harm as the solvers use its
// direction. False means the IK axes have no side axis, and the solvers then leave the pose alone.
bool uCnsTinyIK::bendNormal(const uModel::Joint& j0, JxVector4& n) const {
    const uint32_t code = getIKSideCode();
    if ((code & 3) == 0) return false;
    n = tinyRowOf(j0.mWorldMat, code);
    return true;
}

JxVector4 uCnsTinyIK::targetFor(uModel::Joint* end, float w) {
    const JxVector4 e = cns::row(end->mWorldMat, 3);
    JxVector4 t = (getAttr() & 1) ? JxVector4{mEffPos.x, mEffPos.y, mEffPos.z, 0} : JxVector4{e.x, e.y, e.z, 0};
    // The ground check comes before the weighting, so in blend mode 1 the lift fades with the
    // weight too. With the animated end at height 0, a target at 10 and weight 0.25, the result is
    // 2.5.
    if (getAttr() & 0x100) checkGround(t);
    if (w != 1.0f && getBlendMode() == 1) t = cns::add({e.x, e.y, e.z, 0}, cns::mul(cns::sub(t, e), w));
    t.w = 0.0f;
    return t;
}

void uCnsTinyIK::solveTwoBone() {
    const float w = mBlendWeight, s = modelScale();
    if (w == 0.0f || s == 0.0f) return;
    uModel::Joint* j[4] = {};
    if (chainJoints(j) != 3) return;
    JxVector4 n;
    // A side code of 0 selects no builder: nothing to do.
    if (!bendNormal(*j[0], n)) return;
    // Follows animated bone lengths by measuring the current local translations, replacing what
    // update stored.
    if (getAttr() & 2) {
        mBoneLength[0] = cns::length3({j[1]->mTrans.x, j[1]->mTrans.y, j[1]->mTrans.z, 0});
        mBoneLength[1] = cns::length3({j[2]->mTrans.x, j[2]->mTrans.y, j[2]->mTrans.z, 0});
    }
    JxVector4 p0 = cns::row(j[0]->mWorldMat, 3);
    p0.w = 0.0f;
    const float l1 = mBoneLength[0] * s, l2 = mBoneLength[1] * s;
    const JxVector4 t = targetFor(j[2], w);
    const JxVector4 d = cns::sub(t, p0);
    const float dl = cns::length3(d);
    // e is the direction the middle joint bends to, at right angles to both the target line and
    // the side axis. f is the part of the side axis that is perpendicular to d, and serves as the
    // pole that fixes the twist of the posed joints.
    const JxVector4 e = tinyNormaliseIfLong(cns::cross(d, n));
    const JxVector4 f = cns::cross(e, d);
    if (dl < kEps) return;
    const JxVector4 u = cns::mul(d, 1.0f / dl);
    mPos[0] = p0;
    // Out of reach: the bones lie straight towards the target and the end stops short, so no bone
    // is stretched.
    if (dl >= l1 + l2) {
        mPos[1] = cns::add(p0, cns::mul(u, l1));
        mPos[2] = cns::add(p0, cns::mul(u, l1 + l2));
    } else if (std::fabs(l1 - l2) > dl) {
        mPos[1] = cns::sub(p0, cns::mul(u, l1));
        mPos[2] = cns::sub(p0, cns::mul(u, l1 - l2));
    } else {
        // The law of cosines gives a, the distance along d to the foot of the middle joint's
        // height h. Lengths 5 and 5 with dl 8 give a = 4 and h = 3. Attribute bit 2 bends to the
        // other side.
        const float a = (l1 * l1 - l2 * l2 + dl * dl) / (2 * dl);
        // Rounding can make the difference slightly negative near full stretch; the clamp keeps
        // the square root from returning NaN.
        const float h = std::sqrt(std::fmax(l1 * l1 - a * a, 0.0f));
        const JxVector4 side = cns::mul(e, (getAttr() & 4) ? -h : h);
        mPos[1] = cns::add(cns::add(p0, cns::mul(d, a / dl)), side);
        mPos[2] = t;
    }
    // Runs after mPos is filled and before any matrix is written, so a change the callback makes
    // to mPos still reaches the pose.
    if (mCallbackWord && mpCallback) mpCallback(this);
    poseJoints(2, j, f);
    if (w != 1.0f && getBlendMode() == 0) blendWithAnimation(2, j);
}

void uCnsTinyIK::solveThreeBone() {
    const float w = mBlendWeight, s = modelScale();
    if (w == 0.0f || s == 0.0f) return;
    uModel::Joint* j[4] = {};
    if (chainJoints(j) != 4) return;
    JxVector4 n;
    if (!bendNormal(*j[0], n)) return;
    if (getAttr() & 2) {
        for (int i = 0; i < 3; ++i) mBoneLength[i] = cns::length3({j[i + 1]->mTrans.x, j[i + 1]->mTrans.y, j[i + 1]->mTrans.z, 0});
    }
    JxVector4 p0 = cns::row(j[0]->mWorldMat, 3);
    p0.w = 0.0f;
    const float l1 = mBoneLength[0] * s, l2 = mBoneLength[1] * s, l3 = mBoneLength[2] * s;
    const float l12 = l1 + l2, ls = l12 + l3;
    const JxVector4 t = targetFor(j[3], w);
    const JxVector4 d = cns::sub(t, p0);
    const float dl = cns::length3(d);
    const JxVector4 e = tinyNormaliseIfLong(cns::cross(d, n));
    const JxVector4 f = cns::cross(e, d);
    // The target sits on the first joint and gives no direction. The state is marked as pushed and
    // the pose is left as animated.
    if (dl <= kEps) {
        mStatus = (mStatus | kStatusPushed) & ~kStatusPulled;
        return;
    }
    mPos[0] = p0;
    if (dl >= ls) {
        const JxVector4 u = cns::mul(d, 1.0f / dl);
        mPos[1] = cns::add(p0, cns::mul(u, l1));
        mPos[2] = cns::add(p0, cns::mul(u, l12));
        mPos[3] = cns::add(p0, cns::mul(u, ls));
        mStatus = (mStatus | kStatusPulled) & ~kStatusPushed;
    } else {
        // The last bone's direction is settled first, starting from the animated pose, which
        // leaves a two-bone problem for the other two. These world matrices must still be the
        // animated ones.
        const JxVector4 e3 = cns::row(j[3]->mWorldMat, 3), e0 = cns::row(j[0]->mWorldMat, 3), e2 = cns::row(j[2]->mWorldMat, 3);
        const JxVector4 a = cns::sub(e3, e0), bb = cns::sub(e3, e2);
        const JxVector4 g = cns::cross(a, n);
        const uint32_t side = getIKSideCode();
        JxMatrix44 ft = JxMatrix44::identity(), fa = JxMatrix44::identity();
        makeDirectionMatrix(ft, getIKDir(), side, d, e, {0, 0, 0, 1});
        makeDirectionMatrix(fa, getIKDir(), side, a, g, {0, 0, 0, 1});
        const JxMatrix44 fai = inverse(fa);
        // Vectors are rows, so this undoes the frame along the animated first-to-end line and
        // applies the one along the target line. b is then the animated last bone, carried along
        // as if the whole leg had swung to the target.
        JxMatrix44 m3 = multiply(fai, ft);
        JxVector4 b = {bb.x * m3.m[0][0] + bb.y * m3.m[1][0] + bb.z * m3.m[2][0],
                       bb.x * m3.m[0][1] + bb.y * m3.m[1][1] + bb.z * m3.m[2][1],
                       bb.x * m3.m[0][2] + bb.y * m3.m[1][2] + bb.z * m3.m[2][2], 0};
        // Unless attribute bit 4 is set, the last bone also turns to take up part of the change in
        // distance between the first joint and the end.
        if (!(getAttr() & 0x10)) {
            const float lc = cns::length3(a);
            const float delta = lc - dl;
            auto turn = [&](const JxVector4& to, float k) {
                k = std::fmin(std::fmax(k, 0.0f), 1.0f);
                const JxVector4 r = tinyArc(cns::normalise3(b), to);
                const JxVector4 q = tinySlerp({0, 0, 0, 1}, r, k);
                const JxMatrix44 rm = cns::matrixFromQuat(q);
                b = {b.x * rm.m[0][0] + b.y * rm.m[1][0] + b.z * rm.m[2][0], b.x * rm.m[0][1] + b.y * rm.m[1][1] + b.z * rm.m[2][1],
                     b.x * rm.m[0][2] + b.y * rm.m[1][2] + b.z * rm.m[2][2], 0};
            };
            if (delta == 0.0f) {
                mStatus &= ~(kStatusPushed | kStatusPulled);
            } else if (delta < 0.0f) {
                // Pulled: the last bone turns towards the target line by the share of the
                // remaining stretch in use. Total length 10, animated distance 6, target distance
                // 8 and resist 1 give 2 / 4, half the arc. A larger resist turns it less, and a
                // zero divisor means the full turn.
                const float den = (ls - lc) * m3BonePullResist;
                turn(cns::normalise3(d), den != 0.0f ? -delta / den : 1.0f);
                mStatus = (mStatus | kStatusPulled) & ~kStatusPushed;
            } else {
                // Pushed: the last bone turns towards the bend direction instead. Animated
                // distance 8, target distance 6 and resist 0.5 give 2 / 4, again half the arc.
                const float den = m3BonePushResist * lc;
                turn((getAttr() & 8) ? cns::mul(e, -1.0f) : e, den != 0.0f ? delta / den : 1.0f);
                mStatus = (mStatus | kStatusPushed) & ~kStatusPulled;
            }
        }
        // q is where the third joint has to be for the last bone to end on the target; the first
        // two bones are now solved for q.
        const JxVector4 q = cns::sub(t, b);
        const JxVector4 d2 = cns::sub(q, p0);
        const float d2l = cns::length3(d2);
        // q is too close for a triangle, so the first two bones fold onto one line. The end is set
        // from the third joint plus b to keep the last bone's length, and so may miss the target.
        if (d2l <= l12 && d2l <= std::fabs(l1 - l2)) {
            const JxVector4 u2 = tinyNormaliseIfLong(d2);
            mPos[1] = cns::sub(p0, cns::mul(u2, l1));
            mPos[2] = cns::sub(p0, cns::mul(u2, l1 - l2));
            mPos[3] = cns::add(mPos[2], b);
        } else if (d2l <= l12) {
            const JxVector4 c = tinyNormaliseIfLong(cns::cross(d2, f));
            const float aa = (l1 * l1 - l2 * l2 + d2l * d2l) / (2 * d2l);
            const float h = std::sqrt(std::fmax(l1 * l1 - aa * aa, 0.0f));
            mPos[1] = cns::add(cns::add(p0, cns::mul(d2, aa / d2l)), cns::mul(c, (getAttr() & 4) ? -h : h));
            mPos[2] = q;
            mPos[3] = t;
        } else {
            // q is out of reach of the first two bones, although the target is within reach of the
            // whole chain. The first two are laid straight as one bone of length l12, and a
            // triangle with the last bone is solved; b is dropped.
            const float aa = (l12 * l12 - l3 * l3 + dl * dl) / (2 * dl);
            const float h = std::sqrt(std::fmax(l12 * l12 - aa * aa, 0.0f));
            mPos[2] = cns::add(cns::add(p0, cns::mul(d, aa / dl)), cns::mul(e, (getAttr() & 8) ? h : -h));
            mPos[1] = cns::add(p0, cns::mul(tinyNormaliseIfLong(cns::sub(mPos[2], p0)), l1));
            mPos[3] = t;
        }
    }
    for (JxVector4& p : mPos) p.w = 0.0f;
    if (mCallbackWord && mpCallback) mpCallback(this);
    poseJoints(3, j, f);
    if (w != 1.0f && getBlendMode() == 0) blendWithAnimation(3, j);
}

void uCnsTinyIK::poseJoints(uint32_t n, uModel::Joint** j, const JxVector4& pole) {
    // Copied before the end joint changes, because fit mode 2 needs its animated rotation.
    const JxMatrix44 animatedEnd = j[n]->mWorldMat;
    const float s = modelScale();
    const uint32_t side = getIKSideCode();
    for (uint32_t i = 0; i < n; ++i) {
        const JxVector4 pos = {mPos[i].x, mPos[i].y, mPos[i].z, 1};
        // Mode 0 builds the rotation afresh from bone direction and pole, dropping the animated
        // twist. Otherwise the animated rotation is turned by the shortest arc from the old bone
        // direction to the new one, which keeps the twist.
        if (getJntRotMode() == 0) {
            makeDirectionMatrix(j[i]->mWorldMat, getIKDir(), side, cns::sub(mPos[i + 1], mPos[i]), pole, pos);
        } else {
            const JxVector4 vn = cns::normalise3(cns::sub(mPos[i + 1], mPos[i]));
            // Both positions are still animated here, since joint i is written just below and
            // joint i + 1 in the next pass; the loop must run from the first joint down.
            const JxVector4 va = cns::normalise3(cns::sub(cns::row(j[i + 1]->mWorldMat, 3), cns::row(j[i]->mWorldMat, 3)));
            const JxVector4 q = cns::quatNormalise(cns::quatMul(tinyArc(va, vn), tinyQuat(j[i]->mWorldMat, s)));
            j[i]->mWorldMat = tinyFrame(q, pos);
        }
        j[i]->mWorldMat.m[3][3] = 1.0f;
    }
    // The end joint keeps its animated local rotation and so turns with the last bone. Without
    // this mode it keeps its animated world rotation. The parent has no scale yet at this point,
    // so the scale is put on by hand.
    if (getEffRotMode() == 1) {
        JxMatrix44 local = cns::matrixFromQuat(j[n]->mQuat);
        cns::setRow(local, 3, {j[n]->mTrans.x, j[n]->mTrans.y, j[n]->mTrans.z, 1});
        j[n]->mWorldMat = multiply(local, j[n - 1]->mWorldMat);
        if (s != 1.0f) {
            for (int k = 0; k < 3; ++k) cns::scaleRow(j[n]->mWorldMat, k, s);
        }
    }
    bool refitted = false;
    const JxVector4 pn = {mPos[n].x, mPos[n].y, mPos[n].z, 1};
    if ((getAttr() & 0x200) && mGroundState != 0) {
        // Full fit on contact, fading in a line to none at the blend distance: height 3 with
        // distance 12 at scale 1 gives 0.75. In fit blend mode 1 the rate set from outside is used
        // as it stands.
        if (getFitBlendMode() != 1) {
            mFitBlendRate = (mGroundState == 2 || mGroundBlendDist == 0.0f) ? 1.0f : 1.0f - mGroundHeight / (mGroundBlendDist * s);
        }
        float rate = mFitBlendRate;
        // In blend mode 1 no pose blend follows, so the weight has to enter here.
        if (getBlendMode() == 1) rate *= mBlendWeight;
        const uint32_t fitSide = getFitSideCode();
        JxMatrix44& jm = j[n]->mWorldMat;
        switch (getFitMode()) {
            case 0:
                if (fitSide != 0) {
                    if (rate == 1.0f) {
                        makeDirectionMatrix(jm, getFitDir(), fitSide, mGroundNormal, pole, pn);
                    } else {
                        JxMatrix44 fm = JxMatrix44::identity();
                        makeDirectionMatrix(fm, getFitDir(), fitSide, mGroundNormal, pole, {0, 0, 0, 1});
                        jm = tinyFrame(cns::quatNlerp(tinyQuat(jm, s), cns::quatFromMatrix(fm), rate), pn);
                    }
                    refitted = true;
                }
                break;
            case 1: {
                // Turns the fit axis from where it is onto the ground normal by the shortest arc,
                // which keeps the joint's heading; a rate below 1 applies part of that arc.
                JxVector4 a = tinyRowOf(jm, getFitDir());
                if (s != 1.0f) a = cns::mul(a, 1.0f / s);
                JxVector4 r = tinyArc(cns::normalise3(a), cns::normalise3(mGroundNormal));
                if (rate != 1.0f) r = cns::quatNlerp({0, 0, 0, 1}, r, rate);
                jm = tinyFrame(cns::quatMul(r, tinyQuat(jm, s)), pn);
                refitted = true;
                break;
            }
            case 2: {
                // Applies the tilt from straight up to the ground normal on top of the animated
                // rotation, so flat ground leads back to the animated pose and a slope tilts it.
                const JxVector4 target = cns::quatMul(tinyArc({0, 1, 0, 0}, cns::normalise3(mGroundNormal)), tinyQuat(animatedEnd, s));
                jm = tinyFrame(cns::quatNlerp(tinyQuat(jm, s), target, rate), pn);
                refitted = true;
                break;
            }
            default:
                break;
        }
        jm.m[3][3] = 1.0f;
    } else {
        cns::setRow(j[n]->mWorldMat, 3, pn);
    }
    if (s != 1.0f) {
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) cns::scaleRow(j[i]->mWorldMat, k, s);
        // A refitted end joint was rebuilt with unit rows and needs the scale back. One that was
        // not refitted still has it, and scaling again would apply it twice.
        if (refitted) {
            for (int k = 0; k < 3; ++k) cns::scaleRow(j[n]->mWorldMat, k, s);
        }
    }
}

// Blends in each joint's local space, so the weight acts on joint rotations and the chain stays
// connected. The rotations go from the animated mQuat to the solved one, while the local
// translations are the solved ones.
void uCnsTinyIK::blendWithAnimation(uint32_t n, uModel::Joint** j) {
    const float w = mBlendWeight, s = modelScale();
    uModel::Joint* parent = j[0]->getParent();
    const JxMatrix44 pf = parent ? parent->mWorldMat : mpModel->getJointMatrix(-1);
    JxMatrix44 local[4];
    for (uint32_t i = n; i >= 1; --i) local[i] = multiply(j[i]->mWorldMat, tinyInverse(j[i - 1]->mWorldMat, s));
    // Divides out the parent's world matrix, or the model's own when the first joint has no
    // parent; the same pf is multiplied back in below and restores the scale.
    local[0] = multiply(j[0]->mWorldMat, tinyInverse(pf, s));
    for (uint32_t i = 0; i <= n; ++i) {
        const JxVector4 q = cns::quatNlerp(j[i]->mQuat, tinyQuat(local[i], 1.0f), w);
        JxMatrix44 m = cns::matrixFromQuat(q);
        cns::setRow(m, 3, {local[i].m[3][0], local[i].m[3][1], local[i].m[3][2], 1});
        local[i] = m;
    }
    j[0]->mWorldMat = multiply(local[0], pf);
    // From the top down, because each joint needs its parent's blended matrix, not the solved one.
    for (uint32_t i = 1; i <= n; ++i) j[i]->mWorldMat = multiply(local[i], j[i - 1]->mWorldMat);
}
