// Test support: a fresh temporary directory per test, removed with its contents afterwards,
// small helpers to make and read files in it, and a guard for calls that might wait on a FIFO.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

namespace os::test {

class TempDir {
public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/jxfile.XXXXXX";
        mPath = pattern;
        if (!mkdtemp(mPath.data())) mPath.clear();
    }
    ~TempDir() {
        if (!mPath.empty()) nftw(mPath.c_str(), &TempDir::removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // Native path of a name inside the directory.
    std::string native(const std::string& relative) const { return mPath + "/" + relative; }
    // The same with '\' separators throughout, as the engine spells paths.
    std::string engine(const std::string& relative) const {
        std::string s = native(relative);
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    void write(const std::string& relative, const std::string& contents) const {
        std::ofstream(native(relative), std::ios::binary) << contents;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(native(relative), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& relative) const {
        return access(native(relative).c_str(), F_OK) == 0;
    }

private:
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
        ::remove(path);
        return 0;
    }
    std::string mPath;
};

// Runs `call` on a thread of its own and answers whether it returned on its own. A call still
// waiting after `limitSeconds` (one stuck opening or reading the FIFO at `fifo`) is released by
// opening and closing the FIFO's other end until it returns, and the answer is false: a call
// that blocks fails the test instead of hanging it.
template <class Call>
bool returnsWithoutWaitingOnFifo(const std::string& fifo, Call call, int limitSeconds = 10) {
    ::signal(SIGPIPE, SIG_IGN);  // a released writer may write to a FIFO nobody reads
    std::future<void> done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(std::chrono::seconds(limitSeconds)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    done.get();
    return false;
}

}  // namespace os::test
