/*
 * Builds wave files in memory with the library's writers, then checks them in two ways: against
 * raw bytes at offsets worked out by hand, and by reading them back through readWav and
 * readWavPcm16. The rejection tests start from a good file and overwrite single fields, so each
 * case breaks one rule and leaves the rest intact. WavInfo points into the byte vector it was read
 * from, so that vector has to stay alive and unchanged until the samples are taken out.
 */
#include "os/audio/audio_wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using audio::FourCC;
using audio::WavExtraChunk;
using audio::WavInfo;
using audio::WavSampleLoop;

// Puts the value together from its lowest byte up, so the result does not depend on the host's
// byte order. Nothing checks the range: at + 4 must not exceed the vector's size.
uint32_t u32At(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) |
           (uint32_t(v[at + 3]) << 24);
}
// Overwrites four bytes in place, lowest first. The length stays the same, so the chunks behind
// the patched field keep their offsets.
void setU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
// The length is given because a chunk id has no terminating zero.
std::string idAt(const std::vector<uint8_t>& v, size_t at) {
    return std::string(reinterpret_cast<const char*>(v.data() + at), 4);
}

std::vector<int16_t> ramp(size_t samples) {
    std::vector<int16_t> v(samples);
    // Starts at -32768 and climbs by 977, wrapping after 68 samples: sample 67 is 32691, sample 68
    // is 900 - 32768 = -31868. Both signs and nearly the whole 16-bit range occur, so swapped
    // bytes or a lost sign would show.
    for (size_t i = 0; i < samples; ++i) v[i] = int16_t(int32_t(i * 977 % 65536) - 32768);
    return v;
}

TEST(WavFile, Pcm16WritesAndReadsBackWithExtraChunks) {
    const std::vector<int16_t> pcm = ramp(2 * 301);
    const WavSampleLoop loop{7, 0, 100, 249, 0, 0};
    const std::vector<WavExtraChunk> extra = {
        {audio::kChunkSampler, audio::makeSamplerChunk(44100, {loop})},
        {FourCC{'o', 'd', 'd', ' '}, {1, 2, 3}},  // odd size: padded
        {FourCC{'l', 'a', 's', 't'}, {9, 9, 9, 9}},
    };
    const std::vector<uint8_t> file = audio::writeWavPcm16(2, 44100, pcm.data(), 301, extra);
    ASSERT_FALSE(file.empty());
    // The RIFF size leaves out its own 8-byte header (the id and the size field) but counts
    // padding.
    EXPECT_EQ(u32At(file, 4), file.size() - 8);

    WavInfo info;
    std::string error;
    ASSERT_TRUE(audio::readWav(file.data(), file.size(), info, &error)) << error;
    EXPECT_EQ(info.formatTag, audio::kWaveFormatPcm);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.avgBytesPerSecond, 44100u * 4);
    EXPECT_EQ(info.blockAlign, 4);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.dataSize, 301u * 4);
    EXPECT_FALSE(info.factFrames);
    ASSERT_EQ(info.loops.size(), 1u);
    EXPECT_EQ(info.loops[0].cuePointId, 7u);
    EXPECT_EQ(info.loops[0].start, 100u);
    EXPECT_EQ(info.loops[0].end, 249u);

    std::vector<std::string> ids;
    for (const auto& c : info.chunks) ids.push_back(std::string(c.id.data(), 4));
    EXPECT_EQ(ids, (std::vector<std::string>{"fmt ", "data", "smpl", "odd ", "last"}));
    const auto& last = info.chunks.back();
    ASSERT_EQ(last.size, 4u);
    EXPECT_EQ(file[last.offset], 9);
    // The 4-byte body needs no pad, so it ends with the file. This holds only if the reader
    // stepped over the pad byte of the 3-byte chunk before it.
    EXPECT_EQ(last.offset + 4, file.size());

    std::vector<int16_t> back;
    ASSERT_TRUE(audio::readWavPcm16(info, back, &error)) << error;
    EXPECT_EQ(back, pcm);
}

