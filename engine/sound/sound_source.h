// Sound sources: resources holding one piece of sampled sound, a Microsoft ADPCM wave file
// ("xsew") or an Ogg Vorbis file ("sngw"). A source never plays; voices read its format block,
// its data (resident in memory or streamed from its file), its loop points and markers, and
// decode Ogg Vorbis through it.
//
// Data: a source loaded from a file stream streams (it reopens its file by path while its open
// count is above 0); any other stream is copied into a block the source owns. loadToMemory
// turns a streaming source into a resident one for good.
//
// Threads: open, close, load and loadToMemory take the source's lock; lock/unlock let the sound
// system hold it around a call. read, the decoder callbacks and decodeBlock take no lock of
// their own: each voice reads between its own open and close with its own position (file reads
// are serialised internally, since the file handle is shared). The shared read cursor is used
// only under the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/framework/resource.h"
#include "os/thread/mutex.h"

struct OggVorbis_File;

class rSoundSource : public cResource {
    JX_DECLARE_CLASS(rSoundSource)
public:
    static constexpr uint32_t kResourceAttr = kAttrNative;  // 16: files under the second root
    static constexpr uint32_t kFormatAdpcm = 2;
    static constexpr uint32_t kFormatOggVorbis = 3;
    static constexpr uint32_t kNoLoop = 0xFFFFFFFFu;
    static constexpr uint16_t kNoMarker = 0xFFFF;
    static constexpr uint32_t kMaxMarkerId = 127;  // ids at or above are not indexed

    // The format block the voices copy as one record (fourteen 32-bit words). The last word
    // is reserved; the period table is reached through getPeriods().
    struct Format {
        uint32_t channels;
        uint32_t bitsPerSample;
        uint32_t bitRate;
        uint32_t sampleRate;  // left 0 by both readers
        float duration;       // seconds
        uint32_t format;      // kFormatAdpcm / kFormatOggVorbis
        uint32_t dataSize;    // bytes of the source's file data
        uint32_t samples;     // frames
        uint32_t loopStart;   // frames; equal to loopEnd: no loop
        uint32_t loopEnd;
        uint32_t compressedSize;  // ADPCM: sample data bytes; Ogg: raw stream size
        uint32_t markerNum;
        uint32_t periodNum;
        uint32_t reserved;
    };

    // One pitch period {position in frames, period length in samples}.
    struct Period {
        uint32_t position;
        uint32_t length;
    };

    // One marker: id, 3 spare bytes, position in frames.
    struct Marker {
        uint8_t id;
        uint8_t spare[3];
        uint32_t position;
    };

    // Time stamp of the file.
    struct TimeStamp {
        uint16_t year;
        uint8_t month, day, hour, minute, second, spare;
    };

    rSoundSource();
    ~rSoundSource() override;

    // Registers "Channels", "SampleRate", "BitPerSample", "BitRate", "Duration", "Samples",
    // "Format", "MarkerNum" after the resource's own.
    void registerProperties(JxPropertyList* list) override;
    // Frees what a previous load held, then takes the stream (see the file comment) and reads
    // the header; the header reader's answer.
    bool load(JxStream* stream) override;

    // --- operations of the classes -----------------------------------------------------------
    virtual void resetCursor(uint32_t* position) { *position = 0; }
    // Makes the whole file resident; true when it is (or already was).
    virtual bool loadToMemory();
    // Stores the data offset (clamped, when open) in `position` (the read cursor when null);
    // answers the offset.
    virtual uint32_t seekDataStart(uint32_t* position);
    // The loop-start offset stored as seekDataStart does; without a loop the loop start is
    // answered and nothing changes.
    virtual uint32_t seekLoopStart(uint32_t* position);
    virtual uint32_t getChannels() { return mFormat.channels; }
    virtual uint32_t getLoopStartOffset() { return 0; }
    virtual uint32_t getDataOffset() { return 0; }
    virtual void onVoiceStart(void* voiceSlot) { (void)voiceSlot; }
    virtual void onVoiceStop(void* voiceSlot) { (void)voiceSlot; }
    // Memory data + data offset and the sample count; true.
    virtual bool getMemoryData(const uint8_t** data, uint32_t* samples, uint32_t unused);
    virtual uint32_t getSamples(uint32_t unused) {
        (void)unused;
        return mFormat.samples;
    }
    // bits per sample x channels x frames / 8.
    virtual uint32_t getBytesForFrames(uint32_t frames) {
        return uint32_t(uint64_t(mFormat.bitsPerSample) * mFormat.channels * frames / 8);
    }
    virtual JxDTI* getTypeRecord() { return getDTI(); }
    virtual bool matchesQuality(uint32_t level) {
        (void)level;
        return true;
    }
    // Reads the file's header into the format block; the base has no format (false).
    virtual bool readHeader() { return false; }

