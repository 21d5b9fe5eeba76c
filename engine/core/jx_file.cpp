#include "engine/core/jx_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/allocator.h"
#include "engine/core/fatal_error.h"
#include "engine/core/path_name.h"
#include "engine/core/property_list.h"

JX_DEFINE_CLASS(JxFile, JxObject, 0);
JX_DEFINE_CLASS(JxFile::FileInfo, JxObject, 0);

std::atomic<uint32_t> JxFile::lastError{0};

namespace {

char gCurrentDirectory[JxFile::kPathSize] = {};

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

struct ModeFlags {
    uint32_t access;
    uint32_t share;
    uint32_t creation;
    uint32_t flags;
};

ModeFlags modeFlags(uint32_t mode) {
    switch (mode) {
        case JxFile::kModeRead:
            return {os::kAccessRead, os::kShareRead, os::kOpenExisting, 0x80};
        case JxFile::kModeReadAsync:
            return {os::kAccessRead, os::kShareRead, os::kOpenExisting,
                    os::kFileFlagNormal | os::kFileFlagOverlapped};
        case JxFile::kModeWrite:
            return {os::kAccessWrite, 0, os::kCreateAlways, 0x80};
        case JxFile::kModeWriteKeep:
            return {os::kAccessWrite, 0, os::kOpenAlways, 0x80};
        case JxFile::kModeReadWrite:
            return {os::kAccessRead | os::kAccessWrite, 0, os::kCreateAlways, 0x80};
        default:
            return {os::kAccessRead | os::kAccessWrite, 0, os::kOpenAlways, 0x80};
    }
}

void storeStaticError() {
    JxFile::lastError.store(os::getLastError(), std::memory_order_relaxed);
}

// Position of the last '\' of a normalised path outside two-byte characters, or npos.
size_t lastBackslash(const std::string& text) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            i += 2;
            continue;
        }
        if (text[i] == '\\') last = i;
        ++i;
    }
    return last;
}

}  // namespace

// --- Construction and open ------------------------------------------------------------------

JxFile::JxFile() = default;

JxFile::JxFile(const char* path, uint32_t mode) {
    if (path) open(path, mode);
    mLastError = 0;
}

JxFile::~JxFile() {
    close();
}

bool JxFile::isReadableMode(uint32_t mode) const {
    return mode == kModeRead || mode == kModeReadAsync || mode == kModeReadWrite ||
           mode == kModeReadWriteKeep;
}

bool JxFile::isWritableMode(uint32_t mode) const {
    return mode >= kModeWrite && mode <= kModeReadWriteKeep;
}

bool JxFile::isAsyncMode(uint32_t mode) const {
    return mode == kModeReadAsync;
}

bool JxFile::open(const char* path, uint32_t mode) {
    close();
    if (!path || mode < kModeRead || mode > kModeReadWriteKeep) {
        mLastError = os::kErrorInvalidParameter;
        return false;
    }
    uint32_t openMode = mode;
    if (mode == kModeReadAsync) {
        JxFilePath full;
        makeFullPath(&full, path);
        const char* directory = full.directory[0] ? full.directory : "\\";
        uint32_t sector = os::getSectorSize(directory);
        if (sector > kUnitSize) openMode = kModeRead;
    }
    checkPath(mPath, path);
    if (!mPath[0]) {
        mLastError = os::kErrorPathNotFound;
        return false;
    }
    ModeFlags flags = modeFlags(openMode);
    if (!mFile.open(mPath, flags.access, flags.share, flags.creation, flags.flags)) {
        mLastError = os::getLastError();
        mPath[0] = '\0';
        return false;
    }
    mLastError = os::getLastError();
    mMode = openMode;
    mSize = 0;
    mPosition = 0;
    mpBounce = nullptr;
    if (openMode == kModeReadAsync) {
        uint64_t size = 0;
        mFile.getSize(&size);
        mSize = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
        mpBounce = static_cast<uint8_t*>(getAllocator(kJxAllocTemporary)->allocate(kUnitSize, 16));
        if (!mpBounce) {
            mFile.close();
            mMode = kModeClosed;
            mSize = 0;
            mPath[0] = '\0';
            mLastError = os::kErrorNotEnoughMemory;
            return false;
        }
    }
    return true;
}

