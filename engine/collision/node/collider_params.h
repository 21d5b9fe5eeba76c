// Collider parameters that geometry data carries: cColliderNodeParam says how a whole node is
// entered into the collision system's colliders (groups, active, passive or both, test kind,
// filter group and attribute, a run-time user object); cColliderGeometryParam gives one shape
// of such a node its filter attribute. Both are created by name from geometry resources' object
// documents and read by the collider units, which recognise them by type record.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/allocater_intermediate.h"

class cColliderNodeParam : public nCollision::cAllocaterIntermediate {
    JX_DECLARE_CLASS(cColliderNodeParam)
public:
    cColliderNodeParam() = default;
    // Deletes an owned user object.
    ~cColliderNodeParam() override;
    cColliderNodeParam(const cColliderNodeParam&) = delete;
    cColliderNodeParam& operator=(const cColliderNodeParam&) = delete;

    // "ver" first, then the pages of collider type, use settings, filters, run-time user data
    // and the add-on list's short view.
    void registerProperties(JxPropertyList* list) override;

    uint32_t getColliderType() const { return mColliderType; }
    // Active, passive: the push flag counts as both.
    bool isUseActive() const { return mFlgUseActive || mFlgUsePush; }
    bool isUsePassive() const { return mFlgUsePassive || mFlgUsePush; }
    bool getUseActive() const { return mFlgUseActive != 0; }
    bool getUsePassive() const { return mFlgUsePassive != 0; }
    bool getUsePush() const { return mFlgUsePush != 0; }
    uint32_t getGroup() const { return mGroup; }
    uint32_t getAttribute() const { return mAttribute; }
    uint32_t getActiveUseFunctionID() const { return mActiveUseFunctionID; }
    // Whether an object is a node parameter (its class or an ancestor).
    static bool isNodeParam(const JxObject* object);

    uint32_t mColliderType = 0xFFFFFFFFu;
    uint8_t mFlgUseActive = 0;
    uint8_t mFlgUsePassive = 1;
    uint8_t mFlgUsePush = 0;
    uint32_t mGroup = 0xFFFFFFFFu;
    uint32_t mAttribute = 0xFFFFFFFFu;
    uint32_t mActiveUseFunctionID = 1;
    JxObject* mpUserDataPtr = nullptr;
    uint8_t mFlgAutoDeleteUserDataPtr = 0;
};

class cColliderGeometryParam : public nCollision::cAllocaterIntermediate {
    JX_DECLARE_CLASS(cColliderGeometryParam)
public:
    cColliderGeometryParam() = default;
    ~cColliderGeometryParam() override = default;

    void registerProperties(JxPropertyList* list) override;
    uint32_t getAttribute() const { return mAttribute; }
    static bool isGeometryParam(const JxObject* object);

    uint32_t mAttribute = 0xFFFFFFFFu;
};
