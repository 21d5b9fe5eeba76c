#include "engine/collision/resource/skin_mesh_registry.h"

#include <cstring>

#include "engine/collision/system/collision_thread_slot.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit.h"

JX_DEFINE_CLASS(sCollision::cSbcSkinMesh, JxObject, 0);
constinit JxDTI sCollision::cSkinMeshRegisterInfo::DTI{"sCollision::cSbcSkinMesh::cRegisterInfo", &JxObject::DTI,
                                                      sizeof(sCollision::cSkinMeshRegisterInfo), 0, 0, 0};
static JxDTIRegistrar gSkinMeshRecordRegistrar(sCollision::cSkinMeshRegisterInfo::DTI,
                                               &jxCreateInstance<sCollision::cSkinMeshRegisterInfo>);

namespace {

uint32_t skinSlot() {
    const int32_t s = getCollisionThreadSlot();
    return s < 0 || s >= kCollisionSlotCount ? uint32_t(kCollisionSlotOther) : uint32_t(s);
}

}  // namespace

sCollision::cSbcSkinMesh::cSbcSkinMesh() {
    mRegistered.setAutoDelete(true);
    // The queued lists own nothing: a record belongs to the registered array once applied, and
    // a removal list names records that array deletes.
}

sCollision::cSbcSkinMesh::~cSbcSkinMesh() {
    mRegistered.deleteAll(true);
    // Registrations never applied are deleted with the lists that queued them, unless a removal
    // also names them (each record once).
    for (JxArray& list : mRemoveLists) list.resize(0);
    for (JxArray& list : mRegistLists) list.deleteAll(true);
}

bool sCollision::cSbcSkinMesh::useJobPasses() {
    const sMain* main = sMain::getInstance();
    return main && main->getJobThreadNum() > 1;
}

sCollision::cSbcSkinMesh::cRegisterInfo* sCollision::cSbcSkinMesh::reserveRegister(cMeshOwner* unit) {
    if (!unit) return nullptr;
    cUnit* u = unit->getMeshUnit();
    // Exactly the dynamic static-collision class (its record's name, from which its id comes).
    if (!u || std::strcmp(u->getDTI()->getName(), "uDynamicSbc") != 0) return nullptr;
    auto* record = new cRegisterInfo();
    if (!record) return nullptr;
    record->mpUnit = unit;
    if (!mRegistLists[skinSlot()].push(record)) {
        delete record;
        return nullptr;
    }
    mPendingRegistCount.fetch_add(1);
    return record;
}

void sCollision::cSbcSkinMesh::reserveUnregister(cRegisterInfo* record) {
    if (!record) return;
    record->mActive = false;
    if (mRemoveLists[skinSlot()].push(record)) mPendingRemoveCount.fetch_add(1);
}

void sCollision::cSbcSkinMesh::applyRegistrations() {
    if (mPendingRegistCount.load() <= 0) return;
    mPendingRegistCount.store(0);
    for (JxArray& list : mRegistLists) {
        for (uint32_t i = 0; i < list.getLength(); ++i) {
            auto* r = static_cast<cRegisterInfo*>(list.getAt(i));
            r->mActive = true;
            mRegistered.push(r);
        }
        list.resize(0);
    }
}

void sCollision::cSbcSkinMesh::applyRemovals() {
    if (mPendingRemoveCount.load() <= 0) return;
    mPendingRemoveCount.store(0);
    for (JxArray& list : mRemoveLists) {
        for (uint32_t i = 0; i < list.getLength(); ++i) {
            auto* r = static_cast<cRegisterInfo*>(list.getAt(i));
            bool registered = false;
            for (uint32_t k = 0; k < mRegistered.getLength(); ++k)
                if (mRegistered.getAt(k) == r) registered = true;
            // A record still waiting for its registration is left to that list.
            if (!registered) continue;
            if (r->mpLeaf) mTree.destroyLeaf(r->mpLeaf);
            r->mpLeaf = nullptr;
            mRegistered.remove(r);  // deletes it
        }
        list.resize(0);
    }
}

void sCollision::cSbcSkinMesh::releaseTreeBlocks() { mTree.deleteRecycledNodes(); }

void sCollision::cSbcSkinMesh::refreshLeaf(cRegisterInfo& record) {
    const JxAABB box = record.mpUnit->getMeshBox();
    if (record.mpLeaf)
        mTree.updateLeaf(box, record.mpLeaf, 2);
    else
        record.mpLeaf = mTree.createLeaf(box, &record);  // the record: queries test it is active first
}

void sCollision::cSbcSkinMesh::update() {
    applyRegistrations();
    applyRemovals();
    const uint32_t n = mRegistered.getLength();
    mLastUpdated = 0;
    if (!useJobPasses()) {
        for (uint32_t i = 0; i < n; ++i) {
            cRegisterInfo& r = *getRegistered(i);
            if (!r.mActive || !r.mpUnit->isTakingPart()) continue;
            r.mpUnit->skinUpdate(true, true, true, true, false);
            refreshLeaf(r);
            ++mLastUpdated;
        }
        return;
    }
    sMain* main = sMain::getInstance();
    // Pass 1 skins (jobs), pass 2 refits (jobs), pass 3 bounds and leaves on this thread.
    for (int pass = 0; pass < 3; ++pass) {
        bool any = false;
        for (uint32_t i = 0; i < n; ++i) {
            cRegisterInfo& r = *getRegistered(i);
            if (!r.mActive || !r.mpUnit->isTakingPart()) continue;
            any = true;
            r.mpUnit->skinUpdate(pass == 0, pass == 1, pass == 2, pass == 2, true);
            if (pass == 2) {
                refreshLeaf(r);
                ++mLastUpdated;
            }
        }
        if (any && pass < 2 && main->getJobCount()) main->runJobs(2);
    }
}
