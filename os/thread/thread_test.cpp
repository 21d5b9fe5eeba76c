/*
 * Drives os::Thread through creation, resume, join, move and destruction, comparing what the new
 * thread sees with what its owner is told. Many tests hand a Probe to probeEntry, which records
 * the call and then waits at the Gate, so the test decides whether the entry is still running when
 * it asks. Tests that need a thread whose entry has not begun create it suspended. A Probe on the
 * test's stack has to outlive the entry, so those tests join the thread or destroy it unresumed.
 */
#include "os/thread/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "os/memory/pages.h"

namespace {

// Blocks the test thread's entry until the test lets it go.
struct Gate {
    std::atomic<bool> open{false};
    void waitOpen() const {
        while (!open.load()) std::this_thread::yield();
    }
};

// Shared between a test and its entry. The counters are atomic because the test polls them while
// the entry runs; result is plain and is set before the entry can read it.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> seenId{0};
    Gate gate;
    uint32_t result = 0;
};

uint32_t probeEntry(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->seenId = os::currentThreadId();
    // Raised before the gate, so a test that sees a nonzero count knows the entry is running and
    // held there.
    probe->calls.fetch_add(1);
    probe->gate.waitOpen();
    return probe->result;
}

TEST(ThreadTest, CreatedSuspendedRunsOnlyAfterResume) {
    Probe probe;
    probe.result = 42;
    // Opened in advance, so only the suspended state can hold the entry back.
    probe.gate.open = true;
    os::Thread t;
    ASSERT_TRUE(t.create(probeEntry, &probe, 0x4000, true));

    // Give a wrongly started thread the chance to run before checking.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.calls.load(), 0);
    EXPECT_TRUE(t.isRunning());
    uint32_t code = 0;
    ASSERT_TRUE(t.exitCode(&code));
    EXPECT_EQ(code, os::kStillActive);
    // A suspended thread has not finished, so the join runs out of time and leaves it available
    // for the later resume and join.
    EXPECT_EQ(t.join(0), os::WaitResult::Timeout);

    EXPECT_EQ(t.resume(), 1);
    EXPECT_EQ(t.resume(), 0);  // a second resume changes nothing
    ASSERT_EQ(t.join(), os::WaitResult::Signalled);
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_FALSE(t.isRunning());
    ASSERT_TRUE(t.exitCode(&code));
    EXPECT_EQ(code, 42u);
    // The finished flag stays set and the reclaimed flag stops a second pthread_join on the same
    // handle.
    EXPECT_EQ(t.join(0), os::WaitResult::Signalled);  // joining again answers at once
}

TEST(ThreadTest, ExitCodeIsStillActiveWhileRunningThenTheEntryResult) {
    Probe probe;
    probe.result = 7;
    os::Thread t;
    ASSERT_TRUE(t.create(probeEntry, &probe));
    while (probe.calls.load() == 0) std::this_thread::yield();  // the entry is running

    uint32_t code = 0;
    ASSERT_TRUE(t.exitCode(&code));
    EXPECT_EQ(code, os::kStillActive);
    EXPECT_TRUE(t.isRunning());
    // A timed-out join does not mark the thread as reclaimed, so the unlimited join further down
    // can still do so.
    EXPECT_EQ(t.join(0), os::WaitResult::Timeout);
    EXPECT_EQ(t.join(10), os::WaitResult::Timeout);

    probe.gate.open = true;
    ASSERT_EQ(t.join(os::kInfinite), os::WaitResult::Signalled);
    ASSERT_TRUE(t.exitCode(&code));
    EXPECT_EQ(code, 7u);
}

TEST(ThreadTest, FunctionEntryRunsWithItsCapturesAndReleasesThemBeforeFinishing) {
    auto shared = std::make_shared<int>(5);
    // Observes the captured object without owning it; the move into the lambda leaves the entry as
    // its sole owner.
    std::weak_ptr<int> watch = shared;
    os::Thread t;
    ASSERT_TRUE(t.create([captured = std::move(shared)]() -> uint32_t { return *captured * 2; }));
    ASSERT_EQ(t.join(), os::WaitResult::Signalled);
    uint32_t code = 0;
    ASSERT_TRUE(t.exitCode(&code));
    EXPECT_EQ(code, 10u);
    // The thread clears its entry before it reports finished, so the capture is gone once join()
    // returns.
    EXPECT_TRUE(watch.expired());
}

