/*
 * Bends a chain of three or four joints so that its last joint reaches a target, with optional
 * limits, ground contact and scale. The unit itself hangs on the first joint: its calc prepares
 * the chain, picks the target, solves the angles in closed form and stores a world matrix in each
 * record. The other records hang on their joints through mCnsJoint, whose calc copies or blends
 * the stored matrix into the joint. That step asks whether a solve has succeeded, so the first
 * joint must be evaluated before the others. Matrices act on row vectors, so a product applies its
 * left factor first.
 */
#include "engine/model/constraint/cns_ik.h"

#include <algorithm>
#include <cmath>

#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/direction_matrix.h"

JX_DEFINE_CLASS(uCnsIK::uCnsJoint, uConstraint, 2);
JX_DEFINE_CLASS(uCnsIK::JointInfo, JxObject, 0);
JX_DEFINE_CLASS(uCnsIK, uConstraint, 0);

namespace cns {

// Codes 0 to 2 pick the X, Y or Z row and 3 to 5 the same rows negated, so code 4 gives minus row
// 1. The row keeps its length, which prepareChain relies on to read the scale. A code outside 0 to
// 5 gives a zero vector.
JxVector4 axisRow(const JxMatrix44& m, int32_t code) {
    if (code < 0 || code > 5) return {0, 0, 0, 0};
    JxVector4 r = row(m, code % 3);
    r.w = 0.0f;
    return code >= 3 ? mul(r, -1.0f) : r;
}

// Transposes the rotation instead of inverting it, so the axes must be of unit length and at right
// angles. Callers with scaled matrices pass them through normalisedAxes first.
JxMatrix44 rigidInverse(const JxMatrix44& m) {
    JxMatrix44 o = JxMatrix44::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) o.m[r][c] = m.m[c][r];
    // The new translation is the old one negated and turned by the transposed rows, which must
    // already be filled in. With no rotation, (1, 2, 3) becomes (-1, -2, -3).
    for (int c = 0; c < 3; ++c) {
        o.m[3][c] = -(m.m[3][0] * o.m[0][c] + m.m[3][1] * o.m[1][c] + m.m[3][2] * o.m[2][c]);
    }
    return o;
}

// Leaves out the joint's scale. prepareChain multiplies it in itself, because there the scale must
// combine with the parent's axis lengths.
JxMatrix44 jointLocalMatrix(const uModel::Joint& joint) {
    JxMatrix44 m = matrixFromQuat(joint.mQuat);
    m.m[3][0] = joint.mTrans.x;
    m.m[3][1] = joint.mTrans.y;
    m.m[3][2] = joint.mTrans.z;
    m.m[3][3] = 1.0f;
    return m;
}

}  // namespace cns

namespace {

using cns::kEps;

uCnsIK& ikOf(void* o) { return *static_cast<uCnsIK*>(o); }

// Works on a copy and touches only the three axis rows, so the translation keeps its value.
JxMatrix44 normalisedAxes(JxMatrix44 m) {
    for (int k = 0; k < 3; ++k) cns::normaliseRow(m, k);
    return m;
}

// A turn about Z that takes the X axis to (c, s), followed by a shift of tx along the previous
// bone's X. A positive s turns X towards Y.
JxMatrix44 bendMatrix(float c, float s, float tx) {
    return JxMatrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {tx, 0, 0, 1}}};
}

// The cosine rule leaves -1 to 1 when a triangle cannot close. Clamping turns that into a straight
// or fully folded chain and keeps the later square roots and arc tangents real.
float clampUnit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// Cosine and sine of an angle in degrees; the right angles the limits use most are exact.
void degCosSin(float deg, float& c, float& s) {
    // Both -180 and 180 give exactly (-1, 0). limitJoint depends on this: a range of -180 to 180
    // then has two equal ends and is recognised as no limit.
    if (deg == 0.0f) {
        c = 1.0f;
        s = 0.0f;
    } else if (deg == 180.0f || deg == -180.0f) {
        c = -1.0f;
        s = 0.0f;
    } else if (deg == 90.0f || deg == -90.0f) {
        c = 0.0f;
        s = deg > 0.0f ? 1.0f : -1.0f;
    } else {
        c = std::cos(deg * cns::kToRad);
        s = std::sin(deg * cns::kToRad);
    }
}

// The builder for an axis pair of codes 0-5 (first the axis taking the direction); false for
// equal axes.
bool buildByAxes(JxMatrix44& out, int32_t dirCode, int32_t upCode, const JxVector4& dir, const JxVector4& up,
                 const JxVector4& pos) {
    // A negative axis is handled by negating the vector: with dirCode 4 the Y axis is built along
    // -dir, so minus Y points along dir. The range test comes before the table is indexed, and a
    // == b returns early, so the null entries on the diagonal are never called.
    const int a = dirCode % 3, b = upCode % 3;
    if (dirCode < 0 || upCode < 0 || dirCode > 5 || upCode > 5 || a == b) return false;
    const JxVector4 d = dirCode >= 3 ? cns::mul(dir, -1.0f) : dir;
    const JxVector4 u = upCode >= 3 ? cns::mul(up, -1.0f) : up;
    using Builder = void (*)(JxMatrix44&, const JxVector4&, const JxVector4&, const JxVector4&);
    static constexpr Builder kBuilders[3][3] = {
        {nullptr, makeDirectionMatrixXY, makeDirectionMatrixXZ},
        {makeDirectionMatrixYX, nullptr, makeDirectionMatrixYZ},
        {makeDirectionMatrixZX, makeDirectionMatrixZY, nullptr},
    };
    kBuilders[a][b](out, d, u, pos);
    return true;
}

// The polynomial quaternion interpolation of the effector's orientation blend.
JxVector4 polyInterp(const JxVector4& q0, const JxVector4& q1, float w) {
    // The factor f(t) approximates sin(t * angle) / sin(angle) from the cosine x, with no division
    // by a sine that may vanish. At x = 1 it is close to t, a plain linear blend; at x = 0 it is
    // close to sin(90 degrees * t), so t = 1 gives about 1. The sign sigma makes the blend take
    // the shorter arc. The result is not normalised.
    const float dot = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    const float x = std::fabs(dot);
    const float sigma = dot < 0.0f ? -1.0f : 1.0f;
    const float a = 1.0f / (x + 1.0f);
    const float p1 = ((0.0058487062f * x - 0.015671898f) * x + 0.014189627f) * x - 0.004354103f;
    const float p2 = ((0.08610324f - 0.03465123f * x) * x + 0.5945658f) * x - 0.6461396f;
    const float p3 = ((0.043199494f * x - 0.17836577f) * x + 0.56429297f) * x + 1.5709944f;
    const float p4 = ((0.10792796f - 0.014393978f * x) * x - 0.1730437f) * x + 0.07949824f;
    auto f = [&](float t) {
        const float t2 = t * t;
        return (((t2 * p1 + p4) * t2 + p2) * t2 + p3) * t * a;
    };
    const float f0 = f(1.0f - w), f1 = f(w) * sigma;
    return {q0.x * f0 + q1.x * f1, q0.y * f0 + q1.y * f1, q0.z * f0 + q1.z * f1, q0.w * f0 + q1.w * f1};
}

JxVector4 slerp(JxVector4 a, const JxVector4& b, float w) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so flipping one side makes the blend take the shorter way
    // round.
    if (d < 0.0f) {
        a = {-a.x, -a.y, -a.z, -a.w};
        d = -d;
    }
    float k0 = 1.0f - w, k1 = w;
    // For nearly equal rotations the sine goes to zero and the division would blow up, so the
    // linear weights set above stay in use.
    if (d < 0.9999999f) {
        const float th = std::acos(d);
        const float s = std::sin(th);
        k0 = std::sin((1.0f - w) * th) / s;
        k1 = std::sin(w * th) / s;
    }
    return {a.x * k0 + b.x * k1, a.y * k0 + b.y * k1, a.z * k0 + b.z * k1, a.w * k0 + b.w * k1};
}

// Rotation rows of q with the translation row of m.
JxMatrix44 withRotation(const JxVector4& q, const JxMatrix44& m) {
    JxMatrix44 r = cns::matrixFromQuat(q);
    cns::setRow(r, 3, cns::row(m, 3));
    r.m[3][3] = 1.0f;
    return r;
}

}  // namespace

// The joint constraint

void uCnsIK::uCnsJoint::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    list->addVariable(this, "mIsEffector", kJxPropBool, &mIsEffector, 0);
}

