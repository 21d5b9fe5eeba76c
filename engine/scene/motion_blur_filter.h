// uMotionBlurFilter: blurs the picture along the motion of the camera and of objects, from a
// velocity map drawn at a reduced resolution. This unit keeps the settings and the four work
// textures ("Temp", "Tmp2", the velocity map and "TempD"), rebuilt in the moveAfter phase
// whenever a resolution setting changes; the blur passes read them.
//
// Threads: the rebuild runs in the unit update before the frame's draws; draws only read the
// texture pointers; property edits come from the game thread.
#pragma once

#include <cstdint>

#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}

class uMotionBlurFilter : public uFilter {
    JX_DECLARE_CLASS(uMotionBlurFilter)
public:
    static constexpr uint32_t kDefaultPriority = 2;
    static constexpr uint32_t kVelocityPass = 21;

    uMotionBlurFilter();
    ~uMotionBlurFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void moveAfter() override { updateTargets(); }
    // Rebuilds the work textures when mResolution or mVelocityResolution differs from the
    // values they were built for.
    void updateTargets();

    // Scale of "Temp" and "Tmp2" and divisor of the velocity map for a resolution level (level
    // 0 for values outside 1-3).
    static float resolutionScale(int32_t level);
    static uint32_t velocityDivisor(int32_t level);

    nDraw::Texture* getDepthWorkTexture() const { return mpTempDepthTexture; }
    int32_t getAppliedResolution() const { return mAppliedResolution; }
    int32_t getAppliedVelocityResolution() const { return mAppliedVelocityResolution; }

    nDraw::Texture* mpTempTexture = nullptr;
    nDraw::Texture* mpBlurTempTexture = nullptr;
    nDraw::Texture* mpVelocityMap = nullptr;
    float mDepthLimit = 3000.0f;
    float mFBLimit = 0.05f;
    float mFBScale = 0.5f;
    float mFBDepthBias = 20.0f;
    bool mStretchBlur = true;
    bool mCameraBlur = false;
    bool mMedianBlur = false;
    uint32_t mFeedbackNum = 0;
    int32_t mSampleLevel = 1;
    int32_t mResolution = 0;
    int32_t mVelocityResolution = 0;
    float mOBLimit = 0.1f;
    float mSBScale = 0.5f;
    float mSBDepthBias = 20.0f;

private:
    void releaseTargets();

    nDraw::Texture* mpTempDepthTexture = nullptr;
    int32_t mAppliedResolution = -1;
    int32_t mAppliedVelocityResolution = -1;
};
