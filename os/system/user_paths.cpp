#include "os/system/user_paths.h"

#include <cstdlib>

namespace {

// $variable/arena, else $HOME/fallback/arena; empty when neither is set (relative values of
// the variable are ignored, as the XDG rules ask).
std::string xdgDirectory(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return std::string(value) + "/arena";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + fallback + "/arena";
    return {};
}

}  // namespace

UserPaths userPaths(const char* runDirectory) {
    if (runDirectory && *runDirectory) return UserPaths{runDirectory, runDirectory};
    return UserPaths{xdgDirectory("XDG_CONFIG_HOME", ".config"),
                     xdgDirectory("XDG_DATA_HOME", ".local/share")};
}
