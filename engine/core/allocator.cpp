/*
 * Keeps the process-wide allocator state and implements the base, default and fixed-block
 * allocators. The state is built on the first call that needs it, with the static default
 * allocator serving every category until setAllocator redirects one. Allocators enter the global
 * list when they are initialised and leave it in their destructor, which is what lets
 * destroyAllocators find and end them. Changes to the table, the list and the region records
 * happen under one list lock, while each allocator guards its own blocks and counters through
 * Guard, according to its flags.
 */
#include "engine/core/allocator.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "os/memory/pages.h"
#include "os/thread/thread.h"

namespace {

// Also serves as the slot number of an allocator that found no room: 65 is past the last index, so
// looking it up gives null.
constexpr uint32_t kListSlots = 65;
constexpr uint32_t kCategoryNameSize = 64;

// Releasing pages needs their size, which callers of freeRegion do not pass. A null region marks a
// free record.
struct RegionRecord {
    void* region;
    size_t size;
};

// Process-wide allocator state. Built on first use, so static initialisers of any file may
// allocate; never destroyed, so static destructors may still free.
struct AllocatorModule {
    os::Mutex listLock;
    JxAllocator* list[kListSlots] = {};
    uint32_t listCount = 0;
    char categoryNames[kJxAllocCategoryMax][kCategoryNameSize] = {};
    uint32_t categoryCount = 0;
    std::atomic<bool> multithread{false};
    // Sizes of the regions handed out, for giving them back.
    RegionRecord regions[256] = {};
    JxDefaultAllocator* defaultAllocator = nullptr;
};

// The allocator table; entry 0 is set once the module exists and is never cleared.
constinit JxAllocator* gTable[kJxAllocCategoryMax] = {};

// Set while the module builds the static default allocator, which it enters in slot 0 itself
// (registering through module() from inside its construction would recurse).
bool gBuildingDefault = false;

// The initialiser of the function-local static runs once, on the first call. The state is reached
// by pointer and never deleted, so it outlives the static destructors.
AllocatorModule& module() {
    static AllocatorModule* m = [] {
        auto* mod = new AllocatorModule();
        // The static default allocator takes list slot 0 and every table entry. It lives on
        // the run-time heap, outside every category.
        void* storage = std::malloc(sizeof(JxDefaultAllocator));
        if (!storage) std::abort();
        gBuildingDefault = true;
        mod->defaultAllocator = new (storage) JxDefaultAllocator();
        gBuildingDefault = false;
        mod->list[0] = mod->defaultAllocator;
        mod->listCount = 1;
        os::ScopedLock lock(mod->listLock);
        for (auto& entry : gTable) entry = mod->defaultAllocator;
        return mod;
    }();
    return *m;
}


const char* const kCoreCategoryNames[] = {"DEFAULT", "GLOBAL",    "STRING", "ARRAY", "COLLISION",
                                          "TEMPORARY", "DEVELOP", "UI",     "COLLADA", "UNDEFINED"};

// The variable exists only so that its initialiser runs, which names the core categories during
// static initialisation without anyone having to call for it.
const bool gCategoryNamesReady = (initAllocatorCategoryNames(), true);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Table, list, regions, names

JxAllocator* getAllocator(uint32_t category) {
    // Entry 0 is null only before the module is built, so later calls skip module() and take no
    // lock. The result is null for a category of 64 or more, and for entries cleared by
    // destroyAllocators.
    if (!gTable[0]) module();
    return category < kJxAllocCategoryMax ? gTable[category] : nullptr;
}

void setAllocator(uint32_t category, JxAllocator* allocator) {
    if (category >= kJxAllocCategoryMax) return;
    // Building the module fills the whole table with the default allocator, so it has to happen
    // before the store below; afterwards it would overwrite the new entry.
    AllocatorModule& m = module();
    os::ScopedLock lock(m.listLock);
    gTable[category] = allocator;
}

JxDefaultAllocator* getStaticDefaultAllocator() { return module().defaultAllocator; }

// Holes left by unregistered allocators are filled first: with slots 1 to 3 used and 2 vacated,
// the next allocator gets slot 2 and the count stays at 4. The search starts at 1 because slot 0
// is reserved.
void registerAllocator(JxAllocator* allocator) {
    AllocatorModule& m = module();
    os::ScopedLock lock(m.listLock);
    for (uint32_t i = 1; i < m.listCount; ++i) {
        if (!m.list[i]) {
            m.list[i] = allocator;
            allocator->setListSlot(i);
            return;
        }
    }
    if (m.listCount >= kListSlots) {
        // Beyond the list's capacity the allocator works but cannot be enumerated.
        std::fprintf(stderr, "allocator list full: \"%s\" not listed\n", allocator->getName());
        allocator->setListSlot(kListSlots);
        return;
    }
    m.list[m.listCount] = allocator;
    allocator->setListSlot(m.listCount);
    ++m.listCount;
}

// Searches by pointer and not by the stored slot, so an allocator that was never listed is
// harmless here. The slot becomes a hole and the count does not shrink, which keeps the slot
// numbers of the others valid.
void unregisterAllocator(JxAllocator* allocator) {
    AllocatorModule& m = module();
    os::ScopedLock lock(m.listLock);
    for (uint32_t i = 1; i < m.listCount; ++i)
        if (m.list[i] == allocator) m.list[i] = nullptr;
}

JxAllocator* getRegisteredAllocator(uint32_t slot) {
    AllocatorModule& m = module();
    os::ScopedLock lock(m.listLock);
    return slot < m.listCount ? m.list[slot] : nullptr;
}

// Counts slot 0 and the holes as well, so it is the bound for a loop over slots, whose entries may
// be null, and not the number of live allocators.
uint32_t getRegisteredAllocatorCount() {
    AllocatorModule& m = module();
    os::ScopedLock lock(m.listLock);
    return m.listCount;
}

void destroyAllocators() {
    AllocatorModule& m = module();
    // Each listed allocator with the allocator its object's category names before the table
    // is cleared: the object's memory goes back there.
    struct Doomed {
        JxAllocator* allocator;
        JxAllocator* owner;
    };
    // The list is copied under the lock and the destructors run after it is released, since each
    // of them takes the same lock in unregisterAllocator.
    Doomed doomed[kListSlots];
    uint32_t count = 0;
    {
        os::ScopedLock lock(m.listLock);
        for (uint32_t i = 1; i < m.listCount; ++i)
            if (JxAllocator* a = m.list[i])
                doomed[count++] = {a, gTable[a->getDTI()->getCategory()]};
        for (uint32_t i = 1; i < kJxAllocCategoryMax; ++i) gTable[i] = nullptr;
    }
    // An allocator goes only when no remaining allocator's object lives in it; what is left
    // when none qualifies (owners naming each other) goes without giving its memory back.
    while (count > 0) {
        // A pick equal to count means that nothing qualified yet. If the object of A lives in B
        // and that of B in the default allocator, B serves A and is passed over; A goes first, its
        // memory returns to B, and B follows in the next round.
        uint32_t pick = count;
        for (uint32_t i = 0; i < count && pick == count; ++i) {
            bool serves = false;
            for (uint32_t j = 0; j < count && !serves; ++j)
                serves = j != i && doomed[j].owner == doomed[i].allocator;
            if (!serves) pick = i;
        }
        const bool giveBack = pick < count;
        if (!giveBack) pick = 0;
        // Copied out first because the last entry is moved into the gap on the next line.
        const Doomed d = doomed[pick];
        doomed[pick] = doomed[--count];
        // The destructor unregisters it.
        void* storage = dynamic_cast<void*>(d.allocator);
        // Only the destructor runs, since the memory belongs to the owner and not to operator
        // delete. The start of the complete object was taken beforehand, because dynamic_cast
        // needs a living object.
        d.allocator->~JxAllocator();
        // An allocator whose own object came from itself cannot take the memory back once it is
        // destroyed, and a null owner means the category had no allocator.
        if (giveBack && d.owner && d.owner != d.allocator) d.owner->free(storage);
    }
    os::ScopedLock lock(m.listLock);
    m.listCount = 1;  // slot 0 stays with the static default allocator
}

// The memory type is only checked for range and does not influence which pages are used. Null is
// returned for a type above 6, a zero size, failing pages or a full record table.
void* allocRegion(uint32_t memoryType, size_t size) {
    if (memoryType > 6 || size == 0) return nullptr;
    AllocatorModule& m = module();
    os::ScopedLock lock(m.listLock);
    RegionRecord* slot = nullptr;
    for (auto& r : m.regions)
        if (!r.region) {
            slot = &r;
            break;
        }
    void* region = os::allocPages(size);
    if (!region) return nullptr;
    if (slot) {
        *slot = {region, size};
    } else {
        std::fprintf(stderr, "allocRegion: region table full\n");
        // Without a record freeRegion could not find the size, so the pages go back at once.
        os::releasePages(region, size);
        return nullptr;
    }
    return region;
}

// Matches only the exact start address that allocRegion returned; any other pointer is ignored
// without a report.
void freeRegion(uint32_t memoryType, void* region) {
    if (memoryType > 6 || !region) return;
    AllocatorModule& m = module();
    os::ScopedLock lock(m.listLock);
    for (auto& r : m.regions)
        if (r.region == region) {
            os::releasePages(r.region, r.size);
            r = {};
            return;
        }
}

void releaseReservedRegion() {}

// Wipes all 64 names before setting the first ten and puts the count back to 10, so names given
// earlier are lost.
void initAllocatorCategoryNames() {
    AllocatorModule& m = module();
    for (auto& name : m.categoryNames) std::fill(std::begin(name), std::end(name), '\0');
    for (uint32_t i = 0; i < 10; ++i) setAllocatorCategoryName(i, kCoreCategoryNames[i]);
    m.categoryCount = 10;
}

// Names longer than 63 characters are cut and null becomes an empty name. The category count is
// not touched; it has its own setter.
void setAllocatorCategoryName(uint32_t index, const char* name) {
    if (index >= kJxAllocCategoryMax) return;
    char* slot = module().categoryNames[index];
    std::snprintf(slot, kCategoryNameSize, "%s", name ? name : "");
    slot[kCategoryNameSize - 1] = '\0';
}

void setAllocatorCategoryCount(uint32_t count) {
    module().categoryCount = count < kJxAllocCategoryMax ? count : kJxAllocCategoryMax;
}

// The pointer leads into the live name table, so a later rename changes the text behind it.
const char* getAllocatorCategoryName(uint32_t index) {
    return index < kJxAllocCategoryMax ? module().categoryNames[index] : "";
}

uint32_t getAllocatorCategoryCount() { return module().categoryCount; }

void setAllocatorMultithreadFlag(bool value) {
    // Relaxed order suffices for the flag itself, but it publishes no other data: threads must not
    // rely on it to see earlier writes.
    module().multithread.store(value, std::memory_order_relaxed);
}

bool getAllocatorMultithreadFlag() { return module().multithread.load(std::memory_order_relaxed); }

// Outside debug builds this returns, so the caller must itself leave without touching its counters
// or the block.
void reportForeignFree(const JxAllocator* allocator, const void* block) {
    std::fprintf(stderr, "allocator \"%s\": free of a block it does not own (%p)\n",
                 allocator ? allocator->getName() : "?", block);
#if defined(JX_DEBUG)
    std::abort();
#endif
}

// ---------------------------------------------------------------------------------------------
// JxAllocator

JX_DEFINE_ABSTRACT_CLASS(JxAllocator, JxObject, kJxDTIAbstract);

JxAllocator::JxAllocator() = default;

JxAllocator::~JxAllocator() { unregisterAllocator(this); }

// The size is ignored here; a class with its own memory sets mTotalSize afterwards. mOwnsRegion is
// set to 1 as well, so a class using a foreign region must clear it after this call.
void JxAllocator::init(const char* name, uint32_t memoryType, uint32_t, uint32_t flags) {
    registerAllocator(this);
    copyName(name);
    mType = static_cast<uint16_t>(memoryType);
    mAttr = static_cast<uint16_t>(flags);
    mUsedSize = mMaxUsedSize = mTotalSize = 0;
    mOwnerThread = os::currentThreadId();
    mOwnsRegion = 1;
}

void JxAllocator::copyName(const char* name) {
    // Clearing the whole buffer and copying at most 31 characters guarantees the terminator; a
    // null name leaves it empty.
    std::memset(mNameBuf, 0, sizeof(mNameBuf));
    if (name) std::strncpy(mNameBuf, name, kNameLength - 1);
    mName = mNameBuf;
}

// The shorter forms end in a virtual call of the four-argument form, so a class that overrides
// only that one serves them all.
void* JxAllocator::allocate(size_t size, uint32_t alignment, uint32_t tag) {
    return allocate(size, alignment, tag, 0);
}
void* JxAllocator::allocate(size_t size, uint32_t alignment) { return allocate(size, alignment, 0, 0); }
void* JxAllocator::allocateTop(size_t, uint32_t, uint32_t, uint32_t) { return nullptr; }
void* JxAllocator::allocateTop(size_t size, uint32_t alignment, uint32_t tag) {
    return allocateTop(size, alignment, tag, 0);
}
void* JxAllocator::allocateTop(size_t size, uint32_t alignment) {
    return allocateTop(size, alignment, 0, 0);
}

bool JxAllocator::needsLock() const {
    return (mAttr & kJxAllocLockAlways) ||
           ((mAttr & kJxAllocLockMultithread) && getAllocatorMultithreadFlag());
}

// The decision is made once and remembered in mpOwner. If the multithread flag changes within the
// scope, the destructor still unlocks exactly what was locked.
JxAllocator::Guard::Guard(JxAllocator& a) : mpOwner(a.needsLock() ? &a : nullptr) {
    if (mpOwner) mpOwner->mLock.lock();
}

JxAllocator::Guard::~Guard() {
    if (mpOwner) mpOwner->mLock.unlock();
}

void JxAllocator::addUsed(uint32_t bytes) {
    uint32_t used = std::atomic_ref<uint32_t>(mUsedSize).fetch_add(bytes) + bytes;
    std::atomic_ref<uint32_t> peak(mMaxUsedSize);
    uint32_t old = peak.load();
    // A failed exchange reloads old, so the loop ends as soon as the stored peak is high enough.
    // With a peak of 100 and two threads reaching 120 and 150, the first gives up if 150 is stored
    // before its exchange.
    while (old < used && !peak.compare_exchange_weak(old, used)) {
    }
}

void JxAllocator::subUsed(uint32_t bytes) { std::atomic_ref<uint32_t>(mUsedSize).fetch_sub(bytes); }

namespace {

uint32_t getTotal(void* owner) { return static_cast<JxAllocator*>(owner)->getTotalSize(); }
uint32_t getUsed(void* owner) { return static_cast<JxAllocator*>(owner)->getUsedSize(); }
uint32_t getAvail(void* owner) {
    auto* a = static_cast<JxAllocator*>(owner);
    return a->getTotalSize() - a->getUsedSize();
}
void ignoreWrite(void*, uint32_t) {}

}  // namespace

// The named accessors go through the virtual getUsedSize, so a class that settles its count first
// shows the settled value, while the plain variables show the raw fields. Writes to the accessors
// are dropped.
void JxAllocator::registerProperties(JxPropertyList* list) {
    list->addCString(this, "mName", mNameBuf, sizeof(mNameBuf), 3);
    list->addVariable(this, "mType", kJxPropU16, &mType, 1);
    list->addVariable(this, "mAttr", kJxPropU16, &mAttr, 0);
    list->addVariable(this, "mTotalSize", kJxPropU32, &mTotalSize, 1);
    list->addVariable(this, "mUsedSize", kJxPropU32, &mUsedSize, 1);
    list->addVariable(this, "mMaxUsedSize", kJxPropU32, &mMaxUsedSize, 1);
    list->addAccessor(this, "Total", kJxPropU32, getTotal, ignoreWrite, 0);
    list->addAccessor(this, "Used", kJxPropU32, getUsed, ignoreWrite, 0);
    list->addAccessor(this, "Avail", kJxPropU32, getAvail, ignoreWrite, 0);
    list->addAccessor(this, "Map", kJxPropU32, getUsed, ignoreWrite, 0);
}

// ---------------------------------------------------------------------------------------------
// JxDefaultAllocator

JX_DEFINE_CLASS(JxDefaultAllocator, JxAllocator, 0);

namespace {

// Precedes every default-allocator block.
struct DefaultHeader {
    // The address std::free needs, which differs from the block's because the block is aligned up
    // inside the raw memory.
    void* raw;
    uint32_t check;  // ties the header to its block address
    uint32_t size;
};
// Blocks are aligned to at least 16, so a header of 16 bytes directly before one is aligned too.
static_assert(sizeof(DefaultHeader) == 16);

// Folds the address to 32 bits and mixes in a constant: block 0x100000020 folds to 0x21 and yields
// 0x4a784440. A header copied to another address will normally fail the comparison.
uint32_t defaultCheck(const void* block) {
    auto a = reinterpret_cast<uintptr_t>(block);
    return static_cast<uint32_t>(a ^ (a >> 32)) ^ 0x4a784461u;
}

}  // namespace

JxDefaultAllocator::JxDefaultAllocator() {
    copyName("Default");
    mType = 0;
    // 0x46 is 0x40, 0x4 and 0x2 together; the 0x2 makes Guard lock whatever the multithread flag
    // says.
    mAttr = 0x46;
    mOwnerThread = os::currentThreadId();
    mOwnsRegion = 1;
    if (!gBuildingDefault) registerAllocator(this);
}

void* JxDefaultAllocator::allocate(size_t size, uint32_t alignment, uint32_t, uint32_t) {
    // An alignment of zero passes this test and is raised to 16 below; other values must be powers
    // of two. The size limit keeps the request within the header's 32-bit field.
    if ((alignment & (alignment - 1)) != 0 || size > 0xfffff000u) return nullptr;
    if (alignment < 16) alignment = 16;
    Guard guard(*this);
    void* raw = std::malloc(size + alignment + sizeof(DefaultHeader));
    if (!raw) return nullptr;
    // Leaves room for the header, then rounds down to the alignment. With raw at 0x1000 and
    // alignment 64, 0x104f becomes block 0x1040 and the header sits at 0x1030, still inside the
    // raw memory.
    uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + alignment + sizeof(DefaultHeader) - 1) &
                      ~static_cast<uintptr_t>(alignment - 1);
    auto* header = reinterpret_cast<DefaultHeader*>(block) - 1;
    header->raw = raw;
    header->check = defaultCheck(reinterpret_cast<void*>(block));
    header->size = static_cast<uint32_t>(size);
    mUsedSize += header->size;
    // This heap has no fixed capacity, so the total follows the used bytes and the "Avail"
    // property reads 0.
    mTotalSize += header->size;
    return reinterpret_cast<void*>(block);
}

