/*
 * Builds and tears down the collision system, reaches its static objects by slot number, and
 * applies changes to them either at once or once per frame. getSbc resolves a slot number; a move
 * or reset then becomes a record that the slot array applies, directly or from a queue with one
 * list per thread slot. Each queue has a counter in mPending, raised after an append and zeroed by
 * applyReservations, which update() runs between the geometry-unit step and the skinned meshes.
 * releaseAll empties this state for both clearAll and the destructor. An origin shift places
 * objects and parts again through the immediate moves, and an append-only table turns pointers
 * into 32-bit references.
 */
#include "engine/collision/system/collision_system.h"

#include <cstring>
#include <new>

#include "engine/collision/resource/skin_mesh_registry.h"
#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/bvh_collision.h"
#include "engine/collision/scroll/deferred_records.h"
#include "engine/collision/scroll/dynamic_bvh_collision.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/scroll/static_object.h"
#include "engine/collision/system/collider.h"
#include "engine/collision/system/hit_record.h"
#include "engine/collision/system/result_pool.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(sCollision, cSystem, 0);
JX_DEFINE_CLASS(sCollision::cSystemInitializeParam, JxObject, 0);
JX_DEFINE_CLASS(sCollision::cSbcMoveMatrix, nCollision::cScrCollisionMoveMatrix, 0);
JX_DEFINE_CLASS(sCollision::cColArray, JxCollisionUtil::JxArrayEx, 0);

std::atomic<sCollision*> sCollision::spInstance{nullptr};

namespace {

// Neither accessor looks at the object pointer, so a write leaves no state behind and the next
// read is still 0.
uint8_t colReadsFalse(void*) { return 0; }
void colIgnoreWrite(void*, uint8_t) {}

}  // namespace

sCollision::cSystemInitializeParam::cSystemInitializeParam() {
    // Table 0 gets 3 in all 32 entries and tables 1 to 4 get 0, so getReservedNodes(0, 5) answers
    // 3 and getReservedNodes(1, 5) answers 0.
    for (uint32_t k = 0; k < 5; ++k)
        for (uint32_t n = 0; n < 32; ++n) mReservedNodes[k][n] = k == 0 ? 3 : 0;
}

sCollision* sCollision::create() {
    // The memory comes from the type record's allocator, so the object is built into it with
    // placement new. A failed allocation returns before the constructor runs and leaves spInstance
    // as it was.
    void* block = jxAllocateFor(DTI, sizeof(sCollision));
    if (!block) return nullptr;
    return new (block) sCollision(0, nullptr);
}

