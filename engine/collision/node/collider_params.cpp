/*
 * Gives the two collider parameter classes their class records, kind tests and property lists, and
 * lets a node parameter dispose of a user object it owns. The property lists are handed the
 * addresses of the members themselves, so a write through an entry changes the parameter directly
 * and a list must not be used after its object is gone. Several members are entered more than once
 * under different names, and those entries all show one value.
 */
#include "engine/collision/node/collider_params.h"

#include "engine/core/property_list.h"

JX_DEFINE_CLASS(cColliderNodeParam, nCollision::cAllocaterIntermediate, 0);
JX_DEFINE_CLASS(cColliderGeometryParam, nCollision::cAllocaterIntermediate, 0);

namespace {

// Ignores the owner, so both parameter classes report the same version.
uint16_t colliderParamVersion(void*) {
    return 1;
}
// Drops the written value: after a write of 7 the version still reads 1.
void colliderParamVersionSet(void*, uint16_t) {}

}  // namespace

cColliderNodeParam::~cColliderNodeParam() {
    // Both the flag and a pointer are needed; with the flag at its default of 0 the object belongs
    // to someone else and is left alone. An owned object must come from new.
    if (mFlgAutoDeleteUserDataPtr && mpUserDataPtr) delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
}

// Null answers false, and a derived class answers true, so a caller may cast after a true result.
bool cColliderNodeParam::isNodeParam(const JxObject* object) {
    return object && object->getDTI()->isKindOf(&cColliderNodeParam::DTI);
}

bool cColliderGeometryParam::isGeometryParam(const JxObject* object) {
    return object && object->getDTI()->isKindOf(&cColliderGeometryParam::DTI);
}

void cColliderNodeParam::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "ver", kJxPropU16, &colliderParamVersion, &colliderParamVersionSet, 0x02);
    list->addMarker("ColliderTypeGroupPage", kJxPropPageBegin, 0x6);
    list->addMarker("ColliderTypeGroup", kJxPropGroup, 0x6);
    // Shares its member with the next entry, so the two names can't drift apart.
    list->addVariable(this, "ColliderType", kJxPropU32, &mColliderType, 0x2);
    list->addVariable(this, "mColliderType", kJxPropU32, &mColliderType, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("ColliderUseSettingPage", kJxPropPageBegin, 0x6);
    list->addMarker("ColliderUseSetting", kJxPropGroup, 0x6);
    list->addVariable(this, "mFlgUseActive", kJxPropBool, &mFlgUseActive, 0);
    list->addVariable(this, "mFlgUsePassive", kJxPropBool, &mFlgUsePassive, 0);
    list->addVariable(this, "mActiveUseFunctionID", kJxPropU32, &mActiveUseFunctionID, 0);
    list->addVariable(this, "mFlgUsePush", kJxPropBool, &mFlgUsePush, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("FilteringParamPage", kJxPropPageBegin, 0x6);
    list->addMarker("FilteringParam", kJxPropGroup, 0x6);
    list->addVariable(this, "Attribute", kJxPropU32, &mAttribute, 0x2);
    list->addVariable(this, "mGroup", kJxPropU32, &mGroup, 0);
    list->addVariable(this, "mAttribute", kJxPropU32, &mAttribute, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("UserDataForRunTime Page", kJxPropPageBegin, 0x6);
    list->addVariable(this, "mpUserDataPtr", kJxPropClassRef, &mpUserDataPtr, 0x2);
    list->addVariable(this, "mFlgAutoDeleteUserDataPtr", kJxPropBool, &mFlgAutoDeleteUserDataPtr, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("AddonListUI", kJxPropPageBegin, 0x2);
    // This page repeats members already entered above; a rename or type change of one of them has
    // to be made in both places.
    list->addVariable(this, "ColliderType", kJxPropU32, &mColliderType, 0x2);
    list->addVariable(this, "ColliderActive", kJxPropBool, &mFlgUseActive, 0x2);
    list->addVariable(this, "ColliderPassive", kJxPropBool, &mFlgUsePassive, 0x2);
    // Shows the stored push flag alone, whereas isUseActive and isUsePassive combine it with the
    // other two flags.
    list->addVariable(this, "ColliderPush", kJxPropBool, &mFlgUsePush, 0x2);
    // The trailing spaces are part of the name, so a lookup by name has to include them.
    list->addVariable(this, "Group    ", kJxPropU32, &mGroup, 0x2);
    list->addVariable(this, "Attribute", kJxPropU32, &mAttribute, 0x2);
    list->addVariable(this, "ActiveFunc", kJxPropU32, &mActiveUseFunctionID, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

void cColliderGeometryParam::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "ver", kJxPropU16, &colliderParamVersion, &colliderParamVersionSet, 0x02);
    list->addMarker("FilteringParam", kJxPropGroup, 0x6);
    list->addVariable(this, "Attribute", kJxPropU32, &mAttribute, 0x2);
    list->addVariable(this, "mAttribute", kJxPropU32, &mAttribute, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("AddonListUI", kJxPropPageBegin, 0x2);
    list->addVariable(this, "Attribute", kJxPropU32, &mAttribute, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
}