TEST(ThreadTest, DestroyingANeverResumedThreadEndsItWithoutRunningTheEntry) {
    Probe probe;
    probe.gate.open = true;
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    {
        os::Thread a;
        ASSERT_TRUE(a.create(probeEntry, &probe, 0, true));
        os::Thread b;
        ASSERT_TRUE(b.create(
            [&probe, c = std::move(captured)]() -> uint32_t {
                probe.calls.fetch_add(1);
                return 0;
            },
            0, true));
    }
    // Leaving the block cancelled both threads and joined them, so neither can still raise the
    // count here.
    EXPECT_EQ(probe.calls.load(), 0);
    EXPECT_TRUE(watch.expired());  // the never-run entry was freed
}

TEST(ThreadTest, DestroyingARunningThreadLetsItFinish) {
    // Shared ownership is needed because the thread outlives its Thread object: the lambda's copy
    // keeps the Probe alive while the detached entry runs.
    auto probe = std::make_shared<Probe>();
    {
        os::Thread t;
        ASSERT_TRUE(t.create([probe]() -> uint32_t { return probeEntry(probe.get()); }));
        while (probe->calls.load() == 0) std::this_thread::yield();
    }
    probe->gate.open = true;  // would never return if the destructor waited for the entry
    while (probe.use_count() > 1) std::this_thread::yield();
    EXPECT_EQ(probe->calls.load(), 1);
}

TEST(ThreadTest, IdsAreNonZeroStableAndDistinct) {
    uint32_t mine = os::currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(os::currentThreadId(), mine);

    Probe p1, p2;
    p1.gate.open = p2.gate.open = true;
    os::Thread t1, t2;
    ASSERT_TRUE(t1.create(probeEntry, &p1, 0, true));
    ASSERT_TRUE(t2.create(probeEntry, &p2, 0, true));
    // The creating side assigns the id before the platform thread starts, and the new thread
    // adopts it, so the ids seen by the entries must match later.
    uint32_t id1 = t1.id(), id2 = t2.id();  // known before the threads run
    std::set<uint32_t> ids{mine, id1, id2};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(0), 0u);

    t1.resume();
    t2.resume();
    ASSERT_EQ(t1.join(), os::WaitResult::Signalled);
    ASSERT_EQ(t2.join(), os::WaitResult::Signalled);
    EXPECT_EQ(p1.seenId.load(), id1);
    EXPECT_EQ(p2.seenId.load(), id2);

    uint32_t other = 0;
    // A thread not made by os::Thread gets its id from the same counter on its first call.
    std::thread plain([&] { other = os::currentThreadId(); });
    plain.join();
    EXPECT_NE(other, 0u);
    EXPECT_EQ(std::set<uint32_t>({mine, id1, id2, other}).size(), 4u);
}

// Asks the platform for the calling thread's real stack size. Answers 0 when the query fails,
// which then fails the caller's lower bound.
size_t currentStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

TEST(ThreadTest, StackSizeIsRaisedToTheMinimumAndRoundedToPages) {
    struct Case {
        size_t requested;
        size_t atLeast;
    };
    // With 4096-byte pages, one byte over 1 MiB (1048577) becomes 1052672, and 3 MiB + 100 becomes
    // 3149824.
    const Case cases[] = {
        {1, os::kMinThreadStackSize},
        {0x4000, os::kMinThreadStackSize},
        {os::kMinThreadStackSize + 1, os::kMinThreadStackSize + os::pageSize()},
        {(size_t(3) << 20) + 100, (size_t(3) << 20) + os::pageSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        std::atomic<size_t> seen{0};
        os::Thread t;
        ASSERT_TRUE(t.create(
            [&]() -> uint32_t {
                seen = currentStackSize();
                return 0;
            },
            c.requested));
        ASSERT_EQ(t.join(), os::WaitResult::Signalled);
        EXPECT_GE(t.stackSize(), c.atLeast);
        EXPECT_EQ(t.stackSize() % os::pageSize(), 0u);
        // Measured inside the thread, so it shows that the size reached the platform and was not
        // merely stored.
        EXPECT_GE(seen.load(), c.atLeast);
    }
}

// Touches `bytes` of stack in one frame; too much for the platform's default stack.
__attribute__((noinline)) uint32_t useStack(size_t bytes) {
    constexpr size_t kChunk = size_t(32) << 20;
    if (bytes > kChunk) return 0;
    // The whole 32 MiB is one frame whatever is asked for; volatile keeps the writes and reads
    // from being removed.
    volatile char buffer[kChunk];
    for (size_t i = 0; i < bytes; i += 4096) buffer[i] = static_cast<char>(i >> 12);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; i += 4096) sum += static_cast<unsigned char>(buffer[i]);
    return sum;
}

