// rSoundBank ("sbkr"): numbered groups of records, each record naming one sound source and the
// parameters of one way of playing it. A play selects records of a group by note, velocity and
// a weighted random choice, with linked records sounding together with a chosen one.
//
// File (little-endian): "SBKR", u32 version 2, u32 group count G, record count R, keyed-entry
// count T; G group entries (12 bytes, word 1 = first record index); R records (source path
// with NUL, then 80 bytes); T keyed entries (8 bytes). Every count, index and text is checked
// against the file before use.
//
// The bank loads its sources at once and makes them resident in completeLoad. After loading it
// is only read (sound update and load threads); it has no lock.
#pragma once

#include <cstdint>

#include "engine/framework/resource.h"

class rSoundSource;
class rSoundBank;

// What the bank asks of the sound system: the record last played from a group (its index in
// the record table), or -1.
class SoundPlayHistory {
public:
    virtual ~SoundPlayHistory() = default;
    virtual int32_t lastPlayedRecord(const rSoundBank* bank, uint32_t groupNo) = 0;
};

class rSoundBank : public cResource {
    JX_DECLARE_CLASS(rSoundBank)
public:
    static constexpr uint32_t kMagic = 0x524B4253;  // "SBKR"
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kRecordBytes = 80;
    static constexpr uint32_t kPathSize = 64;

    struct Group {
        uint32_t word0;        // number, exclusive flag, record count, key, no-repeat flag
        uint32_t firstRecord;  // index into the record table
        uint32_t totalWeight;
        uint32_t number() const { return word0 & 0xFFFF; }
        bool isExclusive() const { return (word0 >> 16) & 1; }
        uint32_t recordCount() const { return (word0 >> 17) & 0x3FF; }
        uint32_t key() const { return (word0 >> 27) & 0xF; }
        bool noRepeat() const { return (word0 >> 31) != 0; }
    };

    // A record: its source (one reference held) and the 80 stored bytes.
    struct Record {
        rSoundSource* source;
        uint8_t data[kRecordBytes];

        uint32_t typeId() const { return u32(0); }
        uint8_t keyMode() const { return data[4] & 0xF; }
        bool isLinked() const { return data[6] & 1; }
        uint8_t weight() const { return data[8]; }
        uint8_t linkId() const { return data[15]; }
        uint16_t startDelay() const { return u16(22); }
        uint8_t velocityLow() const { return data[24]; }
        uint8_t velocityHigh() const { return data[25]; }
        uint16_t randomLow() const { return u16(62); }
        uint16_t randomHigh() const { return u16(64); }
        uint8_t noteLow() const { return data[76]; }
        uint8_t noteHigh() const { return data[77]; }
        uint8_t exclusiveClass() const { return data[7]; }
        // Byte 5 bit 0 with byte 6 bit 3 clear: a second start waits out the guard time.
        bool isGuarded() const { return (data[5] & 1) && !(data[6] & 8); }
        bool hasVolumeEnvelope() const { return (data[5] & 0x10) != 0; }
        int8_t s8(uint32_t at) const { return int8_t(data[at]); }
        int16_t s16(uint32_t at) const { return int16_t(u16(at)); }
        uint16_t u16(uint32_t at) const { return uint16_t(data[at] | data[at + 1] << 8); }
        uint32_t u32(uint32_t at) const {
            return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                   uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
        }
    };

    struct KeyedEntry {
        uint32_t gainBits;  // an f32
        uint8_t key;
        uint8_t extra;
        int16_t pitch;  // cents
    };

    // Answers non-zero when it started the record; 0 stops the selection.
    using SelectCallback = uint8_t (*)(const Record* record, void* user, uint32_t indexInGroup);

    rSoundBank();
    ~rSoundBank() override;

    const char* getExtension() override { return "sbkr"; }
    bool load(JxStream* stream) override;
    // Makes every source resident; one that cannot be empties the bank (false).
    bool completeLoad() override;
    // Writes the file form; false when the stream takes fewer bytes than written.
    bool save(JxStream* stream) override;

    const Group* findGroup(uint32_t number) const;
    Record* getRecord(uint32_t index) const { return &mpRecords[index]; }
    int32_t getRecordIndex(const Record* record) const { return int32_t(record - mpRecords); }
    const KeyedEntry* findKeyedEntry(uint32_t key) const;
    const Record* getGroupRecords(const Group* group) const { return &mpRecords[group->firstRecord]; }
    // Chooses records of a group and hands each to the callback; answers how many it accepted.
    uint32_t select(SelectCallback callback, void* user, uint32_t groupNo, uint32_t noteA,
                    uint32_t velocityB) const;
    // Releases every source and frees the tables.
    void unloadAll();

    uint32_t getGroupCount() const { return mGroupNum; }
    uint32_t getRecordCount() const { return mRecordNum; }
    uint32_t getKeyedCount() const { return mKeyedNum; }
    const Group* getGroups() const { return mpGroups; }

    // The play history the selection consults (null: none).
    static void setPlayHistory(SoundPlayHistory* history);
    static SoundPlayHistory* getPlayHistory();

private:
    uint32_t mGroupNum = 0;
    Group* mpGroups = nullptr;
    uint32_t mRecordNum = 0;
    Record* mpRecords = nullptr;
    uint32_t mKeyedNum = 0;
    KeyedEntry* mpKeyed = nullptr;
};

static_assert(sizeof(rSoundBank::Group) == 12);
static_assert(sizeof(rSoundBank::KeyedEntry) == 8);
