/*
 * Checks Reader end to end on short movies that makeClip encodes in memory, so no test needs a
 * file on disk. Each picture is one flat colour whose luma follows from its number, and each sound
 * channel carries its own tone, so a plane's mean or a tone's power shows which picture or channel
 * came out. readAll drains a reader into lists that the tests then compare with those known
 * values. The refusal and damage tests start from the same good clip and change chosen bytes of a
 * copy.
 */
#include "os/media/media_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "os/media/media_picture_pool.h"
#include "os/media/media_test_support.h"

namespace {

using media::MemorySource;
using media::Output;
using media::ReadStatus;
using media::Picture;
using media::Reader;
using media::Sample;
using media::test::ClipDesc;
using media::test::clipLuma;
using media::test::makeClip;
using media::test::tonePower;

// Mean of `n` bytes, where `n` must not be 0. On a flat plane it gives back the fill value, with
// the small errors of lossy coding averaged out.
double planeMean(const uint8_t* p, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum / double(n);
}

// What one pass over a reader gave, split by output. The sound is kept twice: its values joined in
// `pcm`, and its times and flags per sample in `audio`.
struct ReadAll {
    std::vector<Sample> video;
    std::vector<int16_t> pcm;  // every audio sample, in order
    std::vector<Sample> audio;
    ReadStatus last = ReadStatus::Sample;
};

// Reads from wherever the reader stands until a status other than Sample, and keeps that status in
// `last` so that a test can tell a normal end from an error.
ReadAll readAll(Reader& reader) {
    ReadAll r;
    Sample s;
    while ((r.last = reader.getNextSample(s)) == ReadStatus::Sample) {
        if (s.output == Output::Video) {
            // Copying the sample shares the decoder's planes through `hold`, so the list keeps
            // every picture's buffer in use.
            r.video.push_back(s);
        } else {
            const auto* p = reinterpret_cast<const int16_t*>(s.data.data());
            // The byte count is halved because each value takes two bytes.
            r.pcm.insert(r.pcm.end(), p, p + s.data.size() / 2);
            // The sound bytes are already in `pcm`, so only the times and flags stay in this copy.
            Sample meta = s;
            meta.data.clear();
            r.audio.push_back(meta);
        }
    }
    return r;
}

// The default clip, encoded once on first use and shared by the tests. It is const, so a test that
// needs other bytes changes a copy. It is empty when encoding failed.
const std::vector<uint8_t>& stereoClip() {
    static const std::vector<uint8_t> clip = makeClip(ClipDesc{});
    return clip;
}

TEST(MediaReader, OpensAGeneratedMovieAndReadsEveryPictureInOrderAsYv12) {
    const auto& bytes = stereoClip();
    ASSERT_FALSE(bytes.empty());
    MemorySource source(bytes.data(), bytes.size());
    auto reader = Reader::open(source);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->video().width, 64u);
    EXPECT_EQ(reader->video().height, 48u);
    // One thirtieth of a second is 10000000 / 30 = 333333.3 units.
    EXPECT_NEAR(double(reader->video().timePerFrame), 333333.0, 1.0);
    // The length may be off by 0.1 s: the writer delays the pictures by one sound block and pads
    // the last block, so the file is not exactly one second long.
    EXPECT_NEAR(double(reader->duration()), 1e7, 1e6);
    ASSERT_TRUE(reader->audio().present);
    EXPECT_EQ(reader->audio().channels, 2u);
    EXPECT_EQ(reader->audio().sampleRate, 48000u);
    EXPECT_EQ(reader->audio().bitsPerSample, 16u);

