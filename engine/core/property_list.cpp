#include "engine/core/property_list.h"

#include <cstring>
#include <new>

#include "engine/core/allocator.h"
#include "os/thread/mutex.h"

namespace {

constexpr uint32_t kStaticRecords = 8192;
constexpr uint32_t kGrowthRecords = 1024;

// Header of a pool block; growth blocks keep it in front of their records.
struct alignas(16) PoolBlock {
    JxProperty* records;
    uint16_t used;
    uint16_t capacity;
    PoolBlock* newer;
    PoolBlock* older;
    JxAllocator* allocator;  // the growth block's own allocator (null for the static block)
};
static_assert(sizeof(PoolBlock) % 16 == 0, "records after the header stay 16-byte aligned");
static_assert(kStaticRecords <= 0xffff && kGrowthRecords <= 0xffff);

struct Pool {
    PoolBlock staticBlock;
    PoolBlock* current;    // null before the first record is taken
    JxProperty* freeHead;  // released records, linked through mpOlder
    uint32_t freeCount;
    uint32_t growthBlocks;
};

// Constant-initialised so that records may be taken from any static initialiser.
constinit JxProperty gStaticRecords[kStaticRecords] = {};
constinit Pool gPool{
    {gStaticRecords, 0, kStaticRecords, nullptr, nullptr, nullptr}, nullptr, nullptr, 0, 0};

// Created on first use, never destroyed: records may be released by static destructors.
os::Mutex& poolLock() {
    alignas(os::Mutex) static unsigned char storage[sizeof(os::Mutex)];
    static os::Mutex* lock = new (storage) os::Mutex;
    return *lock;
}

bool isStaticRecord(const JxProperty* r) {
    return r >= gStaticRecords && r < gStaticRecords + kStaticRecords;
}

// Pool lock held.
JxProperty* takeRecord() {
    if (JxProperty* r = gPool.freeHead) {
        gPool.freeHead = r->mpOlder;
        if (gPool.freeHead) gPool.freeHead->mpNewer = nullptr;
        --gPool.freeCount;
        return r;
    }
    if (!gPool.current) {
        for (JxProperty& r : gStaticRecords) r.mName = "";
        gPool.current = &gPool.staticBlock;
    } else if (gPool.current->used == gPool.current->capacity) {
        JxAllocator* a = getDTIAllocator(&JxPropertyList::DTI);
        void* memory =
            a ? a->allocate(sizeof(PoolBlock) + kGrowthRecords * sizeof(JxProperty), 16) : nullptr;
        if (!memory) return nullptr;
        auto* records =
            reinterpret_cast<JxProperty*>(static_cast<char*>(memory) + sizeof(PoolBlock));
        auto* block = new (memory)
            PoolBlock{records, 0, static_cast<uint16_t>(kGrowthRecords), nullptr, gPool.current, a};
        gPool.current->newer = block;
        gPool.current = block;
        ++gPool.growthBlocks;
    }
    return &gPool.current->records[gPool.current->used++];
}

}  // namespace

JxProperty* allocProperty() {
    os::ScopedLock guard(poolLock());
    return takeRecord();
}

void releasePropertyPool() {
    os::ScopedLock guard(poolLock());
    // Keep only the released records of the static block.
    JxProperty* kept = nullptr;
    uint32_t keptCount = 0;
    for (JxProperty* r = gPool.freeHead; r;) {
        JxProperty* older = r->mpOlder;
        if (isStaticRecord(r)) {
            r->mpOlder = kept;
            r->mpNewer = nullptr;
            kept = r;
            ++keptCount;
        }
        r = older;
    }
    // `kept` is reversed; restore the original order.
    gPool.freeHead = nullptr;
    while (kept) {
        JxProperty* next = kept->mpOlder;
        kept->mpOlder = gPool.freeHead;
        if (gPool.freeHead) gPool.freeHead->mpNewer = kept;
        gPool.freeHead = kept;
        kept = next;
    }
    gPool.freeCount = keptCount;

    for (PoolBlock* b = gPool.current; b && b != &gPool.staticBlock;) {
        PoolBlock* older = b->older;
        JxAllocator* a = b->allocator;
        b->~PoolBlock();
        a->free(b);
        b = older;
    }
    gPool.staticBlock.newer = nullptr;
    if (gPool.current) gPool.current = &gPool.staticBlock;
    gPool.growthBlocks = 0;
}

JxPropertyPoolStats getPropertyPoolStats() {
    os::ScopedLock guard(poolLock());
    return {gPool.staticBlock.used, kStaticRecords, gPool.growthBlocks,
            gPool.freeCount,        gStaticRecords, gStaticRecords + kStaticRecords};
}

// ---------------------------------------------------------------------------------------------
// JxProperty

void JxProperty::initAccessor(void* owner, uint16_t type, const char* name, JxPropertyFn getter,
                              JxPropertyFn setter, uint16_t attributes, JxPropertyFn countGetter,
                              JxPropertyFn countSetter) {
    mName = name;
    mType = type;
    mAttr = static_cast<uint16_t>(attributes | kJxPropAttrAccessor);
    mpOwner = owner;
    mGetter = getter;
    mCountGetter = countGetter;
    mSetter = setter;
    mCountSetter = countSetter;
    mIndex = 0;
    mpNewer = nullptr;
    mpOlder = nullptr;
}

