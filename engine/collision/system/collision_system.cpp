#include "engine/collision/system/collision_system.h"

#include <new>

#include "engine/collision/scroll/broad_phase.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/hit_record.h"

JX_DEFINE_CLASS(sCollision, cSystem, 0);
JX_DEFINE_CLASS(sCollision::cSystemInitializeParam, JxObject, 0);
JX_DEFINE_CLASS(sCollision::cSbcMoveMatrix, nCollision::cScrCollisionMoveMatrix, 0);
JX_DEFINE_CLASS(sCollision::cColArray, JxCollisionUtil::JxArrayEx, 0);

std::atomic<sCollision*> sCollision::spInstance{nullptr};

sCollision::cSystemInitializeParam::cSystemInitializeParam() {
    for (uint32_t k = 0; k < 5; ++k)
        for (uint32_t n = 0; n < 32; ++n) mReservedNodes[k][n] = k == 0 ? 3 : 0;
}

sCollision* sCollision::create() {
    void* block = jxAllocateFor(DTI, sizeof(sCollision));
    if (!block) return nullptr;
    return new (block) sCollision(0, nullptr);
}

sCollision::sCollision(uint32_t, const cSystemInitializeParam* params) {
    const cSystemInitializeParam defaults;
    const cSystemInitializeParam& p = params ? *params : defaults;
    mpSbcArray = new cSbcArrayBP();
    for (int32_t s = 0; s < kCollisionSlotCount; ++s) {
        mCurMatrixSlot[s] = 0;
        mOldMatrixSlot[s] = 2;
    }
    spInstance.store(this, std::memory_order_release);
    mDefaultAttribute = 0x3fffffff;
    setFloorAngle(60.0f);
    setWallAngle(80.0f);
    setCeilingAngle(-10.0f);
    mFloorAttribute = 0;
    mSlopeAttribute = 0x80000000u;
    mWallAttribute = 0;
    if (mpSbcArray) mpSbcArray->reserveTreeNodes(p);
    mLongSegmentLength2 = 9000000.0f;
    mOrigin = {0, 0, 0, 0};
}

sCollision::~sCollision() {
    // The objects go while the instance still names this system: their parts and leaves are
    // taken out of its broad phase.
    delete mpSbcArray;
    mpSbcArray = nullptr;
    sCollision* self = this;
    spInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

uint32_t sCollision::getSbcCount() const { return mpSbcArray ? mpSbcArray->getLength() : 0; }

sCollision::Sbc* sCollision::getSbc(int32_t slot) const {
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
    if (uint32_t(n) >= mHeightFieldCount) mHeightFieldCount = uint32_t(n) + 1;
    return true;
}

uint32_t sCollision::refOf(const void* object) {
    if (!object) return 0;
    const uint32_t count = mRefCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (mRefs[i].load(std::memory_order_acquire) == object) return i + 1;
    os::ScopedLock hold(mRefLock);
    const uint32_t now = mRefCount.load(std::memory_order_relaxed);
    for (uint32_t i = count; i < now; ++i)
        if (mRefs[i].load(std::memory_order_relaxed) == object) return i + 1;
    if (now >= kMaxRefs) return 0;
    mRefs[now].store(object, std::memory_order_release);
    mRefCount.store(now + 1, std::memory_order_release);
    return now + 1;
}

void* sCollision::fromRef(uint32_t ref) const {
    if (ref == 0 || ref > mRefCount.load(std::memory_order_acquire)) return nullptr;
    return const_cast<void*>(mRefs[ref - 1].load(std::memory_order_acquire));
}
