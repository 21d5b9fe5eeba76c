// The worker's side of the record files: scanning a set, reading the newest good file and
// writing new ones.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "os/time/clock.h"
#include "os/file/file.h"
#include "platform/records/record_file_local.h"

namespace {

std::atomic<RecordWriteHook> gWriteHook{nullptr};

void writeStep(int step) {
    if (RecordWriteHook hook = gWriteHook.load(std::memory_order_acquire)) hook(step);
}

RecordTime nowLocal() {
    os::SystemTime t = os::localTime();
    RecordTime r;
    if (t.year < 1900) return r;
    r.year = t.year;
    r.month = t.month;
    r.day = t.day;
    r.hour = t.hour;
    r.minute = t.minute;
    r.second = t.second;
    return r;
}

// '\' separators become '/'.
std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Splits "dir/dir/prefix" into "dir/dir" (no trailing separator) and "prefix".
void splitSetName(const std::string& setName, std::string* directory, std::string* prefix) {
    size_t slash = setName.find_last_of('/');
    if (slash == std::string::npos) {
        directory->clear();
        *prefix = setName;
        return;
    }
    *directory = setName.substr(0, slash);
    *prefix = setName.substr(slash + 1);
    while (!directory->empty() && directory->back() == '/') directory->pop_back();
}

// The set name with the data directory's number replaced by `index` (three digits after the
// underscore of the data directory name).
std::string numbered(const std::string& setName, size_t underscore, int index) {
    std::string s = setName;
    if (underscore != std::string::npos && underscore + 4 <= s.size()) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%03d", index);
        s.replace(underscore + 1, 3, digits, 3);
    }
    return s;
}