// A sound-source file: format, data, sampler, then two small chunks, no fact chunk, so each piece
// stands at a fixed place after the format chunk (size S1) and the data chunk (size S2).
TEST(WavFile, AdpcmWithoutFactKeepsChunksAtFixedOffsets) {
    const audio::AdpcmFormat format = audio::makeAdpcmFormat(1, 48000, 128);
    // Three mono blocks of 70 bytes: a 7-byte header holding two samples, then 126 four-bit codes
    // in 63 bytes, which makes 128 frames. The total of 210 is even, so no pad byte shifts the
    // offsets below.
    std::vector<uint8_t> data(3 * 70);
    for (size_t b = 0; b < 3; ++b) data[b * 70 + 1] = 16;  // predictor 0, delta 16, silence
    const std::vector<WavExtraChunk> extra = {
        {audio::kChunkSampler, audio::makeSamplerChunk(48000, {WavSampleLoop{0, 0, 128, 255}})},
        {FourCC{'t', 'i', 'm', 'e'}, {0xE8, 0x07, 1, 2, 3, 4, 5, 0}},
        {FourCC{'v', 'e', 'r', ' '}, {1, 0, 0, 0}},
    };
    const std::vector<uint8_t> file =
        audio::writeWavAdpcm(format, data.data(), data.size(), std::nullopt, extra);
    ASSERT_FALSE(file.empty());
    const size_t s1 = u32At(file, 16);
    // 18 bytes of common fields, 2 for frames per block, 2 for the coefficient count and 7 pairs
    // of 4 bytes make 50.
    ASSERT_EQ(s1, 50u);
    EXPECT_EQ(idAt(file, 20 + s1), "data");
    const size_t s2 = u32At(file, 24 + s1);
    ASSERT_EQ(s2, data.size());
    EXPECT_EQ(0, std::memcmp(file.data() + 28 + s1, data.data(), s2));
    // With S1 = 50 and S2 = 210 the sampler header stands at 288 and its body at 296. The 60-byte
    // body ends at 356, so the next chunk's body starts at 364 = 104 + S1 + S2.
    EXPECT_EQ(idAt(file, 28 + s1 + s2), "smpl");
    EXPECT_EQ(u32At(file, 36 + s1 + s2 + 44), 128u);  // loop start
    EXPECT_EQ(u32At(file, 36 + s1 + s2 + 48), 255u);  // loop end
    EXPECT_EQ(file[104 + s1 + s2], 0xE8);
    EXPECT_EQ(u32At(file, 120 + s1 + s2), 1u);
    EXPECT_EQ(file.size(), 124 + s1 + s2);

    WavInfo info;
    std::string error;
    ASSERT_TRUE(audio::readWav(file.data(), file.size(), info, &error)) << error;
    EXPECT_EQ(info.formatTag, audio::kWaveFormatAdpcm);
    audio::AdpcmFormat parsed;
    ASSERT_TRUE(audio::parseAdpcmFormat(info.formatBytes, info.formatSize, parsed, &error)) << error;
    EXPECT_EQ(parsed.blockAlign, 70);
    std::vector<int16_t> pcm;
    ASSERT_TRUE(audio::readWavPcm16(info, pcm, &error)) << error;
    // Without a fact chunk nothing is cut: the three blocks give their full 384 frames.
    EXPECT_EQ(pcm, std::vector<int16_t>(3 * 128, 0));
}

TEST(WavFile, AdpcmFactChunkCutsTheDecodedFrames) {
    const audio::AdpcmFormat format = audio::makeAdpcmFormat(2, 48000, 128);
    // Two stereo blocks: left holds 1000, right -1000 (predictor 0, delta 16, codes 0).
    std::vector<uint8_t> block(140, 0);
    // Stereo fields alternate left and right: two predictor bytes, two 16-bit deltas, then the two
    // starting samples of each side. 0x03E8 is 1000 and 0xFC18 is -1000. Predictor 0 repeats the
    // previous sample and code 0 adds nothing, so each side stays constant.
    const uint8_t header[14] = {0, 0, 16, 0, 16, 0, 0xE8, 0x03, 0x18, 0xFC, 0xE8, 0x03, 0x18, 0xFC};
    std::memcpy(block.data(), header, sizeof header);
    std::vector<uint8_t> data = block;
    data.insert(data.end(), block.begin(), block.end());
    // The two blocks decode to 256 frames. A count of 200 puts the cut 72 frames into the second
    // block, not on a block border.
    const std::vector<uint8_t> file = audio::writeWavAdpcm(format, data.data(), data.size(), 200);
    WavInfo info;
    std::string error;
    ASSERT_TRUE(audio::readWav(file.data(), file.size(), info, &error)) << error;
    EXPECT_EQ(info.chunks[1].id, audio::kChunkFact);
    ASSERT_TRUE(info.factFrames);
    EXPECT_EQ(*info.factFrames, 200u);
    std::vector<int16_t> pcm;
    ASSERT_TRUE(audio::readWavPcm16(info, pcm, &error)) << error;
    ASSERT_EQ(pcm.size(), 400u);
    for (size_t i = 0; i < pcm.size(); i += 2) {
        EXPECT_EQ(pcm[i], 1000);
        EXPECT_EQ(pcm[i + 1], -1000);
    }
}

