/*
 * Unit tests that record commands into a cDraw without a device and compare its packed words,
 * entry array and state stack with values worked out by hand. A test sets the scene pass word,
 * records queries under the key this gives, and may wrap them in pushTag and popTag, which makes a
 * branch that sortCommands later orders. The fixture's area holds twice the entries recording may
 * use: 200 gives indices 0 to 99, and closed tags fill these from the end downwards.
 */
#include "engine/render/draw_context.h"

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "engine/render/draw_test_support.h"
#include "engine/render/query.h"

using draw_test::ContextFixture;

namespace {

// The first word of a command tells its kind, so it is checked before the cast; a null ref or
// another kind gives nullptr.
const cDraw::BranchCommand* branchAt(const cDraw& draw, uint32_t entry) {
    const auto* cmd = static_cast<const uint32_t*>(draw.fromRef(draw.getEntries()[entry].command));
    if (!cmd || cDraw::headerKind(cmd[0]) != cDraw::kCmdBranch) return nullptr;
    return reinterpret_cast<const cDraw::BranchCommand*>(cmd);
}

// Query objects that mark recorded commands (no device: begin and end do nothing).
const nDraw::OcclusionQuery* markQuery(uintptr_t mark) {
    static std::unique_ptr<nDraw::OcclusionQuery[]> pool(new nDraw::OcclusionQuery[10002]);
    // Marks 0 to 10000 each have their own object and larger ones share the last, so 900000 gives
    // index 10001 and cannot be told from 10001.
    return &pool[mark <= 10000 ? mark : 10001];
}

// A query command recorded with the given key, marking it by the query word.
void recordMarked(cDraw& draw, uint32_t priority, uintptr_t mark) {
    // Must come before beginQuery, as the entry's key is built from the state at that moment. The
    // word stays set afterwards, so a tag opened next hands this priority to its branch entry.
    draw.setScenePassWord(11, priority);
    draw.beginQuery(const_cast<nDraw::OcclusionQuery*>(markQuery(mark)));
}

}  // namespace

TEST(DrawContextFormat, HeaderAndKeyWords) {
    // The sequence fills the low 16 bits, the kind the next 4 and undo the top 12. In the last row
    // undo 0x1001 loses bit 12, leaving 0x001 << 20 | 4 << 16 | 1 = 0x00140001.
    struct Case {
        uint32_t sequence, kind, undo, header;
    } headers[] = {
        {0, 0, 0, 0x00000000},         {0x12345, 1, 0, 0x00012345},
        {7, cDraw::kCmdBranch, 0, 0x00060007}, {0xFFFF, cDraw::kCmdSkip, 0xABC, 0xABCAFFFF},
        {1, 4, 0x1001, 0x00140001},
    };
    for (const Case& c : headers) {
        EXPECT_EQ(cDraw::makeHeader(c.sequence, c.kind, c.undo), c.header) << c.sequence;
        EXPECT_EQ(cDraw::headerKind(c.header), c.kind & 0xF);
    }
    // The low 5 bits of the pass word go on top, and the sum of both words, each shifted right by
    // 5, fills the 27 bits below. Row two gives 3 << 27 plus 5 + 2; the sort word's low 5 bits
    // (24) play no part. In row three 0x7FFFFFF + 2 wraps to 1 without carrying into pass 31.
    struct KeyCase {
        uint32_t pass, sort, key;
    } keys[] = {
        {11, 0x18, 0x58000000},                  // scene pass 11, no priority
        {(5u << 5) | 3, (2u << 5) | 24, 0x18000007},
        {0xFFFFFFE0 | 31, 0x40, 0xF8000001},     // priority sum wraps within 27 bits
        {0x80000000u | 23, 0x80000000u, 0xB8000000},
    };
    for (const KeyCase& c : keys) EXPECT_EQ(cDraw::makeKey(c.pass, c.sort), c.key) << c.pass;
}

TEST(DrawContextFormat, BeginSplitsTheAreaAndResetsState) {
    ContextFixture f(1000);
    EXPECT_EQ(f.draw.getCapacity(), 500u);
    EXPECT_EQ(f.draw.getMaxTag(), 500u);
    EXPECT_EQ(f.draw.getTagNum(), 0u);
    EXPECT_EQ(f.draw.getEntries(), f.area.data());
    EXPECT_EQ(f.draw.getKey(), 0x58000000u);  // scene pass 11, sort word 0x18
    EXPECT_EQ(f.draw.getState().core[cDraw::kBlendFactor], 0x00FFFFFFu);
    EXPECT_EQ(f.draw.getObjectSlot(345).object, 0x1000u + 345);
}

