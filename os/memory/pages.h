// Page-granular virtual memory: reserve an address span, commit and decommit pages of it,
// release it. Committed pages read as zero when first touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os {

// Size of one page of the platform (4096 on x86-64 Linux).
size_t pageSize();

// Reserves `size` bytes of address space without backing it; null on failure.
void* reservePages(size_t size);
// Makes [addr, addr + size) readable and writable; both must be page aligned. False on failure.
bool commitPages(void* addr, size_t size);
// Returns [addr, addr + size) to the reserved state; its contents are lost.
bool decommitPages(void* addr, size_t size);
// Releases a whole span obtained from reservePages or allocPages.
void releasePages(void* addr, size_t size);

// Reserves and commits `size` bytes at once (rounded up to whole pages); null on failure.
void* allocPages(size_t size);
// Asks that [addr, addr + size) be backed by large pages where the platform can (a hint: the
// first touch then faults in one large page, not many small ones); of a span not page aligned,
// the whole pages inside it. False when not taken.
bool adviseLargePages(void* addr, size_t size);
// Makes [addr, addr + size) of private memory (the heap's, allocPages') read as zero: the whole
// pages inside it go back to the system, to be zero-filled when next touched, and the bytes of
// the partial pages at its ends are written. Memory not touched again costs nothing.
void zeroBytes(void* addr, size_t size);

// The size of a large page: blocks of this size or more are worth placing on them.
inline constexpr size_t kLargePageBytes = size_t(2) << 20;
// A block of `bytes` from operator new; of kLargePageBytes or more, whole large pages aligned to
// one and advised onto large pages, so that no part of it lies on small pages at its ends (a
// block of malloc's alignment keeps about a large page of small ones). Throws std::bad_alloc.
void* allocateBlock(size_t bytes);
// Gives back a block of allocateBlock(bytes).
void releaseBlock(void* block, size_t bytes) noexcept;

// An allocator of allocateBlock's blocks, for the bytes of screens and frames that passes sweep
// whole. Stateless: containers that use it exchange their blocks freely.
template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(allocateBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { releaseBlock(p, n * sizeof(T)); }
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
};
using LargePageBytes = std::vector<uint8_t, LargePageAllocator<uint8_t>>;

}  // namespace os
