#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/file/file.h"
#include "os/ipc/ipc.h"
#include "os/time/clock.h"

namespace os {

namespace {

constexpr size_t kMaxRegistryFile = 64 * 1024;
// Longest wait for another writer of the key to finish its rewrite.
constexpr uint32_t kWriterWaitMs = 1000;

// The writers' turn at a key: an exclusive lock on "<key file>.lock", taken within
// kWriterWaitMs. A rewrite reads the file and writes it anew under it, so the values another
// process writes meanwhile are not lost; the lock goes with the descriptor, also when its
// process dies.
class WriterTurn {
public:
    explicit WriterTurn(const std::string& keyFile) {
        mFd = ::open((keyFile + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mFd < 0) return;
        for (uint32_t waited = 0;; waited += 5) {
            if (::flock(mFd, LOCK_EX | LOCK_NB) == 0) {
                mHeld = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (waited >= kWriterWaitMs) return;
            realClock().sleepMs(5);
        }
    }
    ~WriterTurn() {
        if (mFd >= 0) ::close(mFd);
    }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;
    bool held() const { return mHeld; }

private:
    int mFd = -1;
    bool mHeld = false;
};

bool validName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name) {
        if (c == '=' || c == '\n' || c == '\r' || c == '\0') return false;
    }
    return true;
}

}  // namespace

void parseRegistryText(const char* text, size_t size, std::map<std::string, uint32_t>* out) {
    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && text[end] != '\n') ++end;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        const std::string number = line.substr(eq + 1);
        if (!validName(name) || number.empty() || number.size() > 12) continue;
        char* stop = nullptr;
        errno = 0;
        const long long v = std::strtoll(number.c_str(), &stop, 10);
        if (errno != 0 || *stop != '\0' || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
            continue;
        (*out)[name] = static_cast<uint32_t>(v);
    }
}

bool RegistryKey::open(const std::string& runDir, const char* keyPath, bool create) {
    mOpen = false;
    mValues.clear();
    if (runDir.empty() || !keyPath) return false;
    std::string file = keyPath;
    for (char& c : file) {
        if (c == '\\' || c == '/') c = '_';
    }
    mPath = runDir + "/" + ipcFileName(file.c_str()) + ".reg";
    struct stat st;
    if (lstat(mPath.c_str(), &st) != 0) {
        if (!create) return false;
        // Created empty only when no other writer created it meanwhile.
        WriterTurn turn(mPath);
        if (!turn.held()) return false;
        if (lstat(mPath.c_str(), &st) != 0 && !writeFileAtomically(mPath.c_str(), "", 0, kRecordFilePermissions))
            return false;
    } else if (!S_ISREG(st.st_mode)) {
        return false;
    }
    if (!load()) return false;
    mOpen = true;
    return true;
}

bool RegistryKey::load() {
    // A file over the bound is read as far as the bound.
    std::vector<uint8_t> text;
    if (!readWholeFile(mPath.c_str(), kMaxRegistryFile, &text) &&
        getLastError() != kErrorNotEnoughMemory)
        return false;
    parseRegistryText(reinterpret_cast<const char*>(text.data()), text.size(), &mValues);
    return true;
}

bool RegistryKey::readValue(const char* name, uint32_t* value) const {
    if (!mOpen || !name) return false;
    const auto it = mValues.find(name);
    if (it == mValues.end()) return false;
    *value = it->second;
    return true;
}

bool RegistryKey::writeValue(const char* name, uint32_t value) {
    if (!mOpen || !name || !validName(name)) return false;
    WriterTurn turn(mPath);
    if (!turn.held()) return false;
    // Other writers may have changed the file since it was opened.
    std::map<std::string, uint32_t> current;
    mValues.swap(current);
    if (!load()) mValues = current;
    mValues[name] = value;
    std::string text;
    for (const auto& [key, v] : mValues) {
        text += key + "=" + std::to_string(static_cast<int32_t>(v)) + "\n";
    }
    return writeFileAtomically(mPath.c_str(), text.data(), text.size(), kRecordFilePermissions);
}

}  // namespace os