// Writes the solved pose into one joint. Joints before the effector take the solver's matrix,
// while the effector keeps its position from the joint and changes only rotation, scale and bone
// length. The early return leaves the joint untouched when the unit is inert or has no solve to
// show.
void uCnsIK::uCnsJoint::calc(uModel::Joint* joint, uModel* model) {
    uCnsIK* ik = mpIK;
    if (!ik || !mpJointInfo || ik->isInert() || !mEnable || !ik->hasSolved()) return;
    JointInfo& rec = *mpJointInfo;
    const float w = ik->mBlendWeight;
    JxMatrix44& jm = joint->mWorldMat;
    const JxMatrix44 parent = cns::parentMatrix(model, joint);
    if (!mIsEffector) {
        if (w == 1.0f) {
            jm = rec.mWorldMat;
        } else {
            // A partial weight blends in the parent's space, not in world space, so that each
            // joint follows its already blended parent and the bones stay connected. Axis lengths
            // are taken out first because rigidInverse and the quaternions need pure rotations.
            const JxMatrix44 pinv = cns::rigidInverse(normalisedAxes(parent));
            JxMatrix44 lc = multiply(normalisedAxes(jm), pinv);
            JxVector4 t = cns::row(lc, 3);
            // The joint's offset from its parent is stretched to the previous record's bone
            // length, so a half-weighted pose still has the bones the solver used. With mLen 20,
            // an offset of (0, 0, 18) becomes (0, 0, 20). The first record has no previous bone,
            // and a zero offset has no direction, so both keep their translation.
            if (cns::dot3(t, t) > kEps && rec.mIndex > 0) {
                t = cns::mul(cns::normalise3(t), ik->mJointInfo[rec.mIndex - 1].mLen);
            }
            const JxMatrix44 li = multiply(rec.mWorldMat, pinv);
            const JxVector4 q = slerp(cns::quatFromMatrix(lc), cns::quatFromMatrix(li), w);
            JxMatrix44 l = withRotation(q, lc);
            l.m[3][0] = t.x;
            l.m[3][1] = t.y;
            l.m[3][2] = t.z;
            jm = multiply(l, normalisedAxes(parent));
        }
        // The solver works with unit axes, so the lengths measured in prepareChain are put back
        // here. The axis along the bone is also stretched by mScaleOffset: with mAxisScale (2, 1,
        // 1), mDir 3 and mScaleOffset 1.5 the X row is scaled by 3.
        if (ik->mUseScale) {
            const float s[3] = {rec.mAxisScale.x, rec.mAxisScale.y, rec.mAxisScale.z};
            for (int k = 0; k < 3; ++k) {
                float f = s[k];
                if (ik->mDir % 3 == k) f *= rec.mScaleOffset;
                cns::scaleRow(jm, k, f);
            }
        }
        return;
    }
    const bool useRot = ik->mManipulateEffectorRot || ik->mEffectorBehavior == 1;
    const JxVector4 pos = cns::row(jm, 3);
    // Turns the effector towards the ground normal while checkGround reports the foot inside the
    // heel band. The position is left alone, since only the rotation rows are replaced.
    if (ik->mFitHeel && (ik->mStatus & kStatusInHeelBand)) {
        JxMatrix44 g = jm;
        const JxVector4 n = {ik->mGroundNormal.x, ik->mGroundNormal.y, ik->mGroundNormal.z, 0};
        // Equal fit axes name no builder: no fit.
        if (buildByAxes(g, ik->mFitDir % 3, ik->mFitUp % 3, ik->mFitDir >= 3 ? cns::mul(n, -1.0f) : n,
                        cns::axisRow(jm, ik->mFitUp), pos)) {
            const JxVector4 qb = cns::quatFromMatrix(normalisedAxes(useRot ? ik->mEffectorRotMat : jm));
            const JxVector4 qg = cns::quatFromMatrix(normalisedAxes(g));
            // The heel band of the ground check: the root joint's Dir-axis length scales it.
            const float heelH = ik->mHeelHeight * ik->mJointInfo[0].mDirScale;
            JxVector4 q = qb;
            // The closer the heel is to the ground, the more the normal counts. With heelH 10 and
            // a distance of 4, t is 0.6; at distance 0 it is 1 and at 10 it is 0. A band of 0.1 or
            // less is too thin to divide by, so the foot then takes the ground rotation only on
            // contact.
            if (heelH > 0.1f) {
                const float t = (heelH - std::min(ik->mGroundDistance, heelH)) / heelH;
                q = cns::quatNlerp(qb, qg, t);
                ik->mStatus |= kStatusTurnedToGround;
            } else if (ik->mStatus & kStatusGrounded) {
                q = qg;
            }
            // withRotation yields unit axes, so the lengths are measured before the rotation is
            // replaced and multiplied back after it.
            float len[3];
            for (int k = 0; k < 3; ++k) len[k] = cns::rowLength(jm, k);
            jm = withRotation(q, jm);
            for (int k = 0; k < 3; ++k) cns::scaleRow(jm, k, len[k]);
        }
    } else if (useRot) {
        const JxVector4 q0 = cns::quatFromMatrix(normalisedAxes(jm));
        const JxVector4 q1 = cns::quatFromMatrix(normalisedAxes(ik->mEffectorRotMat));
        const JxVector4 q = polyInterp(q0, q1, w);
        float len[3];
        for (int k = 0; k < 3; ++k) len[k] = cns::rowLength(jm, k);
        jm = withRotation(q, jm);
        if (ik->mUseScale) {
            for (int k = 0; k < 3; ++k) cns::scaleRow(jm, k, len[k]);
        }
    } else if (!ik->mUseScale) {
        return;
    }
    // Scale is applied in the space of the parent's unit axes: each axis is first brought to
    // length 1 and then given its measured scale, so repeated scaling cannot build up. The offset
    // gets the previous bone's length, as for the inner joints, which puts the effector at the end
    // of that bone.
    if (ik->mUseScale) {
        const JxMatrix44 pn = normalisedAxes(parent);
        JxMatrix44 l = multiply(jm, cns::rigidInverse(pn));
        const float s[3] = {rec.mAxisScale.x, rec.mAxisScale.y, rec.mAxisScale.z};
        for (int k = 0; k < 3; ++k) {
            cns::normaliseRow(l, k);
            cns::scaleRow(l, k, s[k]);
        }
        JxVector4 t = cns::row(l, 3);
        if (cns::dot3(t, t) > kEps && rec.mIndex > 0) {
            t = cns::mul(cns::normalise3(t), ik->mJointInfo[rec.mIndex - 1].mLen);
            l.m[3][0] = t.x;
            l.m[3][1] = t.y;
            l.m[3][2] = t.z;
        }
        jm = multiply(l, pn);
    }
}

// Records

void uCnsIK::JointInfo::registerProperties(JxPropertyList* list) {
    // Goes through setJointNo rather than the field, because a new number must also move the
    // constraint to another joint and recount the chain.
    list->addAccessor(
        this, "mJntNo", kJxPropS32, +[](void* o) -> uint32_t { return uint32_t(static_cast<JointInfo*>(o)->mJntNo); },
        +[](void* o, uint32_t v) { static_cast<JointInfo*>(o)->setJointNo(int32_t(v)); }, 0);
    list->addVariable(this, "mRotMin", kJxPropF32, &mRotMin, 0);
    list->addVariable(this, "mRotMax", kJxPropF32, &mRotMax, 0);
    list->addVariable(this, "mReverse", kJxPropBool, &mReverse, 0);
    list->addVariable(this, "mOffset", kJxPropF32, &mOffset, 0);
    list->addVariable(this, "mScaleOffset", kJxPropF32, &mScaleOffset, 0);
    list->addVariable(this, "mLen", kJxPropF32, &mLen, 0x1);
    list->addVariable(this, "mCnsJoint", kJxPropClass, &mCnsJoint, 0);
    // Listed only while a joint has been resolved.
    if (mpJoint) list->addVariable(this, "mpJoint", kJxPropClassRef, &mpJoint, 0x12);
}

// The first record attaches the unit itself, the others their own mCnsJoint. With no model the
// number is only stored; update attaches it later. Negative numbers are folded to -1, because
// recount looks for exactly that value as the end of the chain.
bool uCnsIK::JointInfo::setJointNo(int32_t no) {
    if (no < 0) no = -1;
    mJntNo = no;
    if (mpOwner) {
        uConstraint* c = mIndex == 0 ? static_cast<uConstraint*>(mpOwner) : static_cast<uConstraint*>(&mCnsJoint);
        if (uModel* model = mpOwner->getModel()) {
            if (no < 0) {
                c->detachJoint();
            } else {
                c->attachJointNo(model, uint32_t(no));
            }
        }
        mpOwner->recount();
    }
    return true;
}

// The unit

uCnsIK::uCnsIK() : mCollisionParam(sCollision::Param::getDefault()) {
    // The back pointers must be in place before the first setJointNo, which uses mpOwner and
    // mIndex to choose what to attach and whom to recount.
    for (uint32_t i = 0; i < kRecords; ++i) {
        mJointInfo[i].mIndex = int32_t(i);
        mJointInfo[i].mpOwner = this;
        mJointInfo[i].mCnsJoint.mpIK = this;
        mJointInfo[i].mCnsJoint.mpJointInfo = &mJointInfo[i];
    }
    for (int32_t i = 0; i < 3; ++i) mJointInfo[i].setJointNo(i + 1);
}

