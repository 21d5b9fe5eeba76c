// Equaliser and reverb preset files and the speaker-set evaluation.
#include "engine/sound/sound_presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/jx_stream_test_support.h"
#include "engine/sound/sound_speaker_table.h"

namespace {

// Sends two presets through makeFile and load, so writer and reader have to agree on the layout.
// The ids leave gaps, which exercises the unused slots of the index.
TEST(SoundPresets, EqualiserIndexByIdAndRoundTrip) {
    rSoundEQ::cEQData a, b;
    a.mId = 2;
    a.mCategory = 8;
    a.mEnable = 9;
    a.mBand[1][1] = -3.0f;
    b.mId = 5;
    b.mHighType = 4;
    VectorStream in(rSoundEQ::makeFile({a, b}, 77));
    // 12 header bytes and two presets of 68: 148 bytes.
    ASSERT_EQ(in.bytes.size(), 12u + 2u * rSoundEQ::kPresetBytes);
    rSoundEQ eq;
    ASSERT_TRUE(eq.load(&in));
    // The largest id is 5, so the index has 6 slots: 0, 1, 3 and 4 are unused slots, while 6 and 7
    // lie beyond its end.
    for (uint32_t id = 0; id < 8; ++id) {
        const rSoundEQ::cEQData* p = eq.findEQ(id);
        EXPECT_EQ(p != nullptr, id == 2 || id == 5) << id;
    }
    EXPECT_EQ(eq.findEQ(2)->mCategory, 8u);
    EXPECT_EQ(eq.findEQ(2)->mEnable, 9u);
    EXPECT_EQ(eq.findEQ(2)->mBand[1][1], -3.0f);
    EXPECT_EQ(eq.findEQ(5)->mHighType, 4u);
    // Never set above, so this is the default frequency of the fourth band, carried through the
    // file.
    EXPECT_EQ(eq.findEQ(5)->mBand[3][0], 4000.0f);
}

// One reverb object lives through the whole test: a good file fills it, the bad ones must not
// disturb it, and a valid file without presets finally clears it.
TEST(SoundPresets, ReverbCountZeroAndRejectedFilesKeepThePresets) {
    rSoundReverb::cSoundReverbData hall;
    hall.mId = 1;
    hall.mRoom = -1000;
    hall.mRoomLF = -100.0f;
    hall.mOutputLevel = 0.25f;
    rSoundReverb reverb;
    VectorStream one(rSoundReverb::makeFile({hall}));
    ASSERT_TRUE(reverb.load(&one));
    ASSERT_NE(reverb.findReverb(1), nullptr);
    EXPECT_EQ(reverb.findReverb(1)->mRoom, -1000);
    EXPECT_EQ(reverb.findReverb(1)->mRoomLF, -100.0f);
    EXPECT_EQ(reverb.findReverb(1)->mOutputLevel, 0.25f);
    // Id 0 is inside the index, which reaches up to id 1, but its slot is unused.
    EXPECT_EQ(reverb.findReverb(0), nullptr);

    // Each entry spoils one byte of an otherwise valid file. Byte 6 is the low byte of the count:
    // 2 presets would need 128 bytes behind the header, and only 64 are there.
    struct Bad {
        const char* name;
        size_t at;
        uint8_t value;
    } bad[] = {{"version 2", 4, 2}, {"magic", 0, 'X'}, {"count beyond the file", 6, 2}};
    for (const Bad& b : bad) {
        std::vector<uint8_t> bytes = rSoundReverb::makeFile({hall});
        bytes[b.at] = b.value;
        VectorStream s(bytes);
        EXPECT_FALSE(reverb.load(&s)) << b.name;
        // The preset from the first load must still be found after the rejection.
        EXPECT_NE(reverb.findReverb(1), nullptr) << b.name;
    }
    VectorStream empty;
    EXPECT_FALSE(reverb.load(&empty));
    rSoundEQ eq;
    std::vector<uint8_t> v2 = rSoundEQ::makeFile({});
    // A header with no presets is a valid file in itself, so the version byte alone causes the
    // failure.
    v2[4] = 2;
    VectorStream s2(v2);
    EXPECT_FALSE(eq.load(&s2));

    // A count of zero is accepted, and unlike a rejected file it replaces the presets.
    VectorStream none(rSoundReverb::makeFile({}));
    ASSERT_TRUE(reverb.load(&none));
    EXPECT_TRUE(reverb.getPresets().empty());
    EXPECT_EQ(reverb.findReverb(0), nullptr);
    EXPECT_EQ(reverb.findReverb(1), nullptr);
}

TEST(SoundSpeakers, DirectionalGainInterpolatesAmplitudes) {
    // A curve without points: full level in front, and -96 dB, which counts as exact silence,
    // behind.
    SoundDirectionalCurve curve{0, 0.0f, -96.0f, -1};
    EXPECT_FLOAT_EQ(getDirectionalGain(curve, nullptr, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(getDirectionalGain(curve, nullptr, -1.0f), 0.0f);
    // Half-way between amplitudes 1 and 0. Interpolating the decibels would give -48 dB, about
    // 0.004.
    EXPECT_NEAR(getDirectionalGain(curve, nullptr, 0.0f), 0.5f, 1e-6f);
    const SoundCurvePoint point{0.25f, -6.0f};
    SoundDirectionalCurve bent{1, 0.0f, -96.0f, 0};
    const float cosAtQuarter = std::cos(3.14159265f * 0.25f);
    // Rounding may put the angle on either side of the point, but the curve is continuous there,
    // so both sides agree within the tolerance.
    EXPECT_NEAR(getDirectionalGain(bent, &point, cosAtQuarter), std::pow(10.0f, -0.3f), 1e-4f);
    // Half-way from the point to pi: half the point's amplitude.
    EXPECT_NEAR(getDirectionalGain(bent, &point, std::cos(3.14159265f * 0.625f)),
                0.5f * std::pow(10.0f, -0.3f), 1e-4f);
}

// Tables of one set in `mode` with speakers at the given places, each with a curve of -96 at pi.
struct SpeakerFixture {
    SpeakerFixture(uint32_t mode, std::vector<SoundSpeaker> speakers) {
        // The tables begin behind 16 zero bytes, hence the first offset of 16 below.
        std::vector<uint8_t> image(16, 0);
        const SoundSpeakerSet set{mode, uint32_t(speakers.size()), 0};
        const SoundDirectionalCurve curve{0, 0.0f, -96.0f, -1};
        auto append = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            image.insert(image.end(), b, b + n);
        };
        // Sets, speakers, curves and points, in that order. The 28 must equal the size of
        // SoundSpeaker appended below, or the curve offset misses its data. The point table is
        // empty.
        const uint32_t offsets[4] = {16, uint32_t(16 + sizeof set),
                                     uint32_t(16 + sizeof set + 28 * speakers.size()), 0};
        append(&set, sizeof set);
        for (const SoundSpeaker& s : speakers) append(&s, sizeof s);
        append(&curve, sizeof curve);
        const uint32_t counts[4] = {1, uint32_t(speakers.size()), 1, 0};
        // The outcome is kept in a member so that the test body can assert it.
        loaded = tables.load(rSoundEQ::DTI, image.data(), uint32_t(image.size()), counts, offsets);
    }
    SoundSpeakerTables tables;
    bool loaded = false;
};

TEST(SoundSpeakers, PositionAndGainByCoordinateMode) {
    // Two speakers: one at z = -10 looking along +z with the curve, and one at x = 5 whose curve
    // index -1 means none.
    SpeakerFixture plain(0, {{{0, 0, -10}, {0, 0, 0}, 0}, {{5, 0, 0}, {0, 0, 0}, -1}});
    ASSERT_TRUE(plain.loaded);
    const SoundSpeakerSet* set = plain.tables.getSet(0);
    // Row 3 holds the translation, so this matrix moves x by 100.
    JxMatrix44 shift = JxMatrix44::identity();
    shift.m[3][0] = 100.0f;
    float out[4];
    // Facing the origin: cosine 1, the curve's value at 0.
    getSpeakerPositionAndGain(out, plain.tables, set, 0, shift, shift);
    EXPECT_EQ(out[2], -10.0f);
    EXPECT_EQ(out[0], 0.0f);  // mode 0 ignores the matrices
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    getSpeakerPositionAndGain(out, plain.tables, set, 1, shift, shift);  // no curve
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[3], 1.0f);
    getSpeakerPositionAndGain(out, plain.tables, set, 2, shift, shift);  // no such speaker
    // out still held x = 5 from the call before, so zeros here show that the defaults were
    // written.
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
    EXPECT_EQ(out[3], 1.0f);
    getSpeakerPositionAndGain(out, plain.tables, nullptr, 0, shift, shift);
    EXPECT_EQ(out[3], 1.0f);

    // Turned half a turn about y the speaker faces away: the value at pi.
    SpeakerFixture away(0, {{{0, 0, -10}, {0, 3.14159265f, 0}, 0}});
    getSpeakerPositionAndGain(out, away.tables, away.tables.getSet(0), 0, shift, shift);
    // The axis is now (0, 0, -1), the cosine -1 and the level -96 dB, which is amplitude 0.
    EXPECT_NEAR(out[3], 0.0f, 1e-5f);

    // Mode 1 places through M, mode 2 through N x M.
    SpeakerFixture world(1, {{{1, 2, 3}, {0, 0, 0}, -1}});
    getSpeakerPositionAndGain(out, world.tables, world.tables.getSet(0), 0, shift,
                              JxMatrix44::identity());
    // x = 1 + 100: mode 1 uses M alone.
    EXPECT_EQ(out[0], 101.0f);
    SpeakerFixture joint(2, {{{1, 2, 3}, {0, 0, 0}, -1}});
    getSpeakerPositionAndGain(out, joint.tables, joint.tables.getSet(0), 0, shift, shift);
    // Both matrices shift, so x = 1 + 100 + 100, while y stays as stored.
    EXPECT_EQ(out[0], 201.0f);
    EXPECT_EQ(out[1], 2.0f);
}

}  // namespace
