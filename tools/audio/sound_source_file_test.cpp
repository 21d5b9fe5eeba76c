/*
 * Checks finished sound files the way a reader meets them. ADPCM files are read at fixed offsets
 * through readByPosition, then decoded and parsed again by the general wave reader, so that both
 * views must agree. Loops that can't be stored must be refused, and Vorbis files must carry the
 * source comments and no others.
 */
#include "tools/audio/sound_source_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/audio/audio_wav.h"
#include "tools/audio/synth.h"
#include "tools/audio/vorbis_reader.h"

namespace {

uint32_t u32At(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) |
           (uint32_t(v[at + 3]) << 24);
}

const tools::SourceTags::Time kTime{2024, 5, 6, 7, 8, 9};

// Reads an ADPCM source file by position, as the engine's loader does.
struct FixedLayout {
    // s1 and s2 are the sizes of the format and data chunks; the later offsets depend on both.
    uint32_t s1, s2, channels, loopStart, loopEnd, version;
    std::vector<uint8_t> stamp;
};
// Doesn't check bounds: the file must hold at least 124 + s1 + s2 bytes. The first chunk header is
// at 12, so its size is at 16 and its body at 20; the data size follows at 24 + s1 and the data at
// 28 + s1.
FixedLayout readByPosition(const std::vector<uint8_t>& f) {
    FixedLayout l;
    l.s1 = u32At(f, 16);
    l.s2 = u32At(f, 24 + l.s1);
    l.channels = f[22] | f[23] << 8;
    // The sampler body starts at 36 + s1 + s2. Its loop record begins 36 bytes in, with the start
    // 8 and the end 12 bytes into the record.
    l.loopStart = u32At(f, 36 + l.s1 + l.s2 + 44);
    l.loopEnd = u32At(f, 36 + l.s1 + l.s2 + 48);
    l.stamp.assign(f.begin() + 104 + l.s1 + l.s2, f.begin() + 112 + l.s1 + l.s2);
    l.version = u32At(f, 120 + l.s1 + l.s2);
    return l;
}

TEST(SoundSourceFile, AdpcmFileStandsWhereTheLoaderLooks) {
    struct Case {
        uint16_t channels;
        std::optional<tools::FrameLoop> loop;
        uint32_t storedStart, storedEnd;
    };
    const Case cases[] = {
        {1, tools::FrameLoop{128, 384}, 128, 383},
        {2, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const auto pcm = tools::synthEffect(3, 48000, c.channels);
        const size_t frames = pcm.size() / c.channels;
        const audio::AdpcmFormat format = audio::makeAdpcmFormat(c.channels, 48000, 128);
        const std::vector<uint8_t> file =
            tools::makeAdpcmSourceFile(format, pcm.data(), frames, c.loop, kTime, 1);
        ASSERT_FALSE(file.empty());
        const FixedLayout l = readByPosition(file);
        // 18 bytes of wave format, two 16-bit counts and seven coefficient pairs of 4 bytes each:
        // 18 + 4 + 28 = 50.
        EXPECT_EQ(l.s1, 50u);
        EXPECT_EQ(l.s2, (frames + 127) / 128 * format.blockAlign);
        EXPECT_EQ(l.channels, c.channels);
        EXPECT_EQ(l.loopStart, c.storedStart);
        EXPECT_EQ(l.loopEnd, c.storedEnd);
        EXPECT_EQ(l.stamp, (std::vector<uint8_t>{0xE8, 0x07, 5, 6, 7, 8, 9, 0}));
        EXPECT_EQ(l.version, 1u);
        // The version is the last field, 4 bytes at 120 + s1 + s2, so nothing may follow it.
        EXPECT_EQ(file.size(), 124u + l.s1 + l.s2);

        // The data from offset 28 + S1 decodes with the format record at offset 20.
        audio::AdpcmFormat parsed;
        ASSERT_TRUE(audio::parseAdpcmFormat(file.data() + 20, l.s1, parsed));
        std::vector<int16_t> decoded;
        ASSERT_TRUE(audio::decodeAdpcm(file.data() + 28 + l.s1, l.s2, parsed, decoded, uint32_t(frames)));
        ASSERT_EQ(decoded.size(), pcm.size());
        double err = 0, sig = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            sig += double(pcm[i]) * pcm[i];
            err += (double(pcm[i]) - decoded[i]) * (double(pcm[i]) - decoded[i]);
        }
        EXPECT_LT(err * 100, sig);  // better than 20 dB

        audio::WavInfo info;
        ASSERT_TRUE(audio::readWav(file.data(), file.size(), info));
        EXPECT_FALSE(info.factFrames);
        // Holds for the case without a loop too: the sampler chunk keeps its one record, set to
        // 0..0, so that its size and the offsets behind it don't change.
        ASSERT_EQ(info.loops.size(), 1u);
    }
}

TEST(SoundSourceFile, AdpcmRejectsLoopsThatWouldReadAsNone) {
    const auto pcm = tools::synthEffect(1, 48000, 1);
    const audio::AdpcmFormat format = audio::makeAdpcmFormat(1, 48000, 128);
    // An empty loop, one whose inclusive end would be 0, and a reversed one.
    for (const tools::FrameLoop loop : {tools::FrameLoop{5, 5}, tools::FrameLoop{0, 1},
                                        tools::FrameLoop{300, 200}})
        EXPECT_TRUE(tools::makeAdpcmSourceFile(format, pcm.data(), pcm.size(), loop, kTime).empty());
    // The shortest loop from frame 0 that is accepted; it is stored as 0..1.
    EXPECT_FALSE(tools::makeAdpcmSourceFile(format, pcm.data(), pcm.size(), tools::FrameLoop{0, 2}, kTime)
                     .empty());
}

TEST(SoundSourceFile, VorbisFileCarriesOnlyTheSourceComments) {
    tools::MusicSpec music;
    music.bars = 1;
    music.beatsPerMinute = 240.0f;
    const auto pcm = tools::synthMusic(music);
    tools::SourceTags tags;
    tags.time = kTime;
    tags.loopStart = 0;
    tags.loopEnd = uint32_t(pcm.size() / 2);
    tags.markers = {{1, 480}};
    tools::VorbisSettings settings;
    // A comment set by the caller must be gone from the file, because the tags replace the whole
    // list.
    settings.comments = {"STRAY=1"};
    std::vector<uint8_t> ogg;
    std::string error;
    ASSERT_TRUE(tools::makeVorbisSourceFile(pcm.data(), pcm.size() / 2, settings, tags, ogg, &error))
        << error;
    tools::VorbisContent content;
    ASSERT_TRUE(tools::decodeVorbis(ogg.data(), ogg.size(), content, &error)) << error;
    EXPECT_EQ(content.comments, tools::sourceComments(tags));
    EXPECT_EQ(content.totalFrames, int64_t(pcm.size() / 2));
}

}  // namespace