uCnsIK::~uCnsIK() {
    // The record constraints are members of this unit, so they have to leave their joints before
    // their storage goes away.
    for (JointInfo& r : mJointInfo) r.mCnsJoint.detachJoint();
}

const char* uCnsIK::getTypeName() { return mRes.get() ? mRes.get()->getPath() : DTI.getName(); }

// The chain ends at the first -1, so the joints 4, 5, -1, 7 count as two, with effector index 1.
// An empty chain leaves mEffNo at its last value.
void uCnsIK::recount() {
    int32_t n = 0;
    while (n < int32_t(kRecords) && mJointInfo[n].mJntNo != -1) ++n;
    mJointNum = n;
    if (n) mEffNo = n - 1;
}

// Besides a disabled unit and a weight near zero, this rejects chains that are not three or four
// joints long and chains naming a joint twice, which would give a bone with no length.
bool uCnsIK::isInert() const {
    if (!mEnable || mBlendWeight <= kEps || (mJointNum != 3 && mJointNum != 4)) return true;
    for (int32_t i = 0; i < mJointNum; ++i)
        for (int32_t j = i + 1; j < mJointNum; ++j)
            if (mJointInfo[i].mJntNo == mJointInfo[j].mJntNo) return true;
    return false;
}

void uCnsIK::registerCollisionProperties(JxPropertyList* list) {
    list->addVariable(this, "CollisionType", kJxPropU32, &mCollisionParam.mTypeMask, 0);
    list->addVariable(this, "CollisionFilter", kJxPropU32, &mCollisionParam.mAttributeMask, 0);
    list->addVariable(this, "CollisionCheckGroupBit", kJxPropU32, &mCollisionParam.mGroupMask, 0);
}

void uCnsIK::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpCnsIKRes");
    cns::addGroup(list, "UpVector");
    list->addVariable(this, "Dir", kJxPropS32, &mDir, 0);
    list->addVariable(this, "Up", kJxPropS32, &mUp, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "IK Option");
    list->addVariable(this, "mUseScale", kJxPropBool, &mUseScale, 0);
    list->addVariable(this, "mJointNum", kJxPropS32, &mJointNum, 0x1);
    list->addVariable(this, "mEffNo", kJxPropS32, &mEffNo, 0x1);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Joint List");
    list->addArrayAccessor(
        this, "mJointInfo", kJxPropClassRef, +[](void* o, uint32_t i) -> JxObject* { return ikOf(o).getJointInfo(i); },
        +[](void* o, JxObject* v, uint32_t i) {
            // An object of another class is passed on as null, so the cast is made only for a real
            // JointInfo.
            ikOf(o).setJointInfo(i, v && v->getDTI()->isKindOf(&JointInfo::DTI) ? static_cast<JointInfo*>(v) : nullptr);
        },
        +[](void* o) -> uint32_t { return ikOf(o).getJointInfoNum(); }, +[](void*, uint32_t) {}, 0xa0);
    cns::addGroupEnd(list);
    list->addAccessor(
        this, "IK Status", kJxPropU32, +[](void* o) -> uint32_t { return ikOf(o).getStatus(); }, nullptr, 0x3);
    cns::addGroup(list, "Effector Control", 0x2);
    list->addVariable(this, "mEffectorControl", kJxPropU32, &mEffectorControl, 0);
    list->addVariable(this, "mOffsetMat", kJxPropMatrix44, &mOffsetMat, 0);
    list->addVariable(this, "mCenterRefJntNo", kJxPropS32, &mCenterRefJntNo, 0);
    list->addVariable(this, "mCenterPosOffset", kJxPropVector3, &mCenterPosOffset, 0);
    list->addVariable(this, "mTransScale", kJxPropVector3, &mTransScale, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Effector Pos", 0x2);
    list->addVariable(this, "Manipulate EffectorPos", kJxPropBool, &mManipulateEffectorPos, 0);
    list->addVariable(this, "Manipulate Up Vector", kJxPropBool, &mManipulateUpVector, 0);
    list->addVariable(this, "mEffectorPos", kJxPropVector3, &mEffectorPos, 0);
    list->addVariable(this, "mUpVectorPos", kJxPropVector3, &mUpVectorPos, 0);
    list->addVariable(this, "Manipulate EffectorRot", kJxPropBool, &mManipulateEffectorRot, 0);
    list->addAccessor(
        this, "mEffectorRot", kJxPropMatrix44,
        +[](void* o, void* b) -> const void* {
            *static_cast<JxMatrix44*>(b) = ikOf(o).getEffectorRot();
            return b;
        },
        +[](void* o, const void* v) { ikOf(o).setEffectorRot(*static_cast<const JxMatrix44*>(v)); }, 0x800);
    list->addVariable(this, "mEffectorTargetModelEnable", kJxPropBool, &mEffectorTargetModelEnable, 0);
    list->addVariable(this, "mUpVectorTargetModelEnable", kJxPropBool, &mUpVectorTargetModelEnable, 0);
    list->addAccessor(
        this, "mpEffectorTargetModel", kJxPropClassRef,
        +[](void* o) -> JxObject* { return ikOf(o).mpEffectorTargetModel; },
        +[](void* o, JxObject* v) { ikOf(o).setEffectorTargetModel(cns::asModel(v)); }, 0x10);
    list->addAccessor(
        this, "mpUpVectorTargetModel", kJxPropClassRef,
        +[](void* o) -> JxObject* { return ikOf(o).mpUpVectorTargetModel; },
        +[](void* o, JxObject* v) { ikOf(o).setUpVectorTargetModel(cns::asModel(v)); }, 0x10);
    list->addAccessor(
        this, "mEffectorTargetJointNo", kJxPropU32, +[](void* o) -> uint32_t { return ikOf(o).mEffectorTargetJointNo; },
        +[](void* o, uint32_t v) { ikOf(o).mEffectorTargetJointNo = v; }, 0);
    list->addAccessor(
        this, "mUpVectorTargetJointNo", kJxPropU32, +[](void* o) -> uint32_t { return ikOf(o).mUpVectorTargetJointNo; },
        +[](void* o, uint32_t v) { ikOf(o).mUpVectorTargetJointNo = v; }, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Limit Option", 0x2);
    list->addVariable(this, "mEffectorLimitEnable", kJxPropBool, &mEffectorLimitEnable, 0x800);
    list->addVariable(this, "mJointLimitEnable", kJxPropBool, &mJointLimitEnable, 0x800);
    list->addVariable(this, "mEffPitchMin", kJxPropF32, &mEffPitchMin, 0);
    list->addVariable(this, "mEffPitchMax", kJxPropF32, &mEffPitchMax, 0);
    list->addVariable(this, "mEffRotMin", kJxPropF32, &mEffRotMin, 0);
    list->addVariable(this, "mEffRotMax", kJxPropF32, &mEffRotMax, 0);
    list->addVariable(this, "mEffDistMin", kJxPropF32, &mEffDistMin, 0);
    list->addVariable(this, "mEffDistMax", kJxPropF32, &mEffDistMax, 0);
    list->addVariable(this, "Effector Limit Mode", kJxPropS32, &mEffLimitMode, 0x800);
    list->addVariable(this, "Joint Limit Mode", kJxPropS32, &mJointLimitMode, 0x800);
    list->addVariable(this, "Limit Coordinate", kJxPropS32, &mLimitCoord, 0);
    list->addVariable(this, "Limit Coordinate Offset", kJxPropVector3, &mLimitCoordOffset, 0);
    list->addVariable(this, "Effector Behavior", kJxPropS32, &mEffectorBehavior, 0x800);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Collision Option", 0x2);
    list->addVariable(this, "mCollisionEnable", kJxPropBool, &mCollisionEnable, 0x800);
    list->addVariable(this, "Collision Mode", kJxPropS32, &mCollisionMode, 0x800);
    list->addVariable(this, "mHeelOffset", kJxPropF32, &mHeelOffset, 0x800);
    list->addVariable(this, "mHeelHeight", kJxPropF32, &mHeelHeight, 0x800);
    list->addVariable(this, "Fit Heel", kJxPropBool, &mFitHeel, 0);
    list->addVariable(this, "Ground Distance Adapt", kJxPropBool, &mGroundDistAdapt, 0);
    list->addVariable(this, "mFitDir", kJxPropS32, &mFitDir, 0);
    list->addVariable(this, "mFitUp", kJxPropS32, &mFitUp, 0);
    list->addVariable(this, "Check Upper", kJxPropF32, &mCheckUpper, 0x800);
    list->addVariable(this, "Check Lower", kJxPropF32, &mCheckLower, 0x800);
    list->addVariable(this, "Ground Level", kJxPropF32, &mGroundLevel, 0x800);
    list->addVariable(this, "Ground Normal", kJxPropVector3, &mGroundNormal, 0x800);
    list->addVariable(this, "mGroundDistance", kJxPropF32, &mGroundDistance, 0x3);
    cns::addGroupEnd(list);
    cns::addGroup(list, "SCollision Param", 0x2);
    registerCollisionProperties(list);
    cns::addGroupEnd(list);
}

// The effector and up positions are in world space, so they must move together with the origin or
// the chain would reach for the old place.
void uCnsIK::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uConstraint::shiftOrigin(offset, word);
    for (JxVector3* v : {&mEffectorPos, &mUpVectorPos}) {
        v->x += offset.x;
        v->y += offset.y;
        v->z += offset.z;
    }
}

