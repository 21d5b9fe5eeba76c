#include "os/system/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {
namespace {

constexpr char kRestoreRequest[] = "restore";

std::string safeName(const char* name) {
    std::string out = name && *name ? name : "program";
    for (char& c : out) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
        if (!keep) c = '_';
    }
    if (out == "." || out == "..") out = "_";
    return out;
}

// Creates the directory (mode 0700) when missing. An existing one must be a real directory (not
// a link) of this user. One that others may only read is made private, once and with one
// message; one that others may write to is refused, since anything in it may be theirs.
bool checkPrivateDirectory(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr,
                     "run directory %s is not a directory of this user's own (a link, a file or "
                     "another user's); nothing is locked in it\n",
                     path.c_str());
        return false;
    }
    const unsigned mode = st.st_mode & 07777;
    bool ok = true;
    if (mode & 022) {
        std::fprintf(stderr,
                     "run directory %s may be written by other users (mode %04o); nothing is "
                     "locked in it: give it mode 0700\n",
                     path.c_str(), mode);
        ok = false;
    } else if (mode & 077) {
        ok = ::fchmod(fd, mode & 07700) == 0;
        if (ok)
            std::fprintf(stderr,
                         "run directory %s was open to other users (mode %04o): made private "
                         "(%04o)\n",
                         path.c_str(), mode, mode & 07700);
        else
            std::fprintf(stderr,
                         "run directory %s is open to other users (mode %04o) and cannot be made "
                         "private: %s\n",
                         path.c_str(), mode, std::strerror(errno));
    }
    ::close(fd);
    return ok;
}

bool makeSocketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string SingleInstance::prepareRunDirectory(const char* runDirectory) {
    std::string path;
    if (runDirectory && *runDirectory) {
        path = runDirectory;
    } else if (const char* env = std::getenv("JX_RUN_DIR"); env && *env) {
        path = env;
    } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        path = std::string(xdg) + "/jx";
    } else {
        path = "/tmp/jx-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return checkPrivateDirectory(path) ? path : std::string();
}

SingleInstance::Result SingleInstance::acquire(const char* name, const char* runDirectory) {
    if (isHeld()) return Result::Acquired;
    std::string dir = prepareRunDirectory(runDirectory);
    if (dir.empty()) return Result::Failed;
    std::string base = dir + "/" + safeName(name);

    int fd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::AlreadyRunning : Result::Failed;
    }
    mLockFd = fd;
    mLockPath = base + ".lock";

    // The restore channel. Holding the lock, any socket file left here is a dead copy's.
    sockaddr_un address;
    std::string socketPath = base + ".sock";
    if (makeSocketAddress(socketPath, &address)) {
        ::unlink(socketPath.c_str());
        int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            mSocketFd = s;
            mSocketPath = socketPath;
        } else if (s >= 0) {
            ::close(s);
        }
    }
    return Result::Acquired;
}

void SingleInstance::release() {
    if (mSocketFd >= 0) {
        ::close(mSocketFd);
        ::unlink(mSocketPath.c_str());
        mSocketFd = -1;
    }
    mSocketPath.clear();
    if (mLockFd >= 0) {
        // The lock file stays: removing it could let two copies lock different files.
        ::close(mLockFd);
        mLockFd = -1;
    }
    mLockPath.clear();
}

bool SingleInstance::takeRestoreRequest() {
    if (mSocketFd < 0) return false;
    bool requested = false;
    char buffer[32];
    for (;;) {
        ssize_t n = ::recv(mSocketFd, buffer, sizeof(buffer), 0);
        if (n < 0) break;
        if (static_cast<size_t>(n) == sizeof(kRestoreRequest) - 1 &&
            std::memcmp(buffer, kRestoreRequest, sizeof(kRestoreRequest) - 1) == 0)
            requested = true;
    }
    return requested;
}

bool SingleInstance::requestRestore(const char* name, const char* runDirectory) {
    std::string dir = prepareRunDirectory(runDirectory);
    if (dir.empty()) return false;
    sockaddr_un address;
    if (!makeSocketAddress(dir + "/" + safeName(name) + ".sock", &address)) return false;
    int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ssize_t n = ::sendto(s, kRestoreRequest, sizeof(kRestoreRequest) - 1, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::close(s);
    return n == static_cast<ssize_t>(sizeof(kRestoreRequest) - 1);
}

}  // namespace os
