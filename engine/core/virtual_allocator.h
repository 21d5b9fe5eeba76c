// JxVirtualAllocator: a large reserved address span whose 64 KB pages are committed on demand.
//
// Blocks in use form a chain in address order; between two blocks in use lies at most one
// free block. Every block and free block starts with a 32-byte header whose first four words
// change role with its state (see Header). Sizes are counted in 16-byte granules. Free blocks
// sit in one doubly linked free list that 18 sentinels divide into 16 size classes (the
// smallest i with 2^i >= usable granules, at most 15); new free blocks go to the front of
// their class.
//
// A commit bitmap holds one bit per 64 KB page; at most `commit size / 64 KB` pages are
// committed at once. Allocation commits the pages its block needs; freeing decommits every
// whole page inside the merged free block's data area. "used" counts the extents of blocks in
// use plus 32 bytes for every free block. Links inside headers are 32-bit offsets from the
// span base.
//
// An aligned request places its header so the data is aligned; the granules skipped before
// the header (the lead) stay part of the block and are recorded in its header.
//
// Operations take the allocator's lock per the allocator locking rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/allocator.h"

class JxVirtualAllocator : public JxAllocator {
    JX_DECLARE_CLASS(JxVirtualAllocator)
public:
    static constexpr uint32_t kGranule = 16;
    static constexpr uint32_t kPageSize = 0x10000;
    static constexpr uint32_t kDefaultSpan = 0x20000000;
    static constexpr uint32_t kClassCount = 16;
    static constexpr uint32_t kSentinelCount = 18;
    static constexpr uint32_t kNullRef = 0xffffffffu;
    static constexpr uint32_t kSentinelRef = 0xffffff00u;

    // Block header. Offsets are from the span base.
    //   word 0: in use: previous block in use    free: block in use just before it
    //   word 1: in use: next block in use        free: block in use just after it
    //   word 2: in use: free block just before   free: previous in its free-list class
    //   word 3: in use: free block just after    free: next in its free-list class
    struct Header {
        uint32_t word[4];
        uint32_t granules;  // in use: lead, header and data; free: the whole free block
        uint32_t spare;     // in use: left-over granules at its end (< 3); free: granules - 2
        uint32_t lead;      // in use: granules between the extent start and the header
        uint32_t self;      // in use: the header's own offset; free: kNullRef
    };

    JxVirtualAllocator() = default;
    ~JxVirtualAllocator() override;

    // Reserves kDefaultSpan bytes; `size` (rounded up to 64 KB) bounds the committed pages.
    void init(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags) override;
    // Null when nothing fits, when the pages cannot be committed within the limit, or when
    // the alignment is not a power of two (0 counts as 16). Tag and extra are not recorded.
    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override;
    // A pointer that is not a live block of this allocator is reported and ignored.
    void free(void* block) override;
    // Bytes usable from the block's data to the end of its granules (0 for null or foreign).
    size_t getSize(void* block) override;
    // Memory type 0, flags 0x4; uses `region` as the span when non-null (not owned; it must be
    // page aligned and `spanSize` bytes long), else reserves one. Span 0 means kDefaultSpan.
    virtual void initWithRegion(const char* name, uint32_t ignored, uint32_t size,
                                uint32_t spanSize, void* region);
    // Reserves `spanSize` bytes (0 means kDefaultSpan). Flags 0x4.
    virtual void initWithSpan(const char* name, uint32_t memoryType, uint32_t size,
                              uint32_t spanSize);

    uint32_t getSpanSize() const { return mSpanSize; }
    uint32_t getCommitSize() const { return mCommitSize; }
    uint32_t getCommittedPages() const { return mCommittedPages; }
    uint32_t getMaxCommittedPages() const { return mMaxCommittedPages; }
    bool isPageCommitted(uint32_t page) const;
    const void* getSpan() const { return mpSpan; }
    // Walks the chain of blocks in use, the free list and the bitmap and checks every
    // invariant; false (with a line on stderr) at the first violation. Takes no lock.
    bool verify() const;

private:
    void setup(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags,
               uint32_t spanSize, void* region);
    void release();
    Header* node(uint32_t ref);
    const Header* node(uint32_t ref) const;
    void unlinkFree(uint32_t ref);
    void fileFree(uint32_t ref);
    bool commit(uint32_t offset, uint32_t length);
    void decommitInside(uint32_t firstPage, uint32_t endPage);
    uint32_t findHeader(const void* block) const;

    uint8_t* mpSpan = nullptr;
    uint32_t mLowest = kNullRef;  // lowest block in use
    Header mSentinels[kSentinelCount] = {};
    uint8_t* mpBitmap = nullptr;
    uint32_t mBitmapBytes = 0;
    uint32_t mCommittedPages = 0;
    uint32_t mMaxCommittedPages = 0;
    uint32_t mCommitSize = 0;
    uint32_t mSpanSize = 0;
};
