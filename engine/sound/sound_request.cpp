/*
 * Turns an srqr image into a searchable table of sound requests and writes that table back. A load
 * reads the stream into one block, checks the header, copies the entries out, resolves bank paths
 * and speaker sets, builds the number index and only then asks the resource manager for banks. The
 * image stays allocated as long as the table does, because the paths in the bank slots point into
 * it. A failure on the way goes through unloadAll, so the object ends up either filled or empty.
 */
#include "engine/sound/sound_request.h"

#include <cstring>
#include <vector>

#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/sound_bank.h"
#include "engine/sound/sound_resource_io.h"

JX_DEFINE_CLASS(rSoundRequest, cResource, 0);

namespace soundio {

uint8_t* readWholeStream(const JxDTI& owner, JxStream* stream, uint32_t* size) {
    *size = 0;
    if (!stream) return nullptr;
    JxStreamReader reader(stream, 4096);
    const uint32_t bytes = reader.getRemaining();
    if (bytes == 0) return nullptr;
    auto* image = static_cast<uint8_t*>(jxAllocateFor(owner, bytes, owner.getId()));
    if (!image) return nullptr;
    // After a short read the block is given back here and the size is still 0, so the caller has
    // nothing to free.
    if (reader.read(image, bytes) != bytes) {
        jxFreeFor(owner, image);
        return nullptr;
    }
    *size = bytes;
    return image;
}

const char* textAt(const uint8_t* image, uint32_t size, uint32_t offset) {
    if (offset >= size) return nullptr;
    // The search stops at the end of the image. With size 10 and offset 8, a zero must turn up in
    // byte 8 or 9, otherwise the text counts as absent.
    const void* end = std::memchr(image + offset, 0, size - offset);
    return end ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

uint16_t* buildNumberIndex(const JxDTI& owner, const uint8_t* first, uint32_t stride,
                           uint32_t count, uint16_t* length) {
    *length = 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t n = le16(first + size_t(i) * stride);
        // 0xFFFF marks an entry without a number, which neither sizes the index nor gets a slot.
        // Numbers 3, 0xFFFF, 1, 3 give largest 3 and the four slots {0xFFFF, 2, 0xFFFF, 3}, where
        // entry 3 has replaced entry 0.
        if (n != 0xFFFF && n > largest) largest = n;
    }
    const uint32_t slots = largest + 1;  // at most 0xFFFF
    auto* index =
        static_cast<uint16_t*>(jxAllocateFor(owner, slots * sizeof(uint16_t), owner.getId()));
    if (!index) return nullptr;
    for (uint32_t i = 0; i < slots; ++i) index[i] = 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t n = le16(first + size_t(i) * stride);
        if (n != 0xFFFF) index[n] = uint16_t(i);
    }
    *length = uint16_t(slots);
    return index;
}

}  // namespace soundio

namespace {

void freeBlock(void* block) {
    if (block) jxFreeFor(rSoundRequest::DTI, block);
}

}  // namespace

// Files under the second root (bit 4); bit 1 is the class's own.
rSoundRequest::rSoundRequest() { mAttr = kAttrNative | 0x2; }

rSoundRequest::~rSoundRequest() { unloadAll(); }

void rSoundRequest::unloadAll() {
    // Each bank in a slot stands for one reference taken by load, so two entries on the same bank
    // release it twice. This must come before the slots are freed. The loop runs zero times when
    // load fails before it sets mRequestNum.
    for (uint32_t i = 0; i < mRequestNum && mpBankSlots; ++i) {
        if (mpBankSlots[i].bank) mpBankSlots[i].bank->release();
        mpBankSlots[i].bank = nullptr;
    }
    freeBlock(mpBankSlots);
    freeBlock(mpRequests);
    freeBlock(mpIndex);
    freeBlock(mpImage);
    mSpeakers.clear();
    mpBankSlots = nullptr;
    mpRequests = nullptr;
    mpIndex = nullptr;
    mpImage = nullptr;
    mImageSize = 0;
    mRequestNum = 0;
    mIndexLength = 0;
}

