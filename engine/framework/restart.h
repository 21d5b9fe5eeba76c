// Restart: at the end of the run the application can start the program again with a chosen
// argument list.
//
// The application saves its argument vector and working directory at init
// (saveRestartState) and calls checkRestart from its destructor. When a restart was requested,
// checkRestart calls the pre-restart functions, builds the new process's argument vector (the
// program's own path, then the restart arguments, each passed as it is: no command-line text
// is built, so blanks and quotes inside arguments survive), starts it in the saved working
// directory through the installed launcher and ends the process with exit code 0.
//
// Starting processes is a platform service: the program installs the launcher. Without one,
// or when it fails, checkRestart frees the restart storage and returns false, and the program
// ends normally. All of this runs on the application's thread; the storage has its own lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Most pre-restart functions.
inline constexpr uint32_t kMaxPreRestartFunctions = 5;

// Copies the argument vector and the working directory (null: none).
void saveRestartState(int argc, const char* const* argv, const char* workingDirectory);
uint32_t getSavedArgumentCount();
// Saved argument i, or null.
const char* getSavedArgument(uint32_t i);
// The saved working directory ("" when none).
const char* getSavedWorkingDirectory();

// Requests a restart with these arguments (the program path is added in front).
void requestRestart(int argc, const char* const* argv);
void cancelRestart();
bool isRestartRequested();
// Adds a function to call before restarting; false when kMaxPreRestartFunctions are held.
bool addPreRestartFunction(void (*function)());

// Starts the program: argv is null-terminated, argv[0] the program path. True when started.
using JxRestartLauncher = bool (*)(const char* const* argv, const char* workingDirectory);
void setRestartLauncher(JxRestartLauncher launcher);
// Ends the process after a successful launch (default: std::exit).
using JxRestartExit = void (*)(int code);
void setRestartExit(JxRestartExit exitFunction);

// The argument vector a restart starts: the program path, then the restart arguments.
std::vector<std::string> buildRestartArguments();

// Restarts when requested (see the file comment); otherwise frees the restart storage.
// Answers false when the process goes on (no request, no launcher or a failed launch).
bool checkRestart();