sCollision::sCollision(uint32_t, const cSystemInitializeParam* params) {
    // Null parameters, which is what create() passes, select these defaults: queue capacities of 0
    // and 8 collider groups.
    const cSystemInitializeParam defaults;
    const cSystemInitializeParam& p = params ? *params : defaults;
    mpSbcArray = new cSbcArrayBP();
    mpSbcObject = new SbcObject();
    mpSkinMesh = new cSbcSkinMesh();
    mpCollider = new Collider();
    mpPartMoves = new ReserveQueue<cSbcMoveReserveInfo>();
    mpPartResets = new ReserveQueue<cSbcMoveResetReserveInfo>();
    mpRegists = new ReserveQueue<cSbcRegistReserveInfo>();
    mpReleases = new ReserveQueue<uint32_t>();
    mpWholeMoves = new ReserveQueue<cSbcMoveReserveInfoAll>();
    mpWholeResets = new ReserveQueue<cSbcMoveResetReserveInfoAll>();
    mpResultPool = new cResultPool();
    // Each thread slot starts with matrix 0 as the current one and matrix 2 as the old one.
    // shiftOrigin reads mpMatrix[0] and mpMatrix[2] with fixed indices, so the two places must
    // agree.
    for (int32_t s = 0; s < kCollisionSlotCount; ++s) {
        mCurMatrixSlot[s] = 0;
        mOldMatrixSlot[s] = 2;
    }
    // From this store on getInstance() answers this object, so the set-up below already runs with
    // the instance in place.
    spInstance.store(this, std::memory_order_release);
    cBVHCollision::createQueryStacks();
    cDynamicBVHCollision::createQueryStacks();
    mDefaultAttribute = 0x3fffffff;
    setFloorAngle(60.0f);
    setWallAngle(80.0f);
    setCeilingAngle(-10.0f);
    mFloorAttribute = 0;
    // Bit 31 lies outside both kAttributeBits (0x3fffffff) and kAttributeInvert (0x40000000), so
    // an attribute word limited to those bits shares nothing with this mask.
    mSlopeAttribute = 0x80000000u;
    mWallAttribute = 0;
    if (mpSbcArray) mpSbcArray->reserveTreeNodes(p);
    if (mpCollider) mpCollider->setup(p.mColliderGroupCount);
    mFlgUpdateCollider = 1;
    for (uint32_t q = 0; q < 6; ++q) mPending[q].store(0);
    // The capacity index is the queue's number in the kQueue enum, which also indexes mPending, so
    // reordering the enum means reordering these lines. The capacity counts per thread slot: 16
    // reserves 16 records in each list.
    for (int32_t s = 0; s < kCollisionSlotCount; ++s) {
        mpPartMoves->lists[s].reserve(p.mReserveCapacity[0]);
        mpPartResets->lists[s].reserve(p.mReserveCapacity[1]);
        mpRegists->lists[s].reserve(p.mReserveCapacity[2]);
        mpReleases->lists[s].reserve(p.mReserveCapacity[3]);
        mpWholeMoves->lists[s].reserve(p.mReserveCapacity[4]);
        mpWholeResets->lists[s].reserve(p.mReserveCapacity[5]);
    }
    // This is 3000 squared. releaseAll writes the same value again, so both places change
    // together.
    mLongSegmentLength2 = 9000000.0f;
    mpResultPool->init(DTI, cResultPool::kDefaultBytes, cResultPool::kDefaultBlockSize);
    mOrigin = {0, 0, 0, 0};
}

sCollision::~sCollision() {
    // Release-all unregisters and deletes every static object while the instance still names
    // this system (their parts and leaves leave its broad phase), so none is left when the
    // instance pointer is cleared.
    releaseAll();
    // The exchange clears the pointer only while it still names this object, so a pointer to
    // another instance survives. It needs a variable of its own because a failed exchange writes
    // the value it found there.
    sCollision* self = this;
    spInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    if (mpSbcArray) mpSbcArray->clearObjects();
    cBVHCollision::destroyQueryStacks();
    cDynamicBVHCollision::destroyQueryStacks();
    // The groups go in the reverse order of their creation: pool, queues, collider, skinned
    // meshes, geometry units and finally the slot array.
    delete mpResultPool;
    mpResultPool = nullptr;
    delete mpPartMoves;
    delete mpPartResets;
    delete mpRegists;
    delete mpReleases;
    delete mpWholeMoves;
    delete mpWholeResets;
    mpPartMoves = nullptr;
    mpPartResets = nullptr;
    mpRegists = nullptr;
    mpReleases = nullptr;
    mpWholeMoves = nullptr;
    mpWholeResets = nullptr;
    delete mpCollider;
    mpCollider = nullptr;
    delete mpSkinMesh;
    mpSkinMesh = nullptr;
    delete mpSbcObject;
    mpSbcObject = nullptr;
    delete mpSbcArray;
    mpSbcArray = nullptr;
}

// [SECTION] Result memory

void sCollision::releaseResultBuffer(cResultBuffer* buffer) {
    // Nulling the pointer afterwards means a second call gives nothing back twice. A buffer
    // without a run only has its count zeroed; the buffer pointer itself must not be null.
    if (buffer->mpRun && mpResultPool) mpResultPool->freeRun(buffer->mpRun);
    buffer->mpRun = nullptr;
    buffer->mCount = 0;
}

// [SECTION] Static objects by handle

