// JxThread: base of the engine's worker threads, with a stop flag and a cooperative start and
// join protocol.
//
// The platform thread is created suspended by the constructor and runs threadProc, which calls
// the virtual run(user value) once. A derived class overrides run and polls isStopRequested in
// its loop; join() is the only way to stop a thread: it sets the stop flag and waits until the
// thread has ended. A thread whose stop flag is set before its entry begins (joined before it
// was started, or right after) never calls run.
//
// State: 0 created -> 1 running (start, or join of a thread never started) -> 2 finished (when
// run returns, and again after join). The lock guards the state changes and the stop-flag test
// in join; the running thread reads the stop flag without it (the flag is atomic).
//
// start, join, setPriority and the destructor are called by the owning thread. The destructor
// joins; a derived class whose run uses members of its own joins in its own destructor, since
// those members are gone by the time the base destructor runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/type_record.h"
#include "os/thread/mutex.h"
#include "os/thread/thread.h"

class JxThread : public JxObject {
    JX_DECLARE_CLASS(JxThread)
public:
    static constexpr size_t kNameSize = 64;  // name buffer, terminator included
    static constexpr uint32_t kDefaultStackSize = 4096;

    enum State : uint32_t {
        kStateCreated = 0,
        kStateRunning = 1,
        kStateFinished = 2,
    };

    // Stack size kDefaultStackSize, user value 0, the default name "JxThread".
    JxThread();
    // Creates the platform thread suspended. A null name gives "JxThread"; longer names keep
    // their first 63 characters.
    JxThread(uint32_t stackSize, uint32_t userValue, const char* name);
    ~JxThread() override;
    JxThread(const JxThread&) = delete;
    JxThread& operator=(const JxThread&) = delete;

    // Resumes the thread when it is still in state 0; later calls do nothing.
    void start();
    // Sets the stop flag and waits (1 ms sleeps) until the thread has ended, resuming it first
    // when it was never started; then state 2. A repeated join returns at once when the thread
    // has ended. Called on the thread itself, it only sets the flag (waiting could never end).
    void join();
    bool isStopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
    // The platform's thread priority (os::kThreadPriority*).
    void setPriority(int priority);

    uint32_t getState() const { return mState.load(std::memory_order_acquire); }
    const char* getName() const { return mName; }
    uint32_t getUserValue() const { return mUserValue; }

    // Entry of the platform thread; `argument` is the JxThread. Answers 0.
    static uint32_t threadProc(void* argument);

protected:
    // The thread's work, called once on the thread with the user value; the base does nothing.
    virtual void run(uint32_t userValue);

private:
    // True once threadProc has returned (or the platform thread could not be created).
    bool hasEnded() const;

    os::Mutex mLock;
    os::Thread mHandle;
    uint32_t mUserValue;
    std::atomic<bool> mStopRequested{false};
    char mName[kNameSize];
    std::atomic<uint32_t> mState{kStateCreated};
};
