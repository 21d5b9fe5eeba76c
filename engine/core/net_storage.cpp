/*
 * Advances a single storage transfer by one step per poll, without waiting for it. The kind
 * selects the branch: reads and writes ask the system whether the overlapped operation is done,
 * while a listing fetches one more entry. A transfer that ends closes its file or finder and sets
 * the kind back to idle, so later polls return 0.
 */
#include "engine/core/net_storage.h"

#include <algorithm>

void uNetStorage::Request::reportError(uint32_t code, uint32_t state, uint32_t nativeCode) {
    lastError = code;
    lastErrorState = state;
    lastNativeError = nativeCode;
}

// The end of a transfer: the file closed, its count and full progress reported, the request idle.
uint32_t uNetStorage::Request::finish(Result* result, uint32_t count) {
    file.close();
    result->count = count;
    result->progress = 100;
    kind = kIdle;
    return 1;
}

uint32_t uNetStorage::Request::poll(Result* result) {
    if (!result) {
        reportError(kErrorNoResult, 0, 0x80000000u);
        return kErrorNoResult;
    }
    // Taken before the switch, whose ending branches reset the kind.
    result->kind = kind;
    switch (kind) {
        case kReading: {
            uint32_t count = 0;
            if (!file.getAsyncResult(&overlapped, &count, false)) {
                if (os::getLastError() == os::kErrorIoIncomplete) return 0;
                count = 0;  // the count cannot be taken
            }
            readCount = count;
            return finish(result, count);
        }
        case kWriting: {
            uint32_t count = 0;
            const bool counted = file.getAsyncResult(&overlapped, &count, false);
            if (!counted && os::getLastError() == os::kErrorIoIncomplete) return 0;
            uint64_t position = 0;
            // The cut happens at the file position, so the seek must come first: 3 bytes written
            // over a 28-byte file leave 3. Without a count neither call runs and the length stays.
            if (counted && file.seek(count, os::kSeekBegin, &position) && file.setEndOfFile()) {
                // The written data becomes the whole file.
                writeCount = count;
                return finish(result, count);
            }
            // Read before reportError and close, which could replace the system's last error.
            const uint32_t native = os::getLastError();
            result->count = 0;
            reportError(kErrorWriteFailed, kind, native);
            kind = kIdle;
            file.close();
            return kErrorWriteFailed;
        }
        case kListing: {
            os::FindData data;
            if (finder.isOpen() && finder.findNext(&data)) {
                ListEntry entry;
                entry.name.assign(data.name, std::min(kMaxListName, std::char_traits<char>::length(data.name)));
                entry.time = JxTime::fromFileTime(data.lastWriteTime);
                list.push_back(std::move(entry));
                return 0;
            }
            finder.close();
            kind = kIdle;
            return 1;
        }
        case kFinished:
            kind = kIdle;
            return 1;
        default:
            return 0;
    }
}
