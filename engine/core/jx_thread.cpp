#include "engine/core/jx_thread.h"

#include <cstring>

#include "os/time/clock.h"

JX_DEFINE_CLASS(JxThread, JxObject, 0);

namespace {
constexpr const char* kDefaultName = "JxThread";
}

JxThread::JxThread() : JxThread(kDefaultStackSize, 0, nullptr) {}

JxThread::JxThread(uint32_t stackSize, uint32_t userValue, const char* name)
    : mUserValue(userValue) {
    const char* source = name ? name : kDefaultName;
    size_t length = 0;
    while (length < kNameSize - 1 && source[length] != '\0') ++length;
    std::memcpy(mName, source, length);
    mName[length] = '\0';
    // Suspended: threadProc cannot see the object before construction has finished.
    mHandle.create(&JxThread::threadProc, this, stackSize, true);
}

JxThread::~JxThread() {
    join();
    // mHandle reclaims the ended thread, then the lock goes.
}

void JxThread::start() {
    os::ScopedLock lock(mLock);
    if (mState.load(std::memory_order_relaxed) != kStateCreated) return;
    mState.store(kStateRunning, std::memory_order_release);
    mHandle.resume();
}

void JxThread::join() {
    bool first;
    {
        os::ScopedLock lock(mLock);
        first = !mStopRequested.load(std::memory_order_relaxed);
        if (first) {
            mStopRequested.store(true, std::memory_order_release);
            if (mState.load(std::memory_order_relaxed) == kStateCreated) {
                // threadProc sees the flag and ends without calling run.
                mState.store(kStateRunning, std::memory_order_release);
                mHandle.resume();
            }
        }
    }
    if (mHandle.valid() && mHandle.id() == os::currentThreadId()) return;
    // A repeated join returns at once when the thread has ended; one that follows a join
    // which did not wait (from the thread itself, or still waiting elsewhere) waits as well.
    if (!first && hasEnded()) return;

    do {
        os::sleepMs(1);
    } while (!hasEnded());
    mState.store(kStateFinished, std::memory_order_release);
}

bool JxThread::hasEnded() const {
    // A thread that could not be created reports no exit code and counts as ended.
    uint32_t exitCode = os::kStillActive;
    return !mHandle.exitCode(&exitCode) || exitCode != os::kStillActive;
}

void JxThread::setPriority(int priority) {
    mHandle.setPriority(priority);
}

void JxThread::run(uint32_t) {}

uint32_t JxThread::threadProc(void* argument) {
    auto* self = static_cast<JxThread*>(argument);
    if (self->isStopRequested()) return 0;
    {
        os::ScopedLock lock(self->mLock);
        self->mState.store(kStateRunning, std::memory_order_release);
    }
    self->run(self->mUserValue);
    {
        os::ScopedLock lock(self->mLock);
        self->mState.store(kStateFinished, std::memory_order_release);
    }
    return 0;
}
