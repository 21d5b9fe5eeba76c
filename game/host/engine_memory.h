// The game program's memory set-up: allocator category names, the class-to-category map and
// the ten named heaps in the allocator table.
//
// All three functions run on the start-up thread before any other engine thread exists (the
// service-mode rebuild after the game's threads are gone). Undo with destroyAllocators.
#pragma once

#include <cstdint>

// One named heap of the game and the allocator-table entries it serves.
struct EngineHeapSpec {
    const char* name;
    uint32_t memoryType;
    uint32_t megabytes;  // of 2^20 bytes
    uint32_t granularityIndex;
    uint32_t managerCount;
    uint32_t entries[4];
    uint32_t entryCount;
};

// The game's heaps in creation order, and their count.
const EngineHeapSpec* getEngineHeapSpecs();
uint32_t getEngineHeapSpecCount();

// Names categories 10-21 and sets the count to 22, assigns every class record its category
// from the game's class list, builds the heaps and points the string allocator at entry 2.
// False when a heap could not be built (its entries then keep the allocator they had).
bool setupAllocatorCategories();

// Creates the ten heaps (flags 6) and stores them in their table entries. Entries 0, 6, 7, 9
// and 20-63 are left alone. False when a heap could not be built.
bool createApplicationHeaps();

// Service-mode path, after destroyAllocators: a fresh "Global" heap in table entry 1.
bool rebuildGlobalHeap();
