// The tactic tables as the game holds them: their sizes and common entries, and the rules the
// choice tables keep (numbers within the limits, tactics that fit the distance, stronger rows
// above weaker ones, every family-A tactic reachable, every family-B and family-C tactic an
// answer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/logic/cpu/cpu_reactions.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/cpu/cpu_tactics.h"
#include "game/logic/cpu/tactics/tactic_choice_tables.h"
#include "game/logic/cpu/tactics/tactic_routines.h"
#include "tools/tactic_gen/tactic_listing.h"

namespace {

// Entries of all characters and families lie in one flat array, and the offset gives the start of
// one table within it. The number is added without a range check, so a caller must keep it within
// kCpuTacticLimit[character][family]. The helper takes the family first, while the offset function
// takes the character first.
std::string entryLabel(int family, int character, int number) {
    return cpu_tactic_entry_labels[cpu_tactic_table_offset(character, family) + number];
}
// The value is an index into cpu_tactic_routine_labels, so two entries with equal values run the
// same routine. The tests below use this to compare entries across characters.
uint16_t entryRoutine(int family, int character, int number) {
    return cpu_tactic_entries[cpu_tactic_table_offset(character, family) + number];
}

// A limit is the highest valid number, so a table holds limit + 1 entries. The two offsets pin the
// layout: the tables of one character lie together in the order A, B, C. Character 0 has 68 + 158
// + 11 = 237 entries, so character 1 starts at 237.
TEST(TacticTables, SizesByFamily) {
    int sums[3] = {0, 0, 0};
    for (int c = 0; c < kCpuTacticChars; ++c)
        for (int f = 0; f < 3; ++f) sums[f] += kCpuTacticLimit[c][f] + 1;
    EXPECT_EQ(sums[0], 1620);
    EXPECT_EQ(sums[1], 3488);
    EXPECT_EQ(sums[2], 242);
    EXPECT_EQ(kCpuTacticEntryCount, 1620 + 3488 + 242);
    EXPECT_EQ(cpu_tactic_table_offset(0, 1), 68);
    EXPECT_EQ(cpu_tactic_table_offset(1, 0), 68 + 158 + 11);
}

TEST(TacticTables, CommonEntries) {
    // Character 0 supplies the reference routines: its A entry 0 for the pause and its C entry 0
    // for the empty routine. The label checks in the loop and at the end tie these two indexes to
    // A19.0 and C00.0.
    const uint16_t pause = entryRoutine(0, 0, 0), empty = entryRoutine(2, 0, 0);
    for (int c = 0; c < kCpuTacticChars; ++c) {
        SCOPED_TRACE(c);
        // Character 9 is the exception with its own routine at entry 0, so it must differ from the
        // shared pause in label and in routine.
        if (c == 9) {
            EXPECT_EQ(entryLabel(0, 9, 0), "A09.0");
            EXPECT_NE(entryRoutine(0, 9, 0), pause);
        } else {
            EXPECT_EQ(entryLabel(0, c, 0), "A19.0");
        }
        EXPECT_EQ(entryLabel(1, c, 0), "B16.0");
        // Both comparisons below work in two directions: these four characters must hold something
        // other than the pause at B entry 1, and the others must hold exactly the pause.
        const bool pauseAt1 = c != 2 && c != 4 && c != 5 && c != 9;
        EXPECT_EQ(entryLabel(1, c, 1) == "A19.0", pauseAt1);
        EXPECT_EQ(entryRoutine(1, c, 1) == pause, pauseAt1);
        EXPECT_EQ(entryLabel(2, c, 0), "C00.0");
        EXPECT_EQ(entryLabel(2, c, 1), "C14.1");
        EXPECT_EQ(entryRoutine(2, c, 0), empty);
    }
    for (int c : {1, 15, 16, 17, 18, 19}) {
        EXPECT_EQ(entryLabel(0, c, 55), "A19.0") << c;
        EXPECT_EQ(entryRoutine(0, c, 55), pause) << c;
    }
    // Each pair is a character and a family-A number whose entry points at the shared empty
    // routine.
    const int emptyAt[][2] = {{2, 61}, {5, 48}, {5, 49}, {7, 46}, {8, 60}, {8, 63}};
    for (const auto& e : emptyAt)
        EXPECT_EQ(entryRoutine(0, e[0], e[1]), empty) << "A" << e[0] << ":" << e[1];
    EXPECT_EQ(std::string(cpu_tactic_routine_labels[empty]), "C00.0");
}

// --- The rules of the choice tables, against the listing ---------------------------------------

struct ChoiceRules : testing::Test {
    // The listing is loaded once for the whole suite. A failed load is only recorded here, with
    // its text kept in message, and SetUp then reports it for each test.
    static void SetUpTestSuite() {
        listing = new tactic_listing::Listing;
        tactic_listing::Error error;
        loaded = tactic_listing::load(JX_TACTIC_LISTING_DIR, *listing, error);
        if (!loaded) message = new std::string(error.text());
    }
    static void TearDownTestSuite() {
        delete listing;
        listing = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test indexes a listing that
    // did not load. The message is read only on failure, which is the one case where it is set.
    void SetUp() override { ASSERT_TRUE(loaded) << *message; }

    // The lookup takes two steps: the entry gives a routine index, and that index picks the
    // routine, so entries may share one. Nothing is range checked, which is why the tests assert a
    // number against the limit before they pass it here.
    static const tactic_listing::Routine& at(int family, int character, int number) {
        return listing->routines[size_t(listing->entries[character][family][size_t(number)])];
    }
    static bool is(const tactic_listing::Step& s, std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (std::strcmp(s.primitive->name, n) == 0) return true;
        return false;
    }
    // The first step that does more than set the lever up or step on.
    static const tactic_listing::Step* firstReal(const tactic_listing::Routine& r) {
        // The result points into the routine's own steps and stays valid only as long as the
        // listing does.
        for (const auto& s : r.steps)
            if (!is(s, {"cpu_clear_lever_next", "cpu_set_lever_next", "cpu_output_word",
                        "cpu_step_next_rerun", "cpu_step_rerun"}))
                return &s;
        // This is the result for an empty routine and for one made only of the skipped steps.
        // Callers must handle it: isPause answers false and fits answers true.
        return nullptr;
    }
    // Presses are recognised by this list of names alone. A new pressing primitive has to be added
    // here, or the distance and strength rules will not see it as a press.
    static bool presses(const tactic_listing::Step& s) {
        return is(s, {"cpu_attack", "cpu_attack_hold", "cpu_attack_crouch", "cpu_attack_dir",
                      "cpu_attack_dir_hold", "cpu_attack_if_in_range", "cpu_press_hp_hk",
                      "cpu_command", "cpu_do_command", "cpu_command_mash"});
    }
    // Walks toward the opponent and jumps of any kind.
    static bool closesIn(const tactic_listing::Step& s) {
        // Any primitive with "jump" in its name matches, so a new jump needs no change here. The
        // two walks differ in the argument that decides: cpu_walk closes in unless its second
        // argument is 3, cpu_walk_frames only when its first is 0.
        if (std::strstr(s.primitive->name, "jump")) return true;
        if (is(s, {"cpu_walk"})) return s.args[1].word != 3;
        if (is(s, {"cpu_walk_frames"})) return s.args[0].word == 0;
        return false;
    }
    // Only the first real step counts, so a routine that waits and then attacks is still a pause,
    // while an empty routine is not.
    static bool isPause(const tactic_listing::Routine& r) {
        const tactic_listing::Step* s = firstReal(r);
        return s && is(*s, {"cpu_wait", "cpu_wait_kept"});
    }
    // Close (class 0): nothing that walks in or jumps first; far (2, 3): nothing that presses
    // first.
    static bool fits(const tactic_listing::Routine& r, int dist_class) {
        const tactic_listing::Step* s = firstReal(r);
        // Class 1 accepts every routine, and a routine without a real step fits every class.
        // Otherwise one that opens with cpu_attack fits classes 0 and 1, and one that opens with a
        // jump fits 1, 2 and 3.
        if (!s || dist_class == 1) return true;
        if (presses(*s)) return dist_class == 0;
        if (closesIn(*s)) return dist_class >= 2;
        return true;
    }

    // These are static because the test framework builds a new fixture object for each test, while
    // the listing has to outlive them all.
    static tactic_listing::Listing* listing;
    static bool loaded;
    static std::string* message;
};
tactic_listing::Listing* ChoiceRules::listing = nullptr;
bool ChoiceRules::loaded = false;
std::string* ChoiceRules::message = nullptr;

TEST_F(ChoiceRules, FamilyAWithinTheLimitFittingTheDistanceAndFewerPausesHigher) {
    for (int c = 0; c < kCpuTacticChars; ++c) {
        for (int d = 0; d < 4; ++d) {
            // A row has 32 columns, so 33 lets row 0 pass whatever it holds. From then on this
            // carries the pause count of the row before.
            int pausesBelow = 33, pausesRow0 = 0;
            for (int row = 0; row < 8; ++row) {
                SCOPED_TRACE(testing::Message()
                             << "character " << c << " class " << d << " row " << row);
                int pauses = 0;
                for (int col = 0; col < 32; ++col) {
                    const int n = tactic_a_table[d][c][row][col];
                    // This has to be a fatal check, since the number is used as an index just
                    // below.
                    ASSERT_LE(n, kCpuTacticLimit[c][0]);
                    // The accessor takes the character before the distance class, while the table
                    // is indexed the other way round. Comparing every cell would show a swap of
                    // the two.
                    EXPECT_EQ(cpu_tactic_a_pick(c, d, row, col), n);
                    EXPECT_TRUE(fits(at(0, c, n), d)) << entryLabel(0, c, n) << " at " << n;
                    pauses += isPause(at(0, c, n));
                }
                EXPECT_LE(pauses, pausesBelow) << "a higher row pauses more";
                if (row == 0) pausesRow0 = pauses;
                // Neighbouring rows may tie, but the whole climb must gain something. Counts of 6,
                // 6, 5, 5, 4, 4, 3, 3 pass, while 6 in all eight rows fails here. A class whose
                // row 0 has no pause is exempt, as it cannot go lower.
                if (row == 7 && pausesRow0 > 0) {
                    EXPECT_LT(pauses, pausesRow0);
                }
                pausesBelow = pauses;
            }
        }
    }
}

TEST_F(ChoiceRules, EveryFamilyATacticIsChosenOrSwitchedTo) {
    for (int c = 0; c < kCpuTacticChars; ++c) {
        const int limit = kCpuTacticLimit[c][0];
        std::vector<bool> reached(size_t(limit) + 1, false);
        for (int d = 0; d < 4; ++d)
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 32; ++col) reached[tactic_a_table[d][c][row][col]] = true;
        // Switches to state 2 in any routine of the character's three tables.
        auto mark = [&](int state, int tac) {
            // Only switches to state 2 name a family-A tactic, so other states are ignored.
            // Numbers below zero or above the limit are dropped without a failure.
            if (state == 2 && tac >= 0 && tac <= limit) reached[size_t(tac)] = true;
        };
        // Routines of all three families are scanned because a B or C tactic can also switch to an
        // A tactic. It is a single pass: a switch counts whether or not the routine that holds it
        // is itself reached.
        for (int f = 0; f < 3; ++f) {
            for (int idx : listing->entries[c][f]) {
                for (const auto& s : listing->routines[size_t(idx)].steps) {
                    // Argument words are read as signed 16-bit values, so 0xffff becomes -1, which
                    // mark then drops.
                    auto a = [&](size_t i) { return int(int16_t(s.args[i].word)); };
                    const std::string name = s.primitive->name;
                    if (name == "cpu_switch_by_distance" || name == "cpu_switch_random") {
                        // These two primitives hold one state in argument 0 and four possible
                        // tactics in arguments 1 to 4. They must be matched before the general
                        // cpu_switch prefix below, which would look only at the last two arguments
                        // and miss the other targets.
                        for (size_t i = 1; i < 5; ++i) mark(a(0), a(i));
                    } else if (name == "cpu_super_art_by_gauge") {
                        // There is no state argument here, only three tactics, so state 2 is
                        // passed as a constant.
                        for (size_t i = 0; i < 3; ++i) mark(2, a(i));
                    } else if (name == "cpu_restart_family_a") {
                        // The targets of a restart are not in its arguments but in a table of 4 by
                        // 16 cells, so all 64 are marked.
                        for (int dc = 0; dc < 4; ++dc)
                            for (int t = 0; t < 16; ++t) mark(2, cpu_restart_a_table[dc][t]);
                    } else if (name == "cpu_wait_projectile") {
                        mark(a(2), a(3));
                    } else if (name.rfind("cpu_switch", 0) == 0 ||
                               name == "cpu_attack_if_in_range" || name == "cpu_wait_until") {
                        // The remaining switches end in a state and a tactic, whatever comes
                        // before. With five arguments the pair is a(3) and a(4).
                        mark(a(s.args.size() - 2), a(s.args.size() - 1));
                    }
                }
            }
        }
        for (int n = 0; n <= limit; ++n)
            EXPECT_TRUE(reached[size_t(n)]) << "A" << c << ":" << n << " is never run";
    }
}

TEST_F(ChoiceRules, SuperArtSituationsWithinTheirCharactersLimits) {
    // Each situation lists the characters that read its rows. Where there is only one, it is
    // repeated to fill the pair and is simply checked twice.
    const int chars[4][2] = {{3, 10}, {9, 9}, {9, 9}, {17, 17}};
    for (int k = 0; k < 4; ++k) {
        for (int d = 0; d < 4; ++d) {
            int pausesBelow = 33;
            for (int row = 0; row < 4; ++row) {
                SCOPED_TRACE(testing::Message()
                             << "situation " << k + 1 << " class " << d << " row " << row);
                int pauses = 0;
                for (int col = 0; col < 32; ++col) {
                    const int n = tactic_a_art_table[d][k][row][col];
                    // Situations count from 1 in the accessor but from 0 in the table, hence k + 1
                    // against k.
                    EXPECT_EQ(cpu_tactic_a_art_pick(d, k + 1, row, col), n);
                    for (int c : chars[k]) {
                        ASSERT_LE(n, kCpuTacticLimit[c][0]) << c;
                        EXPECT_TRUE(fits(at(0, c, n), d)) << "A" << c << ":" << n;
                    }
                    // A shared number can lead to a different routine for each character, so the
                    // pauses are counted for the first of the pair only. The limit and the
                    // distance fit are checked for both.
                    pauses += isPause(at(0, chars[k][0], n));
                }
                EXPECT_LE(pauses, pausesBelow);
                pausesBelow = pauses;
            }
        }
    }
}

TEST_F(ChoiceRules, ReactionsWithinTheLimitFittingTheDistanceAndFewerMissesHigher) {
    for (int c = 0; c < kCpuTacticChars; ++c) {
        for (int d = 0; d < 4; ++d) {
            // Misses are summed by row over all codes of a class. For a single code the rows may
            // tie, but the strict comparison after the loop needs row 3 to miss less than row 0 in
            // total.
            int totals[4] = {0, 0, 0, 0};
            // Class 3 has its own smaller table with 16 codes, while classes 0 to 2 share one with
            // 32. That is also why the raw lookup below picks between far and near.
            for (int code = 0; code < (d == 3 ? 16 : 32); ++code) {
                int noneBelow = 17;
                for (int row = 0; row < 4; ++row) {
                    SCOPED_TRACE(testing::Message() << "character " << c << " class " << d
                                                    << " code " << code << " row " << row);
                    int none = 0;
                    for (int col = 0; col < 16; ++col) {
                        const int n = cpu_reaction_table(d, c, code, row, col);
                        EXPECT_EQ(n, d == 3 ? reaction_tables.far[c][code][row][col]
                                            : reaction_tables.near[d][c][code][row][col]);
                        // 255 marks a cell without an answer. It is counted and skipped before the
                        // checks below, which would treat it as a tactic number.
                        if (n == 255) {
                            ++none;
                            continue;
                        }
                        ASSERT_GE(n, 1) << "the chain tactic is not a reaction";
                        ASSERT_LE(n, kCpuTacticLimit[c][1]);
                        EXPECT_FALSE(at(1, c, n).steps.empty()) << "B" << c << ":" << n;
                        EXPECT_TRUE(fits(at(1, c, n), d)) << "B" << c << ":" << n;
                    }
                    EXPECT_LE(none, noneBelow) << "a higher row answers less often";
                    noneBelow = none;
                    totals[row] += none;
                }
            }
            EXPECT_LT(totals[3], totals[0]) << "character " << c << " class " << d;
        }
        // A code past the end of the smaller table must give the no-answer value.
        EXPECT_EQ(cpu_reaction_table(3, c, 16, 0, 0), 255) << "class 3 holds codes 0-15";
    }
}

// Every family-B tactic but the chain tactic (0) and the empty routines answers the codes that
// every opponent raises often, the idle reaction (9) and the opponent's damage action (2), at a
// distance class it fits: each is reachable in play, not only through a rare code.
TEST_F(ChoiceRules, EveryFamilyBTacticAnswersACommonCode) {
    for (int c = 0; c < kCpuTacticChars; ++c) {
        const int limit = kCpuTacticLimit[c][1];
        // The flags are gathered over all classes, both codes, every row and every column, so one
        // cell anywhere is enough for a tactic.
        std::vector<bool> answers(size_t(limit) + 1, false);
        for (int d = 0; d < 4; ++d)
            for (int code : {9, 2})
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 16; ++col) {
                        const int n = cpu_reaction_table(d, c, code, row, col);
                        if (n != 255) answers[size_t(n)] = true;
                    }
        // The comparison works both ways: a routine with steps must appear in some cell, and an
        // empty one must appear in none. Starting at 1 leaves out the chain tactic.
        for (int n = 1; n <= limit; ++n)
            EXPECT_EQ(answers[size_t(n)], !at(1, c, n).steps.empty())
                << "B" << c << ":" << n << " " << entryLabel(1, c, n);
    }
}