    const ReadAll all = readAll(*reader);
    EXPECT_EQ(all.last, ReadStatus::EndOfStream);
    ASSERT_EQ(all.video.size(), 30u);
    // A 64 x 48 picture has 3072 luma bytes and 768 bytes in each chroma plane, 4608 in all.
    const size_t ySize = 64 * 48, cSize = ySize / 4;
    for (size_t n = 0; n < all.video.size(); ++n) {
        const Sample& s = all.video[n];
        ASSERT_TRUE(s.picture);
        const std::vector<uint8_t> yv12 = s.picture.packedYv12();
        ASSERT_EQ(yv12.size(), ySize + 2 * cSize);
        // ASF keeps milliseconds: picture n is at n/30 s to the millisecond.
        EXPECT_NEAR(double(s.time), double(n) * 1e7 / 30.0, 10000.0) << n;
        EXPECT_GT(s.duration, 0);
        // One sample carries the flag after an open, so this also requires a picture, not sound,
        // to come out first.
        EXPECT_EQ((s.flags & media::kSampleDiscontinuity) != 0, n == 0) << n;
        EXPECT_EQ(s.flags & media::kSampleDataLoss, 0u);
        // Lumas of neighbouring pictures lie at least 37 apart (32, 69, 106 and so on), so a
        // tolerance of 3 absorbs coding loss but still catches a skipped or repeated picture.
        EXPECT_NEAR(planeMean(yv12.data(), ySize), clipLuma(uint32_t(n)), 3.0) << n;
        // V comes before U.
        EXPECT_NEAR(planeMean(yv12.data() + ySize, cSize), media::test::kClipV, 3.0);
        EXPECT_NEAR(planeMean(yv12.data() + ySize + cSize, cSize), media::test::kClipU, 3.0);
    }
    // Nothing comes before the first picture to predict it from, so it has to be a key frame.
    EXPECT_TRUE(all.video[0].flags & media::kSampleCleanPoint);
}

TEST(MediaReader, SoundComesOutAt48kHzWithEachChannelsTone) {
    const auto& bytes = stereoClip();
    MemorySource source(bytes.data(), bytes.size());
    auto reader = Reader::open(source);
    ASSERT_NE(reader, nullptr);
    const ReadAll all = readAll(*reader);
    ASSERT_FALSE(all.audio.empty());
    // Two interleaved values, left and right, make one frame.
    const size_t frames = all.pcm.size() / 2;
    // One second of sound, give or take the encoder's last padded block.
    EXPECT_GE(frames, 47000u);
    EXPECT_LE(frames, 52000u);
    for (size_t i = 1; i < all.audio.size(); ++i)
        EXPECT_GT(all.audio[i].time, all.audio[i - 1].time);
    // The middle of the clip: left 440 Hz, right 880 Hz.
    const int16_t* mid = all.pcm.data() + 2 * 12000;
    // 4800 frames are 0.1 s, which holds 44 whole periods of 440 Hz and 88 of 880 Hz, so neither
    // tone leaks into the measure of the other.
    const size_t window = 4800;
    // The tones are written with amplitude 0.4, so 0.25 leaves room for coding loss, while 0.05
    // allows only a trace of the other channel's tone.
    EXPECT_GT(tonePower(mid, window, 2, 440.0), 0.25);
    EXPECT_LT(tonePower(mid, window, 2, 880.0), 0.05);
    // Starting one value later with the same step of 2 picks out the right channel.
    EXPECT_GT(tonePower(mid + 1, window, 2, 880.0), 0.25);
    EXPECT_LT(tonePower(mid + 1, window, 2, 440.0), 0.05);
}

TEST(MediaReader, SetRangeStartsAtThePictureOfTheGivenTime) {
    const auto& bytes = stereoClip();
    MemorySource source(bytes.data(), bytes.size());
    auto reader = Reader::open(source);
    ASSERT_NE(reader, nullptr);
    Sample s;
    // Some samples are taken first, so that the first setRange has to leave a position in
    // mid-stream.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(reader->getNextSample(s), ReadStatus::Sample);
    // The starts go back and forth, and each pass reads to the end, so setRange is also tried
    // after the end of the stream.
    for (const double seconds : {0.5, 0.0, 0.8}) {
        ASSERT_TRUE(reader->setRange(int64_t(seconds * 1e7)));
        const ReadAll all = readAll(*reader);
        ASSERT_FALSE(all.video.empty());
        // Number of the picture at the start time: 0.5 s gives 15 and 0.8 s gives 24.
        const uint32_t first = uint32_t(std::lround(seconds * 30));
        // 340000 is just over one picture's 333333 units. The luma check below then settles which
        // picture it is.
        EXPECT_NEAR(double(all.video[0].time), seconds * 1e7, 340000.0);
        EXPECT_NEAR(planeMean(all.video[0].picture.packedYv12().data(), 64 * 48), clipLuma(first), 3.0);
        // Pictures before the start must not be delivered, even if the decoder needed them: a
        // start of 0.8 s leaves 30 - 24 = 6.
        EXPECT_EQ(all.video.size(), 30u - first);
        // Exactly one sample, the first of one output, starts the new range.
        ASSERT_FALSE(all.audio.empty());
        // A flag on the first sample of a list counts 1 and a flag further on counts 100. A total
        // of 1 therefore means one flag, at the head of one list; flags at both heads would give
        // 2.
        int marked = 0;
        for (const auto* list : {&all.video, &all.audio})
            for (size_t i = 0; i < list->size(); ++i)
                if ((*list)[i].flags & media::kSampleDiscontinuity) marked += i == 0 ? 1 : 100;
        EXPECT_EQ(marked, 1);
        // Sound has to begin at the start itself, not at the block that spans it; one unit is
        // allowed for rounding.
        EXPECT_GE(all.audio[0].time, int64_t(seconds * 1e7) - 1);
    }
}

