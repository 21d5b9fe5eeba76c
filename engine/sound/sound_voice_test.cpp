#include <gtest/gtest.h>

#include <cmath>

#include "engine/sound/sound_voice.h"

namespace {

SoundParamValue F(float f) {
    SoundParamValue v;
    v.f = f;
    return v;
}
SoundParamValue I(int32_t i) {
    SoundParamValue v;
    v.i = i;
    return v;
}

struct LevelCase {
    const char* name;
    uint32_t channels;
    float volume;
    int32_t panAngle;
    int32_t centrePercent;
    bool correct;
    float levels[6];
};

TEST(VoiceLevels, UnpositionedTable) {
    const float sl = 682.0f / 910.0f;
    const float tableAt63 = 0.105f * std::sin(3.14159265358979f * 63.0f / 128.0f);
    const LevelCase cases[] = {
        {"mono ahead", 1, 0.5f, 64, 100, false, {0, 0, 0.5f, 0.25f, 0, 0}},
        {"mono ahead, no centre", 1, 0.5f, 64, 0, false, {0.25f, 0.25f, 0, 0.25f, 0, 0}},
        {"mono left", 1, 1.0f, 0, 100, false, {1 - sl, 0, 0, 0.25f, sl, 0}},
        {"mono ahead corrected", 1, 0.5f, 64, 100, true, {0, 0, 0.41f, 0.25f, 0, 0}},
        {"mono ahead, no centre, corrected", 1, 1.0f, 64, 0, true,
         {0.5f + tableAt63, 0.5f + tableAt63, 0, 0.25f, 0, 0}},
        {"stereo", 2, 0.8f, -1, 100, false, {0.8f, 0.4f, 0, 0, 0, 0}},
        {"six", 6, 1.0f, -1, 100, false, {1, 0.5f, 1, 0.25f, 1, 1}},
        {"five channels get nothing", 5, 1.0f, -1, 100, false, {0, 0, 0, 0, 0, 0}},
    };
    for (const LevelCase& c : cases) {
        sSound sound;
        sound.mCorrectVolume = c.correct;
        sSound::Voice v(sound, 0, 0);
        v.mChannels = c.channels;
        v.mVolume = c.volume;
        v.mPanAngle = c.panAngle;
        v.mCentrePercent = c.centrePercent;
        v.mChannelGain[1] = 0.5f;
        v.mLfeSend = 0.25f;
        v.computeLevels();
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(v.mLevels[i], c.levels[i], 1e-5f) << c.name << " " << i;
    }
}

TEST(VoiceLevels, ReverbLfeCategoryAndStereoLfe) {
    sSound sound;
    sound.mMasterVolume[sSound::kMasterTotal] = 0.5f;
    sSound::Voice v(sound, 0, 0);
    v.mChannels = 2;
    v.mReverbSend = 0.5f;
    v.mReverbDistance = 0.5f;
    v.mLfeSend = 0.5f;
    v.computeLevels();
    EXPECT_FLOAT_EQ(v.mReverbSendMax, 0.125f);
    EXPECT_EQ(v.mLevels[sSound::kLfe], 0.0f);
    sound.mIsStereoLFE = true;
    v.computeLevels();
    EXPECT_FLOAT_EQ(v.mLevels[sSound::kLfe], 0.25f);
    v.mCategory = 6;
    v.computeLevels();
    for (float l : v.mLevels) EXPECT_EQ(l, 0.0f);
}

TEST(VoiceLevels, ValidateClampsAndDropsNonFinite) {
    float l[5] = {3.0f, std::nanf(""), INFINITY, -0.5f, 1.5f};
    sSound::Voice::validateLevels(l, 5);
    EXPECT_EQ(l[0], 2.0f);
    EXPECT_EQ(l[1], 0.0f);
    EXPECT_EQ(l[2], 0.0f);
    EXPECT_EQ(l[3], -0.5f);
    EXPECT_EQ(l[4], 1.5f);
}

TEST(SpeakerPanning, PairWeightsAndCorrectionIndexClamp) {
    sSound sound;
    EXPECT_EQ(sound.mSpeakerAngle[0], 682);
    EXPECT_EQ(sound.mSpeakerAngle[1], 1365);
    EXPECT_EQ(sound.mSpeakerAngle[2], 3868);
    EXPECT_EQ(sound.mSpeakerAngle[3], 2275);
    float l[6] = {};
    sound.getSpeakerPairWeights(l, 0);
    EXPECT_NEAR(l[sSound::kSurroundLeft], 682.0f / 910.0f, 1e-6f);
    EXPECT_NEAR(l[sSound::kFrontLeft], 228.0f / 910.0f, 1e-6f);
    // Levels of 1 and above read the table's last entry (0); negative and NaN the first (0).
    EXPECT_EQ(sSound::correctionFor(1.0f), 0.0f);
    EXPECT_EQ(sSound::correctionFor(5.0f), 0.0f);
    EXPECT_EQ(sSound::correctionFor(-1.0f), 0.0f);
    EXPECT_EQ(sSound::correctionFor(std::nanf("")), 0.0f);
    EXPECT_NEAR(sSound::correctionFor(64.5f / 127.0f), 0.105f, 1e-6f);
    sound.mCorrectVolume = false;
    float same[6] = {0.3f, 0.2f, 0.1f, 0, 0, 0};
    sound.correctLevels(same, 0, 1.0f);
    EXPECT_EQ(same[0], 0.3f);
}

TEST(VoiceDoppler, Table) {
    const float c = 340029.0f;
    struct Case {
        const char* name;
        float scale;
        float dd;  // per frame, one frame a second
        int32_t cents;
    } cases[] = {
        {"no scale", 0.0f, -c, 0},
        {"still", 1.0f, 0.0f, 0},
        {"approaching 0.95 c: limited to ratio 10", 1.0f, -0.95f * c, 3986},
        {"receding at c", 1.0f, c, -1200},
        {"receding at c, scale 2", 2.0f, c, -2400},
        {"non-finite", 1.0f, std::nanf(""), 0},
    };
    for (const Case& k : cases) {
        sSound sound;
        sSound::Voice v(sound, 0, 0);
        v.mDopplerScale = k.scale;
        v.mDoppler = 77;
        v.updateDoppler(k.dd, 1.0f, 1.0f);
        EXPECT_EQ(v.mDoppler, k.cents) << k.name;
    }
    sSound sound;
    sSound::Voice v(sound, 0, 0);
    v.mDoppler = 3986;
    EXPECT_NEAR(v.computeFrequencyRatio(), 10.0f, 0.01f);
    v.mDoppler = -600;
    v.mPitch = -600;
    EXPECT_NEAR(v.computeFrequencyRatio(), 0.5f, 1e-6f);
}

TEST(VoiceParameters, ClampsAfterEachParameter) {
    sSound sound;
    sSound::Voice v(sound, 0, 0);
    SoundParamValue a[4] = {F(3.0f)};
    v.setParameter(1, a);
    EXPECT_EQ(v.mVolume, 3.0f);
    v.setParameter(4, a);
    EXPECT_EQ(v.mReverbSend, 1.9953f);
    SoundParamValue neg[4] = {F(-0.5f)};
    v.setParameter(35, neg);
    EXPECT_EQ(v.mLfeSend, 0.0f);
    SoundParamValue two[4] = {I(2)};
    v.setParameter(11, two);
    EXPECT_EQ(v.mListenerMask, 4);
    SoundParamValue twenty[4] = {I(20)};
    v.setParameter(12, twenty);
    EXPECT_EQ(v.mListenerMask, 0);
    SoundParamValue five[4] = {I(5)};
    v.setParameter(29, five);
    EXPECT_EQ(v.mReverbSelect & 7, 0u);
    SoundParamValue three[4] = {I(3)};
    v.setParameter(29, three);
    EXPECT_EQ(v.mReverbSelect & 7, 3u);
    SoundParamValue prio[4] = {I(-1)};
    v.setParameter(17, prio);
    EXPECT_EQ(v.mPriority, 127);
    SoundParamValue doppler[4] = {F(100.0f)};
    v.setParameter(40, doppler);
    EXPECT_EQ(v.mDopplerScale, 40.0f);
    SoundParamValue eq[4] = {I(4)};
    v.setParameter(30, eq);
    EXPECT_EQ(v.mExternalEq, -1);
    SoundParamValue gain[4] = {I(6), F(0.5f)};
    v.setParameter(41, gain);
    for (float g : v.mChannelGain) EXPECT_EQ(g, 1.0f);
    // Before-start parameters are refused once started.
    v.mFlags |= sSound::Voice::kFlagStarted;
    SoundParamValue one[4] = {I(1)};
    v.setParameter(29, one);
    EXPECT_EQ(v.mReverbSelect & 7, 3u);
    EXPECT_TRUE(v.mFlags & sSound::Voice::kFlagLevelsChanged);
}

TEST(SeVoiceEnvelope, VolumePhases) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mState = 1;
    v.mFlags |= sSound::Voice::kFlagStarted;
    v.mBaseVolume = 0.5f;
    v.setVolumeEnvelope(100, 100, 50, 0.5f, 0.0f);
    struct Step {
        uint32_t now;
        float level;
    } steps[] = {{0, 0.001f}, {50, 0.5f}, {150, 0.75f}, {300, 0.5f}, {10000, 0.5f}};
    for (const Step& s : steps) {
        ASSERT_TRUE(v.runEnvelopes(s.now)) << s.now;
        EXPECT_NEAR(v.mEnvLevel, s.level, 1e-6f) << s.now;
        EXPECT_NEAR(v.mEnvGain, 0.5f * s.level, 1e-6f) << s.now;
    }
    v.releaseNote();
    ASSERT_TRUE(v.runEnvelopes(10000));
    ASSERT_TRUE(v.runEnvelopes(10025));
    EXPECT_NEAR(v.mEnvLevel, 0.25f, 1e-6f);
    EXPECT_FALSE(v.runEnvelopes(10050));
    EXPECT_EQ(v.mState, 0);
}

