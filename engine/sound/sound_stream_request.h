// rSoundStreamRequest ("stqr"): the table of long sounds played from their files (music above
// all). Each entry names one stream; a stream names one sound source by class and path and
// carries its format, so a voice can be prepared before the source is loaded.
//
// File (little-endian): "STQR", u32 version 1, u32 stream count S, entry count N, counts of
// speaker sets, speakers, directional curves and curve points; u32 offsets of the stream
// records (56), the entry table and the four speaker tables (0xFFFFFFFF: none); S stream
// records of 36 bytes; N entries of 140 bytes; zero bytes to a multiple of 16; the speaker
// tables; the source paths. Every count, offset, index and text is checked against the file.
//
// Sources of kind 0 load with the request and are made resident by completeLoad; sources of
// kind 1 load on first use (getStreamSource) and stream from their files. The tables are
// read-only after load; getStreamSource takes no lock (the sound system calls it from its load
// thread under its own stream-voice lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/framework/resource.h"
#include "engine/sound/sound_speaker_table.h"
#include "os/thread/mutex.h"

class rSoundSource;

class rSoundStreamRequest : public cResource {
    JX_DECLARE_CLASS(rSoundStreamRequest)
public:
    static constexpr uint32_t kMagic = 0x52515453;  // "STQR"
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kHeaderBytes = 56;
    static constexpr uint32_t kStreamRecordBytes = 36;
    static constexpr uint32_t kEntryBytes = 140;
    static constexpr uint32_t kMaxPathLength = 258;  // longer paths fail the load
    static constexpr uint16_t kNotIndexed = 0xFFFF;
    static constexpr uint32_t kNoRef = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxEntries = 0xFFFF;

    enum Kind : uint32_t { kKindResident = 0, kKindStreamed = 1 };

    // A stream record as stored in the file.
    struct StreamRecord {
        uint32_t pathOffset;
        uint32_t dataSize;
        uint32_t samples;
        uint32_t channels;
        uint32_t sampleRate;
        uint32_t loopStart;
        uint32_t loopEnd;
        uint32_t typeId;
        uint32_t formatCode;
    };

    // One stream: its source's class, path and format, and the source once loaded.
    class Stream {
    public:
        Stream();
        ~Stream();  // releases the source
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        const char* mpPath = nullptr;  // inside the file image
        uint32_t mSamples = 0;
        uint32_t mChannels = 0;
        uint32_t mSampleRate = 0;
        uint32_t mDataSize = 0;
        uint32_t mLoopStart = 0;
        uint32_t mLoopEnd = 0;
        uint32_t mKind = kKindResident;
        uint32_t mLoadFlags = 0;
        uint32_t mTypeId;  // rSoundSourceOggVorbis by default
        uint32_t mFormatCode = 0;
        int32_t mStreamIndex = -1;
        rSoundSource* mpSource = nullptr;  // one reference held
        os::Mutex mLock;
    };

    // One request entry: the same bytes in the file and in memory, except the three reference
    // words that load fills.
    struct Entry {
        uint16_t number;  // kNotIndexed: not indexed
        uint16_t spare2;
        uint32_t category;  // 0 SE, 1 BGM, 2 Env, 3 Voice, 4 System, 5 Event; other values BGM
        uint32_t type;      // 1, 5, 10 start; 2 fade out/stop; 3 pause; 4 stop; 6-9 fades; 11 resume
        uint32_t kind;      // Kind, copied into the stream
        uint8_t matchMode;
        uint8_t spare17;
        int16_t groupKey[3];
        uint8_t priority;
        uint8_t stealFlag;
        uint8_t spare26[2];
        uint32_t groupLimit;
        int16_t nextRequestNo;
        int16_t panAngle;
        float volume;      // dB
        float reverbSend;  // dB
        int32_t pitch;
        uint32_t startDelay;   // ms
        uint32_t minDuration;  // ms
        int32_t volumeCurve;
        int32_t reverbCurve;
        int32_t directionalSet;
        uint32_t fadeTime;       // ms
        uint32_t stealFadeTime;  // ms
        uint32_t nibbleValues;   // eight 4-bit stream values
        uint8_t byteValues[4];
        int16_t shortValues[4];
        int32_t streamIndex;     // -1 none
        uint32_t streamLoadMode; // kind 1: 2 or 3 choose load flags 5 or 9
        float lfeSend;           // dB
        int32_t centrePercent;
        int32_t lfeCurve;
        int16_t externalEq;
        int16_t reverbEq;
        int16_t reverbIndex;
        uint16_t spare118;
        float spreadDistance;
        float dopplerScale;
        int32_t speakerSetIndex;  // -1 none
        uint32_t speakerSetRef;   // load: checked speaker-set index (kNoRef none)
        uint32_t streamRef;       // load: checked stream index (kNoRef none)

