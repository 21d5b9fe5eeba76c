// Archive load throughput: MB/s of inflated data.
//
// One synthetic archive (48 entries of 1 MiB, text-like data with random bytes mixed in, about
// 3:1 compressed) is written once under a temporary root. It is loaded through the resource
// manager's loader thread, decoded by the pipeline with 1, 2 and 3 inflate threads, and on the
// calling thread in table order (sequential decoding). The reference is a plain
// single-threaded zlib inflate of the same entries from memory. Each load ends with the
// archive released, so every iteration inflates everything again. The summary prints MB/s and
// each way's ratio to the single-threaded inflate (target: 1.8 or more with 3 threads, and
// with one inflate thread at least the plain inflate's rate). The one-thread case is measured
// with every thread of the load on the one core the plain inflate runs on:
//   taskset -c N archive_load_bench --benchmark_filter='Zlib|Queued/1'
//       --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// and the three-thread case on three cores (taskset -c N-M).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/archive.h"
#include "engine/framework/resource_system.h"

namespace {

constexpr uint32_t kEntryCount = 48;
constexpr uint32_t kEntrySize = 1u << 20;

// Entry resource: reads its bytes into a buffer of its own in 64 KiB pieces.
class rArchiveBenchBlob : public cResource {
    JX_DECLARE_CLASS(rArchiveBenchBlob)
public:
    const char* getExtension() override { return "bnblob"; }
    bool load(JxStream* stream) override {
        const uint32_t size = stream->getSize();
        mData.reset(new uint8_t[size]);
        for (uint32_t got = 0; got < size;) {
            const uint32_t n =
                stream->read(mData.get() + got, std::min<uint32_t>(65536, size - got));
            if (n == 0) return false;
            got += n;
        }
        return true;
    }

private:
    std::unique_ptr<uint8_t[]> mData;
};

}  // namespace

JX_DEFINE_CLASS(rArchiveBenchBlob, cResource, 0);

namespace {

std::vector<uint8_t> makeEntryData(uint32_t seed) {
    static const char* const kWords[] = {"frame ", "hit ",  "guard ", "throw\n",  "combo ",
                                         "super ", "dash ", "jump ",  "crouch\t", "stance "};
    std::vector<uint8_t> out;
    out.reserve(kEntrySize);
    uint32_t s = seed * 2654435761u + 1;
    while (out.size() < kEntrySize) {
        s = s * 1664525u + 1013904223u;
        if ((s >> 29) < 2) {
            out.push_back(static_cast<uint8_t>(s >> 8));
            continue;
        }
        for (const char* w = kWords[(s >> 16) % 10]; *w && out.size() < kEntrySize; ++w)
            out.push_back(static_cast<uint8_t>(*w));
    }
    return out;
}

class FileStream : public JxStream {
public:
    explicit FileStream(std::FILE* f) : mpFile(f) {}
    bool isWritable() override { return true; }
    bool isSeekable() override { return true; }
    uint32_t tell() override { return static_cast<uint32_t>(std::ftell(mpFile)); }
    uint32_t write(const void* data, uint32_t n) override {
        return static_cast<uint32_t>(std::fwrite(data, 1, n, mpFile));
    }
    uint32_t seek(int32_t offset, uint32_t origin) override {
        if (origin != kSeekBegin || std::fseek(mpFile, offset, SEEK_SET) != 0) return 0;
        return tell();
    }
    void flush() override { std::fflush(mpFile); }

private:
    std::FILE* mpFile;
};

struct Fixture {
    std::string root;
    std::string file;
    std::vector<std::vector<uint8_t>> packed;  // each entry's zlib stream
    uint64_t unpackedBytes = 0;

