#include "engine/core/xml_parser.h"

#include <emmintrin.h>

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/text_encoding.h"

namespace {

const char kUnknownError[] = "Unknown error.";
const char kTooManyAttributes[] = "Too many attributes.";
const char kTooDeep[] = "Elements nested too deeply.";
const char kTokenTooLong[] = "Token too long.";
const char kOutOfMemory[] = "Out of memory.";
const char kUnexpectedEnd[] = "Unexpected end of input.";
const char kUnexpectedEndTag[] = "Unexpected end tag.";

enum State : uint8_t {
    kStart,
    kBomCheck,
    kContent,
    kTagOpen,
    kTagOpenBlank,
    kElementName,
    kAttributeList,
    kAttributeName,
    kBeforeValue,
    kValue,
    kRefStart,  // after '&' in a value
    kRefA,      // after "&a"
    kRefSkip,   // entity recognised, skipping to ';'
    kRefDecimal,
    kRefHex,
    kAfterValue,
    kEmptyElementEnd,
    kEndTag,
    kEndTagName,
    kText,
    kPiOpen,
    kPiTarget,
    kPiData,
    kSkipToGt,
    kDeclaration,
    kDeclarationQuote,  // waiting for the opening quote of a declaration value
    kDeclarationValue,
    kMarkupOpen,
    kCommentOpen,  // waiting for the second '-'
    kCommentBody,
    kCommentEnd,  // two '-' seen, waiting for '>'
};

// Byte classes for the runs scanned in one step.
enum : uint8_t {
    kStopName = 0x1,      // element name: blank, '/', '>'
    kStopAttrName = 0x2,  // attribute name: blank, '='
    kStopValue = 0x4,     // attribute value: '"', '&'
    kStopText = 0x8,      // text: blank, '<'
    kStopPi = 0x10,       // processing-instruction data: '?'
    kStopEndName = 0x20,  // end-tag name: blank, '>'
};

struct ByteClasses {
    uint8_t table[256];
    constexpr ByteClasses() : table() {
        for (int b = 0; b < 0x21; ++b)
            table[b] = kStopName | kStopAttrName | kStopText | kStopEndName;
        table[uint8_t('/')] |= kStopName;
        table[uint8_t('>')] |= kStopName | kStopEndName;
        table[uint8_t('=')] |= kStopAttrName;
        table[uint8_t('"')] |= kStopValue;
        table[uint8_t('&')] |= kStopValue;
        table[uint8_t('<')] |= kStopText;
        table[uint8_t('?')] |= kStopPi;
    }
};
constexpr ByteClasses kClasses;

// Scanning 16 bytes at a time past the end of the chunk stays inside the input buffer.
constexpr uint32_t kScanSlack = 16;

// Bit i set where byte i of `v` is one of the `kStops` bytes (see ByteClasses).
template <uint8_t kStops>
[[gnu::always_inline]] inline uint32_t stopMask(__m128i v) {
    __m128i hit = _mm_setzero_si128();
    auto is = [&](char c) { hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(c))); };
    if constexpr ((kStops & (kStopName | kStopAttrName | kStopText | kStopEndName)) != 0) {
        // Blanks: bytes up to 0x20, compared unsigned.
        hit = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v);
    }
    if constexpr ((kStops & kStopName) != 0) is('/');
    if constexpr ((kStops & (kStopName | kStopEndName)) != 0) is('>');
    if constexpr ((kStops & kStopAttrName) != 0) is('=');
    if constexpr ((kStops & kStopValue) != 0) {
        is('"');
        is('&');
    }
    if constexpr ((kStops & kStopText) != 0) is('<');
    if constexpr ((kStops & kStopPi) != 0) is('?');
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
}

// Copies the run at `p` up to its first `kStops` byte (or `end`) to `out` in whole 16-byte
// blocks, advancing both; ORs the high bits of the run's bytes into `high`. Bytes past `end` are
// read from the buffer's slack and stored in the room past the run, then ignored.
template <uint8_t kStops>
[[gnu::always_inline]] inline void copyRun(const uint8_t*& p, const uint8_t* end, char*& out,
                                           uint32_t& high) {
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        uint32_t mask = stopMask<kStops>(v);
        const size_t left = static_cast<size_t>(end - p);
        if (left < 16) mask |= ~0u << left;
        if (mask) {
            const uint32_t n = static_cast<uint32_t>(__builtin_ctz(mask));
            high |= static_cast<uint32_t>(_mm_movemask_epi8(v)) & ((1u << n) - 1);
            p += n;
            out += n;
            return;
        }
        high |= static_cast<uint32_t>(_mm_movemask_epi8(v));
        p += 16;
        out += 16;
    }
}

inline bool isBlank(uint8_t b) {
    return b < 0x21;
}

int hexDigit(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

bool containsNoCase(const char* text, const char* word) {
    size_t n = std::strlen(word);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < n && text[i] &&
               (text[i] >= 'A' && text[i] <= 'Z' ? text[i] + ('a' - 'A') : text[i]) == word[i])
            ++i;
        if (i == n) return true;
    }
    return false;
}

