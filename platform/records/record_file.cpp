#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os/crypto/md5.h"
#include "platform/records/record_file_local.h"

namespace {

std::mutex gLibraryMutex;
std::shared_ptr<RecordLibrary> gLibrary;  // guarded by gLibraryMutex

// Signalled whenever a set's request finishes (sets wait on it before they go).
std::condition_variable_any gPublished;

thread_local RecordLibrary* tWorkerLibrary = nullptr;

constexpr uint32_t kWorkerStackBytes = 256 * 1024;
constexpr uint32_t kWorkerPollMs = 100;
constexpr int kSetDestroyWaitSteps = 100;  // of kWorkerPollMs

}  // namespace

// --- Cipher ----------------------------------------------------------------------------------

bool RecordCipher::setUp(const char* passPhrase) {
    os::ScopedLock lock(mMutex);
    mReady = crypto::deriveRc4Key128(passPhrase, &mKey);
    return mReady;
}

void RecordCipher::release() {
    os::ScopedLock lock(mMutex);
    mKey.fill(0);
    mReady = false;
}

bool RecordCipher::ready() {
    os::ScopedLock lock(mMutex);
    return mReady;
}

bool RecordCipher::crypt(uint8_t* data, size_t size) {
    os::ScopedLock lock(mMutex);
    if (!mReady) return false;
    crypto::Rc4 rc4(mKey.data(), mKey.size());
    rc4.apply(data, size);
    return true;
}

// --- Check value and names -------------------------------------------------------------------

uint16_t recordFileChecksum(const uint8_t* data, size_t size) {
    constexpr uint32_t kModulus = 0x9439;
    uint32_t r = 0;
    for (size_t i = 0; i < size; ++i) {
        uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i])));
        r = (r * 256u + byte) % kModulus;
    }
    uint32_t d = static_cast<uint32_t>((uint64_t(r) * 65536u) % kModulus);
    if (d == 0) return 0xFFFF;
    uint32_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        if ((((bits + d) ^ kModulus) >> k) & 1u) bits |= 1u << k;
    }
    return static_cast<uint16_t>(~bits);
}

namespace {

bool isDigits(const char* p, int n) {
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
    }
    return true;
}

int number(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return 0;
}

}  // namespace

bool recordFileNameMatches(const char* plainName, const char* prefix, const char* extension) {
    if (!plainName || !prefix || !extension) return false;
    for (const char* p = plainName; *p; ++p) {
        if (static_cast<uint8_t>(*p) >= 0x80) return false;
    }
    const char* p = plainName;
    for (const char* q = prefix; *q; ++q, ++p) {
        if (*p == 0) return false;
        if (*q != '?' && *q != *p) return false;
    }
    // YYYYMMDD_hhmmss_nnn.
    if (!isDigits(p, 8) || p[8] != '_' || !isDigits(p + 9, 6) || p[15] != '_' ||
        !isDigits(p + 16, 3) || p[19] != '.')
        return false;
    p += 20;
    size_t n = std::strlen(extension);
    if (std::strlen(p) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (lower(p[i]) != lower(extension[i])) return false;
    }
    return true;
}

namespace {

int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

}  // namespace

std::string recordFileNextStamp(const RecordTime& now, const std::string& newest) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_000", now.year % 10000,
                  now.month % 100, now.day % 100, now.hour % 100, now.minute % 100,
                  now.second % 100);
    if (newest.size() != 19 || std::string(stamp) > newest) return stamp;
    const char* p = newest.c_str();
    const int counter = number(p + 16, 3);
    if (counter < kRecordLastCounter) {
        std::snprintf(stamp, sizeof stamp, "%.16s%03d", p, counter + 1);
        return stamp;
    }
    // The next second. Fields past their range carry on, so the result still sorts later.
    int year = number(p, 4), month = number(p + 4, 2), day = number(p + 6, 2);
    int hour = number(p + 9, 2), minute = number(p + 11, 2), second = number(p + 13, 2);
    if (++second > 59) {
        second = 0;
        if (++minute > 59) {
            minute = 0;
            if (++hour > 23) {
                hour = 0;
                if (++day > daysInMonth(year, month)) {
                    day = 1;
                    if (++month > 12) {
                        month = 1;
                        if (++year > 9999) return {};
                    }
                }
            }
        }
    }
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_000", year, month, day, hour,
                  minute, second);
    return stamp;
}