// The count and getDependencyJoint must agree: both test the enable flag, the model and the joint
// lookup.
uint32_t uCnsIK::getDependencyJointNum() {
    uint32_t n = 0;
    if (mEffectorTargetModelEnable && mpEffectorTargetModel && mpEffectorTargetModel->findJoint(mEffectorTargetJointNo)) ++n;
    if (mUpVectorTargetModelEnable && mpUpVectorTargetModel && mpUpVectorTargetModel->findJoint(mUpVectorTargetJointNo)) ++n;
    return n;
}

uModel::Joint* uCnsIK::getDependencyJoint(uint32_t i) {
    uModel::Joint* e = mEffectorTargetModelEnable && mpEffectorTargetModel ? mpEffectorTargetModel->findJoint(mEffectorTargetJointNo) : nullptr;
    uModel::Joint* u = mUpVectorTargetModelEnable && mpUpVectorTargetModel ? mpUpVectorTargetModel->findJoint(mUpVectorTargetJointNo) : nullptr;
    if (mEffectorTargetModelEnable && mUpVectorTargetModelEnable) {
        // If only the up joint exists it moves down to index 0, matching a count of 1.
        if (i == 0) return e ? e : u;
        return i == 1 ? u : nullptr;
    }
    if (mEffectorTargetModelEnable) return e;
    if (mUpVectorTargetModelEnable) return u;
    return nullptr;
}

void uCnsIK::setPriority(uint32_t priority) {
    uConstraint::setPriority(priority);
    // Starts at 1 because the first record is driven by the unit, whose own priority was set just
    // above.
    for (uint32_t i = 1; i < kRecords && mJointInfo[i].mJntNo != -1; ++i) mJointInfo[i].mCnsJoint.setPriority(priority);
}

// Detaches everything, then sets each number again, which attaches it to the present model.
// Records past the first gap are cleared, so 4, 5, -1, 7 loses its 7. Success means that the unit
// itself hangs on a joint, not that the chain is long enough to solve.
bool uCnsIK::update() {
    remove();
    recount();
    for (int32_t i = 0; i < mJointNum; ++i) mJointInfo[i].setJointNo(mJointInfo[i].mJntNo);
    for (int32_t i = mJointNum; i < int32_t(kRecords); ++i) {
        mJointInfo[i].mJntNo = -1;
        mJointInfo[i].mCnsJoint.detachJoint();
    }
    recount();
    return mpParentJnt != nullptr;
}

void uCnsIK::remove() {
    detachJoint();
    for (uint32_t i = 1; i < kRecords; ++i) mJointInfo[i].mCnsJoint.detachJoint();
    // A manual effector position does not survive a detach, and so not an update either; the
    // caller has to set it again.
    mManipulateEffectorPos = false;
}

// Both target models fall back to the unit's own model. A target in another model must therefore
// be set after this call.
void uCnsIK::setModel(uModel* model) {
    uConstraint::setModel(model);
    mpEffectorTargetModel = model;
    mpUpVectorTargetModel = model;
}

void uCnsIK::attachJoints(uModel::Joint** joints, uint32_t count) {
    for (uint32_t i = 0; i < count && i < kRecords; ++i) {
        // A null entry is skipped, so that record keeps its earlier number.
        if (joints && joints[i]) mJointInfo[i].setJointNo(joints[i]->mNo);
    }
}

// The order matters: setModel points both targets at the model, and the resource may then clear
// them. The ground level comes last because applyResource overwrites it. It is so low that a
// missed ground query in ordinary scenes ends far outside the heel band.
void uCnsIK::setup(uModel* model, cResource* resource) {
    setModel(model);
    applyResource(resource);
    mGroundLevel = -100000000.0f;
}

// Raises the manual flag, which makes this position win over effector control and over a target
// joint in calc. setEffectorTargetModel lowers the flag again.
void uCnsIK::setEffectorPos(const JxVector3& p) {
    mEffectorPos = {p.x, p.y, p.z, 0};
    mManipulateEffectorPos = true;
}

void uCnsIK::setUpVectorPos(const JxVector3& p) {
    mUpVectorPos = {p.x, p.y, p.z, 0};
    mManipulateUpVector = true;
}

void uCnsIK::setEffectorTargetModel(uModel* model) {
    mpEffectorTargetModel = model;
    mManipulateEffectorPos = false;
}

void uCnsIK::setUpVectorTargetModel(uModel* model) {
    mpUpVectorTargetModel = model;
    mManipulateUpVector = false;
}

// A resource of another class is ignored. Null releases the held resource but leaves the joints
// and settings as they are.
void uCnsIK::applyResource(cResource* resource) {
    if (resource && !resource->getDTI()->isKindOf(&rCnsIK::DTI)) return;
    // The held resource is let go only once the new reference is taken (it may be the same).
    mRes.reset(resource);
    if (!resource) return;
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsIK*>(resource);
    // Clearing all records first detaches the old chain, so a shorter resource leaves no old
    // joints behind its last one.
    for (JointInfo& rec : mJointInfo) rec.setJointNo(-1);
    const int32_t n = std::min<int32_t>(r->mJointNum, int32_t(kRecords));
    for (int32_t i = 0; i < n; ++i) {
        JointInfo& rec = mJointInfo[i];
        const rCnsIK::JointInfo& src = r->mJoint[i];
        rec.setJointNo(src.mJntNo);
        rec.mRotMin = src.mRotMin;
        rec.mRotMax = src.mRotMax;
        rec.mReverse = src.mReverse;
        rec.mOffset = src.mOffset;
        rec.mScaleOffset = src.mScaleOffset;
    }
    mUseScale = r->mUseScale;
    mDir = r->mDir;
    mUp = r->mUp;
    mFitDir = r->mFitDir;
    mFitUp = r->mFitUp;
    mEffectorLimitEnable = r->mEffectorLimitEnable;
    mEffPitchMin = r->mEffPitchMin;
    mEffPitchMax = r->mEffPitchMax;
    mEffRotMin = r->mEffRotMin;
    mEffRotMax = r->mEffRotMax;
    mEffDistMin = r->mEffDistMin;
    mEffDistMax = r->mEffDistMax;
    mJointLimitEnable = r->mJointLimitEnable;
    mEffectorTargetModelEnable = r->mEffectorTargetModelEnable;
    mEffectorTargetJointNo = r->mEffectorTargetJointNo;
    // A resource that asks for a target model drops the present one. Until setEffectorTargetModel
    // supplies another, the target joint is not looked up; the up vector works the same way.
    if (r->mEffectorTargetModel) {
        mpEffectorTargetModel = nullptr;
        mManipulateEffectorPos = false;
    }
    mUpVectorTargetModelEnable = r->mUpVectorTargetModelEnable;
    mUpVectorTargetJointNo = r->mUpVectorTargetJointNo;
    if (r->mUpVectorTargetModel) {
        mpUpVectorTargetModel = nullptr;
        mManipulateUpVector = false;
    }
    mCollisionEnable = r->mCollisionEnable;
    mHeelOffset = r->mHeelOffset;
    mHeelHeight = r->mHeelHeight < 0.0f ? 0.0f : r->mHeelHeight;
    mFitHeel = r->mFit;
    mCheckUpper = r->mCheckGroundLengthUpper;
    mCheckLower = r->mCheckGroundLengthLower;
    mGroundLevel = r->mGroundLevel;
    mGroundDistAdapt = r->mGroundDistAdapt;
    // The remembered ground height came from a hit under the former settings, so a later miss must
    // not use it.
    mGroundHeightValid = false;
    mEffLimitMode = r->mEffLimitMode;
    mJointLimitMode = r->mJointLimitMode;
    mCollisionMode = r->mCollisionMode;
    mEffectorBehavior = r->mEffectorBehavior;
    mLimitCoord = r->mLimitCoord;
    mLimitCoordOffset = {r->mLimitCoordOffset.x, r->mLimitCoordOffset.y, r->mLimitCoordOffset.z, 0};
    mHalfChainLength = r->mHalfChainLength;
    mBendByDistanceOnly = r->mBendByDistanceOnly;
    mEffectorControl = r->mEffectorControl;
    mOffsetMat = r->mOffsetMat;
    mCenterRefJntNo = r->mCenterRefJntNo;
    mCenterPosOffset = {r->mCenterPosOffset.x, r->mCenterPosOffset.y, r->mCenterPosOffset.z, 0};
    mTransScale = {r->mTransScale.x, r->mTransScale.y, r->mTransScale.z, 0};
}

