// uColorFogFilter and uLightScatteringFilter: screen-filter units that only carry settings (a
// colour fog with its depth, ease, exponential and height ranges; an atmospheric scattering with
// Rayleigh and Mie terms and a sun), published as properties. Neither draws nor moves.
//
// Threads: property edits on the game thread.
#pragma once

#include <cstdint>

#include "engine/core/ease_curve.h"
#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

class uColorFogFilter : public uFilter {
    JX_DECLARE_CLASS(uColorFogFilter)
public:
    static constexpr uint32_t kDefaultPriority = 8;

    uColorFogFilter();
    ~uColorFogFilter() override;
    void registerProperties(JxPropertyList* list) override;

    uint32_t mType = 0;
    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    JxEaseCurve mEaseCurve = {0.0f, 0.0f};
    float mDensity = 0.0001f;
    float mDepthStart = 1000.0f;
    float mDepthEnd = 30000.0f;
    float mHeightStart = 100.0f;
    float mHeightEnd = 0.0f;
    uint32_t mBlendStateType = 2;
};

class uLightScatteringFilter : public uFilter {
    JX_DECLARE_CLASS(uLightScatteringFilter)
public:
    static constexpr uint32_t kDefaultPriority = 23000;

    uLightScatteringFilter();
    ~uLightScatteringFilter() override;
    void registerProperties(JxPropertyList* list) override;

    JxVector3 mMeiScattering = {100.0f, 100.0f, 100.0f, 0.0f};
    JxVector3 mRaylieghScattering = {100.0f, 100.0f, 100.0f, 0.0f};
    JxVector3 mSunColor = {1.0f, 1.0f, 1.0f, 0.0f};
    JxVector3 mSunDir = {1.0f, 0.0f, 0.0f, 0.0f};
    float mMeiDirective = 0.0f;
    float mBlendFactor = 0.5f;
};