TEST(DrawContextBranch, ClosingATagMovesItsEntriesToTheEnd) {
    ContextFixture f(200);
    cDraw& d = f.draw;
    recordMarked(d, 9, 1);
    ASSERT_EQ(d.pushTag(3, "Common"), 0);
    EXPECT_EQ(d.getState().core[cDraw::kViewBytes] >> 16, 3u);
    recordMarked(d, 5, 2);
    recordMarked(d, 4, 3);
    // Both queries already have their keys, so this could only leak into the branch key, which
    // popTag takes from the outer state instead.
    d.setScenePassWord(11, 1);  // inside the tag only
    const cDraw::BranchCommand* branch = d.popTag();
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(d.getTagNum(), 2u);
    EXPECT_EQ(d.getMaxTag(), 98u);
    EXPECT_EQ(d.getBranchNum(), 1u);
    EXPECT_EQ(branchAt(d, 1), branch);
    // The branch entry takes the key of the enclosing level (priority 9).
    EXPECT_EQ(d.getEntries()[1].key, cDraw::makeKey(11 | (9u << 5), 0x18));
    EXPECT_EQ(branch->header & 0xF0000, 0x60000u);
    EXPECT_STREQ(static_cast<const char*>(f.memory.resolveObject(branch->name)), "Common");
    EXPECT_EQ(branch->entries, 98u);
    EXPECT_EQ(branch->count, 2u);
    // Recording order kept in the end region.
    for (uint32_t i = 0; i < 2; ++i) {
        const auto* q = static_cast<const cDraw::QueryCommand*>(
            d.fromRef(f.area[98 + i].command));
        EXPECT_EQ(f.memory.resolveObject(q->query), markQuery(2 + i));
    }
}

TEST(DrawContextBranch, EmptyAndNestedTags) {
    ContextFixture f(200);
    cDraw& d = f.draw;
    d.pushTag(1, "Empty");
    const cDraw::BranchCommand* empty = d.popTag();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0u);
    EXPECT_EQ(d.getTagNum(), 1u);

    d.pushTag(1, "Outer");
    recordMarked(d, 1, 10);
    d.pushTag(1, "Inner");
    recordMarked(d, 2, 11);
    recordMarked(d, 3, 12);
    const cDraw::BranchCommand* inner = d.popTag();
    recordMarked(d, 4, 13);
    // Moves entries 1 to 3 (query, inner branch, query) to 95 to 97, just below the inner tag's 98
    // and 99. Those two stay put, so the index stored in the inner branch remains valid, while the
    // entry pointing to that branch is now at 96.
    const cDraw::BranchCommand* outer = d.popTag();
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(inner->count, 2u);
    EXPECT_EQ(inner->entries, 98u);
    EXPECT_EQ(outer->count, 3u);  // its query, the inner branch, its last query
    EXPECT_EQ(outer->entries, 95u);
    EXPECT_EQ(d.fromRef(f.area[96].command), static_cast<const void*>(inner));
    EXPECT_EQ(d.getTagNum(), 2u);
    EXPECT_EQ(d.getBranchNum(), 3u);
    EXPECT_EQ(d.getStackDepth(), 0u);
}

TEST(DrawContextStack, PartialPushRestoresCoreAndSavedSlots) {
    ContextFixture f;
    cDraw& d = f.draw;
    d.setScenePassWord(3, 77);
    d.setObjectSlot(345, 0xCA, 1);
    d.setObjectSlot(354, 0xA1, 2);
    d.setObjectSlot(500, 0x55, 3);
    const cDraw::StateBlock before = d.getState();
    // With false only the core words below kSaveArea and the slots in kSavedSlots are saved. Slot
    // 500 is changed too, to show that it keeps its new value 0x66.
    ASSERT_TRUE(d.pushState(false));
    d.setScenePassWord(20, 1);
    d.setStencilRef(9);
    for (uint16_t slot : cDraw::kSavedSlots) d.setObjectSlot(slot, 0xEEEE, 0);
    d.setObjectSlot(500, 0x66, 3);
    d.popState(false);
    EXPECT_EQ(d.getStackDepth(), 0u);
    for (uint32_t w = 0; w < cDraw::kSaveArea; ++w)
        EXPECT_EQ(d.getState().core[w], before.core[w]) << "core word " << w;
    for (uint16_t slot : cDraw::kSavedSlots)
        EXPECT_EQ(d.getObjectSlot(slot).object, before.slots[slot].object) << slot;
    // Slots outside the saved six are not part of a partial save.
    EXPECT_EQ(d.getObjectSlot(500).object, 0x66u);

    ASSERT_TRUE(d.pushState(true));
    d.setObjectSlot(500, 0x77, 3);
    d.popState(true);
    EXPECT_EQ(d.getObjectSlot(500).object, 0x66u);
}

