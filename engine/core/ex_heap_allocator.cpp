/*
 * Manages one region as a row of extents, each led by a 48-byte header, with links stored as byte
 * offsets from mpBase. The main pool covers the region; createPool carves further pools out of one
 * main-pool block. selectPool decides where allocate and allocateTop take space, while free finds
 * the owning pool through the header's ids. A header sits in the address chain (previous, next)
 * and, through newer and older, in either the free list or the allocation chain. Nothing can be
 * allocated until initWithRegion has set mpBase, and methods ending in Locked expect the caller to
 * hold the Guard.
 */
#include "engine/core/ex_heap_allocator.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

JX_DEFINE_CLASS(JxExHeapAllocator, JxAllocator, 0);

// The header is a multiple of 16 bytes, so a header at a 16-aligned address has its data at one
// too. createPool relies on this for its entry areas.
static_assert(sizeof(JxExHeapAllocator::Header) == 48);
static_assert(offsetof(JxExHeapAllocator::Header, data) == 16);
static_assert(offsetof(JxExHeapAllocator::Header, state) == 24);
static_assert(offsetof(JxExHeapAllocator::Header, ids) == 28);
static_assert(offsetof(JxExHeapAllocator::Header, tag) == 32);
static_assert(offsetof(JxExHeapAllocator::Header, serial) == 40);
static_assert(sizeof(JxExHeapAllocator::Pool) == 20);

