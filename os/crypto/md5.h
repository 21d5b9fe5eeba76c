// MD5 digests (for key derivation and name hashing, not for security).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crypto {

using Md5Digest = std::array<uint8_t, 16>;

// The MD5 digest of `size` bytes at `data`. False only when the library cannot compute it
// (then *out is zeroed).
bool md5(const void* data, size_t size, Md5Digest* out);

}  // namespace crypto
