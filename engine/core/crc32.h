// CRC-32 register step of the engine: reflected polynomial 0xEDB88320, no inversion of its own.
// The caller chooses the start value and uses the register as it comes back.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the register over the bytes of a NUL-terminated text (null counts as empty).
uint32_t crc32Update(const char* text, uint32_t crc);
// Runs the register over `size` bytes.
uint32_t crc32UpdateBytes(const void* data, size_t size, uint32_t crc);
