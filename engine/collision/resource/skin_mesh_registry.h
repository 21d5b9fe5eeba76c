// sCollision::cSbcSkinMesh: the collision system's registry of skinned static meshes (the
// dynamic static-collision units). Units ask to be registered or removed from any thread; the
// requests wait in per-thread-slot lists with atomic counters and are applied by the registry's
// per-frame step, which then drives every registered unit's skin update (in three passes over
// the main system's frame jobs when it runs more than one job thread) and files each unit's box
// into a dynamic tree that the static queries search.
//
// sCollision::cSbcSkinMesh::cMeshOwner is what the registry, the queries and the hit records
// see of a unit: its state word, the tables that lead from a hit (sub-mesh, part, triangle) to
// the skinned corners and the attribute, the per-part query trees and the per-frame update. The
// unit class itself lives with the model layer whose joints it follows.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/collision/scroll/common_filter.h"
#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/core/jx_array.h"

class cBVHCollision;
class cUnit;

// A skinned mesh as the collision layer reads it. The tables are the unit's; a record that
// names a triangle must not outlive the unit or its build.
class sCollision::cSkinMeshOwner {
public:
    cSkinMeshOwner() = default;
    virtual ~cSkinMeshOwner() = default;

    // The unit's state word (low three bits the unit state; 2 or less is live).
    virtual uint32_t getOwnerStateWord() const { return mStateWord; }
    // The unit the registry checks and drives; null for a mesh that is no unit.
    virtual cUnit* getMeshUnit() { return nullptr; }
    // Active (state 2) with its move flag: takes part in the registry's step.
    virtual bool isTakingPart() const { return false; }
    // The skin update of one step: any of the four phases (skin the vertices, refit the
    // part trees, the unit's box, and run queued jobs at once); `multiThread` says whether
    // work goes to the main system's frame jobs.
    virtual void skinUpdate(bool skin, bool refit, bool bounds, bool runNow, bool multiThread) {
        (void)skin, (void)refit, (void)bounds, (void)runNow, (void)multiThread;
    }
    // The unit's world box (minimum, maximum, fourth words 0).
    virtual JxAABB getMeshBox() const { return JxAABB{}; }
    // The unit's filter (scroll-type bits, group) and owner (queries may ignore it).
    virtual const nCollision::cScrCommonFilter* getMeshFilter() const { return nullptr; }
    virtual const void* getMeshOwnerObject() const { return nullptr; }
    // Query trees: parts (the primitives of the hit records), their switches and sub-parts.
    virtual uint32_t getQueryPartCount() const { return 0; }
    virtual bool isQueryPartActive(uint32_t part) const { (void)part; return false; }
    virtual uint32_t getQuerySubPartCount(uint32_t part) const { (void)part; return 0; }
    virtual const cBVHCollision* getQuerySubTree(uint32_t part, uint32_t sub) const {
        (void)part, (void)sub;
        return nullptr;
    }
    // True once the mesh has been skinned at least once and is live.
    virtual bool isReadyForQuery() const { return false; }

    // The hit records' tables: first-triangle offsets [sub x mPrimitiveCount + part]; per part
    // its list of mesh-triangle numbers; mesh triangles of four halfwords (three vertices,
    // attribute record); the current skinned positions; 32-byte attribute records.
    uint32_t mStateWord = 2;
    const uint32_t* mpFirstTriangle = nullptr;
    uint32_t mPrimitiveCount = 0;
    const uint32_t* const* mppTriangleLists = nullptr;
    const uint16_t* mpMeshTriangles = nullptr;
    const JxVector4* mpSkinnedVertices = nullptr;
    const uint8_t* mpAttributeRecords = nullptr;
    uint32_t mAttributeRecordCount = 0xffffffffu;  // records the table holds
};

class sCollision::cSkinMeshRegisterInfo : public JxObject {
    JX_DECLARE_CLASS(cSkinMeshRegisterInfo)
public:
    cSkinMeshRegisterInfo() = default;
    ~cSkinMeshRegisterInfo() override = default;

    bool mActive = false;
    cSkinMeshOwner* mpUnit = nullptr;
    cDynamicBVHCollision::Node* mpLeaf = nullptr;  // its user object is this record
};

class sCollision::cSbcSkinMesh : public JxObject {
    JX_DECLARE_CLASS(cSbcSkinMesh)
public:
    using cMeshOwner = sCollision::cSkinMeshOwner;
    using cRegisterInfo = sCollision::cSkinMeshRegisterInfo;

    cSbcSkinMesh();
    ~cSbcSkinMesh() override;
    cSbcSkinMesh(const cSbcSkinMesh&) = delete;
    cSbcSkinMesh& operator=(const cSbcSkinMesh&) = delete;

    // Queues the unit's registration (any thread): the new record, or null when the mesh is no
    // unit of exactly the dynamic static-collision class (nothing queued then).
    cRegisterInfo* reserveRegister(cMeshOwner* unit);
    // Clears the record's active byte at once and queues its removal (any thread).
    void reserveUnregister(cRegisterInfo* record);
    // The per-frame step: registrations, removals, the units' skin updates, their leaves.
    void update();
    void applyRegistrations();
    // Destroys the leaves of the queued records and deletes the registered ones.
    void applyRemovals();
    // Frees the tree's reserved node blocks.
    void releaseTreeBlocks();
    cDynamicBVHCollision& getTree() { return mTree; }
    const cDynamicBVHCollision& getTree() const { return mTree; }
    uint32_t getRegisteredCount() const { return mRegistered.getLength(); }
    cRegisterInfo* getRegistered(uint32_t i) const { return static_cast<cRegisterInfo*>(mRegistered.getAt(i)); }
    // Units skin-updated by the last step, for tests and the viewer's readout.
    uint32_t getLastUpdatedCount() const { return mLastUpdated; }
    // How the step drives its units: the main system's job threads when set (one thread, or no
    // main system: the single pass).
    static bool useJobPasses();

    bool mEnabled = true;
    std::atomic<int32_t> mPendingRegistCount{0};
    std::atomic<int32_t> mPendingRemoveCount{0};

private:
    void refreshLeaf(cRegisterInfo& record);

    JxArray mRegistered;
    JxArray mRegistLists[kCollisionSlotCount];
    JxArray mRemoveLists[kCollisionSlotCount];
    cDynamicBVHCollision mTree;
    uint32_t mLastUpdated = 0;
};
