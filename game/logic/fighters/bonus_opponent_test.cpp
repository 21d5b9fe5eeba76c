// The bonus stage's computer side: the BCD countdown subtraction, the held codes and the grade
// that pick a throw pattern, the default patterns' shape, and the thrower's walk through a
// pattern frame by frame (its waits, its throws, its holds and the bounds on bad entries).
#include "game/logic/fighters/bonus_opponent.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

// The operands are in the function's order: a is taken away from b.
struct BcdCase {
    int16_t a, b, borrow_in, result, borrow_out;
};

TEST(BonusBcdSub, SubtractsTwoPackedDigitsWithTheBorrow) {
    // The rows cover a borrow between the digits (0x12 - 0x05), a wrap below zero (0x00 - 0x01
    // gives 0x99 with borrow), and an incoming borrow alone (0x10 - 0x00 - 1 gives 0x09).
    const BcdCase cases[] = {
        {0x05, 0x12, 0, 0x07, 0}, {0x20, 0x10, 0, 0x90, 1}, {0x01, 0x00, 0, 0x99, 1},
        {0x01, 0x50, 0, 0x49, 0}, {0x00, 0x10, 1, 0x09, 0}, {0x25, 0x12, 0, 0x87, 1},
        {0x10, 0x99, 0, 0x89, 0}, {0x00, 0x00, 1, 0x99, 1}, {0x33, 0x33, 0, 0x00, 0},
    };
    GameContextScope scope;
    for (const BcdCase& c : cases) {
        // Set anew for each row, because the call overwrites it and the next row would otherwise
        // inherit the last result.
        gs().bcd_borrow = c.borrow_in;
        EXPECT_EQ(bcd_sub(c.a, c.b), c.result) << std::hex << c.a << " from " << c.b;
        EXPECT_EQ(gs().bcd_borrow, c.borrow_out) << std::hex << c.a << " from " << c.b;
    }
}

// The misses are near hits: 0x61 joins the bits of 0x21 and 0x41, and 0x121 and 0x2021 each add
// one bit to 0x21. A lookup that masked bits would accept some of them.
TEST(BonusCodeLookup, OnlyExactWordsGiveTheirSet) {
    const struct {
        uint16_t word;
        int16_t n;
    } cases[] = {{0x21, 1},  {0x41, 2},  {0x71, 3}, {0x521, 4}, {0x102, 5}, {0x202, 6},
                 {0x402, 7}, {0x702, 8}, {0x252, 9}, {0x61, 0},  {0x11, 0},  {0x0, 0},
                 {0x121, 0}, {0x2021, 0}, {0x302, 0}, {0x22, 0}};
    for (const auto& c : cases) EXPECT_EQ(bonus_code_lookup(c.word), c.n) << std::hex << c.word;
}

// The grades sit on both sides of the limits at 9, 15, 18 and 21. Among the held words, 0x61
// passes the button test without being a code and gives set 0 despite grade 31, while 0x20 lacks
// the low bit and leaves the choice to grade 16.
TEST(BonusPatternSelect, GradeOrHeldCodeOfTheHumanSidePicksGroupAndSet) {
    const struct {
        uint32_t cpu_side;
        uint16_t p1sw, p2sw;
        int16_t grade;  // of the human side
        uint8_t group;
        int16_t set;
    } cases[] = {
        {1, 0, 0, 0, 1, 0},         {1, 0, 0, 8, 1, 0},         {1, 0, 0, 9, 1, 1},
        {1, 0, 0, 14, 1, 1},        {1, 0, 0, 15, 1, 2},        {1, 0, 0, 17, 1, 2},
        {1, 0, 0, 18, 1, 3},        {1, 0, 0, 20, 1, 3},        {1, 0, 0, 21, 1, 4},
        {1, 0, 0, 31, 1, 4},        {1, 0x21, 0, 31, 1, 1},     {1, 0x61, 0, 31, 1, 0},
        {1, 0x102, 0, 0, 0, 0},     {1, 0x252, 0, 0, 0, 4},     {1, 0x521, 0, 0, 1, 4},
        {1, 0x20, 0, 16, 1, 2},     {1, 0, 0x71, 16, 1, 2},     {0, 0x71, 0x402, 0, 0, 2},
        {0, 0, 0, 19, 1, 3},
    };
    GameContextScope scope;
    for (const auto& c : cases) {
        gs().p1sw = c.p1sw;
        gs().p2sw = c.p2sw;
        // The human side is the other index. The computer side gets grade 0, so reading the wrong
        // side would show up as set 0 in the rows with higher grades.
        gs().grade_level[c.cpu_side ^ 1] = c.grade;
        gs().grade_level[c.cpu_side] = 0;
        bonus_pattern_select(c.cpu_side);
        EXPECT_EQ(gs().bonus_group, c.group) << std::hex << c.p1sw << " " << c.p2sw << std::dec << " grade " << c.grade;
        EXPECT_EQ(gs().bonus_set, c.set) << std::hex << c.p1sw << " " << c.p2sw << std::dec << " grade " << c.grade;
        EXPECT_EQ(std::memcmp(gs().bonus_pattern, bonus_patterns[c.group * 5 + c.set],
                              sizeof gs().bonus_pattern),
                  0);
    }
}

