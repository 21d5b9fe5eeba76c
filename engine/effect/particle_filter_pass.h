// The pass records that filter particles hand the effect system's four filter-pass groups, and
// the face a multi-pass screen filter shows those groups.
//
// A record is a header (the views it asks for, the source that made it, the owner's view
// alphas) followed by the parameter block of its filter kind: radial blur, colour correction,
// god rays or bloom. The groups copy the record into one entry of the viewport's filter; the
// record itself is reused by its maker once the group operation returns.
//
// Plain data; the receivers are called under the effect system's lock.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"

class rTexture;

struct FilterPassHeader {
    uint32_t viewMask;       // bits 0-7: viewports 0-7 (bits 8 and 9 reach none)
    uint32_t priority;
    int32_t entryCount;      // from the particle's fade record, or -1
    uint32_t effectSerial;   // with the ordinal, how a filter knows its source from frame to frame
    uint32_t ordinal;
    uint32_t particleIndex;
    uint32_t reserved[2];
    float viewAlpha[8];      // the owner's per-view alpha factors
};
static_assert(sizeof(FilterPassHeader) == 64);

// The direction a pass takes from its particle's emission direction, with the angles record's
// three floats and two of its flag bits.
struct FilterPassDirection {
    JxVector4 direction = {0.0f, 0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    uint8_t present = 0;
    uint8_t twoSided = 0;  // the angles record's flag bit 16
    uint8_t pickLess = 0;  // its flag bit 28
    uint8_t pad = 0;
};

struct BlurPassParams {
    JxVector4 mCenter;      // screen-space modes
    JxVector4 mWPos;        // other modes
    JxVector4 mColor;
    JxVector4 mMask;        // two mask corners, not written by particles
    uint8_t mMode;
    uint8_t mSamples;
    uint8_t mBlendStateType;
    uint8_t mOptions;       // bit 0 value pair, bit 1 occlusion blur width, bit 2 occlusion alpha
    float mBlurStart;
    float mBlurWidth;
    float mBrightThreshold;
    float mStartZ, mEndZ;
    float mStartH, mEndH;
    float mStartW, mEndW;
    float mIntensity;
    FilterPassDirection mDirection;
    float mValuePair[2];
    float mOcclusionSphereRadius;
    float mOcclusionBlurWidthOffset;
    float mOcclusionBlurWidthScale;
};

struct ColorCorrectPassParams {
    struct Corrector {
        uint8_t mEnable = 1;
        uint8_t mType = 0;
        JxVector4 mFactor = {0.5f, 0.5f, 0.5f, 0.0f};
        JxVector4 mFactor2 = {1.0f, 1.0f, 1.0f, 0.0f};
    };
    Corrector mCorrector[16];
    JxVector4 mPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    JxMatrix44 mMatrix = JxMatrix44::identity();
    JxVector4 mGain = {0.0f, 0.0f, 0.0f, 0.0f};
    float mStartZ = 0.0f;
    float mEndZ = 0.0f;
    uint8_t mDepthOn = 0;
    uint8_t mValuePairOn = 0;
    FilterPassDirection mDirection;
    float mValuePair[2] = {0.0f, 0.0f};

    // Both depths; the attenuation is on when either is other than +0.0.
    void setDepth(float start, float end);
};

struct GodRaysPassParams {
    // Mode word bits.
    static constexpr uint32_t kUsePoint = 1u << 16;
    static constexpr uint32_t kUseLDR = 1u << 17;
    static constexpr uint32_t kCutoff = 1u << 18;
    static constexpr uint32_t kUseShadow = 1u << 19;
    static constexpr uint32_t kUseGray = 1u << 20;
    static constexpr uint32_t kDirectionPresent = 1u << 24;
    static constexpr uint32_t kTwoSided = 1u << 25;
    static constexpr uint32_t kPickLess = 1u << 26;
    static constexpr uint32_t kValuePair = 1u << 27;
    static constexpr uint32_t kOcclusionAlpha = 1u << 28;
    static constexpr uint32_t kOcclusionBlurWidth = 1u << 29;

    JxVector4 mColor;
    JxVector4 mDirection;   // direction mode
    JxVector4 mPoint;       // point mode
    uint32_t mModeWord;     // bits 0-3 mode, 4-7 quality, 8-15 iterations, then the bits above
    float mMaskRadius, mMaskWeight;
    float mDecay;
    float mThreshold, mGamma;
    float mDirectionLength;
    float mStartZ, mEndZ;
    JxVector4 mEmitDirection;
    float mAngles[3];
    float mShadowFactor;
    float mScale;
    float mShadowThreshold;
    float mValuePair[2];
    float mOcclusionSphereRadius;
    float mOcclusionBlurWidthOffset;
    float mOcclusionBlurWidthScale;
};

struct BloomPassParams {
    JxVector4 mBloomColor = {1.0f, 1.0f, 1.0f, 0.0f};
    float mBloomDispersion = 8.0f;
    float mBloomThrethold = 1.0f;
    int32_t mStencilID = -1;
    uint8_t mConeFilter = 1;
    uint8_t mLegacy = 0;
    uint8_t mDepthOn = 0;
    uint8_t mValuePairOn = 0;
    float mStartZ = 0.0f;
    float mEndZ = 0.0f;
    JxVector4 mPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    FilterPassDirection mDirection;
    float mValuePair[2] = {0.0f, 0.0f};

    void setDepth(float start, float end);
};

template <class Params>
struct FilterPassRecord {
    FilterPassHeader header;
    Params params;
};
using BlurPassRecord = FilterPassRecord<BlurPassParams>;
using ColorCorrectPassRecord = FilterPassRecord<ColorCorrectPassParams>;
using GodRaysPassRecord = FilterPassRecord<GodRaysPassParams>;
using BloomPassRecord = FilterPassRecord<BloomPassParams>;

// The face a multi-pass screen filter of one viewport shows the effect system's groups. The
// filter units belong to the screen filters; createLinkedUnit makes them.
class MultiFilterReceiver {
public:
    virtual ~MultiFilterReceiver() = default;
    // Sizes the entry table; false when it cannot be made (the filter is then killed).
    virtual bool setDrawMax(uint32_t count) = 0;
    // The pass and priority of the group, given each time the group hands the filter a pass.
    virtual void setPass(uint32_t pass, uint32_t priority) = 0;
    // Copies the record (header and the kind's parameter block) into the next free entry; the
    // blur's comes with the texture set's texture, of which the entry holds a reference.
    virtual void addEntry(const void* record, rTexture* texture) = 0;
};
