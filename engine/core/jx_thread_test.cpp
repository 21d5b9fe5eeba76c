#include "engine/core/jx_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "os/time/clock.h"

namespace {

// Spins until `done` holds; false after a generous real-time bound (a hang guard, not a
// timing check).
template <class Pred>
bool waitUntil(Pred done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

// What a probe thread's run did; owned by the test so it outlives the thread object.
struct Probe {
    std::atomic<int> runCalls{0};
    std::atomic<uint32_t> userValue{0};
    std::atomic<int> loops{0};
    std::atomic<bool> release{false};
    std::atomic<bool> selfJoined{false};
    std::atomic<bool> abandon{false};
    std::atomic<bool> ended{false};
};

class ProbeThread : public JxThread {
public:
    enum Mode {
        kReturn,          // returns at once
        kWaitForRelease,  // returns once probe.release is set
        kLoopUntilStop,   // loops until the stop flag is set
        kJoinSelf,        // joins itself, then returns once the virtual clock has moved 5 ms
    };

    ProbeThread(Probe& probe, Mode mode, uint32_t userValue = 0)
        : JxThread(0x4000, userValue, "ProbeThread"), mProbe(&probe), mMode(mode) {}

protected:
    void run(uint32_t userValue) override {
        // Only locals after this point: the base destructor may join while run goes on.
        Probe& probe = *mProbe;
        Mode mode = mMode;
        probe.userValue = userValue;
        ++probe.runCalls;
        switch (mode) {
            case kReturn:
                break;
            case kWaitForRelease:
                waitUntil([&] { return probe.release.load(); });
                break;
            case kLoopUntilStop:
                while (!isStopRequested()) {
                    ++probe.loops;
                    std::this_thread::yield();
                }
                break;
            case kJoinSelf: {
                join();
                probe.selfJoined = isStopRequested();
                // Someone else's join polls with 1 ms sleeps, which move the virtual clock.
                uint32_t base = os::milliseconds();
                while (os::milliseconds() - base < 5 && !probe.abandon) std::this_thread::yield();
                break;
            }
        }
        probe.ended = true;
    }

private:
    Probe* mProbe;
    Mode mMode;
};

// Join polls sleep on the installed clock: a virtual one makes them cost no real time and
// lets a test see whether a join polled at all.
class JxThreadTest : public ::testing::Test {
protected:
    void SetUp() override { os::setClock(&mClock); }
    void TearDown() override { os::setClock(nullptr); }

    os::VirtualClock mClock;
};

TEST_F(JxThreadTest, JoinOfNeverStartedThreadDoesNotRun) {
    Probe probe;
    ProbeThread t(probe, ProbeThread::kReturn);
    EXPECT_EQ(t.getState(), JxThread::kStateCreated);
    EXPECT_FALSE(t.isStopRequested());
    t.join();  // returns only once the resumed thread has ended
    EXPECT_TRUE(t.isStopRequested());
    EXPECT_EQ(t.getState(), JxThread::kStateFinished);
    EXPECT_EQ(probe.runCalls, 0);

    t.start();  // too late: nothing happens
    EXPECT_EQ(t.getState(), JxThread::kStateFinished);
    EXPECT_EQ(probe.runCalls, 0);
}

TEST_F(JxThreadTest, DestroyingNeverStartedThreadDoesNotRun) {
    Probe probe;
    { ProbeThread t(probe, ProbeThread::kReturn); }
    EXPECT_EQ(probe.runCalls, 0);
}

TEST_F(JxThreadTest, SecondJoinReturnsAtOnce) {
    for (bool started : {false, true}) {
        Probe probe;
        ProbeThread t(probe, ProbeThread::kReturn);
        if (started) {
            t.start();
            ASSERT_TRUE(waitUntil([&] { return probe.runCalls.load() == 1; }));
        }
        uint64_t before = mClock.now100ns();
        t.join();
        uint64_t afterFirst = mClock.now100ns();
        EXPECT_GE(afterFirst - before, 10'000u) << "the first join polls at least once";
        t.join();
        EXPECT_EQ(mClock.now100ns(), afterFirst) << "the second join must not poll";
        EXPECT_EQ(t.getState(), JxThread::kStateFinished);
        EXPECT_EQ(probe.runCalls, started ? 1 : 0);
        EXPECT_TRUE(probe.ended || !started);
    }
}

TEST_F(JxThreadTest, StartTwiceRunsOnce) {
    Probe probe;
    ProbeThread t(probe, ProbeThread::kWaitForRelease, 0xdeadbeef);
    t.start();
    EXPECT_EQ(t.getState(), JxThread::kStateRunning);
    t.start();
    ASSERT_TRUE(waitUntil([&] { return probe.runCalls.load() == 1; }));
    EXPECT_EQ(probe.userValue, 0xdeadbeefu);
    EXPECT_EQ(t.getState(), JxThread::kStateRunning);
    EXPECT_FALSE(t.isStopRequested());

    probe.release = true;
    ASSERT_TRUE(waitUntil([&] { return t.getState() == JxThread::kStateFinished; }));
    t.start();  // a finished thread stays finished
    EXPECT_EQ(t.getState(), JxThread::kStateFinished);
    t.join();
    EXPECT_EQ(probe.runCalls, 1);
    EXPECT_EQ(t.getState(), JxThread::kStateFinished);
}

TEST_F(JxThreadTest, JoinStopsLoopingRun) {
    Probe probe;
    ProbeThread t(probe, ProbeThread::kLoopUntilStop, 7);
    t.setPriority(os::kThreadPriorityAboveNormal);
    t.start();
    ASSERT_TRUE(waitUntil([&] { return probe.loops.load() > 0; }));
    EXPECT_FALSE(probe.ended);
    t.join();
    EXPECT_TRUE(probe.ended);
    EXPECT_EQ(probe.userValue, 7u);
    EXPECT_EQ(t.getState(), JxThread::kStateFinished);
}

TEST_F(JxThreadTest, DestructorJoinsRunningThread) {
    Probe probe;
    {
        ProbeThread t(probe, ProbeThread::kLoopUntilStop);
        t.start();
        ASSERT_TRUE(waitUntil([&] { return probe.loops.load() > 0; }));
    }
    EXPECT_TRUE(probe.ended);
}

// run joins its own thread: that join only sets the flag, and the owner's later join still
// waits for the thread to end before returning.
TEST_F(JxThreadTest, JoinAfterSelfJoinWaitsForEnd) {
    Probe probe;
    ProbeThread t(probe, ProbeThread::kJoinSelf);
    t.start();
    ASSERT_TRUE(waitUntil([&] { return probe.selfJoined.load(); }));
    t.join();
    EXPECT_TRUE(probe.ended) << "join returned while the thread was still running";
    probe.abandon = true;  // lets a faulty run finish so the destructor can join it
}

TEST(JxThreadName, CopiedWithDefaultAndLimit) {
    struct Case {
        const char* given;
        std::string expected;
    };
    const std::string name63(63, 'b');
    const std::string name64(64, 'a');
    const std::string name100(100, 'c');
    const Case cases[] = {
        {nullptr, "JxThread"},
        {"", ""},
        {"sSound::UpdateThread", "sSound::UpdateThread"},
        {name63.c_str(), name63},
        {name64.c_str(), std::string(63, 'a')},
        {name100.c_str(), std::string(63, 'c')},
    };
    for (const Case& c : cases) {
        JxThread t(0x8000, 3, c.given);
        EXPECT_EQ(t.getName(), c.expected);
        EXPECT_EQ(t.getUserValue(), 3u);
    }
}

TEST(JxThreadClass, CreatedThroughTypeRecord) {
    EXPECT_EQ(findDTIByName("JxThread", getRootDTI()), &JxThread::DTI);
    EXPECT_EQ(JxThread::DTI.getParent(), &JxObject::DTI);
    EXPECT_FALSE(JxThread::DTI.isAbstract());

    std::unique_ptr<JxObject> object(JxThread::DTI.newInstance());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), &JxThread::DTI);
    auto* thread = static_cast<JxThread*>(object.get());
    EXPECT_STREQ(thread->getName(), "JxThread");
    EXPECT_EQ(thread->getUserValue(), 0u);
    EXPECT_EQ(thread->getState(), JxThread::kStateCreated);
    thread->start();
    thread->join();  // the base run does nothing
    EXPECT_EQ(thread->getState(), JxThread::kStateFinished);
}

}  // namespace
