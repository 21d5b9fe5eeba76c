// JxScalableAllocator: the allocator behind every named heap of the game.
//
// One region (at most 2 GiB - 16 bytes) is cut into chunks kept in a free-chunk list ordered by
// size (largest at the head end) under the region lock. Up to eight managers, each with its
// own lock, take chunks from the region and carve blocks out of them first-fit; a chunk goes
// back to the region when its last block is freed. Requests below 64 bytes all go to the last
// manager, larger ones are spread over the others by a counter and a size hash, so threads
// rarely wait on the same lock.
//
// Sizes count 16-byte granules. Every chunk and block starts with a 48-byte header of 32-bit
// words; the header's links are references relative to the region base (granule index + 1,
// 0 for none). The word just below a returned address holds the distance back to its header.
//
// Threads: any thread may allocate and free, and free a block another thread allocated. Lock
// order is the list of caches, a thread cache's lock, a manager lock, then the region lock. The
// used and peak counters and the selection counter change atomically. The allocator's own flags 0x2 / 0x4 play
// no part: managers always lock.
//
// Thread caches: a thread that finds a manager's lock held by another thread starts a cache of
// its own for this heap (startThreadCache starts it at once). Its frees then park blocks in the
// cache, binned by size, and its allocations take a parked block of at least the granules the
// request needs (at most a quarter more) before asking a manager, without any manager lock. A
// parked block stays in use in its manager's lists but counts as freed, and any thread may park
// any block; it goes back to the manager in its header when the cache is full for its size, when
// its thread ends, when the heap is set up again or destroyed, and when any thread flushes the
// caches: flushThreadCaches, and every reader of manager or region state below (manager bytes,
// chunk list, verify), so those read as if nothing were parked. A cache keeps the used bytes its
// own allocations and frees add or take away, and the highest that sum reached, and settles them
// into the used and peak counters when they pass 256 KiB, when it is flushed, and when either
// counter is read through getUsedSize / getMaxUsedSize (the published fields lag until then). A
// cache's counts settle as if its allocations and frees had all happened then: one thread alone
// keeps the peak exact, while caches of several threads at once may move it by what they had
// not settled yet.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/allocator.h"
#include "os/thread/short_lock.h"

class JxScalableAllocator : public JxAllocator {
    JX_DECLARE_CLASS(JxScalableAllocator)
public:
    static constexpr uint32_t kMaxManagers = 8;
    static constexpr uint32_t kGranule = 16;
    static constexpr uint32_t kHeaderGranules = 3;
    // Largest region: the size word holds 27 bits of granules.
    static constexpr uint32_t kMaxRegionSize = ((1u << 27) - 1) * kGranule;

    struct Header;

    JxScalableAllocator();
    ~JxScalableAllocator() override;

    // Eight managers, granularity index 6 (64 KiB chunks).
    void init(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags) override;
    using JxAllocator::allocate;
    // Tag and extra are not stored. Null when no manager can carve the block, for a
    // non-power-of-two alignment, or for sizes the region cannot describe.
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override;
    // Null is ignored. A pointer this heap did not hand out (outside the region, or whose
    // header does not belong to it or is not in use) is reported and otherwise ignored.
    void free(void* block) override;
    // The size asked for; 0 for null or a foreign pointer.
    size_t getSize(void* block) override;

    // Set up on a region the caller owns (memory type 0); it must outlive the allocator.
    virtual void initWithRegion(const char* name, void* region, uint32_t size, uint32_t flags,
                                uint32_t granularityIndex, uint32_t managerCount);
    // Set up on a region of its own from allocRegion. Granularity index 0-8 selects chunk
    // requests of 1, 256, 512, 1024, 2048, 3072, 4096, 6144 or 8192 granules; 1-8 managers.
    virtual void initManagers(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
                              uint32_t granularityIndex, uint32_t managerCount);
    // allocate, but trying manager `managerIndex` (from 0) first.
    virtual void* allocateInManager(size_t size, uint32_t managerIndex, uint32_t alignment,
                                    uint32_t tag, uint32_t extra);

    // Starts the calling thread's cache for this heap (see above); no effect while the heap has
    // no region.
    void startThreadCache();
    // Sends the blocks parked in every thread's cache back to their managers.
    void flushThreadCaches();
    // Blocks parked in all threads' caches.
    uint32_t getParkedBlocks();

    // Settle every thread cache's counts first.
    uint32_t getUsedSize() const override;
    uint32_t getMaxUsedSize() const override;

    // Introspection, for tests, tools and the allocator views.
    bool hasRegion() const { return mpRegion != nullptr; }
    const void* getRegion() const { return mpRegion; }
    uint32_t getRegionSize() const { return mRegionSize; }
    uint32_t getRegionGranules() const { return mRegionGranules; }
    uint32_t getManagerCount() const { return mManagerCount; }
    uint32_t getGranularityIndex() const { return mGranularityIndex; }
    uint32_t getGranularity() const { return mGranularity; }
    uint32_t getBackLinkSize() const { return mBackLinkSize; }
    // Manager names and counters by index from 0.
    const char* getManagerName(uint32_t index) const;
    uint32_t getManagerBytesInUse(uint32_t index);
    // Manager number (1-8) that holds a block handed out by this heap; 0 for anything else.
    uint32_t getBlockManager(const void* block);
    // Granules of a block handed out by this heap, header included; 0 for anything else.
    uint32_t getBlockGranules(const void* block);

