/*
 * Turns a stream into a header, an array of tracks and one key block per track, and answers key
 * searches and samples from them. load builds this state, save walks it back out in the same
 * order, and findKey and sample reach it through getTrack, which gives null while there is no
 * track array. mTrackRoom, not the header's count, says how many tracks to release, so the header
 * can be cleared first. The index from findKey is what sample takes as its segment.
 */
#include "engine/model/facial_animation.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

JX_DEFINE_CLASS(rFacialAnimation, cResource, 0);

namespace {

// A stream that cannot tell its size bounds what one count may ask for.
constexpr uint64_t kFacialUnsizedLimit = 64u << 20;

JxAllocator* facialResourceAllocator() { return getAllocator(kJxAllocResource); }

// Bytes the reader may still deliver.
uint64_t facialRemaining(const JxStreamReader& reader) {
    JxStream* stream = reader.getStream();
    if (!stream || stream->getSize() == 0) return kFacialUnsizedLimit;
    return reader.getRemaining();
}

}  // namespace

rFacialAnimation::rFacialAnimation() {
    std::memset(&mHeader, 0, sizeof mHeader);
    // A new resource reports 100 frames, while a failed load leaves 0.
    mHeader.mFrameNum = kCreatedFrameNum;
    setAttr(kCreatedAttr);
}

rFacialAnimation::~rFacialAnimation() {
    freeTracks();
}

void rFacialAnimation::freeTracks() {
    if (!mpTracks) return;
    JxAllocator* a = facialResourceAllocator();
    for (uint32_t t = 0; t < mTrackRoom; ++t)
        if (mpTracks[t].mpKey) a->free(mpTracks[t].mpKey);
    a->free(mpTracks);
    mpTracks = nullptr;
    mTrackRoom = 0;
}

bool rFacialAnimation::fail() {
    // Clearing the header first is harmless, as freeTracks counts by mTrackRoom.
    std::memset(&mHeader, 0, sizeof mHeader);
    freeTracks();
    return false;
}

void rFacialAnimation::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    list->addMarker("HeaderInfo", kJxPropPageBegin, 0x6);
    list->addMarker("Header Group", kJxPropGroup, 0x6);
    list->addVariable(this, "マジック", kJxPropU32, &mHeader.mMagic, 0x1);
    list->addVariable(this, "バージョン", kJxPropU32, &mHeader.mVersion, 0x1);
    list->addVariable(this, "トラック数", kJxPropU32, &mHeader.mTrackNum, 0x1);
    list->addVariable(this, "フレーム数", kJxPropU32, &mHeader.mFrameNum, 0x1);
    list->addVariable(this, "目関節番号(右)", kJxPropS32, &mHeader.mEyeJointNoRight, 0x1);
    list->addVariable(this, "目関節番号(左)", kJxPropS32, &mHeader.mEyeJointNoLeft, 0x1);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

