/*
 * Stores an owner pointer and two flags in registerOwner, and answers from them whether that owner
 * still counts as alive.
 */
#include "engine/collision/scroll/owner_system.h"

#include "engine/core/property_list.h"
#include "engine/framework/unit.h"

using nCollisionUtil::cOwnerSystem;

JX_DEFINE_CLASS(nCollisionUtil::cOwnerSystem, JxObject, 0);

void cOwnerSystem::registerOwner(JxObject* owner) {
    if (!owner) return;
    mpOwner = owner;
    mRegistOwner = true;
    mOwnerIsUnit = owner->getDTI()->isKindOf(&cUnit::DTI);
}

bool cOwnerSystem::isOwnerValid() const {
    // With no registration there is no owner to lose; a registered owner that was cleared is
    // invalid.
    if (!mRegistOwner) return true;
    if (!mpOwner) return false;
    if (!mpOwner->isActive()) return false;
    if (mOwnerIsUnit) {
        const auto* unit = static_cast<const cUnit*>(mpOwner);
        // The state matters only for a unit on a move line; from kStateDying up it is refused.
        if (unit->getMoveLine() != cUnit::kNoLine && unit->getState() >= cUnit::kStateDying) {
            return false;
        }
    }
    return true;
}

void cOwnerSystem::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "RegistOwner", kJxPropBool, &mRegistOwner, 1);
}
