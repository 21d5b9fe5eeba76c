#include "platform/cardservice/ktr_text.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/text_encoding.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The code point of the UTF-8 sequence at s (s[0] != 0); *length gets the bytes it takes. An
// invalid, overlong or cut-off sequence, or a surrogate, is U+FFFD of one byte.
char32_t decodeUtf8(const uint8_t* s, size_t* length) {
    uint8_t b = s[0];
    *length = 1;
    if (b < 0x80) return b;
    size_t n = b >= 0xC2 && b <= 0xDF   ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4
                                        : 0;
    if (n == 0) return kReplacement;
    char32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if (!isContinuation(s[k])) return kReplacement;  // also stops at the terminating zero
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return kReplacement;
    *length = n;
    return cp;
}

// The code point of the Shift-JIS character at s (s[0] != 0).
char32_t decodeShiftJis(const uint8_t* s, size_t* length) {
    *length = 1;
    if (s[0] < 0x80) return s[0];
    uint32_t kind;
    uint32_t count = shiftJisCharClass(s[0], s[1], &kind);
    if (count == 0) return kReplacement;
    *length = count;
    char utf8[8];
    if (shiftJisToUtf8(reinterpret_cast<const char*>(s), static_cast<int>(count), utf8,
                       sizeof utf8) <= 1)
        return kReplacement;  // valid but without a mapping
    size_t used;
    return decodeUtf8(reinterpret_cast<const uint8_t*>(utf8), &used);
}

char32_t decodeUtf16(const char16_t* s, size_t* length) {
    *length = 1;
    char16_t u = s[0];
    if (u < 0xD800 || u > 0xDFFF) return u;
    if (u <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
        *length = 2;
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[1] - 0xDC00);
    }
    return kReplacement;
}

size_t encodeUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t encodeShiftJis(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    char utf8[4];
    char sjis[3];
    if (cp < 0x10000) {
        int written =
            utf8ToShiftJis(utf8, static_cast<int>(encodeUtf8(cp, utf8)), sjis, sizeof sjis);
        if (written > 1) {
            std::memcpy(out, sjis, static_cast<size_t>(written - 1));
            return static_cast<size_t>(written - 1);
        }
    }
    out[0] = '?';
    return 1;
}

size_t encodeUtf16(char32_t cp, char16_t* out) {
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return 2;
}

// Converts a zero-terminated text of In units to Out units: counts first, then allocates the
// zero-filled result and converts into it.
template <typename Out, typename In, typename Decode, typename Encode>
Out* convert(const In* text, Decode decode, Encode encode) {
    if (!text) return nullptr;
    Out unit[4];
    size_t count = 0;
    for (size_t i = 0, n; text[i] != 0; i += n) {
        count += encode(decode(text + i, &n), unit);
        if (count + 1 > kKtrMaxConvertedUnits) return nullptr;
    }
    Out* result = static_cast<Out*>(::operator new((count + 1) * sizeof(Out), std::nothrow));
    if (!result) return nullptr;
    size_t out = 0;
    for (size_t i = 0, n; text[i] != 0; i += n) out += encode(decode(text + i, &n), result + out);
    result[out] = 0;
    return result;
}

const uint8_t* bytes(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
}

// The magnitude and sign of a decimal text; the magnitude is held at 2^64 - 1.
int64_t parseDecimal(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        magnitude = magnitude > (UINT64_MAX - digit) / 10 ? UINT64_MAX : magnitude * 10 + digit;
    }
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
    if (negative) return magnitude > kMaxPositive ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return magnitude > kMaxPositive ? INT64_MAX : static_cast<int64_t>(magnitude);
}

char* formatText(size_t size, const char* format, auto value) {
    char* text = ktrNewText(size);
    if (text) std::snprintf(text, size, format, value);
    return text;
}

}  // namespace

char16_t* ktrUtf8ToWide(const char* text, uint32_t codePage) {
    auto toWide = [](char32_t cp, char16_t* out) { return encodeUtf16(cp, out); };
    if (codePage == kKtrCodePageUtf8)
        return convert<char16_t>(
            bytes(text), [](const uint8_t* s, size_t* n) { return decodeUtf8(s, n); }, toWide);
    if (codePage == kKtrCodePageSystem)
        return convert<char16_t>(
            bytes(text), [](const uint8_t* s, size_t* n) { return decodeShiftJis(s, n); }, toWide);
    return nullptr;
}

char* ktrWideToMultiByte(const char16_t* text, uint32_t codePage) {
    auto fromWide = [](const char16_t* s, size_t* n) { return decodeUtf16(s, n); };
    if (codePage == kKtrCodePageUtf8)
        return convert<char>(text, fromWide,
                             [](char32_t cp, char* out) { return encodeUtf8(cp, out); });
    if (codePage == kKtrCodePageSystem)
        return convert<char>(text, fromWide,
                             [](char32_t cp, char* out) { return encodeShiftJis(cp, out); });
    return nullptr;
}

namespace {

char* throughWide(const char* text, uint32_t from, uint32_t to) {
    char16_t* wide = ktrUtf8ToWide(text, from);
    if (!wide) return nullptr;
    char* result = ktrWideToMultiByte(wide, to);
    ::operator delete(wide);
    return result;
}

}  // namespace

char* ktrUtf8ToAnsi(const char* text) {
    return throughWide(text, kKtrCodePageUtf8, kKtrCodePageSystem);
}

char* ktrAnsiToUtf8(const char* text) {
    return throughWide(text, kKtrCodePageSystem, kKtrCodePageUtf8);
}

char* ktrIntToText(int32_t value) {
    return formatText(12, "%d", static_cast<int>(value));
}

char* ktrUIntToText(uint32_t value) {
    return formatText(12, "%u", static_cast<unsigned>(value));
}

char* ktrInt64ToText(int64_t value) {
    return formatText(21, "%lld", static_cast<long long>(value));
}

int32_t ktrTextToInt(const char* text) {
    int64_t value = parseDecimal(text);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t ktrTextToUInt(const char* text) {
    return static_cast<uint32_t>(static_cast<uint64_t>(parseDecimal(text)));
}

int64_t ktrTextToInt64(const char* text) {
    return parseDecimal(text);
}

char* ktrNewText(size_t size) {
    char* text = static_cast<char*>(::operator new(size, std::nothrow));
    if (text) std::memset(text, 0, size);
    return text;
}

void ktrCopyField(char* field, size_t size, const char* text) {
    if (size == 0) return;
    std::memset(field, 0, size);
    if (!text) return;
    const uint8_t* s = bytes(text);
    size_t i = 0;
    while (s[i] != 0) {
        uint32_t kind;
        size_t count = s[i] < 0x80 ? 1 : shiftJisCharClass(s[i], s[i + 1], &kind);
        if (count == 0) count = 1;
        if (i + count > size - 1) break;
        i += count;
    }
    std::memcpy(field, text, i);
}
