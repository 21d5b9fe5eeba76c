// The runtime's start and frame, task slots, heaps and memory blocks, the file-load queue, pad
// mapping and sound requests.
#include <gtest/gtest.h>

#include <vector>

#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

using runtime_test::RuntimeTest;

// ---- Tasks and frames ----------------------------------------------------------------------------

std::vector<std::pair<uint32_t, int>> gCalls;  // (frame, slot)
// The number of the frame now running. TaskTest::frames raises it after frame() returns, so the
// first frame of a test is 0.
uint32_t gFrame = 0;

// The slot index is the distance from the start of gs().task_slot, so `task` must point into that
// array.
void recordTask(TaskSlot* task) {
    gCalls.push_back({gFrame, int(task - gs().task_slot)});
}

// The step test limits the creation to this task's first run. Without it slot 5 would be created
// anew each time slot 1 runs.
void slot1Creates5(TaskSlot* task) {
    recordTask(task);
    if (task->step++ == 0) task_create(5, recordTask);
}

// The reverse of slot1Creates5: the new task's slot lies before its creator's.
void slot5Creates1(TaskSlot* task) {
    recordTask(task);
    if (task->step++ == 0) task_create(1, recordTask);
}

// Task routines are plain functions that get nothing but their slot, so the log lives in
// file-level variables. SetUp empties them, or calls of an earlier test would count in this one.
class TaskTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        gCalls.clear();
        gFrame = 0;
    }
    // The frame number runs on between calls: frames(2) and then frames(3) cover frames 0 to 1 and
    // 2 to 4.
    void frames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, ++gFrame) frame();
    }
    // The first frame in which `slot` ran, or -1.
    int firstRun(int slot) const {
        // gCalls is in the order the tasks ran, so the first match is also the earliest frame.
        for (const auto& [f, s] : gCalls)
            if (s == slot) return int(f);
        return -1;
    }
};

// The task given to boot takes slot 0. Frame 0 passes without running it, and frame 1 is its first
// run.
TEST_F(TaskTest, SystemTaskFirstRunsInTheSecondFrame) {
    boot(recordTask);
    frames(3);
    EXPECT_EQ(firstRun(0), 1);
}

// Both creators first run in frame 1. Slot 5, created by slot 1, runs in frame 2; slot 1, created
// by slot 5, runs in frame 3. This fits a runner that goes through the slots in rising order and
// spends one pass on getting a new task ready: slot 5 still gets that pass in frame 1, while slot
// 1 has already been passed and waits for frame 2.
TEST_F(TaskTest, TaskCreatedInALaterSlotRunsNextFrameAnEarlierOneAFrameLater) {
    task_create(1, slot1Creates5);
    frames(4);
    EXPECT_EQ(firstRun(1), 1);
    EXPECT_EQ(firstRun(5), 2);

    // A second boot starts the slots afresh for the reverse case. The log and the frame number
    // belong to the test, so they are reset by hand.
    boot(nullptr);
    gCalls.clear();
    gFrame = 0;
    task_create(5, slot5Creates1);
    frames(4);
    EXPECT_EQ(firstRun(5), 1);
    EXPECT_EQ(firstRun(1), 3);
}

// The slot the end routine was last called with. 0xFFFF is no slot number and stands for "not
// called".
uint16_t gEnded = 0xFFFF;
void endRoutine(uint16_t slot) {
    gEnded = slot;
}

TEST_F(TaskTest, KillCallsTheEndRoutineEvenOfAFreeSlot) {
    TaskSlot* task = task_create(7, recordTask);
    task->end_routine = endRoutine;
    // Marks the slot free by hand while its end routine is still set. task_kill calls the routine
    // all the same, so an end routine must cope with a slot whose state is already 0.
    task->state = 0;
    gEnded = 0xFFFF;
    task_kill(7);
    EXPECT_EQ(gEnded, 7);
    EXPECT_EQ(gs().task_slot[7].state, 0);
    EXPECT_EQ(gs().task_slot[7].routine, recordTask);  // the other fields stay
}

TEST_F(TaskTest, CreateOverwritesWithoutTheEndRoutineAndKillStopsAtOnce) {
    TaskSlot* task = task_create(2, recordTask);
    task->end_routine = endRoutine;
    gEnded = 0xFFFF;
    // Creating over a used slot drops the old end routine without calling it. Whatever that
    // routine would clean up has to be handled by a task_kill before the slot is taken again.
    task_create(2, recordTask);
    EXPECT_EQ(gEnded, 0xFFFF);
    EXPECT_EQ(gs().task_slot[2].end_routine, nullptr);
    // Two frames are needed, because a new task does not run in the first one. The log then holds
    // one call, and the frames after the kill must add none.
    frames(2);
    const size_t calls = gCalls.size();
    task_kill(2);
    frames(2);
    EXPECT_EQ(gCalls.size(), calls);
}

TEST_F(TaskTest, BlinkClockCountsEveryFrameAndScalesAreOne) {
    // A value other than 1 shows that the frame itself writes the scale back.
    gs().screen_scale_x = 2.0f;
    frames(5);
    EXPECT_EQ(gs().blink_clock, 5u);
    EXPECT_EQ(gs().screen_scale_x, 1.0f);
    EXPECT_EQ(gs().screen_scale_y, 1.0f);
}

// Counts the coin sounds in the request list as it stands after a frame. Both the kind and the
// number are compared, since other kinds of request can carry the same number.
uint32_t coinSounds(const GameHostIo& io) {
    uint32_t n = 0;
    // The coin sound (code 106) is common sound 128.
    for (const SoundReq& req : io.sound.sound_req) n += req.kind == kSoundReqCommon && req.entry[3] == 128;
    return n;
}

