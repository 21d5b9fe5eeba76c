// Path resolution, attributes, listings and directory operations.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "os/file.h"

namespace os {

namespace {

// Resolves engine paths against the disk and carries out attribute queries, listings and file
// operations on the result. Public calls taking a path first pass it through resolvePath
// (findFirst only its directory part), which turns '\' into '/' and finds existing names whatever
// their ASCII case, then make system calls and translate errno into the last-error code. File
// contents are written to a temporary file beside the target and renamed over it, so the target
// name keeps its old contents until the new ones are complete. The one variable shared here is
// this sector size override, where 0 means none.
std::atomic<uint32_t> gSectorSizeOverride{0};

int foldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

bool equalNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (foldAscii(static_cast<unsigned char>(*a)) != foldAscii(static_cast<unsigned char>(*b)))
            return false;
    // At least one string has ended here, so this holds only when both have: "ab" and "abc"
    // differ.
    return *a == *b;
}

// Name order of listings: ASCII case folded, then bytes.
bool nameBefore(const FindData& a, const FindData& b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a.name);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b.name);
    for (; *x && *y; ++x, ++y) {
        int fx = foldAscii(*x), fy = foldAscii(*y);
        if (fx != fy) return fx < fy;
    }
    // One name is a prefix of the other, and the shorter comes first: "ab" before "abc".
    if (*x || *y) return *y != 0;
    // Names equal but for case still need a fixed order, so bytes decide: "A" before "a".
    return strcmp(a.name, b.name) < 0;
}

bool pathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Counts in 100 ns ticks, ten million a second: 1 s and 250 ns give 10,000,002 ticks, to which the
// epoch offset is added. Times that would come out negative become 0, as the result is unsigned.
uint64_t toFileTime(int64_t seconds, uint32_t nanoseconds) {
    int64_t ticks = seconds * 10'000'000 + nanoseconds / 100;
    int64_t result = ticks + static_cast<int64_t>(kFileTimeUnixEpoch);
    return result < 0 ? 0 : static_cast<uint64_t>(result);
}

// Returns a pointer into `path`, so the string must outlive its use. Trailing slashes are passed
// over when looking for the separator, but a lone "/" is kept.
const char* lastComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    size_t slash = path.rfind('/', end - 1);
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

uint32_t attributesFrom(uint32_t mode, const char* name) {
    uint32_t a = S_ISDIR(mode) ? kAttrDirectory : kAttrArchive;
    // Read-only means that owner, group and others all lack the write bit: 0444 is read-only, 0644
    // is not.
    if ((mode & 0222) == 0) a |= kAttrReadOnly;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) a |= kAttrHidden;
    return a;
}