namespace {

using Header = JxExHeapAllocator::Header;
using Pool = JxExHeapAllocator::Pool;
using PoolSlot = JxExHeapAllocator::PoolSlot;
constexpr uint32_t kHeaderSize = sizeof(Header);
constexpr uint32_t kNull = JxExHeapAllocator::kNullRef;

// Takes any non-zero unit and needs value + unit - 1 to fit in 64 bits. roundUp(100, 16) is 115 /
// 16 * 16 = 112.
uint64_t roundUp(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// Rewrites the header at ref as a free area; previous and next belong to the address chain. The
// free-list links come out as kNull, so a caller with other free areas in the list restores them
// or calls insertFree afterwards. ids must not point into h, because the header is cleared before
// they are copied.
void setFreeArea(Header* h, uint32_t ref, uint32_t previous, uint32_t next, uint32_t size,
                 const uint16_t ids[2]) {
    *h = {};
    h->newer = h->older = kNull;
    h->previous = previous;
    h->next = next;
    h->data = ref + kHeaderSize;
    h->size = size;
    h->state = JxExHeapAllocator::kStateFree;
    h->ids[0] = ids[0];
    h->ids[1] = ids[1];
}

}  // namespace

JxExHeapAllocator::~JxExHeapAllocator() {
    if (mpBase) {
        // releasePoolLocked refuses while another pool is selected, so the main pool is selected
        // first.
        mCurrentPool = kMainPool;
        releaseAllPools();
    }
    if (mpRegion && mOwnsRegion) freeRegion(mType, mpRegion);
}

bool JxExHeapAllocator::initWithRegion(const char* name, uint32_t memoryType, uint32_t size,
                                       uint32_t flags, void* region, uint32_t poolCount) {
    // The old region goes back under the mType it was allocated with, so this comes before init
    // receives the new type.
    if (mpRegion && mOwnsRegion) freeRegion(mType, mpRegion);
    JxAllocator::init(name, memoryType, size, flags);
    mOwnsRegion = region ? 0 : 1;
    mpRegion = static_cast<uint8_t*>(region ? region : allocRegion(memoryType, size));
    mpBase = nullptr;
    mRegionSize = 0;
    mTotalSize = size;
    mMainPool = {kNull, kNull, kNull, 0, 0};
    mPoolTable = kNull;
    mPoolCount = 0;
    mCurrentPool = kMainPool;
    mCurrentEntry = 0;
    mGroupNo = 0;
    mSerial = 0;
    if (!mpRegion) return false;

    const auto start = reinterpret_cast<uintptr_t>(mpRegion);
    // Moves the base up to a 16-byte boundary and trims the end to a multiple of 16. With a start
    // 4 bytes past a boundary and size 1000, lead is 12 and managed is 988 rounded down to 976.
    const uintptr_t lead = ((start + 15) & ~uintptr_t{15}) - start;
    const uint64_t managed = size > lead ? (size - lead) & ~uint64_t{15} : 0;
    // On this return mpBase is still null, which makes later allocations return null.
    if (managed < 2 * kHeaderSize) return false;
    mpBase = mpRegion + lead;
    mRegionSize = static_cast<uint32_t>(managed);

    const uint16_t mainIds[2] = {kMainPool, 0};
    // One free area spans everything: with 976 managed bytes its data starts at offset 48 and its
    // size is 928.
    setFreeArea(hdr(0), 0, kNull, kNull, mRegionSize - kHeaderSize, mainIds);
    mMainPool.firstFree = mMainPool.lastFree = 0;

    // Pool indices have to stay below kMainPool, since findPool takes that value for the main pool
    // itself.
    if (poolCount > kMainPool) poolCount = kMainPool;
    if (poolCount) {
        // The table is an ordinary main-pool block and counts as used memory. If it does not fit,
        // the main pool is already in place but mPoolCount stays 0, so createPool returns -1.
        void* table = allocLow(&mMainPool, uint64_t{poolCount} * sizeof(PoolSlot), 16, 0, 0);
        if (!table) return false;
        mPoolTable = static_cast<uint32_t>(static_cast<uint8_t*>(table) - mpBase);
        mPoolCount = poolCount;
        auto* slots = static_cast<PoolSlot*>(table);
        for (uint32_t i = 0; i < poolCount; ++i) slots[i] = {kNull, 0};
    }
    return true;
}

// Returns null for an unused slot or a number out of range. findHeader depends on this, because it
// passes ids from memory that may not hold a header.
JxExHeapAllocator::Pool* JxExHeapAllocator::findPool(uint16_t index, uint16_t entry) {
    if (index == kMainPool) return entry == 0 ? &mMainPool : nullptr;
    if (index >= mPoolCount) return nullptr;
    const PoolSlot& slot = reinterpret_cast<PoolSlot*>(mpBase + mPoolTable)[index];
    if (slot.entries == kNull || entry >= slot.entryCount) return nullptr;
    return reinterpret_cast<Pool*>(mpBase + slot.entries) + entry;
}

JxExHeapAllocator::Pool* JxExHeapAllocator::currentPool() {
    return findPool(mCurrentPool, mCurrentEntry);
}

// Free-area list helpers. The list runs firstFree -> (newer) -> ... -> lastFree.
namespace {

// Carries a header's free-list neighbours across a rewrite; prev is the older link (lower
// address), next the newer one (higher address).
struct FreeLinks {
    uint32_t prev;
    uint32_t next;
};

}  // namespace

void JxExHeapAllocator::removeFree(Pool* pool, uint32_t ref) {
    const Header* h = hdr(ref);
    const uint32_t prev = h->older;
    const uint32_t next = h->newer;
    if (prev != kNull)
        hdr(prev)->newer = next;
    else
        pool->firstFree = next;
    if (next != kNull)
        hdr(next)->older = prev;
    else
        pool->lastFree = prev;
}

// Gives newRef the list position of oldRef without a search. The list stays in address order only
// if no other free area lies between the two.
void JxExHeapAllocator::replaceFree(Pool* pool, uint32_t oldRef, uint32_t newRef) {
    const FreeLinks links{hdr(oldRef)->older, hdr(oldRef)->newer};
    Header* h = hdr(newRef);
    h->older = links.prev;
    h->newer = links.next;
    if (links.prev != kNull)
        hdr(links.prev)->newer = newRef;
    else
        pool->firstFree = newRef;
    if (links.next != kNull)
        hdr(links.next)->older = newRef;
    else
        pool->lastFree = newRef;
}

// Walks up from the lowest free area to keep the list in address order, so the cost grows with the
// number of free areas below ref.
void JxExHeapAllocator::insertFree(Pool* pool, uint32_t ref) {
    uint32_t prev = kNull;
    uint32_t next = pool->firstFree;
    while (next != kNull && next < ref) {
        prev = next;
        next = hdr(next)->newer;
    }
    Header* h = hdr(ref);
    h->older = prev;
    h->newer = next;
    if (prev != kNull)
        hdr(prev)->newer = ref;
    else
        pool->firstFree = ref;
    if (next != kNull)
        hdr(next)->older = ref;
    else
        pool->lastFree = ref;
}

// Puts a block at the newest end of its pool's allocation chain and counts it. h->size has to be
// final here, since freeLocked later subtracts the header's size from the same counters.
void JxExHeapAllocator::takeBlock(Pool* pool, uint32_t ref, uint32_t tag, uint32_t extra) {
    Header* h = hdr(ref);
    h->tag[0] = tag;
    h->tag[1] = extra;
    h->serial = mSerial++;
    h->reserved = 0;
    h->newer = kNull;
    h->older = pool->newest;
    if (pool->newest != kNull) hdr(pool->newest)->newer = ref;
    pool->newest = ref;
    pool->used += h->size;
    if (pool->used > pool->peak) pool->peak = pool->used;
    // Other pools lie inside a main-pool block that was counted when they were created, so adding
    // their blocks would count the memory twice.
    if (pool == &mMainPool) addUsed(h->size);
}

// Uses the lowest free area that fits and places the block at its start. The alignment gap goes in
// front of the header, which keeps the header directly before the data. For an area at offset 148
// with data at 196, alignment 16 gives a gap of 12, so the block's header moves to 160 and its
// data to 208.
void* JxExHeapAllocator::allocLow(Pool* pool, uint64_t size, uint32_t alignment, uint32_t tag,
                                  uint32_t extra) {
    size = roundUp(size, 4);
    const auto base = reinterpret_cast<uintptr_t>(mpBase);
    uint32_t aRef = pool->firstFree;
    uint64_t gap = 0;
    for (; aRef != kNull; aRef = hdr(aRef)->newer) {
        const Header* a = hdr(aRef);
        const uint64_t dataAddr = base + a->data;
        gap = roundUp(dataAddr, alignment) - dataAddr;
        // The gap is compared first so that the unsigned subtraction cannot wrap.
        if (a->size >= gap && a->size - gap >= size) break;
    }
    if (aRef == kNull) return nullptr;

    // Copied because the block header written below can overlap the area's header; with gap 0 they
    // are the same bytes.
    const Header area = *hdr(aRef);
    const uint32_t bRef = aRef + static_cast<uint32_t>(gap);
    const uint64_t left = area.size - gap - size;
    uint32_t blockSize;
    uint32_t next;
    // A remainder above the threshold becomes a free area; a smaller one stays in the block, whose
    // size then exceeds the request. When an area of 976 bytes is split for 100 bytes with gap 0,
    // left is 876 and the rest starts at aRef + 148 with 876 - 48 = 828 bytes.
    if (left > kSplitThreshold) {
        const uint32_t rRef = bRef + kHeaderSize + static_cast<uint32_t>(size);
        replaceFree(pool, aRef, rRef);  // reads the area's links before its header is reused
        Header* rest = hdr(rRef);
        // setFreeArea clears the links that replaceFree has just written, so they are saved and
        // put back.
        const FreeLinks links{rest->older, rest->newer};
        setFreeArea(rest, rRef, bRef, area.next, static_cast<uint32_t>(left) - kHeaderSize,
                    area.ids);
        rest->older = links.prev;
        rest->newer = links.next;
        if (area.next != kNull) hdr(area.next)->previous = rRef;
        blockSize = static_cast<uint32_t>(size);
        next = rRef;
    } else {
        removeFree(pool, aRef);
        if (area.next != kNull) hdr(area.next)->previous = bRef;
        blockSize = static_cast<uint32_t>(area.size - gap);
        next = area.next;
    }
    if (area.previous != kNull) hdr(area.previous)->next = bRef;

    Header* b = hdr(bRef);
    *b = {};
    b->previous = area.previous;
    b->next = next;
    b->data = bRef + kHeaderSize;
    b->size = blockSize;
    // freeLocked subtracts the gap from the block's offset to find where the extent began. The gap
    // shares this word with flags and group, so it must fit kStateGapMask; here it is smaller than
    // the alignment, which allocate caps at kMaxAlignment.
    b->state = static_cast<uint32_t>(gap) | uint32_t{mGroupNo} << 16 | kStateBlock;
    b->ids[0] = area.ids[0];
    b->ids[1] = area.ids[1];
    takeBlock(pool, bRef, tag, extra);
    return mpBase + b->data;
}

// Searches from the highest free area down and places the block at the area's end, rounding the
// data address down. For an area at offset 0 with 976 bytes, a request of 100 at alignment 16
// gives 1024 - 100 = 924, rounded down to 912. The header goes to 864, and the block gets 112
// bytes because it keeps the tail.
void* JxExHeapAllocator::allocHigh(Pool* pool, uint64_t size, uint32_t alignment, uint32_t tag,
                                   uint32_t extra) {
    size = roundUp(size, 4);
    const auto base = reinterpret_cast<uintptr_t>(mpBase);
    uint32_t aRef = pool->lastFree;
    uint64_t dataAddr = 0;
    for (; aRef != kNull; aRef = hdr(aRef)->older) {
        const Header* a = hdr(aRef);
        if (a->size < size) continue;
        const uint64_t areaData = base + a->data;
        dataAddr = (areaData + a->size - size) & ~uint64_t{alignment - 1};
        // Rounding down can fall below the area's first data byte; the area is then too short for
        // this alignment.
        if (dataAddr >= areaData) break;
    }
    if (aRef == kNull) return nullptr;

    const Header area = *hdr(aRef);
    const uint32_t dataRef = static_cast<uint32_t>(dataAddr - base);
    const uint32_t bRef = dataRef - kHeaderSize;
    const uint32_t below = bRef - aRef;  // the area's header and free space under the block
    const uint32_t areaEnd = area.data + area.size;
    uint32_t gap = 0;
    uint32_t previous;
    // With enough room below, the area only shrinks and keeps its place in the free list.
    // Otherwise its old header and leftover space become the block's gap, so the extent still
    // begins at aRef.
    if (below > kSplitThreshold) {
        Header* a = hdr(aRef);
        a->size = bRef - a->data;
        a->next = bRef;
        previous = aRef;
    } else {
        removeFree(pool, aRef);
        gap = below;
        previous = area.previous;
        if (previous != kNull) hdr(previous)->next = bRef;
    }
    if (area.next != kNull) hdr(area.next)->previous = bRef;

    Header* b = hdr(bRef);
    *b = {};
    b->previous = previous;
    b->next = area.next;
    b->data = dataRef;
    b->size = areaEnd - dataRef;
    b->state = gap | uint32_t{mGroupNo} << 16 | kStateBlock;
    b->ids[0] = area.ids[0];
    b->ids[1] = area.ids[1];
    takeBlock(pool, bRef, tag, extra);
    return mpBase + dataRef;
}

void* JxExHeapAllocator::allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) {
    // Alignment 0 selects 4, and 1 and 2 are raised to 4, because offsets and sizes are kept in
    // multiples of 4.
    if (alignment == 0) alignment = 4;
    if (!std::has_single_bit(alignment) || alignment > kMaxAlignment) return nullptr;
    if (alignment < 4) alignment = 4;
    Guard guard(*this);
    Pool* pool = mpBase ? currentPool() : nullptr;
    // Bounding size here also protects roundUp, where a value near the top of the 64-bit range
    // would wrap to a small one.
    if (!pool || size > mRegionSize) return nullptr;
    return allocLow(pool, size, alignment, tag, extra);
}

