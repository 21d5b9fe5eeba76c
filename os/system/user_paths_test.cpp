/*
 * Checks which directories are chosen for a given run directory and for combinations of the XDG
 * variables and HOME. The table test changes the real process environment, with guards that put it
 * back after each case.
 */
#include "os/system/user_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets (or unsets, with null) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        // Copied at once, since a later setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) mOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* mName;
    // Empty means the variable was unset, which differs from set to an empty string.
    std::optional<std::string> mOld;
};

TEST(UserPaths, RunDirectoryHoldsEverything) {
    const UserPaths p = userPaths("/tmp/run");
    EXPECT_EQ(p.configFile(), "/tmp/run/config.ini");
    EXPECT_EQ(p.recordDirectory(), "/tmp/run/records");
    EXPECT_EQ(p.registryFile(), "/tmp/run/registry.ini");
}

TEST(UserPaths, XdgDirectoriesThenHome) {
    struct Case {
        const char* config;
        const char* data;
        const char* home;
        std::string configDir;
        std::string dataDir;
    };
    // In the third case neither "relative" nor "" starts with a slash, so both fall back to HOME.
    const Case cases[] = {
        {"/x/cfg", "/x/data", "/home/u", "/x/cfg/arena", "/x/data/arena"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/arena", "/home/u/.local/share/arena"},
        {"relative", "", "/home/u", "/home/u/.config/arena", "/home/u/.local/share/arena"},
        {nullptr, nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config), data("XDG_DATA_HOME", c.data),
            home("HOME", c.home);
        const UserPaths p = userPaths(nullptr);
        EXPECT_EQ(p.configDirectory, c.configDir);
        EXPECT_EQ(p.dataDirectory, c.dataDir);
        EXPECT_EQ(userPaths("").configDirectory, c.configDir);
    }
}

}  // namespace