bool rSoundRequest::load(JxStream* stream) {
    using soundio::le32;
    unloadAll();
    mpImage = soundio::readWholeStream(DTI, stream, &mImageSize);
    if (!mpImage) return false;
    const uint8_t* image = mpImage;
    const uint32_t size = mImageSize;
    if (size < kHeaderBytes || le32(image) != kMagic || le32(image + 4) != kVersion) {
        unloadAll();
        return false;
    }
    const uint32_t count = le32(image + 8);
    const uint32_t pathTable = le32(image + 28);
    uint32_t tableCounts[SoundSpeakerTables::kTableCount];
    uint32_t tableOffsets[SoundSpeakerTables::kTableCount];
    for (uint32_t t = 0; t < SoundSpeakerTables::kTableCount; ++t) {
        tableCounts[t] = le32(image + 12 + 4 * t);
        tableOffsets[t] = le32(image + 32 + 4 * t);
    }
    // The count limit keeps entry positions at 0xFFFE or below, clear of the index's 0xFFFF mark.
    // Two entries need 48 + 2 * 132 = 312 bytes.
    if (count > kMaxEntries || kHeaderBytes + uint64_t(count) * kEntryBytes > size) {
        unloadAll();
        return false;
    }
    // An empty table still asks for one byte, so a null pointer below can be read as a failed
    // allocation.
    mpRequests = static_cast<Entry*>(
        jxAllocateFor(DTI, count ? count * sizeof(Entry) : 1, DTI.getId()));
    mpBankSlots = static_cast<BankSlot*>(
        jxAllocateFor(DTI, count ? count * sizeof(BankSlot) : 1, DTI.getId()));
    if (!mpRequests || !mpBankSlots) {
        unloadAll();
        return false;
    }
    std::memcpy(static_cast<void*>(mpRequests), image + kHeaderBytes, size_t(count) * kEntryBytes);
    // The slots are cleared before mRequestNum is set, because unloadAll trusts that many slots to
    // hold a bank or null.
    for (uint32_t i = 0; i < count; ++i) mpBankSlots[i] = {nullptr, nullptr};
    mRequestNum = count;

    // Bank paths first: a malformed index fails the load before any bank is requested.
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = mpRequests[i];
        e.bankRef = kNoRef;
        e.speakerSetRef = kNoRef;
        if (e.bankIndex == -1) continue;
        // Worked out in 64 bits, so a table offset of 0xFFFFFFFF cannot wrap round into the image;
        // it fails the size test instead.
        const uint64_t at = uint64_t(pathTable) + 4 * uint64_t(uint32_t(e.bankIndex));
        const char* path =
            e.bankIndex < 0 || at + 4 > size ? nullptr : soundio::textAt(image, size, le32(image + at));
        if (!path) {
            unloadAll();
            return false;
        }
        mpBankSlots[i].path = path;
    }
    if (!mSpeakers.load(DTI, image, size, tableCounts, tableOffsets)) {
        unloadAll();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = mpRequests[i];
        if (e.speakerSetIndex == -1) continue;
        // The lookup doubles as the range check: only an index it accepts becomes speakerSetRef,
        // and entries without a set keep kNoRef.
        if (!mSpeakers.getSet(e.speakerSetIndex)) {
            unloadAll();
            return false;
        }
        e.speakerSetRef = uint32_t(e.speakerSetIndex);
    }

    mpIndex = soundio::buildNumberIndex(DTI, image + kHeaderBytes, kEntryBytes, count, &mIndexLength);
    if (!mpIndex) {
        unloadAll();
        return false;
    }

    // A bank that cannot be had leaves the entry without one.
    sResource* manager = sResource::getInstance();
    for (uint32_t i = 0; i < count && manager; ++i) {
        if (!mpBankSlots[i].path) continue;
        cResource* bank =
            manager->getResource(&rSoundBank::DTI, mpBankSlots[i].path, sResource::kLoadNow);
        mpBankSlots[i].bank = static_cast<rSoundBank*>(bank);
        // The reference is the entry's own slot number. When no bank comes back it stays kNoRef,
        // but the slot keeps its path, so save can still write the name.
        if (bank) mpRequests[i].bankRef = i;
    }
    return true;
}

rSoundBank* rSoundRequest::getBank(const Entry& entry) const {
    // kNoRef is larger than any possible entry count, so this one comparison also covers entries
    // without a bank.
    if (entry.bankRef >= mRequestNum || !mpBankSlots) return nullptr;
    return mpBankSlots[entry.bankRef].bank;
}

const rSoundRequest::Entry* rSoundRequest::findRequest(uint32_t requestNo) const {
    return soundio::findNumbered(mpRequests, mRequestNum, mpIndex, mIndexLength, requestNo);
}

bool rSoundRequest::save(JxStream* stream) {
    if (!stream) return false;
    if (mRequestNum == 0) return true;
    // The bank-path table holds each distinct path once; entries are written with their index
    // in it, so a saved file always names the banks it was loaded with.
    std::vector<const char*> paths;
    std::vector<int32_t> bankIndex(mRequestNum, -1);
    for (uint32_t i = 0; i < mRequestNum; ++i) {
        const char* path = mpBankSlots[i].path;
        if (!path && mpBankSlots[i].bank) path = mpBankSlots[i].bank->getPath();
        if (!path) continue;
        size_t k = 0;
        while (k < paths.size() && std::strcmp(paths[k], path) != 0) ++k;
        // Paths a, b, a give the table {a, b} and the indices 0, 1, 0.
        if (k == paths.size()) paths.push_back(path);
        bankIndex[i] = int32_t(k);
    }

    soundio::CheckedStream out(stream);
    bool writerFailed = false;
    {
        JxStreamWriter writer(&out, 4096, 4096);
        writer.writeU32(kMagic);
        writer.writeU32(kVersion);
        writer.writeU32(mRequestNum);
        for (uint32_t t = 0; t < SoundSpeakerTables::kTableCount; ++t) {
            writer.writeU32(mSpeakers.getCount(SoundSpeakerTables::Table(t)));
        }
        writer.writeReference(&paths);
        mSpeakers.writeReferences(writer);
        for (uint32_t i = 0; i < mRequestNum; ++i) {
            // A copy is changed, not the loaded entry: the path table is rebuilt in order of first
            // use, so an index can differ from the one that was loaded.
            Entry e = mpRequests[i];
            e.bankIndex = bankIndex[i];
            writer.write(&e, kEntryBytes);
        }
        // The reference to &paths in the header is tied to this position. Each path pointer is
        // likewise the key for its text, so both loops must run over the same unchanged pointers.
        writer.markObject(&paths);
        for (const char* path : paths) writer.writeReference(path);
        for (const char* path : paths) {
            writer.markObject(path);
            writer.writeString(path);
        }
        writer.align(16);
        mSpeakers.writeTables(writer);
        writer.flush();
        // The writer is gone after this block, so its result is kept here; the stream outlives it
        // and is asked afterwards.
        writerFailed = writer.hasFailed();
    }
    return !out.hasFailed() && !writerFailed;
}
