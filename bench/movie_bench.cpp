// Movies at 640 x 480, 30 frames a second (five seconds of the test pictures with stereo sound):
// - BM_FFmpegDecode: FFmpeg's own send/receive decode of every packet of the file (the peer);
// - BM_PlayerDecode: the movie player's work on its thread for the same file (opening, reading,
//   decoding, YV12 and PCM out, filling the frame ring), the ring emptied as it fills (not
//   timed: the game thread's part); target: at most 1.2x the peer;
// - BM_FetchUpload: the unit's game-thread work for one picture (taking it from the player and
//   uploading its three planes into the dynamic textures); target: at most 5% of a 16.7 ms
//   frame (0.83 ms).
// Beyond the peer's decode the player resamples the sound to 48 kHz 16-bit, copies each picture
// out of the decoder into its frame ring and zeroes the ring's 16 slots at every open.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/framework/resource_system.h"
#include "engine/render/render_system.h"
#include "engine/sound/sound_movie_player.h"
#include "engine/sound/sound_movie_resource.h"
#include "engine/sound/sound_movie_unit.h"
#include "os/gpu/gpu_device.h"
#include "os/media/media_writer.h"
#include "os/time/clock.h"
#include "tools/datagen/movie_data.h"

namespace {

constexpr uint32_t kW = 640, kH = 480, kFrames = 150;

// A resource manager, so that the movie's references are counted.
sResource& movieBenchResources() {
    static const std::unique_ptr<sResource> manager = [] {
        sResource::Setup setup;
        setup.rootDirectory = "/tmp";
        setup.processorCount = 2;
        setup.setEngineDirectory = false;
        return std::make_unique<sResource>(sResource::kMinRingSize, setup);
    }();
    return *manager;
}

const std::vector<uint8_t>& movieBytes() {
    static const std::vector<uint8_t> bytes = [] {
        media::WriterSettings s;
        s.width = kW;
        s.height = kH;
        s.videoQuantiser = 3;
        auto writer = media::Writer::create(s);
        std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
        std::vector<int16_t> pcm(1600 * 2);
        for (uint32_t n = 0; n < kFrames; ++n) {
            datagen::drawTestMoviePicture(n, kW, kH, y.data(), u.data(), v.data());
            writer->addPicture(y.data(), u.data(), v.data());
            for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 37 + n * 101) % 4000);
            writer->addAudio(pcm.data(), 1600);
        }
        return writer->finish();
    }();
    return bytes;
}

struct MovieBenchMemory {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

int movieBenchRead(void* opaque, uint8_t* out, int n) {
    auto* m = static_cast<MovieBenchMemory*>(opaque);
    const size_t left = m->bytes->size() - m->at;
    if (left == 0) return AVERROR_EOF;
    const size_t take = std::min(left, size_t(n));
    std::memcpy(out, m->bytes->data() + m->at, take);
    m->at += take;
    return int(take);
}

int64_t movieBenchSeek(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MovieBenchMemory*>(opaque);
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return int64_t(m->bytes->size());
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET || offset < 0 || size_t(offset) > m->bytes->size())
        return -1;
    m->at = size_t(offset);
    return offset;
}

void BM_FFmpegDecode(benchmark::State& state) {
    const auto& bytes = movieBytes();
    av_log_set_level(AV_LOG_QUIET);
    for (auto _ : state) {
        MovieBenchMemory memory{&bytes};
        auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
        AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &memory, movieBenchRead, nullptr,
                                             movieBenchSeek);
        AVFormatContext* format = avformat_alloc_context();
        format->pb = io;
        avformat_open_input(&format, nullptr, av_find_input_format("asf"), nullptr);
        avformat_find_stream_info(format, nullptr);
        AVCodecContext* codecs[8] = {};
        for (unsigned i = 0; i < format->nb_streams && i < 8; ++i) {
            const AVCodec* codec = avcodec_find_decoder(format->streams[i]->codecpar->codec_id);
            codecs[i] = avcodec_alloc_context3(codec);
            codecs[i]->thread_count = 1;
            avcodec_parameters_to_context(codecs[i], format->streams[i]->codecpar);
            avcodec_open2(codecs[i], codec, nullptr);
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        size_t pictures = 0;
        while (av_read_frame(format, packet) >= 0) {
            AVCodecContext* c = packet->stream_index < 8 ? codecs[packet->stream_index] : nullptr;
            if (c && avcodec_send_packet(c, packet) >= 0)
                while (avcodec_receive_frame(c, frame) == 0) pictures += c->codec_type == AVMEDIA_TYPE_VIDEO;
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(pictures);
        av_frame_free(&frame);
        av_packet_free(&packet);
        for (auto*& c : codecs) avcodec_free_context(&c);
        avformat_close_input(&format);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_FFmpegDecode)->Unit(benchmark::kMillisecond);

void BM_PlayerDecode(benchmark::State& state) {
    const auto& bytes = movieBytes();
    movieBenchResources();
    std::vector<uint8_t> y(kW * kH), u(kW * kH / 4), v(kW * kH / 4);
    rMovie* movie = new rMovie;
    movie->setData(bytes);
    for (auto _ : state) {
        uMovie::Player::Options options;
        options.movie = movie;
        options.audioEnable = false;
        options.threaded = false;
        uint32_t taken = 0;
        {
            uMovie::Player player(options);
            int32_t delay = 0;
            bool more = true;
            while (more && player.getState() != uMovie::Player::kClosed) {
                player.step();
                more = !player.isEndOfStream();
                // Taking the frames is the game thread's part, measured by BM_FetchUpload.
                state.PauseTiming();
                while (player.takeFrame(y.data(), u.data(), v.data(), &delay)) {
                    ++taken;
                    more = true;
                }
                state.ResumeTiming();
            }
        }
        if (taken != kFrames) state.SkipWithError("pictures missing");
    }
    movie->release();
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_PlayerDecode)->Unit(benchmark::kMillisecond);

void BM_FetchUpload(benchmark::State& state) {
    movieBenchResources();
    gpu::PresentParameters p;
    p.backBufferWidth = 1280;
    p.backBufferHeight = 720;
    gpu::Result r = gpu::kOk;
    auto device = gpu::Device::create(p, gpu::CreateHardwareVertexProcessing | gpu::CreateMultithreaded, &r);
    auto render = std::make_unique<sRender>(0u);
    render->setDevice(device.get());
    os::VirtualClock clock;
    clock.setSleepAdvances(false);
    os::setClock(&clock);
    {
        rMovie* movie = new rMovie;
        movie->setData(movieBytes());
        uMovie unit;
        unit.setThreadedPlayer(false);
        unit.mAudioEnable = false;
        unit.mLoop = true;
        unit.mPresentationMode = 1;  // a picture every update
        unit.setMovie(movie);
        movie->release();
        for (int i = 0; i < 1000 && unit.getStatus() != uMovie::kReady; ++i) {
            for (int k = 0; k < 32; ++k) unit.stepPlayer();
            unit.move();
        }
        unit.play();
        for (auto _ : state) {
            state.PauseTiming();
            for (int k = 0; k < 16; ++k) unit.stepPlayer();
            clock.advanceMs(16);
            state.ResumeTiming();
            unit.move();
        }
        if (unit.mDrawFrame == 0xFFFFFFFFu || unit.mDrawFrame + 2 < uint32_t(state.iterations()))
            state.SkipWithError("pictures missing");
    }
    os::setClock(nullptr);
    render->clearAll();
    render.reset();
    device.reset();
}
BENCHMARK(BM_FetchUpload)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
