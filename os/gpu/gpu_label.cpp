#include "os/gpu/gpu_label.h"

#include <atomic>
#include <cstring>

namespace gpu {

uint64_t freshLabel() {
    // Process-wide so that a surface allocated where a freed one was never repeats its labels.
    static std::atomic<uint64_t> next{1};
    return LabelHash(0x6C6162656Cull).word(next.fetch_add(1, std::memory_order_relaxed)).value();
}

LabelHash& LabelHash::bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    word(size);
    for (; size >= 16; p += 16, size -= 16) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        h_ = fold(a ^ 0xA0761D6478BD642Full, b ^ h_ ^ 0xE7037ED1A0B428DBull);
    }
    if (size) {
        uint8_t tail[16] = {};
        std::memcpy(tail, p, size);
        uint64_t a, b;
        std::memcpy(&a, tail, 8);
        std::memcpy(&b, tail + 8, 8);
        h_ = fold(a ^ 0xA0761D6478BD642Full, b ^ h_ ^ 0x8EBC6AF09C88C6E3ull);
    }
    return *this;
}

}  // namespace gpu
