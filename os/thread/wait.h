// Results and time-outs shared by the waits on threads, events and semaphores.
// Time-outs are milliseconds of real monotonic time (never of an injected clock); 0 polls,
// kInfinite waits for ever.
#pragma once

#include <cstdint>

namespace os {

// Time-out that never expires.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Outcome of a wait on one object. The values are those the engine compares against.
enum class WaitResult : uint32_t {
    Signalled = 0,
    Timeout = 258,
    Failed = 0xFFFFFFFFu,
};

// waitForEvents answers an index 0..count-1, or one of these.
inline constexpr uint32_t kWaitTimeout = static_cast<uint32_t>(WaitResult::Timeout);
inline constexpr uint32_t kWaitFailed = static_cast<uint32_t>(WaitResult::Failed);

}  // namespace os
