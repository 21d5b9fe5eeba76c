// nCollisionUtil::cOwnerSystem: the link from a collision unit to the object that owns it
// (not owned, not counted), and the test whether that owner still lives.
#pragma once

#include "engine/core/type_record.h"

namespace nCollisionUtil {

class cOwnerSystem : public JxObject {
    JX_DECLARE_CLASS(cOwnerSystem)
public:
    cOwnerSystem() = default;

    // Null is ignored; else the owner is stored, registered, and noted as a unit or not.
    void registerOwner(JxObject* owner);
    // True without a registered owner; false once the owner is gone (cleared), inactive, or a
    // unit on a move line that is ending or dead.
    bool isOwnerValid() const;
    // Forgets the owner; the flags stay, so the link then reports invalid.
    void clearOwner() { mpOwner = nullptr; }

    // "RegistOwner".
    void registerProperties(JxPropertyList* list) override;

    JxObject* mpOwner = nullptr;
    bool mRegistOwner = false;
    bool mOwnerIsUnit = false;
};

}  // namespace nCollisionUtil