TEST(ThreadTest, LargeStackIsHonoured) {
    const size_t bytes = size_t(30) << 20;  // beyond the usual 8 MiB default
    os::Thread t;
    ASSERT_TRUE(t.create([bytes]() -> uint32_t { return useStack(bytes); }, size_t(64) << 20));
    ASSERT_EQ(t.join(), os::WaitResult::Signalled);
    // Repeats the sum without the buffer. 30 MiB in steps of 4096 is 7680 values, 30 runs of 0 to
    // 255 at 32640 each, so 979200.
    uint32_t expected = 0;
    for (size_t i = 0; i < bytes; i += 4096) expected += static_cast<unsigned char>(i >> 12);
    uint32_t code = 0;
    ASSERT_TRUE(t.exitCode(&code));
    EXPECT_EQ(code, expected);
}

TEST(ThreadTest, CallsWithoutAThreadFail) {
    os::Thread t;
    // Must survive the failed exitCode() call, which writes nothing without a thread.
    uint32_t code = 123;
    EXPECT_FALSE(t.valid());
    EXPECT_EQ(t.resume(), -1);
    EXPECT_EQ(t.join(0), os::WaitResult::Failed);
    EXPECT_FALSE(t.exitCode(&code));
    EXPECT_EQ(code, 123u);
    EXPECT_FALSE(t.isRunning());
    EXPECT_FALSE(t.setPriority(os::kThreadPriorityAboveNormal));
    EXPECT_EQ(t.id(), 0u);
    // The cast picks the function-pointer overload; the next line covers the empty std::function.
    // Both are refused before a thread is made.
    EXPECT_FALSE(t.create(os::Thread::EntryFunction(nullptr), nullptr));
    EXPECT_FALSE(t.create(std::function<uint32_t()>()));
}

TEST(ThreadTest, CreateTwiceFailsAndKeepsTheFirstThread) {
    Probe probe;
    probe.gate.open = true;
    probe.result = 3;
    os::Thread t;
    ASSERT_TRUE(t.create(probeEntry, &probe, 0, true));
    uint32_t first = t.id();
    // Not suspended, so if this call did start a thread, the call count at the end could reach 2.
    EXPECT_FALSE(t.create(probeEntry, &probe));
    EXPECT_EQ(t.id(), first);
    EXPECT_TRUE(t.setPriority(os::kThreadPriorityBelowNormal));
    EXPECT_TRUE(t.setIdealProcessor(3));
    t.resume();
    ASSERT_EQ(t.join(), os::WaitResult::Signalled);
    EXPECT_EQ(probe.calls.load(), 1);
}

TEST(ThreadTest, JoiningItselfFailsInsteadOfHanging) {
    os::Thread t;
    std::atomic<int> selfJoin{-1};
    // Suspended because t receives its state only after the platform thread exists; an entry
    // running sooner could find t empty and get Failed for a different reason.
    ASSERT_TRUE(t.create(
        [&]() -> uint32_t {
            selfJoin = static_cast<int>(t.join(os::kInfinite));
            return 0;
        },
        0, true));
    t.resume();
    ASSERT_EQ(t.join(), os::WaitResult::Signalled);
    EXPECT_EQ(selfJoin.load(), static_cast<int>(os::WaitResult::Failed));
}

TEST(ThreadTest, MoveTransfersTheThread) {
    Probe probe;
    probe.gate.open = true;
    probe.result = 9;
    os::Thread a;
    ASSERT_TRUE(a.create(probeEntry, &probe, 0, true));
    uint32_t id = a.id();
    os::Thread b(std::move(a));
    // Moving the shared state pointer leaves the source null, so its destructor has nothing to
    // close.
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.id(), id);
    os::Thread c;
    c = std::move(b);
    // The running side holds the shared state and not the Thread object, so the last owner can
    // still resume and join it.
    EXPECT_EQ(c.resume(), 1);
    ASSERT_EQ(c.join(), os::WaitResult::Signalled);
    uint32_t code = 0;
    ASSERT_TRUE(c.exitCode(&code));
    EXPECT_EQ(code, 9u);
}

TEST(ThreadTest, SetThreadNameNamesTheCallingThreadTruncated) {
    struct Case {
        const char* given;
        const char* kept;
    };
    // The 16-byte limit includes the terminator: the second name has 20 characters and keeps 15.
    const Case cases[] = {
        {"sSound::Load", "sSound::Load"},
        {"uMovie::PlayerThread", "uMovie::PlayerT"},
    };
    for (const Case& c : cases) {
        char name[32] = {};
        std::thread worker([&] {
            os::setThreadName(c.given);
            // Read back on the worker itself, while the thread that carries the name still exists.
            pthread_getname_np(pthread_self(), name, sizeof name);
        });
        worker.join();
        EXPECT_STREQ(name, c.kept);
    }
}

}  // namespace
