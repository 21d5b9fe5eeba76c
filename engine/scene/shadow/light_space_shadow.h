// uLightSpaceShadow: the directional shadow whose map is warped by a light-space perspective
// (LiSPSM): the light camera is a perspective camera whose frustum runs across the light, so
// that map texels are spent densely near the viewer. It covers the current camera's view
// between a near and a far distance (the shadowed range: the view distance scaled by the
// camera's zoom and the render system's mPersRate, shortened by a curve while the light runs
// along the view), with one warped map or three warped cascades over overlapping sub-ranges
// stacked vertically in one map (rows of mMapSize).
//
// Cascades as fractions of the range: [0, t0], [0.9 t0, t1], [0.9 t1, 1]; the receiver block
// holds their matrices at floats 12, 28 and 44 (v offsets 1/6, 1/2, 5/6) and their ends at 8-10.
//
// Threads: as uShadow.
#pragma once

#include "engine/core/ease_curve.h"
#include "engine/scene/shadow/shadow.h"

class uLightSpaceShadow : public uShadow {
    JX_DECLARE_CLASS(uLightSpaceShadow)
public:
    uLightSpaceShadow();
    ~uLightSpaceShadow() override = default;

    void registerProperties(JxPropertyList* list) override;
    // Forgets a target light that is neither born nor active; follows a target infinite
    // light's direction.
    void moveLate() override;
    void createMaps() override;
    void drawMaps(cDraw* context) override;
    void setCasterConstants(cDraw* context) override;
    void getReceiverShaders(uint32_t ids[8]) override;
    void fillReceiverConstants(cDraw* context, float* block, bool cull) override;
    uint32_t getMapCount() const override { return mCascadeEnable ? 3u : 1u; }

    void drawSingleMap(cDraw* context, float nearDistance, float farDistance);
    void drawCascades(cDraw* context, float nearDistance, float farDistance);
    // The shadowed range of the context's camera; far is kept above near.
    void computeShadowRange(cDraw* context, float* nearDistance, float* farDistance) const;
    // The same from a projection, its inverse and a camera matrix (world transform).
    void computeShadowRange(const JxMatrix44& projection, const JxMatrix44& inverseProjection,
                            const JxMatrix44& camera, float persRate, float* nearDistance, float* farDistance) const;
    // The warped light camera of the view between the distances.
    void computeLightCamera(JxMatrix44* view, JxMatrix44* projection, cDraw* context, float nearDistance,
                            float farDistance) const;
    void computeLightCamera(JxMatrix44* view, JxMatrix44* projection, const JxMatrix44& camera,
                            const JxMatrix44& viewProjection, float nearDistance, float farDistance) const;
    // The interval of cascade i (0-2) as fractions of the range.
    void getCascadeInterval(uint32_t i, float* start, float* end) const;

    bool getCascadeEnable() const { return mCascadeEnable; }
    void setCascadeEnable(bool on);

    JxVector3 mLightDir = {0.0f, 1.0f, 0.0f, 0.0f};
    bool mSmoothCascade = false;
    float mThreshold0 = 0.083333336f;
    float mThreshold1 = 0.25f;
    float mLSMMaxReduction = 0.0f;
    bool mAdjustNearPlane = false;
    float mNearPlaneDistance = 16.0f;
    JxEaseCurve mLSMReductionCurve = {0.33333f, 0.66666f};

protected:
    bool mCascadeEnable = true;
};

// The directional caster block and selector the light-space and stable kinds share.
void setDirectionalCasterConstants(cDraw* context, const JxVector3& lightDir);
// The target-light step the directional kinds share: drops a light neither born nor active,
// follows a target infinite light's direction.
void followInfiniteLight(uShadow& shadow, JxVector3* lightDir);
