// The checks of the tactic listing: the argument scan finds each kind of argument outside its
// primitive's domain (and nothing in a good step), and the reachability walk follows the choice
// tables, switches, chains, super arts and waits before the state-4 tactic, with the replacement
// of a number above the limit, over a small listing made here.
#include "tools/tactic_gen/tactic_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tactic_listing::Arg;
using tactic_listing::Listing;
using tactic_listing::Routine;
using tactic_listing::Step;
using tactic_scan::CommandLists;

Step scanStep(const char* name, std::vector<int> args) {
    Step s;
    s.primitive = tactic_listing::find_primitive(name);
    EXPECT_NE(s.primitive, nullptr) << name;
    for (int a : args) {
        Arg arg;
        arg.word = uint16_t(a);
        s.args.push_back(arg);
    }
    return s;
}

// A listing whose every entry is one pause routine; `put` gives an entry a routine of its own.
struct ScanListing {
    Listing l;
    ScanListing() {
        l.routines.push_back(Routine{"A19.0", {scanStep("cpu_wait", {30})}, "x", 1});
        for (int c = 0; c < 20; ++c)
            for (int f = 0; f < 3; ++f) {
                const int n = tactic_scan::family_limit(c, f) + 1;
                l.entries[c][f].assign(size_t(n), 0);
                l.entry_labels[c][f].assign(size_t(n), "A19.0");
            }
    }
    void put(int c, int f, int n, const std::string& label, std::vector<Step> steps) {
        l.routines.push_back(Routine{label, std::move(steps), "x", 1});
        l.entries[c][f][size_t(n)] = int(l.routines.size()) - 1;
        l.entry_labels[c][f][size_t(n)] = label;
    }
};

// Command lists with every slot 0-47 holding a command with a button, 48-55 empty; slot 0 a
// command without a button; slot 40 empty in the alternate list.
std::unique_ptr<CommandLists> scanCommands() {
    auto lists = std::make_unique<CommandLists>();
    for (int c = 0; c < 20; ++c)
        for (int alt = 0; alt < 2; ++alt)
            for (int s = 0; s < 48; ++s)
                lists->slot[c][alt][s] = {true, uint16_t(s == 0 ? 0x80 : 3), 1};
    for (int c = 0; c < 20; ++c) lists->slot[c][1][40] = {};
    return lists;
}