TEST(DrawContextLimits, StackDepthIsCheckedAndPopsStayPaired) {
    ContextFixture f;
    cDraw& d = f.draw;
    for (uint32_t i = 0; i < cDraw::kStackDepth; ++i) {
        d.setScenePassWord(11, i);
        ASSERT_TRUE(d.pushState(true));
    }
    // The value 100 marks the live state above the full stack. Refused pushes have to be counted
    // so that their pops do nothing; otherwise the two pops below would take off real levels and
    // the loop after them would be out of step.
    d.setScenePassWord(11, 100);
    EXPECT_FALSE(d.pushState(true));
    EXPECT_EQ(d.pushTag(1, "TooDeep"), -1);
    EXPECT_EQ(d.popTag(), nullptr);  // the refused tag
    d.popState(true);                 // the refused push: nothing restored
    EXPECT_EQ(d.getState().core[cDraw::kPassWord] >> 5, 100u);
    for (uint32_t i = cDraw::kStackDepth; i-- > 0;) {
        d.popState(true);
        EXPECT_EQ(d.getState().core[cDraw::kPassWord] >> 5, i);
    }
    EXPECT_EQ(d.getStackDepth(), 0u);
    d.popState(true);  // unmatched: ignored
    EXPECT_EQ(d.getState().core[cDraw::kPassWord] >> 5, 0u);
    EXPECT_EQ(d.popTag(), nullptr);
}

TEST(DrawContextLimits, FullEntryArrayDropsEntries) {
    ContextFixture f(20);  // 10 entries
    cDraw& d = f.draw;
    const cDraw::CommandEntry guard{0xDEADBEEF, 0xDEADBEEF};
    // The guard fills the half behind the 10 usable entries, so a record written past the capacity
    // would change a key there.
    std::fill(f.area.begin() + 10, f.area.end(), guard);
    for (uint32_t i = 0; i < 15; ++i) recordMarked(d, i, i + 1);
    EXPECT_EQ(d.getTagNum(), 10u);
    EXPECT_EQ(d.getDroppedEntries(), 5u);
    for (uint32_t i = 10; i < 20; ++i) EXPECT_EQ(f.area[i].key, guard.key);
}

TEST(DrawContextLimits, TagFillingTheArrayStaysInPlace) {
    ContextFixture f(20);
    cDraw& d = f.draw;
    d.pushTag(1, "Full");
    for (uint32_t i = 0; i < 10; ++i) recordMarked(d, i, i + 1);
    // The tag holds all 10 slots, so even moved to the end its entries would leave none in front,
    // and the end bound stays at 10.
    EXPECT_EQ(d.popTag(), nullptr);  // no room for the branch entry
    EXPECT_EQ(d.getTagNum(), 10u);
    EXPECT_EQ(d.getMaxTag(), 10u);
    EXPECT_EQ(d.getBranchNum(), 0u);
}

TEST(DrawContextLimits, BranchListFullKeepsEntriesInPlace) {
    ContextFixture f(4096);
    cDraw& d = f.draw;
    for (uint32_t i = 0; i < cDraw::kMaxBranches; ++i) {
        d.pushTag(1, "T");
        ASSERT_NE(d.popTag(), nullptr);
    }
    d.pushTag(1, "Extra");
    recordMarked(d, 1, 1);
    recordMarked(d, 2, 2);
    // The failed close still unwinds the state stack, and the two queries stay in front as
    // ordinary entries.
    EXPECT_EQ(d.popTag(), nullptr);
    EXPECT_EQ(d.getBranchNum(), cDraw::kMaxBranches);
    EXPECT_EQ(d.getTagNum(), cDraw::kMaxBranches + 2);
    EXPECT_EQ(d.getStackDepth(), 0u);
}

