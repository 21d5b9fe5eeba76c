// The programs' shared start-up: option values, the run directory and the config.ini check.
#include "platform/desktop/run_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "os/file/file_test_support.h"
#include "platform/desktop/config_check.h"

namespace {

using os::test::TempDir;

TEST(RunOptions, CountsTakeDigitsOnlyWithinTheirRange) {
    // The two 20-digit rows are UINT64_MAX and one more, the edge where the conversion overflows.
    // The signed, spaced and "0x1" rows hold text that a plain number conversion would take in
    // whole or in part.
    const struct {
        const char* text;
        uint64_t min, max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"0", 0, 600000, true, 0},
        {"600000", 0, 600000, true, 600000},
        {"600001", 0, 600000, false, 0},
        {"0", 1, UINT64_MAX, false, 0},
        {"18446744073709551615", 1, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 1, UINT64_MAX, false, 0},
        {"", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},
        {"+1", 0, 10, false, 0},
        {" 1", 0, 10, false, 0},
        {"1x", 0, 10, false, 0},
        {"0x1", 0, 10, false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 77, so finding it afterwards proves that a refused text left the output
        // untouched.
        uint64_t value = 77;
        EXPECT_EQ(parseCountOption(c.text, c.min, c.max, &value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 77u) << '"' << c.text << '"';
    }
}

TEST(RunOptions, ScreenshotsNameAFrameFromOneAndAFile) {
    // Frame and file are compared only in accepted rows; the refused ones carry fillers. The
    // second row has a colon inside its file name, which must survive the split.
    const struct {
        const char* text;
        bool ok;
        uint64_t frame;
        const char* file;
    } cases[] = {
        {"1:a.png", true, 1, "a.png"}, {"12:/t/x:y.png", true, 12, "/t/x:y.png"},
        {"0:a.png", false, 0, ""},     {"-3:a.png", false, 0, ""},
        {":a.png", false, 0, ""},      {"5:", false, 0, ""},
        {"5", false, 0, ""},           {"five:a.png", false, 0, ""},
    };
    for (const auto& c : cases) {
        ScreenshotRequest shot;
        EXPECT_EQ(parseScreenshotOption(c.text, &shot), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(shot, ScreenshotRequest(c.frame, c.file)) << c.text;
        }
    }
    // One early and one late frame, so the limits below can fall before, between, on and after
    // them.
    const std::vector<ScreenshotRequest> shots = {{5, "a.png"}, {100, "b.png"}};
    EXPECT_FALSE(refuseScreenshotPastFrames("test", shots, 0)) << "no frame limit";
    EXPECT_FALSE(refuseScreenshotPastFrames("test", shots, 100));
    // Frame 5 fits within 99 but frame 100 does not, and one misfit is enough for true.
    EXPECT_TRUE(refuseScreenshotPastFrames("test", shots, 99));
    EXPECT_EQ(reportScreenshotsNotTaken("test", shots, 99), 1u);
    EXPECT_EQ(reportScreenshotsNotTaken("test", shots, 4), 2u);
    EXPECT_EQ(reportScreenshotsNotTaken("test", shots, 100), 0u);
}

// Names must match whole and in case: "SDL" differs only in case and "nul" is just the start of
// "null", yet both are refused.
TEST(RunOptions, VideoBackEndsByTheirNames) {
    for (const char* name : {"sdl", "offscreen", "dummy", "null"})
        EXPECT_TRUE(isVideoBackendName(name));
    for (const char* name : {"", "SDL", "x11", "nul"})
        EXPECT_FALSE(isVideoBackendName(name)) << name;
}

TEST(RunOptions, ARunDirectoryIsMadePrivateOrRefusedWithItsReason) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The directory does not exist yet, so this call has to create it.
    EXPECT_EQ(prepareRunDirectory(dir.native("run").c_str()), "");
    struct stat st {};
    ASSERT_EQ(stat(dir.native("run").c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits: all rights for
    // the owner, none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(prepareRunDirectory(dir.native("run").c_str()), "") << "an existing one is used";
    dir.write("file", "x");
    EXPECT_NE(prepareRunDirectory(dir.native("file").c_str()).find("is a file"), std::string::npos);
    // The parent "no" is missing, so creation fails with nothing at the path, which gives a
    // different reason from the plain file above.
    EXPECT_NE(prepareRunDirectory(dir.native("no/such").c_str()).find("cannot be created"),
              std::string::npos);
}

// ---- config.ini ------------------------------------------------------------------------------

// The problems of a config.ini of `text`, with the file's path taken out.
std::vector<std::string> problemsOf(const std::string& text) {
    TempDir dir;
    dir.write("config.ini", text);
    std::vector<std::string> problems = checkConfigFile(dir.native("config.ini").c_str());
    // Messages start with the quoted path and a space. A message without that start is left whole,
    // so a comparison with the expected text would show it.
    const std::string prefix = "\"" + dir.native("config.ini") + "\" ";
    for (std::string& p : problems)
        if (p.compare(0, prefix.size(), prefix) == 0) p.erase(0, prefix.size());
    return problems;
}

// Covers spellings that must stay silent: a key name in lower case, a key given as a number or
// NONE, two pad buttons joined by "|", and a quoted value. AnyItem under [GAME] passes too,
// whereas an unknown key under [Records] is reported in the next test.
TEST(ConfigCheck, WhatTheProgramsReadPassesUntold) {
    EXPECT_TRUE(problemsOf("").empty());
    EXPECT_TRUE(problemsOf("; the user's settings\n"
                           "[Keys]\nP1_PUSH1=LCTRL\np2_up=r\nTEST=F2\nP2_COIN=0x36\nP1_PUSH8=NONE\n"
                           "[PadButtons]\nP2_UP=UP|LSTICK_UP\n"
                           "[Records]\nMaker=M\nGameId=G\nPassPhrase='p w'\n"
                           "[Window]\nMainX=10\nVideoDriver=x11\n"
                           "[GAME]\nAnyItem=1\n[cpu]\nJobThread=2\n[JOYPAD]\nProductName=pad\n")
                    .empty());
    TempDir dir;
    EXPECT_TRUE(checkConfigFile(dir.native("none.ini").c_str()).empty()) << "no file, no problem";
}

TEST(ConfigCheck, MistakesAreToldWithTheirLines) {
    const struct {
        const char* text;
        std::vector<std::string> problems;
    } cases[] = {
        {"[Keys]\nP1_JUMP=A\n", {"line 2: unknown key \"P1_JUMP\" in [Keys]; ignored"}},
        {"[Keys]\nP1_UP=CTRLL\nP2_UP=\n",
         {"line 2: P1_UP=CTRLL names no key; the default is kept",
          "line 3: P2_UP= names no key; the default is kept"}},
        {"[PadButtons]\nP1_UP=UP|JUMP\n",
         {"line 2: P1_UP=UP|JUMP names no pad button; the default is kept"}},
        {"[Records]\nMakr=M\n", {"line 2: unknown key \"Makr\" in [Records]; ignored"}},
        {"[Keyz]\nP1_UP=W\n", {"line 1: unknown section [Keyz]; ignored"}},
        {"P1_UP=W\n[Keys]\n", {"line 1: \"P1_UP\" stands before any [section]; ignored"}},
        {"[Keys]\nP1_UP W\n\x01\x02\xff\n",
         {"line 2: neither a [section], a key=value line nor a ; comment; ignored",
          "line 3: neither a [section], a key=value line nor a ; comment; ignored"}},
    };
    // Whole lists are compared, so an extra, missing or reordered message fails as well as a
    // changed wording.
    for (const auto& c : cases) EXPECT_EQ(problemsOf(c.text), c.problems) << c.text;
}

TEST(ConfigCheck, AFileThatCannotBeReadIsToldOnce) {
    TempDir dir;
    // A directory in the file's place exists but cannot be read as a file, whatever rights the
    // test runs with.
    ASSERT_EQ(mkdir(dir.native("config.ini").c_str(), 0755), 0);
    const std::vector<std::string> problems = checkConfigFile(dir.native("config.ini").c_str());
    // Stops the test here on an empty list, since problems[0] is read below.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("cannot be read"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("the defaults are used"), std::string::npos) << problems[0];
}

}  // namespace
