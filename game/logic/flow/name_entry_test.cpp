#include "game/logic/flow/name_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/state/game_state.h"

using flow_test::FlowTest;

namespace {

constexpr uint16_t kNameEntryHeldLong = 40;  // lever frames held: past the first wait
constexpr uint16_t kNeTestLeft = 0x0004, kNeTestRight = 0x0008, kNeTestPunch = 0x0010, kNeTestKick = 0x0100;

// One pad word held per frame; 0 lets go.
using NameScript = std::vector<uint16_t>;

class NameEntryTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        keep(gs().name_entry_work), keep(gs().name_entry_begun), keep(gs().name_entry_limit);
        keep(gs().name_entry_end_frames), keep(gs().name_entry_name), keep(gs().name_blink),
            keep(gs().name_flash);
        keep(gs().ending_skip_blocked), keep(gs().name_entry_started);
        for (uint32_t s = 0; s < 2; ++s) name_entry_reset(s);
        std::memset(gs().side_placement, 0xFF, sizeof gs().side_placement);
        gs().side_placement[0][0] = 0;
        gs().side_placement[1][0] = 0;
        gs().ending_skip_blocked = 0;
    }
    template <typename T>
    void keep(T& bytes) {
        mKeeper.keep(bytes);
    }

    // One frame of side `side` holding `held`; the entry's result.
    int32_t frame(uint16_t held, uint32_t side = 0) {
        uint16_t& sw = side ? gs().p2sw : gs().p1sw;
        uint16_t& prev = side ? gs().p2sw_prev : gs().p1sw_prev;
        prev = sw;
        sw = held;
        return name_entry(side);
    }
    // Runs the script (then no input) until the entry is done; the frames it took.
    int32_t runToEnd(const NameScript& script, uint32_t side = 0, int32_t limit = 4000) {
        for (int32_t f = 0; f < limit; ++f)
            if (frame(f < int32_t(script.size()) ? script[size_t(f)] : 0, side)) return f + 1;
        return -1;
    }
    // Frames that press `word` once (one frame held, one let go).
    static void press(NameScript& s, uint16_t word, int n = 1) {
        for (int i = 0; i < n; ++i) s.insert(s.end(), {word, 0});
    }
    // The first two frames (start and set-up), then letters chosen by lever steps and confirmed;
    // each confirmation is followed by the 11-frame wait.
    static NameScript lettersScript(const std::vector<int>& moves) {
        NameScript s = {0, 0};
        for (int m : moves) {
            press(s, m < 0 ? kNeTestLeft : kNeTestRight, m < 0 ? -m : m);
            s.push_back(kNeTestPunch);
            s.insert(s.end(), 11, 0);
        }
        return s;
    }
    const NameEntryWork& work(uint32_t side = 0) const { return gs().name_entry_work[side]; }
};

TEST_F(NameEntryTest, LettersChosenWithTheLeverAreConfirmedAndStoredAsGlyphs) {
    // Place 0 starts on the end mark: right once gives A, three more D. Place 1 starts on D; left
    // twice gives B. Place 2 starts on B; right 32 times gives the digit 0 (code 33).
    const NameScript s = lettersScript({4, -2, 32});
    const int32_t frames = runToEnd(s);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(work().letters[0], 3);
    EXPECT_EQ(work().letters[1], 1);
    EXPECT_EQ(work().letters[2], 33);
    EXPECT_EQ(work().letters[3], kNameEnd);
    const uint8_t expected[4] = {13, 11, 0, 44};
    EXPECT_EQ(std::memcmp(gs().name_entry_name[0], expected, 4), 0);
    EXPECT_EQ(work().cursor, 3);
    // The third confirmation goes straight to the finish (no wait), then 121 frames of end wait.
    EXPECT_EQ(frames, int32_t(s.size()) - 11 + 1 + 121);
}

