#include "engine/core/text_encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/shift_jis_table.h"

namespace {

// The C library's converter, the reference the table is generated from.
class Iconv {
public:
    Iconv(const char* to, const char* from) : mCd(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(mCd);
    }
    bool ok() const { return mCd != reinterpret_cast<iconv_t>(-1); }
    // Converts all of `in`; false when iconv rejects any of it.
    bool convert(const std::string& in, std::string* out) {
        iconv(mCd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char buffer[64];
        char* op = buffer;
        size_t ol = sizeof(buffer);
        if (iconv(mCd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
        out->assign(buffer, sizeof(buffer) - ol);
        return true;
    }

private:
    iconv_t mCd;
};

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// Converts with a buffer large enough; returns the text or "<fail>".
std::string toUtf8(const std::string& sjis) {
    char out[256];
    int n = shiftJisToUtf8(sjis.data(), static_cast<int>(sjis.size()), out, sizeof(out));
    return n < 0 ? std::string("<fail>") : std::string(out, static_cast<size_t>(n - 1));
}

std::string toShiftJis(const std::string& utf8) {
    char out[256];
    int n = utf8ToShiftJis(utf8.data(), static_cast<int>(utf8.size()), out, sizeof(out));
    return n < 0 ? std::string("<fail>") : std::string(out, static_cast<size_t>(n - 1));
}

std::string hex(const std::string& s) {
    std::string r;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof(b), "%02X ", c);
        r += b;
    }
    return r;
}

// Double-byte codes that map to the same character as an earlier code in ascending order,
// among the codes that shiftJisToUtf8 accepts (lead bytes 0x81-0x9F, 0xE0-0xEF): the NEC row
// 13 duplicates of JIS X 0208 symbols and the NEC-selected IBM not-sign. Converting back
// gives the earlier code.
const std::map<uint16_t, uint16_t> kDuplicateCodes = {
    {0x8790, 0x81E0}, {0x8791, 0x81DF}, {0x8792, 0x81E7}, {0x8795, 0x81E3}, {0x8796, 0x81DB},
    {0x8797, 0x81DA}, {0x879A, 0x81E6}, {0x879B, 0x81BF}, {0x879C, 0x81BE}, {0xEEF9, 0x81CA},
};

TEST(TextEncodingTable, HoldsSingleBytesThenAssignedDoubleBytesInOrder) {
    size_t lengthZero = 0;
    for (size_t i = 0; i < kJxShiftJisSingleByteCount; ++i) {
        const JxShiftJisMapEntry& e = kJxShiftJisTable[i];
        ASSERT_EQ(e.first, 0);
        ASSERT_EQ(e.second, i + 1);
        bool zero = (e.second >= 0x80 && e.second <= 0xA0) || e.second >= 0xE0;
        EXPECT_EQ(e.length == 0, zero) << std::hex << int(e.second);
        lengthZero += e.length == 0;
    }
    EXPECT_EQ(lengthZero, 65u);
    uint32_t previous = 0;
    for (size_t i = kJxShiftJisSingleByteCount; i < kJxShiftJisTableSize; ++i) {
        const JxShiftJisMapEntry& e = kJxShiftJisTable[i];
        uint32_t code = uint32_t(e.first) << 8 | e.second;
        ASSERT_GT(code, previous);
        ASSERT_TRUE(isShiftJisChar(e.first, e.second));
        ASSERT_LE(code, 0xFC4Bu);
        EXPECT_FALSE(e.first >= 0xF0 && e.first <= 0xF9) << "user-defined row in table";
        EXPECT_GE(e.length, 2u);
        EXPECT_EQ(std::memcmp(e.reserved, "\0\0\0\0", 4), 0);
        previous = code;
    }
}

TEST(TextEncoding, ByteClassesAtTheirBoundaries) {
    struct Case {
        int byte, next;
        uint32_t count, kind;
        bool sjisChar;
    };
    const Case cases[] = {
        {0x00, 0x00, 1, kJxShiftJisAscii, false},    {0x7F, 0x41, 1, kJxShiftJisAscii, false},
        {0x80, 0x41, 0, kJxShiftJisInvalid, false},  {0x81, 0x3F, 0, kJxShiftJisInvalid, false},
        {0x81, 0x40, 2, kJxShiftJisDouble, true},    {0x81, 0x7E, 2, kJxShiftJisDouble, true},
        {0x81, 0x7F, 0, kJxShiftJisInvalid, false},  {0x81, 0x80, 2, kJxShiftJisDouble, true},
        {0x9F, 0xFC, 2, kJxShiftJisDouble, true},    {0x9F, 0xFD, 0, kJxShiftJisInvalid, false},
        {0xA0, 0x41, 0, kJxShiftJisInvalid, false},  {0xA1, 0x00, 1, kJxShiftJisKatakana, false},
        {0xDF, 0x41, 1, kJxShiftJisKatakana, false}, {0xE0, 0x40, 2, kJxShiftJisDouble, true},
        {0xEF, 0xFC, 2, kJxShiftJisDouble, true},    {0xF0, 0x40, 0, kJxShiftJisInvalid, true},
        {0xFC, 0x4B, 0, kJxShiftJisInvalid, true},   {0xFD, 0x40, 0, kJxShiftJisInvalid, false},
        {0xFF, 0x40, 0, kJxShiftJisInvalid, false},
    };
    for (const Case& c : cases) {
        uint32_t kind = 99;
        EXPECT_EQ(shiftJisCharClass(uint8_t(c.byte), uint8_t(c.next), &kind), c.count)
            << std::hex << c.byte << " " << c.next;
        EXPECT_EQ(kind, c.kind) << std::hex << c.byte << " " << c.next;
        EXPECT_EQ(isShiftJisChar(uint8_t(c.byte), uint8_t(c.next)), c.sjisChar)
            << std::hex << c.byte << " " << c.next;
    }
    const std::pair<int, uint32_t> lengths[] = {
        {0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
        {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 0}, {0xFF, 0},
    };
    for (auto [lead, n] : lengths) EXPECT_EQ(utf8SequenceLength(uint8_t(lead)), n) << lead;
}

TEST(TextEncoding, IsAsciiStopsAtNulOrLength) {
    EXPECT_TRUE(isAscii("plain text", -1));
    EXPECT_FALSE(isAscii("caf\xC3\xA9", -1));
    EXPECT_TRUE(isAscii("caf\xC3\xA9", 3));
    const char withNul[] = {'a', 0, char(0x82), char(0xA0)};
    EXPECT_TRUE(isAscii(withNul, 4));
    EXPECT_TRUE(isAscii(nullptr, -1));
}

// Every single byte and every double-byte code 0x8140-0xFC4B against iconv: where both the
// class test and iconv accept a code, the conversion equals iconv's (the user-defined rows
// 0xF0-0xF9 and IBM rows 0xFA-0xFC are rejected by the class test); codes the class test
// accepts but iconv does not are skipped (empty output); codes the class test rejects fail.
TEST(TextEncodingAgainstIconv, ShiftJisToUtf8CoversTheWholeCodeRange) {
    Iconv iconv("UTF-8", "CP932");
    ASSERT_TRUE(iconv.ok());
    std::string ref;
    for (int b = 0x01; b <= 0xFF; ++b) {
        std::string in(1, char(b));
        uint32_t kind;
        uint32_t count = shiftJisCharClass(uint8_t(b), 0, &kind);
        bool known = iconv.convert(in, &ref);
        if (count == 0) {
            EXPECT_EQ(toUtf8(in), "<fail>") << std::hex << b;
            // Lead bytes alone and the unassigned bytes 0x80, 0xA0, 0xFD-0xFF.
            EXPECT_FALSE(known) << std::hex << b;
        } else {
            ASSERT_TRUE(known) << std::hex << b;
            EXPECT_EQ(toUtf8(in), ref) << std::hex << b;
        }
    }
    size_t converted = 0, skipped = 0, rejectedByClass = 0;
    for (int code = 0x8140; code <= 0xFC4B; ++code) {
        uint8_t lead = uint8_t(code >> 8), trail = uint8_t(code & 0xFF);
        if (trail == 0) continue;  // a NUL ends the text
        std::string in = bytes({lead, trail});
        bool known = iconv.convert(in, &ref);
        uint32_t kind;
        uint32_t count = shiftJisCharClass(lead, trail, &kind);
        std::string ours = toUtf8(in);
        if (count == 0) {
            // Invalid lead: fails, whatever iconv says (it maps 0xF0-0xFC codes).
            EXPECT_EQ(ours, "<fail>") << std::hex << code;
            rejectedByClass += known && lead >= 0xF0;
        } else if (kind != kJxShiftJisDouble) {
            // Two single-byte characters; each must match iconv on its own.
            std::string a, b2;
            bool ka = iconv.convert(std::string(1, char(lead)), &a);
            bool kb = iconv.convert(std::string(1, char(trail)), &b2);
            if (ka && kb) {
                EXPECT_EQ(ours, a + b2) << std::hex << code;
            }
        } else if (known) {
            EXPECT_EQ(ours, ref) << std::hex << code;
            ++converted;
        } else {
            EXPECT_EQ(ours, "") << std::hex << code;  // valid form without a mapping: skipped
            ++skipped;
        }
    }
    // JIS X 0208 (6879) + NEC row 13 (83) + NEC-selected IBM (374).
    EXPECT_EQ(converted, 7336u);
    // 0xF0-0xF9 user-defined (1880) + 0xFA-0xFC IBM extensions (388) rejected by the class.
    EXPECT_EQ(rejectedByClass, 2268u);
    EXPECT_GT(skipped, 0u);
}

TEST(TextEncodingAgainstIconv, RoundTripsExceptEarlierDuplicates) {
    size_t roundTrips = 0;
    for (size_t i = kJxShiftJisSingleByteCount; i < kJxShiftJisTableSize; ++i) {
        const JxShiftJisMapEntry& e = kJxShiftJisTable[i];
        if (e.first >= 0xF0) continue;  // not accepted by shiftJisToUtf8
        std::string in = bytes({e.first, e.second});
        std::string utf8 = toUtf8(in);
        ASSERT_EQ(utf8, std::string(reinterpret_cast<const char*>(e.utf8), e.length));
        std::string back = toShiftJis(utf8);
        uint16_t code = uint16_t(e.first << 8 | e.second);
        auto dup = kDuplicateCodes.find(code);
        if (dup == kDuplicateCodes.end()) {
            EXPECT_EQ(back, in) << std::hex << code;
            ++roundTrips;
        } else {
            EXPECT_EQ(back, bytes({dup->second >> 8, dup->second & 0xFF})) << std::hex << code;
        }
    }
    EXPECT_EQ(roundTrips, 7336u - kDuplicateCodes.size());
    for (int b = 0x01; b <= 0xDF; ++b) {
        if (b >= 0x80 && b <= 0xA0) continue;
        std::string in(1, char(b));
        EXPECT_EQ(toShiftJis(toUtf8(in)), in) << std::hex << b;
    }
}

// Every character of the table converted to Shift-JIS, against iconv. They agree except for
// the 373 characters of the NEC-selected IBM rows (0xED, 0xEE), which also sit in the IBM rows
// 0xFA-0xFC: the first code in ascending order is the 0xED/0xEE one, iconv gives the IBM one.
TEST(TextEncodingAgainstIconv, Utf8ToShiftJisTakesTheFirstCodeOfDuplicates) {
    Iconv iconv("CP932", "UTF-8");
    ASSERT_TRUE(iconv.ok());
    std::map<std::string, std::vector<uint16_t>> codesOf;
    for (size_t i = 0; i < kJxShiftJisTableSize; ++i) {
        const JxShiftJisMapEntry& e = kJxShiftJisTable[i];
        if (e.length == 0) continue;
        codesOf[std::string(reinterpret_cast<const char*>(e.utf8), e.length)].push_back(
            uint16_t(e.first << 8 | e.second));
    }
    size_t differing = 0;
    for (const auto& [utf8, codes] : codesOf) {
        uint16_t first = codes.front();
        std::string expected =
            first > 0xFF ? bytes({first >> 8, first & 0xFF}) : std::string(1, char(first));
        std::string ours = toShiftJis(utf8);
        ASSERT_EQ(ours, expected) << hex(utf8);
        std::string ref;
        ASSERT_TRUE(iconv.convert(utf8, &ref)) << hex(utf8);
        if (ref == ours) continue;
        ++differing;
        ASSERT_EQ(ref.size(), 2u);
        uint16_t refCode = uint16_t(uint8_t(ref[0]) << 8 | uint8_t(ref[1]));
        EXPECT_TRUE(first >> 8 == 0xED || first >> 8 == 0xEE) << hex(utf8);
        EXPECT_GE(refCode >> 8, 0xFA) << hex(utf8);
        EXPECT_NE(std::find(codes.begin(), codes.end(), refCode), codes.end()) << hex(utf8);
    }
    EXPECT_EQ(differing, 373u);
}

TEST(TextEncoding, KnownConversions) {
    struct Case {
        std::string sjis, utf8;
    };
    const Case cases[] = {
        {bytes({0x82, 0xA0}), bytes({0xE3, 0x81, 0x82})},  // hiragana a
        {"\\", "\\"},                                      // 0x5C stays
        {"~", "~"},                                        // 0x7E stays
        {bytes({0x81, 0x5F}), bytes({0xEF, 0xBC, 0xBC})},  // fullwidth reverse solidus
        {bytes({0x81, 0x60}), bytes({0xEF, 0xBD, 0x9E})},  // fullwidth tilde
        {bytes({0x81, 0x98}), bytes({0xC2, 0xA7})},        // section sign, 2 bytes
        {bytes({0xB1}), bytes({0xEF, 0xBD, 0xB1})},        // half-width katakana a
        {bytes({0x87, 0x40}), bytes({0xE2, 0x91, 0xA0})},  // circled 1 (NEC row 13)
        {"a" + bytes({0x93, 0xFA, 0x96, 0x7B}) + "z",      // "a", nihon, "z"
         "a" + bytes({0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}) + "z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf8(c.sjis), c.utf8) << hex(c.sjis);
        EXPECT_EQ(toShiftJis(c.utf8), c.sjis) << hex(c.utf8);
    }
}

TEST(TextEncoding, ConversionResultsAndBufferRules) {
    char out[16];
    // Written bytes and needed size include the NUL.
    EXPECT_EQ(shiftJisToUtf8("abc", -1, out, 4), 4);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(shiftJisToUtf8("abc", -1, nullptr, 0), 4);
    EXPECT_EQ(utf8ToShiftJis("abc", -1, nullptr, 0), 4);
    EXPECT_EQ(shiftJisToUtf8("\x82\xA0", -1, nullptr, 0), 4);
    EXPECT_EQ(utf8ToShiftJis("\xE3\x81\x82", -1, nullptr, 0), 3);
    // A full buffer stops without failure.
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(shiftJisToUtf8("abcdef", -1, out, 4), 4);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(utf8ToShiftJis("abcdef", -1, out, 3), 3);
    EXPECT_STREQ(out, "ab");
    // The length ends the text like a NUL.
    EXPECT_EQ(shiftJisToUtf8("abcdef", 2, out, 16), 3);
    EXPECT_STREQ(out, "ab");
    // A character that does not fit fails, leaving the text before it terminated.
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(shiftJisToUtf8("a\x82\xA0", -1, out, 4), -1);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(utf8ToShiftJis("a\xE3\x81\x82", -1, out, 3), -1);
    EXPECT_STREQ(out, "a");
    // No buffer room at all, or no text.
    EXPECT_EQ(shiftJisToUtf8("a", -1, out, 0), -1);
    EXPECT_EQ(utf8ToShiftJis("a", -1, out, -5), -1);
    EXPECT_EQ(shiftJisToUtf8(nullptr, -1, out, 16), -1);
    // An empty text gives the NUL alone.
    EXPECT_EQ(utf8ToShiftJis("", -1, out, 1), 1);
    EXPECT_STREQ(out, "");
}

TEST(TextEncoding, InvalidInputFails) {
    struct Case {
        const char* what;
        std::string text;
        bool toUtf8;
    };
    const Case cases[] = {
        {"sjis 0x80", bytes({'a', 0x80, 'b'}), true},
        {"sjis 0xA0", bytes({0xA0}), true},
        {"sjis lead at end of text", bytes({'a', 0x82}), true},
        {"sjis lead before NUL", std::string("\x82\0\xA0", 3), true},
        {"sjis IBM row", bytes({0xFA, 0x40}), true},
        {"sjis bad trail", bytes({0x82, 0x20}), true},
        {"utf8 four bytes", bytes({0xF0, 0x9F, 0x98, 0x80}), false},
        {"utf8 continuation", bytes({0x80}), false},
        {"utf8 cut off", bytes({0xE3, 0x81}), false},
        {"utf8 overlong", bytes({0xC1, 0x81}), false},
        {"utf8 bad continuation", bytes({0xE3, 0x41, 0x82}), false},
        {"utf8 unmapped", bytes({0xC3, 0xA9}), false},  // e-acute is not in code page 932
        {"utf8 byte order mark", bytes({0xEF, 0xBB, 0xBF}), false},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, 'x', sizeof(out));
        int len = static_cast<int>(c.text.size());
        int n = c.toUtf8 ? shiftJisToUtf8(c.text.data(), len, out, sizeof(out))
                         : utf8ToShiftJis(c.text.data(), len, out, sizeof(out));
        EXPECT_EQ(n, -1) << c.what;
        EXPECT_NE(std::memchr(out, 0, sizeof(out)), nullptr) << c.what << ": not terminated";
        n = c.toUtf8 ? shiftJisToUtf8(c.text.data(), len, nullptr, 0)
                     : utf8ToShiftJis(c.text.data(), len, nullptr, 0);
        EXPECT_EQ(n, -1) << c.what << " (counting)";
    }
    // The cut-off sequence is not completed from the bytes behind the length.
    EXPECT_EQ(utf8ToShiftJis("\xE3\x81\x82", 2, nullptr, 0), -1);
}

TEST(TextEncoding, DetectEncoding) {
    struct Case {
        const char* what;
        std::string text;
        uint32_t code;
    };
    const std::string a = bytes({0xE3, 0x81, 0x82});  // UTF-8 hiragana a
    const std::string bom = bytes({0xEF, 0xBB, 0xBF});
    const Case cases[] = {
        {"ascii", "hello", kJxEncodingAscii},
        {"empty", "", kJxEncodingAscii},
        {"utf8", "x" + a, kJxEncodingUtf8},
        {"utf8 with bom", bom + a, kJxEncodingUtf8Bom},
        {"utf8 with bom and ascii", bom + "abc", kJxEncodingUtf8Bom},
        {"shift-jis", bytes({0x82, 0xA0, 0x82, 0xA2}), kJxEncodingShiftJis},
        {"shift-jis katakana", bytes({0xB1, 0xB2}), kJxEncodingShiftJis},
        {"neither", bytes({0x80, 0xFF}), kJxEncodingInvalid},
        // Valid in both: UTF-8 weight 6 (bytes) >= Shift-JIS weight 6 (three characters).
        {"both, utf8 weight wins", a + a, kJxEncodingUtf8},
        // Behind a mark the Shift-JIS weight counts EF BB as a character: 8 > 6.
        {"both behind a mark", bom + a + a, kJxEncodingShiftJis},
        {"utf8 sequence cut by the end", bytes({'a', 0xE3, 0x81}), kJxEncodingShiftJis},
        {"five-byte form accepted", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), kJxEncodingUtf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectEncoding(c.text.data(), static_cast<int>(c.text.size())), c.code) << c.what;
    // Step 1 stops at a NUL; a negative length means the text up to its NUL.
    EXPECT_EQ(detectEncoding(std::string("ab\0\x82\xA0", 5).data(), 5), kJxEncodingAscii);
    EXPECT_EQ(detectEncoding("\x82\xA0", -1), kJxEncodingShiftJis);
}

TEST(TextEncoding, TrackerFollowsMultiByteCharacters) {
    struct Case {
        const char* what;
        std::string text;
        uint32_t code;
        const char* inside;  // per byte after feeding: 'L' lead, 'I' inside, '.' outside
    };
    const Case cases[] = {
        {"shift-jis", "a" + bytes({0x82, 0xA0, 0xB1, 0x93, 0xFA}) + "z", kJxEncodingShiftJis,
         ".LI.LI."},
        {"utf8", "a" + bytes({0xE3, 0x81, 0x82, 0xC2, 0xA7}) + "z", kJxEncodingUtf8, ".LIILI."},
        {"ascii", "ab", kJxEncodingAscii, ".."},
    };
    for (const Case& c : cases) {
        JxEncodingTracker t;
        t.start(c.text.c_str());
        EXPECT_EQ(t.getEncoding(), c.code) << c.what;
        bool wasInside = false;
        for (uint32_t i = 0; i < c.text.size(); ++i) {
            t.feed(c.text.c_str(), i);
            char state = '.';
            if (t.isInsideChar() && !wasInside) {
                state = 'L';
                EXPECT_TRUE(t.atLeadByte()) << c.what << " byte " << i;
                EXPECT_GT(t.getCharLength(), 1u);
            } else if (wasInside) {
                state = 'I';
            }
            if (state != 'L') {
                EXPECT_FALSE(t.atLeadByte()) << c.what << " byte " << i;
            }
            EXPECT_EQ(state, c.inside[i]) << c.what << " byte " << i;
            wasInside = t.isInsideChar();
        }
        EXPECT_FALSE(t.isInsideChar());
    }
    // With ASCII text only a NUL matches the cleared lead byte.
    JxEncodingTracker t;
    const char text[] = {'a', 0};
    t.start(text);
    t.feed(text, 1);
    EXPECT_TRUE(t.atLeadByte());
}

}  // namespace
