// The players' move list: the committed docs/moves.md is what the generator writes from the
// command tables now, the commands read as the motions they are, and every character's super
// arts, special moves and air specials are in it, one line each.
#include "tools/datagen/move_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/runtime/character_names.h"
#include "game/logic/state/fighter_records.h"

namespace {

// Splits at newlines and drops them. A newline at the very end adds no empty element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(MoveList, TheCommittedFileIsWhatTheGeneratorWritesNow) {
    // Binary mode keeps the committed bytes as they are, since whole strings are compared below,
    // line ends included.
    std::ifstream in(JX_MOVE_LIST, std::ios::binary);
    ASSERT_TRUE(in.good()) << JX_MOVE_LIST << " is missing";
    const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string now = datagen::moveListText();
    if (committed == now) return;
    const std::vector<std::string> a = lines(committed), b = lines(now);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    ADD_FAILURE() << "docs/moves.md differs from the command tables from its line " << i + 1
                  << ":\n  committed: " << (i < a.size() ? a[i] : "(end)")
                  << "\n  now:       " << (i < b.size() ? b[i] : "(end)")
                  << "\nwrite it again with: build/tools/datagen/datagen --move-list docs/moves.md";
}

// A definition: the 12 header words (valid time, cancels, actions, flags, buttons), the steps,
// the end words.
std::vector<uint16_t> definition(uint16_t flags, std::vector<uint16_t> buttons,
                                 std::vector<uint16_t> steps) {
    // The flags are word 7 and the buttons words 8 to 11, so buttons must hold exactly four words
    // for the steps to begin at word 12.
    std::vector<uint16_t> d = {12, 0, 0, 16, 16, 16, 16, flags};
    d.insert(d.end(), buttons.begin(), buttons.end());
    d.insert(d.end(), steps.begin(), steps.end());
    d.push_back(kCmdEndWord);
    d.push_back(0);
    return d;
}

TEST(MoveList, CommandsReadAsTheirMotions) {
    const std::vector<uint16_t> punch = {0, 1, 2, 0x13}, kick = {4, 5, 6, 0x17};
    struct Case {
        std::vector<uint16_t> def;
        const char* text;
    };
    // Each step is four words, the last one holding the lever or button bits. Lever bits add up:
    // 0x8002 reads as down, 0x8004 as forward, 0x8006 as down-forward. The charge of 42 reads as
    // 0.7 s, which is 42 / 60. The last case has no buttons, so its text ends without a plus sign.
    const Case cases[] = {
        {definition(3, punch, {1, 0, 0, 0x8002, 1, 10, 0, 0x8006, 1, 10, 0, 0x8004}),
         "down, down-forward, forward + punch"},
        {definition(3, kick, {27, 1, 0, 0x8004, 1, 5, 0, 0x8002, 1, 10, 0, 0x8006}),
         "forward, down, down-forward + kick"},
        {definition(3, punch, {1, 0, 0, 0x8004, 1, 14, 0, 2, 1, 14, 0, 0x8008}),
         "forward, down, back + punch"},
        {definition(3, punch, {1, 0, 0, 0x8004, 1, 10, 0, 2, 1, 10, 0, 0x8008, 1, 10, 0, 0x8000, 1, 10, 0, 0x8004}),
         "forward, down, back, neutral, forward + punch"},
        {definition(3, kick, {2, 42, 42, 2, 1, 10, 0, 1}), "hold down (0.7 s), up + kick"},
        {definition(3, punch, {7, 32, 32, 0, 7, 32, 32, 0}), "two full circles of the lever + punch"},
        {definition(5, kick, {5, 98, 98, 0x100}), "one kick button five times quickly"},
        {definition(3, kick, {22, 1, 1, 0x8002, 10, 6, 0, 0, 10, 6, 0, 0x8002, 10, 6, 0, 0, 10, 6, 0, 0x8002}),
         "down, down, down + kick"},
        {definition(3, punch, {6, 0, 0, 0x10, 6, 10, 0, 0, 6, 10, 0, 0x10, 22, 16, 0, 4, 6, 10, 0, 0x100}),
         "light punch, light punch, forward, light kick, then punch"},
        {definition(0x80, {0, 0, 0, 0}, {1, 0, 0, 0x800a, 1, 10, 0, 0x8002}), "down-back, down"},
    };
    for (const Case& c : cases) EXPECT_EQ(datagen::moveCommandText(c.def.data()), c.text);
}

// The lines under a character's heading, up to the next character.
std::vector<std::string> section(const std::vector<std::string>& doc, const std::string& name) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : doc) {
        // Tests the start of the line, so a deeper heading such as "### " stays in the section.
        // Any other heading of this level switches collecting off again, and an unknown name gives
        // an empty result.
        if (line.rfind("## ", 0) == 0) in = line == "## " + name;
        else if (in) out.push_back(line);
    }
    return out;
}

TEST(MoveList, EveryCharacterListsEachNamedCommandOnce) {
    const std::vector<std::string> doc = lines(datagen::moveListText());
    for (int c = 0; c < kCmdChars; ++c) {
        SCOPED_TRACE(characterName(uint32_t(c)));
        // Hides the function lines() for the rest of the loop body, so the document has to be
        // split outside the loop.
        const std::vector<std::string> lines = section(doc, characterName(uint32_t(c)));
        // The named slots of the special and air classes, and the art slots.
        size_t specials = 0, arts = 0;
        // The class starts are shared by all characters, while the ends differ for each. A slot
        // whose move is 0 is not counted; each other slot adds 1.
        for (const int k : {3, 6})
            for (int s = cmd_class_start[k]; s < cmd_class_end[c][k]; ++s) specials += cmd_slot_move(c, s, 0) != 0;
        for (int s = cmd_class_start[1]; s < cmd_class_end[c][1]; ++s) arts += cmd_slot_move(c, s, 0) != 0;
        // Characters 0 and 14 are expected to be listed with one art more than their named slots
        // give.
        arts += c == 0 || c == 14;
        size_t entries = 0;
        for (const std::string& line : lines) {
            if (line.rfind("- **", 0) != 0) continue;
            ++entries;
            EXPECT_EQ(line.find("(step "), std::string::npos) << "a step the list cannot read: " << line;
            EXPECT_NE(line.find("**: "), std::string::npos) << line;
        }
        EXPECT_EQ(entries, specials + arts);
        // Without this, a character with no named slots and no lines would pass as 0 equal to 0.
        EXPECT_GE(specials, 1u);
    }
}

}  // namespace
