// os::SingleInstance: one running copy of a program per user, the stand-in for a named mutex
// created initially owned.
//
// The first copy takes an exclusive lock (flock) on "<run directory>/<name>.lock" and listens
// on a datagram socket "<run directory>/<name>.sock". A later copy finds the lock taken, sends
// the first one a restore request through the socket and gives up. The lock goes with the
// process: it is released by release(), by the destructor, and by the system when the process
// ends in any way, so a crashed copy never blocks the next one. The lock and the socket are not
// inherited by processes the program starts.
//
// The run directory is, in order: the one given, $JX_RUN_DIR, "$XDG_RUNTIME_DIR/jx", or
// "/tmp/jx-<uid>". It is created with mode 0700 and must be a real directory (not a link)
// owned by the user that no other user may write to; otherwise nothing is locked. One that others
// may read is made private (mode 0700), with one message on stderr.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <string>

namespace os {

class SingleInstance {
public:
    enum class Result {
        Acquired,        // this is the first copy
        AlreadyRunning,  // another process holds the lock
        Failed,          // no usable run directory, or the lock file could not be opened
    };

    SingleInstance() = default;
    ~SingleInstance() { release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock for `name` (characters other than letters, digits, '.', '-' and '_'
    // become '_'). `runDirectory` null or empty: the default above. Acquiring again while held
    // answers Acquired at once.
    Result acquire(const char* name, const char* runDirectory = nullptr);
    // Closes the socket, removes its file and releases the lock.
    void release();
    bool isHeld() const { return mLockFd >= 0; }

    // First copy: true when at least one restore request arrived since the last call (never
    // blocks; all pending requests are taken).
    bool takeRestoreRequest();

    // A later copy: asks the holder of `name` to restore its window. True when the request was
    // delivered to a listening copy.
    static bool requestRestore(const char* name, const char* runDirectory = nullptr);

    // The run directory to use for `runDirectory` (see above), created and checked; "" when
    // none is usable.
    static std::string prepareRunDirectory(const char* runDirectory);

    const std::string& getLockPath() const { return mLockPath; }
    const std::string& getSocketPath() const { return mSocketPath; }

private:
    int mLockFd = -1;
    int mSocketFd = -1;
    std::string mLockPath;
    std::string mSocketPath;
};

}  // namespace os
