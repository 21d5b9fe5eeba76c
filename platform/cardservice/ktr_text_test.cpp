#include "platform/cardservice/ktr_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Deleter {
    void operator()(void* p) const { ::operator delete(p); }
};
using Text = std::unique_ptr<char, Deleter>;
using Wide = std::unique_ptr<char16_t, Deleter>;

std::string str(const Text& t) {
    return t ? std::string(t.get()) : std::string("<null>");
}

// "Nihon" in Shift-JIS and in UTF-8, a half-width katakana A, and the wide form.
const char kSjisNihon[] = "\x93\xfa\x96\x7b";
const char kUtf8Nihon[] = "\xe6\x97\xa5\xe6\x9c\xac";
const char kSjisKatakanaA[] = "\xb1";
const char kUtf8KatakanaA[] = "\xef\xbd\xb1";

TEST(KtrTextTest, CodePagesRoundTripThroughWide) {
    Wide fromUtf8(ktrUtf8ToWide(kUtf8Nihon, kKtrCodePageUtf8));
    Wide fromSjis(ktrUtf8ToWide(kSjisNihon, kKtrCodePageSystem));
    ASSERT_TRUE(fromUtf8 && fromSjis);
    EXPECT_EQ(std::u16string(fromUtf8.get()), u"\u65e5\u672c");
    EXPECT_EQ(std::u16string(fromSjis.get()), u"\u65e5\u672c");
    EXPECT_EQ(str(Text(ktrWideToMultiByte(fromUtf8.get(), kKtrCodePageSystem))), kSjisNihon);
    EXPECT_EQ(str(Text(ktrWideToMultiByte(fromSjis.get(), kKtrCodePageUtf8))), kUtf8Nihon);
    EXPECT_EQ(str(Text(ktrUtf8ToAnsi(kUtf8KatakanaA))), kSjisKatakanaA);
    EXPECT_EQ(str(Text(ktrAnsiToUtf8(kSjisKatakanaA))), kUtf8KatakanaA);
    // A character beyond the 16-bit range takes a surrogate pair and comes back whole.
    Wide pair(ktrUtf8ToWide("a\xf0\x9f\x98\x80z", kKtrCodePageUtf8));
    ASSERT_TRUE(pair);
    EXPECT_EQ(std::u16string(pair.get()), u"a\U0001F600z");
    EXPECT_EQ(str(Text(ktrWideToMultiByte(pair.get(), kKtrCodePageUtf8))), "a\xf0\x9f\x98\x80z");
    // Each UTF-8 length up to its last code point and from its first one.
    struct Case {
        char16_t wide[2];
        const char* utf8;
    };
    const Case kLengths[] = {
        {{0x007F, 0}, "\x7f"},
        {{0x0080, 0}, "\xc2\x80"},
        {{0x0416, 0}, "\xd0\x96"},  // Cyrillic capital zhe
        {{0x07FF, 0}, "\xdf\xbf"},
        {{0x0800, 0}, "\xe0\xa0\x80"},
        {{0xFFFD, 0}, "\xef\xbf\xbd"},
    };
    for (const Case& c : kLengths) {
        EXPECT_EQ(str(Text(ktrWideToMultiByte(c.wide, kKtrCodePageUtf8))), c.utf8) << int(c.wide[0]);
        Wide back(ktrUtf8ToWide(c.utf8, kKtrCodePageUtf8));
        ASSERT_TRUE(back);
        EXPECT_EQ(std::u16string(back.get()), std::u16string(c.wide)) << int(c.wide[0]);
    }
}

TEST(KtrTextTest, OnlyTheSystemAndUtf8CodePagesAreTaken) {
    for (uint32_t codePage : {1u, 932u, 1252u, 65000u, 65002u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ktrUtf8ToWide("abc", codePage), nullptr) << codePage;
        EXPECT_EQ(ktrWideToMultiByte(u"abc", codePage), nullptr) << codePage;
    }
    EXPECT_EQ(ktrUtf8ToWide(nullptr, kKtrCodePageUtf8), nullptr);
    EXPECT_EQ(ktrWideToMultiByte(nullptr, kKtrCodePageSystem), nullptr);
    EXPECT_EQ(ktrUtf8ToAnsi(nullptr), nullptr);
    EXPECT_EQ(ktrAnsiToUtf8(nullptr), nullptr);
    // An empty text converts to an empty text, not to a failure.
    EXPECT_EQ(str(Text(ktrUtf8ToAnsi(""))), "");
}