// Eleven words are enough for this pattern: three leading words and two groups of four, as none of
// its entries throws more than two objects.
TEST(BonusPatterns, GroupOneSetZeroIsTheEasiestPatternInFull) {
    // wait, arc, count, then the objects' four words.
    const int16_t expected[17][11] = {
        {100, 3, 1, 10, 45, 2, 0}, {50, 2, 1, 9, 45, 2, 0},  {40, 1, 1, 9, 45, 2, 0},
        {30, 1, 1, 9, 45, 3, 0},   {30, 1, 1, 9, 45, 3, 0},  {20, 1, 1, 9, 45, 3, 0},
        {20, 1, 1, 9, 45, 3, 0},   {20, 1, 1, 9, 45, 3, 0},  {10, 1, 1, 9, 45, 3, 0},
        {10, 1, 1, 11, 40, 3, 0},  {10, 0, 1, 11, 38, 3, 0}, {8, 0, 1, 12, 35, 2, 0},
        {40, 3, 2, 10, 50, 2, 0, 20, 50, 2, 0},
        {36, 2, 2, 10, 45, 2, 4, 18, 45, 2, 4},
        {32, 1, 2, 12, 40, 3, 6, 16, 40, 3, 6},
        {28, 0, 2, 12, 36, 4, 8, 14, 34, 4, 8},
        {90, 0, 0},
    };
    // Row 5 is group 1 x 5 + set 0.
    const auto& p = bonus_patterns[5];
    for (int n = 0; n < 17; ++n)
        for (int w = 0; w < 11; ++w) EXPECT_EQ(p[n][w], expected[n][w]) << "entry " << n << " word " << w;
    // The mark must follow directly after the 17 entries, since the walk stops at the first one it
    // meets.
    EXPECT_EQ(uint16_t(p[17][0]), kBonusPatternEnd);
}

TEST(BonusPatterns, EveryPatternThrowsTwentyInItsEntriesAndWaitsAndEndsWithAPause) {
    const struct {
        int entries, waits;
    } sizes[10] = {{17, 585}, {15, 520}, {14, 390}, {12, 320}, {10, 230},
                   {17, 574}, {15, 500}, {16, 331}, {10, 284}, {11, 256}};
    // The sizes are in table order, group 0 sets 0 to 4 and then group 1. The waits include the
    // closing pause of 90.
    for (uint32_t k = 0; k < kBonusPatterns; ++k) {
        int entries = 0, waits = 0, objects = 0;
        while (entries < int(kBonusPatternEntries) && uint16_t(bonus_patterns[k][entries][0]) != kBonusPatternEnd) {
            const int16_t* e = bonus_patterns[k][entries];
            // Arc and count already lie within the bounds applied at run time, so clamping does
            // not change a default entry and the plain sum of the counts equals what is thrown.
            EXPECT_GE(e[1], 0);
            EXPECT_LE(e[1], 3);
            EXPECT_GE(e[2], 0);
            EXPECT_LE(e[2], 4);
            waits += e[0];
            objects += e[2];
            ++entries;
        }
        // Leaving the loop at the row limit means no mark was found, and the test stops there
        // before the checks that depend on the mark's position.
        ASSERT_LT(entries, int(kBonusPatternEntries)) << "pattern " << k << " has no end mark";
        EXPECT_EQ(entries, sizes[k].entries) << "pattern " << k;
        EXPECT_EQ(waits, sizes[k].waits) << "pattern " << k;
        EXPECT_EQ(objects, 20) << "pattern " << k;
        EXPECT_EQ(bonus_patterns[k][entries - 1][0], 90) << "pattern " << k;
        EXPECT_EQ(bonus_patterns[k][entries - 1][2], 0) << "pattern " << k;
    }
    // The hardest default pattern: its waits and counts.
    const int16_t waits[11] = {100, 1, 1, 23, 5, 23, 5, 1, 6, 1, 90};
    // These add up to the required total: 1 + 2 + 3 + 1 + 2 + 2 + 1 + 3 + 1 + 4 + 0 = 20.
    const int16_t counts[11] = {1, 2, 3, 1, 2, 2, 1, 3, 1, 4, 0};
    for (int n = 0; n < 11; ++n) {
        EXPECT_EQ(bonus_patterns[9][n][0], waits[n]) << n;
        EXPECT_EQ(bonus_patterns[9][n][2], counts[n]) << n;
    }
}

