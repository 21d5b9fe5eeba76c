// Little-endian fields of the RIFF and MS-ADPCM layouts, read from bytes and appended to
// byte vectors.
#pragma once

#include <cstdint>
#include <vector>

namespace audio::bytes {

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t readS16(const uint8_t* p) { return int16_t(readU16(p)); }
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void putU16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void putU32(std::vector<uint8_t>& v, uint32_t x) {
    putU16(v, x & 0xffff);
    putU16(v, x >> 16);
}

}  // namespace audio::bytes
