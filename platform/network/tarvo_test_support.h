// Test support for the network client: an event recorder behind the API's plain callback, a
// settable clock, and bounded polling.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/network/tarvo_api.h"

namespace tarvo_test {

constexpr uint32_t kLong = 20000;  // generous real-time bound for anything that must happen

template <class F>
bool eventually(F done, uint32_t timeoutMs = kLong) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records every event; an inspector, when set, runs inside the callback (where the event's data
// can be read) and its summary is kept with the event.
class Recorder {
public:
    struct Seen {
        int ready;
        int event;
        std::string summary;
        std::thread::id thread;  // the thread the callback ran on
    };

    static int callback(int32_t ready, int32_t event, void*) {
        if (sCurrent) sCurrent->record(ready, event);
        return 0;
    }

    Recorder() { sCurrent = this; }
    ~Recorder() { sCurrent = nullptr; }

    void setInspector(std::function<std::string(int)> inspector) {
        std::lock_guard<std::mutex> l(mLock);
        mInspector = std::move(inspector);
    }
    size_t count(int event) {
        std::lock_guard<std::mutex> l(mLock);
        size_t n = 0;
        for (const Seen& s : mSeen) n += s.event == event;
        return n;
    }
    size_t total() {
        std::lock_guard<std::mutex> l(mLock);
        return mSeen.size();
    }
    // Waits until `event` was seen at least `n` times; answers its last sighting.
    bool waitCount(int event, size_t n, Seen* last = nullptr, uint32_t timeoutMs = kLong) {
        std::unique_lock<std::mutex> l(mLock);
        const bool ok = mChanged.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
            size_t c = 0;
            for (const Seen& s : mSeen)
                if (s.event == event && ++c >= n) {
                    if (last) *last = s;
                }
            return c >= n;
        });
        return ok;
    }
    std::vector<Seen> all() {
        std::lock_guard<std::mutex> l(mLock);
        return mSeen;
    }

private:
    void record(int ready, int event) {
        std::lock_guard<std::mutex> l(mLock);
        mSeen.push_back({ready, event, mInspector ? mInspector(event) : std::string(),
                         std::this_thread::get_id()});
        mChanged.notify_all();
    }

    static inline Recorder* sCurrent = nullptr;
    std::mutex mLock;
    std::condition_variable mChanged;
    std::function<std::string(int)> mInspector;
    std::vector<Seen> mSeen;
};

}  // namespace tarvo_test