// The thrower (2P) walking a pattern, its routine called once per frame as the bonus control
// calls it.
class BonusThrower : public runtime_test::RuntimeTest {
protected:
    // Leaves the driver in state 0 with control off and the thrower standing free, so a test
    // decides when the walk begins. The pattern is copied in directly, without the selection by
    // grade or code.
    void SetUp() override {
        RuntimeTest::SetUp();
        effect_pool_init();
        gs().battle_kind = 21;
        gs().cpu_control_on = 0;
        t().number = 1;
        t().human = 0;
        stand(1);
        bonus_stage_clear();
        std::memcpy(gs().bonus_pattern, bonus_patterns[5], sizeof gs().bonus_pattern);
    }
    void TearDown() override {
        gs().battle_kind = 0;
        RuntimeTest::TearDown();
    }
    PlayerWork& t() { return gs().player_work[1]; }
    // Category 0 with a chosen action. The driver treats it as free only for action 1 and 36 to
    // 38.
    void stand(int16_t action) {
        t().R_No[1] = 0;
        t().R_No[2] = action;
        t().R_No[3] = 0;
    }
    // Runs the pattern walk alone. The throwing action is not called, so tests supply its event
    // and steps by hand.
    void call(int n = 1) {
        for (int i = 0; i < n; ++i) bonus_cpu_21(&t());
    }
    // Live effects of `number` in `layer`.
    int live(int16_t layer, int16_t number) {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool)
            if (e.active && e.number == number && e.layer == layer) ++n;
        return n;
    }
    // Clears the row first, so words not listed are 0 and nothing of the default pattern shows
    // through. The list must not be longer than kBonusEntryWords.
    void entry(int n, std::initializer_list<int16_t> words) {
        int16_t* e = gs().bonus_pattern[n];
        std::memset(e, 0, kBonusEntryWords * sizeof(int16_t));
        int w = 0;
        for (int16_t v : words) e[w++] = v;
    }
    // The throw's release and the thrower back at its recovery step.
    void throwDone() {
        // The first call moves step 3 to 4 on the release event, the second moves 4 to 0 on the
        // recovery step. The thrower is still in category 4 afterwards, so no entry is taken until
        // stand() frees it.
        t().frame.anim_event = kBonusThrowEvent;
        call();
        t().R_No[3] = 3;
        call();
    }
};

