// Frame cost of recording and playing back 10,000 draw calls through the render system: each a
// textured 2 x 2 quad on a 320 x 240 back buffer, the texture changing every 64 draws, recorded
// through the main draw context (one thread) or split over 4 recording threads and merged, then
// sorted, played on the software device and presented.
//
// Time per iteration is one whole frame (microseconds). Counters: record_us (recording and
// sorting), play_us (playback and present), draws played, reused/frame (clears and draws the
// device skipped as already done). The quads move a pixel a frame, so no frame repeats the one
// before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render/render_playback_test_support.h"
#include "engine/render/render_system.h"
#include "os/gpu/gpu_device.h"

namespace {

using namespace playback_test;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kDraws = 10000;
constexpr uint32_t kW = 320, kH = 240;
constexpr uint32_t kMaxThreads = 4;

// Draws [first, first + count) of frame `frame`, each one pixel further right than the frame before.
void recordDraws(cDraw& d, const Resources& res, uint32_t first, uint32_t count, uint32_t frame) {
    for (uint32_t i = first; i < first + count; ++i) {
        const float x = float((i * 7 + frame) % (kW - 2)), y = float((i * 13) % (kH - 2));
        texturedQuad(d, res, (i / 64) & 1 ? res.stripes : res.checker, x, y, x + 2, y + 2, 0xFFFFFFFF, res.opaque);
    }
}

// Recording threads that wait for a frame's contexts and record their share.
class Recorders {
public:
    explicit Recorders(uint32_t n) : mContexts(n) {
        for (uint32_t i = 0; i < n; ++i) mThreads.emplace_back([this, i] { run(i); });
    }
    ~Recorders() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQuit = true;
        }
        mWake.notify_all();
        for (std::thread& t : mThreads) t.join();
    }

    void record(cDraw& main, const Resources& res, uint32_t frame) {
        const uint32_t n = uint32_t(mContexts.size());
        main.split(mContexts.data(), n);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRes = &res;
            mFrame = frame;
            mPending = n;
            ++mGeneration;
        }
        mWake.notify_all();
        std::unique_lock<std::mutex> lock(mMutex);
        mDone.wait(lock, [this] { return mPending == 0; });
        lock.unlock();
        main.merge(mContexts.data(), n);
    }

private:
    void run(uint32_t index) {
        uint64_t seen = 0;
        for (;;) {
            const Resources* res = nullptr;
            uint32_t frame = 0;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [&] { return mQuit || mGeneration != seen; });
                if (mQuit) return;
                seen = mGeneration;
                res = mRes;
                frame = mFrame;
            }
            const uint32_t n = uint32_t(mContexts.size());
            const uint32_t share = kDraws / n;
            const uint32_t count = index + 1 == n ? kDraws - share * index : share;
            recordDraws(mContexts[index], *res, share * index, count, frame);
            std::lock_guard<std::mutex> lock(mMutex);
            if (--mPending == 0) mDone.notify_one();
        }
    }

    std::vector<cDraw> mContexts;
    std::vector<std::thread> mThreads;
    std::mutex mMutex;
    std::condition_variable mWake, mDone;
    const Resources* mRes = nullptr;
    uint32_t mFrame = 0;
    uint32_t mPending = 0;
    uint64_t mGeneration = 0;
    bool mQuit = false;
};

void BM_RecordAndPlay(benchmark::State& state) {
    const uint32_t threads = uint32_t(state.range(0));
    sRender::Config config;
    config.flags = sRender::kCreateNoRenderingThread;
    config.commandMemory = 16u << 20;
    config.vertexMemory = 8u << 20;
    config.indexMemory = 1u << 20;
    config.hdr = 0;
    sRender render(config);
    // Only the benchmark's own draws: no display output or overlay passes.
    render.setFramePasses(false);
    render.setBackBufferSize(int32_t(kW), int32_t(kH));
    render.updateDisplay();
    BuiltinShaderSource shaders(*render.getDevice());
    render.mDraw.setShaderSource(&shaders);
    {
        Resources res;
        std::unique_ptr<Recorders> recorders = threads > 1 ? std::make_unique<Recorders>(threads) : nullptr;
        uint32_t frame = 0;
        render.setRecordFunction([&](sRender& r, uint32_t phase) {
            if (phase != 0) return;
            cDraw& d = r.mDraw;
            bindScreen(d, r.getDisplayBackBuffer(0), kW, kH);
            setStates(d, res, res.opaque);
            const float grey[4] = {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1.0f};  // a device clear
            d.clear(1, grey, 1.0f, 0);
            d.pushTag(1, "Common");
            if (recorders)
                recorders->record(d, res, frame);
            else
                recordDraws(d, res, 0, kDraws, frame);
            d.popTag();
        });
        double recordSeconds = 0, playSeconds = 0;
        uint32_t draws = 0;
        const uint64_t reusedBefore = render.getDevice()->reusedWork();
        for (auto _ : state) {
            ++frame;
            const auto t0 = Clock::now();
            render.beginFrame();
            render.recordFrame();
            const auto t1 = Clock::now();
            render.present();
            const auto t2 = Clock::now();
            recordSeconds += std::chrono::duration<double>(t1 - t0).count();
            playSeconds += std::chrono::duration<double>(t2 - t1).count();
            draws = render.getPlaybackStats().draws;
        }
        const double frames = double(state.iterations());
        state.counters["record_us"] = recordSeconds / frames * 1e6;
        state.counters["play_us"] = playSeconds / frames * 1e6;
        state.counters["draws"] = draws;
        state.counters["reused/frame"] = (render.getDevice()->reusedWork() - reusedBefore) / frames;
        if (draws != kDraws) state.SkipWithError("not every draw was played");
        render.setRecordFunction(nullptr);
    }
    render.mDraw.setShaderSource(nullptr);
}

BENCHMARK(BM_RecordAndPlay)->Arg(1)->Arg(4)->ArgName("threads")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
