/*
 * Hands out runs of consecutive fixed-size blocks from one allocation and lets a result buffer
 * grow its run as hits are appended. A parallel table describes the runs: the entry at a run's
 * first block holds its length, use flag and spare bytes, and entries inside a run are zero.
 * append asks reserve for room, which uses up spare bytes, extends the run in place or moves it.
 * init must succeed before any run can be had, and table changes after it are made under mLock.
 */
#include "engine/collision/system/result_pool.h"

#include <cstring>

#include "engine/collision/system/hit_record.h"

sCollision::cResultPool::~cResultPool() {
    if (mpBlocks) jxFreeFor(*mpOwner, mpBlocks);
    if (mpRuns) jxFreeFor(*mpOwner, mpRuns);
}

bool sCollision::cResultPool::init(const JxDTI& owner, uint32_t poolBytes, uint32_t blockSize) {
    mpOwner = &owner;
    mBlockSize = blockSize ? blockSize : kDefaultBlockSize;
    // Rounds down to whole blocks: 1000 bytes with 256-byte blocks give 3 blocks, 768 bytes.
    const uint32_t count = poolBytes / mBlockSize;
    mByteCount = count * mBlockSize;
    mpBlocks = static_cast<uint8_t*>(jxAllocateFor(owner, mByteCount ? mByteCount : 1));
    // The extra entry keeps the write to mpRuns[0] below in bounds when the pool has no blocks.
    mpRuns = static_cast<RunEntry*>(jxAllocateFor(owner, sizeof(RunEntry) * (count + 1)));
    if (!mpBlocks || !mpRuns) {
        if (mpBlocks) jxFreeFor(owner, mpBlocks);
        if (mpRuns) jxFreeFor(owner, mpRuns);
        mpBlocks = nullptr;
        mpRuns = nullptr;
        mByteCount = 0;
        mBlockCount = 0;
        return false;
    }
    std::memset(mpBlocks, 0, mByteCount);
    std::memset(mpRuns, 0, sizeof(RunEntry) * (count + 1));
    mBlockCount = count;
    mpRuns[0] = {count, 0, 0};
    mLastRun = 0;
    return true;
}

// First-fit search; the caller must hold mLock. The block count is always one above the whole
// quotient, so a run starts with at least one spare byte: with 256-byte blocks, 600 bytes take 3
// blocks and leave 168 spare, and 512 bytes also take 3 and leave 256.
void* sCollision::cResultPool::allocRunLocked(uint32_t bytes) {
    const uint32_t n = bytes / mBlockSize + 1;
    const uint32_t spare = n * mBlockSize - bytes;
    uint32_t at = 0;
    while (at < mBlockCount) {
        RunEntry& run = mpRuns[at];
        if (run.length == 0) break;  // a broken table ends the scan
        if (run.inUse) {
            at += run.length;
            continue;
        }
        // A free span: merge the free runs that follow into its first entry.
        uint32_t next = at + run.length;
        while (next < mBlockCount && !mpRuns[next].inUse && mpRuns[next].length) {
            run.length += mpRuns[next].length;
            mpRuns[next] = {0, 0, 0};
            next = at + run.length;
        }
        if (run.length >= n) {
            // The remainder has to be written first, since the next statement overwrites the
            // length it is computed from.
            if (run.length > n) mpRuns[at + n] = {run.length - n, 0, 0};
            run = {n, 1, uint16_t(spare)};
            mLastRun = at;
            return mpBlocks + size_t{at} * mBlockSize;
        }
        at = next;
    }
    return nullptr;
}

void* sCollision::cResultPool::allocRun(uint32_t bytes) {
    if (!mpRuns) return nullptr;
    os::ScopedLock hold(mLock);
    return allocRunLocked(bytes);
}

// Gives the block index, or -1 for a pointer outside the pool or not on a block boundary. It does
// not check that a run begins at that block.
int64_t sCollision::cResultPool::blockOf(const void* run) const {
    const auto* p = static_cast<const uint8_t*>(run);
    if (!mpBlocks || p < mpBlocks || p >= mpBlocks + mByteCount) return -1;
    const size_t offset = size_t(p - mpBlocks);
    if (offset % mBlockSize) return -1;
    const uint32_t block = uint32_t(offset / mBlockSize);
    return block < mBlockCount ? int64_t(block) : -1;
}

