// The game's own heaps over static areas (`mem_heap`: best-fit blocks in address order with a
// header granule each) and the memory block pool ("Ramcnt") on top of the largest one: at most
// 63 live blocks, named by small handles and tagged with owner keys.
//
// Block headers keep 32-bit offsets from the area's start, so a 16-byte granule holds one.
// Handles outside 1-63 (the failure codes -1 and -2 included) are never used to index the
// records: getters answer 0 and releases do nothing for them. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/runtime_records.h"

void mem_heap_init(MemHeap& heap, void* area, uint32_t size, uint32_t alignment, const char* label);
// Best fit; from_top 1 searches from the top and places the block at the top of its gap.
void* mem_heap_alloc(MemHeap& heap, uint32_t size, int32_t from_top);
void mem_heap_free(MemHeap& heap, void* address);

void ramcnt_init(void* area, uint32_t size);
// 1-63, or -1 when no record is free, -2 for size 0 or no gap large enough.
int16_t ramcnt_alloc(uint32_t size, uint8_t key, uint8_t bank_link, int32_t placement);
void ramcnt_release(int16_t handle);
void ramcnt_release_key(uint8_t key);
uint8_t* ramcnt_get_ptr(int16_t handle);
uint32_t ramcnt_get_size(int16_t handle);
void ramcnt_set_size(int16_t handle, uint32_t size);
int16_t ramcnt_find_key(uint8_t key);
bool ramcnt_is_releasable(int16_t handle);
// Handles free for allocation.
uint32_t ramcnt_free_count();