    // --- data access ---------------------------------------------------------------------------
    // One more user. A streaming source opens its file on the first; a file that cannot be
    // opened is logged and the open fails (the voice then plays nothing).
    bool open();
    using cResource::open;  // the object's forwarding open stays callable
    // One user less; the last closes the file. False when there is no data or it was not open.
    bool close();
    // Up to `count` bytes at `*position` (the read cursor when null), advancing it. 0 when
    // the source is not open.
    uint32_t read(void* destination, uint32_t count, uint32_t* position);
    const uint8_t* getMemoryPointer() const { return mpMemory; }
    const Format* getFormat() const { return &mFormat; }
    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }

    // --- markers -------------------------------------------------------------------------------
    uint16_t findMarkerById(uint16_t id) const;
    // Index of the next marker at or after a position, wrapping to the loop start after the last
    // one; kNoMarker when there is none.
    uint16_t findMarkerAfter(uint32_t position) const;
    uint16_t findMarkerFromLoopStart(uint16_t index) const;
    uint32_t getMarkerPosition(uint16_t index) const;

    // --- read-only views -----------------------------------------------------------------------
    const Period* getPeriods() const { return mpPeriods; }
    const Marker* getMarkers() const { return mpMarkers; }
    uint16_t getMarkerIndexLength() const { return mMarkerIndexLength; }
    const TimeStamp& getTimeStamp() const { return mTime; }
    uint32_t getVersion() const { return mVersion; }
    int32_t getOpenCount() const { return mOpenCount.load(); }
    bool isStreaming() const { return mpReader != nullptr; }
    bool hasLoop() const { return mFormat.loopStart != mFormat.loopEnd; }
    uint32_t getReadCursor() const { return mReadCursor; }

protected:
    struct FileReader;

    // The position a read would use when the source is open: p below the data size, else the
    // last byte (0xFFFFFFFF for empty data). Unchanged while closed.
    uint32_t clampPosition(uint32_t position) const;
    // Frees memory data, the file reader, markers and periods.
    void freeData();
    void freeMarkers();
    void freePeriods();
    // Builds the marker index from the marker table; false when it cannot be allocated.
    bool buildMarkerIndex();
    uint16_t findMarkerAfter(uint32_t position, bool mayWrap) const;

    static void* allocate(size_t size);
    static void freeBlock(void* block);

    Format mFormat{};
    uint32_t mFilePosition = 0;
    uint8_t* mpMemory = nullptr;
    uint32_t mMemorySize = 0;
    uint32_t mReadCursor = 0;
    os::Mutex mLock;
    os::Mutex mFileLock;  // serialises seek + read on the shared file handle
    FileReader* mpReader = nullptr;
    JxStream* mpLoadStream = nullptr;  // while load() reads the header: the stream it was given
    std::atomic<int32_t> mOpenCount{0};
    bool mOwnsMemory = false;
    TimeStamp mTime{};
    uint32_t mVersion = 0;
    Marker* mpMarkers = nullptr;
    uint16_t* mpMarkerIndex = nullptr;
    uint16_t mMarkerIndexLength = 0;
    Period* mpPeriods = nullptr;
};