std::string recordFileHexToBytes(const char* text) {
    std::string out;
    if (!text) return out;
    size_t n = std::strlen(text);
    for (size_t i = 0; i + 1 < n; i += 2) {
        out += static_cast<char>((hexValue(text[i]) * 16 + hexValue(text[i + 1])) & 0xFF);
    }
    return out;
}

std::string recordFileEncodeName(RecordCipher& cipher, const std::string& plainName) {
    std::string bytes = plainName;
    if (!cipher.crypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string recordFileDecodeName(RecordCipher& cipher, const char* storedName) {
    std::string bytes = recordFileHexToBytes(storedName);
    if (!cipher.crypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())) return {};
    return bytes;
}

bool recordFileDecipher(RecordCipher& cipher, uint8_t* bytes, size_t size) {
    if (size < 2) return false;
    if (!cipher.crypt(bytes, size)) return false;
    uint16_t check = recordFileChecksum(bytes, size - 2);
    return bytes[size - 2] == (check & 0xFF) && bytes[size - 1] == (check >> 8);
}

bool recordFileSetNameIsBad(const char* name) {
    if (!name) return true;
    size_t n = std::strlen(name);
    if (n == 0 || n > kRecordMaxSetName) return true;
    if (name[0] == '\\' || name[0] == '/' || (n > 1 && name[1] == ':')) return true;
    // No ".." component.
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
            start = i + 1;
        }
    }
    return false;
}

bool recordFileDataDirectory(const RecordFileSettings& settings, std::string* out) {
    std::string joined = settings.maker + settings.gameId;
    uint8_t key = settings.scrambleStart;
    for (char& c : joined) {
        c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
        key = static_cast<uint8_t>(key * settings.scrambleMultiplier + settings.scrambleStep);
    }
    // Hashed as a text: up to its first zero byte.
    crypto::Md5Digest digest;
    if (!crypto::md5(joined.data(), std::strlen(joined.c_str()), &digest)) return false;
    static const char kDigits[] = "0123456789abcdef";
    out->clear();
    for (uint8_t b : digest) {
        *out += kDigits[b >> 4];
        *out += kDigits[b & 15];
    }
    *out += "_000";
    return true;
}

// --- Queue and worker ------------------------------------------------------------------------

RecordQueue::~RecordQueue() {
    if (mThread.valid() && mThread.isRunning()) stop(kWorkerPollMs * 10);
}

bool RecordQueue::start(RecordLibrary* library) {
    mStopping.store(false, std::memory_order_release);
    return mThread.create(&recordFileWorker, library, kWorkerStackBytes);
}

bool RecordQueue::push(int kind, RecordRequest* request) {
    {
        os::ScopedLock lock(mMutex);
        if (mCount == kSlots) return false;
        mSlots[(mOldest + mCount) % kSlots] = Slot{request, kind};
        ++mCount;
    }
    mWaiting.release();
    return true;
}

bool RecordQueue::pop(int* kind, RecordRequest** request, uint32_t timeoutMs) {
    if (mWaiting.wait(timeoutMs) != os::WaitResult::Signalled) return false;
    os::ScopedLock lock(mMutex);
    if (mCount == 0) return false;
    *kind = mSlots[mOldest].kind;
    *request = mSlots[mOldest].request;
    mOldest = (mOldest + 1) % kSlots;
    --mCount;
    return true;
}

bool RecordQueue::stop(uint32_t waitMs) {
    if (!mThread.valid()) return true;
    // The stop request runs after those queued before it; the flag ends the worker should the
    // ring be full.
    if (!push(kRecordRequestStop, nullptr)) mStopping.store(true, std::memory_order_release);
    if (mThread.join(waitMs) != os::WaitResult::Signalled) {
        mStopping.store(true, std::memory_order_release);
        return false;
    }
    mThread = os::Thread();
    return true;
}

uint32_t recordFileWorker(void* argument) {
    os::setThreadName("record files");
    auto* library = static_cast<RecordLibrary*>(argument);
    tWorkerLibrary = library;
    for (;;) {
        int kind = 0;
        RecordRequest* request = nullptr;
        if (!library->queue.pop(&kind, &request, kWorkerPollMs)) {
            if (library->queue.stopping()) return 0;
            continue;
        }
        switch (kind) {
            case kRecordRequestWrite:
            case kRecordRequestWriteRaw:
                request->set->publish(request->set->write(
                    request->name.c_str(), request->extension.c_str(), request->keep,
                    kind == kRecordRequestWriteRaw, request->commit));
                break;
            case kRecordRequestRead:
                request->set->publish(request->set->readNewest(
                    request->name.c_str(), request->extension.c_str(), request->validator,
                    request->user, request->temporaryBuffer));
                break;
            case kRecordRequestNothing:
                break;
            default:
                return 0;
        }
    }
}

