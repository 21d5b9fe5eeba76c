/*
 * Hands out memory from fixed areas and names blocks of the main area by handle. The heap keeps no
 * list of free space: its blocks form a chain in address order, and a gap between two neighbours
 * is free. On top of it, the ramcnt calls pair a heap block with a record from a stack of free
 * handles. ramcnt_init must come first, and releasing a block linked to a bank also unloads that
 * bank.
 */
#include "game/logic/runtime/mem_heap.h"

#include <cstring>

#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// `size` includes the header granule, so a block's offset plus its size is where the gap behind it
// begins.
struct BlockHeader {
    uint32_t prev;
    uint32_t next;
    uint32_t size;
};

BlockHeader& header(MemHeap& heap, uint32_t offset) {
    return *reinterpret_cast<BlockHeader*>(heap.area + offset);
}

uint64_t roundUp(uint64_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

bool validHandle(int16_t handle) {
    return handle >= 1 && handle < int16_t(kRamcntRecords);
}

}  // namespace

void mem_heap_init(MemHeap& heap, void* area, uint32_t size, uint32_t alignment, const char*) {
    uint8_t* bytes = static_cast<uint8_t*>(area);
    const uintptr_t address = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t start = (address + alignment - 1) / alignment * alignment;
    const uintptr_t end = (address + size) / alignment * alignment;
    heap.area = bytes;
    heap.alignment = alignment;
    heap.bottom = uint32_t(start - address);
    heap.top = uint32_t(end - address - alignment);
    // The two end blocks are never handed out, so a live block has a neighbour on both sides and
    // mem_heap_free needs no end tests.
    header(heap, heap.bottom) = {kNone, heap.top, alignment};
    header(heap, heap.top) = {heap.bottom, kNone, alignment};
}

void* mem_heap_alloc(MemHeap& heap, uint32_t size, int32_t from_top) {
    if (!heap.area) return nullptr;
    // 100 bytes at alignment 64 need 128 + 64 = 192. The 64-bit sum keeps a size near 4 GB from
    // wrapping to a small one.
    const uint64_t need = roundUp(size, heap.alignment) + heap.alignment;
    uint32_t bestA = kNone;
    uint64_t bestLeft = ~0ull;
    if (from_top != 1) {
        for (uint32_t a = heap.bottom; header(heap, a).next != kNone; a = header(heap, a).next) {
            const BlockHeader& ha = header(heap, a);
            const uint64_t gap = uint64_t(ha.next) - (uint64_t(a) + ha.size);
            if (gap < need) continue;
            // Strictly less, so among equal gaps the first one met wins: the lowest from the
            // bottom, the highest from the top.
            if (gap - need < bestLeft) {
                bestLeft = gap - need;
                bestA = a;
                if (bestLeft == 0) break;
            }
        }
    } else {
        for (uint32_t b = heap.top; header(heap, b).prev != kNone; b = header(heap, b).prev) {
            const uint32_t a = header(heap, b).prev;
            const BlockHeader& ha = header(heap, a);
            const uint64_t gap = uint64_t(b) - (uint64_t(a) + ha.size);
            if (gap < need) continue;
            if (gap - need < bestLeft) {
                bestLeft = gap - need;
                bestA = a;
                if (bestLeft == 0) break;
            }
        }
    }
    if (bestA == kNone) return nullptr;
    BlockHeader& ha = header(heap, bestA);
    const uint32_t b = ha.next;
    const uint32_t placed = from_top == 1 ? uint32_t(b - need) : bestA + ha.size;
    header(heap, placed) = {bestA, b, uint32_t(need)};
    ha.next = placed;
    header(heap, b).prev = placed;
    return heap.area + placed + heap.alignment;
}

