// JxHeapAllocator: one committed region managed with boundary headers and size-class free
// lists.
//
// Every block is preceded by a 32-byte header; the region starts with one header that owns no
// data. Sizes are counted in 16-byte granules. A header records the granules of its own extent
// (alignment gap, header, data and rounding, counted from the end of the previous neighbour's
// extent) and the free granules that follow that extent up to its next neighbour. Headers with
// free granules sit in one doubly linked free list that 18 sentinels divide into 17 size
// classes (class floor(log2(free granules)), 16 from 65536 granules on); within classes 5-16
// entries stand in ascending address order, in classes 0-4 new entries go to the end.
//
// A new block is placed right after the extent of the first free-list entry with enough free
// granules; a freed block gives its extent and the free space after it to its previous
// neighbour. Links inside headers are 32-bit offsets from the region base, so the header keeps
// its size on 64-bit hosts.
//
// Operations take the allocator's lock per the allocator locking rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/allocator.h"

class JxHeapAllocator : public JxAllocator {
    JX_DECLARE_CLASS(JxHeapAllocator)
public:
    static constexpr uint32_t kGranule = 16;
    static constexpr uint32_t kClassCount = 17;
    static constexpr uint32_t kSentinelCount = 18;
    // Largest alignment a request may ask for (the header's slack field is 16 bits wide).
    static constexpr uint32_t kMaxAlignment = 0x8000;

    // Boundary header before each block. Offsets are from the region base; kNullRef is none,
    // kSentinelRef + i is sentinel i.
    struct Header {
        uint32_t prevNeighbour;
        uint32_t nextNeighbour;
        uint32_t prevFree;
        uint32_t nextFree;
        uint32_t usedGranules;
        uint32_t freeGranules;
        uint16_t gap;    // bytes between the previous neighbour's extent and this header
        uint16_t slack;  // bytes of the extent beyond the size asked for
        uint32_t serial;
    };
    static constexpr uint32_t kNullRef = 0xffffffffu;
    static constexpr uint32_t kSentinelRef = 0xffffff00u;

    JxHeapAllocator() = default;
    ~JxHeapAllocator() override;

    // Obtains a region of `size` bytes with allocRegion.
    void init(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags) override;
    // Null when nothing fits, when the alignment is not a power of two (0 counts as 16) or
    // above kMaxAlignment. Tag and extra are not recorded.
    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t tag, uint32_t extra) override;
    // Gives the block's extent and the free space after it to its previous neighbour. A
    // pointer that is not a live block of this heap is reported and ignored.
    void free(void* block) override;
    // The size asked for (0 for null or a pointer outside the region).
    size_t getSize(void* block) override;
    // Uses `region` when non-null (not owned), else obtains one. Flags 0x4.
    virtual void initWithRegion(const char* name, uint32_t memoryType, uint32_t size, void* region);

    // "mRealSize", "mBreakNo" and "CalledNo" after the base properties.
    void registerProperties(JxPropertyList* list) override;

    // Free granules after the region's first header (0 without a region).
    uint32_t getRegionFreeGranules() const;
    // Serial of the region's first header ("CalledNo"); nothing sets it, so 0.
    uint32_t getCalledNo() const;
    // Walks the neighbour chain and the free list and checks every invariant; false (with a
    // line on stderr) at the first violation. For tests and diagnostics; takes no lock.
    bool verify() const;

private:
    void setup(const char* name, uint32_t memoryType, uint32_t size, uint32_t flags, void* region);
    Header* node(uint32_t ref);
    const Header* node(uint32_t ref) const;
    void unlinkFree(uint32_t ref);
    void fileFree(uint32_t ref);
    // Offset of a live block's header, or kNullRef.
    uint32_t findHeader(const void* block) const;

    uint8_t* mpRegion = nullptr;  // as obtained or given
    uint8_t* mpBase = nullptr;    // region start rounded up to a granule
    uint32_t mRegionSize = 0;     // bytes managed from mpBase
    Header mSentinels[kSentinelCount] = {};
    uint32_t mRealSize = 0;
    uint32_t mBreakNo = 0;
};
