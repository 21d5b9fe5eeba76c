// Fatal errors: the report that ends the program with a message.
//
// The error report holds five report callbacks (all doing nothing at start) and a user value;
// the fourth is the fatal-error callback. The application installs its own at start-up, before
// other threads run.
#pragma once

#include <cstdint>

// A report callback: (message, user value).
using JxErrorCallback = void (*)(const char* message, uint32_t userValue);

struct JxErrorReport {
    static constexpr uint32_t kCallbackCount = 5;
    static constexpr uint32_t kFatalCallback = 3;
    JxErrorCallback callbacks[kCallbackCount];
    uint32_t userValue;
};

// The process's error report.
JxErrorReport* getErrorReport();

// Message buffer of fatalError: at most kFatalMessageLimit - 1 characters are kept.
inline constexpr uint32_t kFatalMessageBuffer = 1024;
inline constexpr uint32_t kFatalMessageLimit = 1023;

// Formats the message (longer ones are cut to 1022 characters), passes it with the user value
// to the report's fatal-error callback (null report: the process's one), writes it to stderr
// and ends the process with exit code 1.
[[noreturn]] void fatalError(JxErrorReport* report, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Installs the fatal-error callback and its user value; null installs the do-nothing callback
// with user value 0.
void setFatalErrorHandler(JxErrorReport* report, JxErrorCallback callback, uint32_t userValue);
