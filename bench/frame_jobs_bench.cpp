// Frame-job dispatch of the main system: a parallel-for over 64, 1024 and 8096 jobs on 1, 2, 4
// and 8 job threads (the game thread included), against the same loop run directly. Each job
// does a small, fixed amount of arithmetic on its own item, like a unit's move. Items/s count
// jobs; "vs_serial" is the batch's items/s over the direct loop's with the same job count
// (above 1 means the batch is faster). EqualJobs20us: batches of 8 and 64 jobs of about 20 us,
// each timed beside the same loop run directly. Background jobs: push-and-wait throughput of
// the ring.
//
// The main system is built as on a 16-thread processor so every thread count can be asked for;
// on a machine with fewer cores the higher counts show the cost of oversubscription.
//
// Goals: a parallel-for never slower than the direct loop, and batches of 20 us jobs 1.7 times
// as fast as the direct loop on two idle cores. Waking a sleeping worker costs about 20 us, which
// short batches of 8 jobs feel most; here the batches come about 170 us apart (the direct loop
// between them), close enough for the workers to poll for the next one. Measured on two pinned
// cores:
//   taskset -c 2,3 frame_jobs_bench --benchmark_filter=EqualJobs20us
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "engine/framework/main_system.h"

namespace {

struct Item {
    float in[8];
    float out;
};

void work(void* object) {
    auto* item = static_cast<Item*>(object);
    float s = 0.0f;
    for (int r = 0; r < 32; ++r)
        for (float v : item->in) s += std::sqrt(v * v + static_cast<float>(r));
    item->out = s;
}

sMain& mainSystem() {
    static std::unique_ptr<sMain> main = [] {
        JxProcessorInfo info;
        info.caps = kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2;
        info.logicalProcessorNum = 16;
        info.coreNum = 16;
        setProcessorInfoOverride(&info);
        std::unique_ptr<sMain> m(new sMain());
        setProcessorInfoOverride(nullptr);
        m->update();  // the background threads begin
        Item warm{};
        m->addJob(&warm, &work);
        m->runJobs(0);  // the workers are made by the first batch
        return m;
    }();
    return *main;
}

std::vector<Item> makeItems(size_t n) {
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) items[i].in[k] = static_cast<float>(i + k);
    return items;
}

void serialLoop(std::vector<Item>& items) {
    for (Item& item : items) work(&item);
    benchmark::DoNotOptimize(items.data());
}

// Seconds the direct loop takes over `jobs` items, measured once per job count.
double serialSeconds(size_t jobs) {
    static std::map<size_t, double> cache;
    auto it = cache.find(jobs);
    if (it != cache.end()) return it->second;
    std::vector<Item> items = makeItems(jobs);
    serialLoop(items);
    int reps = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        serialLoop(items);
        ++reps;
        elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed.count() < 0.05);
    return cache[jobs] = elapsed.count() / reps;
}

void BM_SerialLoop(benchmark::State& state) {
    std::vector<Item> items = makeItems(static_cast<size_t>(state.range(0)));
    for (auto _ : state) serialLoop(items);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParallelFor(benchmark::State& state) {
    sMain& m = mainSystem();
    const auto threads = static_cast<uint32_t>(state.range(0));
    const auto jobs = static_cast<size_t>(state.range(1));
    m.setJobThreadNum(threads);
    m.update();  // the count takes effect at a frame start
    std::vector<Item> items = makeItems(jobs);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (Item& item : items) m.addJob(&item, &work);
        m.runJobs(0);
        benchmark::DoNotOptimize(items.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(jobs));
    if (elapsed.count() > 0)
        state.counters["vs_serial"] =
            serialSeconds(jobs) * static_cast<double>(state.iterations()) / elapsed.count();
}

void BM_BackgroundJobs(benchmark::State& state) {
    sMain& m = mainSystem();
    const auto jobs = static_cast<size_t>(state.range(0));
    std::vector<Item> items = makeItems(jobs);
    std::vector<uint64_t> tickets(jobs);
    for (auto _ : state) {
        for (size_t i = 0; i < jobs; ++i)
            tickets[i] = m.pushBackgroundJob(
                &items[i], [](void* o, uintptr_t) { work(o); }, 0);
        for (uint64_t t : tickets) m.waitBackgroundJob(t);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(jobs));
    state.counters["threads"] = m.getBackgroundThreadNum();
}

// Jobs of about 20 us each (a fixed amount of arithmetic, sized once against the clock). Each
// iteration runs the items as a direct loop and as a batch, one after the other, so both see
// the same machine: the reported time is the batch's, "vs_serial" the loop's time over it.
struct LongItem {
    uint64_t seed;
    uint64_t out;
};

uint32_t gLongRounds = 1;

void longWork(void* object) {
    auto* item = static_cast<LongItem*>(object);
    uint64_t x = item->seed | 1;
    for (uint32_t r = 0; r < gLongRounds; ++r) x ^= (x << 13) ^ (x >> 7) ^ (x << 17);
    item->out = x;
}

void sizeLongWork() {
    if (gLongRounds != 1) return;
    LongItem item{1, 0};
    gLongRounds = 1 << 16;
    double best = 1e9;
    for (int k = 0; k < 20; ++k) {
        const auto start = std::chrono::steady_clock::now();
        longWork(&item);
        benchmark::DoNotOptimize(item.out);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    gLongRounds = static_cast<uint32_t>(gLongRounds * 20e-6 / best);
}

void BM_EqualJobs20us(benchmark::State& state) {
    sMain& m = mainSystem();
    sizeLongWork();
    m.setJobThreadNum(static_cast<uint32_t>(state.range(0)));
    m.update();
    std::vector<LongItem> items(static_cast<size_t>(state.range(1)));
    for (size_t i = 0; i < items.size(); ++i) items[i].seed = i;
    double serial = 0, batch = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (LongItem& item : items) longWork(&item);
        benchmark::DoNotOptimize(items.data());
        const auto t1 = std::chrono::steady_clock::now();
        for (LongItem& item : items) m.addJob(&item, &longWork);
        m.runJobs(0);
        benchmark::DoNotOptimize(items.data());
        const auto t2 = std::chrono::steady_clock::now();
        serial += std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        batch += b;
        state.SetIterationTime(b);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    if (batch > 0) state.counters["vs_serial"] = serial / batch;
}

}  // namespace

BENCHMARK(BM_EqualJobs20us)
    ->ArgsProduct({{1, 2, 4, 8}, {8, 64}})
    ->ArgNames({"threads", "jobs"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialLoop)->Arg(64)->Arg(1024)->Arg(8096);
BENCHMARK(BM_ParallelFor)
    ->ArgsProduct({{1, 2, 4, 8}, {64, 1024, 8096}})
    ->ArgNames({"threads", "jobs"})
    ->UseRealTime();
BENCHMARK(BM_BackgroundJobs)->Arg(1024)->Arg(4096)->UseRealTime();

BENCHMARK_MAIN();
