/*
 * Tests sApp in three groups: command line and locale functions, settings items read from a
 * scratch config.ini, and headless runs with a window thread and a game thread. The item tests
 * bind items to the fields of an Owner and check those fields after reading, setting or
 * publishing. The run tests put a function into a Script; sAppTestMain calls it each frame on the
 * game thread, while the test's own thread pumps messages and serves its requests. The registry
 * path, script pointer, render link and host options are shared by the whole process, so the
 * fixtures set them before each test and put them back afterwards.
 */
#include "engine/framework/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/jx_registry.h"
#include "engine/core/property_list.h"
#include "engine/framework/processor_info.h"
#include "os/system/command_line.h"
#include "os/time/clock.h"
#include "os/window/window.h"

namespace {

// A scratch directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp() writes the final name over the X characters, so the pattern must be a writable
        // array. When it fails, mPath stays empty and the destructor removes nothing.
        char pattern[] = "/tmp/jx_app_XXXXXX";
        if (::mkdtemp(pattern)) mPath = pattern;
    }
    ~TempDir() {
        if (!mPath.empty()) {
            std::string command = "rm -rf '" + mPath + "'";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cleanup failed\n");
        }
    }
    const std::string& path() const { return mPath; }
    std::string file(const char* name) const { return mPath + "/" + name; }
    // Replaces the file if it exists. The assertion leaves only this function, so the calling test
    // goes on after a failure.
    void write(const char* name, const std::string& content) const {
        std::FILE* f = std::fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

private:
    std::string mPath;
};

// Copies the argument vector into strings, so that it can be compared by value and does not depend
// on memory that freeArguments() releases.
std::vector<std::string> arguments() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < sApp::getArgc(); ++i) out.emplace_back(sApp::getArgv()[i]);
    return out;
}

// --------------------------------------------------------------------------------------------
// Command line

struct ParseCase {
    const char* text;
    std::vector<std::string> expected;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {
protected:
    // The arguments are static state of sApp; freeing them here also covers a test that stopped at
    // an assertion.
    void TearDown() override { sApp::freeArguments(); }
};

TEST_P(CommandLineParse, SplitsIntoArguments) {
    sApp::parseCommandLineText(GetParam().text);
    EXPECT_EQ(arguments(), GetParam().expected);
    // Even an empty command line must give a vector, and its entry at index argc is null: argv[1]
    // for "arena", argv[0] for "".
    ASSERT_NE(sApp::getArgv(), nullptr);
    EXPECT_EQ(sApp::getArgv()[sApp::getArgc()], nullptr);
}

// Empty quotes make an empty argument, while an empty text makes none. A lone quote at the end has
// no partner and is kept as a character.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineParse,
    ::testing::Values(ParseCase{"arena", {"arena"}},
                      ParseCase{" \t arena  a\tb ", {"arena", "a", "b"}},
                      // A quoted argument keeps its blank and loses its quotes.
                      ParseCase{"arena \"two words\" x", {"arena", "two words", "x"}},
                      // Quotes inside a token stay part of it and still protect blanks.
                      ParseCase{"arena a\"b c\"d e", {"arena", "a\"b c\"d", "e"}},
                      ParseCase{"\"/opt/my game/arena\" \"\"", {"/opt/my game/arena", ""}},
                      ParseCase{"arena \"", {"arena", "\""}},
                      // A double-byte character's trail byte is never a blank or a quote.
                      ParseCase{"arena a\x81 b c", {"arena", "a\x81 b", "c"}},
                      ParseCase{"arena \x81\"x y", {"arena", "\x81\"x", "y"}},
                      ParseCase{"arena \x81", {"arena", "\x81"}}, ParseCase{"", {}}));

TEST(CommandLineFile, AtSignReadsTheFirstLineOfAFile) {
    TempDir dir;
    dir.write("args.txt", "prog one \"two three\"\r\nnot this line\n");
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the escape \x0a. The byte 0x81 takes the following 0x0a as its trail byte, so the first
    // line only ends at the later \n.
    dir.write("sjis.txt", std::string("prog a\x81\x0a"
                                      "b\nc"));
    struct Case {
        // The texts contain the scratch path, which is known only at run time, hence a string and
        // not a literal.
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"@" + dir.file("args.txt") + " -multidisplay",
         {"prog", "one", "two three", "-multidisplay"}},
        {"  @\"" + dir.file("args.txt") + "\" last", {"prog", "one", "two three", "last"}},
        {"@" + dir.file("args.txt"), {"prog", "one", "two three"}},
        // A line feed as a trail byte does not end the line.
        {"@" + dir.file("sjis.txt"),
         {"prog",
          "a\x81\x0a"
          "b"}},
        // A file that cannot be read contributes nothing.
        {"@" + dir.file("missing.txt") + " rest", {"rest"}},
    };
    // Each parse replaces the arguments of the one before, so they are freed only once, after the
    // loop. What follows the file name on the command line comes after the file's own arguments.
    for (const Case& c : cases) {
        sApp::parseCommandLineText(c.text.c_str());
        EXPECT_EQ(arguments(), c.expected) << c.text;
    }
    sApp::freeArguments();
}