void JxDefaultAllocator::free(void* block) {
    if (!block) return;
    auto* header = static_cast<DefaultHeader*>(block) - 1;
    if (header->check != defaultCheck(block)) {
        reportForeignFree(this, block);
        return;
    }
    Guard guard(*this);
    mUsedSize -= header->size;
    mTotalSize -= header->size;
    header->check = 0;
    std::free(header->raw);
}

// Gives the size that was asked for, without header or padding, and 0 for null. The header is not
// checked, so the block must come from this allocator.
size_t JxDefaultAllocator::getSize(void* block) {
    return block ? (static_cast<DefaultHeader*>(block) - 1)->size : 0;
}

// ---------------------------------------------------------------------------------------------
// JxBlockAllocator

JX_DEFINE_CLASS(JxBlockAllocator, JxAllocator, 0);

// A region passed in by the caller stays with the caller; only one that setup obtained is
// returned. The bit map is heap memory of this object in both cases.
JxBlockAllocator::~JxBlockAllocator() {
    if (mpRegion && mOwnsRegion) freeRegion(mType, mpRegion);
    std::free(mpHandedOut);
}

void JxBlockAllocator::init(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags) {
    setup(name, memoryType, size, flags, 1024, nullptr);
}

// The flags are fixed at 4, so the allocator locks only while the multithread flag is set and does
// not clear its blocks.
void JxBlockAllocator::initWithRegion(const char* name, uint32_t memoryType, uint32_t size,
                                      uint32_t blockSize, void* region) {
    setup(name, memoryType, size, 4, blockSize, region);
}

