/*
 * Rotates a joint during the joint pass so that a chosen axis faces a target. The direction and up
 * codes, from properties or the resource, are packed into mAxisFlags, and calc reads those flags
 * rather than the codes. mTargetPos changes meaning with mpTargetModel: a world point without a
 * model, an offset from the model or its joint with one. The world-position getter and setter and
 * shiftOrigin follow that split. The constraint's own model has to be set before a joint is chosen
 * or a resource taken, because joint numbers are checked against it.
 */
#include "engine/model/constraint/cns_look_at.h"

#include "engine/model/constraint/constraint_resources.h"
#include "engine/model/direction_matrix.h"

JX_DEFINE_CLASS(uCnsLookAt, uConstraint, 0);

namespace {

uCnsLookAt& lookAtOf(void* o) { return *static_cast<uCnsLookAt*>(o); }

// Bits of one axis (1 X, 2 Y, 4 Z) to its index, -1 for none.
int lookAtAxisIndex(uint32_t bits) {
    switch (bits) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        default: return -1;
    }
}

}  // namespace

uCnsLookAt::uCnsLookAt() = default;
uCnsLookAt::~uCnsLookAt() = default;

void uCnsLookAt::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpCnsLookAtRes");
    list->addAccessor(
        this, "Joint", kJxPropS32, +[](void* o) -> uint32_t { return lookAtOf(o).mJointNo; },
        +[](void* o, uint32_t v) { lookAtOf(o).setJoint(v); }, 0);
    cns::addGroup(list, "Direction");
    // Both codes go through their setters because writing mDir or mUp alone would leave
    // mAxisFlags, which calc reads, on the old axes.
    list->addAccessor(
        this, "mDir", kJxPropU8, +[](void* o) -> uint8_t { return lookAtOf(o).mDir; },
        +[](void* o, uint8_t v) { lookAtOf(o).setDir(v); }, 0);
    list->addAccessor(
        this, "mUp", kJxPropU8, +[](void* o) -> uint8_t { return lookAtOf(o).mUp; },
        +[](void* o, uint8_t v) { lookAtOf(o).setUp(v); }, 0);
    cns::addGroupEnd(list);
    cns::addGroup(list, "Target");
    list->addAccessor(
        this, "mpTargetModel", kJxPropClassRef, +[](void* o) -> JxObject* { return lookAtOf(o).mpTargetModel; },
        +[](void* o, JxObject* v) { lookAtOf(o).setTargetModel(cns::asModel(v)); }, 0x10);
    list->addAccessor(
        this, "mpTargetJoint", kJxPropS32, +[](void* o) -> uint32_t { return lookAtOf(o).mpTargetJoint; },
        +[](void* o, uint32_t v) { lookAtOf(o).setTargetJoint(int32_t(v)); }, 0);
    list->addVariable(this, "mTargetPos", kJxPropVector3, &mTargetPos, 0);
    // The world position is computed and has no field to point at, so the getter fills the
    // caller's buffer and returns that.
    list->addAccessor(
        this, "TargetWPos", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector3*>(buffer) = lookAtOf(o).getTargetWorldPos();
            return buffer;
        },
        +[](void* o, const void* v) { lookAtOf(o).setTargetWorldPos(*static_cast<const JxVector3*>(v)); }, 0x2);
    cns::addGroupEnd(list);
}

// Replaces bits 4-7 of mAxisFlags: one bit for the aim axis and 0x80 for its negative direction.
// Codes 0-2 are +X, +Y, +Z and 3-5 their negatives, so code 4 gives 0xA0, minus Y. The mask clears
// those bits first, which lets the addition act as an OR. A code above 5 leaves the flags as they
// were.
void uCnsLookAt::setDir(uint8_t code) {
    static constexpr uint32_t kBits[6] = {0x10, 0x20, 0x40, 0x90, 0xA0, 0xC0};
    mDir = code;
    if (code <= 5) mAxisFlags = (mAxisFlags & 0xF0F) + kBits[code];
}

