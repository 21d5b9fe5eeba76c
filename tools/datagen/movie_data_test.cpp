/*
 * Encodes the generated movies in memory, reads them back through the media reader and checks what
 * survives the lossy coding. Pictures are compared with freshly drawn ones by mean luma error, and
 * sound by the power of known tones in short windows away from tone changes. Nothing is compared
 * with stored files.
 */
#include "tools/datagen/movie_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "os/media/media_reader.h"
#include "os/media/media_test_support.h"

namespace {

using media::Output;
using media::ReadStatus;
using media::Sample;

struct DecodedMovie {
    media::VideoInfo video;
    media::AudioInfo audio;
    int64_t duration = 0;
    std::vector<Sample> pictures;
    std::vector<int16_t> pcm;
};

DecodedMovie decode(const std::vector<uint8_t>& bytes) {
    DecodedMovie d;
    media::MemorySource source(bytes.data(), bytes.size());
    auto reader = media::Reader::open(source);
    // A movie that cannot be opened comes back empty, so the callers' size assertions report it.
    if (!reader) return d;
    d.video = reader->video();
    d.audio = reader->audio();
    d.duration = reader->duration();
    Sample s;
    while (reader->getNextSample(s) == ReadStatus::Sample) {
        if (s.output == Output::Video) {
            d.pictures.push_back(s);
        } else {
            // The sound is read as interleaved 16-bit samples, hence two bytes each.
            const auto* p = reinterpret_cast<const int16_t*>(s.data.data());
            d.pcm.insert(d.pcm.end(), p, p + s.data.size() / 2);
        }
    }
    return d;
}

TEST(MovieData, TheTestMovieHoldsItsNumberedPicturesAndOneToneASecond) {
    const std::vector<uint8_t> bytes = datagen::encodeTestMovie();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(datagen::encodeTestMovie(), bytes);  // the same bytes every time
    const DecodedMovie d = decode(bytes);
    EXPECT_EQ(d.video.width, 320u);
    EXPECT_EQ(d.video.height, 240u);
    EXPECT_NEAR(double(d.video.timePerFrame), 1e7 / 30, 1.0);
    // Times are in units of 100 ns: 4e7 is 4 s, with 0.1 s of tolerance.
    EXPECT_NEAR(double(d.duration), 4e7, 1e6);
    ASSERT_EQ(d.pictures.size(), 120u);
    ASSERT_TRUE(d.audio.present);
    EXPECT_EQ(d.audio.channels, 2u);

    // Every decoded picture is close to the one drawn for its number (the digits differ from
    // one picture to the next by far more than the coding error).
    const size_t ySize = 320 * 240;
    std::vector<uint8_t> y(ySize), u(ySize / 4), v(ySize / 4);
    // Includes the first and last pictures, and 99, whose successor 100 changes all three digits.
    for (const uint32_t n : {0u, 7u, 45u, 99u, 119u}) {
        datagen::drawTestMoviePicture(n, 320, 240, y.data(), u.data(), v.data());
        double own = 0, next = 0;
        std::vector<uint8_t> y2(ySize), u2(ySize / 4), v2(ySize / 4);
        datagen::drawTestMoviePicture(n + 1, 320, 240, y2.data(), u2.data(), v2.data());
        const std::vector<uint8_t> picture = d.pictures[n].picture.packedYv12();
        const uint8_t* got = picture.data();
        for (size_t i = 0; i < ySize; ++i) {
            own += std::abs(int(got[i]) - int(y[i]));
            next += std::abs(int(got[i]) - int(y2[i]));
        }
        own /= double(ySize);
        next /= double(ySize);
        EXPECT_LT(own, 3.0) << n;
        // The picture must be clearly nearer to its own number than to the next, which would catch
        // a stream shifted by one picture.
        EXPECT_GT(next, 2 * own + 1.0) << n;
    }

    // Second s sounds kTestMovieTones[s] on both channels.
    for (uint32_t s = 0; s < 4; ++s) {
        // A window of 4800 samples per channel in the middle of the second; for s = 1 it runs from
        // 1.45 s to 1.55 s. Each tone fits a whole number of cycles into it, 440 Hz for example
        // 44, which keeps the tones apart.
        const size_t at = (size_t(s) * 48000 + 24000 - 2400) * 2;
        ASSERT_LE(at + 4800 * 2, d.pcm.size());
        for (uint32_t c = 0; c < 2; ++c) {
            for (uint32_t other = 0; other < 4; ++other) {
                const double p = media::test::tonePower(d.pcm.data() + at + c, 4800, 2,
                                                        datagen::kTestMovieTones[other]);
                if (other == s) EXPECT_GT(p, 0.4) << s;
                else EXPECT_LT(p, 0.02) << s << " " << other;
            }
        }
    }
}

TEST(MovieData, TheShortClipsHaveSixChannelsOrNoSound) {
    const DecodedMovie six = decode(datagen::encodeSixChannelMovie());
    ASSERT_EQ(six.pictures.size(), 30u);
    ASSERT_TRUE(six.audio.present);
    EXPECT_EQ(six.audio.channels, 6u);
    ASSERT_GE(six.pcm.size(), 6u * 40000);
    for (uint32_t c = 0; c < 6; ++c) {
        EXPECT_GT(media::test::tonePower(six.pcm.data() + 6 * 20000 + c, 4800, 6,
                                         datagen::kSixChannelTones[c]),
                  0.45)
            << c;
        // The next channel's tone must be nearly absent, so swapped or mixed channels fail.
        // Channel 5 wraps round to the tone of channel 0.
        EXPECT_LT(media::test::tonePower(six.pcm.data() + 6 * 20000 + c, 4800, 6,
                                         datagen::kSixChannelTones[(c + 1) % 6]),
                  0.01)
            << c;
    }
    const DecodedMovie silent = decode(datagen::encodeSilentMovie());
    EXPECT_EQ(silent.pictures.size(), 30u);
    EXPECT_FALSE(silent.audio.present);
    EXPECT_TRUE(silent.pcm.empty());
}

}  // namespace