void copyName(char* field, const std::string& text) {
    size_t n = std::min(text.size(), RecordSet::kNameSize - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

bool exists(const std::string& path) {
    return os::getFileAttributes(path.c_str()) != os::kInvalidAttributes;
}

bool canOpenForReading(const std::string& path) {
    int fd = os::openFileForReading(path.c_str());
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Free bytes that the volume holding `path` (or its nearest existing ancestor) offers.
uint64_t freeBytes(std::string path) {
    for (;;) {
        struct statvfs vfs;
        if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) == 0)
            return uint64_t(vfs.f_bavail) * vfs.f_frsize;
        while (!path.empty() && path.back() == '/') path.pop_back();
        size_t slash = path.find_last_of('/');
        if (path.empty()) return UINT64_MAX;
        path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        if (path.empty() && ::statvfs(".", &vfs) != 0) return UINT64_MAX;
    }
}

// ASCII letters in lower case, as path lookups compare names.
std::string foldedName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

std::string lastComponent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void recordFileSetWriteHook(RecordWriteHook hook) {
    gWriteHook.store(hook, std::memory_order_release);
}

bool recordFileCreateDirectories(const std::string& path) {
    std::string p = slashes(path);
    size_t start = 0;
    size_t colon = p.find(':');
    if (colon != std::string::npos) start = colon + 1;
    while (start < p.size() && p[start] == '/') ++start;
    for (size_t i = start; i < p.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(p[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            ++i;  // second byte of a double-byte character
            continue;
        }
        if (c != '/') continue;
        std::string dir = p.substr(0, i);
        if (dir.empty()) continue;
        // Kept to their owner, as the files are.
        if (!os::createPrivateDirectory(os::resolvePath(dir.c_str()).c_str())) return false;
    }
    return true;
}

// --- Scan ------------------------------------------------------------------------------------

RecordScan::RecordScan(RecordLibrary& library, bool decodeNames)
    : mLibrary(library), mDecode(decodeNames) {
    entries.reserve(128);
}

void RecordScan::run(const std::string& setName, const std::string& extension) {
    std::string name = slashes(setName);
    size_t underscore = mLibrary.dataDirectory.find('_');
    // The numbered directories are entries of one directory: one listing of it says which of
    // the numbers can be there, so that the others are not looked up one by one. Names are
    // kept folded to lower case, as lookups match them; without a listing every number is tried.
    const size_t slash = underscore == std::string::npos ? std::string::npos : name.find('/', underscore);
    const size_t start = slash == std::string::npos ? 0 : name.rfind('/', underscore) + 1;
    std::vector<std::string> present;
    bool listed = false;
    if (slash != std::string::npos) {
        const std::string parent = mLibrary.dataRoot + name.substr(0, start);
        os::FileFinder finder;
        os::FindData data;
        for (bool more = finder.findFirst((parent + "*").c_str(), &data); more; more = finder.findNext(&data)) {
            listed = true;
            present.push_back(foldedName(data.name));
        }
        // A parent that is not there (or not a directory) holds no numbered directory; one that
        // lists nothing (empty, or not readable) leaves every number to be tried.
        if (!listed) {
            const uint32_t attributes = os::getFileAttributes(parent.c_str());
            listed = attributes == os::kInvalidAttributes || (attributes & os::kAttrDirectory) == 0;
        }
    }
    for (int i = 0; i < kRecordDirectoryCount; ++i) {
        const std::string numberedName = numbered(name, underscore, i);
        if (listed && std::find(present.begin(), present.end(),
                                foldedName(numberedName.substr(start, slash - start))) == present.end())
            continue;
        std::string directory, prefix;
        splitSetName(numberedName, &directory, &prefix);
        scanDirectory(directory, prefix, extension);
    }
}

void RecordScan::scanDirectory(const std::string& directory, const std::string& prefix,
                               const std::string& extension) {
    std::string folder = mLibrary.dataRoot + directory + "/";
    const uint32_t attributes = os::getFileAttributes(folder.c_str());
    if ((attributes & os::kAttrDirectory) == 0 || attributes == os::kInvalidAttributes) return;
    os::FileFinder finder;
    os::FindData data;
    for (bool more = finder.findFirst((folder + "*").c_str(), &data); more;
         more = finder.findNext(&data)) {
        if (data.attributes & os::kAttrDirectory) continue;
        if (data.name[0] == '.') continue;  // temporaries of an unfinished write
        std::string plain = mDecode ? recordFileDecodeName(mLibrary.cipher, data.name)
                                    : std::string(data.name);
        if (plain.find('\0') != std::string::npos) continue;
        if (!recordFileNameMatches(plain.c_str(), prefix.c_str(), extension.c_str())) continue;
        RecordScanEntry entry;
        entry.storedPath = folder + data.name;
        entry.plainName = plain;
        if (canOpenForReading(entry.storedPath))
            entries.push_back(std::move(entry));
        else
            ++unreadable;
    }
}

void RecordScan::sortOldestFirst() {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RecordScanEntry& a, const RecordScanEntry& b) {
                         return strcasecmp(a.plainName.c_str(), b.plainName.c_str()) < 0;
                     });
}

void recordFileRemoveLeftovers(RecordLibrary& library, const std::string& folder,
                               const std::string& prefix, const std::string& extension) {
    os::FileFinder finder;
    os::FindData data;
    for (bool more = finder.findFirst((folder + "*").c_str(), &data); more;
         more = finder.findNext(&data)) {
        if (data.attributes & os::kAttrDirectory) continue;
        std::string stored = data.name;
        const bool temporary = os::isAtomicWriteTemporary(data.name, &stored);
        if (!temporary && data.size != 0) continue;
        const std::string plain = recordFileDecodeName(library.cipher, stored.c_str());
        if (plain.find('\0') != std::string::npos ||
            !recordFileNameMatches(plain.c_str(), prefix.c_str(), extension.c_str()))
            continue;
        os::deleteFileUnlessHeld((folder + data.name).c_str(), !temporary);
    }
}