TEST_F(TaskTest, TwoCoinsInAFrameGiveOneCoinSoundAndTheNextFrameAnother) {
    // Two coins counted before one frame still give a single sound. The frame also uses the count
    // up: the third frame, with no new coin, finds no coin sound, which shows too that the request
    // list does not carry over from frame to frame.
    gs().coin_sound_count = 2;
    frame();
    EXPECT_EQ(coinSounds(io()), 1u);
    gs().coin_sound_count = 1;
    frame();
    EXPECT_EQ(coinSounds(io()), 1u);
    frame();
    EXPECT_EQ(coinSounds(io()), 0u);
}

TEST_F(TaskTest, AStoppedGameLogicDoesNoFurtherWork) {
    task_create(1, recordTask);
    // By the end of these frames the task has run once, so it is known to be active before the
    // stop. Afterwards neither the log nor the blink clock may move.
    frames(2);
    game_stop("test stop");
    const size_t calls = gCalls.size();
    const uint32_t clock = gs().blink_clock;
    frames(3);
    EXPECT_EQ(gCalls.size(), calls);
    EXPECT_EQ(gs().blink_clock, clock);
    EXPECT_STREQ(game_stop_report(), "test stop");
}

// ---- Heaps and memory blocks ---------------------------------------------------------------------

