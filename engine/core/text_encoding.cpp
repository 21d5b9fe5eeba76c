/*
 * Converts text between Shift-JIS and UTF-8, classifies Shift-JIS and UTF-8 bytes, and guesses
 * which encoding a text uses. Both conversions walk the text one character at a time and look each
 * one up through a shared index, built from kJxShiftJisTable on first use. JxEncodingTracker runs
 * the detection once in start and then follows multi-byte characters as feed gets the bytes, which
 * must come from the same text, in order. A negative length means that the text ends at its NUL.
 */
#include "engine/core/text_encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/core/shift_jis_table.h"

namespace {

// Table indexes are stored in 16 bits, so this value can't serve as an index and the table must
// stay below 65536 entries.
constexpr uint16_t kNoEntry = 0xFFFF;
constexpr uint32_t kFirstLead = 0x81;
constexpr uint32_t kLastLead = 0xFC;

// Lookups into the mapping table that give the same entry as a scan of the table from its
// start: by Shift-JIS code (codes are unique in the table) and by UTF-8 bytes (the lowest
// entry index of each distinct byte sequence).
class TableIndex {
public:
    TableIndex() {
        std::fill(std::begin(mDouble), std::end(mDouble), kNoEntry);
        std::vector<Key> keys;
        keys.reserve(kJxShiftJisTableSize);
        for (size_t i = 0; i < kJxShiftJisTableSize; ++i) {
            const JxShiftJisMapEntry& e = kJxShiftJisTable[i];
            // Only the first entry for a code is kept, as a scan would find it. doubleSlot has no
            // range check, so a nonzero first byte in the table must lie between 0x81 and 0xFC.
            if (e.first != 0 && mDouble[doubleSlot(e.first, e.second)] == kNoEntry)
                mDouble[doubleSlot(e.first, e.second)] = static_cast<uint16_t>(i);
            if (e.length != 0)
                keys.push_back(
                    {utf8Key(e.length, e.utf8[0], e.utf8[1], e.utf8[2]), static_cast<uint16_t>(i)});
        }
        // Ordering equal keys by index puts the lowest index first, and std::unique keeps the
        // first of each run.
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.key != b.key ? a.key < b.key : a.index < b.index;
        });
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const Key& a, const Key& b) { return a.key == b.key; }),
                   keys.end());
        mUtf8 = std::move(keys);
    }

    // The length in the top byte keeps sequences of different lengths apart: E3 81 82 gives
    // 0x03E38182. Unused bytes must be 0 in the table and in the lookup alike, or equal characters
    // would not match.
    static uint32_t utf8Key(uint32_t n, uint8_t b0, uint8_t b1, uint8_t b2) {
        return (n << 24) | (uint32_t(b0) << 16) | (uint32_t(b1) << 8) | b2;
    }

    // Entry of a single byte or a double-byte code; null when the table has none.
    const JxShiftJisMapEntry* findShiftJis(uint8_t first, uint8_t second) const {
        // Relies on the table starting with the single bytes 1 to 255 in order: byte 0xB1 (177) is
        // entry 176.
        if (first == 0) return second ? &kJxShiftJisTable[second - 1] : nullptr;
        // Must come before doubleSlot, whose unsigned subtraction would wrap for a smaller byte.
        if (first < kFirstLead || first > kLastLead) return nullptr;
        uint16_t i = mDouble[doubleSlot(first, second)];
        return i == kNoEntry ? nullptr : &kJxShiftJisTable[i];
    }

    const JxShiftJisMapEntry* findUtf8(uint32_t key) const {
        auto it = std::lower_bound(mUtf8.begin(), mUtf8.end(), key,
                                   [](const Key& k, uint32_t v) { return k.key < v; });
        return it != mUtf8.end() && it->key == key ? &kJxShiftJisTable[it->index] : nullptr;
    }

private:
    struct Key {
        uint32_t key;
        uint16_t index;
    };

    // One row of 256 per lead byte: 82 A0 gives 1 * 256 + 160 = 416.
    static size_t doubleSlot(uint8_t first, uint8_t second) {
        return (size_t(first) - kFirstLead) * 256 + second;
    }

    uint16_t mDouble[(kLastLead - kFirstLead + 1) * 256];
    std::vector<Key> mUtf8;
};

