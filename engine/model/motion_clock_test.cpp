// The playback clock on bare slots (no resource needed: the advance reads only the slot and the
// model's step): end and loop rules, snapping to whole frames, the overshoot, whole sample
// frames, the cross-fade clock, frozen slots, the counted loop wraps and the capped root carry,
// and steps or frame ranges that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/model/model_unit.h"

namespace {

using Motion = uModel::Motion;

struct ClockCase {
    const char* name;
    float frameMax;
    float loopFrame;
    uint32_t attr;
    float play;
    float speed;
    uint16_t state;       // state before the first advance
    int advances;
    float wantPlay;       // play head after the last advance
    uint16_t wantState;   // bits 0 and 2 after the last advance
    float wantOver;       // mOverFrame after the last advance (NaN: not checked)
};

constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

const ClockCase kClockCases[] = {
    {"end next rises at 29", 30, 0, Motion::kAttrNoLoop, 0, 1, 0, 29, 29, 0x1, kAny},
    {"at end at 30", 30, 0, Motion::kAttrNoLoop, 0, 1, 0, 30, 30, 0x4, kAny},
    {"stays at the end", 30, 0, Motion::kAttrNoLoop, 0, 1, 0, 33, 30, 0x4, kAny},
    {"backward reaches 0", 30, 0, Motion::kAttrNoLoop, 1, -1, 0, 1, 0, 0x1, kAny},
    {"backward past 0", 30, 0, Motion::kAttrNoLoop, 1, -1, 0, 2, 0, 0x5, kAny},
    {"loop wraps by the loop length", 30, 10, 0, 29.5f, 2, 0x1, 1, 11.5f, 0x4, kAny},
    {"wrap marked one update only", 30, 10, 0, 29.5f, 2, 0x1, 2, 13.5f, 0x0, kAny},
    {"loop frame at the end forward", 30, 30, 0, 29.5f, 2, 0, 1, 30, 0x4, kAny},
    {"loop frame at the end backward", 30, 30, 0, 0.5f, -2, 0, 1, 0, 0x5, kAny},
    {"snaps up to a whole frame", 30, 0, 0, 10.9996f, 1, 0, 1, 12, 0x0, kAny},
    {"snaps down to a whole frame", 30, 0, 0, 13.0003f, -1, 0, 1, 12, 0x0, kAny},
    {"two-frame motion ends next always", 1, 0, 0, 0, 0.25f, 0, 1, 0.25f, 0x1, kAny},
    {"two-frame motion later", 1, 0, 0, 0, 0.25f, 0, 3, 0.75f, 0x1, kAny},
    {"overshoot past the end", 30, 0, Motion::kAttrNoLoop, 29.5f, 2, 0x1, 1, 30, 0x4, 1.5f},
    {"overshoot the update after", 30, 0, Motion::kAttrNoLoop, 29.5f, 2, 0x1, 2, 30, 0x4, 0.0f},
    {"overshoot later", 30, 0, Motion::kAttrNoLoop, 29.5f, 2, 0x1, 3, 30, 0x4, 4.0f},
    // A loop far shorter than an ulp of the play head ends in one counted step.
    {"loop under an ulp", 3.0e7f, 3.0e7f - 0.5f, 0, 3.0e7f - 1.0f, 8, 0, 1, kAny, 0x4, kAny},
    {"non-finite speed holds", 30, 0, 0, 12, std::numeric_limits<float>::quiet_NaN(), 0, 1, 12, 0x0, kAny},
    {"infinite speed holds", 30, 0, 0, 12, std::numeric_limits<float>::infinity(), 0, 1, 12, 0x0, kAny},
    // Whole frames beyond the 32-bit range saturate: past the end of a non-looping motion.
    {"frames beyond the integer range", 5.0e9f, 0, Motion::kAttrNoLoop, 4.0e9f, 1, 0, 1, 5.0e9f, 0x4, kAny},
    {"non-finite frame range as 0", std::numeric_limits<float>::quiet_NaN(), 0, Motion::kAttrNoLoop, 3, 1, 0, 1,
     0, 0x4, kAny},
};

class ClockTable : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTable, AdvancesAsTheRulesSay) {
    const ClockCase& c = GetParam();
    uModel m;
    m.mDeltaTime = 1.0f;
    m.setBlendNum(1);
    Motion& s = m.getMotion(0);
    s.mMotionNo = 0;
    s.mFrameMax = c.frameMax;
    s.mLoopFrame = c.loopFrame;
    s.mAttr = c.attr;
    s.mPlayFrame = s.mFrame = c.play;
    s.mSpeed = c.speed;
    s.mState = c.state;
    s.mLastStep = std::isfinite(c.speed) ? c.speed : 0.0f;
    for (int i = 0; i < c.advances; ++i) m.advanceMotions();
    if (!std::isnan(c.wantPlay)) {
        EXPECT_NEAR(s.mPlayFrame, c.wantPlay, 1e-4f);
    } else {
        EXPECT_TRUE(std::isfinite(s.mPlayFrame));
        EXPECT_LE(s.mPlayFrame, c.frameMax);
        EXPECT_GE(s.mPlayFrame, c.loopFrame - 8.0f);
    }
    EXPECT_EQ(s.mState & 0x5, c.wantState);
    if (!std::isnan(c.wantOver)) {
        EXPECT_NEAR(s.mOverFrame, c.wantOver, 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockTable, ::testing::ValuesIn(kClockCases),
                         [](const ::testing::TestParamInfo<ClockCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

TEST(MotionClock, EmptySlotMarksEndAndAtEnd) {
    uModel m;
    m.advanceMotions();
    EXPECT_EQ(m.getMotion(0).mState, 0x5);
    EXPECT_EQ(m.getMotion(3).mState, 0x5);
}

TEST(MotionClock, SampleFramesClampAndWholeFrames) {
    uModel m;
    m.mDeltaTime = 1.0f;
    Motion& s = m.getMotion(0);
    s.mMotionNo = 0;
    s.mFrameMax = 30.0f;
    s.mPlayFrame = 7.6f;
    s.mAttr = Motion::kAttrWholeFrames;
    m.calcSampleFrames();
    EXPECT_EQ(s.mSampleFrame, 7.0f);
    EXPECT_FLOAT_EQ(s.mSampleNextFrame, 8.6f);
    s.mAttr = 0;
    s.mPlayFrame = 29.5f;
    m.calcSampleFrames();
    EXPECT_EQ(s.mSampleFrame, 29.5f);
    EXPECT_EQ(s.mSampleNextFrame, 30.0f);
    s.mPlayFrame = -5.0f;
    m.calcSampleFrames();
    EXPECT_EQ(s.mSampleFrame, 0.0f);
    EXPECT_EQ(s.mSampleNextFrame, 0.0f);
}

TEST(MotionClock, CrossFadeFollowsTheCurveAndEndsOnTime) {
    for (float speed : {1.0f, 2.0f}) {
        uModel m;
        m.mDeltaTime = 1.0f;
        Motion& s = m.getMotion(1);
        s.mMotionNo = 0;
        s.mFrameMax = 1000.0f;
        s.mSpeed = speed;
        s.mInterFrame = s.mInterCount = 10.0f;
        s.mInterWeight = 1.0f;
        s.mState = Motion::kStateInterpolating;
        m.advanceMotions();
        EXPECT_NEAR(s.mInterWeight, 0.729f, 1e-6f);
        for (int i = 1; i < 9; ++i) m.advanceMotions();
        EXPECT_GT(s.mInterWeight, 0.0f);
        EXPECT_TRUE(s.mState & Motion::kStateInterpolating);
        m.advanceMotions();
        EXPECT_EQ(s.mInterWeight, 0.0f);
        EXPECT_FALSE(s.mState & Motion::kStateInterpolating);
    }
}

TEST(MotionClock, FrozenSlotKeepsItsHeadAndSequence) {
    uModel m;
    m.mDeltaTime = 1.0f;
    Motion& s = m.getMotion(0);
    s.mMotionNo = 0;
    s.mFrameMax = 30.0f;
    s.mPlayFrame = 5.0f;
    s.mFrame = 3.0f;
    s.mAttr = Motion::kAttrFrozen;
    s.mSequence[0] = 0x77;
    m.advanceMotions();
    EXPECT_EQ(s.mPlayFrame, 5.0f);
    EXPECT_EQ(s.mFrame, 5.0f);
    EXPECT_EQ(s.mSequence[0], 0x77u);
}

// The update before a non-looping motion's end adds the bits of the frames up to the end: a
// step of 2 from frame 26 of a 31-frame motion publishes [27, 28] and the look-ahead [28, 29]
// (30 is limited to 29); frames 0-28 carry 0x1 and 29-30 carry 0x2. 0x200000 leaves the
// look-ahead out; an update that does not reach the end next has none.
TEST(MotionClock, LookAheadToTheEndOfTheMotion) {
    const MotionSequenceRecord records[] = {{0x1, 29}, {0x2, 2}};
    const MotionSequenceTrack track = {2, records};
    struct Case {
        uint32_t attr;
        float play;
        uint32_t want;
    };
    const Case cases[] = {
        {Motion::kAttrNoLoop, 26.0f, 0x3},
        {Motion::kAttrNoLoop | Motion::kAttrNoLookAhead, 26.0f, 0x1},
        {Motion::kAttrNoLoop, 24.0f, 0x1},  // 24 -> 26: the next step ends at 28
    };
    for (const Case& c : cases) {
        uModel m;
        m.mDeltaTime = 1.0f;
        Motion& s = m.getMotion(0);
        s.mMotionNo = 0;
        s.mFrameMax = 30.0f;
        s.mAttr = c.attr;
        s.mPlayFrame = s.mFrame = c.play;
        s.mSpeed = 2.0f;
        s.mpSequenceTrack[0] = &track;
        m.advanceMotions();
        EXPECT_EQ(s.mSequence[0], c.want) << "attr " << c.attr << " from " << c.play;
    }
}

// A step that wraps a hundred times moves the previous root back by the loop gain only 16
// times: the carry of one wrap is the same each time and is capped.
TEST(MotionClock, RootCarryIsCountedAndCapped) {
    uModel m;
    m.mDeltaTime = 1.0f;
    Motion& s = m.getMotion(0);
    s.mMotionNo = 0;
    s.mFrameMax = 30.0f;
    s.mLoopFrame = 10.0f;
    s.mPlayFrame = 12.0f;
    s.mSpeed = 2000.0f;
    s.mBaseTrans = {0.0f, 0.0f, 1.0f, 0.0f};
    m.advanceMotions();
    EXPECT_NEAR(s.mPlayFrame, 12.0f, 1e-3f);  // 2012 - 100 x 20
    EXPECT_EQ(s.mState & 0x4, 0x4);
    EXPECT_NEAR(s.mPrevTrans.z, -16.0f, 1e-5f);
    // One wrap carries exactly once.
    s.mPrevTrans = {0.0f, 0.0f, 0.0f, 0.0f};
    s.mPlayFrame = 29.0f;
    s.mSpeed = 2.0f;
    m.advanceMotions();
    EXPECT_NEAR(s.mPlayFrame, 11.0f, 1e-5f);
    EXPECT_NEAR(s.mPrevTrans.z, -1.0f, 1e-6f);
    // Backward wraps carry the other way.
    s.mPrevTrans = {0.0f, 0.0f, 0.0f, 0.0f};
    s.mPlayFrame = 1.0f;
    s.mSpeed = -3.0f;
    m.advanceMotions();
    EXPECT_NEAR(s.mPlayFrame, 18.0f, 1e-5f);
    EXPECT_NEAR(s.mPrevTrans.z, 1.0f, 1e-6f);
}

}  // namespace
