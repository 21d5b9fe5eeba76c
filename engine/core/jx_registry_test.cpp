/*
 * Exercises the registry against real files, mostly through a fixture that gives each test its own
 * temporary directory. Tests write raw file text and read it through the typed getters, or write
 * through the registry and compare the file byte for byte. The last two leave the fixture aside,
 * because they check the path chosen at construction and the global object.
 */
#include "engine/core/jx_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>

#include "os/file/file.h"
#include "os/file/file_test_support.h"

namespace {

using os::test::TempDir;

// A registry pointed at "config.ini" in a fresh directory.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        // The member's constructor has already chosen a path in the current directory, so it must
        // be redirected before a test body reads or writes.
        ASSERT_TRUE(mRegistry.setPath(mDir.engine("config.ini").c_str()));
    }
    void writeConfig(const std::string& text) { mDir.write("config.ini", text); }

    // Declared before the registry, so the directory object outlives it during teardown.
    TempDir mDir;
    JxRegistry mRegistry;
};

// --- Reads ---------------------------------------------------------------------------------

TEST_F(RegistryTest, MissingFileAnswersEveryDefault) {
    EXPECT_STREQ(mRegistry.getString("JOYPAD", "ProductName", "none").c_str(), "none");
    EXPECT_EQ(mRegistry.getInt("Window", "SubX", 64), 64);
    EXPECT_TRUE(mRegistry.getBool("DISPLAY", "VSYNC", true));
    EXPECT_FALSE(mRegistry.getBool("DISPLAY", "FullScreen", false));
    EXPECT_FALSE(mDir.exists("config.ini")) << "reads create no file";
}

TEST_F(RegistryTest, StringIsTheValueOrTheDefaultWhenMissingOrEmpty) {
    writeConfig("[JOYPAD]\nProductName = \"Pad Pro\"\nEmpty=\n[Other]\n");
    // The lower-case names must match "JOYPAD" and "ProductName", and the value must come back
    // without its quotes or the blanks around '='.
    EXPECT_STREQ(mRegistry.getString("joypad", "productname", "x").c_str(), "Pad Pro");
    EXPECT_STREQ(mRegistry.getString("JOYPAD", "Empty", "dflt").c_str(), "dflt");
    EXPECT_STREQ(mRegistry.getString("JOYPAD", "Missing", "dflt").c_str(), "dflt");
    EXPECT_STREQ(mRegistry.getString("NoSection", "ProductName", "dflt").c_str(), "dflt");
    // A null default must yield an empty string rather than be dereferenced.
    EXPECT_TRUE(mRegistry.getString("JOYPAD", "Empty", nullptr).empty());
    EXPECT_TRUE(mRegistry.getString("JOYPAD", "Empty", "").empty());
}

TEST_F(RegistryTest, LongValuesAreCutAt255Characters) {
    // 400 characters exceed the 256-byte read buffer, which keeps 255 and a NUL.
    writeConfig("[GAME]\nName=" + std::string(400, 'n') + "\n");
    JxString value = mRegistry.getString("GAME", "Name", "");
    EXPECT_EQ(value.length(), 255u);
    EXPECT_EQ(std::string(value.c_str()), std::string(255, 'n'));
}

struct IntCase {
    const char* value;  // null: key missing
    int32_t expected;
};

TEST_F(RegistryTest, IntReadsTheLeadingDecimalNumber) {
    const IntCase cases[] = {
        {"128", 128},
        {"-20", -20},
        {"+7", 7},
        {"12px", 12},
        {"abc", 0},       // letters read as 0, not the default
        {"0x10", 0},      // decimal only
        {"\"42\"", 42},   // quotes removed first
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"", 64},         // empty: the default
        {nullptr, 64},    // missing: the default
    };
    for (const IntCase& c : cases) {
        // The file is rewritten for each case under the same registry, which works because no
        // value is cached. A null case keeps the section but leaves out the key.
        writeConfig(c.value ? std::string("[Window]\nSubX=") + c.value + "\n" : "[Window]\n");
        // No other row expects 64, so that result can only come from the default.
        EXPECT_EQ(mRegistry.getInt("Window", "SubX", 64), c.expected)
            << (c.value ? c.value : "(missing)");
    }
}