uint32_t sCollision::registerSbc(rCollision* data, int32_t typeValue, uint8_t groupIndex, uint8_t reuse,
                                 uint8_t partsActive) {
    const uint32_t h = mpSbcArray ? mpSbcArray->registerSbc(data, typeValue, groupIndex, reuse, partsActive) : 0xffffffffu;
    return h;
}

void sCollision::setSbcActive(int32_t slot, uint8_t active) {
    if (Sbc* o = getSbc(slot)) o->mActive = active;
}

// A bad or empty slot answers the same 0 as an inactive object, so the result alone cannot tell
// them apart.
uint8_t sCollision::isSbcActive(int32_t slot) const {
    const Sbc* o = getSbc(slot);
    return o ? o->mActive : 0;
}

void sCollision::setSbcScrType(int32_t slot, uint32_t type) {
    if (Sbc* o = getSbc(slot)) o->mFilter.mScrType = type;
}

uint32_t sCollision::getSbcScrType(int32_t slot) const {
    const Sbc* o = getSbc(slot);
    return o ? o->mFilter.mScrType : 0;
}

void sCollision::setSbcScrGroup(int32_t slot, uint32_t mask) {
    // Unlike the type, the group goes through the object's own setter; writing mFilter.mScrGroup
    // here would leave the object's leaves behind.
    if (Sbc* o = getSbc(slot)) o->setGroupMask(mask);
}

uint32_t sCollision::getSbcScrGroup(int32_t slot) const {
    const Sbc* o = getSbc(slot);
    return o ? o->mFilter.mScrGroup : 0;
}

uint32_t sCollision::getSbcScrGroupIndex(int32_t slot) const {
    const Sbc* o = getSbc(slot);
    return o ? o->mFilter.mScrGroupIndex : 0;
}

void sCollision::setSbcOwner(void* owner, int32_t slot) {
    if (Sbc* o = getSbc(slot)) o->mpOwner = owner;
}

void sCollision::setSbcPartActive(int32_t slot, uint32_t part, uint8_t active) {
    Sbc* o = getSbc(slot);
    if (Sbc::Parts* p = o ? o->getPart(part) : nullptr) p->mActive = active;
}

bool sCollision::getSbcPartMatrixById(int32_t slot, uint32_t id, JxMatrix44* out) const {
    const Sbc* o = getSbc(slot);
    if (!out || !o || !o->mpStaticData) return false;
    const rCollision& data = *o->mpStaticData;
    // The part records of the static data and the parts of the object share one index, so a record
    // found at i names part i.
    for (uint32_t i = 0; i < data.getPartCount(); ++i) {
        if (data.getParts()[i].reserved38 != id) continue;
        const Sbc::Parts* p = o->getPart(i);
        // The first matching record decides. When its part is missing the search ends, even if a
        // later record carries the same identifier, and the output stays untouched.
        if (!p) return false;
        *out = *p->mMoveMatrix.mpMatrix[0];
        return true;
    }
    return false;
}

bool sCollision::moveSbcPart(int32_t slot, uint32_t part, const JxMatrix44* m, bool still) {
    Sbc* o = getSbc(slot);
    Sbc::Parts* p = o ? o->getPart(part) : nullptr;
    if (!p || !mpSbcArray) return false;
    // Both branches build the kind of record the queues hold and hand it over immediately. If init
    // refuses, nothing has been applied yet.
    if (m) {
        cSbcMoveReserveInfo record;
        if (!record.init(o, p, *m, still)) return false;
        mpSbcArray->applyPartMove(record);
    } else {
        cSbcMoveResetReserveInfo record;
        if (!record.init(o, p)) return false;
        mpSbcArray->applyPartReset(record);
    }
    return true;
}

