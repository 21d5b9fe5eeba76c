/*
 * Takes its own copies of four linked tables from a file image, answers lookups into them and
 * writes them back to a stream. load copies the blocks first and then checks the links in the
 * copies, so an accessor has just the one index it follows to test against mCount. When saving,
 * writeReferences and writeTables give the writer the same table addresses, which ties each header
 * reference to its table.
 */
#include "engine/sound/sound_speaker_table.h"

#include <cstring>

#include "engine/core/stream_writer.h"
#include "engine/core/type_record.h"

namespace {

// A consecutive range [first, first + count) inside a table of `size` entries; -1 only with
// no entries.
bool rangeInside(int32_t first, uint32_t count, uint32_t size) {
    // With size 5, first 3 and count 2 pass (3 + 2 = 5), while first 4 and count 2 fail (6). The
    // sum is taken in 64 bits, so a huge count cannot wrap round to a small one.
    if (first == -1) return count == 0;
    return first >= 0 && uint64_t(uint32_t(first)) + count <= size &&
           (count != 0 || uint32_t(first) <= size);
}

}  // namespace

void SoundSpeakerTables::clear() {
    void* blocks[] = {mpSets, mpSpeakers, mpCurves, mpPoints};
    for (void* block : blocks) {
        if (block && mpOwner) jxFreeFor(*mpOwner, block);
    }
    mpSets = nullptr;
    mpSpeakers = nullptr;
    mpCurves = nullptr;
    mpPoints = nullptr;
    for (uint32_t& c : mCount) c = 0;
}

bool SoundSpeakerTables::load(const JxDTI& owner, const uint8_t* image, uint32_t size,
                              const uint32_t counts[kTableCount],
                              const uint32_t offsets[kTableCount]) {
    // Must come before mpOwner changes: the old blocks go back to the allocator they came from.
    clear();
    mpOwner = &owner;
    void* blocks[kTableCount] = {};
    for (uint32_t t = 0; t < kTableCount; ++t) {
        if (counts[t] == 0) continue;
        const uint64_t bytes = uint64_t(counts[t]) * kEntryBytes[t];
        // The product and sum are 64-bit for the same reason as in rangeInside. Three speakers
        // take 84 bytes, so at offset 100 they need an image of at least 184.
        if (offsets[t] == kNoTable || uint64_t(offsets[t]) + bytes > size) {
            for (void* b : blocks) {
                if (b) jxFreeFor(owner, b);
            }
            return false;
        }
        blocks[t] = jxAllocateFor(owner, size_t(bytes), owner.getId());
        if (!blocks[t]) {
            for (void* b : blocks) {
                if (b) jxFreeFor(owner, b);
            }
            return false;
        }
        std::memcpy(blocks[t], image + offsets[t], size_t(bytes));
        mCount[t] = counts[t];
    }
    mpSets = static_cast<SoundSpeakerSet*>(blocks[kSets]);
    mpSpeakers = static_cast<SoundSpeaker*>(blocks[kSpeakers]);
    mpCurves = static_cast<SoundDirectionalCurve*>(blocks[kCurves]);
    mpPoints = static_cast<SoundCurvePoint*>(blocks[kPoints]);

    bool ok = true;
    for (uint32_t i = 0; i < mCount[kCurves] && ok; ++i) {
        ok = rangeInside(mpCurves[i].firstPoint, mpCurves[i].pointCount, mCount[kPoints]);
    }
    for (uint32_t i = 0; i < mCount[kSpeakers] && ok; ++i) {
        const int32_t c = mpSpeakers[i].curve;
        // A speaker links to a single curve, not a range, so -1 or one valid index is enough.
        ok = c == -1 || (c >= 0 && uint32_t(c) < mCount[kCurves]);
    }
    for (uint32_t i = 0; i < mCount[kSets] && ok; ++i) {
        ok = rangeInside(mpSets[i].firstSpeaker, mpSets[i].speakerCount, mCount[kSpeakers]);
    }
    if (!ok) clear();
    return ok;
}

const SoundSpeakerSet* SoundSpeakerTables::getSet(int32_t index) const {
    if (index < 0 || uint32_t(index) >= mCount[kSets]) return nullptr;
    return &mpSets[index];
}

const SoundSpeaker* SoundSpeakerTables::getSpeakers(const SoundSpeakerSet& set) const {
    // The pointer alone does not say how far to read; speakerCount bounds the walk. A link equal
    // to the table size, which load accepts for an empty range, gives null here.
    if (set.firstSpeaker < 0 || uint32_t(set.firstSpeaker) >= mCount[kSpeakers]) return nullptr;
    return &mpSpeakers[set.firstSpeaker];
}

const SoundDirectionalCurve* SoundSpeakerTables::getCurve(const SoundSpeaker& speaker) const {
    if (speaker.curve < 0 || uint32_t(speaker.curve) >= mCount[kCurves]) return nullptr;
    return &mpCurves[speaker.curve];
}

const SoundCurvePoint* SoundSpeakerTables::getPoints(const SoundDirectionalCurve& curve) const {
    if (curve.firstPoint < 0 || uint32_t(curve.firstPoint) >= mCount[kPoints]) return nullptr;
    return &mpPoints[curve.firstPoint];
}

const void* SoundSpeakerTables::table(uint32_t t) const {
    const void* tables[kTableCount] = {mpSets, mpSpeakers, mpCurves, mpPoints};
    return mCount[t] ? tables[t] : nullptr;
}

void SoundSpeakerTables::writeReferences(JxStreamWriter& writer) const {
    for (uint32_t t = 0; t < kTableCount; ++t) {
        if (table(t)) {
            writer.writeReference(table(t));
        } else {
            writer.writeU32(kNoTable);
        }
    }
}

void SoundSpeakerTables::writeTables(JxStreamWriter& writer) const {
    for (uint32_t t = 0; t < kTableCount; ++t) {
        if (!table(t)) continue;
        // The mark has to precede the bytes, so that it stands at the table's start.
        writer.markObject(table(t));
        writer.write(table(t), mCount[t] * kEntryBytes[t]);
    }
}