// Each of those answers sits in a column 8-15 of a common code (every pick reads those, while
// 0-7 only while both sides are calm: more than 48 vitality, no super-art stock ready), unless
// those columns at every class it fits already hold other answers once each.
TEST_F(ChoiceRules, FamilyBTacticsAnswerCommonCodesInColumnsEveryPickReads) {
    for (int c = 0; c < kCpuTacticChars; ++c) {
        const int limit = kCpuTacticLimit[c][1];
        std::vector<bool> answers(size_t(limit) + 1, false);
        // An entry turns true when a class gives some answer, other than a pause, more than one of
        // its 64 cells: 2 codes by 4 rows by 8 columns. Such a class has a cell to spare for a
        // tactic that has none.
        bool twice[4] = {};
        for (int d = 0; d < 4; ++d) {
            std::vector<int> seen(size_t(limit) + 1, 0);
            for (int code : {9, 2})
                for (int row = 0; row < 4; ++row)
                    for (int col = 8; col < 16; ++col) {
                        const int n = cpu_reaction_table(d, c, code, row, col);
                        if (n == 255) continue;
                        answers[size_t(n)] = true;
                        // The order of the condition matters: the count rises only for answers
                        // that are not pauses, so repeated pauses never make a class look as if it
                        // had room.
                        if (!isPause(at(1, c, n)) && ++seen[size_t(n)] > 1) twice[d] = true;
                    }
        }
        for (int n = 1; n <= limit; ++n) {
            const tactic_listing::Routine& r = at(1, c, n);
            if (r.steps.empty() || answers[size_t(n)]) continue;
            // A missing tactic fails only where a class it fits has a cell to spare. One that
            // opens with a jump does not fit class 0, so a repeated answer there is no failure.
            for (int d = 0; d < 4; ++d)
                EXPECT_FALSE(fits(r, d) && twice[d])
                    << "B" << c << ":" << n << " " << entryLabel(1, c, n) << " has no cell in "
                    << "columns 8-15 while class " << d << " gives one answer two";
        }
    }
}

