#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/framework/unit.h"
#include "engine/sound/sound_curves.h"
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

TEST(VoiceLevels, DirectionalCurveByTheAngleFromAhead) {
    // 0 dB ahead falling evenly to -12 dB behind.
    rSoundDirectionalSet set;
    rSoundDirectionalSet::Curve curve;
    curve.valueAt0 = 0.0f;
    curve.valueAtPi = -12.0f;
    ASSERT_TRUE(set.assign({{2, 0}}, {curve}));
    const float minus6 = float(std::pow(10.0, -6.0 / 20.0)), minus12 = float(std::pow(10.0, -12.0 / 20.0));
    struct Case {
        int32_t pan;  // x 16: the angle
        float gain;
    } cases[] = {{64, 1.0f}, {128, minus6}, {0, minus6}, {192, minus12}, {160, float(std::pow(10.0, -9.0 / 20.0))}};
    for (const Case& k : cases) {
        sSound sound;
        sound.mCorrectVolume = false;
        sound.mpDirectionalSet = &set;
        sSound::Voice v(sound, 0, 0);
        v.mChannels = 1;
        v.mPanAngle = k.pan;
        v.mDirectionalSet = 2;
        v.mLfeSend = 0.5f;
        v.mReverbSend = 0.5f;
        v.computeLevels();
        float dry = 0.0f;
        for (int i = 0; i < 6; ++i)
            if (i != sSound::kLfe) dry += v.mLevels[i];
        EXPECT_NEAR(dry, k.gain, 1e-5f) << k.pan;
        EXPECT_NEAR(v.mLevels[sSound::kLfe], 0.5f * k.gain, 1e-5f) << k.pan;
        EXPECT_NEAR(v.mReverbSendMax, 0.5f * k.gain, 1e-5f) << k.pan;
        sound.mpDirectionalSet = nullptr;  // the set is this test's own, not a held reference
    }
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
        // 0.85 c: h = 0.15 c, above the limit; 1200 log2(1 / 0.15) = 3284.4.
        {"approaching 0.85 c: under the limit", 1.0f, -0.85f * c, 3284},
    };
    for (const Case& k : cases) {
        sSound sound;
        sSound::Voice v(sound, 0, 0);
        v.mDopplerScale = k.scale;
        v.mDoppler = 77;
        v.updateDoppler(k.dd, 1.0f, 1.0f);
        EXPECT_EQ(v.mDoppler, k.cents) << k.name;
    }
    {
        // The master scaler multiplies every voice's shift.
        sSound sound;
        sound.mDopplerMasterScaler = 0.5f;
        sSound::Voice v(sound, 0, 0);
        v.mDopplerScale = 1.0f;
        v.updateDoppler(c, 1.0f, 1.0f);
        EXPECT_EQ(v.mDoppler, -600);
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

TEST(VoiceParameters, EachNumberSetsScalesOrRefuses) {
    struct Case {
        const char* name;
        uint32_t number;
        SoundParamValue v[2];
        void (*prepare)(sSound::Voice&);
        bool (*holds)(const sSound::Voice&);
    } cases[] = {
        {"2 scales the volume", 2, {F(0.5f)}, [](sSound::Voice& v) { v.mVolume = 0.6f; },
         [](const sSound::Voice& v) { return std::fabs(v.mVolume - 0.3f) < 1e-6f; }},
        {"5 scales the reverb send", 5, {F(0.5f)}, [](sSound::Voice& v) { v.mReverbSend = 0.8f; },
         [](const sSound::Voice& v) { return std::fabs(v.mReverbSend - 0.4f) < 1e-6f; }},
        {"32 scales all three sends", 32, {F(0.5f)},
         [](sSound::Voice& v) {
             v.mVolume = 0.6f;
             v.mReverbSend = 0.8f;
             v.mLfeSend = 0.2f;
         },
         [](const sSound::Voice& v) {
             return std::fabs(v.mVolume - 0.3f) < 1e-6f && std::fabs(v.mReverbSend - 0.4f) < 1e-6f &&
                    std::fabs(v.mLfeSend - 0.1f) < 1e-6f;
         }},
        {"11 takes the listener number modulo 32: 17 is past the four listeners", 11, {I(17)},
         [](sSound::Voice& v) { v.mListenerMask = 1; }, [](const sSound::Voice& v) { return v.mListenerMask == 0; }},
        {"11 with listener 3", 11, {I(3)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mListenerMask == 8; }},
        {"12 with a mask of 16 leaves none", 12, {I(16)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mListenerMask == 0; }},
        {"12 with a mask of 15 keeps it", 12, {I(15)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mListenerMask == 15; }},
        {"14 sets the start delay before the start", 14, {I(30)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mStartDelay == 30; }},
        {"14 is refused for a voice that starts paused", 14, {I(30)},
         [](sSound::Voice& v) { v.mCommand = sSound::kCmdStartPaused; },
         [](const sSound::Voice& v) { return v.mStartDelay == 0; }},
        {"17 keeps 127", 17, {I(127)}, [](sSound::Voice&) {}, [](const sSound::Voice& v) { return v.mPriority == 127; }},
        {"17 cuts 128 to 127", 17, {I(128)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mPriority == 127; }},
        {"40 cuts 40.5 to 40", 40, {F(40.5f)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mDopplerScale == 40.0f; }},
        {"40 keeps 39.5", 40, {F(39.5f)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mDopplerScale == 39.5f; }},
        {"40 lifts a negative scale to 0", 40, {F(-2.0f)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mDopplerScale == 0.0f; }},
    };
    for (const Case& c : cases) {
        sSound sound;
        sSound::Voice v(sound, 0, 0);
        c.prepare(v);
        SoundParamValue values[4] = {c.v[0], c.v[1]};
        v.setParameter(c.number, values);
        EXPECT_TRUE(c.holds(v)) << c.name;
    }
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

TEST(SeVoiceEnvelope, DelayAndSustainSlopesCountFromTheStart) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mState = 1;
    v.mFlags |= sSound::Voice::kFlagStarted;
    v.mStartTime = 1000;
    v.mStartDelay = 100;  // the envelope's time begins at 1100
    v.setVolumeEnvelope(100, 0, 1000, 1.0f, 0.001f);
    v.setPitchEnvelope(0, 0, 100, 0.0f, 0.0f, 10.0f, 0.0f, 0.5f);
    v.mBasePan = 0.25f;
    v.setParameter(24, std::array<SoundParamValue, 4>{F(1.0f)}.data());  // one octave: scale 2
    ASSERT_TRUE(v.runEnvelopes(1150));
    EXPECT_NEAR(v.mEnvLevel, 0.5f, 1e-6f);  // half way through the attack
    EXPECT_NEAR(v.mEnvPitchNow, 10.0f + 0.5f * 50.0f, 1e-4f);
    EXPECT_EQ(v.mEnvPan, 0.25f);
    EXPECT_EQ(v.mEnvFilter, 2.0f);
    // 100 ms into the sustain: the level falls by 0.001 a ms, the pitch rises by 0.5.
    ASSERT_TRUE(v.runEnvelopes(1300));
    EXPECT_NEAR(v.mEnvLevel, 0.9f, 1e-6f);
    EXPECT_NEAR(v.mEnvPitchNow, 10.0f + 0.5f * 200.0f, 1e-4f);
}

TEST(SeVoiceEnvelope, PitchReleaseStartsFromThePitchAtTheRelease) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mState = 1;
    v.mFlags |= sSound::Voice::kFlagStarted;
    v.setVolumeEnvelope(0, 0, 1000, 1.0f, 0.0f);
    v.setPitchEnvelope(100, 100, 100, -100.0f, 100.0f, 0.0f, -50.0f, 0.0f);
    ASSERT_TRUE(v.runEnvelopes(150));
    EXPECT_NEAR(v.mEnvPitchNow, 50.0f, 1e-4f);  // half way from the peak (100) to the sustain (0)
    v.releaseNote();
    ASSERT_TRUE(v.runEnvelopes(150));  // the release begins at 50 cents
    ASSERT_TRUE(v.runEnvelopes(200));
    EXPECT_NEAR(v.mEnvPitchNow, 0.0f, 1e-4f);  // half way from 50 to the end (-50)
}