const TableIndex& tableIndex() {
    // Built by the first call; C++ guarantees a single initialization even when threads race, and
    // the index is only read afterwards.
    static const TableIndex index;
    return index;
}

size_t textEnd(const char* text, int length) {
    return length < 0 ? std::strlen(text) : static_cast<size_t>(length);
}

}  // namespace

// Accepts lead bytes up to 0xFC, while shiftJisCharClass stops at 0xEF: F0 40 is a character here
// and invalid there.
bool isShiftJisChar(uint8_t first, uint8_t second) {
    bool lead = (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC);
    bool trail = (second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFC);
    return lead && trail;
}

bool isAscii(const char* text, int length) {
    if (!text) return true;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    if (length < 0) {
        for (; *s; ++s)
            if (*s >= 0x80) return false;
        return true;
    }
    // Stops at a NUL even before length is reached; the bound is tested first so that s[length]
    // isn't read.
    for (int i = 0; i < length && s[i]; ++i)
        if (s[i] >= 0x80) return false;
    return true;
}

uint32_t utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    // 0x80 to 0xBF are continuation bytes and can't start a character.
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 0;
}

uint32_t shiftJisCharClass(uint8_t byte, uint8_t next, uint32_t* kind) {
    uint32_t k = kJxShiftJisInvalid;
    uint32_t count = 0;
    if (byte < 0x80) {
        k = kJxShiftJisAscii;
        count = 1;
    } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xEF)) {
        // Callers pass 0 for next at the end of the text. It is no valid trail byte, so a lead
        // byte cut off there is invalid (count 0).
        if ((next >= 0x40 && next <= 0x7E) || (next >= 0x80 && next <= 0xFC)) {
            k = kJxShiftJisDouble;
            count = 2;
        }
    } else if (byte >= 0xA1 && byte <= 0xDF) {
        k = kJxShiftJisKatakana;
        count = 1;
    }
    if (kind) *kind = k;
    return count;
}

int shiftJisToUtf8(const char* text, int length, char* buffer, int size) {
    if (!text || (buffer && size <= 0)) return -1;
    const TableIndex& index = tableIndex();
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    const size_t end = length < 0 ? SIZE_MAX : static_cast<size_t>(length);
    // One byte is held back for the NUL. Without a buffer there is no limit and the function only
    // measures.
    const size_t limit = buffer ? static_cast<size_t>(size) - 1 : SIZE_MAX;
    size_t out = 0;
    auto fail = [&]() {
        if (buffer) buffer[out] = 0;
        return -1;
    };
    for (size_t i = 0; i < end && s[i] != 0;) {
        // A text that fills the buffer exactly between characters is cut there and counts as
        // success, while a character that fits only in part fails below. With size 4, "ABCD"
        // yields "ABC" and 4, but "A" and a 3-byte character yield -1.
        if (out >= limit) break;
        uint8_t b = s[i];
        if (b < 0x80) {
            if (buffer) buffer[out] = static_cast<char>(b);
            ++out;
            ++i;
            continue;
        }
        uint8_t next = i + 1 < end ? s[i + 1] : 0;
        uint32_t kind;
        uint32_t count = shiftJisCharClass(b, next, &kind);
        if (count == 0) return fail();
        const JxShiftJisMapEntry* e =
            kind == kJxShiftJisDouble ? index.findShiftJis(b, next) : index.findShiftJis(0, b);
        i += count;
        if (!e || e->length == 0) continue;  // no mapping: skipped
        if (out + e->length > limit) return fail();
        if (buffer) std::memcpy(buffer + out, e->utf8, e->length);
        out += e->length;
    }
    if (buffer) buffer[out] = 0;
    return static_cast<int>(out + 1);
}

