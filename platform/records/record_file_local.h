// Private to the record-file library and its tests: the library state, the cipher, the request
// queue and the set scan.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/crypto/rc4.h"
#include "os/thread/mutex.h"
#include "os/thread/semaphore.h"
#include "os/thread/thread.h"
#include "platform/records/record_file.h"

inline constexpr size_t kRecordMaxSetName = 128;
inline constexpr int kRecordDirectoryCount = 999;  // directory numbers and counters 000-998
inline constexpr int kRecordLastCounter = kRecordDirectoryCount - 1;

// Request kinds.
inline constexpr int kRecordRequestWrite = 0;
inline constexpr int kRecordRequestRead = 1;
inline constexpr int kRecordRequestWriteRaw = 2;
inline constexpr int kRecordRequestNothing = 3;
inline constexpr int kRecordRequestStop = 4;

struct RecordRequest {
    int kind = kRecordRequestNothing;
    RecordSet* set = nullptr;
    std::string name;
    std::string extension;
    RecordValidator validator = nullptr;
    void* user = nullptr;
    bool temporaryBuffer = false;
    int32_t keep = -1;
    bool commit = false;
};

// The RC4 key of the pass phrase; every call starts the key stream afresh.
class RecordCipher {
public:
    bool setUp(const char* passPhrase);
    void release();
    bool ready();
    // Enciphers or deciphers `size` bytes in place; false without a key.
    bool crypt(uint8_t* data, size_t size);
    // The writer's name for crypt: 1 done, 0 without a key.
    int encrypt(uint8_t* buffer, size_t length) { return crypt(buffer, length) ? 1 : 0; }

private:
    os::Mutex mMutex;
    bool mReady = false;  // guarded by mMutex
    crypto::Rc4Key128 mKey{};
};

class RecordQueue {
public:
    static constexpr int kSlots = 64;

    ~RecordQueue();
    // Starts the worker; false when the thread cannot be created.
    bool start(struct RecordLibrary* library);
    // False when kSlots requests wait.
    bool push(int kind, RecordRequest* request);
    // Takes the oldest request, waiting up to `timeoutMs` for one; false when none came.
    bool pop(int* kind, RecordRequest** request, uint32_t timeoutMs);
    // Asks the worker to stop after the requests queued before, and joins it for up to
    // `waitMs`. False when it did not end in that time (it then stops at its next request).
    bool stop(uint32_t waitMs);
    bool stopping() const { return mStopping.load(std::memory_order_acquire); }

private:
    struct Slot {
        RecordRequest* request = nullptr;
        int kind = 0;
    };
    Slot mSlots[kSlots];
    int mOldest = 0;  // guarded by mMutex
    int mCount = 0;   // guarded by mMutex
    os::Mutex mMutex;
    os::Semaphore mWaiting{0, kSlots};
    os::Thread mThread;
    std::atomic<bool> mStopping{false};
};

struct RecordLibrary {
    RecordFileSettings settings;
    std::string dataRoot;       // <driveRoot>/<letter>/
    std::string dataDirectory;  // 32 hex digits + "_000"
    RecordCipher cipher;
    RecordQueue queue;
};

// The running library, or null.
std::shared_ptr<RecordLibrary> recordLibrary();
// The library the calling thread works for: on the worker its own (also while shutdown stops
// it), elsewhere the running one, held in *hold. Null when there is none.
RecordLibrary* recordWorkLibrary(std::shared_ptr<RecordLibrary>* hold);

uint32_t recordFileWorker(void* library);

// The data directory name of maker + game identifier under the settings' scramble.
bool recordFileDataDirectory(const RecordFileSettings& settings, std::string* out);

// Stored file name of a plain file name (enciphered, lowercase hexadecimal), and back.
std::string recordFileEncodeName(RecordCipher& cipher, const std::string& plainName);
std::string recordFileDecodeName(RecordCipher& cipher, const char* storedName);

// Deciphers a whole record file in place and checks its check value; true when it holds.
// Files shorter than the check value fail.
bool recordFileDecipher(RecordCipher& cipher, uint8_t* bytes, size_t size);

// True when a set name (as the worker gets it) is missing, empty, longer than 128 characters,
// absolute, or climbs out of its root with a ".." component.
bool recordFileSetNameIsBad(const char* name);

// Creates every directory along `path` up to its last separator, those it makes with access for
// their owner only; false when one cannot be made.
bool recordFileCreateDirectories(const std::string& path);

struct RecordScanEntry {
    std::string storedPath;
    std::string plainName;
};

// The files of a set in every numbered data directory.
class RecordScan {
public:
    RecordScan(RecordLibrary& library, bool decodeNames);
    // Lists the set (`setName` with the data directory prefix); keeps the matching readable
    // files, counts those that do not open. Deletes nothing.
    void run(const std::string& setName, const std::string& extension);
    void scanDirectory(const std::string& directory, const std::string& prefix,
                       const std::string& extension);
    // Oldest first: by plain name without regard to case, whatever the dates in the names say
    // about the present.
    void sortOldestFirst();

    std::vector<RecordScanEntry> entries;
    int unreadable = 0;

private:
    RecordLibrary& mLibrary;
    bool mDecode;
};

// The candidates of a set, oldest first, into *out; 0, or 2 bad name, 7 files exist but none
// opens, 6 none exists.
int recordFileFindNewest(RecordLibrary& library, const std::string& setName,
                         const std::string& extension, std::vector<RecordScanEntry>* out);

// Removes from a set's folder (native, ending in '/') what cut-off writes of the set left there:
// the temporaries of its record files and empty files under its names (names reserved for a
// write that never landed), except those a running writer holds.
void recordFileRemoveLeftovers(RecordLibrary& library, const std::string& folder,
                               const std::string& prefix, const std::string& extension);

// Test support: called by the writer after each step of a record write (1 the name is
// reserved, 2 the file is written, 3 + k after the k-th old file is removed).
using RecordWriteHook = void (*)(int step);
void recordFileSetWriteHook(RecordWriteHook hook);
