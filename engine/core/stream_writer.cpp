/*
 * Collects output in a buffer, lays out records from format strings and resolves references
 * between written objects. Values pass through putValue() and blocks through write(); flush()
 * moves the buffer to the stream, and tell() adds the buffered bytes to the stream's position.
 * writeReference() leaves a zero placeholder for an object not yet placed, and markObject() later
 * patches it with the object's offset in the current scope. Scopes share one entry table, each
 * using a range of it. The swapping writer reverses the bytes of values and patches.
 */
#include "engine/core/stream_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"

namespace {

constexpr uint32_t kMinBuffer = 16;
// A 32-bit word cannot hold more than 32 fields of non-zero width.
constexpr uint32_t kMaxBitFields = 32;

JxAllocator* temporary() {
    return getAllocator(kJxAllocTemporary);
}

// Widths listed between '{' and '}' (decimal numbers separated by any non-digit). Answers the
// character after the '}' (or the end of the text).
const char* parseWidths(const char* p, uint32_t* widths, uint32_t* count) {
    *count = 0;
    while (*p && *p != '}') {
        if (*p >= '0' && *p <= '9') {
            uint32_t w = 0;
            while (*p >= '0' && *p <= '9') {
                // The cap keeps a long number from overflowing; 1000 is still far too wide for a
                // word, so repackBitFields() stops there.
                w = std::min<uint32_t>(w * 10 + static_cast<uint32_t>(*p - '0'), 1000);
                ++p;
            }
            // Widths past the limit are parsed but dropped, so the text position stays right.
            if (*count < kMaxBitFields) widths[(*count)++] = w;
        } else {
            ++p;
        }
    }
    return *p ? p + 1 : p;
}

}  // namespace

void* JxStreamWriter::operator new(std::size_t size) noexcept {
    return jxGlobalAlloc(size);
}

void JxStreamWriter::operator delete(void* block) {
    jxGlobalFree(block);
}

JxStreamWriter::JxStreamWriter(JxStream* stream, uint32_t bufferSize, uint32_t tableCapacity)
    : mpStream(stream), mBufferSize(std::max(bufferSize, kMinBuffer)) {
    mpBuffer = static_cast<uint8_t*>(temporary()->allocate(mBufferSize, 16));
    if (!mpBuffer) {
        mBufferSize = 0;
        // A missing buffer is flagged at once, although writes still go straight to the stream. A
        // missing table is not flagged, since ensureEntry() tries again on demand.
        mFailed = true;
    }
    if (tableCapacity) {
        mpEntries = static_cast<Entry*>(temporary()->allocate(sizeof(Entry) * tableCapacity, 16));
        mCapacity = mpEntries ? tableCapacity : 0;
    }
}

JxStreamWriter::~JxStreamWriter() {
    // Must come before the buffer is freed, or the last buffered bytes would be lost.
    flush();
    temporary()->free(mpBuffer);
    temporary()->free(mpEntries);
}

// --- Buffering ------------------------------------------------------------------------------

void JxStreamWriter::putValue(const void* bytes, uint32_t w) {
    // Flushes only if the value does not fit: with 14 of 16 bytes used, 2 bytes still fit and 4 do
    // not. A value is thus never split between stream and buffer, which patchPlaceholder() relies
    // on.
    if (mUsed + w - 1 >= mBufferSize) flush();
    if (mUsed + w > mBufferSize) {
        // No buffer: straight to the stream.
        if (mpStream && mpStream->write(bytes, w) != w) mFailed = true;
        return;
    }
    memcpy(mpBuffer + mUsed, bytes, w);
    mUsed += w;
}

void JxStreamWriter::writeU16(uint16_t value) {
    putValue(&value, 2);
}
void JxStreamWriter::writeU32(uint32_t value) {
    putValue(&value, 4);
}
void JxStreamWriter::writeU64(uint64_t value) {
    putValue(&value, 8);
}