TEST(CommandLineSwitch, MultiDisplayAnywhereInAnArgumentAnyCase) {
    struct Case {
        const char* text;
        bool multi;
    };
    // The word needs a '/' or '-' directly before it, but may stand anywhere in an argument, even
    // after a blank inside quotes.
    const Case cases[] = {
        {"arena /multidisplay", true},   {"arena -MultiDisplay", true},
        {"arena x/MULTIDISPLAYy", true}, {"arena multidisplay", false},
        {"arena --frames 3", false},     {"arena \"a -multidisplay\"", true},
    };
    for (const Case& c : cases) {
        // findMultiDisplaySwitch() takes no text; it looks at the arguments left by this parse.
        sApp::parseCommandLineText(c.text);
        EXPECT_EQ(sApp::findMultiDisplaySwitch(), c.multi) << c.text;
    }
    sApp::freeArguments();
}

TEST(AppLanguage, LocalesMapToLanguageIndexes) {
    struct Case {
        const char* locale;
        int32_t index;
    };
    // The region matters only for Chinese in these cases: zh_TW gives 7, zh_CN and plain zh give
    // 8. An empty locale gives 20, the same as tr_TR.
    const Case cases[] = {
        {"ja_JP", 0},  {"en", 1},    {"en_GB", 1},  {"fr_FR", 2}, {"es", 3},     {"de_AT", 4},
        {"it", 5},     {"ko_KR", 6}, {"zh_TW", 7},  {"zh_CN", 8}, {"zh", 8},     {"pt_BR", 9},
        {"ru", 10},    {"pl", 11},   {"nl_BE", 12}, {"fi", 13},   {"sv", 14},    {"da", 15},
        {"nb_NO", 16}, {"cs", 17},   {"hu", 18},    {"sk", 19},   {"tr_TR", 20}, {"", 20},
    };
    for (const Case& c : cases) EXPECT_EQ(sApp::languageFromLocale(c.locale), c.index) << c.locale;
}

// --------------------------------------------------------------------------------------------
// Settings items

// Values the items edit, and the functions they call.
struct Owner {
    // The starting values lie inside the ranges used by registerAll(), so a refused write shows as
    // an unchanged 1, 0, 5, 1.0 or false.
    int32_t choice = 1;
    int32_t flags = 0;
    int32_t count = 5;
    float speed = 1.0f;
    bool on = false;
    // One bit per choice value: bit 2 set means that HIGH may be chosen.
    uint32_t available = 0xffffffffu;
    bool enabled = true;
};

// The entry with the null name ends the table; getChoiceCount() runs until it finds one.
const sApp::Choice kQuality[] = {{"LOW", 0}, {"MEDIUM", 1}, {"HIGH", 2}, {nullptr, 0}};
const sApp::Choice kFlags[] = {{"A", 1}, {"B", 2}, {"C", 4}, {nullptr, 0}};

// Receives the owner given to variable(), which is the Owner and not the item. The same holds for
// enabledOf().
uint32_t availableOf(void* owner) {
    return static_cast<Owner*>(owner)->available;
}
bool enabledOf(void* owner) {
    return static_cast<Owner*>(owner)->enabled;
}

// Binds a property to one field of the owner. It keeps a pointer to the field, so the owner must
// live as long as the item is used.
JxProperty variable(Owner* owner, const char* name, uint16_t type, void* data) {
    JxProperty p{};
    p.initVariable(owner, type, name, data, 0, 0);
    return p;
}

class AppItems : public ::testing::Test {
protected:
    void SetUp() override {
        os::setCommandLineText("app_test");
        // The registry is shared by the whole process, so its path is saved here and restored in
        // TearDown().
        mSavedPath = getRegistry().getPath();
        // A failure here skips the test body, but TearDown() still runs; resetting an empty mApp
        // does no harm.
        ASSERT_TRUE(getRegistry().setPath(mDir.file("config.ini").c_str()));
        mApp = std::make_unique<sApp>();
    }
    void TearDown() override {
        // The application goes first, while the registry still points at the scratch file, so a
        // write made during its destruction could not land in the saved one.
        mApp.reset();
        getRegistry().setPath(mSavedPath.c_str());
    }

    // The order fixes the indexes used by the tests: 0 Quality, 1 Flags, 2 Count, 3 Speed, 4
    // Switch. The assertions leave only this function.
    void registerAll(uint16_t sections = sApp::kSectionGame) {
        ASSERT_TRUE(mApp->registerOption(sections,
                                         variable(&mOwner, "Quality", kJxPropS32, &mOwner.choice),
                                         kQuality, &availableOf, &enabledOf, 1));
        ASSERT_NE(mApp->addItem(), nullptr);  // a flag-set item, filled by hand
        // Filling the item directly skips finishItem(), so it takes its value from a later
        // readItems() and has no enable or availability function assigned here.
        sApp::Item* flags = mApp->getItem(1);
        flags->mSections = sections;
        flags->mKind = sApp::Item::kFlagSet;
        flags->mProperty = variable(&mOwner, "Flags", kJxPropS32, &mOwner.flags);
        flags->mpChoices = kFlags;
        ASSERT_TRUE(mApp->registerIntOption(
            sections, variable(&mOwner, "Count", kJxPropS32, &mOwner.count), 1, 8, &enabledOf, 0));
        ASSERT_TRUE(mApp->registerFloatOption(sections,
                                              variable(&mOwner, "Speed", kJxPropF32, &mOwner.speed),
                                              0.1f, 8.0f, &enabledOf, 0));
        ASSERT_TRUE(mApp->registerBoolOption(
            sections, variable(&mOwner, "Switch", kJxPropBool, &mOwner.on), &enabledOf, 0));
    }

