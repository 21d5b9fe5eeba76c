// JxStreamReader: little-endian binary reads from a JxStream through a buffer of its own.
//
// Bytes read ahead from the stream and not yet consumed sit between the read position and the
// fill; the reader's logical position is the stream's position - (fill - read position). The
// destructor seeks the stream back by the bytes read ahead, so the stream continues where the
// caller stopped.
//
// An exhausted stream makes fixed-size reads answer 0 (or a zero vector) without consuming
// anything, read() deliver fewer bytes, readString the text up to the end and skip stop early;
// a value cut by the end of the stream has its missing bytes zero. hasFailed() reports any such
// short read, and getRemaining() bounds counts read from data before they are used.
//
// A reader serves one read job on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

class JxStream;

class JxStreamReader {
public:
    // The buffer comes from the TEMPORARY allocator, 128-byte aligned; callers pass 4096.
    // Sizes below 16 are raised to 16 (the widest fixed-size value).
    JxStreamReader(JxStream* stream, uint32_t bufferSize);
    virtual ~JxStreamReader();
    JxStreamReader(const JxStreamReader&) = delete;
    JxStreamReader& operator=(const JxStreamReader&) = delete;

    virtual uint16_t readU16();
    virtual uint32_t readU32();
    virtual uint64_t readU64();
    virtual int16_t readS16() { return static_cast<int16_t>(readU16()); }
    virtual int32_t readS32() { return static_cast<int32_t>(readU32()); }
    virtual int64_t readS64() { return static_cast<int64_t>(readU64()); }
    virtual float readF32();
    virtual double readF64();
    // Three floats; w is 0.
    virtual JxVector3 readFloat3();
    virtual JxVector4 readFloat4();

    // Moves the unread bytes to the front and reads behind them up to the buffer size; true
    // when a byte is held.
    bool fillBuffer();
    // Bytes delivered (fewer at the end of the stream).
    uint32_t read(void* destination, uint32_t n);
    // The next byte; 0 at the end of the stream.
    uint8_t getChar();
    // Reads a NUL-terminated text, storing at most size - 1 characters and a NUL (the rest of a
    // longer text is consumed and dropped). Answers the length stored.
    uint32_t readString(char* buffer, uint32_t size);
    // Advances over n bytes, stopping at the end of the stream.
    void skip(uint32_t n);
    // Origin 1 (relative) is made absolute from the logical position; others go to the stream
    // unchanged. The buffer is dropped. Answers the stream's result.
    uint32_t seek(int32_t offset, uint32_t origin);
    // Skips until the logical position is a multiple of n (a power of two).
    void align(uint32_t n);
    // The logical position.
    uint32_t tell() const;

    // True once any read came back short.
    bool hasFailed() const { return mFailed; }
    // Bytes between the logical position and the end of the stream (0 when unknown).
    uint32_t getRemaining() const;
    JxStream* getStream() const { return mpStream; }

    // Objects live on the GLOBAL allocator.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

private:
    // Makes at least w bytes available when the stream has them; answers the bytes available
    // (up to w).
    uint32_t ensure(uint32_t w);
    // Copies a w-byte value out (zero-filling what the stream lacks).
    bool take(void* out, uint32_t w);

    JxStream* mpStream;
    uint8_t* mpBuffer = nullptr;
    uint32_t mReadPos = 0;
    uint32_t mFill = 0;
    uint32_t mBufferSize;
    bool mFailed = false;
};
