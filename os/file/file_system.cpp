// Path resolution, attributes, listings and directory operations.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "os/file/file.h"
#include "os/file/file_local.h"

namespace os {

namespace {

// Zero means no override, so getSectorSize falls back to 512. Both accesses are relaxed because
// the value stands alone and publishes no other data.
std::atomic<uint32_t> gSectorSizeOverride{0};

// Takes an unsigned char so that bytes of 0x80 and above stay positive and pass through unchanged;
// a multi-byte UTF-8 name is therefore compared byte for byte outside its ASCII letters.
int foldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

bool equalNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (foldAscii(static_cast<unsigned char>(*a)) != foldAscii(static_cast<unsigned char>(*b)))
            return false;
    // The loop ends when either text ends, so this is true only if both ended together: "ab"
    // against "abc" compares the terminator with 'c' and gives false.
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
    // One name is a prefix of the other here, and the shorter one sorts first: the answer is true
    // when `y` still has bytes left.
    if (*x || *y) return *y != 0;
    return strcmp(a.name, b.name) < 0;
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing. resolvePath
// then keeps the link's name, and the no-replace checks treat it as an occupied target.
bool pathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// One second and 250 ns become 10,000,000 + 2 ticks, since the remainder below 100 ns is dropped,
// and then the epoch offset is added. Times before 1601 would be negative and are clamped to 0
// instead of wrapping to a huge unsigned value.
uint64_t toFileTime(int64_t seconds, uint32_t nanoseconds) {
    int64_t ticks = seconds * 10'000'000 + nanoseconds / 100;
    int64_t result = ticks + static_cast<int64_t>(kFileTimeUnixEpoch);
    return result < 0 ? 0 : static_cast<uint64_t>(result);
}

// The result points into `path`, so it is valid only while that string lives unchanged. "a/b"
// gives "b", a name without a separator gives itself, and "/" gives the empty text.
const char* lastComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    size_t slash = path.rfind('/', end - 1);
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

uint32_t attributesFrom(uint32_t mode, const char* name) {
    uint32_t a = S_ISDIR(mode) ? kAttrDirectory : kAttrArchive;
    // Read-only means that none of the three write bits is set: mode 0444 qualifies, 0644 does
    // not. The mode alone decides, not whether this process could write the file.
    if ((mode & 0222) == 0) a |= kAttrReadOnly;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) a |= kAttrHidden;
    return a;
}

// Fills `out` from a native path; the entry name is `name`.
bool statEntry(const std::string& native, const char* name, FindData* out) {
    struct statx sx;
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
    // The kernel reports in stx_mask which fields it filled in. Without the birth-time bit
    // stx_btime holds nothing usable, so the last write time stands in for it.
    out->creationTime = (sx.stx_mask & STATX_BTIME)
                            ? toFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                            : out->lastWriteTime;
    snprintf(out->name, sizeof(out->name), "%s", name);
    return true;
}

// "a/b" gives "a", "/a" gives "/" and "a" gives ".". The root case is why callers that append a
// name add a separator only when the result is not "/".
std::string directoryOf(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// Makes a finished rename durable, since the new directory entry is separate from the file's own
// data. EINVAL and EROFS count as success because such file systems cannot sync a directory. Both
// callers ignore the answer: by then the rename has already taken effect.
bool syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

// Loops because write may accept fewer bytes than asked, and repeats a call that a signal
// interrupted. A size of 0 succeeds without touching `data`. On failure errno is that of the
// failed write, and part of the data may already be in the file.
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

// The file that a write to `native` replaces: symbolic links followed to their last target
// (which need not exist). False with errno set for a loop or an unreadable link.
bool followLinks(std::string native, std::string* out) {
    // The hop limit turns a cycle of links into ELOOP instead of an endless loop.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // A failed lstat also ends the walk with success, which is how a link to a file not yet
        // created yields that file's path. Other lstat errors are left to surface in the caller's
        // next operation.
        if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = std::move(native);
            return true;
        }
        // The buffer is larger than the reported length so that truncation shows: readlink does
        // not report it, but a result that fills the buffer may have been cut and is refused
        // below. A reported size of 0 falls back to 255.
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        ssize_t n = ::readlink(native.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
            if (n >= 0) errno = EINVAL;
            return false;
        }
        std::string target(link.data(), static_cast<size_t>(n));
        // A relative link counts from the directory that holds the link, not from the current
        // directory: "/a/link" holding "../c" becomes "/a/../c".
        if (target[0] != '/') {
            std::string dir = directoryOf(native);
            target = (dir == "/" ? dir : dir + "/") + target;
        }
        native = std::move(target);
    }
    errno = ELOOP;
    return false;
}