// Follows the same argument rules as allocate but takes space from the high end, so in a fresh
// pool the two kinds of block grow towards each other.
void* JxExHeapAllocator::allocateTop(size_t size, uint32_t alignment, uint32_t tag,
                                     uint32_t extra) {
    if (alignment == 0) alignment = 4;
    if (!std::has_single_bit(alignment) || alignment > kMaxAlignment) return nullptr;
    if (alignment < 4) alignment = 4;
    Guard guard(*this);
    Pool* pool = mpBase ? currentPool() : nullptr;
    if (!pool || size > mRegionSize) return nullptr;
    return allocHigh(pool, size, alignment, tag, extra);
}

// Returns the header offset of a live block, or kNull if the pointer does not match one. The order
// of the tests matters: the range check keeps the header read inside the region, and newer is
// range-checked before it is followed.
uint32_t JxExHeapAllocator::findHeader(const void* block) {
    if (!mpBase || !block) return kNull;
    const auto addr = reinterpret_cast<uintptr_t>(block);
    const auto base = reinterpret_cast<uintptr_t>(mpBase);
    if (addr < base + kHeaderSize || addr >= base + mRegionSize || (addr - base) % 4) return kNull;
    const uint32_t off = static_cast<uint32_t>(addr - base);
    const uint32_t ref = off - kHeaderSize;
    const Header* h = hdr(ref);
    if ((h->state & (kStateBlock | kStateFree)) != kStateBlock || h->data != off) return kNull;
    if ((h->state & kStateGapMask) > ref || uint64_t{off} + h->size > mRegionSize) return kNull;
    Pool* pool = findPool(h->ids[0], h->ids[1]);
    if (!pool) return kNull;
    // A live block is in its pool's allocation chain.
    if (h->newer == kNull) return pool->newest == ref ? ref : kNull;
    if (h->newer > mRegionSize - kHeaderSize || h->newer % 4) return kNull;
    return hdr(h->newer)->older == ref ? ref : kNull;
}

