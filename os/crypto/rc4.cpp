/*
 * Sets up the RC4 state from a key, then draws key stream bytes that continue from one call to the
 * next.
 */
#include "os/crypto/rc4.h"

#include <cstring>
#include <utility>

#include "os/crypto/md5.h"

namespace crypto {

Rc4::Rc4(const uint8_t* key, size_t keySize) {
    static const uint8_t kZero = 0;
    if (keySize == 0 || key == nullptr) {
        key = &kZero;
        keySize = 1;
    }
    if (keySize > 256) keySize = 256;
    for (size_t i = 0; i < 256; ++i) mState[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        // The key repeats as often as needed to cover the 256 steps.
        j = static_cast<uint8_t>(j + mState[i] + key[i % keySize]);
        std::swap(mState[i], mState[j]);
    }
}

void Rc4::apply(uint8_t* data, size_t size) {
    for (size_t n = 0; n < size; ++n) {
        mI = static_cast<uint8_t>(mI + 1);
        mJ = static_cast<uint8_t>(mJ + mState[mI]);
        // The swap must come before the output byte is looked up.
        std::swap(mState[mI], mState[mJ]);
        data[n] ^= mState[static_cast<uint8_t>(mState[mI] + mState[mJ])];
    }
}

bool deriveRc4Key128(const char* passPhrase, Rc4Key128* out) {
    Md5Digest digest;
    bool ok = md5(passPhrase, passPhrase ? std::strlen(passPhrase) : 0, &digest);
    // Copied even on failure; the key is then all zeros, so check the result.
    std::memcpy(out->data(), digest.data(), out->size());
    return ok;
}

}  // namespace crypto