TEST(MemHeap, BestFitPlacementAndGranules) {
    // The offsets checked below are exact, so the area itself starts on a 16-byte boundary.
    alignas(16) static uint8_t area[4096];
    MemHeap heap;
    mem_heap_init(heap, area, sizeof area, 16, "test");
    // The last argument chooses the end of the heap: 0 places from the bottom, 1 from the top. A
    // 1-byte request still takes a whole 16-byte granule.
    uint8_t* a = static_cast<uint8_t*>(mem_heap_alloc(heap, 1, 0));
    uint8_t* b = static_cast<uint8_t*>(mem_heap_alloc(heap, 1, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b - a, 32);  // 16 for the data, 16 for the header
    EXPECT_EQ(a - area, 32);  // after the bottom sentinel and the header
    uint8_t* top = static_cast<uint8_t*>(mem_heap_alloc(heap, 100, 1));
    // 100 bytes round up to seven granules, 112 bytes, and the top sentinel takes the last 16
    // bytes of the area.
    EXPECT_EQ(top + 112, area + sizeof area - 16);  // ends where the top sentinel begins
    uint8_t* c = static_cast<uint8_t*>(mem_heap_alloc(heap, 48, 0));
    mem_heap_free(heap, a);
    // The freed gap (32 bytes) fits a 1-byte request exactly: taken though later gaps are larger.
    EXPECT_EQ(mem_heap_alloc(heap, 16, 0), a);
    // More than the whole 4096-byte area: the heap answers with null and leaves the reaction to
    // its caller.
    EXPECT_EQ(mem_heap_alloc(heap, 1u << 20, 0), nullptr);
    // Freeing null has to be accepted and do nothing.
    mem_heap_free(heap, nullptr);
    (void)c;
}

// Tests that need exact handles or counts call ramcnt_init on this static area first, which
// restarts the handles at 1. The exhausted-memory and bank-link tests work on the pool that
// RuntimeTest sets up.
class RamcntTest : public RuntimeTest {
protected:
    alignas(64) static inline uint8_t mArea[1u << 20];
};

// Table bounds of the animation reader: a pointer into a block ends where its block ends, not
// once the block is released; a file image of the host is found beside the blocks.
TEST_F(RamcntTest, ABlocksBytesEndWithTheBlockBesideTheHostsFileImages) {
    ramcnt_init(mArea, sizeof mArea);
    ASSERT_EQ(ramcnt_alloc(100, 1, 0, 0), 1);
    const int16_t b = ramcnt_alloc(200, 1, 0, 0);
    ASSERT_GT(b, 0);
    uint8_t* const block = gs().ramcnt_record[b].address;
    // The answer is the end of the whole block and not of the bytes asked for: 50 bytes from
    // offset 10 end at 60, yet the result is offset 200.
    EXPECT_EQ(anim_region_end(block + 10, 50), block + 200);
    EXPECT_EQ(anim_region_end(block, 200), block + 200);
    EXPECT_EQ(anim_region_end(block + 190, 20), nullptr);  // runs past the block's end
    ramcnt_release(b);
    EXPECT_EQ(anim_region_end(block + 10, 50), nullptr);
    // The game data file's images are found within its block; a table entry outside the block
    // names no image while the block is given, and is found once the images may lie anywhere.
    const uint8_t* const kept_begin = io().file_images_begin;
    const uint8_t* const kept_end = io().file_images_end;
    // The range has to be set here, or the lookups below would run without the limit this part is
    // about.
    ASSERT_NE(kept_begin, nullptr);
    // Entries can be null, so the first file that has an image serves as the sample.
    for (uint32_t i = 0; i < kGameDataFileCount; ++i) {
        const uint8_t* image = io().file_image_table[i];
        if (!image) continue;
        EXPECT_EQ(anim_region_end(image, io().file_size[i]), image + io().file_size[i]);
        break;
    }
    const uint8_t* const kept_image = io().file_image_table[3];
    const uint32_t kept_size = io().file_size[3];
    // This memory lies outside the host's image block. Entry 3 names it, but while the range is
    // set the lookup must refuse it.
    std::vector<uint8_t> file(64);
    io().file_image_table[3] = file.data();
    io().file_size[3] = 64;
    EXPECT_EQ(anim_region_end(file.data() + 8, 8), nullptr);
    // With no range given, the table alone decides, and the same pointer is now found in entry 3.
    io().file_images_begin = io().file_images_end = nullptr;
    EXPECT_EQ(anim_region_end(file.data() + 8, 8), file.data() + 64);
    // 60 + 8 = 68 runs past the 64 bytes of the image.
    EXPECT_EQ(anim_region_end(file.data() + 60, 8), nullptr);
    // The table entry and the range go back to the host's own values, as `file` is freed at the
    // end of the test.
    io().file_image_table[3] = kept_image;
    io().file_size[3] = kept_size;
    io().file_images_begin = kept_begin;
    io().file_images_end = kept_end;
}

// Table rows in the host's file images: found in whichever image holds them, in any order of
// lookups, and no longer once the table stops naming that image or names it shorter.
TEST_F(RuntimeTest, TableRowsInTheHostsImagesFollowTheTable) {
    std::vector<uint8_t> a(64), b(32), c(48);
    // Without a range the three vectors may count as file images wherever they lie in memory.
    io().file_images_begin = io().file_images_end = nullptr;
    io().file_image_table[5] = a.data();
    io().file_size[5] = 64;
    io().file_image_table[900] = b.data();
    io().file_size[900] = 32;
    // The last entry of the table, so a search that stops early would miss this image.
    io().file_image_table[kGameDataFileCount - 1] = c.data();
    io().file_size[kGameDataFileCount - 1] = 48;
    struct Case {
        const char* what;
        const uint8_t* table;
        uint32_t offset, size;
        bool found;
    };
    // Each lookup falls in another image than the one before it, so remembering just the last
    // image would not do. The refused rows are one byte too long: 24 + 9 = 33 of 32, 40 + 9 = 49
    // of 48 and 1 + 64 = 65 of 64. The row inside b ends exactly at 8 + 8 + 16 = 32 and is
    // allowed.
    const Case cases[] = {
        {"a's last row", a.data(), 56, 8, true},  {"b's first row", b.data(), 0, 8, true},
        {"c whole", c.data(), 0, 48, true},       {"past b's end", b.data(), 24, 9, false},
        {"a whole", a.data(), 0, 64, true},       {"past c's end", c.data() + 40, 0, 9, false},
        {"inside b", b.data() + 8, 8, 16, true},  {"past a's end", a.data() + 1, 0, 64, false},
    };
    // Twice: the second time every image is among those the latest lookups found.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& k : cases)
            EXPECT_EQ(anim_table_row(k.table, k.offset, k.size),
                      k.found ? k.table + k.offset : nullptr)
                << k.what << ", pass " << pass;
    // The bytes of b still exist and were found a moment ago. Once the table stops naming them, a
    // remembered result must not be used.
    io().file_image_table[900] = nullptr;
    io().file_size[900] = 0;
    EXPECT_EQ(anim_table_row(b.data(), 0, 8), nullptr);
    // The same bytes under another entry are found again, so the lookup depends on the table's
    // contents and not on a certain index.
    io().file_image_table[7] = b.data();
    io().file_size[7] = 32;
    EXPECT_EQ(anim_table_row(b.data(), 0, 8), b.data());
    // With the size cut to 16, a row at 8 of 16 bytes would end at 24 and is refused, while one of
    // 8 bytes ends exactly at 16.
    io().file_size[7] = 16;
    EXPECT_EQ(anim_table_row(b.data(), 8, 16), nullptr);
    EXPECT_EQ(anim_table_row(b.data(), 8, 8), b.data() + 8);
}

// The pool has 63 handles, 1 to 63. Failures have two codes: -2 when the block cannot be had,
// which includes a size of 0, and -1 when no handle is left.
TEST_F(RamcntTest, HandlesAreTakenFromTheStackAndReused) {
    ramcnt_init(mArea, sizeof mArea);
    EXPECT_EQ(ramcnt_alloc(100, 1, 0, 0), 1);
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(ramcnt_alloc(100, 1, 0, 0), i);
    // The handle released last is the next one given out, so 5 comes back before 7 is touched.
    ramcnt_release(5);
    EXPECT_EQ(ramcnt_alloc(100, 1, 0, 0), 5);
    EXPECT_EQ(ramcnt_alloc(0, 1, 0, 0), -2);
    EXPECT_EQ(ramcnt_alloc(100, 1, 0, 0), 7);  // the size-0 request kept the handle free
    // These 56 blocks, handles 8 to 63, carry key 2. Releasing the key frees them together and
    // leaves the seven blocks of key 1, hence the free count of 56 at the end.
    for (int i = 8; i <= 63; ++i) EXPECT_EQ(ramcnt_alloc(64, 2, 0, 0), i);
    EXPECT_EQ(ramcnt_alloc(64, 2, 0, 0), -1);
    EXPECT_EQ(ramcnt_find_key(2), 8);
    // One call releases all blocks of a key. A search for the key then gives 0, the value for no
    // block.
    ramcnt_release_key(2);
    EXPECT_EQ(ramcnt_find_key(2), 0);
    EXPECT_EQ(ramcnt_free_count(), 56u);
}

TEST_F(RamcntTest, PlacementFromTheTopAndFailureLeavesThePool) {
    ramcnt_init(mArea, sizeof mArea);
    const int16_t low = ramcnt_alloc(1000, 1, 0, 0);
    // The last argument 2 places the block at the top of the pool, so in a pool of 1 MiB the two
    // blocks lie far apart.
    const int16_t high = ramcnt_alloc(1000, 1, 0, 2);
    EXPECT_LT(ramcnt_get_ptr(low), ramcnt_get_ptr(high));
    EXPECT_GT(ramcnt_get_ptr(high) - ramcnt_get_ptr(low), 30000);
    // A request larger than the pool fails with -2 and must hand its handle back: 63 less the two
    // live blocks leaves 61.
    EXPECT_EQ(ramcnt_alloc(1u << 30, 1, 0, 0), -2);
    EXPECT_EQ(ramcnt_free_count(), 61u);
}

TEST_F(RamcntTest, FailureCodesAndHandleZeroAreNeverUsedAsRecords) {
    ramcnt_init(mArea, sizeof mArea);
    const int16_t h = ramcnt_alloc(100, 7, 0, 0);
    // No block, the two failure codes, the first number past the last handle, and one far beyond.
    // A caller may pass on a failed allocation's result unchecked: reads give null or 0, and
    // writes and releases do nothing. The checks after the loop confirm that h keeps its size of
    // 100 and that the free count stays at 63 - 1 = 62.
    for (int16_t bad : {int16_t(0), int16_t(-1), int16_t(-2), int16_t(64), int16_t(1000)}) {
        EXPECT_EQ(ramcnt_get_ptr(bad), nullptr) << bad;
        EXPECT_EQ(ramcnt_get_size(bad), 0u) << bad;
        ramcnt_set_size(bad, 5);
        ramcnt_release(bad);
    }
    // Handle 0 counts as releasable although there is nothing behind it, but a failure code does
    // not.
    EXPECT_TRUE(ramcnt_is_releasable(0));
    EXPECT_FALSE(ramcnt_is_releasable(-2));
    EXPECT_TRUE(ramcnt_is_releasable(h));
    EXPECT_EQ(ramcnt_get_size(h), 100u);
    EXPECT_EQ(ramcnt_free_count(), 62u);
}

TEST_F(RamcntTest, ExhaustedMemoryStopsAGroupLoadWithoutAHandle) {
    // Take the pool's memory so the group's page block cannot be had.
    while (ramcnt_alloc(1u << 20, 30, 0, 0) > 0) {}
    // The large blocks leave a rest smaller than 1 MiB, and these smaller ones use it up. The loop
    // ends on either failure code, so running out of handles would end it as well.
    while (ramcnt_alloc(4096, 30, 0, 0) > 0) {}
    // Taken after the pool is full, so a handle kept by the failed load would show as a
    // difference.
    const uint32_t before = ramcnt_free_count();
    // The load reports the failure by stopping the game. The group must then look as if it had
    // never been loaded, with block 0 and not a negative code in its state.
    gfx_group_load(2);
    EXPECT_TRUE(game_stopped());
    EXPECT_EQ(gs().gfx_group_state[2].loaded, 0);
    EXPECT_EQ(gs().gfx_group_state[2].table_block, 0);
    EXPECT_EQ(gfx_group_kind(2), -1);
    EXPECT_EQ(ramcnt_free_count(), before);
}

TEST_F(RamcntTest, ReleasingABlockWithABankLinkReleasesTheBank) {
    // Loads bank 1 with its block under key 3. The block's bank_link leads back to the bank.
    ASSERT_EQ(data_bank_load(1, 3), 1);
    const int16_t block = gs().bank_record[1].block;
    EXPECT_EQ(gs().ramcnt_record[block].bank_link, 1);
    EXPECT_FALSE(ramcnt_is_releasable(block));
    // Releasing by key reaches the linked block too, and the bank goes with it. Otherwise its
    // sprite_table would still point into memory that has been given back.
    ramcnt_release_key(3);
    EXPECT_EQ(gs().bank_record[1].loaded, 0);
    EXPECT_EQ(gs().bank_record[1].sprite_table, nullptr);
}

// ---- File-load queue -------------------------------------------------------------------------------

class FileQueueTest : public RuntimeTest {
protected:
    void steps(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) file_queue_step();
    }
};