TEST(SeVoiceEnvelope, ReleaseBeforeTheStartIsNotNoted) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mCommand = sSound::kCmdStart;
    v.setVolumeEnvelope(10, 0, 100, 1.0f, 0.0f);
    v.releaseNote();
    EXPECT_EQ(v.mEnvState, 0u);
    EXPECT_EQ(v.mCommand, sSound::kCmdStart);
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

TEST(VoiceLevels, MonoTakesListenerFactorsDistancesAndTheLfeFactor) {
    sSound sound;
    sound.mCorrectVolume = false;
    sSound::Voice v(sound, 0, 0);
    v.mChannels = 1;
    v.mPanAngle = 64;  // ahead: the centre alone
    v.mListenerMask = 3;
    const float factors[4] = {0.5f, 0.8f, 0.1f, 0.1f};  // listeners 0 and 1: 0.4
    for (int k = 0; k < 4; ++k) v.mListenerFactor[k] = factors[k];
    v.mChannelGain[0] = 0.5f;
    v.mDryDistance = 0.5f;
    v.mLfeSend = 0.5f;
    v.mLfeFactor = 0.5f;
    v.mReverbSend = 0.5f;
    v.mReverbDistance = 0.25f;
    v.computeLevels();
    // Dry: 0.4 x 1 x 0.5 x 0.5; LFE: 0.4 x 0.5 x 0.5 x 0.5; reverb: 0.4 x 0.5 x 0.25.
    const float expected[6] = {0, 0, 0.1f, 0.05f, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v.mLevels[i], expected[i], 1e-6f) << i;
    EXPECT_NEAR(v.mAverageLevel, 0.1f, 1e-6f);
    EXPECT_NEAR(v.mReverbSendMax, 0.05f, 1e-6f);
}