void JxStreamWriter::writeF32(float value) {
    uint32_t bits;
    // Copies the bit pattern, so the float takes the same path as an integer from here on.
    memcpy(&bits, &value, 4);
    writeU32(bits);
}

void JxStreamWriter::writeF64(double value) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    writeU64(bits);
}

void JxStreamWriter::putChar(uint8_t byte) {
    putValue(&byte, 1);
}

uint32_t JxStreamWriter::write(const void* bytes, uint32_t n) {
    // Flushing first keeps the order right when the block then bypasses the buffer. A block that
    // would fill the buffer exactly also flushes.
    if (uint64_t(mUsed) + n >= mBufferSize) flush();
    if (n < mBufferSize) {
        if (n) memcpy(mpBuffer + mUsed, bytes, n);
        mUsed += n;
        // Buffered bytes count as written; a stream error shows up in mFailed at a later flush.
        return n;
    }
    if (!mpStream) return 0;
    const uint32_t written = mpStream->write(bytes, n);
    if (written != n) mFailed = true;
    return written;
}

void JxStreamWriter::writeString(const char* text) {
    // A null text is written as an empty one, a single NUL.
    if (!text) text = "";
    write(text, static_cast<uint32_t>(strlen(text) + 1));
}

// Writes 12 bytes; a fourth component is not stored.
void JxStreamWriter::writeFloat3(const JxVector3& v) {
    writeF32(v.x);
    writeF32(v.y);
    writeF32(v.z);
}

void JxStreamWriter::flush() {
    if (mUsed == 0) return;
    if (mpStream && mpStream->write(mpBuffer, mUsed) != mUsed) mFailed = true;
    // The buffer is emptied even after a short write, so the same bytes are not sent twice.
    mUsed = 0;
}

uint32_t JxStreamWriter::tell() {
    return (mpStream ? mpStream->tell() : 0) + mUsed;
}

uint32_t JxStreamWriter::seek(int32_t offset, uint32_t origin) {
    // Buffered bytes belong at the old position, so they go out before the stream moves.
    flush();
    return mpStream ? mpStream->seek(offset, origin) : 0;
}

uint32_t JxStreamWriter::getSize() {
    // Bytes still in the buffer are not included.
    return mpStream ? mpStream->getSize() : 0;
}

void JxStreamWriter::patchU32(uint32_t bufferOffset, uint32_t value) {
    // The offset counts from the start of the buffer, not of the stream. A word not wholly inside
    // the buffered bytes is left alone.
    if (uint64_t(bufferOffset) + 4 <= mUsed) memcpy(mpBuffer + bufferOffset, &value, 4);
}

void JxStreamWriter::align(uint32_t n) {
    if (n <= 1) return;
    // n must be a power of two. At position 5 with n = 4 the remainder is 1 and 3 zero bytes
    // follow.
    uint32_t misalign = tell() & (n - 1);
    if (misalign == 0) return;
    for (uint32_t i = misalign; i < n; ++i) putChar(0);
}

// --- Formats ----------------------------------------------------------------------------------

