// Running the `arena` program from a test: the operator's game settings record in a run
// directory, and the program started with its output into a file. Header-only; the including
// target defines JX_ARENA_PROGRAM and links platform_records. Test thread.
#pragma once

#include <fcntl.h>
#include <spawn.h>

#include <string>
#include <vector>

#include "platform/records/record_file.h"
#include "platform/records/settings_record.h"

extern char** environ;

namespace arena_run {

// Writes the operator's game settings record (the eight words of settings_record.h) into the run
// directory's records, as the service mode does; false when it cannot be written.
inline bool writeGameSettings(const std::string& runDirectory,
                              const int32_t (&game)[kGameSettingWords]) {
    RecordFileSettings settings;
    settings.driveRoot = runDirectory + "/records";
    if (recordFileInit(settings) != 0) return false;
    bool written = false;
    {
        RecordSet writer;
        written = writer.prepareRecord(game, sizeof game) == 0 &&
                  writer.requestWrite(kGameSettingSet, kSettingExtension, -1, true) == 0 &&
                  writer.waitIdle(20000) == 0 && writer.lastResult() == 0;
    }
    recordFileShutdown();
    return written;
}

// Starts the program with `arguments`, its standard output and error into the file `out`; the
// process id, or -1.
inline pid_t startArena(const std::vector<std::string>& arguments, const std::string& out) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(JX_ARENA_PROGRAM));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, JX_ARENA_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace arena_run