// The solve

bool uCnsIK::prepareChain(uModel* model, JointInfo* records, uint32_t n, int32_t dir, int32_t up) {
    JxVector4 prevO = {0, 0, 0, 0}, prevX = {0, 0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        JointInfo& rec = records[i];
        uModel::Joint* joint = model->findJoint(uint32_t(rec.mJntNo));
        if (!joint || rec.mJntNo < 0) return false;
        rec.mpJoint = joint;
        rec.mCnsJoint.mIsEffector = i == n - 1;
        // The first joint's world matrix is taken as it is; each later one is rebuilt from its
        // parent, which this loop has just brought up to date when the joints follow each other
        // directly.
        if (i > 0) {
            const JxMatrix44& parent = cns::parentMatrix(model, joint);
            JxMatrix44 local = cns::jointLocalMatrix(*joint);
            if (!mUseScale) {
                joint->mWorldMat = multiply(local, parent);
            } else {
                float pl[3];
                for (int k = 0; k < 3; ++k) pl[k] = cns::rowLength(parent, k);
                const bool hasParent = joint->getParent() != nullptr;
                const float js[3] = {hasParent ? joint->mScale.x : 1.0f, hasParent ? joint->mScale.y : 1.0f,
                                     hasParent ? joint->mScale.z : 1.0f};
                for (int k = 0; k < 3; ++k) {
                    // World scale is the parent's axis length times the joint's own scale, while
                    // the offset feels only the parent's. With a parent length of 2 and a joint
                    // scale of 1.5 the axis becomes 3 long and an offset of 5 becomes 10.
                    cns::scaleRow(local, k, pl[k] * js[k]);
                    local.m[3][k] *= pl[k];
                }
                joint->mWorldMat = multiply(local, normalisedAxes(parent));
            }
        }
        const JxMatrix44& wm = joint->mWorldMat;
        const JxVector4 dv = cns::axisRow(wm, dir);
        const JxVector4 uv = cns::axisRow(wm, up);
        JxMatrix44 w = wm;
        if (!mUseScale) {
            rec.mDirScale = 1.0f;
            rec.mAxisScale = {1, 1, 1, 0};
        } else {
            rec.mDirScale = cns::length3(dv);
            rec.mAxisScale = {cns::rowLength(wm, 0), cns::rowLength(wm, 1), cns::rowLength(wm, 2), 0};
            w = normalisedAxes(wm);
        }
        JxVector4 o = cns::row(wm, 3);
        o.w = 0.0f;
        // Drops the part of the joint's offset that lies beside the previous bone, so the bones
        // form a straight-edged chain for the cosine rule. From (0, 0, 0) with X as the bone, a
        // joint at (10, 2, 0) is treated as (10, 0, 0).
        if (i > 0) o = cns::add(prevO, cns::mul(prevX, cns::dot3(prevX, cns::sub(o, prevO))));
        JxVector4 origin = o;
        origin.w = 1.0f;
        rec.mFrameMat = JxMatrix44::identity();
        makeDirectionMatrixXY(rec.mFrameMat, dv, uv, origin);
        rec.mFrameMat.m[3][3] = 1.0f;
        // Keeps what the solver frame leaves out, both the turn and the sideways offset.
        // storeResults multiplies it back to get from the solved frame to the joint's matrix.
        rec.mFrameOffsetMat = multiply(w, cns::rigidInverse(rec.mFrameMat));
        prevO = o;
        prevX = cns::row(rec.mFrameMat, 0);
        prevX.w = 0.0f;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const float d = cns::length3(cns::sub(cns::row(records[i + 1].mFrameMat, 3), cns::row(records[i].mFrameMat, 3)));
        // A distance of 10 with mOffset 1 and mScaleOffset 1.1 gives 12.1. A length that is zero,
        // negative or not a number fails the chain, because the solvers divide by it.
        records[i].mLen = (d + records[i].mOffset) * records[i].mScaleOffset;
        if (!(records[i].mLen > kEps)) return false;
    }
    records[n - 1].mLen = 0.0f;
    return true;
}

// Derives the effector position from the animated pose according to the bits of mEffectorControl.
// The order is fixed: bit 8 picks the base matrix, bit 4 scales the position about a centre, bit 1
// shifts the scaled result, and bit 2 decides whether the joint or mEffectorRotMat receives the
// matrix.
void uCnsIK::applyEffectorControl(uModel* model, JointInfo& eff) {
    JxMatrix44 b = eff.mFrameMat;
    if (mEffectorControl & 8) {
        b = JxMatrix44::identity();
        // Multiplies the local matrices from the effector up through its parents, so this base
        // does not depend on the world matrices prepared above and carries no joint scale.
        for (uModel::Joint* j = eff.mpJoint; j; j = j->getParent()) b = multiply(b, cns::jointLocalMatrix(*j));
        b = multiply(b, model->getJointMatrix(-1));
    }
    mEffectorPos = {b.m[3][0], b.m[3][1], b.m[3][2], 0};
    if (mEffectorControl & 4) {
        const JxMatrix44& w = model->getJointMatrix(-1);
        JxVector4 c = {model->mPos.x, model->mPos.y, model->mPos.z, 0};
        if (mCenterRefJntNo != -1) {
            if (uModel::Joint* j = model->findJoint(uint32_t(mCenterRefJntNo))) c = {j->mTrans.x, j->mTrans.y, j->mTrans.z, 0};
        }
        c = cns::add(c, cns::add(cns::add(cns::mul(cns::row(w, 0), mCenterPosOffset.x), cns::mul(cns::row(w, 1), mCenterPosOffset.y)),
                                 cns::mul(cns::row(w, 2), mCenterPosOffset.z)));
        // The distance from the centre is split along the model's axes, scaled on each and put
        // together again. An offset of (10, 5, 0) with mTransScale (1, 0.5, 1) becomes (10, 2.5,
        // 0), provided the model's axes have unit length.
        const JxVector4 d = cns::sub({mEffectorPos.x, mEffectorPos.y, mEffectorPos.z, 0}, c);
        const float lx = cns::dot3(d, cns::row(w, 0)) * mTransScale.x;
        const float ly = cns::dot3(d, cns::row(w, 1)) * mTransScale.y;
        const float lz = cns::dot3(d, cns::row(w, 2)) * mTransScale.z;
        const JxVector4 p = cns::add(c, cns::add(cns::add(cns::mul(cns::row(w, 0), lx), cns::mul(cns::row(w, 1), ly)),
                                                 cns::mul(cns::row(w, 2), lz)));
        mEffectorPos = {p.x, p.y, p.z, 0};
    }
    if (mEffectorControl & 1) {
        const float dx = mEffectorPos.x - model->mPos.x, dz = mEffectorPos.z - model->mPos.z;
        // The height changes with the horizontal distance from the model, using the Y parts of the
        // offset's X and Z axes, as on a slope. It must run before the shift, which would
        // otherwise change the distances.
        mEffectorPos.y += dx * mOffsetMat.m[0][1] + dz * mOffsetMat.m[2][1];
        mEffectorPos.x += mOffsetMat.m[3][0];
        mEffectorPos.y += mOffsetMat.m[3][1];
        mEffectorPos.z += mOffsetMat.m[3][2];
    }
    if (mEffectorControl & 2) {
        if (eff.mpJoint) eff.mpJoint->mWorldMat = multiply(b, mOffsetMat);
    } else {
        mEffectorRotMat = b;
    }
}

