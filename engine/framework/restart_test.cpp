#include "engine/framework/restart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Launch {
    int calls = 0;
    std::vector<std::string> argv;
    std::string workingDirectory;
    bool answer = true;
    std::vector<std::string> events;  // pre-restart functions, launch and exit, in order
    int exitCode = -1;
};
Launch gLaunch;

bool recordLaunch(const char* const* argv, const char* workingDirectory) {
    ++gLaunch.calls;
    for (; *argv; ++argv) gLaunch.argv.emplace_back(*argv);
    gLaunch.workingDirectory = workingDirectory;
    gLaunch.events.push_back("launch");
    return gLaunch.answer;
}
void recordExit(int code) {
    gLaunch.exitCode = code;
    gLaunch.events.push_back("exit");
}
void firstPreRestart() {
    gLaunch.events.push_back("first");
}
void secondPreRestart() {
    gLaunch.events.push_back("second");
}

class RestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLaunch = Launch{};
        setRestartLauncher(&recordLaunch);
        setRestartExit(&recordExit);
        const char* argv[] = {"/opt/arena/arena", "--data", "dir"};
        saveRestartState(3, argv, "/srv/arena");
    }
    void TearDown() override {
        cancelRestart();
        checkRestart();  // frees whatever is left
        setRestartLauncher(nullptr);
        setRestartExit(nullptr);
    }
};

TEST_F(RestartTest, SavedStateIsACopy) {
    std::string changing = "--data";
    const char* argv[] = {"prog", changing.c_str()};
    saveRestartState(2, argv, "/work");
    changing = "changed";
    ASSERT_EQ(getSavedArgumentCount(), 2u);
    EXPECT_STREQ(getSavedArgument(1), "--data");
    EXPECT_EQ(getSavedArgument(2), nullptr);
    EXPECT_STREQ(getSavedWorkingDirectory(), "/work");
}

TEST_F(RestartTest, WithoutARequestTheCopiesAreFreedAndNothingStarts) {
    EXPECT_FALSE(checkRestart());
    EXPECT_EQ(gLaunch.calls, 0);
    EXPECT_EQ(gLaunch.exitCode, -1);
    EXPECT_EQ(getSavedArgumentCount(), 0u);
    EXPECT_STREQ(getSavedWorkingDirectory(), "");
}

TEST_F(RestartTest, ArgumentsReachTheNewProcessUnchanged) {
    ASSERT_TRUE(addPreRestartFunction(&firstPreRestart));
    ASSERT_TRUE(addPreRestartFunction(&secondPreRestart));
    // Blanks, quotes, backslashes and empty arguments must survive as they are.
    const char* args[] = {"--data", "dir with blanks", "say \"hi\"", "C:\\path\\", "", "-x"};
    requestRestart(6, args);
    EXPECT_TRUE(isRestartRequested());

    EXPECT_TRUE(checkRestart());
    EXPECT_EQ(gLaunch.events, (std::vector<std::string>{"first", "second", "launch", "exit"}));
    EXPECT_EQ(gLaunch.exitCode, 0);
    ASSERT_EQ(gLaunch.argv.size(), 7u);
    std::error_code error;
    EXPECT_EQ(gLaunch.argv[0], std::filesystem::read_symlink("/proc/self/exe", error).string());
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(gLaunch.argv[i + 1], args[i]) << i;
    EXPECT_EQ(gLaunch.workingDirectory, "/srv/arena");
    // The storage is gone afterwards.
    EXPECT_FALSE(isRestartRequested());
    EXPECT_EQ(getSavedArgumentCount(), 0u);
}

TEST_F(RestartTest, AtMostFivePreRestartFunctions) {
    for (uint32_t i = 0; i < kMaxPreRestartFunctions; ++i)
        EXPECT_TRUE(addPreRestartFunction(&firstPreRestart));
    EXPECT_FALSE(addPreRestartFunction(&secondPreRestart));
    EXPECT_FALSE(addPreRestartFunction(nullptr));
    requestRestart(0, nullptr);
    checkRestart();
    EXPECT_EQ(gLaunch.events.size(), kMaxPreRestartFunctions + 2);
    EXPECT_EQ(gLaunch.events[kMaxPreRestartFunctions - 1], "first");
}

TEST_F(RestartTest, FailedOrMissingLauncherLetsTheProgramEndNormally) {
    gLaunch.answer = false;
    requestRestart(0, nullptr);
    EXPECT_FALSE(checkRestart());
    EXPECT_EQ(gLaunch.calls, 1);
    EXPECT_EQ(gLaunch.exitCode, -1);
    EXPECT_FALSE(isRestartRequested());

    setRestartLauncher(nullptr);
    requestRestart(0, nullptr);
    EXPECT_FALSE(checkRestart());
    EXPECT_EQ(gLaunch.calls, 1);
    EXPECT_EQ(gLaunch.exitCode, -1);
}

TEST_F(RestartTest, CancelledRequestDoesNotRestart) {
    requestRestart(0, nullptr);
    cancelRestart();
    EXPECT_FALSE(checkRestart());
    EXPECT_EQ(gLaunch.calls, 0);
}

}  // namespace