void mem_heap_free(MemHeap& heap, void* address) {
    if (!address) return;
    // The address must come from mem_heap_alloc on this same heap and still be live. Unlinking is
    // enough to join the space with the gaps around it.
    const uint32_t offset = uint32_t(static_cast<uint8_t*>(address) - heap.area) - heap.alignment;
    const BlockHeader h = header(heap, offset);
    header(heap, h.prev).next = h.next;
    header(heap, h.next).prev = h.prev;
}

void ramcnt_init(void* area, uint32_t size) {
    mem_heap_init(gs().ramcnt_heap, area, size, 64, "- for Ramcnt -");
    std::memset(gs().ramcnt_record, 0, sizeof gs().ramcnt_record);
    gs().ramcnt_free_top = 0;
    // Pushed from high to low, so handle 1 is given out first. Handle 0 is never issued and can
    // stand for "no block".
    for (int16_t handle = kRamcntRecords - 1; handle >= 1; --handle)
        gs().ramcnt_free_stack[gs().ramcnt_free_top++] = handle;
}

int16_t ramcnt_alloc(uint32_t size, uint8_t key, uint8_t bank_link, int32_t placement) {
    if (gs().ramcnt_free_top < 1) return -1;
    const int16_t handle = gs().ramcnt_free_stack[gs().ramcnt_free_top - 1];
    if (size == 0) return -2;
    RamcntRecord& record = gs().ramcnt_record[handle];
    record.size = size;
    uint8_t* address =
        static_cast<uint8_t*>(mem_heap_alloc(gs().ramcnt_heap, size, placement == 2 ? 1 : 0));
    if (!address) return -2;
    // The handle is popped only now, so a failed heap allocation leaves it free.
    --gs().ramcnt_free_top;
    record.address = address;
    record.key = key;
    record.bank_link = bank_link;
    record.in_use = 1;
    return handle;
}

void ramcnt_release(int16_t handle) {
    if (!validHandle(handle)) return;
    RamcntRecord& record = gs().ramcnt_record[handle];
    if (!record.in_use) return;
    mem_heap_free(gs().ramcnt_heap, record.address);
    record.key = 0;
    // Cleared before the bank is told, because data_bank_release calls ramcnt_release on this same
    // handle. The nested call returns at the test above instead of freeing the block twice.
    record.in_use = 0;
    if (record.bank_link != 0) data_bank_release(record.bank_link);
    record.bank_link = 0;
    gs().ramcnt_free_stack[gs().ramcnt_free_top++] = handle;
}

void ramcnt_release_key(uint8_t key) {
    for (int16_t handle = 0; handle < int16_t(kRamcntRecords); ++handle)
        if (gs().ramcnt_record[handle].in_use && gs().ramcnt_record[handle].key == key)
            ramcnt_release(handle);
}

uint8_t* ramcnt_get_ptr(int16_t handle) {
    // Does not test `in_use`: after a release the old address is still returned, so callers must
    // drop the handle.
    return validHandle(handle) ? gs().ramcnt_record[handle].address : nullptr;
}

uint32_t ramcnt_get_size(int16_t handle) {
    return validHandle(handle) ? gs().ramcnt_record[handle].size : 0;
}

void ramcnt_set_size(int16_t handle, uint32_t size) {
    // Changes only the recorded size, which the bank checks use as their limit; the heap block
    // keeps its length.
    if (validHandle(handle)) gs().ramcnt_record[handle].size = size;
}

int16_t ramcnt_find_key(uint8_t key) {
    for (int16_t handle = 1; handle < int16_t(kRamcntRecords); ++handle)
        if (gs().ramcnt_record[handle].in_use && gs().ramcnt_record[handle].key == key)
            return handle;
    return 0;
}

bool ramcnt_is_releasable(int16_t handle) {
    if (handle == 0) return true;
    if (!validHandle(handle) || !gs().ramcnt_record[handle].in_use) return false;
    // A block linked to a bank is refused, since releasing it would unload the bank too.
    return gs().ramcnt_record[handle].bank_link == 0;
}

uint32_t ramcnt_free_count() {
    return uint32_t(gs().ramcnt_free_top);
}
