/*
 * Loads, serves and saves a table of numbered sound requests, together with the audio streams and
 * speaker tables they refer to. load() keeps the whole file image in memory, copies the entries
 * out of it, checks their links and then builds the streams, whose paths point into that image.
 * Sources of resident streams are requested during load() and settled by completeLoad(); other
 * streams get theirs on the first getStreamSource() call. findRequest() looks entries up through
 * the number index that load() builds last. save() writes the same layout back from the live
 * members.
 */
#include "engine/sound/sound_stream_request.h"

#include <cstring>
#include <new>

#include "engine/core/stream_writer.h"
#include "engine/framework/resource_system.h"
#include "engine/sound/sound_request.h"
#include "engine/sound/sound_resource_io.h"
#include "engine/sound/sound_source.h"

JX_DEFINE_CLASS(rSoundStreamRequest, cResource, 0);

namespace {

void freeBlock(void* block) {
    if (block) jxFreeFor(rSoundStreamRequest::DTI, block);
}

}  // namespace

// The Ogg Vorbis type is only a default; load() replaces it with the type id from the stream's
// record.
rSoundStreamRequest::Stream::Stream() : mTypeId(rSoundSourceOggVorbis::DTI.getId()) {}

rSoundStreamRequest::Stream::~Stream() {
    if (mpSource) mpSource->release();
}

// Files under the second root (bit 4); bit 1 is the class's own.
rSoundStreamRequest::rSoundStreamRequest() { mAttr = kAttrNative | 0x2; }

rSoundStreamRequest::~rSoundStreamRequest() { unloadAll(); }

// Runs at the start of load(), on each load failure and in the destructor, so it must cope with a
// partly filled object and with repeated calls; that is why pointers and counts are reset.
// Deleting the streams also releases the sources they hold.
void rSoundStreamRequest::unloadAll() {
    delete[] mpStreams;
    mpStreams = nullptr;
    mStreamNum = 0;
    freeBlock(mpRequests);
    freeBlock(mpIndex);
    freeBlock(mpImage);
    mSpeakers.clear();
    mpRequests = nullptr;
    mpIndex = nullptr;
    mpImage = nullptr;
    mImageSize = 0;
    mRequestNum = 0;
    mIndexLength = 0;
}

// Entries that aren't streamed load at once. For streamed ones, mode 2 gives 5, mode 3 gives 9 and
// any other mode gives 1, each combined with kMark.
uint32_t rSoundStreamRequest::loadFlagsFor(const Entry& entry) {
    if (entry.kind != kKindStreamed) return sResource::kLoadNow;
    const uint32_t flags = entry.streamLoadMode == 2 ? 5 : entry.streamLoadMode == 3 ? 9 : 1;
    return flags | sResource::kMark;
}

