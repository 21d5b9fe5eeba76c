// JxStreamWriter: little-endian binary writes to a JxStream through a buffer, with a table of
// object references so that a document can hold offsets of objects written later.
//
// writeReference writes an object's offset when the object has been marked, else a 32-bit 0
// placeholder that markObject patches once the object's position is known. Offsets count from
// the base of the current scope (beginScope records the position it opens at); entries added
// inside a scope are forgotten when it ends. Scopes nest up to 63 deep; deeper ones are refused
// (hasFailed) and their references use the deepest scope.
//
// JxSwapStreamWriter writes every multi-byte value byte-swapped (big-endian) and repacks
// bit-field words of writeFormat.
//
// A writer serves one write job on one thread; its destructor writes out the buffered bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

class JxStream;

class JxStreamWriter {
public:
    static constexpr uint32_t kScopeCount = 64;
    static constexpr uint32_t kPendingBit = 0x80000000u;

    // Buffer and reference table come from the TEMPORARY allocator; callers pass 4096 and 4096.
    // The table grows when it fills. Buffer sizes below 16 are raised to 16.
    JxStreamWriter(JxStream* stream, uint32_t bufferSize, uint32_t tableCapacity);
    virtual ~JxStreamWriter();
    JxStreamWriter(const JxStreamWriter&) = delete;
    JxStreamWriter& operator=(const JxStreamWriter&) = delete;

    virtual void writeU16(uint16_t value);
    virtual void writeU32(uint32_t value);
    virtual void writeU64(uint64_t value);
    virtual void writeS16(int16_t value) { writeU16(static_cast<uint16_t>(value)); }
    virtual void writeS32(int32_t value) { writeU32(static_cast<uint32_t>(value)); }
    virtual void writeS64(int64_t value) { writeU64(static_cast<uint64_t>(value)); }
    virtual void writeF32(float value);
    virtual void writeF64(double value);
    // Raw bytes, never swapped: buffered when smaller than the buffer, else written straight
    // to the stream. Answers the count written.
    virtual uint32_t write(const void* bytes, uint32_t n);
    // Writes `count` records described by `format`: 'B' byte, 'W' 16 bits, 'D' 32 bits, 'Q' 64
    // bits (two 32-bit words), 'L' an object pointer (sizeof(void*) bytes in the record) written
    // through writeReference, "{w1,w2,...}" a 32-bit word of bit-fields of the listed widths.
    // Fields lie in the record without padding; other characters are skipped.
    virtual void writeFormat(const char* format, const void* record, uint32_t count);
    virtual void flush();
    // The stream's position plus the buffered bytes.
    virtual uint32_t tell();
    // Flushes, then seeks the stream.
    virtual uint32_t seek(int32_t offset, uint32_t origin);
    // The stream's size (buffered bytes not counted).
    virtual uint32_t getSize();
    // Stores a 32-bit value at a buffer offset (a placeholder still buffered).
    virtual void patchU32(uint32_t bufferOffset, uint32_t value);

    void putChar(uint8_t byte);
    // The text and its NUL.
    void writeString(const char* text);
    void writeFloat3(const JxVector3& v);
    // Pads with zero bytes until tell() is a multiple of n (a power of two).
    void align(uint32_t n);
    // Opens a scope at tell() and answers that base offset.
    uint32_t beginScope();
    void endScope();
    // Records that the object's data begins here and patches its placeholders. False for a null
    // object, an object already marked in the scope, or a table that cannot grow.
    bool markObject(const void* object);
    void writeReference(const void* object);

    // True once a reference could not be recorded, a scope was refused, a position passed
    // the 31 bits of a reference, or the stream took fewer bytes than it was given.
    bool hasFailed() const { return mFailed; }
    uint32_t getDepth() const { return mDepth; }
    JxStream* getStream() const { return mpStream; }

    // Objects live on the GLOBAL allocator.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

protected:
    struct Scope {
        uint32_t first;
        uint32_t end;
        uint32_t base;
    };
    struct Entry {
        const void* object;
        uint32_t word;
    };

    // Appends w bytes as they are, flushing first when they might not fit.
    void putValue(const void* bytes, uint32_t w);
    bool ensureEntry();
    void patchPlaceholder(uint32_t position, uint32_t value);

    bool mSwap = false;

private:
    JxStream* mpStream;
    uint8_t* mpBuffer = nullptr;
    uint32_t mUsed = 0;
    uint32_t mBufferSize;
    Scope mScopes[kScopeCount] = {};
    Scope* mpScope = mScopes;
    uint32_t mDepth = 0;
    uint32_t mRefusedScopes = 0;
    Entry* mpEntries = nullptr;
    uint32_t mCapacity = 0;
    bool mFailed = false;
};

// The same writer with big-endian output.
class JxSwapStreamWriter : public JxStreamWriter {
public:
    JxSwapStreamWriter(JxStream* stream, uint32_t bufferSize, uint32_t tableCapacity);

    void writeU16(uint16_t value) override;
    void writeU32(uint32_t value) override;
    void writeU64(uint64_t value) override;
    void patchU32(uint32_t bufferOffset, uint32_t value) override;

    // Repacks a bit-field word: fields taken from the lowest bit up in the listed order are
    // placed from the highest bit down.
    static uint32_t repackBitFields(uint32_t word, const uint32_t* widths, uint32_t count);
};
