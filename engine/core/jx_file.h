// JxFile: the engine's file class, with its path and directory helpers and the directory
// listing record JxFile::FileInfo.
//
// A file is closed (mode 16) or open in one of six modes (17-22). Mode 18 reads through
// overlapped requests in 2048-byte units and keeps its own read position; a read started by
// readAsync is pending until wait() returns, and the caller leaves its buffer alone until then.
// Other modes use the system's file pointer.
//
// Failures: open answers false (the object's error word says why) so callers can take their
// failure paths. A read or write that the system refuses on an open file ends the program
// through fatalError ("Failed open file. %s %d"); reading or writing a file that is not open
// in a suitable mode answers 0.
//
// Paths use the engine spelling ('\' separators); the os layer converts them and falls back to
// a case-insensitive match. Every static operation stores its error in JxFile::lastError.
//
// Threads: a JxFile is used by one thread at a time; in mode 18 the thread that started a read
// is the one that waits for it. The current-directory buffer is set at start-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/jx_string.h"
#include "engine/core/jx_time.h"
#include "engine/core/type_record.h"
#include "os/file/file.h"

class JxFile : public JxObject {
    JX_DECLARE_CLASS(JxFile)
public:
    enum Mode : uint32_t {
        kModeClosed = 16,
        kModeRead = 17,
        kModeReadAsync = 18,  // overlapped reads in kUnitSize units
        kModeWrite = 19,      // new file
        kModeWriteKeep = 20,  // keeps the contents
        kModeReadWrite = 21,  // new file
        kModeReadWriteKeep = 22,
    };
    enum Origin : uint32_t {
        kSeekBegin = 1,
        kSeekCurrent = 2,
        kSeekEnd = 3,  // offset counted back from the end
    };
    static constexpr uint32_t kUnitSize = 2048;
    static constexpr uint32_t kPathSize = 260;

    // Closed.
    JxFile();
    // Opens `path` in `mode` when a path is given; the object's error word is then 0 whatever
    // the open did (isReadable / isWritable tell whether it opened).
    JxFile(const char* path, uint32_t mode);
    ~JxFile() override;
    JxFile(const JxFile&) = delete;
    JxFile& operator=(const JxFile&) = delete;

    using JxObject::open;
    // Closes what is open, then opens. False when the path cannot be opened in the mode, is
    // refused by checkPath, or the mode is not 17-22 (the file stays closed). In mode 18 on a
    // volume whose sectors are larger than a unit, the file opens in mode 17.
    virtual bool open(const char* path, uint32_t mode);
    // Waits for a pending read, then closes. Nothing happens on a closed file.
    virtual void close();
    // Bytes read (fewer at the end of the file).
    virtual uint32_t read(void* buffer, uint32_t n);
    // Starts a read; the answer is the byte count `buffer` holds once wait() has returned. In
    // modes other than 18 it is read().
    virtual uint32_t readAsync(void* buffer, uint32_t n);
    // Waits for a read started by readAsync (mode 18 only).
    virtual void wait();
    // Bytes written.
    virtual uint32_t write(const void* buffer, uint32_t n);
    // Moves the position (kSeekBegin / kSeekCurrent / kSeekEnd); answers the new position, 0
    // for another origin or a closed file. In mode 18 positions from the current one or the end
    // stay within the file.
    virtual uint32_t seek(uint32_t offset, uint32_t origin);
    virtual uint32_t tell();
    virtual uint32_t getSize();
    // Sets the end of the file at n, keeping the position.
    virtual void setSize(uint32_t n);
    virtual bool isReadable() const { return isReadableMode(mMode); }
    virtual bool isWritable() const { return isWritableMode(mMode); }
    virtual bool isAsync() const { return isAsyncMode(mMode); }
    virtual bool isReadableMode(uint32_t mode) const;
    virtual bool isWritableMode(uint32_t mode) const;
    virtual bool isAsyncMode(uint32_t mode) const;

