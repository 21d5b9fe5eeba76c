// XML parsing throughput of JxXmlParser against pugixml on the same document.
//
// The document (about 4 MiB, generated once, deterministic) looks like a serialised object
// graph: nested "class" and "array" elements holding one element per property, with the
// values in attributes (numbers, vectors, 4x4 matrices, short texts with entities), indented
// with TABs and CR LF as JxXmlWriter writes it. JxXmlParser reads it from a memory stream
// into a handler that does nothing (conversion off, and mode 2 as the object loader uses it);
// pugixml builds its DOM from a copy of the buffer (load_buffer) and in place
// (load_buffer_inplace, the buffer copied back before each run outside the timing).
// Bytes/s count document bytes. The summary at the end prints MB/s of each and the ratios.
// Goal: at least pugixml's DOM built from a copy. Measured pinned to one core, the three
// interleaved, as a shared machine's load moves from run to run:
//   taskset -c N xml_parser_bench --benchmark_repetitions=6
//                --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/xml_parser.h"
#include "engine/core/xml_writer.h"

#if JX_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
};

class StringSink : public JxStream {
public:
    bool isWritable() override { return true; }
    uint32_t write(const void* buffer, uint32_t n) override {
        text.append(static_cast<const char*>(buffer), n);
        return n;
    }
    std::string text;
};

void writeObject(JxXmlWriter& w, Rng& rng, int depth, uint32_t* serial) {
    char buffer[64];
    auto number = [&](const char* format, double v) {
        std::snprintf(buffer, sizeof(buffer), format, v);
        return buffer;
    };
    auto value = [&](const char* type, const char* name, const char* text) {
        w.beginElement(type);
        w.addAttribute("name", name);
        w.addAttribute("value", text);
        w.endElement();
    };
    value("u32", "mFlags", std::to_string(rng.next()).c_str());
    value("f32", "mScale", number("%f", (rng.next() % 100000) / 1000.0));
    value("bool", "mVisible", rng.next() & 1 ? "true" : "false");
    value("string", "mLabel", "object & \"label\" <main>");
    w.beginElement("vector3");
    w.addAttribute("name", "mPosition");
    for (const char* axis : {"x", "y", "z"})
        w.addAttribute(axis, number("%f", (int(rng.next() % 200000) - 100000) / 100.0));
    w.endElement();
    w.beginElement("matrix44");
    w.addAttribute("name", "mWorld");
    static const char* const kCells[] = {"m00", "m01", "m02", "m03", "m10", "m11", "m12", "m13",
                                         "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"};
    for (const char* cell : kCells)
        w.addAttribute(cell, number("%f", (rng.next() % 2000000) / 1000000.0));
    w.endElement();
    w.beginElement("array");
    w.addAttribute("name", "mKeys");
    w.addAttribute("type", "s32");
    w.addAttribute("count", "6");
    for (int i = 0; i < 6; ++i) {
        w.beginElement("s32");
        w.addAttribute("value", std::to_string(int(rng.next() % 20000) - 10000).c_str());
        w.endElement();
    }
    w.endElement();
    if (depth < 3) {
        int children = 2 + int(rng.next() % 3);
        for (int i = 0; i < children; ++i) {
            w.beginElement("class");
            w.addAttribute("name", "mChild");
            w.addAttribute("type", ("JxNode" + std::to_string(rng.next() % 50)).c_str());
            w.addAttribute("id", std::to_string(++*serial).c_str());
            writeObject(w, rng, depth + 1, serial);
            w.endElement();
        }
    }
}

const std::string& document() {
    static const std::string doc = [] {
        StringSink sink;
        Rng rng;
        uint32_t serial = 0;
        JxXmlWriter w(&sink, 0);
        w.beginDocument();
        w.beginElement("class");
        w.addAttribute("name", "scene");
        w.addAttribute("type", "JxScene");
        w.beginElement("array");
        w.addAttribute("name", "mNodes");
        w.addAttribute("type", "class");
        while (sink.text.size() < (4u << 20)) {
            w.beginElement("class");
            w.addAttribute("type", "JxNode");
            writeObject(w, rng, 0, &serial);
            w.endElement();
        }
        w.endElement();
        w.endElement();
        w.endDocument();
        return sink.text;
    }();
    return doc;
}

void runJx(benchmark::State& state, uint32_t mode) {
    std::string doc = document();
    JxXmlHandler handler;
    for (auto _ : state) {
        JxMemoryStream stream(doc.data(), static_cast<uint32_t>(doc.size()),
                              JxMemoryStream::kModeRead);
        JxXmlParser parser(&stream, mode);
        if (!parser.parse(&handler)) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_JxXmlParser(benchmark::State& state) {
    runJx(state, 0);
}
void BM_JxXmlParserMode2(benchmark::State& state) {
    runJx(state, 2);
}
BENCHMARK(BM_JxXmlParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JxXmlParserMode2)->Unit(benchmark::kMillisecond);

#if JX_HAVE_PUGIXML
void BM_Pugixml(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        pugi::xml_document xml;
        if (!xml.load_buffer(doc.data(), doc.size())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_PugixmlInPlace(benchmark::State& state) {
    const std::string& doc = document();
    std::string copy = doc;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(copy.data(), doc.data(), doc.size());
        state.ResumeTiming();
        pugi::xml_document xml;
        if (!xml.load_buffer_inplace(copy.data(), copy.size())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlInPlace)->Unit(benchmark::kMillisecond);
#endif

// Console output, then MB/s of every benchmark and JxXmlParser's ratio to each pugixml run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            // Single runs, or the median when repetitions are asked for.
            if (rate != run.counters.end() &&
                (run.aggregate_name.empty() || run.aggregate_name == "median"))
                mRates[run.run_name.function_name] = rate->second.value / 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\ndocument: %zu bytes\n", document().size());
        for (const auto& [name, mbs] : mRates) std::printf("%-22s %8.1f MB/s\n", name.c_str(), mbs);
        auto jx = mRates.find("BM_JxXmlParser");
        for (const char* other : {"BM_Pugixml", "BM_PugixmlInPlace"}) {
            auto o = mRates.find(other);
            if (jx != mRates.end() && o != mRates.end() && o->second > 0)
                std::printf("JxXmlParser / %-18s %.2f\n", other + 3, jx->second / o->second);
        }
    }

private:
    std::map<std::string, double> mRates;
};

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the heap: page faults on fresh pages are costly on virtual
    // machines and would otherwise dominate pugixml's runs, which allocate megabytes each.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
