// rSoundRequest ("srqr"): the table through which the game asks for sound effects. Each entry
// has a request number, names a bank and a group in it, and carries the parameters with which
// the sound system plays the records the bank selects, with an optional compact speaker set.
//
// File (little-endian): "SRQR", u32 version 2, u32 entry count N, u32 counts of speaker sets,
// speakers, directional curves and curve points; u32 offsets of the bank-path table and of the
// four speaker tables (0xFFFFFFFF: none); N entries of 132 bytes from offset 48; the bank-path
// table (u32 offsets of NUL-terminated paths); the paths; zero bytes to a multiple of 16; the
// speaker tables. Every count, offset and index is checked against the file before use.
//
// Load takes one reference on the bank of every entry that names one (banks and their sources
// load at once). After load the request is only read (sound threads); it has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/framework/resource.h"
#include "engine/sound/sound_speaker_table.h"

class rSoundBank;

class rSoundRequest : public cResource {
    JX_DECLARE_CLASS(rSoundRequest)
public:
    static constexpr uint32_t kMagic = 0x52515253;  // "SRQR"
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kHeaderBytes = 48;
    static constexpr uint32_t kEntryBytes = 132;
    static constexpr uint16_t kNotIndexed = 0xFFFF;
    static constexpr uint32_t kNoRef = 0xFFFFFFFFu;
    // Entry positions are kept in 16 bits, 0xFFFF meaning none.
    static constexpr uint32_t kMaxEntries = 0xFFFF;

    enum Category : uint32_t { kCategorySe = 0, kCategoryEnv, kCategoryVoice, kCategorySystem };
    enum Type : uint32_t { kTypePlay = 1, kTypeRelease = 2, kTypeStop = 3 };

    // One request entry: the same bytes in the file and in memory, except the two reference
    // words that load fills (their file values are ignored).
    struct Entry {
        uint16_t number;       // kNotIndexed: not indexed
        uint8_t noteA;         // selection value A (255 any)
        uint8_t velocityB;     // selection value B (above 127 counts as 127)
        uint32_t category;     // Category; other values count as SE
        uint32_t type;         // Type
        uint8_t matchMode;
        uint8_t spare13;
        int16_t groupKey[3];   // -1 any
        uint8_t priority;
        uint8_t stealFlag;
        uint8_t spare22[2];
        uint32_t groupLimit;   // 0 none
        int16_t nextRequestNo; // -1 none
        uint16_t groupNo;      // bank group
        int16_t panAngle;      // 1/256 turn, -1 none
        uint8_t spare34[2];
        float volume;          // dB
        float reverbSend;      // dB
        int32_t pitch;         // cents
        uint32_t startDelay;   // ms
        uint32_t minDuration;  // ms
        int32_t volumeCurve;
        int32_t reverbCurve;
        int32_t directionalSet;
        uint8_t spare68[16];
        int32_t bankIndex;     // in the file's bank-path table, -1 none
        uint32_t bankRef;      // load: slot of the entry's bank (kNoRef none)
        uint32_t spare92;
        float lfeSend;         // dB
        int32_t lfeCurve;
        int32_t centrePercent;
        int16_t externalEq;    // -1 main
        int16_t reverbEq;      // -1 direct
        int16_t reverbIndex;   // low three bits
        uint16_t spare114;
        float spreadDistance;
        float dopplerScale;
        int32_t speakerSetIndex;  // -1 none
        uint32_t speakerSetRef;   // load: checked speaker-set index (kNoRef none)

        uint32_t getCategory() const { return category <= kCategorySystem ? category : kCategorySe; }
        uint32_t getVelocity() const { return velocityB > 127 ? 127 : velocityB; }
        uint32_t getReverbSelect() const { return uint32_t(reverbIndex) & 7; }
    };

    rSoundRequest();
    ~rSoundRequest() override;

