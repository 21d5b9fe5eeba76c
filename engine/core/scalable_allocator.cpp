/*
 * Carves one region into chunks and the chunks into blocks, each behind a 48-byte header, and
 * serves them through several managers with their own locks and lists. An allocation looks in the
 * calling thread's cache, then in a manager's free list, then takes a chunk from the region's
 * size-ordered list. A free parks the block in the cache or merges it with its free neighbours,
 * and a chunk left without live blocks returns to the region. Parked blocks still count as in use
 * for their manager, so the caches are flushed where exact lists matter. Locks nest in the order
 * caches list, cache, manager, region.
 */
#include "engine/core/scalable_allocator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// Header of a chunk or a block: 48 bytes of 32-bit words. Links are region references.
struct JxScalableAllocator::Header {
    uint32_t chunk;      // owning chunk of a block; 0 for a chunk
    uint32_t liveCount;  // blocks in use, for a chunk held by a manager
    uint32_t listNext;   // towards the tail end of the list the header is in
    uint32_t listPrev;   // towards the head end
    uint32_t nextNbr;    // following header in memory within the chunk (blocks) or region
    uint32_t prevNbr;    // preceding header in memory
    // A block in use of 11 granules has the word 0x10000017: kind 1 in bits 28-29, 11 shifted left
    // by one, and the in-use bit. The setters below change their own bits and keep the others, so
    // a copied header needs just its differing fields rewritten.
    uint32_t sizeWord;   // bit 0 in use, bits 1-27 granules, bits 28-29 kind, 30-31 carried
    uint32_t owner;      // bits 0-4 manager number, bits 24-29 allocator list slot
    uint32_t requested;  // bytes asked for (blocks)
    // With alignment 16 the block's address follows the header directly, so the back-link falls in
    // spare[2]. A larger alignment may move it into the padding behind the header. spare[0]
    // carries the parked mark.
    uint32_t spare[3];   // the last one may hold the back-link of the block's address
};

static_assert(sizeof(JxScalableAllocator::Header) == 48);
static_assert(offsetof(JxScalableAllocator::Header, chunk) == 0);
static_assert(offsetof(JxScalableAllocator::Header, liveCount) == 4);
static_assert(offsetof(JxScalableAllocator::Header, listNext) == 8);
static_assert(offsetof(JxScalableAllocator::Header, listPrev) == 12);
static_assert(offsetof(JxScalableAllocator::Header, nextNbr) == 16);
static_assert(offsetof(JxScalableAllocator::Header, prevNbr) == 20);
static_assert(offsetof(JxScalableAllocator::Header, sizeWord) == 24);
static_assert(offsetof(JxScalableAllocator::Header, owner) == 28);
static_assert(offsetof(JxScalableAllocator::Header, requested) == 32);

JX_DEFINE_CLASS(JxScalableAllocator, JxAllocator, 0);

namespace {

using Header = JxScalableAllocator::Header;

constexpr uint32_t kHeaderBytes = 48;
constexpr uint32_t kInUse = 1;
constexpr uint32_t kSizeShift = 1;
constexpr uint32_t kSizeMask = 0x7ffffff;  // 27 bits
constexpr uint32_t kKindShift = 28;
constexpr uint32_t kKindMask = 3;
constexpr uint32_t kManagerMask = 0x1f;
constexpr uint32_t kSlotShift = 24;
constexpr uint32_t kSlotMask = 0x3f;

// Kinds of the size word.
constexpr uint32_t kKindTail = 0;   // free block reaching the end of its chunk
constexpr uint32_t kKindBlock = 1;  // free region chunk, or a block inside a manager's chunk
constexpr uint32_t kKindHeld = 2;   // chunk held by a manager

// Chunk sizes are rounded up to a multiple of one of these, counted in granules: index 6 stands
// for 4096 granules, or 64 KB, and index 0 leaves the size as it is.
constexpr uint32_t kGranularities[9] = {1, 256, 512, 1024, 2048, 3072, 4096, 6144, 8192};

uint32_t sizeOf(const Header* h) {
    return (h->sizeWord >> kSizeShift) & kSizeMask;
}
uint32_t kindOf(const Header* h) {
    return (h->sizeWord >> kKindShift) & kKindMask;
}
bool inUse(const Header* h) {
    return (h->sizeWord & kInUse) != 0;
}
uint32_t managerOf(const Header* h) {
    return h->owner & kManagerMask;
}
uint32_t slotOf(const Header* h) {
    return (h->owner >> kSlotShift) & kSlotMask;
}

void setSize(Header* h, uint32_t granules) {
    h->sizeWord =
        (h->sizeWord & ~(kSizeMask << kSizeShift)) | ((granules & kSizeMask) << kSizeShift);
}
void setKind(Header* h, uint32_t kind) {
    h->sizeWord = (h->sizeWord & ~(kKindMask << kKindShift)) | ((kind & kKindMask) << kKindShift);
}
void setInUse(Header* h, bool used) {
    h->sizeWord = used ? (h->sizeWord | kInUse) : (h->sizeWord & ~kInUse);
}
void setManager(Header* h, uint32_t number) {
    h->owner = (h->owner & ~kManagerMask) | (number & kManagerMask);
}
uint32_t slotBits(uint32_t slot) {
    return (slot & kSlotMask) << kSlotShift;
}

Header* offsetHeader(Header* h, uint32_t granules) {
    return reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(h) +
                                     static_cast<size_t>(granules) * JxScalableAllocator::kGranule);
}

// Manager locks spin briefly (watching the lock word) before sleeping: the sections they guard
// are short. True when another thread held the lock.
bool lockManager(os::ShortLock& lock) {
    // A failed first try is the sign of contention that callers use to decide whether the thread
    // should get a cache of its own.
    if (lock.tryLock()) return false;
    lock.lock();
    return true;
}

// Bytes a block needs for `size` at `alignment` (raised to 16 in place); 0 when the request is
// bad or larger than the region can describe.
uint64_t blockNeed(size_t size, uint32_t& alignment, uint32_t backLink, uint32_t regionGranules) {
    constexpr uint32_t kGranule = JxScalableAllocator::kGranule;
    if (alignment < kGranule) alignment = kGranule;
    if ((alignment & (alignment - 1)) != 0) return 0;
    // Bounding both values first keeps absurd requests out of the sum below.
    if (size > JxScalableAllocator::kMaxRegionSize ||
        alignment > JxScalableAllocator::kMaxRegionSize)
        return 0;
    // The chunk request for the block (need / 16 + 6 granules) must fit the size word.
    uint64_t need = (static_cast<uint64_t>(size) + backLink + 2 * uint64_t(alignment) - 1) &
                    ~uint64_t(alignment - 1);
    // A request of 100 bytes at alignment 16 with a 4-byte back-link needs (100 + 4 + 32 - 1)
    // rounded down to 128 bytes, which makes a block of 8 + 3 = 11 granules. The doubled alignment
    // leaves room to move the address up to its boundary. A size of 0 still needs 32 bytes, so it
    // yields a real block.
    if (need / kGranule + 2 * JxScalableAllocator::kHeaderGranules > regionGranules) return 0;
    return need;
}

