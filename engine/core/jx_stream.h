// JxStream: the engine's abstract byte stream, and its file, memory, cached-memory and
// clipboard streams.
//
// Positions, sizes and counts are unsigned 32-bit. Seek origins: 0 start, 1 current position,
// 2 end (offset counted back from the end); seek answers the new position, 0 for an unknown
// origin. Every read or write on a stream that is not readable or writable answers 0 and
// changes nothing.
//
// Streams are not locked; one thread uses a stream at a time.
#pragma once

#include <cstdint>

#include "engine/core/jx_string.h"
#include "engine/core/type_record.h"

class JxAllocator;
class JxFile;

class JxStream : public JxObject {
    JX_DECLARE_CLASS(JxStream)
public:
    enum Origin : uint32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };
    static constexpr uint32_t kSkipChunk = 1024;

    JxStream() = default;
    ~JxStream() override = default;
    JxStream(const JxStream&) = delete;
    JxStream& operator=(const JxStream&) = delete;

    virtual bool isReadable() { return false; }
    virtual bool isWritable() { return false; }
    virtual bool isSeekable() { return false; }
    // Reads may complete later (after wait()).
    virtual bool isAsync() { return false; }
    virtual uint32_t tell() { return 0; }
    // Releases what the stream holds.
    virtual void close() {}
    // Writes out buffered bytes.
    virtual void flush() {}
    // Copies up to n bytes; answers the count.
    virtual uint32_t read(void*, uint32_t) { return 0; }
    // Starts a read; the bytes are in the buffer after wait().
    virtual uint32_t readAsync(void*, uint32_t) { return 0; }
    virtual void wait() {}
    // Writes n bytes; answers the count written.
    virtual uint32_t write(const void*, uint32_t) { return 0; }
    // Prepares the stream for a size n (per class).
    virtual void reserve(uint32_t) {}
    virtual uint32_t getSize() { return 0; }
    virtual uint32_t seek(int32_t, uint32_t) { return 0; }
    // Nothing for n <= 0; a seek by n from the current position on a seekable stream; else reads
    // into a scratch area kSkipChunk bytes at a time until n bytes were asked for.
    virtual void skip(int32_t n);
    virtual bool isValid() { return true; }
};

// A stream over an open JxFile, which it neither opens nor deletes (close closes it).
class JxFileStream : public JxStream {
    JX_DECLARE_CLASS(JxFileStream)
public:
    JxFileStream() = default;
    explicit JxFileStream(JxFile* file) : mpFile(file) {}

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override;
    bool isAsync() override;
    uint32_t tell() override;
    // Closes the file and forgets it.
    void close() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t readAsync(void* buffer, uint32_t n) override;
    void wait() override;
    uint32_t write(const void* buffer, uint32_t n) override;
    uint32_t getSize() override;
    uint32_t seek(int32_t offset, uint32_t origin) override;
    virtual void setFile(JxFile* file) { mpFile = file; }
    JxFile* getFile() const { return mpFile; }

private:
    JxFile* mpFile = nullptr;
};

// A stream over a memory block: the caller's, or an owned one that grows as it is written.
class JxMemoryStream : public JxStream {
    JX_DECLARE_CLASS(JxMemoryStream)
public:
    enum ModeBits : uint32_t { kModeRead = 0x1, kModeWrite = 0x2, kModeOwned = 0x4 };
    enum FlagBits : uint32_t { kFlagOverflow = 0x1 };

    // An owned growing buffer of 4096 bytes from the TEMPORARY allocator.
    JxMemoryStream();
    // An owned buffer of `capacity` bytes (16-byte aligned) from `allocator` (null: the
    // TEMPORARY allocator); size = capacity. Callers of a growing buffer pass mode 6.
    JxMemoryStream(uint32_t capacity, uint32_t mode, JxAllocator* allocator);
    // Over the caller's bytes; never owned (bit 0x4 is cleared). Mode 1 reads, 2 writes.
    JxMemoryStream(void* buffer, uint32_t size, uint32_t mode);
    ~JxMemoryStream() override;

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override { return true; }
    uint32_t tell() override { return mPosition; }
    // Frees an owned buffer; clears buffer, position and size.
    void close() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t readAsync(void* buffer, uint32_t n) override { return read(buffer, n); }
    // Owned: grows by doubling until the bytes fit (stops when an allocation fails). A write
    // that does not fit sets the overflow flag and writes nothing.
    uint32_t write(const void* buffer, uint32_t n) override;
    // Owned: grows to exactly n when smaller.
    void reserve(uint32_t n) override;
    uint32_t getSize() override { return mSize; }
    // Origins 0 and 1 clamp to the size; 2 sets size - offset, 0 when the offset exceeds it.
    uint32_t seek(int32_t offset, uint32_t origin) override;
    virtual uint8_t* getBuffer() { return mpBuffer; }
    virtual bool hasOverflowed() { return (mFlags & kFlagOverflow) != 0; }