bool rSoundStreamRequest::load(JxStream* stream) {
    using soundio::le32;
    unloadAll();
    mpImage = soundio::readWholeStream(DTI, stream, &mImageSize);
    if (!mpImage) return false;
    const uint8_t* image = mpImage;
    const uint32_t size = mImageSize;
    auto fail = [this] {
        unloadAll();
        return false;
    };
    if (size < kHeaderBytes || le32(image) != kMagic || le32(image + 4) != kVersion) return fail();
    const uint32_t streams = le32(image + 8);
    const uint32_t count = le32(image + 12);
    const uint32_t streamTable = le32(image + 32);
    const uint32_t requestTable = le32(image + 36);
    uint32_t tableCounts[SoundSpeakerTables::kTableCount];
    uint32_t tableOffsets[SoundSpeakerTables::kTableCount];
    for (uint32_t t = 0; t < SoundSpeakerTables::kTableCount; ++t) {
        tableCounts[t] = le32(image + 16 + 4 * t);
        tableOffsets[t] = le32(image + 40 + 4 * t);
    }
    // The sums are done in 64 bits because 32-bit ones could wrap: offset 0xFFFFFFF0 plus 32 bytes
    // would become 0x10 and pass as inside the file.
    if (count > kMaxEntries || uint64_t(streamTable) + uint64_t(streams) * kStreamRecordBytes > size ||
        uint64_t(requestTable) + uint64_t(count) * kEntryBytes > size) {
        return fail();
    }
    // With no entries one byte is still requested, so a null result can be treated as failure.
    mpRequests = static_cast<Entry*>(
        jxAllocateFor(DTI, count ? count * sizeof(Entry) : 1, DTI.getId()));
    if (!mpRequests) return fail();
    std::memcpy(static_cast<void*>(mpRequests), image + requestTable, size_t(count) * kEntryBytes);
    mRequestNum = count;
    // Has to precede the entry loop, which looks up speaker sets with getSet().
    if (!mSpeakers.load(DTI, image, size, tableCounts, tableOffsets)) return fail();
    // Every link of the entries is checked before any source is requested.
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = mpRequests[i];
        // Whatever the file holds in the two ref fields is discarded; they are set again only from
        // checked indices.
        e.streamRef = kNoRef;
        e.speakerSetRef = kNoRef;
        // -1 means no stream. With 3 streams, 0 to 2 pass while 3 and -2 are refused.
        if (e.streamIndex != -1 && (e.streamIndex < 0 || uint32_t(e.streamIndex) >= streams)) {
            return fail();
        }
        if (e.speakerSetIndex != -1) {
            if (!mSpeakers.getSet(e.speakerSetIndex)) return fail();
            e.speakerSetRef = uint32_t(e.speakerSetIndex);
        }
    }

    mpStreams = new (std::nothrow) Stream[streams];
    if (!mpStreams) return fail();
    mStreamNum = streams;
    for (uint32_t i = 0; i < streams; ++i) {
        const uint8_t* r = image + streamTable + size_t(i) * kStreamRecordBytes;
        StreamRecord record;
        uint32_t* words = &record.pathOffset;
        for (uint32_t w = 0; w < kStreamRecordBytes / 4; ++w) words[w] = le32(r + 4 * w);
        const char* path = soundio::textAt(image, size, record.pathOffset);
        if (!path) return fail();
        // The first entry that uses a stream decides its kind and load flags; later entries
        // sharing it have no say. A stream that no entry uses makes the load fail.
        const Entry* user = nullptr;
        for (uint32_t j = 0; j < count && !user; ++j) {
            if (mpRequests[j].streamIndex == int32_t(i)) user = &mpRequests[j];
        }
        if (!user) return fail();
        Stream& s = mpStreams[i];
        s.mStreamIndex = int32_t(i);
        s.mKind = user->kind;
        s.mLoadFlags = loadFlagsFor(*user);
        if (std::strlen(path) > kMaxPathLength) return fail();
        // Not a copy: the path lives in mpImage, so the image must stay allocated as long as the
        // streams.
        s.mpPath = path;
        s.mTypeId = record.typeId;
        refreshStream(&s, &record);
        // A resident stream without a source fails the whole load, while other kinds wait until
        // getStreamSource() is called.
        if (s.mKind == kKindResident && !getStreamSource(&s)) return fail();
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (mpRequests[i].streamIndex != -1) mpRequests[i].streamRef = uint32_t(mpRequests[i].streamIndex);
    }
    mpIndex = soundio::buildNumberIndex(DTI, image + requestTable, kEntryBytes, count, &mIndexLength);
    if (!mpIndex) return fail();
    return true;
}

bool rSoundStreamRequest::completeLoad() {
    if (!mpStreams) return false;
    for (uint32_t i = 0; i < mStreamNum; ++i) {
        Stream& s = mpStreams[i];
        if (s.mKind != kKindResident || !s.mpSource) continue;
        if (s.mpSource->isLoaded()) {
            s.mpSource->loadToMemory();
        } else {
            // Clearing the pointer keeps the destructor from releasing the source twice, and lets
            // getStreamSource() request it again later.
            s.mpSource->release();
            s.mpSource = nullptr;
        }
    }
    return true;
}

