/*
 * Loads the game's data files into memory blocks, spread over calls through a fixed array of
 * requests, or at once through the block calls near the end. Group and entry requests become
 * records at the tail of the array; each step runs the handler of record 0, and when that record
 * goes inactive the rest move down one place. Handlers advance through the shared load steps and
 * finish by setting a channel's bits in the per-entry status, which the ready queries read. The
 * array, status, channel groups and flush flag live in the game state, so file_queue_init has to
 * run before the first request.
 */
#include "game/logic/runtime/file_queue.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

void runHandler(FileRequest* request) {
    switch (request->handler) {
    case 1: data_bank_load_step(request); break;
    case 2:
    case 3:
    case 4:
    case 5: pal_file_load_step(request); break;
    default: file_request_done(request); break;
    }
}

// Picks the memory key from the channel when the entry's own key is not used: palette files of
// handler 2 get 10, 11 or 0, the other handlers 3, 4 or 5.
uint8_t channelKey(uint8_t handler, uint16_t channel) {
    static constexpr uint8_t kPalette[3] = {10, 11, 0};
    static constexpr uint8_t kOther[3] = {3, 4, 5};
    return handler == 2 ? kPalette[channel % 3] : kOther[channel % 3];
}

void queueEntry(uint16_t entry, uint16_t channel, bool ownKey) {
    if (entry >= kFileEntryCount || channel > 2) return;
    const FileEntry& e = file_entry_table[entry];
    FileRequest request{};
    request.handler = e.handler;
    request.channel = channel;
    request.entry = e.entry;
    request.alloc = e.alloc;
    request.key = ownKey ? e.key : channelKey(e.handler, channel);
    request.status = &gs().file_status[entry];
    file_queue_add(request);
}

}  // namespace

int32_t file_queue_init() {
    std::memset(gs().file_queue, 0, sizeof gs().file_queue);
    gs().file_queue_flush_flag = 0;
    std::memset(gs().file_status, 0, sizeof gs().file_status);
    std::memset(gs().load_channel_group, 0, sizeof gs().load_channel_group);
    return 1;
}

// Leaves the status bits alone: entries whose requests are dropped here stay unready, because
// queuing them cleared their bits.
void file_queue_clear() {
    for (FileRequest& request : gs().file_queue) request.active = request.handler = 0;
    gs().file_queue_flush_flag = 0;
}

// Only raises the flag; the next file_queue_step empties the queue, including requests added in
// between.
void file_queue_flush_req() {
    gs().file_queue_flush_flag = 1;
}

uint8_t file_queue_flush_pending() {
    return gs().file_queue_flush_flag;
}

int32_t file_queue_add(const FileRequest& templ) {
    for (FileRequest& request : gs().file_queue) {
        if (request.active) continue;
        request = templ;
        request.active = 2;
        request.step = 0;
        request.byte5 = 64;
        // Cleared on queuing, not on loading, so an earlier load of the same entry cannot make the
        // channel look ready while this request waits.
        if (request.status) *request.status &= uint8_t(~kChannelMask[request.channel % 3]);
        return 1;
    }
    return 0;
}

void file_queue_step() {
    // A flush uses up the whole call: no handler runs until the next one.
    if (gs().file_queue_flush_flag) {
        file_queue_clear();
        return;
    }
    if (!gs().file_queue[0].active) return;
    runHandler(&gs().file_queue[0]);
    // After a stop the queue is left as it stands, with record 0 still in place.
    if (game_stopped() || gs().file_queue[0].active) return;
    std::memmove(&gs().file_queue[0], &gs().file_queue[1],
                 sizeof(FileRequest) * (kFileQueueRecords - 1));
    // The move leaves the last record as a second copy of its neighbour, so it is freed by hand.
    gs().file_queue[kFileQueueRecords - 1].active = 0;
    gs().file_queue[kFileQueueRecords - 1].handler = 0;
}

bool file_queue_idle() {
    return !gs().file_queue[0].active && !gs().file_queue[1].active;
}

void file_queue_request_group(uint16_t channel, uint16_t group) {
    if (channel > 2 || group >= kFileGroupCount) return;
    gs().load_channel_group[channel] = group;
    const FileGroup& g = file_group_table[group];
    for (uint16_t i = 0; i < g.count; ++i) queueEntry(uint16_t(g.first + i), channel, false);
}

void file_queue_request_group_c2(uint16_t group) {
    if (group >= kFileGroupCount) return;
    gs().load_channel_group[2] = group;
    const FileGroup& g = file_group_table[group];
    for (uint16_t i = 0; i < g.count; ++i) queueEntry(uint16_t(g.first + i), 2, true);
}

void file_queue_request_entry(uint16_t entry, uint16_t channel) {
    queueEntry(entry, channel, true);
}