TEST(TacticScan, EachArgumentOutsideItsDomainIsFound) {
    struct Case {
        int character;
        const char* name;
        std::vector<int> args;
        const char* problem;  // "" for a step within every domain
    };
    const Case cases[] = {
        // Commands: the list has 56 entries; empty slots; the alternate list.
        {15, "cpu_command_mash", {8, 77, 0x400, 120}, "command 77 beyond the 56-entry list"},
        {3, "cpu_do_command", {8, 50, 0xA, -1}, "command 50: an empty slot of the list"},
        {3, "cpu_do_command", {8, 40, 0xA, -1}, "command 40: an empty slot of the alternate list"},
        {3,
         "cpu_do_command",
         {8, 0x3 | 0x300, 0xA, -1},
         "command 0x303: mash mode 3 is none of 0, 1, 2, 4"},
        {3, "cpu_switch_unless_charged", {52, 2, 5}, "command 52: an empty slot of the list"},
        // Button kinds 8-11; higher bits are reported and the kind is the low four bits.
        {4,
         "cpu_command",
         {13, 32, 0x609, -1},
         "button kind 0x609: bits 0x600 beyond the kind, ignored (kind 9)"},
        {4, "cpu_command", {8, 5, 0x7, -1}, "button kind 7 is none of 8-11"},
        {4, "cpu_command", {8, 5, 0x400B, -1}, ""},
        // A command without a button step never reads its kind.
        {2, "cpu_command", {8, 0, -1, -1}, ""},
        // Levers and directions.
        {7,
         "cpu_attack_dir",
         {8, 30, 0xA},
         "direction 30 is neither toward (0) nor away (1): no lever"},
        {7, "cpu_hold_while_attacked", {0x2, -1}, ""},
        {16, "cpu_jump_attack", {12, 15, 0, 64}, "jump direction 64 is none of 0-2: away"},
        {16, "cpu_press_hp_hk", {4}, "lever 4 is none of 0-3, -1"},
        {16, "cpu_back_off", {80, 5}, "back-off kind 5 is none of 0-3 (the step does nothing)"},
        {0, "cpu_attack", {8, 0x1010}, "argument 2 0x1010: bits 0x1000 are no lever or button"},
        {0,
         "cpu_jump_attack_cond",
         {0x8060, 0x8030, 8, 0x8400, 0, -1, -1, 0x4000 | 60},
         "air answer command 60 beyond the 56-entry list"},
        {0, "cpu_attack", {15, 0x10}, "follow-up mode 15 is none of 0-14 (runs as 8)"},
        // Tactic references within the running character's limit (family B of character 14: 252).
        {14,
         "cpu_wait_until",
         {0x8050, 0x8050, 6, 6, -1},
         "tactic -1 above the family-B limit 252: runs B14:1"},
        {14, "cpu_switch_tactic", {6, 252}, ""},
        {1,
         "cpu_switch_by_distance",
         {8, 1, 2, 9, 10},
         "tactic 10 above the family-C limit 9: runs C1:0"},
        {1, "cpu_switch_random", {2, 1, 255, 3, 4, 5}, ""},
        {1, "cpu_switch_random", {2, 1, 2, 3, 4, 6}, "random row 6 is none of 0-5"},
        {1, "cpu_switch_tactic", {7, 3}, "state 7 runs no tactic"},
        {1, "cpu_switch_tactic", {4, 4}, "tactic 4 above the family-4 limit 3: runs 4-1:2"},
        {1, "cpu_wait_until", {-1, -1, 9, 2, 1}, "check 9 is none of 0-8"},
        {1, "cpu_switch_by_check", {10, 2, 1}, "check 10 is none of 0-9"},
        {1, "cpu_wait_projectile", {4, 1, 2, 1, -1}, "reach row 4 is none of 0-3"},
        // Super arts: character 9's art 1 by the gauge random (100-103, limit 100), character 2's
        // restart tactic.
        {9, "cpu_super_art_by_gauge", {53, 0, 58, 0}, "art-1 tactic 100-103 by the gauge random"},
        {9, "cpu_super_art_by_gauge", {53, 0, 58, 50}, ""},
        {2,
         "cpu_super_art_by_gauge",
         {53, 54, 55, 127},
         "restart tactic 127 above the family-A limit 74: runs A2:0"},
        {2, "cpu_super_art_by_gauge", {53, 54, 75, 20}, ""},
        {1,
         "cpu_super_art_by_gauge",
         {53, 70, -1, 0x59},
         "tactic 70 above the family-A limit 69: runs A1:0"},
    };
    const auto commands = scanCommands();
    for (const Case& k : cases) {
        ScanListing s;
        s.put(k.character, 1, 5, "B00.5", {scanStep("cpu_wait", {10}), scanStep(k.name, k.args)});
        const auto findings = tactic_scan::scan(s.l, *commands, nullptr);
        const std::string what =
            std::string(k.name) + " of character " + std::to_string(k.character);
        if (!*k.problem) {
            EXPECT_TRUE(findings.empty())
                << what << ": " << (findings.empty() ? "" : findings[0].text());
            continue;
        }
        ASSERT_EQ(findings.size(), 1u) << what;
        const tactic_scan::Finding& f = findings[0];
        EXPECT_NE(f.problem.find(k.problem), std::string::npos) << what << ": " << f.problem;
        EXPECT_EQ(f.character, k.character);
        EXPECT_EQ(f.label, "B00.5");
        EXPECT_EQ(f.step, 1);
        EXPECT_EQ(f.positions, std::vector<std::string>{"B" + std::to_string(k.character) + ":5"});
    }
}

TEST(TacticScan, ASharedRoutineIsScannedPerCharacterWithItsOwnListsAndLimits) {
    auto commands = scanCommands();
    commands->slot[6][0][30] = {};  // character 6 lacks command 30
    ScanListing s;
    // B5:60 and B6:60 name the same routine; A6:2 too. Command 30, switch to family-B 150
    // (character 5's limit 101, character 6's 146).
    s.put(5, 1, 60, "B05.60",
          {scanStep("cpu_do_command", {8, 30, 0xA, -1}), scanStep("cpu_switch_tactic", {6, 120})});
    s.l.entries[6][1][60] = s.l.entries[6][0][2] = s.l.entries[5][1][60];
    const auto findings = tactic_scan::scan(s.l, *commands, nullptr);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].character, 5);
    EXPECT_EQ(findings[0].step, 1);
    EXPECT_NE(findings[0].problem.find("tactic 120 above the family-B limit 101: runs B5:1"),
              std::string::npos);
    EXPECT_EQ(findings[1].character, 6);
    EXPECT_EQ(findings[1].step, 0);
    EXPECT_NE(findings[1].problem.find("command 30: an empty slot of the list"), std::string::npos);
    EXPECT_EQ(findings[1].positions, (std::vector<std::string>{"A6:2", "B6:60"}));
}