    // Declared first and so destroyed last: the directory outlives the other members.
    TempDir mDir;
    std::string mSavedPath;
    Owner mOwner;
    std::unique_ptr<sApp> mApp;
};

TEST_F(AppItems, ValuesAreReadFromConfigIni) {
    struct Case {
        const char* quality;
        const char* flags;
        const char* count;
        const char* speed;
        const char* on;
        int32_t wantChoice, wantFlags, wantCount;
        float wantSpeed;
        bool wantOn;
    };
    // Count takes 1 to 8: "8 frames" gives 8, while "-3", "9" and the empty text, which counts as
    // 0, leave 5. Speed takes 0.1 to 8, ends included: "0.1" is accepted, but "abc" counts as 0
    // and leaves 1.0. "A | B" is no single flag name, so the flags stay 0.
    const Case cases[] = {
        {"high", "b", "7", "2.5", "on", 2, 2, 7, 2.5f, true},
        {"Medium", "C", "-3", "2.5x", "FALSE", 1, 4, 5, 2.5f, false},
        // Names that match nothing and numbers out of range leave the values alone.
        {"ULTRA", "A | B", "9", "9.0", "7", 1, 0, 5, 1.0f, true},
        {"LOW", "", "8 frames", "0.1", "0", 0, 0, 8, 0.1f, false},
        {"LOW", "", "", "abc", "maybe", 0, 0, 5, 1.0f, false},
    };
    for (const Case& c : cases) {
        mOwner = Owner{};
        // Also forgets that the settings were read. Otherwise the next registerAll() would read
        // its items at once, from the file of the previous round.
        mApp->deleteItems();
        registerAll();
        mDir.write("config.ini", std::string("[GAME]\nQuality=") + c.quality +
                                     "\nFlags=" + c.flags + "\nCount=" + c.count +
                                     "\nSpeed=" + c.speed + "\nSwitch=" + c.on + "\n");
        mApp->readItems(0xffff);
        EXPECT_EQ(mOwner.choice, c.wantChoice) << c.quality;
        EXPECT_EQ(mOwner.flags, c.wantFlags) << c.flags;
        EXPECT_EQ(mOwner.count, c.wantCount) << c.count;
        EXPECT_FLOAT_EQ(mOwner.speed, c.wantSpeed) << c.speed;
        EXPECT_EQ(mOwner.on, c.wantOn) << c.on;
    }
}

TEST_F(AppItems, RealTextIsReadAsItsLeadingDecimalNumber) {
    // A range that holds 0, so a text without a decimal number visibly gives 0 rather than
    // leaving the value alone.
    ASSERT_TRUE(mApp->registerFloatOption(sApp::kSectionGame,
                                          variable(&mOwner, "Speed", kJxPropF32, &mOwner.speed),
                                          -8.0f, 8.0f, nullptr, 0));
    // The only item registered in this test, hence index 0.
    sApp::Item* speed = mApp->getItem(0);
    struct Case {
        const char* text;
        float want;
    };
    // No expected result equals the starting value 1.0, so a match shows that the parsed number
    // was really stored. "7,5" ends at the comma and gives 7.
    const Case cases[] = {{"2.5", 2.5f},
                          {" -3.25x", -3.25f},
                          {"+4", 4.0f},
                          {".5", 0.5f},
                          {"3.", 3.0f},
                          {"5e-1", 0.5f},
                          {"2e", 2.0f},
                          {"2e+", 2.0f},
                          {"-", 0.0f},
                          {"", 0.0f},
                          // Not decimal numbers: only their leading decimal digits count.
                          {"0x2", 0.0f},
                          {"0x1p2", 0.0f},
                          {"inf", 0.0f},
                          {"nan", 0.0f},
                          {"-infinity", 0.0f},
                          {"7,5", 7.0f}};
    for (const Case& c : cases) {
        mOwner.speed = 1.0f;
        // Calls the parser directly, so blanks and empty text reach it exactly as written here.
        speed->parseValue(c.text);
        EXPECT_FLOAT_EQ(mOwner.speed, c.want) << '"' << c.text << '"';
    }
}

TEST_F(AppItems, OnlySectionsOfTheMaskAreReadAndEachSectionOnce) {
    // All five items belong to both sections, and the file gives Switch only in GAME.
    registerAll(sApp::kSectionGame | sApp::kSectionCpu);
    mDir.write("config.ini", "[GAME]\nCount=2\nSwitch=ON\n[CPU]\nCount=3\n");
    // CPU has no Switch key, so that item gets its own current value as the default and stays off.
    mApp->readItems(sApp::kSectionCpu);
    EXPECT_EQ(mOwner.count, 3);
    EXPECT_FALSE(mOwner.on);
    // GAME comes before CPU in table order: the CPU value is the one kept.
    mOwner.count = 5;
    // GAME sets the count to 2 and the switch to ON, then CPU sets the count to 3. For the missing
    // CPU switch the default is by now "ON", so it stays on.
    mApp->readItems(0xffff);
    EXPECT_EQ(mOwner.count, 3);
    EXPECT_TRUE(mOwner.on);
}

