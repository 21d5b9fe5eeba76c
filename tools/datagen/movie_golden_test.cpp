// The default test movie played by a movie unit on the headless device with the generated shader
// data and a virtual clock: the pictures it draws into a 320 x 240 target match FFmpeg's own
// decode of the same frames turned to RGB by swscale, and the sound it sends through the movie
// voice carries each second's tone in step with the pictures. JX_MOVIE_FRAME_DIR=DIR writes the
// compared pictures there as PNG, to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "engine/framework/resource_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/sound/sound_movie_player.h"
#include "engine/sound/sound_movie_resource.h"
#include "engine/sound/sound_movie_unit.h"
#include "engine/sound/sound_native.h"
#include "engine/sound/sound_system.h"
#include "os/audio/audio_engine.h"
#include "os/gpu/gpu_device_test_support.h"
#include "os/gpu/gpu_png.h"
#include "os/media/media_test_support.h"
#include "os/time/clock.h"
#include "tools/datagen/default_data_engine.h"
#include "tools/datagen/movie_data.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kW = datagen::kTestMovieWidth;
constexpr uint32_t kH = datagen::kTestMovieHeight;

// Every picture of the movie as FFmpeg decodes it, converted to RGB24 by swscale (BT.601,
// limited range, chroma taken from the sample of each 2 x 2 block).
std::vector<std::vector<uint8_t>> ffmpegPictures(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> pictures;
    char path[] = "/tmp/movie_golden_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return pictures;
    FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) == 0 &&
        avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec =
            stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
        AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (c && avcodec_parameters_to_context(c, format->streams[stream]->codecpar) >= 0 &&
            avcodec_open2(c, codec, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            SwsContext* toFull = nullptr;
            SwsContext* toRgb = nullptr;
            // Chroma first to full size by repeating each sample over its 2 x 2 block, then to
            // RGB with exact rounding.
            auto drain = [&] {
                while (avcodec_receive_frame(c, frame) == 0) {
                    toFull = sws_getCachedContext(toFull, frame->width, frame->height,
                                                  AVPixelFormat(frame->format), int(kW), int(kH),
                                                  AV_PIX_FMT_YUV444P, SWS_POINT | SWS_BITEXACT,
                                                  nullptr, nullptr, nullptr);
                    toRgb = sws_getCachedContext(
                        toRgb, int(kW), int(kH), AV_PIX_FMT_YUV444P, int(kW), int(kH),
                        AV_PIX_FMT_RGB24,
                        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT, nullptr,
                        nullptr, nullptr);
                    std::vector<uint8_t> full(size_t(kW) * kH * 3);
                    uint8_t* fullPlanes[3] = {full.data(), full.data() + kW * kH,
                                              full.data() + 2 * kW * kH};
                    int fullStrides[3] = {int(kW), int(kW), int(kW)};
                    sws_scale(toFull, frame->data, frame->linesize, 0, frame->height, fullPlanes,
                              fullStrides);
                    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
                    uint8_t* planes[1] = {rgb.data()};
                    int strides[1] = {int(kW * 3)};
                    sws_scale(toRgb, fullPlanes, fullStrides, 0, int(kH), planes, strides);
                    pictures.push_back(std::move(rgb));
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream) {
                    avcodec_send_packet(c, packet);
                    drain();
                }
                av_packet_unref(packet);
            }
            avcodec_send_packet(c, nullptr);
            drain();
            sws_freeContext(toFull);
            sws_freeContext(toRgb);
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
        avcodec_free_context(&c);
    }
    avformat_close_input(&format);
    std::remove(path);
    return pictures;
}