// While a side is low or a super-art stock is ready the pick reads columns 8-15 alone: there a
// common code's row misses and pauses no less often than in 0-7, and no more often in a higher
// row, so that the rows' rates hold late in a round too (a miss leaves the counter trigger, and
// with it the difficulty's answer rows, to act).
TEST_F(ChoiceRules, CommonCodesMissAndPauseInColumnsEveryPickReads) {
    for (int c = 0; c < kCpuTacticChars; ++c)
        for (int d = 0; d < 4; ++d)
            for (int code : {9, 2}) {
                // One half of a row has 8 columns, so 17 is above any possible count and row 0
                // always passes.
                int missesBelow = 17, pausesBelow = 17;
                for (int row = 0; row < 4; ++row) {
                    SCOPED_TRACE(testing::Message() << "character " << c << " class " << d
                                                    << " code " << code << " row " << row);
                    // The index is the half of the row: col >> 3 gives 0 for columns 0-7 and 1 for
                    // 8-15, so column 5 counts in the first and column 12 in the second.
                    int misses[2] = {}, pauses[2] = {};
                    for (int col = 0; col < 16; ++col) {
                        const int n = cpu_reaction_table(d, c, code, row, col);
                        if (n == 255)
                            ++misses[col >> 3];
                        else if (isPause(at(1, c, n)))
                            ++pauses[col >> 3];
                    }
                    EXPECT_GE(misses[1], misses[0]);
                    EXPECT_GE(pauses[1], pauses[0]);
                    // Only the upper half is compared with the row before. The lower half needs no
                    // such check, as the two lines above already cap it by the upper half of its
                    // own row.
                    EXPECT_LE(misses[1], missesBelow) << "a higher row misses more in 8-15";
                    EXPECT_LE(pauses[1], pausesBelow) << "a higher row pauses more in 8-15";
                    missesBelow = misses[1];
                    pausesBelow = pauses[1];
                }
            }
}

