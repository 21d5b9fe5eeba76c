#include "engine/framework/sync_point.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(sSyncPoint, cSystem, 0);
JX_DEFINE_CLASS(sSyncPoint::syncPointElement, JxObject, 0);

std::atomic<sSyncPoint*> sSyncPoint::sCurrent{nullptr};

namespace {
constinit std::atomic<uint32_t> gPoolSize{0};
uint32_t poolSizeGetter(void*) {
    return gPoolSize.load();
}
}  // namespace

void sSyncPoint::syncPointElement::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mCallbackWPtr", kJxPropU32, &mCallbackWPtr, 0);
    list->addVariable(this, "mCallbackRPtr", kJxPropU32, &mCallbackRPtr, 0);
}

sSyncPoint::Scope::Scope(uint32_t point) {
    if (sSyncPoint* system = getCurrent()) system->run(point);
}

sSyncPoint::sSyncPoint() {
    mOwnLock = true;
}

sSyncPoint::~sSyncPoint() {
    sSyncPoint* self = this;
    sCurrent.compare_exchange_strong(self, nullptr);
    if (mpPool) getDTIAllocator(&DTI)->free(mpPool);
}

void sSyncPoint::registerProperties(JxPropertyList* list) {
    list->addAccessor(this, "Pool size", kJxPropU32, &poolSizeGetter, nullptr, 3);
    list->addVariable(this, "mCallbackInfo", kJxPropClass, mElements, kJxPropAttrArray,
                      kPointCount);
}

void sSyncPoint::setPoolSize(uint32_t entries) {
    gPoolSize.store(entries);
}
uint32_t sSyncPoint::getPoolSize() {
    return gPoolSize.load();
}

bool sSyncPoint::allocatePool() {
    cSystemLock guard(*this);
    if (mpPool) return true;
    const uint32_t ring = getPoolSize() / kPointCount;
    if (ring == 0) return false;
    const size_t bytes = sizeof(Entry) * ring * kPointCount;
    auto* pool = static_cast<Entry*>(getDTIAllocator(&DTI)->allocate(bytes, 16));
    if (!pool) return false;
    std::memset(static_cast<void*>(pool), 0, bytes);
    mpPool = pool;
    mRingSize = ring;
    for (uint32_t p = 0; p < kPointCount; ++p) {
        mElements[p].mpCallbacks = pool + p * ring;
        mElements[p].mCallbackWPtr = 0;
        mElements[p].mCallbackRPtr = 0;
    }
    return true;
}

void sSyncPoint::setCurrent(sSyncPoint* system) {
    sCurrent.store(system, std::memory_order_release);
}

bool sSyncPoint::queue(uint32_t point, JxObject* object, ObjectCallback function,
                       uintptr_t argument) {
    if (!object) return false;
    return queueEntry(point, Entry{object, reinterpret_cast<void (*)()>(function), argument});
}

bool sSyncPoint::queue(uint32_t point, PlainCallback function, uintptr_t argument) {
    return queueEntry(point, Entry{nullptr, reinterpret_cast<void (*)()>(function), argument});
}

bool sSyncPoint::queueEntry(uint32_t point, const Entry& entry) {
    if (point >= kPointCount || !entry.function) return false;
    cSystemLock guard(*this);
    if (mRingSize == 0) return false;
    syncPointElement& e = mElements[point];
    // Indices are editable through the properties: keep them inside the ring.
    const uint32_t w = e.mCallbackWPtr % mRingSize;
    if (e.mpCallbacks[w].function) return false;  // full: the oldest unrun entry stays
    e.mpCallbacks[w] = entry;
    e.mCallbackWPtr = (w + 1) % mRingSize;
    return true;
}

uint32_t sSyncPoint::pendingLocked(const syncPointElement& e) const {
    const uint32_t r = e.mCallbackRPtr % mRingSize;
    const uint32_t w = e.mCallbackWPtr % mRingSize;
    if (!e.mpCallbacks[r].function) return 0;
    const uint32_t n = (w + mRingSize - r) % mRingSize;
    return n == 0 ? mRingSize : n;
}

uint32_t sSyncPoint::getPendingCount(uint32_t point) {
    if (point >= kPointCount) return 0;
    cSystemLock guard(*this);
    return mRingSize ? pendingLocked(mElements[point]) : 0;
}

void sSyncPoint::run(uint32_t point) {
    if (point >= kPointCount) return;
    mCurrentPoint.store(static_cast<int32_t>(point), std::memory_order_relaxed);
    syncPointElement& e = mElements[point];
    uint32_t count;
    {
        cSystemLock guard(*this);
        if (mRingSize == 0) return;
        count = pendingLocked(e);
    }
    for (uint32_t n = 0; n < count; ++n) {
        Entry entry;
        {
            cSystemLock guard(*this);
            const uint32_t r = e.mCallbackRPtr % mRingSize;
            entry = e.mpCallbacks[r];
            e.mpCallbacks[r] = Entry{nullptr, nullptr, 0};
            e.mCallbackRPtr = (r + 1) % mRingSize;
        }
        if (!entry.function) break;  // ring already drained (indices changed meanwhile)
        if (!entry.object) {
            reinterpret_cast<PlainCallback>(entry.function)(entry.argument);
        } else if (entry.object->isActive()) {
            reinterpret_cast<ObjectCallback>(entry.function)(entry.object, entry.argument);
        }
    }
}