int utf8ToShiftJis(const char* text, int length, char* buffer, int size) {
    if (!text || (buffer && size <= 0)) return -1;
    const TableIndex& index = tableIndex();
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    const size_t end = length < 0 ? SIZE_MAX : static_cast<size_t>(length);
    const size_t limit = buffer ? static_cast<size_t>(size) - 1 : SIZE_MAX;
    size_t out = 0;
    auto fail = [&]() {
        if (buffer) buffer[out] = 0;
        return -1;
    };
    for (size_t i = 0; i < end && s[i] != 0;) {
        if (out >= limit) break;
        uint32_t n = utf8SequenceLength(s[i]);
        // Lookup keys hold at most 3 bytes, so longer sequences can't be found.
        if (n == 0 || n > 3) return fail();
        uint8_t bytes[3] = {0, 0, 0};
        for (uint32_t k = 0; k < n; ++k) {
            if (i + k >= end || s[i + k] == 0) return fail();  // cut off
            bytes[k] = s[i + k];
        }
        const JxShiftJisMapEntry* e =
            index.findUtf8(TableIndex::utf8Key(n, bytes[0], bytes[1], bytes[2]));
        // An unmapped character ends this direction with -1, whereas shiftJisToUtf8 skips it.
        if (!e) return fail();
        size_t count = e->first != 0 ? 2 : 1;
        if (out + count > limit) return fail();
        if (buffer) {
            if (count == 2) buffer[out++] = static_cast<char>(e->first);
            buffer[out++] = static_cast<char>(e->second);
        } else {
            out += count;
        }
        i += n;
    }
    if (buffer) buffer[out] = 0;
    return static_cast<int>(out + 1);
}

uint32_t detectEncoding(const char* text, int length) {
    if (isAscii(text, length)) return kJxEncodingAscii;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    const size_t n = textEnd(text, length);

    uint32_t result = kJxEncodingShiftJis;
    size_t sjisWeight = 0;
    for (size_t i = 0; i < n;) {
        uint32_t kind;
        uint32_t count = shiftJisCharClass(s[i], i + 1 < n ? s[i + 1] : 0, &kind);
        if (count == 0) {
            // Final only if the text isn't UTF-8 either; the weight of 0 lets any valid UTF-8 win
            // below.
            result = kJxEncodingInvalid;
            sjisWeight = 0;
            break;
        }
        if (kind == kJxShiftJisDouble) sjisWeight += 2;
        i += count;
    }

    const bool bom = n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
    size_t utf8Weight = 0;
    bool utf8 = true;
    for (size_t i = bom ? 3 : 0; i < n && utf8;) {
        uint32_t len = utf8SequenceLength(s[i]);
        if (len == 0 || len > n - i) {
            utf8 = false;
            break;
        }
        for (uint32_t k = 1; k < len; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) utf8 = false;
        utf8Weight += len;
        i += len;
    }
    // A tie goes to UTF-8. E3 81 82 E3 81 84 also reads as three double-byte Shift-JIS characters,
    // so both weights are 6 and the answer is UTF-8.
    if (utf8)
        result = utf8Weight < sjisWeight ? kJxEncodingShiftJis
                                         : (bom ? kJxEncodingUtf8Bom : kJxEncodingUtf8);
    return result;
}

void JxEncodingTracker::start(const char* text) {
    mEncoding = text ? detectEncoding(text, static_cast<int>(std::strlen(text))) : kJxEncodingAscii;
    mLeadByte = 0;
    mLastByte = 0;
    mLength = 0;
    mRemaining = 0;
}

void JxEncodingTracker::feed(const char* text, uint32_t index) {
    uint8_t b = static_cast<uint8_t>(text[index]);
    if (mRemaining == 0) {
        if (mEncoding == kJxEncodingShiftJis) {
            // Wider than shiftJisCharClass, but detection has already ruled out 0x80 and 0xF0 to
            // 0xFC at the start of a character in a text it calls Shift-JIS.
            if ((b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
                mLeadByte = b;
                mLength = mRemaining = 2;
            }
        } else if (mEncoding == kJxEncodingUtf8Bom || mEncoding == kJxEncodingUtf8) {
            uint32_t len = utf8SequenceLength(b);
            if (len > 1) {
                mLeadByte = b;
                mLength = mRemaining = len;
            }
        }
    }
    mLastByte = b;
    // The lead byte is counted here too, so mRemaining is what is still to come: E3 81 82 leaves
    // 2, 1, then 0, which clears the lead byte and length.
    if (mRemaining != 0 && --mRemaining == 0) {
        mLeadByte = 0;
        mLength = 0;
    }
}