TEST_F(FileQueueTest, AGroupLoadsOverFramesAndTheChannelBecomesReady) {
    // The first argument is the channel, the second the character.
    file_queue_request_group(0, 0);  // character 0: its bank and its palette file
    EXPECT_FALSE(file_channel_ready(0));
    EXPECT_FALSE(file_queue_idle());
    uint32_t frames = 0;
    // The limit of 50 steps makes a queue that never finishes fail the test instead of hanging it.
    while (!file_channel_ready(0) && frames < 50) {
        file_queue_step();
        ++frames;
    }
    EXPECT_TRUE(file_channel_ready(0));
    EXPECT_GE(frames, 5u);  // one handler step a frame
    EXPECT_EQ(gs().bank_record[1].loaded, 1);
    EXPECT_EQ(gs().ramcnt_record[gs().bank_record[1].block].key, 3);  // channel 0's key
    EXPECT_FALSE(game_stopped());
}

// Both sides on one character share its bank: the second side's request finds it loaded and
// makes its block shared (key 5); when a side leaves, the bank stays with the other side's key
// and the leaving side's own blocks are freed.
TEST_F(FileQueueTest, ABankOfBothSidesIsSharedAndStaysWithTheSideThatRemains) {
    // Run for both orders, as the side that loaded the bank is the one that leaves. Its key has to
    // pass to the other side, from 3 to 4 or from 4 to 3.
    for (const uint16_t first : {0, 1}) {
        SCOPED_TRACE(first);
        boot(nullptr);
        const uint16_t second = uint16_t(1 - first);
        // A failed ASSERT inside the lambda leaves just the lambda. The test itself goes on, and
        // the check of the block handle after the first load stops it if no bank came.
        auto load = [&](uint16_t channel) {
            file_queue_request_group(channel, 0);
            for (uint32_t frames = 0; !file_channel_ready(channel) && frames < 50; ++frames) file_queue_step();
            ASSERT_TRUE(file_channel_ready(channel));
        };
        load(first);
        const int16_t block = gs().bank_record[1].block;
        ASSERT_GE(block, 1);
        EXPECT_EQ(gs().ramcnt_record[block].key, first == 0 ? 3 : 4);
        load(second);
        EXPECT_EQ(gs().bank_record[1].block, block);  // loaded once
        EXPECT_EQ(gs().ramcnt_record[block].key, 5);
        // A block that only the leaving side owns, under that side's key. It has to be freed while
        // the shared bank block stays.
        const int16_t own = ramcnt_alloc(4096, first == 0 ? 3 : 4, 0, 0);  // the leaving side's
        ASSERT_GE(own, 1);
        // side_human tells sides_blocks_release which side remains, so both words are set before
        // the call.
        gs().side_human[first] = 0;
        gs().side_human[second] = 1;
        sides_blocks_release();
        EXPECT_EQ(gs().bank_record[1].loaded, 1);
        EXPECT_EQ(gs().ramcnt_record[block].key, second == 0 ? 3 : 4);
        EXPECT_EQ(gs().ramcnt_record[own].in_use, 0);
        EXPECT_FALSE(game_stopped());
    }
}

