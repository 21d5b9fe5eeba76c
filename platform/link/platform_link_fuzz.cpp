// libFuzzer target: command bytes and status blocks as the link and the service read them.
//
// The first 128 bytes (zero-padded) are a status block: its countdown must be -1 when the status
// byte is 0, never below -1, and the little-endian value at offset 4 otherwise. Every further
// byte is a command byte: a known command must encode back to the same byte.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/link/platform_link_bytes.h"

namespace {

uint8_t encode(const RkvCommand& c) {
    switch (c.kind) {
    case RkvCommandKind::kPlayStart: return c.argument;
    case RkvCommandKind::kPlayEnd: return static_cast<uint8_t>(kRkvCmdPlayEndBase + c.argument);
    case RkvCommandKind::kServiceStart:
        return static_cast<uint8_t>(kRkvCmdServiceStartBase + c.argument);
    case RkvCommandKind::kServiceEnd: return kRkvCmdServiceEnd;
    case RkvCommandKind::kWaitBegin: return kRkvCmdWaitBegin;
    case RkvCommandKind::kWaitEnd: return kRkvCmdWaitEnd;
    case RkvCommandKind::kUnknown: break;
    }
    return c.argument;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t block[kRkvStatusBlockSize] = {};
    memcpy(block, data, size < sizeof block ? size : sizeof block);
    const int32_t countdown = rkvStatusCountdown(block, sizeof block);
    if (countdown < -1) abort();
    if (block[0] == 0 && countdown != -1) abort();
    if (block[0] != 0) {
        int32_t raw;
        memcpy(&raw, block + kRkvCountdownOffset, 4);
        if (raw >= 0 && countdown != raw) abort();
        if (raw < 0 && countdown != -1) abort();
    }
    // A block shorter than its countdown field holds none.
    if (rkvStatusCountdown(block, size < 8 ? size : 8) != (size < 8 ? -1 : countdown)) abort();

    for (size_t i = sizeof block; i < size; ++i) {
        const RkvCommand c = rkvDecodeCommand(data[i]);
        if (encode(c) != data[i]) abort();
        if (c.kind == RkvCommandKind::kPlayStart || c.kind == RkvCommandKind::kPlayEnd) {
            if (c.argument > 2) abort();
        }
    }
    return 0;
}
