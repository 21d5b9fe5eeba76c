/*
 * Computes MD5 through OpenSSL's one-shot digest call; on failure the output is zeros, not a
 * partial digest.
 */
#include "os/crypto/md5.h"

#include <openssl/evp.h>

namespace crypto {

bool md5(const void* data, size_t size, Md5Digest* out) {
    out->fill(0);
    unsigned int length = 0;
    if (EVP_Digest(data, size, out->data(), &length, EVP_md5(), nullptr) != 1 ||
        length != out->size()) {
        out->fill(0);
        return false;
    }
    return true;
}

}  // namespace crypto
