// sResource: the resource manager. Knows every resource class (extension and default
// attributes), builds a resource's file name from its type and path, loads resources at once
// or through its loader thread, and hands out shared, reference-counted instances from one
// lookup table keyed by type and path.
//
// Keys: high word the class id of the requested type record, low word the CRC-32 of the
// normalised path (one leading '\' skipped, doubled '\' dropped, letter case kept). Paths come
// from data: they must be relative and stay under their root, so absolute paths, drive letters,
// ".." components and paths longer than 63 characters are refused (the request answers null).
//
// Table: 2048 buckets of 4 slots probed at key >> 0 .. key >> 16. A resource that finds no free
// slot still works for its requester but is not shared.
//
// Threads and locks:
//   - The manager's own lock flag is set: every table, reference-count and queue operation runs
//     under the cSystem lock. Loads (cResource::load / completeLoad / createEmpty) run outside
//     it, so every creating path looks the key up again before inserting.
//   - One loader thread loads queued requests; 1 to 3 decompression threads inflate the entries
//     of an archive while the thread that loads the archive reads it into a ring buffer. The
//     pipeline has its own lock; the two locks are never nested.
//   - Only one archive is decoded by the pipeline at a time: beginArchive .. runArchiveJobs are
//     called by one thread (the loader thread, whose streams are asynchronous).
//   - stopThreads ends every thread in bounded time: pending requests end failed, an archive
//     being decoded is cancelled, and no thread waits for data that will never be read.
//   - With Setup::waitQueuedLoads a queued request is still loaded by the loader thread, but
//     the request returns only once that load has ended: what the requester sees next does not
//     depend on how fast the threads ran (repeatable runs).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/jx_string.h"
#include "engine/framework/resource.h"
#include "engine/framework/system.h"
#include "os/thread/event.h"
#include "os/thread/mutex.h"
#include "os/thread/semaphore.h"
#include "os/thread/thread.h"

struct z_stream_s;

class sResource : public cSystem {
    JX_DECLARE_CLASS(sResource)
public:
    // Request flags of getResource / getResourceByFile.
    enum RequestFlag : uint32_t {
        kLoadNow = 0x0001,          // load on the calling thread
        kLoadQueue = 0x0002,        // queue for the loader thread, return at once
        kHDDCache = 0x0004,         // sets cResource::kAttrHDDCache
        kSequential = 0x0020,       // sets cResource::kAttrSequential (queued requests)
        kCreateIfMissing = 0x0040,  // create directories; create empty when the class allows it
        kLookUpOnly = 0x0080,       // never create
        kMark = 0x0100,             // sets cResource::kAttrMarked
        kCreateNamed = 0x0200,      // an empty named entry without a file
        kQuality0 = 0x1000,
        kQuality1 = 0x2000,
        kQuality3 = 0x4000,
        kQuality4 = 0x8000,
    };

    static constexpr uint32_t kMaxTypes = 1024;
    static constexpr uint32_t kBucketCount = 2048;
    static constexpr uint32_t kBucketSlots = 4;
    static constexpr uint32_t kTableSize = kBucketCount * kBucketSlots;
    static constexpr uint32_t kProbeCount = 17;
    static constexpr uint32_t kMaxPathLength = cResource::kPathSize - 1;
    static constexpr uint32_t kDefaultRingSize = 0x100000;
    static constexpr uint32_t kReadChunk = 0x20000;  // ring reads and inflater input chunks
    static constexpr uint32_t kMinRingSize = 4 * kReadChunk;
    static constexpr uint32_t kMaxJobs = 4096;
    static constexpr uint32_t kMaxDecompressThreads = 3;

    // One loadable resource class.
    class TypeInfo : public JxObject {
        JX_DECLARE_CLASS(TypeInfo)
    public:
        TypeInfo() = default;
        TypeInfo(const TypeInfo&) = delete;
        TypeInfo& operator=(const TypeInfo&) = delete;

        // "mAttr", "mExt", "mName", "mSuper", "mSize".
        void registerProperties(JxPropertyList* list) override;

        static constexpr uint32_t kExtSize = 16;

        uint32_t mAttr = 0;          // default attributes of the class's instances
        const char* mExt = nullptr;  // the class's extension (null when none could be asked)
        JxDTI* mpType = nullptr;
        char mExtText[kExtSize] = {};  // mExt's copy, at most 15 characters
    };

