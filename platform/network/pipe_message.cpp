/*
 * Decodes and builds messages, and rejoins those that arrive cut into packets. PipeAssembler::feed
 * is a state machine on two counters: mSkip nonzero means an oversized message is being discarded,
 * mTotal nonzero means one is being collected, and both zero mean the next packet starts a
 * message. A message reported as kMessage stays in mMessage until the next feed or reset, and its
 * header still has to pass pipeDecodeHeader.
 */
#include "platform/network/pipe_message.h"

#include <algorithm>
#include <cstring>

bool pipeDecodeHeader(const uint8_t* message, size_t size, PipeHeader* out) {
    if (message == nullptr || size < kPipeHeaderSize) return false;
    const uint32_t type = pipeReadU32(message);
    const uint32_t length = pipeReadU32(message + 4);
    if (uint64_t(length) != uint64_t(size - kPipeHeaderSize)) return false;
    out->type = type;
    out->length = length;
    return true;
}

std::vector<uint8_t> pipeBuildMessage(uint32_t type, const void* payload, size_t length) {
    std::vector<uint8_t> m(kPipeHeaderSize + length);
    pipeWriteU32(m.data(), type);
    pipeWriteU32(m.data() + 4, static_cast<uint32_t>(length));
    if (length > 0 && payload != nullptr) memcpy(m.data() + kPipeHeaderSize, payload, length);
    return m;
}

void PipeAssembler::reset() {
    mMessage.clear();
    mTotal = 0;
    mSkip = 0;
}

PipeAssembler::Result PipeAssembler::feed(const uint8_t* packet, size_t size) {
    const bool lastPiece = size < kPipePieceSize;
    if (mSkip != 0) {
        // The minimum keeps the unsigned counter from wrapping when the packet holds more than is
        // left to skip.
        mSkip -= std::min<uint64_t>(mSkip, size);
        if (mSkip == 0 || lastPiece) {
            mSkip = 0;
            return Result::kDropped;
        }
        return Result::kNone;
    }
    if (mTotal != 0) {
        if (mMessage.size() + size > mTotal) {
            reset();
            return Result::kDropped;
        }
        mMessage.insert(mMessage.end(), packet, packet + size);
        if (mMessage.size() == mTotal) {
            mTotal = 0;
            return Result::kMessage;
        }
        if (lastPiece) {
            reset();
            return Result::kDropped;
        }
        return Result::kNone;
    }
    mMessage.assign(packet, packet + size);
    if (lastPiece || size < kPipeHeaderSize) return Result::kMessage;
    // The sum is made in 64 bits, so a length near 2^32 cannot wrap to a small total. A full piece
    // announcing 4088 gives 4096 and is whole already; 4992 gives 5000, so 904 more bytes are
    // awaited.
    const uint64_t total = uint64_t(pipeReadU32(packet + 4)) + kPipeHeaderSize;
    if (total <= size) return Result::kMessage;
    if (total > mLimit) {
        mMessage.clear();
        mSkip = total - size;
        return Result::kNone;
    }
    mTotal = total;
    mMessage.reserve(static_cast<size_t>(total));
    return Result::kNone;
}