void JxFile::close() {
    if (mPending) {
        // The transfer has already happened; drop the completion so nothing touches the
        // caller's buffer or this object later.
        os::cancelAsync(&mRequest);
        mPending = 0;
        mpPendingBuffer = nullptr;
    }
    if (mFile.isOpen()) {
        mFile.close();
    }
    mPath[0] = '\0';
    mMode = kModeClosed;
    mPosition = 0;
    mSize = 0;
    getAllocator(kJxAllocTemporary)->free(mpBounce);
    mpBounce = nullptr;
}

// --- Reading and writing --------------------------------------------------------------------

void JxFile::onReadComplete(uint32_t, uint32_t transferred, os::AsyncRequest* request) {
    JxFile* file = static_cast<JxFile*>(request->user);
    if (file->mpPendingBuffer && transferred < file->mPendingSize)
        memset(file->mpPendingBuffer + transferred, 0, file->mPendingSize - transferred);
    file->mpPendingBuffer = nullptr;
    file->mPending = 0;
}

void JxFile::issueRead(void* buffer, uint32_t n, uint32_t offset, bool waitNow) {
    mRequest = os::AsyncRequest{};
    mRequest.offset = offset;
    mRequest.user = this;
    mPending = 1;
    mpPendingBuffer = static_cast<uint8_t*>(buffer);
    mPendingSize = n;
    if (!mFile.readAsync(buffer, n, &mRequest, onReadComplete)) {
        mLastError = os::getLastError();
        memset(buffer, 0, n);
        mPending = 0;
        mpPendingBuffer = nullptr;
        return;
    }
    mLastError = os::getLastError();
    if (waitNow) wait();
}

void JxFile::readUnit(uint32_t unitOffset) {
    issueRead(mpBounce, kUnitSize, unitOffset, true);
}

void JxFile::wait() {
    if (mMode != kModeReadAsync || !mPending) return;
    os::sleepAlertable(os::kInfinite);
    if (mPending) {
        // Only reachable when the request was never queued; nothing more will arrive.
        os::cancelAsync(&mRequest);
        mPending = 0;
        mpPendingBuffer = nullptr;
    }
}

uint32_t JxFile::readUnits(uint8_t* destination, uint32_t n, bool async) {
    wait();
    if (mPosition >= mSize) return 0;
    n = std::min(n, mSize - mPosition);
    if (n == 0) return 0;
    uint32_t pos = mPosition;
    const uint32_t end = pos + n;
    uint8_t* d = destination;

    uint32_t headOffset = pos % kUnitSize;
    if (headOffset) {
        readUnit(pos - headOffset);
        uint32_t available = kUnitSize - headOffset;
        if (n <= available) {
            memcpy(d, mpBounce + headOffset, n);
            mPosition += n;
            return n;
        }
        memcpy(d, mpBounce + headOffset, available);
        d += available;
        pos += available;
    }
    const uint32_t tailLength = end % kUnitSize;
    const uint32_t middleEnd = end - tailLength;
    uint8_t* tail = d + (middleEnd - pos);

    if (async) {
        if (tailLength) {
            readUnit(middleEnd);
            memcpy(tail, mpBounce, tailLength);
        }
        if (middleEnd > pos) issueRead(d, middleEnd - pos, pos, false);
    } else {
        if (middleEnd > pos) {
            if (reinterpret_cast<uintptr_t>(d) % 4 == 0) {
                issueRead(d, middleEnd - pos, pos, true);
            } else {
                for (uint32_t unit = pos; unit < middleEnd; unit += kUnitSize) {
                    readUnit(unit);
                    memcpy(d + (unit - pos), mpBounce, kUnitSize);
                }
            }
        }
        if (tailLength) {
            readUnit(middleEnd);
            memcpy(tail, mpBounce, tailLength);
        }
    }
    mPosition += n;
    return n;
}

uint32_t JxFile::read(void* buffer, uint32_t n) {
    if (mMode == kModeReadAsync) return readUnits(static_cast<uint8_t*>(buffer), n, false);
    if (!isReadable()) {
        mLastError = os::kErrorInvalidHandle;
        return 0;
    }
    uint32_t done = 0;
    if (!mFile.read(buffer, n, &done)) {
        mLastError = os::getLastError();
        fatalError(nullptr, "Failed open file. %s %d\n", mPath, static_cast<int>(mLastError));
    }
    mLastError = os::getLastError();
    return done;
}

