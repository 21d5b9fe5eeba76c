// The screen filters' cost on the software device at 1280 x 720, against OpenCV's forms of the
// same work on one thread.
//
// BM_BlurFilter: the blur filter (half-size downsample, one separable 5-tap iteration, composite)
// over a drawn frame. BM_OpenCVBlur: pyrDown to half size, sepFilter2D with a 5-tap Gaussian,
// resize back and addWeighted over the picture. Goal: the filter at most 2x OpenCV.
//
// BM_Bloom: the bloom filter (bright pass at quarter size, four levels each blurred by a 15-tap
// separable Gaussian, merge, composite). BM_OpenCVBloom: its four-level form: threshold at
// quarter size, per level a pyrDown and a 15-tap sepFilter2D, each level resized up and added,
// then added over the picture. Goal: the filter at most 3x OpenCV.
//
// Times are CPU time of the whole process per frame (the device may shade a large draw on two
// threads; their CPU time counts as on one). The filter's time is that of a frame with the
// filter less that of the same frame without it (counter filter_ms); counter vs_opencv is
// filter_ms over the OpenCV time of the same run (the peers run first).
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/scene/bloom_filter.h"
#include "engine/scene/blur_filter.h"
#include "tools/datagen/default_data_engine.h"

#if defined(JX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr uint32_t kW = 1280, kH = 720;

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// A frame of coloured bands (some above the bloom threshold) with the filter drawn over it.
void drawFrame(datagen::test::DefaultDataEngine& engine, uFilter* filter, uint32_t frame) {
    engine.frame([&](cDraw& d) {
        nDraw::Scene* scene = engine.render().getPrimaryScene();
        d.beginScene(scene, 1, "FilterBench");
        d.setScenePass(21, true);
        for (int32_t k = 0; k < 8; ++k) {
            // The picture changes from frame to frame, as a scene's does.
            const float shade = 0.002f * float(frame % 100);
            const float c[4] = {0.15f * float(k % 4) + shade, 0.1f * float(k), 1.0f - 0.1f * float(k) - shade, 1.0f};
            d.setViewport(int32_t(kW) * k / 8, 0, int32_t(kW) * (k + 1) / 8, int32_t(kH));
            d.clear(15, c, 1.0f, 0);
        }
        d.setViewport(0, 0, int32_t(kW), int32_t(kH));
        if (filter) filter->draw(&d);
        d.endScene();
    });
}

double gOpenCVBlurMs = 0.0, gOpenCVBloomMs = 0.0;

void runFilter(benchmark::State& state, uFilter& f, datagen::test::DefaultDataEngine& engine,
               double reference) {
    double with = 0.0, without = 0.0;
    uint32_t frame = 0;
    for (auto _ : state) {
        const double a = cpuMs();
        drawFrame(engine, &f, frame++);
        const double b = cpuMs();
        drawFrame(engine, nullptr, frame++);
        const double c = cpuMs();
        with += b - a;
        without += c - b;
    }
    const double n = double(state.iterations());
    const double filterMs = (with - without) / n;
    state.counters["frame_ms"] = with / n;
    state.counters["filter_ms"] = filterMs;
    if (reference > 0.0) state.counters["vs_opencv"] = filterMs / reference;
}

void BM_BlurFilter(benchmark::State& state) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.startScreen(kW, kH, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    uBlurFilter f;
    f.mBlendStateType = 0;
    f.mBlurCount = 1;
    runFilter(state, f, engine, gOpenCVBlurMs);
}

void BM_Bloom(benchmark::State& state) {
    datagen::test::DefaultDataEngine engine;
    std::string error;
    if (!engine.startScreen(kW, kH, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    uBloomFilter f;
    f.getParams().mBloomThrethold = 0.6f;
    runFilter(state, f, engine, gOpenCVBloomMs);
}

#if defined(JX_HAVE_OPENCV)
cv::Mat bandedPicture() {
    cv::Mat m(int(kH), int(kW), CV_8UC4);
    for (int k = 0; k < 8; ++k)
        m.colRange(int(kW) * k / 8, int(kW) * (k + 1) / 8)
            .setTo(cv::Scalar(255 * (1.0 - 0.1 * k), 25.5 * k, 38.25 * (k % 4), 255));
    return m;
}

void BM_OpenCVBlur(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat picture = bandedPicture();
    const cv::Mat kernel = cv::getGaussianKernel(5, 1.0, CV_32F);
    cv::Mat half, blurred, up, out;
    double total = 0.0;
    for (auto _ : state) {
        const double a = cpuMs();
        cv::pyrDown(picture, half);
        cv::sepFilter2D(half, blurred, -1, kernel, kernel);
        cv::resize(blurred, up, picture.size(), 0, 0, cv::INTER_LINEAR);
        cv::addWeighted(picture, 0.0, up, 1.0, 0.0, out);
        total += cpuMs() - a;
        benchmark::DoNotOptimize(out.data);
    }
    gOpenCVBlurMs = total / double(state.iterations());
    state.counters["opencv_ms"] = gOpenCVBlurMs;
}

void BM_OpenCVBloom(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat picture = bandedPicture();
    const cv::Mat kernel = cv::getGaussianKernel(15, 3.0, CV_32F);
    cv::Mat half, quarter, bright, level[4], blurred[4], up, sum, out;
    double total = 0.0;
    for (auto _ : state) {
        const double a = cpuMs();
        cv::pyrDown(picture, half);
        cv::pyrDown(half, quarter);
        cv::subtract(quarter, cv::Scalar::all(150), bright);
        level[0] = bright;
        for (int k = 1; k < 4; ++k) cv::pyrDown(level[k - 1], level[k]);
        for (int k = 0; k < 4; ++k) cv::sepFilter2D(level[k], blurred[k], -1, kernel, kernel);
        sum = blurred[0].clone();
        for (int k = 1; k < 4; ++k) {
            cv::resize(blurred[k], up, sum.size(), 0, 0, cv::INTER_LINEAR);
            cv::add(sum, up, sum);
        }
        cv::resize(sum, up, picture.size(), 0, 0, cv::INTER_LINEAR);
        cv::add(picture, up, out);
        total += cpuMs() - a;
        benchmark::DoNotOptimize(out.data);
    }
    gOpenCVBloomMs = total / double(state.iterations());
    state.counters["opencv_ms"] = gOpenCVBloomMs;
}

// The peers first, so that the filters' runs can relate to them.
BENCHMARK(BM_OpenCVBlur)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenCVBloom)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif
BENCHMARK(BM_BlurFilter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(60);
BENCHMARK(BM_Bloom)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
