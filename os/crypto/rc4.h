// RC4 stream cipher, and the key derivation the record files use: the MD5 digest of a pass
// phrase taken as a 128-bit key, without salt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crypto {

class Rc4 {
public:
    // Keys of 1..256 bytes; longer keys use their first 256 bytes, an empty key acts as one
    // zero byte.
    Rc4(const uint8_t* key, size_t keySize);

    // XORs the next `size` bytes of the key stream into `data` (enciphers and deciphers alike).
    void apply(uint8_t* data, size_t size);

private:
    std::array<uint8_t, 256> mState;
    uint8_t mI = 0;
    uint8_t mJ = 0;
};

inline constexpr size_t kRc4KeyBytes128 = 16;
using Rc4Key128 = std::array<uint8_t, kRc4KeyBytes128>;

// The 128-bit RC4 key of a pass phrase: the first 16 bytes of the MD5 digest of its bytes up to
// the terminating zero (a 128-bit key needs no salt). False when the digest fails.
bool deriveRc4Key128(const char* passPhrase, Rc4Key128* out);

}  // namespace crypto