// Replaces bits 0-3 (axis bit, 0x8 for negative) and bits 8-11 (the joint row read as the up
// hint). Code 5 gives 0x20C: row 2, negated, for the Z axis. Bits 4-7 are kept, so setDir and
// setUp can be called in either order.
void uCnsLookAt::setUp(uint8_t code) {
    static constexpr uint32_t kBits[6] = {0x001, 0x102, 0x204, 0x009, 0x10A, 0x20C};
    mUp = code;
    if (code <= 5) mAxisFlags = (mAxisFlags & 0xF0) + kBits[code];
}

void uCnsLookAt::move() {
    // Once the target model is neither born nor active it is dropped, and mTargetPos then counts
    // as a world point.
    if (mpTargetModel && !cns::modelAlive(mpTargetModel)) mpTargetModel = nullptr;
    uConstraint::move();
}

void uCnsLookAt::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uConstraint::shiftOrigin(offset, word);
    // An offset from a target model is unaffected by an origin shift; a world point has to follow
    // it.
    if (!mpTargetModel) {
        mTargetPos.x += offset.x;
        mTargetPos.y += offset.y;
        mTargetPos.z += offset.z;
    }
}

// The dependency count is 1 as soon as a target model is set, so the result can still be null when
// that model has no such joint.
uModel::Joint* uCnsLookAt::getDependencyJoint(uint32_t) {
    return mpTargetModel ? mpTargetModel->findJoint(mpTargetJoint) : nullptr;
}

// An invalid number returns false and keeps the old joint. True means the number was accepted; the
// result of attaching is not passed on.
bool uCnsLookAt::setJoint(uint32_t no) {
    if (!isValidJointNo(getModel(), no)) return false;
    mJointNo = uint8_t(no);
    update();
    return true;
}

bool uCnsLookAt::update() { return attachJointNo(getModel(), mJointNo); }

void uCnsLookAt::attachJoints(uModel::Joint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    if (!isValidJointNo(getModel(), joints[0]->mNo)) return;
    mJointNo = joints[0]->mNo;
    update();
}

// The model comes first because takeResource checks the resource's joint number against
// getModel().
void uCnsLookAt::setup(uModel* model, cResource* resource, uModel* targetModel) {
    setModel(model);
    mpTargetModel = targetModel;
    takeResource(resource);
}

void uCnsLookAt::applyResource(cResource* resource) {
    if (resource && !resource->getDTI()->isKindOf(&rCnsLookAt::DTI)) return;
    takeResource(resource);
}

void uCnsLookAt::takeResource(cResource* resource) {
    // Null releases the resource but leaves the values already read from it in force.
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    // Taking the held resource again does nothing, so fields edited since then are not
    // overwritten.
    if (resource == mRes.get() || !resource->getDTI()->isKindOf(&rCnsLookAt::DTI)) return;
    mRes.reset(resource);
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsLookAt*>(resource);
    setDir(r->mData.dir);
    setUp(r->mData.up);
    // A joint number this model lacks keeps the previous joint, while the axes and the target are
    // still taken.
    if (isValidJointNo(getModel(), r->mData.jointNo)) {
        mJointNo = r->mData.jointNo;
        update();
    }
    mpTargetJoint = r->mData.targetJointNo;
    mTargetPos = {r->mData.targetPos[0], r->mData.targetPos[1], r->mData.targetPos[2], 0.0f};
}

JxVector3 uCnsLookAt::getTargetWorldPos() {
    if (!mpTargetModel) return mTargetPos;
    const uModel::Joint* j = mpTargetModel->findJoint(mpTargetJoint);
    const JxMatrix44& m = j ? j->mWorldMat : mpTargetModel->getJointMatrix(-1);
    const JxVector4 p = {mTargetPos.x, mTargetPos.y, mTargetPos.z, 0};
    JxVector4 out = cns::row(m, 3);
    out = cns::add(out, cns::add(cns::mul(cns::row(m, 0), p.x), cns::add(cns::mul(cns::row(m, 1), p.y), cns::mul(cns::row(m, 2), p.z))));
    return {out.x, out.y, out.z, 0.0f};
}

