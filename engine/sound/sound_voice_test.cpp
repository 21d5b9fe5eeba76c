/*
 * Checks how a sound voice turns its settings into six speaker levels, reverb sends, a pitch shift
 * and envelope values, with expected numbers worked out by hand. A test typically builds its own
 * sSound, puts a Voice or SeVoice on it, writes public fields or goes through setParameter, runs
 * the step under test and compares the fields that step wrote. For positioned voices
 * updatePosition comes first, as it refreshes distances and Doppler; computeLevels then fills
 * mLevels or, with a speaker set attached, the rows of mFullMatrix. Angles count 4096 to a turn: 0
 * is left, 1024 ahead, 2048 right, 3072 behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/framework/unit.h"
#include "engine/sound/sound_curves.h"
#include "engine/sound/sound_presets.h"
#include "engine/sound/sound_speaker_table.h"
#include "engine/sound/sound_voice.h"

namespace {

// Wraps a float as a parameter value through the f member. The parameter number decides which
// member setParameter reads, so a float parameter built with I, or the reverse, would hand over
// the wrong member.
SoundParamValue F(float f) {
    SoundParamValue v;
    v.f = f;
    return v;
}
// Counterpart of F for integer parameters such as a listener number or a mask. Parameters 13 and
// 41 need both: an index from I, then the value from F.
SoundParamValue I(int32_t i) {
    SoundParamValue v;
    v.i = i;
    return v;
}

// One voice without a position and the six levels it must give, in the order front left, front
// right, centre, LFE, surround left, surround right. The rows with more than one channel carry a
// panAngle of -1, as their channels are not panned.
struct LevelCase {
    const char* name;
    uint32_t channels;
    float volume;
    int32_t panAngle;
    // Share of the centre speaker in percent. At 0, what would go to the centre is split evenly
    // over the two fronts, so a level of 0.5 becomes 0.25 each.
    int32_t centrePercent;
    bool correct;
    float levels[6];
};

TEST(VoiceLevels, UnpositionedTable) {
    // Pan 0 is angle 0, on the arc that runs from surround left at 3868 over the wrap to front
    // left at 682. The arc is 4096 - 3868 + 682 = 910 wide and the angle lies 682 before its end,
    // so surround left gets 682 / 910 and front left the rest.
    const float sl = 682.0f / 910.0f;
    // With the centre off each front holds 0.5, and 0.5 x 127 = 63.5 is cut to entry 63 of the
    // correction table, a half sine with a peak of 0.105. The entry is added to the level, not
    // multiplied in.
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
        // Set in every row, since the correction changes mono levels: the centre's 0.5 becomes
        // 0.41 with it.
        sound.mCorrectVolume = c.correct;
        sSound::Voice v(sound, 0, 0);
        v.mChannels = c.channels;
        v.mVolume = c.volume;
        v.mPanAngle = c.panAngle;
        v.mCentrePercent = c.centrePercent;
        // Halves front right in the stereo and six-channel rows. The mono rows show no trace of
        // it, because a mono voice has channel 0 alone.
        v.mChannelGain[1] = 0.5f;
        // The LFE send does not depend on the volume: the mono rows expect 0.25 at volume 0.5 and
        // at 1. The stereo row expects 0, since mIsStereoLFE is off unless set.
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
    // Reverb send x reverb distance x total master volume: 0.5 x 0.5 x 0.5.
    EXPECT_FLOAT_EQ(v.mReverbSendMax, 0.125f);
    EXPECT_EQ(v.mLevels[sSound::kLfe], 0.0f);
    sound.mIsStereoLFE = true;
    v.computeLevels();
    EXPECT_FLOAT_EQ(v.mLevels[sSound::kLfe], 0.25f);
    // Category 6 gives silence on all six outputs, the LFE included, although volume and sends are
    // still set.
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
    // The entry {2, 0} ties number 2 to curve 0; the voices below select it with mDirectionalSet =
    // 2.
    ASSERT_TRUE(set.assign({{2, 0}}, {curve}));
    const float minus6 = float(std::pow(10.0, -6.0 / 20.0)), minus12 = float(std::pow(10.0, -12.0 / 20.0));
    // Either side is a quarter turn off ahead, half of the way to pi, and gets half of -12 dB. Pan
    // 160 is angle 2560, which is 1536 of 2048 away from ahead: three quarters of the fall, so -9
    // dB.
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
        // Panning spreads the level over a pair of speakers whose weights add up to 1. The sum
        // without the LFE is therefore the directional gain itself, whichever pair the angle falls
        // on.
        float dry = 0.0f;
        for (int i = 0; i < 6; ++i)
            if (i != sSound::kLfe) dry += v.mLevels[i];
        EXPECT_NEAR(dry, k.gain, 1e-5f) << k.pan;
        EXPECT_NEAR(v.mLevels[sSound::kLfe], 0.5f * k.gain, 1e-5f) << k.pan;
        EXPECT_NEAR(v.mReverbSendMax, 0.5f * k.gain, 1e-5f) << k.pan;
        sound.mpDirectionalSet = nullptr;  // the set is this test's own, not a held reference
    }
}

// Infinity is treated like NaN and becomes 0, not the upper bound of 2, so a broken level turns
// silent instead of loud. The -0.5 passes unchanged, so 0 is not a lower bound here.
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
    // The array runs front left, front right, surround left, surround right, so the last two
    // entries are not in rising order: 3868 stands before 2275.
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
    // 64.5 is cut to entry 64, the middle of the half sine and thus its peak.
    EXPECT_NEAR(sSound::correctionFor(64.5f / 127.0f), 0.105f, 1e-6f);
    sound.mCorrectVolume = false;
    float same[6] = {0.3f, 0.2f, 0.1f, 0, 0, 0};
    // With the correction switched off the call leaves the levels as they are, so a caller need
    // not test the flag first.
    sound.correctLevels(same, 0, 1.0f);
    EXPECT_EQ(same[0], 0.3f);
}

// The shift is 1200 x log2(c / (c + speed)), cut to whole cents, with the ratio held to at most
// 10. The scale multiplies the cents, not the speed: receding at c gives a ratio of 1 / 2, and
// scale 2 makes that -2400, whereas a doubled speed would give 1 / 3 and about -1902.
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
        // A value that no row expects, so that an expected 0 proves the shift was written and not
        // merely left alone.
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
    // Doppler and pitch are both in cents and add up before the ratio is taken: 3986 brings back
    // the limit of 10, and -600 - 600 = -1200 gives one half.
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
    // The volume is stored above 2 as it is. The bound of 2 applies later, to the finished levels,
    // so a loud volume can still be brought down by distance or gains before it is cut.
    EXPECT_EQ(v.mVolume, 3.0f);
    v.setParameter(4, a);
    EXPECT_EQ(v.mReverbSend, 1.9953f);
    SoundParamValue neg[4] = {F(-0.5f)};
    v.setParameter(35, neg);
    EXPECT_EQ(v.mLfeSend, 0.0f);
    SoundParamValue two[4] = {I(2)};
    v.setParameter(11, two);
    // Parameter 11 takes a listener number and stores its bit: 1 << 2 = 4.
    EXPECT_EQ(v.mListenerMask, 4);
    SoundParamValue twenty[4] = {I(20)};
    v.setParameter(12, twenty);
    // Parameter 12 takes the mask itself. 20 has bits 4 and 2 set, yet the result is 0 and not 4:
    // a mask that reaches past the four listeners is dropped whole, not trimmed.
    EXPECT_EQ(v.mListenerMask, 0);
    SoundParamValue five[4] = {I(5)};
    v.setParameter(29, five);
    // The low three bits of mReverbSelect hold the choice. A 5 leaves them at 0, while the 3 sent
    // next is taken.
    EXPECT_EQ(v.mReverbSelect & 7, 0u);
    SoundParamValue three[4] = {I(3)};
    v.setParameter(29, three);
    EXPECT_EQ(v.mReverbSelect & 7, 3u);
    // A negative priority lands at 127, the same end as one that is too large, and not at 0.
    SoundParamValue prio[4] = {I(-1)};
    v.setParameter(17, prio);
    EXPECT_EQ(v.mPriority, 127);
    SoundParamValue doppler[4] = {F(100.0f)};
    v.setParameter(40, doppler);
    EXPECT_EQ(v.mDopplerScale, 40.0f);
    SoundParamValue eq[4] = {I(4)};
    v.setParameter(30, eq);
    EXPECT_EQ(v.mExternalEq, -1);
    // There are six channel gains, so index 6 is one past the last and must leave each of them at
    // 1.
    SoundParamValue gain[4] = {I(6), F(0.5f)};
    v.setParameter(41, gain);
    for (float g : v.mChannelGain) EXPECT_EQ(g, 1.0f);
    // Before-start parameters are refused once started.
    v.mFlags |= sSound::Voice::kFlagStarted;
    SoundParamValue one[4] = {I(1)};
    v.setParameter(29, one);
    EXPECT_EQ(v.mReverbSelect & 7, 3u);
    // The test itself sets kFlagStarted alone, so this bit can only come from the setParameter
    // calls.
    EXPECT_TRUE(v.mFlags & sSound::Voice::kFlagLevelsChanged);
}

// Each row prepares a fresh voice, sends one parameter and tests the outcome with a predicate. The
// lambdas capture nothing, which is what lets them convert to the plain function pointers of the
// table; one that captured a local would not compile here.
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
        {"13 sets the second user value", 13, {I(1), F(0.25f)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) { return v.mUserValue[0] == 0.0f && v.mUserValue[1] == 0.25f; }},
        {"13 has no third user value", 13, {I(2), F(0.25f)}, [](sSound::Voice&) {},
         [](const sSound::Voice& v) {
             return v.mUserValue[0] == 0.0f && v.mUserValue[1] == 0.0f && v.mDryDistance == 1.0f;
         }},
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
        // Entries not listed are value-initialised, so setParameter gets an array of four even
        // where the row gives a single value.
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
    // Attack 100 ms, decay 100 ms, release 50 ms, sustain level 0.5 and no slope during the
    // sustain.
    v.setVolumeEnvelope(100, 100, 50, 0.5f, 0.0f);
    // At 50 the attack is half way to 1. At 150 the decay is half way from 1 to 0.5, thus 0.75.
    // From 200 on the sustain holds 0.5 for as long as the voice plays. At time 0 the level is
    // 0.001 and not 0.
    struct Step {
        uint32_t now;
        float level;
    } steps[] = {{0, 0.001f}, {50, 0.5f}, {150, 0.75f}, {300, 0.5f}, {10000, 0.5f}};
    for (const Step& s : steps) {
        ASSERT_TRUE(v.runEnvelopes(s.now)) << s.now;
        EXPECT_NEAR(v.mEnvLevel, s.level, 1e-6f) << s.now;
        // The gain is the base volume of 0.5 times the envelope's level; the level alone does not
        // carry the volume.
        EXPECT_NEAR(v.mEnvGain, 0.5f * s.level, 1e-6f) << s.now;
    }
    // The release counts from the first runEnvelopes after releaseNote, so the call at 10000 is
    // needed to set its beginning. 25 of 50 ms later the level is half of the 0.5 it started from.
    // At 50 ms runEnvelopes returns false and mState is 0.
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
    // A zero attack puts the level at 1 as soon as the envelope is set, before any update has run.
    EXPECT_EQ(v.mEnvLevel, 1.0f);
    // Attack, decay and release times, then the pitch in cents at the start, peak, sustain and end
    // of the release, then the sustain slope.
    v.setPitchEnvelope(100, 100, 100, -100.0f, 100.0f, 0.0f, 50.0f, 0.0f);
    v.mBasePitch = 10.0f;
    ASSERT_TRUE(v.runEnvelopes(50));
    // Half way through the attack from -100 to 100. mEnvPitchNow is the envelope alone, while
    // mEnvPitch adds the base pitch of 10.
    EXPECT_NEAR(v.mEnvPitchNow, 0.0f, 1e-5f);
    EXPECT_NEAR(v.mEnvPitch, 10.0f, 1e-5f);
    ASSERT_TRUE(v.runEnvelopes(150));
    EXPECT_NEAR(v.mEnvPitchNow, 50.0f, 1e-5f);
    // The pitch envelope still has 100 ms of release to go, yet the voice ends below: the volume
    // envelope's release time decides how long it lives.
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
    // The last argument is a slope per ms during the sustain. A positive one lowers the volume
    // here but raises the pitch in the call below, so the two signs must not be taken for the same
    // thing.
    v.setVolumeEnvelope(100, 0, 1000, 1.0f, 0.001f);
    v.setPitchEnvelope(0, 0, 100, 0.0f, 0.0f, 10.0f, 0.0f, 0.5f);
    v.mBasePan = 0.25f;
    // The temporary array lives until the end of this statement, so its pointer is good for the
    // duration of the call and no longer.
    v.setParameter(24, std::array<SoundParamValue, 4>{F(1.0f)}.data());  // one octave: scale 2
    ASSERT_TRUE(v.runEnvelopes(1150));
    EXPECT_NEAR(v.mEnvLevel, 0.5f, 1e-6f);  // half way through the attack
    // With an attack and decay of 0 the pitch is in its sustain from the start, so its slope has
    // run for 50 ms here and 200 ms further down. The volume's slope begins after the 100 ms
    // attack.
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
    // A volume release of 1000 ms keeps the voice alive while the 100 ms release of the pitch is
    // watched.
    v.setVolumeEnvelope(0, 0, 1000, 1.0f, 0.0f);
    v.setPitchEnvelope(100, 100, 100, -100.0f, 100.0f, 0.0f, -50.0f, 0.0f);
    ASSERT_TRUE(v.runEnvelopes(150));
    EXPECT_NEAR(v.mEnvPitchNow, 50.0f, 1e-4f);  // half way from the peak (100) to the sustain (0)
    v.releaseNote();
    ASSERT_TRUE(v.runEnvelopes(150));  // the release begins at 50 cents
    ASSERT_TRUE(v.runEnvelopes(200));
    // A release that started from the sustain value of 0 would stand at -25 here.
    EXPECT_NEAR(v.mEnvPitchNow, 0.0f, 1e-4f);  // half way from 50 to the end (-50)
}

// The voice has a pending start command and no kFlagStarted. A release in that state changes
// neither the envelope state nor the command, so the pending start is not cancelled and the
// release is not remembered for later.
TEST(SeVoiceEnvelope, ReleaseBeforeTheStartIsNotNoted) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mCommand = sSound::kCmdStart;
    v.setVolumeEnvelope(10, 0, 100, 1.0f, 0.0f);
    v.releaseNote();
    EXPECT_EQ(v.mEnvState, 0u);
    EXPECT_EQ(v.mCommand, sSound::kCmdStart);
}

// Without a setVolumeEnvelope call there is no release to fade through, so releaseNote clears
// mState itself and no runEnvelopes call is needed to end the voice.
TEST(SeVoiceEnvelope, NoVolumeEnvelopeStopsAtOnce) {
    sSound sound;
    sSound::SeVoice v(sound, 0);
    v.mState = 1;
    v.releaseNote();
    EXPECT_EQ(v.mState, 0);
}



// --- positioned voices ---------------------------------------------------------------------------

JxMatrix44 listenerAt(const float x[3], const float y[3], const float z[3], const float t[3]) {
    // Rows 0 to 2 hold the listener's axes and row 3 its place, as for vectors written as rows.
    // The fourth column stays as the identity has it.
    JxMatrix44 m = JxMatrix44::identity();
    for (int k = 0; k < 3; ++k) {
        m.m[0][k] = x[k];
        m.m[1][k] = y[k];
        m.m[2][k] = z[k];
        m.m[3][k] = t[k];
    }
    return m;
}

// A world position, heard by a listener at the origin who faces -z, and the levels it must give.
struct PositionCase {
    const char* name;
    float position[3];
    float levels[6];  // FL, FR, C, LFE, SL, SR at volume 0.5
};

TEST(PositionedLevels, MonoPansByDirectionFromTheListener) {
    // ITU-R layout: LF 682, RF 1365, RR 2275, LR 3868. Ahead is -z, left -x.
    const float left = 682.0f / 910.0f, right = 683.0f / 910.0f, behind = 797.0f / 1593.0f;
    // The distances run from 1 to 4 while the total stays at 0.5: with no curve assigned, distance
    // alone does not attenuate.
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
        // Has to run before computeLevels, which pans by the direction that this call derives from
        // mPosition.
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
    // Mask 2 is listener 1 alone. Its x axis is (0, 0, 1), so the voice at z = -1 lies at -1 along
    // it, to the left. Results are indexed by listener number, which is why the angle is read from
    // mAngle[1].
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
    // A plain sum over both listeners would be 2, twice as loud as for one. Scaling by the louder
    // total over the sum brings it back to 1.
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
    // From the listener at z = 9 to the voice at z = -1.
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
    // mCorrectVolume is not switched off here, and front right's 0.5 still arrives as 0.5: the
    // level correction seen with mono voices does not touch these layouts.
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
    // No new updatePosition is needed, as neither the voice nor a listener has moved.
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
    // A voice without a position multiplies the factors of the listeners in its mask, 0.5 x 0.8.
    // The two entries of 0.1 belong to listeners outside mask 3 and must not show in the result.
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
    // The average follows the dry level alone. The reverb send checked next takes neither the
    // channel gain nor the dry distance.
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
    // Where a voice without a position multiplies the listener factors, a positioned one gives
    // each listener a total of its own, here 0.5 and 1.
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
    // In the first order the louder listener came last, so a maximum that just kept the last value
    // would have passed. This order catches it.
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
        // Modes 0 and 1 must agree, since neither layout is panned by direction.
        for (const int32_t mode : {0, 1}) {
            sSound sound;
            // Needed for the two-channel case, whose LFE would be 0 without it; the six-channel
            // case has an LFE channel either way.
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
            // The average leaves out the channel gains: it is the dry distance of 0.5 for both
            // layouts.
            EXPECT_NEAR(v.mAverageLevel, 0.5f, 1e-6f) << k.channels << " " << mode;
        }
    }
}

TEST(PositionedLevels, AttachedVoiceTakesItsOffsetThroughTheJointFrame) {
    // The joint's frame: x along world y, y along world -x, z along z, moved to (10, 20, 30).
    struct Link : sSound::UnitLink {
        // Hands the joint frame to the voice. It answers for joint 3 alone, so a voice that passed
        // on another joint number would get no placement and fail the check.
        bool getJointMatrix(cUnit*, int32_t joint, JxMatrix44* out) override {
            if (joint != 3) return false;
            *out = JxMatrix44::identity();
            const float rows[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {at0, 20, 30}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) out->m[r][c] = rows[r][c];
            return true;
        }
        // Changed between the cases to feed in a coordinate that is not finite.
        float at0 = 10.0f;
    } link;
    // link is declared before sound and is therefore destroyed after it, so the pointer set below
    // stays valid for the sound's whole life.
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
        // Mode 2 derives the position from the joint of mpAttachUnit, so updatePosition writes
        // mPosition instead of just reading it.
        v.mPositionMode = 2;
        v.mpAttachUnit = &unit;
        v.mAttachJoint = 3;
        // A start value that shows what was written. With an infinite x the -5 stays while y and z
        // are still taken, so each coordinate is judged by itself.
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
        // Half the speed of sound towards the listener gives 1 / (1 - 0.5) = 2, an octave or 1200
        // cents. Passing from c to 0.05 c would give 20 and is held at 10.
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
        // There is no earlier distance to compare with yet. Without that rule a voice starting far
        // away would begin with a jump in pitch.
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
    // Both listeners are now at c / 2 and the field holds c, so do not read it as the plain mean
    // of the present distances.
    EXPECT_FLOAT_EQ(v.mAverageDistance, c);
    // Adding up both listeners' changes would double the speed to c and end at the ratio limit,
    // 3986, instead of 1200.
    EXPECT_EQ(v.mDoppler, 1200);
}

TEST(SpeakerPanning, PairWeightsOverEverySegment) {
    sSound sound;  // ITU-R: LF 682, RF 1365, RR 2275, LR 3868
    // The row for 4000 subtracts 1024 so that the wrap drops out: 2976 lies between surround left
    // at 2844 and front left at 3754, which gives 778 / 910. An angle right on a speaker belongs
    // to the arc before it: 682 still writes surround left, with 0, and 1024 writes centre and
    // front left.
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
        // -1 marks entries that were not written. The function sets the two speakers of the pair
        // and does not clear the others, so a caller has to pass in zeroed levels.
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


// --- speaker-set voices --------------------------------------------------------------------------

// Speaker tables of one set in `mode` holding `speakers` in order. Curve 0 is the one directional
// curve: 0 dB facing the listener, silent facing away, even in amplitude between (a speaker
// turned side-on to the listener gives 0.5).
struct SpeakerSetTables {
    // Lays out the bytes that load expects: a 16-byte head, the set, its speakers, then the curve.
    // gtest's ASSERT macros cannot be used in a constructor, so the result goes into loaded for
    // the test to check.
    SpeakerSetTables(uint32_t mode, const std::vector<SoundSpeaker>& speakers) {
        // Local to the constructor and gone when it returns, so nothing may point into it
        // afterwards.
        std::vector<uint8_t> image(16, 0);
        const SoundSpeakerSet set{mode, uint32_t(speakers.size()), 0};
        const SoundDirectionalCurve curve{0, 0.0f, -96.0f, -1};
        auto append = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            image.insert(image.end(), b, b + n);
        };
        // Byte offsets of the four tables, which must stay in step with the order of the append
        // calls. 28 is the size of one speaker: two float triples and a curve index. The fourth
        // table is empty, with count and offset 0.
        const uint32_t offsets[4] = {16, uint32_t(16 + sizeof set), uint32_t(16 + sizeof set + 28 * speakers.size()),
                                     0};
        append(&set, sizeof set);
        for (const SoundSpeaker& s : speakers) append(&s, sizeof s);
        append(&curve, sizeof curve);
        const uint32_t counts[4] = {1, uint32_t(speakers.size()), 1, 0};
        loaded = tables.load(rSoundEQ::DTI, image.data(), uint32_t(image.size()), counts, offsets);
    }
    // The voice gets bare pointers into this object, so the tables must outlive it. Declaring the
    // set before the voice ensures that.
    void attach(sSound::Voice& v) const {
        v.mpSpeakerSet = tables.getSet(0);
        v.mpSpeakerTables = &tables;
    }
    SoundSpeakerTables tables;
    bool loaded = false;
};

// Compares one input channel's row of the matrix, a column per output speaker. Taking the row as a
// reference to six floats makes an array of another length fail to compile.
void expectRow(const sSound::Voice& v, uint32_t i, const float (&row)[6], const char* what) {
    for (uint32_t d = 0; d < 6; ++d) EXPECT_NEAR(v.mFullMatrix[i][d], row[d], 1e-6f) << what << " row " << i << " " << d;
}

TEST(SpeakerSetVoice, ChannelsArePlacedByTheirSpeakersAndMixedOnTheirOwnRows) {
    // A speaker that is not turned faces along +z. At (0, 0, -4) that points at the listener and a
    // quarter turn makes it side-on; at (0, 0, 3) it points away, so there the half turn is what
    // makes it face the listener.
    const float quarter = 1.5707963f, half = 3.14159265f;
    // Positions as stored: channel 0 straight left without a curve, channel 1 ahead turned
    // side-on (0.5), channel 2 straight behind facing the listener (1). Channels 3-5 have no
    // speaker: at the listener, gain 1.
    SpeakerSetTables set(0, {{{-2, 0, 0}, {0, 0, 0}, -1}, {{0, 0, -4}, {0, quarter, 0}, 0}, {{0, 0, 3}, {0, half, 0}, 0}});
    ASSERT_TRUE(set.loaded);
    sSound sound;
    sound.mCorrectVolume = false;
    sSound::Voice v(sound, 0, 0);
    set.attach(v);
    v.mChannels = 6;
    v.mVolume = 0.8f;
    v.mDryDistance = 0.5f;
    v.mChannelGain[1] = 0.5f;
    v.mChannelGain[4] = 0.25f;
    v.mLfeSend = 0.5f;
    v.mLfeFactor = 0.5f;
    v.mReverbSend = 0.4f;
    v.mReverbDistance = 0.5f;
    v.updatePosition(16.0f);
    const float where[3][3] = {{-2, 0, 0}, {0, 0, -4}, {0, 0, 3}};
    const float distance[6] = {2, 4, 3, 0, 0, 0}, speakerGain[6] = {1, 0.5f, 1, 1, 1, 1};
    for (uint32_t i = 0; i < 6; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v.mChannelPosition[i][0][k], i < 3 ? where[i][k] : 0.0f) << i << " " << k;
        EXPECT_FLOAT_EQ(v.mChannelDistance[i][0], distance[i]) << i;
        EXPECT_NEAR(v.mChannelSpeakerGain[i][0], speakerGain[i], 1e-6f) << i;
        EXPECT_EQ(v.mChannelDistance[i][1], 0.0f) << i << ": listener 1 is not in the mask";
    }
    v.updatePosition(16.0f);  // a new placement replaces the last one
    EXPECT_EQ(v.mChannelPosition[1][0][2], -4.0f);
    EXPECT_NEAR(v.mChannelSpeakerGain[1][0], 0.5f, 1e-6f);
    v.computeLevels();
    // Channels 3 to 5 sit on the listener and have no direction. They count as ahead, 1024, and so
    // come out of the centre.
    const uint16_t angles[6] = {0, 1024, 3072, 1024, 1024, 1024};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(v.mChannelAngle[i][0], angles[i]) << i;
    // Dry 0.8 x 0.5 x speaker gain x channel gain; LFE 0.5 x 0.5 x the same; reverb 0.4 x 0.5 x
    // speaker gain, without the channel gain.
    const float sl = 682.0f / 910.0f, behind = 797.0f / 1593.0f;
    const float rows[6][6] = {{0.4f * (1 - sl), 0, 0, 0.25f, 0.4f * sl, 0},
                              {0, 0, 0.1f, 0.0625f, 0, 0},
                              {0, 0, 0, 0.25f, 0.4f * behind, 0.4f * (1 - behind)},
                              {0, 0, 0.4f, 0.25f, 0, 0},
                              {0, 0, 0.1f, 0.0625f, 0, 0},
                              {0, 0, 0.4f, 0.25f, 0, 0}};
    const float reverb[6] = {0.2f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f};
    for (uint32_t i = 0; i < 6; ++i) {
        expectRow(v, i, rows[i], "placed");
        EXPECT_NEAR(v.mChannelReverbSend[i], reverb[i], 1e-6f) << i;
    }
    EXPECT_NEAR(v.mAverageLevel, (0.4f + 0.1f + 0.4f + 0.4f + 0.1f + 0.4f) / 6.0f, 1e-6f);
    for (uint32_t d = 0; d < 6; ++d) EXPECT_EQ(v.mLevels[d], 0.0f) << d << ": mixed per channel only";
    EXPECT_EQ(v.mReverbSendMax, 0.0f);

    // The envelope's pan turns every channel by a quarter of a half turn.
    v.mEnvPan = 0.25f;
    v.computeLevels();
    // A half turn is 2048, so a pan of 0.25 adds 512 to each angle. Channel 1 goes from ahead to
    // 1536, which is 171 past front right: 171 / 910 goes to surround right and the rest stays in
    // front.
    const uint16_t turned[6] = {512, 1536, 3584, 1536, 1536, 1536};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(v.mChannelAngle[i][0], turned[i]) << i;
    const float ahead[6] = {0, 0.1f * (739.0f / 910.0f), 0, 0.0625f, 0, 0.1f * (171.0f / 910.0f)};
    expectRow(v, 1, ahead, "panned");

    // Without auto-pan the angles stay where they were put.
    v.mEnvPan = 0.0f;
    v.mAutoPan = 0;
    // Written by hand to show that computeLevels now pans by the stored angle. Channel 1 keeps the
    // 1536 of the last pass although the envelope's pan is 0 again.
    v.mChannelAngle[0][0] = 2048;
    v.computeLevels();
    EXPECT_EQ(v.mChannelAngle[0][0], 2048);
    EXPECT_EQ(v.mChannelAngle[1][0], 1536);
    const float right[6] = {0, 0.4f * (227.0f / 910.0f), 0, 0.25f, 0, 0.4f * (683.0f / 910.0f)};
    expectRow(v, 0, right, "fixed angle");

    // Each row and reverb send leaves validated: at most 2.
    v.mAutoPan = 1;
    // Channel 3 reaches 6 x 0.5 = 3 and is cut, while channel 1 at 3 x 0.5 x 0.5 = 0.75 stays as
    // it is: each value is bounded by itself and the matrix is not scaled down as a whole.
    v.mVolume = 6.0f;
    v.mReverbSend = 6.0f;
    v.computeLevels();
    EXPECT_EQ(v.mFullMatrix[3][sSound::kCentre], 2.0f);  // 3 before
    EXPECT_NEAR(v.mFullMatrix[1][sSound::kCentre], 0.75f, 1e-6f);
    EXPECT_EQ(v.mChannelReverbSend[3], 2.0f);  // 3 before
    EXPECT_NEAR(v.mChannelReverbSend[1], 1.5f, 1e-6f);
}

TEST(SpeakerSetVoice, CurvesAndDirectionalFactorTakeEachChannelsDistanceAndAngle) {
    // Channel 0 at 2 to the left (angle 0), channel 1 at 4 to the right (2048, the curves'
    // second part). Curves fall evenly over 8: volume to -24 / -48, reverb to -12 / -24,
    // LFE to -48 / -16 (first / second part); the directional curve gives -6 dB to either side.
    SpeakerSetTables set(0, {{{-2, 0, 0}, {0, 0, 0}, -1}, {{4, 0, 0}, {0, 0, 0}, -1}});
    ASSERT_TRUE(set.loaded);
    // Builds a curve that is linear in dB from 0 at the listener to its end value at distance 8.
    // Index 0 is the part for the channel on the left, index 1 the part for the one on the right.
    auto curve = [](float end0, float end1) {
        rSoundCurveSet::Curve k;
        k.maxDistance = 8.0f;
        k.start[0] = k.start[1] = 0.0f;
        k.end[0] = end0;
        k.end[1] = end1;
        return k;
    };
    rSoundCurveSet curves;
    rSoundCurveSet::Entry volume, reverb, lfe;
    // Slot 0 of an entry serves the volume, slot 1 the reverb and slot 2 the LFE. The voice names
    // entries 0, 1 and 2 for them in mCurveVolume, mCurveReverb and mVoiceCurve, so entry and slot
    // must match.
    volume.curve[0] = 0;
    reverb.curve[1] = 1;
    lfe.curve[2] = 2;
    ASSERT_TRUE(curves.assign({volume, reverb, lfe}, {curve(-24, -48), curve(-12, -24), curve(-48, -16)}));
    rSoundDirectionalSet directional;
    rSoundDirectionalSet::Curve side;
    side.valueAt0 = 0.0f;
    side.valueAtPi = -12.0f;
    ASSERT_TRUE(directional.assign({{2, 0}}, {side}));
    sSound sound;
    sound.mCorrectVolume = false;
    sound.mpCurveSet = &curves;
    sound.mpDirectionalSet = &directional;
    sSound::Voice v(sound, 0, 0);
    set.attach(v);
    // Both rows below expect an LFE although mIsStereoLFE is not set: that switch does not govern
    // a two-channel voice with a speaker set.
    v.mChannels = 2;
    v.mCurveVolume = 0;
    v.mCurveReverb = 1;
    v.mVoiceCurve = 2;
    v.mDirectionalSet = 2;
    v.mReverbSend = 1.0f;
    v.mLfeSend = 1.0f;
    v.updatePosition(16.0f);
    v.computeLevels();
    auto g = [](double db) { return float(std::pow(10.0, db / 20.0)); };
    // Distance 2 of 8 is a quarter of the fall: -6, -3 and -12 dB out of -24, -12 and -48. Channel
    // 1 at distance 4 is half way down the second part.
    EXPECT_NEAR(v.mChannelCurveGain[0][0], g(-6), 1e-6f);
    EXPECT_NEAR(v.mChannelReverbCurveGain[0][0], g(-3), 1e-6f);
    EXPECT_NEAR(v.mChannelLfeCurveGain[0][0], g(-12), 1e-6f);
    EXPECT_NEAR(v.mChannelCurveGain[1][0], g(-24), 1e-6f);
    EXPECT_NEAR(v.mChannelReverbCurveGain[1][0], g(-12), 1e-6f);
    EXPECT_NEAR(v.mChannelLfeCurveGain[1][0], g(-8), 1e-6f);
    const float sl = 682.0f / 910.0f, sr = 683.0f / 910.0f;
    // Curve gain and directional gain multiply, so their decibels add: -6 - 6 on the left, -24 - 6
    // on the right. The LFE and reverb figures below come about the same way.
    const float left = g(-12), right = g(-30);
    const float row0[6] = {left * (1 - sl), 0, 0, g(-18), left * sl, 0};
    const float row1[6] = {0, right * (1 - sr), 0, g(-14), 0, right * sr};
    expectRow(v, 0, row0, "left");
    expectRow(v, 1, row1, "right");
    EXPECT_NEAR(v.mChannelReverbSend[0], g(-9), 1e-6f);
    EXPECT_NEAR(v.mChannelReverbSend[1], g(-18), 1e-6f);
    EXPECT_NEAR(v.mAverageLevel, (left + right) / 2, 1e-6f);
    sound.mpCurveSet = nullptr;  // the sets are this test's own, not held references
    sound.mpDirectionalSet = nullptr;
}

TEST(SpeakerSetVoice, ListenersShareEachChannelsLoudness) {
    // World positions seen from each listener: listener 1 stands 6 to the right of listener 0,
    // so the speaker is 2 and 8 to their left.
    SpeakerSetTables set(1, {{{-2, 0, 0}, {0, 0, 0}, -1}});
    ASSERT_TRUE(set.loaded);
    sSound sound;
    sound.mCorrectVolume = false;
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, at[3] = {6, 0, 0};
    ASSERT_TRUE(sound.setListener(listenerAt(x, y, z, at), 1));
    sSound::Voice v(sound, 0, 0);
    set.attach(v);
    v.mChannels = 1;
    v.mListenerMask = 3;
    v.mLfeSend = 0.5f;
    v.mReverbSend = 0.4f;
    v.updatePosition(16.0f);
    EXPECT_FLOAT_EQ(v.mChannelPosition[0][1][0], -8.0f);
    EXPECT_FLOAT_EQ(v.mChannelDistance[0][0], 2.0f);
    EXPECT_FLOAT_EQ(v.mChannelDistance[0][1], 8.0f);
    const float sl = 682.0f / 910.0f;
    // Totals 0.5 and 1 (either order): the sum 1.5 scaled by 1 / 1.5; the channel's level is the
    // mean 0.75; LFE and reverb take the louder listener's.
    // Factors 0.5 and 0.25: totals 0.5 and 0.25, the louder share 0.5 and the mean 0.375.
    const struct {
        float f[2];
        float level, sends;
    } factors[] = {{{0.5f, 1.0f}, 0.75f, 1.0f}, {{1.0f, 0.5f}, 0.75f, 1.0f}, {{0.5f, 0.25f}, 0.375f, 0.5f}};
    for (const auto& k : factors) {
        // Indexed by channel, then by listener. Setting the factors after updatePosition suffices,
        // as computeLevels reads them afresh on each call.
        v.mChannelListenerFactor[0][0] = k.f[0];
        v.mChannelListenerFactor[0][1] = k.f[1];
        v.computeLevels();
        const float s = k.sends;
        const float row[6] = {s * (1 - sl), 0, 0, 0.5f * s, s * sl, 0};
        expectRow(v, 0, row, "two listeners");
        EXPECT_NEAR(v.mAverageLevel, k.level, 1e-6f) << k.f[0] << " " << k.f[1];
        EXPECT_NEAR(v.mChannelReverbSend[0], 0.4f * s, 1e-6f) << k.f[0] << " " << k.f[1];
    }
    v.mReverbSend = 0.1f;  // a lower send is not held back by the last one
    v.computeLevels();
    // The louder factor is still 0.5 from the last row, so the send is 0.1 x 0.5.
    EXPECT_NEAR(v.mChannelReverbSend[0], 0.05f, 1e-6f);
    v.mChannelListenerFactor[0][0] = 1.0f;
    v.mChannelListenerFactor[0][1] = 0.5f;
    v.mReverbSend = 0.4f;
    // One listener: its own share, unscaled.
    v.mListenerMask = 2;
    // Listener 1 has factor 0.5 and its total is not divided by anything, so dry level and LFE are
    // both halved.
    v.computeLevels();
    const float one[6] = {0.5f * (1 - sl), 0, 0, 0.25f, 0.5f * sl, 0};
    expectRow(v, 0, one, "listener 1 alone");
    EXPECT_NEAR(v.mAverageLevel, 0.5f, 1e-6f);
}

TEST(SpeakerSetVoice, NearFieldRatioHoldsForTheChannelsNextListener) {
    // As above, with the near-field spread inside 4 and the level correction on: listener 0 (at 2)
    // spreads with ratio 0.5, and listener 1 (at 8, outside) keeps that ratio for its correction.
    SpeakerSetTables set(1, {{{-2, 0, 0}, {0, 0, 0}, -1}});
    ASSERT_TRUE(set.loaded);
    sSound sound;
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, at[3] = {6, 0, 0};
    ASSERT_TRUE(sound.setListener(listenerAt(x, y, z, at), 1));
    sSound::Voice v(sound, 0, 0);
    set.attach(v);
    v.mChannels = 1;
    v.mListenerMask = 3;
    // Listener 0 is 2 away, and 2 / 4 = 0.5. It is handled before listener 1, so its ratio is
    // still in force when the farther one is corrected.
    v.mSpreadDistance = 4.0f;
    v.updatePosition(16.0f);
    v.computeLevels();
    // The pieces, each checked on its own elsewhere: pair weights, spread, correction.
    float near[6] = {}, far[6] = {};
    // Follows the order of the voice: weights, then spread, then correction, which takes the
    // spread ratio as its last argument. The far listener skips the spread but is corrected with
    // 0.5 all the same.
    sound.getSpeakerPairWeights(near, 0);
    sound.spreadLevels(near, 0.5f, 0);
    sound.correctLevels(near, 100, 0.5f);
    sound.getSpeakerPairWeights(far, 0);
    sound.correctLevels(far, 100, 0.5f);
    float tNear = 0.0f, tFar = 0.0f;
    for (uint32_t d = 0; d < 6; ++d) {
        if (d == sSound::kLfe) continue;
        tNear += near[d];
        tFar += far[d];
    }
    // The louder total over the sum of both, the sharing rule used for positioned voices too. The
    // LFE takes no part in the totals.
    const float s = std::max(tNear, tFar) / (tNear + tFar);
    float row[6] = {};
    for (uint32_t d = 0; d < 6; ++d)
        if (d != sSound::kLfe) row[d] = (near[d] + far[d]) * s;
    expectRow(v, 0, row, "spread");
    // A ratio of 1 for the far listener would give another correction.
    float reset[6] = {};
    sound.getSpeakerPairWeights(reset, 0);
    sound.correctLevels(reset, 100, 1.0f);
    // Guards the check above: if ratios 0.5 and 1 gave almost the same correction, the row could
    // not tell which one the voice had used.
    EXPECT_GT(std::fabs(reset[sSound::kFrontLeft] - far[sSound::kFrontLeft]), 0.01f);

    // Without the spread each channel starts from ratio 1: both listeners corrected with it.
    v.mSpreadDistance = 0.0f;
    v.computeLevels();
    float both[6] = {};
    for (uint32_t d = 0; d < 6; ++d)
        if (d != sSound::kLfe) both[d] = reset[d];  // equal totals: the sum halved
    expectRow(v, 0, both, "no spread");
}

TEST(SpeakerSetVoice, PlacementFollowsTheVoicesFrame) {
    // Listener 0 stands at (0, 10, 0); the voice's frame turns a quarter about y (x onto -z,
    // z onto x) and moves to (10, 0, 0); the joint frame only moves to (0, 0, -5).
    struct Link : sSound::UnitLink {
        // The frame moves without turning, so the row that uses it must show the speaker's offset
        // unturned.
        bool getJointMatrix(cUnit*, int32_t joint, JxMatrix44* out) override {
            if (joint != 3) return false;
            *out = JxMatrix44::identity();
            out->m[3][2] = -5.0f;
            return true;
        }
    } link;
    sSound sound;
    sound.mCorrectVolume = false;
    sound.setUnitLink(&link);
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, at[3] = {0, 10, 0};
    ASSERT_TRUE(sound.setListener(listenerAt(x, y, z, at), 0));
    cUnit unit;
    unit.setState(cUnit::kStateActive);
    // Sine and cosine of 45 degrees, half of each quarter turn. The quaternions below are stored
    // as x, y, z, w.
    const float s = std::sqrt(0.5f);
    // Quarter turns about y (x onto -z, z onto x), about z (x onto y, y onto -x) and about x
    // (y onto z, z onto -y).
    const float aboutY[4] = {0, s, 0, s}, aboutZ[4] = {0, 0, s, s}, aboutX[4] = {s, 0, 0, s};
    // Coordinate 0 takes the position as stored, 1 applies the listener, 2 applies the voice's or
    // joint's frame and then the listener. For the turn about y, (1, 2, 3) becomes (3, 2, -1), the
    // move adds 10 to x, and the listener at y = 10 takes 10 off y: (13, -8, -1).
    struct Case {
        const char* name;
        uint32_t coordinate;
        int32_t positionMode;
        const float* orientation;
        float position[3];
    } cases[] = {
        {"as stored", 0, 1, aboutY, {1, 2, 3}},
        {"through the listener", 1, 1, aboutY, {1, -8, 3}},
        {"through the voice's frame and the listener", 2, 1, aboutY, {13, -8, -1}},
        {"turned about z", 2, 1, aboutZ, {8, -9, 3}},
        {"turned about x", 2, 1, aboutX, {11, -13, 2}},
        {"an unplaced voice's frame is the identity", 2, 0, aboutY, {1, -8, 3}},
        {"through the joint frame and the listener", 2, 2, aboutY, {1, -8, -2}},
    };
    for (const Case& k : cases) {
        SpeakerSetTables set(k.coordinate, {{{1, 2, 3}, {0, 0, 0}, 0}});
        ASSERT_TRUE(set.loaded);
        sSound::Voice v(sound, 0, 0);
        set.attach(v);
        v.mChannels = 1;
        v.mPositionMode = k.positionMode;
        v.mpAttachUnit = &unit;
        v.mAttachJoint = 3;
        // Set in all rows on purpose: it must move the speaker in the rows with coordinate 2 and
        // position mode 1, and leave the result alone in the others.
        v.mPosition[0] = 10.0f;
        for (int c = 0; c < 4; ++c) v.mOrientation[c] = k.orientation[c];
        v.updatePosition(16.0f);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(v.mChannelPosition[0][0][c], k.position[c], 1e-5f) << k.name << " " << c;
        const float* p = k.position;
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        EXPECT_NEAR(v.mChannelDistance[0][0], length, 1e-5f) << k.name;
        // The arrays are compared by address, which picks the one row that uses aboutY with the
        // voice's own frame.
        if (k.coordinate == 2 && k.positionMode == 1 && k.orientation == aboutY) {
            // The speaker's axis turns with the frame to +x: the cosine is -x / length.
            const double e = std::acos(-double(p[0]) / double(length)) / 3.141592653589793;
            // The length is about 15.3, so the cosine is about -0.85, the angle about 0.82 of a
            // half turn and the gain about 0.18: the speaker faces mostly away.
            EXPECT_NEAR(v.mChannelSpeakerGain[0][0], 1.0 - e, 1e-5) << k.name;
        }
    }
    // A dead unit places nothing: the last placement stays and the unit is let go.
    SpeakerSetTables set(2, {{{1, 2, 3}, {0, 0, 0}, -1}});
    sSound::Voice v(sound, 0, 0);
    set.attach(v);
    v.mChannels = 1;
    v.mPositionMode = 2;
    v.mpAttachUnit = &unit;
    v.mAttachJoint = 3;
    // With the unit alive this puts the speaker at z = 3 - 5 = -2, the value that has to survive
    // the update after the unit's death.
    v.updatePosition(16.0f);
    unit.setState(cUnit::kStateDead);
    v.mDopplerScale = 1.0f;
    v.updatePosition(16.0f);
    EXPECT_EQ(v.mpAttachUnit, nullptr);
    EXPECT_FLOAT_EQ(v.mChannelPosition[0][0][2], -2.0f);
    // Nothing was placed, so there is no movement to measure and the shift is 0 even with the
    // scale switched on.
    EXPECT_EQ(v.mDoppler, 0);
    sound.setUnitLink(nullptr);
}

TEST(SpeakerSetVoice, DopplerFromTheMeanChangeOfTheChannelDistances) {
    const float c = 340029.0f;
    // Two channels through the voice's frame: one at the voice, one c further ahead. The voice
    // comes from c to c / 2 ahead in one second: every distance shrinks by c / 2, half the
    // sonic speed, an octave.
    SpeakerSetTables set(2, {{{0, 0, 0}, {0, 0, 0}, -1}, {{0, 0, -c}, {0, 0, 0}, -1}});
    ASSERT_TRUE(set.loaded);
    for (int32_t mask : {1, 3}) {  // two listeners at one place count once
        sSound sound;
        sSound::Voice v(sound, 0, 0);
        set.attach(v);
        v.mChannels = 2;
        v.mPositionMode = 1;
        v.mListenerMask = mask;
        v.mDopplerScale = 1.0f;
        v.mPosition[2] = -c;
        v.updatePosition(1000.0f);
        EXPECT_EQ(v.mDoppler, 0) << mask << ": the first placement moves nothing";
        EXPECT_FLOAT_EQ(v.mChannelDistance[1][0], 2 * c);
        v.mPosition[2] = -c / 2;
        v.updatePosition(1000.0f);
        EXPECT_FLOAT_EQ(v.mChannelDistancePrev[1][0], 2 * c);
        // The distances go from c and 2c to c / 2 and 1.5c, a mean change of c / 2. Adding up
        // channels or listeners instead of averaging would give c or more and end at the ratio
        // limit.
        EXPECT_EQ(v.mDoppler, 1200) << mask;
        v.updatePosition(1000.0f);  // still
        // The shift describes the last frame and is not held: an update without movement takes it
        // back to 0.
        EXPECT_EQ(v.mDoppler, 0) << mask;
    }
}

}  // namespace

namespace {

TEST(PositionedLevels, NonFiniteAndHugeInputsGiveFiniteLevels) {
    sSound sound;
    sound.mCorrectVolume = false;
    const JxMatrix44 ident = JxMatrix44::identity();
    // A direction from which no angle can be taken counts as straight ahead, 1024.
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
    // A second update is needed, since the first has no earlier distance and would give a shift of
    // 0 in any case.
    v.updatePosition(16.0f);
    v.computeLevels();
    for (float l : v.mLevels) EXPECT_TRUE(std::isfinite(l));
    EXPECT_EQ(v.mDoppler, 0);
    // Pans far outside the range wrap instead of overflowing.
    v.mPositionMode = 0;
    v.mPanAngle = 0x7FFFFFF0;
    // Pan and step are both close to the largest int32_t, so neither their sum nor the pan times
    // 16, which is the angle, fits the type.
    const SoundParamValue step[1] = {I(0x7FFFFFF0)};
    v.setParameter(8, step);
    v.computeLevels();
    float total = 0.0f;
    for (float l : v.mLevels) total += l;
    EXPECT_TRUE(std::isfinite(total));
    // Silence would be finite too. A sum above 0 shows that the wrapped angle still reached a pair
    // of speakers.
    EXPECT_GT(total, 0.0f);
}

}  // namespace