// An entry that ended with the lever held and a confirmation's wait running leaves nothing to the
// side's next entry: the same presses give the same name in the same frames.
TEST_F(NameEntryTest, ANewEntryKeepsNothingOfTheLeverOrWaitOfTheLastOne) {
    NameEntryWork& w = gs().name_entry_work[0];
    w.hold[0] = w.hold[1] = kNameEntryHeldLong;
    w.repeat[0] = w.repeat[1] = 3;
    w.wait = 7;
    name_entry_reset(0);
    const NameScript s = lettersScript({4, -2, 32});
    EXPECT_EQ(runToEnd(s), int32_t(s.size()) - 11 + 1 + 121);
    EXPECT_EQ(work().letters[0], 3);
    EXPECT_EQ(work().letters[1], 1);
    EXPECT_EQ(work().letters[2], 33);
}

TEST_F(NameEntryTest, TheStepsRunInOrderWithAnElevenFrameWaitAfterAConfirmedLetter) {
    EXPECT_EQ(frame(0), 0);  // the first call only starts
    EXPECT_EQ(work().step, 0);
    frame(0);
    EXPECT_EQ(work().step, 1);
    EXPECT_EQ(work().timer, 1200);
    frame(kNeTestPunch);  // on the end mark: the entry ends
    EXPECT_EQ(work().step, 6);
    EXPECT_EQ(work().letters[0], kNameBlank);
    name_entry_reset(0);
    frame(0), frame(0), frame(kNeTestRight), frame(kNeTestPunch);
    EXPECT_EQ(work().step, 2);
    EXPECT_EQ(work().cursor, 1);
    EXPECT_EQ(work().fixed[0], 1);
    EXPECT_EQ(work().letters[1], 0);  // the new place starts on the letter before it
    int waited = 0;
    while (work().step == 2 && waited < 50) frame(0), ++waited;
    EXPECT_EQ(waited, 11);
    EXPECT_EQ(work().step, 3);
}

TEST_F(NameEntryTest, EndAtOnceOrAFinishWithoutLettersGivesTheDefaultName) {
    const int32_t frames = runToEnd({0, 0, kNeTestPunch});
    EXPECT_EQ(frames, 3 + 1 + 121);
    const uint8_t hlv[3] = {17, 21, 31};
    EXPECT_EQ(std::memcmp(gs().name_entry_name[0], hlv, 3), 0);
    EXPECT_EQ(gs().name_entry_name[0][3], 46);  // the end place became a blank
}

TEST_F(NameEntryTest, RejectedTriplesGiveTheDefaultName) {
    struct Case {
        std::vector<int> moves;
        bool rejected;
    };
    // From the end mark right n gives code n - 1; later places start on the letter before.
    const Case cases[] = {
        {{1, 7, 7}, true},     // A H O
        {{19, -14, 19}, true},  // S E X
        {{1, 20, -8}, true},   // A U M
        {{1, 20, -7}, false},  // A U N
        {{16, -11, 0}, true},  // P E E
        {{16, -11, 1}, false},
    };
    for (const Case& c : cases) {
        name_entry_reset(0);
        ASSERT_GT(runToEnd(lettersScript(c.moves)), 0);
        const bool hlv = gs().name_entry_name[0][0] == 17 && gs().name_entry_name[0][1] == 21 &&
                         gs().name_entry_name[0][2] == 31;
        EXPECT_EQ(hlv, c.rejected) << c.moves[0] << " " << c.moves[1] << " " << c.moves[2];
    }
}

TEST_F(NameEntryTest, BackReturnsToThePlaceBeforeAndAtTheFirstPlaceRestartsTheSetUp) {
    // A confirmed, then at place 1 (on A) left twice: end mark, then back.
    NameScript s = lettersScript({1});
    press(s, kNeTestLeft, 2);
    for (uint16_t w : s) frame(w);
    EXPECT_EQ(work().letters[1], kNameBack);
    const int16_t timer = work().timer;
    frame(kNeTestKick);
    EXPECT_EQ(work().cursor, 0);
    EXPECT_EQ(work().step, 1);
    EXPECT_EQ(work().fixed[0], 0);
    EXPECT_EQ(work().letters[1], kNameToCome);
    EXPECT_EQ(work().timer, timer - 1 + 420);
    // At place 0 (on A) left twice: end mark, back; back there runs the set-up again.
    frame(0), frame(kNeTestLeft), frame(0), frame(kNeTestLeft), frame(0);
    EXPECT_EQ(work().letters[0], kNameBack);
    frame(kNeTestPunch);
    EXPECT_EQ(work().step, 0);
    EXPECT_EQ(work().cursor, 0);
    frame(0);
    EXPECT_EQ(work().step, 1);
    EXPECT_EQ(work().timer, 1200);
    EXPECT_EQ(work().letters[0], kNameBack);  // the letter shown there stays
}