// --- Library ---------------------------------------------------------------------------------

std::shared_ptr<RecordLibrary> recordLibrary() {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    return gLibrary;
}

RecordLibrary* recordWorkLibrary(std::shared_ptr<RecordLibrary>* hold) {
    if (tWorkerLibrary) return tWorkerLibrary;
    *hold = recordLibrary();
    return hold->get();
}

int recordFileInit(const RecordFileSettings& settings) {
    std::lock_guard<std::mutex> lock(gLibraryMutex);
    if (gLibrary) return kRecordAlreadyInitialised;
    auto library = std::make_shared<RecordLibrary>();
    library->settings = settings;
    library->dataRoot = settings.driveRoot + "/" + settings.driveLetter + "/";
    if (!library->queue.start(library.get())) return kRecordSetupFailed;
    gLibrary = library;
    if (!library->cipher.setUp(settings.passPhrase.c_str())) {
        library->cipher.release();
        return kRecordSetupFailed;
    }
    if (!recordFileDataDirectory(settings, &library->dataDirectory)) {
        library->cipher.release();
        return kRecordSetupFailed;
    }
    return kRecordDone;
}

int recordFileInit(const char* maker, const char* gameId, const char* passPhrase,
                   char driveLetter) {
    RecordFileSettings settings;
    settings.maker = maker ? maker : "";
    settings.gameId = gameId ? gameId : "";
    settings.passPhrase = passPhrase ? passPhrase : "";
    settings.driveLetter = driveLetter;
    return recordFileInit(settings);
}

int recordFileShutdown() {
    std::shared_ptr<RecordLibrary> library;
    {
        std::lock_guard<std::mutex> lock(gLibraryMutex);
        library = std::move(gLibrary);
    }
    if (!library) return kRecordNotInitialised;
    bool hadCipher = library->cipher.ready();
    if (!library->queue.stop(library->settings.shutdownWaitMs)) {
        // The worker is still inside a request: it keeps the library until it ends.
        new std::shared_ptr<RecordLibrary>(library);
    }
    library->cipher.release();
    return hadCipher ? kRecordDone : kRecordNotInitialised;
}

// --- Record sets -----------------------------------------------------------------------------

RecordSet::RecordSet() = default;

RecordSet::~RecordSet() {
    waitIdle(kSetDestroyWaitSteps * kWorkerPollMs);
}

int RecordSet::waitIdle(uint32_t limitMs) {
    std::unique_lock<os::Mutex> lock(mMutex);
    gPublished.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return mBusy == 0; });
    return mBusy;
}

void RecordSet::publish(int result) {
    {
        os::ScopedLock lock(mMutex);
        mLastResult = result;
        mBusy = 0;
    }
    gPublished.notify_all();
}

int RecordSet::isBusy() {
    os::ScopedLock lock(mMutex);
    return mBusy;
}

int RecordSet::lastResult() {
    os::ScopedLock lock(mMutex);
    return mLastResult;
}

int RecordSet::queue(std::unique_ptr<RecordRequest> request, int busyState) {
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    {
        os::ScopedLock lock(mMutex);
        if (mBusy != 0) return kRecordBusy;
        if (!library || !library->cipher.ready()) return kRecordNotInitialised;
        if (request->kind != kRecordRequestWriteRaw)
            request->name = library->dataDirectory + "/" + request->name;
        request->set = this;
        mRequest = std::move(request);
        mBusy = busyState;
        mLastResult = 0;
    }
    if (!library->queue.push(mRequest->kind, mRequest.get())) {
        os::ScopedLock lock(mMutex);
        mBusy = 0;
        mLastResult = kRecordQueueFull;
        return kRecordQueueFull;
    }
    return kRecordDone;
}

int RecordSet::requestRead(const char* setName, const char* extension, RecordValidator validator,
                           void* user, bool temporaryBuffer) {
    auto request = std::make_unique<RecordRequest>();
    request->kind = kRecordRequestRead;
    request->name = setName ? setName : "";
    request->extension = extension ? extension : "";
    request->validator = validator;
    request->user = user;
    request->temporaryBuffer = temporaryBuffer;
    return queue(std::move(request), 2);
}

