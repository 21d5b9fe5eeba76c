// The effect pool: allocation and freeing across the eight layers (the free stack, creation order,
// a full pool), the runner's frame stamp rule, finds, end requests, layer frees, the effect-kind
// tables, linked effects and the animation callbacks.
#include "game/logic/effects/effect_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// Neither number is among the empty kinds, and the fixture registers its own routines for both
// after the install.
constexpr int16_t kTestA = 0x40;
constexpr int16_t kTestB = 0x41;

// The own_no of each record stepped, in order, so a test can compare the exact sequence of a pass.
std::vector<int16_t> gRan;
// Layer into which routineA spawns one record; -1 means none.
int16_t gSpawnLayer = -1;
int16_t gFreeNext = 0;

// Collects a layer's indices from head to tail and checks the list on the way: each prev_no must
// name the record just visited, each record must carry this layer, and the tail must be the last
// one seen. For an empty layer prev is still -1, so the tail must be -1 too.
std::vector<int16_t> layerList(int16_t layer) {
    std::vector<int16_t> out;
    int16_t prev = -1;
    for (int16_t at = gs().effect_layer_head[layer]; at >= 0; at = gs().effect_pool[at].next_no) {
        EXPECT_EQ(gs().effect_pool[at].prev_no, prev);
        EXPECT_EQ(gs().effect_pool[at].layer, layer);
        prev = at;
        out.push_back(at);
    }
    EXPECT_EQ(gs().effect_layer_tail[layer], prev);
    return out;
}

int32_t listedCount() {
    int32_t n = 0;
    for (int16_t l = 0; l < kEffectLayers; ++l) n += int32_t(layerList(l).size());
    return n;
}

// Fills a record directly instead of calling effect_spawn, which lets tests choose the layer and
// use numbers effect_spawn would refuse.
int16_t spawnNumber(int16_t layer, int16_t number) {
    const int16_t i = effect_alloc(layer);
    if (i >= 0) {
        gs().effect_pool[i].active = 1;
        gs().effect_pool[i].kind = kKindEffect;
        gs().effect_pool[i].number = number;
    }
    return i;
}

// Records what ran; spawns into gSpawnLayer once; frees the record after it when asked.
void routineA(EffectWork* e) {
    gRan.push_back(e->own_no);
    if (gSpawnLayer >= 0) {
        const int16_t layer = gSpawnLayer;
        // Cleared before spawning, so the next record running this routine does not spawn another.
        gSpawnLayer = -1;
        spawnNumber(layer, kTestA);
    }
    if (gFreeNext && e->next_no >= 0) {
        gFreeNext = 0;
        // Frees the very record the runner has already saved as its next step.
        effect_free(&gs().effect_pool[e->next_no]);
    }
}

void routineSelfFree(EffectWork* e) {
    gRan.push_back(e->own_no);
    effect_free(e);
}

// Uses layer 5 and work[0], where a plain spawn would use layer 3 and sub_kind, so a test can see
// which path was taken.
int32_t spawnerB(ObjWork* obj, int16_t variant) {
    const int16_t i = spawnNumber(5, kTestB);
    if (i < 0) return -1;
    gs().effect_pool[i].owner = obj;
    gs().effect_pool[i].work[0] = variant;
    return 0;
}

// Gives each test an empty pool and known routines for the two test numbers.
class EffectPool : public ::testing::Test {
protected:
    void SetUp() override {
        // The install comes before the two registrations, because it sets up the tables again and
        // would replace them.
        effect_kinds_install();
        effect_kind_register(kTestA, routineA, nullptr);
        effect_kind_register(kTestB, routineSelfFree, spawnerB);
        effect_pool_init();
        gRan.clear();
        gSpawnLayer = -1;
        gFreeNext = 0;
    }
    void TearDown() override {
        // The tables live in the shared game state, so the test routines are replaced here before
        // other tests run.
        effect_kinds_install();
        effect_pool_init();
    }
};

