// Content labels: 64-bit names for what a surface holds. A label is either fresh (unique in the
// process, for bytes written from outside the device) or a hash of the operation that made the
// bytes and the labels of everything it read, so that equal labels mean equal bytes and the
// device can skip work whose result a surface already holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gpu {

// A label no other call of this process returns; never 0 (0 means "not known").
uint64_t freshLabel();

// Streaming hash of words and bytes; value() is never 0.
class LabelHash {
public:
    explicit LabelHash(uint64_t tag) : h_(tag ^ 0x243F6A8885A308D3ull) {}
    LabelHash& word(uint64_t v) {
        h_ = fold(h_ ^ v, 0x9E3779B97F4A7C15ull);
        return *this;
    }
    // Inline: a draw's labels hash its vertices' outputs a few bytes a call. Runs of 64 bytes
    // or more go four lanes of 16 bytes a step, each a chain of its own, so that the products
    // of a step overlap instead of waiting each for the one before.
    LabelHash& bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        word(size);
        if (size >= 64) {
            // (Four named lanes: kept in an array indexed by k, they went through memory, each
            // step's store and reload lengthening its chain.)
            uint64_t lane0 = h_, lane1 = h_ ^ 0x13198A2E03707344ull, lane2 = h_ ^ 0xA4093822299F31D0ull,
                     lane3 = h_ ^ 0x082EFA98EC4E6C89ull;
            for (; size >= 64; p += 64, size -= 64) {
                lane0 = step(p, lane0);
                lane1 = step(p + 16, lane1);
                lane2 = step(p + 32, lane2);
                lane3 = step(p + 48, lane3);
            }
            word(lane0).word(lane1).word(lane2).word(lane3);
        }
        for (; size >= 16; p += 16, size -= 16) {
            uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            h_ = fold(a ^ 0xA0761D6478BD642Full, b ^ h_ ^ 0xE7037ED1A0B428DBull);
        }
        if (size) {
            uint8_t tail[16] = {};
            std::memcpy(tail, p, size);
            uint64_t a, b;
            std::memcpy(&a, tail, 8);
            std::memcpy(&b, tail + 8, 8);
            h_ = fold(a ^ 0xA0761D6478BD642Full, b ^ h_ ^ 0x8EBC6AF09C88C6E3ull);
        }
        return *this;
    }
    uint64_t value() const {
        const uint64_t v = fold(h_ ^ 0x452821E638D01377ull, 0xBE5466CF34E90C6Cull);
        return v ? v : 1;
    }

private:
    // The high and low halves of the 128-bit product, folded.
    static uint64_t fold(uint64_t a, uint64_t b) {
        const unsigned __int128 p = (unsigned __int128)(a) * b;
        return uint64_t(p) ^ uint64_t(p >> 64);
    }
    // One lane's step over the 16 bytes at p.
    static uint64_t step(const uint8_t* p, uint64_t lane) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        return fold(a ^ 0xA0761D6478BD642Full, b ^ lane ^ 0xE7037ED1A0B428DBull);
    }
    uint64_t h_;
};

}  // namespace gpu