struct AttributeSlot {
    uint32_t nameOffset;
    uint32_t valueOffset;
    uint8_t flags;
};

enum : uint8_t {
    kNameSet = 0x1,
    kValueSet = 0x2,
    kNameOwned = 0x4,
    kValueOwned = 0x8,
};

// The state of one parse call.
class ParseRun {
public:
    ParseRun(JxStream* stream, uint32_t mode, JxXmlHandler* handler)
        : mpStream(stream),
          mMode(mode),
          mpHandler(handler),
          mpAllocator(getAllocator(kJxAllocTemporary)) {}
    ~ParseRun() {
        freeConverted();
        mpAllocator->free(mInput[0]);
        mpAllocator->free(mInput[1]);
        mpAllocator->free(mToken);
        mpAllocator->free(mPairs);
        mpAllocator->free(mSlots);
    }
    ParseRun(const ParseRun&) = delete;
    ParseRun& operator=(const ParseRun&) = delete;

    bool run();
    uint32_t encoding() const { return mEncoding; }

private:
    bool fail(const char* message) {
        mpHandler->error(message);
        return false;
    }

    // Why the token buffer could not take more bytes.
    const char* tokenError() const { return mTokenAllocationFailed ? kOutOfMemory : kTokenTooLong; }

    // Reads the next chunk into the other buffer; false at the end of the input.
    bool refill() {
        if (mEof || !mpStream) return false;
        mCurrent ^= 1;
        uint32_t n = mpStream->read(mInput[mCurrent], JxXmlParser::kReadSize);
        if (n > JxXmlParser::kReadSize) n = JxXmlParser::kReadSize;
        mPos = mInput[mCurrent];
        mEnd = mPos + n;
        std::memset(mInput[mCurrent] + n, 0, kScanSlack);  // scanned, never used
        if (n == 0) mEof = true;
        return n != 0;
    }

    // At the start of an attribute value: when little is left of the chunk, moves it to the
    // start of the other buffer and reads the next chunk behind it.
    void lookahead() {
        uint32_t left = static_cast<uint32_t>(mEnd - mPos);
        if (left >= JxXmlParser::kLookaheadSize || mEof || !mpStream) return;
        uint8_t* other = mInput[mCurrent ^ 1];
        std::memmove(other, mPos, left);
        uint32_t n = mpStream->read(other + left, JxXmlParser::kReadSize);
        if (n > JxXmlParser::kReadSize) n = JxXmlParser::kReadSize;
        if (n == 0) mEof = true;
        mCurrent ^= 1;
        mPos = other;
        mEnd = other + left + n;
        std::memset(other + left + n, 0, kScanSlack);  // scanned, never used
    }

    // Doubles the token buffer until `needed` bytes fit, up to the size limit.
    bool growToken(uint32_t needed) {
        mTokenAllocationFailed = false;
        uint32_t capacity = mTokenCapacity;
        while (capacity < needed) {
            if (capacity >= JxXmlParser::kMaxTokenSize) return false;
            capacity *= 2;
        }
        char* grown = static_cast<char*>(mpAllocator->allocate(capacity, 0));
        if (!grown) {
            mTokenAllocationFailed = true;
            return false;
        }
        std::memcpy(grown, mToken, mTokenLength);
        mpAllocator->free(mToken);
        mToken = grown;
        mTokenCapacity = capacity;
        return true;
    }

    bool append(uint8_t b) {
        if (mTokenLength == mTokenCapacity && !growToken(mTokenLength + 1)) return false;
        mToken[mTokenLength++] = static_cast<char>(b);
        mHighBits |= b;
        return true;
    }

    bool appendRun(const uint8_t* bytes, uint32_t n) {
        if (n > mTokenCapacity - mTokenLength) {
            if (n > JxXmlParser::kMaxTokenSize || !growToken(mTokenLength + n)) return false;
        }
        std::memcpy(mToken + mTokenLength, bytes, n);
        mTokenLength += n;
        for (uint32_t i = 0; i < n; ++i) mHighBits |= bytes[i];
        return true;
    }

    // Appends b and the run of following bytes of the chunk without any of `kStops`.
    template <uint8_t kStops>
    [[gnu::always_inline]] bool appendWithRun(uint8_t b) {
        constexpr uint8_t stops = kStops;
        // The token takes whole 16-byte blocks, so it needs that much room past the chunk.
        const size_t room = static_cast<size_t>(mEnd - mPos) + 1 + kScanSlack;
        if (mTokenCapacity - mTokenLength < room && !growToken(mTokenLength + room)) {
            // Near the size limit: find the run first and take exactly what it needs.
            const uint8_t* q = mPos;
            while (q < mEnd && !(kClasses.table[*q] & stops)) ++q;
            if (!append(b) || !appendRun(mPos, static_cast<uint32_t>(q - mPos))) return false;
            mPos = q;
            return true;
        }
        // Scan and copy in one pass; the token has room for the rest of the chunk.
        // Locals: the stores through `out` could otherwise alias the members.
        char* out = mToken + mTokenLength;
        *out++ = static_cast<char>(b);
        uint32_t high = b & 0x80;
        const uint8_t* q = mPos;
        copyRun<stops>(q, mEnd, out, high);
        if (high) mHighBits |= 0x80;
        mTokenLength = static_cast<uint32_t>(out - mToken);
        mPos = q;
        return true;
    }