void uCnsIK::calc(uModel::Joint* joint, uModel* model) {
    // Cleared before any return, so a pass that cannot solve does not leave the joints following
    // an old result.
    mSolved = false;
    if (isInert() || !model) return;
    mStatus = 0;
    const uint32_t n = uint32_t(mJointNum);
    if (!prepareChain(model, mJointInfo, n, mDir, mUp)) return;
    JointInfo& root = mJointInfo[0];
    JointInfo& eff = mJointInfo[n - 1];
    const JxVector4 r = cns::row(root.mFrameMat, 3);
    const JxVector4 e0 = cns::row(eff.mFrameMat, 3);
    const JxVector4 rootZ = cns::row(root.mFrameMat, 2);
    JxMatrix44 t = JxMatrix44::identity();
    makeDirectionMatrixXZ(t, cns::sub(e0, r), rootZ, {r.x, r.y, r.z, 1});
    bool useEff = true, useUp = true;
    // When both targets name the same joint number, neither is followed, since aiming and up
    // direction would coincide. Only the numbers are compared, not the models.
    if (mEffectorTargetModelEnable && mUpVectorTargetModelEnable && mEffectorTargetJointNo == mUpVectorTargetJointNo) {
        useEff = useUp = false;
    }
    // Keeps the caller's position, because the steps below overwrite mEffectorPos. From weakest to
    // strongest the sources are the animated pose, effector control, the target joint and the
    // manual position.
    const JxVector3 entry = mEffectorPos;
    if (!mManipulateEffectorPos && !mEffectorTargetModelEnable) mEffectorPos = {e0.x, e0.y, e0.z, 0};
    if (mEffectorControl) applyEffectorControl(model, eff);
    if (mEffectorTargetModelEnable && useEff && mpEffectorTargetModel) {
        if (uModel::Joint* tj = mpEffectorTargetModel->findJoint(mEffectorTargetJointNo)) {
            mEffectorPos = {tj->mWorldMat.m[3][0], tj->mWorldMat.m[3][1], tj->mWorldMat.m[3][2], 0};
        }
    }
    if (mManipulateEffectorPos) mEffectorPos = entry;
    const JxVector4 ep = {mEffectorPos.x, mEffectorPos.y, mEffectorPos.z, 0};
    const JxVector4 rp = {r.x, r.y, r.z, 1};
    // With no up source, the frame t built from the root's Z axis stays in force. The point stored
    // here, 100 units beside the middle of the chain, only shows where up would be.
    if (!mManipulateUpVector && !mUpVectorTargetModelEnable) {
        const JxVector4 up = cns::add(cns::mul(cns::add(r, ep), 0.5f), cns::mul(cns::normalise3(cns::cross(rootZ, cns::sub(ep, r))), 100.0f));
        // Unlike the effector, a target joint that is found beats a manual up position; the manual
        // one counts only when no target joint replaces it.
        mUpVectorPos = {up.x, up.y, up.z, 0};
    } else if (mUpVectorTargetModelEnable) {
        if (useUp && mpUpVectorTargetModel) {
            if (uModel::Joint* uj = mpUpVectorTargetModel->findJoint(mUpVectorTargetJointNo)) {
                mUpVectorPos = {uj->mWorldMat.m[3][0], uj->mWorldMat.m[3][1], uj->mWorldMat.m[3][2], 0};
            }
        }
        if (useUp || mManipulateUpVector) {
            makeDirectionMatrixXY(t, cns::sub(ep, r), cns::sub({mUpVectorPos.x, mUpVectorPos.y, mUpVectorPos.z, 0}, r), rp);
        }
    } else {
        makeDirectionMatrixXY(t, cns::sub(ep, r), cns::sub({mUpVectorPos.x, mUpVectorPos.y, mUpVectorPos.z, 0}, r), rp);
    }
    JxMatrix44 l = t;
    // Limits are then measured from the root's bind pose instead of the solved plane. The offsets
    // are angles in radians, applied about X, then Y, then Z: an offset of (0, 0, pi / 2) turns X
    // onto Y.
    if (mLimitCoord == 1) {
        const float a = mLimitCoordOffset.x, b = mLimitCoordOffset.y, c = mLimitCoordOffset.z;
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
        const JxMatrix44 q{{{cb * cc, cb * sc, -sb, 0},
                            {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb, 0},
                            {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb, 0},
                            {0, 0, 0, 1}}};
        const JxMatrix44 p0 = getBindWorldMatrix(model, uint32_t(root.mJntNo));
        const JxMatrix44 f = multiply(q, p0);
        makeDirectionMatrixXY(l, cns::axisRow(f, mDir), cns::axisRow(f, mUp), cns::row(f, 3));
    }
    if (!mManipulateEffectorRot && eff.mpJoint) mEffectorRotMat = eff.mpJoint->mWorldMat;
    // The solvers never turn the effector's own frame, so its record keeps the prepared matrix.
    // The reached position comes from the joints before it.
    eff.mSolveMat = eff.mFrameMat;
    if (mCollisionEnable && mCollisionMode == 0) {
        const uint32_t g = checkGround(mEffectorPos, mGroundInfo);
        if (g == 1) mStatus |= kStatusGrounded | kStatusInHeelBand;
        if (g == 2) mStatus |= kStatusInHeelBand;
    }
    JxVector4 p = {mEffectorPos.x, mEffectorPos.y, mEffectorPos.z, 0};
    JxVector4 d = cns::sub(p, cns::row(t, 3));
    // A target at the root has no direction: the joints stay as computed.
    if (cns::dot3(d, d) <= kEps) return;
    const JxVector4 u = cns::row(t, 2);
    // Distance limits are authored for an unscaled model, so the root's length along the bone axis
    // scales them: a maximum of 50 on a root twice as long allows 100.
    const float s = root.mDirScale;
    JxMatrix44 m = JxMatrix44::identity();
    mEffectorLimited = false;
    if (mEffectorLimitEnable) {
        mEffectorLimited = limitEffector(m, d, p, u, mEffLimitMode == 0 ? &mEffectorLimitHint : nullptr, l, mEffPitchMin,
                                         mEffPitchMax, mEffRotMin, mEffRotMax, mEffDistMin * s, mEffDistMax * s);
        // A minimum distance of zero can pull the target back onto the root, which has no
        // direction either.
        if (cns::dot3(d, d) <= kEps) return;
    } else {
        makeDirectionMatrixXZ(m, d, u, cns::row(t, 3));
    }
    m.m[3][3] = 1.0f;
    // The limited target is written back for the next reader, but a manual position stays as it
    // is, so the limit does not eat into the caller's value.
    if (!mManipulateEffectorPos) mEffectorPos = {p.x, p.y, p.z, 0};
    if (n == 3) {
        solveTwoBone(mJointInfo[0], mJointInfo[1], mJointInfo[2], d, m, l);
    } else {
        solveThreeBone(mJointInfo[0], mJointInfo[1], mJointInfo[2], mJointInfo[3], d, m, l);
    }
    storeResults(model, mJointInfo, n);
    // Must come before the call below, which writes nothing unless a solve is on record. The first
    // joint needs this call because the unit, not the record's mCnsJoint, hangs on it.
    mSolved = true;
    root.mCnsJoint.calc(joint, model);
}

// Finds the root and middle angles by the cosine rule in the frame m, whose X axis points at the
// target. With lengths 3 and 4 and a distance of 5, c0 is 0.6 and c1 is 0: the root turns up by 53
// degrees, the middle joint turns back by 90, and the bones end at (1.8, 2.4) + (3.2, -2.4) = (5,
// 0). calc has already ruled out a zero distance.
void uCnsIK::solveTwoBone(JointInfo& r0, JointInfo& r1, JointInfo& r2, const JxVector4& dv, const JxMatrix44& m,
                          const JxMatrix44& l) {
    (void)r2;
    const float l0 = r0.mLen, l1 = r1.mLen, d = cns::length3(dv);
    // Beyond reach both cosines clamp and the chain points straight at the target: 3 and 4 at
    // distance 8 give c0 = 1 and c1 = -1.
    if (l0 + l1 <= d) mStatus |= kStatusOutOfReach;
    const float c0 = clampUnit((d * d + l0 * l0 - l1 * l1) / (2 * d * l0));
    const float c1 = clampUnit((l1 * l1 + l0 * l0 - d * d) / (2 * l1 * l0));
    float s0 = std::sqrt(1 - c0 * c0), s1 = std::sqrt(1 - c1 * c1);
    // The two sines get opposite signs, so the middle joint bends back towards the line to the
    // target. mReverse of the middle record chooses the side.
    if (r1.mReverse) {
        s0 = -s0;
    } else {
        s1 = -s1;
    }
    r0.mBendMat = bendMatrix(c0, s0, 0);
    r1.mBendMat = bendMatrix(-c1, s1, l0);
    r1.mBendMat.m[1][0] = -s1;
    r1.mBendMat.m[1][1] = -c1;
    r0.mSolveMat = multiply(r0.mBendMat, m);
    if (!mJointLimitEnable) {
        r1.mSolveMat = multiply(r1.mBendMat, r0.mSolveMat);
        return;
    }
    r0.mLimited = limitJoint(r0.mSolveMat, mLimitCoord == 1 ? l : r0.mFrameMat, r0.mRotMin, r0.mRotMax,
                             mJointLimitMode == 0 ? &r0.mLimitHint : nullptr);
    // Built again from the root, since limiting may have turned the root after the angles were
    // found.
    r1.mSolveMat = multiply(r1.mBendMat, r0.mSolveMat);
    float lo = r1.mRotMin, hi = r1.mRotMax;
    // The middle joint may bend only to its own side, whatever the range says: -120 to 30 becomes
    // -120 to 0 without mReverse.
    if (!r1.mReverse) {
        hi = std::min(hi, 0.0f);
    } else {
        lo = std::max(lo, 0.0f);
    }
    // Once the root or the effector was limited, the solved middle angle no longer leads to the
    // target, so the second bone is aimed at it again within the bend plane. An aim along the
    // plane's normal has no direction there, and the bone keeps its solved matrix.
    if (r0.mLimited || mEffectorLimited) {
        const JxVector4 z0 = cns::row(r0.mSolveMat, 2);
        const JxVector4 aim = cns::normalise3(cns::sub(cns::add(cns::row(r0.mSolveMat, 3), dv), cns::row(r1.mSolveMat, 3)));
        if (1.0f - std::fabs(cns::dot3(aim, z0)) <= kEps) return;
        makeDirectionMatrixZX(r1.mSolveMat, z0, aim, cns::row(r1.mSolveMat, 3));
    }
    r1.mLimited = limitJoint(r1.mSolveMat, r0.mSolveMat, lo, hi, mJointLimitMode == 0 ? &r1.mLimitHint : nullptr);
}

