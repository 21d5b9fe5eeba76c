// Record files: small records of bytes (the cabinet's settings) kept on disk as a rolling set
// of enciphered, checksummed, timestamped files, of which reading returns the newest good one.
//
// Every file operation runs on the library's worker thread: callers queue a request on a
// RecordSet and poll it (isBusy) until the worker has published the result (lastResult).
// Operations report result codes (kRecord*); nothing is logged or thrown.
//
// Files: a record of N bytes is stored as the N bytes and their check value (low byte first),
// all RC4-enciphered together with the key stream starting afresh. Its plain name is
// prefix + YYYYMMDD_hhmmss_nnn + "." + extension; it is stored under that name enciphered and
// written as lowercase hexadecimal, in <data root>/<data directory>/<set directory>/, where
// the data directory is the MD5 of the scrambled maker and game names in hexadecimal + "_nnn".
// The plain names order the files of a set: a new file is named after the newest present (the
// local time, unless the clock stands behind that name), so the newest name is the last save.
// A save removes what cut-off saves left in its folder: temporaries and reserved empty names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/thread/mutex.h"

// Result codes.
inline constexpr int kRecordDone = 0;
inline constexpr int kRecordCannotOpen = 1;         // cannot open (read), create or write (write)
inline constexpr int kRecordBadName = 2;            // bad set name, or no free file name
inline constexpr int kRecordAllBad = 3;             // every candidate file failed its check
inline constexpr int kRecordOlderUsed = 4;          // done, after newer files failed their check
inline constexpr int kRecordNoData = 5;             // write: the set holds no record
inline constexpr int kRecordNoFile = 6;             // read: no file of the set exists
inline constexpr int kRecordUnreadable = 7;         // read: files exist, none opens
inline constexpr int kRecordBusy = 9;               // the set has a request in flight
inline constexpr int kRecordQueueFull = 10;         // the request queue is full
inline constexpr int kRecordDiskFull = 11;          // write: not enough free space
inline constexpr int kRecordNotInitialised = 12;    // the library is not initialised
inline constexpr int kRecordAlreadyInitialised = 13;
inline constexpr int kRecordSetupFailed = 14;       // cipher or data directory name

// Everything the library builds in, in one place; callers override what they need. The pass
// phrase is never logged.
struct RecordFileSettings {
    std::string maker = "Halvek";
    std::string gameId = "JOV_KV72";
    std::string passPhrase = "7305QBX_KM58480273151";
    char driveLetter = 'D';
    // Drive X is the folder <driveRoot>/X/ (relative paths count from the working directory).
    std::string driveRoot = "drives";
    // The scramble of maker + game identifier before hashing: each byte is XORed with a key
    // byte that starts at scrambleStart and becomes key * scrambleMultiplier + scrambleStep.
    uint8_t scrambleStart = 0x6B;
    uint8_t scrambleMultiplier = 5;
    uint8_t scrambleStep = 0x1F;
    // Longest record file read (larger files count as bad).
    uint32_t maxRecordFileBytes = 1u << 20;
    // How long shutdown waits for the worker to finish its request, in milliseconds.
    uint32_t shutdownWaitMs = 10000;
};

// Initialises the library with `settings`. 0, 13 when already initialised, 14 when the cipher
// or the data directory name cannot be set up (the worker then runs on without a cipher: every
// request answers 12 until shutdown).
int recordFileInit(const RecordFileSettings& settings);
// The same with the default settings, the four given values replaced.
int recordFileInit(const char* maker, const char* gameId, const char* passPhrase, char driveLetter);
// Stops and joins the worker and releases the cipher. 0, or 12 when the library had no cipher
// (the worker of a failed initialisation is stopped all the same).
int recordFileShutdown();

// Validation of a read file: (data, length without check value, plain name, user value);
// non-zero accepts the file.
using RecordValidator = int (*)(const uint8_t* data, uint32_t length, const char* plainName,
                                void* user);

struct RecordRequest;
struct RecordLibrary;
namespace os {
class File;
}

class RecordSet {
public:
    static constexpr size_t kNameSize = 260;

