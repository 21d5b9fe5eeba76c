// Shared pieces of the sound resources' loaders and savers.
#pragma once

#include <cstdint>

#include "engine/core/jx_stream.h"

namespace soundio {

// Forwards writes to another stream and remembers whether any came back short, so a saver can
// report a write failure that its buffered writer would otherwise lose.
class CheckedStream : public JxStream {
public:
    explicit CheckedStream(JxStream* target) : mpTarget(target) {}
    bool isWritable() override { return mpTarget && mpTarget->isWritable(); }
    bool isSeekable() override { return mpTarget && mpTarget->isSeekable(); }
    uint32_t tell() override { return mpTarget ? mpTarget->tell() : 0; }
    uint32_t getSize() override { return mpTarget ? mpTarget->getSize() : 0; }
    uint32_t seek(int32_t offset, uint32_t origin) override {
        return mpTarget ? mpTarget->seek(offset, origin) : 0;
    }
    uint32_t write(const void* buffer, uint32_t n) override {
        const uint32_t done = mpTarget ? mpTarget->write(buffer, n) : 0;
        if (done != n) mFailed = true;
        return done;
    }
    void flush() override {
        if (mpTarget) mpTarget->flush();
    }
    bool hasFailed() const { return mFailed; }

private:
    JxStream* mpTarget;
    bool mFailed = false;
};

inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace soundio
