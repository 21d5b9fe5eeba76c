/*
 * Carves blocks out of one region in 16-byte granules, each with a header directly before its
 * data. Offsets link the headers in two ways: a neighbour chain in address order that tiles the
 * region, and a free list of the headers with unused space behind them, divided into size classes
 * by sentinels. An allocation places its header in the free space behind another header; a free
 * hands the block's space back to the previous header, which joins adjacent space without a
 * search. Until an init has set up a usable region, allocations return null.
 */
#include "engine/core/heap_allocator.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/core/property_list.h"
#include "engine/core/property_type.h"

JX_DEFINE_CLASS(JxHeapAllocator, JxAllocator, 0);

static_assert(sizeof(JxHeapAllocator::Header) == 32);
static_assert(offsetof(JxHeapAllocator::Header, usedGranules) == 16);
static_assert(offsetof(JxHeapAllocator::Header, gap) == 24);
static_assert(offsetof(JxHeapAllocator::Header, serial) == 28);

namespace {

constexpr uint32_t kHeaderSize = sizeof(JxHeapAllocator::Header);
constexpr uint32_t kLastSentinel = JxHeapAllocator::kSentinelRef + JxHeapAllocator::kClassCount;
// Offsets stay below the sentinel references.
constexpr uint32_t kMaxRegion = JxHeapAllocator::kSentinelRef & ~15u;

// Class c holds 2^c to 2^(c+1) - 1 granules, and class 16 everything from 65536 up: 5 granules
// have bit width 3 and fall into class 2. The count must not be 0, as the subtraction would wrap
// round.
uint32_t sizeClass(uint64_t granules) {
    if (granules >= 65536) return 16;
    return static_cast<uint32_t>(std::bit_width(granules)) - 1;
}

bool isSentinel(uint32_t ref) {
    return ref >= JxHeapAllocator::kSentinelRef;
}

}  // namespace

JxHeapAllocator::~JxHeapAllocator() {
    // Only a region that setup obtained itself is given back; one passed in stays with the caller.
    if (mpRegion && mOwnsRegion) freeRegion(mType, mpRegion);
}

void JxHeapAllocator::init(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags) {
    setup(name, memoryType, size, flags, nullptr);
}

void JxHeapAllocator::initWithRegion(const char* name, uint32_t memoryType, uint32_t size,
                                     void* region) {
    setup(name, memoryType, size, kJxAllocLockMultithread, region);
}

void JxHeapAllocator::setup(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
                            void* region) {
    // A repeated init gives back its own old region first. This has to come before the base init,
    // which receives the new memory type, so that the region is returned under the type it was
    // taken with.
    if (mpRegion && mOwnsRegion) freeRegion(mType, mpRegion);
    mpRegion = mpBase = nullptr;
    mRegionSize = 0;
    JxAllocator::init(name, memoryType, size, flags);
    mOwnsRegion = region ? 0 : 1;
    mpRegion = static_cast<uint8_t*>(region ? region : allocRegion(memoryType, size));
    mTotalSize = size;
    if (!mpRegion) return;

    auto start = reinterpret_cast<uintptr_t>(mpRegion);
    // Skips to the next 16-byte boundary and keeps whole granules only: 100 bytes at an address
    // ending in 8 have a lead of 8 and (100 - 8) rounded down to 80 managed bytes.
    uintptr_t lead = ((start + 15) & ~uintptr_t{15}) - start;
    uint64_t managed = size > lead ? (size - lead) & ~uint64_t{15} : 0;
    if (managed > kMaxRegion) managed = kMaxRegion;
    if (managed < 2 * kHeaderSize) return;  // too small to hold a header and a block
    mpBase = mpRegion + lead;
    mRegionSize = static_cast<uint32_t>(managed);

    // Chains the sentinels in class order, so that a search running off the end of one class goes
    // straight on into the next larger one.
    for (uint32_t i = 0; i < kSentinelCount; ++i) {
        mSentinels[i] = {};
        mSentinels[i].prevNeighbour = mSentinels[i].nextNeighbour = kNullRef;
        mSentinels[i].prevFree = i ? kSentinelRef + i - 1 : kNullRef;
        mSentinels[i].nextFree = i + 1 < kSentinelCount ? kSentinelRef + i + 1 : kNullRef;
    }
    Header* first = node(0);
    *first = {};
    first->prevNeighbour = first->nextNeighbour = kNullRef;
    // The header at offset 0 has no block: it uses only its own two granules and owns all the rest
    // as free space. It is never freed, so every block has a previous neighbour to merge into.
    first->usedGranules = 2;
    first->freeGranules = (mRegionSize - kHeaderSize) / kGranule;
    // The region header starts out at the end of the list, between sentinels 16 and 17.
    first->prevFree = kSentinelRef + 16;
    first->nextFree = kSentinelRef + 17;
    mSentinels[16].nextFree = 0;
    mSentinels[17].prevFree = 0;
}