TEST_F(AppItems, ItemRegisteredAfterTheFullReadIsReadAtOnce) {
    mDir.write("config.ini", "[DISPLAY]\nLate=6\n");
    // The table is still empty, but a read with the full mask marks the settings as read, so the
    // registration below looks up Late itself.
    mApp->readItems(0xffff);
    ASSERT_TRUE(mApp->registerIntOption(sApp::kSectionDisplay,
                                        variable(&mOwner, "Late", kJxPropS32, &mOwner.count), 1, 8,
                                        nullptr, 0));
    EXPECT_EQ(mOwner.count, 6);
}

TEST_F(AppItems, DisabledOrUnavailableValuesAreRefused) {
    registerAll();
    sApp::Item* quality = mApp->getItem(0);
    mOwner.available = 1u << 0;  // only LOW may be chosen now
    // HIGH is in the table, but its value 2 tests bit 2 of the mask, which is clear.
    quality->setInteger(2);
    EXPECT_EQ(mOwner.choice, 1);
    quality->setInteger(0);
    EXPECT_EQ(mOwner.choice, 0);
    mOwner.available = 0xffffffffu;
    // Here the mask allows everything, so it is the table that refuses the value.
    quality->setInteger(3);  // no such choice
    EXPECT_EQ(mOwner.choice, 0);

    // These four items were registered with enabledOf(), so each setter refuses before it looks at
    // the value.
    mOwner.enabled = false;
    quality->setInteger(2);
    mApp->getItem(2)->setInteger(4);
    mApp->getItem(3)->setFloat(2.0f);
    mApp->getItem(4)->setBool(true);
    EXPECT_EQ(mOwner.choice, 0);
    EXPECT_EQ(mOwner.count, 5);
    EXPECT_FLOAT_EQ(mOwner.speed, 1.0f);
    EXPECT_FALSE(mOwner.on);

    // A negative choice value checks its availability bit without faulting.
    const sApp::Choice negative[] = {{"NEG", -1}, {nullptr, 0}};
    mOwner.enabled = true;
    // -1 modulo 32 is 31, so this single bit is the one that makes the choice available.
    mOwner.available = 1u << 31;
    quality->mpChoices = negative;
    quality->setInteger(-1);
    EXPECT_EQ(mOwner.choice, -1);
}

TEST_F(AppItems, ValuesAreFormattedAsConfigText) {
    registerAll();
    // 5 is 1 | 4, the bits of A and C.
    mOwner.flags = 5;
    mOwner.speed = 2.5f;
    mOwner.on = true;
    struct Case {
        uint32_t index;
        const char* text;
    };
    const Case cases[] = {{0, "MEDIUM"}, {1, "A | C"}, {2, "5"}, {3, "2.500000"}, {4, "ON"}};
    char buffer[64];
    for (const Case& c : cases) {
        mApp->getItem(c.index)->formatValue(buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text);
    }
    // A value outside the table has no name to show, and a flag set without bits gives an empty
    // text.
    mOwner.choice = 9;
    mOwner.flags = 0;
    mApp->getItem(0)->formatValue(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "Unknown");
    mApp->getItem(1)->formatValue(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    mApp->getItem(4)->formatValue(buffer, 3);  // cut to the buffer
    EXPECT_STREQ(buffer, "ON");
    // The closing entry with the null name is not counted.
    EXPECT_EQ(mApp->getItem(0)->getChoiceCount(), 3u);
}

TEST_F(AppItems, TableHoldsAtMost256Items) {
    // All the items share one variable and one name; the table does not ask for unique names.
    int32_t value = 0;
    for (uint32_t i = 0; i < sApp::kMaxItems; ++i)
        ASSERT_TRUE(mApp->registerIntOption(
            sApp::kSectionEtc, variable(&mOwner, "N", kJxPropS32, &value), 0, 1, nullptr, 0));
    // With the table full, registration returns false and adds nothing, so the count checked below
    // stays at the maximum.
    EXPECT_FALSE(mApp->registerBoolOption(
        sApp::kSectionEtc, variable(&mOwner, "Over", kJxPropBool, &mOwner.on), nullptr, 0));
    EXPECT_EQ(mApp->getItemCount(), sApp::kMaxItems);
}

TEST_F(AppItems, PropertiesListSectionsInTableOrder) {
    // SOUNDS is registered first but has to appear after GRAPHICS and DISPLAY, which shows that
    // the listing follows the table and not the registration.
    ASSERT_TRUE(mApp->registerBoolOption(
        sApp::kSectionSounds, variable(&mOwner, "Switch", kJxPropBool, &mOwner.on), nullptr, 0));
    ASSERT_TRUE(mApp->registerIntOption(sApp::kSectionGraphics | sApp::kSectionDisplay,
                                        variable(&mOwner, "Count", kJxPropS32, &mOwner.count), 1, 8,
                                        nullptr, 0));
    JxPropertyList list;
    mApp->registerProperties(&list);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.getCount(); ++i) names.emplace_back(list.getAt(i)->mName);
    // Count belongs to two sections and is listed in both. The two empty names at the end are the
    // markers that close the group and the page.
    EXPECT_EQ(names, (std::vector<std::string>{"Settings", "GRAPHICS", "Count", "DISPLAY", "Count",
                                               "SOUNDS", "Switch", "Windows", "mLanguage",
                                               "mBackgroundMove", "", ""}));
    EXPECT_EQ(list.getAt(1)->mAttr, 6);
    // The published item accessors reach the value.
    list.getAt(2)->setInteger(3);
    EXPECT_EQ(mOwner.count, 3);
    list.getAt(2)->setInteger(30);  // out of range
    EXPECT_EQ(mOwner.count, 3);
    // The properties point at items that TearDown() deletes with the application, so they are
    // released while the items still exist.
    list.releaseAll();
}

