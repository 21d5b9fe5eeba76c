// LoadCursor: hands out consecutive runs of one load block. Every take is checked against the
// block size, so a file whose counts promise more than its stated sizes cannot write past the
// block: the take answers null and the reader gives up.
#pragma once
#include <cstdint>

#include "engine/core/stream_reader.h"

struct LoadCursor {
    uint8_t* base = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;

    // base + offset and the offset moved on by n; null (offset unchanged) when fewer than n
    // bytes are left.
    void* take(uint64_t n) {
        if (n > uint64_t(size) - offset) return nullptr;
        void* at = base + offset;
        offset += uint32_t(n);
        return at;
    }
};

// Reads exactly n bytes for the block readers; a short stream is a failure.
inline bool scrollReadExact(JxStreamReader* reader, void* out, uint64_t n) {
    return n <= UINT32_MAX && reader->read(out, uint32_t(n)) == n;
}
