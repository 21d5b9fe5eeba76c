// sCollision::Sbc: one loaded static collision mesh (its static data, an rCollision) placed in
// the collision system's world, with a move matrix for the whole mesh and one Parts record per
// part of the mesh, each with a move matrix of its own so that parts can move separately. An
// object's index in the slot array (sCollision::cSbcArrayBP) is its handle.
//
// Objects and parts change only on the thread that runs the collision system's step (or
// through its immediate operations), never while a query runs.
//
// sCollision::SbcObject: the registry of scroll-collision geometry units. Any thread asks to add
// or remove a unit (one append to its thread slot's queue and an atomic increment); the
// collision system's step applies the queues and keeps every registered unit as a leaf in one
// of 64 dynamic trees: tree A (still units) or tree B (moving units) at the unit's group index.
// cRegisterInfo is a unit's handle in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/collision/system/collision_system.h"
#include "os/thread/mutex.h"

class sCollision::Sbc : public JxObject {
    JX_DECLARE_CLASS(Sbc)
public:
    class Parts : public JxObject {
        JX_DECLARE_CLASS(Parts)
    public:
        Parts() = default;
        ~Parts() override = default;
        Parts(const Parts&) = delete;
        Parts& operator=(const Parts&) = delete;

        // A part that is not active refuses (7, nothing changes); an active one takes the matrix
        // (null clears it) and answers the motion code.
        uint32_t setMatrix(const JxMatrix44* m, bool still);
        // The part's box from the static data, through its current and (moving) previous
        // matrix and widened by 1 when it holds one; false without static data.
        bool getAABB(JxAABB* out) const;
        // The part's box as the static data stores it; false without static data.
        bool getStaticAABB(JxAABB* out) const;

        uint32_t mPartIndex = 0;
        Sbc* mpOwner = nullptr;
        uint8_t mActive = 1;
        cDynamicBVHCollision::Node* mpLeaf = nullptr;
        int32_t mLeafState = -1;  // -1 none, 0 tree group 3, 1 tree group 4
        cSbcMoveMatrix mMoveMatrix;
    };

    Sbc();
    // Releases the static data, makes zero parts, removes the whole-object leaf.
    ~Sbc() override;
    Sbc(const Sbc&) = delete;
    Sbc& operator=(const Sbc&) = delete;

    // Releases the static data, makes zero parts and removes the whole-object leaf.
    void unregister();
    // The lowest set bit of the mask becomes the group index; the leaves follow it.
    void setGroupMask(uint32_t mask);
    // Resets and drops the current parts when the count changes, then (re)initialises every
    // part; with parts active each gets the identity matrix and a leaf.
    bool setPartsCount(uint32_t n);
    // The object's box: the static box without a matrix (false), else through the current and
    // (moving) previous matrix, plus, with `withParts` and no part leaf, the moved parts' boxes.
    bool getAABB(JxAABB* out, bool withParts) const;

    Parts* getPart(uint32_t i) const { return i < mPartsCount ? &mpParts[i] : nullptr; }

    uint8_t mFirstByte = 1;
    uint8_t mActive = 1;
    uint32_t mHandle = 0;
    nCollision::cScrCommonFilter mFilter;
    void* mpOwner = nullptr;
    uint32_t mRegistCount = 0;
    int32_t mLeafState = -1;  // -1 none / tree group 0, 0 tree group 2, 1 tree group 1
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
    cSbcMoveMatrix mMoveMatrix;
    rCollision* mpStaticData = nullptr;
    Parts* mpParts = nullptr;
    uint32_t mPartsCount = 0;
    uint8_t mPartsActive = 0;
    uint32_t mPartsWithLeaf = 0;
    uint32_t mWord = 0;
    uint8_t mLastByte = 1;
    // Whether the reference to the static data was taken (a process without a resource
    // manager counts none, and then none is given back).
    uint8_t mHoldsDataRef = 0;

private:
    void destroyParts();
};
// sCollision::SbcObject::cRegisterInfo, a geometry unit's registration: made by add,
// registered when the add is applied, deleted when its removal is applied.
class sCollision::SbcRegisterInfo : public JxObject {
    JX_DECLARE_CLASS(SbcRegisterInfo)
public:
    SbcRegisterInfo() = default;
    ~SbcRegisterInfo() override = default;
    SbcRegisterInfo(const SbcRegisterInfo&) = delete;
    SbcRegisterInfo& operator=(const SbcRegisterInfo&) = delete;