int recordFileFindNewest(RecordLibrary& library, const std::string& setName,
                         const std::string& extension, std::vector<RecordScanEntry>* out) {
    out->clear();
    if (recordFileSetNameIsBad(setName.c_str())) return kRecordBadName;
    RecordScan scan(library, true);
    scan.run(setName, extension);
    if (scan.entries.empty()) return scan.unreadable > 0 ? kRecordUnreadable : kRecordNoFile;
    scan.sortOldestFirst();
    *out = std::move(scan.entries);
    return kRecordDone;
}

// --- Reading ---------------------------------------------------------------------------------

int RecordSet::readNewest(const char* setName, const char* extension, RecordValidator validator,
                          void* user, bool temporaryBuffer) {
    std::shared_ptr<RecordLibrary> hold;
    RecordLibrary* library = recordWorkLibrary(&hold);
    if (!library) return kRecordNotInitialised;
    std::vector<RecordScanEntry> candidates;
    int code = recordFileFindNewest(*library, setName ? setName : "", extension ? extension : "",
                                    &candidates);
    if (code != kRecordDone) return code;
    if (!temporaryBuffer) {
        mData.reset();
        mLength = 0;
    }
    bool sawBad = false;
    // Newest first; a bad file is passed over and left in place.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        os::File file;
        uint64_t size = 0;
        if (!file.open(it->storedPath.c_str(), os::kAccessRead, os::kShareRead,
                       os::kOpenExisting) ||
            !file.getSize(&size)) {
            sawBad = true;
            continue;
        }
        if (size < 2 || size > library->settings.maxRecordFileBytes) {
            sawBad = true;
            continue;
        }
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        uint32_t done = 0;
        if (!file.read(bytes.get(), static_cast<uint32_t>(size), &done) || done != size ||
            !recordFileDecipher(library->cipher, bytes.get(), size)) {
            sawBad = true;
            continue;
        }
        uint32_t length = static_cast<uint32_t>(size - 2);
        if (validator && !validator(bytes.get(), length, it->plainName.c_str(), user)) {
            sawBad = true;
            continue;
        }
        copyName(mPlainName, it->plainName);
        copyName(mStoredPath, it->storedPath);
        if (!temporaryBuffer) {
            mData = std::move(bytes);
            mLength = length;
        }
        return sawBad ? kRecordOlderUsed : kRecordDone;
    }
    return kRecordAllBad;
}

// --- Writing ---------------------------------------------------------------------------------

int RecordSet::makeTimestampName(const char* setName, const char* extension,
                                 std::string* storedPath, os::File* reservation) {
    std::shared_ptr<RecordLibrary> hold;
    RecordLibrary* library = recordWorkLibrary(&hold);
    if (!library) return kRecordNotInitialised;
    if (recordFileSetNameIsBad(setName)) return kRecordBadName;
    std::string name = slashes(setName);
    std::string setDirectory, setPrefix;
    splitSetName(name, &setDirectory, &setPrefix);
    // After the newest name of the set, whatever the clock says.
    RecordScan scan(*library, true);
    scan.run(name, extension);
    scan.sortOldestFirst();
    const std::string newest =
        scan.entries.empty() ? std::string()
                             : scan.entries.back().plainName.substr(setPrefix.size(), 19);
    const std::string stamp = recordFileNextStamp(nowLocal(), newest);
    if (stamp.empty()) return kRecordBadName;
    const int firstCounter = std::atoi(stamp.c_str() + 16);
    size_t underscore = library->dataDirectory.find('_');
    os::File& file = *reservation;
    for (int i = 0; i < kRecordDirectoryCount; ++i) {
        std::string directory, prefix;
        splitSetName(numbered(name, underscore, i), &directory, &prefix);
        std::string folder = library->dataRoot + directory + "/";
        for (int n = firstCounter; n < kRecordDirectoryCount; ++n) {
            char counter[16];
            std::snprintf(counter, sizeof counter, "%03d", n);
            std::string plain = prefix + stamp.substr(0, 16) + counter + "." + extension;
            std::string stored = folder + recordFileEncodeName(library->cipher, plain);
            if (n == firstCounter && !recordFileCreateDirectories(stored)) break;
            if (exists(stored)) continue;
            // Reserve the name; held, a cleaner of another writer leaves it alone.
            if (!file.open(stored.c_str(), os::kAccessWrite, 0, os::kCreateNew)) {
                if (os::getLastError() == os::kErrorFileExists ||
                    os::getLastError() == os::kErrorAlreadyExists)
                    continue;
                return kRecordCannotOpen;
            }
            if (!file.hold()) {
                file.close();  // removed before it was held: another name
                continue;
            }
            *storedPath = stored;
            return kRecordDone;
        }
    }
    return kRecordBadName;
}

