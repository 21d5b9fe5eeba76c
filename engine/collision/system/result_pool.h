// The result pool and result buffers. Queries that gather many hits store them as 52-byte
// compact entries in a result buffer, a handle on one run of consecutive blocks of the
// collision system's pool: one fixed block of memory in 832-byte blocks (16 entries each),
// handed out first fit, grown in place when the following blocks are free, free runs merged
// lazily by the allocation scans. The pool is shared by every thread under its own lock; a
// buffer belongs to the thread that fills it.
#pragma once

#include <cstdint>

#include "engine/collision/system/collision_system.h"
#include "os/thread/mutex.h"

class sCollision::cResultPool {
public:
    static constexpr uint32_t kDefaultBytes = 0x20000;
    static constexpr uint32_t kDefaultBlockSize = 832;

    // One entry per block; only the entry at a run's first block means anything.
    struct RunEntry {
        uint32_t length;  // blocks
        uint16_t inUse;
        uint16_t spare;   // unused bytes at the end of the run
    };
    static_assert(sizeof(RunEntry) == 8);

    cResultPool() = default;
    ~cResultPool();
    cResultPool(const cResultPool&) = delete;
    cResultPool& operator=(const cResultPool&) = delete;

    // Takes poolBytes / blockSize blocks from the type record's allocator; false (and a pool
    // without blocks) when either allocation fails.
    bool init(const JxDTI& owner, uint32_t poolBytes, uint32_t blockSize);
    // A run holding `bytes` (bytes / block size + 1 blocks); null when no span is large enough.
    void* allocRun(uint32_t bytes);
    // Makes room for `add` more bytes after `used` in the buffer's run, in place or by moving
    // it; false, with the buffer unchanged, when the pool cannot.
    bool reserve(cResultBuffer* buffer, uint32_t used, uint32_t add);
    // Marks the run free and merges it with a free run right after it.
    void freeRun(void* run);

    uint32_t getBlockCount() const { return mBlockCount; }
    uint32_t getBlockSize() const { return mBlockSize; }
    const RunEntry& getRun(uint32_t block) const { return mpRuns[block]; }
    const uint8_t* getBase() const { return mpBlocks; }

private:
    // The block index of a run pointer, or -1 when it is not a block of the pool.
    int64_t blockOf(const void* run) const;
    void* allocRunLocked(uint32_t bytes);

    os::Mutex mLock;
    uint8_t* mpBlocks = nullptr;
    uint32_t mByteCount = 0;
    RunEntry* mpRuns = nullptr;
    const JxDTI* mpOwner = nullptr;
    uint32_t mBlockSize = kDefaultBlockSize;
    uint32_t mBlockCount = 0;
    uint32_t mLastRun = 0;
};

class sCollision::cResultBuffer {
public:
    static constexpr uint32_t kEntrySize = 52;

    cResultBuffer() = default;
    ~cResultBuffer() = default;
    cResultBuffer(const cResultBuffer&) = delete;
    cResultBuffer& operator=(const cResultBuffer&) = delete;

    // Gives the run back to the pool of the collision system, when one exists.
    void release();
    // Appends one compact entry of the record (reserving room first); on a full pool the
    // entry is dropped and the overflow flag set.
    bool append(const SbcInfoBase& hit);
    const SbcInfoEntry* getEntry(uint32_t i) const;

    uint8_t* mpRun = nullptr;
    uint32_t mCount = 0;
    uint8_t mOverflow = 0;
};