// Thread caches: bins of parked blocks by granules, exact below 16, then eight per power of two.
constexpr uint32_t kCacheBins = 97;
constexpr uint32_t kCacheBinDepth = 32;
constexpr uint32_t kMaxCachedGranules = 16383;  // bins up to 95; 96 is only looked into
constexpr uint32_t kMaxCacheBytes = 4u << 20;
constexpr uint32_t kMaxCachedHeaps = 16;     // caches a thread keeps, one per heap
constexpr uint32_t kParked = 0x4b524150;     // in a parked block's first spare word
constexpr int64_t kSettleBytes = 256 << 10;  // a cache's count settles beyond this much

// Bins from 16 up are 2^(e-3) granules wide, e being the top bit's position. 100 granules give e =
// 6 and 16 + 2 * 8 + 4 = bin 36, which covers 96 to 103; 16383 gives bin 95. Sizes within a bin
// differ, so a block from the request's own bin must still be compared, while one from the next
// bin is larger for certain.
uint32_t cacheBinOf(uint32_t granules) {
    if (granules < 16) return granules;
    uint32_t e = 31 - static_cast<uint32_t>(__builtin_clz(granules));
    return 16 + (e - 4) * 8 + ((granules >> (e - 3)) & 7);
}

// The index counts from 0, unlike the list and neighbour references, which count from 1 to keep 0
// for none.
Header* parkedHeader(uint8_t* region, uint32_t index) {
    return reinterpret_cast<Header*>(region + size_t(index) * JxScalableAllocator::kGranule);
}

// Threads can reach the same header while holding different cache locks, so the mark is read and
// changed atomically.
std::atomic_ref<uint32_t> parkWord(Header* h) {
    return std::atomic_ref<uint32_t>(h->spare[0]);
}

}  // namespace

// A cache is shared by its thread and the heap, each holding one reference; whichever lets go last
// deletes it. The bins, counts and byte totals change under the lock, since the heap may drain the
// cache from another thread. The 64-byte alignment keeps two caches from sharing a line of that
// size.
struct alignas(64) JxScalableAllocator::ThreadCache {
    struct Entry {
        uint32_t index;  // granule index of the block's header in the region
        uint32_t granules;
    };
    os::ShortLock lock;
    std::atomic<JxScalableAllocator*> heap{nullptr};  // null once the heap let go of it
    std::atomic<uint32_t> refs{2};                    // the thread's and the heap's
    bool threadGone = false;                          // under the lock
    ThreadCache* next = nullptr;                      // the heap's list, under its caches lock
    uint32_t blocks = 0;
    uint32_t bytes = 0;
    int64_t usedDelta = 0;  // used bytes not yet in the heap's counter
    // Kept beside usedDelta so that the peak counter does not miss a rise that was followed by
    // frees. Taking 96 KB and then parking 64 KB leaves usedDelta at 32 KB and deltaHigh at 96 KB.
    int64_t deltaHigh = 0;  // highest usedDelta since the last settling
    uint8_t counts[kCacheBins] = {};
    Entry bins[kCacheBins][kCacheBinDepth];
};

// The calling thread's caches, one per heap it caches for; drained when the thread ends.
struct JxScalableAllocator::ThreadCacheSlots {
    struct Slot {
        const JxScalableAllocator* heap;
        ThreadCache* cache;
    };
    Slot slots[kMaxCachedHeaps];
    uint32_t count = 0;
    bool ended = false;  // the thread is ending: no new caches

    // Draining and setting threadGone happen under one hold of the lock, so a sweep that sees the
    // flag knows the bins are empty. The heap pointer is read under the same lock under which the
    // heap clears it, so the region stays in place during the drain. The reference is dropped
    // after unlocking, because that may delete the lock itself.
    ~ThreadCacheSlots() {
        for (uint32_t i = 0; i < count; ++i) {
            ThreadCache* c = slots[i].cache;
            {
                std::lock_guard<os::ShortLock> lock(c->lock);
                if (JxScalableAllocator* heap = c->heap.load(std::memory_order_acquire))
                    heap->drainCache(*c);
                c->threadGone = true;
            }
            releaseCacheRef(c);
        }
        count = 0;
        ended = true;
    }
};

// ---------------------------------------------------------------------------------------------
// References and lists

Header* JxScalableAllocator::at(uint32_t ref) const {
    // A reference is the granule index plus one: a header at the region's start has reference 1,
    // and one 176 bytes in has 12. Keeping 32-bit references instead of pointers holds the
    // header's size at 48 bytes on 64-bit platforms.
    return ref ? reinterpret_cast<Header*>(mpRegion + static_cast<size_t>(ref - 1) * kGranule)
               : nullptr;
}

uint32_t JxScalableAllocator::refOf(const Header* h) const {
    return h ? static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(h) - mpRegion) / kGranule) +
                   1
             : 0;
}

Header* JxScalableAllocator::nextNeighbour(const Header* h) const {
    return at(h->nextNbr);
}
Header* JxScalableAllocator::prevNeighbour(const Header* h) const {
    return at(h->prevNbr);
}
Header* JxScalableAllocator::chunkOf(const Header* h) const {
    return at(h->chunk);
}

// The size word must be final before a header enters a list, because the list's granule total is
// taken from it here and given back from it in unlink.
void JxScalableAllocator::pushHead(ListHead& list, Header* h) {
    h->listPrev = 0;
    h->listNext = refOf(list.head);
    if (list.head)
        list.head->listPrev = refOf(h);
    else
        list.tail = h;
    list.head = h;
    ++list.count;
    list.granules += sizeOf(h);
    // This is an upper bound, not the exact maximum: unlink leaves it alone, and carve lowers it
    // after walking the whole list without a fit.
    list.largestBound = std::max(list.largestBound, sizeOf(h));
}

void JxScalableAllocator::pushTail(ListHead& list, Header* h) {
    h->listNext = 0;
    h->listPrev = refOf(list.tail);
    if (list.tail)
        list.tail->listNext = refOf(h);
    else
        list.head = h;
    list.tail = h;
    ++list.count;
    list.granules += sizeOf(h);
    list.largestBound = std::max(list.largestBound, sizeOf(h));
}

void JxScalableAllocator::insertAfter(ListHead& list, Header* after, Header* h) {
    Header* next = at(after->listNext);
    if (!next) {
        pushTail(list, h);
        return;
    }
    h->listPrev = refOf(after);
    h->listNext = refOf(next);
    after->listNext = refOf(h);
    next->listPrev = refOf(h);
    ++list.count;
    list.granules += sizeOf(h);
    list.largestBound = std::max(list.largestBound, sizeOf(h));
}

// Call this before changing the header's size, or the granule total drifts. The links are cleared,
// so the header can go straight into another list.
void JxScalableAllocator::unlink(ListHead& list, Header* h) {
    Header* prev = at(h->listPrev);
    Header* next = at(h->listNext);
    if (prev)
        prev->listNext = h->listNext;
    else
        list.head = next;
    if (next)
        next->listPrev = h->listPrev;
    else
        list.tail = prev;
    h->listNext = h->listPrev = 0;
    --list.count;
    list.granules -= sizeOf(h);
}

// Keeps the chunk list in descending order from head to tail, which lets takeChunk find the best
// fit from the tail and the largest chunk at the head. Inserting 60 into 100, 50, 20 walks past 20
// and 50 and lands behind 100. Callers hold the region lock.
void JxScalableAllocator::insertChunkBySize(Header* chunk) {
    ListHead& list = mChunks;
    uint32_t size = sizeOf(chunk);
    if (!list.head || size >= sizeOf(list.head)) {
        pushHead(list, chunk);
        return;
    }
    if (sizeOf(list.tail) >= size) {
        pushTail(list, chunk);
        return;
    }
    for (Header* e = list.tail; e; e = at(e->listPrev)) {
        if (sizeOf(e) >= size) {
            insertAfter(list, e, chunk);
            return;
        }
    }
    pushHead(list, chunk);  // not reached: the head is larger
}