TEST(PositionedLevels, TwoListenersOfDifferentFactorsTakeTheLouderSends) {
    sSound sound;
    sound.mCorrectVolume = false;
    sSound::Voice v(sound, 0, 0);
    v.mChannels = 1;
    v.mPositionMode = 1;
    v.mPosition[2] = -1.0f;  // ahead of both listeners (both at the origin)
    v.mListenerMask = 3;
    v.mListenerFactor[0] = 0.5f;
    v.mListenerFactor[1] = 1.0f;
    v.mLfeSend = 0.5f;
    v.mReverbSend = 0.4f;
    v.mReverbDistance = 0.5f;
    v.updatePosition(16.0f);
    v.computeLevels();
    // Totals 0.5 and 1: the centre's 1.5 scaled by 1 / 1.5; the average is (0.5 + 1) / 2.
    EXPECT_NEAR(v.mLevels[sSound::kCentre], 1.0f, 1e-6f);
    EXPECT_NEAR(v.mAverageLevel, 0.75f, 1e-6f);
    // LFE and reverb take the louder listener's: 0.5 x 1, 0.4 x 1 x 0.5.
    EXPECT_NEAR(v.mLevels[sSound::kLfe], 0.5f, 1e-6f);
    EXPECT_NEAR(v.mReverbSendMax, 0.2f, 1e-6f);
    // The louder listener first: the maxima stay.
    v.mListenerFactor[0] = 1.0f;
    v.mListenerFactor[1] = 0.5f;
    v.computeLevels();
    EXPECT_NEAR(v.mLevels[sSound::kLfe], 0.5f, 1e-6f);
    EXPECT_NEAR(v.mReverbSendMax, 0.2f, 1e-6f);
}

