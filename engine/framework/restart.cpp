#include "engine/framework/restart.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os/thread/mutex.h"

namespace {

struct RestartState {
    os::Mutex lock;
    std::vector<std::string> savedArguments;
    std::string workingDirectory;
    bool requested = false;
    std::vector<void (*)()> preRestart;
    std::vector<std::string> restartArguments;
    JxRestartLauncher launcher = nullptr;
    JxRestartExit exitFunction = nullptr;
};

RestartState& state() {
    static RestartState s;
    return s;
}

void freeStorage(RestartState& s) {
    s.savedArguments = {};
    s.workingDirectory = {};
    s.restartArguments = {};
    s.preRestart = {};
    s.requested = false;
}

std::vector<std::string> copyArguments(int argc, const char* const* argv) {
    std::vector<std::string> out;
    for (int i = 0; argv && i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
    return out;
}

// The running program's file, or the saved argv[0] when it cannot be found.
std::string programPath(const RestartState& s) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !self.empty()) return self.string();
    return s.savedArguments.empty() ? std::string() : s.savedArguments[0];
}

}  // namespace

void saveRestartState(int argc, const char* const* argv, const char* workingDirectory) {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    s.savedArguments = copyArguments(argc, argv);
    s.workingDirectory = workingDirectory ? workingDirectory : "";
}

uint32_t getSavedArgumentCount() {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    return static_cast<uint32_t>(s.savedArguments.size());
}

const char* getSavedArgument(uint32_t i) {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    return i < s.savedArguments.size() ? s.savedArguments[i].c_str() : nullptr;
}

const char* getSavedWorkingDirectory() {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    return s.workingDirectory.c_str();
}

void requestRestart(int argc, const char* const* argv) {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    s.restartArguments = copyArguments(argc, argv);
    s.requested = true;
}

void cancelRestart() {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    s.requested = false;
    s.restartArguments = {};
}

bool isRestartRequested() {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    return s.requested;
}

bool addPreRestartFunction(void (*function)()) {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    if (!function || s.preRestart.size() >= kMaxPreRestartFunctions) return false;
    s.preRestart.push_back(function);
    return true;
}

void setRestartLauncher(JxRestartLauncher launcher) {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    s.launcher = launcher;
}

void setRestartExit(JxRestartExit exitFunction) {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    s.exitFunction = exitFunction;
}

std::vector<std::string> buildRestartArguments() {
    RestartState& s = state();
    os::ScopedLock guard(s.lock);
    std::vector<std::string> argv;
    argv.push_back(programPath(s));
    argv.insert(argv.end(), s.restartArguments.begin(), s.restartArguments.end());
    return argv;
}

bool checkRestart() {
    RestartState& s = state();
    std::vector<void (*)()> preRestart;
    {
        os::ScopedLock guard(s.lock);
        if (!s.requested) {
            freeStorage(s);
            return false;
        }
        preRestart = s.preRestart;
    }
    for (void (*function)() : preRestart) function();

    const std::vector<std::string> arguments = buildRestartArguments();
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    JxRestartLauncher launcher;
    JxRestartExit exitFunction;
    std::string workingDirectory;
    {
        os::ScopedLock guard(s.lock);
        launcher = s.launcher;
        exitFunction = s.exitFunction;
        workingDirectory = s.workingDirectory;
        freeStorage(s);
    }
    if (!launcher || !launcher(argv.data(), workingDirectory.c_str())) return false;
    if (exitFunction)
        exitFunction(0);
    else
        std::exit(0);
    return true;
}