void JxBlockAllocator::setup(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
                             uint32_t blockSize, void* region) {
    JxAllocator::init(name, memoryType, size, flags);
    // Must follow the base init, which sets this to 1.
    mOwnsRegion = region ? 0 : 1;
    mBlockSize = blockSize ? blockSize : 1024;
    // Reserves four bytes per block for the index stack. A size of 65536 with blocks of 1024 gives
    // 65280 usable bytes and 63 blocks; their 252 bytes of indexes fit in the 256 set aside.
    uint32_t usable = size - (size / mBlockSize) * 4;
    mpRegion = static_cast<uint8_t*>(region ? region : allocRegion(memoryType, size));
    mRegionSize = size;
    // With no blocks, allocate returns null for each request and needs no test for the region.
    if (!mpRegion) {
        mTotalSize = mBlockNum = mEmptyPt = 0;
        return;
    }
    mpFreeStack = reinterpret_cast<uint32_t*>(mpRegion + usable);
    mTotalSize = usable;
    mBlockNum = mEmptyPt = usable / mBlockSize;
    // The stack is popped from its end, so the highest block is handed out first.
    for (uint32_t i = 0; i < mBlockNum; ++i) mpFreeStack[i] = i;
    std::free(mpHandedOut);
    // The extra word covers a last group of fewer than 32 blocks: 63 blocks take 2 words.
    mpHandedOut = static_cast<uint32_t*>(std::calloc(mBlockNum / 32 + 1, sizeof(uint32_t)));
    if (!mpHandedOut) mTotalSize = mBlockNum = mEmptyPt = 0;
}