    Fixture() {
        char pattern[] = "/tmp/archive_bench.XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root = pattern;
        mkdir((root + "/nativePC").c_str(), 0700);
        mkdir((root + "/nativePC/arc").c_str(), 0700);
        file = root + "/nativePC/arc/bench.arc";
        std::FILE* f = std::fopen(file.c_str(), "w+b");
        if (!f) std::abort();
        FileStream out(f);
        ArchiveWriter writer;
        if (writer.begin(&out, kEntryCount)) std::abort();
        for (uint32_t i = 0; i < kEntryCount; ++i) {
            const std::vector<uint8_t> data = makeEntryData(i);
            const std::string path = "bench\\e" + std::to_string(i);
            const uint32_t start = out.tell();
            if (writer.add(path.c_str(), rArchiveBenchBlob::DTI.getId(), 2, data.data(),
                           kEntrySize))
                std::abort();
            unpackedBytes += kEntrySize;
            packed.emplace_back(out.tell() - start);
        }
        if (writer.finish()) std::abort();
        // Keep each entry's zlib stream for the reference inflate.
        std::fflush(f);
        ArchiveEntry entry;
        for (uint32_t i = 0; i < kEntryCount; ++i) {
            std::fseek(f, sizeof(ArchiveHeader) + i * sizeof(ArchiveEntry), SEEK_SET);
            if (std::fread(&entry, sizeof(entry), 1, f) != 1) std::abort();
            packed[i].resize(entry.packedSize);
            std::fseek(f, entry.offset, SEEK_SET);
            if (std::fread(packed[i].data(), 1, entry.packedSize, f) != entry.packedSize)
                std::abort();
        }
        std::fclose(f);
    }
    ~Fixture() {
        unlink(file.c_str());
        rmdir((root + "/nativePC/arc").c_str());
        rmdir((root + "/nativePC").c_str());
        rmdir(root.c_str());
    }
    uint64_t packedBytes() const {
        uint64_t n = 0;
        for (const auto& p : packed) n += p.size();
        return n;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ZlibInflateSingleThread(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        for (const auto& p : f.packed) {
            uLongf size = kEntrySize;
            if (uncompress(out.data(), &size, p.data(), p.size()) != Z_OK || size != kEntrySize)
                state.SkipWithError("inflate failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.unpackedBytes));
}

// Loads the archive `iterations` times; `flags` 0 queues it for the loader thread.
void loadArchive(benchmark::State& state, uint32_t processors, uint32_t flags) {
    Fixture& f = fixture();
    sResource::Setup setup;
    setup.rootDirectory = f.root.c_str();
    setup.processorCount = processors;
    setup.setEngineDirectory = false;
    std::unique_ptr<sResource> manager(new sResource(sResource::kDefaultRingSize, setup));
    uint32_t serial = 0;
    for (auto _ : state) {
        // Fresh names each time so no earlier archive is shared; the same file.
        const std::string name = "b" + std::to_string(serial++);
        state.PauseTiming();
        link(f.file.c_str(), (f.root + "/nativePC/arc/" + name + ".arc").c_str());
        state.ResumeTiming();
        cResource* r = manager->getResource(&rArchive::DTI, ("arc\\" + name).c_str(),
                                            flags ? flags : sResource::kLoadQueue);
        if (r && !flags) {
            // Polled each millisecond (at most 1 ms late on a load of over 100 ms): a waiter
            // waking more often would take a shared or pinned core from the threads it waits for.
            while (!r->isLoaded() && !r->isFailed())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!r->isLoaded()) {
                r->release();
                r = nullptr;
            }
        }
        if (!r) {
            state.SkipWithError("archive load failed");
            break;
        }
        r->release();
        state.PauseTiming();
        unlink((f.root + "/nativePC/arc/" + name + ".arc").c_str());
        state.ResumeTiming();
    }
    if (state.iterations() > 0) {
        state.counters["inflate_threads"] = manager->getDecompressThreadNum();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.unpackedBytes));
}

void BM_ArchiveLoadQueued(benchmark::State& state) {
    loadArchive(state, static_cast<uint32_t>(state.range(0)) + 1, 0);
}
void BM_ArchiveLoadSequential(benchmark::State& state) {
    loadArchive(state, 4, sResource::kLoadNow);
}

BENCHMARK(BM_ZlibInflateSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveLoadQueued)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ArchiveLoadSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end() && !run.error_occurred &&
                (run.aggregate_name.empty() || run.aggregate_name == "median"))
                mRates[run.run_name.function_name +
                       (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    rate->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const Fixture& f = fixture();
        std::printf("\narchive: %u entries, %.1f MB inflated, %.1f MB packed\n", kEntryCount,
                    f.unpackedBytes / 1e6, f.packedBytes() / 1e6);
        const auto base = mRates.find("BM_ZlibInflateSingleThread");
        for (const auto& [name, mbs] : mRates) {
            std::printf("%-36s %8.1f MB/s", name.c_str(), mbs);
            if (base != mRates.end() && base->second > 0)
                std::printf("   x%.2f of single-threaded inflate", mbs / base->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> mRates;
};

}  // namespace

int main(int argc, char** argv) {
    // Keep freed entry buffers in the heap: fresh pages would cost every load a megabyte of
    // page faults per entry, which the reference inflate (one reused buffer) does not pay.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // One arena for all threads: the inflate threads allocate the entry buffers, and an arena
    // of their own would hand its freed heap back to the system between loads all the same.
    mallopt(M_ARENA_MAX, 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