    uint8_t mRegistered = 0;
    uScrollCollisionGeometry* mpUnit = nullptr;
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
    int32_t mLeafState = -1;  // -1 none, 0 tree A, 1 tree B
    // The group index of the tree that holds the leaf (kept when the leaf is made or
    // moved, so a removal finds it after the unit changed its group or went away).
    uint32_t mGroupIndex = 0;
};

class sCollision::SbcObject : public JxObject {
    JX_DECLARE_CLASS(SbcObject)
public:
    // A unit's registration (its handle here).
    using cRegisterInfo = SbcRegisterInfo;

    static constexpr uint32_t kGroupIndices = 32;

    SbcObject();
    // Destroys the trees, deletes the registered infos and the infos still waiting to be
    // added or dropped by a purge.
    ~SbcObject() override;
    SbcObject(const SbcObject&) = delete;
    SbcObject& operator=(const SbcObject&) = delete;

    // Queues the unit for adding (any thread); its info, null when none can be made.
    cRegisterInfo* add(uScrollCollisionGeometry* unit);
    // Queues a registered unit for removal (any thread); nothing for an info not registered.
    void remove(cRegisterInfo* info);
    // A unit going away while it still holds `info` (game thread, outside the step): its leaf
    // goes at once and the record forgets the unit; the record itself is deleted by the
    // queued removal, or at the next add step when it was never taken in.
    void detach(cRegisterInfo* info);
    // Moves or refreshes a registered unit's leaf (tree B when its matrix moves, else A, at
    // its group index); nothing for an info that is not registered.
    void update(cRegisterInfo* info);
    // Applies all queued adds / removals, thread slot by thread slot, each queue in order.
    void flushAdds();
    void flushRemoves();
    // The adds, the removals, then every registered unit's refresh; the purge flag cleared.
    void step();
    // Re-places every registered unit with its rotation and the translation `origin`.
    void shiftOrigin(const JxVector3& origin);
    // Deletes the recycled nodes of all 64 trees and empties every queue without applying it
    // (the infos whose add is dropped stay owned here, never registered).
    void purge();

    // Tree A (still) or B (moving) at a group index.
    cDynamicBVHCollision& getTree(bool moving, uint32_t index) { return moving ? mTreesB[index & 31] : mTreesA[index & 31]; }
    const cDynamicBVHCollision& getTree(bool moving, uint32_t index) const {
        return moving ? mTreesB[index & 31] : mTreesA[index & 31];
    }
    uint32_t getRegisteredCount() const { return uint32_t(mRegistered.size()); }
    cRegisterInfo* getRegistered(uint32_t i) const { return i < mRegistered.size() ? mRegistered[i] : nullptr; }
    int32_t getPendingAdds() const { return mPendingAdds.load(); }
    int32_t getPendingRemoves() const { return mPendingRemoves.load(); }

    uint8_t mEnabled = 1;
    os::Mutex mLock;
    uint8_t mPurge = 0;

private:
    // A pointer array growing in steps of 16 entries.
    static void append16(std::vector<cRegisterInfo*>& list, cRegisterInfo* info) {
        if (list.size() == list.capacity()) list.reserve(list.size() + 16);
        list.push_back(info);
    }
    // Whether the unit's leaf belongs in tree B.
    static bool isMoving(const uScrollCollisionGeometry& unit);
    void destroyLeaf(cRegisterInfo* info);

    std::vector<cRegisterInfo*> mRegistered;
    std::atomic<int32_t> mPendingAdds{0};
    std::atomic<int32_t> mPendingRemoves{0};
    std::vector<cRegisterInfo*> mAddQueues[kCollisionSlotCount];
    std::vector<cRegisterInfo*> mRemoveQueues[kCollisionSlotCount];
    std::vector<cRegisterInfo*> mDropped;
    cDynamicBVHCollision mTreesA[kGroupIndices];
    cDynamicBVHCollision mTreesB[kGroupIndices];
};

// The box `box` through the matrix: the centre through the normalised rows plus the
// translation, the half extents along each scaled row, the axis-aligned box around the eight
// corners (fourth words 0).
JxAABB sbcTransformBox(const JxAABB& box, const JxMatrix44& m);
// The union of two boxes, fourth words 0.
void mergeAABB(JxAABB* out, const JxAABB& a, const JxAABB& b);