void JxExHeapAllocator::free(void* block) {
    if (!block) return;
    Guard guard(*this);
    // findHeader only reads, so a rejected pointer is reported and the heap stays as it was.
    const uint32_t ref = findHeader(block);
    if (ref == kNull) {
        reportForeignFree(this, block);
        return;
    }
    freeLocked(ref);
}

// Takes a block out of the allocation chain and turns its extent, gap included, into free space
// merged with free neighbours. ref must be a live block. The pool comes from the header's ids, so
// the selected pool plays no part.
void JxExHeapAllocator::freeLocked(uint32_t ref) {
    const Header h = *hdr(ref);
    Pool* pool = findPool(h.ids[0], h.ids[1]);
    if (h.newer != kNull)
        hdr(h.newer)->older = h.older;
    else
        pool->newest = h.older;
    if (h.older != kNull) hdr(h.older)->newer = h.newer;
    pool->used -= h.size;
    if (pool == &mMainPool) subUsed(h.size);
    hdr(ref)->state = 0;  // a second free no longer finds a block here

    // For a block with its header at 160 and a gap of 12, start is 148, where the area began
    // before the allocation.
    const uint32_t start = ref - (h.state & kStateGapMask);
    uint32_t end = h.data + h.size;
    const uint32_t prev = h.previous;
    const uint32_t next = h.next;
    const bool nextFree = next != kNull && (hdr(next)->state & kStateFree);
    // The free area below keeps its header and list position and grows over the block. If the area
    // above is free too, it is swallowed as well and leaves the list.
    if (prev != kNull && (hdr(prev)->state & kStateFree)) {
        Header* p = hdr(prev);
        uint32_t after = next;
        if (nextFree) {
            const Header* n = hdr(next);
            end = n->data + n->size;
            after = n->next;
            removeFree(pool, next);
        }
        p->next = after;
        if (after != kNull) hdr(after)->previous = prev;
        p->size = end - p->data;
    } else if (nextFree) {
        // Only the area above is free. The merged area starts lower, but no other free area lies
        // between, so it can take over the list position without a search.
        const Header n = *hdr(next);
        replaceFree(pool, next, start);
        Header* s = hdr(start);
        const FreeLinks links{s->older, s->newer};
        setFreeArea(s, start, prev, n.next, n.data + n.size - (start + kHeaderSize), h.ids);
        s->older = links.prev;
        s->newer = links.next;
        if (prev != kNull) hdr(prev)->next = start;
        if (n.next != kNull) hdr(n.next)->previous = start;
    } else {
        // With no free neighbour the list position has to be searched for. insertFree runs last
        // because setFreeArea would clear its links.
        setFreeArea(hdr(start), start, prev, next, end - (start + kHeaderSize), h.ids);
        if (prev != kNull) hdr(prev)->next = start;
        if (next != kNull) hdr(next)->previous = start;
        insertFree(pool, start);
    }
}