void JxStreamWriter::writeFormat(const char* format, const void* record, uint32_t count) {
    // r runs on through all records without alignment, so fields and records must lie back to back
    // with no padding that the format does not cover; memcpy allows for odd addresses.
    const uint8_t* r = static_cast<const uint8_t*>(record);
    for (uint32_t i = 0; i < count; ++i) {
        for (const char* p = format; *p;) {
            char c = *p++;
            switch (c) {
                case 'B':
                case 'b':
                    putChar(*r++);
                    break;
                case 'W':
                case 'w': {
                    uint16_t v;
                    memcpy(&v, r, 2);
                    r += 2;
                    writeU16(v);
                    break;
                }
                case 'D':
                case 'd': {
                    uint32_t v;
                    memcpy(&v, r, 4);
                    r += 4;
                    writeU32(v);
                    break;
                }
                case 'Q':
                case 'q': {
                    uint64_t v;
                    memcpy(&v, r, 8);
                    r += 8;
                    // A swap has to cover all eight bytes: 0x0000000100000002 must come out as the
                    // words 1, 2, while halves swapped one by one, low first, would give 2, 1.
                    if (mSwap) {
                        writeU64(v);
                    } else {
                        writeU32(static_cast<uint32_t>(v));
                        writeU32(static_cast<uint32_t>(v >> 32));
                    }
                    break;
                }
                case 'L':
                case 'l': {
                    const void* object;
                    // The record holds a native pointer, but the output gets a 4-byte reference.
                    memcpy(&object, r, sizeof(object));
                    r += sizeof(object);
                    writeReference(object);
                    break;
                }
                case '{': {
                    uint32_t widths[kMaxBitFields];
                    uint32_t fields;
                    p = parseWidths(p, widths, &fields);
                    uint32_t v;
                    memcpy(&v, r, 4);
                    r += 4;
                    // Reversing bytes alone would tear fields that cross byte borders, so they are
                    // first laid out from the top of the word.
                    writeU32(mSwap ? JxSwapStreamWriter::repackBitFields(v, widths, fields) : v);
                    break;
                }
                default:
                    // Other characters, such as spaces, consume no record bytes and write nothing.
                    break;
            }
        }
    }
}

// --- Scopes and references --------------------------------------------------------------------

uint32_t JxStreamWriter::beginScope() {
    uint32_t base = tell();
    if (mDepth + 1 >= kScopeCount || mRefusedScopes) {
        // Refused scopes are counted so that their endScope() calls do not close an outer scope.
        // While one is open, nested scopes are refused too.
        ++mRefusedScopes;
        mFailed = true;
        return base;
    }
    Scope next = *mpScope;
    // Starting at the parent's end hides the parent's entries from lookups in the new scope.
    next.first = mpScope->end;
    next.base = base;
    mScopes[++mDepth] = next;
    mpScope = &mScopes[mDepth];
    return base;
}

void JxStreamWriter::endScope() {
    if (mRefusedScopes) {
        --mRefusedScopes;
        return;
    }
    if (mDepth == 0) return;
    // The parent's end was never moved, so the inner scope's entries are forgotten and their slots
    // reused. Placeholders still pending there stay 0.
    mpScope = &mScopes[--mDepth];
}

// Makes room for one more entry at the scope's end, growing from 0 to 64 and then doubling. The
// table may move, so no Entry reference may be held across this call. On failure the old table
// stays in use.
bool JxStreamWriter::ensureEntry() {
    if (mpScope->end < mCapacity) return true;
    uint64_t grown = mCapacity ? uint64_t(mCapacity) * 2 : 64;
    if (grown > 0x7FFFFFFFu) return false;
    Entry* table = static_cast<Entry*>(temporary()->allocate(sizeof(Entry) * grown, 16));
    if (!table) return false;
    // Copies the entries of outer scopes as well, which are needed again after endScope().
    if (mpEntries) memcpy(table, mpEntries, sizeof(Entry) * mCapacity);
    temporary()->free(mpEntries);
    mpEntries = table;
    mCapacity = static_cast<uint32_t>(grown);
    return true;
}

void JxStreamWriter::writeReference(const void* object) {
    for (uint32_t i = mpScope->first; i < mpScope->end; ++i) {
        const Entry& e = mpEntries[i];
        // Only a placed object has a usable offset; a pending entry holds the position of its own
        // placeholder.
        if (e.object == object && !(e.word & kPendingBit)) {
            writeU32(e.word);
            return;
        }
    }
    uint32_t position = tell();
    if (position >= kPendingBit || !ensureEntry()) {
        mFailed = true;
    } else {
        // Each unresolved reference gets its own entry, even for the same object, because each
        // placeholder needs patching. The recorded position is absolute, unlike the scope-relative
        // offset that replaces it.
        mpEntries[mpScope->end++] = {object, position | kPendingBit};
    }
    // Written even after a failure, so the layout of what follows does not shift.
    writeU32(0);
}

