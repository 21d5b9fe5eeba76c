// The service mode's settings records: each lives in the manager's storage while the program
// runs and in its own set of record files. The manager reads the newest valid file of every
// set at start, hands the records out by name and writes them all when the operator saves or
// leaves. Window thread only; reads and writes run on the record library's worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RecordSet;

namespace zq {

class ZQDataManager {
public:
    // A record's holder: its defaults and the checks of a stored copy.
    class CData {
    public:
        virtual ~CData() = default;
        virtual void setDefaults() = 0;
        // Whether a stored copy (data, size without check value, plain file name) has the
        // record's size. Runs on the record worker: reads only its arguments.
        virtual bool checkSize(const uint8_t* data, uint32_t size, const char* path) = 0;
        virtual void beforeSave() {}
        virtual void afterLoad() = 0;
        // Whether every field of a stored copy of the right size is in its range (worker).
        virtual bool checkValues(const uint8_t* /*data*/) { return true; }

        // The manager's storage of the record (set by registerRecord).
        void* mpRecord = nullptr;
    };

    // How a record came to hold its values.
    enum LoadState : int32_t {
        kLoadPending = 0,
        kLoaded = 1,          // the newest file
        kLoadedOlder = 2,     // an older file: newer ones were damaged or out of range
        kDefaultNoFile = 3,   // no file: factory values
        kDefaultDamaged = 4,  // every file damaged or out of range: factory values
        kDefaultError = 5,    // the files could not be read: factory values
    };

    ZQDataManager();
    virtual ~ZQDataManager();
    ZQDataManager(const ZQDataManager&) = delete;
    ZQDataManager& operator=(const ZQDataManager&) = delete;

    // Registers a record set and takes `holder`; returns the record's storage, or null when
    // the name is already registered (the holder is then deleted).
    void* registerRecord(const char* name, const char* directory, const char* extension,
                         uint32_t size, CData* holder);
    void* getRecord(const char* name);
    // Sets every record to its defaults and queues the reads; the number queued.
    int readAll();
    bool isIdle();
    // Takes the finished reads into the records (defaults where no good file was read).
    void applyLoaded();
    void resetRecord(const char* name);
    // Queues a write of every record whose set is idle; the number queued.
    int saveAll();
    // The set's last result; 6 for an index out of range.
    int getResult(int index);
    int getCount() const { return int(mEntries.size()); }
    const char* getName(int index) const;
    LoadState getLoadState(int index) const;
    // One line per record that did not load from its newest file, for the operator's log;
    // empty when every record did.
    std::vector<std::string> describeLoad() const;

private:
    struct Entry;
    Entry* find(const char* name);

    std::vector<std::unique_ptr<Entry>> mEntries;
};

}  // namespace zq
