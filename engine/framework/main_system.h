// sMain: base of the program's main system, the one object that owns every other system and
// whose update runs one frame.
//
// It supplies what every main system needs and no game-specific order: frame timing (a fixed
// step that waits for each frame's deadline, or a variable step bounded by mMaxFps), pause and
// single step, the measured frame rate, processor detection, the frame-job dispatcher with its
// 15 job workers, the background job ring with up to 8 background threads, the program's menu
// entries and the way to quit. A derived main system creates its systems in its constructor
// and, in its update, calls sMain::update first and then its systems in its own order.
//
// Threads. The main system is built, updated and destroyed on the game thread; the timing
// fields belong to it. Other threads read mFps, mDeltaTime and mTimer through the getters
// (relaxed atomic reads). Frame jobs are queued and run by the game thread only; while a batch
// runs on several threads the engine-wide multithread flag is set. Background jobs may be
// pushed from any thread. The main system's own lock flag is set, so its lock always guards
// the background ring.
//
// The thread loops are virtual, so no thread enters one while a derived part is being built or
// torn down: background threads begin at the first frame (or the first wait for their work)
// and workers at the first batch. So a derived main system neither queues a batch nor waits for
// a background job in its constructor, and calls stopThreads first in its destructor.
//
// Time comes from the installed os clock (os::performanceCounter) and waits sleep through
// os::sleepMs, so a test or a headless run that installs an os::VirtualClock gets exact,
// repeatable frames. Thread idle polls sleep on the real clock and never move a virtual one.
//
// Single-threaded mode (setSingleThreadMode, or JX_SINGLE_THREAD=1 in the environment): every
// frame job runs on the game thread and every background job runs inline on the thread that
// pushes it; no worker or background thread is created.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/performance.h"
#include "engine/framework/processor_info.h"
#include "engine/framework/system.h"
#include "os/thread/event.h"
#include "os/thread/semaphore.h"
#include "os/thread/thread.h"

class JxPropertyList;
class JxStream;
struct JxProperty;

// Frame-job functions, one per dispatch mode; `object` is the job's receiver. The context word
// is the running thread's job-thread record's word (set by the code that queues the batch,
// e.g. a per-thread draw context).
using JxJobFn0 = void (*)(void* object);
using JxJobFn1 = void (*)(void* object, uintptr_t context);
using JxJobFn2 = void (*)(void* object, uintptr_t argument);
using JxJobFn3 = void (*)(void* object, uintptr_t context, uintptr_t argument);
// A background job.
using JxBackgroundJobFn = void (*)(void* object, uintptr_t argument);

// What the main system asks of the application object, which is built on top of it and
// installs this link while it exists. Without a link there is no window to close, no
// application menu and no settings item.
class sMainAppLink {
public:
    virtual ~sMainAppLink() = default;
    // Closes the application's main window and returns once the window thread has handled it
    // (the window placement is saved and the message loop told to quit).
    virtual void closeMainWindow() = 0;
    // Appends the application's own debug-menu entries.
    virtual void addMenuItems(JxPropertyList* list) = 0;
    // Registers an integer settings item (kind 4) over `property` with the range; false when
    // the application's table is full.
    virtual bool registerIntOption(uint16_t sections, const JxProperty& property, int32_t minimum,
                                   int32_t maximum) = 0;
};

class sMain : public cSystem {
    JX_DECLARE_CLASS(sMain)
public:
    static constexpr uint32_t kJobThreadRecords = 16;  // record 0 is the game thread's
    static constexpr uint32_t kMaxJobThreads = 16;     // requested count limit
    static constexpr uint32_t kBackgroundThreadRecords = 8;
    static constexpr uint32_t kJobCapacity = 8096;  // reserved batch size (grows)
    static constexpr uint64_t kBackgroundRingSize = 4096;
    static constexpr uint32_t kSettingsSectionCPU = 0x40;