// Every family-C tactic but 9 and 10 (the counter and the re-pick, which the answer gives their
// meaning) and the empty routines is picked for every kind of effect: tactics 11-13 of the
// shared table among them.
TEST_F(ChoiceRules, EveryFamilyCTacticAnswersEveryKind) {
    for (int c = 0; c < kCpuTacticChars; ++c) {
        const int limit = kCpuTacticLimit[c][2];
        for (int kind = 0; kind < 4; ++kind) {
            // The flags start afresh for each kind, so a tactic picked for one kind does not count
            // for another.
            std::vector<bool> picked(size_t(limit) + 1, false);
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 16; ++col)
                    picked[size_t(family_c_table[c][kind][row][col])] = true;
            for (int n = 1; n <= limit; ++n) {
                // For character 0, whose family-C table has 11 entries and so a limit of 10, this
                // leaves tactics 1 to 8 to check.
                if (n == 9 || n == 10) continue;
                EXPECT_EQ(picked[size_t(n)], !at(2, c, n).steps.empty())
                    << "C" << c << ":" << n << " kind " << kind;
            }
        }
    }
}

TEST_F(ChoiceRules, FamilyCPicksTheCharactersAnswersStrongerHigher) {
    // Unlike fits, this looks at every step. A plain cpu_jump followed by cpu_attack therefore
    // counts as attacking, and any other jump primitive counts by itself.
    auto attacksAtAll = [](const tactic_listing::Routine& r) {
        for (const auto& s : r.steps)
            if (presses(s) || (std::strstr(s.primitive->name, "jump") &&
                               !is(s, {"cpu_jump", "cpu_jump_command"})))
                return true;
        return false;
    };
    for (int c = 0; c < kCpuTacticChars; ++c) {
        for (int kind = 0; kind < 4; ++kind) {
            int plainBelow = 17;
            for (int row = 0; row < 8; ++row) {
                SCOPED_TRACE(testing::Message()
                             << "character " << c << " kind " << kind << " row " << row);
                int plain = 0;
                for (int col = 0; col < 16; ++col) {
                    const int n = family_c_table[c][kind][row][col];
                    EXPECT_EQ(cpu_family_c_table(c, kind, row, col), n);
                    ASSERT_GE(n, 1) << "0 is the pass the answer itself chooses";
                    ASSERT_LE(n, kCpuTacticLimit[c][2]);
                    EXPECT_NE(n, 9) << "9 is the counter the answer itself chooses";
                    // The re-pick is barred from kind 0, where it would only lead back to the same
                    // rows. Elsewhere it is skipped before the count, so it adds nothing to plain
                    // whatever its routine does.
                    if (n == 10) {
                        EXPECT_NE(kind, 0) << "10 picks again as kind 0";
                        continue;
                    }
                    EXPECT_FALSE(at(2, c, n).steps.empty()) << "C" << c << ":" << n;
                    plain += !attacksAtAll(at(2, c, n));
                }
                EXPECT_LE(plain, plainBelow) << "a higher row jumps without attacking more";
                plainBelow = plain;
            }
        }
    }
}