bool sCollision::moveSbc(int32_t slot, const JxMatrix44* m, bool still) {
    Sbc* o = getSbc(slot);
    if (!o || !o->mpStaticData || !mpSbcArray) return false;
    if (m) {
        cSbcMoveReserveInfoAll record;
        if (!record.init(o, *m, still)) return false;
        mpSbcArray->applyWholeMove(record);
    } else {
        // setTarget reports no failure, so a whole reset cannot be refused once the object has
        // passed the test above.
        cSbcMoveResetReserveInfoAll record;
        record.setTarget(o);
        mpSbcArray->applyWholeReset(record);
    }
    return true;
}

bool sCollision::reserveMoveSbcPart(int32_t slot, uint32_t part, const JxMatrix44& m, bool still) {
    Sbc* o = getSbc(slot);
    Sbc::Parts* p = o ? o->getPart(part) : nullptr;
    cSbcMoveReserveInfo record;
    // A bad slot or part leaves p null, and the order of the test then keeps init from being
    // called.
    if (!p || !record.init(o, p, m, still)) return false;
    // The counter must rise with every append: applyReservations skips a queue whose counter is 0,
    // so an uncounted record would wait until another request raised it.
    mpPartMoves->append(callerSlot(), record);
    mPending[kQueuePartMove].fetch_add(1);
    return true;
}

bool sCollision::reserveMoveSbcPartRot(int32_t slot, uint32_t part, const JxVector3& pos, const JxVector4& quat,
                                       bool still) {
    return reserveMoveSbcPart(slot, part, matrixFromRotation(pos, quat), still);
}

bool sCollision::reserveMoveSbcPartsById(int32_t slot, uint32_t id, const JxMatrix44& m, bool still) {
    Sbc* o = getSbc(slot);
    if (!o || !o->mpStaticData) return false;
    // One refused part does not stop the others. If parts 0 and 2 match and part 2 is refused, the
    // move of part 0 stays queued and the answer is false. An identifier no part carries gives
    // true with nothing queued.
    bool all = true;
    const rCollision& data = *o->mpStaticData;
    for (uint32_t i = 0; i < data.getPartCount(); ++i)
        if (data.getParts()[i].reserved38 == id && !reserveMoveSbcPart(slot, i, m, still)) all = false;
    return all;
}

bool sCollision::reserveMoveSbcPartsByIdRot(int32_t slot, uint32_t id, const JxVector3& pos, const JxVector4& quat,
                                            bool still) {
    return reserveMoveSbcPartsById(slot, id, matrixFromRotation(pos, quat), still);
}

bool sCollision::reserveMoveSbc(int32_t slot, const JxMatrix44& m, bool still) {
    Sbc* o = getSbc(slot);
    cSbcMoveReserveInfoAll record;
    if (!o || !record.init(o, m, still)) return false;
    mpWholeMoves->append(callerSlot(), record);
    mPending[kQueueWholeMove].fetch_add(1);
    return true;
}

bool sCollision::reserveMoveSbcRot(int32_t slot, const JxVector3& pos, const JxVector4& quat, bool still) {
    return reserveMoveSbc(slot, matrixFromRotation(pos, quat), still);
}

bool sCollision::reserveResetSbcPart(int32_t slot, uint32_t part) {
    Sbc* o = getSbc(slot);
    Sbc::Parts* p = o ? o->getPart(part) : nullptr;
    cSbcMoveResetReserveInfo record;
    if (!p || !record.init(o, p)) return false;
    mpPartResets->append(callerSlot(), record);
    mPending[kQueuePartReset].fetch_add(1);
    return true;
}

bool sCollision::reserveResetSbc(int32_t slot) {
    Sbc* o = getSbc(slot);
    if (!o || !o->mpStaticData) return false;
    cSbcMoveResetReserveInfoAll record;
    record.setTarget(o);
    mpWholeResets->append(callerSlot(), record);
    mPending[kQueueWholeReset].fetch_add(1);
    return true;
}

bool sCollision::reserveReleaseSbc(int32_t slot) {
    Sbc* o = getSbc(slot);
    if (!o) return false;
    // The active byte goes off now, while the registration count and the slot stay as they are
    // until the step reaches releaseSbc.
    o->mActive = 0;
    // The slot number is queued, not the object pointer, so the step looks the object up again and
    // ignores a slot that has been emptied since.
    mpReleases->append(callerSlot(), uint32_t(slot));
    mPending[kQueueRelease].fetch_add(1);
    return true;
}

