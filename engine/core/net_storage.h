// uNetStorage::Request: one transfer of the storage unit (a file read, a file write or a
// directory listing) and its completion poll. Starting a transfer belongs to the unit's owner:
// it opens the file, issues the overlapped transfer or the listing, and sets the kind; the
// poll then reports progress once a frame until the request is idle again.
//
// Threads: a request is used by one thread at a time, the one that started its transfer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/jx_time.h"
#include "os/file/file.h"

class uNetStorage {
public:
    class Request;

    static constexpr uint32_t kErrorNoResult = 0x800a0002u;   // poll without a result record
    static constexpr uint32_t kErrorWriteFailed = 0x800a0012u;
};

class uNetStorage::Request {
public:
    enum Kind : uint32_t {
        kIdle = 0,
        kReading = 1,
        kWriting = 2,
        kListing = 3,
        kFinished = 4,  // done without a transfer
    };

    // What a poll reports: the kind polled, the bytes moved and the progress in percent.
    struct Result {
        uint32_t kind = 0;
        uint32_t count = 0;
        uint32_t progress = 0;
    };

    static constexpr size_t kMaxListName = 255;
    struct ListEntry {
        std::string name;  // at most kMaxListName characters
        JxTime time;       // last write
    };

    Request() = default;
    virtual ~Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Advances the transfer: 1 when it has ended (the request is idle again), 0 while it runs,
    // an error code when it failed (the error is reported through reportError first).
    uint32_t poll(Result* result);

    // The error-report operation: keeps the last error; owners may override it.
    virtual void reportError(uint32_t code, uint32_t state, uint32_t nativeCode);

    uint32_t kind = kIdle;
    os::File file;
    os::AsyncRequest overlapped;  // the read or write in flight
    uint32_t readCount = 0;
    uint32_t writeCount = 0;
    os::FileFinder finder;        // the listing; the owner gives its first entry itself
    std::vector<ListEntry> list;

    uint32_t lastError = 0;
    uint32_t lastErrorState = 0;
    uint32_t lastNativeError = 0;

private:
    uint32_t finish(Result* result, uint32_t count);
};
