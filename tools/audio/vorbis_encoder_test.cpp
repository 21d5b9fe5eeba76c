/*
 * Encodes generated sound, decodes it again with the reader and compares the result with the
 * input. Since the codec is lossy, samples are compared by correlation, while comments, channel
 * counts and rates must match exactly. The input is repeatable, which lets one test compare
 * encoded streams byte for byte. The tag formatting is checked apart, against literal strings.
 */
#include "tools/audio/vorbis_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/audio/synth.h"
#include "tools/audio/vorbis_reader.h"

namespace {

// Pearson correlation of one channel of two interleaved signals over their common length.
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, uint32_t channels,
                   uint32_t channel) {
    // Unequal lengths do not lower the result by themselves, as only the shared part is read.
    const size_t n = std::min(a.size(), b.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, count = 0;
    for (size_t i = channel; i < n; i += channels) {
        sa += a[i];
        sb += b[i];
        saa += double(a[i]) * a[i];
        sbb += double(b[i]) * b[i];
        sab += double(a[i]) * b[i];
        ++count;
    }
    // Covariance and variances are all left multiplied by count, which cancels in the ratio.
    // Subtracting the means makes a constant offset harmless, and a change of gain does not show
    // either.
    const double cov = sab - sa * sb / count;
    const double va = saa - sa * sa / count, vb = sbb - sb * sb / count;
    return cov / std::sqrt(va * vb);
}

// The channels differ in waveform and pitch, so swapped or merged channels would show as a low
// correlation. Both tones share one duration and rate, which the common index i relies on.
std::vector<int16_t> stereoTones(float seconds) {
    tools::ToneSpec left, right;
    left.startHz = left.endHz = 330.0f;
    right.waveform = tools::Waveform::Triangle;
    right.startHz = 880.0f;
    right.endHz = 440.0f;
    left.seconds = right.seconds = seconds;
    const auto l = tools::synthTone(left, 48000, 1);
    const auto r = tools::synthTone(right, 48000, 1);
    std::vector<int16_t> out;
    for (size_t i = 0; i < l.size(); ++i) {
        out.push_back(l[i]);
        out.push_back(r[i]);
    }
    return out;
}

TEST(VorbisEncoder, DecodesBackToTheInputWithItsComments) {
    const std::vector<int16_t> pcm = stereoTones(1.0f);
    tools::SourceTags tags;
    tags.loopStart = 0;
    tags.loopEnd = 44100;
    tools::VorbisSettings settings;
    settings.comments = tools::sourceComments(tags);
    settings.comments.push_back("TITLE=test");
    std::vector<uint8_t> ogg;
    std::string error;
    ASSERT_TRUE(tools::encodeVorbis(pcm.data(), pcm.size() / 2, settings, ogg, &error)) << error;

    tools::VorbisContent content;
    ASSERT_TRUE(tools::decodeVorbis(ogg.data(), ogg.size(), content, &error)) << error;
    EXPECT_EQ(content.channels, 2u);
    EXPECT_EQ(content.sampleRate, 48000u);
    // Exactly 48000 frames: the end position stored in the stream trims the padding of the last
    // block.
    EXPECT_EQ(content.totalFrames, int64_t(pcm.size() / 2));
    ASSERT_EQ(content.pcm.size(), pcm.size());
    // A high value also needs the decoded samples to line up in time with the input, not just to
    // sound alike.
    EXPECT_GT(correlation(pcm, content.pcm, 2, 0), 0.95);
    EXPECT_GT(correlation(pcm, content.pcm, 2, 1), 0.95);
    EXPECT_EQ(content.comments,
              (std::vector<std::string>{"Ver=0001", "LoopStart=0", "LoopEnd=44100", "TITLE=test"}));
}

TEST(VorbisEncoder, SameInputGivesSameBytesAndSerialNumberIsUsed) {
    const std::vector<int16_t> pcm = stereoTones(0.3f);
    tools::VorbisSettings settings;
    settings.comments = {"Ver=0001"};
    std::vector<uint8_t> a, b, c;
    ASSERT_TRUE(tools::encodeVorbis(pcm.data(), pcm.size() / 2, settings, a));
    ASSERT_TRUE(tools::encodeVorbis(pcm.data(), pcm.size() / 2, settings, b));
    EXPECT_EQ(a, b);
    // The serial number stands in every page header at byte 14.
    ASSERT_GT(a.size(), 18u);
    // Least significant byte first: the default 0x4a58 is stored as 58 4a 00 00.
    EXPECT_EQ(a[14] | a[15] << 8 | a[16] << 16 | a[17] << 24, settings.serialNumber);
    // Nothing else changes, so a difference in bytes comes from the serial number.
    settings.serialNumber = 77;
    ASSERT_TRUE(tools::encodeVorbis(pcm.data(), pcm.size() / 2, settings, c));
    EXPECT_NE(a, c);
}

TEST(VorbisEncoder, ManagedBitRateIsReportedAsNominal) {
    struct Case {
        uint32_t channels;
        int32_t bitrate;
    };
    for (const Case& c : {Case{2, 128000}, Case{1, 80000}}) {
        tools::MusicSpec music;
        music.channels = c.channels;
        music.bars = 1;
        // One bar is four beats of 0.25 s, so each case encodes one second.
        music.beatsPerMinute = 240.0f;
        const std::vector<int16_t> pcm = tools::synthMusic(music);
        tools::VorbisSettings settings;
        settings.channels = c.channels;
        settings.nominalBitrate = c.bitrate;
        std::vector<uint8_t> ogg;
        std::string error;
        ASSERT_TRUE(tools::encodeVorbis(pcm.data(), pcm.size() / c.channels, settings, ogg, &error))
            << error;
        tools::VorbisContent content;
        ASSERT_TRUE(tools::decodeVorbis(ogg.data(), ogg.size(), content, &error)) << error;
        EXPECT_EQ(content.channels, c.channels);
        EXPECT_EQ(content.nominalBitrate, c.bitrate);
        EXPECT_GT(correlation(pcm, content.pcm, c.channels, 0), 0.9);
    }
}

TEST(VorbisEncoder, RejectsBadSettingsAndReaderRejectsGarbage) {
    // Two stereo frames of silence, valid in themselves, so each rejected encode fails for its one
    // bad argument.
    const int16_t pcm[4] = {};
    std::vector<uint8_t> out;
    std::string error;
    tools::VorbisSettings none;
    none.channels = 0;
    EXPECT_FALSE(tools::encodeVorbis(pcm, 2, none, out, &error));
    tools::VorbisSettings zeroRate;
    zeroRate.sampleRate = 0;
    // Passing no error string also covers the path on which the message is dropped.
    EXPECT_FALSE(tools::encodeVorbis(pcm, 2, zeroRate, out));
    EXPECT_FALSE(tools::encodeVorbis(nullptr, 2, tools::VorbisSettings{}, out));

    const std::vector<uint8_t> garbage(4000, 0x5a);
    tools::VorbisContent content;
    EXPECT_FALSE(tools::decodeVorbis(garbage.data(), garbage.size(), content, &error));
    EXPECT_FALSE(error.empty());
}

TEST(SourceComments, WritesEveryTagInReadingOrder) {
    tools::SourceTags tags;
    tags.time = tools::SourceTags::Time{2024, 1, 2, 3, 4, 5};
    tags.loopStart = 1000;
    tags.loopEnd = 96000;
    tags.periods = {{0, 480}, {24000, 512}};
    // The three entries cover zero padding, upper-case digits and all-zero fields; 0x1f must come
    // out as 1F.
    tags.markers = {{5, 1000}, {0x1f, 0x12345678}, {0, 0}};
    EXPECT_EQ(tools::sourceComments(tags),
              (std::vector<std::string>{"Ver=0001", "Time=20240102030405", "LoopStart=1000",
                                        "LoopEnd=96000", "PeriodNum=2", "P=0,480", "P=24000,512",
                                        "MarkerNum=0003", "M=05000003E8", "M=1F12345678",
                                        "M=0000000000"}));
    // Absent optionals and empty lists write nothing, not even a zero count.
    tools::SourceTags bare;
    bare.version = 2;
    EXPECT_EQ(tools::sourceComments(bare), std::vector<std::string>{"Ver=0002"});
}

}  // namespace
