/*
 * Checks the register functions against a known check value, on empty and null input, and against
 * each other, including a run split in two.
 */
#include "engine/core/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Crc32, CheckValueIsComplementOfStandardCrc) {
    EXPECT_EQ(crc32Update("123456789", 0xFFFFFFFFu), 0x340BC6D9u);
    // The final inversion is left to the caller; with it the result is the usual CRC-32 check
    // value.
    EXPECT_EQ(~crc32Update("123456789", 0xFFFFFFFFu), 0xCBF43926u);
}

TEST(Crc32, EmptyOrNullTextReturnsStartValue) {
    EXPECT_EQ(crc32Update("", 0x12345678u), 0x12345678u);
    EXPECT_EQ(crc32Update(nullptr, 7u), 7u);
    EXPECT_EQ(crc32UpdateBytes("abc", 0, 9u), 9u);
}

TEST(Crc32, TextAndByteFormsAgreeAndChain) {
    const char* text = "sResource::RemoteInfo";
    uint32_t whole = crc32Update(text, 0xFFFFFFFFu);
    EXPECT_EQ(crc32UpdateBytes(text, std::strlen(text), 0xFFFFFFFFu), whole);
    // Running over two halves in turn equals one run over the whole.
    uint32_t half = crc32UpdateBytes(text, 5, 0xFFFFFFFFu);
    // The second call continues from half over the remaining 16 bytes.
    EXPECT_EQ(crc32Update(text + 5, half), whole);
}

TEST(Crc32, BytesAfterNulAreIgnoredByTextForm) {
    const char text[] = {'a', 'b', '\0', 'c'};
    EXPECT_EQ(crc32Update(text, 1u), crc32UpdateBytes("ab", 2, 1u));
}

}  // namespace