void sCollision::releaseSbc(int32_t slot) {
    Sbc* o = getSbc(slot);
    if (!o) return;
    // The count is read before it is lowered. From 2 it drops to 1 and the object stays; from 1 it
    // drops to 0 and the object is unregistered; at 0 it is not lowered, which would wrap the
    // unsigned value, and the object is unregistered too.
    const uint32_t count = o->mRegistCount;
    if (count != 0) --o->mRegistCount;
    if (count <= 1) o->unregister();
}

const sCollision::cSbcRegistReserveInfo* sCollision::reserveRegisterSbcObject(rCollision* data, uint32_t* handleOut,
                                                                             int32_t typeValue, uint8_t groupIndex) {
    if (!data || !mpRegists) return nullptr;
    cSbcRegistReserveInfo record;
    record.setStaticData(data);
    // Only the address is kept, and it is written when the step registers the object, so the
    // caller's variable must live until then.
    record.mpHandleOut = handleOut;
    record.mScrTypeValue = typeValue;
    record.mScrGroupIndexValue = groupIndex;
    const int32_t slot = callerSlot();
    mpRegists->append(slot, record);
    mPending[kQueueRegist].fetch_add(1);
    // This points into the vector itself. A further append may reallocate the list and the step
    // clears it, which is what limits the pointer's life.
    return &mpRegists->lists[slot].back();
}

// [SECTION] Geometry units

void sCollision::updateGeometryUnit(SbcRegisterInfo* info) {
    if (mpSbcObject) mpSbcObject->update(info);
}

void sCollision::reserveGeometryUnitRelease(SbcRegisterInfo* info) {
    if (mpSbcObject) mpSbcObject->remove(info);
}

void sCollision::clearColliderMarks() {
    if (mpCollider) mpCollider->clearMarks();
}

JxMatrix44 sCollision::matrixFromRotation(const JxVector3& p, const JxVector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The quaternion is not normalised here, so it must have unit length or the rows come out
    // scaled. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives row 0 as (0, 1, 0) and row 1
    // as (-1, 0, 0): each row is where an axis ends up.
    return JxMatrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                       {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                       {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                       {p.x, p.y, p.z, 1}}};
}

// [SECTION] Per-frame and system operations

void sCollision::applyReservations() {
    cSbcArrayBP* bp = mpSbcArray;
    if (!bp) return;
    if (mPending[kQueuePartMove].load() > 0) {
        // Lists are walked in thread-slot order. Requests from one slot keep their order, but
        // those from different slots do not follow the order in which they were made.
        for (auto& list : mpPartMoves->lists) {
            for (const auto& r : list) bp->applyPartMove(r);
            // Clearing keeps the vector's capacity, so later frames append without allocating
            // until they exceed it.
            list.clear();
        }
        mPending[kQueuePartMove].store(0);
    }
    // A whole move resets the placements of the parts. Running after the part moves, it overrides
    // those queued for the same object in the same step.
    if (mPending[kQueueWholeMove].load() > 0) {
        for (auto& list : mpWholeMoves->lists) {
            for (const auto& r : list) bp->applyWholeMove(r);
            list.clear();
        }
        mPending[kQueueWholeMove].store(0);
    }
    // Resets follow both kinds of move, so a part that is moved and reset within one step ends up
    // reset, whichever call came first.
    if (mPending[kQueuePartReset].load() > 0) {
        for (auto& list : mpPartResets->lists) {
            for (const auto& r : list) bp->applyPartReset(r);
            list.clear();
        }
        mPending[kQueuePartReset].store(0);
    }
    if (mPending[kQueueWholeReset].load() > 0) {
        for (auto& list : mpWholeResets->lists) {
            for (const auto& r : list) bp->applyWholeReset(r);
            list.clear();
        }
        mPending[kQueueWholeReset].store(0);
    }
    // Releases go before registrations, so a queued slot number cannot hit an object that this
    // same step is about to place.
    if (mPending[kQueueRelease].load() > 0) {
        for (auto& list : mpReleases->lists) {
            for (uint32_t slot : list) releaseSbc(int32_t(slot));
            list.clear();
        }
        mPending[kQueueRelease].store(0);
    }
    if (mPending[kQueueRegist].load() > 0) {
        for (auto& list : mpRegists->lists) {
            for (auto& r : list) cSbcArrayBP::applyRegist(r);
            list.clear();
        }
        mPending[kQueueRegist].store(0);
    }
}