TEST_F(AppItems, ChoiceMenuOffersOneEventPerChoice) {
    registerAll();
    JxPropertyList list;
    // Index 0 is the start of the page, 1 the current name, 2 to 4 the choices LOW, MEDIUM and
    // HIGH, and 5 the end of the page.
    mApp->getItem(0)->addMenuItems(&list);
    ASSERT_EQ(list.getCount(), 6u);  // page, current name, three choices, page end
    EXPECT_EQ(list.getAt(0)->mType, kJxPropPageBegin);
    EXPECT_STREQ(list.getAt(1)->getString(), "MEDIUM");
    EXPECT_STREQ(list.getAt(4)->mName, "HIGH");
    // Firing the event goes through itemChooseEvent() to setInteger(2), so availability and
    // enabling would be checked here too.
    list.getAt(4)->fireEvent(0);
    EXPECT_EQ(mOwner.choice, 2);
    // The name is fetched through its accessor on each read, so the list need not be built again
    // after a change.
    EXPECT_STREQ(list.getAt(1)->getString(), "HIGH");
    list.releaseAll();
}

TEST_F(AppItems, SectionCaptionsAreCutTo511Characters) {
    // 0x0a is 0x02 | 0x08, so one call sets two captions. Of the 600 characters 511 are kept, plus
    // the closing zero.
    mApp->setSectionCaption(0x0a, std::string(600, 'x').c_str());
    EXPECT_EQ(std::strlen(mApp->getSectionCaption(1)), 511u);  // GRAPHICS
    EXPECT_EQ(std::strlen(mApp->getSectionCaption(2)), 511u);  // DISPLAY
    EXPECT_STREQ(mApp->getSectionCaption(0), "");
    // 0x80 belongs to JOYPAD, the last row of the table, hence index 7.
    mApp->setSectionCaption(0x80, "Pad");
    EXPECT_STREQ(mApp->getSectionCaption(7), "Pad");
}

// --------------------------------------------------------------------------------------------
// Window thread and game thread

// What the test main system does each frame, and what it saw.
struct Script {
    // Must be set before init(), because the game thread may start calling it from then on.
    std::function<void(uint64_t frame)> onFrame;
    // Atomic because the game thread writes these values while the test's thread may read them.
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> updateThread{0};
    std::atomic<bool> destroyed{false};
    std::atomic<uint32_t> jobThreadsAtFirstFrame{0};
};
// The application creates the main system from its class information, so the test cannot hand it a
// pointer; the object finds its script here.
Script* gScript = nullptr;

class sAppTestMain : public sMain {
    JX_DECLARE_CLASS(sAppTestMain)
public:
    ~sAppTestMain() override {
        // Lets a test see that the run really deleted its main system.
        if (gScript) gScript->destroyed = true;
    }
    void update() override {
        sMain::update();
        if (!gScript) return;
        // The count is raised before onFrame runs: during the first call frame is 0 and frames is
        // already 1.
        uint64_t frame = gScript->frames++;
        if (frame == 0) gScript->jobThreadsAtFirstFrame = getJobThreadNum();
        gScript->updateThread = os::currentThreadId();
        if (gScript->onFrame) gScript->onFrame(frame);
    }
};
// Defines the class information whose address initApp() passes to init().
JX_DEFINE_CLASS(sAppTestMain, sMain, 0);

// A render system stand-in that records where its requests ran.
class FakeRender final : public sAppRenderLink {
public:
    void paintWindow() override {}
    void updateDisplay() override { ++displayUpdates; }
    bool isFullScreen() override { return false; }
    void toggleFullScreen(bool) override {}
    // Storing the factory's number plus one shows that both pointers arrived and, when the caller
    // sees the result at once, that it waited.
    void createDevice(void* factory, void* parameters) override {
        createThread = os::currentThreadId();
        *static_cast<int*>(parameters) = *static_cast<int*>(factory) + 1;
    }
    void resetDevice(void*, void*) override { resetThread = os::currentThreadId(); }
    int32_t testCooperativeLevel(void*) override {
        testThread = os::currentThreadId();
        // The number only has to come back unchanged to the thread that asked.
        return -2005530520;
    }
    intptr_t regionWindowProc(const os::Message& m) override { return os::defWindowProc(m); }

    std::atomic<uint32_t> createThread{0}, resetThread{0}, testThread{0};
    std::atomic<uint32_t> displayUpdates{0};
};

class AppRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the reported processor at four cores, so that the runs do not depend on the
        // machine they are made on.
        JxProcessorInfo info;
        info.caps = kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2;
        info.coreNum = 4;
        info.logicalProcessorNum = 4;
        std::strcpy(info.name, "Test Processor");
        setProcessorInfoOverride(&info);
        sMain::setSingleThreadMode(true);
        os::setCommandLineText("app_test");
        mSavedPath = getRegistry().getPath();
        ASSERT_TRUE(getRegistry().setPath(mDir.file("config.ini").c_str()));
        mRunDir = mDir.file("run");
        sApp::HostOptions host;
        host.headless = true;
        // Only a pointer is handed over, so the text is kept in a member that lives until after
        // TearDown().
        host.runDirectory = mRunDir.c_str();
        sApp::setHostOptions(host);
        gScript = &mScript;
        sApp::setRenderLink(&mRender);
    }
    void TearDown() override {
        // Each test's application is a local variable and is gone by now, so nothing is left that
        // could call the render or the script.
        sApp::setRenderLink(nullptr);
        gScript = nullptr;
        sApp::setHostOptions(sApp::HostOptions{});
        getRegistry().setPath(mSavedPath.c_str());
        sMain::setSingleThreadMode(false);
        setProcessorInfoOverride(nullptr);
    }

    // A true result does not mean that the main system exists yet; a test that needs it has to
    // wait for getMainSystem().
    bool initApp(sApp& app) {
        sApp::WindowOptions options;
        return app.init("JX FRAMEWORK", "JX FRAMEWORK", &sAppTestMain::DTI, nullptr, nullptr, 0,
                        options);
    }

    TempDir mDir;
    std::string mSavedPath;
    std::string mRunDir;
    Script mScript;
    FakeRender mRender;
};

TEST_F(AppRun, RequestsRunOnTheWindowThreadWhileTheGameThreadWaits) {
    sApp app;
    const uint32_t windowThread = os::currentThreadId();
    // These plain variables are written on the game thread and read here only after messageLoop()
    // has returned.
    int32_t testResult = 0;
    int factory = 41, created = 0;
    os::WindowHandle region = 0;
    bool regionExisted = false;
    mScript.onFrame = [&](uint64_t frame) {
        // Frames 0 and 1 pass untouched, so the requests are made in a run that is already going.
        if (frame != 2) return;
        app.requestCreateDevice(&factory, &created);
        app.requestResetDevice(nullptr, nullptr);
        testResult = app.requestTestCooperativeLevel(nullptr);
        app.requestExternalRegionWindow(&region, os::Rect{10, 10, 110, 60}, false);
        // Both calls before this line have returned, so the handle must already be filled in and
        // the window must exist.
        regionExisted = region != 0 && os::isWindow(region);
        app.requestDestroyExternalRegionWindow(region);
        app.requestShowCursor(false);
        // Ends the run; messageLoop() then returns 0 on the window thread.
        sMain::getInstance()->quit();
    };
    ASSERT_TRUE(initApp(app));
    EXPECT_EQ(app.messageLoop(), 0);

    EXPECT_TRUE(mScript.destroyed);
    // The updates must come from another thread than this one, while the three device calls below
    // must come from this one.
    EXPECT_NE(mScript.updateThread.load(), windowThread);
    EXPECT_EQ(mRender.createThread.load(), windowThread);
    EXPECT_EQ(mRender.resetThread.load(), windowThread);
    EXPECT_EQ(mRender.testThread.load(), windowThread);
    EXPECT_EQ(created, 42);  // the game thread waited until the device request was done
    EXPECT_EQ(testResult, -2005530520);
    EXPECT_TRUE(regionExisted);
    EXPECT_FALSE(os::isWindow(region));
    // Frames 0 to 2 ran, so at least one update for each is expected.
    EXPECT_GE(mRender.displayUpdates.load(), 3u);
    EXPECT_EQ(os::showCursor(true), 0);  // the hidden cursor was shown again by this call
    EXPECT_EQ(app.getMainSystem(), nullptr);
}

TEST_F(AppRun, RequestsFromTwoThreadsAreServedOneAfterTheOther) {
    sApp app;
    std::atomic<int> answers{0};
    mScript.onFrame = [&](uint64_t frame) {
        if (frame != 1) return;
        // Starts a second requester next to the game thread, so requests from two threads compete
        // for the window thread.
        std::thread other([&] {
            for (int i = 0; i < 50; ++i)
                if (app.requestTestCooperativeLevel(nullptr) == -2005530520) ++answers;
        });
        for (int i = 0; i < 50; ++i)
            if (app.requestTestCooperativeLevel(nullptr) == -2005530520) ++answers;
        // Joined before quitting, so that no request is still waiting when the loop ends, and the
        // captured variables outlive the thread.
        other.join();
        sMain::getInstance()->quit();
    };
    ASSERT_TRUE(initApp(app));
    EXPECT_EQ(app.messageLoop(), 0);
    // 50 answers for each of the two threads; a lost or mixed-up answer would lower the sum.
    EXPECT_EQ(answers.load(), 100);
}

TEST_F(AppRun, CloseRequestEndsTheRunAndSavesThePlacement) {
    sApp app;
    mScript.onFrame = [&](uint64_t frame) {
        // Posted rather than sent: the game thread does not wait for the close to be handled. The
        // message itself ends the run, without a call of quit().
        if (frame == 3) os::postMessage(app.getMainWindow(), os::kMsgClose);
    };
    ASSERT_TRUE(initApp(app));
    EXPECT_EQ(app.messageLoop(), 0);
    EXPECT_TRUE(mScript.destroyed);
    EXPECT_TRUE(app.isQuitting());
    // The default -1 tells a missing key from a saved 0, so these two lines show that the
    // placement was written.
    EXPECT_EQ(getRegistry().getInt("Window", "MainX", -1), 0);
    EXPECT_EQ(getRegistry().getInt("Window", "MainY", -1), 0);
    EXPECT_EQ(getRegistry().getInt("Window", "SubX", -1), -1);  // no sub-display window
}

