#include "engine/scene/fog_scattering_filter.h"

#include "engine/core/property_list.h"
#include "engine/core/type_record.h"

JX_DEFINE_CLASS(uColorFogFilter, uFilter, 0);
JX_DEFINE_CLASS(uLightScatteringFilter, uFilter, 0);

uColorFogFilter::uColorFogFilter() {
    mPriority = kDefaultPriority;
}

uColorFogFilter::~uColorFogFilter() = default;

void uColorFogFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Blend", kJxPropGroup, 6);
    list->addVariable(this, "mBlendStateType", kJxPropU32, &mBlendStateType, 0);
    list->addMarker("Fog", kJxPropGroup, 6);
    list->addVariable(this, "mType", kJxPropU32, &mType, 0);
    list->addVariable(this, "mColor", kJxPropVector4, &mColor, 0);
    list->addMarker("Depth (Linear and Ease)", kJxPropGroup, 6);
    list->addVariable(this, "mDepthStart", kJxPropF32, &mDepthStart, 0);
    list->addVariable(this, "mDepthEnd", kJxPropF32, &mDepthEnd, 0);
    list->addMarker("Ease", kJxPropGroup, 6);
    list->addVariable(this, "mEaseCurve", kJxPropEaseCurve, &mEaseCurve, 0);
    list->addMarker("Exp/Exp2", kJxPropGroup, 6);
    list->addVariable(this, "mDensity", kJxPropF32, &mDensity, 0);
    list->addMarker("Height", kJxPropGroup, 6);
    list->addVariable(this, "mHeightStart", kJxPropF32, &mHeightStart, 0);
    list->addVariable(this, "mHeightEnd", kJxPropF32, &mHeightEnd, 0);
}

uLightScatteringFilter::uLightScatteringFilter() {
    mPriority = kDefaultPriority;
}

uLightScatteringFilter::~uLightScatteringFilter() = default;

void uLightScatteringFilter::registerProperties(JxPropertyList* list) {
    uFilter::registerProperties(list);
    list->addMarker("Scattering", kJxPropGroup, 6);
    list->addVariable(this, "mRaylieghScattering", kJxPropVector3, &mRaylieghScattering, 0);
    list->addVariable(this, "mMeiScattering", kJxPropVector3, &mMeiScattering, 0);
    list->addVariable(this, "mBlendFactor", kJxPropF32, &mBlendFactor, 0);
    list->addVariable(this, "mMeiDirective", kJxPropF32, &mMeiDirective, 0);
    list->addMarker("Sun", kJxPropGroup, 6);
    list->addVariable(this, "mSunColor", kJxPropVector3, &mSunColor, 0);
    list->addVariable(this, "mSunDir", kJxPropVector3, &mSunDir, 0);
}
