// A growable in-memory stream for tests: the bytes are public, seekability and asynchrony are
// switches, and reads, asynchronous reads and failed writes can be counted or forced.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/jx_stream.h"

// A growable in-memory file; seekability and asynchrony are switches.
class VectorStream : public JxStream {
public:
    explicit VectorStream(std::vector<uint8_t> bytes = {}, bool seekable = true, bool async = false)
        : bytes(std::move(bytes)), mSeekable(seekable), mAsync(async) {}
    bool isReadable() override { return true; }
    bool isWritable() override { return true; }
    bool isSeekable() override { return mSeekable; }
    bool isAsync() override { return mAsync; }
    uint32_t tell() override { return mPos; }
    uint32_t getSize() override { return static_cast<uint32_t>(bytes.size()); }
    uint32_t read(void* out, uint32_t n) override {
        ++reads;
        const uint32_t k = std::min<uint32_t>(n, getSize() - std::min(mPos, getSize()));
        if (k) std::memcpy(out, bytes.data() + mPos, k);  // an empty vector has no data pointer
        mPos += k;
        return k;
    }
    uint32_t readAsync(void* out, uint32_t n) override {
        ++asyncReads;
        pending = true;
        return read(out, n);
    }
    void wait() override { pending = false; }
    uint32_t write(const void* in, uint32_t n) override {
        if (failWrites) return 0;
        if (mPos + n > bytes.size()) bytes.resize(mPos + n);
        std::memcpy(bytes.data() + mPos, in, n);
        mPos += n;
        return n;
    }
    uint32_t seek(int32_t offset, uint32_t origin) override {
        if (!mSeekable || origin != kSeekBegin) return 0;
        mPos = std::min<uint32_t>(static_cast<uint32_t>(offset), getSize());
        return mPos;
    }

    std::vector<uint8_t> bytes;
    uint32_t reads = 0;
    uint32_t asyncReads = 0;
    bool pending = false;
    bool failWrites = false;

private:
    uint32_t mPos = 0;
    bool mSeekable;
    bool mAsync;
};

// What a saver wrote into a fixed block of `room` bytes, which refuses every write that does
// not fit, as a full disk does; `saved` is what the saver answered.
struct FixedBlockSave {
    bool saved = false;
    std::vector<uint8_t> bytes;  // the block's room bytes
};
template <class Save>
FixedBlockSave saveIntoFixedBlock(uint32_t room, Save save) {
    std::vector<uint8_t> block(size_t(room) + 1);  // never empty: the stream needs a buffer
    JxMemoryStream stream(block.data(), room, JxMemoryStream::kModeWrite);
    FixedBlockSave out;
    out.saved = save(static_cast<JxStream*>(&stream));
    out.bytes.assign(block.begin(), block.begin() + room);
    return out;
}