TEST_F(AppRun, MovingTheWindowMarksACaptionDragUntilThePointerReturns) {
    sApp app;
    // Each flag starts as the opposite of what is expected, so the test also fails if the script
    // never runs.
    bool beforeMove = true, afterMove = false, afterPointer = true, otherWindow = true;
    mScript.onFrame = [&](uint64_t frame) {
        if (frame != 1) return;
        const os::WindowHandle window = app.getMainWindow();
        beforeMove = app.isCaptionDrag();
        // Sent rather than posted, because the next line reads the effect at once. The same goes
        // for the messages below.
        os::sendMessage(window, os::kMsgMove, 0, 0);
        afterMove = app.isCaptionDrag();
        os::sendMessage(window, os::kMsgMouseMove, 0, 0);
        afterPointer = app.isCaptionDrag();
        // Another window's move is no drag of the main window's caption.
        os::WindowHandle region = 0;
        app.requestExternalRegionWindow(&region, os::Rect{10, 10, 110, 60}, false);
        os::sendMessage(region, os::kMsgMove, 0, 0);
        otherWindow = app.isCaptionDrag();
        app.requestDestroyExternalRegionWindow(region);
        sMain::getInstance()->quit();
    };
    ASSERT_TRUE(initApp(app));
    EXPECT_EQ(app.messageLoop(), 0);
    EXPECT_FALSE(beforeMove);
    EXPECT_TRUE(afterMove);
    EXPECT_FALSE(afterPointer);
    EXPECT_FALSE(otherWindow);
}

TEST_F(AppRun, RegionWindowIgnoresCloseAndItsActivationActivatesTheProgram) {
    sApp app;
    // These too start as the opposite of the expected results.
    bool survivedClose = false, activeAfterDeactivate = true, activeAfterRegionLoss = true,
         activeAfterRegionActivate = false;
    mScript.onFrame = [&](uint64_t frame) {
        if (frame != 1) return;
        const os::WindowHandle mainWindow = app.getMainWindow();
        os::WindowHandle region = 0;
        app.requestExternalRegionWindow(&region, os::Rect{10, 10, 110, 60}, false);
        // A close asked by the user (or the system menu) leaves the region window standing.
        os::sendMessage(region, os::kMsgClose);
        survivedClose = os::isWindow(region);
        // The program must be inactive first, or the region's activation further down would change
        // nothing visible.
        os::sendMessage(mainWindow, os::kMsgActivate, 0);
        activeAfterDeactivate = app.isWindowActive();
        // The region losing activation changes nothing; gaining it activates the program.
        os::sendMessage(region, os::kMsgActivate, 0);
        activeAfterRegionLoss = app.isWindowActive();
        os::sendMessage(region, os::kMsgActivate, 1);
        activeAfterRegionActivate = app.isWindowActive();
        // Since a close message leaves the region standing, this request is what removes it.
        app.requestDestroyExternalRegionWindow(region);
        sMain::getInstance()->quit();
    };
    ASSERT_TRUE(initApp(app));
    EXPECT_EQ(app.messageLoop(), 0);
    EXPECT_TRUE(survivedClose);
    EXPECT_FALSE(activeAfterDeactivate);
    EXPECT_FALSE(activeAfterRegionLoss);
    EXPECT_TRUE(activeAfterRegionActivate);
}

TEST_F(AppRun, SettingsAreReadOnceTheMainSystemExists) {
    // Written before the application exists, so the value is there whenever the settings are read.
    mDir.write("config.ini", "[CPU]\nJobThread=2\n");
    sApp app;
    mScript.onFrame = [&](uint64_t) { sMain::getInstance()->quit(); };
    ASSERT_TRUE(initApp(app));
    EXPECT_EQ(app.messageLoop(), 0);
    // The number was taken in frame 0, so the setting must have been applied before the first
    // frame.
    EXPECT_EQ(mScript.jobThreadsAtFirstFrame.load(), 2u);
}

