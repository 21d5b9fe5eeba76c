/*
 * Reads, writes and searches a bank of three tables: groups, the records they span, and keyed
 * entries. load fills the tables and requests each record's source, and completeLoad then brings
 * the sources into memory or drops those that did not load. select picks records of one group for
 * a caller's callback, with help from a play history shared by all banks. A failure after the old
 * tables are gone ends in unloadAll, so a bank is either filled or empty.
 */
#include "engine/sound/sound_bank.h"

#include <atomic>
#include <cstring>

#include "engine/core/jx_random.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/sound_resource_io.h"
#include "engine/sound/sound_source.h"

JX_DEFINE_CLASS(rSoundBank, cResource, 0);

namespace {

// One pointer for all banks, atomic so that it can be swapped while select runs. Nothing here
// deletes the history; its owner must keep it alive while it is set.
std::atomic<SoundPlayHistory*> gPlayHistory{nullptr};

void* allocateTable(size_t bytes) {
    // An empty table still gets one byte, so in load a null pointer can only mean that the
    // allocation failed.
    return jxAllocateFor(rSoundBank::DTI, bytes ? bytes : 1, rSoundBank::DTI.getId());
}
void freeTable(void* block) {
    if (block) jxFreeFor(rSoundBank::DTI, block);
}

// A source class given by id: only sound source classes are created.
JxDTI* sourceType(uint32_t id) {
    JxDTI* type = id ? findDTI(id) : nullptr;
    return type && type->isKindOf(&rSoundSource::DTI) ? type : nullptr;
}

}  // namespace

void rSoundBank::setPlayHistory(SoundPlayHistory* history) { gPlayHistory.store(history); }

SoundPlayHistory* rSoundBank::getPlayHistory() { return gPlayHistory.load(); }

rSoundBank::rSoundBank() { mAttr = kAttrNative; }

rSoundBank::~rSoundBank() { unloadAll(); }

void rSoundBank::unloadAll() {
    // Sources are released before the table that holds their pointers is freed. Pointers and
    // counts are cleared afterwards, so a second call does nothing.
    for (uint32_t i = 0; i < mRecordNum && mpRecords; ++i) {
        if (mpRecords[i].source) mpRecords[i].source->release();
        mpRecords[i].source = nullptr;
    }
    freeTable(mpGroups);
    freeTable(mpRecords);
    freeTable(mpKeyed);
    mpGroups = nullptr;
    mpRecords = nullptr;
    mpKeyed = nullptr;
    mGroupNum = mRecordNum = mKeyedNum = 0;
}

