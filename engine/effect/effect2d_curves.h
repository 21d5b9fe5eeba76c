// Keyed curves as the 2D effect's parameter blocks store them: a u32 header (bits 0-7 key
// count, bits 24-26 time source, bit 30 loop, bit 31 evaluated at birth only) and its keys.
// The 2D particle code reads the header here and evaluates through the shared key curves.
#pragma once

#include <cstdint>

namespace effect2d_curve {

uint32_t header(const uint8_t* curve);
// Re-evaluated every step (header bit 31 clear).
inline bool isAnimated(const uint8_t* curve) { return (header(curve) >> 31) == 0; }
inline uint32_t timeSource(const uint8_t* curve) { return (header(curve) >> 24) & 7; }
inline bool isLooped(const uint8_t* curve) { return ((header(curve) >> 30) & 1) != 0; }
// Time of the last key of a curve whose keys are `keySize` bytes.
uint32_t lastKeyTime(const uint8_t* curve, uint32_t keySize);

uint16_t evalU16(const uint8_t* curve, uint32_t time, uint32_t word);
float evalFloat(const uint8_t* curve, uint32_t time, float random);
void evalVec2(float out[2], const uint8_t* curve, uint32_t time, float r0, float r1);
void evalVec3(float out[3], const uint8_t* curve, uint32_t time, const float r[3]);
// Colour with alpha in the top byte; weight 0-256.
uint32_t evalColor(const uint8_t* curve, uint32_t time, uint32_t weight);
// The 32-byte four-point wave curve at x, in [0, 1].
float evalWave(const uint8_t* wave, float x);

}  // namespace effect2d_curve
