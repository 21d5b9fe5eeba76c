// JVS framing: the frame builder and the reply decoder, kept apart from the port so that they
// can be fed from memory.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kJvsSync = 0xE0;
inline constexpr uint8_t kJvsEscape = 0xD0;
// Most data bytes a frame carries.
inline constexpr size_t kJvsMaxFrameData = 253;
// Room for the longest frame: sync, address, then count, data and checksum all escaped.
inline constexpr size_t kJvsFrameCapacity = 2 + 2 * (1 + kJvsMaxFrameData + 1);
// Bytes of a decoded reply: the longest data (status included) and a zeroed tail that callbacks
// reading past a short reply land in.
inline constexpr size_t kJvsReplyData = 255;
inline constexpr size_t kJvsReplyCapacity = 320;

// Appends `byte` to `out`, escaped when it is a sync or escape byte. Answers the bytes written
// (1 or 2).
size_t jvs_escape_byte(uint8_t byte, uint8_t* out);

// Builds a frame for `address` carrying `size` data bytes (at most kJvsMaxFrameData) into
// `out` (kJvsFrameCapacity bytes). Answers the frame length, 0 when the data is too long.
size_t jvs_build_frame(uint8_t address, const uint8_t* data, size_t size, uint8_t* out);

// Byte state machine over a reply stream: frames addressed to the master (address 0) are
// checked and their data (status byte first) kept.
class JvsReplyDecoder {
public:
    enum class Event : uint8_t {
        kNone,            // nothing complete yet
        kReply,           // a frame with status 1, 2 or 4: data() holds it
        kNodeSumError,    // a frame with status 3: the node wants the request again
        kBadStatus,       // a frame with a status outside 1-4
        kDamaged,         // checksum mismatch or a frame too short to carry a status
    };

    void reset();
    Event feed(uint8_t byte);

    // Data of the last frame (status, then reports and their data), zero past its length.
    const uint8_t* data() const { return mData; }
    size_t length() const { return mLength; }

private:
    enum class Stage : uint8_t { kSync, kAddress, kCount, kData };

    Stage mStage = Stage::kSync;
    bool mEscaped = false;
    uint8_t mCount = 0;
    uint8_t mSum = 0;
    size_t mLength = 0;
    uint8_t mData[kJvsReplyCapacity] = {};
};