// ---------------------------------------------------------------------------------------------
// Construction and set-up

JxScalableAllocator::JxScalableAllocator() = default;

JxScalableAllocator::~JxScalableAllocator() {
    releaseRegion();
}

// The caches are detached first, so that no thread parks into or takes from a region about to go.
// A caller's own region is left to the caller, and clearing the ownership flag makes a second call
// harmless.
void JxScalableAllocator::releaseRegion() {
    detachThreadCaches();
    if (mpRegion && mOwnsRegionMemory) freeRegion(mType, mpRegion);
    mpRegion = mpRegionEnd = nullptr;
    mOwnsRegionMemory = 0;
}

void JxScalableAllocator::init(const char* name, uint32_t memoryType, uint32_t size,
                               uint32_t flags) {
    // Granularity index 6 gives chunks in multiples of 64 KB, and the full number of managers is
    // used.
    setup(name, memoryType, size, flags, 6, kMaxManagers, nullptr);
}

void JxScalableAllocator::initWithRegion(const char* name, void* region, uint32_t size,
                                         uint32_t flags, uint32_t granularityIndex,
                                         uint32_t managerCount) {
    setup(name, 0, size, flags, granularityIndex, managerCount, region);
}

void JxScalableAllocator::initManagers(const char* name, uint32_t memoryType, uint32_t size,
                                       uint32_t flags, uint32_t granularityIndex,
                                       uint32_t managerCount) {
    setup(name, memoryType, size, flags, granularityIndex, managerCount, nullptr);
}

void JxScalableAllocator::setup(const char* name, uint32_t memoryType, uint32_t size,
                                uint32_t flags, uint32_t granularityIndex, uint32_t managerCount,
                                void* region) {
    JxAllocator::init(name, memoryType, size, flags);
    releaseRegion();
    mOwnsRegion = 0;
    mRegionSize = mRegionGranules = mRegionGranules2 = 0;
    mChunks = ListHead();
    // A manager count outside the range is brought to its nearest end, and an unknown granularity
    // index falls back to 6.
    mManagerCount =
        managerCount < 1 ? 1 : (managerCount > kMaxManagers ? kMaxManagers : managerCount);
    mGranularityIndex = granularityIndex > 8 ? 6 : granularityIndex;
    mGranularity = kGranularities[mGranularityIndex];
    // This sets just the room reserved for the link in front of a block; the link itself is
    // written as 4 bytes either way.
    mBackLinkSize = (flags & kJxAllocWideBackLink) ? 8 : 4;
    // All managers are prepared, also those beyond mManagerCount, because verify locks all of them
    // and the name and byte queries accept their indices. Numbers start at 1, since 0 in a header
    // marks a chunk that belongs to the region.
    for (uint32_t k = 0; k < kMaxManagers; ++k) {
        Manager& m = mManagers[k];
        m.live = ListHead();
        m.free = ListHead();
        m.bytesInUse = 0;
        m.number = k + 1;
        std::snprintf(m.name, sizeof(m.name), "Manager-%d", static_cast<int>(k + 1));
    }
    // A size of 0 leaves the heap without a region; allocations then give null and frees do
    // nothing.
    if (size == 0) return;

    uint64_t rounded = (static_cast<uint64_t>(size) + kGranule - 1) & ~uint64_t(kGranule - 1);
    uint8_t* base = static_cast<uint8_t*>(region);
    if (base) {
        // A caller's region that is not 16-byte aligned loses its first bytes.
        uintptr_t misalign = reinterpret_cast<uintptr_t>(base) & (kGranule - 1);
        // A 1000-byte region starting 4 bytes past a boundary moves up by 12 and keeps 988 bytes,
        // rounded down to 976. A region too small to survive the move becomes 0 and is refused
        // below.
        if (misalign) {
            base += kGranule - misalign;
            rounded =
                size > kGranule - misalign ? (size - (kGranule - misalign)) & ~(kGranule - 1) : 0;
        } else {
            rounded = size & ~(kGranule - 1);  // never beyond the caller's bytes
        }
    }
    // The smallest region holds one chunk header and one block header, 96 bytes together.
    if (rounded > kMaxRegionSize || rounded < 2 * kHeaderBytes) {
        std::fprintf(stderr, "scalable allocator \"%s\": region of %u bytes not usable\n",
                     getName(), size);
        return;
    }
    if (!base) {
        base = static_cast<uint8_t*>(allocRegion(memoryType, rounded));
        if (!base) {
            std::fprintf(stderr, "scalable allocator \"%s\": no region of %u bytes\n", getName(),
                         static_cast<uint32_t>(rounded));
            return;
        }
        mOwnsRegionMemory = 1;
    }
    mOwnsRegion = mOwnsRegionMemory;
    mpRegion = base;
    mpRegionEnd = base + rounded;
    mRegionSize = static_cast<uint32_t>(rounded);
    mTotalSize = mRegionSize;
    // The limit applies to each thread's cache: a 64 MB region allows 2 MB, and from 128 MB on the
    // 4 MB cap holds.
    mCacheByteLimit = std::min(kMaxCacheBytes, mRegionSize / 32);

    mRegionGranules = mRegionGranules2 = mRegionSize / kGranule;
    // At first the region is a single free chunk with manager 0 and no neighbours. Later chunks
    // come from splitting it, so the chunks keep covering the region without gaps.
    Header* whole = reinterpret_cast<Header*>(mpRegion);
    std::memset(whole, 0, sizeof(Header));
    setSize(whole, mRegionGranules);
    setKind(whole, kKindBlock);
    whole->owner = slotBits(mListSlot);
    pushHead(mChunks, whole);
}

// ---------------------------------------------------------------------------------------------
// Allocation

uint32_t JxScalableAllocator::selectManager(size_t size) {
    // Answers a manager number counted from 1. Sizes below 64 share the last manager, which keeps
    // small blocks apart from the others on the first try. The rest spread over the remaining
    // managers by a running counter plus two hashed bits of the size: with four managers, size 64
    // hashes to 2, and a counter of 5 picks 1 + 7 % 3 = 2.
    if (mManagerCount == 1) return 1;
    if (size < 64) return mManagerCount;
    uint32_t c = mSelection.fetch_add(1, std::memory_order_relaxed) + 1;
    uint32_t h = (static_cast<uint32_t>(size) * 0x9E377A00u) >> 30;
    return 1 + (c + h) % (mManagerCount - 1);
}

void* JxScalableAllocator::allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) {
    if (!mpRegion) return nullptr;
    uint32_t aligned = alignment;
    uint64_t need = blockNeed(size, aligned, mBackLinkSize, mRegionGranules);
    if (!need) return nullptr;
    // A thread has a cache for this heap just when it has met a contended manager lock before, so
    // uncontended threads go straight to the managers. A miss in the cache also falls through to
    // them.
    if (ThreadCache* c = findThreadCache())
        if (void* p = takeCached(*c, static_cast<uint32_t>(size), aligned, need)) return p;
    return allocateInManager(size, selectManager(size) - 1, alignment, tag, extra);
}

