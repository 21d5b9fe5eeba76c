/*
 * Checks the wind against hand-worked numbers: the default step, the phase wrap, the limits, the
 * range conversion and the turn onto other base directions. Most tests set the public members
 * directly and call step, while the last one reads and writes through the property list to cover
 * the accessor callbacks. The expected vectors rest on the constructor's defaults and a dt of 1,
 * so changing either means working them out again.
 */
#include "engine/effect/wind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/property_list.h"

namespace {

TEST(Wind, OneDefaultStepBlowsNearlyAlongPlusZ) {
    cWind w;
    const JxVector3 v = w.step(1.0f);
    // Yaw: phase 0.24, 0.1 x sin(86.4 degrees) x 45 = 4.49 degrees. Speed: phase 0.52, 35 + 5 x
    // 0.9 x sin(187.2 degrees) = 34.44. So x = 34.44 x sin(4.49 degrees) = 2.70.
    EXPECT_NEAR(v.x, 2.70f, 0.005f);
    EXPECT_NEAR(v.y, -0.85f, 0.005f);
    EXPECT_NEAR(v.z, 34.32f, 0.005f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 34.44f, 0.005f);
    // Pitch about 1.41 and yaw about 4.49 degrees: the angles of the direction.
    const float yaw = std::asin(v.x / 34.44f) * 57.29578f;
    EXPECT_NEAR(yaw, 4.49f, 0.02f);
    EXPECT_EQ(w.getWindVector().z, v.z);
}

TEST(Wind, FixedPhasesGiveAConstantWind) {
    cWind w;
    // With no phase speed the phases stay at 0, 0.25 and 0.5 and no cycle completes, so the
    // amplitudes stay put as well.
    w.mPitch.speed = 0.0f;
    w.mYaw.speed = 0.0f;
    w.mSpeed.speed = 0.0f;
    const JxVector3 first = w.step(1.0f);
    for (int i = 0; i < 10; ++i) {
        const JxVector3 v = w.step(1.0f);
        // Exact equality is right here, since each step repeats the same arithmetic on unchanged
        // inputs.
        EXPECT_EQ(v.x, first.x);
        EXPECT_EQ(v.z, first.z);
    }
    // Speed centre + half x value x sin(2 pi x 0.5): the sine table's entry 2048.
    const float speed = 35.0f + 5.0f * 0.9f * tableSin(0.5f * kJxTwoPi);
    // The turn keeps lengths, so the vector's length is the speed itself.
    EXPECT_NEAR(std::sqrt(first.x * first.x + first.y * first.y + first.z * first.z), speed, 1e-4f);
}

TEST(Wind, PhaseWrapsUpdateTheAmplitudeOncePerCycle) {
    // The phase after a step is cycle + add x dt brought back into 0 to 1. The 2.25 row passes two
    // whole cycles (2.45 to 0.45) and still updates the amplitude once.
    const struct {
        float cycle, add, dt;
        float cycleAfter;
        bool wraps;
    } cases[] = {
        {0.005f, -0.01f, 1.0f, 0.995f, true},  // just below 0 wraps to just below 1
        {0.995f, 0.01f, 1.0f, 0.005f, true},
        {0.5f, 0.5f, 1.0f, 1.0f, false},  // exactly 1: no wrap
        {0.5f, -0.5f, 1.0f, 0.0f, false},  // exactly 0: no wrap
        {0.2f, 2.25f, 1.0f, 0.45f, true},
        {0.5f, 0.0f, 1.0f, 0.5f, false},
    };
    for (const auto& c : cases) {
        cWind::Oscillator o{{0.5f, 3.9f, c.cycle, c.add}};
        o.step(c.dt);
        EXPECT_NEAR(o.phase, c.cycleAfter, 1e-5f) << c.cycle << " " << c.add;
        // One logistic step from 0.5 at rate 3.9 gives 0.975.
        EXPECT_FLOAT_EQ(o.amplitude, c.wraps ? 3.9f * 0.5f * 0.5f : 0.5f) << c.cycle << " " << c.add;
    }
}

TEST(Wind, SettersLimitAmplitudeAndRate) {
    // Each input goes to both setters, so 1.5 is too high for the amplitude and too low for the
    // rate.
    const struct {
        float in, value, rate;
    } cases[] = {{1.5f, 0.99f, 3.57f}, {-1.0f, 0.01f, 3.57f}, {0.5f, 0.5f, 3.57f}, {5.0f, 0.99f, 4.0f},
                 {3.8f, 0.99f, 3.8f}};
    for (const auto& c : cases) {
        cWind::Oscillator o{{0.5f, 3.9f, 0, 0}};
        o.setValue(c.in);
        o.setRate(c.in);
        EXPECT_EQ(o.amplitude, c.value) << c.in;
        EXPECT_EQ(o.rate, c.rate) << c.in;
    }
}

TEST(Wind, RangesShowAsStartAndWidth) {
    cWind w;
    EXPECT_EQ(w.mPitchRange.get().x, -45.0f);
    EXPECT_EQ(w.mPitchRange.get().y, 90.0f);
    EXPECT_EQ(w.mSpeedRange.get().x, 30.0f);
    EXPECT_EQ(w.mSpeedRange.get().y, 10.0f);
    // Start 10 with width -4 has its centre at 10 - 2 = 8 and its half width at -2.
    w.mYawRange.set(JxVector2{10.0f, -4.0f});
    EXPECT_EQ(w.mYawRange.centre, 8.0f);
    EXPECT_EQ(w.mYawRange.half, -2.0f);
    EXPECT_EQ(w.mYawRange.get().x, 6.0f);  // shown from its lower end
    EXPECT_EQ(w.mYawRange.get().y, 4.0f);
}

TEST(Wind, OppositeBaseDirectionTakesTheHalfTurn) {
    cWind plus, minus;
    minus.mBaseDir = JxVector3{0, 0, -1, 0};
    const JxVector3 a = plus.step(1.0f);
    const JxVector3 b = minus.step(1.0f);
    // A half turn about +Y negates x and z and leaves y alone.
    EXPECT_NEAR(b.x, -a.x, 1e-4f);
    EXPECT_NEAR(b.y, a.y, 1e-4f);
    EXPECT_NEAR(b.z, -a.z, 1e-4f);
}

TEST(Wind, BaseDirectionTurnsTheWind) {
    cWind w;
    // A quarter turn about +Y takes +Z to +X and +X to -Z, so the old x of 2.70 arrives as z =
    // -2.70.
    w.mBaseDir = JxVector3{1, 0, 0, 0};
    const JxVector3 v = w.step(1.0f);
    EXPECT_NEAR(v.x, 34.32f, 0.01f);  // the +Z component now along +X
    EXPECT_NEAR(v.y, -0.85f, 0.01f);
    EXPECT_NEAR(v.z, -2.70f, 0.01f);
}

TEST(Wind, PropertiesAndTheReadOnlyDirection) {
    // Declared before the list, because the list's accessors call back into this object.
    cWind w;
    JxPropertyList list;
    w.registerProperties(&list);
    std::vector<std::string> names;
    for (uint32_t i = 0; JxProperty* p = list.getAt(i); ++i) names.push_back(p->mName);
    // Registration order matters; the empty names are the markers that close each group.
    const std::vector<std::string> expected = {
        "Wind", "mBaseDir", "mWindDir", "", "WindDirPitch", "mDirPitchCycle", "mDirPitchCycleAdd",
        "mDirPitchAmpValue", "mDirPitchAmpRate", "mDirPitchParam", "", "WindDirYaw", "mDirYawCycle",
        "mDirYawCycleAdd", "mDirYawAmpValue", "mDirYawAmpRate", "mDirYawParam", "", "WindSpeed", "mSpeedCycle",
        "mSpeedCycleAdd", "mSpeedAmpValue", "mSpeedAmpRate", "mSpeedParam", ""};
    EXPECT_EQ(names, expected);
    JxProperty* dir = list.findPropertyByName("mWindDir");
    EXPECT_EQ(dir->mAttr, 0x81);
    EXPECT_EQ(dir->getVector3().x, 0.0f);  // zero wind: zero direction
    w.step(1.0f);
    const JxVector3 d = dir->getVector3();
    EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
    dir->setVector3(JxVector3{1, 0, 0, 0});  // does nothing
    EXPECT_NEAR(dir->getVector3().z, d.z, 1e-6f);
    // Written through the property, so the setter's limit has to show in the member.
    list.findPropertyByName("mSpeedAmpValue")->setF32(1.5f);
    EXPECT_EQ(w.mSpeed.amplitude, 0.99f);
    list.findPropertyByName("mDirYawAmpRate")->setF32(2.0f);
    EXPECT_EQ(w.mYaw.rate, 3.57f);
    list.releaseAll();
}

}  // namespace