TEST(TacticScan, TheReportListsEveryFindingAndItsKeysMatchThemWithoutThePositions) {
    const auto commands = scanCommands();
    ScanListing s;
    s.put(3, 0, 1, "A03.1",
          {scanStep("cpu_do_command", {8, 50, 0xA, -1}), scanStep("cpu_jump", {3})});
    const auto findings = tactic_scan::scan(s.l, *commands, nullptr);
    ASSERT_EQ(findings.size(), 2u);
    const std::string report = tactic_scan::scan_report(findings);
    EXPECT_NE(report.find("findings 2 (0 in reachable entries)"), std::string::npos);
    const std::vector<std::string> keys = tactic_scan::report_keys(report);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], findings[0].key());
    EXPECT_EQ(keys[0],
              "c03 A03.1 step 0: cpu_do_command(0x8, 0x32, 0xA, -1): command 50: an empty slot of "
              "the list");
    EXPECT_EQ(keys[1], "c03 A03.1 step 1: cpu_jump(3): jump direction 3 is none of 0-2: away");
    EXPECT_NE(report.find(findings[1].key() + " [A3:1] unreachable"), std::string::npos);
}

// Choice tables that start nothing but each character's family-A tactic 0, no reaction and no
// family-C answer; the restart table all 56.
std::unique_ptr<tactic_scan::ChoiceTables> scanTables() {
    auto t = std::make_unique<tactic_scan::ChoiceTables>();
    std::memset(t.get(), 0, sizeof *t);
    std::memset(t->reaction_near, 255, sizeof t->reaction_near);
    std::memset(t->reaction_far, 255, sizeof t->reaction_far);
    std::memset(t->restart_a, 56, sizeof t->restart_a);
    return t;
}

TEST(TacticReach, SwitchesChainsAndStateFourWaitsAreFollowedFromTheChoice) {
    auto tables = scanTables();
    // Character 3: mode-0 follow-ups wait for state-4 class 2, which gives tactic d by class d.
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 32; ++col) tables->tactic4_class[3][0][r][col] = 2;
    for (int d = 0; d < 4; ++d) tables->tactic4_no[3][2][d] = uint8_t(d);
    ScanListing s;
    s.put(3, 0, 0, "A03.0", {scanStep("cpu_switch_random", {6, 5, 7, 255, 9, 0})});
    s.put(3, 1, 5, "B03.5", {scanStep("cpu_attack", {0, 0x10})});
    s.put(3, 1, 7, "B03.7", {scanStep("cpu_attack", {13, 0x20})});
    s.put(3, 1, 9, "B03.9", {scanStep("cpu_switch_tactic", {8, 40})});  // above C limit 10
    s.put(3, 1, 21, "B03.21", {scanStep("cpu_switch_tactic", {6, 20})});
    s.put(3, 0, 1, "A03.1", {scanStep("cpu_restart_family_a", {})});  // named by nothing
    const auto reach = tactic_scan::walk(s.l, *tables);
    struct Want {
        int family, tactic;
        bool reachable;
    };
    const Want wants[] = {
        {0, 0, true},   {1, 5, true},   {1, 7, true},   {1, 9, true},
        {1, 0, true},                                                  // chain of mode 13
        {2, 0, true},                                                  // 40: replacement 0
        {3, 0, true},   {3, 1, true},   {3, 2, true},   {3, 3, true},  // state-4 by class 2
        {1, 1, false},  {1, 20, false}, {1, 21, false}, {0, 1, false},
        {0, 56, false}, {2, 9, true},  // the counter tactic
        {2, 1, false},
    };
    for (const Want& w : wants)
        EXPECT_EQ(reach->reachable(3, w.family, w.tactic), w.reachable)
            << tactic_scan::position(3, w.family, w.tactic);
    const std::vector<std::string> path = reach->path(tactic_scan::entry_slot(3, 1, 0));
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0], "choice d0 row 0 column 0 -> A3:0");
    EXPECT_EQ(path[1], "A3:0 step 0 cpu_switch_random -> B3:7");
    EXPECT_EQ(path[2], "B3:7 step 0 chain (mode 13) -> B3:0");
    const std::vector<std::string> toC = reach->path(tactic_scan::entry_slot(3, 2, 0));
    ASSERT_EQ(toC.size(), 3u);
    EXPECT_EQ(toC[2], "B3:9 step 0 cpu_switch_tactic (40 above the limit) -> C3:0");
    // Why the rest is unreachable.
    const std::string report = tactic_scan::reach_report(s.l, *reach);
    EXPECT_NE(report.find("unreachable B3:20 A19.0: named only by unreachable B3:21\n"),
              std::string::npos);
    EXPECT_NE(
        report.find(
            "unreachable A3:1 A03.1: no choice, reaction or family-C cell and no step names it\n"),
        std::string::npos);
    EXPECT_NE(report.find("unreachable A3:56 A19.0: named only by unreachable A3:1\n"),
              std::string::npos);
    const std::vector<std::string> keys = tactic_scan::reach_report_keys(report);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "unreachable B3:20 A19.0"), keys.end());
}

