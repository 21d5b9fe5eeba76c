// Compact speaker sets carried by the sound request resources: speaker sets (12 bytes), speakers
// (28), directional curves (16) and curve points (8), each table stored as it is in the file.
//
// Links between the tables are 32-bit indexes into the next table (-1 none), checked by load:
// a set's speakers and a curve's points are consecutive ranges inside their tables, a speaker's
// curve an entry of the curve table. The accessors turn them into pointers. After load the
// tables are only read (sound update thread).
#pragma once

#include <cstddef>
#include <cstdint>

class JxDTI;
class JxStreamWriter;

struct SoundCurvePoint {
    float angle;  // fraction of pi, 0 to 1
    float level;  // decibels
};

struct SoundDirectionalCurve {
    uint32_t pointCount;
    float levelAt0;   // decibels
    float levelAtPi;  // decibels
    int32_t firstPoint;
};

struct SoundSpeaker {
    float position[3];
    float orientation[3];
    int32_t curve;
};

struct SoundSpeakerSet {
    uint32_t coordinate;  // 0, 1 or 2
    uint32_t speakerCount;
    int32_t firstSpeaker;
};

static_assert(sizeof(SoundCurvePoint) == 8);
static_assert(sizeof(SoundDirectionalCurve) == 16);
static_assert(sizeof(SoundSpeaker) == 28 && offsetof(SoundSpeaker, curve) == 24);
static_assert(sizeof(SoundSpeakerSet) == 12 && offsetof(SoundSpeakerSet, firstSpeaker) == 8);

class SoundSpeakerTables {
public:
    // Table order in headers: sets, speakers, curves, points.
    enum Table : uint32_t { kSets = 0, kSpeakers, kCurves, kPoints, kTableCount };
    static constexpr uint32_t kNoTable = 0xFFFFFFFFu;
    static constexpr uint32_t kEntryBytes[kTableCount] = {12, 28, 16, 8};

    SoundSpeakerTables() = default;
    ~SoundSpeakerTables() { clear(); }
    SoundSpeakerTables(const SoundSpeakerTables&) = delete;
    SoundSpeakerTables& operator=(const SoundSpeakerTables&) = delete;

    // Copies the four tables out of a file image (a table of count 0 has no bytes and its
    // offset is not read) and checks every link; false, with nothing kept, when a table does
    // not lie inside the image or a link leaves its table. Blocks come from `owner`'s allocator.
    bool load(const JxDTI& owner, const uint8_t* image, uint32_t size,
              const uint32_t counts[kTableCount], const uint32_t offsets[kTableCount]);
    void clear();

    uint32_t getCount(Table table) const { return mCount[table]; }
    // The set at an index; null for -1 or an index outside the table.
    const SoundSpeakerSet* getSet(int32_t index) const;
    const SoundSpeakerSet* getSets() const { return mpSets; }
    // The set's first speaker (its speakers follow it), null when it has none.
    const SoundSpeaker* getSpeakers(const SoundSpeakerSet& set) const;
    const SoundDirectionalCurve* getCurve(const SoundSpeaker& speaker) const;
    const SoundCurvePoint* getPoints(const SoundDirectionalCurve& curve) const;

    // Writes the header reference (or kNoTable) of each table, in table order.
    void writeReferences(JxStreamWriter& writer) const;
    // Writes the four tables (links as indexes), marking each for its header reference.
    void writeTables(JxStreamWriter& writer) const;

private:
    const void* table(uint32_t t) const;

    const JxDTI* mpOwner = nullptr;
    uint32_t mCount[kTableCount] = {};
    SoundSpeakerSet* mpSets = nullptr;
    SoundSpeaker* mpSpeakers = nullptr;
    SoundDirectionalCurve* mpCurves = nullptr;
    SoundCurvePoint* mpPoints = nullptr;
};
