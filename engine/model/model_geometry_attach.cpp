/*
 * Answers the collision layer's queries by reading the uModel afresh on each call, so a change to
 * the model shows at the next query. Every query checks for a missing model first and then gives a
 * neutral answer. A static object at the end registers two free functions, through which the
 * collision layer gets such an adapter for an owner or reads an owner's pose directly.
 */
#include "engine/model/model_geometry_attach.h"

#include "engine/collision/node/geometry_units.h"
#include "engine/collision/scroll/scroll_geometry_unit.h"
#include "engine/model/coord_unit.h"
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

// Looks up by joint number, which can differ from the joint's index. On false, out is not written,
// so the caller must not use its matrix.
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

// The range check comes before getMotion, so slot 8 gives 0xFFFF without reaching the model's
// slots.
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

// Only slot and page are checked here; a and b go to the motion slot unchanged.
uint32_t uModelGeometryAttach::getSequenceBitsBetween(uint32_t slot, uint32_t page, int32_t a, int32_t b) const {
    if (!mpModel || slot >= uModel::kSlotCount || page >= 4) return 0;
    return mpModel->getMotion(slot).getSequenceBits(page, a, b);
}

bool uModelGeometryAttach::isAlive() const {
    if (!mpModel) return false;
    const uint32_t state = mpModel->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

// [SECTION] The collision layer's views of models and transform units

namespace {

// The kind check is what makes the static_cast valid, and it accepts classes derived from uModel.
// The new view is not kept here, so the receiver owns it.
nCollision::cAttachModel* mgaMakeView(JxObject* owner) {
    return owner && owner->getDTI()->isKindOf(&uModel::DTI) ? new uModelGeometryAttach(static_cast<uModel*>(owner))
                                                            : nullptr;
}

// On false, neither pos nor quat is written.
bool mgaReadPose(JxObject* owner, JxVector3* pos, JxVector4* quat) {
    if (!owner || !owner->getDTI()->isKindOf(&uCoord::DTI)) return false;
    const auto* coord = static_cast<const uCoord*>(owner);
    *pos = coord->mPos;
    *quat = coord->mQuat;
    return true;
}

// Installed before the program's main entry: geometry units make views of their owner models,
// scroll-collision geometry units read their owners' position and rotation.
struct MgaInstall {
    // Runs during static initialisation and passes only addresses, so this constructor does not
    // itself depend on uCoord::DTI being constructed already.
    MgaInstall() {
        nCollision::setAttachModelFactory(&mgaMakeView);
        setScrOwnerPoseReader(&mgaReadPose);
        setScrOwnerCoordClass(&uCoord::DTI);
    }
} gMgaInstall;

}  // namespace
