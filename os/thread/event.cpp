#include "os/thread/event.h"

#include <array>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace os {

namespace {

// One lock for every event, so a wait for all sees and consumes several events atomically.
// Never destroyed: events with static storage may outlive any other static.
std::mutex& eventLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

struct Waiter {
    std::condition_variable wake;
};

}  // namespace

// Links one waiting thread into one event's list.
struct Event::WaitNode {
    Waiter* waiter = nullptr;
    WaitNode* prev = nullptr;
    WaitNode* next = nullptr;
};

Event::Event(EventReset mode, bool initiallySet) : mMode(mode), mSignalled(initiallySet) {}

Event::~Event() {
    assert(mWaiters == nullptr && "event destroyed while a thread waits on it");
}

void Event::set() {
    std::lock_guard<std::mutex> lock(eventLock());
    mSignalled = true;
    // Every waiter re-checks under the lock; an auto-reset event is consumed by the first that
    // can use it, and a waiter for all that cannot leaves it for the others.
    for (WaitNode* n = mWaiters; n; n = n->next) n->waiter->wake.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(eventLock());
    mSignalled = false;
}

WaitResult Event::wait(uint32_t timeoutMs) {
    Event* self = this;
    uint32_t r = waitForEvents(&self, 1, false, timeoutMs);
    if (r == 0) return WaitResult::Signalled;
    return r == kWaitTimeout ? WaitResult::Timeout : WaitResult::Failed;
}

uint32_t waitForEvents(Event* const* events, uint32_t count, bool waitAll, uint32_t timeoutMs) {
    if (!events || count == 0 || count > kMaxWaitEvents) return kWaitFailed;
    for (uint32_t i = 0; i < count; ++i) {
        if (!events[i]) return kWaitFailed;
        if (waitAll) {
            for (uint32_t j = 0; j < i; ++j) {
                if (events[j] == events[i]) return kWaitFailed;
            }
        }
    }

    // Called with the lock held: answers the result and consumes, or kWaitTimeout when the
    // condition does not hold yet.
    auto tryTake = [&]() -> uint32_t {
        if (waitAll) {
            for (uint32_t i = 0; i < count; ++i) {
                if (!events[i]->mSignalled) return kWaitTimeout;
            }
            for (uint32_t i = 0; i < count; ++i) {
                if (!events[i]->isManualReset()) events[i]->mSignalled = false;
            }
            return 0;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (events[i]->mSignalled) {
                if (!events[i]->isManualReset()) events[i]->mSignalled = false;
                return i;
            }
        }
        return kWaitTimeout;
    };

    std::unique_lock<std::mutex> lock(eventLock());
    uint32_t result = tryTake();
    if (result != kWaitTimeout || timeoutMs == 0) return result;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Waiter waiter;
    std::array<Event::WaitNode, kMaxWaitEvents> nodes;
    for (uint32_t i = 0; i < count; ++i) {
        Event::WaitNode& n = nodes[i];
        n.waiter = &waiter;
        n.prev = nullptr;
        n.next = events[i]->mWaiters;
        if (n.next) n.next->prev = &n;
        events[i]->mWaiters = &n;
    }

    for (;;) {
        if (timeoutMs == kInfinite) {
            waiter.wake.wait(lock);
        } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
            result = tryTake();  // a set that raced with the time-out still counts
            break;
        }
        result = tryTake();
        if (result != kWaitTimeout) break;
    }

    for (uint32_t i = 0; i < count; ++i) {
        Event::WaitNode& n = nodes[i];
        if (n.prev) {
            n.prev->next = n.next;
        } else {
            events[i]->mWaiters = n.next;
        }
        if (n.next) n.next->prev = n.prev;
    }
    return result;
}

}  // namespace os
