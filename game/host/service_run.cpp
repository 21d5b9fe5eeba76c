#include "game/host/service_run.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/core/allocator.h"
#include "game/host/engine_memory.h"

extern char** environ;

std::string currentProgramPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string defaultServiceProgram(const std::string& selfPath) {
    const size_t slash = selfPath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : selfPath.substr(0, slash);
    return dir + "/servicemode";
}

std::string findServiceProgram(const std::string& configured, const std::string& selfPath,
                               const std::string& buildTreeProgram) {
    if (!configured.empty()) return configured;
    for (const std::string& candidate : {defaultServiceProgram(selfPath), buildTreeProgram}) {
        struct stat st {};
        if (!candidate.empty() && candidate[0] == '/' && stat(candidate.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool runProgramAndWait(const std::string& path, const std::vector<std::string>& arguments) {
    if (path.empty() || path[0] != '/') return false;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // posix_spawn may report a failed exec only through the child's status 127.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

bool runServiceMode(const ServiceRunSettings& settings) {
    // The main system's end destroyed every allocator: the link needs a Global heap again.
    rebuildGlobalHeap();
    bool ran = false;
    {
        RkvPlatformLink link(0, settings.link);
        link.sendServiceStart(0);
        std::vector<std::string> arguments;
        if (!settings.link.runDirectory.empty()) arguments = {"--run-dir", settings.link.runDirectory};
        arguments.insert(arguments.end(), settings.arguments.begin(), settings.arguments.end());
        ran = runProgramAndWait(settings.program, arguments);
        // A program that cannot be started is skipped: the platform still hears the end.
        link.sendServiceEnd();
    }
    destroyAllocators();
    entryPause(settings.pauseMs);
    return ran;
}

void entryPause(uint32_t ms) {
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