TEST(SeVoiceEnvelope, ZeroAttackZeroReleaseAndPitch) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mState = 1;
    v.mFlags |= sSound::Voice::kFlagStarted;
    v.setVolumeEnvelope(0, 0, 0, 1.0f, 0.0f);
    EXPECT_EQ(v.mEnvLevel, 1.0f);
    v.setPitchEnvelope(100, 100, 100, -100.0f, 100.0f, 0.0f, 50.0f, 0.0f);
    v.mBasePitch = 10.0f;
    ASSERT_TRUE(v.runEnvelopes(50));
    EXPECT_NEAR(v.mEnvPitchNow, 0.0f, 1e-5f);
    EXPECT_NEAR(v.mEnvPitch, 10.0f, 1e-5f);
    ASSERT_TRUE(v.runEnvelopes(150));
    EXPECT_NEAR(v.mEnvPitchNow, 50.0f, 1e-5f);
    v.releaseNote();
    ASSERT_TRUE(v.runEnvelopes(1000));  // the release begins
    EXPECT_FALSE(v.runEnvelopes(1001));  // release time 0: over at the next update
}

TEST(SeVoiceEnvelope, NoVolumeEnvelopeStopsAtOnce) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mState = 1;
    v.releaseNote();
    EXPECT_EQ(v.mState, 0);
}



