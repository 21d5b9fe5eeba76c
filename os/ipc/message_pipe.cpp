// Local message pipes over AF_UNIX SOCK_SEQPACKET sockets in the run directory.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "os/ipc/ipc.h"

namespace os {

namespace {

bool socketAddress(const std::string& path, sockaddr_un* address) {
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int clampTimeout(uint32_t timeoutMs) {
    if (timeoutMs == kInfinite) return -1;
    return static_cast<int>(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs);
}

// Waits for `events` on `fd`; true when one is there. Interruptions do not stretch the wait
// beyond one more slice of it.
bool waitFor(int fd, short events, uint32_t timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, clampTimeout(timeoutMs));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

}  // namespace

int connectLocalSocket(const std::string& path) {
    sockaddr_un address;
    if (!socketAddress(path, &address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int listenLocalSocket(const std::string& path, int backlog) {
    sockaddr_un address;
    if (!socketAddress(path, &address)) return -1;
    struct stat st;
    // A socket file left by a listener that ended without closing; nothing else is replaced.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return -1;
        }
        unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    chmod(path.c_str(), 0600);
    return fd;
}

// --- MessagePipe -----------------------------------------------------------------------------

PipeResult MessagePipe::connect(const std::string& runDir, const char* name) {
    close();
    if (runDir.empty()) return PipeResult::Failed;
    const int fd = connectLocalSocket(runDir + "/" + ipcFileName(name));
    if (fd < 0) {
        if (errno == ENOENT) return PipeResult::Missing;
        if (errno == ECONNREFUSED || errno == EAGAIN) return PipeResult::NoReader;
        return PipeResult::Failed;
    }
    mFd = fd;
    return PipeResult::Done;
}

void MessagePipe::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
}

PipeResult MessagePipe::send(const void* data, size_t size, uint32_t timeoutMs) {
    if (mFd < 0 || size > kMessagePipeMax) return PipeResult::Failed;
    for (;;) {
        const ssize_t n = ::send(mFd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(size)) return PipeResult::Done;
        if (n >= 0) return PipeResult::Failed;
        if (errno == EINTR) continue;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return PipeResult::NoReader;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return PipeResult::Failed;
        if (!waitFor(mFd, POLLOUT, timeoutMs)) return PipeResult::Timeout;
    }
}

PipeResult MessagePipe::receive(void* buffer, size_t capacity, size_t* size, uint32_t timeoutMs) {
    if (size) *size = 0;
    if (mFd < 0) return PipeResult::Failed;
    for (;;) {
        const ssize_t n = ::recv(mFd, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
        if (n > 0) {
            if (static_cast<size_t>(n) > capacity) return PipeResult::TooLong;
            if (size) *size = static_cast<size_t>(n);
            return PipeResult::Done;
        }
        if (n == 0) return PipeResult::NoReader;  // the peer closed its end
        if (errno == EINTR) continue;
        if (errno == ECONNRESET || errno == ENOTCONN) return PipeResult::NoReader;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return PipeResult::Failed;
        if (!waitFor(mFd, POLLIN, timeoutMs)) return PipeResult::Timeout;
    }
}

void MessagePipe::discardInput() {
    if (mFd < 0) return;
    uint8_t sink[64];
    while (::recv(mFd, sink, sizeof sink, MSG_DONTWAIT | MSG_TRUNC) > 0) {
    }
}

// --- MessagePipeListener ---------------------------------------------------------------------

bool MessagePipeListener::create(const std::string& runDir, const char* name) {
    close();
    if (runDir.empty()) return false;
    const std::string path = runDir + "/" + ipcFileName(name);
    const int fd = listenLocalSocket(path, 4);
    if (fd < 0) return false;
    mFd = fd;
    mPath = path;
    return true;
}

void MessagePipeListener::close() {
    if (mFd >= 0) {
        ::close(mFd);
        unlink(mPath.c_str());
    }
    mFd = -1;
    mPath.clear();
}

bool MessagePipeListener::accept(MessagePipe* pipe, uint32_t timeoutMs) {
    if (mFd < 0 || pipe == nullptr) return false;
    if (!waitFor(mFd, POLLIN, timeoutMs)) return false;
    const int fd = ::accept4(mFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    pipe->close();
    pipe->mFd = fd;
    return true;
}

}  // namespace os