JxHeapAllocator::Header* JxHeapAllocator::node(uint32_t ref) {
    // Sentinel references lie above every offset, so one kind of reference names both region
    // headers and sentinels, and the list code needs no special case at the ends of a class.
    if (isSentinel(ref)) return &mSentinels[ref - kSentinelRef];
    return reinterpret_cast<Header*>(mpBase + ref);
}

const JxHeapAllocator::Header* JxHeapAllocator::node(uint32_t ref) const {
    if (isSentinel(ref)) return &mSentinels[ref - kSentinelRef];
    return reinterpret_cast<const Header*>(mpBase + ref);
}

// The header must be in the free list. There the sentinels guarantee a node on both sides, while
// an unlisted header has null links that lead to no node.
void JxHeapAllocator::unlinkFree(uint32_t ref) {
    Header* h = node(ref);
    node(h->prevFree)->nextFree = h->nextFree;
    node(h->nextFree)->prevFree = h->prevFree;
    h->prevFree = h->nextFree = kNullRef;
}

// Inserts the header before the next class's sentinel, that is at the end of its own class, or
// from class 5 up before the first entry with a higher offset. Its free granules must be set and
// not 0, since they choose the class.
void JxHeapAllocator::fileFree(uint32_t ref) {
    Header* h = node(ref);
    uint32_t c = sizeClass(h->freeGranules);
    uint32_t before = kSentinelRef + c + 1;
    if (c >= 5) {
        // Ascending address order within the class.
        for (uint32_t r = mSentinels[c].nextFree; !isSentinel(r); r = node(r)->nextFree) {
            if (r > ref) {
                before = r;
                break;
            }
        }
    }
    Header* next = node(before);
    h->prevFree = next->prevFree;
    h->nextFree = before;
    // Until the last statement next->prevFree still names the old predecessor, so the
    // predecessor's link has to be changed first.
    node(next->prevFree)->nextFree = ref;
    next->prevFree = ref;
}

void* JxHeapAllocator::allocate(size_t size, uint32_t alignment, uint32_t, uint32_t) {
    if (alignment == 0) alignment = kGranule;
    if (!std::has_single_bit(alignment) || alignment > kMaxAlignment) return nullptr;
    if (size > mRegionSize) return nullptr;  // also keeps the granule arithmetic in range
    // 47 is the 32-byte header plus 15 for rounding up to whole granules; the added alignment
    // covers the padding wherever the extent begins. 100 bytes at alignment 16 give 163 / 16 = 10
    // granules.
    const uint64_t b = (size + alignment + 47) / kGranule;
    const uint32_t c = sizeClass(b);

    uint8_t* data = nullptr;
    {
        Guard guard(*this);
        if (!mpBase) return nullptr;
        // First fit: the search starts in the class of b, where entries may still be smaller than
        // b, and runs on through the larger classes. This also finds a header filed above its
        // class, such as the region header at the start.
        uint32_t fRef = mSentinels[c].nextFree;
        while (fRef != kLastSentinel && (isSentinel(fRef) || node(fRef)->freeGranules < b))
            fRef = node(fRef)->nextFree;
        if (fRef == kLastSentinel) return nullptr;

        Header* f = node(fRef);
        // Alignment padding lies before a header and belongs to its extent, so the extent starts
        // at fRef - gap. Its free space begins after the used granules.
        const uint32_t extentEnd = fRef - f->gap + f->usedGranules * kGranule;
        const uintptr_t dataAddr =
            (reinterpret_cast<uintptr_t>(mpBase) + extentEnd + kHeaderSize + alignment - 1) &
            ~static_cast<uintptr_t>(alignment - 1);
        // Aligns the data rather than the header and puts the header right before it. With the
        // base on a 32-byte boundary, extentEnd 48 and alignment 32, the data lands at 96, the
        // header at 64 and the gap is 16.
        const uint32_t hRef =
            static_cast<uint32_t>(dataAddr - reinterpret_cast<uintptr_t>(mpBase)) - kHeaderSize;

        Header* h = node(hRef);
        h->prevNeighbour = fRef;
        h->nextNeighbour = f->nextNeighbour;
        if (f->nextNeighbour != kNullRef) node(f->nextNeighbour)->prevNeighbour = hRef;
        f->nextNeighbour = hRef;
        h->prevFree = h->nextFree = kNullRef;
        h->usedGranules = static_cast<uint32_t>(b);
        h->freeGranules = f->freeGranules - static_cast<uint32_t>(b);
        h->gap = static_cast<uint16_t>(hRef - extentEnd);
        h->slack = static_cast<uint16_t>(b * kGranule - size);
        h->serial = 0;

        // All of f's free space moves to the new block, so f leaves the list, and whatever remains
        // is filed under the new header.
        f->freeGranules = 0;
        unlinkFree(fRef);
        if (h->freeGranules) fileFree(hRef);
        addUsed(static_cast<uint32_t>(b * kGranule));
        data = reinterpret_cast<uint8_t*>(dataAddr);
    }
    // The block is already out of the free space, so it can be filled after the lock is released.
    if (mAttr & kJxAllocZeroFill) std::memset(data, 0, size);
    return data;
}