TEST(KtrTextTest, BadBytesAndMissingCharactersAreReplaced) {
    struct Case {
        const char* utf8;
        const char* ansi;
    };
    const Case kCases[] = {
        {"a\xff"
         "b",
         "a?b"},  // not a UTF-8 byte
        {"a\x80"
         "b",
         "a?b"},                       // stray continuation byte
        {"a\xe6\x97", "a??"},          // cut off at the end (one U+FFFD per byte)
        {"\xc0\xaf", "??"},            // overlong
        {"\xed\xa0\x80", "???"},       // a surrogate written in UTF-8
        {"\xf4\x90\x80\x80", "????"},  // beyond U+10FFFF
        {"\xf0\x9f\x98\x80", "?"},     // no Shift-JIS form
        {"\xe2\x82\xac", "?"},         // the euro sign: none in code page 932
    };
    for (const Case& c : kCases) EXPECT_EQ(str(Text(ktrUtf8ToAnsi(c.utf8))), c.ansi) << c.utf8;
    // A lead byte at the end and a bad trail byte in Shift-JIS become U+FFFD.
    EXPECT_EQ(str(Text(ktrAnsiToUtf8("a\x93"))), "a\xef\xbf\xbd");
    EXPECT_EQ(str(Text(ktrAnsiToUtf8("\x93\x20x"))), "\xef\xbf\xbd x");
    const char16_t kLoneSurrogate[] = {0xD800, u'x', 0};
    EXPECT_EQ(str(Text(ktrWideToMultiByte(kLoneSurrogate, kKtrCodePageUtf8))), "\xef\xbf\xbdx");
    // A high surrogate followed by a unit above the low-surrogate range is no pair either.
    const char16_t kHighThenPrivate[] = {0xD800, 0xE000, 0};
    EXPECT_EQ(str(Text(ktrWideToMultiByte(kHighThenPrivate, kKtrCodePageUtf8))),
              "\xef\xbf\xbd\xee\x80\x80");
}

TEST(KtrTextTest, ResultsAboveTheLimitAreRefused) {
    std::string atLimit(kKtrMaxConvertedUnits - 1, 'a');
    Text ok(ktrUtf8ToAnsi(atLimit.c_str()));
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(ok.get()).size(), atLimit.size());
    std::string over(kKtrMaxConvertedUnits, 'a');
    EXPECT_EQ(ktrUtf8ToWide(over.c_str(), kKtrCodePageUtf8), nullptr);
    // Half as many Shift-JIS characters still give more UTF-8 bytes than the limit.
    std::string wide;
    for (size_t i = 0; i < kKtrMaxConvertedUnits / 4 + 1; ++i) wide += kSjisNihon;
    EXPECT_EQ(ktrAnsiToUtf8(wide.c_str()), nullptr);
}

TEST(KtrTextTest, ConversionsRunSideBySideAndLeaveTheLocaleAlone) {
    std::string before = std::setlocale(LC_ALL, nullptr);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                Text ansi(ktrUtf8ToAnsi(kUtf8Nihon));
                Text utf8(ktrAnsiToUtf8(kSjisNihon));
                if (str(ansi) != kSjisNihon || str(utf8) != kUtf8Nihon) ++wrong[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(KtrTextTest, NumbersToText) {
    EXPECT_EQ(str(Text(ktrIntToText(-5))), "-5");
    EXPECT_EQ(str(Text(ktrIntToText(INT32_MIN))), "-2147483648");
    EXPECT_EQ(str(Text(ktrUIntToText(0xFFFFFFFFu))), "4294967295");
    EXPECT_EQ(str(Text(ktrInt64ToText(INT64_MIN))), "-9223372036854775808");
    EXPECT_EQ(str(Text(ktrInt64ToText(5000000000))), "5000000000");
}

TEST(KtrTextTest, TextToNumbers) {
    struct Case {
        const char* text;
        int32_t asInt;
        uint32_t asUInt;
        int64_t asInt64;
    };
    const Case kCases[] = {
        {"123", 123, 123, 123},
        {"  -5x", -5, 0xFFFFFFFBu, -5},
        {"+7", 7, 7, 7},
        {"4294967295", INT32_MAX, 0xFFFFFFFFu, 4294967295},
        {"4294967296", INT32_MAX, 0, 4294967296},
        {"5000000000", INT32_MAX, 705032704u, 5000000000},
        {"-2147483649", INT32_MIN, 0x7FFFFFFFu, -2147483649},
        {"99999999999999999999999", INT32_MAX, 0xFFFFFFFFu, INT64_MAX},
        {"-99999999999999999999999", INT32_MIN, 0, INT64_MIN},
        {"9223372036854775808", INT32_MAX, 0xFFFFFFFFu, INT64_MAX},
        {"-9223372036854775808", INT32_MIN, 0, INT64_MIN},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {"-", 0, 0, 0},
        {"0x10", 0, 0, 0},
        {"1e5", 1, 1, 1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ktrTextToInt(c.text), c.asInt) << c.text;
        EXPECT_EQ(ktrTextToUInt(c.text), c.asUInt) << c.text;
        EXPECT_EQ(ktrTextToInt64(c.text), c.asInt64) << c.text;
    }
    EXPECT_EQ(ktrTextToInt(nullptr), 0);
    EXPECT_EQ(ktrTextToUInt(nullptr), 0u);
    EXPECT_EQ(ktrTextToInt64(nullptr), 0);
}

TEST(KtrTextTest, FieldsAreCutWithoutHalfCharacters) {
    char field[5];
    std::memset(field, 'x', sizeof field);
    ktrCopyField(field, sizeof field, "abcdefgh");
    EXPECT_STREQ(field, "abcd");
    ktrCopyField(field, sizeof field, nullptr);
    EXPECT_STREQ(field, "");
    // "a" + two double-byte characters: the second would lose its trail byte.
    ktrCopyField(field, sizeof field, "a\x93\xfa\x96\x7b");
    EXPECT_STREQ(field, "a\x93\xfa");
    ktrCopyField(field, sizeof field, "ab\x93\xfa\x96\x7b");
    EXPECT_STREQ(field, "ab\x93\xfa");
    // A bad byte counts as one.
    ktrCopyField(field, sizeof field, "\xff\xff\xff\xff\xff");
    EXPECT_STREQ(field, "\xff\xff\xff\xff");
}

}  // namespace