    // Remote conversion settings; registered and creatable by name, unused by the system.
    class RemoteInfo : public JxObject {
        JX_DECLARE_CLASS(RemoteInfo)
    public:
        static constexpr uint32_t kNameSize = 64;

        RemoteInfo();
        RemoteInfo(const RemoteInfo&) = delete;
        RemoteInfo& operator=(const RemoteInfo&) = delete;

        // "mEnable", "mPCName", "mFolderName".
        void registerProperties(JxPropertyList* list) override;
        // Copy at most 63 characters and store the length.
        void setPCName(const char* name);
        void setFolderName(const char* name);

        bool mEnable = false;
        char mFileName[kNameSize] = {};
        uint32_t mFileNameLength = 0;
        char mPCName[kNameSize] = {};
        uint32_t mPCNameLength = 0;
        char mFolderName[kNameSize] = {};
        uint32_t mFolderNameLength = 0;
    };

    // One archive entry to decode.
    struct ArchiveJob {
        static constexpr uint32_t kDone = 0x1;
        static constexpr uint32_t kAttempted = 0x2;
        static constexpr uint32_t kThreadShift = 2;

        cResource* resource;  // held by the archive (addArchiveJob's reference)
        uint32_t offset;      // of the packed data, relative to the first entry decoded
        uint32_t size;        // unpacked bytes
        uint32_t packedSize;
        uint32_t consumed;    // packed bytes handed to the inflater
        uint32_t flags;       // kDone, kAttempted, decompression thread index << kThreadShift
    };

    // The archive pipeline: ring buffer, positions and jobs, guarded by `lock`.
    struct Pipeline {
        os::Mutex lock;
        JxStream* stream = nullptr;  // the archive stream being decoded
        uint8_t* ring = nullptr;
        uint32_t ringSize = 0;
        uint32_t neededPos = 0;  // data before this position is no longer needed
        uint32_t readPos = 0;    // data up to here has been read into the ring
        // End of the archive's data relative to the first entry, known once a read came back
        // short; 0xFFFFFFFF until then. Data at or beyond it will never arrive.
        uint32_t dataEnd = 0xFFFFFFFFu;
        uint32_t jobCount = 0;
        uint32_t nextJob = 0;
        uint32_t firstUnfinished = 0;
        bool cancel = false;  // the archive was dropped
        bool abort = false;   // the reader has stopped: waits for data end in failure
        ArchiveJob* jobs = nullptr;  // kMaxJobs records
        // Waits for these end early when the awaited change comes: `dataRead` when readPos
        // moves on or the reader stops, `consumed` when a job's consumed bytes or its done
        // flag change (counted in `consumedChanges`). Every wait still ends after a
        // millisecond, so a missed change costs no more than that.
        std::condition_variable_any dataRead;
        std::condition_variable_any consumed;
        uint64_t consumedChanges = 0;
    };

    // The stream through which a decompression thread reads one archive entry: the entry's
    // packed bytes (a zlib stream with its header and check value, as compress2 writes it) from
    // the ring buffer, inflated. zlib inflates the deflate data between header and check value;
    // the stream checks those two itself, as zlib would, the check value with a block-wise
    // Adler-32. Truncated or corrupt data (the check value is tested once the
    // last byte has been read), an entry shorter or longer than its size, and a pipeline that
    // stops make read answer 0 and mark the stream failed; it never waits for data that will
    // not arrive.
    class DecompressStream : public JxStream {
        JX_DECLARE_CLASS(DecompressStream)
    public:
        DecompressStream() = default;
        DecompressStream(Pipeline* pipeline, ArchiveJob* job);
        ~DecompressStream() override;

        // Starts the inflater; false when zlib refuses.
        bool init();
        // Ends the inflater (also done by the destructor).
        void end();

        bool isReadable() override { return true; }
        bool isWritable() override { return false; }
        bool isSeekable() override { return false; }
        bool isAsync() override { return false; }
        uint32_t tell() override { return mProduced; }
        uint32_t getSize() override { return mSize; }
        // Inflates up to n bytes (at most what is left of the entry); 0 on failure or at the end.
        uint32_t read(void* buffer, uint32_t n) override;
        uint32_t readAsync(void*, uint32_t) override { return 0; }
        uint32_t write(const void*, uint32_t) override { return 0; }
        uint32_t seek(int32_t, uint32_t) override { return 0; }