// The temporary-name prefix for `target`: "." + its last component + ".tmp".
std::string temporaryPrefix(const std::string& target) {
    return std::string(".") + lastComponent(target) + ".tmp";
}

constexpr size_t kTemporarySuffix = 6;

// Stops at the first byte that is not an ASCII letter or digit, and then requires the exact
// length, so suffixes of five or seven characters both fail.
bool isTemporarySuffix(const char* suffix) {
    size_t n = 0;
    for (; suffix[n]; ++n) {
        unsigned char c = static_cast<unsigned char>(suffix[n]);
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return n == kTemporarySuffix;
}

}  // namespace

namespace detail {

// The temporary sits in the target's own directory because rename cannot cross file systems. A
// target "cfg/a.ini" gives "cfg/.a.ini.tmp" plus six characters. The caller owns the descriptor
// and must rename or unlink the file before closing it, because closing releases the lock that
// protects it from removeLeftoverTemporaries.
int createTemporaryBeside(const std::string& target, mode_t mode, std::string* tempPath) {
    static const char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string dir = directoryOf(target);
    std::string prefix = (dir == "/" ? dir : dir + "/") + temporaryPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t bytes[kTemporarySuffix];
        // Without enough random bytes the name is mixed from the process id, a stack address and
        // the attempt number. Uniqueness does not rest on this, since O_EXCL below rejects a taken
        // name, but the attempt number makes a retry try another one.
        if (::getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
            uint64_t mix = (static_cast<uint64_t>(::getpid()) << 20) ^
                           static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&bytes)) ^
                           static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15ull;
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(mix >>= 7);
        }
        std::string name = prefix;
        // The array size includes the terminator, so the modulus is 62: byte 61 picks 'z' and byte
        // 62 wraps round to '0'.
        for (uint8_t b : bytes) name += kLetters[b % (sizeof(kLetters) - 1)];
        // O_EXCL makes creation fail with EEXIST if the name is taken, even by a link, and the
        // loop then draws a new name. Errors other than that and an interrupted call end the loop
        // at once, as another name would not help.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return -1;
        }
        // Held until the descriptor closes: it tells a live write from a cut-off one.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        *tempPath = std::move(name);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Names are collected first and deleted after the directory is closed, so the listing does not
// change while it is read. This is best effort: an unreadable directory or a file that cannot be
// removed is skipped silently, and the caller's write goes on.
void removeLeftoverTemporaries(const std::string& target) {
    std::string dir = directoryOf(target);
    std::string prefix = temporaryPrefix(target);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0 &&
            isTemporarySuffix(e->d_name + prefix.size()))
            found.push_back((dir == "/" ? dir : dir + "/") + e->d_name);
    }
    ::closedir(d);
    for (const std::string& path : found) deleteFileUnlessHeld(path.c_str(), false);
}

