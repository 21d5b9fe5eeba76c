// Messages of the network service pipe: an 8-byte little-endian header (type, payload length L)
// followed by L payload bytes. The transport carries packets of at most kPipePieceSize bytes; a
// longer message travels as full pieces followed by its rest, and the reader joins them by the
// length in the first piece's header (PipeAssembler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kPipeHeaderSize = 8;
inline constexpr size_t kPipePieceSize = 4096;
// Default bound on one message; longer ones are skipped unread.
inline constexpr size_t kPipeMessageLimit = size_t(1) << 20;

struct PipeHeader {
    uint32_t type;
    uint32_t length;
};

inline uint32_t pipeReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void pipeWriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The header of a whole message; false when the message is shorter than the header or its
// length field differs from the bytes after the header.
bool pipeDecodeHeader(const uint8_t* message, size_t size, PipeHeader* out);
// A message of `type` with the payload copied after its header.
std::vector<uint8_t> pipeBuildMessage(uint32_t type, const void* payload, size_t length);

// Joins packets into messages. A packet shorter than a piece ends a message; a full piece whose
// header announces more starts a long message that the following packets complete. A message
// whose header announces more than the limit is skipped to its end without being stored; one
// that ends before its announced length, or whose packets exceed it, is dropped.
class PipeAssembler {
public:
    enum class Result : uint8_t {
        kNone,     // more packets needed
        kMessage,  // message() holds a whole message (header not yet checked)
        kDropped,  // a message was discarded
    };

    explicit PipeAssembler(size_t limit = kPipeMessageLimit) : mLimit(limit) {}

    Result feed(const uint8_t* packet, size_t size);
    // True while a long message is incomplete (or being skipped).
    bool isCollecting() const { return mTotal != 0 || mSkip != 0; }
    // True while an oversized message is being skipped.
    bool isSkipping() const { return mSkip != 0; }
    // Drops an incomplete message.
    void reset();
    const std::vector<uint8_t>& message() const { return mMessage; }

private:
    size_t mLimit;
    std::vector<uint8_t> mMessage;
    uint64_t mTotal = 0;  // announced size of the message being collected
    uint64_t mSkip = 0;   // bytes still to skip of an oversized message
};
