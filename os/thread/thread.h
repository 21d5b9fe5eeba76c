// os::Thread: a platform thread with the creation model the engine expects: an entry function
// answering a 32-bit exit code, a requested stack size, optional creation in the suspended
// state, resume, waits with a time-out and an exit code that reads kStillActive until the
// entry returns.
//
// A Thread object is owned by the thread that created it; its members are not meant to be
// called concurrently on the same object, except exitCode(), isRunning() and join(), which any
// thread may call. The entry runs on the new thread.
//
// Lifetime: destroying a Thread that was created suspended and never resumed ends that thread
// without calling its entry. Destroying a Thread whose entry has run to the end reclaims it.
// Destroying one whose entry is still running lets it run on, detached (the engine joins its
// threads before destroying them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "os/thread/wait.h"

namespace os {

// Exit code reported while a thread has not finished.
inline constexpr uint32_t kStillActive = 259;

// Relative priorities. Accepted by setPriority and otherwise ignored.
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityAboveNormal = 1;
inline constexpr int kThreadPriorityHighest = 2;

// Smallest stack a thread gets: a requested size is treated like a commit size, with this much
// address space reserved at least (untouched stack pages cost no memory).
inline constexpr size_t kMinThreadStackSize = size_t(1) << 20;

// Identifier of the calling thread: non-zero, stable for the thread's life, not reused by
// another thread of the process.
uint32_t currentThreadId();

// Names the calling thread for debuggers and process listings (at most 15 characters kept).
void setThreadName(const char* name);

class Thread {
public:
    using EntryFunction = uint32_t (*)(void* argument);

    Thread() = default;
    ~Thread();
    Thread(Thread&& other) noexcept = default;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a thread running entry(argument), or entry() for the second form. `stackSize` 0
    // takes the platform default; other sizes are raised to kMinThreadStackSize and the
    // platform minimum and rounded up to whole pages. With `suspended` the entry does not run
    // until resume(). False when this object already holds a thread or the platform refuses.
    bool create(EntryFunction entry, void* argument, size_t stackSize = 0, bool suspended = false);
    bool create(std::function<uint32_t()> entry, size_t stackSize = 0, bool suspended = false);

    // Lets a suspended thread run. Answers the suspend count before the call (1 for a thread
    // created suspended and not yet resumed, else 0), or -1 when there is no thread.
    int resume();

    // Waits until the entry has returned. Failed when there is no thread or when called from
    // the thread itself. A suspended thread never finishes: resume it first.
    WaitResult join(uint32_t timeoutMs = kInfinite);

    // Writes kStillActive while the entry has not returned, else the entry's result. False
    // (nothing written) when there is no thread. An entry that itself answers kStillActive
    // cannot be told from a running one.
    bool exitCode(uint32_t* out) const;

    // True from create() until the entry returns, including while suspended.
    bool isRunning() const;

    // Accepted and ignored (threads keep the default scheduling). False when there is no thread.
    bool setPriority(int priority);
    // Accepted and ignored. False when there is no thread.
    bool setIdealProcessor(uint32_t processor);

    // The thread's identifier (as currentThreadId() answers on it), 0 when there is no thread.
    uint32_t id() const;
    // Stack size the thread was given, 0 for the platform default or when there is no thread.
    size_t stackSize() const;

    bool valid() const { return mState != nullptr; }

private:
    struct State;

    static void* threadMain(void* state);
    bool start(std::function<uint32_t()> entry, size_t stackSize, bool suspended);
    void close();

    std::shared_ptr<State> mState;
};

}  // namespace os