// The alignment is ignored: a block is only as aligned as the region start and the block size make
// it. A request larger than one block gets null, and a smaller one still counts as a whole block.
void* JxBlockAllocator::allocate(size_t size, uint32_t, uint32_t, uint32_t) {
    void* block = nullptr;
    {
        Guard guard(*this);
        if (size <= mBlockSize && mEmptyPt > 0) {
            uint32_t index = mpFreeStack[--mEmptyPt];
            block = mpRegion + static_cast<size_t>(index) * mBlockSize;
            mpHandedOut[index / 32] |= 1u << (index % 32);
            mUsedSize += mBlockSize;
        }
    }
    // Done after the lock is released, as the block already belongs to this caller. Only the
    // requested bytes are cleared, not the rest of the block.
    if (block && (mAttr & kJxAllocZeroFill)) std::memset(block, 0, size);
    return block;
}

void JxBlockAllocator::free(void* block) {
    if (!block) return;
    auto* p = static_cast<uint8_t*>(block);
    size_t offset = static_cast<size_t>(p - mpRegion);
    // Accepts only the start of a block: with blocks of 1024, offset 2048 is block 2 while 2050 is
    // reported. The comparison with the region start catches lower pointers, whose offset wraps to
    // a huge value.
    if (!mpRegion || p < mpRegion || offset >= static_cast<size_t>(mBlockNum) * mBlockSize ||
        offset % mBlockSize != 0) {
        reportForeignFree(this, block);
        return;
    }
    const auto index = static_cast<uint32_t>(offset / mBlockSize);
    const uint32_t bit = 1u << (index % 32);
    Guard guard(*this);
    // Tested under the guard together with the push below. Stacking an index twice would hand one
    // block to two callers and could run the stack past its end.
    if (!(mpHandedOut[index / 32] & bit)) {
        reportForeignFree(this, block);  // a block that is free already: a double free
        return;
    }
    mpHandedOut[index / 32] &= ~bit;
    // The block freed last is the next one handed out.
    mpFreeStack[mEmptyPt++] = index;
    mUsedSize -= mBlockSize;
}

// Gives the fixed block size for any pointer, null included, not the size requested.
size_t JxBlockAllocator::getSize(void*) { return mBlockSize; }

// Extends the base list with the block geometry; mEmptyPt is both the number of free blocks and
// the stack position the next freed index goes to.
void JxBlockAllocator::registerProperties(JxPropertyList* list) {
    JxAllocator::registerProperties(list);
    list->addVariable(this, "mBlockSize", kJxPropU32, &mBlockSize, 1);
    list->addVariable(this, "mBlockNum", kJxPropU32, &mBlockNum, 1);
    list->addVariable(this, "mEmptyPt", kJxPropU32, &mEmptyPt, 1);
}