// Three bones leave one angle free. The code finds the root angle a with the last two bones in
// line and b with the first two in line, blends between them, and solves the remaining two bones
// as a triangle. Three bones of 10 at distance 20 give a of about 75.5 degrees and b of about 29.
void uCnsIK::solveThreeBone(JointInfo& r0, JointInfo& r1, JointInfo& r2, JointInfo& r3, const JxVector4& dv,
                            const JxMatrix44& m, const JxMatrix44& l) {
    (void)l;
    const float l0 = r0.mLen, l1 = r1.mLen, l2 = r2.mLen, d = cns::length3(dv);
    if (l0 + l1 + l2 <= d) mStatus |= kStatusOutOfReach;
    const JxVector4 target = cns::add(cns::row(m, 3), dv);
    const JxVector4 e = cns::sub(cns::row(r3.mFrameMat, 3), target);
    const float ca = clampUnit((l0 * l0 + d * d - (l1 + l2) * (l1 + l2)) / (2 * d * l0));
    const float cb = clampUnit(((l0 + l1) * (l0 + l1) + d * d - l2 * l2) / (2 * d * (l0 + l1)));
    float a = std::atan2(std::sqrt(1 - ca * ca), ca);
    float b = std::atan2(std::sqrt(1 - cb * cb), cb);
    if (r1.mReverse) a = -a;
    if (r2.mReverse) b = -b;
    const float k = std::min(std::max(d, mBendDistNear), mBendDistFar);
    const float span = mBendDistFar - mBendDistNear;
    // Maps the distance to 0 at mBendDistNear and 1 at mBendDistFar. With 10 and 30 a distance of
    // 15 gives 0.25. Equal bounds would divide by zero, so they count as near.
    const float uu = span > kEps || span < -kEps ? (k - mBendDistNear) / span : 0.0f;
    const float wd = (1 - uu) * mBendWeightNear + uu * mBendWeightFar;
    JxMatrix44 g = JxMatrix44::identity();
    makeDirectionMatrixZX(g, cns::row(m, 2), cns::sub(cns::row(r3.mFrameMat, 3), cns::row(r0.mFrameMat, 3)), {0, 0, 0, 1});
    const JxVector4 x0 = cns::row(r0.mFrameMat, 0);
    // The root's present angle in the bend plane, measured from the line between the chain's ends.
    // tt then says where the animated pose lies between a and b: 52 between 75.5 and 29 is about
    // 0.5.
    const float c = std::atan2(cns::dot3(cns::row(g, 1), x0), cns::dot3(cns::row(g, 0), x0));
    float tt = b == a ? 1.0f : std::min(std::max((c - a) / (b - a), 0.0f), 1.0f);
    // Replaced at each solve, so the value copied from the resource does not reach the blend.
    mHalfChainLength = (l0 + l1 + l2 + r3.mLen) * 0.5f;
    const float q = mHalfChainLength > kEps ? std::min(std::max(cns::length3(e) / mHalfChainLength, 0.0f), 1.0f) : 1.0f;
    // A small move keeps the animated shape and a large one follows the distance weight. Bones of
    // 10 have a half length of 15, so a move of 3 gives q = 0.2; with tt 0.5 and wd 1 the weight
    // is 0.6.
    const float w = mBendByDistanceOnly ? wd : (1 - q) * tt + q * wd;
    const float th = (1 - w) * a + w * b;
    r0.mBendMat = bendMatrix(std::cos(th), std::sin(th), 0);
    r0.mSolveMat = multiply(r0.mBendMat, m);
    if (mJointLimitEnable) {
        r0.mLimited = limitJoint(r0.mSolveMat, mLimitCoord == 1 ? l : r0.mFrameMat, r0.mRotMin, r0.mRotMax,
                                 mJointLimitMode == 0 ? &r0.mLimitHint : nullptr);
    }
    // Taken from the limited root matrix, so the last two bones start where the first one really
    // ends.
    const JxVector4 j1 = cns::add(cns::row(r0.mSolveMat, 3), cns::mul(cns::row(r0.mSolveMat, 0), l0));
    JxMatrix44 f1 = JxMatrix44::identity();
    makeDirectionMatrixZX(f1, cns::row(m, 2), cns::sub(target, j1), {j1.x, j1.y, j1.z, 1});
    f1.m[3][3] = 1.0f;
    const float d1 = cns::length3(cns::sub(target, j1));
    // A second joint sitting on the target would divide by zero; the bone then keeps the frame's
    // own direction.
    const float c1 = d1 > kEps ? clampUnit((d1 * d1 + l1 * l1 - l2 * l2) / (2 * d1 * l1)) : 1.0f;
    const float c2 = clampUnit((l2 * l2 + l1 * l1 - d1 * d1) / (2 * l2 * l1));
    float s1 = std::sqrt(1 - c1 * c1), s2 = std::sqrt(1 - c2 * c2);
    if (r2.mReverse) {
        s1 = -s1;
    } else {
        s2 = -s2;
    }
    r1.mBendMat = bendMatrix(c1, s1, 0);
    r2.mBendMat = JxMatrix44{{{-c2, s2, 0, 0}, {-s2, -c2, 0, 0}, {0, 0, 1, 0}, {l1, 0, 0, 1}}};
    r1.mSolveMat = multiply(r1.mBendMat, f1);
    r2.mSolveMat = multiply(r2.mBendMat, r1.mSolveMat);
    auto limitAgainst = [&](JointInfo& rec, JointInfo& prev, JointInfo* next) {
        // Runs even with joint limits off, since the full range is still cut to one side: -180 to
        // 0, or 0 to 180 with mReverse. This stops a joint from bending the wrong way.
        float lo = mJointLimitEnable ? rec.mRotMin : -180.0f, hi = mJointLimitEnable ? rec.mRotMax : 180.0f;
        if (!rec.mReverse) {
            lo = std::max(lo, -180.0f);
            hi = std::min(hi, 0.0f);
        } else {
            lo = std::max(lo, 0.0f);
            hi = std::min(hi, 180.0f);
        }
        rec.mLimited = limitJoint(rec.mSolveMat, prev.mSolveMat, lo, hi, nullptr);
        if (next) {
            // The next joint hangs on the one just limited, so it is rebuilt from it and, if that
            // joint moved, aimed at the target again. This is why r1 has to be limited before r2.
            next->mSolveMat = multiply(next->mBendMat, rec.mSolveMat);
            if (rec.mLimited) {
                const JxVector4 pos = cns::row(next->mSolveMat, 3);
                makeDirectionMatrixZX(next->mSolveMat, cns::row(rec.mSolveMat, 2), cns::sub(target, pos), pos);
            }
        }
    };
    limitAgainst(r1, r0, &r2);
    limitAgainst(r2, r1, nullptr);
}

// Turns the solved frames into joint matrices. Each local matrix is taken against the solved
// parent of the pass before it, so the loop must run from the root on.
void uCnsIK::storeResults(uModel* model, JointInfo* records, uint32_t n) {
    JxMatrix44 pp = cns::parentMatrix(model, records[0].mpJoint);
    for (uint32_t i = 0; i < n; ++i) {
        JointInfo& rec = records[i];
        rec.mWorldMat = multiply(rec.mFrameOffsetMat, rec.mSolveMat);
        // rigidInverse needs unit axes, and the first parent may carry scale.
        rec.mLocalMat = multiply(rec.mWorldMat, cns::rigidInverse(mUseScale ? normalisedAxes(pp) : pp));
        rec.mLocalMat.m[3][3] = 1.0f;
        pp = rec.mWorldMat;
    }
}

