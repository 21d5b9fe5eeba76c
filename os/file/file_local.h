// Private to os/file/file*.cpp: the one way files are opened, and temporaries beside a target.
#pragma once

#include <sys/types.h>

#include <string>

namespace os::detail {

// Opens a native path with open(2) `flags` (and `mode` when it creates) only when it names a
// regular file, and never waits in the open: a FIFO, a device or a socket is refused at once
// (-1, errno EACCES; EISDIR for a directory). The descriptor answered is close-on-exec and
// blocking. -1 with errno set on failure.
int openRegularFile(const char* native, int flags, mode_t mode);

// Creates a new file beside `target` under a temporary name ("." + its name + ".tmp" + six
// characters), with `mode` less the process's umask, and holds an exclusive lock on it while
// the descriptor stays open. Answers the descriptor (-1 with errno set) and the name.
int createTemporaryBeside(const std::string& target, mode_t mode, std::string* tempPath);

// Removes the temporaries beside `target` that an earlier write left behind when it was cut
// off: those whose writer no longer holds their lock.
void removeLeftoverTemporaries(const std::string& target);

// True when the open descriptor `fd` is the file that `path` names (links not followed).
bool sameFile(int fd, const char* path);

}  // namespace os::detail
