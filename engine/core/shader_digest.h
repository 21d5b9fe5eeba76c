// The 160-bit digest that identifies a shader state (a byte string of constant-buffer
// identities and contents and render-state words), and JxBigNumber, an unsigned 512-bit
// integer.
//
// The digest has the block structure of SHA-1 (64-byte blocks, 80 rounds, 32-bit length
// field) with its initial words and round constants. A context holds no state between
// digests; it is built on the caller's stack and any thread may compute one.
#pragma once

#include <cstdint>

class JxDigest {
public:
    JxDigest() = default;

    // Digest of `length` bytes into five words.
    void compute(const void* data, uint32_t length, uint32_t result[5]) const;
};

// Unsigned 512-bit integer: sixteen 32-bit words, the most significant first. Arithmetic
// wraps modulo 2^512.
class JxBigNumber {
public:
    static constexpr uint32_t kWords = 16;

    JxBigNumber() = default;

    // Skips a leading '+' or '-' (the number stays unsigned); "0x" or "0X" starts hexadecimal
    // digits, otherwise decimal digits are read. Reading stops at the first other character;
    // a null text gives 0.
    void parse(const char* text);
    // Low 512 bits of this x other.
    void multiply(const JxBigNumber& other);
    void add(const JxBigNumber& other);
    void shiftLeft(uint32_t bits);
    // True when every bit but the highest of the top word is 0.
    bool isZero() const;
    // Words (bytes) from the highest non-zero one down; 0 for zero.
    uint32_t significantWords() const;
    uint32_t significantBytes() const;
    void copy(const JxBigNumber& other) { *this = other; }
    void clear();

    uint32_t getWord(uint32_t i) const { return i < kWords ? mWords[i] : 0; }
    // The low 64 bits.
    uint64_t getLow64() const {
        return (static_cast<uint64_t>(mWords[kWords - 2]) << 32) | mWords[kWords - 1];
    }

private:
    void multiplySmall(uint32_t factor, uint32_t addend);

    uint32_t mWords[kWords] = {};
};
static_assert(sizeof(JxBigNumber) == 64);