    // Frees the converted texts of the current element.
    void freeConverted() {
        for (uint32_t i = 0; i < mConvertedCount; ++i) {
            AttributeSlot& slot = mSlots[i];
            if (slot.flags & kNameOwned) mpAllocator->free(const_cast<char*>(mPairs[i].name));
            if (slot.flags & kValueOwned) mpAllocator->free(const_cast<char*>(mPairs[i].value));
            slot.flags &= static_cast<uint8_t>(~(kNameOwned | kValueOwned));
        }
        mConvertedCount = 0;
    }

    // A converted copy of `text`, or null (no conversion wanted, or it failed).
    char* convert(const char* text) {
        if (isAscii(text, -1)) return nullptr;
        uint32_t code = detectEncoding(text, static_cast<int>(std::strlen(text)));
        bool toUtf8 = mMode == JxXmlParser::kModeShiftJisToUtf8 && code == kJxEncodingShiftJis;
        bool toShiftJis = mMode == JxXmlParser::kModeUtf8ToShiftJis &&
                          (code == kJxEncodingUtf8Bom || code == kJxEncodingUtf8);
        if (!toUtf8 && !toShiftJis) return nullptr;
        int size =
            toUtf8 ? shiftJisToUtf8(text, -1, nullptr, 0) : utf8ToShiftJis(text, -1, nullptr, 0);
        if (size <= 0) return nullptr;
        char* copy = static_cast<char*>(mpAllocator->allocate(static_cast<size_t>(size), 0));
        if (!copy) return nullptr;
        int n =
            toUtf8 ? shiftJisToUtf8(text, -1, copy, size) : utf8ToShiftJis(text, -1, copy, size);
        if (n <= 0) {
            mpAllocator->free(copy);
            return nullptr;
        }
        return copy;
    }

    // Points the pairs into the token buffer, converting where the mode asks for it.
    void prepareAttributes() {
        // Only texts with a byte of 0x80 or above are converted; none in this element's
        // tokens means nothing to examine.
        bool converting = (mMode == JxXmlParser::kModeShiftJisToUtf8 ||
                           mMode == JxXmlParser::kModeUtf8ToShiftJis) &&
                          (mHighBits & 0x80) != 0;
        for (uint32_t i = 0; i < mAttributeCount; ++i) {
            AttributeSlot& slot = mSlots[i];
            const char* name = mToken + slot.nameOffset;
            const char* value = mToken + slot.valueOffset;
            if (converting) {
                if (char* c = convert(name)) {
                    name = c;
                    slot.flags |= kNameOwned;
                }
                if (char* c = convert(value)) {
                    value = c;
                    slot.flags |= kValueOwned;
                }
            }
            mPairs[i].name = name;
            mPairs[i].value = value;
        }
        if (converting) mConvertedCount = mAttributeCount;
    }

    // The opening quote of an attribute value was consumed.
    void beginValue() {
        lookahead();
        mSlots[mAttributeCount].valueOffset = mTokenLength;
        mSlots[mAttributeCount].flags |= kValueSet;
    }

    bool startElement(bool empty) {
        if (mDepth >= JxXmlParser::kMaxDepth) return fail(kTooDeep);
        prepareAttributes();
        const char* name = mToken + mNameStart;
        mSawElement = true;
        mpHandler->startElement(name, mPairs, mAttributeCount);
        if (empty) {
            mpHandler->endElement(name);
        } else {
            ++mDepth;
        }
        return true;
    }

    void newElement() {
        freeConverted();
        mAttributeCount = 0;
        mTokenLength = 0;
        mNameStart = 0;
        mHighBits = 0;
    }

    bool reportText() {
        // More than a lone space.
        if (mTokenLength > 1 || (mTokenLength == 1 && mToken[0] != ' ')) {
            if (!append(0)) return false;
            mpHandler->text(mToken, mTokenLength - 1);
        }
        mTokenLength = 0;
        return true;
    }

    // The collected text reached the cut length: report it up to its last space.
    void cutText() {
        uint32_t length = mTokenLength;
        uint32_t space = length;
        while (space > 0 && mToken[space - 1] != ' ') --space;
        if (space > 1) {
            uint32_t at = space - 1;
            mToken[at] = 0;
            mpHandler->text(mToken, at);
            std::memmove(mToken, mToken + space, length - space);
            mTokenLength = length - space;
        } else {
            // No space to cut at: the whole piece goes out.
            mToken[length] = 0;  // capacity is above the cut length
            mpHandler->text(mToken, length);
            mTokenLength = 0;
        }
    }

