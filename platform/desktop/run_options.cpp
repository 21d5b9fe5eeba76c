/*
 * Turns option text into values, prepares the run directory and tells start-up and end-of-run
 * problems on stderr. The parsers answer with a bool and write `out` only on success, while
 * prepareRunDirectory answers with a reason, where empty text means success. A parsed screenshot
 * request can be held against the frame limit and later against the frames really run. No state is
 * kept here between calls.
 */
#include "platform/desktop/run_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/file/file.h"
#include "os/system/single_instance.h"
#include "os/window/window.h"
#include "platform/desktop/config_check.h"

bool parseCountOption(const char* text, uint64_t min, uint64_t max, uint64_t* out) {
    if (!text || !*text) return false;
    // strtoull itself would skip leading spaces and take a sign, even turning "-1" into a huge
    // value, so anything but digits is refused first.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    // On overflow strtoull returns the same value as for 18446744073709551615, and only errno
    // tells them apart; a stale errno would refuse a good number.
    errno = 0;
    const unsigned long long n = std::strtoull(text, nullptr, 10);
    if (errno || n < min || n > max) return false;
    *out = n;
    return true;
}

bool parseScreenshotOption(const char* text, ScreenshotRequest* out) {
    // The first colon splits the text, so a file name may hold more of them: "12:/t/x:y.png" is
    // frame 12 and "/t/x:y.png". `text` must not be null.
    const char* colon = std::strchr(text, ':');
    if (!colon || !colon[1]) return false;
    uint64_t frame = 0;
    if (!parseCountOption(std::string(text, colon).c_str(), 1, UINT64_MAX, &frame)) return false;
    *out = {frame, colon + 1};
    return true;
}

bool refuseScreenshotPastFrames(const char* program, const std::vector<ScreenshotRequest>& shots,
                                uint64_t frames) {
    for (const auto& [frame, path] : shots) {
        if (frames == 0 || frame <= frames) continue;
        std::fprintf(stderr, "%s: --screenshot %llu:%s lies past --frames %llu\n", program,
                     static_cast<unsigned long long>(frame), path.c_str(),
                     static_cast<unsigned long long>(frames));
        // Only the first offending screenshot is told.
        return true;
    }
    return false;
}

bool isVideoBackendName(const char* name) {
    for (uint32_t i = 0; i < os::getVideoBackendCount(); ++i)
        if (std::strcmp(os::getVideoBackends()[i].name, name) == 0) return true;
    return false;
}

std::string prepareRunDirectory(const char* path) {
    const bool given = path && *path;
    if (given && !os::createPrivateDirectory(path)) {
        // Nothing at the path means that creating it failed; something there is taken to be a
        // file.
        const uint32_t attributes = os::getFileAttributes(path);
        if (attributes == os::kInvalidAttributes)
            return std::string("run directory \"") + path +
                   "\" cannot be created (is its parent directory there and writable?)";
        return std::string("run directory \"") + path + "\" is a file, not a directory";
    }
    // Its owner and mode: the single-instance lock and the platform's channels live in it.
    if (os::SingleInstance::prepareRunDirectory(path).empty())
        return given ? std::string("run directory \"") + path + "\" cannot be used"
                     : std::string("the default run directory cannot be used (--run-dir names "
                                   "another)");
    return {};
}

void reportConfigProblems(const char* program, const char* path) {
    for (const std::string& problem : checkConfigFile(path))
        std::fprintf(stderr, "%s: warning: %s\n", program, problem.c_str());
}

uint32_t reportScreenshotsNotTaken(const char* program, const std::vector<ScreenshotRequest>& shots,
                                   uint64_t framesRun) {
    uint32_t missed = 0;
    for (const auto& [frame, path] : shots) {
        // The last frame run counts as reached: for frames 5 and 100, a run of 99 misses one and a
        // run of 4 misses both.
        if (frame <= framesRun) continue;
        std::fprintf(
            stderr,
            "%s: screenshot of frame %llu to \"%s\" not taken: the run ended after %llu frames\n",
            program, static_cast<unsigned long long>(frame), path.c_str(),
            static_cast<unsigned long long>(framesRun));
        ++missed;
    }
    return missed;
}
