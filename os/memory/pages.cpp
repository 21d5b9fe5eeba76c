/*
 * Manages address spans with mmap, mprotect and madvise, and builds large heap blocks and bulk
 * zeroing on top. Reserved pages allow no access until commitPages opens them, and decommitPages
 * maps inaccessible ones over them again.
 */
#include "os/memory/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace os {

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The mask relies on the page size being a power of two: with 4096, 1 gives 4096, 4096 stays and
// 4097 gives 8192.
static size_t roundUp(size_t size) {
    size_t p = pageSize();
    return (size + p - 1) & ~(p - 1);
}

void* reservePages(size_t size) {
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, roundUp(size), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool commitPages(void* addr, size_t size) {
    if (size == 0) return true;
    return mprotect(addr, roundUp(size), PROT_READ | PROT_WRITE) == 0;
}

bool decommitPages(void* addr, size_t size) {
    if (size == 0) return true;
    // Fresh anonymous pages in place of the old ones: contents dropped, memory returned.
    void* p = mmap(addr, roundUp(size), PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return p != MAP_FAILED;
}

void releasePages(void* addr, size_t size) {
    if (addr && size) munmap(addr, roundUp(size));
}

void* allocPages(size_t size) {
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, roundUp(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool adviseLargePages(void* addr, size_t size) {
    if (!addr || size == 0) return false;
    if (reinterpret_cast<uintptr_t>(addr) % pageSize() == 0) return madvise(addr, roundUp(size), MADV_HUGEPAGE) == 0;
    // A span of any alignment (a heap block): the whole pages inside it.
    const uintptr_t first = roundUp(reinterpret_cast<uintptr_t>(addr));
    // With 4096-byte pages, 0x2000 bytes at 0x1010 give first 0x2000 and end 0x3000, one page;
    // 0x1000 bytes there give end equal to first, and the answer is false.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(addr) + size) & ~(pageSize() - 1);
    return end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
}

void* allocateBlock(size_t bytes) {
    if (bytes < kLargePageBytes) return ::operator new(bytes);
    // Whole large pages: the last one's part past the block would stay on small pages.
    const size_t whole = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    // 3 MiB becomes 4 MiB here, aligned to 2 MiB.
    void* block = ::operator new(whole, std::align_val_t(kLargePageBytes));
    // The result is ignored, as the block is usable whether or not the advice is taken.
    adviseLargePages(block, whole);
    return block;
}

// The size must be the one given to allocateBlock: it alone tells which form of new made the
// block, and so which delete must free it.
void releaseBlock(void* block, size_t bytes) noexcept {
    if (bytes < kLargePageBytes)
        ::operator delete(block);
    else
        ::operator delete(block, std::align_val_t(kLargePageBytes));
}

void zeroBytes(void* addr, size_t size) {
    if (!addr || size == 0) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(addr), end = begin + size;
    const uintptr_t first = roundUp(begin), last = end & ~(pageSize() - 1);
    // For offset 17 and size 20440 in 4096-byte pages, three whole pages are dropped, and 4079
    // bytes before and 4073 after them are written. Without a whole page, or if madvise refuses,
    // the memset at the end covers the full span.
    if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
        std::memset(addr, 0, first - begin);
        std::memset(reinterpret_cast<void*>(last), 0, end - last);
        return;
    }
    std::memset(addr, 0, size);
}

}  // namespace os
