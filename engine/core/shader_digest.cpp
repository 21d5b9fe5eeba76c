/*
 * Hashes a byte range into five 32-bit words and does 512-bit unsigned arithmetic; the two parts
 * share no code. compute() feeds full 64-byte blocks to processBlock(), which folds each into the
 * running words h, then pads the tail into one or two last blocks. The big number keeps its most
 * significant word at index 0, so carries run from high indices to low ones. parse() builds its
 * value by repeated multiplySmall() calls.
 */
#include "engine/core/shader_digest.h"

#include <cstring>

namespace {

constexpr uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
constexpr uint32_t kRound[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};

// n must be 1 to 31, since a shift by 32 is undefined; the callers pass 1, 5 and 30.
constexpr uint32_t rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

// Reads exactly 64 bytes one at a time, so block needs no alignment and the result does not depend
// on the host's byte order.
void processBlock(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = (static_cast<uint32_t>(block[4 * t]) << 24) |
               (static_cast<uint32_t>(block[4 * t + 1]) << 16) |
               (static_cast<uint32_t>(block[4 * t + 2]) << 8) | block[4 * t + 3];
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (b & c) | (~b & d);  // choose
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;  // parity
        else
            f = (b & c) | (b & d) | (c & d);  // majority
        // t / 20 picks one constant per group of 20 rounds, in step with the choice of f above.
        const uint32_t temp = rotl(a, 5) + f + e + w[t] + kRound[t / 20];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

void JxDigest::compute(const void* data, uint32_t length, uint32_t result[5]) const {
    uint32_t h[5];
    std::memcpy(h, kInitial, sizeof(h));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A null pointer counts as empty input whatever the length says.
    uint32_t left = bytes ? length : 0;
    while (left >= 64) {
        processBlock(h, bytes);
        bytes += 64;
        left -= 64;
    }
    uint8_t block[64] = {};
    if (left) std::memcpy(block, bytes, left);
    // left is 0 to 63 here, so the marker always fits in the block.
    block[left] = 0x80;
    // The length needs bytes 56 to 63. With left = 56 the marker already sits at index 56, so this
    // block goes out without a length and a zeroed one carries it.
    if (left > 55) {
        processBlock(h, block);
        std::memset(block, 0, sizeof(block));
    }
    // Bit count as a big-endian 32-bit word in the last four bytes; the word before it is 0.
    const uint32_t bits = (bytes ? length : 0) * 8u;
    block[60] = static_cast<uint8_t>(bits >> 24);
    block[61] = static_cast<uint8_t>(bits >> 16);
    block[62] = static_cast<uint8_t>(bits >> 8);
    block[63] = static_cast<uint8_t>(bits);
    processBlock(h, block);
    std::memcpy(result, h, sizeof(h));
}

void JxBigNumber::clear() {
    std::memset(mWords, 0, sizeof(mWords));
}

// Computes this x factor + addend in place. The largest product plus carry fits in 64 bits, and
// the carry out of word 0 is dropped. Hexadecimal "1F" runs as 0 x 16 + 1 = 1, then 1 x 16 + 15 =
// 31.
void JxBigNumber::multiplySmall(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = kWords - 1; i >= 0; --i) {
        const uint64_t v = static_cast<uint64_t>(mWords[i]) * factor + carry;
        mWords[i] = static_cast<uint32_t>(v);
        carry = v >> 32;
    }
}

void JxBigNumber::parse(const char* text) {
    clear();
    if (!text) return;
    if (*text == '+' || *text == '-') ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (text += 2;; ++text) {
            const char ch = *text;
            uint32_t digit;
            if (ch >= '0' && ch <= '9')
                digit = static_cast<uint32_t>(ch - '0');
            else if (ch >= 'a' && ch <= 'f')
                digit = static_cast<uint32_t>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F')
                digit = static_cast<uint32_t>(ch - 'A' + 10);
            else
                break;
            multiplySmall(16, digit);
        }
        return;
    }
    for (; *text >= '0' && *text <= '9'; ++text)
        multiplySmall(10, static_cast<uint32_t>(*text - '0'));
}

void JxBigNumber::multiply(const JxBigNumber& other) {
    // The product is collected apart from mWords because the operands are still being read; this
    // also lets a number be multiplied by itself.
    uint32_t out[kWords] = {};
    // Word i counts from the least significant end: mWords[kWords - 1 - i].
    for (uint32_t i = 0; i < kWords; ++i) {
        const uint64_t a = mWords[kWords - 1 - i];
        if (a == 0) continue;
        uint64_t carry = 0;
        for (uint32_t j = 0; i + j < kWords; ++j) {
            const uint32_t k = kWords - 1 - (i + j);
            // Cannot overflow: (2^32 - 1)^2 plus two more 32-bit maxima is exactly 2^64 - 1.
            const uint64_t v = a * other.mWords[kWords - 1 - j] + out[k] + carry;
            out[k] = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
    }
    std::memcpy(mWords, out, sizeof(mWords));
}

void JxBigNumber::add(const JxBigNumber& other) {
    uint64_t carry = 0;
    for (int i = kWords - 1; i >= 0; --i) {
        const uint64_t v = static_cast<uint64_t>(mWords[i]) + other.mWords[i] + carry;
        mWords[i] = static_cast<uint32_t>(v);
        carry = v >> 32;
    }
}

void JxBigNumber::shiftLeft(uint32_t bits) {
    if (bits >= 32 * kWords) return clear();
    const uint32_t words = bits / 32, rest = bits % 32;
    // Going upwards in place works because each source index is at or beyond the word being
    // written.
    for (uint32_t i = 0; i < kWords; ++i) {
        const uint32_t src = i + words;
        uint32_t v = 0;
        if (src < kWords) {
            v = mWords[src] << rest;
            // With rest = 0 the shift would be by 32, which is undefined, hence the test.
            if (rest && src + 1 < kWords) v |= mWords[src + 1] >> (32 - rest);
        }
        mWords[i] = v;
    }
}

// 2^511 counts as zero here, while significantWords() answers 16 for it.
bool JxBigNumber::isZero() const {
    if (mWords[0] & 0x7fffffffu) return false;
    for (uint32_t i = 1; i < kWords; ++i)
        if (mWords[i]) return false;
    return true;
}

uint32_t JxBigNumber::significantWords() const {
    for (uint32_t i = 0; i < kWords; ++i)
        if (mWords[i]) return kWords - i;
    return 0;
}

// For 2^68 the top word is 0x10 with two words below it: 2 x 4 + 1 = 9 bytes.
uint32_t JxBigNumber::significantBytes() const {
    const uint32_t words = significantWords();
    if (words == 0) return 0;
    const uint32_t top = mWords[kWords - words];
    uint32_t bytes = 4;
    while (bytes > 1 && (top >> (8 * (bytes - 1))) == 0) --bytes;
    return (words - 1) * 4 + bytes;
}
