#include "os/audio/audio_adpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using audio::AdpcmFormat;

constexpr int16_t kSentinel = 0x5a5a;

// Mono, samples per block 6 (9 bytes): predictor 1 {512, -256}, delta 20, sample1 100,
// sample2 50, codes 3, -1, 7, 1 (bytes 0x3F 0x71). Worked out by hand:
//   frames 0, 1: sample2 = 50, sample1 = 100
//   code 3:  (100*512 - 50*256) >> 8 = 38400 >> 8 = 150;  150 + 3*20 = 210;  delta 230*20 >> 8 = 17
//   code -1: (210*512 - 100*256) >> 8 = 81920 >> 8 = 320; 320 - 17 = 303;   delta 230*17 >> 8 = 15 -> 16
//   code 7:  (303*512 - 210*256) >> 8 = 101376 >> 8 = 396; 396 + 7*16 = 508; delta 614*16 >> 8 = 38
//   code 1:  (508*512 - 303*256) >> 8 = 182528 >> 8 = 713; 713 + 38 = 751
const std::vector<uint8_t> kMonoBlock = {0x01, 20, 0, 100, 0, 50, 0, 0x3F, 0x71};
const std::vector<int16_t> kMonoFrames = {50, 100, 210, 303, 508, 751};

// Stereo, samples per block 3 (15 bytes). Header fields stand channel after channel:
//   left: predictor 3 {192, 64}, delta 16, sample1 -10, sample2 -3
//   right: predictor 2 {0, 0}, delta 100, sample1 5, sample2 6
// Code byte 0x0D: high nibble (left) 0, low nibble (right) -3.
//   left:  (-10*192 + -3*64) >> 8 = -2112 >> 8 = -9 (rounds down); -9 + 0*16 = -9
//   right: 0 + -3*100 = -300
const std::vector<uint8_t> kStereoBlock = {0x03, 0x02, 16,   0,    100,  0,    0xF6, 0xFF,
                                           5,    0,    0xFD, 0xFF, 6,    0,    0x0D};
const std::vector<int16_t> kStereoFrames = {-3, 6, -10, 5, -9, -300};

// Clamping: predictor 0 {256, 0}, delta 1000, sample1 32000, sample2 0, codes 7, -8 (byte 0x78).
//   code 7:  32000 + 7000 = 39000 -> 32767;  delta 614*1000 >> 8 = 2398
//   code -8: 32767 - 8*2398 = 13583
const std::vector<uint8_t> kClampBlock = {0x00, 0xE8, 0x03, 0x00, 0x7D, 0x00, 0x00, 0x78};
const std::vector<int16_t> kClampFrames = {0, 32000, 32767, 13583};

// Decodes from a heap copy of exactly `bytes` bytes, so a read past the end is caught by the
// sanitizers; returns the written samples and checks the rest of `out` is untouched.
std::vector<int16_t> decode(const std::vector<uint8_t>& block, size_t bytes, uint32_t channels,
                            uint32_t samplesPerBlock, bool& ok, uint32_t coefCount = 7) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes ? bytes : 1]);
    std::memcpy(copy.get(), block.data(), std::min(bytes, block.size()));
    std::vector<int16_t> out(size_t(samplesPerBlock) * channels + 4, kSentinel);
    uint32_t frames = 123;
    ok = audio::decodeAdpcmBlock(copy.get(), bytes, channels, samplesPerBlock,
                                 audio::kAdpcmStandardCoefs, coefCount, out.data(), &frames);
    const size_t written = size_t(frames) * channels;
    for (size_t i = written; i < out.size(); ++i) EXPECT_EQ(out[i], kSentinel) << "sample " << i;
    out.resize(written);
    return out;
}