TEST_F(AppRun, FramesStopWhileMinimizedUnlessBackgroundMoveIsSet) {
    sApp app;
    std::atomic<bool> finish{false};
    mScript.onFrame = [&](uint64_t) {
        if (finish) sMain::getInstance()->quit();
    };
    ASSERT_TRUE(initApp(app));
    const os::WindowHandle mainWindow = app.getMainWindow();
    // This thread owns the window but does not run messageLoop() yet, so the test has to dispatch
    // the messages itself.
    auto pump = [] {
        os::Message m;
        while (os::peekMessage(&m, true)) os::dispatchMessage(m);
    };
    // Keeps pumping while it waits, since the game thread may need the window thread to make
    // progress. It gives up after 5000 rounds, so a stuck run fails instead of hanging.
    auto waitFrames = [&](uint64_t atLeast) {
        for (int i = 0; i < 5000 && mScript.frames.load() < atLeast; ++i) {
            pump();
            os::waitMessage(1);
        }
        return mScript.frames.load() >= atLeast;
    };
    pump();
    EXPECT_TRUE(app.isWindowActive());
    ASSERT_TRUE(waitFrames(1));

    os::showWindow(mainWindow, os::ShowCommand::Minimize);
    pump();
    EXPECT_FALSE(app.isWindowActive());
    // Activation while minimized does not make the application active.
    os::injectWindowEvent(mainWindow, os::WindowEvent::FocusGained);
    pump();
    EXPECT_FALSE(app.isWindowActive());
    // Taken after the minimize message was handled, so from here on only a frame that was already
    // under way may still be counted.
    uint64_t stopped = mScript.frames.load();
    os::realClock().sleepMs(30);
    EXPECT_LE(mScript.frames.load(), stopped + 1);  // at most the frame that had started

    app.setBackgroundMove(true);
    // Three more frames are more than that one leftover, so frames must really be running again
    // while the window is still minimized.
    EXPECT_TRUE(waitFrames(stopped + 3));
    app.setBackgroundMove(false);

    os::showWindow(mainWindow, os::ShowCommand::Restore);
    pump();
    EXPECT_TRUE(app.isWindowActive());

    // Set before the loop starts; the next frame sees it and quits.
    finish = true;
    EXPECT_EQ(app.messageLoop(), 0);
}

TEST_F(AppRun, SecondCopyAsksTheFirstToRestoreAndMakesNoWindow) {
    sApp first;
    std::atomic<bool> restored{false};
    // Quits only after the window was seen active again, so the run cannot end before the restore.
    mScript.onFrame = [&](uint64_t) {
        if (restored) sMain::getInstance()->quit();
    };
    ASSERT_TRUE(initApp(first));
    // The application is a process singleton: the second copy may exist only once the first's
    // main system has registered its settings with the first.
    for (int i = 0; i < 5000 && !first.getMainSystem(); ++i) os::realClock().sleepMs(1);
    ASSERT_NE(first.getMainSystem(), nullptr);
    const os::WindowHandle mainWindow = first.getMainWindow();
    // The window is minimized so that the restore asked for by the second copy can be seen.
    os::showWindow(mainWindow, os::ShowCommand::Minimize);
    EXPECT_TRUE(os::isWindowMinimized(mainWindow));
    {
        // The inner block destroys the second copy before the link is set back to the first.
        sApp second;
        EXPECT_FALSE(initApp(second));
        EXPECT_EQ(second.getMainWindow(), 0u);
    }
    // Point the main system's link back at the first copy.
    sMain::setAppLink(&first);

    // The first copy's loop restores its window; the frames then run again and quit.
    std::thread watcher([&] {
        for (int i = 0; i < 5000 && !restored; ++i) {
            os::realClock().sleepMs(1);
            restored = first.isWindowActive();
        }
    });
    EXPECT_EQ(first.messageLoop(), 0);
    watcher.join();
    EXPECT_TRUE(restored);
    EXPECT_FALSE(os::isWindowMinimized(mainWindow));
}

TEST_F(AppRun, MainSystemThatCannotBeMadeEndsTheLoopWithCode1) {
    sApp app;
    sApp::WindowOptions options;
    ASSERT_TRUE(
        app.init("JX FRAMEWORK", "JX FRAMEWORK", &cSystem::DTI, nullptr, nullptr, 0, options));
    EXPECT_EQ(app.messageLoop(), 1);
    EXPECT_TRUE(app.hasMainSystemFailed());
}

// A render link whose paint waits until the test lets it end.
class BlockingRender final : public sAppRenderLink {
public:
    void paintWindow() override {
        ++paints;
        // Only the first paint blocks: a promise can be fulfilled once, and a second set_value()
        // would throw.
        if (paints.load() == 1) {
            entered.set_value();
            released.wait();
        }
    }
    void updateDisplay() override {}
    bool isFullScreen() override { return false; }
    void toggleFullScreen(bool) override {}
    void createDevice(void*, void*) override {}
    void resetDevice(void*, void*) override {}
    int32_t testCooperativeLevel(void*) override { return 0; }
    intptr_t regionWindowProc(const os::Message& m) override { return os::defWindowProc(m); }

    std::atomic<int> paints{0};
    std::promise<void> entered, release;
    // Built from release, so it must be declared after it; members are initialized in the order of
    // their declaration.
    std::shared_future<void> released = release.get_future().share();
};

TEST(AppRenderLink, ClearingTheLinkWaitsForAPaintThatIsRunning) {
    BlockingRender render;
    sApp::setRenderLink(&render);
    std::thread window([] { sApp::paintThroughRenderLink(); });
    // Goes on only when the paint is inside the render, so the clearing below is sure to meet a
    // running paint.
    render.entered.get_future().wait();
    std::atomic<bool> cleared{false};
    // Runs on its own thread, because the call is expected to block until the paint ends.
    std::thread clearer([&] {
        sApp::setRenderLink(nullptr);
        cleared = true;
    });
    // Gives the clearing thread time to finish wrongly. On a slow machine the pause may be too
    // short to catch that, but it cannot make a correct run fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(cleared.load());
    // The paint must be let go before the joins, since both threads wait for it to end.
    render.release.set_value();
    window.join();
    clearer.join();
    EXPECT_TRUE(cleared.load());
    sApp::paintThroughRenderLink();  // no link: the render is not called again
    EXPECT_EQ(render.paints.load(), 1);
}

}  // namespace