void JxProperty::initVariable(void* owner, uint16_t type, const char* name, void* data,
                              uint16_t attributes, uint32_t count) {
    mName = name;
    mType = type;
    mAttr = static_cast<uint16_t>(attributes & ~kJxPropAttrAccessor);
    mpOwner = owner;
    mpData = data;
    mCountGetter = nullptr;  // clears the whole word under the count
    mCount = count;
    mSetter = nullptr;
    mCountSetter = nullptr;
    mIndex = 0;
    mpNewer = nullptr;
    mpOlder = nullptr;
}

// ---------------------------------------------------------------------------------------------
// JxPropertyList

JX_DEFINE_CLASS(JxPropertyList, JxObject, 0);

JxPropertyList::~JxPropertyList() {
    releaseAll();
}

JxProperty* JxPropertyList::addProperty(const JxProperty& record) {
    JxProperty* r = allocProperty();
    if (!r) return nullptr;
    *r = record;
    r->mpNewer = nullptr;
    r->mpOlder = mpHead;
    if (mpHead) mpHead->mpNewer = r;
    mpHead = r;
    return r;
}

JxProperty* JxPropertyList::getLast() const {
    JxProperty* r = mpHead;
    if (!r) return nullptr;
    while (r->mpOlder) r = r->mpOlder;
    return r;
}

uint32_t JxPropertyList::getCount() const {
    uint32_t n = 0;
    for (JxProperty* r = mpHead; r; r = r->mpOlder) ++n;
    return n;
}

JxProperty* JxPropertyList::getAt(uint32_t n, uint32_t* steps) const {
    JxProperty* r = getLast();
    uint32_t taken = 0;
    while (r && taken < n) {
        r = r->mpNewer;
        ++taken;
    }
    if (steps) *steps = taken;
    return r;
}

JxProperty* JxPropertyList::findProperty(uint16_t type, const char* name) const {
    if (!name) return nullptr;
    for (JxProperty* r = mpHead; r; r = r->mpOlder)
        if (r->mType == type && r->mName && std::strcmp(r->mName, name) == 0) return r;
    return nullptr;
}

JxProperty* JxPropertyList::findPropertyByName(const char* name) const {
    if (!name) return nullptr;
    for (JxProperty* r = mpHead; r; r = r->mpOlder)
        if (r->mName && std::strcmp(r->mName, name) == 0) return r;
    return nullptr;
}

void JxPropertyList::linkAfter(JxProperty* record, JxProperty* position) {
    if (position) {
        JxProperty* next = position->mpNewer;
        record->mpOlder = position;
        record->mpNewer = next;
        position->mpNewer = record;
        if (next)
            next->mpOlder = record;
        else
            mpHead = record;
        return;
    }
    JxProperty* oldest = getLast();
    record->mpOlder = nullptr;
    record->mpNewer = oldest;
    if (oldest)
        oldest->mpOlder = record;
    else
        mpHead = record;
}

JxProperty* JxPropertyList::insertCopy(const JxProperty& record, JxProperty* position) {
    JxProperty* r = allocProperty();
    if (!r) return nullptr;
    *r = record;
    linkAfter(r, position);
    return r;
}

JxProperty* JxPropertyList::copyAll(const JxPropertyList& source, JxProperty* position) {
    // Copy into a chain of its own first, so the source may be this list.
    JxPropertyList copies;
    for (JxProperty* s = source.getLast(); s; s = s->mpNewer)
        if (!copies.addProperty(*s)) break;
    JxProperty* last = copies.mpHead;
    if (!last) return position;
    JxProperty* first = copies.getLast();
    copies.mpHead = nullptr;

    if (position) {
        JxProperty* next = position->mpNewer;
        first->mpOlder = position;
        position->mpNewer = first;
        last->mpNewer = next;
        if (next)
            next->mpOlder = last;
        else
            mpHead = last;
    } else {
        JxProperty* oldest = getLast();
        first->mpOlder = nullptr;
        last->mpNewer = oldest;
        if (oldest)
            oldest->mpOlder = last;
        else
            mpHead = last;
    }
    return last;
}

void JxPropertyList::releaseAll() {
    if (!mpHead) return;
    os::ScopedLock guard(poolLock());
    for (JxProperty* r = mpHead; r;) {
        JxProperty* older = r->mpOlder;
        r->mpNewer = nullptr;
        r->mpOlder = gPool.freeHead;
        if (gPool.freeHead) gPool.freeHead->mpNewer = r;
        gPool.freeHead = r;
        ++gPool.freeCount;
        r = older;
    }
    mpHead = nullptr;
}

JxProperty* JxPropertyList::addVariable(void* owner, const char* name, uint16_t type, void* data,
                                        uint16_t attributes, uint32_t count) {
    JxProperty r;
    r.initVariable(owner, type, name, data, attributes, count);
    return addProperty(r);
}

JxProperty* JxPropertyList::addCString(void* owner, const char* name, char* buffer,
                                       uint32_t capacity, uint16_t attributes) {
    JxProperty r;
    r.initVariable(owner, kJxPropCString, name, buffer, attributes, capacity);
    return addProperty(r);
}

JxProperty* JxPropertyList::addMarker(const char* name, uint16_t type, uint16_t attributes) {
    JxProperty r;
    r.initVariable(nullptr, type, name, nullptr, attributes, 0);
    return addProperty(r);
}