// Queues the stage's group, then an extra entry when a side plays character 18, chosen by the
// opponent. If side 0 has 18 and side 1 has 5, entry 212 + 5 = 217 goes to channel 0; if both have
// 18, the single entry 212 + 18 = 230 serves both on channel 2.
void file_queue_request_set(uint16_t stage) {
    file_queue_request_group_c2(uint16_t(stage + 20));
    const bool first = gs().side_char[0] == 18;
    const bool second = gs().side_char[1] == 18;
    if (first && second) file_queue_request_entry(230, 2);
    else if (first)
        file_queue_request_entry(uint16_t(212 + gs().side_char[1] % 20), 0);
    else if (second)
        file_queue_request_entry(uint16_t(212 + gs().side_char[0] % 20), 1);
}

// Polls the group last requested on the channel. A group of no entries counts as ready.
bool file_channel_ready(uint16_t channel) {
    if (channel > 2) return false;
    const FileGroup& g = file_group_table[gs().load_channel_group[channel] % kFileGroupCount];
    for (uint16_t i = 0; i < g.count; ++i)
        if ((gs().file_status[g.first + i] & kChannelMask[channel]) != kChannelMask[channel])
            return false;
    return true;
}

bool file_group_ready(uint16_t stage) {
    // The sum is taken in 32 bits, so a stage near 65535 fails the test instead of wrapping round
    // to a low group.
    if (stage + 20u >= kFileGroupCount) return false;
    const FileGroup& g = file_group_table[stage + 20];
    for (uint16_t i = 0; i < g.count; ++i)
        if (!(gs().file_status[g.first + i] & kChannelMask[2])) return false;
    return true;
}

uint8_t file_entry_ready(uint16_t entry) {
    return entry < kFileEntryCount ? gs().file_status[entry] & kChannelMask[2] : 0;
}

uint32_t file_size_of(uint32_t file) {
    return file < kFileCount ? game_host().file_size[file] : 0;
}

// Rounds up to whole 2048-byte sectors: 2048 bytes give 1, 2049 give 2, 0 gives 0. The 64-bit sum
// keeps sizes near the 32-bit limit from wrapping.
uint32_t file_sectors(uint32_t bytes) {
    return uint32_t((uint64_t(bytes) + 2047) / 2048);
}

const uint8_t* file_image_of(uint32_t file) {
    return file < kFileCount ? game_host().file_image_table[file] : nullptr;
}

int32_t file_copy_to_block(uint32_t file, int16_t block) {
    const uint32_t size = file_size_of(file);
    const uint8_t* image = file_image_of(file);
    uint8_t* out = ramcnt_get_ptr(block);
    if (image && out && size <= ramcnt_get_size(block)) std::memcpy(out, image, size);
    else if (image && out) return 0;
    // Records the exact byte count, since callers allocate whole sectors: a 2049-byte file sits in
    // a block requested at 4096.
    ramcnt_set_size(block, size);
    return 1;
}

uint32_t file_load_block(uint32_t file, uint8_t key, uint8_t parameter, int16_t* block) {
    *block = 0;
    if (file >= kFileCount) return 0;
    const uint32_t size = file_size_of(file);
    const int16_t handle = ramcnt_alloc(file_sectors(size) * 2048, key, 0, parameter);
    if (handle < 1) return 0;
    if (!file_copy_to_block(file, handle)) {
        ramcnt_release(handle);
        return 0;
    }
    *block = handle;
    return size;
}

int16_t file_load_to_block(uint32_t file, uint8_t key, uint8_t parameter) {
    int16_t block = 0;
    return file_load_block(file, key, parameter, &block) ? block : 0;
}

void file_request_done(FileRequest* request) {
    if (request->status) *request->status |= kChannelMask[request->channel % 3];
    request->active = 0;
}

// The channel's bits stay clear, so ready queries on the entry remain false until a later request
// completes.
void file_request_drop(FileRequest* request) {
    request->active = 0;
}

// A new request starts at step 0, for which this returns true just as for step 4, so a handler
// must set step 1 before relying on the result. The file argument counts only in step 1; later
// steps use the number stored in the request.
bool file_request_load_steps(FileRequest* request, uint16_t file) {
    switch (request->step) {
    case 1:
        if (file >= kFileCount || !file_image_of(file)) {
            file_request_drop(request);
            return false;
        }
        request->file = file;
        request->step = 2;
        return false;
    case 2:
        request->size = file_size_of(request->file);
        request->sectors = file_sectors(request->size);
        request->block = ramcnt_alloc(request->sectors * 2048, request->key, 0, request->alloc);
        // Handles start at 1. The request stays active at step 2, and the stop keeps it at the
        // head of the queue.
        if (request->block < 1) {
            request->block = 0;
            game_stop("game memory exhausted (file load)");
            return false;
        }
        request->step = 3;
        return false;
    case 3:
        file_copy_to_block(request->file, request->block);
        request->step = 4;
        request->active = 1;
        return false;
    default: return true;
    }
}
