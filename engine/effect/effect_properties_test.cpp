/*
 * Exercises uEffect, uCameraEffect and uProjectionEffect through their published properties. Each
 * test registers an effect into the fixture's list, looks records up by name or position, writes
 * through them and then checks the fields behind them. The list holds pointers into the effect, so
 * it has to be emptied before another effect is registered in the same test. The projection tests
 * also follow settings into the texture unit the effect owns while that is switched on, and run
 * moveAfter by hand where a computed position is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/effect/camera_effect.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/projection_effect.h"
#include "engine/scene/shadow/projection_texture.h"

namespace {

// The effects are locals of the test body, so they are destroyed before the fixture. By the time
// the destructor releases the records, their owner pointers must no longer be followed.
class EffectPropertiesTest : public ::testing::Test {
protected:
    ~EffectPropertiesTest() override { mList.releaseAll(); }
    // A missing name is recorded as a failure, but the null still goes back to the caller, because
    // ASSERT cannot be used in a function that returns a value.
    JxProperty* prop(const char* name) {
        JxProperty* p = mList.findPropertyByName(name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    // Names of the records after the unit base's, in registration order.
    std::vector<std::string> namesAfter(const char* first) {
        // The record called first is included, and so is everything after it up to the end of the
        // list. Nameless records become empty strings, which keeps positions equal to list
        // positions.
        std::vector<std::string> out;
        bool on = false;
        for (uint32_t i = 0; JxProperty* p = mList.getAt(i); ++i) {
            // The null test guards the std::string constructor, for which a null pointer is
            // undefined behaviour. If the name never turns up, the result is empty.
            if (p->mName && std::string(p->mName) == first) on = true;
            if (on) out.push_back(p->mName ? p->mName : "");
        }
        return out;
    }

    // Declared before mList, so it exists before the test's effects are made and is destroyed
    // after both them and the list.
    sEffect mEffects;
    JxPropertyList mList;
};

TEST_F(EffectPropertiesTest, SettersKeepTheirRules) {
    uEffect e;
    e.registerProperties(&mList);
    // before is the value expected ahead of the write, write goes in through the setter, and after
    // is what must read back.
    struct U32Case {
        const char* name;
        uint32_t before, write, after;
    };
    const U32Case cases[] = {
        {"mLoopFrame", 5, 0, 5},    {"mLoopFrame", 5, 601, 5},   {"mLoopFrame", 5, 600, 600},
        {"mEndType", 0, 0x12, 2},   {"mTimer", 0, 7, 0},         {"mGeneratorNum", 0, 3, 0},
        {"mJointNum", 0, 3, 0},     {"mBoundaryType", 0, 0x35, 5}, {"mCullingGroup", 8, 3, 3},
        {"mKillNo", 0, 0x10009, 9}, {"mExclusionTrait", 0, 0x1ff, 0xff},
    };
    for (const U32Case& c : cases) {
        JxProperty* p = prop(c.name);
        ASSERT_NE(p, nullptr);
        // The cases share one effect, and mLoopFrame is the name that repeats, so it is put back
        // to its starting value by field. The other names appear once and start from a new
        // effect's defaults.
        if (std::string(c.name) == "mLoopFrame") e.mLoopFrame = static_cast<uint16_t>(c.before);
        EXPECT_EQ(p->getU32(), c.before) << c.name;
        p->setU32(c.write);
        EXPECT_EQ(p->getU32(), c.after) << c.name << " " << c.write;
    }
    // The table wrote the same 7 with the mode off and it was dropped; with the mode on it is
    // stored.
    prop("TimerControlMode")->setU8(1);
    prop("mTimer")->setU32(7);
    EXPECT_EQ(e.mTimer, 7u);

    // mLifeFrame reloads the remaining life only when the value changes.
    prop("mLifeFrame")->setU32(5);
    EXPECT_EQ(e.getRemainingLife(), 5u);
    // Plays the part of a countdown that has already run, so that a reload by the next write would
    // show as 5.
    e.mRemainingLife = 2;
    prop("mLifeFrame")->setU32(5);
    EXPECT_EQ(e.getRemainingLife(), 2u);

    // "Group" elements address bits modulo 32.
    JxProperty* group = prop("Group");
    EXPECT_EQ(group->getCount(), 32u);
    // 33 & 31 is 1, so clearing this element clears the bit 0x2 and turns 0xffffffff into
    // 0xfffffffd.
    group->mIndex = 33;
    group->setU8(0);
    EXPECT_EQ(e.mGroupFlag, ~0u & ~0x2u);
    // The count is fixed; the setter accepts the 5 and ignores it.
    group->setCount(5);
    EXPECT_EQ(group->getCount(), 32u);

    // Boolean control bits take any non-zero byte.
    prop("NoFogMode")->setU8(7);
    EXPECT_NE(e.getControl() & uBaseEffect::kNoFogMode, 0u);
    prop("NoFogMode")->setU8(0);
    EXPECT_EQ(e.getControl() & uBaseEffect::kNoFogMode, 0u);
    prop("mTransparency")->setF32(0.25f);
    for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(e.getViewAlpha(v), 0.25f);
    // The 1 in the upper digit must vanish and not spill into the axis type, which stays at its
    // default of 6.
    prop("mRelationType")->setU32(0x13);
    EXPECT_EQ(e.getRelationType(), 3u);
    EXPECT_EQ(e.getAxisType(), 6u);
    prop("mParticle3DScale")->setVector3({2, 3, 4, 9});
    EXPECT_EQ(e.mParticle3DScale.w, 0.0f);
    EXPECT_EQ(prop("mParticle3DScale")->getVector3().y, 3.0f);
    // The effect is put to sleep first so that waking up can be credited to the event.
    e.setSleep(true);
    prop("Restart")->fireEvent(0);
    EXPECT_FALSE(e.isSleep());
}

TEST_F(EffectPropertiesTest, RegistrationOrderAndUnsavedRecords) {
    uEffect e;
    e.registerProperties(&mList);
    const std::vector<std::string> names = namesAfter("Coord");
    // Guards the indexing below, whose highest position is 82. Counting from "Coord", the
    // "Generator" marker is 76, its five counters are 77 to 81, and its end marker is 82.
    ASSERT_GE(names.size(), 83u);
    const std::vector<std::string> head(names.begin(), names.begin() + 10);
    EXPECT_EQ(head, (std::vector<std::string>{"Coord", "mPos", "mAngle", "mScale", "mQuat", "mOrder",
                                              "mParentNo", "mpParent", "", "Mode"}));
    EXPECT_EQ(names[82], "");
    EXPECT_EQ(names[77], "mGeneratorNum");
    EXPECT_EQ(names[68], "mpEffectList");
    // The binary serialiser leaves out every record with attribute 0x2.
    std::vector<std::string> unsaved;
    for (uint32_t i = 0; JxProperty* p = mList.getAt(i); ++i) {
        // Group markers carry the no-save bit themselves but hold no value, so they are skipped to
        // leave the real properties.
        if (!(p->mAttr & kJxPropAttrNoSave) || p->mType == kJxPropGroup || p->mType == kJxPropGroupEnd) continue;
        unsaved.push_back(p->mName);
    }
    EXPECT_NE(std::find(unsaved.begin(), unsaved.end(), "mAngle"), unsaved.end());
    EXPECT_NE(std::find(unsaved.begin(), unsaved.end(), "Group"), unsaved.end());
    EXPECT_NE(std::find(unsaved.begin(), unsaved.end(), "Finish"), unsaved.end());
    EXPECT_EQ(std::find(unsaved.begin(), unsaved.end(), "mLoopFrame"), unsaved.end());
}

TEST_F(EffectPropertiesTest, DerivedEffectsAddTheirGroups) {
    uCameraEffect camera;
    camera.registerProperties(&mList);
    // The camera's own group comes ahead of the base records, so a position counted from the front
    // depends on the effect class.
    EXPECT_STREQ(mList.getAt(0)->mName, "Camera Parmeter");
    EXPECT_STREQ(mList.getAt(1)->mName, "mRepeatFlag");
    EXPECT_NE(camera.getControl() & uBaseEffect::kConstUpdateMode, 0u);
    // Without this the list would still hold the camera's records, and a lookup by name could
    // return one of them instead of the projection's.
    mList.releaseAll();

    uProjectionEffect projection;
    projection.registerProperties(&mList);
    const std::vector<std::string> names = namesAfter("Projection");
    // The names run to the end of the list, so 25 also shows that no records follow the projection
    // group.
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(names[1], "mDrawEffect");
    EXPECT_EQ(names[9], "mpRTTexture");
    EXPECT_EQ(names[23], "mFadeOutStart");
    // 277 is 256 + 21, and the part from 256 up is dropped.
    prop("mDrawPass")->setU32(277);
    EXPECT_EQ(prop("mDrawPass")->getU32(), 21u);
    // The direction is stored at unit length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A
    // zero vector has no direction and must come out as zero, not as the result of a division by
    // zero.
    prop("mViewDir")->setVector3({0, 3, 4, 0});
    EXPECT_FLOAT_EQ(projection.mViewDir.y, 0.6f);
    EXPECT_FLOAT_EQ(projection.mViewDir.z, 0.8f);
    prop("mViewDir")->setVector3({0, 0, 0, 0});
    EXPECT_EQ(projection.mViewDir.y, 0.0f);
    prop("mCalcViewPos")->setU8(1);
    projection.mPos = {1, 2, 3, 0};
    projection.mViewOfs = {0, 10, 0, 0};
    projection.setViewDir({0, -1, 0, 0});
    projection.mViewDirDist = 5.0f;
    // A written view position is stored even while the position is computed, but it lasts only
    // until moveAfter. That gives position plus offset minus direction times distance: y is 2 + 10
    // + 5 = 17, while x and z stay at 1 and 3.
    prop("mViewPos")->setVector3({9, 9, 9, 0});
    EXPECT_EQ(projection.mViewPos.x, 9.0f);
    projection.moveAfter();
    EXPECT_FLOAT_EQ(projection.mViewPos.x, 1.0f);
    EXPECT_FLOAT_EQ(projection.mViewPos.y, 17.0f);
    EXPECT_FLOAT_EQ(projection.mViewPos.z, 3.0f);
}

// The projection texture unit: made once when switched on, with every setting the effect holds;
// later writes through the properties reach it; switched off it goes, and on again a fresh one
// takes the settings as they are then.
TEST_F(EffectPropertiesTest, ProjectionTextureUnitTakesAndFollowsTheSettings) {
    uProjectionEffect projection;
    projection.registerProperties(&mList);
    // These settings are written while the unit does not exist, so they can reach it only by being
    // copied when it is made.
    prop("mViewWidth")->setF32(300.0f);
    prop("mViewFar")->setF32(900.0f);
    prop("mViewDir")->setVector3({0, -3, 4, 0});
    prop("mDrawPass")->setU32(0x10c);
    prop("mColor")->setVector4({0.5f, 0.25f, 1, 1});
    prop("mFadeOutStart")->setF32(850.0f);
    EXPECT_EQ(prop("mProjectionTexture")->getU8(), 0u);
    prop("mProjectionTexture")->setU8(1);
    ASSERT_EQ(prop("mProjectionTexture")->getU8(), 1u);
    uProjectionTexture* unit = projection.getProjectionTexture();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mWidth, 300.0f);
    // The height and the camera's y were not written above; they are the effect's own defaults
    // arriving in the unit.
    EXPECT_EQ(unit->mHeight, 1000.0f);
    EXPECT_EQ(unit->mFar, 900.0f);
    EXPECT_FLOAT_EQ(unit->mCameraDir.y, -0.6f);
    EXPECT_FLOAT_EQ(unit->mCameraDir.z, 0.8f);
    EXPECT_EQ(unit->mCameraPos.y, 1000.0f);
    // 0x10c is 256 + 12, and the unit receives the value already cut to 12.
    EXPECT_EQ(unit->mDrawPass, 12u);
    EXPECT_EQ(unit->mColor.y, 0.25f);
    EXPECT_EQ(unit->mFadeOutStart, 850.0f);
    EXPECT_EQ(unit->getTexture(), nullptr);
    prop("mProjectionTexture")->setU8(1);  // already there: the same unit
    EXPECT_EQ(projection.getProjectionTexture(), unit);

    // Writes reach the unit.
    prop("mViewNear")->setF32(5.0f);
    prop("mFov")->setF32(30.0f);
    prop("mBlendMode")->setU32(0x102);
    prop("mViewUpVec")->setVector3({0, 0, 1, 7});
    // Computing the view position is still off here, so this write goes straight through to the
    // camera.
    prop("mViewPos")->setVector3({1, 2, 3, 0});
    EXPECT_EQ(unit->mNear, 5.0f);
    EXPECT_EQ(unit->mFov, 30.0f);
    EXPECT_EQ(unit->mBlendMode, 2u);
    EXPECT_EQ(unit->mUpVector.z, 1.0f);
    EXPECT_EQ(unit->mUpVector.w, 0.0f);
    EXPECT_EQ(unit->mCameraPos.x, 1.0f);

    // With the view position computed, a written one is stored but not passed on; the next
    // move-after phase places both.
    prop("mCalcViewPos")->setU8(1);
    prop("mViewPos")->setVector3({9, 9, 9, 0});
    EXPECT_EQ(projection.mViewPos.x, 9.0f);
    EXPECT_EQ(unit->mCameraPos.x, 1.0f);
    // The result is (4, 0, 0) - 10 * (0, -0.6, 0.8) = (4, 6, -8), and moveAfter must put it in
    // both the effect and the unit.
    projection.mPos = {4, 0, 0, 0};
    projection.mViewDirDist = 10.0f;  // 10 behind along (0, -0.6, 0.8)
    projection.moveAfter();
    EXPECT_FLOAT_EQ(projection.mViewPos.x, 4.0f);
    EXPECT_FLOAT_EQ(projection.mViewPos.y, 6.0f);
    EXPECT_FLOAT_EQ(projection.mViewPos.z, -8.0f);
    EXPECT_FLOAT_EQ(unit->mCameraPos.x, 4.0f);
    EXPECT_FLOAT_EQ(unit->mCameraPos.y, 6.0f);
    EXPECT_FLOAT_EQ(unit->mCameraPos.z, -8.0f);

    // From here on, unit refers to something the effect has let go, so the checks below go through
    // the new pointer.
    prop("mProjectionTexture")->setU8(0);
    EXPECT_EQ(projection.getProjectionTexture(), nullptr);
    EXPECT_EQ(prop("mProjectionTexture")->getU8(), 0u);
    prop("mUVWrap")->setF32(3.0f);  // nothing to pass on to
    prop("mProjectionTexture")->setU8(1);
    uProjectionTexture* fresh = projection.getProjectionTexture();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->mUVWrap, 3.0f);
    EXPECT_EQ(fresh->mNear, 5.0f);
    // The position computed before the switch-off is kept in the effect and handed to the new unit
    // without another moveAfter.
    EXPECT_FLOAT_EQ(fresh->mCameraPos.z, -8.0f);
}

}  // namespace
