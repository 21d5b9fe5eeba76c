// uChromaticAberrationFilter: splits the colour channels toward the picture's edges, with a
// focus range, an optional distortion texture and optional per-channel tone curves. This unit
// keeps the settings and makes, at construction, its four work textures and its tone-map row
// for the render size of that moment.
//
// uEdgeAntiAliasingFilter: smooths the picture's edges; copySceneTargetToTexture brings a scene
// pass's colour target into that pass's texture for it.
//
// Threads: construction and destruction on the game thread; the copy runs on the job thread of
// the context it is given and writes only that context.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class rTexture;
namespace nDraw {
class Scene;
class Texture;
}

class uChromaticAberrationFilter : public uFilter {
    JX_DECLARE_CLASS(uChromaticAberrationFilter)
public:
    static constexpr uint32_t kFormatPass = 21;

    uChromaticAberrationFilter();
    ~uChromaticAberrationFilter() override;

    void registerProperties(JxPropertyList* list) override;

    // The format of the work textures: that of the primary scene's pass-21 texture (without
    // one, 8-bit RGBA, gamma-correct when the renderer renders so).
    static uint32_t workFormat();

    float mDistortion = -1.0f;
    float mSoftness = 0.0f;
    float mScaler = 1.0f;
    float mFocusBegin = 1000.0f;
    float mFocusEnd = 100.0f;
    bool mUseMask = false;
    rTexture* mpDistortionTexture = nullptr;
    bool mToneCurve = false;
    uint32_t mSampleCount = 2;
    JxHermiteCurve mToneCurveR;
    JxHermiteCurve mToneCurveG;
    JxHermiteCurve mToneCurveB;
    nDraw::Texture* mpToneMap = nullptr;
    nDraw::Texture* mpTexture = nullptr;
    nDraw::Texture* mpTempTexture[2] = {};
};

class uEdgeAntiAliasingFilter : public uFilter {
    JX_DECLARE_CLASS(uEdgeAntiAliasingFilter)
public:
    uEdgeAntiAliasingFilter();
    ~uEdgeAntiAliasingFilter() override;
};

// Copies the part of scene pass `pass`'s colour target inside `rect` into the scene's texture of
// that pass, at the same position; with `bindFirst` it first binds that target (no depth). The
// renderer skips the copy when the texture is the bound target itself.
void copySceneTargetToTexture(cDraw& context, nDraw::Scene* scene, const JxRect& rect,
                              uint32_t pass, bool bindFirst);