void uCnsLookAt::setTargetWorldPos(const JxVector3& p) {
    if (!mpTargetModel) {
        mTargetPos = {p.x, p.y, p.z, 0.0f};
        return;
    }
    const uModel::Joint* j = mpTargetModel->findJoint(mpTargetJoint);
    const JxMatrix44& m = j ? j->mWorldMat : mpTargetModel->getJointMatrix(-1);
    // Projecting the world offset onto the three axis rows inverts getTargetWorldPos as long as
    // those rows are perpendicular and of unit length.
    const JxVector4 d = cns::sub({p.x, p.y, p.z, 0}, cns::row(m, 3));
    mTargetPos = {cns::dot3(d, cns::row(m, 0)), cns::dot3(d, cns::row(m, 1)), cns::dot3(d, cns::row(m, 2)), 0.0f};
}

void uCnsLookAt::calc(uModel::Joint* joint, uModel*) {
    if (!mEnable) return;
    JxMatrix44& jm = joint->mWorldMat;
    JxVector4 t = {mTargetPos.x, mTargetPos.y, mTargetPos.z, 0.0f};
    if (mpTargetModel) {
        const uModel::Joint* tj = mpTargetJoint != 255 ? mpTargetModel->findJoint(mpTargetJoint) : nullptr;
        if (tj) {
            const JxMatrix44& m = tj->mWorldMat;
            // The point is transformed with its fourth component and divided by it. For an affine
            // matrix h is 1 and the division changes nothing; h of 0 gives the world origin
            // instead of an infinity.
            const float h = t.x * m.m[0][3] + t.y * m.m[1][3] + t.z * m.m[2][3] + m.m[3][3];
            const float f = h == 0.0f ? 0.0f : 1.0f / h;
            JxVector4 p = cns::add(cns::add(cns::mul(cns::row(m, 0), t.x), cns::mul(cns::row(m, 1), t.y)),
                                   cns::add(cns::mul(cns::row(m, 2), t.z), cns::row(m, 3)));
            t = cns::mul(p, f);
        } else {
            // Without a joint the offset is added along the world axes; the model's rotation does
            // not turn it.
            const JxMatrix44& m = mpTargetModel->getJointMatrix(-1);
            t = cns::add(t, cns::row(m, 3));
        }
    }
    mTargetWorldPos = {t.x, t.y, t.z, 0.0f};
    const JxVector4 pos = cns::row(jm, 3);
    const int upRow = int((mAxisFlags >> 8) & 0xf);
    if (upRow > 2) return;
    JxVector4 up = cns::row(jm, upRow);
    up.w = 0.0f;
    if (mAxisFlags & 0x8) up = cns::mul(up, -1.0f);
    // For a negative axis the vector is reversed, since the builder works with the positive one.
    // With the joint at 0, the target at x = 5 and code 3, aim is (-5, 0, 0), so the X row points
    // away and minus X faces the target.
    const JxVector4 aim = (mAxisFlags & 0x80) ? cns::sub(pos, t) : cns::sub(t, pos);
    const JxVector4 c = cns::cross(aim, up);
    // Neither vector is normalised, so the limit depends on distance as well as angle. With a unit
    // up row at right angles, a target 0.3 away gives 0.09 and the joint is left alone.
    if (cns::dot3(c, c) < 0.1f) return;
    const int aimAxis = lookAtAxisIndex((mAxisFlags >> 4) & 0x7);
    const int upAxis = lookAtAxisIndex(mAxisFlags & 0x7);
    // Equal axes must be stopped here: the diagonal of kBuilders is null.
    if (aimAxis < 0 || upAxis < 0 || aimAxis == upAxis) return;
    JxMatrix44 f = jm;
    using Builder = void (*)(JxMatrix44&, const JxVector4&, const JxVector4&, const JxVector4&);
    static constexpr Builder kBuilders[3][3] = {
        {nullptr, makeDirectionMatrixXY, makeDirectionMatrixXZ},
        {makeDirectionMatrixYX, nullptr, makeDirectionMatrixYZ},
        {makeDirectionMatrixZX, makeDirectionMatrixZY, nullptr},
    };
    kBuilders[aimAxis][upAxis](f, aim, up, pos);
    // The lengths are read from jm, which still holds the unturned joint because the work is done
    // in the copy f. This carries the joint's scale over to the new rows.
    for (int k = 0; k < 3; ++k) cns::scaleRow(f, k, cns::rowLength(jm, k));
    cns::setRow(f, 3, pos);
    cns::blendInto(jm, f, mBlendWeight);
}