    uint32_t getMode() const { return mMode; }
    // The checked path of the last open (empty when closed).
    const char* getPath() const { return mPath; }
    // The platform error after the object's last system call.
    uint32_t getError() const { return mLastError; }
    bool isPending() const { return mPending != 0; }
    // The underlying platform file (tests observe its requests).
    os::File& getOsFile() { return mFile; }

    // --- Static helpers ---

    // Copies `path` into `buffer` (kPathSize bytes) and answers the buffer. After two leading
    // backslashes, a separator directly followed by another one empties the copy; so does a
    // null path or one that does not fit.
    static char* checkPath(char* buffer, const char* path);
    static bool exists(const char* path);
    // False when the path exists; else creates one directory.
    static bool createDirectory(const char* path);
    // Creates every missing directory of the directory part of a file path (made full first).
    // Always true.
    static bool createDirectories(const char* filePath);
    // Renames or moves a file; fails when the target exists.
    static bool move(const char* from, const char* to);
    // Copies a file, replacing an existing target.
    static bool copy(const char* from, const char* to);
    // Sets the process's current directory and copies `path` into the engine's buffer.
    static bool setCurrentDirectory(const char* path);
    // The engine's current-directory buffer (empty until set).
    static const char* getCurrentDirectory();

    // The platform error of the last static operation.
    static std::atomic<uint32_t> lastError;

    class FileInfo;

private:
    static void onReadComplete(uint32_t error, uint32_t transferred, os::AsyncRequest* request);
    // Issues one overlapped read at `offset`; with `waitNow` also waits for it.
    void issueRead(void* buffer, uint32_t n, uint32_t offset, bool waitNow);
    void readUnit(uint32_t unitOffset);
    uint32_t readUnits(uint8_t* destination, uint32_t n, bool async);

    os::File mFile;
    uint32_t mMode = kModeClosed;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
    char mPath[kPathSize] = {};
    os::AsyncRequest mRequest;
    uint32_t mPending = 0;
    uint8_t* mpBounce = nullptr;
    uint32_t mLastError = 0;
    // The destination and size of the pending request, so that a short transfer is
    // zero-filled.
    uint8_t* mpPendingBuffer = nullptr;
    uint32_t mPendingSize = 0;
};

// A directory listing and the description of one entry.
class JxFile::FileInfo : public JxObject {
    JX_DECLARE_CLASS(FileInfo)
public:
    // Engine attribute bits.
    static constexpr uint32_t kAttrDirectory = 0x1;
    static constexpr uint32_t kAttrArchive = 0x2;
    static constexpr uint32_t kAttrHidden = 0x4;
    static constexpr uint32_t kAttrNormal = 0x8;
    static constexpr uint32_t kAttrReadOnly = 0x10;
    static constexpr uint32_t kAttrSystem = 0x20;

    FileInfo() = default;
    ~FileInfo() override;
    FileInfo(const FileInfo&) = delete;
    FileInfo& operator=(const FileInfo&) = delete;

    // mName, mSize, mAttr, "Type" (read only), mCreation, mLastAccess, mLastWrite.
    void registerProperties(JxPropertyList* list) override;

    // With a pattern: closes a running listing and starts one; null continues it. On success
    // the record describes the entry found. False when no (further) entry exists.
    static bool find(FileInfo* info, const char* pattern);
    // "Folder" for a directory; else the name after its first '.', empty without one or when the
    // name begins with it.
    const char* getType() const;
    // Engine attribute bits for platform attribute bits.
    static uint32_t mapAttributes(uint32_t platformAttributes);

    uint64_t mSize = 0;
    JxString mName;
    JxString mText2;
    uint32_t mAttr = 0;
    JxTime mCreation;
    JxTime mLastAccess;
    JxTime mLastWrite;
    os::FileFinder* mpFind = nullptr;
    uint32_t mLastError = 0;
};
