/*
 * Turns engine paths into files on disk. A write passes through the path check, the comparison
 * with the old contents, the creation of directories and the replacement by rename, and stops at
 * the first step that fails. An empty host path is the signal for a refused one. Failures leave
 * through fail(), so a later error does not hide the first.
 */
#include "tools/datagen/data_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/file/file.h"

namespace datagen {
namespace {

// True when `path` is a regular file holding exactly these bytes (anything else is rewritten).
bool sameContents(const std::string& path, const void* data, size_t size) {
    std::vector<uint8_t> old;
    return os::readWholeFile(path.c_str(), size, &old) && old.size() == size &&
           (size == 0 || std::memcmp(old.data(), data, size) == 0);
}

// Makes only the parts that end before a '/', not the file name: "/out/a/b.bin" gives "/out", then
// "/out/a".
bool makeDirectories(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// write() may take fewer bytes than asked or be interrupted by a signal, hence the loop.
bool writeWhole(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool isSafeEnginePath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.front() == '/') return false;
    if (path.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    // With <=, a trailing separator yields one last empty part: for "a\" start reaches 2, the
    // size, and the path is refused.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        // The cast keeps bytes from 0x80 up, as in UTF-8, from counting as negative control
        // characters.
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20) return false;
        start = end + 1;
    }
    return true;
}

DataSet::DataSet(std::string root) : mRoot(std::move(root)) {
    while (mRoot.size() > 1 && mRoot.back() == '/') mRoot.pop_back();
}

std::string DataSet::hostPath(std::string_view enginePath) const {
    if (!isSafeEnginePath(enginePath)) return {};
    std::string path = mRoot + '/';
    for (char c : enginePath) path += c == '\\' ? '/' : c;
    return path;
}

bool DataSet::fail(std::string message) {
    if (mError.empty()) mError = std::move(message);
    return false;
}

bool DataSet::write(std::string_view enginePath, const void* data, size_t size) {
    const std::string path = hostPath(enginePath);
    if (path.empty()) return fail("refused data path \"" + std::string(enginePath) + "\"");
    // Listed before the comparison, so unchanged files still reach the manifest; a path written
    // twice appears twice.
    mWritten.emplace_back(enginePath);
    if (sameContents(path, data, size)) return true;
    if (!makeDirectories(path)) return fail("cannot create the directories of " + path);
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create " + temporary + ": " + std::strerror(errno));
    // Flushed before the rename, so a crash should not leave the final name on unwritten data.
    const bool ok = writeWhole(fd, data, size) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot write " + path);
    }
    return true;
}

}  // namespace datagen