// The result can exceed the requested size, through rounding or a tail that was not split off. A
// pointer without a live block gives 0.
size_t JxExHeapAllocator::getSize(void* block) {
    Guard guard(*this);
    const uint32_t ref = findHeader(block);
    return ref == kNull ? 0 : hdr(ref)->size;
}

uint16_t JxExHeapAllocator::getBlockGroup(const void* block) {
    Guard guard(*this);
    const uint32_t ref = findHeader(block);
    // The upper 16 bits hold mGroupNo as it was when the block was allocated.
    return ref == kNull ? 0 : static_cast<uint16_t>(hdr(ref)->state >> 16);
}

uint32_t JxExHeapAllocator::getBlockSerial(const void* block) {
    Guard guard(*this);
    const uint32_t ref = findHeader(block);
    // 0 is also the serial of the first block taken after initWithRegion.
    return ref == kNull ? 0 : hdr(ref)->serial;
}

uint32_t JxExHeapAllocator::getBlockTag(const void* block) {
    Guard guard(*this);
    const uint32_t ref = findHeader(block);
    return ref == kNull ? 0 : hdr(ref)->tag[0];
}

uint32_t JxExHeapAllocator::getBlockExtra(const void* block) {
    Guard guard(*this);
    const uint32_t ref = findHeader(block);
    return ref == kNull ? 0 : hdr(ref)->tag[1];
}

