// Where the programs keep the user's files: config.ini in the configuration directory, the
// record files and the platform registry file in the data directory. By default these are the
// XDG directories ("$XDG_CONFIG_HOME/arena", else "~/.config/arena"; "$XDG_DATA_HOME/arena",
// else "~/.local/share/arena"); a run directory given to the program holds all of them instead.
// Nothing is written into the working directory.
#pragma once

#include <string>

struct UserPaths {
    std::string configDirectory;
    std::string dataDirectory;

    std::string configFile() const { return configDirectory + "/config.ini"; }
    std::string recordDirectory() const { return dataDirectory + "/records"; }
    std::string registryFile() const { return dataDirectory + "/registry.ini"; }
};

// The paths for a run directory (null or empty: the XDG directories). Empty directories when
// neither a run directory, the XDG variables nor HOME give one.
UserPaths userPaths(const char* runDirectory);