    const char* getExtension() override { return "srqr"; }
    // Replaces everything with the file's contents; false (nothing kept) on a wrong magic or
    // version, a table, offset, index or path outside the file, or a failed allocation.
    bool load(JxStream* stream) override;
    bool completeLoad() override { return true; }
    // Writes the file form; nothing (true) without entries. False when a write comes back short.
    bool save(JxStream* stream) override;
    // The entries are freed by unloadAll, called by load and the destructor.
    void unload() override {}

    // The entry with a request number, or null.
    const Entry* findRequest(uint32_t requestNo) const;
    // Releases every bank and frees every table.
    void unloadAll();

    uint32_t getRequestCount() const { return mRequestNum; }
    const Entry* getEntries() const { return mpRequests; }
    // The entry's bank (one reference held by the request), null when it has none.
    rSoundBank* getBank(const Entry& entry) const;
    // The entry's speaker set, null when it has none.
    const SoundSpeakerSet* getSpeakerSet(const Entry& entry) const {
        return entry.speakerSetRef == kNoRef ? nullptr : mSpeakers.getSet(int32_t(entry.speakerSetRef));
    }
    const SoundSpeakerTables& getSpeakerTables() const { return mSpeakers; }
    uint16_t getIndexLength() const { return mIndexLength; }

private:
    // Per entry: its bank and the path it was named by (inside the file image).
    struct BankSlot {
        rSoundBank* bank;
        const char* path;
    };

    uint8_t* mpImage = nullptr;
    uint32_t mImageSize = 0;
    uint32_t mRequestNum = 0;
    Entry* mpRequests = nullptr;
    BankSlot* mpBankSlots = nullptr;
    SoundSpeakerTables mSpeakers;
    uint16_t* mpIndex = nullptr;
    uint16_t mIndexLength = 0;
};

static_assert(sizeof(rSoundRequest::Entry) == 132);
static_assert(offsetof(rSoundRequest::Entry, groupKey) == 14);
static_assert(offsetof(rSoundRequest::Entry, groupLimit) == 24);
static_assert(offsetof(rSoundRequest::Entry, volume) == 36);
static_assert(offsetof(rSoundRequest::Entry, volumeCurve) == 56);
static_assert(offsetof(rSoundRequest::Entry, bankIndex) == 84);
static_assert(offsetof(rSoundRequest::Entry, bankRef) == 88);
static_assert(offsetof(rSoundRequest::Entry, lfeSend) == 96);
static_assert(offsetof(rSoundRequest::Entry, externalEq) == 108);
static_assert(offsetof(rSoundRequest::Entry, spreadDistance) == 116);
static_assert(offsetof(rSoundRequest::Entry, speakerSetIndex) == 124);
static_assert(offsetof(rSoundRequest::Entry, speakerSetRef) == 128);

namespace soundio {

// Reads the rest of a stream into one block from `owner`'s allocator; null (size 0) when the
// stream is empty, the block cannot be had or the read comes back short.
uint8_t* readWholeStream(const JxDTI& owner, JxStream* stream, uint32_t* size);
// A NUL-terminated text at `offset` inside an image, or null when it does not end inside.
const char* textAt(const uint8_t* image, uint32_t size, uint32_t offset);
// The number index over entries whose u16 number is at `stride`-byte steps from `first`:
// length = largest number (0xFFFF excluded) + 1, later entries winning. Null on failure.
uint16_t* buildNumberIndex(const JxDTI& owner, const uint8_t* first, uint32_t stride,
                           uint32_t count, uint16_t* length);
// The entry numbered `number`: through the index when there is one, else the first entry with
// that number. Null when none.
template <class Entry>
const Entry* findNumbered(const Entry* entries, uint32_t count, const uint16_t* index,
                          uint32_t indexLength, uint32_t number) {
    constexpr uint16_t kNotIndexed = 0xFFFF;
    if (index) {
        if (number >= indexLength) return nullptr;
        const uint16_t at = index[number];
        return at == kNotIndexed || at >= count ? nullptr : &entries[at];
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].number == number) return &entries[i];
    }
    return nullptr;
}

}  // namespace soundio