// --- positioned voices ---------------------------------------------------------------------------

JxMatrix44 listenerAt(const float x[3], const float y[3], const float z[3], const float t[3]) {
    JxMatrix44 m = JxMatrix44::identity();
    for (int k = 0; k < 3; ++k) {
        m.m[0][k] = x[k];
        m.m[1][k] = y[k];
        m.m[2][k] = z[k];
        m.m[3][k] = t[k];
    }
    return m;
}

struct PositionCase {
    const char* name;
    float position[3];
    float levels[6];  // FL, FR, C, LFE, SL, SR at volume 0.5
};

TEST(PositionedLevels, MonoPansByDirectionFromTheListener) {
    // ITU-R layout: LF 682, RF 1365, RR 2275, LR 3868. Ahead is -z, left -x.
    const float left = 682.0f / 910.0f, right = 683.0f / 910.0f, behind = 797.0f / 1593.0f;
    const PositionCase cases[] = {
        {"left (angle 0)", {-1, 0, 0}, {0.5f * (1 - left), 0, 0, 0, 0.5f * left, 0}},
        {"ahead (1024)", {0, 0, -2}, {0, 0, 0.5f, 0, 0, 0}},
        {"right (2048)", {3, 0, 0}, {0, 0.5f * (1 - right), 0, 0, 0, 0.5f * right}},
        {"behind (3072)", {0, 0, 4}, {0, 0, 0, 0, 0.5f * behind, 0.5f * (1 - behind)}},
    };
    for (const PositionCase& c : cases) {
        sSound sound;
        sound.mCorrectVolume = false;
        sSound::Voice v(sound, 0, 0);
        v.mChannels = 1;
        v.mVolume = 0.5f;
        v.mPositionMode = 1;
        for (float& f : v.mListenerFactor) f = 1.0f;
        for (int k = 0; k < 3; ++k) v.mPosition[k] = c.position[k];
        v.updatePosition(16.0f);
        v.computeLevels();
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(v.mLevels[i], c.levels[i], 1e-6f) << c.name << " " << i;
        EXPECT_NEAR(v.mAverageLevel, 0.5f, 1e-6f) << c.name;
    }
}