TEST(WavFile, RejectsMalformedFiles) {
    const std::vector<int16_t> pcm = ramp(20);
    const std::vector<uint8_t> good = audio::writeWavPcm16(
        1, 8000, pcm.data(), 20,
        {{audio::kChunkSampler, audio::makeSamplerChunk(8000, {WavSampleLoop{}})},
         {audio::kChunkFact, {20, 0, 0, 0}}});
    // Offsets: fmt header 12, body 20 (16 bytes); data header 36, body 44 (40 bytes);
    // smpl header 84, body 92 (60 bytes); fact header 152, body 160.
    ASSERT_EQ(idAt(good, 84), "smpl");
    ASSERT_EQ(idAt(good, 152), "fact");
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // The sizes are picked against the offsets above. RIFF size 60 ends the body at byte 68, while
    // the data runs to 84; 28 ends it at 36, right after the format chunk; 32 ends it at 40,
    // halfway through the data header. A chunk size of 0xFFFFFFFF added to 44 in 32 bits would
    // wrap to 43 and look valid. Two loops would need 36 + 48 = 84 bytes of the 60 there.
    const Case cases[] = {
        {"not RIFF", [](auto& f) { f[0] = 'X'; }},
        {"not WAVE", [](auto& f) { f[8] = 'X'; }},
        {"header only", [](auto& f) { f.resize(11); }},
        {"file cut inside data", [](auto& f) { f.resize(60); }},
        {"RIFF size ends inside data", [](auto& f) { setU32(f, 4, 60); }},
        {"RIFF size ends before data", [](auto& f) { setU32(f, 4, 28); }},
        {"chunk header cut", [](auto& f) { setU32(f, 4, 32); }},
        {"chunk size past the end", [](auto& f) { setU32(f, 40, 1000); }},
        {"chunk size 4 GB", [](auto& f) { setU32(f, 40, 0xFFFFFFFF); }},
        {"no format chunk", [](auto& f) { f[12] = 'X'; }},
        {"no data chunk", [](auto& f) { f[36] = 'X'; }},
        {"second data chunk", [](auto& f) { std::memcpy(f.data() + 84, "data", 4); }},
        {"second format chunk", [](auto& f) { std::memcpy(f.data() + 84, "fmt ", 4); }},
        {"format chunk of 14 bytes", [](auto& f) { setU32(f, 16, 14); }},
        {"zero channels", [](auto& f) { f[22] = 0; }},
        {"zero rate", [](auto& f) { setU32(f, 24, 0); }},
        {"zero block align", [](auto& f) { f[32] = 0; }},
        {"fact of 2 bytes", [](auto& f) { setU32(f, 156, 2); }},
        {"sampler counts 2 loops", [](auto& f) { setU32(f, 92 + 28, 2); }},
        {"sampler of 30 bytes", [](auto& f) { setU32(f, 88, 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so damage does not add up.
        std::vector<uint8_t> file = good;
        c.change(file);
        WavInfo info;
        std::string error;
        EXPECT_FALSE(audio::readWav(file.data(), file.size(), info, &error));
        EXPECT_FALSE(error.empty());
    }
    WavInfo info;
    // The unchanged file must pass, or the failures above would prove nothing about the fields
    // they change.
    EXPECT_TRUE(audio::readWav(good.data(), good.size(), info));
    EXPECT_FALSE(audio::readWav(nullptr, 100, info));
}

TEST(WavFile, AcceptsMissingFinalPadAndIgnoresBytesPastTheRiffBody) {
    const int16_t pcm[3] = {1, 2, 3};
    std::vector<uint8_t> file =
        audio::writeWavPcm16(1, 8000, pcm, 3, {{FourCC{'o', 'd', 'd', ' '}, {7}}});
    ASSERT_EQ(file.back(), 0);  // pad byte
    WavInfo info;
    std::string error;
    // Only the byte vector loses its last byte; the stored RIFF size stays as written.
    std::vector<uint8_t> unpadded(file.begin(), file.end() - 1);
    EXPECT_TRUE(audio::readWav(unpadded.data(), unpadded.size(), info, &error)) << error;

    std::vector<uint8_t> trailing = file;
    // These bytes look like a chunk header with a huge size. Reading succeeds only if the walk
    // stops at the RIFF size instead of the end of the buffer.
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(audio::readWav(trailing.data(), trailing.size(), info, &error)) << error;
    EXPECT_EQ(info.chunks.size(), 3u);
    std::vector<int16_t> back;
    ASSERT_TRUE(audio::readWavPcm16(info, back));
    EXPECT_EQ(back, (std::vector<int16_t>{1, 2, 3}));
}

TEST(WavFile, Pcm16ReadRejectsOtherSampleFormats) {
    const int16_t pcm[4] = {1, 2, 3, 4};
    std::vector<uint8_t> file = audio::writeWavPcm16(1, 8000, pcm, 4);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    // Offset 20 is the low byte of the format tag, 32 that of the block align and 34 that of the
    // bits per sample.
    const Case cases[] = {
        {"8-bit", 34, 8},
        {"block align 4 for mono 16-bit", 32, 4},
        {"float tag", 20, 3},
        {"ADPCM tag without an ADPCM record", 20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = file;
        f[c.offset] = c.value;
        WavInfo info;
        // The chunk structure is still sound, so readWav accepts the file; the sample format is
        // judged later, in readWavPcm16.
        ASSERT_TRUE(audio::readWav(f.data(), f.size(), info));
        std::vector<int16_t> out;
        std::string error;
        EXPECT_FALSE(audio::readWavPcm16(info, out, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
