// The generated tactic routines, run against the recording primitives: every table entry makes
// the calls its listing gives, one per step byte, and ends the tactic after the last step.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/logic/cpu/tactics/record/recording_primitives.h"
#include "game/logic/cpu/tactics/tactic_routines.h"
#include "tools/tactic_gen/tactic_listing.h"

namespace {

using tactic_record::Call;
using tactic_record::Recorder;

// Shares one loaded listing between the tests of the suite. The members are static because
// googletest builds a new fixture object for each test. Inside this struct the plain name Listing
// means the fixture, so the loaded type needs its namespace.
struct Listing : testing::Test {
    static void SetUpTestSuite() {
        listing = new tactic_listing::Listing;
        tactic_listing::Error error;
        // A failed load is only noted here, with its text, and SetUp reports it for each test.
        loaded = tactic_listing::load(JX_TACTIC_LISTING_DIR, *listing, error);
        if (!loaded) message = error.text();
    }
    static void TearDownTestSuite() {
        delete listing;
        // Cleared so that no dangling pointer remains if the suite is set up again in the same
        // process.
        listing = nullptr;
    }
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
    // listing without checking it again.
    void SetUp() override { ASSERT_TRUE(loaded) << message; }

    static tactic_listing::Listing* listing;
    static bool loaded;
    static std::string message;
};
tactic_listing::Listing* Listing::listing = nullptr;
bool Listing::loaded = false;
std::string Listing::message;

// The one call step `t` of routine `routine` makes, with the recorder as its player record.
Call runStep(Recorder& rec, uint16_t routine, uint8_t t) {
    // The recorder is reused from step to step; without this the count below would grow and
    // calls[0] would be the call of an earlier step.
    rec.calls.clear();
    cpu_tactic_routine_run(rec.player(), routine, t);
    EXPECT_EQ(rec.calls.size(), 1u) << "routine " << routine << " step " << int(t);
    // EXPECT_EQ does not stop the function, so this keeps calls[0] from being read on an empty
    // list. The blank Call then fails the caller's name comparison too.
    if (rec.calls.empty()) return Call{};
    EXPECT_EQ(rec.calls[0].pw, rec.player()) << "the routine passes its player record on";
    return rec.calls[0];
}

std::vector<uint16_t> words(const tactic_listing::Step& s) {
    std::vector<uint16_t> w;
    // A chain input argument has no fixed word in the listing, so it is replaced by the constant
    // that cpu_chain_input_word returns.
    for (const auto& a : s.args) w.push_back(a.chain_input ? tactic_record::kChainInput : a.word);
    return w;
}

const char kFamily[] = "ABC";

TEST_F(Listing, EveryEntryMakesItsListedCallsAndThenEnds) {
    Recorder rec;
    int entries = 0;
    for (int c = 0; c < kCpuTacticChars; ++c) {
        for (int f = 0; f < 3; ++f) {
            const auto& table = listing->entries[c][f];
            // The limit is the highest valid tactic number, so a limit of 101 means 102 entries.
            // It is fatal because the loop below uses the size to index the generated tables.
            ASSERT_EQ(table.size(), size_t(kCpuTacticLimit[c][f]) + 1);
            for (size_t n = 0; n < table.size(); ++n, ++entries) {
                SCOPED_TRACE(testing::Message() << kFamily[f] << c << ":" << n);
                const int e = cpu_tactic_table_offset(c, f) + int(n);
                EXPECT_EQ(std::string(cpu_tactic_entry_labels[e]), listing->entry_labels[c][f][n]);
                const uint16_t routine = cpu_tactic_entries[e];
                ASSERT_LT(routine, cpu_tactic_routine_count);
                // Two numberings meet here: table[n] indexes the listing's routines, while the
                // generated routine index comes from cpu_tactic_entries. Only the steps are
                // compared, never the two indexes.
                const auto& steps = listing->routines[size_t(table[n])].steps;
                for (size_t t = 0; t < steps.size(); ++t) {
                    const Call call = runStep(rec, routine, uint8_t(t));
                    EXPECT_EQ(call.name, steps[t].primitive->name) << "step " << t;
                    EXPECT_EQ(call.args, words(steps[t])) << "step " << t;
                }
                // Tries the first step past the end, the one after it and the largest step byte: a
                // routine of six steps is run at 6, 7 and 255.
                for (int t : {int(steps.size()), int(steps.size()) + 1, 255}) {
                    // With 255 steps the second value is 256, which would wrap to step 0 in the
                    // uint8_t cast and run a real step.
                    if (t > 255) continue;
                    EXPECT_EQ(runStep(rec, routine, uint8_t(t)).name, "cpu_tactic_end")
                        << "step " << t;
                }
            }
        }
    }
    EXPECT_EQ(entries, kCpuTacticEntryCount);
}

TEST_F(Listing, RoutinesWithTheSameStepsAreOneRoutine) {
    // Step lists as text, by the routine index their entries run.
    auto key = [](const tactic_listing::Routine& r) {
        // Builds text such as "cpu_walk 55 2;". The spaces and semicolons keep word and step
        // boundaries apart, so 5 52 and 55 2 differ. A routine without steps gives an empty key,
        // which is an ordinary map key.
        std::string k;
        for (const auto& s : r.steps) {
            k += s.primitive->name;
            for (uint16_t w : words(s)) k += " " + std::to_string(w);
            k += ";";
        }
        return k;
    };
    std::map<std::string, uint16_t> byKey;
    std::map<uint16_t, std::string> byRoutine;
    for (int c = 0; c < kCpuTacticChars; ++c) {
        for (int f = 0; f < 3; ++f) {
            for (size_t n = 0; n < listing->entries[c][f].size(); ++n) {
                const std::string k = key(listing->routines[size_t(listing->entries[c][f][n])]);
                const uint16_t r = cpu_tactic_entries[cpu_tactic_table_offset(c, f) + int(n)];
                // emplace keeps the value already stored, so the check compares this entry's
                // routine with the first one seen for the same steps.
                const auto a = byKey.emplace(k, r);
                EXPECT_EQ(a.first->second, r) << kFamily[f] << c << ":" << n << " copies a routine";
                // The reverse direction: one routine index must not stand for two different step
                // lists. Together the two maps require a one-to-one match.
                const auto b = byRoutine.emplace(r, k);
                EXPECT_EQ(b.first->second, k) << kFamily[f] << c << ":" << n;
            }
        }
    }
    // Merging equal step lists can only lower the number of routines, so the listing's count is an
    // upper bound.
    EXPECT_LE(cpu_tactic_routine_count, listing->routines.size());
}

TEST(TacticRoutines, AnIndexBeyondTheRoutinesEndsTheTactic) {
    Recorder rec;
    // Covers the first index past the table and the largest 16-bit value; valid indexes run from 0
    // to the count minus 1.
    for (uint16_t r : {cpu_tactic_routine_count, uint16_t(0xffff)})
        EXPECT_EQ(runStep(rec, r, 0).name, "cpu_tactic_end") << r;
}

// Routines as the tables give them, written out.
constexpr uint16_t kNone = 0xFFFF;
// Sets the top bit over the number: le(128) is 0x8080 and le(48) is 0x8030.
constexpr uint16_t le(uint16_t n) {
    return uint16_t(0x8000 | n);
}

// One expected routine: family 0 to 2 indexes kFamily, so {0, 19, 5} is traced as A19:5. The rows
// leave out the Call's player pointer, which stays null and is not compared.
struct Spot {
    int family, character, number;
    std::vector<Call> steps;
};

// Uses TEST without the fixture, so these expectations are independent of the listing and are
// checked even when it cannot be loaded.
TEST(TacticRoutines, KnownRoutinesAtTheirTablePositions) {
    const std::vector<Spot> spots = {
        {0, 19, 5, {{"cpu_walk", {55, 2}}, {"cpu_switch_random", {2, 62, 63, 64, 64, 1}}}},
        {0,
         19,
         73,
         {{"cpu_step_rerun", {}},
          {"cpu_command", {8, 30, 0x8, kNone}},
          {"cpu_command", {8, 28, 0xA, kNone}}}},
        {0,
         19,
         43,
         {{"cpu_switch_if_cornered", {48, 2, 15}},
          {"cpu_walk_frames", {1, 32, 0}},
          {"cpu_wait", {3}},
          {"cpu_walk_frames", {0, 48, 0}},
          {"cpu_wait", {9}},
          {"cpu_walk_frames", {0, 32, 0}}}},
        {0, 0, 0, {{"cpu_clear_lever_next", {}}, {"cpu_wait_kept", {0}}}},
        {0, 1, 55, {{"cpu_clear_lever_next", {}}, {"cpu_wait_kept", {0}}}},
        {1, 7, 1, {{"cpu_clear_lever_next", {}}, {"cpu_wait_kept", {0}}}},
        {1, 3, 0, {{"cpu_attack", {13, tactic_record::kChainInput}}}},
        {0, 2, 61, {}},
        {0, 8, 63, {}},
        {2, 4, 0, {}},
        {2, 0, 1, {{"cpu_wait_projectile", {1, 2, 1, kNone, kNone}}, {"cpu_jump", {2}}}},
        {2,
         12,
         9,
         {{"cpu_clear_lever_next", {}},
          {"cpu_wait_projectile", {2, 2, 1, kNone, kNone}},
          {"cpu_enter_projectile_state", {8}}}},
        {2,
         11,
         13,
         {{"cpu_jump_command_attack", {8, 30, 0xA, 0x700, kNone, 48, 0, kNone, kNone, kNone}}}},
        {2,
         7,
         11,
         {{"cpu_jump_command_attack", {8, 46, 0x9, kNone, kNone, 64, 0, kNone, kNone, kNone}}}},
        {0, 5, 65, {{"cpu_jump_attack_cond", {kNone, 80, 8, 0x202, 2, le(128), kNone, 0x20}}}},
        {0, 3, 68, {{"cpu_command", {8, 29, 0x8, kNone}}}},
        {1, 5, 4, {{"cpu_command", {8, 30, 0x8, 0x70}}}},
        {2,
         12,
         7,
         {{"cpu_wait_projectile", {3, 2, 1, kNone, kNone}},
          {"cpu_do_command", {8, 30, 0xA, kNone}}}},
        {2,
         3,
         3,
         {{"cpu_wait_projectile", {0, 2, 1, kNone, kNone}},
          {"cpu_jump_attack_cond", {le(88), le(48), 9, 0x200, 0, le(80), kNone, 0x200}},
          {"cpu_attack", {11, 0x20}},
          {"cpu_do_command", {8, 32, 0x9, kNone}}}},
    };
    Recorder rec;
    for (const Spot& s : spots) {
        SCOPED_TRACE(testing::Message() << kFamily[s.family] << s.character << ":" << s.number);
        const uint16_t r =
            cpu_tactic_entries[cpu_tactic_table_offset(s.character, s.family) + s.number];
        for (size_t t = 0; t < s.steps.size(); ++t) {
            const Call call = runStep(rec, r, uint8_t(t));
            EXPECT_EQ(call.name, s.steps[t].name) << "step " << t;
            EXPECT_EQ(call.args, s.steps[t].args) << "step " << t;
        }
        // The step after the last must end the tactic; for a row with no steps, such as A2:61,
        // that is step 0.
        EXPECT_EQ(runStep(rec, r, uint8_t(s.steps.size())).name, "cpu_tactic_end");
    }
}

}  // namespace
