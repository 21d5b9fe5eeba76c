// rArchive: the resource that packs many resources into one file (archive_format.h). Loading it
// creates every packed resource through the resource manager, so later requests for the same
// type and path find them; the archive holds one reference to each and drops them on unload.
//
// Two ways of decoding a data archive:
//   - sequential, on the loading thread, through rArchive::DecompressStream: used when the
//     stream is not asynchronous, when the archive carries cResource::kAttrSequential, and
//     when the archive has more entries than the manager's job table holds;
//   - parallel, through the manager's archive pipeline (sResource::beginArchive ..
//     runArchiveJobs), when the loader thread loads the archive from its asynchronous stream.
// Either way the header and table are checked against the archive's size before anything is
// created, and a truncated or corrupt archive fails its load. A failed load releases every
// entry it had taken, and getLoadError says why it failed.
//
// Entries of 0 unpacked bytes carry nothing to load: their slot stays null and the archive
// loads. Two entries for the same resource share it. A reference list naming the archive
// itself leaves that slot null. Archives nested in archives are followed at most kMaxNesting
// deep.
//
// Threads: load runs on the thread that loads the archive; unload and the getters on the
// archive's owner once it has loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/archive_format.h"
#include "engine/framework/resource.h"

struct z_stream_s;

class rArchive : public cResource {
    JX_DECLARE_CLASS(rArchive)
public:
    static constexpr uint32_t kMaxNesting = 8;

    class DecompressStream;
    class CompressStream;

    // Native resource (cResource::kAttrNative), no entries, mElapsedTime 0.
    rArchive();
    // Unloads.
    ~rArchive() override;

    // The resource base's properties, then "ResourceNum", "TotalSize", "mElapsedTime" and the
    // group "ResourceList" with "Resources".
    void registerProperties(JxPropertyList* list) override;

    const char* getExtension() override { return "arc"; }
    // Reads a data archive or a reference list from the stream's position.
    bool load(JxStream* stream) override;
    // Releases every entry resource and frees the slot array.
    void unload() override;

    // The entry resource at `index`; null for an entry that was not loaded or beyond the count.
    cResource* getResource(uint32_t index) const {
        return index < ResourceNum ? mpResources[index] : nullptr;
    }
    uint32_t getResourceNum() const { return ResourceNum; }
    // Sum of the entries' mSize; an entry that is itself an archive counts 8 + 8 x its count.
    uint32_t getTotalSize() const;
    // Why the last load failed (a short text), null after a successful one.
    const char* getLoadError() const { return mpLoadError; }

    float mElapsedTime = 0.0f;

private:
    bool loadReferences(JxStream* stream, uint32_t count);
    bool loadData(JxStream* stream, uint32_t base, uint32_t count);
    bool decodeSequential(JxStream* stream, uint32_t base, const ArchiveEntry* entries);
    bool decodeParallel(JxStream* stream, uint32_t base, const ArchiveEntry* entries);
    bool fail(const char* reason);

    cResource** mpResources = nullptr;
    uint32_t ResourceNum = 0;
    const char* mpLoadError = nullptr;
};

// The entry reader of the sequential decoding: inflates one entry at a time from the archive
// stream. The stream is read forward in kChunkSize pieces into two buffers, the next piece
// being read (asynchronously where the source can) while the current one is inflated, so
// consecutive entries are read once. Seekable sources are read in pieces aligned to
// kChunkSize from the archive's start; other sources (an archive inside an archive) are read
// on from where they stand and skipped forward by reading.
//
// An entry's inflater never gets bytes beyond the entry's packed size. read answers the bytes
// actually produced: a zlib stream that ends before the unpacked size gives a short read, a
// corrupt or truncated one answers 0, and so does the read that completes the entry when the
// zlib stream does not end there with a good checksum. After a failure the reader answers 0
// until the next entry.
class rArchive::DecompressStream : public JxStream {
    JX_DECLARE_CLASS(DecompressStream)
public:
    static constexpr uint32_t kChunkSize = 0x20000;

    // Over `source`, where the archive starts at source position `base`; the source may stand
    // anywhere at or after it. isValid is false when the buffers could not be allocated.
    DecompressStream(JxStream* source, rArchive* archive, uint32_t base);
    // Waits for a pending read, ends the inflater and frees the buffers.
    ~DecompressStream() override;
    DecompressStream(const DecompressStream&) = delete;
    DecompressStream& operator=(const DecompressStream&) = delete;

    // Selects the entry whose packed data lies at `offset` (from the start of the archive) and
    // starts its inflater; false when the packed data does not lie inside the archive or the
    // inflater cannot start.
    bool setEntry(uint32_t offset, uint32_t packedSize, uint32_t unpackedSize);
    // Selects `entry` and inflates all of it into `out` (empty for an entry of 0 bytes); false
    // when its inflater cannot start or its data is corrupt or truncated.
    bool readEntry(const ArchiveEntry& entry, std::vector<uint8_t>* out);

