/*
 * Builds a unit's world matrix from its position, rotation and scale, with updateWorldMatrix
 * refreshing the local matrix first and then carrying it into the parent's joint frame. The
 * parent's matrix is read as it stands, so a parent has to be updated before its children.
 */
#include "engine/effect/coord_unit.h"

#include "engine/effect/effect_math.h"

JX_DEFINE_CLASS(uCoord, cUnit, 0);

uCoord::uCoord() = default;
uCoord::~uCoord() = default;

void uCoord::setParent(cUnit* parent, int32_t jointNo) {
    mpParent = parent;
    mParentNo = jointNo;
}

void uCoord::updateLocalMatrix() {
    mLocalMatrix = scaleRows(quaternionToMatrix(mQuat, mPos), mScale);
}

void uCoord::updateWorldMatrix() {
    updateLocalMatrix();
    // A parent that is not a uCoord has no joint matrix to offer and counts as no parent.
    auto* parent = dynamic_cast<uCoord*>(mpParent);
    if (!parent) {
        mWorldMatrix = mLocalMatrix;
        return;
    }
    const JxMatrix44& p = parent->getJointMatrix(mParentNo);
    mWorldMatrix = multiplyRotation(mLocalMatrix, p, transformPoint3(p, translationOf(mLocalMatrix)));
}

const JxMatrix44& uCoord::getJointMatrix(int32_t) {
    return mWorldMatrix;
}

void uCoord::shiftOrigin(const JxVector3& offset, uint32_t) {
    mWorldMatrix.m[3][0] += offset.x;
    mWorldMatrix.m[3][1] += offset.y;
    mWorldMatrix.m[3][2] += offset.z;
    mPos.x += offset.x;
    mPos.y += offset.y;
    mPos.z += offset.z;
}

JxVector3 uCoord::getAngle() const {
    return quaternionToEuler(mQuat, mOrder);
}

void uCoord::setAngle(const JxVector3& angles) {
    mQuat = eulerToQuaternion(angles, mOrder);
}