void sCollision::update() {
    // The mutex is taken only while mFlgUseLock is set. releaseAll follows the same rule, so a
    // step and a clear exclude each other only then.
    os::ScopedLock hold(mCriticalSection, mFlgUseLock != 0);
    if (mpSbcObject) mpSbcObject->step();
    applyReservations();
    // The skinned meshes first: the collider's hit callbacks may query them.
    if (mpSkinMesh) mpSkinMesh->update();
    // With the flag off only the collider stands still; the queued changes above are applied all
    // the same.
    if (mFlgUpdateCollider && mpCollider) mpCollider->run();
}

sCollision::cSkinMeshRegisterInfo* sCollision::reserveRegisterSkinMesh(cSkinMeshOwner* unit) {
    return mpSkinMesh ? mpSkinMesh->reserveRegister(unit) : nullptr;
}

void sCollision::reserveUnregisterSkinMesh(cSkinMeshRegisterInfo* record) {
    if (mpSkinMesh) mpSkinMesh->reserveUnregister(record);
}

void sCollision::releaseAll() {
    os::ScopedLock hold(mCriticalSection, mFlgUseLock != 0);
    if (mpSbcArray) {
        for (uint32_t i = 0; i < mpSbcArray->getLength(); ++i) {
            Sbc* o = mpSbcArray->getSbc(i);
            if (!o) continue;
            // The same counting rule as in releaseSbc: one registration less per object, and the
            // last one unregisters it. What the array still holds afterwards is left to
            // clearObjects.
            const uint32_t count = o->mRegistCount;
            if (count != 0) --o->mRegistCount;
            if (count <= 1) o->unregister();
        }
        mpSbcArray->clearObjects();
        mpSbcArray->resetTrees();
    }
    // The entries are not owned, so the pointers are dropped without deleting anything.
    for (auto& h : mpHeightFields) h = nullptr;
    mHeightFieldCount = 0;
    if (mpCollider) {
        mpCollider->clearAll();
        // The collider stays disabled after a release-all until the switch is cleared again, as
        // clearColliderMarks does.
        mpCollider->mDisabled = 1;
    }
    if (mpSbcObject) {
        mpSbcObject->mPurge = 1;
        mpSbcObject->flushRemoves();
        mpSbcObject->purge();
    }
    if (mpSkinMesh) {
        mpSkinMesh->applyRemovals();
        mpSkinMesh->releaseTreeBlocks();
    }
    // Only the buffers go here. The query stacks themselves are destroyed by the destructor,
    // because after clearAll the system lives on.
    cDynamicBVHCollision::releaseQueryStackBuffers();
    mLongSegmentLength2 = 3000.0f * 3000.0f;
    // One test stands for all six queues, since the constructor creates them together and the
    // destructor deletes them together.
    if (mpPartMoves) {
        // Waiting requests are dropped, not applied, so the handle of a registration still queued
        // is never written. The storage is given up as well, and append then grows a list one
        // record at a time.
        mpPartMoves->clear(true);
        mpPartResets->clear(true);
        mpRegists->clear(true);
        mpReleases->clear(true);
        mpWholeMoves->clear(true);
        mpWholeResets->clear(true);
    }
    for (auto& p : mPending) p.store(0);
    mOrigin = {0, 0, 0, 0};
}

void sCollision::clearAll() { releaseAll(); }