TEST(AdpcmBlock, DecodesHandBuiltBlocks) {
    struct Case {
        const char* name;
        const std::vector<uint8_t>& block;
        uint32_t channels, samplesPerBlock;
        const std::vector<int16_t>& frames;
    };
    const Case cases[] = {
        {"mono", kMonoBlock, 1, 6, kMonoFrames},
        {"stereo", kStereoBlock, 2, 3, kStereoFrames},
        {"clamp", kClampBlock, 1, 4, kClampFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio::adpcmBlockAlign(c.samplesPerBlock, c.channels), c.block.size());
        bool ok = false;
        EXPECT_EQ(decode(c.block, c.block.size(), c.channels, c.samplesPerBlock, ok), c.frames);
        EXPECT_TRUE(ok);
    }
}

TEST(AdpcmBlock, ShortAndLongBlocksDecodeTheFramesTheyHold) {
    struct Case {
        const std::vector<uint8_t>& block;
        size_t bytes;
        uint32_t channels, samplesPerBlock;
        size_t frames;  // prefix of the full decode; 0 = rejected
        const std::vector<int16_t>& full;
    };
    std::vector<uint8_t> monoLong = kMonoBlock;
    monoLong.insert(monoLong.end(), {0x77, 0x77});
    const Case cases[] = {
        {kMonoBlock, 8, 1, 6, 4, kMonoFrames},     // one code byte: two more frames
        {kMonoBlock, 7, 1, 6, 2, kMonoFrames},     // header only
        {kMonoBlock, 6, 1, 6, 0, kMonoFrames},     // not even the header
        {kMonoBlock, 0, 1, 6, 0, kMonoFrames},
        {monoLong, 11, 1, 6, 6, kMonoFrames},      // bytes past the block are ignored
        {kMonoBlock, 9, 1, 5, 5, kMonoFrames},     // fewer frames than the bytes hold
        {kStereoBlock, 14, 2, 3, 2, kStereoFrames},
        {kStereoBlock, 13, 2, 3, 0, kStereoFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes " << c.bytes << " spb " << c.samplesPerBlock);
        EXPECT_EQ(audio::adpcmFramesInBlock(c.bytes, c.channels, c.samplesPerBlock), c.frames);
        bool ok = false;
        const std::vector<int16_t> out =
            decode(c.block, c.bytes, c.channels, c.samplesPerBlock, ok);
        EXPECT_EQ(ok, c.frames > 0);
        const std::vector<int16_t> expected(c.full.begin(), c.full.begin() + c.frames * c.channels);
        EXPECT_EQ(out, expected);
    }
}

TEST(AdpcmBlock, RejectsBadHeadersAndArguments) {
    std::vector<uint8_t> badMono = kMonoBlock;
    badMono[0] = 7;  // one past the seven standard pairs
    std::vector<uint8_t> badRight = kStereoBlock;
    badRight[1] = 0xFF;
    struct Case {
        const char* name;
        const std::vector<uint8_t>& block;
        uint32_t channels, samplesPerBlock, coefCount;
    };
    const Case cases[] = {
        {"predictor 7 of 7", badMono, 1, 6, 7},
        {"right channel predictor 255", badRight, 2, 3, 7},
        {"predictor 1 of 1", kMonoBlock, 1, 6, 1},
        {"no coefficients", kMonoBlock, 1, 6, 0},
        {"no channels", kMonoBlock, 0, 6, 7},
        {"three channels", kStereoBlock, 3, 2, 7},
        {"one sample per block", kMonoBlock, 1, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        EXPECT_TRUE(decode(c.block, c.block.size(), c.channels, c.samplesPerBlock, ok, c.coefCount)
                        .empty());
        EXPECT_FALSE(ok);
    }
    // With an eighth pair the same predictor 7 is accepted.
    int16_t coefs[8][2];
    std::memcpy(coefs, audio::kAdpcmStandardCoefs, sizeof audio::kAdpcmStandardCoefs);
    coefs[7][0] = 256;
    coefs[7][1] = 0;
    int16_t out[6];
    EXPECT_TRUE(audio::decodeAdpcmBlock(badMono.data(), badMono.size(), 1, 6, coefs, 8, out));
    int16_t sink[8];
    EXPECT_FALSE(audio::decodeAdpcmBlock(nullptr, 9, 1, 6, coefs, 8, sink));
    EXPECT_FALSE(audio::decodeAdpcmBlock(kMonoBlock.data(), 9, 1, 6, nullptr, 8, sink));
    EXPECT_FALSE(audio::decodeAdpcmBlock(kMonoBlock.data(), 9, 1, 6, coefs, 8, nullptr));
}

TEST(AdpcmBlock, DeltaStaysWithinItsRange) {
    // Predictor 0 {256, 0}, delta 32767, samples 128: seven codes of 7 pin the output at full
    // scale while delta would grow past 16 bits; it saturates at 32767, so the code -1 that
    // follows lands exactly on 32767 - 32767 = 0, and the next (delta 230*32767 >> 8 = 29439)
    // on -29439.
    const std::vector<uint8_t> block = {0x00, 0xFF, 0x7F, 0x80, 0x00, 0x80, 0x00,
                                        0x77, 0x77, 0x77, 0x7F, 0xF0};
    bool ok = false;
    EXPECT_EQ(decode(block, block.size(), 1, 11, ok),
              (std::vector<int16_t>{128, 128, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 0,
                                    -29439}));
    EXPECT_TRUE(ok);
    // Minimum: code 0 shrinks delta to 16 and no further; from 0 codes of 1 then add 16 each.
    std::vector<uint8_t> small = {0x00, 16, 0, 0, 0, 0, 0, 0x00, 0x00, 0x11};
    const std::vector<int16_t> low = decode(small, small.size(), 1, 8, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(low, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 16, 32}));
}

TEST(AdpcmSizes, BlockAlignAndSamplesPerBlockAgree) {
    struct Case {
        uint32_t blockAlign, channels, samplesPerBlock;
    };
    const Case cases[] = {{70, 1, 128}, {140, 2, 128}, {256, 1, 500}, {512, 2, 500},
                          {1024, 2, 1012}, {7, 1, 2}, {14, 2, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(audio::adpcmSamplesPerBlock(c.blockAlign, c.channels), c.samplesPerBlock);
        EXPECT_EQ(audio::adpcmBlockAlign(c.samplesPerBlock, c.channels), c.blockAlign);
    }
    EXPECT_EQ(audio::adpcmBlockAlign(5, 1), 9u);  // an odd code count rounds up to a whole byte
    EXPECT_EQ(audio::adpcmSamplesPerBlock(6, 1), 0u);
    EXPECT_EQ(audio::adpcmSamplesPerBlock(70, 3), 0u);
    EXPECT_EQ(audio::adpcmBlockAlign(1, 1), 0u);
}

TEST(AdpcmFormatRecord, StandardFormatSerializesAndParsesBack) {
    struct Case {
        uint16_t channels;
        uint16_t blockAlign;
        uint32_t avgBytes;
    };
    for (const Case& c : {Case{1, 70, 26250}, Case{2, 140, 52500}}) {
        const AdpcmFormat f = audio::makeAdpcmFormat(c.channels, 48000, 128);
        EXPECT_EQ(f.blockAlign, c.blockAlign);
        EXPECT_EQ(f.avgBytesPerSecond, c.avgBytes);
        const std::vector<uint8_t> bytes = audio::serializeAdpcmFormat(f);
        ASSERT_EQ(bytes.size(), 50u);
        EXPECT_EQ(bytes[16], 32);  // extra size
        EXPECT_EQ(bytes[18], 128);
        EXPECT_EQ(bytes[20], 7);
        AdpcmFormat g;
        std::string error;
        ASSERT_TRUE(audio::parseAdpcmFormat(bytes.data(), bytes.size(), g, &error)) << error;
        EXPECT_EQ(g.channels, c.channels);
        EXPECT_EQ(g.sampleRate, 48000u);
        EXPECT_EQ(g.avgBytesPerSecond, c.avgBytes);
        EXPECT_EQ(g.blockAlign, c.blockAlign);
        EXPECT_EQ(g.bitsPerSample, 4);
        EXPECT_EQ(g.samplesPerBlock, 128);
        ASSERT_EQ(g.coefCount, 7);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(g.coefs[i][0], audio::kAdpcmStandardCoefs[i][0]);
            EXPECT_EQ(g.coefs[i][1], audio::kAdpcmStandardCoefs[i][1]);
        }
    }
}

TEST(AdpcmFormatRecord, RejectsInconsistentRecords) {
    const std::vector<uint8_t> good = audio::serializeAdpcmFormat(audio::makeAdpcmFormat(1, 48000, 128));
    struct Case {
        const char* name;
        size_t offset;     // byte to change (SIZE_MAX: none)
        uint16_t value;    // new u16 value at offset
        size_t keepBytes;  // bytes passed
    };
    const Case cases[] = {
        {"common part cut", SIZE_MAX, 0, 17},
        {"coefficients cut", SIZE_MAX, 0, 49},
        {"no extra bytes", SIZE_MAX, 0, 18},
        {"PCM tag", 0, 1, 50},
        {"three channels", 2, 3, 50},
        {"zero rate", 4, 0, 50},
        {"8 bits", 14, 8, 50},
        {"extra size short of the pairs", 16, 28, 50},
        {"no coefficients", 20, 0, 50},
        {"257 coefficients", 20, 257, 50},
        {"eight pairs in seven's room", 20, 8, 50},
        {"one sample per block", 18, 1, 50},
        {"more samples than the block holds", 18, 129, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.offset != SIZE_MAX) {
            bytes[c.offset] = uint8_t(c.value);
            bytes[c.offset + 1] = uint8_t(c.value >> 8);
        }
        AdpcmFormat f;
        std::string error;
        EXPECT_FALSE(audio::parseAdpcmFormat(bytes.data(), c.keepBytes, f, &error));
        EXPECT_FALSE(error.empty());
    }
    // Fewer samples than the block holds is fine; so is a larger extra size with the bytes there.
    std::vector<uint8_t> bytes = good;
    bytes[18] = 100;
    AdpcmFormat f;
    EXPECT_TRUE(audio::parseAdpcmFormat(bytes.data(), bytes.size(), f));
    EXPECT_EQ(f.samplesPerBlock, 100);
}

TEST(AdpcmData, DecodesBlockAfterBlockWithShortTailAndFrameLimit) {
    AdpcmFormat format = audio::makeAdpcmFormat(1, 48000, 6);
    ASSERT_EQ(format.blockAlign, 9);
    std::vector<uint8_t> data = kMonoBlock;
    data.insert(data.end(), kMonoBlock.begin(), kMonoBlock.end());
    data.insert(data.end(), kMonoBlock.begin(), kMonoBlock.begin() + 8);  // short: 4 frames
    std::vector<int16_t> expected = kMonoFrames;
    expected.insert(expected.end(), kMonoFrames.begin(), kMonoFrames.end());
    expected.insert(expected.end(), kMonoFrames.begin(), kMonoFrames.begin() + 4);

    std::vector<int16_t> out;
    ASSERT_TRUE(audio::decodeAdpcm(data.data(), data.size(), format, out));
    EXPECT_EQ(out, expected);

    out.clear();
    ASSERT_TRUE(audio::decodeAdpcm(data.data(), data.size(), format, out, 13));
    EXPECT_EQ(out, std::vector<int16_t>(expected.begin(), expected.begin() + 13));

    // A tail too short for a header adds nothing.
    std::vector<uint8_t> tail(data.begin(), data.begin() + 18 + 3);
    out.clear();
    ASSERT_TRUE(audio::decodeAdpcm(tail.data(), tail.size(), format, out));
    EXPECT_EQ(out.size(), 12u);

    // A bad second block stops the decode after the first.
    data[9] = 9;
    out.clear();
    EXPECT_FALSE(audio::decodeAdpcm(data.data(), data.size(), format, out));
    EXPECT_EQ(out, kMonoFrames);
}

}  // namespace
