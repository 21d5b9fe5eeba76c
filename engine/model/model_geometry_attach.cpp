#include "engine/model/model_geometry_attach.h"

#include "engine/model/model_unit.h"

JxVector4 uModelGeometryAttach::getQuat() const {
    return mpModel ? mpModel->mQuat : JxVector4{0, 0, 0, 1};
}

JxMatrix44 uModelGeometryAttach::getWorldMatrix() const {
    return mpModel ? mpModel->mWorldMatrix : JxMatrix44::identity();
}

JxVector3 uModelGeometryAttach::getScale() const {
    return mpModel ? mpModel->mScale : JxVector3{1, 1, 1, 0};
}

bool uModelGeometryAttach::findJointMatrix(uint32_t no, JxMatrix44* out) const {
    if (!mpModel) return false;
    const uModel::Joint* joint = mpModel->findJoint(no);
    if (!joint) return false;
    *out = joint->mWorldMat;
    return true;
}

bool uModelGeometryAttach::hasMotionList(uint32_t slot) const {
    return mpModel && slot < uModel::kSlotCount && mpModel->getMotionList(slot) != nullptr;
}

uint32_t uModelGeometryAttach::getMotionNo(uint32_t slot) const {
    return mpModel && slot < uModel::kSlotCount ? mpModel->getMotion(slot).getMotionNo() : 0xFFFFu;
}

float uModelGeometryAttach::getMotionFrame(uint32_t slot) const {
    return mpModel && slot < uModel::kSlotCount ? mpModel->getMotion(slot).getFrame() : 0.0f;
}

uint32_t uModelGeometryAttach::getSequenceBits(uint32_t slot, uint32_t page) const {
    if (!mpModel || slot >= uModel::kSlotCount || page >= 4) return 0;
    return mpModel->getMotion(slot).mSequence[page];
}

uint32_t uModelGeometryAttach::getSequenceBitsBetween(uint32_t slot, uint32_t page, int32_t a, int32_t b) const {
    if (!mpModel || slot >= uModel::kSlotCount || page >= 4) return 0;
    return mpModel->getMotion(slot).getSequenceBits(page, a, b);
}

bool uModelGeometryAttach::isAlive() const {
    if (!mpModel) return false;
    const uint32_t state = mpModel->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}