        // A read failed (inflate error, truncated data, or the pipeline stopped).
        bool hasFailed() const { return mFailed; }

        // The Adler-32 check value of a zlib stream, continued from `adler` over n bytes; in
        // blocks of 32 bytes where the processor has AVX2 and `wide` allows it, else of 16.
        static uint32_t adler32(uint32_t adler, const uint8_t* data, size_t n, bool wide = true);

    private:
        // Hands the next chunk of packed data to the inflater; false when it cannot arrive.
        bool feed();
        // After the last byte: the stream must end there and its check value must hold.
        bool finish();
        // Takes the next packed byte outside the inflater (header and check value).
        bool takeByte(uint8_t* b);
        // Before the first byte of data: the two header bytes of the zlib stream.
        bool readHeader();
        // At the deflate data's end: the check value behind it against the bytes produced.
        bool checkTrailer();

        Pipeline* mpPipeline = nullptr;
        ArchiveJob* mpJob = nullptr;
        uint32_t mProduced = 0;
        uint32_t mSize = 0;
        uint32_t mLastChunk = 0;  // handed over, not yet added to consumed
        bool mFailed = false;
        bool mEnded = false;  // the inflater reported the stream's end
        bool mHeaderRead = false;
        uint32_t mCheck = 1;  // Adler-32 of the bytes produced
        z_stream_s* mpZ = nullptr;
    };

    // Construction choices; the defaults are the program's.
    struct Setup {
        // Root directory (engine or platform spelling); null: the process's current directory.
        const char* rootDirectory = nullptr;
        // Processor count deciding mForceBackGround and the decompression thread count; 0: the
        // main system's count, or the machine's without a main system.
        uint32_t processorCount = 0;
        // Whether the engine's current directory is set to the resource path.
        bool setEngineDirectory = true;
        // Whether a queued request waits for its load to end (see the file comment).
        bool waitQueuedLoads = false;
    };

    // Ring buffer kDefaultRingSize (the creator's form).
    sResource();
    // Ring buffer of `ringSize` bytes (rounded up to kReadChunk, at least kMinRingSize).
    explicit sResource(uint32_t ringSize);
    sResource(uint32_t ringSize, const Setup& setup);
    // Stops the threads and frees the pipeline; resources still referenced are not freed.
    ~sResource() override;

    // The resource manager, or null.
    static sResource* getInstance() { return sInstance.load(std::memory_order_acquire); }

    // --- cSystem ---------------------------------------------------------------------------
    // Runs the per-frame step 64 times.
    void clearAll() override;
    void update() override {}
    void addMenuItems(JxPropertyList*) override {}
    void shiftOrigin(const JxVector3&, uint32_t) override {}
    // Groups "Load", "BuildResource", "Path", "RemotePC", "RemoteResourceConvert", "TypeInfo".
    void registerProperties(JxPropertyList* list) override;

    // --- virtual operations of the manager ---------------------------------------------------
    // Per-frame step at the start of each frame; nothing to do.
    virtual void beginFrame();
    // The table entry with this key, with one more reference; null when absent. A failed or
    // dropped entry found is removed from the table and null answered.
    virtual cResource* find(uint64_t key);
    // The resource of this type and path built from an open stream (archive entries): a good
    // entry is shared without reading the stream; else a new one is entered, loaded and
    // completed. Null on failure.
    virtual cResource* createFromStream(JxStream* stream, JxDTI* type, const char* path,
                                        uint32_t quality);
    // The resource request (RequestFlag). Null when the path is refused, the type is not a
    // concrete resource class, or the load fails.
    virtual cResource* getResource(JxDTI* type, const char* path, uint32_t flags);
    // A request for a file given by its full name; the class comes from the extension among
    // `baseType` (null: cResource) and its descendants.
    virtual cResource* getResourceByFile(const char* fullPath, JxDTI* baseType, uint32_t flags);
    // Drops one reference; the last one removes the resource from the table and deletes it.
    virtual void release(cResource* resource);

