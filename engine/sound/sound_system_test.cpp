/*
 * Exercises the sound system through its public surface, mostly on instances built with no native
 * device and no threads, so that a test decides when queued requests are worked off. The first
 * group covers the single-instance rule, construction defaults and destruction. The second sets
 * master volumes directly and through the named properties and compares what is stored with what
 * reads back. The last feeds listener matrices and angles in and checks the speaker weights that
 * come out. An instance must be gone before the next test builds its own, since a second live one
 * is inert.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/property_list.h"
#include "engine/sound/sound_rings.h"

namespace {

// With the threads off, nothing drains the request queue behind the test's back, so pending counts
// can be compared exactly and stepUpdate() is called by hand.
sSound::Setup manualSetup() {
    sSound::Setup s;
    s.createNative = false;
    s.startThreads = false;
    return s;
}

// --- lifecycle -----------------------------------------------------------------------------------

TEST(SoundSystem, SecondInstanceIsInertAndLeavesTheFirstWorking) {
    sSound first(manualSetup());
    ASSERT_EQ(sSound::getInstance(), &first);
    {
        sSound second(manualSetup());
        // The inert instance still accepts calls: getters answer null and requests or frame
        // updates have no effect, so a caller needs no check of its own.
        EXPECT_FALSE(second.isOperational());
        EXPECT_EQ(second.getSeVoice(0), nullptr);
        second.playRequest(nullptr, 1, 1);  // goes nowhere
        second.updateFrame(16.0f, true);
        EXPECT_EQ(sSound::getInstance(), &first);
    }
    EXPECT_EQ(sSound::getInstance(), &first);
    EXPECT_TRUE(first.isOperational());
    // The request is queued, not carried out, so the count is 1 here; it is back to 0 once a frame
    // update and a step have both run.
    first.stopRequest(nullptr, -1, -1, 0);
    EXPECT_EQ(first.getPendingRequestCount(), 1u);
    first.updateFrame(16.0f, false);
    first.stepUpdate();
    EXPECT_EQ(first.getPendingRequestCount(), 0u);
}

TEST(SoundSystem, ConstructionSettingsAndReset) {
    sSound s(manualSetup());
    EXPECT_TRUE(s.mCorrectVolume);
    EXPECT_EQ(s.mSonicSpeed, 340029.0f);
    EXPECT_EQ(s.mSeLinkMax, 127u);
    EXPECT_EQ(s.mStreamLinkMax, 7u);
    EXPECT_EQ(s.mExternalEQNo, -1);
    EXPECT_NEAR(s.mPitchBaseNote, -260.25373f, 1e-3f);
    // The tolerance is wider than for the value above because neighbouring floats near 9860 lie
    // about 0.001 apart.
    EXPECT_NEAR(s.mPitchBaseFixed, -9860.25373f, 1e-2f);
    // A full turn is 4096 and 1024 is straight ahead, so 682 is 342 steps or about 30 degrees to
    // the left and 1365 about 30 to the right. 3868 and 2275 lie about 110 degrees to either side.
    // The order is front left, front right, surround left, surround right.
    const int32_t angles[4] = {682, 1365, 3868, 2275};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.mSpeakerAngle[k], angles[k]) << k;

    // Volume, scaler, correction flag and queue are all moved off their defaults first, so that
    // clearAll() has something to undo in each.
    s.setSeMasterVolume(0.5f, 0);
    s.mDopplerMasterScaler = 0.25f;
    s.mCorrectVolume = false;
    s.stopRequest(nullptr, -1, -1, 0);
    s.clearAll();
    EXPECT_EQ(s.getMasterVolume(sSound::kMasterSe), 1.0f);
    EXPECT_EQ(s.mDopplerMasterScaler, 1.0f);
    EXPECT_TRUE(s.mCorrectVolume);
    EXPECT_EQ(s.getPendingRequestCount(), 0u);
}

TEST(SoundSystem, ThreadsStartAndJoinOnDestruction) {
    // Repeating the cycle shows that destruction frees the instance slot: if it did not, the next
    // round's object would be inert and the assertion would stop the test.
    for (int round = 0; round < 3; ++round) {
        sSound::Setup setup;
        setup.createNative = false;
        sSound s(setup);
        ASSERT_TRUE(s.isOperational());
        for (int f = 0; f < 5; ++f) {
            // Requests are filed while the worker threads may be running, so their number at a
            // given moment is not predictable and only clean destruction is checked.
            s.stopRequest(nullptr, -1, -1, 0);
            s.updateFrame(16.0f, false);
        }
    }  // each destructor joins both threads
    EXPECT_EQ(sSound::getInstance(), nullptr);
}

TEST(SoundSystem, TypeRecordCreatesTheWholeSystem) {
    JxObject* object = sSound::DTI.newInstance();
    ASSERT_NE(object, nullptr);
    // The type record hands back the base pointer, and the caller owns the object and has to
    // delete it.
    auto* sound = static_cast<sSound*>(object);
    EXPECT_EQ(sSound::getInstance(), sound);
    EXPECT_TRUE(sound->isOperational());
    EXPECT_NE(sound->getNativeSystem(), nullptr);
    EXPECT_NE(sound->getVoicePool(), nullptr);
    delete sound;  // joins both threads
    EXPECT_EQ(sSound::getInstance(), nullptr);
}

// --- master volumes and properties ---------------------------------------------------------------

TEST(SoundSystem, MasterVolumeSettersClamp) {
    sSound s(manualSetup());
    struct Case {
        float value;
        uint32_t isDecibel;
        float expected;
    };
    // The ceiling of 1.9953 is +6 dB, 10^(6/20), and applies to linear and decibel input alike, so
    // 10 dB is cut to it. At -96 dB and below the gain is exactly 0, while -6 dB gives 10^(-0.3) =
    // 0.501. Negative linear values and NaN also end at 0.
    const Case cases[] = {
        {1.5f, 0, 1.5f}, {2.5f, 0, 1.9953f}, {-0.5f, 0, 0.0f}, {-96.0f, 1, 0.0f},
        {-200.0f, 1, 0.0f}, {10.0f, 1, 1.9953f}, {-6.0f, 1, 0.50118723f}, {NAN, 0, 0.0f},
    };
    for (const Case& c : cases) {
        s.setSeMasterVolume(c.value, c.isDecibel);
        EXPECT_NEAR(s.getMasterVolume(sSound::kMasterSe), c.expected, 1e-6f) << c.value;
    }
    s.setTotalMasterVolume(0.5f, 0);
    s.setSeMasterVolume(0.5f, 0);
    s.setBgmMasterVolume(0.25f, 0);
    // A category's gain is its own volume times the total: 0.5 x 0.5 = 0.25 for effects and 0.5 x
    // 0.25 = 0.125 for music. Index 6 answers 0.
    EXPECT_FLOAT_EQ(s.getCategoryGain(0), 0.25f);
    EXPECT_FLOAT_EQ(s.getCategoryGain(1), 0.125f);
    EXPECT_EQ(s.getCategoryGain(6), 0.0f);
}

// The list is declared after the sound object, so it is destroyed first, and TearDown has already
// released its properties while the object they refer to is still alive.
class SoundProperties : public ::testing::Test {
protected:
    void SetUp() override { sound.registerProperties(&list); }
    void TearDown() override { list.releaseAll(); }
    JxProperty& prop(const char* name) {
        JxProperty* p = list.findPropertyByName(name);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }
    sSound sound{manualSetup()};
    JxPropertyList list;
};

TEST_F(SoundProperties, MasterVolumesInDecibels) {
    // A value under the floor is stored as gain 0 and so reads back as -96, not as the -100 that
    // was written; above the ceiling, 10 reads back as 6.
    prop("TotalMasterVol").setF32(-100.0f);
    EXPECT_EQ(sound.getMasterVolume(sSound::kMasterTotal), 0.0f);
    EXPECT_EQ(prop("TotalMasterVol").getF32(), -96.0f);
    prop("TotalMasterVol").setF32(10.0f);
    EXPECT_EQ(sound.getMasterVolume(sSound::kMasterTotal), 1.9953f);
    EXPECT_NEAR(prop("TotalMasterVol").getF32(), 6.0f, 1e-3f);
    prop("EventMasterVol").setF32(-20.0f);
    EXPECT_NEAR(sound.getMasterVolume(sSound::kMasterEvent), 0.1f, 1e-6f);
}

TEST_F(SoundProperties, DownMixGainsNeedEditEnable) {
    // The property takes decibels and the member holds a linear gain, so 0 dB is stored as 1.
    prop("CenterGain").setF32(0.0f);
    EXPECT_EQ(sound.mCenterGain.load(), 1.0f);
    prop("EditEnable").setU8(0);
    prop("LFEGain").setF32(0.0f);
    EXPECT_EQ(sound.mLFEGain.load(), sSound::kDefaultDownMixGain);
    // The default event still works with editing disabled, unlike the write to the LFE gain just
    // before it, and puts the centre back from 1 to the default.
    prop("Default Gain").fireEvent(0);
    EXPECT_EQ(sound.mCenterGain.load(), sSound::kDefaultDownMixGain);
    EXPECT_NEAR(prop("RsGain").getF32(), -3.0f, 1e-3f);
}

TEST_F(SoundProperties, FixedAndClampedAccessors) {
    // Writing this property leaves nothing to read back: it answers 0 even right after a 1.
    prop("SeRequestKill").setU8(1);
    EXPECT_EQ(prop("SeRequestKill").getU8(), 0);
    prop("DopplerMasterScaler").setF32(3.0f);
    EXPECT_EQ(prop("DopplerMasterScaler").getF32(), 1.0f);
    prop("CorrectVolume").setU8(0);
    EXPECT_FALSE(sound.mCorrectVolume);
    prop("LeftFront").setF32(0.25f);
    EXPECT_EQ(sound.mSpeakerAngle[0], 512);
    EXPECT_EQ(sound.mSpeakerAngle[1], 1365);  // the others keep their fractions
    prop("Default Angle").fireEvent(0);
    // These are the 45 and 135 degree positions: 512 steps to either side of 1024 for the front
    // pair and 1536 steps for the rear, with 1024 - 1536 wrapping to 3584.
    const int32_t def[4] = {512, 1536, 3584, 2560};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sound.mSpeakerAngle[k], def[k]) << k;
    prop("ITU-R Angle").fireEvent(0);
    EXPECT_EQ(sound.mSpeakerAngle[2], 3868);
    prop("SeLinkMax").setU32(3);
    EXPECT_EQ(sound.mSeLinkMax, 3u);
    prop("ExternalEQNo").setInteger(2);
    EXPECT_EQ(sound.mExternalEQNo, 2);
}

TEST_F(SoundProperties, ListeningMatrixGoesThroughTheLengthCheck) {
    JxMatrix44 m = JxMatrix44::identity();
    // Translation sits in the last row, and a length of 5 there is accepted: only the rotation
    // rows have to be of unit length.
    m.m[3][0] = 5.0f;
    prop("ListeningMatrix[2]").setMatrix(m);
    EXPECT_EQ(sound.getListener(2).mMatrix.m[3][0], 5.0f);
    EXPECT_EQ(prop("ListeningMatrix[2]").getMatrix().m[3][0], 5.0f);
}

// --- listeners and panning -----------------------------------------------------------------------

TEST(SoundListener, RowLengthsDecideAcceptance) {
    sSound s(manualSetup());
    JxMatrix44 good = JxMatrix44::identity();
    good.m[3][2] = 2.0f;
    ASSERT_TRUE(s.setListener(good, 1));
    // With no rotation the inverse is just the negated translation, which shows that setListener()
    // refreshes the inverse together with the matrix.
    EXPECT_EQ(s.getListener(1).mInvMatrix.m[3][2], -2.0f);

    JxMatrix44 longRow = JxMatrix44::identity();
    longRow.m[1][1] = 1.002f;  // squared 1.004004
    EXPECT_FALSE(s.setListener(longRow, 1));
    // A refused matrix changes nothing, so the translation of 2 from the accepted call is still
    // there.
    EXPECT_EQ(s.getListener(1).mMatrix.m[3][2], 2.0f);

    JxMatrix44 shortRows = JxMatrix44::identity();
    // The squared length of 0.9995 is off by 0.0005 and passes, whereas the long row above was off
    // by about 0.004 and failed.
    shortRows.m[1][1] = shortRows.m[2][2] = std::sqrt(0.9995f);
    EXPECT_TRUE(s.setListener(shortRows, 0));
    // The matrix is the one accepted before; the index is what is refused, since listeners run
    // from 0 to 3.
    EXPECT_FALSE(s.setListener(good, 4));
}

TEST(SoundListener, DirectionAngles) {
    const JxMatrix44 id = JxMatrix44::identity();
    struct Case {
        JxVector3 p;
        int32_t angle;
    };
    // In listener space ahead is -z and left -x: 0 left, 1024 ahead, 2048 right, 3072 behind.
    const Case cases[] = {
        {{0, 0, -5, 0}, 1024}, {{0, 0, 0, 0}, 1024}, {{-3, 0, 0, 0}, 0},
        {{3, 0, 0, 0}, 2048},  {{0, 0, 2, 0}, 3072}, {{1, 0, -1, 0}, 1536},
    };
    // A source exactly at the listener has no direction and counts as ahead, and (1, 0, -1) is
    // halfway between ahead and right, hence 1536.
    for (const Case& c : cases)
        EXPECT_EQ(sSound::getDirectionAngle(id, c.p), c.angle) << c.p.x << "," << c.p.z;
}

TEST(SoundListener, PairWeightsWithTheItuLayout) {
    sSound s(manualSetup());
    float l[6] = {};
    // Straight ahead is the centre speaker's own angle, so it takes the whole weight and its
    // neighbour none.
    s.getSpeakerPairWeights(l, 1024);
    EXPECT_EQ(l[sSound::kCentre], 1.0f);
    EXPECT_EQ(l[sSound::kFrontLeft], 0.0f);
    float m[6] = {};
    // The arc from front left at 682 to surround left at 3868 crosses 0 and is 682 + 4096 - 3868 =
    // 910 wide. Angle 0 lies 682 into it, so about 0.749 goes to the surround speaker.
    s.getSpeakerPairWeights(m, 0);
    // (0 - 682) and (3868 - 682) shifted by 1024 within 4096: t = 682 / 910.
    EXPECT_NEAR(m[sSound::kSurroundLeft], 682.0f / 910.0f, 1e-6f);
    EXPECT_NEAR(m[sSound::kFrontLeft], 1.0f - 682.0f / 910.0f, 1e-6f);
}

TEST(SoundListener, SpreadAtBothEnds) {
    sSound s(manualSetup());
    // Far: the pair stays, the others stay 0, then the final multipliers.
    float far[6] = {};
    s.getSpeakerPairWeights(far, 800);
    // The weights are copied first because spreadLevels() changes the array in place.
    const float fl = far[0], c = far[2];
    s.spreadLevels(far, 1.0f, 800);
    EXPECT_NEAR(far[sSound::kFrontLeft], fl * 0.99999f, 1e-6f);
    EXPECT_NEAR(far[sSound::kCentre], c * 0.99999f, 1e-6f);
    EXPECT_EQ(far[sSound::kFrontRight], 0.0f);
    EXPECT_EQ(far[sSound::kSurroundLeft], 0.0f);
    EXPECT_EQ(far[sSound::kSurroundRight], 0.0f);

    // At the listener: the pair gets 0.295 each; the other three share 1.475 - 0.59 by
    // weight 2 - |d| = 1 each (P is the origin), so 0.295 each too.
    float near[6] = {};
    s.getSpeakerPairWeights(near, 2200);  // front right and surround right
    s.spreadLevels(near, 0.0f, 2200);
    // The multipliers differ by row of speakers: the front ones end at about 0.246 and the
    // surrounds at about 0.369, from the same 0.295.
    EXPECT_NEAR(near[sSound::kFrontRight], 0.295f * 0.83333f, 1e-6f);
    EXPECT_NEAR(near[sSound::kSurroundRight], 0.295f * 1.25f, 1e-6f);
    EXPECT_NEAR(near[sSound::kFrontLeft], 0.295f * 0.83333f, 1e-6f);
    EXPECT_NEAR(near[sSound::kSurroundLeft], 0.295f * 1.25f, 1e-6f);
    EXPECT_EQ(near[sSound::kLfe], 0.0f);
}

TEST(SoundListener, CorrectionOffLeavesLevels) {
    sSound s(manualSetup());
    s.mCorrectVolume = false;
    float l[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // The centre share of 50 is passed on purpose to show that the flag alone decides.
    s.correctLevels(l, 50, 1.0f);
    EXPECT_EQ(l[2], 0.3f);
    EXPECT_EQ(l[5], 0.6f);
}

}  // namespace