struct BoolCase {
    const char* value;  // null: key missing
    bool defaultValue;
    bool expected;
};

TEST_F(RegistryTest, BoolReadsOnOffTrueFalseOrANumber) {
    // Rows with text use a default opposite to the expected result, so falling back to it would
    // fail. Empty and missing values are tried with both defaults. "onward" guards against
    // matching just the prefix "on".
    const BoolCase cases[] = {
        {"on", false, true},      {"ON", false, true},      {"True", false, true},
        {"TRUE", false, true},    {"off", true, false},     {"OFF", true, false},
        {"false", true, false},   {"False", true, false},   {"2", false, true},
        {"-1", false, true},      {"0", true, false},       {"yes", true, false},
        {"onward", true, false},  {"1st", false, true},     {"", true, true},
        {"", false, false},       {nullptr, true, true},    {nullptr, false, false},
    };
    for (const BoolCase& c : cases) {
        writeConfig(c.value ? std::string("[DISPLAY]\nFullScreen=") + c.value + "\n"
                            : "[DISPLAY]\n");
        EXPECT_EQ(mRegistry.getBool("DISPLAY", "FullScreen", c.defaultValue), c.expected)
            << (c.value ? c.value : "(missing)") << " default " << c.defaultValue;
    }
}

// --- Writes --------------------------------------------------------------------------------

TEST_F(RegistryTest, WrittenValuesReadBackAtOnce) {
    mRegistry.setInt("Window", "SubX", 300);
    EXPECT_EQ(mRegistry.getInt("Window", "SubX", 64), 300);
    mRegistry.setInt("Window", "SubY", -12);
    // Rewriting an existing key must replace its value in place: the file compared below still has
    // SubX before SubY, and only once.
    mRegistry.setInt("Window", "SubX", 301);
    EXPECT_EQ(mRegistry.getInt("Window", "SubX", 64), 301);
    EXPECT_EQ(mRegistry.getInt("window", "suby", 64), -12);
    mRegistry.setString("JOYPAD", "ProductName", "Arcade Stick");
    EXPECT_STREQ(mRegistry.getString("JOYPAD", "ProductName", "").c_str(), "Arcade Stick");
    // INT_MIN is the longest integer text and the one value whose magnitude does not fit in int32,
    // so it tests both formatting and parsing.
    mRegistry.setInt("Window", "MainX", INT_MIN);
    EXPECT_EQ(mRegistry.getInt("Window", "MainX", 0), INT_MIN);
    EXPECT_EQ(mDir.read("config.ini"),
              "[Window]\nSubX=301\nSubY=-12\nMainX=-2147483648\n\n[JOYPAD]\n"
              "ProductName=Arcade Stick\n");
}

TEST_F(RegistryTest, WriteKeepsTheRestOfTheFile) {
    // The comment line, the CRLF endings and the blanks around '=' must all survive both writes.
    writeConfig("; user settings\r\n[DISPLAY]\r\nFullScreen = off\r\n\r\n[Window]\r\nSubX=5\r\n");
    mRegistry.setString("DISPLAY", "FullScreen", "on");
    // A key new to an existing section is added at that section's end, with the file's own line
    // ending.
    mRegistry.setInt("Window", "SubY", 9);
    EXPECT_TRUE(mRegistry.getBool("DISPLAY", "FullScreen", false));
    EXPECT_EQ(mDir.read("config.ini"),
              "; user settings\r\n[DISPLAY]\r\nFullScreen = on\r\n\r\n[Window]\r\nSubX=5\r\n"
              "SubY=9\r\n");
}