TEST_F(FileQueueTest, AFullQueueDropsTheRestOfAGroup) {
    FileRequest request{};
    request.handler = 0;
    // Each accepted request returns 1. Fourteen of them leave two of the queue's 16 records free,
    // so the third entry of the group is dropped without stopping the game's code.
    for (int i = 0; i < 14; ++i) ASSERT_EQ(file_queue_add(request), 1);
    file_queue_request_group_c2(42);  // three entries, two records left
    uint32_t queued = 0;
    for (const FileRequest& r : gs().file_queue) queued += r.active != 0;
    EXPECT_EQ(queued, 16u);
    // A full queue answers 0, the sign for the caller that the request was not taken.
    EXPECT_EQ(file_queue_add(request), 0);
}

TEST_F(FileQueueTest, AHandlerZeroEntryCompletesAtItsFirstStep) {
    file_queue_request_entry(100, 2);
    EXPECT_EQ(file_entry_ready(100), 0);
    file_queue_step();
    // Ready reads as 60 here and not as 1, so callers should test for a value other than 0.
    EXPECT_EQ(file_entry_ready(100), 60);
    EXPECT_TRUE(file_queue_idle());
}

TEST_F(FileQueueTest, BothSidesOnCharacter18QueueEntry230OnChannel2) {
    gs().side_char[0] = gs().side_char[1] = 18;
    file_queue_request_set(3);
    int found = -1;
    // A request is recognised by its status pointer, which leads to the entry's own word in
    // file_status.
    for (int i = 0; i < 16; ++i)
        if (gs().file_queue[i].active && gs().file_queue[i].status == &gs().file_status[230])
            found = i;
    ASSERT_GE(found, 0);
    EXPECT_EQ(gs().file_queue[found].channel, 2);
    gs().side_char[0] = 18;
    gs().side_char[1] = 4;
    // Without the clear, the requests of the first case would still be active and could be taken
    // for those of the second.
    file_queue_clear();
    file_queue_request_set(3);
    bool side = false;
    for (const FileRequest& r : gs().file_queue)
        side |= r.active && r.status == &gs().file_status[216] && r.channel == 0;
    EXPECT_TRUE(side);
}

TEST_F(FileQueueTest, SectorsSizesAndFilesPastTheTable) {
    EXPECT_EQ(file_sectors(0), 0u);
    // Sectors hold 2048 bytes and a started one counts in full, so 2049 bytes need two.
    EXPECT_EQ(file_sectors(2049), 2u);
    EXPECT_EQ(file_size_of(1535), 0u);
    // The starting value 99 shows that a load without data writes 0 to the handle and does not
    // leave it alone.
    int16_t block = 99;
    EXPECT_EQ(file_load_block(1535, 3, 0, &block), 0u);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(file_load_to_block(60000, 3, 0), 0);
    const int16_t loaded = file_load_to_block(game_file::kFont, 3, 0);
    ASSERT_GT(loaded, 0);
    // Eight bytes for each glyph; the block has the file's exact size.
    EXPECT_EQ(ramcnt_get_size(loaded), kFontGlyphs * 8);
}

TEST_F(FileQueueTest, AFileWithoutAnImageDoesNotBlockTheQueue) {
    // Character 1's bank file has no image: its request ends, the palette behind it loads.
    io().file_image_table[game_file::kCharacterBank[1]] = nullptr;
    // The size goes to 0 together with the image, so the entry does not claim bytes that are not
    // there.
    io().file_size[game_file::kCharacterBank[1]] = 0;
    file_queue_request_group(1, 1);
    steps(40);
    EXPECT_TRUE(file_queue_idle());
    EXPECT_EQ(gs().bank_record[2].loaded, 0);
    // Each entry's status word has separate bits for each channel. A file that could not be loaded
    // leaves its channel's bits clear, although its request has left the queue.
    EXPECT_EQ(gs().file_status[2] & kChannelMask[1], 0);                // the bank: not loaded
    EXPECT_EQ(gs().file_status[3] & kChannelMask[1], kChannelMask[1]);  // the palette: loaded
    EXPECT_FALSE(game_stopped());
}

TEST_F(FileQueueTest, AFlushDropsEveryRequest) {
    file_queue_request_group(0, 0);
    // One step first, so that the flush meets a queue already at work.
    file_queue_step();
    file_queue_flush_req();
    // The flush is only noted at first. The next step carries it out, empties the queue and clears
    // the pending mark.
    EXPECT_EQ(file_queue_flush_pending(), 1);
    file_queue_step();
    EXPECT_TRUE(file_queue_idle());
    EXPECT_EQ(file_queue_flush_pending(), 0);
}

// ---- Pads --------------------------------------------------------------------------------------------

class PadTest : public RuntimeTest {
protected:
    // Stands for one frame of a pad. The old held word is saved before the new one replaces it, as
    // the edges come from both: going from 0x8000 to 0x8010 gives pressed 0x10 and released 0.
    // Calling it again with the same word means "still held" and leaves pressed at 0.
    void press(uint32_t side, uint32_t held, uint32_t repeat = 0) {
        PadRaw& raw = io().pad_raw[side];
        raw.previous = raw.held;
        raw.held = held;
        raw.pressed = held & ~raw.previous;
        raw.released = raw.previous & ~held;
        raw.repeat = repeat;
    }
};