bool rFacialAnimation::load(JxStream* stream) {
    if (!stream) return fail();
    JxStreamReader reader(stream, 4096);
    Header header;
    if (reader.read(&header, kHeaderBytes) != kHeaderBytes || reader.hasFailed()) return fail();
    if (header.mMagic != kMagic || header.mVersion != kVersion) return fail();
    freeTracks();
    mHeader = header;
    // Every track takes at least its count and default value.
    const uint64_t trackNum = header.mTrackNum;
    // The product is 64-bit: 0x40000000 tracks times 8 would wrap to 0 in 32 bits and pass.
    if (trackNum * kTrackHeadBytes > facialRemaining(reader)) return fail();
    if (trackNum > 0) {
        mpTracks = static_cast<Track*>(facialResourceAllocator()->allocate(sizeof(Track) * size_t(trackNum), 16));
        if (!mpTracks) return fail();
        // Every key pointer is null before mTrackRoom is set, so a failure part way through frees
        // only blocks that were really allocated.
        for (uint64_t t = 0; t < trackNum; ++t) mpTracks[t] = Track{0, 0.0f, nullptr};
        mTrackRoom = uint32_t(trackNum);
    }
    for (uint32_t t = 0; t < mTrackRoom; ++t) {
        Track& track = mpTracks[t];
        const uint32_t keyNum = reader.readU32();
        const float defaultValue = reader.readF32();
        if (reader.hasFailed()) return fail();
        const uint64_t bytes = uint64_t(keyNum) * kKeyBytes;
        if (bytes > facialRemaining(reader)) return fail();
        track.mDefaultValue = defaultValue;
        if (keyNum == 0) continue;
        track.mpKey = static_cast<JxKeyFrame*>(facialResourceAllocator()->allocate(size_t(bytes), 16));
        if (!track.mpKey) return fail();
        // The block already belongs to the track here, so fail() releases it after a short read.
        if (reader.read(track.mpKey, uint32_t(bytes)) != bytes || reader.hasFailed()) return fail();
        // Set last, so a track never counts keys that have not been read.
        track.mKeyNum = keyNum;
    }
    return true;
}

bool rFacialAnimation::save(JxStream* stream) {
    if (!stream) return false;
    JxStreamWriter writer(stream, 4096, 4096);
    writer.write(&mHeader, kHeaderBytes);
    for (uint32_t t = 0; t < mHeader.mTrackNum; ++t) {
        const Track* track = getTrack(t);
        const uint32_t keyNum = track ? track->mKeyNum : 0;
        writer.writeU32(keyNum);
        float value = track ? track->mDefaultValue : 0.0f;
        uint32_t bits;
        // The bits are copied, not converted, so any default value is written back exactly as it
        // was read.
        std::memcpy(&bits, &value, 4);
        writer.writeU32(bits);
        if (keyNum) writer.write(track->mpKey, keyNum * kKeyBytes);
    }
    writer.flush();
    // Asked after the flush, so that a failure while the last buffered bytes go out counts too.
    return !writer.hasFailed();
}

const JxKeyFrame* rFacialAnimation::getKey(uint32_t track, uint32_t index) const {
    const Track* t = getTrack(track);
    return t && index < t->mKeyNum ? &t->mpKey[index] : nullptr;
}

// The scan never looks behind `start`. With keys at 0, 10 and 20, frame 5 from start 0 gives 0,
// but from start 2 it stops at once and gives 1.
int32_t rFacialAnimation::findKey(uint32_t track, float frame, int32_t start) const {
    const Track* t = getTrack(track);
    if (!t) return 0;
    const int64_t count = t->mKeyNum;
    const int64_t from = start < 0 ? 0 : start;
    int64_t i = from;
    // Four keys a step while four remain, then one at a time.
    for (; i + 4 <= count; i += 4) {
        const JxKeyFrame* k = &t->mpKey[i];
        if (float(k[0].frame) > frame) break;
        if (float(k[1].frame) > frame) { i += 1; break; }
        if (float(k[2].frame) > frame) { i += 2; break; }
        if (float(k[3].frame) > frame) { i += 3; break; }
    }
    for (; i < count; ++i)
        if (float(t->mpKey[i].frame) > frame) break;
    int64_t result;
    // Nothing lay beyond the frame. A start at or past the end gives start - 1, so the result can
    // exceed the last key: three keys and start 7 give 6.
    if (i < count) result = i - 1;
    else result = from >= count ? from - 1 : count - 1;
    return int32_t(result < 0 ? 0 : result);
}

float rFacialAnimation::sample(uint32_t track, float frame, int32_t index) const {
    const Track* t = getTrack(track);
    if (!t) return 0.0f;
    // A negative index counts as 0; one past the last key is passed on as it is.
    return evaluateKeyFrames(t->mpKey, t->mKeyNum, index < 0 ? 0u : uint32_t(index), frame, t->mDefaultValue);
}
