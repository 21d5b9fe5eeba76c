#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/framework/main_system.h"
#include "engine/framework/main_system_test_support.h"
#include "os/gpu/gpu_raster.h"
#include "os/thread/event.h"
#include "os/thread/thread.h"
#include "os/time/clock.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Frame jobs

// What one job saw while it ran.
struct JobRecord {
    uint64_t value = 0;
    int32_t thread = -2;
    uintptr_t context = 0;
    bool multithread = false;
    uint32_t activeThreads = 0;
};

struct ParallelFor {
    sMain* main = nullptr;
    std::vector<JobRecord> records;

    static uint64_t work(uint64_t i) {
        uint64_t x = i * 0x9E3779B97F4A7C15ull + 1;
        for (int k = 0; k < 16; ++k) x ^= (x << 13) ^ (x >> 7) ^ (x << 17);
        return x;
    }
    void note(JobRecord& r, uint64_t i, uintptr_t context) {
        r.value = work(i);
        r.thread = main->getJobThreadIndex();
        r.context = context;
        r.multithread = getMultithreadFlag();
        r.activeThreads = main->getActiveJobThreadNum();
    }
};

ParallelFor* gJob = nullptr;

void job0(void* object) {
    auto* r = static_cast<JobRecord*>(object);
    gJob->note(*r, static_cast<uint64_t>(r - gJob->records.data()), 0);
}
void job1(void* object, uintptr_t context) {
    auto* r = static_cast<JobRecord*>(object);
    gJob->note(*r, static_cast<uint64_t>(r - gJob->records.data()), context);
}
void job2(void* object, uintptr_t argument) {
    gJob->note(static_cast<JobRecord*>(object)[argument], argument, 0);
}
void job3(void* object, uintptr_t context, uintptr_t argument) {
    gJob->note(static_cast<JobRecord*>(object)[argument], argument, context);
}

struct DispatchCase {
    uint32_t threads;
    uint32_t mode;
};

class ParallelForTest : public MainSystemTest,
                        public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(ParallelForTest, GivesTheSerialLoopsResult) {
    const auto [threads, mode] = GetParam();
    constexpr uint32_t kJobs = 3000;
    sMain& m = makeMain();
    m.setJobThreadNum(threads);
    m.update();
    ASSERT_EQ(m.getActiveJobThreadNum(), threads);
    for (uint32_t i = 0; i < sMain::kJobThreadRecords; ++i) m.setJobContext(i, 1000 + i);

    ParallelFor pf;
    pf.main = &m;
    gJob = &pf;
    for (int batch = 0; batch < 3; ++batch) {
        SCOPED_TRACE(batch);
        pf.records.assign(kJobs, JobRecord{});
        for (uint32_t i = 0; i < kJobs; ++i) {
            uint32_t index = 0;
            switch (mode) {
                case 0:
                    index = m.addJob(&pf.records[i], &job0);
                    break;
                case 1:
                    index = m.addJob(&pf.records[i], &job1);
                    break;
                case 2:
                    index = m.addJobWithArgument(pf.records.data(), &job2, i);
                    break;
                default:
                    index = m.addJobWithArgument(pf.records.data(), &job3, i);
                    break;
            }
            ASSERT_EQ(index, i);
        }
        m.runJobs(mode);
        EXPECT_EQ(m.getJobCount(), 0u);
        EXPECT_FALSE(getMultithreadFlag());

        std::set<int32_t> used;
        for (uint32_t i = 0; i < kJobs; ++i) {
            const JobRecord& r = pf.records[i];
            ASSERT_EQ(r.value, ParallelFor::work(i)) << "job " << i;
            ASSERT_GE(r.thread, 0);
            ASSERT_LT(r.thread, static_cast<int32_t>(threads));
            used.insert(r.thread);
            // Jobs run on several threads see the lock flag; a one-thread batch never does.
            ASSERT_EQ(r.multithread, threads > 1);
            ASSERT_EQ(r.activeThreads, threads);
            if (mode == 1 || mode == 3) {
                ASSERT_EQ(r.context, 1000u + static_cast<uint32_t>(r.thread));
            }
        }
        EXPECT_LE(used.size(), threads);
    }
    EXPECT_TRUE(m.areWorkersStarted()) << "workers are made by the first batch, whatever the count";
    gJob = nullptr;
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndModes, ParallelForTest,
                         ::testing::Values(DispatchCase{1, 0}, DispatchCase{1, 1},
                                           DispatchCase{1, 2}, DispatchCase{1, 3},
                                           DispatchCase{2, 0}, DispatchCase{2, 1},
                                           DispatchCase{2, 2}, DispatchCase{2, 3},
                                           DispatchCase{4, 0}, DispatchCase{4, 1},
                                           DispatchCase{4, 2}, DispatchCase{4, 3},
                                           DispatchCase{8, 0}, DispatchCase{8, 1},
                                           DispatchCase{8, 2}, DispatchCase{8, 3}),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             return "Threads" + std::to_string(info.param.threads) + "Mode" +
                                    std::to_string(info.param.mode);
                         });

