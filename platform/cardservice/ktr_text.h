// Text and number conversions of the card-service framework.
//
// The framework keeps its texts in the system code page, which here is the Japanese code page
// (Shift-JIS, code page 932), and exchanges UTF-8 with the card server; UTF-16 ("wide") texts
// sit between the two. Conversions are lenient as the platform's: a byte or sequence that is
// not valid in its encoding becomes U+FFFD, a character the target encoding lacks becomes '?'.
//
// Every function that returns a text returns a zero-terminated heap text that the caller frees
// with operator delete, or null. No locale is read or changed; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Code pages of ktrUtf8ToWide and ktrWideToMultiByte.
inline constexpr uint32_t kKtrCodePageSystem = 0;  // the Japanese code page
inline constexpr uint32_t kKtrCodePageUtf8 = 65001;
// Longest result of a conversion, in units (bytes or UTF-16 units) with the terminating zero.
inline constexpr size_t kKtrMaxConvertedUnits = 0x100000;

// UTF-8 (kKtrCodePageUtf8) or system-code-page (kKtrCodePageSystem) text to UTF-16. Null for a
// null text, any other code page, a result above kKtrMaxConvertedUnits or no memory.
char16_t* ktrUtf8ToWide(const char* text, uint32_t codePage);
// UTF-16 to UTF-8 or system-code-page text, under the same rules.
char* ktrWideToMultiByte(const char16_t* text, uint32_t codePage);
// UTF-8 to system-code-page text, through UTF-16.
char* ktrUtf8ToAnsi(const char* text);
// System-code-page text to UTF-8, through UTF-16.
char* ktrAnsiToUtf8(const char* text);

// Decimal texts: signed 32-bit (12-byte text), a 32-bit value as unsigned (12 bytes), signed
// 64-bit (21 bytes). Null when no memory.
char* ktrIntToText(int32_t value);
char* ktrUIntToText(uint32_t value);
char* ktrInt64ToText(int64_t value);

// Decimal text to number: leading white space, an optional sign, then digits up to the first
// other character; values beyond the range are held at its end. 0 for a null text or no digits.
int32_t ktrTextToInt(const char* text);
// Read as a 64-bit number (as ktrTextToInt64) of which the low 32 bits are kept.
uint32_t ktrTextToUInt(const char* text);
int64_t ktrTextToInt64(const char* text);

// A zero-filled heap text of `size` bytes (freed with operator delete); null when no memory.
char* ktrNewText(size_t size);
// Clears the `size`-byte field and copies at most size - 1 bytes of `text` (nothing for null),
// not keeping the first byte of a double-byte character whose second byte is cut off.
void ktrCopyField(char* field, size_t size, const char* text);