TEST_F(EffectPool, InitStacksTheRecordsSoThatAllocationTakesThemInOrder) {
    EXPECT_EQ(gs().effect_free_count, 128);
    EXPECT_EQ(gs().effect_free_stack[0], 127);
    EXPECT_EQ(gs().effect_free_stack[127], 0);
    for (int16_t i = 0; i < kEffectRecords; ++i) {
        EXPECT_EQ(gs().effect_pool[i].own_no, i);
        EXPECT_EQ(gs().effect_pool[i].prev_no, -1);
        EXPECT_EQ(gs().effect_pool[i].next_no, -1);
    }
    // Indices come out in order whichever layer asks, as all layers draw on the same stack.
    EXPECT_EQ(effect_alloc(4), 0);
    EXPECT_EQ(effect_alloc(4), 1);
    EXPECT_EQ(effect_alloc(2), 2);
    EXPECT_EQ(layerList(4), (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(layerList(2), (std::vector<int16_t>{2}));
}

TEST_F(EffectPool, AllOneHundredTwentyEightRecordsAcrossLayersThenNone) {
    // Record i goes to layer i % 8, so each layer gets 16 records spaced 8 apart: layer 3 holds 3,
    // 11, 19 up to 123.
    for (int16_t i = 0; i < kEffectRecords; ++i) ASSERT_EQ(effect_alloc(int16_t(i % kEffectLayers)), i);
    EXPECT_EQ(gs().effect_free_count, 0);
    const std::vector<int16_t> layer3 = layerList(3);
    // With the pool full the call must fail before it touches the list, which the comparison with
    // the earlier copy shows.
    EXPECT_EQ(effect_alloc(3), -1);
    EXPECT_EQ(layerList(3), layer3);
    EXPECT_EQ(listedCount(), 128);
    // Creation order within each layer.
    for (int16_t l = 0; l < kEffectLayers; ++l) {
        const std::vector<int16_t> list = layerList(l);
        ASSERT_EQ(list.size(), 16u);
        for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k], int16_t(l + 8 * k));
    }
    // Last freed, first reused; the others keep their order.
    effect_free(&gs().effect_pool[43]);
    // Both 43 and 11 belong to layer 3. Index 11 is pushed last and so comes back first, and both
    // are appended at the end of their new layers.
    effect_free(&gs().effect_pool[11]);
    EXPECT_EQ(gs().effect_free_count, 2);
    EXPECT_EQ(effect_alloc(6), 11);
    EXPECT_EQ(effect_alloc(0), 43);
    EXPECT_EQ(layerList(6).back(), 11);
    EXPECT_EQ(layerList(0).back(), 43);
    EXPECT_EQ(layerList(3), (std::vector<int16_t>{3, 19, 27, 35, 51, 59, 67, 75, 83, 91, 99, 107, 115, 123}));
}

TEST_F(EffectPool, FreeUnlinksHeadMiddleTailAndOnlyAndClearsTheRecord) {
    for (int16_t i = 0; i < 5; ++i) spawnNumber(1, kTestA);
    // A nonzero value, so that the zero read after the free proves the record was cleared.
    gs().effect_pool[2].x = 0x12345678;
    effect_free(&gs().effect_pool[2]);  // middle
    EXPECT_EQ(layerList(1), (std::vector<int16_t>{0, 1, 3, 4}));
    EXPECT_EQ(gs().effect_pool[2].x, 0);
    EXPECT_EQ(gs().effect_pool[2].active, 0);
    EXPECT_EQ(gs().effect_pool[2].own_no, 2);
    effect_free(&gs().effect_pool[0]);  // head
    effect_free(&gs().effect_pool[4]);  // tail
    EXPECT_EQ(layerList(1), (std::vector<int16_t>{1, 3}));
    effect_free(&gs().effect_pool[1]);
    effect_free(&gs().effect_pool[3]);  // only
    // Once the only record is gone, head and tail must both be back at -1, or the next allocation
    // would link to a freed record.
    EXPECT_EQ(gs().effect_layer_head[1], -1);
    EXPECT_EQ(gs().effect_layer_tail[1], -1);
    EXPECT_EQ(gs().effect_free_count, 128);
    // The frees went 2, 0, 4, 1, 3, so the stack returns 3 and then 1.
    EXPECT_EQ(effect_alloc(7), 3);
    EXPECT_EQ(effect_alloc(7), 1);
}

