// The scalable allocator against the run-time heap (glibc malloc) with 1, 2, 4 and 8 threads.
//
// Each thread keeps a window of live blocks and, per item, frees the block in a slot picked
// by its own deterministic random sequence and allocates a new one there: sizes 16 B..64 KiB
// spread evenly over the powers of two, frees in a mixed order. Items/s count allocations.
// The scalable runs carry "vs_malloc" and "vs_malloc_notrim": their items/s over malloc's at
// the same thread count (above 1 means faster), with glibc's default settings and with heap
// trimming off.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scalable_allocator.h"

namespace {

constexpr int kWindow = 64;

struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
};

size_t nextSize(Rng& rng) {
    uint32_t r = rng.next();
    size_t base = size_t(16) << (r % 12);  // 16 B .. 32 KiB
    return base + (rng.next() % base);     // up to 64 KiB - 1
}

JxScalableAllocator* benchHeap() {
    static JxScalableAllocator* heap = [] {
        auto* h = static_cast<JxScalableAllocator*>(JxScalableAllocator::DTI.newInstance());
        h->initManagers("Bench", 0, 256u << 20, 6, 6, 8);
        return h;
    }();
    return heap;
}

struct MallocHeap {
    static void* allocate(size_t size) { return std::malloc(size); }
    static void release(void* p) { std::free(p); }
};

struct ScalableHeap {
    static void* allocate(size_t size) { return benchHeap()->allocate(size, 16); }
    static void release(void* p) { benchHeap()->free(p); }
};

template <class H>
void mixedSizes(benchmark::State& state) {
    Rng rng{0x9E3779B97F4A7C15ull * static_cast<uint64_t>(state.thread_index() + 1)};
    void* window[kWindow] = {};
    for (auto _ : state) {
        uint32_t slot = rng.next() % kWindow;
        H::release(window[slot]);
        size_t size = nextSize(rng);
        void* p = H::allocate(size);
        if (p) std::memset(p, 0x5a, 16);  // touch it, as a caller would
        window[slot] = p;
        benchmark::DoNotOptimize(p);
    }
    for (void*& p : window) {
        H::release(p);
        p = nullptr;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Malloc(benchmark::State& state) {
    mixedSizes<MallocHeap>(state);
}
// glibc without giving freed memory back to the system (no heap trimming): its cost with
// default settings is mostly brk calls and page faults.
void BM_MallocNoTrim(benchmark::State& state) {
    static const bool tuned =
        (mallopt(M_TRIM_THRESHOLD, 1 << 30), mallopt(M_TOP_PAD, 64 << 20), true);
    (void)tuned;
    mixedSizes<MallocHeap>(state);
}
void BM_Scalable(benchmark::State& state) {
    mixedSizes<ScalableHeap>(state);
}

// Default malloc first: the tuned run changes the process's malloc settings for good.
BENCHMARK(BM_Malloc)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_MallocNoTrim)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Scalable)->ThreadRange(1, 8)->UseRealTime();

// Console output plus the ratio counters, computed from the malloc runs reported earlier.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> out = runs;
        for (Run& run : out) {
            auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end()) continue;
            const std::string& name = run.run_name.function_name;
            auto key = std::make_pair(static_cast<int>(run.threads), run.aggregate_name);
            mRates[name][key] = rate->second.value;
            if (name != "BM_Scalable") continue;
            const std::pair<const char*, const char*> baselines[] = {
                {"BM_Malloc", "vs_malloc"}, {"BM_MallocNoTrim", "vs_malloc_notrim"}};
            for (auto [baseline, counter] : baselines) {
                auto base = mRates[baseline].find(key);
                if (base != mRates[baseline].end() && base->second > 0)
                    run.counters[counter] = benchmark::Counter(rate->second.value / base->second);
            }
        }
        ConsoleReporter::ReportRuns(out);
    }

private:
    std::map<std::string, std::map<std::pair<int, std::string>, double>> mRates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