TEST_F(PadTest, RawBitsBecomePadAndSwitchBitsByTheTables) {
    struct Case {
        uint32_t raw;
        uint32_t pad;
        uint16_t sw;
    };
    // One raw bit at a time, with its pad bit and its switch bit. The two layouts differ: raw bit
    // 15 gives pad 0x0100 but switch 0x0010. Raw bits 0, 2 and 16 give nothing.
    const Case cases[] = {
        {0x10000, 0, 0},           {1u << 0, 0, 0},           {1u << 2, 0, 0},
        {1u << 1, 0x4000, 0x8000}, {1u << 3, 0x8000, 0x4000}, {1u << 15, 0x0100, 0x0010},
        {1u << 8, 0x0800, 0x0080}, {1u << 4, 0x0001, 0x0001}, {1u << 5, 0x0008, 0x0008},
        {1u << 6, 0x0002, 0x0002}, {1u << 7, 0x0004, 0x0004}, {1u << 14, 0x0010, 0x0100},
        {1u << 9, 0x0400, 0x0040}, {1u << 10, 0x0080, 0x0800}, {1u << 12, 0x0200, 0x0020},
    };
    for (const Case& c : cases) {
        // A new record has nothing held before, so the press counts as fresh and pressed equals
        // held.
        io().pad_raw[1] = PadRaw{};
        press(1, c.raw);
        pad_map();
        EXPECT_EQ(gs().pad_work[1].held, c.pad) << std::hex << c.raw;
        EXPECT_EQ(gs().pad_work[1].pressed, c.pad) << std::hex << c.raw;
        EXPECT_EQ(gs().p2sw_buff, c.sw) << std::hex << c.raw;
        EXPECT_EQ(gs().p1sw_buff, 0);
    }
}

TEST_F(PadTest, TheFrameHandsSwitchWordsToTheSideAndMenuWords) {
    press(0, 1u << 15);
    frame();
    EXPECT_EQ(gs().p1sw, 0x0010);
    EXPECT_EQ(gs().p1sw_prev, 0);
    EXPECT_EQ(gs().menu_sw[0], 0x0010);
    // Side 0 changes from the button to the lever, which moves the old word 0x0010 to the previous
    // words. Side 1 presses for the first time, so its previous word is still 0.
    press(0, 1u << 4);
    press(1, 1u << 3);
    frame();
    EXPECT_EQ(gs().p1sw, 0x0001);
    EXPECT_EQ(gs().p1sw_prev, 0x0010);
    // menu_sw holds two words for each side, the present one and the previous one: 0 and 1 for
    // side 0, 2 and 3 for side 1.
    EXPECT_EQ(gs().menu_sw[0], 0x0001);
    EXPECT_EQ(gs().menu_sw[1], 0x0010);
    EXPECT_EQ(gs().menu_sw[2], 0x4000);
    EXPECT_EQ(gs().menu_sw[3], 0);
}

TEST_F(PadTest, RapidShotButtonsFollowTheRepeatWordInBattleFrames) {
    gs().demo_flag = 0;  // a played game, whatever ran before
    auto_rapid_shot() = 1;
    gs().battle_frame_flag = 1;
    const uint32_t button = 1u << 15, lever = 1u << 4;
    press(0, button | lever, 0);
    pad_map();
    EXPECT_EQ(gs().p1sw_buff, 0x0011);  // the fresh press counts
    // The same word again: the button is now held without an edge.
    press(0, button | lever, 0);
    pad_map();
    EXPECT_EQ(gs().p1sw_buff, 0x0001);  // held without a repeat pulse: the lever only
    // The repeat word carries the button this time, and the button bit returns beside the lever's.
    press(0, button | lever, button);
    pad_map();
    EXPECT_EQ(gs().p1sw_buff, 0x0011);
    gs().battle_frame_flag = 0;  // the frame after a battle: buttons follow the held word
    press(0, button, 0);
    pad_map();
    EXPECT_EQ(gs().p1sw_buff, 0x0010);
    gs().battle_frame_flag = 1;
    // In a demo, rapid shot is off even in a battle frame. The pad record is unchanged, with the
    // button held and neither an edge nor a pulse, and the button still comes through.
    gs().demo_flag = 1;
    pad_map();
    EXPECT_EQ(gs().p1sw_buff, 0x0010);
    gs().demo_flag = 0;
    auto_rapid_shot() = 0;
}

TEST_F(PadTest, RapidTapsRegisterEachPressUnderRapidShot) {
    auto_rapid_shot() = 1;
    gs().battle_frame_flag = 1;
    const uint32_t button = 1u << 15;
    // Taps quicker than the pad's repeat pulses: every press frame gives the button.
    uint32_t registered = 0;
    for (int tap = 0; tap < 4; ++tap) {
        // The release in between sets the previous word back to 0, so each tap has its own edge.
        // The repeat word stays 0 throughout, so the edge alone must give the button.
        press(0, button, 0);
        pad_map();
        registered += (gs().p1sw_buff & 0x0010) != 0;
        press(0, 0, 0);
        pad_map();
        EXPECT_EQ(gs().p1sw_buff & 0x0010, 0);
    }
    EXPECT_EQ(registered, 4u);
    auto_rapid_shot() = 0;
}

TEST_F(PadTest, ButtonAssignmentConvertsTheSwitchWord) {
    // The default assignment gives the word back unchanged.
    EXPECT_EQ(input_apply_button_config(0x4001 | 0x0010 | 0x0100, 0), 0x4001 | 0x0010 | 0x0100);
    // Selects the other settings block. This has to come before the assignments are written,
    // because button_assign works on the block in use.
    gs().settings_set = 1;
    std::fill(button_assign(0), button_assign(0) + 8, uint8_t(11));
    // The eight button bits are 0x0FF0. Assigned to 11 they give no switch at all, while the bits
    // outside them, 0x400F, pass untouched.
    EXPECT_EQ(input_apply_button_config(0x4FFF, 0), 0x400F);
    EXPECT_EQ(input_apply_button_config(0x0010, 1), 0x0010);  // side 1's row is its own
    button_assign(0)[0] = 9;
    // One button can give several switches: assignment 9 turns 0x0010 into 0x0010, 0x0020 and
    // 0x0040 together.
    EXPECT_EQ(input_apply_button_config(0x0010, 0), 0x0070);
    gs().settings_set = 0;
    EXPECT_EQ(input_apply_button_config(0x0010, 0), 0x0010);  // the block in use
}

