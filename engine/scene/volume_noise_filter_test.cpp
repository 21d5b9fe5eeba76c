// The volume-noise drift (direction, camera term, wraps, the reset of a value that is not a
// number), the two classes' defaults and records, and the volume-noise draw's inputs.
#include "engine/scene/volume_noise_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/property_list.h"
#include "engine/scene/filter_test_support.h"

namespace {

// One axis of a drift step: the starting state, the frame time and the offset expected afterwards.
struct DriftCase {
    const char* what;
    float offset, direction, speed, moveScale, eye, lastEye, dt, expected;
};

// The cases use x alone, so each expected value can be worked out by hand from direction * speed *
// frame time plus eye movement / 1280 * move scale.
TEST(VolumeNoiseDrift, OneAxisTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A wrap lands on the opposite limit and does not carry the excess over: 0.5 plus 1280 / 1280
    // gives 1.5, which becomes -1, not -0.5. The limit itself is inside the range, so 0.999 +
    // 0.001 stays at 1. Infinity counts as above 1 and wraps to -1, while a NaN offset or speed
    // ends at 0.
    const DriftCase cases[] = {
        {"direction only", 0.0f, 1.0f, 0.001f, 0.0f, 0.0f, 0.0f, 1.0f, 0.001f},
        {"frame time scales", 0.0f, 1.0f, 0.001f, 0.0f, 0.0f, 0.0f, 2.0f, 0.002f},
        {"camera 1280 units", 0.0f, 0.0f, 0.0f, 1.0f, 1280.0f, 0.0f, 1.0f, 1.0f},
        {"camera past 1 wraps", 0.5f, 0.0f, 0.0f, 1.0f, 1280.0f, 0.0f, 1.0f, -1.0f},
        {"just above 1 wraps to -1", 0.9995f, 1.0f, 0.001f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f},
        {"below -1 wraps to 1", -0.9995f, -1.0f, 0.001f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {"exactly 1 stays", 0.999f, 1.0f, 0.001f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {"not a number starts again", nan, 1.0f, 0.001f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
        {"infinite offset wraps", inf, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f},
        {"speed not a number", 0.0f, 1.0f, nan, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const DriftCase& c : cases) {
        SCOPED_TRACE(c.what);
        JxVector3 offset = {c.offset, 0.0f, 0.0f, 0.0f};
        const JxVector4 direction = {c.direction, 0.0f, 0.0f, 0.0f};
        JxVector3 last = {c.lastEye, 0.0f, 0.0f, 0.0f};
        const JxVector3 eye = {c.eye, 0.0f, 0.0f, 0.0f};
        driftVolumeNoise({&offset, &direction, &last, &eye, c.speed, c.moveScale}, c.dt);
        EXPECT_NEAR(offset.x, c.expected, 1e-6);
        // The eye must be remembered in every case, also when the offset was reset; otherwise the
        // next step would count the same camera movement again.
        EXPECT_EQ(last.x, c.eye);
        EXPECT_TRUE(std::isfinite(offset.x));
    }
}

class VolumeNoise : public filter_test::FilterFixture {};

TEST_F(VolumeNoise, DefaultsAndStillCameraDrift) {
    uVolumeNoiseFilter f;
    EXPECT_EQ(f.mPriority, 8u);
    EXPECT_EQ(f.mBlendStateType, 2u);
    EXPECT_FLOAT_EQ(f.mSpeed, 0.001f);
    EXPECT_FLOAT_EQ(f.mTexScale, 0.4f);
    EXPECT_FLOAT_EQ(f.mMoveScale, 0.0f);
    EXPECT_FLOAT_EQ(f.mDepthCenter, 0.5f);
    EXPECT_EQ(f.mpVolumeNoiseTexture, nullptr);  // no resource system here
    // Three steps along the default direction (z = 1) at speed 0.001 give 0.003, which takes a
    // frame time of 1. The default move scale of 0 keeps the camera out of the sum.
    for (int i = 0; i < 3; ++i) f.move();
    EXPECT_NEAR(f.mUVWOffset.z, 0.003f, 1e-6);
    EXPECT_EQ(f.mUVWOffset.x, 0.0f);
    uNoiseFogFilter fog;
    EXPECT_FLOAT_EQ(fog.mMoveScale, 1.0f);
    EXPECT_FLOAT_EQ(fog.mDepthEnd, 30000.0f);
    EXPECT_FLOAT_EQ(fog.mHeightStart, 100.0f);
    fog.move();
    EXPECT_NEAR(fog.mUVWOffset.z, 0.001f, 1e-7);
}

TEST_F(VolumeNoise, DrawWithoutSceneRecordsNothingAndKeepsTheEye) {
    uVolumeNoiseFilter f;
    // The default direction has no x part, so with the camera term switched on only an eye
    // movement could change the x offset checked at the end.
    f.mMoveScale = 1.0f;
    const uint32_t before = d().getTagNum();
    f.draw(&d());
    EXPECT_EQ(d().getTagNum(), before);
    EXPECT_EQ(f.getEyePosition().x, 0.0f);
    f.move();
    EXPECT_EQ(f.mUVWOffset.x, 0.0f);
}

TEST_F(VolumeNoise, Records) {
    uVolumeNoiseFilter f;
    JxPropertyList list;
    f.registerProperties(&list);
    for (const char* name : {"mBlendStateType", "mpVolumeNoiseTexture", "mColor", "mTexScale",
                             "mBias", "mEaseCurve", "mDepthCenter", "mUVWOffset", "mDirection",
                             "mSpeed", "mMoveScale"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    // The list is used again for the fog filter. Entries left from the first filter would satisfy
    // the lookups below and break the check that mEaseCurve is absent.
    list.releaseAll();
    uNoiseFogFilter fog;
    fog.registerProperties(&list);
    for (const char* name : {"mDepthStart", "mDepthEnd", "mHeightStart", "mHeightEnd", "mUVWOffset"})
        EXPECT_NE(list.findPropertyByName(name), nullptr) << name;
    EXPECT_EQ(list.findPropertyByName("mEaseCurve"), nullptr);
    list.releaseAll();
}

}  // namespace