class MovieGolden : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(mEngine.startScreen(kW, kH, &error)) << error;
        clock.setSleepAdvances(false);
        clock.setNow100ns(uint64_t(5000) * 10000);
        os::setClock(&clock);
        audio.output = "memory";
        audio.manual = true;
        sSound::Setup setup;
        setup.startThreads = false;
        setup.engine = &audio;
        sound = std::make_unique<sSound>(setup);
        sound->mCorrectVolume = false;
        bytes = datagen::encodeTestMovie();
        ASSERT_FALSE(bytes.empty());
        target = nDraw::Texture::init2D(kW, kH, 1, 1, nDraw::kFormatA8R8G8B8,
                                        nDraw::Buffer::kUsageRenderTarget, 0, nullptr, nullptr);
        ASSERT_NE(target, nullptr);
        targetResource = new rTexture;
        targetResource->setTexture(target);
        movie = new rMovie;
        movie->setData(bytes);
        unit = std::make_unique<uMovie>();
        unit->setThreadedPlayer(false);
        unit->setSound(sound.get());
        unit->setTargetTexture(targetResource);
        unit->setMovie(movie);
    }
    void TearDown() override {
        unit.reset();
        // The unit held its own references; these are the test's.
        if (movie) movie->release();
        if (targetResource) targetResource->release();
        sound.reset();
        os::setClock(nullptr);
        mEngine.stop();
    }

    // One game frame of `ms`: the sound output of that time, the player caught up, the unit's
    // update and its drawing.
    void gameFrame(uint32_t ms) {
        clock.advanceMs(ms);
        sound->renderOutput(48 * ms);
        for (int i = 0; i < 64; ++i) unit->stepPlayer();
        unit->move();
        mEngine.frame([&](cDraw& d) { unit->draw(&d); });
    }
    std::vector<float> audioEngineOutput() {
        auto* native = static_cast<sSound::NativeSystemAudio*>(sound->getNativeSystem());
        return native->getEngine()->takeMemoryOutput();
    }
    std::vector<Rgba8> targetPixels() const {
        return gpu::test::pixelsOf(*target->getDeviceTexture().tex2D->level(0));
    }

    datagen::test::DefaultDataEngine mEngine;
    os::VirtualClock clock;
    audio::EngineSettings audio;
    std::unique_ptr<sSound> sound;
    std::vector<uint8_t> bytes;
    nDraw::Texture* target = nullptr;
    rTexture* targetResource = nullptr;
    rMovie* movie = nullptr;
    std::unique_ptr<uMovie> unit;
};

TEST_F(MovieGolden, FramesMatchFFmpegsOwnDecodeWithinTwoLevels) {
    const auto reference = ffmpegPictures(bytes);
    ASSERT_EQ(reference.size(), 120u);
    // Presentation mode 1: one picture an update, so update n + 1 shows picture n.
    unit->mPresentationMode = 1;
    unit->mAudioEnable = false;
    for (int i = 0; i < 200 && unit->getStatus() != uMovie::kReady; ++i) gameFrame(10);
    ASSERT_EQ(unit->getStatus(), uMovie::kReady);
    unit->play();
    gameFrame(0);
    uint32_t picture = 0;
    for (const uint32_t wanted : {0u, 45u, 119u}) {
        while (picture < wanted + 1) {
            gameFrame(33);
            picture = unit->mDrawFrame;
        }
        ASSERT_EQ(unit->mDrawFrame, wanted + 1);
        ASSERT_TRUE(unit->isFrameReady());
        const std::vector<Rgba8> shown = targetPixels();
        ASSERT_EQ(shown.size(), size_t(kW) * kH);
        EXPECT_EQ(mEngine.render().getPlaybackStats().rejected, 0u);
        if (const char* dir = std::getenv("JX_MOVIE_FRAME_DIR"))
            gpu::writePng(std::string(dir) + "/movie_" + std::to_string(wanted) + ".png", kW, kH,
                          shown.data(), kW);
        const std::vector<uint8_t>& rgb = reference[wanted];
        uint32_t worst = 0, off = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            const int d[3] = {std::abs(int(shown[i].r) - rgb[3 * i]),
                              std::abs(int(shown[i].g) - rgb[3 * i + 1]),
                              std::abs(int(shown[i].b) - rgb[3 * i + 2])};
            for (const int x : d) {
                worst = std::max(worst, uint32_t(x));
                if (x > 2) ++off;
            }
        }
        EXPECT_LE(worst, 2u) << "picture " << wanted << ": " << off << " channels off";
    }
}