bool rSoundBank::load(JxStream* stream) {
    if (!stream) return false;
    JxStreamReader reader(stream, 4096);
    const uint32_t magic = reader.readU32();
    const uint32_t version = reader.readU32();
    const uint32_t groups = reader.readU32();
    const uint32_t records = reader.readU32();
    const uint32_t keyed = reader.readU32();
    // Up to the size check below, a refused stream leaves the present contents of the bank
    // untouched.
    if (reader.hasFailed() || magic != kMagic || version != kVersion) return false;
    // Every table must fit in what is left: a record is at least its NUL and 80 bytes.
    const uint64_t least = uint64_t(groups) * 12 + uint64_t(records) * (1 + kRecordBytes) +
                           uint64_t(keyed) * 8;
    // The sum is 64-bit so that large counts cannot wrap. For 2 groups, 3 records and 4 keyed
    // entries it is 24 + 3 * 81 + 32 = 299 bytes.
    if (least > reader.getRemaining()) return false;

    unloadAll();
    mpGroups = static_cast<Group*>(allocateTable(size_t(groups) * sizeof(Group)));
    mpRecords = static_cast<Record*>(allocateTable(size_t(records) * sizeof(Record)));
    mpKeyed = static_cast<KeyedEntry*>(allocateTable(size_t(keyed) * sizeof(KeyedEntry)));
    if (!mpGroups || !mpRecords || !mpKeyed) {
        unloadAll();
        return false;
    }
    // Null source pointers let unloadAll run after a failure halfway through the records. The
    // counts are set only after this, because unloadAll walks the records by mRecordNum.
    std::memset(static_cast<void*>(mpRecords), 0, size_t(records) * sizeof(Record));
    mGroupNum = groups;
    mRecordNum = records;
    mKeyedNum = keyed;
    for (uint32_t i = 0; i < groups; ++i) {
        Group& g = mpGroups[i];
        g.word0 = reader.readU32();
        g.firstRecord = reader.readU32();
        g.totalWeight = reader.readU32();
        // A group's records must lie inside the record table.
        if (uint64_t(g.firstRecord) + g.recordCount() > records ||
            (g.recordCount() != 0 && g.firstRecord >= records)) {
            unloadAll();
            return false;
        }
    }
    sResource* manager = sResource::getInstance();
    for (uint32_t i = 0; i < records; ++i) {
        char path[kPathSize];
        reader.readString(path, kPathSize);
        Record& r = mpRecords[i];
        if (reader.read(r.data, kRecordBytes) != kRecordBytes) {
            unloadAll();
            return false;
        }
        // An empty path, no resource manager or an unsuitable class leaves the source null, and
        // the load still succeeds.
        if (path[0] != '\0' && manager) {
            JxDTI* type = sourceType(r.typeId());
            cResource* resource = type ? manager->getResource(type, path, sResource::kLoadNow) : nullptr;
            r.source = static_cast<rSoundSource*>(resource);
        }
    }
    for (uint32_t i = 0; i < keyed; ++i) {
        KeyedEntry& k = mpKeyed[i];
        k.gainBits = reader.readU32();
        k.key = reader.getChar();
        k.extra = reader.getChar();
        k.pitch = reader.readS16();
    }
    // Short reads in the group, path and keyed loops are caught here, once for all of them.
    if (reader.hasFailed()) {
        unloadAll();
        return false;
    }
    return true;
}

bool rSoundBank::completeLoad() {
    for (uint32_t i = 0; i < mRecordNum; ++i) {
        Record& r = mpRecords[i];
        if (!r.source) continue;
        if (r.source->isLoaded()) {
            if (!r.source->loadToMemory()) {
                // r points into the table freed here, so the function must return without touching
                // it again.
                unloadAll();
                return false;
            }
        } else {
            r.source->release();
            r.source = nullptr;
        }
    }
    return true;
}

bool rSoundBank::save(JxStream* stream) {
    if (!stream) return false;
    soundio::CheckedStream out(stream);
    {
        // The writer's scope closes before out is asked about failures, so anything written while
        // the writer is destroyed still counts in the result.
        JxStreamWriter writer(&out, 4096, 4096);
        writer.writeU32(kMagic);
        writer.writeU32(kVersion);
        writer.writeU32(mGroupNum);
        writer.writeU32(mRecordNum);
        writer.writeU32(mKeyedNum);
        for (uint32_t i = 0; i < mGroupNum; ++i) {
            writer.writeU32(mpGroups[i].word0);
            writer.writeU32(mpGroups[i].firstRecord);
            writer.writeU32(mpGroups[i].totalWeight);
        }
        for (uint32_t i = 0; i < mRecordNum; ++i) {
            Record& r = mpRecords[i];
            uint32_t typeId = 0;
            if (r.source) {
                JxDTI* type = r.source->getDTI();
                // Bit 3 of the attributes: the file belongs to the parent class.
                if (r.source->getAttr() & 0x8) type = type->getParent();
                typeId = type ? type->getId() : 0;
                writer.writeString(r.source->getPath());
            } else {
                writer.writeString("");
            }
            // The id is put into the record's own bytes, so saving also changes the bank in
            // memory. A record without a source gets id 0 and an empty path, for which load
            // requests nothing.
            soundio::putLe32(r.data, typeId);
            writer.write(r.data, kRecordBytes);
        }
        for (uint32_t i = 0; i < mKeyedNum; ++i) {
            writer.writeU32(mpKeyed[i].gainBits);
            writer.putChar(mpKeyed[i].key);
            writer.putChar(mpKeyed[i].extra);
            writer.writeS16(mpKeyed[i].pitch);
        }
    }
    return !out.hasFailed();
}

