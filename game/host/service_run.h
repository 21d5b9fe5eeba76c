// The entry's service path: after a run the operator ended with the test switch, the service-mode
// program runs while the platform is told (bytes 12 and 14 on the platform link) and its end is
// reported as the result GameResult.
//
// The program is started by its absolute path, never looked up through the search path. Start-up
// thread, after the game thread has ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/link/platform_link.h"

struct ServiceRunSettings {
    std::string program;   // absolute path of the service-mode program
    uint32_t pauseMs = 3000;  // pause after the program ends
    RkvLinkSettings link;
    std::vector<std::string> arguments;  // handed on after the run directory
};

// The running program's absolute path (empty when unknown).
std::string currentProgramPath();
// The service-mode program beside the program at `selfPath` ("<dir>/servicemode").
std::string defaultServiceProgram(const std::string& selfPath);
// The service-mode program to run: `configured` when given, else the first executable file of
// the one beside the program at `selfPath` and `buildTreeProgram` (where the build puts it);
// empty when there is none.
std::string findServiceProgram(const std::string& configured, const std::string& selfPath,
                               const std::string& buildTreeProgram);

// Starts `path` (absolute) with `arguments`, the caller's environment and working directory,
// and waits until it ends. False (nothing run) when the path is not absolute or the program
// cannot be started. Its exit status is not used. The program never outlives the caller: it is
// sent SIGTERM when the calling thread ends, however that happens.
bool runProgramAndWait(const std::string& path, const std::vector<std::string>& arguments = {});

// The service path; a run directory of the link is handed on (`--run-dir`), so that both programs
// share records and platform peers. The platform hears the start before the program and the end
// after it, also when the program cannot be started (no path, or it fails to start), which is
// skipped. True when the service program ran.
bool runServiceMode(const ServiceRunSettings& settings);

// The input script a headless service-mode run plays, in an anonymous memory file the program
// inherits and reads by its /proc path: nothing is written to disk and nothing is left behind,
// however either program ends. Gone when the object goes.
class HeadlessServiceInput {
public:
    HeadlessServiceInput() = default;
    HeadlessServiceInput(const HeadlessServiceInput&) = delete;
    HeadlessServiceInput& operator=(const HeadlessServiceInput&) = delete;
    ~HeadlessServiceInput();
    // Holds `text`; false with the reason in `error`.
    bool write(const std::string& text, std::string* error);
    // The path the started program opens ("/proc/self/fd/N").
    const std::string& path() const { return mPath; }

private:
    int mFd = -1;
    std::string mPath;
};

// Sleeps `ms` milliseconds (0: no pause).
void entryPause(uint32_t ms);
