/*
 * Checks the ADPCM encoder by decoding its output with the engine's own decoder and comparing the
 * result with the source. Most tests synthesize a signal, send it through roundTrip and demand a
 * minimum signal-to-noise ratio from snrDb for each channel. Others look at single header bytes,
 * at the padding of the last block, at repeatability and at formats that must be refused. The dB
 * limits are lower bounds for the given signals, so a change to the synthesizer can move the
 * results as well as a change to the encoder.
 */
#include "tools/audio/adpcm_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "os/audio/audio_adpcm.h"
#include "os/audio/audio_wav.h"
#include "tools/audio/synth.h"

namespace {

using audio::AdpcmFormat;

// Signal-to-noise ratio in dB of `decoded` against `original`, over one channel.
double snrDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
             uint32_t channels, uint32_t channel) {
    double signal = 0, noise = 0;
    for (size_t i = channel; i < original.size(); i += channels) {
        signal += double(original[i]) * original[i];
        const double e = double(original[i]) - decoded[i];
        noise += e * e;
    }
    // A perfect match would divide by zero, so it reports 1000 dB, which passes all the limits
    // used here. A silent original with any noise gives minus infinity and fails them.
    return noise == 0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// The left channel sets the length; right must have at least as many samples.
std::vector<int16_t> interleave(const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < left.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

std::vector<int16_t> roundTrip(const AdpcmFormat& format, const std::vector<int16_t>& pcm) {
    const size_t frames = pcm.size() / format.channels;
    const std::vector<uint8_t> data = tools::encodeAdpcm(format, pcm.data(), frames);
    const size_t blocks = (frames + format.samplesPerBlock - 1) / format.samplesPerBlock;
    EXPECT_EQ(data.size(), blocks * format.blockAlign);
    std::vector<int16_t> out;
    // Passing the frame count makes the decoder drop the padding of the last block, so the sizes
    // can be compared directly.
    EXPECT_TRUE(audio::decodeAdpcm(data.data(), data.size(), format, out, uint32_t(frames)));
    EXPECT_EQ(out.size(), pcm.size());
    // EXPECT_EQ doesn't stop the test, so the resize keeps snrDb from reading past the end after a
    // size mismatch.
    out.resize(pcm.size());
    return out;
}

tools::ToneSpec sine(float hz, float amplitude) {
    tools::ToneSpec t;
    t.startHz = t.endHz = hz;
    t.seconds = 0.5f;
    t.amplitude = amplitude;
    // No attack, decay or release and full sustain: the gain is 1 throughout, so no fade colours
    // the measurement.
    t.envelope = {0.0f, 0.0f, 1.0f, 0.0f};
    return t;
}

// The pairs of pitches differ between left and right, so that a channel mix-up can't go unnoticed.
// The quiet case, at amplitude 0.05, exercises small deltas, and the 0.95 one comes close to full
// scale.
TEST(AdpcmEncoder, RoundTripKeepsTonesCleanPerChannel) {
    struct Case {
        uint16_t samplesPerBlock;
        float leftHz, rightHz, amplitude;
        double minSnrDb;
    };
    const Case cases[] = {
        {128, 440.0f, 1250.0f, 0.5f, 45.0},
        {128, 110.0f, 3000.0f, 0.95f, 30.0},
        {500, 700.0f, 200.0f, 0.05f, 40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leftHz << "/" << c.rightHz << " Hz, spb " << c.samplesPerBlock);
        const auto left = tools::synthTone(sine(c.leftHz, c.amplitude), 48000, 1);
        const auto right = tools::synthTone(sine(c.rightHz, c.amplitude), 48000, 1);
        const AdpcmFormat mono = audio::makeAdpcmFormat(1, 48000, c.samplesPerBlock);
        EXPECT_GT(snrDb(left, roundTrip(mono, left), 1, 0), c.minSnrDb);
        // Stereo: each channel stays itself (a swap or a mix-up of nibbles would wreck the SNR).
        const std::vector<int16_t> both = interleave(left, right);
        const AdpcmFormat stereo = audio::makeAdpcmFormat(2, 48000, c.samplesPerBlock);
        const std::vector<int16_t> decoded = roundTrip(stereo, both);
        EXPECT_GT(snrDb(both, decoded, 2, 0), c.minSnrDb);
        EXPECT_GT(snrDb(both, decoded, 2, 1), c.minSnrDb);
    }
}

// Two signals that linear prediction handles badly: noise, which is hardly predictable, and a
// square wave, whose edges jump across the full range. The limit for noise is therefore much lower
// than for tones.
TEST(AdpcmEncoder, NoiseAndFullScaleSquareStayBounded) {
    tools::NoiseSpec noise;
    noise.seconds = 0.2f;
    noise.amplitude = 0.8f;
    noise.lowPassHz = 6000.0f;
    noise.envelope = {0.0f, 0.0f, 1.0f, 0.0f};
    tools::ToneSpec square = sine(300.0f, 1.0f);
    square.waveform = tools::Waveform::Square;
    const AdpcmFormat format = audio::makeAdpcmFormat(1, 48000, 128);
    const auto hiss = tools::synthNoise(noise, 48000, 1);
    EXPECT_GT(snrDb(hiss, roundTrip(format, hiss), 1, 0), 15.0);
    const auto buzz = tools::synthTone(square, 48000, 1);
    EXPECT_GT(snrDb(buzz, roundTrip(format, buzz), 1, 0), 40.0);
}

TEST(AdpcmEncoder, HeaderSamplesAreExactAndPredictorFitsTheSignal) {
    const AdpcmFormat format = audio::makeAdpcmFormat(1, 48000, 128);
    // A straight line: coefficient pair 1 {512, -256} predicts it exactly.
    std::vector<int16_t> line(128);
    // Runs from -12000 to 7050, inside the 16-bit range. Pair 1 predicts twice the last sample
    // minus the one before: 2 * -11850 + 12000 = -11700, which is the third sample.
    for (int i = 0; i < 128; ++i) line[i] = int16_t(-12000 + 150 * i);
    std::vector<uint8_t> block(format.blockAlign);
    ASSERT_TRUE(tools::encodeAdpcmBlock(format, line.data(), block.data()));
    // Mono header: predictor in byte 0, delta in bytes 1 and 2, then the newer and the older
    // sample.
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(int16_t(block[3] | block[4] << 8), line[1]);  // sample1
    EXPECT_EQ(int16_t(block[5] | block[6] << 8), line[0]);  // sample2
    std::vector<int16_t> out(128);
    ASSERT_TRUE(audio::decodeAdpcmBlock(block.data(), block.size(), 1, 128, format.coefs,
                                        format.coefCount, out.data()));
    EXPECT_EQ(out, line);
    // Silence fits every pair; the first wins.
    const std::vector<int16_t> silence(128, 0);
    // Once pair 0 has reached error 0, any later attempt meets the limit at its first code and is
    // dropped, so ties go to the lowest index.
    ASSERT_TRUE(tools::encodeAdpcmBlock(format, silence.data(), block.data()));
    EXPECT_EQ(block[0], 0);
    // Every block of a longer sound starts with its own two frames as they are.
    const auto tone = tools::synthTone(sine(523.0f, 0.7f), 48000, 1);
    const auto decoded = roundTrip(format, tone);
    for (size_t b = 0; b + 1 < tone.size(); b += 128) {
        EXPECT_EQ(decoded[b], tone[b]);
        EXPECT_EQ(decoded[b + 1], tone[b + 1]);
    }
}

TEST(AdpcmEncoder, LastBlockIsPaddedWithSilence) {
    const AdpcmFormat format = audio::makeAdpcmFormat(2, 48000, 128);
    std::vector<int16_t> pcm(2 * 130, 9000);
    const std::vector<uint8_t> data = tools::encodeAdpcm(format, pcm.data(), 130);
    // A stereo block of 128 frames takes 14 header bytes and 126 * 2 nibbles, 140 bytes in all;
    // 130 frames need two blocks.
    ASSERT_EQ(data.size(), 2u * 140);
    std::vector<int16_t> out;
    // Without a frame count the padding is decoded too, which gives 2 * 128 frames.
    ASSERT_TRUE(audio::decodeAdpcm(data.data(), data.size(), format, out));
    ASSERT_EQ(out.size(), 2u * 256);
    // Frame 129 is the second frame of the second block, so it sits in the header and comes back
    // exactly.
    EXPECT_EQ(out[2 * 129], 9000);
    EXPECT_EQ(out[2 * 129 + 1], 9000);
    // Starts at frame 132, which leaves frames 130 and 131 for the codes to come down from 9000 to
    // silence.
    for (size_t i = 2 * 132; i < out.size(); ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(AdpcmEncoder, OutputIsDeterministicAndWritesAReadableFile) {
    tools::MusicSpec music;
    music.bars = 1;
    music.beatsPerMinute = 240.0f;
    const std::vector<int16_t> pcm = tools::synthMusic(music);
    const AdpcmFormat format = audio::makeAdpcmFormat(2, 48000, 128);
    const size_t frames = pcm.size() / 2;
    const std::vector<uint8_t> a = tools::encodeAdpcm(format, pcm.data(), frames);
    const std::vector<uint8_t> b = tools::encodeAdpcm(format, pcm.data(), frames);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);

    // The frame count stored with the file lets the reader cut the padding, so back has the length
    // of pcm again.
    const std::vector<uint8_t> file = audio::writeWavAdpcm(format, a.data(), a.size(), uint32_t(frames));
    audio::WavInfo info;
    std::string error;
    ASSERT_TRUE(audio::readWav(file.data(), file.size(), info, &error)) << error;
    std::vector<int16_t> back;
    ASSERT_TRUE(audio::readWavPcm16(info, back, &error)) << error;
    ASSERT_EQ(back.size(), pcm.size());
    EXPECT_GT(snrDb(pcm, back, 2, 0), 35.0);
    EXPECT_GT(snrDb(pcm, back, 2, 1), 35.0);
}

TEST(AdpcmEncoder, RejectsFormatsItCannotFill) {
    const int16_t pcm[256] = {};
    AdpcmFormat tooSmall = audio::makeAdpcmFormat(1, 48000, 128);
    // Mono with 128 samples needs 7 header bytes and 63 code bytes, so 69 is one byte short.
    tooSmall.blockAlign = 69;
    AdpcmFormat threeChannels = audio::makeAdpcmFormat(1, 48000, 128);
    threeChannels.channels = 3;
    AdpcmFormat noCoefs = audio::makeAdpcmFormat(1, 48000, 128);
    noCoefs.coefCount = 0;
    for (const AdpcmFormat& f : {tooSmall, threeChannels, noCoefs}) {
        EXPECT_FALSE(tools::canEncodeAdpcm(f));
        EXPECT_TRUE(tools::encodeAdpcm(f, pcm, 64).empty());
        uint8_t block[70] = {};
        EXPECT_FALSE(tools::encodeAdpcmBlock(f, pcm, block));
    }
    // A valid format with no frames also gives an empty result, not a block of silence.
    EXPECT_TRUE(tools::encodeAdpcm(audio::makeAdpcmFormat(1, 48000, 128), pcm, 0).empty());
}

}  // namespace