// An index past the last manager is taken as the last one. When the preferred manager fails, the
// others are tried too, since each may have room in its own free list even when the region has no
// chunk left. The tag and the extra value are not used.
void* JxScalableAllocator::allocateInManager(size_t size, uint32_t managerIndex, uint32_t alignment,
                                             uint32_t, uint32_t) {
    if (!mpRegion) return nullptr;
    if (!blockNeed(size, alignment, mBackLinkSize, mRegionGranules)) return nullptr;
    uint32_t requested = static_cast<uint32_t>(size);
    uint32_t first = managerIndex < mManagerCount ? managerIndex : mManagerCount - 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (void* p = tryManager(mManagers[first], requested, alignment)) return p;
        for (uint32_t k = 0; k < mManagerCount; ++k)
            if (void* p = tryManager(mManagers[k], requested, alignment)) return p;
        // Parked blocks may hold the room: give them back and try once more.
        if (attempt > 0 || !mCachesStarted.load(std::memory_order_acquire)) break;
        flushThreadCaches();
    }
    return nullptr;
}

void* JxScalableAllocator::tryManager(Manager& m, uint32_t size, uint32_t alignment) {
    // Repeats the sum of blockNeed in 32 bits, so the caller must have had the request accepted
    // there and the alignment raised to at least 16.
    uint32_t need = (size + mBackLinkSize + 2 * alignment - 1) & ~(alignment - 1);
    bool contended = lockManager(m.lock);
    Header* h = carve(m, need);
    uint8_t* address = nullptr;
    uint32_t bytes = 0;
    if (h) {
        bytes = sizeOf(h) * kGranule;
        h->requested = size;
        uintptr_t first = reinterpret_cast<uintptr_t>(h) + kHeaderBytes;
        uintptr_t aligned = (first + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
        address = reinterpret_cast<uint8_t*>(aligned);
        // The distance back to the header goes into the 4 bytes before the address, where
        // findHeader reads it. A header at 0x1020 with alignment 64 gives first 0x1050, address
        // 0x1080 and a link of 96.
        uint32_t back = static_cast<uint32_t>(aligned - reinterpret_cast<uintptr_t>(h));
        std::memcpy(address - 4, &back, 4);
    }
    m.lock.unlock();
    // The shared counters change outside the manager lock, keeping it short.
    if (bytes) countUsed(bytes, bytes);
    // This must follow the unlock: starting a cache takes the caches lock, which comes before the
    // manager locks in the nesting order.
    if (contended) startThreadCache();
    return address;
}

// The caller holds the manager's lock. The result is marked in use, sits in the live list and is
// counted in its chunk; null means that neither the free list nor the region had room.
Header* JxScalableAllocator::carve(Manager& m, uint32_t need) {
    uint32_t b = need / kGranule + kHeaderGranules;
    Header* found = nullptr;

    // First fit, from the tail end of the free list.
    uint32_t largest = 0;
    // Chunk tails are pushed at the head, so this walk from the other end tries the gaps between
    // blocks before it cuts into a tail. The bound skips the walk when no entry can be large
    // enough.
    for (Header* f = b <= m.free.largestBound ? m.free.tail : nullptr; f; f = at(f->listPrev)) {
        if (sizeOf(f) < b) {
            largest = std::max(largest, sizeOf(f));
            if (!f->listPrev) m.free.largestBound = largest;  // walked it all
            continue;
        }
        unlink(m.free, f);
        uint32_t size = sizeOf(f);
        // A remainder needs 3 granules for its header and at least 1 for content. For b = 11, a
        // free block of 15 splits into 11 and 4, while one of 14 is handed out whole and returns
        // as 14.
        if (size - b >= 4) {
            Header* rest = offsetHeader(f, b);
            *rest = *f;
            setSize(rest, size - b);
            rest->prevNbr = refOf(f);
            rest->nextNbr = f->nextNbr;
            // The following block must be looked up through f's old link, so this comes before f
            // is pointed at the remainder.
            if (Header* after = nextNeighbour(f)) after->prevNbr = refOf(rest);
            f->nextNbr = refOf(rest);
            setSize(f, b);
            if (kindOf(f) == kKindTail)
                pushHead(m.free, rest);  // the chunk's tail stays a tail
            else
                pushTail(m.free, rest);
        }
        found = f;
        break;
    }

    if (!found) {
        // Give the head tail remainder a chance to return its chunk before asking the region.
        if (m.free.head && kindOf(m.free.head) == kKindTail) {
            // If the chunk still has live blocks, the remainder comes back as an ordinary free
            // block at the tail end of the list instead of as a chunk tail.
            Header* tail = m.free.head;
            unlink(m.free, tail);
            releaseBlock(m, tail);
        }
        // The minimum counts the chunk's header as well as the block's: a need of 128 bytes makes
        // 8 + 6 = 14 granules. With a granularity of 3072, a minimum of 3100 is rounded up to
        // 6144.
        uint32_t minimum = need / kGranule + 2 * kHeaderGranules;
        uint32_t g = mGranularity;
        // Rounded up to a whole multiple, also for the granularities that are not powers of two.
        uint32_t preferred = (minimum + g - 1) / g * g;
        Header* chunk = takeChunk(minimum, preferred, m.number);
        if (!chunk) return nullptr;
        chunk->liveCount = 0;
        Header* first = offsetHeader(chunk, kHeaderGranules);
        std::memset(first, 0, sizeof(Header));
        first->chunk = refOf(chunk);
        first->owner = slotBits(mListSlot) | m.number;
        // This cannot be less than b: the chunk has at least the minimum size, which is b plus the
        // chunk header.
        uint32_t l = sizeOf(chunk) - kHeaderGranules;
        if (l - b < 4) {
            setSize(first, l);
        } else {
            setSize(first, b);
            Header* rest = offsetHeader(first, b);
            std::memset(rest, 0, sizeof(Header));
            rest->chunk = refOf(chunk);
            rest->prevNbr = refOf(first);
            rest->owner = slotBits(mListSlot) | m.number;
            setSize(rest, l - b);
            setKind(rest, kKindTail);
            first->nextNbr = refOf(rest);
            pushHead(m.free, rest);
        }
        found = first;
    }

    found->owner = slotBits(mListSlot) | m.number;
    // The header may have been copied from, or laid over, older contents, and a leftover mark
    // would make the next free look like a second one.
    found->spare[0] = 0;  // not parked
    setKind(found, kKindBlock);
    setInUse(found, true);
    pushTail(m.live, found);
    ++chunkOf(found)->liveCount;
    m.bytesInUse += sizeOf(found) * kGranule;
    return found;
}

// Called with a manager's lock held, and takes the region lock inside it. The chunk returned may
// be larger than preferred, or as small as minimum, so carve reads its size again.
Header* JxScalableAllocator::takeChunk(uint32_t minimum, uint32_t preferred,
                                       uint32_t managerNumber) {
    std::lock_guard<os::ShortLock> lock(mRegionLock);
    Header* taken = nullptr;
    // Best fit: the list runs from the largest (head) to the smallest (tail).
    for (Header* c = mChunks.tail; c; c = at(c->listPrev)) {
        uint32_t size = sizeOf(c);
        if (size < preferred) continue;
        unlink(mChunks, c);
        uint32_t spare = size - preferred;
        // With preferred and granularity both 4096, a chunk of 10000 granules is split and 5904 go
        // back to the list, while one of 8000 is handed over whole. The second test matters for
        // granularity 1, where a spare of 1 or 2 granules could not hold a header.
        if (spare >= mGranularity && spare >= kHeaderGranules) {
            Header* rest = offsetHeader(c, preferred);
            *rest = *c;
            setSize(rest, spare);
            rest->prevNbr = refOf(c);
            rest->nextNbr = c->nextNbr;
            if (Header* after = nextNeighbour(c)) after->prevNbr = refOf(rest);
            c->nextNbr = refOf(rest);
            setSize(c, preferred);
            insertChunkBySize(rest);
        }
        taken = c;
        break;
    }
    // No chunk reaches the preferred size, so the largest one serves if it can hold the block at
    // all. It is not split.
    if (!taken && mChunks.head && sizeOf(mChunks.head) >= minimum) {
        taken = mChunks.head;
        unlink(mChunks, taken);
    }
    if (taken) {
        // Owner and in-use bits of a held chunk change only under the region lock: neighbours
        // returning to the region read them.
        setKind(taken, kKindHeld);
        setInUse(taken, true);
        taken->owner = slotBits(mListSlot) | managerNumber;
    }
    return taken;
}

// ---------------------------------------------------------------------------------------------
// Freeing

Header* JxScalableAllocator::findHeader(const void* block) const {
    // Works without a lock and tests each value before using it to read further: the range and
    // alignment of the address come before the back-link, and the back-link before the header. A
    // header that passes may still belong to a freed or parked block; that is decided later in
    // park or freeInManager.
    auto a = reinterpret_cast<uintptr_t>(block);
    auto base = reinterpret_cast<uintptr_t>(mpRegion);
    auto end = reinterpret_cast<uintptr_t>(mpRegionEnd);
    if (!mpRegion || a < base + kHeaderBytes || a >= end || (a & (kGranule - 1)) != 0)
        return nullptr;
    uint32_t back;
    std::memcpy(&back, reinterpret_cast<const uint8_t*>(block) - 4, 4);
    if (back < kHeaderBytes || back > a - base || (back & (kGranule - 1)) != 0) return nullptr;
    auto* h = reinterpret_cast<Header*>(a - back);
    uint32_t manager = managerOf(h);
    if (manager == 0 || manager > mManagerCount || slotOf(h) != (mListSlot & kSlotMask))
        return nullptr;
    uint32_t granules = sizeOf(h);
    // The block must reach at least up to the address and must end within the region.
    if (granules * uint64_t(kGranule) < back || a - back + granules * uint64_t(kGranule) > end)
        return nullptr;
    return h;
}

void JxScalableAllocator::free(void* block) {
    if (!block || !mpRegion) return;
    Header* h = findHeader(block);
    if (!h) {
        reportForeignFree(this, block);
        return;
    }
    // The cache is tried first. When it has no room, the block goes to the manager that carved it,
    // whichever thread is freeing.
    if (ThreadCache* c = findThreadCache()) {
        switch (park(*c, h)) {
            case ParkResult::kParked:
                return;
            case ParkResult::kBad:
                reportForeignFree(this, block);  // freed twice, or not a block of this heap
                return;
            case ParkResult::kNoRoom:
                break;
        }
    }
    Manager& m = mManagers[managerOf(h) - 1];
    bool contended = lockManager(m.lock);
    // The size is read before freeing, because merging changes it or leaves this header inside a
    // larger block.
    uint32_t bytes = sizeOf(h) * kGranule;
    // A parked block is still in use in its manager's lists, so freeInManager alone would accept
    // it a second time; the mark catches that.
    bool freed = parkWord(h).load(std::memory_order_relaxed) != kParked && freeInManager(m, h);
    m.lock.unlock();
    if (!freed) {
        reportForeignFree(this, block);  // freed twice, or not a block of this heap
        return;
    }
    countUsed(-int64_t(bytes), 0);
    if (contended) startThreadCache();
}

// The caller holds the manager's lock. The byte count is lowered before releaseBlock, which may
// change the header's size, and the live count too, because releaseBlock reads it to decide
// whether the chunk goes back.
bool JxScalableAllocator::freeInManager(Manager& m, Header* h) {
    if (!inUse(h) || kindOf(h) != kKindBlock || managerOf(h) != m.number) return false;
    unlink(m.live, h);
    setInUse(h, false);
    --chunkOf(h)->liveCount;
    m.bytesInUse -= sizeOf(h) * kGranule;
    releaseBlock(m, h);
    return true;
}

// Takes a block that is in no list, merges it with free neighbours of the same chunk and files the
// result, or returns the chunk. Merging each time keeps two free blocks from ever lying side by
// side.
void JxScalableAllocator::releaseBlock(Manager& m, Header* h) {
    Header* s = chunkOf(h);
    bool tailMark = false;

    if (Header* n = nextNeighbour(h);
        n && !inUse(n) && managerOf(n) == m.number && n->chunk == h->chunk) {
        unlink(m.free, n);
        h->nextNbr = n->nextNbr;
        if (Header* after = nextNeighbour(n)) after->prevNbr = refOf(h);
        setSize(h, sizeOf(h) + sizeOf(n));
        // Absorbing the tail makes this block the new end of the chunk, so it takes over the tail
        // kind and goes to the head of the list.
        if (kindOf(n) == kKindTail) {
            setKind(h, kKindTail);
            h->nextNbr = 0;
            tailMark = true;
        }
    }

    if (Header* p = prevNeighbour(h); p && !inUse(p) && kindOf(p) == kKindBlock &&
                                      managerOf(p) == m.number && p->chunk == h->chunk) {
        unlink(m.free, p);
        // With live blocks left, the earlier header absorbs this one and represents both. Without
        // any, unlinking it is enough, since the whole chunk is about to go.
        if (s->liveCount > 0) {
            p->nextNbr = h->nextNbr;
            if (Header* after = nextNeighbour(h)) after->prevNbr = refOf(p);
            setSize(p, sizeOf(p) + sizeOf(h));
            if (tailMark) {
                setKind(p, kKindTail);
                p->nextNbr = 0;
                pushHead(m.free, p);
            } else {
                pushTail(m.free, p);
            }
            return;
        }
    } else if (s->liveCount > 0) {
        setInUse(h, false);
        if (tailMark) {
            pushHead(m.free, h);  // kind stays 0: it reaches the chunk's end
        } else {
            setKind(h, kKindBlock);
            pushTail(m.free, h);
        }
        return;
    }
    // No block of the chunk is in use now. As free blocks are never adjacent, at most one lay on
    // each side of this one, and both have been unlinked above, so no list still points into the
    // chunk.
    giveChunkBack(s);
}

// Turns the chunk into a free one and merges it with free chunks on either side, all under the
// region lock because neighbours returning at the same time read these bits. A chunk of 4096
// granules between free ones of 4096 and 8192 becomes a single chunk of 16384. It is inserted
// last, when its final size is known.
void JxScalableAllocator::giveChunkBack(Header* chunk) {
    std::lock_guard<os::ShortLock> lock(mRegionLock);
    setManager(chunk, 0);
    setInUse(chunk, false);
    setKind(chunk, kKindBlock);
    chunk->liveCount = 0;
    if (Header* n = nextNeighbour(chunk);
        n && managerOf(n) == 0 && !inUse(n) && kindOf(n) == kKindBlock) {
        unlink(mChunks, n);
        chunk->nextNbr = n->nextNbr;
        if (Header* after = nextNeighbour(n)) after->prevNbr = refOf(chunk);
        setSize(chunk, sizeOf(chunk) + sizeOf(n));
    }
    if (Header* p = prevNeighbour(chunk);
        p && managerOf(p) == 0 && !inUse(p) && kindOf(p) == kKindBlock) {
        unlink(mChunks, p);
        p->nextNbr = chunk->nextNbr;
        if (Header* after = nextNeighbour(chunk)) after->prevNbr = refOf(p);
        setSize(p, sizeOf(p) + sizeOf(chunk));
        chunk = p;
    }
    insertChunkBySize(chunk);
}

// Answers the bytes asked for, not the rounded block size; null or an address that findHeader
// rejects gives 0.
size_t JxScalableAllocator::getSize(void* block) {
    const Header* h = block ? findHeader(block) : nullptr;
    return h ? h->requested : 0;
}

// ---------------------------------------------------------------------------------------------
// Thread caches

JxScalableAllocator::ThreadCacheSlots& JxScalableAllocator::threadCacheSlots() {
    // Built on a thread's first use and destroyed at its end, which is when its parked blocks go
    // back to their heaps.
    static thread_local ThreadCacheSlots slots;
    return slots;
}

void JxScalableAllocator::releaseCacheRef(ThreadCache* c) {
    // The ordering makes the other holder's last writes visible before the delete. Callers must
    // have released the cache's own lock.
    if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
}

JxScalableAllocator::ThreadCache* JxScalableAllocator::findThreadCache() {
    ThreadCacheSlots& s = threadCacheSlots();
    for (uint32_t i = 0; i < s.count; ++i) {
        if (s.slots[i].heap != this) continue;
        ThreadCache* c = s.slots[i].cache;
        if (c->heap.load(std::memory_order_acquire) == this) return c;
        // The heap was set up again or destroyed (another may sit at its address now).
        s.slots[i] = s.slots[--s.count];
        releaseCacheRef(c);
        return nullptr;
    }
    return nullptr;
}

void JxScalableAllocator::startThreadCache() {
    if (!mpRegion || findThreadCache()) return;
    ThreadCacheSlots& s = threadCacheSlots();
    // A thread that already caches for 16 heaps goes on without a cache for this one.
    if (s.count == kMaxCachedHeaps || s.ended) return;
    auto* c = new ThreadCache;
    c->heap.store(this, std::memory_order_relaxed);
    {
        std::lock_guard<os::ShortLock> lock(mCachesLock);
        // Drops the caches of ended threads from the list without draining the living ones, so
        // that the list does not grow as threads come and go.
        sweepCaches(false);
        c->next = mpCaches;
        mpCaches = c;
    }
    // Set after the cache is in the list, so a reader that sees the flag and takes the caches lock
    // finds it there.
    mCachesStarted.store(true, std::memory_order_release);
    s.slots[s.count++] = {this, c};
}

void* JxScalableAllocator::takeCached(ThreadCache& c, uint32_t size, uint32_t alignment,
                                      uint64_t need) {
    // Compared in 64 bits before the narrowing below. The limit also keeps the bin at 95 or less,
    // so the step to the next bin stays inside the array.
    if (need / kGranule + kHeaderGranules > kMaxCachedGranules) return nullptr;
    uint32_t b = static_cast<uint32_t>(need / kGranule) + kHeaderGranules;
    uint32_t bin = cacheBinOf(b);
    std::lock_guard<os::ShortLock> lock(c.lock);
    // Checked again under the lock, because the heap may have detached the cache since
    // findThreadCache looked.
    if (c.heap.load(std::memory_order_relaxed) != this) return nullptr;
    // The newest block of b's own bin that is large enough, else any of the next bin.
    ThreadCache::Entry* entries = c.bins[bin];
    int found = -1;
    for (int i = c.counts[bin]; i-- > 0;)
        if (entries[i].granules >= b) {
            found = i;
            break;
        }
    if (found < 0) {
        ++bin;
        entries = c.bins[bin];
        if (c.counts[bin] == 0) return nullptr;
        found = c.counts[bin] - 1;
    }
    ThreadCache::Entry e = entries[found];
    // The last entry fills the gap, so the order in the bin is just roughly by age.
    entries[found] = entries[--c.counts[bin]];
    --c.blocks;
    c.bytes -= e.granules * kGranule;

    Header* h = parkedHeader(mpRegion, e.index);
    // Clearing the mark is all it takes to hand the block out: it never left its manager's live
    // list, so no manager lock is needed.
    parkWord(h).store(0, std::memory_order_relaxed);
    h->requested = size;
    uintptr_t first = reinterpret_cast<uintptr_t>(h) + kHeaderBytes;
    uintptr_t aligned = (first + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    auto* address = reinterpret_cast<uint8_t*>(aligned);
    uint32_t back = static_cast<uint32_t>(aligned - reinterpret_cast<uintptr_t>(h));
    // The link is written anew because this request may have another alignment than the block's
    // previous one.
    std::memcpy(address - 4, &back, 4);
    // A reused block counts with its full size, not the size asked for, matching what the managers
    // count.
    c.usedDelta += e.granules * kGranule;
    c.deltaHigh = std::max(c.deltaHigh, c.usedDelta);
    if (c.deltaHigh >= kSettleBytes) settleCounts(c);
    return address;
}

JxScalableAllocator::ParkResult JxScalableAllocator::park(ThreadCache& c, Header* h) {
    uint32_t granules = sizeOf(h);
    if (granules > kMaxCachedGranules) return ParkResult::kNoRoom;
    uint32_t bin = cacheBinOf(granules);
    {
        std::lock_guard<os::ShortLock> lock(c.lock);
        if (c.heap.load(std::memory_order_relaxed) != this) return ParkResult::kNoRoom;
        // The room tests come before the mark is set, so a refused block reaches its manager
        // unmarked.
        if (c.counts[bin] == kCacheBinDepth || c.bytes + granules * kGranule > mCacheByteLimit)
            return ParkResult::kNoRoom;
        // Still in use in its manager's lists, and not parked already (here or elsewhere).
        if (!inUse(h) || kindOf(h) != kKindBlock ||
            parkWord(h).exchange(kParked, std::memory_order_acq_rel) == kParked)
            return ParkResult::kBad;
        c.bins[bin][c.counts[bin]++] = {refOf(h) - 1, granules};
        ++c.blocks;
        c.bytes += granules * kGranule;
        c.usedDelta -= granules * kGranule;
        if (c.usedDelta <= -kSettleBytes) settleCounts(c);
    }
    return ParkResult::kParked;
}

// The counter is unsigned and relies on wrapping: adding -176 converted to 32 bits to 1000 gives
// 824. The second argument is the highest rise above the old value within the batch; 0 leaves the
// peak alone.
void JxScalableAllocator::countUsed(int64_t delta, int64_t high) {
    uint32_t before = std::atomic_ref<uint32_t>(mUsedSize).fetch_add(static_cast<uint32_t>(delta));
    if (high <= 0) return;
    uint32_t top = before + static_cast<uint32_t>(high);
    // One thread's frees can settle before another thread's matching allocations, which takes the
    // counter below zero for a while. Such a value would read as billions of bytes, so it must not
    // become the peak.
    if (static_cast<int32_t>(top) < 0 || static_cast<int32_t>(before) < 0) return;
    std::atomic_ref<uint32_t> peak(mMaxUsedSize);
    uint32_t old = peak.load();
    // A failed exchange reloads old, so the loop ends once the peak is stored or another thread
    // has set a higher one.
    while (old < top && !peak.compare_exchange_weak(old, top)) {
    }
}

// The caller holds the cache's lock. With the heap's counter at 1000 KB, a usedDelta of 32 KB and
// a deltaHigh of 96 KB make the counter 1032 KB and offer 1096 KB as the peak.
void JxScalableAllocator::settleCounts(ThreadCache& c) {
    if (c.usedDelta == 0 && c.deltaHigh == 0) return;
    // As if the cache's allocations and frees had all happened now, in their order.
    countUsed(c.usedDelta, c.deltaHigh);
    c.usedDelta = c.deltaHigh = 0;
}

void JxScalableAllocator::settleAllCounts() {
    if (!mCachesStarted.load(std::memory_order_acquire)) return;
    std::lock_guard<os::ShortLock> lock(mCachesLock);
    for (ThreadCache* c = mpCaches; c; c = c->next) {
        std::lock_guard<os::ShortLock> cacheLock(c->lock);
        settleCounts(*c);
    }
}

// Each cache may hold back almost 256 KB of changes, so the counts are settled before reading.
// That takes the caches lock and each cache's lock, once a cache has been started.
uint32_t JxScalableAllocator::getUsedSize() const {
    const_cast<JxScalableAllocator*>(this)->settleAllCounts();
    return std::atomic_ref<const uint32_t>(mUsedSize).load(std::memory_order_relaxed);
}

uint32_t JxScalableAllocator::getMaxUsedSize() const {
    const_cast<JxScalableAllocator*>(this)->settleAllCounts();
    return std::atomic_ref<const uint32_t>(mMaxUsedSize).load(std::memory_order_relaxed);
}

// The caller holds the cache's lock, and the cache must still belong to this heap. The used
// counter is not lowered for the blocks given back, since parking them already did that.
void JxScalableAllocator::drainCache(ThreadCache& c) {
    settleCounts(c);
    if (c.blocks == 0) return;
    // One pass over the bins per manager means that each manager's lock is taken at most once, and
    // no two are held together.
    for (uint32_t k = 0; k < mManagerCount; ++k) {
        Manager& m = mManagers[k];
        bool locked = false;
        for (uint32_t bin = 0; bin < kCacheBins; ++bin) {
            ThreadCache::Entry* entries = c.bins[bin];
            for (uint32_t i = 0; i < c.counts[bin];) {
                Header* h = parkedHeader(mpRegion, entries[i].index);
                if (managerOf(h) != m.number) {
                    ++i;
                    continue;
                }
                if (!locked) {
                    m.lock.lock();
                    locked = true;
                }
                // The mark goes before the block does, because its header may soon be reused or
                // become part of another block.
                parkWord(h).store(0, std::memory_order_relaxed);
                freeInManager(m, h);
                // The last entry moves into this place, so i stays put to look at it next.
                entries[i] = entries[--c.counts[bin]];
                --c.blocks;
            }
        }
        if (locked) m.lock.unlock();
    }
    c.bytes = 0;
}

void JxScalableAllocator::flushThreadCaches() {
    if (!mCachesStarted.load(std::memory_order_acquire)) return;
    std::lock_guard<os::ShortLock> lock(mCachesLock);
    sweepCaches(true);
}

// The caller holds the caches lock. Without draining, this just removes the caches whose threads
// have ended; the heap's reference is dropped after the inner lock is released, because that may
// delete the cache.
void JxScalableAllocator::sweepCaches(bool drain) {
    for (ThreadCache** link = &mpCaches; *link;) {
        ThreadCache* c = *link;
        bool gone;
        {
            std::lock_guard<os::ShortLock> cacheLock(c->lock);
            if (drain) drainCache(*c);
            gone = c->threadGone;  // drained when its thread ended
        }
        if (gone) {
            *link = c->next;
            releaseCacheRef(c);
        } else {
            link = &c->next;
        }
    }
}

// Clearing the heap pointer under each cache's lock is what cuts the threads off: takeCached and
// park test it under the same lock before touching the region. Each thread drops its own reference
// later, when it next looks the heap up or ends.
void JxScalableAllocator::detachThreadCaches() {
    std::lock_guard<os::ShortLock> lock(mCachesLock);
    while (ThreadCache* c = mpCaches) {
        mpCaches = c->next;
        {
            // The region goes (or starts afresh): parked blocks are simply forgotten.
            std::lock_guard<os::ShortLock> cacheLock(c->lock);
            std::memset(c->counts, 0, sizeof(c->counts));
            c->blocks = c->bytes = 0;
            c->usedDelta = c->deltaHigh = 0;
            c->heap.store(nullptr, std::memory_order_release);
        }
        releaseCacheRef(c);
    }
    mCachesStarted.store(false, std::memory_order_release);
}

uint32_t JxScalableAllocator::getParkedBlocks() {
    if (!mCachesStarted.load(std::memory_order_acquire)) return 0;
    std::lock_guard<os::ShortLock> lock(mCachesLock);
    uint32_t blocks = 0;
    for (ThreadCache* c = mpCaches; c; c = c->next) {
        std::lock_guard<os::ShortLock> cacheLock(c->lock);
        blocks += c->blocks;
    }
    return blocks;
}

// ---------------------------------------------------------------------------------------------
// Introspection

const char* JxScalableAllocator::getManagerName(uint32_t index) const {
    return index < kMaxManagers ? mManagers[index].name : "";
}

uint32_t JxScalableAllocator::getManagerBytesInUse(uint32_t index) {
    if (index >= kMaxManagers) return 0;
    // Parked blocks would otherwise be counted as in use.
    flushThreadCaches();
    Manager& m = mManagers[index];
    std::lock_guard<os::ShortLock> lock(m.lock);
    return m.bytesInUse;
}

uint32_t JxScalableAllocator::getBlockManager(const void* block) {
    const Header* h = findHeader(block);
    return h ? managerOf(h) : 0;
}

// The count includes the header and any remainder too small to split off: 100 bytes at alignment
// 16 normally take 11 granules.
uint32_t JxScalableAllocator::getBlockGranules(const void* block) {
    const Header* h = findHeader(block);
    return h ? sizeOf(h) : 0;
}

JxScalableAllocator::ChunkListInfo JxScalableAllocator::getChunkListInfo() {
    flushThreadCaches();
    std::lock_guard<os::ShortLock> lock(mRegionLock);
    // The list is in descending order, so its head gives the largest free chunk.
    return {mChunks.count, mChunks.granules, mChunks.head ? sizeOf(mChunks.head) : 0};
}

namespace {

// Checks a list's links, count and total; `entryOk` judges each entry.
template <class Resolve, class Check>
const char* verifyList(const Header* head, const Header* tail, uint32_t count, uint32_t granules,
                       uint32_t limit, Resolve at, Check entryOk) {
    uint32_t n = 0;
    uint64_t total = 0;
    const Header* prev = nullptr;
    for (const Header* h = head; h; h = at(h->listNext)) {
        // The limit is the number of headers the region could hold, so a longer walk must have
        // come back on itself.
        if (++n > limit) return "list runs in a loop";
        if (at(h->listPrev) != prev) return "list prev link broken";
        if (const char* e = entryOk(h)) return e;
        total += sizeOf(h);
        prev = h;
    }
    if (prev != tail) return "list tail does not match";
    if (n != count) return "list count does not match";
    if (total != granules) return "list granule total does not match";
    return nullptr;
}

}  // namespace

const char* JxScalableAllocator::verifyChunk(Header* chunk, uint32_t* liveBlocks,
                                             uint32_t* freeBlocks) {
    // Steps through the chunk by block sizes and compares the stored links with where each step
    // lands. The tallies are indexed by manager number and add up over all chunks, for verify to
    // compare with the lists.
    uint8_t* chunkEnd = reinterpret_cast<uint8_t*>(chunk) + size_t(sizeOf(chunk)) * kGranule;
    Header* prev = nullptr;
    uint32_t live = 0;
    for (Header* b = offsetHeader(chunk, kHeaderGranules);;) {
        if (b->chunk != refOf(chunk)) return "block does not name its chunk";
        if (at(b->prevNbr) != prev) return "block previous neighbour broken";
        if (managerOf(b) != managerOf(chunk)) return "block manager differs from its chunk's";
        if (slotOf(b) != (mListSlot & kSlotMask)) return "block slot bits wrong";
        // This also guarantees progress: a size of 0 would keep the walk on the same block.
        if (sizeOf(b) < kHeaderGranules) return "block smaller than a header";
        uint8_t* next = reinterpret_cast<uint8_t*>(b) + size_t(sizeOf(b)) * kGranule;
        if (next > chunkEnd) return "block runs past its chunk";
        if (inUse(b)) {
            if (kindOf(b) != kKindBlock) return "block in use with a wrong kind";
            ++live;
            ++liveBlocks[managerOf(b)];
        } else {
            if (prev && !inUse(prev)) return "two free blocks side by side";
            if (kindOf(b) == kKindTail && next != chunkEnd) return "tail block not at chunk end";
            if (kindOf(b) == kKindHeld) return "free block of the held kind";
            ++freeBlocks[managerOf(b)];
        }
        if (next == chunkEnd) {
            if (b->nextNbr != 0) return "last block has a next neighbour";
            break;
        }
        if (at(b->nextNbr) != reinterpret_cast<Header*>(next)) return "block next neighbour broken";
        prev = b;
        b = reinterpret_cast<Header*>(next);
    }
    if (chunk->liveCount != live) return "chunk live count does not match";
    // releaseBlock returns a chunk as soon as its last live block is freed, so an empty one must
    // not stay with a manager.
    if (live == 0) return "held chunk without a block in use";
    return nullptr;
}

// Answers null when all holds, else the text of a broken rule. It checks the chunk list, then the
// region in memory order, then the managers' lists against the tallies from that walk.
const char* JxScalableAllocator::verify() {
    if (!mpRegion) return mChunks.count ? "chunk list without a region" : nullptr;
    flushThreadCaches();
    // The flush above must come first, as it takes these locks itself. Managers before region is
    // the order carve uses, so this cannot deadlock with a running allocation.
    for (uint32_t k = 0; k < kMaxManagers; ++k) mManagers[k].lock.lock();
    mRegionLock.lock();

    const char* error = nullptr;
    auto resolve = [this](uint32_t ref) -> const Header* { return at(ref); };
    // A header takes 3 granules, so no list can have more entries than this.
    uint32_t limit = mRegionGranules / kHeaderGranules + 1;
    uint32_t liveBlocks[kMaxManagers + 1] = {};
    uint32_t freeBlocks[kMaxManagers + 1] = {};

    error = verifyList(mChunks.head, mChunks.tail, mChunks.count, mChunks.granules, limit, resolve,
                       [](const Header* h) -> const char* {
                           return managerOf(h) == 0 && !inUse(h) && kindOf(h) == kKindBlock
                                      ? nullptr
                                      : "chunk list holds a chunk that is not free";
                       });
    if (!error) {
        for (Header* c = mChunks.head; c && !error; c = at(c->listNext))
            if (Header* n = at(c->listNext); n && sizeOf(n) > sizeOf(c))
                error = "chunk list not ordered by size";
    }

    // Walk the region chunk by chunk.
    uint32_t freeChunks = 0;
    uint64_t granules = 0;
    Header* prev = nullptr;
    for (Header* c = reinterpret_cast<Header*>(mpRegion); !error;) {
        if (at(c->prevNbr) != prev) {
            error = "chunk previous neighbour broken";
            break;
        }
        if (sizeOf(c) < kHeaderGranules) {
            error = "chunk smaller than a header";
            break;
        }
        if (c->chunk != 0) {
            error = "chunk names an owning chunk";
            break;
        }
        uint8_t* next = reinterpret_cast<uint8_t*>(c) + size_t(sizeOf(c)) * kGranule;
        if (next > mpRegionEnd) {
            error = "chunk runs past the region";
            break;
        }
        granules += sizeOf(c);
        if (managerOf(c) == 0) {
            if (inUse(c) || kindOf(c) != kKindBlock) error = "free chunk with wrong bits";
            if (prev && managerOf(prev) == 0) error = "two free chunks side by side";
            ++freeChunks;
        } else if (managerOf(c) > mManagerCount || !inUse(c) || kindOf(c) != kKindHeld) {
            error = "held chunk with wrong bits";
        } else {
            error = verifyChunk(c, liveBlocks, freeBlocks);
        }
        if (error) break;
        if (next == mpRegionEnd) {
            if (c->nextNbr != 0) error = "last chunk has a next neighbour";
            break;
        }
        if (at(c->nextNbr) != reinterpret_cast<Header*>(next)) {
            error = "chunk next neighbour broken";
            break;
        }
        prev = c;
        c = reinterpret_cast<Header*>(next);
    }
    // Together with the link checks, this shows that the chunks fill the region without gaps, and
    // the next line that none of the free ones is missing from the list.
    if (!error && granules != mRegionGranules) error = "chunks do not cover the region";
    if (!error && freeChunks != mChunks.count) error = "free chunks missing from the chunk list";

    uint64_t usedBytes = 0;
    for (uint32_t k = 0; k < mManagerCount && !error; ++k) {
        Manager& m = mManagers[k];
        uint32_t number = m.number;
        error = verifyList(m.live.head, m.live.tail, m.live.count, m.live.granules, limit, resolve,
                           [number](const Header* h) -> const char* {
                               return inUse(h) && managerOf(h) == number
                                          ? nullptr
                                          : "live list holds a block not in use";
                           });
        if (!error)
            error = verifyList(m.free.head, m.free.tail, m.free.count, m.free.granules, limit,
                               resolve, [number](const Header* h) -> const char* {
                                   return !inUse(h) && managerOf(h) == number
                                              ? nullptr
                                              : "free list holds a block in use";
                               });
        if (error) break;
        // A list can be sound in itself and still lack a block, which comparing with the walk's
        // tallies reveals.
        if (m.live.count != liveBlocks[number])
            error = "live list misses blocks in use";
        else if (m.free.count != freeBlocks[number])
            error = "free list misses free blocks";
        else if (m.bytesInUse != uint64_t(m.live.granules) * kGranule)
            error = "manager bytes in use do not match";
        usedBytes += m.bytesInUse;
    }
    // Allocations and frees update the used counter after leaving the manager's lock, so this
    // equality can be relied on just while no other thread is using the heap.
    if (!error && usedBytes != mUsedSize) error = "used counter does not match";

    mRegionLock.unlock();
    for (uint32_t k = kMaxManagers; k-- > 0;) mManagers[k].lock.unlock();
    return error;
}