TEST(MediaReader, ChannelCountsComeOutAsOneTwoOrSix) {
    struct Case {
        uint32_t fileChannels, outputChannels;
    };
    // The clips with 3 and 6 channels hold PCM instead of WMA, because the writer uses its WMA
    // encoder for one or two channels.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{6, 6}}) {
        ClipDesc desc;
        desc.frames = 10;
        desc.channels = c.fileChannels;
        const auto bytes = makeClip(desc);
        ASSERT_FALSE(bytes.empty()) << c.fileChannels;
        MemorySource source(bytes.data(), bytes.size());
        auto reader = Reader::open(source);
        ASSERT_NE(reader, nullptr) << c.fileChannels;
        ASSERT_TRUE(reader->audio().present);
        EXPECT_EQ(reader->audio().sourceChannels, c.fileChannels);
        EXPECT_EQ(reader->audio().channels, c.outputChannels);
        const ReadAll all = readAll(*reader);
        // Ten pictures come with 10 * 1600 = 16000 frames of sound, so 4000 per channel is a loose
        // lower bound.
        ASSERT_GT(all.pcm.size(), 4000u * c.outputChannels);
        if (c.fileChannels == 6) {
            // Every channel keeps its own tone.
            const int16_t* mid = all.pcm.data() + 6 * 2400;
            // Each channel is measured for its own tone, so swapped or mixed channels fail here.
            for (uint32_t ch = 0; ch < 6; ++ch)
                EXPECT_GT(tonePower(mid + ch, 1600, 6, desc.toneHz[ch]), 0.25) << ch;
        }
    }
}

TEST(MediaReader, AMovieWithoutSoundHasNoAudioOutput) {
    ClipDesc desc;
    desc.channels = 0;
    const auto bytes = makeClip(desc);
    MemorySource source(bytes.data(), bytes.size());
    auto reader = Reader::open(source);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->audio().present);
    const ReadAll all = readAll(*reader);
    EXPECT_EQ(all.video.size(), 30u);
    EXPECT_TRUE(all.audio.empty());
}

TEST(MediaReader, OutputSettingsOfTheMovieFormatAreAccepted) {
    const auto& bytes = stereoClip();
    MemorySource source(bytes.data(), bytes.size());
    auto reader = Reader::open(source);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->setOutputSetting(Output::Audio, "EnableDiscreteOutput", 1));
    EXPECT_TRUE(reader->setOutputSetting(Output::Audio, "SpeakerConfig", 6));
    EXPECT_TRUE(reader->setOutputSetting(Output::Video, "VideoSampleDurations", 1));
    // A name is tied to its output: the one accepted for sound above is refused for video.
    EXPECT_FALSE(reader->setOutputSetting(Output::Video, "EnableDiscreteOutput", 1));
    EXPECT_FALSE(reader->setOutputSetting(Output::Audio, "DeinterlaceMode", 1));
}

