/*
 * Two constraints that each rewrite the world matrix of a single joint in place. The first strips
 * the length from the joint's axes; the second goes to parent space, turns, moves and rescales the
 * joint there, and comes back. In both, the joint number may come from a property, an attached
 * joint or a resource, and it takes effect by attaching the unit to that joint of the model. Their
 * calc keeps nothing between calls, so changed settings count from the next one.
 */
#include "engine/model/constraint/cns_scale_offset.h"

#include "engine/model/constraint/constraint_resources.h"

JX_DEFINE_CLASS(uCnsScaleNormalize, uConstraint, 0);
JX_DEFINE_CLASS(uCnsJointOffset, uConstraint, 0);

namespace {
uCnsScaleNormalize& sclOf(void* o) { return *static_cast<uCnsScaleNormalize*>(o); }
uCnsJointOffset& jofOf(void* o) { return *static_cast<uCnsJointOffset*>(o); }
}  // namespace

// uCnsScaleNormalize

uCnsScaleNormalize::uCnsScaleNormalize() = default;
uCnsScaleNormalize::~uCnsScaleNormalize() = default;

void uCnsScaleNormalize::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpResource");
    list->addAccessor(
        this, "Joint", kJxPropU32, +[](void* o) -> uint32_t { return sclOf(o).mJointNo; },
        +[](void* o, uint32_t v) { sclOf(o).setJoint(v); }, 0);
}

// An invalid number leaves both the old number and the old attachment in place.
void uCnsScaleNormalize::setJoint(uint32_t no) {
    if (!isValidJointNo(getModel(), no)) return;
    attachJointNo(getModel(), no);
    mJointNo = no;
}

bool uCnsScaleNormalize::update() {
    if (!isValidJointNo(getModel(), mJointNo)) return false;
    return attachJointNo(getModel(), mJointNo);
}

void uCnsScaleNormalize::attachJoints(uModel::Joint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    setJoint(joints[0]->mNo);
}

// The blend weight is not read: an enabled unit has its full effect. A row (0, 3, 0) becomes (0,
// 1, 0), and the translation row is not touched.
void uCnsScaleNormalize::calc(uModel::Joint* joint, uModel*) {
    if (!mEnable) return;
    for (int k = 0; k < 3; ++k) cns::normaliseRow(joint->mWorldMat, k);
}

void uCnsScaleNormalize::applyResource(cResource* resource) {
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    // Applying the resource already held does nothing, so a joint chosen by hand afterwards is not
    // reset.
    if (!resource->getDTI()->isKindOf(&rCnsScaleNormalize::DTI) || resource == mRes.get()) return;
    mRes.reset(resource);
    uConstraint::applyResource(resource);
    setJoint(static_cast<rCnsScaleNormalize*>(resource)->mJointNo);
}

// uCnsJointOffset

uCnsJointOffset::uCnsJointOffset() = default;
uCnsJointOffset::~uCnsJointOffset() = default;

void uCnsJointOffset::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpCnsJointOffsetRes");
    list->addAccessor(
        this, "Joint", kJxPropS32, +[](void* o) -> uint32_t { return jofOf(o).mJointNo; },
        +[](void* o, uint32_t v) { jofOf(o).setJoint(v); }, 0);
    // Plain variables need no setter here, because calc reads them afresh each time.
    list->addVariable(this, "mScl", kJxPropVector3, &mScl, 0);
    list->addVariable(this, "mOrder", kJxPropU32, &mOrder, 0);
    list->addVariable(this, "mRot", kJxPropVector3, &mRot, 0);
    list->addVariable(this, "mTrans", kJxPropVector3, &mTrans, 0);
}

// The number is kept even without a model, so that a later update() can attach with it.
void uCnsJointOffset::setJoint(uint32_t no) {
    mJointNo = no;
    if (getModel()) attachJointNo(getModel(), no);
}

void uCnsJointOffset::attachJoints(uModel::Joint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    setJoint(joints[0]->mNo);
}

