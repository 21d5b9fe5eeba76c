// JxExHeapAllocator: tagged blocks in pools, allocated from either end of a pool's free areas.
//
// One region holds the main pool. Further pools are blocks of the main pool; each holds an
// array of pool records (its entries) followed by one memory area per entry. A pool record
// keeps the pool's allocation chain (newest block first), its free areas in address order,
// and its bytes in use and their peak.
//
// Every block and every free area is preceded by a 48-byte header that links it into its
// pool's address chain (previous / next); blocks are also in their pool's allocation chain
// (newer / older), free areas in their pool's free-area list (newer = next free area,
// older = previous free area). A block records the alignment gap before its header, the
// current group number, the tag and extra words of the call and a serial number. Headers
// also carry the pool index and entry they belong to (0xffff / 0 for the main pool), so a
// block is always freed into its own pool. Links are 32-bit offsets from the region base.
//
// Allocation works in the current pool (selectPool; the main pool at start). The allocator's
// "used" and peak follow the main pool's blocks (their sizes); each pool record keeps its own.
//
// Flag 0x80 (zero new blocks) is not honoured here. Operations take the allocator's lock per
// the allocator locking rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/allocator.h"

class JxExHeapAllocator : public JxAllocator {
    JX_DECLARE_CLASS(JxExHeapAllocator)
public:
    static constexpr uint32_t kNullRef = 0xffffffffu;
    static constexpr uint16_t kMainPool = 0xffff;
    static constexpr uint32_t kStateGapMask = 0x3fff;
    static constexpr uint32_t kStateFree = 0x4000;
    static constexpr uint32_t kStateBlock = 0x8000;
    // Largest alignment a request may ask for (the gap field is 14 bits wide).
    static constexpr uint32_t kMaxAlignment = 0x4000;
    // A free area is split off after a block only when more than this many bytes are left.
    static constexpr uint32_t kSplitThreshold = 95;

    struct Header {
        uint32_t newer;     // blocks: next younger block; free areas: next free area
        uint32_t older;     // blocks: next older block; free areas: previous free area
        uint32_t previous;  // previous header in address order
        uint32_t next;      // next header in address order
        uint32_t data;      // offset of the data (free areas: start of the free space)
        uint32_t size;      // bytes
        uint32_t state;     // gap | 0x4000 free area | 0x8000 block | group << 16
        uint16_t ids[2];    // pool index and entry
        uint32_t tag[2];    // tag and extra words of the allocate call
        uint32_t serial;
        uint32_t reserved;
    };

    // One pool record (a pool entry, or the main pool). Offsets from the region base.
    struct Pool {
        uint32_t newest;  // most recently allocated block, kNullRef when none
        uint32_t firstFree;
        uint32_t lastFree;
        uint32_t used;
        uint32_t peak;
    };

    // One slot of the pool table: the pool's entry array (kNullRef when absent) and its
    // number of entries.
    struct PoolSlot {
        uint32_t entries;
        uint32_t entryCount;
    };

    JxExHeapAllocator() = default;
    ~JxExHeapAllocator() override;

    // Base set-up, then the main pool with one free area over the region. Uses `region` when
    // non-null (not owned), else obtains `size` bytes with allocRegion. A pool table of
    // `poolCount` empty slots is taken from the main pool. False when the region is missing
    // or too small.
    bool initWithRegion(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
                        void* region, uint32_t poolCount = 0);

    // From the low end of the first free area of the current pool that fits. Null when
    // nothing fits or the alignment is not a power of two (0 counts as 4) or above
    // kMaxAlignment.
    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override;
    // From the high end of the last free area of the current pool that fits.
    using JxAllocator::allocateTop;
    void* allocateTop(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override;
    // Joins the block with free neighbours in its own pool. A pointer that is not a live
    // block is reported and ignored.
    void free(void* block) override;
    // The header's size (0 for null or foreign).
    size_t getSize(void* block) override;

    // False for an index at or above the pool count or an absent pool; otherwise true when
    // no entry of the pool holds a block.
    bool isPoolEmpty(uint32_t index);
    // Only while the main pool is current: frees an empty pool's memory and clears its slot
    // (true); true for an absent pool; false otherwise.
    bool releasePool(uint32_t index);
    // releasePool on every index; true when all succeeded.
    bool releaseAllPools();

    // Creates a pool of `entryCount` entries of `entryBytes` bytes each in the first absent
    // slot; its index, or -1 when no slot is free or the main pool has no room.
    int createPool(uint32_t entryCount, uint32_t entryBytes);
    // Makes an entry of a pool current (kMainPool: the main pool). False when absent.
    bool selectPool(uint16_t index, uint16_t entry = 0);
    uint16_t getCurrentPool() const { return mCurrentPool; }
    uint16_t getCurrentEntry() const { return mCurrentEntry; }
    uint32_t getPoolCount() const { return mPoolCount; }
    void setGroupNo(uint16_t group) { mGroupNo = group; }
    uint16_t getGroupNo() const { return mGroupNo; }
    uint32_t getSerial() const { return mSerial; }

    // Recorded words of a live block (0 for foreign pointers).
    uint16_t getBlockGroup(const void* block);
    uint32_t getBlockSerial(const void* block);
    uint32_t getBlockTag(const void* block);
    uint32_t getBlockExtra(const void* block);
    // Bytes in use in a pool entry (the main pool for kMainPool), and their peak.
    uint32_t getPoolUsed(uint16_t index, uint16_t entry = 0);
    uint32_t getPoolPeak(uint16_t index, uint16_t entry = 0);
    // Walks every pool's chains and lists and checks every invariant; false (with a line on
    // stderr) at the first violation.
    bool verify();

private:
    Header* hdr(uint32_t ref) { return reinterpret_cast<Header*>(mpBase + ref); }
    const Header* hdr(uint32_t ref) const { return reinterpret_cast<const Header*>(mpBase + ref); }
    Pool* findPool(uint16_t index, uint16_t entry);
    Pool* currentPool();
    void* allocLow(Pool* pool, uint64_t size, uint32_t alignment, uint32_t tag, uint32_t extra);
    void* allocHigh(Pool* pool, uint64_t size, uint32_t alignment, uint32_t tag, uint32_t extra);
    void takeBlock(Pool* pool, uint32_t ref, uint32_t tag, uint32_t extra);
    void freeLocked(uint32_t ref);
    void replaceFree(Pool* pool, uint32_t oldRef, uint32_t newRef);
    void removeFree(Pool* pool, uint32_t ref);
    void insertFree(Pool* pool, uint32_t ref);
    uint32_t findHeader(const void* block);
    bool isPoolEmptyLocked(uint32_t index);
    bool releasePoolLocked(uint32_t index);
    bool verifyPool(Pool* pool, uint16_t index, uint16_t entry, uint64_t* blockBytes);

    uint8_t* mpRegion = nullptr;  // as obtained or given
    uint8_t* mpBase = nullptr;    // region start rounded up to 16
    uint32_t mRegionSize = 0;     // bytes managed from mpBase
    Pool mMainPool = {kNullRef, kNullRef, kNullRef, 0, 0};
    uint32_t mPoolTable = kNullRef;  // PoolSlot array in the main pool
    uint32_t mPoolCount = 0;
    uint16_t mCurrentPool = kMainPool;
    uint16_t mCurrentEntry = 0;
    uint16_t mGroupNo = 0;
    uint32_t mSerial = 0;
};
