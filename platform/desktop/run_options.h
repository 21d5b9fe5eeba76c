// What the two programs' command lines and start-up share: counts and screenshot options, the
// run directory, the check of the user's config.ini, and screenshots a run never reached.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A frame (from 1) and the PNG file its picture goes to.
using ScreenshotRequest = std::pair<uint64_t, std::string>;

// A decimal count from `min` to `max`: digits only, no sign, nothing after them.
bool parseCountOption(const char* text, uint64_t min, uint64_t max, uint64_t* out);
// "N:FILE" with N a frame from 1 and a file name.
bool parseScreenshotOption(const char* text, ScreenshotRequest* out);
// Tells on stderr of a screenshot whose frame lies past `frames` (0: no limit); true when one
// does.
bool refuseScreenshotPastFrames(const char* program, const std::vector<ScreenshotRequest>& shots,
                                uint64_t frames);
// A name of the video back-end table (window.h); kVideoBackendsText says which those are.
bool isVideoBackendName(const char* name);
inline constexpr const char* kVideoBackendsText =
    "takes a video back-end: sdl, offscreen, dummy or null";

// Makes `path` (null or empty: the default one) the run directory, created with access for its
// owner only when missing and made private when others may read it; the reason it cannot be one,
// empty when it can.
std::string prepareRunDirectory(const char* path);

// Tells each problem of the config.ini at `path` on stderr, after "<program>: warning: ".
void reportConfigProblems(const char* program, const char* path);

// Tells on stderr of each screenshot a run of `framesRun` frames never reached; answers how many
// there were.
uint32_t reportScreenshotsNotTaken(const char* program, const std::vector<ScreenshotRequest>& shots,
                                   uint64_t framesRun);
