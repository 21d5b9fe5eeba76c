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
// cannot be started. Its exit status is not used.
bool runProgramAndWait(const std::string& path, const std::vector<std::string>& arguments = {});

// The service path; a run directory of the link is handed on (`--run-dir`), so that both programs
// share records and platform peers. The platform hears the start before the program and the end
// after it, also when the program cannot be started (no path, or it fails to start), which is
// skipped. True when the service program ran.
bool runServiceMode(const ServiceRunSettings& settings);

// Sleeps `ms` milliseconds (0: no pause).
void entryPause(uint32_t ms);