    // One thread's share of the frame jobs.
    struct JobThreadRecord {
        os::Thread thread;
        uint32_t threadId = 0;
        // The worker's start signal: awake, sleeping on the word, or signalled. A signal sent
        // twice before the worker takes it wakes it once.
        std::atomic<uint32_t> wake{0};
        std::unique_ptr<os::Event> readyEvent;  // auto-reset
        uintptr_t context = 0;                  // handed to mode-1 and mode-3 jobs
        uint32_t index = 0;                     // 1-15, 0 for the game thread
        std::atomic<bool> enabled{false};
        std::atomic<bool> quit{false};
        sMain* owner = nullptr;
    };
    struct BackgroundThreadRecord {
        os::Thread thread;
        uint32_t threadId = 0;
        uint32_t index = 0;  // 0-7
        uint32_t word = 0;   // 1 once created
        std::atomic<bool> quit{false};
        sMain* owner = nullptr;
    };

    sMain();
    ~sMain() override;

    // The main system, or null.
    static sMain* getInstance() { return sInstance.load(std::memory_order_acquire); }

    // --- cSystem -------------------------------------------------------------------------
    // The timing step: run first in every frame by the derived update.
    void update() override;
    // The program menu: "mPause", "Skip", the application's entries, page "App" with "Exit".
    void addMenuItems(JxPropertyList* list) override;
    void registerProperties(JxPropertyList* list) override;

    // --- virtual operations of the main system ---------------------------------------------
    // True unless the quit filter (the benchmark system) refuses.
    virtual bool canQuit();
    // Stops the background threads (running what they left in the ring) and the job workers.
    // Once; later calls do nothing.
    virtual void stopThreads();
    // Scene and configuration files: the main system and everything its properties reach, as
    // an XML object document named "Corvane Scene 1.0" (every saved property but the
    // configuration ones) or "Corvane Config 1.0" (only the configuration properties). Loads
    // fill this object and answer false for an unreadable stream or a document that does not
    // load (one naming another main class included); saves answer the serialiser's result.
    virtual bool saveScene(JxStream* stream);
    virtual bool loadScene(JxStream* stream);
    virtual bool saveConfig(JxStream* stream);
    virtual bool loadConfig(JxStream* stream);
    // Thread loops; a derived main system may replace them.
    virtual void jobThreadLoop(JobThreadRecord& record);
    virtual void backgroundThreadLoop(BackgroundThreadRecord& record);

    // --- timing --------------------------------------------------------------------------
    // Chooses fixed step (true) or variable step and restarts the deadline from now.
    void resetFrameTiming(bool frameWait);
    // The same restart without changing the mode ("ResetFrame").
    void resetFrame();
    // Timer base = now; mTimer and mFrameTimer 0 ("ResetTimer").
    void resetTimer();

    // Sets the exit flag and closes the application's window (through the link).
    void quit();
    bool isExiting() const { return mExit.load(std::memory_order_acquire); }

    // The unit system skips its move phases while this holds: paused and no skip frame left.
    bool isPaused() const { return mPause && mSkipCount == 0; }
    // "Skip": with the pause on, the next frame's units run (exactly one frame).
    void skipFrame() { mSkipCount = 2; }

    float getFps() const { return loadRelaxed(mFps); }
    float getDeltaTime() const { return loadRelaxed(mDeltaTime); }
    uint64_t getTimer() const { return loadRelaxed(mTimer); }

    // --- memory --------------------------------------------------------------------------
    // Makes the allocators that several threads use always lock: those of the cResource,
    // cSystem and JxArray classes, the TEMPORARY and GLOBAL entries and the string allocator.
    static void makeAllocatorsLocking();
    // Frees the property pool's growth blocks and destroys every allocator. Last thing a main
    // system does; the main system itself must live on the DEFAULT category (entry 0).
    static void destroyMemory();

    // --- frame jobs (game thread only) -----------------------------------------------------
    // Appends a job and answers its index. One batch holds jobs of one form; mixing forms, or
    // adding while a batch runs, is a fatal error. The batch grows past kJobCapacity.
    uint32_t addJob(void* object, JxJobFn0 function);
    uint32_t addJob(void* object, JxJobFn1 function);
    uint32_t addJobWithArgument(void* object, JxJobFn2 function, uintptr_t argument);
    uint32_t addJobWithArgument(void* object, JxJobFn3 function, uintptr_t argument);
    // Runs the batch on the game thread and the active workers and empties it. `mode` must be
    // the form the jobs were added with (0-3). Workers are created by the first non-empty
    // batch (not in single-threaded mode).
    void runJobs(uint32_t mode);
    uint32_t getJobCount() const { return mJobCount.load(std::memory_order_relaxed); }
    // Context word of a job-thread record (0-15; others are ignored and read as 0), read by
    // mode-1 and mode-3 jobs on that record's thread. Set between batches.
    void setJobContext(uint32_t record, uintptr_t context) {
        if (record < kJobThreadRecords) mJobThreads[record].context = context;
    }
    uintptr_t getJobContext(uint32_t record) const {
        return record < kJobThreadRecords ? mJobThreads[record].context : 0;
    }