// Counts block sizes without headers and gaps; an unknown pool gives 0.
uint32_t JxExHeapAllocator::getPoolUsed(uint16_t index, uint16_t entry) {
    Guard guard(*this);
    const Pool* pool = mpBase ? findPool(index, entry) : nullptr;
    return pool ? pool->used : 0;
}

uint32_t JxExHeapAllocator::getPoolPeak(uint16_t index, uint16_t entry) {
    Guard guard(*this);
    const Pool* pool = mpBase ? findPool(index, entry) : nullptr;
    return pool ? pool->peak : 0;
}

// Pools

int JxExHeapAllocator::createPool(uint32_t entryCount, uint32_t entryBytes) {
    Guard guard(*this);
    // The cap on entryCount keeps entry numbers within the 16-bit ids.
    if (!mpBase || mPoolCount == 0 || entryCount == 0 || entryCount > kMainPool || entryBytes == 0)
        return -1;
    auto* slots = reinterpret_cast<PoolSlot*>(mpBase + mPoolTable);
    uint32_t index = 0;
    while (index < mPoolCount && slots[index].entries != kNull) ++index;
    if (index >= mPoolCount) return -1;

    // The records come first, then a header and an area for each entry. Three entries of 100 bytes
    // need 64 bytes of records and 3 * (48 + 112) bytes of areas, 544 in all, and entry 1 has its
    // header at first + 224.
    const uint64_t areaBytes = roundUp(entryBytes, 16);
    const uint64_t recordBytes = roundUp(uint64_t{entryCount} * sizeof(Pool), 16);
    const uint64_t total = recordBytes + entryCount * (kHeaderSize + areaBytes);
    // The sum is made in 64 bits, so a request too large for 32 bits fails here instead of
    // wrapping.
    if (total > mRegionSize) return -1;
    void* memory = allocLow(&mMainPool, total, 16, 0, 0);
    if (!memory) return -1;

    const uint32_t first = static_cast<uint32_t>(static_cast<uint8_t*>(memory) - mpBase);
    auto* records = static_cast<Pool*>(memory);
    for (uint32_t e = 0; e < entryCount; ++e) {
        const uint32_t aRef =
            first + static_cast<uint32_t>(recordBytes + e * (kHeaderSize + areaBytes));
        const uint16_t ids[2] = {static_cast<uint16_t>(index), static_cast<uint16_t>(e)};
        // With kNull on both sides of the address chain, a free inside one entry cannot merge with
        // the next entry or with main-pool space.
        setFreeArea(hdr(aRef), aRef, kNull, kNull, static_cast<uint32_t>(areaBytes), ids);
        records[e] = {kNull, aRef, aRef, 0, 0};
    }
    slots[index] = {first, entryCount};
    return static_cast<int>(index);
}

