// rFacialAnimation: the facial animation resource ("fca"): float curves over frames that drive a
// face. Tracks 0-3 are the turning angles of the two eye joints (right X, right Y, left X,
// left Y, radians); every further track t is the weight of facial pattern t - 3. The facial
// unit (uFacial) samples it every frame. It can be written back to a stream.
//
// File (little-endian): a 60-byte header
//   0 magic "FCA\0" (0x00414346)      4 version word 0x77CEF6CC
//   8 track count T                   12 frame count (length of the animation)
//  16 right eye joint number (s32)    20 left eye joint number (s32)
//  24 eye control off (u8; non-zero: the facial unit leaves the eyes alone), 25-59 unused
// then T tracks, each: key count K (u32), default value (f32), K keys of 36 bytes (JxKeyFrame:
// frame s32, interpolation u32, value, rtany, ltany, right, left, rtanx, ltanx). Keys are sorted
// by frame.
//
// load checks every count against the bytes the stream still holds before it allocates
// anything for it, and fails on any short read: a failed load leaves the header zero and no
// tracks. A track without keys samples its default value.
//
// Threads: load and save run on the resource system's loading thread; facial units only read.
#pragma once

#include <cstdint>

#include "engine/core/key_curve.h"
#include "engine/framework/resource.h"

class JxPropertyList;
class JxStream;

class rFacialAnimation : public cResource {
    JX_DECLARE_CLASS(rFacialAnimation)
public:
    static constexpr uint32_t kMagic = 0x00414346;  // "FCA\0"
    static constexpr uint32_t kVersion = 0x77CEF6CC;
    static constexpr uint32_t kHeaderBytes = 60;
    static constexpr uint32_t kKeyBytes = 36;
    static constexpr uint32_t kTrackHeadBytes = 8;
    static constexpr uint32_t kCreatedFrameNum = 100;
    static constexpr uint32_t kCreatedAttr = 0x12;

    struct Header {
        uint32_t mMagic;
        uint32_t mVersion;
        uint32_t mTrackNum;
        uint32_t mFrameNum;
        int32_t mEyeJointNoRight;
        int32_t mEyeJointNoLeft;
        uint8_t mEyeControlOff;
        uint8_t mReserved[35];
    };
    static_assert(sizeof(Header) == kHeaderBytes);

    struct Track {
        uint32_t mKeyNum;
        float mDefaultValue;
        JxKeyFrame* mpKey;
    };

    // Header cleared, frame count 100, no tracks, attribute word 0x12.
    rFacialAnimation();
    // Frees every key block and the track array.
    ~rFacialAnimation() override;

    // cResource: the base's properties, then the page "HeaderInfo" with the group
    // "Header Group" of the six header fields.
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "fca"; }
    bool load(JxStream* stream) override;
    // Always true: header, then each track's count, default value and keys.
    bool save(JxStream* stream) override;

    // The key at `index` of track `track`; null past the key count (or the track count).
    const JxKeyFrame* getKey(uint32_t track, uint32_t index) const;
    // The index of the key whose segment holds `frame`, scanning forward from `start`: the key
    // before the first key beyond the frame, or the last key when none lies beyond; never
    // below 0.
    int32_t findKey(uint32_t track, float frame, int32_t start) const;
    // The track's value at `frame` on the segment starting at key `index`: the last key's value
    // when no key follows `index`, the default value for a track without keys.
    float sample(uint32_t track, float frame, int32_t index) const;

    const Header& getHeader() const { return mHeader; }
    uint32_t getTrackNum() const { return mHeader.mTrackNum; }
    uint32_t getFrameNum() const { return mHeader.mFrameNum; }
    int32_t getEyeJointNumRight() const { return mHeader.mEyeJointNoRight; }
    int32_t getEyeJointNumLeft() const { return mHeader.mEyeJointNoLeft; }
    bool isEyeControlOff() const { return mHeader.mEyeControlOff != 0; }
    const Track* getTrack(uint32_t track) const { return mpTracks && track < mHeader.mTrackNum ? &mpTracks[track] : nullptr; }

private:
    void freeTracks();
    bool fail();

    Header mHeader;
    Track* mpTracks = nullptr;
    uint32_t mTrackRoom = 0;  // tracks in mpTracks (the header's count once loaded)
};