TEST_F(EffectPool, FreeingARecordTwiceOrARecordOutsideThePoolChangesNothing) {
    spawnNumber(2, kTestA);
    spawnNumber(2, kTestA);
    // A cleared record has layer 0, so layer 0 is given a record of its own: the second free of
    // record 1 is then checked against a real head, record 2.
    spawnNumber(0, kTestA);
    effect_free(&gs().effect_pool[1]);
    effect_free(&gs().effect_pool[1]);
    // Three allocated and one freed leaves 128 - 3 + 1 = 126; a second push would make it 127.
    EXPECT_EQ(gs().effect_free_count, 126);
    EXPECT_EQ(layerList(2), (std::vector<int16_t>{0}));
    EXPECT_EQ(layerList(0), (std::vector<int16_t>{2}));
    EffectWork outside{};
    effect_free(&outside);
    EXPECT_EQ(gs().effect_free_count, 126);
    // Every record freed twice: the stack never grows past 128 and each index comes back once.
    for (int16_t i = 0; i < kEffectRecords; ++i) {
        effect_free(&gs().effect_pool[i]);
        effect_free(&gs().effect_pool[i]);
    }
    EXPECT_EQ(gs().effect_free_count, 128);
    std::vector<int16_t> got;
    for (int16_t i = 0; i < kEffectRecords; ++i) got.push_back(effect_alloc(5));
    // The free order decides the order of reuse, so the indices are sorted before checking that
    // each of 0 to 127 appears exactly once.
    std::sort(got.begin(), got.end());
    for (int16_t i = 0; i < kEffectRecords; ++i) EXPECT_EQ(got[i], i);
    EXPECT_EQ(effect_alloc(5), -1);
}