TEST(DrawContextLimits, ExhaustedFrameMemoryDropsCommandsInsideTheWindow) {
    ContextFixture f(8192, 2 * 4096 + 100);  // room for two pages only
    cDraw& d = f.draw;
    for (uint32_t i = 0; i < 1000; ++i) recordMarked(d, i, i + 1);
    // A page is 4096 bytes and a query command 16, so two pages hold 512. The 100 spare bytes do
    // not make a third page, and the other 488 commands leave no entry although the array has room
    // for 4096.
    EXPECT_EQ(d.getTagNum(), 2u * 4096 / 16);
    EXPECT_EQ(d.getDroppedCommands(), 1000u - 512);
    for (uint32_t i = 0; i < d.getTagNum(); ++i) {
        const uint32_t ref = d.getEntries()[i].command;
        EXPECT_GE(ref, 16u);
        EXPECT_LE(ref + 16, 16u + 2 * 4096);
    }
    // A tag whose branch command cannot be had leaves its entries in place.
    d.pushTag(1, "Late");
    EXPECT_EQ(d.popTag(), nullptr);
    // Room given back to the frame: recording goes on.
    f.memory.resetFrame();
    recordMarked(d, 1, 7);
    // The 512 kept entries plus this one: the failed tag added none, and resetFrame leaves the
    // entry array alone.
    EXPECT_EQ(d.getTagNum(), 513u);
}

// --- sorting -----------------------------------------------------------------------------------

TEST(DrawContextSort, MergeSortIsStableForAnyCount) {
    std::mt19937 random(7);
    for (uint32_t count : {0u, 1u, 2u, 3u, 5u, 16u, 31u, 33u, 100u, 1025u}) {
        std::vector<cDraw::CommandEntry> entries(count), scratch(count);
        // With only 8 distinct keys, larger counts are sure to have ties, and the original index
        // kept in the command exposes any reordering among them.
        for (uint32_t i = 0; i < count; ++i) entries[i] = {uint32_t(random() % 8), i};
        std::vector<cDraw::CommandEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](auto& a, auto& b) { return a.key < b.key; });
        // The result is read through the returned pointer, so the check holds whether the last
        // pass ended in entries or in scratch.
        const cDraw::CommandEntry* result =
            cDraw::mergeSort(entries.data(), count, scratch.data());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(result[i].key, expected[i].key) << count << " at " << i;
            EXPECT_EQ(result[i].command, expected[i].command) << count << " at " << i;
        }
    }
}

TEST(DrawContextSort, MergeRunsTakesTheEarliestRunOnEqualKeys) {
    const cDraw::CommandEntry a[] = {{1, 10}, {3, 11}, {5, 12}};
    const cDraw::CommandEntry b[] = {{1, 20}, {3, 21}};
    const cDraw::CommandEntry c[] = {{0, 30}, {5, 31}};
    const cDraw::Run runs[] = {{a, 3}, {b, 2}, {c, 2}};
    cDraw::CommandEntry out[7];
    cDraw::mergeRuns(runs, 3, out);
    // Key 0 from c comes first, then key 1 gives 10 before 20, key 3 gives 11 before 21 and key 5
    // gives 12 before 31. Runs passed in recording order therefore merge stably.
    const uint32_t order[] = {30, 10, 20, 11, 21, 12, 31};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].command, order[i]);
}

// Branches of the sizes that cut into one, two, seven and eight runs sort stably.
TEST(DrawContextSort, BranchesAndFrontPartSortStably) {
    for (uint32_t n : {1023u, 2048u, 7000u, 10000u}) {
        ContextFixture f(2 * (n + 64), 4u << 20);
        cDraw& d = f.draw;
        std::mt19937 random(n);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        recordMarked(d, 3, 900000);
        d.pushTag(1, "Big");
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t priority = random() % 50;
            recordMarked(d, priority, i + 1);
            expected.emplace_back(cDraw::makeKey(11 | (priority << 5), 0x18), i + 1);
        }
        d.setScenePassWord(11, 1);
        const cDraw::BranchCommand* branch = d.popTag();
        ASSERT_NE(branch, nullptr);
        const cDraw::CommandEntry* top = d.sortCommands();
        EXPECT_EQ(d.getTotalEntryCount(), n + 2);
        // Front part: the branch entry (priority 0) before the query (priority 3).
        ASSERT_EQ(d.getTagNum(), 2u);
        // Ties are allowed: popTag brings back the priority 3 set before pushTag, so the branch
        // entry has the same key as the query.
        EXPECT_LE(top[0].key, top[1].key);
        std::stable_sort(expected.begin(), expected.end(),
                         [](auto& a, auto& b) { return a.first < b.first; });
        // The branch's entries are sorted within their own region, so the start index stored in
        // the branch still finds them after sortCommands.
        const cDraw::CommandEntry* run = f.area.data() + branch->entries;
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(run[i].key, expected[i].first) << n << " at " << i;
            const auto* q = static_cast<const cDraw::QueryCommand*>(d.fromRef(run[i].command));
            ASSERT_EQ(f.memory.resolveObject(q->query),
                      markQuery(expected[i].second))
                << n << " at " << i;
        }
    }
}
