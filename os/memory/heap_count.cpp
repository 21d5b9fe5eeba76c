/*
 * Replaces the global operator new and delete so that allocations raise two counters, one shared
 * by the process and one per thread, on their way to malloc or aligned_alloc. The forms of new
 * meet in countedAllocate, the throwing ones through a retry loop around it. Under the address or
 * thread sanitizer neither counters nor operators are compiled, and the query functions answer
 * false and 0.
 */
#include "os/memory/heap_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define JX_HEAP_COUNT 0
#else
#define JX_HEAP_COUNT 1
#endif

namespace {

#if JX_HEAP_COUNT
// Process-wide by nature: every thread's allocations pass through here.
std::atomic<uint64_t> heapCount{0};
// A plain integer will do, since no other thread touches it. Its constant initial value makes it
// ready for allocations that run before main.
thread_local uint64_t threadHeapCount = 0;

void* countedAllocate(std::size_t size, std::size_t alignment) {
    heapCount.fetch_add(1, std::memory_order_relaxed);
    ++threadHeapCount;
    // malloc(0) may return null, which the throwing forms would take for exhausted memory.
    if (size == 0) size = 1;
    // The unaligned operators pass 0 and so end here. A request for 100 bytes aligned to 64 goes
    // on and is rounded up to 128.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// Ends in one of three ways: memory is found, no handler is installed, or the handler itself
// throws. The handler is fetched anew on each pass because it may have installed another.
void* countedAllocateOrThrow(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* p = countedAllocate(size, alignment)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
#endif

}  // namespace

namespace os {

bool heapAllocationsCounted() { return JX_HEAP_COUNT != 0; }

uint64_t heapAllocations() {
#if JX_HEAP_COUNT
    // Relaxed is enough: the number orders no other memory between threads.
    return heapCount.load(std::memory_order_relaxed);
#else
    return 0;
#endif
}

uint64_t threadHeapAllocations() {
#if JX_HEAP_COUNT
    return threadHeapCount;
#else
    return 0;
#endif
}

}  // namespace os

#if JX_HEAP_COUNT
void* operator new(std::size_t size) { return countedAllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return countedAllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocateOrThrow(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocateOrThrow(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAllocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAllocate(size, std::size_t(a));
}
// Size and alignment are ignored in all the forms below, because free takes blocks of both malloc
// and aligned_alloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#endif

#undef JX_HEAP_COUNT
