#include "os/serial/serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace os {

namespace {

// Longest wait of write() for the device to take bytes.
constexpr int kWriteTimeoutMs = 1000;

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, ModemLines*>& modemRegistry() {
    static std::map<std::string, ModemLines*> lines;
    return lines;
}

std::map<std::string, std::string>& portRegistry() {
    static std::map<std::string, std::string> paths;
    return paths;
}

ModemLines* attachedLines(const std::string& path) {
    std::lock_guard<std::mutex> guard(registryLock());
    auto it = modemRegistry().find(path);
    return it == modemRegistry().end() ? nullptr : it->second;
}

bool baudConstant(uint32_t baud, speed_t* out) {
    static const struct {
        uint32_t rate;
        speed_t constant;
    } kRates[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},   {9600, B9600},
                  {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
                  {230400, B230400}, {460800, B460800}};
    for (const auto& r : kRates) {
        if (r.rate == baud) {
            *out = r.constant;
            return true;
        }
    }
    return false;
}

std::string upperName(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

}  // namespace

void attachModemLines(const std::string& path, ModemLines* lines) {
    std::lock_guard<std::mutex> guard(registryLock());
    if (lines) {
        modemRegistry()[path] = lines;
    } else {
        modemRegistry().erase(path);
    }
}

std::string serialPortPath(const char* name) {
    const std::string key = upperName(name);
    if (key.empty()) return std::string();
    std::string value;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        auto it = portRegistry().find(key);
        if (it != portRegistry().end()) {
            value = it->second;
            found = true;
        }
    }
    if (!found) {
        std::string variable = "JX_SERIAL_";
        for (char c : key) variable += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
        if (const char* env = getenv(variable.c_str())) {
            value = env;
            found = true;
        }
    }
    if (!found && key.size() == 4 && key.compare(0, 3, "COM") == 0 && key[3] >= '1' &&
        key[3] <= '4') {
        value = "/dev/ttyS";
        value += static_cast<char>(key[3] - 1);
    }
    if (value == "none") value.clear();
    return value;
}

void setSerialPortPath(const char* name, const char* path) {
    std::lock_guard<std::mutex> guard(registryLock());
    if (path) {
        portRegistry()[upperName(name)] = path;
    } else {
        portRegistry().erase(upperName(name));
    }
}

SerialLine::~SerialLine() { close(); }

bool SerialLine::fail(const char* what, int err) {
    mError = what;
    if (err != 0) {
        mError += ": ";
        mError += strerror(err);
    }
    return false;
}

bool SerialLine::open(const char* path, const SerialConfig& config) {
    if (mFd >= 0) return fail("line already open", 0);
    if (!path || !*path) return fail("no device configured", 0);
    speed_t speed;
    if (!baudConstant(config.baud, &speed)) return fail("unsupported baud rate", 0);
    if (config.dataBits < 5 || config.dataBits > 8 || config.stopBits < 1 || config.stopBits > 2)
        return fail("unsupported framing", 0);

    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("cannot open device", errno);
    termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        int err = errno;
        ::close(fd);
        return fail("not a terminal", err);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        int err = errno;
        ::close(fd);
        return fail("cannot take the device exclusively", err);
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[config.dataBits - 5] | CREAD | CLOCAL;
    if (config.parity) tio.c_cflag |= PARENB;
    if (config.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        int err = errno;
        ::close(fd);
        return fail("device refuses the line settings", err);
    }
    tcflush(fd, TCIOFLUSH);
    mFd = fd;
    mReadTimeoutMs = config.readTimeoutMs;
    mLines = attachedLines(path);
    mError.clear();
    return true;
}

void SerialLine::close() {
    if (mFd >= 0) {
        ioctl(mFd, TIOCNXCL);
        ::close(mFd);
        mFd = -1;
    }
    mLines = nullptr;
}

int SerialLine::write(const uint8_t* data, size_t size) {
    if (mFd < 0) return fail("line not open", 0), -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(mFd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return fail("write failed", errno), -1;
        pollfd p = {mFd, POLLOUT, 0};
        int r = poll(&p, 1, kWriteTimeoutMs);
        if (r == 0) return fail("write timed out", 0), -1;
        if (r < 0 && errno != EINTR) return fail("write failed", errno), -1;
    }
    return static_cast<int>(done);
}

void SerialLine::discardInput() {
    if (mFd >= 0) tcflush(mFd, TCIFLUSH);
}

int SerialLine::pending() const {
    if (mFd < 0) return -1;
    int n = 0;
    if (ioctl(mFd, FIONREAD, &n) != 0) return -1;
    return n;
}

int SerialLine::read(uint8_t* buffer, size_t limit) {
    if (mFd < 0) return fail("line not open", 0), -1;
    if (limit == 0) return 0;
    int waiting = pending();
    if (waiting <= 0) {
        pollfd p = {mFd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(mReadTimeoutMs));
        if (r == 0) return 0;
        if (r < 0) return errno == EINTR ? 0 : (fail("read failed", errno), -1);
        if (!(p.revents & POLLIN)) return fail("line hung up", 0), -1;
    }
    for (;;) {
        ssize_t n = ::read(mFd, buffer, limit);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        return fail("read failed", errno), -1;
    }
}

bool SerialLine::setRts(bool on) {
    if (mFd < 0) return fail("line not open", 0);
    if (mLines) return mLines->setRts(on) ? true : fail("modem lines refuse RTS", 0);
    int bits = 0;
    if (ioctl(mFd, TIOCMGET, &bits) != 0) return fail("device has no modem lines", errno);
    bits = on ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    if (ioctl(mFd, TIOCMSET, &bits) != 0) return fail("cannot set RTS", errno);
    return true;
}

int SerialLine::cts() {
    if (mFd < 0) return fail("line not open", 0), -1;
    if (mLines) {
        int v = mLines->cts();
        if (v < 0) fail("modem lines cannot read CTS", 0);
        return v < 0 ? -1 : (v ? 1 : 0);
    }
    int bits = 0;
    if (ioctl(mFd, TIOCMGET, &bits) != 0) return fail("device has no modem lines", errno), -1;
    return (bits & TIOCM_CTS) ? 1 : 0;
}

PseudoTerminal::~PseudoTerminal() { close(); }

bool PseudoTerminal::open() {
    if (mMaster >= 0) return false;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios tio;
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    mMaster = master;
    mSlave = slave;
    mSlavePath = name;
    return true;
}

void PseudoTerminal::close() {
    if (mSlave >= 0) ::close(mSlave);
    if (mMaster >= 0) ::close(mMaster);
    mSlave = mMaster = -1;
    mSlavePath.clear();
}

}  // namespace os