// The zero position selects the accumulating branch of the other overload; the second argument is
// not used.
void sCollision::shiftOrigin(const JxVector3& offset, uint32_t) { shiftOrigin(offset, kZeroVector); }

void sCollision::shiftOrigin(const JxVector3& offset, const JxVector3& position) {
    JxVector3 shift;
    // All four components count. (0, 0, 0, 0) means no position was given, while (0, 0, 0, 1)
    // takes the other branch and sets the origin back to zero, ignoring the offset.
    if (position.x == 0.0f && position.y == 0.0f && position.z == 0.0f && position.w == 0.0f) {
        // The shift is the accumulated origin, not this call's offset: with the origin at x = 100
        // and an offset of 50, objects are placed at x = 150.
        mOrigin = {mOrigin.x + offset.x, mOrigin.y + offset.y, mOrigin.z + offset.z, 0.0f};
        shift = mOrigin;
    } else {
        mOrigin = {position.x, position.y, position.z, 0.0f};
        shift = mOrigin;
    }
    // A copy of m with the translation replaced.
    auto placed = [](const JxMatrix44& m, float x, float y, float z) {
        JxMatrix44 r = m;
        r.m[3][0] = x;
        r.m[3][1] = y;
        r.m[3][2] = z;
        r.m[3][3] = 1.0f;
        return r;
    };
    // A part's two flags, copied for the same reason as its matrices: the whole-object move
    // changes the live ones before the parts are handled.
    struct PartState {
        uint8_t hasMatrix;
        uint8_t still;
    };
    std::vector<PartState> partStates;
    const uint32_t count = getSbcCount();
    for (uint32_t i = 0; i < count; ++i) {
        Sbc* o = getSbc(int32_t(i));
        if (!o) continue;
        // The parts' placements are read first: the whole-object move below resets them.
        mShiftScratch.resize(size_t{o->mPartsCount} * 2);
        partStates.resize(o->mPartsCount);
        for (uint32_t k = 0; k < o->mPartsCount; ++k) {
            const nCollision::cScrCollisionMoveMatrix& pm = o->mpParts[k].mMoveMatrix;
            // Two entries per part, the current matrix at 2k and the old one at 2k + 1, so part 3
            // uses entries 6 and 7.
            mShiftScratch[2 * k] = *pm.mpMatrix[0];
            mShiftScratch[2 * k + 1] = *pm.mpMatrix[2];
            partStates[k] = {pm.mHasMatrix, pm.mStill};
        }
        const nCollision::cScrCollisionMoveMatrix& mm = o->mMoveMatrix;
        if (mm.mHasMatrix) {
            // Copies, not references: the moves below change the matrices that mm points to.
            const JxMatrix44 cur = *mm.mpMatrix[0];
            const JxMatrix44 prev = *mm.mpMatrix[2];
            const JxMatrix44 m = placed(cur, shift.x, shift.y, shift.z);
            // A moving object keeps its motion. With the old x at 7, the current x at 10 and a
            // shift of 150, the old pose goes to 147 and the current one to 150, still 3 apart.
            // The old pose is applied first so that the current one is the last to take effect.
            if (!mm.mStill) {
                const JxMatrix44 p = placed(prev, prev.m[3][0] - cur.m[3][0] + shift.x,
                                            prev.m[3][1] - cur.m[3][1] + shift.y, prev.m[3][2] - cur.m[3][2] + shift.z);
                moveSbc(int32_t(i), &p, true);
            }
            moveSbc(int32_t(i), &m, true);
        } else {
            const JxMatrix44 m = placed(JxMatrix44::identity(), shift.x, shift.y, shift.z);
            moveSbc(int32_t(i), &m, true);
        }
        if (!o->mpParts) continue;
        for (uint32_t k = 0; k < o->mPartsCount; ++k) {
            // Such a part had no matrix of its own before the whole-object move, so there is
            // nothing to put back.
            if (!partStates[k].hasMatrix) continue;
            const JxMatrix44& cur = mShiftScratch[2 * k];
            const JxMatrix44& prev = mShiftScratch[2 * k + 1];
            if (!partStates[k].still) {
                const JxMatrix44 p = placed(prev, prev.m[3][0] - cur.m[3][0] + shift.x,
                                            prev.m[3][1] - cur.m[3][1] + shift.y, prev.m[3][2] - cur.m[3][2] + shift.z);
                moveSbcPart(int32_t(i), k, &p, true);
            }
            const JxMatrix44 m = placed(cur, shift.x, shift.y, shift.z);
            moveSbcPart(int32_t(i), k, &m, true);
        }
    }
    // Clearing alone would keep the capacity, and with it two matrices per part of the largest
    // object, in this member between shifts.
    mShiftScratch.clear();
    mShiftScratch.shrink_to_fit();
    if (mpSbcObject) mpSbcObject->shiftOrigin(shift);
}