// Device and inode are compared together because inode numbers repeat across file systems. A link
// now standing at `path` does not match, even if it leads to the same file.
bool sameFile(int fd, const char* path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path, &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace detail

bool isAtomicWriteTemporary(const char* name, std::string* target) {
    const size_t n = name ? strlen(name) : 0;
    constexpr size_t kTail = 4 + kTemporarySuffix;  // ".tmp" + suffix
    // The length test comes first so that the offsets from the end stay inside the name. The
    // shortest match has 12 characters: ".a.tmpABCDEF" has ".tmp" at offset 2 and yields a target
    // of 12 - 1 - 10 = 1 character, "a". A null name has length 0 and fails here.
    if (n < 1 + 1 + kTail || name[0] != '.' || strncmp(name + n - kTail, ".tmp", 4) != 0 ||
        !isTemporarySuffix(name + n - kTemporarySuffix))
        return false;
    if (target) target->assign(name + 1, n - 1 - kTail);
    return true;
}

// The order of the checks matters. The lock is tried without waiting, so a held file gives false
// at once. Size is read again after the lock is taken, since a writer may have added bytes before
// letting go. The name is then compared with the open file, because a writer may have renamed it
// or another file may have taken its place. The last-error word is not set.
bool deleteFileUnlessHeld(const char* nativePath, bool onlyEmpty) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes a symbolic link fail
    // here instead of leading to its target.
    int fd = ::open(nativePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only a regular file that no writer holds, and still the one under that name.
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 &&
                         (!onlyEmpty || st.st_size == 0) && detail::sameFile(fd, nativePath) &&
                         ::unlink(nativePath) == 0;
    ::close(fd);
    return removed;
}

// --- Paths -----------------------------------------------------------------------------------

std::string toNativePath(const char* path) {
    std::string out = path ? path : "";
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// With "Data/maps/A.TXT" on disk, "Data\Maps\a.txt" has its first missing component at index 1.
// "Maps" is looked up in "Data/" and becomes "maps", then "a.txt" is looked up in "Data/maps/" and
// becomes "A.TXT". An exact match returns early and costs one lstat with no directory reads.
std::string resolvePath(const char* path) {
    std::string native = toNativePath(path);
    if (native.empty() || pathExists(native)) return native;

    bool absolute = native[0] == '/';
    std::vector<std::string> components;
    for (size_t i = 0; i < native.size();) {
        size_t j = native.find('/', i);
        if (j == std::string::npos) j = native.size();
        // Empty components are dropped, so repeated separators collapse in a rebuilt path.
        if (j > i) components.push_back(native.substr(i, j - i));
        i = j + 1;
    }
    // A path that exists has every shorter one existing: the first missing component is found
    // from the end, where it usually is.
    size_t firstMissing = 0;
    {
        std::string prefix = absolute ? "/" : "";
        std::vector<size_t> ends;
        for (const std::string& c : components) {
            prefix += c;
            ends.push_back(prefix.size());
            prefix += '/';
        }
        for (size_t k = components.size(); k-- > 0;)
            if (pathExists(prefix.substr(0, ends[k]))) {
                firstMissing = k + 1;
                break;
            }
    }
    std::string out = absolute ? "/" : "";
    bool matching = true;
    for (size_t k = 0; k < components.size(); ++k) {
        const std::string& component = components[k];
        std::string candidate = out + component;
        // The exact name is tested again because correcting a parent's case can make it exist: for
        // "DATA/maps" with "Data/maps" on disk, only the first component needs a directory scan.
        if (matching && k >= firstMissing && component != "." && component != ".." && !pathExists(candidate)) {
            std::string best;
            if (DIR* dir = ::opendir(out.empty() ? "." : out.c_str())) {
                while (dirent* e = ::readdir(dir)) {
                    if (!equalNoCase(e->d_name, component.c_str())) continue;
                    // Several entries may differ only in case. Taking the smallest in byte order
                    // makes the choice independent of the order in which readdir returns them.
                    if (best.empty() || strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
                }
                ::closedir(dir);
            }
            if (best.empty()) {
                // Nothing below a missing component can exist, so the remaining ones are appended
                // as given without further lookups.
                matching = false;
            } else {
                candidate = out + best;
            }
        }
        out = candidate;
        out += '/';
    }
    // The trailing separator only where the path had one.
    if (!components.empty() && native.back() != '/') out.pop_back();
    return out;
}

bool matchFilePattern(const char* pattern, const char* name) {
    // Without this special case "*.*" would demand a dot, and a name such as "README" would not
    // match.
    if (strcmp(pattern, "*.*") == 0) pattern = "*";
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        // Each star first matches nothing and records where to resume. On a later mismatch the
        // latest star takes one more character and matching restarts after it. For "a*b" on
        // "aXbYb" the first 'b' matches, the pattern then ends before 'Y', and the star grows
        // until the final 'b' fits. Earlier stars need no retry, so no recursion is used.
        if (*p == '*') {
            starP = ++p;
            starN = n;
        } else if (*p == '?' || (*p && foldAscii(static_cast<unsigned char>(*p)) ==
                                           foldAscii(static_cast<unsigned char>(*n)))) {
            ++p;
            ++n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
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
        // ENOTDIR means that a component in the middle of the path is a file, which is reported as
        // a missing path.
        setLastError(errno == ENOTDIR ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool FileFinder::findFirst(const char* pattern, FindData* out) {
    close();
    std::string native = toNativePath(pattern);
    size_t slash = native.rfind('/');
    // The separator stays in the directory part, so a pattern in the root such as "\*.txt" gives
    // "/" and not an empty text, which would mean the current directory.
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
        // A pattern that ends in a separator has an empty name part and matches nothing, so the
        // call fails with kErrorFileNotFound.
        if (namePattern.empty() || !matchFilePattern(namePattern.c_str(), e->d_name)) continue;
        FindData data;
        // An entry that was removed between readdir and this call cannot be described and is left
        // out of the listing.
        if (statEntry(prefix + e->d_name, e->d_name, &data)) mEntries.push_back(data);
    }
    ::closedir(d);
    if (mEntries.empty()) {
        setLastError(kErrorFileNotFound);
        return false;
    }
    std::sort(mEntries.begin(), mEntries.end(), nameBefore);
    mOpen = true;
    // Entry 0 is handed out by this call, so findNext continues at index 1.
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
    // The listing stays open at its end, so further calls keep answering kErrorNoMoreFiles until
    // close or the next findFirst.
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

bool createPrivateDirectory(const char* nativePath) {
    if (!nativePath || !*nativePath) return false;
    // An existing name is let through so that the check below decides: a directory gives true, a
    // file under that name gives false. Parents are not created.
    if (::mkdir(nativePath, 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::stat(nativePath, &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectory(const char* path) {
    // Because the lookup ignores case, creating "DATA" beside an existing "Data" resolves to
    // "Data", and mkdir then reports it as already existing.
    std::string native = resolvePath(path);
    if (native.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    if (::mkdir(native.c_str(), 0777) != 0) {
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
        setLastError(native.empty() ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool deleteFile(const char* path) {
    std::string native = resolvePath(path);
    // lstat makes a link count as itself: unlink removes the link and leaves its target, even when
    // that target is a directory.
    struct stat st;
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
    // An existing entry that differs from `to` only in case becomes the target, so the move meets
    // that entry and does not add a second spelling beside it.
    std::string target = resolvePath(to);
    if (source.empty() || target.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    int r;
    if (replaceExisting) {
        r = ::rename(source.c_str(), target.c_str());
    } else {
        // The kernel checks and renames in one step, so a target that appears at the last moment
        // is not overwritten.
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
        int e = errno;
        // rename cannot cross file systems, so a regular file is copied and its source then
        // deleted. The order matters: the source goes only after the copy is complete under its
        // final name.
        if (e == EXDEV) {
            struct stat st;
            if (::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                copyFile(source.c_str(), target.c_str(), !replaceExisting)) {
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
    int in = source.empty() ? -1 : detail::openRegularFile(source.c_str(), O_RDONLY, 0);
    if (in < 0) {
        setLastError(source.empty() ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        setLastError(errorFromErrno(errno));
        ::close(in);
        return false;
    }
    // An early answer that saves copying the data. A target that appears later is caught by the
    // no-replace rename below.
    if (failIfExists && pathExists(target)) {
        ::close(in);
        setLastError(kErrorFileExists);
        return false;
    }
    detail::removeLeftoverTemporaries(target);
    std::string temp;
    // The copy is private to its owner while it is being filled; the source's permission bits are
    // applied once the bytes are complete.
    int out = detail::createTemporaryBeside(target, 0600, &temp);
    if (out < 0) {
        // The code is worked out before `in` is closed, because close may overwrite errno.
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
    // errno is saved at once, since the close, unlink and other calls that follow may change it.
    int error = ok ? 0 : errno;
    if (ok) {
        ::fchmod(out, st.st_mode & 07777);
        // The copy also takes over the source's access and modification times, set after the last
        // write because writing would update them again.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        // The data must reach storage before the rename, or a crash could leave the final name on
        // an incomplete file. EINVAL is accepted for file systems that cannot sync this file.
        ok = ::fsync(out) == 0 || errno == EINVAL;
        if (!ok) error = errno;
    }
    ::close(in);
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
    // Unlinked while the descriptor is still open, so the lock covers the temporary until its name
    // is gone.
    if (!ok) ::unlink(temp.c_str());
    ::close(out);
    if (!ok) {
        setLastError(error == EEXIST ? kErrorFileExists : errorFromErrno(error));
        return false;
    }
    syncDirectory(directoryOf(target));
    setLastError(kErrorSuccess);
    return true;
}

bool setCurrentDirectory(const char* path) {
    std::string native = resolvePath(path);
    if (native.empty() || ::chdir(native.c_str()) != 0) {
        setLastError(native.empty() || errno == ENOENT ? kErrorPathNotFound
                                                       : errorFromErrno(errno));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

std::string getCurrentDirectory() {
    // With a null buffer and size 0, glibc allocates a buffer of the needed length, which must be
    // freed after the copy.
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

bool writeFileAtomically(const char* path, const void* data, size_t size, uint32_t permissions) {
    std::string named = resolvePath(path);
    if (named.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    // A link stays a link: its target is the file that gets the contents.
    std::string target;
    // Links are resolved before the write because rename replaces a link itself and not the file
    // it leads to.
    if (!followLinks(named, &target)) {
        setLastError(errno == ELOOP ? kErrorInvalidName : errorFromErrno(errno));
        return false;
    }
    const mode_t allowed = static_cast<mode_t>(permissions & 0777);
    struct stat existing;
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    detail::removeLeftoverTemporaries(target);
    // A new file takes `permissions` less the umask; an existing one keeps its mode, never
    // widened past `permissions`.
    std::string temp;
    int fd = detail::createTemporaryBeside(target, allowed, &temp);
    if (fd < 0) {
        setLastError(errno == ENOENT ? kErrorPathNotFound : errorFromErrno(errno));
        return false;
    }
    // The steps run in this order and stop at the first failure. The mode is set before the
    // rename, so the target name does not show the file with other bits; the sync comes before the
    // rename, so the name does not point at unwritten data. An existing mode of 0664 with
    // `permissions` 0644 gives 0644, and 0400 stays 0400. A new file keeps the mode from its
    // creation, where the umask applied.
    bool ok = writeAll(fd, data, size) &&
              (!exists || ::fchmod(fd, existing.st_mode & allowed) == 0) && ::fsync(fd) == 0 &&
              ::rename(temp.c_str(), target.c_str()) == 0;
    int error = ok ? 0 : errno;
    if (!ok) ::unlink(temp.c_str());
    // Closed last: that releases the lock which marks the temporary as being written.
    ::close(fd);
    if (!ok) {
        setLastError(errorFromErrno(error));
        return false;
    }
    syncDirectory(directoryOf(target));
    setLastError(kErrorSuccess);
    return true;
}

uint32_t getSectorSize(const char* path) {
    std::string native = resolvePath(path);
    struct stat st;
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        setLastError(native.empty() ? kErrorPathNotFound : errorFromErrno(errno));
        return 0;
    }
    setLastError(kErrorSuccess);
    uint32_t forced = gSectorSizeOverride.load(std::memory_order_relaxed);
    // The override is consulted after the path check, so a missing path still gives 0. After
    // setSectorSizeForTesting(4096) an existing path answers 4096, and after a call with 0 it
    // answers 512 again.
    return forced ? forced : 512;
}

void setSectorSizeForTesting(uint32_t bytes) {
    gSectorSizeOverride.store(bytes, std::memory_order_relaxed);
}

}  // namespace os