uint32_t JxFile::readAsync(void* buffer, uint32_t n) {
    if (mMode == kModeReadAsync) return readUnits(static_cast<uint8_t*>(buffer), n, true);
    return read(buffer, n);
}

uint32_t JxFile::write(const void* buffer, uint32_t n) {
    if (!isWritable()) {
        mLastError = os::kErrorInvalidHandle;
        return 0;
    }
    uint32_t done = 0;
    if (!mFile.write(buffer, n, &done)) {
        mLastError = os::getLastError();
        fatalError(nullptr, "Failed open file. %s %d\n", mPath, static_cast<int>(mLastError));
    }
    mLastError = os::getLastError();
    return done;
}

// --- Positions --------------------------------------------------------------------------------

uint32_t JxFile::seek(uint32_t offset, uint32_t origin) {
    if (mMode == kModeReadAsync) {
        switch (origin) {
            case kSeekBegin:
                mPosition = offset;
                break;
            case kSeekCurrent: {
                int64_t target = static_cast<int64_t>(mPosition) + static_cast<int32_t>(offset);
                mPosition = static_cast<uint32_t>(std::clamp<int64_t>(target, 0, mSize));
                break;
            }
            case kSeekEnd:
                mPosition = offset < mSize ? mSize - offset : 0;
                break;
            default:
                return 0;
        }
        return mPosition;
    }
    if (!mFile.isOpen()) return 0;
    uint64_t position = 0;
    bool ok;
    switch (origin) {
        case kSeekBegin:
            ok = mFile.seek(offset, os::kSeekBegin, &position);
            break;
        case kSeekCurrent:
            ok = mFile.seek(static_cast<int32_t>(offset), os::kSeekCurrent, &position);
            break;
        case kSeekEnd: {
            uint64_t size = 0;
            mFile.getSize(&size);
            ok = mFile.seek(offset < size ? static_cast<int64_t>(size - offset) : 0, os::kSeekBegin,
                            &position);
            break;
        }
        default:
            return 0;
    }
    mLastError = os::getLastError();
    if (!ok) mFile.seek(0, os::kSeekCurrent, &position);
    return static_cast<uint32_t>(position);
}

uint32_t JxFile::tell() {
    if (mMode == kModeReadAsync) return mPosition;
    if (!mFile.isOpen()) return 0;
    return seek(0, kSeekCurrent);
}

uint32_t JxFile::getSize() {
    if (mMode == kModeReadAsync) return mSize;
    uint64_t size = 0;
    if (!mFile.isOpen() || !mFile.getSize(&size)) return 0;
    return static_cast<uint32_t>(size);
}

void JxFile::setSize(uint32_t n) {
    if (!mFile.isOpen()) return;
    uint32_t position = tell();
    seek(n, kSeekBegin);
    mFile.setEndOfFile();
    mLastError = os::getLastError();
    seek(position, kSeekBegin);
}

// --- Static helpers ---------------------------------------------------------------------------

char* JxFile::checkPath(char* buffer, const char* path) {
    buffer[0] = '\0';
    if (!path) return buffer;
    size_t length = strlen(path);
    if (length >= kPathSize) return buffer;
    memcpy(buffer, path, length + 1);
    size_t i = (path[0] == '\\' && path[1] == '\\') ? 2 : 0;
    for (; path[i]; ++i) {
        if (isSeparator(path[i]) && isSeparator(path[i + 1])) {
            buffer[0] = '\0';
            break;
        }
    }
    return buffer;
}

bool JxFile::exists(const char* path) {
    char checked[kPathSize];
    bool found = os::getFileAttributes(checkPath(checked, path)) != os::kInvalidAttributes;
    storeStaticError();
    return found;
}

bool JxFile::createDirectory(const char* path) {
    char checked[kPathSize];
    checkPath(checked, path);
    if (os::getFileAttributes(checked) != os::kInvalidAttributes) {
        lastError.store(os::kErrorAlreadyExists, std::memory_order_relaxed);
        return false;
    }
    bool ok = os::createDirectory(checked);
    storeStaticError();
    return ok;
}

