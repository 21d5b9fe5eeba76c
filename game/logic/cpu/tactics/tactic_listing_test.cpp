// The tactic listing reader: what it makes of a good listing, and the error of each kind of bad
// one, as `file:line: message`.
#include "tools/tactic_gen/tactic_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/logic/cpu/cpu_tactic_limits.h"

namespace {

using tactic_listing::Error;
using tactic_listing::File;

// The three tables of `character`, every entry `label`, ten to a line.
std::string listingTables(int character, const std::string& label) {
    std::string s;
    for (int f = 0; f < 3; ++f) {
        // A limit is the highest tactic number and numbering starts at 0, hence one entry more:
        // character 1's tables get 70, 176 and 10 entries. The reader refuses any other count, so
        // it is taken from the limits rather than written out.
        const int n = kCpuTacticLimit[character][f] + 1;
        s += std::string("table ") + "ABC"[f] + " " + std::to_string(n) + "\n";
        for (int i = 0; i < n; ++i) {
            // Each row opens with the number of its first entry, which the reader checks against
            // its own count.
            if (i % 10 == 0) s += "  " + std::to_string(i) + ":";
            s += " " + label;
            // The second condition closes a short last row: 176 entries give seventeen full rows
            // and one of six. With 70 or 10 both conditions hold at the last entry, and the single
            // test still writes one newline.
            if (i % 10 == 9 || i + 1 == n) s += "\n";
        }
    }
    return s;
}

// Gives the 1-based line of the first occurrence of `needle` by counting the newlines before it.
// If `needle` is absent, `at` is npos and the size bound ends the loop, so the result is the line
// after the last newline and not an error.
int listingLineOf(const std::string& text, const std::string& needle) {
    const size_t at = text.find(needle);
    int line = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

TEST(TacticListing, AGoodFileGivesItsRoutinesStepsAndTables) {
    const std::string text =
        "# character 1\n"
        "character 1\n"
        "\n"
        "routine A01.1   # walk in, press\n"
        "  cpu_walk(55, 2)\n"
        "  cpu_wait_until(<=104, >=0, 4, 2, 0)\n"
        "  cpu_do_command(8, 0x8016, 0xa, -1)\n"
        "routine A01.2\n"
        "routine B01.3\n"
        "  cpu_attack(13, chain_input)\n"
        "  cpu_clear_lever_next\n" +
        listingTables(1, "A01.1");
    File f;
    Error e;
    ASSERT_TRUE(tactic_listing::parse_file("t.txt", text, 1, f, e)) << e.text();
    EXPECT_EQ(f.character, 1);
    // ASSERT rather than EXPECT, because the indexing below would run past the vector if a routine
    // were missing.
    ASSERT_EQ(f.routines.size(), 3u);
    const auto& a = f.routines[0];
    EXPECT_EQ(a.label, "A01.1");
    ASSERT_EQ(a.steps.size(), 3u);
    EXPECT_STREQ(a.steps[0].primitive->name, "cpu_walk");
    ASSERT_EQ(a.steps[1].args.size(), 5u);
    // The word is 0x8068: the low 15 bits hold the distance and bit 15 marks the "at most" form,
    // which is why a `<=` value has to stay below 0x8000.
    EXPECT_EQ(a.steps[1].args[0].word, 0x8000 | 104) << "<=n sets bit 15";
    EXPECT_EQ(a.steps[1].args[1].word, 0) << ">=n is n";
    EXPECT_EQ(a.steps[2].args[1].word, 0x8016);
    EXPECT_EQ(a.steps[2].args[2].word, 0xA) << "lower-case hexadecimal";
    EXPECT_EQ(a.steps[2].args[3].word, 0xFFFF) << "-1 is the word 0xFFFF";
    // A01.2 is followed directly by the next `routine` line; it must still be kept, as an empty
    // routine, or B01.3 would not be at index 2.
    EXPECT_TRUE(f.routines[1].steps.empty()) << "a routine with no step";
    const auto& b = f.routines[2];
    ASSERT_EQ(b.steps.size(), 2u);
    // The symbol `chain_input` sets a flag on the argument in place of a number, and only on that
    // argument: the 13 before it stays plain.
    EXPECT_TRUE(b.steps[0].args[1].chain_input);
    EXPECT_FALSE(b.steps[0].args[0].chain_input);
    EXPECT_TRUE(b.steps[1].args.empty());
    EXPECT_EQ(f.tables[0].labels.size(), 70u);
    EXPECT_EQ(f.tables[1].labels.size(), 176u);
    EXPECT_EQ(f.tables[2].labels.size(), 10u);
    tactic_listing::Listing l;
    ASSERT_FALSE(tactic_listing::resolve({f}, l, e)) << "the other characters' tables are missing";
    EXPECT_EQ(e.text(), "tactics_00.txt:0: no table A of character 0");
}

struct BadListing {
    const char* name;
    std::string text;
    std::string want;  // after "t.txt:"
};

TEST(TacticListing, ABadFileIsRefusedAtItsLine) {
    const std::string head = "character 1\nroutine A01.1\n";
    const std::string tables = listingTables(1, "A01.1");
    const BadListing cases[] = {
        {"unknown primitive", head + "  cpu_fly(3)\n" + tables, "3: unknown primitive 'cpu_fly'"},
        {"unknown bare primitive", head + "  cpu_walk(1, 2)\n  cpu_rest\n",
         "4: unknown primitive 'cpu_rest'"},
        {"too few arguments", head + "  cpu_walk(55)\n", "3: cpu_walk takes 2 arguments, not 1"},
        {"too many arguments", head + "  cpu_clear_lever_next(1)\n",
         "3: cpu_clear_lever_next takes 0 arguments, not 1"},
        {"arguments missing", head + "  cpu_wait\n", "3: cpu_wait takes 1 arguments, not 0"},
        {"not a number", head + "  cpu_walk(5x5, 2)\n", "3: bad number '5x5'"},
        {"above 16 bits", head + "  cpu_wait(70000)\n", "3: bad number '70000'"},
        {"below -32768", head + "  cpu_wait(-32769)\n", "3: bad number '-32769'"},
        {"long hexadecimal", head + "  cpu_output_word(0x12345)\n", "3: bad number '0x12345'"},
        {"bad hexadecimal", head + "  cpu_output_word(0x1G)\n", "3: bad number '0x1G'"},
        {"condition above 15 bits", head + "  cpu_walk(<=40000, 2)\n", "3: bad number '<=40000'"},
        {"empty argument", head + "  cpu_walk(1, )\n", "3: bad number ''"},
        {"unknown symbol", head + "  cpu_attack(13, chain)\n", "3: bad number 'chain'"},
        {"no character line", "routine A01.1\n  cpu_wait(1)\n", "1: missing 'character' line"},
        {"empty file", "# nothing\n", "1: missing 'character' line"},
        {"another character", "character 2\n", "1: character 2 in the file of character 1"},
        {"step outside a routine", "character 1\n  cpu_wait(3)\n", "2: step outside a routine"},
        {"a form feed is blank", "\f\ncharacter 1\n\v\n  cpu_wait(3)\n",
         "4: step outside a routine"},
        {"table one short", "character 1\n\ntable A 69\n",
         "3: table A has 69 entries, the family limit + 1 is 70"},
        {"table one long", "character 1\ntable C 11\n",
         "2: table C has 11 entries, the family limit + 1 is 10"},
        {"table not filled", "character 1\ntable C 10\n  0: A19.0 A19.0\nroutine A01.1\n",
         "2: table C lists 2 of its 10 entries"},
        {"table overfilled",
         "character 1\ntable C 10\n  0: A19.0 A19.0 A19.0 A19.0 A19.0 A19.0\n"
         "  6: A19.0 A19.0 A19.0 A19.0 A19.0\n",
         "4: table C has more than 10 entries"},
        {"entry number off", "character 1\ntable C 10\n  0: A19.0 A19.0\n  3: A19.0\n",
         "4: entry number 3, expected 2"},
        {"table twice", "character 1\n" + tables + listingTables(1, "A01.1"),
         std::to_string(listingLineOf(tables, "table C") + 3) + ": table A defined twice"},
        {"a table missing", "character 1\nroutine A01.1\n  cpu_wait(1)\n", "3: no table A"},
        {"bad routine label", "character 1\nroutine A1.1\n", "2: bad routine label"},
        {"bad table label", "character 1\ntable C 10\n  0: C00.0 D01.1\n", "3: bad label 'D01.1'"},
    };
    for (const BadListing& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh objects for each case, so no result or message of an earlier case can satisfy the
        // checks.
        File f;
        Error e;
        EXPECT_FALSE(tactic_listing::parse_file("t.txt", c.text, 1, f, e));
        EXPECT_EQ(e.text(), "t.txt:" + c.want);
    }
}

TEST(TacticListing, LabelsAreDefinedOnceAndNameRoutines) {
    const std::string one =
        "character 0\nroutine A00.1\n  cpu_wait(1)\nroutine B00.2\n" + listingTables(0, "A00.1");
    File f0;
    Error e;
    ASSERT_TRUE(tactic_listing::parse_file("a.txt", one, 0, f0, e)) << e.text();
    // The same label in a second file: refused where it is defined again.
    const std::string two =
        "character 1\n\nroutine A00.1\n  cpu_wait(2)\n" + listingTables(1, "A00.1");
    File f1;
    // Parsing accepts the repeated label because it sees one file at a time; only resolving
    // compares files.
    ASSERT_TRUE(tactic_listing::parse_file("b.txt", two, 1, f1, e)) << e.text();
    tactic_listing::Listing l;
    EXPECT_FALSE(tactic_listing::resolve({f0, f1}, l, e));
    EXPECT_EQ(e.text(), "b.txt:3: label 'A00.1' defined twice (first at a.txt:2)");
    // A table entry naming no routine: refused at the table line that lists it.
    std::string tables = listingTables(0, "A00.1");
    // The inner search skips table A, so `at` is the first label of table B.
    const size_t at = tables.find("A00.1", tables.find("table B"));
    // A label and its space take 6 characters, so 18 skips three entries. Both labels have 5
    // characters, which leaves the rest of the table unmoved.
    tables.replace(at + 18, 5, "B00.9");  // the fourth entry
    const std::string bad = "character 0\nroutine A00.1\n" + tables;
    // `f0` still holds the result for a.txt, so this parse has to replace it, not add to it.
    ASSERT_TRUE(tactic_listing::parse_file("c.txt", bad, 0, f0, e)) << e.text();
    EXPECT_FALSE(tactic_listing::resolve({f0}, l, e));
    EXPECT_EQ(e.text(), "c.txt:" + std::to_string(listingLineOf(bad, "B00.9")) +
                            ": label 'B00.9' names no routine");
    // Labels: family letter, two digits, a dot, a number.
    for (const char* ok : {"A19.0", "B11.254", "C00.10"})
        EXPECT_TRUE(tactic_listing::valid_label(ok)) << ok;
    // In order: no number part, a small family letter, one digit before the dot, nothing after it,
    // a leading zero, an unknown family, a non-digit, and four digits where three are the most
    // accepted above.
    for (const char* no : {"A19", "a19.0", "A1.0", "A19.", "A19.01", "E19.0", "A19.x", "A19.1234"})
        EXPECT_FALSE(tactic_listing::valid_label(no)) << no;
}

TEST(TacticListing, EveryPrimitiveIsKnownWithItsArgumentCount) {
    // A sample of the primitive table against the primitives' declarations.
    const struct {
        const char* name;
        size_t args;
    } cases[] = {
        {"cpu_clear_lever_next", 0},
        {"cpu_wait_kept", 1},
        {"cpu_walk", 2},
        {"cpu_switch_random", 6},
        {"cpu_super_art_by_gauge", 4},
        {"cpu_wait_projectile", 5},
        {"cpu_jump_attack_cond", 8},
        {"cpu_jump_command_cond_b", 12},
        {"cpu_jump_command_attack", 10},
        {"cpu_command_mash", 4},
        {"cpu_restart_family_a", 0},
        {"cpu_attack_dir_hold", 4},
    };
    for (const auto& c : cases) {
        const tactic_listing::Primitive* p = tactic_listing::find_primitive(c.name);
        // Stops the test on a null result, which the next line would dereference.
        ASSERT_NE(p, nullptr) << c.name;
        // `args` holds one character for each argument, so its length is the count: 2 for
        // `cpu_walk`, and an empty string for a primitive without arguments.
        EXPECT_EQ(std::string(p->args).size(), c.args) << c.name;
    }
    EXPECT_EQ(tactic_listing::find_primitive("cpu_press_delay"), nullptr) << "not a step primitive";
}

}  // namespace