TEST_F(RegistryTest, FailedWriteIsIgnored) {
    // A file where the directory should be: the write cannot happen.
    mDir.write("blocker", "x");
    // setPath judges only the text of the path, so it succeeds even though "blocker" is a file and
    // cannot hold config.ini.
    ASSERT_TRUE(mRegistry.setPath(mDir.engine("blocker\\config.ini").c_str()));
    testing::internal::CaptureStderr();
    mRegistry.setInt("Window", "SubX", 1);
    // The second failure is what would produce a second message if the once-only flag did not
    // work.
    mRegistry.setInt("Window", "SubX", 2);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mRegistry.getInt("Window", "SubX", 64), 64);
    EXPECT_EQ(mDir.read("blocker"), "x");
    // Reported at most once per process (an earlier failure may have taken the report).
    size_t first = log.find("cannot write");
    // Finding no message is also accepted, since the flag belongs to the process and not to this
    // test.
    EXPECT_TRUE(first == std::string::npos || log.find("cannot write", first + 1) == std::string::npos)
        << log;
}

TEST_F(RegistryTest, FifoConfigAnswersDefaultsWithoutWaiting) {
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open here
    // would hang the caller.
    ASSERT_EQ(mkfifo(mDir.native("config.ini").c_str(), 0644), 0);
    // Both start values differ from the expected ones, proving that the reads inside the callback
    // ran and returned.
    int32_t subX = 0;
    bool vsync = false;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(mDir.native("config.ini"), [&] {
        subX = mRegistry.getInt("Window", "SubX", 64);
        vsync = mRegistry.getBool("DISPLAY", "VSYNC", true);
    }));
    EXPECT_EQ(subX, 64);
    EXPECT_TRUE(vsync);
}

// --- Path ----------------------------------------------------------------------------------

TEST_F(RegistryTest, SetPathCreatesDirectoriesAndRefusesWhatDoesNotFit) {
    const std::string nested = mDir.engine("a\\b\\config.ini");
    ASSERT_TRUE(mRegistry.setPath(nested.c_str()));
    struct stat st;
    // Checked before any write, so the directories can only have come from setPath.
    EXPECT_EQ(stat(mDir.native("a/b").c_str(), &st), 0);
    mRegistry.setInt("Window", "SubX", 3);
    EXPECT_EQ(mDir.read("a/b/config.ini"), "[Window]\nSubX=3\n");

    // 260 characters leave no room for the NUL, making this the shortest length refused.
    EXPECT_FALSE(mRegistry.setPath(std::string(JxRegistry::kPathSize, 'p').c_str()));
    EXPECT_FALSE(mRegistry.setPath(""));
    EXPECT_FALSE(mRegistry.setPath(nullptr));
    EXPECT_STREQ(mRegistry.getPath(), nested.c_str());
}

TEST(RegistryPathTest, DefaultPathIsConfigIniInTheCurrentDirectory) {
    TempDir dir;
    const std::string saved = os::getCurrentDirectory();
    ASSERT_TRUE(os::setCurrentDirectory(dir.path().c_str()));
    // Asked from the system again instead of built from dir.path(), so the comparison uses the
    // same spelling the constructor receives.
    const std::string expected = os::getCurrentDirectory() + "\\config.ini";
    // This object and the local one must both be built while the temporary directory is current,
    // as the constructor reads it just once.
    JxObject* object = JxRegistry::DTI.newInstance();
    JxRegistry local;
    // Restored ahead of the checks, so that a failing one does not leave later tests in the
    // temporary directory.
    ASSERT_TRUE(os::setCurrentDirectory(saved.c_str()));

    EXPECT_EQ(std::string(local.getPath()), expected);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), &JxRegistry::DTI);
    auto* created = static_cast<JxRegistry*>(object);
    EXPECT_EQ(std::string(created->getPath()), expected);
    // Writes land in that directory even after the process has moved on.
    created->setInt("Window", "SubX", 7);
    EXPECT_EQ(dir.read("config.ini"), "[Window]\nSubX=7\n");
    // newInstance hands over a heap object, which the test has to delete.
    delete created;
}

TEST(RegistryPathTest, GlobalRegistryIsOneObjectOnConfigIni) {
    JxRegistry& registry = getRegistry();
    EXPECT_EQ(&registry, &getRegistry());
    const std::string path = registry.getPath();
    const std::string suffix = "\\config.ini";
    // Without this check a shorter path would make the unsigned subtraction below wrap, and substr
    // would throw.
    ASSERT_GE(path.size(), suffix.size());
    // Only the ending is compared, because the directory at program start is not known here.
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
}

}  // namespace