TEST(TacticReach, ReactionAndFamilyCCellsAndSuperArtBranchesStartTheirTactics) {
    auto tables = scanTables();
    tables->reaction_far[4][15][3][15] = 30;      // class 3 holds codes 0-15
    tables->reaction_near[1][4][31][0][0] = 150;  // above character 4's B limit 141: tactic 1
    tables->family_c[4][2][7][15] = 6;
    tables->family_c[4][3][0][0] = 10;  // draws the kind-0 row again, which holds 10 too
    tables->family_c[4][0][5][5] = 10;
    tables->family_c[5][1][0][0] = 10;  // character 5's kind-0 row has no 10: C5:10 never runs
    ScanListing s;
    // Character 2's art 2 becomes tactic 55 and its restart tactic the last argument; character
    // 9's art 1 with 0 is 100-103, above its limit 100 its tactic 0.
    s.put(2, 0, 0, "A02.0", {scanStep("cpu_super_art_by_gauge", {5, 6, 7, 30})});
    s.put(9, 0, 0, "A09.0", {scanStep("cpu_super_art_by_gauge", {-1, 8, -1, 0})});
    const auto reach = tactic_scan::walk(s.l, *tables);
    EXPECT_TRUE(reach->reachable(4, 1, 30));
    EXPECT_TRUE(reach->reachable(4, 1, 1));
    EXPECT_TRUE(reach->reachable(4, 2, 6));
    EXPECT_TRUE(reach->reachable(4, 2, 10));
    EXPECT_FALSE(reach->reachable(5, 2, 10));
    EXPECT_FALSE(reach->reachable(4, 2, 5));
    for (int t : {5, 6, 55, 30}) EXPECT_TRUE(reach->reachable(2, 0, t)) << t;
    EXPECT_FALSE(reach->reachable(2, 0, 7));
    EXPECT_TRUE(reach->reachable(9, 0, 100));
    EXPECT_FALSE(reach->reachable(9, 0, 8));
    const std::vector<std::string> path = reach->path(tactic_scan::entry_slot(4, 1, 1));
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0], "reaction d1 code 31 row 0 column 0 (150 above the limit) -> B4:1");
}