static_assert(sizeof(rSoundSource::Format) == 56);
static_assert(offsetof(rSoundSource::Format, format) == 20);
static_assert(offsetof(rSoundSource::Format, loopStart) == 32);
static_assert(offsetof(rSoundSource::Format, periodNum) == 48);
static_assert(sizeof(rSoundSource::Marker) == 8);
static_assert(sizeof(rSoundSource::TimeStamp) == 8);

// Concrete base of the two file formats.
class rSoundSourcePC : public rSoundSource {
    JX_DECLARE_CLASS(rSoundSourcePC)
};

// RIFF wave file with Microsoft ADPCM data, played without decoding.
//
// Layout (chunk ids are not compared): RIFF header (12), chunk header with S1 (8), the ADPCM
// format (first 52 bytes of the S1-byte chunk), chunk header with S2 at 20 + S1, sample data
// (S2) at 28 + S1, chunk header, sampler block (60; loop start at 44, inclusive loop end at
// 48), chunk header, time stamp (8), chunk header, u32 version (1).
class rSoundSourceMSADPCM : public rSoundSourcePC {
    JX_DECLARE_CLASS(rSoundSourceMSADPCM)
public:
    static constexpr uint32_t kAdpcmFormatBytes = 52;
    static constexpr uint32_t kSamplerBytes = 60;

    rSoundSourceMSADPCM();
    const char* getExtension() override { return "xsew"; }
    uint32_t getDataOffset() override { return mDataOffset; }
    // Reads and checks the header: every chunk must lie inside the file, the format must be a
    // valid ADPCM format of 1 or 2 channels, the version 1.
    bool readHeader() override;

    // The ADPCM format block as read (wave format with seven coefficient pairs, 2 more bytes).
    const uint8_t* getAdpcmFormat() const { return mAdpcmFormat; }
    uint16_t getBlockAlign() const;
    uint16_t getSamplesPerBlock() const;
    uint32_t getSampleRate() const;

private:
    uint8_t mAdpcmFormat[kAdpcmFormatBytes] = {};
    uint32_t mDataOffset = 0;
};

// Ogg Vorbis file with loop points, periods and markers in its comments, decoded to 16-bit PCM.
class rSoundSourceOggVorbis : public rSoundSourcePC {
    JX_DECLARE_CLASS(rSoundSourceOggVorbis)
public:
    static constexpr uint32_t kDecodeFrames = 1024;  // frames per decoder call

    // Where a decoder reads: the source and the reader's own position.
    struct DataSource {
        rSoundSource* source;
        uint32_t* position;
    };
    // A voice's decode state.
    struct DecodeCursor {
        uint8_t* buffer;
        uint32_t position;    // frames
        uint32_t lastFrames;  // delivered by the last block
        uint32_t unused;
        uint32_t bufferSize;  // bytes
        OggVorbis_File* decoder;
    };

    rSoundSourceOggVorbis();
    const char* getExtension() override { return "sngw"; }
    // The nominal bit rate's level (1-10) in the table row of the channel count equals `level`.
    bool matchesQuality(uint32_t level) override;
    // Opens the stream, reads the information and the comments (bounded by their counts and
    // lengths), closes. Fails without "Ver=0001".
    bool readHeader() override;
    // Decodes the next block into the cursor's buffer as s16, seeking back at the loop end.
    virtual bool decodeBlock(DecodeCursor* cursor);

    // Opens the source and a decoder over `dataSource`.
    bool openDecoder(DataSource* dataSource, OggVorbis_File* decoder);
    void closeDecoder(OggVorbis_File* decoder);
    void seekDecoder(OggVorbis_File* decoder, uint32_t frame);
    // Up to `frames` interleaved float frames; answers the frames delivered.
    uint32_t readFloat(OggVorbis_File* decoder, float* destination, uint32_t frames);

    // The level of a bit rate for a channel count (0: none).
    static uint32_t qualityLevel(uint32_t channels, uint32_t bitRate);

private:
    // Applies one user comment; false when the header read must fail.
    bool applyComment(const char* text, size_t length, uint32_t* periodFill, uint32_t* markerFill,
                      bool* stop);

    int32_t mBitstream = 0;
    uint32_t mCommentCount = 0;  // of the header being read
};