TEST_F(MovieGolden, EachSecondsToneSoundsWithItsPictures) {
    for (int i = 0; i < 200 && unit->getStatus() != uMovie::kReady; ++i) gameFrame(10);
    ASSERT_EQ(unit->getStatus(), uMovie::kReady);
    audioEngineOutput();  // what the opening rendered: silence
    unit->play();
    // 10 ms game frames, each with its quantum of sound; note when each picture came.
    std::vector<uint32_t> pictureTime(120, 0);
    std::vector<float> out;
    uint32_t drawn = 0;
    for (uint32_t t = 0; t < 4300; t += 10) {
        gameFrame(10);
        if (unit->mDrawFrame != 0xFFFFFFFFu && unit->mDrawFrame > drawn) {
            for (uint32_t n = drawn; n < unit->mDrawFrame && n < 120; ++n) pictureTime[n] = t + 10;
            drawn = unit->mDrawFrame;
        }
        const std::vector<float> q = audioEngineOutput();
        out.insert(out.end(), q.begin(), q.end());
    }
    ASSERT_GE(drawn, 118u);
    // Per 10 ms window, the strongest of the four tones in the left channel.
    const size_t windows = out.size() / 960;
    std::vector<int> tone(windows, -1);
    std::vector<int16_t> left(480);
    for (size_t w = 0; w < windows; ++w) {
        for (size_t i = 0; i < 480; ++i) left[i] = int16_t(std::lround(out[(w * 480 + i) * 2] * 32767.0f));
        double best = 0.05;
        for (int k = 0; k < 4; ++k) {
            const double p = media::test::tonePower(left.data(), 480, 1, datagen::kTestMovieTones[k]);
            if (p > best) {
                best = p;
                tone[w] = k;
            }
        }
    }
    // Each change of tone comes within a picture and a quantum of the picture that starts
    // its second (pictures 30, 60, 90), and every window in between holds its second's tone.
    for (int k = 1; k < 4; ++k) {
        size_t change = 0;
        for (size_t w = 1; w < windows; ++w)
            if (tone[w] == k && tone[w - 1] == k - 1) change = w * 10;
        ASSERT_NE(change, 0u) << k;
        const uint32_t picture = pictureTime[size_t(k) * 30];
        EXPECT_LE(std::abs(int(change) - int(picture)), 34 + 10) << k;
    }
    const size_t lastPicture = pictureTime[119] / 10;
    const size_t start = pictureTime[0] / 10;
    for (size_t w = start + 5; w + 5 < lastPicture; ++w) {
        const size_t into = (w - start) % 100;
        if (into < 5 || into > 95) continue;  // the windows around a change
        EXPECT_EQ(tone[w], int((w - start) / 100)) << "window " << w;
    }
    // After the sound's end the movie voice plays the silence it was padded with.
    double tail = 0;
    for (size_t i = (lastPicture + 12) * 960; i < out.size(); ++i) tail = std::max(tail, double(std::fabs(out[i])));
    EXPECT_LT(tail, 1e-6);
}


TEST_F(MovieGolden, ASeekToTwoSecondsShowsPicture60AndSounds880Hz) {
    const auto reference = ffmpegPictures(bytes);
    ASSERT_EQ(reference.size(), 120u);
    for (int i = 0; i < 200 && unit->getStatus() != uMovie::kReady; ++i) gameFrame(10);
    ASSERT_EQ(unit->getStatus(), uMovie::kReady);
    unit->mSeekTime = 2.0f;
    unit->seek();
    for (int i = 0; i < 200 && unit->getStatus() != uMovie::kSeeked; ++i) gameFrame(10);
    ASSERT_EQ(unit->getStatus(), uMovie::kSeeked);
    audioEngineOutput();
    unit->play();
    while (unit->mDrawFrame == 0xFFFFFFFFu || unit->mDrawFrame == 0) gameFrame(10);
    // The first picture shown is the one nearest the seek time: FFmpeg's picture 60, +/- 1.
    const std::vector<Rgba8> shown = targetPixels();
    int best = -1;
    double bestError = 1e9;
    for (int n = 55; n <= 65; ++n) {
        double error = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            error += std::abs(int(shown[i].r) - reference[size_t(n)][3 * i]);
        if (error < bestError) {
            bestError = error;
            best = n;
        }
    }
    EXPECT_NEAR(best, 60, 1);
    // A quarter of a second later the sound is the third second's tone.
    std::vector<float> out;
    for (int i = 0; i < 30; ++i) {
        gameFrame(10);
        const std::vector<float> q = audioEngineOutput();
        out.insert(out.end(), q.begin(), q.end());
    }
    ASSERT_GE(out.size(), 2u * 4800);
    std::vector<int16_t> left(2400);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = int16_t(std::lround(out[out.size() - 2 * left.size() + 2 * i] * 32767.0f));
    EXPECT_GT(media::test::tonePower(left.data(), left.size(), 1, 880.0), 0.3);
    EXPECT_LT(media::test::tonePower(left.data(), left.size(), 1, 660.0), 0.03);
    EXPECT_LT(media::test::tonePower(left.data(), left.size(), 1, 1100.0), 0.03);
}

}  // namespace