// The stream keeps the reference and drops it in its destructor, so callers borrow the pointer. A
// failed request leaves mpSource null, and the next call tries again.
rSoundSource* rSoundStreamRequest::getStreamSource(Stream* stream) {
    if (!stream) return nullptr;
    if (stream->mpSource || !stream->mpPath || stream->mpPath[0] == '\0') return stream->mpSource;
    JxDTI* type = stream->mTypeId ? findDTI(stream->mTypeId) : nullptr;
    // The type id comes from the file, so it must name a concrete rSoundSource class before the
    // cast below is valid.
    if (!type || !type->isKindOf(&rSoundSource::DTI) || type->isAbstract()) return nullptr;
    sResource* manager = sResource::getInstance();
    if (!manager) return nullptr;
    stream->mpSource =
        static_cast<rSoundSource*>(manager->getResource(type, stream->mpPath, stream->mLoadFlags));
    return stream->mpSource;
}

// Takes the values from the record if given, otherwise from the loaded source's format. With
// neither, the old values stay.
void rSoundStreamRequest::refreshStream(Stream* stream, const StreamRecord* record) {
    if (!stream) return;
    if (record) {
        stream->mDataSize = record->dataSize;
        stream->mSamples = record->samples;
        stream->mChannels = record->channels;
        stream->mSampleRate = record->sampleRate;
        stream->mLoopStart = record->loopStart;
        stream->mLoopEnd = record->loopEnd;
        stream->mFormatCode = record->formatCode;
        return;
    }
    if (!stream->mpSource || !stream->mpSource->isLoaded()) return;
    const rSoundSource::Format* f = stream->mpSource->getFormat();
    stream->mDataSize = f->dataSize;
    stream->mSamples = f->samples;
    stream->mChannels = f->channels;
    stream->mSampleRate = f->sampleRate;
    stream->mLoopStart = f->loopStart;
    stream->mLoopEnd = f->loopEnd;
    stream->mFormatCode = f->format;
}

const rSoundStreamRequest::Entry* rSoundStreamRequest::findRequest(uint32_t requestNo) const {
    return soundio::findNumbered(mpRequests, mRequestNum, mpIndex, mIndexLength, requestNo);
}

bool rSoundStreamRequest::save(JxStream* stream) {
    if (!stream) return false;
    // With no requests nothing is written, not even a header, and the call still succeeds.
    if (mRequestNum == 0) return true;
    soundio::CheckedStream out(stream);
    bool writerFailed = false;
    {
        // The inner scope ends the writer's life before the result of the stream beneath it is
        // read.
        JxStreamWriter writer(&out, 4096, 4096);
        writer.writeU32(kMagic);
        writer.writeU32(kVersion);
        writer.writeU32(mStreamNum);
        writer.writeU32(mRequestNum);
        for (uint32_t t = 0; t < SoundSpeakerTables::kTableCount; ++t) {
            writer.writeU32(mSpeakers.getCount(SoundSpeakerTables::Table(t)));
        }
        // The stream records directly follow the header, so their offset is known without a
        // reference.
        writer.writeU32(kHeaderBytes);
        writer.writeReference(mpRequests);
        mSpeakers.writeReferences(writer);
        for (uint32_t i = 0; i < mStreamNum; ++i) {
            const Stream& s = mpStreams[i];
            // The address of the mpPath member serves as key, which is unique per stream even if
            // two paths match. The markObject() call in the last loop must use the same address.
            writer.writeReference(&s.mpPath);
            const uint32_t values[] = {s.mDataSize, s.mSamples,  s.mChannels, s.mSampleRate,
                                       s.mLoopStart, s.mLoopEnd, s.mTypeId,   s.mFormatCode};
            for (uint32_t v : values) writer.writeU32(v);
        }
        writer.markObject(mpRequests);
        writer.write(mpRequests, mRequestNum * kEntryBytes);
        writer.align(16);
        mSpeakers.writeTables(writer);
        // Every stream keeps a path: its source's, or the one it was loaded with.
        for (uint32_t i = 0; i < mStreamNum; ++i) {
            const Stream& s = mpStreams[i];
            writer.markObject(&s.mpPath);
            writer.writeString(s.mpSource ? s.mpSource->getPath() : s.mpPath ? s.mpPath : "");
        }
        writer.flush();
        writerFailed = writer.hasFailed();
    }
    return !out.hasFailed() && !writerFailed;
}
