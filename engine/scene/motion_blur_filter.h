// uMotionBlurFilter: blurs the picture along the motion of the camera and of objects, from a
// velocity map drawn at a reduced resolution. This unit keeps the settings and the four work
// textures ("Temp", "Tmp2", the velocity map and "TempD"), rebuilt in the moveAfter phase
// whenever a resolution setting changes; the blur passes read them.
//
// The draw builds a weighted source image, renders a velocity map from the camera's reprojection
// (and, with mStretchBlur, from the units drawn into it inside the view volume up to
// mDepthLimit), then blurs the source along the velocities in 1 + mFeedbackNum iterations
// weighted by the harmonic series, at full or reduced resolution. Outside data bounds the draw:
// a depth limit that is not above 0 (or not a number) draws nothing, and at most kMaxFeedback
// extra iterations run.
//
// Threads: the rebuild runs in the unit update before the frame's draws; draws run on the job
// thread of the context they are given and only read the filter; property edits come from the
// game thread.
#pragma once

#include <cstdint>

#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}
struct FilterPassLog;
struct JxMatrix44;

class uMotionBlurFilter : public uFilter {
    JX_DECLARE_CLASS(uMotionBlurFilter)
public:
    static constexpr uint32_t kDefaultPriority = 2;
    static constexpr uint32_t kVelocityPass = 21;
    static constexpr uint32_t kMaxFeedback = 15;
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kSlotResolution = 1598;
    static constexpr uint32_t kSlotBlock = 585;
    static constexpr uint32_t kSlotCamera = 347;
    static constexpr uint32_t kSlotPlanes = 348;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kSlotVelocity = 811;
    static constexpr uint32_t kEntrySource = 1589;
    static constexpr uint32_t kEntryVelocity = 1588;
    static constexpr uint32_t kEntryBlur[4] = {1590, 1591, 1592, 1593};
    static constexpr uint32_t kEntryComposite = 1594;
    static constexpr uint32_t kSourcePass = 23;
    // The scene pass the velocity map is drawn in (kVelocityPass is the pass whose texture the
    // velocity map shares).
    static constexpr uint32_t kVelocityDrawPass = 1;
    static constexpr uint32_t kFrameCopyPass = 21;
    static constexpr uint32_t kOutputPass = 21;

    uMotionBlurFilter();
    ~uMotionBlurFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void moveAfter() override { updateTargets(); }
    // Rebuilds the work textures when mResolution or mVelocityResolution differs from the
    // values they were built for.
    void updateTargets();
    void draw(cDraw* context) override;
    void drawLogged(cDraw* context, FilterPassLog* log);

    // The blur program of a sample level and median switch.
    static uint32_t blurEntryOf(int32_t sampleLevel, bool median) {
        return kEntryBlur[(sampleLevel == 1 ? 0 : 2) + (median ? 1 : 0)];
    }
    // 1 + 1/2 + ... + 1/(n + 1).
    static float harmonicNorm(uint32_t n);
    // The six planes (right, left, top, bottom, far, near) of the view volume from the near
    // plane to view depth `depthLimit`, normals into the volume.
    static void viewVolumePlanes(const JxMatrix44& invViewProj, const JxMatrix44& proj,
                                 float depthLimit, float planes[6][4]);
    uint32_t feedbackIterations() const {
        return 1 + (mFeedbackNum < kMaxFeedback ? mFeedbackNum : kMaxFeedback);
    }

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
