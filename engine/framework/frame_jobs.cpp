// Frame jobs and background threads of the main system.
//
// A batch is queued by the game thread and run by it and the active workers, each taking the
// next job from a shared take index; the batch returns when every job has finished. The game
// thread runs a batch alone unless it looks longer than kInlineBatchNs (by its first job, or by
// the last shared batch's jobs), so short batches never pay for waking workers. A worker sleeps
// between batches, after polling a while when the batches have come close together, and the
// game thread waits only for workers that are inside the batch (a worker that gets no
// processor holds nothing up). Background jobs go through a ring of kBackgroundRingSize entries
// under the main system's lock; a semaphore counts pushed jobs. A ring slot is reused only after
// its previous job has finished, so the per-slot finished ticket tells waiters exactly when
// their job is done.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/core/fatal_error.h"
#include "engine/framework/main_system.h"
#include "os/time/clock.h"

namespace {

// Set on the threads the main system starts.
thread_local const sMain* tJobOwner = nullptr;
thread_local int32_t tJobIndex = -1;
thread_local const sMain* tBackgroundOwner = nullptr;
thread_local int32_t tBackgroundIndex = -1;

constexpr uint64_t kRingMask = sMain::kBackgroundRingSize - 1;

// Batches shorter than this run on the game thread alone: about what waking the workers costs
// on a loaded machine.
constexpr int64_t kInlineBatchNs = 50'000;
// The longest the game thread spins for the workers' last jobs before it sleeps.
constexpr int64_t kMaxFinishSpinNs = 100'000;
// Jobs shorter than this are taken several at a time: one take index shared by every thread,
// and the neighbouring items the jobs write, cost about as much as a job of a few hundred
// nanoseconds when the threads take turns.
constexpr int64_t kClaimNs = 8'000;
// A worker signalled again soon after it left a batch polls for about that gap after the next
// one, so the batches of one frame find it awake: waking a sleeping thread costs tens of
// microseconds here, as much as a short job. Longer gaps (between frames) it sleeps through.
constexpr int64_t kMaxPollNs = 250'000;
constexpr int64_t kPollSlackNs = 10'000;
static_assert((sMain::kBackgroundRingSize & kRingMask) == 0);

// A worker's start signal.
constexpr uint32_t kWorkerAwake = 0;
constexpr uint32_t kWorkerSleeping = 1;  // waiting on the word
constexpr uint32_t kWorkerSignalled = 2;

void signalWorker(std::atomic<uint32_t>& wake) {
    // Only a sleeping worker needs the system call; a polling one sees the word change.
    if (wake.exchange(kWorkerSignalled) == kWorkerSleeping) wake.notify_one();
}

// Polls the signal for up to pollNs of real time, then sleeps on it until it comes; takes it.
void awaitSignal(std::atomic<uint32_t>& wake, int64_t pollNs) {
    using Clock = std::chrono::steady_clock;
    if (pollNs > 0) {
        const Clock::time_point end = Clock::now() + std::chrono::nanoseconds(pollNs);
        for (uint32_t spin = 1; wake.load(std::memory_order_relaxed) != kWorkerSignalled; ++spin) {
            __builtin_ia32_pause();
            if ((spin & 31) == 0 && Clock::now() >= end) break;
        }
    }
    uint32_t seen = kWorkerAwake;
    if (wake.compare_exchange_strong(seen, kWorkerSleeping)) {
        do wake.wait(kWorkerSleeping);
        while (wake.load() == kWorkerSleeping);
    }
    // A signal sent from here on starts another round.
    wake.store(kWorkerAwake);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queuing and running a batch

uint32_t sMain::appendJob(void* object, void (*function)(), uintptr_t argument, uint32_t form) {
    if (mBatchRunning.load(std::memory_order_relaxed))
        fatalError(nullptr, "sMain: a frame job was added while a batch runs");
    const uint32_t index = static_cast<uint32_t>(mJobs.size());
    if (index == 0)
        mBatchForm = form;
    else if (form != mBatchForm)
        fatalError(nullptr, "sMain: frame jobs of forms %u and %u in one batch", mBatchForm, form);
    mJobs.push_back(Job{object, function, argument});
    mJobCount.store(index + 1, std::memory_order_relaxed);
    return index;
}

uint32_t sMain::addJob(void* object, JxJobFn0 function) {
    return appendJob(object, reinterpret_cast<void (*)()>(function), 0, 0);
}

uint32_t sMain::addJob(void* object, JxJobFn1 function) {
    return appendJob(object, reinterpret_cast<void (*)()>(function), 0, 1);
}

uint32_t sMain::addJobWithArgument(void* object, JxJobFn2 function, uintptr_t argument) {
    return appendJob(object, reinterpret_cast<void (*)()>(function), argument, 2);
}

uint32_t sMain::addJobWithArgument(void* object, JxJobFn3 function, uintptr_t argument) {
    return appendJob(object, reinterpret_cast<void (*)()>(function), argument, 3);
}

void sMain::runJob(const Job& job, uintptr_t context) const {
    switch (mDispatchMode) {
        case 0:
            reinterpret_cast<JxJobFn0>(job.function)(job.object);
            break;
        case 1:
            reinterpret_cast<JxJobFn1>(job.function)(job.object, context);
            break;
        case 2:
            reinterpret_cast<JxJobFn2>(job.function)(job.object, job.argument);
            break;
        default:
            reinterpret_cast<JxJobFn3>(job.function)(job.object, context, job.argument);
            break;
    }
}

void sMain::dispatchJobs(uintptr_t context) {
    const int32_t count = static_cast<int32_t>(mJobCount.load(std::memory_order_relaxed));
    const int32_t claim = mClaim.load(std::memory_order_relaxed);
    while (mTakeIndex.load(std::memory_order_relaxed) < count) {
        const int32_t first = mTakeIndex.fetch_add(claim);
        if (first >= count) break;
        const int32_t end = std::min(first + claim, count);
        for (int32_t i = first; i < end; ++i) runJob(mJobs[static_cast<size_t>(i)], context);
    }
}

void sMain::runJobs(uint32_t mode) {
    const uint32_t count = mJobCount.load(std::memory_order_relaxed);
    if (count == 0) return;
    if (mode != mBatchForm)
        fatalError(nullptr, "sMain::runJobs: mode %u for a batch of form-%u jobs", mode,
                   mBatchForm);
    if (mBatchRunning.exchange(true))
        fatalError(nullptr, "sMain::runJobs: a batch was run from inside a batch");

    const bool inlineOnly = isSingleThreadMode() || mThreadsStopped.load();
    if (!mWorkersStarted && !inlineOnly) startJobThreads();

    mTakeIndex.store(0, std::memory_order_relaxed);
    mDispatchMode = mode;

    if (count == 1 || mActiveJobThreadNum <= 1 || inlineOnly || !mWorkersStarted) {
        const uint32_t active = mActiveJobThreadNum;
        mActiveJobThreadNum = 1;
        // No other thread takes jobs: in order, without the shared take index.
        const uintptr_t context = mJobThreads[0].context;
        for (uint32_t i = 0; i < count; ++i) runJob(mJobs[i], context);
        mTakeIndex.store(static_cast<int32_t>(count), std::memory_order_relaxed);
        mActiveJobThreadNum = active;
    } else {
        setMultithreadFlag(true);
        runSharedBatch(count);
        setMultithreadFlag(false);
    }

    mJobs.clear();
    mJobCount.store(0, std::memory_order_relaxed);
    mBatchRunning.store(false);
}

void sMain::runSharedBatch(uint32_t count) {
    const uint32_t active = mActiveJobThreadNum < kJobThreadRecords ? mActiveJobThreadNum : kJobThreadRecords;
    mBatchThreads.store(active, std::memory_order_relaxed);
    // Short jobs are taken several at a time, about kClaimNs of them by the last shared batch's
    // jobs, but never more than an eighth of one thread's share, so the threads still end
    // together.
    const int64_t share = int64_t(count) / (int64_t(active) * 8);
    const auto claim = static_cast<int32_t>(
        std::max<int64_t>(std::min<int64_t>(mLastJobNs > 0 ? kClaimNs / mLastJobNs : 1, share), 1));
    mClaim.store(claim, std::memory_order_relaxed);
    mBatchOpen.store(true);

    // The first job's time, times the count, tells whether the batch is long enough to share;
    // batches of uneven jobs are looked at again every 16 jobs.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto inlineTime = std::chrono::nanoseconds(kInlineBatchNs);
    // Batches come back frame after frame: one whose jobs took as long as the last shared
    // batch's would be long enough wakes a worker at once, not after its first job.
    bool woken = mLastJobNs * int64_t(count) >= kInlineBatchNs;
    if (woken) wakeWorker(1);
    const uintptr_t context = mJobThreads[0].context;
    const auto total = static_cast<int32_t>(count);
    int64_t ran = 0;
    while (mTakeIndex.load(std::memory_order_relaxed) < total) {
        const int32_t first = mTakeIndex.fetch_add(claim);
        if (first >= total) break;
        const int32_t end = std::min(first + claim, total);
        for (int32_t n = first + 1; n <= end; ++n) {
            runJob(mJobs[static_cast<size_t>(n - 1)], context);
            ++ran;
            if (woken || n == total || (n != 1 && (n & 15) != 0)) continue;
            const Clock::duration elapsed = Clock::now() - start;
            if (elapsed >= inlineTime || (n == 1 && elapsed * total >= inlineTime)) {
                woken = true;
                wakeWorker(1);
            }
        }
    }
    if (ran) mLastJobNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / ran;

    // Every job is taken; those still running belong to workers inside the batch. A worker is
    // at most one job from done, so the game thread spins for up to about one job's time
    // (bounded) before it sleeps: being woken costs as much as a short job.
    mBatchOpen.store(false);
    const auto spinFor = std::chrono::nanoseconds(std::min<int64_t>(mLastJobNs, kMaxFinishSpinNs));
    const Clock::time_point spinStart = Clock::now();
    bool spinning = true;
    for (int spin = 0;; ++spin) {
        const uint32_t in = mWorkersIn.load();
        if (in == 0) break;
        if (spinning && (spin & 63) == 63) spinning = Clock::now() - spinStart < spinFor;
        if (spin < 64 || spinning)
            __builtin_ia32_pause();
        else
            mWorkersIn.wait(in);
    }
}

void sMain::wakeWorker(uint32_t index) {
    const uint32_t active = mBatchThreads.load(std::memory_order_relaxed);
    for (; index < active; ++index) {
        if (!mJobThreads[index].enabled.load()) continue;
        signalWorker(mJobThreads[index].wake);
        return;
    }
}

void sMain::joinBatch(const JobThreadRecord& record) {
    mWorkersIn.fetch_add(1);
    // Counted in before looking: once the game thread has closed the batch and seen no worker
    // inside, none enters it.
    if (mBatchOpen.load() && record.index < mBatchThreads.load(std::memory_order_relaxed)) {
        // Each worker that finds jobs left wakes the next one, so no thread pays for waking
        // them all.
        if (mTakeIndex.load(std::memory_order_relaxed) < static_cast<int32_t>(mJobCount.load(std::memory_order_relaxed)))
            wakeWorker(record.index + 1);
        dispatchJobs(record.context);
    }
    if (mWorkersIn.fetch_sub(1) == 1) mWorkersIn.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Thread indices and counts

int32_t sMain::getJobThreadIndex() const {
    if (os::currentThreadId() == mGameThreadId) return 0;
    return tJobOwner == this ? tJobIndex : -1;
}

int32_t sMain::getBackgroundThreadIndex() const {
    if (os::currentThreadId() == mGameThreadId) return 0;
    return tBackgroundOwner == this ? tBackgroundIndex : -1;
}

bool sMain::onOwnBackgroundThread() const {
    return tBackgroundOwner == this;
}

void sMain::setJobThreadNum(uint32_t n) {
    if (n == 0) n = 1;
    if (n > mProcessor.logicalProcessorNum) n = mProcessor.logicalProcessorNum;
    if (n > kMaxJobThreads) n = kMaxJobThreads;
    if (n == 0) n = 1;
    mJobThreadNum = n;
}

// ---------------------------------------------------------------------------------------------
// Job workers

uint32_t sMain::jobThreadEntry(void* argument) {
    auto* record = static_cast<JobThreadRecord*>(argument);
    tJobOwner = record->owner;
    tJobIndex = static_cast<int32_t>(record->index);
    char name[16];
    std::snprintf(name, sizeof(name), "JxJob%u", record->index);
    os::setThreadName(name);
    record->owner->jobThreadLoop(*record);
    return 0;
}

void sMain::jobThreadLoop(JobThreadRecord& record) {
    using Clock = std::chrono::steady_clock;
    record.readyEvent->set();  // parked
    int64_t pollNs = 0;
    Clock::time_point left = Clock::now();
    for (;;) {
        if (record.quit.load()) return;
        awaitSignal(record.wake, pollNs);
        if (record.quit.load()) return;
        const int64_t gap =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - left).count();
        joinBatch(record);
        left = Clock::now();
        // The next batch is looked for about as far off as this one came.
        pollNs = gap <= kMaxPollNs ? std::min(gap + gap / 4 + kPollSlackNs, kMaxPollNs) : 0;
    }
}

void sMain::startJobThreads() {
    mJobThreads[0].threadId = os::currentThreadId();
    mJobThreads[0].enabled.store(true);
    for (uint32_t i = 1; i < kJobThreadRecords; ++i) {
        JobThreadRecord& record = mJobThreads[i];
        record.wake.store(kWorkerAwake);
        record.readyEvent = std::make_unique<os::Event>(os::EventReset::Auto);
        record.quit.store(false);
        const bool created = record.thread.create(&jobThreadEntry, &record, 0, true);
        record.enabled.store(created);
        if (!created) continue;
        record.thread.setIdealProcessor(i);
        record.threadId = record.thread.id();
    }
    for (uint32_t i = 1; i < kJobThreadRecords; ++i) {
        JobThreadRecord& record = mJobThreads[i];
        if (!record.enabled.load()) continue;
        record.thread.resume();
        record.readyEvent->wait(os::kInfinite);
    }
    mWorkersStarted = true;
}

// ---------------------------------------------------------------------------------------------
// Background jobs

uint32_t sMain::backgroundThreadEntry(void* argument) {
    auto* record = static_cast<BackgroundThreadRecord*>(argument);
    tBackgroundOwner = record->owner;
    tBackgroundIndex = static_cast<int32_t>(record->index);
    char name[16];
    std::snprintf(name, sizeof(name), "JxBackground%u", record->index);
    os::setThreadName(name);
    record->owner->backgroundThreadLoop(*record);
    return 0;
}

void sMain::startBackgroundThreads(uint32_t n) {
    const uint32_t count = n < kBackgroundThreadRecords ? n : kBackgroundThreadRecords;
    uint32_t created = 0;
    for (; created < count; ++created) {
        BackgroundThreadRecord& record = mBackgroundThreads[created];
        record.index = created;
        record.owner = this;
        record.word = 1;
        record.quit.store(false);
        if (!record.thread.create(&backgroundThreadEntry, &record, 0, true)) break;
        record.thread.setPriority(os::kThreadPriorityBelowNormal);
        record.thread.setIdealProcessor(created);
        record.threadId = record.thread.id();
    }
    mDelayJobThreadNum = created;
}

void sMain::resumeBackgroundThreads() const {
    if (mBackgroundResumed.exchange(true)) return;
    for (uint32_t i = 0; i < mDelayJobThreadNum; ++i) mBackgroundThreads[i].thread.resume();
}

uint64_t sMain::pushBackgroundJob(void* object, JxBackgroundJobFn function, uintptr_t argument) {
    if (!function) return 0;
    if (!isSingleThreadMode() && mDelayJobThreadNum != 0) {
        for (;;) {
            bool pushed = false;
            bool stopped = false;
            uint64_t ticket = 0;
            {
                cSystemLock guard(*this);
                stopped = mThreadsStopped.load();
                if (!stopped) {
                    ticket = mDelayJobWritePt.load(std::memory_order_relaxed);
                    const uint64_t slot = ticket & kRingMask;
                    // The slot is free once its previous job (ticket - ring size) has finished.
                    if (mBackgroundDone[slot].load(std::memory_order_acquire) +
                            kBackgroundRingSize >=
                        ticket) {
                        mBackgroundRing[slot] = BackgroundEntry{object, function, argument};
                        mDelayJobWritePt.store(ticket + 1);
                        pushed = true;
                    }
                }
            }
            if (pushed) {
                mBackgroundSemaphore.release(1);
                return ticket;
            }
            // A background thread waiting for a slot could be waiting for itself.
            if (stopped || onOwnBackgroundThread()) break;
            resumeBackgroundThreads();
            os::realClock().sleepMs(1);
        }
    }
    function(object, argument);
    return 0;
}

bool sMain::takeBackgroundJob(BackgroundEntry* entry, uint64_t* ticket) {
    cSystemLock guard(*this);
    const uint64_t read = mDelayJobReadPt.load(std::memory_order_relaxed);
    if (mDelayJobWritePt.load() <= read) return false;
    BackgroundEntry& slot = mBackgroundRing[read & kRingMask];
    *entry = slot;
    slot.function = nullptr;
    *ticket = read;
    mDelayJobReadPt.store(read + 1);
    return true;
}

void sMain::finishBackgroundJob(uint64_t ticket, const BackgroundEntry& entry) {
    if (entry.function) entry.function(entry.object, entry.argument);
    const uint64_t slot = ticket & kRingMask;
    mBackgroundRing[slot].object = nullptr;
    mBackgroundDone[slot].store(ticket, std::memory_order_release);
}

void sMain::backgroundThreadLoop(BackgroundThreadRecord& record) {
    while (!record.quit.load()) {
        if (mBackgroundSemaphore.wait(os::kInfinite) != os::WaitResult::Signalled) continue;
        BackgroundEntry entry;
        uint64_t ticket = 0;
        if (mDelayJobReadPt.load() != mDelayJobWritePt.load() && takeBackgroundJob(&entry, &ticket))
            finishBackgroundJob(ticket, entry);
        else if (!record.quit.load())
            os::realClock().sleepMs(1);
    }
}

bool sMain::isBackgroundJobDone(uint64_t ticket) const {
    if (ticket == 0 || ticket >= mDelayJobWritePt.load()) return true;
    return mBackgroundDone[ticket & kRingMask].load(std::memory_order_acquire) >= ticket;
}

void sMain::waitBackgroundJob(uint64_t ticket) const {
    if (isBackgroundJobDone(ticket)) return;
    resumeBackgroundThreads();
    while (!isBackgroundJobDone(ticket)) os::realClock().sleepMs(1);
}

// ---------------------------------------------------------------------------------------------
// Stopping

void sMain::stopThreads() {
    if (mThreadsStopped.exchange(true)) return;

    for (uint32_t i = 0; i < mDelayJobThreadNum; ++i) mBackgroundThreads[i].quit.store(true);
    if (mDelayJobThreadNum != 0)
        mBackgroundSemaphore.release(static_cast<int32_t>(mDelayJobThreadNum));
    resumeBackgroundThreads();  // a suspended thread could not end
    for (uint32_t i = 0; i < mDelayJobThreadNum; ++i) {
        mBackgroundThreads[i].thread.join();
        mBackgroundThreads[i].thread = os::Thread();
    }
    // Jobs the threads left in the ring run here rather than being dropped.
    BackgroundEntry entry;
    uint64_t ticket = 0;
    while (takeBackgroundJob(&entry, &ticket)) finishBackgroundJob(ticket, entry);

    if (mWorkersStarted) {
        for (uint32_t i = 1; i < kJobThreadRecords; ++i) {
            JobThreadRecord& record = mJobThreads[i];
            if (!record.thread.valid()) continue;
            record.quit.store(true);
            record.readyEvent->reset();
            signalWorker(record.wake);
            record.thread.join();
            record.thread = os::Thread();
            record.enabled.store(false);
            record.readyEvent.reset();
        }
    }
}
