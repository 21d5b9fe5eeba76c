#include "os/thread/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

#include "os/memory/pages.h"
#include "os/window/sdl_events_lock.h"

namespace os {

namespace {

thread_local uint32_t tlsThreadId = 0;

uint32_t newThreadId() {
    static std::atomic<uint32_t> last{0};
    uint32_t id;
    do {
        id = last.fetch_add(1) + 1;
    } while (id == 0);
    return id;
}

// Stack size to ask of the platform for a requested size; 0 keeps the default, and
// SIZE_MAX reports a size that cannot be rounded.
size_t platformStackSize(size_t requested) {
    if (requested == 0) return 0;
    long platformMin = sysconf(_SC_THREAD_STACK_MIN);
    size_t minimum = std::max(kMinThreadStackSize, platformMin > 0 ? size_t(platformMin) : 16384);
    size_t size = std::max(requested, minimum);
    size_t page = pageSize();
    if (size > std::numeric_limits<size_t>::max() - (page - 1)) {
        return std::numeric_limits<size_t>::max();
    }
    return (size + page - 1) / page * page;
}

}  // namespace

uint32_t currentThreadId() {
    if (tlsThreadId == 0) tlsThreadId = newThreadId();
    return tlsThreadId;
}

void setThreadName(const char* name) {
    if (!name) return;
    char shortName[16];
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

// Shared by the Thread object and the running thread, so either may go first.
struct Thread::State {
    std::mutex lock;
    std::condition_variable changed;
    bool resumed = false;    // the entry may start (or, with cancelled, the thread may end)
    bool cancelled = false;  // end without calling the entry
    bool finished = false;   // the entry has returned and exitCode holds its result
    uint32_t exitCode = kStillActive;
    std::function<uint32_t()> entry;  // moved out by the thread when it starts
    uint32_t id = 0;
    size_t stackSize = 0;
    pthread_t handle{};
    bool reclaimed = false;  // joined or detached; set by the owning side only once
};

void* Thread::threadMain(void* argument) {
    auto* handoff = static_cast<std::shared_ptr<State>*>(argument);
    std::shared_ptr<State> state = std::move(*handoff);
    delete handoff;
    tlsThreadId = state->id;

    std::function<uint32_t()> entry;
    {
        std::unique_lock<std::mutex> lock(state->lock);
        state->changed.wait(lock, [&] { return state->resumed; });
        if (!state->cancelled) entry = std::move(state->entry);
        state->entry = nullptr;
    }
    uint32_t code = 0;
    if (entry) code = entry();
    entry = nullptr;  // captured objects go before the thread counts as finished
    releaseSdlThreadState();

    {
        std::lock_guard<std::mutex> lock(state->lock);
        state->exitCode = code;
        state->finished = true;
    }
    state->changed.notify_all();
    return nullptr;
}

Thread::~Thread() {
    close();
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        close();
        mState = std::move(other.mState);
    }
    return *this;
}

bool Thread::create(EntryFunction entry, void* argument, size_t stackSize, bool suspended) {
    if (!entry) return false;
    return start([entry, argument] { return entry(argument); }, stackSize, suspended);
}

bool Thread::create(std::function<uint32_t()> entry, size_t stackSize, bool suspended) {
    if (!entry) return false;
    return start(std::move(entry), stackSize, suspended);
}

bool Thread::start(std::function<uint32_t()> entry, size_t stackSize, bool suspended) {
    if (mState) return false;
    size_t size = platformStackSize(stackSize);
    if (size == std::numeric_limits<size_t>::max()) return false;

    auto state = std::make_shared<State>();
    state->entry = std::move(entry);
    state->resumed = !suspended;
    state->id = newThreadId();
    state->stackSize = size;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool ok = size == 0 || pthread_attr_setstacksize(&attr, size) == 0;
    if (ok) {
        auto* handoff = new std::shared_ptr<State>(state);
        ok = pthread_create(&state->handle, &attr, threadMain, handoff) == 0;
        if (!ok) delete handoff;
    }
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    mState = std::move(state);
    return true;
}

void Thread::close() {
    if (!mState) return;
    State& s = *mState;
    bool reclaim;
    bool finishing;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.resumed) {
            s.cancelled = true;
            s.resumed = true;
        }
        reclaim = !s.reclaimed;
        s.reclaimed = true;
        finishing = s.finished || s.cancelled;
    }
    s.changed.notify_all();
    if (reclaim) {
        // A thread that has ended (or ends without running its entry) is joined; a running one
        // is left to finish on its own, as is a thread that drops its own Thread object.
        if (finishing && s.id != currentThreadId()) {
            pthread_join(s.handle, nullptr);
        } else {
            pthread_detach(s.handle);
        }
    }
    mState.reset();
}

int Thread::resume() {
    if (!mState) return -1;
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        if (mState->resumed) return 0;
        mState->resumed = true;
    }
    mState->changed.notify_all();
    return 1;
}

WaitResult Thread::join(uint32_t timeoutMs) {
    if (!mState || mState->id == currentThreadId()) return WaitResult::Failed;
    State& s = *mState;
    bool reclaim;
    {
        std::unique_lock<std::mutex> lock(s.lock);
        auto done = [&] { return s.finished; };
        if (timeoutMs == kInfinite) {
            s.changed.wait(lock, done);
        } else if (!s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
            return WaitResult::Timeout;
        }
        reclaim = !s.reclaimed;
        s.reclaimed = true;
    }
    if (reclaim) pthread_join(s.handle, nullptr);  // the thread is past its last use of the lock
    return WaitResult::Signalled;
}

bool Thread::exitCode(uint32_t* out) const {
    if (!mState || !out) return false;
    std::lock_guard<std::mutex> lock(mState->lock);
    *out = mState->finished ? mState->exitCode : kStillActive;
    return true;
}

bool Thread::isRunning() const {
    if (!mState) return false;
    std::lock_guard<std::mutex> lock(mState->lock);
    return !mState->finished;
}

bool Thread::setPriority(int) {
    return mState != nullptr;
}

bool Thread::setIdealProcessor(uint32_t) {
    return mState != nullptr;
}

uint32_t Thread::id() const {
    return mState ? mState->id : 0;
}

size_t Thread::stackSize() const {
    return mState ? mState->stackSize : 0;
}

}  // namespace os