    bool isValid() override { return mpBuffer[0] && mpBuffer[1]; }
    bool isReadable() override { return true; }
    bool isWritable() override { return false; }
    bool isSeekable() override { return false; }
    bool isAsync() override { return false; }
    uint32_t tell() override { return mProduced; }
    uint32_t getSize() override { return mUnpackedSize; }
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t readAsync(void*, uint32_t) override { return 0; }
    uint32_t write(const void*, uint32_t) override { return 0; }
    uint32_t seek(int32_t, uint32_t) override { return 0; }
    // Ends the inflater and flushes the source.
    void close() override;

    bool hasFailed() const { return mFailed; }
    // Source reads started so far (each at most kChunkSize bytes).
    uint32_t getChunkReads() const { return mChunkReads; }

private:
    // Window i holds archive bytes [mStart[i], mStart[i] + mFilled[i]); 0 filled is empty.
    bool holds(uint32_t window, uint32_t position) const {
        return mFilled[window] && position >= mStart[window] &&
               position - mStart[window] < mFilled[window];
    }
    void finishPending();
    // Reads the next piece at mReadPos into the current window.
    void startRead(bool async);
    // The filled current window becomes the one inflated; the next piece goes into the other.
    void advance();
    // Finds the entry's first byte and hands the inflater its first input.
    bool locateEntry();
    // Hands the inflater the window holding `position` from there on.
    void feed(uint32_t window, uint32_t position);
    // Hands the inflater the window that continues its input.
    bool feedNext();
    // One inflate step, fed first when the input ran out; false on corrupt or missing data.
    bool inflateSome();
    uint32_t failRead();
    void endInflater();

    JxStream* mpSource;
    rArchive* mpArchive;
    uint32_t mProduced = 0;
    uint32_t mReadPos = 0;      // archive offset up to which piece reads were started
    uint32_t mConsumedPos = 0;  // mReadPos when the window now inflated was taken
    uint32_t mPackedSize = 0;
    uint32_t mUnpackedSize = 0;
    uint8_t* mpBuffer[2] = {};
    uint32_t mFilled[2] = {};
    uint32_t mStart[2] = {};
    uint32_t mFileSize = 0;  // bytes of the archive
    uint32_t mCurrent = 0;   // window receiving the next piece
    uint32_t mOffset = 0;    // the entry's packed data
    uint32_t mBase = 0;      // source position of the archive's start
    uint32_t mPackedLeft = 0;
    uint32_t mNextIn = 0;  // archive offset of the next packed byte to hand over
    uint32_t mChunkReads = 0;
    bool mSeekable = false;
    bool mAsync = false;
    bool mPending = false;
    bool mLocated = false;
    bool mEnded = false;
    bool mFailed = false;
    bool mInflating = false;
    z_stream_s* mpZ = nullptr;
};

// The deflating stream that writes archive entries: everything written is deflated (zlib
// format, level 6) into the destination in 4096-byte blocks; close finishes the zlib stream.
// A failed deflate or a short write to the destination makes write answer 0 and isValid false.
class rArchive::CompressStream : public JxStream {
    JX_DECLARE_CLASS(CompressStream)
public:
    static constexpr uint32_t kBlockSize = 4096;
    static constexpr int kLevel = 6;

    CompressStream();
    ~CompressStream() override;
    CompressStream(const CompressStream&) = delete;
    CompressStream& operator=(const CompressStream&) = delete;

    void setDestination(JxStream* destination) { mpDestination = destination; }
    JxStream* getDestination() const { return mpDestination; }

    bool isValid() override { return mStarted && !mFailed; }
    bool isWritable() override { return !mClosed; }
    bool isReadable() override { return false; }
    bool isSeekable() override { return false; }
    bool isAsync() override { return false; }
    // Bytes written into the stream.
    uint32_t tell() override { return mTotal; }
    uint32_t write(const void* data, uint32_t n) override;
    // Finishes the zlib stream, writes the last block, ends the deflater, flushes the
    // destination. Writing after close fails.
    void close() override;
    uint32_t getSize() override { return 0; }

    // Packed bytes handed to the destination.
    uint32_t getPackedSize() const { return mPacked; }

private:
    bool writeBlock(uint32_t n);

    uint8_t mBlock[kBlockSize];
    JxStream* mpDestination = nullptr;
    z_stream_s* mpZ = nullptr;
    uint32_t mTotal = 0;
    uint32_t mPacked = 0;
    bool mStarted = false;
    bool mClosed = false;
    bool mFailed = false;
};

// Writes a data archive into a seekable stream: the header and a blank table first, each entry
// deflated as it is added, then the table over the blank one. Entry paths are checked as the
// loader checks them. Any thread; one writer per stream.
class ArchiveWriter {
public:
    // Header and a blank table for `count` entries at the stream's position.
    ArchiveError begin(JxStream* out, uint32_t count);
    // The next entry: its path (backslash separators, no extension), class id, quality offset
    // (0-7; 2 loads at the archive's quality) and unpacked bytes.
    ArchiveError add(const char* path, uint32_t classId, uint32_t qualityOffset, const void* data,
                     uint32_t size);
    // Writes the table; every announced entry must have been added.
    ArchiveError finish();

    uint32_t getCount() const { return mAdded; }

private:
    JxStream* mpOut = nullptr;
    uint32_t mBase = 0;
    uint32_t mCount = 0;
    uint32_t mAdded = 0;
    uint64_t mEnd = 0;  // archive bytes written
    std::vector<ArchiveEntry> mTable;
};