TEST_F(EffectPool, RecordsAllocatedDuringTheirOwnLayersPassWaitForTheNextPass) {
    spawnNumber(2, kTestA);
    spawnNumber(2, kTestA);
    // Record 0 spawns record 2 into the layer being run. It is stamped with frame 1, the frame of
    // the current pass, so the walk reaches it and skips it.
    gSpawnLayer = 2;
    effect_layer_run(2);
    EXPECT_EQ(gRan, (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(layerList(2), (std::vector<int16_t>{0, 1, 2}));
    gRan.clear();
    // The counter is now 2 while record 2 still carries 1, so it takes its first step.
    effect_layer_run(2);
    EXPECT_EQ(gRan, (std::vector<int16_t>{0, 1, 2}));
}

TEST_F(EffectPool, ARecordAllocatedIntoALaterLayerRunsInTheSameFrame) {
    spawnNumber(2, kTestA);
    gSpawnLayer = 4;
    // Runs the layers in ascending order. Record 1 is created during layer 2 with stamp 0; layer 4
    // then counts from 0 to 1 and steps it.
    for (int16_t l = 0; l < 6; ++l) effect_layer_run(l);
    EXPECT_EQ(gRan, (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(gs().effect_layer_frame[4], 1);
    EXPECT_EQ(gs().effect_pool[1].frame_stamp, 1);
}

TEST_F(EffectPool, ARoutineFreeingItsOwnRecordDoesNotBreakThePass) {
    spawnNumber(3, kTestA);
    // The middle record frees itself, so reaching record 2 depends on the runner having saved its
    // index beforehand.
    spawnNumber(3, kTestB);
    spawnNumber(3, kTestA);
    effect_layer_run(3);
    EXPECT_EQ(gRan, (std::vector<int16_t>{0, 1, 2}));
    EXPECT_EQ(layerList(3), (std::vector<int16_t>{0, 2}));
}

TEST_F(EffectPool, FreeingTheFollowingRecordEndsThePassThere) {
    spawnNumber(3, kTestA);
    spawnNumber(3, kTestA);
    spawnNumber(3, kTestA);
    gFreeNext = 1;
    // Record 0 frees record 1. The runner still moves to index 1, finds a cleared record with
    // next_no -1 and stops, so record 2 is not stepped until the second run below.
    effect_layer_run(3);
    EXPECT_EQ(gRan, (std::vector<int16_t>{0}));
    EXPECT_EQ(layerList(3), (std::vector<int16_t>{0, 2}));
    gRan.clear();
    effect_layer_run(3);
    EXPECT_EQ(gRan, (std::vector<int16_t>{0, 2}));
}

TEST_F(EffectPool, FindEndRequestsAndLayerFrees) {
    spawnNumber(4, kTestA);
    spawnNumber(4, kTestB);
    spawnNumber(4, kTestA);
    EXPECT_EQ(effect_find(4, 0, kTestA), 0);
    // The same number is in records 0 and 2, so the direction of the search decides which one is
    // returned.
    EXPECT_EQ(effect_find(4, 1, kTestA), 2);
    EXPECT_EQ(effect_find(4, 1, 0x99), -1);
    EXPECT_EQ(effect_find(5, 0, kTestA), -1);
    effect_layer_request_end(4, kTestA);
    EXPECT_EQ(gs().effect_pool[0].end_req, 1);
    EXPECT_EQ(gs().effect_pool[1].end_req, 0);
    EXPECT_EQ(gs().effect_pool[2].end_req, 1);
    spawnNumber(6, kTestA);
    effect_layer6_request_end();
    EXPECT_EQ(gs().effect_pool[3].end_req, 1);
    // Brings the layer's counter to 1, so the check after the free by number can show that it was
    // kept.
    effect_layer_run(4);
    effect_layer_free(4, kTestA);
    EXPECT_EQ(layerList(4).size(), 0u);  // record 1 (kTestB) freed itself in the run
    EXPECT_EQ(gs().effect_layer_frame[4], 1);
    effect_layer_run(5);
    effect_layer_free(5, -1);  // empty layer: the counter still goes to 0
    EXPECT_EQ(gs().effect_layer_frame[5], 0);
    // Leaves layer 6 with a counter of 1 and record 3 listed, so effect_free_all has both to undo.
    effect_layer_run(6);
    effect_free_all();
    EXPECT_EQ(gs().effect_free_count, 128);
    for (int16_t l = 0; l < kEffectLayers; ++l) EXPECT_EQ(gs().effect_layer_frame[l], 0);
}

TEST_F(EffectPool, KindsWithoutCodeFreeTheirRecordOnTheFirstStepEmptyKindsStayListed) {
    // Starts from the installed tables alone, without the routines the fixture registered on top.
    effect_kinds_install();
    ObjWork owner{};
    owner.kind = kKindPlayer;
    owner.number = 1;
    owner.char_id = 7;
    ASSERT_EQ(effect_spawn(0x73, &owner, 5), 0);  // no code: a plain record in layer 3
    EXPECT_FALSE(effect_kind_built(0x73));
    EXPECT_EQ(layerList(3), (std::vector<int16_t>{0}));
    EXPECT_EQ(gs().effect_pool[0].number, 0x73);
    EXPECT_EQ(gs().effect_pool[0].sub_kind, 5);
    EXPECT_EQ(gs().effect_pool[0].owner, &owner);
    EXPECT_EQ(gs().effect_pool[0].side, 1);
    EXPECT_EQ(gs().effect_pool[0].owner_char, 7);
    spawnNumber(3, 0x1c);             // one of the empty routines
    spawnNumber(3, int16_t(0x7FFF));  // a damaged number
    spawnNumber(3, -2);
    // Records 0, 2 and 3 have unbuilt or out-of-range numbers and are freed during this pass, each
    // while the walk is on it. Record 1 has an empty routine and stays.
    effect_layer_run(3);
    EXPECT_EQ(layerList(3), (std::vector<int16_t>{1}));
    effect_layer_run(3);
    EXPECT_EQ(layerList(3), (std::vector<int16_t>{1}));
    // One past the highest number; it is refused without taking a record, as the free count of 127
    // at the end confirms.
    EXPECT_EQ(effect_spawn(kEffectNumbers, &owner, 0), -1);
    EXPECT_EQ(effect_spawn(-1, &owner, 0), -1);
    EXPECT_EQ(gs().effect_free_count, 127);
}

TEST_F(EffectPool, RegisteredSpawnersAndRoutinesAreReachedByNumber) {
    ObjWork owner{};
    EXPECT_TRUE(effect_kind_built(kTestB));
    // The variant arrives in work[0] and the record in layer 5, which shows that the registered
    // spawner was used and not the plain path.
    ASSERT_EQ(effect_spawn(kTestB, &owner, 9), 0);
    EXPECT_EQ(layerList(5), (std::vector<int16_t>{0}));
    EXPECT_EQ(gs().effect_pool[0].work[0], 9);
    effect_layer_run(5);
    EXPECT_EQ(gRan, (std::vector<int16_t>{0}));
    EXPECT_EQ(gs().effect_free_count, 128);
    // Uses up the pool, so that a failed allocation has to come back through the spawner as -1.
    for (int16_t i = 0; i < kEffectRecords; ++i) effect_alloc(0);
    EXPECT_EQ(effect_spawn(kTestB, &owner, 0), -1);
    EXPECT_EQ(effect_spawn(0x03, &owner, 0), -1);
}

TEST_F(EffectPool, LinkedEffectList) {
    ObjWork player{};
    effect_link_clear(&player);
    // Nine pushes into eight slots: index 8 is at the front and index 0 is gone.
    for (int16_t i = 0; i < 9; ++i) effect_link_push(&player, i);
    EXPECT_EQ(player.links[0], 8);
    EXPECT_EQ(player.links[7], 1);  // the oldest dropped out
    effect_link_clear(&player);
    for (int16_t i : {3, 5, 3, 6}) effect_link_push(&player, i);  // 6 3 5 3
    // Only the newer of the two entries holding 3 goes; the older one moves up from slot 3 to slot
    // 2.
    EXPECT_EQ(effect_link_remove(&player, 3), 1);
    EXPECT_EQ((std::vector<int16_t>(player.links, player.links + 4)), (std::vector<int16_t>{6, 5, 3, -1}));
    EXPECT_EQ(effect_link_remove(&player, 9), 0);
    EXPECT_EQ(player.links[7], -1);

    for (int16_t i = 0; i < 8; ++i) spawnNumber(6, kTestA);
    gs().effect_pool[5].active = 0;
    gs().effect_pool[6].number = 0x29;
    gs().effect_pool[6].side = 1;
    effect_link_clear(&player);
    // Slot 1 is left empty on purpose: the hitstop setter has to carry on past it to reach slots 2
    // and 3.
    player.links[0] = 5;
    player.links[2] = 6;
    player.links[3] = 3;
    effect_links_set_hitstop(&player, 12, 1);
    EXPECT_EQ(gs().effect_pool[5].hitstop, 0);  // not active
    EXPECT_EQ(gs().effect_pool[6].hitstop, 0);  // number 0x29 kept with the flag
    EXPECT_EQ(gs().effect_pool[3].hitstop, 12);
    effect_links_set_hitstop(&player, 7, 0);
    EXPECT_EQ(gs().effect_pool[6].hitstop, 7);

    EffectWork* out = nullptr;
    // An empty slot must leave the pointer untouched, so it is still null here.
    EXPECT_EQ(effect_link_get(&player, 1, 1, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(effect_link_get(&player, 1, 2, &out), 1);
    EXPECT_EQ(out, &gs().effect_pool[6]);
    // Slot 2 resolves to record 6, but its side is 1, so asking for side 0 gives 0.
    EXPECT_EQ(effect_link_get(&player, 0, 2, &out), 0);
    EXPECT_EQ(effect_link_get_live(&player, 0, &out), 0);
    // The inactive record is still handed out although the call returned 0.
    EXPECT_EQ(out, &gs().effect_pool[5]);
    EXPECT_EQ(effect_link_get_live(&player, 3, &out), 1);
    // Slot 8 is one past the last slot of the list.
    EXPECT_EQ(effect_link_get(&player, 0, 8, &out), 0);
}

TEST_F(EffectPool, LinkHasNumberStopsAtTheFirstEmptySlot) {
    ObjWork player{};
    effect_link_clear(&player);
    for (int16_t i = 0; i < 4; ++i) spawnNumber(6, kTestA);
    gs().effect_pool[0].thrown_no = 0x10;
    gs().effect_pool[0].struck_once = 1;
    gs().effect_pool[1].thrown_no = 0x11;
    gs().effect_pool[2].thrown_no = 0x21;
    player.links[0] = 0;
    player.links[1] = 1;
    // Slot 2 stays -1, so the record in slot 3 lies behind a gap.
    player.links[3] = 2;
    EXPECT_EQ(effect_link_has_number(&player, 0x10), 0);  // struck once
    EXPECT_EQ(effect_link_has_number(&player, 0x11), 1);
    EXPECT_EQ(effect_link_has_number(&player, 0x21), 0);  // beyond the empty slot
    player.char_id = 14;
    // Closes the gap. Character 14 then matches thrown_no 0x21 even though the value asked for is
    // 0.
    player.links[2] = 2;
    EXPECT_EQ(effect_link_has_number(&player, 0), 1);
}

TEST_F(EffectPool, SmallHelpers) {
    uint8_t buffer[12];
    std::memset(buffer, 0xAB, sizeof buffer);
    // Seven bytes exercise both loops, one word and three single bytes; byte 7 must keep its
    // pattern.
    mem_clear(buffer, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(buffer[i], 0);
    EXPECT_EQ(buffer[7], 0xAB);
    std::memset(buffer, 0xAB, sizeof buffer);
    // Fewer than four bytes: the word loop does not run at all.
    mem_clear(buffer, 3);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0xAB);

    // The region belongs to the shared game state, so it is saved here and put back after the
    // loop.
    const uint8_t region = gs().region_code;
    struct Row {
        uint8_t region;
        int16_t character, mode, row;
    };
    // Character 14 is the telling case in mode 0: it stays 14 in regions 1 and 8 and becomes 15 in
    // 0 and 2. From 15 up the row moves by one in modes 0 and 1, while mode 2 changes nothing.
    for (const Row& r : {Row{1, 14, 0, 14}, Row{8, 14, 0, 14}, Row{0, 14, 0, 15}, Row{2, 14, 0, 15}, Row{1, 15, 0, 16},
                         Row{0, 15, 0, 16}, Row{0, 13, 0, 13}, Row{0, 14, 1, 14}, Row{0, 15, 1, 16}, Row{0, 14, 2, 14},
                         Row{0, 19, 2, 19}}) {
        gs().region_code = r.region;
        EXPECT_EQ(char_table_row(r.character, r.mode), r.row) << int(r.region) << " " << r.character;
    }
    gs().region_code = region;

    ObjWork o{};
    effect_shadow_small(&o);
    EXPECT_EQ(o.shadow_on, 1);
    EXPECT_EQ(o.shadow_y, -10);
    EXPECT_EQ(o.shadow_prio, 71);
    EXPECT_EQ(o.shadow_size, 12);
}

TEST_F(EffectPool, AnimationCallbacksSpawnOrSetFields) {
    effect_kinds_reset();  // no data file here: effect 0x03 by number is a plain record
    ObjWork player{};
    player.kind = kKindPlayer;
    anim_callback_call(1, &player, 4);  // spawns effect 0x03
    ASSERT_EQ(layerList(3).size(), 1u);
    EXPECT_EQ(gs().effect_pool[0].number, 0x03);
    EXPECT_EQ(gs().effect_pool[0].sub_kind, 4);
    anim_callback_call(9, &player, 4);  // nothing
    anim_callback_call(0, &player, 4);
    // 59 is the first number past the table, whose last entry is 58.
    anim_callback_call(59, &player, 4);
    anim_callback_call(255, &player, 4);
    // Only callback 1 took a record; the four calls above left the pool alone.
    EXPECT_EQ(gs().effect_free_count, 127);
    anim_callback_call(34, &player, 99);
    EXPECT_EQ(player.alpha, 99);
    anim_callback_call(35, &player, 3);
    EXPECT_EQ(player.blend_sub, 3);
    anim_callback_call(47, &player, 2);
    EXPECT_EQ(player.disp_mode, 2);
    anim_callback_call(24, &player, 0);
    EXPECT_EQ(player.facing, 1);
    anim_callback_call(38, &player, 40);
    anim_callback_call(39, &player, 41);
    EXPECT_EQ(gs().bg_quake_x, 40);
    EXPECT_EQ(gs().bg_quake_y, 41);
    // These counters are in the shared state and not in the local player, so the test resets them
    // itself.
    gs().bg_quake_x = gs().bg_quake_y = 0;
    anim_callback_call(31, &player, 6);
    EXPECT_EQ(player.attack.atk_landed, 6);
    // Callback 33 sets the flag first, so that the 0 after callback 26 is a real change.
    anim_callback_call(33, &player, 0);
    EXPECT_EQ(player.special_first, 1);
    anim_callback_call(26, &player, 0);
    EXPECT_EQ(player.special_first, 0);
    // Row 1 of the movement offsets: (dx, dy) = (3, -2), toward the facing.
    const int16_t rows[4] = {0, 0, 3, -2};
    anim_regions_clear();
    // The array is registered as a region so that row reads can be limited to its 8 bytes.
    anim_region_add(rows, sizeof rows);
    player.tables[kTabMoveSteps] = reinterpret_cast<const uint8_t*>(rows);
    anim_callback_call(32, &player, 1);
    EXPECT_EQ(player.x, 3 * 256);
    EXPECT_EQ(player.y, -2 * 256);
    player.facing = 0;
    // With facing 0 the dx of 3 is subtracted and x returns to 0, while dy is applied again and
    // brings y to -4 * 256.
    anim_callback_call(32, &player, 1);
    EXPECT_EQ(player.x, 0);
    // Row 2 would start at byte 8, just past the end of the array.
    anim_callback_call(32, &player, 2);  // beyond the table: not read, no move
    EXPECT_EQ(player.x, 0);
    EXPECT_EQ(player.y, -4 * 256);
    // Drops the region, since the array it describes is local to this test.
    anim_regions_clear();
}

}  // namespace

TEST(TrainerRequests, BothRequestsOfBothPlayersAreRaisedAndNothingElse) {
    for (PlayerWork& player : gs().player_work) {
        // Clears the requests first, so that the values of 1 can only come from the call.
        player.trainer_a_req = player.trainer_b_req = 0;
        player.trainer_a_no = 0;
    }
    // The two players get different numbers, so a call that overwrote or mixed them up would show.
    gs().player_work[1].trainer_a_no = 7;
    trainer_req_set_all();
    for (const PlayerWork& player : gs().player_work) {
        EXPECT_EQ(player.trainer_a_req, 1);
        EXPECT_EQ(player.trainer_b_req, 1);
    }
    EXPECT_EQ(gs().player_work[1].trainer_a_no, 7);
    EXPECT_EQ(gs().player_work[0].trainer_a_no, 0);
}
