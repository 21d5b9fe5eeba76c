/*
 * Runs fatalError in death tests, where a child process ends and its exit code and stderr are
 * matched, and checks the installing of a handler on a copy of the report within the test process.
 */
#include "engine/core/fatal_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void reportLength(const char* message, uint32_t user) {
    fprintf(stderr, "callback user=%u length=%zu\n", user, strlen(message));
}

TEST(FatalErrorDeathTest, PrintsTheMessageAndExitsWithCodeOne) {
    EXPECT_EXIT(fatalError(nullptr, "Failed open file. %s %d\n", "data\\a.bin", 2),
                ::testing::ExitedWithCode(1), "Failed open file\\. data\\\\a\\.bin 2");
}

TEST(FatalErrorDeathTest, TheCallbackGetsTheCutMessageAndUserValue) {
    std::string longText(2000, 'x');
    // The handler is installed inside the death statement, so only the child process's report
    // changes and the other tests still find the do-nothing callbacks.
    EXPECT_EXIT(
        {
            setFatalErrorHandler(nullptr, reportLength, 77);
            fatalError(nullptr, "%s", longText.c_str());
        },
        ::testing::ExitedWithCode(1), "callback user=77 length=1022");
}

TEST(FatalErrorTest, NullHandlerRestoresTheDoNothingCallback) {
    // Works on a copy, so that the process's own report keeps its callbacks for the loop at the
    // end.
    JxErrorReport report = *getErrorReport();
    setFatalErrorHandler(&report, reportLength, 5);
    EXPECT_EQ(report.callbacks[JxErrorReport::kFatalCallback], &reportLength);
    EXPECT_EQ(report.userValue, 5u);
    setFatalErrorHandler(&report, nullptr, 9);
    EXPECT_NE(report.callbacks[JxErrorReport::kFatalCallback], nullptr);
    EXPECT_NE(report.callbacks[JxErrorReport::kFatalCallback], &reportLength);
    EXPECT_EQ(report.userValue, 0u);
    // The process's report starts with do-nothing callbacks.
    for (JxErrorCallback c : getErrorReport()->callbacks) EXPECT_NE(c, nullptr);
}

}  // namespace
