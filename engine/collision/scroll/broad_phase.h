// sCollision::cSbcArrayBP: the registry of the static collision objects (an array of Sbc
// pointers indexed by handle, auto-delete on) and their broad phase: five tree groups of 32
// dynamic trees, the tree within a group chosen by the object's group index.
//
//   group 0: whole objects without a matrix (leaf state -1)
//   group 1: whole objects whose last update was moving (state 1)
//   group 2: whole objects with a matrix whose last update was still (state 0)
//   group 3: parts whose last update was still (state 0)
//   group 4: parts whose last update was moving (state 1)
//
// Leaves of groups 0-2 carry the Sbc, leaves of groups 3-4 the Sbc::Parts. An object whose
// parts all have leaves has no whole-object leaf. Nothing here locks: the collision system
// runs every operation on one thread, never while a query runs.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/collision/scroll/static_object.h"

class sCollision::cSbcArrayBP : public sCollision::cColArray {
    JX_DECLARE_CLASS(cSbcArrayBP)
public:
    static constexpr uint32_t kGroups = 5;
    static constexpr uint32_t kGroupIndices = 32;

    // Five trees and a filter; made only through its type record.
    class cDBVTMaster : public JxObject {
        JX_DECLARE_CLASS(cDBVTMaster)
    public:
        cDBVTMaster() = default;
        ~cDBVTMaster() override = default;
        nCollision::cScrCommonFilter mFilter;
        cDynamicBVHCollision mTrees[5];
    };

    cSbcArrayBP();
    ~cSbcArrayBP() override;

    // Stores the object at the index and gives it that handle; the pointer is written only
    // below the capacity.
    void setAt(JxObject* value, uint32_t index) override;

    Sbc* getSbc(uint32_t slot) const { return slot < mLength ? static_cast<Sbc*>(mpArray[slot]) : nullptr; }
    cDynamicBVHCollision& getTree(uint32_t group, uint32_t index) { return mTrees[group][index & 31]; }
    const cDynamicBVHCollision& getTree(uint32_t group, uint32_t index) const { return mTrees[group][index & 31]; }

    // Reserves the node counts of the initialisation parameters, per group and index.
    void reserveTreeNodes(const cSystemInitializeParam& params);
    // Deletes every object (auto delete) and frees the storage: length and capacity 0.
    void clearObjects();
    // Resets every tree of groups 0, 3 and 4.
    void resetTrees();

    // Places the static data as an object and answers its handle (see the Sbc header).
    uint32_t registerSbc(rCollision* data, int32_t typeValue, uint8_t groupIndex, uint8_t reuse, uint8_t partsActive);

    void addWholeLeaf(Sbc* object, int32_t state);
    void removeWholeLeaf(Sbc* object);
    void moveGroupIndex(Sbc* object, uint32_t oldIndex, uint32_t newIndex);
    void onPartLeafChanged(Sbc* object, int32_t newState, int32_t oldState);

    void applyPartMove(const cSbcMoveReserveInfo& record);
    void applyPartReset(const cSbcMoveResetReserveInfo& record);
    void applyWholeMove(const cSbcMoveReserveInfoAll& record);
    void applyWholeReset(const cSbcMoveResetReserveInfoAll& record);
    // Registers the record's static data and hands its handle out.
    static void applyRegist(cSbcRegistReserveInfo& record);

private:
    // Grows the storage by 16 zeroed entries; false when it cannot be had.
    bool growStorage();
    void resetPart(Sbc* object, Sbc::Parts* part);

    cDynamicBVHCollision mTrees[kGroups][kGroupIndices];
};