    // --- other operations ----------------------------------------------------------------------
    // One more reference; false (an error, nothing changed) for null or a dead resource.
    bool addRef(cResource* resource);
    // The resource of this type and path without a file: a good entry is shared; else a new
    // one with kAttrNamed, the size and quality, state 0 and one reference. Null when the path
    // is refused or the type cannot be created.
    cResource* createNamed(JxDTI* type, const char* path, uint32_t size, uint32_t quality);
    // The two ways of building a resource that is not in the table. `path` is normalised.
    cResource* loadNow(JxDTI* type, const char* path, uint64_t key, uint32_t flags);
    cResource* queueLoad(JxDTI* type, const char* path, uint64_t key, uint32_t flags);

    // Normalises a path into `out` (kPathSize bytes); false (out empty) when it is refused.
    static bool normalizePath(char* out, const char* path);
    // Key of a type and a normalised path.
    static uint64_t makeKey(const JxDTI* type, const char* normalizedPath);
    // Quality chosen by the request flags (2 without a quality flag).
    static uint32_t qualityFromFlags(uint32_t flags);

    // "<native or resource path>\<path>.<extension>"; false (out empty) for null.
    bool makeFilePath(JxString* out, const cResource* resource) const;
    // The same for a class and a name; false (nothing written) when the class has no entry or
    // the output is null.
    bool makeFilePathForType(JxString* out, const JxDTI* type, const char* name) const;
    // The file a resource of a class and a name is read from, as the file system names it (for
    // messages): the native path opened, or the name itself where `resources` is null or the
    // class has no entry.
    static std::string openedFilePath(const sResource* resources, const JxDTI* type, const char* name);
    // The type table entry of a class; null for abstract and non-resource classes.
    const TypeInfo* findTypeInfo(const JxDTI* type) const;
    // The class for an extension (case ignored) among entries whose native bit equals `native`
    // and that are `baseType` (null: cResource) or derive from it; a non-weak match wins.
    JxDTI* findTypeByExtension(const char* extension, bool native, const JxDTI* baseType) const;
    // The relative part of a full file path and whether it is native; files outside both
    // folders are copied into "<resource path>\temp". False when nothing usable results.
    bool splitFilePath(const char* fullPath, JxString* relative, bool* native);
    // Loads (and releases) every archive described by an "*.arc.xml" file under the resource
    // folder ("Build Archive").
    void buildArchives();

    // Next load serial (atomic; starts at 1 so the first load stores 2).
    uint32_t nextLoadSerial();
    // State kStateLoaded with a new load serial in the tag.
    void markLoaded(cResource* resource);
    void markFailed(cResource* resource);

    uint32_t getTypeCount() const { return mTypeCount; }
    const TypeInfo& getTypeInfo(uint32_t index) const { return mTypes[index]; }
    const char* getRootDirectory() const { return mRootDirectory.c_str(); }
    const char* getResourcePath() const { return mResourcePath.c_str(); }
    const char* getNativePath() const { return mNativePath.c_str(); }
    // Requests waiting for the loader thread.
    uint32_t getQueueLength();

    // --- loading threads -------------------------------------------------------------------------
    // Thread bodies (the platform entries call them).
    void loaderThreadProc();
    void decompressThreadProc(uint32_t index);
    // Makes `stream` the archive stream and empties the job table.
    void beginArchive(JxStream* stream);
    // Appends a job for an entry whose resource is createNamed(type, path, size, quality); the
    // resource is answered with that reference. Entries come in file order without overlapping
    // (offset at or past the previous job's offset + packed size). Null (no job) when the job
    // table is full, the entry is out of order or its range passes 4 GiB, or createNamed gives
    // nothing. An entry whose resource an earlier job of the archive already decodes gets a job
    // with a null resource (nothing to decode) and still answers the shared resource.
    cResource* addArchiveJob(const char* path, JxDTI* type, uint32_t offset, uint32_t packedSize,
                             uint32_t size, uint32_t quality);
    // Reads the archive stream from its current position and decodes every job on the
    // decompression threads, then completes the loaded entries in order on this thread. True
    // when every entry was loaded and completed; false on a failed entry, truncated data, a
    // dropped archive or stopped threads, and then no entry is completed and every entry that
    // is not loaded is marked failed (so nobody polls it for ever). `archive` may be null.
    bool runArchiveJobs(cResource* archive);
    // Ends every thread (idempotent). Pending requests end failed.
    void stopThreads();

    uint32_t getDecompressThreadNum() const { return mDecompressThreadNum; }
    bool isStopping() const { return mStop.load(std::memory_order_acquire); }
    uint32_t getArchiveJobCount() const { return mPipeline.jobCount; }
    const ArchiveJob* getArchiveJob(uint32_t index) const {
        return index < mPipeline.jobCount ? &mPipeline.jobs[index] : nullptr;
    }
    uint32_t getRingSize() const { return mPipeline.ringSize; }

