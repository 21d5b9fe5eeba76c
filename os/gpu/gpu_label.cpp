#include "os/gpu/gpu_label.h"

#include <atomic>
#include <cstring>

namespace gpu {

uint64_t freshLabel() {
    // Process-wide so that a surface allocated where a freed one was never repeats its labels.
    static std::atomic<uint64_t> next{1};
    return LabelHash(0x6C6162656Cull).word(next.fetch_add(1, std::memory_order_relaxed)).value();
}

}  // namespace gpu