void busyFor(std::chrono::microseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

using SteadyTime = std::chrono::steady_clock::time_point;

// Real time a test waits at most for a worker to start a job. It only turns a dispatcher that
// never wakes one into a failure instead of a hang; no passing run comes near it.
SteadyTime workerDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
}

// Waits until the predicate holds; false if the deadline passed first.
template <class P>
bool waitBefore(SteadyTime deadline, P predicate) {
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// Long batches: the game thread wakes the workers. The first job is long (200 us of real time,
// more under load), so the batch is shared after it; every other job waits until a job has
// started on another thread, which can only end once the dispatcher has woken a worker, however
// the threads are scheduled. Each job runs once, on a thread of the batch with that thread's
// context, and the results are the serial loop's.
struct SharedBatch {
    sMain* main = nullptr;
    std::vector<JobRecord> records;
    std::vector<std::atomic<int>> runs;
    std::atomic<uint32_t> threadsIn{0};  // a bit per job thread that has started a job
    SteadyTime deadline = workerDeadline();
};

void sharedJob(void* object, uintptr_t context, uintptr_t argument) {
    SharedBatch& b = *static_cast<SharedBatch*>(object);
    const int32_t thread = b.main->getJobThreadIndex();
    const uint32_t own = thread >= 0 && thread < 32 ? 1u << thread : 0u;
    b.threadsIn.fetch_or(own);
    if (argument == 0)
        busyFor(std::chrono::microseconds(200));
    else
        waitBefore(b.deadline, [&] { return (b.threadsIn.load() & ~own) != 0; });
    b.runs[argument].fetch_add(1);
    JobRecord& r = b.records[argument];
    r.value = ParallelFor::work(argument);
    r.thread = thread;
    r.context = context;
    r.multithread = getMultithreadFlag();
    r.activeThreads = b.main->getActiveJobThreadNum();
}

TEST_F(MainSystemTest, WorkersShareLongBatchesWithTheSerialLoopsResult) {
    for (uint32_t threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        sMain& m = makeMain();
        m.setJobThreadNum(threads);
        m.update();
        for (uint32_t i = 0; i < sMain::kJobThreadRecords; ++i) m.setJobContext(i, 500 + i);
        for (int batch = 0; batch < 3; ++batch) {
            constexpr uint32_t kJobs = 64;
            SharedBatch b;
            b.main = &m;
            b.records.assign(kJobs, JobRecord{});
            b.runs = std::vector<std::atomic<int>>(kJobs);
            for (uint32_t i = 0; i < kJobs; ++i) m.addJobWithArgument(&b, &sharedJob, i);
            m.runJobs(3);
            ASSERT_GE(std::popcount(b.threadsIn.load()), 2) << "no worker was woken";
            for (uint32_t i = 0; i < kJobs; ++i) {
                const JobRecord& r = b.records[i];
                ASSERT_EQ(b.runs[i].load(), 1) << "job " << i;
                ASSERT_EQ(r.value, ParallelFor::work(i)) << "job " << i;
                ASSERT_GE(r.thread, 0);
                ASSERT_LT(r.thread, static_cast<int32_t>(threads));
                ASSERT_EQ(r.context, 500u + static_cast<uint32_t>(r.thread));
                ASSERT_TRUE(r.multithread);
                ASSERT_EQ(r.activeThreads, threads);
            }
            EXPECT_FALSE(getMultithreadFlag());
            EXPECT_EQ(m.getJobCount(), 0u);
        }
    }
}

// A batch of two jobs whose first, taken first, waits until the second has started: only a
// thread woken while the first runs can start it, since the thread that runs the first job is
// stuck in it until then. Both are at least 200 us of real time (longer under load), whichever
// thread runs them.
struct WaitingPair {
    std::atomic<bool> secondStarted{false};
    std::atomic<bool> firstSawIt{false};
    SteadyTime deadline = workerDeadline();

    void add(sMain& m) {
        m.addJob(this, [](void* object) {
            auto& p = *static_cast<WaitingPair*>(object);
            p.firstSawIt.store(waitBefore(p.deadline, [&] { return p.secondStarted.load(); }));
            busyFor(std::chrono::microseconds(200));
        });
        m.addJob(this, [](void* object) {
            auto& p = *static_cast<WaitingPair*>(object);
            p.secondStarted.store(true);
            busyFor(std::chrono::microseconds(200));
        });
    }
};

// A first, long batch teaches the game thread the jobs' time; every later job is at least as
// long, so the game thread keeps that estimate.
void teachLongJobs(sMain& m) {
    for (int i = 0; i < 4; ++i)
        m.addJob(nullptr, [](void*) { busyFor(std::chrono::microseconds(200)); });
    m.runJobs(0);
}

// A batch whose jobs are like the last shared batch's wakes a worker before its first job ends.
TEST_F(MainSystemTest, ABatchLikeTheLastSharedOneWakesAWorkerAtOnce) {
    sMain& m = makeMain();
    m.setJobThreadNum(2);
    m.update();
    teachLongJobs(m);
    for (int round = 0; round < 3; ++round) {
        WaitingPair p;
        p.add(m);
        m.runJobs(0);
        ASSERT_TRUE(p.firstSawIt.load())
            << "round " << round << ": no worker ran while the first job waited";
    }
}

// However long the game thread is away between batches (back to back, about as long as a
// worker might keep looking for the next batch, or long enough for it to sleep), the worker is
// woken for the next one, and a worker stopped after any of these gaps ends.
TEST_F(MainSystemTest, AWorkerIsWokenForTheNextBatchAfterAnyIdleTime) {
    const int gapsUs[] = {0, 20, 150, 240, 300, 1000, 5000};
    for (int gapUs : gapsUs) {
        SCOPED_TRACE(gapUs);
        const auto idle = [gapUs] {
            const SteadyTime until =
                std::chrono::steady_clock::now() + std::chrono::microseconds(gapUs);
            while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
        };
        sMain& m = makeMain();
        m.setJobThreadNum(2);
        m.update();
        teachLongJobs(m);
        for (int round = 0; round < 4; ++round) {
            idle();
            WaitingPair p;
            p.add(m);
            m.runJobs(0);
            ASSERT_TRUE(p.firstSawIt.load())
                << "round " << round << ": no worker ran while the first job waited";
        }
        idle();
        m.stopThreads();
        std::atomic<int32_t> thread{-2};
        m.addJob(&thread, [](void* object) {
            static_cast<std::atomic<int32_t>*>(object)->store(
                sMain::getInstance()->getJobThreadIndex());
        });
        m.runJobs(0);
        EXPECT_EQ(thread.load(), 0);
    }
}

// Short jobs batch after batch, so that the threads take them several at a time: every job of
// a batch runs once, none past its end (the storage still holds the longer batch before it),
// and all are done when the batch returns. Counts that no number of jobs taken at once divides
// evenly; jobs of about a microsecond, long enough in all for the batch to be shared.
TEST_F(MainSystemTest, ShortJobsTakenSeveralAtATimeEachRunOnce) {
    struct Runs {
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(5001);
        std::vector<uint64_t> values = std::vector<uint64_t>(5001);
    };
    for (uint32_t threads : {2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        sMain& m = makeMain();
        m.setJobThreadNum(threads);
        m.update();
        Runs r;
        for (uint32_t count : {5001u, 4000u, 4999u, 37u, 3u, 5001u}) {
            SCOPED_TRACE(count);
            for (auto& n : r.runs) n.store(0);
            for (uint32_t i = 0; i < count; ++i)
                m.addJobWithArgument(
                    &r,
                    [](void* object, uintptr_t i) {
                        auto& r = *static_cast<Runs*>(object);
                        busyFor(std::chrono::microseconds(1));
                        r.values[i] = ParallelFor::work(i);
                        r.runs[i].fetch_add(1);
                    },
                    i);
            m.runJobs(2);
            for (uint32_t i = 0; i < r.runs.size(); ++i) {
                ASSERT_EQ(r.runs[i].load(), i < count ? 1 : 0) << "job " << i;
                if (i < count) {
                    ASSERT_EQ(r.values[i], ParallelFor::work(i)) << "job " << i;
                }
            }
        }
    }
}

// Batch after batch with the thread count changing between them: a worker woken for one batch
// that comes late never runs a job of a later batch with fewer threads, and every job runs once.
TEST_F(MainSystemTest, LateWorkersNeverJoinABatchOfFewerThreads) {
    sMain& m = makeMain();
    struct Slot {
        sMain* main;
        std::atomic<int> runs{0};
        std::atomic<int32_t> thread{-1};
    };
    const uint32_t counts[] = {8, 2, 4, 1, 8, 3};
    for (int round = 0; round < 60; ++round) {
        const uint32_t threads = counts[round % 6];
        m.setJobThreadNum(threads);
        m.update();
        std::vector<Slot> slots(12);
        for (Slot& s : slots) {
            s.main = &m;
            m.addJob(&s, [](void* object) {
                auto& s = *static_cast<Slot*>(object);
                busyFor(std::chrono::microseconds(20));  // long enough for the batch to be shared
                s.thread.store(s.main->getJobThreadIndex());
                s.runs.fetch_add(1);
            });
        }
        m.runJobs(0);
        for (size_t i = 0; i < slots.size(); ++i) {
            ASSERT_EQ(slots[i].runs.load(), 1) << "round " << round << ", job " << i;
            ASSERT_GE(slots[i].thread.load(), 0);
            ASSERT_LT(slots[i].thread.load(), static_cast<int32_t>(threads)) << "round " << round;
        }
    }
}

TEST_F(MainSystemTest, SingleJobRunsOnTheGameThreadAsAOneThreadBatch) {
    sMain& m = makeMain();
    m.setJobThreadNum(8);
    m.update();
    ParallelFor pf;
    pf.main = &m;
    pf.records.assign(1, JobRecord{});
    gJob = &pf;
    m.addJob(&pf.records[0], &job0);
    m.runJobs(0);
    EXPECT_EQ(pf.records[0].thread, 0);
    EXPECT_FALSE(pf.records[0].multithread);
    EXPECT_EQ(pf.records[0].activeThreads, 1u);
    EXPECT_EQ(m.getActiveJobThreadNum(), 8u) << "the active count comes back after the batch";
    EXPECT_TRUE(m.areWorkersStarted());
    gJob = nullptr;
}

TEST_F(MainSystemTest, EmptyBatchDoesNothing) {
    sMain& m = makeMain();
    m.runJobs(0);
    EXPECT_FALSE(m.areWorkersStarted());
}

TEST_F(MainSystemTest, LargeBatchGrowsPastTheReservedStorage) {
    sMain& m = makeMain();
    m.setJobThreadNum(4);
    m.update();
    constexpr uint32_t kJobs = sMain::kJobCapacity + 500;
    std::vector<std::atomic<int>> hits(kJobs);
    for (uint32_t i = 0; i < kJobs; ++i)
        m.addJob(&hits[i],
                 [](void* object) { static_cast<std::atomic<int>*>(object)->fetch_add(1); });
    EXPECT_EQ(m.getJobCount(), kJobs);
    m.runJobs(0);
    for (uint32_t i = 0; i < kJobs; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
}

TEST_F(MainSystemTest, SingleThreadModeRunsEverythingOnTheCallingThread) {
    gpu::raster::setSplitRows(true);
    sMain::setSingleThreadMode(true);
    sMain& m = makeMain();
    EXPECT_EQ(m.getBackgroundThreadNum(), 0u);
    EXPECT_FALSE(gpu::raster::splitRows());  // nor does the graphics device wake its row helper
    m.setJobThreadNum(8);
    m.update();
    ParallelFor pf;
    pf.main = &m;
    pf.records.assign(200, JobRecord{});
    gJob = &pf;
    for (auto& r : pf.records) m.addJob(&r, &job0);
    m.runJobs(0);
    for (uint32_t i = 0; i < pf.records.size(); ++i) {
        EXPECT_EQ(pf.records[i].value, ParallelFor::work(i));
        EXPECT_EQ(pf.records[i].thread, 0);
        EXPECT_FALSE(pf.records[i].multithread);
    }
    EXPECT_FALSE(m.areWorkersStarted());

    int ran = 0;
    const uint64_t ticket = m.pushBackgroundJob(
        &ran, [](void* object, uintptr_t argument) { *static_cast<int*>(object) += int(argument); },
        5);
    EXPECT_EQ(ticket, 0u) << "ran inline";
    EXPECT_EQ(ran, 5);
    EXPECT_TRUE(m.isBackgroundJobDone(ticket));
    gJob = nullptr;
}

TEST_F(MainSystemTest, MisusedBatchesEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            sMain m;
            m.addJob(nullptr, [](void*) {});
            m.runJobs(2);
        },
        "mode 2");
    EXPECT_DEATH(
        {
            sMain m;
            m.addJob(nullptr, [](void*) {});
            m.addJobWithArgument(
                nullptr, [](void*, uintptr_t) {}, 1);
        },
        "forms 0 and 2");
    // A job may neither add jobs to the batch that runs it nor run a batch itself.
    EXPECT_DEATH(
        {
            sMain m;
            m.addJob(&m, [](void* main) { static_cast<sMain*>(main)->addJob(nullptr, [](void*) {}); });
            m.runJobs(0);
        },
        "added while a batch runs");
    EXPECT_DEATH(
        {
            sMain m;
            m.addJob(&m, [](void* main) { static_cast<sMain*>(main)->runJobs(0); });
            m.runJobs(0);
        },
        "from inside a batch");
}

// ---------------------------------------------------------------------------------------------
// Background jobs

struct BackgroundCounts {
    std::vector<std::atomic<int>> runs;
    std::vector<std::atomic<int32_t>> threads;
    sMain* main = nullptr;
    explicit BackgroundCounts(size_t n) : runs(n), threads(n) {}
};

void countJob(void* object, uintptr_t argument) {
    auto* c = static_cast<BackgroundCounts*>(object);
    c->runs[argument].fetch_add(1);
    c->threads[argument].store(c->main->getBackgroundThreadIndex());
}

TEST_F(MainSystemTest, ThousandsOfBackgroundJobsAllRunOnce) {
    sMain& m = makeMain();
    constexpr uint32_t kJobs = 10000;  // more than the ring holds
    BackgroundCounts counts(kJobs);
    counts.main = &m;
    std::vector<uint64_t> tickets(kJobs);
    for (uint32_t i = 0; i < kJobs; ++i) tickets[i] = m.pushBackgroundJob(&counts, &countJob, i);
    for (uint32_t i = 0; i < kJobs; ++i) {
        ASSERT_EQ(tickets[i], i + 1u) << "tickets are the write positions";
        m.waitBackgroundJob(tickets[i]);
        ASSERT_EQ(counts.runs[i].load(), 1) << i;
        ASSERT_GE(counts.threads[i].load(), 0);
        ASSERT_LT(counts.threads[i].load(), 8);
    }
    EXPECT_EQ(m.getBackgroundWritePt(), kJobs + 1u);
}

// Waits (real time) until the predicate holds.
template <class P>
void waitUntil(P predicate) {
    while (!predicate()) os::realClock().sleepMs(1);
}

struct GatedJobs {
    os::Event gate{os::EventReset::Manual};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

void gatedJob(void* object, uintptr_t) {
    auto* g = static_cast<GatedJobs*>(object);
    g->started.fetch_add(1);
    g->gate.wait();
    g->finished.fetch_add(1);
}

TEST_F(MainSystemTest, FullRingMakesThePusherWaitInsteadOfOverwriting) {
    sMain& m = makeMain();
    GatedJobs jobs;
    constexpr int kJobs = static_cast<int>(sMain::kBackgroundRingSize) + 50;
    std::atomic<int> pushed{0};
    std::vector<uint64_t> tickets(kJobs);
    os::Thread pusher;
    ASSERT_TRUE(pusher.create([&]() -> uint32_t {
        for (int i = 0; i < kJobs; ++i) {
            tickets[i] = m.pushBackgroundJob(&jobs, &gatedJob, 0);
            pushed.store(i + 1);
        }
        return 0;
    }));
    // No job can finish, so no slot frees: the pusher stops at a full ring.
    waitUntil([&] { return pushed.load() == static_cast<int>(sMain::kBackgroundRingSize); });
    waitUntil([&] { return jobs.started.load() == 8; });
    os::realClock().sleepMs(20);
    EXPECT_EQ(pushed.load(), static_cast<int>(sMain::kBackgroundRingSize));
    EXPECT_FALSE(m.isBackgroundJobDone(tickets[0]));

    jobs.gate.set();
    pusher.join();
    for (uint64_t t : tickets) m.waitBackgroundJob(t);
    EXPECT_EQ(jobs.finished.load(), kJobs);
    EXPECT_TRUE(m.isBackgroundJobDone(tickets[0]));
}

struct InlinePush {
    sMain* main = nullptr;
    os::Event go{os::EventReset::Manual};
    std::atomic<uint64_t> innerTicket{~0ull};
    std::atomic<int32_t> innerThread{-2};
    std::atomic<int32_t> outerThread{-2};
};

void innerJob(void* object, uintptr_t) {
    auto* p = static_cast<InlinePush*>(object);
    p->innerThread.store(p->main->getBackgroundThreadIndex());
}

void outerJob(void* object, uintptr_t) {
    auto* p = static_cast<InlinePush*>(object);
    p->outerThread.store(p->main->getBackgroundThreadIndex());
    p->go.wait();
    p->innerTicket.store(p->main->pushBackgroundJob(p, &innerJob, 0));
}

TEST_F(MainSystemTest, BackgroundThreadsBeginAtTheFirstFrame) {
    sMain& m = makeMain();
    BackgroundCounts counts(1);
    counts.main = &m;
    const uint64_t ticket = m.pushBackgroundJob(&counts, &countJob, 0);
    EXPECT_EQ(ticket, 1u);
    os::realClock().sleepMs(5);
    EXPECT_FALSE(m.isBackgroundJobDone(ticket)) << "the main system is not complete yet";
    m.update();
    m.waitBackgroundJob(ticket);
    EXPECT_EQ(counts.runs[0].load(), 1);
}

TEST_F(MainSystemTest, FullRingRunsABackgroundThreadsOwnPushInline) {
    sMain& m = makeMain();
    m.update();
    InlinePush outer;
    outer.main = &m;
    GatedJobs fillers;
    const uint64_t first = m.pushBackgroundJob(&outer, &outerJob, 0);
    std::vector<uint64_t> tickets;
    for (uint64_t i = 1; i < sMain::kBackgroundRingSize; ++i)
        tickets.push_back(m.pushBackgroundJob(&fillers, &gatedJob, 0));
    // The ring is full; the outer job now pushes from its background thread.
    outer.go.set();
    waitUntil([&] { return outer.innerTicket.load() != ~0ull; });
    EXPECT_EQ(outer.innerTicket.load(), 0u);
    EXPECT_EQ(outer.innerThread.load(), outer.outerThread.load());
    EXPECT_GE(outer.innerThread.load(), 0);
    m.waitBackgroundJob(first);
    fillers.gate.set();
    for (uint64_t t : tickets) m.waitBackgroundJob(t);
    EXPECT_EQ(fillers.finished.load(), static_cast<int>(sMain::kBackgroundRingSize) - 1);
}

TEST_F(MainSystemTest, StopThreadsRunsWhatTheRingStillHolds) {
    sMain& m = makeMain();
    constexpr uint32_t kJobs = 3000;
    BackgroundCounts counts(kJobs);
    counts.main = &m;
    for (uint32_t i = 0; i < kJobs; ++i) m.pushBackgroundJob(&counts, &countJob, i);
    m.stopThreads();
    for (uint32_t i = 0; i < kJobs; ++i) ASSERT_EQ(counts.runs[i].load(), 1) << i;

    // After the stop a push runs at once, and a second stop changes nothing.
    BackgroundCounts late(1);
    late.main = &m;
    EXPECT_EQ(m.pushBackgroundJob(&late, &countJob, 0), 0u);
    EXPECT_EQ(late.runs[0].load(), 1);
    m.stopThreads();
    EXPECT_EQ(m.getBackgroundReadPt(), m.getBackgroundWritePt());
}

TEST_F(MainSystemTest, StopThreadsEndsParkedWorkersAndLaterBatchesRunInline) {
    sMain& m = makeMain();
    m.setJobThreadNum(4);
    m.update();
    std::atomic<int> hits{0};
    for (int i = 0; i < 100; ++i)
        m.addJob(&hits, [](void* object) { static_cast<std::atomic<int>*>(object)->fetch_add(1); });
    m.runJobs(0);
    EXPECT_EQ(hits.load(), 100);
    m.stopThreads();
    m.stopThreads();

    ParallelFor pf;
    pf.main = &m;
    pf.records.assign(50, JobRecord{});
    gJob = &pf;
    for (auto& r : pf.records) m.addJob(&r, &job0);
    m.runJobs(0);
    for (const JobRecord& r : pf.records) EXPECT_EQ(r.thread, 0);
    gJob = nullptr;
}

TEST_F(MainSystemTest, ThreadIndicesAreMinusOneOnOtherThreads) {
    sMain& m = makeMain();
    EXPECT_EQ(m.getJobThreadIndex(), 0);
    EXPECT_EQ(m.getBackgroundThreadIndex(), 0);
    std::atomic<int32_t> job{0}, background{0};
    os::Thread other;
    ASSERT_TRUE(other.create([&]() -> uint32_t {
        job.store(m.getJobThreadIndex());
        background.store(m.getBackgroundThreadIndex());
        return 0;
    }));
    other.join();
    EXPECT_EQ(job.load(), -1);
    EXPECT_EQ(background.load(), -1);
}

}  // namespace