TEST(MediaReader, BytesThatAreNoMovieDoNotOpen) {
    const auto& good = stereoClip();
    std::vector<uint8_t> garbage(4096);
    // A fixed multiplicative pattern gives the same garbage on every run, so a failure can be
    // repeated.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<uint8_t> headerCut(good.begin(), good.begin() + 200);
    std::vector<uint8_t> noMagic = good;
    // Changing the first byte spoils the signature that marks the container, while the rest of the
    // file stays intact.
    noMagic[0] ^= 0xFF;
    for (const std::vector<uint8_t>* bytes : {&garbage, &headerCut, &noMagic}) {
        MemorySource source(bytes->data(), bytes->size());
        EXPECT_EQ(Reader::open(source), nullptr);
    }
    MemorySource empty(nullptr, 0);
    EXPECT_EQ(Reader::open(empty), nullptr);
}

// `bytes` with every run of `from` replaced by `to` (of the same length).
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, const std::vector<uint8_t>& from,
                             const std::vector<uint8_t>& to) {
    // std::copy returns the end of the run just written, so the search goes on behind it. The loop
    // ends even if `to` contains `from`, and the equal lengths keep the container's sizes and
    // offsets valid.
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end();)
        at = std::copy(to.begin(), to.end(), at);
    return bytes;
}

// Two 32-bit numbers in little-endian order, as a width and height stand side by side in the
// headers: 64 and 48 give 40 00 00 00 30 00 00 00. Searching for the pair makes a chance match
// elsewhere unlikely.
std::vector<uint8_t> le32(uint32_t a, uint32_t b) {
    return {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24),
            uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)};
}