int RecordSet::makeTemplateName(const char* nameTemplate, const char* extension,
                                std::string* path) {
    RecordTime t = nowLocal();
    std::string out;
    for (const char* p = nameTemplate; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        char field[16];
        switch (*++p) {
            case 0:
                --p;
                continue;
            case 'Y': std::snprintf(field, sizeof field, "%04d", t.year % 10000); break;
            case 'M': std::snprintf(field, sizeof field, "%02d", t.month % 100); break;
            case 'D': std::snprintf(field, sizeof field, "%02d", t.day % 100); break;
            case 'h': std::snprintf(field, sizeof field, "%02d", t.hour % 100); break;
            case 'm': std::snprintf(field, sizeof field, "%02d", t.minute % 100); break;
            case 's': std::snprintf(field, sizeof field, "%02d", t.second % 100); break;
            default: field[0] = *p; field[1] = 0; break;
        }
        out += field;
    }
    *path = out + "." + extension;
    return kRecordDone;
}

int RecordSet::write(const char* name, const char* extension, int32_t keep, bool raw,
                     bool /*commit: files are always committed*/) {
    std::shared_ptr<RecordLibrary> hold;
    RecordLibrary* library = recordWorkLibrary(&hold);
    if (!library) return kRecordNotInitialised;
    if (!mData || !mWriteBuffer) return kRecordNoData;
    if (freeBytes(library->dataRoot) < uint64_t(mLength) + 1) return kRecordDiskFull;

    std::string path;
    os::File reservation;
    int code = raw ? makeTemplateName(name, extension, &path)
                   : makeTimestampName(name, extension, &path, &reservation);
    if (code != kRecordDone) return code;
    writeStep(1);
    const bool written = os::writeFileAtomically(path.c_str(), mWriteBuffer.get(), mWriteLength,
                                                 os::kRecordFilePermissions);
    reservation.close();
    if (!written) {
        if (!raw) os::deleteFile(path.c_str());  // the reserved empty name
        return kRecordCannotOpen;
    }
    writeStep(2);

    if (raw) {
        copyName(mPlainName, path);
        return kRecordDone;
    }
    std::string directory = path.substr(0, path.find_last_of('/') + 1);
    std::string setDirectory, setPrefix;
    splitSetName(slashes(name), &setDirectory, &setPrefix);
    recordFileRemoveLeftovers(*library, directory, setPrefix, extension);
    copyName(mPlainName,
             directory + recordFileDecodeName(library->cipher, lastComponent(path).c_str()));
    copyName(mStoredPath, path);

    if (keep >= 0) {
        RecordScan scan(*library, true);
        scan.run(slashes(name), extension);
        scan.sortOldestFirst();
        int remove = static_cast<int>(scan.entries.size()) - keep;
        int step = 3;
        for (int i = 0; i < remove; ++i) {
            // The file just written is never among those removed.
            if (scan.entries[i].storedPath == path) continue;
            os::deleteFile(scan.entries[i].storedPath.c_str());
            writeStep(step++);
        }
    }
    return kRecordDone;
}