    RecordSet();
    // Waits (bounded) for a request in flight to finish before the buffers go.
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Queues a read of the newest good file of `setName` (relative, '\' or '/' separated, e.g.
    // "SystemSetting\Log") with `extension`. With `temporaryBuffer` the data is only checked,
    // not kept. 0 queued, 9 busy, 12 not initialised, 10 queue full.
    int requestRead(const char* setName, const char* extension, RecordValidator validator,
                    void* user, bool temporaryBuffer);
    // Stores `record` as this set's record (data buffer) and its enciphered file image (write
    // buffer). 9 when busy, 12 when not initialised, 5 when `length` is 0.
    int prepareRecord(const void* record, uint32_t length);
    // Stores `bytes` to be written unchanged by requestWriteRaw. 9 when busy.
    int prepareRaw(const void* bytes, uint32_t length);
    // Queues a write of the prepared record as a new file of `setName`, keeping the newest
    // `keep` files of the set (-1 keeps all). Files are always committed to storage; `commit`
    // is accepted for callers that pass it. 0, 9, 10 or 12 as requestRead.
    int requestWrite(const char* setName, const char* extension, int32_t keep, bool commit);
    // Queues a write of the prepared raw bytes to the file named by `nameTemplate` (fields %Y
    // %M %D %h %m %s of the local time; "%x" gives x) + "." + extension, relative to the
    // working directory.
    int requestWriteRaw(const char* nameTemplate, const char* extension);

    // Writing in steps: append collects the record's bytes in the pending buffer, commit seals
    // them (check value, cipher) and queues the write. `release` frees the pending bytes: 0, or
    // 9 while a request is in flight (nothing freed).
    int release();
    // Copies `length` bytes to `offset` of the pending buffer, growing it as needed. 0, 9 busy,
    // 12 not initialised, 5 for a null or oversized piece.
    int append(uint32_t offset, const void* data, uint32_t length);
    int appendRecord(const void* data, uint32_t length) { return append(mLength, data, length); }
    // Seals the pending bytes and queues their write as a new file of `setName`, keeping the
    // newest `keep` files. With `raw` the image is not enciphered and `setName` is the file's
    // name template (as requestWriteRaw). `user` is kept with the request. 0, 9, 10, 12, or 5
    // when nothing is pending.
    int commit(const char* setName, const char* extension, int32_t keep, bool raw, void* user);
    int commitRecord(const char* setName, const char* extension, int32_t keep, void* user) {
        return commit(setName, extension, keep, false, user);
    }
    // The data buffer's bytes pending for the next commit.
    uint32_t pendingLength() const { return mLength; }

    int isBusy();
    // Waits until no request of this set is in flight, at most `limitMs` milliseconds; answers
    // isBusy() then.
    int waitIdle(uint32_t limitMs);
    int lastResult();
    // The record of the last good read (valid after result 0 or 4), `length()` bytes.
    const uint8_t* data() const { return mData.get(); }
    uint32_t length() const { return mLength; }
    const char* plainName() const { return mPlainName; }
    const char* storedPath() const { return mStoredPath; }

    // Worker side.
    int readNewest(const char* setName, const char* extension, RecordValidator validator,
                   void* user, bool temporaryBuffer);
    int write(const char* name, const char* extension, int32_t keep, bool raw, bool commit);
    // Reserves the stored path of a new file of the set: an empty file under a name that sorts
    // after every file of the set. The reserved file stays open in `reservation`, held
    // (os::File::hold) until it is closed.
    int makeTimestampName(const char* setName, const char* extension, std::string* storedPath,
                          os::File* reservation);
    int makeTemplateName(const char* nameTemplate, const char* extension, std::string* path);
    void publish(int result);

private:
    int queue(std::unique_ptr<RecordRequest> request, int busyState);
    // The write buffer = the data, its check value low byte first, enciphered unless `raw`.
    bool sealLocked(RecordLibrary* library, bool raw);

    char mPlainName[kNameSize] = {};
    char mStoredPath[kNameSize] = {};
    std::unique_ptr<uint8_t[]> mData;
    std::unique_ptr<uint8_t[]> mWriteBuffer;
    uint32_t mLength = 0;
    uint32_t mWriteLength = 0;
    int mBusy = 0;        // guarded by mMutex
    int mLastResult = 0;  // guarded by mMutex
    os::Mutex mMutex;
    std::unique_ptr<RecordRequest> mRequest;
};

// --- File format helpers -------------------------------------------------------------------

// The check value of `size` bytes.
uint16_t recordFileChecksum(const uint8_t* data, size_t size);

// True when `plainName` is prefix ('?' matches any one character) + 8 digits "_" 6 digits "_"
// 3 digits "." + extension (without regard to case), with no byte of 0x80 or above.
bool recordFileNameMatches(const char* plainName, const char* prefix, const char* extension);

// A local date and time.
struct RecordTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The stamp of a save's plain name, YYYYMMDD_hhmmss_nnn (date, time and counter). A save made at
// `now` into a set whose newest plain name carries the stamp `newest` (empty: none) is stamped
// `now` with counter 000 when that sorts after the newest; otherwise with the first stamp after
// the newest: its counter + 1, or from counter 998 the next second with counter 000. So a later
// save sorts after an earlier one whatever the clock did. Empty when no stamp follows the
// newest (the last second of year 9999, counter 998).
std::string recordFileNextStamp(const RecordTime& now, const std::string& newest);

// Hexadecimal digit pairs to bytes: "0"-"9", "A"-"Z", "a"-"z" count 0-9 and 10-35, anything
// else 0; an odd last digit is ignored.
std::string recordFileHexToBytes(const char* text);