int RecordSet::requestWrite(const char* setName, const char* extension, int32_t keep,
                            bool commit) {
    auto request = std::make_unique<RecordRequest>();
    request->kind = kRecordRequestWrite;
    request->name = setName ? setName : "";
    request->extension = extension ? extension : "";
    request->keep = keep;
    request->commit = commit;
    return queue(std::move(request), 1);
}

int RecordSet::requestWriteRaw(const char* nameTemplate, const char* extension) {
    auto request = std::make_unique<RecordRequest>();
    request->kind = kRecordRequestWriteRaw;
    request->name = nameTemplate ? nameTemplate : "";
    request->extension = extension ? extension : "";
    return queue(std::move(request), 1);
}

bool RecordSet::sealLocked(RecordLibrary* library, bool raw) {
    mWriteBuffer.reset(new uint8_t[mLength + 2]);
    std::memcpy(mWriteBuffer.get(), mData.get(), mLength);
    uint16_t check = recordFileChecksum(mData.get(), mLength);
    mWriteBuffer[mLength] = static_cast<uint8_t>(check & 0xFF);
    mWriteBuffer[mLength + 1] = static_cast<uint8_t>(check >> 8);
    mWriteLength = mLength + 2;
    return raw || library->cipher.encrypt(mWriteBuffer.get(), mWriteLength) == 1;
}

int RecordSet::prepareRecord(const void* record, uint32_t length) {
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    os::ScopedLock lock(mMutex);
    if (mBusy != 0) return kRecordBusy;
    if (!library || !library->cipher.ready()) return kRecordNotInitialised;
    if (length == 0 || !record) return kRecordNoData;
    mData.reset(new uint8_t[length]);
    std::memcpy(mData.get(), record, length);
    mLength = length;
    sealLocked(library.get(), false);
    return kRecordDone;
}

int RecordSet::release() {
    os::ScopedLock lock(mMutex);
    if (mBusy != 0) return kRecordBusy;
    mData.reset();
    mWriteBuffer.reset();
    mLength = 0;
    mWriteLength = 0;
    mRequest.reset();
    return kRecordDone;
}

int RecordSet::append(uint32_t offset, const void* data, uint32_t length) {
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    os::ScopedLock lock(mMutex);
    if (mBusy != 0) return kRecordBusy;
    if (!library || !library->cipher.ready()) return kRecordNotInitialised;
    const uint64_t end = uint64_t(offset) + length;
    if ((!data && length != 0) || end + 2 > library->settings.maxRecordFileBytes)
        return kRecordNoData;
    if (end > mLength) {
        std::unique_ptr<uint8_t[]> grown(new uint8_t[end]());
        if (mData) std::memcpy(grown.get(), mData.get(), mLength);
        mData = std::move(grown);
        mLength = static_cast<uint32_t>(end);
        mWriteBuffer.reset();
        mWriteLength = 0;
    }
    if (length != 0) std::memcpy(mData.get() + offset, data, length);
    return kRecordDone;
}

int RecordSet::commit(const char* setName, const char* extension, int32_t keep, bool raw,
                      void* user) {
    std::shared_ptr<RecordLibrary> library = recordLibrary();
    {
        os::ScopedLock lock(mMutex);
        if (mBusy != 0) return kRecordBusy;
        if (!library || !library->cipher.ready()) return kRecordNotInitialised;
        if (!mData || mLength == 0) return kRecordNoData;
        if (!sealLocked(library.get(), raw)) return kRecordNotInitialised;
    }
    auto request = std::make_unique<RecordRequest>();
    request->kind = raw ? kRecordRequestWriteRaw : kRecordRequestWrite;
    request->name = setName ? setName : "";
    request->extension = extension ? extension : "";
    request->keep = raw ? -1 : keep;
    request->commit = true;
    request->user = user;
    return queue(std::move(request), 1);
}

int RecordSet::prepareRaw(const void* bytes, uint32_t length) {
    os::ScopedLock lock(mMutex);
    if (mBusy != 0) return kRecordBusy;
    if (length == 0 || !bytes) return kRecordNoData;
    mData.reset(new uint8_t[length]);
    std::memcpy(mData.get(), bytes, length);
    mLength = length;
    mWriteBuffer.reset(new uint8_t[length]);
    std::memcpy(mWriteBuffer.get(), bytes, length);
    mWriteLength = length;
    return kRecordDone;
}
