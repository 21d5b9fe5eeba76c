#include "engine/core/net_storage.h"

#include <algorithm>

void uNetStorage::Request::reportError(uint32_t code, uint32_t state, uint32_t nativeCode) {
    lastError = code;
    lastErrorState = state;
    lastNativeError = nativeCode;
}

// False while the overlapped transfer is still pending; else true with *count the bytes moved,
// 0 when the count cannot be taken.
bool uNetStorage::Request::transferDone(uint32_t* count) {
    *count = 0;
    if (file.getAsyncResult(&overlapped, count, false)) return true;
    if (os::getLastError() == os::kErrorIoIncomplete) return false;
    *count = 0;
    return true;
}

uint32_t uNetStorage::Request::poll(Result* result) {
    if (!result) {
        reportError(kErrorNoResult, 0, 0x80000000u);
        return kErrorNoResult;
    }
    result->kind = kind;
    switch (kind) {
        case kReading: {
            uint32_t count = 0;
            if (!transferDone(&count)) return 0;
            readCount = count;
            file.close();
            result->count = count;
            result->progress = 100;
            kind = kIdle;
            return 1;
        }
        case kWriting: {
            uint32_t count = 0;
            const bool counted = file.getAsyncResult(&overlapped, &count, false);
            if (!counted && os::getLastError() == os::kErrorIoIncomplete) return 0;
            uint64_t position = 0;
            if (counted && file.seek(count, os::kSeekBegin, &position) && file.setEndOfFile()) {
                // The written data becomes the whole file.
                writeCount = count;
                file.close();
                result->count = count;
                result->progress = 100;
                kind = kIdle;
                return 1;
            }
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
