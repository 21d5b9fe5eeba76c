// Shift-JIS (code page 932) and UTF-8 text helpers.
//
// The engine keeps its texts in Shift-JIS and reads and writes XML in UTF-8. These helpers
// classify bytes of both encodings, tell which encoding a text is in, and convert between
// them through the mapping table of shift_jis_table.h. Conversions look characters up in the
// table's order, so where several Shift-JIS codes map to one character (the NEC and IBM
// duplicates of code page 932) the first code in ascending order is produced.
//
// Texts are byte strings: `length` < 0 means "up to the NUL"; a NUL also ends a text with a
// length. Nothing is read beyond the length or the NUL. All functions are pure; any thread.
#pragma once

#include <cstdint>

// Encoding codes of detectEncoding and JxEncodingTracker.
enum JxTextEncoding : uint32_t {
    kJxEncodingInvalid = 0,  // valid in neither encoding
    kJxEncodingAscii = 1,    // no byte of 0x80 or above
    kJxEncodingShiftJis = 2,
    kJxEncodingUtf8Bom = 3,  // UTF-8 behind the byte-order mark EF BB BF
    kJxEncodingUtf8 = 4,
};

// Kinds of shiftJisCharClass.
enum JxShiftJisCharKind : uint32_t {
    kJxShiftJisInvalid = 0,
    kJxShiftJisAscii = 1,     // below 0x80, one byte
    kJxShiftJisKatakana = 2,  // half-width katakana 0xA1-0xDF, one byte
    kJxShiftJisDouble = 3,    // lead 0x81-0x9F or 0xE0-0xEF, trail 0x40-0x7E or 0x80-0xFC
};

// True when `first` is 0x81-0x9F or 0xE0-0xFC and `second` is 0x40-0x7E or 0x80-0xFC.
bool isShiftJisChar(uint8_t first, uint8_t second);

// True when no byte before the NUL or the length is 0x80 or above. A null text is ASCII.
bool isAscii(const char* text, int length);

// Bytes of the UTF-8 sequence that `lead` starts: 1 for 0x00-0x7F, 2 for 0xC0-0xDF, 3 for
// 0xE0-0xEF, 4 for 0xF0-0xF7, 5 for 0xF8-0xFB, 6 for 0xFC-0xFD, 0 for 0x80-0xBF, 0xFE, 0xFF.
uint32_t utf8SequenceLength(uint8_t lead);

// Byte count (0, 1 or 2) of the Shift-JIS character that starts with `byte` followed by
// `next`; its JxShiftJisCharKind goes to *kind when kind is not null. The lead bytes
// 0xF0-0xFC are invalid here, although isShiftJisChar accepts them.
uint32_t shiftJisCharClass(uint8_t byte, uint8_t next, uint32_t* kind);

// Converts Shift-JIS to UTF-8 (and UTF-8 to Shift-JIS). With a null buffer only counts.
// Returns, with a buffer, the bytes written including the terminating NUL; without one, the
// size needed including the NUL; -1 on failure (also for a null text, or a buffer with a size
// of 0 or less). Conversion stops without failure at the NUL, the length or a full buffer
// (one byte stays reserved for the NUL); the output is NUL-terminated where it stops, also on
// failure.
// Shift-JIS to UTF-8 fails at a byte that shiftJisCharClass finds invalid and at a character
// whose UTF-8 bytes do not fit; a valid character without a mapping is skipped.
int shiftJisToUtf8(const char* text, int length, char* buffer, int size);
// UTF-8 to Shift-JIS fails at a sequence that maps to nothing (any sequence of 4 or more
// bytes, a stray continuation byte, a sequence cut off by the NUL or the length) and at a
// character whose Shift-JIS bytes do not fit.
int utf8ToShiftJis(const char* text, int length, char* buffer, int size);

// The JxTextEncoding of a text. Non-ASCII texts are scanned as Shift-JIS (weight: 2 per
// double-byte character) and as UTF-8 (from the fourth byte after a byte-order mark; weight:
// the bytes of its sequences); a valid UTF-8 text gives 3 or 4 unless its weight is smaller
// than the Shift-JIS weight, then 2; else a valid Shift-JIS text gives 2, anything else 0.
uint32_t detectEncoding(const char* text, int length);

// Follows a text byte by byte so a writer can keep the bytes of one multi-byte character
// together. Not shared between threads.
class JxEncodingTracker {
public:
    JxEncodingTracker() = default;
    virtual ~JxEncodingTracker() = default;

    // Takes the encoding from detectEncoding of the whole (NUL-terminated) text; clears the rest.
    void start(const char* text);
    // Consumes text[index].
    void feed(const char* text, uint32_t index);
    // True while bytes of a multi-byte character are still to come.
    bool isInsideChar() const { return mRemaining != 0; }
    // True right after the lead byte of a multi-byte character was fed (with no character
    // being followed it compares the last byte with 0, so it is also true after a NUL).
    bool atLeadByte() const { return mLastByte == mLeadByte; }

    uint32_t getEncoding() const { return mEncoding; }
    // Length of the character being followed; 0 when none.
    uint32_t getCharLength() const { return mLength; }

private:
    uint32_t mEncoding = kJxEncodingInvalid;
    uint8_t mLeadByte = 0;
    uint8_t mLastByte = 0;
    uint32_t mLength = 0;
    uint32_t mRemaining = 0;
};