    uint32_t getMode() const { return mMode; }

private:
    // A new owned buffer of `capacity` bytes holding the first `position` bytes.
    bool regrow(uint32_t capacity);

    uint8_t* mpBuffer = nullptr;
    uint32_t mPosition = 0;
    uint32_t mSize = 0;
    uint32_t mMode = 0;
    uint32_t mFlags = 0;
    JxAllocator* mpAllocator = nullptr;
};

// A logical byte range kept in memory one window at a time; the rest lives in a scratch file
// (created anew on demand) to which windows are written back as the position moves.
class JxMemoryCachedStream : public JxStream {
    JX_DECLARE_CLASS(JxMemoryCachedStream)
public:
    JxMemoryCachedStream() = default;
    ~JxMemoryCachedStream() override;

    // Sets the scratch-file path and the window size; only before the first write.
    void setScratchFile(const char* path, uint32_t windowSize);

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override;
    uint32_t tell() override { return mPosition; }
    // Flushes, frees the window and the scratch file object, clears the positions.
    void close() override;
    // Writes the window back to the scratch file.
    void flush() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;
    // Lowers the total size to n (never raises it).
    void reserve(uint32_t n) override;
    uint32_t getSize() override { return mTotalSize; }
    // Targets beyond the total size leave the position unchanged; 0 when the scratch file
    // cannot be made writable while a window must be loaded.
    uint32_t seek(int32_t offset, uint32_t origin) override;

    uint32_t getWindowStart() const { return mWindowStart; }
    JxFile* getScratchFile() const { return mpFile; }

private:
    bool ensureFile();
    bool writeWindow();

    uint8_t* mpWindow = nullptr;
    uint32_t mPosition = 0;
    uint32_t mWindowSize = 0;
    uint32_t mWindowStart = 0;
    uint32_t mTotalSize = 0;
    JxString mPath;
    JxFile* mpFile = nullptr;
};

// A stream over the clipboard (os/window/clipboard.h): read mode over the clipboard's block of one
// format, or write mode into a growing buffer handed to the clipboard on close.
class JxClipboardStream : public JxStream {
    JX_DECLARE_CLASS(JxClipboardStream)
public:
    enum Mode : uint32_t { kModeClosed = 0, kModeRead = 1, kModeWrite = 2 };

    JxClipboardStream() = default;
    ~JxClipboardStream() override;

    // Opens the clipboard and reads its block of `format`; false (stream closed) when the
    // clipboard is held elsewhere or has no such block.
    bool openRead(uint32_t format);
    // Opens the clipboard for writing text of `format` into a buffer of at least `capacity`
    // bytes; false when the clipboard is held elsewhere.
    bool openWrite(uint32_t format, uint32_t capacity);

    bool isReadable() override { return mMode == kModeRead && mpData; }
    bool isWritable() override { return mMode == kModeWrite && mpData; }
    bool isSeekable() override { return true; }
    uint32_t tell() override { return mPosition; }
    // Write mode: replaces the clipboard's contents with the bytes written and a NUL.
    void close() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;
    void reserve(uint32_t n) override;
    uint32_t getSize() override { return mCapacity; }
    uint32_t seek(int32_t offset, uint32_t origin) override;

private:
    bool grow(uint32_t capacity);

    uint8_t* mpData = nullptr;
    uint32_t mPosition = 0;
    uint32_t mFormat = 0;
    uint32_t mCapacity = 0;
    bool mHoldsClipboard = false;
    uint32_t mMode = kModeClosed;
};
