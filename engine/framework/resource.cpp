/*
 * Supplies the defaults a resource class inherits, exposes its fields to a property list, passes
 * reference changes on to sResource and updates the packed state word. Several threads may change
 * that word at once, so each setter replaces its own field in one atomic step and carries the
 * other fields over. The path, attributes, size and key have no such protection and must be set
 * before the resource is shared.
 */
#include "engine/framework/resource.h"

#include <cstring>

#include "engine/core/jx_file.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource_system.h"

JX_DEFINE_ABSTRACT_CLASS(cResource, JxObject, kJxDTIAbstract);

// The creator holds the first reference, so it owes one release even if addRef was never called.
cResource::cResource()
    : mObjectTag(kAliveTag),
      mPath{},
      mRefCount(1),
      mAttr(0),
      mStateWord(kInitialStateWord),
      mSize(0),
      mID(0) {
    // Stops the build if a width changes: the shifts and masks of the state word assume 32 bits,
    // and getTypeId takes the upper half of a 64-bit key.
    static_assert(sizeof(mPath) == 64 && sizeof(mStateWord) == 4 && sizeof(mID) == 8 &&
                  sizeof(mRefCount) == 4 && sizeof(mAttr) == 4 && sizeof(mSize) == 4);
}

cResource::~cResource() {
    // Written through a volatile access so the store survives the end of the object's life.
    *static_cast<volatile uint32_t*>(&mObjectTag) = 0;
}

// --- properties ------------------------------------------------------------------------------

namespace {

const char* propGetPath(void* owner) {
    return static_cast<cResource*>(owner)->getPath();
}
// Does nothing, so writing "mPath" through the property list leaves the path as it was.
void propSetPath(void*, const char*) {}

uint32_t propGetTag(void* owner) {
    return static_cast<cResource*>(owner)->getTag();
}
void propSetTag(void* owner, uint32_t value) {
    static_cast<cResource*>(owner)->setTag(value);
}
uint32_t propGetState(void* owner) {
    return static_cast<cResource*>(owner)->getState();
}
void propSetState(void* owner, uint32_t value) {
    static_cast<cResource*>(owner)->setState(value);
}
uint32_t propGetQuality(void* owner) {
    return static_cast<cResource*>(owner)->getQuality();
}
void propSetQuality(void* owner, uint32_t value) {
    static_cast<cResource*>(owner)->setQuality(value);
}

}  // namespace

void cResource::registerProperties(JxPropertyList* list) {
    // Converted from cResource* on purpose: the accessors cast the void pointer straight back to
    // cResource*, which is valid only for this exact pointer type.
    void* self = this;
    list->addAccessor(self, "mPath", kJxPropCString, propGetPath, propSetPath, 0x0083);
    list->addMarker("Desc", kJxPropGroup);
    list->addVariable(self, "mID", kJxPropU64, &mID, 0x0003);
    list->addVariable(self, "mRefCount", kJxPropS32, &mRefCount, 0x0003);
    list->addVariable(self, "mSize", kJxPropU32, &mSize, 0x0003);
    list->addVariable(self, "mAttr", kJxPropU32, &mAttr, 0x0003);
    // The tag, state and quality share one word, so they go through accessors that unpack and
    // update it atomically instead of being registered by address.
    list->addAccessor(self, "mTag", kJxPropU32, propGetTag, propSetTag, 0x0083);
    list->addAccessor(self, "mState", kJxPropU32, propGetState, propSetState, 0x0083);
    list->addAccessor(self, "mQuality", kJxPropU32, propGetQuality, propSetQuality, 0x0091);
    list->addMarker("", kJxPropGroupEnd);
}

// --- operations --------------------------------------------------------------------------------

uint64_t cResource::getFileTime(const char* path) {
    JxFile::FileInfo info;
    // A null path and a file that is not found both give 0, so callers cannot tell the two apart.
    if (!path || !JxFile::FileInfo::find(&info, path)) return 0;
    const JxTime& time = (mAttr & kAttrNative) ? info.mCreation : info.mLastWrite;
    return static_cast<uint64_t>(time.getValue());
}

const char* cResource::getExtension() {
    return "";
}

bool cResource::reservedA(intptr_t) {
    return false;
}

bool cResource::createEmpty() {
    return false;
}

bool cResource::completeLoad() {
    return true;
}

bool cResource::load(JxStream*) {
    return false;
}

bool cResource::save(JxStream*) {
    return false;
}

bool cResource::reservedB(intptr_t argument) {
    return reservedC(argument, 0);
}

bool cResource::reservedC(intptr_t, uint32_t) {
    return false;
}

void cResource::unload() {}

// --- references --------------------------------------------------------------------------------

bool cResource::addRef() {
    sResource* manager = sResource::getInstance();
    // On false no reference was gained, so the caller must not release one later.
    return manager && manager->addRef(this);
}

void cResource::release() {
    if (sResource* manager = sResource::getInstance()) {
        // The object may be gone after this call, so no member may be touched before returning.
        manager->release(this);
        return;
    }
    // No manager: nothing else can hold the object in a table.
    int32_t previous = std::atomic_ref<int32_t>(mRefCount).fetch_sub(1);
    // fetch_sub returns the value before the subtraction, so 1 means this call dropped the last
    // reference.
    if (previous == 1) delete this;
}

// --- state word ----------------------------------------------------------------------------------

namespace {

// A failed exchange loads the current word into old and the change is computed again from it, so
// an update made by another thread in between is not lost. The change may therefore run several
// times and must have no side effects.
template <class F>
void updateWord(std::atomic_ref<uint32_t> word, F change) {
    uint32_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, change(old), std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
    }
}

}  // namespace

void cResource::setState(uint32_t state) {
    updateWord(stateWord(), [state](uint32_t w) { return (w & ~kStateMask) | (state & kStateMask); });
}

void cResource::addStateBits(uint32_t bits) {
    stateWord().fetch_or(bits & kStateMask, std::memory_order_acq_rel);
}

void cResource::clearStateBits(uint32_t bits) {
    // Masking before the inversion leaves bits 8-31 set in the operand, so stray high bits in the
    // argument cannot clear the quality or the serial.
    stateWord().fetch_and(~(bits & kStateMask), std::memory_order_acq_rel);
}

void cResource::setQuality(uint32_t quality) {
    updateWord(stateWord(), [quality](uint32_t w) {
        // With the word at 0x201, quality 4 clears bits 8-10 and gives 0x401. Masking before the
        // shift keeps a larger value from spilling into the serial.
        return (w & ~(kQualityMask << kQualityShift)) | ((quality & kQualityMask) << kQualityShift);
    });
}

void cResource::setTag(uint32_t tag) {
    updateWord(stateWord(), [tag](uint32_t w) {
        // The first mask is 0x7ff, which keeps state and quality: tag 3 on 0x201 gives 0x1801 |
        // 0x200 = 0x1a01. Only 21 bits of the tag fit, so a serial of 0x200000 is stored as 0.
        return (w & ((1u << kTagShift) - 1)) | ((tag & kTagMask) << kTagShift);
    });
}

void cResource::setPath(const char* path) {
    // The scan stops after 63 characters, so a longer path is cut and the terminator still lands
    // inside the buffer.
    size_t length = path ? strnlen(path, kPathSize - 1) : 0;
    if (length) memcpy(mPath, path, length);
    mPath[length] = '\0';
}