// The choice affects later allocations only. For the main pool the entry argument is ignored and
// the call succeeds even without a region.
bool JxExHeapAllocator::selectPool(uint16_t index, uint16_t entry) {
    Guard guard(*this);
    if (index == kMainPool) {
        mCurrentPool = kMainPool;
        mCurrentEntry = 0;
        return true;
    }
    if (!mpBase || !findPool(index, entry)) return false;
    mCurrentPool = index;
    mCurrentEntry = entry;
    return true;
}

bool JxExHeapAllocator::isPoolEmptyLocked(uint32_t index) {
    if (!mpBase || index >= mPoolCount) return false;
    const PoolSlot& slot = reinterpret_cast<PoolSlot*>(mpBase + mPoolTable)[index];
    // An unused slot does not count as empty, so releasePoolLocked handles that case before
    // asking.
    if (slot.entries == kNull) return false;
    const auto* records = reinterpret_cast<const Pool*>(mpBase + slot.entries);
    for (uint32_t e = 0; e < slot.entryCount; ++e)
        if (records[e].newest != kNull) return false;
    return true;
}

bool JxExHeapAllocator::isPoolEmpty(uint32_t index) {
    Guard guard(*this);
    return isPoolEmptyLocked(index);
}

// Gives back the single main-pool block that holds the pool's records and areas. Requiring the
// main pool to be selected keeps mCurrentPool from naming a slot that has been cleared. An unused
// slot counts as released.
bool JxExHeapAllocator::releasePoolLocked(uint32_t index) {
    if (mCurrentPool != kMainPool || !mpBase || index >= mPoolCount) return false;
    PoolSlot& slot = reinterpret_cast<PoolSlot*>(mpBase + mPoolTable)[index];
    if (slot.entries == kNull) return true;
    if (!isPoolEmptyLocked(index)) return false;
    // slot.entries is the offset of that block's data, so its header lies kHeaderSize before it.
    freeLocked(slot.entries - kHeaderSize);
    slot = {kNull, 0};
    return true;
}

bool JxExHeapAllocator::releasePool(uint32_t index) {
    Guard guard(*this);
    return releasePoolLocked(index);
}

bool JxExHeapAllocator::releaseAllPools() {
    Guard guard(*this);
    bool all = true;
    // The call stands left of && so that one failure does not keep the remaining pools from being
    // tried.
    for (uint32_t i = 0; i < mPoolCount; ++i) all = releasePoolLocked(i) && all;
    return all;
}

// Checks