TEST(VoiceLevels, StereoAndSixChannelsTakeTheirChannelGainsAndTheLfeGain) {
    // Channel gains: FL 1, FR 0.5, C 0.25, LFE 0.75; stereo keeps to the front pair.
    struct Case {
        uint32_t channels;
        float levels[6];
    } cases[] = {{2, {0.5f, 0.25f, 0, 0.1875f, 0, 0}}, {6, {0.5f, 0.25f, 0.125f, 0.1875f, 0.5f, 0.5f}}};
    for (const Case& k : cases) {
        for (const int32_t mode : {0, 1}) {
            sSound sound;
            sound.mIsStereoLFE = true;
            sSound::Voice v(sound, 0, 0);
            v.mChannels = k.channels;
            v.mPositionMode = mode;
            v.mChannelGain[1] = 0.5f;
            v.mChannelGain[2] = 0.25f;
            v.mChannelGain[3] = 0.75f;
            v.mDryDistance = 0.5f;
            v.mLfeSend = 0.5f;
            v.mLfeFactor = 0.5f;
            v.mReverbSend = 0.4f;
            v.mReverbDistance = 0.5f;
            v.updatePosition(16.0f);
            v.computeLevels();
            // Dry x 0.5 per channel gain; LFE 0.5 x 0.75 x 0.5; reverb 0.4 x 0.5.
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(v.mLevels[i], k.levels[i], 1e-6f) << k.channels << " " << mode << " " << i;
            EXPECT_NEAR(v.mReverbSendMax, 0.2f, 1e-6f) << k.channels << " " << mode;
            EXPECT_NEAR(v.mAverageLevel, 0.5f, 1e-6f) << k.channels << " " << mode;
        }
    }
}

TEST(PositionedLevels, AttachedVoiceTakesItsOffsetThroughTheJointFrame) {
    // The joint's frame: x along world y, y along world -x, z along z, moved to (10, 20, 30).
    struct Link : sSound::UnitLink {
        bool getJointMatrix(cUnit*, int32_t joint, JxMatrix44* out) override {
            if (joint != 3) return false;
            *out = JxMatrix44::identity();
            const float rows[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {at0, 20, 30}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) out->m[r][c] = rows[r][c];
            return true;
        }
        float at0 = 10.0f;
    } link;
    sSound sound;
    sound.setUnitLink(&link);
    cUnit unit;
    unit.setState(cUnit::kStateActive);
    struct Case {
        float offset[3];
        float at0;
        float position[3];
    } cases[] = {
        {{0, 0, 0}, 10.0f, {10, 20, 30}},
        {{1, 2, 3}, 10.0f, {8, 21, 33}},  // 1 x (0, 1, 0) + 2 x (-1, 0, 0) + 3 x (0, 0, 1) + t
        {{1, 2, 3}, INFINITY, {-5, 21, 33}},  // a non-finite coordinate keeps the last one
    };
    for (const Case& k : cases) {
        link.at0 = k.at0;
        sSound::Voice v(sound, 0, 0);
        v.mPositionMode = 2;
        v.mpAttachUnit = &unit;
        v.mAttachJoint = 3;
        v.mPosition[0] = -5.0f;
        for (int c = 0; c < 3; ++c) v.mAttachOffset[c] = k.offset[c];
        v.updatePosition(16.0f);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(v.mPosition[c], k.position[c]) << k.at0 << " " << c;
    }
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
    // Two listeners at one place: the change of the average distance, c to c / 2, counts once.
    sSound sound;
    sSound::Voice v(sound, 0, 0);
    v.mPositionMode = 1;
    v.mListenerMask = 3;
    v.mDopplerScale = 1.0f;
    v.mPosition[2] = -c;
    v.updatePosition(1000.0f);
    v.mPosition[2] = -c / 2;
    v.updatePosition(1000.0f);
    EXPECT_FLOAT_EQ(v.mAverageDistance, c);
    EXPECT_EQ(v.mDoppler, 1200);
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