TEST_F(BonusThrower, WaitsForComputerControlThenStartsTheFirstEntry) {
    // With control off the driver returns before it spawns anything, however often it is called.
    call(10);
    EXPECT_EQ(gs().bonus_state, 0);
    EXPECT_EQ(live(4, 0xb3), 0);
    gs().cpu_control_on = 1;
    call();
    EXPECT_EQ(gs().bonus_state, 1);
    EXPECT_EQ(gs().bonus_step, 1);
    EXPECT_EQ(t().end_wait, 100);
    EXPECT_EQ(t().no_hit2, 1);
    EXPECT_EQ(gs().bonus_left, 20);
    EXPECT_EQ(live(4, 0x6f), 2);
    EXPECT_EQ(live(4, 0x10), 2);
    EXPECT_EQ(live(4, 0xb3), 1);
    EXPECT_EQ(live(4, 0xaa), 1);
    // 100 frames of waiting, then the throw starts with the entry's arc and count.
    call(99);
    // The starting call set the wait to 100 without counting, so 99 more calls leave 1. The next
    // call ends the wait and the one after it starts the throw.
    EXPECT_EQ(gs().bonus_step, 1);
    call();
    EXPECT_EQ(gs().bonus_step, 2);
    call();
    EXPECT_EQ(gs().bonus_step, 3);
    EXPECT_EQ(t().R_No[1], 4);
    EXPECT_EQ(t().R_No[2], kBonusThrowAction);
    EXPECT_EQ(t().R_No[3], 0);
    EXPECT_EQ(t().anim_col, 71);
    EXPECT_EQ(t().anim_book.anim_var[5], 1);
    EXPECT_EQ(t().vy, 9 << 15);  // arc 3: 4.5
    EXPECT_EQ(t().ay, -12288);   // -0.1875
    EXPECT_EQ(t().vx, 0);
    // The release event throws the entry's object: one ball, its wait the object's delay.
    call(5);
    // Without the release event, step 3 holds and no object appears.
    EXPECT_EQ(live(3, 0xbc), 0);
    t().frame.anim_event = kBonusThrowEvent;
    call();
    EXPECT_EQ(t().frame.anim_event, 0);
    EXPECT_EQ(gs().bonus_step, 4);
    ASSERT_EQ(live(3, 0xbc), 1);
    for (const EffectWork& e : gs().effect_pool)
        if (e.active && e.number == 0xbc) {
            // The values come from entry 0 of this pattern, {100, 3, 1, 10, 45, 2, 0}: delay 10,
            // flight 45 and starting speed 2, found in work2 in reverse order.
            EXPECT_EQ(e.work2[3], 10);
            EXPECT_EQ(e.work2[2], 45);
            EXPECT_EQ(e.work2[1], 2);
        }
}

TEST_F(BonusThrower, TakesTheNextEntryOnlyWhileStandingFree) {
    gs().cpu_control_on = 1;
    // One call to start, 100 to wait and one to begin the throw, which leaves the walk in step 3.
    call(102);
    throwDone();
    EXPECT_EQ(gs().bonus_step, 0);
    call(3);  // still in the throwing action
    EXPECT_EQ(gs().bonus_entry, 0);
    // 35 and 39 lie just outside the free range of 36 to 38, and 5 is an ordinary action other
    // than 1.
    for (int16_t action : {5, 35, 39}) {
        stand(action);
        call(3);
        EXPECT_EQ(gs().bonus_entry, 0) << "action " << action;
    }
    stand(37);
    call();
    EXPECT_EQ(gs().bonus_entry, 1);
    EXPECT_EQ(t().end_wait, 50);
    EXPECT_EQ(gs().bonus_step, 1);
}

TEST_F(BonusThrower, AZeroWaitEntryIsThrownOnTheFrameAfterThePreviousThrowEnded) {
    // With no wait, entry 1 goes straight to step 2. Entry 2 has neither wait nor objects and goes
    // to step 6, so the stage ends there and the mark in entry 3 is not reached.
    entry(1, {0, 1, 2, 5, 30, 2, 0, 5, 30, 2, 0});
    entry(2, {0, 0, 0});
    entry(3, {-1});
    gs().cpu_control_on = 1;
    call(102);
    throwDone();
    stand(1);
    call();  // takes entry 1
    EXPECT_EQ(gs().bonus_step, 2);
    call();
    EXPECT_EQ(t().R_No[1], 4);
    EXPECT_EQ(t().anim_book.anim_var[5], 2);
    EXPECT_EQ(t().vy, 7 << 15);  // arc 1: 3.5
    // The thrower has to be freed by hand after each throw, as the recovery that would do it is
    // not running.
    throwDone();
    stand(1);
    call();  // entry 2: no wait, no throw
    EXPECT_EQ(gs().bonus_step, 6);
    call();
    EXPECT_EQ(gs().bonus_state, 2);
    EXPECT_EQ(gs().cpu_control_on, 0);
    EXPECT_EQ(gs().bonus_result, 2);
}

