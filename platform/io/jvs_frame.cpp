/*
 * Encodes and decodes JVS frames: sync, address, count, data and checksum. jvs_build_frame escapes
 * what follows the address, and JvsReplyDecoder undoes this byte by byte, keeping its stage
 * between calls so that a frame may arrive in pieces.
 */
#include "platform/io/jvs_frame.h"

#include <cstring>

size_t jvs_escape_byte(uint8_t byte, uint8_t* out) {
    if (byte == kJvsSync || byte == kJvsEscape) {
        out[0] = kJvsEscape;
        out[1] = static_cast<uint8_t>(byte - 1);
        return 2;
    }
    out[0] = byte;
    return 1;
}

size_t jvs_build_frame(uint8_t address, const uint8_t* data, size_t size, uint8_t* out) {
    if (size > kJvsMaxFrameData) return 0;
    const uint8_t count = static_cast<uint8_t>(size + 1);
    size_t n = 0;
    out[n++] = kJvsSync;
    out[n++] = address;
    n += jvs_escape_byte(count, out + n);
    // The sum covers the unescaped values and only its low byte is sent: address 1 with data 0x2F
    // gives count 2 and checksum 0x32.
    uint32_t sum = address + count;
    for (size_t i = 0; i < size; ++i) {
        sum += data[i];
        n += jvs_escape_byte(data[i], out + n);
    }
    n += jvs_escape_byte(static_cast<uint8_t>(sum), out + n);
    return n;
}

void JvsReplyDecoder::reset() {
    mStage = Stage::kSync;
    mEscaped = false;
    mCount = 0;
    mSum = 0;
    mLength = 0;
    memset(mData, 0, sizeof mData);
}

JvsReplyDecoder::Event JvsReplyDecoder::feed(uint8_t byte) {
    // A raw sync byte starts a new frame even in the middle of another, since senders escape that
    // value inside a frame.
    if (byte == kJvsSync) {
        mStage = Stage::kAddress;
        mEscaped = false;
        return Event::kNone;
    }
    if (byte == kJvsEscape) {
        mEscaped = true;
        return Event::kNone;
    }
    if (mEscaped) {
        byte = static_cast<uint8_t>(byte + 1);
        mEscaped = false;
    }
    switch (mStage) {
        case Stage::kSync:
            return Event::kNone;
        case Stage::kAddress:
            mStage = byte == 0 ? Stage::kCount : Stage::kSync;
            return Event::kNone;
        case Stage::kCount:
            memset(mData, 0, sizeof mData);
            mLength = 0;
            mCount = byte;
            // The master's address 0 adds nothing, so the sum can start from the count.
            mSum = byte;
            if (byte == 0) {
                // No room even for the checksum: not a frame.
                mStage = Stage::kSync;
                return Event::kDamaged;
            }
            mStage = Stage::kData;
            return Event::kNone;
        case Stage::kData:
            // The count includes the checksum: with count 3 and data 1, 1, the third byte must be
            // 3 + 1 + 1 = 5.
            if (mLength + 1 < mCount) {
                mData[mLength++] = byte;
                mSum = static_cast<uint8_t>(mSum + byte);
                return Event::kNone;
            }
            mStage = Stage::kSync;
            if (byte != mSum || mLength == 0) return Event::kDamaged;
            switch (mData[0]) {
                case 1:
                case 2:
                case 4:
                    return Event::kReply;
                case 3:
                    return Event::kNodeSumError;
                default:
                    return Event::kBadStatus;
            }
    }
    return Event::kNone;
}
