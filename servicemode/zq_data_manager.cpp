/*
 * Keeps each registered record as one entry: its bytes, the holder that knows its defaults and
 * checks, and the record set that moves it to and from files. Reads run in the background, so
 * readAll only sets defaults and queues them; once isIdle is true, applyLoaded copies the accepted
 * files in or falls back to defaults. saveAll later queues writes from the same storage.
 * Registration order is the index the getters use and the order in which saves are queued.
 */
#include "servicemode/zq_data_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/records/record_file.h"

namespace zq {

namespace {

constexpr int32_t kKeepFiles = 20;

// Called on the record worker for a candidate file, with the holder as `user`. The size check
// comes first and short-circuits, so checkValues can rely on the record's full length.
int validate(const uint8_t* data, uint32_t size, const char* path, void* user) {
    auto* holder = static_cast<ZQDataManager::CData*>(user);
    return holder->checkSize(data, size, path) && holder->checkValues(data) ? 1 : 0;
}

}  // namespace

struct ZQDataManager::Entry {
    std::string name, directory, extension;
    std::unique_ptr<uint8_t[]> storage;
    uint32_t size = 0;
    RecordSet set;
    std::unique_ptr<CData> holder;
    LoadState load = kLoadPending;
};

ZQDataManager::ZQDataManager() = default;

ZQDataManager::~ZQDataManager() {
    // Holders first, then the entries with their record sets.
    for (auto& e : mEntries) e->holder.reset();
    mEntries.clear();
}

ZQDataManager::Entry* ZQDataManager::find(const char* name) {
    if (!name) return nullptr;
    for (auto& e : mEntries)
        if (e->name == name) return e.get();
    return nullptr;
}

void* ZQDataManager::registerRecord(const char* name, const char* directory, const char* extension,
                                    uint32_t size, CData* holder) {
    // Owned before the checks, so a refusal below, such as a duplicate name, deletes the holder;
    // the caller must not use it afterwards.
    std::unique_ptr<CData> owned(holder);
    if (!name || !directory || !extension || !holder || size == 0 || find(name)) return nullptr;
    auto e = std::make_unique<Entry>();
    e->name = name;
    e->directory = directory;
    e->extension = extension;
    e->storage.reset(new uint8_t[size]());
    e->size = size;
    e->holder = std::move(owned);
    e->holder->mpRecord = e->storage.get();
    // Taken before the push, which leaves `e` empty. The bytes have their own allocation, so this
    // pointer stays valid when the vector grows.
    void* record = e->storage.get();
    mEntries.push_back(std::move(e));
    return record;
}

void* ZQDataManager::getRecord(const char* name) {
    Entry* e = find(name);
    return e ? e->storage.get() : nullptr;
}

int ZQDataManager::readAll() {
    int queued = 0;
    for (auto& e : mEntries) {
        // Defaults go in before the read is queued, so the record holds usable values while the
        // worker runs.
        e->holder->setDefaults();
        e->load = kLoadPending;
        const int r = e->set.requestRead(e->directory.c_str(), e->extension.c_str(), &validate,
                                         e->holder.get(), false);
        if (r == kRecordDone || r == kRecordOlderUsed) ++queued;
    }
    return queued;
}

bool ZQDataManager::isIdle() {
    for (auto& e : mEntries)
        if (e->set.isBusy() != 0) return false;
    return true;
}

void ZQDataManager::applyLoaded() {
    for (auto& e : mEntries) {
        const int result = e->set.lastResult();
        if ((result == kRecordDone || result == kRecordOlderUsed) && e->set.data()) {
            // The smaller of the two lengths bounds the copy, so it cannot run past the storage.
            std::memcpy(e->storage.get(), e->set.data(), std::min(e->set.length(), e->size));
            e->holder->afterLoad();
            e->load = result == kRecordDone ? kLoaded : kLoadedOlder;
        } else {
            // Set again, because the record may have been changed since readAll.
            e->holder->setDefaults();
            e->load = result == kRecordNoFile   ? kDefaultNoFile
                      : result == kRecordAllBad ? kDefaultDamaged
                                                : kDefaultError;
        }
    }
}

void ZQDataManager::resetRecord(const char* name) {
    if (Entry* e = find(name)) e->holder->setDefaults();
}

int ZQDataManager::saveAll() {
    int queued = 0;
    for (auto& e : mEntries) {
        // The set must be released before it takes new data. When it is skipped here, the current
        // values stay in memory until a later save.
        if (e->set.release() != kRecordDone) continue;  // a write still runs
        e->holder->beforeSave();
        if (e->set.appendRecord(e->storage.get(), e->size) != kRecordDone) continue;
        if (e->set.commitRecord(e->directory.c_str(), e->extension.c_str(), kKeepFiles, nullptr) ==
            kRecordDone)
            ++queued;
    }
    return queued;
}

int ZQDataManager::getResult(int index) {
    if (index < 0 || index >= getCount()) return kRecordNoFile;
    return mEntries[size_t(index)]->set.lastResult();
}

const char* ZQDataManager::getName(int index) const {
    if (index < 0 || index >= getCount()) return nullptr;
    return mEntries[size_t(index)]->name.c_str();
}

ZQDataManager::LoadState ZQDataManager::getLoadState(int index) const {
    if (index < 0 || index >= getCount()) return kLoadPending;
    return mEntries[size_t(index)]->load;
}

std::vector<std::string> ZQDataManager::describeLoad() const {
    std::vector<std::string> lines;
    for (const auto& e : mEntries) {
        switch (e->load) {
            case kLoadedOlder:
                lines.push_back("the newest " + e->name +
                                " record files are damaged or out of range; an older copy is used");
                break;
            case kDefaultDamaged:
                lines.push_back(
                    "every " + e->name +
                    " record file is damaged or out of range; factory settings are used");
                break;
            case kDefaultError:
                lines.push_back("the " + e->name +
                                " record files cannot be read; factory settings are used");
                break;
            // A missing file is normal on a first start, so it adds no line.
            default:
                break;
        }
    }
    return lines;
}

}  // namespace zq
