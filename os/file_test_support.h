// Test support: a fresh temporary directory per test, removed with its contents afterwards,
// and small helpers to make and read files in it.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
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

}  // namespace os::test