// ---- Sound requests -----------------------------------------------------------------------------------

class SoundTest : public RuntimeTest {
protected:
    const SoundReq& req(uint32_t i) { return io().sound.sound_req[i]; }
    // Requests fill the list from the front, so the first empty kind ends the count. The limit is
    // tested first, or a full list would be read past its end.
    uint32_t count() {
        uint32_t n = 0;
        while (n < kSoundReqMax && req(n).kind) ++n;
        return n;
    }
    // Empties the list between steps, so the next request is found at index 0 again.
    void clear() {
        for (SoundReq& r : io().sound.sound_req) r = SoundReq{};
    }
};

TEST_F(SoundTest, MusicCodeQueuesAPlayCommandAndTheUpdateItsVolume) {
    gs().music_level = 13;
    EXPECT_EQ(sound_request(1), 0);
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(req(0).kind, kSoundReqMusic);
    EXPECT_EQ(req(0).entry[1], 4);
    EXPECT_EQ(req(0).entry[3], 1);
    clear();
    // The request itself queues no volume. That comes with the next music_update, which also
    // records the music number.
    music_update();
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(req(0).kind, kSoundReqMusicVolume);
    EXPECT_EQ(req(0).extra, 110);
    EXPECT_EQ(gs().music_no, 1);
}

// A battle's music: the stage's base plus the variant's offset in the music set; the special
// opponent's one-player fight takes base 40; code 46 plays the prepared music unless the flow is
// held. The play command carries the music number of the code.
TEST_F(SoundTest, BattleMusicIsTheStageBasePlusTheVariantOffsetOfTheSet) {
    struct Case {
        uint16_t set;
        uint32_t stage, variant;
        uint8_t cpuChar;
        uint16_t music;
    };
    // The set changes the variant's offset: stage 1 with variant 2 gives music 1 in set 1 but 3 in
    // set 0. For opponent 17 the stage's base no longer counts: stage 9 with variant 2 in set 0
    // gives 40 + 2 = 42.
    const Case cases[] = {
        {1, 1, 0, 0, 1},   {1, 1, 1, 0, 2},   {1, 1, 2, 0, 1},   {0, 1, 2, 0, 3},
        {0, 2, 7, 0, 14},  {1, 13, 3, 0, 44}, {0, 21, 4, 0, 64}, {0, 20, 9, 0, 62},
        {1, 3, 0, 17, 40}, {0, 9, 2, 17, 42}, {1, 17, 5, 0, 41},
    };
    for (const Case& c : cases) {
        clear();
        gs().bgm_select = c.set;
        gs().play_type = 0;
        gs().versus_flag = 0;
        gs().cpu_side = 1;
        gs().side_char[1] = c.cpuChar;
        gs().bonus_game_word = 0;
        // A value other than 0, so that the reset by bgm_battle_start can be seen.
        gs().opening_cue = 3;
        bgm_battle_start(c.stage, c.variant);
        ASSERT_EQ(count(), 1u) << c.stage << "/" << c.variant;
        EXPECT_EQ(req(0).kind, kSoundReqMusic);
        EXPECT_EQ(req(0).entry[1], 4) << "a play command";
        EXPECT_EQ(req(0).entry[3], c.music) << c.stage << "/" << c.variant << " set " << c.set;
        EXPECT_EQ(gs().opening_cue, 0);
    }
    // The special opponent's base only in a one-player fight without the bonus game.
    clear();
    gs().bgm_select = 1;
    gs().side_char[1] = 17;
    gs().versus_flag = 1;
    bgm_battle_start(3, 0);
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(req(0).entry[3], 34);
}

TEST_F(SoundTest, StageZerosFirstRoundPlaysThePreparedMusicUnlessTheFlowIsHeld) {
    gs().bgm_select = 1;
    gs().side_char[1] = 0;
    gs().versus_flag = 0;
    gs().bg_stage = 0;
    gs().player_work[0].char_id = gs().player_work[1].char_id = 0;
    gs().side_entry_status[0] = gs().side_entry_status[1] = 0;
    // The prepared music. It is played with command 3 under its own number, whereas a code
    // requested directly uses command 4 and, here, number 46.
    gs().music_no = 9;
    clear();
    bgm_battle_start(0, 0);
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(req(0).entry[1], 3) << "the prepared music's play command";
    EXPECT_EQ(req(0).entry[3], 9);
    gs().versus_flag = 1;  // the flow is held: the code itself is requested
    clear();
    bgm_battle_start(0, 0);
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(req(0).entry[1], 4);
    EXPECT_EQ(req(0).entry[3], 46);
}