// A movie that does not open says why: the container, the video codec by name, the picture's
// size against its limit, or that there is no video. The files are the test clip (64 x 48 WMV2
// with stereo WMA) with its headers changed.
TEST(MediaReader, AMovieThatDoesNotOpenSaysWhy) {
    const auto& good = stereoClip();
    const std::vector<uint8_t> wmv2 = {'W', 'M', 'V', '2'};
    // The stream type of the video stream's properties: video media, and command media.
    const std::vector<uint8_t> videoType = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                            0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    const std::vector<uint8_t> commandType = {0xC0, 0xCF, 0xDA, 0x59, 0xE6, 0x59, 0xD0, 0x11,
                                              0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t((i * 2654435761u) >> 13);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    // Every patched case changes one property of a movie that opens otherwise, so the expected
    // reason can come only from that change.
    const Case cases[] = {
        {"empty", {}, "the file is empty"},
        {"garbage", garbage, "it is not an ASF (Windows Media) file"},
        {"H.264", patched(good, wmv2, {'H', '2', '6', '4'}),
         "its video codec h264 is not one of WMV1, WMV2, WMV3 or VC-1"},
        {"MPEG-4", patched(good, wmv2, {'F', 'M', 'P', '4'}),
         "its video codec mpeg4 is not one of WMV1, WMV2, WMV3 or VC-1"},
        {"odd height", patched(good, le32(64, 48), le32(64, 47)),
         "its picture of 64 x 47 is not of even sides"},
        {"too wide", patched(good, le32(64, 48), le32(8192, 48)),
         "its picture of 8192 x 48 passes the limit of 4096 a side"},
        {"sound only", patched(good, videoType, commandType), "it holds sound but no video"},
    };
    for (const Case& c : cases) {
        MemorySource source(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
        std::string why;
        EXPECT_EQ(Reader::open(source, nullptr, &why), nullptr) << c.what;
        // The whole sentence is compared, so a new wording in the reader has to be made here too.
        EXPECT_EQ(why, c.why) << c.what;
    }
    // A stopped open says so, whatever the bytes.
    MemorySource source(good.data(), good.size());
    // The flag is set before the open and the bytes are good, so the stop is the only possible
    // reason.
    std::atomic<bool> quit{true};
    std::string why;
    EXPECT_EQ(Reader::open(source, &quit, &why), nullptr);
    EXPECT_EQ(why, "the open was stopped");
}

TEST(MediaReader, ASetQuitFlagStopsTheOpen) {
    const auto& bytes = stereoClip();
    MemorySource source(bytes.data(), bytes.size());
    std::atomic<bool> quit{true};
    EXPECT_EQ(Reader::open(source, &quit), nullptr);
    // The same source serves again: an open that was stopped must not keep a later one from
    // succeeding.
    quit = false;
    EXPECT_NE(Reader::open(source, &quit), nullptr);
}

// Pictures are the decoder's own buffers, shared: every one held stays the picture it was while
// the decoder goes on, more of them than the reader's page span holds, and after the reader has
// gone (its buffers given back from another thread).
TEST(MediaReader, HeldPicturesKeepTheirContentPastTheDecoderAndTheReader) {
    ClipDesc desc;
    // Ten pictures more than the pool's span, all held at once, so the decoder must get buffers
    // beyond it.
    desc.frames = media::PicturePool::kSpanPictures + 10;
    desc.channels = 0;
    const std::vector<uint8_t> bytes = makeClip(desc);
    ASSERT_FALSE(bytes.empty());
    // Declared outside the block below so that the samples outlive both the source and the reader.
    std::vector<Sample> held;
    {
        MemorySource source(bytes.data(), bytes.size());
        auto reader = Reader::open(source);
        ASSERT_NE(reader, nullptr);
        held = readAll(*reader).video;
    }
    ASSERT_EQ(held.size(), size_t(desc.frames));
    const size_t ySize = 64 * 48;
    // `late` takes pictures 20 and up, and `held` is then cut to the first 20, so that each
    // picture has one holder left.
    std::vector<Sample> late(held.begin() + 20, held.end());
    held.resize(20);
    // The first 20 are released on another thread, and the join ends that before the others are
    // looked at; a release that disturbed their planes would show in the means below.
    std::thread([&] { held.clear(); }).join();
    for (size_t n = 0; n < late.size(); ++n) {
        const Picture& p = late[n].picture;
        ASSERT_TRUE(p);
        // Rows may be padded beyond the width, which is why the planes are read through copyTo.
        EXPECT_GE(p.strides[0], 64u);
        std::vector<uint8_t> y(ySize), u(ySize / 4), v(ySize / 4);
        p.copyTo(y.data(), u.data(), v.data());
        EXPECT_NEAR(planeMean(y.data(), ySize), clipLuma(uint32_t(n + 20)), 3.0) << n;
        EXPECT_NEAR(planeMean(u.data(), ySize / 4), media::test::kClipU, 3.0) << n;
        EXPECT_NEAR(planeMean(v.data(), ySize / 4), media::test::kClipV, 3.0) << n;
    }
}

TEST(MediaReader, DamagedMoviesReadToAnEndWithoutOverrunningTheirSamples) {
    const auto& good = stereoClip();
    const size_t ySize = 64 * 48;
    std::vector<std::vector<uint8_t>> cases;
    // Case 0 is the first half of the file; the twelve after it keep their length but have flipped
    // bits.
    cases.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::vector<uint8_t> b = good;
        // The seed alone decides the damage, so case `i` is the same on every run.
        uint32_t x = seed * 2654435761u;
        for (int i = 0; i < 40; ++i) {
            x = x * 1664525u + 1013904223u;
            const size_t at = 2000 + x % (b.size() - 2000);  // past the header
            // The top three bits of `x` choose the bit to flip: 5 flips 0x20.
            b[at] ^= uint8_t(1u << (x >> 29));
        }
        cases.push_back(std::move(b));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        MemorySource source(cases[i].data(), cases[i].size());
        auto reader = Reader::open(source);
        // Refusing a damaged file is a valid outcome too; the checks are for those that open.
        if (!reader) continue;
        const ReadAll all = readAll(*reader);
        EXPECT_LE(all.video.size(), 30u + 2) << i;
        for (const Sample& s : all.video) {
            // A picture is whole or absent (and then flagged), never of another size.
            if (s.picture) {
                EXPECT_EQ(s.picture.width * s.picture.height, ySize) << i;
                EXPECT_EQ(s.picture.packedYv12().size(), ySize * 3 / 2) << i;
            } else {
                EXPECT_TRUE(s.flags & media::kSampleDataLoss) << i;
            }
        }
        EXPECT_EQ(all.pcm.size() % 2, 0u);
        if (i == 0) {
            // The cut file still gives its first half.
            EXPECT_GE(all.video.size(), 10u);
            // A file cut short counts as ended, not as an error. The other cases may finish either
            // way, so their status is not checked.
            EXPECT_EQ(all.last, ReadStatus::EndOfStream);
        }
    }
}

}  // namespace