void JxStreamWriter::patchPlaceholder(uint32_t position, uint32_t value) {
    // This is also the position of the buffer's first byte, so a smaller position has already been
    // flushed.
    uint32_t streamPosition = mpStream ? mpStream->tell() : 0;
    if (position < streamPosition) {
        // Saved before moving; the second seek flushes the patched word and returns to the end of
        // the output.
        uint32_t back = tell();
        seek(static_cast<int32_t>(position), 0);
        writeU32(value);
        seek(static_cast<int32_t>(back), 0);
    } else {
        patchU32(position - streamPosition, value);
    }
}

// Gives the object the current offset in the scope. False means null, a failure, or an object
// already placed, whose first offset stays. Example with base 0: a reference at 8 writes 0;
// marking the object at 40 turns the word at 8 into 40, and later references write 40 directly.
bool JxStreamWriter::markObject(const void* object) {
    if (!object) return false;
    uint32_t position = tell() - mpScope->base;
    if (position >= kPendingBit) {
        mFailed = true;
        return false;
    }
    bool patched = false;
    bool resolved = false;
    for (uint32_t i = mpScope->first; i < mpScope->end; ++i) {
        Entry& e = mpEntries[i];
        if (e.object != object) continue;
        if (e.word & kPendingBit) {
            // The loop goes on after a patch because several placeholders may wait for this
            // object. Patching does not touch the table, so e stays valid.
            patchPlaceholder(e.word & ~kPendingBit, position);
            e.word = position;
            patched = true;
        } else {
            resolved = true;
        }
    }
    if (patched) return true;
    if (resolved) return false;
    if (!ensureEntry()) {
        mFailed = true;
        return false;
    }
    // Remembered so that later references in this scope find the offset without a placeholder.
    mpEntries[mpScope->end++] = {object, position};
    return true;
}

// --- Swapping writer ----------------------------------------------------------------------------

JxSwapStreamWriter::JxSwapStreamWriter(JxStream* stream, uint32_t bufferSize,
                                       uint32_t tableCapacity)
    : JxStreamWriter(stream, bufferSize, tableCapacity) {
    mSwap = true;
}

void JxSwapStreamWriter::writeU16(uint16_t value) {
    JxStreamWriter::writeU16(__builtin_bswap16(value));
}

void JxSwapStreamWriter::writeU32(uint32_t value) {
    JxStreamWriter::writeU32(__builtin_bswap32(value));
}

void JxSwapStreamWriter::writeU64(uint64_t value) {
    JxStreamWriter::writeU64(__builtin_bswap64(value));
}

void JxSwapStreamWriter::patchU32(uint32_t bufferOffset, uint32_t value) {
    // The patch overwrites raw buffer bytes, so it needs the same swap as a word written normally.
    JxStreamWriter::patchU32(bufferOffset, __builtin_bswap32(value));
}

// Moves fields counted from the lowest bit to the same order counted from the highest. With widths
// 8 and 24, 0xAABBCCDD has the fields 0xDD and 0xAABBCC and becomes 0xDDAABBCC. Bits not covered
// by a width come out as 0.
uint32_t JxSwapStreamWriter::repackBitFields(uint32_t word, const uint32_t* widths,
                                             uint32_t count) {
    uint32_t out = 0;
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w = widths[i];
        // A zero width could otherwise lead to a shift by 32, which is undefined.
        if (w == 0) continue;
        if (start + w > 32) break;
        // A full-width field needs its own mask for the same reason.
        uint32_t mask = w == 32 ? 0xFFFFFFFFu : ((1u << w) - 1);
        out |= ((word >> start) & mask) << (32 - start - w);
        start += w;
    }
    return out;
}