TEST(PositionedLevels, ListenerPlaceAndTurnAndTwoListenersKeepOneLoudness) {
    sSound sound;
    sound.mCorrectVolume = false;
    const float x[3] = {0, 0, 1}, y[3] = {0, 1, 0}, z[3] = {-1, 0, 0}, at[3] = {0, 0, 0};
    // Listener 1 is turned a quarter: world -z lies on its left.
    ASSERT_TRUE(sound.setListener(listenerAt(x, y, z, at), 1));
    sSound::Voice v(sound, 0, 0);
    v.mChannels = 1;
    v.mPositionMode = 1;
    v.mPosition[2] = -1.0f;  // ahead of listener 0
    for (float& f : v.mListenerFactor) f = 1.0f;
    v.mListenerMask = 2;
    v.updatePosition(16.0f);
    v.computeLevels();
    const float left = 682.0f / 910.0f;
    EXPECT_NEAR(v.mLevels[sSound::kSurroundLeft], left, 1e-6f);
    EXPECT_NEAR(v.mLevels[sSound::kFrontLeft], 1 - left, 1e-6f);
    EXPECT_EQ(v.mAngle[1], 0);

    // Both listeners at the same distance: each gives a total of 1; scaled by 1 / 2.
    v.mListenerMask = 3;
    v.updatePosition(16.0f);
    v.computeLevels();
    EXPECT_NEAR(v.mLevels[sSound::kCentre], 0.5f, 1e-6f);
    EXPECT_NEAR(v.mLevels[sSound::kSurroundLeft], 0.5f * left, 1e-6f);
    EXPECT_NEAR(v.mLevels[sSound::kFrontLeft], 0.5f * (1 - left), 1e-6f);
    float total = 0.0f;
    for (int i = 0; i < 6; ++i) total += v.mLevels[i];
    EXPECT_NEAR(total, 1.0f, 1e-6f);
    EXPECT_NEAR(v.mAverageLevel, 1.0f, 1e-6f);

    // A listener moved away: distances follow its translation row.
    const float ident[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float far[3] = {0, 0, 9};
    ASSERT_TRUE(sound.setListener(listenerAt(ident[0], ident[1], ident[2], far), 0));
    v.mListenerMask = 1;
    v.updatePosition(16.0f);
    EXPECT_FLOAT_EQ(v.mDistance[0], 10.0f);
}

TEST(PositionedLevels, NearFieldSpreadAtTheListener) {
    sSound sound;
    sound.mCorrectVolume = false;
    sSound::Voice v(sound, 0, 0);
    v.mChannels = 1;
    v.mPositionMode = 1;
    v.mSpreadDistance = 1.0f;  // the voice sits on the listener: ratio 0
    for (float& f : v.mListenerFactor) f = 1.0f;
    v.updatePosition(16.0f);
    v.computeLevels();
    // Angle 1024: the centre keeps 0.295, the four others share 1.475 - 0.295 by equal weights
    // (2 - |unit direction| = 1 each): 0.295 each; then fronts x 0.83333, rears x 1.25.
    const float front = 0.295f * 0.83333f, rear = 0.295f * 1.25f;
    const float expected[6] = {front, front, front, 0, rear, rear};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v.mLevels[i], expected[i], 1e-6f) << i;
}

TEST(PositionedLevels, StereoAndSixChannelsTakeNoPanning) {
    sSound sound;
    sSound::Voice v(sound, 0, 0);
    v.mPositionMode = 1;
    v.mPosition[0] = -5.0f;  // far left: channels are not panned
    v.mChannelGain[1] = 0.5f;
    v.mListenerMask = 3;     // two listeners at the same place: each total counts once
    v.mChannels = 2;
    v.updatePosition(16.0f);
    v.computeLevels();
    EXPECT_NEAR(v.mLevels[sSound::kFrontLeft], 1.0f, 1e-6f);
    EXPECT_NEAR(v.mLevels[sSound::kFrontRight], 0.5f, 1e-6f);
    v.mChannels = 6;
    v.mLfeSend = 0.25f;
    v.computeLevels();
    const float expected[6] = {1, 0.5f, 1, 0.25f, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v.mLevels[i], expected[i], 1e-6f) << i;
}