// Keeps the X axis of mat between two angles around the Z axis of l and reports whether it had to
// turn it. Only the angle in the XY plane changes; the tilt towards Z is kept.
bool uCnsIK::limitJoint(JxMatrix44& mat, const JxMatrix44& l, float minDeg, float maxDeg, JxVector3* hint) {
    const JxVector4 lx = cns::row(l, 0), ly = cns::row(l, 1), lz = cns::row(l, 2);
    const JxVector4 x = cns::row(mat, 0);
    const JxVector4 v = {cns::dot3(x, lx), cns::dot3(x, ly), cns::dot3(x, lz), 0};
    const float r = std::sqrt(v.x * v.x + v.y * v.y);
    // An axis along Z has no angle in the plane and is treated as angle 0.
    const float ux = r > kEps ? v.x / r : 1.0f, uy = r > kEps ? v.y / r : 0.0f;
    float ax, ay, bx, by;
    degCosSin(minDeg, ax, ay);
    degCosSin(maxDeg, bx, by);
    const float c = ax * bx + ay * by;
    float mx, my;
    // Ends that meet are either the full circle, which limits nothing, or one fixed angle when
    // both numbers are the same.
    if (c > 0.9999f) {
        if (minDeg != maxDeg) return false;
        mx = ax;
        my = ay;
    } else if (c < -0.9999f) {
        // Opposite ends add up to nothing, so the middle is the maximum end turned back by 90
        // degrees. For -90 to 90 this gives (1, 0), and for 0 to 180 it gives (0, 1).
        mx = by;
        my = -bx;
    } else {
        mx = ax + bx;
        my = ay + by;
        const float ml = std::sqrt(mx * mx + my * my);
        mx /= ml;
        my /= ml;
        // The sum of the ends points into the smaller arc. A range over 180 degrees needs the
        // other one: for -120 to 120 the sum gives (-1, 0), and the flip makes it (1, 0).
        if (ax * by - ay * bx <= 0.0f) {
            mx = -mx;
            my = -my;
        }
    }
    if (hint && hint->x == 0.0f && hint->y == 0.0f && hint->z == 0.0f) *hint = {bx, by, 0, 0};
    // Inside means at least as close to the middle as an end is. For -45 to 45 the bound is 0.707:
    // a direction at 30 degrees scores 0.866 and passes, one at 60 scores 0.5 and is limited.
    // While inside, the hint is refreshed with the nearer end.
    if (mx * ax + my * ay <= mx * ux + my * uy) {
        if (hint) *hint = (ax * ux + ay * uy <= bx * ux + by * uy) ? JxVector3{bx, by, 0, 0} : JxVector3{ax, ay, 0, 0};
        return false;
    }
    float qx, qy;
    // The remembered end is used instead of the nearest, so a direction wandering behind the range
    // does not jump from one limit to the other. A hint that was still zero has been set to the
    // maximum end above.
    if (hint) {
        qx = hint->x;
        qy = hint->y;
    } else if (bx * ux + by * uy >= ax * ux + ay * uy) {
        qx = bx;
        qy = by;
    } else {
        qx = ax;
        qy = ay;
    }
    const float ql = std::sqrt(qx * qx + qy * qy);
    if (ql >= kEps) {
        qx /= ql;
        qy /= ql;
    }
    const JxVector4 dl = {qx * r, qy * r, v.z, 0};
    const JxVector4 dw = cns::add(cns::add(cns::mul(lx, dl.x), cns::mul(ly, dl.y)), cns::mul(lz, dl.z));
    makeDirectionMatrixXZ(mat, dw, cns::row(mat, 2), cns::row(mat, 3));
    return true;
}

// Limits the target's direction and distance in the frame l, in the order pitch, rotation,
// distance. It leaves the aiming frame in m, the limited offset in dv and the limited target in p.
bool uCnsIK::limitEffector(JxMatrix44& m, JxVector4& dv, JxVector4& p, const JxVector4& u, JxVector3* hint,
                           const JxMatrix44& l, float pitchMin, float pitchMax, float rotMin, float rotMax, float distMin,
                           float distMax) {
    const JxVector4 lx = cns::row(l, 0), ly = cns::row(l, 1), lz = cns::row(l, 2);
    JxVector4 d = cns::normalise3({cns::dot3(dv, lx), cns::dot3(dv, ly), cns::dot3(dv, lz), 0});
    auto pitchTo = [&](float deg) {
        // Positive pitch points towards minus Z, hence the sign. The XY part is rescaled so that
        // the direction stays of unit length: at pitch 30 Z becomes -0.5 and the XY part 0.866.
        const float a = -deg * cns::kToRad;
        d.z = std::sin(a);
        const float h2 = d.x * d.x + d.y * d.y;
        if (h2 > kEps) {
            const float k = std::cos(a) / std::sqrt(h2);
            d.x *= k;
            d.y *= k;
        }
    };
    if (d.z > std::sin(-pitchMin * cns::kToRad)) {
        pitchTo(pitchMin);
    } else if (d.z < std::sin(-pitchMax * cns::kToRad)) {
        pitchTo(pitchMax);
    }
    const JxVector4 dw = cns::add(cns::add(cns::mul(lx, d.x), cns::mul(ly, d.y)), cns::mul(lz, d.z));
    makeDirectionMatrixXZ(m, dw, u, cns::row(l, 3));
    m.m[3][3] = 1.0f;
    const bool result = limitJoint(m, l, rotMin, rotMax, hint);
    makeDirectionMatrixXZ(m, cns::row(m, 0), u, cns::row(m, 3));
    // The distance is the old target's projection on the limited direction, not its full length. A
    // target far off to the side therefore comes nearer, and one behind gives a negative value,
    // which the minimum raises.
    float k = cns::dot3(cns::sub(p, cns::row(m, 3)), cns::row(m, 0));
    if (k < distMin) {
        k = distMin;
    } else if (k > distMax) {
        k = distMax;
    }
    dv = cns::mul(cns::row(m, 0), k);
    p = cns::add(cns::row(m, 3), dv);
    return result;
}

// Looks for ground above and below the target. Returns 0 for none near enough, 1 for contact and 2
// for inside the heel band, and may move p vertically. Heel and segment lengths are scaled by the
// root's length along the bone axis.
uint32_t uCnsIK::checkGround(JxVector3& p, sCollision::TriangleInfo& hit) {
    uModel* model = getModel();
    const float s = mJointInfo[0].mDirScale;
    const float heelO = mHeelOffset * s, heelH = mHeelHeight * s;
    const JxVector3 top = {p.x, p.y + mCheckUpper * s, p.z, 0};
    const JxVector3 bottom = {p.x, p.y - mCheckLower * s, p.z, 0};
    mGroundDistance = mCheckLower * s;
    const float modelHeight = model ? model->mPos.y : 0.0f;
    // No collision instance: no query, a miss.
    sCollision* collision = sCollision::getInstance();
    mGroundHit = collision ? int32_t(collision->checkSegmentHit(top, bottom, 0, &hit, mCollisionParam)) : 0;
    if (mGroundHit) {
        const float h = hit.position.y;
        // The height the foot has above the model is carried over to the ground that was hit. With
        // the model at 0, p.y 12, heel offset 2 and ground at 5, the distance is 10 and p.y
        // becomes 17. A manual position is not moved this way.
        if (mGroundDistAdapt && !mManipulateEffectorPos) {
            mGroundDistance = std::max(p.y - heelO - modelHeight, 0.0f);
            p.y = h + mGroundDistance + heelO;
            mGroundHeight = h;
            mGroundHeightValid = true;
        } else {
            mGroundDistance = std::max(p.y - heelO - h, 0.0f);
        }
        // Leaves before the normal is stored, so mGroundNormal keeps the last ground that was
        // close enough.
        if (mGroundDistance > heelH) return 0;
        const JxVector4 nn = cns::normalise3({hit.normal.x, hit.normal.y, hit.normal.z, 0});
        mGroundNormal = {nn.x, nn.y, nn.z, 0};
    } else {
        // On a miss the flat plane at mGroundLevel stands in for the ground.
        mGroundDistance = std::max(p.y - heelO - mGroundLevel, 0.0f);
        // Too far above that plane, the last height that was hit carries the foot instead, so that
        // a gap in the ground does not drop it.
        if (mGroundDistAdapt && !mManipulateEffectorPos && mGroundHeightValid && mGroundDistance >= mCheckLower) {
            p.y = mGroundHeight + std::max(p.y - heelO - modelHeight, 0.0f) + heelO;
        }
        if (mGroundDistance > heelH) return 0;
        mGroundHit = 1;
        hit.normal = mGroundNormal;
        hit.position = {p.x, mGroundLevel, p.z, 0};
    }
    // Distances below zero were raised to zero, so this also covers a heel under the ground. With
    // p.y 6, heel offset 2 and ground at 5 the raw distance is -1, and p.y is lifted to 7.
    if (mGroundDistance == 0.0f) {
        p.y = hit.position.y + heelO;
        return 1;
    }
    return 2;
}