        uint32_t getCategory() const { return category <= 5 ? category : 1; }
    };

    rSoundStreamRequest();
    ~rSoundStreamRequest() override;

    const char* getExtension() override { return "stqr"; }
    // Replaces everything with the file's contents and loads the kind-0 sources; false (nothing
    // kept) on a wrong magic or version, anything outside the file, a stream no entry uses, a
    // path of 259 characters or more, or a kind-0 source that cannot be had.
    bool load(JxStream* stream) override;
    // Makes the loaded kind-0 sources resident and drops those that did not load; false when
    // there are no stream objects.
    bool completeLoad() override;
    // Writes the file form; nothing (true) without entries. False when a write comes back short.
    bool save(JxStream* stream) override;
    void unload() override {}

    const Entry* findRequest(uint32_t requestNo) const;
    // The stream's source, requested from the resource system on first use (class by type id,
    // only sound source classes); null when it cannot be had.
    rSoundSource* getStreamSource(Stream* stream);
    // Copies the format of a record into the stream; with null, from its loaded source.
    void refreshStream(Stream* stream, const StreamRecord* record);
    void unloadAll();

    uint32_t getRequestCount() const { return mRequestNum; }
    const Entry* getEntries() const { return mpRequests; }
    uint32_t getStreamCount() const { return mStreamNum; }
    Stream* getStreams() const { return mpStreams; }
    Stream* getStream(const Entry& entry) const {
        return entry.streamRef < mStreamNum && mpStreams ? &mpStreams[entry.streamRef] : nullptr;
    }
    const SoundSpeakerSet* getSpeakerSet(const Entry& entry) const {
        return entry.speakerSetRef == kNoRef ? nullptr : mSpeakers.getSet(int32_t(entry.speakerSetRef));
    }
    const SoundSpeakerTables& getSpeakerTables() const { return mSpeakers; }
    uint16_t getIndexLength() const { return mIndexLength; }

    // Load flags of a kind-1 stream for the entry's load mode (kind 0: 1).
    static uint32_t loadFlagsFor(const Entry& entry);

private:
    uint8_t* mpImage = nullptr;
    uint32_t mImageSize = 0;
    uint32_t mRequestNum = 0;
    Entry* mpRequests = nullptr;
    Stream* mpStreams = nullptr;  // null: no stream objects; S = 0 still has an (empty) array
    uint32_t mStreamNum = 0;
    SoundSpeakerTables mSpeakers;
    uint16_t* mpIndex = nullptr;
    uint16_t mIndexLength = 0;
};

static_assert(sizeof(rSoundStreamRequest::StreamRecord) == 36);
static_assert(sizeof(rSoundStreamRequest::Entry) == 140);
static_assert(offsetof(rSoundStreamRequest::Entry, matchMode) == 16);
static_assert(offsetof(rSoundStreamRequest::Entry, groupLimit) == 28);
static_assert(offsetof(rSoundStreamRequest::Entry, volume) == 36);
static_assert(offsetof(rSoundStreamRequest::Entry, fadeTime) == 68);
static_assert(offsetof(rSoundStreamRequest::Entry, shortValues) == 84);
static_assert(offsetof(rSoundStreamRequest::Entry, streamIndex) == 92);
static_assert(offsetof(rSoundStreamRequest::Entry, lfeSend) == 100);
static_assert(offsetof(rSoundStreamRequest::Entry, externalEq) == 112);
static_assert(offsetof(rSoundStreamRequest::Entry, spreadDistance) == 120);
static_assert(offsetof(rSoundStreamRequest::Entry, speakerSetIndex) == 128);
static_assert(offsetof(rSoundStreamRequest::Entry, streamRef) == 136);