TEST(PositionedLevels, DopplerFromTheDistanceChangeOfAFrame) {
    const float c = 340029.0f;
    struct Case {
        const char* name;
        float from, to;  // distance ahead, one frame of 1000 ms apart
        float scale;
        int32_t cents;
    } cases[] = {
        {"approaching at half the sonic speed", c, c / 2, 1.0f, 1200},
        {"approaching at 0.95 c: ratio 10", c, 0.05f * c, 1.0f, 3986},
        {"receding at the sonic speed", 1000.0f, 1000.0f + c, 1.0f, -1200},
        {"no scale", c, c / 2, 0.0f, 0},
    };
    for (const Case& k : cases) {
        sSound sound;
        sSound::Voice v(sound, 0, 0);
        v.mPositionMode = 1;
        v.mDopplerScale = k.scale;
        v.mPosition[2] = -k.from;
        v.updatePosition(1000.0f);
        EXPECT_EQ(v.mDoppler, 0) << k.name << ": the first measurement moves nothing";
        v.mPosition[2] = -k.to;
        v.updatePosition(1000.0f);
        EXPECT_EQ(v.mDoppler, k.cents) << k.name;
    }
}

TEST(SpeakerPanning, PairWeightsOverEverySegment) {
    sSound sound;  // ITU-R: LF 682, RF 1365, RR 2275, LR 3868
    struct Case {
        int32_t angle;
        uint32_t a, b;  // the pair written
        float va, vb;
    } cases[] = {
        {682 + 171, sSound::kCentre, sSound::kFrontLeft, 171.0f / 342.0f, 171.0f / 342.0f},
        {1024, sSound::kCentre, sSound::kFrontLeft, 1.0f, 0.0f},
        {1024 + 100, sSound::kFrontRight, sSound::kCentre, 100.0f / 341.0f, 241.0f / 341.0f},
        {2048, sSound::kSurroundRight, sSound::kFrontRight, 683.0f / 910.0f, 227.0f / 910.0f},
        {3072, sSound::kSurroundLeft, sSound::kSurroundRight, 797.0f / 1593.0f, 796.0f / 1593.0f},
        {4000, sSound::kSurroundLeft, sSound::kFrontLeft, (2976.0f - 3754.0f) / (2844.0f - 3754.0f),
         1.0f - (2976.0f - 3754.0f) / (2844.0f - 3754.0f)},
        {682, sSound::kSurroundLeft, sSound::kFrontLeft, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        float l[6] = {-1, -1, -1, -1, -1, -1};
        sound.getSpeakerPairWeights(l, c.angle);
        EXPECT_NEAR(l[c.a], c.va, 1e-6f) << c.angle;
        EXPECT_NEAR(l[c.b], c.vb, 1e-6f) << c.angle;
        for (uint32_t i = 0; i < 6; ++i) {
            if (i == c.a || i == c.b) continue;
            EXPECT_EQ(l[i], -1.0f) << c.angle << " " << i;
        }
    }
}

}  // namespace

namespace {

TEST(PositionedLevels, NonFiniteAndHugeInputsGiveFiniteLevels) {
    sSound sound;
    sound.mCorrectVolume = false;
    const JxMatrix44 ident = JxMatrix44::identity();
    EXPECT_EQ(sSound::getDirectionAngle(ident, JxVector3{std::nanf(""), 0, 1, 0}), 1024);
    EXPECT_EQ(sSound::getDirectionAngle(ident, JxVector3{INFINITY, 0, -INFINITY, 0}), 1024);
    JxMatrix44 huge = ident;
    huge.m[1][1] = 1e20f;  // its squared length does not fit the truncation
    EXPECT_FALSE(sound.setListener(huge, 0));

    sSound::Voice v(sound, 0, 0);
    v.mChannels = 1;
    v.mPositionMode = 1;
    v.mSpreadDistance = 1.0f;
    v.mDopplerScale = 1.0f;
    for (float& f : v.mListenerFactor) f = 1.0f;
    const SoundParamValue nan[3] = {F(std::nanf("")), F(0.0f), F(INFINITY)};
    v.setParameter(0, nan);
    v.updatePosition(16.0f);
    v.updatePosition(16.0f);
    v.computeLevels();
    for (float l : v.mLevels) EXPECT_TRUE(std::isfinite(l));
    EXPECT_EQ(v.mDoppler, 0);
    // Pans far outside the range wrap instead of overflowing.
    v.mPositionMode = 0;
    v.mPanAngle = 0x7FFFFFF0;
    const SoundParamValue step[1] = {I(0x7FFFFFF0)};
    v.setParameter(8, step);
    v.computeLevels();
    float total = 0.0f;
    for (float l : v.mLevels) total += l;
    EXPECT_TRUE(std::isfinite(total));
    EXPECT_GT(total, 0.0f);
}

}  // namespace