uint32_t JxHeapAllocator::findHeader(const void* block) const {
    if (!mpBase || !block) return kNullRef;
    auto addr = reinterpret_cast<uintptr_t>(block);
    auto base = reinterpret_cast<uintptr_t>(mpBase);
    // The lowest data address is 64 bytes in, behind the region header and the block's own header.
    if (addr < base + 2 * kHeaderSize || addr >= base + mRegionSize || (addr - base) % kGranule)
        return kNullRef;
    uint32_t hRef = static_cast<uint32_t>(addr - base) - kHeaderSize;
    // Even size 0 at alignment 1 takes (0 + 1 + 47) / 16 = 3 granules, so fewer means no live
    // block. A previous neighbour that is lower and on a granule keeps the next read within the
    // region.
    const Header* h = node(hRef);
    // A live block is its previous neighbour's next neighbour.
    if (h->usedGranules < 3 || h->prevNeighbour >= hRef || h->prevNeighbour % kGranule)
        return kNullRef;
    if (node(h->prevNeighbour)->nextNeighbour != hRef) return kNullRef;
    return hRef;
}

void JxHeapAllocator::free(void* block) {
    if (!block) return;
    Guard guard(*this);
    const uint32_t hRef = findHeader(block);
    if (hRef == kNullRef) {
        reportForeignFree(this, block);
        return;
    }
    Header* h = node(hRef);
    const uint32_t pRef = h->prevNeighbour;
    Header* p = node(pRef);
    subUsed(h->usedGranules * kGranule);
    // Noted before the addition below, since afterwards the count no longer tells whether p was in
    // the free list.
    const bool pWasFree = p->freeGranules != 0;
    // Header, data and trailing free space all go to p: with 4 free in p and a block of 10 used
    // and 6 free, p ends up with 20.
    p->freeGranules += h->usedGranules + h->freeGranules;
    p->nextNeighbour = h->nextNeighbour;
    if (h->nextNeighbour != kNullRef) node(h->nextNeighbour)->prevNeighbour = pRef;
    if (h->freeGranules) unlinkFree(hRef);
    // p is taken out and filed again because its grown free space may belong to a higher class.
    if (pWasFree) unlinkFree(pRef);
    fileFree(pRef);
    // A second free of the same pointer no longer finds a live header.
    h->usedGranules = 0;
    h->prevNeighbour = kNullRef;
}

size_t JxHeapAllocator::getSize(void* block) {
    Guard guard(*this);
    const uint32_t hRef = findHeader(block);
    if (hRef == kNullRef) return 0;
    const Header* h = node(hRef);
    // Slack is everything in the extent beyond the requested size, so this returns the size asked
    // for: 10 * 16 - 60 = 100.
    return static_cast<size_t>(h->usedGranules) * kGranule - h->slack;
}

uint32_t JxHeapAllocator::getRegionFreeGranules() const {
    // Counts only the free space directly behind the region header, not the sum over the whole
    // heap.
    return mpBase ? node(0)->freeGranules : 0;
}

