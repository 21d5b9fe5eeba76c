// The bytes that pass between the game and the platform's local service: the one-byte
// commands of the command pipe and the 128-byte shared status block.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kRkvStatusBlockSize = 128;
inline constexpr size_t kRkvStatusValidOffset = 0;
inline constexpr size_t kRkvActivityOffset = 1;
inline constexpr size_t kRkvCountdownOffset = 4;

// Command bytes.
inline constexpr uint8_t kRkvCmdPlayEndBase = 8;
inline constexpr uint8_t kRkvCmdServiceStartBase = 12;
inline constexpr uint8_t kRkvCmdServiceEnd = 14;
inline constexpr uint8_t kRkvCmdWaitBegin = 253;
inline constexpr uint8_t kRkvCmdWaitEnd = 254;

enum class RkvCommandKind : uint8_t {
    kPlayStart,     // argument: side 0-2
    kPlayEnd,       // argument: side 0-2
    kServiceStart,  // argument: n 0-1
    kServiceEnd,
    kWaitBegin,
    kWaitEnd,
    kUnknown,  // not a command byte
};

struct RkvCommand {
    RkvCommandKind kind;
    uint8_t argument;
};

// What one command byte means.
RkvCommand rkvDecodeCommand(uint8_t byte);

// The countdown a status block holds: the 32-bit little-endian value at offset 4 when the status
// byte is non-zero, else -1. A negative value in a valid block also reads as -1 (no countdown).
int32_t rkvStatusCountdown(const uint8_t* block, size_t size);