// With L the joint in parent space, the result is scale x rotation x L's unit rows x parent.
// Lengths are taken out first and put back last, so the rotation mixes pure directions and an
// uneven scale does not skew the joint.
void uCnsJointOffset::calc(uModel::Joint* joint, uModel* model) {
    if (!mEnable) return;
    const float w = mBlendWeight;
    // Orders above 5 have no rotation.
    const JxMatrix44 r = cns::eulerMatrix(mOrder, {mRot.x * cns::kToRad, mRot.y * cns::kToRad, mRot.z * cns::kToRad, 0});
    JxVector4 q = cns::quatFromMatrix(r);
    // q and -q are the same rotation; the one with w >= 0 is the shorter way from no rotation. A
    // turn of 270 degrees is thus faded as -90, and weight 0.5 gives -45 degrees, not 135.
    if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    // A straight blend from the identity (0, 0, 0, 1) to q. As q.w is not negative here, the blend
    // cannot shrink to zero length for weights from 0 to 1.
    q = cns::quatNormalise({q.x * w, q.y * w, q.z * w, 1.0f + w * (q.w - 1.0f)});
    const JxMatrix44 qm = cns::matrixFromQuat(q);
    const JxMatrix44 p = cns::parentMatrix(model, joint);
    const JxMatrix44 l = multiply(joint->mWorldMat, inverse(p));
    float s[3], sn[3];
    JxVector4 u[3];
    const float scl[3] = {mScl.x, mScl.y, mScl.z};
    for (int k = 0; k < 3; ++k) {
        s[k] = cns::rowLength(l, k);
        // The length the row gets at the end: with length 2, scale 3 and weight 0.5 it is 3 + 1 =
        // 4.
        sn[k] = scl[k] * s[k] * w + s[k] * (1.0f - w);
        // A row at or below the tolerance is not divided.
        u[k] = s[k] > cns::kEps ? cns::mul(cns::row(l, k), 1.0f / s[k]) : cns::row(l, k);
        // The fourth column is divided by the same length as the rest of its row, so the row keeps
        // its proportions even if L is not affine.
        u[k].w = l.m[k][3] * (s[k] > cns::kEps ? 1.0f / s[k] : 1.0f);
    }
    JxMatrix44 m;
    for (int k = 0; k < 3; ++k) {
        JxVector4 v = {0, 0, 0, 0};
        float vw = 0.0f;
        for (int j = 0; j < 3; ++j) {
            // Row k of the rotation weighs the joint's own axes, so the turn is about those and
            // not the parent's. A row (0, 0, 1) makes the new axis the joint's former Z.
            v = cns::add(v, cns::mul(u[j], qm.m[k][j]));
            vw += u[j].w * qm.m[k][j];
        }
        v.w = vw;
        cns::setRow(m, k, v);
    }
    // The offset is added to the translation row of L, so it runs along the parent's axes and in
    // the parent's scale.
    cns::setRow(m, 3, {l.m[3][0] + mTrans.x * w, l.m[3][1] + mTrans.y * w, l.m[3][2] + mTrans.z * w, l.m[3][3]});
    JxMatrix44 out = multiply(m, p);
    // Scaling the axis rows after the multiply equals scaling them before it. Row 3 is left out,
    // so the joint's position does not move with the scale.
    for (int k = 0; k < 3; ++k) cns::scaleRow(out, k, sn[k]);
    joint->mWorldMat = out;
}

void uCnsJointOffset::applyResource(cResource* resource) {
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    if (!resource->getDTI()->isKindOf(&rCnsJointOffset::DTI) || resource == mRes.get()) return;
    mRes.reset(resource);
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsJointOffset*>(resource);
    mOrder = r->mOrder;
    mScl = {r->mScl.x, r->mScl.y, r->mScl.z, 0};
    mRot = {r->mRot.x, r->mRot.y, r->mRot.z, 0};
    mTrans = {r->mTrans.x, r->mTrans.y, r->mTrans.z, 0};
    // Stored before the model is tested, so a resource applied without a model still sets the
    // joint for a later update().
    mJointNo = r->mJoint;
    if (getModel()) attachJointNo(getModel(), mJointNo);
}
