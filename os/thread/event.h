// os::Event: a manual-reset or auto-reset signal, and waits on one or several of them.
//
// A manual-reset event stays set until reset() and releases every waiter. An auto-reset event
// releases one waiter per set(): the successful wait resets it. waitForEvents waits for any or
// for all of several events; a wait for all takes effect only when every event is set at the
// same moment, and only then consumes the auto-reset ones, so a wait that fails or times out
// leaves every event as it was.
//
// All events share one process-wide lock: a waiter registers itself on each event it waits
// for and is woken by set(). Any thread may set, reset or wait. An event must not be destroyed
// while a thread waits on it.
#pragma once

#include <cstdint>

#include "os/thread/wait.h"

namespace os {

enum class EventReset : uint8_t {
    Manual,  // stays set until reset()
    Auto,    // a successful wait resets it
};

// Most events one waitForEvents call accepts.
inline constexpr uint32_t kMaxWaitEvents = 64;

class Event {
public:
    explicit Event(EventReset mode, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Sets the event and wakes the threads that wait on it.
    void set();
    // Clears the event.
    void reset();
    // Waits until the event is set (consuming it when auto-reset) or the time-out passes.
    WaitResult wait(uint32_t timeoutMs = kInfinite);

    bool isManualReset() const { return mMode == EventReset::Manual; }

private:
    friend uint32_t waitForEvents(Event* const* events, uint32_t count, bool waitAll,
                                  uint32_t timeoutMs);
    struct WaitNode;

    const EventReset mMode;
    bool mSignalled;               // guarded by the shared lock
    WaitNode* mWaiters = nullptr;  // threads blocked on this event, guarded by the shared lock
};

// Waits on `count` events (1..kMaxWaitEvents).
// waitAll false: answers the lowest index among the set events, consuming only that one when
// it is auto-reset. waitAll true: answers 0 once all are set together, consuming the auto-reset
// ones. kWaitTimeout when the time-out passes first; kWaitFailed for a null list or entry, a
// count of 0 or above the limit, or an event named twice in a wait for all.
uint32_t waitForEvents(Event* const* events, uint32_t count, bool waitAll, uint32_t timeoutMs);

}  // namespace os