TEST_F(SoundTest, CodesTranslateBySideAndClass) {
    // Different characters on the two sides, so the bank of a request tells which side it was made
    // for.
    gs().side_char[0] = 4;
    gs().side_char[1] = 9;
    struct Case {
        uint16_t code;
        uint8_t kind, bank;
        uint16_t sub, channel, number;
    };
    // Adding 768 to a code moves it to side 1: 300 becomes 1068 and 360 becomes 1128, with the
    // same number but the other side's bank. The channel field is unsigned, so -3 is stored as
    // 65533 and compared in that form.
    const Case cases[] = {
        {300, kSoundReqCommon, 4, 0, 0, 22},
        {1068, kSoundReqCommon, 9, 0, uint16_t(-3), 22},
        {1128, kSoundReqVoice1, 9, 1, 3, 8},
        {360, kSoundReqVoice0, 4, 0, 0, 8},
        {1888 + 360 - 1536 + 1536, kSoundReqVoice1, 9, 1, 0, 40},
        {268, kSoundReqCommon, 4, 0, 0, 188},
        {96, kSoundReqCommon, 4, 0, 0, 0x60},
        {97, kSoundReqCommon, 4, 0, 0, 0x60},
        {98, kSoundReqCommon, 4, 0, 0, 0x61},
        {343, kSoundReqCommon, 4, 0, 0, 0x53},
        {343 + 768, kSoundReqCommon, 9, 0, 3, 0x53},
        // The coin: common sound 128.
        {106, kSoundReqCommon, 4, 0, 0, 128},
    };
    for (const Case& c : cases) {
        clear();
        EXPECT_EQ(sound_request(c.code), 0) << c.code;
        ASSERT_EQ(count(), 1u) << c.code;
        EXPECT_EQ(req(0).kind, c.kind) << c.code;
        EXPECT_EQ(req(0).bank, c.bank) << c.code;
        EXPECT_EQ(req(0).entry[1], c.sub) << c.code;
        EXPECT_EQ(req(0).entry[2], c.channel) << c.code;
        EXPECT_EQ(req(0).entry[3], c.number) << c.code;
    }
    clear();
    // Codes without a sound return 1 and leave the list empty, while an accepted code returns 0.
    for (uint16_t code : {0, 70, 1800, 1023 + 1536 + 1024}) EXPECT_EQ(sound_request(code), 1) << code;
    EXPECT_EQ(count(), 0u);
}

TEST_F(SoundTest, PanIsLimitedAndAFullListDropsRequests) {
    sound_request_pan(300, 0);
    sound_request_pan(300, 200);
    EXPECT_EQ(req(0).pan, -32);
    EXPECT_EQ(req(1).pan, 32);
    // More requests than the list can hold: those past kSoundReqMax are dropped and the earlier
    // ones stay.
    for (int i = 0; i < 300; ++i) sound_request(300);
    EXPECT_EQ(count(), kSoundReqMax);
}

TEST_F(SoundTest, FadeOutRunsItsFramesAndASecondFadeQueuesNothing) {
    sound_request(5);
    // The update puts the requested music into play, so that there is something to fade.
    music_update();
    clear();
    bgm_fade_out(0x222);
    EXPECT_EQ(count(), 1u);
    // The first frame of the fade, which is why the count below starts at 1.
    music_update();
    clear();
    bgm_fade_out(0x222);
    EXPECT_EQ(count(), 0u);
    uint32_t frames = 1;
    // State 5 lasts as long as the fade. The list is not cleared in the loop, so the stop request
    // at the fade's end is still there to be found.
    while (gs().music_state == 5 && frames < 200) {
        music_update();
        ++frames;
    }
    EXPECT_EQ(frames, 60u);
    bool stopped = false;
    for (uint32_t i = 0; i < count(); ++i) stopped |= req(i).kind == kSoundReqMusicStop;
    EXPECT_TRUE(stopped);
}

TEST_F(SoundTest, HalfVolumeByRegion) {
    sound_request(5);
    music_update();
    clear();
    bgm_set_half_volume(1);
    music_update();
    EXPECT_EQ(req(count() - 1).extra, 21);  // level 63 at half volume
    clear();
    bgm_set_volume(0);  // level 127
    music_update();
    bool found = false;
    // The volume change can share the list with other requests, so it is searched for by kind.
    for (uint32_t i = 0; i < count(); ++i)
        if (req(i).kind == kSoundReqMusicVolume) {
            found = true;
            // 42 is a third of 127 rounded down, just as 21 above is a third of 63.
            EXPECT_EQ(req(i).extra, 42);
        }
    EXPECT_TRUE(found);
    // In region 2 the same call under half volume gives silence.
    gs().region_code = 2;
    clear();
    bgm_set_volume(0);
    music_update();
    EXPECT_EQ(req(count() - 1).extra, 0);
}

TEST_F(SoundTest, MusicAbsentInTheSetLeavesTheStateIdle) {
    gs().bgm_select = 1;
    // The request is queued even though set 1 does not have this music. The state settles to idle
    // only in the update that follows.
    sound_request(3);
    EXPECT_EQ(req(0).kind, kSoundReqMusic);
    music_update();
    EXPECT_EQ(gs().music_state, 0);
}

TEST_F(SoundTest, HostSoundsGoToTheHostList) {
    // The list number is 96 plus the request: 0 gives 96 and 2 gives 98. Request 7 adds nothing,
    // so the third entry stays unused.
    host_sound_request(0);
    host_sound_request(2);
    host_sound_request(7);
    EXPECT_EQ(io().sound.host_sound_list[0].state, 1);
    EXPECT_EQ(io().sound.host_sound_list[0].number, 96);
    EXPECT_EQ(io().sound.host_sound_list[1].number, 98);
    EXPECT_EQ(io().sound.host_sound_list[2].state, 0);
}

TEST_F(SoundTest, ObjectSoundsPanAndAddTheSide) {
    ObjWork player{};
    player.kind = 1;
    player.number = 1;
    // Half of the 384-pixel picture, measured from the layer's centre at 0, puts the player at the
    // right edge.
    player.disp_x = 192;
    gs().bg_layer_set[1].scroll_x = 0;  // the main layer's centre at 0
    sound_obj_play(&player, 300);
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(req(0).entry[2], uint16_t(-3));  // code 300 + 768: side 1's channel
    EXPECT_EQ(req(0).pan, 32);                 // right of the screen centre: position 112 - 64 limited
    clear();
    ObjWork effect{};
    effect.kind = 8;
    // Sides are 0 and 1, so 2 belongs to neither.
    effect.side = 2;
    sound_obj_play(&effect, 700);  // no side: no sound
    EXPECT_EQ(count(), 0u);
    // A negative vitality marks the player as beaten, and code 354 is then not queued.
    player.vitality = -1;
    sound_obj_play(&player, 354);  // alive only
    EXPECT_EQ(count(), 0u);
}

}  // namespace