    // 0 on the game thread, 1-15 on a job worker, -1 elsewhere.
    int32_t getJobThreadIndex() const;
    // 0 on the game thread, 0-7 on a background thread, -1 elsewhere.
    int32_t getBackgroundThreadIndex() const;

    // Requested job-thread count: 0 becomes 1, then at most the logical processor count and
    // 16. Takes effect at the next frame start.
    void setJobThreadNum(uint32_t n);
    uint32_t getJobThreadNum() const { return mJobThreadNum; }
    // Threads that run a batch, the game thread included (1 while a batch runs inline).
    uint32_t getActiveJobThreadNum() const { return mActiveJobThreadNum; }
    bool areWorkersStarted() const { return mWorkersStarted; }
    // The logical processor count, at most 16; less one when that is 4 or more.
    static uint32_t defaultJobThreadCount(uint32_t logicalProcessors);

    // --- background jobs (any thread) -------------------------------------------------------
    // Queues function(object, argument) for a background thread and answers its ticket. When
    // the ring is full the caller waits for the oldest job to finish; on a background thread
    // (which could otherwise wait for itself) the job runs inline instead. With no background
    // thread (single-threaded mode, count 0 or after stopThreads) the job runs inline at once.
    // Ticket 0 means the job has already run.
    uint64_t pushBackgroundJob(void* object, JxBackgroundJobFn function, uintptr_t argument);
    // True once the job of the ticket has finished.
    bool isBackgroundJobDone(uint64_t ticket) const;
    // Waits (1 ms polls of real time) until the job of the ticket has finished.
    void waitBackgroundJob(uint64_t ticket) const;
    // Lets the background threads run. They are created by the constructor but call their
    // (virtual) loop only once the whole main system exists: this runs at the first frame
    // start, at the first wait for a background job and when a push finds the ring full.
    // Idempotent; any thread.
    void resumeBackgroundThreads() const;
    uint32_t getBackgroundThreadNum() const { return mDelayJobThreadNum; }
    uint64_t getBackgroundWritePt() const { return mDelayJobWritePt.load(); }
    uint64_t getBackgroundReadPt() const { return mDelayJobReadPt.load(); }

    // --- processor ---------------------------------------------------------------------------
    const JxProcessorInfo& getProcessorInfo() const { return mProcessor; }

    // --- links to what is built above the main system -----------------------------------------
    static void setAppLink(sMainAppLink* link) { sAppLink.store(link); }
    static sMainAppLink* getAppLink() { return sAppLink.load(); }
    // The benchmark system's quit test (null: quitting is always allowed).
    using QuitFilter = bool (*)();
    static void setQuitFilter(QuitFilter filter) { sQuitFilter.store(filter); }

    // Single-threaded mode (see the file comment). Read by the constructor and by every
    // dispatch; the environment variable JX_SINGLE_THREAD=1 turns it on as well.
    // On, every job runs on the calling thread and nothing starts a thread of its own: the
    // graphics device's row helper stays asleep too.
    static void setSingleThreadMode(bool on);
    static bool isSingleThreadMode();