// The walk takes from the reaction tables only the codes the checks can raise at a distance class
// and the columns the pick reads there; codes 11 and 30 at the far classes of the character; from
// the family-C table only the kinds an opponent's effect can have; and the reactions a condition
// wait picks itself.
TEST(TacticReach, OnlyRaisableReactionCodesAndFamilyCKindsStartTactics) {
    auto tables = scanTables();
    tables->reaction_near[0][4][29][2][3] = 20;  // raised at class 0, all columns
    tables->reaction_near[1][4][29][0][0] = 21;  // code 29 is not raised at class 1
    tables->reaction_near[0][4][28][0][7] = 22;  // code 28 from columns 0-7 only
    tables->reaction_near[0][4][28][0][8] = 23;
    tables->reaction_near[2][1][11][0][0] = 24;  // character 1's far class 2 never occurs
    tables->reaction_far[1][11][0][0] = 25;
    tables->reaction_near[2][4][11][0][0] = 26;
    tables->reaction_near[1][6][26][3][15] = 27;  // the condition wait's code 26
    tables->reaction_far[6][1][0][0] = 28;        // code 1 at class 3: raised only below
    tables->family_c[4][1][0][0] = 6;             // kind 1: an effect of kind 1 comes
    tables->family_c[4][3][0][0] = 7;             // kind 3: none comes
    tables->family_c[5][3][2][2] = 10;            // no kind-0 row drawn again from kind 3
    tables->family_c[5][0][1][1] = 8;
    tactic_scan::Raisable raise;
    raise.columns[0][29] = 0xffff;
    raise.columns[0][28] = 0x00ff;
    raise.columns[1][11] = 0xffff;  // raised at class 1, picked at the far class
    raise.columns[1][1] = 0xffff;
    for (uint8_t& f : raise.far_classes) f = 0xf;
    raise.far_classes[1] = 0xb;
    raise.family_c_kind[1] = true;
    ScanListing s;
    s.put(6, 0, 0, "A06.0", {scanStep("cpu_wait_until", {-1, -1, 7, 6, 3})});
    s.put(7, 0, 0, "A07.0", {scanStep("cpu_wait_until", {-1, -1, 6, 6, 3})});
    tables->reaction_near[1][7][26][0][0] = 29;  // check 6 raises nothing
    const auto reach = tactic_scan::walk(s.l, *tables, raise);
    struct Want {
        int character, family, tactic;
        bool reachable;
    };
    const Want wants[] = {
        {4, 1, 20, true},  {4, 1, 21, false}, {4, 1, 22, true},  {4, 1, 23, false},
        {1, 1, 24, false}, {1, 1, 25, true},  {4, 1, 26, true},  {6, 1, 27, true},
        {6, 1, 28, false}, {4, 2, 6, true},   {4, 2, 7, false},  {5, 2, 8, false},
        {7, 1, 29, false}, {4, 2, 9, true},
    };
    for (const Want& w : wants)
        EXPECT_EQ(reach->reachable(w.character, w.family, w.tactic), w.reachable)
            << tactic_scan::position(w.character, w.family, w.tactic);
    const std::vector<std::string> path = reach->path(tactic_scan::entry_slot(6, 1, 27));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[1], "A6:0 step 0 cpu_wait_until reaction d1 code 26 -> B6:27");
    // No effect kind at all: not even the close counter tactic.
    raise.family_c_kind[1] = false;
    EXPECT_FALSE(tactic_scan::walk(s.l, *tables, raise)->reachable(4, 2, 9));
}

// A coverage report holds against the walk when it was made against it, gives every entry that
// never ran its reason and lists nothing run that the walk finds unreachable.
TEST(TacticCoverage, ReportIsCheckedAgainstTheWalk) {
    auto tables = scanTables();
    ScanListing s;
    const auto reach = tactic_scan::walk(s.l, *tables);
    const std::string digest = tactic_scan::walk_digest_line(*reach);
    struct Case {
        const char* name;
        std::string report;
        std::vector<std::string> problems;
    };
    const std::string never = "never run B3:5 B03.5: reaction d0 code 1 row 0 column 0 -> B3:5;";
    const Case cases[] = {
        {"good", digest + "\n" + never + " reason: code 1 is rare\n", {}},
        {"no reason", digest + "\n" + never + "\n", {"no reason given: " + never}},
        {"empty reason", digest + "\n" + never + " reason: \n",
         {"no reason given: " + never + " reason: "}},
        {"stray", digest + "\nran though unreachable B3:6 A19.0\n",
         {"the walk misses a way: ran though unreachable B3:6 A19.0"}},
        {"stale", "walk digest 0x1\n",
         {"made against another walk (digest 0x1, the walk's " +
          digest.substr(std::strlen(tactic_scan::kCoverageDigest)) +
          "): regenerate the coverage report"}},
        {"no digest", "", {"no walk digest: regenerate the coverage report"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tactic_scan::coverage_problems(c.report, *reach), c.problems) << c.name;
    // Another walk gives another digest.
    tables->reaction_near[0][4][0][0][0] = 20;
    EXPECT_NE(tactic_scan::walk_digest_line(*tactic_scan::walk(s.l, *tables)), digest);
    const auto reasons = tactic_scan::coverage_reasons("# why\nB3:5: code 1 is rare\nbad line\n");
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].first, "B3:5");
    EXPECT_EQ(reasons[0].second, "code 1 is rare");
}

}  // namespace
