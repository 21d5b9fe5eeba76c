// The finishing-blow flags of an attack row. The flags byte (byte 4) leaves bits 0x08 and 0x80
// to no blow property; together they hold a finish code 0-3 that `attack_load` turns into the
// attack's knock-out flags: none, 0x80 (a super art's finish), 0x100 (the other super finish)
// or 0x800 (the special finish). The data generator writes the codes the same way.
#pragma once

#include <cstdint>

inline constexpr uint32_t kAtkFinishByte = 4;
inline constexpr uint8_t kAtkFinishBits = 0x88;

inline constexpr uint16_t kAtkFinishFlags[4] = {0, 0x80, 0x100, 0x800};

// The finish code held by flags byte `b`.
constexpr uint32_t attack_finish_code(uint8_t b) {
    return uint32_t((b >> 3) & 1) | uint32_t((b >> 6) & 2);
}

// The flags byte bits of finish code `code` (0-3).
constexpr uint8_t attack_finish_bits(uint32_t code) {
    return uint8_t(((code & 1) << 3) | ((code & 2) << 6));
}

// The knock-out flags of flags byte `b`.
constexpr uint16_t attack_finish_flags(uint8_t b) {
    return kAtkFinishFlags[attack_finish_code(b)];
}
