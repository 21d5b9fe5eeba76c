/*
 * Turns raw bytes of the command pipe and the status block into values, without state or I/O.
 * Input that fits no rule gives kUnknown or -1, so callers need no separate error path.
 */
#include "platform/link/platform_link_bytes.h"

RkvCommand rkvDecodeCommand(uint8_t byte) {
    if (byte <= 2) return {RkvCommandKind::kPlayStart, byte};
    if (byte >= kRkvCmdPlayEndBase && byte <= kRkvCmdPlayEndBase + 2)
        return {RkvCommandKind::kPlayEnd, static_cast<uint8_t>(byte - kRkvCmdPlayEndBase)};
    if (byte == kRkvCmdServiceStartBase || byte == kRkvCmdServiceStartBase + 1)
        return {RkvCommandKind::kServiceStart, static_cast<uint8_t>(byte - kRkvCmdServiceStartBase)};
    if (byte == kRkvCmdServiceEnd) return {RkvCommandKind::kServiceEnd, 0};
    if (byte == kRkvCmdWaitBegin) return {RkvCommandKind::kWaitBegin, 0};
    if (byte == kRkvCmdWaitEnd) return {RkvCommandKind::kWaitEnd, 0};
    // The byte itself is kept as the argument: 11 gives {kUnknown, 11}.
    return {RkvCommandKind::kUnknown, byte};
}

int32_t rkvStatusCountdown(const uint8_t* block, size_t size) {
    // The null and size tests come first because the later reads rely on them: 7 bytes give -1, 8
    // are enough.
    if (!block || size < kRkvCountdownOffset + 4 || block[kRkvStatusValidOffset] == 0) return -1;
    const uint32_t raw = static_cast<uint32_t>(block[kRkvCountdownOffset]) |
                         static_cast<uint32_t>(block[kRkvCountdownOffset + 1]) << 8 |
                         static_cast<uint32_t>(block[kRkvCountdownOffset + 2]) << 16 |
                         static_cast<uint32_t>(block[kRkvCountdownOffset + 3]) << 24;
    const int32_t value = static_cast<int32_t>(raw);
    return value < 0 ? -1 : value;
}