// Makes room for `add` bytes after the `used` bytes already held. On failure the buffer keeps its
// run and contents; on success mpRun may have changed, so pointers into the old run must not be
// kept.
bool sCollision::cResultPool::reserve(cResultBuffer* buffer, uint32_t used, uint32_t add) {
    if (!mpRuns) return false;
    if (!buffer->mpRun) {
        void* run = allocRun(used + add);
        if (!run) return false;
        buffer->mpRun = static_cast<uint8_t*>(run);
        return true;
    }
    const int64_t found = blockOf(buffer->mpRun);
    if (found < 0) return false;
    const uint32_t start = uint32_t(found);
    os::ScopedLock hold(mLock);
    RunEntry& run = mpRuns[start];
    if (run.spare >= add) {
        run.spare = uint16_t(run.spare - add);
        return true;
    }
    // The locked form is called because mLock is already held here. The old run stays in use
    // during the search, so the new one cannot overlap it.
    void* fresh = allocRunLocked(used + add);
    if (!fresh) return false;
    const uint32_t freshStart = uint32_t(blockOf(fresh));
    if (freshStart == start + run.length) {
        // The new run follows this one: extend in place and free what the extension leaves.
        const uint32_t need = (used + add) / mBlockSize + 1;
        const uint32_t freshLength = mpRuns[freshStart].length;
        const uint32_t total = run.length + freshLength;
        // With 256-byte blocks, 600 bytes used and 200 to add, a 3-block run followed by a fresh
        // 4-block one totals 7: 4 are kept with 224 bytes spare, and 3 go back as a free run.
        const uint32_t keep = need > run.length ? need : run.length;
        mpRuns[freshStart] = {0, 0, 0};
        run.length = keep;
        run.spare = uint16_t(keep * mBlockSize - (used + add));
        if (total > keep) {
            const uint32_t tail = start + keep;
            mpRuns[tail] = {total - keep, 0, 0};
            const uint32_t after = tail + mpRuns[tail].length;
            if (after < mBlockCount && !mpRuns[after].inUse && mpRuns[after].length) {
                mpRuns[tail].length += mpRuns[after].length;
                mpRuns[after] = {0, 0, 0};
            }
        }
        return true;
    }
    // The contents are copied before the old run is marked free, all under the same lock, so no
    // other allocation can take those blocks in between.
    std::memcpy(fresh, buffer->mpRun, used);
    run.inUse = 0;
    const uint32_t after = start + run.length;
    if (after < mBlockCount && !mpRuns[after].inUse && mpRuns[after].length) {
        run.length += mpRuns[after].length;
        mpRuns[after] = {0, 0, 0};
    }
    buffer->mpRun = static_cast<uint8_t*>(fresh);
    return true;
}

// Merges only with the free run directly behind; a free run in front is joined later, when
// allocRunLocked scans across it. Pointers that blockOf rejects, null included, are ignored.
void sCollision::cResultPool::freeRun(void* runPointer) {
    const int64_t found = blockOf(runPointer);
    if (found < 0) return;
    os::ScopedLock hold(mLock);
    RunEntry& run = mpRuns[found];
    run.inUse = 0;
    const uint32_t after = uint32_t(found) + run.length;
    if (after < mBlockCount && !mpRuns[after].inUse && mpRuns[after].length) {
        run.length += mpRuns[after].length;
        mpRuns[after] = {0, 0, 0};
    }
}

void sCollision::cResultBuffer::release() {
    if (sCollision* system = sCollision::getInstance()) system->releaseResultBuffer(this);
}

bool sCollision::cResultBuffer::append(const SbcInfoBase& hit) {
    sCollision* system = sCollision::getInstance();
    cResultPool* pool = system ? system->getResultPool() : nullptr;
    // A failed reserve drops this hit and marks the overflow, leaving mCount and the earlier
    // entries as they were.
    if (!pool || !pool->reserve(this, mCount * kEntrySize, kEntrySize)) {
        mOverflow = 1;
        return false;
    }
    SbcInfoEntry entry;
    entry.mTableWord = 0;
    entry.store(hit);
    // The address is taken from mpRun only now, because reserve may have moved the run.
    std::memcpy(mpRun + size_t{mCount} * kEntrySize, &entry, kEntrySize);
    ++mCount;
    return true;
}

// Null for an index past the count. The pointer holds only until a later append moves the run or
// the run is released.
const sCollision::SbcInfoEntry* sCollision::cResultBuffer::getEntry(uint32_t i) const {
    return i < mCount && mpRun ? reinterpret_cast<const SbcInfoEntry*>(mpRun + size_t{i} * kEntrySize) : nullptr;
}