    // --- settings read by other parts -----------------------------------------------------------
    bool mOptimizeEnable = true;
    bool mBuildComplete = true;
    bool mForceHDDCache = false;
    bool mForceBackGround = false;
    bool mAutoUpdate = true;
    bool mHDDCacheEnable = false;
    bool mRemoteConvert = true;

    JxString mRootDirectory;
    JxString mResourcePath;
    JxString mNativePath;
    JxString mResourceFolder;
    JxString mNativeFolder;

private:
    class ResourcePropertyType;

    void construct(uint32_t ringSize, const Setup& setup);
    void buildTypeTable();
    void startThreads();

    // Table operations; the caller holds the lock.
    cResource* lookupLocked(uint64_t key) const;
    bool insertLocked(cResource* resource);
    bool removeLocked(const cResource* resource);
    // Looks the key up: a good entry gets a reference and is answered; a bad one is unlinked.
    cResource* shareLocked(uint64_t key);
    // The common start of a request: false when the type is not a resource class or the path
    // is refused; else `normalized` (kPathSize bytes) and `key` are set and `*shared` is the
    // resource already known under them (with one more reference) or null.
    bool findForRequest(JxDTI* type, const char* path, char* normalized, uint64_t* key,
                        cResource** shared);
    // A new named entry without a file, entered unless one of its key exists.
    cResource* enterNamed(JxDTI* type, const char* normalized, uint64_t key, uint32_t size,
                          uint32_t quality);
    // A new instance of `type` with key, quality and path; null when none can be made.
    cResource* newInstance(JxDTI* type, const char* path, uint64_t key, uint32_t quality);
    // Enters a new resource, unless a good entry of its key exists: that one is answered with
    // one more reference and the new object deleted.
    cResource* publish(cResource* resource);
    // Deletes a resource that was never shared.
    void destroy(cResource* resource);
    // Opens the resource's file in `mode` and loads it; sets loaded or failed. False when the
    // file could not be read. A file that is there but does not load is reported on stderr,
    // once per key however often it is asked for.
    bool loadFromFile(cResource* resource, uint32_t mode, uint32_t flags);
    void reportDamaged(const cResource* resource, const JxString& file);
    // Loads a job's entry on a decompression thread.
    void decodeJob(ArchiveJob* job);
    // Takes and decodes jobs until none is left or the archive is cancelled.
    void decodeJobs(uint32_t index);
    // Loads one request taken from the queue (loader thread).
    void loadQueued(cResource* resource);
    // Waits for done[index], or for the thread's end.
    void waitDecompressDone(uint32_t index);

    static uint32_t loaderEntry(void* manager);
    static uint32_t decompressEntry(void* record);

    // Type table.
    TypeInfo mTypes[kMaxTypes];
    uint32_t mTypeCount = 0;

    // Lookup table.
    cResource* mTable[kTableSize] = {};

    std::unique_ptr<ResourcePropertyType> mpPropertyType;

    // Loader thread and its queue (each queued request holds one reference).
    std::atomic<bool> mStop{false};
    std::deque<cResource*> mQueue;
    os::Semaphore mQueueSemaphore;
    os::Thread mLoaderThread;
    bool mThreadsStarted = false;
    bool mThreadsStopped = false;
    bool mWaitQueuedLoads = false;

    // Decompression threads.
    struct DecompressRecord {
        sResource* owner = nullptr;
        uint32_t index = 0;
    };
    uint32_t mDecompressThreadNum = 1;
    os::Thread mDecompressThreads[kMaxDecompressThreads];
    DecompressRecord mDecompressRecords[kMaxDecompressThreads];
    std::unique_ptr<os::Event> mStartEvents[kMaxDecompressThreads];
    std::unique_ptr<os::Event> mDoneEvents[kMaxDecompressThreads];

    Pipeline mPipeline;

    std::atomic<uint32_t> mLoadSerial{1};

    // Keys of the damaged files reported (under the lock).
    std::unordered_set<uint64_t> mDamagedReported;

    static std::atomic<sResource*> sInstance;
};

// Gives areas their shader archives through the resource system (set while one exists).
void installAreaArchiveLink(bool install);