    struct ChunkListInfo {
        uint32_t count;
        uint32_t granules;
        uint32_t largest;  // granules of the head entry, 0 when empty
    };
    ChunkListInfo getChunkListInfo();

    // Walks the whole region under every lock and checks the heap's invariants: chunks and
    // blocks tile their spans with consistent links, lists hold exactly the free entries with
    // right counts and totals, the chunk list is ordered, live counts and the used counter
    // agree. Null when sound, else a description of the first fault found. The used counter
    // changes outside the locks: check it only while no allocation or free is in flight.
    const char* verify();

private:
    struct ThreadCache;
    struct ThreadCacheSlots;

    struct ListHead {
        Header* head = nullptr;  // list prev runs towards the head
        Header* tail = nullptr;  // list next runs towards the tail
        uint32_t count = 0;
        uint32_t granules = 0;
        // At least the largest entry's granules: raised by every insertion, made exact by a
        // search that walks the whole list, so searches that cannot succeed are skipped.
        uint32_t largestBound = 0;
    };

    // Hot fields sit between the cold name and padding, so two managers' locks and lists never
    // share a cache line whatever the object's alignment (16 at least).
    struct Manager {
        char name[64] = {};
        ListHead live;
        ListHead free;
        uint32_t number = 0;
        uint32_t bytesInUse = 0;
        os::ShortLock lock;
        char pad[192 - 64 - 2 * sizeof(ListHead) - 8 - sizeof(os::ShortLock)] = {};
    };
    static_assert(sizeof(Manager) == 192);

    void setup(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
               uint32_t granularityIndex, uint32_t managerCount, void* region);
    void releaseRegion();

    // References relative to the region base.
    Header* at(uint32_t ref) const;
    uint32_t refOf(const Header* h) const;
    Header* nextNeighbour(const Header* h) const;
    Header* prevNeighbour(const Header* h) const;
    Header* chunkOf(const Header* h) const;

    void pushHead(ListHead& list, Header* h);
    void pushTail(ListHead& list, Header* h);
    void insertAfter(ListHead& list, Header* after, Header* h);
    void unlink(ListHead& list, Header* h);
    void insertChunkBySize(Header* chunk);

    uint32_t selectManager(size_t size);
    void* tryManager(Manager& m, uint32_t size, uint32_t alignment);
    Header* carve(Manager& m, uint32_t need);
    Header* takeChunk(uint32_t minimum, uint32_t preferred, uint32_t managerNumber);
    void releaseBlock(Manager& m, Header* h);
    void giveChunkBack(Header* chunk);
    // Header of a block handed out by this heap and still in use, or null. Reads only words
    // that stay fixed while the block is in use; the in-use bit is checked again under the
    // manager's lock by free.
    Header* findHeader(const void* block) const;
    const char* verifyChunk(Header* chunk, uint32_t* liveBlocks, uint32_t* freeBlocks);
    // Manager side of a free (m's lock held); false when the block is not one of m's in use.
    bool freeInManager(Manager& m, Header* h);

    static ThreadCacheSlots& threadCacheSlots();
    // The calling thread's cache of this heap, or null.
    ThreadCache* findThreadCache();
    // A parked block for a request whose block needs `need` bytes past its header, or null.
    void* takeCached(ThreadCache& c, uint32_t size, uint32_t alignment, uint64_t need);
    enum class ParkResult { kParked, kNoRoom, kBad };
    ParkResult park(ThreadCache& c, Header* h);
    // Frees every parked block of the cache to its manager (the cache's lock held).
    void drainCache(ThreadCache& c);
    // used += delta; the peak is raised to the used value before plus `high`. A used value
    // with the top bit set is a passing low (another thread's cache still owes its frees'
    // bytes) and raises nothing.
    void countUsed(int64_t delta, int64_t high);
    // Adds the cache's used bytes to the heap's counters (the cache's lock held).
    void settleCounts(ThreadCache& c);
    void settleAllCounts();
    // Drains every cache when asked and drops those whose thread has ended (caches lock held).
    void sweepCaches(bool drain);
    // Drops every cache, forgetting its blocks (at set-up and destruction).
    void detachThreadCaches();
    static void releaseCacheRef(ThreadCache* c);

    uint8_t* mpRegion = nullptr;
    uint8_t* mpRegionEnd = nullptr;
    uint8_t mOwnsRegionMemory = 0;
    uint32_t mRegionSize = 0;
    uint32_t mRegionGranules = 0;
    uint32_t mRegionGranules2 = 0;
    ListHead mChunks;
    [[maybe_unused]] char mPadBeforeManagers[64] = {};
    Manager mManagers[kMaxManagers];
    std::atomic<uint32_t> mSelection{0};
    [[maybe_unused]] char mPadAfterSelection[60] = {};
    os::ShortLock mRegionLock;
    os::ShortLock mCachesLock;  // guards the list of thread caches
    ThreadCache* mpCaches = nullptr;
    std::atomic<bool> mCachesStarted{false};
    uint32_t mCacheByteLimit = 0;
    uint32_t mManagerCount = 1;
    uint32_t mGranularityIndex = 6;
    uint32_t mGranularity = 4096;
    uint8_t mBackLinkSize = 4;
};