void sCollision::registerProperties(JxPropertyList* list) {
    cSystem::registerProperties(list);
    list->addAccessor(this, "Show Model", kJxPropBool, &colReadsFalse, &colIgnoreWrite, 0);
    list->addAccessor(this, "Show Model Triangle", kJxPropBool, &colReadsFalse, &colIgnoreWrite, 0);
}

uint32_t sCollision::getSbcCount() const { return mpSbcArray ? mpSbcArray->getLength() : 0; }

sCollision::Sbc* sCollision::getSbc(int32_t slot) const {
    // The slot-number methods pass through here. The sign test comes before the cast, so a failed
    // registration's 0xffffffff, which arrives as -1, gives null instead of a huge index.
    if (!mpSbcArray || slot < 0) return nullptr;
    return mpSbcArray->getSbc(uint32_t(slot));
}

rCollision* sCollision::getSbcObject(int32_t slot) const {
    Sbc* object = getSbc(slot);
    return object ? object->mpStaticData : nullptr;
}

sCollision::HeightFieldCells* sCollision::getHeightField(int32_t n) const {
    return n >= 0 && uint32_t(n) < mHeightFieldCount ? mpHeightFields[n] : nullptr;
}

bool sCollision::setHeightField(int32_t n, HeightFieldCells* cells) {
    if (n < 0 || uint32_t(n) >= kMaxHeightFields) return false;
    mpHeightFields[n] = cells;
    // Setting entry 5 of an empty table makes the count 6 and leaves entries 0 to 4 null, so a
    // null answer is possible below the count too. Storing null never lowers the count.
    if (uint32_t(n) >= mHeightFieldCount) mHeightFieldCount = uint32_t(n) + 1;
    return true;
}

uint32_t sCollision::refOf(const void* object) {
    if (!object) return 0;
    // Known pointers are found without the lock. Entries are never removed or changed once
    // counted, so an index below this count stays valid.
    const uint32_t count = mRefCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (mRefs[i].load(std::memory_order_acquire) == object) return i + 1;
    os::ScopedLock hold(mRefLock);
    // Another thread may have added entries between the first scan and the lock. Only those from
    // count up to now are new, and checking them keeps one pointer from getting two references.
    const uint32_t now = mRefCount.load(std::memory_order_relaxed);
    for (uint32_t i = count; i < now; ++i)
        if (mRefs[i].load(std::memory_order_relaxed) == object) return i + 1;
    if (now >= kMaxRefs) return 0;
    // The pointer is stored before the count is raised, so a reader that sees the new count also
    // sees the entry. The reference is the index plus one, which leaves 0 free for null: the first
    // pointer gets 1.
    mRefs[now].store(object, std::memory_order_release);
    mRefCount.store(now + 1, std::memory_order_release);
    return now + 1;
}

void* sCollision::fromRef(uint32_t ref) const {
    // Reference 1 reads entry 0, and a number above the count answers null. The table does not own
    // the objects, so it cannot tell whether one still exists.
    if (ref == 0 || ref > mRefCount.load(std::memory_order_acquire)) return nullptr;
    return const_cast<void*>(mRefs[ref - 1].load(std::memory_order_acquire));
}