TEST_F(NameEntryTest, TheLetterTimerEndsAnEntryWithoutInput) {
    const int32_t frames = runToEnd({});
    // Start, set-up, 1201 input frames (the timer from 1200 below 0), finish, 121 end-wait frames.
    EXPECT_EQ(frames, 1 + 1 + 1201 + 1 + 121);
    const uint8_t hlv[3] = {17, 21, 31};
    EXPECT_EQ(std::memcmp(gs().name_entry_name[0], hlv, 3), 0);
}

TEST_F(NameEntryTest, PlacesStillToComeBecomeBlanksWhenTheTimeRunsOut) {
    for (uint16_t w : lettersScript({3})) frame(w);  // C confirmed
    ASSERT_EQ(work().cursor, 1);
    int32_t f = 0;
    while (!frame(0) && f < 3000) ++f;
    const uint8_t expected[4] = {12, 46, 46, 46};
    EXPECT_EQ(std::memcmp(gs().name_entry_name[0], expected, 4), 0);
}

TEST_F(NameEntryTest, TheOverallLimitEndsAnEntryThatKeepsTheLetterTimerUp) {
    // Confirm A and go back from place 1, over and over: each round adds 840 frames to the
    // letter timer, so only the overall 1800 input frames end the entry.
    int32_t input_frames = 0, frames = 0;
    NameScript cycle;
    press(cycle, kNeTestRight);  // A
    cycle.push_back(kNeTestPunch);
    cycle.insert(cycle.end(), 11, 0);
    press(cycle, kNeTestLeft, 2);  // end mark, back
    cycle.insert(cycle.end(), {kNeTestKick, 0});
    press(cycle, kNeTestLeft);  // A back to the end mark at place 0
    frame(0), frame(0);
    bool done = false;
    while (!done && frames < 5000) {
        for (uint16_t w : cycle) {
            const uint16_t step = work().step;
            if (step == 1 || step == 3 || step == 5) ++input_frames;
            if (frame(w)) {
                done = true;
                break;
            }
            ++frames;
        }
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(input_frames, 1801);
}

TEST_F(NameEntryTest, AHeldLeverMovesOnThePressAfterEighteenFramesThenEveryFifth) {
    frame(0), frame(0);
    std::vector<int> moved;
    for (int f = 0; f < 40; ++f) {
        const uint16_t before = work().letters[0];
        frame(kNeTestRight);
        if (work().letters[0] != before) moved.push_back(f);
    }
    EXPECT_EQ(moved, (std::vector<int>{0, 18, 23, 28, 33, 38}));
    frame(0);  // letting go resets the counters
    const uint16_t before = work().letters[0];
    frame(kNeTestRight);
    EXPECT_EQ(work().letters[0], before + 1);
}

TEST_F(NameEntryTest, TheLetterWrapsAtBothEnds) {
    frame(0), frame(0);
    frame(kNeTestRight);
    EXPECT_EQ(work().letters[0], 0);  // 46 + 1 wraps to A
    frame(0), frame(kNeTestLeft);
    EXPECT_EQ(work().letters[0], kNameEnd);  // below A
}

TEST_F(NameEntryTest, TheLetterUnderTheCursorShowsThirtyFourFramesAndHidesSeventeen) {
    frame(0), frame(0);
    std::vector<uint8_t> hidden;
    for (int f = 0; f < 102; ++f) {
        frame(0);
        hidden.push_back(gs().name_blink[0][0].hidden);
    }
    // The set-up's refresh counted the first frame.
    int first_hidden = -1;
    for (size_t i = 0; i < hidden.size(); ++i)
        if (hidden[i]) {
            first_hidden = int(i);
            break;
        }
    ASSERT_GE(first_hidden, 0);
    EXPECT_EQ(first_hidden, 34 - 2);
    for (int i = first_hidden; i < first_hidden + 17; ++i) EXPECT_TRUE(hidden[size_t(i)]) << i;
    for (int i = first_hidden + 17; i < first_hidden + 51 && i < 102; ++i) EXPECT_FALSE(hidden[size_t(i)]) << i;
    // A moved letter shows at once.
    while (!gs().name_blink[0][0].hidden) frame(0);
    frame(kNeTestRight);
    EXPECT_FALSE(gs().name_blink[0][0].hidden);
}

TEST_F(NameEntryTest, TheNameFlashesThroughItsScriptAfterTheFinish) {
    frame(0), frame(0), frame(kNeTestPunch);
    ASSERT_EQ(work().step, 6);
    std::vector<int> attrs;
    for (int f = 0; f < 18; ++f) {
        attrs.push_back(gs().name_flash.on ? gs().name_flash.attr : (f == 0 ? -1 : 8));
        frame(0);
    }
    // The frame of the finish draws first in the flash.
    // The finish frame (not recorded: the flash starts in it) and the next fifteen make the
    // sixteen flash frames 21 21 22 22 21 21 20 20 21 21 22 22 21 21 20 20.
    const std::vector<int> expected = {-1, 21, 22, 22, 21, 21, 20, 20, 21, 21, 22, 22, 21, 21, 20, 20, 8, 8};
    EXPECT_EQ(attrs, expected);
}

TEST_F(NameEntryTest, AStartWithCreditFinishesTheEntryOnTheSameFrame) {
    for (uint16_t w : lettersScript({2})) frame(w);  // B confirmed
    gs().name_entry_started[0] = 1;
    frame(0);
    EXPECT_EQ(work().step, 7);
    const uint8_t expected[4] = {11, 46, 46, 46};
    EXPECT_EQ(std::memcmp(gs().name_entry_name[0], expected, 4), 0);
    EXPECT_EQ(work().letters[1], kNameBlank);
    EXPECT_EQ(work().letters[2], kNameBlank);
}

TEST_F(NameEntryTest, AStartWithCreditDuringTheThirdLetterFinishesOnTheSameFrame) {
    for (uint16_t w : lettersScript({1, 1})) frame(w);  // A and B confirmed
    ASSERT_EQ(work().step, 5);
    ASSERT_EQ(work().cursor, 2);
    gs().name_entry_started[0] = 1;
    frame(kNeTestRight);  // the lever no longer counts
    EXPECT_EQ(work().step, 7);
    EXPECT_EQ(work().letters[2], kNameBlank);
    const uint8_t expected[4] = {10, 11, 46, 46};
    EXPECT_EQ(std::memcmp(gs().name_entry_name[0], expected, 4), 0);
}

TEST_F(NameEntryTest, TheSkipBlockIsSetWhileTheEntryRunsAndClearedAtItsEnd) {
    frame(0);
    EXPECT_EQ(gs().ending_skip_blocked, 1);
    int32_t f = 0;
    while (!frame(f == 1 ? kNeTestPunch : 0) && f < 500) {
        EXPECT_EQ(gs().ending_skip_blocked, 1);
        ++f;
    }
    EXPECT_EQ(gs().ending_skip_blocked, 0);
}

TEST_F(NameEntryTest, TheShownPlaceIsTheBestRankingResult) {
    struct Case {
        int8_t results[4];
        uint8_t place;
    };
    const Case cases[] = {{{-1, 3, 1, 2}, 1}, {{4, -1, -1, -1}, 4}, {{-1, -1, -1, -1}, 0},
                          {{2, 2, 0, -5}, 0}, {{100, 7, -1, -1}, 4}};  // past row 4: the last row
    for (const Case& c : cases) {
        std::memcpy(gs().side_placement[0], c.results, 4);
        name_entry_place(0);
        EXPECT_EQ(work().place, c.place);
    }
}

TEST_F(NameEntryTest, BothSidesEnterTheirNamesAtTheSameTime) {
    const NameScript a = lettersScript({3, 1, 1});   // C D E
    const NameScript b = lettersScript({26, 0, 0});  // Z Z Z
    bool done[2] = {};
    for (int f = 0; f < 2000 && !(done[0] && done[1]); ++f) {
        if (!done[0]) done[0] = frame(f < int(a.size()) ? a[size_t(f)] : 0, 0);
        if (!done[1]) done[1] = frame(f < int(b.size()) ? b[size_t(f)] : 0, 1);
    }
    ASSERT_TRUE(done[0] && done[1]);
    EXPECT_EQ(gs().name_entry_name[0][0], 12);
    EXPECT_EQ(gs().name_entry_name[0][2], 14);
    EXPECT_EQ(gs().name_entry_name[1][0], 35);
    EXPECT_EQ(gs().name_entry_name[1][2], 35);
}

TEST_F(NameEntryTest, AnyPadInputGivesANameOfTheAllowedCharacters) {
    std::set<uint8_t> allowed;
    for (uint16_t code = 0; code <= 44; ++code) allowed.insert(name_letter_glyph(code));
    EXPECT_EQ(allowed.count(72), 1u);
    uint32_t seed = 12345;
    const uint16_t words[] = {0, kNeTestLeft, kNeTestRight, kNeTestPunch, kNeTestKick, 0x20, 0x400, kNeTestLeft | kNeTestPunch, 0};
    for (int run = 0; run < 60; ++run) {
        name_entry_reset(0);
        bool done = false;
        for (int f = 0; f < 8000 && !done; ++f) {
            seed = seed * 1103515245u + 12345u;
            done = frame(words[(seed >> 16) % 9]);
        }
        ASSERT_TRUE(done);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(allowed.count(gs().name_entry_name[0][i]), 1u)
                << int(gs().name_entry_name[0][i]);
    }
}

TEST_F(NameEntryTest, DamagedStoredBytesStayBounded) {
    frame(0), frame(0);
    gs().name_entry_work[0].step = 200;  // not a step: the entry finishes
    frame(0);
    EXPECT_EQ(work().step, 6);
    gs().name_entry_work[0].cursor = 9;
    gs().name_entry_work[0].letters[3] = 300;
    frame(0);
    EXPECT_EQ(work().step, 7);
    EXPECT_EQ(gs().name_entry_name[0][3], 46);  // a code past the table gives the blank
    EXPECT_EQ(name_letter_glyph(47), 46);
    EXPECT_EQ(name_letter_glyph(0xFFFF), 46);
    gs().name_entry_work[0].place = 250;
    frame(0);  // draws the last row's badge
}

TEST_F(NameEntryTest, TheEntryMachineWritesTheEnteredInitialsIntoThePlacedRows) {
    gs().E_No[0] = 8;
    gs().entry_state[0] = EntryState{2, 0, 0, 0};
    gs().side_placement[0][0] = -1;
    gs().side_placement[0][1] = 3;
    std::memset(gs().working_records, 0, sizeof gs().working_records);
    // 30 frames of the entry machine's wait, then the name: A, B, C.
    NameScript s(31, 0);
    const NameScript letters = lettersScript({1, 1, 1});
    s.insert(s.end(), letters.begin(), letters.end());
    int frames = 0;
    while (gs().entry_state[0].state == 2 && frames < 3000) {
        gs().p1sw_prev = gs().p1sw;
        gs().p1sw = frames < int(s.size()) ? s[size_t(frames)] : 0;
        entry_side_step(0, 9);
        ++frames;
    }
    EXPECT_EQ(gs().entry_state[0].state, 8);
    const uint8_t* row = gs().working_records + (5 + 3) * kRecordRowBytes;
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(row[1], 11);
    EXPECT_EQ(row[2], 12);
    // A later entry of the same side starts afresh.
    gs().entry_state[0] = EntryState{2, 0, 0, 0};
    for (int f = 0; f < 32; ++f) entry_side_step(0, 9);
    EXPECT_EQ(work().step, 0);
    EXPECT_EQ(work().letters[0], kNameEnd);
}

}  // namespace
