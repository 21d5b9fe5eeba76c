// uHazeFilter: heat haze. Re-draws the picture with its texture coordinates disturbed by the
// drifting volume noise, limited by a depth and a height range, its strength from a haze source
// (a texture, optionally inverted, or the scene's depth).
//
// Threads: the move runs in the unit system's first move phase; the draw on a job thread with
// its own context writes only the eye position the next move reads.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class rTexture;
namespace nDraw {
class Texture;
}

class uHazeFilter : public uFilter {
    JX_DECLARE_CLASS(uHazeFilter)
public:
    static constexpr uint32_t kDefaultPriority = 4128;
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667, technique 0
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kChoiceFromDepth = 2047;
    static constexpr uint32_t kChoiceInverted = 2046;
    static constexpr uint32_t kChoicePlain = 2045;
    static constexpr uint32_t kSlotPicture = 790;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kSlotNoise = 793;
    static constexpr uint32_t kSlotSource = 811;
    static constexpr uint32_t kSlotBlock = 679;
    static constexpr uint32_t kBlockFloats = 9;
    static constexpr uint32_t kCopyPass = 21;
    static constexpr uint32_t kDepthPass = 27;
    static constexpr uint32_t kSizePass = 30;

    uHazeFilter();
    ~uHazeFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    // The nine floats of the haze block.
    void fillBlock(float out[kBlockFloats]) const;
    const JxVector3& getEyePosition() const { return mEyePosition; }

    JxVector3 mUVWOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mDirection = {0.0f, -1.0f, 0.0f, 0.0f};
    float mSpeed = 0.005f;
    float mNoiseTexScale = 1.0f;
    float mMoveScale = 0.0f;
    float mHazeScale = 0.05f;
    rTexture* mpVolumeNoiseTexture = nullptr;
    rTexture* mpHazeSrc = nullptr;
    bool mInvSrc = false;
    bool mSrcZ = false;
    float mDepthStart = 1000.0f;
    float mDepthEnd = 30000.0f;
    float mHeightStart = 100.0f;
    float mHeightEnd = 0.0f;
    nDraw::Texture* mpSpareTexture = nullptr;

private:
    JxVector3 mLastEyePosition = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mEyePosition = {0.0f, 0.0f, 0.0f, 0.0f};
};
