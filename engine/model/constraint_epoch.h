// A count that moves on whenever any joint's constraint list may have changed: a joint's head
// set, a constraint unit linked into or out of a joint's list. Readers that derive facts from
// the lists (which units own a model's constraints) keep them until the count moves.
#pragma once

#include <atomic>
#include <cstdint>

namespace jx_constraint_epoch {

inline std::atomic<uint64_t>& counter() {
    static std::atomic<uint64_t> value{1};
    return value;
}
inline uint64_t current() { return counter().load(std::memory_order_acquire); }
inline void bump() { counter().fetch_add(1, std::memory_order_acq_rel); }

}  // namespace jx_constraint_epoch