    // --- fields read by other parts (game thread) ------------------------------------------------
    uint64_t mTimer = 0;
    uint64_t mTimerBase = 0;
    uint32_t mFrameTimer = 0;
    float mFps = 60.0f;
    float mMaxFps = 3000.0f;
    bool mFrameWait = false;
    float mActualFps = 0.0f;
    int64_t mFramePosition = 0;  // counter ticks x mFps: one nominal frame = one frequency
    int64_t mFrameDeadline = 0;
    int64_t mLastCounter = 0;
    uint32_t mSkipCount = 0;
    bool mPause = false;
    float mDeltaTime = 1.0f;
    float mDeltaTimeBorder = 100.0f;
    float mDeltaTimeLimite = 16.0f;
    float mGlobalSpeed = 1.0f;
    float mDelayFrame = 0.0f;
    uint32_t mGameThreadId = 0;

protected:
    // Creates the 15 workers and parks them.
    void startJobThreads();
    // Creates min(n, 8) background threads, suspended until resumeBackgroundThreads.
    void startBackgroundThreads(uint32_t n);

private:
    // Fields the game thread writes and other threads read without a lock.
    template <class T>
    static T loadRelaxed(const T& field) {
        return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
    }
    template <class T>
    static void storeRelaxed(T& field, T value) {
        std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
    }

    struct Job {
        void* object;
        void (*function)();
        uintptr_t argument;
    };
    struct BackgroundEntry {
        void* object = nullptr;
        JxBackgroundJobFn function = nullptr;
        uintptr_t argument = 0;
    };

    uint32_t appendJob(void* object, void (*function)(), uintptr_t argument, uint32_t form);
    void dispatchJobs(uintptr_t context);
    // A batch of several threads: the game thread runs jobs alone while the batch looks short,
    // else wakes the workers; it returns once no worker is inside the batch.
    void runSharedBatch(uint32_t count);
    // A woken worker's part of the open batch, if any.
    void joinBatch(const JobThreadRecord& record);
    // Wakes the first enabled worker from `index` on among the batch's threads.
    void wakeWorker(uint32_t index);
    void runJob(const Job& job, uintptr_t context) const;
    // Takes the oldest pending background entry; false when none.
    bool takeBackgroundJob(BackgroundEntry* entry, uint64_t* ticket);
    void finishBackgroundJob(uint64_t ticket, const BackgroundEntry& entry);
    bool onOwnBackgroundThread() const;

    // The frame clock: counter, previous counter and their difference; seconds likewise.
    void clockUpdate();
    void advanceFramePosition();
    void variableStep();
    void fixedStep();

    static uint32_t jobThreadEntry(void* record);
    static uint32_t backgroundThreadEntry(void* record);

    // Frame jobs.
    std::atomic<uint32_t> mJobCount{0};
    std::atomic<int32_t> mTakeIndex{0};
    std::atomic<int32_t> mClaim{1};  // jobs a thread takes at once in the running batch
    uint32_t mDispatchMode = 0;
    uint32_t mBatchForm = 0;  // form of the jobs queued so far
    uint32_t mActiveJobThreadNum = 1;
    uint32_t mJobThreadNum = 1;
    std::atomic<bool> mBatchRunning{false};
    // Open while workers may join the batch; workers count themselves in while inside it.
    std::atomic<bool> mBatchOpen{false};
    int64_t mLastJobNs = 0;  // the game thread's mean time a job in the last shared batch
    std::atomic<uint32_t> mBatchThreads{1};
    std::atomic<uint32_t> mWorkersIn{0};
    std::vector<Job> mJobs;
    JobThreadRecord mJobThreads[kJobThreadRecords];
    bool mWorkersStarted = false;

    // Background jobs.
    uint32_t mDelayJobThreadNum = 0;
    std::atomic<uint64_t> mDelayJobWritePt{1};
    std::atomic<uint64_t> mDelayJobReadPt{1};
    os::Semaphore mBackgroundSemaphore;
    std::unique_ptr<BackgroundEntry[]> mBackgroundRing;
    // Per ring slot: the ticket of the last job that finished in it.
    std::unique_ptr<std::atomic<uint64_t>[]> mBackgroundDone;
    mutable BackgroundThreadRecord mBackgroundThreads[kBackgroundThreadRecords];
    mutable std::atomic<bool> mBackgroundResumed{false};
    std::atomic<bool> mThreadsStopped{false};

    std::atomic<bool> mExit{false};

    // Measured rate.
    double mRateMark = 0.0;  // seconds
    float mRate = 0.0f;
    uint32_t mRateFrames = 0;

    JxPerformance mClock;
    JxProcessorInfo mProcessor;

    static std::atomic<sMain*> sInstance;
    static std::atomic<sMainAppLink*> sAppLink;
    static std::atomic<QuitFilter> sQuitFilter;
    static std::atomic<bool> sSingleThread;
};