// The first match wins if a number occurs twice.
const rSoundBank::Group* rSoundBank::findGroup(uint32_t number) const {
    for (uint32_t i = 0; i < mGroupNum; ++i) {
        if (mpGroups[i].number() == number) return &mpGroups[i];
    }
    return nullptr;
}

const rSoundBank::KeyedEntry* rSoundBank::findKeyedEntry(uint32_t key) const {
    for (uint32_t i = 0; i < mKeyedNum; ++i) {
        if (mpKeyed[i].key == key) return &mpKeyed[i];
    }
    return nullptr;
}

// Offers matching records to the callback in table order and returns how many it accepted; a
// callback result of 0 stops the search, and that record is not counted. One random draw serves
// the whole group, while records of weight 0 ignore it, so several can sound together.
uint32_t rSoundBank::select(SelectCallback callback, void* user, uint32_t groupNo,
                            uint32_t noteA, uint32_t velocityB) const {
    const Group* group = findGroup(groupNo);
    if (!group || !callback) return 0;
    // load has checked that the group's span lies inside the record table, so the indexing below
    // needs no check of its own.
    const Record* first = &mpRecords[group->firstRecord];
    const uint32_t count = group->recordCount();
    const Record* excluded = nullptr;
    uint32_t weight = group->totalWeight;
    uint32_t random = 0;
    if (weight != 0) {
        SoundPlayHistory* history = gPlayHistory.load();
        if (group->noRepeat() && history) {
            const int32_t last = history->lastPlayedRecord(this, groupNo);
            // The history gives an index into the whole record table. A negative one, or one
            // outside this group, excludes nothing.
            if (last >= int32_t(group->firstRecord) && uint32_t(last) < group->firstRecord + count) {
                excluded = &mpRecords[last];
                weight = weight > excluded->weight() ? weight - excluded->weight() : 0;
            }
        }
        // A remaining weight of 0 would divide by zero; random then stays 0.
        if (weight != 0) random = getGlobalRandom().next() % weight;
    }
    uint32_t accepted = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const Record& r = first[j];
        if (r.isLinked()) continue;
        if (&r == excluded) {
            // Closes the gap left by the excluded record, which relies on random ranges that
            // ascend in record order. With ranges 0-9, 10-29 and 30-59 and the middle one
            // excluded, the draw is below 40; a draw of 15 misses the first, becomes 35 here and
            // hits the third.
            random += r.weight();
            continue;
        }
        // A noteA of 255 matches any note range; velocityB has no such value.
        const bool noteOk = noteA == 255 || (noteA >= r.noteLow() && noteA <= r.noteHigh());
        const bool velocityOk = velocityB >= r.velocityLow() && velocityB <= r.velocityHigh();
        const bool randomOk =
            r.weight() == 0 || (random >= r.randomLow() && random <= r.randomHigh());
        if (!noteOk || !velocityOk || !randomOk) continue;
        if (callback(&r, user, j) == 0) return accepted;
        ++accepted;
        if (r.linkId() == 0) continue;
        for (uint32_t k = 0; k < count; ++k) {
            const Record& linked = first[k];
            if (!linked.isLinked() || linked.linkId() != r.linkId()) continue;
            // Linked records follow their leader without note, velocity or random checks, and the
            // callback gets the leader's index j, not k.
            if (callback(&linked, user, j) == 0) return accepted;
            ++accepted;
        }
    }
    return accepted;
}
