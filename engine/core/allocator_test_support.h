// Test support: puts the process's allocators back after a test that built or destroyed them.
#pragma once

#include "engine/core/allocator.h"
#include "engine/core/jx_string.h"

namespace jx::test {

// Every category served by the static default allocator again, strings too; allocators the
// test registered are destroyed first.
inline void restoreDefaultAllocators() {
    setStringAllocator(getStaticDefaultAllocator());
    destroyAllocators();
    for (uint32_t c = 1; c < kJxAllocCategoryMax; ++c) setAllocator(c, getStaticDefaultAllocator());
}

}  // namespace jx::test
