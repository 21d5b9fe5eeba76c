// The colour-fog and light-scattering settings units: defaults, the exact property records after
// the base filter's, and that neither records anything into a context.
#include "engine/scene/fog_scattering_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/scene/filter_test_support.h"

namespace {

// The names of a list's records, oldest first.
std::vector<std::string> namesOf(const JxPropertyList& list) {
    std::vector<const JxProperty*> newestFirst;
    for (const JxProperty* p = list.getHead(); p; p = p->mpOlder) newestFirst.push_back(p);
    std::vector<std::string> names;
    for (size_t i = newestFirst.size(); i-- > 0;) names.push_back(newestFirst[i]->mName);
    return names;
}

template <class Filter>
std::vector<std::string> ownRecords() {
    uFilter base;
    JxPropertyList b;
    static_cast<uFilter&>(base).uFilter::registerProperties(&b);
    const size_t baseCount = namesOf(b).size();
    b.releaseAll();
    Filter f;
    JxPropertyList list;
    f.registerProperties(&list);
    std::vector<std::string> all = namesOf(list);
    list.releaseAll();
    return std::vector<std::string>(all.begin() + std::min(baseCount, all.size()), all.end());
}

class SettingsFilters : public filter_test::FilterFixture {};

TEST_F(SettingsFilters, ColourFogDefaultsAndRecords) {
    uColorFogFilter f;
    EXPECT_EQ(f.mPriority, 8u);
    EXPECT_EQ(f.mPass, 5u);
    EXPECT_EQ(f.mType, 0u);
    EXPECT_EQ(f.mBlendStateType, 2u);
    EXPECT_FLOAT_EQ(f.mDensity, 0.0001f);
    EXPECT_FLOAT_EQ(f.mDepthStart, 1000.0f);
    EXPECT_FLOAT_EQ(f.mDepthEnd, 30000.0f);
    EXPECT_FLOAT_EQ(f.mHeightStart, 100.0f);
    EXPECT_FLOAT_EQ(f.mHeightEnd, 0.0f);
    EXPECT_FLOAT_EQ(f.mColor.w, 1.0f);
    EXPECT_EQ(f.mEaseCurve.a, 0.0f);
    const std::vector<std::string> expected = {"Blend", "mBlendStateType", "Fog", "mType", "mColor",
                                               "Depth (Linear and Ease)", "mDepthStart", "mDepthEnd",
                                               "Ease", "mEaseCurve", "Exp/Exp2", "mDensity", "Height",
                                               "mHeightStart", "mHeightEnd"};
    EXPECT_EQ(ownRecords<uColorFogFilter>(), expected);
}

TEST_F(SettingsFilters, LightScatteringDefaultsAndRecords) {
    uLightScatteringFilter f;
    EXPECT_EQ(f.mPriority, 23000u);
    EXPECT_FLOAT_EQ(f.mMeiScattering.x, 100.0f);
    EXPECT_FLOAT_EQ(f.mRaylieghScattering.z, 100.0f);
    EXPECT_FLOAT_EQ(f.mSunColor.y, 1.0f);
    EXPECT_FLOAT_EQ(f.mSunDir.x, 1.0f);
    EXPECT_FLOAT_EQ(f.mSunDir.y, 0.0f);
    EXPECT_FLOAT_EQ(f.mMeiDirective, 0.0f);
    EXPECT_FLOAT_EQ(f.mBlendFactor, 0.5f);
    const std::vector<std::string> expected = {"Scattering", "mRaylieghScattering", "mMeiScattering",
                                               "mBlendFactor", "mMeiDirective", "Sun", "mSunColor",
                                               "mSunDir"};
    EXPECT_EQ(ownRecords<uLightScatteringFilter>(), expected);
}

TEST_F(SettingsFilters, ColourFogRecordTypesAndMembers) {
    uColorFogFilter f;
    filter_test::expectPublishedAfterBase(
        f, {{"Blend", kJxPropGroup, 6},
            {"mBlendStateType", kJxPropU32, 0, &f.mBlendStateType},
            {"Fog", kJxPropGroup, 6},
            {"mType", kJxPropU32, 0, &f.mType},
            {"mColor", kJxPropVector4, 0, &f.mColor},
            {"Depth (Linear and Ease)", kJxPropGroup, 6},
            {"mDepthStart", kJxPropF32, 0, &f.mDepthStart},
            {"mDepthEnd", kJxPropF32, 0, &f.mDepthEnd},
            {"Ease", kJxPropGroup, 6},
            {"mEaseCurve", kJxPropEaseCurve, 0, &f.mEaseCurve},
            {"Exp/Exp2", kJxPropGroup, 6},
            {"mDensity", kJxPropF32, 0, &f.mDensity},
            {"Height", kJxPropGroup, 6},
            {"mHeightStart", kJxPropF32, 0, &f.mHeightStart},
            {"mHeightEnd", kJxPropF32, 0, &f.mHeightEnd}});
}

TEST_F(SettingsFilters, LightScatteringRecordTypesAndMembers) {
    uLightScatteringFilter f;
    filter_test::expectPublishedAfterBase(
        f, {{"Scattering", kJxPropGroup, 6},
            {"mRaylieghScattering", kJxPropVector3, 0, &f.mRaylieghScattering},
            {"mMeiScattering", kJxPropVector3, 0, &f.mMeiScattering},
            {"mBlendFactor", kJxPropF32, 0, &f.mBlendFactor},
            {"mMeiDirective", kJxPropF32, 0, &f.mMeiDirective},
            {"Sun", kJxPropGroup, 6},
            {"mSunColor", kJxPropVector3, 0, &f.mSunColor},
            {"mSunDir", kJxPropVector3, 0, &f.mSunDir}});
}

TEST_F(SettingsFilters, NeitherRecordsAnything) {
    uColorFogFilter fog;
    uLightScatteringFilter scattering;
    fog.mType = 3;
    scattering.mBlendFactor = 1.0f;
    const uint32_t before = d().getTagNum();
    for (cUnit* u : {static_cast<cUnit*>(&fog), static_cast<cUnit*>(&scattering)}) {
        u->move();
        u->moveLate();
        u->moveAfter();
        u->draw(&d());
    }
    EXPECT_EQ(d().getTagNum(), before);
}

}  // namespace
