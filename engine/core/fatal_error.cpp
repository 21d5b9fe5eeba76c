/*
 * Ends the process on a fatal error: the message is formatted, passed to the report's callback,
 * written to stderr, and the process exits with status 1. A null report selects the one shared
 * default.
 */
#include "engine/core/fatal_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ignoreReport(const char*, uint32_t) {}

JxErrorReport gErrorReport = {
    {ignoreReport, ignoreReport, ignoreReport, ignoreReport, ignoreReport}, 0};

}  // namespace

JxErrorReport* getErrorReport() {
    return &gErrorReport;
}

void fatalError(JxErrorReport* report, const char* format, ...) {
    if (!report) report = &gErrorReport;
    char message[kFatalMessageBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(message, kFatalMessageLimit, format, args);
    va_end(args);
    JxErrorCallback callback = report->callbacks[JxErrorReport::kFatalCallback];
    if (callback) callback(message, report->userValue);
    fputs(message, stderr);
    size_t length = strlen(message);
    // The length test comes first so that an empty message does not read before the buffer.
    if (length == 0 || message[length - 1] != '\n') fputc('\n', stderr);
    // _Exit skips exit handlers and may leave buffered output unwritten, so every output stream is
    // flushed first.
    fflush(nullptr);
    std::_Exit(1);
}

void setFatalErrorHandler(JxErrorReport* report, JxErrorCallback callback, uint32_t userValue) {
    if (!report) report = &gErrorReport;
    report->callbacks[JxErrorReport::kFatalCallback] = callback ? callback : ignoreReport;
    report->userValue = callback ? userValue : 0;
}
