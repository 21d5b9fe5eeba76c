// uChromaticAberrationFilter: splits the colour channels toward the picture's edges, with a
// focus range, an optional distortion texture and optional per-channel tone curves. This unit
// keeps the settings and makes, at construction, its four work textures and its tone-map row
// for the render size of that moment. The draw copies the frame, builds a three-level chain of it
// (the copy, a half-size and a quarter-size blurred copy), optionally bakes the three tone curves
// into the tone-map row, and draws the final distortion pass with constants from mDistortion,
// mScaler and mSoftness (and an optional distortion map).
//
// The edge anti-aliasing filter and the scene-target copy are in filter_edge_aa.h.
//
// Threads: construction and destruction on the game thread; the draw runs on the job thread of
// the context it is given and only reads the filter.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"
#include "engine/scene/filter_edge_aa.h"

class rTexture;
namespace nDraw {
class Scene;
class Texture;
}
struct FilterPassLog;

class uChromaticAberrationFilter : public uFilter {
    JX_DECLARE_CLASS(uChromaticAberrationFilter)
public:
    static constexpr uint32_t kFormatPass = 21;
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kSlotSampling = 507;
    static constexpr uint32_t kSlotLinear = 356;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotToneMap = 909;
    static constexpr uint32_t kSlotDistortionMap = 846;
    static constexpr uint32_t kSlotDistortionSampler = 2138;
    static constexpr uint32_t kSlotBlock = 695;
    static constexpr uint32_t kSlotCurve = 508;
    static constexpr uint32_t kEntryBlur = 2142;
    static constexpr uint32_t kEntryBake = 1996;
    static constexpr uint32_t kEntryFinal = 2140;
    static constexpr uint32_t kEntryFinalTone = 2141;
    static constexpr uint32_t kTonePass = 19;
    static constexpr uint32_t kTonePriority = 1000;
    static constexpr uint32_t kChannelBlend[3] = {387, 388, 389};
    static constexpr uint32_t kLevels = 3;

    uChromaticAberrationFilter();
    ~uChromaticAberrationFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;
    void drawLogged(cDraw* context, FilterPassLog* log);

    // The tone curves are baked and applied.
    bool toneCurvesOn() const { return mToneCurve && mSampleCount != 0; }
    // The constants of the final pass (floats 0-10 of its block).
    void finalConstants(const JxRect& viewport, uint32_t cw, uint32_t ch, float out[12]) const;
    // The identity curve: positions and values (0, 1, 1, 1, 1, 1, 1, 1).
    static JxHermiteCurve identityCurve();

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