TEST(TacticTables, StateFourChoiceOfTheLaterCharacters) {
    for (int c = 13; c < 20; ++c) {
        for (int mode = 0; mode < 8; ++mode)
            for (int result = 0; result < 2; ++result) {
                // Each value picks a counter, so the fatal check below must come before the
                // increment. All four classes have to occur within the 32 columns, or one of them
                // could not be chosen for that mode and result.
                int seen[4] = {0, 0, 0, 0};
                for (int col = 0; col < 32; ++col) {
                    const int v = cpu_tactic4_class_table(c, mode, result, col);
                    ASSERT_LE(v, 3);
                    ++seen[v];
                }
                for (int v = 0; v < 4; ++v)
                    EXPECT_GT(seen[v], 0) << c << " " << mode << " class " << v;
            }
        // The second table turns a class and d into a number, which is held to at most 3 here.
        for (int cls = 0; cls < 4; ++cls)
            for (int d = 0; d < 4; ++d) EXPECT_LE(cpu_tactic4_no_table(c, cls, d), 3);
    }
    // Characters 0-12 keep their given tables.
    for (int col = 0; col < 32; ++col) EXPECT_EQ(cpu_tactic4_class_table(5, 3, 1, col), col / 8);
    // The given tables are sampled, not compared in full. Class 1 of character 2 returns d itself,
    // and class 3 of character 12, the last one before the later group, returns 0 throughout.
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(cpu_tactic4_no_table(2, 1, d), d);
        EXPECT_EQ(cpu_tactic4_no_table(12, 3, d), 0);
    }
}

}  // namespace