bool JxExHeapAllocator::verifyPool(Pool* pool, uint16_t index, uint16_t entry,
                                   uint64_t* blockBytes) {
    auto fail = [&](const char* what, uint32_t ref) {
        std::fprintf(stderr, "ex-heap \"%s\" pool %u/%u: %s at offset %u\n", getName(), index,
                     entry, what, ref);
        return false;
    };
    // No more headers than this fit in the region, so a longer walk means the links loop.
    const uint32_t limit = mRegionSize / kHeaderSize + 1;
    // The pool record has no link to its lowest header, so the walk starts at one it does know and
    // follows previous down.
    uint32_t ref = pool->firstFree != kNull ? pool->firstFree : pool->newest;
    if (ref == kNull) return fail("pool without blocks or free areas", 0);
    for (uint32_t steps = 0; hdr(ref)->previous != kNull; ++steps) {
        if (steps > limit) return fail("address chain loops", ref);
        ref = hdr(ref)->previous;
    }
    std::vector<uint32_t> freeAreas;
    uint64_t bytes = 0;
    uint32_t blocks = 0;
    uint32_t prev = kNull;
    // pos is where the next extent has to begin, counted from its gap: a block at 160 with a gap
    // of 12 must follow an extent that ends at 148.
    uint64_t pos = ref - (hdr(ref)->state & kStateGapMask);
    if (index == kMainPool && pos != 0) return fail("main pool does not start the region", ref);
    for (uint32_t steps = 0; ref != kNull; ref = hdr(ref)->next, ++steps) {
        if (steps > limit || ref > mRegionSize - kHeaderSize || ref % 4)
            return fail("header out of place", ref);
        const Header* h = hdr(ref);
        if (h->previous != prev) return fail("broken previous link", ref);
        if (h->ids[0] != index || h->ids[1] != entry) return fail("ids of another pool", ref);
        const uint32_t kind = h->state & (kStateBlock | kStateFree);
        if (kind != kStateBlock && kind != kStateFree) return fail("neither block nor free", ref);
        const uint32_t gap = h->state & kStateGapMask;
        if (kind == kStateFree && gap) return fail("free area with a gap", ref);
        if (ref - gap != pos) return fail("extent does not follow the previous", ref);
        if (h->data != ref + kHeaderSize) return fail("data not after the header", ref);
        if (h->size % 4) return fail("size not a multiple of 4", ref);
        // freeLocked merges neighbours, so adjacent free areas mean that a merge was missed.
        if (kind == kStateFree && prev != kNull && (hdr(prev)->state & kStateFree))
            return fail("two free areas in a row", ref);
        pos = uint64_t{h->data} + h->size;
        if (pos > mRegionSize) return fail("extent past the region", ref);
        if (kind == kStateFree) {
            freeAreas.push_back(ref);
        } else {
            ++blocks;
            bytes += h->size;
        }
        prev = ref;
    }
    if (index == kMainPool && pos != mRegionSize) return fail("main pool ends early", 0);
    // Free-area list: exactly the free areas, in address order.
    size_t i = 0;
    uint32_t back = kNull;
    for (uint32_t f = pool->firstFree; f != kNull; f = hdr(f)->newer, ++i) {
        if (i >= freeAreas.size() || freeAreas[i] != f) return fail("free list differs", f);
        if (hdr(f)->older != back) return fail("broken free-list back link", f);
        back = f;
    }
    if (i != freeAreas.size() || pool->lastFree != back) return fail("free list incomplete", back);
    // Allocation chain: exactly the blocks.
    uint32_t chained = 0;
    uint64_t chainedBytes = 0;
    uint32_t newer = kNull;
    for (uint32_t b = pool->newest; b != kNull; b = hdr(b)->older) {
        // Counting against blocks also ends the walk if the chain loops.
        if (++chained > blocks) return fail("allocation chain too long", b);
        if (hdr(b)->newer != newer) return fail("broken allocation-chain link", b);
        if (!(hdr(b)->state & kStateBlock)) return fail("free area in the allocation chain", b);
        chainedBytes += hdr(b)->size;
        newer = b;
    }
    if (chained != blocks || chainedBytes != bytes) return fail("allocation chain incomplete", 0);
    if (pool->used != bytes || pool->peak < pool->used) return fail("pool counters wrong", 0);
    *blockBytes += bytes;
    return true;
}

bool JxExHeapAllocator::verify() {
    Guard guard(*this);
    if (!mpBase) return true;
    uint64_t mainBytes = 0;
    if (!verifyPool(&mMainPool, kMainPool, 0, &mainBytes)) return false;
    // mUsedSize covers main-pool blocks alone, so it is compared before the other pools are
    // visited.
    if (mainBytes != mUsedSize) {
        std::fprintf(stderr, "ex-heap \"%s\": used count differs from the blocks\n", getName());
        return false;
    }
    for (uint32_t p = 0; p < mPoolCount; ++p) {
        const PoolSlot& slot = reinterpret_cast<PoolSlot*>(mpBase + mPoolTable)[p];
        if (slot.entries == kNull) continue;
        for (uint32_t e = 0; e < slot.entryCount; ++e) {
            // This sum is not used further; verifyPool has already compared it with the entry's
            // own used counter.
            uint64_t bytes = 0;
            Pool* pool = findPool(static_cast<uint16_t>(p), static_cast<uint16_t>(e));
            if (!verifyPool(pool, static_cast<uint16_t>(p), static_cast<uint16_t>(e), &bytes))
                return false;
        }
    }
    return true;
}