uint32_t JxHeapAllocator::getCalledNo() const {
    return mpBase ? node(0)->serial : 0;
}

namespace {

uint32_t readCalledNo(void* owner) {
    return static_cast<JxHeapAllocator*>(owner)->getCalledNo();
}
// Serves as the setter of CalledNo, so that writing the property changes nothing.
void ignoreWrite(void*, uint32_t) {}

}  // namespace

void JxHeapAllocator::registerProperties(JxPropertyList* list) {
    JxAllocator::registerProperties(list);
    list->addVariable(this, "mRealSize", kJxPropU32, &mRealSize, 1);
    list->addVariable(this, "mBreakNo", kJxPropU32, &mBreakNo, 0);
    list->addAccessor(this, "CalledNo", kJxPropU32, readCalledNo, ignoreWrite, 1);
}

// Walks both structures and prints the first mismatch. It takes no Guard, so no other thread may
// change the heap meanwhile.
bool JxHeapAllocator::verify() const {
    auto fail = [this](const char* what, uint32_t ref) {
        std::fprintf(stderr, "heap \"%s\": %s at offset %u\n", getName(), what, ref);
        return false;
    };
    if (!mpBase) return true;
    // Neighbour chain: extents and free space tile the region.
    uint64_t usedBytes = 0;
    uint32_t freeHeaders = 0;
    uint32_t prev = kNullRef;
    uint32_t expectedStart = 0;
    // Headers and sentinels cannot outnumber this, so a longer walk means a loop and is stopped.
    const uint32_t limit = mRegionSize / kGranule + kSentinelCount;
    uint32_t steps = 0;
    for (uint32_t ref = 0; ref != kNullRef; ref = node(ref)->nextNeighbour) {
        if (ref >= mRegionSize || ref % kGranule || ++steps > limit)
            return fail("header out of place", ref);
        const Header* h = node(ref);
        if (h->prevNeighbour != prev) return fail("broken previous-neighbour link", ref);
        if (ref - h->gap != expectedStart) return fail("extent does not follow the previous", ref);
        if (h->usedGranules < 2) return fail("extent too small", ref);
        // Computed in 64 bits, so that damaged counts cannot wrap round and pass the check against
        // the region size.
        uint64_t end = uint64_t{expectedStart} + (uint64_t{h->usedGranules} + h->freeGranules) * 16;
        if (end > mRegionSize) return fail("extent past the region", ref);
        // The region header's own granules are left out, as they were never added to the used
        // count.
        if (ref != 0) usedBytes += uint64_t{h->usedGranules} * kGranule;
        if (h->freeGranules) ++freeHeaders;
        expectedStart = static_cast<uint32_t>(end);
        prev = ref;
    }
    if (usedBytes != mUsedSize) return fail("used count differs from the blocks", 0);
    // Free list: sentinels in order, every entry with free granules, filed no higher than its
    // class, ascending addresses within classes 5-16.
    uint32_t listClass = 0;
    uint32_t listed = 0;
    uint32_t lastInClass = 0;
    bool anyInClass = false;
    uint32_t back = kSentinelRef;
    steps = 0;
    for (uint32_t ref = mSentinels[0].nextFree; ref != kLastSentinel;) {
        if ((!isSentinel(ref) && (ref >= mRegionSize || ref % kGranule)) || ++steps > limit)
            return fail("free list leaves the region or loops", ref);
        const Header* h = node(ref);
        if (h->prevFree != back) return fail("broken free-list back link", ref);
        if (isSentinel(ref)) {
            if (ref != kSentinelRef + listClass + 1) return fail("sentinel out of order", ref);
            ++listClass;
            anyInClass = false;
        } else {
            if (!h->freeGranules) return fail("listed header without free granules", ref);
            // Filed too high, a header is still found by the upward search; filed too low, it
            // would be missed by requests that start in its true class.
            if (sizeClass(h->freeGranules) > listClass) return fail("filed too low", ref);
            if (listClass >= 5 && anyInClass && ref <= lastInClass)
                return fail("class not in address order", ref);
            lastInClass = ref;
            anyInClass = true;
            ++listed;
        }
        back = ref;
        ref = h->nextFree;
    }
    // Both walks count headers with free space, so a difference means that one is missing from a
    // structure.
    if (listed != freeHeaders) return fail("free list and chain disagree", listed);
    return true;
}
