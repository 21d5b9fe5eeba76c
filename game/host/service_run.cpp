#include "game/host/service_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    const pid_t parent = getpid();
    // Only async-signal-safe calls between fork and exec: the program is multi-threaded.
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Sent when this thread (the start-up thread, which waits below) ends, also by a kill
        // the program could not see coming; a parent already gone before the call is caught by
        // the check after it.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        execve(path.c_str(), argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed exec shows only as the child's status 127.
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

HeadlessServiceInput::~HeadlessServiceInput() {
    if (mFd >= 0) close(mFd);
}

bool HeadlessServiceInput::write(const std::string& text, std::string* error) {
    // Not closed on exec: the service-mode program is to inherit it.
    mFd = memfd_create("arena-service-input", 0);
    if (mFd < 0) {
        *error = std::string("no memory file: ") + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = pwrite(mFd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("cannot fill the memory file: ") + std::strerror(errno);
            return false;
        }
        done += size_t(n);
    }
    mPath = "/proc/self/fd/" + std::to_string(mFd);
    return true;
}

void entryPause(uint32_t ms) {
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