TEST_F(BonusThrower, ThePauseEntryEndsControlAfterItsWait) {
    entry(1, {3, 0, 0});
    entry(2, {-1});
    gs().cpu_control_on = 1;
    call(102);
    throwDone();
    stand(1);
    call();
    EXPECT_EQ(gs().bonus_step, 5);
    // Two calls bring the wait from 3 to 1 with control still on. The third turns control off, and
    // the fight is marked decided only on the call after that.
    call(2);
    EXPECT_EQ(gs().cpu_control_on, 1);
    call();
    EXPECT_EQ(gs().cpu_control_on, 0);
    EXPECT_EQ(gs().bonus_step, 6);
    call();
    EXPECT_EQ(gs().bonus_state, 2);
    EXPECT_EQ(live(3, 0xbc), 1);  // only entry 0's object was thrown
}

TEST_F(BonusThrower, ArcAndCountAreBoundedAndTheWalkStopsAtThePatternsEnd) {
    // Arc 7 must be read as 3 and count 9 as 4. With no row left for an end mark, only the row
    // limit can stop the walk.
    for (uint32_t n = 0; n < kBonusPatternEntries; ++n) entry(int(n), {0, 7, 9, 1, 20, 2, 0});
    gs().cpu_control_on = 1;
    call();
    EXPECT_EQ(gs().bonus_left, 4 * int16_t(kBonusPatternEntries));
    call();
    EXPECT_EQ(t().anim_book.anim_var[5], 4);
    EXPECT_EQ(t().vy, 9 << 15);  // arc 3
    t().frame.anim_event = kBonusThrowEvent;
    call();
    EXPECT_EQ(live(3, 0xbc), 4);
    // The guard bounds the loop if the walk fails to end. Each pass finishes one throw, takes the
    // next entry and starts its throw; on the last row there is no next entry, so the index stays
    // there.
    for (int guard = 0; guard < 400 && gs().bonus_state != 2; ++guard) {
        throwDone();
        stand(1);
        call(2);
        // Empties the pool on each pass, so the four objects per throw do not pile up over the
        // whole pattern.
        effect_pool_init();
        ASSERT_LT(gs().bonus_entry, int16_t(kBonusPatternEntries));
    }
    EXPECT_EQ(gs().bonus_state, 2);
    EXPECT_EQ(gs().bonus_entry, int16_t(kBonusPatternEntries - 1));
}

TEST_F(BonusThrower, TheThrowActionCatchesThrowsEachObjectAndStandsAgain) {
    t().R_No[1] = 4;
    t().R_No[2] = kBonusThrowAction;
    t().anim_book.anim_var[5] = 2;
    t().vy = 3 << 16;
    t().ay = -12288;
    bonus_throw_action(&t());
    EXPECT_EQ(t().frame.anim_event, kBonusThrowEvent);  // the release the pattern waits for
    // Stands in for bonus_cpu_21, which clears the event when it spawns the objects. Until then
    // the action would keep showing the release event.
    t().frame.anim_event = 0;
    bonus_throw_action(&t());
    EXPECT_EQ(t().frame.anim_event, kBonusCatchEvent);
    EXPECT_GT(t().y, 0);
    t().ball_caught = 1;
    // The call that sees the catch already counts, so the release goes 3, 2, 1 here and the throw
    // comes on the fourth call.
    for (int i = 0; i < 3; ++i) bonus_throw_action(&t());
    EXPECT_EQ(t().ball_throw, 0);
    bonus_throw_action(&t());
    EXPECT_EQ(t().ball_throw, 1);
    EXPECT_EQ(t().anim_book.anim_var[5], 1);
    // The action only ever sets this flag, so it is cleared by hand to make the second throw
    // visible.
    t().ball_throw = 0;
    t().ball_caught = 1;
    // The second throw falls in the air, and recovery must still wait for the landing. The limit
    // of 40 calls leaves room for the rest of the arc 0 hop.
    for (int i = 0; i < 40 && t().R_No[3] != 3; ++i) bonus_throw_action(&t());
    EXPECT_EQ(t().ball_throw, 1);
    EXPECT_EQ(t().y, 0);  // landed
    EXPECT_EQ(t().R_No[3], 3);
    // Ten calls cover the eight of the recovery; the thrower is then back in category 0, action 1.
    for (int i = 0; i < 10; ++i) bonus_throw_action(&t());
    EXPECT_EQ(t().R_No[1], 0);
    EXPECT_EQ(t().R_No[2], 1);
}

