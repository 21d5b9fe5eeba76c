// Files and directories, the stand-in for the platform's file handles, overlapped reads and
// directory listings.
//
// Paths: callers pass engine paths, which may use '\' as the separator. Every operation here
// converts them ('\' becomes '/') and, when the exact path does not exist, looks each missing
// component up in its directory without regard to ASCII case (resolvePath). Names are byte
// strings; nothing is re-encoded.
//
// Errors: every operation that can fail stores a platform error code (kError*, the numbers the
// engine compares against) in the calling thread's last-error word (getLastError).
//
// Overlapped reads: File::readAsync transfers the bytes at once, then reports the request as
// pending: its completion routine runs in the next alertable wait (sleepAlertable) of the
// thread that issued it, and a request without a routine reads as pending on its first poll.
// Closing a file drops the completions still queued for its requests, so they never run.
//
// Threads: a File is used by one thread at a time; the free functions may be called from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/thread/wait.h"

namespace os {

// Platform error codes.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorWriteFault = 29;
inline constexpr uint32_t kErrorReadFault = 30;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorNegativeSeek = 131;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameTooLong = 206;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorIoIncomplete = 996;
inline constexpr uint32_t kErrorIoPending = 997;

// The calling thread's last error.
uint32_t getLastError();
void setLastError(uint32_t code);
// The platform code for an errno value.
uint32_t errorFromErrno(int error);

// --- Paths -----------------------------------------------------------------------------------

// The native spelling of an engine path: every '\' becomes '/'. Null gives the empty text.
std::string toNativePath(const char* path);

// The native path to use for an engine path: toNativePath, and when that does not exist, each
// component from the first missing one on is replaced by the entry of its directory that
// equals it without regard to ASCII case (the first such entry in byte order). Components that
// match nothing are kept as given, so the result also names a file that is to be created.
std::string resolvePath(const char* path);

// True when `name` matches the wildcard `pattern` ('*' any run, '?' any one character),
// ASCII letters compared without case. "*.*" matches every name.
bool matchFilePattern(const char* pattern, const char* name);

// --- Open files ------------------------------------------------------------------------------

// Access bits.
inline constexpr uint32_t kAccessRead = 0x80000000u;
inline constexpr uint32_t kAccessWrite = 0x40000000u;
// Sharing bits: accepted and ignored.
inline constexpr uint32_t kShareRead = 0x1;
inline constexpr uint32_t kShareWrite = 0x2;
inline constexpr uint32_t kShareDelete = 0x4;
// Creation dispositions.
inline constexpr uint32_t kCreateNew = 1;         // fails when the file exists
inline constexpr uint32_t kCreateAlways = 2;      // new or truncated
inline constexpr uint32_t kOpenExisting = 3;      // fails when the file is missing
inline constexpr uint32_t kOpenAlways = 4;        // opened, created when missing
inline constexpr uint32_t kTruncateExisting = 5;  // must exist, truncated
// Flags.
inline constexpr uint32_t kFileFlagNormal = 0x80;
inline constexpr uint32_t kFileFlagOverlapped = 0x40000000u;
// Seek origins.
inline constexpr uint32_t kSeekBegin = 0;
inline constexpr uint32_t kSeekCurrent = 1;
inline constexpr uint32_t kSeekEnd = 2;

// Status of an asynchronous request that has not completed.
inline constexpr uint32_t kAsyncPending = 259;

// One overlapped read. The caller owns it; it must stay alive until its completion has run,
// the file has been closed, or cancelAsync has dropped it.
struct AsyncRequest {
    uint64_t offset = 0;       // in: file offset of the transfer
    void* user = nullptr;      // free for the caller
    uint32_t transferred = 0;  // out: bytes delivered
    uint32_t error = 0;        // out: error of the transfer (kErrorHandleEof at the end of file)
    uint32_t status = 0;       // kAsyncPending until the request has been reported complete
    uint32_t polls = 0;        // internal: pending polls seen (requests without a routine)
};

// Completion routine: (error, bytes transferred, request).
using AsyncCompletion = void (*)(uint32_t error, uint32_t transferred, AsyncRequest* request);

// Observes every read of a file (tests count requests with it): offset, size, asynchronous.
using ReadObserver = void (*)(void* user, uint64_t offset, uint32_t size, bool async);

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` (engine or native spelling). Only regular files open: directories, FIFOs,
    // devices and sockets are refused at once (kErrorAccessDenied), never waited on.
    // On success the last error is kErrorAlreadyExists when kCreateAlways or kOpenAlways met an
    // existing file, else kErrorSuccess. An open file is closed first.
    bool open(const char* path, uint32_t access, uint32_t share, uint32_t creation,
              uint32_t flags = kFileFlagNormal);
    // Drops the queued completions of this file's requests (their status becomes complete with
    // kErrorOperationAborted), then closes. Nothing happens when nothing is open.
    void close();
    bool isOpen() const { return mFd >= 0; }
    bool canRead() const { return mFd >= 0 && (mAccess & kAccessRead) != 0; }
    bool canWrite() const { return mFd >= 0 && (mAccess & kAccessWrite) != 0; }

    // Reads up to n bytes at the file pointer; true with *done < n at the end of the file.
    bool read(void* buffer, uint32_t n, uint32_t* done);
    // Writes n bytes at the file pointer.
    bool write(const void* buffer, uint32_t n, uint32_t* done);
    // Moves the file pointer; a target before the start fails with kErrorNegativeSeek.
    bool seek(int64_t offset, uint32_t origin, uint64_t* newPosition);
    bool getSize(uint64_t* size) const;
    // Cuts or extends the file at the file pointer.
    bool setEndOfFile();
    // Writes the file's data through to the storage.
    bool flush();
    // Takes the exclusive lock that marks the file as held by its writer until it is closed:
    // deleteFileUnlessHeld then leaves it alone. Waits while another holds it. False when the
    // path no longer names this file (it was removed or replaced meanwhile).
    bool hold();

    // Issues an overlapped read of n bytes at request->offset into `buffer` (see the file
    // comment). `completion` may be null. False when the request cannot be issued (file not
    // open or not readable); then nothing is queued and the request is not touched.
    bool readAsync(void* buffer, uint32_t n, AsyncRequest* request, AsyncCompletion completion);
    // Result of a request: false with kErrorIoIncomplete while it is pending and `wait` is
    // false; with `wait` a pending request completes at once (its routine is not run; it is
    // dropped from the queue). True when complete; *transferred gets its byte count.
    bool getAsyncResult(AsyncRequest* request, uint32_t* transferred, bool wait);

    // Native path the file was opened under (empty when closed).
    const std::string& getNativePath() const { return mNativePath; }
    void setReadObserver(ReadObserver observer, void* user) {
        mObserver = observer;
        mObserverUser = user;
    }

private:
    int mFd = -1;
    uint32_t mAccess = 0;
    std::string mNativePath;
    ReadObserver mObserver = nullptr;
    void* mObserverUser = nullptr;
};

// A descriptor for reading the native path `nativePath` (no engine spelling, no case fallback),
// opened as File::open opens: only a regular file, never waiting in the open. The caller closes
// it. -1 on failure, with the platform error in getLastError (kErrorAccessDenied for a FIFO,
// device, socket or directory).
int openFileForReading(const char* nativePath);

// Reads the regular file at the native path `nativePath` whole into `out`. False with the
// platform error set when it cannot be opened (as openFileForReading), cannot be read
// (kErrorReadFault) or holds more than `maxSize` bytes (kErrorNotEnoughMemory; `out` then holds
// its first `maxSize` bytes). A file that grows or shrinks while read is read as far as it goes.
bool readWholeFile(const char* nativePath, uint64_t maxSize, std::vector<uint8_t>* out);

// Runs the completion routines queued for the calling thread, in issue order, and answers how
// many ran. With none queued it returns 0 at once when `ms` is kInfinite or 0 (none can arrive
// later: requests complete when issued), else after sleeping `ms` milliseconds.
uint32_t sleepAlertable(uint32_t ms);
// Drops a request's queued completion without running it; true when one was queued.
bool cancelAsync(AsyncRequest* request);

// --- Attributes, times, listings ------------------------------------------------------------

// Attribute bits.
inline constexpr uint32_t kAttrReadOnly = 0x1;
inline constexpr uint32_t kAttrHidden = 0x2;
inline constexpr uint32_t kAttrSystem = 0x4;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// File times count 100 ns ticks since 1601-01-01 00:00 UTC; this is 1970-01-01.
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;
inline constexpr size_t kMaxFileName = 260;

// One directory entry.
struct FindData {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;  // birth time where the file system keeps one, else last write
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
    char name[kMaxFileName] = {};
};

// Attributes of a path: kAttrDirectory for directories, kAttrArchive for other files,
// kAttrReadOnly without write permission, kAttrHidden for names beginning with '.';
// kInvalidAttributes when the path does not exist.
uint32_t getFileAttributes(const char* path);
// The entry data of one path; false when it does not exist.
bool getFileData(const char* path, FindData* out);

// A directory listing. findFirst takes a pattern "dir\name-pattern" (the directory part may be
// empty for the current directory) and lists the matching entries, "." and ".." included when
// they match, sorted by name (ASCII case folded, then byte order). The entries are taken when
// the listing starts.
class FileFinder {
public:
    FileFinder() = default;
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // Closes a running listing, then starts one and gives its first entry. False with
    // kErrorFileNotFound when nothing matches, kErrorPathNotFound when the directory is missing.
    bool findFirst(const char* pattern, FindData* out);
    // The next entry; false with kErrorNoMoreFiles at the end, kErrorInvalidHandle when no
    // listing runs.
    bool findNext(FindData* out);
    void close();
    bool isOpen() const { return mOpen; }

private:
    std::vector<FindData> mEntries;
    size_t mNext = 0;
    bool mOpen = false;
};

// --- Directory operations ------------------------------------------------------------------

// Creates one directory; fails with kErrorAlreadyExists when the path exists.
bool createDirectory(const char* path);
// Creates the native directory with access for its owner only (mode 0700) when it is missing;
// true when it exists afterwards as a directory.
bool createPrivateDirectory(const char* nativePath);
// Removes an empty directory.
bool removeDirectory(const char* path);
// Removes a file (not a directory).
bool deleteFile(const char* path);
// Renames or moves a file or directory. With `replaceExisting` an existing target file is
// replaced atomically; without it an existing target fails with kErrorAlreadyExists.
bool moveFile(const char* from, const char* to, bool replaceExisting);
// Copies a file's bytes and permission bits to `to`, which appears whole or not at all (the copy
// is written under a temporary name and renamed over). With `failIfExists` an existing target
// fails with kErrorFileExists.
bool copyFile(const char* from, const char* to, bool failIfExists);
// Sets the process's current directory.
bool setCurrentDirectory(const char* path);
// The process's current directory, native spelling; empty on failure.
std::string getCurrentDirectory();

// Permission bits of the files written whole: settings, and records kept to their owner.
inline constexpr uint32_t kSettingsFilePermissions = 0644;
inline constexpr uint32_t kRecordFilePermissions = 0600;

// Writes a whole file so that a crash at any moment leaves either the old or the new contents:
// the bytes go to a temporary name beside the target, are flushed, renamed over the target,
// and the directory is flushed. Temporaries that a cut-off write left beside the target are
// removed first. A symbolic link is written through: it stays, and its last target gets the
// contents. A target that exists and is not a regular file is refused (kErrorAccessDenied). A
// new file gets `permissions` less the umask; an existing one keeps its mode less any bit
// outside `permissions`.
bool writeFileAtomically(const char* path, const void* data, size_t size,
                         uint32_t permissions = kSettingsFilePermissions);

// True when `name` (no directory part) is a temporary of writeFileAtomically: "." + the
// target's name + ".tmp" + six letters or digits. *target gets the target's name.
bool isAtomicWriteTemporary(const char* name, std::string* target);

// Removes the regular file at the native path `nativePath` unless its writer still holds it (a
// temporary of writeFileAtomically while its write runs, a file held with File::hold); with
// `onlyEmpty` also a file that holds bytes stays. True when it was removed.
bool deleteFileUnlessHeld(const char* nativePath, bool onlyEmpty);

// Bytes per sector of the volume holding `path` (512 here); 0 when the path does not exist.
uint32_t getSectorSize(const char* path);
// Makes getSectorSize answer `bytes` for existing paths; 0 restores the normal answer.
void setSectorSizeForTesting(uint32_t bytes);

}  // namespace os