bool JxFile::createDirectories(const char* filePath) {
    JxFilePath full;
    full.clear();
    makeFullPath(&full, filePath);
    const std::string whole = full.directory;
    std::string candidate = whole;
    while (!candidate.empty()) {
        if (!exists(candidate.c_str()) && createDirectory(candidate.c_str())) {
            candidate = whole;
            continue;
        }
        size_t slash = lastBackslash(candidate);
        if (slash == std::string::npos || slash < 1) break;
        candidate.resize(slash);
    }
    return true;
}

bool JxFile::move(const char* from, const char* to) {
    char source[kPathSize];
    char target[kPathSize];
    bool ok = os::moveFile(checkPath(source, from), checkPath(target, to), false);
    storeStaticError();
    return ok;
}

bool JxFile::copy(const char* from, const char* to) {
    bool ok = os::copyFile(from, to, false);
    storeStaticError();
    return ok;
}

bool JxFile::setCurrentDirectory(const char* path) {
    bool ok = os::setCurrentDirectory(path);
    storeStaticError();
    size_t length = path ? std::min(strlen(path), size_t(kPathSize - 1)) : 0;
    if (length) memcpy(gCurrentDirectory, path, length);
    gCurrentDirectory[length] = '\0';
    return ok;
}

const char* JxFile::getCurrentDirectory() {
    return gCurrentDirectory;
}

// --- FileInfo ---------------------------------------------------------------------------------

JxFile::FileInfo::~FileInfo() {
    delete mpFind;
}

uint32_t JxFile::FileInfo::mapAttributes(uint32_t platform) {
    uint32_t a = (platform & os::kAttrArchive) ? kAttrArchive : 0;
    if (platform & os::kAttrDirectory) a |= kAttrDirectory;
    if (platform & os::kAttrHidden) a |= kAttrHidden;
    if (platform & os::kAttrNormal) a |= kAttrNormal;
    if (platform & os::kAttrReadOnly) a |= kAttrReadOnly;
    if (platform & os::kAttrSystem) a |= kAttrSystem;
    return a;
}

bool JxFile::FileInfo::find(FileInfo* info, const char* pattern) {
    if (!info) return false;
    os::FindData data;
    bool ok;
    if (pattern) {
        if (!info->mpFind) info->mpFind = new os::FileFinder;
        char checked[kPathSize];
        ok = info->mpFind->findFirst(checkPath(checked, pattern), &data);
    } else if (info->mpFind && info->mpFind->isOpen()) {
        ok = info->mpFind->findNext(&data);
    } else {
        os::setLastError(os::kErrorInvalidHandle);
        ok = false;
    }
    info->mLastError = os::getLastError();
    storeStaticError();
    if (!ok) return false;
    char name[kPathSize];
    info->mName = checkPath(name, data.name);
    info->mSize = data.size;
    info->mAttr = mapAttributes(data.attributes);
    info->mCreation = JxTime::fromFileTime(data.creationTime);
    info->mLastAccess = JxTime::fromFileTime(data.lastAccessTime);
    info->mLastWrite = JxTime::fromFileTime(data.lastWriteTime);
    return true;
}

const char* JxFile::FileInfo::getType() const {
    if (mAttr & kAttrDirectory) return "Folder";
    const char* name = mName.c_str();
    for (const char* p = name; *p;) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            p += p[1] ? 2 : 1;
            continue;
        }
        if (*p == '.') return p == name ? "" : p + 1;
        ++p;
    }
    return "";
}

namespace {

const char* fileInfoType(void* owner) {
    return static_cast<JxFile::FileInfo*>(owner)->getType();
}

}  // namespace

void JxFile::FileInfo::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mName", kJxPropString, &mName, 0x0001);
    list->addVariable(this, "mSize", kJxPropU64, &mSize, 0x0001);
    list->addVariable(this, "mAttr", kJxPropU32, &mAttr, 0x0001);
    list->addAccessor(this, "Type", kJxPropCString, &fileInfoType, nullptr, 0x0001);
    list->addVariable(this, "mCreation", kJxPropTime, &mCreation, 0x0001);
    list->addVariable(this, "mLastAccess", kJxPropTime, &mLastAccess, 0x0001);
    list->addVariable(this, "mLastWrite", kJxPropTime, &mLastWrite, 0x0001);
}