// The figure of the object's stage (2P): its first call takes the other side's graphics group,
// loads the object's, stands at x 468 and sets up the object with the two count-ups; it then waits
// for computer control, stays at 468 and hands the fight back once the object has been thrown off.
class BonusFigure : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        effect_pool_init();
        effect_kinds_install();
        gs().battle_kind = 20;
        gs().cpu_control_on = 0;
        gs().bonus_time_up = 0;
        gs().round_decided = 0;
        f().number = 1;
        f().human = 0;
        f().target = &gs().player_work[0];
        // Deliberately away from x 468 and y 0, so the checks after the first call prove that the
        // set-up moved the figure.
        f().x = 300 << 16;
        f().y = 7 << 16;
        bonus_stage_clear();
    }
    void TearDown() override {
        gs().battle_kind = 0;
        RuntimeTest::TearDown();
    }
    PlayerWork& f() { return gs().player_work[1]; }
    void call(int n = 1) {
        for (int i = 0; i < n; ++i) bonus_cpu_20(&f());
    }
    // Counts in all layers, unlike the thrower's helper of the same name.
    int live(int16_t number) {
        int n = 0;
        for (const EffectWork& e : gs().effect_pool)
            if (e.active && e.number == number) ++n;
        return n;
    }
};

TEST_F(BonusFigure, SetsUpTheObjectWaitsForControlAndEndsWhenTheObjectIsThrownOff) {
    // Control is still off here, yet the whole set-up must have happened by the end of this one
    // call.
    call();
    EXPECT_EQ(gs().bonus_state, 0);
    EXPECT_EQ(gs().bonus_step, 1);
    EXPECT_EQ(f().gfx_group, 3);  // side 1 takes group 3
    EXPECT_EQ(f().x, 468 << 16);
    EXPECT_EQ(f().y, 0);
    ASSERT_NE(f().bonus_obj, nullptr);
    EXPECT_EQ(f().bonus_obj->number, 0x7a);
    EXPECT_EQ(live(0x7a), 1);
    EXPECT_EQ(live(0x7b), 7);
    EXPECT_EQ(live(0x10), 2);
    // No second set-up while it waits for control.
    call(20);
    EXPECT_EQ(gs().bonus_state, 0);
    EXPECT_EQ(live(0x7a), 1);
    // Still 0 after 21 calls: the flag belongs to the start of the running state, not to the
    // set-up.
    EXPECT_EQ(f().no_hit2, 0);
    gs().cpu_control_on = 1;
    call();
    EXPECT_EQ(gs().bonus_state, 1);
    EXPECT_EQ(f().no_hit2, 1);
    // Running: held at 468 while the object stands or only flies (step 2, not yet 9).
    ObjWork* obj = f().bonus_obj;
    // Moves the figure away, so the return to 468 can only come from the hold in the running
    // state.
    f().x = 400 << 16;
    obj->R_No[0] = 2;
    obj->R_No[1] = 0;
    call(5);
    EXPECT_EQ(f().x, 468 << 16);
    EXPECT_EQ(gs().bonus_state, 1);
    EXPECT_EQ(gs().cpu_control_on, 1);
    EXPECT_EQ(gs().round_decided, 0);
    // The end needs both values, 2 and 9; the five calls before had only the first and must not
    // decide the round.
    obj->R_No[1] = 9;
    call();
    EXPECT_EQ(gs().bonus_state, 2);
    EXPECT_EQ(gs().cpu_control_on, 0);
    EXPECT_EQ(gs().round_decided, 1);
    // Done: nothing more.
    f().x = 400 << 16;
    // Turning control on again must not restart the stage. State 2 no longer holds x either, so
    // the moved figure stays at 400.
    gs().cpu_control_on = 1;
    call(3);
    EXPECT_EQ(f().x, 400 << 16);
    EXPECT_EQ(gs().bonus_state, 2);
}

// The side picks only the graphics group. The standing place is the same for both.
TEST_F(BonusFigure, SideZeroTakesGroupFour) {
    f().number = 0;
    call();
    EXPECT_EQ(f().gfx_group, 4);
    EXPECT_EQ(f().x, 468 << 16);
}

}  // namespace