    bool finishReference(uint8_t b, State* state) {
        if (!append(b)) return fail(tokenError());
        *state = kValue;
        return true;
    }

    enum FastResult { kFastNotTaken, kFastDone, kFastFailed };

    // Markup in its common forms, taken in one go: from the byte after a '<' (at mPos, not
    // consumed) through start tags with attributes name="value" (no references), empty
    // elements, end tags, blank text and the next '<', element after element. Every step is
    // the transition the byte loop in run() would make, with the same events, checks and
    // token contents; at the first byte of any other form, at the end of the chunk and when a
    // handler asks to abort, it stops in the state reached so far and the byte loop goes on
    // from there. kFastNotTaken: nothing was consumed (the byte loop handles the byte).
    FastResult fastMarkup(State* state, bool* blankRun) {
        const uint8_t* p = mPos;
        const uint8_t* end = mEnd;
        char* token = mToken;
        uint32_t length = mTokenLength;
        uint32_t high = 0;

        // Appends `first` and the following bytes up to a stop byte or the chunk's end, in
        // whole 16-byte blocks (the token has room for the chunk and the slack).
        auto appendRun = [&]<uint8_t kStops>(uint8_t first) [[gnu::always_inline]] {
            char* out = token + length;
            *out++ = static_cast<char>(first);
            high |= first & 0x80u;
            copyRun<kStops>(p, end, out, high);
            length = static_cast<uint32_t>(out - token);
        };
        // The token must hold the rest of the chunk (at most one byte more than the bytes
        // consumed), two terminators and the slack of a block copy.
        auto roomForChunk = [&]() {
            const size_t needed = length + static_cast<size_t>(end - p) + 2 + kScanSlack;
            if (needed <= mTokenCapacity) return true;
            if (needed > JxXmlParser::kMaxTokenSize || !growToken(static_cast<uint32_t>(needed)))
                return false;
            token = mToken;
            return true;
        };
        auto store = [&](State reached) {
            mPos = p;
            mTokenLength = length;
            if (high) mHighBits |= 0x80;
            high = 0;
            *state = reached;
        };
        auto load = [&]() {
            p = mPos;
            end = mEnd;
            token = mToken;
            length = mTokenLength;
        };

        bool first = true;
        for (;;) {
            // After '<'.
            if (p == end) return store(kTagOpen), kFastDone;
            uint8_t b = *p;
            if (b == '?' || b == '!' || isBlank(b)) {
                if (first) return kFastNotTaken;
                return store(kTagOpen), kFastDone;
            }
            if (b == '/') {
                ++p;
                if (p == end || isBlank(*p)) return store(kEndTag), kFastDone;
                length = 0;
                mNameStart = 0;
                if (!roomForChunk()) return store(kEndTag), kFastDone;
                const uint8_t c = *p++;
                appendRun.template operator()<kStopEndName>(c);
                if (p == end || *p != '>') return store(kEndTagName), kFastDone;
                ++p;
                token[length++] = 0;
                store(kContent);
                if (mDepth == 0) return fail(kUnexpectedEndTag), kFastFailed;
                --mDepth;
                mpHandler->endElement(mToken + mNameStart);
                if (mpHandler->isAbortRequested()) return kFastDone;
            } else {
                newElement();
                length = 0;
                high = 0;
                // Without room the byte loop takes the byte (nothing consumed when first).
                if (!roomForChunk()) return first ? kFastNotTaken : (store(kTagOpen), kFastDone);
                ++p;
                appendRun.template operator()<kStopName>(b);
                if (p == end) return store(kElementName), kFastDone;
                uint8_t c = *p++;
                token[length++] = 0;
                bool empty = false;
                if (c == '/') {
                    empty = true;
                } else if (c != '>') {
                    // Blank: the attribute list.
                    for (;;) {
                        while (p < end && isBlank(*p)) ++p;
                        if (p == end) return store(kAttributeList), kFastDone;
                        c = *p++;
                        if (c == '/') {
                            empty = true;
                            break;
                        }
                        if (c == '>') break;
                        if (mAttributeCount >= JxXmlParser::kMaxAttributes)
                            return store(kAttributeList), fail(kTooManyAttributes), kFastFailed;
                        AttributeSlot& slot = mSlots[mAttributeCount];
                        // A short name="value" within one block of 16 bytes, far enough
                        // from the chunk's end that the value needs no lookahead: found
                        // and copied with two block copies.
                        if (end - p >= static_cast<ptrdiff_t>(JxXmlParser::kLookaheadSize + 16)) {
                            const uint8_t* const at = p - 1;
                            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                            const uint32_t nameStops = stopMask<kStopAttrName>(v) & ~1u;
                            const uint32_t valueStops = stopMask<kStopValue>(v);
                            const uint32_t equals = static_cast<uint32_t>(
                                _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('='))));
                            const uint32_t quotes = static_cast<uint32_t>(
                                _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
                            const uint32_t e = static_cast<uint32_t>(__builtin_ctz(nameStops | 0x10000u));
                            // '=' then '"' after the name, then a first value byte that
                            // is no stop, then a closing '"' within the block.
                            const uint32_t afterQuote = valueStops & (~0u << (e + 2)) & 0xFFFFu;
                            if (e < 13 && (equals >> e & 1) && (quotes >> (e + 1) & 1) &&
                                afterQuote && !(afterQuote >> (e + 2) & 1)) {
                                const uint32_t t = static_cast<uint32_t>(__builtin_ctz(afterQuote));
                                if (quotes >> t & 1) {
                                    const uint32_t s = e + 2;
                                    char* out = token + length;
                                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                                    out[e] = 0;
                                    const __m128i w = _mm_loadu_si128(
                                        reinterpret_cast<const __m128i*>(at + s));
                                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e + 1), w);
                                    out[e + 1 + (t - s)] = 0;
                                    const uint32_t used = ((1u << e) - 1) | ((1u << t) - (1u << s));
                                    high |= static_cast<uint32_t>(_mm_movemask_epi8(v)) & used;
                                    slot.nameOffset = length;
                                    slot.valueOffset = length + e + 1;
                                    slot.flags = kNameSet | kValueSet;
                                    length += e + 1 + (t - s) + 1;
                                    p = at + t + 1;
                                    ++mAttributeCount;
                                    if (p == end) return store(kAfterValue), kFastDone;
                                    if (isBlank(*p)) continue;
                                    c = *p;
                                    if (c != '/' && c != '>') return store(kAfterValue), kFastDone;
                                    ++p;
                                    empty = c == '/';
                                    break;
                                }
                            }
                        }
                        slot.nameOffset = length;
                        slot.valueOffset = 0;
                        slot.flags = kNameSet;
                        appendRun.template operator()<kStopAttrName>(c);
                        if (end - p < 2 || p[0] != '=' || p[1] != '"')
                            return store(kAttributeName), kFastDone;
                        p += 2;
                        token[length++] = 0;
                        store(kValue);
                        beginValue();  // may move the chunk
                        load();
                        if (p == end || *p == '"' || *p == '&' || !roomForChunk())
                            return kFastDone;
                        const uint8_t v = *p++;
                        appendRun.template operator()<kStopValue>(v);
                        if (p == end || *p != '"') return store(kValue), kFastDone;
                        ++p;
                        token[length++] = 0;
                        ++mAttributeCount;
                        if (p == end) return store(kAfterValue), kFastDone;
                        if (isBlank(*p)) continue;
                        c = *p;
                        if (c != '/' && c != '>') return store(kAfterValue), kFastDone;
                        ++p;
                        empty = c == '/';
                        break;
                    }
                }
                if (empty) {
                    if (p == end || *p != '>') return store(kEmptyElementEnd), kFastDone;
                    ++p;
                    store(kContent);
                    if (!startElement(true)) return kFastFailed;
                    if (mpHandler->isAbortRequested()) return kFastDone;
                } else {
                    store(kText);
                    if (!startElement(false)) return kFastFailed;
                    mTokenLength = 0;
                    *blankRun = false;
                    if (mpHandler->isAbortRequested()) return kFastDone;
                    // Text: only a blank run (or nothing) before the next '<' is taken here.
                    load();
                    if (p < end && isBlank(*p)) {
                        while (p < end && isBlank(*p)) ++p;
                        token[length++] = ' ';
                        *blankRun = true;
                    }
                    if (p == end || *p != '<') return store(kText), kFastDone;
                    ++p;
                    length = 0;  // a lone space is not reported
                    first = false;
                    continue;
                }
            }
            // Content after an element's end: up to the next '<'.
            const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
            if (!lt) {
                p = end;
                return store(kContent), kFastDone;
            }
            p = static_cast<const uint8_t*>(lt) + 1;
            first = false;
        }
    }

    JxStream* mpStream;
    uint32_t mMode;
    JxXmlHandler* mpHandler;
    JxAllocator* mpAllocator;

    uint8_t* mInput[2] = {nullptr, nullptr};
    uint32_t mCurrent = 1;
    const uint8_t* mPos = nullptr;
    const uint8_t* mEnd = nullptr;
    bool mEof = false;

    char* mToken = nullptr;
    uint32_t mTokenLength = 0;
    uint32_t mTokenCapacity = 0;
    bool mTokenAllocationFailed = false;

    JxXmlAttribute* mPairs = nullptr;
    AttributeSlot* mSlots = nullptr;
    uint32_t mAttributeCount = 0;
    uint32_t mConvertedCount = 0;

    uint32_t mNameStart = 0;
    uint32_t mTargetStart = 0;
    uint32_t mDataStart = 0;
    uint32_t mDepth = 0;
    bool mSawElement = false;
    uint8_t mHighBits = 0;  // 0x80 set when a byte collected since the element started has it
    uint32_t mEncoding = JxXmlParser::kDocumentUtf8;
};

