// The game program. For now it sets up the engine's memory, lists the allocators and exits.
#include <cstdio>

#include "engine/core/allocator.h"
#include "engine/core/jx_string.h"
#include "game/host/engine_memory.h"

int main() {
    if (!setupEngineMemory()) {
        std::fprintf(stderr, "arena: engine memory set-up failed\n");
        return 1;
    }
    uint32_t count = getRegisteredAllocatorCount();
    for (uint32_t slot = 0; slot < count; ++slot) {
        if (JxAllocator* a = getRegisteredAllocator(slot))
            std::printf("allocator %2u %-16s %10u bytes\n", slot, a->getName(), a->getTotalSize());
    }
    std::printf("allocator categories: %u\n", getAllocatorCategoryCount());
    std::puts("arena: engine core ready; the game is not built yet");

    setStringAllocator(getStaticDefaultAllocator());  // strings outlive the heaps
    destroyAllocators();
    return 0;
}
