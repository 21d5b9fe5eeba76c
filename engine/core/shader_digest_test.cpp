/*
 * Checks the digest against fixed answers and around its padding limits, then the big number's
 * parsing, carries, wrap-around and zero test. The digest() helpers wrap JxDigest::compute() so
 * that results compare as whole arrays. The number tests read words by index, where 15 is the
 * least significant, to show where each carry lands.
 */
#include "engine/core/shader_digest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::array<uint32_t, 5>;

Words digest(const void* data, uint32_t length) {
    Words out{};
    JxDigest context;
    context.compute(data, length, out.data());
    return out;
}
// Passes the size explicitly, so the terminating NUL is not hashed.
Words digest(const std::string& s) {
    return digest(s.data(), static_cast<uint32_t>(s.size()));
}

// Known answers of the construction with the initial words and round constants used here.
TEST(ShaderDigest, KnownAnswers) {
    struct Case {
        std::string text;
        Words words;
    };
    // The empty text exercises a block of padding alone; the 56-byte text is the shortest tail
    // that spills into a second block.
    const Case cases[] = {
        {"", {0xda39a3ee, 0x5e6b4b0d, 0x3255bfef, 0x95601890, 0xafd80709}},
        {"abc", {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes
         {0x84983e44, 0x1c3bd26e, 0xbaae4aa1, 0xf95129e5, 0xe54670f1}},
    };
    for (const Case& c : cases) EXPECT_EQ(digest(c.text), c.words) << c.text;

    // 1000000 bytes are exactly 15625 blocks, so the last block holds no data, only the marker and
    // the bit count 8000000.
    std::string million(1000000, 'a');
    EXPECT_EQ(digest(million), (Words{0x34aa973c, 0xd4c4daa4, 0xf61eeb2b, 0xdbad2731, 0x6534016f}));
}

TEST(ShaderDigest, PaddingBoundaries) {
    // 55 bytes fit the marker and length in one final block; 56 need a second one. Every
    // length around the boundaries gives a distinct digest, and the same bytes the same digest.
    std::vector<uint8_t> data(130);
    // 7 is odd, so the 130 bytes all differ and a block read from the wrong offset would change
    // the digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<Words> seen;
    // 119 and 120 repeat the 55 and 56 byte cases after one full block.
    for (uint32_t len : {0u, 4u, 52u, 55u, 56u, 60u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        const Words w = digest(data.data(), len);
        EXPECT_EQ(w, digest(data.data(), len));
        // Compares with every earlier length, not just the previous one.
        for (const Words& other : seen) EXPECT_NE(w, other) << len;
        seen.push_back(w);
    }
    // 55 and 56 bytes of 'a' against their known answers.
    EXPECT_EQ(digest(std::string(55, 'a')),
              (Words{0xc1c8bbdc, 0x22796e28, 0xc0e15163, 0xd20899b6, 0x5621d65a}));
    EXPECT_EQ(digest(std::string(56, 'a')),
              (Words{0xc2db330f, 0x6083854c, 0x99d4b5bf, 0xb6e8f29f, 0x201be699}));
}

TEST(ShaderDigest, OneChangedByteChangesTheDigest) {
    std::vector<uint8_t> data(64, 0x5a);
    const Words before = digest(data.data(), 64);
    // Byte 63 is the last one of a full block, so this also shows that the block loop reads to its
    // end.
    data[63] ^= 1;
    EXPECT_NE(digest(data.data(), 64), before);
}

TEST(BigNumber, ParsesHexAndDecimalAndSkipsTheSign) {
    struct Case {
        const char* text;
        uint64_t value;
    };
    const Case cases[] = {{"0x10", 16},
                          {"0XfF", 255},
                          {"-25", 25},
                          {"+7", 7},
                          {"12345678901234", 12345678901234ull},
                          {"0x", 0},
                          {"", 0},
                          {"42abc", 42},
                          {"0xDEADbeef1", 0xDEADBEEF1ull}};
    for (const Case& c : cases) {
        JxBigNumber n;
        n.parse(c.text);
        EXPECT_EQ(n.getLow64(), c.value) << c.text;
        // getLow64() covers words 14 and 15; the other fourteen must stay 0.
        for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(n.getWord(i), 0u) << c.text;
    }
    JxBigNumber n;
    n.parse("0x5");
    // Parsing over an earlier value must clear it, even for a null text.
    n.parse(nullptr);
    EXPECT_TRUE(n.isZero());
}

TEST(BigNumber, MultiplyAddAndShiftCarryAcrossWords) {
    JxBigNumber a, b;
    a.parse("0xFFFFFFFFFFFFFFFF");
    b.parse("0xFFFFFFFFFFFFFFFF");
    a.multiply(b);  // 2^128 - 2^65 + 1
    EXPECT_EQ(a.getWord(12), 0xFFFFFFFFu);
    EXPECT_EQ(a.getWord(13), 0xFFFFFFFEu);
    EXPECT_EQ(a.getWord(14), 0u);
    EXPECT_EQ(a.getWord(15), 1u);
    EXPECT_EQ(a.significantWords(), 4u);
    EXPECT_EQ(a.significantBytes(), 16u);

    JxBigNumber zero;
    a.multiply(zero);
    EXPECT_TRUE(a.isZero());
    EXPECT_EQ(a.significantWords(), 0u);

    JxBigNumber c, one;
    c.parse("0xFFFFFFFF");
    one.parse("1");
    // 0xFFFFFFFF + 1 leaves word 15 at 0 and carries 1 into word 14.
    c.add(one);
    EXPECT_EQ(c.getWord(14), 1u);
    EXPECT_EQ(c.getWord(15), 0u);
    c.shiftLeft(36);  // 2^32 << 36 = 2^68
    // Bit 68 is bit 4 of the third word from the bottom, index 13.
    EXPECT_EQ(c.getWord(13), 0x10u);
    EXPECT_EQ(c.getWord(14), 0u);
    EXPECT_EQ(c.significantBytes(), 9u);
    // A shift by the full width must clear the number.
    c.shiftLeft(512);
    EXPECT_EQ(c.significantWords(), 0u);

    // Products wrap modulo 2^512.
    JxBigNumber top, big;
    top.parse("1");
    top.shiftLeft(511);
    big.parse("2");
    top.multiply(big);
    // 2^511 x 2 = 2^512 wraps to 0. significantWords() is used because isZero() would also accept
    // a leftover top bit.
    EXPECT_EQ(top.significantWords(), 0u);
}

TEST(BigNumber, IsZeroIgnoresTheTopBit) {
    JxBigNumber n;
    n.parse("1");
    n.shiftLeft(511);
    EXPECT_TRUE(n.isZero());
    EXPECT_EQ(n.significantWords(), 16u);
    n.parse("1");
    n.shiftLeft(510);
    // 2^510 is the highest single bit that isZero() still sees.
    EXPECT_FALSE(n.isZero());
    JxBigNumber copy;
    copy.copy(n);
    EXPECT_EQ(copy.getWord(0), 0x40000000u);
    copy.clear();
    EXPECT_EQ(copy.significantWords(), 0u);
}

}  // namespace