// Fills `out` from a native path; the entry name is `name`.
bool statEntry(const std::string& native, const char* name, FindData* out) {
    struct statx sx;
    // The first call follows symbolic links, so a link reports what it points to. If that fails,
    // the second asks about the link itself, which keeps a dangling link visible in listings.
    if (::statx(AT_FDCWD, native.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                &sx) != 0 &&
        ::statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    *out = FindData{};
    out->attributes = attributesFrom(sx.stx_mode, name);
    out->size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    out->lastWriteTime = toFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    out->lastAccessTime = toFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Not every file system records a birth time; the returned mask tells whether the field was
    // filled, and the last write time stands in otherwise.
    out->creationTime = (sx.stx_mask & STATX_BTIME)
                            ? toFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                            : out->lastWriteTime;
    snprintf(out->name, sizeof(out->name), "%s", name);
    return true;
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".", so the result can always be
// opened as a directory.
std::string directoryOf(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// Flushes the directory's entries, which makes a rename in it last through a crash. EINVAL and
// EROFS count as success, since such a file system cannot sync a directory or has nothing to
// write.
bool syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

// A write may take only part of the data, so the loop advances by what was taken and retries after
// a signal. On failure errno is left for the caller.
bool writeAll(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t r = ::write(fd, p, size);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        size -= static_cast<size_t>(r);
    }
    return true;
}

// A temporary file beside `target`; -1 on failure (errno set).
int makeTemporaryBeside(const std::string& target, std::string* tempPath) {
    // The same directory keeps the later rename within one file system, where it can replace the
    // target in one step. For "save/a.ini" the template is "save/.a.ini.tmpXXXXXX".
    std::string dir = directoryOf(target);
    *tempPath =
        (dir == "/" ? std::string("/") : dir + "/") + "." + lastComponent(target) + ".tmpXXXXXX";
    // mkostemp overwrites the six X's in place, so it needs a writable, terminated copy; the real
    // name goes back to the caller only on success. The file is created with mode 0600, so callers
    // set the final mode themselves.
    std::vector<char> buffer(tempPath->begin(), tempPath->end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0) *tempPath = buffer.data();
    return fd;
}

}  // namespace

// --- Paths -----------------------------------------------------------------------------------

std::string toNativePath(const char* path) {
    // A null path becomes an empty one, which the operations report as an error; building a string
    // from null would be undefined.
    std::string out = path ? path : "";
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Walks the path one component at a time, replacing each that is missing as spelled by an entry
// equal but for ASCII case. With "data/save" on disk, "Data\SAVE\new.txt" gives
// "data/save/new.txt": the unmatched tail keeps its spelling, so the result also serves to create
// files.
std::string resolvePath(const char* path) {
    std::string native = toNativePath(path);
    // An exact spelling wins at once and spares the directory scans.
    if (native.empty() || pathExists(native)) return native;

    bool absolute = native[0] == '/';
    std::string out = absolute ? "/" : "";
    bool matching = true;
    size_t i = 0;
    while (i < native.size()) {
        size_t j = native.find('/', i);
        bool last = j == std::string::npos;
        if (last) j = native.size();
        std::string component = native.substr(i, j - i);
        i = j + 1;
        // Skips the empty piece before a leading slash and between doubled ones; the root is
        // already in `out`.
        if (component.empty()) continue;
        std::string candidate = out + component;
        if (matching && component != "." && component != ".." && !pathExists(candidate)) {
            std::string best;
            if (DIR* dir = ::opendir(out.empty() ? "." : out.c_str())) {
                while (dirent* e = ::readdir(dir)) {
                    if (!equalNoCase(e->d_name, component.c_str())) continue;
                    // readdir has no fixed order, so among several matches the lowest in byte
                    // order is taken: "README" before "Readme".
                    if (best.empty() || strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
                }
                ::closedir(dir);
            }
            if (best.empty()) {
                // Nothing below a missing component can exist, so the rest is appended without
                // further lookups.
                matching = false;
            } else {
                candidate = out + best;
            }
        }
        out = candidate;
        if (!last) out += '/';
    }
    return out;
}

// Matches the whole name with one remembered star, going back to it on a mismatch, without
// recursion. "*.*" is taken as "*", so it also matches names without a dot.
bool matchFilePattern(const char* pattern, const char* name) {
    if (strcmp(pattern, "*.*") == 0) pattern = "*";
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            // Remembers the pattern after the star and the name position; the star starts by
            // taking no characters.
            starP = ++p;
            starN = n;
        } else if (*p == '?' || (*p && foldAscii(static_cast<unsigned char>(*p)) ==
                                           foldAscii(static_cast<unsigned char>(*n)))) {
            ++p;
            ++n;
        } else if (starP) {
            // Lets the last star take one more character and retries. For "a*c" against "abcc" the
            // star takes "b", then "bc", and the final 'c' matches the end.
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // Stars left over match nothing, but any other leftover pattern character needs a name
    // character, so the match fails.
    return *p == '\0';
}

// --- Attributes and listings -----------------------------------------------------------------

uint32_t getFileAttributes(const char* path) {
    FindData data;
    if (!getFileData(path, &data)) return kInvalidAttributes;
    return data.attributes;
}

bool getFileData(const char* path, FindData* out) {
    std::string native = resolvePath(path);
    if (native.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    if (!statEntry(native, lastComponent(native), out)) {
        // A file used as a directory in the middle of the path is reported as a path not found,
        // not as a missing file.
        setLastError(errno == ENOTDIR ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

// Reads and sorts all matches at once, so findNext walks a snapshot and does not see later changes
// in the directory. Closing first means a failed search leaves no earlier results behind.
bool FileFinder::findFirst(const char* pattern, FindData* out) {
    close();
    std::string native = toNativePath(pattern);
    size_t slash = native.rfind('/');
    std::string dirPart = slash == std::string::npos ? "" : native.substr(0, slash + 1);
    std::string namePattern = slash == std::string::npos ? native : native.substr(slash + 1);
    std::string dir = dirPart.empty() ? std::string(".") : resolvePath(dirPart.c_str());

    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        setLastError(errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound
                                                         : errorFromErrno(errno));
        return false;
    }
    std::string prefix = dir;
    if (prefix.back() != '/') prefix += '/';
    while (dirent* e = ::readdir(d)) {
        // A pattern ending in a separator has an empty name part and matches nothing, which ends
        // as file not found. The "." and ".." entries are not filtered out, so "*" lists them.
        if (namePattern.empty() || !matchFilePattern(namePattern.c_str(), e->d_name)) continue;
        FindData data;
        // An entry that can no longer be examined, such as one deleted since readdir, is left out
        // without failing the search.
        if (statEntry(prefix + e->d_name, e->d_name, &data)) mEntries.push_back(data);
    }
    ::closedir(d);
    if (mEntries.empty()) {
        setLastError(kErrorFileNotFound);
        return false;
    }
    std::sort(mEntries.begin(), mEntries.end(), nameBefore);
    mOpen = true;
    // Entry 0 is handed out by this call, so findNext continues from 1.
    mNext = 1;
    *out = mEntries[0];
    setLastError(kErrorSuccess);
    return true;
}

bool FileFinder::findNext(FindData* out) {
    if (!mOpen) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    if (mNext >= mEntries.size()) {
        setLastError(kErrorNoMoreFiles);
        return false;
    }
    *out = mEntries[mNext++];
    setLastError(kErrorSuccess);
    return true;
}

void FileFinder::close() {
    mEntries.clear();
    mNext = 0;
    mOpen = false;
}

// --- Directory operations --------------------------------------------------------------------

bool createDirectory(const char* path) {
    std::string native = resolvePath(path);
    if (native.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    if (::mkdir(native.c_str(), 0777) != 0) {
        // mkdir gives ENOENT when a parent is missing, hence path not found; only the last
        // component is created. A directory existing in another case was resolved to its real
        // name, so it gives already exists.
        setLastError(errno == EEXIST   ? kErrorAlreadyExists
                     : errno == ENOENT ? kErrorPathNotFound
                                       : errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool removeDirectory(const char* path) {
    std::string native = resolvePath(path);
    if (native.empty() || ::rmdir(native.c_str()) != 0) {
        // An empty path short-circuits before rmdir, so errno would be stale and is not consulted.
        setLastError(native.empty() ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool deleteFile(const char* path) {
    std::string native = resolvePath(path);
    struct stat st;
    // lstat looks at a link itself, so a link to a directory passes the check below and unlink
    // removes the link, not its target.
    if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
        setLastError(native.empty() ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    if (::unlink(native.c_str()) != 0) {
        setLastError(errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool moveFile(const char* from, const char* to, bool replaceExisting) {
    std::string source = resolvePath(from);
    std::string target = resolvePath(to);
    if (source.empty() || target.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    int r;
    if (replaceExisting) {
        r = ::rename(source.c_str(), target.c_str());
    } else {
        // The kernel checks for the target and renames in one step, giving EEXIST if it is there.
        r = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the no-replace rename.
            if (pathExists(target)) {
                setLastError(kErrorAlreadyExists);
                return false;
            }
            r = ::rename(source.c_str(), target.c_str());
        }
    }
    if (r != 0) {
        // Kept because the calls below may overwrite errno.
        int e = errno;
        // A rename cannot cross file systems, so a regular file is copied and then deleted.
        if (e == EXDEV) {
            struct stat st;
            if (::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                copyFile(source.c_str(), target.c_str(), !replaceExisting)) {
                // The move succeeds only if the source goes too; if deletion fails, the new copy
                // stays and deleteFile's error is the one reported.
                return deleteFile(source.c_str());
            }
            return false;
        }
        setLastError(e == EEXIST ? kErrorAlreadyExists : errorFromErrno(e));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool copyFile(const char* from, const char* to, bool failIfExists) {
    std::string source = resolvePath(from);
    std::string target = resolvePath(to);
    int in = source.empty() ? -1 : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setLastError(source.empty() ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    struct stat st;
    // Opening a directory read-only succeeds on Linux, so it has to be refused here.
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        setLastError(kErrorAccessDenied);
        return false;
    }
    // Refuses early, before any data is copied.
    if (failIfExists && pathExists(target)) {
        ::close(in);
        setLastError(kErrorFileExists);
        return false;
    }
    std::string temp;
    int out = makeTemporaryBeside(target, &temp);
    if (out < 0) {
        // Translated before close, which may change errno.
        uint32_t code = errno == ENOENT ? kErrorPathNotFound : errorFromErrno(errno);
        ::close(in);
        setLastError(code);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t r = ::read(in, buffer, sizeof(buffer));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0) break;
        if (!writeAll(out, buffer, static_cast<size_t>(r))) {
            ok = false;
            break;
        }
    }
    int error = ok ? 0 : errno;
    if (ok) {
        ::fchmod(out, st.st_mode & 07777);
        // Set after the last write, since writing would move the modification time on; the values
        // were read before copying began.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        // EINVAL means the file does not support syncing, which is not a failure of the copy.
        ok = ::fsync(out) == 0 || errno == EINVAL;
        if (!ok) error = errno;
    }
    ::close(in);
    ::close(out);
    if (ok) {
        int r = failIfExists ? ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(),
                                           RENAME_NOREPLACE)
                             : ::rename(temp.c_str(), target.c_str());
        if (r != 0 && failIfExists && (errno == EINVAL || errno == ENOSYS))
            r = ::rename(temp.c_str(), target.c_str());
        if (r != 0) {
            ok = false;
            error = errno;
        }
    }
    if (!ok) {
        ::unlink(temp.c_str());
        // A target that appears during the copy makes the no-replace rename fail with EEXIST,
        // reported with the same code as the early check.
        setLastError(error == EEXIST ? kErrorFileExists : errorFromErrno(error));
        return false;
    }
    syncDirectory(directoryOf(target));
    setLastError(kErrorSuccess);
    return true;
}

bool setCurrentDirectory(const char* path) {
    std::string native = resolvePath(path);
    // The current directory belongs to the whole process, so relative paths in every thread change
    // with it.
    if (native.empty() || ::chdir(native.c_str()) != 0) {
        setLastError(native.empty() || errno == ENOENT ? kErrorPathNotFound
                                                       : errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

std::string getCurrentDirectory() {
    // With a null buffer and size 0 the library allocates one as long as needed, which must be
    // freed here after copying.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
        setLastError(errorFromErrno(errno));
        return std::string();
    }
    std::string result = cwd;
    ::free(cwd);
    setLastError(kErrorSuccess);
    return result;
}

bool writeFileAtomically(const char* path, const void* data, size_t size) {
    std::string target = resolvePath(path);
    if (target.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    struct stat existing;
    // The new file takes over the permissions of the one it replaces, or 0644 if there is none.
    // fchmod applies them exactly, without the umask.
    mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    std::string temp;
    int fd = makeTemporaryBeside(target, &temp);
    if (fd < 0) {
        setLastError(errno == ENOENT ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file. The chain stops at the first failure, so errno belongs to that step.
    bool ok = writeAll(fd, data, size) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // close can report a delayed write error, which must stop the rename; an earlier error is kept
    // in preference.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        setLastError(errorFromErrno(error));
        return false;
    }
    // The new contents are already in place, so the outcome of this sync does not change the
    // result.
    syncDirectory(directoryOf(target));
    setLastError(kErrorSuccess);
    return true;
}

uint32_t getSectorSize(const char* path) {
    std::string native = resolvePath(path);
    struct stat st;
    // The path must exist, though its own file system is not asked for a size; 0 means failure,
    // with the last error set.
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        setLastError(native.empty() ? kErrorPathNotFound : errorFromErrno(errno));
        return 0;
    }
    setLastError(kErrorSuccess);
    uint32_t forced = gSectorSizeOverride.load(std::memory_order_relaxed);
    // An override of 4096 is returned as it is; with 0 stored the answer is 512.
    return forced ? forced : 512;
}

// Applies to every path in the process until changed; storing 0 brings back the default.
void setSectorSizeForTesting(uint32_t bytes) {
    gSectorSizeOverride.store(bytes, std::memory_order_relaxed);
}

}  // namespace os
