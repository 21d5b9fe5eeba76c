// Volume noise: a drifting three-dimensional noise ("system\filter\VolumeNoise_LIN") whose
// sampling offset drifts along a direction every frame and moves with the camera, so that the
// noise seems to hang in the world. uVolumeNoiseFilter draws it over the scene; uNoiseFogFilter
// carries the same noise settings and a depth and height range but draws nothing.
// driftVolumeNoise is the move of both (and of the haze filter).
//
// Threads: the move runs in the unit system's first move phase; the draw on a job thread with
// its own context writes only the eye position the next move reads.
#pragma once

#include <cstdint>

#include "engine/core/ease_curve.h"
#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class rTexture;

namespace volume_noise {

inline constexpr char kTexturePath[] = "system\\filter\\VolumeNoise_LIN";
// Camera movement to offset: 1 / 1280 per unit.
inline constexpr float kMoveFactor = 0.00078125f;

// The noise state the drift works on.
struct Drift {
    JxVector3* offset;
    const JxVector4* direction;
    JxVector3* lastEye;
    const JxVector3* eye;
    float speed;
    float moveScale;
};

// Requests the noise volume (loaded at once); null when it is missing or not a volume.
rTexture* requestNoiseTexture();

}  // namespace volume_noise

// One frame of drift: the camera's movement and the direction move the offset, each axis wraps
// from above 1 to -1 and from below -1 to 1; a component that is not finite starts again at 0.
void driftVolumeNoise(const volume_noise::Drift& drift, float deltaTime);

class uVolumeNoiseFilter : public uFilter {
    JX_DECLARE_CLASS(uVolumeNoiseFilter)
public:
    static constexpr uint32_t kDefaultPriority = 8;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotSecond = 792;
    static constexpr uint32_t kSlotVolume = 793;
    static constexpr uint32_t kSourcePass = 21;
    static constexpr uint32_t kSecondPass = 27;
    static constexpr uint32_t kSizePass = 30;
    // The noise's own pass: the filter shader's noise function and its block (colour, offset
    // and scale, bias and depth centre, ease curve), blended by mBlendStateType: 0 opaque, 1
    // alpha, 3 multiply, any other value (the default 2) added with the noise's alpha.
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667, technique 0
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kChoiceNoise = 2044;
    static constexpr uint32_t kSlotBlock = 691;
    static constexpr uint32_t kBlockFloats = 16;
    static constexpr uint32_t kBlendOpaque = 367;
    static constexpr uint32_t kBlendAlpha = 370;
    static constexpr uint32_t kBlendAdd = 374;
    static constexpr uint32_t kBlendMultiply = 375;
    static uint32_t blendEntryOf(uint32_t type);
    void fillBlock(float* block) const;

    uVolumeNoiseFilter();
    ~uVolumeNoiseFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    const JxVector3& getEyePosition() const { return mEyePosition; }
    const JxVector3& getLastEyePosition() const { return mLastEyePosition; }

    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    JxVector3 mUVWOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    float mSpeed = 0.001f;
    float mTexScale = 0.4f;
    float mBias = 0.0f;
    float mMoveScale = 0.0f;
    rTexture* mpVolumeNoiseTexture = nullptr;
    JxEaseCurve mEaseCurve = {0.0f, 0.0f};
    float mDepthCenter = 0.5f;
    uint32_t mBlendStateType = 2;

private:
    JxVector3 mLastEyePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mEyePosition = {0.0f, 0.0f, 0.0f, 0.0f};
};

class uNoiseFogFilter : public uFilter {
    JX_DECLARE_CLASS(uNoiseFogFilter)
public:
    static constexpr uint32_t kDefaultPriority = 8;

    uNoiseFogFilter();
    ~uNoiseFogFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;

    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    JxVector3 mUVWOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    float mSpeed = 0.001f;
    float mTexScale = 0.4f;
    float mBias = 0.0f;
    float mMoveScale = 1.0f;
    rTexture* mpVolumeNoiseTexture = nullptr;
    float mDepthStart = 1000.0f;
    float mDepthEnd = 30000.0f;
    float mHeightStart = 100.0f;
    float mHeightEnd = 0.0f;

private:
    JxVector3 mLastEyePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mEyePosition = {0.0f, 0.0f, 0.0f, 0.0f};
};