bool ParseRun::run() {
    constexpr size_t kInputAllocation = JxXmlParser::kInputBufferSize + kScanSlack;
    mInput[0] = static_cast<uint8_t*>(mpAllocator->allocate(kInputAllocation, 0));
    mInput[1] = static_cast<uint8_t*>(mpAllocator->allocate(kInputAllocation, 0));
    mToken = static_cast<char*>(mpAllocator->allocate(JxXmlParser::kTokenStartSize, 0));
    mPairs = static_cast<JxXmlAttribute*>(
        mpAllocator->allocate(sizeof(JxXmlAttribute) * JxXmlParser::kMaxAttributes, 0));
    mSlots = static_cast<AttributeSlot*>(
        mpAllocator->allocate(sizeof(AttributeSlot) * JxXmlParser::kMaxAttributes, 0));
    if (!mInput[0] || !mInput[1] || !mToken || !mPairs || !mSlots) return fail(kOutOfMemory);
    mTokenCapacity = JxXmlParser::kTokenStartSize;

    State state = kStart;
    uint8_t bomFirst = 0;
    bool declarationEncoding = false;
    bool blankRun = false;
    int commentDashes = 0;
    uint8_t refByte = 0;
    uint32_t refValue = 0;
    uint32_t refDigits = 0;
    bool refLeadingZero = false;

    for (;;) {
        if (mPos == mEnd && !refill()) break;
        if (mpHandler->isAbortRequested()) return fail(kUnknownError);
        const uint8_t b = *mPos++;
        switch (state) {
            case kStart:
                if (b == 0xFF || b == 0xFE || b == 0xEF) {
                    bomFirst = b;
                    state = kBomCheck;
                } else if (b == '<') {
                    state = kTagOpen;
                } else {
                    return fail(kUnknownError);
                }
                break;

            case kBomCheck:
                if (bomFirst == 0xFF && b == 0xFE) {
                    mEncoding = JxXmlParser::kDocumentUtf16LittleEndian;
                } else if (bomFirst == 0xFE && b == 0xFF) {
                    mEncoding = JxXmlParser::kDocumentUtf16BigEndian;
                } else if (bomFirst == 0xEF && b == 0xBB) {
                    break;  // any number of BB
                } else if (bomFirst == 0xEF && b == 0xBF) {
                    mEncoding = JxXmlParser::kDocumentUtf8;
                }
                state = kContent;
                break;

            case kContent:
                if (b == '<') {
                    state = kTagOpen;
                } else {
                    const void* lt = std::memchr(mPos, '<', static_cast<size_t>(mEnd - mPos));
                    mPos = lt ? static_cast<const uint8_t*>(lt) : mEnd;
                }
                break;

            case kTagOpen:
            case kTagOpenBlank:
                if (state == kTagOpen) {
                    --mPos;  // the fast path starts at this byte
                    const FastResult r = fastMarkup(&state, &blankRun);
                    if (r == kFastFailed) return false;
                    if (r == kFastDone) break;
                    ++mPos;
                }
                if (state == kTagOpen && b == '?') {
                    state = kPiOpen;
                } else if (state == kTagOpen && b == '!') {
                    state = kMarkupOpen;
                } else if (state == kTagOpen && b == '/') {
                    state = kEndTag;
                } else if (isBlank(b)) {
                    state = kTagOpenBlank;
                } else {
                    newElement();
                    if (!appendWithRun<kStopName>(b)) return fail(tokenError());
                    state = kElementName;
                }
                break;

            case kElementName:
                if (b == '/' || b == '>' || isBlank(b)) {
                    if (!append(0)) return fail(tokenError());
                    if (b == '/') {
                        state = kEmptyElementEnd;
                    } else if (b == '>') {
                        if (!startElement(false)) return false;
                        mTokenLength = 0;
                        blankRun = false;
                        state = kText;
                    } else {
                        state = kAttributeList;
                    }
                } else if (!appendWithRun<kStopName>(b)) {
                    return fail(tokenError());
                }
                break;

            case kAttributeList:
            case kAfterValue:
                if (b == '/') {
                    state = kEmptyElementEnd;
                } else if (b == '>') {
                    if (!startElement(false)) return false;
                    mTokenLength = 0;
                    blankRun = false;
                    state = kText;
                } else if (isBlank(b)) {
                    state = kAttributeList;
                } else if (state == kAttributeList) {
                    // New attribute. The common form name="value" followed by blanks is
                    // taken in one go while it lies in the chunk; anything else leaves the
                    // loop in the state reached so far.
                    uint8_t start = b;
                    for (;;) {
                        if (mAttributeCount >= JxXmlParser::kMaxAttributes)
                            return fail(kTooManyAttributes);
                        AttributeSlot& slot = mSlots[mAttributeCount];
                        slot.nameOffset = mTokenLength;
                        slot.valueOffset = 0;
                        slot.flags = kNameSet;
                        if (!appendWithRun<kStopAttrName>(start)) return fail(tokenError());
                        state = kAttributeName;
                        if (mEnd - mPos < 2 || mPos[0] != '=' || mPos[1] != '"') break;
                        mPos += 2;
                        if (!append(0)) return fail(tokenError());
                        beginValue();
                        state = kValue;
                        if (mPos == mEnd || *mPos == '"' || *mPos == '&') break;
                        uint8_t first = *mPos++;
                        if (!appendWithRun<kStopValue>(first)) return fail(tokenError());
                        if (mPos == mEnd || *mPos != '"') break;
                        ++mPos;
                        if (!append(0)) return fail(tokenError());
                        ++mAttributeCount;
                        state = kAfterValue;
                        if (mPos == mEnd || !isBlank(*mPos)) break;
                        while (mPos < mEnd && isBlank(*mPos)) ++mPos;
                        state = kAttributeList;
                        if (mPos == mEnd || *mPos == '/' || *mPos == '>') break;
                        start = *mPos++;
                    }
                }
                // after a value, other bytes are consumed without effect
                break;

            case kAttributeName:
                if (b == '=' || isBlank(b)) {
                    if (!append(0)) return fail(tokenError());
                    state = kBeforeValue;
                    // Usually the quote follows at once.
                    if (mPos < mEnd && *mPos == '"') {
                        ++mPos;
                        beginValue();
                        state = kValue;
                    }
                } else if (!appendWithRun<kStopAttrName>(b)) {
                    return fail(tokenError());
                }
                break;

            case kBeforeValue:
                if (b == '"') {
                    beginValue();
                    state = kValue;
                }
                break;

            case kValue:
                if (b == '"') {
                    if (!append(0)) return fail(tokenError());
                    ++mAttributeCount;
                    state = kAfterValue;
                    // A blank run after the value leads to the next attribute.
                    if (mPos < mEnd && isBlank(*mPos)) {
                        while (mPos < mEnd && isBlank(*mPos)) ++mPos;
                        state = kAttributeList;
                    }
                } else if (b == '&') {
                    state = kRefStart;
                } else if (!appendWithRun<kStopValue>(b)) {
                    return fail(tokenError());
                }
                break;

            case kRefStart:
                switch (b) {
                    case 'l':
                        refByte = '<';
                        state = kRefSkip;
                        break;
                    case 'g':
                        refByte = '>';
                        state = kRefSkip;
                        break;
                    case 'q':
                        refByte = '"';
                        state = kRefSkip;
                        break;
                    case 'a':
                        state = kRefA;
                        break;
                    case '#':
                        refValue = 0;
                        refDigits = 0;
                        refLeadingZero = false;
                        state = kRefDecimal;
                        break;
                    default:
                        return fail(kUnknownError);
                }
                break;

            case kRefA:
                if (b == 'm') {
                    refByte = '&';
                } else if (b == 'p') {
                    refByte = '\'';
                } else {
                    return fail(kUnknownError);
                }
                state = kRefSkip;
                break;

            case kRefSkip:
                if (b == ';') {
                    if (!finishReference(refByte, &state)) return false;
                } else if (b == '"') {
                    return fail(kUnknownError);  // the value ends inside the reference
                }
                break;

            case kRefDecimal:
                if (b >= '0' && b <= '9') {
                    if (++refDigits > 3) return fail(kUnknownError);
                    if (refDigits == 1 && b == '0') refLeadingZero = true;
                    refValue = refValue * 10 + (b - '0');
                } else if ((b == 'x' || b == 'X') &&
                           (refDigits == 0 || (refDigits == 1 && refLeadingZero))) {
                    refValue = 0;
                    refDigits = 0;
                    state = kRefHex;
                } else if (b == ';') {
                    // A character reference names one byte: 1-255.
                    if (refDigits == 0 || refValue == 0 || refValue > 255)
                        return fail(kUnknownError);
                    if (!finishReference(static_cast<uint8_t>(refValue), &state)) return false;
                } else {
                    return fail(kUnknownError);
                }
                break;

            case kRefHex: {
                int digit = hexDigit(b);
                if (digit >= 0) {
                    if (++refDigits > 2) return fail(kUnknownError);
                    refValue = refValue * 16 + static_cast<uint32_t>(digit);
                } else if (b == ';') {
                    if (refDigits == 0 || refValue == 0) return fail(kUnknownError);
                    if (!finishReference(static_cast<uint8_t>(refValue), &state)) return false;
                } else {
                    return fail(kUnknownError);
                }
                break;
            }

            case kEmptyElementEnd:
                if (b != '>') return fail(kUnknownError);
                if (!startElement(true)) return false;
                state = kContent;
                break;

            case kEndTag:
                if (!isBlank(b)) {
                    mTokenLength = 0;
                    mNameStart = 0;
                    if (!appendWithRun<kStopEndName>(b)) return fail(tokenError());
                    state = kEndTagName;
                }
                break;

            case kEndTagName:
                if (b == '>') {
                    if (!append(0)) return fail(tokenError());
                    if (mDepth == 0) return fail(kUnexpectedEndTag);
                    --mDepth;
                    mpHandler->endElement(mToken + mNameStart);
                    state = kContent;
                } else if (!isBlank(b) && !appendWithRun<kStopEndName>(b)) {
                    return fail(tokenError());
                }
                break;

            case kText:
                if (b == '<') {
                    if (!reportText()) return fail(tokenError());
                    state = kTagOpen;
                    break;
                }
                if (isBlank(b)) {
                    while (mPos < mEnd && isBlank(*mPos)) ++mPos;  // the rest of the run
                    if (blankRun) break;
                    blankRun = true;
                    if (!append(' ')) return fail(tokenError());
                } else {
                    blankRun = false;
                    if (!append(b)) return fail(tokenError());
                    // The run stops at the cut length so the cut happens exactly there.
                    const uint8_t* q = mPos;
                    const uint8_t* stop = mEnd;
                    // Collected text stays at or below the cut length (cut below).
                    uint32_t room = JxXmlParser::kTextCutLength - mTokenLength;
                    if (static_cast<uint32_t>(stop - q) > room) stop = q + room;
                    while (q < stop && !(kClasses.table[*q] & kStopText)) ++q;
                    if (!appendRun(mPos, static_cast<uint32_t>(q - mPos)))
                        return fail(tokenError());
                    mPos = q;
                }
                if (mTokenLength >= JxXmlParser::kTextCutLength) cutText();
                break;

            case kPiOpen:
                if (b == 'x') {
                    mpHandler->xmlDeclaration();
                    state = kDeclaration;
                } else {
                    mTokenLength = 0;
                    mTargetStart = 0;
                    if (!append(b)) return fail(tokenError());
                    state = kPiTarget;
                }
                break;

            case kPiTarget:
                if (isBlank(b)) {
                    if (!append(0)) return fail(tokenError());
                    mDataStart = mTokenLength;
                    state = kPiData;
                } else if (!append(b)) {
                    return fail(tokenError());
                }
                break;

            case kPiData:
                if (b == '?') {
                    if (!append(0)) return fail(tokenError());
                    mpHandler->processingInstruction(mToken + mTargetStart, mToken + mDataStart);
                    state = kSkipToGt;
                } else if (!appendWithRun<kStopPi>(b)) {
                    return fail(tokenError());
                }
                break;

            case kSkipToGt:
                if (b == '>') state = kContent;
                break;

            case kDeclaration:
                if (b == '>') {
                    state = kContent;
                } else if (b == 'v' || b == 'e') {
                    declarationEncoding = b == 'e';
                    state = kDeclarationQuote;
                }
                break;

            case kDeclarationQuote:
                if (b == '"') {
                    mTokenLength = 0;
                    state = kDeclarationValue;
                }
                break;

            case kDeclarationValue:
                if (b == '"') {
                    if (!append(0)) return fail(tokenError());
                    if (declarationEncoding) {
                        if (containsNoCase(mToken, "shift-jis")) {
                            mEncoding = JxXmlParser::kDocumentShiftJis;
                        } else if (containsNoCase(mToken, "utf-8")) {
                            mEncoding = JxXmlParser::kDocumentUtf8;
                        }
                    }
                    state = kDeclaration;
                } else if (!append(b)) {
                    return fail(tokenError());
                }
                break;

            case kMarkupOpen:
                state = b == '-' ? kCommentOpen : kSkipToGt;
                break;

            case kCommentOpen:
                if (b == '-') {
                    commentDashes = 0;
                    state = kCommentBody;
                }
                break;

            case kCommentBody:
                if (b == '-') {
                    if (++commentDashes == 2) state = kCommentEnd;
                } else {
                    commentDashes = 0;
                    const void* dash = std::memchr(mPos, '-', static_cast<size_t>(mEnd - mPos));
                    mPos = dash ? static_cast<const uint8_t*>(dash) : mEnd;
                }
                break;

            case kCommentEnd:
                if (b == '>') state = kContent;
                break;
        }
    }

    if (mpHandler->isAbortRequested()) return fail(kUnknownError);
    // One complete document: something was read, all markup and elements are closed.
    if (state != kContent || mDepth != 0 || !mSawElement) return fail(kUnexpectedEnd);
    mpHandler->endDocument();
    return true;
}

}  // namespace

JxXmlParser::JxXmlParser(JxStream* stream, uint32_t mode) : mpStream(stream), mMode(mode) {}

bool JxXmlParser::parse(JxXmlHandler* handler) {
    JxXmlHandler fallback;
    if (!handler) handler = &fallback;
    ParseRun run(mpStream, mMode, handler);
    bool ok = run.run();
    mDocumentEncoding = run.encoding();
    return ok;
}
